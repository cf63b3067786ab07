// Tests of the operations on the keys of every channel: counts and spans, previous and next key times, keys
// at a time with masks and tolerances, adding, appending and removing keys, range copies and replacements,
// and the Euler continuity rules.
#include "fcurvenodetesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace zyn;

using namespace nodetesting;

namespace {

// A "T" node with keys at the given seconds on each channel.
NodePtr MakeKeyedNode(const std::vector<std::vector<double>>& times) {
    // The caller must pass one list for each of the three channels, as the loop reads entries 0 to
    // 2. An empty list leaves its channel without keys.
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    for (int c = 0; c < 3; ++c) {
        for (double t : times[static_cast<std::size_t>(c)]) {
            // The value is the time multiplied by the channel number plus one, so a key at 2 s
            // holds 2, 4 or 6 on channels 0, 1 and 2.
            curvetesting::AddKeys(*node->GetChild(c)->FCurveGet(), {{t, static_cast<float>(t * (c + 1))}});
        }
    }
    return node;
}

} // namespace

// The base has 3 + 1 + 0 keys and the added layer puts two more on channel 2, so the same query
// gives different answers with and without layers.
TEST(NFCurveNodeKeysTest, CountsSpansAndIntervals) {
    NodePtr node = MakeKeyedNode({{1, 2, 3}, {1.5}, {}});
    node->AddLayer(1);
    curvetesting::AddKeys(*node->GetNextLayer()->GetChild(2)->FCurveGet(), {{0.5, 1.0f}, {7.0, 1.0f}});
    EXPECT_EQ(node->KeyCount(false), 4);
    EXPECT_EQ(node->KeyCount(true), 6);
    // The base curve of channel 2 is empty, so this 2 shows that the count for one channel
    // includes its layers. An index past the children, such as 9, counts 0.
    EXPECT_EQ(node->KeyCountOfChannel(2), 2);
    EXPECT_EQ(node->KeyCountOfChannel(0), 3);
    EXPECT_EQ(node->KeyCountOfChannel(9), 0);

    NFCurveKey key;
    bool found = false;
    node->FirstKey(key, found, false);
    ASSERT_TRUE(found);
    EXPECT_EQ(key.GetTime(), Seconds(1.0));
    // With layers included, the layer's key at 0.5 s comes before the base's first key at 1 s.
    node->FirstKey(key, found, true);
    EXPECT_EQ(key.GetTime(), Seconds(0.5));
    found = false;
    node->LastKey(key, found, true);
    EXPECT_EQ(key.GetTime(), Seconds(7.0));

    // GetAnimationInterval widens the interval passed in rather than replacing it: 5 to 6 s joined
    // with keys from 1 to 3 s gives 1 to 6 s. A node without keys returns false and leaves both
    // times as they were.
    NTime start = Seconds(5.0);
    NTime stop = Seconds(6.0);
    NodePtr plain = MakeKeyedNode({{1, 2, 3}, {}, {}});
    EXPECT_TRUE(plain->GetAnimationInterval(start, stop));
    EXPECT_EQ(start, Seconds(1.0));
    EXPECT_EQ(stop, Seconds(6.0));
    NodePtr keyless = MakeKeyedNode({{}, {}, {}});
    EXPECT_FALSE(keyless->GetAnimationInterval(start, stop));
    EXPECT_EQ(start, Seconds(1.0));
    EXPECT_EQ(stop, Seconds(6.0));
    node->GetKeyInterval(start, stop);
    EXPECT_EQ(start, Seconds(0.5));
    EXPECT_EQ(stop, Seconds(7.0));
    // GetKeyInterval, unlike GetAnimationInterval, overwrites both times even when there are no
    // keys. A caller must recognise this pair of marker values instead of expecting its own times
    // back.
    keyless->GetKeyInterval(start, stop);
    EXPECT_EQ(start, NTime::Infinite);
    EXPECT_EQ(stop, NFCurve::TimeLineStart);
}

TEST(NFCurveNodeKeysTest, PreviousAndNextKeyTimes) {
    NodePtr node = MakeKeyedNode({{1, 3}, {2}, {5}});
    struct Case {
        double time;
        double previous;
        double next;
    };
    // Both searches skip a key exactly at the given time: from 2 s, where channel 1 has a key,
    // they reach 1 s and 3 s. When no key lies on the wanted side, the given time itself comes
    // back, as for previous at 0 s or 1 s and next at 9 s.
    const Case cases[] = {
        {2.0, 1.0, 3.0}, {1.0, 1.0, 2.0}, {0.0, 0.0, 1.0}, {4.0, 3.0, 5.0}, {9.0, 5.0, 9.0}};
    for (const Case& c : cases) {
        NTime out;
        node->PreviousKeyTime(out, Seconds(c.time));
        EXPECT_EQ(out, Seconds(c.previous)) << c.time;
        node->NextKeyTime(out, Seconds(c.time));
        EXPECT_EQ(out, Seconds(c.next)) << c.time;
    }
    // Masked: only channel 0.
    const unsigned char first[1] = {1};
    NTime out;
    // Channels past the end of the mask are left out. Unmasked, the next key after 1 s would be
    // channel 1's at 2 s, and the last key before 9 s would be channel 2's at 5 s.
    node->NextKeyTime(out, Seconds(1.0), NChannelMask(first, 1));
    EXPECT_EQ(out, Seconds(3.0));
    node->PreviousKeyTime(out, Seconds(9.0), NChannelMask(first, 1));
    EXPECT_EQ(out, Seconds(3.0));
}

