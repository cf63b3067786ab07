// Tests of handles made on first need: the ordered list's reserved runs against a plain model, and a node's
// handles, which answer every caller (counts, index order, names, owners, destroys) as if they had been made
// with the node, whatever path first reaches them.
#include "objectmodel/property.h"
#include "objectmodel/propertyhandle.h"
#include "scene/node.h"
#include "scene/nodeproperties.h"
#include "scene/objectmanager.h"
#include "scene/orderedlist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// An entry of the model: an object, or the place of a run reserved under an owner.
struct ReservedRunModelEntry {
    // Null for a reserved place.
    int* object;
    // Null for an object. A run of n places is n equal entries with the same owner.
    int* owner;
};

// Applies one random action per step to the list and to a flat vector, then compares them. The
// vector spells out each reserved place as an entry of its own, so its size and indices are what
// the list has to answer.
TEST(ReservedRunTest, AgreesWithAPlainModelUnderAddsReservesFillsAndRemoves) {
    using List = NZynOrderedList<int>;
    // The fixed seed repeats the same steps with one standard library; another may map the numbers
    // to ranges differently.
    std::mt19937 random(11);
    // Objects and owners come from one array of 8-byte-aligned ints: keys (odd) never equal an object.
    std::vector<std::int64_t> storage(6000);
    // The pointers serve as identities only; the test never reads or writes through them.
    auto at = [&storage](int i) { return reinterpret_cast<int*>(&storage[static_cast<std::size_t>(i)]); };
    List list;
    std::vector<ReservedRunModelEntry> model;
    std::vector<int*> owners;
    // Next unused slot. Objects and owners each take a fresh one, so no pointer is used twice.
    int next = 0;
    // Needs a size above zero, or the range 0 to size - 1 is invalid. The first branch below
    // covers an empty model, and owners are checked before they are picked from.
    const auto pick = [&random](std::size_t size) {
        return static_cast<std::size_t>(std::uniform_int_distribution<int>(0, int(size) - 1)(random));
    };
    // A step uses at most 9 slots, when a run of 9 is filled completely, so stopping with 12 or
    // fewer left keeps at() inside the storage.
    for (int step = 0; step < 12000 && next + 12 < int(storage.size()); ++step) {
        const int action = std::uniform_int_distribution<int>(0, 11)(random);
        // An empty model leads to an add whatever the action, so the branches below have an entry
        // to pick.
        if (action < 3 || model.empty()) {
            int* object = at(next++);
            ASSERT_TRUE(list.Add(object));
            model.push_back({object, nullptr});
        } else if (action < 5) {
            int* owner = at(next++);
            const int count = std::uniform_int_distribution<int>(1, 9)(random);
            ASSERT_TRUE(list.AddReserved(List::ReservedKey(owner), count));
            // A second run under a key still in use is refused, so one owner stands for one run.
            EXPECT_FALSE(list.AddReserved(List::ReservedKey(owner), 1));
            model.insert(model.end(), static_cast<std::size_t>(count), ReservedRunModelEntry{nullptr, owner});
            // Kept apart from the model so that a live run can be picked directly. An owner leaves
            // this list when its run is filled or dropped.
            owners.push_back(owner);
        } else if (action < 7 && !owners.empty()) {
            // A run filled, in full or in part (the rest of its places dropped), or dropped.
            const std::size_t which = pick(owners.size());
            int* owner = owners[which];
            owners.erase(owners.begin() + static_cast<std::ptrdiff_t>(which));
            const int count = list.GetReservedCount(List::ReservedKey(owner));
            ASSERT_GT(count, 0);
            // Action 5 fills 0 to count places, while action 6 gives -1 and drops the run. With a
            // count of 5 and 2 made, the first two places become objects and the other three go.
            const int made = action == 5 ? std::uniform_int_distribution<int>(0, count)(random) : -1;
            std::vector<int*> objects;
            for (int i = 0; i < made; ++i) {
                objects.push_back(at(next++));
            }
            if (made < 0) {
                ASSERT_TRUE(list.RemoveReserved(List::ReservedKey(owner)));
            } else {
                ASSERT_TRUE(list.FillReserved(List::ReservedKey(owner), objects.data(), made));
            }
            EXPECT_EQ(list.GetReservedCount(List::ReservedKey(owner)), 0);
            int filled = 0;
            // The index moves on only when the entry stays; after an erase the next entry already
            // stands at i.
            for (std::size_t i = 0; i < model.size();) {
                if (model[i].owner == owner) {
                    if (filled < made) {
                        model[i] = {objects[static_cast<std::size_t>(filled++)], nullptr};
                        ++i;
                    } else {
                        model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
                    }
                } else {
                    ++i;
                }
            }
        } else if (action < 10) {
            // An object removed (a reserved place cannot be), the first taken, or a place read.
            const std::size_t i = action == 7 ? 0 : pick(model.size());
            // Action 7 also ends up here when a reserved run stands in front, so TakeFirst below
            // is called only with an object at the front. The refused Remove changes nothing, and
            // neither does the model.
            if (model[i].object == nullptr) {
                EXPECT_FALSE(list.Remove(List::ReservedKey(model[i].owner)));
            } else if (action == 7) {
                // TakeFirst drops nothing here: the front is an object.
                ASSERT_EQ(list.TakeFirst(), model[i].object);
                model.erase(model.begin());
            } else {
                ASSERT_TRUE(list.Remove(model[i].object));
                EXPECT_FALSE(list.Contains(model[i].object));
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
            }
        } else {
            // Reading a reserved place answers the key of its owner and leaves the place reserved.
            const std::size_t i = pick(model.size());
            const int* expected =
                model[i].object != nullptr ? model[i].object : List::ReservedKey(model[i].owner);
            ASSERT_EQ(list.Get(int(i)), expected) << "step " << step;
            EXPECT_EQ(List::IsReserved(list.Get(int(i))), model[i].object == nullptr);
        }
        // Reserved places count like objects.
        ASSERT_EQ(list.GetCount(), int(model.size())) << "step " << step;
        // The full walk also checks the places that single steps did not touch, which an insertion
        // or removal elsewhere may have shifted.
        if (step % 97 == 0) {
            for (std::size_t i = 0; i < model.size(); ++i) {
                const int* expected =
                    model[i].object != nullptr ? model[i].object : List::ReservedKey(model[i].owner);
                ASSERT_EQ(list.Get(int(i)), expected) << "step " << step << " place " << i;
                if (model[i].object != nullptr) {
                    ASSERT_TRUE(list.Contains(model[i].object));
                    // Order numbers have to rise strictly up to each object, starting above -1. If
                    // a run stands before it, the run's key is asked for its order. Places inside
                    // a run share one key, so they are not compared with each other.
                    ASSERT_LT(i == 0 ? -1
                                     : list.GetOrder(model[i - 1].object != nullptr
                                                         ? model[i - 1].object
                                                         : List::ReservedKey(model[i - 1].owner)),
                              list.GetOrder(model[i].object));
                }
            }
        }
    }
    // TakeFirst drops reserved runs in its way and answers the objects in order.
    std::vector<int*> objects;
    // Only objects are expected from TakeFirst; the entries of runs are passed over.
    for (const ReservedRunModelEntry& entry : model) {
        if (entry.object != nullptr) {
            objects.push_back(entry.object);
        }
    }
    for (int* object : objects) {
        ASSERT_EQ(list.TakeFirst(), object);
    }
    // This last call also drops any runs behind the last object, so the list is empty afterwards.
    EXPECT_EQ(list.TakeFirst(), nullptr);
    EXPECT_TRUE(list.IsEmpty());
}

