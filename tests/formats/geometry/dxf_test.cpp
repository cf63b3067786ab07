// Tests of the DXF writer and reader: exact groups, colour numbers both ways, layer names, polyface records,
// the three derivations, welding against a linear search, inserted blocks and their guards, hostile files,
// every truncated prefix, and python3-ezdxf loading and auditing every written file when it is installed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <map>

#include "attributes/geometryconverter.h"
#include "common/doubling.h"

#include "attributes/material.h"
#include "formats/geometry/dxfformat.h"
#include "formats/geometry/dxfreader.h"
#include "formats/geometry/dxfwriter.h"
#include "formats/geometry/streamoptionsbase.h"
#include "sideformattesting.h"

// Drives the DXF writer and reader with small scenes and hand-built texts and compares what comes
// out, down to exact characters on the writing side. On the reading side the small builders make
// entities as groups, DxfFile wraps them in sections, and Read hands the text to a new reader and
// keeps its status and error code in the fixture. On the writing side Write saves the fixture's
// scene with fresh options and passes the file to ezdxf if an interpreter can import it. The scene
// member is both the source of a write and the target of a read, so tests replace it before
// another read. Expected coordinates rest on one axis change: (X, Y, Z) in the file is (X, Z, -Y)
// in the scene.
extern char** environ;

using namespace zyn;

