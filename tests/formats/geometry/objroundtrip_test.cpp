// Round trips through the OBJ/MTL writer and reader (meshes with materials by polygon, by control point and
// all alike, textures with "UVSwap", both UV mappings, with and without normals, a NURBS, skinned and shaped
// meshes), the same files through tinyobjloader when it is installed, and every truncated prefix.
#include <map>
#include <set>

#include "attributes/cluster.h"
#include "attributes/nurb.h"
#include "attributes/shape.h"
#include "formats/geometry/objreader.h"
#include "formats/geometry/objwriter.h"
#include "formats/geometry/streamoptionsbase.h"
#include "foundation/paths.h"
#include "objtesting.h"
#include "sideformattesting.h"

using namespace zyn;

namespace {

// What a mesh node holds, corner by corner, in world space.
struct MeshSummary {
    // Outer index is the polygon, inner index the corner, both in mesh order. Corners hold
    // positions, not point indices, so two meshes compare equal even if they number or share their
    // control points differently.
    std::vector<std::vector<NZynVector4>> polygons;
    std::vector<std::string> materials; // per polygon, without prefix; "" for none
    std::vector<std::string> textures;  // per polygon, the texture file name; "" for none
};

// A test builds the scene, writes it with WriteScene, loads it with ReadScene into a second scene
// of the same manager, and compares Summaries of the two. Both scenes are alive at once, so names
// are compared without their prefix.
class ObjRoundTripTest : public zyntest::SideFormatTest {
protected:
    // Ambient and specular are the diffuse channels rotated, so mixed-up channels or colours show:
    // red (1, 0, 0) gets ambient (0, 0, 1) and specular (0, 1, 0).
    NZynMaterial* Material(const char* name, double r, double g, double b) {
        NZynMaterial* material = manager.CreateMaterial(name);
        material->SetDiffuse(NZynColor(r, g, b, 1));
        material->SetAmbient(NZynColor(g, b, r, 1));
        material->SetSpecular(NZynColor(b, r, g, 1));
        material->SetShininess(0.25);
        material->SetOpacity(0.75);
        return material;
    }
    // The file on disk holds only the texture's name as text, not an image; it exists so that the
    // path given to the texture points at something real.
    NZynTexture* Texture(const char* name, bool swap) {
        NZynTexture* texture = manager.CreateTexture(name);
        const std::string file = Path(std::string(name) + ".png");
        zyntest::WriteText(file, name);
        texture->SetFileName(file.c_str());
        texture->SetSwapUV(swap);
        return texture;
    }
    // Overwrites the index array of layer 0. InitMaterialIndices or InitTextureIndices must have
    // run first, because the layer element is dereferenced here; the mapping chosen there decides
    // whether a value belongs to a polygon or to a control point.
    void SetIndices(NZynMesh* mesh, bool materials, std::vector<int> values) {
        NZynLayer* layer = mesh->GetLayer(0);
        NBlockArray<int>& array =
            materials ? layer->GetMaterials()->GetIndexArray() : layer->GetTextures()->GetIndexArray();
        array.SetCount(static_cast<int>(values.size()));
        for (std::size_t i = 0; i < values.size(); ++i) {
            array[static_cast<int>(i)] = values[i];
        }
    }
    // The scene of the round trips.
    void BuildScene() {
        // Receives Alpha's node, which later becomes the parent of Beta, so Beta's world positions
        // also depend on the translation and rotation set here.
        NZynNode* node = nullptr;
        // Materials by polygon, textures by polygon (one with UVSwap), UVs by polygon vertex, normals.
        NZynMesh* a = AddMesh(Root(), "Alpha", Cube(), {}, &node);
        node->SetDefaultT(NZynVector4(5, 0, 0, 0));
        node->SetDefaultR(NZynVector4(0, 90, 0, 0));
        a->InitNormals(0);
        for (int i = 0; i < 8; ++i) {
            a->GetNormals()[i] = NZynVector4(0, 0, 1, 0);
        }
        a->AddMaterial(Material("red", 1, 0, 0));
        a->AddMaterial(Material("blue", 0, 0, 1));
        a->AddTexture(Texture("wood", false));
        a->AddTexture(Texture("stone", true));
        a->InitMaterialIndices(MeshMappingByPolygon);
        a->InitTextureIndices(MeshMappingByPolygon);
        a->InitTextureUVMapping(MeshMappingByPolygonVertex);
        // U runs from 0 to 0.4 and V from 0.5 to 0.7. The ranges do not overlap, so exchanged
        // coordinates cannot pass for the right ones.
        for (int i = 0; i < 5; ++i) {
            a->AddTextureUV(NZynVector2(0.1 * i, 0.5 + 0.05 * i));
        }
        int uv = 0;
        for (const auto& face : CubeFaces()) {
            a->BeginPolygon(0, 0, -1);
            for (int index : face) {
                // The counter runs on across faces, so UV indices do not line up with corners:
                // with four corners per face, face 0 takes 0 to 3 and face 1 starts at 4, which is
                // UV (0.4, 0.7).
                a->AddPolygon(index, uv++ % 5);
            }
            a->EndPolygon();
        }
        // Together the two lists give all four pairs of material and texture: red with wood
        // (polygon 0), blue with stone (1), red with stone (2 and 5) and blue with wood (3 and 4).
        // WrittenScenesReadBack counts on this. They must be set after the polygons are added, as
        // they replace the indices given to BeginPolygon.
        SetIndices(a, true, {0, 1, 0, 1, 1, 0});
        SetIndices(a, false, {0, 1, 1, 0, 0, 1});
        // Materials by control point, UVs by control point (no texture), no normals.
        NZynMesh* b = AddMesh(node, "Beta", Cube(3), {{0, 1, 3}, {4, 5, 7}, {2, 6, 7}});
        b->AddMaterial(Material("green", 0, 1, 0));
        // Shares its name with Alpha's red but has another colour, so the two must not be merged
        // by name alone.
        b->AddMaterial(Material("red", 0.5, 0, 0));
        b->InitMaterialIndices(MeshMappingByControlPoint);
        // The corners of each triangle agree on one material: points 0, 1 and 3 are green, while
        // 4, 5, 7 and 2, 6, 7 are red. A polygon's material is therefore unambiguous although it
        // is stored by point.
        SetIndices(b, true, {0, 0, 1, 0, 1, 1, 1, 1});
        b->InitTextureUVMapping(MeshMappingByControlPoint);
        // The values leave the 0 to 1 range and go negative, down to (7, -7), so clamping or
        // wrapping of coordinates would alter them.
        for (int i = 0; i < 8; ++i) {
            b->AddTextureUV(NZynVector2(i, -i));
        }
        // No material at all: the default.
        AddMesh(Root(), "Gamma", Cube(-3), {{0, 1, 2}, {1, 2, 3, 5}});
        // A NURBS surface, triangulated by the writer.
        NZynNode* surfaceNode = manager.CreateNode("Delta");
        NZynNurb* nurb = manager.CreateNurb();
        // Order 2 with two points in each direction needs 2 + 2 = 4 knots, hence 0 0 1 1. The
        // result is a flat unit square in the plane z = 0.
        nurb->SetOrder(2, 2);
        nurb->InitControlPoints(2, NurbFormOpen, 2, NurbFormOpen);
        const NZynVector4 corners[4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}};
        std::copy(corners, corners + 4, nurb->GetControlPoints());
        const double knots[4] = {0, 0, 1, 1};
        std::copy(knots, knots + 4, nurb->GetUKnotVector());
        std::copy(knots, knots + 4, nurb->GetVKnotVector());
        surfaceNode->SetNodeAttribute(nurb);
        Root()->AddChild(surfaceNode);
        // A shaped and skinned mesh.
        NZynNode* skinned = nullptr;
        NZynMesh* e = AddMesh(Root(), "Epsilon", Cube(10), CubeFaces(), &skinned);
        NZynShape* shape = manager.CreateShape();
        shape->InitControlPoints(8);
        for (int i = 0; i < 8; ++i) {
            // Shape points are absolute positions, not offsets. With the shape at 50 percent, a
            // lift of 2 moves a point by 1.
            shape->GetControlPoints()[i] = e->GetControlPoints()[i] + NZynVector4(0, 0, 2, 0);
        }
        e->AddShape(shape, "Lift");
        e->SetDefaultShape(0, 50.0);
        NZynNode* bone = manager.CreateNode("Bone");
        bone->SetDefaultT(NZynVector4(0, 3, 0, 0));
        Root()->AddChild(bone);
        NZynCluster* cluster = manager.CreateCluster();
        cluster->SetLink(bone);
        // Only the first four points follow the bone. Its translation of 3 in y is what the test
        // later expects on top of the shape's lift.
        for (int i = 0; i < 4; ++i) {
            cluster->AddControlPointIndex(i, 1.0);
        }
        e->AddCluster(cluster);
    }

