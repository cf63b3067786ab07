// Tests of the constant key reducer (runs, keep flags, channel tolerances, the batched removal against
// KeyRemoveRange run by run), the unroll filter and the resample filter.
#include "fcurvefiltertesting.h"

#include "animation/animationsettings.h"
#include "animation/fcurvefilterreduce.h"
#include "animation/fcurvefilterutil.h"
#include "foundation/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace zyn;

using namespace filtertesting;

namespace {

// Cubic user keys with both slopes set to zero have flat tangents that do not depend on their
// neighbours, so a run of them is constant in slope as well as in value.
CurvePtr Flat(int n, float value) {
    CurvePtr curve(NFCurve::Create());
    for (int i = 0; i < n; ++i) {
        curvetesting::AddKeys(*curve, {{static_cast<double>(i), value, NFCurveKey::InterpolationCubic,
                                        NFCurveKey::TangentUser, 0.0f, 0.0f}});
    }
    return curve;
}

} // namespace

TEST(NFCurveFilterConstantKeyReducerTest, FlatCurvesAndTheKeepFlags) {
    NFCurveFilterConstantKeyReducer filter;
    EXPECT_STREQ(filter.GetName(), "Constant Key Reducer");
    EXPECT_EQ(filter.GetDerivativeTolerance(), 5e-13);
    EXPECT_EQ(filter.GetRotationTolerance(), 0.0005);

    // With neither keep flag set, a flat curve needs no keys: its value moves to the curve's
    // default and it still evaluates to 3.
    CurvePtr curve = Flat(6, 3.0f);
    EXPECT_TRUE(filter.Apply(*curve));
    EXPECT_EQ(curve->KeyGetCount(), 0);
    EXPECT_EQ(curve->GetValue(), 3.0f);

    // Apply edits the curve in place, so each case builds a new one. The filter is reused and its
    // flags persist, which is why the next case has to clear this flag before setting the other.
    curve = Flat(6, 3.0f);
    filter.SetKeepFirstAndLastKeys(true);
    EXPECT_TRUE(filter.Apply(*curve));
    EXPECT_EQ(KeyTimes(*curve), (std::vector<double>{0, 5}));

    curve = Flat(6, 3.0f);
    filter.SetKeepFirstAndLastKeys(false);
    filter.SetKeepOneKey(true);
    EXPECT_TRUE(filter.Apply(*curve));
    EXPECT_EQ(KeyTimes(*curve), (std::vector<double>{0}));

    CurvePtr empty(NFCurve::Create());
    EXPECT_FALSE(filter.Apply(*empty));
    // The error number for an empty curve is 0, so callers must detect failure from the returned
    // bool and not from a nonzero number.
    EXPECT_EQ(filter.GetLastErrorID(), 0);
    EXPECT_STREQ(filter.GetLastErrorString(), "ConstantKeyReducer, No key to be filtered.");
}

TEST(NFCurveFilterConstantKeyReducerTest, RemovesTheInsideOfAFlatRun) {
    CurvePtr curve(NFCurve::Create());
    const float values[] = {0, 1, 1, 1, 1, 2};
    for (int i = 0; i < 6; ++i) {
        curvetesting::AddKeys(*curve, {{static_cast<double>(i), values[i], NFCurveKey::InterpolationCubic,
                                        NFCurveKey::TangentUser, 0.0f, 0.0f}});
    }
    NFCurveFilterConstantKeyReducer filter;
    EXPECT_TRUE(filter.Apply(*curve));
    // Keys 1 to 4 form the run. Its ends at 1 and 4 must stay, because they bound the ramps from 0
    // and to 2; only keys 2 and 3 can go without changing the shape.
    EXPECT_EQ(KeyTimes(*curve), (std::vector<double>{0, 1, 4, 5}));
}

TEST(NFCurveFilterConstantKeyReducerTest, ASingleKeyWithinTheSpanBecomesTheDefault) {
    NFCurveFilterConstantKeyReducer filter;
    CurvePtr plain = MakeCurve({{1, 2.0f}});
    EXPECT_TRUE(filter.Apply(*plain));
    EXPECT_EQ(plain->KeyGetCount(), 0);
    EXPECT_EQ(plain->GetValue(), 2.0f);
    CurvePtr outside = MakeCurve({{1, 2.0f}});
    // The single key at 1 s now lies before the span, so it may be neither removed nor turned into
    // the default value.
    filter.SetStartTime(Seconds(2));
    EXPECT_FALSE(filter.Apply(*outside));
    EXPECT_EQ(outside->KeyGetCount(), 1);
    EXPECT_STREQ(filter.GetLastErrorString(), "ConstantKeyReducer, No key were changed by filter.");
}

