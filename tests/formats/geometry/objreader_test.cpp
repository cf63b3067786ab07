// Tests of the OBJ/MTL reader: statements, welding, groups and smoothing groups, materials from libraries,
// NURBS surfaces, messages, hostile input (huge numbers, bad surfaces, FIFOs, endless lines) and every
// truncated prefix of a written file.
#include "formats/geometry/objreader.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "common/allocationhook.h"
#include "common/childmemory.h"
#include "common/childprocess.h"
#include "common/doubling.h"
#include "common/eachrefusal.h"
#include "formats/geometry/objwriter.h"
#include "formats/geometry/streamoptionsbase.h"
#include "objtesting.h"
#include "sceneio/exporter.h"
#include "sceneio/importer.h"
#include "sideformattesting.h"

using namespace zyn;

namespace {

class ObjReaderTest : public zyntest::SideFormatTest {
protected:
    void SetUp() override {
        SideFormatTest::SetUp();
        options = NStreamOptionsObj::Create();
        options->Construct(nullptr);
        options->SetOptionValue(NStreamOptionsBase::OptionCreateReferenceNode, 0);
    }
    void TearDown() override {
        options->Destroy();
        SideFormatTest::TearDown();
    }
    // Reads the text (and the library) into the scene; the result.
    bool Read(const std::string& obj, const std::string* mtl = nullptr, const char* name = "file.obj") {
        NReaderObj reader(&manager);
        std::string_view library;
        if (mtl != nullptr) {
            library = *mtl;
        }
        const bool done = reader.ReadMemory(scene, options, obj, mtl != nullptr ? &library : nullptr, name);
        reader.GetStatusText(status);
        code = reader.GetLastErrorID();
        return done;
    }
    NZynNode* Child(NZynNode* parent, int i) { return parent->GetChild(i); }
    NZynMesh* MeshOf(NZynNode* node) {
        return node != nullptr && node->GetNodeAttribute() != nullptr &&
                       node->GetNodeAttribute()->GetAttributeType() == AttributeTypeMesh
                   ? static_cast<NZynMesh*>(node->GetNodeAttribute())
                   : nullptr;
    }
    std::vector<std::string> ChildNames(NZynNode* parent) {
        std::vector<std::string> names;
        for (int i = 0; i < parent->GetChildCount(); ++i) {
            names.push_back(parent->GetChild(i)->GetName());
        }
        return names;
    }
    NStreamOptionsObj* options = nullptr;
    NString status;
    int code = -1;
};

TEST_F(ObjReaderTest, OneTriangleGivesADefaultNodeWithAComputedNormal) {
    options->SetOptionValue(NStreamOptionsBase::OptionCreateReferenceNode, 1);
    ASSERT_TRUE(Read("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3", nullptr, "/some/where/file.obj"));
    ASSERT_EQ(Root()->GetChildCount(), 1);
    NZynNode* reference = Child(Root(), 0);
    EXPECT_STREQ(reference->GetName(), "Model::file_root");
    ASSERT_EQ(reference->GetChildCount(), 1);
    EXPECT_STREQ(Child(reference, 0)->GetName(), "Model::default");
    NZynMesh* mesh = MeshOf(Child(reference, 0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetControlPointsCount(), 3);
    EXPECT_EQ(mesh->GetPolygonCount(), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mesh->GetNormals()[i][2], 1.0);
    }
    EXPECT_STREQ(status.Buffer(), "");
}

// A read of faces in two smoothing groups with each malloc refused in turn, alone or with every later one
// (the room of a face's corners or of the face itself among them): the read is whole or answers code 7
// naming memory, never "File is corrupted" for a file that is sound.
TEST_F(ObjReaderTest, AFaceWhoseRoomMemoryRefusesAnswersCodeSeven) {
    std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvn 0 0 1\n";
    for (int i = 0; i < 40; ++i) {
        // Smoothing groups falling: the faces are kept in their lists, not streamed into the mesh.
        obj += std::string(i == 0 ? "s 2\n" : i == 20 ? "s 1\n" : "") +
               (i % 2 == 0 ? "f 1//1 2//1 3//1\n" : "f 2//1 4//1 3//1\n");
    }
    // 0 read whole, 1 refused with code 7 naming memory, 2 any other answer; calls counts the mallocs.
    auto read = [&](long long call, bool everyLater, long long& calls) {
        NZynScene* target = manager.CreateScene();
        NReaderObj reader(&manager);
        zyn::zyntest::ArmHeapRefusal(zyn::zyntest::HeapMalloc, call, everyLater);
        const bool done = reader.ReadMemory(target, options, obj, nullptr, "faces.obj");
        calls = zyn::zyntest::DisarmHeapRefusal();
        const char* text = reader.GetLastErrorString();
        if (done) {
            return 0;
        }
        if (reader.GetLastErrorID() == NReader::ErrorUnidentified && text != nullptr &&
            std::strstr(text, "memory") != nullptr) {
            return 1;
        }
        std::fprintf(stderr, "code %d: %s\n", reader.GetLastErrorID(), text != nullptr ? text : "");
        return 2;
    };
    long long calls = 0;
    ASSERT_EQ(read(0, false, calls), 0);
    ASSERT_GT(calls, 0);
    int shortages = 0;
    zyn::zyntest::ForEachRefusedCall(calls, [&](long long call, bool everyLater) {
        const int status = zyn::zyntest::RunInChild([&] {
            long long ignored = 0;
            return read(call, everyLater, ignored);
        });
        shortages += status == 1 ? 1 : 0;
        EXPECT_TRUE(status == 0 || status == 1) << "status " << status;
    });
    EXPECT_GT(shortages, 0);
}

TEST_F(ObjReaderTest, WeldingByVertexUVAndNormal) {
    const std::string mtl = "newmtl t\nmap_Kd t.png\n";
    ASSERT_TRUE(Read("mtllib t.mtl\nusemtl t\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvt 1 1\nvn 0 0 1\n"
                     "f 1/1/1 2/1/1 3/1/1\nf 2/1/1 4/1/1 3/2/1\n",
                     &mtl));
    NZynMesh* mesh = MeshOf(Child(Root(), 0));
    ASSERT_NE(mesh, nullptr);
    // Vertex 2 is shared (same UV and normal); vertex 3 appears with two UVs.
    EXPECT_EQ(mesh->GetControlPointsCount(), 5);
    EXPECT_EQ(mesh->GetPolygonVertex(1, 0), 1);
    EXPECT_EQ(mesh->GetPolygonVertex(1, 2), 4);
    EXPECT_EQ(mesh->GetTextureUVCount(), 5);
    EXPECT_EQ(mesh->GetTextureUVIndex(1, 2), 4);
    EXPECT_EQ(mesh->GetTextureUV()[4][0], 1.0);
}

TEST_F(ObjReaderTest, NegativeNumbersCountBack) {
    ASSERT_TRUE(Read("v 0 0 0\nv 5 0 0\nv 6 0 0\nv 7 0 0\nf -3 -2 -1\n"));
    NZynMesh* mesh = MeshOf(Child(Root(), 0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetControlPoints()[0][0], 5.0);
    EXPECT_EQ(mesh->GetControlPoints()[2][0], 7.0);
}

TEST_F(ObjReaderTest, UVsAreKeptBeforeAndAfterATexturedMaterial) {
    const std::string mtl = "newmtl plain\nKd 1 0 0\nnewmtl wood\nmap_Kd wood.png\n";
    ASSERT_TRUE(
        Read("mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.5 0.5\nusemtl plain\ng early\nf 1/1 2/1 3/1\n"
             "usemtl wood\ng late\nf 1/1 2/1 3/1\n",
             &mtl));
    NZynMesh* early = MeshOf(Child(Root(), 0));
    NZynMesh* late = MeshOf(Child(Root(), 1));
    ASSERT_NE(early, nullptr);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(early->GetTextureUVCount(), 3);
    EXPECT_EQ(late->GetTextureUVCount(), 3);
    ASSERT_EQ(late->GetTextureCount(0), 1);
    EXPECT_STREQ(late->GetTexture(0, 0)->GetFileName(), "wood.png");
    EXPECT_STREQ(late->GetTexture(0, 0)->GetName(), "Texture::wood");
    EXPECT_EQ(Child(Root(), 1)->GetShadingMode(), 5);
}

TEST_F(ObjReaderTest, GroupsMergeWithoutCaseAndComeInNameOrder) {
    ASSERT_TRUE(Read("v 0 0 0\nv 1 0 0\nv 0 1 0\ng cube\nf 1 2 3\ng Apple\nf 1 2 3\ng box\nf 1 2 3\n"
                     "g Box\nf 1 2 3\ng left arm\nf 1 2 3\ng a b c\nf 1 2 3\n"));
    EXPECT_EQ(ChildNames(Root()), (std::vector<std::string>{"Model::a_b c", "Model::Apple", "Model::box",
                                                            "Model::cube", "Model::left_arm"}));
    EXPECT_EQ(MeshOf(Child(Root(), 2))->GetPolygonCount(), 2);
}

TEST_F(ObjReaderTest, SmoothingGroupsComeInAscendingOrder) {
    ASSERT_TRUE(Read("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\ns 2\nf 4 2 3\ns off\nf 1 2 3\ns 1\nf 2 3 4\n"));
    NZynMesh* mesh = MeshOf(Child(Root(), 0));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetPolygonCount(), 3);
    EXPECT_EQ(mesh->GetControlPoints()[mesh->GetPolygonVertex(0, 0)][0], 0.0);
    EXPECT_EQ(mesh->GetControlPoints()[mesh->GetPolygonVertex(1, 0)][0], 1.0);
    EXPECT_EQ(mesh->GetControlPoints()[mesh->GetPolygonVertex(2, 0)][0], 5.0);
}

TEST_F(ObjReaderTest, MaterialsFromTheLibrary) {
    const std::string mtl =
        "# lib\nnewmtl shiny\nKa 0.1 0.2 0.3\nKd 0.4 0.5 0.6\nKs 2 0.8 0.9\nNs 50\nTr 0.25\n"
        "newmtl dull\nNs 50\nillum 1\nd 0.5\nKd 1 2\n";
    ASSERT_TRUE(
        Read("mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nusemtl shiny\nf 1 2 3\nusemtl dull\n"
             "f 1 2 3\nusemtl SHINY\nf 1 2 3\nusemtl missing\nf 1 2 3\n",
             &mtl));
    NZynMesh* mesh = MeshOf(Child(Root(), 0));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetMaterialCount(0), 4);
    EXPECT_STREQ(mesh->GetMaterial(0, 0)->GetName(), "Material::default");
    NZynMaterial* shiny = mesh->GetMaterial(1, 0);
    EXPECT_STREQ(shiny->GetName(), "Material::shiny");
    EXPECT_NEAR(shiny->GetAmbient()[2], 0.3, 1e-6);
    EXPECT_DOUBLE_EQ(shiny->GetSpecular()[0], 1.0);
    EXPECT_DOUBLE_EQ(shiny->GetShininess(), 0.5);
    // "Tr" is the transparency: opacity 1 - 0.25.
    EXPECT_DOUBLE_EQ(shiny->GetOpacity(), 0.75);
    NZynMaterial* dull = mesh->GetMaterial(2, 0);
    EXPECT_DOUBLE_EQ(dull->GetShininess(), 0.0);
    EXPECT_DOUBLE_EQ(dull->GetOpacity(), 0.5);
    // "usemtl SHINY" is the same material; the polygons' indices follow.
    EXPECT_EQ(mesh->GetMaterialIndices()[3], 1);
    EXPECT_STREQ(status.Buffer(), "Unable to read material \"missing\" in .mtl file\n");
}

