// Tests of the OBJ/MTL reader: statements, welding, groups and smoothing groups, materials from libraries,
// NURBS surfaces, messages, hostile input (huge numbers, bad surfaces, FIFOs, endless lines) and every
// truncated prefix of a written file.
#include "formats/geometry/objreader.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include "formats/geometry/objwriter.h"
#include "formats/geometry/streamoptionsbase.h"
#include "sideformattesting.h"

using namespace zyn;

namespace {

// Fixture that runs a text through NReaderObj into the inherited scene and keeps what the reader
// reported, so that a test can check nodes, status text and error code after the reader itself is
// gone.
class ObjReaderTest : public zyntest::SideFormatTest {
protected:
    void SetUp() override {
        SideFormatTest::SetUp();
        options = NStreamOptionsObj::Create();
        options->Construct(nullptr);
        // With a reference node the groups hang one level lower, under a node named after the
        // file. Turning it off lets the tests take Child(Root(), 0) as the first group.
        options->SetOptionValue(NStreamOptionsBase::OptionCreateReferenceNode, 0);
    }
    void TearDown() override {
        options->Destroy();
        SideFormatTest::TearDown();
    }
    // Reads the text (and the library) into the scene; the result.
    bool Read(const std::string& obj, const std::string* mtl = nullptr, const char* name = "file.obj") {
        // A new reader per call keeps one read's status and error code out of the next. The scene
        // is not renewed, so a test that reads several times and looks at the nodes has to make a
        // new scene itself, as CornerSpellings does.
        NReaderObj reader(&manager);
        std::string_view library;
        if (mtl != nullptr) {
            library = *mtl;
        }
        // The library goes in as a pointer so that "no library" (null) stays distinct from an
        // empty one. The view only borrows *mtl, which outlives the call.
        const bool done = reader.ReadMemory(scene, options, obj, mtl != nullptr ? &library : nullptr, name);
        reader.GetStatusText(status);
        code = reader.GetLastErrorID();
        return done;
    }
    NZynNode* Child(NZynNode* parent, int i) { return parent->GetChild(i); }
    // Gives null for a missing node, a node without attribute or an attribute of another type. The
    // type check is what makes the static_cast valid, and callers assert on null before they use
    // the mesh.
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
    // SetUp turned this off. Here the extra node is wanted, and its expected name shows that the
    // folders and the extension of the given path are cut: "/some/where/file.obj" becomes
    // "file_root".
    options->SetOptionValue(NStreamOptionsBase::OptionCreateReferenceNode, 1);
    // The last line has no line end on purpose: a face on an unterminated final line still has to
    // be read.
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
    // No vn is given, so the normal comes from the corners: (1, 0, 0) x (0, 1, 0) = (0, 0, 1).
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mesh->GetNormals()[i][2], 1.0);
    }
    EXPECT_STREQ(status.Buffer(), "");
}

TEST_F(ObjReaderTest, WeldingByVertexUVAndNormal) {
    // The texture map matters: UVs are kept only for faces whose material has one, so without it
    // vertex 3 would not be split by its two UVs.
    const std::string mtl = "newmtl t\nmap_Kd t.png\n";
    ASSERT_TRUE(Read("mtllib t.mtl\nusemtl t\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvt 1 1\nvn 0 0 1\n"
                     "f 1/1/1 2/1/1 3/1/1\nf 2/1/1 4/1/1 3/2/1\n",
                     &mtl));
    NZynMesh* mesh = MeshOf(Child(Root(), 0));
    ASSERT_NE(mesh, nullptr);
    // Vertex 2 is shared (same UV and normal); vertex 3 appears with two UVs.
    EXPECT_EQ(mesh->GetControlPointsCount(), 5);
    // Points are numbered by first appearance. Face 0 makes 0, 1 and 2; in face 1 the corner 2/1/1
    // finds point 1 again, 4/1/1 makes 3 and 3/2/1 makes 4.
    EXPECT_EQ(mesh->GetPolygonVertex(1, 0), 1);
    EXPECT_EQ(mesh->GetPolygonVertex(1, 2), 4);
    // The mesh holds one UV per point, not one per vt line: two in the file become five here, and
    // the UV index equals the point index. Entry 4 is therefore vt 2, with u = 1.
    EXPECT_EQ(mesh->GetTextureUVCount(), 5);
    EXPECT_EQ(mesh->GetTextureUVIndex(1, 2), 4);
    EXPECT_EQ(mesh->GetTextureUV()[4][0], 1.0);
}

