// Tests of the OBJ/MTL writer: exact statements and numbering, materials and their entry names, the MTL
// file's name and place, texture copies, options, and failures.
#include "formats/geometry/objwriter.h"

#include <sys/stat.h>

#include "formats/geometry/objreader.h"
#include "formats/geometry/streamoptionsbase.h"
#include "objtesting.h"
#include "sceneio/exporter.h"
#include "sideformattesting.h"

using namespace zyn;

namespace {

// Compared byte for byte at the head of whole files, so the blank after each "#" counts.
constexpr const char* ObjHeader = "# \n# Tidalmark OBJ file\n# Created with Velmora ZYN\n# \n";

// Write leaves its result in written, status and code, and the next Write in the same test
// replaces them, so a test checks them before it writes again.
class ObjWriterTest : public zyntest::SideFormatTest {
protected:
    // Writes the scene to the file name in the folder; the OBJ text.
    std::string Write(const std::string& name = "scene.obj", NStreamOptionsObj* options = nullptr) {
        // A writer for each call, so that no error code or message of an earlier write is carried
        // into this one.
        NWriterObj writer(&manager);
        EXPECT_TRUE(writer.Open(Path(name).c_str()));
        // Default options are made on each call and used when the caller passes none. Options that
        // the caller passes remain the caller's to destroy.
        NStreamOptionsObj* own = NStreamOptionsObj::Create();
        own->Construct(nullptr);
        written = writer.Write(scene, options != nullptr ? options : own);
        own->Destroy();
        // Close puts the files in place only after a Write that succeeded.
        EXPECT_EQ(writer.Close(), written);
        // Read after Close, so that what Close reports is included.
        writer.GetStatusText(status);
        code = writer.GetLastErrorID();
        // The independent check runs after a successful write alone: a refused one has put no file
        // in place for it to parse.
        if (written) {
            zyntest::CheckWithTinyObjLoader(folder / name);
        }
        return zyntest::ReadText(folder / name);
    }
    // The nine colour values all differ, so a swapped channel or statement shows in the text. The
    // default shininess of 0.5 is written as "Ns 50.000000", a hundred times the value.
    NZynMaterial* Material(const char* name, double shininess = 0.5, double opacity = 1.0) {
        NZynMaterial* material = manager.CreateMaterial(name);
        material->SetAmbient(NZynColor(0.1, 0.2, 0.3, 1));
        material->SetDiffuse(NZynColor(0.4, 0.5, 0.6, 1));
        material->SetSpecular(NZynColor(0.7, 0.8, 0.9, 1));
        material->SetShininess(shininess);
        material->SetOpacity(opacity);
        return material;
    }
    bool written = false;
    NString status;
    int code = -1;
};

// A node without a mesh writes no group, and with no material to hold there is no MTL file either.
TEST_F(ObjWriterTest, SceneWithoutMeshesGivesTheHeaderOnly) {
    Root()->AddChild(manager.CreateNode("Empty"));
    EXPECT_EQ(Write(), ObjHeader);
    EXPECT_TRUE(written);
    EXPECT_FALSE(std::filesystem::exists(folder / "scene.mtl"));
}

// Points, UVs and normals are numbered separately over the whole file. The cube takes points 1 to
// 8, so the quad's start at 9; the cube has no normals, so the quad's start at 1, which gives
// "9//1".
TEST_F(ObjWriterTest, TwoMeshesNumberOnAndCornersTakeTheirForms) {
    NZynMesh* cube = AddMesh(Root(), "Cube", Cube(), {{0, 1, 3}});
    NZynMesh* quad =
        AddMesh(Root(), "Quad", {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}}, {{0, 1, 2, 3}});
    // The cube has UVs by control point and no normals; the quad normals and no UVs.
    cube->InitTextureUVMapping(MeshMappingByControlPoint);
    for (int i = 0; i < 8; ++i) {
        // Multiples of 0.125 print exactly in six decimals: the second UV is "0.125000 0.875000".
        cube->AddTextureUV(NZynVector2(i * 0.125, 1.0 - i * 0.125));
    }
    quad->InitNormals(0);
    for (int i = 0; i < 4; ++i) {
        // The length of 2 is on purpose: the writer brings normals to unit length, so the text has
        // to say 1.
        quad->GetNormals()[i] = NZynVector4(0, 0, 2, 0);
    }
    const std::string text = Write();
    EXPECT_NE(text.find("g Cube\nv 0.000000 0.000000 0.000000\n"), std::string::npos);
    EXPECT_NE(text.find("vt 0.125000 0.875000\n"), std::string::npos);
    EXPECT_NE(text.find("f 1/1 2/2 4/4\n"), std::string::npos);
    EXPECT_NE(text.find("g Quad\n"), std::string::npos);
    EXPECT_NE(text.find("vn 0.000000 0.000000 1.000000\n"), std::string::npos);
    EXPECT_NE(text.find("f 9//1 10//2 11//3 12//4\n"), std::string::npos);
    // No mesh in the scene has a material or texture, so neither statement appears. Once some mesh
    // has one, the meshes without get "default", as DefaultMaterialEntryNamesAndRuns shows.
    EXPECT_EQ(text.find("usemtl"), std::string::npos);
    EXPECT_EQ(text.find("mtllib"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder / "scene.mtl"));
}

