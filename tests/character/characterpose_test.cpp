// Character poses: the private root and character, copying a tree and a character into a pose.
#include "character/character.h"
#include "character/characterpose.h"

#include "scene/node.h"
#include "scene/objectmanager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Root -> Hips -> Spine, Root -> Hand in the pose's tree; the pose's character links Hips and Spine.
void FillSource(NZynObjectManager& manager, NZynCharacterPose& pose) {
    NZynNode* hips = manager.CreateNode("Hips");
    NZynNode* spine = manager.CreateNode("Spine");
    NZynNode* hand = manager.CreateNode("Hand");
    pose.GetRootNode()->AddChild(hips);
    hips->AddChild(spine);
    pose.GetRootNode()->AddChild(hand);
    NZynCharacter* character = pose.GetCharacter();
    NZynCharacterLink link;
    link.object = hips;
    link.templateName = "Template";
    link.rotationOffset = NZynVector4(0.0, 90.0, 0.0, 1.0);
    character->SetLink(0, link, true);
    link.object = spine;
    character->SetLink(9, link, true);
    link.object = nullptr;
    character->SetLink(20, link, true);
    NZynControlSet& set = character->GetControlSet();
    set.SetType(1);
    set.SetUseAxis(true);
    set.SetLockTransform(true);
    set.SetLink(0, NZynControlSetLink{hips, NString("HipsName")});
    set.SetLink(1, NZynControlSetLink{manager.CreateNode("Outside"), NString("Kept")});
    NZynControlSetEffector effector;
    effector.node = hand;
    effector.translationActive = true;
    set.SetEffector(3, effector);
    set.SetEffectorAux(3, spine, 1);
    set.SetEffectorAux(3, spine, 2);
}

} // namespace

TEST(CharacterPose, NewPoseHasOnlyItsCharacter) {
    NZynObjectManager manager;
    NZynCharacterPose pose(&manager, "Pose::P");
    EXPECT_EQ(pose.GetObjectKind(), ObjectKindCharacterPose);
    ASSERT_NE(pose.GetRootNode(), nullptr);
    EXPECT_EQ(pose.GetRootNode()->GetChildCount(), 0);
    ASSERT_NE(pose.GetCharacter(), nullptr);
    EXPECT_STREQ(pose.GetCharacter()->GetName(), "Constraint::PoseCharacter");
    EXPECT_EQ(pose.GetCharacter()->GetTakeNodeCount(), 1);
}

TEST(CharacterPose, CopyLinksTheCopiedNodesNotTheSources) {
    NZynObjectManager manager;
    NZynCharacterPose source(&manager, "Pose::Source");
    NZynCharacterPose target(&manager, "Pose::Target");
    FillSource(manager, source);
    target = source;
    EXPECT_STREQ(target.GetName(), "Pose::Source");
    NZynNode* root = target.GetRootNode();
    ASSERT_EQ(root->GetChildCount(), 2);
    NZynNode* hips = root->GetChild(0);
    EXPECT_STREQ(hips->GetName(), "Model::Hips");
    ASSERT_EQ(hips->GetChildCount(), 1);
    NZynNode* spine = hips->GetChild(0);
    EXPECT_STREQ(spine->GetName(), "Model::Spine");
    NZynNode* hand = root->GetChild(1);
    EXPECT_STREQ(hand->GetName(), "Model::Hand");

    NZynCharacter* character = target.GetCharacter();
    NZynCharacterLink link;
    ASSERT_TRUE(character->GetLink(0, &link));
    EXPECT_EQ(link.object, hips);
    EXPECT_NE(link.object, source.GetRootNode()->GetChild(0));
    EXPECT_STREQ(link.templateName, "");
    EXPECT_EQ(link.rotationOffset, NZynVector4(0.0, 90.0, 0.0, 1.0));
    ASSERT_TRUE(character->GetLink(9, &link));
    EXPECT_EQ(link.object, spine);
    // A link with a name only is not copied.
    EXPECT_FALSE(character->GetLink(20, nullptr));
    EXPECT_EQ(hips->FindLinkReference(character, LinkKindCharacterLink, 0, 0), 0);

    const NZynControlSet& set = character->GetControlSet();
    EXPECT_EQ(set.GetType(), 1);
    EXPECT_TRUE(set.GetLockTransform());
    EXPECT_FALSE(set.GetUseAxis());
    NZynControlSetLink setLink;
    ASSERT_TRUE(set.GetLink(0, &setLink));
    EXPECT_EQ(setLink.node, hips);
    EXPECT_STREQ(setLink.templateName, "HipsName");
    // No node of that name in the pose: the link keeps its name, without node.
    ASSERT_TRUE(set.GetLink(1, &setLink));
    EXPECT_EQ(setLink.node, nullptr);
    EXPECT_STREQ(setLink.templateName, "Kept");
    NZynControlSetEffector effector;
    ASSERT_TRUE(set.GetEffector(3, &effector));
    EXPECT_EQ(effector.node, hand);
    EXPECT_TRUE(effector.translationActive);
    NZynNode* pivot = nullptr;
    ASSERT_TRUE(set.GetEffectorAux(3, &pivot, 1));
    EXPECT_EQ(pivot, spine);
    EXPECT_FALSE(set.GetEffectorAux(3, nullptr, 2));

    // A second copy adds a second tree beside the first.
    target = source;
    EXPECT_EQ(root->GetChildCount(), 4);
}

