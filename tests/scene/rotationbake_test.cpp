// The rotation bake of targeted nodes: aiming (a target ahead, aside and straight behind), the up pass, the
// sample span and count, refused rates and spans, the restoring of keyed curves, and curve unrolling.
#include "scene/rotationbake.h"

#include "animation/fcurve.h"
#include "animation/fcurvekey.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/takenode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace zyn;

namespace {

// One second in ticks. It divides by 30 without remainder (1539538600 ticks per sample), so sample
// 30 at rate 30 lands exactly on this time.
constexpr std::int64_t Second = 46186158000;

// The time goes in twice, into the key and into KeyAdd, and both must agree.
void Key(NFCurve* curve, std::int64_t ticks, float value) {
    NFCurveKey key;
    key.Set(NTime(ticks), value, NFCurveKey::InterpolationCubic, NFCurveKey::TangentAuto);
    curve->KeyAdd(NTime(ticks), key);
}

// Takes the values in key order and drops the times, so comparing the result checks the count and
// the values but not where the keys sit.
std::vector<float> Values(const NFCurve* curve) {
    std::vector<float> out;
    for (int k = 0; k < curve->KeyGetCount(); ++k) {
        out.push_back(curve->KeyGet(k).GetValue());
    }
    return out;
}

// Compares directions only: the row is divided by its length first, so x, y, z must form a unit
// vector. The ASSERT guards that division and leaves only this helper, not the calling test.
void ExpectDirection(const NZynVector4& row, double x, double y, double z) {
    const double length = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
    ASSERT_GT(length, 0.0);
    EXPECT_NEAR(row[0] / length, x, 1e-4);
    EXPECT_NEAR(row[1] / length, y, 1e-4);
    EXPECT_NEAR(row[2] / length, z, 1e-4);
}

class RotationBakeTest : public ::testing::Test {
protected:
    RotationBakeTest() {
        node = manager.CreateNode("Eye");
        target = manager.CreateNode("Target");
        // EXPECT and not ASSERT: a fatal assertion returns from its function, which a constructor
        // does not allow.
        EXPECT_TRUE(node->SetTarget(target));
    }

    NZynMatrix Global(NTime time = NTime(0)) {
        // The caches go first, so that the matrix comes from the curves as the bake has just left
        // them.
        node->ClearMatrixCaches();
        return node->GetGlobalMatrixAt(time);
    }

    NZynObjectManager manager;
    NZynNode* node = nullptr;
    NZynNode* target = nullptr;
};

} // namespace

TEST_F(RotationBakeTest, AimsTheXAxisAtTheTarget) {
    struct Case {
        NZynVector4 at;
        double x, y, z;
    };
    const Case cases[] = {
        {NZynVector4(5, 0, 0, 0), 1, 0, 0},
        {NZynVector4(0, 5, 0, 0), 0, 1, 0},
        {NZynVector4(0, 0, -3, 0), 0, 0, -1},
        // Straight behind: the directions are opposite.
        {NZynVector4(-5, 0, 0, 0), -1, 0, 0},
    };
    for (const Case& c : cases) {
        NZynTakeNode* take = node->GetCurrentTakeNode();
        // The cases share one node, so the keys baked for the previous target have to go before
        // the next bake.
        for (NFCurve* curve : {take->GetRotationX(), take->GetRotationY(), take->GetRotationZ()}) {
            curve->KeyClear();
            curve->SetValue(0.0f);
        }
        target->SetDefaultT(c.at);
        // Global() clears the caches of the node only; the moved target needs its own cleared.
        target->ClearMatrixCaches();
        // The flags in order: keep the baked curves, run the up pass, use roll mode. Only the aim
        // pass runs here.
        ASSERT_TRUE(BakeTargetRotation(node, true, false, false, 30.0f, nullptr, nullptr));
        // Without keys the span is the single time 0.
        EXPECT_EQ(take->GetRotationX()->KeyGetCount(), 1);
        // Row 0 of the global matrix is the node's X axis in world space.
        ExpectDirection(Global().GetRow(0), c.x, c.y, c.z);
    }
}

