// Tests of object-list properties: members as connections on either side, the class filter, the change
// counter, the factory, comparison and copying between change events.
#include "objectmodel/propertyobjectlist.h"

#include "objectmodel/classidfilter.h"
#include "recording.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zyn;

namespace {

using Texts = std::vector<std::string>;

// Logs the change events of its lists and can refuse the start of a change.
class ListOwner : public RecordingObject {
public:
    // Turning off the base's plug logging leaves the change entries written in ConnectionEvent, so
    // a test can compare the whole log exactly.
    ListOwner(EventLog& log, const std::string& name) : RecordingObject(log, name) { logPlugEvents = false; }

    // Watches the two events that bracket a change. Each is logged before any refusal is decided,
    // so a refused start still leaves its entry. With refuseChanges set, the start event answers
    // false without reaching the base class; the end event and every other event are passed on.
    bool ConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index, NPlug* peer, int type,
                         NPlug* newPlug) override {
        if (event == PlugEventBeginChange || event == PlugEventEndChange) {
            log.Add("change " + std::to_string(event) + " " + log.NameOf(plug));
            if (event == PlugEventBeginChange && refuseChanges) {
                return false;
            }
        }
        return RecordingObject::ConnectionEvent(chain, event, plug, index, peer, type, newPlug);
    }

    bool refuseChanges = false;
};

// Gives each test one owner to hang lists on, five circles and one square as possible members. The
// circles and the square belong to the fixture, the lists to the owner.
class PropertyObjectListTest : public PlugTest {
protected:
    void SetUp() override {
        PlugTest::SetUp();
        owner = new ListOwner(log, "H");
        for (const char* name : {"a", "b", "c", "d", "e"}) {
            circles.push_back(MakeShape(new TestCircle(log, name), name));
        }
        square = MakeShape(new TestSquare(log, "s"), "s");
        // Drops what was logged while the shapes were made and named, so a test starts from an
        // empty log.
        Take();
    }
    // The owner goes first and takes the lists made on it along, while the shapes they connect to
    // still exist. A null slot marks a circle that the test has already destroyed.
    void TearDown() override {
        owner->Destroy();
        for (NObject* circle : circles) {
            if (circle != nullptr) {
                circle->Destroy();
            }
        }
        square->Destroy();
        PlugTest::TearDown();
    }

    NObject* MakeShape(TestShape* shape, const char* name) {
        shape->logPlugEvents = false;
        shape->SetName(name);
        return shape;
    }

    // The list is owned by the owner, so tests do not destroy it. The fixed 1 is the filter word
    // that GetClassFilter later gives back. Naming the list in the log lets change entries read as
    // "change 14 Target".
    NPropertyObjectList* MakeList(const char* name, int classIndex,
                                  std::uint32_t direction = PlugAcceptsSources) {
        NPropertyObjectList* list = NPropertyObjectList::Create(owner, name, 0, classIndex, 1, direction, 0);
        log.Name(list, name);
        return list;
    }

    // Reads the members in list order, so one comparison checks membership, order and count
    // together.
    Texts Names(NPropertyObjectList* list) {
        Texts names;
        for (int i = 0; i < list->GetCount(); ++i) {
            names.push_back(log.NameOf(list->GetObject(i)));
        }
        return names;
    }

    ListOwner* owner = nullptr;
    // Slots 0 to 4 hold the circles a to e. A test that destroys one must set its slot to null.
    std::vector<NObject*> circles;
    NObject* square = nullptr;
};

} // namespace

TEST_F(PropertyObjectListTest, ClassFilterRefusesOtherClasses) {
    NPropertyObjectList* list = MakeList("Links", TestCircle::ClassIndex());
    EXPECT_FALSE(list->Add(square));
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_FALSE(list->Add(nullptr));
    EXPECT_TRUE(list->Add(circles[0]));
    EXPECT_EQ(list->GetCount(), 1);
    // Filtered on the base class, every shape is taken.
    NPropertyObjectList* shapes = MakeList("Shapes", TestShape::ClassIndex());
    EXPECT_TRUE(shapes->Add(square));
    EXPECT_TRUE(shapes->Add(circles[0]));
    EXPECT_EQ(Names(shapes), (Texts{"s", "a"}));
}

