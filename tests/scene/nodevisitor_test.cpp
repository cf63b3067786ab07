// Tests of the node-tree collector, the scaling checker, the subtree clash collector and the subtree moves
// between scene registries that rely on it.
#include "animation/fcurve.h"
#include "common/doubling.h"
#include "nodecurves.h"
#include "nodetesting.h"
#include "scene/clashcollector.h"
#include "scene/nodevisitor.h"
#include "scene/sceneregistry.h"
#include "scene/takenode.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zyn;

namespace {

// The fourth component is left at 0; the cases differ in x, y and z alone.
void SetScale(NZynNode* node, double x, double y, double z) {
    node->SetDefaultS(NZynVector4(x, y, z, 0));
}

// Copies the list in index order into a vector, so that a test can compare content and order with
// one == and the copy stays as it was when a later collect appends to the list.
std::vector<NZynNode*> Items(NBlockArray<NZynNode*>& list) {
    std::vector<NZynNode*> out;
    for (int i = 0; i < list.GetCount(); ++i) {
        out.push_back(list[i]);
    }
    return out;
}

// Counts the nodes it is shown and accepts those whose name ends in "!".
class CountingCollector : public NZynNodeTreeCollector {
public:
    // Empties the accepted list but leaves the count in seen, which therefore runs on over several
    // collects.
    void Clear() override { ClearAccepted(); }
    // The count goes up before the name is judged, so rejected nodes are counted too. Calling
    // back() needs a name that isn't empty, which holds for each node made here.
    bool Accept(NZynNode* node) override {
        ++seen;
        const std::string name = node->GetName();
        return name.back() == '!';
    }
    int seen = 0;
};

// The tree is Root! with the children A! and C!, and B below A!. B is shown to the collector but
// left out for its name, so one walk accepts three of the four nodes.
TEST(NodeTreeCollectorTest, VisitsDepthFirstAndAppendsOnEveryCollect) {
    NZynObjectManager manager;
    NZynNode* root = manager.CreateNode("Root!");
    NZynNode* a = manager.CreateNode("A!");
    NZynNode* b = manager.CreateNode("B");
    NZynNode* c = manager.CreateNode("C!");
    ASSERT_TRUE(root->AddChild(a));
    ASSERT_TRUE(a->AddChild(b));
    ASSERT_TRUE(root->AddChild(c));
    CountingCollector collector;
    EXPECT_EQ(Items(collector.Collect(root)), (std::vector<NZynNode*>{root, a, c}));
    EXPECT_EQ(collector.GetRoot(), root);
    // Collect doesn't empty the list first: the three nodes of the first walk plus the same three
    // again make 6. A caller who wants one walk's result has to call Clear in between.
    EXPECT_EQ(collector.Collect(root).GetCount(), 6);
    collector.Clear();
    EXPECT_EQ(collector.GetAccepted().GetCount(), 0);
}

// Each new node becomes the parent of the next, so the tree is one path a thousand links deep. A
// walk that recursed once per level would need as many nested calls.
TEST(NodeTreeCollectorTest, DeepChainOnAnExplicitStack) {
    NZynObjectManager manager;
    NZynNode* top = manager.CreateNode("Top!");
    NZynNode* parent = top;
    for (int i = 0; i < 1000; ++i) {
        NZynNode* child = manager.CreateNode("Link");
        ASSERT_TRUE(parent->AddChild(child));
        parent = child;
    }
    CountingCollector collector;
    collector.Collect(top);
    // The top node and 1000 links. The test reads seen and not the accepted list, which would hold
    // just the top node, as "Link" doesn't end in "!".
    EXPECT_EQ(collector.seen, 1001);
}

// Each case puts one scale on one node and names the single list it must land in, or none. The
// pairs show what decides: (1, 2, 1) counts as non-uniform with a child but not on a leaf, and (2,
// 2, 2) on a parent is listed as non-unit for a skeleton attribute but not for a null one.
TEST(ScalingCheckerTest, DefaultValueCases) {
    struct Case {
        const char* what;
        double s[3];
        bool child;
        // The attribute type to put on the node; -1 leaves the node without an attribute.
        int attribute;
        bool nonUnitTest;
        int list; // 0 none, 1 non-unit, 2 negative, 3 non-uniform
    };
    const Case cases[] = {
        {"leaf (1, 2, 1)", {1, 2, 1}, false, -1, false, 0},
        {"parent (1, 2, 1)", {1, 2, 1}, true, -1, false, 3},
        {"leaf (-1, 1, 1) non-unit off", {-1, 1, 1}, false, -1, false, 2},
        {"skeleton parent (2, 2, 2)", {2, 2, 2}, true, AttributeTypeSkeleton, true, 1},
        {"null parent (2, 2, 2)", {2, 2, 2}, true, AttributeTypeNull, true, 0},
        {"skeleton leaf (-1, 1, 1): -1 is non-unit first", {-1, 1, 1}, false, AttributeTypeSkeleton, true, 0},
        {"skeleton parent (-1, -1, -1)", {-1, -1, -1}, true, AttributeTypeSkeleton, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new manager and, below, a new checker for each case, since the checker's lists would
        // otherwise carry over from one case to the next.
        TestManager manager;
        NZynNode* node = manager.CreateNode("N");
        SetScale(node, c.s[0], c.s[1], c.s[2]);
        if (c.child) {
            ASSERT_TRUE(node->AddChild(manager.CreateNode("Child")));
        }
        if (c.attribute >= 0) {
            node->SetNodeAttribute(manager.CreateAttribute(c.attribute));
        }
        NZynScalingChecker checker;
        checker.SetCheckNonUnit(c.nonUnitTest);
        checker.Collect(node);
        // Slot 0 is a filler that makes the indices match the list numbers in Case: 1 non-unit, 2
        // negative, 3 non-uniform.
        const int counts[4] = {0, checker.GetDefaultTakeNonUnitNodes().GetCount(),
                               checker.GetDefaultTakeNegativeNodes().GetCount(),
                               checker.GetDefaultTakeNonUniformNodes().GetCount()};
        // Two truth values are compared, so the test fails when the node is missing from its list
        // and also when it turns up in another one. With list 0 all three must be empty. The count
        // is tested first, so element 0 isn't read when the list has no entry.
        for (int list = 1; list < 4; ++list) {
            EXPECT_EQ(counts[list] > 0 && checker.GetAccepted()[0] == node, list == c.list) << list;
        }
        // The node has no keyed scaling curves, so whatever its default value gives, the lists for
        // the current take stay empty.
        EXPECT_EQ(checker.GetCurrentTakeNegativeNodes().GetCount() +
                      checker.GetCurrentTakeNonUnitNodes().GetCount() +
                      checker.GetCurrentTakeNonUniformNodes().GetCount(),
                  0);
        EXPECT_EQ(checker.GetCheckNonUnit(), c.nonUnitTest);
    }
}

TEST(ScalingCheckerTest, SamplesTheKeySpanOfTheCurrentTake) {
    NZynScalingChecker checker;
    // Both defaults are read before any setter or walk, and the tolerance is compared exactly, not
    // approximately.
    EXPECT_EQ(checker.GetSamplingPeriod().GetTicks(), 1924423250LL);
    EXPECT_EQ(checker.GetTolerance(), 2.220446049250313e-16);
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("N");
    ASSERT_TRUE(node->AddChild(manager.CreateNode("Child")));
    // The take is added before it is made current by name. Its curves are separate from the node's
    // default scale, which is what lets the two sets of lists differ below.
    node->AddTakeNode("Walk");
    node->SetCurrentTakeNode("Walk");
    NZynTakeNode* take = node->GetCurrentTakeNode();
    // Uniform at both keys, non-uniform between them: found only by sampling.
    NFCurve* x = take->GetNamedCurve(TakeChannelScalingX);
    // The x scale runs 1, 3, 1 over one second while y and z get no keys. A check of the first and
    // last key alone would see nothing wrong.
    AddKey(x, NTime(0), 1.0f);
    AddKey(x, NTime(Second / 2), 3.0f);
    AddKey(x, NTime(Second), 1.0f);
    // With the non-unit test off, a scale of 3 can bring the node into a list only by being
    // non-uniform.
    checker.SetCheckNonUnit(false);
    checker.Collect(node);
    // The keys belong to Walk, so the default value stays uniform and its list empty. The node is
    // entered once for the current take, although more than one sample between the keys is
    // non-uniform.
    EXPECT_EQ(checker.GetDefaultTakeNonUniformNodes().GetCount(), 0);
    EXPECT_EQ(checker.GetCurrentTakeNonUniformNodes().GetCount(), 1);
}

// The default period goes 24 times into a second. Counting both ends of the key span gives 24 + 1
// = 25 instants, so the end key itself is sampled.
TEST(ScalingCheckerTest, OneSecondOfKeysIsSampledAtTwentyFiveInstants) {
    // A curve whose value leaves 1 only at one instant in 24: caught only when that instant is sampled.
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("N");
    ASSERT_TRUE(node->AddChild(manager.CreateNode("Child")));
    node->AddTakeNode("Walk");
    node->SetCurrentTakeNode("Walk");
    NFCurve* y = node->GetCurrentTakeNode()->GetNamedCurve(TakeChannelScalingY);
    AddKey(y, NTime(0), 1.0f);
    AddKey(y, NTime(Second), 1.0f);
    NZynScalingChecker checker;
    checker.Collect(node);
    EXPECT_EQ(checker.GetAccepted().GetCount(), 0);
    // Last instant only: a key at 1 s with a changed value makes the 25th sample non-uniform.
    AddKey(y, NTime(Second), 2.0f);
    // The first walk accepted nothing, so the same checker can be used again without clearing and
    // the count of 1 comes from this walk alone.
    checker.Collect(node);
    EXPECT_EQ(checker.GetCurrentTakeNonUniformNodes().GetCount(), 1);
}

// The keys lie at -2^62 and 2^62, so the span is 2^63 ticks, one more than a signed 64-bit integer
// can hold. Subtracting the ends as signed numbers would overflow.
TEST(ScalingCheckerTest, HugeKeySpansReturnPromptly) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("N");
    ASSERT_TRUE(node->AddChild(manager.CreateNode("Child")));
    node->AddTakeNode("Walk");
    node->SetCurrentTakeNode("Walk");
    NFCurve* z = node->GetCurrentTakeNode()->GetNamedCurve(TakeChannelScalingZ);
    AddKey(z, NTime(-(1LL << 62)), 1.0f);
    AddKey(z, NTime(1LL << 62), 1.0f);
    NZynScalingChecker checker;
    // A period of 2^61 fits four times into the span of 2^63, which leaves five instants to
    // sample.
    checker.SetSamplingPeriod(NTime(1LL << 61));
    // Thread CPU time: a loaded machine stretches the wall clock, not the work.
    const double start = ThreadCpuSeconds();
    checker.Collect(node);
    // At this period the same span has about 4.8 billion steps. A loop over every one of them is
    // what the time limit is there to catch.
    checker.SetSamplingPeriod(NTime(1924423250LL));
    checker.Collect(node);
    EXPECT_LT(ThreadCpuSeconds() - start, 30.0);
    EXPECT_EQ(checker.GetAccepted().GetCount(), 0);
}

TEST(ClashCollectorTest, DuplicateNamesInTheSubtree) {
    NZynObjectManager manager;
    NZynNode* root = manager.CreateNode("Root");
    NZynNode* first = manager.CreateNode("Twin");
    NZynNode* second = manager.CreateNode("Twin");
    ASSERT_TRUE(root->AddChild(first));
    ASSERT_TRUE(root->AddChild(second));
    // With no registry given, names are compared within the walked subtree alone.
    NZynSubtreeClashCollector collector(nullptr);
    collector.Collect(root);
    // The node met later is the one that clashes; the first Twin keeps its name unchallenged. Seen
    // nodes hold all three, the clashing one included, while the accepted list holds the clash
    // alone.
    EXPECT_EQ(Items(collector.GetClashingNodes()), (std::vector<NZynNode*>{second}));
    EXPECT_EQ(Items(collector.GetSeenNodes()), (std::vector<NZynNode*>{root, first, second}));
    EXPECT_EQ(Items(collector.GetAccepted()), (std::vector<NZynNode*>{second}));
    // Switch 0 off: every node is only collected, a second walk twice.
    NZynSubtreeClashCollector off(nullptr);
    off.SetCheck(0, false);
    off.Collect(root);
    off.Collect(root);
    // Two walks over three nodes, with the seen list not emptied in between.
    EXPECT_EQ(off.GetSeenNodes().GetCount(), 6);
    EXPECT_EQ(off.GetClashingNodes().GetCount(), 0);
}

TEST(ClashCollectorTest, SwitchesAndOutOfRangeIndices) {
    NZynSubtreeClashCollector collector(nullptr);
    const bool defaults[6] = {true, false, false, false, true, true};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(collector.GetCheck(i), defaults[i]) << i;
    }
    // The valid switches are 0 to 5. Setting one just outside either end has no effect that can be
    // read back: the getter answers false for both.
    collector.SetCheck(6, true);
    collector.SetCheck(-1, true);
    EXPECT_FALSE(collector.GetCheck(6));
    EXPECT_FALSE(collector.GetCheck(-1));
    EXPECT_FALSE(collector.CheckGenericNode(nullptr));
    EXPECT_FALSE(collector.CheckGenericNode("Thing"));
}

