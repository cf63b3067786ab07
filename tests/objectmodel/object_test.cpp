// Tests of objects: names and name spaces with their events, state flags, object events of source changes,
// connection notifications, destruction (also from the object's own handlers), connection queries, the owner
// entity's view and the owned-property list with reference properties.
#include "objectmodel/object.h"
#include "objectmodel/property.h"
#include "recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace zyn;

namespace {

using Texts = std::vector<std::string>;

// The recording objects of a test append what they hear to one shared log. Take() returns the
// lines gathered so far and empties the log, so a bare Take() drops the events of the setup. The
// expected lists therefore fix the order of the events as well as their content.
class ObjectTest : public PlugTest {};

// A circle whose name space lies within that of the shape it is connected to.
class NestedCircle : public TestCircle {
public:
    using TestCircle::TestCircle;
    // A connected TestShape becomes the name space parent. Since a circle also counts as a shape,
    // one NestedCircle can be the parent of another.
    int GetNameSpaceParentClassId() override { return TestShape::ClassIndex(); }
};

// An object that logs the changes of its property list.
class PropertyHolder : public RecordingObject {
public:
    using RecordingObject::RecordingObject;
    // The line is written before the base class handles the event, so nested changes show up after
    // the one that caused them.
    bool OnPropertyEvent(int event, NProperty* property, bool owned, int reserved) override {
        log.Add(name + " prop " + std::to_string(event) + " " + property->GetName() +
                (owned ? " owned" : ""));
        return RecordingObject::OnPropertyEvent(event, property, owned, reserved);
    }
};

// An object that logs what it hears as the owner entity of other objects and can refuse their connections.
class OwnerEntity : public RecordingObject {
public:
    using RecordingObject::RecordingObject;
    bool OnMemberObjectEvent(const NPlugReference& sender, int event, const NPlugReference&, const char*,
                             int) override {
        log.Add(name + " member obj " + std::to_string(event) + " from " + log.NameOf(sender.GetPlug()));
        return true;
    }
    bool OnMemberEvent(const NPlugChain*, int event, NPlug* plug, const void*, const void*,
                       const void*) override {
        log.Add(name + " member plug " + std::to_string(event) + " of " + log.NameOf(plug));
        return true;
    }
    bool OnMemberConnectionEvent(const NPlugChain*, int event, NPlug* plug, int, NPlug* peer, int,
                                 NPlug*) override {
        // The peer stands in parentheses after the member's own plug, so "M(O)" is member M with
        // peer O. Only the consent event can be answered with false, and only while the flag is
        // set. Other connection events get true.
        log.Add(name + " member conn " + std::to_string(event) + " " + log.NameOf(plug) + "(" +
                log.NameOf(peer) + ")");
        return !(event == PlugEventSourceConsent && refuseMemberSources);
    }
    bool refuseMemberSources = false;
};

// Builds a property and puts it into the owner's list. A dynamic property is destroyed by the
// owner, either in DestroyPropertyByPointer or when the owner itself goes. One made with dynamic =
// false stays with the test, which must destroy it.
NProperty* MakeProperty(NObject* owner, const char* name, int valueType, bool dynamic = true) {
    auto* property = new NProperty;
    property->Attach(name, owner);
    property->SetNameAndType(name, valueType);
    // The flag has to be set before AddProperty, because the holder's handler is already told then
    // whether the property is owned, which the log shows as " owned".
    property->SetDescriptionFlag(PropertyDynamic, dynamic);
    owner->AddProperty(property);
    return property;
}

// A change that takes effect gives two pairs of events, one before and one after it. In each pair
// the destination Y hears an object event first, then X gets its own plug event. For SetName these
// are 8 with 25, then 12 with 26.
TEST_F(ObjectTest, RenameSendsObjectAndPlugEventsAroundTheChange) {
    auto* x = new RecordingObject(log, "X");
    auto* y = new RecordingObject(log, "Y");
    x->ConnectDst(y, 0);
    Take();

    x->SetName("cube");
    // The plug event before the change carries the new text and the old one. X had no name yet, so
    // the old one is ''.
    EXPECT_EQ(Take(), (Texts{"Y obj 8 from X 'cube'", "X plug 25 'cube' ''", "Y obj 12 from X 'cube'",
                             "X plug 26 'cube' ''"}));
    EXPECT_STREQ(x->GetName(), "cube");
    EXPECT_STREQ(x->GetNameAsSet(), "cube");
    // Setting the same name again is no change and stays silent.
    x->SetName("cube");
    EXPECT_TRUE(Take().empty());

    // The direct setter changes the name in force but not the one remembered from SetName, so
    // GetName and GetNameAsSet part ways here: "box" against "cube".
    x->SetNameDirect("box");
    EXPECT_EQ(Take(), (Texts{"Y obj 10 from X 'box'", "X plug 25 'box' 'cube'", "Y obj 14 from X 'box'",
                             "X plug 26 'box' '(null)'"}));
    EXPECT_STREQ(x->GetName(), "box");
    EXPECT_STREQ(x->GetNameAsSet(), "cube");
    x->SetNameDirect("box");
    EXPECT_TRUE(Take().empty());

    x->SetNameSpace("ns");
    EXPECT_EQ(Take(), (Texts{"Y obj 9 from X 'ns'", "X plug 27 'ns' ''", "Y obj 13 from X 'ns'",
                             "X plug 26 'ns' '(null)'"}));
    EXPECT_STREQ(x->GetNameSpace(), "ns");
    EXPECT_STREQ(x->GetNameSpaceAsSet(), "ns");
    x->SetNameSpace("ns");
    EXPECT_TRUE(Take().empty());

    x->SetNameSpaceDirect("other");
    EXPECT_EQ(Take(), (Texts{"Y obj 11 from X 'other'", "X plug 27 'other' 'ns'", "Y obj 15 from X 'other'",
                             "X plug 27 'other' '(null)'"}));
    EXPECT_STREQ(x->GetNameSpace(), "other");
    EXPECT_STREQ(x->GetNameSpaceAsSet(), "ns");
    // The full name is built from the values in force, "other" and "box", not from the remembered
    // "ns" and "cube".
    EXPECT_STREQ(x->GetFullName(), "other:box");

    x->Destroy();
    y->Destroy();
}

// Blank text, null included, turns into "1". The exception is an empty text on a name that is
// empty already: nothing changes, so the name stays "" and no event is sent. Three spaces on the
// same empty name do count as a change and give "1". Names are compared with case, so "Cube"
// replaces "cube".
TEST_F(ObjectTest, BlankNamesBecomeOneUnlessTheNameIsAlreadyEmpty) {
    struct Case {
        const char* initial;
        const char* text;
        const char* expected;
        bool events;
    };
    const Case cases[] = {
        {nullptr, "", "", false},     {nullptr, "   ", "1", true},     {"cube", "", "1", true},
        {"cube", "  ", "1", true},    {"cube", "cube", "cube", false}, {"cube", "Cube", "Cube", true},
        {"cube", nullptr, "1", true},
    };
    for (const Case& c : cases) {
        auto* x = new RecordingObject(log, "X");
        if (c.initial != nullptr) {
            x->SetName(c.initial);
        }
        // Drops the events of the initial SetName, so that c.events is checked against the second
        // call alone.
        Take();
        x->SetName(c.text);
        // The fallback text is needed because a null char pointer must not be streamed.
        EXPECT_STREQ(x->GetName(), c.expected) << (c.text != nullptr ? c.text : "null");
        EXPECT_STREQ(x->GetNameAsSet(), c.expected);
        EXPECT_EQ(!Take().empty(), c.events) << (c.text != nullptr ? c.text : "null");
        x->Destroy();
    }
}

// Everything up to the last "::" is dropped, then the last single colon splits the rest.
// "A:::B::C:D" is cut to "C:D", which gives name space "C" and name "D". "a:b:c" has no "::" and
// splits into "a:b" and "c". Without a colon the name space is empty.
TEST_F(ObjectTest, FullNamesSplitIntoNameSpaceAndName) {
    struct Case {
        const char* fullName;
        const char* nameSpace;
        const char* name;
        const char* rebuilt;
    };
    const Case cases[] = {
        {"s:o", "s", "o", "s:o"},        {"Model::Cube", "", "Cube", "Cube"},
        {"a:b:c", "a:b", "c", "a:b:c"},  {"A:::B::C:D", "C", "D", "C:D"},
        {"plain", "", "plain", "plain"}, {"Material::lib:steel", "lib", "steel", "lib:steel"},
    };
    for (const Case& c : cases) {
        auto* x = new NObject;
        x->SetFullName(c.fullName);
        EXPECT_STREQ(x->GetNameSpace(), c.nameSpace) << c.fullName;
        EXPECT_STREQ(x->GetName(), c.name) << c.fullName;
        // This must be checked before GetFullName is called. SetFullName leaves the joined name
        // stale, and GetFullName rebuilds it and clears the mark.
        EXPECT_TRUE(x->IsFullNameDirty());
        EXPECT_STREQ(x->GetFullName(), c.rebuilt) << c.fullName;
        EXPECT_FALSE(x->IsFullNameDirty());
        EXPECT_EQ(x->GetNameWithNameSpace(false), c.rebuilt);
        EXPECT_EQ(x->GetFullNameString(), c.rebuilt);
        x->Destroy();
    }

    // The full name is rebuilt after a change; the constructor with a full name sets both parts.
    auto* owner = new NObject;
    // The owner passed to the constructor gets the new object as a source, which is why its source
    // count goes to 1 here and back to 0 once x is destroyed.
    auto* x = new NObject("s:o", NPlugReference(owner));
    EXPECT_STREQ(x->GetFullName(), "s:o");
    EXPECT_EQ(owner->GetSourceCount(), 1);
    x->SetName("p");
    EXPECT_STREQ(x->GetFullName(), "s:p");
    // With an empty name space the colon goes too, so the result is "p" and not ":p".
    x->SetNameSpace("");
    EXPECT_STREQ(x->GetFullName(), "p");
    x->Destroy();
    EXPECT_EQ(owner->GetSourceCount(), 0);
    owner->Destroy();
}

// With a name space parent, GetNameSpace gives only the part below the parent, while
// GetFullNameSpace puts the parent's part in front again. Here "a:b" below parent "a" becomes "b",
// and the full form stays "a:b".
TEST_F(ObjectTest, NameSpaceParentMakesNameSpacesRelative) {
    auto* parent = new NestedCircle(log, "P");
    auto* child = new NestedCircle(log, "C");
    parent->SetNameSpace("a");
    child->SetFullName("a:b:leaf");
    EXPECT_STREQ(child->GetNameSpace(), "a:b");

    // Joining the parent's name space rewrites the child's relative to it.
    EXPECT_TRUE(child->ConnectDst(parent, 0));
    EXPECT_EQ(child->GetNameSpaceParent(), parent);
    EXPECT_STREQ(child->GetNameSpace(), "b");
    EXPECT_EQ(child->GetFullNameSpace(), "a:b");
    EXPECT_STREQ(child->GetFullName(), "a:b:leaf");
    // The argument chooses between the object's own relative name space (false) and the whole path
    // through the parent (true).
    EXPECT_EQ(child->GetNameWithNameSpace(false), "b:leaf");
    EXPECT_EQ(child->GetNameWithNameSpace(true), "a:b:leaf");

    // A name space given in full is cut to the part below the parent's.
    child->SetNameSpace("a:c");
    EXPECT_STREQ(child->GetNameSpace(), "c");
    EXPECT_STREQ(child->GetFullName(), "a:c:leaf");

    // Renaming the parent's name space marks the members' full names stale.
    parent->SetNameSpace("z");
    // Only the parent was touched, yet the child's cached full name must be rebuilt. The child
    // keeps its relative "c", so the result is "z" + "c" + "leaf". The mark is read first because
    // GetFullName clears it.
    EXPECT_TRUE(child->IsFullNameDirty());
    EXPECT_STREQ(child->GetFullName(), "z:c:leaf");

    child->Destroy();
    parent->Destroy();
}

// Which events are sent depends on the old and the new flags. Going from zero to non-zero sends 6
// and 22, staying non-zero sends 25 and 24, and going back to zero sends 7 and 23. Turning bit 2
// on adds event 16, turning it off adds 17. The result is true, and the stamp moves on, only when
// the value really changes.
TEST_F(ObjectTest, StateFlagsSendEventsAndTakeStamps) {
    auto* x = new RecordingObject(log, "X");
    auto* y = new RecordingObject(log, "Y");
    x->ConnectDst(y, 0);
    Take();

    EXPECT_TRUE(x->SetStateFlags(1));
    const int firstStamp = x->GetStateStamp();
    EXPECT_GE(firstStamp, 2);
    EXPECT_EQ(Take(), (Texts{"Y obj 6 from X", "X plug 22"}));

    // Repeating a non-zero value returns false and keeps the stamp, but it is still announced.
    // Repeating zero, further down, is silent.
    EXPECT_FALSE(x->SetStateFlags(1));
    EXPECT_EQ(x->GetStateStamp(), firstStamp);
    EXPECT_EQ(Take(), (Texts{"Y obj 25 from X", "X plug 24"}));

    // From 1 to 3 bit 2 is added, so event 16 follows the pair for a value that stays non-zero.
    EXPECT_TRUE(x->SetStateFlags(3));
    EXPECT_GT(x->GetStateStamp(), firstStamp);
    EXPECT_EQ(Take(), (Texts{"Y obj 25 from X", "X plug 24", "Y obj 16 from X"}));

    EXPECT_TRUE(x->SetStateFlags(0));
    EXPECT_EQ(Take(), (Texts{"Y obj 7 from X", "X plug 23", "Y obj 17 from X"}));
    EXPECT_FALSE(x->SetStateFlags(0));
    EXPECT_TRUE(Take().empty());

    x->Mark();
    // Mark sets both bits starting from zero, so the log shows the zero to non-zero pair and event
    // 16, followed by event 18.
    EXPECT_EQ(x->GetStateFlags(), 3u);
    EXPECT_EQ(Take(), (Texts{"Y obj 6 from X", "X plug 22", "Y obj 16 from X", "Y obj 18 from X"}));

    x->SetSelected(true);
    x->SetSelected(true);
    x->SetSelected(false);
    x->BeginObjectChange();
    x->EndObjectChange();
    // Five calls give four events, because selecting an object that is selected already sends
    // nothing.
    EXPECT_EQ(Take(), (Texts{"Y obj 19 from X", "Y obj 20 from X", "Y obj 23 from X", "Y obj 24 from X"}));

    EXPECT_EQ(x->GetObjectFlags(), ObjectDefaultFlags);
    // HasObjectFlags is satisfied by any one of the bits, HasAllObjectFlags needs them all. By
    // default 0x1000 is set and 0x4000 is not. SetObjectFlags adds bits to those present,
    // otherwise the check after it would miss 0x1000.
    EXPECT_TRUE(x->HasObjectFlags(0x1000 | 0x4000));
    EXPECT_FALSE(x->HasAllObjectFlags(0x1000 | 0x4000));
    x->SetObjectFlags(0x4000);
    EXPECT_TRUE(x->HasAllObjectFlags(0x1000 | 0x4000));
    x->ClearObjectFlags(0x1F);
    EXPECT_FALSE(x->HasObjectFlags(0x1F));
    x->SetStatus(3, "busy");
    EXPECT_EQ(x->GetStatusValue(), 3);
    EXPECT_STREQ(x->GetStatusText(), "busy");
    EXPECT_EQ(x->GetRegistrySlot(), -2);
    EXPECT_EQ(x->ReservedObjectQuery1(), 0);
    EXPECT_TRUE(x->OnListChange(nullptr, 1, nullptr, 0));

    x->Destroy();
    y->Destroy();
}

// Z is a destination of X and so hears about changes among X's sources. Connecting gives 28, 4 and
// 31, disconnecting gives 29, 5 and 31, each with Y as the reference. The lines of other objects
// are filtered out, as they are not the subject here.
TEST_F(ObjectTest, SourceChangesReachTheObjectsDestinations) {
    auto* x = new RecordingObject(log, "X");
    auto* y = new RecordingObject(log, "Y");
    auto* z = new RecordingObject(log, "Z");
    x->ConnectDst(z, 0);
    Take();

    EXPECT_TRUE(x->ConnectSrc(y, 0));
    EXPECT_EQ(TakeWith("Z obj"),
              (Texts{"Z obj 28 from X ref Y", "Z obj 4 from X ref Y", "Z obj 31 from X ref Y"}));
    EXPECT_EQ(x->FindSrcObject(NPlugReference(y)), 0);

    EXPECT_TRUE(x->DisconnectSrc(y));
    EXPECT_EQ(TakeWith("Z obj"),
              (Texts{"Z obj 29 from X ref Y", "Z obj 5 from X ref Y", "Z obj 31 from X ref Y"}));
    // The search gives the index among the sources, and -1 when the object is not one of them.
    EXPECT_EQ(x->FindSrcObject(NPlugReference(y)), -1);

    x->Destroy();
    y->Destroy();
    z->Destroy();
}

TEST_F(ObjectTest, ConnectionCallbacksReportTheObjectsOwnSourceChanges) {
    struct Collected {
        std::vector<int> kinds;
        std::vector<NPlugReference> peers;
        std::vector<NPlugReference> objects;
        std::vector<NPlug*> plugs;
        std::vector<int> ids;
        // The callback is a plain function, so the collector comes back through the user pointer
        // given to AddCallback. The record is cast without a test of its type. The event id is
        // collected so that the test can compare it afterwards.
        static void Receive(void* user, NEventCode code, NEventRecord* data) {
            auto* self = static_cast<Collected*>(user);
            auto* record = static_cast<NObjectConnectionRecord*>(data);
            EXPECT_EQ(code, 0);
            self->kinds.push_back(record->kind);
            self->peers.push_back(record->peer);
            self->objects.push_back(record->object);
            self->plugs.push_back(record->plug);
            self->ids.push_back(record->eventId);
        }
    };
    Collected collected;
    auto* x = new NObject;
    auto* y = new NObject;
    auto* plain = new NPlug;
    auto* target = new NObject;
    // Nothing below can be checked without the registration, so a failure ends the test here.
    ASSERT_TRUE(x->AddCallback(&collected, &Collected::Receive));

    x->ConnectSrc(y, 0);
    x->DisconnectSrc(y);
    // Plain peers and the object's destinations give no record; a change bracket does.
    x->ConnectSrc(plain, 0);
    x->ConnectDst(target, 0);
    x->BeginChange();
    // Kinds 1 and 4 come from connecting y, 2 and 5 from disconnecting it, and 6 from BeginChange.
    EXPECT_EQ(collected.kinds, (std::vector<int>{1, 4, 2, 5, 6}));
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(collected.peers[i], NPlugReference(y));
        EXPECT_EQ(collected.objects[i], NPlugReference(x));
        EXPECT_EQ(collected.plugs[i], x);
        EXPECT_EQ(collected.ids[i], NObjectConnectionRecord::EventId);
    }
    // The record of the change bracket concerns no peer, so its reference is empty.
    EXPECT_EQ(collected.peers[4], NPlugReference());

