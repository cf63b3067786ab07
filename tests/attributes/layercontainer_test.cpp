// Layer containers: control points, normals, typed layer queries, the texture and material lists of a layer,
// layer copies.
#include "attributes/shape.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

using namespace zyn;

namespace {

// Builds an address to stand for a texture, such as 16 for 1. The tests only compare these
// pointers, and nothing may read through them.
NZynTexture* FakeTexture(std::uintptr_t n) {
    return reinterpret_cast<NZynTexture*>(n * 16);
}
NZynMaterial* FakeMaterial(std::uintptr_t n) {
    return reinterpret_cast<NZynMaterial*>(n * 16);
}

} // namespace

TEST(NZynLayerContainerTest, AddTextureMakesTheLayersUpToItsIndex) {
    NZynShape shape(nullptr);
    // Layer 2 does not exist yet, so layers 0, 1 and 2 are made. The result is the texture's index
    // within that layer's list, not the layer's index.
    EXPECT_EQ(shape.AddTexture(FakeTexture(1), 2), 0);
    EXPECT_EQ(shape.GetLayerCount(), 3);
    // Adding the same texture again returns its existing index 0 and stores nothing, which is why
    // the next texture gets index 1 and the count ends at 2.
    EXPECT_EQ(shape.AddTexture(FakeTexture(1), 2), 0);
    EXPECT_EQ(shape.AddTexture(FakeTexture(2), 2), 1);
    EXPECT_EQ(shape.GetTextureCount(2), 2);
    EXPECT_EQ(shape.GetTexture(1, 2), FakeTexture(2));
    EXPECT_EQ(shape.GetTexture(2, 2), nullptr);
    // Layer 0 was made only to reach layer 2 and holds no textures, so the query must cope with
    // that and give null.
    EXPECT_EQ(shape.GetTexture(0, 0), nullptr);
    EXPECT_EQ(shape.GetLayer(2)->GetTextures()->GetReferenceMode(), ReferenceIndexToDirect);
    EXPECT_EQ(shape.AddTexture(FakeTexture(3), -1), -1);
}

TEST(NZynLayerContainerTest, RepeatedMaterialIsRefused) {
    NZynShape shape(nullptr);
    EXPECT_EQ(shape.AddMaterial(FakeMaterial(1)), 0);
    EXPECT_EQ(shape.AddMaterial(FakeMaterial(2)), 1);
    // A repeated material gives -1, where a repeated texture gives its existing index. The result
    // of AddMaterial therefore cannot serve to look up a material already in the list.
    EXPECT_EQ(shape.AddMaterial(FakeMaterial(1)), -1);
    EXPECT_EQ(shape.GetMaterialCount(), 2);
    EXPECT_EQ(shape.GetLayer(0)->GetMaterials()->GetMappingMode(), MappingNone);
    // AddMaterial leaves the reference mode direct and sets no mapping, while AddTexture gives an
    // index-to-direct element.
    EXPECT_EQ(shape.GetLayer(0)->GetMaterials()->GetReferenceMode(), ReferenceDirect);
}

TEST(NZynLayerContainerTest, ClearingEmptiesTheListsAndKeepsTheElements) {
    NZynShape shape(nullptr);
    // The material sits on layer 1, so ClearMaterials has to reach past the first layer to pass.
    shape.AddMaterial(FakeMaterial(1), 1);
    shape.AddTexture(FakeTexture(1), 0);
    // An index is added by hand because clearing must empty the index array as well. A leftover
    // index 0 would point into an empty direct array.
    shape.GetLayer(1)->GetMaterials()->GetIndexArray().Add(0);
    shape.ClearMaterials();
    shape.ClearTextures();
    ASSERT_NE(shape.GetLayer(1)->GetMaterials(), nullptr);
    EXPECT_EQ(shape.GetMaterialCount(1), 0);
    EXPECT_EQ(shape.GetLayer(1)->GetMaterials()->GetIndexArray().GetCount(), 0);
    EXPECT_EQ(shape.GetTextureCount(0), 0);
}

TEST(NZynLayerContainerTest, InitNormalsChoosesTheMappingByCount) {
    struct Case {
        int count;
        int normals;
        int mapping;
    };
    // With 8 control points, a count of zero or less means one normal per point, giving 8. A count
    // of 24 differs from 8, so it is kept and mapped by polygon vertex, while an explicit 8 equals
    // the point count and maps by vertice.
    const Case cases[] = {{0, 8, MappingByVertice},
                          {-3, 8, MappingByVertice},
                          {24, 24, MappingByPolygonVertex},
                          {8, 8, MappingByVertice}};
    for (const Case& c : cases) {
        NZynShape shape(nullptr);
        shape.InitControlPoints(8);
        shape.InitNormals(c.count);
        NZynLayerElementNormal* normals = shape.GetLayer(0)->GetNormals();
        ASSERT_NE(normals, nullptr);
        EXPECT_EQ(normals->GetDirectArray().GetCount(), c.normals) << c.count;
        EXPECT_EQ(normals->GetMappingMode(), c.mapping) << c.count;
        EXPECT_EQ(normals->GetReferenceMode(), ReferenceDirect);
        // Looking at the last normal checks the array's full length as well as the zero start
        // values, including w.
        EXPECT_TRUE(shape.GetNormals()[c.normals - 1].IsExactlyEqual(NZynVector4(0, 0, 0, 0)));
    }
}

