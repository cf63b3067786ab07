// The merge worker: scenes exported from one stand-in host and merged into another, whose items get the
// take's keys; the name table from the host (order, equal names, deep hierarchies), the merge names, and
// the results that end a run early.
#include "host/hostscript.h"
#include "host/standinhost.h"
#include "host/zynlw.h"
#include "loopscene.h"
#include "plugin/commanddialogs.h"
#include "plugin/sceneexporter.h"
#include "plugin/scenemerger.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace zyn;
using zyn::zyntest::LoopExportAnswers;
using zyn::zyntest::LoopMergeAnswers;

namespace {

namespace fs = std::filesystem;

using MergeKeys = std::vector<std::pair<double, double>>;

// Carries a scene through a file from one host to another and checks what arrives. A typical test
// calls exportScene, which builds a throwaway source host and writes its items with their keys,
// then buildTarget, which fills the host that receives them, then merge, and reads the outcome
// back with keys and mergeCommands. Both hosts take turns at being the current one, so the target
// has to be made current again after a source was in use. buildTarget must come before merge,
// because it notes where the merge's own commands begin in the transcript.
class SceneMergerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X characters in place, so the pattern has to
        // be a writable string and becomes the folder's path afterwards.
        std::string pattern = (fs::temp_directory_path() / "zyn_merger_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        target.MakeCurrent();
    }
    void TearDown() override {
        // With an error code the removal reports a failure here instead of throwing out of the
        // teardown.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Builds a host scene from the script on a host of its own (without the fresh scene's camera and light
    // unless keepDefaults) and exports it with every flag under the take name. Answers the file's path.
    std::string exportScene(const std::string& script, const std::string& file, const char* take = "Take 001",
                            bool keepDefaults = false) {
        std::string path = folder + "/" + file;
        {
            // The source host lives only in this block: it is gone before the target becomes
            // current again, and just the file outlives it.
            StandInHost source;
            source.MakeCurrent();
            HostScene& scene = source.GetScene();
            if (!keepDefaults) {
                // A fresh target has a camera and a light with these same names. If they stayed in
                // the source, the file would hold nodes for them and the merge would find items to
                // match.
                scene.RemoveItem(scene.FindItem(LwItemCamera, "Camera"));
                scene.RemoveItem(scene.FindItem(LwItemLight, "Light"));
            }
            std::string error;
            fs::create_directories(folder + "/source");
            // ADD_FAILURE is used because the ASSERT macros return without a value, which a
            // function that answers a string cannot do. The test goes on and still gets the path.
            if (!HostScript::Run(scene, script, folder + "/source", error)) {
                ADD_FAILURE() << "source script: " << error;
            }
            SceneExporter exporter;
            // Initialize has to succeed before Run is tried; the short circuit skips the export
            // otherwise. A result of 1 is the only one taken as success.
            if (!exporter.Initialize(StandInHost::GetGlobalFunc(), source.GetLocalData()) ||
                exporter.Run(ExportAll, path.c_str(), take) != 1) {
                ADD_FAILURE() << "the export of " << file << " failed";
            }
        }
        target.MakeCurrent();
        return path;
    }
    // The merge host's scene from a script.
    void buildTarget(const std::string& script) {
        std::string error;
        fs::create_directories(folder + "/target");
        ASSERT_TRUE(HostScript::Run(target.GetScene(), script, folder + "/target", error)) << error;
        // Taken after the script has run, so that whatever the script itself put into the
        // transcript is left out of mergeCommands.
        commandsBefore = target.GetCommandTranscript().size();
    }
    // Uses a new SceneMerger for each call, so no names or imported nodes carry over between
    // merges. A failed Initialize gives -100, otherwise the result is the one Run gave.
    int merge(const std::string& path, int take = 0) {
        SceneMerger merger;
        if (!merger.Initialize(StandInHost::GetGlobalFunc(), target.GetLocalData())) {
            return -100;
        }
        return merger.Run(path.c_str(), take);
    }
    LwItemId item(int type, const char* name) { return target.GetScene().FindItem(type, name); }
    // Reads the envelope in key order as time and value pairs. A missing item is a test failure of
    // its own, while a missing channel just gives an empty list, which expectKeys then reports as
    // a difference in size.
    MergeKeys keys(LwItemId id, const char* channel) {
        MergeKeys found;
        const HostItem* host = target.GetScene().GetItem(id);
        if (host == nullptr || host->group == nullptr) {
            ADD_FAILURE() << "no item " << id;
            return found;
        }
        const HostChannel* c = host->group->FindChannel(channel);
        if (c == nullptr) {
            return found;
        }
        for (const HostKey* key = c->envelope.First(); key != nullptr; key = c->envelope.Next(key)) {
            found.emplace_back(key->time, key->value);
        }
        return found;
    }
    // The commands the merge sent, with the transcript's marks.
    std::vector<std::string> mergeCommands() const {
        const auto& all = target.GetCommandTranscript();
        // The range starts at the noted size, so with 3 entries before the merge and 5 after it,
        // the answer holds the last 2.
        return std::vector<std::string>(all.begin() + long(commandsBefore), all.end());
    }
    static void expectKeys(const MergeKeys& actual, const MergeKeys& expected) {
        std::string text;
        for (const auto& [time, value] : actual) {
            text += " (" + std::to_string(time) + ", " + std::to_string(value) + ")";
        }
        // The sizes must agree before the loop, which uses one index for both lists. The text
        // built above shows all actual keys when they do not.
        ASSERT_EQ(actual.size(), expected.size()) << text;
        for (size_t i = 0; i < actual.size(); ++i) {
            EXPECT_NEAR(actual[i].first, expected[i].first, 1e-9) << i;
            // The tolerance grows with the expected value: for 5 it is about 5.001e-6, and for 0
            // it is still 1e-9, so an expected zero does not demand exact equality.
            EXPECT_NEAR(actual[i].second, expected[i].second, 1e-9 + 1e-6 * std::abs(expected[i].second))
                << i;
        }
    }

    std::string folder;
    StandInHost target;
    size_t commandsBefore = 0;
};

TEST_F(SceneMergerTest, RunRefusesBeforeInitialisationAndForAFileThatDoesNotRead) {
    SceneMerger merger;
    // The same missing path is tried before and after Initialize, so both reasons for refusing are
    // covered; a null path follows. None of the three may leave a command or a message behind.
    EXPECT_EQ(merger.Run((folder + "/none.zyn").c_str(), 0), SceneMerger::MergeNotStarted);
    ASSERT_TRUE(merger.Initialize(StandInHost::GetGlobalFunc(), target.GetLocalData()));
    EXPECT_EQ(merger.Run((folder + "/none.zyn").c_str(), 0), SceneMerger::MergeNotStarted);
    EXPECT_EQ(merger.Run(nullptr, 0), SceneMerger::MergeNotStarted);
    EXPECT_TRUE(target.GetCommandTranscript().empty());
    EXPECT_TRUE(target.GetUi().GetMessageTranscript().empty());
}

TEST_F(SceneMergerTest, AFileWithoutTakesGivesMinusThreeBeforeAnythingIsImported) {
    const std::string script = "AddNull Still\n";
    std::string path = folder + "/still.zyn";
    {
        StandInHost source;
        source.MakeCurrent();
        std::string error;
        ASSERT_TRUE(HostScript::Run(source.GetScene(), script, folder, error)) << error;
        SceneExporter exporter;
        ASSERT_TRUE(exporter.Initialize(StandInHost::GetGlobalFunc(), source.GetLocalData()));
        // Without "Animations" no take is written.
        ASSERT_EQ(exporter.Run(ExportModels | ExportCameras | ExportLights, path.c_str(), "T"), 1);
    }
    target.MakeCurrent();
    // The target has an item of the same name with a key of its own, so a merge that went on
    // despite the missing take would have something to change.
    buildTarget("AddNull Still\nKey Position.X 0 4\n");
    SceneMerger merger;
    ASSERT_TRUE(merger.Initialize(StandInHost::GetGlobalFunc(), target.GetLocalData()));
    EXPECT_EQ(merger.Run(path.c_str(), 0), SceneMerger::MergeNoTake);
    // An empty root shows that the run ended before the file's nodes were brought into the
    // merger's scene.
    EXPECT_EQ(merger.GetScene()->GetRootNode()->GetChildCount(), 0);
    EXPECT_TRUE(mergeCommands().empty());
    expectKeys(keys(item(LwItemObject, "Still"), "Position.X"), {{0, 4}});
}

// The layer form of a node's name reaches the item of the layer: Car [Wheel] goes to Car:Wheel, not Car.
TEST_F(SceneMergerTest, ALayerNodeGoesToTheLayerItem) {
    // Keys of every channel at the same times: the move to the destination pivots keys each transform curve
    // at the times of all of them.
    std::string path = exportScene("AddNull Car:Wheel\nKey Position.X 0 1\nKey Position.X 1 5\n"
                                   "Key Rotation.H 0 0.25\nKey Rotation.H 1 0.5\n",
                                   "car.zyn");
    buildTarget("AddNull Car\nKey Position.X 0 7\nAddNull Car:Wheel\nKey Position.X 0 9\n");
    ASSERT_EQ(merge(path), SceneMerger::MergeDone);
    // The item's former key of 9 at time 0 is replaced by the file's 1, and the key at time 1 is
    // new.
    expectKeys(keys(item(LwItemObject, "Car:Wheel"), "Position.X"), {{0, 1}, {1, 5}});
    expectKeys(keys(item(LwItemObject, "Car:Wheel"), "Rotation.H"), {{0, 0.25}, {1, 0.5}});
    expectKeys(keys(item(LwItemObject, "Car"), "Position.X"), {{0, 7}});
    // No item made, no pivot or limit set, nothing shown.
    for (const std::string& line : mergeCommands()) {
        // This also rules out AddEnvelope: the position and rotation channels already exist on the
        // item and are reused.
        EXPECT_EQ(line.find("Add"), std::string::npos) << line;
        EXPECT_EQ(line.find("Pivot"), std::string::npos) << line;
        EXPECT_EQ(line.find("Limit"), std::string::npos) << line;
        EXPECT_EQ(line.find("AutoConfirm"), std::string::npos) << line;
        EXPECT_EQ(line.find("GridSize"), std::string::npos) << line;
    }
    EXPECT_TRUE(target.GetUi().GetMessageTranscript().empty());
}

TEST_F(SceneMergerTest, AMergedLightKeepsItsType) {
    std::string path =
        exportScene("AddSpotlight Lamp\nKey Intensity 0 0.5\nKey Intensity 1 0.75\n", "lamp.zyn");
    buildTarget("AddPointLight Lamp\nKey Intensity 0 0.1\n");
    ASSERT_EQ(merge(path), SceneMerger::MergeDone);
    LwItemId lamp = item(LwItemLight, "Lamp");
    // The file describes a spotlight and the target has a point light. Only the keys may come
    // over, so the type is still the target's own.
    EXPECT_EQ(target.GetScene().GetItem(lamp)->light.lightType, LwLightPoint);
    expectKeys(keys(lamp, "Intensity"), {{0, 0.5}, {1, 0.75}});
}

// Names are entered as the host has them: of two items of one name the first recorded gets the animation
// (objects, then lights, then cameras; each top-level item followed by the items below it). A node that
// matches an item of another kind gets the channels its own kind asks for, made where missing.
TEST_F(SceneMergerTest, TheFirstRecordedOfEqualNamesGetsTheAnimation) {
    std::string path = exportScene("AddPointLight Twin\nKey Intensity 0 0.25\nKey Intensity 1 0.5\n"
                                   "Key Position.Y 0 1\nKey Position.Y 1 2\n",
                                   "twin.zyn");
    // The object "Twin" is recorded first of all (before the object P and the light "Twin" below it), the
    // camera last.
    buildTarget("AddCamera Twin\nAddNull Twin\nAddNull P\nAddPointLight Twin\nParentItem ab000050\n");
    // The id in the script names P and depends on how many items were added before it. The check
    // of the light's parent below confirms that the right item was meant.
    HostScene& scene = target.GetScene();
    LwItemId object = item(LwItemObject, "Twin");
    LwItemId light = item(LwItemLight, "Twin");
    LwItemId camera = item(LwItemCamera, "Twin");
    ASSERT_NE(object, LwItemNone);
    ASSERT_EQ(scene.GetItem(light)->parent, item(LwItemObject, "P"));
    // Copied before the merge and compared exactly afterwards, without a tolerance, because keys
    // that nobody touches must not change at all.
    const MergeKeys lightBefore = keys(light, "Position.Y");
    const MergeKeys cameraBefore = keys(camera, "Position.Y");
    ASSERT_EQ(merge(path), SceneMerger::MergeDone);
    expectKeys(keys(object, "Position.Y"), {{0, 1}, {1, 2}});
    expectKeys(keys(object, "Intensity"), {{0, 0.25}, {1, 0.5}});
    EXPECT_EQ(keys(light, "Position.Y"), lightBefore);
    EXPECT_EQ(keys(camera, "Position.Y"), cameraBefore);
    std::vector<std::string> sent = mergeCommands();
    // The source keys only Intensity among these, yet the colour channels are expected as well:
    // the light node asks for all four, and the null that it matched has none of them.
    for (const char* channel : {"Color.R", "Color.G", "Color.B", "Intensity"}) {
        bool made = false;
        for (const std::string& line : sent) {
            made = made || line.find(std::string("AddEnvelope ") + channel) != std::string::npos;
        }
        EXPECT_TRUE(made) << channel;
    }

    // Without the object "Twin", the light below P comes before the camera.
    StandInHost second;
    second.MakeCurrent();
    std::string error;
    // One item fewer comes before P here, so its id differs from the one in the first script.
    ASSERT_TRUE(HostScript::Run(second.GetScene(),
                                "AddCamera Twin\nAddNull P\nAddPointLight Twin\n"
                                "ParentItem ab000040\n",
                                folder, error))
        << error;
    SceneMerger merger;
    ASSERT_TRUE(merger.Initialize(StandInHost::GetGlobalFunc(), second.GetLocalData()));
    ASSERT_EQ(merger.Run(path.c_str(), 0), SceneMerger::MergeDone);
    const HostItem* twin = second.GetScene().GetItem(second.GetScene().FindItem(LwItemLight, "Twin"));
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->group->FindChannel("Intensity")->envelope.GetKeyCount(), 2u);
    const HostItem* cam = second.GetScene().GetItem(second.GetScene().FindItem(LwItemCamera, "Twin"));
    // The file has two keys for this channel. A new camera may already hold one of its own, so
    // fewer than two is what shows that the merge left it alone.
    EXPECT_LT(cam->group->FindChannel("Position.Y")->envelope.GetKeyCount(), 2u);
    // The second host is destroyed at the end of this test while the fixture's host lives on, so
    // the latter is made current first.
    target.MakeCurrent();
}

