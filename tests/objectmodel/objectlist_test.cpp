// Tests of object lists: changes told to and vetoed by the listener, removal and lookups, clearing with and
// without destroying members, stale items, the class identities, and CollectConnected over connection
// graphs with cycles and shared paths.
#include "objectmodel/objectlist.h"

#include "objectmodel/property.h"
#include "recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace zyn;

namespace {

using Texts = std::vector<std::string>;

// Logs every list change it is told of and refuses the kinds it is asked to refuse.
class ListWatcher : public RecordingObject {
public:
    // The watcher's own plug events stay out of the shared log, so its connections do not mix with
    // the list entries the tests compare.
    ListWatcher(EventLog& log, const std::string& name) : RecordingObject(log, name) {
        logPlugEvents = false;
    }

    // The entry is written before the answer is worked out, so a refused change shows up in the
    // log just like an accepted one. An entry reads like "list L kind 1 a @0".
    bool OnListChange(NGenericObjectList* list, int kind, const NPlugReference* item, int index) override {
        // A change that concerns no single item passes a null item, which the log names "-", as in
        // the entry for clearing.
        log.Add("list " + log.NameOf(list) + " kind " + std::to_string(kind) + " " +
                log.NameOf(item != nullptr ? item->GetPlug() : nullptr) + " @" + std::to_string(index));
        return refused.count(kind) == 0;
    }

    // Holds ListChange kinds. It starts empty, so every change is allowed until a test fills it.
    std::set<int> refused;
};

// Gives each test an empty list "L" watched by "W" and three circles that are not in the list yet.
// The fixture owns the circles, so a test that destroys one, directly or through the list, must
// set its slot in objects to null.
class ObjectListTest : public PlugTest {
protected:
    void SetUp() override {
        PlugTest::SetUp();
        list = new NObjectList;
        log.Name(list, "L");
        watcher = new ListWatcher(log, "W");
        list->SetListener(watcher);
        // The same text serves as log name and object name: the first appears in the expected
        // entries, the second is what the name lookups compare.
        for (const char* name : {"a", "b", "c"}) {
            auto* object = new TestCircle(log, name);
            object->logPlugEvents = false;
            object->SetName(name);
            objects.push_back(object);
        }
        // Drops whatever the setup logged, so a test's first Take holds just its own entries.
        Take();
    }
    void TearDown() override {
        for (NObject* object : objects) {
            if (object != nullptr) {
                object->Destroy();
            }
        }
        // A test that destroys the list itself sets the pointer to null. Otherwise the watcher is
        // detached first, so the list's last clearing is not put to it and refusals left over from
        // the test play no part.
        if (list != nullptr) {
            list->SetListener(nullptr);
            list->Destroy();
        }
        // The watcher goes after the list, which may have been using it as listener until just
        // now.
        watcher->Destroy();
        PlugTest::TearDown();
    }

    // Reads the slot in objects, so a test that needs a reference to a destroyed circle must take
    // it before the destruction.
    NPlugReference Ref(int i) const { return NPlugReference(objects[static_cast<std::size_t>(i)]); }
    Texts Names() const {
        Texts names;
        for (int i = 0; i < list->GetCount(); ++i) {
            names.push_back(log.NameOf(list->GetItem(i)->GetPlug()));
        }
        return names;
    }
    // The list entries of the log since the last Take, without the deletion notes.
    Texts TakeListEntries() {
        Texts selected;
        for (const std::string& entry : Take()) {
            // Searching backwards from position 0 can match at the very start only, which makes
            // this a prefix test.
            if (entry.rfind("list ", 0) == 0) {
                selected.push_back(entry);
            }
        }
        return selected;
    }

    NObjectList* list = nullptr;
    ListWatcher* watcher = nullptr;
    std::vector<NObject*> objects;
};

} // namespace