TEST(NZynLayerContainerTest, SetControlPointAtNeedsANormalElementAndGrowsBothArrays) {
    NZynShape shape(nullptr);
    shape.InitControlPoints(2);
    shape.CreateLayer();
    // The layer exists but has no normal element, so the whole call is dropped: the control point
    // is not written either, and the count stays at 2.
    shape.SetControlPointAt(NZynVector4(1, 2, 3, 1), NZynVector4(0, 0, 1, 1), 5);
    EXPECT_EQ(shape.GetControlPointsCount(), 2);
    EXPECT_EQ(shape.GetNormals(), nullptr);

    shape.InitNormals(0);
    // Index 5 needs 6 entries, so both arrays grow from 2 to 6 together. Entries 2 to 4 are filled
    // with zeros, and entry 4 is the one checked below.
    shape.SetControlPointAt(NZynVector4(1, 2, 3, 1), NZynVector4(0, 0, 1, 1), 5);
    ASSERT_EQ(shape.GetControlPointsCount(), 6);
    ASSERT_EQ(shape.GetNormalsCount(), 6);
    EXPECT_TRUE(shape.GetControlPoints()[5].IsExactlyEqual(NZynVector4(1, 2, 3, 1)));
    EXPECT_TRUE(shape.GetControlPoints()[4].IsExactlyEqual(NZynVector4(0, 0, 0, 0)));
    EXPECT_TRUE(shape.GetNormals()[5].IsExactlyEqual(NZynVector4(0, 0, 1, 1)));
    // Negative indices are refused, and so is INT_MAX, for which the needed size, index + 1, would
    // overflow an int. The arrays must keep their size in each case.
    for (int index : {-1, INT_MIN, INT_MAX}) {
        shape.SetControlPointAt(NZynVector4(9, 9, 9, 1), NZynVector4(), index);
        EXPECT_EQ(shape.GetControlPointsCount(), 6) << index;
    }
}

TEST(NZynLayerContainerTest, TypedLayerQueriesCountLayersWithTheKind) {
    NZynShape onlyTwo(nullptr);
    for (int i = 0; i < 3; ++i) {
        onlyTwo.CreateLayer();
    }
    onlyTwo.GetLayer(2)->GetOrCreateUVs();
    // The typed index is a layer's rank among the layers that have the kind. Layer 2 is the only
    // one with UVs, so its rank is 0, and GetLayerIndex turns rank 0 back into 2.
    EXPECT_EQ(onlyTwo.GetLayerTypedIndex(2, LayerElementUV), 0);
    EXPECT_EQ(onlyTwo.GetLayerCount(LayerElementUV), 1);
    EXPECT_EQ(onlyTwo.GetLayer(0, LayerElementUV), onlyTwo.GetLayer(2));
    EXPECT_EQ(onlyTwo.GetLayerIndex(0, LayerElementUV), 2);
    EXPECT_EQ(onlyTwo.GetLayerIndex(1, LayerElementUV), -1);
    EXPECT_EQ(onlyTwo.GetLayer(-1, LayerElementUV), nullptr);

    // Giving an earlier layer UVs shifts the later ranks: layer 2 moves from 0 to 1. Typed indices
    // must not be kept across such a change.
    onlyTwo.GetLayer(0)->GetOrCreateUVs();
    EXPECT_EQ(onlyTwo.GetLayerTypedIndex(2, LayerElementUV), 1);
    EXPECT_EQ(onlyTwo.GetLayerIndex(1, LayerElementUV), 2);

    NZynShape twoLayers(nullptr);
    twoLayers.CreateLayer();
    twoLayers.CreateLayer();
    // Two layers end at index 1, so layer 2 is out of range and the answer is -1 rather than a
    // rank.
    EXPECT_EQ(twoLayers.GetLayerTypedIndex(2, LayerElementUV), -1);
    EXPECT_EQ(twoLayers.GetLayer(2), nullptr);
    EXPECT_EQ(twoLayers.GetLayer(-1), nullptr);
}

TEST(NZynLayerContainerTest, AssignmentCopiesLayersAndPointsIndependently) {
    NZynShape source(nullptr);
    source.InitControlPoints(3);
    source.GetControlPoints()[2] = NZynVector4(7, 8, 9, 1);
    source.InitNormals(0);
    source.AddMaterial(FakeMaterial(4), 1);
    NZynShape copy(nullptr);
    // The target starts with 4 layers against the source's 2, so assignment has to drop the extra
    // layers and not just overwrite the first ones.
    copy.AddTexture(FakeTexture(1), 3);
    copy = source;
    EXPECT_EQ(copy.GetLayerCount(), 2);
    EXPECT_EQ(copy.GetLayer(0)->GetNormals()->GetDirectArray().GetCount(), 3);
    EXPECT_EQ(copy.GetMaterial(0, 1), FakeMaterial(4));
    EXPECT_TRUE(copy.GetControlPoints()[2].IsExactlyEqual(NZynVector4(7, 8, 9, 1)));
    // Both the points and a layer's material list are changed in the copy. The source must keep
    // its point and its single material, which shows that neither array is shared, although the
    // material pointers themselves are.
    copy.GetControlPoints()[2] = NZynVector4();
    copy.AddMaterial(FakeMaterial(5), 1);
    EXPECT_TRUE(source.GetControlPoints()[2].IsExactlyEqual(NZynVector4(7, 8, 9, 1)));
    EXPECT_EQ(source.GetMaterialCount(1), 1);
    EXPECT_NE(copy.GetLayer(0), source.GetLayer(0));
}
