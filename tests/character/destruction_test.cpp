// Destruction orders of characters and the nodes their links, control-set links, effectors and pivots point
// at: no slot keeps a destroyed node and every node's reference count returns to 0.
#include "character/character.h"
#include "character/characterpose.h"
#include "character/characterproperties.h"

#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zyn;

namespace {

// Builds characters whose slots point at nodes, destroys the objects in an order mostly chosen by
// a test parameter, and checks both sides: surviving characters no longer hold a destroyed node,
// and surviving nodes no longer count a destroyed character. In the parameterized tests a switch
// runs the order and checks what is still alive at that point. Their manager and free characters
// are made with new because their lifetimes must end at different points. A branch that deletes
// the manager sets the pointer to null, which makes the closing delete do nothing.
enum class Order {
    NodeBeforeCharacter,
    CharacterBeforeNode,
    CharacterPreDestroyedFirst,
    ManagerDestroysNodes,
};

// Links node n of the fixture into every kind of slot of the character: link 0, control-set link 7,
// effector 3 and pivots 1 and 14 of effector 3.
void LinkEverywhere(NZynCharacter& character, NZynNode* node) {
    NZynCharacterLink link;
    link.object = node;
    // The template names stay in their slots after the node is gone, which ExpectNoSlotHoldsANode
    // relies on. The five slots filled here put five records on the node for each character.
    link.templateName = "Hips";
    ASSERT_TRUE(character.SetLink(0, link, true));
    NZynControlSet& set = character.GetControlSet();
    ASSERT_TRUE(set.SetLink(7, NZynControlSetLink{node, NString("Spine")}));
    NZynControlSetEffector effector;
    effector.node = node;
    ASSERT_TRUE(set.SetEffector(3, effector));
    ASSERT_TRUE(set.SetEffectorAux(3, node, 1));
    ASSERT_TRUE(set.SetEffectorAux(3, node, 14));
}

// Expects a character filled by LinkEverywhere whose node is gone. A slot with a template name
// still answers true with a null node, while effectors and pivots have no name to keep and answer
// false.
void ExpectNoSlotHoldsANode(const NZynCharacter& character) {
    NZynCharacterLink link;
    ASSERT_TRUE(character.GetLink(0, &link));
    EXPECT_EQ(link.object, nullptr);
    EXPECT_STREQ(link.templateName, "Hips");
    const NZynControlSet& set = character.GetControlSet();
    NZynControlSetLink setLink;
    ASSERT_TRUE(set.GetLink(7, &setLink));
    EXPECT_EQ(setLink.node, nullptr);
    EXPECT_STREQ(setLink.templateName, "Spine");
    EXPECT_FALSE(set.GetEffector(3, nullptr));
    EXPECT_FALSE(set.GetEffectorAux(3, nullptr, 1));
    EXPECT_FALSE(set.GetEffectorAux(3, nullptr, 14));
}

} // namespace

class CharacterDestruction : public ::testing::TestWithParam<Order> {};

