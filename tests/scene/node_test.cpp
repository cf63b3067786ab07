// Tests of the scene node: a new node's state, the hierarchy and its cycle refusals, targets, attributes,
// default values, the take curves, deep trees on a small stack, and link references.
#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "nodecurves.h"
#include "nodetesting.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace zyn;

namespace {

TEST(NodeTest, NewNodeHasItsDefaultState) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("Box");
    EXPECT_STREQ(node->GetName(), "Model::Box");
    // A new node already has its "Default" take, and that take is current.
    EXPECT_EQ(node->GetTakeNodeCount(), 1);
    EXPECT_STREQ(node->GetCurrentTakeNodeName(), "Default");
    EXPECT_EQ(node->GetShadingMode(), 3);
    EXPECT_FALSE(node->GetMultiLayer());
    EXPECT_EQ(node->GetMultiTake(), 1);
    EXPECT_TRUE(node->GetVisibility());
    EXPECT_EQ(node->GetCullingMode(), 0);
    EXPECT_EQ(node->GetNodeAttribute(), nullptr);
    // Without an attribute the type name falls back to "Null", and the type flags hold that one
    // string.
    EXPECT_STREQ(node->GetTypeName(), "Null");
    ASSERT_EQ(node->GetTypeFlags().GetCount(), 1);
    EXPECT_STREQ(node->GetTypeFlags().GetStringAt(0), "Null");
    // An ID of -1 means that no error is recorded.
    EXPECT_EQ(node->GetLastErrorID(), -1);
    EXPECT_EQ(node->GetParent(), nullptr);
    EXPECT_EQ(node->GetChildCount(), 0);
    EXPECT_NE(node->GetLimits(), nullptr);
    EXPECT_EQ(node->GetLimits()->axisLength, 1.0);
    EXPECT_EQ(node->GetPivotSet(0).pivotState, PivotStateReference);
    // One handle per holder property, owned by the manager.
    EXPECT_EQ(node->GetPropertyHandleCount(), 54);
    // The manager holds no handles beyond those of this one node, so the totals agree. A property
    // added to or taken from the node's holder changes both numbers.
    EXPECT_EQ(manager.GetPropertyHandleCount(), 54);
}

TEST(NodeTest, DefaultTakeHasTransformAndVisibilityCurvesBoundToTheProperties) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("Box");
    const char* paths[] = {"Transform/T/X", "Transform/T/Y", "Transform/T/Z", "Transform/R/X",
                           "Transform/R/Y", "Transform/R/Z", "Transform/S/X", "Transform/S/Y",
                           "Transform/S/Z", "Visibility"};
    // This array, paths and colors run in parallel and share the loop index. Scale and visibility
    // start at 1, translation and rotation at 0.
    const double defaults[] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
    // The axes X, Y and Z are red, green and blue in all three groups; visibility has a darker
    // red.
    const float colors[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0},
                               {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.75f, 0, 0}};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(paths[i]);
        NFCurve* curve = CurveAt(node, 0, paths[i]);
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(curve->GetValue(), defaults[i]);
        // The start value of -1 is no color part in the table, so a GetColor that left an output
        // unwritten would fail below.
        float r = -1, g = -1, b = -1;
        curve->GetColor(r, g, b);
        // Exact comparison works because 0, 0.75 and 1 have exact float values.
        EXPECT_EQ(r, colors[i][0]);
        EXPECT_EQ(g, colors[i][1]);
        EXPECT_EQ(b, colors[i][2]);
    }
    EXPECT_EQ(node->GetBindingCount(), 10);
    // A bound curve's default writes the property; the default accessors read it back.
    CurveAt(node, 0, "Transform/T/Y")->SetValue(4.0f);
    // The fourth component starts at 7 to show that GetDefaultT fills in just the first three.
    NZynVector4 t(9, 9, 9, 7);
    node->GetDefaultT(t);
    EXPECT_EQ(t[1], 4.0);
    EXPECT_EQ(t[3], 7.0);
    // This is the other direction: the default setter has to reach the curves, here Z with 4.
    node->SetDefaultS(NZynVector4(2, 3, 4, 1));
    EXPECT_EQ(CurveAt(node, 0, "Transform/S/Z")->GetValue(), 4.0f);
    node->SetDefaultVisibility(0.0);
    EXPECT_EQ(node->GetDefaultVisibility(), 0.0);
    EXPECT_EQ(CurveAt(node, 0, "Visibility")->GetValue(), 0.0f);
    // A take added later copies "Default" and is not bound.
    ASSERT_NE(node->AddTakeNode("Walk"), nullptr);
    // The new take gets index 1 and has curves of its own. The binding count must stay at ten, or
    // curves of two takes would write to the same properties.
    EXPECT_NE(CurveAt(node, 1, "Transform/R/Z"), nullptr);
    EXPECT_EQ(node->GetBindingCount(), 10);
}

