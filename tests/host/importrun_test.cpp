// The whole import: scene files written by the SDK's writer (or by the export
// from a scripted host scene) imported into a fresh stand-in scene through
// SceneImporter::Run, with its exact command transcripts.
#include "importfixture.h"

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "common/childmemory.h"
#include "common/doubling.h"
#include "host/hostchannels.h"
#include "host/hostobject.h"
#include "host/hostscript.h"
#include "plugin/commanddialogs.h"
#include "plugin/sceneexporter.h"
#include "plugin/scenemerger.h"
#include "scene/nodelimits.h"
#include "scene/nodeproperties.h"
#include "scene/takeinfo.h"
#include "scene/takenode.h"
#include "sceneio/exporter.h"
#include "sceneio/iostart.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

using namespace zyn;
using namespace zyn::zyntest;

namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
class ImportRunTest : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "zyn_importrun_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        // The stand-in starts with a camera and a light, as Layout does; the tests'
        // transcripts start clean.
        commands();
    }
    void TearDown() override { fs::remove_all(folder); }

    // Writes the scene that build makes (on a manager of its own) into the test
    // folder.
    std::string writeScene(const std::function<void(NZynObjectManager&, NZynScene&)>& build,
                           const char* name = "scene.zyn") {
        StartIoLayer();
        std::unique_ptr<NZynObjectManager> made(CreateObjectManager());
        NZynScene* scene = made->CreateScene();
        build(*made, *scene);
        const std::string path = folder + "/" + name;
        NZynExporter* exporter = made->CreateExporter();
        EXPECT_TRUE(exporter->Initialize(path.c_str()));
        EXPECT_TRUE(exporter->Export(scene, nullptr));
        made->DestroyExporter(exporter);
        return path;
    }
    static NZynNode* addNull(NZynObjectManager& m, NZynNode* parent, const char* name) {
        NZynNode* node = m.CreateNode(name);
        node->SetNodeAttribute(m.CreateNull());
        parent->AddChild(node);
        return node;
    }
    // A take of that name on the node, made current, with the translation X it
    // gives.
    static void takeWithX(NZynScene& scene, NZynNode* node, const char* take, double x) {
        NZynTakeNode* t = node->AddTakeNode(take);
        ASSERT_NE(t, nullptr);
        t->GetTranslationX()->SetValue(float(x));
        NZynTakeInfo info;
        info.name = take;
        scene.SetTakeInfo(info);
    }
    LwItemId hostItem(int type, const char* name) { return hostScene().FindItem(type, name); }
    // Linear keys (seconds, value) on a curve.
    static void addKeys(NFCurve* curve, std::initializer_list<std::pair<double, double>> keys) {
        for (const auto& [seconds, value] : keys) {
            NTime t;
            t.SetSecondDouble(seconds);
            NFCurveKey key;
            key.Set(t, float(value), NFCurveKey::InterpolationLinear);
            curve->KeyAdd(t, key);
        }
    }
    // A node of that name holding a one-triangle mesh, under the parent.
    static NZynNode* triangleMesh(NZynObjectManager& m, NZynNode* parent, const char* name) {
        NZynNode* node = m.CreateNode(name);
        NZynMesh* mesh = m.CreateMesh();
        mesh->InitControlPoints(3);
        mesh->BeginPolygon();
        for (int i = 0; i < 3; ++i) {
            mesh->AddPolygon(i);
        }
        mesh->EndPolygon();
        node->SetNodeAttribute(mesh);
        parent->AddChild(node);
        return node;
    }
    // A scene of one triangle mesh "Car".
    static void carMesh(NZynObjectManager& m, NZynScene& s) { triangleMesh(m, s.GetRootNode(), "Car"); }
    // Every key of every envelope of the host's items.
    static size_t hostKeyCount(const HostScene& scene) {
        size_t count = 0;
        for (const HostItem& item : scene.GetItems()) {
            if (item.alive && item.group != nullptr) {
                for (const HostChannel* channel : item.group->channels) {
                    count += channel->envelope.GetKeyCount();
                }
            }
        }
        return count;
    }
    double firstKey(LwItemId id, const char* channel) {
        HostChannel* c = hostScene().GetItem(id)->group->FindChannel(channel);
        return c != nullptr && c->envelope.GetKeyCount() > 0 ? c->envelope.GetKey(0)->value : std::nan("");
    }

    std::string folder;
};

} // namespace

TEST_F(ImportRunTest, RefusesWithoutInitialisationOrAnImporter) {
    SceneImporter fresh;
    EXPECT_EQ(fresh.Run((folder + "/none.zyn").c_str(), folder.c_str(), 0), -1);
    EXPECT_EQ(importer.Run(nullptr, folder.c_str(), 0), -1);
    EXPECT_TRUE(commands().empty());
}

