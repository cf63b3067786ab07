// Tests of entities and object sets: membership and moving between entities, the members' unique-name index
// and its renames, the relay of member events to the four callback lists, current members, the state and
// destruction operations over all members, object sets and the embedded interface with its attachments.
#include "objectmodel/entity.h"

#include "objectmodel/objectlist.h"
#include "objectmodel/typedproperty.h"
#include "recording.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zyn;

namespace {

using Texts = std::vector<std::string>;

// Collects what an entity relays: "event sender" for member object events, the event number for the others.
struct Relay {
    // Must be set before the first member event arrives, because OnObject asks it for the sender's
    // name without a null test.
    EventLog* log = nullptr;
    // Listen sets it, and OnObject uses it only to look up the watched keys.
    NEntity* entity = nullptr;
    Texts objectEvents;
    std::vector<int> plugEvents;
    std::vector<int> valueEvents;
    std::vector<int> connectionEvents;
    // Keys whose presence in the index is noted with every member object event.
    Texts watchedKeys;

    // The callback gets its relay back as the user pointer given at registration. The text is
    // built while the event is running, so the marks show the index at that moment: "27 Bone -Bone
    // +Leg" means that Leg could already be found and Bone no longer.
    static void OnObject(void* user, NEventCode, NEventRecord* data) {
        auto* relay = static_cast<Relay*>(user);
        auto* record = static_cast<NMemberObjectEventRecord*>(data);
        EXPECT_EQ(record->eventId, NMemberObjectEventRecord::EventId);
        // The sender appears under the name the log holds for it, not its present object name. A
        // member created as Bone and renamed to Leg is therefore still written as Bone.
        std::string text = std::to_string(record->event) + " " + relay->log->NameOf(record->sender.GetPlug());
        for (const std::string& key : relay->watchedKeys) {
            text += relay->entity->FindByName(key.c_str()) != nullptr ? " +" + key : " -" + key;
        }
        relay->objectEvents.push_back(text);
    }
    static void OnPlug(void* user, NEventCode, NEventRecord* data) {
        EXPECT_EQ(data->eventId, NMemberPlugEventRecord::EventId);
        static_cast<Relay*>(user)->plugEvents.push_back(static_cast<NMemberPlugEventRecord*>(data)->event);
    }
    // Value events arrive in the same record type as plug events and differ by event id, so the
    // check here is against ValueEventId.
    static void OnValue(void* user, NEventCode, NEventRecord* data) {
        EXPECT_EQ(data->eventId, NMemberPlugEventRecord::ValueEventId);
        static_cast<Relay*>(user)->valueEvents.push_back(static_cast<NMemberPlugEventRecord*>(data)->event);
    }
    static void OnConnection(void* user, NEventCode, NEventRecord* data) {
        EXPECT_EQ(data->eventId, NMemberConnectionEventRecord::EventId);
        static_cast<Relay*>(user)->connectionEvents.push_back(
            static_cast<NMemberConnectionEventRecord*>(data)->event);
    }

    // Registers this relay on all four lists. Nothing that happened before the call is recorded,
    // so most tests adopt their members first and listen afterwards, which keeps the adoption
    // events out of the expected lists.
    void Listen(NEntity* listened) {
        entity = listened;
        listened->AddMemberObjectCallback(this, OnObject);
        listened->AddMemberPlugCallback(this, OnPlug);
        listened->AddMemberValueCallback(this, OnValue);
        listened->AddMemberConnectionCallback(this, OnConnection);
    }
    // Drops only the recorded events. The registrations, the entity and the watched keys stay, so
    // a test can begin a new phase without listening again.
    void Clear() {
        objectEvents.clear();
        plugEvents.clear();
        valueEvents.clear();
        connectionEvents.clear();
    }
};

class EntityTest : public OwningPlugTest {
protected:
    EntityTest() { relay.log = &log; }

