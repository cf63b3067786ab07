// Layers and layer elements: defaults, element access by kind, copies, and the file texts of the modes with
// their fall-backs.
#include "attributes/layer.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zyn;

namespace {

// Gives distinct non-null addresses for n above zero: 1 becomes 16 and 2 becomes 32. No material
// exists there, so the result may be stored and compared but must not be dereferenced.
NZynMaterial* FakeMaterial(std::uintptr_t n) {
    return reinterpret_cast<NZynMaterial*>(n * 16);
}

} // namespace

TEST(NZynLayerTest, NewLayerHasNoElementOfAnyKind) {
    NZynLayer layer;
    // The range runs one past the valid kind codes on each side: 1 to 6 are kinds, while 0 and 7
    // must also give null rather than read out of bounds.
    for (int type = 0; type <= 7; ++type) {
        EXPECT_EQ(layer.GetLayerElement(type), nullptr) << type;
    }
    EXPECT_EQ(layer.GetNormals(), nullptr);
    EXPECT_EQ(layer.GetVertexColors(), nullptr);
}

TEST(NZynLayerTest, ElementsAreFoundByTheirKindCode) {
    NZynLayer layer;
    // The order here must follow the kind codes, because the loop below looks up kind 1 at index 0
    // and kind 6 at index 5. Each setter returns the element it was given a place for, which is
    // what the lookup is compared with.
    NZynLayerElement* made[] = {layer.SetNormals(new NZynLayerElementNormal()),
                                layer.SetMaterials(new NZynLayerElementMaterial()),
                                layer.SetTextures(new NZynLayerElementTexture()),
                                layer.SetPolygonGroups(new NZynLayerElementPolygonGroup()),
                                layer.SetUVs(new NZynLayerElementUV()),
                                layer.SetVertexColors(new NZynLayerElementVertexColor())};
    for (int type = LayerElementFirst; type <= LayerElementLast; ++type) {
        EXPECT_EQ(layer.GetLayerElement(type), made[type - 1]) << type;
    }
    EXPECT_EQ(layer.GetLayerElement(0), nullptr);
    EXPECT_EQ(layer.GetLayerElement(7), nullptr);
    layer.Clear();
    EXPECT_EQ(layer.GetLayerElement(LayerElementUV), nullptr);
}

TEST(NZynLayerTest, ElementsStartWithTheirDefaults) {
    NZynLayer layer;
    NZynLayerElementTexture* texture = layer.GetOrCreateTextures();
    EXPECT_EQ(texture->GetMappingMode(), MappingNone);
    // The default reference mode depends on the kind: textures start as index-to-direct, UVs as
    // direct. Code that fills an element must not assume one common default.
    EXPECT_EQ(texture->GetReferenceMode(), ReferenceIndexToDirect);
    EXPECT_EQ(texture->GetBlendMode(), BlendTranslucent);
    EXPECT_EQ(texture->GetAlpha(), 1.0);
    NZynLayerElementUV* uvs = layer.GetOrCreateUVs();
    EXPECT_EQ(uvs->GetMappingMode(), MappingNone);
    EXPECT_EQ(uvs->GetReferenceMode(), ReferenceDirect);
    EXPECT_EQ(uvs->GetDirectArray().GetCount(), 0);
    EXPECT_EQ(uvs->GetIndexArray().GetCount(), 0);
    // A second call returns the element already there, so data put into it is not lost by asking
    // again.
    EXPECT_EQ(layer.GetOrCreateUVs(), uvs);
}

TEST(NZynLayerTest, CopyOfAUVLayerIsEqualAndIndependent) {
    NZynLayer source;
    NZynLayerElementUV* uvs = source.GetOrCreateUVs();
    uvs->SetMappingMode(MappingByPolygonVertex);
    uvs->SetReferenceMode(ReferenceIndexToDirect);
    uvs->GetDirectArray().Add(NZynVector2(0.25, 0.5));
    uvs->GetDirectArray().Add(NZynVector2(1.0, 0.0));
    // The indices point into the two direct values, so the three corners read (1, 0), (0.25, 0.5)
    // and (1, 0).
    for (int index : {1, 0, 1}) {
        uvs->GetIndexArray().Add(index);
    }

    NZynLayer copy;
    // The target gets a normal element first, to show that assignment replaces its contents
    // instead of merging. If the old normals survived, the loop below would fail for that kind.
    copy.GetOrCreateNormals();
    copy = source;
    for (int type = LayerElementFirst; type <= LayerElementLast; ++type) {
        // Both sides are booleans: an element must be present exactly when the kind is UV.
        EXPECT_EQ(copy.GetLayerElement(type) != nullptr, type == LayerElementUV) << type;
    }
    NZynLayerElementUV* copied = copy.GetUVs();
    // A shared pointer would satisfy all the value checks that follow, so the copy must first be
    // shown to be a separate element.
    ASSERT_NE(copied, uvs);
    EXPECT_EQ(copied->GetMappingMode(), MappingByPolygonVertex);
    EXPECT_EQ(copied->GetReferenceMode(), ReferenceIndexToDirect);
    ASSERT_EQ(copied->GetDirectArray().GetCount(), 2);
    EXPECT_EQ(copied->GetDirectArray()[0], NZynVector2(0.25, 0.5));
    ASSERT_EQ(copied->GetIndexArray().GetCount(), 3);
    EXPECT_EQ(copied->GetIndexArray()[2], 1);

    // One array is changed in place and the other by appending. The source must keep its first
    // value and its count of 3, which holds only if both arrays were duplicated.
    copied->GetDirectArray()[0] = NZynVector2(9.0, 9.0);
    copied->GetIndexArray().Add(7);
    EXPECT_EQ(uvs->GetDirectArray()[0], NZynVector2(0.25, 0.5));
    EXPECT_EQ(uvs->GetIndexArray().GetCount(), 3);
}

