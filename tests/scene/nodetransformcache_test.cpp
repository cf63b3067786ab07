// Tests of what the node's take-matrix records keep: the current take's "T", "R" and "S" curve nodes, their
// layers folded into the local matrix, and what makes a kept curve node or a cached matrix stale (layers
// added, edited and removed, curves and curve nodes replaced or removed, takes switched and removed); and the
// kept parents and children of the stamped walks across reparents and destroyed nodes.
#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/takenode.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zyn;

namespace {

constexpr const char* ChannelNames[3] = {"T", "R", "S"};

void AddKey(NFCurve* curve, NTime time, float value) {
    ASSERT_NE(curve, nullptr);
    const int index = curve->KeyInsert(time);
    NFCurveKey key;
    ASSERT_TRUE(curve->KeyGet(index, key));
    key.SetValue(value);
    curve->KeySet(index, key);
}

NFCurveNode* TransformNode(NZynTakeNode* take) {
    return take->GetRootCurveNode()->Find("Transform");
}

NFCurveNode* ChannelNode(NZynTakeNode* take, int channel) {
    NFCurveNode* transform = TransformNode(take);
    return transform != nullptr ? transform->Find(ChannelNames[channel]) : nullptr;
}

// Keys the three curves of a channel node (or layer) at the time.
void KeyChannel(NFCurveNode* node, NTime time, double x, double y, double z) {
    const double values[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        AddKey(node->GetChild(i)->FCurveGet(), time, static_cast<float>(values[i]));
    }
}

// The local matrix of the three channel nodes evaluated directly.
NZynMatrix DirectLocal(NZynTakeNode* take, NTime time) {
    NZynVector4 parts[3] = {NZynVector4(0, 0, 0, 0), NZynVector4(0, 0, 0, 0), NZynVector4(1, 1, 1, 0)};
    for (int c = 0; c < 3; ++c) {
        NFCurveNode* node = ChannelNode(take, c);
        double values[8] = {};
        const int written = node->EvaluateEx(values, time, nullptr, false);
        for (int k = 0; k < 3 && k < written; ++k) {
            parts[c][k] = values[k];
        }
    }
    return NZynMatrix(parts[0], parts[1], parts[2]);
}

void ExpectMatrixNear(const NZynMatrix& actual, const NZynMatrix& expected) {
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            EXPECT_NEAR(actual.Get(row, column), expected.Get(row, column), 1e-9) << row << "," << column;
        }
    }
}

// A node with a keyed take "Walk" made current: T (1, 2, 3), R (10, 20, 30), S (1, 2, 3) at times 0 and 100.
struct KeyedNode {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("N");
    NZynTakeNode* take = nullptr;

    KeyedNode() {
        take = node->AddTakeNode("Walk");
        node->SetCurrentTakeNode("Walk");
        for (const NTime time : {NTime(0), NTime(100)}) {
            KeyChannel(ChannelNode(take, 0), time, 1, 2, 3);
            KeyChannel(ChannelNode(take, 1), time, 10, 20, 30);
            KeyChannel(ChannelNode(take, 2), time, 1, 2, 3);
        }
    }
};

struct LayerCase {
    const char* name;
    int channel;
    NFCurveNode::LayerType baseType;
    double layer[3];
    // The channel's values with the layer folded in.
    double expected[3];
};

class CurrentTakeLayerTest : public ::testing::TestWithParam<LayerCase> {};

TEST_P(CurrentTakeLayerTest, LocalMatrixFoldsTheChannelNodesLayers) {
    const LayerCase& c = GetParam();
    KeyedNode scene;
    NFCurveNode* channel = ChannelNode(scene.take, c.channel);
    channel->SetLayerType(c.baseType);
    channel->AddLayer(1);
    NFCurveNode* layer = channel->GetNextLayer();
    ASSERT_NE(layer, nullptr);
    KeyChannel(layer, NTime(0), c.layer[0], c.layer[1], c.layer[2]);
    const NZynMatrix& local = scene.node->GetLocalMatrixAt(NTime(0));
    ExpectMatrixNear(local, DirectLocal(scene.take, NTime(0)));
    const NZynVector4 parts[3] = {local.GetT(), local.GetR(), local.GetS()};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(parts[c.channel][k], c.expected[k], 1e-6) << k;
    }
    // The stamped walk reads the same matrix.
    scene.node->UpdateLocalMatrix(NTime(0), false);
    ExpectMatrixNear(scene.node->GetLocalMatrix(), local);
}

