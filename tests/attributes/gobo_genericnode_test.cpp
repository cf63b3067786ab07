// Gobos (path, flags, comparison without names) and generic nodes (empty holder, run-time channels, the
// scene-registry link and its counts).
#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/genericnode.h"
#include "attributes/gobo.h"
#include "objectmodel/property.h"
#include "objectmodel/propertyhandle.h"
#include "scene/objectmanager.h"
#include "scene/sceneregistry.h"

#include <gtest/gtest.h>

using namespace zyn;

// A fresh gobo has an empty path and all three draw flags off. Creation and SetName treat the name
// differently, so the same text "Spot" is read back in two forms depending on which call stored
// it.
TEST(GoboTest, NewGoboAndPrefixAfterSetName) {
    NZynObjectManager manager;
    NZynGobo* gobo = manager.CreateGobo("Spot");
    EXPECT_STREQ(gobo->GetPath(), "");
    EXPECT_FALSE(gobo->GetDrawComponent1());
    EXPECT_FALSE(gobo->GetDrawComponent2());
    EXPECT_FALSE(gobo->GetDrawComponent3());
    EXPECT_EQ(gobo->GetObjectKind(), ObjectKindGobo);
    // A gobo has no property list, so GetProperties gives null here, unlike a generic node, whose
    // properties object is there from creation.
    EXPECT_EQ(gobo->GetProperties(), nullptr);
    // The manager keeps the name as given; SetName gives the "Video::" full name.
    EXPECT_STREQ(gobo->GetName(), "Spot");
    gobo->SetName("Spot");
    EXPECT_STREQ(gobo->GetName(), "Video::Spot");
    // A null path is accepted and reads back as an empty string, so a caller can compare GetPath
    // without a null check.
    EXPECT_TRUE(gobo->SetPath(nullptr));
    EXPECT_STREQ(gobo->GetPath(), "");
}

TEST(GoboTest, EqualityComparesPathAndFlagsNotNames) {
    NZynObjectManager manager;
    NZynGobo* a = manager.CreateGobo("A");
    NZynGobo* b = manager.CreateGobo("B");
    a->SetPath("/g.png");
    b->SetPath("/g.png");
    EXPECT_TRUE(*a == *b);
    // This is the reverse of the pair above: the names match and the paths differ. Together the
    // two checks show that a name neither makes two gobos equal nor keeps them apart.
    NZynGobo* sameName = manager.CreateGobo("A");
    sameName->SetPath("/h.png");
    EXPECT_FALSE(*a == *sameName);
    // Member function pointers let one loop run the same check on each flag setter.
    const struct {
        void (NZynGobo::*set)(bool);
    } flags[] = {
        {&NZynGobo::SetDrawComponent1}, {&NZynGobo::SetDrawComponent2}, {&NZynGobo::SetDrawComponent3}};
    // Each round starts with equal gobos. Setting the flag on b alone must break equality, and
    // setting it on a must restore it. A flag left out of operator== would therefore fail at the
    // first check of its own round.
    for (const auto& flag : flags) {
        (b->*flag.set)(true);
        EXPECT_FALSE(*a == *b);
        (a->*flag.set)(true);
        EXPECT_TRUE(*a == *b);
    }
}

TEST(GenericNodeTest, NewGenericNode) {
    NZynObjectManager manager;
    NZynGenericNode* node = manager.CreateGenericNode("Settings");
    EXPECT_STREQ(node->GetName(), "Settings");
    EXPECT_EQ(node->GetGenericNodeProperties()->GetPropertyCount(), 0);
    // The "Default" take exists from creation at index 0. Its root curve node has no children
    // because the node has no properties yet.
    EXPECT_EQ(node->GetTakeNodeCount(), 1);
    EXPECT_STREQ(node->GetTakeNodeName(0), "Default");
    EXPECT_EQ(node->GetDefaultTakeNode()->GetRootCurveNode()->GetChildCount(), 0);
    EXPECT_STREQ(node->GetTypeName(), "GenericNode");
    ASSERT_EQ(node->GetTypeFlags().GetCount(), 1);
    EXPECT_STREQ(node->GetTypeFlags().GetStringAt(0), "GenericNode");
    EXPECT_EQ(node->GetSceneRegistry(), nullptr);
    EXPECT_TRUE(node->GetGenericNodeProperties()->Is(NZynGenericNodeProperties::ClassIndex()));
    // The properties object leads back to the node that holds its takes.
    EXPECT_EQ(node->GetGenericNodeProperties()->GetTakeNodeContainer(), node);
    // An empty name is replaced by "Name" rather than stored.
    node->SetName("");
    EXPECT_STREQ(node->GetName(), "Name");
}

