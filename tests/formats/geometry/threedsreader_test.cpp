// Tests of the 3DS reader: files made with the toolkit (or byte by byte) read into scenes and compared field
// by field, and scenes written with the 3DS writer and read back.
#include "animation/fcurve.h"
#include "attributes/camera.h"
#include "attributes/gobo.h"
#include "attributes/layer.h"
#include "attributes/layerelement.h"
#include "attributes/light.h"
#include "attributes/marker.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/texture.h"
#include "formats/geometry/streamoptionsbase.h"
#include "formats/geometry/threedsaxes.h"
#include "formats/geometry/threedsreader.h"
#include "formats/geometry/threedswriter.h"
#include "formats/geometry/toolkit3ds.h"
#include "foundation/matrix.h"
#include "objectmodel/classid.h"
#include "scene/globalcamerasettings.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/scenelightsettings.h"
#include "scene/takeinfo.h"
#include "scene/takenode.h"
#include "sceneio/iostart.h"
#include "sceneio/scenebase.h"

#include "threedsbytes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace zyn;
using namespace zyntest;

namespace {

// Options objects are given back through their own Destroy() and not with delete. Held in this
// pointer type they are released on each way out of a test, including the early return a failed
// ASSERT makes.
struct OptionsDeleter {
    void operator()(NStreamOptions3ds* options) const { options->Destroy(); }
};
using Options = std::unique_ptr<NStreamOptions3ds, OptionsDeleter>;

// The Reset() puts the object at the option defaults, so a test states only what it changes. The
// fixture turns Rescale off on its own copy; tests that need the plain defaults take a second
// object from here.
Options DefaultOptions() {
    Options options(NStreamOptions3ds::Create());
    options->Reset();
    return options;
}

// A triangle mesh record of the points (x, y, z each) and faces (three corners each).
N3dsMesh MeshRecord(const char* name, const std::vector<float>& points, const std::vector<int>& corners) {
    // The counts come from the lengths of the lists: 12 floats and 6 corners make 4 points and 2
    // faces, and a remainder is dropped by the integer division. Smoothing, texels, groups and
    // matrix are left as Init() makes them, for the test to fill in afterwards.
    N3dsMesh mesh;
    const int faceCount = static_cast<int>(corners.size() / 3);
    // Init() has to come before the loop: it gives the face array its size, and the loop writes to
    // the faces by index without growing it. The vertices are replaced as a whole, so they must
    // hold three floats for each point counted here.
    mesh.Init(static_cast<int>(points.size() / 3), faceCount, false);
    mesh.name = name;
    mesh.vertices = points;
    for (int f = 0; f < faceCount; ++f) {
        for (int c = 0; c < 3; ++c) {
            // The file keeps corners as 16-bit numbers, so a corner given here must lie in 0 to
            // 65535.
            mesh.faces[static_cast<std::size_t>(f)].points[c] =
                static_cast<std::uint16_t>(corners[static_cast<std::size_t>(3 * f + c)]);
        }
        mesh.faces[static_cast<std::size_t>(f)].flags = ToolkitFaceEdgesVisible;
    }
    return mesh;
}

// The unit triangle (0,0,0), (1,0,0), (0,1,0) of the file's XY plane.
N3dsMesh Triangle(const char* name) {
    // With no scale the reader turns file (x, y, z) into scene (x, z, -y), so these points are
    // expected back as (0, 0, 0), (1, 0, 0) and (0, 0, -1), and the face looks along the scene's
    // +Y.
    return MeshRecord(name, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
}

// Sets the frame only. Flags, tension, continuity and bias stay as constructed;
// AnimatedTracksBecomeTcbKeysInFrameOrder sets them by hand on one key.
N3dsKeyHeader Header(int frame) {
    N3dsKeyHeader header;
    header.frame = frame;
    return header;
}

// One key for the tracks of three numbers: positions, scales, targets and light colours. Places
// are given in the file's axes, so a position of (1, 2, 3) is expected as (1, 3, -2) in the scene;
// colours are red, green, blue and are not turned.
N3dsVectorKey VectorKey(int frame, float x, float y, float z) {
    N3dsVectorKey key;
    key.header = Header(frame);
    key.value[0] = x;
    key.value[1] = y;
    key.value[2] = z;
    return key;
}

// The angle is in radians, and in a track of several keys it is the turn since the key before and
// not the absolute one: 0, 30 and 30 degrees in the file stand for 0, 30 and 60.
N3dsRotationKey RotationKey(int frame, float angle, float x, float y, float z) {
    N3dsRotationKey key;
    key.header = Header(frame);
    key.angle = angle;
    key.axis[0] = x;
    key.axis[1] = y;
    key.axis[2] = z;
    return key;
}

// Makes a mesh node record with empty tracks, to which a test adds its keys. The instance becomes
// part of the node's name: "B" with instance "1" is read as "B.1", and a child must give that
// joined name as its parent.
N3dsMotion MeshMotion(const char* name, const char* parent = "", const char* instance = "") {
    N3dsMotion motion;
    motion.Init(N3dsMotionKind::Mesh, N3dsTrackCounts{});
    motion.name = name;
    motion.parent = parent;
    motion.instance = instance;
    return motion;
}

// Gives null when the node or its current take is missing. Values() and Times() take that null as
// an empty curve, so a missing node shows up in them as a wrong list and not as a crash. Callers
// that use the curve directly must know the node is there.
NFCurve* Curve(NZynNode* node, NZynTakeChannel channel) {
    NZynTakeNode* take = node != nullptr ? node->GetCurrentTakeNode() : nullptr;
    return take != nullptr ? take->GetNamedCurve(channel) : nullptr;
}

// Lists key values only. A curve without keys gives an empty list even when it holds a static
// value, so tests of static tracks ask the curve's GetValue() instead. Lists are compared for
// equality, which works because the expected numbers, such as 0.75, have exact binary forms.
std::vector<double> Values(const NFCurve* curve) {
    std::vector<double> values;
    for (int i = 0; curve != nullptr && i < curve->KeyGetCount(); ++i) {
        values.push_back(curve->KeyAt(i).GetValue());
    }
    return values;
}

// The companion of Values(), in the same key order, so that entry i of both lists belongs to one
// key. Times are compared exactly, without tolerance.
std::vector<NTime> Times(const NFCurve* curve) {
    std::vector<NTime> times;
    for (int i = 0; curve != nullptr && i < curve->KeyGetCount(); ++i) {
        times.push_back(curve->KeyAt(i).GetTime());
    }
    return times;
}

// Compares the first three components and leaves the fourth alone. The default tolerance suits
// coordinates that went through the file's floats; rotations are given a wider one, because they
// also pass through angle conversions.
void ExpectVector(const NZynVector4& value, double x, double y, double z, double tolerance = 1e-5) {
    EXPECT_NEAR(value[0], x, tolerance);
    EXPECT_NEAR(value[1], y, tolerance);
    EXPECT_NEAR(value[2], z, tolerance);
}

// Fixture for one file in a folder of its own. A test fills "out", writes it to "path" and reads
// it into the fixture's manager or into a fresh one. Each reader lives only inside a helper, so
// what a test wants to know about it afterwards is copied into the members. The database and the
// file stay after a read, which lets a test read the same file again with other options.
class Reader3dsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The IO layer and the class registry are set up before the first scene and the first
        // options object are made below.
        StartIoLayer();
        EnsureClassRegistry();
        // mkdtemp() writes the folder's real name over the six X characters, so the pattern must
        // be a writable array and not a pointer to a literal. The unique name keeps tests that run
        // at the same time out of each other's files.
        char pattern[] = "/tmp/threedsreader-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        path = folder + "/scene.3ds";
        scene = manager.CreateScene();
        ASSERT_TRUE(out.Create());
        options = DefaultOptions();
        // With Rescale off the scale is the file's master scale alone, so coordinates can be
        // compared in file units. Left on, a master scale of 1 would multiply each length by 2.54.
        // Tests about scaling turn the option on again.
        options->SetOptionValue(NStreamOptionsBase::OptionRescale, 0);
    }
    // gtest runs this after a failed ASSERT too, so the folder does not outlive the test. The
    // quotes keep the folder name one argument for the shell.
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    // Writes the toolkit database under construction to the file.
    void WriteFile() {
        // A failed ASSERT in here leaves only this helper: the test is marked as failed but goes
        // on after the call. "out" is left as it is, so a test can add records to it and write
        // again.
        NToolkitFile3ds file;
        ASSERT_TRUE(file.Create(path.c_str()));
        ASSERT_TRUE(out.Write(file));
        ASSERT_TRUE(file.Close());
    }

    // Writes the database and reads the file into the scene with the options.
    bool WriteAndRead() {
        // Reads into the fixture's own manager and scene. A second call in one test would add to
        // what the first one read, so tests that read twice use ReadInto() with a fresh manager.
        WriteFile();
        return ReadFile();
    }

    // Reads whatever lies at "path" at this moment, without writing the database first.
    // FileErrorsAndTheFileHandle uses that to read text it put there itself.
    bool ReadFile() { return ReadInto(manager, scene); }

    // Reads the file into a scene of another manager, with the options.
    bool ReadInto(NZynObjectManager& into, NZynScene* target) {
        // The reader is made for each call, so no flag or error of an earlier read carries over.
        // When the file cannot be opened, only lastError is updated; the text, status, scale and
        // open state still tell of the read before.
        NReader3ds reader(&into);
        if (!reader.OpenInput(path.c_str())) {
            lastError = reader.GetLastErrorID();
            return false;
        }
        // The result is kept in a variable because the reader has to be questioned afterwards, and
        // after a refused read as well: its error and its open file handle are what some tests
        // check, and both are gone once the reader is destroyed here.
        const bool read = reader.Read(target, options.get());
        lastError = reader.GetLastErrorID();
        lastErrorText = reader.GetLastErrorString();
        reader.GetStatusText(status);
        fileStillOpen = reader.IsFileOpen();
        scale = reader.GetScale();
        return read;
    }

    // Writes a scene with the 3DS writer, with the options.
    bool WriteScene(NZynObjectManager& from, NZynScene* written) {
        // Write() is reached only when Open() succeeded, and the result of Close() counts too, so
        // a file that could not be finished is not taken for a written one. The writer gets the
        // same options object as ReadInto(), so Rescale and the reference node apply in both
        // directions of a round trip.
        NWriter3ds writer(&from);
        if (!writer.Open(path.c_str()) || !writer.Write(written, options.get())) {
            return false;
        }
        return writer.Close();
    }

    // Reads from memory, with no file involved, for files a test builds byte by byte. It goes into
    // the fixture's scene each time, and sets only the error code and text; scale, status and
    // fileStillOpen are not touched.
    bool ReadBytes(const Bytes& image) {
        NReader3ds reader(&manager);
        const bool read = reader.ReadImage(scene, options.get(), image.data(), image.size());
        lastError = reader.GetLastErrorID();
        lastErrorText = reader.GetLastErrorString();
        return read;
    }

    // Looks through the whole manager, so it also finds nodes that were there before the read.
    // Where a name occurs twice this gives the first one, and a test asks the manager for index 1
    // to get the second.
    NZynNode* Node(const char* name) { return manager.FindNodeByName(name); }
    // Null stands for both a missing node and a node without a mesh. The cast is sound because the
    // attribute was asked for by its mesh type.
    NZynMesh* MeshOf(const char* name) {
        NZynNode* node = Node(name);
        return node != nullptr ? static_cast<NZynMesh*>(node->GetNodeAttributeOfType(AttributeTypeMesh))
                               : nullptr;
    }
    // Looks the take up by the name the reader declares, null when the scene has no such take.
    NZynTakeInfo* Take() { return scene->GetTakeInfo(NReader3ds::TakeName); }

    // Declared first, so it is destroyed last, after the options and the database. The scene is a
    // plain pointer to an object this manager made, and the tests never delete it.
    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    NToolkit3ds out;
    Options options;
    std::string folder;
    std::string path;
    // Starts at -1, a value no test expects, so a check made before any read cannot pass by
    // accident.
    int lastError = -1;
    std::string lastErrorText;
    NString status;
    bool fileStillOpen = false;
    double scale = 0.0;
};

// ---- Driver and options ----