// A node without an item of its name is passed over silently; its children are still looked at.
TEST_F(SceneMergerTest, NodesWithoutItemsArePassedOverAndTheirChildrenStillMerge) {
    std::string path = exportScene("AddNull Parent\nAddNull Kid\nParentItem ab000030\n"
                                   "Key Position.Z 0 2\nKey Position.Z 1 3\n"
                                   "AddNull Other\nKey Position.Z 0 8\nKey Position.Z 1 9\n",
                                   "kid.zyn");
    // Only Kid has a counterpart here. Parent and Other have none, and Unrelated is an item that
    // the file does not mention and that must keep its key.
    buildTarget("AddNull Kid\nAddNull Unrelated\nKey Position.Z 0 6\n");
    ASSERT_EQ(merge(path), SceneMerger::MergeDone);
    LwItemId kid = item(LwItemObject, "Kid");
    expectKeys(keys(kid, "Position.Z"), {{0, 2}, {1, 3}});
    expectKeys(keys(item(LwItemObject, "Unrelated"), "Position.Z"), {{0, 6}});
    // The file has Kid below Parent, but the merge brings keys and not the hierarchy, so Kid stays
    // at the top level.
    EXPECT_EQ(target.GetScene().GetItem(kid)->parent, LwItemNone);
    EXPECT_TRUE(target.GetUi().GetMessageTranscript().empty());
}

