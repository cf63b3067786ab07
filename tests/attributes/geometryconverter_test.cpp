// The geometry converter: triangulation strip order and polygons of every size, the gathering of per-corner
// and per-polygon layer data, in-place triangulation keeping shape keys, cluster conversion and the split of
// control points per polygon vertex.
#include "attributes/geometryconverter.h"

#include "animation/fcurve.h"
#include "attributes/camera.h"
#include "attributes/cluster.h"
#include "attributes/mesh.h"
#include "attributes/shape.h"
#include "attributes/weightedlinktable.h"
#include "foundation/kinematics.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/takenode.h"

#include "meshtesting.h"

#include "common/geometrychecks.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

using namespace zyn;

namespace {

using zyntest::Triangle;

using zyntest::Triangles;

// Counts up from first, so Sequence(4, 3) gives {4, 5, 6} and a count of 0 gives an empty vector.
// The count must not be negative, since the cast to size_t would turn it into a huge length. Used
// as a polygon, position k holds control point first + k, which makes corners easy to trace.
std::vector<int> Sequence(int first, int count) {
    std::vector<int> out(static_cast<std::size_t>(count));
    std::iota(out.begin(), out.end(), first);
    return out;
}

// Gives each test its own manager with one converter already made, which is why the converter
// count starts at 1. Members are initialised in the order they are declared, so the manager has to
// stay above the reference whose initialiser calls it.
class NZynGeometryConverterTest : public ::testing::Test {
protected:
    NZynObjectManager manager;
    NZynGeometryConverter& converter = *manager.CreateGeometryConverter();
};

} // namespace

TEST_F(NZynGeometryConverterTest, ManagerListsAndDestroysConverters) {
    EXPECT_EQ(manager.GetGeometryConverterCount(), 1);
    EXPECT_EQ(converter.GetObjectManager(), &manager);
    NZynGeometryConverter* second = manager.CreateGeometryConverter();
    EXPECT_EQ(manager.GetGeometryConverterCount(), 2);
    EXPECT_TRUE(manager.DestroyGeometryConverter(second));
    // The same pointer is passed again after its converter is gone. The call must answer false and
    // must not remove the fixture's converter in its place.
    EXPECT_FALSE(manager.DestroyGeometryConverter(second));
    EXPECT_EQ(manager.GetGeometryConverterCount(), 1);
}

// The control point triples are compared in order, so the same triangles in another order or with
// rotated corners fail. A polygon of n corners gives n - 2 triangles. The last one of the hexagon,
// {3, 4, 5}, does not touch corner 0, so the cut is not a plain fan.
TEST_F(NZynGeometryConverterTest, PolygonsAreCutInStripOrder) {
    struct Case {
        std::vector<int> polygon;
        std::vector<Triangle> expected;
    };
    // The expected triples are control point indices. In the first four cases these equal the
    // positions in the polygon. In the last, the position triangles {0, 1, 2} and {2, 3, 0} are
    // looked up in {7, 5, 9, 8} and become {7, 5, 9} and {9, 8, 7}.
    const Case cases[] = {
        {{0, 1, 2}, {{0, 1, 2}}},
        {{0, 1, 2, 3}, {{0, 1, 2}, {2, 3, 0}}},
        {{0, 1, 2, 3, 4}, {{0, 1, 2}, {2, 3, 0}, {0, 3, 4}}},
        {{0, 1, 2, 3, 4, 5}, {{0, 1, 2}, {2, 3, 0}, {0, 3, 5}, {3, 4, 5}}},
        // Positions map to the polygon's own control points.
        {{7, 5, 9, 8}, {{7, 5, 9}, {9, 8, 7}}},
    };
    for (const Case& c : cases) {
        NZynMesh* mesh = manager.CreateMesh();
        mesh->InitControlPoints(10);
        AddPolygons(*mesh, {c.polygon});
        NZynMesh* result = converter.TriangulateMesh(mesh);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(Triangles(*result), c.expected) << c.polygon.size();
        EXPECT_EQ(result->GetControlPointsCount(), 10);
        EXPECT_EQ(mesh->GetPolygonCount(), 1) << "the source is unchanged";
    }
}