TEST(ClashCollectorTest, NameAnywhereUnderTheDestinationRootClashes) {
    NZynObjectManager manager;
    NZynSceneRegistry registry(&manager);
    NZynNode* deep = manager.CreateNode("Deep");
    NZynNode* middle = manager.CreateNode("Middle");
    ASSERT_TRUE(registry.GetRootNode()->AddChild(middle));
    ASSERT_TRUE(middle->AddChild(deep));
    NZynNode* incoming = manager.CreateNode("Deep");
    NZynSubtreeClashCollector collector(&registry);
    collector.Collect(incoming);
    // Deep sits two levels below the registry's root, so looking at the root's direct children
    // wouldn't find it. The incoming node is reported, not the one already there.
    EXPECT_EQ(Items(collector.GetClashingNodes()), (std::vector<NZynNode*>{incoming}));
}

TEST(SceneMoveTest, ConnectingMovesSubtreesAndDisconnectingTakesThemOut) {
    NZynObjectManager manager;
    NZynSceneRegistry registry(&manager);
    NZynNode* a = manager.CreateNode("A");
    NZynNode* b = manager.CreateNode("B");
    ASSERT_TRUE(a->AddChild(b));
    EXPECT_EQ(a->GetSceneRegistry(), nullptr);
    ASSERT_TRUE(registry.GetRootNode()->AddChild(a));
    // The registry's own root, A and B: connecting A brings its whole subtree along.
    EXPECT_EQ(registry.GetNodeCount(), 3);
    EXPECT_EQ(b->GetSceneRegistry(), &registry);
    // Moving into the registry it is in: true, nothing changes.
    EXPECT_TRUE(a->MoveToSceneRegistry(&registry, NZynNode::MoveModeAdd));
    EXPECT_EQ(registry.GetNodeCount(), 3);
    registry.GetRootNode()->RemoveChild(a);
    EXPECT_EQ(registry.GetNodeCount(), 1);
    EXPECT_EQ(a->GetSceneRegistry(), nullptr);
    EXPECT_EQ(b->GetSceneRegistry(), nullptr);
}