TEST_F(ObjWriterTest, GoldenTexturedTriangle) {
    NZynNode* node = nullptr;
    // The mesh starts empty and is filled by hand, because its corners need UV indices of their
    // own, apart from their point indices.
    NZynMesh* mesh = AddMesh(Root(), "Tri", {}, {}, &node);
    mesh->InitControlPoints(3);
    const NZynVector4 p[3] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    std::copy(p, p + 3, mesh->GetControlPoints());
    mesh->InitNormals(0);
    for (int i = 0; i < 3; ++i) {
        mesh->GetNormals()[i] = NZynVector4(0, 0, 1, 0);
    }
    // Two UVs serve three corners through the second argument of AddPolygon, 0, 1 and 0, so the UV
    // numbers of the face are 1, 2 and 1.
    mesh->InitTextureUVMapping(MeshMappingByPolygonVertex);
    mesh->AddTextureUV(NZynVector2(0.25, 0.5));
    mesh->AddTextureUV(NZynVector2(0.75, 0.5));
    NZynTexture* texture = manager.CreateTexture("wood");
    zyntest::WriteText(folder / "wood.png", "pixels");
    texture->SetFileName(Path("wood.png").c_str());
    mesh->AddTexture(texture);
    mesh->AddMaterial(Material("red shiny"));
    mesh->BeginPolygon(0, 0, -1);
    mesh->AddPolygon(0, 0);
    mesh->AddPolygon(1, 1);
    mesh->AddPolygon(2, 0);
    mesh->EndPolygon();
    // The node's translation has to reach the written points: x runs 10, 11, 10 instead of 0, 1,
    // 0. The normals stay as they are, since a translation does not turn them.
    node->SetDefaultT(NZynVector4(10, 0, 0, 0));
    // The capitals check the library's name: the OBJ keeps "Tri.OBJ" as given, while the MTL file
    // and the "mtllib" statement use "tri.mtl".
    const std::string text = Write("Tri.OBJ");
    // The three equal normals are written three times and not merged, so each corner's normal
    // number follows its point: the last corner is "3/1/3".
    EXPECT_EQ(text, std::string(ObjHeader) + "mtllib tri.mtl\n\n"
                                             "g Tri\n"
                                             "v 10.000000 0.000000 0.000000\n"
                                             "v 11.000000 0.000000 0.000000\n"
                                             "v 10.000000 1.000000 0.000000\n"
                                             "vt 0.250000 0.500000\n"
                                             "vt 0.750000 0.500000\n"
                                             "vn 0.000000 0.000000 1.000000\n"
                                             "vn 0.000000 0.000000 1.000000\n"
                                             "vn 0.000000 0.000000 1.000000\n"
                                             "usemtl red_shiny\n"
                                             "f 1/1/1 2/2/2 3/1/3\n");
    // The mesh's texture ends up in the entry of the material that its face uses, as a bare file
    // name without the folder.
    EXPECT_EQ(zyntest::ReadText(folder / "tri.mtl"),
              "# \n# Tidalmark material file\n# Created with Velmora ZYN\n# \n"
              "\n"
              "newmtl red_shiny\n"
              "map_Kd wood.png\n"
              "Ka 0.100000 0.200000 0.300000\n"
              "Kd 0.400000 0.500000 0.600000\n"
              "Ks 0.700000 0.800000 0.900000\n"
              "illum 2\n"
              "Ns 50.000000\n"
              "d 1.000000\n");
    // The texture lies in the OBJ's folder already: nothing copied, no message of it; the material name's
    // blank is told.
    EXPECT_STREQ(
        status.Buffer(),
        "Material \"red shiny\" is written as \"red_shiny\": a name in an OBJ file holds no blank.\n");
}