    // The result is 0 when the callback was removed and 1 when it was not registered (any more).
    EXPECT_EQ(x->RemoveCallback(&collected, &Collected::Receive), 0);
    EXPECT_EQ(x->RemoveCallback(&collected, &Collected::Receive), 1);
    x->EndChange();
    EXPECT_EQ(collected.kinds.size(), 5u);

    x->Destroy();
    y->Destroy();
    plain->Destroy();
    target->Destroy();
}

// The order matters: Z hears event 1 while all connections still stand. Then X's source Y is taken
// off, which Z still hears as an ordinary source change. Only after that does Z lose X as its own
// source, and the deletion comes last.
TEST_F(ObjectTest, DestructionTellsDestinationsAndDisconnectsEverything) {
    auto* x = new RecordingObject(log, "X");
    auto* y = new RecordingObject(log, "Y");
    auto* z = new RecordingObject(log, "Z");
    x->ConnectSrc(y, 0);
    x->ConnectDst(z, 0);
    Take();

    x->Destroy();
    EXPECT_EQ(Take(), (Texts{"X plug 21", "Z obj 1 from X", "X source 2 Y", "Z obj 29 from X ref Y",
                             "X source 5 Y", "Z obj 5 from X ref Y", "Z obj 31 from X ref Y", "Z source 2 X",
                             "Z source 5 X", "X plug 21", "X deleted"}));
    EXPECT_EQ(y->GetDestinationCount(), 0);
    EXPECT_EQ(z->GetSourceCount(), 0);
    y->Destroy();
    z->Destroy();
}