TEST_F(Reader3dsTest, OptionsSetEveryFlagAndTheTakeName) {
    // One small file serves each reader of this test; what changes from row to row is the options
    // only.
    out.PutMesh(Triangle("T"));
    WriteFile();
    // Each flag read from its option, every one turned from its default.
    struct Row {
        // Pairs an option with the getter of the flag it should set. The getter is a member
        // function pointer held in a std::function, so it can be called with the reader as its
        // argument.
        int option;
        std::function<bool(const NReader3ds&)> flag;
    };
    const Row rows[] = {
        {NStreamOptionsBase::OptionTextureMapping, &NReader3ds::GetTextureMapping},
        {NStreamOptionsBase::OptionMaterials, &NReader3ds::GetMaterials},
        {NStreamOptionsBase::OptionAnimation, &NReader3ds::GetAnimation},
        {NStreamOptionsBase::OptionGeometries, &NReader3ds::GetGeometries},
        {NStreamOptionsBase::OptionLights, &NReader3ds::GetLights},
        {NStreamOptionsBase::OptionCamera, &NReader3ds::GetCamera},
        {NStreamOptionsBase::OptionReduceKeys, &NReader3ds::GetReduceKeys},
        {NStreamOptionsBase::OptionAmbientLight, &NReader3ds::GetAmbientLight},
        {NStreamOptionsBase::OptionSmoothGroup, &NReader3ds::GetSmoothGroup},
        {NStreamOptionsBase::OptionCreateReferenceNode, &NReader3ds::GetCreateReferenceNode},
        {NStreamOptionsBase::OptionRescale, &NReader3ds::GetRescale},
    };
    Options defaults = DefaultOptions();
    for (const Row& row : rows) {
        NZynObjectManager own;
        NZynScene* target = own.CreateScene();
        NReader3ds reader(&own);
        // Taken before any read, so it is the value the reader was constructed with. The test then
        // asks for the opposite, which makes a flag that ignores its option visible whichever way
        // the default points.
        const bool before = row.flag(reader);
        // The construction defaults are the option defaults.
        EXPECT_EQ(before, defaults->IsOptionOn(row.option)) << row.option;
        Options changed = DefaultOptions();
        changed->SetOptionValue(row.option, before ? 0 : 1);
        ASSERT_TRUE(reader.OpenInput(path.c_str()));
        ASSERT_TRUE(reader.Read(target, changed.get())) << row.option;
        EXPECT_EQ(row.flag(reader), !before) << row.option;
        EXPECT_STREQ(changed->GetTakeName(), "default take");
        // Options missing or of another class: error 6, the flags of the last read kept, the read goes on.
        NZynScene* second = own.CreateScene();
        // The successful read above closed the file, so it has to be opened again. Since the flag
        // was turned from its default in that read, finding it still turned shows that a read
        // without options keeps the old flags and does not go back to defaults.
        ASSERT_TRUE(reader.OpenInput(path.c_str()));
        EXPECT_TRUE(reader.Read(second, nullptr));
        EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorOptionsNotSet);
        EXPECT_EQ(row.flag(reader), !before) << row.option;
    }
    // Only the value 1 turns an option on.
    NReader3ds reader(&manager);
    // 2 is neither of the two values used for on and off; the reader must take it as off, so a
    // test for "not zero" would be wrong here.
    options->SetOptionValue(NStreamOptionsBase::OptionMaterials, 2);
    ASSERT_TRUE(reader.OpenInput(path.c_str()));
    ASSERT_TRUE(reader.Read(scene, options.get()));
    EXPECT_FALSE(reader.GetMaterials());
    // The option object the reader hands out is a reset NStreamOptions3ds.
    NStreamOptions* handed = reader.GetReadOptions(true);
    ASSERT_NE(handed, nullptr);
    // Rescale is on in this object although the fixture's own options have it off, so it is a
    // fresh object at its defaults and not the one last read with. The caller owns it and has to
    // destroy it.
    EXPECT_TRUE(handed->Is(NStreamOptions3ds::ClassIndex()));
    EXPECT_TRUE(static_cast<NStreamOptions3ds*>(handed)->IsOptionOn(NStreamOptionsBase::OptionRescale));
    handed->Destroy();
}

TEST_F(Reader3dsTest, ScaleFollowsRescaleAndMasterScale) {
    struct Row {
        bool rescale;
        float master;
        double scale;
    };
    // The scale is the master scale, times 2.54 when Rescale is on: 2 gives 5.08 with it and 2
    // without. A master scale of zero or less counts as 1, so -3 with Rescale gives 2.54 and 0
    // without it gives 1.
    const Row rows[] = {{true, 1.0f, 2.54}, {true, 2.0f, 5.08}, {true, 0.0f, 2.54}, {true, -3.0f, 2.54},
                        {false, 2.0f, 2.0}, {false, 0.0f, 1.0}, {false, 0.5f, 0.5}};
    for (const Row& row : rows) {
        // Each row starts the database again, so that neither the master scale nor the mesh of the
        // row before is written with this one.
        ASSERT_TRUE(out.Create());
        N3dsMeshSettings settings;
        settings.masterScale = row.master;
        out.PutMeshSettings(settings);
        out.PutMesh(MeshRecord("T", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}));
        options->SetOptionValue(NStreamOptionsBase::OptionRescale, row.rescale ? 1 : 0);
        // A fresh manager for each row; otherwise the search for "T" below could find the node of
        // an earlier row.
        NZynObjectManager own;
        NZynScene* target = own.CreateScene();
        WriteFile();
        ASSERT_TRUE(ReadInto(own, target));
        EXPECT_NEAR(scale, row.scale, 1e-9) << row.rescale << " " << row.master;
        // Vertices are lengths: (1, 0, 0) becomes (scale, 0, 0).
        NZynNode* node = own.FindNodeByName("T");
        ASSERT_NE(node, nullptr);
        auto* mesh = static_cast<NZynMesh*>(node->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr);
        // Point 1 lies at x = 1 in the file, so its x in the scene is the scale itself: 5.08 for a
        // master scale of 2 with Rescale on.
        EXPECT_NEAR(mesh->GetControlPoints()[1][0], row.scale, 1e-6);
    }
}

TEST_F(Reader3dsTest, FileErrorsAndTheFileHandle) {
    NReader3ds reader(&manager);
    // A reader whose open failed can still be asked to read: it refuses with the same error and
    // needs no file for that.
    EXPECT_FALSE(reader.OpenInput((folder + "/missing.3ds").c_str()));
    EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorFileNotOpened);
    EXPECT_FALSE(reader.IsFileOpen());
    EXPECT_FALSE(reader.Read(scene, options.get()));
    EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorFileNotOpened);

    // A successful read closes the file; a failed one keeps the handle until FileClose.
    out.PutMesh(Triangle("T"));
    ASSERT_TRUE(WriteAndRead());
    EXPECT_FALSE(fileStillOpen);
    // Replaces the valid file by plain text at the same path, so opening still succeeds and the
    // refusal has to come from the contents.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a 3ds file at all";
    NZynScene* before = scene;
    // The bad file is read into a scene of its own. That way the counts below can tell apart what
    // the first read made, one child in "before", from what the refused read left behind, which
    // must be nothing.
    scene = manager.CreateScene();
    EXPECT_FALSE(ReadFile());
    EXPECT_EQ(lastError, NReader::ErrorFileCorrupted);
    EXPECT_EQ(lastErrorText, "File is corrupted");
    EXPECT_TRUE(fileStillOpen);
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
    EXPECT_EQ(before->GetRootNode()->GetChildCount(), 1);
}

TEST_F(Reader3dsTest, InputsLib3dsAloneMishandlesEndInCodeZero) {
    // A key track whose count, the last number, claims 2^31 keys while no key data follows it. The
    // count has to be checked against the bytes left in the chunk before memory is sized by it.
    Bytes hugeTrack;
    PutWord(hugeTrack, 0);
    PutDword(hugeTrack, 0);
    PutDword(hugeTrack, 0);
    PutDword(hugeTrack, 0x80000000u);
    // The valid file the cut cases are made from. Its face chunk starts at byte 72 and takes 6
    // bytes of header, 2 of count and 8 for the single face, so the file is 88 bytes long. Without
    // its last byte it ends at 87, inside that chunk; with 3 bytes it cannot even hold the 6-byte
    // header of the main chunk.
    const Bytes whole = MeshFile(Points(3, 3), Faces(1, {0, 1, 2, 7}));
    // A count past its chunk keeps the plain text; a file shorter than its chunks says where it ends.
    const struct {
        Bytes image;
        const char* text;
    } cases[] = {
        {KeyframerFile(ObjectNode(0, 65535, "A", Chunk(0xB020, hugeTrack))), "File is corrupted"}, // 2^31 keys
        {MeshFile(Points(3, 3), Faces(50000, {0, 1, 2, 7})), "File is corrupted"}, // faces past the chunk
        {MeshFile(Points(1000, 3), Faces(1, {0, 1, 2, 7})), "File is corrupted"}, // points past the chunk
        {Bytes(whole.begin(), whole.end() - 1),
         "The 3DS file ends at byte 87, inside the chunk 0x4120 at byte 72; the file is cut."},
        {Bytes(whole.begin(), whole.begin() + 3),
         "The 3DS file ends at byte 3, inside the header of its main chunk; the file is cut."},
    };
    // Counting the manager's nodes as well as the root's children also catches nodes that a
    // refused read made but never hung into the scene.
    const int nodesBefore = manager.GetNodeCount();
    for (const auto& c : cases) {
        // Each image goes into the same manager and scene. After the loop these must be as they
        // were, and the whole file must still read into them.
        EXPECT_FALSE(ReadBytes(c.image));
        EXPECT_EQ(lastError, NReader::ErrorFileCorrupted);
        EXPECT_EQ(lastErrorText, c.text);
    }
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
    EXPECT_EQ(manager.GetNodeCount(), nodesBefore);
    // The whole file reads.
    EXPECT_TRUE(ReadBytes(whole));
    EXPECT_NE(Node("Tri"), nullptr);
}

TEST_F(Reader3dsTest, ProjectAndEditorMainChunksRead) {
    // The same mesh is wrapped in each of the three main chunk ids and must come out the same. The
    // managers are separate, so a "Tri" found below was read under the id being tried.
    for (unsigned main : {0x4D4Du, 0xC23Du, 0x3DAAu}) {
        NZynObjectManager own;
        NZynScene* target = own.CreateScene();
        NReader3ds reader(&own);
        const Bytes image = MeshFile(Points(3, 3), Faces(1, {0, 1, 2, 7}), main);
        ASSERT_TRUE(reader.ReadImage(target, options.get(), image.data(), image.size())) << std::hex << main;
        NZynNode* node = own.FindNodeByName("Tri");
        ASSERT_NE(node, nullptr) << std::hex << main;
        auto* mesh = static_cast<NZynMesh*>(node->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetPolygonCount(), 1);
        // Points (i, 0, 0).
        EXPECT_DOUBLE_EQ(mesh->GetControlPoints()[2][0], 2.0);
    }
}

// ---- Scene settings, materials, textures ----

TEST_F(Reader3dsTest, AmbientAndBackgroundColours) {
    // These numbers are exact in binary floating point, so the tolerances below can be tight. The
    // three channels differ, so swapped channels would be noticed.
    N3dsMeshSettings settings;
    settings.ambient[0] = 0.25f;
    settings.ambient[1] = 0.5f;
    settings.ambient[2] = 0.75f;
    out.PutMeshSettings(settings);
    N3dsBackground background;
    // Only red and blue are set. Green keeps its constructed value and is expected back as 0.
    background.solid[0] = 0.125f;
    background.solid[2] = 1.0f;
    out.PutBackground(background);
    N3dsCamera camera;
    camera.name = "Cam";
    out.PutCamera(camera);
    ASSERT_TRUE(WriteAndRead());
    const NZynColor ambient = scene->GetLightSettings()->GetAmbientColor();
    EXPECT_NEAR(ambient[0], 0.25, 1e-6);
    EXPECT_NEAR(ambient[1], 0.5, 1e-6);
    EXPECT_NEAR(ambient[2], 0.75, 1e-6);
    // The background colour has to reach each producer camera of the scene's settings, not just
    // the cameras the file brings; the file's own camera is checked after the loop.
    for (int view = 0; view < NZynGlobalCameraSettings::ProducerCount; ++view) {
        const NZynColor color =
            scene->GetGlobalCameraSettings()->GetProducerCamera(view)->GetDefaultBackgroundColor();
        EXPECT_NEAR(color[0], 0.125, 1e-6) << view;
        EXPECT_NEAR(color[1], 0.0, 1e-6) << view;
        EXPECT_NEAR(color[2], 1.0, 1e-6) << view;
    }
    auto* camera3ds = static_cast<NZynCamera*>(Node("Cam")->GetNodeAttribute());
    EXPECT_NEAR(camera3ds->GetDefaultBackgroundColor()[2], 1.0, 1e-6);

    // Ambient Light off: black.
    NZynObjectManager own;
    NZynScene* target = own.CreateScene();
    // The same file is read again, and it holds 0.5 for green. A 0 here therefore comes from the
    // option and not from a file without an ambient colour.
    options->SetOptionValue(NStreamOptionsBase::OptionAmbientLight, 0);
    ASSERT_TRUE(ReadInto(own, target));
    EXPECT_EQ(target->GetLightSettings()->GetAmbientColor()[1], 0.0);
}

