// NZynAsciiText: the text of an ASCII Zyn file held in memory for the field reader, with the matching
// closing brace of every block; NZynAsciiScanner, the tokens of one block read straight from that text; and
// NZynAsciiFields, the fields of one block: records kept as offsets into the text, names looked up through a
// hash and a sorted index, values tokenised only when read. Used by NZynFieldBlock (zynfieldblock.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fileformat/readbuffer.h"

namespace zyn {

class NZynFileStream;

// A growing byte buffer that reports a refused allocation instead of throwing.
class NZynTextBuffer {
public:
    NZynTextBuffer() = default;
    NZynTextBuffer(const NZynTextBuffer&) = delete;
    NZynTextBuffer& operator=(const NZynTextBuffer&) = delete;
    ~NZynTextBuffer();

    // False when the memory cannot be had (the buffer keeps what it held).
    bool Append(const char* bytes, size_t size);
    bool Append(char c) { return Append(&c, 1); }
    // Forgets the text and keeps the memory.
    void Clear() {
        length = 0;
        if (data != nullptr) {
            data[0] = 0;
        }
    }
    // Shortens the text to size bytes (no more than it holds).
    void Truncate(size_t size) {
        if (size < length) {
            length = size;
            data[length] = 0;
        }
    }
    // The text, followed by one zero byte that is not counted (null while nothing was appended).
    char* Data() { return data; }
    size_t Length() const { return length; }

private:
    char* data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
};

class NZynAsciiText {
public:
    NZynAsciiText() = default;
    NZynAsciiText(const NZynAsciiText&) = delete;
    NZynAsciiText& operator=(const NZynAsciiText&) = delete;
    ~NZynAsciiText();

    // Reads the stream from position from to its end into memory and finds the matching braces. False when
    // the memory cannot be had, the stream cannot be read or the text is too large for 32-bit offsets.
    bool Load(NZynFileStream* stream, int64_t from);
    // The stream position of the first byte of the text, and the one just after it.
    int64_t Base() const { return base; }
    int64_t End() const { return base + static_cast<int64_t>(size); }
    const char* Data() const { return data; }
    uint32_t Size() const { return static_cast<uint32_t>(size); }

    // The offset of the closing brace that matches the opening brace at the offset open: NoClose when the
    // block runs to the end of the text, NotTabled when open is not an opening brace that a line-by-line scan
    // counts at a tabled depth.
    static constexpr int64_t NoClose = -1;
    static constexpr int64_t NotTabled = -2;
    int64_t FindClose(uint32_t open) const;

    // Where the text ends when the file was cut short, else empty: inside a block it opened (as
    // DescribeOpenEnd tells) or inside a line (one neither ended by a line end nor by a closing brace, or
    // with a string left open). A text memory refuses gives way to "a block" or "the last line", the refusal
    // noted.
    std::string DescribeCutEnd() const;
    // What is open where the text ends, outermost first: each block's record name with its first quoted
    // value ("Objects > Model \"Model::Grid\" > Vertices"), the last record begun in the innermost block
    // last.
    std::string DescribeOpenEnd() const;
    // The last record of the text's top level, its name with its first value when that is quoted
    // ("Model \"Model::Mover\""); empty when the top level holds none.
    std::string DescribeLastRecord() const;

private:
    bool FindBraces();

    // The text, a copy that this object owns (callers may let go of a memory image once it is open).
    NZynReadBuffer buffer;
    char* data = nullptr;
    size_t size = 0;
    int64_t base = 0;
    // Offsets of opening braces in ascending order and the offset of the matching closing brace of each
    // (UINT32_MAX when the block runs to the end of the text).
    uint32_t* opens = nullptr;
    uint32_t* closes = nullptr;
    size_t braceCount = 0;
    // The blocks still open at the end of the text.
    int64_t openAtEnd = 0;
};

// One token of a block's statements, where it lies in the text.
struct NZynAsciiToken {
    enum Kind : uint8_t { Name, Value, Block, End };
    Kind kind = End;
    // Name and Value: quoted tokens are still encoded (decode with ZynFormat::DecodeAsciiQuotedText); text
    // then begins just after the opening quote and length counts the bytes before the closing one.
    bool quoted = false;
    const char* text = nullptr;
    size_t length = 0;
    // Name: the offset of the token's first byte. Block: the stream position just after its opening brace.
    int64_t at = 0;
};

// Reads the tokens of one block from the text: statements on lines that are neither empty nor comments,
// nested blocks stepped over at their matching brace, up to the block's own closing brace. Copyable: a copy
// is a cursor that goes on from where the original stood.
class NZynAsciiScanner {
public:
    NZynAsciiScanner() = default;
    // The statements of the block whose text begins at the stream position start.
    NZynAsciiScanner(const NZynAsciiText& text, int64_t start);
    // Goes on after the name token whose first byte lies at offset (a name a previous scan found); partial
    // says whether the block began inside a line that is still the current one.
    static NZynAsciiScanner AtName(const NZynAsciiText& text, uint32_t offset, bool partial);

