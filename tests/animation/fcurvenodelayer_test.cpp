// Tests of the curve-node layer chain: layer types and the shapes they impose, identity values, adding,
// finding, removing and copying layers, and the time-warp, source and reference links with their refusals.
#include "fcurvenodetesting.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zyn;

using namespace nodetesting;

namespace {

// Walks the next-layer links from the given node and collects the ids in chain order, the starting
// node included. The vector therefore shows order, gaps and duplicates in one comparison: a base
// with layers 1 and 3 gives {0, 1, 3}.
std::vector<int> ChainIds(const NFCurveNode& node) {
    std::vector<int> ids;
    for (const NFCurveNode* layer = &node; layer != nullptr; layer = layer->GetNextLayer()) {
        ids.push_back(layer->GetLayerId());
    }
    return ids;
}

} // namespace

TEST(NFCurveNodeLayerTest, AddLayerKeepsTheChainSortedWithoutDuplicates) {
    NodeEventLog log;
    TaggedListener listener{&log, 1};
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    node->AddCallback(&TaggedListener::Record, &listener);
    // The ids arrive out of order. 2 goes behind the base, 1 is inserted between them, and the
    // second 2 and the 0 already exist, so they change nothing. Four calls therefore give two
    // events.
    node->AddLayer(2);
    node->AddLayer(1);
    node->AddLayer(2);
    node->AddLayer(0);
    EXPECT_EQ(ChainIds(*node), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[0].event.kinds, NFCurveNodeEvent::LayersChanged);
    NFCurveNode* middle = node->FindLayer(1);
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle, node->GetNextLayer());
    EXPECT_EQ(node->FindLayer(3), nullptr);
    EXPECT_EQ(middle->GetBaseLayer(), node.get());
    EXPECT_EQ(middle->GetNextLayer()->GetBaseLayer(), node.get());
    // The layers of a channel share its name.
    EXPECT_EQ(middle->GetNameRecord(), node->GetNameRecord());
    EXPECT_EQ(middle->GetChild(2)->GetNameRecord(), node->GetChild(2)->GetNameRecord());
    // One reference for the base and one for each of the two layers, because the record is shared
    // and not duplicated.
    EXPECT_EQ(node->GetNameRecord()->referenceCount, 3);
    EXPECT_STREQ(middle->GetName(), "T");
    ASSERT_EQ(middle->GetChildCount(), 3);
    EXPECT_EQ(middle->GetChild(0)->GetLayerId(), 1);
    EXPECT_EQ(middle->GetChild(0)->GetBaseLayer(), node->GetChild(0));
    // The insert point is the last layer whose id is below the one asked for. Nothing lies below
    // 0, so the result is null; 2 gives layer 1 although layer 2 exists; 7 lies past the end and
    // gives layer 2.
    EXPECT_EQ(node->FindLayerInsertPoint(0), nullptr);
    EXPECT_EQ(node->FindLayerInsertPoint(2), middle);
    EXPECT_EQ(node->FindLayerInsertPoint(7), middle->GetNextLayer());
    // Starts at a value no layer here has, so the 2 checked below must have been written by the
    // call.
    int resolved = -1;
    EXPECT_EQ(node->FindLayerResolved(2, &resolved), middle->GetNextLayer());
    EXPECT_EQ(resolved, 2);
}

