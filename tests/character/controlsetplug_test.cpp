// The control-set plug: its holder's properties, and a control set saved into and loaded from it.
#include "attributes/material.h"
#include "character/character.h"
#include "character/controlsetplug.h"

#include "objectmodel/propertyobjectlist.h"
#include "scene/node.h"
#include "scene/objectmanager.h"

#include <gtest/gtest.h>

#include <memory>

using namespace zyn;

namespace {

// Checks the round trip of a control set through a plug object. The plug's holder has a list
// property for each named link and for each effector; saving writes node holders into those lists,
// and loading reads them back into a character's set. The tests fill the set or the lists, run
// SaveToPlug or LoadFromPlug, then look at the slots and at the link references kept on the nodes.
// The manager is the first member, so it is built before the plug and the character and destroyed
// after them. The set and the holder are borrowed from those two objects.
class PlugTest : public ::testing::Test {
protected:
    NZynObjectManager manager;
    std::unique_ptr<NZynControlSetPlug> plug{new NZynControlSetPlug(&manager, "ControlSetPlug::Rig")};
    std::unique_ptr<NZynCharacter> character{new NZynCharacter(&manager, "Constraint::Bob")};
    NZynControlSet& set = character->GetControlSet();
    NZynControlSetPlugProperties* holder = plug->GetPlugProperties();
};

} // namespace

TEST_F(PlugTest, NewPlugHasItsKindTakeAndError) {
    EXPECT_EQ(plug->GetObjectKind(), ObjectKindControlSetPlug);
    EXPECT_STREQ(plug->GetTypeName(), "ControlSetPlug");
    ASSERT_EQ(plug->GetTypeFlags().GetCount(), 1);
    EXPECT_STREQ(plug->GetTypeFlags().GetStringAt(0), "ControlSetPlug");
    ASSERT_EQ(plug->GetTakeNodeCount(), 1);
    EXPECT_STREQ(plug->GetTakeNodeName(0), "Default");
    EXPECT_EQ(plug->GetProperties(), holder);
    EXPECT_EQ(holder->GetOwner(), plug.get());
    EXPECT_TRUE(holder->Is(NZynControlSetPlugProperties::ClassIndex()));
    EXPECT_TRUE(holder->Is(NZynPropertyHandler::ClassIndex()));
    EXPECT_EQ(FindClassIndexByName("NZynControlSetPlugProperties"),
              NZynControlSetPlugProperties::ClassIndex());
    EXPECT_EQ(plug->GetTakeNode(3), nullptr);
    EXPECT_STREQ(plug->GetLastErrorString(), "Take node does not exist");
}

TEST_F(PlugTest, HolderListsItsPropertiesInOrderWithIdsAndFilters) {
    // 233 is 2 plain properties, 187 named links and 44 effectors. The holder at run time and the
    // declared constant must both give this sum.
    ASSERT_EQ(holder->GetPropertyCount(), 233);
    ASSERT_EQ(NZynControlSetPlugProperties::DeclaredPropertyCount, 233);
    EXPECT_STREQ(holder->GetProperty(0)->GetName(), "UseAxis");
    EXPECT_STREQ(holder->GetProperty(1)->GetName(), "ControlSetType");
    EXPECT_TRUE(holder->GetUseAxis());
    EXPECT_EQ(holder->GetControlSetType(), 0);
    int position = 2;
    for (int id = 0; id < CharacterLinkIdCount; ++id) {
        NString name;
        // An id without a name has no list and takes no position, so position and id drift apart
        // at such a gap; position therefore advances only past this test.
        if (!GetCharacterLinkNameById(id, &name)) {
            EXPECT_EQ(holder->GetLinkList(id), nullptr) << id;
            continue;
        }
        NProperty* property = holder->GetProperty(position++);
        EXPECT_STREQ(property->GetName(), name) << id;
        EXPECT_EQ(property, holder->GetLinkList(id));
        EXPECT_EQ(holder->GetLinkIdOf(property), id);
        EXPECT_EQ(holder->GetEffectorIndexOf(property), -1);
        int filterWord = 0;
        int classIndex = 0;
        holder->GetLinkList(id)->GetClassFilter(filterWord, classIndex);
        EXPECT_EQ(filterWord, 1);
        EXPECT_EQ(classIndex, -1);
        EXPECT_TRUE(holder->GetLinkList(id)->ListsSources());
        EXPECT_EQ(property->GetFlags(), 0u);
        EXPECT_FALSE(property->IsAnimatable());
    }
    // Position now stands at 189, the first effector list. The last one is 189 + 43 = 232, the
    // index read at the end of the test.
    EXPECT_EQ(position, 2 + 187);
    EXPECT_STREQ(holder->GetLinkList(CharacterLinkIdReference)->GetName(), "Reference");
    for (int index = 0; index < ControlSetEffectorCount; ++index) {
        NProperty* property = holder->GetProperty(position++);
        EXPECT_STREQ(property->GetName(), GetControlSetEffectorName(index));
        EXPECT_EQ(holder->GetEffectorIndexOf(property), index);
        EXPECT_EQ(holder->GetLinkIdOf(property), -1);
        int filterWord = 0;
        int classIndex = 0;
        holder->GetEffectorList(index)->GetClassFilter(filterWord, classIndex);
        EXPECT_EQ(filterWord, 15);
        EXPECT_EQ(classIndex, -1);
    }
    NBlockArray<NProperty*> collected{64};
    plug->CollectProperties(collected);
    ASSERT_EQ(collected.GetCount(), 233);
    EXPECT_EQ(collected[232], holder->GetEffectorList(43));
}

