// Tests of key tangents: the automatic-tangent parameter mapping and its inverses (a seeded property test),
// automatic, TCB, user and broken derivatives, weights and velocities, tangent records, and operations on
// sides that do not exist.
#include "animation/animationsettings.h"
#include "animation/fcurve.h"
#include "curvetesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>

using namespace zyn;

using namespace curvetesting;

namespace {

constexpr int Cubic = NFCurveKey::InterpolationCubic;
constexpr int Linear = NFCurveKey::InterpolationLinear;
constexpr int Constant = NFCurveKey::InterpolationConstant;
constexpr int Auto = NFCurveKey::TangentAuto;
constexpr int User = NFCurveKey::TangentUser;
constexpr int UserBroken = NFCurveKey::TangentUserBroken;

// Sets the TCB-left-from-right switch for one test and restores it.
class TcbLeftFromRightScope {
public:
    explicit TcbLeftFromRightScope(bool on) : saved(GetTcbLeftFromRight()) { SetTcbLeftFromRight(on); }
    ~TcbLeftFromRightScope() { SetTcbLeftFromRight(saved); }

private:
    bool saved;
};

// Keys (0, 0), (1, 10), (3, 14), (4, 0); key 0 cubic automatic so that key 1 owns its left side.
void MakeTcbCurve(NFCurve& curve, const NFCurveKey& second, const NFCurveKey& last) {
    curve.KeyAdd(Seconds(0.0), MakeKey({0.0, 0.0f}));
    curve.KeyAdd(Seconds(1.0), second);
    curve.KeyAdd(Seconds(3.0), MakeKey({3.0, 14.0f}));
    curve.KeyAdd(Seconds(4.0), last);
}

} // namespace

