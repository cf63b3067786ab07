// Tests of the object store beyond its property blocks: interfaces and options, the table of object names
// (tags, name-space names, duplicates, removal, the table swap of nested reads), weak handles, storable
// objects made through the factory, the deferred list and the object filter.
#include <string>
#include <vector>

#include "common/doubling.h"
#include "objectmodel/factorytree.h"
#include "objectmodel/pluglist.h"
#include "sceneio/objecttable.h"
#include "sceneio/storable.h"
#include "storefixture.h"

using namespace zyn;

namespace {

// Puts objects and bare addresses into an object store by name and checks what lookups, counts and
// handles answer after each registration, removal or table swap. The storable tests go further:
// one store writes an image, a second one opens it, and factory entries build the objects that
// come back. Newly made objects from a retrieve are handed to the fixture through Keep, while
// objects that a test made with Make are in its owned list already. Factory entries live outside
// any store, so the storable fixture clears them before and after each test.
class ObjectStoreTest : public StoreTest {};

TEST_F(ObjectStoreTest, InterfacesOptionsAndFlags) {
    NZynObjectStore* store = NZynObjectStore::Create();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->GetInterface(0), store);
    EXPECT_EQ(store->GetInterface(1002), store);
    EXPECT_EQ(store->GetInterface(51), &store->GetObjectInterface());
    EXPECT_EQ(store->GetInterface(52), nullptr);
    // The query works in both directions: id 51 leads from the store to its object interface, and
    // id 1002 leads from that interface back to the same store.
    EXPECT_EQ(store->GetObjectInterface().GetInterface(1002), store);
    EXPECT_EQ(store->GetObjectInterface().GetAttachments().Get(0), nullptr);
    EXPECT_FALSE(store->IsLegacyLayout());
    // The loop goes one index past each end of the options. Setting -1 and 4 is accepted without
    // effect and they still read 0, while index 0 takes 10 and index 3 takes 13.
    for (int i = -1; i <= 4; ++i) {
        EXPECT_EQ(store->GetOption(i), 0) << i;
        store->SetOption(i, static_cast<unsigned char>(10 + i));
    }
    EXPECT_EQ(store->GetOption(-1), 0);
    EXPECT_EQ(store->GetOption(0), 10);
    EXPECT_EQ(store->GetOption(3), 13);
    EXPECT_EQ(store->GetOption(4), 0);
    EXPECT_FALSE(store->GetSpareFlag(0));
    EXPECT_FALSE(store->GetSpareFlag(1));
    store->SetSpareFlag(1, true);
    // Setting flag 2 changes nothing: it still reads false afterwards, unlike flag 1.
    store->SetSpareFlag(2, true);
    EXPECT_TRUE(store->GetSpareFlag(1));
    EXPECT_FALSE(store->GetSpareFlag(2));
    // This store came from Create instead of the stack, so the test has to end it, and it does so
    // through the object interface.
    store->GetObjectInterface().Destroy();
}

TEST_F(ObjectStoreTest, TaggedNamesAreRegisteredWithoutTheirTag) {
    NZynObjectStore store;
    int cube = 0;
    int plain = 0;
    int shortTag = 0;
    // A bare address goes in under one name only. Three registrations therefore give a count of 3,
    // with no extra name-space entries as there are for objects.
    store.RegisterObject("Model::Cube&abc&", static_cast<void*>(&cube));
    store.RegisterObject("Cube&abc&", static_cast<void*>(&plain));
    store.RegisterObject("M::&ab&", static_cast<void*>(&shortTag));
    EXPECT_EQ(store.FindObject("Model::Cube"), &cube);
    // A lookup drops the tag as well, so the letters between the ampersands play no part: "&abc&",
    // "&xyz&" and no tag at all lead to the same entry.
    EXPECT_EQ(store.FindObject("Model::Cube&abc&"), &cube);
    EXPECT_EQ(store.FindObject("Model::Cube&xyz&"), &cube);
    EXPECT_EQ(store.GetObjectTable()->GetCount(), 3);
    // Without "::" the tag is part of the name.
    EXPECT_EQ(store.FindObject("Cube&abc&"), &plain);
    EXPECT_EQ(store.FindObject("Cube"), nullptr);
    // Five characters at most: "M::" + "&ab&" keeps its name, and "M::&ab&" without the tag would be "M:".
    EXPECT_EQ(store.FindObject("M::"), nullptr);
    // Names are compared with their case.
    EXPECT_EQ(store.FindObject("model::cube"), nullptr);
    EXPECT_EQ(store.FindObject("Never"), nullptr);
}