TEST_F(ObjWriterTest, MaterialFileNames) {
    // The extension after the last dot is replaced and the last part of the path is put in lower
    // case; folders keep their case and their dots, with "/" and "\" alike. An OBJ that itself
    // ends in ".mtl" gets a second ".mtl", so the library cannot overwrite it.
    const struct {
        const char* obj;
        const char* mtl;
    } cases[] = {
        {"C:/Models/Car.OBJ", "C:/Models/car.mtl"},
        {"scene.txt", "scene.mtl"},
        {"Dir.With.Dots/Some.Name.obj", "Dir.With.Dots/some.name.mtl"},
        {"noextension", "noextension.mtl"},
        {"a\\B\\Cube.obj", "a\\B\\cube.mtl"},
        {"x/y.mtl", "x/y.mtl.mtl"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(NWriterObj::MaterialFilePath(NString(c.obj)).Buffer(), c.mtl) << c.obj;
    }
}

TEST_F(ObjWriterTest, DefaultMaterialEntryNamesAndRuns) {
    // Two materials of one name need two entries, or the faces of both would take the same one.
    // The second gets a number: "red_shiny1".
    NZynMaterial* red = Material("red shiny", 0.25, 0.5);
    NZynMaterial* red2 = Material("red shiny");
    NZynMesh* a = AddMesh(Root(), "A", Cube(), {{0, 1, 3}, {0, 3, 2}, {4, 5, 7}, {4, 7, 6}});
    a->AddMaterial(red);
    a->AddMaterial(red2);
    a->InitMaterialIndices(MeshMappingByPolygon);
    int* indices = nullptr;
    // The polygons were made before the mapping: give each its index.
    NBlockArray<int>& array = a->GetLayer(0)->GetMaterials()->GetIndexArray();
    // The array gets its full size before the pointer to its elements is taken, so that the
    // pointer belongs to the storage that holds all four.
    array.SetCount(4);
    indices = array.GetArray();
    // Faces 0 and 1 form one run, faces 2 and 3 another, so four faces need two "usemtl"
    // statements.
    indices[0] = 0;
    indices[1] = 0;
    indices[2] = 1;
    indices[3] = 1;
    // B has no material. A "usemtl" stays in force until the next one, so without a "usemtl
    // default" B's faces would take A's last material. B's points follow A's eight: 0, 1, 3 become
    // 9, 10, 12.
    AddMesh(Root(), "B", Cube(), {{0, 1, 3}});
    const std::string text = Write("Scene.obj");
    EXPECT_NE(text.find("mtllib scene.mtl\n\n"), std::string::npos);
    // One "usemtl" per run.
    EXPECT_NE(text.find("usemtl red_shiny\nf 1 2 4\nf 1 4 3\nusemtl red_shiny1\nf 5 6 8\nf 5 8 7\n"),
              std::string::npos);
    EXPECT_NE(text.find("g B\n"), std::string::npos);
    EXPECT_NE(text.find("usemtl default\nf 9 10 12\n"), std::string::npos);
    const std::string mtl = zyntest::ReadText(folder / "scene.mtl");
    EXPECT_NE(mtl.find("newmtl red_shiny\nKa 0.100000 0.200000 0.300000\n"), std::string::npos);
    // Belongs to the first material: shininess 0.25 becomes 25 and opacity 0.5 is written
    // unchanged.
    EXPECT_NE(mtl.find("Ns 25.000000\nd 0.500000\n"), std::string::npos);
    EXPECT_NE(mtl.find("newmtl red_shiny1\n"), std::string::npos);
    EXPECT_NE(mtl.find("newmtl default\n"), std::string::npos);
    // The default material lived only during the write.
    EXPECT_EQ(manager.FindMaterialByName("Material::default"), nullptr);
}

// A mesh whose materials map "AllSame" takes the material its index names for every face (as the 3DS and
// scene writers keep it); materials without a mapping give it the last. tinyobjloader reads each face's
// material and its colour.
TEST_F(ObjWriterTest, AMeshOfOneMappedMaterialTakesThatMaterial) {
    const struct {
        const char* what;
        int index; // -1: the materials without a mapping
        const char* name;
        double red;
    } cases[] = {{"index 0 of two", 0, "red", 0.9},
                 {"index 1 of two", 1, "blue", 0.1},
                 {"without a mapping", -1, "blue", 0.1}};
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // DestroyAll takes the fixture's scene with it, so scene is set to a new one before Write
        // uses it again.
        manager.DestroyAll();
        scene = manager.CreateScene();
        NZynMesh* mesh = AddMesh(Root(), "Box", Cube(), {{0, 1, 3}, {4, 5, 7}});
        NZynMaterial* red = Material("red");
        red->SetDiffuse(NZynColor(0.9, 0.1, 0.1, 1));
        NZynMaterial* blue = Material("blue");
        blue->SetDiffuse(NZynColor(0.1, 0.1, 0.9, 1));
        mesh->AddMaterial(red);
        mesh->AddMaterial(blue);
        if (c.index >= 0) {
            // With "AllSame" a single index serves the whole mesh, so element 0 alone is set. An
            // index of -1 skips this and leaves the two materials without a mapping.
            mesh->InitMaterialIndices(MeshMappingAllSame);
            mesh->GetMaterialIndices()[0] = c.index;
        }
        // A file name for each case, so that a check cannot pass on the file of the case before.
        const std::string name = "mapped" + std::to_string(run++) + ".obj";
        const std::string text = Write(name);
        ASSERT_TRUE(written);
        // The "f " right after the name shows that the faces follow this statement; the next line
        // makes sure that no second "usemtl" takes over later.
        EXPECT_NE(text.find(std::string("\nusemtl ") + c.name + "\nf "), std::string::npos) << text;
        EXPECT_EQ(text.find("usemtl", text.find("usemtl") + 1), std::string::npos) << text;
#ifdef ZYN_HAVE_TINYOBJLOADER
        tinyobj::ObjReader reader;
        ASSERT_TRUE(reader.ParseFromFile(Path(name)));
        ASSERT_EQ(reader.GetShapes().size(), 1u);
        const auto& ids = reader.GetShapes()[0].mesh.material_ids;
        // One id for each of the two faces.
        ASSERT_EQ(ids.size(), 2u);
        for (int id : ids) {
            // tinyobjloader gives -1 to a face without a material, so the id is checked before it
            // is used as an index.
            ASSERT_GE(id, 0);
            ASSERT_LT(static_cast<size_t>(id), reader.GetMaterials().size());
            EXPECT_EQ(reader.GetMaterials()[static_cast<size_t>(id)].name, c.name);
            // The loader keeps colours as floats by default, and 0.9 as a float is not the double
            // 0.9, hence the tolerance.
            EXPECT_NEAR(reader.GetMaterials()[static_cast<size_t>(id)].diffuse[0], c.red, 1e-6);
        }
#endif
    }
}

