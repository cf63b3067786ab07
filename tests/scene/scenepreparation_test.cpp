// The scene's layer preparation: layer materials and textures turned into node connections and rebuilt
// from them (Direct and IndexToDirect, the remap table, entries without object), and the videos made for
// textures.
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/texture.h"
#include "attributes/video.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/sceneregistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// Destroys a stand-alone holder (one no scene object owns) through its own Destroy.
struct HolderDestroyer {
    // A unique_ptr skips its deleter for a null pointer, so an empty HolderPtr never reaches this
    // call on null.
    void operator()(NObject* holder) const { holder->Destroy(); }
};
// Owns a holder made with new in a test. Holders the object manager's own objects carry must not
// be put in one, or they would be destroyed twice.
template <class Holder> using HolderPtr = std::unique_ptr<Holder, HolderDestroyer>;

// Gives each test a fresh manager with one scene and that scene's registry, and the helpers to
// build input and read results. A test builds nodes with GeometryNode or MeshNode, fills layers
// with MaterialElement or sources with Connect, runs a scene operation, and then compares
// ConnectedMaterials, ConnectedTextures or Items with plain vectors.
class ScenePreparationTest : public ::testing::Test {
protected:
    // A node under the root carrying the geometry.
    NZynNode* GeometryNode(const char* name, NZynGeometry* geometry) {
        // The node is put under the root, so it is part of the scene the operations under test run
        // over. The name need not be unique: several tests pass the same one again and again.
        NZynNode* node = manager.CreateNode(name);
        node->SetNodeAttribute(geometry);
        scene->GetRootNode()->AddChild(node);
        return node;
    }
    NZynNode* MeshNode(const char* name) { return GeometryNode(name, manager.CreateMesh()); }
    static NZynGeometry* GeometryOf(NZynNode* node) { return AsGeometry(node->GetNodeAttribute()); }

    // Names run from "M0" to "M" plus count - 1, and the vector keeps creation order. Each call
    // makes new objects, so two calls give different materials of equal names.
    std::vector<NZynMaterial*> Materials(int count) {
        std::vector<NZynMaterial*> materials;
        for (int i = 0; i < count; ++i) {
            materials.push_back(manager.CreateMaterial(("M" + std::to_string(i)).c_str()));
        }
        return materials;
    }
    // A fatal assertion only returns from the function it stands in, so a refused connection marks
    // the test as failed but the caller carries on. The function must return void for ASSERT_TRUE
    // to compile.
    static void Connect(NZynNode* node, NZynNamedObject* object) {
        ASSERT_TRUE(node->GetProperties()->ConnectSrc(object->GetProperties(), 0));
    }
    // The objects behind the node holder's sources that are materials (textures), in connection order.
    static std::vector<NZynMaterial*> ConnectedMaterials(NZynNode* node) {
        // Sources for which MaterialOf gives null are skipped, so a position in the result counts
        // materials only. With sources texture, material, material, the second material is at
        // position 1 here although it is source 2 of the holder.
        std::vector<NZynMaterial*> found;
        NObject* holder = node->GetProperties();
        for (int i = 0; i < holder->GetSourceCount(); ++i) {
            if (NZynMaterial* material = NZynMaterialProperties::MaterialOf(holder->GetSource(i))) {
                found.push_back(material);
            }
        }
        return found;
    }
    // Works as ConnectedMaterials does, with positions counted among the textures only.
    static std::vector<NZynTexture*> ConnectedTextures(NZynNode* node) {
        std::vector<NZynTexture*> found;
        NObject* holder = node->GetProperties();
        for (int i = 0; i < holder->GetSourceCount(); ++i) {
            if (NZynTexture* texture = NZynTextureProperties::TextureOf(holder->GetSource(i))) {
                found.push_back(texture);
            }
        }
        return found;
    }
    // A material element of the mode on a new layer of the geometry, with the direct entries and indices.
    static NZynLayerElementMaterial* MaterialElement(NZynGeometry* geometry, int mode,
                                                     const std::vector<NZynMaterial*>& direct,
                                                     const std::vector<int>& indices) {
        // Each call creates another layer, so several elements of one geometry lie in successive
        // layers in call order. Tests that then ask for layer 0 or 1 rely on this.
        NZynLayerElementMaterial* element =
            geometry->GetLayer(geometry->CreateLayer())->GetOrCreateMaterials();
        element->SetMappingMode(MappingByPolygon);
        element->SetReferenceMode(mode);
        for (NZynMaterial* material : direct) {
            element->GetDirectArray().Add(material);
        }
        for (int index : indices) {
            element->GetIndexArray().Add(index);
        }
        return element;
    }
    // Copies the array, so the result stays as it was when the operation under test later changes
    // the element.
    template <class T> static std::vector<T> Items(const NBlockArray<T>& array) {
        return std::vector<T>(array.begin(), array.end());
    }