TEST(NFCurveNodeKeysTest, KeysAtTimeCountsMaskedCurves) {
    NodePtr all = MakeKeyedNode({{1, 2}, {1, 3}, {1}});
    // The answer is a state, not a number of keys: 2 when each counted curve has a key at the
    // time, 1 when just some do, 0 when none does. At 1 s all three channels have one, yet the
    // answer is 2.
    EXPECT_EQ(all->KeysAtTime(Seconds(1.0), nullptr), 2);
    EXPECT_EQ(all->KeysAtTime(Seconds(2.0), nullptr), 1);
    EXPECT_EQ(all->KeysAtTime(Seconds(2.5), nullptr), 0);
    const unsigned char onlyY[2] = {0, 1};
    EXPECT_EQ(all->KeysAtTime(Seconds(3.0), nullptr, NChannelMask(onlyY, 2)), 2);
    // No curve counted: 2.
    EXPECT_EQ(all->KeysAtTime(Seconds(2.5), nullptr, NChannelMask(onlyY, 0)), 2);
    // A null array with a positive count and a negative count both act as an empty mask. That
    // differs from passing no mask, which counts every channel and gave 0 at this same time above.
    EXPECT_EQ(all->KeysAtTime(Seconds(2.5), nullptr, NChannelMask(nullptr, 5)), 2);
    EXPECT_EQ(all->KeysAtTime(Seconds(2.0), nullptr, NChannelMask(onlyY, -3)), 2);
    // Tolerance in key positions: 1.05 s lies 0.05 positions past channel 0's key at 1 s (keys 1 s apart) and
    // 0.025 past channel 1's (keys 2 s apart); 2.05 s lies near the middle of channel 1's segment.
    const unsigned char xy[2] = {1, 1};
    // Channel 1 has keys at 1 s and 3 s, so 2.05 s is at position 0.525 between them, far outside
    // the tolerance of 0.1.
    EXPECT_EQ(all->KeysAtTime(Seconds(2.05), nullptr, NChannelMask(onlyY, 2), 0.1), 0);
    EXPECT_EQ(all->KeysAtTime(Seconds(1.05), nullptr, NChannelMask(xy, 2), 0.1), 2);
    EXPECT_EQ(all->KeysAtTime(Seconds(1.05), nullptr, NChannelMask(xy, 2), 0.0), 0);
}

TEST(NFCurveNodeKeysTest, AddAppendAndRemoveKeysAtTime) {
    NodePtr node = MakeKeyedNode({{}, {}, {}});
    const double values[3] = {1, 2, 3};
    // The result is the number of keys added, one for each channel. The new keys get cubic
    // interpolation and automatic tangents without the caller asking for them.
    EXPECT_EQ(node->AddKeysAtTime(Seconds(1.0), values), 3);
    for (int c = 0; c < 3; ++c) {
        const NFCurve* curve = node->GetChild(c)->FCurveGet();
        ASSERT_EQ(curve->KeyGetCount(), 1);
        EXPECT_EQ(curve->KeyAt(0).GetValue(), values[c]);
        EXPECT_EQ(curve->KeyAt(0).GetInterpolation(), NFCurveKey::InterpolationCubic);
        EXPECT_EQ(curve->KeyAt(0).GetTangentMode(), NFCurveKey::TangentAuto);
    }
    const double more[3] = {4, 5, 6};
    EXPECT_EQ(node->AppendKeysAtTime(Seconds(2.0), more, false), 3);
    EXPECT_EQ(node->KeyCount(false), 6);

    // This evaluation fills the cache, which the node reports as method 2, so that the drop to 1
    // after each removal below proves that changing keys invalidates the cached values.
    Evaluate(*node, Seconds(1.5));
    EXPECT_EQ(node->GetTotalCandidateMethod(), 2);
    const unsigned char onlyY[2] = {0, 1};
    // Called on a leaf, the mask's first entry stands for the leaf's own curve. The pointer is
    // therefore moved on by one, to the entry that is set.
    EXPECT_TRUE(node->GetChild(1)->RemoveKeysAtTime(Seconds(2.0), NChannelMask(onlyY + 1, 1)));
    EXPECT_EQ(node->GetChild(0)->FCurveGet()->KeyGetCount(), 2);
    EXPECT_EQ(node->GetChild(1)->FCurveGet()->KeyGetCount(), 1);
    // Removing through a child clears the candidates of the parent's chain.
    EXPECT_EQ(node->GetTotalCandidateMethod(), 1);
    Evaluate(*node, Seconds(1.5));
    // Called on the parent, the mask is indexed by channel, so just channel 1 loses its key at 1 s
    // and the other two keep both of theirs.
    EXPECT_TRUE(node->RemoveKeysAtTime(Seconds(1.0), NChannelMask(onlyY, 2)));
    EXPECT_EQ(node->GetChild(0)->FCurveGet()->KeyGetCount(), 2);
    EXPECT_EQ(node->GetChild(1)->FCurveGet()->KeyGetCount(), 0);
    EXPECT_EQ(node->GetChild(2)->FCurveGet()->KeyGetCount(), 2);
    EXPECT_EQ(node->GetTotalCandidateMethod(), 1);
    EXPECT_FALSE(node->RemoveKeysAtTime(Seconds(1.5)));
    // Within a tolerance of key positions.
    EXPECT_TRUE(node->RemoveKeysAtTime(Seconds(1.04), {}, 0.1));
    EXPECT_EQ(node->KeyCount(false), 2);
}