TEST_F(ObjReaderTest, NegativeNumbersCountBack) {
    // With four vertices read, -1 is the fourth, so -3 -2 -1 means 2 3 4, whose x values are 5, 6
    // and 7. Vertex 1 is used by no face and gets no control point, which is why point 0 has x =
    // 5.
    ASSERT_TRUE(Read("v 0 0 0\nv 5 0 0\nv 6 0 0\nv 7 0 0\nf -3 -2 -1\n"));
    NZynMesh* mesh = MeshOf(Child(Root(), 0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetControlPoints()[0][0], 5.0);
    EXPECT_EQ(mesh->GetControlPoints()[2][0], 7.0);
}

TEST_F(ObjReaderTest, UVsOfFacesBeforeATexturedMaterialAreDropped) {
    const std::string mtl = "newmtl plain\nKd 1 0 0\nnewmtl wood\nmap_Kd wood.png\n";
    ASSERT_TRUE(
        Read("mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.5 0.5\nusemtl plain\ng early\nf 1/1 2/1 3/1\n"
             "usemtl wood\ng late\nf 1/1 2/1 3/1\n",
             &mtl));
    NZynMesh* early = MeshOf(Child(Root(), 0));
    NZynMesh* late = MeshOf(Child(Root(), 1));
    ASSERT_NE(early, nullptr);
    ASSERT_NE(late, nullptr);
    // Both faces name the same UV. It is dropped in "early", read under a material without a map,
    // and stored once for each of the three points in "late".
    EXPECT_EQ(early->GetTextureUVCount(), 0);
    EXPECT_EQ(late->GetTextureUVCount(), 3);
    ASSERT_EQ(late->GetTextureCount(0), 1);
    EXPECT_STREQ(late->GetTexture(0, 0)->GetFileName(), "wood.png");
    EXPECT_STREQ(late->GetTexture(0, 0)->GetName(), "Texture::wood");
    EXPECT_EQ(Child(Root(), 1)->GetShadingMode(), 5);
}

TEST_F(ObjReaderTest, GroupsMergeWithoutCaseAndComeInNameOrder) {
    // The names cover three rules: "box" and "Box" become one node under the first spelling, only
    // the first space of a name turns into '_' ("a b c" gives "a_b c"), and the order ignores
    // case. Plain byte order would put "Apple" ahead of "a_b c".
    ASSERT_TRUE(Read("v 0 0 0\nv 1 0 0\nv 0 1 0\ng cube\nf 1 2 3\ng Apple\nf 1 2 3\ng box\nf 1 2 3\n"
                     "g Box\nf 1 2 3\ng left arm\nf 1 2 3\ng a b c\nf 1 2 3\n"));
    EXPECT_EQ(ChildNames(Root()), (std::vector<std::string>{"Model::a_b c", "Model::Apple", "Model::box",
                                                            "Model::cube", "Model::left_arm"}));
    EXPECT_EQ(MeshOf(Child(Root(), 2))->GetPolygonCount(), 2);
}

TEST_F(ObjReaderTest, SmoothingGroupsComeInAscendingOrder) {
    // Each face starts at a vertex with its own x: 5 in group 2, 0 with smoothing off, 1 in group
    // 1. The first corner's x thus tells which face landed where, and the expected 0, 1, 5 means
    // off, then 1, then 2, whatever the order in the file.
    ASSERT_TRUE(Read("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\ns 2\nf 4 2 3\ns off\nf 1 2 3\ns 1\nf 2 3 4\n"));
    NZynMesh* mesh = MeshOf(Child(Root(), 0));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetPolygonCount(), 3);
    EXPECT_EQ(mesh->GetControlPoints()[mesh->GetPolygonVertex(0, 0)][0], 0.0);
    EXPECT_EQ(mesh->GetControlPoints()[mesh->GetPolygonVertex(1, 0)][0], 1.0);
    EXPECT_EQ(mesh->GetControlPoints()[mesh->GetPolygonVertex(2, 0)][0], 5.0);
}

