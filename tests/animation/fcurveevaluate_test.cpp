// Tests of curve evaluation: each interpolation, cubic segments against independent formulas (plain and
// weighted), the four extrapolation modes on both sides with their repetition counts, extreme times, the
// evaluation cache, handles, slopes at any time and segment extrema.
#include "animation/animationsettings.h"
#include "animation/fcurve.h"
#include "curvetesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace zyn;

using namespace curvetesting;

namespace {

constexpr int Cubic = NFCurveKey::InterpolationCubic;
constexpr int Linear = NFCurveKey::InterpolationLinear;
constexpr int Constant = NFCurveKey::InterpolationConstant;
constexpr int User = NFCurveKey::TangentUser;
constexpr int UserBroken = NFCurveKey::TangentUserBroken;

// Keys (0, 0) and (1, c) whose cubic segment has the Bezier control values p over one second.
void MakeBezierSegment(NFCurve& curve, const float p[4]) {
    // A cubic Bezier over one second leaves p0 with slope 3 (p1 - p0) and reaches p3 with slope 3
    // (p3 - p2). Both go into the first key, whose second slot holds the slope arriving at the
    // next key. The values 0, 1, 1, 0 give slopes 3 and -3.
    AddKeys(curve, {{0.0, p[0], Cubic, UserBroken, 3.0f * (p[1] - p[0]), 3.0f * (p[3] - p[2])},
                    {1.0, p[3], Cubic, UserBroken}});
}

// The cubic Hermite segment with end values and slopes, over dt seconds, at fraction u.
double Hermite(double v0, double m0, double v1, double m1, double dt, double u) {
    // The slopes are in value per second while u runs from 0 to 1, hence the factor dt on both
    // slope terms. At u = 0 only v0 is left, at u = 1 only v1.
    double u2 = u * u;
    double u3 = u2 * u;
    return (2 * u3 - 3 * u2 + 1) * v0 + (u3 - 2 * u2 + u) * dt * m0 + (-2 * u3 + 3 * u2) * v1 +
           (u3 - u2) * dt * m1;
}

// Bernstein form. The weighted test uses it twice, once for the time curve and once for the value
// curve, with the same parameter s.
double BezierValue(double p0, double p1, double p2, double p3, double s) {
    double r = 1.0 - s;
    return r * r * r * p0 + 3 * r * r * s * p1 + 3 * r * s * s * p2 + s * s * s * p3;
}

} // namespace

TEST(NFCurveEvaluateTest, WithoutKeysTheDefaultValueHolds) {
    NFCurve curve;
    curve.SetValue(2.5f);
    for (double seconds : {-1e6, 0.0, 3.0}) {
        EXPECT_EQ(curve.Evaluate(Seconds(seconds)), 2.5);
    }
    EXPECT_EQ(curve.Evaluate(NTime::Infinite), 2.5);
    // A position of -1 stands for a curve without keys, so it cannot be confused with key 0.
    EXPECT_EQ(curve.KeyFindExtrapolated(NTime(0)), -1.0);
}

TEST(NFCurveEvaluateTest, SingleKeyHoldsEverywhereWhateverTheExtrapolation) {
    // One key leaves no span to repeat or extend, so each mode number from 0 to 5 must return the
    // key's value with any of the three counts, at both infinities too.
    for (int mode = 0; mode <= 5; ++mode) {
        for (int count : {-1, 0, 3}) {
            NFCurve curve;
            AddKeys(curve, {{1.0, 7.0f}});
            curve.SetPreExtrapolation(static_cast<NFCurve::Extrapolation>(mode));
            curve.SetPostExtrapolation(static_cast<NFCurve::Extrapolation>(mode));
            curve.SetPreExtrapolationCount(count);
            curve.SetPostExtrapolationCount(count);
            for (NTime t :
                 {NTime::MinusInfinite, Seconds(-3.0), Seconds(1.0), Seconds(50.0), NTime::Infinite}) {
                EXPECT_EQ(curve.Evaluate(t), 7.0) << mode << " " << count << " " << t.GetTicks();
            }
        }
    }
}

