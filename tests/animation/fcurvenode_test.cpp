// Tests of the curve-node tree: factories and names, children and their ownership, path lookup, curves,
// default values, flags and lock, change events and their delivery order, cloning, copying and clearing the
// candidate state.
#include "fcurvenodetesting.h"
#include "objectmodel/property.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace zyn;

using namespace nodetesting;

namespace {

// Copies the names into owned strings in list order, so comparing the result with an expected
// vector checks the number of children, their order and the exact case of each name in one step.
std::vector<std::string> ChildNames(const NFCurveNode& node) {
    std::vector<std::string> names;
    for (int i = 0; i < node.GetChildCount(); ++i) {
        names.emplace_back(node.GetChild(i)->GetName());
    }
    return names;
}

} // namespace

TEST(NFCurveNodeTreeTest, ConstructionDefaults) {
    NodePtr node(
        NFCurveNode::Create("T", FindDataType("Lcl Translation"), NFCurveNode::LayerAdditiveTranslation, 0));
    // 0x60 is FlagOption20 (0x20) together with FlagLayersEnabled (0x40), which is why
    // AreLayersEnabled is true on a node nobody has configured.
    EXPECT_EQ(node->GetFlags(), 0x60u);
    EXPECT_TRUE(node->AreLayersEnabled());
    // A node created on its own is its own base layer. Only a node made as a layer of another, as
    // CloneEx does below, answers with a different one.
    EXPECT_EQ(node->GetBaseLayer(), node.get());
    // Infinite time with both methods at 1 is the state before evaluation. ClearCandidate has to
    // bring a node back to the same time and method.
    EXPECT_EQ(node->GetCandidateTime(), NTime::Infinite);
    EXPECT_EQ(node->GetTotalCandidateMethod(), 1);
    EXPECT_EQ(node->GetSpecificCandidateMethod(), 1);
    EXPECT_EQ(node->GetRotationOrder(), 0);
    EXPECT_FALSE(node->GetQuaternionInterpolation());
    EXPECT_STREQ(node->GetDataTypeName(), "Lcl Translation");
    EXPECT_EQ(node->GetNameRecord()->referenceCount, 1);
}

// Both nodes here are named "Warp" and differ only in data type, so it is the type that empties
// the user name, not the name passed in.
TEST(NFCurveNodeTreeTest, TimeWarpNodesHaveAnEmptyUserName) {
    NodePtr warp(NFCurveNode::Create("Warp", FindDataType("TimeWarp"), NFCurveNode::LayerAdditive, 0));
    EXPECT_FALSE(warp->GetUserName().IsValid());
    // An invalid user name still converts to a real empty string. EXPECT_STREQ tells a null
    // pointer from "", so this fails if the conversion ever returns null.
    EXPECT_STREQ(warp->GetUserName(), "");
    EXPECT_TRUE(warp->GetUserName() == "");
    NodePtr other(NFCurveNode::Create("Warp", FindDataType("Number"), NFCurveNode::LayerAdditive, 0));
    EXPECT_STREQ(other->GetUserName(), "Warp");
    // The type name is looked up without regard to case: "lcl rotation" must yield the same type
    // object that "Lcl Rotation" does. The separate user name "Shown" is kept beside the name "N".
    NodePtr byName(
        NFCurveNode::CreateByTypeName("N", "Shown", "lcl rotation", NFCurveNode::LayerRotation, 0));
    EXPECT_EQ(byName->GetDataType(), FindDataType("Lcl Rotation"));
    EXPECT_STREQ(byName->GetUserName(), "Shown");
}

TEST(NFCurveNodeTreeTest, CreateForDataTypeNamesComponentsAndPicksTheLayerType) {
    struct Case {
        const char* type;
        int layerType;
        std::vector<std::string> children;
    };
    // The numbers are NFCurveNode layer types: 1 additive translation, 2 rotation, 3
    // multiplicative. A plain "Number" also gets 1 rather than 0, and has no children because its
    // single value sits on the node itself. The fourth colour component is named with one space,
    // not an empty string.
    const Case cases[] = {
        {"Lcl Rotation", 2, {"X", "Y", "Z"}},
        {"Lcl Scaling", 3, {"X", "Y", "Z"}},
        {"Scaling", 3, {"X", "Y", "Z"}},
        {"Lcl Translation", 1, {"X", "Y", "Z"}},
        {"Number", 1, {}},
        {"ColorAndAlpha", 1, {"X", "Y", "Z", " "}},
    };
    for (const Case& c : cases) {
        NodePtr node(NFCurveNode::CreateForDataType(FindDataType(c.type), "N"));
        ASSERT_TRUE(node) << c.type;
        EXPECT_EQ(node->GetLayerType(), c.layerType) << c.type;
        EXPECT_EQ(ChildNames(*node), c.children) << c.type;
        for (int i = 0; i < node->GetChildCount(); ++i) {
            // The components carry no data type and the plain additive layer type 0. Only the node
            // above them says what the group means, so a search by data type stops there and never
            // lands on an axis.
            EXPECT_EQ(node->GetChild(i)->GetDataType(), nullptr);
            EXPECT_EQ(node->GetChild(i)->GetLayerType(), 0);
            EXPECT_EQ(node->GetChild(i)->GetParent(), node.get());
        }
    }
    // For this type the children are compared with the type's own component count instead of a
    // list of names, so the test follows the type's definition.
    NodePtr matrix(NFCurveNode::CreateForDataType(FindDataType("Matrix Rotation"), "M"));
    EXPECT_EQ(matrix->GetLayerType(), 2);
    EXPECT_EQ(matrix->GetChildCount(), FindDataType("Matrix Rotation")->GetComponentCount());
}

