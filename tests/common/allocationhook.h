// The allocation hook of the tests of what a memory shortage leaves: one replacement of the global operator
// new, malloc, calloc and realloc (common/allocationinterposer.h, compiled into a program once) that, once
// armed on a thread, refuses the chosen call of the chosen kinds on that thread (counted from 1 while armed)
// alone or with every later one, as a process under a real memory limit meets it: the call answers null with
// errno ENOMEM (operator new throws std::bad_alloc, its nothrow form answers null; a refused new may leave
// errno as it was, see SetRefusedNewKeepsErrno). A realloc to nothing frees and is never refused. Calls
// lib3ds makes itself are neither counted nor refused: a shortage inside lib3ds ends the process
// (docs/limits.md). Arm it in a forked child (zyntest::RunInChild) so that what a fault leaves (a signal, a
// sanitizer report) fails the test and not the program. Under AddressSanitizer the calls go on to its
// allocator, else to the C library's; the C library's own calls (the stream of fdopen, the folder name of
// getcwd) come through the hook in either build.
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

// Whether ArmAllocationFailure refuses malloc, calloc and realloc in this build: not under AddressSanitizer,
// where the sweeps refuse operator new alone (ArmHeapRefusal refuses every kind in every build).
bool MallocFamilyHooked();

// Arms the hook on the calling thread over the kinds of the mask (operator new alone under AddressSanitizer,
// see MallocFamilyHooked): the call numbered failing (0: none) is refused, and with andLater every call
// after it too. Counting starts afresh.
void ArmAllocationFailure(unsigned kinds, long long failing, bool andLater);
// Disarms the hook; the calls of the armed kinds seen since it was armed.
long long DisarmAllocationFailure();
// The calls refused since the hook was last armed.
long long AllocationsRefused();
// Every call of a size from the given one on is refused too, armed or not, as under an address-space limit
// (0: none); of operator new alone under AddressSanitizer.
void SetFailingSize(std::size_t size);
// Whether a refused operator new leaves errno as it was (on) rather than setting ENOMEM (the default, as the
// C library's malloc does): the language gives operator new no errno, and a program's own replacement of it
// (a host with an allocator of its own) may answer null or throw without one. Of the calling thread; the
// next disarming sets it back to the default.
void SetRefusedNewKeepsErrno(bool on);

// A record of the calls of one armed run, to choose which to refuse: the numbers of the calls that a sweep
// should try (each realloc and calloc, the first call of each kind and size class, and the calls of
// kilobytes or more), kept in a buffer of the hook's own. Begins with the next arming.
void RecordChosenCalls(bool on);
// The calls chosen in the last recorded run, in order, and their count (at most ChosenCallCapacity).
const long long* ChosenCalls();
std::size_t ChosenCallCount();
inline constexpr std::size_t ChosenCallCapacity = 1u << 16;

// The same hook under the names of the tests that refuse every kind in every build.
enum HeapCall : unsigned {
    HeapMalloc = AllocationMalloc,
    HeapCalloc = AllocationCalloc,
    HeapRealloc = AllocationRealloc,
    HeapNew = AllocationNew,
    HeapAny = AllocationEveryKind,
};
// Arms the hook over the kinds, in every build (malloc, calloc and realloc under AddressSanitizer too).
void ArmHeapRefusal(unsigned kinds, long long call, bool andEveryLater = false);
// Every call of a size from the given one on is refused, of every kind in every build (0: none).
void SetHeapFailingSize(std::size_t size);
inline long long DisarmHeapRefusal() {
    return DisarmAllocationFailure();
}
inline long long HeapCallsRefused() {
    return AllocationsRefused();
}

} // namespace zyn::zyntest
