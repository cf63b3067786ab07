// Tests of the matrix converter: equal chains, the default pose, the sampling grid, offsets through the
// chains and their inverses, the destination rotation order, and the refused periods and sample counts.
#include "fcurvefiltertesting.h"

#include "animation/fcurvefiltermatrix.h"
#include "foundation/matrix.h"
#include "foundation/rotationorder.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zyn;

using namespace filtertesting;

namespace {

// The callers pass the data of this temporary vector straight to a setter, so the pointer is valid
// only until that call ends. Starting from the identity leaves rotation and scaling neutral, and
// the matrix does nothing but offset.
std::vector<double> Translation(double x, double y, double z) {
    std::vector<double> m(16);
    MatrixIdentity(m.data());
    MatrixSetTranslation(m.data(), x, y, z);
    return m;
}

std::vector<double> RotationZ(double degrees) {
    std::vector<double> m(16);
    MatrixIdentity(m.data());
    EulerXYZToMatrix(m.data(), 0.0, 0.0, degrees);
    return m;
}

// A transform node with keys every 0.1 s over [0, 1]: translation, rotation and scaling ramps.
NodePtr MakeAnimatedNode() {
    // The ramps are chosen for easy checking: T/X equals the key index, so key 3 holds 3.0, while
    // T/Y, R/Z, S/Y and S/Z stay constant. Rotations end at 30, 20 and 10 degrees, far from a half
    // turn or a gimbal angle, so angles taken back out of a matrix can be compared directly with
    // the ones put in.
    NodePtr node = MakeTransformNode();
    for (int k = 0; k <= 10; ++k) {
        double t = k / 10.0;
        // The order of the paths must match the order of the values, since one index walks both
        // arrays.
        const char* paths[] = {"T/X", "T/Y", "T/Z", "R/X", "R/Y", "R/Z", "S/X", "S/Y", "S/Z"};
        const float values[] = {static_cast<float>(k),
                                2.0f,
                                static_cast<float>(-k),
                                static_cast<float>(3 * k),
                                static_cast<float>(2 * k),
                                10.0f,
                                1.0f + 0.1f * k,
                                2.0f,
                                1.0f};
        for (int c = 0; c < 9; ++c) {
            curvetesting::AddKeys(*Channel(*node, paths[c]),
                                  {{t, values[c], NFCurveKey::InterpolationLinear}});
        }
    }
    return node;
}

// Switches off the two steps that would run after the conversion, so that key counts and values
// show the conversion alone. With the reducer on, a constant channel such as T/Y would lose its
// keys.
void Quiet(NFCurveFilterMatrixConverter& filter) {
    filter.SetApplyUnroll(false);
    filter.SetApplyConstantKeyReducer(false);
}

std::vector<float> Values(NFCurveNode& node, const char* path) {
    return KeyValues(*Channel(node, path));
}

} // namespace

TEST(NFCurveFilterMatrixConverterTest, EqualChainsConvertNothingButTheLaterStepsRun) {
    NodePtr node = MakeTransformNode();
    curvetesting::AddKeys(*Channel(*node, "R/X"), {{0, 170.0f}, {1, -170.0f}});
    curvetesting::AddKeys(*Channel(*node, "T/Y"), {{0, 4.0f}, {0.5, 4.0f}, {1, 4.0f}});
    // The filter keeps its default settings here, unlike in the tests that call Quiet, so the
    // unroll and the constant key reduction both run.
    NFCurveFilterMatrixConverter filter;
    EXPECT_STREQ(filter.GetName(), "FCurve Matrix Converter");
    // The result speaks for the conversion alone: Apply returns false, yet the curves have
    // changed. Unrolling turns -170 into -170 + 360 = 190, which is 20 degrees from 170 rather
    // than 340, and the flat T/Y curve is emptied with its value 4 kept as the default.
    EXPECT_FALSE(filter.Apply(*node, true));
    EXPECT_EQ(filter.GetLastErrorID(), 1);
    EXPECT_STREQ(filter.GetLastErrorString(), "MatrixConverter, No key were changed by filter.");
    EXPECT_FLOAT_EQ(Channel(*node, "R/X")->KeyAt(1).GetValue(), 190.0f);
    EXPECT_EQ(Channel(*node, "T/Y")->KeyGetCount(), 0);
    EXPECT_EQ(Channel(*node, "T/Y")->GetValue(), 4.0f);

    // A lone curve cannot describe a transform, so this overload refuses even a curve with keys
    // and reports a different error number from the one for unchanged chains.
    CurvePtr curve = MakeCurve({{0, 1.0f}});
    EXPECT_FALSE(filter.Apply(*curve));
    EXPECT_EQ(filter.GetLastErrorID(), 2);
    EXPECT_STREQ(filter.GetLastErrorString(), "MatrixConverter, invalid apply method.");
}