TEST_F(ObjectStoreTest, ObjectsAlsoGoInUnderTheirNameWithNameSpace) {
    NZynObjectStore store;
    NObject* cube = Make("Cube");
    cube->SetNameSpace("rig");
    NObject* other = Make("Cube");
    other->SetNameSpace("rig");
    // The name is taken from the object itself, so the test does not depend on how name space and
    // name are joined.
    std::string spaced = cube->GetNameWithNameSpace(false).Buffer();
    ASSERT_FALSE(spaced.empty());
    store.RegisterObject(("Model::" + spaced).c_str(), cube);
    EXPECT_EQ(store.FindObject(spaced.c_str()), cube);
    EXPECT_EQ(store.FindObject(("Model::" + spaced).c_str()), cube);
    // One registration made two entries, the full name with "Model::" and the part after it.
    EXPECT_EQ(store.GetObjectTable()->GetCount(), 2);
    // The name-space name is held already: only the full name goes in.
    store.RegisterObject(("Material::" + spaced).c_str(), other);
    EXPECT_EQ(store.GetObjectTable()->GetCount(), 3);
    EXPECT_EQ(store.FindObject(spaced.c_str()), cube);
    // Without "::" nothing more goes in.
    store.RegisterObject("loose", other);
    EXPECT_EQ(store.GetObjectTable()->GetCount(), 4);
    // An object given as a plug is still an object.
    NObject* third = Make("Third");
    store.RegisterObject("Model::Third", static_cast<NPlug*>(third));
    // "Third" was never registered as such. Finding it shows that the second entry was added
    // although the argument was only a plug pointer.
    EXPECT_EQ(store.FindObject("Third"), third);
}

TEST_F(ObjectStoreTest, DuplicatesKeepBothAndTheFirstRegisteredWins) {
    NZynObjectStore store;
    int first = 0;
    int second = 0;
    int third = 0;
    store.RegisterObject("Model::A", static_cast<void*>(&first));
    // Fifty other names go in between the first "Model::A" and its duplicates, so registration
    // order has to survive the growth of the table. They share the address of third, which lets
    // one call remove them all later.
    for (int i = 0; i < 50; ++i) {
        store.RegisterObject(("Model::B" + std::to_string(i)).c_str(), static_cast<void*>(&third));
    }
    store.RegisterObject("Model::A", static_cast<void*>(&second));
    store.RegisterObject("Model::A", static_cast<void*>(&third));
    EXPECT_EQ(store.FindObject("Model::A"), &first);
    // Removal by name takes off one entry, the earliest, and the next registered one moves up:
    // first goes and second answers.
    store.UnregisterName("Model::A");
    EXPECT_EQ(store.FindObject("Model::A"), &second);
    // This drops 51 entries: the fifty "Model::B" names and the last "Model::A". Of 53 entries
    // made, one went by name and 51 go here, which leaves the single entry of second.
    store.UnregisterObject(&third);
    EXPECT_EQ(store.FindObject("Model::A"), &second);
    EXPECT_EQ(store.FindObject("Model::B7"), nullptr);
    EXPECT_EQ(store.GetObjectTable()->GetCount(), 1);
}

TEST_F(ObjectStoreTest, UnregisterObjectRemovesEveryEntryOfThatObjectOnly) {
    NZynObjectStore store;
    NObject* cube = Make("Cube");
    NObject* cone = Make("Cone");
    store.RegisterObject("Model::Cube", cube);
    store.RegisterObject("Model::Cube&x1&", cube);
    store.RegisterObject("alias", cube);
    // The alias is shared on purpose: removing cube must uncover the entry of cone behind it and
    // not take the whole name away.
    store.RegisterObject("alias", cone);
    store.RegisterObject("Model::Cone", cone);
    store.UnregisterObject(cube);
    EXPECT_EQ(store.FindObject("Model::Cube"), nullptr);
    EXPECT_EQ(store.FindObject("Cube"), nullptr);
    EXPECT_EQ(store.FindObject("alias"), cone);
    EXPECT_EQ(store.FindObject("Model::Cone"), cone);
    EXPECT_EQ(store.FindObject("Cone"), cone);
    // Removing an object that is already gone, or a name that was never there, changes nothing.
    // The three entries left are "alias", "Model::Cone" and "Cone", all of cone.
    store.UnregisterObject(cube);
    store.UnregisterName("never");
    EXPECT_EQ(store.GetObjectTable()->GetCount(), 3);
}