TEST(NodeTest, AddingAChildThatHasAParentMovesIt) {
    NZynObjectManager manager;
    NZynNode* a = manager.CreateNode("A");
    NZynNode* b = manager.CreateNode("B");
    NZynNode* c = manager.CreateNode("C");
    ASSERT_TRUE(a->AddChild(c));
    EXPECT_EQ(a->GetChildCount(), 1);
    EXPECT_EQ(c->GetParent(), a);
    // No RemoveChild is needed first: AddChild takes the node from its old parent, so it never
    // sits in two child lists.
    ASSERT_TRUE(b->AddChild(c));
    EXPECT_EQ(a->GetChildCount(), 0);
    EXPECT_EQ(b->GetChild(0), c);
    EXPECT_EQ(c->GetParent(), b);
    EXPECT_EQ(b->GetChild(-1), nullptr);
    EXPECT_EQ(b->GetChild(1), nullptr);
    // A null child is refused quietly; the error ID stays at -1, unlike the refusal of a cycle.
    EXPECT_FALSE(b->AddChild(nullptr));
    EXPECT_EQ(b->GetLastErrorID(), -1);
    // RemoveChild hands back the child it detached, and null when given null.
    EXPECT_EQ(b->RemoveChild(c), c);
    EXPECT_EQ(c->GetParent(), nullptr);
    EXPECT_EQ(b->RemoveChild(nullptr), nullptr);
}

