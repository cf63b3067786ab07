// The scene's shortcuts for textures, materials and generic nodes, its Clear of generic nodes, takes over
// textures and materials, and destruction through the manager that leaves no entry in any scene.
#include "attributes/genericnode.h"
#include "attributes/gobo.h"
#include "attributes/material.h"
#include "attributes/texture.h"
#include "attributes/video.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/sceneregistry.h"

#include <gtest/gtest.h>

using namespace zyn;

namespace {

// Connects the object to the node as a property source, which is how it comes into the scene that
// holds the node. ASSERT_TRUE needs a void function and on failure leaves only this helper, so the
// calling test runs on.
void Use(NZynNode* node, NZynNamedObject* object) {
    ASSERT_TRUE(node->GetProperties()->ConnectSrc(object->GetProperties(), 0));
}

// Creates the node in the manager and hangs it under the scene's root, so that objects connected
// to it later count for that scene. The check is an EXPECT because the ASSERT macros do not
// compile in a function that returns a value.
NZynNode* SceneNode(NZynObjectManager& manager, NZynScene* scene, const char* name) {
    NZynNode* node = manager.CreateNode(name);
    EXPECT_TRUE(scene->GetRootNode()->AddChild(node));
    return node;
}

} // namespace

TEST(SurfaceSceneTest, TexturesAndMaterialsInRegistryOrder) {
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    NZynNode* node = SceneNode(manager, scene, "A");
    NZynTexture* wood = manager.CreateTexture("Wood");
    NZynTexture* oak = manager.CreateTexture("Oak");
    NZynMaterial* skin = manager.CreateMaterial("Skin");
    // Oak is connected before wood although wood was created first, so the order expected below is
    // that of the connections, not of creation.
    Use(node, oak);
    Use(node, skin);
    Use(node, wood);
    NBlockArray<NZynTexture*> textures(16);
    // The array already holds wood when it is passed in. Plain appending would give a count of 3,
    // and skipping entries already present would leave wood first, so the expected oak, wood shows
    // that the old content is replaced.
    textures.Add(wood);
    scene->GetTextures(textures);
    ASSERT_EQ(textures.GetCount(), 2);
    EXPECT_EQ(textures[0], oak);
    EXPECT_EQ(textures[1], wood);
    NBlockArray<NZynMaterial*> materials(16);
    scene->GetMaterials(materials);
    ASSERT_EQ(materials.GetCount(), 1);
    EXPECT_EQ(materials[0], skin);

    // The scene's takes reach its textures and materials.
    ASSERT_TRUE(scene->AddTake("Walk"));
    // The count of 2 is the take node each object had before AddTake plus Walk, which is why Walk
    // has index 1 below.
    EXPECT_EQ(oak->GetTakeNodeCount(), 2);
    EXPECT_EQ(skin->GetTakeNodeCount(), 2);
    ASSERT_TRUE(scene->SetCurrentTake("Walk"));
    EXPECT_EQ(skin->GetCurrentTakeNodeIndex(), 1);
}

TEST(SurfaceSceneTest, GenericNodesAddRemoveAndCount) {
    NZynObjectManager manager;
    NZynScene* first = manager.CreateScene();
    NZynScene* second = manager.CreateScene();
    NZynGenericNode* node = manager.CreateGenericNode("G");
    EXPECT_FALSE(first->AddGenericNode(nullptr));
    EXPECT_FALSE(first->RemoveGenericNode(nullptr));
    EXPECT_TRUE(first->AddGenericNode(node));
    EXPECT_EQ(first->GetGenericNodeCount(), 1);
    EXPECT_EQ(first->GetGenericNode(0), node);
    // The only valid index is 0 here, and an index past the end gives null.
    EXPECT_EQ(first->GetGenericNode(1), nullptr);
    // Added to the second scene, it leaves the first.
    EXPECT_TRUE(second->AddGenericNode(node));
    EXPECT_EQ(first->GetGenericNodeCount(), 0);
    EXPECT_EQ(second->GetGenericNodeCount(), 1);
    // The first scene cannot take out the second's node.
    EXPECT_FALSE(first->RemoveGenericNode(node));
    EXPECT_EQ(second->GetGenericNodeCount(), 1);
    EXPECT_TRUE(second->RemoveGenericNode(node));
    EXPECT_EQ(second->GetGenericNodeCount(), 0);
    EXPECT_EQ(node->GetSceneRegistry(), nullptr);
    // Generic nodes lack the scene's takes, and SetCurrentTake says so.
    ASSERT_TRUE(first->AddGenericNode(node));
    ASSERT_TRUE(first->AddTake("Walk"));
    EXPECT_FALSE(first->SetCurrentTake("Walk"));
    EXPECT_EQ(std::string(first->GetLastErrorString()), "Not all nodes have a take node called Walk");
}