TEST(CharacterPose, InputIsTakenUnmapped) {
    NZynObjectManager manager;
    NZynCharacterPose source(&manager, "Pose::Source");
    NZynCharacterPose target(&manager, "Pose::Target");
    NZynCharacter driver(&manager, "Constraint::Driver");
    source.GetCharacter()->SetInput(1, &driver);
    target = source;
    EXPECT_EQ(target.GetCharacter()->GetInputType(), 1);
    EXPECT_EQ(target.GetCharacter()->GetInputObject(), &driver);
}

TEST(CharacterPose, SelfAssignmentChangesNothing) {
    NZynObjectManager manager;
    NZynCharacterPose pose(&manager, "Pose::P");
    FillSource(manager, pose);
    NZynCharacterPose& same = pose;
    pose = same;
    EXPECT_EQ(pose.GetRootNode()->GetChildCount(), 2);
    EXPECT_EQ(pose.GetRootNode()->GetChild(0)->GetChildCount(), 1);
}

TEST(CharacterPose, ResetEmptiesTheTreeAndRenewsTheCharacter) {
    NZynObjectManager manager;
    NZynCharacterPose pose(&manager, "Pose::P");
    FillSource(manager, pose);
    const int nodes = manager.GetNodeCount();
    pose.Reset();
    EXPECT_EQ(pose.GetRootNode()->GetChildCount(), 0);
    EXPECT_EQ(manager.GetNodeCount(), nodes - 3);
    EXPECT_FALSE(pose.GetCharacter()->GetLink(0, nullptr));
}

// Copies a chain of the given depth into another pose and links the copy of its first node.
void CopyChain(int depth) {
    NZynObjectManager manager;
    auto source = std::make_unique<NZynCharacterPose>(&manager, "Pose::Source");
    auto target = std::make_unique<NZynCharacterPose>(&manager, "Pose::Target");
    // Built from the bottom up: adding below a deep chain checks the chain's ancestors each time.
    std::vector<NZynNode*> chain;
    for (int i = 0; i < depth; ++i) {
        chain.push_back(manager.CreateNode(("N" + std::to_string(i)).c_str()));
    }
    for (int i = depth - 1; i > 0; --i) {
        ASSERT_TRUE(chain[i - 1]->AddChild(chain[i]));
    }
    ASSERT_TRUE(source->GetRootNode()->AddChild(chain[0]));
    NZynNode* first = chain[0];
    NZynCharacterLink link;
    link.object = first;
    source->GetCharacter()->SetLink(0, link, true);
    target->CopyNodes(source->GetRootNode(), target->GetRootNode());
    NZynNode* node = target->GetRootNode();
    int count = 0;
    while (node->GetChildCount() == 1) {
        node = node->GetChild(0);
        ++count;
    }
    EXPECT_EQ(count, depth);
    EXPECT_STREQ(node->GetName(), ("Model::N" + std::to_string(depth - 1)).c_str());
    NZynCharacterPose::CopyCharacter(source->GetCharacter(), target->GetCharacter(), target->GetRootNode());
    ASSERT_TRUE(target->GetCharacter()->GetLink(0, &link));
    EXPECT_EQ(link.object, target->GetRootNode()->GetChild(0));
    target.reset();
    source.reset();
    EXPECT_EQ(manager.GetNodeCount(), 0);
}

TEST(CharacterPose, CopiesADeepChainOnItsOwnStack) {
    CopyChain(10000);
}

// Node creation and teardown dominate (about 2.5 ms a node under the sanitizers): run on demand.
TEST(CharacterPose, DISABLED_CopiesAChainOfOneHundredThousandNodes) {
    CopyChain(100000);
}
