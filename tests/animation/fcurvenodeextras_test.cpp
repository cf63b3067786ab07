// Tests of what a curve node holds only when used (links to other nodes, lock count, rotation order,
// evaluation cache values, callbacks), of its child list, and of its name texts, which every record with
// the same text shares: defaults answer as before anything was set, every setter reads back and travels with
// copies and layers, and a shared text outlives any one of its records.
#include "animation/fcurvenodecandidate.h"
#include "fcurvenodetesting.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace zyn;
using namespace nodetesting;

TEST(NFCurveNodeExtrasTest, RarelyUsedStateAnswersDefaultsUntilSet) {
    NodePtr node(NFCurveNode::Create("Plain", nullptr, NFCurveNode::LayerAdditive, 0));
    EXPECT_EQ(node->GetTimeWarpNode(), nullptr);
    EXPECT_EQ(node->GetSource(), nullptr);
    EXPECT_EQ(node->GetReference(), nullptr);
    EXPECT_EQ(node->GetReferenceRoot(), node.get());
    EXPECT_EQ(node->GetRotationOrder(), 0);
    EXPECT_FALSE(node->IsLocked());
    EXPECT_EQ(node->GetLockCount(), 0);
    EXPECT_EQ(node->GetCandidateTime(), NTime::Infinite);
    for (int i = 0; i < NFCurveNode::CacheSize; ++i) {
        EXPECT_EQ(node->GetCandidateValues()[i], 0.0);
    }
    EXPECT_FALSE(node->HasEventRecord());
    EXPECT_EQ(node->GetCallbackCount(), 0);
    EXPECT_EQ(node->GetPendingEvent(), nullptr);
    EXPECT_TRUE(node->IsEventDeliveryEnabled());

    // Each setter reads back, and setting the default again keeps the answers.
    NodePtr other(NFCurveNode::Create("Other", nullptr, NFCurveNode::LayerAdditive, 0));
    ASSERT_TRUE(node->SetReference(other.get(), false));
    EXPECT_EQ(node->GetReference(), other.get());
    EXPECT_EQ(node->GetReferenceRoot(), other.get());
    EXPECT_FALSE(other->SetReference(node.get(), false));
    ASSERT_TRUE(node->SetReference(nullptr, false));
    EXPECT_EQ(node->GetReference(), nullptr);
    node->SetRotationOrder(3);
    EXPECT_EQ(node->GetRotationOrder(), 3);
    node->SetRotationOrder(0);
    EXPECT_EQ(node->GetRotationOrder(), 0);
    node->Lock();
    node->Lock();
    EXPECT_EQ(node->GetLockCount(), 2);
    node->Unlock();
    node->Unlock();
    EXPECT_FALSE(node->IsLocked());
    node->Unlock();
    EXPECT_EQ(node->GetLockCount(), -1);
    node->Lock();

    NFCurveNode* warp = NFCurveNode::Create("Warp", FindDataType("TimeWarp"), NFCurveNode::LayerAdditive, 0);
    warp->FCurveSet(NFCurve::Create(), true);
    ASSERT_TRUE(node->SetTimeWarpNode(warp));
    EXPECT_EQ(node->GetTimeWarpNode(), warp);
    EXPECT_EQ(warp->GetReferenceCount(), 1);
    // The node releases its warp when cleared (ASan reports a leak otherwise).
    node->Clear();
    EXPECT_EQ(node->GetTimeWarpNode(), nullptr);

    // A locked, ordered node's copy settings and copy carry both.
    NodePtr ordered(NFCurveNode::CreateForDataType(FindDataType("Lcl Rotation"), "R"));
    ordered->SetRotationOrder(2);
    ordered->Lock();
    const NFCurveNodeCopySettings settings = ordered->GetCopySettings();
    EXPECT_EQ(settings.rotationOrder, 2);
    EXPECT_EQ(settings.lockCount, 1);
    NodePtr copy(NFCurveNode::CreateCopy(settings));
    EXPECT_EQ(copy->GetRotationOrder(), 2);
    EXPECT_EQ(copy->GetLockCount(), 1);
    ordered->AddLayer(1);
    ASSERT_NE(ordered->GetNextLayer(), nullptr);
    EXPECT_EQ(ordered->GetNextLayer()->GetRotationOrder(), 2);
}

