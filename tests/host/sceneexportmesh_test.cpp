// Tests of the exporter's meshes: control points and polygons from the host's mesh, materials and textures
// from its surfaces, UVs and shapes, inspected in memory after the item walk.
#include "hostfixture.h"

#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/shape.h"
#include "attributes/texture.h"
#include "host/answerscript.h"
#include "plugin/commanddialogs.h"
#include "plugin/lwsdkmanager.h"
#include "plugin/sceneexporter.h"

#include <string>
#include <vector>

using namespace zyn;
using hosttest::HostTest;

namespace {

// Builds a small host scene, lets the exporter walk it and inspects the nodes, materials and
// textures it made, without writing a file. A test adds objects, then their surfaces and maps,
// then calls walk, and asks mesh for results only after that. The helpers agree on one naming
// scheme: object "Quad" has the file "/objects/Quad.lwo", and surfaces are looked up under that
// path.
class SceneExportMeshTest : public HostTest {
protected:
    void SetUp() override {
        // The scene comes with a camera and a light. Taking both out leaves the walk with just the
        // items that a test adds, so node and message counts depend on the test alone.
        scene().RemoveItem(scene().FindItem(LwItemCamera, "Camera"));
        scene().RemoveItem(scene().FindItem(LwItemLight, "Light"));
    }
    // An object of a file with points and polygons (each polygon a list of point indices and a surface).
    HostObject& object(const std::string& name, const std::vector<std::vector<float>>& points,
                       const std::vector<std::pair<std::vector<uint32_t>, std::string>>& polygons,
                       LwFourCC type = LwPolyFace) {
        LwItemId id = scene().AddItem(LwItemObject, name);
        HostObject& o = *scene().GetItem(id)->object;
        // Surfaces are found by this file name together with the surface name, so texturedSurface
        // and the tests must build the same path to reach the surface that the polygons use.
        o.fileName = "/objects/" + name + ".lwo";
        for (const auto& p : points) {
            o.AddPoint(p[0], p[1], p[2]);
        }
        // Polygons name points by their position in the order of adding, so the points have to be
        // in place first.
        for (const auto& [vertices, surface] : polygons) {
            o.AddPolygon(type, vertices.data(), uint32_t(vertices.size()), surface);
        }
        // The reference leads into the object held by the scene's item. Tests keep it while they
        // add maps, and in one case while they add a second object.
        return o;
    }
    // Initialises the exporter on first use, then walks. A test that must change a setting
    // beforehand can call Initialize itself, and this step is then skipped. False means that
    // either the initialisation or the walk failed.
    bool walk(int flags) {
        if (!exporter.IsInitialised() &&
            !exporter.Initialize(StandInHost::GetGlobalFunc(), host.GetLocalData())) {
            return false;
        }
        // WalkItems takes no arguments, so the choice of what to export has to be set on the
        // exporter before it runs.
        exporter.SetFlags(flags);
        return exporter.WalkItems();
    }
    // Gives null both when no node has the name and when the node has no mesh attribute, so
    // callers assert the result before using it.
    NZynMesh* mesh(const char* name) {
        NZynNode* node = exporter.GetRoot()->FindChild(name, true, false);
        return node != nullptr ? static_cast<NZynMesh*>(node->GetNodeAttributeOfType(AttributeTypeMesh))
                               : nullptr;
    }
    // Collects the vertex indices in stored order, so that a comparison with a literal list checks
    // the winding as well as the points.
    static std::vector<int> polygon(NZynMesh* m, int index) {
        std::vector<int> out;
        for (int i = 0; i < m->GetPolygonSize(index); ++i) {
            out.push_back(m->GetPolygonVertex(index, i));
        }
        return out;
    }
    // A textured surface of the object's file with a UV-projected image layer on map "UVs".
    void texturedSurface(const std::string& objectName, const std::string& surface,
                         int projection = LwProjectionUV) {
        // The path comes from the surface name alone: "Plank" on two objects gives
        // "/maps/Plank.tif" both times.
        LwImageId image = scene().AddImage("/maps/" + surface + ".tif", 1, 1, 3, {1, 2, 3});
        HostSurface& s = scene().GetSurface("/objects/" + objectName + ".lwo", surface);
        s.hasTexture = true;
        // The map handle is asked for by type and name, with no object given. Objects that each
        // have a map "UVs" therefore share one handle, and the layer is valid even where an object
        // has no such map.
        s.layers.push_back({LwLayerImage, projection, image, scene().GetMapHandle(LwMapUV, "UVs")});
    }

