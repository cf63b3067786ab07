// Buffered text output over a descriptor, the bounded line reader and the file helpers of the side formats.
#include "formats/geometry/sidetext.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/memoryrefusal.h"
#include "foundation/numbertext.h"

namespace zyn {

// ---- Output ----

NSideTextOutput::NSideTextOutput() = default;

NSideTextOutput::~NSideTextOutput() {
    // A close that memory cuts short puts nothing in place, and no exception leaves a destructor.
    try {
        // Closing commits, so an output still open here is put in place; a caller that wants it
        // dropped must call Discard first.
        Close();
    } catch (const std::bad_alloc&) {
        Discard();
    }
}

bool NSideTextOutput::Open(const char* path, int folder, NFileReplacement::Kind kind) {
    // One object serves one file at a time, so an output still open is finished before the state
    // is reset for the new one.
    Close();
    failed = false;
    used = 0;
    // The buffer survives Close and Discard and is reused by later opens.
    if (!buffer) {
        buffer.reset(new (std::nothrow) char[Capacity]);
        if (!buffer) {
            NoteMemoryRefusal();
            return false;
        }
    }
    if (!(folder >= 0 ? replacement.BeginIn(folder, path, kind) : replacement.Begin(path, kind))) {
        // A begin that failed half way leaves nothing for a later Close to put in place.
        replacement.Discard();
        return false;
    }
    fd = replacement.GetDescriptor();
    return true;
}

bool NSideTextOutput::Close() {
    // After Finish the descriptor is already -1 while the replacement is still pending, so both
    // are tested; with neither, there is nothing to close and the answer is true.
    if (fd < 0 && !replacement.IsActive()) {
        return true;
    }
    Flush();
    fd = -1;
    if (failed) {
        replacement.Discard();
        return false;
    }
    failed = !replacement.Commit();
    return !failed;
}

// Writes out the buffer but leaves the replacement pending for Prepare, Place or Close. Calling it
// again is harmless. A failure stays on record until the next Open or Discard, so later calls keep
// answering false.
bool NSideTextOutput::Finish() {
    if (fd >= 0) {
        Flush();
        fd = -1;
    }
    if (!replacement.IsActive()) {
        return !failed;
    }
    if (failed) {
        replacement.Discard();
        return false;
    }
    failed = !replacement.Flush();
    return !failed;
}

bool NSideTextOutput::Prepare() {
    if (!Finish()) {
        return false;
    }
    failed = replacement.IsActive() && !replacement.Prepare();
    return !failed;
}

// Goes through Finish first, so text still in the buffer reaches the file before it is placed.
// Without an active replacement there is nothing to place and the result is true.
bool NSideTextOutput::Place(bool keepOld) {
    if (!Finish()) {
        return false;
    }
    failed = replacement.IsActive() && !replacement.Place(keepOld);
    return !failed;
}

bool NSideTextOutput::PutBack() {
    return !replacement.IsActive() || replacement.PutBack();
}

void NSideTextOutput::Settle() {
    replacement.Settle();
}

void NSideTextOutput::Discard() {
    used = 0;
    fd = -1;
    failed = false;
    replacement.Discard();
}

// After a failure the buffered bytes are dropped, yet used still returns to 0: Text's loop keeps
// finding room, and callers can go on writing and learn of the failure from Finish or Close.
void NSideTextOutput::Flush() {
    if (used > 0 && fd >= 0 && !failed && !WriteWholly(fd, buffer.get(), used)) {
        failed = true;
        // errno is handed over straight after the failed write, before another call can change it.
        replacement.NoteWriteFailure(errno);
    }
    used = 0;
}

NFileCopyResult NSideTextOutput::Copy(const char* source) {
    // The copy goes to the descriptor directly, so text buffered earlier must be written first to
    // keep its place ahead of the copied bytes.
    Flush();
    if (fd < 0 || failed) {
        return NFileCopyResult::TargetFailed;
    }
    const NFileCopyResult copied = CopyRegularFile(source, fd);
    // Only a failure on the target side spoils this output; with other results it stays usable and
    // the caller decides.
    if (copied == NFileCopyResult::TargetFailed) {
        failed = true;
        replacement.NoteWriteFailure(errno);
    }
    return copied;
}

void NSideTextOutput::Text(std::string_view text) {
    while (!text.empty()) {
        if (used == Capacity) {
            Flush();
        }
        // Takes only what fits: 10 bytes with 4 free are written as 4, then a flush, then the
        // other 6.
        const std::size_t n = std::min(text.size(), Capacity - used);
        std::memcpy(buffer.get() + used, text.data(), n);
        used += n;
        text.remove_prefix(n);
    }
}

void NSideTextOutput::Name(std::string_view name) {
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        // A line break inside a name would split the line it is written on, so "a\nb" becomes
        // "a_b". Bytes from 0x80 up pass unchanged, which keeps UTF-8 names whole.
        Char(u < 0x20 || u == 0x7f ? '_' : c);
    }
}

void NSideTextOutput::Integer(std::int64_t value) {
    // Room is reserved first because the number is printed straight into the buffer; the end
    // pointer that comes back gives the new fill level.
    Reserve(NumberRoom);
    used = static_cast<std::size_t>(PrintInteger(buffer.get() + used, value) - buffer.get());
}

void NSideTextOutput::Integer(std::int64_t value, int width) {
    Reserve(NumberRoom);
    used = static_cast<std::size_t>(PrintInteger(buffer.get() + used, value, width) - buffer.get());
}

void NSideTextOutput::Real(double value) {
    Reserve(NumberRoom);
    used = static_cast<std::size_t>(PrintFixed(buffer.get() + used, value, 6) - buffer.get());
}

// ---- Lines ----

