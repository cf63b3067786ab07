// Growth tests: the time of a piece of work at n and at 2n, the fastest of a few runs each, the two sizes
// run in turn so that both meet the same machine load. Linear work gives a ratio near 2, quadratic near 4.
// The time is the thread's CPU time, so that other processes on a loaded machine do not count.
//
// GrowthRatio is the measure every growth test takes: the size is first raised until each of a few runs takes
// at least LeastRunSeconds (a shorter run is mostly the clock's and the machine's noise; at the largest size
// a run repeats the work, up to MostRepeats times, until it does), and a round whose ratio is above the
// test's limit is measured again, so that one stretched run on a busy machine does not decide. A measure
// whose runs stay shorter than LeastRunSeconds fails, saying so; one that spends its GrowthBudgetSeconds
// stops raising the size and measuring and answers with the ratio it found.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "common/sanitizer.h"

// The CPU time the calling thread has used, in seconds: other processes on a loaded machine do not count.
inline double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The least thread CPU time one measured run of a growth test takes.
constexpr double LeastRunSeconds = 0.05;

// The thread CPU time one growth measure may spend, its sizes and rounds together. Work that grows faster
// than its test allows (a fault) takes minutes a run at the sizes right code needs, which without a budget
// ended a Debug build's test by CTest's timeout rather than by its ratio. Right code's measures take a few
// seconds.
constexpr double GrowthBudgetSeconds = 30.0;

// The budget of one measure, counted from its making: once spent, no size is raised and no run or round
// starts but those the measure needs for one ratio.
class GrowthBudget {
public:
    GrowthBudget() : start(ThreadCpuSeconds()) {}
    bool Spent() const {
        if (ThreadCpuSeconds() - start <= GrowthBudgetSeconds) {
            return false;
        }
        if (!told) {
            told = true;
            std::printf(
                "growth measure: its budget of %.0f s of CPU time is spent; it ends with the ratio it "
                "found\n",
                GrowthBudgetSeconds);
        }
        return true;
    }

private:
    double start;
    mutable bool told = false;
};

// One run of a growth test's work at a size, returning the seconds that count: the work reads
// ThreadCpuSeconds around its measured part itself, so that what it prepares for the size stays off the
// clock.
using TimedWork = std::function<double(int)>;

// The work timed whole, with the allocator's cached memory given back first (under AddressSanitizer), so that
// every run starts alike.
inline TimedWork Timed(std::function<void(int)> work) {
    return [work = std::move(work)](int n) {
        zyn::zyntest::GiveBackFreedMemory();
        const double start = ThreadCpuSeconds();
        work(n);
        return ThreadCpuSeconds() - start;
    };
}

// The least seconds of each of the works over the runs, the works run in turn so that all meet the same load;
// after the first turn, no more once the budget is spent.
inline std::vector<double> LeastSecondsInTurns(const std::vector<std::function<double()>>& works, int runs,
                                               const GrowthBudget& budget = GrowthBudget()) {
    std::vector<double> least(works.size(), 1e30);
    for (int run = 0; run < runs && (run == 0 || !budget.Spent()); ++run) {
        for (std::size_t i = 0; i < works.size(); ++i) {
            least[i] = std::min(least[i], works[i]());
        }
    }
    return least;
}

// A size found for a measure and the least of its runs there, in seconds.
struct SizeFound {
    int n = 0;
    double seconds = 0;
};

// The size from which the least of runs of the work takes at least LeastRunSeconds, as the rounds measure
// it: n doubled while a run is shorter, up to largest, or until the budget is spent. A first, cold run can
// take far longer than the later ones, so a size is kept only when every one of the runs holds. Runs still
// shorter at largest answer largest with their seconds.
inline SizeFound FindSizeForMeasure(const TimedWork& timed, int n, int largest, int runs,
                                    const GrowthBudget& budget) {
    for (;;) {
        double seconds = LeastRunSeconds;
        for (int run = 0; run < runs && seconds >= LeastRunSeconds && (run == 0 || !budget.Spent()); ++run) {
            seconds = timed(n);
        }
        if (seconds >= LeastRunSeconds || budget.Spent() || 2 * n > largest) {
            return {n, seconds};
        }
        n *= 2;
    }
}

// Fails the test under the name: runs this short are the clock's noise.
inline void FailShortRuns(const char* name, int n, double seconds) {
    ADD_FAILURE() << name << ": a run at the largest size, " << n << ", took " << seconds
                  << " s, under the least run time of " << LeastRunSeconds
                  << " s: a ratio of runs this short is the clock's noise; raise the sizes";
}

// FindSizeForMeasure's size; runs still shorter at largest fail the test under the name.
inline int SizeForMeasure(const char* name, const TimedWork& timed, int n, int largest, int runs = 3,
                          const GrowthBudget& budget = GrowthBudget()) {
    const SizeFound found = FindSizeForMeasure(timed, n, largest, runs, budget);
    if (found.seconds < LeastRunSeconds && !budget.Spent()) {
        FailShortRuns(name, found.n, found.seconds);
    }
    return found.n;
}

// The most times a measured run repeats the work at the largest size (below).
constexpr int MostRepeats = 16;

// A doubling measure: the least seconds at n and at 2n.
struct GrowthMeasure {
    int n = 0;
    double small = 0;
    double large = 0;
    double Ratio() const { return large / std::max(small, 1e-9); }
};

