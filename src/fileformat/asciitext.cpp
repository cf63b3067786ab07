// NZynAsciiText: loading the text and matching its braces line by line; NZynAsciiScanner: the tokens of a
// block read from the text where they lie; NZynAsciiFields: one block's records, names and lazy values.
#include "fileformat/asciitext.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>

#include "fileformat/zynfilestream.h"
#include "fileformat/zynformat.h"
#include "foundation/memoryrefusal.h"
#include "foundation/textscan.h"

namespace zyn {

namespace {

constexpr size_t FirstCapacity = 4096;
// The stream reads at most this many bytes in one call.
constexpr int64_t ReadPiece = 1 << 30;
// The deepest braces whose match is tabled: those of the deepest block entered and of the blocks it holds.
constexpr int64_t MaxTabledDepth = ZynFormat::MaxRecordLevels + 1;

// White space that leads a line before its first character (a carriage return included).
bool isLeadBlank(char c) {
    return IsCSpace(c) && c != '\n';
}

// The position after the leading blanks, comment lines and empty lines from q (the start of a line).
uint32_t skipLineLead(const char* data, uint32_t q, uint32_t size) {
    while (q < size) {
        char d = data[q];
        if (isLeadBlank(d) || d == '\n') {
            ++q;
        } else if (d == ';') {
            const char* found = static_cast<const char*>(std::memchr(data + q, '\n', size - q));
            q = found != nullptr ? static_cast<uint32_t>(found - data) : size;
        } else {
            break;
        }
    }
    return q;
}

// Characters that end or interrupt a token: white space, the terminators, quotes and braces.
struct TokenTable {
    bool special[256];
    bool stopper[256];
    bool plainOrComma[256];
    constexpr TokenTable() : special(), stopper(), plainOrComma() {
        for (int c = 0; c < 256; ++c) {
            char x = static_cast<char>(c);
            // White space as IsCSpace counts it.
            bool space = x == ' ' || x == '\t' || x == '\n' || x == '\v' || x == '\f' || x == '\r';
            special[c] = space || x == '@' || x == ':' || x == ',' || x == '"' || x == '{' || x == '}';
            // A name with blanks runs to a colon met before any of these.
            plainOrComma[c] = !special[c] || x == ',';
            stopper[c] = x == '\n' || x == '\r' || x == '"' || x == ',' || x == '@' || x == ':' || x == '{' ||
                         x == '}';
        }
    }
};
constexpr TokenTable Table;

inline bool isSpecial(char c) {
    return Table.special[static_cast<unsigned char>(c)];
}

// Grows a plain array to hold at least count + 1 items.
template <typename T> bool grow(T*& items, size_t count, size_t& capacity) {
    if (count < capacity) {
        return true;
    }
    size_t grown = capacity == 0 ? 64 : capacity * 2;
    if (grown > SIZE_MAX / sizeof(T)) {
        return false;
    }
    void* area = std::realloc(items, grown * sizeof(T));
    if (area == nullptr) {
        NoteMemoryRefusal();
        return false;
    }
    items = static_cast<T*>(area);
    capacity = grown;
    return true;
}

inline unsigned char foldCase(unsigned char c) {
    return static_cast<unsigned>(c - 'A') < 26u ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

uint32_t hashName(const char* name, size_t length) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < length; ++i) {
        hash = (hash ^ foldCase(static_cast<unsigned char>(name[i]))) * 16777619u;
    }
    return hash;
}

// Names compared as the field table compares them: ASCII letters folded to lower case.
int compareNames(const char* a, size_t aLength, const char* b, size_t bLength) {
    size_t n = std::min(aLength, bLength);
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = foldCase(static_cast<unsigned char>(a[i]));
        unsigned char y = foldCase(static_cast<unsigned char>(b[i]));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return aLength == bLength ? 0 : (aLength < bLength ? -1 : 1);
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
            NoteMemoryRefusal();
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
    std::free(opens);
    std::free(closes);
}

bool NZynAsciiText::Load(NZynFileStream* stream, int64_t from) {
    if (stream == nullptr || !stream->IsOpen()) {
        return false;
    }
    stream->Seek(NFile::SeekEnd, 0);
    int64_t end = stream->Tell();
    if (end < from || stream->SeekTo(from) != NFile::CallDone) {
        return false;
    }
    uint64_t total = static_cast<uint64_t>(end - from);
    // Offsets into the text are 32-bit, one value kept free.
    if (total >= UINT32_MAX) {
        return false;
    }
    base = from;
    data = buffer.Allocate(static_cast<size_t>(total) + 1);
    if (data == nullptr) {
        NoteMemoryRefusal();
        return false;
    }
    size = 0;
    while (size < total) {
        int piece = static_cast<int>(std::min<uint64_t>(total - size, ReadPiece));
        int got = stream->Read(data + size, piece);
        if (got <= 0) {
            break;
        }
        size += static_cast<size_t>(got);
    }
    data[size] = 0;
    stream->ClearError();
    return FindBraces();
}

bool NZynAsciiText::FindBraces() {
    size_t openCapacity = 0;
    size_t closeCapacity = 0;
    uint32_t* stack = nullptr;
    size_t stackCount = 0;
    size_t stackCapacity = 0;
    // Braces nested deeper than any block the reader enters are only counted, so that a file of nothing but
    // opening braces costs no table.
    int64_t depth = 0;
    bool ok = true;
    // Only the lines that hold a brace are looked at: braces are found with memchr, and a brace's line is
    // checked once for a comment mark and counted for quotes up to the brace.
    auto find = [this](char c, size_t from) {
        const void* found = from < size ? std::memchr(data + from, c, size - from) : nullptr;
        return found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - data) : size;
    };
    size_t nextOpen = find('{', 0);
    size_t nextClose = find('}', 0);
    size_t lineEnd = 0;
    size_t counted = 0;
    bool lineKnown = false;
    bool comment = false;
    bool quoted = false;
    while (ok) {
        size_t i = std::min(nextOpen, nextClose);
        if (i >= size) {
            break;
        }
        if (i == nextOpen) {
            nextOpen = find('{', i + 1);
        } else {
            nextClose = find('}', i + 1);
        }
        if (!lineKnown || i >= lineEnd) {
            const void* before = memrchr(data, '\n', i);
            size_t lineStart =
                before != nullptr ? static_cast<size_t>(static_cast<const char*>(before) - data) + 1 : 0;
            lineEnd = find('\n', i);
            size_t j = lineStart;
            while (j < lineEnd && isLeadBlank(data[j])) {
                ++j;
            }
            comment = j < lineEnd && data[j] == ';';
            quoted = false;
            counted = lineStart;
            lineKnown = true;
        }
        if (comment) {
            continue;
        }
        for (; counted < i; ++counted) {
            if (data[counted] == '"') {
                quoted = !quoted;
            }
        }
        counted = i + 1;
        if (quoted) {
            continue;
        }
        if (data[i] == '{') {
            if (++depth > MaxTabledDepth) {
                continue;
            }
            if (!grow(opens, braceCount, openCapacity) || !grow(closes, braceCount, closeCapacity) ||
                !grow(stack, stackCount, stackCapacity)) {
                ok = false;
                break;
            }
            opens[braceCount] = static_cast<uint32_t>(i);
            closes[braceCount] = UINT32_MAX;
            stack[stackCount++] = static_cast<uint32_t>(braceCount);
            ++braceCount;
        } else if (depth > 0) {
            if (depth-- <= MaxTabledDepth) {
                closes[stack[--stackCount]] = static_cast<uint32_t>(i);
            }
        }
    }
    std::free(stack);
    openAtEnd = depth;
    return ok;
}