TEST_F(ObjReaderTest, MessagesContinuationsAndFailures) {
    ASSERT_TRUE(Read(
        "v 0 0 0\nv 1 0 0\nv 0 1 \\\n  0\nweird stuff\nf 1 \\\n2 3\nf 1 2\nf 0 1 2\nf 1 2 4\nmg 1\no x\n"));
    EXPECT_STREQ(status.Buffer(),
                 "Object not supported : weird\nObject not supported : mg\nObject not supported : o\n"
                 "Face vertex index outside the vertices: 0 for 3 vertices; 2 of 4 faces left out\n");
    NZynMesh* mesh = MeshOf(Child(Root(), 0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetPolygonCount(), 1);
    EXPECT_EQ(mesh->GetControlPoints()[2][1], 1.0);
    // A statement short of its numbers (a file cut inside its last one ends so) fails with code 0, quoting
    // it escaped.
    const std::pair<const char*, const char*> short_[] = {
        {"v 1 2\n", "The OBJ statement \"v 1 2\" does not hold the 3 numbers of a vertex."},
        {"v 0 0 0\nv 1", "The OBJ statement \"v 1\" does not hold the 3 numbers of a vertex."},
        {"vn 1 2\n", "The OBJ statement \"vn 1 2\" does not hold the 3 numbers of a normal."},
        {"vt\n", "The OBJ statement \"vt\" does not hold the number of a texture coordinate."},
        {"vt \x01\x7f\n",
         "The OBJ statement \"vt \\x01\\x7F\" does not hold the number of a texture coordinate."},
        {"vp\n", "The OBJ statement \"vp\" does not hold the number of a parameter vertex."},
    };
    for (const auto& [text, reason] : short_) {
        NReaderObj reader(&manager);
        scene = manager.CreateScene();
        EXPECT_FALSE(reader.ReadMemory(scene, options, text, nullptr, "s.obj")) << text;
        EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorFileCorrupted) << text;
        EXPECT_STREQ(reader.GetLastErrorString(), reason);
    }
    EXPECT_FALSE(Read("surf 0 1 0 1 1 2 3 4\n"));
    EXPECT_EQ(code, -1);
    EXPECT_FALSE(Read("mtllib\n") && std::string(status.Buffer()) != "Unable to load material library\n");
}

