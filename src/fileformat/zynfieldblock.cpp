// NZynFieldBlock: parsing binary record lists (from a buffer in memory, or record by record from the stream
// for very large lists) and ASCII statements, with every offset, length and count checked against the list's
// bounds before it is used.
#include "fileformat/zynfieldblock.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

#include "fileformat/zynfilestream.h"
#include "fileformat/zynformat.h"
#include "foundation/memoryrefusal.h"
#include "foundation/textscan.h"

namespace zyn {

namespace {

constexpr int64_t HeaderSize = ZynFormat::RecordHeaderSize;
// The stream reads at most this many bytes in one call.
constexpr int64_t FieldReadPiece = 1 << 30;
// A list read record by record reads this many bytes ahead; reads of more than half of it go straight to the
// stream.
constexpr int64_t ReadAheadBytes = int64_t(1) << 20;

// Reads up to size bytes at position into bytes: one call a piece for a plain disk file (the stream's
// position unchanged), else from a seek. Returns the count read, short at the stream's end or on an error.
int64_t readUpTo(NZynFileStream* stream, int64_t position, unsigned char* bytes, int64_t size) {
    int64_t got = 0;
    int fd = stream->GetReadDescriptor();
    if (fd >= 0) {
        while (got < size) {
            size_t piece = static_cast<size_t>(std::min(size - got, FieldReadPiece));
            ssize_t n = pread(fd, bytes + got, piece, static_cast<off_t>(position + got));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            got += n;
        }
    } else if (stream->SeekTo(position) == NFile::CallDone) {
        while (got < size) {
            int piece = static_cast<int>(std::min(size - got, FieldReadPiece));
            int n = stream->Read(bytes + got, piece);
            if (n <= 0) {
                break;
            }
            got += n;
        }
        stream->ClearError();
    }
    return got;
}

bool readAt(NZynFileStream* stream, int64_t position, void* buffer, int64_t size) {
    if (stream == nullptr || !stream->IsOpen() || stream->SeekTo(position) != NFile::CallDone) {
        return false;
    }
    unsigned char* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        int piece = static_cast<int>(std::min(size, FieldReadPiece));
        int got = stream->Read(out, piece);
        if (got != piece) {
            return false;
        }
        out += piece;
        size -= piece;
    }
    return true;
}

// The width of a value of a fixed-size type letter after its letter; 0 for other letters.
uint32_t fixedWidth(unsigned char letter) {
    switch (letter) {
    case ZynFormat::TypeChar:
        return 1;
    case ZynFormat::TypeInt:
    case ZynFormat::TypeFloat:
        return 4;
    case ZynFormat::TypeLong:
    case ZynFormat::TypeDouble:
        return 8;
    default:
        return 0;
    }
}

// True when the value list holds count well-formed values, each lying inside its length. uniform receives
// the letter when every value has that one fixed-size letter (an array), else 0.
bool checkValues(const unsigned char* values, uint32_t length, uint32_t count, bool bigEndian,
                 char& uniform) {
    uniform = 0;
    // An array: the letters lie at a fixed stride, so one pass over them (no branch a value) will do.
    uint32_t width = fixedWidth(values[0]);
    if (width != 0 && static_cast<uint64_t>(count) * (width + 1) == length) {
        const unsigned char letter = values[0];
        unsigned char differs = 0;
        const uint64_t stride = width + 1;
        for (uint64_t offset = 0; offset < length; offset += stride) {
            differs |= static_cast<unsigned char>(values[offset] ^ letter);
        }
        if (differs == 0) {
            uniform = static_cast<char>(letter);
            return true;
        }
    }
    uint64_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (offset >= length) {
            return false;
        }
        uint32_t size = fixedWidth(values[offset]);
        if (size != 0) {
            offset += 1 + size;
        } else if (values[offset] == ZynFormat::TypeString || values[offset] == ZynFormat::TypeRaw) {
            if (length - offset < 5) {
                return false;
            }
            offset += 5 + static_cast<uint64_t>(ZynFormat::Load32(values + offset + 1, bigEndian));
        } else {
            return false;
        }
    }
    return offset <= length;
}

