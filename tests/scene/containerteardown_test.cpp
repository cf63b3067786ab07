// Tests of what a take, a take container and a whole manager leave behind when they go: a take's kept
// channel nodes and a container's bound curves that go with them are not visited twice, while those that
// outlive them (moved out of the tree, under a list of references, bound from elsewhere) let go of the dead
// object; a bound curve with a value change pending writes into no destroyed property; the handles of the
// nodes a manager deletes go once, with the handles and places it reserved for them.
#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "nodecurves.h"
#include "objectmodel/propertyhandle.h"
#include "scene/node.h"
#include "scene/nodeproperties.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takenode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// Counts the Destroying events of the nodes it is registered on.
void CountDestroying(NFCurveNode*, NFCurveNodeEvent* event, void* userData) {
    if (event != nullptr && (event->kinds & NFCurveNodeEvent::Destroying) != 0) {
        ++*static_cast<int*>(userData);
    }
}

// Counts the Destroyed events of the curves it is registered on.
void CountDestroyed(NFCurve*, NFCurveEvent* event, void* userData) {
    if (event != nullptr && (event->kinds & NFCurveEvent::Destroyed) != 0) {
        ++*static_cast<int*>(userData);
    }
}

// A take whose tree holds Transform/T/{X, Y, Z} and Intensity, each leaf with a curve.
NZynTakeNode* MakeTransformTake() {
    auto* take = new NZynTakeNode("Walk");
    NFCurveNode* root = take->GetRootCurveNode();
    NFCurveNode* translation = root->FindOrCreate("Transform", false)->FindOrCreate("T", false);
    for (const char* axis : {"X", "Y", "Z"}) {
        translation->FindOrCreate(axis, true);
    }
    root->FindOrCreate("Intensity", true);
    return take;
}

NFCurveNode* TranslationNode(NZynTakeNode* take) {
    return take->GetRootCurveNode()->Find("Transform/T");
}

TEST(ContainerTeardownTest, KeptNodesOfTheTakesTreeGoWithIt) {
    // Named channels looked up keep their nodes; the take goes with its tree, and every other holder of a
    // callback on those nodes still learns of their end, once each.
    NZynTakeNode* take = MakeTransformTake();
    ASSERT_NE(take->GetTranslationX(), nullptr);
    ASSERT_NE(take->GetTranslationZ(), nullptr);
    ASSERT_NE(take->GetIntensity(), nullptr);
    int destroyed = 0;
    NFCurveNode* x = TranslationNode(take)->Find("X");
    NFCurveNode* intensity = take->GetRootCurveNode()->Find("Intensity");
    ASSERT_TRUE(x->AddCallback(&CountDestroying, &destroyed));
    ASSERT_TRUE(intensity->AddCallback(&CountDestroying, &destroyed));
    EXPECT_EQ(x->GetCallbackCount(), 2);
    delete take;
    EXPECT_EQ(destroyed, 2);
}

