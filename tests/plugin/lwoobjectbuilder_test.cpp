// Tests of the object-file builder: every file it writes is read back with the LWO2 reader and compared
// chunk by chunk with the meshes it came from.
#include "attributes/cluster.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/null.h"
#include "attributes/shape.h"
#include "attributes/texture.h"
#include "common/filebytes.h"
#include "plugin/lwo2reader.h"
#include "plugin/lwochunks.h"
#include "plugin/lwoobjectbuilder.h"
#include "plugin/lwsdkmanager.h"
#include "plugin/sceneimporter.h"
#include "scene/node.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// The warning callback is a plain function pointer without a context argument, so it reaches the
// running test's list through this pointer. SetUp points it at the fixture's vector and TearDown
// resets it; while it is null, warnings are dropped.
std::vector<std::string>* builderWarnings = nullptr;

// The title is checked here, once for every warning, so the tests compare only the texts. The
// check is non-fatal: a wrong title fails the test but the text is still recorded.
void CaptureBuilderWarning(const char* title, const char* text) {
    EXPECT_STREQ(title, ImportWarningTitle);
    if (builderWarnings != nullptr) {
        builderWarnings->push_back(text);
    }
}

// Only the warning slot is filled, the other callbacks are null. The tests see errors through the
// return value of Build and GetError instead.
const LwMessageFunctions BuilderMessages{nullptr, nullptr, CaptureBuilderWarning, nullptr, nullptr};

// Gives the chunk tags as text in the order the reader lists them, so that a test can compare the
// whole layout of a file, repeated chunks included, with one list of names.
std::vector<std::string> TagsOf(const Lwo2Object& object) {
    std::vector<std::string> tags;
    for (const auto& [tag, offset] : object.chunks) {
        // Four bytes for the tag and one for the terminator, which the conversion to std::string
        // below depends on.
        char text[5];
        lwo2::StoreU4(reinterpret_cast<uint8_t*>(text), tag);
        text[4] = '\0';
        tags.push_back(text);
    }
    return tags;
}

// polygonStart holds one entry more than there are polygons, so the last polygon also has an end.
// For the fixture's square the starts are 0, 3, 6, 10, and polygon 2 is the range from 6 to 10.
// The polygon must be below GetPolygonCount, as nothing is checked here.
std::vector<uint32_t> PolygonOf(const Lwo2Layer& layer, uint32_t polygon) {
    return std::vector<uint32_t>(layer.polygonVertices.begin() + layer.polygonStart[polygon],
                                 layer.polygonVertices.begin() + layer.polygonStart[polygon + 1]);
}

// Name and type alone are not enough: a texture whose UVs are split has a per-point and a
// per-polygon map of the same type and name, and perPolygon tells them apart. The result points
// into the layer and lives as long as it does; null means no such map, which some tests expect.
const Lwo2Map* FindMap(const Lwo2Layer& layer, uint32_t type, bool perPolygon, const std::string& name) {
    for (const Lwo2Map& map : layer.maps) {
        if (map.type == type && map.perPolygon == perPolygon && map.name == name) {
            return &map;
        }
    }
    return nullptr;
}

// Turns a bit pattern into the float it encodes, for constants that are given as bits and have to
// match exactly. Copying the bytes avoids reading an integer through a float pointer, which the
// language does not allow.
float Bits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Gives each test a fresh manager, an empty folder and a builder whose warnings are collected.
// Tests make their scene with the small factories below, call build, and compare the object read
// back with literal values.
class LwoObjectBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        builderWarnings = &warnings;
        builder.SetMessages(&BuilderMessages);
        // The builder resolves relative texture file names against this folder; a test that needs
        // another one calls SetFolder again.
        builder.SetFolder(folder.path.c_str());
    }
    // The list is a member and goes away with the fixture, while the pointer is global, so it is
    // cleared before that happens.
    void TearDown() override { builderWarnings = nullptr; }

    // A mesh of points (x, y, z) and polygons of point indices.
    NZynMesh* mesh(const std::vector<NZynVector4>& points, const std::vector<std::vector<int>>& polygons) {
        // The number of control points has to be set before they are written through
        // GetControlPoints. Polygon indices are passed on without a check, which lets a test build
        // a polygon that names a missing point.
        NZynMesh* made = manager->CreateMesh();
        made->InitControlPoints(int(points.size()));
        for (size_t i = 0; i < points.size(); ++i) {
            made->GetControlPoints()[i] = points[i];
        }
        for (const auto& polygon : polygons) {
            made->BeginPolygon();
            for (int point : polygon) {
                made->AddPolygon(point);
            }
            made->EndPolygon();
        }
        return made;
    }
    // A unit square of two triangles and a quad on the same points.
    NZynMesh* square() {
        // The side is 100 scene units, which becomes 1 in the file. The polygons have 3, 3 and 4
        // vertices and all start at point 0, which the test of materials by control point relies
        // on.
        return mesh({{0, 0, 0, 1}, {100, 0, 0, 1}, {100, 100, 0, 1}, {0, 100, 0, 1}},
                    {{0, 1, 2}, {0, 2, 3}, {0, 1, 2, 3}});
    }
    // Only the diffuse colour is set; a test that looks at other surface values sets them itself
    // on the returned material.
    NZynMaterial* material(const char* name, NZynColor diffuse) {
        NZynMaterial* made = manager->CreateMaterial(name);
        made->SetDiffuse(diffuse);
        return made;
    }
    // Without a file argument no file name is set at all, which is the state the builder warns
    // about and for which it writes no clip.
    NZynTexture* texture(const char* name, const std::string& file = std::string()) {
        NZynTexture* made = manager->CreateTexture(name);
        if (!file.empty()) {
            made->SetFileName(file.c_str());
        }
        return made;
    }
    // Four bytes are enough, because the builder only has to find the file; its contents are not
    // needed to write a clip.
    std::string imageFile(const char* name) {
        std::string file = folder.File(name);
        WriteAll(file, Bytes{'I', 'I', 42, 0});
        return file;
    }
    // Builds the meshes into one file, which must be written, and reads it back.
    Lwo2Object build(const std::vector<NZynMesh*>& meshes, const std::vector<NString>& names = {}) {
        // Every call writes the same path, so a second build in one test replaces the first file.
        // The returned object does not depend on the file any more.
        std::string file = folder.File("Object.lwo");
        // These are EXPECT checks because the ASSERT macros return without a value and cannot be
        // used in a function that returns an object. After a failure the test goes on with
        // whatever the reader filled in.
        EXPECT_EQ(builder.Build(meshes, file.c_str(), names), LwoObjectBuilder::ResultWritten)
            << builder.GetError();
        Lwo2Object object;
        Lwo2Reader reader;
        EXPECT_TRUE(reader.Read(NString(file.c_str()), object)) << reader.GetError();
        return object;
    }

    std::unique_ptr<LwSdkManager> manager{LwSdkManager::Create()};
    TempFolder folder;
    LwoObjectBuilder builder;
    std::vector<std::string> warnings;
};