TEST_F(ObjReaderTest, MaterialsFromTheLibrary) {
    // Some values are odd on purpose: a specular of 2 lies above the range and is cut to 1, and
    // "Kd 1 2" lacks its third number yet does not fail the read.
    const std::string mtl =
        "# lib\nnewmtl shiny\nKa 0.1 0.2 0.3\nKd 0.4 0.5 0.6\nKs 2 0.8 0.9\nNs 50\nTr 0.25\n"
        "newmtl dull\nNs 50\nillum 1\nd 0.5\nKd 1 2\n";
    ASSERT_TRUE(
        Read("mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nusemtl shiny\nf 1 2 3\nusemtl dull\n"
             "f 1 2 3\nusemtl SHINY\nf 1 2 3\nusemtl missing\nf 1 2 3\n",
             &mtl));
    NZynMesh* mesh = MeshOf(Child(Root(), 0));
    ASSERT_NE(mesh, nullptr);
    // Five faces give four materials: the default for the face before any usemtl, shiny, dull, and
    // an entry for the name missing from the library. SHINY adds none.
    ASSERT_EQ(mesh->GetMaterialCount(0), 4);
    EXPECT_STREQ(mesh->GetMaterial(0, 0)->GetName(), "Material::default");
    NZynMaterial* shiny = mesh->GetMaterial(1, 0);
    EXPECT_STREQ(shiny->GetName(), "Material::shiny");
    EXPECT_NEAR(shiny->GetAmbient()[2], 0.3, 1e-6);
    EXPECT_DOUBLE_EQ(shiny->GetSpecular()[0], 1.0);
    // Ns 50 is stored as 0.5, and Tr 0.25 as an opacity of 0.25, so Tr is taken the same way as d
    // and is not inverted.
    EXPECT_DOUBLE_EQ(shiny->GetShininess(), 0.5);
    EXPECT_DOUBLE_EQ(shiny->GetOpacity(), 0.25);
    NZynMaterial* dull = mesh->GetMaterial(2, 0);
    // Same Ns 50 as shiny, but illum 1 selects shading without highlights, so the shininess
    // becomes 0.
    EXPECT_DOUBLE_EQ(dull->GetShininess(), 0.0);
    EXPECT_DOUBLE_EQ(dull->GetOpacity(), 0.5);
    // "usemtl SHINY" is the same material; the polygons' indices follow.
    EXPECT_EQ(mesh->GetMaterialIndices()[3], 1);
    // A material that cannot be found gives a message, not a failure: Read returned true above.
    EXPECT_STREQ(status.Buffer(), "Unable to read material \"missing\" in .mtl file\n");
}