    // The order of these three matters: members are initialized as declared, the scene is made by
    // the manager and the registry is fetched from the scene. The two pointers own nothing.
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
};

// The rewrite one connection at a time, on connection numbers: for each connection named by some index, in
// connection order, its number is appended to the direct list and every index equal to it takes the new
// place. With a direct list that starts empty this is what the fill must give.
void RewriteOneConnectionAtATime(std::vector<int>& direct, std::vector<int>& indices, int connections) {
    // With three connections and indices {2, 2}, numbers 0 and 1 are passed over, then 2 is
    // appended at place 0 and the indices become {0, 0}. Starting empty, the place is at most i,
    // so a rewritten index is not met again by a later i. With two entries in front this would
    // break: for {0, 2}, index 0 becomes 2 and then merges with the real 2.
    for (int i = 0; i < connections; ++i) {
        // Numbers no index names get no entry. Negative indices and those at or above the
        // connection count are never equal to i and so stay as they are.
        if (std::find(indices.begin(), indices.end(), i) == indices.end()) {
            continue;
        }
        direct.push_back(i);
        const int place = static_cast<int>(direct.size()) - 1;
        if (place != i) {
            std::replace(indices.begin(), indices.end(), i, place);
        }
    }
}

} // namespace

// ---- Layers to connections ----

TEST_F(ScenePreparationTest, ConnectsEachListedMaterialOnceInListOrderAndTwiceNothingMore) {
    // The expected order follows from the steps: m[2] is connected by hand, the Direct element
    // adds m[0] once, and the IndexToDirect element adds m[3] and m[1]. That last element's
    // indices name only entries 0 and 2, yet its entry 1 counts as listed too.
    std::vector<NZynMaterial*> m = Materials(4);
    NZynNode* node = MeshNode("Box");
    NZynGeometry* mesh = GeometryOf(node);
    // Already a source before: stays where it is and is not connected again.
    Connect(node, m[2]);
    MaterialElement(mesh, ReferenceDirect, {m[0], m[2], m[0]}, {});
    MaterialElement(mesh, ReferenceIndexToDirect, {m[3], m[2], m[1]}, {0, 2});
    // Index mode lists nothing the node must be connected to.
    NZynMaterial* unused = manager.CreateMaterial("Unused");
    MaterialElement(mesh, ReferenceIndex, {unused}, {0});

    // The return value is the number of nodes gone through, not of connections made.
    EXPECT_EQ(scene->ConnectLayerMaterials(), registry->GetNodeCount());
    const std::vector<NZynMaterial*> expected{m[2], m[0], m[3], m[1]};
    EXPECT_EQ(ConnectedMaterials(node), expected);
    EXPECT_EQ(node->GetProperties()->GetSourceCount(), 4);

    // The two nodes are the root and "Box". The count is the same on a second run although nothing
    // is left to connect.
    EXPECT_EQ(scene->ConnectLayerMaterials(), 2);
    EXPECT_EQ(ConnectedMaterials(node), expected);
    EXPECT_EQ(node->GetProperties()->GetSourceCount(), 4);
}

