// Tests of the constant key reducer (runs, keep flags, channel tolerances, the batched removal against
// KeyRemoveRange run by run), the unroll filter and the resample filter.
#include "fcurvefiltertesting.h"

#include "animation/fcurvefilterreduce.h"
#include "foundation/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace zyn;

using namespace filtertesting;

namespace {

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

    CurvePtr curve = Flat(6, 3.0f);
    EXPECT_TRUE(filter.Apply(*curve));
    EXPECT_EQ(curve->KeyGetCount(), 0);
    EXPECT_EQ(curve->GetValue(), 3.0f);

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
    EXPECT_EQ(KeyTimes(*curve), (std::vector<double>{0, 1, 4, 5}));
}

TEST(NFCurveFilterConstantKeyReducerTest, ASingleKeyWithinTheSpanBecomesTheDefault) {
    NFCurveFilterConstantKeyReducer filter;
    CurvePtr plain = MakeCurve({{1, 2.0f}});
    EXPECT_TRUE(filter.Apply(*plain));
    EXPECT_EQ(plain->KeyGetCount(), 0);
    EXPECT_EQ(plain->GetValue(), 2.0f);
    CurvePtr outside = MakeCurve({{1, 2.0f}});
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
            curvetesting::AddKeys(
                *x, {{static_cast<double>(i), 1.0f + (i % 2) * 0.0004f, NFCurveKey::InterpolationLinear}});
        }
        NFCurveFilterConstantKeyReducer filter;
        filter.Apply(*node, true);
        if (name[0] == 'R') {
            EXPECT_EQ(x->KeyGetCount(), 0);
        } else {
            EXPECT_EQ(x->KeyGetCount(), 5);
        }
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
            if (i % 3 != 0 && curve->KeyAt(i).IsCubicUser()) {
                curve->KeyAt(i).SetData(NFCurveKey::RightSlot, 0.0f);
                curve->KeyAt(i).SetData(NFCurveKey::NextLeftSlot, 0.0f);
            }
        }
        CurvePtr expected = CopyOf(*curve);
        NFCurveFilterConstantKeyReducer filter;
        filter.SetKeepFirstAndLastKeys(true);
        filter.SetDerivativeTolerance(round % 2 == 0 ? 1e-6 : 0.5);
        filter.SetValueTolerance(1e-6);
        if (round % 3 == 1) {
            filter.SetStartTime(Seconds(0.3));
            filter.SetStopTime(Seconds(1.0));
        }
        bool changed = filter.Apply(*curve);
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
            bool hold = round % 4 != 3 && coin(random) != 0;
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
            if (values[static_cast<std::size_t>(i)] != values[static_cast<std::size_t>(i - 1)]) {
                continue;
            }
            NFCurveKey& key = curve->KeyAt(i);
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