TEST_F(ObjReaderTest, HugeAndOutOfRangeNumbersDropTheirFaces) {
    ASSERT_TRUE(Read("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99999999999999999999999\nf 1 2 -18446744073709551617\n"
                     "f 1 2 -4\nf 1 2 4\nf 1/9999999999999999999/2 2 3\nf 1 2 3\n"));
    NZynMesh* mesh = MeshOf(Child(Root(), 0));
    ASSERT_NE(mesh, nullptr);
    // Only the faces whose vertices exist; the one whose texture coordinate and normal are beyond their
    // lists is kept without them.
    EXPECT_EQ(mesh->GetPolygonCount(), 2);
}

// The meshes under the root: each one's UV layer, when it has one, holds an index for every corner.
int PolygonsFittingTheirLayers(NZynNode* root) {
    int polygons = 0;
    for (int i = 0; i < root->GetChildCount(); ++i) {
        NZynNodeAttribute* attribute = root->GetChild(i)->GetNodeAttribute();
        if (attribute == nullptr || attribute->GetAttributeType() != AttributeTypeMesh) {
            continue;
        }
        auto* mesh = static_cast<NZynMesh*>(attribute);
        polygons += mesh->GetPolygonCount();
        NZynLayer* layer = mesh->GetLayer(0);
        NZynLayerElementUV* uvs = layer != nullptr ? layer->GetUVs() : nullptr;
        if (uvs != nullptr) {
            EXPECT_EQ(uvs->GetIndexArray().GetCount(), mesh->GetPolygonVertexCount())
                << root->GetChild(i)->GetName();
        }
    }
    return polygons;
}

// The scene written as a binary scene file and read back into a new scene of the manager; null when either
// fails.
NZynScene* ThroughSceneFile(NZynObjectManager& manager, NZynScene* scene, const std::string& path) {
    NZynExporter* exporter = manager.CreateExporter();
    exporter->Initialize(path.c_str());
    exporter->SetFileFormatBinary(true);
    const bool written = exporter->Export(scene, nullptr);
    EXPECT_TRUE(written) << exporter->GetLastErrorString();
    manager.DestroyExporter(exporter);
    NZynScene* read = manager.CreateScene();
    NZynImporter* importer = manager.CreateImporter();
    importer->Initialize(path.c_str());
    NStreamOptions* options = importer->GetImportOptions(false);
    const bool imported = written && importer->Import(read, options);
    EXPECT_TRUE(imported) << importer->GetLastErrorString();
    NZynImporter::DestroyStreamOptions(options);
    manager.DestroyImporter(importer);
    return imported ? read : nullptr;
}