// Many objects under one name, unregistered by object (in both orders) and by name: linear in their number.
TEST_F(ObjectStoreTest, ManyObjectsUnderOneNameGoInLinearTime) {
    // Only the addresses of the elements matter, as distinct objects to register. The length is
    // also the largest size measured below, so no index runs past the end.
    std::vector<int> objects(640000);
    auto byObject = [&](int count, bool reverse) {
        NZynObjectTable table;
        for (int i = 0; i < count; ++i) {
            table.Add("Same", &objects[static_cast<size_t>(i)]);
        }
        for (int i = 0; i < count; ++i) {
            // In reverse the index is count - 1 - i, so four objects leave as 3, 2, 1, 0. The two
            // directions take entries from opposite ends of the list kept for the one name.
            table.RemoveObject(&objects[static_cast<size_t>(reverse ? count - 1 - i : i)]);
        }
        EXPECT_EQ(table.GetCount(), 0);
    };
    auto byName = [&](int count) {
        NZynObjectTable table;
        for (int i = 0; i < count; ++i) {
            table.Add("Same", &objects[static_cast<size_t>(i)]);
        }
        for (int i = 0; i < count; ++i) {
            // After i removals by name the i earliest objects are gone, so the lookup has to
            // answer object number i.
            EXPECT_EQ(table.Find("Same"), &objects[static_cast<size_t>(i)]);
            table.RemoveName("Same");
        }
        EXPECT_EQ(table.GetCount(), 0);
    };
    auto all = [&](int n) {
        byObject(n, false);
        byObject(n, true);
        byName(n);
    };
    // The table's hash maps and lists grow with n, walked at random, and outgrow a cache of the machine;
    // removing by a walk of the name's list measures near 4 and more.
    EXPECT_LE(GrowthRatio("unregistering", Timed(all), 10000, static_cast<int>(objects.size()),
                          OutOfCacheLinearRatioLimit),
              OutOfCacheLinearRatioLimit);
}

// The sorted view follows the removals: what is left, equal names in registration order.
TEST_F(ObjectStoreTest, TheSortedViewFollowsTheTable) {
    int objects[4] = {};
    NZynObjectTable table;
    table.Add("b", &objects[0]);
    table.Add("a", &objects[1]);
    table.Add("b", &objects[2]);
    table.Add("b", &objects[3]);
    // The sorted view is asked for before anything is removed, so that a view already built has to
    // follow the later removals.
    EXPECT_EQ(table.GetMap().GetCount(), 4);
    table.RemoveObject(&objects[2]);
    table.RemoveName("a");
    NStringMap& map = table.GetMap();
    // Of the three "b" entries the middle one was removed and "a" went by name, so objects 0 and 3
    // remain, in that order. GetAt returns the object and hands out the key through its second
    // argument.
    ASSERT_EQ(map.GetCount(), 2);
    const char* key = nullptr;
    EXPECT_EQ(map.GetAt(0, &key), &objects[0]);
    EXPECT_STREQ(key, "b");
    EXPECT_EQ(map.GetAt(1, &key), &objects[3]);
    EXPECT_EQ(table.GetCount(), 2);
}

TEST_F(ObjectStoreTest, AnotherTableTakesThePlaceOfTheStoresOwnAndGivesItBack) {
    NZynObjectStore store;
    int outer = 0;
    int inner = 0;
    store.RegisterObject("Model::Outer", static_cast<void*>(&outer));
    NZynObjectTable* own = store.GetObjectTable();
    // The nested table is a local declared after the store and so is destroyed before it. It has
    // to be swapped out again before the test ends.
    NZynObjectTable nested;
    EXPECT_EQ(store.ReplaceObjectTable(&nested), own);
    store.RegisterObject("Model::Inner", static_cast<void*>(&inner));
    // Lookups see only the table in place and do not fall back to the store's own.
    EXPECT_EQ(store.FindObject("Model::Outer"), nullptr);
    EXPECT_EQ(store.FindObject("Model::Inner"), &inner);
    // Null brings back the store's own table, and the call returns the one that was in use until
    // then.
    EXPECT_EQ(store.ReplaceObjectTable(nullptr), &nested);
    EXPECT_EQ(store.GetObjectTable(), own);
    EXPECT_EQ(store.FindObject("Model::Outer"), &outer);
    EXPECT_EQ(store.FindObject("Model::Inner"), nullptr);
    // The swap leaves the entries of the nested table alone, so its user can still read them
    // afterwards.
    EXPECT_EQ(nested.Find("Model::Inner"), &inner);
}