// A file the importer cannot open answers -1 without a command; one whose header reads but whose body is cut
// answers 0 after "AutoConfirm 1" alone.
TEST_F(ImportRunTest, AFailingImportSendsAutoConfirmAlone) {
    const std::string garbage = folder + "/garbage.zyn";
    std::ofstream(garbage) << "not a scene at all";
    EXPECT_EQ(importer.Run(garbage.c_str(), folder.c_str(), 0), -1);
    EXPECT_TRUE(commands().empty());
    // Each failure keeps the SDK's reason for the command's message.
    EXPECT_STREQ(importer.GetFailureText().Buffer(), ("File is corrupted " + garbage).c_str());

    const std::string path = writeScene([](NZynObjectManager& m, NZynScene& s) {
        for (const char* name : {"A", "B", "C", "D"}) {
            addNull(m, s.GetRootNode(), name);
        }
    });
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes.resize(bytes.size() * 3 / 4);
    const std::string cut = folder + "/cut.zyn";
    std::ofstream(cut, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    EXPECT_EQ(importer.Run(cut.c_str(), folder.c_str(), 0), 0);
    EXPECT_EQ(commands(), (std::vector<std::string>{ok("AutoConfirm 1")}));
    // The reader's reason for the cut body is kept for the command's message.
    EXPECT_NE(std::string(importer.GetFailureText().Buffer()).find("the file ends inside"), std::string::npos)
        << importer.GetFailureText().Buffer();
    // A run that imports clears the reason of the one before.
    EXPECT_EQ(importer.Run(garbage.c_str(), folder.c_str(), 0), -1);
    EXPECT_EQ(importer.Run(path.c_str(), folder.c_str(), 0), 1);
    EXPECT_STREQ(importer.GetFailureText().Buffer(), "");
}

TEST_F(ImportRunTest, AFileWithoutNodesOnlyConfirmsAndSetsTheGrid) {
    const std::string path = writeScene([](NZynObjectManager&, NZynScene&) {});
    EXPECT_EQ(importer.Run(path.c_str(), folder.c_str(), 0), 1);
    EXPECT_EQ(commands(),
              (std::vector<std::string>{ok("AutoConfirm 1"), ok("AutoConfirm 0"), ok("GridSize 1")}));
}

TEST_F(ImportRunTest, ASingleNullIsWrappedPivotedAndLimited) {
    const std::string path =
        writeScene([](NZynObjectManager& m, NZynScene& s) { addNull(m, s.GetRootNode(), "Box"); });
    EXPECT_EQ(importer.Run(path.c_str(), folder.c_str(), 0), 1);
    const LwItemId root = hostItem(LwItemObject, "Zyn_Root");
    const LwItemId box = hostItem(LwItemObject, "Box");
    ASSERT_NE(root, LwItemNone);
    ASSERT_NE(box, LwItemNone);
    EXPECT_EQ(commands(), (std::vector<std::string>{
                              ok("AutoConfirm 1"), ok("AddNull Zyn_Root"), ok("AddNull Box"),
                              ok("SelectItem " + hex(box)), ok("ParentItem " + hex(root)),
                              ok("SelectItem " + hex(root)), ok("PivotPosition -0.000000 0.000000 0.000000"),
                              ok("PivotRotation -0.000000 0.000000 -0.000000"), ok("SelectItem " + hex(root)),
                              ok("SelectItem " + hex(box)), ok("PivotPosition -0.000000 0.000000 0.000000"),
                              ok("PivotRotation -0.000000 0.000000 -0.000000"), ok("SelectItem " + hex(box)),
                              ok("AutoConfirm 0"), ok("GridSize 1")}));
    EXPECT_EQ(hostScene().GetItem(box)->parent, root);
}

// The take of the index is imported; an index beyond the file's takes selects
// none and the default take stays current.
TEST_F(ImportRunTest, TheTakeIndexChoosesTheTakeOrNone) {
    const std::string path = writeScene([](NZynObjectManager& m, NZynScene& s) {
        NZynNode* box = addNull(m, s.GetRootNode(), "Box");
        takeWithX(s, box, "First", 100);
        takeWithX(s, box, "Second", 300);
    });
    struct Case {
        int index;
        double positionZ;
    };
    for (Case c : {Case{0, 1.0}, Case{1, 3.0}, Case{2, 0.0}, Case{-1, 0.0}}) {
        CurrentImportHost fresh;
        SceneImporter worker;
        ASSERT_TRUE(worker.Initialize(StandInHost::GetGlobalFunc(), fresh.GetLocalData()));
        EXPECT_EQ(worker.Run(path.c_str(), folder.c_str(), c.index), 1) << c.index;
        const LwItemId box = fresh.GetScene().FindItem(LwItemObject, "Box");
        ASSERT_NE(box, LwItemNone);
        HostChannel* z = fresh.GetScene().GetItem(box)->group->FindChannel("Position.Z");
        ASSERT_EQ(z->envelope.GetKeyCount(), 1u) << c.index;
        EXPECT_DOUBLE_EQ(z->envelope.GetKey(0)->value, c.positionZ) << c.index;
    }
    host.MakeCurrent();
}

// The second take of a two-take file merges its own keys onto the item, not the first take's.
TEST_F(ImportRunTest, AMergeBringsTheKeysOfTheTakeItNames) {
    const std::string path = writeScene([](NZynObjectManager& m, NZynScene& s) {
        NZynNode* box = addNull(m, s.GetRootNode(), "Box");
        for (const char* take : {"First", "Second"}) {
            NZynTakeNode* t = box->AddTakeNode(take);
            ASSERT_NE(t, nullptr);
            const double scale = std::string(take) == "First" ? 1.0 : 7.0;
            addKeys(t->GetTranslationX(), {{0.0, 100.0 * scale}, {1.0, 200.0 * scale}});
            NZynTakeInfo info;
            info.name = take;
            s.SetTakeInfo(info);
        }
    });
    struct Case {
        int take;
        double first, second; // Position.Z in metres
    };
    for (const Case& c : {Case{0, 1.0, 2.0}, Case{1, 7.0, 14.0}}) {
        CurrentImportHost target;
        const LwItemId box = target.GetScene().AddItem(LwItemObject, "Box");
        SceneMerger merger;
        ASSERT_TRUE(merger.Initialize(StandInHost::GetGlobalFunc(), target.GetLocalData()));
        EXPECT_EQ(merger.Run(path.c_str(), c.take), 1) << c.take;
        HostChannel* z = target.GetScene().GetItem(box)->group->FindChannel("Position.Z");
        ASSERT_NE(z, nullptr);
        ASSERT_EQ(z->envelope.GetKeyCount(), 2u) << c.take;
        EXPECT_NEAR(z->envelope.GetKey(0)->value, c.first, 1e-6) << c.take;
        EXPECT_NEAR(z->envelope.GetKey(1)->value, c.second, 1e-6) << c.take;
    }
    host.MakeCurrent();
}

// The silent import's object folder (the per-scene folder in the configured object path) is refused when it
// or the path holding it is a symbolic link: nothing is written behind it and the warning names it. With a
// dialog the chosen folder itself is looked at.
TEST_F(ImportRunTest, ObjectFoldersThatAreLinksAreRefused) {
    const std::string path = writeScene(carMesh);
    const std::string victim = folder + "/victim";
    fs::create_directories(victim + "/scene.zyn");
    std::ofstream(victim + "/Car.lwo") << "precious";
    std::ofstream(victim + "/scene.zyn/Car.lwo") << "precious";
    fs::create_directories(folder + "/objs");
    fs::create_directory_symlink(victim, folder + "/objs/scene.zyn");
    fs::create_directory_symlink(victim, folder + "/linked");
    fs::create_directories(folder + "/real/scene.zyn");
    fs::create_directory_symlink(folder + "/real", folder + "/realLink");
    struct Case {
        bool interactive;
        std::string given;
        std::string link; // named by the warning; empty: the folder is used
    };
    const Case cases[] = {
        {false, folder + "/objs/scene.zyn/", folder + "/objs/scene.zyn"},
        {false, folder + "/linked/scene.zyn/", folder + "/linked"},
        {true, folder + "/linked/", folder + "/linked"},
        {false, folder + "/real/scene.zyn/", ""},
        {true, folder + "/realLink/scene.zyn/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        CurrentImportHost fresh;
        SceneImporter worker;
        ASSERT_TRUE(worker.Initialize(StandInHost::GetGlobalFunc(), fresh.GetLocalData()));
        worker.SetInteractive(c.interactive);
        const int result = worker.Run(path.c_str(), c.given.c_str(), 0);
        std::vector<std::string> shown;
        for (const HostMessage& message : fresh.GetUi().GetMessages()) {
            shown.push_back(message.text1);
        }
        if (c.link.empty()) {
            EXPECT_EQ(result, 1);
            EXPECT_NE(fresh.GetScene().FindItem(LwItemObject, "Car"), LwItemNone);
            continue;
        }
        EXPECT_EQ(result, 0);
        const std::string warning =
            "Unable to write object files into " + c.given + ": " + c.link + " is a symbolic link";
        EXPECT_NE(std::find(shown.begin(), shown.end(), warning), shown.end());
        const auto& lines = fresh.GetCommandTranscript();
        EXPECT_EQ(std::count_if(
                      lines.begin(), lines.end(),
                      [](const std::string& line) { return line.find("LoadObject") != std::string::npos; }),
                  0);
    }
    for (const char* kept : {"/Car.lwo", "/scene.zyn/Car.lwo"}) {
        std::ifstream in(victim + kept);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious") << kept;
    }
    host.MakeCurrent();
}

// A null whose rotation order Layout cannot hold resamples its rotation at the run's frame rate over its key
// span; two keys far apart would ask for millions of samples. Beyond the run's sample budget the node is left
// unconverted and the warnings name it, in the import and in the merge; within it the rotation is resampled.
// The cost and the keys kept do not grow with the span: a span 100,000 times as long costs at most 2.3 times
// as much thread CPU time, and the keys the run keeps (the scene's and the host's) stay at most 64 per key of
// the file.
TEST_F(ImportRunTest, PivotResamplingStaysWithinTheRunsBudget) {
    auto spinScene = [this](double span, const char* name) {
        return writeScene(
            [span](NZynObjectManager& m, NZynScene& s) {
                NZynNode* spin = addNull(m, s.GetRootNode(), "Spin");
                spin->SetRotationOrder(0, 5);
                NZynTakeNode* t = spin->AddTakeNode("Take 001");
                ASSERT_NE(t, nullptr);
                addKeys(t->GetRotationX(), {{0.0, 0.0}, {span, 90.0}});
                NZynTakeInfo info;
                info.name = "Take 001";
                s.SetTakeInfo(info);
            },
            name);
    };
    const std::string near = spinScene(1.0, "near.zyn");
    const std::string far = spinScene(100000.0, "far.zyn");
    ASSERT_EQ(fs::file_size(near), fs::file_size(far));
    const size_t fileKeys = 2;
    const std::string named = " Node Model::Spin would resample its rotation";

    struct Run {
        double seconds = 0;
        size_t keys = 0;
        bool warned = false;
    };
    auto import = [&](const std::string& path, bool merge) {
        CurrentImportHost fresh;
        if (merge) {
            fresh.GetScene().AddItem(LwItemObject, "Spin");
        }
        Run run;
        const double start = ThreadCpuSeconds();
        size_t sceneKeys = 0;
        if (merge) {
            SceneMerger worker;
            EXPECT_TRUE(worker.Initialize(StandInHost::GetGlobalFunc(), fresh.GetLocalData()));
            EXPECT_EQ(worker.Run(path.c_str(), 0), 1);
        } else {
            SceneImporter worker;
            EXPECT_TRUE(worker.Initialize(StandInHost::GetGlobalFunc(), fresh.GetLocalData()));
            EXPECT_EQ(worker.Run(path.c_str(), folder.c_str(), 0), 1);
            run.warned = std::string(worker.resampleWarnings.Buffer()).find(named) != std::string::npos;
            NZynNode* root = worker.GetScene()->GetRootNode();
            for (int i = 0; i < root->GetChildCount(); ++i) {
                for (NZynNode* node = root->GetChild(i); node != nullptr;
                     node = node->GetChildCount() > 0 ? node->GetChild(0) : nullptr) {
                    NZynTakeNode* take = node->GetCurrentTakeNode();
                    NFCurve* curves[9] = {};
                    if (take != nullptr &&
                        take->GetRootCurveNode()->GetTRSCurves(curves, curves + 3, curves + 6)) {
                        for (NFCurve* curve : curves) {
                            sceneKeys += size_t(curve->KeyGetCount());
                        }
                    }
                }
            }
        }
        run.seconds = ThreadCpuSeconds() - start;
        run.keys = sceneKeys + hostKeyCount(fresh.GetScene());
        for (const HostMessage& message : fresh.GetUi().GetMessages()) {
            run.warned = run.warned || message.text1.find(named) != std::string::npos;
        }
        return run;
    };
    for (bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merge" : "import");
        Run within = import(near, merge);
        Run beyond = import(far, merge);
        EXPECT_FALSE(within.warned);
        EXPECT_TRUE(beyond.warned);
        // One second at 30 frames a second: the rotation was resampled.
        EXPECT_GT(within.keys, 30u);
        EXPECT_LE(beyond.keys, 64 * fileKeys);
        // A measure is as many runs as take LeastRunSeconds within the budget; the two spans take turns, the
        // least of five measures each counts, and a failed round is measured again.
        int repeat = 1;
        while (repeat < 64 && import(near, merge).seconds * repeat < LeastRunSeconds) {
            repeat *= 2;
        }
        auto measure = [&](const std::string& path) {
            double seconds = 0;
            for (int i = 0; i < repeat; ++i) {
                seconds += import(path, merge).seconds;
            }
            return seconds;
        };
        std::vector<double> least;
        HoldsInOneOfRounds([&] {
            least = LeastSecondsInTurns({[&] { return measure(near); }, [&] { return measure(far); }}, 5);
            return least[1] <= 2.3 * least[0];
        });
        EXPECT_LE(least[1], 2.3 * least[0])
            << least[1] << " s against " << least[0] << " s, " << repeat << " runs";
    }
    host.MakeCurrent();
}

// A folder with or without its final separator gives the same object file names; an empty folder is the
// current one.
TEST_F(ImportRunTest, BothFolderFormsNameTheSameObjectFiles) {
    const std::string path = writeScene(carMesh);
    fs::create_directories(folder + "/objs");
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    struct Case {
        std::string given;
        std::string loaded;
    };
    for (const Case& c : {Case{folder + "/objs", folder + "/objs/Car.lwo"},
                          Case{folder + "/objs/", folder + "/objs/Car.lwo"}, Case{"", "./Car.lwo"}}) {
        CurrentImportHost fresh;
        SceneImporter worker;
        ASSERT_TRUE(worker.Initialize(StandInHost::GetGlobalFunc(), fresh.GetLocalData()));
        EXPECT_EQ(worker.Run(path.c_str(), c.given.c_str(), 0), 1) << c.given;
        const auto& lines = fresh.GetCommandTranscript();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), ok("LoadObject " + c.loaded)), 1) << c.given;
        EXPECT_NE(fresh.GetScene().FindItem(LwItemObject, "Car"), LwItemNone) << c.given;
    }
    EXPECT_TRUE(fs::is_regular_file(folder + "/Car.lwo"));
    fs::current_path(before);
    host.MakeCurrent();
}

