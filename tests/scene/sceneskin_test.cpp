// Tests of the scene's skins in both forms: clusters turned into a skin deformer with named, connected
// sub-deformers and back into equal clusters, the sub-deformer name counter, what gets no skin or no
// sub-deformer, what the reverse step reads from the connections, and the deformers destroyed afterwards.
#include "attributes/cluster.h"
#include "attributes/deformer.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/skeleton.h"
#include "objectmodel/property.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/sceneregistry.h"

#include "common/geometrychecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace zyn;

namespace {

using zyntest::MatricesNear;

class SceneSkinTest : public ::testing::Test {
protected:
    // Must stay the first member: the scene is created by it and the registry is taken from the
    // scene, and members are initialised in the order of their declaration.
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    NZynSceneRegistry* registry = scene->GetSceneRegistry();

    // A node under the scene's root.
    NZynNode* Node(const char* name) {
        NZynNode* node = manager.CreateNode(name);
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns a node.
        EXPECT_TRUE(scene->GetRootNode()->AddChild(node));
        return node;
    }
    // The mesh has no clusters yet and so would get no skin; a test adds them through Cluster. The
    // node that carries the mesh is handed back only when the caller passes somewhere to put it.
    NZynMesh* SkinnedMesh(const char* name, NZynNode** node = nullptr) {
        NZynNode* owner = Node(name);
        NZynMesh* mesh = manager.CreateMesh();
        owner->SetNodeAttribute(mesh);
        // Room for the indexes the tests use, of which the highest is 25.
        mesh->InitControlPoints(40);
        if (node != nullptr) {
            *node = owner;
        }
        return mesh;
    }
    // The link may be null. The returned cluster is already part of the geometry, and tests go on
    // filling it through this pointer.
    NZynCluster* Cluster(NZynGeometry* geometry, NZynNode* link) {
        NZynCluster* cluster = manager.CreateCluster();
        cluster->SetLink(link);
        geometry->AddCluster(cluster);
        return cluster;
    }
    std::vector<std::string> SubDeformerNames() {
        std::vector<std::string> names;
        // The index counts only deformers of the cluster type, so skins in the same list leave no
        // gaps. The names come in the order of the registry.
        for (int i = 0; i < registry->GetDeformerCount(NZynDeformer::DeformerCluster); ++i) {
            names.emplace_back(registry->GetDeformer(i, NZynDeformer::DeformerCluster)->GetName());
        }
        return names;
    }
};

// Compares links, names, modes and user data for equality and the control point weights exactly,
// while the four matrices may differ by up to 1e-9.
void ExpectSameCluster(NZynCluster* actual, NZynCluster* expected) {
    EXPECT_EQ(actual->GetLink(), expected->GetLink());
    EXPECT_STREQ(actual->GetLinkName(), expected->GetLinkName());
    EXPECT_EQ(actual->GetAssociateModel(), expected->GetAssociateModel());
    EXPECT_STREQ(actual->GetAssociateModelName(), expected->GetAssociateModelName());
    EXPECT_EQ(actual->GetLinkMode(), expected->GetLinkMode());
    EXPECT_STREQ(actual->GetUserDataID(), expected->GetUserDataID());
    EXPECT_STREQ(actual->GetUserData(), expected->GetUserData());
    // Stops this helper, not the calling test, when the counts differ, so the loop does not read
    // past the shorter array.
    ASSERT_EQ(actual->GetControlPointIndicesCount(), expected->GetControlPointIndicesCount());
    for (int i = 0; i < expected->GetControlPointIndicesCount(); ++i) {
        EXPECT_EQ(actual->GetControlPointIndices()[i], expected->GetControlPointIndices()[i]);
        EXPECT_EQ(actual->GetControlPointWeights()[i], expected->GetControlPointWeights()[i]);
    }
    EXPECT_EQ(actual->IsTransformParentSet(), expected->IsTransformParentSet());
    EXPECT_TRUE(MatricesNear(actual->GetTransformMatrix(), expected->GetTransformMatrix(), 1e-9));
    EXPECT_TRUE(MatricesNear(actual->GetTransformLinkMatrix(), expected->GetTransformLinkMatrix(), 1e-9));
    EXPECT_TRUE(MatricesNear(actual->GetTransformAssociateModelMatrix(),
                             expected->GetTransformAssociateModelMatrix(), 1e-9));
    EXPECT_TRUE(MatricesNear(actual->GetTransformParentMatrix(), expected->GetTransformParentMatrix(), 1e-9));
}

// Builds three different clusters, turns them into deformers, removes them from the mesh and
// builds them again from the deformers alone. Copies taken beforehand say what has to come back.
TEST_F(SceneSkinTest, ClustersSurviveTheRoundTripThroughDeformers) {
    NZynNode* body = nullptr;
    NZynMesh* mesh = SkinnedMesh("Body", &body);
    NZynNode* arm = Node("Arm");
    NZynNode* leg = Node("Leg");
    NZynNode* hip = Node("Hip");
    NZynNode* pelvis = Node("Pelvis");
    struct Row {
        NZynNode* link;
        NZynNode* associate;
        // Null for a cluster without an associated model, which must come back as null too.
        int mode;
        // Whether the parent transform is set. Only the middle row sets it, so the comparison
        // covers clusters with and without one.
        bool parent;
    };
    const Row rows[] = {
        {arm, nullptr, ClusterLinkNone, false},
        {leg, hip, ClusterLinkAdditive, true},
        {hip, pelvis, ClusterLinkTotal1, false},
    };
    std::vector<NZynCluster*> expected;
    for (int r = 0; r < 3; ++r) {
        const Row& row = rows[r];
        NZynCluster* cluster = Cluster(mesh, row.link);
        cluster->SetAssociateModel(row.associate);
        cluster->SetLinkMode(row.mode);
        cluster->SetUserData(NString("Key"), NString(std::to_string(r).c_str()));
        // Number and position of the points depend on the row, so clusters that got mixed up would
        // not match. Row 2 has the indexes 20 to 25 with weights 0.125 to 0.75; these multiples of
        // an eighth are exact in binary.
        for (int i = 0; i < 4 + r; ++i) {
            cluster->AddControlPointIndex(10 * r + i, 0.125 * (i + 1));
        }
        cluster->SetTransformTranslation(NZynVector4(r, 2.0, -3.0, 0.0));
        cluster->SetTransformRotation(NZynVector4(10.0, 20.0 * r, 30.0, 0.0));
        cluster->SetTransformScaling(NZynVector4(1.0, 2.0, 0.5, 0.0));
        cluster->SetTransformLinkTranslation(NZynVector4(0.0, r, 1.0, 0.0));
        cluster->SetTransformLinkRotation(NZynVector4(-45.0, 0.0, 5.0 * r, 0.0));
        cluster->SetTransformAssociateModelTranslation(NZynVector4(7.0, 8.0, r, 0.0));
        cluster->SetTransformAssociateModelScaling(NZynVector4(3.0, 3.0, 3.0, 0.0));
        if (row.parent) {
            cluster->SetTransformParentTranslation(NZynVector4(0.5, 0.25, 0.125, 0.0));
            cluster->SetTransformParentRotation(NZynVector4(30.0, 0.0, 60.0, 0.0));
        }
        // The original leaves the mesh further down. This copy is never added to a geometry, so
        // neither conversion touches it.
        NZynCluster* copy = manager.CreateCluster();
        copy->Copy(*cluster);
        expected.push_back(copy);
    }

    // The result counts skins, one for the single mesh with clusters, and not the three
    // sub-deformers.
    EXPECT_EQ(scene->CreateDeformersFromClusters(), 1);
    ASSERT_EQ(registry->GetDeformerCount(NZynDeformer::DeformerSkin), 1);
    NZynDeformer* skin = registry->GetDeformer(0, NZynDeformer::DeformerSkin);
    EXPECT_STREQ(skin->GetName(), "Deformer::Skin Body");
    EXPECT_TRUE(body->GetNodeProperties()->IsConnectedSrc(skin->GetProperties()));
    EXPECT_EQ(SubDeformerNames(),
              (std::vector<std::string>{"SubDeformer::Cluster Arm", "SubDeformer::Cluster Leg",
                                        "SubDeformer::Cluster Hip"}));
    for (int r = 0; r < 3; ++r) {
        NZynDeformer* sub = registry->GetDeformer(r, NZynDeformer::DeformerCluster);
        EXPECT_EQ(registry->GetReferenceCount(RegistryListDeformer, sub), 1);
        // The sub-deformers are sources of the skin in the order of the clusters. The way back
        // depends on this order to put each cluster at its old index.
        EXPECT_EQ(skin->GetProperties()->GetSource(r), sub->GetProperties());
        EXPECT_TRUE(sub->GetProperties()->IsConnectedSrc(rows[r].link->GetNodeProperties()));
        // The associated model is connected to this property, while the linked bone is connected
        // to the sub-deformer itself. That keeps the two apart when the connections are read; the
        // first row has no associate, hence no source.
        NProperty* reference = sub->GetProperties()->FindProperty("SrcModelReference");
        ASSERT_NE(reference, nullptr);
        EXPECT_EQ(reference->GetSourceCount(), rows[r].associate != nullptr ? 1 : 0);
        EXPECT_EQ(sub->GetIndexCount(), 4 + r);
    }
    // The skin is no child of the node, nor are the sub-deformers parents of the bones.
    EXPECT_EQ(body->GetChildCount(), 0);
    EXPECT_EQ(arm->GetParent(), scene->GetRootNode());

    // With the mesh emptied, the three clusters found next can only have come from the deformers.
    mesh->ClearClusters();
    EXPECT_EQ(scene->CreateClustersFromDeformers(), 1);
    ASSERT_EQ(mesh->GetClusterCount(), 3);
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        ExpectSameCluster(mesh->GetCluster(r), expected[r]);
    }

