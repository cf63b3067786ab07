// Materials, textures, videos, gobos and generic nodes in scene registries: registration when connected to a
// node, the clash collector's tests, their registrations following a moved subtree, and destruction that
// leaves no entry behind.
#include "attributes/genericnode.h"
#include "attributes/gobo.h"
#include "attributes/material.h"
#include "attributes/texture.h"
#include "attributes/video.h"
#include "scene/clashcollector.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/sceneregistry.h"

#include <gtest/gtest.h>

#include <memory>

using namespace zyn;

namespace {

void Use(NZynNode* node, NZynNamedObject* object) {
    ASSERT_TRUE(node->GetProperties()->ConnectSrc(object->GetProperties(), 0));
}

void Link(NZynVideo* video, NZynTexture* texture) {
    ASSERT_TRUE(texture->GetTextureProperties()->ConnectSrc(video->GetVideoProperties(), 0));
}

class SurfaceRegistryTest : public ::testing::Test {
protected:
    // A node of the registry, under its root.
    NZynNode* SceneNode(NZynSceneRegistry& registry, const char* name) {
        NZynNode* node = manager.CreateNode(name);
        EXPECT_TRUE(registry.GetRootNode()->AddChild(node));
        EXPECT_EQ(node->GetSceneRegistry(), &registry);
        return node;
    }

    NZynObjectManager manager;
    NZynSceneRegistry registry{&manager};
};

} // namespace

TEST_F(SurfaceRegistryTest, UsedByTwoNodesListedOnceWithCountOne) {
    NZynNode* a = SceneNode(registry, "A");
    NZynNode* b = SceneNode(registry, "B");
    NZynTexture* texture = manager.CreateTexture("Wood");
    NZynMaterial* material = manager.CreateMaterial("Skin");
    NZynVideo* video = manager.CreateVideo("Clip");
    for (NZynNode* node : {a, b}) {
        Use(node, texture);
        Use(node, material);
    }
    Link(video, texture);
    EXPECT_EQ(registry.GetTextureCount(), 1);
    EXPECT_EQ(registry.GetMaterialCount(), 1);
    EXPECT_EQ(registry.GetVideoCount(), 1);
    EXPECT_EQ(registry.GetReferenceCount(RegistryListTexture, texture), 1);
    EXPECT_EQ(registry.GetReferenceCount(RegistryListMaterial, material), 1);
    EXPECT_EQ(registry.GetReferenceCount(RegistryListVideo, video), 1);
    EXPECT_EQ(registry.FindTexture("Texture::Wood"), texture);
    EXPECT_EQ(registry.GetMaterial(0), material);
    EXPECT_EQ(registry.FindVideo("Video::Clip"), video);
    // A second texture of the same clip on another node of the registry adds nothing.
    NZynTexture* other = manager.CreateTexture("Oak");
    Use(b, other);
    Link(video, other);
    EXPECT_EQ(registry.GetReferenceCount(RegistryListVideo, video), 1);
}

TEST_F(SurfaceRegistryTest, NodeOutsideAnyRegistryAddsNothing) {
    NZynNode* loose = manager.CreateNode("Loose");
    NZynTexture* texture = manager.CreateTexture("Wood");
    NZynMaterial* material = manager.CreateMaterial("Skin");
    NZynVideo* video = manager.CreateVideo("Clip");
    Use(loose, texture);
    Use(loose, material);
    Link(video, texture);
    EXPECT_EQ(registry.GetTextureCount(), 0);
    EXPECT_EQ(registry.GetMaterialCount(), 0);
    EXPECT_EQ(registry.GetVideoCount(), 0);
}

TEST_F(SurfaceRegistryTest, AnotherObjectOfTheSameNameIsNotRegistered) {
    NZynNode* a = SceneNode(registry, "A");
    NZynTexture* first = manager.CreateTexture("Wood");
    NZynTexture* second = manager.CreateTexture("Wood");
    Use(a, first);
    Use(a, second);
    EXPECT_EQ(registry.GetTextureCount(), 1);
    EXPECT_EQ(registry.GetTexture(0), first);
}

TEST_F(SurfaceRegistryTest, OnlyNodesRegisterAndOnlyTexturesLinkClips) {
    SceneNode(registry, "A");
    NZynMaterial* material = manager.CreateMaterial("Skin");
    NZynTexture* texture = manager.CreateTexture("Wood");
    NZynVideo* video = manager.CreateVideo("Clip");
    // A texture under a material, a clip under a material: no owner of the expected kind, nothing happens.
    ASSERT_TRUE(material->GetProperties()->ConnectSrc(texture->GetProperties(), 0));
    ASSERT_TRUE(material->GetProperties()->ConnectSrc(video->GetProperties(), 0));
    ASSERT_TRUE(video->SetFileName("/v.avi"));
    EXPECT_STREQ(texture->GetMediaName(), "");
    EXPECT_EQ(registry.GetTextureCount() + registry.GetVideoCount() + registry.GetMaterialCount(), 0);
}

