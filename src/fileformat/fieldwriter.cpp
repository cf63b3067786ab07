// The field writer of NZynFile: binary records with back-patched headers, ASCII fields with quoting and
// line wrapping, comments, raw values and embedded media.
#include <algorithm>
#include <bit>
#include <charconv>
#include <concepts>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "fileformat/zynfile.h"
#include "fileformat/zynfilestream.h"
#include "foundation/directory.h"
#include "foundation/file.h"

namespace {

constexpr char FieldNotOpened[] = "Write field error : Field not opened";
constexpr char NullValue[] = "Write field error : N_NULL value";
constexpr char FieldNotClosed[] = "Begin Field error last field not closed";
// Room for any number text with its separator: a "%f" float has at most 47 characters.
constexpr size_t NumberRoom = 64;
constexpr size_t Room32 = 5;

// The letter, then the bytes of the 4- or 8-byte number in the file's order.
template <typename T> void putValue(char* bytes, char letter, T value, bool bigEndian) {
    bytes[0] = letter;
    if constexpr (sizeof(T) == 4) {
        ZynFormat::Store32(bytes + 1, std::bit_cast<uint32_t>(value), bigEndian);
    } else {
        ZynFormat::Store64(bytes + 1, std::bit_cast<uint64_t>(value), bigEndian);
    }
}

template <std::integral T> char* formatNumber(char* first, char* last, T value) {
    return std::to_chars(first, last, value).ptr;
}

// "%f" with trailing zeros, then a trailing point, removed.
char* formatNumber(char* first, char* last, float value) {
    std::to_chars_result result =
        std::to_chars(first, last, static_cast<double>(value), std::chars_format::fixed, 6);
    char* end = result.ptr;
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

// "%.15g".
char* formatNumber(char* first, char* last, double value) {
    return std::to_chars(first, last, value, std::chars_format::general, 15).ptr;
}

bool needsQuotes(const char* name, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (std::strchr(ZynFormat::AsciiNameQuoteSet, name[i]) != nullptr && name[i] != 0) {
            return true;
        }
    }
    return false;
}

} // namespace

bool NZynFile::AttachOutput() {
    if (currentStream == nullptr || !currentStream->IsOpen()) {
        error.SetLastErrorID(ErrorNotOpened);
        writeWithoutFile = true;
        return false;
    }
    // A file opened for reading is never written: its stream may be a caller's memory image.
    if (openMode == OpenReadOnly) {
        return false;
    }
    if (!out.Attach(currentStream)) {
        error.SetLastError(ErrorNoSpace, "Not enough memory to write the file");
        return false;
    }
    writing = true;
    return true;
}

void NZynFile::SetWriteFailure() {
    if (error.GetLastErrorID() == -1) {
        error.SetLastErrorID(ErrorNoSpace);
    }
}

void NZynFile::SetFieldError(const char* text) {
    error.SetLastError(ErrorInvalidData, text);
}

void NZynFile::SetRecordLimitError() {
    error.SetLastError(ErrorInvalidData, "File too large: binary records cannot reach beyond 4 GiB");
}

void NZynFile::PatchRecordHeader(int64_t endOffset) {
    PendingRecord& record = records[recordLevel];
    if (record.start < 0) {
        return;
    }
    record.endOffset = endOffset;
    unsigned char header[12];
    ZynFormat::Store32(header, static_cast<uint32_t>(endOffset), byteSwapped);
    ZynFormat::Store32(header + 4, static_cast<uint32_t>(record.valueCount), byteSwapped);
    ZynFormat::Store32(header + 8, static_cast<uint32_t>(record.valueLength), byteSwapped);
    out.Patch(record.start, header, sizeof(header));
}

void NZynFile::StartRecord(int64_t position) {
    PatchRecordHeader(position);
    records[recordLevel] = PendingRecord{position, 0, 0, 0};
}

void NZynFile::PutIndent() {
    size_t width = static_cast<size_t>(blockLevel) * ZynFormat::AsciiIndentWidth;
    while (width > 0) {
        size_t piece = std::min<size_t>(width, NumberRoom);
        std::memset(out.Reserve(piece), ' ', piece);
        out.Commit(piece);
        width -= piece;
    }
}

void NZynFile::WrapLine() {
    out.PutByte('\n');
    for (int i = 0; i < wrapMargin; ++i) {
        out.PutByte(' ');
    }
    column = wrapMargin;
}