// What one handle of the manager's list must answer: the property it wraps and its owner.
struct ExpectedHandle {
    // Null for the loose handle, which is compared by pointer instead.
    NProperty* property;
    NZynPropertyHandler* owner;
};

// Three nodes with a loose handle between the first two, their handles as the manager must list them.
struct HandleGroupScene {
    NZynObjectManager manager;
    NZynNode* a = nullptr;
    NZynNode* b = nullptr;
    NZynNode* c = nullptr;
    NZynProperty* loose = nullptr;
    // In the order of the manager's list. A case that destroys handles erases their entries here
    // as well.
    std::vector<ExpectedHandle> expected;
    // Taken from each node in turn, though StartOf relies on it being the same for all three.
    int perNode = 0;

    // The order of creation fixes the order in the manager's list. With 60 handles per node, A
    // starts at 0, the loose handle is at 60, B starts at 61 and C at 121.
    void Build() {
        a = manager.CreateNode("A");
        loose = manager.CreatePropertyHandle("Gain", "Real", "Gain");
        b = manager.CreateNode("B");
        c = manager.CreateNode("C");
        for (NZynNode* node : {a, b, c}) {
            NZynNodeProperties* holder = node->GetNodeProperties();
            perNode = holder->GetPropertyCount();
            for (int i = 0; i < perNode; ++i) {
                // Reads the properties through the holder and not through handles, so the nodes'
                // handles stay reserved after Build.
                expected.push_back({holder->GetProperty(i), holder});
            }
            if (node == a) {
                expected.push_back({nullptr, nullptr});
            }
        }
    }
    // The first place of a node's handles in the manager's list.
    int StartOf(NZynNode* node) const { return node == a ? 0 : node == b ? perNode + 1 : 2 * perNode + 1; }
};