TEST(NFCurveFilterConstantKeyReducerTest, NodeToleranceFollowsTheChannel) {
    for (const char* name : {"R", "T"}) {
        NodePtr node = MakeChannelNode(name, name[0] == 'R' ? "Lcl Rotation" : "Lcl Translation", {0, 0, 0});
        NFCurve* x = node->GetChild(0)->FCurveGet();
        for (int i = 0; i < 5; ++i) {
            // The values alternate between 1.0 and 1.0004. That step is below the rotation
            // tolerance of 0.0005, so the rotation channel is emptied, but far above 5e-13, so the
            // translation channel keeps its five keys.
            curvetesting::AddKeys(
                *x, {{static_cast<double>(i), 1.0f + (i % 2) * 0.0004f, NFCurveKey::InterpolationLinear}});
        }
        NFCurveFilterConstantKeyReducer filter;
        // The result is ignored because it differs between the two channels; the key counts below
        // tell the cases apart.
        filter.Apply(*node, true);
        if (name[0] == 'R') {
            EXPECT_EQ(x->KeyGetCount(), 0);
        } else {
            EXPECT_EQ(x->KeyGetCount(), 5);
        }
        // The tolerance chosen for a channel applies only while the node is filtered. The filter's
        // own settings must read the same afterwards, or the next curve would be reduced with the
        // wrong limits.
        EXPECT_EQ(filter.GetDerivativeTolerance(), 5e-13);
        EXPECT_EQ(filter.GetValueTolerance(), 5e-13);
    }
}

TEST(NFCurveFilterConstantKeyReducerTest, BatchedRemovalMatchesKeyRemoveRangeRunByRun) {
    std::mt19937 random(3);
    std::uniform_int_distribution<int> runLength(1, 6);
    std::uniform_int_distribution<int> level(0, 3);
    for (int round = 0; round < 60; ++round) {
        std::vector<float> values;
        // The length is tested before a run is added, so the result has 40 to 45 values.
        // Neighbouring runs can draw the same level and merge into one longer than six.
        while (values.size() < 40) {
            float v = static_cast<float>(level(random));
            for (int k = runLength(random); k > 0; --k) {
                values.push_back(v);
            }
        }
        CurvePtr curve = RandomCurve(random, static_cast<int>(values.size()),
                                     [&](int i) { return values[static_cast<std::size_t>(i)]; });
        // Flat user and linear keys make long runs; keep some of the random kinds to vary the hand-overs.
        for (int i = 0; i < curve->KeyGetCount(); ++i) {
            // Keys at indices divisible by three keep their random slopes, so flat runs are
            // interrupted at places the reducer has to recognise by slope and not by value.
            if (i % 3 != 0 && curve->KeyAt(i).IsCubicUser()) {
                curve->KeyAt(i).SetData(NFCurveKey::RightSlot, 0.0f);
                curve->KeyAt(i).SetData(NFCurveKey::NextLeftSlot, 0.0f);
            }
        }
        // The copy is taken after the slopes are edited and before the filter runs, so both forms
        // start from identical keys.
        CurvePtr expected = CopyOf(*curve);
        NFCurveFilterConstantKeyReducer filter;
        filter.SetKeepFirstAndLastKeys(true);
        // The levels are whole numbers, so a value tolerance of 1e-6 joins equal levels only. The
        // slope tolerance alternates between nearly exact and 0.5, which moves the places where
        // runs end.
        filter.SetDerivativeTolerance(round % 2 == 0 ? 1e-6 : 0.5);
        filter.SetValueTolerance(1e-6);
        if (round % 3 == 1) {
            filter.SetStartTime(Seconds(0.3));
            filter.SetStopTime(Seconds(1.0));
        }
        bool changed = filter.Apply(*curve);
        // The reference reads its tolerances, flags and span from the same filter object, so the
        // two forms cannot drift apart in their settings. Both the result and the surviving keys
        // are compared.
        EXPECT_EQ(changed, ReferenceConstantKeyReducer(*expected, filter));
        ExpectSameKeys(*curve, *expected);
    }
}

// The reducer takes an anchor's slope only when the key before it could join its run, and copies the keys
// only at the first removal. Curves of motion data (mostly changing values, plateaus of user, auto and other
// keys here and there, a thousand curves) reduce exactly as the run-by-run form that takes every slope.
TEST(NFCurveFilterConstantKeyReducerTest, ReducesMotionCurvesAsTheRunByRunForm) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> stretch(1, 9);
    std::uniform_int_distribution<int> coin(0, 3);
    const double derivativeTolerances[] = {5e-13, 1e-6, 0.05, 0.5};
    const double valueTolerances[] = {5e-13, 1e-6, 0.02};
    int reduced = 0;
    for (int round = 0; round < 1000; ++round) {
        // Stretches of changing values (a sine) between held values.
        std::vector<float> values;
        double phase = round * 0.37;
        while (values.size() < 60) {
            int length = stretch(random);
            // Every fourth round has no plateaus at all; in the others about three stretches in
            // four are held. The test of the round comes first, so rounds without plateaus draw no
            // coin here.
            bool hold = round % 4 != 3 && coin(random) != 0;
            // The held level is rounded to quarters: a sine of 0.3 gives 1.2, then 1, then 0.25.
            // The phase goes on advancing during a hold, so the next changing stretch starts
            // further along the sine.
            float held = static_cast<float>(std::round(4.0 * std::sin(phase)) / 4.0);
            for (int k = 0; k < length; ++k) {
                phase += 0.2;
                values.push_back(hold ? held : static_cast<float>(std::sin(phase)));
            }
        }
        CurvePtr curve = RandomCurve(random, static_cast<int>(values.size()),
                                     [&](int i) { return values[static_cast<std::size_t>(i)]; });
        // Inside the plateaus, flat user keys and auto keys (whose slopes change when their neighbours are
        // removed, so that runs end on slope breaks).
        for (int i = 1; i < curve->KeyGetCount(); ++i) {
            // Exact comparison finds the keys that repeat the value before them. The first key of
            // a plateau fails this test and keeps its random kind, which varies how a run begins.
            if (values[static_cast<std::size_t>(i)] != values[static_cast<std::size_t>(i - 1)]) {
                continue;
            }
            NFCurveKey& key = curve->KeyAt(i);
            // Of the four equally likely draws, one leaves the key alone, one makes it a flat user
            // key and two make it automatic.
            switch (coin(random)) {
            case 0:
                break;
            case 1:
                key.Set(key.GetTime(), key.GetValue(), NFCurveKey::InterpolationCubic,
                        NFCurveKey::TangentUser, 0.0f, 0.0f);
                break;
            default:
                key.Set(key.GetTime(), key.GetValue(), NFCurveKey::InterpolationCubic,
                        NFCurveKey::TangentAuto);
                break;
            }
        }
        CurvePtr expected = CopyOf(*curve);
        NFCurveFilterConstantKeyReducer filter;
        filter.SetKeepFirstAndLastKeys(true);
        filter.SetDerivativeTolerance(derivativeTolerances[round % 4]);
        // The two indices step at different rates, so twelve successive rounds cover the twelve
        // pairs of tolerances. Round 5, for instance, uses index 1 of both arrays.
        filter.SetValueTolerance(valueTolerances[(round / 4) % 3]);
        if (round % 5 == 2) {
            filter.SetStartTime(Seconds(0.4));
            filter.SetStopTime(Seconds(1.5));
        }
        bool changed = filter.Apply(*curve);
        EXPECT_EQ(changed, ReferenceConstantKeyReducer(*expected, filter)) << "round " << round;
        ExpectSameKeys(*curve, *expected);
        reduced += changed ? 1 : 0;
    }
    // Both kinds of curves were met: some reduced, some left as they were.
    EXPECT_GT(reduced, 300);
    EXPECT_LT(reduced, 900);
}