TEST(NFCurveFilterMatrixConverterTest, WithoutKeysOnlyTheDefaultPoseChanges) {
    NodePtr node = MakeTransformNode(0.0, 0.0, 1.0);
    NFCurveFilterMatrixConverter filter;
    // The pose has no rotation of its own, so a quarter turn in the source chain must appear
    // unchanged as R/Z = 90, with the other channels left as they were.
    filter.SetSourceMatrix(3, RotationZ(90).data());
    EXPECT_TRUE(filter.Apply(*node, true));
    EXPECT_NEAR(Channel(*node, "R/Z")->GetValue(), 90.0, 1e-4);
    EXPECT_NEAR(Channel(*node, "R/X")->GetValue(), 0.0, 1e-4);
    EXPECT_NEAR(Channel(*node, "S/X")->GetValue(), 1.0, 1e-6);
    EXPECT_NEAR(Channel(*node, "T/X")->GetValue(), 0.0, 1e-6);
    // Changing the default pose must not create keys on channels that had none.
    EXPECT_EQ(node->KeyCount(false), 0);
}

TEST(NFCurveFilterMatrixConverterTest, SamplesOncePerPeriodWithTheLastKeyAtTheStop) {
    for (bool onStop : {true, false}) {
        NodePtr node = MakeAnimatedNode();
        NFCurveFilterMatrixConverter filter;
        Quiet(filter);
        // The chains must differ, otherwise the filter would convert nothing and no resampling
        // could be seen.
        filter.SetSourceMatrix(3, RotationZ(90).data());
        filter.SetResamplingPeriod(NTime(NTime::TicksPerSecond / 30));
        filter.SetLastKeyOnStopTime(onStop);
        EXPECT_TRUE(filter.Apply(*node, true));
        for (const char* path : {"T/X", "R/Y", "S/Z"}) {
            NFCurve* curve = Channel(*node, path);
            // Thirty periods of 1/30 s fill the second, and the start adds one more key, giving
            // 31. The stop lies on the grid, so both settings of the last key flag must agree. S/Z
            // is constant and still has 31 keys because the reducer is off.
            ASSERT_EQ(curve->KeyGetCount(), 31) << path;
            EXPECT_EQ(curve->KeyAt(30).GetTime(), Seconds(1));
            EXPECT_EQ(curve->KeyAt(1).GetTime(), NTime(NTime::TicksPerSecond / 30));
            EXPECT_EQ(curve->KeyAt(5).GetInterpolation(), NFCurveKey::InterpolationLinear);
        }
    }
}

TEST(NFCurveFilterMatrixConverterTest, AMissingCurveFails) {
    NodePtr node(NFCurveNode::Create("Transform", nullptr, NFCurveNode::LayerAdditive, 0));
    // AddChild receives the raw pointer that release gives up, so the unique pointer no longer
    // deletes the child. No scaling child is added, which is the gap that the filter has to
    // report.
    node->AddChild(MakeChannelNode("T", "Lcl Translation", {0, 0, 0}).release());
    node->AddChild(MakeChannelNode("R", "Lcl Rotation", {0, 0, 0}).release());
    NFCurveFilterMatrixConverter filter;
    Quiet(filter);
    filter.SetSourceMatrix(0, Translation(1, 0, 0).data());
    EXPECT_FALSE(filter.Apply(*node, true));
    EXPECT_EQ(filter.GetLastErrorID(), 3);
    EXPECT_STREQ(filter.GetLastErrorString(), "MatrixConverter, Missing curve.");
}

