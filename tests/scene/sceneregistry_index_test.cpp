// Tests of the scene registry's counted lists against a plain model: list order, counts, look-ups by name
// (after renames too) and the gobo and video name clash, after long runs of mixed adds, releases, removals
// and renames, for objects whose renames the registry hears of and for objects it does not.
#include "scene/namedobject.h"
#include "scene/objectmanager.h"
#include "scene/sceneregistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// A named object of a chosen kind, made with or without a manager (without one, its renames reach no
// registry).
class IndexedObject : public NZynNamedObject {
public:
    IndexedObject(NZynObjectManager* manager, int kind, const char* name)
        : NZynNamedObject(manager, name), kind(kind) {
        // The base constructor has already been given the name, but while it runs a virtual call
        // to GetObjectKind does not reach this class and the kind is not yet set. Naming the
        // object again here happens with both in place, which matters because the look-ups below
        // expect names that carry the kind, such as "Texture::Oak".
        SetName(name);
    }
    int GetObjectKind() const override { return kind; }
    int kind;
};

// What the registry should hold: entries in list order with their counts.
struct ModelEntry {
    NZynNamedObject* object;
    int count;
};

// Works by plain linear scans and keeps no index of names. Names are read from the objects at each
// call, so a rename needs no notice here and the model is right for objects with and without a
// manager.
class RegistryModel {
public:
    explicit RegistryModel(bool refusesNameClash) : refusesNameClash(refusesNameClash) {}