TEST(NFCurveNodeTreeTest, FindWalksDepthFirstByNameOrTransformType) {
    NodePtr root = MakeDefaultsTree();
    NFCurveNode* transform = root->GetChild(0);
    NFCurveNode* t = transform->GetChild(0);
    // "T" is a grandchild of the root, so a single name is searched for through the whole subtree.
    // Names match without regard to case, which is why "t" gives the same node.
    EXPECT_EQ(root->Find("T"), t);
    EXPECT_EQ(root->Find("t"), t);
    EXPECT_EQ(root->Find("Transform/T/X"), t->GetChild(0));
    EXPECT_EQ(root->Find("Transform/R/Z"), transform->GetChild(1)->GetChild(2));
    // A path fails as a whole when one part is missing: "Transform" exists but has no "Q", so the
    // answer is null and not the last node reached.
    EXPECT_EQ(root->Find("Transform/Q"), nullptr);
    EXPECT_EQ(root->Find("Nothing/X"), nullptr);
    // Depth first: the first "X" is the translation's.
    EXPECT_EQ(root->Find("X"), t->GetChild(0));

    // The child is called "Position", so no name can match "T" here. It is found only because the
    // single letter T also stands for the Lcl Translation type.
    NodePtr byType(NFCurveNode::Create("Root", nullptr, NFCurveNode::LayerAdditive, 0));
    NFCurveNode* moved = NFCurveNode::Create("Position", FindDataType("Lcl Translation"),
                                             NFCurveNode::LayerAdditiveTranslation, 0);
    byType->AddChild(moved);
    EXPECT_EQ(byType->Find("T"), moved);
    // Only the exact upper-case letter matches by data type.
    EXPECT_EQ(byType->Find("t"), nullptr);
    EXPECT_EQ(byType->FindByDataType(FindDataType("Lcl Translation")), moved);
    // FindChildByDataType looks at direct children only. The translation node is two levels below
    // the root, so the root answers null while its direct parent finds it; FindByDataType is the
    // one that searches.
    EXPECT_EQ(root->FindChildByDataType(FindDataType("Lcl Translation")), nullptr);
    EXPECT_EQ(transform->FindChildByDataType(FindDataType("Lcl Translation")), t);
}

TEST(NFCurveNodeTreeTest, GetTRSCurvesNeedsAllNine) {
    NodePtr root = MakeDefaultsTree();
    NFCurve* t[3] = {};
    NFCurve* r[3] = {};
    NFCurve* s[3] = {};
    ASSERT_TRUE(root->GetTRSCurves(t, r, s));
    EXPECT_EQ(t[1], root->Find("Transform/T/Y")->FCurveGet());
    EXPECT_EQ(s[2], root->Find("Transform/S/Z")->FCurveGet());
    // One missing curve out of nine is enough for failure. R/Y is taken from the middle of the
    // set, so checking only the first or last curve would not pass.
    root->Find("Transform/R/Y")->FCurveSet(nullptr, true);
    EXPECT_FALSE(root->GetTRSCurves(t, r, s));
}

TEST(NFCurveNodeTreeTest, ChildrenInsertRemoveAndOwnership) {
    NodePtr node(NFCurveNode::Create("P", nullptr, NFCurveNode::LayerAdditive, 0));
    node->AddChild(NFCurveNode::Create("a", nullptr, NFCurveNode::LayerAdditive, 0));
    node->AddChild(NFCurveNode::Create("C", nullptr, NFCurveNode::LayerAdditive, 0));
    NFCurveNode* b = NFCurveNode::Create("b", nullptr, NFCurveNode::LayerAdditive, 0);
    // The order ignores case: "b" goes between "a" and "C" and gets index 1. In plain byte order
    // capitals come before small letters, and "C" would sort ahead of both.
    EXPECT_EQ(node->InsertChildSorted(b), 1);
    EXPECT_EQ(ChildNames(*node), (std::vector<std::string>{"a", "b", "C"}));
    // InsertChildSorted places the node in the list but leaves its parent pointer null, unlike
    // AddChild. Code that climbs through GetParent will not get from b to node.
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_EQ(node->IndexOfName("c"), 2);
    EXPECT_EQ(node->IndexOfName("d"), -1);
    EXPECT_EQ(node->IndexOf(b), 1);
    EXPECT_TRUE(node->Contains(b, false));

    NFCurveNode* first = node->GetChild(0);
    // RemoveChildAt only detaches: the child's parent becomes null and the caller owns it again,
    // hence the explicit Destroy below.
    node->RemoveChildAt(0);
    EXPECT_EQ(first->GetParent(), nullptr);
    EXPECT_EQ(node->GetChildCount(), 2);
    NFCurveNode::Destroy(first);
    // Index 7 is past the two remaining children and must be ignored. GetChild likewise answers
    // null on both sides of the range, for 2 and for -1.
    node->RemoveAndDestroyChildAt(7);
    EXPECT_EQ(node->GetChildCount(), 2);
    EXPECT_EQ(node->GetChild(2), nullptr);
    EXPECT_EQ(node->GetChild(-1), nullptr);

    // A node that is not a child is destroyed all the same (the leak checker sees it otherwise).
    node->RemoveAndDestroyChild(NFCurveNode::Create("stranger", nullptr, NFCurveNode::LayerAdditive, 0));
    EXPECT_EQ(node->GetChildCount(), 2);

    // A destroyed child leaves its parent's list.
    NFCurveNode* grandChild = NFCurveNode::Create("g", nullptr, NFCurveNode::LayerAdditive, 0);
    // Child 0 is now b, since "a" was removed above. AddChild gives the grandchild a parent
    // pointer, and Destroy uses that link to take it out of the list instead of leaving a dangling
    // entry.
    node->GetChild(0)->AddChild(grandChild);
    EXPECT_TRUE(node->Contains(grandChild, true));
    NFCurveNode::Destroy(grandChild);
    EXPECT_EQ(node->GetChild(0)->GetChildCount(), 0);
}