TEST_F(SceneMergerTest, RecordItemsEntersEveryItemInOrderWithoutMakingNamesUnique) {
    HostScene& scene = target.GetScene();
    LwItemId box = scene.AddItem(LwItemObject, "Box");
    LwItemId bone = scene.AddBone(box, "Spine");
    LwItemId lamp = scene.AddItem(LwItemLight, "Box", box);
    LwItemId cam = scene.AddItem(LwItemCamera, "Box");
    // A deep chain: the walk keeps its own stack.
    LwItemId parent = LwItemNone;
    // Each link is the child of the one before it, so a walk that called itself would need 5000
    // nested calls.
    constexpr int Depth = 5000;
    for (int i = 0; i < Depth; ++i) {
        parent = scene.AddItem(LwItemObject, "Link" + std::to_string(i), parent);
    }
    SceneMerger merger;
    ASSERT_TRUE(merger.Initialize(StandInHost::GetGlobalFunc(), target.GetLocalData()));
    ASSERT_EQ(merger.RecordItems(), 1);
    ItemNameTable& names = merger.GetItemNames();
    // Fresh scene's camera and light, Box, Spine, the light Box, the camera Box, the chain.
    EXPECT_EQ(names.Count(), 6 + Depth);
    // Three items share this name. The lookup gives the object, since objects are recorded ahead
    // of lights and cameras.
    EXPECT_EQ(names.IdByName("Box"), box);
    EXPECT_EQ(names.IdByName("Spine"), bone);
    EXPECT_EQ(names.IdByName("Link4999"), parent);
    // The lookup by name can reach only one of the three, so they are counted by index to show
    // that the others were entered too, under the same name.
    int boxes = 0;
    for (int i = 0; i < names.Count(); ++i) {
        boxes += std::string(names.NameAt(i)) == "Box" ? 1 : 0;
    }
    EXPECT_EQ(boxes, 3);
    (void)lamp;
    (void)cam;
    EXPECT_TRUE(target.GetCommandTranscript().empty());
}

