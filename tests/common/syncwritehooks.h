// The hooks that the stand-ins of tests/common/syncwriteshim.h ask: a test file may set them without
// including the stand-ins, which one file of the program defines.
#pragma once

#include <dlfcn.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace zyn::zyntest {

// What the stand-ins ask. A hook that answers an errno value makes the call fail with it; 0 passes it on.
struct SyncWriteHooks {
    // Before a flush of the descriptor.
    std::function<int(int fd)> beforeFsync;
    // Before a write of count bytes at the offset.
    std::function<int(int fd, std::size_t count, off_t offset)> beforePwrite;
    // After a write the C library made.
    std::function<void(int fd)> afterPwrite;
    // Before a read of count bytes at the offset: the hook may lessen count (a short read, as the system may
    // give one).
    std::function<int(int fd, std::size_t& count, off_t offset)> beforePread;
    // Before a removal of the path.
    std::function<int(const char* path)> beforeUnlink;
};

inline SyncWriteHooks& SyncWriteHooksOfProgram() {
    static SyncWriteHooks hooks;
    return hooks;
}

// The C library's definition of a function this program defines again.
template <typename Function> Function NextDefinition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace zyn::zyntest
