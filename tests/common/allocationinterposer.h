// The one definition of the allocation hook (common/allocationhook.h): the hook's state and entries, and the
// replacements of malloc, calloc, realloc and the global operator new. Exactly one file of a test program
// includes it (common/heaprefusal.h does, for the programs whose shortage tests are in one file).
#pragma once

#include <execinfo.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/allocationhook.h"
#include "common/sanitizer.h"

extern "C" {
#ifdef ZYN_TEST_ASAN
void* __interceptor_malloc(std::size_t size);
void* __interceptor_calloc(std::size_t count, std::size_t size);
void* __interceptor_realloc(void* area, std::size_t size);
#define ZYN_TEST_HEAP_MALLOC __interceptor_malloc
#define ZYN_TEST_HEAP_CALLOC __interceptor_calloc
#define ZYN_TEST_HEAP_REALLOC __interceptor_realloc
#else
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* area, std::size_t size);
#define ZYN_TEST_HEAP_MALLOC __libc_malloc
#define ZYN_TEST_HEAP_CALLOC __libc_calloc
#define ZYN_TEST_HEAP_REALLOC __libc_realloc
#endif
}

namespace zyn::zyntest {

namespace allocationhook {

// The arming of the thread that runs the work: other threads (a watcher of the child's memory) are never
// counted nor refused.
thread_local bool armed = false;
thread_local unsigned armedKinds = 0;
thread_local long long failingCall = 0;
thread_local bool failingLater = false;
thread_local long long callsSinceArmed = 0;
thread_local long long refusedSinceArmed = 0;
thread_local std::size_t failingSize = 0;
thread_local unsigned failingSizeKinds = 0;
// A refused operator new leaves errno as it was (SetRefusedNewKeepsErrno).
thread_local bool newKeepsErrno = false;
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

// Counts a call of the kind; true, with errno ENOMEM, when it is to answer null. Not instrumented: the
// sanitizer's own start allocates through it before the shadow of the thread's storage is there.
__attribute__((no_sanitize("address"))) bool Refused(unsigned kind, std::size_t size, const void* caller) {
    bool refused = failingSize > 0 && size >= failingSize && (failingSizeKinds & kind) != 0;
    if (!refused && armed && (armedKinds & kind) != 0 && !InLib3ds(caller)) {
        ++callsSinceArmed;
        if (recording) {
            Choose(kind, size);
        }
        refused = failingCall > 0 &&
                  (callsSinceArmed == failingCall || (failingLater && callsSinceArmed > failingCall));
        if (refused && traceRefusals && callsSinceArmed == failingCall && failingCall == tracedCall) {
            void* frames[32];
            const int depth = backtrace(frames, 32);
            backtrace_symbols_fd(frames, depth, STDERR_FILENO);
        }
    }
    if (refused) {
        ++refusedSinceArmed;
        if (kind != AllocationNew || !newKeepsErrno) {
            errno = ENOMEM;
        }
    }
    return refused;
}

void Arm(unsigned kinds, long long failing, bool andLater) {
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
    armedKinds = kinds;
    failingCall = failing;
    failingLater = andLater;
    callsSinceArmed = 0;
    refusedSinceArmed = 0;
    armed = true;
}

void* New(std::size_t size, std::size_t alignment, const void* caller) {
    if (Refused(AllocationNew, size, caller)) {
        return nullptr;
    }
    if (size == 0) {
        size = 1;
    }
    if (alignment <= alignof(std::max_align_t)) {
        // Straight to the allocator: a new is one call of the hook, not two.
        return ZYN_TEST_HEAP_MALLOC(size);
    }
    void* memory = nullptr;
    return posix_memalign(&memory, alignment, size) == 0 ? memory : nullptr;
}

void* NewOrThrow(std::size_t size, std::size_t alignment, const void* caller) {
    void* memory = New(size, alignment, caller);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

} // namespace allocationhook

bool MallocFamilyHooked() {
    return !SanitizedBuild;
}

void ArmAllocationFailure(unsigned kinds, long long failing, bool andLater) {
    allocationhook::Arm(MallocFamilyHooked() ? kinds : kinds & AllocationNew, failing, andLater);
}

void ArmHeapRefusal(unsigned kinds, long long call, bool andEveryLater) {
    allocationhook::Arm(kinds, call, andEveryLater);
}

long long DisarmAllocationFailure() {
    allocationhook::armed = false;
    allocationhook::recording = false;
    allocationhook::failingCall = 0;
    allocationhook::newKeepsErrno = false;
    return allocationhook::callsSinceArmed;
}

long long AllocationsRefused() {
    return allocationhook::refusedSinceArmed;
}

void SetFailingSize(std::size_t size) {
    allocationhook::failingSize = size;
    allocationhook::failingSizeKinds = MallocFamilyHooked() ? AllocationEveryKind : AllocationNew;
}

void SetHeapFailingSize(std::size_t size) {
    allocationhook::failingSize = size;
    allocationhook::failingSizeKinds = AllocationEveryKind;
}

void SetRefusedNewKeepsErrno(bool on) {
    allocationhook::newKeepsErrno = on;
}

void RecordChosenCalls(bool on) {
    allocationhook::recordNext = on;
}

const long long* ChosenCalls() {
    return allocationhook::chosen;
}

std::size_t ChosenCallCount() {
    return allocationhook::chosenCount;
}

} // namespace zyn::zyntest

#ifdef ZYN_TEST_ASAN
// The dynamic loader's thread vectors now come through the calloc below, so LeakSanitizer no longer sees the
// loader as their caller and would report them: they live as long as their threads, and are no leak.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:allocate_dtv\n";
}
#endif

extern "C" void* malloc(std::size_t size) noexcept {
    return zyn::zyntest::allocationhook::Refused(zyn::zyntest::AllocationMalloc, size,
                                                 __builtin_return_address(0))
               ? nullptr
               : ZYN_TEST_HEAP_MALLOC(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
    return zyn::zyntest::allocationhook::Refused(zyn::zyntest::AllocationCalloc, count * size,
                                                 __builtin_return_address(0))
               ? nullptr
               : ZYN_TEST_HEAP_CALLOC(count, size);
}

extern "C" void* realloc(void* area, std::size_t size) noexcept {
    // A realloc to nothing frees: it is never refused.
    return size != 0 && zyn::zyntest::allocationhook::Refused(zyn::zyntest::AllocationRealloc, size,
                                                              __builtin_return_address(0))
               ? nullptr
               : ZYN_TEST_HEAP_REALLOC(area, size);
}

void* operator new(std::size_t size) {
    return zyn::zyntest::allocationhook::NewOrThrow(size, 0, __builtin_return_address(0));
}
void* operator new[](std::size_t size) {
    return zyn::zyntest::allocationhook::NewOrThrow(size, 0, __builtin_return_address(0));
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return zyn::zyntest::allocationhook::NewOrThrow(size, static_cast<std::size_t>(alignment),
                                                    __builtin_return_address(0));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return zyn::zyntest::allocationhook::NewOrThrow(size, static_cast<std::size_t>(alignment),
                                                    __builtin_return_address(0));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return zyn::zyntest::allocationhook::New(size, 0, __builtin_return_address(0));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return zyn::zyntest::allocationhook::New(size, 0, __builtin_return_address(0));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return zyn::zyntest::allocationhook::New(size, static_cast<std::size_t>(alignment),
                                             __builtin_return_address(0));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return zyn::zyntest::allocationhook::New(size, static_cast<std::size_t>(alignment),
                                             __builtin_return_address(0));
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