namespace {

// Names and values in a description of where a text ends keep at most this many bytes.
constexpr size_t DescribedTokenBytes = 64;

// A name or value token as text (quoted ones decoded), cut to DescribedTokenBytes.
std::string tokenText(const NZynAsciiToken& token) {
    std::string text(token.text, token.length);
    if (token.quoted) {
        size_t length = 0;
        ZynFormat::DecodeAsciiQuotedText(token.text, token.length, text.data(), length);
        text.resize(length);
    }
    if (text.size() > DescribedTokenBytes) {
        text.resize(DescribedTokenBytes);
        text += "...";
    }
    return text;
}

// A record as a description names it: its name, and its first value when that value is quoted.
struct DescribedRecord {
    std::string name;
    std::string value;
};

// No token stands at this stream position: a walk given it as its stop goes to the end of its block.
constexpr int64_t NoStop = -1;

// The last record among the statements of the block whose text begins at start, up to the nested block that
// opens at stop. With blockEndsRecord, a nested block before it (one that was closed) ends the record it
// belongs to, which was then read whole.
DescribedRecord LastRecord(const NZynAsciiText& text, int64_t start, int64_t stop, bool blockEndsRecord) {
    DescribedRecord record;
    bool valueSeen = false;
    NZynAsciiScanner scanner(text, start);
    for (NZynAsciiToken token = scanner.Next(); token.kind != NZynAsciiToken::End; token = scanner.Next()) {
        if (token.kind == NZynAsciiToken::Name) {
            record.name = tokenText(token);
            record.value.clear();
            valueSeen = false;
        } else if (token.kind == NZynAsciiToken::Value) {
            if (!valueSeen && token.quoted) {
                record.value = tokenText(token);
            }
            valueSeen = true;
        } else if (token.at == stop) {
            break;
        } else if (blockEndsRecord) {
            record.name.clear();
            record.value.clear();
        }
    }
    return record;
}

} // namespace

