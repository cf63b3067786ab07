// Curve-node candidates: solving one layer's value from a total, setting and reading totals and layer
// candidates, keying them through time warps, and saving, restoring and dumping the candidate state.
#include "animation/fcurvenodecandidate.h"
#include "fcurvenodetesting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace zyn;

namespace {

using nodetesting::Evaluate;
using nodetesting::ExpectSameRotation;
using nodetesting::MakeChannelNode;
using nodetesting::NodePtr;
using nodetesting::Rotation;
using nodetesting::Seconds;

constexpr int Linear = NFCurveKey::InterpolationLinear;
constexpr int Cubic = NFCurveKey::InterpolationCubic;
constexpr int Auto = NFCurveKey::TangentAuto;

// Neither the child nor its curve is checked for null, so the channel must exist and carry a
// curve. Calls on added layers depend on AddLayer having given the new layer the same channels as
// the base.
NFCurve* ChannelCurve(NFCurveNode& node, int channel) {
    return node.GetChild(channel)->FCurveGet();
}

// SetDefaultValues gets a pointer without a count, so the list must hold one value for each
// channel of the layer. The ASSERT leaves just this helper when the id is missing; the calling
// test runs on with the layer unset.
void SetLayerDefaults(NFCurveNode& node, int id, std::initializer_list<double> values) {
    NFCurveNode* layer = node.FindLayer(id);
    ASSERT_NE(layer, nullptr);
    std::vector<double> v(values);
    layer->SetDefaultValues(v.data());
}

// A node of each layer type with three channels (four for the quaternion type).
NodePtr MakeTypedNode(NFCurveNode::LayerType type, int order = 0) {
    NodePtr node;
    switch (type) {
    case NFCurveNode::LayerMultiplicative:
        // Scaling starts at ones because a zero factor would wipe out the product of the whole
        // chain; the other types start at zeros.
        node = MakeChannelNode("S", "Lcl Scaling", {1.0, 1.0, 1.0});
        break;
    case NFCurveNode::LayerRotation:
    case NFCurveNode::LayerQuaternion:
        node = MakeChannelNode("R", "Lcl Rotation", {0.0, 0.0, 0.0});
        break;
    default:
        node = MakeChannelNode("T", "Lcl Translation", {0.0, 0.0, 0.0});
        break;
    }
    node->SetLayerType(type);
    node->SetRotationOrder(order);
    // The three starting values cover channels 0 to 2, and the fourth channel comes with the
    // quaternion type, so this has to follow SetLayerType. Setting it to 1 makes the default (0,
    // 0, 0, 1), the quaternion of no rotation.
    if (type == NFCurveNode::LayerQuaternion) {
        ChannelCurve(*node, 3)->SetValue(1.0f);
    }
    return node;
}

// Copies the half-open range [begin, end), so that EXPECT_EQ can compare a raw buffer as a whole
// and print all its elements on a mismatch.
std::vector<double> Values(const double* begin, const double* end) {
    return std::vector<double>(begin, end);
}

// ---- Solve ----

TEST(CurveNodeCandidateSolve, AdditiveLayerTakesTheTotalLessTheOtherLayers) {
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {1.0, 2.0, 3.0});
    // Layer 1 is the one being solved, so its own value stays out of the sum. Channel 0 gives 10 -
    // (1 + 4) = 5, channel 1 gives 10 - (2 + 5) = 3 and channel 2 gives 10 - (3 + 6) = 1.
    node->AddLayer(1);
    node->AddLayer(2);
    SetLayerDefaults(*node, 2, {4.0, 5.0, 6.0});
    const double total[3] = {10.0, 10.0, 10.0};
    double out[3] = {};
    // The result points one past the last value written, which is how a caller learns the number
    // of channels filled.
    EXPECT_EQ(node->SolveLayerValue(out, total, Seconds(0.0), 1, nullptr), out + 3);
    EXPECT_DOUBLE_EQ(out[0], 5.0);
    EXPECT_DOUBLE_EQ(out[1], 3.0);
    EXPECT_DOUBLE_EQ(out[2], 1.0);
}

// This node carries its own curve instead of channels, so one value is read and one written.
// Solving layer 1 leaves out its own 4 and gives 16 / 2 = 8; solving layer 0 leaves out the base's
// 2 and gives 16 / 4 = 4.
TEST(CurveNodeCandidateSolve, MultiplicativeCurveNodeDividesByTheOtherLayers) {
    NodePtr node(NFCurveNode::Create("S", nullptr, NFCurveNode::LayerMultiplicative, 0));
    node->FCurveSet(NFCurve::Create(), true);
    node->FCurveGet()->SetValue(2.0f);
    node->AddLayer(1);
    node->GetNextLayer()->FCurveGet()->SetValue(4.0f);
    const double total = 16.0;
    double out = 0.0;
    EXPECT_EQ(node->SolveLayerValue(&out, &total, Seconds(0.0), 1, nullptr), &out + 1);
    EXPECT_DOUBLE_EQ(out, 8.0);
    node->SolveLayerValue(&out, &total, Seconds(0.0), 0, nullptr);
    EXPECT_DOUBLE_EQ(out, 4.0);
}

// Channel 1 has a product of 0 from the other layers, so no factor could reach the total 5; the
// solver answers with the neutral 1 instead of dividing. Channels 0 and 2 divide as usual: 6 / 2 =
// 3 and 3 / 3 = 1.
TEST(CurveNodeCandidateSolve, MultiplicativeZeroProductGivesOne) {
    NodePtr node = MakeChannelNode("S", "Lcl Scaling", {2.0, 0.0, 3.0});
    node->AddLayer(1);
    const double total[3] = {6.0, 5.0, 3.0};
    double out[3] = {};
    node->SolveLayerValue(out, total, Seconds(0.0), 1, nullptr);
    EXPECT_DOUBLE_EQ(out[0], 3.0);
    EXPECT_DOUBLE_EQ(out[1], 1.0);
    EXPECT_DOUBLE_EQ(out[2], 1.0);
}

