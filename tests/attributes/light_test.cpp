// Tests of the light attribute: its holder, the four channels per take with their defaults and colours, the
// default-take accessors attached and detached, the gobo and its registrations (attach, detach, clash,
// copy, subtree moves, the clash collector) and node copies.
#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/gobo.h"
#include "attributes/light.h"
#include "attributes/null.h"
#include "objectmodel/property.h"
#include "scene/clashcollector.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/sceneregistry.h"
#include "scene/takenode.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zyn;

namespace {

// One expected curve: the path that Find takes from the root curve node, where a slash steps down
// to a child node, then the value and the colour the curve starts with. The numbers are floats
// because the curve's own values are compared with them exactly.
struct ChannelRow {
    const char* path;
    float defaultValue;
    float color[3];
};

// Six curves make up four channels, since Color is one top-level channel with three curves below
// it. The f suffixes matter: 0.97 as a double would not equal the float that the curve hands back.
const ChannelRow ChannelRows[] = {
    {"Color/X", 1.0f, {1.0f, 0.0f, 0.0f}},       {"Color/Y", 1.0f, {0.0f, 1.0f, 0.0f}},
    {"Color/Z", 1.0f, {0.0f, 0.0f, 1.0f}},       {"Intensity", 100.0f, {0.97f, 0.91f, 0.11f}},
    {"Cone angle", 45.0f, {0.82f, 0.1f, 0.71f}}, {"Fog", 50.0f, {0.82f, 0.38f, 0.1f}},
};

// Answers null for a null take, for a path that is not there and for a node without a curve. Tests
// that use the result directly depend on the channel being present, so assert on it first where
// that is what is being tested.
NFCurve* ChannelCurve(NZynTakeNode* take, const char* path) {
    NFCurveNode* node = take != nullptr ? take->GetRootCurveNode()->Find(path) : nullptr;
    return node != nullptr ? node->FCurveGet() : nullptr;
}

// Counts the direct children of the root by exact name, so "Color" is seen but the X, Y and Z
// below it are not. Find stops at a single node and could not show a channel that was added twice;
// this count can.
int CountNamed(NZynTakeNode* take, const char* name) {
    NFCurveNode* root = take->GetRootCurveNode();
    int count = 0;
    for (int i = 0; i < root->GetChildCount(); ++i) {
        count += std::strcmp(root->GetChild(i)->GetName(), name) == 0 ? 1 : 0;
    }
    return count;
}

// Reads the stored property and bypasses the GetDefault accessors, which answer from the "Default"
// take's curve while the light is attached. That difference is what lets a test see curve and
// property apart. The name must exist, as the found property is used unchecked.
double PropertyValue(NZynLight* light, const char* name) {
    return light->GetProperties()->FindProperty(name)->GetAsDouble();
}

class LightTest : public ::testing::Test {
protected:
    // Googletest builds a new fixture for each test, so every test starts with its own manager and
    // its attribute counts are not disturbed by other tests.
    NZynObjectManager manager;

    // A light node under the scene's root.
    NZynNode* LightNode(NZynScene* scene, const char* name, NZynLight** light) {
        // The light is attached before the node joins the scene and has no gobo yet, so a scene
        // built this way starts without gobo entries. The light comes back through the pointer
        // argument, the node as the result.
        NZynNode* node = manager.CreateNode(name);
        *light = manager.CreateLight();
        node->SetNodeAttribute(*light);
        scene->GetRootNode()->AddChild(node);
        return node;
    }
    // Each call makes a new object, even for a name used before. Two calls with "Leaves" therefore
    // give two gobos that share a name, which is exactly what the clash tests need.
    NZynGobo* Gobo(const char* name) {
        NZynGobo* gobo = manager.CreateGobo(name);
        gobo->SetName(name);
        return gobo;
    }
};

// A light without a node has no take to read, so these accessors answer from the light's own
// properties.
TEST_F(LightTest, NewDetachedLightAnswersItsDefaults) {
    NZynLight* light = manager.CreateLight();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetAttributeType(), AttributeTypeLight);
    EXPECT_EQ(light->GetDefaultIntensity(), 100.0);
    EXPECT_EQ(light->GetDefaultConeAngle(), 45.0);
    EXPECT_EQ(light->GetDefaultFog(), 50.0);
    EXPECT_TRUE(light->GetDefaultColor() == NZynColor(1.0, 1.0, 1.0, 1.0));
    EXPECT_EQ(light->GetLightType(), 0);
    EXPECT_TRUE(light->GetCastLight());
    EXPECT_EQ(light->GetGobo(), nullptr);
    EXPECT_STREQ(light->GetTypeName(), "Light");
    NStringList flags = light->GetTypeFlags();
    ASSERT_EQ(flags.GetCount(), 1);
    EXPECT_STREQ(flags.GetStringAt(0), "Light");