// Collected warnings are shown only in an interactive run; a missing item's
// warning always.
TEST_F(ImportRunTest, ANonInteractiveRunShowsOnlyTheWarningsOfSingleItems) {
    const std::string path = writeScene([](NZynObjectManager& m, NZynScene& s) {
        NZynNode* box = addNull(m, s.GetRootNode(), "Box");
        box->SetPivotState(0, PivotStateActive);
        box->SetRotationPivot(0, NZynVector4(1, 2, 3, 0));
        box->SetScalingPivot(0, NZynVector4(4, 5, 6, 0));
        // A mesh whose object file cannot be written: its warning is one of a single item.
        triangleMesh(m, box, "Body");
    });
    for (bool interactive : {true, false}) {
        CurrentImportHost fresh;
        SceneImporter worker;
        ASSERT_TRUE(worker.Initialize(StandInHost::GetGlobalFunc(), fresh.GetLocalData()));
        worker.SetInteractive(interactive);
        // The object folder does not exist: the run goes on, without "LoadObject", and fails at the end.
        EXPECT_EQ(worker.Run(path.c_str(), (folder + "/no/such").c_str(), 0), 0);
        const auto& lines = fresh.GetCommandTranscript();
        EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("LoadObject") != std::string::npos;
        }));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], ok("AutoConfirm 0"));
        EXPECT_EQ(lines.back(), ok("GridSize 1"));
        std::vector<std::string> texts;
        for (const HostMessage& message : fresh.GetUi().GetMessages()) {
            texts.push_back(message.text1);
        }
        const bool pivotShown = std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
            return text.find("has different rotation and scale pivots") != std::string::npos;
        });
        EXPECT_EQ(pivotShown, interactive);
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
            return text.rfind("Unable to write object file ", 0) == 0;
        })) << interactive;
    }
    host.MakeCurrent();
}

