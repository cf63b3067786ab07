// The allocation hook of the shortage tests: this program replaces the global operator new and, in a build
// without AddressSanitizer (whose allocator owns them), malloc, calloc and realloc, so that once armed on a
// thread it refuses the chosen call of that thread (counted from 1 while armed) alone or with every later
// one, as a process under a real memory limit meets it. Calls lib3ds makes itself are neither counted nor
// refused: a shortage inside lib3ds ends the process (docs/limits.md). The hook is armed only in forked
// children; no other test program has it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zyn::zyntest {

// The kinds of call the hook sees, as bits of a mask.
enum AllocationKind : unsigned {
    AllocationNew = 1u << 0,
    AllocationMalloc = 1u << 1,
    AllocationCalloc = 1u << 2,
    AllocationRealloc = 1u << 3,
    AllocationEveryKind = AllocationNew | AllocationMalloc | AllocationCalloc | AllocationRealloc,
};

// Whether malloc, calloc and realloc are hooked in this build (not under AddressSanitizer).
bool MallocFamilyHooked();

// Arms the hook on the calling thread over the kinds of the mask: the call numbered failing (0: none) is
// refused, and with andLater every call after it too. Counting starts afresh.
void ArmAllocationFailure(unsigned kinds, long long failing, bool andLater);
// Disarms the hook; the calls of the armed kinds seen since it was armed.
long long DisarmAllocationFailure();
// While armed: every call of a size from the given one on is refused too, as under an address-space limit
// (0: none).
void SetFailingSize(std::size_t size);

// A record of the calls of one armed run, to choose which to refuse: the numbers of the calls that a sweep
// should try (each realloc and calloc, the first call of each kind and size class, and the calls of
// kilobytes or more), kept in a buffer of the hook's own. Begins with the next arming.
void RecordChosenCalls(bool on);
// The calls chosen in the last recorded run, in order, and their count (at most ChosenCallCapacity).
const long long* ChosenCalls();
std::size_t ChosenCallCount();
inline constexpr std::size_t ChosenCallCapacity = 1u << 16;

} // namespace zyn::zyntest