// The total goes in as three angles and comes out as four components. A quaternion and its
// negation describe the same rotation, so the solver picks the sign that lies on the base's side:
// with a base w of -1, zero angles give (0, 0, 0, -1) rather than (0, 0, 0, 1).
TEST(CurveNodeCandidateSolve, QuaternionTotalIsTurnedToTheBaseHemisphere) {
    struct Case {
        float baseW;
        double expectedW;
    };
    for (Case c : {Case{-1.0f, -1.0}, Case{1.0f, 1.0}}) {
        NodePtr node = MakeTypedNode(NFCurveNode::LayerQuaternion);
        ChannelCurve(*node, 3)->SetValue(c.baseW);
        node->AddLayer(1);
        const double angles[3] = {0.0, 0.0, 0.0};
        double out[4] = {};
        EXPECT_EQ(node->SolveLayerValue(out, angles, Seconds(0.0), 0, nullptr), out + 4);
        EXPECT_NEAR(out[0], 0.0, 1e-12);
        EXPECT_NEAR(out[1], 0.0, 1e-12);
        EXPECT_NEAR(out[2], 0.0, 1e-12);
        EXPECT_NEAR(out[3], c.expectedW, 1e-12);
    }
}

TEST(CurveNodeCandidateSolve, RotationLayerCandidateGivesTheTotalWithTheCaches) {
    for (int order = 0; order <= 12; ++order) {
        NodePtr node = MakeTypedNode(NFCurveNode::LayerRotation, order);
        std::vector<double> base{30.0, -20.0, 45.0};
        node->SetDefaultValues(base.data());
        node->AddLayer(1);
        node->AddLayer(2);
        SetLayerDefaults(*node, 1, {10.0, 15.0, -5.0});
        SetLayerDefaults(*node, 2, {-40.0, 5.0, 60.0});
        const double total[3] = {100.0, 25.0, -70.0};
        double solved[3] = {};
        // The solved layer sits between the base and layer 2. Rotations don't commute, so the
        // solver has to take off the base on one side and layer 2 on the other, in the right order
        // for each rotation order.
        node->SolveLayerValue(solved, total, Seconds(1.0), 1, nullptr);
        // The candidate has to be set at the very time that is evaluated next, because it lives in
        // the curves' caches and answers for that time.
        EXPECT_EQ(node->SetSpecificCandidate(Seconds(1.0), solved, 1), solved + 3);
        std::vector<double> got = Evaluate(*node, Seconds(1.0));
        // Different angle triples can describe one rotation, so the comparison is made on the
        // rotations and not on the angles.
        ExpectSameRotation(Rotation(got.data(), order).data(), Rotation(total, order).data(), 1e-5);
    }
}

// ---- Setting and reading ----

TEST(CurveNodeCandidate, SpecificCandidateInsertsAMissingLayerBetween) {
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {1.0, 2.0, 3.0});
    node->AddLayer(3);
    // A plain evaluation already records a total on the node, so the layer candidate set below
    // starts from a node that has one.
    Evaluate(*node, Seconds(1.0));
    ASSERT_TRUE(node->IsTotalCandidateSet());
    nodetesting::NodeEventLog log;
    nodetesting::TaggedListener listener{&log, 1};
    node->AddCallback(&nodetesting::TaggedListener::Record, &listener);
    const double values[3] = {7.0, 8.0, 9.0};
    EXPECT_EQ(node->SetSpecificCandidate(Seconds(1.0), values, 2), values + 3);
    // Layers are kept in ascending id order, so the new layer 2 is linked between the base and
    // layer 3 instead of being appended: 0, 2, 3.
    ASSERT_NE(node->GetNextLayer(), nullptr);
    EXPECT_EQ(node->GetNextLayer()->GetLayerId(), 2);
    ASSERT_NE(node->GetNextLayer()->GetNextLayer(), nullptr);
    EXPECT_EQ(node->GetNextLayer()->GetNextLayer()->GetLayerId(), 3);
    ASSERT_FALSE(log.entries.empty());
    // The change is reported by the base node on which the call was made, not by the inserted
    // layer. The kinds are bit flags, hence the mask instead of an equality check.
    EXPECT_EQ(log.entries.back().node, node.get());
    EXPECT_NE(log.entries.back().event.kinds & NFCurveNodeEvent::LayersChanged, 0);
    EXPECT_EQ(node->GetSpecificCandidateMethod(), 1);
    EXPECT_EQ(node->GetTotalCandidateMethod(), 1);
    NFCurve* x = ChannelCurve(*node->GetNextLayer(), 0);
    // The candidate is stored as the curve's cached time and value, which is where an evaluation
    // at that time finds it.
    EXPECT_EQ(x->GetCachedTime(), Seconds(1.0));
    EXPECT_FLOAT_EQ(x->GetCachedValue(), 7.0f);
    // A keyless curve also takes the value as its default, and keeps it as its cache.
    EXPECT_FLOAT_EQ(x->GetValue(), 7.0f);
    // The node was declared before the log and the listener and is therefore destroyed after them.
    // Left registered, the callback would point at dead objects during the node's teardown.
    node->RemoveCallback(&nodetesting::TaggedListener::Record, &listener);
}

TEST(CurveNodeCandidate, SpecificCandidateIgnoresTheLockAndRefusesAnEarlierLayer) {
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {1.0, 2.0, 3.0});
    node->AddLayer(3);
    node->Lock();
    const double values[3] = {4.0, 5.0, 6.0};
    // A lock does not hold back a candidate: the call still consumes all three values, and the
    // layer's curve caches the new one.
    EXPECT_EQ(node->SetSpecificCandidate(Seconds(0.5), values, 3), values + 3);
    EXPECT_FLOAT_EQ(ChannelCurve(*node->GetNextLayer(), 2)->GetCachedValue(), 6.0f);
    // From layer 3, layer 1 would have to be linked behind it.
    EXPECT_EQ(node->GetNextLayer()->SetSpecificCandidate(Seconds(0.5), values, 1), values);
    // Getting the input pointer back unchanged means that nothing was consumed, and the chain must
    // also be as it was: no layer 1 anywhere and nothing added behind layer 3.
    EXPECT_EQ(node->FindLayer(1), nullptr);
    EXPECT_EQ(node->GetNextLayer()->GetNextLayer(), nullptr);
    node->Unlock();
}