TEST_F(ObjectStoreTest, HandlesAreWeakAndNeverReplaced) {
    NZynObjectStore store;
    NObject* first = Make("First");
    NObject* second = Make("Second");
    NPlug* plug = new NPlug();
    store.RegisterObjectHandle("h", first);
    // A second registration under a name that is taken is ignored: the handle still leads to
    // first.
    store.RegisterObjectHandle("h", second);
    store.RegisterObjectHandle("plug", plug);
    store.RegisterObjectHandle("none", nullptr);
    ASSERT_NE(store.FindObjectHandle("h"), nullptr);
    EXPECT_EQ(store.FindObjectHandle("h")->GetPlug(), first);
    EXPECT_EQ(store.FindObjectHandle("H"), nullptr);
    ASSERT_NE(store.FindObjectHandle("plug"), nullptr);
    // The name is known but its handle is not valid, because the plug is not an object.
    // Registering null ends the same way, so callers must test IsValid as well as the returned
    // pointer.
    EXPECT_FALSE(store.FindObjectHandle("plug")->IsValid());
    EXPECT_FALSE(store.FindObjectHandle("none")->IsValid());
    // The handle does not keep its object alive. After this it is still found under "h" but
    // answers null.
    first->Destroy();
    owned.erase(owned.begin());
    EXPECT_EQ(store.FindObjectHandle("h")->GetPlug(), nullptr);
    // This plug was made with new and never given to the fixture, so the test destroys it.
    plug->Destroy();
}

// A storable test model: its "Size" field; Retrieve fails for a negative size; every Retrieve's flags kept.
class TestModel : public NObject, public NZynStorable {
public:
    void* GetInterface(std::uint32_t id) override {
        // The cast has to come before the change to void*: NZynStorable is the second base and
        // lies at another address than the object, and a caller holding a void* cannot correct
        // that.
        return id == StorableInterfaceId ? static_cast<NZynStorable*>(this) : NObject::GetInterface(id);
    }
    const char* GetStorableName() override { return storableName.c_str(); }
    const char* GetStorableKind() override { return "Model"; }
    const char* GetStorableType() override { return "Mesh"; }
    bool Store(NZynObjectStore* store, int flags) override {
        storeFlags = flags;
        store->FieldWriteBegin("Size");
        store->FieldWriteI(size);
        store->FieldWriteEnd();
        return true;
    }
    bool Retrieve(NZynObjectStore* store, int flags) override {
        // The flags are kept before the result is known, so a failed read leaves its trace too,
        // and the length of the list tells how often Retrieve ran.
        retrieveFlags.push_back(flags);
        size = store->FieldReadI("Size", 0);
        return size >= 0;
    }
    std::string storableName = "storable";
    int size = 0;
    // Starts at -1 so that a Store that never ran differs from one called with flags 0.
    int storeFlags = -1;
    std::vector<int> retrieveFlags;
};

// Factory entry for storable models. The name arrives as an untyped pointer to text; the object is
// constructed before it is named and is returned without an owner, so whoever receives it must
// take care of it.
NPlug* CreateTestModel(void* name, void*, void*) {
    TestModel* model = new TestModel();
    model->Construct(nullptr);
    model->SetName(static_cast<const char*>(name));
    return model;
}

// Makes a plain object without the storable interface, which lets a test tell by dynamic_cast that
// the "Null" entry was used.
NPlug* CreateNull(void* name, void*, void*) {
    NObject* null = new NObject();
    null->Construct(nullptr);
    null->SetName(static_cast<const char*>(name));
    return null;
}

class StorableTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        // Entries left from an earlier test would outlast it, so the registry is emptied before
        // the three entries below are added.
        ShutdownFactories();
        // Kind and type together pick the entry: a "Model" record of type "Mesh" gives a
        // TestModel. Type "Null" is what unknown model classes fall back to.
        ASSERT_EQ(RegisterFactory("ZynStorable/Model", "Mesh", "", CreateTestModel, false, "", {}), 0);
        ASSERT_EQ(RegisterFactory("ZynStorable/Model", "Null", "", CreateNull, false, "", {}), 0);
        ASSERT_EQ(RegisterFactory("ZynStorable/Pose", "BindPose", "", CreateTestModel, false, "", {}), 0);
    }
    void TearDown() override {
        ShutdownFactories();
        ObjectStoreTest::TearDown();
    }
    // Takes an object the store made into the fixture's care.
    template <class T> T* Keep(NPlug* plug) {
        if (plug != nullptr) {
            owned.emplace_back(plug);
        }
        // The plug is in the owned list before its type is checked, so an object of the wrong type
        // gives null here and is still cleaned up by the fixture.
        return dynamic_cast<T*>(plug);
    }
};

// Writes one object block by hand.
void WriteObject(NZynObjectStore& s, const char* kind, const char* name, const char* type, int size) {
    s.FieldWriteObjectBegin(kind, name, type);
    s.FieldWriteBegin("Size");
    s.FieldWriteI(size);
    s.FieldWriteEnd();
    s.FieldWriteObjectEnd();
}

TEST_F(StorableTest, StoredObjectsComeBackThroughTheFactory) {
    TestModel* cube = Make<TestModel>("Cube");
    cube->size = 7;
    NObject* plain = Make("Plain");
    for (Encoding encoding : {Encoding::Little, Encoding::Big, Encoding::Ascii}) {
        Bytes image = StoreImage(
            [&](NZynObjectStore& s) {
                EXPECT_TRUE(s.StoreObject(cube));
                // Both refusals must leave the image intact: an object that is not storable and a
                // null answer false, and the second store later finds exactly one "Model" record.
                EXPECT_FALSE(s.StoreObject(plain));
                EXPECT_FALSE(s.WriteObjectHeader(nullptr));
                s.WriteObjectReference("Link", cube);
            },
            encoding);
        // StoreObject hands its objects the flags 3.
        EXPECT_EQ(cube->storeFlags, 3);
        OpenedStore opened(image);
        ASSERT_TRUE(opened.opened);
        // Three characters have room for "Cu" and the closing zero, so the name is cut in the
        // buffer while the object still gets all of "Cube".
        char name[3] = {'x', 'x', 'x'};
        TestModel* read = Keep<TestModel>(opened.store.RetrieveObject(nullptr, "Model", name, 3, 5, nullptr));
        ASSERT_NE(read, nullptr) << EncodingName(encoding);
        // A successful retrieve leaves the object's record open. It has to be closed before the
        // search for the next "Model" at the end of the loop.
        opened.store.EndObject();
        EXPECT_STREQ(read->GetName(), "Cube");
        EXPECT_EQ(read->size, 7);
        EXPECT_EQ(read->retrieveFlags, std::vector<int>{5});
        EXPECT_STREQ(name, "Cu");
        // The table keeps bare addresses, so the object is compared as a plug, the base under
        // whose address it was registered.
        EXPECT_EQ(opened.store.FindObject("Cube"), static_cast<NPlug*>(read));
        EXPECT_EQ(opened.store.FindObjectHandle("Cube")->GetPlug(), read);
        EXPECT_EQ(opened.store.FindReferencedObject("Link"), static_cast<NPlug*>(read));
        EXPECT_EQ(opened.store.RetrieveObject("Model", 0), nullptr);
    }
}