TEST(NFCurveEvaluateTest, InterpolationOfTheSegmentsFirstKey) {
    struct Case {
        const char* name;
        int interpolation;
        bool next;
        // The linear row is 2 + 0.25 * 4 = 3. An interpolation value of 0 matches no known kind
        // and evaluates to 0 between the keys.
        double expected; // at 0.25 s between (0, 2) and (1, 6)
    };
    const Case cases[] = {
        {"constant", Constant, false, 2.0},
        {"constant next", Constant, true, 6.0},
        {"linear", Linear, false, 3.0},
        {"unknown", 0, false, 0.0},
    };
    for (const Case& c : cases) {
        NFCurve curve;
        NFCurveKey first = MakeKey({0.0, 2.0f, c.interpolation, 0});
        // Set on every row but true only for "constant next", where the segment takes the value of
        // the key that ends it.
        first.SetConstantMode(c.next);
        curve.KeyAdd(Seconds(0.0), first);
        curve.KeyAdd(Seconds(1.0), MakeKey({1.0, 6.0f, Linear}));
        EXPECT_DOUBLE_EQ(curve.Evaluate(Seconds(0.25)), c.expected) << c.name;
        EXPECT_EQ(curve.Evaluate(Seconds(1.0)), 6.0) << c.name;
        // Exactly on a key its own value counts, whatever the interpolation: "constant next" still
        // gives 2 here and jumps to 6 only after it, and the unknown kind does not give 0.
        EXPECT_EQ(curve.Evaluate(Seconds(0.0)), 2.0) << c.name;
    }
}

TEST(NFCurveEvaluateTest, CubicUserSegmentIsTheHermiteCubic) {
    NFCurve curve;
    // The first key's slots hold the slope leaving it, 4, and the slope arriving at the second
    // key, -2. The zeros in the second key belong to a segment that does not exist.
    AddKeys(curve, {{0.0, 1.0f, Cubic, User, 4.0f, -2.0f}, {2.0, 3.0f, Cubic, User, 0.0f, 0.0f}});
    // Checked first, so that a wrong slope is not mistaken for a wrong evaluation formula.
    ASSERT_EQ(curve.GetRightDerivative(0), 4.0);
    ASSERT_EQ(curve.GetLeftDerivative(1), -2.0);
    for (int i = 0; i <= 20; ++i) {
        double u = i / 20.0;
        // Halfway, u = 0.5, this gives 0.5 + 1 + 1.5 + 0.5 = 3.5: half of each end value plus an
        // eighth of dt times each slope, the second one with its sign reversed.
        double expected = Hermite(1.0, 4.0, 3.0, -2.0, 2.0, u);
        EXPECT_NEAR(curve.Evaluate(Seconds(2.0 * u)), expected, 5e-6) << u;
    }
}

TEST(NFCurveEvaluateTest, OneThirdWeightsEvaluateLikeNoWeights) {
    NFCurve plain;
    AddKeys(plain, {{0.0, 0.0f, Cubic, UserBroken, 5.0f, 20.0f},
                    {1.5, 2.0f, Cubic, UserBroken, -3.0f, 0.0f},
                    {2.0, -1.0f, Cubic, UserBroken}});
    NFCurve weighted;
    weighted.CopyFrom(plain, true);
    // With weights of one third the time control values are 0, 1/3, 2/3 and 1. The time curve is
    // then a straight line, its parameter equals the fraction of the segment, and the weighted
    // path must agree with the plain one.
    weighted.SetRightWeight(0, 1.0f / 3.0f);
    weighted.SetLeftWeight(1, 1.0f / 3.0f);
    // The second segment becomes weighted through its mode alone, on one side and without a weight
    // being given, and must still follow the plain curve.
    weighted.SetRightWeightedMode(1, true);
    ASSERT_TRUE(weighted.IsRightWeighted(0));
    ASSERT_TRUE(weighted.IsLeftWeighted(1));
    for (int i = 0; i <= 40; ++i) {
        NTime t = Seconds(i * 0.05);
        double expected = plain.Evaluate(t);
        EXPECT_NEAR(weighted.Evaluate(t), expected, 1e-5 * (1.0 + std::fabs(expected))) << i;
    }
}

