// The control set: slots, bounds, clearing and the node back-references of links, effectors and pivots.
#include "character/character.h"

#include "scene/node.h"
#include "scene/objectmanager.h"

#include <gtest/gtest.h>

using namespace zyn;

namespace {

// Walks the node's back-reference list by position and counts the records whose kind matches.
// GetLinkReferenceCount counts records of every kind, so the tests use this helper when the kind
// itself matters.
int CountReferences(const NZynNode* node, int kind) {
    int count = 0;
    for (int position = 0; position < node->GetLinkReferenceCount(); ++position) {
        NZynLinkReferrer* object = nullptr;
        int recordKind = 0;
        int index = 0;
        int subIndex = 0;
        node->GetLinkReference(position, &object, &recordKind, &index, &subIndex);
        count += recordKind == kind ? 1 : 0;
    }
    return count;
}

// Only the node is set; the other fields keep the defaults of NZynControlSetEffector.
NZynControlSetEffector EffectorOf(NZynNode* node) {
    NZynControlSetEffector effector;
    effector.node = node;
    return effector;
}

class ControlSetTest : public ::testing::Test {
protected:
    // Declaration order matters: the character is built from the manager, and set is a reference
    // obtained from the character.
    NZynObjectManager manager;
    NZynCharacter* character = new NZynCharacter(&manager, "Constraint::Bob");
    NZynControlSet& set = character->GetControlSet();

    // The destructor body runs before the members are destroyed, so the character goes while its
    // manager is still alive. From then on set must not be used.
    ~ControlSetTest() override { delete character; }
};

} // namespace

TEST_F(ControlSetTest, NewSetIsEmpty) {
    EXPECT_EQ(set.GetOwner(), character);
    EXPECT_EQ(set.GetType(), 0);
    EXPECT_FALSE(set.GetUseAxis());
    EXPECT_FALSE(set.GetLockTransform());
    EXPECT_FALSE(set.GetLockPick());
    for (int id = 0; id < CharacterLinkIdCount; ++id) {
        // A null output pointer turns the getter into a plain test of whether the slot is
        // occupied.
        EXPECT_FALSE(set.GetLink(id, nullptr));
    }
    for (int index = 0; index < ControlSetEffectorCount; ++index) {
        EXPECT_FALSE(set.GetEffector(index, nullptr));
        // Pivots are numbered from 1, unlike link ids and effector indices, which start at 0.
        for (int pivot = 1; pivot <= ControlSetPivotCount; ++pivot) {
            EXPECT_FALSE(set.GetEffectorAux(index, nullptr, pivot));
        }
    }
}

TEST_F(ControlSetTest, OutOfRangeSlotsAreRefused) {
    NZynNode* node = manager.CreateNode("N");
    EXPECT_FALSE(set.SetLink(191, NZynControlSetLink{node, NString()}));
    EXPECT_FALSE(set.SetLink(-1, NZynControlSetLink{node, NString()}));
    EXPECT_FALSE(set.SetEffector(44, EffectorOf(node)));
    EXPECT_FALSE(set.SetEffector(-1, EffectorOf(node)));
    EXPECT_FALSE(set.SetEffectorAux(0, node, 0));
    // Pivot 14 is the last accepted number, so 0 and 15 sit just outside the range, as 44 does for
    // effector indices ending at 43.
    EXPECT_FALSE(set.SetEffectorAux(0, node, 15));
    EXPECT_FALSE(set.SetEffectorAux(44, node, 1));
    EXPECT_FALSE(set.GetEffectorAux(0, nullptr, 0));
    EXPECT_FALSE(set.GetLink(191, nullptr));
    EXPECT_FALSE(set.GetEffector(44, nullptr));
    // A refused call must not leave a back-reference behind; this one check covers all the setters
    // above.
    EXPECT_EQ(node->GetLinkReferenceCount(), 0);
}

TEST_F(ControlSetTest, LinkBackReferenceMovesAndTemplateOnlyLinkRegistersNothing) {
    NZynNode* a = manager.CreateNode("A");
    NZynNode* b = manager.CreateNode("B");
    ASSERT_TRUE(set.SetLink(5, NZynControlSetLink{a, NString()}));
    EXPECT_EQ(CountReferences(a, LinkKindControlSetNode), 1);
    // The result is a position in the node's reference list, so 0 means the first record, not
    // failure.
    EXPECT_EQ(a->FindLinkReference(character, LinkKindControlSetNode, 5, 0), 0);
    // Overwriting an occupied slot has to drop the old node's record as well as add one to the new
    // node.
    ASSERT_TRUE(set.SetLink(5, NZynControlSetLink{b, NString()}));
    EXPECT_EQ(a->GetLinkReferenceCount(), 0);
    EXPECT_EQ(CountReferences(b, LinkKindControlSetNode), 1);
    // Storing an empty link succeeds and frees the slot, after which GetLink returns false.
    ASSERT_TRUE(set.SetLink(5, NZynControlSetLink{}));
    EXPECT_EQ(b->GetLinkReferenceCount(), 0);
    EXPECT_FALSE(set.GetLink(5, nullptr));
    // A template name alone is enough to make the slot count as occupied.
    ASSERT_TRUE(set.SetLink(6, NZynControlSetLink{nullptr, NString("Template")}));
    NZynControlSetLink out;
    ASSERT_TRUE(set.GetLink(6, &out));
    EXPECT_EQ(out.node, nullptr);
    EXPECT_STREQ(out.templateName, "Template");
}