std::string NZynAsciiText::DescribeOpenEnd() const {
    std::string path;
    auto append = [&path](const std::string& name, const std::string& value) {
        if (name.empty() && value.empty()) {
            return;
        }
        if (!path.empty()) {
            path += " > ";
        }
        path += EscapedBytes(name);
        if (!value.empty()) {
            path += (name.empty() ? "\"" : " \"") + EscapedBytes(value) + "\"";
        }
    };
    // The open blocks are the tabled braces without a match, each inside the one before: the record of
    // each is found among the statements of the block around it.
    int64_t blockStart = base;
    for (size_t i = 0; i < braceCount; ++i) {
        if (closes[i] != UINT32_MAX) {
            continue;
        }
        const int64_t opened = base + static_cast<int64_t>(opens[i]) + 1;
        const DescribedRecord record = LastRecord(*this, blockStart, opened, true);
        append(record.name, record.value);
        blockStart = opened;
    }
    // The record the innermost block was reading when the text ended (none when its last record has a block
    // of its own, which was closed).
    append(LastRecord(*this, blockStart, NoStop, true).name, std::string());
    return path;
}

std::string NZynAsciiText::DescribeLastRecord() const {
    const DescribedRecord record = LastRecord(*this, base, NoStop, false);
    return record.value.empty() ? EscapedBytes(record.name)
                                 : EscapedBytes(record.name) + " \"" + EscapedBytes(record.value) + "\"";
}

std::string NZynAsciiText::DescribeCutEnd() const {
    // The fallbacks of a text that memory refuses fit a string's inline buffer: returning them allocates
    // nothing, and the answer still tells a cut text from a whole one.
    if (openAtEnd > 0) {
        try {
            std::string open = DescribeOpenEnd();
            return open.empty() ? "a block" : open;
        } catch (const std::bad_alloc&) {
            NoteMemoryRefusal();
            return "a block";
        }
    }
    // The last line, when no line end follows it: whole only when a closing brace outside quotes ends it
    // (a file may lack the line end after its last brace).
    const void* before = memrchr(data, '\n', size);
    size_t lineStart =
        before != nullptr ? static_cast<size_t>(static_cast<const char*>(before) - data) + 1 : 0;
    size_t lineEnd = size;
    while (lineEnd > lineStart && isLeadBlank(data[lineEnd - 1])) {
        --lineEnd;
    }
    if (lineEnd > lineStart) {
        const bool quoted = std::count(data + lineStart, data + lineEnd, '"') % 2 != 0;
        if (quoted || data[lineEnd - 1] != '}') {
            while (isLeadBlank(data[lineStart])) {
                ++lineStart;
            }
            try {
                std::string line(data + lineStart, data + lineEnd);
                if (line.size() > DescribedTokenBytes) {
                    line.resize(DescribedTokenBytes);
                    line += "...";
                }
                return std::string(quoted ? "a string of the line \"" : "the line \"") + EscapedBytes(line) +
                       "\"";
            } catch (const std::bad_alloc&) {
                NoteMemoryRefusal();
                return "the last line";
            }
        }
    }
    return std::string();
}

int64_t NZynAsciiText::FindClose(uint32_t open) const {
    const uint32_t* first = opens;
    const uint32_t* last = opens + braceCount;
    const uint32_t* found = std::lower_bound(first, last, open);
    if (found == last || *found != open) {
        return NotTabled;
    }
    uint32_t close = closes[found - opens];
    return close == UINT32_MAX ? NoClose : static_cast<int64_t>(close);
}

NZynAsciiScanner::NZynAsciiScanner(const NZynAsciiText& source, int64_t start)
    : text(&source), data(source.Data()), size(source.Size()) {
    if (start < source.Base() || start > source.End() || data == nullptr) {
        return;
    }
    p = static_cast<uint32_t>(start - source.Base());
    ended = false;
    lineStart = true;
    // A block that begins inside a line (just after an opening brace) counts the quotes of that first line
    // from its own start, so the braces found there may differ from the whole-line count. A block opened by a
    // brace that the line scan counted starts outside quotes in both counts, so the matching braces found
    // there hold for it too; only other starts count the line anew.
    partialLine = p > 0 && data[p - 1] != '\n' &&
                  !(data[p - 1] == '{' && source.FindClose(p - 1) != NZynAsciiText::NotTabled);
}

NZynAsciiScanner NZynAsciiScanner::AtName(const NZynAsciiText& source, uint32_t offset, bool partial) {
    NZynAsciiScanner scanner;
    scanner.text = &source;
    scanner.data = source.Data();
    scanner.size = source.Size();
    scanner.p = offset;
    scanner.lineStart = false;
    scanner.partialLine = partial;
    scanner.ended = scanner.data == nullptr || offset > scanner.size;
    return scanner;
}