TEST(NFCurveEvaluateTest, WeightedSegmentFollowsItsTimeCurve) {
    NFCurve curve;
    AddKeys(curve, {{0.0, 0.0f, Cubic, UserBroken, 6.0f, -4.0f}, {2.0, 5.0f, Cubic, UserBroken}});
    curve.SetRightWeight(0, 0.6f);
    curve.SetLeftWeight(1, 0.2f);
    // The formula below uses the weights as the curve returns them, since they only have to be
    // within 1e-3 of those set.
    double wr = curve.GetRightWeight(0);
    double wl = curve.GetLeftWeight(1);
    ASSERT_NEAR(wr, 0.6, 1e-3);
    ASSERT_NEAR(wl, 0.2, 1e-3);
    double dt = 2.0;
    // The inner control values lie along the end slopes at a distance of weight times dt: about 0
    // + 6 * 2 * 0.6 = 7.2 and 5 + 4 * 2 * 0.2 = 6.6.
    double p1 = 0.0 + 6.0 * dt * wr;
    double p2 = 5.0 - (-4.0) * dt * wl;
    for (int i = 1; i < 20; ++i) {
        double u = i / 20.0;
        // The time curve 0, wr, 1 - wl, 1 is monotone here: bisection finds its parameter.
        double low = 0.0;
        double high = 1.0;
        // Sixty halvings narrow the bracket to the limit of double precision. The conditional
        // below picks the bound to overwrite: the lower one while the time curve is still short of
        // u, otherwise the upper one.
        for (int step = 0; step < 60; ++step) {
            double middle = (low + high) / 2;
            (BezierValue(0.0, wr, 1.0 - wl, 1.0, middle) < u ? low : high) = middle;
        }
        double expected = BezierValue(0.0, p1, p2, 5.0, (low + high) / 2);
        EXPECT_NEAR(curve.Evaluate(Seconds(dt * u)), expected, 2e-4) << u;
    }
    // Weights change the shape: the value differs from the unweighted one.
    NFCurve plain;
    AddKeys(plain, {{0.0, 0.0f, Cubic, UserBroken, 6.0f, -4.0f}, {2.0, 5.0f, Cubic, UserBroken}});
    // Guards against an implementation that ignores the weights.
    EXPECT_GT(std::fabs(curve.Evaluate(Seconds(0.5)) - plain.Evaluate(Seconds(0.5))), 0.01);
    // Velocities never enter evaluation.
    double before = curve.Evaluate(Seconds(0.7));
    curve.SetRightVelocity(0, 3.0f);
    curve.SetLeftVelocity(1, -2.0f);
    EXPECT_EQ(curve.Evaluate(Seconds(0.7)), before);
}

TEST(NFCurveExtrapolationTest, RepetitionAndMirrorOnBothSides) {
    // An asymmetric curve over [0, 1] s so that mirrored and plain repetitions differ.
    NFCurve reference;
    AddKeys(reference, {{0.0, 0.0f}, {0.5, 8.0f}, {1.0, 10.0f}});
    auto at = [&](double seconds) { return reference.Evaluate(Seconds(seconds)); };
    // Without a clear difference between these two points, a mirrored lookup could pass for a
    // plain repetition.
    ASSERT_GT(std::fabs(at(0.25) - at(0.75)), 1.0);

    struct Case {
        bool post;
        int mode;
        int count;
        double seconds;
        double expected;
    };
    // The span is 1 s, so with mode 2 a time of 2.5 s reads 0.5 s and -0.25 s reads 0.75 s. Mode 3
    // reverses every other span: 1.25 s reads 0.75 s, while 2.25 s runs forward again. A count of
    // -1 has no limit; once a positive count is used up the end value holds, 10 after the keys and
    // 0 before them. Modes 0, 1 and 9 hold the end value from the start.
    const Case cases[] = {
        {true, 2, -1, 2.5, at(0.5)},     {true, 2, -1, 1.25, at(0.25)},   {true, 2, -1, 7.75, at(0.75)},
        {true, 2, 1, 1.5, at(0.5)},      {true, 2, 1, 2.5, 10.0},         {true, 2, 1, 2.0, 10.0},
        {true, 3, -1, 1.25, at(0.75)},   {true, 3, -1, 2.25, at(0.25)},   {true, 3, -1, 3.75, at(0.25)},
        {true, 3, 2, 2.25, at(0.25)},    {true, 3, 2, 3.25, 10.0},        {true, 1, 5, 4.0, 10.0},
        {true, 0, -1, 4.0, 10.0},        {true, 9, -1, 4.0, 10.0},        {false, 2, -1, -0.25, at(0.75)},
        {false, 2, -1, -1.25, at(0.75)}, {false, 2, 1, -0.5, at(0.5)},    {false, 2, 1, -1.5, 0.0},
        {false, 3, -1, -0.25, at(0.25)}, {false, 3, -1, -1.25, at(0.75)}, {false, 3, -1, -2.25, at(0.25)},
        {false, 1, 5, -4.0, 0.0},        {false, 0, -1, -4.0, 0.0},
    };
    for (const Case& c : cases) {
        NFCurve curve;
        curve.CopyFrom(reference, true);
        // Only the side under test gets a mode, so each row depends on the settings of that side
        // alone.
        if (c.post) {
            curve.SetPostExtrapolation(static_cast<NFCurve::Extrapolation>(c.mode));
            curve.SetPostExtrapolationCount(c.count);
        } else {
            curve.SetPreExtrapolation(static_cast<NFCurve::Extrapolation>(c.mode));
            curve.SetPreExtrapolationCount(c.count);
        }
        EXPECT_NEAR(curve.Evaluate(Seconds(c.seconds)), c.expected, 1e-5)
            << (c.post ? "post " : "pre ") << c.mode << " " << c.count << " at " << c.seconds;
    }
}