TEST_F(ObjectListTest, ChangesAreAskedAndToldInOrder) {
    EXPECT_EQ(list->Add(Ref(0)), 0);
    EXPECT_EQ(list->Add(Ref(1)), 1);
    // Inserting at 0 moves a and b up by one, giving c, a, b.
    EXPECT_EQ(list->InsertAt(0, Ref(2)), 0);
    EXPECT_EQ(Names(), (Texts{"c", "a", "b"}));
    EXPECT_EQ(list->SetAt(1, Ref(1)), 1);
    EXPECT_EQ(Names(), (Texts{"c", "b", "b"}));
    EXPECT_TRUE(list->RemoveAt(0));
    EXPECT_EQ(Names(), (Texts{"b", "b"}));
    // Each change gives a pair: the question (1 adding, 2 removing) and the news after it (4
    // added, 5 removed). Add passes index 0 even though b lands at 1. SetAt counts as adding the
    // new item, also at 0, and the replaced a gets no removal entry.
    EXPECT_EQ(TakeListEntries(),
              (Texts{"list L kind 1 a @0", "list L kind 4 a @0", "list L kind 1 b @0", "list L kind 4 b @0",
                     "list L kind 1 c @0", "list L kind 4 c @0", "list L kind 1 b @0", "list L kind 4 b @0",
                     "list L kind 2 c @0", "list L kind 5 c @0"}));
    // Remove takes the later of two equal items.
    EXPECT_TRUE(list->Remove(Ref(1)));
    EXPECT_EQ(TakeListEntries(), (Texts{"list L kind 2 b @1", "list L kind 5 b @1"}));
    // SetAt replaced the single a earlier, so there is nothing left to remove and the count stays
    // at 1.
    EXPECT_FALSE(list->Remove(Ref(0)));
    EXPECT_EQ(list->GetCount(), 1);
    list->Clear(false);
    // Clearing is asked as kind 0 for the whole list, with no entries for single items and no
    // second entry afterwards.
    EXPECT_EQ(TakeListEntries(), (Texts{"list L kind 0 - @0"}));
    EXPECT_EQ(list->GetCount(), 0);
    // An empty list asks nothing.
    list->Clear(false);
    EXPECT_TRUE(TakeListEntries().empty());
}

TEST_F(ObjectListTest, VetoedChangesLeaveTheListAsItWas) {
    list->Add(Ref(0));
    list->Add(Ref(1));
    Take();
    // Refuses the three kinds that are asked beforehand. The "added" and "removed" kinds stay
    // allowed but must not turn up, since no change goes through.
    watcher->refused = {ListChangeClearing, ListChangeAdding, ListChangeRemoving};
    EXPECT_EQ(list->Add(Ref(2)), -1);
    EXPECT_EQ(list->InsertAt(0, Ref(2)), -1);
    EXPECT_EQ(list->SetAt(0, Ref(2)), -1);
    EXPECT_FALSE(list->RemoveAt(0));
    EXPECT_FALSE(list->Remove(Ref(1)));
    // The veto also has to stop the destruction of the members, or Names below would meet
    // destroyed circles.
    list->Clear(true);
    EXPECT_EQ(Names(), (Texts{"a", "b"}));
    // One question per attempt and no follow-up entry. Remove has already looked up b when it
    // asks, hence the index 1.
    EXPECT_EQ(TakeListEntries(), (Texts{"list L kind 1 c @0", "list L kind 1 c @0", "list L kind 1 c @0",
                                        "list L kind 2 a @0", "list L kind 2 b @1", "list L kind 0 - @0"}));
    // A refused "removed" answer is passed on by RemoveAt, but the item is gone.
    watcher->refused = {ListChangeRemoved};
    EXPECT_FALSE(list->RemoveAt(0));
    EXPECT_EQ(Names(), (Texts{"b"}));
}

TEST_F(ObjectListTest, IndicesOutsideTheListAreRefusedWithoutQuestions) {
    list->Add(Ref(0));
    Take();
    EXPECT_EQ(list->GetItem(1), nullptr);
    EXPECT_EQ(list->GetItem(-1), nullptr);
    // With one item, index 1 equals the count. That is out of range for SetAt and RemoveAt,
    // although InsertAt accepts it and anything beyond.
    EXPECT_EQ(list->SetAt(1, Ref(1)), -1);
    EXPECT_FALSE(list->RemoveAt(1));
    EXPECT_FALSE(list->RemoveAt(-1));
    EXPECT_TRUE(TakeListEntries().empty());
    // Inserting past the end appends.
    EXPECT_EQ(list->InsertAt(7, Ref(1)), 1);
    EXPECT_EQ(Names(), (Texts{"a", "b"}));
}