TEST_F(SceneMergerTest, MergeNamesKeepTheObjectPartAndTakeTheLayer) {
    // The object part ends at the first space and bracket, and the layer runs to the first closing
    // bracket after it: "x [y] [z]" gives x and y, and "Car [Wheel]]" drops the spare bracket.
    // Without a closing bracket the layer is empty but the colon stays, as in "x:". A name is left
    // as it is when nothing stands before the space, or when the bracket has no space before it.
    const std::pair<const char*, const char*> cases[] = {{"Car [Wheel]", "Car:Wheel"},
                                                         {"a:b [c]", "a:b:c"},
                                                         {"x [y", "x:"},
                                                         {"x []", "x:"},
                                                         {"x [y] [z]", "x:y"},
                                                         {" [y]", " [y]"},
                                                         {"Plain", "Plain"},
                                                         {"a:b", "a:b"},
                                                         {"Car [Wheel]]", "Car:Wheel"},
                                                         {"Car[Wheel]", "Car[Wheel]"}};
    for (const auto& [name, merged] : cases) {
        EXPECT_STREQ(SceneMerger::MergeNameOf(name), merged) << name;
    }
    // The manager and the scene can be used without Initialize, so this part needs no host.
    SceneMerger merger;
    NZynObjectManager* manager = merger.GetManager();
    NZynNode* root = merger.GetScene()->GetRootNode();
    NZynNode* car = manager->CreateNode("Car [Wheel]");
    NZynNode* nut = manager->CreateNode("Model::Model::Nut [Bolt");
    root->AddChild(car);
    car->AddChild(nut);
    // Called once on the root, it has to reach the grandchild as well as the child.
    merger.NormalizeMergeNames(root);
    NString carName(car->GetName());
    NString nutName(nut->GetName());
    // The kind prefix is taken off both names first, so the comparison looks at the merged part
    // alone.
    StripKindPrefix(carName);
    StripKindPrefix(nutName);
    EXPECT_STREQ(carName, "Car:Wheel");
    EXPECT_STREQ(nutName, "Nut:");
}