TEST_F(ObjWriterTest, TexturesAreCopiedOnceAndMissingOnesReported) {
    // The images lie outside the folder of the OBJ, so the writer has to copy them. In
    // GoldenTexturedTriangle the image is beside the OBJ already and no copy is needed.
    const std::filesystem::path source = folder / "source";
    std::filesystem::create_directories(source);
    zyntest::WriteText(source / "bark.png", std::string(5000, 'b'));
    // The mesh has textures and no material, yet the MTL file must name both images.
    NZynMesh* mesh = AddMesh(Root(), "Tree", Cube(), {{0, 1, 3}, {4, 5, 7}});
    NZynTexture* bark = manager.CreateTexture("bark");
    bark->SetFileName((source / "bark.png").string().c_str());
    NZynTexture* gone = manager.CreateTexture("gone");
    gone->SetFileName((source / "gone.png").string().c_str());
    mesh->AddTexture(bark);
    mesh->AddTexture(gone);
    mesh->InitTextureIndices(MeshMappingByPolygon);
    // One texture for each face, so that both are in use and both reach the MTL file.
    NBlockArray<int>& array = mesh->GetLayer(0)->GetTextures()->GetIndexArray();
    array.SetCount(2);
    array[0] = 0;
    array[1] = 1;
    std::filesystem::create_directories(folder / "out");
    Write("out/tree.obj");
    // A missing image does not fail the write: its "map_Kd" is still written, and the status text
    // names the path that was looked for.
    EXPECT_TRUE(written);
    EXPECT_EQ(zyntest::ReadText(folder / "out" / "bark.png"), std::string(5000, 'b'));
    const std::string mtl = zyntest::ReadText(folder / "out" / "tree.mtl");
    EXPECT_NE(mtl.find("map_Kd bark.png\n"), std::string::npos);
    EXPECT_NE(mtl.find("map_Kd gone.png\n"), std::string::npos);
    // Compared as a whole, so the copied image must add no message of its own.
    EXPECT_EQ(std::string(status.Buffer()),
              "Unable to locate texture file \"" + (source / "gone.png").string() + "\".\n");
}

