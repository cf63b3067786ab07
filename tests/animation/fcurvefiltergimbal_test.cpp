// Tests of the gimbal killer: the bisected keys, the limits on steps and times, failures, and the
// properties of its result on random rotations with large steps.
#include "fcurvefiltertesting.h"

#include "animation/fcurvefiltergimbal.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace zyn;

using namespace filtertesting;

namespace {

// Sums the squared differences of the three angles. The tests compare it with 75 directly, which
// corresponds to a step of about 8.66 degrees without taking a root.
double SquaredStep(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (int c = 0; c < 3; ++c) {
        double d = a[static_cast<std::size_t>(c)] - b[static_cast<std::size_t>(c)];
        sum += d * d;
    }
    return sum;
}

} // namespace

// Halving the interval explains the expected first key. At 1/16 second the step is 10.625 degrees,
// squared about 112.9 and still above 75. At 1/32 second it is 5.3125 degrees, squared about 28.2,
// so halving stops there.
TEST(NFCurveFilterGimbleKillerTest, BisectsALargeStepAlongTheRotation) {
    NodePtr node = MakeRotationNode({{0, 0, 0, 0}, {1, 170, 0, 0}});
    NFCurveFilterGimbleKiller filter;
    EXPECT_STREQ(filter.GetName(), "Gimble Killer");
    EXPECT_TRUE(filter.GetSynchronizeKeys());
    ASSERT_TRUE(filter.Apply(*node, true));
    NFCurve* x = node->GetChild(0)->FCurveGet();
    ASSERT_GT(x->KeyGetCount(), 3);
    EXPECT_EQ(x->KeyAt(1).GetTime(), [] {
        NTime t;
        t.SetSecondDouble(1.0 / 32.0);
        return t;
    }());
    EXPECT_NEAR(x->KeyAt(1).GetValue(), 5.3125, 1e-4);
    for (int k = 1; k < x->KeyGetCount(); ++k) {
        // The limit has to hold between all neighbouring keys, not just at the first one, and the
        // times must keep rising strictly.
        EXPECT_LT(SquaredStep(KeyAngles(*node, k), KeyAngles(*node, k - 1)), 75.0) << k;
        EXPECT_GT(x->KeyAt(k).GetTime(), x->KeyAt(k - 1).GetTime());
    }
    // The source's end key survives with its time and angle; new keys go between the existing
    // ones.
    EXPECT_EQ(x->KeyAt(x->KeyGetCount() - 1).GetTime(), Seconds(1));
    EXPECT_FLOAT_EQ(x->KeyAt(x->KeyGetCount() - 1).GetValue(), 170.0f);
}

TEST(NFCurveFilterGimbleKillerTest, CloseKeysAndSmallStepsGetNoKeys) {
    // The keys are 0.0005 seconds apart, less than 1/1200 second, so the step of 170 degrees is
    // left alone. Without such a limit, halving could run down to single ticks.
    NodePtr close = MakeRotationNode({{0, 0, 0, 0}, {0.0005, 170, 0, 0}});
    NFCurveFilterGimbleKiller filter;
    EXPECT_TRUE(filter.Apply(*close, true));
    EXPECT_EQ(close->GetChild(0)->FCurveGet()->KeyGetCount(), 2);

    // From 179 to -179 degrees is a turn of just 2 degrees. The second angle is rewritten as 181,
    // after which the step is small and needs no extra key.
    NodePtr wrap = MakeRotationNode({{0, 179, 0, 0}, {1, -179, 0, 0}});
    EXPECT_TRUE(filter.Apply(*wrap, true));
    NFCurve* x = wrap->GetChild(0)->FCurveGet();
    EXPECT_EQ(x->KeyGetCount(), 2);
    EXPECT_FLOAT_EQ(x->KeyAt(1).GetValue(), 181.0f);
}

