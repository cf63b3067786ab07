// Geometry textures and materials against objects: name look-ups, Index mode through the node's connected
// textures and materials, and the counts a geometry and its shapes hold in a scene registry through attach,
// detach, moves, copies, clearing and destruction.
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/shape.h"
#include "attributes/texture.h"

#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/sceneregistry.h"

#include <gtest/gtest.h>

using namespace zyn;

namespace {

// Every test shares one manager, two materials and a texture, so a registry count shows how many
// geometries hold an object, not how many copies of it exist. Registries are locals of the test
// bodies; they are gone before the fixture destroys the manager they were built on.
class MeshRegistryTest : public ::testing::Test {
protected:
    // A failed ASSERT_TRUE returns only from this helper. The calling test runs on, so a refused
    // connection also shows up in the counts checked afterwards.
    void Use(NZynNode* node, NZynNamedObject* object) {
        ASSERT_TRUE(node->GetProperties()->ConnectSrc(object->GetProperties(), 0));
    }
    int Count(NZynSceneRegistry& registry, NZynMaterial* material) {
        return registry.GetReferenceCount(RegistryListMaterial, material);
    }
    int Count(NZynSceneRegistry& registry, NZynTexture* texture) {
        return registry.GetReferenceCount(RegistryListTexture, texture);
    }
    // A node under the registry's root with a mesh that uses two materials and a texture, and a shape that
    // uses the second material.
    NZynNode* MeshNode(const char* name) {
        // The mesh and its shape are filled before any registry is involved. Once the caller adds
        // the node under a registry's root, red counts 1, wood 1 and blue 2, once for the mesh and
        // once for the shape.
        NZynNode* node = manager.CreateNode(name);
        NZynMesh* mesh = manager.CreateMesh();
        mesh->AddMaterial(red);
        mesh->AddMaterial(blue);
        mesh->AddTexture(wood);
        NZynShape* shape = manager.CreateShape();
        shape->AddMaterial(blue);
        mesh->AddShape(shape, "Smile");
        node->SetNodeAttribute(mesh);
        return node;
    }
    // The cast is unchecked: it is valid only while the node's attribute is a mesh. A null
    // attribute stays null.
    NZynMesh* MeshOf(NZynNode* node) { return static_cast<NZynMesh*>(node->GetNodeAttribute()); }

    // Must stay above the three pointers below, since members are initialised in declaration order
    // and their initialisers call it.
    NZynObjectManager manager;
    NZynMaterial* red = manager.CreateMaterial("Red");
    NZynMaterial* blue = manager.CreateMaterial("Blue");
    NZynTexture* wood = manager.CreateTexture("Wood");
};

} // namespace

TEST_F(MeshRegistryTest, NamesAreLookedUpAsFullNames) {
    NZynMesh* mesh = manager.CreateMesh();
    // Takes position 0, so finding "Red" at 1 proves that the look-up respects case.
    NZynMaterial* lower = manager.CreateMaterial("red");
    NZynMaterial* unnamed = manager.CreateMaterial("");
    mesh->AddMaterial(lower);
    mesh->AddMaterial(red);
    mesh->AddMaterial(unnamed);
    EXPECT_EQ(mesh->FindMaterial("Model::Red"), 1);
    EXPECT_EQ(mesh->FindMaterial("Red"), 1);
    // An empty name is a real name and finds the unnamed material at 2, while a null name matches
    // nothing.
    EXPECT_EQ(mesh->FindMaterial(""), 2);
    EXPECT_EQ(mesh->FindMaterial(nullptr), -1);
    EXPECT_EQ(mesh->FindMaterial("Green"), -1);
    EXPECT_STREQ(mesh->GetLastErrorString(), "Material not found.");
    // The second argument selects a separate list: wood is at position 0 under 1 and is not found
    // under 0.
    mesh->AddTexture(wood, 1);
    EXPECT_EQ(mesh->FindTexture("Wood", 1), 0);
    EXPECT_EQ(mesh->FindTexture("Wood", 0), -1);
    EXPECT_STREQ(mesh->GetLastErrorString(), "Texture not found.");
    EXPECT_EQ(mesh->GetTexture(3, 1), nullptr);
    EXPECT_STREQ(mesh->GetLastErrorString(), "Parameter out of range.");
    EXPECT_EQ(mesh->AddTexture(wood, -1), -1);
    EXPECT_STREQ(mesh->GetLastErrorString(), "Texture already added.");
    EXPECT_EQ(mesh->AddMaterial(red), -1);
    EXPECT_STREQ(mesh->GetLastErrorString(), "Material already added.");
}

