// Stand-ins for the C library's fsync, pwrite, pread, unlink and unlinkat, so that a test can fail, slow or
// end a flush or a write of the code under test, fail or shorten a read, or fail a removal: each asks the
// hook its test program set and otherwise passes the call on. A test program includes this header in one file
// only: its definitions take the place of the C library's for the whole program.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "common/syncwritehooks.h"

extern "C" int fsync(int fd) {
    const zyn::zyntest::SyncWriteHooks& hooks = zyn::zyntest::SyncWriteHooksOfProgram();
    if (hooks.beforeFsync) {
        if (const int failure = hooks.beforeFsync(fd); failure != 0) {
            errno = failure;
            return -1;
        }
    }
    return zyn::zyntest::NextDefinition<int (*)(int)>("fsync")(fd);
}

extern "C" ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
    const zyn::zyntest::SyncWriteHooks& hooks = zyn::zyntest::SyncWriteHooksOfProgram();
    if (hooks.beforePwrite) {
        if (const int failure = hooks.beforePwrite(fd, count, offset); failure != 0) {
            errno = failure;
            return -1;
        }
    }
    const ssize_t written = zyn::zyntest::NextDefinition<ssize_t (*)(int, const void*, size_t, off_t)>(
        "pwrite")(fd, data, count, offset);
    if (hooks.afterPwrite) {
        hooks.afterPwrite(fd);
    }
    return written;
}

extern "C" ssize_t pread(int fd, void* data, size_t count, off_t offset) {
    const zyn::zyntest::SyncWriteHooks& hooks = zyn::zyntest::SyncWriteHooksOfProgram();
    if (hooks.beforePread) {
        if (const int failure = hooks.beforePread(fd, count, offset); failure != 0) {
            errno = failure;
            return -1;
        }
    }
    return zyn::zyntest::NextDefinition<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, data, count,
                                                                                         offset);
}

extern "C" int unlink(const char* path) noexcept {
    const zyn::zyntest::SyncWriteHooks& hooks = zyn::zyntest::SyncWriteHooksOfProgram();
    if (hooks.beforeUnlink) {
        if (const int failure = hooks.beforeUnlink(path); failure != 0) {
            errno = failure;
            return -1;
        }
    }
    return zyn::zyntest::NextDefinition<int (*)(const char*)>("unlink")(path);
}

extern "C" int unlinkat(int folder, const char* path, int flags) noexcept {
    const zyn::zyntest::SyncWriteHooks& hooks = zyn::zyntest::SyncWriteHooksOfProgram();
    if (hooks.beforeUnlink) {
        if (const int failure = hooks.beforeUnlink(path); failure != 0) {
            errno = failure;
            return -1;
        }
    }
    return zyn::zyntest::NextDefinition<int (*)(int, const char*, int)>("unlinkat")(folder, path, flags);
}
