// NZynAsciiText: loading the text, matching its braces line by line as the block gathering counts them, and
// gathering one block's statements while stepping over its nested blocks.
#include "fileformat/asciitext.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "fileformat/zynfilestream.h"
#include "fileformat/zynformat.h"
#include "foundation/textscan.h"

namespace {

constexpr size_t FirstCapacity = 4096;
// The stream reads at most this many bytes in one call.
constexpr int64_t ReadPiece = 1 << 30;
// The deepest braces whose match is tabled: those of the deepest block entered and of the blocks it holds.
constexpr int64_t MaxTabledDepth = ZynFormat::MaxRecordLevels + 1;

// White space that leads a line before its first character (a carriage return included).
bool isBlank(char c) {
    return IsCSpace(c) && c != '\n';
}

// Grows a plain array of int64_t to hold at least count + 1 items.
bool growPositions(int64_t*& items, size_t count, size_t& capacity) {
    if (count < capacity) {
        return true;
    }
    size_t grown = capacity == 0 ? 256 : capacity * 2;
    void* area = std::realloc(items, grown * sizeof(int64_t));
    if (area == nullptr) {
        return false;
    }
    items = static_cast<int64_t*>(area);
    capacity = grown;
    return true;
}

} // namespace

NZynTextBuffer::~NZynTextBuffer() {
    std::free(data);
}

bool NZynTextBuffer::Append(const char* bytes, size_t count) {
    if (count >= capacity - length || data == nullptr) {
        size_t needed = length + count + 1;
        if (needed <= length) {
            return false;
        }
        size_t grown = capacity == 0 ? FirstCapacity : capacity;
        while (grown < needed) {
            if (grown > SIZE_MAX / 2) {
                grown = needed;
                break;
            }
            grown *= 2;
        }
        void* area = std::realloc(data, grown);
        if (area == nullptr) {
            return false;
        }
        data = static_cast<char*>(area);
        capacity = grown;
    }
    if (count > 0) {
        std::memcpy(data + length, bytes, count);
    }
    length += count;
    data[length] = 0;
    return true;
}

NZynAsciiText::~NZynAsciiText() {
    std::free(ownedData);
    std::free(opens);
    std::free(closes);
}

bool NZynAsciiText::Load(NZynFileStream* stream, int64_t from) {
    if (stream == nullptr || !stream->IsOpen()) {
        return false;
    }
    stream->Seek(NFile::SeekEnd, 0);
    int64_t end = stream->Tell();
    if (end < from || stream->SeekTo(from) != 0) {
        return false;
    }
    uint64_t total = static_cast<uint64_t>(end - from);
    if (total >= SIZE_MAX) {
        return false;
    }
    base = from;
    ownedData = static_cast<char*>(std::malloc(static_cast<size_t>(total) + 1));
    if (ownedData == nullptr) {
        return false;
    }
    data = ownedData;
    size = 0;
    while (size < total) {
        int piece = static_cast<int>(std::min<uint64_t>(total - size, ReadPiece));
        int got = stream->Read(ownedData + size, piece);
        if (got <= 0) {
            break;
        }
        size += static_cast<size_t>(got);
    }
    ownedData[size] = 0;
    stream->ClearError();
    return FindBraces();
}

bool NZynAsciiText::FindBraces() {
    size_t openCapacity = 0;
    size_t closeCapacity = 0;
    int64_t* stack = nullptr;
    size_t stackCount = 0;
    size_t stackCapacity = 0;
    // Braces nested deeper than any block the reader enters are only counted, so that a file of nothing but
    // opening braces costs no table.
    int64_t depth = 0;
    bool ok = true;
    size_t position = 0;
    while (ok && position < size) {
        const char* found = static_cast<const char*>(std::memchr(data + position, '\n', size - position));
        size_t lineEnd = found != nullptr ? static_cast<size_t>(found - data) : size;
        size_t i = position;
        while (i < lineEnd && isBlank(data[i])) {
            ++i;
        }
        if (i < lineEnd && data[i] != ';') {
            bool quoted = false;
            for (; i < lineEnd; ++i) {
                char c = data[i];
                if (c == '"') {
                    quoted = !quoted;
                } else if (!quoted && c == '{') {
                    if (++depth > MaxTabledDepth) {
                        continue;
                    }
                    if (!growPositions(opens, braceCount, openCapacity) ||
                        !growPositions(closes, braceCount, closeCapacity) ||
                        !growPositions(stack, stackCount, stackCapacity)) {
                        ok = false;
                        break;
                    }
                    opens[braceCount] = base + static_cast<int64_t>(i);
                    closes[braceCount] = -1;
                    stack[stackCount++] = static_cast<int64_t>(braceCount);
                    ++braceCount;
                } else if (!quoted && c == '}' && depth > 0) {
                    if (depth-- <= MaxTabledDepth) {
                        closes[stack[--stackCount]] = base + static_cast<int64_t>(i);
                    }
                }
            }
        }
        position = lineEnd + 1;
    }
    std::free(stack);
    return ok;
}