TEST(NFCurveNodeKeysTest, AppendWithContinuityKeepsRotationsNearThePreviousKey) {
    // The first key's reference is the curves' default values.
    NodePtr node = MakeChannelNode("R", "Lcl Rotation", {170, 10, -170});
    const double first[3] = {170, 10, -170};
    node->AppendKeysAtTime(Seconds(0.0), first, true);
    const double next[3] = {-175, 12, 175};
    // Each angle moves by whole turns towards the key before it: -175 becomes 185, which is 15
    // degrees from 170 instead of 345, and 175 becomes -185, which is 15 degrees from -170.
    node->AppendKeysAtTime(Seconds(1.0), next, true);
    EXPECT_NEAR(node->GetChild(0)->FCurveGet()->KeyAt(1).GetValue(), 185.0, 1e-4);
    EXPECT_NEAR(node->GetChild(2)->FCurveGet()->KeyAt(1).GetValue(), -185.0, 1e-4);
}

TEST(NFCurveNodeKeysTest, RemoveBetweenAndKeysFromCandidates) {
    NodePtr node = MakeKeyedNode({{0, 1, 2, 3, 4}, {0, 2, 4}, {}});
    // The ends of the span are kept: channel 0 loses its key at 2 s but not those at 1 s and 3 s.
    node->KeyRemoveBetween(Seconds(1.0), Seconds(3.0));
    EXPECT_EQ(node->GetChild(0)->FCurveGet()->KeyGetCount(), 4);
    EXPECT_EQ(node->GetChild(1)->FCurveGet()->KeyGetCount(), 2);

    node->AddLayer(1);
    NFCurveNode* layer = node->GetNextLayer();
    std::vector<double> out(3);
    // KeyAddFromCandidates takes its keys from cached values, so the layer has to be evaluated
    // first. The time used here, 1.5 s, is the one the new keys get, although the call below
    // passes NTime::Infinite.
    layer->EvaluateLayerCached(out.data(), Seconds(1.5), 1, nullptr);
    const unsigned char xz[3] = {1, 0, 1};
    node->KeyAddFromCandidates(nullptr, 1, NChannelMask(xz, 3), NFCurveKey::InterpolationCubic,
                               NFCurveKey::TangentAuto, false, false, NTime::Infinite, 0.0);
    EXPECT_EQ(layer->GetChild(0)->FCurveGet()->KeyGetCount(), 1);
    EXPECT_EQ(layer->GetChild(1)->FCurveGet()->KeyGetCount(), 0);
    EXPECT_EQ(layer->GetChild(2)->FCurveGet()->KeyAt(0).GetTime(), Seconds(1.5));
    // No layer has id 5, so the call adds nothing and the layer keeps the two keys from the masked
    // call.
    node->KeyAddFromCandidates(nullptr, 5, {}, NFCurveKey::InterpolationCubic, NFCurveKey::TangentAuto, false,
                               false, NTime::Infinite, 0.0);
    EXPECT_EQ(layer->KeyCount(false), 2);
}

