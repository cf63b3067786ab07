// Tests of the scene registry: the root, the node list and its order, the counted lists with their codes,
// the nodes by attribute type, Clear, and the name test by kind.
#include "attributes/genericnode.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "nodetesting.h"
#include "scene/namedobject.h"
#include "scene/sceneregistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// A named object of a chosen kind, standing for a material, texture, gobo, video or generic node.
class TestObject : public NZynNamedObject {
public:
    // The kind is known only once constructed: the name is set again to take its prefix.
    TestObject(int kind, const char* name) : NZynNamedObject(nullptr, name), kind(kind) { SetName(name); }
    // The base constructor runs before this override can be reached and before kind is set, so a
    // name given there cannot take the chosen kind into account. SetName in the constructor body
    // is the first call that sees it.
    int GetObjectKind() const override { return kind; }
    int kind;
};

// Constructing a registry already makes a root node, lists it at index 0 and links it back. The
// other tests rely on this: their node counts start at one, not zero.
TEST(SceneRegistryTest, NewRegistryListsOnlyItsRoot) {
    NZynObjectManager manager;
    NZynSceneRegistry registry(&manager);
    // An ASSERT, because the following checks call through the root pointer.
    ASSERT_NE(registry.GetRootNode(), nullptr);
    EXPECT_STREQ(registry.GetRootNode()->GetName(), "Model::RootNode");
    EXPECT_EQ(registry.GetNodeCount(), 1);
    EXPECT_EQ(registry.GetNode(0), registry.GetRootNode());
    EXPECT_EQ(registry.GetRootNode()->GetSceneRegistry(), &registry);
}

// The error ID and text belong to the last failed call, so each pair of checks has to follow its
// failing call directly. ID 0 goes with a real error here, the null node, and does not mean
// success.
TEST(SceneRegistryTest, NodeCodesAndRootRemoval) {
    NZynObjectManager manager;
    NZynSceneRegistry registry(&manager);
    EXPECT_FALSE(registry.AddNode(nullptr));
    EXPECT_EQ(registry.GetLastErrorID(), 0);
    EXPECT_STREQ(registry.GetLastErrorString(), "Node is null.");
    NZynNode* root = registry.GetRootNode();
    // The root has been listed since construction, so adding it again is a duplicate. A duplicate
    // node is refused, while a duplicate object in the counted lists raises a count.
    EXPECT_FALSE(registry.AddNode(root));
    EXPECT_STREQ(registry.GetLastErrorString(), "Node is already owned by the entity.");
    EXPECT_TRUE(registry.RemoveNode(root));
    EXPECT_EQ(registry.GetRootNode(), nullptr);
    // Removal only takes the node off the list and does not delete it, so the same pointer can be
    // passed again. This time the registry no longer lists it and the call fails.
    EXPECT_FALSE(registry.RemoveNode(root));
    EXPECT_EQ(registry.GetLastErrorID(), 2);
    EXPECT_STREQ(registry.GetLastErrorString(), "Node does not belong to the entity.");
    // With the root gone the list is empty, so even index 0 is out of range: the result is null
    // and an error is set.
    EXPECT_EQ(registry.GetNode(0), nullptr);
    EXPECT_STREQ(registry.GetLastErrorString(), "Parameter is out of range.");
}

// A node taken out of a registry's list no longer links to it, so a registry destroyed before its manager
// leaves no node pointing at it when the manager destroys its nodes.
TEST(SceneRegistryTest, ARemovedNodeForgetsTheRegistryThatIsGoneFirst) {
    NZynObjectManager manager;
    // Held by pointer so that the test can end the registry at a chosen moment and still have a
    // live manager to call afterwards.
    auto registry = std::make_unique<NZynSceneRegistry>(&manager);
    NZynNode* root = registry->GetRootNode();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(registry->RemoveNode(root));
    // The link must be cleared by the removal itself. Once the node is off the list, the registry
    // has no entry left through which its own destruction could reach the node.
    EXPECT_EQ(root->GetSceneRegistry(), nullptr);
    registry.reset();
    // Deleting the node reads its registry link: a stale one would be a use after free.
    manager.DestroyAll();
}

