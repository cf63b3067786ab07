// Tests of the time shift and scale filter, the key reducer and the key synchroniser, including the
// batched key work checked against the one-key-at-a-time steps.
#include "fcurvefiltertesting.h"

#include "animation/fcurvefilterkeys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace zyn;

using namespace filtertesting;

// The order matters: the shift is added first and the sum is then scaled about time 0. For the
// first key that gives (0.5 + 1) * 2 = 3 seconds, where scaling first would give 2.
TEST(NFCurveFilterTimeShiftAndScaleTest, ShiftsThenScalesAboutZero) {
    NFCurveFilterTimeShiftAndScale filter;
    // The span stays at zero throughout this test, yet keys at 0.5 and 1.5 seconds are moved. This
    // filter therefore works on the whole curve whatever its span says.
    EXPECT_EQ(filter.GetStartTime().GetTicks(), 0);
    EXPECT_EQ(filter.GetStopTime().GetTicks(), 0);
    EXPECT_STREQ(filter.GetName(), "TimeShiftAndScaleFilter");

    CurvePtr curve = MakeCurve({{0.5, 1.0f}, {1.5, 2.0f}});
    filter.SetShift(Seconds(1));
    filter.SetScale(2.0);
    EXPECT_TRUE(filter.Apply(*curve));
    EXPECT_EQ(curve->KeyAt(0).GetTime(), Seconds(3.0));
    EXPECT_EQ(curve->KeyAt(1).GetTime(), Seconds(5.0));

    CurvePtr half = MakeCurve({{2, 1.0f}});
    filter.SetShift(0);
    filter.SetScale(0.5);
    EXPECT_TRUE(filter.Apply(*half));
    EXPECT_EQ(half->KeyAt(0).GetTime(), Seconds(1));

    filter.SetScale(1.0);
    // A shift of 0 with a scale of 1 changes nothing, which is reported as a failure with id 1.
    EXPECT_FALSE(filter.Apply(*half));
    EXPECT_EQ(filter.GetLastErrorID(), 1);
    EXPECT_STREQ(filter.GetLastErrorString(), "TimeShiftAndScaleFilter, No key were changed by filter.");
    // A negative scale would reverse the order of the keys; the filter answers false.
    filter.SetScale(-2.0);
    EXPECT_FALSE(filter.Apply(*half));

    CurvePtr empty(NFCurve::Create());
    filter.SetShift(Seconds(1));
    // The scale is still -2 from above, but the curve without keys is reported as such, with id 0.
    EXPECT_FALSE(filter.Apply(*empty));
    EXPECT_EQ(filter.GetLastErrorID(), 0);
    EXPECT_STREQ(filter.GetLastErrorString(), "TimeShiftAndScaleFilter, No key to be filtered.");
}

TEST(NFCurveFilterTimeShiftAndScaleTest, RoundsToTheNearestTickAndKeepsKeysStrictlyOrdered) {
    CurvePtr curve(NFCurve::Create());
    // These times are single ticks, not seconds, so that halving them produces fractions that have
    // to be rounded.
    for (std::int64_t t : {3, 4, 5, 100}) {
        NFCurveKey key;
        key.Set(NTime(t), static_cast<float>(t));
        curve->KeyAdd(NTime(t), key);
    }
    NFCurveFilterTimeShiftAndScale filter;
    filter.SetScale(0.5);
    EXPECT_TRUE(filter.Apply(*curve));
    // 1.5 -> 2, 2 -> 2 (moved one tick after), 2.5 -> 3 (moved after that), 50.
    std::vector<std::int64_t> ticks;
    for (int i = 0; i < curve->KeyGetCount(); ++i) {
        ticks.push_back(curve->KeyAt(i).GetTime().GetTicks());
    }
    EXPECT_EQ(ticks, (std::vector<std::int64_t>{2, 3, 4, 50}));

    // A large scale keeps precision that seconds would lose.
    CurvePtr big = MakeCurve({});
    NFCurveKey key;
    // Near 10^18 a double can hold only multiples of 128, so the final 1 would be lost in floating
    // point. The expected product keeps it: three times the tick count ends in 3.
    key.Set(NTime(1000000000000000001LL), 1.0f);
    big->KeyAdd(key.GetTime(), key);
    filter.SetScale(3.0);
    EXPECT_TRUE(filter.Apply(*big));
    EXPECT_EQ(big->KeyAt(0).GetTime().GetTicks(), 3000000000000000003LL);

    // The shift saturates; a key that cannot go after its neighbour at the end of the time line goes.
    CurvePtr end(NFCurve::Create());
    for (std::int64_t t : {0, 1, 2}) {
        key.Set(NTime(t), 1.0f);
        end->KeyAdd(NTime(t), key);
    }
    filter.SetScale(1.0);
    // The keys land on the last two ticks of the time line. 0 goes to the maximum minus 1 and 1
    // goes to the maximum. 2 saturates at the maximum, finds that tick taken and is dropped,
    // leaving two keys.
    filter.SetShift(NTime(INT64_MAX - 1));
    EXPECT_TRUE(filter.Apply(*end));
    ASSERT_EQ(end->KeyGetCount(), 2);
    EXPECT_EQ(end->KeyAt(0).GetTime().GetTicks(), INT64_MAX - 1);
    EXPECT_EQ(end->KeyAt(1).GetTime().GetTicks(), INT64_MAX);
}

