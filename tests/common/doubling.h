// Doubling tests: the time of a piece of work at n and at 2n, the fastest of a few runs each, the two sizes
// run in turn so that both meet the same machine load. Linear work gives a ratio near 2, quadratic near 4.
// The time is the thread's CPU time, so that other processes on a loaded machine do not count.
#pragma once

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __sanitizer_purge_allocator();
#endif

// The CPU time the calling thread has used, in seconds: other processes on a loaded machine do not count.
inline double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The work's time at 2n over its time at n; printed for the record under the given name.
inline double DoublingRatio(const char* name, const std::function<void(int)>& work, int n, int runs = 5) {
    auto timed = [&](int count) {
#if defined(__SANITIZE_ADDRESS__)
        __sanitizer_purge_allocator();
#endif
        const double start = ThreadCpuSeconds();
        work(count);
        return ThreadCpuSeconds() - start;
    };
    double small = 1e30;
    double large = 1e30;
    for (int run = 0; run < runs; ++run) {
        small = std::min(small, timed(n));
        large = std::min(large, timed(2 * n));
    }
    double ratio = large / std::max(small, 1e-9);
    std::printf("doubling %s: %d in %.4f s, %d in %.4f s, ratio %.2f\n", name, n, small, 2 * n, large, ratio);
    return ratio;
}

// The largest ratio a doubling test accepts for linear work.
constexpr double LinearRatioLimit = 2.2;

// DoublingRatio measured again (up to attempts times) while it is above LinearRatioLimit; the lowest ratio.
// A loaded machine can push one measure of linear work past the limit, quadratic work (near 4) fails every
// attempt.
inline double LowestDoublingRatio(const char* name, const std::function<void(int)>& work, int n, int runs = 5,
                                  int attempts = 3) {
    double lowest = 1e30;
    for (int attempt = 0; attempt < attempts && lowest > LinearRatioLimit; ++attempt) {
        lowest = std::min(lowest, DoublingRatio(name, work, n, runs));
    }
    return lowest;
}