TEST(NFCurveFilterGimbleKillerTest, Failures) {
    NFCurveFilterGimbleKiller filter;
    // The layer type is rotation but one channel is missing, so the child count is what fails
    // here.
    NodePtr two(NFCurveNode::Create("R", nullptr, NFCurveNode::LayerRotation, 0));
    two->AddChild(nodetesting::MakeLeaf("X", {{0, 1.0f}}).release());
    two->AddChild(nodetesting::MakeLeaf("Y", {{0, 1.0f}}).release());
    EXPECT_FALSE(filter.Apply(*two, true));
    EXPECT_EQ(filter.GetLastErrorID(), 2);
    EXPECT_STREQ(filter.GetLastErrorString(), "Gimble Killer. ioCurveNode does not have 3 childs.");

    // This node has its three channels, so the check of the node type is what rejects it.
    NodePtr translation = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    EXPECT_FALSE(filter.Apply(*translation, true));
    EXPECT_EQ(filter.GetLastErrorID(), 3);
    EXPECT_STREQ(filter.GetLastErrorString(), "Gimble Killer. Not a Rotation node!");

    // Type and child count are right this time. Missing keys count as a failure with id 0, not as
    // a success with nothing to do.
    NodePtr empty = MakeRotationNode({});
    EXPECT_FALSE(filter.Apply(*empty, true));
    EXPECT_EQ(filter.GetLastErrorID(), 0);
    EXPECT_STREQ(filter.GetLastErrorString(), "No key");

    CurvePtr curve = MakeCurve({{0, 1.0f}});
    // The filter needs three angles at once, so the one-curve form fails. It shares id 2 with the
    // wrong child count but sets its own text, so the id alone does not tell the cases apart.
    EXPECT_FALSE(filter.Apply(*curve));
    EXPECT_EQ(filter.GetLastErrorID(), 2);
    EXPECT_STREQ(filter.GetLastErrorString(), "Not 3 curve");
    NFCurve* one[] = {curve.get()};
    EXPECT_FALSE(filter.Apply(one, 1));
    EXPECT_STREQ(filter.GetLastErrorString(), "Need 3 NFCurve to apply a gimble killer filter.");
}

TEST(NFCurveFilterGimbleKillerTest, UnsynchronisedCurvesFailWhenSynchronisationIsOff) {
    NodePtr node = MakeRotationNode({{0, 0, 0, 0}, {1, 170, 0, 0}});
    // The extra key at 0.5 seconds exists on the second channel alone, so the three curves no
    // longer have the same key times.
    curvetesting::AddKeys(*node->GetChild(1)->FCurveGet(), {{0.5, 3.0f}});
    NFCurveFilterGimbleKiller filter;
    filter.SetSynchronizeKeys(false);
    EXPECT_FALSE(filter.Apply(*node, true));
    EXPECT_EQ(filter.GetLastErrorID(), 1);
    // The refused call leaves the curves as they were, with 2 and 3 keys.
    EXPECT_EQ(node->GetChild(0)->FCurveGet()->KeyGetCount(), 2);
    EXPECT_EQ(node->GetChild(1)->FCurveGet()->KeyGetCount(), 3);

    filter.SetSynchronizeKeys(true);
    // The same node passes once the filter may synchronise the keys itself, and the channels then
    // share their key times.
    EXPECT_TRUE(filter.Apply(*node, true));
    EXPECT_EQ(KeyTimes(*node->GetChild(0)->FCurveGet()), KeyTimes(*node->GetChild(1)->FCurveGet()));
}