TEST(NFCurveExtrapolationTest, KeepSlopeStopsAfterItsCount) {
    NFCurve base;
    AddKeys(base, {{0.0, 0.0f, Linear}, {1.0, 10.0f, Linear}});
    struct Case {
        bool post;
        int count;
        double seconds;
        double expected;
    };
    // The slope is 10 per second and one count covers one key span, here 1 s. With count 2 the
    // line runs on to 3 s and stays at 30 from there; before the keys it stops at -20. Zero holds
    // the end value at once and -1 never stops.
    const Case cases[] = {
        {true, 2, 1.5, 15.0},      {true, 2, 4.0, 30.0},       {true, 2, 3.0, 30.0},
        {true, -1, 100.0, 1000.0}, {true, 0, 2.0, 10.0},       {false, 2, -0.5, -5.0},
        {false, 2, -5.0, -20.0},   {false, -1, -10.0, -100.0}, {false, 0, -1.0, 0.0},
    };
    for (const Case& c : cases) {
        NFCurve curve;
        curve.CopyFrom(base, true);
        if (c.post) {
            curve.SetPostExtrapolation(NFCurve::ExtrapolationKeepSlope);
            curve.SetPostExtrapolationCount(c.count);
        } else {
            curve.SetPreExtrapolation(NFCurve::ExtrapolationKeepSlope);
            curve.SetPreExtrapolationCount(c.count);
        }
        EXPECT_NEAR(curve.Evaluate(Seconds(c.seconds)), c.expected, 1e-6)
            << (c.post ? "post " : "pre ") << c.count << " at " << c.seconds;
    }
}

TEST(NFCurveExtrapolationTest, ExtremeTimesStayFinite) {
    NFCurve base;
    AddKeys(base, {{-2.0, 1.0f}, {0.0, 4.0f}, {3.0, -2.0f}});
    const NTime times[] = {NTime::MinusInfinite, NFCurve::TimeLineStart,     Seconds(-1e9),
                           Seconds(1e9),         NTime::Infinite - NTime(1), NTime::Infinite};
    for (int mode = 1; mode <= 4; ++mode) {
        // The largest int is included because multiplying it by a span in ticks must not spoil the
        // result.
        for (int count : {-1, 0, 1, 0x7FFFFFFF}) {
            NFCurve curve;
            curve.CopyFrom(base, true);
            curve.SetPreExtrapolation(static_cast<NFCurve::Extrapolation>(mode));
            curve.SetPostExtrapolation(static_cast<NFCurve::Extrapolation>(mode));
            curve.SetPreExtrapolationCount(count);
            curve.SetPostExtrapolationCount(count);
            for (NTime t : times) {
                double value = curve.Evaluate(t);
                EXPECT_TRUE(std::isfinite(value)) << mode << " " << count << " " << t.GetTicks();
                // Modes other than 4 reuse the curve's own values. The bounds are a little wider
                // than the key values of -2 to 4, as a cubic may swing past its keys. Mode 4
                // follows a slope without such a limit, so it only has to stay finite.
                if (mode != 4) {
                    EXPECT_GE(value, -3.0);
                    EXPECT_LE(value, 5.0);
                }
            }
        }
    }
}

TEST(NFCurveExtrapolationTest, PositionsBeyondTheKeys) {
    NFCurve curve;
    AddKeys(curve, {{0.0, 0.0f}, {1.0, 1.0f}, {2.0, 0.0f}});
    int hint = 0;
    // A position is the index of a key plus the fraction of the segment after it. With no
    // extrapolation set, times outside the keys give the nearest end key as a whole number, and
    // the hint follows it.
    EXPECT_EQ(curve.KeyFindExtrapolated(Seconds(5.0), &hint), 2.0);
    EXPECT_EQ(hint, 2);
    EXPECT_EQ(curve.KeyFindExtrapolated(Seconds(-5.0), &hint), 0.0);
    EXPECT_EQ(hint, 0);
    curve.SetPostExtrapolation(NFCurve::ExtrapolationRepetition);
    curve.SetPostExtrapolationCount(-1);
    // The keys span 2 s, so 2.5 s repeats 0.5 s, halfway through segment 0. Mirrored, as below, it
    // reads 1.5 s and lies in segment 1.
    EXPECT_DOUBLE_EQ(curve.KeyFindExtrapolated(Seconds(2.5), &hint), 0.5);
    curve.SetPostExtrapolation(NFCurve::ExtrapolationMirrorRepetition);
    EXPECT_DOUBLE_EQ(curve.KeyFindExtrapolated(Seconds(2.5), &hint), 1.5);
    // Keep slope maps nothing: the position lies past the last key.
    curve.SetPostExtrapolation(NFCurve::ExtrapolationKeepSlope);
    EXPECT_DOUBLE_EQ(curve.KeyFindExtrapolated(Seconds(2.5), &hint), 2.5);
    // Positions past either end evaluate to 0, which both end keys hold, so the slope is not
    // continued here. A whole position gives that key's value.
    EXPECT_DOUBLE_EQ(curve.EvaluateSegment(2.5), 0.0);
    EXPECT_DOUBLE_EQ(curve.EvaluateSegment(-0.5), 0.0);
    EXPECT_DOUBLE_EQ(curve.EvaluateSegment(1.0), 1.0);
}