TEST(NFCurveNodeKeysTest, CloneRangeCopiesKeysInTheSpanAndLayers) {
    NodePtr node = MakeKeyedNode({{0, 1, 2, 3}, {0.5, 2.5}, {}});
    node->AddLayer(2);
    node->GetNextLayer()->SetOption10(true);
    curvetesting::AddKeys(*node->GetNextLayer()->GetChild(0)->FCurveGet(), {{1.0, 5.0f}, {9.0, 5.0f}});
    Evaluate(*node, Seconds(0.7));
    // Both ends of the span belong to it: channel 0 gives its keys at 1 s and 2 s, and channel 1
    // the one at 2.5 s. The cached time of 0.7 s is copied although it lies outside the span,
    // while the layers are left behind.
    NodePtr copy(node->CloneRange(Seconds(1.0), Seconds(2.5)));
    EXPECT_EQ(copy->GetChild(0)->FCurveGet()->KeyGetCount(), 2);
    EXPECT_EQ(copy->GetChild(1)->FCurveGet()->KeyGetCount(), 1);
    EXPECT_EQ(copy->GetCandidateTime(), Seconds(0.7));
    EXPECT_EQ(copy->GetNextLayer(), nullptr);
    NodePtr layered(node->CloneRangeWithLayers(Seconds(1.0), Seconds(2.5)));
    ASSERT_NE(layered->GetNextLayer(), nullptr);
    EXPECT_EQ(layered->GetNextLayer()->GetLayerId(), 2);
    EXPECT_TRUE(layered->GetNextLayer()->IsOption10());
    // The layers are full copies.
    EXPECT_EQ(layered->GetNextLayer()->GetChild(0)->FCurveGet()->KeyGetCount(), 2);
}

TEST(NFCurveNodeKeysTest, ReplaceRangeOfPlainNodesReplacesEachChannel) {
    NodePtr node = MakeKeyedNode({{0, 1, 2, 3, 4}, {0, 4}, {0, 4}});
    NodePtr source = MakeKeyedNode({{1.5, 2.5}, {2}, {}});
    // The keys at both ends of the span are removed here, unlike in KeyRemoveBetween. Channel 0
    // loses those at 1, 2 and 3 s and gains 1.5 and 2.5 s, which makes four; channel 1 keeps 0 and
    // 4 s and gains 2 s.
    node->ReplaceRange(source.get(), Seconds(1.0), Seconds(3.0), true, false);
    const NFCurve* x = node->GetChild(0)->FCurveGet();
    ASSERT_EQ(x->KeyGetCount(), 4);
    EXPECT_EQ(x->KeyAt(1).GetTime(), Seconds(1.5));
    EXPECT_EQ(x->KeyAt(2).GetTime(), Seconds(2.5));
    EXPECT_EQ(node->GetChild(1)->FCurveGet()->KeyGetCount(), 3);
    // Different child counts stop at the first level.
    NodePtr two(NFCurveNode::Create("P", nullptr, NFCurveNode::LayerAdditive, 0));
    // The release hands the leaf over to its new parent, which then owns it. With one child
    // against three, the replacement below must leave the keys untouched, even though the leaf has
    // a key inside the span.
    two->AddChild(MakeLeaf("X", {{2.0, 1.0f}}).release());
    node->ReplaceRange(two.get(), Seconds(0.0), Seconds(4.0), true, false);
    EXPECT_EQ(x->KeyGetCount(), 4);
}

TEST(NFCurveNodeKeysTest, ReplaceRangeOfRotationsKeepsTheRotationContinuous) {
    // This node turns past 180 degrees about X; the source's span holds the same turn written as -170.
    NodePtr node = MakeChannelNode("R", "Lcl Rotation", {0, 0, 0});
    NodePtr source = MakeChannelNode("R", "Lcl Rotation", {0, 0, 0});
    for (double t : {0.0, 1.0, 2.0, 3.0}) {
        const double angles[3] = {170.0 + 5.0 * t, 10.0, 20.0};
        node->AddKeysAtTime(Seconds(t), angles);
        // The source holds the same orientations one full turn lower: -190, -185, -180 and -175
        // against 170, 175, 180 and 185.
        const double wrapped[3] = {angles[0] - 360.0, angles[1], angles[2]};
        source->AddKeysAtTime(Seconds(t), wrapped);
    }
    node->ReplaceRange(source.get(), Seconds(1.0), Seconds(2.0), true, false);
    const NFCurve* x = node->GetChild(0)->FCurveGet();
    ASSERT_EQ(x->KeyGetCount(), 4);
    // The keys at 1 s and 2 s arrive as -185 and -180 and must be moved up by 360 to 175 and 180.
    // Left as they were, the curve would jump by a whole turn at each end of the replaced span.
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(x->KeyAt(k).GetValue(), 170.0 + 5.0 * k, 1e-3) << k;
    }
}