// The evaluation cache: a cached evaluation keeps the values and time, a cleared cache answers none, and the
// state travels with CopySettings, layer copies and range copies.
TEST(NFCurveNodeExtrasTest, CachedValuesAreKeptAndCopied) {
    NodePtr t = MakeChannelNode("T", "Lcl Translation", {1, 2, 3});
    NodePtr uncached = MakeChannelNode("T", "Lcl Translation", {1, 2, 3});
    Evaluate(*uncached, Seconds(1), false);
    EXPECT_EQ(uncached->GetTotalCandidateMethod(), NFCurveNode::CandidateNone);
    EXPECT_EQ(uncached->GetCandidateTime(), NTime::Infinite);

    const std::vector<double> values = Evaluate(*t, Seconds(1));
    EXPECT_EQ(t->GetTotalCandidateMethod(), NFCurveNode::CandidateValid);
    EXPECT_EQ(t->GetCandidateTime(), Seconds(1));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t->GetCandidateValues()[i], values[static_cast<std::size_t>(i)]);
    }
    // The cache answers the same values again.
    EXPECT_EQ(Evaluate(*t, Seconds(1)), values);

    NodePtr target = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    target->CopySettings(t.get(), false);
    EXPECT_EQ(target->GetCandidateTime(), Seconds(1));
    EXPECT_EQ(target->GetCandidateValues()[2], 3.0);
    NodePtr range(t->CloneRange(Seconds(0), Seconds(2)));
    EXPECT_EQ(range->GetCandidateTime(), Seconds(1));
    EXPECT_EQ(range->GetCandidateValues()[1], 2.0);
    NodePtr layer(NFCurveNode::CreateLayerCopy(t.get()));
    EXPECT_EQ(layer->GetSource(), t.get());
    EXPECT_EQ(layer->GetCandidateValues()[0], 1.0);

    // Copying an uncached node onto a cached one clears its values.
    target->CopySettings(uncached.get(), false);
    EXPECT_EQ(target->GetCandidateTime(), NTime::Infinite);
    EXPECT_EQ(target->GetCandidateValues()[2], 0.0);

    t->ClearCandidate(0, true);
    EXPECT_EQ(t->GetCandidateTime(), NTime::Infinite);
    EXPECT_EQ(t->GetTotalCandidateMethod(), NFCurveNode::CandidateNone);

    // A state captured from a node that never cached restores onto one that did.
    NFCurveNodeCandidateState state;
    ASSERT_TRUE(uncached->CaptureCandidateState(state));
    Evaluate(*target, Seconds(2));
    target->RestoreCandidateState(state);
    EXPECT_EQ(target->GetCandidateTime(), NTime::Infinite);
    EXPECT_EQ(target->GetCandidateValues()[0], 0.0);
}

// Children inserted at the front, the middle and the end, past every growth of the list, then removed from
// the middle and the ends: the order is always the one a plain list would have.
TEST(NFCurveNodeExtrasTest, ChildrenKeepTheirOrderThroughGrowthAndRemoval) {
    NodePtr parent(NFCurveNode::Create("Parent", nullptr, NFCurveNode::LayerAdditive, 0));
    std::vector<NFCurveNode*> expected;
    auto check = [&] {
        ASSERT_EQ(parent->GetChildCount(), static_cast<int>(expected.size()));
        for (int i = 0; i < parent->GetChildCount(); ++i) {
            EXPECT_EQ(parent->GetChild(i), expected[static_cast<std::size_t>(i)]) << i;
            EXPECT_EQ(parent->IndexOf(expected[static_cast<std::size_t>(i)]), i);
        }
    };
    for (int i = 0; i < 40; ++i) {
        // Names sort so that each lands at the front, the end or the middle in turn.
        std::string name = i % 3 == 0 ? "a" + std::to_string(100 - i) : i % 3 == 1 ? "z" + std::to_string(100 + i)
                                                                                    : "m" + std::to_string(100 + i);
        NFCurveNode* child = NFCurveNode::Create(name.c_str(), nullptr, NFCurveNode::LayerAdditive, 0);
        int index = parent->InsertChildSorted(child);
        ASSERT_GE(index, 0);
        child->SetParent(parent.get());
        expected.insert(expected.begin() + index, child);
        check();
    }
    for (int index : {20, 0, 37, 5, 5, 30}) {
        parent->RemoveAndDestroyChildAt(index);
        expected.erase(expected.begin() + index);
        check();
    }
    parent->RemoveChildAt(-1);
    parent->RemoveChildAt(static_cast<int>(expected.size()));
    check();
    NFCurveNode* last = expected.back();
    parent->RemoveChildAt(static_cast<int>(expected.size()) - 1);
    expected.pop_back();
    check();
    NFCurveNode::Destroy(last);
    parent->Clear();
    EXPECT_EQ(parent->GetChildCount(), 0);
    // Children again after a clear.
    parent->AddChild(NFCurveNode::Create("again", nullptr, NFCurveNode::LayerAdditive, 0));
    EXPECT_STREQ(parent->GetChild(0)->GetName(), "again");
}