TEST_F(PlugTest, SaveThenLoadGivesTheSameSet) {
    NZynNode* hips = manager.CreateNode("Hips");
    NZynNode* hand = manager.CreateNode("Hand");
    NZynNode* pivot = manager.CreateNode("Pivot");
    set.SetType(2);
    set.SetUseAxis(true);
    set.SetLockPick(true);
    ASSERT_TRUE(set.SetLink(0, NZynControlSetLink{hips, NString()}));
    ASSERT_TRUE(set.SetLink(67, NZynControlSetLink{hand, NString()}));
    ASSERT_TRUE(set.SetLink(68, NZynControlSetLink{hand, NString()}));
    // This slot has a template name but no node. Saving finds no holder to add, so list 9 stays
    // empty and the slot comes back empty, name included.
    ASSERT_TRUE(set.SetLink(9, NZynControlSetLink{nullptr, NString("OnlyAName")}));
    // One flag is given false and four true, while loading gives show true and the four active
    // flags false: the effector's flags are not carried, its node is.
    NZynControlSetEffector effector{hand, false, true, true, true, true};
    ASSERT_TRUE(set.SetEffector(0, effector));
    ASSERT_TRUE(set.SetEffectorAux(0, pivot, 1));
    // Pivots 2 to 13 stay empty. Saving appends hand, pivot and hips in turn, the 3 objects
    // counted below, and loading numbers them by place: 0 is the effector, 1 and 2 are pivots.
    ASSERT_TRUE(set.SetEffectorAux(0, hips, 14));
    set.SaveToPlug(plug.get());
    EXPECT_EQ(holder->GetControlSetType(), 2);
    EXPECT_EQ(holder->GetLinkList(0)->GetObject(0), hips->GetProperties());
    EXPECT_EQ(holder->GetLinkList(67)->GetObject(0), hand->GetProperties());
    EXPECT_EQ(holder->GetLinkList(9)->GetCount(), 0);
    ASSERT_EQ(holder->GetEffectorList(0)->GetCount(), 3);

    NZynCharacter loaded(&manager, "Constraint::Loaded");
    NZynControlSet& back = loaded.GetControlSet();
    back.LoadFromPlug(plug.get());
    EXPECT_EQ(back.GetType(), 2);
    EXPECT_TRUE(back.GetUseAxis());
    // The pick lock was true in the saved set, so false here shows that the plug does not hold it.
    EXPECT_FALSE(back.GetLockPick());
    NZynControlSetLink link;
    ASSERT_TRUE(back.GetLink(0, &link));
    EXPECT_EQ(link.node, hips);
    ASSERT_TRUE(back.GetLink(67, &link));
    EXPECT_EQ(link.node, hand);
    // Link 68 has no name, so no list: the plug does not carry it. Template names do not travel.
    EXPECT_FALSE(back.GetLink(68, nullptr));
    EXPECT_FALSE(back.GetLink(9, nullptr));
    NZynControlSetEffector out;
    ASSERT_TRUE(back.GetEffector(0, &out));
    EXPECT_EQ(out.node, hand);
    EXPECT_TRUE(out.show);
    EXPECT_FALSE(out.translationActive || out.rotationActive || out.candidateTranslationActive ||
                 out.candidateRotationActive);
    NZynNode* node = nullptr;
    ASSERT_TRUE(back.GetEffectorAux(0, &node, 1));
    EXPECT_EQ(node, pivot);
    // Appending closes the gap: pivot 14 comes back as pivot 2.
    ASSERT_TRUE(back.GetEffectorAux(0, &node, 2));
    EXPECT_EQ(node, hips);
    EXPECT_FALSE(back.GetEffectorAux(0, nullptr, 14));
    EXPECT_EQ(hips->FindLinkReference(&loaded, LinkKindControlSetNode, 0, 0) >= 0, true);
    // Hips is now pivot 2, yet its record is found under 1: the record counts pivots from 0, while
    // GetEffectorAux counts them from 1.
    EXPECT_GE(hips->FindLinkReference(&loaded, LinkKindControlSetAuxiliaryEffector, 0, 1), 0);
}