TEST_F(StorableTest, SuffixesAreStrippedWhereGivenAndBuffersHoldWhatFits) {
    struct Case {
        const char* written;
        const char* suffix;
        int bufferSize;
        const char* stripped;
        const char* full;
        const char* buffer;
    };
    // The suffix comes off once for the table's name and once more for the object's name and the
    // buffer: "Cube_s_s" is found as "Cube_s" but is named "Cube". A buffer of size 1 holds just
    // the closing zero, and one of size 0 is not touched, so its "?" stays.
    const Case cases[] = {
        {"Cube_s_s", "_s", 16, "Cube", "Cube_s", "Cube"},
        {"Cube_s", "", 16, "Cube_s", "Cube_s", "Cube_s"},
        {"_s_s", "_s", 16, "", "_s", ""},
        {"Cube", nullptr, 1, "Cube", "Cube", ""},
        {"Cube", nullptr, 0, "Cube", "Cube", "?"},
    };
    for (const Case& c : cases) {
        OpenedStore opened(StoreImage(
            [&](NZynObjectStore& s) { WriteObject(s, "Model", c.written, "Mesh", 1); }, Encoding::Little));
        ASSERT_TRUE(opened.opened);
        char buffer[16] = "?";
        TestModel* read =
            Keep<TestModel>(opened.store.RetrieveObject(c.suffix, "Model", buffer, c.bufferSize, 0, nullptr));
        ASSERT_NE(read, nullptr) << c.written;
        EXPECT_STREQ(read->GetName(), c.stripped) << c.written;
        EXPECT_EQ(opened.store.FindObject(c.full), static_cast<NPlug*>(read)) << c.written;
        EXPECT_STREQ(buffer, c.buffer) << c.written;
    }
}

TEST_F(StorableTest, ExistingObjectsAreAnsweredUnchanged) {
    TestModel* registered = Make<TestModel>("Cube");
    OpenedStore opened(StoreImage([&](NZynObjectStore& s) { WriteObject(s, "Model", "Cube", "Mesh", 9); },
                                  Encoding::Little));
    ASSERT_TRUE(opened.opened);
    // Because the name is taken, the file's record is passed over: size stays 0 instead of 9, and
    // Retrieve never runs. The answer is the object the fixture already owns, so it does not go
    // through Keep.
    opened.store.RegisterObject("Cube", registered);
    bool existing = false;
    NPlug* read = opened.store.RetrieveObject(nullptr, "Model", 0, &existing);
    EXPECT_EQ(read, registered);
    EXPECT_TRUE(existing);
    EXPECT_EQ(registered->size, 0);
    EXPECT_TRUE(registered->retrieveFlags.empty());
}

TEST_F(StorableTest, UnknownClassesAndFailedRetrievesGiveNullAndLeakNothing) {
    OpenedStore opened(StoreImage(
        [&](NZynObjectStore& s) {
            WriteObject(s, "Model", "Ghost", "NoSuchClass", 1);
            WriteObject(s, "Model", "Broken", "Mesh", -1);
            WriteObject(s, "Model", "After", nullptr, 2);
            WriteObject(s, "Model", "Fine", "Mesh", 3);
        },
        Encoding::Little));
    ASSERT_TRUE(opened.opened);
    // Each call uses up one record. The first finds no factory entry for "NoSuchClass"; the second
    // makes an object whose Retrieve fails on size -1, and that object must not stay in the table.
    EXPECT_EQ(opened.store.RetrieveObject("Model", 0), nullptr);
    EXPECT_EQ(opened.store.RetrieveObject("Model", 0), nullptr);
    EXPECT_EQ(opened.store.FindObject("Broken"), nullptr);
    // Without "Type" the class is "Default", which no entry has.
    EXPECT_EQ(opened.store.RetrieveObject("Model", 0), nullptr);
    EXPECT_EQ(opened.store.GetObjectTable()->GetCount(), 0);
    // Each null left nothing open: the next object is read at the top level.
    TestModel* fine = Keep<TestModel>(opened.store.RetrieveObject("Model", 0));
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(fine->size, 3);
}