// A polygon with fewer than three corners makes no triangle but still takes up room among the
// source's polygon vertices. With n = 2 the mesh holds {0, 1} and {2, 3, 4}, and the result must
// be the single triangle {2, 3, 4}. A converter that did not step over the dropped corners would
// read the wrong ones.
TEST_F(NZynGeometryConverterTest, PolygonsOfEverySizeMakeTheirTrianglesAndDoNotShiftTheNext) {
    for (int n : {1, 2, 3, 4, 173, 1000}) {
        NZynMesh* mesh = manager.CreateMesh();
        mesh->InitControlPoints(n + 3);
        // The polygon is followed by a triangle over the last three points.
        AddPolygons(*mesh, {Sequence(0, n), {n, n + 1, n + 2}});
        NZynMesh* result = converter.TriangulateMesh(mesh);
        ASSERT_NE(result, nullptr);
        std::vector<Triangle> triangles = Triangles(*result);
        const int made = n < 3 ? 0 : n - 2;
        ASSERT_EQ(static_cast<int>(triangles.size()), made + 1) << n;
        EXPECT_EQ(triangles.back(), (Triangle{n, n + 1, n + 2})) << n;
        if (n >= 3) {
            // The strip function writes three positions per triangle into a buffer the caller
            // sizes beforehand, and returns the number of ints, not of triangles: 2994 for n =
            // 1000. As this polygon is 0 to n - 1, a position is also its control point index and
            // needs no lookup.
            std::vector<int> strip(3 * static_cast<std::size_t>(n - 2));
            ASSERT_EQ(TriangulatePolygon(strip.data(), n), 3 * (n - 2));
            for (int t = 0; t < made; ++t) {
                EXPECT_EQ(triangles[t], (Triangle{strip[3 * t], strip[3 * t + 1], strip[3 * t + 2]})) << n;
            }
        }
        EXPECT_EQ(result->GetPolygonVertexCount(), 3 * (made + 1));
    }
}

TEST_F(NZynGeometryConverterTest, RunsOfMixedPolygonSizesEachGetTheirOwnStripAndMaterial) {
    // Sizes repeat and change back and forth, so a strip reused from the previous polygon shows.
    const std::vector<int> sizes = {4, 4, 5, 3, 4, 1, 6, 6, 2, 4, 173, 4};
    NZynMesh* mesh = manager.CreateMesh();
    std::vector<std::vector<int>> polygons;
    int next = 0;
    for (int n : sizes) {
        // The polygons share no control points: the first is {0, 1, 2, 3}, the second {4, 5, 6,
        // 7}. An index in the result therefore tells which polygon it came from.
        polygons.push_back(Sequence(next, n));
        next += n;
    }
    mesh->InitControlPoints(next);
    mesh->InitMaterialIndices(MeshMappingByPolygon);
    for (std::size_t b = 0; b < polygons.size(); ++b) {
        mesh->BeginPolygon(static_cast<int>(b) + 1);
        for (int index : polygons[b]) {
            mesh->AddPolygon(index);
        }
        mesh->EndPolygon();
    }

    std::vector<Triangle> expected;
    std::vector<int> materials;
    for (std::size_t b = 0; b < polygons.size(); ++b) {
        const int n = sizes[b];
        // Sizes 1 and 2 give an empty buffer, whose data() may be null, so the strip function must
        // write nothing for them. Those polygons add no triangle, and their materials 6 and 9 are
        // absent from the expected list.
        std::vector<int> strip(3 * static_cast<std::size_t>(n < 3 ? 0 : n - 2));
        const int corners = TriangulatePolygon(strip.data(), n);
        for (int c = 0; c < corners; c += 3) {
            // Strip positions are turned into control points through the polygon: the second
            // polygon's second strip triangle {2, 3, 0} becomes {6, 7, 4} and carries material 2.
            expected.push_back({polygons[b][strip[c]], polygons[b][strip[c + 1]], polygons[b][strip[c + 2]]});
            materials.push_back(static_cast<int>(b) + 1);
        }
    }
    NZynMesh* result = converter.TriangulateMesh(mesh);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(Triangles(*result), expected);
    EXPECT_EQ(result->GetPolygonVertexCount(), 3 * static_cast<int>(expected.size()));
    const NBlockArray<int>& indices = result->GetLayer(0)->GetMaterials()->GetIndexArray();
    EXPECT_EQ(std::vector<int>(indices.begin(), indices.end()), materials);
    // No polygon was given a group, so each triangle must report -1. A material number carried
    // over into the group would show here.
    for (int p = 0; p < result->GetPolygonCount(); ++p) {
        EXPECT_EQ(result->GetPolygonGroup(p), -1) << p;
    }
}