TEST_F(ObjWriterTest, TextureFromAFifoIsReportedWithoutWaiting) {
    const std::filesystem::path fifo = folder / "pipe.png";
    // Opening a FIFO for reading waits until some process opens it for writing. None does so here,
    // so a writer that simply opened the path would hang the test. Mode 0600 lets the test's user
    // open it, so missing permission is not what keeps it from being copied.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    NZynMesh* mesh = AddMesh(Root(), "M", Cube(), {{0, 1, 3}});
    NZynTexture* texture = manager.CreateTexture("pipe");
    texture->SetFileName(fifo.string().c_str());
    mesh->AddTexture(texture);
    std::filesystem::create_directories(folder / "out");
    Write("out/m.obj");
    EXPECT_NE(std::string(status.Buffer()).find("Unable to locate texture file"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder / "out" / "pipe.png"));
}

TEST_F(ObjWriterTest, NamesThatWouldEndTheirStatementAreRefused) {
    // A line end would start a statement of its own: the write is refused, the name is not changed.
    NZynMesh* mesh = AddMesh(Root(), "Good", Cube(), {{0, 1, 3}});
    // Written as it stands, this name would end its own line and begin a second "newmtl" entry.
    NZynMaterial* evil = Material("evil\r\nnewmtl x");
    mesh->AddMaterial(evil);
    Write();
    EXPECT_FALSE(written);
    EXPECT_EQ(code, NWriter::ErrorNameNotWritable);
    // The message has to name the material and also the mesh that uses it, so that a user can find
    // both.
    EXPECT_NE(std::string(status.Buffer()).find("evil"), std::string::npos) << status.Buffer();
    EXPECT_NE(std::string(status.Buffer()).find("Good"), std::string::npos) << status.Buffer();
    // With the material's name mended, the second refusal can come from the mesh's name alone.
    evil->SetName("fine");
    // As a "g" line this name would add a vertex statement, and the numbers in the faces after it
    // would no longer fit.
    AddMesh(Root(), "Bad\nv 9 9 9", Cube(), {{0, 1, 3}});
    Write("two.obj");
    EXPECT_FALSE(written);
    EXPECT_NE(std::string(status.Buffer()).find("Bad\nv 9 9 9"), std::string::npos) << status.Buffer();
}

