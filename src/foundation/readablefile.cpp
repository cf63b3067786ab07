// The regular-file test of the readers and the opens that take only a regular file.
#include "foundation/readablefile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/filelock.h"

namespace zyn {

bool IsSymbolicLinkPath(const char* path) {
    if (path == nullptr || *path == '\0') {
        return false;
    }
    // "link/" would name the link's target: the name is looked at without its trailing separators.
    std::string name(path);
    while (name.size() > 1 && (name.back() == '/' || name.back() == '\\')) {
        name.pop_back();
    }
    struct stat info;
    return lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

NReadablePath CheckReadablePath(const char* path) {
    struct stat info;
    if (path == nullptr || *path == '\0' || stat(path, &info) != 0) {
        return NReadablePath::Missing;
    }
    return S_ISREG(info.st_mode) ? NReadablePath::Regular : NReadablePath::NotRegular;
}

NString NotRegularFileText(const char* path) {
    return NString("Unable to read file ") + (path != nullptr ? path : "") + ": not a regular file";
}

NString LockedFileText(const char* path) {
    return NString("Unable to read file ") + (path != nullptr ? path : "") +
           ": it is locked by another process";
}

namespace {

// Whether an open of this thread was refused for a lock since ClearLockRefusal.
thread_local bool lockRefused = false;

// Opens a regular file with the access given, without waiting on a FIFO or device; says what the path was.
int OpenRegularFile(const char* path, int access, NReadablePath* found) {
    NReadablePath kind = CheckReadablePath(path);
    int fd = -1;
    if (kind == NReadablePath::Regular) {
        // The path may have changed since it was examined: the open does not wait, and what it opened is
        // examined again.
        fd = open(path, access | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        struct stat info;
        if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
            close(fd);
            fd = -1;
            kind = NReadablePath::NotRegular;
        }
    }
    // A writer overwriting the file in place holds its exclusive lock: the read waits for the whole new
    // content (or is refused), never reads a mix of new and old bytes. A file system that has no such
    // locks (ENOLCK, EOPNOTSUPP) is read without one.
    if (fd >= 0 && LockDescriptorWithin(fd, false) == ETIMEDOUT) {
        close(fd);
        fd = -1;
        kind = NReadablePath::Locked;
        lockRefused = true;
    }
    if (found != nullptr) {
        *found = kind;
    }
    if (fd >= 0) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) {
            fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        }
    }
    return fd;
}

} // namespace

int OpenRegularFileForReading(const char* path, NReadablePath* found) {
    return OpenRegularFile(path, O_RDONLY, found);
}

FILE* OpenRegularStreamForReading(const char* path, const char* mode, NReadablePath* found) {
    const char* how = mode != nullptr ? mode : "r";
    const int fd = OpenRegularFile(path, std::strchr(how, '+') != nullptr ? O_RDWR : O_RDONLY, found);
    if (fd < 0) {
        return nullptr;
    }
    FILE* stream = fdopen(fd, how);
    if (stream == nullptr) {
        close(fd);
    }
    return stream;
}

void ClearLockRefusal() {
    lockRefused = false;
}

bool WasLockRefused() {
    return lockRefused;
}

} // namespace zyn