TEST_F(NZynGeometryConverterTest, MaterialIndicesByPolygonFollowTheTriangles) {
    NZynMesh* mesh = manager.CreateMesh();
    BuildSquare(*mesh);
    NZynMesh* quad = manager.CreateMesh();
    AddPoints(*quad, {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}});
    quad->InitMaterialIndices(MeshMappingByPolygon);
    quad->BeginPolygon(3);
    for (int k = 0; k < 4; ++k) {
        quad->AddPolygon(k);
    }
    quad->EndPolygon();
    NZynMesh* result = converter.TriangulateMesh(quad);
    ASSERT_NE(result, nullptr);
    const NBlockArray<int>& indices = result->GetLayer(0)->GetMaterials()->GetIndexArray();
    ASSERT_EQ(indices.GetCount(), 2);
    EXPECT_EQ(indices[0], 3);
    EXPECT_EQ(indices[1], 3);

    // "AllSame" is left as it is.
    mesh->InitMaterialIndices(MeshMappingAllSame);
    NBlockArray<int>& sourceIndices = mesh->GetLayer(0)->GetMaterials()->GetIndexArray();
    sourceIndices.Add(5);
    result = converter.TriangulateMesh(mesh);
    ASSERT_NE(result, nullptr);
    const NZynLayerElementMaterial* same = result->GetLayer(0)->GetMaterials();
    EXPECT_EQ(same->GetMappingMode(), MappingAllSame);
    // Comparing with the source's own count holds whether or not InitMaterialIndices left entries
    // ahead of the 5. What matters is that the array is not stretched to one entry per triangle.
    ASSERT_EQ(same->GetIndexArray().GetCount(), sourceIndices.GetCount());
    for (int i = 0; i < sourceIndices.GetCount(); ++i) {
        EXPECT_EQ(same->GetIndexArray()[i], sourceIndices[i]);
    }
}

TEST_F(NZynGeometryConverterTest, PerCornerAndPerPolygonElementsOfEveryLayerAreGathered) {
    NZynMesh* mesh = manager.CreateMesh();
    mesh->InitControlPoints(6);
    // The quads share points 1 and 4, so data gathered by control point would differ from data
    // gathered by polygon vertex. The third triangle starts at point 1, but at polygon vertex 4,
    // and the normal expected there is 4.
    AddPolygons(*mesh, {{0, 1, 4, 3}, {1, 2, 5, 4}});
    // Layer 0: one normal per polygon vertex, its x the position.
    mesh->InitNormals(8);
    for (int k = 0; k < 8; ++k) {
        mesh->GetNormals()[k] = NZynVector4(k, 0, 0, 0);
    }
    // Layer 1: polygon groups per polygon, and UV indices per polygon vertex.
    const int second = mesh->CreateLayer();
    ASSERT_EQ(second, 1);
    NZynLayer* layer = mesh->GetLayer(second);
    NZynLayerElementPolygonGroup* groups = layer->SetPolygonGroups(new NZynLayerElementPolygonGroup);
    groups->SetMappingMode(MappingByPolygon);
    groups->GetDirectArray().Add(7);
    groups->GetDirectArray().Add(9);
    NZynLayerElementUV* uvs = layer->GetOrCreateUVs();
    uvs->SetMappingMode(MappingByPolygonVertex);
    uvs->SetReferenceMode(ReferenceIndexToDirect);
    for (int k = 0; k < 8; ++k) {
        uvs->GetIndexArray().Add(100 + k);
    }

    NZynMesh* result = converter.TriangulateMesh(mesh);
    ASSERT_NE(result, nullptr);
    // Entry k is the source polygon vertex behind result corner k. Each quad is cut as {0, 1, 2}
    // and {2, 3, 0}, counted from its first polygon vertex. That is 4 for the second quad, whose
    // last triangle is therefore 6, 7, 4.
    const std::vector<int> corners = {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4};
    ASSERT_EQ(result->GetNormalsCount(), 12);
    NZynLayer* resultSecond = result->GetLayer(1);
    ASSERT_EQ(resultSecond->GetUVs()->GetIndexArray().GetCount(), 12);
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(result->GetNormals()[k][0], corners[k]) << k;
        EXPECT_EQ(resultSecond->GetUVs()->GetIndexArray()[k], 100 + corners[k]) << k;
        NZynVector4 normal;
        result->GetPolygonVertexNormal(k / 3, k % 3, normal);
        EXPECT_EQ(normal[0], corners[k]) << k;
    }
    const NBlockArray<int>& resultGroups = resultSecond->GetPolygonGroups()->GetDirectArray();
    ASSERT_EQ(resultGroups.GetCount(), 4);
    EXPECT_EQ(std::vector<int>(resultGroups.GetArray(), resultGroups.GetArray() + 4),
              (std::vector<int>{7, 7, 9, 9}));
}