TEST(NodeTest, CyclesAreRefusedWithoutChangingAnything) {
    NZynObjectManager manager;
    NZynNode* root = manager.CreateNode("Root");
    NZynNode* mid = manager.CreateNode("Mid");
    NZynNode* leaf = manager.CreateNode("Leaf");
    NZynNode* other = manager.CreateNode("Other");
    ASSERT_TRUE(root->AddChild(mid));
    ASSERT_TRUE(mid->AddChild(leaf));
    // The finished chain is Other, Root, Mid, Leaf from top to bottom. The last link puts a parent
    // above a node that already has descendants, which is no cycle.
    ASSERT_TRUE(other->AddChild(root));

    struct Case {
        const char* what;
        NZynNode* parent;
        NZynNode* child;
        bool direct;
    };
    // Leaf under itself through any ancestor is refused, however far up: Mid is one step away,
    // Root two and Other three.
    const Case cases[] = {
        {"self", mid, mid, false},
        {"own ancestor", leaf, root, false},
        {"own parent", leaf, mid, false},
        {"top of the tree", leaf, other, false},
        {"direct connection to an ancestor", leaf, root, true},
        {"direct connection to itself", mid, mid, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An error stays recorded until cleared, and Leaf is the parent in several rows. Without
        // this, a 7 left by an earlier row would pass for this row's error.
        c.parent->GetError().ClearError();
        // The direct rows connect the property holders and go round AddChild, so the refusal must
        // also work at the level of connections.
        bool added = c.direct ? c.parent->GetNodeProperties()->ConnectSrc(c.child->GetNodeProperties(), 0)
                              : c.parent->AddChild(c.child);
        EXPECT_FALSE(added);
        // For a holder connected directly to itself the test asks for the refusal alone and leaves
        // the error code open.
        if (c.parent != c.child || !c.direct) {
            EXPECT_EQ(c.parent->GetLastErrorID(), 7);
            EXPECT_STREQ(c.parent->GetLastErrorString(),
                         "Operation with a target of the entity would generate a cyclic graph");
        }
        // The links are checked again after each row, because a refused call must not have
        // detached the child from its old parent on the way.
        EXPECT_EQ(other->GetParent(), nullptr);
        EXPECT_EQ(root->GetParent(), other);
        EXPECT_EQ(mid->GetParent(), root);
        EXPECT_EQ(leaf->GetParent(), mid);
        EXPECT_EQ(leaf->GetChildCount(), 0);
        EXPECT_EQ(mid->GetChildCount(), 1);
    }
}

TEST(NodeTest, FindChildSearchesSubtreesInChildOrder) {
    NZynObjectManager manager;
    NZynNode* root = manager.CreateNode("Root");
    NZynNode* a = manager.CreateNode("A");
    NZynNode* b = manager.CreateNode("B");
    NZynNode* deepX = manager.CreateNode("X");
    NZynNode* laterX = manager.CreateNode("X");
    root->AddChild(a);
    root->AddChild(b);
    a->AddChild(deepX);
    b->AddChild(laterX);
    // Both nodes named X are grandchildren of Root, so a search without the second flag, which
    // looks at direct children, finds neither.
    EXPECT_EQ(root->FindChild("X", false, false), nullptr);
    // The subtree of A is searched before B is entered, so the X under A wins.
    EXPECT_EQ(root->FindChild("X", true, false), deepX);
    EXPECT_EQ(root->FindChild("Model::X", true, false), deepX);
    // A class prefix in the searched name does not count, not even one of another kind:
    // "Texture::B" finds the node "Model::B".
    EXPECT_EQ(root->FindChild("Texture::B", false, false), b);
    // The rename changes the current name and leaves the initial one at "X". With the third flag
    // false the search now passes on to the X under B; with it true it compares initial names and
    // still finds this node.
    deepX->SetName("Renamed");
    EXPECT_EQ(root->FindChild("X", true, false), laterX);
    EXPECT_EQ(root->FindChild("X", true, true), deepX);
}

TEST(NodeTest, TargetsAreConnectionsOfTheReferenceProperties) {
    NZynObjectManager manager;
    NZynNode* camera = manager.CreateNode("Camera");
    NZynNode* interest = manager.CreateNode("Interest");
    NZynNode* up = manager.CreateNode("Up");
    EXPECT_FALSE(camera->SetTarget(nullptr));
    EXPECT_TRUE(camera->SetTarget(interest));
    // Setting the same target twice succeeds but must not add a second connection; the count of 1
    // below checks that.
    EXPECT_TRUE(camera->SetTarget(interest));
    EXPECT_TRUE(camera->SetUpVectorTarget(up));
    EXPECT_EQ(camera->GetTarget(), interest);
    EXPECT_EQ(camera->GetUpVectorTarget(), up);
    // Targets are neither parents nor children.
    EXPECT_EQ(interest->GetParent(), nullptr);
    EXPECT_EQ(camera->GetChildCount(), 0);
    EXPECT_EQ(camera->GetNodeProperties()->lookAtProperty.GetCount(), 1);
    // A destroyed target is no longer one.
    EXPECT_TRUE(manager.DestroyNode(interest, false));
    // Destroying the node also drops its connection, so the camera does not keep a pointer to a
    // destroyed target.
    EXPECT_EQ(camera->GetTarget(), nullptr);
}

TEST(NodeTest, AttributeHandOverAndTakeFlags) {
    TestManager manager;
    NZynNode* a = manager.CreateNode("A");
    NZynNode* b = manager.CreateNode("B");
    TypedAttribute* light = manager.CreateAttribute(AttributeTypeLight);
    TypedAttribute* mesh = manager.CreateAttribute(AttributeTypeMesh);
    // SetNodeAttribute answers the attribute it replaced, which is null for a node that had none.
    EXPECT_EQ(a->SetNodeAttribute(light), nullptr);
    EXPECT_EQ(light->GetNode(), a);
    // A light switches the multi-take value from its default of 1 to 0. Losing the light or
    // getting a mesh in its place brings it back to 1, as the later checks show.
    EXPECT_EQ(a->GetMultiTake(), 0);
    EXPECT_STREQ(a->GetTypeName(), "Typed");
    EXPECT_EQ(a->GetNodeAttributeOfType(AttributeTypeLight), light);
    // The typed getter answers null when the attribute is of another type, so a caller must check
    // the result.
    EXPECT_EQ(a->GetNodeAttributeOfType(AttributeTypeCamera), nullptr);
    // The same attribute again changes nothing.
    EXPECT_EQ(a->SetNodeAttribute(light), nullptr);
    EXPECT_EQ(a->GetNodeAttribute(), light);
    // B takes A's attribute.
    EXPECT_EQ(b->SetNodeAttribute(light), nullptr);
    EXPECT_EQ(a->GetNodeAttribute(), nullptr);
    EXPECT_EQ(a->GetMultiTake(), 1);
    EXPECT_EQ(light->GetNode(), b);
    // The replaced light comes back to the caller and no longer points to a node.
    EXPECT_EQ(b->SetNodeAttribute(mesh), light);
    EXPECT_EQ(light->GetNode(), nullptr);
    EXPECT_EQ(b->GetMultiTake(), 1);
    EXPECT_FALSE(b->GetMultiLayer());
}

TEST(NodeTest, DisplayAndStoredValues) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("Box");
    node->SetVisibility(false);
    EXPECT_FALSE(node->GetVisibility());
    // The setter works through the show property, so the accessor and the property cannot
    // disagree.
    EXPECT_FALSE(node->GetNodeProperties()->show.Get());
    node->SetInheritType(2);
    // Starting at -1 makes sure that the 2 below was written by the call.
    int inherit = -1;
    node->GetInheritType(inherit);
    EXPECT_EQ(inherit, 2);
    node->SetQuaternionInterpolate(true);
    EXPECT_TRUE(node->GetQuaternionInterpolate());
    // Three components are stored; the fourth is given as 9 and reads back as 1.
    node->SetRotationStiffness(NZynVector4(1, 2, 3, 9));
    NZynVector4 stiffness = node->GetRotationStiffness();
    EXPECT_TRUE(stiffness.IsExactlyEqual(NZynVector4(1, 2, 3, 1)));
    // The name is kept as given, class prefix included, and an index past the end gives null.
    node->AddPendingChildName("Model::Later");
    EXPECT_EQ(node->GetPendingChildNameCount(), 1);
    EXPECT_STREQ(node->GetPendingChildName(0), "Model::Later");
    EXPECT_EQ(node->GetPendingChildName(1), nullptr);
    node->SetPostTargetRotation(NZynVector4(1, 2, 3, 0));
    EXPECT_TRUE(node->GetPostTargetRotation().IsExactlyEqual(NZynVector4(1, 2, 3, 0)));
}