// Runs the same removals and additions on the registry and on a plain vector, then compares the
// two. A removal that filled the gap with the last node, or an addition that reused a gap, would
// break the order the vector keeps.
TEST(SceneRegistryTest, NodeOrderSurvivesMixedRemovals) {
    NZynObjectManager manager;
    NZynSceneRegistry registry(&manager);
    // The mirror begins with the root, as the registry does. The root gets no special treatment
    // after that and may be picked for removal like any other node.
    std::vector<NZynNode*> expected{registry.GetRootNode()};
    for (int i = 0; i < 200; ++i) {
        NZynNode* node = manager.CreateNode(("N" + std::to_string(i)).c_str());
        ASSERT_TRUE(registry.AddNode(node));
        expected.push_back(node);
    }
    // The fixed seed repeats the same sequence on every run, so a failure can be reproduced from
    // the round and index it prints.
    std::mt19937 random(7);
    for (int round = 0; round < 150; ++round) {
        // The range is rebuilt each round because the list changes length. It never runs empty:
        // 201 nodes at the start, 150 removed and 50 added leave 101, so size() - 1 cannot wrap
        // around.
        std::uniform_int_distribution<size_t> pick(0, expected.size() - 1);
        const size_t at = pick(random);
        ASSERT_TRUE(registry.RemoveNode(expected[at]));
        expected.erase(expected.begin() + static_cast<long>(at));
        // Rounds 0, 3, 6 up to 147 add a node, 50 in all. Mixing additions with removals checks
        // that a new node goes to the end even when earlier places have just become free.
        if (round % 3 == 0) {
            NZynNode* node = manager.CreateNode(("M" + std::to_string(round)).c_str());
            ASSERT_TRUE(registry.AddNode(node));
            expected.push_back(node);
        }
        // The whole order is compared in rounds 0, 10 and so on up to 140. The count is checked
        // first, so a list of the wrong length stops the test before the walk by index.
        if (round % 10 == 0) {
            ASSERT_EQ(registry.GetNodeCount(), static_cast<int>(expected.size()));
            for (size_t i = 0; i < expected.size(); ++i) {
                ASSERT_EQ(registry.GetNode(static_cast<int>(i)), expected[i]) << round << " " << i;
            }
        }
    }
}