    // The summary of every mesh node under the node, by name (without prefix).
    std::map<std::string, MeshSummary> Summaries(NZynNode* top) {
        std::map<std::string, MeshSummary> result;
        // An explicit stack replaces recursion. Visiting order does not matter because results are
        // keyed by name, but meshes of the same name would have their polygons gathered in one
        // entry.
        std::vector<NZynNode*> pending{top};
        while (!pending.empty()) {
            NZynNode* node = pending.back();
            pending.pop_back();
            // Children are queued before the attribute is looked at, so meshes below a node that
            // is skipped are still found.
            for (int i = 0; i < node->GetChildCount(); ++i) {
                pending.push_back(node->GetChild(i));
            }
            NZynNodeAttribute* attribute = node->GetNodeAttribute();
            if (attribute == nullptr || attribute->GetAttributeType() != AttributeTypeMesh) {
                continue;
            }
            auto* mesh = static_cast<NZynMesh*>(attribute);
            NZynVector4 t, r, s;
            node->GetGlobalTFromCache(t, 0, true);
            node->GetGlobalRFromCache(r, 0, true);
            node->GetGlobalSFromCache(s, 0, true);
            // World space makes the comparison independent of whether a transform is kept on the
            // node or already applied to the points.
            const NZynMatrix m(t, r, s);
            MeshSummary& summary = result[StripNamePrefix(node->GetName()).Buffer()];
            for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
                std::vector<NZynVector4> corners;
                for (int k = 0; k < mesh->GetPolygonSize(p); ++k) {
                    // These are the stored control points, without shapes or skin. For Epsilon the
                    // source scene thus gives the undeformed cube, while the scene read back gives
                    // the deformed one.
                    corners.push_back(m.MultT(mesh->GetControlPoints()[mesh->GetPolygonVertex(p, k)]));
                }
                summary.polygons.push_back(corners);
            }
        }
        return result;
    }
    // Uses EXPECT rather than ASSERT because googletest's ASSERT macros only work in functions
    // returning void. The file is handed to tinyobjloader after Close, when it is complete.
    std::string WriteScene(const std::string& name) {
        NWriterObj writer(&manager);
        EXPECT_TRUE(writer.Open(Path(name).c_str()));
        NStreamOptionsObj* options = NStreamOptionsObj::Create();
        options->Construct(nullptr);
        EXPECT_TRUE(writer.Write(scene, options));
        options->Destroy();
        EXPECT_TRUE(writer.Close());
        zyntest::CheckWithTinyObjLoader(folder / name);
        return Path(name);
    }
    // The status text must be empty, so a read that succeeds but leaves a message also fails the
    // test.
    NZynScene* ReadScene(const std::string& path) {
        NZynScene* read = manager.CreateScene();
        NReaderObj reader(&manager);
        EXPECT_TRUE(reader.OpenInput(path.c_str()));
        NStreamOptionsObj* options = NStreamOptionsObj::Create();
        options->Construct(nullptr);
        EXPECT_TRUE(reader.Read(read, options));
        options->Destroy();
        NString status;
        reader.GetStatusText(status);
        EXPECT_STREQ(status.Buffer(), "");
        return read;
    }
};

