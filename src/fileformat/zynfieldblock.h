// NZynFieldBlock: one record list of a Zyn file (the top level of a section or the content of one block),
// parsed into a table of fields by name, from binary records or ASCII statements. Values stay where they
// were read (a memory image is read where it lies) and are decoded only when asked for, by NZynFieldReader
// (fieldreader.h). The text of ASCII files is NZynAsciiText and their fields NZynAsciiFields (asciitext.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fileformat/asciitext.h"
#include "fileformat/readbuffer.h"
#include "foundation/blockarray.h"
#include "foundation/nstring.h"
#include "foundation/sortedmap.h"

namespace zyn {

class NZynFileStream;

// The values of one record and the reading position in them.
struct NZynFieldRecord {
    // Binary: the value-list bytes (in the block's buffer, or a buffer of the record's own).
    const unsigned char* values = nullptr;
    // Where the record's block begins; 0 when it has none. Binary: the block's list ends before childLimit.
    int64_t childPosition = 0;
    int64_t childLimit = 0;
    uint32_t valueCount = 0;
    // Binary: the value-list length in bytes.
    uint32_t valueLength = 0;
    // The index of the next value to read and, binary, the offset of its type letter.
    uint32_t cursor = 0;
    uint32_t cursorOffset = 0;
    bool ownsValues = false;
    // Binary: the type letter of every value when all have the same fixed-size one (an array), else 0; the
    // offset of value i is then i times the letter's size.
    char uniform = 0;
};

// All records of one name in a list, in file order.
struct NZynFieldEntry {
    // One item a block: the area underneath grows geometrically, and a name met once costs one record.
    NBlockArray<NZynFieldRecord> records{1};
    // The record that reads address; FieldReadEnd moves it on.
    int readIndex = 0;
};

// Where blocks read from, shared by a top block and every block below it.
struct NZynFieldSource {
    NZynFileStream* stream = nullptr;
    bool binary = true;
    bool byteSwapped = false;
    // Binary lists up to this many bytes are read into memory in one piece.
    int64_t bufferLimit = 0;
    // ASCII: the file's text.
    const NZynAsciiText* text = nullptr;
};

class NZynFieldBlock {
public:
    enum Result { ParseDone, ParseCorrupted, ParseNoMemory };

    // A list that begins at start; a binary list and everything it holds must lie before limit.
    NZynFieldBlock(const NZynFieldSource& source, int64_t start, int64_t limit, NZynFieldBlock* parent);
    NZynFieldBlock(const NZynFieldBlock&) = delete;
    NZynFieldBlock& operator=(const NZynFieldBlock&) = delete;
    ~NZynFieldBlock();

    // Reads the list into the table (anew when parsed before). The records read before a failure stay.
    Result Parse();
    // For a binary list at start that a read found corrupted: true when it is cut short, that is, when the
    // data ends (at dataEnd) inside the list, in one of its records or in a list inside one. path then names
    // what is open there, outermost first: each record's name with its first string value
    // ("Objects > Model \"Model::Grid\" > Vertices"); empty when the list's own records are all whole, and
    // when memory refused its text (the refusal noted; the answer stays the one given with memory).
    // False when the list is damaged otherwise (an offset that leads nowhere) or ends before dataEnd; in the
    // latter case listEnd (when given) receives where it ends, after its empty record (else 0).
    static bool DescribeCut(const NZynFieldSource& source, int64_t start, int64_t dataEnd, std::string& path,
                            int64_t* listEnd = nullptr);

    // When the first record of the list is named name exactly and has a block, the block's list becomes the
    // one this object reads (not parsed yet) and endPosition is where reading goes on after that record:
    // binary, after its end offset and after an empty record that follows it; ASCII, unchanged.
    bool FindFirstBlock(const char* name, int64_t& endPosition);

    // A block for the list at position (binary: ending before childLimit), to be parsed by the caller; the
    // previous child is freed first. Null when no memory.
    NZynFieldBlock* OpenChild(int64_t position, int64_t childLimit);
    void CloseChild();
    NZynFieldBlock* GetParent() const { return parent; }
    // 0 for a top block, one more for each block it lies in.
    int GetLevel() const { return level; }
    // Binary: where the list parsed last ends, after its empty record (0 before a successful parse).
    int64_t GetListEnd() const { return listEnd; }

    int GetCount() const { return source.binary ? table.GetCount() : ascii.GetCount(); }
    int64_t GetLimit() const { return limit; }
    // ASCII: the block's fields.
    NZynAsciiFields& Ascii() { return ascii; }
    // Entries in the table's order: names compared without regard to case.
    NZynFieldEntry* GetEntry(int index, const char** name = nullptr);
    NZynFieldEntry* FindEntry(const char* name, int* index);

    // Every record can be read again from the first: read indices and value cursors back to 0, child freed,
    // the first name of the table's order current.
    void Rewind();

    // The entry of the field that reads address (null for none).
    NZynFieldEntry* GetCurrentEntry() const { return currentEntry; }
    void SetCurrentEntry(NZynFieldEntry* entry) { currentEntry = entry; }

private:
    Result ParseBinary();
    Result ParseBinaryInMemory();
    Result ParseBinaryFromStream();
    bool FindListEnd(int64_t& listEnd);
    // Reads the list's bytes into a buffer of this block's own: one read for a plain disk file.
    bool LoadWindow(int64_t size);
    // Reads size bytes at position, for a list read record by record: small reads are served from the bytes
    // read ahead (refilled from position when they do not hold the range), so that the records of a large
    // list, and the blocks of its records opened in file order, cost no system call each. False when the
    // stream does not hold them all.
    bool ReadThrough(int64_t position, void* buffer, int64_t size);
    bool ReadsAhead(int64_t size) const {
        return aheadOwner != nullptr && size <= aheadOwner->aheadCapacity / 2;
    }
    void ReleaseWindow();
    bool WindowCovers(int64_t from, int64_t to) const {
        return window != nullptr && from >= windowBase && to <= windowBase + windowSize;
    }
    Result ParseAscii();
    bool FindFirstBinaryBlock(const char* name, int64_t& endPosition);
    bool FindFirstAsciiBlock(const char* name);
    // A new record of the name (zero-terminated, compared without regard to case), or null when no memory.
    NZynFieldRecord* AddRecord(const char* name, size_t length);
    void Clear();

    NZynFieldSource source;
    int64_t start;
    int64_t limit;
    NZynFieldBlock* parent;
    NZynFieldBlock* child;
    int level;
    int64_t listEnd = 0;

    // Binary: the bytes from windowBase on, in memory (a memory image, the parent's, or ownedWindow).
    const unsigned char* window;
    int64_t windowBase;
    int64_t windowSize;
    NZynReadBuffer ownedWindow;
    // Binary, a list read record by record: the bytes from aheadBase on, read ahead from the stream. The
    // blocks inside such a list read through the outermost one's (aheadOwner: null when none).
    NZynFieldBlock* aheadOwner;
    NZynReadBuffer ahead;
    int64_t aheadCapacity = 0;
    int64_t aheadBase = 0;
    int64_t aheadSize = 0;

    // ASCII: the block's records, names and value cursor, kept as offsets into the file's text.
    NZynAsciiFields ascii;

    NStringMap table;
    NZynFieldEntry* currentEntry;
    // The entry of the last record added, to skip the lookup for runs of one name.
    NZynFieldEntry* lastEntry;
    NString lastName;
};

} // namespace zyn