TEST_F(Reader3dsTest, MaterialValues) {
    // Shininess doubled up to 1; the file keeps whole percentages.
    struct Row {
        float shininess;
        double expected;
    };
    // Twice the file's value, held at 1: 0.3 gives 0.6, 0.5 just reaches 1, and 0.6 would be 1.2
    // and is cut to 1.
    const Row rows[] = {{0.6f, 1.0}, {0.3f, 0.6}, {0.0f, 0.0}, {0.5f, 1.0}};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        N3dsMaterial material;
        material.name = ("M" + std::to_string(i)).c_str();
        material.ambient[0] = 0.2f;
        material.diffuse[0] = 0.4f;
        material.diffuse[1] = 0.8f;
        material.specular[2] = 0.6f;
        material.shininess = rows[i].shininess;
        material.shininessStrength = 0.75f;
        material.transparency = 0.25f;
        material.selfIllumination = 0.5f;
        out.PutMaterial(material);
    }
    ASSERT_TRUE(WriteAndRead());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        NZynMaterial* material = manager.FindMaterialByName(("M" + std::to_string(i)).c_str());
        ASSERT_NE(material, nullptr) << i;
        EXPECT_NEAR(material->GetShininess(), rows[i].expected, 1e-6) << i;
        // Colours are kept in 8 bits a component, so a value can come back off by a rounding step;
        // 1/255 is one whole step. Shininess and opacity are stored in another way and are held to
        // 1e-6.
        EXPECT_NEAR(material->GetAmbient()[0], 0.2, 1.0 / 255);
        EXPECT_NEAR(material->GetDiffuse()[1], 0.8, 1.0 / 255);
        // Specular: strength x colour x 4/3; emissive: self-illumination x diffuse; opacity 1 - transparency.
        EXPECT_NEAR(material->GetSpecular()[2], 0.75 * 0.6 * 4.0 / 3.0, 0.01);
        // No red was set in the specular colour, so strength and factor have nothing to multiply.
        // For blue they cancel out: 0.75 x 0.6 x 4/3 = 0.6.
        EXPECT_NEAR(material->GetSpecular()[0], 0.0, 1e-9);
        // Emissive follows the diffuse colour channel by channel: a self-illumination of 0.5 gives
        // 0.5 x 0.4 = 0.2 in red and 0.5 x 0.8 = 0.4 in green.
        EXPECT_NEAR(material->GetEmissive()[0], 0.5 * 0.4, 0.01);
        EXPECT_NEAR(material->GetEmissive()[1], 0.5 * 0.8, 0.01);
        EXPECT_NEAR(material->GetOpacity(), 0.75, 1e-6);
    }
}

TEST_F(Reader3dsTest, TexturesAreNamedAfterTheirFilesWithClashSuffixes) {
    // Both materials use the same two picture files but with different strength and tiling, so
    // their textures cannot be shared: the reader has to make a new one for each use and give it a
    // name of its own.
    for (int i = 0; i < 2; ++i) {
        N3dsMaterial material;
        material.name = i == 0 ? "First" : "Second";
        material.hasMap1 = material.hasMap2 = true;
        material.map1.name = "wood.bmp";
        material.map1.percent = i == 0 ? 0.5f : 1.0f;
        material.map2.name = "dirt.bmp";
        material.map2.percent = 0.25f;
        material.map1.tiling = i == 0 ? ToolkitTilingRepeat : ToolkitTilingDecal;
        out.PutMaterial(material);
    }
    // lib3ds keeps materials in name order: this one stays third.
    N3dsMaterial plain;
    // Has no maps: it adds to the count of materials and must not add to the count of textures.
    plain.name = "Third";
    out.PutMaterial(plain);
    ASSERT_TRUE(WriteAndRead());
    struct Row {
        const char* name;
        const char* file;
        double alpha;
    };
    const Row rows[] = {{"wood.bmp", "wood.bmp", 0.5},
                        {"dirt.bmp", "dirt.bmp", 0.25},
                        {"wood.bmp-1", "wood.bmp", 1.0},
                        {"dirt.bmp-1.2", "dirt.bmp", 0.25}};
    // The texture's own name takes the suffix, but its file name has to stay the plain one, or the
    // picture would not be found. Alpha comes from the percentage of the map.
    for (const Row& row : rows) {
        NZynTexture* texture = manager.FindTextureByName(row.name);
        ASSERT_NE(texture, nullptr) << row.name;
        EXPECT_STREQ(texture->GetFileName(), row.file);
        EXPECT_NEAR(texture->GetDefaultAlpha(), row.alpha, 1e-6) << row.name;
        EXPECT_EQ(texture->GetBlendMode(), TextureBlendTranslucent);
    }
    // Two materials with two maps each make four textures, although there are only two picture
    // files.
    EXPECT_EQ(manager.GetTextureCount(), 4);
    // The first map uses the material exactly when it covers less than all of it.
    EXPECT_EQ(manager.FindTextureByName("wood.bmp")->GetMaterialMode(), 0);
    // "wood.bmp" covers 0.5 and gets mode 0, while "wood.bmp-1" covers 1.0 and gets mode 1.
    EXPECT_EQ(manager.FindTextureByName("wood.bmp-1")->GetMaterialMode(), 1);
    // Tiling 1 repeats, anything else clamps.
    EXPECT_EQ(manager.FindTextureByName("wood.bmp")->GetWrapModeU(), TextureWrapRepeat);
    EXPECT_EQ(manager.FindTextureByName("wood.bmp")->GetWrapModeV(), TextureWrapRepeat);
    EXPECT_EQ(manager.FindTextureByName("wood.bmp-1")->GetWrapModeU(), TextureWrapClamp);
    EXPECT_EQ(manager.FindTextureByName("wood.bmp-1")->GetWrapModeV(), TextureWrapClamp);

    // Texture Mapping off: no textures at all.
    NZynObjectManager own;
    NZynScene* target = own.CreateScene();
    // Only the textures go away with this option; the three materials are still read.
    options->SetOptionValue(NStreamOptionsBase::OptionTextureMapping, 0);
    ASSERT_TRUE(ReadInto(own, target));
    EXPECT_EQ(own.GetTextureCount(), 0);
    EXPECT_EQ(own.GetMaterialCount(), 3);
}

TEST_F(Reader3dsTest, TexturePlacementFromScaleOffsetAndRotation) {
    struct Row {
        float us, vs, uo, vo, rotation;
    };
    // The rows take the parts one at a time: scale alone, offset alone, both, a turn alone, and at
    // last all together with different values for u and v, so that mixing up the two axes would
    // show.
    const Row rows[] = {{2, 1, 0, 0, 0},
                        {1, 1, 0.25f, 0.5f, 0},
                        {4, 2, -0.5f, 0.125f, 0},
                        {1, 1, 0, 0, 90},
                        {2, 3, 0.25f, -0.25f, 30}};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        N3dsMaterial material;
        material.name = ("M" + std::to_string(i)).c_str();
        material.hasMap1 = true;
        material.map1.name = ("t" + std::to_string(i) + ".bmp").c_str();
        material.map1.percent = 1.0f;
        material.map1.uScale = rows[i].us;
        material.map1.vScale = rows[i].vs;
        material.map1.uOffset = rows[i].uo;
        material.map1.vOffset = rows[i].vo;
        material.map1.rotation = rows[i].rotation;
        out.PutMaterial(material);
    }
    ASSERT_TRUE(WriteAndRead());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        NZynTexture* texture = manager.FindTextureByName(("t" + std::to_string(i) + ".bmp").c_str());
        ASSERT_NE(texture, nullptr);
        NZynVector4 t, r, s;
        texture->GetTranslation(t);
        texture->GetRotation(r);
        texture->GetScaling(s);
        // Scaling passes unchanged, with 1 for the third axis. The translation depends on it, and
        // the cases with and without a turn use different formulas.
        ExpectVector(s, row.us, row.vs, 1.0);
        // Without a turn the picture is scaled about its middle. Row 2 (scale 4 and 2, offset -0.5
        // and 0.125) gives u = -4 x (0.375 - 0.5) = 0.5 and v = -2 x (0.25 - 0.125) = -0.25. The v
        // offset enters with the opposite sign of the u offset.
        if (row.rotation == 0) {
            ExpectVector(t, -row.us * ((1 - 1 / row.us) * 0.5 + row.uo),
                         -row.vs * ((1 - 1 / row.vs) * 0.5 - row.vo), 0.0);
            ExpectVector(r, 0, 0, 0);
        } else {
            // With a turn the middle of the picture is moved to the origin, scaled, turned by the
            // negated angle and moved back by 0.5. For scale 1, no offset and 90 degrees: x = y =
            // -0.5, the cosine is 0 and the sine -1, so the translation is (0, 1, 0).
            const double x = -(row.uo + 0.5) * row.us;
            const double y = -(0.5 - row.vo) * row.vs;
            const double a = -row.rotation * M_PI / 180.0;
            ExpectVector(t, x * std::cos(a) - y * std::sin(a) + 0.5, x * std::sin(a) + y * std::cos(a) + 0.5,
                         0.0);
            ExpectVector(r, 0, 0, -row.rotation);
        }
    }
    // The worked case: u scale 2, no offset, no turn: translation (-0.5, 0, 0).
    NZynVector4 t;
    manager.FindTextureByName("t0.bmp")->GetTranslation(t);
    ExpectVector(t, -0.5, 0.0, 0.0);
}

// ---- Meshes ----

TEST_F(Reader3dsTest, MeshMatrixIsUndoneUnlessItIsSingular) {
    // A mesh whose matrix moves it by (5, 0, 0) and turns it a quarter about Z: the vertices in the file are
    // placed; the reader takes them back to the object's frame.
    N3dsMesh placed = MeshRecord("Placed", {5, 0, 0, 5, 2, 0, 4, 0, 3}, {0, 1, 2});
    // The first three rows say where the object's X, Y and Z axes go, the fourth is its origin.
    // Local (2, 0, 0) is placed at 2 x (0, 1, 0) + (5, 0, 0) = (5, 2, 0), which is point 1 of the
    // record; the reader has to apply the inverse.
    const float turned[4][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {5, 0, 0}};
    std::memcpy(placed.matrix, turned, sizeof turned);
    out.PutMesh(placed);
    // Determinant 1e-9: taken as the identity; the vertices stay as they are.
    N3dsMesh flat = MeshRecord("Flat", {1, 2, 3, 4, 5, 6, 7, 8, 10}, {0, 1, 2});
    // Three factors of 1e-3 multiply to the determinant 1e-9. The origin (9, 9, 9) is there to
    // give the matrix away: if any part of it were applied, the points would come back shifted or
    // blown up, while now (1, 2, 3) must become just (1, 3, -2).
    const float tiny[4][3] = {{1e-3f, 0, 0}, {0, 1e-3f, 0}, {0, 0, 1e-3f}, {9, 9, 9}};
    std::memcpy(flat.matrix, tiny, sizeof tiny);
    out.PutMesh(flat);
    ASSERT_TRUE(WriteAndRead());
    NZynMesh* mesh = MeshOf("Placed");
    ASSERT_NE(mesh, nullptr);
    // (5, 2, 0) - (5, 0, 0) = (0, 2, 0) in the turned frame is (2, 0, 0) locally; Y-up: (2, 0, 0).
    const NZynVector4* points = mesh->GetControlPoints();
    ExpectVector(points[0], 0, 0, 0);
    ExpectVector(points[1], 2, 0, 0);
    // (4, 0, 3) - origin = (-1, 0, 3): local (0, 1, 3) -> Y-up (0, 3, -1).
    ExpectVector(points[2], 0, 3, -1);
    NZynMesh* flatMesh = MeshOf("Flat");
    ASSERT_NE(flatMesh, nullptr);
    ExpectVector(flatMesh->GetControlPoints()[0], 1, 3, -2);
    ExpectVector(flatMesh->GetControlPoints()[2], 7, 10, -8);
}

TEST_F(Reader3dsTest, SmoothingGroupsSplitSharedVertices) {
    // Two faces sharing points 1 and 2.
    struct Row {
        std::uint32_t first, second;
        bool smoothGroup;
        int controlPoints;
        int secondFace[3];
    };
    // The two numbers are bit masks of groups, and two faces share a point when their masks have a
    // bit in common: 1 & 2 is 0 and splits, 1 & 3 is 1 and shares.
    const Row rows[] = {
        {1, 2, true, 6, {4, 5, 3}},  // no shared bit: points 1 and 2 split
        {1, 3, true, 4, {2, 1, 3}},  // a shared bit: one control point, mask 3
        {1, 2, false, 4, {2, 1, 3}}, // Smooth Group off: one control point per point
        {0, 1, true, 6, {4, 5, 3}},  // a face without group shares with no other face
        {1, 0, true, 6, {4, 5, 3}},  // ... and finds the entries made for it
        {0, 0, true, 4, {2, 1, 3}},  // no face in any group: as a mesh without smoothing array
        {4, 4, true, 4, {2, 1, 3}},
    };
    for (const Row& row : rows) {
        NZynObjectManager own;
        NZynScene* target = own.CreateScene();
        ASSERT_TRUE(out.Create());
        N3dsMesh mesh = MeshRecord("Pair", {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 1, 2, 2, 1, 3});
        // Both faces use points 1 and 2. When they split, the second face gets new control points
        // added behind the four of the file, in the order it meets them: point 2 becomes 4, point
        // 1 becomes 5, and point 3, which it alone uses, stays 3. That gives six control points
        // and the corners 4, 5, 3.
        mesh.smoothing = {row.first, row.second};
        out.PutMesh(mesh);
        WriteFile();
        options->SetOptionValue(NStreamOptionsBase::OptionSmoothGroup, row.smoothGroup ? 1 : 0);
        ASSERT_TRUE(ReadInto(own, target));
        auto* read = static_cast<NZynMesh*>(own.FindNodeByName("Pair")->GetNodeAttribute());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetControlPointsCount(), row.controlPoints) << row.first << " " << row.second;
        // Normals are kept one for each control point, so a split point also has two normals, and
        // the index of a corner serves for both arrays.
        EXPECT_EQ(read->GetNormalsCount(), row.controlPoints);
        ASSERT_EQ(read->GetPolygonCount(), 2);
        for (int c = 0; c < 3; ++c) {
            // The first face met keeps the file's numbering; only a later face can be sent to a
            // new control point.
            EXPECT_EQ(read->GetPolygonVertex(0, c), c);
            EXPECT_EQ(read->GetPolygonVertex(1, c), row.secondFace[c])
                << row.first << " " << row.second << " " << c;
        }
        // Every corner's control point holds its source point; UVs are indexed by the source point.
        const int sources[2][3] = {{0, 1, 2}, {2, 1, 3}};
        // The four source points in the scene's axes, (x, 0, -y) for a flat mesh. The table is
        // indexed by source point, so a split point is still expected at the place it was copied
        // from.
        const double expected[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, -1}, {1, 0, -1}};
        for (int f = 0; f < 2; ++f) {
            for (int c = 0; c < 3; ++c) {
                const NZynVector4& p = read->GetControlPoints()[read->GetPolygonVertex(f, c)];
                const double* e = expected[sources[f][c]];
                ExpectVector(p, e[0], e[1], e[2]);
                // UVs are not split along with the points, so for the second face this index can
                // differ from the control point of the same corner: 2 against 4 in the first row.
                EXPECT_EQ(read->GetTextureUVIndex(f, c), sources[f][c]);
            }
        }
        // Both faces face the file's +Z, the scene's +Y.
        ExpectVector(read->GetNormals()[read->GetPolygonVertex(1, 2)], 0, 1, 0);
        // Both faces lie in one plane, so the normal is the same whether it was summed over two
        // faces or taken from one.
        ExpectVector(read->GetNormals()[0], 0, 1, 0);
    }
}