TEST_F(MeshRegistryTest, IndexModeResolvesThroughTheNodesConnectedObjects) {
    NZynMesh* mesh = manager.CreateMesh();
    mesh->AddTexture(wood);
    NZynLayerElementTexture* textures = mesh->GetLayer(0)->GetTextures();
    textures->SetReferenceMode(ReferenceIndex);
    // The values are not positions in the connected textures. Two distinct ones, 5 and 7, allow at
    // most two textures, however many are connected.
    for (int index : {5, 5, 7}) {
        textures->GetIndexArray().Add(index);
    }
    // Without a node there is nothing to resolve against, and the wood added directly before the
    // mode switch does not stand in.
    EXPECT_EQ(mesh->GetTextureCount(), 0);
    EXPECT_EQ(mesh->GetTexture(0), nullptr);

    NZynNode* node = manager.CreateNode("Box");
    node->SetNodeAttribute(mesh);
    NZynTexture* stone = manager.CreateTexture("Stone");
    Use(node, stone);
    // One connected texture limits the count to 1, although the index array has two distinct
    // values.
    EXPECT_EQ(mesh->GetTextureCount(), 1);
    EXPECT_EQ(mesh->GetTexture(0), stone);
    EXPECT_EQ(mesh->GetTexture(1), nullptr);
    Use(node, wood);
    Use(node, manager.CreateTexture("Glass"));
    Use(node, red);
    // Stone, wood and Glass are connected now, but the two distinct indices cap the count at 2;
    // red is a material and is left out.
    EXPECT_EQ(mesh->GetTextureCount(), 2);
    EXPECT_EQ(mesh->GetTexture(1), wood);

    NZynLayerElementMaterial* materials = mesh->GetLayer(0)->GetOrCreateMaterials();
    materials->SetReferenceMode(ReferenceIndex);
    materials->GetIndexArray().Add(0);
    EXPECT_EQ(mesh->GetMaterialCount(), 1);
    EXPECT_EQ(mesh->GetMaterial(0), red);
    ASSERT_TRUE(manager.DestroyTexture(stone));
    // Destroying stone drops its connection, so wood moves from position 1 to 0.
    EXPECT_EQ(mesh->GetTexture(0), wood);
    node->SetNodeAttribute(nullptr);
    manager.DestroyNodeAttribute(mesh);
}

TEST_F(MeshRegistryTest, SettingTheSameRegistryCountsOnceAndSwitchingReleases) {
    NZynSceneRegistry first(&manager);
    NZynSceneRegistry second(&manager);
    NZynShape* shape = manager.CreateShape();
    shape->AddMaterial(red);
    shape->AddTexture(wood, 1);
    shape->SetSceneRegistry(&first);
    shape->SetSceneRegistry(&first);
    EXPECT_EQ(Count(first, red), 1);
    EXPECT_EQ(Count(first, wood), 1);
    shape->SetSceneRegistry(&second);
    EXPECT_EQ(Count(first, red), 0);
    EXPECT_EQ(Count(second, red), 1);
    EXPECT_EQ(Count(second, wood), 1);
    // Index mode contributes nothing.
    shape->GetLayer(0)->GetMaterials()->SetReferenceMode(ReferenceIndex);
    // The second registry counted red before the mode changed, yet it must end at zero: a release
    // has to follow what was counted, not what the layers would contribute now.
    shape->SetSceneRegistry(&first);
    EXPECT_EQ(Count(first, red), 0);
    EXPECT_EQ(Count(first, wood), 1);
    shape->SetSceneRegistry(nullptr);
    EXPECT_EQ(first.GetMaterialCount() + first.GetTextureCount(), 0);
    EXPECT_EQ(second.GetMaterialCount() + second.GetTextureCount(), 0);
}