// Faces naming a vertex beyond those read so far, or vertex number 0, are left out; a corner naming a texture
// coordinate or normal beyond those read so far, or number 0, is kept without one, and so is its face. Each
// is counted in the status text by kind, with the first such number; a face of fewer than three corners is
// left out without a word. What is kept has a UV for every corner and reads back from a scene file.
TEST_F(ObjReaderTest, FacesOutsideTheVerticesAreCounted) {
    const std::string square = "# exported square\r\nv 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\nv 0 1 0\r\n"
                               "vt 0 0\r\nvt 1 0\r\nvn 0 0 1\r\n";
    struct Case {
        const char* what;
        std::string faces;
        int kept;
        const char* status;
    };
    const Case cases[] = {
        {"three of four beyond", "f 1 2 3\r\nf 1 2 9\r\nf 9 1 2\r\nf 3 4 12\r\n", 1,
         "Face vertex index outside the vertices: 9 for 4 vertices; 3 of 4 faces left out\n"},
        {"counted back too far", "f 1/1/1 2/1/1 3/1/1\r\nf -1 -2 -5\r\n", 1,
         "Face vertex index outside the vertices: -5 for 4 vertices; 1 of 2 faces left out\n"},
        {"a vertex read later", "f 1 2 5\r\nv 2 2 0\r\nf 1 2 5\r\n", 1,
         "Face vertex index outside the vertices: 5 for 4 vertices; 1 of 2 faces left out\n"},
        {"vertex number 0", "f 1 2 3\r\nf 0 1 2\r\nf 2 3 0\r\nf -0 2 3\r\n", 1,
         "Face vertex index outside the vertices: 0 for 4 vertices; 3 of 4 faces left out\n"},
        {"number 0 after one beyond", "f 1 2 7\r\nf 0 1 2\r\nf 1 2 3 4\r\n", 1,
         "Face vertex index outside the vertices: 7 for 4 vertices; 2 of 3 faces left out\n"},
        {"a short face", "f 1 2\r\nf 1 2 3 4\r\n", 1, ""},
        {"every face beyond", "g side\r\nf 5 6 7\r\nf 8 9 10\r\n", 0,
         "Face vertex index outside the vertices: 5 for 4 vertices; 2 of 2 faces left out\n"},
        {"a texture coordinate beyond", "f 1/1 2/2 3/3\nf 1/1 2/2 4/1\n", 2,
         "Face texture coordinate index outside the texture coordinates: 3 for 2 texture coordinates; 1 of 2 "
         "faces kept, 1 corner without one\n"},
        {"beside a face without coordinates", "f 1/1 2/2 3/9\nf 2 3 4\n", 2,
         "Face texture coordinate index outside the texture coordinates: 9 for 2 texture coordinates; 1 of 2 "
         "faces kept, 1 corner without one\n"},
        {"a normal beyond", "f 1//1 2//1 3//2\nf 1//1 2//1 3//1\nf 1/1/1 2/2/1 3/2/5\n", 3,
         "Face normal index outside the normals: 2 for 1 normals; 2 of 3 faces kept, 2 corners without one\n"},
        {"a texture coordinate and a normal counted back too far",
         "f 1/-3 2/1 3/2\nf 1/1/-2 2/1/1 3/2/1\nf 1/1 2/2 3/1\n", 3,
         "Face texture coordinate index outside the texture coordinates: -3 for 2 texture coordinates; "
         "1 of 3 faces kept, 1 corner without one\n"
         "Face normal index outside the normals: -2 for 1 normals; 1 of 3 faces kept, 1 corner without one\n"},
        {"a texture coordinate read later", "f 1/3 2/1 3/2\nvt 1 1\nf 1/3 2/1 3/2\n", 2,
         "Face texture coordinate index outside the texture coordinates: 3 for 2 texture coordinates; 1 of 2 "
         "faces kept, 1 corner without one\n"},
        {"each kind once", "f 9 1 2\nf 1/9 2 3\nf 1//9 2 3\nf 1 2 3\n", 3,
         "Face vertex index outside the vertices: 9 for 4 vertices; 1 of 4 faces left out\n"
         "Face texture coordinate index outside the texture coordinates: 9 for 2 texture coordinates; 1 of 4 "
         "faces kept, 1 corner without one\nFace normal index outside the normals: 9 for 1 normals; 1 of 4 "
         "faces kept, 1 corner without one\n"},
        {"number 0 names none", "f 1/0/1 2/0/1 3/0/1\nf 1/1/0 2/2/0 3/1/0\n", 2,
         "Face texture coordinate index outside the texture coordinates: 0 for 2 texture coordinates; 1 of 2 "
         "faces kept, 3 corners without one\nFace normal index outside the normals: 0 for 1 normals; 1 of 2 "
         "faces kept, 3 corners without one\n"},
        {"no whole number", "f 1/x 2/1 3/1\nf 1/1.5/1 2/1/1e0 3/1/1\nf 1.0 2 3\n", 2,
         "Face vertex index outside the vertices: \"1.0\" for 4 vertices; 1 of 3 faces left out\n"
         "Face texture coordinate index outside the texture coordinates: \"x\" for 2 texture coordinates; "
         "2 of 3 faces kept, 2 corners without one\nFace normal index outside the normals: \"1e0\" for 1 "
         "normals; 1 of 3 faces kept, 1 corner without one\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene = manager.CreateScene();
        ASSERT_TRUE(Read(square + c.faces));
        EXPECT_EQ(std::string(status.Buffer()), c.status);
        EXPECT_EQ(PolygonsFittingTheirLayers(Root()), c.kept);
        NZynScene* read = ThroughSceneFile(manager, scene, Path("again.zyn"));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(PolygonsFittingTheirLayers(read->GetRootNode()), c.kept);
    }
    // Streamed or gathered, the count is the same: the second pass does not count again.
    scene = manager.CreateScene();
    NReaderObj gathered(&manager);
    gathered.SetStreaming(false);
    ASSERT_TRUE(gathered.ReadMemory(scene, options, square + cases[0].faces, nullptr, "g.obj"));
    gathered.GetStatusText(status);
    EXPECT_STREQ(status.Buffer(), cases[0].status);
}

// A face one of whose corners names a normal the file does not hold keeps the normals its other corners name;
// only that corner takes one made from the face. Streamed or gathered, in smoothing group 0 or another.
TEST_F(ObjReaderTest, ACornerWithoutItsNormalLeavesTheOtherCornersTheirs) {
    const std::string file = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 1 0 0\nvn 0 1 0\n";
    for (const char* smoothing : {"s off\n", "s 1\n"}) {
        for (const bool streamed : {true, false}) {
            SCOPED_TRACE(std::string(smoothing) + (streamed ? "streamed" : "gathered"));
            scene = manager.CreateScene();
            NReaderObj reader(&manager);
            reader.SetStreaming(streamed);
            ASSERT_TRUE(reader.ReadMemory(scene, options, file + smoothing + "f 1//1 2//2 3//9\n", nullptr,
                                          "corner.obj"));
            reader.GetStatusText(status);
            EXPECT_STREQ(
                status.Buffer(),
                "Face normal index outside the normals: 9 for 2 normals; 1 of 1 faces kept, 1 corner "
                "without one\n");
            NZynMesh* mesh = MeshOf(Child(Root(), 0));
            ASSERT_NE(mesh, nullptr);
            ASSERT_EQ(mesh->GetPolygonCount(), 1);
            const NZynVector4 expected[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
            for (int corner = 0; corner < 3; ++corner) {
                const NZynVector4& normal = mesh->GetNormals()[mesh->GetPolygonVertex(0, corner)];
                for (int axis = 0; axis < 3; ++axis) {
                    EXPECT_EQ(normal[axis], expected[corner][axis])
                        << "corner " << corner << ", axis " << axis;
                }
            }
        }
    }
}

// A model in the form of the subdivision test models other programs ship: a cube whose every corner names a
// normal ("f 1//1 ...") the file never gives, with crease tags. Every face is kept with normals made from the
// faces, the normals told once; tinyobjloader reads the same six faces.
TEST_F(ObjReaderTest, AModelWhoseFacesNameNormalsItNeverGivesReadsWhole) {
    const std::string cube = "# cube with creases\n"
                             "v -0.5 -0.5 0.5\nv 0.5 -0.5 0.5\nv -0.5 0.5 0.5\nv 0.5 0.5 0.5\n"
                             "v -0.5 0.5 -0.5\nv 0.5 0.5 -0.5\nv -0.5 -0.5 -0.5\nv 0.5 -0.5 -0.5\n"
                             "\n"
                             "f 1//1 2//2 4//4 3//3\nf 3//3 4//4 6//6 5//5\nf 5//5 6//6 8//8 7//7\n"
                             "f 7//7 8//8 2//2 1//1\nf 2//2 8//8 6//6 4//4\nf 7//7 1//1 3//3 5//5\n"
                             "t crease 2/1/0 1 2 1.0\nt crease 2/1/0 3 4 1.0\n";
    for (const bool streamed : {true, false}) {
        SCOPED_TRACE(streamed ? "streamed" : "gathered");
        scene = manager.CreateScene();
        NReaderObj reader(&manager);
        reader.SetStreaming(streamed);
        ASSERT_TRUE(reader.ReadMemory(scene, options, cube, nullptr, "cube.obj"));
        reader.GetStatusText(status);
        EXPECT_STREQ(status.Buffer(), "Object not supported : t\nFace normal index outside the normals: 1 for 0 "
                                      "normals; 6 of 6 faces kept, 24 corners without one\n");
        NZynMesh* mesh = MeshOf(Child(Root(), 0));
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetPolygonCount(), 6);
        EXPECT_EQ(PolygonsFittingTheirLayers(Root()), 6);
        // The first face's corners have the face's normal, +z.
        const int point = mesh->GetPolygonVertex(0, 0);
        EXPECT_EQ(mesh->GetNormals()[point][2], 1.0);
    }
    const std::filesystem::path path = folder / "cube.obj";
    zyntest::WriteText(path, cube);
    zyntest::CheckWithTinyObjLoader(path);
}

// Each spelling of a texture coordinate or normal field that names none (0, beyond the list, counted back too
// far, no whole number) leaves that corner without one and keeps the face, told with the first such field;
// the other corners keep what the file gives them.
TEST_F(ObjReaderTest, ACornerWhoseFieldNamesNoneIsKeptWithoutIt) {
    const std::string mtl = "newmtl t\nmap_Kd t.png\n";
    const std::string head = "mtllib t.mtl\nusemtl t\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.25 0\nvt 0.75 0\n"
                             "vn 1 0 0\nvn 0 1 0\n";
    struct Case {
        const char* corner; // the first corner; the others are "2/2/2 3/2/2"
        const char* field;  // as the message gives it
        bool uv;            // the field is the texture coordinate's (else the normal's)
    };
    const Case cases[] = {
        {"1/0/2", "0", true},     {"1/3/2", "3", true},       {"1/-3/2", "-3", true},
        {"1/x/2", "\"x\"", true}, {"1/1.5/2", "\"1.5\"", true}, {"1/2/0", "0", false},
        {"1//0", "0", false},     {"1/2/3", "3", false},      {"1/2/x", "\"x\"", false},
        {"1//2.0", "\"2.0\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.corner);
        manager.DestroyAll();
        scene = manager.CreateScene();
        ASSERT_TRUE(Read(head + "f " + c.corner + " 2/2/2 3/2/2\n", &mtl));
        const std::string kind = c.uv ? "texture coordinate" : "normal";
        const std::string kinds = c.uv ? "texture coordinates" : "normals";
        EXPECT_EQ(std::string(status.Buffer()), "Face " + kind + " index outside the " + kinds + ": " + c.field +
                                                    " for 2 " + kinds + "; 1 of 1 faces kept, 1 corner without one\n");
        NZynMesh* mesh = MeshOf(Child(Root(), 0));
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetPolygonCount(), 1);
        EXPECT_EQ(PolygonsFittingTheirLayers(Root()), 1);
        // The second corner keeps its UV (0.75, 0).
        const int uv = mesh->GetTextureUVIndex(0, 1);
        ASSERT_GE(uv, 0);
        EXPECT_EQ(mesh->GetTextureUV()[uv][0], 0.75);
        if (c.uv) {
            // The first corner's UV is the shared one of corners without, (0, 0), and its normal the file's.
            EXPECT_EQ(mesh->GetTextureUV()[mesh->GetTextureUVIndex(0, 0)][0], 0.0);
            EXPECT_EQ(mesh->GetNormals()[mesh->GetPolygonVertex(0, 0)][1], 1.0);
        }
    }
}

// A mesh of faces with texture coordinates and faces without: the corners without share one UV (0, 0), so
// that the layer holds one for every corner, reads back from a scene file and is written again as OBJ.
TEST_F(ObjReaderTest, FacesWithoutTextureCoordinatesBesideFacesWithThem) {
    const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0.5 0.25\nvt 1 0.75\n";
    for (const std::string faces : {"f 1/1 2/2 3/1\nf 2 3 4\n", "f 2 3 4\nf 1/1 2/2 3/1\n"}) {
        SCOPED_TRACE(faces);
        scene = manager.CreateScene();
        ASSERT_TRUE(Read(square + faces));
        EXPECT_EQ(PolygonsFittingTheirLayers(Root()), 2);
        NZynMesh* mesh = MeshOf(Child(Root(), 0));
        ASSERT_NE(mesh, nullptr);
        const int textured = faces[3] == '/' ? 0 : 1;
        // The corner's UV; (-1, -1) when its index names none.
        auto uvAt = [mesh](int polygon, int position) {
            const int index = mesh->GetTextureUVIndex(polygon, position);
            return index >= 0 && index < mesh->GetTextureUVCount() ? mesh->GetTextureUV()[index]
                                                                   : NZynVector2(-1, -1);
        };
        EXPECT_EQ(uvAt(textured, 0), NZynVector2(0.5, 0.25));
        EXPECT_EQ(uvAt(textured, 1), NZynVector2(1, 0.75));
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(uvAt(1 - textured, k), NZynVector2(0, 0));
        }
        NZynScene* read = ThroughSceneFile(manager, scene, Path("mixed.zyn"));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(PolygonsFittingTheirLayers(read->GetRootNode()), 2);
        NWriterObj writer(&manager);
        ASSERT_TRUE(writer.Open(Path("mixed.obj").c_str()));
        ASSERT_TRUE(writer.Write(scene, options));
        ASSERT_TRUE(writer.Close());
        zyntest::CheckWithTinyObjLoader(folder / "mixed.obj");
    }
}