void NZynAsciiScanner::SkipNestedBlock(uint32_t open) {
    int64_t close = partialLine ? NZynAsciiText::NotTabled : text->FindClose(open);
    if (close == NZynAsciiText::NoClose) {
        // The nested block runs to the end of the text, and so does this one.
        p = size;
        return;
    }
    if (close >= 0) {
        // Go on just after its closing brace, on that brace's line.
        p = static_cast<uint32_t>(close) + 1;
        return;
    }
    // No tabled match: count the braces, line by line as the table does.
    int64_t depth = 1;
    uint32_t i = open + 1;
    bool quoted = false;
    bool atLineStart = false;
    while (i < size) {
        if (atLineStart) {
            while (i < size && isLeadBlank(data[i])) {
                ++i;
            }
            if (i < size && data[i] == ';') {
                const char* found = static_cast<const char*>(std::memchr(data + i, '\n', size - i));
                i = found != nullptr ? static_cast<uint32_t>(found - data) : size;
                continue;
            }
            atLineStart = false;
            quoted = false;
            continue;
        }
        char c = data[i];
        if (c == '\n') {
            atLineStart = true;
            partialLine = false;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '{') {
            ++depth;
        } else if (!quoted && c == '}' && --depth == 0) {
            p = i + 1;
            return;
        }
        ++i;
    }
    p = size;
}

bool NZynAsciiScanner::SkipSeparators() {
    while (p < size) {
        char c = data[p];
        if (lineStart) {
            if (isLeadBlank(c)) {
                ++p;
                continue;
            }
            if (c == ';') {
                const char* found = static_cast<const char*>(std::memchr(data + p, '\n', size - p));
                p = found != nullptr ? static_cast<uint32_t>(found - data) : size;
                continue;
            }
            if (c == '\n') {
                ++p;
                partialLine = false;
                continue;
            }
            lineStart = false;
        }
        if (c == '\n') {
            ++p;
            lineStart = true;
            partialLine = false;
            continue;
        }
        if (IsCSpace(c)) {
            ++p;
            continue;
        }
        break;
    }
    if (p >= size || data[p] == '}') {
        ended = true;
        return false;
    }
    return true;
}

bool NZynAsciiScanner::NextNumber(double& value) {
    if (ended || !SkipSeparators()) {
        return false;
    }
    char c = data[p];
    if (!((c >= '0' && c <= '9') || c == '-')) {
        return false;
    }
    std::from_chars_result result = std::from_chars(data + p, data + size, value);
    if (result.ec != std::errc()) {
        return false;
    }
    uint32_t at = static_cast<uint32_t>(result.ptr - data);
    // Only a number that is the whole token: anything else is left to the token reading.
    if (at < size) {
        char next = data[at];
        if (next != ',' && next != '\n' && next != '}') {
            return false;
        }
        if (next == ',') {
            ++at;
        }
    }
    p = at;
    return true;
}

size_t NZynAsciiScanner::ReadNumbers(double* out, size_t count) {
    if (ended || (lineStart && !SkipSeparators())) {
        return 0;
    }
    size_t n = 0;
    uint32_t q = p;
    while (n < count) {
        if (q >= size) {
            break;
        }
        char c = data[q];
        if (!((c >= '0' && c <= '9') || c == '-')) {
            p = q;
            if (!SkipSeparators()) {
                return n;
            }
            q = p;
            c = data[q];
            if (!((c >= '0' && c <= '9') || c == '-')) {
                break;
            }
        }
        std::from_chars_result result = std::from_chars(data + q, data + size, out[n]);
        if (result.ec != std::errc()) {
            break;
        }
        uint32_t at = static_cast<uint32_t>(result.ptr - data);
        // Only a number that is the whole token: anything else is left to the token reading.
        if (at < size) {
            char next = data[at];
            if (next == ',') {
                ++at;
            } else if (next != '\n' && next != '}') {
                break;
            }
        }
        q = at;
        ++n;
    }
    p = q;
    return n;
}

NZynAsciiToken NZynAsciiScanner::NextNonValue(uint64_t& values) {
    while (!ended) {
        if (lineStart || !SkipSeparators()) {
            NZynAsciiToken token = Next();
            if (token.kind != NZynAsciiToken::Value) {
                return token;
            }
            ++values;
            continue;
        }
        // Runs of plain values separated by commas and line ends are counted here; any other character is
        // left to the token reading, from the start of the token it lies in.
        uint32_t q = p;
        uint32_t tokenStart = q;
        bool inToken = false;
        while (q < size) {
            unsigned char c = static_cast<unsigned char>(data[q]);
            if (!Table.special[c]) {
                if (!inToken) {
                    inToken = true;
                    tokenStart = q;
                    ++values;
                }
                ++q;
                continue;
            }
            if (c == ',') {
                inToken = false;
                ++q;
                continue;
            }
            if (c != '\n') {
                break;
            }
            inToken = false;
            ++q;
            partialLine = false;
            // A new line: its leading blanks, comment lines and empty lines.
            q = skipLineLead(data, q, size);
        }
        if (inToken) {
            --values;
            q = tokenStart;
        }
        p = q;
        lineStart = false;
        NZynAsciiToken token = Next();
        if (token.kind != NZynAsciiToken::Value) {
            return token;
        }
        ++values;
    }
    return NZynAsciiToken();
}

