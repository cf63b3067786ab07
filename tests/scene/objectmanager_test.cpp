// Tests of the object manager: finds by name and occurrence, the name index through renames, node and
// attribute destruction (recursive or not, twice, with attached attributes), DestroyAll's order, handles
// given back, the SDK count, name policies, the io factory seam and the ordered lists.
#include "nodetesting.h"
#include "objectmodel/plugreference.h"
#include "objectmodel/propertyhandle.h"
#include "objectmodel/sdk.h"
#include "scene/iofactory.h"
#include "scene/nameindex.h"
#include "scene/nameuniquifier.h"
#include "scene/orderedlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// Whatever prefix the searched name carries, even Texture::, the search is made for Model:: and
// the part after it. Letter case counts.
TEST(ObjectManagerTest, FindNodeByNameBuildsTheModelName) {
    NZynObjectManager manager;
    NZynNode* hips = manager.CreateNode("Hips");
    for (const char* name : {"Hips", "Model::Hips", "Texture::Hips"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(manager.FindNodeByName(name), hips);
    }
    EXPECT_EQ(manager.FindNodeByName("hips"), nullptr);
    // A failed find leaves the ID 0 with a text, so the ID alone can't be read as success; the
    // text or the null result tells.
    EXPECT_EQ(manager.GetLastErrorID(), 0);
    EXPECT_STREQ(manager.GetLastErrorString(), "Object not found");
    // An empty name is "Name".
    NZynNode* unnamed = manager.CreateNode("");
    EXPECT_STREQ(unnamed->GetName(), "Model::Name");
    // Null is treated as the empty name, which becomes "Name" just as it does on creation, so the
    // unnamed node is found.
    EXPECT_EQ(manager.FindNodeByName(nullptr), unnamed);
}

// An occurrence number picks among nodes of equal name by creation order, not by when each got the
// name. The order of creation here is first, other, second, third.
TEST(ObjectManagerTest, OccurrencesFollowCreationOrderThroughRenamesAndDestroys) {
    NZynObjectManager manager;
    NZynNode* first = manager.CreateNode("A");
    NZynNode* other = manager.CreateNode("B");
    NZynNode* second = manager.CreateNode("Model::A");
    NZynNode* third = manager.CreateNode("A");
    EXPECT_EQ(manager.FindNodeByName("Model::A", 0), first);
    EXPECT_EQ(manager.FindNodeByName("Model::A", 1), second);
    EXPECT_EQ(manager.FindNodeByName("Model::A", 2), third);
    // Clearing sets the ID to something other than 0, so the 0 checked after the next find shows
    // that this find reported its own failure.
    manager.GetError().ClearError();
    EXPECT_EQ(manager.FindNodeByName("Model::A", 3), nullptr);
    EXPECT_EQ(manager.GetLastErrorID(), 0);
    EXPECT_EQ(manager.FindNodeByName("A", -1), nullptr);

    // A node renamed to A takes its creation place among the A's.
    other->SetName("A");
    // The A's are now first, other, second and third, so other takes occurrence 1 and moves the
    // two later ones up by one.
    EXPECT_EQ(manager.FindNodeByName("A", 1), other);
    EXPECT_EQ(manager.FindNodeByName("B"), nullptr);
    first->SetName("C");
    EXPECT_EQ(manager.FindNodeByName("A", 0), other);
    EXPECT_EQ(manager.FindNodeByName("C"), first);
    // Setting the initial name changes the current name as well, so the node has to be filed anew
    // under D. That leaves second and third as the A's.
    other->SetInitialName("Model::D");
    EXPECT_EQ(manager.FindNodeByName("D"), other);
    // Copying a name refiles the node like a rename: the C's are now first and second, in creation
    // order.
    second->CopyName(first);
    EXPECT_EQ(manager.FindNodeByName("C", 1), second);
    ASSERT_TRUE(manager.DestroyNode(first, false));
    EXPECT_EQ(manager.FindNodeByName("C", 0), second);
    // Second left the A's when it took the name C, and third is the last one there.
    EXPECT_EQ(manager.FindNodeByName("A", 0), third);
}

TEST(ObjectManagerTest, GetNodeFollowsCreationOrderAfterRemovals) {
    NZynObjectManager manager;
    std::vector<NZynNode*> nodes;
    for (int i = 0; i < 8; ++i) {
        nodes.push_back(manager.CreateNode(("N" + std::to_string(i)).c_str()));
    }
    // Takes out the front, a middle node, the back and another middle node, so that the indices
    // are put right after each kind of removal.
    for (int i : {0, 3, 7, 4}) {
        ASSERT_TRUE(manager.DestroyNode(nodes[i], false));
    }
    const std::vector<int> left = {1, 2, 5, 6};
    ASSERT_EQ(manager.GetNodeCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(manager.GetNode(i), nodes[left[i]]);
    }
    // An index just past the end or below 0 answers null.
    EXPECT_EQ(manager.GetNode(4), nullptr);
    EXPECT_EQ(manager.GetNode(-1), nullptr);
}

// The root has four children with one grandchild each. The grandchildren and the root carry
// attributes, so nine nodes and five attributes have to go while the unconnected bystander stays.
TEST(ObjectManagerTest, RecursiveDestroyTakesEverySubtreeAndTheAttributes) {
    TestManager manager;
    NZynNode* root = manager.CreateNode("Root");
    for (int i = 0; i < 4; ++i) {
        NZynNode* child = manager.CreateNode(("C" + std::to_string(i)).c_str());
        root->AddChild(child);
        NZynNode* grandchild = manager.CreateNode(("G" + std::to_string(i)).c_str());
        child->AddChild(grandchild);
        grandchild->SetNodeAttribute(manager.CreateAttribute(AttributeTypeMesh, "G" + std::to_string(i)));
    }
    root->SetNodeAttribute(manager.CreateAttribute(AttributeTypeNull, "Root"));
    NZynNode* bystander = manager.CreateNode("Bystander");
    ASSERT_TRUE(manager.DestroyNode(root, true));
    EXPECT_EQ(manager.GetNodeCount(), 1);
    EXPECT_EQ(manager.GetNode(0), bystander);
    EXPECT_EQ(manager.GetNodeAttributeCount(), 0);
    // Children before the node, each subtree finished before the next; attributes detached before they go,
    // right before their node.
    EXPECT_EQ(manager.log,
              (std::vector<std::string>{"attribute G0 detached", "node Model::G0", "node Model::C0",
                                        "attribute G1 detached", "node Model::G1", "node Model::C1",
                                        "attribute G2 detached", "node Model::G2", "node Model::C2",
                                        "attribute G3 detached", "node Model::G3", "node Model::C3",
                                        "attribute Root detached", "node Model::Root"}));
    // These are the handles of one node, the bystander: the 54 of each destroyed node have left
    // the manager's list too.
    EXPECT_EQ(manager.GetPropertyHandleCount(), 54);
}

// Without the recursive flag the node alone goes. Its children and its attribute stay listed, and
// each must lose its pointer to the node, which would otherwise point at freed memory.
TEST(ObjectManagerTest, PlainDestroyLeavesChildrenAndDetachesTheAttribute) {
    TestManager manager;
    NZynNode* root = manager.CreateNode("Root");
    std::vector<NZynNode*> children;
    for (int i = 0; i < 4; ++i) {
        children.push_back(manager.CreateNode(("C" + std::to_string(i)).c_str()));
        root->AddChild(children.back());
    }
    TypedAttribute* attribute = manager.CreateAttribute(AttributeTypeCamera, "Cam");
    root->SetNodeAttribute(attribute);
    ASSERT_TRUE(manager.DestroyNode(root, false));
    EXPECT_EQ(manager.GetNodeCount(), 4);
    for (NZynNode* child : children) {
        EXPECT_EQ(child->GetParent(), nullptr);
    }
    EXPECT_EQ(attribute->GetNode(), nullptr);
    // The attribute outlives its node here, whereas a recursive destroy takes the attributes
    // along.
    EXPECT_EQ(manager.GetNodeAttributeCount(), 1);
    // The second destroy finds nothing.
    EXPECT_FALSE(manager.DestroyNode(root, false));
    // The node is already freed, so the second call may do no more with the pointer than look it
    // up. It fails like a find, with the ID 0 and the text set.
    EXPECT_EQ(manager.GetLastErrorID(), 0);
    EXPECT_STREQ(manager.GetLastErrorString(), "Object not found");
    EXPECT_FALSE(manager.DestroyNode(nullptr, true));
}

// The opposite direction: the attribute goes and the node stays. The log line "detached" shows
// that the link was cut before the attribute was deleted, and the node must not keep a pointer to
// it.
TEST(ObjectManagerTest, DestroyingAnAttachedAttributeDetachesItFirst) {
    TestManager manager;
    NZynNode* node = manager.CreateNode("Lamp");
    TypedAttribute* attribute = manager.CreateAttribute(AttributeTypeLight, "Lamp");
    node->SetNodeAttribute(attribute);
    ASSERT_TRUE(manager.DestroyNodeAttribute(attribute));
    EXPECT_EQ(node->GetNodeAttribute(), nullptr);
    EXPECT_EQ(node->GetMultiTake(), 1);
    EXPECT_EQ(manager.log, std::vector<std::string>{"attribute Lamp detached"});
    EXPECT_FALSE(manager.DestroyNodeAttribute(attribute));
    EXPECT_EQ(manager.GetLastErrorID(), 0);
}

TEST(ObjectManagerTest, DestroyAllGoesAttributesFirstThenNodes) {
    TestManager* manager = new TestManager;
    NZynNode* a = manager->CreateNode("A");
    NZynNode* b = manager->CreateNode("B");
    manager->CreateNode("C");
    a->AddChild(b);
    b->SetNodeAttribute(manager->CreateAttribute(AttributeTypeMesh, "Mesh"));
    manager->CreateAttribute(AttributeTypeNull, "Loose");
    std::vector<std::string> log;
    // Swapping with an empty vector drops whatever creation and connecting logged, so the
    // comparison below covers DestroyAll alone.
    manager->log.swap(log);
    manager->DestroyAll();
    // Both groups go in creation order. A goes before its child B, unlike in a recursive destroy,
    // where children come first. Mesh is detached although its node B still exists at that point.
    EXPECT_EQ(manager->log, (std::vector<std::string>{"attribute Mesh detached", "attribute Loose detached",
                                                      "node Model::A", "node Model::B", "node Model::C"}));
    EXPECT_EQ(manager->GetNodeCount(), 0);
    EXPECT_EQ(manager->GetPropertyHandleCount(), 0);
    // DestroyAll has emptied the manager but left it usable, so its destructor has to cope with
    // empty lists.
    delete manager;
}

TEST(ObjectManagerTest, DestroyAllToleratesObjectsGivenBackDuringItsPass) {
    TestManager manager;
    auto* first = static_cast<LoggingNode*>(manager.CreateNode("First"));
    NZynNode* second = manager.CreateNode("Second");
    auto* third = static_cast<LoggingNode*>(manager.CreateNode("Third"));
    // A node destroys its partner while it is itself being destroyed. First therefore takes out
    // the entry right behind its own, and Third tries to take out one that has already gone.
    first->partner = second;
    third->partner = first;
    manager.log.clear();
    manager.DestroyAll();
    // The first node's destruction gives the second back while it is still listed; the third's partner is
    // gone by then and is not found.
    EXPECT_EQ(manager.log,
              (std::vector<std::string>{"node Model::Second", "partner given back: yes", "node Model::First",
                                        "partner given back: no", "node Model::Third"}));
    // Each of the three nodes is logged once, so none was destroyed twice although the list shrank
    // during the pass.
    EXPECT_EQ(manager.GetNodeCount(), 0);
}

TEST(ObjectManagerTest, DeletingTheManagerGivesEveryHandleSlotBack) {
    const int managersBefore = NZynObjectManager::GetManagerCount();
    // The first manager of the process starts the SDK state; measure after it.
    delete new NZynObjectManager;
    // Taken with the SDK state up and no manager of this test alive, so the slots that state holds
    // for good are in the baseline and don't look like a leak.
    const int slotsBefore = GetPlugHandlePoolInfo().usedSlots;
    auto* manager = new NZynObjectManager;
    // The SDK state adds one to the count for itself when the first manager starts it. From 0 the
    // count goes to 2, one for that state and one for this manager; if the state was already up,
    // it goes up by 1.
    EXPECT_EQ(NZynObjectManager::GetManagerCount(), managersBefore + (managersBefore == 0 ? 2 : 1));
    NZynNode* root = manager->CreateNode("Root");
    // Parent and target links are made as well as nodes, so that the slots taken by connections
    // have to come back too, not just those of the nodes' own handles.
    for (int i = 0; i < 20; ++i) {
        NZynNode* node = manager->CreateNode("N");
        root->AddChild(node);
        node->SetTarget(root);
    }
    // This handle belongs to no node, so it goes back only if the manager itself gives it up.
    manager->CreatePropertyHandle("Loose", "Real", "Loose");
    EXPECT_GT(GetPlugHandlePoolInfo().usedSlots, slotsBefore);
    delete manager;
    EXPECT_EQ(GetPlugHandlePoolInfo().usedSlots, slotsBefore);
    // The module's own count keeps the SDK state up after the last manager.
    EXPECT_GE(NZynObjectManager::GetManagerCount(), 1);
    EXPECT_GE(GetSdkInitCount(), 1);
}

TEST(ObjectManagerTest, PropertyHandlesAreListedAndFoundByName) {
    NZynObjectManager manager;
    // A missing property, a missing name and a missing label each give null, and the count of 1
    // further down shows that none of them was listed.
    EXPECT_EQ(manager.CreatePropertyHandle(nullptr), nullptr);
    EXPECT_EQ(manager.CreatePropertyHandle(nullptr, "Real", "x"), nullptr);
    EXPECT_EQ(manager.CreatePropertyHandle("Gain", "Real", nullptr), nullptr);
    NZynProperty* gain = manager.CreatePropertyHandle("Gain", "Real", "Gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(manager.GetPropertyHandleCount(), 1);
    EXPECT_EQ(manager.FindPropertyHandleByName("Gain"), gain);
    // The ID stays at the cleared value of -1: a failed find of a handle reports no error, unlike
    // FindNodeByName, which leaves 0.
    manager.GetError().ClearError();
    EXPECT_EQ(manager.FindPropertyHandleByName("Loss"), nullptr);
    EXPECT_EQ(manager.GetLastErrorID(), -1);
    // A node's handles go with the node: the finds never reach a freed name.
    NZynNode* node = manager.CreateNode("Box");
    // Creating a node lists its handles in the manager as well, so they can be found here without
    // going through the node.
    EXPECT_NE(manager.FindPropertyHandleByName("Lcl Scaling"), nullptr);
    ASSERT_TRUE(manager.DestroyNode(node, false));
    EXPECT_EQ(manager.FindPropertyHandleByName("Lcl Scaling"), nullptr);
    // Just the Gain handle is left; destroying the node took all of its own handles out.
    EXPECT_EQ(manager.GetPropertyHandleCount(), 1);
    EXPECT_TRUE(manager.DestroyPropertyHandle(gain));
    EXPECT_FALSE(manager.DestroyPropertyHandle(gain));
}

// Node and manager both list the handle, so a destroy through the manager must also remove it from
// the node, or the node would later use and free it again.
TEST(ObjectManagerTest, DestroyingANodeHandleTakesItOffTheNode) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("Box");
    NZynProperty* translation = node->FindPropertyHandleByName("Lcl Translation");
    ASSERT_NE(translation, nullptr);
    ASSERT_TRUE(manager.DestroyPropertyHandle(translation));
    EXPECT_EQ(node->FindPropertyHandleByName("Lcl Translation"), nullptr);
    // One fewer than the 54 a node starts with.
    EXPECT_EQ(node->GetPropertyHandleCount(), 53);
    // The default accessors find no handle now and leave the value alone; the property itself stays.
    NZynVector4 value(7, 8, 9, 1);
    // With the handle gone the setter does nothing and the getter leaves its argument untouched.
    // That is why value starts at (7, 8, 9, 1), which differs from the (1, 2, 3, 1) being set.
    node->SetDefaultT(NZynVector4(1, 2, 3, 1));
    node->GetDefaultT(value);
    EXPECT_TRUE(value.IsExactlyEqual(NZynVector4(7, 8, 9, 1)));
    EXPECT_NE(node->GetNodeProperties()->FindProperty("Lcl Translation"), nullptr);
    EXPECT_TRUE(manager.DestroyNode(node, false));
    // The node gives back its remaining 53 handles, and the one destroyed earlier is not given
    // back a second time.
    EXPECT_EQ(manager.GetPropertyHandleCount(), 0);
}

// Appends a count to every name seen before.
class CountingPolicy : public NNameUniquifier {
public:
    // The number of calls is kept apart from the names, so a test can tell a Clear from a history
    // that was empty anyway.
    void Clear() override {
        seen.clear();
        ++clears;
    }
    // Answers whether the name was changed. The first Model::Bone is kept and gives false; the
    // second finds one earlier entry, becomes Model::Bone1 and gives true; a third would become
    // Model::Bone2.
    bool MakeUnique(NZynObjectName& name) override {
        std::string text = name.GetName();
        // Counted before the name is added, otherwise the first use would already count itself.
        // The name recorded is the one asked for, not the one made from it.
        int count = static_cast<int>(std::count(seen.begin(), seen.end(), text));
        seen.push_back(text);
        if (count == 0) {
            return false;
        }
        name.SetName((text + std::to_string(count)).c_str());
        return true;
    }
    // The copy starts with no history of its own.
    NNameUniquifier* Clone() const override { return new CountingPolicy; }

    std::vector<std::string> seen;
    int clears = 0;
};

TEST(ObjectManagerTest, NodePolicyRenamesBeforeListing) {
    TestManager manager;
    // The test keeps this pointer just to read the counters and doesn't delete it. Those counters
    // change with the manager's calls, so the manager works with this very object and not with a
    // clone.
    auto* policy = new CountingPolicy;
    manager.SetNamePolicy(NZynObjectManager::NamePolicyNode, policy);
    NZynNode* first = manager.CreateNode("Bone");
    NZynNode* second = manager.CreateNode("Bone");
    EXPECT_STREQ(second->GetName(), "Model::Bone1");
    // The policy changes the current name alone; the initial name still shows what was asked for.
    EXPECT_STREQ(second->GetInitialName(), "Model::Bone");
    // The second node was filed under its new name, so Bone has a single occurrence and asking for
    // number 1 finds nothing.
    EXPECT_EQ(manager.FindNodeByName("Bone"), first);
    EXPECT_EQ(manager.FindNodeByName("Bone1"), second);
    EXPECT_EQ(manager.FindNodeByName("Bone", 1), nullptr);
    manager.DestroyAll();
    // DestroyAll resets the policy once, so names used before it are free again for new nodes.
    EXPECT_EQ(policy->clears, 1);
    EXPECT_TRUE(policy->seen.empty());
}

// One small struct serves for all three io types, told apart by id: 1 exporter, 2 importer, 3
// media handler. The manager sees it as an opaque pointer, so nothing may use it as a real io
// object.
struct FakeExporter {
    int id;
};

// Global because the factory holds plain function pointers, which can't carry a log along. A test
// has to empty it before it counts on the content.
std::vector<std::string> ioLog;

NZynExporter* CreateFakeExporter(NZynObjectManager*) {
    ioLog.push_back("create exporter");
    return reinterpret_cast<NZynExporter*>(new FakeExporter{1});
}
// The pointer is cast back to the type it was allocated as before the delete, since deleting it as
// an exporter would be undefined.
void DeleteFakeExporter(NZynExporter* exporter) {
    ioLog.push_back("delete exporter");
    delete reinterpret_cast<FakeExporter*>(exporter);
}
NZynImporter* CreateFakeImporter(NZynObjectManager*) {
    ioLog.push_back("create importer");
    return reinterpret_cast<NZynImporter*>(new FakeExporter{2});
}
void DeleteFakeImporter(NZynImporter* importer) {
    ioLog.push_back("delete importer");
    delete reinterpret_cast<FakeExporter*>(importer);
}
NZynMediaHandler* CreateFakeMedia(NZynObjectManager*) {
    ioLog.push_back("create media");
    return reinterpret_cast<NZynMediaHandler*>(new FakeExporter{3});
}
void DeleteFakeMedia(NZynMediaHandler* handler) {
    ioLog.push_back("delete media");
    delete reinterpret_cast<FakeExporter*>(handler);
}

// Runs through three states: no factory, a refused one and a complete one that is unregistered
// while objects made by it still exist.
TEST(ObjectManagerTest, IoObjectsComeFromTheRegisteredFactoryOnly) {
    // Registering null is accepted and removes any factory, which makes the test independent of
    // what ran before it.
    ASSERT_TRUE(RegisterZynIoFactory(nullptr));
    {
        NZynObjectManager manager;
        // Without a factory each create answers null, and nothing is listed for it.
        EXPECT_EQ(manager.CreateExporter(), nullptr);
        EXPECT_EQ(manager.CreateImporter(), nullptr);
        EXPECT_EQ(manager.CreateMediaHandler(), nullptr);
        EXPECT_EQ(manager.GetExporterCount() + manager.GetImporterCount() + manager.GetMediaHandlerCount(),
                  0);
    }
    // The function that deletes exporters is missing. One gap is enough to have the whole table
    // refused, and none is registered afterwards.
    NZynIoFactory incomplete{&CreateFakeExporter, nullptr,          &CreateFakeImporter,
                             &DeleteFakeImporter, &CreateFakeMedia, &DeleteFakeMedia};
    EXPECT_FALSE(RegisterZynIoFactory(&incomplete));
    EXPECT_EQ(GetZynIoFactory(), nullptr);
    // Declared outside the block below, so the table outlives the manager whose objects are
    // deleted through it.
    NZynIoFactory factory{&CreateFakeExporter, &DeleteFakeExporter, &CreateFakeImporter,
                          &DeleteFakeImporter, &CreateFakeMedia,    &DeleteFakeMedia};
    ASSERT_TRUE(RegisterZynIoFactory(&factory));
    // The log is global, so it is emptied right before the part that is compared.
    ioLog.clear();
    {
        NZynObjectManager manager;
        NZynExporter* exporter = manager.CreateExporter();
        ASSERT_NE(exporter, nullptr);
        EXPECT_NE(manager.CreateImporter(), nullptr);
        EXPECT_NE(manager.CreateMediaHandler(), nullptr);
        EXPECT_EQ(manager.GetExporterCount(), 1);
        EXPECT_TRUE(manager.DestroyExporter(exporter));
        // The exporter left the list with the first call, so the second finds nothing and must not
        // reach the delete function again; the log holds one "delete exporter".
        EXPECT_FALSE(manager.DestroyExporter(exporter));
        // Unregistered meanwhile: what is listed still goes through the table it was made with.
        RegisterZynIoFactory(nullptr);
        EXPECT_EQ(manager.CreateExporter(), nullptr);
    }
    // The exporter went by the explicit call. The other two were deleted when the manager left the
    // block, media handler before importer, although no factory was registered by then.
    EXPECT_EQ(ioLog, (std::vector<std::string>{"create exporter", "create importer", "create media",
                                               "delete exporter", "delete media", "delete importer"}));
}

TEST(OrderedListTest, KeepsCreationOrderThroughRemovalsAnywhere) {
    NZynOrderedList<int> list;
    // Sized up front, because the list holds addresses and a growing vector would move the values.
    std::vector<int> values(100);
    for (int i = 0; i < 100; ++i) {
        values[i] = i;
        ASSERT_TRUE(list.Add(&values[i]));
    }
    // The same address can't be listed twice, and null is refused.
    EXPECT_FALSE(list.Add(&values[5]));
    EXPECT_FALSE(list.Add(nullptr));
    std::vector<int> expected;
    for (int i = 0; i < 100; ++i) {
        // Front, back and middle removals, with index reads in between.
        if (i % 3 == 0 || i > 90 || i < 4) {
            // Removed are 0 to 3, the multiples of 3 and everything above 90. That leaves 58
            // values, from 4 to 89.
            ASSERT_TRUE(list.Remove(&values[i]));
            EXPECT_FALSE(list.Remove(&values[i]));
            // A read between the removals makes the list answer by index in its half-changed
            // state, not just at the end.
            ASSERT_NE(list.Get(0), nullptr);
        } else {
            expected.push_back(i);
        }
    }
    ASSERT_EQ(list.GetCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < list.GetCount(); ++i) {
        EXPECT_EQ(*list.Get(i), expected[i]);
    }
    EXPECT_TRUE(list.Contains(&values[4]));
    EXPECT_FALSE(list.Contains(&values[3]));
    // The order number isn't an index; it has to rise with creation order and hold after other
    // elements were removed.
    EXPECT_LT(list.GetOrder(&values[4]), list.GetOrder(&values[5]));
    int taken = 0;
    // Null marks the end. The loop tests the pointer, so a listed value of 0 wouldn't stop it.
    while (int* value = list.TakeFirst()) {
        EXPECT_EQ(*value, expected[taken++]);
    }
    EXPECT_EQ(taken, static_cast<int>(expected.size()));
    EXPECT_TRUE(list.IsEmpty());
    // An address that was taken out may be added again, and the emptied list counts from index 0
    // once more.
    ASSERT_TRUE(list.Add(&values[0]));
    EXPECT_EQ(list.Get(0), &values[0]);
}

TEST(OrderedListTest, AgreesWithAPlainVectorUnderRandomAddsRemovesAndReads) {
    // A fixed seed gives the same steps on each run, so a step number in a failure can be
    // reproduced.
    std::mt19937 random(7);
    std::vector<int> storage(4000);
    NZynOrderedList<int> list;
    std::vector<int*> model;
    int next = 0;
    for (int step = 0; step < 20000; ++step) {
        // Actions 0 to 2 add, 3 removes the front, 4 to 6 remove anywhere and 7 to 9 read. An
        // empty list gets an add whatever the action, as long as storage lasts. Once all 4000
        // values are used, 0 to 2 fall through to a removal.
        const int action = std::uniform_int_distribution<int>(0, 9)(random);
        if ((action < 3 || model.empty()) && next < static_cast<int>(storage.size())) {
            storage[next] = next;
            ASSERT_TRUE(list.Add(&storage[next]));
            model.push_back(&storage[next++]);
        } else if (action < 7 && !model.empty()) {
            // Remove near the last read, at the front or anywhere.
            const int at =
                action == 3 ? 0 : std::uniform_int_distribution<int>(0, int(model.size()) - 1)(random);
            ASSERT_TRUE(list.Remove(model[at]));
            model.erase(model.begin() + at);
        } else if (!model.empty()) {
            const int at = std::uniform_int_distribution<int>(0, int(model.size()) - 1)(random);
            ASSERT_EQ(list.Get(at), model[at]) << "step " << step;
            // Reads the neighbour right after, so that going on from the last position read is
            // compared with the model as well as a jump to a random one.
            if (at + 1 < int(model.size())) {
                ASSERT_EQ(list.Get(at + 1), model[at + 1]) << "step " << step;
            }
        }
        ASSERT_EQ(list.GetCount(), int(model.size()));
    }
    for (int i = 0; i < int(model.size()); ++i) {
        ASSERT_EQ(list.Get(i), model[i]);
    }
}

// One value goes in per round and, above 8, the oldest comes out. A slot comes round again after
// 64 rounds, long after it was taken, so Add meets no duplicate.
TEST(OrderedListTest, ReadsStayRightUnderQueueUse) {
    std::vector<int> storage(64);
    NZynOrderedList<int> list;
    for (int round = 0; round < 10000; ++round) {
        int* value = &storage[round % 64];
        ASSERT_TRUE(list.Add(value));
        if (list.GetCount() > 8) {
            ASSERT_NE(list.TakeFirst(), nullptr);
        }
    }
    EXPECT_EQ(list.GetCount(), 8);
    // The list ends with the values of rounds 9992 to 9999. Index 7 is the newest, and 9999 % 64
    // is 15, so it is the address of storage[15].
    EXPECT_EQ(list.Get(7), &storage[9999 % 64]);
}

TEST(NameIndexTest, AgreesWithAMapOfNamesThroughFilingAndRemovals) {
    // Objects stand in by address only; their creation order is their index in the storage.
    std::vector<char> storage(3000);
    // Each byte of the storage lends its address to one object, which must not be dereferenced.
    // The index can do no more than compare these pointers and pass them to the order function.
    auto objectAt = [&](int i) { return reinterpret_cast<NZynNamedObject*>(&storage[i]); };
    // The order is the distance from the start of the storage, so object 17 gets 17 however late
    // it is filed.
    NZynNameIndex index([&](const NZynNamedObject* object) {
        return static_cast<std::int64_t>(reinterpret_cast<const char*>(object) - storage.data());
    });
    // The model keeps, for each name, the object numbers in rising order; filed remembers the name
    // of each object now in the index and so decides whether a step inserts or removes.
    std::map<std::string, std::vector<int>> model;
    std::map<int, std::string> filed;
    std::mt19937 random(11);
    for (int step = 0; step < 20000; ++step) {
        const int object = std::uniform_int_distribution<int>(0, 2999)(random);
        auto it = filed.find(object);
        if (it == filed.end()) {
            // Few distinct names, so that names are shared; the empty name too.
            const int name = std::uniform_int_distribution<int>(0, 400)(random);
            std::string text = name == 0 ? std::string() : "Model::Name" + std::to_string(name);
            ASSERT_TRUE(index.Insert(objectAt(object), text));
            std::vector<int>& objects = model[text];
            // Objects are filed in random order, so the model inserts at the sorted place. The
            // index has to arrive at the same creation order.
            objects.insert(std::upper_bound(objects.begin(), objects.end(), object), object);
            filed[object] = text;
        } else {
            // No object is filed under this name. The removal has to fail and leave the entry
            // alone, which the removal under the right name then confirms.
            ASSERT_FALSE(index.Remove(objectAt(object), "Model::Other"));
            ASSERT_TRUE(index.Remove(objectAt(object), it->second));
            std::vector<int>& objects = model[it->second];
            objects.erase(std::find(objects.begin(), objects.end(), object));
            filed.erase(it);
        }
        // Comparing everything on each step would be slow, so it is done every 500 steps and on
        // each of the last 99.
        if (step % 500 == 0 || step > 19900) {
            for (const auto& [text, objects] : model) {
                // Goes one past the last object, where null is expected. A name whose objects are
                // all gone stays in the model with an empty list, so it is checked to find nothing
                // at occurrence 0.
                for (int k = 0; k <= static_cast<int>(objects.size()); ++k) {
                    NZynNamedObject* expected =
                        k < static_cast<int>(objects.size()) ? objectAt(objects[k]) : nullptr;
                    ASSERT_EQ(index.Find(text, k), expected) << text << " " << k << " step " << step;
                }
            }
        }
    }
    // A name that was at no time filed, as opposed to one that was filed and emptied again.
    EXPECT_EQ(index.Find("Model::Missing", 0), nullptr);
}

} // namespace
