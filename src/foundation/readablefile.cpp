// The regular-file test of the readers and the opens that take only a regular file.
#include "foundation/readablefile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

#include "foundation/filelock.h"
#include "foundation/memoryrefusal.h"

namespace zyn {

bool IsSymbolicLinkPath(const char* path) {
    if (path == nullptr || *path == '\0') {
        return false;
    }
    // "link/" would name the link's target: the name is looked at without its trailing separators, copied
    // on the stack (a longer path names no file the system looks up).
    std::size_t length = std::strlen(path);
    while (length > 1 && (path[length - 1] == '/' || path[length - 1] == '\\')) {
        --length;
    }
    char name[PATH_MAX];
    if (length >= sizeof name) {
        return false;
    }
    std::memcpy(name, path, length);
    name[length] = '\0';
    struct stat info;
    return lstat(name, &info) == 0 && S_ISLNK(info.st_mode);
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
static_assert(std::is_trivially_destructible_v<decltype(lockRefused)>);

// The innermost NReadLockScope of this thread.
thread_local NReadLockScope* currentScope = nullptr;
static_assert(std::is_trivially_destructible_v<decltype(currentScope)>);

// Opens a regular file with the access given, without waiting on a FIFO or device; says what the path was.
int OpenRegularFile(const char* path, int access, NReadablePath* found, bool wait) {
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
    // locks (ENOLCK, EOPNOTSUPP) is read without one. A file opened for a rewrite takes the exclusive lock.
    if (fd >= 0 && NReadLockScope::LockOpened(fd, (access & O_ACCMODE) != O_RDONLY, wait) == ETIMEDOUT) {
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

void CloseRefusedDescriptor(int descriptor) {
    const int failure = errno;
    // The C library refused the stream's memory: a shortage, whatever the caller makes of the failed open.
    if (failure == ENOMEM) {
        NoteMemoryRefusal();
    }
    close(descriptor);
    errno = failure;
}

int OpenRegularFileForReading(const char* path, NReadablePath* found, bool wait) {
    return OpenRegularFile(path, O_RDONLY, found, wait);
}

FILE* OpenRegularStreamForReading(const char* path, const char* mode, NReadablePath* found) {
    const char* how = mode != nullptr ? mode : "r";
    const int fd = OpenRegularFile(path, std::strchr(how, '+') != nullptr ? O_RDWR : O_RDONLY, found, true);
    if (fd < 0) {
        return nullptr;
    }
    FILE* stream = fdopen(fd, how);
    if (stream == nullptr) {
        CloseRefusedDescriptor(fd);
    }
    return stream;
}

NReadLocks::~NReadLocks() {
    Reset();
}

void NReadLocks::Reset() {
    for (const Held& held : inputs) {
        close(held.descriptor);
    }
    inputs.clear();
    DropExtras();
    inputsLocked = false;
    waitedOut = false;
}

void NReadLocks::DropExtras() {
    for (const int descriptor : extras) {
        flock(descriptor, LOCK_UN);
        close(descriptor);
    }
    extras.clear();
}

int NReadLocks::LockInputs() {
    if (inputsLocked) {
        return 0;
    }
    int answer = 0;
    for (const Held& held : inputs) {
        const int locked = LockDescriptorWithin(held.descriptor, false, waitedOut ? 0 : GetFileLockTimeout());
        if (locked == ETIMEDOUT) {
            waitedOut = true;
            UnlockInputs();
            return ETIMEDOUT;
        }
        struct stat info;
        if (held.size >= 0 && fstat(held.descriptor, &info) == 0 &&
            (info.st_size != held.size || info.st_mtim.tv_sec != held.modified.tv_sec ||
             info.st_mtim.tv_nsec != held.modified.tv_nsec || info.st_ctim.tv_sec != held.changed.tv_sec ||
             info.st_ctim.tv_nsec != held.changed.tv_nsec)) {
            answer = ESTALE;
        }
    }
    inputsLocked = true;
    return answer;
}

void NReadLocks::UnlockInputs() {
    for (Held& held : inputs) {
        flock(held.descriptor, LOCK_UN);
        struct stat info;
        if (fstat(held.descriptor, &info) == 0) {
            held.modified = info.st_mtim;
            held.changed = info.st_ctim;
            held.size = static_cast<long long>(info.st_size);
        }
    }
    inputsLocked = false;
}

NReadLockScope::NReadLockScope(NReadLocks& locks, Kind kind)
    : locks(locks), kind(kind), outer(currentScope), wereLocked(locks.inputsLocked),
      extrasBefore(locks.extras.size()) {
    if (kind == Kind::Read) {
        failure = locks.LockInputs();
    } else if (kind == Kind::Rewrite && wereLocked) {
        locks.UnlockInputs();
    }
    currentScope = this;
}

NReadLockScope::~NReadLockScope() {
    currentScope = outer;
    // The files of this read alone go with it; the input files are left as they were found.
    while (locks.extras.size() > extrasBefore) {
        flock(locks.extras.back(), LOCK_UN);
        close(locks.extras.back());
        locks.extras.pop_back();
    }
    if (kind == Kind::Read && !wereLocked && locks.inputsLocked) {
        locks.UnlockInputs();
    } else if (kind == Kind::Rewrite && wereLocked) {
        locks.LockInputs();
    }
}

int NReadLockScope::LockOpened(int descriptor, bool exclusive, bool wait) {
    NReadLockScope* scope = currentScope;
    const bool waits = wait && (scope == nullptr || !scope->locks.waitedOut);
    const int locked = LockDescriptorWithin(descriptor, exclusive, waits ? GetFileLockTimeout() : 0);
    if (locked == ETIMEDOUT && waits && scope != nullptr) {
        scope->locks.waitedOut = true;
    }
    if (locked != 0 || scope == nullptr) {
        return locked;
    }
    // Held through a descriptor of its own: the reader may close its own at any time.
    const int second = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (second < 0) {
        return 0;
    }
    try {
        if (scope->kind == Kind::Input) {
            scope->locks.inputs.push_back(NReadLocks::Held{second, {}, {}, -1});
            scope->locks.inputsLocked = true;
        } else {
            scope->locks.extras.push_back(second);
        }
    } catch (const std::bad_alloc&) {
        close(second);
    }
    return 0;
}

void ClearLockRefusal() {
    lockRefused = false;
}

bool WasLockRefused() {
    return lockRefused;
}

} // namespace zyn