TEST(CurveNodeCandidate, TotalGivesOnlyKeylessChannelsTheSolvedDefault) {
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {1.0, 2.0, 3.0});
    // A key in any layer of a channel is enough to keep the solved value out of the default.
    // Channel 0 is keyed in the base, channel 2 in layer 1, and both keep the default 0 in layer
    // 1. Channel 1 has no key in either layer and takes 20 - 2 = 18.
    curvetesting::AddKeys(*ChannelCurve(*node, 0), {{0.0, 1.0f}, {2.0, 1.0f}});
    node->AddLayer(1);
    curvetesting::AddKeys(*ChannelCurve(*node->GetNextLayer(), 2), {{0.0, 0.0f}});
    const double total[3] = {10.0, 20.0, 30.0};
    EXPECT_EQ(node->SetTotalCandidate(Seconds(1.0), total, 1), total + 3);
    NFCurveNode* layer = node->GetNextLayer();
    EXPECT_FLOAT_EQ(ChannelCurve(*layer, 0)->GetValue(), 0.0f);
    EXPECT_FLOAT_EQ(ChannelCurve(*layer, 1)->GetValue(), 18.0f);
    EXPECT_FLOAT_EQ(ChannelCurve(*layer, 2)->GetValue(), 0.0f);
    EXPECT_EQ(node->GetSpecificCandidateMethod(), 2);
    EXPECT_TRUE(node->IsTotalCandidateSet());
    // The fourth slot is a sentinel: a three-channel node must write three values and leave the -1
    // alone.
    double out[4] = {-1.0, -1.0, -1.0, -1.0};
    EXPECT_EQ(node->GetTotalCandidate(out), out + 3);
    EXPECT_EQ(Values(out, out + 3), (std::vector<double>{10.0, 20.0, 30.0}));
    EXPECT_EQ(out[3], -1.0);
    // The evaluation shows the total through the cache.
    EXPECT_EQ(Evaluate(*node, Seconds(1.0)), (std::vector<double>{10.0, 20.0, 30.0}));
    // Each channel records its own total.
    EXPECT_TRUE(node->GetChild(1)->IsTotalCandidateSet());
    EXPECT_EQ(node->GetChild(1)->GetCandidateValues()[0], 20.0);
}

// A total belongs to the whole chain and is accepted on its base node. On a layer node the call
// returns the input pointer, meaning that no value was consumed, and sets nothing.
TEST(CurveNodeCandidate, TotalOnALayerNodeDoesNothing) {
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {1.0, 2.0, 3.0});
    node->AddLayer(1);
    const double total[3] = {10.0, 20.0, 30.0};
    EXPECT_EQ(node->GetNextLayer()->SetTotalCandidate(Seconds(1.0), total, 1), total);
    EXPECT_FALSE(node->GetNextLayer()->IsTotalCandidateSet());
}

TEST(CurveNodeCandidate, ClearKeepsTheTotalValuesButDropsTheTotal) {
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {1.0, 2.0, 3.0});
    const double total[3] = {4.0, 5.0, 6.0};
    node->SetTotalCandidate(Seconds(1.0), total, 0);
    node->ClearCandidate(0, true);
    EXPECT_FALSE(node->IsTotalCandidateSet());
    double out[3] = {-1.0, -1.0, -1.0};
    // The two readers differ after a clear. GetTotalCandidate sees that no total is set, writes
    // nothing and returns its own argument; GetTotalCandidateState below hands out the stored
    // slots as they are, including the unused fourth, together with an infinite time.
    EXPECT_EQ(node->GetTotalCandidate(out), out);
    EXPECT_EQ(out[0], -1.0);
    double state[4] = {};
    NTime time;
    node->GetTotalCandidateState(state, time);
    EXPECT_EQ(Values(state, state + 4), (std::vector<double>{4.0, 5.0, 6.0, 0.0}));
    EXPECT_EQ(time, NTime::Infinite);
}

TEST(CurveNodeCandidate, KeyRemovalAndQuaternionSettingClearTheTotal) {
    NodePtr node = MakeChannelNode("R", "Lcl Rotation", {1.0, 2.0, 3.0});
    curvetesting::AddKeys(*ChannelCurve(*node, 0), {{1.0, 1.0f}});
    const double total[3] = {4.0, 5.0, 6.0};
    node->SetTotalCandidate(Seconds(1.0), total, 0);
    EXPECT_TRUE(node->RemoveKeysAtTime(Seconds(1.0)));
    EXPECT_FALSE(node->IsTotalCandidateSet());
    // The total has to be set again, since the key removal has just dropped it; otherwise the
    // check after the quaternion switch would hold without testing anything.
    node->SetTotalCandidate(Seconds(1.0), total, 0);
    node->SetQuaternionInterpolation(true);
    EXPECT_FALSE(node->IsTotalCandidateSet());
}

TEST(CurveNodeCandidate, SpecificCandidateOfAMissingLayerIsTheIdentity) {
    struct Case {
        NFCurveNode::LayerType type;
        std::vector<double> identity;
    };
    for (const Case& c : {Case{NFCurveNode::LayerAdditiveTranslation, {0.0, 0.0, 0.0}},
                          Case{NFCurveNode::LayerMultiplicative, {1.0, 1.0, 1.0}},
                          Case{NFCurveNode::LayerQuaternion, {0.0, 0.0, 0.0, 1.0}}}) {
        NodePtr node = MakeTypedNode(c.type);
        // The chain has layers 0 and 1, so asking for layer 2 finds none. The call reports this
        // with nullptr, yet still fills the buffer with the value that leaves a total unchanged
        // for the type, and does not touch the time.
        node->AddLayer(1);
        // The filler -7 shows which slots get written. Four slots fit the quaternion; for the
        // other types the resize below cuts the vector to the three that count.
        std::vector<double> out(4, -7.0);
        NTime time = Seconds(9.0);
        EXPECT_EQ(node->GetSpecificCandidate(out.data(), time, 2), nullptr);
        out.resize(c.identity.size());
        EXPECT_EQ(out, c.identity);
        EXPECT_EQ(time, Seconds(9.0));
    }
}