// Adding an object again does not list it twice but raises its reference count. A release lowers
// the count and returns true only when it takes the last reference, which also removes the entry.
TEST(SceneRegistryTest, CountedListsCountAndReport) {
    struct Case {
        // The list the registry is asked to use. It is independent of kind, which only sets what
        // the object reports: the deformer row uses an object of the generic node kind.
        NZynRegistryList list;
        int kind;
        // Error ID expected when a release leaves other references behind.
        int inUse;
        // Error ID expected when the object released is not in the list.
        int notFound;
        const char* inUseText;
        const char* notFoundText;
    };
    const Case cases[] = {
        {RegistryListMaterial, ObjectKindMaterial, 4, 5, "Material still in use.", "Material not found."},
        {RegistryListTexture, ObjectKindTexture, 6, 7, "Texture still in use.", "Texture not found."},
        {RegistryListGobo, ObjectKindGobo, 8, 9, "Gobo still in use.", "Gobo not found."},
        {RegistryListVideo, ObjectKindVideo, 11, 12, "Video still in use.", "Video not found."},
        {RegistryListGenericNode, ObjectKindGenericNode, 14, 15, "", ""},
        {RegistryListDeformer, ObjectKindGenericNode, 17, 18, "", ""},
    };
    // Each row gets its own manager and registry, so neither counts nor the last error carry over
    // from one list to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        NZynObjectManager manager;
        NZynSceneRegistry registry(&manager);
        // The object lives on the stack and not in the manager. The third release below has taken
        // it off the list by the time it is destroyed at the end of the row.
        TestObject object(c.kind, "Thing");
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(registry.AddObject(c.list, &object));
        }
        EXPECT_EQ(registry.GetObjectCount(c.list), 1);
        EXPECT_EQ(registry.GetReferenceCount(c.list, &object), 3);
        // Three references were added, so these two releases bring the count to 2 and then to 1.
        // Both return false although they did lower the count: false here means still in use, not
        // that nothing happened.
        for (int i = 0; i < 2; ++i) {
            EXPECT_FALSE(registry.ReleaseObject(c.list, &object));
            EXPECT_EQ(registry.GetLastErrorID(), c.inUse);
            EXPECT_STREQ(registry.GetLastErrorString(), c.inUseText);
        }
        EXPECT_TRUE(registry.ReleaseObject(c.list, &object));
        EXPECT_EQ(registry.GetObjectCount(c.list), 0);
        // A fourth release for three additions: the entry is gone, so the code changes from in use
        // to not found.
        EXPECT_FALSE(registry.ReleaseObject(c.list, &object));
        EXPECT_EQ(registry.GetLastErrorID(), c.notFound);
        EXPECT_STREQ(registry.GetLastErrorString(), c.notFoundText);
        // A bad index reports ID 3 whichever list is asked, unlike the in-use and not-found codes,
        // which differ from list to list.
        EXPECT_EQ(registry.GetObject(c.list, -1), nullptr);
        EXPECT_EQ(registry.GetLastErrorID(), 3);
    }
}

// These two lists hold at most one object of a given name. The clash is between different objects:
// the same object may be added again and is then counted.
TEST(SceneRegistryTest, GobosAndVideosRefuseAnotherObjectOfTheSameName) {
    for (NZynRegistryList list : {RegistryListGobo, RegistryListVideo}) {
        NZynObjectManager manager;
        NZynSceneRegistry registry(&manager);
        // Both objects have the same kind, so their full names match, prefix included. The error
        // code follows the list passed to AddObject, as the gobo list also takes objects of the
        // video kind.
        TestObject first(ObjectKindVideo, "Clip");
        TestObject second(ObjectKindVideo, "Clip");
        ASSERT_TRUE(registry.AddObject(list, &first));
        EXPECT_FALSE(registry.AddObject(list, &second));
        EXPECT_EQ(registry.GetLastErrorID(), list == RegistryListGobo ? 10 : 13);
        EXPECT_STREQ(registry.GetLastErrorString(),
                     list == RegistryListGobo ? "Gobo name clash." : "Video name clash.");
        EXPECT_EQ(registry.GetObjectCount(list), 1);
        // The refused object left the first entry as it was. Its count therefore goes from 1 to 2
        // here.
        EXPECT_TRUE(registry.AddObject(list, &first));
        EXPECT_EQ(registry.GetReferenceCount(list, &first), 2);
    }
    // Materials of the same name are both listed.
    NZynObjectManager manager;
    NZynSceneRegistry registry(&manager);
    TestObject a(ObjectKindMaterial, "Red");
    TestObject b(ObjectKindMaterial, "Red");
    EXPECT_TRUE(registry.AddObject(RegistryListMaterial, &a));
    EXPECT_TRUE(registry.AddObject(RegistryListMaterial, &b));
    // A lookup takes the full name with its prefix. Two entries match, and the one added first is
    // returned.
    EXPECT_EQ(registry.FindObject(RegistryListMaterial, "Material::Red"), &a);
    EXPECT_EQ(registry.GetObjectIndex(RegistryListMaterial, "Material::Blue"), -1);
    // A failed lookup by name reports the same code as the release of an unlisted material.
    EXPECT_EQ(registry.GetLastErrorID(), 5);
}