TEST(NodeTest, MarksAndAnimationIntervalCoverTheSubtree) {
    NZynObjectManager manager;
    NZynNode* root = manager.CreateNode("Root");
    NZynNode* child = manager.CreateNode("Child");
    NZynNode* grandchild = manager.CreateNode("Grandchild");
    root->AddChild(child);
    child->AddChild(grandchild);
    grandchild->SetMark(true, false);
    // The flag of GetMark decides whether descendants count: the mark sits on the grandchild, so
    // Root alone is unmarked while its subtree is marked.
    EXPECT_FALSE(root->GetMark(false));
    EXPECT_TRUE(root->GetMark(true));
    // With its second argument true, SetMark reaches the whole subtree and clears the grandchild's
    // mark too.
    root->SetMark(false, true);
    EXPECT_FALSE(root->GetMark(true));

    NTime start(0), stop(0);
    // Curves without keys have no interval, so the call answers false.
    EXPECT_FALSE(root->GetAnimationInterval(start, stop));
    NFCurve* curve = CurveAt(grandchild, 0, "Transform/T/X");
    NFCurveKey key;
    key.Set(NTime(-50), 1.0f);
    curve->KeyAdd(NTime(-50), key);
    key.Set(NTime(700), 2.0f);
    curve->KeyAdd(NTime(700), key);
    // The range 0 to 100 lies inside that of the keys, so both ends have to change, to -50 and
    // 700. The keys sit two levels down, which shows that descendants are included.
    start = NTime(0);
    stop = NTime(100);
    EXPECT_TRUE(root->GetAnimationInterval(start, stop));
    EXPECT_EQ(start, NTime(-50));
    EXPECT_EQ(stop, NTime(700));
}

