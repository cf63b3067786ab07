// The character: construction, input, links and their node back-references, copy.
#include "character/character.h"

#include "scene/node.h"
#include "scene/objectmanager.h"

#include <gtest/gtest.h>

using namespace zyn;

namespace {

// The number of the node's records that name the referrer with that kind.
int CountReferences(const NZynNode* node, const NZynLinkReferrer* referrer, int kind = -1) {
    int count = 0;
    for (int position = 0; position < node->GetLinkReferenceCount(); ++position) {
        NZynLinkReferrer* object = nullptr;
        int recordKind = 0;
        int index = 0;
        int subIndex = 0;
        node->GetLinkReference(position, &object, &recordKind, &index, &subIndex);
        // A negative kind, the default, counts the referrer's records of any kind. The index and
        // sub-index are fetched because the call delivers them, but they play no part in the
        // match.
        if (object == referrer && (kind < 0 || recordKind == kind)) {
            ++count;
        }
    }
    return count;
}

// Fills in the object and the template name and leaves the other fields as the link's constructor
// sets them. With a null node and a name it makes a link that is set by its name alone.
NZynCharacterLink LinkTo(NZynNode* node, const char* templateName = "") {
    NZynCharacterLink link;
    link.object = node;
    link.templateName = templateName;
    return link;
}

// A named object of a chosen kind, standing in for an actor.
class KindObject : public NZynNamedObject {
public:
    KindObject(int kind) : NZynNamedObject(nullptr, "Constraint::Stand"), kind(kind) {}
    // Which kind the object reports is decided by the test, so one class can play an actor, which
    // SetInput accepts for type 0, or a marker set, which it refuses.
    int GetObjectKind() const override { return kind; }

private:
    int kind;
};

} // namespace

TEST(Character, NewCharacterHasDefaultsAndOneDefaultTake) {
    NZynObjectManager manager;
    NZynCharacter character(&manager, "Constraint::Bob");
    EXPECT_EQ(character.GetObjectKind(), ObjectKindCharacter);
    EXPECT_STREQ(character.GetName(), "Constraint::Bob");
    EXPECT_STREQ(character.GetTypeName(), "Character");
    NStringList flags = character.GetTypeFlags();
    ASSERT_EQ(flags.GetCount(), 1);
    EXPECT_STREQ(flags.GetStringAt(0), "Character");
    EXPECT_EQ(character.GetInputType(), 4);
    EXPECT_EQ(character.GetInputObject(), nullptr);
    ASSERT_EQ(character.GetTakeNodeCount(), 1);
    EXPECT_STREQ(character.GetTakeNodeName(0), "Default");
    // The loop runs one step past both ends, from -1 up to and including the count. GetLink
    // answers false for an id out of range just as it does for an unset link.
    for (int id = -1; id <= CharacterLinkIdCount; ++id) {
        EXPECT_FALSE(character.GetLink(id, nullptr)) << id;
    }
    // The record exists even though the link is unset, and its offsets already hold neutral
    // values: scaling is 1 and not 0.
    const NZynCharacterLink* link = character.GetLinkRecord(0);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->scalingOffset, NZynVector4(1.0, 1.0, 1.0, 1.0));
    EXPECT_EQ(link->rotationOffset, NZynVector4(0.0, 0.0, 0.0, 1.0));
    // A failing take query lands on the character's error object with code 0.
    EXPECT_EQ(character.GetTakeNode(5), nullptr);
    EXPECT_STREQ(character.GetError().GetLastErrorString(), "Take node does not exist");
}

TEST(Character, SetInputKeepsOnlyObjectsThatFitTheType) {
    NZynObjectManager manager;
    NZynCharacter character(&manager, "Constraint::Bob");
    NZynCharacter other(&manager, "Constraint::Ann");
    KindObject actor(ObjectKindActor);
    KindObject markerSet(ObjectKindMarkerSet);
    struct Case {
        int type;
        NZynNamedObject* object;
        NZynNamedObject* kept;
    };
    // Type 0 keeps an actor, type 1 keeps another character but not the character itself, and the
    // other types tried here keep nothing. The same character runs through the rows in order, so
    // the second row also shows that a refused object clears the actor kept by the first.
    const Case cases[] = {
        {0, &actor, &actor},   {0, &other, nullptr},     {1, &actor, nullptr},
        {1, &other, &other},   {1, &character, nullptr}, {2, &actor, nullptr},
        {0, nullptr, nullptr}, {0, &markerSet, nullptr}, {-3, &other, nullptr},
    };
    for (const Case& c : cases) {
        character.SetInput(c.type, c.object);
        // The type is stored even when the object does not fit, as with -3, so a type alone does
        // not mean that there is an input object.
        EXPECT_EQ(character.GetInputType(), c.type);
        EXPECT_EQ(character.GetInputObject(), c.kept) << c.type;
    }
}