TEST(NFCurveFilterGimbleKillerTest, ResultKeysAreSmallStepsThroughTheSourceRotations) {
    std::mt19937 random(23);
    std::uniform_real_distribution<double> angle(-180.0, 180.0);
    for (int order : {0, 2, 8}) {
        std::vector<std::vector<double>> keys;
        for (int k = 0; k < 12; ++k) {
            // Twelve random rotations half a second apart, the last at 5.5 seconds, so the span
            // from 0 to 6 set below holds them all. The middle angle is halved to stay within 90
            // degrees either way.
            keys.push_back({k * 0.5, angle(random), angle(random) / 2.0, angle(random)});
        }
        NodePtr node = MakeRotationNode(keys, order);
        NFCurveFilterGimbleKiller filter;
        filter.SetStartTime(Seconds(0));
        filter.SetStopTime(Seconds(6));
        ASSERT_TRUE(filter.Apply(*node, true));
        NFCurve* x = node->GetChild(0)->FCurveGet();
        for (int k = 1; k < x->KeyGetCount(); ++k) {
            // A neighbouring pair may break the step limit where its keys are too close to be
            // split further, so either condition is enough.
            bool small = SquaredStep(KeyAngles(*node, k), KeyAngles(*node, k - 1)) < 75.0;
            bool close = (x->KeyAt(k).GetTime() - x->KeyAt(k - 1).GetTime()).GetSecondDouble() < 1.0 / 1200.0;
            EXPECT_TRUE(small || close) << "order " << order << " key " << k;
        }
        for (const std::vector<double>& key : keys) {
            int index = static_cast<int>(x->KeyFind(Seconds(key[0])));
            // KeyFind's result is cut to a whole index. The assertion makes sure that a key lies
            // exactly at the source time before its angles are compared.
            ASSERT_EQ(x->KeyAt(index).GetTime(), Seconds(key[0]));
            std::vector<double> after = KeyAngles(*node, index);
            double source[3] = {key[1], key[2], key[3]};
            // Rotations are compared instead of angles, because the filter may rewrite a key with
            // other angles for the same rotation, as with -179 and 181 degrees.
            nodetesting::ExpectSameRotation(nodetesting::Rotation(source, order).data(),
                                            nodetesting::Rotation(after.data(), order).data(), 2e-5);
        }
    }
}

TEST(NFCurveFilterGimbleKillerTest, AnglesThatAreNotFiniteGetNoKeys) {
    // The keys are 1000 seconds apart, so the limit on close keys cannot be the reason that none
    // are added.
    NodePtr node = MakeRotationNode({{0, 0, 0, 0}, {1000, 170, 0, 0}});
    node->GetChild(1)->FCurveGet()->KeyAt(1).SetValue(std::numeric_limits<float>::infinity());
    NFCurveFilterGimbleKiller filter;
    // An infinite angle is not reported as an error. The call answers true and the key count stays
    // at 2.
    EXPECT_TRUE(filter.Apply(*node, true));
    EXPECT_EQ(node->GetChild(0)->FCurveGet()->KeyGetCount(), 2);
}

TEST(NFCurveFilterGimbleKillerTest, AWholeSpanResultEqualsItsMergeIntoTheNode) {
    std::mt19937 random(29);
    std::uniform_real_distribution<double> angle(-180.0, 180.0);
    std::vector<std::vector<double>> keys;
    for (int k = 0; k < 8; ++k) {
        keys.push_back({k * 0.4, angle(random), angle(random) / 2.0, angle(random)});
    }
    NodePtr filtered = MakeRotationNode(keys);
    NFCurveFilterGimbleKiller filter;
    ASSERT_TRUE(filter.Apply(*filtered, true));
    // The span merge of the result into the source node, as a span that holds every key gives it.
    NodePtr merged = MakeRotationNode(keys);
    // The merge reads from a clone, so the filtered node stays untouched and can serve as the
    // expected result.
    NodePtr result(filtered->Clone(false));
    // The widest possible span makes the merge take over the whole filtered result, so it must
    // give the same keys as the filter's own output.
    merged->ReplaceRange(result.get(), NFCurveFilter::MinTime, NFCurveFilter::MaxTime, false, false);
    for (int c = 0; c < 3; ++c) {
        ExpectSameKeys(*merged->GetChild(c)->FCurveGet(), *filtered->GetChild(c)->FCurveGet());
    }
    // A span inside the keys merges the result over it and keeps the keys outside.
    NodePtr partial = MakeRotationNode(keys);
    filter.SetStartTime(Seconds(1.0));
    filter.SetStopTime(Seconds(2.0));
    ASSERT_TRUE(filter.Apply(*partial, true));
    NFCurve* x = partial->GetChild(0)->FCurveGet();
    EXPECT_EQ(x->KeyAt(0).GetTime(), Seconds(0));
    // The last source key lies at 7 * 0.4 = 2.8 seconds, outside the span from 1 to 2. The ends at
    // 0 and 2.8 remain, and more than the 8 source keys shows that the part inside was still
    // split.
    EXPECT_EQ(x->KeyAt(x->KeyGetCount() - 1).GetTime(), Seconds(2.8));
    EXPECT_GT(x->KeyGetCount(), 8);
}