TEST_F(ObjWriterTest, NamesCarryNoKindPrefixAndOpacityIsDissolve) {
    // Other programs read "g", "usemtl" and "newmtl" names as they stand, and "d" as the opacity.
    NZynMesh* mesh = AddMesh(Root(), "Box", Cube(), {{0, 1, 3}});
    mesh->AddMaterial(Material("white", 0.5, 0.75));
    const std::string text = Write();
    EXPECT_TRUE(written);
    // The line end in front pins the statement to the start of a line and shows that nothing
    // stands before the name.
    EXPECT_NE(text.find("\ng Box\n"), std::string::npos);
    EXPECT_NE(text.find("\nusemtl white\n"), std::string::npos);
    const std::string mtl = zyntest::ReadText(folder / "scene.mtl");
    EXPECT_NE(mtl.find("\nnewmtl white\n"), std::string::npos);
    EXPECT_NE(mtl.find("\nd 0.750000\n"), std::string::npos);
    // "Tr" is in wide use for transparency, the reverse of "d"; with both in a file, programs
    // could disagree about the opacity.
    EXPECT_EQ(mtl.find("Tr "), std::string::npos);
    EXPECT_EQ(text.find("::"), std::string::npos);
    EXPECT_EQ(mtl.find("::"), std::string::npos);
#ifdef ZYN_HAVE_TINYOBJLOADER
    tinyobj::ObjReader reader;
    ASSERT_TRUE(reader.ParseFromFile(Path("scene.obj")));
    ASSERT_EQ(reader.GetMaterials().size(), 1u);
    EXPECT_EQ(reader.GetMaterials()[0].name, "white");
    EXPECT_FLOAT_EQ(reader.GetMaterials()[0].dissolve, 0.75f);
    ASSERT_EQ(reader.GetShapes().size(), 1u);
    EXPECT_EQ(reader.GetShapes()[0].name, "Box");
#endif
}

