// Meshes: polygon building, the layer-0 conveniences, vertex normals and the winding test, hostile indices,
// splitting and merging control points, reset and copies.
#include "attributes/cluster.h"
#include "attributes/mesh.h"
#include "attributes/null.h"
#include "attributes/shape.h"

#include "meshtesting.h"
#include "scene/node.h"
#include "scene/objectmanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using namespace zyn;

namespace {

// Makes a distinct, aligned pointer from a small number, for example address 32 for n = 2. There
// is no material behind it, so a test may compare it but must not dereference it.
NZynMaterial* MeshMaterial(std::uintptr_t n) {
    return reinterpret_cast<NZynMaterial*>(n * 16);
}

// Copies the index array into a vector, so that length and content are compared in one check and a
// failure prints both.
std::vector<int> Indices(const NZynLayerElement* element) {
    std::vector<int> out;
    for (int i = 0; i < element->GetIndexArray().GetCount(); ++i) {
        out.push_back(element->GetIndexArray()[i]);
    }
    return out;
}

// The manager must be declared before the mesh reference, which is bound to a mesh it creates.
// That mesh already counts as one node attribute in each test.
class NZynMeshTest : public ::testing::Test {
protected:
    NZynObjectManager manager;
    NZynMesh& mesh = *manager.CreateMesh();
};

} // namespace

// AddPolygon answers how many corners the open polygon has so far. The indices 4 to 6 are stored
// although the mesh has no control points, so building a polygon does not check them.
TEST_F(NZynMeshTest, TriangleIsOnePolygonOfThreeVertices) {
    mesh.BeginPolygon(-1, -1, -1);
    EXPECT_EQ(mesh.AddPolygon(4), 1);
    EXPECT_EQ(mesh.AddPolygon(5), 2);
    EXPECT_EQ(mesh.AddPolygon(6), 3);
    mesh.EndPolygon();
    ASSERT_EQ(mesh.GetPolygonCount(), 1);
    EXPECT_EQ(mesh.GetPolygonSize(0), 3);
    EXPECT_EQ(mesh.GetPolygonGroup(0), -1);
    EXPECT_EQ(mesh.GetPolygonVertex(0, 2), 6);
    // Corner 3 is one past the end of the triangle, -1 lies before it, and polygon 1 does not
    // exist yet. All three give -1.
    EXPECT_EQ(mesh.GetPolygonVertex(0, 3), -1);
    EXPECT_EQ(mesh.GetPolygonVertex(0, -1), -1);
    EXPECT_EQ(mesh.GetPolygonVertex(1, 0), -1);
    EXPECT_EQ(mesh.GetPolygonVertices()[0], 4);
    EXPECT_EQ(mesh.GetLayerCount(), 1);
    // Beginning a polygon created layer 0, but a material of -1 creates no material element in it.
    EXPECT_EQ(mesh.GetLayer(0)->GetMaterials(), nullptr);

    // The third argument is the group, which is kept per polygon: 7 here and -1 for the triangle
    // before.
    mesh.BeginPolygon(-1, -1, 7);
    mesh.AddPolygon(0);
    EXPECT_EQ(mesh.GetPolygonGroup(1), 7);
    EXPECT_EQ(mesh.GetPolygonSize(5), -1);
    EXPECT_EQ(mesh.GetPolygonSize(-1), -1);
    EXPECT_EQ(mesh.GetPolygonGroup(2), -1);
}

// Without an open polygon the corner has nowhere to go. The call answers -1 and must not leave a
// stray vertex, which would shift the polygons that follow.
TEST_F(NZynMeshTest, AddPolygonBeforeAnyPolygonStoresNothing) {
    EXPECT_EQ(mesh.AddPolygon(0, 3), -1);
    EXPECT_EQ(mesh.GetPolygonVertexCount(), 0);
    EXPECT_EQ(mesh.GetPolygonCount(), 0);
}

TEST_F(NZynMeshTest, MaterialIndicesFollowTheMaterialMapping) {
    struct Case {
        int mapping;
        std::vector<int> expected;
        int mode;
    };
    // Expected indices and mode for materials 4, 5 and 6. By polygon each one is appended; with
    // all-same the single 0 stays whatever BeginPolygon is given; a mapping by polygon vertex is
    // treated as all-same, so the mode reads back different from the request.
    const Case cases[] = {{MeshMappingByPolygon, {4, 5, 6}, MeshMappingByPolygon},
                          {MeshMappingAllSame, {0}, MeshMappingAllSame},
                          {MeshMappingByPolygonVertex, {0}, MeshMappingAllSame}};
    for (const Case& c : cases) {
        NZynMesh* m = manager.CreateMesh();
        // The mapping has to be chosen before the polygons are begun, since BeginPolygon consults
        // it to decide whether to store the material.
        m->InitMaterialIndices(c.mapping);
        for (int material : {4, 5, 6}) {
            m->BeginPolygon(material, -1, -1);
            m->AddPolygon(0);
        }
        EXPECT_EQ(Indices(m->GetLayer(0)->GetMaterials()), c.expected) << c.mapping;
        EXPECT_EQ(m->GetMaterialMappingMode(), c.mode);
        EXPECT_EQ(m->GetLayer(0)->GetMaterials()->GetReferenceMode(), ReferenceIndexToDirect);
        EXPECT_EQ(m->GetMaterialIndices()[0], c.expected[0]);
    }
}