NZynAsciiToken NZynAsciiScanner::NextName() {
    while (!ended) {
        if (lineStart || !SkipSeparators()) {
            NZynAsciiToken token = Next();
            if (token.kind != NZynAsciiToken::Value) {
                return token;
            }
            continue;
        }
        // Plain characters and commas are passed over in one tight loop; at any other character the token
        // it ends (or begins) is read by Next, from the token's start.
        uint32_t q = p;
        while (true) {
            while (q < size && Table.plainOrComma[static_cast<unsigned char>(data[q])]) {
                ++q;
            }
            if (q >= size || data[q] != '\n') {
                break;
            }
            ++q;
            partialLine = false;
            q = skipLineLead(data, q, size);
        }
        uint32_t tokenStart = q;
        while (tokenStart > p && !Table.special[static_cast<unsigned char>(data[tokenStart - 1])]) {
            --tokenStart;
        }
        p = tokenStart;
        lineStart = false;
        NZynAsciiToken token = Next();
        if (token.kind != NZynAsciiToken::Value) {
            return token;
        }
    }
    return NZynAsciiToken();
}

NZynAsciiToken NZynAsciiScanner::Next() {
    NZynAsciiToken token;
    while (!ended) {
        // Separators, empty lines and comment lines.
        if (!SkipSeparators()) {
            break;
        }
        if (data[p] == '{') {
            uint32_t open = p;
            SkipNestedBlock(open);
            token.kind = NZynAsciiToken::Block;
            token.at = text->Base() + open + 1;
            return token;
        }
        const uint32_t tokenStart = p;
        uint32_t tokenEnd = size;
        char terminator = ' ';
        bool quoted = false;
        uint32_t quotedAt = 0;
        size_t quotedLength = 0;
        while (p < size) {
            while (p < size && !isSpecial(data[p])) {
                ++p;
            }
            if (p >= size) {
                break;
            }
            char c = data[p];
            if (c == '@' || c == ':' || c == ',') {
                terminator = c;
                tokenEnd = p++;
                break;
            }
            if (c == '"') {
                // A quoted string runs to its closing quote or to the end of the line.
                uint32_t from = p + 1;
                const char* found = static_cast<const char*>(std::memchr(data + from, '\n', size - from));
                size_t available = (found != nullptr ? static_cast<size_t>(found - data) : size) - from;
                size_t decoded = 0;
                bool closed = false;
                size_t used =
                    ZynFormat::DecodeAsciiQuotedText(data + from, available, nullptr, decoded, &closed);
                quoted = true;
                quotedAt = from;
                quotedLength = closed ? used - 1 : used;
                p = from + static_cast<uint32_t>(used);
                continue;
            }
            if (c == '\n' || c == '{' || c == '}') {
                tokenEnd = p;
                break;
            }
            if (c == '\r') {
                tokenEnd = p++;
                break;
            }
            // A blank. Unquoted text followed by a colon later on the same statement is a name with blanks.
            if (!quoted) {
                if (stopper < p) {
                    stopper = p;
                    while (stopper < size && !Table.stopper[static_cast<unsigned char>(data[stopper])]) {
                        ++stopper;
                    }
                }
                if (stopper < size && data[stopper] == ':') {
                    terminator = ':';
                    tokenEnd = stopper;
                    p = stopper + 1;
                    break;
                }
            }
            tokenEnd = p++;
            break;
        }
        if (tokenEnd > size) {
            tokenEnd = size;
        }
        bool bare = !quoted && tokenEnd == tokenStart && terminator != ' ';
        if (bare || terminator == '@' || (!quoted && tokenEnd == tokenStart && terminator != ':')) {
            continue;
        }
        token.kind = terminator == ':' ? NZynAsciiToken::Name : NZynAsciiToken::Value;
        token.quoted = quoted;
        token.text = quoted ? data + quotedAt : data + tokenStart;
        token.length = quoted ? quotedLength : tokenEnd - tokenStart;
        token.at = tokenStart;
        return token;
    }
    token.kind = NZynAsciiToken::End;
    return token;
}

NZynAsciiFields::~NZynAsciiFields() {
    Clear();
}

void NZynAsciiFields::Clear() {
    std::free(records);
    std::free(entries);
    std::free(slots);
    std::free(sorted);
    records = nullptr;
    entries = nullptr;
    slots = nullptr;
    sorted = nullptr;
    recordCount = recordCapacity = entryCount = entryCapacity = slotCount = 0;
    interleaved = false;
    current = -1;
    cursor = Cursor_();
}