// The last argument chooses the order. With false the result follows the registry's list, which
// depends on when each node joined; with true it follows a walk from the root, parents before
// their children, and finds only nodes that hang under the root.
TEST(SceneRegistryTest, NodesByAttributeTypeInListOrTreeOrder) {
    TestManager manager;
    NZynSceneRegistry registry(&manager);
    NZynNode* root = registry.GetRootNode();
    NZynNode* a = manager.CreateNode("A");
    NZynNode* b = manager.CreateNode("B");
    NZynNode* c = manager.CreateNode("C");
    NZynNode* loose = manager.CreateNode("Loose");
    // The tree ends as root -> b, root -> a -> c.
    ASSERT_TRUE(root->AddChild(c));
    ASSERT_TRUE(root->AddChild(b));
    ASSERT_TRUE(root->AddChild(a));
    root->RemoveChild(c);
    ASSERT_TRUE(a->AddChild(c));
    // Added to the registry directly, this node is listed but has no parent. The search in list
    // order finds it and the walk from the root does not.
    ASSERT_TRUE(registry.AddNode(loose));
    // The root gets no attribute, which is why it appears in neither result.
    for (NZynNode* node : {a, b, c, loose}) {
        node->SetNodeAttribute(manager.CreateAttribute(AttributeTypeNull));
    }
    // Taking a out removes its child c from the list as well, leaving root, b, loose. Adding a
    // back appends a and then c, so they now come after loose, and the list order differs from the
    // tree order.
    root->RemoveChild(a);
    root->AddChild(a);
    NBlockArray<NZynNode*> found(16);
    registry.GetNodesByAttributeType(found, AttributeTypeNull, false);
    std::vector<NZynNode*> listed;
    for (int i = 0; i < found.GetCount(); ++i) {
        listed.push_back(found[i]);
    }
    std::vector<NZynNode*> treeOrder;
    // The array still holds the four nodes of the first search. Each search must replace the
    // content, or the result here would have seven entries.
    registry.GetNodesByAttributeType(found, AttributeTypeNull, true);
    for (int i = 0; i < found.GetCount(); ++i) {
        treeOrder.push_back(found[i]);
    }
    EXPECT_EQ(treeOrder, (std::vector<NZynNode*>{b, a, c}));
    // Moving a out and back re-lists a and its child c at the end.
    EXPECT_EQ(listed, (std::vector<NZynNode*>{b, loose, a, c}));
    // No node has a camera, so the array filled just before must come back empty.
    registry.GetNodesByAttributeType(found, AttributeTypeCamera, false);
    EXPECT_EQ(found.GetCount(), 0);
}

TEST(SceneRegistryTest, ClearKeepsVideosGenericNodesAndDeformers) {
    NZynObjectManager manager;
    NZynSceneRegistry registry(&manager);
    // Taken before Clear, since the registry has no root to hand out afterwards. The node itself
    // outlives Clear, and its link is read below.
    NZynNode* root = registry.GetRootNode();
    // The registry keeps plain addresses of these objects. Through unique_ptr they stay where they
    // are when the vector grows.
    std::vector<std::unique_ptr<TestObject>> objects;
    for (int list = 0; list < RegistryListCount; ++list) {
        objects.push_back(
            std::make_unique<TestObject>(ObjectKindMaterial, ("O" + std::to_string(list)).c_str()));
        ASSERT_TRUE(registry.AddObject(static_cast<NZynRegistryList>(list), objects.back().get()));
    }
    registry.Clear();
    EXPECT_EQ(registry.GetNodeCount(), 0);
    EXPECT_EQ(registry.GetRootNode(), nullptr);
    EXPECT_EQ(root->GetSceneRegistry(), nullptr);
    // Indexed by the value of the list enumeration: the first three lists are emptied, and the
    // last three keep their single entry.
    const int kept[RegistryListCount] = {0, 0, 0, 1, 1, 1};
    for (int list = 0; list < RegistryListCount; ++list) {
        EXPECT_EQ(registry.GetObjectCount(static_cast<NZynRegistryList>(list)), kept[list]) << list;
    }
}