    // Walks in list order and stops at whichever comes first, the object's own entry or a clashing
    // name. With clashes refused and a list of A "Spot", B "Spot", adding A counts up at index 0,
    // while adding B is refused there before its own entry is reached. A refusal changes nothing.
    bool Add(NZynNamedObject* object) {
        for (ModelEntry& entry : entries) {
            if (entry.object == object) {
                ++entry.count;
                return true;
            }
            if (refusesNameClash && std::string(entry.object->GetName()) == object->GetName()) {
                return false;
            }
        }
        entries.push_back({object, 1});
        return true;
    }
    // -1: no entry; 0: references remain; 1: the entry went.
    int Release(const NZynNamedObject* object) {
        auto found = Locate(object);
        if (found == entries.end()) {
            return -1;
        }
        if (--found->count > 0) {
            return 0;
        }
        // Erasing shifts the later entries down and keeps their order, which the index comparisons
        // in ExpectSame depend on. An entry therefore always has a count of at least 1.
        entries.erase(found);
        return 1;
    }
    // Drops the entry whatever its count, so a caller that needs the number of references lost
    // must ask CountOf first.
    bool Remove(const NZynNamedObject* object) {
        auto found = Locate(object);
        if (found == entries.end()) {
            return false;
        }
        entries.erase(found);
        return true;
    }
    // Where several entries bear the name, the first in list order answers; -1 means no entry
    // bears it.
    int IndexOfName(const std::string& name) const {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (name == entries[i].object->GetName()) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    int CountOf(const NZynNamedObject* object) const {
        for (const ModelEntry& entry : entries) {
            if (entry.object == object) {
                return entry.count;
            }
        }
        return 0;
    }

    std::vector<ModelEntry> entries;

private:
    // The iterator is good only until entries next changes, so callers use it at once and compare
    // it with end() first.
    std::vector<ModelEntry>::iterator Locate(const NZynNamedObject* object) {
        return std::find_if(entries.begin(), entries.end(),
                            [object](const ModelEntry& entry) { return entry.object == object; });
    }
    bool refusesNameClash;
};

// Checks the order first, then asks about each object of the run, listed or not: an unlisted one
// must have a count of 0. The index found for its name may belong to another object that shares
// it. A failed ASSERT leaves only this function, so the calling test runs on.
void ExpectSame(NZynSceneRegistry& registry, NZynRegistryList list, const RegistryModel& model,
                const std::vector<std::unique_ptr<IndexedObject>>& objects) {
    ASSERT_EQ(registry.GetObjectCount(list), static_cast<int>(model.entries.size()));
    for (size_t i = 0; i < model.entries.size(); ++i) {
        ASSERT_EQ(registry.GetObject(list, static_cast<int>(i)), model.entries[i].object) << i;
    }
    for (const auto& object : objects) {
        ASSERT_EQ(registry.GetReferenceCount(list, object.get()), model.CountOf(object.get()));
        const std::string name = object->GetName();
        const int index = model.IndexOfName(name);
        ASSERT_EQ(registry.GetObjectIndex(list, name.c_str()), index) << name;
        ASSERT_EQ(registry.FindObject(list, name.c_str()), index >= 0 ? model.entries[index].object : nullptr)
            << name;
    }
}

// How the objects of a run are made: all with the registry's manager, none, or every third without.
enum class Watch { All, None, Mixed };

struct RunCase {
    NZynRegistryList list;
    Watch watch;
};

class CountedListRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(CountedListRun, OrderCountsAndNamesFollowThePlainModel) {
    const RunCase run = GetParam();
    // These two lists refuse a second object of a listed name. Another list with that rule has to
    // be named here too, or the model would accept adds that the registry refuses.
    const bool clashes = run.list == RegistryListGobo || run.list == RegistryListVideo;
    NZynObjectManager manager;
    // Declared after the manager and before the objects, so on leaving the test the objects go
    // first, then the registry, and the manager it points to goes last.
    NZynSceneRegistry registry(&manager);
    RegistryModel model(clashes);
    std::vector<std::unique_ptr<IndexedObject>> objects;
    for (int i = 0; i < 60; ++i) {
        // In a mixed run objects 0, 3, 6 and so on get no manager, 20 of the 60, so both sorts
        // stand in one list and share names.
        const bool watched = run.watch == Watch::All || (run.watch == Watch::Mixed && i % 3 != 0);
        // Few names, so that objects share them.
        const std::string name = "O" + std::to_string(i % 17);
        // The kind is material whichever list is filled, so two objects clash or match by the
        // numbered part of their names alone. Sixty objects over 17 names give O0 to O8 four
        // bearers each and O9 to O16 three.
        objects.push_back(
            std::make_unique<IndexedObject>(watched ? &manager : nullptr, ObjectKindMaterial, name.c_str()));
    }
    // Watch runs from 0 to 2, so multiplying the list by 3 gives each case its own seed: list 2
    // with Mixed gives 11 + 6 + 2 = 19. A run repeats with the same standard library, but the
    // distributions may draw differently in another.
    std::mt19937 random(11 + static_cast<unsigned>(run.list) * 3 + static_cast<unsigned>(run.watch));
    std::uniform_int_distribution<size_t> pickObject(0, objects.size() - 1);
    std::uniform_int_distribution<int> pickStep(0, 9);
    int adds = 0;
    int releases = 0;
    for (int step = 0; step < 1500; ++step) {
        IndexedObject* object = objects[pickObject(random)].get();
        // This is the choice of step, not an object kind: 0 to 4 add, 5 to 7 release, 8 removes
        // the whole entry and 9 renames. Adds outweigh releases so that counts climb above 1.
        const int kind = pickStep(random);
        if (kind < 5) {
            const bool expected = model.Add(object);
            ASSERT_EQ(registry.AddObject(run.list, object), expected) << step;
            if (expected) {
                ++adds;
            } else {
                // Reached only for the gobo and video lists, since the model refuses no add
                // elsewhere; each of the two reports its own id.
                EXPECT_EQ(registry.GetLastErrorID(), run.list == RegistryListGobo ? 10 : 13);
            }
        } else if (kind < 8) {
            const int expected = model.Release(object);
            ASSERT_EQ(registry.ReleaseObject(run.list, object), expected == 1) << step;
            // A release of an unlisted object gives -1 and must not be counted, while 0 and 1 both
            // took one reference away.
            if (expected >= 0) {
                ++releases;
            }
        } else if (kind < 9) {
            // Read before the removal, which wipes it from the model; an unlisted object gives 0
            // and leaves the balance alone.
            const int count = model.CountOf(object);
            ASSERT_EQ(registry.RemoveEntry(run.list, object), model.Remove(object)) << step;
            releases += count;
        } else {
            // A rename, often to a name some other object bears.
            const std::string name = "O" + std::to_string(pickStep(random) * 2);
            // The model needs no step of its own for this. Only even numbers from O0 to O18 come
            // up, and O18 is a name no object starts with.
            object->SetName(name.c_str());
        }
        // The full comparison covers all 60 objects, so it runs at step 0 and then every 50 steps;
        // the one after the loop catches what changed since step 1450.
        if (step % 50 == 0) {
            ExpectSame(registry, run.list, model, objects);
        }
    }
    ExpectSame(registry, run.list, model, objects);
    // The counts balance: every reference added is released, removed with its entry, or still held.
    int held = 0;
    for (const ModelEntry& entry : model.entries) {
        held += entry.count;
    }
    EXPECT_EQ(adds, releases + held);
    for (const ModelEntry& entry : model.entries) {
        // Only the last release of an entry may return true: a count of 3 must give false, false,
        // true. The model is left untouched so that the loop over its entries stays valid while
        // the registry empties.
        for (int i = 0; i < entry.count; ++i) {
            EXPECT_EQ(registry.ReleaseObject(run.list, entry.object), i + 1 == entry.count);
        }
    }
    EXPECT_EQ(registry.GetObjectCount(run.list), 0);
}

// Relies on the list values running from 0 to RegistryListCount - 1 without gaps. Cases come out
// in the order list * 3 + watch, so case 5 is list 1 with Mixed.
std::vector<RunCase> AllRuns() {
    std::vector<RunCase> runs;
    for (int list = 0; list < RegistryListCount; ++list) {
        for (Watch watch : {Watch::All, Watch::None, Watch::Mixed}) {
            runs.push_back({static_cast<NZynRegistryList>(list), watch});
        }
    }
    return runs;
}

// The prefix equals the suite name of the tests below, so a filter of SceneRegistryIndexTest*
// picks up both these runs and those tests.
INSTANTIATE_TEST_SUITE_P(SceneRegistryIndexTest, CountedListRun, ::testing::ValuesIn(AllRuns()));

TEST(SceneRegistryIndexTest, RenamedObjectIsFoundUnderItsNewNameOnly) {
    NZynObjectManager manager;
    NZynSceneRegistry registry(&manager);
    // A second registry on the same manager, holding the same object, shows that one rename
    // reaches every registry listing it.
    NZynSceneRegistry other(&manager);
    IndexedObject first(&manager, ObjectKindTexture, "Wood");
    IndexedObject second(&manager, ObjectKindTexture, "Stone");
    ASSERT_TRUE(registry.AddObject(RegistryListTexture, &first));
    ASSERT_TRUE(registry.AddObject(RegistryListTexture, &second));
    ASSERT_TRUE(other.AddObject(RegistryListTexture, &first));
    first.SetName("Oak");
    EXPECT_EQ(registry.FindObject(RegistryListTexture, "Texture::Oak"), &first);
    EXPECT_EQ(other.FindObject(RegistryListTexture, "Texture::Oak"), &first);
    EXPECT_EQ(registry.FindObject(RegistryListTexture, "Texture::Wood"), nullptr);
    EXPECT_EQ(registry.GetLastErrorID(), NZynSceneRegistry::ErrorTextureNotFound);
    // Two of one name: the first in list order answers, whichever was renamed last.
    second.SetName("Oak");
    EXPECT_EQ(registry.FindObject(RegistryListTexture, "Texture::Oak"), &first);
    // Once the first object gives up the shared name, the second must answer for it, so a look-up
    // may not lose the later bearers of a name. A rename does not move entries, hence index 1
    // below.
    first.SetName("Pine");
    EXPECT_EQ(registry.FindObject(RegistryListTexture, "Texture::Oak"), &second);
    EXPECT_EQ(registry.GetObjectIndex(RegistryListTexture, "Texture::Oak"), 1);
    EXPECT_TRUE(registry.HasName(ObjectKindTexture, "Texture::Pine"));
    EXPECT_FALSE(registry.HasName(ObjectKindTexture, "Texture::Wood"));
}

TEST(SceneRegistryIndexTest, GoboRenamedOntoAListedNameClashes) {
    NZynObjectManager manager;
    NZynSceneRegistry registry(&manager);
    IndexedObject spot(&manager, ObjectKindGobo, "Spot");
    IndexedObject leaf(&manager, ObjectKindGobo, "Leaf");
    IndexedObject other(&manager, ObjectKindGobo, "Other");
    ASSERT_TRUE(registry.AddObject(RegistryListGobo, &spot));
    ASSERT_TRUE(registry.AddObject(RegistryListGobo, &leaf));
    // Renamed while not yet listed, so the clash has to be judged by the name it bears when it is
    // added.
    other.SetName("Spot");
    EXPECT_FALSE(registry.AddObject(RegistryListGobo, &other));
    EXPECT_EQ(registry.GetLastErrorID(), NZynSceneRegistry::ErrorGoboNameClash);
    // A listed gobo renamed onto an earlier one's name is refused a second reference.
    leaf.SetName("Spot");
    EXPECT_FALSE(registry.AddObject(RegistryListGobo, &leaf));
    EXPECT_EQ(registry.GetReferenceCount(RegistryListGobo, &leaf), 1);
    // The earlier one still gets its reference.
    EXPECT_TRUE(registry.AddObject(RegistryListGobo, &spot));
    EXPECT_EQ(registry.GetReferenceCount(RegistryListGobo, &spot), 2);
}

TEST(SceneRegistryIndexTest, NamesStillFoundAfterTheManagerIsForgotten) {
    NZynObjectManager manager;
    NZynSceneRegistry registry(&manager);
    IndexedObject material(&manager, ObjectKindMaterial, "Red");
    ASSERT_TRUE(registry.AddObject(RegistryListMaterial, &material));
    // From here the registry has no manager to hear of renames through, yet the object still has
    // one. The look-ups below must follow the object's present name all the same.
    registry.ForgetObjectManager();
    material.SetName("Blue");
    EXPECT_EQ(registry.FindObject(RegistryListMaterial, "Material::Blue"), &material);
    EXPECT_EQ(registry.FindObject(RegistryListMaterial, "Material::Red"), nullptr);
    EXPECT_TRUE(registry.ReleaseObject(RegistryListMaterial, &material));
    // The registry is destroyed before the manager, being declared after it, so the manager is
    // told to drop it while it still exists.
    manager.RemoveSceneRegistry(&registry);
}

TEST(SceneRegistryIndexTest, ForgottenObjectsComeInListOrder) {
    NZynObjectManager manager;
    NZynSceneRegistry registry(&manager);
    std::vector<std::unique_ptr<IndexedObject>> objects;
    for (int i = 0; i < 40; ++i) {
        objects.push_back(std::make_unique<IndexedObject>(&manager, ObjectKindGenericNode,
                                                          ("G" + std::to_string(i)).c_str()));
        ASSERT_TRUE(registry.AddObject(RegistryListGenericNode, objects.back().get()));
    }
    std::vector<NZynNamedObject*> expected;
    for (int i = 0; i < 40; ++i) {
        if (i % 3 == 1) {
            // Each object holds one reference, so a single release takes its entry out. This
            // removes 1, 4 and so on up to 37, 13 in all, and leaves gaps throughout the list; the
            // 27 others must keep their order.
            ASSERT_TRUE(registry.ReleaseObject(RegistryListGenericNode, objects[i].get()));
        } else {
            expected.push_back(objects[i].get());
        }
    }
    NBlockArray<NZynNamedObject*> forgotten(16);
    registry.ForgetObjects(RegistryListGenericNode, forgotten);
    std::vector<NZynNamedObject*> listed;
    for (int i = 0; i < forgotten.GetCount(); ++i) {
        listed.push_back(forgotten[i]);
    }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(registry.GetObjectCount(RegistryListGenericNode), 0);
    // G0 was never released, so only ForgetObjects can have taken its name out of the look-up.
    EXPECT_EQ(registry.FindObject(RegistryListGenericNode, "Model::G0"), nullptr);
}

} // namespace