TEST(AutoTangentMappingTest, ParameterScale) {
    struct Case {
        double x;
        double left;  // left-side derivative for L = 10, R = 0
        double right; // right-side derivative
    };
    const Case cases[] = {
        {0.0, 5.0, 5.0},      {100.0, 10.0, 0.0},    {-100.0, 0.0, 10.0},  {50.0, 7.5, 2.5},
        {500.0, 30.0, -20.0}, {-500.0, -20.0, 30.0}, {600.0, 75.0, -65.0}, {-600.0, -65.0, 75.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(AutoParamToLeftDerivative(c.x, 10.0, 0.0), c.left, 1e-9) << c.x;
        EXPECT_NEAR(AutoParamToRightDerivative(c.x, 10.0, 0.0), c.right, 1e-9) << c.x;
        EXPECT_NEAR(LeftDerivativeToAutoParam(c.left, 10.0, 0.0), c.x, 1e-9) << c.x;
        EXPECT_NEAR(RightDerivativeToAutoParam(c.right, 10.0, 0.0), c.x, 1e-9) << c.x;
    }
    // Equal secants: every parameter within +-500 gives the secant, which maps back to 0.
    EXPECT_DOUBLE_EQ(AutoParamToLeftDerivative(300.0, 4.0, 4.0), 4.0);
    EXPECT_EQ(LeftDerivativeToAutoParam(4.0, 4.0, 4.0), 0.0);
    EXPECT_EQ(RightDerivativeToAutoParam(4.0, 4.0, 4.0), 0.0);
    // Derivatives below 1e-5 in magnitude count as 0.
    EXPECT_EQ(LeftDerivativeToAutoParam(5e-6, 10.0, -10.0), LeftDerivativeToAutoParam(0.0, 10.0, -10.0));
}

TEST(AutoTangentMappingTest, InversesRoundTripOverManyValues) {
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> slopes(-50.0, 50.0);
    std::uniform_real_distribution<double> params(-3000.0, 3000.0);
    std::uniform_real_distribution<double> derivatives(-5000.0, 5000.0);
    int checked = 0;
    for (int trial = 0; trial < 50000; ++trial) {
        double left = slopes(random);
        double right = trial % 10 == 0 ? left : slopes(random);
        double x = params(random);
        bool equal = left == right;
        if (!equal && std::fabs(left - right) < 0.5) {
            continue;
        }
        // With equal secants only the quadratic zones beyond +-500 are one to one.
        if (!equal || std::fabs(x) > 500.5) {
            double d = AutoParamToLeftDerivative(x, left, right);
            if (std::fabs(d) > 1e-3) {
                ASSERT_NEAR(LeftDerivativeToAutoParam(d, left, right), x, 1e-6 * std::max(1.0, std::fabs(x)))
                    << "left " << left << " " << right << " " << x;
                ++checked;
            }
            d = AutoParamToRightDerivative(x, left, right);
            if (std::fabs(d) > 1e-3) {
                ASSERT_NEAR(RightDerivativeToAutoParam(d, left, right), x, 1e-6 * std::max(1.0, std::fabs(x)))
                    << "right " << left << " " << right << " " << x;
                ++checked;
            }
        }
        // Every derivative has a parameter whose mapping gives it back.
        double d = derivatives(random);
        if (!equal || d != left) {
            double tolerance = 1e-9 * std::max(1.0, std::fabs(d));
            ASSERT_NEAR(AutoParamToLeftDerivative(LeftDerivativeToAutoParam(d, left, right), left, right), d,
                        tolerance)
                << "left " << left << " " << right << " " << d;
            ASSERT_NEAR(AutoParamToRightDerivative(RightDerivativeToAutoParam(d, left, right), left, right),
                        d, tolerance)
                << "right " << left << " " << right << " " << d;
        }
    }
    EXPECT_GT(checked, 50000);
}

TEST(AutoTangentTest, ParametersBlendTheSecants) {
    NFCurve curve;
    AddKeys(curve, {{0.0, 0.0f}, {1.0, 10.0f}, {2.0, 10.0f}});
    EXPECT_DOUBLE_EQ(curve.GetLeftDerivative(1), 5.0);
    EXPECT_DOUBLE_EQ(curve.GetRightDerivative(1), 5.0);
    struct Case {
        double param;
        double left;
        double right;
    };
    const Case cases[] = {{100.0, 10.0, 0.0}, {-100.0, 0.0, 10.0}, {600.0, 75.0, -65.0}};
    for (const Case& c : cases) {
        curve.SetLeftAutoParam(1, c.param);
        curve.SetRightAutoParam(1, c.param);
        EXPECT_NEAR(curve.GetLeftDerivative(1), c.left, 1e-9) << c.param;
        EXPECT_NEAR(curve.GetRightDerivative(1), c.right, 1e-9) << c.param;
        EXPECT_EQ(curve.GetLeftAutoParam(1), c.param);
        EXPECT_EQ(curve.GetRightAutoParam(1), c.param);
    }
    // Derivatives set on automatic keys are kept as parameters.
    curve.SetLeftDerivative(1, 7.5);
    EXPECT_NEAR(curve.GetLeftAutoParam(1), 50.0, 1e-4);
    EXPECT_NEAR(curve.GetLeftDerivative(1), 7.5, 1e-5);
    curve.SetRightDerivative(1, 2.5);
    EXPECT_NEAR(curve.GetRightAutoParam(1), 50.0, 1e-4);
    EXPECT_NEAR(curve.GetRightDerivative(1), 2.5, 1e-5);
    curve.SetLeftDerivative(1, 75.0);
    EXPECT_NEAR(curve.GetLeftAutoParam(1), 600.0, 1e-3);
    // The end keys use their one secant on both sides.
    EXPECT_DOUBLE_EQ(curve.GetRightDerivative(0), 10.0);
    EXPECT_DOUBLE_EQ(curve.GetLeftDerivative(0), 10.0);
    EXPECT_DOUBLE_EQ(curve.GetLeftDerivative(2), 0.0);
    EXPECT_DOUBLE_EQ(curve.GetRightDerivative(2), 0.0);
}

TEST(AutoTangentTest, LeftSideOfALinearKeyAfterAnAutomaticKey) {
    NFCurve curve;
    AddKeys(curve, {{0.0, 0.0f}, {1.0, 4.0f, Linear}, {2.0, 0.0f, Linear}});
    // The stored next-left value of key 0 is a parameter.
    curve.SetLeftAutoParam(1, 100.0);
    EXPECT_DOUBLE_EQ(curve.GetLeftDerivative(1), 4.0);
    curve.SetLeftAutoParam(1, -100.0);
    EXPECT_DOUBLE_EQ(curve.GetLeftDerivative(1), -4.0);
    // Key 1 owns a linear segment: its left parameter reads 100 from key 2's side.
    EXPECT_EQ(curve.GetLeftAutoParam(2), 100.0);
    EXPECT_DOUBLE_EQ(curve.GetRightDerivative(1), -4.0);
}

TEST(TcbTangentTest, TensionContinuityBias) {
    struct Case {
        const char* name;
        float t, c, b;
        double right;
        double left;
    };
    // Secants of key 1: L = 10, R = 2.
    const Case cases[] = {
        {"catmull-rom", 0.0f, 0.0f, 0.0f, 6.0, 6.0},
        {"full tension", 1.0f, 0.0f, 0.0f, 0.0, 0.0},
        {"mixed", 0.2f, 0.4f, -0.5f, 0.4 * (0.7 * 10.0 + 0.9 * 2.0), 0.4 * (0.3 * 10.0 + 2.1 * 2.0)},
    };
    for (const Case& c : cases) {
        NFCurve curve;
        MakeTcbCurve(curve, MakeTcbKey(1.0, 10.0f, c.t, c.c, c.b), MakeKey({4.0, 0.0f}));
        EXPECT_NEAR(curve.GetRightDerivative(1), c.right, 1e-5) << c.name;
        EXPECT_NEAR(curve.GetLeftDerivative(1), c.left, 1e-5) << c.name;
    }

    // The first key uses its right secant only; the last key its left secant only.
    NFCurve curve;
    curve.KeyAdd(Seconds(0.0), MakeTcbKey(0.0, 0.0f, 0.5f, 0.2f, -0.3f));
    curve.KeyAdd(Seconds(1.0), MakeKey({1.0, 10.0f}));
    curve.KeyAdd(Seconds(2.0), MakeTcbKey(2.0, -4.0f, 0.1f, 0.2f, 0.3f));
    EXPECT_NEAR(curve.GetRightDerivative(0), 0.5 * 0.8 * 1.3 * 10.0, 1e-5);
    EXPECT_NEAR(curve.GetLeftDerivative(2), 0.9 * 0.8 * 1.3 * -14.0, 1e-5);
    EXPECT_NEAR(curve.GetRightDerivative(2), 0.9 * 0.8 * 1.3 * -14.0, 1e-5);
}

TEST(TcbTangentTest, LeftFromRightSwitch) {
    NFCurve curve;
    MakeTcbCurve(curve, MakeTcbKey(1.0, 10.0f, 0.2f, 0.4f, -0.5f), MakeTcbKey(4.0, 0.0f, 0.1f, 0.2f, 0.3f));
    double lastLeft = curve.GetLeftDerivative(3);
    TcbLeftFromRightScope scope(true);
    EXPECT_NEAR(curve.GetLeftDerivative(1), curve.GetRightDerivative(1), 1e-12);
    EXPECT_NEAR(curve.GetRightDerivative(1), 3.52, 1e-5);
    // The last key has no right side to borrow from: it keeps its own formula.
    EXPECT_EQ(curve.GetLeftDerivative(3), lastLeft);
    EXPECT_EQ(curve.GetRightDerivative(3), lastLeft);
    EXPECT_TRUE(std::isfinite(curve.Evaluate(Seconds(3.5))));
}

TEST(UserTangentTest, SettingTheLeftSideOfAnUnbrokenKeySetsItsRightSide) {
    struct Case {
        int mode;
        float rightAfter;
    };
    for (const Case& c : {Case{User, 3.0f}, Case{UserBroken, -7.0f}}) {
        NFCurve curve;
        AddKeys(curve, {{0.0, 0.0f, Cubic, User, 1.0f, 2.0f},
                        {1.0, 5.0f, Cubic, c.mode, -7.0f, 0.0f},
                        {2.0, 0.0f, Cubic, User}});
        curve.SetLeftDerivative(1, 3.0);
        EXPECT_EQ(curve.GetLeftDerivative(1), 3.0) << c.mode;
        EXPECT_EQ(curve.GetRightDerivative(1), c.rightAfter) << c.mode;
        EXPECT_EQ(curve.KeyAt(0).GetData(NFCurveKey::NextLeftSlot), 3.0f);
    }
}

TEST(UserTangentTest, UserKeysAfterATcbKey) {
    NFCurve curve;
    curve.KeyAdd(Seconds(0.0), MakeTcbKey(0.0, 0.0f, 0.0f, 0.0f, 0.0f));
    curve.KeyAdd(Seconds(1.0), MakeTcbKey(1.0, 10.0f, 0.3f, 0.1f, 0.2f));
    curve.KeyAdd(Seconds(2.0), MakeKey({2.0, 6.0f, Cubic, User, 2.5f}));
    curve.KeyAdd(Seconds(3.0), MakeKey({3.0, 7.0f, Cubic, UserBroken, 1.0f}));
    // An unbroken user key after a TCB key takes its left side from its own right slot.
    EXPECT_EQ(curve.GetLeftDerivative(2), 2.5);
    // A broken one takes it from the TCB formula of the key before (L = 1, no right secant on the last key).
    NFCurve broken;
    broken.CopyFrom(curve, true);
    broken.KeyAt(2).SetTCB(Seconds(2.0), 6.0f, 0.3f, 0.1f, 0.2f);
    EXPECT_NEAR(broken.GetLeftDerivative(3), 0.7 * 0.9 * 1.2 * 1.0, 1e-6);
    // The last key, unbroken, after a TCB key: 0.
    broken.KeyAt(3).SetTangentMode(User);
    EXPECT_EQ(broken.GetLeftDerivative(3), 0.0);
    // Setting the left side of a key after a TCB key keeps the TCB data.
    float continuity = curve.KeyAt(1).GetRawData(NFCurveKey::Continuity);
    curve.SetLeftDerivative(2, 9.0);
    EXPECT_EQ(curve.KeyAt(1).GetRawData(NFCurveKey::Continuity), continuity);
    EXPECT_EQ(curve.GetRightDerivative(2), 9.0);
}

TEST(UserTangentTest, DerivativeByInterpolationAndMode) {
    struct Case {
        const char* name;
        int interpolation;
        int mode;
        double right;
    };
    // Key 1 (1 s, 0) between (0 s, 0) and (2 s, 6): secants L = 0 and R = 6; slot 1.5.
    const Case cases[] = {
        {"constant", Constant, 0, 0.0},          {"linear", Linear, 0, 6.0},
        {"cubic user", Cubic, User, 1.5},        {"cubic user broken", Cubic, UserBroken, 1.5},
        {"cubic auto", Cubic, Auto, 3.045},      {"cubic no mode", Cubic, 0, 0.0},
        {"cubic break only", Cubic, 0x800, 0.0}, {"unknown interpolation", 0, User, 0.0},
    };
    for (const Case& c : cases) {
        NFCurve curve;
        AddKeys(curve, {{0.0, 0.0f}, {1.0, 0.0f, c.interpolation, c.mode, 1.5f}, {2.0, 6.0f}});
        EXPECT_NEAR(curve.GetRightDerivative(1), c.right, 1e-12) << c.name;
    }
}

TEST(UserTangentTest, AddAndScaleDerivatives) {
    EventLog log;
    NFCurve curve;
    AddKeys(curve, {{0.0, 0.0f, Cubic, UserBroken, 1.0f, 2.0f},
                    {1.0, 5.0f, Cubic, UserBroken, 3.0f, 4.0f},
                    {2.0, 0.0f, Cubic, Auto}});
    curve.AddCallback(&EventLog::Record, &log);
    curve.AddRightDerivative(0, 0.5);
    curve.AddLeftDerivative(1, -1.0);
    EXPECT_EQ(curve.GetRightDerivative(0), 1.5);
    EXPECT_EQ(curve.GetLeftDerivative(1), 1.0);
    EXPECT_EQ(log.Count(), 2);
    // The last key has no right side; the first no left side: nothing changes, the event still fires.
    curve.AddRightDerivative(2, 1.0);
    curve.AddLeftDerivative(0, 1.0);
    EXPECT_EQ(log.Count(), 4);
    EXPECT_EQ(curve.KeyAt(0).GetData(NFCurveKey::RightSlot), 1.5f);

    curve.ScaleTangents(1, 2.0);
    EXPECT_EQ(curve.GetRightDerivative(1), 6.0);
    EXPECT_EQ(curve.GetLeftDerivative(1), 2.0);
    double autoRight = curve.GetRightDerivative(2);
    curve.ScaleTangents(2, 2.0);
    EXPECT_EQ(curve.GetRightDerivative(2), autoRight);
}

TEST(WeightTest, WeightsNeedACubicKeyHoldingTheSide) {
    EventLog log;
    NFCurve curve;
    AddKeys(curve, {{0.0, 0.0f, Linear}, {1.0, 1.0f, Cubic, User}, {2.0, 0.0f, Cubic, User}});
    curve.AddCallback(&EventLog::Record, &log);
    // Key 0 is linear: key 1's left weight cannot be set, but the change is announced.
    curve.SetLeftWeight(1, 0.5f);
    EXPECT_FALSE(curve.IsLeftWeighted(1));
    EXPECT_EQ(curve.GetLeftWeight(1), NFCurveKey::DefaultWeight);
    ASSERT_EQ(log.Count(), 1);
    EXPECT_EQ(log.Last().kinds, NFCurveEvent::KeysChanged);
    EXPECT_EQ(log.Last().firstIndex, 1);

    curve.SetRightWeight(1, 0.5f);
    curve.SetLeftWeight(2, 0.7f);
    EXPECT_TRUE(curve.IsRightWeighted(1));
    EXPECT_TRUE(curve.IsLeftWeighted(2));
    EXPECT_NEAR(curve.GetRightWeight(1), 0.5, 1e-4);
    EXPECT_NEAR(curve.GetLeftWeight(2), 0.7, 1e-4);
    curve.SetRightWeightedMode(1, false);
    EXPECT_FALSE(curve.IsRightWeighted(1));
    EXPECT_EQ(curve.GetRightWeight(1), NFCurveKey::DefaultWeight);
    curve.SetLeftWeightedMode(2, false);
    EXPECT_FALSE(curve.IsLeftWeighted(2));

    // A TCB key is never right weighted, whatever its flag says.
    curve.KeyAt(1).SetTCB(Seconds(1.0), 1.0f);
    curve.KeyAt(1).SetWeightedMode(NFCurveKey::WeightedRight);
    EXPECT_FALSE(curve.IsRightWeighted(1));

    // Velocities: same sides, no clamp, default 0.
    EXPECT_EQ(curve.GetRightVelocity(0), 0.0f);
    curve.SetRightVelocity(1, 2.0f);
    EXPECT_FALSE(curve.IsRightVelocity(1));
    curve.KeyAt(1).SetTangentMode(User);
    curve.SetRightVelocity(1, 2.0f);
    EXPECT_TRUE(curve.IsRightVelocity(1));
    EXPECT_NEAR(curve.GetRightVelocity(1), 2.0, 1e-3);
    curve.SetLeftVelocity(2, -1.5f);
    EXPECT_TRUE(curve.IsLeftVelocity(2));
    EXPECT_NEAR(curve.GetLeftVelocity(2), -1.5, 1e-3);
    curve.SetLeftVelocityMode(2, false);
    EXPECT_EQ(curve.GetLeftVelocity(2), 0.0f);
    curve.SetRightVelocityMode(1, false);
    EXPECT_FALSE(curve.IsRightVelocity(1));
}

// A TCB key's weight bytes hold its bias: a weighted bit left on such a key, from before it became TCB or
// set afterwards, must neither read the bias as a weight nor let a weight be written over the bias.
TEST(WeightTest, TcbKeysHoldNoWeights) {
    struct Case {
        const char* name;
        float bias;
    };
    for (const Case& c : {Case{"no bias", 0.0f}, Case{"positive bias", 0.5f}, Case{"negative bias", -0.5f}}) {
        // The plain TCB curve, and the same keys where key 0 was weighted on both sides before it became TCB.
        NFCurve plain;
        plain.KeyAdd(Seconds(0.0), MakeTcbKey(0.0, 0.0f, 0.1f, 0.2f, c.bias));
        AddKeys(plain, {{1.0, 10.0f}, {2.0, 4.0f}});
        NFCurve stale;
        AddKeys(stale, {{0.0, 0.0f}, {1.0, 10.0f}, {2.0, 4.0f}});
        stale.SetRightWeight(0, 0.8f);
        stale.SetLeftWeight(1, 0.8f);
        stale.KeyAt(0).SetTCB(Seconds(0.0), 0.0f, 0.1f, 0.2f, c.bias);
        ASSERT_EQ(stale.KeyAt(0).GetWeightedMode(), NFCurveKey::WeightedAll) << c.name;
        EXPECT_FALSE(stale.IsLeftWeighted(1)) << c.name;
        EXPECT_EQ(stale.GetLeftWeight(1), NFCurveKey::DefaultWeight) << c.name;
        EXPECT_FALSE(stale.GetLeftTangentInfo(1).weighted) << c.name;
        for (int i = 0; i <= 10; ++i) {
            NTime t = Seconds(i * 0.1);
            EXPECT_NEAR(stale.Evaluate(t), plain.Evaluate(t), 1e-4) << c.name << " at " << i;
        }

        // Weights set on the sides that a TCB key holds leave its tension, continuity and bias alone.
        EventLog log;
        plain.AddCallback(&EventLog::Record, &log);
        plain.SetRightWeight(0, 0.9f);
        plain.SetLeftWeight(1, 0.05f);
        EXPECT_EQ(log.Count(), 2) << c.name;
        EXPECT_EQ(plain.KeyAt(0).GetRawData(NFCurveKey::Tension), 0.1f) << c.name;
        EXPECT_EQ(plain.KeyAt(0).GetRawData(NFCurveKey::Continuity), 0.2f) << c.name;
        EXPECT_EQ(plain.KeyAt(0).GetRawData(NFCurveKey::Bias), c.bias) << c.name;
        EXPECT_FALSE(plain.IsRightWeighted(0)) << c.name;
        EXPECT_FALSE(plain.IsLeftWeighted(1)) << c.name;

        // Removing the key behind a TCB key hands the TCB key a left side record, which must not reach its
        // bias either.
        plain.RemoveCallback(&EventLog::Record, &log);
        plain.SetLeftWeight(2, 0.6f);
        ASSERT_EQ(plain.KeyRemove(1), 0);
        EXPECT_EQ(plain.KeyAt(0).GetRawData(NFCurveKey::Bias), c.bias) << c.name;
        EXPECT_EQ(plain.KeyAt(0).GetRawData(NFCurveKey::Tension), 0.1f) << c.name;
    }
}

TEST(TangentRecordTest, RecordsCarryASideToAnotherCurve) {
    EventLog log;
    // The source and the target share times and values but not tangents.
    NFCurve source;
    AddKeys(source, {{0.0, 0.0f, Cubic, UserBroken, 2.0f, -3.0f},
                     {1.0, 4.0f, Cubic, Auto, 40.0f, 250.0f},
                     {2.0, 1.0f, Cubic, User, 1.0f, 0.0f},
                     {3.0, 2.0f, Linear}});
    source.SetRightWeight(0, 0.25f);
    source.SetLeftWeight(1, 0.6f);
    source.SetRightVelocity(1, 1.5f);
    NFCurve target;
    AddKeys(target, {{0.0, 0.0f, Cubic, UserBroken},
                     {1.0, 4.0f, Cubic, Auto},
                     {2.0, 1.0f, Cubic, User},
                     {3.0, 2.0f, Linear}});
    for (int i = 0; i < source.KeyGetCount(); ++i) {
        target.SetLeftTangentInfo(i, source.GetLeftTangentInfo(i));
        target.SetRightTangentInfo(i, source.GetRightTangentInfo(i));
    }
    for (int i = 0; i < source.KeyGetCount(); ++i) {
        EXPECT_NEAR(target.GetLeftDerivative(i), source.GetLeftDerivative(i), 1e-4) << i;
        EXPECT_NEAR(target.GetRightDerivative(i), source.GetRightDerivative(i), 1e-4) << i;
        EXPECT_EQ(target.IsLeftWeighted(i), source.IsLeftWeighted(i)) << i;
        EXPECT_EQ(target.IsRightWeighted(i), source.IsRightWeighted(i)) << i;
        EXPECT_NEAR(target.GetLeftWeight(i), source.GetLeftWeight(i), 2e-4) << i;
        EXPECT_EQ(target.IsRightVelocity(i), source.IsRightVelocity(i)) << i;
    }
    for (int i = 0; i <= 30; ++i) {
        EXPECT_NEAR(target.Evaluate(Seconds(i * 0.1)), source.Evaluate(Seconds(i * 0.1)), 1e-3) << i;
    }
    // The default record is an unweighted side with slope 0.
    NFCurveTangentInfo info;
    EXPECT_EQ(info.derivative, 0.0f);
    EXPECT_EQ(info.weight, NFCurveKey::DefaultWeight);
    EXPECT_FALSE(info.weighted);
    EXPECT_EQ(info.autoParam, 0.0f);
    // The last automatic key keeps a parameter for its right side without an event.
    NFCurve last;
    AddKeys(last, {{0.0, 0.0f}, {1.0, 1.0f}});
    last.AddCallback(&EventLog::Record, &log);
    info.autoParam = 42.0f;
    last.SetRightTangentInfo(1, info);
    EXPECT_EQ(last.KeyAt(1).GetData(NFCurveKey::RightSlot), 42.0f);
    EXPECT_EQ(log.Count(), 0);
}

TEST(TangentSideTest, SidesThatDoNotExistAreLeftAlone) {
    EventLog log;
    NFCurve curve;
    AddKeys(curve, {{0.0, 0.0f, Cubic, User, 1.0f, 2.0f}, {1.0, 3.0f, Cubic, User, 4.0f, 5.0f}});
    NFCurve copy;
    copy.CopyFrom(curve, true);
    curve.AddCallback(&EventLog::Record, &log);
    NFCurveTangentInfo info;
    info.derivative = 9.0f;
    info.weighted = true;
    for (int index : {INT_MIN, -1, 3, INT_MAX}) {
        curve.SetRightDerivative(index, 9.0);
        curve.SetLeftDerivative(index, 9.0);
        curve.SetRightAutoParam(index, 9.0);
        curve.SetLeftAutoParam(index, 9.0);
        curve.AddRightDerivative(index, 9.0);
        curve.AddLeftDerivative(index, 9.0);
        curve.ScaleTangents(index, 9.0);
        curve.SetRightWeight(index, 0.5f);
        curve.SetLeftWeight(index, 0.5f);
        curve.SetRightWeightedMode(index, true);
        curve.SetLeftWeightedMode(index, true);
        curve.SetRightVelocity(index, 1.0f);
        curve.SetLeftVelocity(index, 1.0f);
        curve.SetRightVelocityMode(index, true);
        curve.SetLeftVelocityMode(index, true);
        curve.SetRightTangentInfo(index, info);
        curve.SetLeftTangentInfo(index, info);
        curve.SetRightHandle(index, 9.0);
        curve.SetLeftHandle(index, 9.0);
        EXPECT_EQ(curve.GetRightDerivative(index), 0.0) << index;
        EXPECT_EQ(curve.GetLeftDerivative(index), 0.0) << index;
        EXPECT_EQ(curve.GetRightAutoParam(index), 0.0) << index;
        EXPECT_EQ(curve.GetLeftAutoParam(index), 0.0) << index;
        EXPECT_EQ(curve.GetRightWeight(index), NFCurveKey::DefaultWeight) << index;
        EXPECT_EQ(curve.GetLeftWeight(index), NFCurveKey::DefaultWeight) << index;
        EXPECT_EQ(curve.GetRightVelocity(index), 0.0f) << index;
        EXPECT_FALSE(curve.IsLeftVelocity(index)) << index;
        EXPECT_EQ(curve.GetLeftTangentInfo(index).derivative, 0.0f) << index;
    }
    // The right side of the last key and the left side of the first.
    curve.SetRightDerivative(1, 9.0);
    curve.SetLeftDerivative(0, 9.0);
    curve.SetRightWeight(1, 0.5f);
    curve.SetLeftWeight(0, 0.5f);
    curve.SetLeftTangentInfo(0, info);
    EXPECT_EQ(log.Count(), 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(std::memcmp(&curve.KeyAt(i), &copy.KeyAt(i), sizeof(NFCurveKey)), 0) << i;
    }
    // With fewer than two keys no side exists.
    NFCurve one;
    AddKeys(one, {{0.0, 2.0f}});
    EXPECT_EQ(one.GetRightDerivative(0), 0.0);
    EXPECT_EQ(one.GetLeftDerivative(0), 0.0);
    double left = -1.0;
    double right = -1.0;
    one.GetSecants(0, left, right);
    EXPECT_EQ(left, 0.0);
    EXPECT_EQ(right, 0.0);
}
