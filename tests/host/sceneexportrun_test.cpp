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
#include "plugin/commanddialogs.h"
#include "plugin/sceneexporter.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takenode.h"
#include "sceneio/iostart.h"
#include "sceneio/readerzyn.h"
#include "sceneio/streamoptionszyn.h"

#include <filesystem>
#include <memory>
#include <string>

using namespace zyn;
using hosttest::HostTest;

namespace {

namespace fs = std::filesystem;

// The scene of a written file, read with every option on.
struct ReadScene {
    explicit ReadScene(const std::string& path) {
        StartIoLayer();
        manager.reset(CreateObjectManager());
        scene = manager->CreateScene();
        NReaderZyn reader(manager.get(), nullptr);
        if (!reader.FileOpen(path.c_str())) {
            return;
        }
        std::unique_ptr<NStreamOptions> options(reader.GetReadOptions(true));
        std::unique_ptr<NStreamOptionsZyn> all(NStreamOptionsZyn::Create());
        if (auto* zyn = dynamic_cast<NStreamOptionsZyn*>(options.get())) {
            all->CopyFrom(*zyn);
        }
        for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
            all->SetFlag(i, true);
        }
        ok = reader.Read(scene, all.get());
        reader.FileClose();
    }
    NZynNode* find(const char* name) { return scene->GetRootNode()->FindChild(name, true, false); }

    std::unique_ptr<NZynObjectManager> manager;
    NZynScene* scene = nullptr;
    bool ok = false;
};

class SceneExportRunTest : public HostTest {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zyn_exportrun_XXXXXX").string();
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
            o.AddPoint(float(i & 1), float(i >> 1), 0.5f);
        }
        const uint32_t a[] = {0, 1, 3};
        const uint32_t b[] = {0, 3, 2};
        o.AddPolygon(LwPolyFace, a, 3, "Red");
        o.AddPolygon(LwPolyFace, b, 3, "Blue");
        s.GetSurface("/objects/Box.lwo", "Red").values[6][0] = 0.25;
        s.GetSurface("/objects/Box.lwo", "Blue");
        HostVMap& morph = s.AddMap(o, LwMapMorph, "Bulge", 3);
        const float offset[3] = {0, 0, 0.1f};
        o.SetPointValue(morph, 3, offset);
        LwItemId bone = s.AddBone(box, "Spine");
        s.GetItem(bone)->bone.restLength = 0.5;
        s.GetItem(box)->pivot[1] = 0.25;
        LwItemId lamp = s.AddItem(LwItemLight, "Lamp");
        s.GetItem(lamp)->light.lightType = LwLightSpot;
        LwItemId cam = s.AddItem(LwItemCamera, "Cam");
        s.SetStandardValue(cam, HostZoomFactor, 3.2);
        LwChannelGroupId group = items->channelGroup(box);
        for (LwChannelId c = channels->nextChannel(group, nullptr); c != nullptr;
             c = channels->nextChannel(group, c)) {
            if (std::string(channels->channelName(c)) == "Position.Z") {
                envelopes->createKey(channels->channelEnvelope(c), 1, 2);
            }
        }
    }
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
    EXPECT_EQ(exporter.Run(ExportAll, (folder + "/x.zyn").c_str(), "T"), -1);
    ASSERT_TRUE(exporter.Initialize(StandInHost::GetGlobalFunc(), host.GetLocalData()));
    EXPECT_EQ(exporter.Run(ExportAll, nullptr, "T"), -1);
    EXPECT_EQ(exporter.Run(ExportAll, "", "T"), -1);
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
    EXPECT_NEAR(mesh->GetControlPoints()[3][0], 50, 1e-9);
    EXPECT_NEAR(mesh->GetControlPoints()[3][1], -100, 1e-9);
    EXPECT_NEAR(mesh->GetControlPoints()[3][2], 100, 1e-9);
    ASSERT_EQ(mesh->GetPolygonCount(), 2);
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
    EXPECT_NEAR(camera->GetDefaultFieldOfView(), 34.708, 5e-4);
    // Several top nodes: the extra root stays, with its rotation.
    NZynNode* root = read.find("Zyn_Root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(box->GetParent(), root);
    // The take with the position key: host Z 2 m is file X 200 cm.
    int takeIndex = -1;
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
        const std::string name = "scene" + std::to_string(n++) + ".zyn";
        ASSERT_EQ(run(c.flags, name), c.result);
        if (c.result == 0) {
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
    EXPECT_NEAR(r[0], -90, 1e-6);
    EXPECT_NEAR(r[1], 90, 1e-6);
}

} // namespace