TEST_F(ScenePreparationTest, ConnectCutsIndicesBeyondTheDirectEntries) {
    // Only IndexToDirect indices are cut. With two direct entries the valid ones are 0 and 1: 5
    // and 2 become -1, whereas negative values, even -7, are kept. In the other two modes 5 stays.
    struct Case {
        int mode;
        std::vector<int> indices;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {ReferenceIndexToDirect, {0, 1, 5}, {0, 1, -1}},
        {ReferenceIndexToDirect, {2, -1, 1, -7}, {-1, -1, 1, -7}},
        {ReferenceDirect, {0, 1, 5}, {0, 1, 5}},
        {ReferenceIndex, {0, 1, 5}, {0, 1, 5}},
    };
    std::vector<NZynMaterial*> m = Materials(2);
    // Nodes of earlier rounds stay in the scene, so each call goes over them again. This does not
    // disturb the round being checked, as only its own element is compared.
    for (const Case& c : cases) {
        NZynNode* node = MeshNode("Box");
        NZynLayerElementMaterial* element =
            MaterialElement(GeometryOf(node), c.mode, {m[0], m[1]}, c.indices);
        scene->ConnectLayerMaterials();
        EXPECT_EQ(Items(element->GetIndexArray()), c.expected) << "mode " << c.mode;
        EXPECT_EQ(Items(element->GetDirectArray()), (std::vector<NZynMaterial*>{m[0], m[1]}));
    }
}

// One material and one texture are shared by a mesh, a NURBS surface and a patch, so each node
// must get its own connection to the same object.
TEST_F(ScenePreparationTest, EveryGeometryKindIsConnectedAndOtherNodesAreLeft) {
    NZynMaterial* red = manager.CreateMaterial("Red");
    NZynTexture* wood = manager.CreateTexture("Wood");
    NZynGeometry* geometries[] = {manager.CreateMesh(), manager.CreateNurb(), manager.CreatePatch()};
    std::vector<NZynNode*> nodes;
    for (NZynGeometry* geometry : geometries) {
        geometry->AddMaterial(red);
        geometry->AddTexture(wood);
        nodes.push_back(GeometryNode("Surface", geometry));
    }
    // A node without attribute, under another node.
    NZynNode* plain = manager.CreateNode("Plain");
    // Placed below a surface and not below the root, so the node counts further down show that
    // nested nodes are visited as well.
    nodes[0]->AddChild(plain);

    // Five nodes: the root, three surfaces and "Plain".
    EXPECT_EQ(scene->ConnectLayerMaterials(), 5);
    EXPECT_EQ(scene->ConnectLayerTextures(), 5);
    for (NZynNode* node : nodes) {
        EXPECT_EQ(ConnectedMaterials(node), std::vector<NZynMaterial*>{red}) << node->GetName();
        EXPECT_EQ(ConnectedTextures(node), std::vector<NZynTexture*>{wood}) << node->GetName();
    }
    EXPECT_EQ(plain->GetProperties()->GetSourceCount(), 0);
    // The root's three sources are its child nodes. "Plain" is a child of the first surface and
    // does not count here, and neither operation added anything to the root.
    EXPECT_EQ(scene->GetRootNode()->GetProperties()->GetSourceCount(), 3);
}

TEST_F(ScenePreparationTest, TexturesAreConnectedLikeMaterials) {
    NZynNode* node = MeshNode("Box");
    NZynGeometry* mesh = GeometryOf(node);
    NZynTexture* wood = manager.CreateTexture("Wood");
    NZynTexture* stone = manager.CreateTexture("Stone");
    // Layer 0 gets stone and wood, layer 1 gets wood again. The repeated wood must not lead to a
    // second connection.
    mesh->AddTexture(stone);
    mesh->AddTexture(wood);
    mesh->AddTexture(wood, 1);
    NZynLayerElementTexture* element = mesh->GetLayer(0)->GetTextures();
    // Layer 0 has two direct entries, so index 2 is the one to be cut. No mode is set here: the
    // expected -1 depends on the element already being in IndexToDirect mode after AddTexture.
    for (int index : {1, 0, 2}) {
        element->GetIndexArray().Add(index);
    }
    // Run twice on purpose: the second run must neither connect again nor alter the indices
    // further.
    scene->ConnectLayerTextures();
    scene->ConnectLayerTextures();
    EXPECT_EQ(ConnectedTextures(node), (std::vector<NZynTexture*>{stone, wood}));
    EXPECT_EQ(Items(element->GetIndexArray()), (std::vector<int>{1, 0, -1}));
    // Materials are another operation: no material element, no material connection.
    EXPECT_TRUE(ConnectedMaterials(node).empty());
}

// ---- Connections to layers ----