// The kind decides which lists are searched: the material kind looks among materials, the node
// kind among nodes, and the generic node kind among nodes, materials and generic nodes alike.
TEST(SceneRegistryTest, NameTestByKindNeverReorders) {
    NZynObjectManager manager;
    NZynSceneRegistry registry(&manager);
    TestObject zeta(ObjectKindMaterial, "Zeta");
    TestObject alpha(ObjectKindMaterial, "Alpha");
    TestObject generic(ObjectKindGenericNode, "Thing");
    registry.AddObject(RegistryListMaterial, &zeta);
    registry.AddObject(RegistryListMaterial, &alpha);
    registry.AddObject(RegistryListGenericNode, &generic);
    EXPECT_TRUE(registry.HasName(ObjectKindMaterial, "Material::Alpha"));
    // The name exists, but only in the material list. The kind passed in selects the list, not the
    // prefix of the name.
    EXPECT_FALSE(registry.HasName(ObjectKindTexture, "Material::Alpha"));
    EXPECT_FALSE(registry.HasName(ObjectKindMaterial, "Material::Beta"));
    EXPECT_TRUE(registry.HasName(ObjectKindNode, "Model::RootNode"));
    EXPECT_TRUE(registry.HasName(ObjectKindGenericNode, "Model::RootNode"));
    EXPECT_TRUE(registry.HasName(ObjectKindGenericNode, "Material::Zeta"));
    EXPECT_TRUE(registry.HasName(ObjectKindGenericNode, generic.GetName()));
    // Kind 1 does not see generic nodes; empty lists answer not found.
    EXPECT_FALSE(registry.HasName(ObjectKindNode, generic.GetName()));
    EXPECT_FALSE(registry.HasName(ObjectKindGobo, "Thing"));
    // Zeta was added before Alpha and must still come first. A search that sorted the list by name
    // would have swapped them.
    EXPECT_EQ(registry.GetObject(RegistryListMaterial, 0), &zeta);
    EXPECT_EQ(registry.GetObject(RegistryListMaterial, 1), &alpha);
}

} // namespace

namespace {

// A registry whose root holds one child with a mesh, and a material and a generic node counted in it.
struct FilledRegistry {
    // The tag keeps the names of two such fixtures apart, so a lookup by name in one registry
    // cannot succeed by finding the other's object.
    FilledRegistry(NZynObjectManager& manager, const std::string& tag) : registry(&manager) {
        root = registry.GetRootNode();
        child = manager.CreateNode(("Child" + tag).c_str());
        mesh = manager.CreateMesh();
        child->SetNodeAttribute(mesh);
        // Joining the root is what brings the child, and the mesh set on it, into the registry; no
        // AddNode call is needed.
        root->AddChild(child);
        material = manager.CreateMaterial(("Material" + tag).c_str());
        registry.AddMaterial(material);
        genericNode = manager.CreateGenericNode(("Generic" + tag).c_str());
        // A generic node enters the registry by having its link set, without a separate call to
        // add it.
        genericNode->SetSceneRegistry(&registry);
    }

    // The content is this registry's and hangs under the root.
    void ExpectContentOf(NZynSceneRegistry* owner, NZynNode* ownerRoot) const {
        // The owner and its root are passed in because, after an exchange, the content made by one
        // fixture belongs to the registry of the other.
        EXPECT_EQ(child->GetParent(), ownerRoot);
        EXPECT_EQ(ownerRoot->GetChildCount(), 1);
        EXPECT_EQ(ownerRoot->GetChild(0), child);
        EXPECT_EQ(child->GetSceneRegistry(), owner);
        EXPECT_EQ(mesh->GetSceneRegistry(), owner);
        EXPECT_EQ(genericNode->GetSceneRegistry(), owner);
        EXPECT_TRUE(owner->ContainsNode(child));
        // The root and the child. The mesh is an attribute and is not counted as a node.
        EXPECT_EQ(owner->GetNodeCount(), 2);
        EXPECT_EQ(owner->FindMaterial(material->GetName()), material);
        // The count must travel with the entry: an exchange that added the material anew on top of
        // the old entry would show 2.
        EXPECT_EQ(owner->GetReferenceCount(RegistryListMaterial, material), 1);
        EXPECT_EQ(owner->FindGenericNode(genericNode->GetName()), genericNode);
    }

