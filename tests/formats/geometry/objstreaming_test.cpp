// Tests of the OBJ reader's two ways of filling a group's mesh: faces streamed into the mesh as the text is
// read again, and faces gathered and built after it. Both give the same scene, object for object, over files
// that take each way (and a mix of both), from memory and from a file.
#include <cstdio>

#include "formats/geometry/objreader.h"
#include "formats/geometry/streamoptionsbase.h"
#include "sideformattesting.h"

using namespace zyn;

namespace {

// Seventeen significant digits tell any two different doubles apart, so a value that differs in
// its last bit between two reads changes the dump. The buffer of 40 holds the longest such number:
// a blank, a sign, 17 digits with a point and a three-digit exponent with its sign come to 25
// characters and the final zero.
void AppendNumbers(std::string& out, const char* tag, const double* values, int count) {
    char text[40];
    out += tag;
    for (int i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, " %.17g", values[i]);
        out += text;
    }
    out += "\n";
}

// A null array and an empty one give the same line, the tag alone: the loop condition tests the
// pointer before the first element is read.
void AppendIndices(std::string& out, const char* tag, const int* values, int count) {
    out += tag;
    for (int i = 0; values != nullptr && i < count; ++i) {
        out += " " + std::to_string(values[i]);
    }
    out += "\n";
}

// Turns the mesh into text in a fixed order, so that two meshes can be compared as strings and a
// mismatch shows up as a differing line. Points and normals are dumped with four components, UVs
// with two.
void DumpStreamedMesh(NZynMesh* mesh, std::string& out) {
    for (int i = 0; i < mesh->GetControlPointsCount(); ++i) {
        AppendNumbers(out, "p", &mesh->GetControlPoints()[i][0], 4);
    }
    for (int i = 0; i < mesh->GetNormalsCount(); ++i) {
        AppendNumbers(out, "n", &mesh->GetNormals()[i][0], 4);
    }
    for (int i = 0; i < mesh->GetTextureUVCount(); ++i) {
        AppendNumbers(out, "uv", &mesh->GetTextureUV()[i][0], 2);
    }
    // The mapping modes go into the text because equal index arrays mean different things under
    // different modes.
    out += "uvmode " + std::to_string(mesh->GetTextureUVMappingMode()) + " materialmode " +
           std::to_string(mesh->GetMaterialMappingMode()) + "\n";
    for (int i = 0; i < mesh->GetPolygonCount(); ++i) {
        out += "f";
        // Each corner is written as point index/UV index, both counted from 0, unlike the numbers
        // in the OBJ text. Normals have no index here; their order in the list above stands for
        // them.
        for (int k = 0; k < mesh->GetPolygonSize(i); ++k) {
            out += " " + std::to_string(mesh->GetPolygonVertex(i, k)) + "/" +
                   std::to_string(mesh->GetTextureUVIndex(i, k));
        }
        out += "\n";
    }
    // The layer and each of its elements may be missing. A missing element leaves no "mi" or "ti"
    // line, while one with an empty array leaves the bare tag, so the two cases stay apart in the
    // dump.
    NZynLayer* layer = mesh->GetLayer(0);
    if (layer != nullptr && layer->GetMaterials() != nullptr) {
        const NBlockArray<int>& indices = layer->GetMaterials()->GetIndexArray();
        AppendIndices(out, "mi", indices.GetArray(), indices.GetCount());
    }
    if (layer != nullptr && layer->GetTextures() != nullptr) {
        const NBlockArray<int>& indices = layer->GetTextures()->GetIndexArray();
        AppendIndices(out, "ti", indices.GetArray(), indices.GetCount());
    }
    for (int i = 0; i < mesh->GetMaterialCount(); ++i) {
        out += std::string("material ") + mesh->GetMaterial(i)->GetName() + "\n";
    }
    for (int i = 0; i < mesh->GetTextureCount(); ++i) {
        out += std::string("texture ") + mesh->GetTexture(i)->GetName() + "\n";
    }
}

// Walks the tree depth first: the node's line, then its mesh, then its children in order. A change
// in the order of the children therefore changes the dump.
void DumpStreamedNode(NZynNode* node, std::string& out) {
    out +=
        std::string("node ") + node->GetName() + " shading " + std::to_string(node->GetShadingMode()) + "\n";
    NZynNodeAttribute* attribute = node->GetNodeAttribute();
    // The static_cast checks nothing at run time, so the attribute's type is tested first; a node
    // with no attribute or another kind of it gives its name line alone.
    if (attribute != nullptr && attribute->GetAttributeType() == AttributeTypeMesh) {
        DumpStreamedMesh(static_cast<NZynMesh*>(attribute), out);
    }
    for (int i = 0; i < node->GetChildCount(); ++i) {
        DumpStreamedNode(node->GetChild(i), out);
    }
}