TEST_F(NZynGeometryConverterTest, NullSourceGivesNull) {
    EXPECT_EQ(converter.TriangulateMesh(nullptr), nullptr);
    EXPECT_FALSE(converter.TriangulateInPlace(nullptr));
    EXPECT_FALSE(converter.SplitMeshControlPoints(nullptr));
}

TEST_F(NZynGeometryConverterTest, TriangulateInPlaceKeepsShapeKeysOfEveryTakeButDefault) {
    NZynNode* node = manager.CreateNode("Face");
    node->AddTakeNode("Take 001");
    NZynMesh* mesh = manager.CreateMesh();
    BuildSquare(*mesh);
    node->SetNodeAttribute(mesh);
    NZynShape* shape = manager.CreateShape();
    shape->InitControlPoints(4);
    ASSERT_EQ(mesh->AddShape(shape, "Smile"), 0);
    // Both takes get keys, so an empty curve on the default take afterwards means its key was
    // dropped, not that there was none to copy.
    mesh->GetShapeChannel(node->GetTakeNode(0), 0)->KeyAppend(NTime(0), 10.0f);
    NFCurve* take1 = mesh->GetShapeChannel(node->GetTakeNode(1), 0);
    take1->KeyAppend(NTime(0), 20.0f);
    take1->KeyAppend(NTime(1000), 80.0f);
    const int attributes = manager.GetNodeAttributeCount();

    ASSERT_TRUE(converter.TriangulateInPlace(node));
    NZynMesh* result = static_cast<NZynMesh*>(node->GetNodeAttribute());
    // From here on the old mesh is gone. Its pointer is only compared, and its curve take1 is not
    // read again, so the kept keys are checked on a newly fetched curve against literal values.
    ASSERT_NE(result, mesh);
    EXPECT_EQ(result->GetPolygonCount(), 2);
    ASSERT_EQ(result->GetShapeCount(), 1);
    EXPECT_STREQ(result->GetShapeName(0)->Buffer(), "Smile");
    EXPECT_EQ(result->GetShapeChannel(node->GetTakeNode(0), 0)->KeyGetCount(), 0);
    NFCurve* kept = result->GetShapeChannel(node->GetTakeNode(1), 0);
    ASSERT_EQ(kept->KeyGetCount(), 2);
    EXPECT_EQ(kept->KeyGet(1).GetValue(), 80.0f);
    EXPECT_EQ(manager.GetNodeAttributeCount(), attributes) << "the old mesh is destroyed";
}

TEST_F(NZynGeometryConverterTest, TriangulateInPlaceOnACameraAnswersFalse) {
    NZynNode* node = manager.CreateNode("Eye");
    NZynCamera* camera = manager.CreateCamera();
    node->SetNodeAttribute(camera);
    EXPECT_FALSE(converter.TriangulateInPlace(node));
    EXPECT_EQ(node->GetNodeAttribute(), camera);
    EXPECT_FALSE(converter.TriangulateInPlace(manager.CreateNode("Empty")));
}

TEST_F(NZynGeometryConverterTest, ClusterListSharesAPointsInfluenceAndReportsTotal1) {
    // Two source points, three targets: target t takes point 0 with weight 1 - t / 2, point 1 with t / 2.
    NZynWeightedLinkTable links(2, 3);
    links.Add(0, 0, 1.0);
    links.Add(0, 1, 1.0);
    links.Add(1, 1, 1.0);
    // Link weights are normalised per target. Point 1 is the only source of target 2, so this
    // weight counts as 4 / 4 = 1, while target 1 has two links of 1 and takes half from each
    // point.
    links.Add(1, 2, 4.0);
    NZynCluster* a = manager.CreateCluster();
    NZynCluster* b = manager.CreateCluster();
    a->SetLinkMode(ClusterLinkNone);
    b->SetLinkMode(ClusterLinkAdditive);
    a->AddControlPointIndex(0, 0.5);
    a->AddControlPointIndex(7, 1.0); // outside the source points: skipped
    b->AddControlPointIndex(0, 0.5);
    // Point 1 is influenced by cluster b alone, so its share is the whole, -2 / -2 = 1, and the
    // sign does not reach the result.
    b->AddControlPointIndex(1, -2.0);
    NZynCluster* clusters[] = {a, b};
    NBlockArray<NZynCluster*> made{4};
    ASSERT_TRUE(converter.ConvertClusterList(clusters, 2, 2, 3, links, made));
    ASSERT_EQ(made.GetCount(), 2);
    EXPECT_EQ(made[0]->GetLinkMode(), ClusterLinkTotal1);
    EXPECT_EQ(made[1]->GetLinkMode(), ClusterLinkTotal1);
    // Cluster a: half of point 0 -> target 0 gets 0.5, target 1 gets 0.5 x 0.5.
    ASSERT_EQ(made[0]->GetControlPointIndicesCount(), 2);
    EXPECT_EQ(made[0]->GetControlPointIndices()[0], 0);
    EXPECT_DOUBLE_EQ(made[0]->GetControlPointWeights()[0], 0.5);
    EXPECT_EQ(made[0]->GetControlPointIndices()[1], 1);
    EXPECT_DOUBLE_EQ(made[0]->GetControlPointWeights()[1], 0.25);
    // Cluster b: half of point 0 and all of point 1; the weights of every target sum to 1 over both.
    ASSERT_EQ(made[1]->GetControlPointIndicesCount(), 3);
    // Cluster b reaches all three targets, so its weight t is read as that of target t. Cluster a
    // has no entry for target 2, so its entries are searched by index. The sums are 0.5 + 0.5,
    // 0.75 + 0.25 and 1 + 0.
    for (int t = 0; t < 3; ++t) {
        double sum = made[1]->GetControlPointWeights()[t];
        for (int k = 0; k < made[0]->GetControlPointIndicesCount(); ++k) {
            if (made[0]->GetControlPointIndices()[k] == t) {
                sum += made[0]->GetControlPointWeights()[k];
            }
        }
        EXPECT_DOUBLE_EQ(sum, 1.0) << t;
    }
}