TEST_F(ScenePreparationTest, FillFromConnections) {
    // Direct entries before the fill: "P0", "P1", ... (materials not connected to the node); connections:
    // "M0", "M1", ... in connection order. Expected direct entries are named; indices as numbers. An indexed
    // element lists every material of the node, named by an index or not, so the mesh keeps them all.
    struct Case {
        // One row of the table, with the label printed when its check fails.
        const char* what;
        int mode;
        // Number of "P" entries in the direct array before the fill. In Direct mode this is also
        // the connection the fill starts from: with one kept and three connections, M0 is passed
        // over and the result is P0, M1, M2. With three kept and two connections nothing is added.
        int kept;
        int connections;
        // Before the fill these are connection numbers, so 0 means M0 even where P0 stands first
        // in the direct array.
        std::vector<int> indices;
        std::vector<std::string> direct;
        // After the fill these are places in the direct array, except for Index mode, which is
        // left alone.
        std::vector<int> expected;
    };
    // In IndexToDirect mode the connections go behind the kept entries, so an index moves up by
    // the kept count: with two kept, {0, 2} becomes {2, 4}. With three kept and two connections, 0
    // becomes 3. Index 2 names no connection there but is the place of P2, so it must become -1,
    // while 9 lies beyond the five entries and stays, as does -1.
    const Case cases[] = {
        {"both name connection 2", ReferenceIndexToDirect, 0, 3, {2, 2}, {"M0", "M1", "M2"}, {2, 2}},
        {"every one, in order", ReferenceIndexToDirect, 0, 4, {3, 1, 3}, {"M0", "M1", "M2", "M3"}, {3, 1, 3}},
        {"naming none: kept", ReferenceIndexToDirect, 0, 3, {0, -1, 7, 2}, {"M0", "M1", "M2"}, {0, -1, 7, 2}},
        {"kept in front, no merge",
         ReferenceIndexToDirect,
         2,
         3,
         {0, 2},
         {"P0", "P1", "M0", "M1", "M2"},
         {2, 4}},
        {"none named",
         ReferenceIndexToDirect,
         3,
         2,
         {0, 2, 9, -1},
         {"P0", "P1", "P2", "M0", "M1"},
         {3, -1, 9, -1}},
        {"no index, every connection", ReferenceIndexToDirect, 1, 3, {}, {"P0", "M0", "M1", "M2"}, {}},
        {"direct: every connection", ReferenceDirect, 0, 3, {}, {"M0", "M1", "M2"}, {}},
        {"direct: from its size on", ReferenceDirect, 1, 3, {}, {"P0", "M1", "M2"}, {}},
        {"direct: longer already", ReferenceDirect, 3, 2, {}, {"P0", "P1", "P2"}, {}},
        {"index mode: left", ReferenceIndex, 1, 3, {2, 0}, {"P0"}, {2, 0}},
    };
    for (const Case& c : cases) {
        NZynNode* node = MeshNode("Box");
        std::vector<NZynMaterial*> kept;
        for (int i = 0; i < c.kept; ++i) {
            kept.push_back(manager.CreateMaterial(("P" + std::to_string(i)).c_str()));
        }
        for (int i = 0; i < c.connections; ++i) {
            Connect(node, manager.CreateMaterial(("M" + std::to_string(i)).c_str()));
        }
        // The kept materials are only listed in the element and never connected to the node, which
        // is how the result tells old entries from those the fill adds.
        NZynLayerElementMaterial* element = MaterialElement(GeometryOf(node), c.mode, kept, c.indices);
        EXPECT_EQ(scene->FillLayerMaterialsFromConnections(), registry->GetNodeCount()) << c.what;
        std::vector<std::string> names;
        for (NZynMaterial* material : element->GetDirectArray()) {
            // A null entry gets a name of its own, so an unexpected one shows up as a difference
            // and is not dereferenced.
            names.push_back(material != nullptr ? material->GetNameWithoutPrefix().Buffer() : "(none)");
        }
        EXPECT_EQ(names, c.direct) << c.what;
        EXPECT_EQ(Items(element->GetIndexArray()), c.expected) << c.what;
        // The node must go before the next round: the fill runs over the whole scene, and the node
        // count is compared on each pass.
        manager.DestroyNode(node, true);
    }
}