TEST_F(Reader3dsTest, SmoothingGroupsMergeIntoTheFirstSharingEntry) {
    // A fan of three faces around point 1 with groups 1, 3 and 2: the second face joins the first's entry,
    // which then holds groups 1 and 3, so the third face (group 2) shares it too. Point 3 is met by faces of
    // groups 3 and 2: shared. Five points, five control points.
    N3dsMesh mesh =
        MeshRecord("Fan", {0, 0, 0, 1, 1, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0}, {0, 1, 2, 2, 1, 3, 3, 1, 4});
    // The masks have to be joined as faces are added: after two faces the entry of point 1 holds 1
    // | 3 = 3, and 3 & 2 is not 0, so the third face fits. Compared with the first face alone, 1 &
    // 2 = 0 would split the point and give a sixth control point.
    mesh.smoothing = {1, 3, 2};
    out.PutMesh(mesh);
    ASSERT_TRUE(WriteAndRead());
    NZynMesh* read = MeshOf("Fan");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetControlPointsCount(), 5);
    // Point 1 is the middle corner of each of the three faces, so corner 1 must be control point 1
    // throughout.
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(read->GetPolygonVertex(f, 1), 1) << f;
    }
}

TEST_F(Reader3dsTest, NormalsSumTheFacesAtEachControlPoint) {
    // A tent: two faces meeting at a ridge (points 1 and 2), both in smoothing group 1.
    N3dsMesh mesh = MeshRecord("Tent", {0, 0, 0, 1, 0, 1, 1, 1, 1, 0, 1, 0, 2, 0, 0, 2, 1, 0},
                               {0, 1, 2, 0, 2, 3, 1, 4, 2, 2, 4, 5});
    // One common group keeps the six points unsplit; otherwise the ridge would have separate
    // normals for the two sides and there would be nothing to sum.
    mesh.smoothing = {1, 1, 1, 1};
    out.PutMesh(mesh);
    ASSERT_TRUE(WriteAndRead());
    NZynMesh* read = MeshOf("Tent");
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetControlPointsCount(), 6);
    // In file axes the left side has the normal (-1, 0, 1) and the right side (1, 0, 1). Point 1
    // touches one face of each side and point 2 two of each, so in both sums the x parts cancel.
    const NZynVector4* normals = read->GetNormals();
    // The ridge (as many faces of each side at each of its points) points straight up, the scene's +Y; the
    // foot of each side leans outwards.
    ExpectVector(normals[1], 0, 1, 0);
    ExpectVector(normals[2], 0, 1, 0);
    // The length of either part of a unit normal leaning 45 degrees, about 0.707. The feet touch
    // faces of one side only, so nothing cancels there.
    const double h = std::sqrt(0.5);
    ExpectVector(normals[0], -h, h, 0);
    ExpectVector(normals[4], h, h, 0);
}

TEST_F(Reader3dsTest, MaterialGroupsGiveMaterialsTexturesAndASecondLayer) {
    N3dsMaterial both;
    both.name = "Both";
    // A material with two maps is what calls for a second texture layer; "Red" below has none and
    // stands for the plain faces of the same mesh.
    both.hasMap1 = both.hasMap2 = true;
    both.map1.name = "base.bmp";
    both.map1.percent = 1.0f;
    both.map2.name = "over.bmp";
    both.map2.percent = 0.5f;
    out.PutMaterial(both);
    N3dsMaterial red;
    red.name = "Red";
    red.diffuse[0] = 1.0f;
    out.PutMaterial(red);
    N3dsMesh mesh = MeshRecord("Quad", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 2, 3, 0});
    mesh.texels = {0, 0, 1, 0, 1, 1, 0, 1};
    // The groups are put in with face 1 before face 0, so the order read back tells whether it
    // follows the file or the order of writing.
    mesh.groups.resize(2);
    mesh.groups[0].name = "Red";
    mesh.groups[0].faces = {1};
    mesh.groups[1].name = "Both";
    mesh.groups[1].faces = {0};
    out.PutMesh(mesh);
    // The same mesh without texture vertices gets materials but no textures.
    N3dsMesh bare = mesh;
    // A copy that differs only in its name and in having no texture vertices. Its face 0 still
    // names the textured material, so textures missing below are due to the missing coordinates.
    bare.name = "Bare";
    bare.texels.clear();
    out.PutMesh(bare);
    ASSERT_TRUE(WriteAndRead());

    NZynMesh* quad = MeshOf("Quad");
    ASSERT_NE(quad, nullptr);
    // Materials in the order of the groups (groups come back in order of first face: "Both" first).
    ASSERT_EQ(quad->GetMaterialCount(0), 2);
    EXPECT_STREQ(quad->GetMaterial(0, 0)->GetNameWithoutPrefix().Buffer(), "Both");
    EXPECT_STREQ(quad->GetMaterial(1, 0)->GetNameWithoutPrefix().Buffer(), "Red");
    ASSERT_EQ(quad->GetTextureCount(0), 2);
    EXPECT_STREQ(quad->GetTexture(0, 0)->GetFileName(), "base.bmp");
    EXPECT_STREQ(quad->GetTexture(1, 0)->GetFileName(), "over.bmp");
    NZynLayer* layer0 = quad->GetLayer(0);
    const NBlockArray<int>& materials0 = layer0->GetMaterials()->GetIndexArray();
    const NBlockArray<int>& textures0 = layer0->GetTextures()->GetIndexArray();
    EXPECT_EQ(materials0[0], 0);
    // The numbers in this array are places in the mesh's material list above: 0 is "Both" on face
    // 0 and 1 is "Red" on face 1.
    EXPECT_EQ(materials0[1], 1);
    // Face 0: layer 0 shows the second texture, layer 1 the first.
    EXPECT_EQ(textures0[0], 1);
    // Face 1 carries "Red", which has no map, and its entry is 0 as well, so this number alone
    // does not tell a face that has a texture from one that has none.
    EXPECT_EQ(textures0[1], 0);
    NZynLayer* layer1 = quad->GetLayer(1);
    ASSERT_NE(layer1, nullptr);
    ASSERT_NE(layer1->GetTextures(), nullptr);
    // The layers divide the two maps of the material: layer 0 holds index 1, the second map, and
    // layer 1 adds index 0, the first map, at full strength. Materials are repeated in layer 1
    // with the same indices.
    EXPECT_EQ(layer1->GetTextures()->GetBlendMode(), BlendAdd);
    EXPECT_EQ(layer1->GetTextures()->GetAlpha(), 1.0);
    EXPECT_EQ(layer1->GetTextures()->GetMappingMode(), MappingByPolygon);
    EXPECT_EQ(layer1->GetTextures()->GetIndexArray()[0], 0);
    EXPECT_EQ(layer1->GetMaterials()->GetIndexArray()[1], 1);
    // Layer 1's UVs are a copy of layer 0's.
    ASSERT_NE(layer1->GetUVs(), nullptr);
    EXPECT_EQ(layer1->GetUVs()->GetDirectArray().GetCount(), 4);
    // One index for each corner, 2 faces x 3 corners = 6, into one UV for each of the four points.
    EXPECT_EQ(layer1->GetUVs()->GetIndexArray().GetCount(), 6);
    EXPECT_EQ(layer1->GetUVs()->GetMappingMode(), MappingByPolygonVertex);
    const NZynVector2 uv = layer0->GetUVs()->GetDirectArray()[2];
    EXPECT_FLOAT_EQ(static_cast<float>(uv[0]), 1.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(uv[1]), 1.0f);
    // Textured meshes are shown with shading mode 4.
    EXPECT_EQ(Node("Quad")->GetShadingMode(), NZynNode::ShadingLightShading);

    NZynMesh* bareMesh = MeshOf("Bare");
    ASSERT_NE(bareMesh, nullptr);
    EXPECT_EQ(bareMesh->GetMaterialCount(0), 2);
    EXPECT_EQ(bareMesh->GetTextureCount(0), 0);
    EXPECT_EQ(bareMesh->GetLayer(1), nullptr);
    // With no textures the node falls back to the other shading mode, even though its materials
    // are the same as those of "Quad".
    EXPECT_EQ(Node("Bare")->GetShadingMode(), NZynNode::ShadingHardShading);
    // Without texture vertices every UV is (0, 0).
    const NZynVector2 zero = bareMesh->GetLayer(0)->GetUVs()->GetDirectArray()[2];
    EXPECT_EQ(zero[0], 0.0);
    EXPECT_EQ(zero[1], 0.0);
}

TEST_F(Reader3dsTest, MeshWithoutFacesAndMeshesWithoutKeyframer) {
    N3dsMesh empty;
    // Three points and no face. Control points are expected to be 0 below and not 3: the points of
    // a mesh without faces are not kept, yet its node and an empty mesh are made.
    empty.Init(3, 0, false);
    empty.name = "Empty";
    out.PutMesh(empty);
    out.PutMesh(Triangle("T"));
    ASSERT_TRUE(WriteAndRead());
    // One node per mesh through the empty motion records, at rest.
    NZynMesh* mesh = MeshOf("Empty");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetControlPointsCount(), 0);
    EXPECT_EQ(mesh->GetPolygonCount(), 0);
    NZynNode* node = Node("T");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetParent(), scene->GetRootNode());
    NZynVector4 t, r, s;
    node->GetDefaultT(t);
    node->GetDefaultR(r);
    node->GetDefaultS(s);
    ExpectVector(t, 0, 0, 0);
    ExpectVector(r, 0, 0, 0);
    // A node with no scale track must get 1 on each axis; a 0 would make the mesh vanish.
    ExpectVector(s, 1, 1, 1);
    // Nothing animated: the take runs 0 to 5 seconds.
    NZynTakeInfo* take = Take();
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->localTimeStart, NTime(0));
    EXPECT_EQ(take->localTimeStop, ThreedsFrameTime(150));
    EXPECT_EQ(take->referenceTimeStop, ThreedsFrameTime(150));
    EXPECT_STREQ(scene->GetCurrentTakeName(), "default take");
    EXPECT_STREQ(node->GetCurrentTakeNode()->GetName(), "default take");

    // Geometries off: the nodes come without attributes.
    NZynObjectManager own;
    NZynScene* target = own.CreateScene();
    // The hierarchy has to survive without geometry, so the node is still looked for and only its
    // attribute must be missing.
    options->SetOptionValue(NStreamOptionsBase::OptionGeometries, 0);
    ASSERT_TRUE(ReadInto(own, target));
    ASSERT_NE(own.FindNodeByName("T"), nullptr);
    EXPECT_EQ(own.FindNodeByName("T")->GetNodeAttribute(), nullptr);
}

// ---- Nodes ----