INSTANTIATE_TEST_SUITE_P(
    Layers, CurrentTakeLayerTest,
    ::testing::Values(
        LayerCase{"AdditiveTranslation", 0, NFCurveNode::LayerAdditive, {10, 0, 0}, {11, 2, 3}},
        LayerCase{"AdditiveRotation", 1, NFCurveNode::LayerAdditive, {5, 0, 0}, {15, 20, 30}},
        LayerCase{"MultiplicativeScaling", 2, NFCurveNode::LayerMultiplicative, {2, 2, 2}, {2, 4, 6}}),
    [](const ::testing::TestParamInfo<LayerCase>& info) { return info.param.name; });

TEST(NodeTransformCacheTest, RotationLayerGivesTheAnglesOfBothRotations) {
    KeyedNode scene;
    NFCurveNode* rotation = ChannelNode(scene.take, 1);
    rotation->SetLayerType(NFCurveNode::LayerRotation);
    rotation->AddLayer(1);
    KeyChannel(rotation->GetNextLayer(), NTime(0), 0, 0, 90);
    // R(layer) x R(base): the layer's rotation first, then the base's.
    const NZynMatrix expected =
        NZynMatrix(NZynVector4(0, 0, 0, 0), NZynVector4(10, 20, 30, 0), NZynVector4(1, 1, 1, 0)) *
        NZynMatrix(NZynVector4(0, 0, 0, 0), NZynVector4(0, 0, 90, 0), NZynVector4(1, 1, 1, 0));
    const NZynMatrix& local = scene.node->GetLocalMatrixAt(NTime(0));
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Row i of the local matrix is row i of the rotation scaled by S[i] = i + 1.
            EXPECT_NEAR(local.Get(row, column), expected.Get(row, column) * (row + 1), 1e-6);
        }
    }
}

TEST(NodeTransformCacheTest, LayersAddedEditedAndRemovedShowAtTheSameTime) {
    KeyedNode scene;
    NZynNode* node = scene.node;
    NFCurveNode* translation = ChannelNode(scene.take, 0);
    EXPECT_NEAR(node->GetLocalMatrixAt(NTime(50)).Get(3, 0), 1.0, 1e-6);
    translation->AddLayer(1);
    NFCurveNode* layer = translation->GetNextLayer();
    ASSERT_NE(layer, nullptr);
    // A new layer holds the identity until keyed.
    EXPECT_NEAR(node->GetLocalMatrixAt(NTime(50)).Get(3, 0), 1.0, 1e-6);
    AddKey(layer->GetChild(0)->FCurveGet(), NTime(50), 4.0f);
    EXPECT_NEAR(node->GetLocalMatrixAt(NTime(50)).Get(3, 0), 5.0, 1e-6);
    // A second layer behind the first.
    translation->AddLayer(2);
    NFCurveNode* second = layer->GetNextLayer();
    ASSERT_NE(second, nullptr);
    AddKey(second->GetChild(0)->FCurveGet(), NTime(50), 10.0f);
    EXPECT_NEAR(node->GetLocalMatrixAt(NTime(50)).Get(3, 0), 15.0, 1e-6);
    // A layer key edited.
    AddKey(second->GetChild(0)->FCurveGet(), NTime(50), 20.0f);
    EXPECT_NEAR(node->GetLocalMatrixAt(NTime(50)).Get(3, 0), 25.0, 1e-6);
    // The layers removed.
    translation->RemoveLayer(2, true);
    EXPECT_NEAR(node->GetLocalMatrixAt(NTime(50)).Get(3, 0), 5.0, 1e-6);
    translation->RemoveLayer(1, true);
    EXPECT_NEAR(node->GetLocalMatrixAt(NTime(50)).Get(3, 0), 1.0, 1e-6);
}