namespace {

// A Layout scene as a script: a hierarchy of nulls with keys, pivots and limits, lights of two types, a
// camera with a zoom key and a camera aimed at a null.
const char* const RoundTripScript = R"(AddNull Rig
Position 1 2 3
Rotation 10 20 30
Key Position.X 0 1 3 0 0 0 0 0 0 0
Key Position.X 1 2 3 0 0 0 0 0 0 0
Key Rotation.H 0 0 3 0 0 0 0 0 0 0
Key Rotation.H 2 1.5 3 0 0 0 0 0 0 0
PivotPosition 0.5 0.25 -0.125
AddNull Arm
ParentItem ab000030
Position 0 1 0
Scale 2 2 2
LimitH
HLimits -30 45
LimitP
PLimits -10 10
AddPointLight Lamp
LightColor 1 0.5 0.25
LightIntensity 0.8
Key Intensity 0 0.8 3 0 0 0 0 0 0 0
Key Intensity 1 0.4 3 0 0 0 0 0 0 0
AddSpotlight Spot
Position 0 3 -2
ConeAngle 20 5
AddCamera Shot
Position 0 1 -5
Rotation 0 10 0
Zoom 2.5
Key ZoomFactor 0 2.5 3 0 0 0 0 0 0 0
Key ZoomFactor 1 4 3 0 0 0 0 0 0 0
AddCamera Aimed
Position 4 1 0
TargetItem ab000030
Object Box
Point 0 0 0
Point 1 0 0
Point 1 1 0.5
Point 0 1 0
Polygon Wood 0 1 2 3
Polygon Wood 0 2 3
EndObject
SelectByName object Box
Position 2 0 1
Key Position.Y 0 0 3 0 0 0 0 0 0 0
Key Position.Y 1 0.5 3 0 0 0 0 0 0 0
)";