TEST_F(Reader3dsTest, InstancesGetCopiesShiftedByTheirOwnPivots) {
    // One mesh in the file and three node records that use it. Each has a pivot of its own, and
    // the pivot is taken off the vertices themselves, so the nodes cannot share one mesh.
    out.PutMesh(Triangle("B"));
    N3dsMotion first = MeshMotion("B", "", "1");
    first.pivot[0] = 1.0f;
    out.PutMotion(first);
    N3dsMotion second = MeshMotion("B", "", "2");
    // Along the file's Y, so the pivot is (0, 0, -2) in the scene, and taking it off adds 2: point
    // (1, 0, 0) becomes (1, 0, 2).
    second.pivot[1] = 2.0f;
    out.PutMotion(second);
    N3dsMotion third = MeshMotion("B");
    out.PutMotion(third);
    ASSERT_TRUE(WriteAndRead());
    NZynMesh* one = MeshOf("B.1");
    NZynMesh* two = MeshOf("B.2");
    NZynMesh* plain = MeshOf("B");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(one, two);
    EXPECT_NE(two, plain);
    // Point (1, 0, 0): minus pivot (1, 0, 0); minus pivot (0, 2, 0) taken as (0, 0, -2); no pivot.
    ExpectVector(one->GetControlPoints()[1], 0, 0, 0);
    ExpectVector(two->GetControlPoints()[1], 1, 0, 2);
    ExpectVector(plain->GetControlPoints()[1], 1, 0, 0);
    EXPECT_EQ(two->GetPolygonCount(), 1);
    EXPECT_EQ(plain->GetNormalsCount(), 3);
    // The copies' scene keeps one mesh per node, none spare.
    int meshes = 0;
    // Walks all attributes of the manager, not only those reached from nodes, so a mesh left over
    // from the copying would be counted.
    for (int i = 0; i < manager.GetNodeAttributeCount(); ++i) {
        meshes += manager.GetNodeAttribute(i)->GetAttributeType() == AttributeTypeMesh ? 1 : 0;
    }
    EXPECT_EQ(meshes, 3);
}

TEST_F(Reader3dsTest, ReferenceNodeCarriesTheScale) {
    for (bool reference : {false, true}) {
        NZynObjectManager own;
        NZynScene* target = own.CreateScene();
        // Both passes build their file from an empty database, and options set in the first pass
        // are set again in the second, so the order of the passes does not matter.
        ASSERT_TRUE(out.Create());
        out.PutMesh(Triangle("T"));
        N3dsMotion motion = MeshMotion("T");
        motion.pivot[0] = 1.0f;
        motion.position.push_back(VectorKey(0, 1, 2, 3));
        out.PutMotion(motion);
        WriteFile();
        options->SetOptionValue(NStreamOptionsBase::OptionRescale, 1);
        options->SetOptionValue(NStreamOptionsBase::OptionCreateReferenceNode, reference ? 1 : 0);
        ASSERT_TRUE(ReadInto(own, target));
        NZynNode* node = own.FindNodeByName("T");
        ASSERT_NE(node, nullptr);
        // The scale is applied in one place only. Without the reference node it is in each length,
        // so the position is (2.54, 7.62, -5.08); with it the lengths stay (1, 3, -2) and the node
        // above scales by 2.54. Doing both would scale twice.
        const double s = reference ? 1.0 : 2.54;
        NZynVector4 t;
        node->GetDefaultT(t);
        ExpectVector(t, 1 * s, 3 * s, -2 * s);
        auto* mesh = static_cast<NZynMesh*>(node->GetNodeAttribute());
        // The pivot (1, 0, 0) is scaled together with the points. Point 1 falls on it and becomes
        // 0 in either case; point 2 is (0, 0, -1) in the scene, and minus the pivot it is (-1, 0,
        // -1) times the scale.
        ExpectVector(mesh->GetControlPoints()[1], (1 - 1) * s, 0, 0);
        ExpectVector(mesh->GetControlPoints()[2], -1 * s, 0, -1 * s);
        NZynNode* root = own.FindNodeByName("Zyn_Root");
        if (reference) {
            ASSERT_NE(root, nullptr);
            EXPECT_EQ(root->GetParent(), target->GetRootNode());
            EXPECT_EQ(node->GetParent(), root);
            NZynVector4 scaling;
            root->GetDefaultS(scaling);
            ExpectVector(scaling, 2.54, 2.54, 2.54);
        } else {
            EXPECT_EQ(root, nullptr);
            EXPECT_EQ(node->GetParent(), target->GetRootNode());
        }
    }
}

TEST_F(Reader3dsTest, StaticTracksSetDefaultsAndConvertAxes) {
    out.PutMesh(Triangle("T"));
    N3dsMotion motion = MeshMotion("T");
    motion.position.push_back(VectorKey(0, 1, 2, 3));
    // Scale factors change places with the axes but keep their sign: (1, 2, 3) becomes (1, 3, 2),
    // while the position with the same numbers becomes (1, 3, -2).
    motion.scale.push_back(VectorKey(0, 1, 2, 3));
    // A quarter turn about the file's Z (up) axis: about the scene's Y, negated.
    motion.rotation.push_back(RotationKey(0, static_cast<float>(M_PI / 2), 0, 0, 1));
    out.PutMotion(motion);
    ASSERT_TRUE(WriteAndRead());
    NZynNode* node = Node("T");
    ASSERT_NE(node, nullptr);
    NZynVector4 t, r, s;
    node->GetDefaultT(t);
    node->GetDefaultR(r);
    node->GetDefaultS(s);
    ExpectVector(t, 1, 3, -2);
    ExpectVector(s, 1, 3, 2);
    ExpectVector(r, 0, -90, 0, 1e-4);
    // The curves hold the same values as their defaults, without keys.
    NFCurve* x = Curve(node, TakeChannelTranslationX);
    NFCurve* z = Curve(node, TakeChannelTranslationZ);
    ASSERT_NE(x, nullptr);
    // A track of one key is a fixed value: it goes to the node's default and to the curve's own
    // value, and no key is made, so the node does not count as animated.
    EXPECT_EQ(x->KeyGetCount(), 0);
    EXPECT_FLOAT_EQ(x->GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(z->GetValue(), -2.0f);
    EXPECT_FLOAT_EQ(Curve(node, TakeChannelScalingY)->GetValue(), 3.0f);
    EXPECT_NEAR(Curve(node, TakeChannelRotationY)->GetValue(), -90.0, 1e-4);
}

TEST_F(Reader3dsTest, AnimatedTracksBecomeTcbKeysInFrameOrder) {
    out.PutMesh(Triangle("T"));
    N3dsMotion motion = MeshMotion("T");
    // Keys at frames 0, 10, 10, 20: the second key at frame 10 is skipped.
    motion.position = {VectorKey(0, 1, 2, 3), VectorKey(10, 4, 5, 6), VectorKey(10, 7, 8, 9),
                       VectorKey(20, 10, 11, 12)};
    // One bit each says that tension (1), continuity (2) and bias (4) are in use. Continuity gets
    // a value below but not its bit, so it must be read as 0.
    motion.position[1].header.flags = 1 | 4;
    motion.position[1].header.tension = 0.5f;
    motion.position[1].header.continuity = 0.25f;
    motion.position[1].header.bias = -0.75f;
    // Scale keys stored out of order are read in frame order.
    motion.scale = {VectorKey(20, 3, 3, 3), VectorKey(0, 1, 1, 1), VectorKey(10, 2, 2, 2)};
    out.PutMotion(motion);
    ASSERT_TRUE(WriteAndRead());
    NZynNode* node = Node("T");
    NFCurve* x = Curve(node, TakeChannelTranslationX);
    NFCurve* y = Curve(node, TakeChannelTranslationY);
    const std::vector<NTime> times = {NTime(0), ThreedsFrameTime(10), ThreedsFrameTime(20)};
    EXPECT_EQ(Times(x), times);
    // Ten frames are a third of a second, which fixes the rate at 30 frames a second for the tests
    // that count in ThreedsFrameTime().
    EXPECT_EQ(ThreedsFrameTime(10), NTime(NTime::TicksPerSecond / 3));
    // Of the two keys at frame 10 the first one counts, so 4 is here and 7 is not. Scene Y takes
    // the file's z (3, 6, 12) and scene Z the negated y (-2, -5, -11).
    EXPECT_EQ(Values(x), (std::vector<double>{1, 4, 10}));
    EXPECT_EQ(Values(y), (std::vector<double>{3, 6, 12}));
    EXPECT_EQ(Values(Curve(node, TakeChannelTranslationZ)), (std::vector<double>{-2, -5, -11}));
    // Tension and bias flagged, continuity not.
    const NFCurveKey& key = x->KeyAt(1);
    EXPECT_FLOAT_EQ(key.GetRawData(NFCurveKey::Tension), 0.5f);
    EXPECT_FLOAT_EQ(key.GetRawData(NFCurveKey::Continuity), 0.0f);
    EXPECT_FLOAT_EQ(key.GetRawData(NFCurveKey::Bias), -0.75f);
    EXPECT_FLOAT_EQ(x->KeyAt(0).GetRawData(NFCurveKey::Tension), 0.0f);
    EXPECT_EQ(Times(Curve(node, TakeChannelScalingX)), times);
    EXPECT_EQ(Values(Curve(node, TakeChannelScalingZ)), (std::vector<double>{1, 2, 3}));
    // The take spans the keys.
    EXPECT_EQ(Take()->localTimeStart, NTime(0));
    EXPECT_EQ(Take()->localTimeStop, ThreedsFrameTime(20));

    // Anim off: the first key is a static value.
    NZynObjectManager own;
    NZynScene* target = own.CreateScene();
    // The same file without animation: the key at frame 0 is used like a track of one key, so (1,
    // 2, 3) is the default (1, 3, -2) and the curve has no keys.
    options->SetOptionValue(NStreamOptionsBase::OptionAnimation, 0);
    ASSERT_TRUE(ReadInto(own, target));
    NZynNode* still = own.FindNodeByName("T");
    EXPECT_EQ(Curve(still, TakeChannelTranslationX)->KeyGetCount(), 0);
    NZynVector4 t;
    still->GetDefaultT(t);
    ExpectVector(t, 1, 3, -2);
}

TEST_F(Reader3dsTest, RotationKeysAccumulate) {
    out.PutMesh(Triangle("T"));
    N3dsMotion motion = MeshMotion("T");
    // 30 degrees in radians. The same turn is stored twice, so reading the angles as absolute
    // would give -30 for both of the later keys.
    const float turn = static_cast<float>(M_PI / 6);
    motion.rotation = {RotationKey(0, 0, 0, 0, 1), RotationKey(10, turn, 0, 0, 1),
                       RotationKey(20, turn, 0, 0, 1)};
    out.PutMotion(motion);
    ASSERT_TRUE(WriteAndRead());
    NZynNode* node = Node("T");
    const std::vector<double> y = Values(Curve(node, TakeChannelRotationY));
    ASSERT_EQ(y.size(), 3u);
    // Each key adds 30 degrees to the one before (the file's angle negated about the scene's Y).
    EXPECT_NEAR(y[0], 0.0, 1e-4);
    EXPECT_NEAR(y[1], -30.0, 1e-4);
    EXPECT_NEAR(y[2], -60.0, 1e-4);
    // A turn about one axis must not leak into another when the summed rotation is split into
    // angles again.
    for (double value : Values(Curve(node, TakeChannelRotationX))) {
        EXPECT_NEAR(value, 0.0, 1e-4);
    }
}

TEST_F(Reader3dsTest, RotationsPastAHalfTurnAreUnrolled) {
    out.PutMesh(Triangle("T"));
    N3dsMotion motion = MeshMotion("T");
    // Eight steps of 50 degrees about the file's X axis: 400 degrees in all.
    const float step = static_cast<float>(50.0 * M_PI / 180.0);
    motion.rotation.push_back(RotationKey(0, 0, 1, 0, 0));
    for (int k = 1; k <= 8; ++k) {
        motion.rotation.push_back(RotationKey(k, step, 1, 0, 0));
    }
    out.PutMotion(motion);
    // Angles taken from a rotation alone lie within half a turn, so the fourth step would read 160
    // instead of -200 and the curve would spin backwards there. Each key must therefore be brought
    // close to the one before, down to -400 at the last.
    ASSERT_TRUE(WriteAndRead());
    const std::vector<double> x = Values(Curve(Node("T"), TakeChannelRotationX));
    ASSERT_EQ(x.size(), 9u);
    for (int k = 0; k <= 8; ++k) {
        EXPECT_NEAR(x[static_cast<std::size_t>(k)], -50.0 * k, 1e-3) << k;
    }
}

TEST_F(Reader3dsTest, ReduceKeysThinsStraightTracks) {
    out.PutMesh(Triangle("T"));
    N3dsMotion motion = MeshMotion("T");
    // 31 keys on a straight line, x equal to the frame. The keys between the ends carry no
    // information, so fewer must remain, but at least two are needed to hold the line.
    for (int k = 0; k <= 30; ++k) {
        motion.position.push_back(VectorKey(k, static_cast<float>(k), 0, 0));
    }
    out.PutMotion(motion);
    options->SetOptionValue(NStreamOptionsBase::OptionReduceKeys, 1);
    ASSERT_TRUE(WriteAndRead());
    NFCurve* x = Curve(Node("T"), TakeChannelTranslationX);
    EXPECT_LT(x->KeyGetCount(), 31);
    EXPECT_GE(x->KeyGetCount(), 2);
    // The middle is checked on the curve and not on a key, because which keys are left is up to
    // the filter.
    EXPECT_NEAR(x->Evaluate(ThreedsFrameTime(15)), 15.0, 1.0);
}

TEST_F(Reader3dsTest, ParentNamesAndCycles) {
    // Omni "B" and omni "A" come first in the file; mesh "A" hangs from omni "B" and mesh "B" from omni
    // "A". Nodes are made meshes first, so by name mesh "A" hangs from mesh "B" and mesh "B" from mesh "A":
    // the second link would close a cycle and goes to the root instead.
    for (const char* name : {"B", "A"}) {
        // The names are used twice on purpose, for a light and for a mesh, so that a link given by
        // name alone is ambiguous.
        N3dsLight light;
        light.name = name;
        out.PutLight(light);
        N3dsMotion omni;
        omni.Init(N3dsMotionKind::Omni, N3dsTrackCounts{});
        omni.name = name;
        out.PutMotion(omni);
    }
    out.PutMesh(Triangle("A"));
    out.PutMesh(Triangle("B"));
    out.PutMotion(MeshMotion("A", "B"));
    out.PutMotion(MeshMotion("B", "A"));
    // A node whose parent names nobody goes under the root.
    out.PutMesh(Triangle("C"));
    N3dsMotion orphan = MeshMotion("C");
    out.PutMotion(orphan);
    ASSERT_TRUE(WriteAndRead());
    NZynNode* a = manager.FindNodeByName("A");
    NZynNode* b = manager.FindNodeByName("B");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The tests below rely on index 0 of each name being the mesh. These two checks make that
    // assumption fail openly if the order in which nodes are made ever changes.
    ASSERT_NE(a->GetNodeAttributeOfType(AttributeTypeMesh), nullptr);
    ASSERT_NE(b->GetNodeAttributeOfType(AttributeTypeMesh), nullptr);
    // Whichever link comes first holds; the other would make a node its own ancestor.
    const bool aUnderB = a->GetParent() == b;
    const bool bUnderA = b->GetParent() == a;
    // Unequal truth values mean that exactly one link holds. Both would be a cycle; neither would
    // mean a link was dropped without need.
    EXPECT_NE(aUnderB, bUnderA);
    // Takes whichever of the two ended on top and asks for its parent, so the check holds for
    // either outcome.
    EXPECT_EQ((aUnderB ? b : a)->GetParent(), scene->GetRootNode());
    EXPECT_EQ(Node("C")->GetParent(), scene->GetRootNode());
    // The omni nodes of the same names: second of their names, under the root.
    NZynNode* omniA = manager.FindNodeByName("A", 1);
    ASSERT_NE(omniA, nullptr);
    EXPECT_NE(omniA->GetNodeAttributeOfType(AttributeTypeLight), nullptr);
    EXPECT_EQ(omniA->GetParent(), scene->GetRootNode());
}

TEST_F(Reader3dsTest, ParentsAndMaterialsAreFoundAmongTheFilesOwnOnly) {
    // The manager already holds nodes named like a parent the file names and a material named like the
    // file's: the file's mesh "K" hangs from the file's own "P", "L", whose parent "Q" is no node of the
    // file, goes under the root, and the faces of "P" take the file's "Paint".
    NZynNode* held[2] = {manager.CreateNode("P"), manager.CreateNode("Q")};
    // They are in the scene before the read, so a search by name through the manager would meet
    // them before the nodes of the file.
    for (NZynNode* node : held) {
        ASSERT_TRUE(scene->GetRootNode()->AddChild(node));
    }
    NZynMaterial* heldPaint = manager.CreateMaterial("Paint");
    ASSERT_NE(heldPaint, nullptr);
    N3dsMaterial paint;
    paint.name = "Paint";
    // The file's "Paint" is red, which together with the pointer comparison at the end tells it
    // from the material of the same name already in the manager.
    paint.diffuse[0] = 1.0f;
    out.PutMaterial(paint);
    for (const char* name : {"P", "K", "L"}) {
        N3dsMesh mesh = Triangle(name);
        mesh.groups.resize(1);
        mesh.groups[0].name = "Paint";
        mesh.groups[0].faces = {0};
        out.PutMesh(mesh);
    }
    out.PutMotion(MeshMotion("P"));
    out.PutMotion(MeshMotion("K", "P"));
    out.PutMotion(MeshMotion("L", "Q"));
    ASSERT_TRUE(WriteAndRead());
    for (NZynNode* node : held) {
        // A child here would mean that a link of the file was tied to a node that is not from the
        // file.
        EXPECT_EQ(node->GetChildCount(), 0) << node->GetName();
    }
    // The file's "P" is reached through its child, because a search for "P" by name may give the
    // node that was there before. Having a mesh is what sets the right one apart: the other has no
    // attribute.
    NZynNode* parent = Node("K")->GetParent();
    ASSERT_NE(parent, nullptr);
    EXPECT_NE(parent->GetNodeAttributeOfType(AttributeTypeMesh), nullptr);
    EXPECT_EQ(parent->GetParent(), scene->GetRootNode());
    EXPECT_EQ(Node("L")->GetParent(), scene->GetRootNode());
    auto* painted = static_cast<NZynMesh*>(parent->GetNodeAttributeOfType(AttributeTypeMesh));
    ASSERT_EQ(painted->GetMaterialCount(0), 1);
    EXPECT_NE(painted->GetMaterial(0, 0), heldPaint);
    EXPECT_NEAR(painted->GetMaterial(0, 0)->GetDiffuse()[0], 1.0, 1.0 / 255);
}

TEST_F(Reader3dsTest, DummiesAndHierarchy) {
    out.PutMesh(Triangle("Child"));
    // No mesh record is written for the dummy: its name is the toolkit's mark for a node without
    // geometry, and the instance tells dummies apart. Both are joined by a dot in the node's name,
    // which is also what "Child" gives as its parent.
    N3dsMotion group = MeshMotion(ToolkitDummyName, "", "Grp");
    group.position.push_back(VectorKey(0, 10, 0, 0));
    out.PutMotion(group);
    out.PutMotion(MeshMotion("Child", "$$$DUMMY.Grp"));
    ASSERT_TRUE(WriteAndRead());
    NZynNode* dummy = Node("$$$DUMMY.Grp");
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->GetNodeAttribute(), nullptr);
    EXPECT_EQ(Node("Child")->GetParent(), dummy);
    NZynVector4 t;
    dummy->GetDefaultT(t);
    ExpectVector(t, 10, 0, 0);
}