TEST_F(MeshRegistryTest, AttachDetachMoveAndDestroyBalanceTheCounts) {
    NZynSceneRegistry one(&manager);
    NZynSceneRegistry two(&manager);
    NZynNode* node = MeshNode("Box");
    ASSERT_TRUE(one.GetRootNode()->AddChild(node));
    EXPECT_EQ(Count(one, red), 1);
    EXPECT_EQ(Count(one, blue), 2);
    EXPECT_EQ(Count(one, wood), 1);

    // Adding while attached counts; a move to another scene takes exactly the counts along.
    NZynMaterial* green = manager.CreateMaterial("Green");
    MeshOf(node)->AddMaterial(green, 1);
    EXPECT_EQ(Count(one, green), 1);
    one.GetRootNode()->RemoveChild(node);
    EXPECT_EQ(one.GetMaterialCount() + one.GetTextureCount(), 0);
    ASSERT_TRUE(two.GetRootNode()->AddChild(node));
    EXPECT_EQ(Count(two, red), 1);
    EXPECT_EQ(Count(two, blue), 2);
    EXPECT_EQ(Count(two, green), 1);

    // Emptied lists leave the counts, and the detach releases exactly them.
    MeshOf(node)->ClearMaterials();
    MeshOf(node)->ClearTextures();
    // Green was added under 1, and ClearMaterials without an argument does not reach it.
    EXPECT_EQ(Count(two, green), 1);
    // Detach, re-attach, then a destroyed material: no release of what is gone.
    NZynNodeAttribute* mesh = node->SetNodeAttribute(nullptr);
    EXPECT_EQ(two.GetMaterialCount() + two.GetTextureCount(), 0);
    node->SetNodeAttribute(mesh);
    // Attaching again reads the lists afresh: the mesh's own list is empty, so blue comes from the
    // shape alone.
    EXPECT_EQ(Count(two, blue), 1);
    EXPECT_EQ(Count(two, red), 0);
    MeshOf(node)->AddMaterial(red);
    EXPECT_EQ(Count(two, red), 1);
    ASSERT_TRUE(manager.DestroyMaterial(red));
    // The new material may receive the address red had, so a leftover record of red could be
    // mistaken for it.
    NZynMaterial* later = manager.CreateMaterial("Later");
    ASSERT_NE(later, nullptr);
    MeshOf(node)->AddMaterial(later);
    ASSERT_TRUE(manager.DestroyNode(node, true));
    EXPECT_EQ(two.GetMaterialCount() + two.GetTextureCount(), 0);
}

TEST_F(MeshRegistryTest, ADeletedRegistryIsForgottenNotReleased) {
    NZynNode* node = MeshNode("Box");
    {
        NZynSceneRegistry registry(&manager);
        ASSERT_TRUE(registry.GetRootNode()->AddChild(node));
        EXPECT_EQ(Count(registry, blue), 2);
    }
    // The node and mesh outlive the registry, so both pointers must be cleared or the next switch
    // would release into a destroyed object.
    EXPECT_EQ(MeshOf(node)->GetSceneRegistry(), nullptr);
    EXPECT_EQ(MeshOf(node)->GetShape(0)->GetSceneRegistry(), nullptr);
    NZynSceneRegistry other(&manager);
    // Set on the mesh directly, without a root node; the count of 2 shows that the mesh passes the
    // registry on to its shape.
    MeshOf(node)->SetSceneRegistry(&other);
    EXPECT_EQ(Count(other, blue), 2);
    node->SetNodeAttribute(nullptr);
    EXPECT_EQ(other.GetMaterialCount() + other.GetTextureCount(), 0);
}

TEST_F(MeshRegistryTest, CopiedNodesHoldTheirOwnBalancedCounts) {
    NZynSceneRegistry registry(&manager);
    NZynNode* source = MeshNode("Source");
    NZynNode* target = manager.CreateNode("Target");
    ASSERT_TRUE(registry.GetRootNode()->AddChild(source));
    ASSERT_TRUE(registry.GetRootNode()->AddChild(target));
    target->Copy(*source);
    ASSERT_NE(MeshOf(target), nullptr);
    EXPECT_EQ(MeshOf(target)->GetMaterial(1), blue);
    // The copied shape counts its material; the copied layers of the mesh do not.
    EXPECT_EQ(Count(registry, blue), 3);
    ASSERT_TRUE(manager.DestroyNode(target, true));
    EXPECT_EQ(Count(registry, blue), 2);
    ASSERT_TRUE(manager.DestroyNode(source, true));
    EXPECT_EQ(registry.GetMaterialCount() + registry.GetTextureCount(), 0);
}