namespace {

// Groups as text: pairs of code and value.
std::string Groups(std::initializer_list<std::pair<int, std::string>> groups) {
    // Codes are written without the padding the writer uses, so {0, "LINE"} gives "0\nLINE\n".
    // Several tests cut or search the result by such exact pieces, which ties them to this layout.
    std::string text;
    for (const auto& [code, value] : groups) {
        text += std::to_string(code) + "\n" + value + "\n";
    }
    return text;
}

// A file with the given LAYER entries, BLOCKS content and ENTITIES content (each already as groups).
std::string DxfFile(const std::string& entities, const std::string& blocks = "",
                    const std::string& layers = "") {
    // The LAYER entries go between the table's head and ENDTAB, so they must come without a TABLE
    // frame of their own. Empty arguments leave their sections in place but empty. The order
    // TABLES, BLOCKS, ENTITIES matters to the tests of cut files, which expect messages naming the
    // last section reached.
    std::string text = Groups({{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"}}) + layers +
                       Groups({{0, "ENDTAB"}, {0, "ENDSEC"}});
    text += Groups({{0, "SECTION"}, {2, "BLOCKS"}}) + blocks + Groups({{0, "ENDSEC"}});
    text += Groups({{0, "SECTION"}, {2, "ENTITIES"}}) + entities + Groups({{0, "ENDSEC"}, {0, "EOF"}});
    return text;
}

// Coordinates are in the file's axes, and std::to_string gives them six decimals. A negative color
// leaves group 62 out, which is different from writing 0: the line then has no colour number of
// its own at all.
std::string Line(double x0, double y0, double z0, double x1, double y1, double z1, const char* layer = "L",
                 int color = -1) {
    std::string text = Groups({{0, "LINE"}, {8, layer}});
    if (color >= 0) {
        text += Groups({{62, std::to_string(color)}});
    }
    return text + Groups({{10, std::to_string(x0)},
                          {20, std::to_string(y0)},
                          {30, std::to_string(z0)},
                          {11, std::to_string(x1)},
                          {21, std::to_string(y1)},
                          {31, std::to_string(z1)}});
}

// The base point is fixed at the origin, so an insert of such a block needs no correction for it;
// InsertedBlocks writes its block with another base point by hand.
std::string Block(const std::string& name, const std::string& content) {
    return Groups({{0, "BLOCK"}, {8, "0"}, {2, name}, {70, "0"}, {10, "0"}, {20, "0"}, {30, "0"}}) + content +
           Groups({{0, "ENDBLK"}});
}

// The insertion point is fixed at (1, 2, 3), three different values so that a mix-up of axes shows
// in the result. The scale is the same on the three axes, and the rotation is in degrees.
std::string Insert(const std::string& name, double scale = 1.0, double rotation = 0.0) {
    return Groups({{0, "INSERT"},
                   {8, "L"},
                   {2, name},
                   {10, "1"},
                   {20, "2"},
                   {30, "3"},
                   {41, std::to_string(scale)},
                   {42, std::to_string(scale)},
                   {43, std::to_string(scale)},
                   {50, std::to_string(rotation)}});
}

// Runs a program with arguments; its exit status, or -1.
int RunProgram(const std::vector<std::string>& arguments, bool quiet = false) {
    // The pointers refer into the strings of arguments, which outlive the spawn call. The
    // const_cast is needed because posix_spawnp takes an array of pointers to non-const char.
    std::vector<char*> argv;
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    // The argument array must end in a null pointer, or the spawn would read past it.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 is standard error. Sending it to /dev/null keeps the traceback of a failed
    // import out of the test output; standard output is left alone.
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t child = 0;
    // posix_spawnp searches PATH for a name without a slash, which is how "python3" is found. It
    // returns an error number instead of setting errno, and environ gives the child the
    // environment of the test process.
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    // Released before the result is looked at, so the early return for a failed spawn does not
    // leak the file actions.
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    // A child ended by a signal has no exit status, so it is reported as -1 like a failed spawn.
    // Callers that compare with 0 then treat a crash as a failure.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// The first Python interpreter that imports ezdxf (the one on the path may be another installation than the
// system's, which the Debian package serves); empty when none does.
const std::string& EzdxfPython() {
    // A function-local static is initialised once, so the interpreters are started on the first
    // call and later calls reuse the answer, including the empty one. Without this, each written
    // file would start up to two more processes just to look for ezdxf.
    static const std::string python = [] {
        for (const char* candidate : {"python3", "/usr/bin/python3"}) {
            if (RunProgram({candidate, "-c", "import ezdxf"}, true) == 0) {
                return std::string(candidate);
            }
        }
        return std::string();
    }();
    return python;
}

bool HaveEzdxf() {
    return !EzdxfPython().empty();
}

// Holds the read options, status text and error code that the tests share, on top of the manager,
// scene and folder of the base class. SetUp builds the options after the base is ready and
// TearDown destroys them before the base goes. Options are changed by tests in place and keep
// their values until the end of that test, so a later read in the same test still sees them.
class DxfTest : public zyntest::SideFormatTest {
protected:
    void SetUp() override {
        SideFormatTest::SetUp();
        options = NStreamOptionsDxf::Create();
        options->Construct(nullptr);
        // With the option on, a node named after the file stands between the root and what was
        // read, as ReaderAndWriterChecks shows with "f_root". Off, the tests find the nodes that
        // were read directly under the root.
        options->SetOptionValue(NStreamOptionsBase::OptionCreateReferenceNode, 0);
    }
    void TearDown() override {
        options->Destroy();
        SideFormatTest::TearDown();
    }
    // Writes the current scene into the test's folder and returns the file's text. Expectations
    // are used instead of assertions because a function returning a string cannot contain gtest's
    // fatal assertions.
    std::string Write(const std::string& name = "scene.dxf") {
        NWriterDxf writer(&manager);
        EXPECT_TRUE(writer.Open(Path(name).c_str()));
        // A fresh set of options keeps the written text independent of what the test has set in
        // the shared read options. They are destroyed right after the write, before the file is
        // closed.
        NStreamOptionsDxf* own = NStreamOptionsDxf::Create();
        own->Construct(nullptr);
        EXPECT_TRUE(writer.Write(scene, own));
        own->Destroy();
        EXPECT_TRUE(writer.Close());
        const std::string text = zyntest::ReadText(folder / name);
        if (HaveEzdxf()) {
            CheckWithEzdxf(Path(name));
        }
        return text;
    }
    // ezdxf loads the file, its audit finds no error and fixes nothing, and the polyface counts agree.
    void CheckWithEzdxf(const std::string& path) {
        // The exit codes tell the failures apart: 2 for an audit error or fix, 3 for polyface
        // counts that differ from the records, 4 for a layer missing from the table. An uncaught
        // exception, such as a file ezdxf cannot load, ends Python with 1. Vertex flags 192 (128 +
        // 64) mark a point and 128 alone a face record; m_count and n_count come from groups 71
        // and 72 of the POLYLINE.
        const std::string script = "import sys, ezdxf\n"
                                   "doc = ezdxf.readfile(sys.argv[1])\n"
                                   "auditor = doc.audit()\n"
                                   "if auditor.has_errors or auditor.has_fixes:\n"
                                   "    print(auditor.errors, auditor.fixes); sys.exit(2)\n"
                                   "for e in doc.modelspace():\n"
                                   "    if e.dxftype() == 'POLYLINE':\n"
                                   "        faces = [v for v in e.vertices if v.dxf.flags == 128]\n"
                                   "        points = [v for v in e.vertices if v.dxf.flags == 192]\n"
                                   "        if len(points) != e.dxf.m_count or len(faces) != e.dxf.n_count:\n"
                                   "            sys.exit(3)\n"
                                   "        if e.dxf.layer not in doc.layers:\n"
                                   "            sys.exit(4)\n";
        // The script and the path are passed as separate arguments without a shell, so neither
        // needs quoting. The path arrives as sys.argv[1].
        EXPECT_EQ(RunProgram({EzdxfPython(), "-c", script, path}), 0) << path;
    }
    // Reads into whatever scene points to at the moment. The status text is fetched on success
    // too, because a read can succeed and still carry messages, which the test of insert cycles
    // searches for.
    bool Read(const std::string& text, const char* name = "file.dxf") {
        NReaderDxf reader(&manager);
        const bool done = reader.ReadMemory(scene, options, text, name);
        reader.GetStatusText(status);
        code = reader.GetLastErrorID();
        return done;
    }
    // Gives null both for a missing child and for a child whose attribute is not a mesh, so a
    // caller can check one pointer.
    NZynMesh* MeshAt(NZynNode* parent, int i) {
        NZynNode* node = parent->GetChild(i);
        return node != nullptr ? MeshOf(node) : nullptr;
    }
    // The attribute type is checked before the static_cast, which does no check of its own; a node
    // without an attribute or with another kind gives null.
    static NZynMesh* MeshOf(NZynNode* node) {
        NZynNodeAttribute* a = node->GetNodeAttribute();
        return a != nullptr && a->GetAttributeType() == AttributeTypeMesh ? static_cast<NZynMesh*>(a)
                                                                          : nullptr;
    }
    NStreamOptionsDxf* options = nullptr;
    NString status;
    // Starts at -1 so that it differs from 0, the code that a corrupted file gives, until Read has
    // stored a real result.
    int code = -1;
};

// Compares the whole text, so a change in padding, group order or header values fails here.
// Without nodes under the root, the TABLES section holds no LAYER table at all. Codes are
// right-aligned to three characters, except in the leading 999 comment.
TEST_F(DxfTest, EmptySceneGivesTheSkeletonOfAFile) {
    EXPECT_EQ(Write(),
              "999\nVelmora Dxf writer for ZYN\n"
              "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1008\n  9\n$UCSORG\n 10\n0.0\n 20\n0.0\n 30\n"
              "0.0\n  9\n$UCSXDIR\n 10\n1.0\n 20\n0.0\n 30\n0.0\n  9\n$TILEMODE\n 70\n   1\n  9\n$UCSYDIR\n"
              " 10\n0.0\n 20\n1.0\n 30\n0.0\n  0\nENDSEC\n"
              "  0\nSECTION\n  2\nTABLES\n  0\nENDSEC\n"
              "  0\nSECTION\n  2\nBLOCKS\n  0\nENDSEC\n"
              "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n"
              "  0\nEOF\n");
}

TEST_F(DxfTest, PolyfaceGroups) {
    // Ten points of which the triangle uses 4, 7 and 9. The unused ones are written too, which is
    // why the POLYLINE below announces 10 points in group 71 for a single face.
    std::vector<NZynVector4> points(10, NZynVector4(0, 0, 0, 1));
    // Three different coordinates show the axis change: scene (1, 2, 3) must appear in the file as
    // (1, -3, 2), which the search for the 192 vertex below checks.
    points[4] = NZynVector4(1, 2, 3, 1);
    points[7] = NZynVector4(1, 0, 0, 1);
    points[9] = NZynVector4(0, 1, 0, 1);
    NZynNode* node = nullptr;
    NZynMesh* mesh = AddMesh(Root(), "Tri", points, {{4, 7, 9}}, &node);
    NZynMaterial* red = manager.CreateMaterial("red");
    red->SetDiffuse(NZynColor(1, 0, 0, 1));
    mesh->AddMaterial(red);
    // Visibility travels in the sign of the layer's colour: red is number 1, so the hidden layer
    // has -1 in group 62, while the POLYLINE itself keeps a positive 1.
    node->SetVisibility(false);
    AddMesh(Root(), "Plain", Cube(), {{0, 1, 3}});
    Root()->AddChild(manager.CreateNode("Empty"));
    const std::string text = Write();
    // The count 3 matches the three nodes under the root, of which "Empty" has no mesh.
    EXPECT_NE(text.find("  0\nTABLE\n  2\nLAYER\n 70\n   3\n"), std::string::npos);
    EXPECT_NE(text.find("  0\nLAYER\n  2\nTri\n 70\n   0\n 62\n   -1\n  6\nCONTINUOUS\n"), std::string::npos);
    // A mesh without a material gets layer colour 0, and its POLYLINE has no group 62: the search
    // further down expects group 66 right after the layer name.
    EXPECT_NE(text.find("  0\nLAYER\n  2\nPlain\n 70\n   0\n 62\n   0\n  6\nCONTINUOUS\n"),
              std::string::npos);
    EXPECT_NE(
        text.find("  0\nPOLYLINE\n  8\nTri\n 62\n   1\n 66\n   1\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n   64\n"
                  " 71\n   10\n 72\n   1\n"),
        std::string::npos);
    EXPECT_NE(text.find("  0\nPOLYLINE\n  8\nPlain\n 66\n   1\n"), std::string::npos);
    EXPECT_NE(text.find(" 10\n1.000000\n 20\n-3.000000\n 30\n2.000000\n 70\n   192\n"), std::string::npos);
    // Corner numbers start at 1 and run from the last corner to the first, so polygon {4, 7, 9}
    // becomes 10, 8, 5. The reader turns the order round again, which lets polygons come back with
    // their original winding.
    EXPECT_NE(text.find("  0\nVERTEX\n  8\nTri\n 62\n   1\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n   128\n"
                        " 71\n   10\n 72\n   8\n 73\n   5\n"),
              std::string::npos);
}

TEST_F(DxfTest, LongPolygons) {
    NStreamOptionsDxf* keep = NStreamOptionsDxf::Create();
    keep->Construct(nullptr);
    // With triangulation on, the hexagon would reach the face output as triangles already; turning
    // it off makes the writer split the long polygon itself.
    keep->SetOptionValue(NStreamOptionsBase::OptionForceTriangulation, 0);
    std::vector<NZynVector4> hexagon;
    for (int i = 0; i < 6; ++i) {
        // The angle is i radians, so the points go from 0 to 5 on the unit circle, less than one
        // full turn of about 6.28. The hexagon is therefore convex with its corners in order.
        hexagon.emplace_back(std::cos(i), std::sin(i), 0, 1);
    }
    NZynMesh* mesh = AddMesh(Root(), "Hex", hexagon, {{0, 1, 2, 3, 4, 5}});
    NZynMaterial* blue = manager.CreateMaterial("blue");
    blue->SetDiffuse(NZynColor(0, 0, 1, 1));
    mesh->AddMaterial(blue);
    NWriterDxf writer(&manager);
    ASSERT_TRUE(writer.Open(Path("hex.dxf").c_str()));
    EXPECT_TRUE(writer.Write(scene, keep));
    EXPECT_TRUE(writer.Close());
    keep->Destroy();
    const std::string text = zyntest::ReadText(folder / "hex.dxf");
    // Four face records of the fan (j + 2, j + 1, 0), counted in group 72.
    EXPECT_NE(text.find(" 71\n   6\n 72\n   4\n"), std::string::npos);
    // First triangle of the fan: j = 0 gives corners (2, 1, 0), written from 1 as 3, 2, 1.
    EXPECT_NE(text.find(" 71\n   3\n 72\n   2\n 73\n   1\n"), std::string::npos);
    // Last triangle of the fan: j = 3 gives (5, 4, 0), written as 6, 5, 1. The colour in these
    // records is expected as " 5", not padded to four characters as in the records of
    // PolyfaceGroups.
    EXPECT_NE(
        text.find(" 62\n 5\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n   128\n 71\n   6\n 72\n   5\n 73\n   1\n"),
        std::string::npos);
    if (HaveEzdxf()) {
        CheckWithEzdxf(Path("hex.dxf"));
    }
}

TEST_F(DxfTest, ColorNumbers) {
    // Close values fall on different numbers: grey 0.5 is 251 while 0.502 is 8. Black gives 250, a
    // number that itself reads back as grey 0.33, so black does not survive a round trip.
    const struct {
        double r, g, b;
        int number;
    } cases[] = {{0.2, 0.2, 0.2, 250},     {0.9, 0.9, 0.85, 254}, {0.95, 0.95, 0.95, 255},
                 {0.5, 0.5, 0.5, 251},     {1, 0.5, 0, 30},       {0.5, 0.25, 0, 34},
                 {0.8, 0.2, 0.2, 13},      {0.2, 0.4, 1, 160},    {1, 0, 0, 1},
                 {0.502, 0.502, 0.502, 8}, {0, 0, 0, 250}};
    for (const auto& c : cases) {
        EXPECT_EQ(DxfFormat::ColorToAci(c.r, c.g, c.b), c.number) << c.r << " " << c.g << " " << c.b;
    }
    // The way from number to colour is checked against exact fractions: 31 is the lighter form of
    // 30, going from (1, 0.5, 0) to (1, 0.75, 0.5), and 34 the darker one with both components
    // halved.
    const struct {
        int number;
        double r, g, b;
    } colors[] = {
        {30, 1, 0.5, 0}, {31, 1, 0.75, 0.5}, {34, 0.5, 0.25, 0}, {130, 0, 1, 1}, {250, 0.33, 0.33, 0.33}};
    for (const auto& c : colors) {
        double rgb[3] = {};
        ASSERT_TRUE(DxfFormat::AciToColor(c.number, rgb));
        EXPECT_NEAR(rgb[0], c.r, 1e-12) << c.number;
        EXPECT_NEAR(rgb[1], c.g, 1e-12) << c.number;
        EXPECT_NEAR(rgb[2], c.b, 1e-12) << c.number;
    }
    // Numbers 0 and 256 name no colour of their own, since an entity with them takes its colour
    // from elsewhere. The call must report this and leave the caller's array as it was, so the
    // array is filled with 7, which is no colour component.
    double untouched[3] = {7, 7, 7};
    EXPECT_FALSE(DxfFormat::AciToColor(256, untouched));
    EXPECT_FALSE(DxfFormat::AciToColor(0, untouched));
    EXPECT_EQ(untouched[0], 7.0);
    for (int n = 1; n <= 255; ++n) {
        double rgb[3];
        DxfFormat::AciToColor(n, rgb);
        const int back = DxfFormat::ColorToAci(rgb[0], rgb[1], rgb[2]);
        // Several numbers can stand for one colour, and the way back can give just one of them. In
        // the ACI palette 10, 50, 90, 130, 170 and 210 are the same pure hues as 1 to 6; for
        // example 130 is (0, 1, 1), the cyan of number 4. The excepted numbers are left unchecked.
        const bool exception = n == 10 || n == 50 || n == 90 || n == 130 || n == 170 || n == 210 || n == 255;
        if (!exception) {
            EXPECT_EQ(back, n);
        }
    }
}

TEST_F(DxfTest, WrittenFilesReadBackWithEachDerivation) {
    NZynNode* node = nullptr;
    NZynMesh* mesh = AddMesh(Root(), "Box", Cube(2), CubeFaces(), &node);
    // The file has no node placement for a polyface, so the writer must put the translation into
    // the points. The expected corners below therefore have (0, 1, 0) added to them.
    node->SetDefaultT(NZynVector4(0, 1, 0, 0));
    NZynMaterial* green = manager.CreateMaterial("green");
    green->SetDiffuse(NZynColor(0, 1, 0, 1));
    mesh->AddMaterial(green);
    NZynNode* hidden = nullptr;
    AddMesh(Root(), "Hidden", Cube(-2), {{0, 1, 3}}, &hidden);
    // The hidden node has to come back hidden under the layer derivation. Its different colour
    // also gives the merged mesh a second material, so the green one must be found at the first
    // place.
    hidden->SetVisibility(false);
    NZynMaterial* red = manager.CreateMaterial("red");
    red->SetDiffuse(NZynColor(1, 0, 0, 1));
    MeshOf(hidden)->AddMaterial(red);
    Write("round.dxf");
    // The scene keeps its quads; the file holds their triangulated copy, which is what comes back.
    ASSERT_EQ(MeshOf(node), mesh);
    EXPECT_EQ(mesh->GetPolygonCount(), 6);
    NZynGeometryConverter converter(&manager);
    // The same converter call as a source of expected polygons, because the file is written with
    // default options that triangulate. The result is a new mesh beside the original, so the test
    // copies its corners and then destroys it.
    NZynMesh* triangulated = converter.TriangulateMesh(mesh);
    ASSERT_NE(triangulated, nullptr);
    std::vector<std::vector<NZynVector4>> expected;
    for (int p = 0; p < triangulated->GetPolygonCount(); ++p) {
        std::vector<NZynVector4> corners;
        for (int k = 0; k < triangulated->GetPolygonSize(p); ++k) {
            corners.push_back(triangulated->GetControlPoints()[triangulated->GetPolygonVertex(p, k)] +
                              NZynVector4(0, 1, 0, 0));
        }
        expected.push_back(corners);
    }
    manager.DestroyNodeAttribute(triangulated);
    const std::string text = zyntest::ReadText(folder / "round.dxf");
    for (int choice : {0, 1, 2}) {
        SCOPED_TRACE(choice);
        // The scene written above is replaced by an empty one on each round; otherwise the nodes
        // of one derivation would be counted with those of the next.
        scene = manager.CreateScene();
        options->SetOptionValue(NStreamOptionsBase::OptionObjectDerivation, choice);
        ASSERT_TRUE(Read(text));
        NZynNode* top = Root();
        NZynMesh* back = nullptr;
        // The three derivations differ in what becomes a node: a layer, an entity, or the whole
        // section. Two polylines on two layers thus give two nodes named by layer, two named
        // POLYLINE with a number on the second, or one named ENTITIES.
        if (choice == NStreamOptionsDxf::ChoiceLayer) {
            ASSERT_EQ(top->GetChildCount(), 2);
            EXPECT_STREQ(top->GetChild(0)->GetName(), "Model::Box");
            EXPECT_STREQ(top->GetChild(1)->GetName(), "Model::Hidden");
            EXPECT_TRUE(top->GetChild(0)->GetVisibility());
            EXPECT_FALSE(top->GetChild(1)->GetVisibility());
            back = MeshAt(top, 0);
        } else if (choice == NStreamOptionsDxf::ChoiceEntity) {
            ASSERT_EQ(top->GetChildCount(), 2);
            EXPECT_STREQ(top->GetChild(0)->GetName(), "Model::POLYLINE");
            EXPECT_STREQ(top->GetChild(1)->GetName(), "Model::POLYLINE1");
            back = MeshAt(top, 0);
        } else {
            ASSERT_EQ(top->GetChildCount(), 1);
            EXPECT_STREQ(top->GetChild(0)->GetName(), "Model::ENTITIES");
            back = MeshAt(top, 0);
        }
        ASSERT_NE(back, nullptr);
        // At least as many, not exactly as many: in the single ENTITIES mesh the triangle of the
        // hidden node follows the triangles of the box. The box was written first, so its polygons
        // are compared from index 0.
        ASSERT_GE(back->GetPolygonCount(), static_cast<int>(expected.size()));
        for (std::size_t p = 0; p < expected.size(); ++p) {
            ASSERT_EQ(back->GetPolygonSize(static_cast<int>(p)), static_cast<int>(expected[p].size()));
            for (std::size_t k = 0; k < expected[p].size(); ++k) {
                const NZynVector4 q = back->GetControlPoints()[back->GetPolygonVertex(static_cast<int>(p),
                                                                                      static_cast<int>(k))];
                for (int c = 0; c < 3; ++c) {
                    // Points are written with six decimals, so rounding moves a coordinate by at
                    // most half of 1e-6.
                    EXPECT_NEAR(q[c], expected[p][k][c], 5e-7);
                }
            }
        }
        // A lower bound for the same reason as the polygon count, since the merged mesh also has
        // the red material. Green belongs to the box, which was read first, so it is material 0.
        ASSERT_GE(back->GetMaterialCount(0), 1);
        EXPECT_NEAR(back->GetMaterial(0, 0)->GetDiffuse()[1], 1.0, 1e-6);
    }
}

TEST_F(DxfTest, LinesFacesWeldingAndColours) {
    // Six line ends at four places: (0, 0, 0) is shared by lines one and three, (1, 0, 0) by lines
    // one and two. The end (0, 0, 1) appears last and so has index 3 after welding.
    const std::string lines =
        Line(0, 0, 0, 1, 0, 0, "L", 5) + Line(1, 0, 0, 1, 1, 0, "L", 5) + Line(0, 0, 0, 0, 0, 1, "L", 1);
    ASSERT_TRUE(Read(DxfFile(lines)));
    NZynMesh* welded = MeshAt(Root(), 0);
    ASSERT_NE(welded, nullptr);
    EXPECT_EQ(welded->GetControlPointsCount(), 4);
    ASSERT_EQ(welded->GetMaterialCount(0), 2);
    EXPECT_STREQ(welded->GetMaterial(0, 0)->GetName(), "Material::Material0");
    EXPECT_NEAR(welded->GetMaterial(0, 0)->GetDiffuse()[2], 1.0, 1e-6);
    EXPECT_STREQ(welded->GetMaterial(1, 0)->GetName(), "Material::Material1");
    EXPECT_NEAR(welded->GetMaterial(1, 0)->GetDiffuse()[0], 1.0, 1e-6);
    EXPECT_EQ(welded->GetMaterialIndices()[1], 0);
    EXPECT_EQ(welded->GetMaterialIndices()[2], 1);
    // (X, Y, Z) = (0, 0, 1) is (0, 1, 0) in the scene.
    EXPECT_EQ(welded->GetControlPoints()[3][1], 1.0);
    scene = manager.CreateScene();
    // Welding stays off for the rest of the test. The lines then keep both ends each, six points,
    // and the repeated corner of the 3DFACE below must be found without the help of the welding.
    options->SetOptionValue(NStreamOptionsBase::OptionWeldVertices, 0);
    ASSERT_TRUE(Read(DxfFile(lines)));
    EXPECT_EQ(MeshAt(Root(), 0)->GetControlPointsCount(), 6);
    // 3DFACE: a repeated fourth corner gives a triangle, listed last first.
    const std::string faces = Groups({{0, "3DFACE"},
                                      {8, "F"},
                                      {10, "0"},
                                      {20, "0"},
                                      {30, "0"},
                                      {11, "1"},
                                      {21, "0"},
                                      {31, "0"},
                                      {12, "1"},
                                      {22, "1"},
                                      {32, "0"},
                                      {13, "1"},
                                      {23, "1"},
                                      {33, "0"}}) +
                              Groups({{0, "3DFACE"},
                                      {8, "F"},
                                      {10, "0"},
                                      {20, "0"},
                                      {30, "0"},
                                      {11, "1"},
                                      {21, "0"},
                                      {31, "0"},
                                      {12, "1"},
                                      {22, "1"},
                                      {32, "0"},
                                      {13, "0"},
                                      {23, "1"},
                                      {33, "0"}});
    scene = manager.CreateScene();
    ASSERT_TRUE(Read(DxfFile(faces)));
    NZynMesh* mesh = MeshAt(Root(), 0);
    ASSERT_EQ(mesh->GetPolygonCount(), 2);
    EXPECT_EQ(mesh->GetPolygonSize(0), 3);
    EXPECT_EQ(mesh->GetPolygonSize(1), 4);
    // The corner order shows in this x: the triangle's last corner is (1, 1, 0) and its first (0,
    // 0, 0), so a list in file order would give 0 here.
    EXPECT_EQ(mesh->GetControlPoints()[mesh->GetPolygonVertex(0, 0)][0], 1.0);
}

TEST_F(DxfTest, LayerColoursAndOddColourNumbers) {
    // Layer "Off" has colour -7: the sign hides the layer and the magnitude is its colour. Layer
    // "Blue" has no group 70, which must not matter.
    const std::string layers =
        Groups({{0, "LAYER"}, {2, "Off"}, {70, "0"}, {62, "-7"}, {0, "LAYER"}, {2, "Blue"}, {62, "5"}});
    // The four lines cover the colour cases: no group 62 at all, 0, 256, and 300, which is outside
    // the palette.
    const std::string entities = Line(0, 0, 0, 1, 0, 0, "Off") + Line(0, 0, 0, 1, 0, 0, "Blue", 0) +
                                 Line(0, 0, 0, 1, 0, 0, "Blue", 256) + Line(0, 0, 0, 1, 0, 0, "Blue", 300);
    ASSERT_TRUE(Read(DxfFile(entities, "", layers)));
    ASSERT_EQ(Root()->GetChildCount(), 2);
    // "Blue" comes before "Off" although both the LAYER table and the entities name "Off" first,
    // so the order of the nodes is not that of the file.
    EXPECT_STREQ(Root()->GetChild(0)->GetName(), "Model::Blue");
    EXPECT_STREQ(Root()->GetChild(1)->GetName(), "Model::Off");
    EXPECT_FALSE(Root()->GetChild(1)->GetVisibility());
    NZynMesh* blue = MeshAt(Root(), 0);
    // Colours 0 and 256 take the layer's 5; 300 gives no material.
    ASSERT_EQ(blue->GetMaterialCount(0), 1);
    EXPECT_NEAR(blue->GetMaterial(0, 0)->GetDiffuse()[2], 1.0, 1e-6);
    EXPECT_EQ(MeshAt(Root(), 1)->GetMaterialCount(0), 1); // the layer's colour 7
}

TEST_F(DxfTest, InsertedBlocks) {
    // Block "Based" is written by hand for its base point (1, 0, 0), and it also lacks the layer
    // group that Block adds.
    const std::string blocks = Block("Tri", Line(0, 0, 0, 1, 0, 0)) +
                               Groups({{0, "BLOCK"}, {2, "Based"}, {10, "1"}, {20, "0"}, {30, "0"}}) +
                               Line(1, 0, 0, 2, 0, 0) + Groups({{0, "ENDBLK"}});
    ASSERT_TRUE(Read(DxfFile(Insert("Tri", 2.0, 90.0) + Insert("Based") + Line(0, 0, 0, 0, 1, 0), blocks)));
    ASSERT_EQ(Root()->GetChildCount(), 3);
    NZynNode* tri = Root()->GetChild(0);
    // An insert's node takes the name of the block, not of the layer "L" on which the INSERT lies;
    // the loose line makes the node "L" after the two inserts.
    EXPECT_STREQ(tri->GetName(), "Model::Tri");
    NZynVector4 s, r, t;
    tri->GetDefaultS(s);
    tri->GetDefaultR(r);
    tri->GetDefaultT(t);
    EXPECT_EQ(s[0], 2.0);
    EXPECT_EQ(s[1], 2.0);
    // The file's rotation is about its Z axis, which is the scene's Y axis, so the 90 degrees land
    // in component 1.
    EXPECT_EQ(r[1], 90.0);
    // Insertion point (1, 2, 3) in the scene's axes.
    EXPECT_NEAR(t[0], 1.0, 1e-12);
    EXPECT_NEAR(t[1], 3.0, 1e-12);
    EXPECT_NEAR(t[2], -2.0, 1e-12);
    // The base point (1, 0, 0) lands on the insertion point.
    Root()->GetChild(1)->GetDefaultT(t);
    // With scale 1 and no rotation the translation is the insertion point less the base point: 1 -
    // 1 = 0 in x.
    EXPECT_NEAR(t[0], 0.0, 1e-12);
    EXPECT_STREQ(Root()->GetChild(2)->GetName(), "Model::L");
}

TEST_F(DxfTest, InsertCyclesAndExplosionsEndQuickly) {
    // Each of the blocks B0 to B10 inserts the next one ten times and B11 inserts nothing, so a
    // full expansion of B0 would hold 10^11 copies of B11. The reader must stop by a budget, as
    // neither a cycle nor great depth is there to stop it.
    std::string tenEach;
    for (int level = 0; level < 12; ++level) {
        std::string content = Line(0, 0, level, 1, 0, level);
        for (int k = 0; k < 10 && level < 11; ++k) {
            content += Insert("B" + std::to_string(level + 1));
        }
        tenEach += Block("B" + std::to_string(level), content);
    }
    // A chain of 100 different blocks has no cycle and little content, so it tests the depth limit
    // alone. The last block has no insert, which keeps the reader from meeting an unknown name.
    std::string nested;
    for (int level = 0; level < 100; ++level) {
        nested += Block("N" + std::to_string(level),
                        Line(0, 0, 0, 1, 0, 0) + (level < 99 ? Insert("N" + std::to_string(level + 1)) : ""));
    }
    const struct {
        const char* label;
        std::string blocks;
        std::string entities;
        const char* why;
    } cases[] = {
        {"self", Block("A", Line(0, 0, 0, 1, 0, 0) + Insert("A")), Insert("A"), "inserting itself"},
        {"mutual",
         Block("A", Line(0, 0, 0, 1, 0, 0) + Insert("B")) + Block("B", Line(0, 0, 0, 1, 1, 0) + Insert("A")),
         Insert("A"), "inserting itself"},
        {"ten each", tenEach, Insert("B0"), "cut short"},
        {"100 nested", nested, Insert("N0"), "nested deeper than 32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        scene = manager.CreateScene();
        const std::string text = DxfFile(c.entities, c.blocks);
        // The read must succeed: a refused insert is left out with a message in the status text,
        // and the rest of the file is kept. Hence the checks look at the status and not at the
        // error code.
        ASSERT_TRUE(Read(text));
        EXPECT_NE(std::string(status.Buffer()).find("INSERT of block"), std::string::npos);
        EXPECT_NE(std::string(status.Buffer()).find(c.why), std::string::npos) << status.Buffer();
        // No more points than the file has bytes were made by the inserts (plus one block's worth).
        std::int64_t points = 0;
        for (NZynNode* node : std::vector<NZynNode*>{Root()}) {
            // The tree is walked with an explicit list of pending nodes, so nested inserts do not
            // become nested calls. Points are summed in 64 bits.
            std::vector<NZynNode*> pending{node};
            while (!pending.empty()) {
                NZynNode* n = pending.back();
                pending.pop_back();
                for (int i = 0; i < n->GetChildCount(); ++i) {
                    pending.push_back(n->GetChild(i));
                }
                if (NZynMesh* mesh = MeshOf(n)) {
                    points += mesh->GetControlPointsCount();
                }
            }
        }
        EXPECT_LE(points, static_cast<std::int64_t>(text.size()) + 1000);
    }
}

TEST_F(DxfTest, HostileFiles) {
    // Polyface numbers outside the polyline's vertices drop their faces.
    const std::string polyface =
        Groups({{0, "POLYLINE"}, {8, "P"}, {66, "1"}, {70, "64"}, {71, "3"}, {72, "2"}}) +
        Groups({{0, "VERTEX"}, {8, "P"}, {10, "0"}, {20, "0"}, {30, "0"}, {70, "192"}}) +
        Groups({{0, "VERTEX"}, {8, "P"}, {10, "1"}, {20, "0"}, {30, "0"}, {70, "192"}}) +
        Groups({{0, "VERTEX"}, {8, "P"}, {10, "0"}, {20, "1"}, {30, "0"}, {70, "192"}}) +
        Groups({{0, "VERTEX"}, {8, "P"}, {70, "128"}, {71, "1"}, {72, "2"}, {73, "-3"}}) +
        Groups({{0, "VERTEX"}, {8, "P"}, {70, "128"}, {71, "1"}, {72, "2"}, {73, "4"}}) +
        Groups({{0, "VERTEX"}, {8, "P"}, {70, "128"}, {71, "-2147483648"}, {72, "2"}, {73, "3"}}) +
        Groups({{0, "SEQEND"}});
    ASSERT_TRUE(Read(DxfFile(polyface)));
    NZynMesh* mesh = MeshAt(Root(), 0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetPolygonCount(), 1);
    // The surviving face 1, 2, -3 is listed from its last corner, which is vertex 3, or index 2
    // counted from 0.
    EXPECT_EQ(mesh->GetPolygonVertex(0, 0), 2);
    // A code line that is not an integer ends the read with code 0.
    for (const char* bad : {"x1", "1.5", "99999999999", ""}) {
        scene = manager.CreateScene();
        EXPECT_FALSE(Read(std::string("  0\nSECTION\n") + bad + "\nENTITIES\n  0\nEOF\n")) << bad;
        EXPECT_EQ(code, NReader::ErrorFileCorrupted) << bad;
    }
    // A 10 MB value line is consumed whole: the groups after it stay in step.
    scene = manager.CreateScene();
    const std::string huge = Groups({{999, std::string(10 << 20, 'x')}});
    ASSERT_TRUE(Read(huge + DxfFile(Line(0, 0, 0, 1, 0, 0))));
    EXPECT_EQ(Root()->GetChildCount(), 1);
    // A file ending inside the entities fails with code 0, saying so.
    scene = manager.CreateScene();
    const std::string cut = DxfFile(Line(0, 0, 0, 1, 0, 0));
    NReaderDxf reader(&manager);
    // The cut falls just before the last ENDSEC and leaves its code line "0" without a value. A
    // reader of its own is used because Read does not keep the error string.
    EXPECT_FALSE(reader.ReadMemory(scene, options, cut.substr(0, cut.find("ENDSEC\n0\nEOF")), "cut.dxf"));
    EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorFileCorrupted);
    EXPECT_STREQ(reader.GetLastErrorString(),
                 "The DXF file ends inside its ENTITIES section; the file is cut.");
}

// Files with CR LF line ends and blanks around the codes and values read as the same file with LF ends:
// each line's blanks and CR belong to it, so codes and values stay in step.
TEST_F(DxfTest, LineEndsAndBlanksDoNotMatter) {
    const std::string plain = DxfFile(Line(0, 0, 0, 1, 0, 0, "A", 5) + Line(1, 0, 0, 1, 2.5, 0, "B", 1));
    std::string crlf;
    std::string padded;
    for (std::size_t start = 0; start < plain.size();) {
        // DxfFile ends its text with a line end, so the search finds one for each line and the
        // loop stops exactly at the end.
        const std::size_t end = plain.find('\n', start);
        const std::string line = plain.substr(start, end - start);
        crlf += line + "\r\n";
        padded += " \t" + line + " \r\n";
        start = end + 1;
    }
    // The casts give the three pointers one type; a braced list in a range-for cannot be deduced
    // from a mix of const and non-const pointers.
    for (const std::string* text :
         {&plain, static_cast<const std::string*>(&crlf), static_cast<const std::string*>(&padded)}) {
        scene = manager.CreateScene();
        ASSERT_TRUE(Read(*text));
        ASSERT_EQ(Root()->GetChildCount(), 2);
        EXPECT_STREQ(Root()->GetChild(0)->GetName(), "Model::A");
        EXPECT_STREQ(Root()->GetChild(1)->GetName(), "Model::B");
        NZynMesh* mesh = MeshAt(Root(), 1);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetControlPointsCount(), 2);
        // (X, Y, Z) = (1, 2.5, 0) is (1, 0, -2.5) in the scene.
        EXPECT_EQ(mesh->GetControlPoints()[1][2], -2.5);
        ASSERT_EQ(mesh->GetMaterialCount(0), 1);
        // Materials are numbered over the file and not per mesh: colour 5 of layer "A" took
        // Material0, so the one material of "B" is Material1.
        EXPECT_STREQ(mesh->GetMaterial(0, 0)->GetName(), "Material::Material1");
    }
}

TEST_F(DxfTest, WeldGridAgreesWithALinearSearch) {
    // Points near each other, on and beside cell borders, of both signs and at magnitudes where rounding
    // matters; the many-bases cases make the grid's table grow several times.
    struct Case {
        int bases;
        double origin;
        double spacing;
    };
    // Origin and spacing set how crowded the points are and how coarse the numbers. At 7.5e8
    // neighbouring doubles are about 1.2e-7 apart, so the offset 1e-12 vanishes there and the
    // others are rounded to that step.
    const Case cases[] = {{20, 0.0, 0.5}, {2000, -3.0, 2e-6}, {2000, 1e6, 4e-6}, {500, -7.5e8, 2e-6}};
    const double offsets[] = {0.0, 4e-7, -9.9e-7, 1e-6, 1.01e-6, -1.5e-6, 2e-6, 2.1e-6, -1e-6, 1e-12};
    for (const Case& c : cases) {
        // The fixed seed gives the same points on each run, so a reported point number can be
        // found again.
        std::mt19937 random(3);
        std::uniform_int_distribution<int> pick(0, c.bases - 1);
        std::vector<NZynVector4> bases;
        for (int i = 0; i < c.bases; ++i) {
            bases.emplace_back(c.origin + pick(random) * c.spacing, -c.origin + pick(random) * 1e-6,
                               pick(random) * 2.5e-7 - 2e-6, 1.0);
        }
        std::vector<NZynVector4> grid;
        std::vector<NZynVector4> plain;
        NDxfWeldGrid weld;
        for (int n = 0; n < 3000; ++n) {
            // Bases are picked with repetition and then moved by a small offset per axis, so that
            // many points lie close to earlier ones while others fall just outside. Both outcomes
            // are needed: only matches or only new points would leave half of FindOrAdd untested.
            NZynVector4 p = bases[static_cast<std::size_t>(pick(random))];
            for (int axis = 0; axis < 3; ++axis) {
                p[axis] += offsets[random() % 10];
            }
            if (n % 100 == 0) {
                p[0] = 1e13 + (random() % 3) * 1e-6; // beyond a cell index
            }
            // The search stops at the first match, so when several kept points equal p the lowest
            // index is expected. The grid visits points by cell, not in order of insertion, and
            // must still give that same index.
            std::int32_t expected = -1;
            for (std::size_t i = 0; i < plain.size(); ++i) {
                if (plain[i] == p) {
                    expected = static_cast<std::int32_t>(i);
                    break;
                }
            }
            if (expected < 0) {
                plain.push_back(p);
            }
            // The second argument is the index p would get as the next point of grid. On a
            // negative result the caller has to append p at once, because the index now held by
            // the weld table is valid from then on.
            const std::int32_t found = weld.FindOrAdd(p, static_cast<std::int32_t>(grid.size()), grid);
            if (found < 0) {
                grid.push_back(p);
            }
            // An assertion, not an expectation: after one different answer the two lists hold
            // different points, and the comparisons that follow would mean nothing.
            ASSERT_EQ(found, expected) << "origin " << c.origin << ", point " << n;
        }
        EXPECT_EQ(grid.size(), plain.size());
    }
}

TEST_F(DxfTest, EveryPrefixReadsAsAnErrorOrAScene) {
    AddMesh(Root(), "Box", Cube(), CubeFaces());
    const std::string written = Write("prefix.dxf");
    // The second text adds what the written one lacks: blocks, a scaled and turned insert, a block
    // inserting itself, and a hidden layer.
    const std::string blocks =
        Block("A", Line(0, 0, 0, 1, 0, 0) + Insert("A")) + Block("B", Line(0, 0, 0, 1, 1, 0));
    const std::string withBlocks = DxfFile(Insert("B", 2, 45) + Insert("A") + Line(0, 0, 0, 1, 0, 0, "L", 3),
                                           blocks, Groups({{0, "LAYER"}, {2, "L"}, {62, "-3"}}));
    for (const std::string* text : {&written, &withBlocks}) {
        for (int choice : {0, 1, 2}) {
            options->SetOptionValue(NStreamOptionsBase::OptionObjectDerivation, choice);
            // Derivation 0 is tried at each length and the other two at every seventh, which
            // limits the number of reads. The bound includes the full size, so the uncut text is
            // read too.
            for (std::size_t n = 0; n <= text->size(); n += choice == 0 ? 1 : 7) {
                NZynScene* target = manager.CreateScene();
                NReaderDxf reader(&manager);
                // The result is left unchecked on purpose, since a prefix may read or fail; what
                // counts is that the read ends. The view has no terminator after byte n, the next
                // byte being the rest of the text, so the reader has to keep to the length it is
                // given.
                reader.ReadMemory(target, options, std::string_view(*text).substr(0, n), "p.dxf");
                // Destroyed in each round so that the scenes of the many reads do not pile up in
                // the manager.
                manager.DestroyScene(target, true);
            }
        }
    }
}

// A DXF file cut short, or empty, fails with code 0 and a text saying where it ends, whether it is read from
// memory or from a file, under each derivation, with and without the reference node; the scene keeps no node
// of the failed read, and the cut of a whole file at every length either reads or says so.
TEST_F(DxfTest, ACutOrEmptyFileSaysWhereItEndsAndLeavesNoNode) {
    const std::string file =
        DxfFile(Line(0, 0, 0, 1, 0, 0) + Line(0, 1, 0, 1, 1, 0), Block("A", Line(0, 0, 0, 1, 1, 1)),
                Groups({{0, "LAYER"}, {2, "L"}, {62, "3"}}));
    // Keeps the text up to the first occurrence. Since the searched words are values, the cut
    // usually leaves a code line "0" at the end without its value.
    auto before = [&file](const char* text) { return file.substr(0, file.find(text)); };
    struct Case {
        const char* what;
        std::string text;
        const char* reason;
    };
    // Each text ends at another stage of the read. In "after the tables" a SECTION has begun but
    // its name is missing, so the message can name just the section before it. In "inside the last
    // entity" the three characters taken before ENDSEC are a line end and the line "0", so the
    // text stops right after the last coordinate, without a line end.
    const Case cases[] = {
        {"no byte", "", "The DXF file is empty."},
        {"blank lines", " \n\r\n\t\n", "The DXF file is empty."},
        {"one byte", "0", "The DXF file ends before its first section; the file is cut."},
        {"a code line", "0\n", "The DXF file ends before its first section; the file is cut."},
        {"a section's start", "0\nSECTION\n", "The DXF file ends before its first section; the file is cut."},
        {"inside the tables", before("ENDTAB"),
         "The DXF file ends inside its TABLES section; the file is cut."},
        {"after the tables", before("SECTION\n2\nBLOCKS") + "SECTION\n",
         "The DXF file ends after its TABLES section, before its ENTITIES section; the file is cut."},
        {"inside the blocks", before("ENDBLK"),
         "The DXF file ends inside its BLOCKS section; the file is cut."},
        {"inside the entities", file.substr(0, file.rfind("LINE")),
         "The DXF file ends inside its ENTITIES section; the file is cut."},
        {"inside the last entity", file.substr(0, file.rfind("ENDSEC") - 3),
         "The DXF file ends inside its ENTITIES section; the file is cut."},
    };
    const std::filesystem::path path = folder / "cut.dxf";
    // Ten texts, three derivations, two reference settings and two sources make 120 reads, each
    // expected to give the same code, text and empty root.
    for (const Case& c : cases) {
        for (int choice : {0, 1, 2}) {
            for (int reference : {0, 1}) {
                for (const bool fromFile : {false, true}) {
                    SCOPED_TRACE(std::string(c.what) + ", derivation " + std::to_string(choice) +
                                 (reference != 0 ? ", reference node" : "") +
                                 (fromFile ? ", file" : ", memory"));
                    options->SetOptionValue(NStreamOptionsBase::OptionObjectDerivation, choice);
                    options->SetOptionValue(NStreamOptionsBase::OptionCreateReferenceNode, reference);
                    scene = manager.CreateScene();
                    NReaderDxf reader(&manager);
                    bool done = false;
                    if (fromFile) {
                        zyntest::WriteText(path, c.text);
                        ASSERT_TRUE(reader.OpenInput(path.c_str()));
                        done = reader.Read(scene, options);
                    } else {
                        done = reader.ReadMemory(scene, options, c.text, "cut.dxf");
                    }
                    EXPECT_FALSE(done);
                    EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorFileCorrupted);
                    EXPECT_STREQ(reader.GetLastErrorString(), c.reason);
                    // Nodes made before the cut was noticed, and the reference node if one was
                    // asked for, must be gone again after the failure.
                    EXPECT_EQ(Root()->GetChildCount(), 0);
                }
            }
        }
    }
    options->SetOptionValue(NStreamOptionsBase::OptionCreateReferenceNode, 1);
    // Lengths go up to one byte less than the whole file. Near the end the entities are already
    // closed, so a read may succeed there; a failing one must report corruption and leave the root
    // empty.
    for (std::size_t n = 0; n < file.size(); ++n) {
        scene = manager.CreateScene();
        if (!Read(file.substr(0, n))) {
            EXPECT_EQ(code, NReader::ErrorFileCorrupted) << "cut at " << n;
            EXPECT_EQ(Root()->GetChildCount(), 0) << "cut at " << n;
        }
    }
}

// A node tree as text: names, visibility, shading, placement, and each mesh's points, polygons and materials.
void DumpDxfNode(NZynNode* node, std::string& out) {
    char line[512];
    NZynVector4 t, r, s;
    node->GetDefaultT(t);
    node->GetDefaultR(r);
    node->GetDefaultS(s);
    // Seventeen significant digits tell any two different doubles apart, so equal texts mean equal
    // values and not merely close ones. Of the rotation, component 1 is printed, the one an
    // insert's rotation lands in.
    std::snprintf(line, sizeof line, " v%d m%d t %.17g %.17g %.17g r %.17g s %.17g %.17g %.17g\n",
                  node->GetVisibility() ? 1 : 0, node->GetShadingMode(), t[0], t[1], t[2], r[1], s[0], s[1],
                  s[2]);
    // The name is appended outside the buffer, because layer names in these tests reach 700
    // characters and line holds 512.
    out += std::string("node ") + node->GetName() + line;
    NZynNodeAttribute* attribute = node->GetNodeAttribute();
    if (attribute != nullptr && attribute->GetAttributeType() == AttributeTypeMesh) {
        auto* mesh = static_cast<NZynMesh*>(attribute);
        for (int i = 0; i < mesh->GetControlPointsCount(); ++i) {
            const NZynVector4& p = mesh->GetControlPoints()[i];
            std::snprintf(line, sizeof line, "p %.17g %.17g %.17g\n", p[0], p[1], p[2]);
            out += line;
        }
        for (int i = 0; i < mesh->GetPolygonCount(); ++i) {
            out += "f";
            for (int k = 0; k < mesh->GetPolygonSize(i); ++k) {
                out += " " + std::to_string(mesh->GetPolygonVertex(i, k));
            }
            out += "\n";
        }
        // Material lines and the index list are both needed: the first gives the materials in the
        // mesh's order, the second which polygon uses which.
        for (int i = 0; i < mesh->GetMaterialCount(); ++i) {
            NZynMaterial* material = mesh->GetMaterial(i);
            const NZynColor diffuse = material->GetDiffuse();
            std::snprintf(line, sizeof line, " %g %g %g\n", diffuse[0], diffuse[1], diffuse[2]);
            out += std::string("m ") + material->GetName() + line;
        }
        NZynLayer* layer = mesh->GetLayer(0);
        if (layer != nullptr && layer->GetMaterials() != nullptr) {
            out += "mi";
            const NBlockArray<int>& indices = layer->GetMaterials()->GetIndexArray();
            for (int i = 0; i < indices.GetCount(); ++i) {
                out += " " + std::to_string(indices[i]);
            }
            out += "\n";
        }
    }
    for (int i = 0; i < node->GetChildCount(); ++i) {
        DumpDxfNode(node->GetChild(i), out);
    }
}

// A file read through windows of a few bytes (the window moves, grows for long lines and is read again by
// offset for inserted blocks) gives what the same text read from memory gives: the scene, the result, the
// code and the messages.
TEST_F(DxfTest, FileReadThroughAnyWindowMatchesTheTextInMemory) {
    AddMesh(Root(), "Box", Cube(), CubeFaces());
    const std::string written = Write("window.dxf");
    // "A" inserts itself to bring a message into the comparison, and "B" inserts "Based", so a
    // block is read while another is being read. "Based" leaves out several coordinate groups and
    // has the colour 3.
    const std::string blocks = Block("A", Line(0, 0, 0, 1, 0, 0) + Insert("A")) +
                               Block("Based", Groups({{0, "3DFACE"},
                                                      {8, "0"},
                                                      {62, "3"},
                                                      {10, "0"},
                                                      {11, "1"},
                                                      {21, "1"},
                                                      {12, "0"},
                                                      {22, "1"},
                                                      {13, "0"},
                                                      {23, "1"}})) +
                               Block("B", Line(0, 0, 0, 1, 1, 0) + Insert("Based", 2, 30));
    // "B" is inserted twice with "A" and a line between, so its text has to be gone back to after
    // the reader has moved on.
    const std::string withBlocks =
        DxfFile(Insert("B", 2, 45) + Insert("A") + Line(0, 0, 0, 1, 0, 0, "L", 3) + Insert("B"), blocks,
                Groups({{0, "LAYER"}, {2, "L"}, {62, "-3"}}));
    // Lines of 3000, 5000 and 700 characters exceed the smaller windows, so these must grow in the
    // middle of a line. The 5000 blanks make a value line that has no word in it and is still
    // longer than a window.
    const std::string longLines =
        Groups({{999, std::string(3000, 'x') + " y"}, {999, "  " + std::string(5000, ' ')}}) +
        DxfFile(Line(0, 0, 0, 1, 0, 0, "LongLayerNameBeyondSixteen") + Groups({{8, std::string(700, 'n')}}) +
                Line(1, 1, 1, 2, 2, 2) +
                // A value line without a word keeps the last value: this line's layer is "LINE".
                Groups({{0, "LINE"}, {8, "   "}, {10, "1"}, {11, "3"}}));
    // A value line without a word keeps the last value, also when the window moved on from it: each of these
    // lines is on the layer named by the group before its blank one.
    std::string blankValues;
    // The names gain zero to six extra letters in turn, so the blank value lines fall at varying
    // offsets within the windows.
    for (int i = 0; i < 40; ++i) {
        blankValues +=
            Groups({{0, "LINE"},
                    {8, "Layer" + std::string(static_cast<std::size_t>(i % 7), 'x') + std::to_string(i)},
                    {8, "   "},
                    {10, std::to_string(i)},
                    {11, "3"}});
    }
    blankValues = DxfFile(blankValues);
    std::string crlf;
    for (char c : withBlocks) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    // The bad code line stands behind the EOF group. No outcome is fixed here; the file read must
    // simply agree with the memory read on whether it matters.
    const std::string badCode = DxfFile(Line(0, 0, 0, 1, 0, 0)) + "x1\nEOF\n";
    // Forty bytes less end the text inside the last INSERT, right after its group 42, so that the
    // failure path is compared as well.
    const std::string cut = withBlocks.substr(0, withBlocks.size() - 40);
    int texts = 0;
    for (const std::string* text : std::vector<const std::string*>{&written, &withBlocks, &longLines,
                                                                   &blankValues, &crlf, &badCode, &cut}) {
        const std::string name = "window" + std::to_string(texts++) + ".dxf";
        zyntest::WriteText(folder / name, *text);
        for (int choice : {0, 1, 2}) {
            options->SetOptionValue(NStreamOptionsBase::OptionObjectDerivation, choice);
            for (int weld : {0, 1}) {
                options->SetOptionValue(NStreamOptionsBase::OptionWeldVertices, weld);
                NZynScene* expected = manager.CreateScene();
                NReaderDxf memory(&manager);
                // The memory read gets the file's full path as its name, so that whatever is
                // derived from the name agrees with the file read.
                const bool expectedDone = memory.ReadMemory(expected, options, *text, Path(name).c_str());
                NString expectedStatus;
                memory.GetStatusText(expectedStatus);
                std::string expectedDump;
                DumpDxfNode(expected->GetRootNode(), expectedDump);
                // From one byte, where no group fits in a window, up to 1 MiB. For each text,
                // derivation and weld setting the seven sizes are compared with one memory read.
                for (std::size_t size : {1, 2, 3, 7, 64, 1000, 1 << 20}) {
                    NZynScene* target = manager.CreateScene();
                    NReaderDxf reader(&manager);
                    reader.SetWindowSize(size);
                    ASSERT_TRUE(reader.OpenInput(Path(name).c_str()));
                    // The result is compared with the memory read and not with true, because some
                    // of the texts are meant to fail; the remaining checks run in that case too.
                    EXPECT_EQ(reader.Read(target, options), expectedDone) << name << " " << size;
                    EXPECT_EQ(reader.GetLastErrorID(), memory.GetLastErrorID()) << name << " " << size;
                    NString readStatus;
                    reader.GetStatusText(readStatus);
                    EXPECT_STREQ(readStatus.Buffer(), expectedStatus.Buffer()) << name << " " << size;
                    std::string dump;
                    DumpDxfNode(target->GetRootNode(), dump);
                    EXPECT_EQ(dump, expectedDump) << name << " " << size << " derivation " << choice;
                    manager.DestroyScene(target, true);
                }
                manager.DestroyScene(expected, true);
            }
        }
    }
}

TEST_F(DxfTest, ReaderAndWriterChecks) {
    NReaderDxf reader(&manager);
    // Reading before a successful OpenInput must fail with an error of its own instead of giving
    // an empty scene.
    EXPECT_FALSE(reader.Read(scene, options));
    EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorFileNotOpened);
    EXPECT_FALSE(reader.OpenInput(Path("missing.dxf").c_str()));
    // Options of another format are valid objects of the wrong class. Both the reader and the
    // writer must notice this and report the options as not set.
    NStreamOptionsObj* obj = NStreamOptionsObj::Create();
    obj->Construct(nullptr);
    EXPECT_FALSE(reader.ReadMemory(scene, obj, "0\nEOF\n", "a.dxf"));
    EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorOptionsNotSet);
    NWriterDxf writer(&manager);
    ASSERT_TRUE(writer.Open(Path("x.dxf").c_str()));
    EXPECT_FALSE(writer.Write(scene, obj));
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorOptionsNotSet);
    obj->Destroy();
    // The same writer is opened again after a refused write, now in a folder that does not exist,
    // and the new error has to replace the previous one.
    EXPECT_FALSE(writer.Open(Path("no/such/folder/x.dxf").c_str()));
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorFileNotOpened);
    zyntest::WriteText(folder / "f.dxf", DxfFile(Line(0, 0, 0, 1, 0, 0)));
    // The reader that has failed three times above must read a good file now, so no error state
    // may remain from the earlier calls. The reference node is named after the file without folder
    // and extension: "f.dxf" gives "f_root".
    ASSERT_TRUE(reader.OpenInput(Path("f.dxf").c_str()));
    options->SetOptionValue(NStreamOptionsBase::OptionCreateReferenceNode, 1);
    ASSERT_TRUE(reader.Read(scene, options));
    EXPECT_STREQ(Root()->GetChild(0)->GetName(), "Model::f_root");
}