namespace {

// Keys of every interpolation code and tangent mode, slots and TCB data from values around the automatic
// mapping's limits (100, 500) and beyond, with random weighted and velocity bits, at times that mostly rise
// (sometimes equal or falling), with values from a small set (mostly one value, so that runs of identical
// keys are common; signed zeros, infinities and NaN among the rest). Filled in bulk: no order check.
CurvePtr AnyKindsCurve(std::mt19937& random, int n) {
    // The order matters: the first four entries are the small ones, and the code below picks from
    // them alone by taking the drawn index modulo 4.
    static const float slots[] = {0.0f,
                                  -0.0f,
                                  1.0f,
                                  -1.0f,
                                  99.5f,
                                  100.0f,
                                  -100.0f,
                                  500.0f,
                                  -500.0f,
                                  500.5f,
                                  -501.0f,
                                  700.0f,
                                  -900.0f,
                                  std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::quiet_NaN()};
    // Six of the eleven entries are 1.5, and the value is redrawn for only 30 percent of the keys,
    // so long runs of one value are common.
    static const float values[] = {1.5f,
                                   1.5f,
                                   1.5f,
                                   1.5f,
                                   1.5f,
                                   1.5f,
                                   2.0f,
                                   0.0f,
                                   -0.0f,
                                   std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::quiet_NaN()};
    // These are raw low flag bits. 8 fills five of the eleven places, and entries such as 10 = 8 +
    // 2 set several bits at once, so combined codes are exercised too.
    static const int interpolations[] = {0, 2, 4, 6, 8, 8, 8, 8, 8, 10, 14};
    std::uniform_int_distribution<int> slot(0, static_cast<int>(std::size(slots)) - 1);
    std::uniform_int_distribution<int> valueIndex(0, static_cast<int>(std::size(values)) - 1);
    std::uniform_int_distribution<int> interpolation(0, static_cast<int>(std::size(interpolations)) - 1);
    std::uniform_int_distribution<int> mode(0, 15);
    std::uniform_int_distribution<int> bits(0, 15);
    std::uniform_int_distribution<int> percent(0, 99);
    CurvePtr curve(NFCurve::Create());
    // Keys are written by index between the begin and end calls, which allows equal and falling
    // times that are needed here.
    curve->KeyBulkBegin(n);
    std::int64_t ticks = 0;
    float value = 1.5f;
    for (int i = 0; i < n; ++i) {
        const int step = percent(random);
        // Three percent of the steps repeat the previous time and two percent go back by 1000
        // ticks; the rest advance by 1000000.
        ticks += step < 3 ? 0 : step < 5 ? -1000 : 1000000;
        if (percent(random) < 30) {
            value = values[valueIndex(random)];
        }
        NFCurveKey key;
        key.Set(NTime(ticks), value);
        // Half the keys automatic (plain or broken), the others of any mode.
        const int tangentMode =
            percent(random) < 50 ? (percent(random) < 70 ? 0x100 : 0x900) : mode(random) << 8;
        // The parts can be joined with OR because they use separate bits: the interpolation codes
        // go no higher than 14, and the tangent mode is shifted up by eight, so a drawn mode of 9
        // becomes 0x900.
        std::uint32_t flags = static_cast<std::uint32_t>(interpolations[interpolation(random)]) |
                              static_cast<std::uint32_t>(tangentMode);
        const int extra = bits(random);
        flags |= (extra & 1 ? NFCurveKey::WeightedRight : 0) |
                 (extra & 2 ? NFCurveKey::WeightedNextLeft : 0) |
                 (extra & 4 ? NFCurveKey::VelocityRight : 0) | (extra & 8 ? NFCurveKey::VelocityNextLeft : 0);
        // The flags are set after Set has given the key its time and value, and the data comes
        // after the flags. For 70 percent of the keys the slots are then written once more with
        // small values; the others get nothing beyond the raw writes.
        key.SetFlags(flags);
        key.SetRawData(NFCurveKey::Tension, slots[slot(random)]);
        key.SetRawData(NFCurveKey::Continuity, slots[slot(random)]);
        key.SetRawData(NFCurveKey::Bias, slots[slot(random)]);
        if (percent(random) < 70) {
            // Mostly small slots, as automatic keys have.
            key.SetData(NFCurveKey::RightSlot, slots[slot(random) % 4]);
            key.SetData(NFCurveKey::NextLeftSlot, slots[slot(random) % 4]);
        }
        curve->KeyAt(i) = key;
    }
    curve->KeyBulkEnd(n);
    return curve;
}

} // namespace