TEST_F(LwoObjectBuilderTest, AMeshWithoutMaterialsBecomesOneLayerWithTheDefaultSurface) {
    Lwo2Object object = build({square()}, {NString("Body")});
    // A mesh without textures, UVs, clusters and shapes has neither CLIP nor VMAP chunks; the
    // comparison of the whole list would show any extra one.
    EXPECT_EQ(TagsOf(object),
              (std::vector<std::string>{"LAYR", "TAGS", "PNTS", "BBOX", "POLS", "PTAG", "SURF"}));
    ASSERT_EQ(object.layers.size(), 1u);
    const Lwo2Layer& layer = object.layers[0];
    EXPECT_EQ(layer.number, 0);
    EXPECT_EQ(layer.flags, 0);
    EXPECT_EQ(layer.name, "Body");
    EXPECT_EQ(layer.parent, -1);
    EXPECT_EQ(layer.pivot[0], 0.0f);
    // (x, y, z) in centimetres -> (-y, z, x) in metres.
    EXPECT_EQ(layer.points, (std::vector<float>{0, 0, 0, 0, 0, 1, -1, 0, 1, -1, 0, 0}));
    ASSERT_TRUE(layer.hasBoundingBox);
    // Minimum corner first, then maximum, in file axes: x runs from -1 to 0 and z from 0 to 1,
    // while y stays 0 because the square has no extent along the scene's z.
    EXPECT_EQ(std::vector<float>(layer.boundingBox, layer.boundingBox + 6),
              (std::vector<float>{-1, 0, 0, 0, 0, 1}));
    // No normals: the stored order.
    ASSERT_EQ(layer.GetPolygonCount(), 3u);
    EXPECT_EQ(PolygonOf(layer, 0), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(PolygonOf(layer, 2), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(layer.polygonTypes[0], lwo2::FACE);
    // PTAG has to cover each polygon, the quad as well as the triangles, even though there is only
    // one surface to choose.
    for (uint32_t p = 0; p < 3; ++p) {
        EXPECT_STREQ(layer.GetPolygonSurface(p), "Default");
    }
    EXPECT_EQ(object.tags, (std::vector<std::string>{"Default"}));
    ASSERT_EQ(object.surfaces.size(), 1u);
    const Lwo2Surface& surface = object.surfaces[0];
    EXPECT_EQ(surface.name, "Default");
    EXPECT_EQ(surface.source, "");
    EXPECT_EQ(std::vector<float>(surface.color, surface.color + 3), (std::vector<float>{0.8f, 0.8f, 0.8f}));
    // LUMI, DIFF, SPEC, REFL, TRAN, GLOS.
    EXPECT_EQ(std::vector<float>(surface.values, surface.values + 6),
              (std::vector<float>{0.25f, 1.0f, 0.2f, 1.0f, 0.0f, 5.0f}));
    // The default is defined by its bits, so the comparison is exact and allows no rounding.
    EXPECT_EQ(surface.smoothing, Bits(lwo2::DefaultSmoothingBits));
    EXPECT_EQ(surface.sides, lwo2::DefaultSides);
    EXPECT_TRUE(surface.blocks.empty());
    EXPECT_TRUE(warnings.empty());
}

TEST_F(LwoObjectBuilderTest, TheWindingTestDecidesTheVertexOrder) {
    // Normals that agree with counter-clockwise winding: every polygon is written last index first.
    NZynMesh* agreeing = square();
    // The argument selects the direction of the computed normals: false makes them agree with the
    // stored winding, true below turns them round, and the order of the vertices in the file
    // changes with it.
    agreeing->ComputeVertexNormals(false);
    Lwo2Object object = build({agreeing});
    EXPECT_EQ(PolygonOf(object.layers[0], 0), (std::vector<uint32_t>{2, 1, 0}));
    EXPECT_EQ(PolygonOf(object.layers[0], 2), (std::vector<uint32_t>{3, 2, 1, 0}));

    NZynMesh* opposed = square();
    opposed->ComputeVertexNormals(true);
    // Opposed normals give the same order as no normals at all, so only agreeing ones cause a
    // reversal.
    object = build({opposed});
    EXPECT_EQ(PolygonOf(object.layers[0], 2), (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST_F(LwoObjectBuilderTest, AMaterialAndATextureGiveOneSurfaceWithAnImageBlock) {
    NZynMesh* car = square();
    NZynMaterial* red = material("Red", NZynColor(0.5, 0.25, 0.0, 1.0));
    // The diffuse blue is 0, so the emissive blue of 0.7 must not count. It would change the
    // result if it were divided or averaged in.
    red->SetEmissive(NZynColor(0.25, 0.5, 0.7, 1.0));
    // Three different components, so that the single SPEC value shows it is their mean, (0.1 + 0.2
    // + 0.6) / 3 = 0.3, and not one of them.
    red->SetSpecular(NZynColor(0.1, 0.2, 0.6, 1.0));
    red->SetReflectivity(0.125);
    red->SetOpacity(0.75);
    red->SetShininess(0.5);
    car->AddMaterial(red);
    car->InitMaterialIndices(MeshMappingAllSame);
    const std::string woodFile = imageFile("wood.tif");
    car->AddTexture(texture("Wood", woodFile));
    car->InitTextureIndices(MeshMappingAllSame);

    Lwo2Object object = build({car});
    // CLIP stands before SURF, so the clip that the surface's image block refers to by number is
    // already defined when the block is read.
    EXPECT_EQ(TagsOf(object),
              (std::vector<std::string>{"LAYR", "TAGS", "PNTS", "BBOX", "POLS", "PTAG", "CLIP", "SURF"}));
    // The surface name joins the names of material and texture with a dash. PTAG and SURF both use
    // it, which is what links polygons to the surface.
    EXPECT_EQ(object.tags, (std::vector<std::string>{"Red-Wood"}));
    EXPECT_STREQ(object.layers[0].GetPolygonSurface(1), "Red-Wood");
    ASSERT_EQ(object.clips.size(), 1u);
    // Clip numbers start at 1, not 0.
    EXPECT_EQ(object.clips[0].index, 1u);
    // The path is stored in the form MakeHostPath gives it, so the expected value goes through the
    // same conversion.
    EXPECT_EQ(object.clips[0].still, std::string(MakeHostPath(NString(woodFile.c_str())).Buffer()));

    ASSERT_EQ(object.surfaces.size(), 1u);
    const Lwo2Surface& surface = object.surfaces[0];
    EXPECT_EQ(surface.name, "Red-Wood");
    EXPECT_EQ(std::vector<float>(surface.color, surface.color + 3), (std::vector<float>{0.5f, 0.25f, 0.0f}));
    // LUMI: the mean of emissive / diffuse over the diffuse components above 0: (0.5 + 2) / 2.
    EXPECT_FLOAT_EQ(surface.values[0], 1.25f);
    EXPECT_EQ(surface.values[1], 1.0f);
    EXPECT_FLOAT_EQ(surface.values[2], float((0.1 + 0.2 + 0.6) / 3.0));
    EXPECT_FLOAT_EQ(surface.values[3], float(red->GetDefaultReflectivity()));
    // The file holds transparency, the complement of the material's opacity, so the expected value
    // is 1 minus what the material returns.
    EXPECT_FLOAT_EQ(surface.values[4], float(1.0 - red->GetDefaultOpacity()));
    EXPECT_FLOAT_EQ(surface.values[5], float(red->GetDefaultShininess()));
    ASSERT_EQ(surface.blocks.size(), 1u);
    const Lwo2Block& block = surface.blocks[0];
    EXPECT_EQ(block.headerTag, lwo2::IMAP);
    EXPECT_EQ(block.ordinal, "\x90");
    EXPECT_EQ(block.channel, lwo2::COLR);
    EXPECT_EQ(block.enable, 1);
    EXPECT_EQ(block.projection, 5);
    // This has to be the index of the clip above, as it is the only connection between the block
    // and its image.
    EXPECT_EQ(block.image, 1u);
    // The block names the UV map after the texture even here, where the mesh has no UVs and the
    // file therefore has no such map.
    EXPECT_EQ(block.uvMap, "Wood");
    EXPECT_EQ(block.wrap[0], 2);
    EXPECT_EQ(block.wrap[1], 2);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(LwoObjectBuilderTest, LuminosityIsTheMeanEmissiveOverDiffuseRatio) {
    struct Case {
        NZynColor diffuse;
        NZynColor emissive;
        float luminosity;
    };
    // The first case is (0.2 + 0.4 + 0.6) / 3 = 0.4. In the second only red counts, 0.25 / 0.5 =
    // 0.5, and the emissive 0.9 of the other two is ignored. The third must give 0 rather than
    // divide by zero.
    const Case cases[] = {
        {NZynColor(1, 1, 1, 1), NZynColor(0.2, 0.4, 0.6, 1), 0.4f},
        {NZynColor(0.5, 0, 0, 1), NZynColor(0.25, 0.9, 0.9, 1), 0.5f},
        // No diffuse component above 0: no ratio to take.
        {NZynColor(0, 0, 0, 1), NZynColor(1, 1, 1, 1), 0.0f},
    };
    for (const Case& c : cases) {
        NZynMesh* made = square();
        NZynMaterial* paint = material("Paint", c.diffuse);
        paint->SetEmissive(c.emissive);
        made->AddMaterial(paint);
        made->InitMaterialIndices(MeshMappingAllSame);
        Lwo2Object object = build({made});
        // All cases go through one builder, so a single surface also shows that the surface table
        // starts empty with each Build.
        ASSERT_EQ(object.surfaces.size(), 1u);
        EXPECT_FLOAT_EQ(object.surfaces[0].values[0], c.luminosity);
    }
}

TEST_F(LwoObjectBuilderTest, PolygonsGetTheSurfaceOfTheirMaterialAndTexture) {
    NZynMesh* made = mesh({{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}},
                          {{0, 1, 2}, {0, 2, 3}, {0, 1, 3}, {1, 2, 3}, {0, 1, 2, 3}});
    made->AddMaterial(material("Red", NZynColor(1, 0, 0, 1)));
    made->AddMaterial(material("Blue", NZynColor(0, 0, 1, 1)));
    made->InitMaterialIndices(MeshMappingByPolygon);
    made->AddTexture(texture("Wood"));
    made->InitTextureIndices(MeshMappingByPolygon);
    NZynLayer* layer0 = made->GetLayer(0);
    NBlockArray<int>& materials = layer0->GetMaterials()->GetIndexArray();
    NBlockArray<int>& textures = layer0->GetTextures()->GetIndexArray();
    // Polygon 3 and 4 name materials and textures the mesh does not have: one surface without either.
    const int materialIndex[] = {0, 1, 0, 7, -3};
    const int textureIndex[] = {-1, 0, 0, 5, -1};
    // Emptied first, because the calls above may already have put in entries; by-polygon mapping
    // then needs exactly one per polygon, in polygon order.
    materials.Empty();
    textures.Empty();
    for (int p = 0; p < 5; ++p) {
        materials.Add(materialIndex[p]);
        textures.Add(textureIndex[p]);
    }
    Lwo2Object object = build({made});
    // The two lists run in parallel: entry i of both describes surface i. Pairs are entered in
    // order of first appearance, so five polygons give four surfaces.
    EXPECT_EQ(builder.GetSurfaceMaterials(), (std::vector<int>{0, 1, 0, -1}));
    EXPECT_EQ(builder.GetSurfaceTextures(), (std::vector<int>{-1, 0, 0, -1}));
    // A pair without texture has the material's name alone. A pair without either has an empty
    // name here because the mesh does have materials; the name \"Default\" is for meshes that have
    // none.
    EXPECT_EQ(object.tags, (std::vector<std::string>{"Red", "Blue-Wood", "Red-Wood", ""}));
    const Lwo2Layer& layer = object.layers[0];
    const char* expected[] = {"Red", "Blue-Wood", "Red-Wood", "", ""};
    for (uint32_t p = 0; p < 5; ++p) {
        EXPECT_STREQ(layer.GetPolygonSurface(p), expected[p]) << p;
    }
    ASSERT_EQ(object.surfaces.size(), 4u);
    // The texture has no file: warned, no clip, and no block that would name the missing clip.
    EXPECT_TRUE(object.clips.empty());
    for (const Lwo2Surface& surface : object.surfaces) {
        EXPECT_TRUE(surface.blocks.empty()) << surface.name;
    }
    // The nameless surface still needs a colour and takes the same grey as the default surface.
    EXPECT_EQ(std::vector<float>(object.surfaces[3].color, object.surfaces[3].color + 3),
              (std::vector<float>{0.8f, 0.8f, 0.8f}));
    // One warning for the texture, although two polygons use it. The message has the name with its
    // \"Texture::\" prefix, while surface names leave the prefix out.
    EXPECT_EQ(warnings, (std::vector<std::string>{"Texture Texture::Wood does not have an associated file"}));
}

TEST_F(LwoObjectBuilderTest, APolygonWithoutMaterialAndTextureFirstGetsItsOwnSurface) {
    // The first polygon's pair is (none, none), whatever value stands for it.
    NZynMesh* made = square();
    made->AddMaterial(material("Red", NZynColor(1, 0, 0, 1)));
    made->InitMaterialIndices(MeshMappingByPolygon);
    made->AddTexture(texture("Texture::TuloGhost"));
    made->InitTextureIndices(MeshMappingByPolygon);
    NBlockArray<int>& materials = made->GetLayer(0)->GetMaterials()->GetIndexArray();
    NBlockArray<int>& textures = made->GetLayer(0)->GetTextures()->GetIndexArray();
    // The pair (-1, -1) comes first, when the table is still empty, and has to open an entry of
    // its own. The third polygon then finds that entry again, so there are two surfaces and not
    // three.
    const int materialIndex[] = {-1, 0, -1};
    const int textureIndex[] = {-1, -1, -1};
    materials.Empty();
    textures.Empty();
    for (int p = 0; p < 3; ++p) {
        materials.Add(materialIndex[p]);
        textures.Add(textureIndex[p]);
    }
    Lwo2Object object = build({made});
    EXPECT_EQ(object.tags, (std::vector<std::string>{"", "Red"}));
    const char* expected[] = {"", "Red", ""};
    for (uint32_t p = 0; p < 3; ++p) {
        EXPECT_STREQ(object.layers[0].GetPolygonSurface(p), expected[p]) << p;
    }
}

TEST_F(LwoObjectBuilderTest, MaterialsByControlPointTakeThePolygonsFirstVertex) {
    NZynMesh* made = square();
    made->AddMaterial(material("Red", NZynColor(1, 0, 0, 1)));
    made->AddMaterial(material("Blue", NZynColor(0, 0, 1, 1)));
    made->InitMaterialIndices(MeshMappingByControlPoint);
    NBlockArray<int>& materials = made->GetLayer(0)->GetMaterials()->GetIndexArray();
    // Point 0 is Blue and point 1 is Red, and each polygon of the square starts at point 0. If any
    // other vertex were asked, \"Red\" would turn up among the tags. The entries are assigned in
    // place, since this mapping has one per control point and not per polygon.
    materials[0] = 1;
    materials[1] = 0;
    Lwo2Object object = build({made});
    EXPECT_EQ(object.tags, (std::vector<std::string>{"Blue"}));
}

TEST_F(LwoObjectBuilderTest, TheSurfaceTableIsSharedByTheLayersOfAFile) {
    NZynMesh* painted = square();
    painted->AddMaterial(material("Red", NZynColor(1, 0, 0, 1)));
    painted->AddMaterial(material("Blue", NZynColor(0, 0, 1, 1)));
    painted->InitMaterialIndices(MeshMappingByPolygon);
    NBlockArray<int>& materials = painted->GetLayer(0)->GetMaterials()->GetIndexArray();
    materials.Empty();
    // Red, Blue, Blue: two entries in the table, and polygons of both kinds.
    materials.Add(0);
    materials.Add(1);
    materials.Add(1);
    NZynMesh* plain = square();
    Lwo2Object object = build({painted, plain}, {NString("Body"), NString("Wheel")});
    // Each layer brings its own TAGS and one SURF for each table entry, so two entries and two
    // layers make four SURF chunks. Only the second layer lacks PTAG.
    EXPECT_EQ(TagsOf(object),
              (std::vector<std::string>{"LAYR", "TAGS", "PNTS", "BBOX", "POLS", "PTAG", "SURF", "SURF",
                                        "LAYR", "TAGS", "PNTS", "BBOX", "POLS", "SURF", "SURF"}));
    ASSERT_EQ(object.layers.size(), 2u);
    EXPECT_EQ(object.layers[1].number, 1);
    EXPECT_EQ(object.layers[1].name, "Wheel");
    // The second layer repeats both entries, named with its own (absent) materials, and has no PTAG: the
    // table holds more than one entry.
    EXPECT_EQ(object.tags, (std::vector<std::string>{"", ""}));
    // Null means that the polygon has no surface assigned, which differs from an assigned surface
    // with an empty name.
    EXPECT_EQ(object.layers[1].GetPolygonSurface(0), nullptr);
    ASSERT_EQ(object.surfaces.size(), 4u);
    EXPECT_EQ(object.surfaces[0].name, "Red");
    EXPECT_EQ(object.surfaces[1].name, "Blue");
}

TEST_F(LwoObjectBuilderTest, WeightAndMorphMapsFollowTheClustersAndShapes) {
    NZynMesh* made = square();
    NZynCluster* cluster = manager->CreateCluster();
    // The weight map is named after the linked node, with its \"Model::\" prefix, not after the
    // cluster.
    cluster->SetLink(manager->CreateNode("Bone"));
    cluster->AddControlPointIndex(0, 1.0);
    cluster->AddControlPointIndex(2, 0.5);
    cluster->AddControlPointIndex(99, 1.0); // no such point
    made->AddCluster(cluster);
    NZynShape* same = manager->CreateShape();
    same->InitControlPoints(4);
    // A shape equal to the mesh has no offsets. Its map is still expected in the file, with no
    // entries, so the morph does not get lost.
    for (int i = 0; i < 4; ++i) {
        same->GetControlPoints()[i] = made->GetControlPoints()[i];
    }
    ASSERT_EQ(made->AddShape(same, "Same"), 0);
    NZynShape* moved = manager->CreateShape();
    moved->InitControlPoints(4);
    for (int i = 0; i < 4; ++i) {
        moved->GetControlPoints()[i] = made->GetControlPoints()[i];
    }
    moved->GetControlPoints()[1] = NZynVector4(300, 50, -100, 1); // moved by (200, 50, -100)
    ASSERT_EQ(made->AddShape(moved, "Moved"), 1);

    Lwo2Object object = build({made});
    // One VMAP for the cluster and one for each of the two shapes, the unchanged one included.
    EXPECT_EQ(TagsOf(object), (std::vector<std::string>{"LAYR", "TAGS", "PNTS", "BBOX", "POLS", "PTAG",
                                                        "VMAP", "VMAP", "VMAP", "SURF"}));
    const Lwo2Layer& layer = object.layers[0];
    const Lwo2Map* weights = FindMap(layer, lwo2::WGHT, false, "Model::Bone");
    ASSERT_NE(weights, nullptr);
    EXPECT_EQ(weights->dimension, 1);
    // The entry for point 99 is dropped without affecting the others, and points without a weight
    // are not listed.
    EXPECT_EQ(weights->points, (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(weights->values, (std::vector<float>{1.0f, 0.5f}));
    const Lwo2Map* unchanged = FindMap(layer, lwo2::MORF, false, "Same");
    ASSERT_NE(unchanged, nullptr);
    EXPECT_EQ(unchanged->dimension, 3);
    EXPECT_TRUE(unchanged->points.empty());
    const Lwo2Map* offsets = FindMap(layer, lwo2::MORF, false, "Moved");
    ASSERT_NE(offsets, nullptr);
    EXPECT_EQ(offsets->points, (std::vector<uint32_t>{1}));
    // Offsets take the same change of axes and scale as points: (200, 50, -100) becomes (-50,
    // -100, 200) and, divided by 100, (-0.5, -1, 2). Points that have not moved are left out.
    EXPECT_EQ(offsets->values, (std::vector<float>{-0.5f, -1.0f, 2.0f}));
}

TEST_F(LwoObjectBuilderTest, UVsByControlPointGiveOneMapPerTexture) {
    NZynMesh* made = square();
    made->AddTexture(texture("Texture::TuloGhost"));
    made->AddTexture(texture("Decal"));
    made->InitTextureIndices(MeshMappingAllSame);
    made->InitTextureUVMapping(MeshMappingByControlPoint);
    for (int i = 0; i < 4; ++i) {
        // The UVs are added in point order, UV i for point i. Multiples of 0.25 are exact as
        // floats, so the values can be compared without tolerance.
        made->AddTextureUV(NZynVector2(i * 0.25, 1 - i * 0.25));
    }
    Lwo2Object object = build({made});
    const Lwo2Layer& layer = object.layers[0];
    // The mesh has a single set of UVs, so both textures get a map with the same values, each
    // under its own name without the prefix.
    for (const char* name : {"TuloGhost", "Decal"}) {
        const Lwo2Map* uv = FindMap(layer, lwo2::TXUV, false, name);
        ASSERT_NE(uv, nullptr) << name;
        EXPECT_EQ(uv->dimension, 2);
        EXPECT_EQ(uv->points, (std::vector<uint32_t>{0, 1, 2, 3}));
        EXPECT_EQ(uv->values, (std::vector<float>{0, 1, 0.25f, 0.75f, 0.5f, 0.5f, 0.75f, 0.25f}));
        // With one UV per point nothing can be split, so no per-polygon map may appear.
        EXPECT_EQ(FindMap(layer, lwo2::TXUV, true, name), nullptr);
    }
    // The helper texture without file is not warned about; the other one is.
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"Texture Texture::Decal does not have an associated file"}));
    // Without material, the single surface is the default one with the first texture.
    EXPECT_EQ(object.tags, (std::vector<std::string>{"Default-TuloGhost"}));
}

// Two quads on six points, the points 1 and 4 shared, textured "Wood" with eight UVs, each polygon vertex
// given the UV index of the table (-1: none).
NZynMesh* TwoQuadsWithUVIndices(LwSdkManager& manager, NZynTexture* wood, const int (&uvIndex)[2][4]) {
    NZynMesh* made = manager.CreateMesh();
    made->InitControlPoints(6);
    made->AddTexture(wood);
    made->InitTextureIndices(MeshMappingAllSame);
    made->InitTextureUVMapping(MeshMappingByPolygonVertex);
    for (int i = 0; i < 8; ++i) {
        // UV k is (k / 8, 1 - k / 8), exact in binary, so a value in the file leads straight back
        // to its index: 0.25, 0.75 is UV 2.
        made->AddTextureUV(NZynVector2(i / 8.0, 1 - i / 8.0));
    }
    // The shared points stand at different corners of the two quads: point 4 is corner 2 of the
    // first and corner 3 of the second. The UV tables of the tests are read against these rows.
    const int quads[2][4] = {{0, 1, 4, 3}, {1, 2, 5, 4}};
    for (int p = 0; p < 2; ++p) {
        made->BeginPolygon();
        for (int v = 0; v < 4; ++v) {
            made->AddPolygon(quads[p][v], 0);
        }
        made->EndPolygon();
    }
    // UV indices are set in a second pass, since SetTextureUVIndex addresses a polygon and a
    // corner that must already exist.
    for (int p = 0; p < 2; ++p) {
        for (int v = 0; v < 4; ++v) {
            made->SetTextureUVIndex(p, v, uvIndex[p][v]);
        }
    }
    return made;
}

TEST_F(LwoObjectBuilderTest, UVsByPolygonVertexSplitIntoPerPointAndPerPolygonEntries) {
    // Point 1 has a UV in the first quad and none in the second, point 4 two UVs; the vertices of points 2
    // and 5 have no UV index.
    const int uvIndex[2][4] = {{0, 1, 2, 3}, {-1, -1, -1, 6}};
    NZynMesh* made = TwoQuadsWithUVIndices(*manager, texture("Wood"), uvIndex);
    Lwo2Object object = build({made});
    const Lwo2Layer& layer = object.layers[0];
    EXPECT_EQ(TagsOf(object), (std::vector<std::string>{"LAYR", "TAGS", "PNTS", "BBOX", "POLS", "PTAG",
                                                        "VMAP", "VMAD", "SURF"}));
    const Lwo2Map* perPoint = FindMap(layer, lwo2::TXUV, false, "Wood");
    ASSERT_NE(perPoint, nullptr);
    // In order of first appearance: 0, 1, 3 (point 4 is split, points 2 and 5 have no UV).
    EXPECT_EQ(perPoint->points, (std::vector<uint32_t>{0, 1, 3}));
    // UVs 0, 1 and 3. Point 1 stays in this map because a corner without UV is not a second value;
    // only two different UVs split a point.
    EXPECT_EQ(perPoint->values, (std::vector<float>{0, 1, 0.125f, 0.875f, 0.375f, 0.625f}));
    const Lwo2Map* perPolygon = FindMap(layer, lwo2::TXUV, true, "Wood");
    ASSERT_NE(perPolygon, nullptr);
    // Point 4 has UV 2 in polygon 0 and UV 6 in polygon 1, so it gets one entry for each polygon
    // and none in the per-point map.
    EXPECT_EQ(perPolygon->points, (std::vector<uint32_t>{4, 4}));
    EXPECT_EQ(perPolygon->polygons, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(perPolygon->values, (std::vector<float>{0.25f, 0.75f, 0.75f, 0.25f}));
}

TEST_F(LwoObjectBuilderTest, TextureFilesAreFoundWithoutOpeningThem) {
    TempFolder scenes;
    // The builder now looks in a folder other than the one with the pipe. The file name stored for
    // \"Near\" does not exist, so it can only be found by its relative name in this folder.
    builder.SetFolder(scenes.path.c_str());
    WriteAll(scenes.File("near.tif"), Bytes{'I', 'I', 42, 0});
    const std::string fifo = folder.File("pipe.tif");
    // A pipe exists under its name but is no regular file. If the builder tried to open it, the
    // test would hang here instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    NZynMesh* made = square();
    NZynTexture* near = texture("Near", "/nowhere/near.tif");
    near->SetRelativeFileName("near.tif");
    made->AddTexture(near);
    made->AddTexture(texture("Pipe", fifo)); // opening it for reading would wait for a writer
    made->AddTexture(texture("Gone", folder.File("gone.tif")));
    made->InitTextureIndices(MeshMappingAllSame);
    Lwo2Object object = build({made});
    // Only \"Near\" gets a clip. The other two are warned about in the order of the mesh's
    // textures, and the file is still written.
    ASSERT_EQ(object.clips.size(), 1u);
    EXPECT_EQ(object.clips[0].index, 1u);
    EXPECT_EQ(object.clips[0].still,
              std::string(MakeHostPath(NString(scenes.File("near.tif").c_str())).Buffer()));
    ASSERT_EQ(object.surfaces.size(), 1u);
    ASSERT_EQ(object.surfaces[0].blocks.size(), 1u);
    EXPECT_EQ(object.surfaces[0].blocks[0].image, 1u);
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "Unable to open texture file " + fifo + "\nfor texture Texture::Pipe",
                  "Unable to open texture file " + folder.File("gone.tif") + "\nfor texture Texture::Gone",
              }));
}

TEST_F(LwoObjectBuilderTest, ATextureSharedByTwoMeshesKeepsTheClipIndexOfItsFirstPlace) {
    const std::string file = imageFile("shared.tif");
    // In the first mesh this texture takes clip index 1 and the shared one index 2. The shared
    // texture is then the first of the second mesh, where a count per mesh would give it 1.
    NZynTexture* first = texture("First", imageFile("first.tif"));
    NZynTexture* shared = texture("Shared", file);
    NZynMesh* body = square();
    body->AddTexture(first);
    body->AddTexture(shared);
    body->InitTextureIndices(MeshMappingAllSame);
    NZynMesh* wheel = square();
    wheel->AddTexture(shared);
    wheel->InitTextureIndices(MeshMappingAllSame);
    Lwo2Object object = build({body, wheel});
    // Each mesh writes the clips of its textures: the shared one twice, under its first index.
    ASSERT_EQ(object.clips.size(), 3u);
    EXPECT_EQ(object.clips[0].index, 1u);
    EXPECT_EQ(object.clips[1].index, 2u);
    EXPECT_EQ(object.clips[2].index, 2u);
    // The second layer's surface (material 0, texture 0) is the first entry, named and blocked with the
    // second mesh's texture.
    EXPECT_EQ(object.tags, (std::vector<std::string>{"Default-Shared"}));
    ASSERT_EQ(object.surfaces.size(), 2u);
    EXPECT_EQ(object.surfaces[0].name, "Default-First");
    ASSERT_EQ(object.surfaces[0].blocks.size(), 1u);
    EXPECT_EQ(object.surfaces[0].blocks[0].image, 1u);
    ASSERT_EQ(object.surfaces[1].blocks.size(), 1u);
    // The block must keep to index 2, the number under which the clip of the shared texture was
    // written.
    EXPECT_EQ(object.surfaces[1].blocks[0].image, 2u);
}

// The import writes every object file with one builder, which keeps its working arrays from one file to
// the next: each file must have the bytes a fresh builder gives it, whatever was built before.
TEST_F(LwoObjectBuilderTest, OneBuilderWritesEachFileAsAFreshBuilderDoes) {
    NZynTexture* wood = texture("Wood");
    const int splitAtFour[2][4] = {{0, 1, 2, 3}, {-1, -1, -1, 6}};
    // Point 1 has UVs 1 and 5 and point 4 has UVs 2 and 4, so two points are split here, against
    // one in the table above.
    const int splitAtOneAndFour[2][4] = {{0, 1, 2, 3}, {5, 5, 4, 4}};
    // Here point 1 has UV 1 in both quads, which is no split, and point 4 has a UV in the second
    // quad only. The file gets no per-polygon map, although the builder filled those arrays
    // before.
    const int noneSplit[2][4] = {{7, 1, -1, 3}, {1, -1, 6, 2}};
    NZynMesh* body = square();
    body->AddTexture(texture("First", imageFile("first.tif")));
    body->InitTextureIndices(MeshMappingAllSame);
    NZynMesh* wheel = square();
    wheel->AddMaterial(material("Red", NZynColor(1, 0, 0, 1)));
    wheel->InitMaterialIndices(MeshMappingAllSame);
    // Larger UV splits first, then smaller ones and files without, so that every array is used again with
    // fewer entries and other states.
    const std::vector<std::vector<NZynMesh*>> files = {
        {TwoQuadsWithUVIndices(*manager, wood, splitAtOneAndFour)},
        {TwoQuadsWithUVIndices(*manager, wood, splitAtFour), body},
        {wheel},
        {TwoQuadsWithUVIndices(*manager, wood, noneSplit)},
        {body, TwoQuadsWithUVIndices(*manager, wood, splitAtFour)},
    };
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string kept = folder.File("kept" + std::to_string(i) + ".lwo");
        const std::string fresh = folder.File("fresh" + std::to_string(i) + ".lwo");
        ASSERT_EQ(builder.Build(files[i], kept.c_str(), {}), LwoObjectBuilder::ResultWritten);
        // No message functions are set here, so this builder's warnings do not reach the list; the
        // comparison is about the bytes alone.
        LwoObjectBuilder freshBuilder;
        freshBuilder.SetFolder(folder.path.c_str());
        ASSERT_EQ(freshBuilder.Build(files[i], fresh.c_str(), {}), LwoObjectBuilder::ResultWritten);
        // The two paths differ, so equal bytes also require that the name of the file itself is
        // not stored in it.
        EXPECT_EQ(ReadAll(kept), ReadAll(fresh));
    }
    // The second split: point 1 (UVs 1 and 5) and point 4 (2 and 4) in order of first appearance, each
    // with its vertices in polygon order.
    Lwo2Object object;
    Lwo2Reader reader;
    ASSERT_TRUE(reader.Read(NString(folder.File("kept0.lwo").c_str()), object)) << reader.GetError();
    const Lwo2Map* perPolygon = FindMap(object.layers[0], lwo2::TXUV, true, "Wood");
    ASSERT_NE(perPolygon, nullptr);
    // Points 2 and 5 are not listed, though they have UVs 5 and 4: each belongs to one quad only
    // and goes to the per-point map.
    EXPECT_EQ(perPolygon->points, (std::vector<uint32_t>{1, 1, 4, 4}));
    EXPECT_EQ(perPolygon->polygons, (std::vector<uint32_t>{0, 1, 0, 1}));
}

TEST_F(LwoObjectBuilderTest, NamesAndValuesComeBackOrAreRefused) {
    // Layer names are held whole; a surface name (the material's) is refused past 255 bytes or with a control
    // byte, never cut. Points and UVs are held as floats in metres: a point comes back as the float of its
    // value over 100; a value beyond float's range or not finite is refused.
    const struct {
        std::string layer;
        std::string material;
        double x;
        bool written;
        float back;
    } cases[] = {{"with blank", "with blank", 1.0, true, 0.01f},
                 {"a\tb", "m", 1.0, true, 0.01f},
                 {"m", "a\tb", 1.0, false, 0},
                 {"with,comma", "with,comma", 1.0, true, 0.01f},
                 {"q\"t", "q\"t", 1.0, true, 0.01f},
                 {std::string(300, 'n'), std::string(255, 'm'), 1.0, true, 0.01f},
                 {"m", std::string(256, 'm'), 1.0, false, 0},
                 {"gr\xC3\xBC\xC3\x9F"
                  "e",
                  "\xC3\xA9t\xC3\xA9", 1.0, true, 0.01f},
                 {"A::B", "m", 1.0, true, 0.01f},
                 {"Big", "m", 1e308, false, 0},
                 {"NegativeZero", "m", -0.0, true, -0.0f},
                 {"Subnormal", "m", 4.9e-324, true, 0.0f},
                 {"Tenth", "m", 0.1, true, static_cast<float>(0.01 * 0.1)},
                 {"NaN", "m", std::numeric_limits<double>::quiet_NaN(), false, 0},
                 {"Inf", "m", -std::numeric_limits<double>::infinity(), false, 0}};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layer + " / " + c.material);
        NZynMesh* made = mesh({{c.x, 0, 0, 1}, {100, 0, 0, 1}, {0, 100, 0, 1}}, {{0, 1, 2}});
        // The name is given with its class prefix, which must not come back in the tags: they are
        // compared with the bare name below.
        made->AddMaterial(
            material((NString("Material::") + c.material.c_str()).Buffer(), NZynColor(1, 1, 1, 1)));
        made->InitMaterialIndices(MeshMappingAllSame);
        // Each case has its own file name. Otherwise a file left by an earlier case would make the
        // check that a refused file does not exist fail.
        const std::string file = folder.File(("Case" + std::to_string(index++) + ".lwo").c_str());
        const int result = builder.Build({made}, file.c_str(), {NString(c.layer.c_str())});
        if (!c.written) {
            EXPECT_EQ(result, LwoObjectBuilder::ResultNotWritten);
            // The message has to name what was refused. Rows with x equal to 1.0 fail because of
            // the material name, the others because of a coordinate, and then the layer is named.
            // NaN compares unequal to 1.0 and so falls in the second group.
            EXPECT_NE(builder.GetError().find(c.x == 1.0 ? c.material : c.layer), std::string::npos)
                << builder.GetError();
            EXPECT_FALSE(std::filesystem::exists(file));
            continue;
        }
        ASSERT_EQ(result, LwoObjectBuilder::ResultWritten) << builder.GetError();
        Lwo2Object object;
        Lwo2Reader reader;
        ASSERT_TRUE(reader.Read(NString(file.c_str()), object)) << reader.GetError();
        ASSERT_EQ(object.layers.size(), 1u);
        EXPECT_EQ(object.layers[0].name, c.layer);
        EXPECT_EQ(object.tags, (std::vector<std::string>{c.material}));
        // The file's z is the scene's x.
        const float z = object.layers[0].points[2];
        EXPECT_EQ(z, c.back);
        // Negative and positive zero compare equal, so the sign is checked on its own.
        EXPECT_EQ(std::signbit(z), std::signbit(c.back));
    }
}