TEST(NFCurveNodeKeysTest, ReplaceRangeOfQuaternionsScalesToTheLengths) {
    NodePtr node = MakeChannelNode("Q", "Lcl Rotation", {0, 0, 0});
    node->SetLayerType(NFCurveNode::LayerQuaternion);
    // The clone is taken after the layer type is set, so that the source has the four channels the
    // loop below fills, and before any keys exist, so that each node gets its own.
    NodePtr source(node->Clone(false));
    for (int c = 0; c < 4; ++c) {
        curvetesting::AddKeys(*node->GetChild(c)->FCurveGet(),
                              {{0.0, c == 3 ? 2.0f : 0.0f}, {4.0, c == 3 ? 2.0f : 0.0f}});
        curvetesting::AddKeys(*source->GetChild(c)->FCurveGet(), {{2.0, c == 3 ? 1.0f : 0.0f}});
    }
    // This node's quaternions have length 2 and the source's has length 1. The inserted key is
    // scaled to the length found around it, so its fourth component becomes 2 and the length stays
    // even along the curve.
    node->ReplaceRange(source.get(), Seconds(1.0), Seconds(3.0), true, false);
    const NFCurve* w = node->GetChild(3)->FCurveGet();
    ASSERT_EQ(w->KeyGetCount(), 3);
    EXPECT_NEAR(w->KeyAt(1).GetValue(), 2.0, 1e-5);
}

TEST(NFCurveNodeKeysTest, WrapNearMovesByWholeTurns) {
    struct Case {
        double angle;
        double reference;
        double expected;
    };
    // A difference of exactly half a turn is not moved: 10 stays 10 against 190, but goes to 370
    // against 191. More than one turn may be needed, as when 5 against -700 moves down by two
    // turns to -715, which is 15 degrees away.
    const Case cases[] = {{10, 370, 370},   {10, 190, 10}, {10, 191, 370},
                          {-170, 175, 190}, {720, 0, 0},   {5, -700, -715}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(NFCurveNode::WrapNear(c.angle, c.reference), c.expected)
            << c.angle << " " << c.reference;
    }
}

TEST(NFCurveNodeKeysTest, EulerContinuityTakesTheFlipAtEqualDistance) {
    const double angles[3] = {10, 20, 30};
    const double reference[3] = {190, 160, 210};
    double out[3];
    // The flipped form is (10 + 180, 180 - 20, 30 + 180), which equals the reference, so its
    // distance is 0. The direct form is 180, 140 and 180 degrees away, a sum of squares of 84400.
    EXPECT_TRUE(NFCurveNode::EulerContinuity(out, angles, reference, NFCurveNode::RotationAxes(0)));
    EXPECT_DOUBLE_EQ(out[0], 190.0);
    EXPECT_DOUBLE_EQ(out[1], 160.0);
    EXPECT_DOUBLE_EQ(out[2], 210.0);
    // At the gimbal the first and third angles share the distance to the reference.
    const double pole[3] = {10, 90, 20};
    const double near[3] = {40, 90, 30};
    // The direct form is nearer, so the answer is false. The first and third angles lack 30 and 10
    // degrees, and both move by the average, 20: 10 becomes 30 and 20 becomes 40, which keeps
    // their difference.
    EXPECT_FALSE(NFCurveNode::EulerContinuity(out, pole, near, NFCurveNode::RotationAxes(0)));
    EXPECT_DOUBLE_EQ(out[0], 30.0);
    EXPECT_DOUBLE_EQ(out[2], 40.0);
}

namespace {

// The angle moved by whole turns nearest the reference, by the rounded quotient every time.
double ReferenceWrapNear(double angle, double reference) {
    const double x = (reference - angle) / 360.0;
    double whole = std::trunc(x);
    const double fraction = x - whole;
    // The strict comparisons leave an exact half turn where it is. They are also false for NaN,
    // which then passes through to the result.
    if (fraction > 0.5) {
        whole += 1.0;
    } else if (fraction < -0.5) {
        whole -= 1.0;
    }
    return angle + 360.0 * whole;
}

// The flip choice with both solutions' distances always taken and the gimbal test on the middle angle taken
// through two fmod calls.
bool ReferenceEulerSolution(double* x, const double* a, const double* r, const int* axes) {
    // The angles are taken in the order of the axes, and the result x stays in that order.
    // EulerContinuity writes by channel instead, so the tests compare got[axes[c]] with
    // expected[c].
    const double s1[3] = {a[axes[0]], a[axes[1]], a[axes[2]]};
    const double s2[3] = {a[axes[0]] + 180.0, 180.0 - a[axes[1]], a[axes[2]] + 180.0};
    const double reference[3] = {r[axes[0]], r[axes[1]], r[axes[2]]};
    double w1[3];
    double w2[3];
    double d1 = 0.0;
    double d2 = 0.0;
    for (int c = 0; c < 3; ++c) {
        w1[c] = ReferenceWrapNear(s1[c], reference[c]);
        w2[c] = ReferenceWrapNear(s2[c], reference[c]);
        d1 += (w1[c] - reference[c]) * (w1[c] - reference[c]);
        d2 += (w2[c] - reference[c]) * (w2[c] - reference[c]);
    }
    // Written as a negation so that equal distances choose the flip, and so does a NaN distance,
    // for which every comparison is false.
    const bool flipped = !(d1 < d2);
    for (int c = 0; c < 3; ++c) {
        x[c] = flipped ? w2[c] : w1[c];
    }
    // The first fmod keeps the sign of its argument; adding 360 and reducing again brings the
    // angle into one positive turn, so that -270 is seen as 90 and -90 as 270.
    const double m = std::fmod(std::fmod(x[1], 360.0) + 360.0, 360.0);
    if (std::fabs(m - 90.0) <= 1e-6) {
        // Near 90 both angles move by the same amount, which keeps their difference and leaves
        // them equally far from their references on opposite sides.
        const double c = ((reference[2] - x[2]) + (reference[0] - x[0])) / 2.0;
        x[0] += c;
        x[2] += c;
    } else if (std::fabs(m - 270.0) <= 1e-6) {
        // Near 270 the angles move in opposite directions, which keeps their sum. With 10 and 20
        // against 40 and 30, c is (30 - 10) / 2 = 10, giving 20 and 10.
        const double c = ((reference[0] - x[0]) - (reference[2] - x[2])) / 2.0;
        x[0] += c;
        x[2] -= c;
    }
    return flipped;
}

} // namespace