// Both derivatives of every key that HasZeroDerivatives accepts are zero, for every key kind, slot, TCB
// setting and neighbour; among the keys whose neighbours hold the same value many have other derivatives,
// so the answer is not the value test alone.
TEST(NFCurveFilterUtilityTest, KeysWithZeroDerivativesHaveZeroDerivatives) {
    std::mt19937 random(5);
    // The setting is global, so it is saved here and put back at the end; later tests in the same
    // process would otherwise inherit the last round's choice. The checks in between use EXPECT,
    // which does not leave the test early and skip the restoration.
    const bool tcbLeftFromRight = GetTcbLeftFromRight();
    int accepted = 0;
    int flatButSloped = 0;
    int oneRuns = 0;
    for (int round = 0; round < 3000; ++round) {
        CurvePtr curve = AnyKindsCurve(random, 1 + round % 40);
        if (round % 4 == 3) {
            // A constant channel, or one with a single key that differs (kind, value or time).
            CurvePtr other = AnyKindsCurve(random, curve->KeyGetCount());
            // Round 3 draws the index of one key that will differ, while round 7 uses -1, which
            // matches no index and leaves the channel wholly constant. The second curve has the
            // same length, so the drawn index is valid in both.
            const int odd = round % 8 == 3
                                ? static_cast<int>(random() % static_cast<unsigned>(curve->KeyGetCount()))
                                : -1;
            for (int i = 0; i < curve->KeyGetCount(); ++i) {
                curve->KeyAt(i).Set(NTime(1000000LL * i), 1.5f);
                if (i == odd) {
                    const NTime time = curve->KeyAt(i).GetTime();
                    curve->KeyAt(i) = other->KeyAt(i);
                    // Half the time the replaced key gets its regular time back, so it differs in
                    // kind or value only. Otherwise it keeps the other curve's time and may be out
                    // of order.
                    if (random() % 2 == 0) {
                        curve->KeyAt(i).SetTime(time);
                    }
                }
            }
        }
        SetTcbLeftFromRight(round % 2 == 0);
        const int n = curve->KeyGetCount();
        bool allZero = true;
        for (int i = 0; i < n; ++i) {
            const double left = curve->GetLeftDerivative(i);
            const double right = curve->GetRightDerivative(i);
            const bool zero = fcurvefilter::HasZeroDerivatives(*curve, i);
            allZero = allZero && zero;
            // The check runs one way only. An accepted key must have two zero derivatives, while a
            // rejected key may have them too, since the predicate is allowed to be cautious.
            if (zero) {
                ++accepted;
                EXPECT_EQ(left, 0.0) << "round " << round << " key " << i;
                EXPECT_EQ(right, 0.0) << "round " << round << " key " << i;
                continue;
            }
            const float v = curve->KeyAt(i).GetValue();
            // An end key has no neighbour on one side, and that side counts as equal. A NaN value
            // equals nothing, so such a key is counted as flat only when it has no neighbours.
            const bool sameValues = (i == 0 || curve->KeyAt(i - 1).GetValue() == v) &&
                                    (i + 1 == n || curve->KeyAt(i + 1).GetValue() == v);
            if (sameValues && !(left == 0.0 && right == 0.0)) {
                ++flatButSloped;
            }
        }
        // The one-pass form over whole curves.
        EXPECT_EQ(fcurvefilter::HasOnlyZeroDerivatives(*curve), n >= 2 && allZero) << "round " << round;
        oneRuns += n >= 2 && allZero ? 1 : 0;
    }
    SetTcbLeftFromRight(tcbLeftFromRight);
    // The lower bounds keep the test meaningful: a predicate that rejected every key would satisfy
    // the one-way check above without proving anything.
    EXPECT_GT(accepted, 5000);
    EXPECT_GT(flatButSloped, 2000);
    EXPECT_GT(oneRuns, 400);
    // Index 3 is one past the end of three keys and -1 lies before the start; both must be
    // answered with false.
    EXPECT_FALSE(fcurvefilter::HasZeroDerivatives(*AnyKindsCurve(random, 3), 3));
    EXPECT_FALSE(fcurvefilter::HasZeroDerivatives(*AnyKindsCurve(random, 3), -1));
}