TEST_F(LwoObjectBuilderTest, IndicesFrom0xFF00TakeTheFourByteForm) {
    // 65,282 points: the last polygon and the UV entries name points 0xFF00 and 0xFF01.
    std::vector<NZynVector4> points(0xFF02, NZynVector4(0, 0, 0, 1));
    points[0xFF00] = NZynVector4(100, 0, 0, 1);
    points[0xFF01] = NZynVector4(0, 100, 0, 1);
    NZynMesh* made = mesh(points, {{0, 0xFF00, 0xFF01}});
    made->AddTexture(texture("Decal"));
    made->InitTextureIndices(MeshMappingAllSame);
    made->InitTextureUVMapping(MeshMappingByControlPoint);
    for (int i = 0; i < 0xFF02; ++i) {
        // Only point 0xFF00 has a u other than 0, so a UV entry attached to the wrong point would
        // show.
        made->AddTextureUV(NZynVector2(i == 0xFF00 ? 0.5 : 0.0, 0.25));
    }
    const std::string file = folder.File("Object.lwo");
    // Build is called directly because the raw bytes are needed: a reader that accepts both index
    // forms would not show which one was written.
    ASSERT_EQ(builder.Build({made}, file.c_str(), {}), LwoObjectBuilder::ResultWritten) << builder.GetError();
    const Bytes written = ReadAll(file);
    const std::string text(written.begin(), written.end());
    const std::size_t pols = text.find("POLS");
    ASSERT_NE(pols, std::string::npos);
    // FACE, then the polygon: 3 corners, 0 as two bytes, 0xFF00 and 0xFF01 as four.
    EXPECT_EQ(
        text.compare(pols + 8, 16, std::string("FACE\x00\x03\x00\x00\xFF\x00\xFF\x00\xFF\x00\xFF\x01", 16)),
        0);
    Lwo2Object object;
    Lwo2Reader reader;
    ASSERT_TRUE(reader.Read(NString(file.c_str()), object)) << reader.GetError();
    EXPECT_EQ(PolygonOf(object.layers[0], 0), (std::vector<uint32_t>{0, 0xFF00, 0xFF01}));
    const Lwo2Map* uv = FindMap(object.layers[0], lwo2::TXUV, false, "Decal");
    ASSERT_NE(uv, nullptr);
    ASSERT_EQ(uv->points.size(), 0xFF02u);
    EXPECT_EQ(uv->points[0xFF00], 0xFF00u);
    EXPECT_EQ(uv->points[0xFF01], 0xFF01u);
    // The map has two values for each point, so the u of point n is at 2 * n.
    EXPECT_EQ(uv->values[2 * 0xFF00], 0.5f);
}