// Every spelling of a corner reads as the general rules say: fields split at '/', each a whole number with an
// optional sign, "//" naming the normal; the plain forms and the others must agree.
TEST_F(ObjReaderTest, CornerSpellings) {
    const std::string mtl = "newmtl t\nmap_Kd t.png\n";
    const std::string head = "mtllib t.mtl\nusemtl t\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.25 0\nvt 0.75 0\n"
                             "vn 0 0 1\nvn 1 0 0\n";
    struct Case {
        const char* corner;
        double x;  // the first corner's position x (-1: the face is dropped)
        double u;  // its UV's u (-1: not checked)
        double nx; // its normal's x (a corner without one gets the face's, (0, 0, 1))
        double nz; // its normal's z
    };
    const Case cases[] = {
        {"1/2/2", 0, 0.75, 1, 0},     {"1//2", 0, -1, 1, 0},
        {"1/2", 0, 0.75, 0, 1},       {"1", 0, -1, 0, 1},
        {"-3/-1/-1", 0, 0.75, 1, 0},  {"1/2/", 0, 0.75, 0, 1},
        {"1//", 0, -1, 0, 1},         {"+1/+2/+2", 0, 0.75, 1, 0},
        {"01/002/02", 0, 0.75, 1, 0}, {"1/2/2/1", 0, 0.75, 1, 0},
        {"2x/2/2", -1, -1, 0, 0},    {"1/-1/2", 0, 0.75, 1, 0},
        {"1/2/-2", 0, 0.75, 0, 1},    {"1/1/1", 0, 0.25, 0, 1},
        {"2", 1, -1, 0, 0},           {"0/1/1", -1, -1, 0, 0},
        {"-4/1/1", -1, -1, 0, 0},     {"4//1", -1, -1, 0, 0},
        {"-0/1/1", -1, -1, 0, 0},     {"x/1/1", -1, -1, 0, 0},
        {"/1/1", 0, 0.25, 0, 1},      {"000000000000000000001/1/1", 0, 0.25, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.corner);
        manager.DestroyAll();
        scene = manager.CreateScene();
        // The other corners name vertex 2 and 3 with UV 1 and normal 1.
        ASSERT_TRUE(Read(head + "f " + c.corner + " 2/1/1 3/1/1\n", &mtl));
        NZynMesh* mesh = Root()->GetChildCount() > 0 ? MeshOf(Child(Root(), 0)) : nullptr;
        if (c.x < 0) {
            EXPECT_TRUE(mesh == nullptr || mesh->GetPolygonCount() == 0);
            continue;
        }
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetPolygonCount(), 1);
        const int point = mesh->GetPolygonVertex(0, 0);
        EXPECT_EQ(mesh->GetControlPoints()[point][0], c.x);
        EXPECT_EQ(mesh->GetNormals()[point][0], c.nx);
        EXPECT_EQ(mesh->GetNormals()[point][2], c.nz);
        if (c.u >= 0) {
            const int uv = mesh->GetTextureUVIndex(0, 0);
            ASSERT_GE(uv, 0);
            EXPECT_EQ(mesh->GetTextureUV()[uv][0], c.u);
        }
    }
}