TEST(NFCurveFilterKeyReducerTest, KeepsTheEndsOfAStraightLineAndKeysOffIt) {
    NFCurveFilterKeyReducer filter;
    EXPECT_EQ(filter.GetPrecision(), 1.0);
    EXPECT_FALSE(filter.GetKeySync());
    // Ten linear keys on a line of slope 2. The eight inner ones add nothing to the shape, so the
    // reducer can drop them and keep just the ends.
    CurvePtr line(NFCurve::Create());
    for (int i = 0; i < 10; ++i) {
        curvetesting::AddKeys(
            *line, {{static_cast<double>(i), static_cast<float>(2 * i), NFCurveKey::InterpolationLinear}});
    }
    EXPECT_TRUE(filter.Apply(*line));
    EXPECT_EQ(KeyTimes(*line), (std::vector<double>{0, 9}));

    CurvePtr bump(NFCurve::Create());
    for (int i = 0; i < 10; ++i) {
        // Key 4 is lifted by 1.5, more than the precision of 1.0, so it must survive the
        // reduction.
        curvetesting::AddKeys(*bump,
                              {{static_cast<double>(i), static_cast<float>(2 * i + (i == 4 ? 1.5 : 0.0)),
                                NFCurveKey::InterpolationLinear}});
    }
    EXPECT_TRUE(filter.Apply(*bump));
    std::vector<double> times = KeyTimes(*bump);
    EXPECT_NE(std::find(times.begin(), times.end(), 4.0), times.end());
    EXPECT_EQ(times.front(), 0.0);
    EXPECT_EQ(times.back(), 9.0);
    for (int i = 0; i <= 90; ++i) {
        double t = i / 10.0;
        double exact = 2 * t;
        // The tolerance of 3 is wider than the precision, because the curve is compared with the
        // plain line and the bump alone is already 1.5 away from it.
        EXPECT_NEAR(bump->Evaluate(Seconds(t)), exact, 3.0) << t;
    }

    CurvePtr single = MakeCurve({{0, 1.0f}});
    // A single key leaves nothing to remove, which counts as unchanged and answers false.
    EXPECT_FALSE(filter.Apply(*single));
    EXPECT_STREQ(filter.GetLastErrorString(), "KeyReducer, No key were changed by filter.");
    // The line's last key lies at 9 seconds, so a start at 20 leaves no keys in the span. This
    // failure has its own text.
    filter.SetStartTime(Seconds(20));
    EXPECT_FALSE(filter.Apply(*line));
    EXPECT_STREQ(filter.GetLastErrorString(),
                 "KeyReducer, Invalid Time Span. No key were changed by filter.");
}

TEST(NFCurveFilterKeyReducerTest, BatchedFitMatchesTheStepByStepFit) {
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 0.6f);
    for (int round = 0; round < 30; ++round) {
        // Noise on top of the sine makes some keys removable and others not at the precisions used
        // here, so the fit has real choices to make.
        CurvePtr curve =
            RandomCurve(random, 40, [&](int i) { return 3.0f * std::sin(i * 0.3f) + noise(random); });
        CurvePtr expected = CopyOf(*curve);
        NFCurveFilterKeyReducer filter;
        filter.SetPrecision(round % 3 == 0 ? 0.1 : 0.5);
        // Every fourth round narrows the span. Together with the precision, which changes on a
        // cycle of three, twelve rounds cover all the combinations.
        if (round % 4 == 1) {
            filter.SetStartTime(Seconds(0.2));
            filter.SetStopTime(Seconds(1.0));
        }
        ASSERT_TRUE(filter.Apply(*curve));
        // The reference takes precision and span from the filter itself, so both fits work with
        // the same settings. It runs on a copy made before Apply changed the curve.
        ReferenceKeyReducer(*expected, filter.GetPrecision(), filter.GetStartTime(), filter.GetStopTime());
        ExpectSameKeys(*curve, *expected);
    }
}

