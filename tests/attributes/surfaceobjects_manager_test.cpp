// The object manager's operations for materials, textures, videos, gobos and generic nodes: names, lists,
// finds by name and occurrence, renames, destruction and the "Object not found" code.
#include "attributes/genericnode.h"
#include "attributes/gobo.h"
#include "attributes/material.h"
#include "attributes/texture.h"
#include "attributes/video.h"
#include "scene/objectmanager.h"

#include <gtest/gtest.h>

#include <memory>

using namespace zyn;

namespace {

// Drives an object manager through creating, finding, renaming and destroying five kinds of
// object, each kept in its own list. The manager comes from a factory function and is held by a
// unique_ptr that deletes it, so objects a test leaves over go with it. Names link the tests:
// materials, textures and videos get the prefix of their kind on creation, and finds accept a name
// with or without a prefix. Objects are identified by pointer, so equal names may occur several
// times and are told apart by occurrence.
struct SurfaceManagerDeleter {
    void operator()(NZynObjectManager* manager) const { delete manager; }
};
using SurfaceManagerPtr = std::unique_ptr<NZynObjectManager, SurfaceManagerDeleter>;

} // namespace

TEST(SurfaceObjectManagerTest, CreateNamesWithTheKindsPrefix) {
    SurfaceManagerPtr manager(CreateObjectManager());
    EXPECT_STREQ(manager->CreateMaterial("Skin")->GetName(), "Material::Skin");
    // The prefix of another kind is replaced, not kept behind the new one. Both materials now have
    // the same name, and both count.
    EXPECT_STREQ(manager->CreateMaterial("Texture::Skin")->GetName(), "Material::Skin");
    EXPECT_STREQ(manager->CreateTexture("")->GetName(), "Texture::Name");
    // A "::" alone does not mark a prefix: the whole of "a::b::c" is kept.
    EXPECT_STREQ(manager->CreateVideo("a::b::c")->GetName(), "Video::a::b::c");
    // Gobos and generic nodes keep the name as given, with no prefix added or removed.
    EXPECT_STREQ(manager->CreateGobo("Spot")->GetName(), "Spot");
    EXPECT_STREQ(manager->CreateGenericNode("Model::X")->GetName(), "Model::X");
    // A null name makes no object, so the generic node count below stays at 1.
    EXPECT_EQ(manager->CreateGenericNode(nullptr), nullptr);
    EXPECT_EQ(manager->GetMaterialCount(), 2);
    EXPECT_EQ(manager->GetTextureCount(), 1);
    EXPECT_EQ(manager->GetVideoCount(), 1);
    EXPECT_EQ(manager->GetGoboCount(), 1);
    EXPECT_EQ(manager->GetGenericNodeCount(), 1);
    // Index 2 is one past the end of two materials; like a negative index it answers null.
    EXPECT_EQ(manager->GetMaterial(2), nullptr);
    EXPECT_EQ(manager->GetTexture(-1), nullptr);
}

TEST(SurfaceObjectManagerTest, FindByNameAndOccurrence) {
    SurfaceManagerPtr manager(CreateObjectManager());
    NZynTexture* first = manager->CreateTexture("Wood");
    manager->CreateTexture("Oak");
    NZynTexture* second = manager->CreateTexture("Texture::Wood");
    EXPECT_EQ(manager->FindTextureByName("Wood"), first);
    // Occurrences count from 0 and skip other names, so 1 is the third texture created, past
    // "Oak".
    EXPECT_EQ(manager->FindTextureByName("Texture::Wood", 1), second);
    // The prefix of the searched name does not matter, even if it belongs to another kind.
    EXPECT_EQ(manager->FindTextureByName("Model::Wood", 1), second);
    EXPECT_EQ(manager->FindTextureByName("Wood", 2), nullptr);
    EXPECT_EQ(manager->GetLastErrorID(), NZynObjectManager::ErrorObjectNotFound);
    EXPECT_STREQ(manager->GetLastErrorString(), "Object not found");

    NZynMaterial* skin = manager->CreateMaterial("Skin");
    EXPECT_EQ(manager->FindMaterialByName("Skin"), skin);
    // Names are compared with their case.
    EXPECT_EQ(manager->FindMaterialByName("skin"), nullptr);
    NZynVideo* clip = manager->CreateVideo("Clip");
    EXPECT_EQ(manager->FindVideoByName("Clip"), clip);

    // A gobo keeps the name it was created with; it is found once SetName gave it the prefix.
    NZynGobo* gobo = manager->CreateGobo("Spot");
    EXPECT_EQ(manager->FindGoboByName("Spot"), nullptr);
    gobo->SetName("Spot");
    EXPECT_STREQ(gobo->GetName(), "Video::Spot");
    EXPECT_EQ(manager->FindGoboByName("Spot"), gobo);
    // The gobo now bears the video prefix but stays in its own list, so a search among the videos
    // does not meet it.
    EXPECT_EQ(manager->FindVideoByName("Spot"), nullptr);

    NZynGenericNode* generic = manager->CreateGenericNode("Settings");
    EXPECT_EQ(manager->FindGenericNodeByName("Settings"), generic);
    EXPECT_EQ(manager->FindGenericNodeByName("Other"), nullptr);
    EXPECT_EQ(manager->FindGenericNodeByName(nullptr), nullptr);
}