    // Starts uninitialised in each test; walk or the test itself initialises it. The nodes that
    // mesh returns belong to its scene, so they are used while this member lives.
    SceneExporter exporter;
};

// The first four points are a unit square in the plane z = 0. The fifth lies off that plane and
// has three different coordinates, so a swapped axis or a lost sign shows in its converted
// position.
const std::vector<std::vector<float>> Square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 2, 0.25f}};

TEST_F(SceneExportMeshTest, PointsAndPolygonsInTheFileAxes) {
    // Three polygon sizes take three paths: four points make a normal face, two points a line that
    // must become a triangle, and one point nothing at all.
    object("Quad", Square, {{{0, 1, 2, 3}, "Skin"}, {{3, 4}, "Skin"}, {{4}, "Skin"}});
    ASSERT_TRUE(walk(ExportModels));
    NZynMesh* m = mesh("Quad");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->GetControlPointsCount(), 5);
    const NZynVector4& p = m->GetControlPoints()[4];
    // The host point (0.5, 2, 0.25) in metres becomes (25, -50, 200) in centimetres: file X is
    // host Z, file Y is minus host X, file Z is host Y. This mapping mirrors space, which is why
    // the polygons below come out reversed: their faces keep the same side.
    EXPECT_EQ(p[0], 25);
    EXPECT_EQ(p[1], -50);
    EXPECT_EQ(p[2], 200);
    EXPECT_EQ(p[3], 1);
    // The quad reversed; the line (3, 4) made (4, 3, 4); the one-point polygon dropped.
    ASSERT_EQ(m->GetPolygonCount(), 2);
    EXPECT_EQ(polygon(m, 0), (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(polygon(m, 1), (std::vector<int>{4, 3, 4}));
    // Normals were computed, one per control point.
    EXPECT_EQ(m->GetNormalsCount(), 5);
    ASSERT_EQ(exporter.GetMeshNodes().size(), 1u);
    // The node remembers one host id per control point, in addition to the mesh itself. The shape
    // and skin steps use them to find the host's points again.
    EXPECT_EQ(static_cast<LwNode*>(exporter.GetMeshNodes()[0])->GetPointIds().size(), 5u);
}

TEST_F(SceneExportMeshTest, OnePointPolygonsKeepNoMesh) {
    object("Dots", Square, {{{0}, "Skin"}, {{1}, "Skin"}});
    ASSERT_TRUE(walk(ExportModels));
    // The object has five points, but both polygons are dropped. With no polygon left the node
    // gets no attribute, rather than a mesh of loose points.
    EXPECT_EQ(exporter.GetRoot()->FindChild("Dots", true, false)->GetNodeAttribute(), nullptr);
    // Still a mesh node: its skin step sees it.
    EXPECT_EQ(exporter.GetMeshNodes().size(), 1u);
}

TEST_F(SceneExportMeshTest, PatchesExportedSilentlyGiveTheFrozenMesh) {
    object("Cage", Square, {{{0, 1, 2, 3}, "Skin"}}, LwPolyPatch);
    // Initialised by hand so that the interactive setting can be changed before the walk. The walk
    // helper then finds the exporter initialised and leaves the setting as it is.
    exporter.Initialize(StandInHost::GetGlobalFunc(), host.GetLocalData());
    exporter.SetInteractive(false);
    ASSERT_TRUE(walk(ExportModels));
    NZynMesh* m = mesh("Cage");
    ASSERT_NE(m, nullptr);
    // The patch gives the same reversed quad as a plain face would, and the check on the messages
    // below shows that the user was not asked about it.
    EXPECT_EQ(polygon(m, 0), (std::vector<int>{3, 2, 1, 0}));
    EXPECT_TRUE(host.GetUi().GetMessages().empty());
}

TEST_F(SceneExportMeshTest, MaterialsFromSurfacesAndTheirMapping) {
    // "Two" is added first and mixes two surfaces, while "One" has a single surface. The pair
    // covers both material mapping modes, and the order decides whose "Red" becomes the material.
    object("Two", Square, {{{0, 1, 2}, "Red"}, {{0, 2, 3}, "Blue"}, {{2, 3, 4}, "Red"}});
    object("One", Square, {{{0, 1, 2}, "Red"}, {{0, 2, 3}, "Red"}});
    HostSurface& red = scene().GetSurface("/objects/Two.lwo", "Red");
    // The first index of values picks the surface property and the second its component. The three
    // base components differ, so a product with a scalar property can be told apart for each
    // colour channel.
    red.values[0][0] = 1; // base colour
    red.values[0][1] = 0.5;
    red.values[0][2] = 0.25;
    red.values[1][0] = 0.5;  // luminosity
    red.values[2][0] = 0.8;  // diffuse
    red.values[3][0] = 0.3;  // specularity
    red.values[4][0] = 0.2;  // reflectivity
    red.values[5][0] = 0.6;  // glossiness
    red.values[6][0] = 0.25; // transparency
    scene().GetSurface("/objects/Two.lwo", "Blue");
    // The second object's own surface of the same name is not read again: the first one's material serves.
    HostSurface& otherRed = scene().GetSurface("/objects/One.lwo", "Red");
    // Had this surface been read, the opacity would be 1 - 0.9 = 0.1. The 0.75 expected below
    // comes from the first object's transparency of 0.25.
    otherRed.values[6][0] = 0.9;
    ASSERT_TRUE(walk(ExportModels | ExportMaterials));
    NZynMaterial* material = exporter.GetManager()->FindMaterialByName("Red");
    ASSERT_NE(material, nullptr);
    // Index 1 asks for a second material of the same name; null shows that the two objects did not
    // produce a duplicate.
    EXPECT_EQ(exporter.GetManager()->FindMaterialByName("Red", 1), nullptr);
    EXPECT_NEAR(material->GetOpacity(), 0.75, 1e-6);
    EXPECT_NEAR(material->GetReflectivity(), 0.2, 1e-6);
    EXPECT_NEAR(material->GetShininess(), 0.6, 1e-2);
    const NZynColor diffuse = material->GetDiffuse();
    // Diffuse is the base colour times the diffuse level: (1, 0.5, 0.25) x 0.8 = (0.8, 0.4, 0.2).
    // The emissive colour below is made the same way with the luminosity of 0.5.
    EXPECT_NEAR(diffuse[0], 0.8, 1e-6);
    EXPECT_NEAR(diffuse[1], 0.4, 1e-6);
    EXPECT_NEAR(diffuse[2], 0.2, 1e-6);
    const NZynColor emissive = material->GetEmissive();
    EXPECT_NEAR(emissive[0], 0.5, 1e-6);
    EXPECT_NEAR(emissive[1], 0.25, 1e-6);
    EXPECT_NEAR(emissive[2], 0.125, 1e-6);
    const NZynColor specular = material->GetSpecular();
    // Specular is a grey of the specularity and is not tinted: the first and last components are
    // both 0.3, although the base colour has 1 and 0.25 there.
    EXPECT_NEAR(specular[0], 0.3, 1e-6);
    EXPECT_NEAR(specular[2], 0.3, 1e-6);
    const NZynColor ambient = material->GetAmbient();
    EXPECT_EQ(ambient[0], 0);
    // Specularity 0 keeps the default shininess.
    NZynMaterial* blue = exporter.GetManager()->FindMaterialByName("Blue");
    // A material made straight from the manager supplies the default value to compare with, so the
    // test does not fix a number for it.
    NZynMaterial* fresh = exporter.GetManager()->CreateMaterial("Fresh");
    EXPECT_EQ(blue->GetShininess(), fresh->GetShininess());

    NZynMesh* two = mesh("Two");
    EXPECT_EQ(two->GetMaterialMappingMode(), MeshMappingByPolygon);
    ASSERT_EQ(two->GetMaterialCount(), 2);
    // The expected index is looked up by name, so the test does not depend on the order in which
    // the materials were attached to the mesh.
    EXPECT_EQ(two->GetMaterialIndices()[0], two->FindMaterial("Red"));
    EXPECT_EQ(two->GetMaterialIndices()[1], two->FindMaterial("Blue"));
    EXPECT_EQ(two->GetMaterialIndices()[2], two->FindMaterial("Red"));
    NZynMesh* one = mesh("One");
    EXPECT_EQ(one->GetMaterialMappingMode(), MeshMappingAllSame);
    // The pointers are compared, not the names: both meshes must refer to one shared material
    // object.
    EXPECT_EQ(one->GetMaterial(0), material);
}

TEST_F(SceneExportMeshTest, UvsPerControlPointOrPerPolygonVertex) {
    struct Case {
        bool seam;
        bool embed;
    };
    // The three cases are plain point UVs, a UV that differs on one polygon, and no texture export
    // at all. The trace prints the two flags, so "11" marks the seam case.
    for (const Case c : {Case{false, true}, Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << c.seam << c.embed);
        // Each case runs on a host and an exporter of its own, so no map, image or texture is
        // carried over from the case before.
        hosttest::CurrentHost fresh;
        HostScene& s = fresh.GetScene();
        HostObject& o = hosttest::UvSquareObject(s, "Tex", Square);
        HostVMap& uv = *o.FindMap(LwMapUV, "UVs");
        if (c.seam) {
            // Without this value point 2 would have (0.5, 0.75) in both polygons. One differing
            // polygon value is enough to turn the whole mesh from UVs per control point to UVs per
            // polygon vertex.
            const float seam[2] = {0.9f, 0.1f};
            o.SetPolygonValue(uv, 1, 2, seam);
        }
        LwImageId image = s.AddImage("/maps/wood.tif", 1, 1, 3, {1, 2, 3});
        HostSurface& wood = s.GetSurface("/objects/Tex.lwo", "Wood");
        wood.hasTexture = true;
        // A procedural layer lies ahead of the image layer. The exporter has to pass over it and
        // take the image behind it, or the mesh would end up without a texture.
        wood.layers.push_back({LwLayerProcedural, LwProjectionPlanar, LwImageNone, nullptr});
        wood.layers.push_back({LwLayerImage, LwProjectionUV, image, s.GetMapHandle(LwMapUV, "UVs")});
        SceneExporter worker;
        ASSERT_TRUE(worker.Initialize(StandInHost::GetGlobalFunc(), fresh.GetLocalData()));
        worker.SetFlags(ExportModels | (c.embed ? ExportEmbedTextures : 0));
        ASSERT_TRUE(worker.WalkItems());
        auto* m = static_cast<NZynMesh*>(worker.GetRoot()->FindChild("Tex", true, false)->GetNodeAttribute());
        ASSERT_NE(m, nullptr);
        if (!c.embed) {
            // UVs are exported for the sake of textures: without the texture flag the mesh has
            // neither, although the object has a UV map.
            EXPECT_EQ(m->GetTextureCount(), 0);
            EXPECT_EQ(m->GetTextureUVCount(), 0);
            continue;
        }
        ASSERT_EQ(m->GetTextureCount(), 1);
        auto* texture = static_cast<LwTexture*>(m->GetTexture(0));
        EXPECT_STREQ(texture->GetName(), "Texture::Wood");
        EXPECT_STREQ(texture->GetFileName(), "/maps/wood.tif");
        EXPECT_EQ(texture->GetUvMap(), s.GetMapHandle(LwMapUV, "UVs"));
        EXPECT_EQ(m->GetTextureMappingMode(), MeshMappingAllSame);
        if (!c.seam) {
            EXPECT_EQ(m->GetTextureUVMappingMode(), MeshMappingByControlPoint);
            ASSERT_EQ(m->GetTextureUVCount(), 5);
            for (int p = 0; p < 4; ++p) {
                // The map gives point p the value (0.25 p, 1 - 0.125 p), and V is not flipped on
                // the way. These fractions are exact in binary, so exact comparison is sound.
                EXPECT_EQ(m->GetTextureUV()[p][0], 0.25 * p);
                EXPECT_EQ(m->GetTextureUV()[p][1], 1 - 0.125 * p);
            }
        } else {
            // Each polygon vertex appends its UV, the per-polygon value where there is one.
            EXPECT_EQ(m->GetTextureUVMappingMode(), MeshMappingByPolygonVertex);
            // Two triangles of three corners give six entries. Corners on the same point do not
            // share one, so the index has to be followed to find a value.
            ASSERT_EQ(m->GetTextureUVCount(), 6);
            // Polygon 1 is (0, 2, 3) reversed to (3, 2, 0); its point 2 carries the seam.
            const int seamIndex = m->GetTextureUVIndex(1, 1);
            EXPECT_NEAR(m->GetTextureUV()[seamIndex][0], 0.9, 1e-6);
            EXPECT_NEAR(m->GetTextureUV()[seamIndex][1], 0.1, 1e-6);
            // Corner 0 of the reversed polygon is point 3, which has no polygon value and falls
            // back to its point value: (0.25 x 3, 1 - 0.125 x 3) = (0.75, 0.625).
            const int plain = m->GetTextureUVIndex(1, 0);
            EXPECT_EQ(m->GetTextureUV()[plain][0], 0.75);
            EXPECT_EQ(m->GetTextureUV()[plain][1], 0.625);
        }
    }
    // The loop worked on other hosts, so the fixture's own one is made current again before the
    // test ends.
    host.MakeCurrent();
}

TEST_F(SceneExportMeshTest, TexturesOncePerSurfaceAndProjectionWarningsOncePerKind) {
    object("A", Square, {{{0, 1, 2}, "Plank"}});
    object("B", Square, {{{0, 1, 2}, "Plank"}, {{0, 2, 3}, "Board"}});
    object("C", Square, {{{0, 1, 2}, "Beam"}, {{0, 2, 3}, "Rock"}, {{1, 2, 3}, "Mist"}});
    texturedSurface("A", "Plank", LwProjectionPlanar);
    // "Plank" already has its texture from object A when B is reached, so this cubic projection is
    // not looked at and gives no warning.
    texturedSurface("B", "Plank", LwProjectionCubic);
    texturedSurface("B", "Board", LwProjectionPlanar);
    texturedSurface("C", "Beam", LwProjectionPlanar);
    texturedSurface("C", "Rock", LwProjectionSpherical);
    HostSurface& mist = scene().GetSurface("/objects/C.lwo", "Mist");
    mist.hasTexture = true;
    // The cubic projection sits on a procedural layer here. With no image to export there is
    // nothing to warn about, and no texture is made.
    mist.layers.push_back({LwLayerProcedural, LwProjectionCubic, LwImageNone, nullptr});
    ASSERT_TRUE(walk(ExportModels | ExportEmbedTextures));
    const auto& messages = host.GetUi().GetMessages();
    // Plank, Board and Beam are planar and together raise one message; Rock raises the spherical
    // one. A third message would mean that a repeated kind or one of the two cubic layers was
    // reported.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text1, "Beware: Planar textures are not well supported for now.\nPlease use UV "
                                 "textures for reliable results.");
    EXPECT_EQ(messages[1].text1, "Beware: Spherical textures are not well supported for now.\nPlease use UV "
                                 "textures for reliable results.");
    // One texture per surface name: Plank, Board, Beam, Rock; Mist has no image.
    int count = 0;
    for (const char* name : {"Plank", "Board", "Beam", "Rock", "Mist"}) {
        int found = 0;
        // The search covers the manager's whole list instead of the meshes, so a second texture of
        // the same name would be found even if no mesh used it.
        for (int i = 0; i < exporter.GetManager()->GetTextureCount(); ++i) {
            NZynTexture* t = exporter.GetManager()->GetTexture(i);
            if (NString(t->GetName()) == (std::string("Texture::") + name).c_str()) {
                ++found;
                EXPECT_EQ(t->GetMappingType(), std::string(name) == "Rock" ? 2 : 1) << name;
            }
        }
        EXPECT_EQ(found, std::string(name) == "Mist" ? 0 : 1) << name;
        count += found;
    }
    EXPECT_EQ(count, 4);
}