TEST_P(CharacterDestruction, LeavesNoSlotOnAFreedNodeAndNoRecordOnALiveOne) {
    auto* manager = new NZynObjectManager;
    NZynNode* shared = manager->CreateNode("Shared");
    NZynNode* other = manager->CreateNode("Other");
    auto* first = new NZynCharacter(manager, "Constraint::First");
    auto* second = new NZynCharacter(manager, "Constraint::Second");
    LinkEverywhere(*first, shared);
    LinkEverywhere(*second, shared);
    // This link has no template name, so once its node is gone the slot answers false instead of
    // true with a null node.
    ASSERT_TRUE(second->SetLink(
        1,
        [&] {
            NZynCharacterLink link;
            link.object = other;
            return link;
        }(),
        false));
    EXPECT_EQ(shared->GetLinkReferenceCount(), 10);
    EXPECT_EQ(other->GetLinkReferenceCount(), 1);

    switch (GetParam()) {
    case Order::NodeBeforeCharacter:
        ASSERT_TRUE(manager->DestroyNode(shared, false));
        ExpectNoSlotHoldsANode(*first);
        ExpectNoSlotHoldsANode(*second);
        // Destroying one node leaves the second character's link to the other node in place; that
        // record goes when the character is deleted.
        EXPECT_EQ(other->GetLinkReferenceCount(), 1);
        delete first;
        delete second;
        EXPECT_EQ(other->GetLinkReferenceCount(), 0);
        break;
    case Order::CharacterBeforeNode:
        delete first;
        EXPECT_EQ(shared->GetLinkReferenceCount(), 5);
        delete second;
        EXPECT_EQ(shared->GetLinkReferenceCount(), 0);
        EXPECT_EQ(other->GetLinkReferenceCount(), 0);
        ASSERT_TRUE(manager->DestroyNode(shared, false));
        break;
    // PreDestroy drops the links while the characters still exist. Link 0 then answers false
    // although it had a template name, so the name goes too. The later delete must cope with slots
    // that are already empty.
    case Order::CharacterPreDestroyedFirst:
        first->PreDestroy();
        second->PreDestroy();
        EXPECT_EQ(shared->GetLinkReferenceCount(), 0);
        EXPECT_EQ(other->GetLinkReferenceCount(), 0);
        EXPECT_FALSE(first->GetLink(0, nullptr));
        ASSERT_TRUE(manager->DestroyNode(shared, false));
        delete first;
        delete second;
        break;
    // Both characters outlive their manager here, so its destruction must empty their slots, and
    // their own destructors must run without it.
    case Order::ManagerDestroysNodes:
        delete manager;
        manager = nullptr;
        ExpectNoSlotHoldsANode(*first);
        ExpectNoSlotHoldsANode(*second);
        EXPECT_FALSE(second->GetLink(1, nullptr));
        delete first;
        delete second;
        break;
    }
    delete manager;
}

INSTANTIATE_TEST_SUITE_P(Orders, CharacterDestruction,
                         ::testing::Values(Order::NodeBeforeCharacter, Order::CharacterBeforeNode,
                                           Order::CharacterPreDestroyedFirst, Order::ManagerDestroysNodes));

TEST(CharacterDestructionOfPoses, DestroyedPoseLeavesNoLinkOnItsNodes) {
    NZynObjectManager manager;
    NZynCharacter outside(&manager, "Constraint::Outside");
    const int before = manager.GetNodeCount();
    auto* pose = new NZynCharacterPose(&manager, "Pose::P");
    NZynNode* node = manager.CreateNode("Hips");
    // Being below the pose's root makes the node go with the pose; the test does not destroy it by
    // hand.
    ASSERT_TRUE(pose->GetRootNode()->AddChild(node));
    LinkEverywhere(outside, node);
    LinkEverywhere(*pose->GetCharacter(), node);
    EXPECT_EQ(node->GetLinkReferenceCount(), 10);
    delete pose;
    // The node, the private scene's root and its camera-switcher node: every node the pose made is gone.
    EXPECT_EQ(manager.GetNodeCount(), before);
    ExpectNoSlotHoldsANode(outside);
}

namespace {

// Selects what is destroyed in the scene test. PoseDestroyed and PoseReset share a branch because
// both must leave the same links behind; they differ in whether the pose object survives.
enum class SceneOrder {
    SceneClear,
    PoseDestroyed,
    PoseReset,
    SceneDestroyed,
    NodesDestroyedWhileLinked,
    ManagerDeleted,
};

// Links made here carry no template name, so GetLink answers false once the node is gone.
NZynCharacterLink LinkTo(NZynNode* node) {
    NZynCharacterLink link;
    link.object = node;
    return link;
}

} // namespace

// A scene whose character links "Hips" below the root in every kind of slot; a pose of that scene whose
// character links "PoseHips" below the pose's root likewise; both characters link a node of no scene at link
// 1; a character of no scene links "PoseHips" everywhere and "Hips" at link 2.
class CharacterDestructionInScenes : public ::testing::TestWithParam<SceneOrder> {};

