// Tests of the whole export: host scenes written through Run and read back with the scene reader.
#include "hostfixture.h"

#include "animation/fcurve.h"
#include "attributes/camera.h"
#include "attributes/cluster.h"
#include "attributes/light.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/shape.h"
#include "attributes/skeleton.h"
#include "attributes/texture.h"
#include "plugin/commanddialogs.h"
#include "plugin/lwsdkmanager.h"
#include "plugin/sceneexporter.h"
#include "scene/nodelimits.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takenode.h"
#include "sceneio/iostart.h"
#include "sceneio/readerzyn.h"
#include "sceneio/streamoptionszyn.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace zyn;
using hosttest::HostTest;

namespace {

namespace fs = std::filesystem;

// The scene of a written file, read with every option on.
struct ReadScene {
    // Any early return leaves ok false, so a test must assert ok before it looks for nodes. The IO
    // layer is started before the manager and the reader that depend on it.
    explicit ReadScene(const std::string& path) {
        StartIoLayer();
        manager.reset(CreateObjectManager());
        scene = manager->CreateScene();
        NReaderZyn reader(manager.get(), nullptr);
        if (!reader.OpenInput(path.c_str())) {
            return;
        }
        std::unique_ptr<NStreamOptions> options(reader.GetReadOptions(true));
        std::unique_ptr<NStreamOptionsZyn> all(NStreamOptionsZyn::Create());
        // The reader's own options are taken over first and the flags are switched on afterwards.
        // In the reverse order the copy could turn some of them off again.
        if (auto* zyn = dynamic_cast<NStreamOptionsZyn*>(options.get())) {
            all->CopyFrom(*zyn);
        }
        for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
            all->SetFlag(i, true);
        }
        ok = reader.Read(scene, all.get());
        reader.FileClose();
    }
    // The node belongs to the scene read here, so it can be used as long as this object lives.
    NZynNode* find(const char* name) { return scene->GetRootNode()->FindChild(name, true, false); }

    // Owns the scene and all that was read into it; the plain scene pointer below must not outlive
    // it.
    std::unique_ptr<NZynObjectManager> manager;
    NZynScene* scene = nullptr;
    bool ok = false;
};

// Runs the exporter from host scene to file and reads the file back for comparison. Each test has
// a temporary folder of its own for the written files. Tests that need just the file use run,
// whose exporter is gone when it returns; those that compare with the exported nodes keep their
// own exporter alive.
class SceneExportRunTest : public HostTest {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zyn_exportrun_XXXXXX").string();
        // mkdtemp replaces the six X characters in place and creates the folder, so it needs the
        // string's writable buffer. The name is taken over only after it succeeded.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        scene().RemoveItem(scene().FindItem(LwItemCamera, "Camera"));
        scene().RemoveItem(scene().FindItem(LwItemLight, "Light"));
    }
    void TearDown() override { fs::remove_all(folder); }

    // A quad object of two surfaces with a morph map and a bone, a spot light and a camera with keys.
    void buildScene() {
        HostScene& s = scene();
        LwItemId box = s.AddItem(LwItemObject, "Box");
        HostObject& o = *s.GetItem(box)->object;
        o.fileName = "/objects/Box.lwo";
        for (int i = 0; i < 4; ++i) {
            // The two bits of i give the corners (0, 0), (1, 0), (0, 1) and (1, 1) in X and Y.
            // Point 3 is thus the corner opposite point 0, and the two triangles below share the
            // edge between them.
            o.AddPoint(float(i & 1), float(i >> 1), 0.5f);
        }
        const uint32_t a[] = {0, 1, 3};
        const uint32_t b[] = {0, 3, 2};
        o.AddPolygon(LwPolyFace, a, 3, "Red");
        o.AddPolygon(LwPolyFace, b, 3, "Blue");
        // A transparency of 0.25, read back as an opacity of 0.75.
        s.GetSurface("/objects/Box.lwo", "Red").values[6][0] = 0.25;
        s.GetSurface("/objects/Box.lwo", "Blue");
        HostVMap& morph = s.AddMap(o, LwMapMorph, "Bulge", 3);
        // Moves point 3 by 0.1 m along host Z, which is 10 cm along file X: 50 becomes 60 in the
        // shape.
        const float offset[3] = {0, 0, 0.1f};
        o.SetPointValue(morph, 3, offset);
        LwItemId bone = s.AddBone(box, "Spine");
        s.GetItem(bone)->bone.restLength = 0.5;
        // A pivot 0.25 m up host Y comes back as 25 cm on file Z. It has no part along file X, so
        // the position key made below keeps its full value.
        s.GetItem(box)->pivot[1] = 0.25;
        LwItemId lamp = s.AddItem(LwItemLight, "Lamp");
        s.GetItem(lamp)->light.lightType = LwLightSpot;
        LwItemId cam = s.AddItem(LwItemCamera, "Cam");
        s.SetStandardValue(cam, HostZoomFactor, 3.2);
        LwChannelGroupId group = items->channelGroup(box);
        // Passing null asks for the first channel of the group, and null comes back after the last
        // one.
        for (LwChannelId c = channels->nextChannel(group, nullptr); c != nullptr;
             c = channels->nextChannel(group, c)) {
            if (std::string(channels->channelName(c)) == "Position.Z") {
                envelopes->createKey(channels->channelEnvelope(c), 1, 2);
            }
        }
    }
    // Uses a new exporter for each call. A failed initialisation gives -2, which keeps it apart
    // from the results of Run seen in these tests: 1, 0 and -1.
    int run(int flags, const std::string& name = "scene.zyn") {
        SceneExporter exporter;
        if (!exporter.Initialize(StandInHost::GetGlobalFunc(), host.GetLocalData())) {
            return -2;
        }
        return exporter.Run(flags, (folder + "/" + name).c_str(), "Take 001");
    }

    std::string folder;
};

