// NFile over stdio with 64-bit offsets (fseeko, ftello), and RemoveFile and RenameFile.
#include "foundation/file.h"

#include "foundation/filereplacement.h"
#include "foundation/readablefile.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace zyn {

namespace {

// Text and binary modes are the same on this platform; the "t" flag is dropped before fopen sees it.
NString platformMode(const char* mode) {
    NString result;
    for (const char* c = mode; *c != 0; ++c) {
        if (*c != 't') {
            result += *c;
        }
    }
    return result;
}

template <typename T> T reverseBytes(T value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T) / 2; ++i) {
        unsigned char keep = bytes[i];
        bytes[i] = bytes[sizeof(T) - 1 - i];
        bytes[sizeof(T) - 1 - i] = keep;
    }
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

// Reads sizeof(T) bytes; too few bytes give 0.
template <typename T> T readValue(FILE* stream, T* value, bool swap) {
    T result = 0;
    if (std::fread(&result, 1, sizeof(T), stream) != sizeof(T)) {
        result = 0;
    } else if (swap) {
        result = reverseBytes(result);
    }
    if (value != nullptr) {
        *value = result;
    }
    return result;
}

// A file to read of under this size is read whole when it opens, when asked. The scene reader moves between
// a file's header, sections and footers: over the C library's block buffer each move cost a seek and often
// a read again (some thirty system calls for a file of 7 KB); from memory it costs none.
constexpr off_t WholeFileLimit = 64 * 1024;

} // namespace

struct NFile::WholeFile {
    std::unique_ptr<unsigned char[]> bytes;
    int64_t size = 0;
    int64_t position = 0;

    // The C stream's calls (fopencookie): reads and seeks as over the file itself, a seek past the end
    // allowed and one before the start refused; the stream is only read.
    static ssize_t Read(void* cookie, char* buffer, size_t count) {
        WholeFile& file = *static_cast<WholeFile*>(cookie);
        if (file.position >= file.size) {
            return 0;
        }
        const size_t n = std::min(count, static_cast<size_t>(file.size - file.position));
        std::memcpy(buffer, file.bytes.get() + file.position, n);
        file.position += static_cast<int64_t>(n);
        return static_cast<ssize_t>(n);
    }
    static ssize_t Write(void*, const char*, size_t) {
        errno = EBADF;
        return -1;
    }
    static int Seek(void* cookie, off64_t* offset, int whence) {
        WholeFile& file = *static_cast<WholeFile*>(cookie);
        const int64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? file.position
                             : whence == SEEK_END ? file.size
                                                  : -1;
        if (base < 0 || (*offset > 0 && *offset > INT64_MAX - base) || base + *offset < 0) {
            errno = EINVAL;
            return -1;
        }
        file.position = base + *offset;
        *offset = file.position;
        return 0;
    }
    static int Close(void*) { return 0; }
};