TEST(NodeTest, LinkReferencesRemoveOneRecordAtATime) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("Hips");
    // Being declared after the manager, this object is destroyed before it. A record left on the
    // node would then name a referrer that no longer exists, which is why the test ends by
    // removing the last one.
    RecordingReferrer character;
    EXPECT_EQ(node->AddLinkReference(&character, LinkKindCharacterLink, 3, 0), 0);
    // Equal records are not merged: each call appends one and answers its index.
    EXPECT_EQ(node->AddLinkReference(&character, LinkKindCharacterLink, 3, 0), 1);
    EXPECT_EQ(node->AddLinkReference(&character, LinkKindControlSetAuxiliaryEffector, 2, 5), 2);
    EXPECT_EQ(node->GetLinkReferenceCount(), 3);
    EXPECT_EQ(node->FindLinkReference(&character, LinkKindControlSetAuxiliaryEffector, 2, 5), 2);
    EXPECT_EQ(node->FindLinkReference(nullptr, 0, 3, 0), -1);
    // Removal answers the index of the first match and takes out that one record. Later records
    // move down, so the effector goes from index 2 to 1 and, after the next removal, to 0.
    EXPECT_EQ(node->RemoveLinkReference(&character, LinkKindCharacterLink, 3, 0), 0);
    EXPECT_EQ(node->GetLinkReferenceCount(), 2);
    EXPECT_EQ(node->RemoveLinkReference(&character, LinkKindCharacterLink, 3, 0), 0);
    EXPECT_EQ(node->RemoveLinkReference(&character, LinkKindCharacterLink, 3, 0), -1);
    NZynLinkReferrer* object = nullptr;
    int kind = -1, index = -1, subIndex = -1;
    EXPECT_TRUE(node->GetLinkReference(0, &object, &kind, &index, &subIndex));
    EXPECT_EQ(object, &character);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(subIndex, 5);
    EXPECT_FALSE(node->GetLinkReference(1, &object, &kind, &index, &subIndex));
    // All the output pointers are required; with a null kind the call answers false even though
    // record 0 exists.
    EXPECT_FALSE(node->GetLinkReference(0, &object, nullptr, &index, &subIndex));
    // A referrer removes what it registered before it goes.
    EXPECT_EQ(node->RemoveLinkReference(&character, LinkKindControlSetAuxiliaryEffector, 2, 5), 0);
    EXPECT_EQ(node->GetLinkReferenceCount(), 0);
}

TEST(NodeTest, DestroyedNodeClearsRegisteredSlotsInRecordOrder) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("Hips");
    RecordingReferrer character, controlSet, gone;
    node->AddLinkReference(&controlSet, LinkKindControlSetEffector, 4, 0);
    node->AddLinkReference(&character, LinkKindCharacterLink, 1, 0);
    node->AddLinkReference(&gone, LinkKindCharacterLink, 2, 0);
    node->AddLinkReference(&controlSet, LinkKindControlSetNode, 7, 0);
    // A referrer that went away removed its records first.
    node->RemoveLinkReference(&gone, LinkKindCharacterLink, 2, 0);
    ASSERT_TRUE(manager.DestroyNode(node, false));
    using Slot = std::tuple<NZynNode*, int, int, int>;
    // A slot lists node, kind, index and sub-index. Kind 2 comes before kind 1 because it was
    // registered first, so the order is that of the records and not of the kinds.
    EXPECT_EQ(controlSet.cleared, (std::vector<Slot>{Slot{node, 2, 4, 0}, Slot{node, 1, 7, 0}}));
    EXPECT_EQ(character.cleared, (std::vector<Slot>{Slot{node, 0, 1, 0}}));
    EXPECT_TRUE(gone.cleared.empty());
}