// Records with the same text read one shared text, which stays while any record holds it: a node made,
// renamed and destroyed in any order leaves every other name as it was; two threads naming nodes at once
// each read their own names.
TEST(NFCurveNodeExtrasTest, SharedNameTextsOutliveEachRecord) {
    std::vector<NodePtr> nodes;
    for (int i = 0; i < 4; ++i) {
        nodes.emplace_back(NFCurveNode::Create("Focal Length", nullptr, NFCurveNode::LayerAdditive, 0));
    }
    const NString* shared = &nodes[0]->GetNameRecord()->GetName();
    for (const NodePtr& node : nodes) {
        EXPECT_EQ(&node->GetNameRecord()->GetName(), shared);
        EXPECT_STREQ(node->GetName(), "Focal Length");
        EXPECT_STREQ(node->GetUserName(), "Focal Length");
    }
    // The first holder goes, another is renamed away and back: the rest still read the text.
    nodes[0].reset();
    nodes[1]->GetNameRecord()->SetNames(NString("Zoom"));
    EXPECT_STREQ(nodes[1]->GetName(), "Zoom");
    EXPECT_STREQ(nodes[2]->GetName(), "Focal Length");
    nodes[2].reset();
    nodes[3]->SetUserName("Shown");
    EXPECT_STREQ(nodes[3]->GetName(), "Focal Length");
    EXPECT_STREQ(nodes[3]->GetUserName(), "Shown");
    nodes[1]->GetNameRecord()->SetNames(NString("Focal Length"));
    nodes[3].reset();
    EXPECT_STREQ(nodes[1]->GetName(), "Focal Length");
    EXPECT_STREQ(nodes[1]->GetUserName(), "Focal Length");
    nodes[1].reset();
    // Made again after every holder went.
    NodePtr again(NFCurveNode::Create("Focal Length", nullptr, NFCurveNode::LayerAdditive, 0));
    EXPECT_STREQ(again->GetName(), "Focal Length");

    // A null name is the invalid text; texts differing only in case or length are their own.
    NodePtr nameless(NFCurveNode::CreateByTypeName(nullptr, nullptr, nullptr, NFCurveNode::LayerAdditive, 0));
    EXPECT_FALSE(nameless->GetNameRecord()->GetName().IsValid());
    EXPECT_STREQ(nameless->GetName(), "");
    NodePtr lower(NFCurveNode::Create("focal length", nullptr, NFCurveNode::LayerAdditive, 0));
    NodePtr longer(NFCurveNode::Create("Focal Length ", nullptr, NFCurveNode::LayerAdditive, 0));
    EXPECT_NE(&lower->GetNameRecord()->GetName(), &again->GetNameRecord()->GetName());
    EXPECT_NE(&longer->GetNameRecord()->GetName(), &again->GetNameRecord()->GetName());
    EXPECT_STREQ(lower->GetName(), "focal length");
    EXPECT_STREQ(longer->GetName(), "Focal Length ");

    auto work = [](int seed, bool* ok) {
        for (int round = 0; round < 200; ++round) {
            std::vector<NodePtr> made;
            for (int i = 0; i < 20; ++i) {
                const std::string name = "Channel " + std::to_string((round + i + seed) % 7);
                made.emplace_back(NFCurveNode::Create(name.c_str(), nullptr, NFCurveNode::LayerAdditive, 0));
                if (made.back()->GetName() != name) {
                    *ok = false;
                }
            }
        }
    };
    bool firstOk = true;
    bool secondOk = true;
    std::thread first(work, 0, &firstOk);
    std::thread second(work, 3, &secondOk);
    first.join();
    second.join();
    EXPECT_TRUE(firstOk);
    EXPECT_TRUE(secondOk);
}

// Node callbacks past the first (held apart from it): delivered last registered first, removed one by one,
// and the record goes with the last removal.
TEST(NFCurveNodeExtrasTest, CallbacksPastTheFirstAreDeliveredAndRemoved) {
    NodePtr node(NFCurveNode::Create("Watched", nullptr, NFCurveNode::LayerAdditive, 0));
    struct Caller {
        std::vector<int>* calls;
        int id;
    };
    std::vector<int> calls;
    Caller callers[3] = {{&calls, 1}, {&calls, 2}, {&calls, 3}};
    NFCurveNodeCallback record = [](NFCurveNode*, NFCurveNodeEvent*, void* data) {
        auto* caller = static_cast<Caller*>(data);
        caller->calls->push_back(caller->id);
    };
    for (Caller& caller : callers) {
        ASSERT_TRUE(node->AddCallback(record, &caller));
    }
    EXPECT_EQ(node->GetCallbackCount(), 3);
    node->SendValueEvent(7);
    EXPECT_EQ(calls, (std::vector<int>{3, 2, 1}));
    node->SetEventDelivery(false);
    node->FireEvent(NFCurveNodeEvent::LayersChanged);
    calls.clear();
    node->SetEventDelivery(true);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
    node->RemoveCallback(record, &callers[0]);
    calls.clear();
    node->SendValueEvent(8);
    EXPECT_EQ(calls, (std::vector<int>{3, 2}));
    node->RemoveCallback(record, &callers[2]);
    node->RemoveCallback(record, &callers[1]);
    EXPECT_EQ(node->GetCallbackCount(), 0);
    EXPECT_TRUE(node->HasEventRecord());
    node->RemoveCallback(record, &callers[1]);
    EXPECT_FALSE(node->HasEventRecord());
    calls.clear();
    node->SendValueEvent(9);
    EXPECT_TRUE(calls.empty());
}