// From an empty direct array (as after reading) a material element lists every connection and keeps its
// indices; a texture element lists those named, as the rewrite one connection at a time gives them.
TEST_F(ScenePreparationTest, FillFromAnEmptyDirectArrayEqualsTheRewriteOneConnectionAtATime) {
    // A fixed seed gives the same sequence on each run, so a failing round can be repeated by its
    // number.
    std::mt19937 random(26);
    for (int round = 0; round < 200; ++round) {
        // From 0 to 6 connections and 0 to 11 indices, so nodes without connections and elements
        // without indices occur too.
        const int connections = static_cast<int>(random() % 7);
        std::vector<int> indices(random() % 12);
        for (int& index : indices) {
            // Gives -2 up to connections + 1. For three connections that is -2 to 4: two negative
            // values, the three valid numbers and two beyond the end. The cast comes before the
            // subtraction because the remainder is unsigned and could not go below zero.
            index = static_cast<int>(random() % (connections + 4)) - 2;
        }
        NZynNode* node = MeshNode("Box");
        std::vector<NZynMaterial*> connected = Materials(connections);
        for (NZynMaterial* material : connected) {
            Connect(node, material);
        }
        // The textures are connected after all the materials, so their source positions are
        // shifted by the material count. The same index list works for both elements only because
        // each kind is counted by itself.
        std::vector<NZynTexture*> textures;
        for (int i = 0; i < connections; ++i) {
            textures.push_back(manager.CreateTexture(("T" + std::to_string(i)).c_str()));
            Connect(node, textures.back());
        }
        NZynLayerElementMaterial* element =
            MaterialElement(GeometryOf(node), ReferenceIndexToDirect, {}, indices);
        // MaterialElement created the first layer of this new mesh, so both elements share layer
        // 0.
        NZynLayerElementTexture* textureElement = GeometryOf(node)->GetLayer(0)->GetOrCreateTextures();
        textureElement->SetReferenceMode(ReferenceIndexToDirect);
        for (int index : indices) {
            textureElement->GetIndexArray().Add(index);
        }
        scene->FillLayerMaterialsFromConnections();
        scene->FillLayerTexturesFromConnections();

        // Materials: every connection, the indices as they were.
        EXPECT_EQ(Items(element->GetDirectArray()), connected) << "round " << round;
        // Has to come before the rewrite below, which changes indices in place.
        EXPECT_EQ(Items(element->GetIndexArray()), indices) << "round " << round;
        // Textures: those named, as the rewrite gives them.
        std::vector<int> direct;
        // From here on indices holds the expected texture indices, and direct holds connection
        // numbers, still to be turned into textures.
        RewriteOneConnectionAtATime(direct, indices, connections);
        std::vector<NZynTexture*> expected;
        for (int i : direct) {
            expected.push_back(textures[static_cast<size_t>(i)]);
        }
        EXPECT_EQ(Items(textureElement->GetDirectArray()), expected) << "round " << round;
        EXPECT_EQ(Items(textureElement->GetIndexArray()), indices) << "round " << round;
        manager.DestroyNode(node, true);
    }
}

TEST_F(ScenePreparationTest, ConnectionWithoutMaterialGivesAnEmptyEntry) {
    // The sources are m[0], an ownerless holder and m[1], in that order. The middle one must take
    // up a place as null: if it were dropped, m[1] would move to place 1 and index 2 would name
    // nothing.
    NZynNode* node = MeshNode("Box");
    std::vector<NZynMaterial*> m = Materials(2);
    Connect(node, m[0]);
    // A material holder that no material owns.
    HolderPtr<NZynMaterialProperties> orphan(new NZynMaterialProperties(nullptr));
    ASSERT_TRUE(node->GetProperties()->ConnectSrc(orphan.get(), 0));
    Connect(node, m[1]);
    NZynGeometry* mesh = GeometryOf(node);
    NZynLayerElementMaterial* direct = MaterialElement(mesh, ReferenceDirect, {}, {});
    NZynLayerElementMaterial* indexed = MaterialElement(mesh, ReferenceIndexToDirect, {}, {2, 1, 1});

    // The orphan has to be alive and connected during the fill. It is destroyed at the end of the
    // test body, before the fixture's manager.
    scene->FillLayerMaterialsFromConnections();
    EXPECT_EQ(Items(direct->GetDirectArray()), (std::vector<NZynMaterial*>{m[0], nullptr, m[1]}));
    EXPECT_EQ(Items(indexed->GetDirectArray()), (std::vector<NZynMaterial*>{m[0], nullptr, m[1]}));
    // All three connections are listed, so indices that name connections are valid places already
    // and do not change, including those naming the empty entry.
    EXPECT_EQ(Items(indexed->GetIndexArray()), (std::vector<int>{2, 1, 1}));
    EXPECT_EQ(mesh->GetMaterial(1, 0), nullptr);
}