// The handler calls Destroy while a connection change is still under way, so the object must live
// until that change is complete. Destroyed on "added", X already has the connection and takes it
// down afterwards with 2 and 5. Destroyed on "removing", the running disconnect itself reports 5,
// and nothing is left to disconnect, so the two plug 21 lines follow each other.
TEST_F(ObjectTest, ObjectDestroyedInItsOwnHandlerGoesWhenTheHandlerIsDone) {
    struct Case {
        int kind;
        bool connect;
        Texts events;
    };
    const Case cases[] = {
        {ObjectConnectionAdded,
         true,
         {"X source 1 Y", "X source 4 Y", "X still alive after Destroy", "X plug 21", "X source 2 Y",
          "X source 5 Y", "X plug 21", "X deleted"}},
        {ObjectConnectionRemoving,
         false,
         {"X source 2 Y", "X still alive after Destroy", "X source 5 Y", "X plug 21", "X plug 21",
          "X deleted"}},
    };
    for (const Case& c : cases) {
        auto* x = new RecordingObject(log, "X");
        auto* y = new RecordingObject(log, "Y");
        // The removing case needs an existing connection. Its events are dropped by the Take()
        // below.
        if (!c.connect) {
            y->ConnectDst(x, 0);
        }
        x->destroyOnSourceKind = c.kind;
        Take();
        // The call that set off the destruction still reports success. From here on x is gone and
        // must not be used.
        EXPECT_TRUE(c.connect ? y->ConnectDst(x, 0) : y->DisconnectDst(x));
        EXPECT_EQ(Take(), c.events) << c.kind;
        EXPECT_EQ(y->GetDestinationCount(), 0);
        y->Destroy();
    }
}