TEST(NZynLayerTest, CopyCarriesTextureBlendAndAlphaAndSharesMaterials) {
    NZynLayer source;
    NZynLayerElementTexture* texture = source.GetOrCreateTextures();
    texture->SetBlendMode(BlendModulate2);
    texture->SetAlpha(0.25);
    NZynLayerElementMaterial* materials = source.GetOrCreateMaterials();
    // Only the pointers are copied: after the assignment both layers refer to the same materials,
    // so a copied layer is not independent in that respect.
    materials->GetDirectArray().Add(FakeMaterial(1));
    materials->GetDirectArray().Add(FakeMaterial(2));

    NZynLayer copy;
    copy = source;
    EXPECT_EQ(copy.GetTextures()->GetBlendMode(), BlendModulate2);
    EXPECT_EQ(copy.GetTextures()->GetAlpha(), 0.25);
    EXPECT_EQ(copy.GetTextures()->GetReferenceMode(), ReferenceIndexToDirect);
    ASSERT_EQ(copy.GetMaterials()->GetDirectArray().GetCount(), 2);
    EXPECT_EQ(copy.GetMaterials()->GetDirectArray()[1], FakeMaterial(2));
    // The reference makes this a self-assignment. A copy that cleared the target before reading
    // the source would lose both materials here, so the count must still be 2.
    NZynLayer& same = copy;
    copy = same;
    EXPECT_EQ(copy.GetMaterials()->GetDirectArray().GetCount(), 2);
}

TEST(NZynLayerElementTextTest, ModesHaveTheirTextsAndFallBacks) {
    // Each row pairs a text function with a mode value, so the three functions share one loop.
    struct Case {
        const char* (*text)(int);
        int value;
        const char* expected;
    };
    // Values outside a mode's range get the text of its zero mode, for example 7 and -1 give
    // "NoMappingInformation" and blend mode 9 gives "Translucent". A text is thus returned for bad
    // values too, not null.
    const Case cases[] = {
        {GetMappingModeText, MappingNone, "NoMappingInformation"},
        {GetMappingModeText, MappingByVertice, "ByVertice"},
        {GetMappingModeText, MappingByPolygonVertex, "ByPolygonVertex"},
        {GetMappingModeText, MappingByPolygon, "ByPolygon"},
        {GetMappingModeText, MappingAllSame, "AllSame"},
        {GetMappingModeText, 7, "NoMappingInformation"},
        {GetMappingModeText, -1, "NoMappingInformation"},
        {GetReferenceModeText, ReferenceDirect, "Direct"},
        {GetReferenceModeText, ReferenceIndex, "Index"},
        {GetReferenceModeText, ReferenceIndexToDirect, "IndexToDirect"},
        {GetReferenceModeText, 5, "Direct"},
        {GetBlendModeText, BlendTranslucent, "Translucent"},
        {GetBlendModeText, BlendAdd, "Add"},
        {GetBlendModeText, BlendModulate, "Modulate"},
        {GetBlendModeText, BlendModulate2, "Modulate2"},
        {GetBlendModeText, BlendMaxBlend, "MaxBlend"},
        {GetBlendModeText, 9, "Translucent"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.text(c.value), c.expected) << c.value;
    }
}

// The round trip also shows that no two modes share a text, since one of them would then read back
// as the other. The loops rely on the modes being numbered from 0 without gaps.
TEST(NZynLayerElementTextTest, TextsReadBackToTheirModesAndUnknownTextsToZero) {
    for (int mode = 0; mode < MappingModeCount; ++mode) {
        EXPECT_EQ(GetMappingModeFromText(GetMappingModeText(mode)), mode);
    }
    for (int mode = 0; mode < ReferenceModeCount; ++mode) {
        EXPECT_EQ(GetReferenceModeFromText(GetReferenceModeText(mode)), mode);
    }
    for (int mode = 0; mode < BlendModeCount; ++mode) {
        EXPECT_EQ(GetBlendModeFromText(GetBlendModeText(mode)), mode);
    }
    // Matching is case-sensitive, so "byvertice" counts as unknown. Unknown and null texts both
    // give the zero mode, which means a caller cannot tell a failed read from a real zero mode by
    // the result.
    EXPECT_EQ(GetMappingModeFromText("byvertice"), MappingNone);
    EXPECT_EQ(GetReferenceModeFromText(nullptr), ReferenceDirect);
    EXPECT_EQ(GetBlendModeFromText("Multiply"), BlendTranslucent);
}

TEST(NZynLayerElementTextTest, ElementKindsHaveTheirFileKeys) {
    // Listed in kind order from 1, hence the type - 1 below. The vertex colour kind uses the key
    // "LayerElementColor", without "Vertex".
    const char* keys[] = {"LayerElementNormal",       "LayerElementMaterial", "LayerElementTexture",
                          "LayerElementPolygonGroup", "LayerElementUV",       "LayerElementColor"};
    for (int type = LayerElementFirst; type <= LayerElementLast; ++type) {
        EXPECT_STREQ(GetLayerElementKey(type), keys[type - 1]);
        EXPECT_EQ(GetLayerElementTypeFromKey(keys[type - 1]), type);
    }
    // Kinds have no fall-back, unlike the modes: a code outside 1 to 6 has a null key, and an
    // unknown or null key gives 0, which is no valid kind.
    EXPECT_EQ(GetLayerElementKey(0), nullptr);
    EXPECT_EQ(GetLayerElementKey(7), nullptr);
    EXPECT_EQ(GetLayerElementTypeFromKey("LayerElementSmoothing"), 0);
    EXPECT_EQ(GetLayerElementTypeFromKey(nullptr), 0);
}