TEST(NFCurveNodeTreeTest, ReferencedChildrenAreNotOwned) {
    NodePtr owner(NFCurveNode::Create("Owner", nullptr, NFCurveNode::LayerAdditive, 0));
    NodePtr view(NFCurveNode::Create("View", nullptr, NFCurveNode::LayerAdditive, 0));
    // This must be set before the child is added. AddChild then leaves the child's parent pointer
    // with its real owner, as the check below shows.
    view->SetChildrenReferences(true);
    NFCurveNode* child = NFCurveNode::Create("c", nullptr, NFCurveNode::LayerAdditive, 0);
    owner->AddChild(child);
    view->AddChild(child);
    EXPECT_EQ(child->GetParent(), owner.get());
    // The view goes first while the owner still holds the child. If the view destroyed what it
    // lists, the owner would later destroy the same node a second time.
    view.reset();
    EXPECT_EQ(owner->GetChild(0), child);
}

TEST(NFCurveNodeTreeTest, FindOrCreateAddsAChildWithACurve) {
    NodePtr node(NFCurveNode::Create("P", nullptr, NFCurveNode::LayerAdditive, 0));
    NFCurveNode* x = node->FindOrCreate("X", false);
    EXPECT_EQ(x->FCurveGet(), nullptr);
    EXPECT_STREQ(x->GetUserName(), "X");
    // The lookup ignores case, so "x" returns the existing node. The second argument also works on
    // a node that is already there: it gives this one the curve it lacked, without adding another
    // child.
    EXPECT_EQ(node->FindOrCreate("x", true), x);
    EXPECT_NE(x->FCurveGet(), nullptr);
    EXPECT_EQ(node->GetChildCount(), 1);
}

TEST(NFCurveNodeTreeTest, BoundPropertyAndSharedRecord) {
    NodePtr node(NFCurveNode::Create("T", nullptr, NFCurveNode::LayerAdditive, 0));
    // A layer copy shares the name record instead of duplicating it, so the reference count goes
    // from 1 to 2 and a user name set through either node shows in both. Destroying the copy gives
    // back only its own reference.
    NodePtr copy(NFCurveNode::CreateLayerCopy(node.get()));
    EXPECT_EQ(copy->GetNameRecord(), node->GetNameRecord());
    EXPECT_EQ(node->GetNameRecord()->referenceCount, 2);
    copy->SetUserName("Shared");
    EXPECT_STREQ(node->GetUserName(), "Shared");
    copy.reset();
    EXPECT_EQ(node->GetNameRecord()->referenceCount, 1);
}

TEST(NFCurveNodeTreeTest, CurveReplacementFiresOnlyForANewCurve) {
    NodeEventLog log;
    TaggedListener listener{&log, 1};
    NodePtr node(NFCurveNode::Create("X", nullptr, NFCurveNode::LayerAdditive, 0));
    node->AddCallback(&TaggedListener::Record, &listener);
    NFCurve* first = NFCurve::Create();
    EXPECT_EQ(node->FCurveSet(first, true), nullptr);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].event.kinds, NFCurveNodeEvent::CurveReplaced);
    // Setting the curve already in place is a no-op: no event, and the curve must not be destroyed
    // even though true is passed, because it is still the node's curve and is handed back by the
    // next call.
    EXPECT_EQ(node->FCurveSet(first, true), nullptr);
    EXPECT_EQ(log.entries.size(), 1u);
    NFCurve* second = NFCurve::Create();
    // With false the replaced curve is returned and the caller must destroy it.
    EXPECT_EQ(node->FCurveSet(second, false), first);
    NFCurve::Destroy(first);
    // FCurveReplace returns null although a curve was in place, so the caller is left with nothing
    // to destroy. The three events are the first set, the second set and this call; the repeated
    // set added none.
    EXPECT_EQ(node->FCurveReplace(NFCurve::Create()), nullptr);
    EXPECT_EQ(log.entries.size(), 3u);
}

TEST(NFCurveNodeTreeTest, ExtrapolationSettersRespectTheLock) {
    NodePtr node = MakeLeaf("X", {});
    EXPECT_TRUE(node->SetPostExtrapolationMode(NFCurve::ExtrapolationRepetition, true));
    node->Lock();
    EXPECT_TRUE(node->IsLocked());
    // The last argument says whether the lock counts. With true a locked node refuses and the
    // curve keeps its old mode; with false the change below goes through although the node is
    // still locked.
    EXPECT_FALSE(node->SetPreExtrapolationMode(NFCurve::ExtrapolationKeepSlope, true));
    EXPECT_EQ(node->FCurveGet()->GetPreExtrapolation(), NFCurve::ExtrapolationConstant);
    EXPECT_TRUE(node->SetPreExtrapolationCount(3, false));
    EXPECT_EQ(node->FCurveGet()->GetPreExtrapolationCount(), 3);
    node->Unlock();
    EXPECT_TRUE(node->SetPostExtrapolationCount(2, true));
    NodePtr inner(NFCurveNode::Create("T", nullptr, NFCurveNode::LayerAdditive, 0));
    // This node has no curve, so there is nothing to set and the call fails even with the lock
    // check off. A false result therefore does not prove that a node is locked.
    EXPECT_FALSE(inner->SetPreExtrapolationMode(NFCurve::ExtrapolationConstant, false));
}