int64_t NZynAsciiText::FindClose(int64_t open) const {
    const int64_t* first = opens;
    const int64_t* last = opens + braceCount;
    const int64_t* found = std::lower_bound(first, last, open);
    if (found == last || *found != open) {
        return -2;
    }
    return closes[found - opens];
}

bool NZynAsciiText::GatherStatements(int64_t position, NZynTextBuffer& out,
                                     NBlockArray<NZynBlockMarker>& markers, bool& complete) const {
    complete = false;
    if (position < base || position > End()) {
        return true;
    }
    size_t p = static_cast<size_t>(position - base);
    // A block that begins inside a line (just after an opening brace) counts the quotes of that first line
    // from its own start, so the braces found there may differ from the whole-line count.
    // A block opened by a brace that the line scan counted starts outside quotes in both counts, so the
    // matching braces found there hold for it too; only other starts count the line anew (and pay for it).
    bool partialLine = p > 0 && data[p - 1] != '\n' && !(data[p - 1] == '{' && FindClose(position - 1) != -2);
    int depth = 0;
    char number[24];
    while (p < size) {
        const char* found = static_cast<const char*>(std::memchr(data + p, '\n', size - p));
        size_t lineEnd = found != nullptr ? static_cast<size_t>(found - data) : size;
        size_t next = found != nullptr ? lineEnd + 1 : size;
        size_t i = p;
        while (i < lineEnd && isBlank(data[i])) {
            ++i;
        }
        if (i == lineEnd || data[i] == ';') {
            p = next;
            partialLine = false;
            continue;
        }
        bool quoted = false;
        size_t segment = i;
        for (; i < lineEnd; ++i) {
            char c = data[i];
            if (c == '"') {
                quoted = !quoted;
                continue;
            }
            if (quoted || (c != '{' && c != '}')) {
                continue;
            }
            if (c == '}') {
                if (depth == 0) {
                    complete = true;
                    return out.Append(' ') && out.Append(data + segment, i - segment);
                }
                --depth;
                segment = i + 1;
                continue;
            }
            if (depth > 0) {
                ++depth;
                continue;
            }
            int64_t child = base + static_cast<int64_t>(i) + 1;
            char* numberEnd = std::to_chars(number, number + sizeof(number), child).ptr;
            if (!out.Append(' ') || !out.Append(data + segment, i - segment) || !out.Append(' ') ||
                !out.Append(number, static_cast<size_t>(numberEnd - number)) ||
                markers.Add(NZynBlockMarker{out.Length(), child}) < 0 || !out.Append('@')) {
                return false;
            }
            int64_t close = partialLine ? -2 : FindClose(base + static_cast<int64_t>(i));
            if (close == -1) {
                // The nested block runs to the end of the text, and so does this one.
                return true;
            }
            if (close == -2) {
                depth = 1;
                segment = i + 1;
                continue;
            }
            // Step over the nested block: go on just after its closing brace, on that brace's line.
            size_t closeAt = static_cast<size_t>(close - base);
            if (closeAt >= lineEnd) {
                found = static_cast<const char*>(std::memchr(data + closeAt, '\n', size - closeAt));
                lineEnd = found != nullptr ? static_cast<size_t>(found - data) : size;
                next = found != nullptr ? lineEnd + 1 : size;
            }
            i = closeAt;
            segment = closeAt + 1;
            quoted = false;
        }
        if (depth == 0 && (!out.Append(' ') || !out.Append(data + segment, next - segment))) {
            return false;
        }
        p = next;
        partialLine = false;
    }
    return true;
}