// The fixtures of DXF files as other writers leave them.
std::string DxfFixture(const char* name) {
    return std::string(ZYN_TEST_DATA_DIR) + "/formats/" + name;
}

TEST_F(DxfTest, PolylineFlagsAreBitsAndVerticesMayCarryNone) {
    // A 3D polyline (70 = 8) whose VERTEX entities have no group 70, as dxflib writes it; then the same
    // closed with the linetype bit set too (8 + 1 + 128): the flags are bits, not values.
    const std::string open = zyntest::ReadText(DxfFixture("polyline3d-vertices-without-flags.dxf"));
    // Guards the replacement below: without this piece in the fixture, find would give npos and
    // replace would throw.
    ASSERT_NE(open.find("70\n8\n"), std::string::npos);
    std::string closed = open;
    // Five is the length of "70\n8\n", and 137 is 8 + 1 + 128. A reader that compared the flags
    // with 8 or 9 would miss this polyline.
    closed.replace(closed.find("70\n8\n"), 5, "70\n137\n");
    // Three points make two segments when open and three when closed, the last one leading back to
    // the first point. Segments count as polygons of the mesh.
    const struct {
        const std::string* text;
        int segments;
    } cases[] = {{&open, 2}, {&closed, 3}};
    for (const auto& c : cases) {
        NZynScene* read = manager.CreateScene();
        NReaderDxf reader(&manager);
        ASSERT_TRUE(reader.ReadMemory(read, options, *c.text, "polyline.dxf"));
        ASSERT_EQ(read->GetRootNode()->GetChildCount(), 1);
        NZynMesh* mesh = MeshOf(read->GetRootNode()->GetChild(0));
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetControlPointsCount(), 3);
        EXPECT_EQ(mesh->GetPolygonCount(), c.segments);
        EXPECT_TRUE(mesh->GetControlPoints()[2] == NZynVector4(1, 0, -1, 1));
    }
}