// Mode 0 compares the plain name and mode 1 the full name, so "c1" in mode 1 misses the circle
// called "ns:c1". A class index also accepts derived classes: the square is found as a shape and
// as a plug, but not as a circle. NoClassIndex accepts any class, and an empty name finds nothing.
TEST_F(ObjectTest, ConnectionQueriesLookAtTheClassSubPlug) {
    auto* x = new NObject;
    auto* circle = new TestCircle(log, "circle");
    auto* square = new TestSquare(log, "square");
    auto* plain = new NPlug;
    circle->SetFullName("ns:c1");
    square->SetName("s1");
    x->ConnectSrc(circle, 0);
    x->ConnectSrc(square, 0);
    x->ConnectSrc(plain, 0);

    struct Case {
        const char* name;
        int mode;
        int classIndex;
        NPlug* expected;
    };
    const Case cases[] = {
        {"c1", 0, NoClassIndex, circle},
        {"ns:c1", 1, NoClassIndex, circle},
        {"c1", 1, NoClassIndex, nullptr},
        {"s1", 0, TestCircle::ClassIndex(), nullptr},
        {"s1", 0, TestShape::ClassIndex(), square},
        {"s1", 0, NPlug::ClassIndex(), square},
        {"", 0, NoClassIndex, nullptr},
    };
    for (const Case& c : cases) {
        // An expected nullptr becomes an empty reference, so the cases without a match need no
        // check of their own.
        EXPECT_EQ(x->FindSrcObjectByName(c.name, c.mode, c.classIndex), NPlugReference(c.expected))
            << c.name << " " << c.mode << " " << c.classIndex;
    }

    auto* s = new NObject;
    s->ConnectDst(plain, 0);
    s->ConnectDst(circle, 0);
    // The index counts only destinations of the wanted class. The circle is the second destination
    // of s, yet it is number 0 among the shapes, and there is no number 1.
    EXPECT_EQ(s->GetDstOfClass(0, NoClassIndex), plain);
    EXPECT_EQ(s->GetDstOfClass(0, TestShape::ClassIndex()), circle);
    EXPECT_EQ(s->GetDstOfClass(1, TestShape::ClassIndex()), nullptr);

    EXPECT_FALSE(x->HasOwner(true));
    EXPECT_TRUE(x->HasOwner(false));
    // Argument 1 asks for sources and 2 for destinations. x has sources only. Having no
    // destination at all also passes HasOnlyOwnerDestination, whereas the circle fails with its
    // two, x and s.
    EXPECT_TRUE(x->HasConnections(1));
    EXPECT_FALSE(x->HasConnections(2));
    EXPECT_TRUE(circle->HasConnections(2));
    EXPECT_TRUE(x->HasOnlyOwnerDestination());
    EXPECT_FALSE(circle->HasOnlyOwnerDestination());

    // Only sources that are objects are removed. The plain plug stays and moves up to index 0.
    x->DisconnectSourceObjects();
    EXPECT_EQ(x->GetSourceCount(), 1);
    EXPECT_EQ(x->GetSource(0), plain);

    DestroyAll(x, circle, square, plain, s);
}