// Reads every handle through the manager and the nodes and compares with the expected list.
void ExpectHandlesAsListed(HandleGroupScene& scene, const std::string& where) {
    NZynObjectManager& manager = scene.manager;
    // The count is compared before the first read, while places may still be reserved. The reads
    // below make the handles of the nodes, so checks of what is still reserved have to come before
    // this call.
    ASSERT_EQ(manager.GetPropertyHandleCount(), int(scene.expected.size())) << where;
    for (int i = 0; i < int(scene.expected.size()); ++i) {
        NZynProperty* handle = manager.GetPropertyHandle(i);
        ASSERT_NE(handle, nullptr) << where << " " << i;
        const ExpectedHandle& expected = scene.expected[static_cast<std::size_t>(i)];
        if (expected.owner == nullptr) {
            EXPECT_EQ(handle, scene.loose) << where;
            continue;
        }
        EXPECT_EQ(handle->GetProperty(), expected.property) << where << " " << i;
        EXPECT_EQ(handle->GetOwner(), expected.owner) << where << " " << i;
    }
    EXPECT_EQ(manager.GetPropertyHandle(int(scene.expected.size())), nullptr);
}

// Each case acts on a fresh scene, then checks which nodes had their handles made by it. After
// that the whole list is read and must look the same whichever path came first.
TEST(NodeHandleGroupTest, EveryPathAnswersAsIfTheHandlesWereMadeWithTheNode) {
    struct Case {
        const char* name;
        // What the caller does to node B (or through the manager).
        std::function<void(HandleGroupScene&)> act;
        // Whether the handles of A and B are made afterwards.
        bool aMade;
        // Not checked when the case destroyed B.
        bool bMade;
    };
    const Case cases[] = {
        {"counts only",
         [](HandleGroupScene& s) {
             // Counting includes the reserved places without making any handle.
             EXPECT_EQ(s.b->GetPropertyHandleCount(), s.perNode);
             EXPECT_EQ(s.manager.GetPropertyHandleCount(), 3 * s.perNode + 1);
         },
         false, false},
        {"a channel handle by node index",
         [](HandleGroupScene& s) {
             // The last four places of a node are its channel handles: translation at perNode - 4,
             // then rotation, scaling and visibility. Reading one by index leaves the declared
             // handles in front of them reserved.
             NZynProperty* handle = s.b->GetPropertyHandle(s.perNode - 4);
             ASSERT_NE(handle, nullptr);
             EXPECT_STREQ(handle->GetName(), "Lcl Translation");
             // One past the end answers null and makes nothing either.
             EXPECT_EQ(s.b->GetPropertyHandle(s.perNode), nullptr);
         },
         false, false},
        {"a channel handle by manager index",
         [](HandleGroupScene& s) {
             EXPECT_STREQ(s.manager.GetPropertyHandle(s.StartOf(s.b) + s.perNode - 1)->GetName(),
                          "Visibility");
         },
         false, false},
        {"default transform and visibility",
         [](HandleGroupScene& s) {
             s.b->SetDefaultT(NZynVector4(1, 2, 3, 1));
             NZynVector4 value(0, 0, 0, 1);
             s.b->GetDefaultT(value);
             EXPECT_TRUE(value.IsExactlyEqual(NZynVector4(1, 2, 3, 1)));
             s.b->SetDefaultVisibility(0.5);
             EXPECT_EQ(s.b->GetDefaultVisibility(), 0.5);
         },
         false, false},
        {"a handle the caller attaches",
         [](HandleGroupScene& s) {
             // The attached handle comes after the node's own, at index perNode, although those in
             // front of it are not made yet.
             NZynProperty* gain = s.manager.CreatePropertyHandle("Trim", "Real", "Trim");
             s.b->AddPropertyHandle(gain);
             EXPECT_EQ(s.b->GetPropertyHandleCount(), s.perNode + 1);
             EXPECT_EQ(s.b->GetPropertyHandle(s.perNode), gain);
             s.b->RemovePropertyHandle(gain);
             // Destroyed again so that the manager's list matches the expected one, which has no
             // entry for it.
             EXPECT_TRUE(s.manager.DestroyPropertyHandle(gain));
         },
         false, false},
        {"a declared handle by node index",
         [](HandleGroupScene& s) {
             // Asking for a single declared handle ends the reservation for the whole node.
             EXPECT_STREQ(s.b->GetPropertyHandle(3)->GetName(), "RotationPivotUpdateOffset");
         },
         false, true},
        {"a declared handle by manager index",
         [](HandleGroupScene& s) {
             NZynProperty* handle = s.manager.GetPropertyHandle(s.StartOf(s.b) + 10);
             // Both paths have to lead to the same object, not to two handles of one property.
             EXPECT_EQ(handle, s.b->GetPropertyHandle(10));
             EXPECT_STREQ(handle->GetName(), "TranslationMinX");
         },
         false, true},
        {"a node's handle by name",
         [](HandleGroupScene& s) {
             // The search by name makes the node's handles, unlike a channel handle read by index.
             NZynProperty* handle = s.b->FindPropertyHandleByName("AxisLen");
             ASSERT_NE(handle, nullptr);
             EXPECT_EQ(handle->GetProperty(), s.b->GetNodeProperties()->FindProperty("AxisLen"));
         },
         false, true},
        {"a node's handle by property",
         [](HandleGroupScene& s) {
             NProperty* property = s.b->GetNodeProperties()->GetProperty(7);
             EXPECT_EQ(s.b->FindPropertyHandle(property), s.b->GetPropertyHandle(7));
         },
         false, true},
        {"handles counted by flag",
         [](HandleGroupScene& s) { EXPECT_EQ(s.b->CountPropertyHandlesWithFlag(HandleFlagAnimatable), 4); },
         false, true},
        {"the holder's missing handles",
         [](HandleGroupScene& s) {
             // Fills the reserved places and adds no second set, so the count stays.
             s.b->CreateHolderPropertyHandles(s.b->GetNodeProperties());
             EXPECT_EQ(s.b->GetPropertyHandleCount(), s.perNode);
         },
         false, true},
        {"the manager's handle by name walks the list from the front",
         [](HandleGroupScene& s) {
             // A's scaling handle is the first match, so the search ends before it reaches B and
             // only A's handles are made.
             NZynProperty* handle = s.manager.FindPropertyHandleByName("Lcl Scaling");
             EXPECT_EQ(handle, s.a->GetPropertyHandle(s.perNode - 2));
         },
         true, false},
        {"a declared property taken out of the holder's list",
         [](HandleGroupScene& s) {
             NZynNodeProperties* holder = s.b->GetNodeProperties();
             // The expected list still names this property at B's place 3, so its handle has to
             // stay and go on wrapping it.
             ASSERT_EQ(holder->RemovePropertyByPointer(holder->GetProperty(3)), 0);
             EXPECT_EQ(s.b->GetPropertyHandleCount(), s.perNode);
         },
         false, true},
        {"a channel handle destroyed",
         [](HandleGroupScene& s) {
             // The look-up by name has already made B's handles before the destroy, in contrast to
             // the next case.
             NZynProperty* rotation = s.b->FindPropertyHandleByName("Lcl Rotation");
             ASSERT_TRUE(s.manager.DestroyPropertyHandle(rotation));
             EXPECT_EQ(s.b->GetPropertyHandleCount(), s.perNode - 1);
             s.expected.erase(s.expected.begin() + s.StartOf(s.b) + s.perNode - 3);
         },
         false, true},
        {"a channel handle destroyed without a look first",
         [](HandleGroupScene& s) {
             // Reached by index, the channel handle can go while the declared ones stay reserved.
             ASSERT_TRUE(s.manager.DestroyPropertyHandle(s.b->GetPropertyHandle(s.perNode - 3)));
             EXPECT_EQ(s.b->GetPropertyHandleCount(), s.perNode - 1);
             s.expected.erase(s.expected.begin() + s.StartOf(s.b) + s.perNode - 3);
         },
         false, false},
        {"the node destroyed",
         [](HandleGroupScene& s) {
             // Read while B still exists, since the erase below needs the place after the node is
             // gone.
             const int start = s.StartOf(s.b);
             ASSERT_TRUE(s.manager.DestroyNode(s.b, false));
             s.expected.erase(s.expected.begin() + start, s.expected.begin() + start + s.perNode);
             // Null tells the checks after the case to skip this node.
             s.b = nullptr;
         },
         false, false},
    };
    for (const Case& testCase : cases) {
        // The pooled count is shared beyond one manager, so only differences from this value are
        // compared. The inner block ends the scene before the last comparison.
        const std::int64_t pooledBefore = NZynProperty::GetPooledCount();
        {
            HandleGroupScene scene;
            scene.Build();
            // Makes sure that the fixed indices used by the cases, such as 3, 7 and 10, lie in
            // front of the four channel handles.
            ASSERT_GT(scene.perNode, 50);
            // Reserved places are counted here as if their handles existed.
            EXPECT_EQ(NZynProperty::GetPooledCount() - pooledBefore, 3 * scene.perNode + 1) << testCase.name;
            EXPECT_TRUE(scene.a->HasReservedPropertyHandles());
            testCase.act(scene);
            // These checks come first because ExpectHandlesAsListed reads through all three nodes
            // and thereby ends their reservations.
            EXPECT_EQ(!scene.a->HasReservedPropertyHandles(), testCase.aMade) << testCase.name;
            if (scene.b != nullptr) {
                EXPECT_EQ(!scene.b->HasReservedPropertyHandles(), testCase.bMade) << testCase.name;
            }
            EXPECT_TRUE(scene.c->HasReservedPropertyHandles()) << testCase.name;
            ExpectHandlesAsListed(scene, testCase.name);
            // Each node's own list is its stretch of the manager's, in order (the loose handle after A's).
            int start = 0;
            for (NZynNode* node : {scene.a, scene.b, scene.c}) {
                if (node == nullptr) {
                    continue;
                }
                // By now the walk through the manager's list has made the handles.
                EXPECT_FALSE(node->HasReservedPropertyHandles());
                for (int i = 0; i < node->GetPropertyHandleCount(); ++i) {
                    ASSERT_EQ(node->GetPropertyHandle(i), scene.manager.GetPropertyHandle(start + i))
                        << testCase.name << " " << i;
                }
                // Uses the node's present count, so a destroyed handle shifts the nodes behind it
                // by one. The extra 1 after A steps over the loose handle.
                start += node->GetPropertyHandleCount() + (node == scene.a ? 1 : 0);
            }
        }
        EXPECT_EQ(NZynProperty::GetPooledCount(), pooledBefore) << testCase.name;
    }
}