// ---- Lights and cameras ----

TEST_F(Reader3dsTest, LightsWithColourIntensityConeAndTargets) {
    N3dsLight omni;
    omni.name = "Omni";
    // The intensity in the scene is a percentage: a multiplier of 0.5 is read as 50, and the
    // spot's 2.0 as 200.
    omni.multiplier = 0.5f;
    out.PutLight(omni);
    N3dsLight spot;
    spot.Init(true);
    spot.name = "Spot";
    spot.multiplier = 2.0f;
    out.PutLight(spot);
    // Exists to be the spot's parent. The target has to be placed beside the spot under it,
    // although only the spot's record names the parent.
    out.PutMesh(Triangle("Holder"));
    out.PutMotion(MeshMotion("Holder"));

    N3dsTrackCounts counts;
    N3dsMotion omniMotion;
    omniMotion.Init(N3dsMotionKind::Omni, counts);
    omniMotion.name = "Omni";
    omniMotion.position.push_back(VectorKey(0, 1, 2, 3));
    // Two colours make real animation: red fades out while green comes in over 10 frames. These
    // two keys alone set the end of the take.
    omniMotion.color = {VectorKey(0, 1, 0, 0), VectorKey(10, 0, 1, 0)};
    out.PutMotion(omniMotion);
    N3dsMotion spotMotion;
    spotMotion.Init(N3dsMotionKind::Spot, counts);
    spotMotion.name = "Spot";
    spotMotion.parent = "Holder";
    spotMotion.color.push_back(VectorKey(0, 0.25f, 0.5f, 0.75f));
    // The hotspot, not the falloff, becomes the cone angle of the light.
    spotMotion.hotspot.push_back(N3dsScalarKey{Header(0), 30.0f});
    spotMotion.target.push_back(VectorKey(0, 0, 0, -5));
    out.PutMotion(spotMotion);
    ASSERT_TRUE(WriteAndRead()) << lastErrorText;

    NZynNode* omniNode = Node("Omni");
    ASSERT_NE(omniNode, nullptr);
    auto* omniLight = static_cast<NZynLight*>(omniNode->GetNodeAttributeOfType(AttributeTypeLight));
    ASSERT_NE(omniLight, nullptr);
    EXPECT_EQ(omniLight->GetLightType(), NZynLight::LightPoint);
    EXPECT_NEAR(omniLight->GetDefaultIntensity(), 50.0, 1e-4);
    EXPECT_EQ(Values(Curve(omniNode, TakeChannelColorX)), (std::vector<double>{1, 0}));
    EXPECT_EQ(Values(Curve(omniNode, TakeChannelColorY)), (std::vector<double>{0, 1}));

    NZynNode* spotNode = Node("Spot");
    ASSERT_NE(spotNode, nullptr);
    auto* spotLight = static_cast<NZynLight*>(spotNode->GetNodeAttributeOfType(AttributeTypeLight));
    ASSERT_NE(spotLight, nullptr);
    EXPECT_EQ(spotLight->GetLightType(), NZynLight::LightSpot);
    EXPECT_NEAR(spotLight->GetDefaultIntensity(), 200.0, 1e-4);
    EXPECT_NEAR(spotLight->GetDefaultConeAngle(), 30.0, 1e-5);
    const NZynColor color = spotLight->GetDefaultColor();
    EXPECT_NEAR(color[1], 0.5, 1e-6);
    // Static colour and hotspot: one key at time 0.
    EXPECT_EQ(Values(Curve(spotNode, TakeChannelColorZ)), (std::vector<double>{0.75}));
    // Light tracks differ from positions here: a single value still becomes a key at time 0, where
    // a static position leaves its curve without keys.
    EXPECT_EQ(Times(Curve(spotNode, TakeChannelConeAngle)), (std::vector<NTime>{NTime(0)}));
    EXPECT_EQ(spotLight->GetGobo(), nullptr);
    // The target: named after the spot, its marker, under the spot's parent; the spot turned after aiming.
    NZynNode* target = Node("Spot.Target");
    ASSERT_NE(target, nullptr);
    EXPECT_NE(target->GetNodeAttributeOfType(AttributeTypeMarker), nullptr);
    EXPECT_EQ(spotNode->GetParent(), Node("Holder"));
    EXPECT_EQ(target->GetParent(), Node("Holder"));
    EXPECT_EQ(spotNode->GetTarget(), target);
    // Only spots get this quarter turn; CameraPlanesLensRollAndTarget expects zero for a camera
    // that also has a target.
    ExpectVector(spotNode->GetPostTargetRotation(), 0, 0, 90);
    NZynVector4 t;
    target->GetDefaultT(t);
    // The target's place goes through the same change of axes as any position: (0, 0, -5) in the
    // file is straight down, (0, -5, 0) in the scene.
    ExpectVector(t, 0, -5, 0);
    // Only static single keys at time 0 and one two-key colour track to frame 10.
    EXPECT_EQ(Take()->localTimeStop, ThreedsFrameTime(10));
}

TEST_F(Reader3dsTest, SpotProjectorGivesAGobo) {
    // A spot light at (1, 2, 3) aiming at the origin, hotspot 20, falloff 40, projecting "slide.bmp".
    const Bytes image = SpotLightFile("slide.bmp");
    ASSERT_TRUE(ReadBytes(image)) << lastErrorText;
    NZynNode* node = Node("Spot");
    ASSERT_NE(node, nullptr);
    auto* light3ds = static_cast<NZynLight*>(node->GetNodeAttributeOfType(AttributeTypeLight));
    ASSERT_NE(light3ds, nullptr);
    EXPECT_EQ(light3ds->GetLightType(), NZynLight::LightSpot);
    ASSERT_NE(light3ds->GetGobo(), nullptr);
    EXPECT_STREQ(light3ds->GetGobo()->GetName(), "slide.bmp");
    // The file has both 20 and 40 for the cone; the expected 20 shows that the hotspot was taken.
    EXPECT_NEAR(light3ds->GetDefaultConeAngle(), 20.0, 1e-5);
    NZynVector4 t;
    node->GetDefaultT(t);
    ExpectVector(t, 1, 3, -2);
}

TEST_F(Reader3dsTest, LightsAndCamerasWithoutKeyframerKeepTheirPlaces) {
    N3dsLight omni;
    omni.name = "Omni";
    // The file has no node records here, so the places must come from the light and camera records
    // themselves: (4, 5, 0) is (4, 0, -5) in the scene.
    omni.position[0] = 4.0f;
    omni.position[1] = 5.0f;
    omni.color[1] = 0.5f;
    out.PutLight(omni);
    N3dsCamera camera;
    camera.name = "Cam";
    camera.position[2] = 7.0f;
    camera.target[0] = 3.0f;
    camera.target[1] = 0.0f;
    camera.target[2] = 0.0f;
    camera.fov = 60.0f;
    out.PutCamera(camera);
    ASSERT_TRUE(WriteAndRead());
    NZynVector4 t;
    Node("Omni")->GetDefaultT(t);
    ExpectVector(t, 4, 0, -5);
    auto* light = static_cast<NZynLight*>(Node("Omni")->GetNodeAttribute());
    EXPECT_NEAR(light->GetDefaultColor()[1], 0.5, 1e-6);
    Node("Cam")->GetDefaultT(t);
    ExpectVector(t, 0, 7, 0);
    // The camera's target gets its node even without a node record, named after the camera.
    Node("Cam.Target")->GetDefaultT(t);
    ExpectVector(t, 3, 0, 0);
    auto* camera3ds = static_cast<NZynCamera*>(Node("Cam")->GetNodeAttribute());
    EXPECT_NEAR(camera3ds->GetDefaultFieldOfView(), 60.0, 1e-3);
    // Only the single keys at time 0: the take runs from 0 to 0.
    EXPECT_EQ(Take()->localTimeStart, NTime(0));
    EXPECT_EQ(Take()->localTimeStop, NTime(0));
}

