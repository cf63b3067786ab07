// NString: buffer sizing, appends, searches, tokens, derived copies and the number text forms.
#include "foundation/nstring.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace zyn {

// The address of this byte and of the next one is the state: text pointing here means empty, text
// pointing at invalidMarker means invalid. Both hold a zero, so reading either state as a C string
// gives an empty text.
char NString::sharedEmpty = 0;
char NString::invalidMarker = 0;
thread_local char NString::scratch = 0;

namespace {

constexpr int64_t MaxLength = std::numeric_limits<int32_t>::max();
// FindAndReplace builds its result in a work area of this many bytes, terminator included.
constexpr int64_t ReplaceWorkSize = 4096;
// Any double in fixed notation with six decimals fits (at most 317 bytes).
constexpr int NumberBufferSize = 400;

// Character classes of the C runtime's default locale: ASCII only, whatever the process locale.
bool isSpaceByte(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
// Bytes from 0x80 up pass unchanged, so multi-byte UTF-8 sequences survive a change of case.
char upperByte(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
char lowerByte(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Returns the byte count and writes no terminator; callers hand the count on to assignBytes,
// appendBytes or concat.
int formatInt(char* buffer, int value) {
    return static_cast<int>(std::to_chars(buffer, buffer + NumberBufferSize, value).ptr - buffer);
}

// "%f": fixed notation, six decimals, '.' as decimal point.
int formatDouble(char* buffer, double value) {
    std::to_chars_result result =
        std::to_chars(buffer, buffer + NumberBufferSize, value, std::chars_format::fixed, 6);
    // A failed conversion counts as zero bytes: an assignment then gives an empty string and an
    // append changes nothing. 1.5 gives the eight bytes 1.500000.
    return result.ec == std::errc() ? static_cast<int>(result.ptr - buffer) : 0;
}

// The null pointer takes the constructor branch that calls makeInvalid; a plain NString() would be
// a valid empty string instead.
NString invalidString() {
    return NString(static_cast<const char*>(nullptr));
}

// A new string of left followed by count bytes; invalid when left is invalid or the total is too long.
NString concat(const NString& left, const char* bytes, int64_t count) {
    if (!left.IsValid() || bytes == nullptr) {
        return invalidString();
    }
    // Summed in 64 bits, so two long texts cannot wrap round before the limit is tested and the
    // total is narrowed to int.
    int64_t total = left.GetLen() + count;
    if (total > MaxLength) {
        return invalidString();
    }
    NString result;
    if (result.AllocBuffer(static_cast<int>(total))) {
        std::memcpy(result.Buffer(), left.Buffer(), static_cast<size_t>(left.GetLen()));
        std::memcpy(result.Buffer() + left.GetLen(), bytes, static_cast<size_t>(count));
    }
    // If AllocBuffer failed, result is already invalid and goes back that way.
    return result;
}

// A table with one flag per byte value, so testing a byte costs one lookup however many delimiters
// there are. A null list leaves the set empty.
struct DelimiterSet {
    explicit DelimiterSet(const char* delimiters) {
        if (delimiters != nullptr) {
            for (const unsigned char* p = reinterpret_cast<const unsigned char*>(delimiters); *p != 0; ++p) {
                member[*p] = true;
            }
        }
    }
    // The cast matters where char is signed: a byte from 0x80 up would otherwise give a negative
    // index.
    bool contains(char c) const { return member[static_cast<unsigned char>(c)]; }
    bool member[256] = {};
};

} // namespace

NString::NString() {
    setShared();
}

NString::NString(const NString& other) {
    // text has no initial value, and assignBytes and makeInvalid both ask ownsHeap about it, so
    // each constructor sets the shared state first; otherwise a garbage pointer could be freed.
    setShared();
    if (other.IsValid()) {
        assignBytes(other.text, other.length);
    } else {
        makeInvalid();
    }
}

NString::NString(NString&& other) noexcept {
    setShared();
    *this = std::move(other);
}

NString::NString(const char* source) {
    setShared();
    if (source != nullptr) {
        assignBytes(source, static_cast<int64_t>(std::strlen(source)));
    } else {
        makeInvalid();
    }
}

NString::NString(const char* bytes, int count) {
    setShared();
    if (bytes != nullptr) {
        // The count is taken as given, embedded zero bytes included; a negative one ends as
        // invalid in allocKeep.
        assignBytes(bytes, count);
    } else {
        makeInvalid();
    }
}

NString::NString(char fill, int count) {
    setShared();
    if (AllocBuffer(count)) {
        std::memset(text, static_cast<unsigned char>(fill), static_cast<size_t>(count));
    }
}

NString::NString(int value) {
    setShared();
    *this = value;
}

NString::NString(float value) {
    setShared();
    *this = value;
}

NString::NString(double value) {
    setShared();
    *this = value;
}

NString::~NString() {
    if (ownsHeap()) {
        std::free(text);
    }
}

NString& NString::operator=(const NString& other) {
    if (other.IsValid()) {
        assignBytes(other.text, other.length);
    } else {
        makeInvalid();
    }
    return *this;
}

NString& NString::operator=(NString&& other) noexcept {
    // Without this test a self-move would free the block and then keep the pointer to it.
    if (this == &other) {
        return *this;
    }
    if (ownsHeap()) {
        std::free(text);
    }
    // An inline text has to be copied, terminator included, because its pointer leads into the
    // other object. A heap block or one of the two marker addresses is taken over as a pointer,
    // which also carries the invalid state across.
    if (other.text == other.inlineBuffer) {
        std::memcpy(inlineBuffer, other.inlineBuffer, static_cast<size_t>(other.length) + 1);
        text = inlineBuffer;
    } else {
        text = other.text;
    }
    length = other.length;
    capacity = other.capacity;
    reserved = other.reserved;
    // The source gives up the block here, otherwise both destructors would free it. It ends valid
    // and empty, even if it was invalid.
    other.setShared();
    return *this;
}

NString& NString::operator=(const char* source) {
    if (source != nullptr) {
        assignBytes(source, static_cast<int64_t>(std::strlen(source)));
    } else {
        makeInvalid();
    }
    return *this;
}

NString& NString::operator=(char c) {
    assignBytes(&c, 1);
    return *this;
}

NString& NString::operator=(int value) {
    char buffer[NumberBufferSize];
    assignBytes(buffer, formatInt(buffer, value));
    return *this;
}

NString& NString::operator=(float value) {
    return *this = static_cast<double>(value);
}

NString& NString::operator=(double value) {
    char buffer[NumberBufferSize];
    assignBytes(buffer, formatDouble(buffer, value));
    return *this;
}

NString& NString::Assign(int count, const char* source) {
    if (source == nullptr || count < 0) {
        makeInvalid();
    } else {
        // strnlen looks at no more than count bytes, so the source needs no terminator within
        // them.
        assignBytes(source, static_cast<int64_t>(strnlen(source, static_cast<size_t>(count))));
    }
    return *this;
}

bool NString::AllocBuffer(int n) {
    char* detached = nullptr;
    bool ok = allocKeep(n, detached);
    std::free(detached);
    // allocKeep leaves the terminator of a new buffer unwritten. On failure text points at the
    // shared invalidMarker, which must not be written to.
    if (ok) {
        text[n] = 0;
    }
    return ok;
}

bool NString::allocKeep(int n, char*& detached) {
    detached = ownsHeap() ? text : nullptr;
    // Clears length, capacity and reserved, so the failure paths below need to change text alone.
    setShared();
    if (n == 0) {
        // A zero size uses the object's own buffer, not sharedEmpty, because callers write a
        // terminator through text and must not write to the shared byte.
        text = inlineBuffer;
        inlineBuffer[0] = 0;
        return true;
    }
    if (n < 0) {
        text = &invalidMarker;
        return false;
    }
    // 62 bytes still go inline, while 63 take a heap block of 64 bytes with the terminator. Every
    // heap text is therefore at least 63 bytes long, which appendBytes relies on.
    if (n + 1 < InlineSize) {
        text = inlineBuffer;
    } else {
        char* block = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
        if (block == nullptr) {
            text = &invalidMarker;
            return false;
        }
        text = block;
        // reserved describes heap blocks alone; it stays 0 for inline, empty and invalid strings.
        reserved = n;
    }
    length = n;
    capacity = n;
    return true;
}

void NString::makeInvalid() {
    if (ownsHeap()) {
        std::free(text);
    }
    text = &invalidMarker;
    length = 0;
    capacity = 0;
    reserved = 0;
}

void NString::setShared() {
    text = &sharedEmpty;
    length = 0;
    capacity = 0;
    reserved = 0;
}

// Ownership is read from the address alone: whatever is neither a marker nor the inline buffer
// gets freed. Text must therefore never point at borrowed memory.
bool NString::ownsHeap() const {
    return text != &sharedEmpty && text != &invalidMarker && text != inlineBuffer;
}

// The source may lie inside this string's own text: it is copied before the old block is freed, and the
// terminator is written only after the copy.
void NString::assignBytes(const char* bytes, int64_t count) {
    // Tested before the cast to int below, which would cut a larger count down to a wrong one.
    if (count > MaxLength) {
        makeInvalid();
        return;
    }
    char* detached = nullptr;
    if (allocKeep(static_cast<int>(count), detached)) {
        if (count > 0) {
            // memmove, because the source may overlap the destination when both lie in the inline
            // buffer, as when a string is assigned its own tail.
            std::memmove(text, bytes, static_cast<size_t>(count));
        }
        text[count] = 0;
    }
    std::free(detached);
}

// Appends count bytes that may come from this string's own text. The logical capacity stays equal to
// the length; the heap block itself grows by half again whenever it is full.
void NString::appendBytes(const char* bytes, int64_t count) {
    // An invalid string stays invalid whatever is appended; assigning or emptying it is what makes
    // it valid again.
    if (!IsValid() || count <= 0) {
        return;
    }
    int64_t newLength = length + count;
    if (newLength > MaxLength) {
        makeInvalid();
        return;
    }
    // Since heap texts have at least 63 bytes, a result this short means the present text is
    // inline or empty, so no block is lost by pointing text at the inline buffer.
    if (newLength + 1 < InlineSize) {
        text = inlineBuffer;
        std::memmove(text + length, bytes, static_cast<size_t>(count));
    } else if (ownsHeap() && newLength <= reserved) {
        std::memmove(text + length, bytes, static_cast<size_t>(count));
    } else {
        // With reserved 100 and a full block, appending one byte needs 101 and grows to 150, a
        // block of 151 bytes. Coming from the inline buffer reserved is 0, so the first block has
        // the exact size.
        int64_t grown = std::min<int64_t>(MaxLength, std::max<int64_t>(newLength, int64_t{reserved} * 3 / 2));
        // realloc may move the text and leave bytes dangling, so a source inside it is remembered
        // as an offset and found again in the new block.
        bool fromSelf = bytes >= text && bytes <= text + length;
        size_t offset = fromSelf ? static_cast<size_t>(bytes - text) : 0;
        char* block = nullptr;
        if (ownsHeap()) {
            block = static_cast<char*>(std::realloc(text, static_cast<size_t>(grown) + 1));
        } else {
            block = static_cast<char*>(std::malloc(static_cast<size_t>(grown) + 1));
            if (block != nullptr) {
                std::memcpy(block, text, static_cast<size_t>(length));
            }
        }
        if (block == nullptr) {
            // A failed realloc leaves the old block alive with text still pointing at it, so
            // makeInvalid can free it.
            makeInvalid();
            return;
        }
        const char* source = fromSelf ? block + offset : bytes;
        text = block;
        reserved = static_cast<int32_t>(grown);
        std::memmove(text + length, source, static_cast<size_t>(count));
    }
    length = static_cast<int32_t>(newLength);
    capacity = length;
    text[length] = 0;
}

NString& NString::Empty() {
    if (ownsHeap()) {
        std::free(text);
    }
    // Also turns an invalid string into a valid empty one.
    setShared();
    return *this;
}

char& NString::operator[](int index) {
    // The unsigned cast turns a negative index into a huge one, so one comparison covers both
    // ends. The terminator's index counts as out of range too.
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(length)) {
        // Cleared on each use, because an earlier caller may have written through the reference.
        scratch = 0;
        return scratch;
    }
    return text[index];
}

char NString::GetAt(int index) const {
    return static_cast<unsigned>(index) >= static_cast<unsigned>(length) ? 0 : text[index];
}

NString& NString::Append(const NString& other) {
    if (other.IsValid()) {
        // A string may be appended to itself: length is passed by value and appendBytes copes with
        // a source in its own text.
        appendBytes(other.text, other.length);
    } else {
        makeInvalid();
    }
    return *this;
}

NString& NString::Append(const char* source) {
    if (source != nullptr) {
        appendBytes(source, static_cast<int64_t>(std::strlen(source)));
    } else {
        makeInvalid();
    }
    return *this;
}

NString& NString::Append(const char* source, int count) {
    // A count of zero or less invalidates the whole string and drops its text, while an empty
    // source with a positive count changes nothing.
    if (source == nullptr || count <= 0) {
        makeInvalid();
    } else {
        appendBytes(source, static_cast<int64_t>(strnlen(source, static_cast<size_t>(count))));
    }
    return *this;
}

NString& NString::Append(char c) {
    appendBytes(&c, 1);
    return *this;
}

NString& NString::Append(int value) {
    char buffer[NumberBufferSize];
    appendBytes(buffer, formatInt(buffer, value));
    return *this;
}

NString& NString::Append(float value) {
    return Append(static_cast<double>(value));
}

NString& NString::Append(double value) {
    char buffer[NumberBufferSize];
    appendBytes(buffer, formatDouble(buffer, value));
    return *this;
}

int NString::Find(char c, int start) const {
    // A start that is negative or past the end becomes the end, where just the terminator is left
    // to match. The search also stops at the first embedded zero byte, as do the other searches
    // that use C library calls.
    if (static_cast<unsigned>(start) > static_cast<unsigned>(length)) {
        start = length;
    }
    const char* hit = std::strchr(text + start, c);
    return hit != nullptr ? static_cast<int>(hit - text) : -1;
}

int NString::ReverseFind(char c) const {
    const char* hit = std::strrchr(text, c);
    return hit != nullptr ? static_cast<int>(hit - text) : -1;
}

int NString::FindOneOf(const char* set, int start) const {
    if (set == nullptr) {
        return -1;
    }
    if (static_cast<unsigned>(start) > static_cast<unsigned>(length)) {
        start = length;
    }
    const char* hit = std::strpbrk(text + start, set);
    return hit != nullptr ? static_cast<int>(hit - text) : -1;
}

int NString::Find(const char* find, int start) const {
    // A null find answers 0, not -1. An empty one matches at start itself.
    if (find == nullptr) {
        return 0;
    }
    if (static_cast<unsigned>(start) > static_cast<unsigned>(length)) {
        start = length;
    }
    const char* hit = std::strstr(text + start, find);
    return hit != nullptr ? static_cast<int>(hit - text) : -1;
}

bool NString::FindAndReplace(const char* find, const char* replacement, int start) {
    if (!IsValid() || find == nullptr || replacement == nullptr) {
        return false;
    }
    int position = Find(find, start);
    // Find works on the whole text, so a match may lie beyond the work area; it is refused even if
    // the replacement would shorten the text.
    if (position < 0 || position >= ReplaceWorkSize) {
        return false;
    }
    size_t findLength = std::strlen(find);
    size_t replacementLength = std::strlen(replacement);
    // An empty find has length 0, so the replacement is inserted: abc with start 1 and replacement
    // X becomes aXbc.
    const char* after = text + position + findLength;
    size_t afterLength = std::strlen(after);
    if (static_cast<uint64_t>(position) + replacementLength + afterLength > ReplaceWorkSize - 1) {
        return false;
    }
    // Built in a separate string, so find and replacement may point into this one, and a refused
    // allocation leaves the text as it was.
    NString result;
    if (!result.AllocBuffer(static_cast<int>(position + replacementLength + afterLength))) {
        return false;
    }
    std::memcpy(result.text, text, static_cast<size_t>(position));
    std::memcpy(result.text + position, replacement, replacementLength);
    std::memcpy(result.text + position + replacementLength, after, afterLength);
    *this = std::move(result);
    return true;
}

int NString::GetTokenCount(const char* delimiters) const {
    DelimiterSet set(delimiters);
    int count = 0;
    bool inToken = false;
    for (int i = 0; i < length; ++i) {
        // Runs of delimiters count as one separator, and those at the ends yield no empty tokens:
        // a,,b split at commas has two. The loop covers the whole length, so an embedded zero
        // counts as part of a token.
        bool isDelimiter = text[i] != 0 && set.contains(text[i]);
        if (!isDelimiter && !inToken) {
            ++count;
        }
        inToken = !isDelimiter;
    }
    return count;
}

NString NString::GetToken(int index, const char* delimiters) const {
    if (index < 0 || index >= GetTokenCount(delimiters)) {
        // An index out of range gives a valid empty string, unlike the invalid one below.
        return NString();
    }
    DelimiterSet set(delimiters);
    const char* p = text;
    for (int found = 0;; ++found) {
        while (*p != 0 && set.contains(*p)) {
            ++p;
        }
        if (*p == 0) {
            // Reached when the text holds an embedded zero: GetTokenCount looks past it, but this
            // scan ends there and may run out before finding the token.
            return invalidString();
        }
        const char* begin = p;
        while (*p != 0 && !set.contains(*p)) {
            ++p;
        }
        if (found == index) {
            return NString(begin, static_cast<int>(p - begin));
        }
    }
}

int NString::Compare(const char* other) const {
    // Null compares as an empty text, and so does an invalid string, which therefore equals an
    // empty one. The sign is reduced to -1, 0 or 1; the comparison operators all rest on this.
    int result = std::strcmp(text, other != nullptr ? other : "");
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

int NString::CompareNoCase(const char* other) const {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(other != nullptr ? other : "");
    for (;; ++a, ++b) {
        // Folding to upper case affects the order, not just equality: a sorts before the
        // underscore here (0x41 against 0x5F) but after it in Compare (0x61). Comparing unsigned
        // puts bytes from 0x80 up behind ASCII.
        unsigned char ca = static_cast<unsigned char>(upperByte(static_cast<char>(*a)));
        unsigned char cb = static_cast<unsigned char>(upperByte(static_cast<char>(*b)));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        if (ca == 0) {
            return 0;
        }
    }
}

NString NString::Mid(int start, int count) const {
    // A start equal to the length is allowed and gives a valid empty string.
    if (!IsValid() || count < 0 || static_cast<unsigned>(start) > static_cast<unsigned>(length)) {
        return invalidString();
    }
    // Added in 64 bits so that a huge count cannot overflow. For hello, Mid(3, 10) is cut to 2
    // bytes and gives lo.
    if (static_cast<int64_t>(start) + count > length) {
        count = length - start;
    }
    return NString(text + start, count);
}

NString NString::Mid(int start) const {
    // The full length is more than enough; the two-argument form clips it to what follows start.
    return Mid(start, length);
}

NString NString::Left(int count) const {
    return Mid(0, count);
}

NString NString::Right(int count) const {
    // Mid handles both cases: a negative count gives an invalid string, one that covers the text
    // gives all of it.
    if (count < 0 || count >= length) {
        return Mid(0, count);
    }
    return Mid(length - count, count);
}

NString NString::Upper() const {
    // Copying an invalid string gives an invalid one of length 0, so the loop is skipped and the
    // state kept. Lower and Reverse work the same way.
    NString result(*this);
    for (int i = 0; i < result.length; ++i) {
        result.text[i] = upperByte(result.text[i]);
    }
    return result;
}

NString NString::Lower() const {
    NString result(*this);
    for (int i = 0; i < result.length; ++i) {
        result.text[i] = lowerByte(result.text[i]);
    }
    return result;
}

NString NString::Reverse() const {
    NString result(*this);
    for (int i = 0, j = result.length - 1; i < j; ++i, --j) {
        std::swap(result.text[i], result.text[j]);
    }
    return result;
}

NString NString::Trim(int mode) const {
    if (!IsValid()) {
        return invalidString();
    }
    int begin = 0;
    int end = length;
    // The two mode tests overlap, so a mode other than 0 and 1 passes both. An all-blank text
    // shrinks to a valid empty string, as begin and end never cross.
    if (mode != 0) {
        while (begin < end && isSpaceByte(text[begin])) {
            ++begin;
        }
    }
    if (mode != 1) {
        while (end > begin && isSpaceByte(text[end - 1])) {
            --end;
        }
    }
    return NString(text + begin, end - begin);
}

NString NString::Pad(int mode, int width, char fill) const {
    NString cut = Left(width);
    int missing = width - cut.length;
    // A negative width has made cut invalid, and it is returned so. A text already as wide as
    // asked comes back merely cut.
    if (!cut.IsValid() || missing <= 0 || mode < 0 || mode > 2) {
        return cut;
    }
    // In mode 2 the odd byte goes behind: abc padded to 8 lacks 5, so 2 go in front and 3 behind.
    int front = mode == 0 ? 0 : (mode == 1 ? missing : missing / 2);
    NString result;
    if (result.AllocBuffer(width)) {
        std::memset(result.text, static_cast<unsigned char>(fill), static_cast<size_t>(width));
        std::memcpy(result.text + front, cut.text, static_cast<size_t>(cut.length));
    }
    return result;
}

NString NString::ToLFLineEnds() const {
    if (!IsValid()) {
        // Both line-end conversions turn an invalid string into a valid empty one, unlike Mid or
        // Trim, which keep it invalid.
        return NString();
    }
    // Counting first gives the exact size. The copy loop must use the same pair test, or it would
    // write more or fewer bytes than were allocated.
    int pairs = 0;
    for (int i = 0; i + 1 < length; ++i) {
        if (text[i] == '\r' && text[i + 1] == '\n') {
            ++pairs;
        }
    }
    NString result;
    if (result.AllocBuffer(length - pairs)) {
        char* out = result.text;
        for (int i = 0; i < length; ++i) {
            // Drops a carriage return just when a newline follows; a lone one, also at the very
            // end, is kept.
            if (!(text[i] == '\r' && i + 1 < length && text[i + 1] == '\n')) {
                *out++ = text[i];
            }
        }
    }
    return result;
}

NString NString::ToCRLFLineEnds() const {
    if (!IsValid()) {
        return NString();
    }
    int64_t bare = 0;
    for (int i = 0; i < length; ++i) {
        // A newline already preceded by a carriage return is left alone, so converting twice
        // changes nothing more. With one bare newline and one full pair, five bytes become six.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            ++bare;
        }
    }
    NString result;
    // The result can be almost twice as long as the text, so the limit is tested in 64 bits before
    // narrowing.
    if (length + bare > MaxLength) {
        result.makeInvalid();
    } else if (result.AllocBuffer(static_cast<int>(length + bare))) {
        char* out = result.text;
        for (int i = 0; i < length; ++i) {
            if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
                *out++ = '\r';
            }
            *out++ = text[i];
        }
    }
    return result;
}

NString operator+(const NString& left, const NString& right) {
    // Needed here because an invalid string's Buffer() is not null: concat would take it for an
    // empty text and return a valid result.
    if (!right.IsValid()) {
        return invalidString();
    }
    return concat(left, right.Buffer(), right.GetLen());
}

NString operator+(const NString& left, const char* right) {
    // A null right is passed on for concat to answer with an invalid string; the zero merely keeps
    // strlen away from it.
    return concat(left, right, right != nullptr ? static_cast<int64_t>(std::strlen(right)) : 0);
}

NString operator+(const NString& left, char right) {
    return concat(left, &right, 1);
}

NString operator+(const NString& left, int right) {
    char buffer[NumberBufferSize];
    return concat(left, buffer, formatInt(buffer, right));
}

NString operator+(const NString& left, float right) {
    return left + static_cast<double>(right);
}

NString operator+(const NString& left, double right) {
    char buffer[NumberBufferSize];
    return concat(left, buffer, formatDouble(buffer, right));
}

int ConvertUtf8ToSingleByte(const char* source, char* destination, int size, char replacement) {
    if (size <= 0 || destination == nullptr) {
        return 0;
    }
    int written = 0;
    if (source != nullptr) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(source);
        // One byte is held back for the terminator, so a source too long for the buffer is cut.
        while (*p != 0 && written < size - 1) {
            if (*p < 0xC0) {
                destination[written++] = static_cast<char>(*p++);
            } else {
                destination[written++] = replacement;
                ++p;
                // Skips the continuation bytes of the sequence just replaced; a terminator also
                // ends the skip, so a truncated sequence cannot run past the source. The bytes 63
                // C3 A9 become c and one replacement, and the function returns 2.
                while (*p >= 0x80 && *p <= 0xBF) {
                    ++p;
                }
            }
        }
    }
    // Also reached with a null source, which gives an empty text and 0.
    destination[written] = 0;
    return written;
}

}  // namespace zyn
