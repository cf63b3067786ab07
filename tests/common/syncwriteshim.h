// Stand-ins for the C library's fsync, pwrite, unlink and unlinkat, so that a test can fail, slow or end a
// flush or a write of the code under test, or fail a removal: each asks the hook its test program set and
// otherwise passes the call on. A test program includes this header in one file only: its definitions take
// the place of the C library's for the whole program.
#pragma once

#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <functional>

namespace zyn::zyntest {

// The C library's definition of a function this program defines again.
template <typename Function> Function NextDefinition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// What the stand-ins ask. A hook that answers an errno value makes the call fail with it; 0 passes it on.
struct SyncWriteHooks {
    // Before a flush of the descriptor.
    std::function<int(int fd)> beforeFsync;
    // Before a write of count bytes at the offset.
    std::function<int(int fd, std::size_t count, off_t offset)> beforePwrite;
    // After a write the C library made.
    std::function<void(int fd)> afterPwrite;
    // Before a removal of the path.
    std::function<int(const char* path)> beforeUnlink;
};

inline SyncWriteHooks& SyncWriteHooksOfProgram() {
    static SyncWriteHooks hooks;
    return hooks;
}

} // namespace zyn::zyntest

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