    // The order of collection is checked along with the names: the two plain settings come first,
    // then the four properties that have a channel in the takes.
    NBlockArray<NProperty*> collected(8);
    light->CollectProperties(collected);
    const char* const names[] = {"LightType", "CastLightOnObject", "Color", "Intensity", "Cone angle", "Fog"};
    ASSERT_EQ(collected.GetCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(collected[i]->GetName(), names[i]);
    }
    // Starts at 2 to pass over LightType and CastLightOnObject, for which no animated flag is
    // expected here.
    for (int i = 2; i < 6; ++i) {
        EXPECT_TRUE(collected[i]->IsAnimated()) << names[i];
    }
    // The stored values through their properties, and the type texts.
    light->SetLightType(NZynLight::LightSpot);
    // The collected pointers are the light's own properties, so values set after collecting show
    // through them: the spot type reads as 2.0 and a false flag as 0.0.
    light->SetCastLight(false);
    EXPECT_EQ(collected[0]->GetAsDouble(), 2.0);
    EXPECT_EQ(collected[1]->GetAsDouble(), 0.0);
    EXPECT_STREQ(NZynLightProperties::LightTypeText(1), "Infinite Light");
    // The texts end at type 2. The first number above the range and the first below it both give
    // null instead of a text.
    EXPECT_EQ(NZynLightProperties::LightTypeText(3), nullptr);
    EXPECT_EQ(NZynLightProperties::LightTypeText(-1), nullptr);
    // Stored unchecked.
    light->SetLightType(7);
    // Type 7 has no text, yet it is kept as given. Code that turns the type into text must
    // therefore be ready for null.
    EXPECT_EQ(light->GetLightType(), 7);
}

// Tells two sources of a start value apart: the fixed channel table, which fills the curves on
// attaching, and the light's properties, which attaching leaves alone.
TEST_F(LightTest, AttachingGivesEveryTakeTheChannelTableNotThePropertyValues) {
    NZynNode* node = manager.CreateNode("Lamp");
    node->AddTakeNode("Walk");
    NZynLight* light = manager.CreateLight();
    // The light is still detached, so the 70 goes to the property alone. It differs from the
    // table's 100 on purpose, to show which of the two the new curve receives.
    light->SetDefaultIntensity(70.0);
    node->SetNodeAttribute(light);
    for (int t = 0; t < node->GetTakeNodeCount(); ++t) {
        NZynTakeNode* take = node->GetTakeNode(t);
        SCOPED_TRACE(take->GetName());
        // The Color node only groups its three components and has no curve itself. A missing node
        // would fail here too, because the result of Find is used directly.
        EXPECT_EQ(take->GetRootCurveNode()->Find("Color")->FCurveGet(), nullptr);
        for (const ChannelRow& row : ChannelRows) {
            SCOPED_TRACE(row.path);
            NFCurve* curve = ChannelCurve(take, row.path);
            ASSERT_NE(curve, nullptr);
            // Holds for both takes, "Walk" included, which was added before the light was
            // attached.
            EXPECT_EQ(curve->GetValue(), row.defaultValue);
            float color[3];
            curve->GetColor(color[0], color[1], color[2]);
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(color[c], row.color[c]);
            }
        }
    }
    // The curve holds the table's 100, the property keeps 70, the accessor reads the curve.
    EXPECT_EQ(PropertyValue(light, "Intensity"), 70.0);
    EXPECT_EQ(light->GetDefaultIntensity(), 100.0);
    // The light binds no curve: a curve change leaves the property.
    ChannelCurve(node->GetDefaultTakeNode(), "Intensity")->SetValue(20.0f);
    EXPECT_EQ(PropertyValue(light, "Intensity"), 70.0);
    // The accessor follows the curve down to 20 while the property stays at 70, so the two can
    // drift apart as long as the light is attached.
    EXPECT_EQ(light->GetDefaultIntensity(), 20.0);
    // Attaching again finds the channels: no second one.
    light->AddChannels(node->GetTakeNode(1));
    EXPECT_EQ(CountNamed(node->GetTakeNode(1), "Intensity"), 1);
    EXPECT_EQ(CountNamed(node->GetTakeNode(1), "Color"), 1);
}

