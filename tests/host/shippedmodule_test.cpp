// The shipped module "zynlw80.p", loaded as Layout loads it: its one dynamic symbol; the export and import
// in silent mode (registry values, the "ReExport.zyn" write-back); the three commands with their dialogs,
// cancelled and with a missing file; a failed import's message with the reader's reason; and the loop: a host
// scene exported, imported into a fresh scene and compared, then a changed take merged into that scene.
#include "attributes/null.h"
#include "common/programtempfolder.h"
#include "host/answerscript.h"
#include "host/hostscript.h"
#include "host/standinhost.h"
#include "loopscene.h"
#include "plugin/pluginmodule.h"
#include "plugin/pluginsettings.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/exporter.h"
#include "sceneio/importer.h"
#include "sceneio/iostart.h"
#include "shippedmodule.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace zyn;
using namespace zyn::zyntest;

namespace {

namespace fs = std::filesystem;

using ShippedLines = std::vector<std::string>;

using Activation = ModuleActivation;

class ShippedModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = zyn::zyntest::ProgramTempFolder() /
                 (std::string("shipped_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        setenv("ZYN_REGISTRY_FILE", (folder / "registry.ini").c_str(), 1);
        module = ShippedModule();
        ASSERT_NE(module, nullptr) << dlerror();
    }
    void TearDown() override {
        unsetenv("ZYN_REGISTRY_FILE");
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    void setting(const char* name, int value) {
        PluginSettings settings;
        settings.Open(PluginRootKey, PluginSubKey);
        settings.SetInt("", name, value);
        settings.Close();
    }
    void setting(const char* name, const std::string& text) {
        PluginSettings settings;
        settings.Open(PluginRootKey, PluginSubKey);
        settings.SetString("", name, text.c_str());
        settings.Close();
    }
    std::string stored(const char* name) {
        PluginSettings settings;
        settings.Open(PluginRootKey, PluginSubKey);
        NString text;
        settings.GetString("", name, "<none>", text);
        settings.Close();
        return text.Buffer();
    }
    // The loop's host scene (changed: the other keys) on a host.
    void buildLoopScene(StandInHost& host, bool changed) {
        fs::path work = folder / (changed ? "changed" : "source");
        fs::create_directories(work);
        std::string error;
        ASSERT_TRUE(HostScript::Run(host.GetScene(), LoopSceneScript(changed), work.string(), error))
            << error;
    }
    // Runs a server of the shipped module on the host with the answers.
    Activation activate(StandInHost& host, const char* server, const std::string& answers = "") {
        return ActivateShipped(module, host, server, answers);
    }

    fs::path folder;
    const LwModuleDescriptor* module = nullptr;
};

TEST_F(ShippedModuleTest, TheOnlyDynamicSymbolIsTheDescriptor) {
    std::string command = std::string("nm -D --defined-only ") + ZYN_SHIPPED_MODULE_PATH;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    ShippedLines names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream words(line);
        std::string address, kind, name;
        words >> address >> kind >> name;
        names.push_back(name);
    }
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(names, ShippedLines{"_mod_descrip"});
    EXPECT_EQ(fs::path(ZYN_SHIPPED_MODULE_PATH).filename(), "zynlw80.p");
    EXPECT_EQ(module->syncWord, 0x04121994u);
    EXPECT_STREQ(module->servers[0].name, "ZYNSceneExporter");
    EXPECT_STREQ(module->servers[1].name, "ZYNSceneMerger");
    EXPECT_STREQ(module->servers[2].name, "ZYNSceneImporter");
}

// "nShowUI" 0: the export writes "nZynLoad" with "MyTake" and every flag, showing nothing; the import reads
// "nZynLoad", writes its object files below "nLWOPath" and leaves the "ReExport.zyn" name, which the next
// silent export writes.
TEST_F(ShippedModuleTest, SilentExportAndImportFollowTheRegistry) {
    const std::string shot = (folder / "shot.zyn").string();
    setting(SettingShowUi, 0);
    setting(SettingSceneFile, shot);
    setting(SettingObjectPath, (folder / "objs").string());
    fs::create_directories(folder / "objs");

    StandInHost source;
    buildLoopScene(source, false);
    Activation exported = activate(source, "ZYNSceneExporter");
    EXPECT_EQ(exported.result, 0);
    EXPECT_EQ(exported.messages, ShippedLines{});
    EXPECT_EQ(exported.panels, ShippedLines{});
    EXPECT_EQ(exported.failures, ShippedLines{});
    ASSERT_TRUE(fs::is_regular_file(shot));

    StandInHost fresh;
    Activation imported = activate(fresh, "ZYNSceneImporter");
    EXPECT_EQ(imported.result, 0);
    EXPECT_EQ(imported.messages, ShippedLines{});
    EXPECT_EQ(imported.panels, ShippedLines{});
    EXPECT_EQ(imported.failures, ShippedLines{});
    EXPECT_TRUE(fs::is_regular_file(folder / "objs" / "shot.zyn" / "Body.lwo"));
    EXPECT_NE(fresh.GetScene().FindItem(LwItemObject, "Body:Torso"), LwItemNone);
    EXPECT_NE(fresh.GetScene().FindItem(LwItemLight, "Sun"), LwItemNone);
    const std::string again = (folder / "shotReExport.zyn").string();
    EXPECT_EQ(stored(SettingSceneFile), again);

    Activation reexported = activate(fresh, "ZYNSceneExporter");
    EXPECT_EQ(reexported.result, 0);
    EXPECT_EQ(reexported.messages, ShippedLines{});
    EXPECT_TRUE(fs::is_regular_file(again));

    // Both files carry the take "MyTake": the merge's take panel lists it.
    StandInHost target;
    Activation merged =
        activate(target, "ZYNSceneMerger",
                 "panel \"ZYN Merger V6.0.1\"\n  set \"ZYN file name: \" \"" + again +
                     "\"\n  ok\npanel \"Select ZYN take to merge\"\n  pick \"Take name:\" 0\n  ok\n");
    EXPECT_EQ(merged.result, 0);
    EXPECT_EQ(merged.failures, ShippedLines{});
    const std::string picked = "answer pick 0 \"Take name:\" 0 \"MyTake\"";
    EXPECT_NE(std::find(merged.panels.begin(), merged.panels.end(), picked), merged.panels.end())
        << ::testing::PrintToString(merged.panels);

    // A silent export that fails shows nothing and answers the failure.
    setting(SettingSceneFile, (folder / "no" / "such" / "folder.zyn").string());
    Activation failed = activate(fresh, "ZYNSceneExporter");
    EXPECT_EQ(failed.result, LwActivateFailed);
    EXPECT_EQ(failed.messages, ShippedLines{});
}

// With "nShowUI" 1 each command shows its dialog; a cancelled dialog ends it silently; a missing file is
// asked about; the outcome is shown.
TEST_F(ShippedModuleTest, DialogsCancelledMissingFilesAndOutcomes) {
    setting(SettingShowUi, 1);
    const std::string file = (folder / "dialog.zyn").string();
    StandInHost source;
    buildLoopScene(source, false);

    Activation cancelled = activate(source, "ZYNSceneExporter", "panel \"ZYN Exporter V6.0.1\"\n  cancel\n");
    EXPECT_EQ(cancelled.result, 0);
    EXPECT_EQ(cancelled.messages, ShippedLines{});
    EXPECT_FALSE(fs::exists(file));

    Activation exported = activate(source, "ZYNSceneExporter", LoopExportAnswers(file, "Dialog take"));
    EXPECT_EQ(exported.result, 0);
    EXPECT_EQ(exported.failures, ShippedLines{});
    EXPECT_EQ(exported.messages, ShippedLines{"info \"ZYN Export Status: \" \"Export completed\""});
    ASSERT_TRUE(fs::is_regular_file(file));

    Activation exportFailed =
        activate(source, "ZYNSceneExporter", LoopExportAnswers((folder / "none" / "x.zyn").string(), "T"));
    EXPECT_EQ(exportFailed.result, LwActivateFailed);
    // The fixed text of the failure message, and under it the reason the SDK gave.
    EXPECT_EQ(exportFailed.messages,
              ShippedLines{"error \"ZYN Export Status: \" \"Export failed!\\nUnable to create file " +
                           (folder / "none" / "x.zyn").string() + ": No such file or directory\""});

    StandInHost fresh;
    const std::string missing = (folder / "missing.zyn").string();
    Activation importMissing = activate(fresh, "ZYNSceneImporter",
                                        "panel \"ZYN Importer V6.0.1\"\n  set \"ZYN file name: \" \"" +
                                            missing + "\"\n  ok\nquestion cancel\n");
    EXPECT_EQ(importMissing.result, 0);
    EXPECT_EQ(importMissing.failures, ShippedLines{});
    ASSERT_EQ(importMissing.messages.size(), 1u);
    EXPECT_NE(importMissing.messages[0].find("File " + missing + " does not exist."), std::string::npos);
    EXPECT_EQ(importMissing.commands, ShippedLines{});

    Activation importCancelled =
        activate(fresh, "ZYNSceneImporter", "panel \"ZYN Importer V6.0.1\"\n  cancel\n");
    EXPECT_EQ(importCancelled.result, 0);
    EXPECT_EQ(importCancelled.messages, ShippedLines{});
    EXPECT_EQ(importCancelled.commands, ShippedLines{});

    fs::create_directories(folder / "objects");
    Activation imported =
        activate(fresh, "ZYNSceneImporter", LoopImportAnswers(file, (folder / "objects").string()));
    EXPECT_EQ(imported.result, 0);
    EXPECT_EQ(imported.failures, ShippedLines{});
    EXPECT_EQ(imported.messages.back(), "info \"ZYN Import Status: \" \"Import completed.\"");

    Activation mergeMissing = activate(fresh, "ZYNSceneMerger",
                                       "panel \"ZYN Merger V6.0.1\"\n  set \"ZYN file name: \" \"" + missing +
                                           "\"\n  ok\nquestion cancel\n");
    EXPECT_EQ(mergeMissing.result, 0);
    EXPECT_EQ(mergeMissing.failures, ShippedLines{});
    ASSERT_EQ(mergeMissing.messages.size(), 1u);
    EXPECT_NE(mergeMissing.messages[0].find("File " + missing + " does not exist."), std::string::npos);

    Activation mergeCancelled = activate(fresh, "ZYNSceneMerger", "panel \"ZYN Merger V6.0.1\"\n  cancel\n");
    EXPECT_EQ(mergeCancelled.result, 0);
    EXPECT_EQ(mergeCancelled.messages, ShippedLines{});

    Activation merged = activate(fresh, "ZYNSceneMerger", LoopMergeAnswers(file));
    EXPECT_EQ(merged.result, 0);
    EXPECT_EQ(merged.failures, ShippedLines{});
    EXPECT_EQ(merged.messages, ShippedLines{"info \"ZYN Merge Status: \" \"Merge completed.\""});
}

// A real import that fails shows the reader's reason under "Import failed!", in the same message: a scene
// protected by a password (the plug-in gives none) shows the reader's password text, and a scene file cut
// short shows whatever reason the SDK's own import of that file gives.
TEST_F(ShippedModuleTest, AFailedImportShowsTheReadersReason) {
    setting(SettingShowUi, 1);
    StartIoLayer();
    std::unique_ptr<NZynObjectManager> manager(CreateObjectManager());
    const std::string locked = (folder / "locked.zyn").string();
    {
        NZynScene* scene = manager->CreateScene();
        NZynNode* box = manager->CreateNode("Box");
        box->SetNodeAttribute(manager->CreateNull());
        scene->GetRootNode()->AddChild(box);
        NZynExporter* exporter = manager->CreateExporter();
        exporter->SetFileFormat(2); // encrypted
        exporter->SetPassword("secret");
        ASSERT_TRUE(exporter->Initialize(locked.c_str()));
        ASSERT_TRUE(exporter->Export(scene, nullptr)) << exporter->GetLastErrorString();
        manager->DestroyExporter(exporter);
    }
    StandInHost source;
    buildLoopScene(source, false);
    const std::string whole = (folder / "whole.zyn").string();
    ASSERT_EQ(activate(source, "ZYNSceneExporter", LoopExportAnswers(whole, "Take")).result, 0);
    std::string bytes;
    {
        std::ifstream in(whole, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(bytes.size(), 1000u);
    const std::string cut = (folder / "cut.zyn").string();
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() * 6 / 10);
    // The reason the SDK's importer gives for the cut file: where the file ends.
    std::string cutReason;
    {
        NZynImporter* importer = manager->CreateImporter();
        ASSERT_TRUE(importer->Initialize(cut.c_str()));
        EXPECT_FALSE(importer->Import(manager->CreateScene(), nullptr));
        cutReason = importer->GetLastErrorString();
        manager->DestroyImporter(importer);
    }
    ASSERT_NE(cutReason.find("the file ends inside"), std::string::npos) << cutReason;

    fs::create_directories(folder / "objects");
    struct Case {
        std::string file;
        std::string reason;
    };
    for (const Case& c : {Case{locked, NZynImporter::WrongPasswordText}, Case{cut, cutReason}}) {
        SCOPED_TRACE(c.file);
        StandInHost fresh;
        Activation imported =
            activate(fresh, "ZYNSceneImporter", LoopImportAnswers(c.file, (folder / "objects").string()));
        EXPECT_EQ(imported.result, LwActivateFailed);
        EXPECT_EQ(imported.failures, ShippedLines{});
        ASSERT_EQ(imported.messages.size(), 1u);
        const std::string& message = imported.messages[0];
        EXPECT_EQ(message.rfind("error \"ZYN Import Status: \" \"Import failed!", 0), 0u) << message;
        // The message is quoted as the host shows it: a quote of the reason stands escaped.
        std::string quoted;
        for (const char ch : c.reason) {
            quoted += ch == '"' ? std::string("\\\"") : std::string(1, ch);
        }
        EXPECT_NE(message.find("Import failed!\\n" + quoted), std::string::npos) << message;
    }
}

} // namespace