TEST_F(SceneExportRunTest, RefusesWithoutInitialisationOrFileName) {
    SceneExporter exporter;
    // The file name is valid here, so the -1 can come only from the missing initialisation. The
    // two calls after Initialize then test the name alone.
    EXPECT_EQ(exporter.Run(ExportAll, (folder + "/x.zyn").c_str(), "T"), -1);
    ASSERT_TRUE(exporter.Initialize(StandInHost::GetGlobalFunc(), host.GetLocalData()));
    EXPECT_EQ(exporter.Run(ExportAll, nullptr, "T"), -1);
    EXPECT_EQ(exporter.Run(ExportAll, "", "T"), -1);
}

// The host's point ids serve the shapes and the skins only: after a run the mesh nodes hold none.
TEST_F(SceneExportRunTest, TheRunLetsGoOfThePointIds) {
    buildScene();
    // The exporter is held here instead of in run, because the nodes to inspect live in it and
    // must still exist after the export.
    SceneExporter exporter;
    ASSERT_TRUE(exporter.Initialize(StandInHost::GetGlobalFunc(), host.GetLocalData()));
    ASSERT_EQ(exporter.Run(ExportAll, (folder + "/ids.zyn").c_str(), "Take 001"), 1);
    ASSERT_FALSE(exporter.GetMeshNodes().empty());
    for (LwNode* node : exporter.GetMeshNodes()) {
        // Capacity is checked rather than size: a cleared vector would have size 0 but could still
        // hold its memory.
        EXPECT_EQ(node->GetPointIds().capacity(), 0u);
    }
}