// Checks that the setters write both the "Default" take's curve and the property, whichever take
// is current, and that the property steps in when the curve is gone.
TEST_F(LightTest, DefaultTakeAccessorsWriteTheDefaultTakeAndTheProperty) {
    NZynNode* node = manager.CreateNode("Lamp");
    node->AddTakeNode("Walk");
    NZynLight* light = manager.CreateLight();
    node->SetNodeAttribute(light);
    // Makes "Walk" current, so a setter that wrote to the current take instead of the default one
    // would be caught by the checks on "Walk" below.
    node->SetCurrentTakeNode(1);
    light->SetDefaultConeAngle(30.0);
    light->SetDefaultFog(5.0);
    // The three components are exact in binary and survive the trip through float curves
    // unchanged. The alpha of 0.1 has no channel to go to.
    light->SetDefaultColor(NZynColor(0.25, 0.5, 0.75, 0.1));
    NZynTakeNode* defaults = node->GetDefaultTakeNode();
    NZynTakeNode* walk = node->GetTakeNode(1);
    EXPECT_EQ(ChannelCurve(defaults, "Cone angle")->GetValue(), 30.0f);
    EXPECT_EQ(ChannelCurve(walk, "Cone angle")->GetValue(), 45.0f);
    EXPECT_EQ(ChannelCurve(defaults, "Fog")->GetValue(), 5.0f);
    EXPECT_EQ(ChannelCurve(defaults, "Color/Y")->GetValue(), 0.5f);
    EXPECT_EQ(ChannelCurve(walk, "Color/Y")->GetValue(), 1.0f);
    EXPECT_EQ(PropertyValue(light, "Cone angle"), 30.0);
    // Alpha reads back as 1.0 and not as the 0.1 that was passed in, since the accessor builds the
    // colour from three components.
    EXPECT_TRUE(light->GetDefaultColor() == NZynColor(0.25, 0.5, 0.75, 1.0));

    // Without the channel in the "Default" take the property answers and takes the value.
    NFCurveNode* root = defaults->GetRootCurveNode();
    // Destroying the child and invalidating the cache belong together. Without the second step the
    // take might go on using a curve it had looked up before and that no longer exists.
    root->RemoveAndDestroyChildAt(root->IndexOfName("Fog"));
    defaults->InvalidateChannelCache();
    // The 5.0 comes from the property, which the earlier setter wrote together with the curve.
    EXPECT_EQ(light->GetDefaultFog(), 5.0);
    light->SetDefaultFog(9.0);
    EXPECT_EQ(light->GetDefaultFog(), 9.0);
    // The "Walk" take still has its Fog curve at 50, so neither reading nor writing falls back to
    // another take when the default one lacks the channel.
    EXPECT_EQ(ChannelCurve(walk, "Fog")->GetValue(), 50.0f);
}

// Three takes are present, the default one and the two added here, and all of them must lose the
// channels on detaching.
TEST_F(LightTest, DetachingRemovesAllFourChannelsFromEveryTake) {
    NZynNode* node = manager.CreateNode("Lamp");
    node->AddTakeNode("Walk");
    node->AddTakeNode("Run");
    NZynLight* light = manager.CreateLight();
    node->SetNodeAttribute(light);
    // Setting a null attribute hands the old one back instead of destroying it, so the test has to
    // destroy the light itself at the end.
    EXPECT_EQ(node->SetNodeAttribute(nullptr), light);
    for (int t = 0; t < node->GetTakeNodeCount(); ++t) {
        // Looking at the top level is enough: once the Color node is gone, its X, Y and Z curves
        // have gone with it.
        for (const char* name : {"Color", "Intensity", "Cone angle", "Fog"}) {
            EXPECT_EQ(CountNamed(node->GetTakeNode(t), name), 0) << t << name;
        }
    }
    // Detached again: the property answers.
    EXPECT_EQ(light->GetDefaultIntensity(), 100.0);
    manager.DestroyNodeAttribute(light);
}