// The key times and values of a channel.
std::vector<std::pair<double, double>> RoundTripKeys(HostScene& scene, LwItemId id, const char* channel) {
    std::vector<std::pair<double, double>> keys;
    HostChannel* c = scene.GetItem(id)->group->FindChannel(channel);
    if (c != nullptr) {
        for (size_t k = 0; k < c->envelope.GetKeyCount(); ++k) {
            keys.emplace_back(c->envelope.GetKey(k)->time, c->envelope.GetKey(k)->value);
        }
    }
    return keys;
}

} // namespace

// A Layout scene exported by the export worker and imported into a fresh Layout scene comes back: items,
// hierarchy, pivots, limits and envelope keys.
TEST_F(ImportRunTest, AnExportedSceneImportsBackIntoAFreshScene) {
    CurrentImportHost source;
    HostScene& from = source.GetScene();
    from.RemoveItem(from.FindItem(LwItemCamera, "Camera"));
    from.RemoveItem(from.FindItem(LwItemLight, "Light"));
    std::string error;
    ASSERT_TRUE(HostScript::Run(from, RoundTripScript, folder, error)) << error;
    const std::string file = folder + "/roundtrip.zyn";
    {
        SceneExporter exporter;
        ASSERT_TRUE(exporter.Initialize(StandInHost::GetGlobalFunc(), source.GetLocalData()));
        exporter.SetInteractive(false);
        ASSERT_EQ(exporter.Run(ExportAll, file.c_str(), "Take 001"), 1);
    }

    CurrentImportHost target;
    HostScene& to = target.GetScene();
    to.RemoveItem(to.FindItem(LwItemCamera, "Camera"));
    to.RemoveItem(to.FindItem(LwItemLight, "Light"));
    {
        SceneImporter worker;
        ASSERT_TRUE(worker.Initialize(StandInHost::GetGlobalFunc(), target.GetLocalData()));
        worker.SetInteractive(false);
        fs::create_directories(folder + "/objects");
        ASSERT_EQ(worker.Run(file.c_str(), (folder + "/objects").c_str(), 0), 1);
    }
    struct Named {
        int type;
        const char* name;
        const char* parent; // null: at the top
    };
    for (Named n : {Named{LwItemObject, "Rig", nullptr}, Named{LwItemObject, "Arm", "Rig"},
                    Named{LwItemLight, "Lamp", nullptr}, Named{LwItemLight, "Spot", nullptr},
                    Named{LwItemCamera, "Shot", nullptr}, Named{LwItemCamera, "Aimed", nullptr},
                    Named{LwItemObject, "Box", nullptr}}) {
        const LwItemId before = from.FindItem(n.type, n.name);
        const LwItemId after = to.FindItem(n.type, n.name);
        ASSERT_NE(after, LwItemNone) << n.name;
        const HostItem* a = from.GetItem(before);
        const HostItem* b = to.GetItem(after);
        if (n.parent == nullptr) {
            EXPECT_EQ(b->parent, LwItemNone) << n.name;
        } else {
            ASSERT_NE(b->parent, LwItemNone) << n.name;
            EXPECT_EQ(to.GetItem(b->parent)->name, n.parent) << n.name;
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(b->pivot[i], a->pivot[i], 1e-6) << n.name << " pivot " << i;
        }
        EXPECT_EQ(b->limitFlags, a->limitFlags) << n.name;
        for (int i = 0; i < 3; ++i) {
            if (a->limitFlags != 0) {
                EXPECT_NEAR(b->limitMin[i], a->limitMin[i], 1e-6) << n.name << " limit " << i;
                EXPECT_NEAR(b->limitMax[i], a->limitMax[i], 1e-6) << n.name << " limit " << i;
            }
        }
        // Every channel's values at its keys and between them (the aimed camera's rotation is resampled).
        for (int c = 0; c < HostStandardChannelCount; ++c) {
            const auto channel = HostStandardChannel(c);
            if (n.type != LwItemLight && c >= HostColorR && c <= HostConeAngle) {
                continue;
            }
            // A point light's cone angle has no curve: its envelope is emptied with the others.
            if ((n.type != LwItemCamera && c == HostZoomFactor) ||
                (c == HostConeAngle && std::string(n.name) != "Spot") ||
                (std::string(n.name) == "Aimed" && c >= HostRotationH && c <= HostRotationB)) {
                continue;
            }
            for (double t : {0.0, 0.5, 1.0, 2.0}) {
                EXPECT_NEAR(to.GetStandardValue(after, channel, t), from.GetStandardValue(before, channel, t),
                            1e-5)
                    << n.name << " channel " << c << " at " << t;
            }
        }
    }
    // The object comes back from its object file: the same points, and polygons over the same points.
    const HostObject& boxBefore = *from.GetItem(from.FindItem(LwItemObject, "Box"))->object;
    const HostObject& boxAfter = *to.GetItem(to.FindItem(LwItemObject, "Box"))->object;
    ASSERT_EQ(boxAfter.GetPointCount(), boxBefore.GetPointCount());
    for (uint32_t p = 0; p < boxBefore.GetPointCount(); ++p) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(boxAfter.GetPoint(p)[i], boxBefore.GetPoint(p)[i], 1e-6) << p;
        }
    }
    ASSERT_EQ(boxAfter.GetPolygonCount(), boxBefore.GetPolygonCount());
    for (uint32_t q = 0; q < boxBefore.GetPolygonCount(); ++q) {
        ASSERT_EQ(boxAfter.GetPolygonSize(q), boxBefore.GetPolygonSize(q));
        std::vector<uint32_t> a(boxBefore.GetPolygonVertices(q),
                                boxBefore.GetPolygonVertices(q) + boxBefore.GetPolygonSize(q));
        std::vector<uint32_t> b(boxAfter.GetPolygonVertices(q),
                                boxAfter.GetPolygonVertices(q) + boxAfter.GetPolygonSize(q));
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(b, a) << q;
    }
    EXPECT_TRUE(fs::is_regular_file(folder + "/objects/Box.lwo"));
    // Keys stay keys, at their times.
    const LwItemId rigBefore = from.FindItem(LwItemObject, "Rig");
    const LwItemId rigAfter = to.FindItem(LwItemObject, "Rig");
    const auto keysBefore = RoundTripKeys(from, rigBefore, "Position.X");
    const auto keysAfter = RoundTripKeys(to, rigAfter, "Position.X");
    ASSERT_EQ(keysAfter.size(), keysBefore.size());
    for (size_t k = 0; k < keysBefore.size(); ++k) {
        EXPECT_NEAR(keysAfter[k].first, keysBefore[k].first, 1e-9);
        EXPECT_NEAR(keysAfter[k].second, keysBefore[k].second, 1e-6);
    }
    // The aimed camera keeps its target in Layout.
    const LwItemId aimed = to.FindItem(LwItemCamera, "Aimed");
    EXPECT_EQ(to.GetItem(aimed)->target, rigAfter);
    EXPECT_EQ(to.GetItem(aimed)->controllers[LwControllerH], 1);
    EXPECT_EQ(to.GetItem(aimed)->controllers[LwControllerP], 1);
    source.MakeCurrent();
    host.MakeCurrent();
}