TEST(NFCurveNodeTreeTest, LockCoversSubtreeAndLayers) {
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    node->AddLayer(1);
    node->Lock();
    // Lock raises a count on the children, on the next layer and on that layer's own children.
    // Unlock has to take the same walk, otherwise a node deep in a layer would stay locked.
    EXPECT_EQ(node->GetChild(2)->GetLockCount(), 1);
    EXPECT_EQ(node->GetNextLayer()->GetLockCount(), 1);
    EXPECT_EQ(node->GetNextLayer()->GetChild(1)->GetLockCount(), 1);
    node->Unlock();
    EXPECT_FALSE(node->GetNextLayer()->GetChild(1)->IsLocked());
}

TEST(NFCurveNodeTreeTest, DefaultValuesInTreeOrder) {
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {1, 2, 3});
    // A curve on the node itself comes before those of its children. The array thus maps 9.0 to
    // the node and 1.5, 2.5 and 3.5 to X, Y and Z, which makes four values instead of three.
    node->FCurveSet(NFCurve::Create(), true);
    double in[4] = {9.0, 1.5, 2.5, 3.5};
    EXPECT_EQ(node->SetDefaultValues(in), 4);
    double out[4] = {};
    EXPECT_EQ(node->GetDefaultValues(out), 4);
    // The values chosen are exact in single precision, so they can be compared for equality after
    // passing through the curves' floats.
    EXPECT_EQ(out[0], 9.0);
    EXPECT_EQ(out[3], 3.5);
    EXPECT_EQ(node->GetCurveCount(), 4);
}

TEST(NFCurveNodeTreeTest, ChangeSumsCountCurvesAndLayers) {
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    node->AddLayer(1);
    int full = node->GetTotalChangeCount();
    int low = node->GetTotalChangeCount16();
    node->GetChild(0)->FCurveGet()->SetSelected(true);
    // Selection counts in the high half only.
    EXPECT_EQ(node->GetTotalChangeCount(), full + 0x10000);
    // The 16-bit sum leaves selection out, so a caller that watches it is not woken by a mere
    // selection change.
    EXPECT_EQ(node->GetTotalChangeCount16(), low);
    NFCurve* layerCurve = node->GetNextLayer()->GetChild(2)->FCurveGet();
    int before = layerCurve->GetChangeCount();
    layerCurve->SetValue(4.0f);
    // This guards the next check: had the curve's count not moved, the sum would match trivially.
    EXPECT_GT(layerCurve->GetChangeCount(), before);
    // A change in a layer's curve shows in the 16-bit sum by exactly the curve's own difference.
    // The full sum stays at full + 0x10000, so it does not see that layer's curve.
    EXPECT_EQ(node->GetTotalChangeCount16(), low + layerCurve->GetChangeCount() - before);
    EXPECT_EQ(node->GetTotalChangeCount(), full + 0x10000);
}

TEST(NFCurveNodeTreeTest, SelectionOfCurvesByChildAndLayers) {
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    node->AddLayer(1);
    // The arguments are the new state, the child index and whether to follow the layers. Child 1
    // is selected in both layers and its neighbours are left alone.
    node->SetCurvesSelected(true, 1, true);
    EXPECT_FALSE(node->GetChild(0)->FCurveGet()->GetSelected());
    EXPECT_TRUE(node->GetChild(1)->FCurveGet()->GetSelected());
    EXPECT_TRUE(node->GetNextLayer()->GetChild(1)->FCurveGet()->GetSelected());
    EXPECT_FALSE(node->GetNextLayer()->GetChild(2)->FCurveGet()->GetSelected());
    // Index -1 stands for every child. With the last argument false the layer is not visited, so
    // its child 2, untouched by the first call too, stays unselected.
    node->SetCurvesSelected(true, -1, false);
    EXPECT_TRUE(node->GetChild(2)->FCurveGet()->GetSelected());
    EXPECT_FALSE(node->GetNextLayer()->GetChild(2)->FCurveGet()->GetSelected());
}

TEST(NFCurveNodeTreeTest, Option2RecursesAndFires) {
    NodeEventLog log;
    TaggedListener listener{&log, 1};
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    node->AddLayer(1);
    node->AddCallback(&TaggedListener::Record, &listener);
    // The second argument reaches the children and the third the layers, but the two do not
    // combine: the next layer gets the flag while its own children do not. The listener on the
    // base node hears of the whole change once.
    node->SetOption2(true, true, true);
    EXPECT_TRUE(node->IsOption2());
    EXPECT_TRUE(node->GetChild(2)->IsOption2());
    EXPECT_TRUE(node->GetNextLayer()->IsOption2());
    EXPECT_FALSE(node->GetNextLayer()->GetChild(0)->IsOption2());
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].event.kinds, NFCurveNodeEvent::Option2Changed);
    EXPECT_FALSE(node->GetChild(0)->IsOption2AndCurveSelected());
    node->GetChild(0)->FCurveGet()->SetSelected(true);
    EXPECT_TRUE(node->GetChild(0)->IsOption2AndCurveSelected());
    // Switching layers off reaches the children but not the next layer, which keeps its own flag.
    node->SetLayersEnabled(false);
    EXPECT_FALSE(node->GetChild(1)->AreLayersEnabled());
    EXPECT_TRUE(node->GetNextLayer()->AreLayersEnabled());
}

// ---- Events ----