// The keys of a channel of an item in a host dump: "time value" pairs.
std::vector<std::string> dumpKeys(const std::string& dump, const std::string& itemLine, const char* channel) {
    std::vector<std::string> found;
    std::istringstream lines(dump);
    // Two flags follow the position in the dump: an item line sets the first and clears the
    // second, so a channel of the previous item cannot leak into the next one.
    bool inItem = false;
    bool inChannel = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("item ", 0) == 0) {
            // The caller passes the name with its closing quote, so a search for the object "Car"
            // does not also match "Car:Wheel".
            inItem = line.find(itemLine) != std::string::npos;
            inChannel = false;
        } else if (inItem && line.find("channel ") != std::string::npos) {
            inChannel = line.find(std::string("channel \"") + channel + "\"") != std::string::npos;
        } else if (inItem && inChannel && line.find("key ") != std::string::npos) {
            std::istringstream words(line);
            std::string key, time, value;
            // Only the first three words are read and the rest of the line is ignored. Time and
            // value stay text, so they are compared exactly as the dump prints them.
            words >> key >> time >> value;
            found.push_back(time + " " + value);
        }
    }
    return found;
}

// The merge's cases through zynlw: a layer node reaches the layer item, a light keeps its type, and of two
// items of one name the object recorded first gets the keys.
TEST_F(SceneMergerTest, MergeCasesThroughZynlw) {
    const std::string work = folder;
    // The unnamed streams close at the end of their statements, so the files are complete before
    // the tool reads them. The script first clears the fresh camera and light, as exportScene
    // does.
    std::ofstream(work + "/a.txt")
        << "SelectByName camera Camera\nClearSelected\nSelectByName light Light\n"
           "ClearSelected\nAddNull Car:Wheel\nKey Position.X 0 1\nKey Position.X 1 5\n"
           "AddSpotlight Lamp\nKey Intensity 0 0.5\nKey Intensity 1 0.75\n"
           "AddNull Twin\nKey Position.Y 0 2\nKey Position.Y 1 4\n";
    // The camera Twin is added before the object Twin, so the order of adding cannot be what lets
    // the object win.
    std::ofstream(work + "/b.txt") << "AddNull Car\nAddNull Car:Wheel\nAddPointLight Lamp\nAddCamera Twin\n"
                                      "AddNull Twin\n";
    std::ofstream(work + "/export.answers") << LoopExportAnswers(work + "/a.zyn", "Take 001");
    std::ofstream(work + "/merge.answers") << LoopMergeAnswers(work + "/a.zyn");
    fs::create_directories(work + "/wa");
    fs::create_directories(work + "/wb");
    auto zynlw = [&](std::vector<std::string> words, std::string& out) {
        std::vector<const char*> argv{"zynlw", "--module", ZYN_SHIPPED_MODULE_PATH};
        for (const std::string& word : words) {
            // The pointers refer to strings in words, which is the lambda's own copy and lasts
            // until the tool has returned.
            argv.push_back(word.c_str());
        }
        std::ostringstream o, e;
        int status = RunZynlw(int(argv.size()), argv.data(), o, e);
        out = o.str();
        EXPECT_EQ(e.str(), "");
        return status;
    };
    std::string out;
    ASSERT_EQ(zynlw({"--registry", work + "/r.ini", "--answers", work + "/export.answers", "--host-scene",
                     work + "/a.txt", "--work", work + "/wa", "export"},
                    out),
              0)
        << out;
    ASSERT_EQ(zynlw({"--registry", work + "/r.ini", "--answers", work + "/merge.answers", "--host-scene",
                     work + "/b.txt", "--work", work + "/wb", "--dump", work + "/b.dump", "merge"},
                    out),
              0)
        << out;
    EXPECT_NE(out.find("info \"ZYN Merge Status: \" \"Merge completed.\""), std::string::npos) << out;
    // Only envelope work: no item made, no pivot or limit command.
    const std::string commands = out.substr(0, out.find("messages:"));
    for (const char* made : {"Add", "LoadObject", "Pivot", "Limit", "AutoConfirm", "GridSize"}) {
        EXPECT_EQ(commands.find(made), std::string::npos) << commands;
    }
    std::ifstream in(work + "/b.dump");
    const std::string dump((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(dumpKeys(dump, "object \"Car:Wheel\"", "Position.X"), (std::vector<std::string>{"0 1", "1 5"}));
    // Car still has the single zero key it was created with, so the layer's keys did not go to the
    // object that shares the first part of the name.
    EXPECT_EQ(dumpKeys(dump, "object \"Car\"", "Position.X"), std::vector<std::string>{"0 0"});
    EXPECT_EQ(dumpKeys(dump, "light \"Lamp\"", "Intensity"), (std::vector<std::string>{"0 0.5", "1 0.75"}));
    const size_t lamp = dump.find("light \"Lamp\"\n");
    ASSERT_NE(lamp, std::string::npos);
    // The block ends where the next item begins. If the lamp is the last item, find gives npos,
    // the length becomes huge, and substr stops at the end of the dump.
    const std::string lampBlock = dump.substr(lamp, dump.find("\nitem ", lamp) - lamp);
    EXPECT_NE(lampBlock.find("\n  light type 1 "), std::string::npos) << lampBlock;
    EXPECT_EQ(dumpKeys(dump, "object \"Twin\"", "Position.Y"), (std::vector<std::string>{"0 2", "1 4"}));
    EXPECT_EQ(dumpKeys(dump, "camera \"Twin\"", "Position.Y"), std::vector<std::string>{"0 0"});
}

} // namespace