// The scene under the root and every object of the manager in the order made.
std::string DumpStreamedRead(NZynObjectManager& manager, NZynScene* scene) {
    std::string out;
    DumpStreamedNode(scene->GetRootNode(), out);
    // The manager's lists are dumped besides the tree, so an object that one way of reading makes
    // and leaves out of the scene, or makes in another order, shows up too.
    for (int i = 0; i < manager.GetNodeCount(); ++i) {
        out += std::string("made node ") + manager.GetNode(i)->GetName() + "\n";
    }
    for (int i = 0; i < manager.GetNodeAttributeCount(); ++i) {
        out += "made attribute " + std::to_string(manager.GetNodeAttribute(i)->GetAttributeType()) + "\n";
    }
    for (int i = 0; i < manager.GetMaterialCount(); ++i) {
        out += std::string("made material ") + manager.GetMaterial(i)->GetName() + "\n";
    }
    for (int i = 0; i < manager.GetTextureCount(); ++i) {
        out += std::string("made texture ") + manager.GetTexture(i)->GetName() + "\n";
    }
    return out;
}

class ObjStreamingTest : public zyntest::SideFormatTest {
protected:
    // Holds plain values and copied text and no pointers into the scene, so it stays valid after
    // ReadWith has destroyed the objects it describes.
    struct Outcome {
        bool done;
        int code;
        std::string status;
        std::string dump;
    };
    // Reads the OBJ (and its library) from memory or from files, streaming allowed or not.
    Outcome ReadWith(const std::string& obj, const std::string& mtl, bool streaming, bool fromFile) {
        // A manager for each read: the "made ..." lines then list the objects of this read and
        // nothing from an earlier one.
        NZynObjectManager own;
        NZynScene* target = own.CreateScene();
        NStreamOptionsObj* options = NStreamOptionsObj::Create();
        options->Construct(nullptr);
        options->SetOptionValue(NStreamOptionsBase::OptionCreateReferenceNode, 0);
        NReaderObj reader(&own);
        reader.SetStreaming(streaming);
        Outcome outcome{};
        if (fromFile) {
            // The library has to lie beside the OBJ under the name that the texts' "mtllib
            // lib.mtl" gives; the read from memory gets it as a view instead.
            zyntest::WriteText(folder / "streamed.obj", obj);
            zyntest::WriteText(folder / "lib.mtl", mtl);
            // An EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a
            // function that returns an Outcome.
            EXPECT_TRUE(reader.OpenInput(Path("streamed.obj").c_str()));
            outcome.done = reader.Read(target, options);
        } else {
            const std::string_view library = mtl;
            outcome.done = reader.ReadMemory(target, options, obj, &library, "streamed.obj");
        }
        // Status, code and dump are taken before DestroyAll below, because the dump walks the
        // objects that it destroys.
        NString status;
        reader.GetStatusText(status);
        outcome.status = status.Buffer();
        outcome.code = reader.GetLastErrorID();
        outcome.dump = DumpStreamedRead(own, target);
        options->Destroy();
        own.DestroyAll();
        return outcome;
    }
};

const char* const StreamingLibrary = "newmtl red\nKd 1 0 0\nnewmtl tex\nKd 0 1 0\nmap_Kd t.png\n"
                                     "newmtl blue\nKd 0 0 1\nillum 1\nnewmtl tex2\nmap_Kd u.png\n";

// A strip of n quads as faces "f a/a/a ..." over its own vertices, UVs and normals from number first.
std::string StreamingStrip(int first, int n, bool uvs = true, bool normals = true) {
    std::string text;
    // Each step writes a "v", a "vt" and a "vn", also when the faces name no UVs or normals. The
    // three counts stay equal, so one number k serves for all three, and the next strip's numbers
    // still fit.
    for (int i = 0; i <= n; ++i) {
        for (int r = 0; r < 2; ++r) {
            text +=
                "v " + std::to_string(i) + ".5 " + std::to_string(r) + " " + std::to_string(first % 5) + "\n";
            text += "vt " + std::to_string(i % 3) + " " + std::to_string(r) + "\nvn 0 " + std::to_string(r) +
                    " 1\n";
        }
    }
    for (int i = 0; i < n; ++i) {
        const int a = first + 2 * i;
        // The corners go round the quad: with first 1 the first face is 1 2 4 3, that is (0.5, 0),
        // (0.5, 1), (1.5, 1), (1.5, 0). In the order 1 2 3 4 its edges would cross. Vertices a + 2
        // and a + 3 are shared with the next quad.
        const int corners[4] = {a, a + 1, a + 3, a + 2};
        text += "f";
        for (int c : corners) {
            const std::string k = std::to_string(c);
            // For vertex 3 this gives "3/3/3", "3/3" without normals, "3//3" without UVs and "3"
            // with neither.
            text += " " + k + (uvs ? "/" + k : normals ? "/" : "") + (normals ? "/" + k : "");
        }
        text += "\n";
    }
    return text;
}