TEST(NFCurveNodeLayerTest, NewLayersTakeIdentityColoursAndSelection) {
    struct Case {
        const char* type;
        std::vector<double> identity;
    };
    const Case cases[] = {
        {"Lcl Translation", {0, 0, 0}}, {"Lcl Scaling", {1, 1, 1}}, {"Lcl Rotation", {0, 0, 0}}};
    for (const Case& c : cases) {
        NodePtr node = MakeChannelNode("N", c.type, {5, 6, 7});
        node->GetChild(1)->FCurveGet()->SetColor(0.25f, 0.5f, 0.75f);
        node->GetChild(2)->FCurveGet()->SetSelected(true);
        // Sampled before the layer exists, as the reference for the unchanged result checked at
        // the end of the loop.
        std::vector<double> before = Evaluate(*node, Seconds(0.5), false);
        NFCurveNode* layer = node->CreateLayerAfter(4, true);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(node->GetNextLayer(), layer);
        for (int i = 0; i < 3; ++i) {
            // The neutral value depends on the data type: a scaling layer must start at 1, since 5
            // * 1 leaves 5, while translation and rotation start at 0. A scaling layer that
            // started at 0 would wipe out the base value.
            EXPECT_EQ(layer->GetChild(i)->FCurveGet()->GetValue(), c.identity[i]) << c.type;
        }
        float r = 0.0f;
        float g = 0.0f;
        float b = 0.0f;
        layer->GetChild(1)->GetCurveColor(r, g, b);
        EXPECT_EQ(g, 0.5f);
        EXPECT_TRUE(layer->GetChild(2)->FCurveGet()->GetSelected());
        // Only channel 2 was selected, so this shows that selection is taken over channel by
        // channel and not spread to the whole layer.
        EXPECT_FALSE(layer->GetChild(0)->FCurveGet()->GetSelected());
        // A new layer leaves the evaluated result unchanged.
        std::vector<double> after = Evaluate(*node, Seconds(0.5), false);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(after[i], before[i], 1e-9) << c.type;
        }
    }
    NodePtr single = MakeChannelNode("V", "Number", {5});
    // The type has to be set before the layer is added, because the new layer's starting value is
    // chosen from it. Here that is 1, and 5 * 1 keeps the result at 5.
    single->SetLayerType(NFCurveNode::LayerMultiplicative);
    single->AddLayer(1);
    EXPECT_EQ(single->GetNextLayer()->FCurveGet()->GetValue(), 1.0f);
    EXPECT_EQ(Evaluate(*single, Seconds(0.0))[0], 5.0);
}

TEST(NFCurveNodeLayerTest, LayerIdentityByType) {
    NodePtr node = MakeChannelNode("R", "Lcl Rotation", {0, 0, 0});
    // Filled with 9, which is no identity value, so each checked element must have been written by
    // the call. The return value is the number of values that belong to the identity.
    double out[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(node->LayerIdentity(out), 3);
    EXPECT_EQ(out[2], 0.0);
    // The quaternion type brings a fourth channel, so the count rises from 3 to 4, and the
    // identity has 1 in its last place.
    node->SetLayerType(NFCurveNode::LayerQuaternion);
    EXPECT_EQ(node->LayerIdentity(out), 4);
    EXPECT_EQ(out[3], 1.0);
    // Leaving the quaternion type for the multiplicative one keeps the fourth channel, so the
    // count stays 4 while the first value turns from 0 to 1.
    node->SetLayerType(NFCurveNode::LayerMultiplicative);
    EXPECT_EQ(node->LayerIdentity(out), 4);
    EXPECT_EQ(out[0], 1.0);
    // A node without channels still has one value, its own.
    NodePtr leaf = MakeLeaf("X", {});
    EXPECT_EQ(leaf->LayerIdentity(out), 1);
}

TEST(NFCurveNodeLayerTest, SetLayerTypeAddsAndRemovesW) {
    NodePtr node = MakeChannelNode("R", "Lcl Rotation", {0, 0, 0});
    node->GetChild(0)->FCurveGet()->SetSelected(true);
    // Declared after node and so destroyed before it. By then the W channel that points to this
    // base is gone, removed by the change back to rotation below.
    NodePtr base(NFCurveNode::Create("Base", nullptr, NFCurveNode::LayerAdditive, 0));
    node->SetLayerType(NFCurveNode::LayerQuaternion, base.get());
    ASSERT_EQ(node->GetChildCount(), 4);
    NFCurveNode* w = node->GetChild(3);
    EXPECT_STREQ(w->GetName(), "W");
    EXPECT_STREQ(w->GetDataTypeName(), "Number");
    EXPECT_NE(w->FCurveGet(), nullptr);
    // W did not exist when channel 0 was selected, so its selection was taken from the existing
    // channels when it was created.
    EXPECT_TRUE(w->FCurveGet()->GetSelected());
    EXPECT_EQ(w->GetBaseLayer(), base.get());
    EXPECT_EQ(w->GetParent(), node.get());
    node->SetLayerType(NFCurveNode::LayerRotation);
    EXPECT_EQ(node->GetChildCount(), 3);
    // Only the quaternion type loses its fourth channel going to rotation.
    NodePtr four = MakeChannelNode("C", "ColorAndAlpha", {0, 0, 0, 0});
    four->SetLayerType(NFCurveNode::LayerRotation);
    EXPECT_EQ(four->GetChildCount(), 4);
}

TEST(NFCurveNodeLayerTest, DisabledLayersResolveToTheBase) {
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    // With layers disabled, a request for layer 3 ends at the base, and nothing is created even
    // where creation is asked for. The same GetLayer call creates layer 3 once layers are enabled
    // again.
    node->SetLayersEnabled(false);
    EXPECT_EQ(node->ResolveLayerId(3), 0);
    EXPECT_EQ(node->GetLayer(3, true), node.get());
    EXPECT_EQ(node->GetNextLayer(), nullptr);
    EXPECT_EQ(node->CreateLayerAfter(1, true), nullptr);
    node->SetLayersEnabled(true);
    NFCurveNode* layer = node->GetLayer(3, true);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetLayerId(), 3);
}