    // One sub-deformer counted twice goes once, and everything the scene made goes.
    registry->AddDeformer(registry->GetDeformer(1, NZynDeformer::DeformerCluster));
    // The reference count of this sub-deformer is now 2. Destroying once per reference would
    // delete it twice.
    const int before = manager.GetDeformerCount();
    scene->DestroyAllDeformers();
    EXPECT_EQ(registry->GetDeformerCount(), 0);
    // One skin and three sub-deformers make four objects; the extra reference does not make it
    // five.
    EXPECT_EQ(manager.GetDeformerCount(), before - 4);
    // The clusters do not hold on to what went.
    EXPECT_EQ(mesh->GetCluster(1)->GetLink(), leg);
    // The connection from the skin to the node must go with the skin.
    EXPECT_EQ(body->GetNodeProperties()->GetSourceCount(), 0);
}

// A sub-deformer is named after its bone. If the name is taken anywhere in the scene, a number is
// added and raised until a free one is found.
TEST_F(SceneSkinTest, SubDeformerNamesCountUpWhileTaken) {
    NZynNode* arm = Node("Arm");
    NZynNode* armOne = Node("Arm 1");
    // Only the leading Model:: is dropped from a node name; the rest, ns::Arm, goes into the
    // sub-deformer name and so does not clash with Arm.
    NZynNode* spaced = Node("Model::ns::Arm");
    NZynMesh* first = SkinnedMesh("First");
    NZynMesh* second = SkinnedMesh("Model::ns::Second");
    // A deformer of the scene already holds one of the names.
    manager.CreateDeformer("Cluster Arm 2", "Cluster")->SetSceneRegistry(registry);
    // The calls alternate between the meshes on purpose to show that names are given mesh by mesh:
    // the last cluster added here belongs to the first mesh and is named second.
    Cluster(first, arm);
    Cluster(second, arm);
    Cluster(second, armOne);
    Cluster(second, arm);
    Cluster(second, spaced);
    Cluster(first, arm);

    EXPECT_EQ(scene->CreateDeformersFromClusters(), 2);
    // The deformer made by hand is listed first and holds number 2. The first mesh takes Arm and
    // Arm 1. In the second mesh Arm finds the plain name, 1 and 2 taken and becomes Arm 3; the
    // bone called Arm 1 finds its own name taken and becomes Arm 1 1; the next Arm becomes Arm 4.
    EXPECT_EQ(SubDeformerNames(), (std::vector<std::string>{
                                      "SubDeformer::Cluster Arm 2",
                                      "SubDeformer::Cluster Arm",
                                      "SubDeformer::Cluster Arm 1",
                                      "SubDeformer::Cluster Arm 3",
                                      "SubDeformer::Cluster Arm 1 1",
                                      "SubDeformer::Cluster Arm 4",
                                      "SubDeformer::Cluster ns::Arm",
                                  }));
    EXPECT_STREQ(registry->GetDeformer(0, NZynDeformer::DeformerSkin)->GetName(), "Deformer::Skin First");
    EXPECT_STREQ(registry->GetDeformer(1, NZynDeformer::DeformerSkin)->GetName(),
                 "Deformer::Skin ns::Second");
}