TEST(NodeTransformCacheTest, TimeWarpAddedShowsAtTheSameTime) {
    KeyedNode scene;
    NFCurveNode* translation = ChannelNode(scene.take, 0);
    AddKey(translation->GetChild(0)->FCurveGet(), NTime(NTime::TicksPerSecond * 2), 40.0f);
    EXPECT_NEAR(scene.node->GetLocalMatrixAt(NTime(100)).Get(3, 0), 1.0, 1e-6);
    // A warp that holds the time at 2 seconds.
    NFCurveNode* warp = NFCurveNode::Create("TimeWarp", nullptr, NFCurveNode::LayerAdditive, 0);
    ASSERT_NE(warp, nullptr);
    NFCurve* curve = NFCurve::Create();
    ASSERT_NE(curve, nullptr);
    curve->SetValue(2.0f);
    warp->FCurveSet(curve, true);
    ASSERT_TRUE(translation->SetTimeWarpNode(warp));
    EXPECT_NEAR(scene.node->GetLocalMatrixAt(NTime(100)).Get(3, 0), 40.0, 1e-6);
    // Unlinking releases the warp node.
    ASSERT_TRUE(translation->SetTimeWarpNode(nullptr));
    EXPECT_NEAR(scene.node->GetLocalMatrixAt(NTime(100)).Get(3, 0), 1.0, 1e-6);
}

TEST(NodeTransformCacheTest, ReplacedAndRemovedCurvesAndCurveNodesShowAtTheSameTime) {
    KeyedNode scene;
    NZynNode* node = scene.node;
    NFCurveNode* transform = TransformNode(scene.take);
    EXPECT_NEAR(node->GetLocalMatrixAt(NTime(0)).Get(3, 1), 2.0, 1e-6);
    // A channel's curve replaced by one without keys.
    NFCurve* replacement = NFCurve::Create();
    ASSERT_NE(replacement, nullptr);
    replacement->SetValue(7.0f);
    ChannelNode(scene.take, 0)->GetChild(1)->FCurveReplace(replacement);
    EXPECT_NEAR(node->GetLocalMatrixAt(NTime(0)).Get(3, 1), 7.0, 1e-6);
    // The "T" node removed and destroyed: the translation falls back to 0.
    transform->RemoveAndDestroyChild(ChannelNode(scene.take, 0));
    ASSERT_EQ(ChannelNode(scene.take, 0), nullptr);
    EXPECT_NEAR(node->GetLocalMatrixAt(NTime(0)).Get(3, 1), 0.0, 1e-6);
    // A new "T" node with its curves.
    NFCurveNode* fresh = transform->FindOrCreate("T", false);
    ASSERT_NE(fresh, nullptr);
    for (const char* axis : {"X", "Y", "Z"}) {
        ASSERT_NE(fresh->FindOrCreate(axis, true), nullptr);
    }
    AddKey(fresh->GetChild(1)->FCurveGet(), NTime(0), 9.0f);
    EXPECT_NEAR(node->GetLocalMatrixAt(NTime(0)).Get(3, 1), 9.0, 1e-6);
    // The "S" node taken out of the tree without being destroyed: the scaling falls back to 1.
    NFCurveNode* scaling = ChannelNode(scene.take, 2);
    transform->RemoveChildAt(transform->IndexOf(scaling));
    ExpectMatrixNear(
        node->GetLocalMatrixAt(NTime(0)),
        NZynMatrix(NZynVector4(0, 9, 0, 0), NZynVector4(10, 20, 30, 0), NZynVector4(1, 1, 1, 0)));
    NFCurveNode::Destroy(scaling);
    // The whole "Transform" node destroyed: the identity.
    scene.take->GetRootCurveNode()->RemoveAndDestroyChild(transform);
    ExpectMatrixNear(node->GetLocalMatrixAt(NTime(0)), NZynMatrix());
    ExpectMatrixNear(node->GetGlobalMatrixAt(NTime(0)), NZynMatrix());
}

