// Destruction orders of characters and the nodes their links, control-set links, effectors and pivots point
// at: no slot keeps a destroyed node and every node's reference count returns to 0.
#include "character/character.h"
#include "character/characterpose.h"
#include "character/characterproperties.h"

#include "scene/node.h"
#include "scene/objectmanager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
    auto* pose = new NZynCharacterPose(&manager, "Pose::P");
    NZynNode* node = manager.CreateNode("Hips");
    ASSERT_TRUE(pose->GetRootNode()->AddChild(node));
    LinkEverywhere(outside, node);
    LinkEverywhere(*pose->GetCharacter(), node);
    EXPECT_EQ(node->GetLinkReferenceCount(), 10);
    const int nodes = manager.GetNodeCount();
    delete pose;
    EXPECT_EQ(manager.GetNodeCount(), nodes - 2);
    ExpectNoSlotHoldsANode(outside);
}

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
            EXPECT_EQ(node->GetNodeProperties()->GetDestinationCount(), 0);
            ASSERT_TRUE(manager->DestroyNode(node, false));
        }
        break;
    case Order::ManagerDestroysNodes:
        delete manager;
        manager = nullptr;
        for (int id : ids) {
            EXPECT_FALSE(character->GetLink(id, nullptr)) << id;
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
