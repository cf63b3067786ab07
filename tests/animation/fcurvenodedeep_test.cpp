// Tests of curve nodes at sizes a program can build through the API: layer chains and child chains tens of
// thousands long evaluate and are destroyed without exhausting the call stack, and adding layers in rising id
// order costs the same per layer however long the chain already is.
#include "fcurvenodetesting.h"

#include <gtest/gtest.h>

#include <pthread.h>


#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/doubling.h"

using namespace zyn;

using namespace nodetesting;

namespace {

// Deeper than the call stack allowed when evaluation recursed once per layer or child.
constexpr int DeepCount = 40000;

NodePtr MakeConstantLeaf(const char* name, float value) {
    NodePtr node(NFCurveNode::Create(name, nullptr, NFCurveNode::LayerAdditive, 0));
    node->FCurveSet(NFCurve::Create(), true);
    node->FCurveGet()->SetValue(value);
    return node;
}

// One run of adding count layers in rising id order to a fresh leaf.
double SecondsToAddLayers(int count) {
    zyntest::GiveBackFreedMemory();
    NodePtr base = MakeConstantLeaf("X", 1.0f);
    const double start = ThreadCpuSeconds();
    for (int id = 1; id <= count; ++id) {
        base->AddLayer(id);
    }
    const double spent = ThreadCpuSeconds() - start;
    EXPECT_NE(base->FindLayer(count), nullptr);
    return spent;
}

// The same allocations without a chain: count leaves with a curve each, held (as the layers are) while the
// clock runs and destroyed after it.
double SecondsToMakeLeaves(int count) {
    zyntest::GiveBackFreedMemory();
    std::vector<NodePtr> leaves;
    leaves.reserve(static_cast<std::size_t>(count));
    const double start = ThreadCpuSeconds();
    for (int i = 0; i < count; ++i) {
        leaves.push_back(MakeConstantLeaf("X", 0.0f));
    }
    const double spent = ThreadCpuSeconds() - start;
    leaves.clear();
    return spent;
}

} // namespace

TEST(NFCurveNodeDeepTest, LongLayerChainEvaluatesWithAndWithoutCache) {
    NodePtr base = MakeConstantLeaf("X", 1.0f);
    for (int id = 1; id <= DeepCount; ++id) {
        base->AddLayer(id);
    }
    NFCurveNode* last = base->FindLayer(DeepCount);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetNextLayer(), nullptr);
    EXPECT_EQ(base->GetLayer(DeepCount / 2, false)->GetLayerId(), DeepCount / 2);
    last->FCurveGet()->SetValue(5.0f);
    base->FindLayer(7)->FCurveGet()->SetValue(0.25f);

    double value = 0.0;
    EXPECT_EQ(base->EvaluateEx(&value, Seconds(1.0), nullptr, false), 1);
    EXPECT_DOUBLE_EQ(value, 6.25);
    value = 0.0;
    EXPECT_EQ(base->EvaluateEx(&value, Seconds(1.0), nullptr, true), 1);
    EXPECT_DOUBLE_EQ(value, 6.25);
    EXPECT_TRUE(base->IsTotalCandidateSet());
    // Clearing the candidates of every layer walks the chain from its last layer.
    base->ClearCandidate(0, true);
    EXPECT_FALSE(base->IsTotalCandidateSet());
}