TEST(SurfaceSceneTest, ClearDestroysTheGenericNodes) {
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    NZynGenericNode* node = manager.CreateGenericNode("G");
    ASSERT_TRUE(scene->AddGenericNode(node));
    // This node belongs to the manager but to no scene. Clear must leave it alone, so the
    // manager's count goes from 2 to 1, not to 0.
    manager.CreateGenericNode("Elsewhere");
    scene->Clear();
    EXPECT_EQ(scene->GetGenericNodeCount(), 0);
    EXPECT_EQ(manager.GetGenericNodeCount(), 1);
    EXPECT_EQ(manager.FindGenericNodeByName("G"), nullptr);
}

TEST(SurfaceSceneTest, DestroyedObjectsLeaveEveryScene) {
    NZynObjectManager manager;
    // Every object below is registered with both scenes, so one Destroy call has to reach more
    // than one registry.
    NZynScene* scenes[2] = {manager.CreateScene(), manager.CreateScene()};
    NZynTexture* texture = manager.CreateTexture("Wood");
    NZynMaterial* material = manager.CreateMaterial("Skin");
    NZynVideo* video = manager.CreateVideo("Clip");
    NZynGobo* gobo = manager.CreateGobo("Spot");
    NZynGenericNode* generic = manager.CreateGenericNode("G");
    for (NZynScene* scene : scenes) {
        NZynNode* node = SceneNode(manager, scene, "N");
        Use(node, texture);
        Use(node, material);
        ASSERT_TRUE(scene->GetSceneRegistry()->AddVideo(video));
        ASSERT_TRUE(scene->GetSceneRegistry()->AddGobo(gobo));
        ASSERT_TRUE(scene->GetSceneRegistry()->AddGenericNode(generic));
    }
    EXPECT_TRUE(manager.DestroyTexture(texture));
    EXPECT_TRUE(manager.DestroyMaterial(material));
    EXPECT_TRUE(manager.DestroyVideo(video));
    EXPECT_TRUE(manager.DestroyGobo(gobo));
    EXPECT_TRUE(manager.DestroyGenericNode(generic));
    for (NZynScene* scene : scenes) {
        NZynSceneRegistry* registry = scene->GetSceneRegistry();
        // Counts are not negative, so a sum of 0 means that each of the five lists is empty.
        EXPECT_EQ(registry->GetTextureCount() + registry->GetMaterialCount() + registry->GetVideoCount() +
                      registry->GetGoboCount() + registry->GetGenericNodeCount(),
                  0);
        // The scene's take operations walk the lists without meeting a destroyed object.
        EXPECT_TRUE(scene->AddTake("Walk"));
        NBlockArray<NString*> names(16);
        EXPECT_TRUE(scene->FillTakeNameArray(names));
        // The name strings are handed over to the caller, who has to delete them.
        for (int i = 0; i < names.GetCount(); ++i) {
            delete names[i];
        }
    }
}

TEST(SurfaceSceneTest, DeletingAManagerWithScenesAndAllKinds) {
    // The manager is on the heap so that its destruction is a step of the test itself, run while
    // both scenes are still filled.
    auto* manager = new NZynObjectManager();
    for (int s = 0; s < 2; ++s) {
        NZynScene* scene = manager->CreateScene();
        NZynNode* node = SceneNode(*manager, scene, "N");
        NZynTexture* texture = manager->CreateTexture("T");
        Use(node, texture);
        Use(node, manager->CreateMaterial("M"));
        // The video is a source of the texture, not of the node, so it hangs one connection deeper
        // than the texture and the material.
        ASSERT_TRUE(texture->GetProperties()->ConnectSrc(manager->CreateVideo("V")->GetProperties(), 0));
        scene->GetSceneRegistry()->AddGobo(manager->CreateGobo("G"));
        scene->AddGenericNode(manager->CreateGenericNode("Gen"));
        texture->CreatePropertyHandles();
        ASSERT_TRUE(scene->AddTake("Walk"));
    }
    // Nothing is checked afterwards: the test passes if the destructor gets through all the linked
    // objects without crashing.
    delete manager;
}