TEST_P(CharacterDestructionInScenes, LeavesNoSlotOnAFreedNodeAndEveryCountAtZero) {
    auto* manager = new NZynObjectManager;
    NZynScene* scene = manager->CreateScene();
    NZynNode* hips = manager->CreateNode("Hips");
    ASSERT_TRUE(scene->GetRootNode()->AddChild(hips));
    NZynNode* outside = manager->CreateNode("Outside");
    NZynCharacter* bob = scene->GetCharacter(scene->CreateCharacter("Bob"));
    LinkEverywhere(*bob, hips);
    ASSERT_TRUE(bob->SetLink(1, LinkTo(outside), true));
    NZynCharacterPose* pose = scene->GetCharacterPose(scene->CreateCharacterPose("Pose"));
    NZynNode* poseHips = manager->CreateNode("PoseHips");
    ASSERT_TRUE(pose->GetRootNode()->AddChild(poseHips));
    LinkEverywhere(*pose->GetCharacter(), poseHips);
    ASSERT_TRUE(pose->GetCharacter()->SetLink(1, LinkTo(outside), true));
    auto* watcher = new NZynCharacter(manager, "Constraint::Watcher");
    LinkEverywhere(*watcher, poseHips);
    ASSERT_TRUE(watcher->SetLink(2, LinkTo(hips), true));
    // Hips has Bob's 5 records and the watcher's link 2. PoseHips has 5 from the pose's character
    // and 5 from the watcher. Outside has link 1 of Bob and link 1 of the pose's character.
    ASSERT_EQ(hips->GetLinkReferenceCount(), 6);
    ASSERT_EQ(poseHips->GetLinkReferenceCount(), 10);
    ASSERT_EQ(outside->GetLinkReferenceCount(), 2);

    switch (GetParam()) {
    case SceneOrder::SceneClear:
        // Clearing takes the scene's nodes and characters. Outside belongs to no scene, so it
        // survives, and its two records go with the characters that held them.
        scene->Clear();
        ExpectNoSlotHoldsANode(*watcher);
        EXPECT_FALSE(watcher->GetLink(2, nullptr));
        EXPECT_EQ(outside->GetLinkReferenceCount(), 0);
        break;
    case SceneOrder::PoseDestroyed:
    case SceneOrder::PoseReset:
        // After DestroyCharacterPose the pose pointer must not be used, so only the reset case
        // looks at the pose's character, which is still reachable but has lost its links.
        if (GetParam() == SceneOrder::PoseDestroyed) {
            scene->DestroyCharacterPose(0);
        } else {
            pose->Reset();
            EXPECT_FALSE(pose->GetCharacter()->GetLink(1, nullptr));
        }
        ExpectNoSlotHoldsANode(*watcher);
        // Bob is untouched, so Hips keeps its 6 records, while Outside falls from 2 to 1, Bob's
        // link.
        EXPECT_EQ(hips->GetLinkReferenceCount(), 6);
        EXPECT_EQ(outside->GetLinkReferenceCount(), 1);
        break;
    case SceneOrder::SceneDestroyed:
        ASSERT_TRUE(manager->DestroyScene(scene, true));
        scene = nullptr;
        ExpectNoSlotHoldsANode(*watcher);
        EXPECT_FALSE(watcher->GetLink(2, nullptr));
        EXPECT_EQ(outside->GetLinkReferenceCount(), 0);
        break;
    case SceneOrder::NodesDestroyedWhileLinked:
        ASSERT_TRUE(manager->DestroyNode(hips, false));
        ExpectNoSlotHoldsANode(*bob);
        EXPECT_FALSE(watcher->GetLink(2, nullptr));
        // PoseHips is referenced by the pose's character and the watcher, and losing Hips changes
        // none of those ten slots. Outside keeps 2 records to the end of this branch because both
        // characters linking it are alive.
        EXPECT_EQ(poseHips->GetLinkReferenceCount(), 10);
        ASSERT_TRUE(manager->DestroyNode(poseHips, false));
        ExpectNoSlotHoldsANode(*pose->GetCharacter());
        ExpectNoSlotHoldsANode(*watcher);
        EXPECT_EQ(outside->GetLinkReferenceCount(), 2);
        break;
    // Of the characters, the watcher is the one the test made with new, so it is the one still
    // examined and deleted after the manager.
    case SceneOrder::ManagerDeleted:
        delete manager;
        manager = nullptr;
        ExpectNoSlotHoldsANode(*watcher);
        EXPECT_FALSE(watcher->GetLink(2, nullptr));
        break;
    }
    // The watcher may still hold records on surviving nodes, for example on Hips after the pose is
    // destroyed, so it goes before the counts are read.
    delete watcher;
    if (manager != nullptr) {
        if (scene != nullptr) {
            // Clearing the scene drops the links of the characters still in it; the loop must then
            // find 0 on the remaining nodes, such as Outside.
            scene->Clear();
        }
        for (int i = 0; i < manager->GetNodeCount(); ++i) {
            EXPECT_EQ(manager->GetNode(i)->GetLinkReferenceCount(), 0) << manager->GetNode(i)->GetName();
        }
    }
    delete manager;
}