// Builds, walks and destroys a chain of nodes on the calling thread.
struct ChainRun {
    // The worker thread just fills in these fields, and the test checks them once it has ended.
    // The start values count as failure, so a step that was not reached fails its check.
    int depth;
    bool built = false;
    bool found = false;
    bool marked = false;
    bool destroyed = false;
    int nodesLeft = -1;
};

void* RunChain(void* argument) {
    auto* run = static_cast<ChainRun*>(argument);
    NZynObjectManager manager;
    std::vector<NZynNode*> chain;
    for (int i = 0; i < run->depth; ++i) {
        chain.push_back(manager.CreateNode(("N" + std::to_string(i)).c_str()));
    }
    // From the bottom up, so that each link is made under a parent without ancestors.
    run->built = true;
    for (int i = run->depth - 1; i > 0; --i) {
        // AddChild stands on the left of the && so that it still runs after an earlier link has
        // failed, while one failure keeps built false.
        run->built = chain[i - 1]->AddChild(chain[i]) && run->built;
    }
    NZynNode* root = chain.front();
    // The name of the last node occurs once, at the very bottom, so the search must go through the
    // full depth.
    run->found = root->FindChild(("N" + std::to_string(run->depth - 1)).c_str(), true, false) == chain.back();
    chain.back()->SetMark(true, false);
    run->marked = root->GetMark(true);
    root->SetMark(false, true);
    // Both halves must hold: the mark set at the bottom was seen from the root, and the root's
    // recursive clear reached it.
    run->marked = run->marked && !root->GetMark(true);
    NTime start, stop;
    // The result is not looked at; what counts is that the walk through all levels ends without
    // running out of stack.
    root->GetAnimationInterval(start, stop);
    // With true the descendants go too, so no nodes may be left in the manager.
    run->destroyed = manager.DestroyNode(root, true);
    run->nodesLeft = manager.GetNodeCount();
    return nullptr;
}

TEST(NodeTest, DeepChainIsWalkedAndDestroyedOnASmallStack) {
    // 256 KiB shared by 5000 levels is about 52 bytes per level, too little for a call frame per
    // node. A walk that recursed once per level would overflow the stack, so these operations must
    // keep their own list of pending nodes or follow links.
    ChainRun run{5000};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, &RunChain, &run), 0);
    // The thread writes into run, a local of this function, so the test must wait here before it
    // reads the fields or returns.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_TRUE(run.built);
    EXPECT_TRUE(run.found);
    EXPECT_TRUE(run.marked);
    EXPECT_TRUE(run.destroyed);
    EXPECT_EQ(run.nodesLeft, 0);
}

} // namespace