TEST(NFCurveNodeLayerTest, RemoveLayerUnlinksOrDestroys) {
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    node->AddLayer(1);
    node->AddLayer(2);
    node->AddLayer(3);
    // With false the layer is only unlinked and handed to the caller, who must destroy it. Its
    // next link is cleared, so layer 3 stays in the chain, but its base link is kept.
    NodePtr removed(node->RemoveLayer(2, false));
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->GetLayerId(), 2);
    EXPECT_EQ(removed->GetNextLayer(), nullptr);
    EXPECT_EQ(removed->GetBaseLayer(), node.get());
    EXPECT_EQ(ChainIds(*node), (std::vector<int>{0, 1, 3}));
    // With true the layer is destroyed and null comes back. Null is also the answer for an id that
    // is not in the chain and for the base's id 0, which cannot be removed, so the return value
    // alone does not tell whether a layer was destroyed.
    EXPECT_EQ(node->RemoveLayer(3, true), nullptr);
    EXPECT_EQ(ChainIds(*node), (std::vector<int>{0, 1}));
    EXPECT_EQ(node->RemoveLayer(5, true), nullptr);
    EXPECT_EQ(node->RemoveLayer(0, true), nullptr);
}

TEST(NFCurveNodeLayerTest, CopyLayersMakesTheChainMatchTheSource) {
    NodePtr source = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    source->AddLayer(1);
    source->AddLayer(3);
    source->FindLayer(1)->GetChild(0)->FCurveGet()->SetValue(11.0f);
    source->FindLayer(3)->GetChild(2)->FCurveGet()->SetValue(33.0f);
    NodePtr target = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    // The target has layers 2 and 3, the source 1 and 3. One copy must therefore add layer 1, drop
    // layer 2 and refill layer 3.
    target->AddLayer(2);
    target->AddLayer(3);
    NFCurveNode* kept = target->FindLayer(3);
    target->CopyLayers(source.get(), false);
    EXPECT_EQ(ChainIds(*target), (std::vector<int>{0, 1, 3}));
    // A layer present on both sides is refilled in place, so pointers to it stay valid across the
    // copy.
    EXPECT_EQ(target->FindLayer(3), kept);
    EXPECT_EQ(target->FindLayer(1)->GetChild(0)->FCurveGet()->GetValue(), 11.0f);
    EXPECT_EQ(target->FindLayer(3)->GetChild(2)->FCurveGet()->GetValue(), 33.0f);
    // A source without layers leaves none.
    NodePtr plain = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    target->CopyLayers(plain.get(), false);
    EXPECT_EQ(ChainIds(*target), (std::vector<int>{0}));
}

TEST(NFCurveNodeLayerTest, SetLayerFromFillsTheLayer) {
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    NodePtr from = MakeChannelNode("T", "Lcl Translation", {4, 5, 6});
    // Layer 2 does not exist yet, so the call creates it before filling it. The base is all zero,
    // so the evaluated sum below is the layer's own 4, 5, 6.
    NFCurveNode* layer = node->SetLayerFrom(2, from.get());
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetLayerId(), 2);
    EXPECT_EQ(layer->GetChild(1)->FCurveGet()->GetValue(), 5.0f);
    EXPECT_EQ(Evaluate(*node, Seconds(0.0), false), (std::vector<double>{4, 5, 6}));
}