TEST(NodeTransformCacheTest, TakeSwitchesAndRemovalsShowInTheNextQuery) {
    KeyedNode scene;
    NZynNode* node = scene.node;
    NZynTakeNode* run = node->AddTakeNode("Run");
    ASSERT_NE(run, nullptr);
    KeyChannel(ChannelNode(run, 0), NTime(0), 5, 6, 7);
    EXPECT_NEAR(node->GetLocalMatrixAt(NTime(0)).Get(3, 0), 1.0, 1e-6);
    ASSERT_TRUE(node->SetCurrentTakeNode("Run"));
    EXPECT_NEAR(node->GetLocalMatrixAt(NTime(0)).Get(3, 0), 5.0, 1e-6);
    node->UpdateLocalMatrix(NTime(0), false);
    EXPECT_NEAR(node->GetLocalMatrix().Get(3, 0), 5.0, 1e-6);
    // The current take removed: the take before it becomes current, without a take-change call.
    ASSERT_TRUE(node->RemoveTakeNode("Run"));
    ASSERT_STREQ(node->GetCurrentTakeNodeName(), "Walk");
    EXPECT_NEAR(node->GetLocalMatrixAt(NTime(0)).Get(3, 0), 1.0, 1e-6);
    // A new take made current at once.
    NZynTakeNode* jump = node->AddTakeNode("Jump");
    ASSERT_NE(jump, nullptr);
    KeyChannel(ChannelNode(jump, 0), NTime(0), -3, 0, 0);
    ASSERT_TRUE(node->SetCurrentTakeNode("Jump"));
    EXPECT_NEAR(node->GetLocalMatrixAt(NTime(0)).Get(3, 0), -3.0, 1e-6);
    // The "Default" take: the stamped walk reads its defaults, the query at a time its curves.
    ASSERT_TRUE(node->SetCurrentTakeNode("Default"));
    node->SetDefaultT(NZynVector4(8, 0, 0, 0));
    node->UpdateLocalMatrix(NTime(0), false);
    EXPECT_NEAR(node->GetLocalMatrix().Get(3, 0), 8.0, 1e-6);
    EXPECT_NEAR(node->GetLocalMatrixAt(NTime(0)).Get(3, 0), 8.0, 1e-6);
}

TEST(NodeTransformCacheTest, StampedWalksFollowReparentsAndDestroyedNodes) {
    NZynObjectManager manager;
    NZynNode* a = manager.CreateNode("A");
    NZynNode* b = manager.CreateNode("B");
    NZynNode* c = manager.CreateNode("C");
    NZynNode* d = manager.CreateNode("D");
    ASSERT_TRUE(a->AddChild(b));
    ASSERT_TRUE(b->AddChild(c));
    ASSERT_TRUE(c->AddChild(d));
    a->SetDefaultT(NZynVector4(1, 0, 0, 0));
    b->SetDefaultT(NZynVector4(0, 10, 0, 0));
    c->SetDefaultT(NZynVector4(0, 0, 100, 0));
    d->SetDefaultT(NZynVector4(1000, 0, 0, 0));
    int stamp = 0;
    auto update = [&](NZynNode* top) {
        top->UpdateLocalMatrixFromDefault(true);
        top->UpdateGlobalMatrix(++stamp, true);
    };
    update(a);
    EXPECT_NEAR(d->GetGlobalMatrix().Get(3, 1), 10.0, 1e-9);
    // C moved under A: B no longer adds its 10, and a walk from B no longer reaches C.
    ASSERT_TRUE(a->AddChild(c));
    update(a);
    EXPECT_NEAR(d->GetGlobalMatrix().Get(3, 1), 0.0, 1e-9);
    const int before = d->GetEvaluationStamp();
    b->UpdateGlobalMatrix(++stamp, true);
    EXPECT_EQ(d->GetEvaluationStamp(), before);
    // Updating D alone brings its new ancestors up to date first.
    c->SetDefaultT(NZynVector4(0, 0, 200, 0));
    c->UpdateLocalMatrixFromDefault(false);
    d->UpdateGlobalMatrix(++stamp, false);
    EXPECT_NEAR(d->GetGlobalMatrix().Get(3, 2), 200.0, 1e-9);
    EXPECT_EQ(a->GetEvaluationStamp(), stamp);
    // C destroyed with its subtree: the walks from A and B meet neither C nor D.
    ASSERT_TRUE(manager.DestroyNode(c, true));
    update(a);
    EXPECT_EQ(a->GetChildCount(), 1);
    EXPECT_NEAR(b->GetGlobalMatrix().Get(3, 1), 10.0, 1e-9);
    // B taken out: a root of its own.
    a->RemoveChild(b);
    update(b);
    EXPECT_NEAR(b->GetGlobalMatrix().Get(3, 0), 0.0, 1e-9);
    // A deleted with its child list kept, its former child still updates.
    ASSERT_TRUE(a->AddChild(b));
    update(a);
    ASSERT_TRUE(manager.DestroyNode(a, false));
    update(b);
    EXPECT_NEAR(b->GetGlobalMatrix().Get(3, 0), 0.0, 1e-9);
    EXPECT_EQ(b->GetParent(), nullptr);
}