const char* NZynAsciiFields::TokenName(const NZynAsciiToken& token, NZynTextBuffer& scratch,
                                       size_t& length) const {
    if (!token.quoted) {
        length = token.length;
        return token.text;
    }
    // The decoded string is never longer than its encoding.
    scratch.Clear();
    if (!scratch.Append(token.text, token.length)) {
        length = 0;
        return "";
    }
    ZynFormat::DecodeAsciiQuotedText(token.text, token.length, scratch.Data(), length);
    return scratch.Data();
}

const char* NZynAsciiFields::NameOf(uint32_t entry, NZynTextBuffer& scratch, size_t& length) const {
    uint32_t value = records[entries[entry].first];
    if (value == 0) {
        length = 0;
        return "";
    }
    const char* name = text->Data() + (value - 1);
    if ((entries[entry].nameInfo & QuotedName) == 0) {
        length = entries[entry].nameInfo;
        return name;
    }
    NZynAsciiToken token = NZynAsciiScanner::AtName(*text, value - 1, false).Next();
    return TokenName(token, scratch, length);
}

int64_t NZynAsciiFields::Lookup(const char* name, size_t length, uint32_t hash) {
    size_t mask = slotCount - 1;
    // In a table of up to 2^24 slots the top byte of a slot holds the top byte of its name's hash, so that
    // most other names are passed over without looking at their text.
    const bool tagged = slotCount <= TaggedSlots;
    const uint32_t tag = hash & ~EntryMask;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        uint32_t slot = slots[i];
        if (slot == 0) {
            return -1 - static_cast<int64_t>(i);
        }
        if (tagged && (slot & ~EntryMask) != tag) {
            continue;
        }
        uint32_t entry = (tagged ? slot & EntryMask : slot) - 1;
        size_t otherLength = 0;
        const char* other = NameOf(entry, scratchB, otherLength);
        if (compareNames(name, length, other, otherLength) == 0) {
            return entry;
        }
    }
}

uint32_t NZynAsciiFields::SlotValue(uint32_t entry, uint32_t hash) const {
    return slotCount <= TaggedSlots ? (hash & ~EntryMask) | (entry + 1) : entry + 1;
}

bool NZynAsciiFields::GrowHash() {
    size_t grownCount = slotCount == 0 ? 64 : slotCount * 2;
    uint32_t* grown = static_cast<uint32_t*>(std::calloc(grownCount, sizeof(uint32_t)));
    if (grown == nullptr) {
        NoteMemoryRefusal();
        return false;
    }
    std::free(slots);
    slots = grown;
    slotCount = grownCount;
    for (uint32_t e = 0; e < entryCount; ++e) {
        size_t length = 0;
        const char* name = NameOf(e, scratchA, length);
        uint32_t hash = hashName(name, length);
        int64_t found = Lookup(name, length, hash);
        slots[-1 - found] = SlotValue(e, hash);
    }
    return true;
}

bool NZynAsciiFields::AddRecord(uint32_t recordValue, const char* name, size_t length, bool quoted,
                                size_t rawLength) {
    if (recordCount >= UINT32_MAX - 1 || !grow(records, recordCount, recordCapacity)) {
        return false;
    }
    if (slotCount == 0 && !GrowHash()) {
        return false;
    }
    uint32_t hash = hashName(name, length);
    int64_t found = Lookup(name, length, hash);
    uint32_t e = 0;
    if (found >= 0) {
        e = static_cast<uint32_t>(found);
        if (entries[e].readIndex != recordCount - 1) {
            interleaved = true;
        }
    } else {
        if (!grow(entries, entryCount, entryCapacity)) {
            return false;
        }
        e = static_cast<uint32_t>(entryCount++);
        uint32_t info =
            quoted ? QuotedName : static_cast<uint32_t>(std::min<size_t>(rawLength, QuotedName - 1));
        entries[e] = Entry{static_cast<uint32_t>(recordCount), 0, 0, info};
        slots[-1 - found] = SlotValue(e, hash);
    }
    records[recordCount] = recordValue;
    entries[e].count++;
    // While parsing, the read index holds the name's last record.
    entries[e].readIndex = static_cast<uint32_t>(recordCount);
    ++recordCount;
    if (found < 0 && entryCount * 4 > slotCount * 3 && !GrowHash()) {
        return false;
    }
    return true;
}