// A node whose handles were never made goes with its manager or on its own without a trace; one deleted
// outside its manager leaves its handles listed, as made ones.
TEST(NodeHandleGroupTest, NodesGoWithTheirReservedHandles) {
    const std::int64_t pooledBefore = NZynProperty::GetPooledCount();
    {
        NZynObjectManager manager;
        for (int i = 0; i < 30; ++i) {
            ASSERT_NE(manager.CreateNode(("N" + std::to_string(i)).c_str()), nullptr);
        }
        NZynNode* first = manager.GetNode(0);
        // Copied before the loop below, which destroys this first node as well.
        const int perNode = first->GetPropertyHandleCount();
        // Every third node destroyed, one of them with its handles made.
        ASSERT_NE(manager.GetNode(3)->GetPropertyHandle(0), nullptr);
        // Goes from the back so that a removal does not shift the nodes still to be destroyed.
        // Indices 27, 24 and so on down to 0 are ten nodes, which leaves 20; node 3, whose handles
        // were made, is among them.
        for (int i = 27; i >= 0; i -= 3) {
            ASSERT_TRUE(manager.DestroyNode(manager.GetNode(i), false));
        }
        EXPECT_EQ(manager.GetPropertyHandleCount(), 20 * perNode);
        // The pooled count gives back the reserved places of a destroyed node too, not only the
        // handles made.
        EXPECT_EQ(NZynProperty::GetPooledCount() - pooledBefore, 20 * perNode);
        for (int n = 0; n < 20; ++n) {
            NZynNode* node = manager.GetNode(n);
            // The stretches of the remaining nodes have closed up, so node n starts at n *
            // perNode. The read through the manager makes the handle, and the node must then
            // answer the same one.
            ASSERT_EQ(manager.GetPropertyHandle(n * perNode + 5), node->GetPropertyHandle(5)) << n;
            ASSERT_EQ(node->GetPropertyHandle(5)->GetProperty(), node->GetNodeProperties()->GetProperty(5));
        }
    }
    // The manager went with some runs filled by the loop above, and nothing of them may stay
    // counted.
    EXPECT_EQ(NZynProperty::GetPooledCount(), pooledBefore);
}

} // namespace