// A list has no mark for a missing effector, so an object's place alone gives its meaning.
// Effector 7 is empty and its pivot 2 is filled; the saved list holds one object at place 0, which
// loading reads as the effector.
TEST_F(PlugTest, MissingEffectorMovesItsPivotToTheEffector) {
    NZynNode* pivot = manager.CreateNode("Pivot");
    ASSERT_TRUE(set.SetEffectorAux(7, pivot, 2));
    set.SaveToPlug(plug.get());
    ASSERT_EQ(holder->GetEffectorList(7)->GetCount(), 1);
    EXPECT_EQ(holder->GetEffectorList(7)->GetObject(0), pivot->GetProperties());
    set.LoadFromPlug(plug.get());
    NZynControlSetEffector effector;
    ASSERT_TRUE(set.GetEffector(7, &effector));
    EXPECT_EQ(effector.node, pivot);
    EXPECT_FALSE(set.GetEffectorAux(7, nullptr, 2));
    // Loading into the same set must drop the old pivot record as it adds the effector's,
    // otherwise the count would be 2.
    EXPECT_EQ(pivot->GetLinkReferenceCount(), 1);
    EXPECT_GE(pivot->FindLinkReference(character.get(), LinkKindControlSetEffector, 7, 0), 0);
}

TEST_F(PlugTest, LoadingTakesTypeTwoAndEmptiesLinksWithoutObjects) {
    NZynNode* node = manager.CreateNode("N");
    // The slot is filled so that loading from an empty list has something to remove. The name must
    // go along with the node and its record, since a name alone would keep GetLink true.
    set.SetLink(1, NZynControlSetLink{node, NString("Keep?")});
    holder->SetControlSetType(static_cast<NZynControlSetType>(2));
    holder->SetUseAxis(false);
    set.SetUseAxis(true);
    set.LoadFromPlug(plug.get());
    EXPECT_EQ(set.GetType(), 2);
    EXPECT_FALSE(set.GetUseAxis());
    EXPECT_FALSE(set.GetLink(1, nullptr));
    EXPECT_EQ(node->GetLinkReferenceCount(), 0);
}