TEST_F(ObjectListTest, LookupsByReferenceAndFullName) {
    // The full name carries a name space, so the lookups below can tell a match on the full name
    // from one on the bare name.
    objects[1]->SetFullName("ns:b");
    list->Add(Ref(0));
    list->Add(Ref(1));
    list->Add(Ref(1));
    // With b at 1 and 2, IndexOf gives the first match, whereas Remove takes the last.
    EXPECT_EQ(list->IndexOf(Ref(1)), 1);
    EXPECT_EQ(list->Find(Ref(1)), Ref(1));
    EXPECT_EQ(list->IndexOf(Ref(2)), -1);
    EXPECT_EQ(list->Find(Ref(2)), NPlugReference());
    EXPECT_EQ(list->IndexOfName("ns:b"), 1);
    EXPECT_EQ(list->FindByName("ns:b"), Ref(1));
    // The bare name does not match an object that sits in a name space, and the next line shows
    // that case matters.
    EXPECT_EQ(list->IndexOfName("b"), -1);
    EXPECT_EQ(list->IndexOfName("A"), -1);
    EXPECT_EQ(list->IndexOfName("a"), 0);
    EXPECT_EQ(list->FindByName("nothing"), NPlugReference());
    EXPECT_EQ(list->IndexOfName(nullptr), -1);
}

TEST_F(ObjectListTest, StaleItemsAreSkippedAndRemoved) {
    list->Add(Ref(0));
    list->Add(Ref(1));
    list->Add(Ref(2));
    // Taken while the circle still exists, because its slot is set to null two lines below.
    const NPlugReference gone = Ref(1);
    objects[1]->Destroy();
    objects[1] = nullptr;
    Take();
    // Even the very reference that sits in the list is not found once its target is gone.
    EXPECT_EQ(list->IndexOf(gone), -1);
    EXPECT_EQ(list->Find(gone), NPlugReference());
    EXPECT_EQ(list->IndexOfName("b"), -1);
    // The stale entry still takes up a place, so code that walks the list by index has to expect
    // items without a plug until RemoveStale has run.
    EXPECT_EQ(list->GetCount(), 3);
    // True tells that something was removed. The second call finds nothing stale and answers
    // false.
    EXPECT_TRUE(list->RemoveStale());
    EXPECT_EQ(Names(), (Texts{"a", "c"}));
    EXPECT_FALSE(list->RemoveStale());
    // RemoveStale works without asking or telling the listener, so a listener cannot count on
    // hearing of each item that leaves.
    EXPECT_TRUE(TakeListEntries().empty());
    // A stale reference is removed through Remove like any other.
    list->Add(gone);
    EXPECT_TRUE(list->Remove(gone));
}

// The list holds a, b, a again and a stale item, so destroying the members must cope with a
// duplicate and with a target that is already gone.
TEST_F(ObjectListTest, ClearCanDestroyTheMembers) {
    list->Add(Ref(0));
    list->Add(Ref(1));
    list->Add(Ref(0));
    const NPlugReference gone = Ref(2);
    objects[2]->Destroy();
    objects[2] = nullptr;
    list->Add(gone);
    Take();
    list->Clear(true);
    EXPECT_EQ(list->GetCount(), 0);
    Texts entries = Take();
    // The question comes before the first deletion, while a veto could still save the members.
    EXPECT_EQ(entries.front(), "list L kind 0 - @0");
    EXPECT_NE(std::find(entries.begin(), entries.end(), "a deleted"), entries.end());
    EXPECT_NE(std::find(entries.begin(), entries.end(), "b deleted"), entries.end());
    // Clear has destroyed both circles, so TearDown must not do it again.
    objects[0] = nullptr;
    objects[1] = nullptr;
}