TEST_F(SurfaceRegistryTest, UsedObjectsFollowAMovedSubtree) {
    NZynSceneRegistry other(&manager);
    NZynNode* stay = SceneNode(registry, "Stay");
    NZynNode* parent = manager.CreateNode("Parent");
    NZynNode* child = manager.CreateNode("Child");
    ASSERT_TRUE(parent->AddChild(child));
    NZynTexture* shared = manager.CreateTexture("Shared");
    NZynTexture* own = manager.CreateTexture("Own");
    NZynMaterial* material = manager.CreateMaterial("Skin");
    NZynVideo* video = manager.CreateVideo("Clip");
    Use(stay, shared);
    Use(child, shared);
    Use(child, own);
    Use(parent, material);
    Link(video, own);
    // Outside any scene nothing is registered; joining the scene registers everything once.
    EXPECT_EQ(registry.GetTextureCount(), 1);
    ASSERT_TRUE(registry.GetRootNode()->AddChild(parent));
    EXPECT_EQ(registry.GetTextureCount(), 2);
    EXPECT_EQ(registry.GetReferenceCount(RegistryListTexture, shared), 1);
    EXPECT_EQ(registry.GetReferenceCount(RegistryListTexture, own), 1);
    EXPECT_EQ(registry.GetReferenceCount(RegistryListMaterial, material), 1);
    EXPECT_EQ(registry.GetReferenceCount(RegistryListVideo, video), 1);

    // Into the other scene: what only the subtree uses leaves, what "Stay" still uses stays, and the other
    // scene lists all of the subtree's objects once.
    ASSERT_TRUE(other.GetRootNode()->AddChild(parent));
    EXPECT_EQ(registry.GetReferenceCount(RegistryListTexture, shared), 1);
    EXPECT_EQ(registry.GetReferenceCount(RegistryListTexture, own), 0);
    EXPECT_EQ(registry.GetMaterialCount(), 0);
    EXPECT_EQ(registry.GetVideoCount(), 0);
    EXPECT_EQ(other.GetTextureCount(), 2);
    EXPECT_EQ(other.GetReferenceCount(RegistryListTexture, shared), 1);
    EXPECT_EQ(other.GetReferenceCount(RegistryListMaterial, material), 1);
    EXPECT_EQ(other.GetReferenceCount(RegistryListVideo, video), 1);

    // Out of every scene: nothing is left behind.
    other.GetRootNode()->RemoveChild(parent);
    EXPECT_EQ(parent->GetSceneRegistry(), nullptr);
    EXPECT_EQ(other.GetTextureCount() + other.GetMaterialCount() + other.GetVideoCount(), 0);
    EXPECT_EQ(registry.GetTextureCount(), 1);
}

TEST_F(SurfaceRegistryTest, ClashCollectorTestsMaterialsTexturesAndVideos) {
    NZynNode* a = SceneNode(registry, "A");
    NZynTexture* listed = manager.CreateTexture("Wood");
    Use(a, listed);
    NZynVideo* listedClip = manager.CreateVideo("Clip");
    Link(listedClip, listed);

    NZynNode* top = manager.CreateNode("Top");
    NZynNode* left = manager.CreateNode("Left");
    NZynNode* right = manager.CreateNode("Right");
    ASSERT_TRUE(top->AddChild(left));
    ASSERT_TRUE(top->AddChild(right));
    NZynMaterial* shared = manager.CreateMaterial("Shared");
    Use(left, shared);
    Use(right, shared);
    NZynTexture* sameName = manager.CreateTexture("Wood");
    Use(right, sameName);
    NZynTexture* plain = manager.CreateTexture("Plain");
    Use(left, plain);
    NZynVideo* clip = manager.CreateVideo("Clip");
    Link(clip, plain);
    // The listed texture itself is used in the subtree too: no clash with itself.
    Use(left, listed);

    // The default switches only collect these kinds.
    {
        NZynSubtreeClashCollector collector(&registry);
        collector.Collect(top);
        EXPECT_EQ(collector.GetClashingTextures().GetCount(), 0);
        EXPECT_EQ(collector.GetSeenMaterials().GetCount(), 2);
    }
    NZynSubtreeClashCollector collector(&registry);
    for (int check : {NZynSubtreeClashCollector::CheckMaterials, NZynSubtreeClashCollector::CheckTextures,
                      NZynSubtreeClashCollector::CheckVideos}) {
        collector.SetCheck(check, true);
    }
    collector.Collect(top);
    // A material shared by two nodes is met twice but clashes with nothing.
    EXPECT_EQ(collector.GetClashingMaterials().GetCount(), 0);
    EXPECT_EQ(collector.GetSeenMaterials().GetCount(), 1);
    ASSERT_EQ(collector.GetClashingTextures().GetCount(), 1);
    EXPECT_EQ(collector.GetClashingTextures()[0], sameName);
    EXPECT_EQ(collector.GetSeenTextures().GetCount(), 3);
    ASSERT_EQ(collector.GetClashingVideos().GetCount(), 1);
    EXPECT_EQ(collector.GetClashingVideos()[0], clip);

    // Without a destination, two objects of one name met in the subtree clash.
    NZynSubtreeClashCollector inside(nullptr);
    inside.SetCheck(NZynSubtreeClashCollector::CheckTextures, true);
    inside.Collect(top);
    ASSERT_EQ(inside.GetClashingTextures().GetCount(), 1);
    EXPECT_EQ(inside.GetClashingTextures()[0], sameName);

    // The move reports the first clash in its order: a node clash comes first, else a texture.
    NZynNode* twin = manager.CreateNode("A");
    ASSERT_TRUE(top->AddChild(twin));
    EXPECT_FALSE(top->MoveToSceneRegistry(&registry, NZynNode::MoveModeReplace));
    EXPECT_EQ(top->GetLastErrorID(), NZynNode::ErrorNodeNameClash);
}