// Truncated prefixes of a valid file import into a fresh scene as an error or a whole import; every command
// stays one line. (The scene reader's own tests feed it every prefix.)
TEST_F(ImportRunTest, EveryTruncatedPrefixFailsCleanlyOrImports) {
    const std::string path = writeScene([](NZynObjectManager& m, NZynScene& s) {
        NZynNode* box = addNull(m, s.GetRootNode(), "Box");
        takeWithX(s, box, "First", 100);
        NZynNode* cam = m.CreateNode("Cam");
        cam->SetNodeAttribute(m.CreateCamera());
        box->AddChild(cam);
        cam->SetTarget(box);
        takeWithX(s, cam, "First", 50);
    });
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 100u);
    const std::string cut = folder + "/cut.zyn";
    // Every length near both ends, where the header and the last sections are cut, and a spread in between
    // (each run builds a fresh host and worker).
    const size_t step = bytes.size() / 300 + 1;
    for (size_t length = 0; length < bytes.size();
         length += length < 256 || length + 256 >= bytes.size() ? 1 : step) {
        std::ofstream(cut, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(length));
        CurrentImportHost fresh;
        SceneImporter worker;
        ASSERT_TRUE(worker.Initialize(StandInHost::GetGlobalFunc(), fresh.GetLocalData()));
        worker.SetInteractive(false);
        const int result = worker.Run(cut.c_str(), folder.c_str(), 0);
        ASSERT_TRUE(result >= -1 && result <= 1) << length;
        for (const std::string& line : fresh.GetCommandTranscript()) {
            ASSERT_EQ(line.find('\n'), std::string::npos) << length;
        }
    }
    host.MakeCurrent();
}

