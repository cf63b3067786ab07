// Doubling tests: the time of a piece of work at n and at 2n, the fastest of a few runs each, the two sizes
// run in turn so that both meet the same machine load. Linear work gives a ratio near 2, quadratic near 4.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

// The work's time at 2n over its time at n; printed for the record under the given name.
inline double DoublingRatio(const char* name, const std::function<void(int)>& work, int n, int runs = 5) {
    auto timed = [&](int count) {
        auto start = std::chrono::steady_clock::now();
        work(count);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