// A vertex used with many UVs and normals: its first keys are chained, the rest hashed; the numbering is
// still the order of first appearance, and a key met again gets its first point.
TEST_F(ObjReaderTest, WeldingAVertexWithManyUVsAndNormals) {
    const std::string mtl = "newmtl t\nmap_Kd t.png\n";
    std::string obj = "mtllib t.mtl\nusemtl t\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvn 0 0 -1\n";
    const int uvCount = 40;
    for (int i = 0; i < uvCount; ++i) {
        obj += "vt " + std::to_string(i) + " 0\n";
    }
    // Face i uses vertex 1 with UV i and normal i % 2; vertices 2 and 3 always with UV 1 and normal 1.
    // Then the same faces again: no new points.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < uvCount; ++i) {
            obj += "f 1/" + std::to_string(i + 1) + "/" + std::to_string(i % 2 + 1) + " 2/1/1 3/1/1\n";
        }
    }
    ASSERT_TRUE(Read(obj, &mtl));
    NZynMesh* mesh = MeshOf(Child(Root(), 0));
    ASSERT_NE(mesh, nullptr);
    // Points: face 0 makes 0 (1/1/1), 1 (2/1/1), 2 (3/1/1); face i > 0 makes one point, 2 + i.
    ASSERT_EQ(mesh->GetControlPointsCount(), uvCount + 2);
    ASSERT_EQ(mesh->GetPolygonCount(), 2 * uvCount);
    for (int f = 0; f < 2 * uvCount; ++f) {
        const int i = f % uvCount;
        const int point = mesh->GetPolygonVertex(f, 0);
        EXPECT_EQ(point, i == 0 ? 0 : 2 + i) << f;
        EXPECT_EQ(mesh->GetPolygonVertex(f, 1), 1) << f;
        EXPECT_EQ(mesh->GetPolygonVertex(f, 2), 2) << f;
        EXPECT_EQ(mesh->GetTextureUV()[mesh->GetTextureUVIndex(f, 0)][0], static_cast<double>(i)) << f;
        EXPECT_EQ(mesh->GetNormals()[point][2], i % 2 == 0 ? 1.0 : -1.0) << f;
    }
}

TEST_F(ObjReaderTest, NurbsSurfaces) {
    std::string text = "v 0 0 0 1\nv 1 0 0 1\nv 0 1 0 1\nv 1 1 0 2\ncstype rat bspline\ndeg 1 1\n"
                       "g Skin\nsurf 0 1 0 1 1 2 3 4\nparm u 0 0 1 1\nparm v 0 0 1 1\nend\n"
                       "v 0 0 0\nv 1 0 0\nv 0 1 0\ng Skin\nf 1 2 3\n";
    ASSERT_TRUE(Read(text));
    EXPECT_EQ(ChildNames(Root()), (std::vector<std::string>{"Model::Skin", "Model::Skin1"}));
    NZynNodeAttribute* attribute = Child(Root(), 0)->GetNodeAttribute();
    ASSERT_NE(attribute, nullptr);
    ASSERT_EQ(attribute->GetAttributeType(), AttributeTypeNurb);
    NZynNurb* nurb = static_cast<NZynNurb*>(attribute);
    EXPECT_EQ(nurb->GetUCount(), 2);
    EXPECT_EQ(nurb->GetVCount(), 2);
    EXPECT_EQ(nurb->GetUOrder(), 2);
    // File vertex 1 (u 1, v 0) goes to point 0 / 2 + 2 x 1 = 2.
    EXPECT_EQ(nurb->GetControlPoints()[2][0], 1.0);
    EXPECT_EQ(nurb->GetControlPoints()[3][3], 2.0);
}

TEST_F(ObjReaderTest, BadSurfaceCountsAreRefused) {
    const char* bad[] = {
        // Too few control vertices for the knots.
        "cstype rat bspline\ndeg 1 1\nsurf 0 1 0 1 1 2 3\nparm u 0 0 1 1\nparm v 0 0 1 1\nend\n",
        // nu = 0.
        "cstype rat bspline\ndeg 1 1\nsurf 0 1 0 1 1 2 3 4\nparm u 0 0\nparm v 0 0 1 1\nend\n",
        // Degree 0.
        "cstype rat bspline\ndeg 0 1\nsurf 0 1 0 1 1 2 3 4\nparm u 0 0 1\nparm v 0 0 1 1\nend\n",
        // A vertex that does not exist.
        "cstype rat bspline\ndeg 1 1\nsurf 0 1 0 1 1 2 3 9\nparm u 0 0 1 1\nparm v 0 0 1 1\nend\n",
        // Too many control vertices.
        "cstype rat bspline\ndeg 1 1\nsurf 0 1 0 1 1 2 3 4 1\nparm u 0 0 1 1\nparm v 0 0 1 1\nend\n",
    };
    for (const char* surface : bad) {
        ASSERT_TRUE(Read(std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n") + surface)) << surface;
        EXPECT_STREQ(status.Buffer(), "Object not supported : surf\n") << surface;
        EXPECT_EQ(Root()->GetChildCount(), 0) << surface;
    }
}

TEST_F(ObjReaderTest, LibraryNamingAFifoDoesNotHang) {
    ASSERT_EQ(mkfifo((folder / "lib.mtl").c_str(), 0600), 0);
    zyntest::WriteText(folder / "m.obj", "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl x\nf 1 2 3\n");
    NReaderObj reader(&manager);
    ASSERT_TRUE(reader.OpenInput(Path("m.obj").c_str()));
    EXPECT_TRUE(reader.Read(scene, options));
    reader.GetStatusText(status);
    EXPECT_STREQ(status.Buffer(),
                 "Unable to load material library\nUnable to read material \"x\" in .mtl file\n");
}

TEST_F(ObjReaderTest, LibraryBesideTheObjIsFound) {
    zyntest::WriteText(folder / "lib.mtl", "newmtl red\nKd 1 0 0\n");
    zyntest::WriteText(folder / "m.obj", "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n");
    NReaderObj reader(&manager);
    EXPECT_FALSE(reader.OpenInput(Path("missing.obj").c_str()));
    EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorFileNotOpened);
    ASSERT_TRUE(reader.OpenInput(Path("m.obj").c_str()));
    ASSERT_TRUE(reader.Read(scene, options));
    NZynMesh* mesh = MeshOf(Child(Root(), 0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_DOUBLE_EQ(mesh->GetMaterial(0, 0)->GetDiffuse()[0], 1.0);
}

TEST_F(ObjReaderTest, AnEndlessLineEndsTheReadWithCode0InBoundedMemory) {
    // 100 MB without a line end, through a file: refused at the line limit.
    const std::filesystem::path big = folder / "big.obj";
    {
        std::ofstream out(big, std::ios::binary);
        out << "v 0 0 0\nv ";
        const std::string chunk(1 << 20, '1');
        for (int i = 0; i < 100; ++i) {
            out << chunk;
        }
    }
    // With a limit of 4 MiB the reader's buffer stays within it: the peak grows by far less than the line.
    NReaderObj limited(&manager);
    limited.SetLineLimit(std::size_t(4) << 20);
    ASSERT_TRUE(limited.OpenInput(big.string().c_str()));
    // Read in a child process, whose peak starts where the test program stands.
    const long boundKib = 48 * 1024;
    const long grown = zyntest::PeakMemoryGrowthInChild(
        [&] {
            return !limited.Read(scene, options) && limited.GetLastErrorID() == NReader::ErrorFileCorrupted
                       ? 0
                       : 1;
        },
        boundKib);
    std::printf("a 100 MB line under a limit of 4 MiB: peak growth %ld KiB\n", grown);
    EXPECT_GE(grown, 0) << "the read ends with code 0 (file corrupted)";
    EXPECT_LT(grown, boundKib);
    // The default limit (64 MiB) ends the read the same way.
    NReaderObj reader(&manager);
    ASSERT_TRUE(reader.OpenInput(big.string().c_str()));
    EXPECT_FALSE(reader.Read(scene, options));
    EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorFileCorrupted);
    // A small limit ends a memory read the same way.
    NReaderObj small(&manager);
    small.SetLineLimit(16);
    EXPECT_FALSE(
        small.ReadMemory(scene, options, "v 0 0 0\nv 1111111111111111111111111 0 0\n", nullptr, "m.obj"));
    EXPECT_EQ(small.GetLastErrorID(), NReader::ErrorFileCorrupted);
}

TEST_F(ObjReaderTest, OptionsAreChecked) {
    NReaderObj reader(&manager);
    NStreamOptionsDxf* dxf = NStreamOptionsDxf::Create();
    dxf->Construct(nullptr);
    EXPECT_FALSE(reader.ReadMemory(scene, dxf, "v 0 0 0\n", nullptr, "a.obj"));
    EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorOptionsNotSet);
    dxf->Destroy();
    NStreamOptions* made = reader.GetReadOptions(true);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->Is(NStreamOptionsObj::ClassIndex()));
    made->Destroy();
}