INSTANTIATE_TEST_SUITE_P(Orders, CharacterDestructionInScenes,
                         ::testing::Values(SceneOrder::SceneClear, SceneOrder::PoseDestroyed,
                                           SceneOrder::PoseReset, SceneOrder::SceneDestroyed,
                                           SceneOrder::NodesDestroyedWhileLinked,
                                           SceneOrder::ManagerDeleted));

// Links made the way a file makes them: the node's holder connected to the link property.
class CharacterLinkPropertyDestruction : public ::testing::TestWithParam<Order> {};

TEST_P(CharacterLinkPropertyDestruction, LeavesNoConnectionAndNoBackReference) {
    auto* manager = new NZynObjectManager;
    auto* character = new NZynCharacter(manager, "Constraint::Bob");
    NZynCharacterProperties* holder = character->GetCharacterProperties();
    std::vector<NZynNode*> nodes;
    const int ids[] = {0, 5, 67, 70, 190};
    for (int id : ids) {
        NZynNode* node = manager->CreateNode(("Node" + std::to_string(id)).c_str());
        nodes.push_back(node);
        // Adding the node's holder to the property is enough to fill the character's slot, without
        // a call to SetLink. The checks below confirm that slot and record follow the connection.
        ASSERT_TRUE(holder->GetLinkProperty(id)->Add(node->GetNodeProperties()));
        NZynCharacterLink link;
        ASSERT_TRUE(character->GetLink(id, &link));
        EXPECT_EQ(link.object, node);
        EXPECT_EQ(node->GetLinkReferenceCount(), 1);
    }
    // Handles wrap the holder's properties; a character that has some must go before its manager.
    if (GetParam() != Order::ManagerDestroysNodes) {
        character->CreatePropertyHandles();
    }

    switch (GetParam()) {
    case Order::NodeBeforeCharacter:
        for (NZynNode* node : nodes) {
            ASSERT_TRUE(manager->DestroyNode(node, false));
        }
        for (int id : ids) {
            EXPECT_FALSE(character->GetLink(id, nullptr)) << id;
            EXPECT_EQ(holder->GetLinkProperty(id)->GetCount(), 0) << id;
        }
        delete character;
        break;
    // The two orders share the node checks; they differ in whether PreDestroy has emptied the
    // slots before the delete.
    case Order::CharacterBeforeNode:
    case Order::CharacterPreDestroyedFirst:
        if (GetParam() == Order::CharacterPreDestroyedFirst) {
            character->PreDestroy();
            for (int id : ids) {
                EXPECT_FALSE(character->GetLink(id, nullptr)) << id;
            }
        }
        delete character;
        for (NZynNode* node : nodes) {
            EXPECT_EQ(node->GetLinkReferenceCount(), 0);
            // The reference count covers the character's slot; the destination count covers the
            // connection to the link property, which must go with the character as well.
            EXPECT_EQ(node->GetNodeProperties()->GetDestinationCount(), 0);
            ASSERT_TRUE(manager->DestroyNode(node, false));
        }
        break;
    case Order::ManagerDestroysNodes:
        delete manager;
        manager = nullptr;
        for (int id : ids) {
            EXPECT_FALSE(character->GetLink(id, nullptr)) << id;
            // The character and its holder outlive the manager, so the lists can still be read and
            // must have lost the destroyed nodes' holders.
            EXPECT_EQ(holder->GetLinkProperty(id)->GetCount(), 0) << id;
        }
        delete character;
        break;
    }
    delete manager;
}

INSTANTIATE_TEST_SUITE_P(Orders, CharacterLinkPropertyDestruction,
                         ::testing::Values(Order::NodeBeforeCharacter, Order::CharacterBeforeNode,
                                           Order::CharacterPreDestroyedFirst, Order::ManagerDestroysNodes));