bool NZynAsciiFields::GroupRecords() {
    uint32_t* grouped =
        static_cast<uint32_t*>(std::malloc(std::max<size_t>(recordCount, 1) * sizeof(uint32_t)));
    if (grouped == nullptr) {
        NoteMemoryRefusal();
        return false;
    }
    uint32_t sum = 0;
    for (size_t e = 0; e < entryCount; ++e) {
        entries[e].readIndex = sum;
        sum += entries[e].count;
    }
    for (size_t r = 0; r < recordCount; ++r) {
        uint32_t value = records[r];
        size_t length = 0;
        const char* name = "";
        if (value != 0) {
            NZynAsciiToken token = NZynAsciiScanner::AtName(*text, value - 1, false).Next();
            name = TokenName(token, scratchA, length);
        }
        int64_t e = Lookup(name, length, hashName(name, length));
        if (e < 0) {
            std::free(grouped);
            return false;
        }
        grouped[entries[e].readIndex++] = value;
    }
    for (size_t e = 0; e < entryCount; ++e) {
        entries[e].first = entries[e].readIndex - entries[e].count;
    }
    std::free(records);
    records = grouped;
    recordCapacity = recordCount;
    return true;
}

bool NZynAsciiFields::Parse(const NZynAsciiText& source, int64_t blockStart) {
    Clear();
    text = &source;
    start = blockStart;
    NZynAsciiScanner scanner(source, blockStart);
    partialStart = scanner.PartialLine();
    partialEnd = 0;
    if (partialStart) {
        uint32_t from = scanner.Position();
        const char* found =
            static_cast<const char*>(std::memchr(source.Data() + from, '\n', source.Size() - from));
        partialEnd = found != nullptr ? static_cast<uint32_t>(found - source.Data()) : source.Size();
    }
    while (true) {
        // Before the first name the values are counted, after it only names matter.
        uint64_t values = 0;
        NZynAsciiToken token = recordCount == 0 ? scanner.NextNonValue(values) : scanner.NextName();
        if (values > 0 && recordCount == 0 && !AddRecord(0, "", 0, false, 0)) {
            // Values before the first name belong to a record with the empty name.
            return false;
        }
        if (token.kind == NZynAsciiToken::End) {
            break;
        }
        if (token.kind == NZynAsciiToken::Name) {
            size_t length = 0;
            const char* name = TokenName(token, scratchA, length);
            if (!AddRecord(static_cast<uint32_t>(token.at) + 1, name, length, token.quoted, token.length)) {
                return false;
            }
        } else if (recordCount == 0) {
            // Values before the first name belong to a record with the empty name.
            if (!AddRecord(0, "", 0, false, 0)) {
                return false;
            }
        }
    }
    if (interleaved && !GroupRecords()) {
        return false;
    }
    for (size_t e = 0; e < entryCount; ++e) {
        entries[e].readIndex = 0;
    }
    return true;
}

bool NZynAsciiFields::Sort() {
    if (sorted != nullptr || entryCount == 0) {
        return true;
    }
    sorted = static_cast<uint32_t*>(std::malloc(entryCount * sizeof(uint32_t)));
    if (sorted == nullptr) {
        NoteMemoryRefusal();
        return false;
    }
    for (uint32_t e = 0; e < entryCount; ++e) {
        sorted[e] = e;
    }
    std::sort(sorted, sorted + entryCount, [this](uint32_t a, uint32_t b) {
        size_t aLength = 0;
        size_t bLength = 0;
        const char* aName = NameOf(a, scratchA, aLength);
        const char* bName = NameOf(b, scratchB, bLength);
        return compareNames(aName, aLength, bName, bLength) < 0;
    });
    return true;
}

int NZynAsciiFields::EntryAt(int index) {
    if (index < 0 || static_cast<size_t>(index) >= entryCount || !Sort()) {
        return -1;
    }
    return static_cast<int>(sorted[index]);
}

const char* NZynAsciiFields::GetName(int index) {
    int e = EntryAt(index);
    if (e < 0) {
        return nullptr;
    }
    size_t length = 0;
    const char* name = NameOf(static_cast<uint32_t>(e), scratchA, length);
    nameOut.Clear();
    if (!nameOut.Append(name, length)) {
        return nullptr;
    }
    return nameOut.Data();
}

int NZynAsciiFields::Find(const char* name, int* index) {
    if (index != nullptr) {
        *index = -1;
    }
    if (slotCount == 0) {
        return -1;
    }
    if (name == nullptr) {
        name = "";
    }
    size_t length = std::strlen(name);
    int64_t found = Lookup(name, length, hashName(name, length));
    if (found < 0) {
        return -1;
    }
    if (index != nullptr && Sort()) {
        uint32_t* at =
            std::lower_bound(sorted, sorted + entryCount, name, [this, length](uint32_t e, const char* key) {
                size_t eLength = 0;
                const char* eName = NameOf(e, scratchA, eLength);
                return compareNames(eName, eLength, key, length) < 0;
            });
        *index = static_cast<int>(at - sorted);
    }
    return static_cast<int>(found);
}

NZynAsciiScanner NZynAsciiFields::RecordScanner(uint32_t recordValue) const {
    if (recordValue == 0) {
        return NZynAsciiScanner(*text, start);
    }
    uint32_t offset = recordValue - 1;
    NZynAsciiScanner scanner = NZynAsciiScanner::AtName(*text, offset, partialStart && offset < partialEnd);
    scanner.Next();
    return scanner;
}

