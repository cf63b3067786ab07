// NZynFieldWriter: binary records with back-patched headers, ASCII fields with quoting and line wrapping,
// comments and raw values; the state it keeps is declared in fieldwriter.h.
#include "fileformat/fieldwriter.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <concepts>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>

#include "fileformat/zynfile.h"
#include "fileformat/zynfilestream.h"
#include "foundation/directory.h"
#include "foundation/file.h"
#include "foundation/memoryrefusal.h"

namespace zyn {

namespace {

constexpr char FieldNotOpened[] = "Write field error : Field not opened";
constexpr char NullValue[] = "Write field error : N_NULL value";
constexpr char FieldNotClosed[] = "Begin Field error last field not closed";
// Room for any number text with its separator: a "%f" float has at most 47 characters.
constexpr size_t NumberRoom = 64;
// One type letter plus a 32-bit number. The head of a string or raw value has this size too: the
// letter, then the length of the bytes that follow.
constexpr size_t Room32 = 5;

// The letter, then the bytes of the 4- or 8-byte number in the file's order.
template <typename T> void putValue(char* bytes, char letter, T value, bool bigEndian) {
    // T must be 4 or 8 bytes wide, because the bit_cast to the unsigned word compiles for no other
    // size. A double therefore takes 9 bytes, and the caller must have reserved them.
    bytes[0] = letter;
    if constexpr (sizeof(T) == 4) {
        ZynFormat::Store32(bytes + 1, std::bit_cast<uint32_t>(value), bigEndian);
    } else {
        ZynFormat::Store64(bytes + 1, std::bit_cast<uint64_t>(value), bigEndian);
    }
}

// Returns the end of the text, which has no terminating zero. The longest int64_t is 20
// characters, so NumberRoom always suffices.
template <std::integral T> char* formatNumber(char* first, char* last, T value) {
    return std::to_chars(first, last, value).ptr;
}

// "%f" with trailing zeros, then a trailing point, removed.
char* formatNumber(char* first, char* last, float value) {
    std::to_chars_result result =
        std::to_chars(first, last, static_cast<double>(value), std::chars_format::fixed, 6);
    char* end = result.ptr;
    // Zeros are cut only when there is a point, so "nan" and "inf" pass unchanged. The cut stops
    // at the point at the latest: 2.5 goes from "2.500000" to "2.5", and 100 from "100.000000"
    // through "100." to "100". A value that rounds to nothing at six decimals, such as 0.0000001,
    // becomes "0".
    if (std::find(first, end, '.') != end) {
        while (end > first && end[-1] == '0') {
            --end;
        }
        if (end > first && end[-1] == '.') {
            --end;
        }
    }
    return end;
}

// The fewest digits that read back as the same double (at most 17 significant digits); "nan" and "inf" for
// the values that are not finite.
char* formatNumber(char* first, char* last, double value) {
    return std::to_chars(first, last, value).ptr;
}

bool needsQuotes(const char* name, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        // strchr also finds the terminator of the set, so a zero byte in the name would count as a
        // match without the second test.
        if (std::strchr(ZynFormat::AsciiNameQuoteSet, name[i]) != nullptr && name[i] != 0) {
            return true;
        }
    }
    return false;
}

} // namespace

NZynFieldWriter::NZynFieldWriter(NZynFile& owner)
    : file(owner), writing(false), writeWithoutFile(false), valueCounter(0), records(), recordLevel(0),
      blockLevel(0), wrapMargin(0), column(0) {}

bool NZynFieldWriter::ErrorFree() const {
    return file.error.GetLastErrorID() == -1;
}

// valueCounter carries two facts: 0 means no field is open, otherwise it is one more than the
// number of values written so far. Only records[0] is cleared, since FieldWriteBlockBegin clears
// each deeper level as it enters it. The texts in openFieldNames may stay, because they are read
// only for levels that are open.
void NZynFieldWriter::ResetFieldState() {
    valueCounter = 0;
    recordLevel = 0;
    records[0] = PendingRecord{};
    blockLevel = 0;
    wrapMargin = 0;
    column = 0;
}

// The result of Detach is dropped here, so a caller that must learn of a failed write calls
// FlushWrites first.
void NZynFieldWriter::Reset() {
    out.Detach();
    ResetFieldState();
    writing = false;
    writeWithoutFile = false;
}