TEST(NFCurveNodeEventTest, FireEventCallsLastRegisteredFirst) {
    NodeEventLog log;
    TaggedListener a{&log, 1};
    TaggedListener b{&log, 2};
    TaggedListener c{&log, 3};
    NodePtr node(NFCurveNode::Create("N", nullptr, NFCurveNode::LayerAdditive, 0));
    // Without a callback there is no event record, and the change counter lives with that record.
    // Events fired now are not counted, so the counter reads 1 after the later event, not 2.
    node->FireEvent(NFCurveNodeEvent::CurveReplaced);
    EXPECT_EQ(node->GetChangeCounter(), 0);
    node->AddCallback(&TaggedListener::Record, &a);
    node->AddCallback(&TaggedListener::Record, &b);
    node->AddCallback(&TaggedListener::Record, &c);
    node->FireEvent(NFCurveNodeEvent::TimeWarpChanged);
    ASSERT_EQ(log.entries.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(log.entries[i].tag, 3 - i);
        EXPECT_EQ(log.entries[i].node, node.get());
        EXPECT_EQ(log.entries[i].event.kinds, NFCurveNodeEvent::TimeWarpChanged);
        // The count is the number of events merged into the record, not of listeners: one event
        // gives 1 for all three.
        EXPECT_EQ(log.entries[i].event.pendingCount, 1);
        EXPECT_EQ(log.entries[i].event.value, 0);
    }
    EXPECT_EQ(node->GetChangeCounter(), 1);
    // Delivery empties the pending record but leaves the change counter alone, so the counter can
    // be polled independently of the callbacks.
    EXPECT_EQ(node->GetPendingEvent()->kinds, 0);
    EXPECT_EQ(node->GetPendingEvent()->pendingCount, 0);
}

TEST(NFCurveNodeEventTest, DelayedDeliveryAccumulatesAndCallsFirstRegisteredFirst) {
    NodeEventLog log;
    TaggedListener a{&log, 1};
    TaggedListener b{&log, 2};
    NodePtr node(NFCurveNode::Create("N", nullptr, NFCurveNode::LayerAdditive, 0));
    // The delivery switch is also kept in the event record, so turning it off before a callback
    // exists has no effect. The call has to be repeated after the callbacks are added.
    node->SetEventDelivery(false);
    EXPECT_TRUE(node->IsEventDeliveryEnabled());
    node->AddCallback(&TaggedListener::Record, &a);
    node->AddCallback(&TaggedListener::Record, &b);
    node->SetEventDelivery(false);
    EXPECT_FALSE(node->IsEventDeliveryEnabled());
    node->FireEvent(NFCurveNodeEvent::CurveReplaced);
    node->FireEvent(NFCurveNodeEvent::LayersChanged);
    node->FireEvent(NFCurveNodeEvent::CurveReplaced);
    EXPECT_TRUE(log.entries.empty());
    // Kinds are merged as bits while the count takes each event: 4 | 16 | 4 is 20, from three
    // events. A kind that fired twice cannot be told from one that fired once.
    EXPECT_EQ(node->GetPendingEvent()->kinds, 20);
    EXPECT_EQ(node->GetPendingEvent()->pendingCount, 3);
    EXPECT_EQ(node->GetChangeCounter(), 3);
    // Turning delivery on hands the merged record once to each listener in order of registration,
    // the reverse of the order an immediate FireEvent uses.
    node->SetEventDelivery(true);
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[0].tag, 1);
    EXPECT_EQ(log.entries[1].tag, 2);
    EXPECT_EQ(log.entries[0].event.kinds, 20);
    EXPECT_EQ(log.entries[0].event.pendingCount, 3);
    EXPECT_EQ(node->GetPendingEvent()->pendingCount, 0);
    // Nothing pending: enabling again after disabling calls nobody.
    node->SetEventDelivery(false);
    node->SetEventDelivery(true);
    EXPECT_EQ(log.entries.size(), 2u);
}

TEST(NFCurveNodeEventTest, ValueEventsUseTheirOwnRecord) {
    NodeEventLog log;
    TaggedListener a{&log, 1};
    TaggedListener b{&log, 2};
    NodePtr node(NFCurveNode::Create("N", nullptr, NFCurveNode::LayerAdditive, 0));
    // With no listener yet this leaves no trace.
    node->SendValueEvent(5);
    node->AddCallback(&TaggedListener::Record, &a);
    node->AddCallback(&TaggedListener::Record, &b);
    node->SetEventDelivery(false);
    node->FireEvent(NFCurveNodeEvent::TimeWarpChanged);
    // Value events ignore the delivery switch and go out at once, last registered first. They use
    // a separate record, so the held time-warp event keeps kind 8 and value 0, and the change
    // counter stays at the 1 that FireEvent gave it.
    node->SendValueEvent(77);
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[0].tag, 2);
    EXPECT_EQ(log.entries[1].tag, 1);
    EXPECT_EQ(log.entries[0].event.kinds, NFCurveNodeEvent::ValueSent);
    EXPECT_EQ(log.entries[0].event.pendingCount, 1);
    EXPECT_EQ(log.entries[0].event.value, 77);
    EXPECT_EQ(node->GetPendingEvent()->kinds, 8);
    EXPECT_EQ(node->GetPendingEvent()->value, 0);
    EXPECT_EQ(node->GetChangeCounter(), 1);
    EXPECT_FALSE(node->IsEventDeliveryEnabled());
}

