// Tests of the scene's character-side objects: the five create operations with their prefixed names, items
// and destroys by index, and their deletion by Clear, by the scene's destruction and with the manager, in
// every order against the nodes they link.
#include "character/character.h"
#include "character/characterpose.h"
#include "character/controlsetplug.h"
#include "character/markerset.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <string>

using namespace zyn;

namespace {

NZynCharacterLink LinkTo(NZynNode* node) {
    NZynCharacterLink link;
    link.object = node;
    return link;
}

TEST(SceneCharactersTest, CreateOperationsNameAndListTheirObjects) {
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    const struct {
        const char* kind;
        int (NZynScene::*create)(const char*);
        int (NZynScene::*count)() const;
        const NZynNamedObject* (*get)(const NZynScene&, int);
        const char* expected;
    } cases[] = {
        {"marker set", &NZynScene::CreateMarkerSet, &NZynScene::GetMarkerSetCount,
         [](const NZynScene& s, int i) -> const NZynNamedObject* { return s.GetMarkerSet(i); },
         "MarkerSet::Bob"},
        {"actor", &NZynScene::CreateActor, &NZynScene::GetActorCount,
         [](const NZynScene& s, int i) -> const NZynNamedObject* { return s.GetActor(i); },
         "Constraint::Bob"},
        {"character", &NZynScene::CreateCharacter, &NZynScene::GetCharacterCount,
         [](const NZynScene& s, int i) -> const NZynNamedObject* { return s.GetCharacter(i); },
         "Constraint::Bob"},
        {"control-set plug", &NZynScene::CreateControlSetPlug, &NZynScene::GetControlSetPlugCount,
         [](const NZynScene& s, int i) -> const NZynNamedObject* { return s.GetControlSetPlug(i); },
         "ControlSetPlug::Bob"},
        {"character pose", &NZynScene::CreateCharacterPose, &NZynScene::GetCharacterPoseCount,
         [](const NZynScene& s, int i) -> const NZynNamedObject* { return s.GetCharacterPose(i); },
         "Pose::Bob"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ((scene->*c.create)("Bob"), 0);
        // A class prefix of the given name is dropped first; an empty name is "Name".
        EXPECT_EQ((scene->*c.create)("Model::Bob"), 1);
        EXPECT_EQ((scene->*c.create)(""), 2);
        EXPECT_EQ((scene->*c.count)(), 3);
        EXPECT_STREQ(c.get(*scene, 0)->GetName(), c.expected);
        EXPECT_STREQ(c.get(*scene, 1)->GetName(), c.expected);
        EXPECT_EQ(std::string(c.get(*scene, 2)->GetName())
                      .substr(std::string(c.get(*scene, 2)->GetName()).find("::")),
                  "::Name");
        EXPECT_EQ(c.get(*scene, 3), nullptr);
        EXPECT_EQ(c.get(*scene, -1), nullptr);
    }
}

TEST(SceneCharactersTest, DestroyByIndexAndOutOfRange) {
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    scene->CreateMarkerSet("A");
    scene->CreateMarkerSet("B");
    scene->DestroyMarkerSet(2);
    scene->DestroyMarkerSet(-1);
    EXPECT_EQ(scene->GetMarkerSetCount(), 2);
    scene->DestroyMarkerSet(0);
    ASSERT_EQ(scene->GetMarkerSetCount(), 1);
    EXPECT_STREQ(scene->GetMarkerSet(0)->GetName(), "MarkerSet::B");

    scene->CreateActor("A");
    scene->CreateCharacter("A");
    scene->CreateControlSetPlug("A");
    scene->CreateCharacterPose("A");
    scene->DestroyActor(0);
    scene->DestroyCharacter(0);
    scene->DestroyControlSetPlug(0);
    scene->DestroyCharacterPose(0);
    scene->DestroyCharacterPose(0);
    EXPECT_EQ(scene->GetActorCount(), 0);
    EXPECT_EQ(scene->GetCharacterCount(), 0);
    EXPECT_EQ(scene->GetControlSetPlugCount(), 0);
    EXPECT_EQ(scene->GetCharacterPoseCount(), 0);
}

// A scene with a character linked to a node under the root and to the root itself, and one of each other
// kind.
struct LinkedScene {
    explicit LinkedScene(NZynObjectManager& manager) : scene(manager.CreateScene()) {
        hips = manager.CreateNode("Hips");
        scene->GetRootNode()->AddChild(hips);
        character = scene->GetCharacter(scene->CreateCharacter("Bob"));
        character->SetLink(0, LinkTo(hips), true);
        character->SetLink(1, LinkTo(scene->GetRootNode()), true);
        scene->CreateMarkerSet("Markers");
        scene->CreateActor("Actor");
        scene->CreateControlSetPlug("Plug");
        scene->CreateCharacterPose("Pose");
    }
    NZynScene* scene;
    NZynNode* hips = nullptr;
    NZynCharacter* character = nullptr;
};

TEST(SceneCharactersTest, ClearDeletesThemAfterTheNodesTheyLink) {
    NZynObjectManager manager;
    LinkedScene linked(manager);
    NZynNode* root = linked.scene->GetRootNode();
    ASSERT_EQ(root->GetLinkReferenceCount(), 1);
    ASSERT_EQ(linked.hips->GetLinkReferenceCount(), 1);
    linked.scene->Clear();
    EXPECT_EQ(linked.scene->GetMarkerSetCount(), 0);
    EXPECT_EQ(linked.scene->GetActorCount(), 0);
    EXPECT_EQ(linked.scene->GetCharacterCount(), 0);
    EXPECT_EQ(linked.scene->GetControlSetPlugCount(), 0);
    EXPECT_EQ(linked.scene->GetCharacterPoseCount(), 0);
    // The character let go of the root, which stays.
    EXPECT_EQ(root->GetLinkReferenceCount(), 0);
    // Filled again.
    EXPECT_EQ(linked.scene->CreateCharacter("Again"), 0);
    linked.scene->GetCharacter(0)->SetLink(0, LinkTo(root), true);
    EXPECT_EQ(root->GetLinkReferenceCount(), 1);
}

TEST(SceneCharactersTest, SceneDestroyedWithoutItsRootLeavesNoReferences) {
    NZynObjectManager manager;
    LinkedScene linked(manager);
    NZynNode* root = linked.scene->GetRootNode();
    NZynNode* hips = linked.hips;
    const int nodes = manager.GetNodeCount();
    ASSERT_TRUE(manager.DestroyScene(linked.scene, false));
    EXPECT_EQ(root->GetLinkReferenceCount(), 0);
    EXPECT_EQ(hips->GetLinkReferenceCount(), 0);
    // The switcher node went with the scene, and with its pose the private scene's root and switcher node.
    EXPECT_EQ(manager.GetNodeCount(), nodes - 3);
}

TEST(SceneCharactersTest, NodeDestroyedBeforeTheSceneEmptiesTheLink) {
    NZynObjectManager manager;
    LinkedScene linked(manager);
    ASSERT_TRUE(manager.DestroyNode(linked.hips, true));
    NZynCharacterLink link;
    EXPECT_FALSE(linked.character->GetLink(0, &link) && link.object != nullptr);
    EXPECT_TRUE(manager.DestroyScene(linked.scene, true));
}

TEST(SceneCharactersTest, ManagerDeletedWithLinkedScenes) {
    // ASan and LSan check the order: scenes (and their characters) go before the nodes they link.
    NZynObjectManager* manager = CreateObjectManager();
    LinkedScene first(*manager);
    LinkedScene second(*manager);
    second.character->SetLink(2, LinkTo(first.hips), true);
    delete manager;
}

} // namespace