TEST(CurveNodeCandidate, SpecificCandidateIsDerivedFromAPendingTotal) {
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {1.0, 2.0, 3.0});
    for (int c = 0; c < 3; ++c) {
        // With every base channel keyed, setting the total leaves the defaults of layer 1 alone,
        // so the total stays pending until someone asks for the layer's share.
        curvetesting::AddKeys(*ChannelCurve(*node, c), {{0.0, 1.0f + c}});
    }
    node->AddLayer(1);
    node->AddLayer(2);
    SetLayerDefaults(*node, 2, {1.0, 1.0, 1.0});
    const double total[3] = {10.0, 10.0, 10.0};
    node->SetTotalCandidate(Seconds(2.0), total, 1);
    double out[3] = {};
    NTime time;
    // Reading the layer's candidate triggers the solve: 10 - (1 + 1) = 8, 10 - (2 + 1) = 7 and 10
    // - (3 + 1) = 6. The base's method moves to 3 to record this, while the total itself stays
    // set.
    EXPECT_EQ(node->GetSpecificCandidate(out, time, 1), out + 3);
    EXPECT_EQ(Values(out, out + 3), (std::vector<double>{8.0, 7.0, 6.0}));
    EXPECT_EQ(time, Seconds(2.0));
    EXPECT_EQ(node->GetSpecificCandidateMethod(), 3);
    EXPECT_TRUE(node->IsTotalCandidateSet());
    EXPECT_EQ(node->GetNextLayer()->GetSpecificCandidateMethod(), 1);
    // The total still answers the evaluation at its time.
    EXPECT_EQ(Evaluate(*node, Seconds(2.0)), (std::vector<double>{10.0, 10.0, 10.0}));
}

TEST(CurveNodeCandidate, LayerCandidateAfterATotalEvaluatesOverTheBaseValues) {
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {1.0, 2.0, 3.0});
    for (int c = 0; c < 3; ++c) {
        curvetesting::AddKeys(*ChannelCurve(*node, c), {{0.0, 1.0f + c}});
    }
    node->AddLayer(1);
    const double total[3] = {10.0, 10.0, 10.0};
    node->SetTotalCandidate(Seconds(1.0), total, 1);
    const double layer[3] = {1.0, 1.0, 1.0};
    // Setting a layer candidate has to drop the earlier total on the channels as well as on the
    // node. If a channel kept its own, the evaluation would still show 10 there instead of 1 + 1 =
    // 2, 2 + 1 = 3 and 3 + 1 = 4.
    node->SetSpecificCandidate(Seconds(1.0), layer, 1);
    // The channels' totals went with the node's: the base values show, plus the layer's candidate.
    EXPECT_EQ(Evaluate(*node, Seconds(1.0)), (std::vector<double>{2.0, 3.0, 4.0}));
}

// ---- Keying ----

TEST(CurveNodeCandidate, IdentityKeysTheLayerTypesNeutralValue) {
    struct Case {
        NFCurveNode::LayerType type;
        float value;
    };
    for (Case c :
         {Case{NFCurveNode::LayerAdditiveTranslation, 0.0f}, Case{NFCurveNode::LayerMultiplicative, 1.0f}}) {
        NodePtr node = MakeTypedNode(c.type);
        node->AddLayer(1);
        // Defaults of 5 differ from both neutral values, so a key that merely copied what the
        // layer shows would be caught.
        SetLayerDefaults(*node, 1, {5.0, 5.0, 5.0});
        // The mask has one byte per channel, and a zero byte leaves its channel out: channels 0
        // and 2 get a key, channel 1 must stay without one.
        const unsigned char bytes[3] = {1, 0, 1};
        EXPECT_EQ(node->KeyCandidate(nullptr, 1, NChannelMask(bytes, 3), true, Cubic, Auto, false, false,
                                     Seconds(1.0), 0.0),
                  0);
        NFCurveNode* layer = node->GetNextLayer();
        for (int ch : {0, 2}) {
            NFCurve* curve = ChannelCurve(*layer, ch);
            ASSERT_EQ(curve->KeyGetCount(), 1);
            EXPECT_EQ(curve->KeyAt(0).GetTime(), Seconds(1.0));
            EXPECT_EQ(curve->KeyAt(0).GetValue(), c.value);
        }
        EXPECT_EQ(ChannelCurve(*layer, 1)->KeyGetCount(), 0);
        EXPECT_FALSE(node->IsTotalCandidateSet());
        // Keying must leave no valid cache behind, or a later evaluation could answer from the old
        // candidate instead of from the new key.
        EXPECT_FALSE(ChannelCurve(*layer, 0)->IsEvaluationCacheValid());
    }
}

// Layer 1 shows 350 degrees on its first channel. The identity could be keyed as 0 or as 360; 360
// is 10 degrees away and 0 is 350 away, so 360 is keyed and the curve does not spin back through a
// whole turn. The other two channels show 0 and stay there.
TEST(CurveNodeCandidate, IdentityOnARotationLayerContinuesItsAngles) {
    NodePtr node = MakeTypedNode(NFCurveNode::LayerRotation);
    node->AddLayer(1);
    curvetesting::AddKeys(*ChannelCurve(*node->GetNextLayer(), 0), {{0.0, 350.0f}});
    curvetesting::AddKeys(*ChannelCurve(*node->GetNextLayer(), 1), {{0.0, 0.0f}});
    curvetesting::AddKeys(*ChannelCurve(*node->GetNextLayer(), 2), {{0.0, 0.0f}});
    const double total[3] = {10.0, 20.0, 30.0};
    // This total supplies the time: the keying call passes an infinite one, so the key lands at
    // the candidate's 1 s. The total's values do not matter, because the identity is keyed.
    node->SetTotalCandidate(Seconds(1.0), total, 1);
    ASSERT_EQ(node->GetSpecificCandidateMethod(), 2);
    node->KeyCandidate(nullptr, 1, {}, true, Cubic, Auto, false, false, NTime::Infinite, 0.0);
    const float expected[3] = {360.0f, 0.0f, 0.0f};
    for (int c = 0; c < 3; ++c) {
        NFCurve* curve = ChannelCurve(*node->GetNextLayer(), c);
        ASSERT_EQ(curve->KeyGetCount(), 2);
        EXPECT_EQ(curve->KeyAt(1).GetTime(), Seconds(1.0));
        EXPECT_NEAR(curve->KeyAt(1).GetValue(), expected[c], 1e-4);
    }
}