TEST_F(ObjStreamingTest, StreamedAndGatheredFacesGiveTheSameScene) {
    // Negative numbers count back from the last element read so far. In the second file the strip
    // has 8 vertices, so its pentagon names 8, 7, 5, 6 and 1.
    const std::vector<std::pair<const char*, std::string>> files = {
        {"contiguous groups, two materials and a texture",
         "mtllib lib.mtl\ng b\nusemtl red\n" + StreamingStrip(1, 6) + "usemtl tex\n" + StreamingStrip(15, 3) +
             "g a\nusemtl blue\n" + StreamingStrip(23, 4) + "f -1/-1/-1 -2/-2/-2 -3/-3/-3\n"},
        {"faces before any material, numbers counted back, a pentagon",
         "mtllib lib.mtl\n" + StreamingStrip(1, 3) +
             "f -1/-1/-1 -2/-2/-2 -4/-4/-4 -3/-3/-3 1/1/1\nusemtl red\n" + "f 1/1/1 2/2/2 3/3/3\n"},
        {"textured and untextured faces in one group",
         "mtllib lib.mtl\ng t\nusemtl tex\n" + StreamingStrip(1, 2) + "usemtl red\nf 1/1/1 2/2/2 3/3/3\n" +
             "usemtl tex2\nf 3/3/3 2/2/2 1/1/1\n"},
        {"rising smoothing groups, then falling ones, then faces without normals",
         "g up\ns 1\n" + StreamingStrip(1, 2) + "s 2\nf 1/1/1 2/2/2 3/3/3\ng down\ns 2\n" +
             StreamingStrip(7, 2) + "s 1\nf 7/7/7 8/8/8 9/9/9\ng bare\n" +
             StreamingStrip(13, 2, true, false)},
        {"a group met again after another one", "g x\n" + StreamingStrip(1, 2) + "g y\n" +
                                                    StreamingStrip(7, 2) + "g x\nf 1/1/1 3/3/3 2/2/2\ng z\n" +
                                                    StreamingStrip(13, 1)},
        {"UVs on some corners only, and none at all", "g some\n" + StreamingStrip(1, 1) +
                                                          "f 1//1 2//2 3//3\ng none\n" +
                                                          StreamingStrip(5, 2, false, true)},
        {"a vertex with many UVs and normals, faces before any group",
         [] {
             std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
             for (int i = 0; i < 20; ++i) {
                 text += "vt " + std::to_string(i) + " 0\nvn 0 0 " + std::to_string(i + 1) + "\n";
             }
             for (int round = 0; round < 2; ++round) {
                 // Vertex 1 meets 20 pairs of UV and normal, vertex 2 meets 20 UVs with one
                 // normal, and vertex 3 meets 20 normals with one UV. The second round repeats the
                 // same corners, so each combination is met once as new and once as already known.
                 for (int i = 1; i <= 20; ++i) {
                     const std::string k = std::to_string(i);
                     text += "f 1/" + k + "/" + k + " 2/" + k + "/1 3/1/" + k + "\n";
                 }
             }
             return text;
         }()},
    };
    for (const auto& [what, obj] : files) {
        // The gathered read from memory is the reference for both streamed reads. It must succeed
        // itself, or two equal failures would pass for agreement.
        const Outcome gathered = ReadWith(obj, StreamingLibrary, false, false);
        EXPECT_TRUE(gathered.done) << what;
        for (bool fromFile : {false, true}) {
            const Outcome streamed = ReadWith(obj, StreamingLibrary, true, fromFile);
            EXPECT_EQ(streamed.done, gathered.done) << what;
            EXPECT_EQ(streamed.code, gathered.code) << what;
            EXPECT_EQ(streamed.status, gathered.status) << what;
            EXPECT_EQ(streamed.dump, gathered.dump) << what << (fromFile ? " (file)" : " (memory)");
        }
    }
}

// The reader reads its text twice: the line reader starts again from the first line, over memory and over a
// file, however far it had read.
TEST_F(ObjStreamingTest, TheLineReaderRewindsMemoryAndFiles) {
    // Holds an empty line and a last line with no line end: both must come out as lines, and the
    // offset must end at all 9 characters.
    const std::string text = "a\nbb\n\nccc";
    for (bool fromFile : {false, true}) {
        NSideLineReader lines;
        if (fromFile) {
            zyntest::WriteText(folder / "lines.txt", text);
            lines.SetDescriptor(OpenRegularFileForReading(Path("lines.txt").c_str()));
        } else {
            lines.SetMemory(text.data(), text.size());
        }
        // The first round reads from the start as opened, the second after a rewind, and the third
        // after a rewind of a reader that was rewound before.
        for (int round = 0; round < 3; ++round) {
            std::string joined;
            std::string_view line;
            while (lines.Next(line)) {
                joined += std::string(line) + "|";
            }
            EXPECT_EQ(joined, "a|bb||ccc|") << round;
            EXPECT_EQ(lines.GetStatus(), NSideLineReader::Ended);
            EXPECT_EQ(lines.GetOffset(), text.size());
            // Stops the test on failure, since the rounds after it would have nothing to read.
            ASSERT_TRUE(lines.Rewind());
            EXPECT_EQ(lines.GetOffset(), 0u);
        }
    }
}

} // namespace