TEST_F(NZynMeshTest, FirstPolygonMakesAnEmptyMaterialElementOnlyOnce) {
    // A material index on the very first polygon creates the element, but with no mapping and no
    // stored index. The index 2 itself is not kept.
    mesh.BeginPolygon(2, -1, -1);
    NZynLayerElementMaterial* materials = mesh.GetLayer(0)->GetMaterials();
    ASSERT_NE(materials, nullptr);
    EXPECT_EQ(materials->GetMappingMode(), MappingNone);
    EXPECT_EQ(materials->GetIndexArray().GetCount(), 0);
    mesh.BeginPolygon(3, -1, -1);
    EXPECT_EQ(mesh.GetLayer(0)->GetMaterials(), materials);
    EXPECT_EQ(materials->GetIndexArray().GetCount(), 0);

    // Here the first polygon has no material and no texture, and giving them to the second one is
    // too late: neither element is created.
    NZynMesh* later = manager.CreateMesh();
    later->BeginPolygon(-1, -1, -1);
    later->BeginPolygon(2, 1, -1);
    EXPECT_EQ(later->GetLayer(0)->GetMaterials(), nullptr);
    EXPECT_EQ(later->GetLayer(0)->GetTextures(), nullptr);
}

TEST_F(NZynMeshTest, TextureIndicesFollowTheTextureMapping) {
    mesh.InitTextureIndices(MeshMappingByPolygon);
    for (int texture : {2, 0, 1}) {
        mesh.BeginPolygon(-1, texture, -1);
    }
    EXPECT_EQ(Indices(mesh.GetLayer(0)->GetTextures()), (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(mesh.GetTextureMappingMode(), MeshMappingByPolygon);
    // Choosing a mapping again discards the three stored indices and starts over with the single 0
    // of all-same.
    mesh.InitTextureIndices(MeshMappingAllSame);
    EXPECT_EQ(Indices(mesh.GetLayer(0)->GetTextures()), (std::vector<int>{0}));
    EXPECT_EQ(mesh.GetTextureMappingMode(), MeshMappingAllSame);
    EXPECT_EQ(mesh.GetTextureIndices()[0], 0);
}

// Builds two meshes with the same starting state, adds the same three triangles to one corner by
// corner and to the other in one call, and then compares them in full.
TEST_F(NZynMeshTest, AppendingTrianglesAtOnceEqualsBuildingThemOneByOne) {
    // Starting states: polygons already there, and per-polygon material and texture index arrays shorter
    // than, as long as and longer than the polygon list.
    struct Case {
        const char* name;
        int polygons;
        int materialIndices; // -1: no material element
        int textureIndices;  // -1: no texture element
        int materialMapping;
    };
    const Case cases[] = {
        {"empty mesh, no layer", 0, -1, -1, MeshMappingByPolygon},
        {"two polygons, no elements", 2, -1, -1, MeshMappingByPolygon},
        {"indices shorter than the polygons", 3, 1, 0, MeshMappingByPolygon},
        {"indices as long as the polygons", 2, 2, 2, MeshMappingByPolygon},
        {"indices longer than the polygons", 1, 4, 3, MeshMappingByPolygon},
        {"materials the same for all", 2, 1, -1, MeshMappingAllSame},
    };
    const std::vector<int> corners = {5, 6, 7, 7, 8, 5, 1, 2, 3};
    for (const Case& c : cases) {
        NZynMesh* built[2] = {manager.CreateMesh(), manager.CreateMesh()};
        for (NZynMesh* m : built) {
            for (int p = 0; p < c.polygons; ++p) {
                m->BeginPolygon(-1, -1, -1);
                // The starting polygons have two corners each, so the new triangles do not begin
                // at a multiple of three. An offset computed as polygon count times three would be
                // wrong here.
                m->AddPolygon(p);
                m->AddPolygon(p + 1);
            }
            if (c.materialIndices >= 0) {
                m->InitMaterialIndices(c.materialMapping);
                // Forces the index array to the length the case asks for, shorter or longer than
                // the polygon list. The values from 10 upwards make lost or shifted entries
                // visible, as those from 20 do for the textures.
                m->GetLayer(0)->GetMaterials()->GetIndexArray().SetCount(c.materialIndices);
                for (int i = 0; i < c.materialIndices; ++i) {
                    m->GetMaterialIndices()[i] = 10 + i;
                }
            }
            if (c.textureIndices >= 0) {
                m->InitTextureIndices(MeshMappingByPolygon);
                for (int i = 0; i < c.textureIndices; ++i) {
                    m->GetLayer(0)->GetTextures()->GetIndexArray().Add(20 + i);
                }
            }
        }
        for (std::size_t k = 0; k < corners.size(); k += 3) {
            built[0]->BeginPolygon(-1, -1, -1);
            for (std::size_t j = k; j < k + 3; ++j) {
                built[0]->AddPolygon(corners[j]);
            }
            built[0]->EndPolygon();
        }
        // The call returns the place of the nine new corner indices inside the mesh. They start at
        // 0 and the caller fills them in, three for each triangle.
        int* place = built[1]->AppendTriangles(3);
        ASSERT_NE(place, nullptr) << c.name;
        for (int k = 0; k < 9; ++k) {
            EXPECT_EQ(place[k], 0) << c.name;
            place[k] = corners[static_cast<std::size_t>(k)];
        }

        const NZynMesh& one = *built[0];
        const NZynMesh& bulk = *built[1];
        ASSERT_EQ(bulk.GetPolygonCount(), one.GetPolygonCount()) << c.name;
        ASSERT_EQ(bulk.GetPolygonVertexCount(), one.GetPolygonVertexCount()) << c.name;
        // Sizes and groups are compared for the polygons that were there before as well, so an
        // append that disturbs older polygons fails too.
        for (int p = 0; p < one.GetPolygonCount(); ++p) {
            EXPECT_EQ(bulk.GetPolygonSize(p), one.GetPolygonSize(p)) << c.name;
            EXPECT_EQ(bulk.GetPolygonGroup(p), one.GetPolygonGroup(p)) << c.name;
            for (int k = 0; k < one.GetPolygonSize(p); ++k) {
                EXPECT_EQ(bulk.GetPolygonVertex(p, k), one.GetPolygonVertex(p, k)) << c.name;
            }
        }
        ASSERT_EQ(bulk.GetLayerCount(), one.GetLayerCount()) << c.name;
        const NZynLayer* oneLayer = one.GetLayer(0);
        const NZynLayer* bulkLayer = bulk.GetLayer(0);
        // With the empty mesh the bulk call has to create layer 0 by itself, as BeginPolygon does
        // in the other mesh.
        ASSERT_NE(bulkLayer, nullptr) << c.name;
        // Compares whether the element exists before it is used: the bulk call must neither create
        // one nor lose one.
        ASSERT_EQ(bulkLayer->GetMaterials() != nullptr, oneLayer->GetMaterials() != nullptr) << c.name;
        if (oneLayer->GetMaterials() != nullptr) {
            // Comparing whole arrays covers the uneven starts too: short and long index arrays
            // must be padded or left just as BeginPolygon does it.
            EXPECT_EQ(Indices(bulkLayer->GetMaterials()), Indices(oneLayer->GetMaterials())) << c.name;
        }
        ASSERT_EQ(bulkLayer->GetTextures() != nullptr, oneLayer->GetTextures() != nullptr) << c.name;
        if (oneLayer->GetTextures() != nullptr) {
            EXPECT_EQ(Indices(bulkLayer->GetTextures()), Indices(oneLayer->GetTextures())) << c.name;
        }
    }
}

TEST_F(NZynMeshTest, AppendingNoOrTooManyTrianglesChangesNothing) {
    BuildSquare(mesh);
    // INT_MAX / 3 + 1 is 715827883, and three times that is 2147483649, more than an int can hold.
    // It is the smallest count whose corners overflow, so the limit is tested right at its edge.
    for (int count : {0, -1, INT_MAX / 3 + 1, INT_MAX}) {
        EXPECT_EQ(mesh.AppendTriangles(count), nullptr) << count;
        EXPECT_EQ(mesh.GetPolygonCount(), 1) << count;
        EXPECT_EQ(mesh.GetPolygonVertexCount(), 4) << count;
    }
}

// The second argument of AddPolygon is the UV index. It is stored for each corner under a mapping
// by polygon vertex and ignored under a mapping by control point, where the corner's point already
// selects the UV.
TEST_F(NZynMeshTest, UVIndicesAreStoredOnlyByPolygonVertexThroughIndices) {
    mesh.InitTextureUVMapping(MeshMappingByPolygonVertex);
    mesh.BeginPolygon();
    mesh.AddPolygon(7, 3);
    mesh.AddPolygon(8);
    mesh.AddPolygon(9, 1);
    // Corner 8 was added without a UV index and gets 0, so the index array stays in step with the
    // corners.
    EXPECT_EQ(Indices(mesh.GetLayer(0)->GetUVs()), (std::vector<int>{3, 0, 1}));
    EXPECT_EQ(mesh.GetTextureUVIndex(0, 0), 3);
    EXPECT_EQ(mesh.GetTextureUVIndex(0, 2), 1);
    EXPECT_EQ(mesh.GetTextureUVIndex(0, 3), -1);
    mesh.SetTextureUVIndex(0, 1, 5);
    EXPECT_EQ(mesh.GetTextureUVIndex(0, 1), 5);
    EXPECT_EQ(mesh.GetTextureUVMappingMode(), MeshMappingByPolygonVertex);

    NZynMesh* byPoint = manager.CreateMesh();
    byPoint->InitTextureUVMapping(MeshMappingByControlPoint);
    byPoint->BeginPolygon();
    byPoint->AddPolygon(7, 3);
    EXPECT_EQ(byPoint->GetLayer(0)->GetUVs()->GetIndexArray().GetCount(), 0);
    // With no index stored, the query answers -1 instead of deriving one from the control point.
    EXPECT_EQ(byPoint->GetTextureUVIndex(0, 0), -1);
    EXPECT_EQ(byPoint->GetTextureUVMappingMode(), MeshMappingByControlPoint);
}

// A corner one past a polygon's size names no vertex, also when another polygon follows, and a UV index set
// there changes nothing of that next polygon.
TEST_F(NZynMeshTest, ACornerPastThePolygonNeverReachesTheNextOne) {
    mesh.InitTextureUVMapping(MeshMappingByPolygonVertex);
    // Makes the triangles 0, 1, 2 and 3, 4, 5 with UV indices equal to the point indices, so that
    // a value read from the wrong polygon can be recognised.
    for (int first : {0, 3}) {
        mesh.BeginPolygon();
        for (int k = 0; k < 3; ++k) {
            mesh.AddPolygon(first + k, first + k);
        }
        mesh.EndPolygon();
    }
    ASSERT_EQ(mesh.GetPolygonCount(), 2);
    EXPECT_EQ(mesh.GetPolygonVertex(0, 3), -1);
    EXPECT_EQ(mesh.GetPolygonVertex(1, 0), 3);
    EXPECT_EQ(mesh.GetTextureUVIndex(0, 3), -1);
    // Polygon 0 starts at 0 in the flat corner list, so its corner 3 would be slot 3, the first
    // corner of polygon 1. The write must be dropped, not land there.
    mesh.SetTextureUVIndex(0, 3, 9);
    EXPECT_EQ(mesh.GetTextureUVIndex(1, 0), 3);
    EXPECT_EQ(Indices(mesh.GetLayer(0)->GetUVs()), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(NZynMeshTest, UVConveniencesWorkOnLayerZero) {
    // There is no UV element yet, so the value is dropped and no element is made for it.
    mesh.AddTextureUV(NZynVector2(1, 1));
    EXPECT_EQ(mesh.GetTextureUVCount(), 0);
    EXPECT_EQ(mesh.GetTextureUV(), nullptr);
    // Creates two zero UVs, and the next addition goes behind them, at index 2.
    mesh.InitTextureUV(2);
    mesh.AddTextureUV(NZynVector2(0.5, 0.25));
    ASSERT_EQ(mesh.GetTextureUVCount(), 3);
    EXPECT_EQ(mesh.GetTextureUV()[2], NZynVector2(0.5, 0.25));
    EXPECT_EQ(mesh.GetTextureUV()[0], NZynVector2(0, 0));
    // Setting the mapping starts a new, empty set of UVs, so choose the mapping before adding the
    // values.
    mesh.InitTextureUVMapping(MeshMappingAllSame);
    EXPECT_EQ(mesh.GetTextureUVCount(), 0);
    EXPECT_EQ(mesh.GetLayer(0)->GetUVs()->GetMappingMode(), MappingAllSame);
    EXPECT_EQ(mesh.GetTextureUVMappingMode(), MeshMappingAllSame);
}

TEST_F(NZynMeshTest, MaterialsByControlPointNeedControlPoints) {
    mesh.InitMaterialIndices(MeshMappingByPolygon);
    // The mesh has no control points yet, so the request is refused and the mapping by polygon
    // chosen before stays in force.
    mesh.InitMaterialIndices(MeshMappingByControlPoint);
    EXPECT_EQ(mesh.GetLayer(0)->GetMaterials()->GetMappingMode(), MappingByPolygon);
    EXPECT_EQ(mesh.GetLayer(0)->GetMaterials()->GetIndexArray().GetCount(), 0);
    mesh.InitControlPoints(4);
    // With four points the same request succeeds and gives each point a material index of 0.
    mesh.InitMaterialIndices(MeshMappingByControlPoint);
    EXPECT_EQ(mesh.GetLayer(0)->GetMaterials()->GetMappingMode(), MappingByVertice);
    EXPECT_EQ(Indices(mesh.GetLayer(0)->GetMaterials()), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(mesh.GetMaterialMappingMode(), MeshMappingByControlPoint);
}

// The square lies in the z = 0 plane, so its normals point along +z or -z depending on the flag.
// The winding test compares the stored normals with the polygons' own direction and fails for the
// turned ones.
TEST_F(NZynMeshTest, VertexNormalsOfASquareFollowTheWinding) {
    BuildSquare(mesh);
    mesh.ComputeVertexNormals(false);
    ASSERT_EQ(mesh.GetNormalsCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(mesh.GetNormals()[i].IsExactlyEqual(NZynVector4(0, 0, 1, 1))) << i;
    }
    EXPECT_EQ(mesh.GetLayer(0)->GetNormals()->GetMappingMode(), MappingByVertice);
    EXPECT_TRUE(mesh.CheckIfVertexNormalsCCW());

    mesh.ComputeVertexNormals(true);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(mesh.GetNormals()[i].IsExactlyEqual(NZynVector4(0, 0, -1, 1))) << i;
    }
    EXPECT_FALSE(mesh.CheckIfVertexNormalsCCW());
}

// The normals as their definition gives them: per point the sum of its corner cross products, their count,
// the sum times 1 / count, normalised; (0, 0, 0, 1) for a point no polygon uses.
std::vector<NZynVector4> ReferenceNormals(const std::vector<NZynVector4>& points,
                                          const std::vector<std::vector<int>>& polygons, bool clockwise) {
    const int n = static_cast<int>(points.size());
    std::vector<NZynVector4> sums(points.size());
    std::vector<int> counts(points.size());
    // Also guards the array accesses below: an index may be used only after it has passed this
    // check.
    auto inRange = [n](int c) { return c >= 0 && c < n; };
    for (const std::vector<int>& polygon : polygons) {
        const int size = static_cast<int>(polygon.size());
        for (int j = 0; j < size; ++j) {
            const int c = polygon[j];
            // The previous corner with wrap-around: for j = 0 in a quad this is (0 + 4 - 1) % 4 =
            // 3. In a polygon of one corner, previous and next are the corner itself.
            const int p = polygon[(j + size - 1) % size];
            const int q = polygon[(j + 1) % size];
            // Skips a corner, not the whole polygon. In {-1, 7, 8, 9} the corners 7 and 9 have the
            // -1 as a neighbour and drop out, while 8 still counts.
            if (!inRange(c) || !inRange(p) || !inRange(q)) {
                continue;
            }
            const NZynVector4 e1 = points[p] - points[c];
            const NZynVector4 e2 = points[q] - points[c];
            // Swapping the operands turns the normal round. For the corner (1,0,0) between (0,0,0)
            // and (1,1,0), e1 is (-1,0,0) and e2 is (0,1,0), so e2 x e1 points to +z, the
            // counterclockwise side.
            sums[c] += clockwise ? e1.CrossProduct(e2) : e2.CrossProduct(e1);
            // Counted even when the cross product is zero, as with repeated points, so the count
            // may be higher than the number of useful corners.
            ++counts[c];
        }
    }
    std::vector<NZynVector4> normals;
    for (int i = 0; i < n; ++i) {
        if (counts[i] == 0) {
            normals.emplace_back(0, 0, 0, 1);
            continue;
        }
        // Keep this order of operations, sum first, then divide, then normalise. Rounding differs
        // in any other order, and the tests compare the results exactly.
        NZynVector4 normal = sums[i] / static_cast<double>(counts[i]);
        normal.Normalize();
        normals.push_back(normal);
    }
    return normals;
}

// Compares the mesh with a plain calculation of the same definition on irregular input. The
// comparison is exact, with no tolerance, so a faster way of summing must round in the same way.
TEST_F(NZynMeshTest, VertexNormalsEqualTheirDefinitionBitForBit) {
    // Irregular points, polygons of one to six corners with repeats and indices out of range, one point
    // unused, and a fan of 49 triangles round point 0 (49 x (1 / 49) is not 1, so w shows the count).
    std::mt19937 random(5);
    std::uniform_real_distribution<double> coordinate(-3.0, 3.0);
    const int pointCount = 60;
    std::vector<NZynVector4> points;
    for (int i = 0; i < pointCount; ++i) {
        points.emplace_back(coordinate(random), coordinate(random), coordinate(random), 1);
    }
    std::vector<std::vector<int>> polygons;
    for (int t = 1; t <= 49; ++t) {
        // Point 0 is a corner of each of these triangles, so its count is exactly 49.
        polygons.push_back({0, t, t + 1});
    }
    // Point 0 belongs to the fan alone; pointCount - 1 stays unused.
    std::uniform_int_distribution<int> corner(1, pointCount - 2);
    for (int p = 0; p < 40; ++p) {
        // The sizes run from one to six corners, and the random indices may repeat within a
        // polygon.
        std::vector<int> polygon(static_cast<size_t>(1 + p % 6));
        for (int& index : polygon) {
            index = corner(random);
        }
        polygons.push_back(polygon);
    }
    polygons.push_back({3, 3, 4});
    // pointCount is the first index out of range, and each corner of this triangle is that index
    // or has it as a neighbour. The polygon adds nothing to any point.
    polygons.push_back({5, pointCount, 6});
    polygons.push_back({-1, 7, 8, 9});
    mesh.InitControlPoints(pointCount);
    std::copy(points.begin(), points.end(), mesh.GetControlPoints());
    AddPolygons(mesh, polygons);

    // Runs both directions and then the first one again, so the stored normals end up
    // counterclockwise for the winding check at the end.
    for (bool clockwise : {false, true, false}) {
        // The second and third runs start from normals already there: the sums must start at zero.
        mesh.ComputeVertexNormals(clockwise);
        const std::vector<NZynVector4> expected = ReferenceNormals(points, polygons, clockwise);
        ASSERT_EQ(mesh.GetNormalsCount(), pointCount);
        for (int i = 0; i < pointCount; ++i) {
            EXPECT_TRUE(mesh.GetNormals()[i].IsExactlyEqual(expected[static_cast<size_t>(i)]))
                << "point " << i << (clockwise ? " clockwise" : "");
        }
    }
    EXPECT_NE(mesh.GetNormals()[0][3], 1.0);
    // Normalising leaves w alone, so w keeps the rounding of the scaled count. The value differs
    // from 1 in its last bits, which shows that the sum was multiplied by the reciprocal and not
    // divided.
    EXPECT_EQ(mesh.GetNormals()[0][3], 49.0 * (1.0 / 49.0));
    EXPECT_TRUE(mesh.GetNormals()[pointCount - 1].IsExactlyEqual(NZynVector4(0, 0, 0, 1)));
    EXPECT_TRUE(mesh.CheckIfVertexNormalsCCW());
}

// Points on a whole-number grid, so that edges hold exact zeros and sums cancel: every bit as the definition
// gives it, the signs of zeros included (the file stores the bits).
TEST_F(NZynMeshTest, VertexNormalsOfAGridEqualTheirDefinitionToTheSignOfZero) {
    // The coordinates run from -3 to 3 in whole numbers, so differences and cross products are
    // exact and zeros come out as true zeros.
    const int side = 7;
    std::vector<NZynVector4> points;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            points.emplace_back(x - 3, y - 3, (x * y) % 3 == 0 ? 0.0 : -1.0, 1);
        }
    }
    std::vector<std::vector<int>> polygons;
    for (int y = 0; y + 1 < side; ++y) {
        for (int x = 0; x + 1 < side; ++x) {
            const int a = y * side + x;
            // Neighbouring cells are wound in opposite directions, so their contributions at a
            // shared point can cancel. Cell (0,0) gives {0, 1, 8, 7} and cell (1,0) gives {1, 8,
            // 9, 2}.
            if ((x + y) % 2 == 0) {
                polygons.push_back({a, a + 1, a + side + 1, a + side});
            } else {
                polygons.push_back({a, a + side, a + side + 1, a + 1});
            }
        }
    }
    // Each corner here has the same point before and after it, so its cross product vanishes but
    // is still counted. The two-corner polygon below adds edges of zero length.
    polygons.push_back({0, 1, 0, 1});
    polygons.push_back({2, 2});
    mesh.InitControlPoints(static_cast<int>(points.size()));
    std::copy(points.begin(), points.end(), mesh.GetControlPoints());
    AddPolygons(mesh, polygons);
    for (bool clockwise : {false, true}) {
        mesh.ComputeVertexNormals(clockwise);
        const std::vector<NZynVector4> expected = ReferenceNormals(points, polygons, clockwise);
        ASSERT_EQ(mesh.GetNormalsCount(), static_cast<int>(points.size()));
        for (size_t i = 0; i < points.size(); ++i) {
            // Compares bytes because 0.0 and -0.0 are equal as numbers and a wrong sign would go
            // unnoticed otherwise.
            EXPECT_EQ(std::memcmp(&mesh.GetNormals()[i], &expected[i], sizeof(NZynVector4)), 0)
                << "point " << i << (clockwise ? " clockwise" : "");
        }
    }
}

TEST_F(NZynMeshTest, UnusedPointsGetAnUpwardWAndNoVote) {
    // The fourth point belongs to no polygon. It still gets a normal, so that the array has one
    // entry per control point.
    AddPoints(mesh, {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {5, 5, 5, 1}});
    AddPolygons(mesh, {{0, 1, 2}});
    mesh.ComputeVertexNormals(false);
    EXPECT_TRUE(mesh.GetNormals()[3].IsExactlyEqual(NZynVector4(0, 0, 0, 1)));
    // One corner that matches no longer decides: three of the four stored normals point the other way.
    mesh.GetNormals()[0] = NZynVector4(0, 0, 1, 1);
    mesh.GetNormals()[1] = NZynVector4(0, 0, -1, 1);
    mesh.GetNormals()[2] = NZynVector4(0, 0, -1, 1);
    // The triangle's corners vote on the winding. One normal agrees and two do not, so the answer
    // is no; the unused point has no corner and does not take part.
    EXPECT_FALSE(mesh.CheckIfVertexNormalsCCW());
    mesh.GetNormals()[1] = NZynVector4(0, 0, 1, 1);
    // With point 1 turned back, two of the three corners agree and the answer changes.
    EXPECT_TRUE(mesh.CheckIfVertexNormalsCCW());
}

TEST_F(NZynMeshTest, WindingTestNeedsStoredNormals) {
    BuildSquare(mesh);
    // No normals element exists yet. The next check creates an empty one, and both cases must
    // answer false and read no normal.
    EXPECT_FALSE(mesh.CheckIfVertexNormalsCCW());
    mesh.GetLayer(0)->GetOrCreateNormals();
    EXPECT_FALSE(mesh.CheckIfVertexNormalsCCW());
}

TEST_F(NZynMeshTest, PolygonVertexNormalsReadByTheNormalMapping) {
    AddPoints(mesh, {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}});
    // The corners are in reverse order, so corner 0 is point 2. Only then do the two mappings give
    // different normals for the same corner.
    AddPolygons(mesh, {{2, 1, 0}});
    mesh.InitNormals(0);
    for (int i = 0; i < 3; ++i) {
        mesh.GetNormals()[i] = NZynVector4(i, 0, 0, 0);
    }
    NZynVector4 normal(9, 9, 9, 9);
    mesh.GetPolygonVertexNormal(0, 0, normal);
    // By control point, corner 0 leads to point 2 and to the normal with x = 2.
    EXPECT_TRUE(normal.IsExactlyEqual(NZynVector4(2, 0, 0, 0)));
    EXPECT_EQ(mesh.GetNormalsMappingMode(), MeshMappingByControlPoint);

    // Changes how the three stored normals are read and not the normals themselves: corner 0 now
    // takes the first entry, with x = 0.
    mesh.SetNormalsMappingMode(MeshMappingByPolygonVertex);
    EXPECT_EQ(mesh.GetNormalsMappingMode(), MeshMappingByPolygonVertex);
    mesh.GetPolygonVertexNormal(0, 0, normal);
    EXPECT_TRUE(normal.IsExactlyEqual(NZynVector4(0, 0, 0, 0)));
    normal = NZynVector4(9, 9, 9, 9);
    mesh.GetPolygonVertexNormal(0, 3, normal);
    // Corner 3 does not exist, and the output argument keeps what the caller had put into it.
    EXPECT_TRUE(normal.IsExactlyEqual(NZynVector4(9, 9, 9, 9)));
}

TEST_F(NZynMeshTest, HostileIndicesAreSkippedEverywhere) {
    // The mesh has four points, so 4 is the first index past the end. The two extremes would also
    // catch index arithmetic that overflows.
    for (int hostile : {-1, 4, INT_MAX, INT_MIN}) {
        NZynMesh* m = manager.CreateMesh();
        AddPoints(*m, {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}});
        // The bad index appears as one corner among good ones and as an entire polygon, on both
        // sides of a good quad. The cluster below gets it as well.
        AddPolygons(*m, {{0, 1, hostile}, {0, 1, 2, 3}, {hostile, hostile}});
        NZynCluster* cluster = manager.CreateCluster();
        cluster->AddControlPointIndex(hostile, 1.0);
        cluster->AddControlPointIndex(1, 0.5);
        m->AddCluster(cluster);
        NZynShape* shape = manager.CreateShape();
        shape->InitControlPoints(4);
        m->AddShape(shape, "Target");

        m->ComputeVertexNormals(false);
        ASSERT_EQ(m->GetNormalsCount(), 4);
        // The good quad alone decides the normals of the points it uses.
        EXPECT_TRUE(m->GetNormals()[3].IsExactlyEqual(NZynVector4(0, 0, 1, 1))) << hostile;
        EXPECT_TRUE(m->CheckIfVertexNormalsCCW());
        NZynVector4 normal(7, 7, 7, 7);
        // Corner 2 of the first polygon exists but its control point does not, so no normal can be
        // found and the caller's value stays.
        m->GetPolygonVertexNormal(0, 2, normal);
        EXPECT_TRUE(normal.IsExactlyEqual(NZynVector4(7, 7, 7, 7)));

        NZynControlPointSplit split;
        EXPECT_EQ(m->BuildControlPointSplit(split, 0), 0);
        m->SplitControlPoints(split);
        // The valid corners use points 0 and 1 twice and points 2 and 3 once, six uses in all.
        // Splitting therefore adds two points to the four; the bad corners add none.
        EXPECT_EQ(m->GetControlPointsCount(), 6);
        // A bad index is kept as it is and not repaired or dropped, so the polygon keeps its size
        // through split and merge.
        EXPECT_EQ(m->GetPolygonVertex(0, 2), hostile);
        NBlockArray<int> remap;
        EXPECT_TRUE(m->FindDuplicateControlPoints(remap, 0, false));
        m->MergeControlPoints(remap);
        EXPECT_EQ(m->GetControlPointsCount(), 4);
        EXPECT_EQ(m->GetPolygonVertex(2, 1), hostile);
    }
}