TEST_F(DxfTest, BinaryDxfIsRefusedAsSuch) {
    NReaderDxf reader(&manager);
    // Read once from a file and once from memory, since both ways in have to recognise the binary
    // form. The error is about the version, not corruption, and no node may be left.
    ASSERT_TRUE(reader.OpenInput(DxfFixture("binary-sentinel.dxf").c_str()));
    EXPECT_FALSE(reader.Read(scene, options));
    EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorVersionNotYetSupported);
    reader.GetStatusText(status);
    EXPECT_NE(std::string(status.Buffer()).find("binary DXF"), std::string::npos) << status.Buffer();
    EXPECT_EQ(Root()->GetChildCount(), 0);
    const std::string bytes = zyntest::ReadText(DxfFixture("binary-sentinel.dxf"));
    EXPECT_FALSE(Read(bytes));
    EXPECT_EQ(code, NReader::ErrorVersionNotYetSupported);
}

TEST_F(DxfTest, WeldingOfLargeCoordinatesIsLinear) {
    // Distinct faces beyond the cell range (x >= 1e13): each point looked up through the hash, not a list.
    auto faces = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            // Steps of 0.25 are exact at this size, where doubles are about 0.002 apart, so each
            // face has its own x and shares no point with another. The fourth corner repeats the
            // third, so each face adds three points, which is the 3 * n checked after the read.
            const double x = 1e13 + i * 0.25;
            text += "0\n3DFACE\n8\nL\n";
            const double corners[4][2] = {{x, 0}, {x, 1}, {x, 2}, {x, 2}};
            for (int k = 0; k < 4; ++k) {
                text += std::to_string(10 + k) + "\n" + std::to_string(corners[k][0]) + "\n" +
                        std::to_string(20 + k) + "\n" + std::to_string(corners[k][1]) + "\n" +
                        std::to_string(30 + k) + "\n0\n";
            }
        }
        return DxfFile(text);
    };
    options->SetOptionValue(NStreamOptionsBase::OptionWeldVertices, 1);
    // The weld table grows once more at the larger size and out of a cache, steps that put linear welding
    // above the common limit (up to 2.5 in either build); a list walk per point measures near 4, and from
    // 6000 faces on at least 3.5 (at 3000 its share of the read is still small enough to measure 3.5 and
    // less).
    constexpr double WeldRatioLimit = OutOfCacheLinearRatioLimit;
    InputsBySize<std::string> texts(faces);
    const double ratio = GrowthRatio(
        "dxf large-coordinate welding",
        [&](int n) {
            // The text is fetched before the clock starts, so building it does not count. The
            // manager is new for each run and is destroyed after the time was taken, so neither
            // old scenes nor the clean-up enters the measurement.
            const std::string& text = texts(n);
            NZynObjectManager own;
            NZynScene* read = own.CreateScene();
            NReaderDxf reader(&own);
            // CPU time of this thread is taken, so waiting while other processes run does not
            // distort the ratio.
            const double start = ThreadCpuSeconds();
            const bool done = reader.ReadMemory(read, options, text, "weld.dxf");
            const double spent = ThreadCpuSeconds() - start;
            EXPECT_TRUE(done);
            if (done) {
                EXPECT_EQ(MeshOf(read->GetRootNode()->GetChild(0))->GetControlPointsCount(), 3 * n);
            }
            return spent;
        },
        6000, 384000, WeldRatioLimit);
    EXPECT_LE(ratio, WeldRatioLimit);
}

