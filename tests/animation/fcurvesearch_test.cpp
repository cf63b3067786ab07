// Key search on long curves: random searches (which go through the block index once enough of them were
// made) agree with a plain count of the keys before the time, also after keys were changed in place or added.
#include "animation/fcurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using namespace zyn;

namespace {

// The position KeyFind must give, from a plain walk over the keys.
double ExpectedPosition(const NFCurve& curve, NTime time) {
    int count = curve.KeyGetCount();
    int before = 0;
    while (before < count && curve.KeyAt(before).GetTime() <= time) {
        ++before;
    }
    if (before == 0) {
        return -0.5;
    }
    int lo = before - 1;
    if (curve.KeyAt(lo).GetTime() == time) {
        return lo;
    }
    if (lo == count - 1) {
        return count - 0.5;
    }
    NTime t0 = curve.KeyAt(lo).GetTime();
    NTime t1 = curve.KeyAt(lo + 1).GetTime();
    return lo + (time - t0).GetSecondDouble() / (t1 - t0).GetSecondDouble();
}

void ExpectRandomSearchesAgree(const NFCurve& curve, std::mt19937_64& random, int searches) {
    std::int64_t first = curve.KeyAt(0).GetTime().GetTicks();
    std::int64_t last = curve.KeyAt(curve.KeyGetCount() - 1).GetTime().GetTicks();
    std::uniform_int_distribution<std::int64_t> pick(first - 1000, last + 1000);
    std::uniform_int_distribution<int> keyPick(0, curve.KeyGetCount() - 1);
    int hint = 0;
    for (int i = 0; i < searches; ++i) {
        // Every fourth time lies exactly on a key.
        NTime time = i % 4 == 0 ? curve.KeyAt(keyPick(random)).GetTime() : NTime(pick(random));
        // The hint a search from the previous one leaves: the key found going down, the first key at or
        // after the time going up.
        int previous = std::clamp(hint, 0, curve.KeyGetCount() - 1);
        bool upward = time > curve.KeyAt(previous).GetTime();
        double position = curve.KeyFind(time, &hint);
        double expected = ExpectedPosition(curve, time);
        ASSERT_DOUBLE_EQ(position, expected) << "search " << i << " at " << time.GetTicks();
        int lower = static_cast<int>(std::floor(expected));
        int expectedHint = expected == std::floor(expected) ? lower
                           : expected < 0                   ? 0
                           : upward                         ? lower + 1
                                                            : lower;
        ASSERT_EQ(hint, expectedHint) << "search " << i;
    }
}

} // namespace

TEST(NFCurveSearchTest, RandomSearchesOnALongCurveFindTheRightKeys) {
    NFCurve curve;
    std::mt19937_64 random(5);
    std::uniform_int_distribution<std::int64_t> gap(1, 1000000);
    std::int64_t t = -5000000;
    for (int i = 0; i < 6000; ++i) {
        t += gap(random);
        curve.KeyAppend(NTime(t), static_cast<float>(i));
    }
    ExpectRandomSearchesAgree(curve, random, 3000);

    // Times changed in place (order kept) behind the index's back.
    for (int i = 0; i < curve.KeyGetCount(); i += 25) {
        NTime previous = i > 0 ? curve.KeyAt(i - 1).GetTime() : NTime(-1000000000);
        curve.KeyAt(i).SetTime(previous + (curve.KeyAt(i).GetTime() - previous) / NTime(2));
    }
    ExpectRandomSearchesAgree(curve, random, 3000);

    // Keys added and removed.
    for (int i = 0; i < 300; ++i) {
        NFCurveKey key;
        key.Set(NTime(t + 1000 * (i + 1)), 1.0f);
        curve.KeyAdd(key.GetTime(), key);
        curve.KeyRemove(i * 7);
    }
    ExpectRandomSearchesAgree(curve, random, 3000);
}