TEST(NFCurveFilterMatrixConverterTest, AnOffsetMovesTheTranslationAndItsInverseMovesItBack) {
    NodePtr node = MakeAnimatedNode();
    NodePtr original = MakeAnimatedNode();
    // The period equals the spacing of the source keys, so the samples fall on those keys and can
    // be compared index by index without interpolation.
    const NTime period = Seconds(0.1);
    NFCurveFilterMatrixConverter there;
    Quiet(there);
    there.SetResamplingPeriod(period);
    there.SetSourceMatrix(0, Translation(1, -2, 5).data());
    ASSERT_TRUE(there.Apply(*node, true));
    const double offset[3] = {1, -2, 5};
    const char* axes[] = {"X", "Y", "Z"};
    for (int c = 0; c < 3; ++c) {
        std::string t = std::string("T/") + axes[c];
        std::vector<float> moved = Values(*node, t.c_str());
        std::vector<float> before = Values(*original, t.c_str());
        ASSERT_EQ(moved.size(), before.size());
        for (std::size_t k = 0; k < moved.size(); ++k) {
            EXPECT_NEAR(moved[k], before[k] + offset[c], 1e-4) << t << " " << k;
        }
        // A pure translation in the outermost position may not leak into rotation or scaling, so
        // these channels must come back with the same key counts and values.
        for (const char* channel : {"R/", "S/"}) {
            std::string path = std::string(channel) + axes[c];
            std::vector<float> after = Values(*node, path.c_str());
            std::vector<float> source = Values(*original, path.c_str());
            ASSERT_EQ(after.size(), source.size());
            for (std::size_t k = 0; k < after.size(); ++k) {
                EXPECT_NEAR(after[k], source[k], 1e-4) << path << " " << k;
            }
        }
    }

    NFCurveFilterMatrixConverter back;
    Quiet(back);
    back.SetResamplingPeriod(period);
    // The same offset on the destination side is taken out again, because the destination chain is
    // inverted. Key 3 of T/X goes from 3 to 4 in the first pass and back to 3 in this one.
    back.SetDestinationMatrix(0, Translation(1, -2, 5).data());
    ASSERT_TRUE(back.Apply(*node, true));
    for (const char* path : {"T/X", "T/Y", "T/Z", "R/X", "R/Y", "R/Z", "S/X", "S/Y", "S/Z"}) {
        std::vector<float> after = Values(*node, path);
        std::vector<float> source = Values(*original, path);
        ASSERT_EQ(after.size(), source.size()) << path;
        for (std::size_t k = 0; k < after.size(); ++k) {
            EXPECT_NEAR(after[k], source[k], 1e-4) << path << " " << k;
        }
    }
    // The stored destination entry is the one that was set.
    double stored[16];
    back.GetDestinationMatrix(0, stored);
    // Element 12 holds the x translation in this matrix layout.
    EXPECT_EQ(stored[12], 1.0);
}

TEST(NFCurveFilterMatrixConverterTest, TheDestinationOrderReexpressesTheSameRotation) {
    NodePtr node = MakeAnimatedNode();
    NodePtr original = MakeAnimatedNode();
    NFCurveFilterMatrixConverter filter;
    Quiet(filter);
    filter.SetResamplingPeriod(Seconds(0.1));
    filter.SetSourceMatrix(1, Translation(0.5, 0, 0).data());
    // The same offset stands in different entries on the two sides, so the chains are not equal
    // entry by entry, yet the offsets cancel and T/X must end where it began.
    filter.SetDestinationMatrix(0, Translation(0.5, 0, 0).data());
    filter.destinationRotationOrder = 8;
    ASSERT_TRUE(filter.Apply(*node, true));
    for (int k = 0; k <= 10; ++k) {
        double before[3];
        double after[3];
        const char* paths[] = {"R/X", "R/Y", "R/Z"};
        for (int c = 0; c < 3; ++c) {
            before[c] = Channel(*original, paths[c])->KeyAt(k).GetValue();
            after[c] = Channel(*node, paths[c])->KeyAt(k).GetValue();
        }
        // The same rotation generally has different angles in another order, so the comparison is
        // made on matrices, each built with the order its angles belong to.
        nodetesting::ExpectSameRotation(nodetesting::Rotation(before, 0).data(),
                                        nodetesting::Rotation(after, 8).data(), 1e-5);
        EXPECT_NEAR(Channel(*node, "T/X")->KeyAt(k).GetValue(),
                    Channel(*original, "T/X")->KeyAt(k).GetValue(), 1e-4);
    }
}