TEST(NFCurveFilterUnrollTest, TakesTheNearerEquivalentAngles) {
    NodePtr node = MakeRotationNode({{0, 170, 0, 0}, {1, -170, 0, 0}});
    NFCurveFilterUnroll filter;
    EXPECT_EQ(filter.GetQualityThreshold(), 0.25);
    EXPECT_FALSE(filter.GetTestPath());
    EXPECT_TRUE(filter.Apply(*node, true));
    EXPECT_FLOAT_EQ(node->GetChild(0)->FCurveGet()->KeyAt(1).GetValue(), 190.0f);

    NFCurveFilterUnroll other;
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
            keys.push_back({k / 10.0, angle(random), angle(random) / 2.0, angle(random)});
        }
        NodePtr node = MakeRotationNode(keys, order);
        NFCurveFilterUnroll filter;
        ASSERT_TRUE(filter.Apply(*node, true));
        for (int k = 0; k < 30; ++k) {
            std::vector<double> after = KeyAngles(*node, k);
            const std::vector<double>& before = keys[static_cast<std::size_t>(k)];
            double source[3] = {before[1], before[2], before[3]};
            nodetesting::ExpectSameRotation(nodetesting::Rotation(source, order).data(),
                                            nodetesting::Rotation(after.data(), order).data(), 2e-5);
            if (k > 0) {
                std::vector<double> previous = KeyAngles(*node, k - 1);
                for (int c = 0; c < 3; ++c) {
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
    NFCurve* curves[] = {x.get(), y.get(), z.get()};
    NFCurveFilterUnroll filter;
    EXPECT_TRUE(filter.Apply(curves, 3));
    EXPECT_FLOAT_EQ(x->KeyAt(1).GetValue(), 190.0f);
    EXPECT_FALSE(filter.Apply(curves, 2));
    EXPECT_EQ(filter.GetLastErrorID(), 2);
}

TEST(NFCurveFilterUnrollTest, PathQuality) {
    double a[3] = {0, 0, 0};
    double b[3] = {10, 0, 0};
    EXPECT_NEAR(NFCurveFilterUnroll::RotationPathQuality(a, b), 1.0, 1e-9);
    double c[3] = {190, 0, 0};
    EXPECT_NEAR(NFCurveFilterUnroll::RotationPathQuality(a, c), 170.0 * 170.0 / (190.0 * 190.0), 1e-9);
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
    EXPECT_EQ(curve->KeyAt(0).GetTime(), Seconds(0.25));
    EXPECT_EQ(curve->KeyAt(1).GetTime(), Seconds(0.3));

    CurvePtr early = MakeCurve({{0.05, 1.0f}, {1.0, 2.0f}});
    EXPECT_TRUE(filter.Apply(*early));
    EXPECT_EQ(early->KeyAt(0).GetTime(), Seconds(0.05));
    EXPECT_EQ(early->KeyAt(1).GetTime(), Seconds(0.15));
    EXPECT_EQ(early->KeyAt(early->KeyGetCount() - 1).GetTime(), Seconds(1.0));

    CurvePtr empty(NFCurve::Create());
    EXPECT_FALSE(filter.Apply(*empty));
    EXPECT_EQ(filter.GetLastErrorID(), 1);
    EXPECT_STREQ(filter.GetLastErrorString(), "Bad Interval");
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
    EXPECT_EQ(KeyTimes(*curve), (std::vector<double>{0, 0.5, 0.75, 1, 1.25, 1.5, 1.75, 2, 3}));
    for (int i = 2; i <= 8; ++i) {
        double t = i / 4.0;
        EXPECT_NEAR(curve->KeyAt(static_cast<int>(std::lround((t - 0.5) * 4)) + 1).GetValue(),
                    before->Evaluate(Seconds(t)), 1e-5);
    }
}

TEST(NFCurveFilterUnrollTest, ThePathTestKeepsTheReferenceOnPoorSteps) {
    // 170 then -170 then -170: with a threshold no step can reach, the reference stays at (0, 0, 0), so each
    // key is only wrapped toward it.
    NodePtr node = MakeRotationNode({{0, 10, 0, 0}, {1, 170, 0, 0}, {2, -170, 0, 0}});
    NFCurveFilterUnroll filter;
    filter.SetTestPath(true);
    filter.SetQualityThreshold(1000.0);
    EXPECT_TRUE(filter.Apply(*node, true));
    EXPECT_FLOAT_EQ(node->GetChild(0)->FCurveGet()->KeyAt(2).GetValue(), -170.0f);

    NodePtr followed = MakeRotationNode({{0, 10, 0, 0}, {1, 170, 0, 0}, {2, -170, 0, 0}});
    NFCurveFilterUnroll plain;
    EXPECT_TRUE(plain.Apply(*followed, true));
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
    NodePtr result(filtered->Clone(false));
    merged->ReplaceRange(result.get(), NFCurveFilter::MinTime, NFCurveFilter::MaxTime, false, false);
    for (int c = 0; c < 3; ++c) {
        ExpectSameKeys(*merged->GetChild(c)->FCurveGet(), *filtered->GetChild(c)->FCurveGet());
    }
    // A span inside the keys leaves the keys outside it alone.
    NodePtr partial = MakeRotationNode(keys);
    filter.SetStartTime(Seconds(0.9));
    filter.SetStopTime(Seconds(2.1));
    ASSERT_TRUE(filter.Apply(*partial, true));
    NFCurve* x = partial->GetChild(0)->FCurveGet();
    EXPECT_EQ(x->KeyAt(0).GetValue(), static_cast<float>(keys[0][1]));
    EXPECT_EQ(x->KeyAt(x->KeyGetCount() - 1).GetValue(), static_cast<float>(keys[11][1]));
}