TEST(Character, SetLinkAndGetLinkBounds) {
    NZynObjectManager manager;
    NZynCharacter character(&manager, "Constraint::Bob");
    NZynNode* node = manager.CreateNode("Hips");
    EXPECT_FALSE(character.SetLink(191, LinkTo(node), true));
    EXPECT_FALSE(character.SetLink(-1, LinkTo(node), true));
    // Both refused calls carried a real node. The id must be checked before the node is told about
    // the link, or the node would keep a record of a link that does not exist.
    EXPECT_EQ(node->GetLinkReferenceCount(), 0);
    EXPECT_FALSE(character.GetLink(-1, nullptr));
    EXPECT_TRUE(character.SetLink(190, LinkTo(node), true));
    EXPECT_EQ(CountReferences(node, &character, LinkKindCharacterLink), 1);
    NZynCharacterLink out;
    EXPECT_TRUE(character.GetLink(190, &out));
    EXPECT_EQ(out.object, node);
    // The record read back has no link property: that pointer belongs to the character's own
    // record and is not handed out with the copy.
    EXPECT_EQ(out.linkProperty, nullptr);

    // A template name alone sets the link and registers nothing.
    EXPECT_TRUE(character.SetLink(5, LinkTo(nullptr, "RightUpLeg"), true));
    EXPECT_TRUE(character.GetLink(5, &out));
    EXPECT_EQ(out.object, nullptr);
    EXPECT_STREQ(out.templateName, "RightUpLeg");
    // The one reference still comes from link 190.
    EXPECT_EQ(node->GetLinkReferenceCount(), 1);

    // An unset link leaves the out record untouched.
    NZynCharacterLink untouched = LinkTo(node, "keep");
    EXPECT_FALSE(character.GetLink(6, &untouched));
    // The fields were filled in beforehand to show this. A caller that ignores the false answer
    // goes on with its old values.
    EXPECT_EQ(untouched.object, node);
    EXPECT_STREQ(untouched.templateName, "keep");
}

TEST(Character, BackReferenceMovesFromNodeToNodeAndDestructionClearsOnlyTheObject) {
    NZynObjectManager manager;
    NZynCharacter character(&manager, "Constraint::Bob");
    NZynNode* a = manager.CreateNode("A");
    NZynNode* b = manager.CreateNode("B");
    NZynCharacterLink link = LinkTo(a, "Hips");
    link.translationOffset = NZynVector4(1.0, 2.0, 3.0, 1.0);
    ASSERT_TRUE(character.SetLink(0, link, true));
    EXPECT_EQ(CountReferences(a, &character), 1);
    EXPECT_EQ(CountReferences(b, &character), 0);
    link.object = b;
    ASSERT_TRUE(character.SetLink(0, link, true));
    // Setting the slot again must remove the record from the old node before or after adding one
    // to the new node. Otherwise destroying the old node later would touch a link that no longer
    // points to it.
    EXPECT_EQ(CountReferences(a, &character), 0);
    EXPECT_EQ(CountReferences(b, &character), 1);
    ASSERT_TRUE(manager.DestroyNode(b, false));
    NZynCharacterLink out;
    // Destroying the node clears the link's object, yet the link still counts as set because the
    // template name remains. Code that gets true from GetLink must still check the object for
    // null.
    ASSERT_TRUE(character.GetLink(0, &out));
    EXPECT_EQ(out.object, nullptr);
    EXPECT_STREQ(out.templateName, "Hips");
    EXPECT_EQ(out.translationOffset, NZynVector4(1.0, 2.0, 3.0, 1.0));
    EXPECT_EQ(a->GetLinkReferenceCount(), 0);
    // A link without object or name empties the slot and registers nothing.
    ASSERT_TRUE(character.SetLink(0, NZynCharacterLink(), true));
    // Storing an empty link succeeds, and the slot then answers like one that was never set.
    EXPECT_FALSE(character.GetLink(0, nullptr));
}

TEST(CharacterLink, AssignmentKeepsTheTargetsLinkPropertyAndACopyHasNone) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("Hips");
    NZynCharacter character(&manager, "Constraint::Bob");
    NZynCharacter other(&manager, "Constraint::Other");
    // Two real link properties (of links 0 and 1) to tell the records apart.
    NPropertyObjectList* mine = character.GetLinkRecord(0)->linkProperty;
    NPropertyObjectList* theirs = character.GetLinkRecord(1)->linkProperty;
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    ASSERT_NE(mine, theirs);
    NZynCharacterLink target;
    target.linkProperty = mine;
    NZynCharacterLink source = LinkTo(node, "Hips");
    source.translationOffset = NZynVector4(1.0, 2.0, 3.0, 1.0);
    source.linkProperty = theirs;
    // Assignment copies the contents of the link but leaves the target's own link property in
    // place, so a record stays tied to the holder it belongs to.
    target = source;
    EXPECT_EQ(target.object, node);
    EXPECT_STREQ(target.templateName, "Hips");
    EXPECT_EQ(target.translationOffset, source.translationOffset);
    EXPECT_EQ(target.linkProperty, mine);
    const NZynCharacterLink copy(source);
    EXPECT_EQ(copy.object, node);
    // A new copy has no holder, so its property is null instead of being shared with the source.
    EXPECT_EQ(copy.linkProperty, nullptr);
    // Unlike assignment, Reset drops the link property as well, so it is no substitute for
    // assigning an empty link to a record that must keep its property.
    target.Reset();
    EXPECT_FALSE(target.IsSet());
    EXPECT_EQ(target.linkProperty, nullptr);

    // Through the character each record keeps its holder's property: set, copied over, read back.
    ASSERT_TRUE(other.SetLink(0, LinkTo(node), true));
    ASSERT_TRUE(character.SetLink(0, source, true));
    // The link passed in carried the property of link 1, but the record of link 0 keeps its own.
    EXPECT_EQ(character.GetLinkRecord(0)->linkProperty, mine);
    character = other;
    EXPECT_EQ(character.GetLinkRecord(0)->linkProperty, mine);
    EXPECT_NE(other.GetLinkRecord(0)->linkProperty, mine);
    NZynCharacterLink out;
    ASSERT_TRUE(character.GetLink(0, &out));
    EXPECT_EQ(out.linkProperty, nullptr);
}