TEST_F(DxfTest, NamesAndValuesComeBackOrAreRefused) {
    // A layer name is written whole when it is one word holding no quote and no namespace separator ("::"),
    // of any length and in UTF-8; any other is refused. A point is printed with six decimals: a value comes
    // back as its six-decimal rounding, so a subnormal comes back as 0.
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    const double subnormal = 4.9e-324;
    // The 1e308 case prints 309 digits before the point, which tests buffers on both sides. The
    // UTF-8 name is split into two literals because a hex escape takes in any hex digits that
    // follow, and the "e" is one.
    const struct {
        std::string name;
        double x;
        bool written;
        double back;
    } cases[] = {{"with blank", 1.0, false, 0},
                 {"with\ttab", 1.0, false, 0},
                 {"with,comma", 1.0, true, 1.0},
                 {"with\"quote", 1.0, false, 0},
                 {std::string(300, 'n'), 1.0, true, 1.0},
                 {"gr\xC3\xBC\xC3\x9F"
                  "e",
                  1.0, true, 1.0},
                 {"A::B", 1.0, false, 0},
                 {"Big", 1e308, true, 1e308},
                 {"NegativeZero", -0.0, true, -0.0},
                 {"Subnormal", subnormal, true, 0.0},
                 {"Tenth", 0.1, true, 0.1},
                 {"NotANumber", nan, false, 0},
                 {"Infinite", inf, false, 0}};
    // Files are numbered and not named after the case, because 300 letters exceed the usual limit
    // for a file name and other names hold quotes or tabs.
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NZynObjectManager own;
        NZynScene* written = own.CreateScene();
        zyntest::AddNamedTriangle(own, written, c.name, c.x);
        const std::string path = Path("case" + std::to_string(index++) + ".dxf");
        NWriterDxf writer(&own);
        ASSERT_TRUE(writer.Open(path.c_str()));
        NStreamOptionsDxf* writeOptions = NStreamOptionsDxf::Create();
        writeOptions->Construct(nullptr);
        const bool done = writer.Write(written, writeOptions);
        writeOptions->Destroy();
        // The result is not checked, since this also runs after a refused write. On the accepted
        // cases, the read below shows that the file is complete.
        writer.Close();
        EXPECT_EQ(done, c.written);
        if (!c.written) {
            zyntest::ExpectRefused(writer, c.name);
            continue;
        }
        if (HaveEzdxf()) {
            CheckWithEzdxf(path);
        }
        NZynScene* read = own.CreateScene();
        NReaderDxf reader(&own);
        ASSERT_TRUE(reader.OpenInput(path.c_str()));
        ASSERT_TRUE(reader.Read(read, options));
        ASSERT_EQ(read->GetRootNode()->GetChildCount(), 1);
        NZynNode* node = read->GetRootNode()->GetChild(0);
        EXPECT_STREQ(node->GetNameWithoutPrefix().Buffer(), c.name.c_str());
        const double x = MeshOf(node)->GetControlPoints()[0][0];
        EXPECT_EQ(x, c.back);
        // Needed beside the comparison above, because 0.0 and -0.0 compare equal. It tells whether
        // the minus sign of "-0.000000" survived, and that the subnormal came back as positive
        // zero.
        EXPECT_EQ(std::signbit(x), std::signbit(c.back));
    }
}

// Shows up as skipped in the test report when no interpreter has ezdxf; otherwise the tests would
// pass with nothing to tell that this check was left out.
TEST(DxfEzdxf, Availability) {
    if (!HaveEzdxf()) {
        GTEST_SKIP()
            << "python3 cannot import ezdxf (python3-ezdxf, installed by scripts/setup): the written DXF "
               "files are not checked by ezdxf";
    }
}

} // namespace