// The node gets a child, a texture and a material as sources. "Red" is the last of them, yet index
// 0 of the material element means red and index 0 of the texture element means wood.
TEST_F(ScenePreparationTest, FillPicksOnlyConnectionsOfItsKind) {
    NZynNode* node = MeshNode("Box");
    NZynMaterial* red = manager.CreateMaterial("Red");
    NZynTexture* wood = manager.CreateTexture("Wood");
    NZynNode* child = manager.CreateNode("Child");
    node->AddChild(child);
    Connect(node, wood);
    Connect(node, red);
    NZynGeometry* mesh = GeometryOf(node);
    NZynLayerElementMaterial* materials = MaterialElement(mesh, ReferenceIndexToDirect, {}, {0});
    NZynLayerElementTexture* textures = mesh->GetLayer(0)->GetOrCreateTextures();
    textures->GetIndexArray().Add(0);

    scene->FillLayerMaterialsFromConnections();
    EXPECT_EQ(Items(materials->GetDirectArray()), std::vector<NZynMaterial*>{red});
    // The material fill must leave the texture element alone; only the texture fill that follows
    // may give it entries.
    EXPECT_EQ(textures->GetDirectArray().GetCount(), 0);
    scene->FillLayerTexturesFromConnections();
    EXPECT_EQ(Items(textures->GetDirectArray()), std::vector<NZynTexture*>{wood});
    EXPECT_EQ(Items(textures->GetIndexArray()), std::vector<int>{0});
}