TEST(Character, CopyKeepsLinksThatAreUnsetInTheSource) {
    NZynObjectManager manager;
    NZynCharacter source(&manager, "Constraint::Source");
    NZynCharacter target(&manager, "Constraint::Target");
    NZynNode* sourceNode = manager.CreateNode("S");
    NZynNode* targetNode = manager.CreateNode("T");
    KindObject actor(ObjectKindActor);
    source.SetInput(0, &actor);
    ASSERT_TRUE(source.SetLink(1, LinkTo(sourceNode), true));
    ASSERT_TRUE(target.SetLink(1, LinkTo(targetNode), true));
    ASSERT_TRUE(target.SetLink(3, LinkTo(targetNode), true));
    // One reference comes from link 1 and one from link 3. They are counted separately although
    // they name the same node and character.
    EXPECT_EQ(CountReferences(targetNode, &target), 2);

    target = source;
    EXPECT_STREQ(target.GetName(), "Constraint::Source");
    EXPECT_EQ(target.GetInputObject(), &actor);
    NZynCharacterLink out;
    ASSERT_TRUE(target.GetLink(1, &out));
    EXPECT_EQ(out.object, sourceNode);
    ASSERT_TRUE(target.GetLink(3, &out));
    EXPECT_EQ(out.object, targetNode);
    // Link 1 was taken over from the source, so its reference moved to the source's node. Link 3
    // is unset in the source and therefore stays as it was, with its reference to the old node.
    EXPECT_EQ(CountReferences(targetNode, &target), 1);
    EXPECT_EQ(CountReferences(sourceNode, &target), 1);
    // The source keeps its own record beside the new one; copying adds a reference for the target
    // and takes none away.
    EXPECT_EQ(CountReferences(sourceNode, &source), 1);
    // Takes are not copied; the target still has its one take.
    EXPECT_EQ(target.GetTakeNodeCount(), 1);

    NZynCharacter& same = target;
    // Source and target are the same object here. The node's record must be neither lost nor
    // doubled by the assignment.
    target = same;
    EXPECT_EQ(CountReferences(sourceNode, &target), 1);
}

TEST(Character, CopyTakesTheControlSetTypeSetSlotsAndPivotOneOnly) {
    NZynObjectManager manager;
    NZynCharacter source(&manager, "Constraint::Source");
    NZynCharacter target(&manager, "Constraint::Target");
    NZynNode* n = manager.CreateNode("N");
    NZynControlSet& set = source.GetControlSet();
    // The type, the lock and the axis flag are all changed from what a new control set has, so the
    // checks below can tell what is copied from what stays at the target's own value.
    set.SetType(2);
    set.SetLockPick(true);
    set.SetUseAxis(true);
    ASSERT_TRUE(set.SetLink(4, NZynControlSetLink{n, NString("x")}));
    NZynControlSetEffector effector;
    effector.node = n;
    effector.rotationActive = true;
    ASSERT_TRUE(set.SetEffector(3, effector));
    ASSERT_TRUE(set.SetEffectorAux(3, n, 1));
    // The same effector gets the same node in two pivot slots, 1 and 2, so that the copy can be
    // seen to take one of them and leave the other.
    ASSERT_TRUE(set.SetEffectorAux(3, n, 2));
    target = source;
    const NZynControlSet& copied = target.GetControlSet();
    EXPECT_EQ(copied.GetType(), 2);
    // Both flags are true in the source, but the target keeps its own false: a copied character
    // does not inherit them.
    EXPECT_FALSE(copied.GetLockPick());
    EXPECT_FALSE(copied.GetUseAxis());
    NZynControlSetEffector out;
    ASSERT_TRUE(copied.GetEffector(3, &out));
    EXPECT_TRUE(out.rotationActive);
    EXPECT_TRUE(copied.GetEffectorAux(3, nullptr, 1));
    EXPECT_FALSE(copied.GetEffectorAux(3, nullptr, 2));
    // The target's three references are link 4, the node of effector 3 and its pivot 1. The source
    // has a fourth for pivot 2, which is not copied, so no reference may be registered for it.
    EXPECT_EQ(CountReferences(n, &target), 3);
    EXPECT_EQ(CountReferences(n, &source), 4);
}