    NZynAsciiToken Next();
    // The next token that is not a value, the values passed over added to values.
    NZynAsciiToken NextNonValue(uint64_t& values);
    // The next token that is not a value, values passed over without counting.
    NZynAsciiToken NextName();
    // When the next token is a plain decimal number, reads it into value and moves past it; false (nothing
    // moved but separators) when the token must be read by Next.
    bool NextNumber(double& value);
    // Reads plain decimal numbers into out while the next tokens are such, up to count; answers how many.
    size_t ReadNumbers(double* out, size_t count);
    // Whether the block began inside a line at a brace the scan cannot match, and that line's end.
    bool PartialLine() const { return partialLine; }
    uint32_t Position() const { return p; }

private:
    // Moves past white space, empty lines and comment lines; false at the end of the block.
    bool SkipSeparators();
    void SkipNestedBlock(uint32_t open);

    const NZynAsciiText* text = nullptr;
    const char* data = nullptr;
    uint32_t size = 0;
    uint32_t p = 0;
    // The first of the characters that end a name with blanks at or after the last blank met.
    uint32_t stopper = 0;
    bool lineStart = true;
    bool partialLine = false;
    bool ended = true;
};

// The fields of one ASCII block, in the order a table of names sorted without regard to letter case gives.
class NZynAsciiFields {
public:
    NZynAsciiFields() = default;
    NZynAsciiFields(const NZynAsciiFields&) = delete;
    NZynAsciiFields& operator=(const NZynAsciiFields&) = delete;
    ~NZynAsciiFields();

    // Finds the records of the block that begins at the stream position start. False when memory runs out.
    bool Parse(const NZynAsciiText& text, int64_t start);
    void Clear();

    int GetCount() const { return static_cast<int>(entryCount); }
    // The name at the sorted index, zero-terminated until the next call; null outside the table.
    const char* GetName(int index);
    // The entry of the name (-1 for none); index receives its sorted index when given.
    int Find(const char* name, int* index);
    int EntryAt(int index);
    int InstanceCount(int entry) const { return entry >= 0 ? static_cast<int>(entries[entry].count) : 0; }
    int ReadIndex(int entry) const { return static_cast<int>(entries[entry].readIndex); }

    // Makes the record instance of entry the one that reads address, its values read from the first.
    bool Begin(int entry, int instance);
    // The entry of the field that reads address moves on to its next record.
    void End();
    void SetCurrent(int entry) { current = entry; }
    // The first name of the table's order becomes current, every read index and cursor back to the start.
    void Rewind();

    // The record that reads address: false when there is none.
    bool HasRecord() const;
    uint32_t ValueCount();
    uint32_t Cursor();
    // The stream position of the record's block (0 for none).
    int64_t ChildPosition();
    // The record's next value; false when it has no more.
    bool NextValue(NZynAsciiToken& token);
    // The record's next value when it is a plain decimal number: 1 (value set), 0 when it must be read with
    // NextValue, -1 when the record has no more values.
    int NextNumber(double& value);
    // Up to count values that are plain decimal numbers, read into out; answers how many.
    size_t ReadNumbers(double* out, size_t count);

private:
    struct Entry {
        // While parsing and later: the index of the first record of the name among the records.
        uint32_t first;
        uint32_t count;
        uint32_t readIndex;
        // The name's length in the text; the top bit marks a quoted name.
        uint32_t nameInfo;
    };
    struct Cursor_ {
        int entry = -1;
        uint32_t record = 0;
        uint32_t index = 0;
        int64_t count = -1;
        int64_t child = -1;
        bool done = false;
        // Just after the record's name, and where the next value is read.
        NZynAsciiScanner start;
        NZynAsciiScanner scanner;
    };
    static constexpr uint32_t QuotedName = 0x80000000u;
    static constexpr size_t TaggedSlots = size_t(1) << 24;
    static constexpr uint32_t EntryMask = 0x00FFFFFFu;

    // The name of an entry (decoded into scratch when quoted).
    const char* NameOf(uint32_t entry, NZynTextBuffer& scratch, size_t& length) const;
    const char* TokenName(const NZynAsciiToken& token, NZynTextBuffer& scratch, size_t& length) const;
    bool AddRecord(uint32_t recordValue, const char* name, size_t length, bool quoted, size_t rawLength);
    int64_t Lookup(const char* name, size_t length, uint32_t hash);
    uint32_t SlotValue(uint32_t entry, uint32_t hash) const;
    bool GrowHash();
    bool GroupRecords();
    bool Sort();
    bool Select();
    // Makes the record of entry the one the cursor reads, from its first value.
    void Aim(int entry, uint32_t record);
    NZynAsciiScanner RecordScanner(uint32_t recordValue) const;
    void Measure();

    const NZynAsciiText* text = nullptr;
    int64_t start = 0;
    bool partialStart = false;
    // The end of the block's first line when it began inside a line.
    uint32_t partialEnd = 0;
    // Every record: 0 for values before the first name, else one more than the offset of its name; grouped
    // by name after parsing, each name's records in file order.
    uint32_t* records = nullptr;
    size_t recordCount = 0;
    size_t recordCapacity = 0;
    Entry* entries = nullptr;
    size_t entryCount = 0;
    size_t entryCapacity = 0;
    // Open addressing over entry index + 1 (0 is free), a power of two long; up to TaggedSlots slots, the top
    // byte holds the top byte of the name's hash.
    uint32_t* slots = nullptr;
    size_t slotCount = 0;
    // Entry indices in the table's order, made when first needed.
    uint32_t* sorted = nullptr;
    bool interleaved = false;
    int current = -1;
    Cursor_ cursor;
    NZynTextBuffer nameOut;
    mutable NZynTextBuffer scratchA;
    mutable NZynTextBuffer scratchB;
};

}  // namespace zyn