TEST_F(StorableTest, NextObjectsOfUnknownModelClassesBecomeNulls) {
    OpenedStore opened(StoreImage(
        [&](NZynObjectStore& s) {
            WriteObject(s, "Model", "Cube", "Mesh", 4);
            WriteObject(s, "model", "Light", "Spot", 1);
            WriteObject(s, "Texture", "Wood", "Spot", 1);
            WriteObject(s, "Pose", "Pose::Ignored", "BindPose", 1);
        },
        Encoding::Little));
    ASSERT_TRUE(opened.opened);
    NZynObjectStore& s = opened.store;
    TestModel* cube = Keep<TestModel>(s.RetrieveNextObject("Model", 2, nullptr));
    ASSERT_NE(cube, nullptr);
    s.EndObject();
    EXPECT_EQ(cube->size, 4);
    EXPECT_EQ(s.FindObject("Cube"), static_cast<NPlug*>(cube));

    // No entry exists for "Spot", so the model falls back to the "Null" entry, even with the kind
    // written in lower case. It keeps its name and is registered, so references to it can still be
    // resolved.
    NPlug* light = s.RetrieveNextObject("model", 0, nullptr);
    Keep<NObject>(light);
    ASSERT_NE(light, nullptr);
    s.EndObject();
    EXPECT_EQ(dynamic_cast<TestModel*>(light), nullptr);
    EXPECT_STREQ(ToObject(light)->GetName(), "Light");
    EXPECT_EQ(s.FindObject("Light"), static_cast<void*>(light));

    // The fallback is for models only: a texture of unknown class gives null.
    EXPECT_EQ(s.RetrieveNextObject("Texture", 0, nullptr), nullptr);

    // A bind pose takes its storable name.
    TestModel* pose = Keep<TestModel>(s.RetrieveNextObject("Pose", 0, nullptr));
    ASSERT_NE(pose, nullptr);
    s.EndObject();
    // GetStorableName answers "storable", and the table holds that name in place of the written
    // "Pose::Ignored".
    EXPECT_EQ(s.FindObject("storable"), static_cast<NPlug*>(pose));
}

TEST_F(StorableTest, NextObjectReplacesTheRegistrationOfAnExistingName) {
    NObject* old = Make("Cube");
    OpenedStore opened(StoreImage([&](NZynObjectStore& s) { WriteObject(s, "Model", "Cube", "Mesh", 3); },
                                  Encoding::Little));
    ASSERT_TRUE(opened.opened);
    opened.store.RegisterObject("Cube", old);
    opened.store.RegisterObject("alias", old);
    bool existing = false;
    TestModel* cube = Keep<TestModel>(opened.store.RetrieveNextObject("Model", 0, &existing));
    ASSERT_NE(cube, nullptr);
    // The flag reports that the name was taken, although the object returned is a new one.
    // RetrieveObject answers the old object in the same case.
    EXPECT_TRUE(existing);
    EXPECT_EQ(opened.store.FindObject("Cube"), static_cast<NPlug*>(cube));
    // The old object loses all its entries, its alias included, and not just the name that the new
    // object takes over.
    EXPECT_EQ(opened.store.FindObject("alias"), nullptr);
}

TEST_F(StorableTest, DeferredObjectsAreRetrievedInOrderOnlyInTheLegacyLayout) {
    NZynObjectStore store;
    TestModel* first = Make<TestModel>("First");
    TestModel* gone = Make<TestModel>("Gone");
    TestModel* last = Make<TestModel>("Last");
    // Outside the legacy layout the call is ignored, which is why first is retrieved once below
    // and not twice.
    store.AddDeferredObject(first);
    EXPECT_EQ(store.GetDeferredObjectCount(), 0);
    store.SetLegacyLayout(true);
    store.AddDeferredObject(first);
    store.AddDeferredObject(gone);
    store.AddDeferredObject(last);
    // The object dies while it waits in the deferred list, so the list has to pass over it. It was
    // the second one made, hence index 1 in the fixture's list.
    gone->Destroy();
    owned.erase(owned.begin() + 1);
    store.RetrieveDeferredObjects();
    EXPECT_EQ(first->retrieveFlags, std::vector<int>{8});
    EXPECT_EQ(last->retrieveFlags, std::vector<int>{8});
}

TEST_F(ObjectStoreTest, FilterAcceptsTheObjectsConnectedToItsListWhileOn) {
    NZynObjectStore store;
    NObject* in = Make("In");
    NObject* out = Make("Out");
    NPlugList* list = new NPlugList();
    list->Construct(nullptr);
    owned.emplace_back(list);
    ASSERT_TRUE(list->ConnectSrc(in, 0));
    EXPECT_TRUE(store.IsObjectAccepted(out));
    store.SetObjectFilter(list, true);
    EXPECT_TRUE(store.IsObjectAccepted(in));
    EXPECT_FALSE(store.IsObjectAccepted(out));
    // With the filter on, null is refused like any object that is not connected; with it off, null
    // is accepted.
    EXPECT_FALSE(store.IsObjectAccepted(nullptr));
    store.SetObjectFilter(list, false);
    EXPECT_TRUE(store.IsObjectAccepted(out));
    EXPECT_TRUE(store.IsObjectAccepted(nullptr));
}

} // namespace
