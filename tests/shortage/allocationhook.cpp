// The allocation hook of the shortage tests (see allocationhook.h).
#include "shortage/allocationhook.h"

#include <execinfo.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/sanitizer.h"

namespace zyn::zyntest {

namespace {

// The arming of the thread that runs the work: other threads (a watcher of the child's memory) are never
// counted nor refused.
thread_local bool armed = false;
thread_local unsigned armedKinds = 0;
thread_local long long failingCall = 0;
thread_local bool failingLater = false;
thread_local long long callsSinceArmed = 0;
thread_local std::size_t failingSize = 0;
// Set by ZYN_SWEEP_TRACE=N: the stack of call N when it is refused goes to standard error.
bool traceRefusals = false;
long long tracedCall = 0;

// The calls chosen in the recorded run, and the size classes (powers of two) met of each kind.
bool recordNext = false;
bool recording = false;
long long chosen[ChosenCallCapacity];
std::size_t chosenCount = 0;
bool sizeClassMet[4][64];

// The executable segments of lib3ds, found once: its own allocations are not the hook's.
struct Segment {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};
Segment lib3dsSegments[8];
int lib3dsSegmentCount = 0;
bool lib3dsLooked = false;

int NoteLib3dsSegments(dl_phdr_info* info, std::size_t, void*) {
    if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "lib3ds") == nullptr) {
        return 0;
    }
    for (int i = 0; i < info->dlpi_phnum && lib3dsSegmentCount < 8; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD && (header.p_flags & PF_X) != 0) {
            const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
            lib3dsSegments[lib3dsSegmentCount++] = {begin, begin + header.p_memsz};
        }
    }
    return 0;
}

bool InLib3ds(const void* caller) {
    const auto address = reinterpret_cast<std::uintptr_t>(caller);
    for (int i = 0; i < lib3dsSegmentCount; ++i) {
        if (address >= lib3dsSegments[i].begin && address < lib3dsSegments[i].end) {
            return true;
        }
    }
    return false;
}

int KindIndex(unsigned kind) {
    return kind == AllocationNew ? 0 : kind == AllocationMalloc ? 1 : kind == AllocationCalloc ? 2 : 3;
}

void Choose(unsigned kind, std::size_t size) {
    int sizeClass = 0;
    while (sizeClass < 63 && (std::size_t{1} << (sizeClass + 1)) <= size) {
        ++sizeClass;
    }
    bool& met = sizeClassMet[KindIndex(kind)][sizeClass];
    const bool take = kind == AllocationRealloc || kind == AllocationCalloc || !met || size >= 1024;
    met = true;
    if (take && chosenCount < ChosenCallCapacity) {
        chosen[chosenCount++] = callsSinceArmed;
    }
}

bool Refused(unsigned kind, std::size_t size, const void* caller) {
    if (failingSize > 0 && size >= failingSize) {
        return true;
    }
    if (!armed || (armedKinds & kind) == 0 || InLib3ds(caller)) {
        return false;
    }
    ++callsSinceArmed;
    if (recording) {
        Choose(kind, size);
    }
    const bool refused = failingCall > 0 &&
                         (callsSinceArmed == failingCall || (failingLater && callsSinceArmed > failingCall));
    if (refused && traceRefusals && callsSinceArmed == failingCall && failingCall == tracedCall) {
        void* frames[32];
        const int depth = backtrace(frames, 32);
        backtrace_symbols_fd(frames, depth, STDERR_FILENO);
    }
    return refused;
}

} // namespace

bool MallocFamilyHooked() {
    return !SanitizedBuild;
}

void ArmAllocationFailure(unsigned kinds, long long failing, bool andLater) {
    if (!lib3dsLooked) {
        lib3dsLooked = true;
        dl_iterate_phdr(NoteLib3dsSegments, nullptr);
        const char* traced = std::getenv("ZYN_SWEEP_TRACE");
        traceRefusals = traced != nullptr;
        tracedCall = traced != nullptr ? std::atoll(traced) : 0;
        if (traceRefusals) {
            // The first backtrace loads what it needs: done here, unarmed.
            void* frames[4];
            backtrace(frames, 4);
        }
    }
    if (recordNext) {
        recording = true;
        chosenCount = 0;
        std::memset(sizeClassMet, 0, sizeof sizeClassMet);
    }
    armedKinds = MallocFamilyHooked() ? kinds : kinds & AllocationNew;
    failingCall = failing;
    failingLater = andLater;
    callsSinceArmed = 0;
    armed = true;
}

long long DisarmAllocationFailure() {
    armed = false;
    recording = false;
    failingCall = 0;
    return callsSinceArmed;
}

void SetFailingSize(std::size_t size) {
    failingSize = size;
}

void RecordChosenCalls(bool on) {
    recordNext = on;
}

const long long* ChosenCalls() {
    return chosen;
}

std::size_t ChosenCallCount() {
    return chosenCount;
}

} // namespace zyn::zyntest

namespace {

using zyn::zyntest::AllocationCalloc;
using zyn::zyntest::AllocationMalloc;
using zyn::zyntest::AllocationNew;
using zyn::zyntest::AllocationRealloc;

} // namespace

#ifndef ZYN_TEST_ASAN
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);

void* malloc(std::size_t size) noexcept {
    if (zyn::zyntest::Refused(AllocationMalloc, size, __builtin_return_address(0))) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    if (zyn::zyntest::Refused(AllocationCalloc, count * size, __builtin_return_address(0))) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(count, size);
}

void* realloc(void* memory, std::size_t size) noexcept {
    // A realloc to nothing frees: it is never refused.
    if (size != 0 && zyn::zyntest::Refused(AllocationRealloc, size, __builtin_return_address(0))) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(memory, size);
}
}
#endif

namespace {

void* RawAllocate(std::size_t size) {
#ifdef ZYN_TEST_ASAN
    return std::malloc(size);
#else
    // Straight to the C library: a new is one call of the hook, not two.
    return __libc_malloc(size);
#endif
}

void* Allocate(std::size_t size, std::size_t alignment) {
    // A refused new leaves errno as the C library's malloc under it does.
    if (zyn::zyntest::Refused(AllocationNew, size, __builtin_return_address(0))) {
        errno = ENOMEM;
        return nullptr;
    }
    if (size == 0) {
        size = 1;
    }
    if (alignment <= alignof(std::max_align_t)) {
        return RawAllocate(size);
    }
    void* memory = nullptr;
    return posix_memalign(&memory, alignment, size) == 0 ? memory : nullptr;
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
    void* memory = Allocate(size, alignment);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

} // namespace

void* operator new(std::size_t size) {
    return AllocateOrThrow(size, 0);
}
void* operator new[](std::size_t size) {
    return AllocateOrThrow(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