TEST_F(ObjRoundTripTest, WrittenScenesReadBack) {
    BuildScene();
    NZynNode* delta = Root()->FindChild("Delta", false, false);
    ASSERT_NE(delta, nullptr);
    NZynNodeAttribute* surface = delta->GetNodeAttribute();
    // Taken before writing; the summary in "written" is taken afterwards, so the pair shows
    // whether the writer changed the scene.
    const auto before = Summaries(Root());
    const std::string path = WriteScene("round.obj");
    // The writer leaves the scene as it was: the surface stays a surface, the shaped and skinned mesh keeps
    // its points.
    EXPECT_EQ(delta->GetNodeAttribute(), surface);
    const auto written = Summaries(Root());
    ASSERT_EQ(written.size(), before.size());
    // Y and z are the coordinates the bone and the shape would change. Exact equality is right
    // here, since no text conversion lies between the two values.
    EXPECT_EQ(written.at("Epsilon").polygons[0][0][1], before.at("Epsilon").polygons[0][0][1]);
    EXPECT_EQ(written.at("Epsilon").polygons[0][0][2], before.at("Epsilon").polygons[0][0][2]);
    NZynScene* read = ReadScene(path);
    // Everything read hangs under one node named after the file: round.obj gives round_root.
    ASSERT_EQ(read->GetRootNode()->GetChildCount(), 1);
    NZynNode* reference = read->GetRootNode()->GetChild(0);
    EXPECT_STREQ(reference->GetName(), "Model::round_root");
    const auto back = Summaries(reference);
    ASSERT_EQ(back.size(), written.size());
    for (const auto& [name, summary] : written) {
        SCOPED_TRACE(name);
        // Epsilon is written deformed (below).
        if (name == "Epsilon") {
            continue;
        }
        // The fatal checks on name and sizes come before the accesses that rely on them, so a
        // missing mesh or corner ends the test instead of reading out of range.
        ASSERT_EQ(back.count(name), 1u);
        const MeshSummary& other = back.at(name);
        ASSERT_EQ(other.polygons.size(), summary.polygons.size());
        for (std::size_t p = 0; p < summary.polygons.size(); ++p) {
            ASSERT_EQ(other.polygons[p].size(), summary.polygons[p].size());
            for (std::size_t k = 0; k < summary.polygons[p].size(); ++k) {
                for (int c = 0; c < 3; ++c) {
                    // Polygons and corners are matched by index, so their order must survive as
                    // well. The tolerance is half a unit in the sixth decimal, which allows for
                    // rounding in the text.
                    EXPECT_NEAR(other.polygons[p][k][c], summary.polygons[p][k][c], 5e-7);
                }
            }
        }
    }
    // The deformations were evaluated: Epsilon's first point lifted by 1 (half the shape) and moved by the
    // bone.
    const auto& epsilon = back.at("Epsilon");
    EXPECT_NEAR(epsilon.polygons[0][0][1], 3.0, 5e-7);
    EXPECT_NEAR(epsilon.polygons[0][0][2], 1.0, 5e-7);
    // Materials, colours and textures.
    NZynNode* alpha = reference->FindChild("Alpha", false, false);
    ASSERT_NE(alpha, nullptr);
    auto* mesh = static_cast<NZynMesh*>(alpha->GetNodeAttribute());
    // An MTL entry holds both colours and texture, so each of Alpha's four pairs of material and
    // texture comes back as a material of its own.
    ASSERT_EQ(mesh->GetMaterialCount(0), 4);
    std::map<std::string, NZynMaterial*> materials;
    for (int i = 0; i < mesh->GetMaterialCount(0); ++i) {
        materials[mesh->GetMaterial(i, 0)->GetName()] = mesh->GetMaterial(i, 0);
    }
    // These checks must precede the lookups below: operator[] would insert a null pointer for a
    // missing name, which would then be dereferenced.
    ASSERT_EQ(materials.count("Material::red"), 1u);
    ASSERT_EQ(materials.count("Material::blue1"), 1u); // blue with its second texture
    EXPECT_NEAR(materials["Material::red"]->GetDiffuse()[0], 1.0, 1e-6);
    EXPECT_NEAR(materials["Material::red"]->GetAmbient()[2], 1.0, 1e-6);
    EXPECT_NEAR(materials["Material::red"]->GetShininess(), 0.25, 1e-6);
    EXPECT_NEAR(materials["Material::red"]->GetOpacity(), 0.75, 1e-6);
    // A set, because several materials can refer to the same file; only the file names are
    // compared, without folders.
    std::set<std::string> textures;
    for (int i = 0; i < mesh->GetTextureCount(0); ++i) {
        textures.insert(ExtractFileName(NString(mesh->GetTexture(i, 0)->GetFileName()), true).Buffer());
    }
    EXPECT_EQ(textures, (std::set<std::string>{"stone.png", "wood.png"}));
    // UVs by polygon with the swap: polygon 1 (stone) has u and v exchanged.
    ASSERT_GT(mesh->GetTextureUVCount(), 0);
    const NZynVector2 uv = mesh->GetTextureUV()[mesh->GetTextureUVIndex(1, 0)];
    // Corner 0 of polygon 1 had UV index 4, that is (0.4, 0.7). The swap is applied to the
    // coordinates themselves, so u is now 0.7 and v 0.4.
    EXPECT_NEAR(uv[0], 0.5 + 0.05 * 4, 5e-7);
    EXPECT_NEAR(uv[1], 0.1 * 4, 5e-7);
}