TEST_F(Reader3dsTest, CameraPlanesLensRollAndTarget) {
    struct Row {
        const char* name;
        float fov;
        double expectedFov;
    };
    // An infinite field of view stands for a lens of zero; the reader must not pass it on and uses
    // 45 degrees. The value is given both in the camera and in its track, so both ways have to be
    // guarded.
    const Row rows[] = {{"Normal", 30.0f, 30.0}, {"ZeroLens", INFINITY, 45.0}};
    for (const Row& row : rows) {
        N3dsCamera camera;
        camera.name = row.name;
        camera.fov = row.fov;
        camera.nearRange = 2.0f;
        camera.farRange = 1000.0f;
        out.PutCamera(camera);
        N3dsMotion motion;
        motion.Init(N3dsMotionKind::Camera, N3dsTrackCounts{});
        motion.name = row.name;
        motion.position.push_back(VectorKey(0, 0, -10, 0));
        motion.fov.push_back(N3dsScalarKey{Header(0), row.fov});
        // Roll angles go into the curve as they are, in degrees and without a change of sign.
        motion.roll = {N3dsScalarKey{Header(0), 5.0f}, N3dsScalarKey{Header(6), 15.0f}};
        motion.target.push_back(VectorKey(0, 0, 0, 0));
        out.PutMotion(motion);
    }
    ASSERT_TRUE(WriteAndRead());
    for (const Row& row : rows) {
        NZynNode* node = Node(row.name);
        ASSERT_NE(node, nullptr);
        auto* camera = static_cast<NZynCamera*>(node->GetNodeAttributeOfType(AttributeTypeCamera));
        ASSERT_NE(camera, nullptr) << row.name;
        // The near plane follows the file's 2, but the far plane does not come back as the file's
        // 1000: the reader is expected to give 10000.
        EXPECT_NEAR(camera->GetFarPlane(), 10000.0, 1e-6);
        EXPECT_NEAR(camera->GetNearPlane(), 2.0, 1e-6);
        // The focal length is 2400 divided by the angle in degrees: 80 for 30 degrees and 53.33
        // for the replaced 45.
        EXPECT_NEAR(camera->GetFocalLength(), 2400.0 / row.expectedFov, 1e-3) << row.name;
        EXPECT_EQ(camera->GetApertureMode(), NZynCamera::ApertureHorizontal);
        EXPECT_NEAR(camera->GetDefaultFieldOfView(), row.expectedFov, 1e-3) << row.name;
        ASSERT_EQ(Values(Curve(node, TakeChannelFieldOfView)).size(), 1u);
        EXPECT_NEAR(Values(Curve(node, TakeChannelFieldOfView))[0], row.expectedFov, 1e-3);
        EXPECT_EQ(Values(Curve(node, TakeChannelRoll)), (std::vector<double>{5, 15}));
        NZynNode* target = Node((std::string(row.name) + ".Target").c_str());
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(node->GetTarget(), target);
        EXPECT_EQ(target->GetParent(), scene->GetRootNode());
        ExpectVector(node->GetPostTargetRotation(), 0, 0, 0);
    }
}

// ---- Round trips through the writer ----

using Reader3dsRoundTripTest = Reader3dsTest;

TEST_F(Reader3dsRoundTripTest, MeshesWithUVsSmoothingAndTwoTextureLayers) {
    for (int rescale : {0, 1}) {
        NZynObjectManager fresh;
        NZynScene* target = fresh.CreateScene();
        NZynObjectManager own;
        NZynScene* written = own.CreateScene();
        // A cube corner: three faces of a box meeting at a point, flat normals (the writer gives them groups
        // of their own) and a textured material with a second layer.
        NZynMesh* mesh = own.CreateMesh();
        // The coordinates are exact as floats and differ between the corners, so each point read
        // back can be matched to one corner.
        const double corner[7][3] = {{0, 0, 0},     {1.5, 0, 0},      {1.5, 2.25, 0}, {0, 2.25, 0},
                                     {0, 0, 3.125}, {0, 2.25, 3.125}, {1.5, 0, 3.125}};
        mesh->InitControlPoints(7);
        for (int i = 0; i < 7; ++i) {
            mesh->GetControlPoints()[i] = NZynVector4(corner[i][0], corner[i][1], corner[i][2], 1);
        }
        mesh->InitTextureUVMapping(MeshMappingByControlPoint);
        for (int i = 0; i < 7; ++i) {
            // Each point gets a pair of its own, so a UV that ends up at the wrong corner is
            // noticed: point 3 has (0.375, 0.8125).
            mesh->AddTextureUV(NZynVector2(i / 8.0, 1.0 - i / 16.0));
        }
        NZynMaterial* material = own.CreateMaterial("Paint");
        material->SetDiffuse(NZynColor(0.2, 0.4, 0.6, 1));
        material->SetAmbient(NZynColor(0.1, 0.1, 0.1, 1));
        NZynTexture* base = own.CreateTexture("base");
        base->SetFileName("base.bmp");
        base->SetMappingType(TextureMappingUV);
        NZynTexture* over = own.CreateTexture("over");
        over->SetFileName("over.bmp");
        over->SetMappingType(TextureMappingUV);
        over->SetDefaultAlpha(0.5);
        over->SetBlendMode(TextureBlendTranslucent);
        mesh->AddMaterial(material, 0);
        mesh->InitMaterialIndices(MeshMappingAllSame);
        mesh->AddTexture(base, 0);
        mesh->AddTexture(over, 0);
        mesh->InitTextureIndices(MeshMappingByPolygon);
        const int layer1 = mesh->CreateLayer();
        // The second layer is built by hand: the material's two textures are in layer 0's list,
        // and this layer needs just one index for each polygon, added in the loop below.
        NZynLayerElementTexture* textures1 = mesh->GetLayer(layer1)->GetOrCreateTextures();
        textures1->SetMappingMode(MappingByPolygon);
        textures1->SetReferenceMode(ReferenceIndexToDirect);
        const int quads[3][4] = {{0, 3, 2, 1}, {0, 1, 6, 4}, {0, 4, 5, 3}};
        for (int q = 0; q < 3; ++q) {
            // Material 0 and texture 1, so layer 0 shows "over". Layer 1 gets index 0, "base", for
            // the same polygon. This is the arrangement the reader itself makes from a material
            // with two maps, so it can come back unchanged.
            mesh->BeginPolygon(0, 1, -1);
            for (int c = 0; c < 4; ++c) {
                mesh->AddPolygon(quads[q][c]);
            }
            mesh->EndPolygon();
            textures1->GetIndexArray().Add(0);
        }
        mesh->ComputeVertexNormals();
        NZynNode* node = own.CreateNode("Box");
        node->SetNodeAttribute(mesh);
        written->GetRootNode()->AddChild(node);
        node->SetDefaultT(NZynVector4(1, 2, 3, 0));

        options->SetOptionValue(NStreamOptionsBase::OptionRescale, rescale);
        ASSERT_TRUE(WriteScene(own, written));
        ASSERT_TRUE(ReadInto(fresh, target));
        // The scale is 1 in both passes because the writer had the same options. With Rescale on
        // the reader multiplies by 2.54, so the file must carry a master scale of about 0.3937 to
        // cancel it.
        EXPECT_NEAR(scale, 1.0, 1e-6) << rescale;

        NZynNode* box = fresh.FindNodeByName("Box");
        ASSERT_NE(box, nullptr);
        NZynVector4 t;
        box->GetDefaultT(t);
        ExpectVector(t, 1, 2, 3, 1e-5);
        auto* read = static_cast<NZynMesh*>(box->GetNodeAttribute());
        ASSERT_NE(read, nullptr);
        // The file holds triangles only, so the three quads come back as six.
        ASSERT_EQ(read->GetPolygonCount(), 6);
        // Every corner back at its place (within float precision), with its UV.
        for (int f = 0; f < 6; ++f) {
            for (int c = 0; c < 3; ++c) {
                const NZynVector4& p = read->GetControlPoints()[read->GetPolygonVertex(f, c)];
                // The order of points and triangles is not fixed by the round trip, so each corner
                // is matched by place. The matched number then gives the expected UV.
                int match = -1;
                for (int i = 0; i < 7; ++i) {
                    if (std::fabs(p[0] - corner[i][0]) < 1e-5 && std::fabs(p[1] - corner[i][1]) < 1e-5 &&
                        std::fabs(p[2] - corner[i][2]) < 1e-5) {
                        match = i;
                    }
                }
                ASSERT_GE(match, 0) << f << " " << c;
                const NZynVector2 uv =
                    read->GetLayer(0)->GetUVs()->GetDirectArray()[read->GetTextureUVIndex(f, c)];
                EXPECT_NEAR(uv[0], match / 8.0, 1e-6);
                EXPECT_NEAR(uv[1], 1.0 - match / 16.0, 1e-6);
            }
        }
        // Smooth normals at shared points: one smoothing group, nothing split; unit normals.
        EXPECT_EQ(read->GetControlPointsCount(), 7);
        for (int i = 0; i < read->GetControlPointsCount(); ++i) {
            const NZynVector4& n = read->GetNormals()[i];
            // The squared length, so no root is needed; summed face normals that were not brought
            // to unit length would fail here.
            EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-9) << i;
        }
        // Material values and both texture layers.
        ASSERT_EQ(read->GetMaterialCount(0), 1);
        NZynMaterial* paint = read->GetMaterial(0, 0);
        EXPECT_NEAR(paint->GetDiffuse()[1], 0.4, 1.0 / 255);
        EXPECT_NEAR(paint->GetAmbient()[0], 0.1, 1.0 / 255);
        ASSERT_EQ(read->GetTextureCount(0), 2);
        EXPECT_STREQ(read->GetTexture(0, 0)->GetFileName(), "base.bmp");
        EXPECT_STREQ(read->GetTexture(1, 0)->GetFileName(), "over.bmp");
        EXPECT_NEAR(read->GetTexture(1, 0)->GetDefaultAlpha(), 0.5, 0.01);
        ASSERT_NE(read->GetLayer(1), nullptr);
        // The same division as in the source mesh: the second texture in layer 0, the first one in
        // layer 1.
        EXPECT_EQ(read->GetLayer(0)->GetTextures()->GetIndexArray()[0], 1);
        EXPECT_EQ(read->GetLayer(1)->GetTextures()->GetIndexArray()[0], 0);
    }
}

