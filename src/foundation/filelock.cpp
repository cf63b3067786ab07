// NFileLock: the cross-process writer lock of a file (flock on a transient lock file beside it), and the
// check that decides whether a writer may replace a file.
#include "foundation/filelock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "foundation/directory.h"

namespace {

constexpr int defaultTimeoutMilliseconds = 10000;

std::atomic<int> timeoutMilliseconds{defaultTimeoutMilliseconds};

// Waits between tries at a busy lock: short, so that a writer that waits gets its turn soon after the holder
// lets go, and growing, so that a long hold costs little.
constexpr std::chrono::microseconds firstPause{200};
constexpr std::chrono::microseconds longestPause{4000};

int openLockFile(const char* path) {
    int descriptor = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor < 0 && errno == EACCES) {
        // A lock file that another user made: reading is enough to lock it.
        descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    return descriptor;
}

// Whether the descriptor's file is still the one under the lock file's name (the holder before us may have
// deleted it, and a later writer may have made a new one).
bool stillNamed(int descriptor, const char* path) {
    struct stat held;
    struct stat named;
    return fstat(descriptor, &held) == 0 && lstat(path, &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

} // namespace

int GetFileLockTimeout() {
    return timeoutMilliseconds.load();
}

void SetFileLockTimeout(int milliseconds) {
    timeoutMilliseconds.store(milliseconds > 0 ? milliseconds : 0);
}

NFileLock::NFileLock(const NString& guardedPath) : lockPath(guardedPath + ".lock"), descriptor(-1) {}

NFileLock::~NFileLock() {
    Release();
}

int NFileLock::Acquire() {
    if (descriptor >= 0) {
        return 0;
    }
    const char* path = lockPath.Buffer();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(GetFileLockTimeout());
    std::chrono::microseconds pause = firstPause;
    bool folderMade = false;
    int held = -1;
    while (true) {
        if (held < 0) {
            held = openLockFile(path);
            if (held < 0) {
                int failure = errno;
                if (failure == ENOENT && !folderMade) {
                    folderMade = true;
                    MakeDirectoryPath(lockPath);
                    continue;
                }
                return failure;
            }
        }
        if (flock(held, LOCK_EX | LOCK_NB) == 0) {
            if (stillNamed(held, path)) {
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
        if (std::chrono::steady_clock::now() >= deadline) {
            close(held);
            return ETIMEDOUT;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, longestPause);
    }
}

void NFileLock::Release() {
    if (descriptor < 0) {
        return;
    }
    // Deleted while still held, so that no writer locks a file that is about to lose its name.
    unlink(lockPath.Buffer());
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