TEST_F(ObjectListTest, AddAllCopiesInOrderAndCountsWhatWasAdded) {
    // This list has no watcher and listens to itself, so filling it logs no entries.
    NObjectList other;
    other.Add(Ref(2));
    other.Add(Ref(0));
    list->Add(Ref(1));
    EXPECT_EQ(list->AddAll(&other), 2);
    EXPECT_EQ(Names(), (Texts{"b", "c", "a"}));
    // Adding a list to itself stops after the three items it held at the start instead of chasing
    // its own growing end.
    EXPECT_EQ(list->AddAll(list), 3);
    EXPECT_EQ(Names(), (Texts{"b", "c", "a", "b", "c", "a"}));
    watcher->refused = {ListChangeAdding};
    // Refused items are not counted, so the result is the number really added, here 0.
    EXPECT_EQ(list->AddAll(&other), 0);
    EXPECT_EQ(list->AddAll(nullptr), 0);
    watcher->refused.clear();
}

TEST_F(ObjectListTest, TheListIsItsOwnListenerUntilAnotherIsSet) {
    NObjectList own;
    EXPECT_EQ(own.GetListener(), &own);
    EXPECT_EQ(own.Add(Ref(0)), 0);
    own.SetListener(watcher);
    EXPECT_EQ(own.GetListener(), watcher);
    // A listener that goes away hands the part back to the list.
    auto* shortLived = new ListWatcher(log, "S");
    shortLived->refused = {ListChangeAdding};
    own.SetListener(shortLived);
    // The -1 proves that the new listener was asked, since neither the list itself nor the watcher
    // refuses here.
    EXPECT_EQ(own.Add(Ref(1)), -1);
    shortLived->Destroy();
    EXPECT_EQ(own.GetListener(), &own);
    // The index is 1, right after a, so the refused attempt left no gap.
    EXPECT_EQ(own.Add(Ref(1)), 1);
    // Null does not leave the list without a listener: it takes the part itself again.
    own.SetListener(nullptr);
    EXPECT_EQ(own.GetListener(), &own);
}

TEST_F(ObjectListTest, DestroyingANonEmptyListAsksToClearAndFreesItsItems) {
    list->Add(Ref(0));
    // The refusal is there to show that Destroy asks but goes ahead whatever the answer.
    watcher->refused = {ListChangeClearing};
    Take();
    list->Destroy();
    list = nullptr;
    EXPECT_EQ(TakeListEntries(), (Texts{"list L kind 0 - @0"}));
    // The member survives its list.
    EXPECT_STREQ(objects[0]->GetName(), "a");
}

TEST_F(ObjectListTest, ClassIdentities) {
    EXPECT_STREQ(list->GetClassName(), "NObjectList");
    // Is holds for the class itself and for its ancestors up to the plug, but not for a sibling
    // branch such as properties.
    EXPECT_TRUE(list->Is(NObjectList::ClassIndex()));
    EXPECT_TRUE(list->Is(NGenericObjectList::ClassIndex()));
    EXPECT_TRUE(list->Is(ObjectClassIndex));
    EXPECT_TRUE(list->Is(PlugClassIndex));
    EXPECT_FALSE(list->Is(NProperty::ClassIndex()));
    EXPECT_EQ(list->GetRootClassId(), ObjectClassIndex);
    NGenericObjectList generic;
    EXPECT_STREQ(generic.GetClassName(), "NGenericObjectList");
    // The relation runs upwards only: the generic list is no NObjectList.
    EXPECT_FALSE(generic.Is(NObjectList::ClassIndex()));
    // Class names are looked up without regard to case, unlike object names in a list.
    EXPECT_EQ(FindClassIndexByName("nobjectlist"), NObjectList::ClassIndex());
    EXPECT_EQ(GetClassIdRecord(NObjectList::ClassIndex())->parent, &NGenericObjectList::classIdRecord);
}

namespace {

// Builds graphs of shapes for CollectConnected. The shapes belong to the fixture and may be
// connected in any way, cycles included.
class CollectTest : public PlugTest {
protected:
    TestShape* Make(const char* name, bool square = false) {
        // Both branches are cast to the common base, as the conditional operator finds no common
        // type for two different derived pointers.
        TestShape* shape = square ? static_cast<TestShape*>(new TestSquare(log, name))
                                  : static_cast<TestShape*>(new TestCircle(log, name));
        shape->logPlugEvents = false;
        shapes.push_back(shape);
        return shape;
    }
    void TearDown() override {
        // All connections are cut in a first pass, so no shape is destroyed while another one is
        // still linked to it, even in a cycle.
        for (TestShape* shape : shapes) {
            shape->DisconnectAll();
        }
        for (TestShape* shape : shapes) {
            shape->Destroy();
        }
        PlugTest::TearDown();
    }
    Texts Names(NGenericObjectList& list) {
        Texts names;
        for (int i = 0; i < list.GetCount(); ++i) {
            names.push_back(log.NameOf(list.GetItem(i)->GetPlug()));
        }
        return names;
    }
    std::vector<TestShape*> shapes;
};

} // namespace

