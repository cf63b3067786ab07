// Character poses: the private scene with its character, copying a tree and a character into a pose, and
// the scene and nodes going with the pose.
#include "character/character.h"
#include "character/characterpose.h"

#include "attributes/null.h"
#include "attributes/skeleton.h"
#include "scene/node.h"
#include "scene/nodelimits.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/sceneregistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace zyn;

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

TEST(CharacterPose, EachPoseHasAPrivateSceneWithOneCharacterAndNoNodes) {
    NZynObjectManager manager;
    NZynCharacterPose first(&manager, "Pose::A");
    NZynCharacterPose second(&manager, "Pose::B");
    EXPECT_EQ(manager.GetSceneCount(), 2);
    for (NZynCharacterPose* pose : {&first, &second}) {
        NZynScene* scene = pose->GetScene();
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(pose->GetRootNode(), scene->GetRootNode());
        ASSERT_EQ(scene->GetCharacterCount(), 1);
        EXPECT_EQ(pose->GetCharacter(), scene->GetCharacter(0));
        EXPECT_STREQ(scene->GetCharacter(0)->GetName(), "Constraint::PoseCharacter");
        EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
        // The root alone in the registry; no other object of the character side.
        EXPECT_EQ(scene->GetSceneRegistry()->GetNodeCount(), 1);
        EXPECT_EQ(scene->GetMarkerSetCount() + scene->GetActorCount() + scene->GetControlSetPlugCount() +
                      scene->GetCharacterPoseCount(),
                  0);
    }
    EXPECT_NE(first.GetScene(), second.GetScene());
}