TEST_F(SceneExportRunTest, EverythingReadsBack) {
    buildScene();
    ASSERT_EQ(run(ExportAll), 1);
    ReadScene read(folder + "/scene.zyn");
    ASSERT_TRUE(read.ok);
    NZynNode* box = read.find("Box");
    ASSERT_NE(box, nullptr);
    auto* mesh = static_cast<NZynMesh*>(box->GetNodeAttributeOfType(AttributeTypeMesh));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetControlPointsCount(), 4);
    // Host point (1, 1, 0.5) in metres is (50, -100, 100) in centimetres: file X from host Z, Y
    // from minus host X, Z from host Y.
    EXPECT_NEAR(mesh->GetControlPoints()[3][0], 50, 1e-9);
    EXPECT_NEAR(mesh->GetControlPoints()[3][1], -100, 1e-9);
    EXPECT_NEAR(mesh->GetControlPoints()[3][2], 100, 1e-9);
    ASSERT_EQ(mesh->GetPolygonCount(), 2);
    // The triangle (0, 1, 3) is written reversed as (3, 1, 0), so its first vertex is 3 and its
    // last is 0.
    EXPECT_EQ(mesh->GetPolygonVertex(0, 0), 3);
    EXPECT_EQ(mesh->GetPolygonVertex(0, 2), 0);
    EXPECT_EQ(mesh->GetMaterialCount(), 2);
    NZynMaterial* red = mesh->GetMaterial(mesh->FindMaterial("Red"));
    ASSERT_NE(red, nullptr);
    EXPECT_NEAR(red->GetOpacity(), 0.75, 1e-6);
    ASSERT_EQ(mesh->GetShapeCount(), 1);
    EXPECT_NEAR(mesh->GetShape(0)->GetControlPoints()[3][0], 60, 1e-4);
    // The bone's cluster, one weight a control point (the bone alone takes them all).
    ASSERT_EQ(mesh->GetClusterCount(), 1);
    NZynCluster* cluster = mesh->GetCluster(0);
    // The link's name carries the prefix "Model::", while find is called with the bare node name.
    EXPECT_STREQ(cluster->GetLink()->GetName(), "Model::Spine");
    ASSERT_EQ(cluster->GetControlPointIndicesCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cluster->GetControlPointIndices()[i], i);
        EXPECT_NEAR(cluster->GetControlPointWeights()[i], 1, 1e-12);
    }
    NZynNode* spine = read.find("Spine");
    ASSERT_NE(spine, nullptr);
    EXPECT_EQ(spine->GetParent(), box);
    EXPECT_NEAR(static_cast<NZynSkeleton*>(spine->GetNodeAttribute())->GetLimbLength(), 50, 1e-9);
    EXPECT_NEAR(box->GetRotationPivot(0)[2], 25, 1e-9);
    auto* light = static_cast<NZynLight*>(read.find("Lamp")->GetNodeAttribute());
    EXPECT_EQ(light->GetLightType(), 2);
    auto* camera = static_cast<NZynCamera*>(read.find("Cam")->GetNodeAttribute());
    // The zoom factor of 3.2 sets the angle: 2 x atan(1 / 3.2) is 34.708 degrees.
    EXPECT_NEAR(camera->GetDefaultFieldOfView(), 34.708, 5e-4);
    // Several top nodes: the extra root stays, with its rotation.
    NZynNode* root = read.find("Zyn_Root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(box->GetParent(), root);
    // The take with the position key: host Z 2 m is file X 200 cm.
    int takeIndex = -1;
    // The take is found by name, so other takes in the file and their order do not matter. The
    // index stays -1 if there is none.
    for (int i = 0; i < box->GetTakeNodeCount(); ++i) {
        if (std::string(box->GetTakeNodeName(i)) == "Take 001") {
            takeIndex = i;
        }
    }
    ASSERT_GE(takeIndex, 0);
    NFCurve* x = box->GetTakeNode(takeIndex)->GetTranslationX();
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->KeyGetCount(), 2);
    EXPECT_FLOAT_EQ(x->KeyAt(1).GetValue(), 200.0f);
}