TEST_F(LwoObjectBuilderTest, AFileThatCannotBeWrittenWholeIsAFailureAndLeavesNothing) {
    // No such folder.
    EXPECT_EQ(builder.Build({square()}, folder.File("missing/Object.lwo").c_str(), {}),
              LwoObjectBuilder::ResultNotWritten);
    EXPECT_NE(builder.GetError(), "");
    // A full device.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(builder.Build({square()}, "/dev/full", {}), LwoObjectBuilder::ResultNotWritten);
        struct stat status;
        // Removing a file that could not be completed must not remove the device itself.
        EXPECT_EQ(stat("/dev/full", &status), 0);
    }
    // A polygon that names a point the mesh does not have: the file would not read.
    const std::string file = folder.File("Broken.lwo");
    // Polygon 1, counted from 0, names point 5 of a mesh with three points. Polygon 0 is valid, so
    // the error text has to point at the right one.
    NZynMesh* broken = mesh({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 1, 2}, {0, 1, 5}});
    EXPECT_EQ(builder.Build({broken}, file.c_str(), {}), LwoObjectBuilder::ResultNotWritten);
    EXPECT_NE(builder.GetError().find("polygon 1"), std::string::npos) << builder.GetError();
    EXPECT_NE(access(file.c_str(), F_OK), 0);
    // An existing file is replaced.
    WriteAll(file, Bytes(100, 'x'));
    EXPECT_EQ(builder.Build({square()}, file.c_str(), {}), LwoObjectBuilder::ResultWritten);
    Lwo2Object object;
    Lwo2Reader reader;
    EXPECT_TRUE(reader.Read(NString(file.c_str()), object)) << reader.GetError();
}