TEST_F(ObjWriterTest, NamesAndValuesComeBackOrAreRefused) {
    // A group or material name is one word of its line; a material's first blank is written as "_", a second
    // one is refused. Numbers are printed with six decimals: a value comes back as its six-decimal rounding,
    // so a subnormal comes back as 0.
    const double subnormal = 4.9e-324;
    // Each row is written and, where it is accepted, read back. Names with a blank or tab in the
    // node, two blanks or a tab in the material, and values that are not finite are refused. The
    // literal with "e" on a line of its own is split because a hex escape takes in all hex digits
    // that follow: "\x9Fe" would be one escape.
    const struct {
        std::string node;
        std::string material;
        double x;
        bool written;
        std::string materialBack;
        double back;
    } cases[] = {
        {"with blank", "m", 1.0, false, "", 0},
        {"with\ttab", "m", 1.0, false, "", 0},
        {"with,comma", "with,comma", 1.0, true, "with,comma", 1.0},
        {"with\"quote", "with\"quote", 1.0, true, "with\"quote", 1.0},
        {std::string(300, 'n'), std::string(300, 'm'), 1.0, true, std::string(300, 'm'), 1.0},
        {"gr\xC3\xBC\xC3\x9F"
         "e",
         "\xC3\xA9t\xC3\xA9", 1.0, true, "\xC3\xA9t\xC3\xA9", 1.0},
        {"A::B", "C::D", 1.0, true, "C::D", 1.0},
        {"OneBlank", "red shiny", 1.0, true, "red_shiny", 1.0},
        {"TwoBlanks", "a b c", 1.0, false, "", 0},
        {"TabInMaterial", "a\tb", 1.0, false, "", 0},
        {"Big", "m", 1e308, true, "m", 1e308},
        {"NegativeZero", "m", -0.0, true, "m", -0.0},
        {"Subnormal", "m", subnormal, true, "m", 0.0},
        {"Tenth", "m", 0.1, true, "m", 0.1},
        {"NotANumber", "m", std::nan(""), false, "", 0},
        {"Infinite", "m", -HUGE_VAL, false, "", 0},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node + " / " + c.material);
        NZynObjectManager own;
        NZynScene* writtenScene = own.CreateScene();
        NZynNode* node = zyntest::AddNamedTriangle(own, writtenScene, c.node, c.x);
        // The name gets the "Material::" prefix explicitly, so that "C::D" stands behind it whole
        // and can be compared without its prefix after the read.
        static_cast<NZynMesh*>(node->GetNodeAttribute())
            ->AddMaterial(own.CreateMaterial((NString("Material::") + c.material.c_str()).Buffer()));
        const std::string name = "case" + std::to_string(index++) + ".obj";
        NWriterObj writer(&own);
        ASSERT_TRUE(writer.Open(Path(name).c_str()));
        NStreamOptionsObj* options = NStreamOptionsObj::Create();
        options->Construct(nullptr);
        const bool done = writer.Write(writtenScene, options);
        // Closed on both paths and before the file is checked, since the files are put in place by
        // Close.
        writer.Close();
        EXPECT_EQ(done, c.written);
        if (!c.written) {
            zyntest::ExpectRefused(writer, c.node);
            options->Destroy();
            continue;
        }
        zyntest::CheckWithTinyObjLoader(folder / name);
        NZynScene* read = own.CreateScene();
        NReaderObj reader(&own);
        ASSERT_TRUE(reader.OpenInput(Path(name).c_str()));
        // With this option at 0 the root of the scene read has a single child, the node of the
        // group, which the count below relies on.
        options->SetOptionValue(NStreamOptionsBase::OptionCreateReferenceNode, 0);
        ASSERT_TRUE(reader.Read(read, options));
        options->Destroy();
        ASSERT_EQ(read->GetRootNode()->GetChildCount(), 1);
        NZynNode* back = read->GetRootNode()->GetChild(0);
        EXPECT_STREQ(back->GetNameWithoutPrefix().Buffer(), c.node.c_str());
        NZynMesh* backMesh = static_cast<NZynMesh*>(back->GetNodeAttribute());
        ASSERT_EQ(backMesh->GetMaterialCount(0), 1);
        EXPECT_STREQ(backMesh->GetMaterial(0, 0)->GetNameWithoutPrefix().Buffer(), c.materialBack.c_str());
        const double x = backMesh->GetControlPoints()[0][0];
        // An exact comparison: 0.1 is printed as 0.100000, which parses to the same double again.
        EXPECT_EQ(x, c.back);
        // Needed besides the comparison above, because -0.0 == 0.0 holds: a lost sign would go
        // unnoticed there.
        EXPECT_EQ(std::signbit(x), std::signbit(c.back));
    }
}

// A material's blank is written as "_", so that its name stays one word of its usemtl and newmtl lines, and
// the status text says so, once a material; the scene keeps the material's own name.
TEST_F(ObjWriterTest, AMaterialBlankWrittenAsUnderscoreIsToldInTheStatusText) {
    NZynMesh* first = AddMesh(Root(), "First", Cube(), CubeFaces());
    NZynMesh* second = AddMesh(Root(), "Second", Cube(2.0), CubeFaces());
    NZynMaterial* steel = Material("Brushed Steel");
    // Two meshes share the material, so a message given for each use would appear twice.
    first->AddMaterial(steel);
    second->AddMaterial(steel);
    second->AddMaterial(Material("Plain"));
    Write();
    ASSERT_TRUE(written);
    const std::string text = status.Buffer();
    const std::string told = "Material \"Brushed Steel\" is written as \"Brushed_Steel\"";
    ASSERT_NE(text.find(told), std::string::npos) << text;
    // Searches on from one character past the first match: the message must not come a second
    // time.
    EXPECT_EQ(text.find(told, text.find(told) + 1), std::string::npos) << text;
    EXPECT_EQ(text.find("Material \"Plain\""), std::string::npos) << text;
    EXPECT_NE(zyntest::ReadText(folder / "scene.mtl").find("newmtl Brushed_Steel\n"), std::string::npos);
    // The underscore belongs to the file; the material in the scene must keep its blank.
    EXPECT_STREQ(steel->GetNameWithoutPrefix().Buffer(), "Brushed Steel");
}