TEST(NFCurveNodeLayerTest, LayerCopyConstructorSharesNameAndSettings) {
    NodePtr node = MakeChannelNode("R", "Lcl Rotation", {1, 2, 3});
    node->SetRotationOrder(4);
    node->SetQuaternionInterpolation(true);
    // Fills the candidate time and values, so that the copy has something other than defaults to
    // take over.
    Evaluate(*node, Seconds(2.0));
    NodePtr copy(NFCurveNode::CreateLayerCopy(node.get()));
    EXPECT_EQ(copy->GetNameRecord(), node->GetNameRecord());
    EXPECT_EQ(copy->GetSource(), node.get());
    EXPECT_EQ(copy->GetLayerType(), 2);
    EXPECT_EQ(copy->GetLayerId(), 0);
    EXPECT_EQ(copy->GetRotationOrder(), 4);
    EXPECT_TRUE(copy->GetQuaternionInterpolation());
    EXPECT_EQ(copy->GetCandidateTime(), Seconds(2.0));
    EXPECT_EQ(copy->GetCandidateValues()[2], 3.0);
    // Settings and candidates are copied, but neither the channels nor a curve; whoever makes such
    // a copy has to supply them.
    EXPECT_EQ(copy->GetChildCount(), 0);
    EXPECT_EQ(copy->FCurveGet(), nullptr);
    EXPECT_EQ(copy->GetFlags(), 0x60u);
}

TEST(NFCurveNodeLayerTest, SharedSettingsReachEveryLayer) {
    NodeEventLog log;
    TaggedListener listener{&log, 1};
    NodePtr node = MakeChannelNode("R", "Lcl Rotation", {1, 2, 3});
    node->AddLayer(1);
    node->AddLayer(2);
    node->SetRotationOrder(10);
    EXPECT_EQ(node->FindLayer(2)->GetRotationOrder(), 10);
    Evaluate(*node, Seconds(1.0));
    // Registered only after the layers and the rotation order are set, so the log holds nothing
    // but the event of the next call.
    node->AddCallback(&TaggedListener::Record, &listener);
    // Called on layer 1, the setting reaches that layer and the one behind it, but not the base in
    // front. To cover the whole chain, the call has to be made on the base, as with the rotation
    // order above.
    node->GetNextLayer()->SetQuaternionInterpolation(true);
    EXPECT_FALSE(node->GetQuaternionInterpolation());
    EXPECT_TRUE(node->FindLayer(2)->GetQuaternionInterpolation());
    // Candidates cleared from the base, the event fired there.
    EXPECT_EQ(node->GetTotalCandidateMethod(), 1);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].event.kinds, NFCurveNodeEvent::LayersChanged);
}

TEST(NFCurveNodeLinkTest, SharedTimeWarpLivesUntilTheLastHolderReleasesIt) {
    NodeEventLog log;
    TaggedListener listener{&log, 9};
    // Ownership is given up here because a warp node belongs to its holders: each accepted link
    // counts one reference, and the last release destroys the node.
    NFCurveNode* warp = MakeLeaf("Warp", {}).release();
    warp->AddCallback(&TaggedListener::Record, &listener);
    NodePtr first = MakeLeaf("A", {});
    NodePtr second = MakeLeaf("B", {});
    ASSERT_TRUE(first->SetTimeWarpNode(warp));
    ASSERT_TRUE(second->SetTimeWarpNode(warp));
    EXPECT_EQ(warp->GetReferenceCount(), 2);
    // Setting the warp that is already set succeeds without counting it again; a second count
    // would keep the node alive after both holders let go.
    EXPECT_TRUE(first->SetTimeWarpNode(warp));
    EXPECT_EQ(warp->GetReferenceCount(), 2);
    EXPECT_TRUE(first->SetTimeWarpNode(nullptr));
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(warp->GetReferenceCount(), 1);
    // Destroying the last holder drops the count from 1 to 0 and destroys the warp. The pointer is
    // dangling from here on, so only the log is read; log and listener are declared first and
    // outlive the nodes.
    second.reset();
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].event.kinds, NFCurveNodeEvent::Destroying);
}