TEST_F(RotationBakeTest, SamplesTheAnimatedSpanAtTheRate) {
    NZynTakeNode* take = node->GetCurrentTakeNode();
    Key(take->GetTranslationX(), 0, 0.0f);
    Key(take->GetTranslationX(), Second, 1.0f);
    // At the last key the node stands at x = 1, so the offset to the target is (-1, 10, 0) with
    // length sqrt(101), the divisor in the final check.
    target->SetDefaultT(NZynVector4(0, 10, 0, 0));
    ASSERT_TRUE(BakeTargetRotation(node, true, false, false, 30.0f, nullptr, nullptr));
    for (NFCurve* curve : {take->GetRotationX(), take->GetRotationY(), take->GetRotationZ()}) {
        // One second at rate 30 makes 30 steps, and both ends get a key: 31.
        ASSERT_EQ(curve->KeyGetCount(), 31);
        EXPECT_EQ(curve->KeyGet(30).GetTime().GetTicks(), 30 * (Second / 30));
    }
    // At 1 second the node is at x = 1: the direction to (0, 10, 0).
    ExpectDirection(Global(NTime(30 * (Second / 30))).GetRow(0), -1 / std::sqrt(101.0), 10 / std::sqrt(101.0),
                    0);
}

TEST_F(RotationBakeTest, RefusedRatesAndSpansChangeNothing) {
    NZynTakeNode* take = node->GetCurrentTakeNode();
    // These two keys are the witness: a refused bake has to leave 15 and 25 in place and the empty
    // X and Z curves without keys.
    Key(take->GetRotationY(), 0, 15.0f);
    Key(take->GetRotationY(), Second, 25.0f);
    target->SetDefaultT(NZynVector4(0, 10, 0, 0));
    for (float rate :
         {0.0f, -30.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        // NaN fails every comparison and infinity is greater than zero, so a plain "rate <= 0"
        // test would let both through.
        EXPECT_FALSE(BakeTargetRotation(node, true, true, false, rate, nullptr, nullptr)) << rate;
    }
    // The widest span of key times (about six years) at rate 30 passes the sample cap.
    Key(take->GetTranslationX(), std::numeric_limits<std::int64_t>::min() / 2, 0.0f);
    // Halving both limits keeps the difference of the two times at exactly the largest 64-bit
    // value, so the span itself does not overflow. At rate 30 it would need about six billion
    // samples.
    Key(take->GetTranslationX(), std::numeric_limits<std::int64_t>::max() / 2, 0.0f);
    EXPECT_FALSE(BakeTargetRotation(node, true, true, false, 30.0f, nullptr, nullptr));
    EXPECT_EQ(Values(take->GetRotationY()), (std::vector<float>{15.0f, 25.0f}));
    EXPECT_EQ(take->GetRotationX()->KeyGetCount(), 0);
    EXPECT_EQ(take->GetRotationZ()->KeyGetCount(), 0);

    // A node without a target is left alone.
    NZynNode* loose = manager.CreateNode("Loose");
    EXPECT_FALSE(BakeTargetRotation(loose, true, true, false, 30.0f, nullptr, nullptr));
    EXPECT_EQ(loose->GetCurrentTakeNode()->GetRotationX()->KeyGetCount(), 0);
    EXPECT_FALSE(BakeTargetRotation(nullptr, true, true, false, 30.0f, nullptr, nullptr));
}

TEST_F(RotationBakeTest, UpPassTurnsTheUpDirectionTowardsTheWorldUp) {
    // The target lies on the X axis, so aiming needs no turn and only a roll about X is left to
    // move row 1.
    target->SetDefaultT(NZynVector4(5, 0, 0, 0));
    struct Case {
        NZynVector4 up;
        double y, z;
    };
    const Case cases[] = {
        {NZynVector4(0, 0, 1, 0), 0, 1},
        {NZynVector4(0, 0, -2, 0), 0, -1},
        // Straight down from the node's up: a half turn about the aim axis.
        {NZynVector4(0, -1, 0, 0), -1, 0},
    };
    for (const Case& c : cases) {
        NZynTakeNode* take = node->GetCurrentTakeNode();
        // The up pass writes its roll to the X curve, and the aim is the same in each case, so Y
        // and Z can stay.
        take->GetRotationX()->KeyClear();
        take->GetRotationX()->SetValue(0.0f);
        // The length of the up vector does not count: (0, 0, -2) must give the direction (0, 0,
        // -1).
        ASSERT_TRUE(BakeTargetRotation(node, true, true, false, 30.0f, nullptr, &c.up));
        const NZynMatrix global = Global();
        ExpectDirection(global.GetRow(0), 1, 0, 0);
        ExpectDirection(global.GetRow(1), 0, c.y, c.z);
    }
}

TEST_F(RotationBakeTest, UpAlongTheAimAxisWritesNoKeyAndRollModeWithoutRollSkipsTheUpPass) {
    target->SetDefaultT(NZynVector4(5, 0, 0, 0));
    // Parallel to the aim, this vector has no part across the X axis, so no roll can be derived
    // from it.
    const NZynVector4 along(3, 0, 0, 0);
    ASSERT_TRUE(BakeTargetRotation(node, true, true, false, 30.0f, nullptr, &along));
    // The up pass's X curve has no key at that time and replaces the aim pass's; Y and Z keep theirs.
    EXPECT_EQ(node->GetCurrentTakeNode()->GetRotationX()->KeyGetCount(), 0);
    EXPECT_EQ(node->GetCurrentTakeNode()->GetRotationY()->KeyGetCount(), 1);

    // In the test above this vector turned the Y axis to Z. With the third flag set, row 1 has to
    // stay at (0, 1, 0).
    const NZynVector4 sideways(0, 0, 1, 0);
    ASSERT_TRUE(BakeTargetRotation(node, true, true, true, 30.0f, nullptr, &sideways));
    ExpectDirection(Global().GetRow(1), 0, 1, 0);
}

TEST_F(RotationBakeTest, KeyedCurvesArePutBackUnlessKeptBaked) {
    NZynTakeNode* take = node->GetCurrentTakeNode();
    // These keys serve twice: they give the bake its span of one second, and they are what must
    // come back afterwards.
    Key(take->GetRotationZ(), 0, 5.0f);
    Key(take->GetRotationZ(), Second, 7.0f);
    target->SetDefaultT(NZynVector4(0, 10, 0, 0));
    ASSERT_TRUE(BakeTargetRotation(node, false, false, false, 30.0f, nullptr, nullptr));
    EXPECT_EQ(Values(take->GetRotationZ()), (std::vector<float>{5.0f, 7.0f}));
    // X had no keys: it keeps the baked ones.
    EXPECT_EQ(take->GetRotationX()->KeyGetCount(), 31);
}

TEST(UnrollCurveTest, KeysMoveByWholeTurnsTowardsThePreviousKey) {
    struct Case {
        std::vector<float> in;
        std::vector<float> out;
    };
    // Each key is compared with the previous key as already moved. In the fourth case 350 becomes
    // -10, then 700 drops two turns to -20 and 1050 three turns to -30. A step of exactly 180
    // stays as it is.
    const Case cases[] = {
        {{170, -175, 178}, {170, 185, 178}},       {{-170, 175}, {-170, -185}}, {{10, 730}, {10, 10}},
        {{0, 350, 700, 1050}, {0, -10, -20, -30}}, {{0, 180}, {0, 180}},
    };
    for (const Case& c : cases) {
        NFCurve curve;
        for (std::size_t k = 0; k < c.in.size(); ++k) {
            Key(&curve, static_cast<std::int64_t>(k) * Second, c.in[k]);
        }
        UnrollCurve(&curve);
        // Exact comparison works because whole numbers of this size have exact float values.
        EXPECT_EQ(Values(&curve), c.out);
    }
    // A null curve must simply be accepted; the test passes if the call returns.
    UnrollCurve(nullptr);
}