TEST_F(SceneExportMeshTest, AnUnknownProjectionFailsTheExport) {
    object("A", Square, {{{0, 1, 2}, "Odd"}});
    // The value 9 is a projection that the exporter does not know. Unlike planar or spherical,
    // which give a warning and go on, it makes the whole walk return false.
    texturedSurface("A", "Odd", 9);
    EXPECT_FALSE(walk(ExportModels | ExportEmbedTextures));
}

TEST_F(SceneExportMeshTest, MorphMapsBecomeShapes) {
    HostObject& face = object("Face", Square, {{{0, 1, 2, 3}, "Skin"}});
    HostObject& other = object("Other", Square, {{{0, 1, 2, 3}, "Skin"}});
    HostVMap& smile = scene().AddMap(face, LwMapMorph, "Smile", 3);
    // An offset of 0.01 m along host X becomes -1 cm along file Y. Point 0 lies at the origin, so
    // its shape position below is simply the converted offset.
    const float offset[3] = {0.01f, 0, 0};
    face.SetPointValue(smile, 0, offset);
    // Half a metre along host Y becomes 50 cm along file Z.
    const float lift[3] = {0, 0.5f, 0};
    face.SetPointValue(smile, 2, lift);
    // This map belongs to the other object. "Face" must still end up with a single shape, which
    // shows that the maps of other objects are left out.
    HostVMap& frown = scene().AddMap(other, LwMapMorph, "Frown", 3);
    other.SetPointValue(frown, 1, offset);
    // A map of the face without any offset gives no shape.
    scene().AddMap(face, LwMapMorph, "Empty", 3);
    ASSERT_TRUE(walk(ExportModels | ExportShapes));
    NZynMesh* m = mesh("Face");
    ASSERT_EQ(m->GetShapeCount(), 1);
    EXPECT_EQ(*m->GetShapeName(0), "Smile");
    NZynShape* shape = m->GetShape(0);
    // A shape stores a full set of positions, not offsets, so it has as many control points as the
    // mesh even though the map moves just two of them.
    ASSERT_EQ(shape->GetControlPointsCount(), 5);
    const NZynVector4* points = shape->GetControlPoints();
    EXPECT_NEAR(points[0][0], 0, 1e-12);
    EXPECT_NEAR(points[0][1], -1, 1e-6);
    EXPECT_NEAR(points[0][2], 0, 1e-12);
    EXPECT_EQ(points[0][3], 1);
    // Point 1 is not in the map: its base position.
    EXPECT_EQ(points[1][1], m->GetControlPoints()[1][1]);
    EXPECT_EQ(points[1][2], m->GetControlPoints()[1][2]);
    EXPECT_NEAR(points[2][2], m->GetControlPoints()[2][2] + 50, 1e-4);
    EXPECT_EQ(mesh("Other")->GetShapeCount(), 1);
    // Without the flag, no shape.
    hosttest::CurrentHost fresh;
    SceneExporter worker;
    worker.Initialize(StandInHost::GetGlobalFunc(), host.GetLocalData());
    // A second host was created in between, so the fixture's host is made current again before the
    // walk; otherwise the worker would not meet the scene that contains "Face".
    host.MakeCurrent();
    worker.SetFlags(ExportModels);
    ASSERT_TRUE(worker.WalkItems());
    auto* plain =
        static_cast<NZynMesh*>(worker.GetRoot()->FindChild("Face", true, false)->GetNodeAttribute());
    EXPECT_EQ(plain->GetShapeCount(), 0);
}

} // namespace