// Names are unique across the scene and not just within one skin, so the second mesh gets a number
// although it has a single cluster.
TEST_F(SceneSkinTest, TwoSkinnedMeshesLinkingOneBone) {
    NZynNode* arm = Node("Arm");
    Cluster(SkinnedMesh("A"), arm);
    Cluster(SkinnedMesh("B"), arm);
    EXPECT_EQ(scene->CreateDeformersFromClusters(), 2);
    EXPECT_EQ(SubDeformerNames(),
              (std::vector<std::string>{"SubDeformer::Cluster Arm", "SubDeformer::Cluster Arm 1"}));
}

TEST_F(SceneSkinTest, OnlyGeometryNodesWithClustersGetASkinAndOnlyLinkedClustersASubDeformer) {
    NZynNode* arm = Node("Arm");
    NZynNode* gone = Node("Gone");
    NZynNode* skinned = nullptr;
    NZynMesh* mesh = SkinnedMesh("Skinned", &skinned);
    Cluster(mesh, nullptr);
    // Linked while the node exists and orphaned by the DestroyNode call below, so the conversion
    // meets a cluster whose bone has gone.
    Cluster(mesh, gone);
    Cluster(mesh, arm);
    manager.DestroyNode(gone, false);
    // A mesh without clusters, which must not receive an empty skin.
    SkinnedMesh("Bare");
    // A skeleton node is not a geometry, whatever is connected to it.
    Node("Bone")->SetNodeAttribute(manager.CreateSkeleton());

    EXPECT_EQ(scene->CreateDeformersFromClusters(), 1);
    // One skin and one sub-deformer: the cluster without a link and the one whose bone was
    // destroyed add nothing.
    EXPECT_EQ(registry->GetDeformerCount(), 2);
    EXPECT_EQ(SubDeformerNames(), std::vector<std::string>{"SubDeformer::Cluster Arm"});
    EXPECT_EQ(skinned->GetNodeProperties()->GetSourceCount(), 1);
}