TEST(NFCurveFilterKeyReducerTest, SynchronisesTheCurvesAfterwards) {
    CurvePtr a = MakeCurve({{0, 0.0f}, {1, 5.0f}, {2, 0.0f}});
    CurvePtr b = MakeCurve({{0, 0.0f}, {3, 9.0f}});
    NFCurve* curves[] = {a.get(), b.get()};
    NFCurveFilterKeyReducer filter;
    filter.SetKeySync(true);
    EXPECT_TRUE(filter.Apply(curves, 2));
    EXPECT_TRUE(filter.GetKeySync());
    // Which keys survive the reduction is left open here. The test asks just that both curves end
    // up with the same times, although the key at 3 seconds began on one of them.
    EXPECT_EQ(KeyTimes(*a), KeyTimes(*b));
}

TEST(NFCurveFilterKeySyncTest, GivesEveryCurveEveryKeyTimeWithUnchangedShapes) {
    CurvePtr a = MakeCurve({{0, 1.0f}, {1, 2.0f}});
    CurvePtr b = MakeCurve({{0, 0.0f}, {2, 4.0f}});
    CurvePtr c = MakeCurve({{1, 3.0f}, {3, -1.0f}});
    std::vector<CurvePtr> before;
    for (NFCurve* curve : {a.get(), b.get(), c.get()}) {
        // The filter inserts into the curves in place, so the shapes have to be copied first to
        // compare against later.
        before.push_back(CopyOf(*curve));
    }
    NFCurve* curves[] = {a.get(), b.get(), c.get()};
    NFCurveFilterKeySync filter;
    EXPECT_TRUE(filter.NeedApply(curves, 3));
    // All three curves have two keys, so the count check passes and id 3 reports the differing
    // times.
    EXPECT_EQ(filter.GetLastErrorID(), 3);
    EXPECT_TRUE(filter.Apply(curves, 3));
    for (int i = 0; i < 3; ++i) {
        // The expected times are the union of the three curves' times. Shared ones such as 0 and 1
        // appear once.
        EXPECT_EQ(KeyTimes(*curves[i]), (std::vector<double>{0, 1, 2, 3}));
        // Within the curve's own keys; outside them KeyInsert gives the new segment the end key's slope.
        const NFCurve& original = *before[static_cast<std::size_t>(i)];
        // The variable s counts tenths of a second, from -0.5 to 3.5, which reaches past both ends
        // of each curve. Times outside a curve's original keys are skipped.
        for (int s = -5; s <= 35; ++s) {
            NTime t = Seconds(s / 10.0);
            if (t < original.KeyAt(0).GetTime() || t > original.KeyAt(original.KeyGetCount() - 1).GetTime()) {
                continue;
            }
            EXPECT_NEAR(curves[i]->Evaluate(Seconds(s / 10.0)),
                        before[static_cast<std::size_t>(i)]->Evaluate(Seconds(s / 10.0)), 1e-5)
                << "curve " << i << " at " << s / 10.0;
        }
    }
    // A second look finds the times already equal, so NeedApply turns false once the filter has
    // run.
    EXPECT_FALSE(filter.NeedApply(curves, 3));
}

TEST(NFCurveFilterKeySyncTest, BatchedInsertionsMatchKeyInsertOneByOne) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> count(0, 12);
    std::uniform_int_distribution<int> tick(0, 60);
    for (int round = 0; round < 40; ++round) {
        std::vector<CurvePtr> curves;
        std::vector<CurvePtr> expected;
        // Rounds cycle through two, three and four curves.
        int n = 2 + round % 3;
        for (int c = 0; c < n; ++c) {
            CurvePtr curve =
                RandomCurve(random, count(random), [&](int i) { return static_cast<float>(i % 5); });
            // Spread the keys over uneven times.
            CurvePtr spread(NFCurve::Create());
            // Times are multiples of 1/30 second, so curves share some key times and differ in
            // others.
            int t = tick(random);
            for (int k = 0; k < curve->KeyGetCount(); ++k) {
                NFCurveKey key = curve->KeyAt(k);
                key.SetTime(Seconds(t / 30.0));
                spread->KeyAdd(key.GetTime(), key);
                // The gap is 1 to 16 steps, as integer division turns 0 to 60 into 0 to 15. At
                // least one step keeps the times strictly rising, so no key replaces another.
                t += 1 + tick(random) / 4;
            }
            if (round % 5 == 0) {
                // Every fifth round uses repeating extrapolation, so insertions before the first
                // or after the last key of a curve are compared under that setting too.
                spread->SetPreExtrapolation(NFCurve::ExtrapolationRepetition);
                spread->SetPostExtrapolation(NFCurve::ExtrapolationMirrorRepetition);
            }
            // The copy has to be taken before the move on the next line, which leaves the spread
            // pointer empty.
            expected.push_back(CopyOf(*spread));
            curves.push_back(std::move(spread));
        }
        std::vector<NFCurve*> raw;
        std::vector<NFCurve*> rawExpected;
        for (int c = 0; c < n; ++c) {
            raw.push_back(curves[static_cast<std::size_t>(c)].get());
            rawExpected.push_back(expected[static_cast<std::size_t>(c)].get());
        }
        NFCurveFilterKeySync filter;
        // One round in four works on a span inside the time line, which checks that both versions
        // treat its ends alike.
        if (round % 4 == 3) {
            filter.SetStartTime(Seconds(0.5));
            filter.SetStopTime(Seconds(1.5));
        }
        EXPECT_TRUE(filter.Apply(raw.data(), n));
        ReferenceKeySync(rawExpected.data(), n, filter.GetStartTime(), filter.GetStopTime());
        for (int c = 0; c < n; ++c) {
            ExpectSameKeys(*raw[static_cast<std::size_t>(c)], *rawExpected[static_cast<std::size_t>(c)]);
        }
    }
}