// Follows one light through link, attach, replace, clear and detach. The registry counts a gobo
// only while the light that links it is attached to a node in the scene.
TEST_F(LightTest, GoboRegistersOnAttachAndSetAndReleasesOnDetach) {
    NZynScene* scene = manager.CreateScene();
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    NZynGobo* gobo = Gobo("Leaves");
    NZynNode* node = manager.CreateNode("Lamp");
    scene->GetRootNode()->AddChild(node);
    NZynLight* light = manager.CreateLight();
    // Detached: only the link.
    EXPECT_TRUE(light->SetGobo(gobo));
    EXPECT_EQ(registry->GetReferenceCount(RegistryListGobo, gobo), 0);
    node->SetNodeAttribute(light);
    // The node was in the scene already, so attaching the light registers the gobo that was linked
    // earlier, and the count goes from 0 to 1.
    EXPECT_EQ(registry->GetReferenceCount(RegistryListGobo, gobo), 1);
    // Another gobo: the old one released, the new one counted.
    NZynGobo* other = Gobo("Stars");
    EXPECT_TRUE(light->SetGobo(other));
    EXPECT_EQ(registry->GetReferenceCount(RegistryListGobo, gobo), 0);
    EXPECT_EQ(registry->GetReferenceCount(RegistryListGobo, other), 1);
    // Null releases and answers true.
    EXPECT_TRUE(light->SetGobo(nullptr));
    EXPECT_EQ(registry->GetGoboCount(), 0);
    // Links a gobo again so that the detach on the next line has a count to release.
    EXPECT_TRUE(light->SetGobo(other));
    node->SetNodeAttribute(nullptr);
    EXPECT_EQ(registry->GetGoboCount(), 0);
    // Detaching gives up the registration but not the link, so attaching the light again could
    // register the same gobo.
    EXPECT_EQ(light->GetGobo(), other);
    manager.DestroyNodeAttribute(light);
}

// A clash means two different gobo objects with one name in the same registry. The order inside
// SetGobo decides the outcome: release the old gobo first, then try to register the new one.
TEST_F(LightTest, GoboClashLeavesTheLightWithoutGoboAndTheRegistryUnchanged) {
    NZynScene* scene = manager.CreateScene();
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    NZynLight* first = nullptr;
    NZynLight* second = nullptr;
    LightNode(scene, "A", &first);
    LightNode(scene, "B", &second);
    NZynGobo* gobo = Gobo("Leaves");
    NZynGobo* twin = Gobo("Leaves");
    NZynGobo* old = Gobo("Old");
    ASSERT_TRUE(first->SetGobo(gobo));
    // Gives the second light a gobo of its own, so that the failed call has something to lose.
    ASSERT_TRUE(second->SetGobo(old));
    EXPECT_FALSE(second->SetGobo(twin));
    // After a refusal the light holds neither the new gobo nor the old one. A caller that wants to
    // keep the old gobo must set it again.
    EXPECT_EQ(second->GetGobo(), nullptr);
    EXPECT_EQ(registry->GetLastErrorID(), NZynSceneRegistry::ErrorGoboNameClash);
    // The old gobo was released before the refusal; the first light's entry stands alone.
    ASSERT_EQ(registry->GetGoboCount(), 1);
    EXPECT_EQ(registry->GetGobo(0), gobo);
    EXPECT_EQ(registry->GetReferenceCount(RegistryListGobo, gobo), 1);
    // The same gobo object in a second light is another count, not a clash.
    EXPECT_TRUE(second->SetGobo(gobo));
    EXPECT_EQ(registry->GetReferenceCount(RegistryListGobo, gobo), 2);
}

// Uses plain assignment between two lights, where the target is in a scene and the source is not.
TEST_F(LightTest, CopyTakesTypeGoboAndCastFlagOnlyAndRegistersTheGobo) {
    NZynScene* scene = manager.CreateScene();
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    NZynLight* target = nullptr;
    NZynNode* targetNode = LightNode(scene, "Target", &target);
    NZynLight* source = manager.CreateLight();
    NZynGobo* gobo = Gobo("Leaves");
    // The source is detached, so this adds no count. The single count seen after the assignment
    // belongs to the target alone.
    source->SetGobo(gobo);
    source->SetLightType(NZynLight::LightInfinite);
    source->SetCastLight(false);
    source->SetDefaultIntensity(12.0);
    *target = *source;
    EXPECT_EQ(target->GetLightType(), 1);
    EXPECT_FALSE(target->GetCastLight());
    EXPECT_EQ(target->GetGobo(), gobo);
    EXPECT_EQ(registry->GetReferenceCount(RegistryListGobo, gobo), 1);
    // The source's 12 does not arrive: the target keeps the 100 its channel got on attaching, in
    // the accessor and in the curve.
    EXPECT_EQ(target->GetDefaultIntensity(), 100.0);
    EXPECT_EQ(ChannelCurve(targetNode->GetDefaultTakeNode(), "Intensity")->GetValue(), 100.0f);
}