// The connections form a ring A to B to C to A, so the walk has to notice where it has been. D
// stands apart, and its query must end with false instead of circling. Flag 1 accepts direct
// destinations and flag 2 those further on: B is found with 1, C only with 2 or 3. A itself is
// reachable by going round.
TEST_F(ObjectTest, ReachabilityFollowsDestinationsWithoutLooping) {
    auto* a = new TestShape(log, "A");
    auto* b = new TestSquare(log, "B");
    auto* c = new TestCircle(log, "C");
    auto* d = new TestCircle(log, "D");
    b->ConnectSrc(a, 0);
    c->ConnectSrc(b, 0);
    a->ConnectSrc(c, 0);
    const NPlugReference fromA(a);
    struct Case {
        NObject* object;
        int flags;
        int classIndex;
        bool expected;
    };
    // With a class index of circles the walk from A stops at the square B, so C is not found with
    // flags 3. Adding flag 4 lets the walk pass B, and C is found with 7.
    const Case cases[] = {
        {b, 1, NoClassIndex, true},
        {c, 1, NoClassIndex, false},
        {c, 3, NoClassIndex, true},
        {c, 2, NoClassIndex, true},
        {c, 3, TestCircle::ClassIndex(), false},
        {c, 7, TestCircle::ClassIndex(), true},
        {b, 1, TestCircle::ClassIndex(), false},
        {d, 3, NoClassIndex, false},
        {a, 3, NoClassIndex, true},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.object->IsReachableFrom(fromA, k.flags, k.classIndex), k.expected)
            << log.NameOf(k.object) << " " << k.flags << " " << k.classIndex;
    }
    EXPECT_FALSE(b->IsReachableFrom(NPlugReference(), 3, NoClassIndex));
    a->Destroy();
    b->Destroy();
    c->Destroy();
    d->Destroy();
}