namespace {

// A node that never reported an error answers what a fresh error object does and has none of its own; the
// first error, from the node or from its takes, makes it, with the code and text the call gives.
TEST(NodeTest, ErrorObjectIsMadeByTheFirstErrorOrRequest) {
    // This object has the node's text table and no error, and gives the answers expected of a node
    // that has not made its own.
    const NError fresh(NZynNode::ErrorTexts, NZynNode::ErrorCount);
    struct Case {
        const char* name;
        std::function<void(NZynNode*)> fail;
        int code;
        const char* text;
    };
    // The take errors all have code 0, so their texts are what tells them apart. RemoveTakeNode
    // and SetCurrentTakeNode accept an index or a name, and each form has its own failure.
    const Case cases[] = {
        {"remove Default", [](NZynNode* n) { n->RemoveTakeNode(0); }, 0, "Cannot remove default take node"},
        {"remove unknown", [](NZynNode* n) { n->RemoveTakeNode("Walk"); }, 0, "Unknown take node name"},
        {"select unknown", [](NZynNode* n) { n->SetCurrentTakeNode("Walk"); }, 0, "Unknown take node name"},
        {"select outside", [](NZynNode* n) { n->SetCurrentTakeNode(3); }, 0, "Index out of range"},
        {"get outside", [](NZynNode* n) { n->GetTakeNode(-1); }, 0, "Take node does not exist"},
        {"add existing", [](NZynNode* n) { n->AddTakeNode("Default"); }, 0, "Take node already exists"},
        {"self as child", [](NZynNode* n) { n->AddChild(n); }, NZynNode::ErrorCyclicGraph,
         "Operation with a target of the entity would generate a cyclic graph"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Once made, the error object stays with its node, so each row needs a new node to start
        // without one.
        NZynObjectManager manager;
        NZynNode* node = manager.CreateNode("A");
        // Reading the last ID or text must not make the object; it is checked again after the
        // successful calls below.
        EXPECT_FALSE(node->HasErrorObject());
        EXPECT_EQ(node->GetLastErrorID(), fresh.GetLastErrorID());
        EXPECT_STREQ(node->GetLastErrorString(), fresh.GetLastErrorString());
        // Calls that succeed make none.
        EXPECT_NE(node->GetTakeNode(0), nullptr);
        EXPECT_TRUE(node->SetCurrentTakeNode("Default"));
        EXPECT_FALSE(node->HasErrorObject());
        c.fail(node);
        // This has to hold before GetError is called below, since that call would make the object
        // itself.
        ASSERT_TRUE(node->HasErrorObject());
        EXPECT_EQ(node->GetLastErrorID(), c.code);
        EXPECT_STREQ(node->GetLastErrorString(), c.text);
        EXPECT_EQ(node->GetOwnerError(), &node->GetError());
        // The object keeps the error until cleared, and answers the node's table.
        node->GetError().ClearError();
        EXPECT_EQ(node->GetLastErrorID(), -1);
        EXPECT_STREQ(node->GetLastErrorString(), "");
        EXPECT_EQ(node->GetError().GetErrorCount(), NZynNode::ErrorCount);
        EXPECT_STREQ(node->GetError().GetErrorMessage(NZynNode::ErrorIndexOutOfRange), "Index out of range");
    }
    // Asking for the object makes a fresh one.
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("B");
    // The reference stays good: asking again answers the same object and does not make another.
    NError& made = node->GetError();
    EXPECT_TRUE(node->HasErrorObject());
    EXPECT_EQ(&node->GetError(), &made);
    EXPECT_EQ(made.GetLastErrorID(), -1);
    EXPECT_STREQ(made.GetLastErrorString(), "");
}

} // namespace

namespace {

// Target rotations, pending child names and link references read as zero and empty until the first write
// of any of them; a zero rotation written makes nothing, a negative zero is kept as written.
TEST(NodeTest, ExtrasAreMadeByTheirFirstWrite) {
    // Declared before the manager, the referrer outlives it, so nodes destroyed with the manager
    // can still reach it.
    RecordingReferrer referrer;
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("A");
    EXPECT_FALSE(node->HasExtras());
    // The getters answer zeros, counts of 0 and nulls without making the extras; the check after
    // the zero writes covers these reads as well.
    ExpectVector(node->GetPostTargetRotation(), 0, 0, 0);
    EXPECT_EQ(node->GetUpTargetRotation()[3], 0.0);
    EXPECT_EQ(node->GetPendingChildNameCount(), 0);
    EXPECT_EQ(node->GetPendingChildName(0), nullptr);
    EXPECT_EQ(node->GetLinkReferenceCount(), 0);
    NZynLinkReferrer* found = nullptr;
    int kind = 0, index = 0, subIndex = 0;
    EXPECT_FALSE(node->GetLinkReference(0, &found, &kind, &index, &subIndex));
    // A plain pointer lets the lambdas below capture the referrer by value.
    NZynLinkReferrer* someone = &referrer;
    EXPECT_EQ(node->FindLinkReference(someone, 1, 2, 3), -1);
    EXPECT_EQ(node->RemoveLinkReference(someone, 1, 2, 3), -1);
    node->SetPostTargetRotation(NZynVector4(0, 0, 0, 0));
    node->SetUpTargetRotation(NZynVector4(0, 0, 0, 0));
    EXPECT_FALSE(node->HasExtras());

    struct Case {
        const char* name;
        std::function<void(NZynNode*)> write;
        std::function<void(NZynNode*)> check;
    };
    // Negative zero equals zero in a comparison, so its row tests the sign bit; a check by ==
    // alone would treat the write as nothing and lose the sign. A null pending name is stored as
    // an empty string and still counts as an entry.
    const Case cases[] = {
        {"post rotation", [](NZynNode* n) { n->SetPostTargetRotation(NZynVector4(1, 2, 3, 0)); },
         [](NZynNode* n) { ExpectVector(n->GetPostTargetRotation(), 1, 2, 3); }},
        {"negative zero", [](NZynNode* n) { n->SetUpTargetRotation(NZynVector4(-0.0, 0, 0, 0)); },
         [](NZynNode* n) { EXPECT_TRUE(std::signbit(n->GetUpTargetRotation()[0])); }},
        {"pending names",
         [](NZynNode* n) {
             n->AddPendingChildName("Model::B");
             n->AddPendingChildName(nullptr);
         },
         [](NZynNode* n) {
             ASSERT_EQ(n->GetPendingChildNameCount(), 2);
             EXPECT_STREQ(n->GetPendingChildName(0), "Model::B");
             EXPECT_STREQ(n->GetPendingChildName(1), "");
         }},
        {"link references",
         [someone](NZynNode* n) {
             EXPECT_EQ(n->AddLinkReference(someone, 1, 2, 3), 0);
             EXPECT_EQ(n->AddLinkReference(someone, 4, 5, 6), 1);
             EXPECT_EQ(n->RemoveLinkReference(someone, 1, 2, 3), 0);
         },
         [someone](NZynNode* n) {
             EXPECT_EQ(n->GetLinkReferenceCount(), 1);
             EXPECT_EQ(n->FindLinkReference(someone, 4, 5, 6), 0);
             NZynLinkReferrer* object = nullptr;
             int k = 0, i = 0, s = 0;
             ASSERT_TRUE(n->GetLinkReference(0, &object, &k, &i, &s));
             EXPECT_EQ(object, someone);
             // Kind, index and sub-index are checked in one number: 4, 5 and 6 give 400 + 50 + 6 =
             // 456, and a swapped pair would give another.
             EXPECT_EQ(k * 100 + i * 10 + s, 456);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NZynNode* written = manager.CreateNode(c.name);
        c.write(written);
        EXPECT_TRUE(written->HasExtras());
        c.check(written);
        // A node that goes clears the slots still registered.
        referrer.cleared.clear();
        manager.DestroyNode(written, false);
        const bool linked = std::string(c.name) == "link references";
        // This stops the test on a wrong count, so that element 0 is not read from an empty list.
        ASSERT_EQ(referrer.cleared.size(), linked ? 1u : 0u);
        if (linked) {
            // The second field of a slot is the kind. The record of kind 4 was still registered
            // and is cleared; the one of kind 1 had been removed and must not appear.
            EXPECT_EQ(std::get<1>(referrer.cleared[0]), 4);
        }
    }
}

// Copy takes the other's target rotations, zero ones included; two nodes without extras make none.
TEST(NodeTest, CopyTakesTheTargetRotations) {
    NZynObjectManager manager;
    NZynNode* plain = manager.CreateNode("Plain");
    NZynNode* turned = manager.CreateNode("Turned");
    NZynNode* target = manager.CreateNode("Target");
    turned->SetPostTargetRotation(NZynVector4(1, 2, 3, 0));
    turned->SetUpTargetRotation(NZynVector4(4, 5, 6, 0));
    target->Copy(*plain);
    EXPECT_FALSE(target->HasExtras());
    target->Copy(*turned);
    ExpectVector(target->GetPostTargetRotation(), 1, 2, 3);
    ExpectVector(target->GetUpTargetRotation(), 4, 5, 6);
    // The source has no extras now, but the target does, so Copy must write zeros over them;
    // skipping the step would leave 1, 2, 3 and 4, 5, 6 behind.
    target->Copy(*plain);
    ExpectVector(target->GetPostTargetRotation(), 0, 0, 0);
    ExpectVector(target->GetUpTargetRotation(), 0, 0, 0);
}

} // namespace