TEST_F(LwoObjectBuilderTest, TheOneMeshVariantNumbersItsLayerByEarlierWrites) {
    const std::string file = folder.File("Single.lwo");
    // No node, a node that is not a mesh, an empty path and a null path all give the same result.
    // None of them counts as a write: the first layer below still has number 0.
    EXPECT_EQ(builder.Build(nullptr, file.c_str()), LwoObjectBuilder::ResultNotMesh);
    EXPECT_EQ(builder.Build(manager->CreateNull(), file.c_str()), LwoObjectBuilder::ResultNotMesh);
    EXPECT_EQ(builder.Build(square(), ""), LwoObjectBuilder::ResultNotMesh);
    EXPECT_EQ(builder.Build(square(), nullptr), LwoObjectBuilder::ResultNotMesh);
    // The same file is replaced each time, yet its only layer is numbered 0, 1, 2: the builder
    // keeps the count between calls. The variant that takes a list numbers layers by their
    // position in the list.
    for (uint16_t number = 0; number < 3; ++number) {
        ASSERT_EQ(builder.Build(square(), file.c_str()), LwoObjectBuilder::ResultWritten);
        Lwo2Object object;
        Lwo2Reader reader;
        ASSERT_TRUE(reader.Read(NString(file.c_str()), object)) << reader.GetError();
        ASSERT_EQ(object.layers.size(), 1u);
        EXPECT_EQ(object.layers[0].number, number);
        EXPECT_EQ(object.layers[0].name, "");
    }
}

} // namespace