// The member is both connected to the entity and given it as owner object. The entity then hears
// the member's events through its OnMember handlers and is asked for consent when the member gets
// a new source.
TEST_F(ObjectTest, OwnerEntitySeesTheMembersEventsAndDecidesOnConnections) {
    auto* entity = new OwnerEntity(log, "E");
    auto* member = new RecordingObject(log, "M");
    auto* other = new RecordingObject(log, "O");
    entity->SetFullName("group");
    member->ConnectDst(entity, 0);
    member->SetOwnerObject(NPlugReference(entity));
    EXPECT_EQ(member->GetOwnerObject(), NPlugReference(entity));
    EXPECT_EQ(member->GetOwnerFullName(), "group");
    EXPECT_TRUE(member->IsInOwnerChain(NPlugReference(entity)));
    EXPECT_FALSE(member->IsInOwnerChain(NPlugReference(other)));
    // An empty reference counts as being in the chain of any member, unlike an object that is not
    // its owner.
    EXPECT_TRUE(member->IsInOwnerChain(NPlugReference()));
    EXPECT_TRUE(member->HasOnlyOwnerDestination());
    EXPECT_TRUE(member->HasOwner(true));
    Take();

    member->SetName("m");
    // The entity sees the same sequence as a plain rename: 8, 25, 12, 26. As a destination it may
    // log other lines too, which the filter leaves out.
    EXPECT_EQ(TakeWith("E member"), (Texts{"E member obj 8 from M", "E member plug 25 of M",
                                           "E member obj 12 from M", "E member plug 26 of M"}));

    entity->refuseMemberSources = true;
    EXPECT_FALSE(member->ConnectSrc(other, 0));
    // The refusal ends the attempt at the consent event, code 0, so no later connection event
    // reaches the entity.
    EXPECT_EQ(TakeWith("E member"), (Texts{"E member conn 0 M(O)"}));
    entity->refuseMemberSources = false;
    EXPECT_TRUE(member->ConnectSrc(other, 0));
    Take();

    // Destroying the member removes all its connections, the one to its owner too.
    member->Destroy();
    EXPECT_EQ(entity->GetSourceCount(), 0);
    EXPECT_EQ(other->GetDestinationCount(), 0);
    entity->Destroy();
    other->Destroy();
}

