// NFileLock: the cross-process writer lock of a file (flock on a transient lock file beside it), and the
// check that decides whether a writer may replace a file.
#include "foundation/filelock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "foundation/directory.h"

namespace zyn {

namespace {

constexpr int defaultTimeoutMilliseconds = 10000;

std::atomic<int> timeoutMilliseconds{defaultTimeoutMilliseconds};

// A waiting writer sleeps until the holder closes the lock file (an inotify event), so that it competes for
// the lock right when it is free, and not only when a sleep happens to end in the short moment between the
// holder's release and its next write. The watch is a hint: the longest sleep bounds a missed event, and
// without inotify the writer tries at these intervals.
constexpr int longestSleepMilliseconds = 20;

// Watches the inode under the lock file's name for its closes and deletion.
class CloseWatch {
public:
    explicit CloseWatch(const char* path) {
        descriptor = path != nullptr ? inotify_init1(IN_CLOEXEC | IN_NONBLOCK) : -1;
        if (descriptor >= 0 &&
            inotify_add_watch(descriptor, path, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_DELETE_SELF) < 0) {
            close(descriptor);
            descriptor = -1;
        }
    }
    ~CloseWatch() {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
    CloseWatch(const CloseWatch&) = delete;
    CloseWatch& operator=(const CloseWatch&) = delete;

    // Sleeps until an event arrives or the time has passed, then drops the events.
    void Wait(int milliseconds) {
        if (descriptor < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            return;
        }
        pollfd request{descriptor, POLLIN, 0};
        if (poll(&request, 1, milliseconds) > 0) {
            alignas(inotify_event) char events[4096];
            while (read(descriptor, events, sizeof(events)) > 0) {
            }
        }
    }

private:
    int descriptor;
};

int openLockFile(int folder, const char* path, bool ownerOnly) {
    int descriptor = openat(folder, path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, ownerOnly ? 0600 : 0644);
    if (descriptor < 0 && errno == EACCES && ownerOnly) {
        // Another user's lock file, held or left by a killed writer: it is waited for until it goes. Without
        // one, the folder refused to have it made.
        struct stat info;
        if (fstatat(folder, path, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            errno = EWOULDBLOCK;
        } else {
            errno = EACCES;
        }
    } else if (descriptor < 0 && errno == EACCES) {
        // A lock file that another user made: reading is enough to lock it. Without one, the folder refused
        // to have it made.
        descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (descriptor < 0 && errno == ENOENT) {
            errno = EACCES;
        }
    }
    return descriptor;
}

// Whether the descriptor's file is still the one under the lock file's name (the holder before us may have
// deleted it, and a later writer may have made a new one).
bool stillNamed(int descriptor, int folder, const char* path) {
    struct stat held;
    struct stat named;
    return fstat(descriptor, &held) == 0 && fstatat(folder, path, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

int GetFileLockTimeout() {
    return timeoutMilliseconds.load();
}

void SetFileLockTimeout(int milliseconds) {
    timeoutMilliseconds.store(milliseconds > 0 ? milliseconds : 0);
}

NFileLock::NFileLock(const NString& guardedPath)
    : lockPath(guardedPath + ".lock"), descriptor(-1), folder(AT_FDCWD) {}

NFileLock::NFileLock(int lockFolder, const NString& lockName)
    : lockPath(lockName), descriptor(-1), folder(lockFolder), ownerOnly(true) {}

NFileLock::~NFileLock() {
    Release();
}

int NFileLock::AcquireForReplacing(const NString& path) {
    int failure = Acquire();
    return failure != 0 ? failure : CheckFileReplaceable(path);
}

int NFileLock::Acquire() {
    if (descriptor >= 0) {
        return 0;
    }
    // Every lock has a name (at least ".lock"): an empty one is a copy memory refused, not a file to look for.
    if (lockPath.IsEmpty()) {
        return ENOMEM;
    }
    const char* path = lockPath.Buffer();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(GetFileLockTimeout());
    bool folderMade = false;
    int held = -1;
    int attempts = 0;
    while (true) {
        if (held < 0) {
            held = openLockFile(folder, path, ownerOnly);
            if (held < 0) {
                int failure = errno;
                if (failure == EWOULDBLOCK) {
                    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now());
                    if (left.count() <= 0) {
                        return ETIMEDOUT;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(
                        std::min<long long>(left.count(), longestSleepMilliseconds)));
                    continue;
                }
                if (failure == ENOENT && !folderMade && folder == AT_FDCWD) {
                    folderMade = true;
                    MakeDirectoryPath(lockPath);
                    continue;
                }
                return failure;
            }
        }
        // Watched before the try, so that a release right after a failed try still wakes this writer.
        std::optional<CloseWatch> watch;
        if (attempts > 0) {
            // A lock file in a folder held by its descriptor has no path to watch: the sleeps bound the wait.
            watch.emplace(folder == AT_FDCWD ? path : nullptr);
        }
        ++attempts;
        if (flock(held, LOCK_EX | LOCK_NB) == 0) {
            if (stillNamed(held, folder, path)) {
                descriptor = held;
                return 0;
            }
            close(held);
            held = -1;
            continue;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            int failure = errno;
            close(held);
            return failure;
        }
        // Rounded up, so that the full timeout passes before the lock is given up.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            close(held);
            return ETIMEDOUT;
        }
        if (!watch) {
            continue;
        }
        watch->Wait(static_cast<int>(std::min<long long>(left.count(), longestSleepMilliseconds)) + 1);
    }
}

int LockDescriptorWithin(int descriptor, bool exclusive, int milliseconds) {
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(milliseconds >= 0 ? milliseconds : GetFileLockTimeout());
    // Short sleeps that grow to the longest: a lock held for a moment costs little wait, one held long costs
    // few tries.
    int sleep = 1;
    while (flock(descriptor, operation) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return errno;
        }
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return ETIMEDOUT;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left.count(), sleep)));
        sleep = std::min(sleep * 2, longestSleepMilliseconds);
    }
    return 0;
}

void NFileLock::Release() {
    if (descriptor < 0) {
        return;
    }
    // Deleted while still held, so that no writer locks a file that is about to lose its name.
    unlinkat(folder, lockPath.Buffer(), 0);
    close(descriptor);
    descriptor = -1;
}

int CheckFileReplaceable(const NString& path) {
    struct stat info;
    if (lstat(path.Buffer(), &info) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    if (S_ISLNK(info.st_mode)) {
        return ELOOP;
    }
    if (S_ISDIR(info.st_mode)) {
        return EISDIR;
    }
    if (!S_ISREG(info.st_mode)) {
        return EINVAL;
    }
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(path.Buffer(), W_OK) != 0) {
        return EACCES;
    }
    return 0;
}

}  // namespace zyn