// Splits a cube so that no two corners share a point, then merges it back. Cluster weights and the
// shape's points refer to control point indices, so both steps must carry them along.
TEST_F(NZynMeshTest, SplitGivesEveryPolygonVertexItsOwnPointAndMergeUndoesIt) {
    AddCubePoints(mesh);
    AddPolygons(mesh, CubeQuads());
    mesh.ComputeVertexNormals(false);
    NZynCluster* cluster = manager.CreateCluster();
    cluster->AddControlPointIndex(0, 0.25);
    cluster->AddControlPointIndex(6, 0.75);
    mesh.AddCluster(cluster);
    NZynShape* shape = manager.CreateShape();
    shape->InitControlPoints(8);
    shape->InitNormals(0);
    // Gives each point of the shape a value equal to its own index, so a copy at a new index shows
    // where it came from.
    for (int i = 0; i < 8; ++i) {
        shape->GetControlPoints()[i] = NZynVector4(i, i, i, 1);
    }
    mesh.AddShape(shape, "Grow");

    NZynControlPointSplit split;
    // With 3 as the second argument the call hands the 3 back and leaves the split empty. The call
    // with 0 below fills it.
    EXPECT_EQ(mesh.BuildControlPointSplit(split, 3), 3);
    EXPECT_TRUE(split.empty());
    mesh.BuildControlPointSplit(split, 0);
    ASSERT_EQ(split.size(), 8u);
    // Each cube point is a corner of three faces and gets three entries. The first keeps the old
    // index and the other two are new, which makes 8 + 8 x 2 = 24 points.
    EXPECT_EQ(split[0].size(), 3u);
    EXPECT_EQ(split[0][0].newIndex, 0);
    mesh.SplitControlPoints(split);

    EXPECT_EQ(mesh.GetControlPointsCount(), 24);
    EXPECT_EQ(mesh.GetNormalsCount(), 24);
    EXPECT_EQ(mesh.GetLayer(0)->GetNormals()->GetMappingMode(), MappingByVertice);
    std::vector<int> uses(24, 0);
    for (int k = 0; k < mesh.GetPolygonVertexCount(); ++k) {
        ++uses[mesh.GetPolygonVertices()[k]];
    }
    // Tallying the corners by point shows that all 24 points are used exactly once, with none left
    // over or shared.
    EXPECT_EQ(uses, std::vector<int>(24, 1));
    // Each copy sits where its original does; the cluster weights follow.
    for (const NZynControlPointSplitEntry& entry : split[6]) {
        EXPECT_EQ(mesh.GetControlPoints()[entry.newIndex], NZynVector4(1, 1, 1, 1));
    }
    // Two weighted points become three each, and the last entry still carries the 0.75 of point 6.
    EXPECT_EQ(cluster->GetControlPointIndicesCount(), 6);
    EXPECT_EQ(cluster->GetControlPointWeights()[5], 0.75);
    // The shape keeps its eight points and gains copies at the new indices.
    ASSERT_EQ(shape->GetControlPointsCount(), 24);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(shape->GetControlPoints()[i], NZynVector4(i, i, i, 1));
    }
    // The third entry for point 6 is a new index, and the shape must have a copy of its own point
    // 6 there.
    EXPECT_EQ(shape->GetControlPoints()[split[6][2].newIndex], NZynVector4(6, 6, 6, 1));
    EXPECT_EQ(shape->GetNormalsCount(), 24);

    NBlockArray<int> remap;
    EXPECT_FALSE(mesh.FindDuplicateControlPoints(remap, 1, true));
    EXPECT_TRUE(mesh.FindDuplicateControlPoints(remap, 0, true));
    ASSERT_EQ(remap.GetCount(), 24);
    // The remap has one entry per current point and names the point that takes its place. A copy
    // of point 6 leads back to 6.
    EXPECT_EQ(remap[split[6][1].newIndex], 6);
    mesh.MergeControlPoints(remap);
    EXPECT_EQ(mesh.GetControlPointsCount(), 8);
    EXPECT_EQ(shape->GetControlPointsCount(), 8);
    EXPECT_EQ(shape->GetNormalsCount(), 8);
    EXPECT_EQ(cluster->GetControlPointIndicesCount(), 2);
    // The split had given each corner its own normal. To keep all 24 after the points are merged,
    // the mesh's normals change to one per polygon vertex, while the shape's go back to eight.
    EXPECT_EQ(mesh.GetNormalsMappingMode(), MeshMappingByPolygonVertex);
    for (std::size_t p = 0; p < CubeQuads().size(); ++p) {
        for (int v = 0; v < 4; ++v) {
            EXPECT_EQ(mesh.GetPolygonVertex(static_cast<int>(p), v), CubeQuads()[p][v]);
        }
    }
    // Merging with nothing to merge changes nothing.
    NBlockArray<int> identity;
    mesh.FindDuplicateControlPoints(identity, 0, true);
    mesh.MergeControlPoints(identity);
    EXPECT_EQ(mesh.GetNormalsCount(), 24);
}