TEST(NFCurveFilterMatrixConverterTest, RefusesAPeriodThatIsNotPositiveAndTooManySamples) {
    // Zero and -5 are not positive. One tick is a valid period, but over the one second of keys it
    // would ask for a sample per tick, which exceeds the permitted count.
    for (std::int64_t ticks : {std::int64_t{0}, std::int64_t{-5}, std::int64_t{1}}) {
        NodePtr node = MakeAnimatedNode();
        NFCurveFilterMatrixConverter filter;
        Quiet(filter);
        filter.SetSourceMatrix(0, Translation(1, 0, 0).data());
        filter.SetResamplingPeriod(NTime(ticks));
        EXPECT_FALSE(filter.Apply(*node, true));
        EXPECT_EQ(filter.GetLastErrorID(), 1);
        // A refusal must come before anything is written: the 11 keys, the value 3 at key 3 and
        // the default value 0 are as they were built.
        EXPECT_EQ(Channel(*node, "T/X")->KeyGetCount(), 11);
        EXPECT_EQ(Channel(*node, "T/X")->KeyAt(3).GetValue(), 3.0f);
        EXPECT_EQ(Channel(*node, "T/X")->GetValue(), 0.0f);
    }
}

TEST(NFCurveFilterMatrixConverterTest, AlignmentFloorsANegativeStart) {
    NodePtr node = MakeTransformNode();
    curvetesting::AddKeys(*Channel(*node, "T/X"), {{-0.05, 1.0f}, {0.3, 2.0f}});
    NFCurveFilterMatrixConverter filter;
    Quiet(filter);
    filter.SetSourceMatrix(0, Translation(1, 0, 0).data());
    filter.SetResamplingPeriod(Seconds(0.1));
    ASSERT_TRUE(filter.Apply(*node, true));
    NFCurve* x = Channel(*node, "T/X");
    // On a grid of 0.1 s, -0.05 must round down to -0.1. Truncating toward zero would give 0 and
    // start the samples after the first key. The curve holds its first value 1 before that key, so
    // the sample there is 1 + 1 = 2.
    EXPECT_EQ(x->KeyAt(0).GetTime(), Seconds(-0.1));
    EXPECT_EQ(x->KeyAt(x->KeyGetCount() - 1).GetTime(), Seconds(0.3));
    EXPECT_FLOAT_EQ(x->KeyAt(0).GetValue(), 2.0f);
}

TEST(NFCurveFilterMatrixConverterTest, InversePivotEntriesTurnTranslationConversionOn) {
    for (int entry : {8, 11, 12}) {
        NodePtr node = MakeAnimatedNode();
        NFCurveFilterMatrixConverter filter;
        Quiet(filter);
        filter.SetResamplingPeriod(Seconds(0.1));
        filter.SetSourceMatrix(entry, Translation(0.5, 0.25, 0).data());
        // The request is overruled for these entries: Apply itself turns the flag back on, and the
        // getter shows the change afterwards. A filter used this way therefore does not keep the
        // setting it was given.
        filter.SetConvertTranslation(false);
        EXPECT_TRUE(filter.Apply(*node, true));
        EXPECT_TRUE(filter.GetConvertTranslation()) << entry;
    }
    NodePtr node = MakeAnimatedNode();
    // A fresh filter is needed because Apply can alter the translation flag. Entry 0 does not
    // force it on, so the conversion succeeds while the flag stays false.
    NFCurveFilterMatrixConverter filter;
    Quiet(filter);
    filter.SetResamplingPeriod(Seconds(0.1));
    filter.SetSourceMatrix(0, Translation(1, 0, 0).data());
    filter.SetConvertTranslation(false);
    EXPECT_TRUE(filter.Apply(*node, true));
    EXPECT_FALSE(filter.GetConvertTranslation());
    // Without translation conversion the translation curves keep their keys.
    EXPECT_EQ(Channel(*node, "T/X")->KeyAt(3).GetValue(), 3.0f);
}