TEST(NodeTransformCacheTest, RecursiveLocalUpdatesReachAddedNodesAndSkipRemovedOnes) {
    NZynObjectManager manager;
    std::vector<NZynNode*> nodes;
    for (const char* name : {"Root", "A", "B", "C"}) {
        NZynNode* node = manager.CreateNode(name);
        node->AddTakeNode("Walk");
        node->SetCurrentTakeNode("Walk");
        NFCurve* x = ChannelNode(node->GetCurrentTakeNode(), 0)->GetChild(0)->FCurveGet();
        AddKey(x, NTime(0), 0.0f);
        AddKey(x, NTime(100), static_cast<float>(nodes.size() + 1));
        nodes.push_back(node);
    }
    NZynNode* root = nodes[0];
    ASSERT_TRUE(root->AddChild(nodes[1]));
    ASSERT_TRUE(nodes[1]->AddChild(nodes[2]));
    root->UpdateLocalMatrix(NTime(0), true);
    root->UpdateGlobalMatrix(1, true);
    // C joins under B: the next walk reaches it.
    ASSERT_TRUE(nodes[2]->AddChild(nodes[3]));
    root->UpdateLocalMatrix(NTime(100), true);
    root->UpdateGlobalMatrix(2, true);
    EXPECT_NEAR(nodes[3]->GetLocalMatrix().Get(3, 0), 4.0, 1e-9);
    EXPECT_NEAR(nodes[3]->GetGlobalMatrix().Get(3, 0), 1.0 + 2.0 + 3.0 + 4.0, 1e-9);
    // B taken out with C: the walks after no longer reach them.
    nodes[1]->RemoveChild(nodes[2]);
    root->UpdateLocalMatrix(NTime(50), true);
    root->UpdateGlobalMatrix(3, true);
    ExpectMatrixNear(nodes[1]->GetLocalMatrix(), DirectLocal(nodes[1]->GetCurrentTakeNode(), NTime(50)));
    // B and C, out of the tree, keep what the last walk that reached them gave.
    EXPECT_NEAR(nodes[2]->GetLocalMatrix().Get(3, 0), 3.0, 1e-9);
    EXPECT_NEAR(nodes[3]->GetGlobalMatrix().Get(3, 0), 10.0, 1e-9);
    EXPECT_EQ(nodes[3]->GetEvaluationStamp(), 2);
}

TEST(NodeTransformCacheTest, GlobalMatricesAtATimeFollowReparents) {
    NZynObjectManager manager;
    NZynNode* a = manager.CreateNode("A");
    NZynNode* b = manager.CreateNode("B");
    NZynNode* c = manager.CreateNode("C");
    for (NZynNode* node : {a, b, c}) {
        node->AddTakeNode("Walk");
        node->SetCurrentTakeNode("Walk");
    }
    KeyChannel(ChannelNode(a->GetCurrentTakeNode(), 0), NTime(0), 1, 0, 0);
    KeyChannel(ChannelNode(b->GetCurrentTakeNode(), 0), NTime(0), 0, 2, 0);
    KeyChannel(ChannelNode(c->GetCurrentTakeNode(), 0), NTime(0), 0, 0, 4);
    ASSERT_TRUE(a->AddChild(c));
    EXPECT_NEAR(c->GetGlobalMatrixAt(NTime(0)).Get(3, 0), 1.0, 1e-9);
    ASSERT_TRUE(b->AddChild(c));
    const NZynMatrix& global = c->GetGlobalMatrixAt(NTime(0));
    EXPECT_NEAR(global.Get(3, 0), 0.0, 1e-9);
    EXPECT_NEAR(global.Get(3, 1), 2.0, 1e-9);
    ASSERT_TRUE(a->AddChild(b));
    EXPECT_NEAR(c->GetGlobalMatrixAt(NTime(0)).Get(3, 0), 1.0, 1e-9);
}

} // namespace