TEST(SurfaceObjectManagerTest, RenamesFollowTheFinds) {
    SurfaceManagerPtr manager(CreateObjectManager());
    NZynMaterial* material = manager->CreateMaterial("Old");
    material->SetName("New");
    EXPECT_EQ(manager->FindMaterialByName("Old"), nullptr);
    EXPECT_EQ(manager->FindMaterialByName("New"), material);
    // The variable names tell when each texture gets the name "A", not when it was created: this
    // one is created first and renamed last.
    NZynTexture* later = manager->CreateTexture("B");
    NZynTexture* earlier = manager->CreateTexture("A");
    // Creation order decides the occurrence, not the order of the renames.
    (void)earlier;
    later->SetName("A");
    EXPECT_EQ(manager->FindTextureByName("A", 0), later);
}

TEST(SurfaceObjectManagerTest, DestroyEachKindOnceThenNotFound) {
    SurfaceManagerPtr manager(CreateObjectManager());
    NZynMaterial* material = manager->CreateMaterial("M");
    NZynTexture* texture = manager->CreateTexture("T");
    NZynVideo* video = manager->CreateVideo("V");
    NZynGobo* gobo = manager->CreateGobo("G");
    NZynGenericNode* generic = manager->CreateGenericNode("N");
    EXPECT_TRUE(manager->DestroyMaterial(material));
    EXPECT_TRUE(manager->DestroyTexture(texture));
    EXPECT_TRUE(manager->DestroyVideo(video));
    EXPECT_TRUE(manager->DestroyGobo(gobo));
    EXPECT_TRUE(manager->DestroyGenericNode(generic));
    EXPECT_EQ(manager->FindMaterialByName("M"), nullptr);
    EXPECT_EQ(manager->FindGenericNodeByName("N"), nullptr);
    // The pointers are gone; the manager only compares them.
    EXPECT_FALSE(manager->DestroyMaterial(material));
    EXPECT_EQ(manager->GetLastErrorID(), NZynObjectManager::ErrorObjectNotFound);
    EXPECT_FALSE(manager->DestroyTexture(texture));
    EXPECT_FALSE(manager->DestroyVideo(video));
    EXPECT_FALSE(manager->DestroyGobo(nullptr));
    EXPECT_FALSE(manager->DestroyGenericNode(generic));
    // Counts are not negative, so a sum of 0 means that each list is empty.
    EXPECT_EQ(manager->GetMaterialCount() + manager->GetTextureCount() + manager->GetVideoCount() +
                  manager->GetGoboCount() + manager->GetGenericNodeCount(),
              0);
}

TEST(SurfaceObjectManagerTest, ManagerDeletesEverythingWithHandles) {
    SurfaceManagerPtr manager(CreateObjectManager());
    // The names repeat on purpose: three objects of one name must each be kept and deleted.
    for (int i = 0; i < 3; ++i) {
        manager->CreateMaterial("M")->CreatePropertyHandles();
        manager->CreateTexture("T")->CreatePropertyHandles();
        manager->CreateVideo("V")->CreatePropertyHandles();
        manager->CreateGobo("G");
        manager->CreateGenericNode("N");
    }
    // Three rounds, each adding one handle per declared property of a material, a texture and a
    // video. Gobos and generic nodes were not asked for handles and add none.
    EXPECT_EQ(manager->GetPropertyHandleCount(), 3 * (NZynMaterialProperties::DeclaredPropertyCount +
                                                      NZynTextureProperties::DeclaredPropertyCount +
                                                      NZynVideoProperties::DeclaredPropertyCount));
    // The handles must go together with the objects they belong to, which is why their count drops
    // to 0 as well.
    manager->DestroyAll();
    EXPECT_EQ(manager->GetPropertyHandleCount(), 0);
    EXPECT_EQ(manager->GetMaterialCount(), 0);
    EXPECT_EQ(manager->FindTextureByName("T"), nullptr);
    // The lists work again after DestroyAll.
    EXPECT_EQ(manager->FindTextureByName("T"), nullptr);
    NZynTexture* again = manager->CreateTexture("T");
    EXPECT_EQ(manager->FindTextureByName("T"), again);
}