TEST(NFCurveEvaluateTest, SortedSamplingWithAHintMatchesFreshSearches) {
    NFCurve curve;
    std::mt19937 random(7);
    for (int i = 0; i < 500; ++i) {
        // The jitter is at most 0.0099 s, less than the 0.1 s step, so the times keep ascending.
        // The fixed seed makes each run use the same curve.
        curve.KeyAppend(Seconds(i * 0.1 + (random() % 100) * 1e-4), static_cast<float>(random() % 50));
    }
    curve.SetPostExtrapolation(NFCurve::ExtrapolationMirrorRepetition);
    curve.SetPostExtrapolationCount(-1);
    curve.SetPreExtrapolation(NFCurve::ExtrapolationRepetition);
    curve.SetPreExtrapolationCount(-1);
    int hint = 0;
    NFCurve copy;
    copy.CopyFrom(curve, true);
    // Runs from -14.2 s to about 85 s while the keys end near 50 s, so the hint is also carried
    // through repeated and mirrored spans, where the source time jumps or runs backwards.
    for (int i = -2000; i < 12000; ++i) {
        NTime t = Seconds(i * 0.0071);
        int fresh = 0;
        // Taken before Evaluate changes the hint, so that the separate search starts from the same
        // place and must end in the same place.
        int searched = hint;
        double position = curve.KeyFindExtrapolated(t, &searched);
        // The expected value comes from the copy, so nothing the curve remembers from its previous
        // evaluation can enter it. The comparison is exact: a hint may speed up the search but
        // must not alter a single bit.
        ASSERT_EQ(curve.Evaluate(t, &hint), copy.EvaluateSegment(position)) << i;
        // The hint ends where the search leaves it.
        ASSERT_EQ(hint, searched) << i;
        ASSERT_EQ(curve.Evaluate(t, &fresh), copy.Evaluate(t)) << i;
    }
}

TEST(NFCurveEvaluateTest, SortedEvaluationSeesEveryChangeOfTheKeys) {
    // Changes that alter a segment's shape without passing through a curve operation that resets anything.
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*change)(NFCurve&);
    };
    const Case cases[] = {
        {"value of the segment's key", [](NFCurve& c) { c.KeyAt(2).SetValue(9.0f); }},
        {"value of the key before (automatic tangent)", [](NFCurve& c) { c.KeyAt(1).SetValue(-9.0f); }},
        {"value of the key after (automatic tangent)", [](NFCurve& c) { c.KeyAt(4).SetValue(-9.0f); }},
        {"right slot", [](NFCurve& c) { c.KeyAt(2).SetData(NFCurveKey::RightSlot, 300.0f); }},
        {"weights",
         [](NFCurve& c) {
             c.KeyAt(2).SetWeightedMode(NFCurveKey::WeightedAll);
             c.KeyAt(2).SetData(NFCurveKey::RightWeight, 0.9f);
         }},
        {"interpolation", [](NFCurve& c) { c.KeyAt(2).SetInterpolation(NFCurveKey::InterpolationLinear); }},
        {"tcb key", [](NFCurve& c) { c.KeyAt(3).SetTCB(c.KeyAt(3).GetTime(), 1.0f, 0.5f, 0.5f, 0.5f); }},
        {"key count", [](NFCurve& c) { c.KeyRemove(4); }},
    };
    for (const Case& c : cases) {
        NFCurve curve;
        AddKeys(curve, {{0.0, 0.0f}, {1.0, 2.0f}, {2.0, 5.0f}, {3.0, 1.0f}, {4.0, 3.0f}, {5.0, 0.0f}});
        int hint = 0;
        // Puts the segment from 2 to 3 s in use before the change. The next line evaluates it
        // again through the hint and compares with a direct segment evaluation, so the reuse
        // itself is known to work before a key is altered.
        double before = curve.Evaluate(Seconds(2.5), &hint);
        ASSERT_EQ(curve.Evaluate(Seconds(2.6), &hint), curve.EvaluateSegment(curve.KeyFind(Seconds(2.6))));
        // The changes go to the keys of the segment, 2 and 3, or to their neighbours 1 and 4,
        // which shape it through the automatic tangents. Removing key 4 makes the key at 5 s the
        // new neighbour and so changes the slope at 3 s.
        c.change(curve);
        NFCurve fresh;
        // Copied after the change and not evaluated before, so its answer can only come from the
        // current keys.
        fresh.CopyFrom(curve, true);
        double after = curve.Evaluate(Seconds(2.5), &hint);
        EXPECT_EQ(after, fresh.Evaluate(Seconds(2.5))) << c.name;
        // Makes sure the change really moves the curve at 2.5 s; otherwise a stale result would
        // pass the comparison above.
        EXPECT_NE(after, before) << c.name;
    }
    // The process-wide TCB switch changes TCB segments too.
    NFCurve curve;
    curve.KeyAdd(Seconds(0.0), MakeKey({0.0, 0.0f}));
    curve.KeyAdd(Seconds(1.0), MakeKey({1.0, 4.0f}));
    curve.KeyAdd(Seconds(2.0), MakeTcbKey(2.0, 1.0f, 0.0f, 0.8f, 0.5f));
    curve.KeyAdd(Seconds(3.0), MakeKey({3.0, 6.0f}));
    double before = curve.Evaluate(Seconds(1.5));
    // The switch is process-wide, so it has to be put back or later tests would run with it
    // flipped.
    bool saved = GetTcbLeftFromRight();
    SetTcbLeftFromRight(!saved);
    // Deliberately not an ASSERT: a fatal failure would leave the test before the switch is
    // restored.
    EXPECT_NE(curve.Evaluate(Seconds(1.5)), before);
    SetTcbLeftFromRight(saved);
    EXPECT_EQ(curve.Evaluate(Seconds(1.5)), before);
}