TEST(CurveNodeCandidate, IdentityOnARepeatedAxisOrderStaysTheIdentityRotation) {
    // Order 1 repeats its first axis: whole turns keep the rotation, the flipped form would not.
    NodePtr node = MakeTypedNode(NFCurveNode::LayerRotation, 1);
    node->AddLayer(1);
    // These angles tempt the keying into the flipped form. With three different axes, (180, 180,
    // 180) is also the identity and lies near 170 on channel 1. With a repeated axis it is not, so
    // each channel may move by whole turns only: 350 goes to 360, 170 to 0 and 10 to 0.
    const float shown[3] = {350.0f, 170.0f, 10.0f};
    for (int c = 0; c < 3; ++c) {
        curvetesting::AddKeys(*ChannelCurve(*node->GetNextLayer(), c), {{0.0, shown[c]}});
    }
    const double total[3] = {10.0, 20.0, 30.0};
    node->SetTotalCandidate(Seconds(1.0), total, 1);
    node->KeyCandidate(nullptr, 1, {}, true, Cubic, Auto, false, false, NTime::Infinite, 0.0);
    double keyed[3];
    const float expected[3] = {360.0f, 0.0f, 0.0f};
    for (int c = 0; c < 3; ++c) {
        NFCurve* curve = ChannelCurve(*node->GetNextLayer(), c);
        ASSERT_EQ(curve->KeyGetCount(), 2);
        keyed[c] = curve->KeyAt(1).GetValue();
        EXPECT_NEAR(keyed[c], expected[c], 1e-4);
    }
    const double identity[3] = {0.0, 0.0, 0.0};
    ExpectSameRotation(Rotation(keyed, 1).data(), Rotation(identity, 1).data(), 1e-6);
}

// The warp runs at half speed, 0 to 4 s onto 0 to 2 s, so scene time 2 s becomes 1 s. The base
// shows 1 there and the layer's share is 5 - 1 = 4. Mapping the stored time a second time would
// read the base at 0.5 s and give 4.5.
TEST(CurveNodeCandidate, DerivedCandidateOfAWarpedNodeUsesTheSampledTimeOnce) {
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {0.0, 0.0, 0.0});
    for (int c = 0; c < 3; ++c) {
        curvetesting::AddKeys(*ChannelCurve(*node, c), {{0.0, 0.0f, Linear}, {4.0, 4.0f, Linear}});
    }
    node->AddLayer(1);
    NFCurveNode* warp = NFCurveNode::Create("Warp", FindDataType("TimeWarp"), NFCurveNode::LayerAdditive, 0);
    warp->FCurveSet(NFCurve::Create(), true);
    curvetesting::AddKeys(*warp->FCurveGet(), {{0.0, 0.0f, Linear}, {4.0, 2.0f, Linear}});
    ASSERT_TRUE(node->SetTimeWarpNode(warp));
    // Scene time 2 s samples the curves at 1 s, where the base shows 1; mapped twice it would be 0.5 s.
    const double total[3] = {5.0, 5.0, 5.0};
    node->SetTotalCandidate(Seconds(2.0), total, 1);
    EXPECT_EQ(node->GetCandidateTime(), Seconds(1.0));
    double out[3] = {};
    NTime time;
    ASSERT_EQ(node->GetSpecificCandidate(out, time, 1), out + 3);
    EXPECT_EQ(time, Seconds(1.0));
    EXPECT_NEAR(out[0], 4.0, 1e-6);
    // The time passed here is scene time and is mapped through the warp, so the key lands at 1 s,
    // the same place as the candidate.
    node->KeyCandidate(nullptr, 1, {}, false, Cubic, Auto, false, false, Seconds(2.0), 0.0);
    NFCurve* x = ChannelCurve(*node->GetNextLayer(), 0);
    ASSERT_EQ(x->KeyGetCount(), 1);
    EXPECT_EQ(x->KeyAt(0).GetTime(), Seconds(1.0));
    EXPECT_NEAR(x->KeyAt(0).GetValue(), 4.0f, 1e-6);
    // Read back at the scene time, the base's 1 and the keyed 4 add up to the requested 5.
    EXPECT_NEAR(Evaluate(*node, Seconds(2.0), false)[0], 5.0, 1e-6);
}

TEST(CurveNodeCandidate, KeyingWithoutAnyTimeOnlyClears) {
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {1.0, 2.0, 3.0});
    node->AddLayer(1);
    // With an infinite time and no candidate to take one from, there is nowhere to put a key. The
    // result 0 also follows a successful keying, so the key count below is what shows that nothing
    // was written.
    EXPECT_EQ(node->KeyCandidate(nullptr, 1, {}, false, Cubic, Auto, false, false, NTime::Infinite, 0.0), 0);
    EXPECT_EQ(node->KeyCount(true), 0);
}

// Random chains of two to four layers of each type: a total keyed at a time is what the chain evaluates to
// there, also through a time-warp node.
class CandidateRoundTrip : public ::testing::TestWithParam<int> {};

// The ids run parallel to the layers of the node, starting with 0 for the base and rising from
// there, with possible gaps.
struct Chain {
    NodePtr node;
    std::vector<int> ids;
};

