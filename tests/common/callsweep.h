// One public call swept under a memory shortage: made afresh for each run, called once with memory and then
// with each of its allocations refused in turn, alone and with every later one, in a forked child. The call
// sums its answer up in a number and, where a row checks it, what it changes in another: under a shortage it
// must let no exception out, answer as with memory or otherwise with the refusal noted, and leave what it
// changes as with memory or as it was, nothing between.
#pragma once

#include "common/allocationhook.h"
#include "common/childprocess.h"
#include "common/eachrefusal.h"
#include "foundation/memoryrefusal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

namespace zyn::zyntest {

// What a sweep of a call found.
enum SweepStatus {
    SweptWhole = 0,
    // An exception left the call with memory.
    SweepThrewWithMemory = 2,
    // An exception left the call under a shortage.
    SweepThrewUnderShortage = 3,
    // Another answer than with memory, with no refusal noted.
    SweepOtherAnswerUnnoted = 4,
    // What the call changes left otherwise than with memory and not as it was.
    SweepLeftHalfChanged = 5,
};

// Sweeps the call: make() answers fresh objects (a pointer-like owner, made unarmed), call(objects) the
// call's answer summed up, state(objects) what it changes summed up (a constant where the row checks
// nothing). kinds are the allocation kinds refused; the child ends after seconds.
template <class Make, class Call, class State>
int SweepCallUnderShortage(const char* name, unsigned kinds, unsigned seconds, Make make, Call call, State state) {
    return RunInChild(
        [&] {
            double whole = 0.0;
            double wholeState = 0.0;
            long long calls = 0;
            {
                auto objects = make();
                ArmHeapRefusal(kinds, 0);
                try {
                    whole = call(*objects);
                } catch (...) {
                    DisarmHeapRefusal();
                    return static_cast<int>(SweepThrewWithMemory);
                }
                calls = DisarmHeapRefusal();
                wholeState = state(*objects);
            }
            int broken = SweptWhole;
            ForEachRefusedCall(calls, [&](long long refused, bool everyLater) {
                if (broken != SweptWhole) {
                    return;
                }
                auto objects = make();
                const double stateBefore = state(*objects);
                const std::uint64_t before = MemoryRefusalCount();
                double answer = 0.0;
                ArmHeapRefusal(kinds, refused, everyLater);
                try {
                    answer = call(*objects);
                } catch (...) {
                    broken = SweepThrewUnderShortage;
                }
                DisarmHeapRefusal();
                if (broken == SweptWhole && answer != whole && MemoryRefusalCount() == before) {
                    broken = SweepOtherAnswerUnnoted;
                }
                if (broken == SweptWhole) {
                    const double stateAfter = state(*objects);
                    if (stateAfter != stateBefore && stateAfter != wholeState) {
                        broken = SweepLeftHalfChanged;
                        std::fprintf(stderr, "%s: state %.17g before, %.17g after, %.17g with memory\n", name,
                                     stateBefore, stateAfter, wholeState);
                    }
                }
                if (broken != SweptWhole) {
                    std::fprintf(stderr, "%s: allocation %lld of %lld%s refused: %s\n", name, refused, calls,
                                 everyLater ? " and every later one" : "",
                                 broken == SweepThrewUnderShortage   ? "an exception left"
                                 : broken == SweepOtherAnswerUnnoted ? "another answer, no refusal noted"
                                                                     : "its objects left half-changed");
                }
            });
            return broken;
        },
        -1, seconds);
}

// The sweep's status held to its rule, with what broke it named.
inline void ExpectSweptWhole(int status) {
    EXPECT_NE(status, SweepThrewWithMemory) << "the call without a shortage let an exception out";
    EXPECT_NE(status, SweepThrewUnderShortage) << "an exception left the call";
    EXPECT_NE(status, SweepOtherAnswerUnnoted) << "the call answered otherwise without noting a refusal";
    EXPECT_NE(status, SweepLeftHalfChanged) << "the call left its objects half-changed";
    EXPECT_EQ(status, SweptWhole);
}

} // namespace zyn::zyntest