TEST_F(Reader3dsRoundTripTest, AnimatedHierarchyLightsAndCameras) {
    for (int reference : {0, 1}) {
        SCOPED_TRACE(reference);
        NZynObjectManager own;
        NZynScene* written = own.CreateScene();
        NZynObjectManager fresh;
        NZynScene* target = fresh.CreateScene();
        // Makes a node under the given parent. A null attribute leaves it an empty group, which
        // the file can only express as a dummy.
        const auto add = [&own](NZynNode* parent, const char* name, NZynNodeAttribute* attribute) {
            NZynNode* node = own.CreateNode(name);
            if (attribute != nullptr) {
                node->SetNodeAttribute(attribute);
            }
            parent->AddChild(node);
            return node;
        };
        // Adds one key with tension, continuity and bias at rest, the kind of key the format
        // itself uses.
        const auto key = [](NFCurve* curve, int frame, double value) {
            NFCurveKey made;
            made.SetTCB(ThreedsFrameTime(frame), static_cast<float>(value));
            curve->KeyAdd(ThreedsFrameTime(frame), made);
        };
        NZynNode* group = add(written->GetRootNode(), "Group", nullptr);
        NZynMesh* mesh = own.CreateMesh();
        mesh->InitControlPoints(3);
        mesh->GetControlPoints()[1] = NZynVector4(1, 0, 0, 1);
        mesh->GetControlPoints()[2] = NZynVector4(0, 1, 0, 1);
        mesh->BeginPolygon();
        for (int c = 0; c < 3; ++c) {
            mesh->AddPolygon(c);
        }
        mesh->EndPolygon();
        NZynNode* box = add(group, "Box", mesh);
        NZynTakeNode* take = box->GetCurrentTakeNode();
        // Translation, rotation about all three axes and scaling over 10 frames.
        for (int frame = 0; frame <= 10; frame += 5) {
            // Keys at frames 0, 5 and 10 only. The file is compared at each frame from 0 to 10, so
            // the curve between the keys has to survive as well.
            key(take->GetTranslationX(), frame, frame * 0.5);
            key(take->GetTranslationY(), frame, 2.0);
            key(take->GetTranslationZ(), frame, -frame * 0.25);
            key(take->GetRotationX(), frame, frame * 3.0);
            key(take->GetRotationY(), frame, 10.0 + frame * 4.0);
            key(take->GetRotationZ(), frame, -frame * 2.0);
            key(take->GetScalingX(), frame, 1.0 + frame * 0.1);
            key(take->GetScalingY(), frame, 1.0);
            key(take->GetScalingZ(), frame, 2.0);
        }
        NZynLight* omni = own.CreateLight();
        omni->SetLightType(NZynLight::LightPoint);
        NZynNode* omniNode = add(written->GetRootNode(), "Lamp", omni);
        omni->SetDefaultColor(NZynColor(0.25, 0.5, 1.0, 1));
        omni->SetDefaultIntensity(80.0);
        omniNode->SetDefaultT(NZynVector4(5, 6, 7, 0));
        NZynLight* spot = own.CreateLight();
        spot->SetLightType(NZynLight::LightSpot);
        NZynNode* spotNode = add(group, "Spot", spot);
        spot->SetDefaultConeAngle(35.0);
        spot->SetDefaultIntensity(150.0);
        spotNode->SetDefaultT(NZynVector4(0, 10, 0, 0));
        // Targets are markers at the root, whereas the spot sits inside "Group", so the aim and
        // the light have different parents.
        NZynNode* spotAim = add(written->GetRootNode(), "SpotAim", own.CreateMarker());
        spotAim->SetDefaultT(NZynVector4(1, 0, 1, 0));
        spotNode->SetTarget(spotAim);
        NZynCamera* camera = own.CreateCamera();
        NZynNode* cameraNode = add(written->GetRootNode(), "Cam", camera);
        NZynTakeNode* cameraTake = cameraNode->GetCurrentTakeNode();
        key(cameraTake->GetTranslationZ(), 0, 20.0);
        key(cameraTake->GetTranslationZ(), 10, 30.0);
        NZynNode* aim = add(written->GetRootNode(), "Aim", own.CreateMarker());
        aim->SetDefaultT(NZynVector4(0, 0, -4, 0));
        cameraNode->SetTarget(aim);
        camera->SetRoll(12.0);

        // Set once for both directions: the writer and the reader use this same object.
        options->SetOptionValue(NStreamOptionsBase::OptionRescale, 1);
        options->SetOptionValue(NStreamOptionsBase::OptionCreateReferenceNode, reference);
        ASSERT_TRUE(WriteScene(own, written));
        ASSERT_TRUE(ReadInto(fresh, target));

        // Hierarchy: the dummy "Group" holds the mesh and the spot, under "Zyn_Root" with the reference node.
        NZynNode* readGroup = fresh.FindNodeByName("$$$DUMMY.Group");
        ASSERT_NE(readGroup, nullptr);
        NZynNode* readBox = fresh.FindNodeByName("Box");
        ASSERT_NE(readBox, nullptr);
        EXPECT_EQ(readBox->GetParent(), readGroup);
        // The node expected on top: the reader's reference node when the option is on, the scene's
        // root otherwise.
        NZynNode* top = reference ? fresh.FindNodeByName("Zyn_Root") : target->GetRootNode();
        ASSERT_NE(top, nullptr);
        if (reference) {
            // The writer's own reference dummy comes back as a node of its own under "Zyn_Root".
            ASSERT_NE(readGroup->GetParent(), nullptr);
            // One level lies between them in this case, because the writer also put a reference
            // dummy into the file. Without the option neither exists and the group hangs directly
            // from the root.
            EXPECT_EQ(readGroup->GetParent()->GetParent(), top);
        } else {
            EXPECT_EQ(readGroup->GetParent(), top);
        }
        // Animated transform, frame by frame.
        for (int frame = 0; frame <= 10; ++frame) {
            const NTime time = ThreedsFrameTime(frame);
            NZynTakeNode* sourceTake = box->GetCurrentTakeNode();
            NZynTakeNode* readTake = readBox->GetCurrentTakeNode();
            for (NZynTakeChannel channel :
                 {TakeChannelTranslationX, TakeChannelTranslationY, TakeChannelTranslationZ,
                  TakeChannelScalingX, TakeChannelScalingY, TakeChannelScalingZ}) {
                EXPECT_NEAR(readTake->GetNamedCurve(channel)->Evaluate(time),
                            sourceTake->GetNamedCurve(channel)->Evaluate(time), 1e-4)
                    << frame << " " << channel;
            }
            // Rotations: absolute angles back within 1e-3 degrees after accumulation.
            for (NZynTakeChannel channel :
                 {TakeChannelRotationX, TakeChannelRotationY, TakeChannelRotationZ}) {
                NFCurve* readCurve = readTake->GetNamedCurve(channel);
                // One key for each of the frames 0 to 10, so key number and frame number are the
                // same and KeyAt(frame) below is the key of that frame.
                ASSERT_EQ(readCurve->KeyGetCount(), 11);
                // The file stores each rotation as a turn from the key before, so errors add up
                // along the track; the last frames are the hard test. At frame 10 the angles are
                // 30, 50 and -20 degrees.
                EXPECT_NEAR(readCurve->KeyAt(frame).GetValue(),
                            sourceTake->GetNamedCurve(channel)->Evaluate(time), 1e-3)
                    << frame << " " << channel;
            }
        }
        // Lights: type, colour, intensity, cone, placement.
        NZynNode* lamp = fresh.FindNodeByName("Lamp");
        ASSERT_NE(lamp, nullptr);
        auto* readOmni = static_cast<NZynLight*>(lamp->GetNodeAttributeOfType(AttributeTypeLight));
        ASSERT_NE(readOmni, nullptr);
        EXPECT_EQ(readOmni->GetLightType(), NZynLight::LightPoint);
        // The scene is animated: the colour comes back as keys of a constant colour.
        EXPECT_NEAR(Curve(lamp, TakeChannelColorX)->Evaluate(ThreedsFrameTime(5)), 0.25, 1e-6);
        EXPECT_NEAR(Curve(lamp, TakeChannelColorZ)->Evaluate(ThreedsFrameTime(5)), 1.0, 1e-6);
        EXPECT_NEAR(readOmni->GetDefaultIntensity(), 80.0, 1e-4);
        NZynVector4 t;
        lamp->GetDefaultT(t);
        ExpectVector(t, 5, 6, 7, 1e-4);
        NZynNode* readSpot = fresh.FindNodeByName("Spot");
        ASSERT_NE(readSpot, nullptr);
        auto* readSpotLight = static_cast<NZynLight*>(readSpot->GetNodeAttributeOfType(AttributeTypeLight));
        ASSERT_NE(readSpotLight, nullptr);
        EXPECT_EQ(readSpotLight->GetLightType(), NZynLight::LightSpot);
        // Checked on the curve at a frame in the middle, since in an animated scene the cone is
        // written as keys.
        EXPECT_NEAR(Curve(readSpot, TakeChannelConeAngle)->Evaluate(ThreedsFrameTime(5)), 35.0, 1e-4);
        EXPECT_NEAR(readSpotLight->GetDefaultIntensity(), 150.0, 1e-3);
        EXPECT_EQ(readSpot->GetParent(), readGroup);
        NZynNode* readSpotTarget = readSpot->GetTarget();
        ASSERT_NE(readSpotTarget, nullptr);
        EXPECT_STREQ(readSpotTarget->GetNameWithoutPrefix().Buffer(), "Spot.Target");
        // The target hangs from the writer's "SpotAim" dummy, which keeps the place.
        readSpotTarget->GetParent()->GetDefaultT(t);
        ExpectVector(t, 1, 0, 1, 1e-4);
        // Camera: animated position, target and roll.
        NZynNode* readCamera = fresh.FindNodeByName("Cam");
        ASSERT_NE(readCamera, nullptr);
        auto* readCameraAttribute =
            static_cast<NZynCamera*>(readCamera->GetNodeAttributeOfType(AttributeTypeCamera));
        ASSERT_NE(readCameraAttribute, nullptr);
        NFCurve* z = Curve(readCamera, TakeChannelTranslationZ);
        ASSERT_NE(z, nullptr);
        EXPECT_NEAR(z->Evaluate(ThreedsFrameTime(0)), 20.0, 1e-4);
        EXPECT_NEAR(z->Evaluate(ThreedsFrameTime(10)), 30.0, 1e-4);
        ASSERT_NE(readCamera->GetTarget(), nullptr);
        NFCurve* roll = Curve(readCamera, TakeChannelRoll);
        ASSERT_NE(roll, nullptr);
        ASSERT_GE(roll->KeyGetCount(), 1);
        // The roll was set on the camera as a fixed value, and it has to come back through the
        // roll track of the file.
        EXPECT_NEAR(roll->KeyAt(0).GetValue(), 12.0, 1e-4);
        NFCurve* fov = Curve(readCamera, TakeChannelFieldOfView);
        ASSERT_NE(fov, nullptr);
        ASSERT_GE(fov->KeyGetCount(), 1);
        // The source scene sets no field of view, so there is no number to compare; it only has to
        // be a usable angle.
        EXPECT_GT(fov->KeyAt(0).GetValue(), 0.0f);
        // The take spans the animation.
        EXPECT_EQ(target->GetTakeInfo("default take")->localTimeStop, ThreedsFrameTime(10));
    }
}

// ---- Hostile input ----

TEST_F(Reader3dsRoundTripTest, EveryPrefixOfAWrittenFileIsRefusedOrRead) {
    // The file combines texture, UVs, smoothing, material group, animated node and spot light, so
    // that cuts fall into many kinds of chunks.
    N3dsMaterial material;
    material.name = "Mat";
    material.hasMap1 = true;
    material.map1.name = "m.bmp";
    out.PutMaterial(material);
    N3dsMesh mesh = MeshRecord("Quad", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 2, 3, 0});
    mesh.texels = {0, 0, 1, 0, 1, 1, 0, 1};
    mesh.smoothing = {1, 2};
    mesh.groups.resize(1);
    mesh.groups[0].name = "Mat";
    mesh.groups[0].faces = {0, 1};
    out.PutMesh(mesh);
    N3dsMotion motion = MeshMotion("Quad");
    motion.position = {VectorKey(0, 0, 0, 0), VectorKey(5, 1, 2, 3)};
    motion.rotation = {RotationKey(0, 0, 0, 0, 1), RotationKey(5, 1, 0, 1, 0)};
    out.PutMotion(motion);
    N3dsLight spot;
    spot.Init(true);
    spot.name = "S";
    out.PutLight(spot);
    WriteFile();
    std::ifstream stream(path, std::ios::binary);
    const Bytes whole((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // Guards the loop below: an empty or tiny file would have hardly any prefixes to try.
    ASSERT_GT(whole.size(), 100u);
    int read = 0;
    // Runs from 0 up to and including the full length. A new manager for each length keeps one
    // outcome from affecting the next.
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        NZynObjectManager own;
        NZynScene* target = own.CreateScene();
        NReader3ds reader(&own);
        if (reader.ReadImage(target, options.get(), whole.data(), length)) {
            ++read;
        } else {
            // A cut file has to end in this one error, whatever chunk the cut falls into; the
            // length is printed to find the place.
            EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorFileCorrupted) << length;
        }
    }
    // Only the full length may be read. A second success would mean that a cut file was taken for
    // a whole one.
    EXPECT_EQ(read, 1);
}

TEST_F(Reader3dsTest, FuzzRegressionsAreRefusedOrRead) {
    // Inputs that once crashed lib3ds under the fuzzer, read through the reader.
    const std::filesystem::path regressions =
        std::filesystem::path(ZYN_TEST_DATA_DIR "/../../fuzz/regressions").lexically_normal();
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(regressions)) {
        // rfind with position 0 looks at the start of the name only, so this skips the files that
        // belong to other formats.
        if (entry.path().filename().string().rfind("threeds-", 0) != 0) {
            continue;
        }
        std::ifstream stream(entry.path(), std::ios::binary);
        const Bytes image((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        // Being read is as good an outcome as being refused; only the reason for a refusal is
        // checked. It must be the general error for corrupted files or one of the two texts that
        // name a limit.
        if (!ReadBytes(image)) {
            // Corrupted, or refused naming the bound it passes.
            const bool bound =
                lastErrorText == ToolkitTooManyRecordsText || lastErrorText == ToolkitNodesTooDeepText;
            EXPECT_TRUE(lastError == NReader::ErrorFileCorrupted || bound) << entry.path() << lastErrorText;
        }
        ++seen;
    }
    // Keeps the test from passing with nothing tried, for example when the folder no longer holds
    // the files.
    EXPECT_GE(seen, 4);
}

TEST_F(Reader3dsTest, ImporterReadsThroughFormatFifteen) {
    // The call gives back the constructor that was set before, so setting null is the way to learn
    // it. It is put back at once, before any check can end the test, or later users of format 15
    // would find none.
    const NReaderConstructor create = SetReaderConstructor(15, nullptr);
    SetReaderConstructor(15, create);
    ASSERT_NE(create, nullptr);
    // The caller owns the reader that the constructor makes, hence the smart pointer.
    std::unique_ptr<NReader> reader(create(&manager, nullptr));
    ASSERT_NE(dynamic_cast<NReader3ds*>(reader.get()), nullptr);
}

} // namespace