TEST(CharacterPose, WithoutAManagerThePoseHoldsNothingAndCopiesNothing) {
    NZynObjectManager manager;
    NZynCharacterPose bare(nullptr, "Pose::Bare");
    NZynCharacterPose full(&manager, "Pose::Full");
    EXPECT_EQ(bare.GetScene(), nullptr);
    EXPECT_EQ(bare.GetRootNode(), nullptr);
    EXPECT_EQ(bare.GetCharacter(), nullptr);
    bare.Reset();
    full.GetRootNode()->AddChild(manager.CreateNode("Hips"));
    bare = full;
    full = bare;
    EXPECT_EQ(full.GetRootNode()->GetChildCount(), 1);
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

    // A second copy adds a second tree beside the first; names match the first node of that name in
    // depth-first child order, so the links stay on the first tree.
    target = source;
    EXPECT_EQ(root->GetChildCount(), 4);
    ASSERT_TRUE(character->GetLink(0, &link));
    EXPECT_EQ(link.object, hips);
    ASSERT_TRUE(character->GetLink(9, &link));
    EXPECT_EQ(link.object, spine);
    EXPECT_EQ(hips->GetLinkReferenceCount(), 2);
    EXPECT_EQ(root->GetChild(2)->GetLinkReferenceCount(), 0);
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

TEST(CharacterPose, CopyingATreeIntoItselfCopiesWhatWasThereOnce) {
    NZynObjectManager manager;
    NZynCharacterPose pose(&manager, "Pose::P");
    FillSource(manager, pose);
    NZynNode* root = pose.GetRootNode();
    NZynNode* hips = root->GetChild(0);
    // Into the source parent itself: the copies join it but are not copied again.
    pose.CopyNodes(root, root);
    ASSERT_EQ(root->GetChildCount(), 4);
    EXPECT_STREQ(root->GetChild(2)->GetName(), "Model::Hips");
    EXPECT_EQ(root->GetChild(2)->GetChildCount(), 1);
    EXPECT_STREQ(root->GetChild(3)->GetName(), "Model::Hand");
    // Into a node of the copied tree, which is copied before the copies join it.
    NZynCharacterPose other(&manager, "Pose::Other");
    FillSource(manager, other);
    NZynNode* otherHips = other.GetRootNode()->GetChild(0);
    other.CopyNodes(other.GetRootNode(), otherHips);
    ASSERT_EQ(otherHips->GetChildCount(), 3);
    EXPECT_STREQ(otherHips->GetChild(1)->GetName(), "Model::Hips");
    EXPECT_EQ(otherHips->GetChild(1)->GetChildCount(), 1);
    EXPECT_EQ(otherHips->GetChild(1)->GetChild(0)->GetChildCount(), 0);
    EXPECT_STREQ(otherHips->GetChild(2)->GetName(), "Model::Hand");
    EXPECT_EQ(hips->GetChildCount(), 1);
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
    // The private scene is emptied, not replaced: one new character, the root alone in the registry.
    NZynScene* scene = pose.GetScene();
    ASSERT_EQ(scene->GetCharacterCount(), 1);
    EXPECT_EQ(pose.GetCharacter(), scene->GetCharacter(0));
    EXPECT_STREQ(pose.GetCharacter()->GetName(), "Constraint::PoseCharacter");
    EXPECT_EQ(scene->GetSceneRegistry()->GetNodeCount(), 1);
    EXPECT_FALSE(pose.GetCharacter()->GetControlSet().GetEffector(3, nullptr));
    EXPECT_EQ(manager.GetSceneCount(), 1);
}

// Source tree: A (skeleton, hidden, pivots, limits, a second take "Walk" current, looking at B) -> B (null),
// and C looking at a node outside the tree.
TEST(CharacterPose, CopiedNodesCarryTheirContentAndJoinThePrivateScene) {
    NZynObjectManager manager;
    NZynCharacterPose source(&manager, "Pose::Source");
    NZynCharacterPose target(&manager, "Pose::Target");
    NZynNode* outside = manager.CreateNode("Outside");
    NZynNode* a = manager.CreateNode("A");
    NZynNode* b = manager.CreateNode("B");
    NZynNode* c = manager.CreateNode("C");
    NZynSkeleton* skeleton = manager.CreateSkeleton();
    skeleton->SetSkeletonType(1);
    skeleton->SetSize(7.0);
    a->SetNodeAttribute(skeleton);
    a->SetVisibility(false);
    a->SetRotationPivot(1, NZynVector4(4.0, 5.0, 6.0, 0.0));
    a->GetLimits()->SetAxisLength(5.0);
    a->AddTakeNode("Walk");
    a->SetCurrentTakeNode("Walk");
    ASSERT_TRUE(a->SetTarget(b));
    b->SetNodeAttribute(manager.CreateNull());
    ASSERT_TRUE(c->SetTarget(outside));
    ASSERT_TRUE(a->AddChild(b));
    ASSERT_TRUE(source.GetRootNode()->AddChild(a));
    ASSERT_TRUE(source.GetRootNode()->AddChild(c));

    target = source;
    NZynNode* root = target.GetRootNode();
    ASSERT_EQ(root->GetChildCount(), 2);
    NZynNode* copyA = root->GetChild(0);
    NZynNode* copyC = root->GetChild(1);
    ASSERT_EQ(copyA->GetChildCount(), 1);
    NZynNode* copyB = copyA->GetChild(0);
    EXPECT_STREQ(copyA->GetName(), "Model::A");
    EXPECT_STREQ(copyB->GetName(), "Model::B");
    EXPECT_STREQ(copyC->GetName(), "Model::C");

    auto* copiedSkeleton = dynamic_cast<NZynSkeleton*>(copyA->GetNodeAttribute());
    ASSERT_NE(copiedSkeleton, nullptr);
    EXPECT_NE(copiedSkeleton, skeleton);
    EXPECT_EQ(copiedSkeleton->GetSkeletonType(), 1);
    EXPECT_EQ(copiedSkeleton->GetSize(), 7.0);
    ASSERT_NE(copyB->GetNodeAttribute(), nullptr);
    EXPECT_NE(copyB->GetNodeAttribute(), b->GetNodeAttribute());
    EXPECT_EQ(copyB->GetNodeAttribute()->GetAttributeType(), AttributeTypeNull);
    EXPECT_EQ(copyC->GetNodeAttribute(), nullptr);
    EXPECT_FALSE(copyA->GetVisibility());
    EXPECT_TRUE(copyB->GetVisibility());
    EXPECT_EQ(copyA->GetRotationPivot(1), NZynVector4(4.0, 5.0, 6.0, 0.0));
    EXPECT_NE(copyA->GetLimits(), a->GetLimits());
    EXPECT_EQ(copyA->GetLimits()->GetAxisLength(), 5.0);
    EXPECT_EQ(copyA->GetTakeNodeCount(), 2);
    EXPECT_STREQ(copyA->GetCurrentTakeNodeName(), "Walk");
    EXPECT_EQ(copyB->GetTakeNodeCount(), 1);

    // A target inside the copied tree is its copy; one outside stays.
    EXPECT_EQ(copyA->GetTarget(), copyB);
    EXPECT_EQ(copyA->GetNodeProperties()->lookAtProperty.GetCount(), 1);
    EXPECT_EQ(copyC->GetTarget(), outside);
    EXPECT_EQ(a->GetTarget(), b);

    // Every copy belongs to the target's private scene; the sources stay in theirs.
    NZynSceneRegistry* registry = target.GetScene()->GetSceneRegistry();
    EXPECT_EQ(registry->GetNodeCount(), 4);
    for (NZynNode* copy : {copyA, copyB, copyC}) {
        EXPECT_EQ(copy->GetSceneRegistry(), registry) << copy->GetName();
    }
    for (NZynNode* original : {a, b, c}) {
        EXPECT_EQ(original->GetSceneRegistry(), source.GetScene()->GetSceneRegistry()) << original->GetName();
    }
    // A take added to the private scene reaches the copies.
    EXPECT_TRUE(target.GetScene()->AddTake("Run"));
    EXPECT_EQ(copyB->GetTakeNodeCount(), 2);
}

// The ways a pose goes: deleted itself, destroyed by its scene, by the scene's Clear, by the scene's
// destruction, and with the manager. Each takes its private scene, its nodes and their attributes along.
enum class PoseEnd { Deleted, DestroyedByIndex, SceneCleared, SceneDestroyed, ManagerDeleted };

class CharacterPoseEnd : public ::testing::TestWithParam<PoseEnd> {};

TEST_P(CharacterPoseEnd, TakesItsSceneNodesAndAttributesAlong) {
    auto* manager = new NZynObjectManager;
    NZynScene* scene = manager->CreateScene();
    const int scenes = manager->GetSceneCount();
    const int nodes = manager->GetNodeCount();
    const int attributes = manager->GetNodeAttributeCount();
    const bool owned = GetParam() != PoseEnd::Deleted;
    NZynCharacterPose* pose = owned ? scene->GetCharacterPose(scene->CreateCharacterPose("P"))
                                    : new NZynCharacterPose(manager, "P");
    ASSERT_NE(pose, nullptr);
    NZynNode* hips = manager->CreateNode("Hips");
    NZynNode* spine = manager->CreateNode("Spine");
    hips->SetNodeAttribute(manager->CreateSkeleton());
    spine->SetNodeAttribute(manager->CreateNull());
    ASSERT_TRUE(hips->AddChild(spine));
    ASSERT_TRUE(pose->GetRootNode()->AddChild(hips));
    NZynCharacterLink link;
    link.object = spine;
    pose->GetCharacter()->SetLink(9, link, true);
    // A character outside the pose linking a pose node.
    NZynCharacter* watcher = scene->GetCharacter(scene->CreateCharacter("Watcher"));
    link.object = hips;
    watcher->SetLink(0, link, true);
    EXPECT_EQ(manager->GetSceneCount(), scenes + 1);

    switch (GetParam()) {
    case PoseEnd::Deleted:
        delete pose;
        break;
    case PoseEnd::DestroyedByIndex:
        scene->DestroyCharacterPose(0);
        break;
    case PoseEnd::SceneCleared:
        scene->Clear();
        break;
    case PoseEnd::SceneDestroyed:
        ASSERT_TRUE(manager->DestroyScene(scene, true));
        EXPECT_EQ(manager->GetSceneCount(), scenes - 1);
        EXPECT_EQ(manager->GetNodeCount(), 0);
        break;
    case PoseEnd::ManagerDeleted:
        delete manager;
        return;
    }
    if (GetParam() == PoseEnd::SceneDestroyed) {
        delete manager;
        return;
    }
    EXPECT_EQ(manager->GetSceneCount(), scenes);
    EXPECT_EQ(manager->GetNodeCount(), nodes);
    EXPECT_EQ(manager->GetNodeAttributeCount(), attributes);
    if (GetParam() != PoseEnd::SceneCleared) {
        // The node went with the pose: the link lost it and the watcher holds no record anywhere.
        EXPECT_FALSE(watcher->GetLink(0, nullptr));
    }
    delete manager;
}

INSTANTIATE_TEST_SUITE_P(Ends, CharacterPoseEnd,
                         ::testing::Values(PoseEnd::Deleted, PoseEnd::DestroyedByIndex, PoseEnd::SceneCleared,
                                           PoseEnd::SceneDestroyed, PoseEnd::ManagerDeleted));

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