TEST_F(ObjReaderTest, MessagesContinuationsAndFailures) {
    // A backslash at the line end joins the next line, both inside a v and inside an f. Faces with
    // two corners, with vertex 0 or with vertex 4 of 3 are dropped without a message, and mg and o
    // are passed over silently. Only the unknown keyword is reported, by its first word.
    ASSERT_TRUE(Read(
        "v 0 0 0\nv 1 0 0\nv 0 1 \\\n  0\nweird stuff\nf 1 \\\n2 3\nf 1 2\nf 0 1 2\nf 1 2 4\nmg 1\no x\n"));
    EXPECT_STREQ(status.Buffer(), "Object not supported : weird\n");
    NZynMesh* mesh = MeshOf(Child(Root(), 0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetPolygonCount(), 1);
    EXPECT_EQ(mesh->GetControlPoints()[2][1], 1.0);
    // Unlike a bad face, a position, normal, UV or parameter point with too few numbers ends the
    // whole read, and so does a surf with no cstype and deg before it.
    for (const char* text : {"v 1 2\n", "vn 1 2\n", "vt\n", "vp\n", "surf 0 1 0 1 1 2 3 4\n"}) {
        EXPECT_FALSE(Read(text)) << text;
        EXPECT_EQ(code, -1) << text;
    }
    // Passes if the read succeeds, or if it fails with exactly this message. Read has to stay the
    // left operand, because it fills the status that the right one compares.
    EXPECT_FALSE(Read("mtllib\n") && std::string(status.Buffer()) != "Unable to load material library\n");
}

TEST_F(ObjReaderTest, HugeAndOutOfRangeNumbersDropTheirFaces) {
    // The second number is -(2^64 + 1). Cut to 64 bits it would become -1 and name vertex 3,
    // turning a bad face into a valid one, so the reader must notice the overflow instead of
    // wrapping. With three vertices, -4 lies before the first and 4 past the last.
    ASSERT_TRUE(Read("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99999999999999999999999\nf 1 2 -18446744073709551617\n"
                     "f 1 2 -4\nf 1 2 4\nf 1/9999999999999999999/2 2 3\nf 1 2 3\n"));
    NZynMesh* mesh = MeshOf(Child(Root(), 0));
    ASSERT_NE(mesh, nullptr);
    // Only the faces whose vertices exist; an unknown UV number is simply none.
    EXPECT_EQ(mesh->GetPolygonCount(), 2);
}

// Every spelling of a corner reads as the general rules say: fields split at '/', each read as atoi reads it,
// "//" naming the normal; the plain forms and the others must agree.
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
    // Less obvious rows: "2x" stops at the x and reads 2, while "x" reads 0 and drops the face. A
    // fourth field is ignored. "-2" as normal is the first of two. "/1/1" still lands on vertex 1,
    // unlike "0/1/1". Plain "2" makes the face 2, 2, 3, which has no area, so its computed normal
    // is (0, 0, 0).
    const Case cases[] = {
        {"1/2/2", 0, 0.75, 1, 0},     {"1//2", 0, -1, 1, 0},
        {"1/2", 0, 0.75, 0, 1},       {"1", 0, -1, 0, 1},
        {"-3/-1/-1", 0, 0.75, 1, 0},  {"1/2/", 0, 0.75, 0, 1},
        {"1//", 0, -1, 0, 1},         {"+1/+2/+2", 0, 0.75, 1, 0},
        {"01/002/02", 0, 0.75, 1, 0}, {"1/2/2/1", 0, 0.75, 1, 0},
        {"2x/2/2", 1, 0.75, 1, 0},    {"1/-1/2", 0, 0.75, 1, 0},
        {"1/2/-2", 0, 0.75, 0, 1},    {"1/1/1", 0, 0.25, 0, 1},
        {"2", 1, -1, 0, 0},           {"0/1/1", -1, -1, 0, 0},
        {"-4/1/1", -1, -1, 0, 0},     {"4//1", -1, -1, 0, 0},
        {"-0/1/1", -1, -1, 0, 0},     {"x/1/1", -1, -1, 0, 0},
        {"/1/1", 0, 0.25, 0, 1},      {"000000000000000000001/1/1", 0, 0.25, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.corner);
        // Each spelling needs an empty scene, or Child(Root(), 0) could be the mesh of an earlier
        // case. DestroyAll takes the old scene with it, so the pointer has to be set again before
        // Read.
        manager.DestroyAll();
        scene = manager.CreateScene();
        // The other corners name vertex 2 and 3 with UV 1 and normal 1.
        ASSERT_TRUE(Read(head + "f " + c.corner + " 2/1/1 3/1/1\n", &mtl));
        // When the only face is dropped there may be no node at all, or a mesh without polygons;
        // either is accepted below.
        NZynMesh* mesh = Root()->GetChildCount() > 0 ? MeshOf(Child(Root(), 0)) : nullptr;
        if (c.x < 0) {
            EXPECT_TRUE(mesh == nullptr || mesh->GetPolygonCount() == 0);
            continue;
        }
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetPolygonCount(), 1);
        // Normals are looked up by control point, while UVs go through an index of their own per
        // polygon corner.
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
        // The u value is the UV's own index, so the check at the end can tell from u alone which
        // UV a corner received.
        obj += "vt " + std::to_string(i) + " 0\n";
    }
    // Face i uses vertex 1 with UV i and normal i % 2; vertices 2 and 3 always with UV 1 and normal 1.
    // Then the same faces again: no new points.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < uvCount; ++i) {
            // OBJ numbers start at 1, hence the + 1: face 3 is written "f 1/4/2 2/1/1 3/1/1".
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
        // Faces 40 to 79 repeat 0 to 39 and must give the same points: face 5 and face 45 both
        // start at point 7.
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
    // Four knots and degree 1 give 4 - 1 - 1 = 2 points in each direction, which matches the four
    // vertices after surf. The order is the degree plus one.
    std::string text = "v 0 0 0 1\nv 1 0 0 1\nv 0 1 0 1\nv 1 1 0 2\ncstype rat bspline\ndeg 1 1\n"
                       "g Skin\nsurf 0 1 0 1 1 2 3 4\nparm u 0 0 1 1\nparm v 0 0 1 1\nend\n"
                       "v 0 0 0\nv 1 0 0\nv 0 1 0\ng Skin\nf 1 2 3\n";
    ASSERT_TRUE(Read(text));
    // The surface and the later mesh share the group name "Skin" but cannot share a node, so the
    // second one gets a number appended.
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
    // The fourth value of a vertex is its weight. The last vertex, at u 1 and v 1, goes to point 1
    // + 2 x 1 = 3 and brings its weight of 2.
    EXPECT_EQ(nurb->GetControlPoints()[3][3], 2.0);
}