bool NZynAsciiFields::Begin(int entry, int instance) {
    if (entry < 0 || static_cast<size_t>(entry) >= entryCount || instance < 0 ||
        static_cast<uint32_t>(instance) >= entries[entry].count) {
        return false;
    }
    current = entry;
    entries[entry].readIndex = static_cast<uint32_t>(instance);
    uint32_t record = entries[entry].first + static_cast<uint32_t>(instance);
    if (cursor.entry == entry && cursor.record == record) {
        // The same record again: its values from the first, its count and block as measured before.
        cursor.index = 0;
        cursor.done = false;
        cursor.scanner = cursor.start;
    } else {
        Aim(entry, record);
    }
    return true;
}

void NZynAsciiFields::Aim(int entry, uint32_t record) {
    cursor = Cursor_();
    cursor.entry = entry;
    cursor.record = record;
    cursor.start = RecordScanner(records[record]);
    cursor.scanner = cursor.start;
}

void NZynAsciiFields::End() {
    if (current >= 0 && entries[current].readIndex < entries[current].count) {
        ++entries[current].readIndex;
    }
}

void NZynAsciiFields::Rewind() {
    for (size_t e = 0; e < entryCount; ++e) {
        entries[e].readIndex = 0;
    }
    cursor = Cursor_();
    // The first name of the table's order, found without sorting. A name is compared where it lies in the
    // text; only a decoded one is kept, in scratchB, while it is the first so far. Without memory for that
    // copy no field is current: the block reads as empty, and the refusal is noted.
    current = -1;
    const char* best = nullptr;
    size_t bestLength = 0;
    for (size_t e = 0; e < entryCount; ++e) {
        size_t length = 0;
        const char* name = NameOf(static_cast<uint32_t>(e), scratchA, length);
        if (current >= 0 && compareNames(name, length, best, bestLength) >= 0) {
            continue;
        }
        if (name == scratchA.Data()) {
            scratchB.Clear();
            if (!scratchB.Append(name, length)) {
                current = -1;
                return;
            }
            name = scratchB.Data();
        }
        current = static_cast<int>(e);
        best = name;
        bestLength = length;
    }
}

bool NZynAsciiFields::Select() {
    if (current < 0 || entries[current].readIndex >= entries[current].count) {
        return false;
    }
    uint32_t record = entries[current].first + entries[current].readIndex;
    if (cursor.entry != current || cursor.record != record) {
        Aim(current, record);
    }
    return true;
}

bool NZynAsciiFields::HasRecord() const {
    return current >= 0 && entries[current].readIndex < entries[current].count;
}

void NZynAsciiFields::Measure() {
    if (cursor.count >= 0) {
        return;
    }
    NZynAsciiScanner scanner = cursor.start;
    uint64_t count = 0;
    int64_t child = 0;
    while (true) {
        NZynAsciiToken token = scanner.NextNonValue(count);
        if (token.kind == NZynAsciiToken::Block) {
            child = token.at;
        } else {
            break;
        }
    }
    cursor.count = static_cast<int64_t>(std::min<uint64_t>(count, INT32_MAX));
    cursor.child = child;
}

uint32_t NZynAsciiFields::ValueCount() {
    if (!Select()) {
        return 0;
    }
    Measure();
    return static_cast<uint32_t>(cursor.count);
}

uint32_t NZynAsciiFields::Cursor() {
    return Select() ? cursor.index : 0;
}

int64_t NZynAsciiFields::ChildPosition() {
    if (!Select()) {
        return 0;
    }
    Measure();
    return cursor.child;
}

bool NZynAsciiFields::NextValue(NZynAsciiToken& token) {
    if (!Select() || cursor.done || (cursor.count >= 0 && cursor.index >= cursor.count)) {
        return false;
    }
    while (true) {
        token = cursor.scanner.Next();
        if (token.kind == NZynAsciiToken::Value) {
            ++cursor.index;
            return true;
        }
        if (token.kind != NZynAsciiToken::Block) {
            cursor.done = true;
            return false;
        }
    }
}

int NZynAsciiFields::NextNumber(double& value) {
    if (!Select() || cursor.done || (cursor.count >= 0 && cursor.index >= cursor.count)) {
        return -1;
    }
    if (!cursor.scanner.NextNumber(value)) {
        return 0;
    }
    ++cursor.index;
    return 1;
}

size_t NZynAsciiFields::ReadNumbers(double* out, size_t count) {
    if (!Select() || cursor.done) {
        return 0;
    }
    if (cursor.count >= 0) {
        count = std::min<size_t>(count, cursor.index < cursor.count ? cursor.count - cursor.index : 0);
    }
    size_t n = cursor.scanner.ReadNumbers(out, count);
    cursor.index += static_cast<uint32_t>(n);
    return n;
}

}  // namespace zyn