// Adding a property is announced with 8 before and 11 after, removing it with 9 and 12.
TEST_F(ObjectTest, PropertyListChangesAreAnnounced) {
    auto* holder = new PropertyHolder(log, "H");
    Take();
    NProperty* size = MakeProperty(holder, "size", ValueTypeDouble);
    NProperty* fixed = MakeProperty(holder, "fixed", ValueTypeInt, false);
    EXPECT_EQ(Take(),
              (Texts{"H prop 8 size owned", "H prop 11 size owned", "H prop 8 fixed", "H prop 11 fixed"}));
    EXPECT_EQ(holder->GetPropertyCount(), 2);
    EXPECT_EQ(holder->GetProperty(1), fixed);
    EXPECT_EQ(holder->FindProperty("size"), size);
    EXPECT_EQ(holder->FindProperty("Size"), nullptr);
    EXPECT_EQ(size->GetOwnerObject(), holder);

    // Removing only takes the property out of the list. It stays alive, so it can be added again
    // below. The result is 0 on success and 1 when the property is not listed or the index is out
    // of range. With one property left, index 1 is already past the end.
    EXPECT_EQ(holder->RemovePropertyByPointer(size), 0);
    EXPECT_EQ(Take(), (Texts{"H prop 9 size owned", "H prop 12 size owned"}));
    EXPECT_EQ(holder->RemovePropertyByPointer(size), 1);
    EXPECT_EQ(holder->RemoveProperty(-1), 1);
    EXPECT_EQ(holder->RemoveProperty(1), 1);
    EXPECT_EQ(holder->GetPropertyCount(), 1);

    // A declared property is only disconnected and taken out; a dynamic one is destroyed.
    auto* peer = new NPlug;
    fixed->ConnectSrc(peer, 0);
    EXPECT_EQ(holder->DestroyPropertyByPointer(fixed), 0);
    EXPECT_EQ(fixed->GetSourceCount(), 0);
    EXPECT_EQ(holder->GetPropertyCount(), 0);
    // The pointer may still be used, since a declared property is not destroyed by the first call.
    // The second call finds it no longer listed and returns 1.
    EXPECT_EQ(holder->DestroyPropertyByPointer(fixed), 1);
    // The declared property outlives the holder here, so it leaves its owner first.
    fixed->SetOwner(nullptr);
    holder->AddProperty(size);
    // A reference turns invalid when its plug is destroyed, so the test can check this without
    // touching the dead pointer.
    const NPlugReference sizeReference(size);
    Take();
    holder->Destroy();
    EXPECT_FALSE(sizeReference.IsValid());
    EXPECT_EQ(TakeWith("prop"), (Texts{"H prop 9 size owned", "H prop 12 size owned"}));
    fixed->Destroy();
    peer->Destroy();
}