// One round: the least of runs at n and at 2n, taken in turn; printed under the name.
inline GrowthMeasure MeasureDoubling(const char* name, const TimedWork& timed, int n, int runs,
                                     const GrowthBudget& budget = GrowthBudget()) {
    const std::vector<double> least =
        LeastSecondsInTurns({[&] { return timed(n); }, [&] { return timed(2 * n); }}, runs, budget);
    const GrowthMeasure measure{n, least[0], least[1]};
    std::printf("doubling %s: %d in %.4f s, %d in %.4f s, ratio %.2f\n", name, n, measure.small, 2 * n,
                measure.large, measure.Ratio());
    return measure;
}

// The rounds a growth measure may take while each fails. A loaded machine can stretch linear work past its
// limit for half a minute (seen: three rounds in a row at 2.46-3.44 against 2.2, with a build, three busy
// loops and the other tests at a load of 17 on 8 cores); work of a higher order fails every round. A round
// that holds ends the measure, so right code pays for more rounds only on such a machine.
constexpr int GrowthRounds = 5;

// Rounds of a measure, up to the given number, while the last one failed and the budget lasts (one round
// always). Whether one round held.
inline bool HoldsInOneOfRounds(const std::function<bool()>& round, int rounds = GrowthRounds,
                               const GrowthBudget& budget = GrowthBudget()) {
    for (int attempt = 0; attempt < rounds && (attempt == 0 || !budget.Spent()); ++attempt) {
        if (round()) {
            return true;
        }
    }
    return false;
}

// How the work's time grows from n to 2n: n is first raised (doubling; 2n stays within largest) until each of
// as many runs as a round takes at n takes LeastRunSeconds, and one run at 2n and one at n then warm both
// sizes; then rounds of the least of runs at each size, while the ratio is above the limit (up to rounds
// of them), all within one GrowthBudget. The lowest ratio measured.
inline double GrowthRatio(const char* name, const TimedWork& timed, int n, int largest, double limit,
                          int runs = 5, int rounds = GrowthRounds) {
    const GrowthBudget budget;
    const SizeFound found = FindSizeForMeasure(timed, n, largest / 2, runs, budget);
    const int size = found.n;
    // Work faster than the test's sizes foresaw (an optimizing build) still takes runs long enough to
    // measure: at the largest size each measured run repeats the work, as often at n as at 2n.
    TimedWork measured = timed;
    if (found.seconds < LeastRunSeconds && !budget.Spent()) {
        const int repeats =
            std::min(MostRepeats, 1 + static_cast<int>(2 * LeastRunSeconds / std::max(found.seconds, 1e-4)));
        measured = [&timed, repeats](int m) {
            double seconds = 0;
            for (int i = 0; i < repeats; ++i) {
                seconds += timed(m);
            }
            return seconds;
        };
        const double seconds = measured(size);
        if (seconds < LeastRunSeconds) {
            FailShortRuns(name, size, seconds);
        }
    }
    // One run at each size off the measure, so that no round starts on memory neither size has touched.
    if (!budget.Spent()) {
        measured(2 * size);
        measured(size);
    }
    double lowest = 1e30;
    HoldsInOneOfRounds(
        [&] {
            lowest = std::min(lowest, MeasureDoubling(name, measured, size, runs, budget).Ratio());
            return lowest <= limit;
        },
        rounds, budget);
    return lowest;
}

// The input of a growth test made once a size, off the clock. Inputs of sizes below half the one asked for
// last are dropped, so that no more than the two sizes being measured stay in memory.
template <class Input> class InputsBySize {
public:
    explicit InputsBySize(std::function<Input(int)> make) : make(std::move(make)) {}

    Input& operator()(int n) {
        auto found = inputs.find(n);
        if (found == inputs.end()) {
            inputs.erase(inputs.begin(), inputs.lower_bound(n / 2));
            found = inputs.emplace(n, make(n)).first;
        }
        return found->second;
    }

private:
    std::function<Input(int)> make;
    std::map<int, Input> inputs;
};

// The work's time at 2n over its time at n, the least of runs at each size; printed under the given name.
// (GrowthRatio is the whole measure; this is one round of it at a size the caller chose.)
inline double DoublingRatio(const char* name, const std::function<void(int)>& work, int n, int runs = 5) {
    return MeasureDoubling(name, Timed(work), n, runs).Ratio();
}

// The largest ratio a doubling test accepts for linear work: right code measured up to 2.03 (the fold of
// layers, Release build), work of a higher order near 4.
constexpr double LinearRatioLimit = 2.6;

// The largest ratio accepted for linear work whose data grow out of a cache of the machine between n and 2n
// (a hash table or a name index that grows with n, walked at random): each step at 2n waits longer for
// memory than at n, which in a Release build measured up to 2.6. Work of a higher order measures near 4
// and more.
constexpr double OutOfCacheLinearRatioLimit = 3.0;

// DoublingRatio measured again (up to attempts times) while it is above LinearRatioLimit; the lowest ratio.
// A loaded machine can push one measure of linear work past the limit, quadratic work (near 4) fails every
// attempt.
inline double LowestDoublingRatio(const char* name, const std::function<void(int)>& work, int n, int runs = 5,
                                  int attempts = GrowthRounds) {
    double lowest = 1e30;
    HoldsInOneOfRounds(
        [&] {
            lowest = std::min(lowest, DoublingRatio(name, work, n, runs));
            return lowest <= LinearRatioLimit;
        },
        attempts);
    return lowest;
}