TEST_F(LightTest, NodeCopyMakesALightAndCopiesIntoAnExistingOne) {
    NZynNode* source = manager.CreateNode("Source");
    NZynLight* sourceLight = manager.CreateLight();
    source->SetNodeAttribute(sourceLight);
    sourceLight->SetLightType(NZynLight::LightSpot);
    sourceLight->SetDefaultFog(3.0);
    NZynNode* target = manager.CreateNode("Target");
    target->SetNodeAttribute(manager.CreateNull());
    // Counts the source's light and the target's null attribute. The copy swaps the null for a new
    // light, so the total must stay the same.
    const int attributes = manager.GetNodeAttributeCount();
    target->Copy(*source);
    auto* copied = static_cast<NZynLight*>(target->GetNodeAttributeOfType(AttributeTypeLight));
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, sourceLight);
    EXPECT_EQ(manager.GetNodeAttributeCount(), attributes);
    EXPECT_EQ(copied->GetLightType(), 2);
    // The fog travelled with the takes.
    EXPECT_EQ(copied->GetDefaultFog(), 3.0);
    // The takes are copied and a light is attached as well; a second Fog channel would show that
    // attaching had not found the copied one.
    EXPECT_EQ(CountNamed(target->GetDefaultTakeNode(), "Fog"), 1);
    sourceLight->SetLightType(NZynLight::LightInfinite);
    target->Copy(*source);
    // The target has a light by now, so the second copy fills that same object. Pointers to it
    // stay valid and only its values change.
    EXPECT_EQ(target->GetNodeAttribute(), copied);
    EXPECT_EQ(copied->GetLightType(), 1);
}

TEST_F(LightTest, SubtreeMovesCarryTheLightsGoboCounts) {
    NZynScene* first = manager.CreateScene();
    NZynScene* second = manager.CreateScene();
    NZynLight* light = nullptr;
    NZynNode* node = LightNode(first, "Lamp", &light);
    NZynGobo* gobo = Gobo("Leaves");
    ASSERT_TRUE(light->SetGobo(gobo));
    EXPECT_EQ(first->GetSceneRegistry()->GetReferenceCount(RegistryListGobo, gobo), 1);
    // Adding the node below another scene's root takes it out of the first scene, and the gobo
    // count moves with it, from 1 and 0 to 0 and 1.
    second->GetRootNode()->AddChild(node);
    EXPECT_EQ(first->GetSceneRegistry()->GetReferenceCount(RegistryListGobo, gobo), 0);
    EXPECT_EQ(second->GetSceneRegistry()->GetReferenceCount(RegistryListGobo, gobo), 1);
    // Out of every scene: no count anywhere; detaching then releases nothing more.
    node->MoveToSceneRegistry(nullptr, NZynNode::MoveModeAdd);
    EXPECT_EQ(second->GetSceneRegistry()->GetGoboCount(), 0);
    // The light still links the gobo here but is in no registry, so the detach must not release a
    // count a second time.
    node->SetNodeAttribute(nullptr);
    EXPECT_EQ(second->GetSceneRegistry()->GetGoboCount(), 0);
    manager.DestroyNodeAttribute(light);
}