TEST_F(ObjReaderTest, BadSurfaceCountsAreRefused) {
    // Each text breaks one rule of the valid 2 x 2 surface. In the second, two knots with degree 1
    // leave 2 - 1 - 1 = 0 points. In the third, three knots with degree 0 still give 2, so the
    // counts fit and the degree alone is at fault.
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
        // A refused surface costs only itself: the read succeeds, reports the keyword and adds no
        // node. The scene is shared by all rounds, so a node left by one would also show up in the
        // next.
        ASSERT_TRUE(Read(std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n") + surface)) << surface;
        EXPECT_STREQ(status.Buffer(), "Object not supported : surf\n") << surface;
        EXPECT_EQ(Root()->GetChildCount(), 0) << surface;
    }
}

TEST_F(ObjReaderTest, LibraryNamingAFifoDoesNotHang) {
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here. The reader has to treat it as a library that cannot be loaded and go on with the
    // faces.
    ASSERT_EQ(mkfifo((folder / "lib.mtl").c_str(), 0600), 0);
    zyntest::WriteText(folder / "m.obj", "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl x\nf 1 2 3\n");
    NReaderObj reader(&manager);
    ASSERT_TRUE(reader.FileOpen(Path("m.obj").c_str()));
    EXPECT_TRUE(reader.Read(scene, options));
    reader.GetStatusText(status);
    EXPECT_STREQ(status.Buffer(),
                 "Unable to load material library\nUnable to read material \"x\" in .mtl file\n");
}

TEST_F(ObjReaderTest, LibraryBesideTheObjIsFound) {
    zyntest::WriteText(folder / "lib.mtl", "newmtl red\nKd 1 0 0\n");
    zyntest::WriteText(folder / "m.obj", "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n");
    NReaderObj reader(&manager);
    // The same reader is used again after this failure, so a failed open must not spoil the next
    // one.
    EXPECT_FALSE(reader.FileOpen(Path("missing.obj").c_str()));
    EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorFileNotOpened);
    ASSERT_TRUE(reader.FileOpen(Path("m.obj").c_str()));
    ASSERT_TRUE(reader.Read(scene, options));
    NZynMesh* mesh = MeshOf(Child(Root(), 0));
    ASSERT_NE(mesh, nullptr);
    // Index 0 is "red" and not a default material, since the only face comes after usemtl.
    EXPECT_DOUBLE_EQ(mesh->GetMaterial(0, 0)->GetDiffuse()[0], 1.0);
}

TEST_F(ObjReaderTest, AnEndlessLineEndsTheReadWithCode0InBoundedMemory) {
    // 100 MB without a line end, through a file: refused at the line limit.
    const std::filesystem::path big = folder / "big.obj";
    {
        // The inner scope closes the stream, so the whole file is on disk before a reader opens
        // it.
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
    ASSERT_TRUE(limited.FileOpen(big.string().c_str()));
    rusage before{};
    // ru_maxrss is the peak of the process and never falls. The read with the small limit
    // therefore has to come before the one with the default limit, whose larger buffer could raise
    // the peak first and hide growth here.
    getrusage(RUSAGE_SELF, &before);
    EXPECT_FALSE(limited.Read(scene, options));
    EXPECT_EQ(limited.GetLastErrorID(), NReader::ErrorFileCorrupted);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Linux counts ru_maxrss in KiB, so the bound is 48 MiB: ample room above the 4 MiB limit, yet
    // less than half of the 100 MiB line.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 48 * 1024);
    // The default limit (64 MiB) ends the read the same way.
    NReaderObj reader(&manager);
    ASSERT_TRUE(reader.FileOpen(big.string().c_str()));
    EXPECT_FALSE(reader.Read(scene, options));
    EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorFileCorrupted);
    // A small limit ends a memory read the same way.
    NReaderObj small(&manager);
    // The first line has 7 characters and passes; the second is longer than 16 and ends the read.
    small.SetLineLimit(16);
    EXPECT_FALSE(
        small.ReadMemory(scene, options, "v 0 0 0\nv 1111111111111111111111111 0 0\n", nullptr, "m.obj"));
    EXPECT_EQ(small.GetLastErrorID(), NReader::ErrorFileCorrupted);
}

TEST_F(ObjReaderTest, OptionsAreChecked) {
    NReaderObj reader(&manager);
    // Options of another format are refused with an error of their own before they can be used as
    // OBJ options.
    NStreamOptionsDxf* dxf = NStreamOptionsDxf::Create();
    dxf->Construct(nullptr);
    EXPECT_FALSE(reader.ReadMemory(scene, dxf, "v 0 0 0\n", nullptr, "a.obj"));
    EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorOptionsNotSet);
    dxf->Destroy();
    // Passing true makes the reader create the options when it has none. They are of the OBJ
    // class, and the test destroys them itself.
    NStreamOptions* made = reader.GetReadOptions(true);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->Is(NStreamOptionsObj::ClassIndex()));
    made->Destroy();
}

} // namespace