TEST(NFCurveFilterKeySyncTest, TestsAndFailures) {
    CurvePtr a = MakeCurve({{0, 1.0f}, {1, 2.0f}});
    CurvePtr b = MakeCurve({{0, 0.0f}});
    NFCurve* curves[] = {a.get(), b.get()};
    NFCurveFilterKeySync filter;
    // Unlike the time shift filter, this one starts with the span fully open, so it can be applied
    // without a Reset.
    EXPECT_EQ(filter.GetStartTime(), NFCurveFilter::MinTime);
    EXPECT_EQ(filter.GetStopTime(), NFCurveFilter::MaxTime);
    EXPECT_TRUE(filter.NeedApply(curves, 2));
    // Two keys against one: the differing counts are reported as id 2, before any question of
    // times.
    EXPECT_EQ(filter.GetLastErrorID(), 2);
    EXPECT_STREQ(filter.GetLastErrorString(),
                 "KeySyncFilter, Key count is different in the Curves to be filtered.");
    // A single curve has no partner to be synchronised with. NeedApply and Apply both answer false
    // with id 1, and so does the array form with a count of 1.
    EXPECT_FALSE(filter.NeedApply(*a));
    EXPECT_EQ(filter.GetLastErrorID(), 1);
    EXPECT_FALSE(filter.Apply(*a));
    EXPECT_STREQ(filter.GetLastErrorString(), "KeySyncFilter, No key were changed by filter.");
    EXPECT_FALSE(filter.Apply(curves, 1));
    EXPECT_EQ(filter.GetLastErrorID(), 1);
}

TEST(NFCurveFilterKeySyncTest, MoreThanTwentyCurvesFailInEveryForm) {
    const char* tooMany = "KeySyncFilter, Curve count is too mush. No support above 20 curves..";
    // The two sizes sit on either side of the limit: 20 curves still work, 21 are refused.
    for (int children : {20, 21}) {
        NodePtr node(NFCurveNode::Create("Many", nullptr, NFCurveNode::LayerAdditive, 0));
        std::vector<NFCurve*> curves;
        for (int i = 0; i < children; ++i) {
            // Key i lies at second i, so no two curves share a time and synchronising 20 of them
            // gives each one 20 keys.
            NodePtr leaf = nodetesting::MakeLeaf("c", {{static_cast<double>(i), 1.0f}});
            // The curve pointer is fetched before the leaf is released to the node, since the leaf
            // pointer is empty afterwards.
            curves.push_back(leaf->FCurveGet());
            node->AddChild(leaf.release());
        }
        NFCurveFilterKeySync filter;
        bool need = filter.NeedApply(*node, true);
        if (children == 20) {
            EXPECT_TRUE(need);
            // Each curve has one key, so the counts agree and the differing times give id 3.
            EXPECT_EQ(filter.GetLastErrorID(), 3);
            EXPECT_TRUE(filter.Apply(*node, true));
            EXPECT_EQ(curves[0]->KeyGetCount(), 20);
            continue;
        }
        // False here does not mean that the curves are in step. The error id has to be read to
        // tell a refusal from nothing to do.
        EXPECT_FALSE(need);
        EXPECT_EQ(filter.GetLastErrorID(), 4);
        EXPECT_STREQ(filter.GetLastErrorString(), tooMany);
        // Clearing the error between the calls makes each form set id 4 itself, so a leftover from
        // the call before cannot pass the check.
        filter.GetError().ClearError();
        EXPECT_FALSE(filter.NeedApply(curves.data(), children));
        EXPECT_EQ(filter.GetLastErrorID(), 4);
        filter.GetError().ClearError();
        EXPECT_FALSE(filter.Apply(curves.data(), children));
        EXPECT_EQ(filter.GetLastErrorID(), 4);
        filter.GetError().ClearError();
        EXPECT_FALSE(filter.Apply(*node, true));
        EXPECT_EQ(filter.GetLastErrorID(), 4);
        EXPECT_STREQ(filter.GetLastErrorString(), tooMany);
        // The count is refused before the first insertion, so the curve still has its single key.
        EXPECT_EQ(curves[0]->KeyGetCount(), 1);
    }
}