TEST(NFCurveNodeEventTest, DestructionFiresDestroyingFirstThenReleasesWhatItHolds) {
    NodeEventLog log;
    TaggedListener a{&log, 1};
    TaggedListener b{&log, 2};
    TaggedListener w{&log, 3};
    // The node is released from its smart pointer because the test destroys it by hand; a second
    // destruction at scope end would be an error.
    NFCurveNode* node = MakeChannelNode("T", "Lcl Translation", {0, 0, 0}).release();
    node->AddLayer(1);
    // The node holds the only reference to the time warp, so releasing it destroys the warp.
    NFCurveNode* warp = MakeLeaf("W", {}).release();
    ASSERT_TRUE(node->SetTimeWarpNode(warp));
    EXPECT_EQ(warp->GetReferenceCount(), 1);
    warp->AddCallback(&TaggedListener::Record, &w);
    node->AddCallback(&TaggedListener::Record, &a);
    node->AddCallback(&TaggedListener::Record, &b);
    // The node's own listeners must run before it lets go of what it holds, so tags 2 and 1 come
    // before the warp's 3.
    NFCurveNode::Destroy(node);
    ASSERT_EQ(log.entries.size(), 3u);
    EXPECT_EQ(log.entries[0].tag, 2);
    EXPECT_EQ(log.entries[1].tag, 1);
    EXPECT_EQ(log.entries[0].event.kinds, NFCurveNodeEvent::Destroying);
    EXPECT_EQ(log.entries[0].event.pendingCount, 1);
    // The log still holds the address of a destroyed node. It may be compared, but not
    // dereferenced.
    EXPECT_EQ(log.entries[0].node, node);
    EXPECT_EQ(log.entries[2].tag, 3);
    EXPECT_EQ(log.entries[2].node, warp);
    EXPECT_EQ(log.entries[2].event.kinds, NFCurveNodeEvent::Destroying);
}

TEST(NFCurveNodeEventTest, DestructionReachesListenersEvenWithDeliveryOff) {
    NodeEventLog log;
    TaggedListener a{&log, 1};
    NFCurveNode* node = MakeLeaf("N", {}).release();
    node->AddCallback(&TaggedListener::Record, &a);
    node->SetEventDelivery(false);
    node->FireEvent(NFCurveNodeEvent::TimeWarpChanged);
    NFCurveNode::Destroy(node);
    ASSERT_EQ(log.entries.size(), 1u);
    // Destruction overrides the delivery switch and merges into what was pending: 2 | 8 with a
    // count of 2. Listeners should therefore test the Destroying bit and not compare kinds for
    // equality.
    EXPECT_EQ(log.entries[0].event.kinds, NFCurveNodeEvent::Destroying | NFCurveNodeEvent::TimeWarpChanged);
    EXPECT_EQ(log.entries[0].event.pendingCount, 2);
}

TEST(NFCurveNodeEventTest, RemoveCallbackDestroysOnlyAnEmptyRecord) {
    NodeEventLog log;
    TaggedListener a{&log, 1};
    NodePtr node(NFCurveNode::Create("N", nullptr, NFCurveNode::LayerAdditive, 0));
    node->AddCallback(&TaggedListener::Record, &a);
    // The same pair may be registered twice and then counts twice; each RemoveCallback takes away
    // one entry. Function and user pointer must both match, so the call with null removes nothing.
    node->AddCallback(&TaggedListener::Record, &a);
    node->RemoveCallback(&TaggedListener::Record, nullptr);
    EXPECT_EQ(node->GetCallbackCount(), 2);
    node->RemoveCallback(&TaggedListener::Record, &a);
    node->RemoveCallback(&TaggedListener::Record, &a);
    EXPECT_TRUE(node->HasEventRecord());
    EXPECT_EQ(node->GetCallbackCount(), 0);
    // Removing the last callback leaves an empty record behind. Only a further call that finds it
    // empty destroys it, and from then on FireEvent counts nothing and the counter reads 0.
    node->RemoveCallback(&TaggedListener::Record, &a);
    EXPECT_FALSE(node->HasEventRecord());
    node->FireEvent(NFCurveNodeEvent::CurveReplaced);
    EXPECT_EQ(node->GetChangeCounter(), 0);
}

namespace {

// A listener that edits the registrations while it is being called.
struct Editor {
    NodeEventLog* log;
    int tag;
    // Null in either pointer means no edit. A victim must be registered with Editor::Call and an
    // added listener with TaggedListener::Record, since those are the functions used to remove and
    // add them.
    Editor* victim = nullptr;
    TaggedListener* added = nullptr;
    static void Call(NFCurveNode* node, NFCurveNodeEvent* event, void* user) {
        auto* self = static_cast<Editor*>(user);
        // The event is copied into the log before the list is edited, so the entry does not depend
        // on what the edit does to the record.
        self->log->entries.push_back({node, *event, self->tag});
        if (self->victim != nullptr) {
            node->RemoveCallback(&Editor::Call, self->victim);
            self->victim = nullptr;
        }
        if (self->added != nullptr) {
            node->AddCallback(&TaggedListener::Record, self->added);
            // Cleared so that the edit happens once; otherwise the second event would register the
            // same listener again and the log would gain an extra entry.
            self->added = nullptr;
        }
    }
};

} // namespace