TEST(NFCurveNodeDeepTest, LongChildChainEvaluatesAndIsDestroyed) {
    NodePtr root(NFCurveNode::Create("Root", nullptr, NFCurveNode::LayerAdditive, 0));
    NFCurveNode* tip = root.get();
    for (int i = 0; i < DeepCount; ++i) {
        NFCurveNode* child = NFCurveNode::Create("C", nullptr, NFCurveNode::LayerAdditive, 0);
        ASSERT_EQ(tip->AddChild(child), 0);
        tip = child;
    }
    tip->FCurveSet(NFCurve::Create(), true);
    tip->FCurveGet()->SetValue(3.0f);
    // A sibling after the chain receives the value after the chain's.
    NodePtr sibling = MakeConstantLeaf("S", 4.0f);
    ASSERT_EQ(root->AddChild(sibling.release()), 1);

    double values[2] = {0.0, 0.0};
    EXPECT_EQ(root->EvaluateEx(values, Seconds(0.5), nullptr, false), 2);
    EXPECT_DOUBLE_EQ(values[0], 3.0);
    EXPECT_DOUBLE_EQ(values[1], 4.0);
    // Destroying the root destroys the whole chain (the sanitizers report a leak otherwise).
    root.reset();
}

// The value counts of a long child chain, taken on a thread whose stack is 256 KiB: far less than a call per
// level of the chain would need.
TEST(NFCurveNodeDeepTest, ValueCountsOfALongChildChainTakeNoStackPerLevel) {
    NodePtr root(NFCurveNode::Create("Root", nullptr, NFCurveNode::LayerAdditive, 0));
    NFCurveNode* tip = root.get();
    for (int i = 0; i < DeepCount; ++i) {
        NFCurveNode* child = NFCurveNode::Create("C", nullptr, NFCurveNode::LayerAdditive, 0);
        ASSERT_EQ(tip->AddChild(child), 0);
        tip = child;
    }
    tip->FCurveSet(NFCurve::Create(), true);
    ASSERT_EQ(root->AddChild(MakeConstantLeaf("S", 4.0f).release()), 1);
    struct Counts {
        const NFCurveNode* root;
        int values = -1;
        int layerValues = -1;
    } counts{root.get()};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        auto* taken = static_cast<Counts*>(argument);
        taken->values = taken->root->GetValueCount();
        taken->layerValues = taken->root->GetLayerValueCount();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &counts), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(counts.values, 2);
    EXPECT_EQ(counts.layerValues, 2);
}

TEST(NFCurveNodeDeepTest, ChildChainUnderALayeredRotationEvaluates) {
    // A rotation node whose channels are read one by one (no keys), with a deep chain under channel X and a
    // layer that adds to every channel.
    NodePtr rotation = MakeChannelNode("R", "Lcl Rotation", {10.0, 20.0, 30.0});
    rotation->AddLayer(1);
    NFCurveNode* layer = rotation->FindLayer(1);
    ASSERT_NE(layer, nullptr);
    double layerValues[3] = {0.0, 0.0, 0.0};
    ASSERT_EQ(layer->EvaluateEx(layerValues, Seconds(0.0), nullptr, false), 3);
    std::vector<double> before = Evaluate(*rotation, Seconds(0.0), false);
    ASSERT_EQ(before.size(), 3u);
    EXPECT_NEAR(before[0], 10.0, 1e-9);
    EXPECT_NEAR(before[1], 20.0, 1e-9);
    EXPECT_NEAR(before[2], 30.0, 1e-9);

    NFCurveNode* x = rotation->GetChild(0);
    NFCurve* curve = x->FCurveGet();
    x->FCurveSet(nullptr, false);
    NFCurveNode* tip = x;
    for (int i = 0; i < DeepCount; ++i) {
        NFCurveNode* child = NFCurveNode::Create("C", nullptr, NFCurveNode::LayerAdditive, 0);
        ASSERT_EQ(tip->AddChild(child), 0);
        tip = child;
    }
    tip->FCurveSet(curve, true);
    double values[3] = {0.0, 0.0, 0.0};
    EXPECT_EQ(rotation->EvaluateEx(values, Seconds(0.0), nullptr, false), 3);
    EXPECT_NEAR(values[0], 10.0, 1e-9);
    EXPECT_NEAR(values[1], 20.0, 1e-9);
    EXPECT_NEAR(values[2], 30.0, 1e-9);
}