TEST_F(PlugTest, ListObjectsThatAreNotNodeHoldersLeaveTheirSlotsEmpty) {
    // Another plug's holder stands for any holder that no node owns (a material's, read from a file).
    NZynControlSetPlug other(&manager, "ControlSetPlug::Other");
    NZynNode* node = manager.CreateNode("N");
    ASSERT_TRUE(holder->GetLinkList(0)->Add(other.GetPlugProperties()));
    ASSERT_TRUE(holder->GetEffectorList(2)->Add(other.GetPlugProperties()));
    // The foreign holder takes place 0 and the node place 1. Loading does not close the gap as
    // saving does, so effector 2 is empty and the node is pivot 1. List 3 has the reverse order
    // and gives a filled effector and an empty pivot.
    ASSERT_TRUE(holder->GetEffectorList(2)->Add(node->GetProperties()));
    ASSERT_TRUE(holder->GetEffectorList(3)->Add(node->GetProperties()));
    ASSERT_TRUE(holder->GetEffectorList(3)->Add(other.GetPlugProperties()));
    set.LoadFromPlug(plug.get());
    EXPECT_FALSE(set.GetLink(0, nullptr));
    EXPECT_FALSE(set.GetEffector(2, nullptr));
    NZynNode* out = nullptr;
    ASSERT_TRUE(set.GetEffectorAux(2, &out, 1));
    EXPECT_EQ(out, node);
    EXPECT_TRUE(set.GetEffector(3, nullptr));
    EXPECT_FALSE(set.GetEffectorAux(3, nullptr, 1));
    EXPECT_EQ(node->GetLinkReferenceCount(), 2);
    // These lists belong to the fixture's plug and outlive the local plug, so they are emptied
    // while its holder still exists.
    holder->GetLinkList(0)->Clear();
    holder->GetEffectorList(2)->Clear();
    holder->GetEffectorList(3)->Clear();
}

TEST_F(PlugTest, AMaterialsHolderLoadedLeavesItsLinkEffectorAndPivotEmpty) {
    NZynMaterial* material = manager.CreateMaterial("Skin");
    ASSERT_NE(material, nullptr);
    NZynNode* node = manager.CreateNode("N");
    NObject* materialHolder = material->GetProperties();
    ASSERT_NE(materialHolder, nullptr);
    // As a file's connections give them: the material first on link 0, effector 5 and pivot 1 of effector 6.
    ASSERT_TRUE(holder->GetLinkList(0)->Add(materialHolder));
    ASSERT_TRUE(holder->GetLinkList(1)->Add(node->GetProperties()));
    ASSERT_TRUE(holder->GetEffectorList(5)->Add(materialHolder));
    ASSERT_TRUE(holder->GetEffectorList(6)->Add(node->GetProperties()));
    ASSERT_TRUE(holder->GetEffectorList(6)->Add(materialHolder));
    // Link 0 is filled beforehand; the load must empty it and take its record off the node, or the
    // count at the end would be 3.
    set.SetLink(0, NZynControlSetLink{node, NString()});
    set.LoadFromPlug(plug.get());
    EXPECT_FALSE(set.GetLink(0, nullptr));
    NZynControlSetLink link;
    ASSERT_TRUE(set.GetLink(1, &link));
    EXPECT_EQ(link.node, node);
    EXPECT_FALSE(set.GetEffector(5, nullptr));
    EXPECT_TRUE(set.GetEffector(6, nullptr));
    EXPECT_FALSE(set.GetEffectorAux(6, nullptr, 1));
    // The node holds the records of link 1 and effector 6 only.
    EXPECT_EQ(node->GetLinkReferenceCount(), 2);
    holder->GetLinkList(0)->Clear();
    holder->GetLinkList(1)->Clear();
    holder->GetEffectorList(5)->Clear();
    holder->GetEffectorList(6)->Clear();
}

TEST_F(PlugTest, ObjectsThatAreNotPlugsChangeNothing) {
    NZynNode* node = manager.CreateNode("N");
    // Type 5 and link 3 are set first so that a load which wrongly reset the set would show in the
    // checks.
    set.SetType(5);
    set.SetLink(3, NZynControlSetLink{node, NString()});
    NZynCharacter notAPlug(&manager, "Constraint::NotAPlug");
    set.LoadFromPlug(node);
    set.LoadFromPlug(&notAPlug);
    set.LoadFromPlug(nullptr);
    EXPECT_EQ(set.GetType(), 5);
    EXPECT_TRUE(set.GetLink(3, nullptr));
    set.SaveToPlug(node);
    set.SaveToPlug(nullptr);
    EXPECT_EQ(node->GetLinkReferenceCount(), 1);
}

TEST_F(PlugTest, PropertyHandlesAreMadeOnceForEveryProperty) {
    plug->CreatePropertyHandles();
    EXPECT_EQ(plug->GetPropertyHandleCount(), 233);
    // A second call must not add another 233 handles.
    plug->CreatePropertyHandles();
    EXPECT_EQ(plug->GetPropertyHandleCount(), 233);
}
