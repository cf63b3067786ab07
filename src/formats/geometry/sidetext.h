// The text streams of the OBJ/MTL and DXF readers and writers: a buffered output file that prints numbers as
// C printf does in the "C" locale and reports every failed write, and a line reader over a file or a block of
// memory that keeps a bounded buffer and hands out lines without copying them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/filecopy.h"
#include "foundation/filereplacement.h"
#include "foundation/nstring.h"

namespace zyn {

class NSideTextOutput {
public:
    NSideTextOutput();
    NSideTextOutput(const NSideTextOutput&) = delete;
    NSideTextOutput& operator=(const NSideTextOutput&) = delete;
    // Closes (the outcome is lost; call Close to know it).
    ~NSideTextOutput();

    // Starts a new file that replaces the path's file on Close (NFileReplacement); false when it cannot be
    // made or memory is short (its buffer refused: the refusal noted). With a folder descriptor the file is
    // begun in that folder (BeginIn): the path only names it.
    bool Open(const char* path, int folder = -1, NFileReplacement::Kind kind = NFileReplacement::Replace);
    bool IsOpen() const { return fd >= 0; }
    // Writes what is buffered, closes and puts the file in place; false when any write, the close or the
    // rename failed, and the old file is then as it was. True when not open.
    bool Close();
    // Writes what is buffered and flushes the new file to the device without putting it in place yet
    // (Place does that); false when any write, the flush or the close failed, the new file then dropped.
    // Lets two files be written out whole before either replaces its old one.
    bool Finish();
    // Finish, then everything of the placement that can fail before the old file changes
    // (NFileReplacement::Prepare); false with the old file as it was.
    bool Prepare();
    // After Prepare: whether the name still holds the file prepared (NFileReplacement::StillNamed).
    bool StillNamed() { return replacement.StillNamed(); }
    // Puts a finished file in place; false when it could not be, the old file then as it was. keepOld: the
    // old file is kept until PutBack or Settle (NFileReplacement::Place).
    bool Place(bool keepOld = false);
    // After Place(true): the old file back, or the new one kept.
    bool PutBack();
    void Settle();
    // Drops what was written: the old file stays as it was.
    void Discard();
    // Why the last Open or Close failed, naming the file.
    const NString& GetFailureText() const { return replacement.GetMessage(); }
    // The replacement of the file written: why it was refused, and the notice it gave.
    const NFileReplacement& GetReplacement() const { return replacement; }
    // Whether a write has failed so far.
    bool Failed() const { return failed; }

    void Text(std::string_view text);
    void Text(const char* text) { Text(std::string_view(text)); }
    void Char(char c) {
        if (used == Capacity) {
            Flush();
        }
        buffer[used++] = c;
    }
    // "%d" and "%*d".
    void Integer(std::int64_t value);
    void Integer(std::int64_t value, int width);
    // "%lf": six decimals.
    void Real(double value);
    // Writes a regular file's content (CopyRegularFile) after what is buffered; a failed write is kept as
    // every other.
    NFileCopyResult Copy(const char* source);
    // A name with every control byte (line ends among them) replaced by "_", so that it cannot end its line.
    void Name(std::string_view name);

private:
    static constexpr std::size_t Capacity = 1 << 18;
    // Room kept for one number.
    static constexpr std::size_t NumberRoom = 512;
    void Flush();
    void Reserve(std::size_t n) {
        if (Capacity - used < n) {
            Flush();
        }
    }

    NFileReplacement replacement;
    int fd = -1;
    bool failed = false;
    std::unique_ptr<char[]> buffer;
    std::size_t used = 0;
};

// Lines of a file or of memory; a line is its bytes without "\n" or "\r\n". The last line counts without a
// line end. A line longer than the limit ends the reading with TooLong; memory stays bounded by the limit.
class NSideLineReader {
public:
    enum Status : int { Reading = 0, Ended, TooLong, ReadFailed, OutOfMemory };
    // The longest line kept: 64 MiB.
    static constexpr std::size_t DefaultLineLimit = std::size_t(64) << 20;

    NSideLineReader() = default;
    NSideLineReader(const NSideLineReader&) = delete;
    NSideLineReader& operator=(const NSideLineReader&) = delete;
    ~NSideLineReader();

    // Reads the bytes in place; they must outlive the reader's use.
    void SetMemory(const char* data, std::size_t size);
    // Takes an open descriptor (closed by the reader).
    void SetDescriptor(int descriptor);
    void SetLineLimit(std::size_t limit) { lineLimit = limit; }

    // Back to the first line, to read the text again: memory from its start, a descriptor from offset 0.
    // False, status ReadFailed, when the descriptor cannot seek.
    bool Rewind();
    // The next line, valid until the next call; false at the end or on a failure (Status tells which).
    bool Next(std::string_view& line);
    Status GetStatus() const { return status; }
    // Bytes handed out so far, line ends included: the offset of the next line.
    std::uint64_t GetOffset() const { return offset; }

private:
    bool Refill();

    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
    int fd = -1;
    bool atEnd = false;
    std::unique_ptr<char[]> storage;
    std::size_t capacity = 0;
    std::size_t lineLimit = DefaultLineLimit;
    std::uint64_t offset = 0;
    Status status = Reading;
};

// The text with ASCII capitals lowered: the key of the readers' maps whose names compare without case.
// Empty, with the refusal noted (NoteMemoryRefusal), when memory is refused to a text that is not.
std::string LowerAscii(std::string_view text);

// Reads a whole regular file into text, refusing files beyond the limit; false on any failure.
bool ReadRegularFile(const char* path, std::string& text, std::size_t limit);
// The same for a file the caller opened (and closes), from its current offset.
bool ReadOpenFile(int fd, std::string& text, std::size_t limit);

} // namespace zyn