    // Held by value, so it ends with the fixture. The pointers below refer to objects of the
    // manager, which live on when the fixture is reset.
    NZynSceneRegistry registry;
    NZynNode* root;
    NZynNode* child;
    NZynMesh* mesh;
    NZynMaterial* material;
    NZynGenericNode* genericNode;
};

} // namespace

// Two registries exchange their content while each keeps its root: the roots stay listed and linked where
// they were, everything else (nodes, entries, counts, links) goes to the other registry, and both registries
// and the manager end cleanly.
TEST(SceneRegistryTest, ExchangeContentKeepsEachRoot) {
    NZynObjectManager manager;
    auto a = std::make_unique<FilledRegistry>(manager, "A");
    auto b = std::make_unique<FilledRegistry>(manager, "B");
    a->ExpectContentOf(&a->registry, a->root);
    // Both checks come before anything is moved, so a refusal leaves the two registries as they
    // were.
    ASSERT_TRUE(a->registry.CanExchangeContent(b->registry));
    ASSERT_TRUE(NZynNode::PrepareContentExchange(*a->root, *b->root));

    // The exchange takes two calls, one for the registries and one for the root nodes. The checks
    // on lists and those on parents and children hold together only after both.
    a->registry.ExchangeContent(b->registry);
    NZynNode::ExchangeContent(*a->root, *b->root);
    EXPECT_EQ(a->registry.GetRootNode(), a->root);
    EXPECT_EQ(b->registry.GetRootNode(), b->root);
    EXPECT_EQ(a->registry.GetNode(0), a->root);
    EXPECT_EQ(b->registry.GetNode(0), b->root);
    EXPECT_EQ(a->root->GetSceneRegistry(), &a->registry);
    EXPECT_EQ(b->root->GetSceneRegistry(), &b->registry);
    b->ExpectContentOf(&a->registry, a->root);
    a->ExpectContentOf(&b->registry, b->root);
    // The material made by a is now in the other registry. Names differ by their tag, so nothing
    // else can answer to it here.
    EXPECT_EQ(a->registry.FindMaterial(a->material->GetName()), nullptr);
    // The content now held behaves as the registry's own: a node added, the material released.
    NZynNode* added = manager.CreateNode("Added");
    EXPECT_TRUE(a->root->AddChild(added));
    EXPECT_EQ(added->GetSceneRegistry(), &a->registry);
    // The one reference that came over with the material is also the last, so this release
    // succeeds and empties the list.
    EXPECT_TRUE(a->registry.ReleaseMaterial(b->material));
    EXPECT_EQ(a->registry.GetMaterialCount(), 0);
    // This registry ends while it holds what a brought in. The tree under the root of a must not
    // notice: it keeps the child made by b and the added node, two in all.
    b.reset();
    EXPECT_EQ(a->root->GetChildCount(), 2);
    a.reset();
}

// Registries of different managers, or without a root, cannot exchange.
TEST(SceneRegistryTest, ExchangeContentNeedsOneManagerAndRoots) {
    NZynObjectManager manager;
    NZynObjectManager otherManager;
    NZynSceneRegistry a(&manager);
    NZynSceneRegistry b(&manager);
    NZynSceneRegistry other(&otherManager);
    // The accepted case comes first, so that each refusal below has one cause: the same registry
    // on both sides, another manager, or a missing root.
    EXPECT_TRUE(a.CanExchangeContent(b));
    EXPECT_FALSE(a.CanExchangeContent(a));
    EXPECT_FALSE(a.CanExchangeContent(other));
    ASSERT_TRUE(b.RemoveNode(b.GetRootNode()));
    EXPECT_FALSE(a.CanExchangeContent(b));
}