TEST(NFCurveNodeDeepTest, AddingLayersInRisingOrderIsLinear) {
    // Thread CPU time at sizes where each run takes long enough to measure, after a first large run that
    // warms the heap; the sizes then alternate and the fastest run of each counts. The same allocations
    // without a chain are timed alike: under the sanitizers and a loaded machine memory alone grows a little
    // faster than its size, and the doubling ratio is read with that share taken out, up to a quarter (a
    // plain ratio above 2.5 is a stretched run, not memory's share). A walk of the chain per layer gives
    // about 4. A loaded machine can push one measure of linear work past the limit, so the measure is taken
    // again (up to GrowthRounds times) while it is; a walk per layer fails every time.
    const int runs = 5;
    const GrowthBudget budget;
    const int small = SizeForMeasure("AddLayer", SecondsToAddLayers, 10000, 640000, runs, budget);
    SecondsToAddLayers(2 * small);
    double corrected = 1e30;
    HoldsInOneOfRounds(
        [&] {
            const std::vector<double> least = LeastSecondsInTurns(
                {[&] { return SecondsToAddLayers(small); }, [&] { return SecondsToAddLayers(2 * small); },
                 [&] { return SecondsToMakeLeaves(small); }, [&] { return SecondsToMakeLeaves(2 * small); }},
                runs, budget);
            const double ratio = least[1] / least[0];
            const double plainRatio = least[3] / least[2];
            const double measured = 2.0 * ratio / std::clamp(plainRatio, 2.0, 2.5);
            corrected = std::min(corrected, measured);
            std::printf(
                "AddLayer: %d layers %.3f s, %d layers %.3f s CPU (doubling ratio %.2f); plain leaves "
                "%.3f s, %.3f s (%.2f); corrected ratio %.2f\n",
                small, least[0], 2 * small, least[1], ratio, least[2], least[3], plainRatio, measured);
            return corrected <= LinearRatioLimit;
        },
        GrowthRounds, budget);
    EXPECT_LE(corrected, LinearRatioLimit);
}

TEST(NFCurveNodeDeepTest, LayerFoundAfterTheChainChangesBehindTheLastAdded) {
    // The chain is changed in every way that can move the layer added last; lookups and insertions then
    // still see the chain as it is.
    NodePtr base = MakeConstantLeaf("X", 0.0f);
    for (int id = 1; id <= 6; ++id) {
        base->AddLayer(2 * id);
    }
    NFCurveNode* removed = base->RemoveLayer(12, false);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(base->FindLayer(12), nullptr);
    base->AddLayer(13);
    NFCurveNode* thirteen = base->FindLayer(13);
    ASSERT_NE(thirteen, nullptr);
    EXPECT_EQ(base->FindLayer(10)->GetNextLayer(), thirteen);
    NFCurveNode::Destroy(removed);

    // The layer added last is destroyed with its successors; one added after stays in order.
    base->RemoveLayer(13, true);
    base->AddLayer(11);
    EXPECT_EQ(base->FindLayer(10)->GetNextLayer()->GetLayerId(), 11);
    EXPECT_EQ(base->FindLayer(13), nullptr);

    // A middle layer adds behind itself; the base then finds both.
    base->FindLayer(4)->AddLayer(5);
    base->AddLayer(15);
    std::vector<int> ids;
    for (const NFCurveNode* layer = base.get(); layer != nullptr; layer = layer->GetNextLayer()) {
        ids.push_back(layer->GetLayerId());
    }
    EXPECT_EQ(ids, (std::vector<int>{0, 2, 4, 5, 6, 8, 10, 11, 15}));
    EXPECT_EQ(base->FindLayer(5)->GetLayerId(), 5);

    // The chain cut behind the base: nothing is found past it, and adding starts again from the base.
    base->SetNextLayer(nullptr, true);
    EXPECT_EQ(base->FindLayer(15), nullptr);
    base->AddLayer(3);
    EXPECT_EQ(base->GetNextLayer()->GetLayerId(), 3);
    EXPECT_EQ(base->GetNextLayer()->GetNextLayer(), nullptr);
}
