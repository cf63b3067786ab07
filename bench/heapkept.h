// Keeps freed memory with the process for the timed runs of a benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace zynbench {

// Large blocks come from the heap rather than their own mappings and the heap's top is never given back,
// and `warmBytes` of heap are touched once, so that timed passes do not measure the system's first touch of
// fresh pages (tens of microseconds a page on the sandboxed machines). Without it glibc's adaptive mapping
// threshold lets a small run reuse the heap of the pass before while a run twice its size maps fresh pages
// each time, and the doubling ratios measure the kernel rather than the code.
inline bool KeepFreedMemory(std::size_t warmBytes) {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    if (warmBytes > 0) {
        if (void* area = std::malloc(warmBytes)) {
            std::memset(area, 1, warmBytes);
            benchmark::DoNotOptimize(area);
            std::free(area);
        }
    }
    return true;
}

} // namespace zynbench