// The fixtures of OBJ and MTL files as other programs write them.
std::string ObjFixture(const char* name) {
    return std::string(ZYN_TEST_DATA_DIR) + "/formats/" + name;
}

// Reads the fixture file into the test's scene; the reader's status text.
std::string ReadObjFixture(NZynObjectManager& manager, NZynScene* scene, NStreamOptions* options,
                           const char* name) {
    NReaderObj reader(&manager);
    EXPECT_TRUE(reader.OpenInput(ObjFixture(name).c_str())) << name;
    EXPECT_TRUE(reader.Read(scene, options)) << name;
    NString status;
    reader.GetStatusText(status);
    return status.Buffer();
}

TEST_F(ObjReaderTest, DissolveIsOpacityAndTrIsTransparency) {
    // The common pair "d 1.0" / "Tr 0.0" is an opaque material; "d" wins wherever it stands.
    const std::string fixture = zyntest::ReadText(ObjFixture("opaque-d-and-tr.mtl"));
    const struct {
        std::string mtl;
        double opacity;
    } cases[] = {{fixture, 1.0},
                 {"newmtl m\nTr 0.25\n", 0.75},
                 {"newmtl m\nd 0.5\nTr 0.9\n", 0.5},
                 {"newmtl m\nTr 0.9\nd 0.5\n", 0.5},
                 {"newmtl m\nKd 1 0 0\n", 1.0}};
    for (const auto& c : cases) {
        NZynScene* read = manager.CreateScene();
        NReaderObj reader(&manager);
        std::string_view library = c.mtl;
        ASSERT_TRUE(reader.ReadMemory(read, options,
                                      "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m\nf 1 2 3\n",
                                      &library, "m.obj"));
        NZynMesh* mesh = MeshOf(read->GetRootNode()->GetChild(0));
        ASSERT_NE(mesh, nullptr);
        EXPECT_DOUBLE_EQ(mesh->GetMaterial(0, 0)->GetOpacity(), c.opacity) << c.mtl;
    }
}

TEST_F(ObjReaderTest, UVsWithoutAnyMaterialAreKeptAndWrittenAgain) {
    ReadObjFixture(manager, scene, options, "uvs-without-material.obj");
    NZynMesh* mesh = MeshOf(Child(Root(), 0));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetTextureUVCount(), 3);
    const int corner = mesh->GetTextureUVIndex(0, 1);
    ASSERT_GE(corner, 0);
    EXPECT_EQ(mesh->GetTextureUV()[corner][0], 1.0);
    EXPECT_EQ(mesh->GetTextureUV()[corner][1], 0.0);
    NWriterObj writer(&manager);
    ASSERT_TRUE(writer.Open(Path("again.obj").c_str()));
    ASSERT_TRUE(writer.Write(scene, options));
    ASSERT_TRUE(writer.Close());
    const std::string text = zyntest::ReadText(folder / "again.obj");
    EXPECT_EQ(zyntest::CountLines(text, "vt "), 3u);
    // The reader gave the face its normal, which is written too.
    EXPECT_NE(text.find("\nf 1/1/1 2/2/2 3/3/3\n"), std::string::npos) << text;
    zyntest::CheckWithTinyObjLoader(folder / "again.obj");
}

TEST_F(ObjReaderTest, MapOptionsAreNotPartOfTheFileName) {
    ReadObjFixture(manager, scene, options, "map-options.obj");
    NZynMesh* mesh = MeshOf(Child(Root(), 0));
    ASSERT_NE(mesh, nullptr);
    std::map<std::string, std::string> files;
    for (int i = 0; i < mesh->GetTextureCount(0); ++i) {
        NZynTexture* texture = mesh->GetTexture(i, 0);
        files[texture->GetNameWithoutPrefix().Buffer()] = texture->GetFileName();
    }
    EXPECT_EQ(files, (std::map<std::string, std::string>{{"offset", "diffuse.jpg"},
                                                         {"blanks", "my diffuse map.png"},
                                                         {"many", "bark.tga"},
                                                         {"plain", "plain.png"}}));
}