NSideLineReader::~NSideLineReader() {
    if (fd >= 0) {
        ::close(fd);
    }
}

// The bytes are borrowed and must outlive the reading. With atEnd set from the start, Next never
// calls Refill for them.
void NSideLineReader::SetMemory(const char* bytes, std::size_t count) {
    data = bytes;
    size = count;
    position = 0;
    atEnd = true;
    status = Reading;
    offset = 0;
}

// Takes over the descriptor: the destructor or the next SetDescriptor closes it. Storage from an
// earlier file is kept for reuse.
void NSideLineReader::SetDescriptor(int descriptor) {
    if (fd >= 0) {
        ::close(fd);
    }
    fd = descriptor;
    data = nullptr;
    size = 0;
    position = 0;
    atEnd = false;
    status = Reading;
    offset = 0;
}

bool NSideLineReader::Rewind() {
    status = Reading;
    offset = 0;
    position = 0;
    if (fd < 0) {
        return true;
    }
    // The descriptor must be seekable; on a pipe this fails and the reader stays in ReadFailed.
    // For memory, resetting the position above was enough.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        status = ReadFailed;
        return false;
    }
    size = 0;
    atEnd = false;
    return true;
}

bool NSideLineReader::Refill() {
    // Keeps the unread part, makes room (growing up to the line limit), then reads once.
    const std::size_t kept = size - position;
    if (storage && position > 0) {
        std::memmove(storage.get(), storage.get() + position, kept);
    }
    position = 0;
    size = kept;
    if (size == capacity) {
        // A full buffer one byte longer than the limit holds no line end: the line is too long.
        if (capacity > lineLimit) {
            status = TooLong;
            return false;
        }
        // Starts at 1 MiB and doubles, capped one byte above the limit: a limit of 3 MiB gives 1
        // MiB, 2 MiB, then 3 MiB + 1.
        const std::size_t grown =
            std::min(capacity == 0 ? std::size_t(1) << 20 : capacity * 2, lineLimit + 1);
        std::unique_ptr<char[]> larger(new (std::nothrow) char[grown]);
        if (!larger) {
            status = OutOfMemory;
            return false;
        }
        if (kept > 0) {
            std::memcpy(larger.get(), storage.get(), kept);
        }
        storage = std::move(larger);
        capacity = grown;
    }
    data = storage.get();
    for (;;) {
        const ssize_t got = ::read(fd, storage.get() + size, capacity - size);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            status = ReadFailed;
            return false;
        }
        // The end is only marked here; Next goes round once more and hands out a last line that
        // has no line break.
        if (got == 0) {
            atEnd = true;
        }
        size += static_cast<std::size_t>(got);
        return true;
    }
}

// The view points into the reader's buffer and holds only until the next call, which may move or
// replace those bytes. Once the status has left Reading, each call answers false until the reader
// is rewound or given new input.
bool NSideLineReader::Next(std::string_view& line) {
    if (status != Reading) {
        return false;
    }
    std::size_t scanned = position;
    for (;;) {
        // The size test also keeps memchr away from the null data pointer before the first refill.
        const void* found = scanned < size ? std::memchr(data + scanned, '\n', size - scanned) : nullptr;
        if (found != nullptr) {
            const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - data);
            std::size_t length = end - position;
            // Measured before the '\r' is stripped, so that byte counts towards the limit.
            if (length > lineLimit) {
                status = TooLong;
                return false;
            }
            if (length > 0 && data[end - 1] == '\r') {
                --length;
            }
            line = std::string_view(data + position, length);
            // Counts the line end too: "ab\r\n" yields "ab" and advances offset by 4.
            offset += end + 1 - position;
            position = end + 1;
            return true;
        }
        if (size - position > lineLimit) {
            status = TooLong;
            return false;
        }
        if (atEnd) {
            // Input ending in a line break gives no extra empty line: both "a\nb" and "a\nb\n"
            // give two lines.
            if (position == size) {
                status = Ended;
                return false;
            }
            std::size_t length = size - position;
            if (data[size - 1] == '\r') {
                --length;
            }
            line = std::string_view(data + position, length);
            offset += size - position;
            position = size;
            return true;
        }
        const std::size_t consumed = scanned - position;
        if (!Refill()) {
            return false;
        }
        scanned = position + consumed;
    }
}

// Changes only A to Z, whatever the locale, and leaves UTF-8 bytes as they are. An empty result
// for a text that was not empty means memory was refused.
std::string LowerAscii(std::string_view text) {
    std::string lower;
    try {
        lower.assign(text);
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return std::string();
    }
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// ---- Files ----

bool ReadRegularFile(const char* path, std::string& text, std::size_t limit) {
    const int fd = OpenRegularFileForReading(path);
    if (fd < 0) {
        return false;
    }
    const bool ok = ReadOpenFile(fd, text, limit);
    ::close(fd);
    return ok;
}

// Reads from the descriptor's current position and leaves closing it to the caller.
bool ReadOpenFile(int fd, std::string& text, std::size_t limit) {
    struct stat info;
    // The size is checked before any memory is taken, so a file over the limit fails with text
    // untouched. Bytes appended to the file after this point are not read.
    bool ok = ::fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) <= limit;
    if (ok) {
        try {
            text.resize(static_cast<std::size_t>(info.st_size));
        } catch (const std::bad_alloc&) {
            // A text memory refused is no file missing: the caller's read goes on without it only as short.
            NoteMemoryRefusal();
            ok = false;
        }
    }
    std::size_t got = 0;
    while (ok && got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // The file shrank meanwhile: what was read is the file.
            text.resize(got);
            // A read of 0 bytes counts as success with the shorter text; a negative result is a
            // read error and answers false.
            ok = n == 0;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return ok;
}

} // namespace zyn