// Layers -> connections -> arrays emptied as a reader would leave them (IndexToDirect indices naming
// connections) -> the fill gives the arrays and indices back, for a mesh and a NURBS surface.
TEST_F(ScenePreparationTest, LayersSurviveTheTripThroughConnections) {
    // Layer 0 is gone through first, so the connections come out as m[0], m[1], m[2] for materials
    // and t[0], t[2], t[1] for textures. The input is chosen to fit this: a Direct element only
    // comes back equal if it lists every connection in that order.
    std::vector<NZynMaterial*> m = Materials(3);
    NZynTexture* t[] = {manager.CreateTexture("T0"), manager.CreateTexture("T1"),
                        manager.CreateTexture("T2")};
    NZynGeometry* geometries[] = {manager.CreateMesh(), manager.CreateNurb()};
    for (NZynGeometry* geometry : geometries) {
        // Layer 0: Direct materials (all of them) and IndexToDirect textures; layer 1: IndexToDirect
        // materials and Direct textures (all of them).
        MaterialElement(geometry, ReferenceDirect, {m[0], m[1], m[2]}, {});
        // The indices stand for m[2], m[1], m[2], m[2]. As connection numbers they are {2, 1, 2,
        // 2}, which is also what the fill must leave once the element lists all three materials.
        MaterialElement(geometry, ReferenceIndexToDirect, {m[1], m[2]}, {1, 0, 1, 1});
        NZynLayerElementTexture* indexed = geometry->GetLayer(0)->GetOrCreateTextures();
        indexed->GetDirectArray().Add(t[0]);
        indexed->GetDirectArray().Add(t[2]);
        for (int index : {1, 1, 0}) {
            indexed->GetIndexArray().Add(index);
        }
        // A Direct element takes every connection in connection order: listed so, it comes back equal.
        NZynLayerElementTexture* direct = geometry->GetLayer(1)->GetOrCreateTextures();
        direct->SetReferenceMode(ReferenceDirect);
        for (NZynTexture* texture : {t[0], t[2], t[1]}) {
            direct->GetDirectArray().Add(texture);
        }
        GeometryNode("Surface", geometry);
    }
    // Must run before the direct arrays are cleared, as the node connections are then the only
    // record of which objects the layers used.
    scene->ConnectLayerMaterials();
    scene->ConnectLayerTextures();

    // What a file holds: no objects in the layers, IndexToDirect indices naming connections.
    struct Expected {
        // Pointers to the live elements next to copies of the contents they must have after the
        // fill.
        NZynLayerElementMaterial* materials;
        NZynLayerElementTexture* textures;
        std::vector<NZynMaterial*> materialDirect;
        std::vector<int> materialIndices;
        std::vector<NZynTexture*> textureDirect;
        std::vector<int> textureIndices;
    };
    std::vector<Expected> expected;
    for (NZynGeometry* geometry : geometries) {
        NZynNode* node = geometry->GetNode();
        const std::vector<NZynMaterial*> materials = ConnectedMaterials(node);
        const std::vector<NZynTexture*> textures = ConnectedTextures(node);
        // Later steps use positions in these lists, so a missing or doubled connection ends the
        // test here.
        ASSERT_EQ(materials.size(), 3u);
        ASSERT_EQ(textures.size(), 3u);
        for (int l = 0; l < geometry->GetLayerCount(); ++l) {
            NZynLayer* layer = geometry->GetLayer(l);
            // Copied before the loops below change the arrays through references; materialDirect
            // and textureDirect are still needed there to look up the old entries.
            Expected e{layer->GetMaterials(),
                       layer->GetTextures(),
                       Items(layer->GetMaterials()->GetDirectArray()),
                       Items(layer->GetMaterials()->GetIndexArray()),
                       Items(layer->GetTextures()->GetDirectArray()),
                       Items(layer->GetTextures()->GetIndexArray())};
            // Replaces each place in the direct array by the position of the same material among
            // the connections: {1, 0, 1, 1} becomes {2, 1, 2, 2}. A Direct element has no indices
            // here, so the loop does nothing for it. An index out of range would throw in at().
            for (int& index : e.materials->GetIndexArray()) {
                index = static_cast<int>(
                    std::find(materials.begin(), materials.end(), e.materialDirect.at(index)) -
                    materials.begin());
            }
            for (int& index : e.textures->GetIndexArray()) {
                // Here {1, 1, 0} stays as it is, since t[0] and t[2] are connections 0 and 1. The
                // expected indices are those copied earlier, because a texture element lists only
                // the connections named.
                index =
                    static_cast<int>(std::find(textures.begin(), textures.end(), e.textureDirect.at(index)) -
                                     textures.begin());
            }
            // An indexed material element comes back as every material of the node, its indices their
            // positions there.
            if (e.materials->GetReferenceMode() == ReferenceIndexToDirect) {
                e.materialDirect = materials;
                // Taken after the rewrite above, unlike the other expected values.
                e.materialIndices = Items(e.materials->GetIndexArray());
            }
            e.materials->GetDirectArray().Clear();
            e.textures->GetDirectArray().Clear();
            expected.push_back(e);
        }
    }
    // Two geometries with two layers each.
    ASSERT_EQ(expected.size(), 4u);

    scene->FillLayerMaterialsFromConnections();
    scene->FillLayerTexturesFromConnections();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Expected& e = expected[i];
        EXPECT_EQ(Items(e.materials->GetDirectArray()), e.materialDirect) << "element " << i;
        EXPECT_EQ(Items(e.materials->GetIndexArray()), e.materialIndices) << "element " << i;
        EXPECT_EQ(Items(e.textures->GetDirectArray()), e.textureDirect) << "element " << i;
        EXPECT_EQ(Items(e.textures->GetIndexArray()), e.textureIndices) << "element " << i;
    }
}

// ---- Videos for textures ----