// The gimbal test on the middle angle gives the same bits as two fmod calls: middle angles at and around 90
// and 270 degrees (within and just outside the 1e-6 window), around whole turns, signed zeros, and far
// outside one turn.
TEST(NFCurveNodeKeysTest, EulerSolutionsAsWithTwoFmodCalls) {
    // The first 40 trials of each order use each entry twice, through trial / 2, so this table
    // must keep at least 20 entries or the limit of 40 must change with it.
    const double middles[] = {0.0,
                              -0.0,
                              90.0,
                              -270.0,
                              270.0,
                              -90.0,
                              90.0 + 1e-6,
                              90.0 - 0.99e-6,
                              270.0 + 1.01e-6,
                              -90.0 - 0.5e-6,
                              359.99999999999994,
                              -359.99999999999994,
                              360.0,
                              -360.0,
                              450.0,
                              -630.0,
                              1e-300,
                              -1e-300,
                              1e6 + 90.0,
                              179.99999999999997};
    // The fixed seed gives the same angles on each run, so the order and trial printed with a
    // failure are enough to find it again.
    std::mt19937 random(9);
    std::uniform_real_distribution<double> angle(-400.0, 400.0);
    std::uniform_real_distribution<double> small(-1e-5, 1e-5);
    for (int order : {0, 2, 4, 6, 8, 10}) {
        const int* axes = NFCurveNode::RotationAxes(order);
        for (int trial = 0; trial < 400; ++trial) {
            double a[3] = {angle(random), angle(random), angle(random)};
            // The middle angle, and a reference near it so that the unflipped solution keeps it.
            const double middle =
                trial < 40 ? middles[trial / 2] : angle(random) + (trial % 3 == 0 ? small(random) : 0);
            // After the table trials, the odd ones put the middle angle within 1e-5 of 90, ten
            // times the width of the gimbal window, so they fall both inside and outside it.
            a[axes[1]] = trial < 40 || trial % 2 == 0 ? middle : 90.0 + small(random);
            double r[3] = {angle(random), a[axes[1]], angle(random)};
            double expected[3];
            double got[3];
            const bool flipped = ReferenceEulerSolution(expected, a, r, axes);
            EXPECT_EQ(NFCurveNode::EulerContinuity(got, a, r, axes), flipped);
            for (int c = 0; c < 3; ++c) {
                const double value = got[axes[c]];
                // The sign is compared separately because 0.0 and -0.0 are equal to the value
                // check.
                EXPECT_EQ(std::signbit(value), std::signbit(expected[c])) << order << " " << trial;
                EXPECT_EQ(value, expected[c]) << order << " " << trial << " middle " << middle;
            }
        }
    }
}

// Wrapping gives the bits of the rounded-quotient form: differences at and around half a turn and whole
// turns, signed zeros on either side, huge, infinite and NaN angles.
TEST(NFCurveNodeKeysTest, WrapNearAsTheRoundedQuotient) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The neighbouring doubles on either side of 180 check that the half-turn boundary is exact to
    // the last bit.
    const double below180 = std::nextafter(180.0, 0.0);
    const double values[] = {0.0,   -0.0,  1e-300, -1e-300,  45.0,      -45.0,
                             179.0, 180.0, -180.0, below180, -below180, std::nextafter(180.0, 400.0),
                             180.5, 359.0, 360.0,  -360.0,   540.0,     1e6,
                             -1e6,  1e17,  -1e17,  inf,      -inf,      nan,
                             12.5};
    for (double angle : values) {
        for (double reference : values) {
            for (double shift : {0.0, 1e-12, -1e-12}) {
                // Adding a zero shift would turn -0.0 into 0.0 and lose the signed-zero cases, so
                // the unshifted angle is used as it is.
                const double a = shift == 0.0 ? angle : angle + shift;
                const double expected = ReferenceWrapNear(a, reference);
                const double got = NFCurveNode::WrapNear(a, reference);
                // NaN is unequal even to itself and its sign carries no meaning here, so it needs
                // its own check before the other two.
                if (std::isnan(expected)) {
                    EXPECT_TRUE(std::isnan(got)) << a << " " << reference;
                    continue;
                }
                EXPECT_EQ(std::signbit(got), std::signbit(expected)) << a << " " << reference;
                EXPECT_EQ(got, expected) << a << " " << reference;
            }
        }
    }
    std::mt19937 random(21);
    std::uniform_real_distribution<double> angle(-800.0, 800.0);
    std::uniform_real_distribution<double> step(-200.0, 200.0);
    for (int trial = 0; trial < 200000; ++trial) {
        const double a = angle(random);
        // Even trials keep the reference within 200 degrees of the angle, which crowds differences
        // around the half-turn boundary. Odd trials draw both freely, so they can be more than
        // four turns apart.
        const double reference = trial % 2 == 0 ? a + step(random) : angle(random);
        const double got = NFCurveNode::WrapNear(a, reference);
        const double expected = ReferenceWrapNear(a, reference);
        ASSERT_EQ(std::signbit(got), std::signbit(expected)) << a << " " << reference;
        ASSERT_EQ(got, expected) << a << " " << reference;
    }
}