TEST(ContainerTeardownTest, KeptNodesThatOutliveTheTakeLetGoOfIt) {
    // A kept node the take's tree does not destroy must not call the dead take when it goes later.
    struct Case {
        const char* name;
        // Makes the X node outlive the tree; answers it.
        NFCurveNode* (*detach)(NZynTakeNode* take);
    };
    const Case cases[] = {
        {"moved out of the tree",
         [](NZynTakeNode* take) {
             NFCurveNode* translation = TranslationNode(take);
             NFCurveNode* x = translation->Find("X");
             translation->RemoveChildAt(translation->IndexOf(x));
             return x;
         }},
        {"under a list of references",
         [](NZynTakeNode* take) {
             // X moves under a node of the tree that names it as child but holds its children as references.
             NFCurveNode* translation = TranslationNode(take);
             NFCurveNode* x = translation->Find("X");
             translation->RemoveChildAt(translation->IndexOf(x));
             NFCurveNode* links = translation->FindOrCreate("Links", false);
             links->AddChild(x);
             links->SetChildrenReferences(true);
             return x;
         }},
        {"the parent of its own tree",
         [](NZynTakeNode* take) {
             // A node of another tree whose parent chain never reaches the take's root.
             NFCurveNode* other = NFCurveNode::Create("Other", nullptr, NFCurveNode::LayerAdditive, 0);
             NFCurveNode* translation = TranslationNode(take);
             NFCurveNode* x = translation->Find("X");
             translation->RemoveChildAt(translation->IndexOf(x));
             other->AddChild(x);
             return other;
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        NZynTakeNode* take = MakeTransformTake();
        ASSERT_NE(take->GetTranslationX(), nullptr);
        ASSERT_NE(take->GetTranslationY(), nullptr);
        NFCurveNode* survivor = testCase.detach(take);
        ASSERT_NE(survivor, nullptr);
        int destroyed = 0;
        NFCurveNode* watched = survivor->GetChildCount() > 0 ? survivor->GetChild(0) : survivor;
        ASSERT_TRUE(watched->AddCallback(&CountDestroying, &destroyed));
        delete take;
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(watched->GetCallbackCount(), 1);
        // A node under references still names its old parent, which is gone.
        survivor->SetParent(nullptr);
        NFCurveNode::Destroy(survivor);
        EXPECT_EQ(destroyed, 1);
    }
}

TEST(ContainerTeardownTest, BoundCurvesGoWithTheirContainerWithoutWritingProperties) {
    // Bound Default curves, one holding a value change not delivered yet and one with another listener, go
    // with their node: destroyed alone, with its parent, with the manager. No destroyed property is written.
    for (const char* pass : {"alone", "recursive", "delete"}) {
        SCOPED_TRACE(pass);
        auto manager = std::make_unique<NZynObjectManager>();
        NZynNode* parent = manager->CreateNode("Parent");
        NZynNode* node = manager->CreateNode("Item");
        parent->AddChild(node);
        ASSERT_GT(node->GetBindingCount(), 0);
        NFCurve* x = CurveAt(node, 0, "T/X");
        NFCurve* visibility = CurveAt(node, 0, "Visibility");
        ASSERT_NE(x, nullptr);
        ASSERT_NE(visibility, nullptr);
        x->SetValue(2.0f);
        double translation[4] = {};
        node->GetNodeProperties()->GetTranslationProperty()->GetValue(translation, nullptr, NTime(0));
        EXPECT_DOUBLE_EQ(translation[0], 2.0);
        // Recorded, delivered only when the curve goes.
        x->KeyModifyBegin();
        x->SetValue(7.0f);
        int destroyed = 0;
        ASSERT_TRUE(visibility->AddCallback(&CountDestroyed, &destroyed));
        if (std::string(pass) == "alone") {
            ASSERT_TRUE(manager->DestroyNode(node, false));
        } else if (std::string(pass) == "recursive") {
            ASSERT_TRUE(manager->DestroyNode(parent, true));
        } else {
            manager.reset();
        }
        EXPECT_EQ(destroyed, 1);
    }
}

TEST(ContainerTeardownTest, CurvesBoundFromElsewhereOutliveTheContainer) {
    // A curve of no take of the node, bound to one of its properties, loses the binding when the node goes:
    // later changes and its end reach nothing of the node.
    for (bool destroyAll : {false, true}) {
        SCOPED_TRACE(destroyAll ? "delete" : "alone");
        auto manager = std::make_unique<NZynObjectManager>();
        NZynNode* node = manager->CreateNode("Item");
        std::unique_ptr<NFCurve, void (*)(NFCurve*)> loose(NFCurve::Create(), &NFCurve::Destroy);
        const int before = node->GetBindingCount();
        node->BindCurveToProperty(node->GetNodeProperties()->GetVisibilityProperty(), 0, loose.get());
        ASSERT_EQ(node->GetBindingCount(), before + 1);
        loose->SetValue(0.25f);
        EXPECT_DOUBLE_EQ(node->GetNodeProperties()->GetVisibilityProperty()->GetAsDouble(), 0.25);
        EXPECT_EQ(loose->GetCallbackCount(), 1);
        if (destroyAll) {
            manager.reset();
        } else {
            ASSERT_TRUE(manager->DestroyNode(node, false));
        }
        EXPECT_EQ(loose->GetCallbackCount(), 0);
        loose->SetValue(0.5f);
    }
}

TEST(ContainerTeardownTest, UnbindingEveryCurveLetsGoOfEachOnce) {
    // Two bindings on one curve and one elsewhere: after UnbindAllCurves no curve calls the container, and
    // the properties keep the values they had.
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("Item");
    NProperty* visibility = node->GetNodeProperties()->GetVisibilityProperty();
    NFCurve* x = CurveAt(node, 0, "T/X");
    ASSERT_NE(x, nullptr);
    const int callbacks = x->GetCallbackCount();
    ASSERT_EQ(callbacks, 1);
    node->BindCurveToProperty(visibility, 0, x);
    EXPECT_EQ(x->GetCallbackCount(), 2);
    x->SetValue(0.5f);
    EXPECT_DOUBLE_EQ(visibility->GetAsDouble(), 0.5);
    node->UnbindAllCurves();
    EXPECT_EQ(node->GetBindingCount(), 0);
    EXPECT_EQ(x->GetCallbackCount(), 0);
    x->SetValue(0.75f);
    EXPECT_DOUBLE_EQ(visibility->GetAsDouble(), 0.5);
    double translation[4] = {};
    node->GetNodeProperties()->GetTranslationProperty()->GetValue(translation, nullptr, NTime(0));
    EXPECT_DOUBLE_EQ(translation[0], 0.5);
}

TEST(ContainerTeardownTest, NodeHandlesGoOnceWithTheirManager) {
    // Nodes with handles made, with handles still reserved, with a handle of another manager attached, and
    // with kept channel nodes in a second take, plus a stand-alone handle: the manager's end deletes each
    // of its handles once, counts none of the reserved ones any more, and leaves the other manager's alone.
    const std::int64_t pooledBefore = NZynProperty::GetPooledCount();
    auto other = std::make_unique<NZynObjectManager>();
    NZynProperty* foreign = other->CreatePropertyHandle("Gain", "Real", "Gain");
    ASSERT_NE(foreign, nullptr);
    {
        NZynObjectManager manager;
        NZynScene* scene = manager.CreateScene();
        std::vector<NZynNode*> nodes;
        for (int i = 0; i < 12; ++i) {
            NZynNode* node = manager.CreateNode(("N" + std::to_string(i)).c_str());
            ASSERT_NE(node, nullptr);
            scene->GetRootNode()->AddChild(node);
            nodes.push_back(node);
        }
        ASSERT_TRUE(scene->AddTake("Walk"));
        ASSERT_TRUE(nodes[0]->HasReservedPropertyHandles());
        // Handles made for every third node.
        for (int i = 0; i < 12; i += 3) {
            ASSERT_NE(nodes[i]->GetPropertyHandle(0), nullptr);
            EXPECT_FALSE(nodes[i]->HasReservedPropertyHandles());
        }
        nodes[4]->AddPropertyHandle(foreign);
        nodes[5]->GetTakeNode(1)->GetTranslationX();
        nodes[5]->GetTakeNode(1)->GetVisibility();
        ASSERT_NE(manager.CreatePropertyHandle("Trim", "Real", "Trim"), nullptr);
        EXPECT_GT(NZynProperty::GetPooledCount() - pooledBefore, 12);
    }
    // Only the other manager's handle is left, whole.
    EXPECT_EQ(NZynProperty::GetPooledCount() - pooledBefore, 1);
    EXPECT_STREQ(foreign->GetName(), "Gain");
    EXPECT_EQ(other->GetPropertyHandleCount(), 1);
    other.reset();
    EXPECT_EQ(NZynProperty::GetPooledCount(), pooledBefore);
}

} // namespace