TEST_F(SurfaceRegistryTest, DestroyLeavesNoEntryInAnyRegistry) {
    NZynSceneRegistry other(&manager);
    NZynNode* a = SceneNode(registry, "A");
    NZynNode* b = SceneNode(other, "B");
    NZynTexture* texture = manager.CreateTexture("Wood");
    NZynMaterial* material = manager.CreateMaterial("Skin");
    NZynVideo* video = manager.CreateVideo("Clip");
    NZynGobo* gobo = manager.CreateGobo("Spot");
    NZynGenericNode* generic = manager.CreateGenericNode("G");
    for (NZynNode* node : {a, b}) {
        Use(node, texture);
        Use(node, material);
    }
    Link(video, texture);
    ASSERT_TRUE(other.AddVideo(video));
    ASSERT_TRUE(registry.AddGobo(gobo));
    ASSERT_TRUE(registry.AddGobo(gobo));
    ASSERT_TRUE(other.AddGobo(gobo));
    generic->SetSceneRegistry(&registry);
    ASSERT_TRUE(other.AddGenericNode(generic));
    ASSERT_TRUE(other.AddGenericNode(generic));
    for (NZynSceneRegistry* r : {&registry, &other}) {
        ASSERT_EQ(r->GetTextureCount() + r->GetMaterialCount() + r->GetVideoCount() + r->GetGoboCount() +
                      r->GetGenericNodeCount(),
                  5);
    }
    EXPECT_TRUE(manager.DestroyTexture(texture));
    EXPECT_TRUE(manager.DestroyMaterial(material));
    EXPECT_TRUE(manager.DestroyVideo(video));
    EXPECT_TRUE(manager.DestroyGobo(gobo));
    EXPECT_TRUE(manager.DestroyGenericNode(generic));
    for (NZynSceneRegistry* r : {&registry, &other}) {
        EXPECT_EQ(r->GetTextureCount(), 0);
        EXPECT_EQ(r->GetMaterialCount(), 0);
        EXPECT_EQ(r->GetVideoCount(), 0);
        EXPECT_EQ(r->GetGoboCount(), 0);
        EXPECT_EQ(r->GetGenericNodeCount(), 0);
    }
    // The nodes that used them are intact and their holders no longer hold the destroyed ones.
    EXPECT_EQ(a->GetProperties()->GetSourceCount(), 0);
    EXPECT_EQ(registry.GetNodeCount(), 2);
}

TEST(SurfaceRegistryLifetimeTest, DeletingTheManagerWithEverythingListed) {
    auto* manager = new NZynObjectManager();
    {
        NZynSceneRegistry registry(manager);
        NZynSceneRegistry kept(manager);
        for (NZynSceneRegistry* r : {&registry, &kept}) {
            NZynNode* node = manager->CreateNode("N");
            ASSERT_TRUE(r->GetRootNode()->AddChild(node));
            NZynTexture* texture = manager->CreateTexture("T");
            Use(node, texture);
            Use(node, manager->CreateMaterial("M"));
            NZynVideo* video = manager->CreateVideo("V");
            Link(video, texture);
            r->AddGobo(manager->CreateGobo("G"));
            manager->CreateGenericNode("Gen")->SetSceneRegistry(r);
            texture->CreatePropertyHandles();
        }
        EXPECT_EQ(manager->GetSceneRegistryCount(), 2);
        // Everything goes while the registries live on: they are left without a destroyed object.
        manager->DestroyAll();
        EXPECT_EQ(kept.GetNodeCount(), 0);
        EXPECT_EQ(kept.GetTextureCount() + kept.GetMaterialCount() + kept.GetVideoCount() +
                      kept.GetGoboCount() + kept.GetGenericNodeCount(),
                  0);
        // Filled again, then the manager goes with the registries.
        NZynTexture* texture = manager->CreateTexture("T");
        ASSERT_TRUE(registry.AddTexture(texture));
        manager->CreateGenericNode("Gen")->SetSceneRegistry(&registry);
    }
    EXPECT_EQ(manager->GetSceneRegistryCount(), 0);
    delete manager;
}