// Letter case of ASCII letters ignored, as the field table compares names.
bool sameName(const char* a, size_t aLength, const NString& b) {
    if (static_cast<size_t>(b.GetLen()) != aLength) {
        return false;
    }
    const char* bText = b.Buffer();
    for (size_t i = 0; i < aLength; ++i) {
        char x = a[i];
        char y = bText[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

// A binary record header: where the record ends (0 ends the list), its value count and value-list length, and
// the length of the name after the header.
struct RecordHeader {
    int64_t endOffset;
    uint32_t count;
    uint32_t length;
    size_t nameLength;
};

RecordHeader decodeHeader(const unsigned char* header, bool swapped) {
    return {ZynFormat::Load32(header, swapped), ZynFormat::Load32(header + 4, swapped),
            ZynFormat::Load32(header + 8, swapped), header[12]};
}

// Gives a new record its values and, when the record reaches past them, the block that follows them.
void placeRecord(NZynFieldRecord& record, const RecordHeader& head, const unsigned char* values,
                 int64_t valuesAt, bool ownsValues) {
    if (head.count != 0) {
        record.values = values;
        record.valueCount = head.count;
        record.valueLength = head.length;
        record.ownsValues = ownsValues;
    }
    if (valuesAt + head.length < head.endOffset) {
        record.childPosition = valuesAt + head.length;
        record.childLimit = head.endOffset;
    }
}

} // namespace

NZynFieldBlock::NZynFieldBlock(const NZynFieldSource& fieldSource, int64_t listStart, int64_t listLimit,
                               NZynFieldBlock* parentBlock)
    : source(fieldSource), start(listStart), limit(listLimit), parent(parentBlock), child(nullptr),
      level(parentBlock != nullptr ? parentBlock->level + 1 : 0), window(nullptr), windowBase(0),
      windowSize(0), aheadOwner(parentBlock != nullptr ? parentBlock->aheadOwner : nullptr),
      currentEntry(nullptr), lastEntry(nullptr) {
    if (parentBlock != nullptr) {
        window = parentBlock->window;
        windowBase = parentBlock->windowBase;
        windowSize = parentBlock->windowSize;
    }
}

NZynFieldBlock::~NZynFieldBlock() {
    CloseChild();
    Clear();
    ReleaseWindow();
}

void NZynFieldBlock::ReleaseWindow() {
    ownedWindow.Release();
}

void NZynFieldBlock::Clear() {
    for (int i = 0; i < table.GetCount(); ++i) {
        NZynFieldEntry* entry = static_cast<NZynFieldEntry*>(table.GetAt(i));
        for (int k = 0; k < entry->records.GetCount(); ++k) {
            if (entry->records[k].ownsValues) {
                std::free(const_cast<unsigned char*>(entry->records[k].values));
            }
        }
        delete entry;
    }
    table.Clear();
    ascii.Clear();
    currentEntry = nullptr;
    lastEntry = nullptr;
    lastName.Empty();
}

NZynFieldEntry* NZynFieldBlock::GetEntry(int index, const char** name) {
    return static_cast<NZynFieldEntry*>(table.GetAt(index, name));
}

NZynFieldEntry* NZynFieldBlock::FindEntry(const char* name, int* index) {
    return static_cast<NZynFieldEntry*>(table.Find(name != nullptr ? name : "", index));
}

NZynFieldRecord* NZynFieldBlock::AddRecord(const char* name, size_t length) {
    NZynFieldEntry* entry = lastEntry;
    if (entry == nullptr || !sameName(name, length, lastName)) {
        entry = static_cast<NZynFieldEntry*>(table.Find(name));
        if (entry == nullptr) {
            entry = new (std::nothrow) NZynFieldEntry();
            if (entry == nullptr) {
                return nullptr;
            }
            if (table.Add(name, entry) < 0) {
                delete entry;
                return nullptr;
            }
        }
        lastName.Assign(static_cast<int>(length), name);
        if (!lastName.IsValid()) {
            lastEntry = nullptr;
            return nullptr;
        }
        lastEntry = entry;
    }
    int index = entry->records.Add(NZynFieldRecord{});
    return index < 0 ? nullptr : &entry->records[index];
}

void NZynFieldBlock::Rewind() {
    CloseChild();
    if (!source.binary) {
        ascii.Rewind();
        return;
    }
    for (int i = 0; i < table.GetCount(); ++i) {
        NZynFieldEntry* entry = static_cast<NZynFieldEntry*>(table.GetAt(i));
        entry->readIndex = 0;
        for (int k = 0; k < entry->records.GetCount(); ++k) {
            entry->records[k].cursor = 0;
            entry->records[k].cursorOffset = 0;
        }
    }
    currentEntry = GetEntry(0);
}

NZynFieldBlock* NZynFieldBlock::OpenChild(int64_t position, int64_t childLimit) {
    CloseChild();
    child = new (std::nothrow) NZynFieldBlock(source, position, childLimit, this);
    return child;
}

void NZynFieldBlock::CloseChild() {
    delete child;
    child = nullptr;
}

NZynFieldBlock::Result NZynFieldBlock::Parse() {
    CloseChild();
    Clear();
    return source.binary ? ParseBinary() : ParseAscii();
}

bool NZynFieldBlock::LoadWindow(int64_t size) {
    if (size <= 0 || source.stream == nullptr || !source.stream->IsOpen()) {
        return false;
    }
    // One buffer, not zero-filled: the read overwrites it next. Whatever was read stays in memory, so a file
    // cut short by another process later changes nothing here.
    ReleaseWindow();
    window = nullptr;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(ownedWindow.Allocate(static_cast<size_t>(size)));
    if (bytes == nullptr) {
        return false;
    }
    // A stream that ends early (a cut file, the tail of an enciphered one) gives a shorter window; the
    // records are then checked against what is there. The block of a record of a list read record by record
    // comes from that list's bytes read ahead when it is small.
    int64_t got = 0;
    if (ReadsAhead(size) && ReadThrough(start, bytes, size)) {
        got = size;
    } else {
        got = readUpTo(source.stream, start, bytes, size);
    }
    window = bytes;
    windowBase = start;
    windowSize = got;
    return true;
}

bool NZynFieldBlock::ReadThrough(int64_t position, void* buffer, int64_t size) {
    if (!ReadsAhead(size) || source.stream == nullptr || !source.stream->IsOpen()) {
        return readAt(source.stream, position, buffer, size);
    }
    NZynFieldBlock& owner = *aheadOwner;
    if (position < owner.aheadBase || position + size > owner.aheadBase + owner.aheadSize) {
        int64_t want = std::max(size, std::min(owner.aheadCapacity, owner.limit - position));
        owner.aheadBase = position;
        owner.aheadSize =
            readUpTo(source.stream, position, reinterpret_cast<unsigned char*>(owner.ahead.Data()), want);
        if (size > owner.aheadSize) {
            return false;
        }
    }
    std::memcpy(buffer, owner.ahead.Data() + (position - owner.aheadBase), static_cast<size_t>(size));
    return true;
}

bool NZynFieldBlock::FindListEnd(int64_t& listEnd) {
    int64_t position = start;
    while (true) {
        unsigned char bytes[4];
        if (limit - position < HeaderSize || !ReadThrough(position, bytes, 4)) {
            return false;
        }
        int64_t endOffset = ZynFormat::Load32(bytes, source.byteSwapped);
        if (endOffset == 0) {
            listEnd = position;
            return true;
        }
        if (endOffset < position + HeaderSize || endOffset > limit - HeaderSize) {
            return false;
        }
        position = endOffset;
    }
}

NZynFieldBlock::Result NZynFieldBlock::ParseBinary() {
    if (window == nullptr && source.stream != nullptr) {
        // An image in memory is read where it lies: no copy, whatever its size.
        int64_t imageSize = 0;
        const unsigned char* image = source.stream->GetMemoryImage(imageSize);
        if (image != nullptr) {
            window = image;
            windowBase = 0;
            windowSize = imageSize;
        }
    }
    if (!WindowCovers(start, limit)) {
        int64_t size = limit - start;
        if (size > source.bufferLimit && (aheadOwner == nullptr || aheadOwner == this)) {
            aheadCapacity = std::min(ReadAheadBytes, size);
            aheadBase = aheadSize = 0;
            aheadOwner = ahead.Allocate(static_cast<size_t>(aheadCapacity)) != nullptr ? this : nullptr;
        }
        if (size > source.bufferLimit) {
            int64_t listEnd = 0;
            if (!FindListEnd(listEnd)) {
                return ParseCorrupted;
            }
            size = listEnd + HeaderSize - start;
        }
        // When the memory cannot be had, the records are read one by one instead.
        if (size <= source.bufferLimit) {
            if (aheadOwner == this) {
                ahead.Release();
                aheadOwner = parent != nullptr ? parent->aheadOwner : nullptr;
            }
            LoadWindow(size);
        }
    }
    if (window != nullptr && start >= windowBase && start <= windowBase + windowSize) {
        return ParseBinaryInMemory();
    }
    return ParseBinaryFromStream();
}

NZynFieldBlock::Result NZynFieldBlock::ParseBinaryInMemory() {
    const bool swapped = source.byteSwapped;
    const int64_t end = std::min(limit, windowBase + windowSize);
    int64_t position = start;
    char name[ZynFormat::MaxNameLength + 1];
    while (true) {
        if (end - position < HeaderSize) {
            return ParseCorrupted;
        }
        const unsigned char* header = window + (position - windowBase);
        RecordHeader head = decodeHeader(header, swapped);
        if (head.endOffset == 0) {
            listEnd = position + HeaderSize;
            return ParseDone;
        }
        int64_t valuesAt = position + HeaderSize + static_cast<int64_t>(head.nameLength);
        // The values lie inside the record, and the record leaves room for the list's next header.
        if (valuesAt + head.length > head.endOffset || head.endOffset > end - HeaderSize) {
            return ParseCorrupted;
        }
        const unsigned char* values = header + HeaderSize + head.nameLength;
        char uniform = 0;
        if (head.count != 0 &&
            (head.length == 0 || !checkValues(values, head.length, head.count, swapped, uniform))) {
            return ParseCorrupted;
        }
        std::memcpy(name, header + HeaderSize, head.nameLength);
        name[head.nameLength] = 0;
        NZynFieldRecord* record = AddRecord(name, head.nameLength);
        if (record == nullptr) {
            return ParseNoMemory;
        }
        placeRecord(*record, head, values, valuesAt, false);
        record->uniform = uniform;
        position = head.endOffset;
    }
}

NZynFieldBlock::Result NZynFieldBlock::ParseBinaryFromStream() {
    const bool swapped = source.byteSwapped;
    int64_t position = start;
    char name[ZynFormat::MaxNameLength + 1];
    while (true) {
        unsigned char header[HeaderSize];
        if (limit - position < HeaderSize || !ReadThrough(position, header, HeaderSize)) {
            return ParseCorrupted;
        }
        RecordHeader head = decodeHeader(header, swapped);
        if (head.endOffset == 0) {
            listEnd = position + HeaderSize;
            return ParseDone;
        }
        int64_t valuesAt = position + HeaderSize + static_cast<int64_t>(head.nameLength);
        if (valuesAt + head.length > head.endOffset || head.endOffset > limit - HeaderSize ||
            !ReadThrough(position + HeaderSize, name, static_cast<int64_t>(head.nameLength))) {
            return ParseCorrupted;
        }
        name[head.nameLength] = 0;
        unsigned char* values = nullptr;
        char uniform = 0;
        if (head.count != 0) {
            values = static_cast<unsigned char*>(std::malloc(head.length > 0 ? head.length : 1));
            if (values == nullptr) {
                return ParseNoMemory;
            }
            if (head.length == 0 || !ReadThrough(valuesAt, values, head.length) ||
                !checkValues(values, head.length, head.count, swapped, uniform)) {
                std::free(values);
                return ParseCorrupted;
            }
        }
        NZynFieldRecord* record = AddRecord(name, head.nameLength);
        if (record == nullptr) {
            std::free(values);
            return ParseNoMemory;
        }
        placeRecord(*record, head, values, valuesAt, true);
        record->uniform = uniform;
        position = head.endOffset;
    }
}

NZynFieldBlock::Result NZynFieldBlock::ParseAscii() {
    if (source.text == nullptr) {
        return ParseDone;
    }
    return ascii.Parse(*source.text, start) ? ParseDone : ParseNoMemory;
}

bool NZynFieldBlock::DescribeCut(const NZynFieldSource& source, int64_t start, int64_t dataEnd,
                                 std::string& path, int64_t* listEnd) {
    // Names and values in the path keep at most this many bytes.
    constexpr uint32_t DescribedBytes = 64;
    path.clear();
    if (listEnd != nullptr) {
        *listEnd = 0;
    }
    int64_t position = start;
    // Inside a record that the data ends in, whatever follows is cut short too.
    bool inside = false;
    bool describing = true;
    // Each step goes forward, into a record's block or to the record's end, so the walk ends.
    while (true) {
        unsigned char header[HeaderSize];
        if (dataEnd - position < HeaderSize || !readAt(source.stream, position, header, HeaderSize)) {
            return inside || dataEnd - position < HeaderSize;
        }
        RecordHeader head = decodeHeader(header, source.byteSwapped);
        if (head.endOffset == 0 && !inside && listEnd != nullptr) {
            *listEnd = position + HeaderSize;
        }
        if (head.endOffset == 0 || head.endOffset < position + HeaderSize) {
            return inside;
        }
        if (head.endOffset <= dataEnd) {
            position = head.endOffset;
            continue;
        }
        // The data ends inside this record: its name, its first value when that is a string, then what is
        // open inside its block.
        const int64_t valuesAt = position + HeaderSize + static_cast<int64_t>(head.nameLength);
        char name[ZynFormat::MaxNameLength + 1] = {};
        if (valuesAt > dataEnd ||
            !readAt(source.stream, position + HeaderSize, name, static_cast<int64_t>(head.nameLength))) {
            return true;
        }
        inside = true;
        // A path that memory refuses to build is left empty (its callers then name the whole list); the
        // walk goes on, so that the answer is the one it gives with memory.
        if (describing) {
            try {
                if (!path.empty()) {
                    path += " > ";
                }
                path += EscapedBytes(std::string_view(name, std::min<size_t>(head.nameLength, DescribedBytes)));
                unsigned char first[5];
                if (head.count > 0 && dataEnd - valuesAt >= 5 && readAt(source.stream, valuesAt, first, 5) &&
                    first[0] == ZynFormat::TypeString) {
                    const uint32_t length = ZynFormat::Load32(first + 1, source.byteSwapped);
                    const uint32_t shown = std::min(length, DescribedBytes);
                    std::string text(shown, '\0');
                    if (dataEnd - (valuesAt + 5) >= shown &&
                        readAt(source.stream, valuesAt + 5, text.data(), shown)) {
                        // A name with a class part ("Grid\0\1Model") shows as the reader gives it
                        // ("Model::Grid").
                        const size_t split = text.find(std::string_view("\0\1", 2));
                        if (split != std::string::npos) {
                            text = text.substr(split + 2) + "::" + text.substr(0, split);
                        }
                        path += " \"" + EscapedBytes(text) + (length > shown ? "...\"" : "\"");
                    }
                }
            } catch (const std::bad_alloc&) {
                NoteMemoryRefusal();
                path.clear();
                describing = false;
            }
        }
        const int64_t blockAt = valuesAt + static_cast<int64_t>(head.length);
        if (blockAt >= dataEnd || head.length > head.endOffset - valuesAt || blockAt >= head.endOffset) {
            return true;
        }
        position = blockAt;
    }
}

bool NZynFieldBlock::FindFirstBlock(const char* name, int64_t& endPosition) {
    return source.binary ? FindFirstBinaryBlock(name, endPosition) : FindFirstAsciiBlock(name);
}

bool NZynFieldBlock::FindFirstBinaryBlock(const char* name, int64_t& endPosition) {
    unsigned char header[HeaderSize];
    if (limit - start < HeaderSize || !readAt(source.stream, start, header, HeaderSize)) {
        return false;
    }
    int64_t endOffset = ZynFormat::Load32(header, source.byteSwapped);
    uint32_t length = ZynFormat::Load32(header + 8, source.byteSwapped);
    size_t nameLength = header[12];
    char recordName[ZynFormat::MaxNameLength + 1];
    if (endOffset == 0 || nameLength != std::strlen(name) ||
        !readAt(source.stream, start + HeaderSize, recordName, static_cast<int64_t>(nameLength)) ||
        std::memcmp(recordName, name, nameLength) != 0) {
        return false;
    }
    int64_t blockAt = start + HeaderSize + static_cast<int64_t>(nameLength) + length;
    if (blockAt >= endOffset || endOffset > limit) {
        return false;
    }
    int64_t outerLimit = limit;
    start = blockAt;
    limit = endOffset;
    endPosition = endOffset;
    if (outerLimit - endOffset >= HeaderSize && readAt(source.stream, endOffset, header, HeaderSize) &&
        ZynFormat::Load32(header, source.byteSwapped) == 0) {
        endPosition = endOffset + HeaderSize;
    }
    return true;
}

bool NZynFieldBlock::FindFirstAsciiBlock(const char* name) {
    if (source.text == nullptr) {
        return false;
    }
    // The first statement must be the name, exactly, with a block before the next name.
    NZynAsciiScanner scanner(*source.text, start);
    bool named = false;
    NZynTextBuffer decoded;
    while (true) {
        NZynAsciiToken token = scanner.Next();
        if (token.kind == NZynAsciiToken::Name) {
            if (named) {
                return false;
            }
            const char* text = token.text;
            size_t length = token.length;
            if (token.quoted) {
                if (!decoded.Append(token.text, token.length)) {
                    return false;
                }
                ZynFormat::DecodeAsciiQuotedText(token.text, token.length, decoded.Data(), length);
                text = decoded.Data();
            }
            if (length != std::strlen(name) || std::memcmp(text, name, length) != 0) {
                return false;
            }
            named = true;
        } else if (token.kind == NZynAsciiToken::Block) {
            if (!named) {
                return false;
            }
            start = token.at;
            return true;
        } else if (token.kind == NZynAsciiToken::End) {
            return false;
        }
    }
}

} // namespace zyn