TEST(NFCurveNodeLinkTest, TimeWarpChangesFireTheirEvent) {
    NodeEventLog log;
    TaggedListener listener{&log, 1};
    NodePtr node = MakeLeaf("A", {});
    node->AddCallback(&TaggedListener::Record, &listener);
    node->SetTimeWarpNode(MakeLeaf("Warp", {}).release());
    // Passing the current warp again must be recognised as no change. The node is its only holder,
    // so releasing it before taking it again would destroy the very node passed in.
    node->SetTimeWarpNode(node->GetTimeWarpNode());
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].event.kinds, NFCurveNodeEvent::TimeWarpChanged);
}

TEST(NFCurveNodeLinkTest, TimeWarpCyclesAreRefused) {
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    node->AddLayer(1);
    NFCurveNode* child = node->GetChild(1);
    NFCurveNode* layerChild = node->GetNextLayer()->GetChild(0);
    // To itself, to its parent (reaching it through children) and to the base from a layer's channel.
    EXPECT_FALSE(node->SetTimeWarpNode(node.get()));
    EXPECT_FALSE(child->SetTimeWarpNode(node.get()));
    EXPECT_FALSE(layerChild->SetTimeWarpNode(node.get()));
    // A refused link must leave no reference behind.
    EXPECT_EQ(node->GetReferenceCount(), 0);
    // Nodes this node owns would be destroyed twice: its own channel and its layer.
    EXPECT_FALSE(node->SetTimeWarpNode(child));
    EXPECT_FALSE(node->SetTimeWarpNode(layerChild));
    EXPECT_EQ(child->GetReferenceCount(), 0);

    // Through a warp node that reaches this node by its own warp link; the old link stays.
    NodePtr other = MakeLeaf("Other", {});
    // Once the link below is accepted, other owns this node and destroys it at the end of the
    // test.
    NFCurveNode* warp = MakeLeaf("Warp", {}).release();
    ASSERT_TRUE(other->SetTimeWarpNode(warp));
    EXPECT_FALSE(warp->SetTimeWarpNode(other.get()));
    EXPECT_EQ(warp->GetTimeWarpNode(), nullptr);
    EXPECT_EQ(other->GetTimeWarpNode(), warp);
}

TEST(NFCurveNodeLinkTest, EvaluationEndsOnLinksMadeAroundTheChecks) {
    // A chain grown from the holder outward: each link alone is shallow.
    NodePtr head = MakeLeaf("Head", {{0.0, 1.0f}, {10.0, 11.0f}});
    NFCurveNode* current = head.get();
    // Each new node has no warp of its own when it is linked, so every check sees a depth of one
    // and passes. The finished chain under head is still longer than MaxTimeWarpDepth.
    for (int i = 0; i < NFCurveNode::MaxTimeWarpDepth + 4; ++i) {
        // Maps time to itself (0 to 0, 10 to 10), so the result does not depend on how many warps
        // are applied before evaluation stops. At 3 seconds head gives 1 + 3 = 4.
        NFCurveNode* next = MakeLeaf("W", {{0.0, 0.0f}, {10.0, 10.0f}}).release();
        ASSERT_TRUE(current->SetTimeWarpNode(next));
        current = next;
    }
    EXPECT_NEAR(Evaluate(*head, Seconds(3.0), false)[0], 4.0, 1e-4);

    // A cycle closed through a child after the link was set.
    NodePtr node = MakeLeaf("A", {{0.0, 1.0f}, {10.0, 11.0f}});
    NFCurveNode* warp = NFCurveNode::Create("Warp", nullptr, NFCurveNode::LayerAdditive, 0);
    ASSERT_TRUE(node->SetTimeWarpNode(warp));
    // Set before the child is added, because that child already has an owner in its NodePtr.
    warp->SetChildrenReferences(true);
    warp->AddChild(node.get());
    std::vector<double> out(static_cast<std::size_t>(node->GetValueCount()));
    // The node's warp now contains the node itself, so following the links would never end. Only
    // the return is checked here, not the value.
    EXPECT_EQ(node->EvaluateEx(out.data(), Seconds(2.0), nullptr, true), 1);
    // Opens the cycle again before the node is destroyed and releases the warp it holds.
    warp->RemoveChildAt(0);
}

