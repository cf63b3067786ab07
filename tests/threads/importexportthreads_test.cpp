// Several threads at once, each with its own object manager, import the scene files of every layout (version
// 6 binary, ASCII and encrypted; version 5 binary, ASCII and encrypted; a version-5 scene whose takes are
// held by take files) and export what they read; every answer must equal the one a single thread gave. The
// take curves run through time warps, whose table a read or a write installs for its own use while it runs: a
// table that one thread sees while another installs its own loses warps or links the wrong ones, and under
// ThreadSanitizer (scripts/test's tsan stage) any state that reads and writes share is reported.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "animation/timewarp.h"
#include "attributes/mesh.h"
#include "attributes/texture.h"
#include "common/heldscene.h"
#include "common/sanitizer.h"
#include "foundation/sortedmap.h"
#include "objectmodel/property.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takenode.h"
#include "sceneio/importer.h"
#include "sceneio/scenefilebuilder.h"
#include "sceneio/scenefilelayouts.h"
#include "sceneio/takechannels.h"

using namespace zyn;

namespace {

constexpr const char* Password = "threads";
// Under ThreadSanitizer, which makes every run twenty times as slow and finds a race between two threads,
// fewer threads and fingers.
constexpr int ThreadCount = zyntest::ThreadSanitizedBuild ? 3 : 6;
constexpr int FingerCount = zyntest::ThreadSanitizedBuild ? 4 : 16;

// A time-warp node whose curve maps scene time to the given times (seconds, linear keys).
NFCurveNode* LinearWarp(std::initializer_list<std::pair<double, float>> keys) {
    NFCurveNode* warp = NFCurveNode::Create("TimeWarp", nullptr, NFCurveNode::LayerAdditive, 0);
    warp->FCurveSet(NFCurve::Create(), true);
    for (const auto& [seconds, value] : keys) {
        NTime time;
        time.SetSecondDouble(seconds);
        NFCurveKey key;
        key.Set(time, value, NFCurveKey::InterpolationLinear);
        warp->FCurveGet()->KeyAdd(time, key);
    }
    return warp;
}

void AddKeys(NFCurve* curve, std::initializer_list<std::pair<double, float>> keys) {
    for (const auto& [seconds, value] : keys) {
        NTime time;
        time.SetSecondDouble(seconds);
        NFCurveKey key;
        key.Set(time, value);
        curve->KeyAdd(time, key);
    }
}

// The curve node's name and the length of its chain of time warps, then its children's, one a line.
void DescribeWarps(NFCurveNode* node, const std::string& indent, std::string& text) {
    int warps = 0;
    for (NFCurveNode* warp = node->GetTimeWarpNode(); warp != nullptr && warps < 8;
         warp = warp->GetTimeWarpNode()) {
        ++warps;
    }
    text += indent + node->GetName() + " warps " + std::to_string(warps) + "\n";
    for (int i = 0; i < node->GetChildCount(); ++i) {
        DescribeWarps(node->GetChild(i), indent + "  ", text);
    }
}

// What a scene holds, as text: every node depth first with its property values and, take by take, every
// channel's values through layers and warps sampled over five seconds and the warp links of its curve nodes.
void Describe(NZynNode* node, std::string& text) {
    text += std::string("node ") + node->GetName() + "\n";
    NObject* holder = node->GetProperties();
    for (int i = 0; i < holder->GetPropertyCount(); ++i) {
        NProperty* property = holder->GetProperty(i);
        const NString value = property != nullptr ? property->GetValueText() : NString();
        text += std::string("  ") + (property != nullptr ? property->GetName() : "") + "=" +
                (value.IsValid() ? value.Buffer() : "") + "\n";
    }
    for (int t = 0; t < node->GetTakeNodeCount(); ++t) {
        text += std::string("  take ") + node->GetTakeNodeName(t) + "\n";
        NFCurveNode* root = node->GetTakeNode(t)->GetRootCurveNode();
        for (int c = 0; root != nullptr && c < root->GetChildCount(); ++c) {
            NFCurveNode* channel = root->GetChild(c);
            text += std::string("    ") + channel->GetName() + ":";
            std::vector<double> values(static_cast<size_t>(channel->GetValueCount()));
            for (int step = 0; step <= 10; ++step) {
                channel->Evaluate(values.data(), NTime(step * NTime::TicksPerSecond / 2));
                for (double value : values) {
                    char number[32];
                    std::snprintf(number, sizeof number, " %.6g", value);
                    text += number;
                }
            }
            text += "\n";
            DescribeWarps(channel, "      ", text);
        }
    }
    for (int i = 0; i < node->GetChildCount(); ++i) {
        Describe(node->GetChild(i), text);
    }
}

std::string Describe(NZynScene* scene) {
    std::string text;
    Describe(scene->GetRootNode(), text);
    return text;
}

// The scene the files hold: a node with a mesh, its material and a texture, a character and the scene
// information; "Hips" with "Arm" under it and fingers under the arm. In "Walk" the hips' translation runs at
// half speed through a warp; in "Run" the arm's rotation runs through a warp that runs through another, and
// the hips' translation shares that outer warp.
void BuildWarpedScene(NZynObjectManager& manager, NZynScene* scene) {
    zyntest::FillHeldContent(manager, scene, true);
    NZynNode* held = scene->GetRootNode()->FindChild(zyntest::HeldNodeName, false, false);
    ASSERT_NE(held, nullptr);
    NZynTexture* texture = manager.CreateTexture("Grain");
    ASSERT_TRUE(texture->SetFileName("grain.png"));
    ASSERT_GE(static_cast<NZynMesh*>(held->GetNodeAttribute())->AddTexture(texture), 0);
    NZynNode* hips = manager.CreateNode("Hips");
    NZynNode* arm = manager.CreateNode("Arm");
    scene->GetRootNode()->AddChild(hips);
    hips->AddChild(arm);
    for (int i = 0; i < FingerCount; ++i) {
        arm->AddChild(manager.CreateNode(("Finger" + std::to_string(i)).c_str()));
    }
    ASSERT_TRUE(scene->AddTake("Walk"));
    ASSERT_TRUE(scene->AddTake("Run"));
    NFCurveNode* walkT = zyntest::TakeChannel(hips, "Walk", "T");
    NFCurveNode* runR = zyntest::TakeChannel(arm, "Run", "R");
    NFCurveNode* runT = zyntest::TakeChannel(hips, "Run", "T");
    ASSERT_NE(walkT, nullptr);
    ASSERT_NE(runR, nullptr);
    ASSERT_NE(runT, nullptr);
    AddKeys(walkT->Find("X")->FCurveGet(), {{0.0, 1.0f}, {1.0, 3.0f}, {2.0, -2.0f}, {4.0, 6.0f}});
    AddKeys(runR->Find("Y")->FCurveGet(), {{0.5, 45.0f}, {1.0, 90.0f}, {3.0, 10.0f}});
    AddKeys(runT->Find("Y")->FCurveGet(), {{0.0, 0.5f}, {2.0, 4.0f}});
    ASSERT_TRUE(walkT->SetTimeWarpNode(LinearWarp({{0.0, 0.0f}, {4.0, 2.0f}})));
    NFCurveNode* outer = LinearWarp({{0.0, 0.0f}, {1.0, 0.5f}});
    ASSERT_TRUE(outer->SetTimeWarpNode(LinearWarp({{0.0, 0.0f}, {2.0, 4.0f}})));
    ASSERT_TRUE(runR->SetTimeWarpNode(outer));
    ASSERT_TRUE(runT->SetTimeWarpNode(outer));
    // The fingers' rotations share the warps: many curves look their warps up while a take is read or
    // written.
    for (int i = 0; i < FingerCount; ++i) {
        NZynNode* finger = arm->GetChild(i);
        for (const char* take : {"Walk", "Run"}) {
            NFCurveNode* r = zyntest::TakeChannel(finger, take, "R");
            ASSERT_NE(r, nullptr);
            AddKeys(r->Find("Z")->FCurveGet(), {{0.0, static_cast<float>(i)}, {2.0, 30.0f + i}});
            ASSERT_TRUE(r->SetTimeWarpNode(take == std::string("Walk") ? walkT->GetTimeWarpNode() : outer));
        }
    }
}

// The take block of the object as the writer stores it, its warps numbered by the registry set around it.
void TakeObject(NZynFile& file, const std::string& name, NZynNode* node, const char* take) {
    Block(file, "Model", {name}, [&] {
        Field(file, "Version", {1.1});
        for (int t = 0; t < node->GetTakeNodeCount(); ++t) {
            if (std::string(node->GetTakeNodeName(t)) != take) {
                continue;
            }
            NFCurveNode* root = node->GetTakeNode(t)->GetRootCurveNode();
            for (int i = 0; root != nullptr && i < root->GetChildCount(); ++i) {
                root->GetChild(i)->Store(file, false, true, true, "Channel", true, false);
            }
        }
    });
}

// A version-5 scene in the folder ("scene.zyn", ASCII) whose takes "Walk" and "Run" are held by take files:
// "walk.tak" in binary, "run.tak" in ASCII, each with the take's warps and the hips' curves.
void WriteSceneWithTakeFiles(const std::string& folderName, NZynNode* hips) {
    std::filesystem::create_directories(folderName);
    const struct {
        const char* take;
        const char* fileName;
        FileKind kind;
    } takes[] = {{"Walk", "walk.tak", FileKind::Binary}, {"Run", "run.tak", FileKind::Ascii}};
    for (const auto& take : takes) {
        NFCurveNode* channel = zyntest::TakeChannel(hips, take.take, "T");
        ASSERT_NE(channel, nullptr);
        NFCurveNode* warp = channel->GetTimeWarpNode();
        ASSERT_NE(warp, nullptr);
        NPointerMap table(20);
        table.Add(reinterpret_cast<const void*>(static_cast<std::intptr_t>(1)), warp);
        NTimeWarpRegistryScope installed(table);
        const std::string path = folderName + "/" + take.fileName + ".zyn";
        auto body = [&](NZynFile& file) {
            Field(file, "Comments", {std::string(take.take)});
            Block(file, "TimeWarps", {}, [&] {
                Field(file, "Version", {100});
                Block(file, "TW", {1},
                      [&] { warp->Store(file, false, false, true, "Channel", true, false); });
            });
            TakeObject(file, "Model::Hips", hips, take.take);
        };
        ASSERT_TRUE(WriteSceneFile(
            path, {.kind = take.kind, .version = 5800, .body = body, .summary = {}, .password = {}}));
        std::filesystem::rename(path, folderName + "/" + take.fileName);
    }
    auto scene = [&](NZynFile& file) {
        Block(file, "Model", {std::string("Model::Hips")}, [] {});
        Block(file, "Takes", {}, [&] {
            Field(file, "Current", {std::string("Walk")});
            for (const auto& take : takes) {
                Block(file, "Take", {std::string(take.take)},
                      [&] { Field(file, "FileName", {std::string(take.fileName)}); });
            }
        });
    };
    ASSERT_TRUE(WriteSceneFile(
        folderName + "/scene.zyn",
        {.kind = FileKind::Ascii, .version = 5800, .body = scene, .summary = {}, .password = {}}));
}

// One input: a scene file, the longest chain of warps its read scene holds (the version-5 writer writes no
// warps; each take file holds one warp), the layout its read scene is exported in and whether it is
// encrypted (its key derivation makes each run cost a third of a second).
struct Input {
    std::string name;
    std::string path;
    int warpChain;
    const zyntest::SceneFileLayout* exportLayout;
    bool encrypted;
};

// What one thread met with one input: the import's scene, then the scene its export read back to.
struct Answer {
    std::string imported;
    std::string exported;
};

// Imports the input through the importer into a scene of a manager of its own, exports that scene in the
// input's layout to the path and imports the export again.
Answer ImportAndExport(const Input& input, const std::string& exportPath) {
    Answer answer;
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    NZynImporter* importer = manager.CreateImporter();
    importer->SetPassword(Password);
    if (!importer->Initialize(input.path.c_str()) || !importer->Import(scene, nullptr)) {
        answer.imported = std::string("import failed: ") + importer->GetLastErrorString();
        return answer;
    }
    answer.imported = Describe(scene);
    if (!zyntest::WriteInLayout(manager, scene, *input.exportLayout, exportPath, Password)) {
        answer.exported = "export failed";
        return answer;
    }
    NZynScene* back = manager.CreateScene();
    NZynImporter* reimporter = manager.CreateImporter();
    reimporter->SetPassword(Password);
    if (!reimporter->Initialize(exportPath.c_str()) || !reimporter->Import(back, nullptr)) {
        answer.exported = std::string("import of the export failed: ") + reimporter->GetLastErrorString();
        return answer;
    }
    answer.exported = Describe(back);
    return answer;
}

TEST(ImportExportThreadsTest, ThreadsImportingAndExportingEveryLayoutEachGetWhatOneThreadGets) {
    StartIoLayer();
    EnsureClassRegistry();
    TempFolder folder;
    std::vector<Input> inputs;
    {
        NZynObjectManager manager;
        NZynScene* scene = manager.CreateScene();
        BuildWarpedScene(manager, scene);
        for (const zyntest::SceneFileLayout& layout : zyntest::SceneFileLayouts) {
            const std::string path = folder.File("source-" + std::to_string(inputs.size()) + ".zyn");
            ASSERT_TRUE(zyntest::WriteInLayout(manager, scene, layout, path, Password)) << layout.name;
            inputs.push_back({layout.name, path, layout.legacy ? 0 : 2, &layout,
                              layout.mode == NSceneWriter::ModeEncrypted});
        }
        const std::string takeFolder = folder.File("takefiles");
        ASSERT_NO_FATAL_FAILURE(
            WriteSceneWithTakeFiles(takeFolder, scene->GetRootNode()->FindChild("Hips", true, false)));
        inputs.push_back(
            {"version-5 take files", takeFolder + "/scene.zyn", 1, &zyntest::SceneFileLayouts[0], false});
    }

    // The threads run first, so that they also meet what a first read or write makes. Every input runs in
    // the first round, the unencrypted ones in every round (under ThreadSanitizer one round finds what it
    // reports).
    const int rounds = zyntest::ThreadSanitizedBuild ? 1 : 6;
    // What each thread got, with the index of its input.
    std::vector<std::vector<std::pair<size_t, Answer>>> answers(ThreadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                for (size_t i = 0; i < inputs.size(); ++i) {
                    // Each thread starts at another input, so that different layouts run at once.
                    const size_t at = (i + static_cast<size_t>(t)) % inputs.size();
                    if (round > 0 && inputs[at].encrypted) {
                        continue;
                    }
                    answers[static_cast<size_t>(t)].emplace_back(
                        at, ImportAndExport(inputs[at], folder.File("thread" + std::to_string(t) + ".zyn")));
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    // What one thread alone gets; every input's scene holds its warps.
    std::vector<Answer> expected;
    for (const Input& input : inputs) {
        expected.push_back(ImportAndExport(input, folder.File("alone.zyn")));
        const Answer& answer = expected.back();
        for (int chain = 1; chain <= 3; ++chain) {
            EXPECT_EQ(answer.imported.find(" warps " + std::to_string(chain) + "\n") != std::string::npos,
                      chain <= input.warpChain)
                << input.name << ", chain " << chain << "\n"
                << answer.imported;
        }
        EXPECT_EQ(answer.exported, answer.imported) << input.name;
    }

    int differences = 0;
    for (size_t t = 0; t < answers.size(); ++t) {
        for (const auto& [at, answer] : answers[t]) {
            if (answer.imported != expected[at].imported || answer.exported != expected[at].exported) {
                // The first difference in full, the others counted.
                if (differences++ == 0) {
                    ADD_FAILURE() << "thread " << t << ", " << inputs[at].name << ":\n"
                                  << answer.imported << "\nexported:\n"
                                  << answer.exported;
                }
            }
        }
    }
    EXPECT_EQ(differences, 0);
}

} // namespace