TEST_F(NZynMeshTest, CubeWithMaterialsUVsAndNormalsCopiesEqualAndIndependent) {
    AddCubePoints(mesh);
    mesh.AddMaterial(MeshMaterial(1));
    mesh.AddMaterial(MeshMaterial(2));
    mesh.InitMaterialIndices(MeshMappingByPolygon);
    mesh.InitTextureUVMapping(MeshMappingByPolygonVertex);
    for (int uv = 0; uv < 4; ++uv) {
        // The two low bits of uv give the corners (0,0), (1,0), (0,1) and (1,1).
        mesh.AddTextureUV(NZynVector2(uv & 1, uv >> 1));
    }
    for (std::size_t p = 0; p < CubeQuads().size(); ++p) {
        // Alternates between the two materials, so a copy that lost or shifted the material
        // indices would show.
        mesh.BeginPolygon(static_cast<int>(p % 2), -1, -1);
        for (int v = 0; v < 4; ++v) {
            mesh.AddPolygon(CubeQuads()[p][v], v);
        }
        mesh.EndPolygon();
    }
    mesh.ComputeVertexNormals(false);
    mesh.SetSurfaceCounts(3, 4);
    mesh.SetSurfaceCaps(true, false);

    NZynNode* source = manager.CreateNode("Cube");
    source->SetNodeAttribute(&mesh);
    NZynNode* target = manager.CreateNode("Copy");
    // Starts the target with another type of attribute, so the node copy has to replace it with a
    // mesh instead of filling an existing one.
    target->SetNodeAttribute(manager.CreateNull());
    target->Copy(*source);

    ASSERT_NE(target->GetNodeAttribute(), nullptr);
    ASSERT_EQ(target->GetNodeAttribute()->GetAttributeType(), AttributeTypeMesh);
    NZynMesh* copy = static_cast<NZynMesh*>(target->GetNodeAttribute());
    ASSERT_NE(copy, &mesh);
    EXPECT_EQ(copy->GetPolygonCount(), 6);
    EXPECT_EQ(copy->GetPolygonVertexCount(), 24);
    for (int p = 0; p < 6; ++p) {
        for (int v = 0; v < 4; ++v) {
            EXPECT_EQ(copy->GetPolygonVertex(p, v), mesh.GetPolygonVertex(p, v));
            EXPECT_EQ(copy->GetTextureUVIndex(p, v), v);
        }
        EXPECT_EQ(copy->GetMaterialIndices()[p], p % 2);
    }
    // The copy refers to the same materials by pointer; polygons and points are its own, as the
    // changes below prove.
    EXPECT_EQ(copy->GetMaterial(1), MeshMaterial(2));
    EXPECT_EQ(copy->GetTextureUVCount(), 4);
    ASSERT_EQ(copy->GetNormalsCount(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(copy->GetNormals()[i].IsExactlyEqual(mesh.GetNormals()[i]));
        EXPECT_TRUE(copy->GetControlPoints()[i].IsExactlyEqual(mesh.GetControlPoints()[i]));
    }
    EXPECT_TRUE(copy->CheckIfVertexNormalsCCW());
    EXPECT_EQ(copy->GetSurfaceVCount(), 4);
    EXPECT_TRUE(copy->GetSurfaceTopCap());

    copy->GetControlPoints()[0] = NZynVector4(5, 5, 5, 1);
    copy->GetMaterialIndices()[0] = 1;
    // Appending to the copy would also lengthen the original's polygon and UV index lists if any
    // of these arrays were shared.
    copy->BeginPolygon(0, -1, -1);
    copy->AddPolygon(0, 0);
    EXPECT_TRUE(mesh.GetControlPoints()[0].IsExactlyEqual(NZynVector4(0, 0, 0, 1)));
    EXPECT_EQ(mesh.GetMaterialIndices()[0], 0);
    EXPECT_EQ(mesh.GetPolygonCount(), 6);
    EXPECT_EQ(mesh.GetLayer(0)->GetUVs()->GetIndexArray().GetCount(), 24);
    // The original and its copy remain. The null attribute the target started with was destroyed
    // when it was replaced.
    EXPECT_EQ(manager.GetNodeAttributeCount(), 2);
}

TEST_F(NZynMeshTest, CopyingANodeWithoutAttributeDestroysTheMesh) {
    NZynNode* plain = manager.CreateNode("Plain");
    NZynNode* withMesh = manager.CreateNode("WithMesh");
    withMesh->SetNodeAttribute(&mesh);
    // The source has no attribute, so the target loses its own. The mesh is destroyed with that,
    // and the fixture's reference to it must not be used afterwards.
    withMesh->Copy(*plain);
    EXPECT_EQ(withMesh->GetNodeAttribute(), nullptr);
    EXPECT_EQ(manager.GetNodeAttributeCount(), 0);
}

TEST_F(NZynMeshTest, ResetEmptiesEverything) {
    BuildSquare(mesh);
    mesh.ComputeVertexNormals(false);
    mesh.SetSurfaceSteps(2, 2);
    mesh.SetSurfaceClosed(true, true);
    // Clears the surface settings as well as the geometry and the layers, while the object stays
    // usable and still reports its type name.
    mesh.Reset();
    EXPECT_EQ(mesh.GetPolygonCount(), 0);
    EXPECT_EQ(mesh.GetPolygonVertexCount(), 0);
    EXPECT_EQ(mesh.GetControlPointsCount(), 0);
    EXPECT_EQ(mesh.GetLayerCount(), 0);
    EXPECT_EQ(mesh.GetSurfaceUStep(), 0);
    EXPECT_FALSE(mesh.GetSurfaceVClosed());
    EXPECT_STREQ(mesh.GetTypeName(), "Mesh");
    EXPECT_EQ(mesh.GetTypeFlags().GetCount(), 0);
}