TEST(NFCurveNodeLinkTest, TimeWarpNestingIsLimited) {
    // Built from the innermost warp outward: each new holder sees the whole chain below it.
    NFCurveNode* inner = MakeLeaf("W0", {}).release();
    int depth = 0;
    NFCurveNode* refused = nullptr;
    // The bound lies past the limit, so the loop should end through a refusal. Each accepted
    // holder becomes the next inner and owns everything below it.
    for (int i = 0; i < NFCurveNode::MaxTimeWarpDepth + 2; ++i) {
        NFCurveNode* holder = MakeLeaf("W", {}).release();
        if (!holder->SetTimeWarpNode(inner)) {
            refused = holder;
            break;
        }
        ++depth;
        inner = holder;
    }
    EXPECT_EQ(depth, NFCurveNode::MaxTimeWarpDepth);
    ASSERT_NE(refused, nullptr);
    // The refused holder took no hold on inner, so the two are destroyed separately. Destroying
    // inner, the outermost accepted holder, releases the warps below it.
    NFCurveNode::Destroy(refused);
    std::vector<double> out(1);
    EXPECT_EQ(inner->EvaluateEx(out.data(), Seconds(1.0), nullptr, false), 1);
    NFCurveNode::Destroy(inner);
}

TEST(NFCurveNodeLinkTest, ReferenceCyclesAreRefused) {
    NodePtr a = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    NodePtr b = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    NodePtr c = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    // A reference to itself is not an error: the call returns true and leaves the node without a
    // reference.
    EXPECT_TRUE(a->SetReference(a.get(), false));
    EXPECT_EQ(a->GetReference(), nullptr);
    // With true the link is also made between channels of the same index, as the next check shows
    // for channel 2.
    EXPECT_TRUE(a->SetReference(b.get(), true));
    EXPECT_EQ(a->GetChild(2)->GetReference(), b->GetChild(2));
    EXPECT_TRUE(b->SetReference(c.get(), false));
    // a refers to b and b to c, so a link from c back to a would close the circle. The root search
    // follows these links to the end and relies on there being one; a node without a reference is
    // its own root.
    EXPECT_FALSE(c->SetReference(a.get(), false));
    EXPECT_EQ(c->GetReference(), nullptr);
    EXPECT_EQ(a->GetReferenceRoot(), c.get());
    EXPECT_EQ(c->GetReferenceRoot(), c.get());
}

TEST(NFCurveNodeLinkTest, SetSourceSharesNamesDownTheTree) {
    NodePtr named = MakeChannelNode("Position", "Lcl Translation", {0, 0, 0});
    NodePtr node(NFCurveNode::Create("tmp", nullptr, NFCurveNode::LayerAdditive, 0));
    node->AddChild(NFCurveNode::Create("a", nullptr, NFCurveNode::LayerAdditive, 0));
    node->AddChild(NFCurveNode::Create("b", nullptr, NFCurveNode::LayerAdditive, 0));
    // Channels are paired by index, not by name: "b" at index 1 becomes "Y". The source has three
    // channels and this node two, so the third has no partner. Names are shared records, hence the
    // count of 2 below.
    node->SetSource(named.get());
    EXPECT_EQ(node->GetSource(), named.get());
    EXPECT_STREQ(node->GetName(), "Position");
    EXPECT_STREQ(node->GetChild(1)->GetName(), "Y");
    EXPECT_EQ(named->GetChild(1)->GetNameRecord()->referenceCount, 2);
}

TEST(NFCurveNodeLayerTest, ALongChainIsDestroyedWithoutNesting) {
    NodePtr node = MakeLeaf("V", {});
    NFCurveNode* last = node.get();
    // Long enough that a destructor calling itself once per layer would be likely to exhaust the
    // stack. Each layer is linked directly to the last one, which avoids searching the chain for
    // every insertion.
    for (int id = 1; id <= 200000; ++id) {
        NFCurveNode* layer = NFCurveNode::Create("V", nullptr, NFCurveNode::LayerAdditive, id);
        last->SetNextLayer(layer, false);
        last = layer;
    }
    EXPECT_EQ(node->FindLayer(200000), last);
    node.reset();
}