TEST(GenericNodeTest, SceneRegistryLinkCountsOnce) {
    NZynObjectManager manager;
    NZynSceneRegistry first(&manager);
    NZynSceneRegistry second(&manager);
    NZynGenericNode* node = manager.CreateGenericNode("G");
    EXPECT_TRUE(node->SetSceneRegistry(&first));
    EXPECT_EQ(first.GetReferenceCount(RegistryListGenericNode, node), 1);
    // Setting the registry that is already linked succeeds without taking a second reference, so
    // the count stays at 1.
    EXPECT_TRUE(node->SetSceneRegistry(&first));
    EXPECT_EQ(first.GetReferenceCount(RegistryListGenericNode, node), 1);
    EXPECT_EQ(first.FindGenericNode("G"), node);
    EXPECT_EQ(first.GetGenericNode(0), node);
    // Moving the link releases the node from the first registry before the checks below. Its only
    // reference there came from the link, so the node drops out of that list entirely.
    EXPECT_TRUE(node->SetSceneRegistry(&second));
    EXPECT_EQ(first.GetGenericNodeCount(), 0);
    EXPECT_EQ(second.GetReferenceCount(RegistryListGenericNode, node), 1);
    EXPECT_EQ(node->GetSceneRegistry(), &second);
    EXPECT_TRUE(node->SetSceneRegistry(nullptr));
    EXPECT_EQ(second.GetGenericNodeCount(), 0);
    EXPECT_EQ(node->GetSceneRegistry(), nullptr);
    // Still referenced elsewhere: the release is refused, the answer true all the same.
    ASSERT_TRUE(first.AddGenericNode(node));
    // AddGenericNode took one reference and the link adds another, giving 2. Unlinking gives back
    // only the link's own reference, so 1 remains and the node stays listed in the registry.
    ASSERT_TRUE(node->SetSceneRegistry(&first));
    EXPECT_EQ(first.GetReferenceCount(RegistryListGenericNode, node), 2);
    EXPECT_TRUE(node->SetSceneRegistry(nullptr));
    EXPECT_EQ(first.GetReferenceCount(RegistryListGenericNode, node), 1);
}

TEST(GenericNodeTest, RegistryGoneLeavesNoLink) {
    NZynObjectManager manager;
    NZynGenericNode* node = manager.CreateGenericNode("G");
    {
        // The inner scope destroys the registry while the manager and the node live on. The
        // registry's end must clear the node's link, otherwise the later SetSceneRegistry would
        // start from a dangling pointer.
        NZynSceneRegistry registry(&manager);
        node->SetSceneRegistry(&registry);
    }
    EXPECT_EQ(node->GetSceneRegistry(), nullptr);
    NZynSceneRegistry other(&manager);
    EXPECT_TRUE(node->SetSceneRegistry(&other));
    EXPECT_EQ(other.GetGenericNodeCount(), 1);
}

TEST(GenericNodeTest, AnimatableHandleGivesEveryTakeAChannel) {
    NZynObjectManager manager;
    NZynGenericNode* node = manager.CreateGenericNode("G");
    // "Walk" exists before the handle is added and "Run" is made after it, so channels are checked
    // for both orders of creation.
    ASSERT_NE(node->AddTakeNode("Walk"), nullptr);
    NZynProperty* handle = manager.CreatePropertyHandle("Gain", "Real", "Gain");
    ASSERT_NE(handle, nullptr);
    // The handle is already animatable when it is added, and the node then gives it a channel in
    // the existing takes.
    handle->SetFlag(HandleFlagAnimatable, true);
    node->AddPropertyHandle(handle);
    NObject* holder = node->GetGenericNodeProperties();
    ASSERT_EQ(holder->GetPropertyCount(), 1);
    EXPECT_TRUE(holder->GetProperty(0)->IsAnimatable());
    EXPECT_TRUE(holder->GetProperty(0)->GetFlag(PropertyFlagAnimated));
    for (int t = 0; t < 2; ++t) {
        EXPECT_NE(node->GetTakeNode(t)->GetRootCurveNode()->Find("Gain"), nullptr) << t;
    }
    NZynTakeNode* later = node->AddTakeNode("Run");
    ASSERT_NE(later, nullptr);
    EXPECT_NE(later->GetRootCurveNode()->Find("Gain"), nullptr);
    // The "Default" curve follows the handle's value.
    handle->Set(2.5);
    // 2.5 has an exact float form, so the double given to Set can be compared with the curve's
    // float by plain equality.
    EXPECT_EQ(node->GetDefaultTakeNode()->GetRootCurveNode()->Find("Gain")->FCurveGet()->GetValue(), 2.5f);
    node->RemovePropertyHandle(handle);
    EXPECT_EQ(holder->GetPropertyCount(), 0);
    // Removing the handle takes its channel out of the takes too, checked here on "Walk" and not
    // only on the default take.
    EXPECT_EQ(node->GetTakeNode(1)->GetRootCurveNode()->Find("Gain"), nullptr);
}