// Builds a chain whose shape, keys and values all come from the generator, so the same seed and
// the same order of calls give the same chain. Changing the number of draws here shifts every
// later case of that seed.
Chain MakeRandomChain(std::mt19937& random, NFCurveNode::LayerType type, int order) {
    std::uniform_real_distribution<double> angle(-180.0, 180.0);
    std::uniform_real_distribution<double> offset(-10.0, 10.0);
    // Factors stay away from zero because a zero product makes the solver answer 1, and the total
    // could then not be reached.
    std::uniform_real_distribution<double> factor(0.5, 2.0);
    std::uniform_real_distribution<double> component(-1.0, 1.0);
    std::bernoulli_distribution coin(0.5);
    auto draw = [&]() {
        switch (type) {
        case NFCurveNode::LayerRotation:
            return angle(random);
        case NFCurveNode::LayerMultiplicative:
            return factor(random);
        case NFCurveNode::LayerQuaternion:
            return component(random);
        default:
            return offset(random);
        }
    };
    Chain chain;
    chain.node = MakeTypedNode(type, order);
    // The coin is tossed for the rotation type alone, because && skips it for the others.
    chain.node->SetQuaternionInterpolation(type == NFCurveNode::LayerRotation && coin(random));
    int layers = std::uniform_int_distribution<int>(2, 4)(random);
    chain.ids.push_back(0);
    int id = 0;
    for (int i = 1; i < layers; ++i) {
        // Steps of 1 to 3 leave gaps between the ids, for instance 0, 2, 5, so that code confusing
        // a layer's id with its position would fail.
        id += std::uniform_int_distribution<int>(1, 3)(random);
        chain.node->AddLayer(id);
        chain.ids.push_back(id);
    }
    for (NFCurveNode* layer = chain.node.get(); layer != nullptr; layer = layer->GetNextLayer()) {
        bool keyed = coin(random);
        for (int c = 0; c < layer->GetChildCount(); ++c) {
            NFCurve* curve = ChannelCurve(*layer, c);
            // The value is set before any keys are added, so a channel that stays keyless
            // contributes this random default to the chain.
            curve->SetValue(static_cast<float>(draw()));
            // Keyless channels take the total's default path; keyed ones share key times.
            if (keyed && (c != 1 || coin(random))) {
                curvetesting::AddKeys(*curve, {{0.0, static_cast<float>(draw()), Linear},
                                               {1.5, static_cast<float>(draw()), Cubic},
                                               {3.0, static_cast<float>(draw()), Cubic}});
            }
        }
    }
    return chain;
}

// There are three values for the quaternion type too, because its total is given as angles.
// Factors again stay clear of zero.
std::vector<double> RandomTotal(std::mt19937& random, NFCurveNode::LayerType type) {
    std::uniform_real_distribution<double> angle(-170.0, 170.0);
    std::uniform_real_distribution<double> offset(-20.0, 20.0);
    std::uniform_real_distribution<double> factor(0.5, 3.0);
    std::vector<double> total(3);
    for (double& value : total) {
        value = type == NFCurveNode::LayerMultiplicative                                     ? factor(random)
                : type == NFCurveNode::LayerRotation || type == NFCurveNode::LayerQuaternion ? angle(random)
                                                                                             : offset(random);
    }
    return total;
}

// Rotations and quaternions are compared as rotations, since the chain may return another angle
// triple for the same one; the quaternion type evaluates to three angles read in order 0. Other
// types are compared by channel with a tolerance that grows with the value: for a total of 20 it
// is 1e-4 * 21 = 0.0021.
void ExpectTotal(NFCurveNode::LayerType type, int order, const std::vector<double>& got,
                 const std::vector<double>& total) {
    ASSERT_EQ(got.size(), 3u);
    if (type == NFCurveNode::LayerRotation) {
        ExpectSameRotation(Rotation(got.data(), order).data(), Rotation(total.data(), order).data(), 1e-4);
    } else if (type == NFCurveNode::LayerQuaternion) {
        ExpectSameRotation(Rotation(got.data(), 0).data(), Rotation(total.data(), 0).data(), 1e-4);
    } else {
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(got[i], total[i], 1e-4 * (1.0 + std::abs(total[i]))) << "channel " << i;
        }
    }
}

TEST_P(CandidateRoundTrip, KeyedTotalIsWhatTheChainEvaluatesTo) {
    const NFCurveNode::LayerType types[] = {NFCurveNode::LayerAdditive, NFCurveNode::LayerAdditiveTranslation,
                                            NFCurveNode::LayerRotation, NFCurveNode::LayerMultiplicative,
                                            NFCurveNode::LayerQuaternion};
    // One generator serves all cases of a seed, so a failing case can be repeated only by running
    // the seed from its start. A seed covers 34 chains: 13 rotation orders and 4 other types, each
    // with and without a warp.
    std::mt19937 random(static_cast<unsigned>(GetParam()));
    for (NFCurveNode::LayerType type : types) {
        int orders = type == NFCurveNode::LayerRotation ? 13 : 1;
        for (int order = 0; order < orders; ++order) {
            for (bool warped : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "type " << type << " order " << order << " warp " << warped);
                Chain chain = MakeRandomChain(random, type, order);
                NFCurveNode& node = *chain.node;
                // Scene times from 0.2 to 2.8 s lie strictly within the keys at 0 and 3 s.
                NTime sceneTime = Seconds(std::uniform_real_distribution<double>(0.2, 2.8)(random));
                NTime sampled = sceneTime;
                if (warped) {
                    NFCurveNode* warp =
                        NFCurveNode::Create("Warp", FindDataType("TimeWarp"), NFCurveNode::LayerAdditive, 0);
                    warp->FCurveSet(NFCurve::Create(), true);
                    // The warp maps linearly with slope 0.625: scene time 0.2 becomes 0.375 and
                    // 2.8 becomes 2.0, so the sampled time also stays inside the keyed range.
                    curvetesting::AddKeys(*warp->FCurveGet(), {{0.0, 0.25f, Linear}, {4.0, 2.75f, Linear}});
                    ASSERT_TRUE(node.SetTimeWarpNode(warp));
                    // The node samples its curves at the warp node's evaluated value.
                    double seconds = 0.0;
                    // The expected time is taken from the warp node itself instead of being worked
                    // out here, so that it has the same rounding; the checks below compare times
                    // exactly.
                    ASSERT_EQ(warp->Evaluate(&seconds, sceneTime), 1);
                    sampled.SetSecondDouble(seconds);
                }
                // A target among the layers, or one that does not exist yet.
                std::uniform_int_distribution<int> pick(0, static_cast<int>(chain.ids.size()));
                // The upper bound is inclusive, so the index can equal the number of layers. That
                // case stands for a new layer: with ids 0, 2, 5, index 3 gives target 6.
                int index = pick(random);
                int target = index < static_cast<int>(chain.ids.size())
                                 ? chain.ids[static_cast<std::size_t>(index)]
                                 : chain.ids.back() + 1;
                std::vector<double> total = RandomTotal(random, type);
                EXPECT_EQ(node.SetTotalCandidate(sceneTime, total.data(), target), total.data() + 3);
                EXPECT_EQ(node.GetCandidateTime(), sampled);
                // Half the runs leave out the time, so the keying falls back on the candidate's
                // sampled time; the others pass the scene time, which must be mapped to the same
                // place.
                bool giveTime = std::bernoulli_distribution(0.5)(random);
                EXPECT_EQ(node.KeyCandidate(nullptr, target, {}, false, Cubic, Auto, false, false,
                                            giveTime ? sceneTime : NTime::Infinite, 0.0),
                          0);
                EXPECT_FALSE(node.IsTotalCandidateSet());
                NFCurveNode* layer = node.FindLayer(target);
                ASSERT_NE(layer, nullptr);
                for (int c = 0; c < layer->GetChildCount(); ++c) {
                    NFCurve* curve = ChannelCurve(*layer, c);
                    // The result of KeyFind is cut down to an index, which alone doesn't prove
                    // that a key sits at that time; the comparison of the key's own time does.
                    int key = static_cast<int>(curve->KeyFind(sampled));
                    ASSERT_LT(key, curve->KeyGetCount());
                    EXPECT_EQ(curve->KeyAt(key).GetTime(), sampled) << "channel " << c;
                }
                // The total is gone by now, so the chain has to reach the requested values through
                // what was keyed. Both settings of the last argument must agree on it.
                ExpectTotal(type, order, Evaluate(node, sceneTime, false), total);
                ExpectTotal(type, order, Evaluate(node, sceneTime, true), total);
            }
        }
    }
}