TEST_F(ObjRoundTripTest, EveryPrefixReadsAsAnErrorOrAScene) {
    // A textured mesh with normals and UVs, a mesh of the default material, and a surface.
    NZynMesh* mesh = AddMesh(Root(), "Tri", {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}, {});
    mesh->InitNormals(0);
    mesh->InitTextureUVMapping(MeshMappingByPolygonVertex);
    mesh->AddTextureUV(NZynVector2(0.5, 0.25));
    mesh->AddMaterial(Material("red", 1, 0, 0));
    mesh->AddTexture(Texture("wood", true));
    mesh->BeginPolygon(0, 0, -1);
    for (int k = 0; k < 3; ++k) {
        mesh->AddPolygon(k, 0);
    }
    AddMesh(Root(), "Plain", Cube(), {{0, 1, 3, 2}});
    const std::string path = WriteScene("prefix.obj");
    // The scene holds only meshes, so a rational B-spline surface, a smoothing group and a face
    // continued over a line break are appended by hand. The prefixes then also end inside these
    // statements.
    const std::string obj = zyntest::ReadText(path) +
                            "cstype rat bspline\ndeg 1 1\ng Skin\nsurf 0 1 0 1 1 2 3 4\nparm u 0 0 1 1\n"
                            "parm v 0 0 1 1\nend\ns 1\nf 1 2 \\\n 3\n";
    const std::string mtl = zyntest::ReadText(folder / "prefix.mtl");
    // With an empty material file the second loop below would do a single read and test next to
    // nothing.
    ASSERT_GT(mtl.size(), 0u);
    NStreamOptionsObj* options = NStreamOptionsObj::Create();
    options->Construct(nullptr);
    // The result of ReadMemory is deliberately left unchecked: a prefix may be an error or a valid
    // scene, and the test only asks that the call returns. The scene is destroyed each time so
    // that thousands of reads do not pile up in the manager.
    auto readOnce = [&](std::string_view objText, std::string_view mtlText) {
        NZynScene* target = manager.CreateScene();
        NReaderObj reader(&manager);
        reader.ReadMemory(target, options, objText, &mtlText, "prefix.obj");
        manager.DestroyScene(target, true);
    };
    // Runs from the empty text to the whole file. A prefix is a view into the full string, so no
    // terminator follows it and the reader has to go by the length.
    for (std::size_t n = 0; n <= obj.size(); ++n) {
        readOnce(std::string_view(obj).substr(0, n), mtl);
    }
    // The whole OBJ text now meets a cut material file, so it may name materials that are absent
    // or half defined.
    for (std::size_t n = 0; n <= mtl.size(); ++n) {
        readOnce(obj, std::string_view(mtl).substr(0, n));
    }
    options->Destroy();
}