namespace {

// Two textured surfaces on two UV maps share points: with UVs per control point, a shared point takes the
// UV of the last polygon that reaches it in the second scan (here surface A's map again), each map read anew
// after the other one wrote.
TEST_F(SceneExportMeshTest, SharedPointsTakeTheUVOfTheLastPolygon) {
    // The surfaces alternate A, B, A, B, so the exporter has to change between the two maps at
    // each polygon. Every point is used by polygons of both surfaces.
    HostObject& o =
        object("Two", Square, {{{0, 1, 2}, "A"}, {{0, 2, 3}, "B"}, {{2, 3, 4}, "A"}, {{0, 1, 4}, "B"}});
    HostVMap& first = scene().AddMap(o, LwMapUV, "UVs", 2);
    HostVMap& second = scene().AddMap(o, LwMapUV, "Other", 2);
    for (uint32_t p = 0; p < 5; ++p) {
        const float a[2] = {0.125f * float(p), 0.5f};
        // The constant and the varying coordinate are exchanged between the maps. At point 4 both
        // maps give U = 0.5, but V is 0.5 in the first and 0.25 in the second, so the source can
        // still be told.
        const float b[2] = {0.5f, 0.0625f * float(p)};
        o.SetPointValue(first, p, a);
        o.SetPointValue(second, p, b);
    }
    texturedSurface("Two", "A");
    // Surface B is set up by hand because texturedSurface binds its layer to the map "UVs", and
    // this one has to read "Other".
    LwImageId image = scene().AddImage("/maps/B.tif", 1, 1, 3, {1, 2, 3});
    HostSurface& b = scene().GetSurface("/objects/Two.lwo", "B");
    b.hasTexture = true;
    b.layers.push_back({LwLayerImage, LwProjectionUV, image, scene().GetMapHandle(LwMapUV, "Other")});
    ASSERT_TRUE(walk(ExportModels | ExportEmbedTextures));
    NZynMesh* m = mesh("Two");
    ASSERT_NE(m, nullptr);
    // Neither map has polygon values, so the shared points do not force UVs per polygon vertex,
    // even though the two surfaces disagree about them.
    ASSERT_EQ(m->GetTextureUVMappingMode(), MeshMappingByControlPoint);
    ASSERT_EQ(m->GetTextureUVCount(), 5);
    // Last writers: point 0 and 1 polygon 3 (B), 2 and 3 polygon 2 (A), 4 polygon 3 (B).
    const bool fromA[5] = {false, false, true, true, false};
    for (int p = 0; p < 5; ++p) {
        SCOPED_TRACE(p);
        const NZynVector2& uv = m->GetTextureUV()[p];
        EXPECT_EQ(uv[0], fromA[p] ? 0.125 * p : 0.5);
        EXPECT_EQ(uv[1], fromA[p] ? 0.5 : 0.0625 * p);
    }
}

// Every mesh reads its own points' UVs, also when the map (a scene-wide handle) is the one the mesh before
// read: each mesh's information selects its map afresh.
TEST_F(SceneExportMeshTest, ObjectsOnTheSameUVMapEachGetTheirOwnUVs) {
    for (const char* name : {"One", "Two", "Three"}) {
        HostObject& o = object(name, Square, {{{0, 1, 2, 3}, "A"}, {{2, 3, 4}, "A"}});
        HostVMap& uv = scene().AddMap(o, LwMapUV, "UVs", 2);
        // The second letter of the name picks the base: 0 for "One", 0.25 for "Two", 0.5 for
        // "Three". Point 4 of "One" has the same U as point 0 of "Two", but V is 0.75 against 0.5,
        // so values read from the wrong object are noticed.
        const float base = name[1] == 'n' ? 0.0f : name[1] == 'w' ? 0.25f : 0.5f;
        for (uint32_t p = 0; p < 5; ++p) {
            const float value[2] = {base + 0.0625f * float(p), 0.75f - base};
            o.SetPointValue(uv, p, value);
        }
        // All three objects name their surface "A", so the texture is made for the first mesh and
        // serves the others. The UVs must nevertheless be read for each mesh.
        texturedSurface(name, "A");
    }
    ASSERT_TRUE(walk(ExportModels | ExportEmbedTextures));
    for (const char* name : {"One", "Two", "Three"}) {
        SCOPED_TRACE(name);
        NZynMesh* m = mesh(name);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->GetTextureUVMappingMode(), MeshMappingByControlPoint);
        ASSERT_EQ(m->GetTextureUVCount(), 5);
        const double base = name[1] == 'n' ? 0.0 : name[1] == 'w' ? 0.25 : 0.5;
        for (int p = 0; p < 5; ++p) {
            EXPECT_EQ(m->GetTextureUV()[p][0], base + 0.0625 * p) << p;
            EXPECT_EQ(m->GetTextureUV()[p][1], 0.75 - base) << p;
        }
    }
}

} // namespace