// Each reference property has the target as its source. Removing the target therefore destroys
// them within the removal: their events lie between 9 and 12 of the target. The reference
// connected last goes first, and it is removed from its own holder H2, so one call changes the
// lists of both holders.
TEST_F(ObjectTest, RemovingATargetDestroysTheReferencePropertiesPointingAtIt) {
    auto* holder = new PropertyHolder(log, "H");
    auto* other = new PropertyHolder(log, "H2");
    NProperty* target = MakeProperty(holder, "target", ValueTypeDouble);
    NProperty* reference = MakeProperty(holder, "ref", ValueTypeReference);
    NProperty* farReference = MakeProperty(other, "far", ValueTypeReference);
    reference->ConnectSrc(target, 0);
    farReference->ConnectSrc(target, 0);
    const NPlugReference referenceHandle(reference);
    const NPlugReference farHandle(farReference);
    Take();

    EXPECT_EQ(holder->DestroyPropertyByPointer(target), 0);
    EXPECT_EQ(TakeWith("prop"),
              (Texts{"H prop 9 target owned", "H2 prop 9 far owned", "H2 prop 12 far owned",
                     "H prop 9 ref owned", "H prop 12 ref owned", "H prop 12 target owned"}));
    EXPECT_FALSE(referenceHandle.IsValid());
    EXPECT_FALSE(farHandle.IsValid());
    EXPECT_EQ(holder->GetPropertyCount(), 0);
    EXPECT_EQ(other->GetPropertyCount(), 0);
    holder->Destroy();
    other->Destroy();
}

TEST_F(ObjectTest, ReferencePropertyLosingItsDestinationIsDestroyedUnlessReplaced) {
    auto* holder = new PropertyHolder(log, "H");
    NProperty* reference = MakeProperty(holder, "ref", ValueTypeReference);
    NProperty* first = MakeProperty(holder, "first", ValueTypeDouble);
    NProperty* second = MakeProperty(holder, "second", ValueTypeDouble);
    const NPlugReference handle(reference);
    reference->ConnectDst(first, 0);

    // Replacing the destination does not count as losing it, even though the reference had no
    // other. The property must survive and keep its place in the list.
    EXPECT_TRUE(reference->ReplaceDst(first, second, -1));
    EXPECT_TRUE(handle.IsValid());
    EXPECT_EQ(reference->GetDestination(0), second);
    EXPECT_EQ(holder->GetPropertyCount(), 3);

    // Plain properties losing a destination stay.
    first->ConnectDst(second, 0);
    EXPECT_TRUE(second->DisconnectSrc(first));
    EXPECT_EQ(holder->GetPropertyCount(), 3);

    // Now the only destination goes without a replacement, so the reference is destroyed and
    // leaves the holder's list, 3 properties becoming 2. The pointer is dead from here on, hence
    // the checks through the handle.
    EXPECT_TRUE(second->DisconnectSrc(reference));
    EXPECT_FALSE(handle.IsValid());
    EXPECT_EQ(holder->GetPropertyCount(), 2);
    EXPECT_EQ(holder->FindProperty("ref"), nullptr);
    holder->Destroy();
}

// Two reasons for destruction meet here: the holder destroys its properties, and the reference
// loses its destination on the way, which alone would destroy it. It must go only once. The plain
// property takes the same route without the second reason.
TEST_F(ObjectTest, DestroyingAHolderWhoseReferenceLosesADestinationIsSafe) {
    auto* holder = new PropertyHolder(log, "H");
    auto* other = new PropertyHolder(log, "O");
    NProperty* reference = MakeProperty(holder, "ref", ValueTypeReference);
    NProperty* plain = MakeProperty(holder, "plain", ValueTypeDouble);
    NProperty* sink = MakeProperty(other, "sink", ValueTypeDouble);
    const NPlugReference referenceHandle(reference);
    const NPlugReference plainHandle(plain);
    reference->ConnectDst(sink, 0);
    plain->ConnectDst(sink, 0);

    holder->Destroy();
    EXPECT_FALSE(referenceHandle.IsValid());
    EXPECT_FALSE(plainHandle.IsValid());
    EXPECT_EQ(sink->GetSourceCount(), 0);
    other->Destroy();
}

TEST_F(ObjectTest, AReferenceDestroyedByItsOwnDisconnectLoopGoesAfterTheLoop) {
    auto* holder = new PropertyHolder(log, "H");
    auto* other = new PropertyHolder(log, "O");
    NProperty* reference = MakeProperty(holder, "ref", ValueTypeReference);
    NProperty* first = MakeProperty(other, "first", ValueTypeDouble);
    NProperty* second = MakeProperty(other, "second", ValueTypeDouble);
    const NPlugReference referenceHandle(reference);
    reference->ConnectDst(first, 0);
    reference->ConnectDst(second, 0);

    // Losing the first destination is enough to destroy the reference, but the loop still has the
    // other one to disconnect. The property must last until the loop ends, so both targets are
    // checked to have no source left.
    reference->DisconnectAllDst();
    EXPECT_FALSE(referenceHandle.IsValid());
    EXPECT_EQ(first->GetSourceCount(), 0);
    EXPECT_EQ(second->GetSourceCount(), 0);
    holder->Destroy();
    other->Destroy();
}

} // namespace