TEST_F(ControlSetTest, EffectorsAndPivotsRegisterTheirKinds) {
    NZynNode* node = manager.CreateNode("N");
    NZynControlSetEffector effector = EffectorOf(node);
    effector.show = false;
    effector.candidateRotationActive = true;
    ASSERT_TRUE(set.SetEffector(15, effector));
    ASSERT_TRUE(set.SetEffectorAux(15, node, 14));
    EXPECT_EQ(node->FindLinkReference(character, LinkKindControlSetEffector, 15, 0), 0);
    // The record stores the pivot zero-based, so pivot 14 appears as sub-index 13. Position 1
    // follows from its being registered after the effector.
    EXPECT_EQ(node->FindLinkReference(character, LinkKindControlSetAuxiliaryEffector, 15, 13), 1);
    NZynControlSetEffector out;
    ASSERT_TRUE(set.GetEffector(15, &out));
    EXPECT_FALSE(out.show);
    EXPECT_TRUE(out.candidateRotationActive);
    // An effector without a node becomes the empty record.
    ASSERT_TRUE(set.SetEffector(15, NZynControlSetEffector{nullptr, false, true, true, true, true}));
    EXPECT_FALSE(set.GetEffector(15, nullptr));
    // A null node clears a pivot. It is cleared separately from its effector, and the count
    // reaches zero only once both records are gone.
    ASSERT_TRUE(set.SetEffectorAux(15, nullptr, 14));
    EXPECT_EQ(node->GetLinkReferenceCount(), 0);
}

TEST_F(ControlSetTest, ClearKeepsUseAxisAndRemovesEveryReference) {
    NZynNode* node = manager.CreateNode("N");
    set.SetUseAxis(true);
    set.SetType(3);
    set.SetLockTransform(true);
    set.SetLockPick(true);
    set.SetLink(0, NZynControlSetLink{node, NString("Hips")});
    set.SetEffector(0, EffectorOf(node));
    for (int pivot = 1; pivot <= ControlSetPivotCount; ++pivot) {
        // Effector 43 has no node of its own here, yet its pivots can still be set.
        set.SetEffectorAux(43, node, pivot);
    }
    // One link, one effector and 14 pivots give 1 + 1 + 14 = 16. This also confirms that the
    // unchecked setter calls above succeeded.
    EXPECT_EQ(node->GetLinkReferenceCount(), 16);
    set.Clear();
    EXPECT_EQ(node->GetLinkReferenceCount(), 0);
    EXPECT_TRUE(set.GetUseAxis());
    EXPECT_EQ(set.GetType(), 0);
    EXPECT_FALSE(set.GetLockTransform());
    EXPECT_FALSE(set.GetLockPick());
    EXPECT_FALSE(set.GetLink(0, nullptr));
    EXPECT_FALSE(set.GetEffectorAux(43, nullptr, 14));
}

// Back-references are recorded against the owning character, so without an owner any slot value
// carrying a node is refused. A link with only a template name needs no record and is accepted.
TEST(ControlSetWithoutOwner, RefusesNodesItCouldNotUnregister) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("N");
    NZynControlSet set(nullptr);
    EXPECT_FALSE(set.SetLink(1, NZynControlSetLink{node, NString()}));
    EXPECT_FALSE(set.SetEffector(1, EffectorOf(node)));
    EXPECT_FALSE(set.SetEffectorAux(1, node, 1));
    EXPECT_TRUE(set.SetLink(1, NZynControlSetLink{nullptr, NString("Name")}));
    EXPECT_EQ(node->GetLinkReferenceCount(), 0);
}

TEST(ControlSetEffectorNames, LookupsByIndexAndName) {
    EXPECT_EQ(FindControlSetEffector("HeadEffector"), 15);
    // Lookup is case-sensitive, and an unknown or null name gives -1.
    EXPECT_EQ(FindControlSetEffector("headeffector"), -1);
    EXPECT_EQ(FindControlSetEffector(nullptr), -1);
    EXPECT_EQ(GetControlSetEffectorName(44), nullptr);
    EXPECT_EQ(GetControlSetEffectorName(-1), nullptr);
    EXPECT_STREQ(GetControlSetEffectorName(0), "HipsEffector");
    EXPECT_STREQ(GetControlSetEffectorName(43), "RightFootExtraFingerEffector");
    for (int index = 0; index < ControlSetEffectorCount; ++index) {
        // The round trip also proves the names are distinct: two indices sharing a name could not
        // both get their own index back.
        EXPECT_EQ(FindControlSetEffector(GetControlSetEffectorName(index)), index);
    }
}