// Runs of identical keys of every kind (automatic keys with slots past the mapping's limits, TCB, user,
// linear and constant keys, repeated and falling times) reduce exactly as the run-by-run form that takes
// every slope.
TEST(NFCurveFilterConstantKeyReducerTest, RunsOfEveryKeyKindReduceAsTheRunByRunForm) {
    std::mt19937 random(23);
    const double derivativeTolerances[] = {5e-13, 1e-6, 0.5, 30.0};
    // The wide value tolerance of 0.6 lets 1.5 and 2.0 join, as they differ by 0.5, but keeps 1.5
    // and 0.0 apart. The narrow one joins only values that are practically equal.
    const double valueTolerances[] = {5e-13, 0.6};
    const bool tcbLeftFromRight = GetTcbLeftFromRight();
    int reduced = 0;
    for (int round = 0; round < 2000; ++round) {
        CurvePtr curve = AnyKindsCurve(random, 2 + round % 50);
        // The derivative setting is chosen before either form runs, so the filter and the
        // reference compute slopes under the same rule.
        SetTcbLeftFromRight(round % 3 == 0);
        CurvePtr expected = CopyOf(*curve);
        NFCurveFilterConstantKeyReducer filter;
        filter.SetKeepFirstAndLastKeys(true);
        filter.SetDerivativeTolerance(derivativeTolerances[round % 4]);
        filter.SetValueTolerance(valueTolerances[(round / 4) % 2]);
        if (round % 5 == 2) {
            // The first key lies at 1000000 ticks, so with regular steps this span covers keys 2
            // to 29. Longer curves have keys on both sides that must survive.
            filter.SetStartTime(NTime(3000000));
            filter.SetStopTime(NTime(30000000));
        }
        bool changed = filter.Apply(*curve);
        EXPECT_EQ(changed, ReferenceConstantKeyReducer(*expected, filter)) << "round " << round;
        ExpectSameKeys(*curve, *expected);
        reduced += changed ? 1 : 0;
    }
    SetTcbLeftFromRight(tcbLeftFromRight);
    EXPECT_GT(reduced, 400);
    EXPECT_LT(reduced, 1950);
}

// A curve of identical automatic keys (the constant channels of motion data) empties to its value, keeps its
// first key, or keeps both ends, as the keep flags say.
TEST(NFCurveFilterConstantKeyReducerTest, ACurveOfIdenticalAutomaticKeys) {
    // Each call builds a new curve because the filter empties or thins the one it is given.
    auto identical = [] {
        CurvePtr curve(NFCurve::Create());
        curve->KeyBulkBegin(500);
        for (int i = 0; i < 500; ++i) {
            curve->KeyAt(i).Set(Seconds(i / 30.0), 7.25f);
        }
        curve->KeyBulkEnd(500);
        return curve;
    };
    NFCurveFilterConstantKeyReducer filter;
    CurvePtr curve = identical();
    EXPECT_TRUE(filter.Apply(*curve));
    EXPECT_EQ(curve->KeyGetCount(), 0);
    EXPECT_EQ(curve->GetValue(), 7.25f);
    filter.SetKeepOneKey(true);
    curve = identical();
    CurvePtr first = identical();
    EXPECT_TRUE(filter.Apply(*curve));
    ASSERT_EQ(curve->KeyGetCount(), 1);
    // The comparison with an untouched curve covers the whole key, not just its value: the key
    // that is kept must not be rewritten on the way.
    EXPECT_TRUE(curve->KeyAt(0).IsIdentical(first->KeyAt(0)));
    filter.SetKeepOneKey(false);
    filter.SetKeepFirstAndLastKeys(true);
    curve = identical();
    CurvePtr expected = identical();
    EXPECT_TRUE(filter.Apply(*curve));
    // The reference runs with both ends kept, as the filter did, and must report a change too
    // before the remaining two keys are compared.
    EXPECT_TRUE(ReferenceConstantKeyReducer(*expected, filter));
    EXPECT_EQ(KeyTimes(*curve), (std::vector<double>{0.0, 499 / 30.0}));
    ExpectSameKeys(*curve, *expected);
}

TEST(NFCurveFilterUnrollTest, TakesTheNearerEquivalentAngles) {
    NodePtr node = MakeRotationNode({{0, 170, 0, 0}, {1, -170, 0, 0}});
    NFCurveFilterUnroll filter;
    EXPECT_EQ(filter.GetQualityThreshold(), 0.25);
    EXPECT_FALSE(filter.GetTestPath());
    EXPECT_TRUE(filter.Apply(*node, true));
    // 190 is the same angle as -170 but lies 20 degrees from the previous key instead of 340.
    EXPECT_FLOAT_EQ(node->GetChild(0)->FCurveGet()->KeyAt(1).GetValue(), 190.0f);

    NFCurveFilterUnroll other;
    // A translation node is refused because adding full turns is meaningless for its values. The
    // refusal has its own error text, distinct from the one for a rotation node without keys.
    NodePtr translation = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    EXPECT_FALSE(other.Apply(*translation, true));
    EXPECT_EQ(other.GetLastErrorID(), 2);
    EXPECT_STREQ(other.GetLastErrorString(), "Unroll Filter, Works only on rotation CurveNodes.");
    NodePtr empty = MakeRotationNode({});
    EXPECT_FALSE(other.Apply(*empty, true));
    EXPECT_STREQ(other.GetLastErrorString(), "Unroll Filter, No key to be filtered.");
    CurvePtr curve = MakeCurve({{0, 1.0f}});
    EXPECT_FALSE(other.Apply(*curve));
    EXPECT_EQ(other.GetLastErrorID(), 2);
}