// The upper end of Range is excluded, so the seeds run from 1 to 20.
INSTANTIATE_TEST_SUITE_P(Seeds, CandidateRoundTrip, ::testing::Range(1, 21));

// ---- Snapshot ----

// Every candidate field of a chain with its channels, in a fixed order.
struct FieldLog {
    // Methods, floats and doubles all fit a double without loss, so the logs can be compared
    // exactly. Times are kept apart as integer ticks to avoid any rounding.
    std::vector<double> numbers;
    std::vector<std::int64_t> times;
};

// Walks the layers in a loop and each layer's channels by recursion. Entries have no labels, so
// two logs can be compared only if the chain has the same layers, channels and curves both times;
// otherwise they differ in length or slip out of step.
void CollectFields(const NFCurveNode& start, FieldLog& log) {
    for (const NFCurveNode* node = &start; node != nullptr; node = node->GetNextLayer()) {
        log.numbers.push_back(node->GetSpecificCandidateMethod());
        log.numbers.push_back(node->GetTotalCandidateMethod());
        // All slots are logged, including those the node's channel count doesn't use, so stray
        // writes there are noticed too.
        for (int i = 0; i < NFCurveNode::CacheSize; ++i) {
            log.numbers.push_back(node->GetCandidateValues()[i]);
        }
        log.times.push_back(node->GetCandidateTime().GetTicks());
        if (const NFCurve* curve = node->FCurveGet()) {
            log.numbers.push_back(curve->GetCachedValue());
            log.numbers.push_back(curve->GetValue());
            log.times.push_back(curve->GetCachedTime().GetTicks());
        }
        for (int c = 0; c < node->GetChildCount(); ++c) {
            CollectFields(*node->GetChild(c), log);
        }
    }
}

TEST(CurveNodeCandidateState, CaptureChangeRestoreGivesBackEveryField) {
    for (unsigned seed = 1; seed <= 10; ++seed) {
        std::mt19937 random(seed);
        NodePtr node = MakeTypedNode(NFCurveNode::LayerAdditiveTranslation);
        curvetesting::AddKeys(*ChannelCurve(*node, 0), {{0.0, 1.0f}, {2.0, 3.0f}});
        node->AddLayer(1);
        node->AddLayer(4);
        const double total[3] = {5.0, 6.0, 7.0};
        node->SetTotalCandidate(Seconds(1.0), total, 1);
        const double layer[3] = {0.5, 1.5, 2.5};
        // The seeds mix the starting states: 1, 5 and 7 hold just the total, even seeds add a
        // candidate on layer 4 through the base, multiples of 3 add one through layer 1, and seed
        // 6 does both.
        if (seed % 2 == 0) {
            node->SetSpecificCandidate(Seconds(0.5), layer, 4);
        }
        if (seed % 3 == 0) {
            node->GetNextLayer()->SetSpecificCandidate(Seconds(0.25), layer, 4);
        }
        FieldLog before;
        CollectFields(*node, before);
        NFCurveNodeCandidateState state;
        ASSERT_TRUE(node->CaptureCandidateState(state));

        const double other[3] = {std::uniform_real_distribution<double>(-9.0, 9.0)(random), 8.0, 9.0};
        // The changes touch both layers, the total and, through the evaluation, the caches. No
        // layer is added or removed, so the logs still line up entry by entry.
        node->SetSpecificCandidate(Seconds(2.0), other, 1);
        node->SetSpecificCandidate(Seconds(2.5), other, 4);
        node->SetTotalCandidate(Seconds(3.0), other, 4);
        Evaluate(*node, Seconds(0.75));
        FieldLog changed;
        CollectFields(*node, changed);
        // Makes sure that the state really changed; without this the comparison after the restore
        // could hold even if restoring did nothing.
        ASSERT_NE(changed.numbers, before.numbers);

        node->RestoreCandidateState(state);
        FieldLog after;
        CollectFields(*node, after);
        EXPECT_EQ(after.numbers, before.numbers);
        EXPECT_EQ(after.times, before.times);
    }
}

// The node has five channels, but a state has room for four. Channels 0 to 3 get their values
// back, while channel 4 is not recorded and keeps the 40 written after the capture.
TEST(CurveNodeCandidateState, HoldsFourChannelsAndLeavesTheOthersAlone) {
    NodePtr node(NFCurveNode::Create("Many", nullptr, NFCurveNode::LayerAdditive, 0));
    for (int c = 0; c < 5; ++c) {
        node->AddChild(NFCurveNode::Create("C", nullptr, NFCurveNode::LayerAdditive, 0));
        node->GetChild(c)->FCurveSet(NFCurve::Create(), true);
        node->GetChild(c)->FCurveGet()->SetValue(static_cast<float>(c));
    }
    NFCurveNodeCandidateState state;
    ASSERT_TRUE(node->CaptureCandidateState(state));
    for (int c = 0; c < 4; ++c) {
        ASSERT_NE(state.mSubStates[c], nullptr);
        EXPECT_EQ(state.mSubStates[c]->mFCurveValue, c);
    }
    // The node has no further layer, so the link to a next state stays empty.
    EXPECT_EQ(state.mLayerState, nullptr);
    for (int c = 0; c < 5; ++c) {
        node->GetChild(c)->FCurveGet()->SetValue(40.0f);
    }
    node->RestoreCandidateState(state);
    EXPECT_EQ(ChannelCurve(*node, 3)->GetValue(), 3.0f);
    EXPECT_EQ(ChannelCurve(*node, 4)->GetValue(), 40.0f);
}