// The deformers are connected by hand here, so the reverse step is tested without help from the
// forward one. It goes from a node to its skin, from the skin to the sub-deformers and from those
// to the bones.
TEST_F(SceneSkinTest, ClustersAreReadFromTheSkinsConnections) {
    NZynNode* arm = Node("Arm");
    NZynNode* hip = Node("Hip");
    NZynNode* a = nullptr;
    NZynNode* b = nullptr;
    NZynMesh* meshA = SkinnedMesh("A", &a);
    NZynMesh* meshB = SkinnedMesh("B", &b);
    NZynNode* bone = Node("Bone");
    bone->SetNodeAttribute(manager.CreateSkeleton());

    // One skin on two meshes and a skeleton, with a sub-deformer, a second skin among its sources and a
    // sub-deformer without connected nodes.
    NZynDeformer* skin = manager.CreateDeformer("Skin", "Skin");
    NZynDeformer* linked = manager.CreateDeformer("Linked", "Cluster");
    NZynDeformer* otherSkin = manager.CreateDeformer("Other", "Skin");
    NZynDeformer* bare = manager.CreateDeformer("Bare", "Cluster");
    for (NZynDeformer* deformer : {skin, linked, otherSkin, bare}) {
        // Setting the link enters the deformer into the registry of the scene; no separate call
        // adds it.
        deformer->SetSceneRegistry(registry);
    }
    linked->AddIndexWeight(3, 0.5);
    linked->SetLinkMode(ClusterLinkTotal1);
    a->GetNodeProperties()->ConnectSrc(skin->GetProperties(), 0);
    // The skeleton is connected between the two meshes, so passing over it must not end the search
    // before the second mesh.
    bone->GetNodeProperties()->ConnectSrc(skin->GetProperties(), 0);
    b->GetNodeProperties()->ConnectSrc(skin->GetProperties(), 0);
    skin->GetProperties()->ConnectSrc(linked->GetProperties(), 0);
    skin->GetProperties()->ConnectSrc(otherSkin->GetProperties(), 0);
    skin->GetProperties()->ConnectSrc(bare->GetProperties(), 0);
    linked->GetProperties()->ConnectSrc(arm->GetNodeProperties(), 0);
    // Connected to the property and not to the sub-deformer, which makes this node the associated
    // model and not a second bone.
    linked->GetProperties()->FindProperty("SrcModelReference")->ConnectSrc(hip->GetNodeProperties(), 0);

    // Counts the two meshes; the skeleton node has the skin connected but is no geometry.
    EXPECT_EQ(scene->CreateClustersFromDeformers(), 2);
    for (NZynMesh* mesh : {meshA, meshB}) {
        // The skin has three sources but gives two clusters: the other skin among them is passed
        // over.
        ASSERT_EQ(mesh->GetClusterCount(), 2);
        NZynCluster* first = mesh->GetCluster(0);
        EXPECT_EQ(first->GetLink(), arm);
        EXPECT_STREQ(first->GetLinkName(), "Model::Arm");
        EXPECT_EQ(first->GetAssociateModel(), hip);
        EXPECT_EQ(first->GetLinkMode(), ClusterLinkTotal1);
        ASSERT_EQ(first->GetControlPointIndicesCount(), 1);
        EXPECT_EQ(first->GetControlPointIndices()[0], 3);
        // The sub-deformer without connected nodes still becomes a cluster, with neither link nor
        // associated model, and keeps its place in the order.
        NZynCluster* second = mesh->GetCluster(1);
        EXPECT_EQ(second->GetLink(), nullptr);
        EXPECT_EQ(second->GetAssociateModel(), nullptr);
    }
    // The clusters are separate objects.
    EXPECT_NE(meshA->GetCluster(0), meshB->GetCluster(0));
}