TEST_F(NZynGeometryConverterTest, SplitGivesEveryPolygonVertexItsOwnPoint) {
    NZynMesh* mesh = manager.CreateMesh();
    mesh->InitControlPoints(6);
    for (int i = 0; i < 6; ++i) {
        mesh->GetControlPoints()[i] = NZynVector4(i, 0, 0, 1);
    }
    AddPolygons(*mesh, {{0, 1, 4, 3}, {1, 2, 5, 4}});
    mesh->InitNormals(8);
    NZynCluster* cluster = manager.CreateCluster();
    cluster->SetLinkMode(ClusterLinkAdditive);
    cluster->AddControlPointIndex(4, 0.75);
    mesh->AddCluster(cluster);

    ASSERT_TRUE(converter.SplitMeshControlPoints(mesh));
    const std::vector<int> old = {0, 1, 4, 3, 1, 2, 5, 4};
    ASSERT_EQ(mesh->GetControlPointsCount(), 8);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(mesh->GetPolygonVertices()[k], k);
        EXPECT_EQ(mesh->GetControlPoints()[k][0], old[k]);
    }
    // With one point per polygon vertex, normal k belongs to point k, so the normals can now be
    // mapped by control point.
    EXPECT_EQ(mesh->GetLayer(0)->GetNormals()->GetMappingMode(), MappingByVertice);
    ASSERT_EQ(mesh->GetClusterCount(), 1);
    NZynCluster* split = mesh->GetCluster(0);
    ASSERT_EQ(split->GetControlPointIndicesCount(), 2);
    // Old point 4 stands at polygon vertices 2 and 7, so its one cluster entry becomes two. The
    // second still carries the full 0.75, so the weight is not divided between the copies.
    EXPECT_EQ(split->GetControlPointIndices()[0], 2);
    EXPECT_EQ(split->GetControlPointIndices()[1], 7);
    EXPECT_DOUBLE_EQ(split->GetControlPointWeights()[1], 0.75);
}

TEST_F(NZynGeometryConverterTest, SplitRefusesMeshesItCannotServe) {
    // Normals per control point.
    NZynMesh* byPoint = manager.CreateMesh();
    BuildSquare(*byPoint);
    byPoint->InitNormals();
    EXPECT_FALSE(converter.SplitMeshControlPoints(byPoint));

    // A polygon vertex outside the control points: nothing changes.
    NZynMesh* outside = manager.CreateMesh();
    outside->InitControlPoints(3);
    // Index 9 lies beyond the three points, so the polygon vertices have to be checked before
    // anything is written. The count, the index and the mapping mode below would show a split that
    // stopped halfway.
    AddPolygons(*outside, {{0, 1, 2, 9}});
    outside->InitNormals(4);
    EXPECT_FALSE(converter.SplitMeshControlPoints(outside));
    EXPECT_EQ(outside->GetControlPointsCount(), 3);
    EXPECT_EQ(outside->GetPolygonVertex(0, 3), 9);
    EXPECT_EQ(outside->GetLayer(0)->GetNormals()->GetMappingMode(), MappingByPolygonVertex);
}