// Angles near their references (the common case of motion keys, where the direct solution wins without the
// flipped one's distance): the same choice and bits as with both distances taken, around the 45-degree
// window, the flip boundary, signed zeros, large angles and the gimbal middles.
TEST(NFCurveNodeKeysTest, EulerSolutionsNearTheReferenceAsWithBothDistances) {
    std::mt19937 random(17);
    std::uniform_real_distribution<double> angle(-720.0, 720.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double gaps[] = {0.0,   -0.0, 1e-9, 44.999999, 45.0,  -45.0, std::nextafter(45.0, 0.0),
                           46.0,  89.0, 91.0, 134.0,     136.0, 179.0, 181.0,
                           250.0, 359.0};
    int flips = 0;
    for (int order : {0, 2, 4, 6, 8, 10}) {
        const int* axes = NFCurveNode::RotationAxes(order);
        for (int trial = 0; trial < 20000; ++trial) {
            double r[3];
            double a[3];
            for (int c = 0; c < 3; ++c) {
                // One draw of 0 to 39 selects both the reference and the gap. Picks 0 to 3
                // therefore join the special references with the first four gaps, and about nine
                // in ten references are plain random angles.
                const int pick = static_cast<int>(unit(random) * 40);
                r[c] = pick == 0   ? 0.0
                       : pick == 1 ? -0.0
                       : pick == 2 ? 1e6 - 1.0
                       : pick == 3 ? 1e7
                                   : angle(random);
                // Picks below 20 take a listed gap with a random sign, picks 20 to 29 a gap within
                // 45 degrees either way, and the rest one within 200 degrees.
                const double gap = pick < 20 ? gaps[pick % 16] * (unit(random) < 0.5 ? 1 : -1)
                                             : (unit(random) - 0.5) * (pick < 30 ? 90.0 : 400.0);
                a[c] = pick == 5 ? -0.0 : r[c] + gap;
            }
            // Every seventh trial places the middle angle within 2e-6 of 90 or -90, on both sides
            // of the 1e-6 window. Its reference stays within 5 degrees, so that the direct
            // solution often wins and the gimbal step acts on it.
            if (trial % 7 == 0) {
                a[axes[1]] = (trial % 14 == 0 ? 90.0 : -90.0) + (unit(random) - 0.5) * 4e-6;
                r[axes[1]] = a[axes[1]] + (unit(random) - 0.5) * 10.0;
            }
            double expected[3];
            double got[3];
            const bool flipped = ReferenceEulerSolution(expected, a, r, axes);
            flips += flipped ? 1 : 0;
            ASSERT_EQ(NFCurveNode::EulerContinuity(got, a, r, axes), flipped) << order << " " << trial;
            for (int c = 0; c < 3; ++c) {
                const double value = got[axes[c]];
                ASSERT_EQ(std::signbit(value), std::signbit(expected[c])) << order << " " << trial;
                ASSERT_EQ(value, expected[c]) << order << " " << trial << " axis " << c;
            }
        }
    }
    // This guards the test itself: if the random angles seldom led to a flip, the checks above
    // would pass while hardly touching that branch.
    EXPECT_GT(flips, 1000);
}

TEST(NFCurveNodeKeysTest, EulerContinuityGivesTheSameRotationNearestTheReference) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> angle(-400.0, 400.0);
    for (int order : {0, 2, 4, 6, 8, 10}) {
        const int* axes = NFCurveNode::RotationAxes(order);
        for (int trial = 0; trial < 200; ++trial) {
            double a[3] = {angle(random), angle(random), angle(random)};
            double r[3] = {angle(random), angle(random), angle(random)};
            double out[3];
            NFCurveNode::EulerContinuity(out, a, r, axes);
            // Nearness alone would be met by returning the reference, so the result must first be
            // shown to describe the same rotation as the input.
            ExpectSameRotation(Rotation(out, order).data(), Rotation(a, order).data(), 1e-9);
            double distance = 0.0;
            for (int c = 0; c < 3; ++c) {
                distance += (out[c] - r[c]) * (out[c] - r[c]);
            }
            // Every other whole-turn variant of both solutions is at least as far.
            double flipped[3];
            flipped[axes[0]] = a[axes[0]] + 180.0;
            flipped[axes[1]] = 180.0 - a[axes[1]];
            flipped[axes[2]] = a[axes[2]] + 180.0;
            for (const double* base : {static_cast<const double*>(a), static_cast<const double*>(flipped)}) {
                double best = 0.0;
                for (int c = 0; c < 3; ++c) {
                    double nearest = 1e300;
                    // Angles and references stay within 400 degrees and the flip adds at most 180,
                    // so the two differ by less than 980 degrees. Four turns either way are
                    // therefore enough to contain the nearest variant.
                    for (int k = -4; k <= 4; ++k) {
                        double d = base[c] + 360.0 * k - r[c];
                        nearest = std::min(nearest, d * d);
                    }
                    best += nearest;
                }
                EXPECT_LE(distance, best + 1e-6) << order << " " << trial;
            }
        }
    }
}