// Sorted evaluation remembers the segment it evaluated last; storage released and grown again to the same
// key count between two evaluations must neither reach the released blocks nor serve the old shape.
TEST(NFCurveEvaluateTest, SortedEvaluationSurvivesReleasedStorage) {
    struct Case {
        const char* name;
        void (*release)(NFCurve&);
    };
    const Case cases[] = {
        {"compact",
         [](NFCurve& c) {
             while (c.KeyGetCount() > 20) {
                 c.KeyRemove(c.KeyGetCount() - 1);
             }
             c.KeyCompact();
         }},
        {"clear", [](NFCurve& c) { c.KeyClear(); }},
    };
    for (const Case& c : cases) {
        NFCurve curve;
        // At 55 and 56 s the values are 6 and 0, from i % 7. The regrown keys use i % 5 and get 0
        // and 1 there, so the old and new shapes differ at 55.5 s.
        for (int i = 0; i < 60; ++i) {
            curve.KeyAppend(Seconds(i), static_cast<float>(i % 7));
        }
        int hint = 0;
        double before = curve.Evaluate(Seconds(55.5), &hint);
        int blocks = curve.KeyGetBlockCount();
        c.release(curve);
        // Without blocks given back the rest would prove nothing about released storage.
        ASSERT_LT(curve.KeyGetBlockCount(), blocks) << c.name;
        // Growing back to exactly 60 keys makes the key count the same as at the last evaluation,
        // so the count alone cannot reveal the change. The hint also still names the old segment.
        while (curve.KeyGetCount() < 60) {
            int i = curve.KeyGetCount();
            curve.KeyAppend(Seconds(i), static_cast<float>(i % 5));
        }
        NFCurve fresh;
        fresh.CopyFrom(curve, true);
        double after = curve.Evaluate(Seconds(55.5), &hint);
        EXPECT_EQ(after, fresh.Evaluate(Seconds(55.5))) << c.name;
        EXPECT_NE(after, before) << c.name;
    }
}

TEST(NFCurveEvaluateTest, CachedEvaluation) {
    NFCurve curve;
    AddKeys(curve, {{0.0, 0.0f, Linear}, {1.0, 10.0f, Linear}});
    EXPECT_FALSE(curve.IsEvaluationCacheValid());
    EXPECT_EQ(curve.EvaluateCached(Seconds(0.5)), 5.0f);
    EXPECT_TRUE(curve.IsEvaluationCacheValid());
    EXPECT_EQ(curve.GetCachedTime(), Seconds(0.5));
    EXPECT_EQ(curve.GetCachedValue(), 5.0f);
    // The cache answers for its own time only.
    curve.SetEvaluationCache(Seconds(0.5), 99.0f);
    EXPECT_EQ(curve.EvaluateCached(Seconds(0.5)), 99.0f);
    EXPECT_EQ(curve.EvaluateCached(Seconds(0.25)), 2.5f);
    curve.ResetEvaluationCache();
    EXPECT_FALSE(curve.IsEvaluationCacheValid());
    // A reset cache reads as value 0 at time Infinite; validity has to be asked separately, as 0
    // is also an ordinary value.
    EXPECT_EQ(curve.GetCachedValue(), 0.0f);
    EXPECT_EQ(curve.GetCachedTime(), NTime::Infinite);
}