FILE* NFile::OpenForReading(const char* name, const char* mode) {
    const int fd = OpenRegularFileForReading(name);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info;
    if (fstat(fd, &info) == 0 && info.st_size < WholeFileLimit) {
        // One byte more than the size tells a file that grew since; it is then read as a stream.
        std::unique_ptr<WholeFile> read(new (std::nothrow) WholeFile());
        const size_t room = static_cast<size_t>(info.st_size) + 1;
        if (read != nullptr) {
            read->bytes.reset(new (std::nothrow) unsigned char[room]);
        }
        size_t got = 0;
        while (read != nullptr && read->bytes != nullptr && got < room) {
            const ssize_t n = pread(fd, read->bytes.get() + got, room - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
        FILE* memory = nullptr;
        if (read != nullptr && read->bytes != nullptr && got == static_cast<size_t>(info.st_size)) {
            read->size = static_cast<int64_t>(got);
            memory = fopencookie(read.get(), "r",
                                 {WholeFile::Read, WholeFile::Write, WholeFile::Seek, WholeFile::Close});
        }
        if (memory != nullptr) {
            whole = std::move(read);
            descriptor = fd;
            return memory;
        }
        // Memory refused, a read error or a file that changed size: read through the descriptor.
    }
    FILE* opened = fdopen(fd, mode);
    if (opened == nullptr) {
        CloseRefusedDescriptor(fd);
    }
    return opened;
}

NFile::NFile() : stream(nullptr), openFlag(false), closeFailed(false) {}

NFile::~NFile() {
    Close();
}

bool NFile::Open(const NString& name, const NString& mode) {
    Close();
    fileName = name;
    if (!name.IsValid() || !mode.IsValid()) {
        return false;
    }
    NString cMode = platformMode(mode.Buffer());
    // A file to read must be a regular one: a FIFO or a device is refused before an open could wait on it.
    const bool reading = cMode.GetLen() > 0 && cMode[0] == 'r';
    if (reading && readSmallFilesWhole && std::strchr(cMode.Buffer(), '+') == nullptr) {
        stream = OpenForReading(name.Buffer(), cMode.Buffer());
        openFlag = stream != nullptr;
        return openFlag;
    }
    FILE* opened = reading ? OpenRegularStreamForReading(name.Buffer(), cMode.Buffer())
                           : std::fopen(name.Buffer(), cMode.Buffer());
    if (opened == nullptr) {
        return false;
    }
    struct stat info;
    if (fstat(fileno(opened), &info) != 0 || S_ISDIR(info.st_mode)) {
        std::fclose(opened);
        return false;
    }
    stream = opened;
    openFlag = true;
    return true;
}

bool NFile::OpenReplacement(NFileReplacement& begun, const NString& mode) {
    Close();
    fileName = begun.GetTarget();
    if (!mode.IsValid()) {
        return false;
    }
    FILE* opened = begun.OpenStream(platformMode(mode.Buffer()).Buffer());
    if (opened == nullptr) {
        return false;
    }
    stream = opened;
    openFlag = true;
    replacement = &begun;
    return true;
}

bool NFile::Open(const NString& name, int modeKind, bool textMode) {
    static const char* const kinds[] = {"r", "w", "w+", "a"};
    if (modeKind < ModeRead || modeKind > ModeAppend) {
        Close();
        fileName = name;
        return false;
    }
    NString mode(kinds[modeKind]);
    mode += textMode ? "t" : "b";
    return Open(name, mode);
}

void NFile::Close() {
    if (!openFlag) {
        return;
    }
    openFlag = false;
    NFileReplacement* const writing = replacement;
    replacement = nullptr;
    bool hadError = std::ferror(stream) != 0;
    // fclose writes out what is still buffered; its failure means that bytes written did not arrive, and its
    // reason is the write's unless an earlier write told one.
    const bool closed = std::fclose(stream) == 0;
    const int failure = errno;
    closeFailed = !closed || hadError;
    stream = nullptr;
    if (descriptor >= 0) {
        close(descriptor);
        descriptor = -1;
    }
    whole.reset();
    if (!closed && writing != nullptr && writing->GetErrorNumber() == 0) {
        writing->NoteWriteFailure(failure);
    }
}

void NFile::NoteBufferedWriteFailure(int failure) {
    if (replacement != nullptr && std::ferror(stream) != 0 && replacement->GetErrorNumber() == 0) {
        replacement->NoteWriteFailure(failure);
    }
}

bool NFile::CloseChecked() {
    closeFailed = false;
    Close();
    return !closeFailed;
}

int NFile::Read(void* buffer, int count) {
    if (!openFlag || count <= 0) {
        return 0;
    }
    return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(count), stream));
}

char* NFile::ReadLine(char* buffer, int size) {
    if (!openFlag) {
        return nullptr;
    }
    return std::fgets(buffer, size, stream);
}

int32_t NFile::ReadInt32(int32_t* value, bool swap) {
    return openFlag ? readValue(stream, value, swap) : 0;
}

uint32_t NFile::ReadUInt32(uint32_t* value, bool swap) {
    return openFlag ? readValue(stream, value, swap) : 0;
}

int16_t NFile::ReadInt16(int16_t* value, bool swap) {
    return openFlag ? readValue(stream, value, swap) : 0;
}

uint16_t NFile::ReadUInt16(uint16_t* value, bool swap) {
    return openFlag ? readValue(stream, value, swap) : 0;
}