// Inputs that once failed the import's fuzz target: each imports as an error or a whole import.
TEST_F(ImportRunTest, FuzzRegressionsFailCleanlyOrImport) {
    const fs::path regressions = fs::path(ZYN_TEST_DATA_DIR "/../../fuzz/regressions").lexically_normal();
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(regressions)) {
        if (entry.path().filename().string().rfind("import-", 0) != 0) {
            continue;
        }
        CurrentImportHost fresh;
        SceneImporter worker;
        ASSERT_TRUE(worker.Initialize(StandInHost::GetGlobalFunc(), fresh.GetLocalData()));
        worker.SetInteractive(false);
        // Under a scene file's extension, as the fuzz target names its input.
        const std::string path = folder + "/regression.zyn";
        fs::copy_file(entry.path(), path, fs::copy_options::overwrite_existing);
        const int result = worker.Run(path.c_str(), (folder + "/").c_str(), 0);
        EXPECT_TRUE(result >= -1 && result <= 1) << entry.path();
        ++seen;
    }
    EXPECT_GE(seen, 1);
    host.MakeCurrent();
}

// A scene file of some 25 KB whose keys lie 33,000 s apart asks the import for keys over the whole span: the
// pivot conversion of a rotation order Layout cannot hold (9 curves a frame at 30 frames a second), a
// targeted camera's baked rotation (4 a frame) and its roll folded into its bank (1 a frame). Every key they
// would add counts against the run's key budget (500,000 by default): at 33,000 s all three are left undone
// and named in the warnings; at 1,800 s the pivot conversion (486,000 keys) fits, at 16,000 s the roll
// (480,001), each leaving too little for the others. Each run's peak memory is measured in a child process,
// against the same scene with keys 1 s apart: none grows by 160 MiB (256 MiB under the sanitizers).
TEST_F(ImportRunTest, AddedKeysOfEveryCurveCountAgainstTheRunsBudget) {
    auto scene = [this](double span, const char* name) {
        return writeScene(
            [span](NZynObjectManager& m, NZynScene& s) {
                NZynNode* spin = addNull(m, s.GetRootNode(), "Spin");
                spin->SetRotationOrder(0, 5);
                addKeys(spin->AddTakeNode("Take 001")->GetRotationX(), {{0.0, 0.0}, {span, 90.0}});
                NZynNode* aim = addNull(m, s.GetRootNode(), "Aim");
                aim->AddTakeNode("Take 001");
                NZynNode* eye = m.CreateNode("Eye");
                eye->SetNodeAttribute(m.CreateCamera());
                s.GetRootNode()->AddChild(eye);
                eye->SetTarget(aim);
                NZynTakeNode* take = eye->AddTakeNode("Take 001");
                addKeys(take->GetTranslationX(), {{0.0, -100.0}, {span, 100.0}});
                addKeys(take->GetRoll(), {{0.0, 0.0}, {span, 45.0}});
                NZynTakeInfo info;
                info.name = "Take 001";
                s.SetTakeInfo(info);
            },
            name);
    };
    const std::string near = scene(1.0, "near.zyn");
    const std::string pivots = scene(1800.0, "pivots.zyn");
    const std::string rolled = scene(16000.0, "rolled.zyn");
    const std::string far = scene(33000.0, "far.zyn");
    ASSERT_EQ(fs::file_size(near), fs::file_size(far));
    ASSERT_LT(fs::file_size(far), 64u * 1024u);
    const char* const named[] = {" Node Model::Spin would resample its rotation",
                                 " Camera Model::Eye would bake its rotation toward its target",
                                 " Camera Model::Eye would fold its roll into its bank"};
    // The rolled scene grows most with the right code: 103 MiB in a plain build, 140 MiB under the
    // sanitizers. With the pivot conversion's refusal removed it grows by 221 MiB and 420 MiB (the far one by
    // 456 MiB and 796 MiB), so each build has a bound of its own between the two.
    const long GrowthBoundKiB = SanitizedBuild ? 256L * 1024L : 160L * 1024L;
    // Exit status: 1 when the run failed, and a bit for each of the three warnings given.
    auto import = [&](const std::string& path) {
        return PeakGrowthInChild(
            [&] {
                CurrentImportHost fresh;
                SceneImporter worker;
                worker.SetInteractive(false);
                if (!worker.Initialize(StandInHost::GetGlobalFunc(), fresh.GetLocalData()) ||
                    worker.Run(path.c_str(), folder.c_str(), 0) != 1) {
                    return 1;
                }
                const std::string warnings = worker.resampleWarnings.Buffer();
                int status = 0;
                for (int i = 0; i < 3; ++i) {
                    status |= warnings.find(named[i]) != std::string::npos ? 2 << i : 0;
                }
                return status;
            },
            GrowthBoundKiB, 1024L * 1024L, 120);
    };
    const ChildPeak within = import(near);
    EXPECT_TRUE(within.measured);
    EXPECT_EQ(within.status, 0);
    struct Case {
        const std::string& path;
        int warned;
    };
    for (const Case& c : {Case{pivots, 4 | 8}, Case{rolled, 2 | 4}, Case{far, 2 | 4 | 8}}) {
        SCOPED_TRACE(c.path);
        const ChildPeak beyond = import(c.path);
        EXPECT_TRUE(beyond.measured);
        EXPECT_EQ(beyond.status, c.warned);
        const long grownKiB = beyond.growthKib - within.growthKib;
        std::printf("import peak growth: keys 1 s apart %ld KiB, %s %ld KiB (%+ld KiB)\n", within.growthKib,
                    fs::path(c.path).filename().c_str(), beyond.growthKib, grownKiB);
        EXPECT_LT(grownKiB, GrowthBoundKiB);
    }
}
