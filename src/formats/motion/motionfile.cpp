// NMotionFile: line reading with the growing buffer, the token readers, messages and formatted writing.
#include "formats/motion/motionfile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <strings.h>
#include <sys/stat.h>

#include "foundation/filereplacement.h"
#include "foundation/memoryrefusal.h"
#include "foundation/numbertext.h"
#include "foundation/shortdecimal.h"
#include "foundation/textscan.h"

namespace zyn {

namespace {

// Written text is handed to the file in blocks of about this size.
constexpr std::size_t OutputFlushSize = 64 * 1024;

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// True when the text begins with the word, letters compared without regard to case.
bool StartsWithNoCase(const char* text, const char* word) {
    for (; *word != '\0'; ++word, ++text) {
        if (*text == '\0' || Lower(*text) != Lower(*word)) {
            return false;
        }
    }
    return true;
}

// ScanReal, which copies a number too long for its buffer on the stack (one out of range, or hexadecimal) to
// the heap for strtod: a copy memory refuses answers no number, with the refusal noted, so that the read
// that wanted the number fails for memory.
const char* ScanRealOrNote(const char* first, const char* last, double& value) {
    try {
        return ScanReal(first, last, value);
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        value = 0.0;
        return first;
    }
}

void FillCharacterSet(bool* set, const char* characters) {
    std::fill(set, set + 256, false);
    for (const char* walk = characters; *walk != '\0'; ++walk) {
        set[static_cast<unsigned char>(*walk)] = true;
    }
}

} // namespace

NMotionFile::NMotionFile(const char* tag, const char* delimiters, const char* commentCharacters,
                         bool caseSensitiveInfinity, bool messagesOn)
    : messagesOn(messagesOn), caseSensitiveInfinity(caseSensitiveInfinity),
      delimiters(delimiters != nullptr ? delimiters : ""), separators(this->delimiters),
      commentCharacters(commentCharacters != nullptr ? commentCharacters : ""),
      tag(tag != nullptr ? tag : "") {
    FillCharacterSet(delimiterSet, this->delimiters);
    FillCharacterSet(separatorSet, separators);
    line = static_cast<char*>(std::malloc(InitialBufferSize));
    if (line != nullptr) {
        bufferSize = InitialBufferSize;
        line[0] = '\0';
    }
    position = line;
}

NMotionFile::~NMotionFile() {
    Close();
    std::free(line);
    bufferSize = 0;
}

bool NMotionFile::Open(const char* path, const char* mode) {
    Close();
    lineNumber = 0;
    if (line == nullptr || path == nullptr || mode == nullptr) {
        endFlag = true;
        return false;
    }
    // A file read must be a regular one (a FIFO or a device is refused without waiting on it); a file written
    // is a new one that replaces the path's file at Close.
    file = replacement.OpenPathStream(path, mode);
    if (file == nullptr) {
        endFlag = true;
        return false;
    }
    struct stat status;
    fileSize = fstat(fileno(file), &status) == 0 ? static_cast<long long>(status.st_size) : 0;
    endFlag = false;
    writeOk = true;
    // Only a readable stream has a first line; reading a write-only stream would mark it failed.
    if (std::strchr(mode, 'r') != nullptr || std::strchr(mode, '+') != nullptr) {
        Rewind();
    }
    return true;
}

bool NMotionFile::OpenMemory(const void* data, std::size_t size) {
    Close();
    lineNumber = 0;
    static char emptyText[1] = {'\n'};
    if (line == nullptr || (data == nullptr && size != 0)) {
        endFlag = true;
        return false;
    }
    // An empty text reads as one line end, which is no significant line either.
    void* bytes = size != 0 ? const_cast<void*>(data) : emptyText;
    file = fmemopen(bytes, size != 0 ? size : 1, "r");
    if (file == nullptr) {
        endFlag = true;
        return false;
    }
    fileSize = static_cast<long long>(size);
    // Lines are copied straight from the bytes, as fgets copies them through the stream.
    memoryText = static_cast<const char*>(bytes);
    memorySize = size != 0 ? size : 1;
    memoryAt = 0;
    endFlag = false;
    writeOk = true;
    Rewind();
    return true;
}

void NMotionFile::Discard() {
    output.clear();
    replacement.DiscardStream(file);
    Close();
}

bool NMotionFile::Close() {
    bool closed = true;
    if (file != nullptr) {
        FlushOutput();
        closed = replacement.CloseStream(file, writeOk && std::ferror(file) == 0);
    }
    memoryText = nullptr;
    memorySize = 0;
    memoryAt = 0;
    fileSize = 0;
    output.clear();
    lineNumber = 0;
    endFlag = true;
    EmptyLine();
    return closed;
}

void NMotionFile::EmptyLine() {
    if (line != nullptr) {
        line[0] = '\0';
    }
    lineLength = 0;
    position = line;
}

bool NMotionFile::Rewind() {
    if (file == nullptr || std::fseek(file, 0, SEEK_SET) != 0) {
        return false;
    }
    memoryAt = 0;
    lineNumber = 0;
    lineTooLong = false;
    lineRefused = false;
    heldLine = false;
    NextLine();
    return true;
}

bool NMotionFile::NoteIfEmpty() {
    if (file == nullptr || HasLine() || lineTooLong) {
        return false;
    }
    // The file is empty whether or not memory grants the words that say so.
    try {
        readFailure = std::string("The ") + tag + " file is empty.";
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
    }
    return true;
}

const char* NMotionFile::PlaceEnd(char* where, std::size_t size) const {
    if (file == nullptr || lineTooLong) {
        return nullptr;
    }
    const char* place = nullptr;
    if (!HasLine()) {
        place = endFlag && heldLine ? "after line " : nullptr;
    } else {
        place = lineEnded || GetRemainingBytes() > 0 ? nullptr : "in line ";
    }
    if (place == nullptr) {
        return nullptr;
    }
    std::snprintf(where, size, "%s%d", place, lineNumber);
    return where;
}

std::string NMotionFile::DescribeEnd() const {
    char where[PlaceTextSize];
    const char* place = PlaceEnd(where, sizeof(where));
    if (place == nullptr) {
        return std::string();
    }
    try {
        return std::string(place);
    } catch (const std::bad_alloc&) {
        // Nothing to tell it by: the caller learns of the shortage from the count of refusals.
        NoteMemoryRefusal();
        return std::string();
    }
}

bool NMotionFile::NoteCut(const std::string& inside) {
    if (!readFailure.empty()) {
        return false;
    }
    char where[PlaceTextSize];
    const char* place = PlaceEnd(where, sizeof(where));
    if (place == nullptr) {
        return false;
    }
    // The file is cut whether or not memory grants the words that say so.
    try {
        readFailure = std::string("The ") + tag + " file ends " + place +
                      (inside.empty() ? "" : ", inside " + inside) + "; the file is cut.";
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        readFailure.clear();
    }
    return true;
}

const std::string& NMotionFile::ReadFailureOrCut() {
    NoteCut();
    return readFailure;
}

long long NMotionFile::GetRemainingBytes() const {
    if (file == nullptr) {
        return 0;
    }
    const long long at =
        memoryText != nullptr ? static_cast<long long>(memoryAt) : static_cast<long long>(std::ftell(file));
    return at >= 0 && at < fileSize ? fileSize - at : 0;
}

int NMotionFile::GetRoomForLines(int lineBytes) const {
    // The last line may lack its line end.
    const long long room = GetRemainingBytes() / std::max(lineBytes, 1) + 1;
    return static_cast<int>(std::min<long long>(room, INT_MAX));
}

char* NMotionFile::ReadLinePart(char* buffer, int size) {
    if (memoryText == nullptr) {
        return std::fgets(buffer, size, file);
    }
    // As fgets: at most size - 1 bytes, up to and with the first line end; null when no byte is left.
    if (size <= 0) {
        return nullptr;
    }
    if (size == 1) {
        buffer[0] = '\0';
        return buffer;
    }
    if (memoryAt >= memorySize) {
        return nullptr;
    }
    const char* from = memoryText + memoryAt;
    const std::size_t available = std::min(memorySize - memoryAt, static_cast<std::size_t>(size) - 1);
    const void* lineEnd = std::memchr(from, '\n', available);
    const std::size_t count = lineEnd != nullptr
                                  ? static_cast<std::size_t>(static_cast<const char*>(lineEnd) - from) + 1
                                  : available;
    std::memcpy(buffer, from, count);
    buffer[count] = '\0';
    memoryAt += count;
    return buffer;
}

bool NMotionFile::ReadRawLine() {
    if (file == nullptr || line == nullptr || lineTooLong) {
        return false;
    }
    if (ReadLinePart(line, bufferSize) == nullptr) {
        return false;
    }
    std::size_t length = std::strlen(line);
    // A full buffer without a line end: the line goes on, so the buffer grows and the read continues over
    // the terminating NUL.
    while (length == static_cast<std::size_t>(bufferSize) - 1 && line[length - 1] != '\n') {
        if (bufferSize > MaximumLineLength) {
            lineTooLong = true;
            return false;
        }
        int oldSize = bufferSize;
        // The fixed step while the buffer is small, then half its size, so that a long line costs linear
        // time.
        int growth = std::max(BufferGrowth, oldSize / 2);
        char* grown = static_cast<char*>(std::realloc(line, static_cast<std::size_t>(oldSize) + growth));
        if (grown == nullptr) {
            // A shortage, not a line over the cap: the read stops all the same.
            NoteMemoryRefusal();
            lineTooLong = true;
            lineRefused = true;
            return false;
        }
        line = grown;
        bufferSize = oldSize + growth;
        if (ReadLinePart(line + oldSize - 1, bufferSize - (oldSize - 1)) == nullptr) {
            // The file ends inside the over-long line.
            return false;
        }
        length = static_cast<std::size_t>(oldSize - 1) + std::strlen(line + oldSize - 1);
    }
    lineLength = static_cast<int>(length);
    return true;
}

bool NMotionFile::NextLine() {
    for (;;) {
        if (!ReadRawLine()) {
            endFlag = true;
            EmptyLine();
            return false;
        }
        line[bufferSize - 1] = '\0';
        ++lineNumber;
        char* walk = line;
        while (IsDelimiter(*walk)) {
            ++walk;
        }
        if (*walk == '\0' || std::strchr(commentCharacters, *walk) != nullptr) {
            continue;
        }
        lineEnded = lineLength > 0 && line[lineLength - 1] == '\n';
        if (lineEnded) {
            line[--lineLength] = '\0';
        }
        position = walk;
        heldLine = true;
        return true;
    }
}

const char* NMotionFile::SetDelimiters(const char* set) {
    const char* previous = delimiters;
    delimiters = set != nullptr ? set : "";
    FillCharacterSet(delimiterSet, delimiters);
    return previous;
}

const char* NMotionFile::SetSeparators(const char* set) {
    const char* previous = separators;
    separators = set != nullptr ? set : "";
    FillCharacterSet(separatorSet, separators);
    return previous;
}

void NMotionFile::SkipDelimiters() {
    while (IsDelimiter(*position)) {
        ++position;
    }
}

void NMotionFile::ResetKeywordCounts(NMotionKeywords table, int* hits) {
    if (hits != nullptr) {
        for (std::size_t i = 0; i < table.size(); ++i) {
            hits[i] = 0;
        }
    }
}

int NMotionFile::PeekKeyword(NMotionKeywords table) const {
    if (position == nullptr) {
        return -1;
    }
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (StartsWithNoCase(position, table[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int NMotionFile::CountKeywordLines(NMotionKeywords table, int keyword, int limit) {
    const bool end = endFlag;
    int count = 0;
    for (bool more = Rewind() && HasLine(); more && count <= limit; more = NextLine()) {
        if (PeekKeyword(table) == keyword) {
            ++count;
        }
    }
    endFlag = end;
    Rewind();
    return count;
}

int NMotionFile::MatchKeyword(NMotionKeywords table, int* hits) {
    int index = PeekKeyword(table);
    if (index >= 0) {
        position += std::strlen(table[index]);
        SkipDelimiters();
        if (hits != nullptr) {
            ++hits[index];
        }
    }
    return index;
}

bool NMotionFile::PeekChar(char& c) const {
    if (position == nullptr || *position == '\0') {
        return false;
    }
    c = *position;
    return true;
}

bool NMotionFile::GetChar(char& c) {
    if (!PeekChar(c)) {
        return false;
    }
    ++position;
    return true;
}

bool NMotionFile::ReadWordBuffer(char* buffer, int n) {
    std::string_view word;
    if (buffer == nullptr || !ReadWordView(word, n)) {
        return false;
    }
    std::memcpy(buffer, word.data(), word.size());
    buffer[word.size()] = '\0';
    return true;
}

bool NMotionFile::ReadWordView(std::string_view& word, int n) {
    if (position == nullptr || *position == '\0' || n < 0) {
        return false;
    }
    int count = 0;
    while (count < n && position[count] != '\0' && !IsSeparator(position[count])) {
        ++count;
    }
    word = std::string_view(position, static_cast<std::size_t>(count));
    position += count;
    SkipDelimiters();
    return true;
}

bool NMotionFile::ReadWord(NString& word) {
    char buffer[WordLength + 1];
    if (!ReadWordBuffer(buffer, WordLength)) {
        return false;
    }
    word = buffer;
    return true;
}

const char* NMotionFile::ScanNumber(const char* text, const char* end, double& value) {
    const char* walk = text;
    while (walk < end && IsCSpace(*walk)) {
        ++walk;
    }
    if (walk < end && (*walk == '+' || *walk == '-')) {
        ++walk;
    }
    // Digits or a point must follow: the words "inf" and "nan" are not numbers of these files.
    if (walk >= end || !(std::isdigit(static_cast<unsigned char>(*walk)) || *walk == '.')) {
        return text;
    }
    return ScanRealOrNote(text, end, value);
}

bool NMotionFile::ReadInt(int& value) {
    if (position == nullptr || *position == '\0') {
        return false;
    }
    std::int64_t wide = 0;
    bool outOfRange = false;
    const char* end = ScanInteger(position, line + lineLength, wide, &outOfRange);
    if (end == position || outOfRange || wide < INT_MIN || wide > INT_MAX) {
        return false;
    }
    value = static_cast<int>(wide);
    position = const_cast<char*>(end);
    SkipDelimiters();
    return true;
}

bool NMotionFile::ReadDouble(double& value, double scale) {
    if (position == nullptr || *position == '\0') {
        return false;
    }
    auto same = [this](const char* word) {
        return caseSensitiveInfinity ? std::strcmp(position, word) == 0 : strcasecmp(position, word) == 0;
    };
    // Only a rest that begins like an infinity word needs the comparison.
    const char first = *position;
    const bool maybeWord =
        first == 'i' || first == 'I' || (first == '-' && (position[1] == 'i' || position[1] == 'I'));
    const char digit = first == '-' ? position[1] : first;
    if (digit >= '0' && digit <= '9') {
        // A digit first, or after a minus: ScanNumber's checks hold, the scan reads the number.
        double read = 0.0;
        const char* end = ScanRealOrNote(position, line + lineLength, read);
        if (end == position) {
            return false;
        }
        value = read * scale;
        position = const_cast<char*>(end);
    } else if (maybeWord && same("-inf")) {
        value = -HUGE_VAL;
        position += 4;
    } else if (maybeWord && same("inf")) {
        value = HUGE_VAL;
        position += 3;
    } else {
        double read = 0.0;
        const char* end = ScanNumber(position, line + lineLength, read);
        if (end == position) {
            return false;
        }
        value = read * scale;
        position = const_cast<char*>(end);
    }
    SkipDelimiters();
    return true;
}

int NMotionFile::ReadDoubles(double* values, int capacity, double scale) {
    const char* const lineEnd = line + lineLength;
    // The position is kept here and handed back before ReadDouble takes a number.
    char* at = position;
    for (int count = 0;; ++count) {
        double value = 0.0;
        // A plain decimal after an optional minus, not "0x": the value ScanReal gives it, as ReadDouble would
        // read it.
        const bool negative = at != nullptr && *at == '-';
        const char* digits = negative ? at + 1 : at;
        const char* end = nullptr;
        if (digits != nullptr && *digits >= '0' && *digits <= '9' &&
            !(digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))) {
            end = ScanShortDecimal(digits, lineEnd, value);
        }
        if (end != nullptr) {
            value = (negative ? -value : value) * scale;
            at = const_cast<char*>(end);
            while (IsDelimiter(*at)) {
                ++at;
            }
        } else {
            position = at;
            if (!ReadDouble(value, scale)) {
                return count;
            }
            at = position;
        }
        if (count < capacity) {
            values[count] = value;
        }
    }
}

bool NMotionFile::ReadRange(double* range, double scale) {
    if (position == nullptr) {
        return false;
    }
    for (int i = 0; i < 2; ++i) {
        if (*position == '-' && StartsWithNoCase(position + 1, "inf")) {
            range[i] = -HUGE_VAL;
            position += 4;
        } else if (StartsWithNoCase(position, "inf")) {
            range[i] = HUGE_VAL;
            position += 3;
        } else {
            double read = 0.0;
            const char* end = ScanNumber(position, line + lineLength, read);
            if (end == position) {
                return false;
            }
            range[i] = read * scale;
            position = const_cast<char*>(end);
        }
        SkipDelimiters();
    }
    return true;
}

bool NMotionFile::ReadVector(double* vector, double scale) {
    if (position == nullptr) {
        return false;
    }
    const char* end = line + lineLength;
    const char* walk = position;
    double read[3];
    for (int i = 0; i < 3; ++i) {
        const char* next = ScanNumber(walk, end, read[i]);
        if (next == walk) {
            return false;
        }
        walk = next;
    }
    for (int i = 0; i < 3; ++i) {
        vector[i] = read[i] * scale;
    }
    position = const_cast<char*>(walk);
    SkipDelimiters();
    return true;
}

bool NMotionFile::ComposeMessage(NMotionMessageCallback callback, const char* kind, const char* format,
                                 va_list args) {
    if (!messagesOn || callback == nullptr) {
        return false;
    }
    char text[MessageLength + 1];
    int prefix = std::snprintf(text, sizeof(text), "%s read %s (line %d): ", tag, kind, lineNumber);
    if (prefix >= 0 && prefix < static_cast<int>(sizeof(text))) {
        std::vsnprintf(text + prefix, sizeof(text) - static_cast<std::size_t>(prefix), format, args);
    }
    text[MessageLength] = '\0';
    callback(text);
    return true;
}

bool NMotionFile::Debug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    ComposeMessage(debugCallback, "debug", format, args);
    va_end(args);
    return false;
}

bool NMotionFile::Warning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    ComposeMessage(warningCallback, "warning", format, args);
    va_end(args);
    return false;
}

bool NMotionFile::Error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    ComposeMessage(errorCallback, "error", format, args);
    va_end(args);
    return true;
}

bool NMotionFile::Emit(const char* text, std::size_t length) noexcept {
    // After a failed write nothing more is taken: the file would have a gap.
    if (!writeOk) {
        return false;
    }
    try {
        output.insert(output.end(), text, text + length);
    } catch (const std::bad_alloc&) {
        // The text written so far cannot be whole: the write fails for memory.
        NoteMemoryRefusal();
        writeOk = false;
        return false;
    }
    return true;
}

void NMotionFile::FlushOutput() {
    if (file != nullptr && !output.empty() && writeOk) {
        if (WriteStream(output.data(), output.size(), file) != output.size()) {
            writeOk = false;
            replacement.NoteWriteFailure(errno);
        }
    }
    output.clear();
}

bool NMotionFile::WriteText(const char* text, std::size_t length) {
    if (file == nullptr) {
        return false;
    }
    Emit(text, length);
    if (output.size() >= OutputFlushSize) {
        FlushOutput();
    }
    return writeOk;
}

bool NMotionFile::Flush() {
    if (file == nullptr) {
        return false;
    }
    FlushOutput();
    if (std::fflush(file) != 0) {
        writeOk = false;
        if (replacement.GetErrorNumber() == 0) {
            replacement.NoteWriteFailure(errno);
        }
    }
    return writeOk;
}

int NMotionFile::Print(int level, const char* format, ...) {
    if (file == nullptr || format == nullptr) {
        return -1;
    }
    std::size_t before = output.size();
    for (int i = 0; i < level; ++i) {
        Emit("  ", 2);
    }
    va_list args;
    va_start(args, format);
    char number[NumberTextSize];
    const char* walk = format;
    while (*walk != '\0') {
        const char* percent = std::strchr(walk, '%');
        if (percent == nullptr) {
            Emit(walk, std::strlen(walk));
            break;
        }
        Emit(walk, static_cast<std::size_t>(percent - walk));
        switch (percent[1]) {
        case 's': {
            const char* text = va_arg(args, const char*);
            if (text == nullptr) {
                text = "(null)";
            }
            Emit(text, std::strlen(text));
            break;
        }
        case 'd': {
            char* end = PrintInteger(number, va_arg(args, int));
            Emit(number, static_cast<std::size_t>(end - number));
            break;
        }
        case 'g': {
            char* end = PrintGeneral(number, va_arg(args, double));
            Emit(number, static_cast<std::size_t>(end - number));
            break;
        }
        case '%':
            Emit("%", 1);
            break;
        default:
            // Not a conversion this writer knows: written as it stands.
            Emit(percent, percent[1] != '\0' ? 2 : 1);
            break;
        }
        walk = percent[1] != '\0' ? percent + 2 : percent + 1;
    }
    va_end(args);
    int written = static_cast<int>(output.size() - before);
    if (output.size() >= OutputFlushSize) {
        FlushOutput();
    }
    return writeOk ? written : -1;
}

} // namespace zyn