// The two Twins clash with each other, not with anything in the registry, which holds nothing but
// its root.
TEST(SceneMoveTest, ClashRefusesTheMoveButKeepsTheConnection) {
    NZynObjectManager manager;
    NZynSceneRegistry registry(&manager);
    NZynNode* a = manager.CreateNode("A");
    NZynNode* twin1 = manager.CreateNode("Twin");
    NZynNode* twin2 = manager.CreateNode("Twin");
    ASSERT_TRUE(a->AddChild(twin1));
    ASSERT_TRUE(a->AddChild(twin2));
    EXPECT_FALSE(a->MoveToSceneRegistry(&registry, NZynNode::MoveModeAdd));
    EXPECT_EQ(a->GetLastErrorID(), NZynNode::ErrorNodeNameClash);
    EXPECT_STREQ(a->GetLastErrorString(), "Node name clash");
    EXPECT_EQ(a->GetSceneRegistry(), nullptr);
    // Still just the root: a refused move adds no part of the subtree, not even the nodes whose
    // names are free.
    EXPECT_EQ(registry.GetNodeCount(), 1);
    // Through the connection: the child stays connected, the move is refused.
    EXPECT_TRUE(registry.GetRootNode()->AddChild(a));
    EXPECT_EQ(a->GetParent(), registry.GetRootNode());
    EXPECT_EQ(a->GetSceneRegistry(), nullptr);
    EXPECT_EQ(a->GetLastErrorID(), NZynNode::ErrorNodeNameClash);
}