// Each block makes a new collector, because what it has seen and what clashes are kept inside it.
TEST_F(LightTest, ClashCollectorTestsGobosAgainstTheDestinationAndTheSeenOnes) {
    NZynScene* destinationScene = manager.CreateScene();
    NZynSceneRegistry* destination = destinationScene->GetSceneRegistry();
    NZynLight* there = nullptr;
    LightNode(destinationScene, "There", &there);
    NZynGobo* gobo = Gobo("Leaves");
    ASSERT_TRUE(there->SetGobo(gobo));

    // A subtree (not in a scene) with two lights.
    NZynNode* top = manager.CreateNode("Top");
    NZynNode* a = manager.CreateNode("A");
    NZynNode* b = manager.CreateNode("B");
    top->AddChild(a);
    top->AddChild(b);
    NZynLight* lightA = manager.CreateLight();
    NZynLight* lightB = manager.CreateLight();
    a->SetNodeAttribute(lightA);
    b->SetNodeAttribute(lightB);
    // The subtree is in no scene, so this is a bare link and registers nothing. The other light
    // has no gobo yet, which is why a single gobo is seen below.
    lightA->SetGobo(gobo);

    // The same gobo object registered in the destination is no clash.
    {
        NZynSubtreeClashCollector collector(destination);
        collector.Collect(top);
        EXPECT_EQ(collector.GetClashingGobos().GetCount(), 0);
        ASSERT_EQ(collector.GetSeenGobos().GetCount(), 1);
        EXPECT_EQ(collector.GetSeenGobos()[0], gobo);
    }
    // Another gobo of that name is, against the destination and against a seen one.
    NZynGobo* twin = Gobo("Leaves");
    lightB->SetGobo(twin);
    {
        // Without a destination the gobos are compared with each other alone. The first light's
        // gobo is met first, so the twin is the one reported, and it is still listed among the
        // seen ones, giving 2.
        NZynSubtreeClashCollector collector(nullptr);
        collector.Collect(top);
        ASSERT_EQ(collector.GetClashingGobos().GetCount(), 1);
        EXPECT_EQ(collector.GetClashingGobos()[0], twin);
        EXPECT_EQ(collector.GetSeenGobos().GetCount(), 2);
    }
    // Takes the first gobo out of the subtree, so that the clash below can come from the
    // destination and from nowhere else.
    lightA->SetGobo(nullptr);
    {
        NZynSubtreeClashCollector collector(destination);
        collector.Collect(top);
        ASSERT_EQ(collector.GetClashingGobos().GetCount(), 1);
        EXPECT_EQ(collector.GetClashingGobos()[0], twin);
    }
    // Switch 4 off: collected only.
    {
        NZynSubtreeClashCollector collector(destination);
        // Must be set before Collect, which does the comparing while it walks the subtree.
        collector.SetCheck(NZynSubtreeClashCollector::CheckGobos, false);
        collector.Collect(top);
        EXPECT_EQ(collector.GetClashingGobos().GetCount(), 0);
        EXPECT_EQ(collector.GetSeenGobos().GetCount(), 1);
    }
    // The move refuses with the gobo code and changes nothing.
    NZynScene* other = manager.CreateScene();
    // Puts the two gobos of one name back into the subtree. The receiving scene has no gobos, so
    // the refusal comes from the subtree itself.
    lightA->SetGobo(gobo);
    const int before = other->GetSceneRegistry()->GetNodeCount();
    EXPECT_FALSE(top->MoveToSceneRegistry(other->GetSceneRegistry(), NZynNode::MoveModeAdd));
    EXPECT_EQ(top->GetLastErrorID(), NZynNode::ErrorGoboNameClash);
    EXPECT_EQ(other->GetSceneRegistry()->GetNodeCount(), before);
    // Not even the first of the two gobos stays registered, so the refused move leaves no
    // half-done state behind.
    EXPECT_EQ(other->GetSceneRegistry()->GetGoboCount(), 0);
}

// The gobo is destroyed while a light links it and the registry counts it; both must let go of it,
// or later walks would follow a dangling pointer.
TEST_F(LightTest, DestroyingAGoboClearsTheLightsThatProjectIt) {
    NZynScene* scene = manager.CreateScene();
    NZynLight* light = nullptr;
    LightNode(scene, "Lamp", &light);
    NZynGobo* gobo = Gobo("Leaves");
    ASSERT_TRUE(light->SetGobo(gobo));
    EXPECT_TRUE(manager.DestroyGobo(gobo));
    EXPECT_EQ(light->GetGobo(), nullptr);
    EXPECT_EQ(scene->GetSceneRegistry()->GetGoboCount(), 0);
    // Walking the subtree and moving it touch no freed gobo.
    NZynSubtreeClashCollector collector(nullptr);
    collector.Collect(scene->GetRootNode());
    EXPECT_EQ(collector.GetSeenGobos().GetCount(), 0);
}

} // namespace