TEST(NFCurveNodeEventTest, DeliverySurvivesCallbacksThatEditTheList) {
    NodeEventLog log;
    Editor first{&log, 1};
    Editor second{&log, 2};
    Editor third{&log, 3};
    TaggedListener late{&log, 4};
    NodePtr node(NFCurveNode::Create("N", nullptr, NFCurveNode::LayerAdditive, 0));
    node->AddCallback(&Editor::Call, &first);
    node->AddCallback(&Editor::Call, &second);
    node->AddCallback(&Editor::Call, &third);
    // Called first (last registered), the third removes the first and adds a new listener.
    third.victim = &first;
    third.added = &late;
    node->FireEvent(NFCurveNodeEvent::CurveReplaced);
    // The order would have been 3, 2, 1. The first listener, removed before its turn, is no longer
    // called, and the one added during delivery has to wait for the next event.
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[0].tag, 3);
    EXPECT_EQ(log.entries[1].tag, 2);
    log.entries.clear();
    node->FireEvent(NFCurveNodeEvent::CurveReplaced);
    ASSERT_EQ(log.entries.size(), 3u);
    // The late listener is now the last registered and so is called first, giving 4, 3, 2.
    EXPECT_EQ(log.entries[0].tag, 4);
    EXPECT_EQ(log.entries[1].tag, 3);
    EXPECT_EQ(log.entries[2].tag, 2);
}

// ---- Cloning and copying ----

TEST(NFCurveNodeCloneTest, CloneCopiesTreeCurvesAndSettingsButNoLayers) {
    NodePtr node = MakeChannelNode("R", "Lcl Rotation", {10, 20, 30});
    curvetesting::AddKeys(*node->GetChild(0)->FCurveGet(), {{0.0, 1.0f}, {1.0, 2.0f}});
    node->SetRotationOrder(8);
    node->SetQuaternionInterpolation(true);
    node->SetOption2(true, false, false);
    node->Lock();
    node->AddLayer(1);
    // A plain clone is independent: its own name record, so renaming it leaves the original alone,
    // and its own curves with keys and values. The lock count is copied too, so a clone of a
    // locked node starts locked.
    NodePtr copy(node->Clone(false));
    EXPECT_STREQ(copy->GetName(), "R");
    EXPECT_NE(copy->GetNameRecord(), node->GetNameRecord());
    EXPECT_EQ(copy->GetLayerType(), 2);
    EXPECT_EQ(copy->GetRotationOrder(), 8);
    EXPECT_TRUE(copy->GetQuaternionInterpolation());
    EXPECT_TRUE(copy->IsOption2());
    EXPECT_EQ(copy->GetLockCount(), 1);
    EXPECT_EQ(copy->GetNextLayer(), nullptr);
    ASSERT_EQ(copy->GetChildCount(), 3);
    EXPECT_NE(copy->GetChild(0)->FCurveGet(), node->GetChild(0)->FCurveGet());
    EXPECT_EQ(copy->GetChild(0)->FCurveGet()->KeyGetCount(), 2);
    EXPECT_EQ(copy->GetChild(2)->FCurveGet()->GetValue(), 30.0f);

    // This clone gets curves of its own but without the keys. The layer id 5 is given to the
    // children as well, and the base layer points back to the node.
    NodePtr empty(node->CloneEx(false, false, true, 5));
    EXPECT_EQ(empty->GetLayerId(), 5);
    EXPECT_EQ(empty->GetChild(1)->GetLayerId(), 5);
    EXPECT_EQ(empty->GetBaseLayer(), node.get());
    EXPECT_EQ(empty->GetChild(0)->FCurveGet()->KeyGetCount(), 0);
    NodePtr bare(node->CloneEx(false, false, false, -1));
    EXPECT_EQ(bare->GetChild(0)->FCurveGet(), nullptr);

    // A layer clone shares the name record and remembers its source at each level, while the
    // curves are still copied. The clones are declared after the node, so they are destroyed
    // before the node they point to.
    NodePtr layerCopy(node->Clone(true));
    EXPECT_EQ(layerCopy->GetNameRecord(), node->GetNameRecord());
    EXPECT_EQ(layerCopy->GetSource(), node.get());
    EXPECT_EQ(layerCopy->GetChild(0)->GetSource(), node->GetChild(0));
    EXPECT_EQ(layerCopy->GetChild(0)->FCurveGet()->KeyGetCount(), 2);
}

TEST(NFCurveNodeCloneTest, CopyFromMovesOrCopiesCurvesAndMatchesLayers) {
    NodePtr source = MakeChannelNode("T", "Lcl Translation", {1, 2, 3});
    curvetesting::AddKeys(*source->GetChild(1)->FCurveGet(), {{0.0, 5.0f}});
    source->AddLayer(2);
    source->GetNextLayer()->GetChild(0)->FCurveGet()->SetValue(7.0f);
    // The target begins without curves, without a Z child and with layer type 0, so the copy has
    // to create curves and take over the type. Z is not added: the child count stays 2. The
    // missing layer, however, is created with the source's id 2.
    NodePtr target(NFCurveNode::Create("T", nullptr, NFCurveNode::LayerAdditive, 0));
    target->AddChild(NFCurveNode::Create("X", nullptr, NFCurveNode::LayerAdditive, 0));
    target->AddChild(NFCurveNode::Create("Y", nullptr, NFCurveNode::LayerAdditive, 0));
    target->CopyFrom(source.get(), false);
    EXPECT_EQ(target->GetLayerType(), 1);
    EXPECT_EQ(target->GetChild(1)->FCurveGet()->KeyGetCount(), 1);
    EXPECT_EQ(target->GetChildCount(), 2);
    ASSERT_NE(target->GetNextLayer(), nullptr);
    EXPECT_EQ(target->GetNextLayer()->GetLayerId(), 2);
    EXPECT_EQ(target->GetNextLayer()->GetChild(0)->FCurveGet()->GetValue(), 7.0f);

    // The pointer is taken before the move, because afterwards the source holds null. A move hands
    // over the curve object itself, so pointers to it stay valid but it now belongs to the target.
    NFCurve* moved = source->GetChild(1)->FCurveGet();
    target->CopyFrom(source.get(), true);
    EXPECT_EQ(target->GetChild(1)->FCurveGet(), moved);
    EXPECT_EQ(source->GetChild(1)->FCurveGet(), nullptr);

    // Onto itself nothing happens, moving included.
    target->CopyFrom(target.get(), true);
    target->CopySettings(target.get(), true);
    EXPECT_EQ(target->GetChild(1)->FCurveGet(), moved);
}