TEST_F(SceneExportRunTest, FlagSets) {
    buildScene();
    struct Case {
        int flags;
        int result;
        bool box;
        bool lamp;
        bool cam;
    };
    // Models, lights and cameras each bring nodes into the file and succeed alone. Animations,
    // shapes, materials and textures only add to those nodes; without any of them Run returns 0.
    const Case cases[] = {
        {ExportModels, 1, true, false, false},
        {ExportLights, 1, false, true, false},
        {ExportCameras, 1, false, false, true},
        {ExportAnimations, 0, false, false, false},
        {ExportShapes, 0, false, false, false},
        {ExportMaterials, 0, false, false, false},
        {ExportEmbedTextures, 0, false, false, false},
        {ExportAll, 1, true, true, true},
        {0, 0, false, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // A new name for each case keeps a file left by an earlier case from being taken for the
        // output of this one.
        const std::string name = "scene" + std::to_string(n++) + ".zyn";
        ASSERT_EQ(run(c.flags, name), c.result);
        if (c.result == 0) {
            // When nothing is exported the file may be missing or empty; both count as no output.
            EXPECT_FALSE(fs::exists(folder + "/" + name) && fs::file_size(folder + "/" + name) > 0);
            continue;
        }
        ReadScene read(folder + "/" + name);
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.find("Box") != nullptr, c.box);
        EXPECT_EQ(read.find("Lamp") != nullptr, c.lamp);
        EXPECT_EQ(read.find("Cam") != nullptr, c.cam);
    }
}

TEST_F(SceneExportRunTest, OneTopNodeLeavesTheExtraRoot) {
    // A single object is the only top node, so no common parent is needed to carry the change of
    // axes.
    scene().AddItem(LwItemObject, "Solo");
    ASSERT_EQ(run(ExportModels), 1);
    ReadScene read(folder + "/scene.zyn");
    ASSERT_TRUE(read.ok);
    NZynNode* solo = read.find("Solo");
    ASSERT_NE(solo, nullptr);
    EXPECT_EQ(solo->GetParent(), read.scene->GetRootNode());
    EXPECT_EQ(read.find("Zyn_Root"), nullptr);
    NZynVector4 r;
    solo->GetDefaultR(r);
    // The rotation that the extra root would have carried is now on the node itself, which keeps
    // its orientation in the scene the same.
    EXPECT_NEAR(r[0], -90, 1e-6);
    EXPECT_NEAR(r[1], 90, 1e-6);
}

// Reads in binary mode, so no byte is translated. A file that cannot be opened gives an empty
// string, which differs from the non-empty picture it is compared with.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The take of a node by name, or null.
NZynTakeNode* takeOf(NZynNode* node, const char* name) {
    for (int i = 0; i < node->GetTakeNodeCount(); ++i) {
        if (std::string(node->GetTakeNodeName(i)) == name) {
            return node->GetTakeNode(i);
        }
    }
    return nullptr;
}

// Every named curve of a take in the file equals the one the export made: the same default value and the
// same keys, cubic keys bit for bit (time, value, interpolation, tangent mode, slopes, TCB data, weights).
void expectSameCurves(NZynTakeNode* written, NZynTakeNode* read) {
    ASSERT_NE(written, nullptr);
    ASSERT_NE(read, nullptr);
    // Counts the curves really compared. Without the check at the end, two takes that both lack
    // curves would pass as equal.
    int compared = 0;
    // Steps through the channel enumeration by number, so it covers the channels whose values lie
    // between these two ends.
    for (int c = TakeChannelTranslationX; c <= TakeChannelRoll; ++c) {
        SCOPED_TRACE(c);
        NFCurve* a = written->GetNamedCurve(NZynTakeChannel(c));
        NFCurve* b = read->GetNamedCurve(NZynTakeChannel(c));
        // A curve must be present on both sides or on neither. A failed assertion leaves just this
        // helper; the calling test goes on with its own checks.
        ASSERT_EQ(a != nullptr, b != nullptr);
        if (a == nullptr) {
            continue;
        }
        ++compared;
        EXPECT_EQ(a->GetValue(), b->GetValue());
        ASSERT_EQ(a->KeyGetCount(), b->KeyGetCount());
        for (int k = 0; k < a->KeyGetCount(); ++k) {
            const NFCurveKey& made = a->KeyAt(k);
            const NFCurveKey& back = b->KeyAt(k);
            // Cubic keys use all of their data, so they can be compared as a whole. The other
            // kinds drop unused slopes and weights in the file and would fail such a comparison.
            if (made.IsCubic()) {
                EXPECT_TRUE(made.IsIdentical(back)) << "key " << k;
                continue;
            }
            // A linear or constant key uses no slope and no weight; the file keeps what it uses.
            EXPECT_EQ(made.GetTime().GetTicks(), back.GetTime().GetTicks()) << "key " << k;
            EXPECT_EQ(made.GetValue(), back.GetValue()) << "key " << k;
            EXPECT_EQ(made.GetFlags(), back.GetFlags()) << "key " << k;
        }
    }
    EXPECT_GT(compared, 0);
}

