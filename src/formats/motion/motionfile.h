// NMotionFile: the base of the text motion-capture files. It reads a file (from a path or from memory) line
// by line into a growing line buffer, skips blank and comment lines, tokenises the current line (keywords
// from tables, words, integers, doubles with scaling and infinity words), reports read problems with the line
// number through three optional callbacks, and writes indented text with numbers printed as C printf does in
// the "C" locale.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/filereplacement.h"
#include "foundation/nstring.h"

namespace zyn {

// A keyword table: keywords matched in order as lower-cased prefixes, so a keyword that is a prefix of
// another comes after it. The hit counts live with the file object that matches (NMotionFile::MatchKeyword).
using NMotionKeywords = std::span<const char* const>;

// Receives one composed message.
using NMotionMessageCallback = void (*)(const char* text);

class NMotionFile {
public:
    // The line buffer's first size and its growth step.
    static constexpr int InitialBufferSize = 10240;
    static constexpr int BufferGrowth = 10239;
    // A line longer than this ends the read with an error instead of growing the buffer further.
    static constexpr int MaximumLineLength = 16 * 1024 * 1024;
    // Composed messages are cut to this many characters.
    static constexpr int MessageLength = 1023;
    // ReadWord keeps at most this many characters.
    static constexpr int WordLength = 1023;

    // The strings are not copied and must outlive the file: the format's tag in messages, the delimiters
    // skipped around tokens (also the word separators at first) and the comment characters.
    NMotionFile(const char* tag, const char* delimiters, const char* commentCharacters,
                bool caseSensitiveInfinity, bool messagesOn);
    NMotionFile(const NMotionFile&) = delete;
    NMotionFile& operator=(const NMotionFile&) = delete;
    virtual ~NMotionFile();

    // Opens the path ("r" loads the first significant line); false, with the end flag set, on failure. A path
    // to read must name a regular file. A path to write ("w") gets a new file that replaces it at Close
    // (NFileReplacement; a symbolic link is refused).
    bool Open(const char* path, const char* mode);
    // Reads the bytes (not copied: they must outlive the file) as a file opened with "r".
    bool OpenMemory(const void* data, std::size_t size);
    // Closes the file; false when buffered text could not be written, the close failed or a written file
    // could not be put in place (the old one then stays as it was).
    bool Close();
    // Closes without keeping what was written: a file that was there stays as it was.
    void Discard();
    // Why the last Open or Close of a written file failed, naming it; empty when unknown.
    const NString& GetFailureText() const { return replacement.GetMessage(); }
    // The replacement of the file written: why it was refused, and the notice it gave.
    const NFileReplacement& GetReplacement() const { return replacement; }
    bool IsOpen() const { return file != nullptr; }

    // Back to the first significant line; false when the seek fails. The end flag stays as it is.
    bool Rewind();
    // Loads the next significant line; false at the end of the file (or after a line over the cap).
    bool NextLine();
    // True when no file is open or the end of the file was reached; only Open clears it.
    bool IsEnd() const { return endFlag; }
    // True while a significant line is loaded. Unlike IsEnd, a rewind after the end makes it true again, so
    // a second pass over a file tells its end by this.
    bool HasLine() const { return line != nullptr && line[0] != '\0'; }
    // True when the current line ended with a line end: the last line of a cut file may lack it.
    bool LineHasEnd() const { return lineEnded; }
    // True when a line over MaximumLineLength, or one that memory refused the room for, stopped the read.
    bool IsLineTooLong() const { return lineTooLong; }
    // True when memory refused the room for a line, which stopped the read (noted, see NoteMemoryRefusal).
    bool IsLineRefused() const { return lineRefused; }
    // The size of the file read, in bytes (0 when unknown).
    long long GetFileSize() const { return fileSize; }
    // The bytes of the file after the current line (0 when unknown): a bound on the lines still to come.
    long long GetRemainingBytes() const;
    // How many more lines of at least lineBytes characters (line end included) the rest of the file can hold.
    int GetRoomForLines(int lineBytes) const;
    // Raw lines read since the file was opened or rewound.
    int GetLineNumber() const { return lineNumber; }
    int GetBufferSize() const { return bufferSize; }
    // The current line and the rest of it from the position.
    const char* GetLine() const { return line; }
    const char* GetPosition() const { return position; }
    // The end of the current line's text (its first NUL).
    const char* GetLineEnd() const { return line + lineLength; }
    bool AtLineEnd() const { return *position == '\0'; }

    const char* SetDelimiters(const char* set);
    const char* SetSeparators(const char* set);

    // Hit counts: one int for each keyword of the table.
    static void ResetKeywordCounts(NMotionKeywords table, int* hits);
    // The first keyword that prefixes the text at the position (both lower-cased); on a match the position
    // moves past it and the delimiters after it, and its hit count (when counts are given) goes up. -1 when
    // none matches.
    int MatchKeyword(NMotionKeywords table, int* hits = nullptr);
    // The same test without moving or counting.
    int PeekKeyword(NMotionKeywords table) const;
    // The significant lines from the start of the file that begin with the table's keyword of the index,
    // counted up to limit + 1 (enough to tell a file past a cap), before anything is made of them. The file
    // is rewound after, its end flag as it was: the read that follows meets the file as if no count had run.
    int CountKeywordLines(NMotionKeywords table, int keyword, int limit);