// Each state owns the next one, so default destruction would nest one call per layer and could
// exhaust the stack at 200000 links. The release therefore has to work in a loop; the test passes
// by getting past the reset.
TEST(CurveNodeCandidateState, LongLayerChainsAreReleasedWithoutNesting) {
    auto state = std::make_unique<NFCurveNodeCandidateState>();
    NFCurveNodeCandidateState* last = state.get();
    for (int i = 0; i < 200000; ++i) {
        last->mLayerState = std::make_unique<NFCurveNodeCandidateState>();
        last = last->mLayerState.get();
    }
    state.reset();
    SUCCEED();
}

// The user pointer must be the vector registered together with this function. Each line is copied
// into a string, so the text need not outlive the call.
void RecordLine(const char* line, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(line);
}

std::vector<std::string> RecordLines(std::initializer_list<const char*> lines) {
    return std::vector<std::string>(lines.begin(), lines.end());
}

// Gives the 12 lines of a default state: 7 fields, the layer label and 4 channel labels. The
// labels appear even when nothing hangs below them, and a default state shows time 0, unlike one
// captured from a node without a candidate.
std::vector<std::string> EmptyRecordLines(const std::string& indent) {
    std::vector<std::string> lines;
    for (const char* text :
         {"mSpecificCandidateMethod = 0\n", "mTotalCandidateMethod = 0\n",
          "mCandidateTotalValue = 0.000000, 0.000000, 0.000000, 0.000000\n",
          "mCandidateTotalTime = 0.000000\n", "mCandidateSpecificValue = 0.000000\n",
          "mFCurveValue = 0.000000\n", "mCandidateSpecificTime = 0.000000\n", "mLayerState:\n"}) {
        lines.push_back(indent + text);
    }
    for (int i = 0; i < 4; ++i) {
        lines.push_back(indent + "mSubStates[" + std::to_string(i) + "]:\n");
    }
    return lines;
}

TEST(CurveNodeCandidateState, DumpWritesTheLinesInOrder) {
    NFCurveNodeCandidateState state;
    state.mSpecificCandidateMethod = 2;
    state.mTotalCandidateMethod = 2;
    state.mCandidateTotalValue[0] = 1.0;
    state.mCandidateTotalValue[1] = 2.0;
    state.mCandidateTotalValue[2] = -3.0;
    state.mCandidateTotalValue[3] = 0.5;
    state.mCandidateTotalTime = Seconds(1.5);
    state.mCandidateSpecificValue = 0.25;
    state.mFCurveValue = 4.0;
    state.mCandidateSpecificTime = Seconds(2.0);
    state.mLayerState = std::make_unique<NFCurveNodeCandidateState>();
    state.mSubStates[1] = std::make_unique<NFCurveNodeCandidateState>();

    std::vector<std::string> lines;
    // Without a recorder the lines go nowhere.
    state.Dump(1);
    // The recorder is active for the middle dump alone. The dumps before and after must add
    // nothing, which the comparison of the complete list checks.
    SetDebugTraceRecorder(&RecordLine, &lines);
    state.Dump(1);
    // The recorder has to be taken out before the test ends, because it holds a pointer to the
    // local vector.
    SetDebugTraceRecorder(nullptr, nullptr);
    state.Dump(1);

    std::vector<std::string> expected = RecordLines({
        " mSpecificCandidateMethod = 2\n",
        " mTotalCandidateMethod = 2\n",
        " mCandidateTotalValue = 1.000000, 2.000000, -3.000000, 0.500000\n",
        " mCandidateTotalTime = 1.500000\n",
        " mCandidateSpecificValue = 0.250000\n",
        " mFCurveValue = 4.000000\n",
        " mCandidateSpecificTime = 2.000000\n",
        " mLayerState:\n",
    });
    // A nested state is printed right below its label with one more space of indent, so the
    // layer's 12 lines come before the channel labels of its owner.
    for (const std::string& line : EmptyRecordLines("  ")) {
        expected.push_back(line);
    }
    expected.push_back(" mSubStates[0]:\n");
    expected.push_back(" mSubStates[1]:\n");
    for (const std::string& line : EmptyRecordLines("  ")) {
        expected.push_back(line);
    }
    expected.push_back(" mSubStates[2]:\n");
    expected.push_back(" mSubStates[3]:\n");
    EXPECT_EQ(lines, expected);
}

TEST(CurveNodeCandidateState, DumpOfACapturedChainNestsItsLayers) {
    NodePtr node(NFCurveNode::Create("V", nullptr, NFCurveNode::LayerAdditive, 0));
    node->FCurveSet(NFCurve::Create(), true);
    node->AddLayer(1);
    node->AddLayer(2);
    NFCurveNodeCandidateState state;
    ASSERT_TRUE(node->CaptureCandidateState(state));
    std::vector<std::string> lines;
    SetDebugTraceRecorder(&RecordLine, &lines);
    state.Dump(0);
    SetDebugTraceRecorder(nullptr, nullptr);
    ASSERT_EQ(lines.size(), 36u);
    EXPECT_EQ(lines[7], "mLayerState:\n");
    // A captured node reports method 1 even though no candidate was set, whereas a default state
    // holds 0.
    EXPECT_EQ(lines[8], " mSpecificCandidateMethod = 1\n");
    EXPECT_EQ(lines[16], "  mSpecificCandidateMethod = 1\n");
    // No candidate: the largest time in seconds.
    char text[128];
    std::snprintf(text, sizeof text, "  mCandidateTotalTime = %f\n", NTime::Infinite.GetSecondDouble());
    EXPECT_EQ(lines[19], text);
    EXPECT_EQ(lines[24], "  mSubStates[0]:\n");
    EXPECT_EQ(lines[28], " mSubStates[0]:\n");
    EXPECT_EQ(lines[35], "mSubStates[3]:\n");
}

} // namespace