// A textured object with UVs, rotation limits, a pivot and keys of every host shape, written through Run
// and read back: the texture's embedded file comes back with the same bytes, the UVs, limits, pivots and
// every curve key equal what the export made.
TEST_F(SceneExportRunTest, TexturesUVsLimitsAndCurvesReadBackEqual) {
    HostScene& s = scene();
    hosttest::UvSquareObject(s, "Tex", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    const LwItemId id = s.FindItem(LwItemObject, "Tex");
    HostItem& item = *s.GetItem(id);
    // The picture: bytes no decoder reads, embedded as they are.
    const std::string picture = folder + "/wood.jpg";
    std::string pictureBytes;
    for (int i = 0; i < 3000; ++i) {
        // Since 7 is odd, the sequence runs through all 256 byte values, zero and line ends
        // included. A copy that stops at a zero or translates line ends would therefore differ.
        pictureBytes.push_back(char(i * 7 + 1));
    }
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the exporter reads it.
    std::ofstream(picture, std::ios::binary) << pictureBytes;
    LwImageId image = s.AddImage(picture, 1, 1, 3, {1, 2, 3});
    HostSurface& wood = s.GetSurface("/objects/Tex.lwo", "Wood");
    wood.hasTexture = true;
    wood.layers.push_back({LwLayerImage, LwProjectionUV, image, s.GetMapHandle(LwMapUV, "UVs")});
    // Heading and pitch are limited and bank is not, so the file must have active limits on two
    // axes and none on the third.
    item.limitFlags = LwLimitH | LwLimitP;
    item.limitMin[0] = -0.1;
    item.limitMax[0] = 0.2;
    item.limitMin[1] = -0.5;
    item.limitMax[1] = 0.5;
    // Host X of 0.5 m becomes -50 cm on file Y, and host Z of -0.25 m becomes -25 cm on file X.
    item.pivot[0] = 0.5;
    item.pivot[2] = -0.25;
    item.pivotRotation[1] = 0.3;
    // Keys of every shape on the position channels, with TCB values and handles.
    const LwChannelGroupId group = items->channelGroup(id);
    // Finds an envelope of the item by its channel name. The null at the end is given the envelope
    // type so that both returns of the lambda have the same type.
    auto channelNamed = [&](const std::string& name) {
        for (LwChannelId c = channels->nextChannel(group, nullptr); c != nullptr;
             c = channels->nextChannel(group, c)) {
            if (channels->channelName(c) == name) {
                return channels->channelEnvelope(c);
            }
        }
        return LwEnvelopeId(nullptr);
    };
    struct KeyPlan {
        double time, value;
        int shape;
        double tension, continuity, bias;
        // What these values mean depends on the shape. For a 2D Bezier key they are the in
        // handle's time and value, then the out handle's; the Hermite key fills just the first
        // two.
        double params[4];
    };
    // The spans last 1 s except the last, from 6 s to 8 s. That longer span shows whether handle
    // times are divided by the length of the span when weights are made.
    const KeyPlan positionX[] = {
        {0, 0, LwShapeTCB, 0, 0, 0, {0, 0, 0, 0}},
        {1, 1, LwShapeTCB, 0.5, -0.25, 0.125, {0, 0, 0, 0}},
        {2, 0.5, LwShapeLinear, 0, 0, 0, {0, 0, 0, 0}},
        {3, 2, LwShapeBezier2D, 0, 0, 0, {-0.5, -0.2, 0.5, 0.4}},
        {4, 1.5, LwShapeHermite, 0, 0, 0, {1.5, -0.75, 0, 0}},
        {5, 1.5, LwShapeStepped, 0, 0, 0, {0, 0, 0, 0}},
        {6, -1, LwShapeBezier, 0, 0, 0, {0.25, 2, 0, 0}},
        {8, 3, LwShapeBezier2D, 0, 0, 0, {-0.25, 0.1, 0, 0}},
    };
    const LwEnvelopeId x = channelNamed("Position.X");
    ASSERT_NE(x, nullptr);
    for (const KeyPlan& k : positionX) {
        LwKeyId key = envelopes->createKey(x, k.time, k.value);
        ASSERT_NE(key, nullptr);
        // keySet reads its value through a pointer to double, so the integer shape has to be
        // converted into a variable first.
        const double shape = k.shape;
        ASSERT_TRUE(envelopes->keySet(x, key, LwKeyShape, &shape));
        ASSERT_TRUE(envelopes->keySet(x, key, LwKeyTension, &k.tension));
        ASSERT_TRUE(envelopes->keySet(x, key, LwKeyContinuity, &k.continuity));
        ASSERT_TRUE(envelopes->keySet(x, key, LwKeyBias, &k.bias));
        for (int p = 0; p < 4; ++p) {
            // The four parameter tags follow one another from LwKeyParam0, so the tag can be
            // computed from the index.
            ASSERT_TRUE(envelopes->keySet(x, key, LwKeyParam0 + p, &k.params[p]));
        }
    }
    // A morph map animated by the channel "Face"/"Smile": the shape "Face.Smile" and its curve.
    HostObject& o = *item.object;
    HostVMap& morph = s.AddMap(o, LwMapMorph, "Face.Smile", 3);
    const float offset[3] = {0, 0.1f, 0};
    o.SetPointValue(morph, 2, offset);
    // The group "Face" is created inside the item's own channel group. Its name and the channel's,
    // joined by a dot, match the name of the morph map.
    const LwEnvelopeId smile =
        envelopes->create(envelopes->createGroup(group, "Face"), "Smile", LwChannelNumber);
    envelopes->createKey(smile, 0, 0);
    envelopes->createKey(smile, 1.5, 0.75);
    const LwEnvelopeId heading = channelNamed("Rotation.H");
    ASSERT_NE(heading, nullptr);
    envelopes->createKey(heading, 0, 0);
    envelopes->createKey(heading, 2, 1.5);

    // This exporter stays alive to the end of the test, because the nodes under "made" belong to
    // its scene and are compared with those read back.
    SceneExporter exporter;
    ASSERT_TRUE(exporter.Initialize(StandInHost::GetGlobalFunc(), host.GetLocalData()));
    ASSERT_EQ(exporter.Run(ExportAll, (folder + "/scene.zyn").c_str(), "Take 001"), 1);
    NZynNode* made = exporter.GetScene()->GetRootNode()->FindChild("Tex", true, false);
    ASSERT_NE(made, nullptr);
    ReadScene read(folder + "/scene.zyn");
    ASSERT_TRUE(read.ok);
    NZynNode* back = read.find("Tex");
    ASSERT_NE(back, nullptr);

    // The texture and its picture.
    auto* mesh = static_cast<NZynMesh*>(back->GetNodeAttributeOfType(AttributeTypeMesh));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetTextureCount(), 1);
    NZynTexture* texture = mesh->GetTexture(0);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->GetFileName(), nullptr);
    const std::string extracted = texture->GetFileName();
    // The path must not be the original one: the reader has to unpack the embedded copy and point
    // the texture at that. The original file is compared as well, to show that it was left
    // unchanged.
    EXPECT_NE(extracted, picture);
    EXPECT_EQ(fs::path(extracted).filename(), "wood.jpg");
    EXPECT_EQ(fileBytes(extracted), pictureBytes);
    EXPECT_EQ(fileBytes(picture), pictureBytes);
    // The UVs, one per control point, taken as they are.
    EXPECT_EQ(mesh->GetTextureUVMappingMode(), MeshMappingByControlPoint);
    ASSERT_GE(mesh->GetTextureUVCount(), 4);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(mesh->GetTextureUV()[p][0], 0.25 * p) << p;
        EXPECT_EQ(mesh->GetTextureUV()[p][1], 1 - 0.125 * p) << p;
    }
    EXPECT_EQ(mesh->GetPolygonCount(), 2);
    // The second triangle (0, 2, 3) is stored reversed, so it starts with point 3.
    EXPECT_EQ(mesh->GetPolygonVertex(1, 0), 3);

    // Pivots and limits.
    for (int set = 0; set < 2; ++set) {
        SCOPED_TRACE(set);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(back->GetRotationPivot(set)[i], made->GetRotationPivot(set)[i]) << i;
            EXPECT_EQ(back->GetScalingPivot(set)[i], made->GetScalingPivot(set)[i]) << i;
            EXPECT_EQ(back->GetPreRotation(set)[i], made->GetPreRotation(set)[i]) << i;
            EXPECT_EQ(back->GetPostRotation(set)[i], made->GetPostRotation(set)[i]) << i;
        }
    }
    EXPECT_NEAR(back->GetRotationPivot(0)[1], -50, 1e-9);
    EXPECT_NEAR(back->GetRotationPivot(0)[0], -25, 1e-9);
    const NZynNodeLimitsValue madeLimits = made->GetLimits()->GetValue();
    const NZynNodeLimitsValue readLimits = back->GetLimits()->GetValue();
    EXPECT_TRUE(readLimits.rotationActive);
    EXPECT_EQ(readLimits.rotationActive, madeLimits.rotationActive);
    // Indexed by side (0 as exported, 1 as read), then by axis, then by 0 for the minimum and 1
    // for the maximum.
    bool active[2][3][2];
    for (int side = 0; side < 2; ++side) {
        const NZynNodeLimitsValue& v = side == 0 ? madeLimits : readLimits;
        v.rotation.GetMinActive(active[side][0][0], active[side][1][0], active[side][2][0]);
        v.rotation.GetMaxActive(active[side][0][1], active[side][1][1], active[side][2][1]);
    }
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(active[0][axis][0], active[1][axis][0]) << axis;
        EXPECT_EQ(active[0][axis][1], active[1][axis][1]) << axis;
        EXPECT_EQ(readLimits.rotation.GetMin()[axis], madeLimits.rotation.GetMin()[axis]) << axis;
        EXPECT_EQ(readLimits.rotation.GetMax()[axis], madeLimits.rotation.GetMax()[axis]) << axis;
    }
    EXPECT_TRUE(active[1][1][0]); // pitch limits the Y rotation
    EXPECT_TRUE(active[1][2][1]); // heading limits the Z rotation
    // File X would be limited by bank, whose flag is not set, so the axis stays free after
    // reading.
    EXPECT_FALSE(active[1][0][0]);
    // The pitch maximum of 0.5 radians is 28.6479 degrees.
    EXPECT_NEAR(readLimits.rotation.GetMax()[1], 28.6479, 5e-5);

    // The take: every curve equal, and the shapes as the keys ask.
    expectSameCurves(takeOf(made, "Take 001"), takeOf(back, "Take 001"));
    NFCurve* y = takeOf(back, "Take 001")->GetTranslationY();
    ASSERT_NE(y, nullptr);
    ASSERT_EQ(y->KeyGetCount(), 8);
    // A span takes the shape of its end key: TCB, linear, 2D Bezier, Hermite, stepped, Bezier, 2D Bezier.
    EXPECT_TRUE(y->KeyAt(0).IsCubicTCB());
    // A host key describes the span that leads to it, a file key the span that leaves it. Each
    // shape therefore moves one key back: the linear host key 2 shows on file key 1, and the
    // stepped host key 5 on file key 4.
    EXPECT_EQ(y->KeyAt(1).GetInterpolation(), NFCurveKey::InterpolationLinear);
    EXPECT_EQ(y->KeyAt(2).GetInterpolation(), NFCurveKey::InterpolationCubic);
    EXPECT_EQ(y->KeyAt(2).GetTangentMode(), NFCurveKey::TangentUserBroken);
    EXPECT_EQ(y->KeyAt(4).GetInterpolation(), NFCurveKey::InterpolationConstant);
    EXPECT_EQ(y->KeyAt(7).GetInterpolation(), NFCurveKey::InterpolationCubic);
    // Tension, continuity and bias were set on host key 1, but they are found on key 0 for the
    // same reason.
    EXPECT_FLOAT_EQ(y->KeyAt(0).GetRawData(0), 0.5f);
    EXPECT_FLOAT_EQ(y->KeyAt(0).GetRawData(1), -0.25f);
    EXPECT_FLOAT_EQ(y->KeyAt(0).GetRawData(2), 0.125f);
    // Values: host X in metres is file -Y in centimetres, less the pivot (-50 cm on Y).
    EXPECT_FLOAT_EQ(y->KeyAt(3).GetValue(), -200.0f + 50.0f);
    // The 2D Bezier key at 3 s: out handle half its span is a weight of 0.5; its in handle of 0.5 s in a
    // span of 1 s also sets a weight; slopes 0.4 / 0.5 and 0.2 / 0.5 per second, scaled by -100.
    EXPECT_TRUE(y->IsRightWeighted(3));
    EXPECT_NEAR(y->GetRightWeight(3), 0.5, 1e-4);
    EXPECT_TRUE(y->IsLeftWeighted(3));
    EXPECT_NEAR(y->GetLeftWeight(3), 0.5, 1e-4);
    // Index 0 of a key is its outgoing slope: 0.4 / 0.5 = 0.8 per second, times -100, gives -80.
    EXPECT_FLOAT_EQ(y->KeyAt(3).GetData(0), -80.0f);
    // Index 1 holds the slope that arrives at the next key, so the in slope of key 3 is stored on
    // key 2: 0.2 / 0.5 = 0.4, times -100, gives -40.
    EXPECT_FLOAT_EQ(y->KeyAt(2).GetData(1), -40.0f);
    // The last key's in handle of 0.25 s in a span of 2 s: a left weight of 0.125.
    EXPECT_TRUE(y->IsLeftWeighted(7));
    EXPECT_NEAR(y->GetLeftWeight(7), 0.125, 1e-4);
    // The shape and its curve.
    auto* madeMesh = static_cast<NZynMesh*>(made->GetNodeAttributeOfType(AttributeTypeMesh));
    ASSERT_NE(madeMesh, nullptr);
    ASSERT_EQ(mesh->GetShapeCount(), 1);
    ASSERT_EQ(madeMesh->GetShapeCount(), 1);
    EXPECT_STREQ(mesh->GetShapeName(0)->Buffer(), "Face.Smile");
    // Point 2 at host (1, 1, 0) lies at file Z 100, and the offset of 0.1 m along host Y adds 10.
    EXPECT_NEAR(mesh->GetShape(0)->GetControlPoints()[2][2], 110, 1e-4);
    NFCurve* smileMade = madeMesh->GetShapeChannel(takeOf(made, "Take 001"), 0);
    NFCurve* smileBack = mesh->GetShapeChannel(takeOf(back, "Take 001"), 0);
    ASSERT_NE(smileMade, nullptr);
    ASSERT_NE(smileBack, nullptr);
    ASSERT_EQ(smileBack->KeyGetCount(), 2);
    ASSERT_EQ(smileMade->KeyGetCount(), 2);
    for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(smileMade->KeyAt(k).IsIdentical(smileBack->KeyAt(k))) << k;
    }
    // The channel value of 0.75 becomes a shape weight of 75, a percentage.
    EXPECT_FLOAT_EQ(smileBack->KeyAt(1).GetValue(), 75.0f);
    NFCurve* z = takeOf(back, "Take 001")->GetRotationZ();
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(z->KeyGetCount(), 2);
    // Heading turns about file Z with its sign changed: 1.5 radians at 2 s become about -85.94
    // degrees.
    EXPECT_NEAR(z->KeyAt(1).GetValue(), -1.5 * 57.29577951308232, 1e-3);
}

} // namespace