// Skin and materials are all sources of the same node, so each reading step has to pick out its
// own kind and ignore the rest.
TEST_F(SceneSkinTest, SkinAndMaterialConnectionsOfOneNodeAreToldApart) {
    NZynNode* arm = Node("Arm");
    NZynNode* body = nullptr;
    NZynMesh* mesh = SkinnedMesh("Body", &body);
    Cluster(mesh, arm);
    NZynMaterial* red = manager.CreateMaterial("Red");
    NZynMaterial* blue = manager.CreateMaterial("Blue");
    NZynLayerElementMaterial* element = mesh->GetLayer(mesh->CreateLayer())->GetOrCreateMaterials();
    element->SetMappingMode(MappingByPolygon);
    element->SetReferenceMode(ReferenceDirect);
    element->GetDirectArray().Add(red);
    element->GetDirectArray().Add(blue);

    // The skin becomes the node's first source, the materials follow.
    EXPECT_EQ(scene->CreateDeformersFromClusters(), 1);
    scene->ConnectLayerMaterials();
    // One skin and two materials.
    ASSERT_EQ(body->GetNodeProperties()->GetSourceCount(), 3);

    // Both the material array and the clusters are emptied, so what is checked below has to come
    // from the connections.
    element->GetDirectArray().Clear();
    mesh->ClearClusters();
    scene->FillLayerMaterialsFromConnections();
    EXPECT_EQ(scene->CreateClustersFromDeformers(), 1);
    ASSERT_EQ(element->GetDirectArray().GetCount(), 2);
    // Red must be at index 0 although the skin is the node's first source: the skin neither takes
    // a place in the array nor shifts the materials.
    EXPECT_EQ(element->GetDirectArray()[0], red);
    EXPECT_EQ(element->GetDirectArray()[1], blue);
    ASSERT_EQ(mesh->GetClusterCount(), 1);
    EXPECT_EQ(mesh->GetCluster(0)->GetLink(), arm);

    scene->DestroyAllDeformers();
    // Only the skin's connection goes; the two materials stay connected.
    EXPECT_EQ(body->GetNodeProperties()->GetSourceCount(), 2);
}

// Three hundred meshes link the same bone, so each new name meets all the earlier ones and must
// take the next number without gaps or repeats.
TEST_F(SceneSkinTest, ManySkinsLinkingOneBoneGetConsecutiveNumbers) {
    NZynNode* arm = Node("Arm");
    const int meshes = 300;
    for (int i = 0; i < meshes; ++i) {
        Cluster(SkinnedMesh("M"), arm);
    }
    EXPECT_EQ(scene->CreateDeformersFromClusters(), meshes);
    const std::vector<std::string> names = SubDeformerNames();
    ASSERT_EQ(names.size(), static_cast<std::size_t>(meshes));
    EXPECT_EQ(names.front(), "SubDeformer::Cluster Arm");
    // The first name has no number, so 300 names end at 299.
    EXPECT_EQ(names.back(), "SubDeformer::Cluster Arm " + std::to_string(meshes - 1));
    scene->DestroyAllDeformers();
    // All 600 deformers are gone from the manager as well, one skin and one sub-deformer for each
    // mesh.
    EXPECT_EQ(manager.GetDeformerCount(), 0);
}

} // namespace