TEST_F(ObjReaderTest, ObjectsAndLinesAreNamedOncePerFile) {
    EXPECT_EQ(ReadObjFixture(manager, scene, options, "objects-and-lines.obj"),
              "Object not supported : o\nObject not supported : l\n");
    NZynMesh* mesh = MeshOf(Child(Root(), 0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetPolygonCount(), 2);
}

TEST_F(ObjReaderTest, ALibraryNamedAgainIsReadOnce) {
    // A 1 MB library named 400 times costs what it costs named once.
    std::string mtl;
    for (int i = 0; mtl.size() < (1u << 20); ++i) {
        mtl += "newmtl m" + std::to_string(i) + "\nKd 0.5 0.5 0.5\nNs 10\n";
    }
    zyntest::WriteText(folder / "big.mtl", mtl);
    std::string many = "mtllib";
    for (int i = 0; i < 400; ++i) {
        many += " big.mtl";
    }
    const std::string body = "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m7\nf 1 2 3\n";
    zyntest::WriteText(folder / "once.obj", "mtllib big.mtl" + body);
    zyntest::WriteText(folder / "many.obj", many + body);
    auto readCost = [&](const char* name) {
        double best = 1e30;
        for (int run = 0; run < 3; ++run) {
            NZynObjectManager own;
            NZynScene* read = own.CreateScene();
            NReaderObj reader(&own);
            EXPECT_TRUE(reader.OpenInput(Path(name).c_str()));
            const double start = ThreadCpuSeconds();
            EXPECT_TRUE(reader.Read(read, options));
            best = std::min(best, ThreadCpuSeconds() - start);
            NString text;
            reader.GetStatusText(text);
            EXPECT_STREQ(text.Buffer(), "") << name;
            NZynMesh* mesh = MeshOf(read->GetRootNode()->GetChild(0));
            EXPECT_DOUBLE_EQ(mesh->GetMaterial(0, 0)->GetDiffuse()[0], 0.5);
        }
        return best;
    };
    const double once = readCost("once.obj");
    const double repeated = readCost("many.obj");
    std::printf("one library named once %.4f s, 400 times %.4f s\n", once, repeated);
    EXPECT_LT(repeated, 3 * once + 0.05);
}

TEST_F(ObjReaderTest, MaterialLibrariesHaveATotalCap) {
    // Three distinct libraries of 40 KB under a cap of 100 KB: the third is not loaded and is named.
    for (const char* name : {"a.mtl", "b.mtl", "c.mtl"}) {
        zyntest::WriteText(folder / name, "newmtl " + std::string(name, 1) + "\nKd 1 0 0\n" +
                                              std::string(40000, '#') + "\n");
    }
    zyntest::WriteText(folder / "m.obj", "mtllib a.mtl b.mtl a.mtl c.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                                         "usemtl b\nf 1 2 3\nusemtl c\nf 1 2 3\n");
    NReaderObj reader(&manager);
    reader.SetLibraryLimit(100000);
    ASSERT_TRUE(reader.OpenInput(Path("m.obj").c_str()));
    ASSERT_TRUE(reader.Read(scene, options));
    reader.GetStatusText(status);
    EXPECT_STREQ(status.Buffer(),
                 "Material library \"c.mtl\" not loaded: the material libraries exceed the limit of 100000 "
                 "bytes\nUnable to load material library\nUnable to read material \"c\" in .mtl file\n");
    NZynMesh* mesh = MeshOf(Child(Root(), 0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_DOUBLE_EQ(mesh->GetMaterial(0, 0)->GetDiffuse()[0], 1.0);
}

TEST_F(ObjReaderTest, MaterialLibrariesAreCappedByWhatTheyTake) {
    // Twelve distinct libraries of 1.2 MB, each of 75000 materials of one short line, as a generator of
    // material sets writes them: their text is 14.4 MB, their index several times that. Under a cap of
    // 16 MB the first library (its text and index) is loaded and the second is named as past the cap.
    const int libraries = 12;
    std::string names;
    for (int k = 0; k < libraries; ++k) {
        std::string text = k == 0 ? "# material set\nnewmtl red\nKd 1 0 0\n" : "";
        for (int i = 0; i < 75000; ++i) {
            text += "newmtl m" + std::to_string(k) + "_" + std::to_string(i) + "\n";
        }
        const std::string name = "set" + std::to_string(k) + ".mtl";
        zyntest::WriteText(folder / name, text);
        names += " " + name;
    }
    zyntest::WriteText(folder / "m.obj",
                       "mtllib" + names + "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n");
    const std::string expected = "Material library \"set1.mtl\" not loaded: the material libraries exceed "
                                 "the limit of 16777216 bytes\n";
    const long boundKib = 64 * 1024;
    const zyn::zyntest::ChildPeak peak = zyn::zyntest::PeakGrowthInChild(
        [&] {
            NReaderObj reader(&manager);
            reader.SetLibraryLimit(std::size_t(16) << 20);
            if (!reader.OpenInput(Path("m.obj").c_str()) || !reader.Read(scene, options)) {
                return 1;
            }
            reader.GetStatusText(status);
            NZynMesh* mesh = MeshOf(Child(Root(), 0));
            const bool red = mesh != nullptr && mesh->GetMaterial(0, 0)->GetDiffuse()[0] == 1.0;
            return red && std::string(status.Buffer()).rfind(expected, 0) == 0 ? 0 : 2;
        },
        boundKib);
    std::printf("twelve libraries under a cap of 16 MB: peak growth %ld KiB\n", peak.growthKib);
    EXPECT_TRUE(peak.measured);
    EXPECT_EQ(peak.status, 0);
    // The first library takes about 9 MB counted (47 MB of peak growth with the sanitizer's own); the twelve
    // read as far as their text allowed take 79 MB in a Release build and over 150 MB under the sanitizers.
    EXPECT_LT(peak.growthKib, boundKib);
}

TEST_F(ObjReaderTest, FuzzRegressionsReadInBoundedTime) {
    // Inputs that once made the OBJ fuzz target fail, read as the target reads them (the OBJ text up to the
    // first zero byte, the material library after it).
    const std::filesystem::path regressions =
        std::filesystem::path(ZYN_TEST_DATA_DIR "/../../fuzz/regressions").lexically_normal();
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(regressions)) {
        if (entry.path().filename().string().rfind("obj-", 0) != 0) {
            continue;
        }
        const std::string input = zyntest::ReadText(entry.path());
        const std::size_t zero = input.find('\0');
        const std::string obj = input.substr(0, zero);
        const std::string_view mtl =
            zero != std::string::npos ? std::string_view(input).substr(zero + 1) : std::string_view();
        NZynObjectManager own;
        NZynScene* read = own.CreateScene();
        NReaderObj reader(&own);
        reader.SetLineLimit(1 << 16);
        const double start = ThreadCpuSeconds();
        reader.ReadMemory(read, options, obj, &mtl, "fuzz.obj");
        EXPECT_LT(ThreadCpuSeconds() - start, 2.0) << entry.path();
        ++seen;
    }
    EXPECT_GE(seen, 1);
}

} // namespace