TEST(NFCurveNodeCloneTest, ClearCandidateResetsTheChainButKeepsValues) {
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {1, 2, 3});
    node->AddLayer(1);
    node->AddLayer(2);
    Evaluate(*node, Seconds(1.0));
    // The temporary vector lives until the end of the full expression, so its data is valid during
    // the call. The three results are dropped; the call is made to fill the evaluation caches of
    // the layer's curves.
    node->GetNextLayer()->EvaluateLayerCached(std::vector<double>(3).data(), Seconds(1.0), 1, nullptr);
    EXPECT_EQ(node->GetTotalCandidateMethod(), 2);
    EXPECT_TRUE(node->GetChild(0)->FCurveGet()->IsEvaluationCacheValid());
    EXPECT_TRUE(node->GetNextLayer()->GetChild(0)->FCurveGet()->IsEvaluationCacheValid());
    // This call starts at the base and goes on through the layers: times, methods and the curves'
    // caches are reset. The computed values stay readable, as Y's 2.0 shows, but the infinite time
    // marks them as out of date.
    EXPECT_EQ(node->ClearCandidate(0, true), 0);
    EXPECT_EQ(node->GetTotalCandidateMethod(), 1);
    EXPECT_EQ(node->GetCandidateTime(), NTime::Infinite);
    EXPECT_EQ(node->GetCandidateValues()[1], 2.0);
    EXPECT_EQ(node->GetChild(0)->GetTotalCandidateMethod(), 1);
    EXPECT_FALSE(node->GetChild(0)->FCurveGet()->IsEvaluationCacheValid());
    EXPECT_FALSE(node->GetNextLayer()->GetChild(0)->FCurveGet()->IsEvaluationCacheValid());

    // Only the layer asked for.
    Evaluate(*node, Seconds(1.0));
    node->ClearCandidate(2, false);
    // The request was for layer 2 alone, so the base keeps the method 2 set by its evaluation.
    EXPECT_EQ(node->GetTotalCandidateMethod(), 2);
    node->SetLayersEnabled(false);
    // With layers switched off, asking for layer 2 ends with the base node itself reset.
    node->ClearCandidate(2, false);
    EXPECT_EQ(node->GetTotalCandidateMethod(), 1);
}

// The event kinds are separate bits because pending events are merged into one word, while the
// layer types are plain consecutive numbers. Tests above use literals such as 20, 8 and 0x60,
// which rest on these values.
TEST(NFCurveNodeTreeTest, NamedValuesKeepTheirNumbers) {
    EXPECT_EQ(NFCurveNodeEvent::Option2Changed, 1);
    EXPECT_EQ(NFCurveNodeEvent::Destroying, 2);
    EXPECT_EQ(NFCurveNodeEvent::CurveReplaced, 4);
    EXPECT_EQ(NFCurveNodeEvent::TimeWarpChanged, 8);
    EXPECT_EQ(NFCurveNodeEvent::LayersChanged, 16);
    EXPECT_EQ(NFCurveNodeEvent::ValueSent, 32);
    EXPECT_EQ(NFCurveNode::LayerAdditive, 0);
    EXPECT_EQ(NFCurveNode::LayerAdditiveTranslation, 1);
    EXPECT_EQ(NFCurveNode::LayerRotation, 2);
    EXPECT_EQ(NFCurveNode::LayerMultiplicative, 3);
    EXPECT_EQ(NFCurveNode::LayerQuaternion, 4);
    EXPECT_EQ(NFCurveNode::FlagOption1, 0x01u);
    EXPECT_EQ(NFCurveNode::FlagOption2, 0x02u);
    EXPECT_EQ(NFCurveNode::FlagChildrenReferences, 0x08u);
    EXPECT_EQ(NFCurveNode::FlagOption10, 0x10u);
    EXPECT_EQ(NFCurveNode::FlagOption20, 0x20u);
    EXPECT_EQ(NFCurveNode::FlagLayersEnabled, 0x40u);
    EXPECT_EQ(NFCurveNode::FlagCacheAnyTime, 0x80u);
}

TEST(NFCurveNodeTreeTest, ABoundPropertyNamesTheNodeAndItsLayers) {
    NProperty property;
    property.SetNameAndType("Intensity", 4);
    NodePtr parent(NFCurveNode::Create("P", nullptr, NFCurveNode::LayerAdditive, 0));
    NFCurveNode* node = MakeChannelNode("Old", "Number", {1}).release();
    // The parent owns the node from here on, which is why it was released from its smart pointer.
    parent->AddChild(node);
    node->AddLayer(1);
    node->SetProperty(&property);
    EXPECT_EQ(node->GetProperty(), &property);
    EXPECT_STREQ(node->GetName(), "Intensity");
    // The layer reports the property's name too, although SetProperty was called on the base node
    // only.
    EXPECT_STREQ(node->GetNextLayer()->GetName(), "Intensity");
    // Lookups go by the bound name, still ignoring case, so a search path changes as soon as a
    // property is bound.
    EXPECT_EQ(parent->IndexOfName("intensity"), 0);
    EXPECT_EQ(parent->Find("INTENSITY"), node);
    // Binding covers the node's own name without overwriting it, so "Old" returns once the
    // property is taken away.
    node->SetProperty(nullptr);
    EXPECT_STREQ(node->GetName(), "Old");
}