TEST(NFCurveFilterUnrollTest, KeepsTheRotationsAndMakesTheAnglesContinuous) {
    std::mt19937 random(17);
    std::uniform_real_distribution<double> angle(-180.0, 180.0);
    for (int order : {0, 4, 10}) {
        std::vector<std::vector<double>> keys;
        for (int k = 0; k < 30; ++k) {
            // The middle angle is halved to stay between -90 and 90, while the outer two cover the
            // full turn. The time comes first, so the angles sit at indices 1 to 3.
            keys.push_back({k / 10.0, angle(random), angle(random) / 2.0, angle(random)});
        }
        NodePtr node = MakeRotationNode(keys, order);
        NFCurveFilterUnroll filter;
        ASSERT_TRUE(filter.Apply(*node, true));
        for (int k = 0; k < 30; ++k) {
            std::vector<double> after = KeyAngles(*node, k);
            const std::vector<double>& before = keys[static_cast<std::size_t>(k)];
            double source[3] = {before[1], before[2], before[3]};
            // Unrolling may choose different angles but never another rotation, so the matrices
            // are compared. The tolerance leaves room for angles stored as float.
            nodetesting::ExpectSameRotation(nodetesting::Rotation(source, order).data(),
                                            nodetesting::Rotation(after.data(), order).data(), 2e-5);
            if (k > 0) {
                std::vector<double> previous = KeyAngles(*node, k - 1);
                for (int c = 0; c < 3; ++c) {
                    // After unrolling, a channel may move by at most half a turn between
                    // successive keys; a larger step would mean that a nearer equivalent had been
                    // missed. The extra 1e-3 absorbs rounding.
                    EXPECT_LE(
                        std::fabs(after[static_cast<std::size_t>(c)] - previous[static_cast<std::size_t>(c)]),
                        180.0 + 1e-3)
                        << "order " << order << " key " << k;
                }
            }
        }
    }
}

TEST(NFCurveFilterUnrollTest, ThreeCurvesAreLentToARotationNode) {
    CurvePtr x = MakeCurve({{0, 170.0f}, {1, -170.0f}});
    CurvePtr y = MakeCurve({{0, 0.0f}, {1, 0.0f}});
    CurvePtr z = MakeCurve({{0, 0.0f}, {1, 0.0f}});
    // The array only borrows the curves. They are still read through their owners after the call,
    // so the filter must hand them back intact when its temporary node goes away.
    NFCurve* curves[] = {x.get(), y.get(), z.get()};
    NFCurveFilterUnroll filter;
    EXPECT_TRUE(filter.Apply(curves, 3));
    EXPECT_FLOAT_EQ(x->KeyAt(1).GetValue(), 190.0f);
    // Two curves cannot form a rotation, so the call fails with the same error number as a node of
    // the wrong type.
    EXPECT_FALSE(filter.Apply(curves, 2));
    EXPECT_EQ(filter.GetLastErrorID(), 2);
}

TEST(NFCurveFilterUnrollTest, PathQuality) {
    double a[3] = {0, 0, 0};
    double b[3] = {10, 0, 0};
    EXPECT_NEAR(NFCurveFilterUnroll::RotationPathQuality(a, b), 1.0, 1e-9);
    double c[3] = {190, 0, 0};
    // Going from 0 to 190 degrees is really a turn of 170 the other way. The quality is the square
    // of the short way over the angles' own path, 28900 / 36100 or about 0.80, which is still
    // above the default threshold of 0.25.
    EXPECT_NEAR(NFCurveFilterUnroll::RotationPathQuality(a, c), 170.0 * 170.0 / (190.0 * 190.0), 1e-9);
    // Equal angles have no path to measure, so a fixed 100 is returned in place of zero divided by
    // zero. It passes the default threshold easily.
    EXPECT_EQ(NFCurveFilterUnroll::RotationPathQuality(a, a), 100.0);
}

TEST(NFCurveFilterResampleTest, AlignmentAndFailures) {
    NFCurveFilterResample filter;
    NTime frame;
    frame.SetTime(0, 0, 0, 1);
    EXPECT_EQ(filter.GetPeriod(), frame);
    const NTime p = Seconds(0.1);
    filter.SetPeriod(p);
    filter.SetAlignToPeriod(true);
    CurvePtr curve = MakeCurve({{0.25, 1.0f}, {1.0, 2.0f}});
    EXPECT_TRUE(filter.Apply(*curve));
    // The first key stays at 0.25, which is off the grid, and alignment takes effect from the next
    // key, at 0.3 instead of 0.35.
    EXPECT_EQ(curve->KeyAt(0).GetTime(), Seconds(0.25));
    EXPECT_EQ(curve->KeyAt(1).GetTime(), Seconds(0.3));

    CurvePtr early = MakeCurve({{0.05, 1.0f}, {1.0, 2.0f}});
    EXPECT_TRUE(filter.Apply(*early));
    EXPECT_EQ(early->KeyAt(0).GetTime(), Seconds(0.05));
    // A start within the first period is stepped from where it is: 0.05 is followed by 0.15, not
    // by 0.1. The regular steps reach 0.95, and the last one is shortened to end on 1.0.
    EXPECT_EQ(early->KeyAt(1).GetTime(), Seconds(0.15));
    EXPECT_EQ(early->KeyAt(early->KeyGetCount() - 1).GetTime(), Seconds(1.0));

    CurvePtr empty(NFCurve::Create());
    EXPECT_FALSE(filter.Apply(*empty));
    EXPECT_EQ(filter.GetLastErrorID(), 1);
    EXPECT_STREQ(filter.GetLastErrorString(), "Bad Interval");
    // This curve has keys, so the only reason left for a refusal is the zero period, which could
    // never advance the sampling.
    filter.SetPeriod(0);
    EXPECT_FALSE(filter.Apply(*curve));
    EXPECT_STREQ(filter.GetLastErrorString(), "Bad Period");
}