TEST(NFCurveHandleTest, HandlesAreAThirdOfTheSegmentAlongTheSlope) {
    NFCurve curve;
    AddKeys(curve, {{0.0, 1.0f, Cubic, UserBroken, 3.0f, 6.0f},
                    {2.0, 5.0f, Constant, 0},
                    {3.0, 2.0f, Linear},
                    {4.0, 0.0f, Linear}});
    struct Case {
        const char* name;
        double (NFCurve::*get)(int) const;
        int index;
        double expected;
    };
    // A handle is the key's value plus or minus slope times dt / 3: 1 + 3 * 2 / 3 = 3 on the right
    // of key 0, and 5 - 6 * 2 / 3 = 1 on the left of key 1. A linear segment uses its own slope,
    // here -2. Next to a constant segment, or with no segment on that side, the handle is the
    // key's value; an index without a key gives 0.
    const Case cases[] = {
        {"right cubic", &NFCurve::GetRightHandle, 0, 1.0 + 3.0 * 2.0 / 3.0},
        {"left after cubic", &NFCurve::GetLeftHandle, 1, 5.0 - 6.0 * 2.0 / 3.0},
        {"right constant", &NFCurve::GetRightHandle, 1, 5.0},
        {"left after constant", &NFCurve::GetLeftHandle, 2, 2.0},
        {"right linear", &NFCurve::GetRightHandle, 2, 2.0 - 2.0 / 3.0},
        {"left after linear", &NFCurve::GetLeftHandle, 3, 0.0 + 2.0 / 3.0},
        {"right of last", &NFCurve::GetRightHandle, 3, 0.0},
        {"left of first", &NFCurve::GetLeftHandle, 0, 1.0},
        {"right out of range", &NFCurve::GetRightHandle, -1, 0.0},
        {"left out of range", &NFCurve::GetLeftHandle, 9, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR((curve.*c.get)(c.index), c.expected, 1e-6) << c.name;
    }
    // Setting a handle solves the same relation for the slope: (2 - 1) * 3 / 2 = 1.5. On the left
    // side it is (5 - 4) * 3 / 2 = 1.5, with the difference taken from the key down to the handle.
    curve.SetRightHandle(0, 2.0);
    EXPECT_DOUBLE_EQ(curve.GetRightDerivative(0), 1.5);
    EXPECT_NEAR(curve.GetRightHandle(0), 2.0, 1e-6);
    curve.SetLeftHandle(1, 4.0);
    EXPECT_DOUBLE_EQ(curve.GetLeftDerivative(1), 1.5);
    // No side beyond the ends.
    curve.SetRightHandle(3, 100.0);
    curve.SetLeftHandle(0, 100.0);
    curve.SetRightHandle(-2, 100.0);
    EXPECT_NEAR(curve.GetRightHandle(0), 2.0, 1e-6);

    NFCurve one;
    AddKeys(one, {{1.0, 3.0f}});
    EXPECT_EQ(one.GetRightHandle(0), 3.0);
    EXPECT_EQ(one.GetLeftHandle(0), 3.0);
    NFCurve none;
    EXPECT_EQ(none.GetRightHandle(0), 0.0);
}

TEST(NFCurveSlopeTest, SlopesAtAnyTime) {
    NFCurve curve;
    AddKeys(curve, {{0.0, 0.0f, Linear},
                    {1.0, 2.0f, Cubic, UserBroken, 4.0f, -1.0f},
                    {3.0, 1.0f, Constant, 0},
                    {4.0, 9.0f, Linear}});
    struct Case {
        double seconds;
        double left;
        double right;
    };
    // Columns are time, left slope and right slope. The two differ only on the key at 1 s, where
    // the line arrives with 2 and the cubic leaves with 4.
    const Case cases[] = {
        {-1.0, 0.0, 0.0}, // before the keys
        {0.5, 2.0, 2.0},  // linear
        {1.0, 2.0, 4.0},  // on a key: its two derivatives
        {3.5, 0.0, 0.0},  // constant
        {9.0, 0.0, 0.0},  // after the keys
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(curve.GetLeftDerivativeAt(Seconds(c.seconds)), c.left, 1e-6) << c.seconds;
        EXPECT_NEAR(curve.GetRightDerivativeAt(Seconds(c.seconds)), c.right, 1e-6) << c.seconds;
    }
    // Inside a cubic segment the slope is the derivative of the curve.
    for (double seconds : {1.2, 1.9, 2.5, 2.95}) {
        // Central difference. Dividing by 2h = 2e-4 magnifies any rounding in the evaluated values
        // 5000 times, which is why the tolerance is as wide as 2e-2. The chosen times keep both
        // samples inside the cubic segment.
        double h = 1e-4;
        double numeric =
            (curve.Evaluate(Seconds(seconds + h)) - curve.Evaluate(Seconds(seconds - h))) / (2 * h);
        EXPECT_NEAR(curve.GetRightDerivativeAt(Seconds(seconds)), numeric, 2e-2) << seconds;
        // Away from the keys there is one slope, so both sides must agree exactly.
        EXPECT_EQ(curve.GetLeftDerivativeAt(Seconds(seconds)), curve.GetRightDerivativeAt(Seconds(seconds)));
    }
    NFCurve one;
    AddKeys(one, {{0.0, 1.0f}});
    EXPECT_EQ(one.GetLeftDerivativeAt(NTime(0)), 0.0);
}

TEST(NFCurveExtremaTest, ExtremaStrictlyInsideTheSegment) {
    struct Case {
        const char* name;
        float p[4];
        int count;
        double u1;
        double u2;
    };
    // Extrema are the roots of the slope, a quadratic built from the differences of neighbouring
    // control values. Differences 1, 0, -1 lose the square term and leave the root 0.5.
    // Differences 10, -20, 10 give 1 - 6u + 6u² = 0, hence 0.5 ± √3 / 6. Differences 0, 1, 0 have
    // their roots at 0 and 1, on the keys, and do not count. Differences 2, -1.5, 0 factor into (1
    // - u)(2 - 5u), so only 0.4 lies inside.
    const Case cases[] = {
        {"one hump (linear slope)", {0.0f, 1.0f, 1.0f, 0.0f}, 1, 0.5, 0.0},
        {"two", {0.0f, 10.0f, -10.0f, 0.0f}, 2, 0.5 - std::sqrt(3.0) / 6.0, 0.5 + std::sqrt(3.0) / 6.0},
        {"straight line", {0.0f, 1.0f, 2.0f, 3.0f}, 0, 0.0, 0.0},
        {"no real root", {0.0f, 1.0f, 2.0f, 4.0f}, 0, 0.0, 0.0},
        {"roots on the keys", {0.0f, 0.0f, 1.0f, 1.0f}, 0, 0.0, 0.0},
        {"one root inside", {0.0f, 2.0f, 0.5f, 0.5f}, 1, 0.4, 0.0},
    };
    for (const Case& c : cases) {
        NFCurve curve;
        // The segment starts at 0 and lasts one second, so the fractions u1 and u2 can be compared
        // directly with times in seconds.
        MakeBezierSegment(curve, c.p);
        NTime t1(-1);
        NTime t2(-1);
        ASSERT_EQ(curve.FindExtremaTimes(0, &t1, &t2), c.count) << c.name;
        if (c.count >= 1 && c.u1 > 0.0) {
            EXPECT_NEAR(t1.GetSecondDouble(), c.u1, 1e-6) << c.name;
        }
        if (c.count == 2) {
            EXPECT_NEAR(t2.GetSecondDouble(), c.u2, 1e-6) << c.name;
            // Two extrema are returned in order of time.
            EXPECT_LT(t1, t2);
        }
        if (c.count >= 1) {
            // The slope vanishes there.
            EXPECT_NEAR(curve.GetRightDerivativeAt(t1), 0.0, 1e-3) << c.name;
        }
        double v1 = -1.0;
        double v2 = -1.0;
        NTime s1;
        NTime s2;
        ASSERT_EQ(curve.FindExtrema(0, &s1, &v1, &s2, &v2), c.count);
        if (c.count >= 1) {
            EXPECT_EQ(s1, t1);
            EXPECT_EQ(v1, curve.Evaluate(t1));
        }
        // Starts from the same -1 as v1 and v2, so the comparisons below also cover outputs
        // without an extremum: both functions must treat those alike.
        double w1 = -1.0;
        double w2 = -1.0;
        EXPECT_EQ(curve.FindExtremaValues(0, &w1, &w2), c.count);
        EXPECT_EQ(w1, v1);
        EXPECT_EQ(w2, v2);
    }
    NFCurve curve;
    float hump[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    MakeBezierSegment(curve, hump);
    double value = 0.0;
    // Outputs may be null, and the count is still returned. The hump peaks at its middle with (3 *
    // 1 + 3 * 1) / 8 = 0.75.
    ASSERT_EQ(curve.FindExtremaValues(0, &value, nullptr), 1);
    EXPECT_NEAR(value, 0.75, 1e-6);
    // Key 1 is the last key and starts no segment, so it gives 0 just as an index below the range
    // does.
    EXPECT_EQ(curve.FindExtremaTimes(1, nullptr, nullptr), 0);
    EXPECT_EQ(curve.FindExtremaTimes(-1, nullptr, nullptr), 0);
}