    bool PeekChar(char& c) const;
    bool GetChar(char& c);
    // Copies up to n characters of a word (to a separator or the line end) and a terminating NUL into a
    // buffer of n + 1 bytes, then skips the delimiters after it; a longer word leaves its rest at the
    // position. False at the line end.
    bool ReadWordBuffer(char* buffer, int n);
    // The same word in place, valid until the next line is read: no copy.
    bool ReadWordView(std::string_view& word, int n);
    // ReadWordBuffer of at most WordLength characters into the string.
    bool ReadWord(NString& word);
    // A decimal integer in the int range.
    bool ReadInt(int& value);
    // A number times the scale; "-inf" or "inf" only as the whole rest of the line (not scaled).
    bool ReadDouble(double& value, double scale = 1.0);
    // ReadDouble to the first number that fails: the first capacity of the numbers into values; answers how
    // many were read. Plain decimals are read in place, the rest through ReadDouble.
    int ReadDoubles(double* values, int capacity, double scale = 1.0);
    // Minimum and maximum, each a number times the scale or an infinity word ("-inf" or "inf", any case).
    bool ReadRange(double* range, double scale = 1.0);
    // Three numbers times the scale.
    bool ReadVector(double* vector, double scale = 1.0);

    // Why the last read failed or where the file it read was cut, in words for the caller; empty when the
    // read gave no reason. Each read clears it first.
    const std::string& GetReadFailure() const { return readFailure; }
    void SetReadFailure(std::string text) { readFailure = std::move(text); }
    void ClearReadFailure() { readFailure.clear(); }
    // Just after a rewind: true, with the failure text "The <tag> file is empty.", when the file holds no
    // significant line (the text left out, the refusal noted, when memory refuses it).
    bool NoteIfEmpty();
    // Where the file ends when a read stands at its end: "in line n" when the current line is the last
    // of the file and lacks its line end, "after line n" when no line is left; empty while a whole line is
    // loaded (a read that fails there met a line it could not read, not the end of the file), and empty
    // with the refusal noted when memory refuses the text.
    std::string DescribeEnd() const;
    // Unless a failure text is set already: when the read stands at the end of the file (DescribeEnd), the
    // failure text "The <tag> file ends <where>[, inside <inside>]; the file is cut." and true (the text
    // left empty, the refusal noted, when memory refuses it); else false.
    bool NoteCut(const std::string& inside = std::string());
    // The failure text the file has, or the one NoteCut gives; empty when there is neither.
    const std::string& ReadFailureOrCut();

    // Compose "<tag> read debug|warning|error (line n): " and the message (only with messages on and a
    // callback set) and pass it on. Debug and Warning answer false, Error true.
    bool Debug(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool Warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void SetDebugCallback(NMotionMessageCallback callback) { debugCallback = callback; }
    void SetWarningCallback(NMotionMessageCallback callback) { warningCallback = callback; }
    void SetErrorCallback(NMotionMessageCallback callback) { errorCallback = callback; }

    // Two spaces a level, then the text of a format that knows "%s", "%d", "%g" and "%%" (numbers as C
    // printf prints them in the "C" locale). Answers the characters written, or -1 after a write failure.
    // Text that memory refuses room for fails the write (the refusal noted); nothing is written after it.
    int Print(int level, const char* format, ...);
    // Writes the bytes as they stand; false once a write failed.
    bool WriteText(const char* text, std::size_t length);
    // Hands the buffered text to the system; false once a write failed.
    bool Flush();
    // False once a write failed.
    bool IsWriteOk() const { return writeOk; }

protected:
    bool IsDelimiter(char c) const { return delimiterSet[static_cast<unsigned char>(c)]; }
    bool IsSeparator(char c) const { return separatorSet[static_cast<unsigned char>(c)]; }
    void SkipDelimiters();
    // The end of a number that "%lf" reads at the text (decimal digits with point and exponent, or
    // hexadecimal); the text itself when it holds none. Infinity and NaN words are no numbers here.
    static const char* ScanNumber(const char* text, const char* end, double& value);

private:
    bool ReadRawLine();
    // fgets on the file, or on the bytes of a file read from memory.
    char* ReadLinePart(char* buffer, int size);
    void EmptyLine();
    bool ComposeMessage(NMotionMessageCallback callback, const char* kind, const char* format, va_list args);
    void FlushOutput();
    // Appends the text to the output; false, with writing failed and the refusal noted, when memory refuses
    // the room, and false after any failed write.
    bool Emit(const char* text, std::size_t length) noexcept;
    // Room for "after line " or "in line " and a line number.
    static constexpr std::size_t PlaceTextSize = 32;
    // DescribeEnd's words into the buffer, without allocating: the buffer, or null when it gives none.
    const char* PlaceEnd(char* where, std::size_t size) const;

    std::FILE* file = nullptr;
    NFileReplacement replacement;
    long long fileSize = 0;
    // The bytes of a file read from memory, their count and the next byte to read.
    const char* memoryText = nullptr;
    std::size_t memorySize = 0;
    std::size_t memoryAt = 0;
    int lineNumber = 0;
    int bufferSize = 0;
    int lineLength = 0;
    char* line = nullptr;
    char* position = nullptr;
    bool messagesOn;
    bool caseSensitiveInfinity;
    const char* delimiters;
    const char* separators;
    const char* commentCharacters;
    const char* tag;
    // The delimiter and separator sets as tables by byte, so that a token costs no set search per
    // character; the NUL is in neither.
    bool delimiterSet[256] = {};
    bool separatorSet[256] = {};
    bool endFlag = true;
    bool lineTooLong = false;
    bool lineRefused = false;
    bool lineEnded = false;
    // Whether a significant line was loaded since the last rewind: a file of none is empty, not cut.
    bool heldLine = false;
    bool writeOk = true;
    NMotionMessageCallback debugCallback = nullptr;
    NMotionMessageCallback warningCallback = nullptr;
    NMotionMessageCallback errorCallback = nullptr;
    std::vector<char> output;
    std::string readFailure;
};

} // namespace zyn