TEST(SceneMoveTest, ReplaceModeMakesTheSubtreeTheWholeContent) {
    NZynObjectManager manager;
    NZynSceneRegistry registry(&manager);
    NZynNode* oldRoot = registry.GetRootNode();
    NZynNode* oldChild = manager.CreateNode("Old");
    ASSERT_TRUE(oldRoot->AddChild(oldChild));
    NZynNode* loose = manager.CreateNode("Loose");
    // Loose is listed in the registry but isn't connected below its root, so a replace that walked
    // down from the root would miss it. Its link is set by hand here.
    ASSERT_TRUE(registry.AddNode(loose));
    loose->SetSceneRegistryLink(&registry);
    NZynNode* fresh = manager.CreateNode("Fresh");
    NZynNode* leaf = manager.CreateNode("Leaf");
    ASSERT_TRUE(fresh->AddChild(leaf));
    EXPECT_TRUE(fresh->MoveToSceneRegistry(&registry, NZynNode::MoveModeReplace));
    EXPECT_EQ(registry.GetNodeCount(), 2);
    // The subtree's top takes index 0, with its child after it; the former root is gone from the
    // list.
    EXPECT_EQ(registry.GetNode(0), fresh);
    EXPECT_EQ(registry.GetNode(1), leaf);
    for (NZynNode* node : {oldRoot, oldChild, loose}) {
        EXPECT_EQ(node->GetSceneRegistry(), nullptr) << node->GetName();
    }
    // Moving to null clears the link of every node of the subtree.
    EXPECT_TRUE(fresh->MoveToSceneRegistry(nullptr, NZynNode::MoveModeAdd));
    EXPECT_EQ(leaf->GetSceneRegistry(), nullptr);
    EXPECT_EQ(registry.GetNodeCount(), 0);
}

} // namespace