char NFile::ReadChar(char* value) {
    return openFlag ? readValue(stream, value, false) : 0;
}

unsigned char NFile::ReadUChar(unsigned char* value) {
    return openFlag ? readValue(stream, value, false) : 0;
}

int NFile::Write(const void* buffer, int count) {
    if (!openFlag || count <= 0) {
        return 0;
    }
    const std::size_t written = WriteStream(buffer, static_cast<size_t>(count), stream);
    if (written < static_cast<size_t>(count) && replacement != nullptr) {
        replacement->NoteWriteFailure(errno);
    }
    return static_cast<int>(written);
}

void NFile::Seek(SeekOrigin origin, int64_t offset) {
    if (!openFlag) {
        return;
    }
    int whence = origin == SeekCurrent ? SEEK_CUR : (origin == SeekEnd ? SEEK_END : SEEK_SET);
    if (fseeko(stream, static_cast<off_t>(offset), whence) != 0) {
        NoteBufferedWriteFailure(errno);
    }
}

int64_t NFile::Tell() {
    if (!openFlag) {
        return 0;
    }
    off_t position = ftello(stream);
    return position < 0 ? 0 : static_cast<int64_t>(position);
}

void NFile::SetPosition(int64_t offset) {
    if (openFlag && fseeko(stream, static_cast<off_t>(offset), SEEK_SET) != 0) {
        NoteBufferedWriteFailure(errno);
    }
}

bool NFile::IsOpen() const {
    return openFlag;
}

const NString& NFile::GetFileName() const {
    return fileName;
}

int NFile::IsError() {
    return openFlag ? std::ferror(stream) : 0;
}

void NFile::ClearError() {
    if (openFlag) {
        std::clearerr(stream);
    }
}

bool NFile::IsEof() {
    return openFlag && std::feof(stream) != 0;
}

void NFile::Printf(const char* format, ...) {
    if (!openFlag || format == nullptr) {
        return;
    }
    char local[1024];
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    int needed = std::vsnprintf(local, sizeof(local), format, arguments);
    va_end(arguments);
    if (needed < 0) {
        va_end(again);
        return;
    }
    if (static_cast<size_t>(needed) < sizeof(local)) {
        va_end(again);
        if (std::fputs(local, stream) == EOF) {
            NoteBufferedWriteFailure(errno);
        }
        return;
    }
    char* large = static_cast<char*>(std::malloc(static_cast<size_t>(needed) + 1));
    if (large != nullptr) {
        std::vsnprintf(large, static_cast<size_t>(needed) + 1, format, again);
        if (std::fputs(large, stream) == EOF) {
            NoteBufferedWriteFailure(errno);
        }
        std::free(large);
    }
    va_end(again);
}

int NFile::Truncate(int64_t size) {
    if (!openFlag || size < 0) {
        return CallFailed;
    }
    if (std::fflush(stream) != 0) {
        NoteBufferedWriteFailure(errno);
        return CallFailed;
    }
    return ftruncate(GetDescriptor(), static_cast<off_t>(size)) == 0 ? CallDone : CallFailed;
}

int NFile::GetDescriptor() const {
    if (!openFlag) {
        return -1;
    }
    return descriptor >= 0 ? descriptor : fileno(stream);
}

int RemoveFile(const NString& fileName) {
    if (!fileName.IsValid()) {
        return NFile::CallFailed;
    }
    return unlink(fileName.Buffer()) == 0 ? NFile::CallDone : NFile::CallFailed;
}

int RenameFile(const NString& oldName, const NString& newName) {
    if (!oldName.IsValid() || !newName.IsValid()) {
        return NFile::CallFailed;
    }
    if (renameat2(AT_FDCWD, oldName.Buffer(), AT_FDCWD, newName.Buffer(), RENAME_NOREPLACE) == 0) {
        return NFile::CallDone;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return NFile::CallFailed;
    }
    // The file system cannot rename without replacing: test for the new name first.
    struct stat info;
    if (lstat(newName.Buffer(), &info) == 0) {
        return NFile::CallFailed;
    }
    return std::rename(oldName.Buffer(), newName.Buffer()) == 0 ? NFile::CallDone : NFile::CallFailed;
}

}  // namespace zyn