TEST_F(PropertyObjectListTest, MembersFollowTheConnectionOrder) {
    NPropertyObjectList* list = MakeList("Links", TestShape::ClassIndex());
    EXPECT_TRUE(list->Add(circles[0]));
    EXPECT_TRUE(list->Add(circles[1]));
    EXPECT_TRUE(list->Insert(0, circles[2]));
    EXPECT_EQ(Names(list), (Texts{"c", "a", "b"}));
    EXPECT_TRUE(list->SetAt(1, circles[3]));
    EXPECT_EQ(Names(list), (Texts{"c", "d", "b"}));
    // Index 9 lies past the three members, so the object is appended instead of replacing one: c,
    // d, b becomes c, d, b, e.
    EXPECT_TRUE(list->SetAt(9, circles[4]));
    EXPECT_EQ(Names(list), (Texts{"c", "d", "b", "e"}));
    // Removing index 0 takes out c and leaves d, b, e; removing b by pointer leaves d, e. A second
    // removal of b finds nothing and answers false.
    EXPECT_TRUE(list->RemoveAt(0));
    EXPECT_TRUE(list->Remove(circles[1]));
    EXPECT_FALSE(list->Remove(circles[1]));
    EXPECT_EQ(Names(list), (Texts{"d", "e"}));
    EXPECT_EQ(list->IndexOf(circles[4]), 1);
    EXPECT_EQ(list->IndexOf(circles[0]), -1);
    EXPECT_EQ(list->IndexOf(nullptr), -1);
    EXPECT_EQ(list->GetObject(2), nullptr);
    // The members see the list among their destinations.
    EXPECT_TRUE(circles[3]->IsConnectedDst(list));
    // Circle a was replaced by d through SetAt, which must also have cut its connection.
    EXPECT_FALSE(circles[0]->IsConnectedDst(list));
}

TEST_F(PropertyObjectListTest, ClearCountsAsChangesAndEmptiesTheList) {
    NPropertyObjectList* list = MakeList("Links", TestShape::ClassIndex());
    EXPECT_EQ(list->GetChangeCount(), 0);
    list->Add(circles[0]);
    // The add itself and the source event each count.
    EXPECT_EQ(list->GetChangeCount(), 2);
    list->Add(circles[1]);
    list->Add(circles[2]);
    const int before = list->GetChangeCount();
    list->Clear();
    EXPECT_EQ(list->GetCount(), 0);
    // Clearing three members raises the counter by four, one more than the number of members.
    // Touch then adds one without changing the list.
    EXPECT_EQ(list->GetChangeCount(), before + 4);
    EXPECT_FALSE(circles[1]->IsConnectedDst(list));
    list->Touch();
    EXPECT_EQ(list->GetChangeCount(), before + 5);
}

TEST_F(PropertyObjectListTest, DestroyedMembersLeaveTheList) {
    NPropertyObjectList* list = MakeList("Links", TestShape::ClassIndex());
    list->Add(circles[0]);
    list->Add(circles[1]);
    list->Add(circles[2]);
    circles[1]->Destroy();
    // Without this, TearDown would destroy the same circle twice.
    circles[1] = nullptr;
    EXPECT_EQ(Names(list), (Texts{"a", "c"}));
}

TEST_F(PropertyObjectListTest, FactoryRegistersANamedFilteredList) {
    NPropertyObjectList* list = NPropertyObjectList::Create(owner, "Look\"At", 0, TestCircle::ClassIndex(), 1,
                                                            PlugAcceptsSources, PropertyFlagNotSaved);
    ASSERT_NE(list, nullptr);
    // Named without rename events, the quotes dropped.
    for (const std::string& entry : Take()) {
        EXPECT_EQ(entry.find("plug 25"), std::string::npos) << entry;
    }
    EXPECT_STREQ(list->GetName(), "LookAt");
    EXPECT_TRUE(list->GetDescription().HasFlag(PropertyOwnedName));
    EXPECT_TRUE(list->IsDynamic());
    EXPECT_TRUE(list->IsObjectList());
    EXPECT_TRUE(list->IsListMember());
    EXPECT_EQ(list->GetValueType(), ValueTypeObject);
    EXPECT_EQ(list->GetFlags(), PropertyFlagNotSaved);
    EXPECT_EQ(list->GetOwner(), owner);
    EXPECT_EQ(owner->FindProperty("LookAt"), list);
    EXPECT_EQ(list->GetTypeFilter(), GetClassIdFilter(TestCircle::ClassIndex()));
    int word = 0;
    int classIndex = 0;
    list->GetClassFilter(word, classIndex);
    EXPECT_EQ(word, 1);
    EXPECT_EQ(classIndex, TestCircle::ClassIndex());
    // Only the low three bits are compared, so other plug flags on the list do not affect the
    // check.
    EXPECT_EQ(list->GetPlugFlags() & 0x7u, PlugAcceptsSources);
    EXPECT_EQ(list->GetValueText(), "ObjectList!");
    EXPECT_STREQ(list->GetClassName(), "NPropertyObjectList");
    EXPECT_TRUE(list->Is(NProperty::ClassIndex()));
    // Changing the filter later keeps the list's place among its owner's children.
    list->SetClassFilter(1, TestShape::ClassIndex());
    EXPECT_EQ(list->GetTypeFilter(), GetClassIdFilter(TestShape::ClassIndex()));
    EXPECT_FALSE(list->IsRegisteredChild());
    // The square would be refused under the circle filter the list was made with, so taking it
    // shows that the new filter governs later adds.
    EXPECT_TRUE(list->Add(square));
}