TEST_F(CollectTest, CycleOfThreeGivesThree) {
    TestShape* a = Make("a");
    TestShape* b = Make("b");
    TestShape* c = Make("c");
    a->ConnectSrc(b, 0);
    b->ConnectSrc(c, 0);
    c->ConnectSrc(a, 0);
    NObjectList list;
    EXPECT_TRUE(CollectConnected(a, &list, TestShape::ClassIndex()));
    EXPECT_EQ(list.GetCount(), 3);
    // The start object comes first. The walk then follows the sources from a to b to c and stops
    // there, because c leads back to a, which is already listed.
    EXPECT_EQ(Names(list), (Texts{"a", "b", "c"}));
}

TEST_F(CollectTest, SharedObjectsAreListedOnceDepthFirst) {
    // a has the sources b and c; both have d as a source; d has e; a square s hangs below c.
    TestShape* a = Make("a");
    TestShape* b = Make("b");
    TestShape* c = Make("c");
    TestShape* d = Make("d");
    TestShape* e = Make("e");
    TestShape* s = Make("s", true);
    a->ConnectSrc(b, 0);
    a->ConnectSrc(c, 0);
    b->ConnectSrc(d, 0);
    c->ConnectSrc(d, 0);
    c->ConnectSrc(s, 0);
    d->ConnectSrc(e, 0);
    NObjectList shapesFound;
    EXPECT_TRUE(CollectConnected(a, &shapesFound, TestShape::ClassIndex()));
    // From a the walk goes down b, d and e before it turns to c. There d is already listed, so
    // only s is new.
    EXPECT_EQ(Names(shapesFound), (Texts{"a", "b", "d", "e", "c", "s"}));
    NObjectList circles;
    EXPECT_TRUE(CollectConnected(a, &circles, TestCircle::ClassIndex()));
    EXPECT_EQ(Names(circles), (Texts{"a", "b", "d", "e", "c"}));
    NObjectList squares;
    EXPECT_TRUE(CollectConnected(c, &squares, TestSquare::ClassIndex()));
    // The class limits what is listed, not where the walk goes: c is a circle and is left out, yet
    // its source s is reached.
    EXPECT_EQ(Names(squares), (Texts{"s"}));
    // Destinations are not followed.
    NObjectList fromBelow;
    EXPECT_TRUE(CollectConnected(d, &fromBelow, TestShape::ClassIndex()));
    EXPECT_EQ(Names(fromBelow), (Texts{"d", "e"}));
}

TEST_F(CollectTest, OnlyObjectsAreFollowedAndNullEndsTheWalk) {
    TestShape* a = Make("a");
    TestShape* hidden = Make("hidden");
    RecordingPlug plain(log, "plain");
    // The walk does not pass through a plug that is no object.
    plain.ConnectSrc(hidden, 0);
    a->ConnectSrc(&plain, 0);
    NObjectList list;
    EXPECT_TRUE(CollectConnected(a, &list, TestShape::ClassIndex()));
    EXPECT_EQ(Names(list), (Texts{"a"}));
    // A plug that is no object may start the walk.
    NObjectList fromPlain;
    EXPECT_TRUE(CollectConnected(&plain, &fromPlain, TestShape::ClassIndex()));
    // The starting plug itself is not listed, only the object behind it.
    EXPECT_EQ(Names(fromPlain), (Texts{"hidden"}));
    // A null start counts as success and leaves the list as it was, with the one item from the
    // first walk.
    EXPECT_TRUE(CollectConnected(nullptr, &list, TestShape::ClassIndex()));
    EXPECT_EQ(list.GetCount(), 1);
    // The plug lives on the stack and goes before TearDown runs, so its links to the shapes are
    // cut here.
    plain.DisconnectAll();
}