TEST(NFCurveFilterResampleTest, ReplacesTheSpanByPeriodicKeys) {
    CurvePtr curve = MakeCurve({{0, 0.0f}, {0.5, 3.0f}, {2, 1.0f}, {3, 5.0f}});
    CurvePtr before = CopyOf(*curve);
    NFCurveFilterResample filter;
    filter.SetPeriod(Seconds(0.25));
    filter.SetStartTime(Seconds(0.5));
    filter.SetStopTime(Seconds(2));
    EXPECT_TRUE(filter.Apply(*curve));
    // The span from 0.5 to 2 gets seven keys, both ends included. The keys at 0 and 3 lie outside
    // it and stay.
    EXPECT_EQ(KeyTimes(*curve), (std::vector<double>{0, 0.5, 0.75, 1, 1.25, 1.5, 1.75, 2, 3}));
    for (int i = 2; i <= 8; ++i) {
        double t = i / 4.0;
        // The sample at 0.5 has index 1, because the key at 0 comes before it; the one at 2 gives
        // 1.5 * 4 + 1 = 7. Expected values come from the copy, as the curve has already been
        // replaced.
        EXPECT_NEAR(curve->KeyAt(static_cast<int>(std::lround((t - 0.5) * 4)) + 1).GetValue(),
                    before->Evaluate(Seconds(t)), 1e-5);
    }
}

// Curves in step whose keys all lie in the span are unrolled where they are: the keys, default values and
// change events equal those of the unrolled copy merged back over the whole span, for every rotation order,
// with and without the path test; curves out of step still go through the synchronised copy.
TEST(NFCurveFilterUnrollTest, InPlaceUnrollEqualsTheMergedCopy) {
    std::mt19937 random(41);
    std::uniform_real_distribution<double> angle(-400.0, 400.0);
    std::uniform_int_distribution<int> coin(0, 5);
    int changedKeys = 0;
    const int orders[] = {0, 1, 2, 3, 4, 5, 10, 11, NRotationOrder::SphericXYZ};
    for (int round = 0; round < 300; ++round) {
        const int order = orders[round % 9];
        std::vector<std::vector<double>> keys;
        const int n = 1 + round % 25;
        for (int k = 0; k < n; ++k) {
            // Whole turns, flips and the gimbal angles among random triples.
            double y = coin(random) == 0 ? 90.0 : angle(random);
            keys.push_back({k * 0.1, angle(random), y, coin(random) == 0 ? 0.0 : angle(random)});
        }
        // The counters outlive the nodes: the curves call back into them while they are destroyed.
        int events[3] = {0, 0, 0};
        NodePtr node = MakeRotationNode(keys, order);
        NodePtr expected = MakeRotationNode(keys, order);
        const bool outOfStep = round % 10 == 9 && n > 2;
        if (outOfStep) {
            // The key is removed from both nodes, so filter and reference start with the same
            // mismatch: the second curve lacks a time that the other two have.
            for (NFCurveNode* target : {node.get(), expected.get()}) {
                target->GetChild(1)->FCurveGet()->KeyRemove(1);
            }
        }
        NFCurveFilterUnroll filter;
        filter.SetTestPath(round % 3 == 1);
        filter.SetQualityThreshold(round % 2 == 0 ? 0.25 : 0.9);
        for (int c = 0; c < 3; ++c) {
            // The callbacks are added after the curves are built and thinned, so they count only
            // what Apply causes. The kinds are added up and not merged with OR, which makes a
            // repeated notification show as a larger sum.
            node->GetChild(c)->FCurveGet()->AddCallback(
                [](NFCurve*, NFCurveEvent* event, void* data) { *static_cast<int*>(data) += event->kinds; },
                &events[c]);
        }
        ASSERT_TRUE(filter.Apply(*node, true));

        // The landed form: a synchronised copy unrolled key by key, merged over the whole span.
        NodePtr copy(expected->Clone(false));
        NFCurve* work[3];
        for (int c = 0; c < 3; ++c) {
            work[c] = copy->GetChild(c)->FCurveGet();
        }
        // After this step the three curves have keys at the same times, which the loop below
        // relies on when it uses the first curve's key count for all of them.
        NFCurveFilterKeySync sync;
        if (sync.NeedApply(work, 3)) {
            sync.Apply(work, 3);
        }
        const int* axes = NFCurveNode::RotationAxes(order);
        // The reference starts at zero angles, so even the first key can be wrapped toward zero.
        double previous[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k < work[0]->KeyGetCount(); ++k) {
            double current[3];
            for (int c = 0; c < 3; ++c) {
                current[c] = work[c]->KeyAt(k).GetValue();
            }
            double result[3] = {current[0], current[1], current[2]};
            // The spheric order has no Euler axes to unwrap, so its values pass through unchanged.
            if (order != NRotationOrder::SphericXYZ) {
                NFCurveNode::EulerContinuity(result, current, previous, axes);
            }
            for (int c = 0; c < 3; ++c) {
                work[c]->KeyAt(k).SetValue(static_cast<float>(result[c]));
            }
            // With the path test on, a step of poor quality still writes its key but does not
            // become the reference for the next one. The reference keeps the double result, not
            // the float stored in the key.
            if (!filter.GetTestPath() ||
                NFCurveFilterUnroll::RotationPathQuality(previous, result) >= filter.GetQualityThreshold()) {
                std::copy(result, result + 3, previous);
            }
        }
        // A lone key is left as it is, although its copy has been wrapped, so a one-key curve must
        // come out of the filter unchanged.
        if (work[0]->KeyGetCount() > 1) {
            expected->ReplaceRange(copy.get(), NFCurveFilter::MinTime, NFCurveFilter::MaxTime, false, false);
        }
        for (int c = 0; c < 3; ++c) {
            NFCurve* got = node->GetChild(c)->FCurveGet();
            ExpectSameKeys(*got, *expected->GetChild(c)->FCurveGet());
            if (n > 1 && !outOfStep) {
                // One bulk write (keys changed) and the default value.
                EXPECT_EQ(events[c], NFCurveEvent::KeysChanged + NFCurveEvent::ValueChanged)
                    << "round " << round;
            }
            for (int k = 0; k < got->KeyGetCount() && k < n; ++k) {
                const double source = keys[static_cast<std::size_t>(k)][static_cast<std::size_t>(c) + 1];
                changedKeys += got->KeyAt(k).GetValue() != static_cast<float>(source) ? 1 : 0;
            }
        }
    }
    // Shows that the unroll really altered many keys; if it changed nothing, the comparisons above
    // would say little.
    EXPECT_GT(changedKeys, 1000);
}