TEST_F(PropertyObjectListTest, DestinationSideListConnectsItsMembersAsDestinations) {
    NPropertyObjectList* list = MakeList("Users", TestShape::ClassIndex(), PlugAcceptsDestinations);
    EXPECT_FALSE(list->ListsSources());
    EXPECT_TRUE(list->Add(circles[0]));
    EXPECT_TRUE(list->Insert(0, circles[1]));
    EXPECT_EQ(Names(list), (Texts{"b", "a"}));
    // Both members hang on the list's destination side, so GetCount sees two while the source
    // count stays zero.
    EXPECT_EQ(list->GetSourceCount(), 0);
    EXPECT_TRUE(circles[0]->IsConnectedSrc(list));
    EXPECT_EQ(list->IndexOf(circles[0]), 1);
    EXPECT_TRUE(list->RemoveAt(0));
    list->Clear();
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_FALSE(circles[0]->IsConnectedSrc(list));
}

TEST_F(PropertyObjectListTest, ComparingAndCopyingLists) {
    NPropertyObjectList* source = MakeList("Source", TestCircle::ClassIndex());
    NPropertyObjectList* target = MakeList("Target", -1);
    source->Add(circles[0]);
    source->Add(circles[1]);
    target->Add(square);
    EXPECT_FALSE(ObjectListsEqual(source, target));
    Take();
    EXPECT_TRUE(CopyObjectList(target, source));
    // One start and one end bracket the whole copy, although a member is removed and two are
    // added.
    EXPECT_EQ(Take(), (Texts{"change 14 Target", "change 15 Target"}));
    EXPECT_EQ(Names(target), (Texts{"a", "b"}));
    EXPECT_TRUE(ObjectListsEqual(source, target));
    // The target was made with class index -1; the copy brings over the source's filter as well as
    // its members.
    EXPECT_EQ(target->GetTypeFilter(), GetClassIdFilter(TestCircle::ClassIndex()));
    // Same count, another order.
    target->Clear();
    target->Add(circles[1]);
    target->Add(circles[0]);
    EXPECT_FALSE(ObjectListsEqual(source, target));

    // A refused change leaves the target as it was.
    owner->refuseChanges = true;
    Take();
    EXPECT_FALSE(CopyObjectList(target, source));
    // The start was logged and then refused, so no end event follows.
    EXPECT_EQ(Take(), (Texts{"change 14 Target"}));
    EXPECT_EQ(Names(target), (Texts{"b", "a"}));
    // The start of a change answers the refusal itself.
    EXPECT_FALSE(target->BeginChange());
    owner->refuseChanges = false;
    EXPECT_TRUE(target->BeginChange());
}

TEST_F(PropertyObjectListTest, ValueAccessMovesNothing) {
    NPropertyObjectList* list = MakeList("Links", -1);
    list->Add(circles[0]);
    NObject* value = circles[2];
    list->GetValue(&value, nullptr, NTime(0));
    // The pointer still holds circle c, not the list's member a: reading leaves the caller's
    // variable alone, and writing it back adds nothing.
    EXPECT_EQ(value, circles[2]);
    list->SetValue(&value, nullptr, NTime(0));
    EXPECT_EQ(Names(list), (Texts{"a"}));
}

TEST_F(PropertyObjectListTest, ListRegisteredAsAChildMirrorsItsOwnerAndDiesWithIt) {
    NPropertyObjectList* list = NPropertyObjectList::Create(
        owner, "Mirror", PlugRegisteredChild, TestCircle::ClassIndex(), 1, PlugAcceptsSources, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->IsRegisteredChild());
    // Adding through the list connects its owner; the list keeps the members of its class.
    EXPECT_TRUE(list->Add(circles[0]));
    EXPECT_TRUE(owner->IsConnectedSrc(circles[0]));
    EXPECT_EQ(Names(list), (Texts{"a"}));
    // The owner destroys its dynamic list first and then walks its child list: the list must have left it.
    owner->Destroy();
    // TearDown destroys the owner, so it needs a live one in place of the one destroyed here.
    owner = new ListOwner(log, "H");
    // Circle a had been connected to the owner; zero destinations means neither the owner nor the
    // list is left behind.
    EXPECT_EQ(circles[0]->GetDestinationCount(), 0);
}

TEST_F(PropertyObjectListTest, CopyingAListOntoItselfKeepsItsMembers) {
    NPropertyObjectList* list = MakeList("Links", TestShape::ClassIndex());
    list->Add(circles[0]);
    list->Add(square);
    Take();
    // Source and target are the same list here, so emptying the target before reading the source
    // would lose both members.
    EXPECT_TRUE(CopyObjectList(list, list));
    EXPECT_EQ(Names(list), (Texts{"a", "s"}));
    EXPECT_FALSE(CopyObjectList(list, nullptr));
    EXPECT_FALSE(CopyObjectList(nullptr, list));
}