TEST_F(ObjWriterTest, OptionsAreCheckedAndTriangulationIsForced) {
    AddMesh(Root(), "Cube", Cube(), CubeFaces());
    {
        NWriterObj writer(&manager);
        ASSERT_TRUE(writer.Open(Path("wrong.obj").c_str()));
        // Options of another format's class are a valid object of the wrong kind. They have to be
        // refused with an error code, and so do null options, instead of being read as OBJ
        // options.
        NStreamOptionsDxf* dxf = NStreamOptionsDxf::Create();
        dxf->Construct(nullptr);
        EXPECT_FALSE(writer.Write(scene, dxf));
        EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorOptionsNotSet);
        EXPECT_FALSE(writer.Write(scene, nullptr));
        dxf->Destroy();
    }
    // With default options the quad stays one face of four corners.
    EXPECT_NE(Write().find("f 1 3 4 2\n"), std::string::npos);
    NStreamOptionsObj* options = NStreamOptionsObj::Create();
    options->Construct(nullptr);
    options->SetOptionValue(NStreamOptionsBase::OptionForceTriangulation, 2); // not 1: off
    EXPECT_NE(Write("two.obj", options).find("f 1 3 4 2\n"), std::string::npos);
    // The same options object is used again, so this one value is what changes between the two
    // files.
    options->SetOptionValue(NStreamOptionsBase::OptionForceTriangulation, 1);
    const std::string text = Write("three.obj", options);
    options->Destroy();
    EXPECT_EQ(text.find("f 1 3 4 2\n"), std::string::npos);
    int faces = 0;
    // The line end in the pattern counts faces at the start of a line and nothing else.
    for (std::size_t at = text.find("\nf "); at != std::string::npos; at = text.find("\nf ", at + 1)) {
        ++faces;
    }
    // Two triangles for each of the cube's six quads.
    EXPECT_EQ(faces, 12);
}

TEST_F(ObjWriterTest, FailuresOfTheFiles) {
    NWriterObj writer(&manager);
    // A folder cannot be opened as the file.
    EXPECT_FALSE(writer.Open(folder.string().c_str()));
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorFileNotOpened);
    // This device exists on Linux and fails each write as if the disk were full. Where it is
    // missing, that part of the test is skipped.
    if (std::filesystem::exists("/dev/full")) {
        AddMesh(Root(), "Cube", Cube(), CubeFaces());
        // The writer whose Open just failed is used again: a failed Open must not keep it from
        // opening another file.
        ASSERT_TRUE(writer.Open("/dev/full"));
        NStreamOptionsObj* options = NStreamOptionsObj::Create();
        options->Construct(nullptr);
        // Both results are stored before they are checked, so that Close runs even after a failed
        // Write. Text held in a buffer may meet the full device only when Close flushes it, so
        // either call may be the one that fails.
        const bool wrote = writer.Write(scene, options);
        const bool closed = writer.Close();
        options->Destroy();
        // Nothing fits on the device: the write or the close reports it with code 3.
        EXPECT_FALSE(wrote && closed);
        EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorOutOfDiskSpace);
    }
}

TEST_F(ObjWriterTest, ExporterFormatRow) {
    AddMesh(Root(), "Cube", Cube(), CubeFaces());
    NZynExporter* exporter = manager.CreateExporter();
    ASSERT_NE(exporter, nullptr);
    // The format is chosen before Initialize. That 18 selects the OBJ writer is confirmed below by
    // the class of the stream options and the text of the file.
    exporter->SetFileFormat(18);
    ASSERT_TRUE(exporter->Initialize(Path("front.obj").c_str()));
    NStreamOptions* options = exporter->GetStreamOptions();
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(options->Is(NStreamOptionsObj::ClassIndex()));
    EXPECT_TRUE(exporter->Export(scene, options));
    // The options that the exporter handed out are destroyed here by the test, before the exporter
    // itself.
    options->Destroy();
    manager.DestroyExporter(exporter);
    EXPECT_NE(zyntest::ReadText(folder / "front.obj").find("g Cube\n"), std::string::npos);
    // The same independent check as for files written directly, now for the path through the
    // exporter.
    zyntest::CheckWithTinyObjLoader(folder / "front.obj");
}

} // namespace