#ifdef ZYN_HAVE_TINYOBJLOADER
TEST_F(ObjRoundTripTest, TinyObjLoaderReadsTheWrittenFiles) {
    BuildScene();
    const std::string path = WriteScene("tiny.obj");
    const auto written = Summaries(Root());
    tinyobj::ObjReaderConfig config;
    // Polygons must stay whole for the face counts to match; triangulated, each of Alpha's quads
    // would count twice.
    config.triangulate = false;
    config.mtl_search_path = folder.string();
    tinyobj::ObjReader reader;
    ASSERT_TRUE(reader.ParseFromFile(path, config)) << reader.Error();
    EXPECT_EQ(reader.Warning(), "");
    const std::string text = zyntest::ReadText(path);
    // The leading newline restricts matches to the start of a line, and the trailing space keeps
    // "v" apart from "vt" and "vn". A statement on the very first line would not be counted.
    auto count = [&](const char* prefix) {
        std::size_t n = 0;
        for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
            ++n;
        }
        return n;
    };
    // tinyobjloader keeps flat arrays, three numbers per position or normal and two per texture
    // coordinate, hence the divisions.
    EXPECT_EQ(reader.GetAttrib().vertices.size() / 3, count("\nv "));
    EXPECT_EQ(reader.GetAttrib().texcoords.size() / 2, count("\nvt "));
    EXPECT_EQ(reader.GetAttrib().normals.size() / 3, count("\nvn "));
    std::map<std::string, std::size_t> faces;
    for (const auto& shape : reader.GetShapes()) {
        // Counts are added up, so shapes sharing a name are taken as one mesh.
        faces[StripNamePrefix(shape.name.c_str()).Buffer()] += shape.mesh.num_face_vertices.size();
    }
    for (const auto& [name, summary] : written) {
        // A mesh the loader did not return yields 0 through operator[] and shows up as a mismatch.
        EXPECT_EQ(faces[name], summary.polygons.size()) << name;
    }
    const std::string mtl = zyntest::ReadText(folder / "tiny.mtl");
    std::size_t entries = 0;
    for (std::size_t at = mtl.find("\nnewmtl "); at != std::string::npos;
         at = mtl.find("\nnewmtl ", at + 1)) {
        ++entries;
    }
    EXPECT_GT(entries, 0u);
    EXPECT_EQ(reader.GetMaterials().size(), entries);
}
#else
// Has the same name as the real test, so a run without the library reports it as skipped instead
// of silently leaving it out.
TEST_F(ObjRoundTripTest, TinyObjLoaderReadsTheWrittenFiles) {
    GTEST_SKIP()
        << "libtinyobjloader-dev is not installed (scripts/setup installs it): the written files are "
           "not checked against tinyobjloader";
}
#endif

} // namespace