TEST(NFCurveNodeKeysTest, ContinueAnglesKeepsTheRotationInEveryOrder) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> angle(-400.0, 400.0);
    for (int order = 0; order < 12; ++order) {
        for (int trial = 0; trial < 100; ++trial) {
            double a[3] = {angle(random), angle(random), angle(random)};
            double r[3] = {angle(random), angle(random), angle(random)};
            // ContinueAngles works in place, so it gets a copy and the original angles remain for
            // the comparison of rotations.
            double out[3] = {a[0], a[1], a[2]};
            NFCurveNode::ContinueAngles(out, r, order);
            ExpectSameRotation(Rotation(out, order).data(), Rotation(a, order).data(), 1e-9);
            for (int c = 0; c < 3; ++c) {
                // Repeated-axis orders must end within half a turn of the reference on each angle,
                // as far as whole turns alone can bring them. The other orders are held to the
                // looser bound of one full turn.
                EXPECT_LE(std::fabs(out[c] - r[c]), NFCurveNode::IsRepeatedAxisOrder(order) ? 180.0 : 360.0)
                    << order << " " << trial;
            }
        }
    }
}

TEST(NFCurveNodeKeysTest, EulerOffsetTakesNoFlipInRepeatedAxisOrders) {
    NodePtr node = MakeChannelNode("R", "Lcl Rotation", {0, 0, 0});
    node->SetRotationOrder(1);
    const double source[3] = {10, 20, 30};
    const double flippedCurrent[3] = {190, 160, 210};
    double offsets[3];
    // The current angles are exactly the flipped form of the source, which order 0 reports as a
    // flip in the next test. Here no whole turn brings any angle nearer, so the offsets are zero.
    EXPECT_FALSE(node->EulerOffset(offsets, source, flippedCurrent));
    EXPECT_EQ(offsets[0], 0.0);
    EXPECT_EQ(offsets[1], 0.0);
    EXPECT_EQ(offsets[2], 0.0);
}

TEST(NFCurveNodeKeysTest, EulerOffsetGivesWholeTurnsAndTheFlip) {
    NodePtr node = MakeChannelNode("R", "Lcl Rotation", {0, 0, 0});
    const double source[3] = {10, 20, 30};
    const double current[3] = {370, 740, -330};
    double offsets[3];
    // The offsets lead from the source to the turn of the current angles: 10 + 360 = 370, 20 + 720
    // = 740 and 30 - 360 = -330.
    EXPECT_FALSE(node->EulerOffset(offsets, source, current));
    EXPECT_EQ(offsets[0], 360.0);
    EXPECT_EQ(offsets[1], 720.0);
    EXPECT_EQ(offsets[2], -360.0);
    const double flippedCurrent[3] = {190, 160, 210};
    EXPECT_TRUE(node->EulerOffset(offsets, source, flippedCurrent));
    EXPECT_EQ(offsets[0], 180.0);
    // With a flip, the middle offset applies to the negated angle: 180 - 20 = 160. Adding it to
    // the angle itself would give 200.
    EXPECT_EQ(offsets[1], 180.0);
    EXPECT_EQ(offsets[2], 180.0);
    // Order 12 is one past the last order the tests above use. It gives no flip, and the offsets,
    // still 180 from the call before, must be overwritten with zeros.
    node->SetRotationOrder(12);
    EXPECT_FALSE(node->EulerOffset(offsets, source, flippedCurrent));
    EXPECT_EQ(offsets[0], 0.0);
    EXPECT_EQ(offsets[2], 0.0);
}