    // Puts the new entity at the front of the owned list, ahead of the plugs already there: after
    // First and Second are made, the list begins with Second, First. The log learns the name too,
    // so events sent by the entity itself read like "23 World".
    NEntity* MakeEntity(const std::string& name) {
        auto* entity = static_cast<NEntity*>(NEntity::CreateEntity(name.c_str()).GetPlug());
        log.Name(entity, name);
        owned.insert(owned.begin(), entity);
        return entity;
    }
    // An object with a full name, destroyed at the end unless the test destroys it.
    template <class T = NObject> T* MakeObject(const std::string& fullName) {
        T* object = MakeOwned<T>(fullName);
        // A colon in the full name separates the name space from the name: "rig:Hip" gives the
        // name space rig and the name Hip.
        object->SetFullName(fullName.c_str());
        return object;
    }

    static Texts NamesOf(const std::vector<NObject*>& objects) {
        Texts names;
        for (NObject* object : objects) {
            names.emplace_back(object->GetName());
        }
        return names;
    }

    // Made after the base fixture's list of plugs, so that it outlives the entities it listens to.
    Relay relay;
};

// The two lists of a case run in parallel: names holds what each object asks for, members what it
// is called once all have been adopted.
TEST_F(EntityTest, ClashingMembersAreRenamedToUniqueKeys) {
    struct Case {
        Texts names;
        Texts members;
    };
    // A taken name without a number gets " 1" added, and a trailing number is counted up until the
    // name is free. In the second case Bone3 is taken, so the second object becomes Bone4; the
    // third asks for Bone4, now taken too, and becomes Bone5. Arm and arm clash because the index
    // ignores case.
    const Case cases[] = {
        {{"Bone", "Bone", "Bone"}, {"Bone", "Bone 1", "Bone 2"}},
        {{"Bone3", "Bone3", "Bone4"}, {"Bone3", "Bone4", "Bone5"}},
        {{"Arm", "arm"}, {"Arm", "arm 1"}},
        {{"Hip", "Hip 1", "Hip"}, {"Hip", "Hip 1", "Hip 2"}},
    };
    for (const Case& c : cases) {
        // Each case gets an entity of its own, since keys left by an earlier case would change the
        // numbering.
        NEntity* entity = MakeEntity("World");
        std::vector<NObject*> members;
        for (const std::string& name : c.names) {
            members.push_back(MakeObject(name));
            entity->Adopt(NPlugReference(members.back()));
        }
        EXPECT_EQ(NamesOf(members), c.members) << c.names.front();
        // Looking up the keys only after the last adoption also shows that a later clash did not
        // disturb an earlier member's key.
        for (size_t i = 0; i < members.size(); ++i) {
            EXPECT_EQ(entity->FindByName(c.members[i].c_str()), members[i]);
            EXPECT_EQ(members[i]->GetOwnerObject().GetPlug(), entity);
            // The name as set keeps the requested name.
            EXPECT_STREQ(members[i]->GetNameAsSet(), c.names[i].c_str());
        }
    }
}

TEST_F(EntityTest, UnnamedAndBlankNamedMembersNeverGetTheDefaultKey) {
    NEntity* entity = MakeEntity("World");
    // An object without a name has an empty key, which the index does not take.
    auto* unnamed = new NObject;
    // Constructed by hand because MakeObject would give it a full name. It must then be put on the
    // owned list by hand as well.
    unnamed->Construct(nullptr);
    owned.push_back(unnamed);
    entity->Adopt(NPlugReference(unnamed));
    // Membership does not depend on the index: the object has its owner although no key leads to
    // it.
    EXPECT_EQ(unnamed->GetOwnerObject().GetPlug(), entity);
    EXPECT_STREQ(unnamed->GetName(), "");
    EXPECT_EQ(entity->FindByName("Default"), nullptr);
    EXPECT_EQ(entity->GetNameTable().GetEntryCount(), 0);

    // A blank name becomes "1" before the entity sees it; a second one is numbered from there.
    NObject* first = MakeObject("Bone");
    NObject* second = MakeObject("Arm");
    entity->Adopt(NPlugReference(first));
    entity->Adopt(NPlugReference(second));
    first->SetName("   ");
    // Both names are blank and so both become "1". That key already belongs to the first member,
    // so the trailing number is counted up and the second gets "2".
    second->SetName(" ");
    EXPECT_STREQ(first->GetName(), "1");
    EXPECT_STREQ(second->GetName(), "2");
    EXPECT_EQ(entity->FindByName("1"), first);
    EXPECT_EQ(entity->FindByName("2"), second);
    EXPECT_EQ(entity->FindByName("Default"), nullptr);
}

TEST_F(EntityTest, NameSpacesAreIndexedOnTheirOwn) {
    NEntity* entity = MakeEntity("World");
    NObject* first = MakeObject("rig:Hip");
    NObject* second = MakeObject("rig:Knee");
    entity->ConnectSrc(first, 0);
    // A member with a name space takes two keys: the name space alone with a colon in front, and
    // the full name. Both lead to the same object.
    EXPECT_EQ(entity->FindByName(":rig"), first);
    EXPECT_EQ(entity->FindByName("rig:Hip"), first);
    EXPECT_EQ(entity->FindByName("RIG:HIP"), first);
    // The name-space entry is unique as well: the second member's name space is numbered.
    entity->ConnectSrc(second, 0);
    // The full names rig:Hip and rig:Knee do not clash, but both need the key ":rig". The second
    // member's name space becomes "rig 1", and its full key changes with it to "rig 1:Knee".
    EXPECT_STREQ(second->GetNameSpace(), "rig 1");
    EXPECT_EQ(entity->FindByName(":rig 1"), second);
    EXPECT_EQ(entity->FindByName("rig 1:Knee"), second);

    // Removing the first member frees both of its keys. The second keeps its numbered name space
    // even though ":rig" is free again.
    entity->DisconnectSrc(first);
    EXPECT_EQ(entity->FindByName(":rig"), nullptr);
    EXPECT_EQ(entity->FindByName("rig:Hip"), nullptr);
    EXPECT_EQ(entity->FindByName("rig 1:Knee"), second);
}

TEST_F(EntityTest, ARenameRemovesTheOldKeyBeforeAndAddsTheNewKeyAfter) {
    NEntity* entity = MakeEntity("World");
    NObject* member = MakeObject("Bone");
    NObject* other = MakeObject("Arm");
    entity->Adopt(NPlugReference(member));
    entity->Adopt(NPlugReference(other));
    // With the old and the new key watched, every recorded event shows which of the two the index
    // held at that point.
    relay.watchedKeys = {"Bone", "Leg"};
    relay.Listen(entity);

    member->SetName("Leg");
    // During events 26 and 8 neither key is found, and from event 27 on Leg is there. A callback
    // that looks the member up by name in the first half of a rename finds nothing.
    EXPECT_EQ(relay.objectEvents,
              (Texts{"26 Bone -Bone -Leg", "8 Bone -Bone -Leg", "27 Bone -Bone +Leg", "12 Bone -Bone +Leg"}));
    EXPECT_EQ(entity->FindByName("Leg"), member);

    // A rename onto a taken name is numbered; renaming back frees the numbered key.
    member->SetName("Arm");
    // Arm belongs to the other member, so the renamed one gets Arm 1 and the holder of the key
    // keeps its name.
    EXPECT_STREQ(member->GetName(), "Arm 1");
    EXPECT_EQ(entity->FindByName("Arm 1"), member);
    EXPECT_EQ(entity->FindByName("Arm"), other);
    // Bone was freed by the first rename, so the member gets it back without a number.
    member->SetName("Bone");
    EXPECT_EQ(entity->FindByName("Arm 1"), nullptr);
    EXPECT_EQ(entity->FindByName("Arm"), other);
    EXPECT_EQ(entity->FindByName("Bone"), member);
}

// An object has at most one owner entity, so joining a second one is also a departure from the
// first.
TEST_F(EntityTest, AMemberAddedToAnotherEntityLeavesTheFirst) {
    NEntity* first = MakeEntity("First");
    NEntity* second = MakeEntity("Second");
    NObject* member = MakeObject("Bone");
    ASSERT_TRUE(first->ConnectSrc(member, 0));
    // The same entity refuses a member twice.
    EXPECT_FALSE(first->ConnectSrc(member, 0));
    EXPECT_EQ(first->GetSourceCount(), 1);

    // No disconnect comes before this call: connecting to the second entity is what takes the
    // member out of the first, along with its key there.
    ASSERT_TRUE(second->ConnectSrc(member, 0));
    EXPECT_EQ(member->GetOwnerObject().GetPlug(), second);
    EXPECT_EQ(first->GetSourceCount(), 0);
    EXPECT_EQ(first->FindByName("Bone"), nullptr);
    // Each entity has an index of its own, so the name arrives in the second one without a number.
    EXPECT_EQ(second->FindByName("Bone"), member);

    // Release ends the membership but not the object, which is still asked for its owner
    // afterwards.
    second->Release(NPlugReference(member));
    EXPECT_FALSE(member->GetOwnerObject().IsValid());
    EXPECT_EQ(second->FindByName("Bone"), nullptr);
}

TEST_F(EntityTest, ADestroyedMemberLeavesTheEntityAndItsIndex) {
    NEntity* entity = MakeEntity("World");
    NObject* member = MakeObject("Bone");
    entity->Adopt(NPlugReference(member));
    relay.Listen(entity);

    // The test destroys the member itself, so it must first leave the list of plugs that the
    // fixture destroys at the end.
    Forget(member);
    member->Destroy();
    EXPECT_EQ(entity->GetSourceCount(), 0);
    EXPECT_EQ(entity->FindByName("Bone"), nullptr);
    EXPECT_EQ(entity->GetNameTable().GetEntryCount(), 0);
    // Event 1 itself is not relayed; the removal is.
    EXPECT_EQ(std::count(relay.objectEvents.begin(), relay.objectEvents.end(), "1 Bone"), 0);
    // The removal is announced with the entity as the sender, not the member, hence "3 World".
    EXPECT_NE(std::find(relay.objectEvents.begin(), relay.objectEvents.end(), "3 World"),
              relay.objectEvents.end());
}

TEST_F(EntityTest, MemberEventsAreRelayedExceptTheIgnoredOnes) {
    NEntity* entity = MakeEntity("World");
    NObject* member = MakeObject("Bone");
    entity->Adopt(NPlugReference(member));
    // Dynamic: the member destroys it with itself.
    auto* size = new NTypedProperty<double>(member, "Size", nullptr, false, nullptr, 0);
    // This plug is not on the owned list, so the test has to destroy it at the end.
    auto* plug = new NPlug;
    relay.Listen(entity);

    // A source of the member: consent, adding, added, then removing and removed.
    member->ConnectSrc(plug, 0);
    // The connect and the disconnect together give five events, all even. The odd ones belong to
    // the destination side, which the next step covers.
    member->DisconnectSrc(plug);
    EXPECT_EQ(relay.connectionEvents, (std::vector<int>{0, 2, 4, 6, 8}));
    // A destination of the member: events 1, 3, 5, 7 and 9 only, none relayed.
    relay.Clear();
    // The member is now the source and the plug the destination, so the same pair of calls leaves
    // the connection list empty.
    member->ConnectDst(plug, 0);
    member->DisconnectDst(plug);
    EXPECT_EQ(relay.connectionEvents, std::vector<int>{});

    size->Set(2.5);
    EXPECT_EQ(relay.valueEvents, (std::vector<int>{PlugEventValueChanging, PlugEventValueChanged}));

    relay.Clear();
    member->SetSelected(true);
    // A direct rename is reported on two lists, as object events and as a pair of plug events for
    // the name.
    member->SetNameDirect("Other");
    EXPECT_EQ(relay.objectEvents, (Texts{"19 Bone", "10 Bone", "14 Bone"}));
    EXPECT_EQ(relay.plugEvents, (std::vector<int>{PlugEventNameChanging, PlugEventNameChanged}));

    plug->Destroy();
}

// Calls the entity's handler directly, because an object that is not a member has no owner entity
// to send its events to.
TEST_F(EntityTest, EventsOfObjectsOutsideTheEntityAreNotRelayed) {
    NEntity* entity = MakeEntity("World");
    NObject* stranger = MakeObject("Stranger");
    relay.Listen(entity);
    const NPlugReference sender(stranger);
    // The result is true here although nothing is relayed, so it does not tell whether the
    // listeners heard the event.
    EXPECT_TRUE(entity->OnMemberObjectEvent(sender, ObjectEventSelected, NPlugReference(), nullptr, -1));
    EXPECT_TRUE(
        entity->OnMemberObjectEvent(sender, ObjectEventNameDirectChanged, NPlugReference(), nullptr, -1));
    // Of the two events only the direct name change reaches the callbacks; the selection of an
    // outside object is dropped.
    EXPECT_EQ(relay.objectEvents, Texts{"14 Stranger"});
}

TEST_F(EntityTest, ANestedEntityPassesItsMembersEventsUpFirst) {
    NEntity* outer = MakeEntity("Outer");
    NEntity* inner = MakeEntity("Inner");
    outer->Adopt(NPlugReference(inner));
    NObject* member = MakeObject("Bone");
    // The member belongs to the inner entity alone. The outer one knows of it only through the
    // events that the inner one passes up.
    inner->Adopt(NPlugReference(member));
    relay.Listen(outer);

    member->SetSelected(true);
    // The outer entity hears the inner member's event first, but relays no such event of another entity's
    // member.
    EXPECT_EQ(relay.objectEvents, Texts{});
    // Unlike the selection, event 1 does reach the listeners of the outer entity, while an entity
    // does not relay it for a member of its own.
    Forget(member);
    member->Destroy();
    // The member's destruction has another owner for the outer entity: relayed there.
    EXPECT_NE(std::find(relay.objectEvents.begin(), relay.objectEvents.end(), "1 Bone"),
              relay.objectEvents.end());
}

TEST_F(EntityTest, SourcesJoiningAMemberAreAdopted) {
    NEntity* entity = MakeEntity("World");
    NObject* member = MakeObject("Hip");
    NObject* joined = MakeObject("Knee");
    entity->Adopt(NPlugReference(member));
    // The object is connected to the member, not to the entity. It is adopted because the member
    // it joins already belongs there.
    member->ConnectSrc(joined, 0);
    EXPECT_EQ(joined->GetOwnerObject().GetPlug(), entity);
    EXPECT_EQ(entity->FindByName("Knee"), joined);

    // An object set brings its sources along, and takes them back out on release.
    auto* set = MakeObject<NObjectSet>("Set");
    NObject* a = MakeObject("A");
    NObject* b = MakeObject("B");
    // Here the order is reversed: the sources are connected while the set is still outside, and
    // adopting the set brings them in.
    set->ConnectSrc(a, 0);
    set->ConnectSrc(b, 0);
    entity->Adopt(NPlugReference(set));
    EXPECT_EQ(entity->FindByName("Set"), set);
    EXPECT_EQ(entity->FindByName("A"), a);
    EXPECT_EQ(entity->FindByName("B"), b);
    entity->Release(NPlugReference(set));
    EXPECT_EQ(entity->FindByName("A"), nullptr);
    EXPECT_FALSE(b->GetOwnerObject().IsValid());
    // Release takes A and B out of the entity but leaves their connections to the set alone.
    EXPECT_EQ(set->GetSourceCount(), 2);
}

TEST_F(EntityTest, CurrentMembersFollowStateBitZero) {
    NEntity* entity = MakeEntity("World");
    NObject* hip = MakeObject("Hip");
    NObject* knee = MakeObject("Knee");
    NObject* foot = MakeObject("Foot");
    for (NObject* member : {hip, knee, foot}) {
        entity->Adopt(NPlugReference(member));
    }
    EXPECT_EQ(entity->GetCurrentCount(), 0);
    hip->SetStateFlags(1);
    knee->SetStateFlags(1);
    EXPECT_EQ(entity->GetCurrentCount(), 2);
    // Positions count from zero among the current members, so knee is at 1 while hip is current as
    // well.
    EXPECT_EQ(entity->GetCurrent(1), knee);

    // Clearing the bit of any member discards the list; the next query rebuilds it from the members.
    hip->SetStateFlags(0);
    // After the rebuild knee has moved from position 1 to 0 and foot follows it. A position is
    // therefore good only until the next state change.
    foot->SetStateFlags(1);
    EXPECT_EQ(entity->GetCurrentCount(), 2);
    EXPECT_EQ(entity->GetCurrent(0), knee);
    EXPECT_EQ(entity->GetCurrent(1), foot);
}

TEST_F(EntityTest, SetStateOfAllSkipsTheExceptionAndMaskedMembers) {
    NEntity* entity = MakeEntity("World");
    NObject* hip = MakeObject("Hip");
    NObject* knee = MakeObject("Knee");
    NObject* foot = MakeObject("Foot");
    for (NObject* member : {hip, knee, foot}) {
        entity->Adopt(NPlugReference(member));
    }
    // Marks foot with the bit that is passed as the mask below, which excludes it from the
    // operation.
    foot->SetObjectFlags(0x100000);
    relay.Listen(entity);

    // Each of the two ways to be left out is tried once: knee is the named exception, and foot
    // carries a masked flag. Only hip is changed.
    entity->SetStateOfAll(true, knee, 0x100000);
    // Setting the state turns on bits 0 and 1, giving 3. Bit 0 is the one that makes a member
    // current, hence the count of 1 below.
    EXPECT_EQ(hip->GetStateFlags(), 3u);
    EXPECT_EQ(knee->GetStateFlags(), 0u);
    EXPECT_EQ(foot->GetStateFlags(), 0u);
    ASSERT_FALSE(relay.objectEvents.empty());
    // The entity itself sends event 23 before the members' events and 24 after them, so a listener
    // can treat what lies between as one operation.
    EXPECT_EQ(relay.objectEvents.front(), "23 World");
    EXPECT_EQ(relay.objectEvents.back(), "24 World");
    EXPECT_EQ(entity->GetCurrentCount(), 1);
    // With no exception and a zero mask no member is skipped, and both bits are cleared again.
    entity->SetStateOfAll(false, nullptr, 0);
    EXPECT_EQ(hip->GetStateFlags(), 0u);
}

// Three members cover the conditions: Lonely has the class and no connection, Linked has the class
// and a connection, and Square has no connection but another class. Only the first may go.
TEST_F(EntityTest, DestroyUnconnectedKeepsMembersWithConnections) {
    NEntity* entity = MakeEntity("World");
    TestCircle* lonely = MakeObject<TestCircle>("Lonely");
    TestCircle* linked = MakeObject<TestCircle>("Linked");
    TestSquare* square = MakeObject<TestSquare>("Square");
    for (NObject* member : std::initializer_list<NObject*>{lonely, linked, square}) {
        entity->Adopt(NPlugReference(member));
    }
    auto* plug = new NPlug;
    // A connection besides the membership itself is what keeps a member. Lonely is a source of the
    // entity too, and that alone does not save it.
    linked->ConnectDst(plug, 0);
    // The entity will destroy this object, so the fixture must not do it again.
    Forget(lonely);
    entity->DestroyUnconnected(true, TestCircle::ClassIndex());
    EXPECT_EQ(entity->GetSourceCount(), 2);
    EXPECT_EQ(entity->FindByName("Lonely"), nullptr);
    EXPECT_EQ(entity->FindByName("Linked"), linked);
    EXPECT_EQ(entity->FindByName("Square"), square);
    plug->Destroy();
}

TEST_F(EntityTest, MakeCurrentTellsTheOwnerEntity) {
    NEntity* entity = MakeEntity("World");
    NObject* member = MakeObject("Hip");
    NObject* stranger = MakeObject("Stranger");
    entity->Adopt(NPlugReference(member));
    relay.Listen(entity);
    member->MakeCurrent();
    // The stranger has no owner entity to tell, so hip stays the current object and only one event
    // is recorded.
    stranger->MakeCurrent();
    EXPECT_EQ(entity->GetCurrentObject().GetPlug(), member);
    EXPECT_EQ(relay.objectEvents, Texts{"30 Hip"});
}

TEST_F(EntityTest, ObjectSetsSelectMembersByClass) {
    auto* set = MakeObject<NObjectSet>("Set");
    TestCircle* circle = MakeObject<TestCircle>("Circle");
    TestSquare* square = MakeObject<TestSquare>("Square");
    TestShape* shape = MakeObject<TestShape>("Shape");
    auto* list = MakeObject<NObjectList>("List");
    for (NObject* object : std::initializer_list<NObject*>{circle, square, shape}) {
        list->Add(NPlugReference(object));
    }
    set->AddAll(list);
    EXPECT_EQ(set->GetSourceCount(), 3);
    // The position counts only the members that match the class: square is second in the set but
    // number 0 among the squares. Circle and square also count as shapes, so the plain shape is
    // number 2 there.
    EXPECT_EQ(set->GetMember(0, TestSquare::ClassIndex()).GetPlug(), square);
    EXPECT_EQ(set->GetMember(2, TestShape::ClassIndex()).GetPlug(), shape);

    auto* copy = MakeObject<NObjectList>("Copy");
    set->CopyTo(copy, TestShape::ClassIndex());
    EXPECT_EQ(copy->GetCount(), 3);
    // Empties the list but leaves the objects alive; they are still in the set and are copied
    // again below.
    copy->Clear(false);
    // The exact form leaves derived classes out: where CopyTo took all three objects, only the
    // plain shape is copied.
    set->CopyToOfExactClass(copy, TestShape::ClassIndex());
    ASSERT_EQ(copy->GetCount(), 1);
    EXPECT_EQ(copy->GetItem(0)->GetPlug(), shape);

    // Removes the plain shape only. Without the exact match circle and square would go too, as
    // both count as shapes.
    set->RemoveAllOfExactClass(TestShape::ClassIndex());
    EXPECT_EQ(set->GetSourceCount(), 2);
    set->RemoveAll(TestCircle::ClassIndex());
    EXPECT_EQ(set->GetSourceCount(), 1);
    EXPECT_EQ(set->GetMember(0).GetPlug(), square);
    set->RemoveAll();
    EXPECT_EQ(set->GetSourceCount(), 0);

    // An entity's members are seen through its class sub-plugs as well.
    NEntity* entity = MakeEntity("World");
    entity->Adopt(NPlugReference(square));
    entity->Adopt(NPlugReference(circle));
    // Circle was adopted second, yet it is number 0 among the circles.
    EXPECT_EQ(entity->GetMember(0, TestCircle::ClassIndex()).GetPlug(), circle);
}

TEST_F(EntityTest, TheEmbeddedInterfaceReachesTheObjectAndItsAttachments) {
    NEntity* entity = MakeEntity("World");
    // GetInterface returns an untyped pointer, so the cast has to name the type that belongs to
    // the id.
    auto* embedded = static_cast<NEmbeddedInterface*>(entity->GetInterface(EmbeddedInterfaceId));
    ASSERT_NE(embedded, nullptr);
    EXPECT_EQ(embedded->GetInterface(EmbeddedInterfaceId), embedded);
    EXPECT_EQ(embedded->GetInterface(ObjectInterfaceId), static_cast<NObject*>(entity));
    EXPECT_EQ(embedded->GetAttachments(), &entity->GetAttachments());
    EXPECT_EQ(NObject().GetInterface(EmbeddedInterfaceId), nullptr);

    // Owned attachments go with the entity; others stay.
    auto* ownedAttachment = new RecordingPlug(log, "owned");
    auto* keptAttachment = new RecordingPlug(log, "kept");
    EXPECT_TRUE(embedded->GetAttachments()->Set(ownedAttachment, 0, true));
    EXPECT_TRUE(embedded->GetAttachments()->Set(keptAttachment, 6, false));
    // Slot 6 is accepted and slot 7 refused, and the refusal leaves the plug in slot 6 where it
    // was.
    EXPECT_FALSE(embedded->GetAttachments()->Set(keptAttachment, 7, false));
    EXPECT_EQ(entity->GetAttachments().Get(6), keptAttachment);
    EXPECT_EQ(entity->GetAttachments().Get(7), nullptr);
    EXPECT_EQ(entity->GetAttachments().Get(-1), nullptr);
    // The entity is about to be destroyed through its embedded interface, so the fixture has to
    // let go of it first.
    Forget(entity);
    log.Clear();
    embedded->Destroy();
    // Only the owned attachment is told and deleted. The kept one logs nothing and is still alive
    // for the test to destroy.
    EXPECT_EQ(Take(), (Texts{"owned plug 21", "owned deleted"}));
    keptAttachment->Destroy();
}

TEST(AttachmentTableTest, AnUnusedTableHoldsNothing) {
    NAttachmentTable table;
    // The loop starts one below the first slot and ends one past the last, so both positions
    // outside the table must answer null as well.
    for (int slot = -1; slot <= NAttachmentTable::SlotCount; ++slot) {
        EXPECT_EQ(table.Get(slot), nullptr);
    }
}

} // namespace