void NZynFile::PutAsciiName(const char* name, size_t length) {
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

void NZynFile::PutQuoted(const char* text, size_t length) {
    size_t runStart = 0;
    for (size_t i = 0; i < length; ++i) {
        const char* escape = ZynFormat::AsciiEscapeFor(text[i]);
        if (escape != nullptr) {
            out.Put(text + runStart, i - runStart);
            size_t escapeLength = std::strlen(escape);
            out.Put(escape, escapeLength);
            column += static_cast<int>(escapeLength) - 1;
            runStart = i + 1;
        }
    }
    out.Put(text + runStart, length - runStart);
}

void NZynFile::AddAsciiValue(const char* text, size_t length) {
    char* room = out.Reserve(length + 1);
    size_t used = 0;
    if (valueCounter != 1) {
        room[used++] = ',';
    }
    std::memcpy(room + used, text, length);
    used += length;
    out.Commit(used);
    column += static_cast<int>(used);
    if (column > ZynFormat::AsciiWrapColumn) {
        WrapLine();
    }
}

void NZynFile::FieldWriteBegin(const char* name) {
    if (!WriteReady()) {
        return;
    }
    if (name == nullptr) {
        name = "";
    }
    if (valueCounter != 0) {
        SetFieldError(FieldNotClosed);
    }
    valueCounter = 1;
    size_t length = std::strlen(name);
    openFieldNames[blockLevel].assign(name, length);
    if (binary) {
        // A name given in double quotes is stored without them.
        const char* stored = name;
        size_t storedLength = length;
        if (storedLength > 0 && stored[0] == '"') {
            ++stored;
            --storedLength;
            if (storedLength > 0 && stored[storedLength - 1] == '"') {
                --storedLength;
            }
        }
        if (storedLength > static_cast<size_t>(ZynFormat::MaxNameLength)) {
            SetFieldError("Write field error : field name longer than 255 bytes");
            return;
        }
        int64_t position = out.Tell();
        if (position > ZynFormat::MaxRecordOffset) {
            SetRecordLimitError();
            return;
        }
        StartRecord(position);
        char* header = out.Reserve(ZynFormat::RecordHeaderSize);
        std::memset(header, 0, ZynFormat::RecordHeaderSize - 1);
        header[ZynFormat::RecordHeaderSize - 1] = static_cast<char>(storedLength);
        out.Commit(ZynFormat::RecordHeaderSize);
        out.Put(stored, storedLength);
    } else {
        PutIndent();
        PutAsciiName(name, length);
        out.Put(": ", 2);
    }
    column = wrapMargin = blockLevel * blockLevel + 4;
    CheckOutput();
}

void NZynFile::FieldWriteC(char value) {
    if (!WriteReady()) {
        return;
    }
    if (valueCounter == 0) {
        SetFieldError(FieldNotOpened);
    }
    if (binary) {
        char bytes[2] = {ZynFormat::TypeChar, value};
        out.Put(bytes, 2);
        NoteValue(2);
    } else {
        AddAsciiValue(&value, 1);
    }
    ++valueCounter;
    CheckOutput();
}

void NZynFile::FieldWriteI(int32_t value) {
    FieldWriteInts(&value, 1);
}

void NZynFile::FieldWriteLL(int64_t value) {
    FieldWriteInt64s(&value, 1);
}

void NZynFile::FieldWriteF(float value) {
    FieldWriteFloats(&value, 1);
}

void NZynFile::FieldWriteD(double value) {
    FieldWriteDoubles(&value, 1);
}

template <typename T> void NZynFile::WriteNumbers(const T* values, size_t count, char letter) {
    if (count == 0 || !WriteReady()) {
        return;
    }
    if (valueCounter == 0) {
        SetFieldError(FieldNotOpened);
    }
    if (binary) {
        constexpr size_t room = 1 + sizeof(T);
        for (size_t i = 0; i < count;) {
            size_t batch = std::min(count - i, NZynWriteBuffer::Capacity / room);
            char* bytes = out.Reserve(batch * room);
            for (size_t k = 0; k < batch; ++k, bytes += room) {
                putValue(bytes, letter, values[i + k], byteSwapped);
            }
            out.Commit(batch * room);
            i += batch;
        }
        records[recordLevel].valueCount += count;
        records[recordLevel].valueLength += count * room;
        valueCounter += static_cast<int64_t>(count);
    } else {
        for (size_t i = 0; i < count; ++i, ++valueCounter) {
            char text[NumberRoom];
            char* end = formatNumber(text, text + NumberRoom, values[i]);
            AddAsciiValue(text, static_cast<size_t>(end - text));
        }
    }
    CheckOutput();
}

void NZynFile::FieldWriteInts(const int32_t* values, size_t count) {
    WriteNumbers(values, count, ZynFormat::TypeInt);
}

void NZynFile::FieldWriteInt64s(const int64_t* values, size_t count) {
    WriteNumbers(values, count, ZynFormat::TypeLong);
}

void NZynFile::FieldWriteFloats(const float* values, size_t count) {
    WriteNumbers(values, count, ZynFormat::TypeFloat);
}

void NZynFile::FieldWriteDoubles(const double* values, size_t count) {
    WriteNumbers(values, count, ZynFormat::TypeDouble);
}

void NZynFile::WriteStringValue(const char* text, size_t length) {
    if (valueCounter == 0) {
        SetFieldError(FieldNotOpened);
    }
    if (binary) {
        if (length > static_cast<uint64_t>(ZynFormat::MaxRecordOffset)) {
            SetRecordLimitError();
            return;
        }
        char head[Room32];
        putValue(head, ZynFormat::TypeString, static_cast<uint32_t>(length), byteSwapped);
        out.Put(head, Room32);
        // "Class::Name" is stored as Name, 0x00, 0x01, Class.
        size_t classLength = std::string_view(text, length).find(ZynFormat::ClassSeparator);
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
        column += static_cast<int>(std::min<size_t>(length + 1, INT32_MAX / 2));
        if (column > ZynFormat::AsciiWrapColumn) {
            WrapLine();
        }
    }
    ++valueCounter;
    CheckOutput();
}

void NZynFile::FieldWriteS(const char* text) {
    if (!WriteReady()) {
        return;
    }
    if (text == nullptr) {
        SetFieldError(NullValue);
        return;
    }
    WriteStringValue(text, std::strlen(text));
}

void NZynFile::FieldWriteS(const NString& text) {
    if (!WriteReady()) {
        return;
    }
    if (!text.IsValid()) {
        SetFieldError(NullValue);
        return;
    }
    WriteStringValue(text.Buffer(), static_cast<size_t>(text.GetLen()));
}

void NZynFile::FieldWriteT(NTime time) {
    if (GetSectionVersion(currentSection) >= 2001) {
        FieldWriteLL(time.GetTicks());
    } else {
        FieldWriteD(time.GetSecondDouble());
    }
}

void NZynFile::FieldWriteTimeSpan(NTime start, NTime stop) {
    FieldWriteT(start);
    FieldWriteT(stop);
}

bool NZynFile::FieldWriteRawBegin(uint64_t size) {
    if (!WriteReady() || !binary) {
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
    putValue(head, ZynFormat::TypeRaw, static_cast<uint32_t>(size), byteSwapped);
    out.Put(head, Room32);
    NoteValue(Room32 + size);
    ++valueCounter;
    CheckOutput();
    return error.GetLastErrorID() == -1;
}

void NZynFile::FieldWriteRawBytes(const void* data, size_t size) {
    if (!WriteReady() || !binary) {
        return;
    }
    if (data == nullptr) {
        SetFieldError(NullValue);
        return;
    }
    out.Put(data, size);
    CheckOutput();
}

void NZynFile::FieldWriteR(const void* data, size_t size) {
    if (!WriteReady()) {
        return;
    }
    if (data == nullptr) {
        SetFieldError(NullValue);
        return;
    }
    if (FieldWriteRawBegin(size)) {
        FieldWriteRawBytes(data, size);
    }
}

void NZynFile::FieldWriteEnd() {
    if (!WriteReady()) {
        return;
    }
    if (!binary) {
        out.PutByte('\n');
    }
    valueCounter = 0;
    CheckOutput();
}

void NZynFile::FieldWriteBlockBegin() {
    if (!WriteReady()) {
        return;
    }
    if (valueCounter == 0) {
        SetFieldError(FieldNotOpened);
    }
    valueCounter = 0;
    // The record stack bounds binary nesting; ASCII files keep the same bound.
    if (blockLevel + 1 >= ZynFormat::MaxRecordLevels) {
        SetFieldError("Write field error : blocks nested too deeply");
        return;
    }
    if (binary) {
        ++recordLevel;
        records[recordLevel] = PendingRecord{};
    } else {
        out.Put(" {\n", 3);
    }
    ++blockLevel;
    CheckOutput();
}

void NZynFile::FieldWriteBlockEnd() {
    if (!WriteReady()) {
        return;
    }
    if (blockLevel == 0) {
        SetFieldError("Write field error : no block open");
        return;
    }
    if (binary) {
        WriteEmptyRecord();
        --recordLevel;
        --blockLevel;
    } else {
        --blockLevel;
        PutIndent();
        out.PutByte('}');
    }
    valueCounter = 0;
    CheckOutput();
}

void NZynFile::FieldWriteObjectBegin(const char* fieldName, const char* objectName, const char* type) {
    FieldWriteBegin(fieldName);
    FieldWriteS(objectName);
    FieldWriteBlockBegin();
    if (type != nullptr) {
        FieldWriteBegin("Type");
        FieldWriteS(type);
        FieldWriteEnd();
    }
}

void NZynFile::FieldWriteObjectEnd() {
    FieldWriteBlockEnd();
    FieldWriteEnd();
}

void NZynFile::WriteComment(const char* text) {
    if (!WriteReady() || binary) {
        return;
    }
    if (text == nullptr) {
        text = "";
    }
    // Every line of the text becomes a comment line of its own, so a line end cannot end the comment.
    const char* line = text;
    do {
        size_t length = std::strcspn(line, "\r\n");
        PutIndent();
        if (length > 0) {
            out.PutByte(';');
            out.Put(line, length);
        }
        out.PutByte('\n');
        line += length;
        if (line[0] == '\r' && line[1] == '\n') {
            line += 2;
        } else if (line[0] != 0) {
            ++line;
        }
    } while (line[0] != 0);
    CheckOutput();
}

void NZynFile::WriteEmptyRecord() {
    if (!binary || !WriteReady()) {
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

bool NZynFile::IsKnownMediaName(const char* name) {
    return mediaNames.Find(name) != nullptr;
}

bool NZynFile::AddMediaName(const char* name) {
    return mediaNames.Add(name, this) >= 0;
}

bool NZynFile::FieldWriteEmbeddedMedia(const char* path, const char* alternativePath) {
    if (!WriteReady() || !binary) {
        return false;
    }
    NFile media;
    bool opened = path != nullptr && media.Open(path, NFile::ModeRead, false);
    if (!opened && alternativePath != nullptr) {
        opened = media.Open(alternativePath, NFile::ModeRead, false);
    }
    if (!opened) {
        return false;
    }
    const char* key = path != nullptr ? path : alternativePath;
    if (IsKnownMediaName(key)) {
        return true;
    }
    if (!AddMediaName(key)) {
        return false;
    }
    media.Seek(NFile::SeekEnd, 0);
    int64_t size = media.Tell();
    media.Seek(NFile::SeekStart, 0);
    if (!FieldWriteRawBegin(static_cast<uint64_t>(size))) {
        return false;
    }
    // The content goes straight from the media file into the write buffer, a buffer's worth at a time.
    for (int64_t remaining = size; remaining > 0;) {
        size_t piece = static_cast<size_t>(std::min<int64_t>(remaining, NZynWriteBuffer::Capacity));
        char* room = out.Reserve(piece);
        int got = media.Read(room, static_cast<int>(piece));
        out.Commit(static_cast<size_t>(std::max(got, 0)));
        if (got != static_cast<int>(piece)) {
            NString text("Unable to read media file ");
            text += key;
            error.SetLastError(ErrorRead, text);
            return false;
        }
        remaining -= static_cast<int64_t>(piece);
    }
    CheckOutput();
    return error.GetLastErrorID() == -1;
}

void NZynFile::MakeUniqueMediaPath(const char* mediaFolder, const char* mediaFileName, NString& result,
                                   bool createFolder) {
    NString base(mediaFolder != nullptr ? mediaFolder : "");
    const char* name = mediaFileName != nullptr ? mediaFileName : "";
    result = base + name;
    int number = 0;
    while (IsKnownMediaName(result)) {
        ++number;
        result = base + number + "/" + name;
    }
    if (number > 0 && createFolder) {
        NString numbered = base + number + "/";
        NDirectoryIterator listing;
        if (!listing.Open(numbered)) {
            listing.MakeDirectory(numbered);
        }
    }
}