bool NZynFieldWriter::Prepare() {
    if (!out.Prepare()) {
        return false;
    }
    try {
        for (int level = 0; level < 8; ++level) {
            // Names of up to 64 characters can then be kept at these levels without asking the
            // heap in the middle of a write. FieldWriteBegin still handles a refusal for longer
            // ones.
            openFieldNames[level].reserve(64);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Having nothing attached counts as success, so repeated calls do no harm. After a successful call
// the buffer is detached, and AttachOutput has to run before more output is put into it.
bool NZynFieldWriter::FlushWrites() {
    if (!out.IsAttached()) {
        return true;
    }
    if (!out.Detach()) {
        SetWriteFailure();
        return false;
    }
    return true;
}

// Returns true when there was nothing to end. Otherwise it ends what is open, so that the blocks
// are closed in the file, and returns false with a text naming the innermost field.
bool NZynFieldWriter::EndOpenFields(NString& text) {
    if (file.currentStream == nullptr || file.fieldMode != NZynFile::FieldModeWriting ||
        file.currentSection < 0 || (valueCounter == 0 && blockLevel == 0)) {
        return true;
    }
    // An open field has its name at blockLevel. With no field open, the innermost block belongs to
    // the field one level up, because FieldWriteBlockBegin raised blockLevel after that name was
    // kept. With "c" open inside the blocks of "a" and "b", the level is 2 and the text reads:
    // field "c" not ended (in "a/b"). Once "c" has ended, the level is 1 and "b" is named, in "a".
    int level = valueCounter != 0 ? blockLevel : blockLevel - 1;
    text = "Close error : field \"";
    text += openFieldNames[level].c_str();
    text += valueCounter != 0 ? "\" not ended" : "\" has a block not ended";
    if (level > 0) {
        text += " (in \"";
        for (int i = 0; i < level; ++i) {
            text += i > 0 ? "/" : "";
            text += openFieldNames[i].c_str();
        }
        text += "\")";
    }
    if (valueCounter != 0) {
        FieldWriteEnd();
    }
    // Each round ends a block and then the field that holds it. The error test is needed for the
    // loop to finish: a block end that WriteReady turns away leaves blockLevel as it was.
    while (blockLevel > 0 && ErrorFree()) {
        FieldWriteBlockEnd();
        FieldWriteEnd();
    }
    return false;
}

bool NZynFieldWriter::AttachOutput() {
    if (file.currentStream == nullptr || !file.currentStream->IsOpen()) {
        file.error.SetLastErrorID(NZynFile::ErrorNotOpened);
        writeWithoutFile = true;
        return false;
    }
    // A file opened for reading is never written: its stream may be a caller's memory image.
    if (file.openMode == NZynFile::OpenReadOnly) {
        return false;
    }
    if (!out.Attach(file.currentStream)) {
        file.error.SetLastError(NZynFile::ErrorNoSpace, "Not enough memory to write the file");
        return false;
    }
    // Set only once the buffer is attached; the failing paths above leave it unchanged.
    writing = true;
    return true;
}

void NZynFieldWriter::SetWriteFailure() {
    // The first error is kept, as a later failure is often only its consequence.
    if (file.error.GetLastErrorID() != -1) {
        return;
    }
    // A write the system refused tells its reason ("File too large").
    if (file.replacement.GetStatus() == NFileReplacement::WriteFailed) {
        file.error.SetLastError(NZynFile::ErrorNoSpace, file.replacement.GetMessage().Buffer());
    } else {
        file.error.SetLastErrorID(NZynFile::ErrorNoSpace);
    }
}

void NZynFieldWriter::SetMemoryShort() {
    NoteMemoryRefusal();
    // The text is a fixed one, so that setting it needs nothing of the heap beyond the error's own copy.
    file.error.SetLastError(NZynFile::ErrorNoSpace, "Not enough memory to write the file");
}

void NZynFieldWriter::SetFieldError(const char* text) {
    file.error.SetLastError(NZynFile::ErrorInvalidData, text);
}

void NZynFieldWriter::SetRecordLimitError() {
    file.error.SetLastError(NZynFile::ErrorInvalidData,
                            "File too large: binary records cannot reach beyond 4 GiB");
}

// Fills in the pending record of the current level once its end is known. The end offset is where
// the next record of the same level starts, so it also spans blocks nested in the field. Only the
// first 12 header bytes are replaced; the name length in the last header byte stays as
// FieldWriteBegin wrote it.
void NZynFieldWriter::PatchRecordHeader(int64_t endOffset) {
    PendingRecord& record = records[recordLevel];
    if (record.start < 0) {
        return;
    }
    record.endOffset = endOffset;
    unsigned char header[12];
    // The positions passed in were tested against MaxRecordOffset by FieldWriteBegin or
    // WriteEmptyRecord before they got here, which is what permits the cast to 32 bits.
    ZynFormat::Store32(header, static_cast<uint32_t>(endOffset), file.byteSwapped);
    ZynFormat::Store32(header + 4, static_cast<uint32_t>(record.valueCount), file.byteSwapped);
    ZynFormat::Store32(header + 8, static_cast<uint32_t>(record.valueLength), file.byteSwapped);
    out.Patch(record.start, header, sizeof(header));
}

// Starting a record is what completes the one before it. If a field starts at 100 and the next at
// 160, the second call writes 160 into the header at 100 and then makes 160 the pending start. The
// order matters, because the assignment overwrites the old start and its counts.
void NZynFieldWriter::StartRecord(int64_t position) {
    PatchRecordHeader(position);
    records[recordLevel] = PendingRecord{position, 0, 0, 0};
}

void NZynFieldWriter::PutIndent() {
    size_t width = static_cast<size_t>(blockLevel) * ZynFormat::AsciiIndentWidth;
    while (width > 0) {
        // Deep indents go out in pieces, so that one reservation never asks for more than
        // NumberRoom bytes.
        size_t piece = std::min<size_t>(width, NumberRoom);
        std::memset(out.Reserve(piece), ' ', piece);
        out.Commit(piece);
        width -= piece;
    }
}

void NZynFieldWriter::WrapLine() {
    out.PutByte('\n');
    for (int i = 0; i < wrapMargin; ++i) {
        out.PutByte(' ');
    }
    column = wrapMargin;
}

// Completes a name that has a quote at one end only: "abc with just the opening quote gets the
// closing one, and a lone quote becomes an empty quoted name. Names without quotes at either end
// are quoted only if needsQuotes finds a character that demands it. An empty name writes nothing.
void NZynFieldWriter::PutAsciiName(const char* name, size_t length) {
    if (length == 0) {
        return;
    }
    if (name[0] == '"') {
        out.Put(name, length);
        if (length < 2 || name[length - 1] != '"') {
            out.PutByte('"');
        }
    } else if (name[length - 1] == '"') {
        out.PutByte('"');
        out.Put(name, length);
    } else if (needsQuotes(name, length)) {
        out.PutByte('"');
        out.Put(name, length);
        out.PutByte('"');
    } else {
        out.Put(name, length);
    }
}

// Copies the stretches between escaped characters in one piece each, and replaces each escaped
// character by its escape.
void NZynFieldWriter::PutQuoted(const char* text, size_t length) {
    size_t runStart = 0;
    for (size_t i = 0; i < length; ++i) {
        const char* escape = ZynFormat::AsciiEscapeFor(text[i]);
        if (escape != nullptr) {
            out.Put(text + runStart, i - runStart);
            size_t escapeLength = std::strlen(escape);
            out.Put(escape, escapeLength);
            // Only the surplus over the source character is added, since WriteStringValue counts
            // one column for each source character. A text of 5 characters with one 2-character
            // escape gives 1 here, then 5 plus 1 for the closing quote there, 7 in all.
            column += static_cast<int>(escapeLength) - 1;
            runStart = i + 1;
        }
    }
    out.Put(text + runStart, length - runStart);
}

void NZynFieldWriter::AddAsciiValue(const char* text, size_t length) {
    char* room = out.Reserve(length + 1);
    size_t used = 0;
    // A counter of 1 means this is the field's first value, so it gets no comma. Callers must
    // raise valueCounter after this call and not before it, or the first value would start with a
    // comma.
    if (valueCounter != 1) {
        room[used++] = ',';
    }
    std::memcpy(room + used, text, length);
    used += length;
    out.Commit(used);
    column += static_cast<int>(used);
    // The line is broken after the value that passed the limit, so the comma of the next value
    // begins the new line.
    if (column > ZynFormat::AsciiWrapColumn) {
        WrapLine();
    }
}

// Opens a field at the current block level; values, an optional block and FieldWriteEnd follow. In
// binary files this is also the moment when the preceding record of the level gets its final
// header.
void NZynFieldWriter::FieldWriteBegin(const char* name) {
    if (!WriteReady()) {
        return;
    }
    if (name == nullptr) {
        name = "";
    }
    if (valueCounter != 0) {
        SetFieldError(FieldNotClosed);
    }
    size_t length = std::strlen(name);
    // The name is kept for the text of a Close that finds the field open; a name memory refuses to keep
    // ends the write with a shortage instead.
    try {
        openFieldNames[blockLevel].assign(name, length);
    } catch (const std::bad_alloc&) {
        SetMemoryShort();
        return;
    }
    // Set after the name is kept, so a name refused by memory does not leave a field marked open.
    valueCounter = 1;
    if (file.binary) {
        // A name given in double quotes is stored without them.
        const char* stored = name;
        size_t storedLength = length;
        // A quoted name of 5 characters, "abc" with its quotes, is stored as the 3 inside. A lone
        // quote leaves length 0, and the inner test keeps the index from running below the start.
        if (storedLength > 0 && stored[0] == '"') {
            ++stored;
            --storedLength;
            if (storedLength > 0 && stored[storedLength - 1] == '"') {
                --storedLength;
            }
        }
        // The length is stored in a single header byte, so a longer name could not be represented.
        if (storedLength > static_cast<size_t>(ZynFormat::MaxNameLength)) {
            SetFieldError("Write field error : field name longer than 255 bytes");
            return;
        }
        int64_t position = out.Tell();
        if (position > ZynFormat::MaxRecordOffset) {
            SetRecordLimitError();
            return;
        }
        // The position was taken before the header is put out, so it points at the first header
        // byte, where PatchRecordHeader writes later.
        StartRecord(position);
        char* header = out.Reserve(ZynFormat::RecordHeaderSize);
        // End offset, value count and value length are not known yet; the zeros hold their place
        // until the record is patched.
        std::memset(header, 0, ZynFormat::RecordHeaderSize - 1);
        header[ZynFormat::RecordHeaderSize - 1] = static_cast<char>(storedLength);
        out.Commit(ZynFormat::RecordHeaderSize);
        out.Put(stored, storedLength);
    } else {
        PutIndent();
        PutAsciiName(name, length);
        out.Put(": ", 2);
    }
    // The margin grows with the square of the level: 4, 5, 8, 13 for levels 0 to 3, as far as the
    // limit allows. The column starts at the margin whatever the length of the name, so wrapping
    // depends on the values alone.
    column = wrapMargin = std::min(blockLevel * blockLevel + 4, ZynFormat::AsciiWrapMarginLimit);
    CheckOutput();
}

void NZynFieldWriter::FieldWriteC(char value) {
    if (!WriteReady()) {
        return;
    }
    if (valueCounter == 0) {
        SetFieldError(FieldNotOpened);
    }
    if (file.binary) {
        char bytes[2] = {ZynFormat::TypeChar, value};
        out.Put(bytes, 2);
        NoteValue(2);
    } else {
        AddAsciiValue(&value, 1);
    }
    ++valueCounter;
    CheckOutput();
}

// Writes an array as single values, each with its own letter. A count of 0 returns before the test
// for an open field, so it sets no error.
template <typename T> void NZynFieldWriter::WriteNumbers(const T* values, size_t count, char letter) {
    if (count == 0 || !WriteReady()) {
        return;
    }
    if (valueCounter == 0) {
        SetFieldError(FieldNotOpened);
    }
    if (file.binary) {
        constexpr size_t room = 1 + sizeof(T);
        for (size_t i = 0; i < count;) {
            // A batch is as many whole values as the buffer holds, so a reservation never exceeds
            // its capacity and no value is split between two.
            size_t batch = std::min(count - i, NZynWriteBuffer::Capacity / room);
            char* bytes = out.Reserve(batch * room);
            for (size_t k = 0; k < batch; ++k, bytes += room) {
                putValue(bytes, letter, values[i + k], file.byteSwapped);
            }
            out.Commit(batch * room);
            i += batch;
        }
        // The record length includes the letters: 1000 ints add 1000 to the count and 5000 to the
        // length.
        records[recordLevel].valueCount += count;
        records[recordLevel].valueLength += count * room;
        valueCounter += static_cast<int64_t>(count);
    } else {
        // valueCounter moves with each value because AddAsciiValue decides on the comma from it.
        for (size_t i = 0; i < count; ++i, ++valueCounter) {
            char text[NumberRoom];
            char* end = formatNumber(text, text + NumberRoom, values[i]);
            AddAsciiValue(text, static_cast<size_t>(end - text));
        }
    }
    CheckOutput();
}

void NZynFieldWriter::FieldWriteInts(const int32_t* values, size_t count) {
    WriteNumbers(values, count, ZynFormat::TypeInt);
}

void NZynFieldWriter::FieldWriteInt64s(const int64_t* values, size_t count) {
    WriteNumbers(values, count, ZynFormat::TypeLong);
}

void NZynFieldWriter::FieldWriteFloats(const float* values, size_t count) {
    WriteNumbers(values, count, ZynFormat::TypeFloat);
}

void NZynFieldWriter::FieldWriteDoubles(const double* values, size_t count) {
    WriteNumbers(values, count, ZynFormat::TypeDouble);
}

// Expects the caller to have passed WriteReady and to hand over a text that is not null.
void NZynFieldWriter::WriteStringValue(const char* text, size_t length) {
    if (valueCounter == 0) {
        SetFieldError(FieldNotOpened);
    }
    if (file.binary) {
        // The length goes into a 32-bit word, so it is tested before the cast and before a byte is
        // written.
        if (length > static_cast<uint64_t>(ZynFormat::MaxRecordOffset)) {
            SetRecordLimitError();
            return;
        }
        char head[Room32];
        putValue(head, ZynFormat::TypeString, static_cast<uint32_t>(length), file.byteSwapped);
        out.Put(head, Room32);
        // "Class::Name" is stored as Name, 0x00, 0x01, Class.
        size_t classLength = std::string_view(text, length).find(ZynFormat::ClassSeparator);
        // The first separator decides, so "A::B::C" is stored as "B::C", the mark, "A". The two
        // mark bytes take the place of the two separator characters, so the size stays the same:
        // "Mesh::Cube" has 10 bytes either way. That is why the length in the head and in
        // NoteValue needs no correction. Text files keep the written order.
        if (classLength != std::string_view::npos) {
            out.Put(text + classLength + 2, length - classLength - 2);
            out.Put(ZynFormat::ClassNameMark, 2);
            out.Put(text, classLength);
        } else {
            out.Put(text, length);
        }
        NoteValue(Room32 + length);
    } else {
        if (valueCounter == 1) {
            out.PutByte('"');
            column += 1;
        } else {
            out.Put(", \"", 3);
            column += 3;
        }
        PutQuoted(text, length);
        out.PutByte('"');
        // One column for each source character and one for the closing quote; PutQuoted has added
        // the surplus of the escapes. The cap keeps the cast within int for very long texts.
        column += static_cast<int>(std::min<size_t>(length + 1, INT32_MAX / 2));
        if (column > ZynFormat::AsciiWrapColumn) {
            WrapLine();
        }
    }
    ++valueCounter;
    CheckOutput();
}

void NZynFieldWriter::FieldWriteS(const char* text) {
    if (!WriteReady()) {
        return;
    }
    if (text == nullptr) {
        SetFieldError(NullValue);
        return;
    }
    WriteStringValue(text, std::strlen(text));
}

void NZynFieldWriter::FieldWriteS(const NString& text) {
    if (!WriteReady()) {
        return;
    }
    // An invalid string is an error as a null pointer is. The length then comes from the string
    // itself and not from a search for a zero byte.
    if (!text.IsValid()) {
        SetFieldError(NullValue);
        return;
    }
    WriteStringValue(text.Buffer(), static_cast<size_t>(text.GetLen()));
}

void NZynFieldWriter::FieldWriteT(NTime time) {
    // The type letter tells the two forms apart when reading: a long is taken as ticks, other
    // numbers as seconds. Both binary forms take 9 bytes.
    if (file.GetSectionVersion(file.currentSection) >= 2001) {
        int64_t ticks = time.GetTicks();
        FieldWriteInt64s(&ticks, 1);
    } else if (file.binary) {
        double seconds = time.GetSecondDouble();
        FieldWriteDoubles(&seconds, 1);
    } else if (WriteReady()) {
        // Seconds in as many digits as give the same double back, so that the reader finds the same tick.
        if (valueCounter == 0) {
            SetFieldError(FieldNotOpened);
        }
        char text[NumberRoom];
        char* end = std::to_chars(text, text + NumberRoom, time.GetSecondDouble()).ptr;
        AddAsciiValue(text, static_cast<size_t>(end - text));
        ++valueCounter;
        CheckOutput();
    }
}

// Gives the same bytes as one call per value, but reserves, commits and counts once for the whole
// run. The run is not cleared here; that is left to its owner.
void NZynFieldWriter::FieldWriteValues(const NZynFieldValueRun& run) {
    const NZynFieldValueRun::Value* values = run.Data();
    const size_t count = run.Size();
    if (!file.binary) {
        // Text files: each value through its own call, so that the text is the same.
        for (size_t i = 0; i < count; ++i) {
            switch (values[i].kind) {
            case NZynFieldValueRun::Kind::Char:
                FieldWriteC(values[i].letter);
                break;
            case NZynFieldValueRun::Kind::Time:
                FieldWriteT(NTime(values[i].bits));
                break;
            case NZynFieldValueRun::Kind::Double: {
                const double number = std::bit_cast<double>(values[i].bits);
                FieldWriteDoubles(&number, 1);
                break;
            }
            }
        }
        return;
    }
    if (count == 0 || !WriteReady()) {
        return;
    }
    if (valueCounter == 0) {
        SetFieldError(FieldNotOpened);
    }
    // Times as ticks in sections from version 2001 on, as seconds before (FieldWriteT).
    const bool ticks = file.GetSectionVersion(file.currentSection) >= 2001;
    const bool swapped = file.byteSwapped;
    // Every value takes at most a letter and 8 bytes, and a run fits the buffer's capacity.
    static_assert(NZynFieldValueRun::Capacity * 9 <= NZynWriteBuffer::Capacity);
    // Reserves the most the run can need and commits what was used. A char and two doubles reserve
    // 27 bytes and commit 2 + 9 + 9 = 20.
    char* start = out.Reserve(count * 9);
    char* bytes = start;
    for (size_t i = 0; i < count; ++i) {
        const NZynFieldValueRun::Value& value = values[i];
        switch (value.kind) {
        case NZynFieldValueRun::Kind::Char:
            bytes[0] = ZynFormat::TypeChar;
            bytes[1] = value.letter;
            bytes += 2;
            break;
        case NZynFieldValueRun::Kind::Time:
            if (ticks) {
                putValue(bytes, ZynFormat::TypeLong, value.bits, swapped);
            } else {
                putValue(bytes, ZynFormat::TypeDouble, NTime(value.bits).GetSecondDouble(), swapped);
            }
            bytes += 9;
            break;
        case NZynFieldValueRun::Kind::Double:
            // The bits already are those of the double, so storing them as a 64-bit integer gives
            // the same bytes as storing the number.
            putValue(bytes, ZynFormat::TypeDouble, value.bits, swapped);
            bytes += 9;
            break;
        }
    }
    const size_t size = static_cast<size_t>(bytes - start);
    out.Commit(size);
    records[recordLevel].valueCount += count;
    records[recordLevel].valueLength += size;
    valueCounter += static_cast<int64_t>(count);
    CheckOutput();
}

// Announces a raw value of the given size. The caller must then pass exactly that many bytes to
// FieldWriteRawBytes, in one or more pieces, before it writes anything else. Text files return
// false without an error.
bool NZynFieldWriter::FieldWriteRawBegin(uint64_t size) {
    if (!WriteReady() || !file.binary) {
        return false;
    }
    if (valueCounter == 0) {
        SetFieldError(FieldNotOpened);
        return false;
    }
    if (size > static_cast<uint64_t>(ZynFormat::MaxRecordOffset)) {
        SetRecordLimitError();
        return false;
    }
    char head[Room32];
    putValue(head, ZynFormat::TypeRaw, static_cast<uint32_t>(size), file.byteSwapped);
    out.Put(head, Room32);
    // The whole value is counted now, before its bytes arrive, so FieldWriteRawBytes must not
    // count them again.
    NoteValue(Room32 + size);
    ++valueCounter;
    CheckOutput();
    // The error is asked for once more because CheckOutput may have found a failed write; the
    // caller should not send the bytes then.
    return file.error.GetLastErrorID() == -1;
}

void NZynFieldWriter::FieldWriteRawBytes(const void* data, size_t size) {
    if (!WriteReady() || !file.binary) {
        return;
    }
    if (data == nullptr) {
        SetFieldError(NullValue);
        return;
    }
    out.Put(data, size);
    CheckOutput();
}

void NZynFieldWriter::FieldWriteR(const void* data, size_t size) {
    if (!WriteReady()) {
        return;
    }
    // Null is refused even with size 0. In a text file the call writes nothing, since
    // FieldWriteRawBegin returns false.
    if (data == nullptr) {
        SetFieldError(NullValue);
        return;
    }
    if (FieldWriteRawBegin(size)) {
        FieldWriteRawBytes(data, size);
    }
}

// Does not require valueCounter to be set, because a field that held a block arrives here with 0.
// Binary files get no bytes: the header is completed when the next record of the level starts or
// WriteEmptyRecord ends the level.
void NZynFieldWriter::FieldWriteEnd() {
    if (!WriteReady()) {
        return;
    }
    if (!file.binary) {
        out.PutByte('\n');
    }
    valueCounter = 0;
    CheckOutput();
}

void NZynFieldWriter::FieldWriteBlockBegin() {
    if (!WriteReady()) {
        return;
    }
    if (valueCounter == 0) {
        SetFieldError(FieldNotOpened);
    }
    // The block's first FieldWriteBegin must find no field open, although the field that holds the
    // block still awaits its own FieldWriteEnd.
    valueCounter = 0;
    // The record stack bounds binary nesting; ASCII files keep the same bound.
    if (blockLevel + 1 >= ZynFormat::MaxRecordLevels) {
        SetFieldError("Write field error : blocks nested too deeply");
        return;
    }
    if (file.binary) {
        // The holding field stays pending one level below, so its header is patched only after the
        // block, with an end offset beyond everything in it. The new level starts with no record
        // to patch.
        ++recordLevel;
        records[recordLevel] = PendingRecord{};
    } else {
        out.Put(" {\n", 3);
    }
    ++blockLevel;
    CheckOutput();
}

// Ends the block but not the field around it; FieldWriteEnd must follow, and in text files it
// supplies the line end after the brace.
void NZynFieldWriter::FieldWriteBlockEnd() {
    if (!WriteReady()) {
        return;
    }
    if (blockLevel == 0) {
        SetFieldError("Write field error : no block open");
        return;
    }
    if (file.binary) {
        // Must come before recordLevel is lowered, because it completes the last record inside the
        // block.
        WriteEmptyRecord();
        --recordLevel;
        --blockLevel;
    } else {
        // Lowered before the indent, so the brace lines up with the field that opened the block.
        --blockLevel;
        PutIndent();
        out.PutByte('}');
    }
    valueCounter = 0;
    CheckOutput();
}

void NZynFieldWriter::WriteComment(const char* text) {
    if (!WriteReady() || file.binary) {
        return;
    }
    if (text == nullptr) {
        text = "";
    }
    // Every line of the text becomes a comment line of its own, so a line end cannot end the comment.
    const char* line = text;
    // The body runs at least once, so an empty text gives one line without a semicolon. A line end
    // at the very end of the text adds no further line.
    do {
        size_t length = std::strcspn(line, "\r\n");
        PutIndent();
        if (length > 0) {
            out.PutByte(';');
            out.Put(line, length);
        }
        out.PutByte('\n');
        line += length;
        // A carriage return with a line feed counts as one line end; taken singly they would
        // produce an extra empty line.
        if (line[0] == '\r' && line[1] == '\n') {
            line += 2;
        } else if (line[0] != 0) {
            ++line;
        }
    } while (line[0] != 0);
    CheckOutput();
}

// Ends a level of records with a header of zeros. If the last record starts at 100 and the output
// stands at 180, the header at 100 gets end offset 180 and the zeros begin at 180.
void NZynFieldWriter::WriteEmptyRecord() {
    if (!file.binary || !WriteReady()) {
        return;
    }
    int64_t position = out.Tell();
    if (position > ZynFormat::MaxRecordOffset) {
        SetRecordLimitError();
        return;
    }
    PatchRecordHeader(position);
    // Nothing is pending at this level afterwards: the empty record's own end offset stays 0.
    records[recordLevel] = PendingRecord{};
    std::memset(out.Reserve(ZynFormat::RecordHeaderSize), 0, ZynFormat::RecordHeaderSize);
    out.Commit(ZynFormat::RecordHeaderSize);
    CheckOutput();
}

}  // namespace zyn