TEST_F(ScenePreparationTest, VideosAreMadeForTexturesThatNeedOne) {
    // What the texture has as a source beforehand: nothing, the holder of a real video, or a video
    // holder constructed without an owner.
    enum class Source { None, Video, Orphan };
    struct Case {
        const char* what;
        const char* mediaName;
        Source source;
        // Expected name of the new video, or null where none may be made.
        const char* video;
    };
    // A media name alone is enough to prevent a video, but not when there is a source without
    // owner. The new video takes the media name if there is one, otherwise "Video::" and the
    // texture's name. A source with its video prevents another even if the media name is empty.
    const Case cases[] = {
        {"no media name, no source", "", Source::None, "Video::Wood"},
        {"media name, no source", "Video::Clip", Source::None, nullptr},
        {"a source with its video", "", Source::Video, nullptr},
        {"no media name, a source without owner", "", Source::Orphan, "Video::Wood"},
        {"media name, a source without owner", "Video::Clip", Source::Orphan, "Video::Clip"},
    };
    for (const Case& c : cases) {
        NZynTexture* texture = manager.CreateTexture("Wood");
        texture->SetFileName("/maps/wood.png");
        texture->SetRelativeFileName("maps/wood.png");
        // Declared outside the branches so that the holder is still there when the videos are made
        // and checked.
        HolderPtr<NZynVideoProperties> orphan;
        if (c.source == Source::Video) {
            NZynVideo* own = manager.CreateVideo("Own");
            own->SetFileName("/maps/wood.png");
            ASSERT_TRUE(texture->GetProperties()->ConnectSrc(own->GetProperties(), 0));
        } else if (c.source == Source::Orphan) {
            orphan.reset(new NZynVideoProperties(nullptr));
            ASSERT_TRUE(texture->GetProperties()->ConnectSrc(orphan.get(), 0));
        }
        texture->SetMediaName(c.mediaName);
        // The texture is not connected to any node here, so it is entered in the registry
        // directly, and released again at the end of the round.
        registry->AddTexture(texture);
        // Both counts are taken after the setup, since videos of earlier rounds and "Own" remain
        // in the manager. The old count is at the same time the position of a video added next.
        const int videos = manager.GetVideoCount();
        const int sources = texture->GetProperties()->GetSourceCount();

        scene->CreateTextureVideos();
        if (c.video == nullptr) {
            EXPECT_EQ(manager.GetVideoCount(), videos) << c.what;
            EXPECT_EQ(texture->GetProperties()->GetSourceCount(), sources) << c.what;
        } else {
            ASSERT_EQ(manager.GetVideoCount(), videos + 1) << c.what;
            NZynVideo* video = manager.GetVideo(videos);
            EXPECT_STREQ(video->GetName(), c.video) << c.what;
            EXPECT_STREQ(video->GetFileName(), "/maps/wood.png") << c.what;
            EXPECT_STREQ(video->GetRelativeFileName(), "maps/wood.png") << c.what;
            // The new video is connected behind what was there: an orphan keeps source 0 and the
            // video becomes source 1.
            ASSERT_EQ(texture->GetProperties()->GetSourceCount(), sources + 1) << c.what;
            EXPECT_EQ(NZynVideoProperties::VideoOf(texture->GetProperties()->GetSource(sources)), video)
                << c.what;
            // The texture's media name must agree with the video's name afterwards, so an empty
            // one is filled in.
            EXPECT_STREQ(texture->GetMediaName(), c.video) << c.what;
        }
        // Order matters: the registry lets go of the texture before it is destroyed, and the
        // orphan is destroyed while the texture it is connected to still exists. Left to the end
        // of the scope, the orphan would outlive the texture.
        registry->ReleaseTexture(texture);
        orphan.reset();
        manager.DestroyTexture(texture);
    }
}

TEST_F(ScenePreparationTest, TextureWithoutFileNamesGetsAVideoWithoutPath) {
    NZynTexture* texture = manager.CreateTexture("Bare");
    registry->AddTexture(texture);
    scene->CreateTextureVideos();
    // Fatal, because the next line reads video 0.
    ASSERT_EQ(manager.GetVideoCount(), 1);
    NZynVideo* video = manager.GetVideo(0);
    EXPECT_STREQ(video->GetName(), "Video::Bare");
    // The two path getters of a video differ when nothing was set: the file name is null and the
    // relative one an empty string. The texture itself reports an empty string for its file name.
    EXPECT_EQ(video->GetFileName(), nullptr);
    EXPECT_STREQ(video->GetRelativeFileName(), "");
    EXPECT_STREQ(texture->GetFileName(), "");
    // The texture has its video now: a second run makes none.
    scene->CreateTextureVideos();
    EXPECT_EQ(manager.GetVideoCount(), 1);
}