TEST(NFCurveFilterUnrollTest, ThePathTestKeepsTheReferenceOnPoorSteps) {
    // 170 then -170 then -170: with a threshold no step can reach, the reference stays at (0, 0, 0), so each
    // key is only wrapped toward it.
    NodePtr node = MakeRotationNode({{0, 10, 0, 0}, {1, 170, 0, 0}, {2, -170, 0, 0}});
    NFCurveFilterUnroll filter;
    filter.SetTestPath(true);
    // Even equal angles rate only 100, so no step can reach this threshold. Both 170 and -170 lie
    // within half a turn of the zero reference and therefore keep their values.
    filter.SetQualityThreshold(1000.0);
    EXPECT_TRUE(filter.Apply(*node, true));
    EXPECT_FLOAT_EQ(node->GetChild(0)->FCurveGet()->KeyAt(2).GetValue(), -170.0f);

    NodePtr followed = MakeRotationNode({{0, 10, 0, 0}, {1, 170, 0, 0}, {2, -170, 0, 0}});
    NFCurveFilterUnroll plain;
    EXPECT_TRUE(plain.Apply(*followed, true));
    // Without the path test the reference follows the keys to 170, so -170 becomes 190.
    EXPECT_FLOAT_EQ(followed->GetChild(0)->FCurveGet()->KeyAt(2).GetValue(), 190.0f);
}

TEST(NFCurveFilterUnrollTest, AWholeSpanResultEqualsItsMergeIntoTheNode) {
    std::mt19937 random(31);
    std::uniform_real_distribution<double> angle(-180.0, 180.0);
    std::vector<std::vector<double>> keys;
    for (int k = 0; k < 12; ++k) {
        keys.push_back({k * 0.3, angle(random), angle(random) / 2.0, angle(random)});
    }
    NodePtr filtered = MakeRotationNode(keys);
    NFCurveFilterUnroll filter;
    ASSERT_TRUE(filter.Apply(*filtered, true));
    NodePtr merged = MakeRotationNode(keys);
    // The filtered result is cloned and merged over the whole span into an unfiltered node. If the
    // in-place filter kept key data or default handling that a merge would change, the two nodes
    // would differ.
    NodePtr result(filtered->Clone(false));
    merged->ReplaceRange(result.get(), NFCurveFilter::MinTime, NFCurveFilter::MaxTime, false, false);
    for (int c = 0; c < 3; ++c) {
        ExpectSameKeys(*merged->GetChild(c)->FCurveGet(), *filtered->GetChild(c)->FCurveGet());
    }
    // A span inside the keys leaves the keys outside it alone.
    NodePtr partial = MakeRotationNode(keys);
    // The keys are 0.3 s apart, so this span covers keys 3 to 7. Key 0 at 0 s and key 11 at 3.3 s
    // lie outside and must hold their source angles, compared as float because that is how keys
    // store them.
    filter.SetStartTime(Seconds(0.9));
    filter.SetStopTime(Seconds(2.1));
    ASSERT_TRUE(filter.Apply(*partial, true));
    NFCurve* x = partial->GetChild(0)->FCurveGet();
    EXPECT_EQ(x->KeyAt(0).GetValue(), static_cast<float>(keys[0][1]));
    EXPECT_EQ(x->KeyAt(x->KeyGetCount() - 1).GetValue(), static_cast<float>(keys[11][1]));
}
