// The plug-in module face, loaded with dlopen as the host loads it: the descriptor and servers, the one
// dynamic symbol, and each command's activation against the stand-in host with the test module's
// recording workers (their calls, the messages, the result), the export dialog's flags and ghost draws,
// the remembered texts, the silent commands' registry rules, and the zynlw program.
#include "hostfixture.h"

#include "attributes/null.h"
#include "host/answerscript.h"
#include "host/zynlw.h"
#include "plugin/pluginmodule.h"
#include "plugin/pluginsettings.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/exporter.h"
#include "sceneio/iostart.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

using namespace zyn;
using hosttest::CurrentHost;

namespace {

namespace fs = std::filesystem;

// The handle is a function static, so the module is loaded once per process and every test using
// the fixture gets the same descriptor. Whatever the module keeps in its own memory, such as the
// dialogs' last texts, therefore outlives an activation and a test. A failed load is kept as null
// too and is not tried again.
const LwModuleDescriptor* loadedModule() {
    // RTLD_NOW binds the module's undefined functions here, so one that is missing fails the load
    // with a dlerror text and not some later call. RTLD_LOCAL keeps the module's symbols from
    // serving other libraries loaded afterwards.
    static void* handle = dlopen(ZYN_TEST_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    return handle != nullptr ? static_cast<const LwModuleDescriptor*>(dlsym(handle, "_mod_descrip"))
                             : nullptr;
}

// A file that cannot be opened gives an empty list and no error. The tests rely on this: an
// activation that starts no worker writes no log, and that compares equal to an empty Lines.
std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// One activation of a command of the test module against a fresh stand-in host.
class ModuleTest : public ::testing::Test {
protected:
    // Everything the module takes from the environment is set before a test activates it: a
    // registry file and a worker log, both inside a folder of this test's own.
    void SetUp() override {
        // The test's name together with the process id keeps apart tests that run at the same time
        // in several processes.
        folder = fs::path(::testing::TempDir()) /
                 (std::string("module-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                  "-" + std::to_string(getpid()));
        // A failed test leaves its folder behind and process ids come round again, so old contents
        // are removed before the folder is made.
        fs::remove_all(folder);
        fs::create_directories(folder);
        setenv("ZYN_REGISTRY_FILE", (folder / "registry.ini").c_str(), 1);
        setenv("ZYN_TEST_MODULE_LOG", (folder / "workers.log").c_str(), 1);
        // These are cleared here and not in TearDown, because a test that sets one and then stops
        // at a failed ASSERT does not reach its own unsetenv. A value left over would make the
        // next test's workers fail.
        unsetenv("ZYN_TEST_MODULE_INIT");
        unsetenv("ZYN_TEST_MODULE_RUN");
        unsetenv("ZYN_TEST_MODULE_REASON");
        module = loadedModule();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests use module without
        // checking it for null. TearDown still runs.
        ASSERT_NE(module, nullptr) << dlerror();
    }
    // Takes back the two variables that point into the folder, since the folder goes away when the
    // test has passed.
    void TearDown() override {
        unsetenv("ZYN_REGISTRY_FILE");
        unsetenv("ZYN_TEST_MODULE_LOG");
        // A failed test leaves its folder to look at; a passed one takes it away (it can hold a copy of the
        // module).
        if (!HasFailure()) {
            // The overload with an error code does not throw for a file system error, so a folder
            // that cannot be removed does not turn a passed test into a failed one.
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    }
    // Writes a number where the module's settings are looked up. The key is opened and closed
    // within the call, so the test holds no open key while a command runs.
    void setting(const char* name, int value) {
        PluginSettings settings;
        settings.Open(PluginRootKey, PluginSubKey);
        settings.SetInt("", name, value);
        settings.Close();
    }
    // The overload for texts. A call with a literal 0 still picks the int overload, an exact
    // match, and not this one with a null pointer.
    void setting(const char* name, const char* text) {
        PluginSettings settings;
        settings.Open(PluginRootKey, PluginSubKey);
        settings.SetString("", name, text);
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
    // Runs the server of that name with the answers; the host's failures are kept in failures.
    int activate(const char* server, const std::string& answers = "", StandInHost* given = nullptr) {
        // Without a host from the caller the activation gets this new one, so no answers or
        // transcripts carry over from an earlier call. A test passes its own host when it has to
        // withhold a service first.
        CurrentHost own;
        StandInHost& host = given != nullptr ? *given : own;
        // The local host exists even when one was given, so the one chosen is made current
        // explicitly before the module asks for any service.
        host.MakeCurrent();
        AnswerScript script;
        std::string error;
        // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns int.
        EXPECT_TRUE(script.Parse(answers, error)) << error;
        host.GetUi().SetAnswers(std::move(script));
        // Stays -1 when no record has the name asked for.
        int result = -1;
        // The module gives no count of its servers. The table ends at the record with a null
        // className, the one DescriptorAndServers checks at index 3.
        for (const LwServerRecord* record = module->servers; record->className != nullptr; ++record) {
            if (std::strcmp(record->name, server) == 0) {
                result = record->activate(4, StandInHost::GetGlobalFunc(), host.GetLocalData(), nullptr);
            }
        }
        // The run is finished before the transcripts and failures are taken. They are copied into
        // the fixture because the local host is destroyed when this function returns.
        host.GetUi().FinishRun();
        messages = host.GetUi().GetMessageTranscript();
        panels = host.GetUi().GetPanelTranscript();
        failures = host.GetUi().GetFailures();
        // The log is read and then removed, so workers holds the calls of this activation alone
        // and fixed indices such as workers[3] stay right when a test activates several times.
        // Removing a log that was not written is no error.
        workers = readLines(folder / "workers.log");
        fs::remove(folder / "workers.log");
        return result;
    }

    fs::path folder;
    // Points into the loaded module, which is not unloaded here. The fixture does not own it.
    const LwModuleDescriptor* module = nullptr;
    // Results of the latest activation. The next activate() replaces all four, so a test checks
    // them before it activates again.
    std::vector<std::string> messages, panels, failures, workers;
};

using Lines = std::vector<std::string>;

// Checks the table a host reads before it runs any command. The texts and their order are compared
// exactly, so a renamed or moved server has to be changed here as well.
TEST_F(ModuleTest, DescriptorAndServers) {
    // ZynlwRunsTheModuleAndChecksIt looks for these three values as consecutive words in the
    // module's file, so a change to one of them has to be made there too.
    EXPECT_EQ(module->syncWord, 0x04121994u);
    EXPECT_EQ(module->version, 3u);
    EXPECT_EQ(module->machine, 0x300u);
    EXPECT_EQ(module->startup(), reinterpret_cast<void*>(uintptr_t(4)));
    // The module stays loaded after this call and other tests of the same process may activate it
    // later, so shutdown must leave it usable.
    module->shutdown(nullptr);
    struct Server {
        const char* name;
        const char* user;
        const char* button;
        const char* menu;
    };
    // Compared by position: entry i here belongs to record i of the module's table.
    const Server servers[] = {
        {"ZYNSceneExporter", "Export to ZYN", "ZYN Export", "file/export/Export to ZYN"},
        {"ZYNSceneMerger", "Merge with ZYN", "ZYN Merge", "file/load/Merge with ZYN"},
        {"ZYNSceneImporter", "Import from ZYN", "ZYN Import", "file/load/Load from ZYN"},
    };
    for (int i = 0; i < 3; ++i) {
        const LwServerRecord& record = module->servers[i];
        EXPECT_STREQ(record.className, "LayoutGeneric");
        EXPECT_STREQ(record.name, servers[i].name);
        ASSERT_NE(record.activate, nullptr);
        // The first three tags have a fixed order: user name, button, menu. Their codes share the
        // low half 0x0409 and differ in the high half, which is 0, 1 and 3.
        EXPECT_STREQ(record.tags[0].text, servers[i].user);
        EXPECT_EQ(record.tags[0].tag, 0x00000409u);
        EXPECT_STREQ(record.tags[1].text, servers[i].button);
        EXPECT_EQ(record.tags[1].tag, 0x00010409u);
        EXPECT_STREQ(record.tags[2].text, servers[i].menu);
        EXPECT_EQ(record.tags[2].tag, 0x00030409u);
        // The list of tags ends with a null text and a zero tag.
        EXPECT_EQ(record.tags[3].text, nullptr);
        EXPECT_EQ(record.tags[3].tag, 0u);
    }
    // The closing record. The loop in activate() stops at its null className and would run past
    // the table without it.
    EXPECT_EQ(module->servers[3].className, nullptr);
    EXPECT_EQ(module->servers[3].name, nullptr);
    EXPECT_EQ(module->servers[3].activate, nullptr);
}

// Lists the module's defined dynamic symbols with nm and compares the whole list, so one more
// exported function or variable fails the test as surely as a missing descriptor.
TEST_F(ModuleTest, TheOnlyDynamicSymbolIsTheDescriptor) {
    std::string command = std::string("nm -D --defined-only ") + ZYN_TEST_MODULE_PATH;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        // For a defined symbol nm prints the address, a letter for the kind and the name. The
        // first two are read just to reach the third.
        std::istringstream words(line);
        std::string address, kind, name;
        words >> address >> kind >> name;
        names.push_back(name);
    }
    // A shell that finds no nm, or an nm that cannot read the module, ends with a non-zero status.
    // Stopping here keeps that apart from a wrong list of symbols.
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(names, Lines{"_mod_descrip"});
}

// Each command's activation: worker calls, messages and result, for success, failure, cancel and missing
// services.
TEST_F(ModuleTest, ActivationsTable) {
    // Sets the file name and nothing else, so the rows using it also check what the dialog starts
    // with: all boxes on and the take name "LW Take 001".
    const std::string exportOk =
        "panel \"ZYN Exporter V6.0.1\"\n  set \"ZYN file name: \" \"/out/a.zyn\"\n  ok\n";
    const std::string exportCancel = "panel \"ZYN Exporter V6.0.1\"\n  cancel\n";
    // 127 is all seven export flags together: 0x01 + 0x02 + 0x04 + 0x08 + 0x10 + 0x20 + 0x40. Each
    // row adds the worker's return value after the arrow.
    const std::string run127 = " Run 127 \"/out/a.zyn\" \"LW Take 001\" -> ";
    // One row holds the settings and environment to prepare, the answers for the dialogs, and what
    // the activation must return, call and show.
    struct Case {
        const char* name;
        const char* server;
        int showUi;       // -1: not set
        const char* init; // ZYN_TEST_MODULE_INIT or null
        const char* run;  // ZYN_TEST_MODULE_RUN or null
        // Name of a host service to hold back, or null for a complete host.
        const char* withhold;
        std::string answers;
        int result;
        // The whole log in order. Empty means that no worker was even constructed.
        Lines workers;
        Lines messages;
    };
    // The results fall into three kinds. A cancel or a missing service that the command needs
    // gives 0, a failed Initialize gives 2, and a Run returning 0 or -1 gives LwActivateFailed. A
    // silent command shows no message about its Run, but it does report a failed Initialize when
    // the message service is there.
    const Case cases[] = {
        {"export with dialog",
         "ZYNSceneExporter",
         -1,
         nullptr,
         nullptr,
         nullptr,
         exportOk,
         0,
         {"export construct", "export Initialize 1", "export" + run127 + "1", "export destroy"},
         {"info \"ZYN Export Status: \" \"Export completed\""}},
        {"export failing",
         "ZYNSceneExporter",
         1,
         nullptr,
         "0",
         nullptr,
         exportOk,
         LwActivateFailed,
         {"export construct", "export Initialize 1", "export" + run127 + "0", "export destroy"},
         {"error \"ZYN Export Status: \" \"Export failed!\""}},
        {"export cancelled", "ZYNSceneExporter", 1, nullptr, nullptr, nullptr, exportCancel, 0, {}, {}},
        {"export without panels", "ZYNSceneExporter", 1, nullptr, nullptr, "LWPanelServices", "", 0, {}, {}},
        {"export init failing",
         "ZYNSceneExporter",
         1,
         "0",
         nullptr,
         nullptr,
         exportOk,
         2,
         {"export construct", "export Initialize 0", "export destroy"},
         {"error \"ZYN Export Status: \" \"Can't initialize plug-in properly!\""}},
        {"export silent",
         "ZYNSceneExporter",
         0,
         nullptr,
         nullptr,
         nullptr,
         "",
         0,
         {"export construct", "export Initialize 1", "export SetInteractive 0",
          "export Run 127 \"C:\\a\\shotReExport.zyn\" \"MyTake\" -> 1", "export destroy"},
         {}},
        {"export silent failing",
         "ZYNSceneExporter",
         0,
         nullptr,
         "-1",
         nullptr,
         "",
         LwActivateFailed,
         {"export construct", "export Initialize 1", "export SetInteractive 0",
          "export Run 127 \"C:\\a\\shotReExport.zyn\" \"MyTake\" -> -1", "export destroy"},
         {}},
        {"export silent init failing without messages",
         "ZYNSceneExporter",
         0,
         "0",
         nullptr,
         "Info Messages 2",
         "",
         2,
         {"export construct", "export Initialize 0", "export destroy"},
         {}},
        {"import silent",
         "ZYNSceneImporter",
         0,
         nullptr,
         nullptr,
         nullptr,
         "",
         0,
         {"import construct", "import Initialize 1", "import SetInteractive 0",
          "import Run \"C:\\a\\shotReExport.zyn\" \"D:/objs/shotReExport.zyn/\" 0 -> 1", "import destroy"},
         {}},
        {"import silent failing",
         "ZYNSceneImporter",
         0,
         nullptr,
         "0",
         nullptr,
         "",
         LwActivateFailed,
         {"import construct", "import Initialize 1", "import SetInteractive 0",
          "import Run \"C:\\a\\shotReExport.zyn\" \"D:/objs/shotReExport.zyn/\" 0 -> 0", "import destroy"},
         {}},
        {"import silent init failing",
         "ZYNSceneImporter",
         0,
         "0",
         nullptr,
         nullptr,
         "",
         2,
         {"import construct", "import Initialize 0", "import destroy"},
         {"error \"ZYN Import Status: \" \"Can't initialize plug-in properly!\""}},
        {"import cancelled",
         "ZYNSceneImporter",
         1,
         nullptr,
         nullptr,
         nullptr,
         "panel \"ZYN Importer V6.0.1\"\n  cancel\n",
         0,
         {},
         {}},
        {"import without messages",
         "ZYNSceneImporter",
         1,
         nullptr,
         nullptr,
         "Info Messages 2",
         "",
         0,
         {},
         {}},
        // The merge shows its dialog even when the settings say no dialog.
        {"merge cancelled",
         "ZYNSceneMerger",
         0,
         nullptr,
         nullptr,
         nullptr,
         "panel \"ZYN Merger V6.0.1\"\n  cancel\n",
         0,
         {},
         {}},
        {"merge missing file",
         "ZYNSceneMerger",
         0,
         nullptr,
         nullptr,
         nullptr,
         "panel \"ZYN Merger V6.0.1\"\n  set \"ZYN file name: \" \"/no/such.zyn\"\n  ok\nquestion cancel\n",
         0,
         {},
         {"okcancel \"ZYN Merger\" \"File /no/such.zyn does not exist.\" \"\" -> 0"}},
        {"merge without panels", "ZYNSceneMerger", 0, nullptr, nullptr, "LWPanelServices", "", 0, {}, {}},
        {"merge without messages", "ZYNSceneMerger", 0, nullptr, nullptr, "Info Messages 2", "", 0, {}, {}},
        {"import without panels", "ZYNSceneImporter", 1, nullptr, nullptr, "LWPanelServices", "", 0, {}, {}},
        {"export without messages",
         "ZYNSceneExporter",
         1,
         nullptr,
         nullptr,
         "Info Messages 2",
         "",
         0,
         {},
         {}},
        // Fetched and never used: the export runs as without the withholding.
        {"export without scene information",
         "ZYNSceneExporter",
         1,
         nullptr,
         nullptr,
         "LW Scene Info 4",
         exportOk,
         0,
         {"export construct", "export Initialize 1", "export" + run127 + "1", "export destroy"},
         {"info \"ZYN Export Status: \" \"Export completed\""}},
        // The silent commands show no dialog, so they run without the panel service.
        {"export silent without panels",
         "ZYNSceneExporter",
         0,
         nullptr,
         nullptr,
         "LWPanelServices",
         "",
         0,
         {"export construct", "export Initialize 1", "export SetInteractive 0",
          "export Run 127 \"C:\\a\\shotReExport.zyn\" \"MyTake\" -> 1", "export destroy"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row without a registry file. Otherwise the dialog setting of an earlier row
        // would still be there for a row with showUi -1, which is meant to have none.
        fs::remove(folder / "registry.ini");
        if (c.showUi >= 0) {
            setting(SettingShowUi, c.showUi);
        }
        // Written again for every row, because a silent import that succeeds replaces the scene
        // file setting with its re-export name.
        setting(SettingSceneFile, "C:\\a\\shotReExport.zyn");
        setting(SettingObjectPath, "D:\\objs");
        // The variables belong to the process and outlast a row, so a null entry has to remove
        // what the row before it set.
        c.init != nullptr ? setenv("ZYN_TEST_MODULE_INIT", c.init, 1) : unsetenv("ZYN_TEST_MODULE_INIT");
        c.run != nullptr ? setenv("ZYN_TEST_MODULE_RUN", c.run, 1) : unsetenv("ZYN_TEST_MODULE_RUN");
        // Built here and not in activate(), because a service must be withheld before the command
        // asks for it.
        CurrentHost host;
        if (c.withhold != nullptr) {
            host.WithholdService(c.withhold);
        }
        EXPECT_EQ(activate(c.server, c.answers, &host), c.result);
        EXPECT_EQ(workers, c.workers);
        std::vector<std::string> shown;
        for (const std::string& line : messages) {
            shown.push_back(line);
        }
        EXPECT_EQ(shown, c.messages);
        EXPECT_EQ(failures, Lines{});
    }
}

// The silent import's folder and registry write-back, the silent export that follows it.
TEST_F(ModuleTest, SilentImportThenExport) {
    // Follows the scene file setting from a silent import to the silent export after it, then
    // through file names and object paths of different shapes.
    setting(SettingShowUi, 0);
    setting(SettingSceneFile, "C:\\a\\shot.zyn");
    setting(SettingObjectPath, "D:\\objs");
    EXPECT_EQ(activate("ZYNSceneImporter"), 0);
    // A silent run logs construct, Initialize, SetInteractive, Run and destroy, so Run is at index
    // 3. With a dialog there is no SetInteractive line and Run is at index 2.
    EXPECT_EQ(workers[3], "import Run \"C:\\a\\shot.zyn\" \"D:/objs/shot.zyn/\" 0 -> 1");
    // The import has moved the setting on to the re-export name, and the export below reads it
    // from there. It so writes beside the imported file and not over it.
    EXPECT_EQ(stored(SettingSceneFile), "C:\\a\\shotReExport.zyn");
    EXPECT_EQ(activate("ZYNSceneExporter"), 0);
    EXPECT_EQ(workers[3], "export Run 127 \"C:\\a\\shotReExport.zyn\" \"MyTake\" -> 1");

    // A failed import leaves the setting as it was.
    setting(SettingSceneFile, "C:\\a\\shot.zyn");
    // Makes the worker's Run return 0. The setting is written back after a successful Run alone,
    // as the check of the stored name shows.
    setenv("ZYN_TEST_MODULE_RUN", "0", 1);
    EXPECT_EQ(activate("ZYNSceneImporter"), LwActivateFailed);
    EXPECT_EQ(stored(SettingSceneFile), "C:\\a\\shot.zyn");
    // Without this the imports below would fail as well and leave their settings unchanged.
    unsetenv("ZYN_TEST_MODULE_RUN");
    // Only the file name's extension changes, never a folder's name.
    setting(SettingSceneFile, "/projects/shots.zyn.d/scene.zyn");
    EXPECT_EQ(activate("ZYNSceneImporter"), 0);
    EXPECT_EQ(stored(SettingSceneFile), "/projects/shots.zyn.d/sceneReExport.zyn");

    // Upper case is the file layer's ".zyn" too: the next silent export writes beside the file imported.
    setting(SettingSceneFile, "C:\\a\\SHOT.ZYN");
    activate("ZYNSceneImporter");
    EXPECT_EQ(stored(SettingSceneFile), "C:\\a\\SHOTReExport.ZYN");
    // The folder takes the file's name letter for letter: SHOT.ZYN stays in upper case, extension
    // included.
    EXPECT_EQ(workers[3], "import Run \"C:\\a\\SHOT.ZYN\" \"D:/objs/SHOT.ZYN/\" 0 -> 1");
    EXPECT_EQ(activate("ZYNSceneExporter"), 0);
    EXPECT_EQ(workers[3], "export Run 127 \"C:\\a\\SHOTReExport.ZYN\" \"MyTake\" -> 1");
    // A name without the extension, read as "scene.zyn": the export goes to "sceneReExport.zyn".
    setting(SettingSceneFile, "/scenes/scene");
    activate("ZYNSceneImporter");
    EXPECT_EQ(stored(SettingSceneFile), "/scenes/sceneReExport.zyn");

    // A real object path: one folder level is made.
    setting(SettingSceneFile, "/scenes/car.zyn");
    setting(SettingObjectPath, folder.c_str());
    activate("ZYNSceneImporter");
    // The folder made is the object path plus the scene file's name with its extension, the same
    // one the worker is given.
    EXPECT_TRUE(fs::is_directory(folder / "car.zyn"));
    EXPECT_EQ(stored(SettingSceneFile), "/scenes/carReExport.zyn");
    // An object path that is a link: no folder is made behind it (the import refuses the folder).
    fs::create_directories(folder / "behind");
    // A folder made at linked/car.zyn would appear as behind/car.zyn, and the check after the
    // import looks for it there.
    fs::create_directory_symlink(folder / "behind", folder / "linked");
    setting(SettingObjectPath, (folder / "linked").c_str());
    setting(SettingSceneFile, "/scenes/car.zyn");
    activate("ZYNSceneImporter");
    // The worker still gets the path through the link. Leaving the folder unmade does not stop the
    // command.
    EXPECT_EQ(workers[3],
              "import Run \"/scenes/car.zyn\" \"" + (folder / "linked").string() + "/car.zyn/\" 0 -> 1");
    EXPECT_FALSE(fs::exists(folder / "behind" / "car.zyn"));
    // Two missing levels: the failure is ignored and the import still runs.
    setting(SettingObjectPath, (folder / "a" / "b").c_str());
    EXPECT_EQ(activate("ZYNSceneImporter"), 0);
    // Neither a nor a/b existed. The silent import makes the last level alone and does not fill in
    // missing parents, so nothing appears on disk.
    EXPECT_FALSE(fs::exists(folder / "a"));
    // All five lines of a silent run are there: construct, Initialize, SetInteractive, Run and
    // destroy.
    EXPECT_EQ(workers.size(), 5u);
}

// Tests the two name functions directly, without a module or a host, for shapes of names that the
// activations above do not all cover.
TEST(ModulePathRules, SilentFolderAndReExportName) {
    // Backslashes of the object path become slashes, then come the last part of the scene's path
    // and a closing slash. "D:\objs" with "C:\a\shot.zyn" gives "D:/objs/shot.zyn/".
    EXPECT_EQ(SilentObjectFolder("D:\\objs", "C:\\a\\shot.zyn"), "D:/objs/shot.zyn/");
    // An empty object path still gets the separator, so the result starts at the root folder.
    EXPECT_EQ(SilentObjectFolder("", "shot.zyn"), "/shot.zyn/");
    // Both kinds of slash separate folders, even mixed in one path: of "a/b\c.zyn" only "c.zyn" is
    // kept.
    EXPECT_EQ(SilentObjectFolder("/o", "a/b\\c.zyn"), "/o/c.zyn/");
    // The extension matched in any case; a name without it is read with ".zyn" added, and the re-export
    // name puts "ReExport" before that. Never the name of the file read.
    const std::pair<const char*, const char*> names[] = {
        {"C:\\a\\shot.zyn", "C:\\a\\shotReExport.zyn"},
        {"a.zyn.zyn", "a.zynReExport.zyn"},
        {"a.ZYN", "aReExport.ZYN"},
        {"scene.Zyn", "sceneReExport.Zyn"},
        {"/projects/shots.zyn.d/scene.zyn", "/projects/shots.zyn.d/sceneReExport.zyn"},
        {"C:\\a.zyn\\scene", "C:\\a.zyn\\sceneReExport.zyn"},
        {"/a.zyn/.zyn", "/a.zyn/ReExport.zyn"},
        {"shot.zyn.bak", "shot.zyn.bakReExport.zyn"},
        {"scene", "sceneReExport.zyn"},
    };
    // Just a ".zyn" at the very end counts as the extension. "a.zyn.zyn" loses the last one and
    // gives "a.zynReExport.zyn", while "shot.zyn.bak" does not end in it and gets "ReExport.zyn"
    // added whole. A file named just ".zyn" becomes "ReExport.zyn".
    for (const auto& [imported, reExport] : names) {
        EXPECT_STREQ(ReExportName(imported).Buffer(), reExport) << imported;
    }
}

// Step 4's rule for every state of the seven boxes, set through the dialog.
TEST_F(ModuleTest, ExportFlagsForEveryStateOfTheBoxes) {
    setting(SettingShowUi, 1);
    // The order is that of the panel's controls. Box b here is control b + 3, because the file
    // name, the take name and the "Export:" label come first. The check of the "get" lines below
    // depends on it.
    const char* labels[] = {"Models",         "Shapes",  "Animations", "Materials",
                            "Embed Textures", "Cameras", "Lights"};
    // Bit b of state is box b, so 0 to 127 covers all combinations of the seven boxes.
    for (int state = 0; state < 128; ++state) {
        std::string answers = "panel \"ZYN Exporter V6.0.1\"\n";
        answers += "  set \"ZYN file name: \" \"/f.zyn\"\n";
        for (int box = 0; box < 7; ++box) {
            // All seven boxes are set on every pass, so nothing depends on how the panel starts.
            // The four under Models get their values even while Models is off, to show that those
            // are then ignored.
            answers +=
                std::string("  set \"") + labels[box] + "\" " + ((state >> box) & 1 ? "1" : "0") + "\n";
        }
        answers += "  ok\n";
        ASSERT_EQ(activate("ZYNSceneExporter", answers), 0);
        auto on = [&](int box) { return ((state >> box) & 1) != 0; };
        int flags = 0;
        // The flag bits do not follow the order of the boxes. State 5, Models and Animations,
        // gives 0x01 | 0x08 = 9. State 4, Animations without Models, gives 0.
        if (on(0)) {
            flags = 0x01 | (on(1) ? 0x10 : 0) | (on(2) ? 0x08 : 0) | (on(3) ? 0x20 : 0) | (on(4) ? 0x40 : 0);
        }
        // Cameras and Lights do not depend on Models: state 96, these two alone, gives 0x04 | 0x02
        // = 6.
        flags |= (on(5) ? 0x04 : 0) | (on(6) ? 0x02 : 0);
        // Four lines, as a run from the dialog has no SetInteractive. Run is therefore at index 2.
        ASSERT_EQ(workers.size(), 4u);
        ASSERT_EQ(workers[2], "export Run " + std::to_string(flags) + " \"/f.zyn\" \"LW Take 001\" -> 1")
            << state;
        // The four boxes under Models are not read while it is off.
        for (int box = 1; box <= 4; ++box) {
            bool read = false;
            for (const std::string& line : panels) {
                // rfind with position 0 tests for a prefix. The space after the number keeps
                // control 4 from matching a line for control 40.
                read |= line.rfind("get " + std::to_string(box + 3) + " ", 0) == 0 &&
                        line.find(" value ") != std::string::npos;
            }
            ASSERT_EQ(read, on(0)) << state << " box " << box;
        }
    }
}

// Models starts on, so three toggles turn it off, on and off again. Each toggle must redraw the
// four boxes below it, ghosted or normal to match.
TEST_F(ModuleTest, ExportDialogPlacesControlsAndGhostsOnEachToggle) {
    setting(SettingShowUi, 1);
    ASSERT_EQ(activate("ZYNSceneExporter",
                       "panel \"ZYN Exporter V6.0.1\"\n  set \"ZYN file name: \" \"/f.zyn\"\n"
                       "  toggle \"Models\"\n  toggle \"Models\"\n  toggle \"Models\"\n  ok\n"),
              0);
    // X = column - label width (7 pixels a byte in the stand-in).
    const Lines placed = {"set 0 \"ZYN file name: \" x -5", "set 1 \"Take name:\" x 30",
                          "set 2 \"Export:\" x 12",         "set 3 \"Models\" x 58",
                          "set 4 \"Shapes\" x 88",          "set 5 \"Animations\" x 60",
                          "set 6 \"Materials\" x 67",       "set 7 \"Embed Textures\" x 32",
                          "set 8 \"Cameras\" x 51",         "set 9 \"Lights\" x 58"};
    // The panel transcript mixes all kinds of lines. The loop picks out the placements and the
    // draws, each in the order they happened.
    Lines xs, draws;
    for (const std::string& line : panels) {
        if (line.find("\" x ") != std::string::npos) {
            xs.push_back(line);
        }
        if (line.rfind("draw ", 0) == 0) {
            draws.push_back(line);
        }
    }
    // Adding the label widths back gives the columns. "Models" is 6 bytes or 42 pixels, and 58 +
    // 42 = 100; "Shapes" is as wide, and 88 + 42 = 130. The four boxes under Models all end at
    // 130, and the long file name label starts at 100 - 105 = -5.
    EXPECT_EQ(xs, placed);
    const Lines ghost = {"draw 4 \"Shapes\" ghost", "draw 5 \"Animations\" ghost",
                         "draw 6 \"Materials\" ghost", "draw 7 \"Embed Textures\" ghost"};
    const Lines normal = {"draw 4 \"Shapes\" normal", "draw 5 \"Animations\" normal",
                          "draw 6 \"Materials\" normal", "draw 7 \"Embed Textures\" normal"};
    Lines want = ghost;
    want.insert(want.end(), normal.begin(), normal.end());
    want.insert(want.end(), ghost.begin(), ghost.end());
    // Exactly these twelve draws, so opening the panel adds no draw line of its own.
    EXPECT_EQ(draws, want);
    // Models ended off: only cameras and lights.
    EXPECT_EQ(workers[2], "export Run 6 \"/f.zyn\" \"LW Take 001\" -> 1");
    // A new showing starts with Models on again: one toggle ghosts.
    activate("ZYNSceneExporter", "panel \"ZYN Exporter V6.0.1\"\n  toggle \"Models\"\n  ok\n");
    draws.clear();
    for (const std::string& line : panels) {
        if (line.rfind("draw ", 0) == 0) {
            draws.push_back(line);
        }
    }
    // Had the off state been kept from the last showing, this one toggle would have turned Models
    // on and drawn the boxes normal.
    EXPECT_EQ(draws, ghost);
}

// Each activate() here uses a new host, so texts that come back in a later dialog were kept by the
// module itself. That works because loadedModule() does not load it again.
TEST_F(ModuleTest, RememberedTextsAcrossActivationsOfOneLoad) {
    setting(SettingShowUi, 1);
    // 5 + 300 + 1 = 306 bytes, well past 256, with the dot last.
    std::string longName = "/out/" + std::string(300, 'n') + ".";
    ASSERT_EQ(activate("ZYNSceneExporter", "panel \"ZYN Exporter V6.0.1\"\n  set \"ZYN file name: \" \"" +
                                               longName + "\"\n  set \"Take name:\" \"Shot\"\n  ok\n"),
              0);
    // The final dot goes; a text longer than 256 bytes is read whole.
    std::string stored = longName.substr(0, longName.size() - 1);
    EXPECT_EQ(workers[2], "export Run 127 \"" + stored + "\" \"Shot\" -> 1");
    // A cancelled dialog is enough to see the remembered text, because the panel's controls are
    // filled before the first answer.
    activate("ZYNSceneExporter", "panel \"ZYN Exporter V6.0.1\"\n  cancel\n");
    bool shown = false;
    for (const std::string& line : panels) {
        shown |= line == "set 0 \"ZYN file name: \" value \"" + stored + "\"";
    }
    EXPECT_TRUE(shown);
    // Merge and import share one remembered file; export keeps its own.
    activate("ZYNSceneMerger", "panel \"ZYN Merger V6.0.1\"\n  set \"ZYN file name: \" \"/m.zyn\"\n  ok\n"
                               "question cancel\n");
    // The merge ended at its question about the missing /m.zyn, yet the name was remembered and
    // the import dialog now starts with it.
    activate("ZYNSceneImporter", "panel \"ZYN Importer V6.0.1\"\n  cancel\n");
    EXPECT_NE(std::find(panels.begin(), panels.end(), "set 0 \"ZYN file name: \" value \"/m.zyn\""),
              panels.end());
    // The merge's /m.zyn has not replaced the export's own name.
    activate("ZYNSceneExporter", "panel \"ZYN Exporter V6.0.1\"\n  cancel\n");
    EXPECT_NE(std::find(panels.begin(), panels.end(), "set 0 \"ZYN file name: \" value \"" + stored + "\""),
              panels.end());
}

// Takes the import dialog through three showings: an empty folder, a missing folder the user
// declines to create, and the same folder accepted.
TEST_F(ModuleTest, ImportDialogAsksForTheFolderUntilGiven) {
    setting(SettingShowUi, 1);
    std::string scene = (folder / "scene.zyn").string();
    // The file has to exist for the dialog to go on to the folder. Its content is no scene, so
    // reading it fails after the folder has been settled.
    std::ofstream(scene) << "not a scene";
    // Two levels that do not exist yet. The dialog makes both once the user agrees, unlike the
    // silent import, which makes one.
    std::string made = (folder / "objects" / "deep").string();
    // The second and third panels set no file name, and the third sets nothing at all: the dialog
    // keeps what was entered when it shows again. The info message about the empty folder takes no
    // answer from the script, the two questions take one each.
    std::string answers =
        "panel \"ZYN Importer V6.0.1\"\n  set \"ZYN file name: \" \"" + scene +
        "\"\n  set \"Object files (lwo) creation directory: \" \"\"\n  ok\n"
        "panel \"ZYN Importer V6.0.1\"\n  set \"Object files (lwo) creation directory: \" \"" +
        made +
        "\"\n  ok\n"
        "question cancel\n"
        "panel \"ZYN Importer V6.0.1\"\n  ok\n"
        "question ok\n";
    // The chosen file does not read: the command fails.
    EXPECT_EQ(activate("ZYNSceneImporter", answers), LwActivateFailed);
    EXPECT_EQ(failures, Lines{});
    EXPECT_TRUE(fs::is_directory(made));
    // Fatal, because the checks below index up to messages[3].
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(messages[0], "info \"ZYN Importer\" \"Please enter LWO folder path!\"");
    // The number after the arrow is the user's answer: 0 for cancel, here and in the first
    // question, and 1 for ok in the second.
    EXPECT_EQ(messages[1],
              "okcancel \"ZYN Importer\" \"Folder " + made + " does not exist. Create it?\" \"\" -> 0");
    EXPECT_EQ(messages[2],
              "okcancel \"ZYN Importer\" \"Folder " + made + " does not exist. Create it?\" \"\" -> 1");
    // The file does not read as a scene: the importer's error, and no worker.
    EXPECT_EQ(messages[3].rfind("error \"Import Error\" ", 0), 0u) << messages[3];
    EXPECT_EQ(workers, Lines{});
}

// Runs the zynlw program's entry function inside the test process and checks its exit status and
// both its outputs, first for a good run and then for the ways it can fail.
TEST_F(ModuleTest, ZynlwRunsTheModuleAndChecksIt) {
    setting(SettingShowUi, 0);
    setting(SettingSceneFile, "/out/s.zyn");
    std::string registry = (folder / "registry.ini").string();
    std::string dump = (folder / "dump.txt").string();
    // Runs zynlw with the arguments given. argv starts with the program's name and borrows its
    // pointers from arguments, which lives until the call is over.
    auto run = [&](std::vector<std::string> arguments, std::string& out, std::string& err) {
        std::vector<const char*> argv{"zynlw"};
        for (const std::string& a : arguments) {
            argv.push_back(a.c_str());
        }
        std::ostringstream o, e;
        int status = RunZynlw(int(argv.size()), argv.data(), o, e);
        out = o.str();
        err = e.str();
        return status;
    };
    std::string out, err;
    ASSERT_EQ(
        run({"--module", ZYN_TEST_MODULE_PATH, "--registry", registry, "--dump", dump, "export"}, out, err),
        0)
        << err;
    // The whole output is compared. A silent export shows no panel and no message and issues no
    // host command, so three headings stay empty.
    EXPECT_EQ(out, "commands:\nmessages:\npanels:\nresult: 0\n");
    // Read right after the first run. Without activate() nothing removes the log, so index 3 is
    // sure to be this run's line only now.
    EXPECT_EQ(readLines(folder / "workers.log")[3], "export Run 127 \"/out/s.zyn\" \"MyTake\" -> 1");
    EXPECT_NE(readLines(dump).size(), 0u);

    // An unused answer, a failing activation, a missing module, a bad script, no command: non-zero.
    std::string answers = (folder / "answers.txt").string();
    // A silent export asks no question, so this answer is left over. The temporary stream closes
    // at the end of the statement, so the file is complete before zynlw reads it.
    std::ofstream(answers) << "question ok\n";
    EXPECT_NE(run({"--module", ZYN_TEST_MODULE_PATH, "--registry", registry, "--answers", answers, "export"},
                  out, err),
              0);
    EXPECT_NE(err.find("question"), std::string::npos) << err;
    setenv("ZYN_TEST_MODULE_INIT", "0", 1);
    EXPECT_NE(run({"--module", ZYN_TEST_MODULE_PATH, "--registry", registry, "export"}, out, err), 0);
    // A failing activation still prints its result, the 2 that ActivationsTable expects for a
    // failed Initialize.
    EXPECT_NE(out.find("result: 2"), std::string::npos);
    unsetenv("ZYN_TEST_MODULE_INIT");
    EXPECT_NE(run({"--module", (folder / "none.so").string(), "export"}, out, err), 0);
    EXPECT_NE(err.find("cannot load"), std::string::npos);
    std::string script = (folder / "scene.txt").string();
    std::ofstream(script) << "AddNull One\nNoSuchCommand\n";
    EXPECT_NE(run({"--module", ZYN_TEST_MODULE_PATH, "--host-scene", script, "export"}, out, err), 0);
    EXPECT_NE(err.find("line 2"), std::string::npos) << err;
    // The module is given but no command to run.
    EXPECT_NE(run({"--module", ZYN_TEST_MODULE_PATH}, out, err), 0);

    // A copy of the module whose descriptor carries a wrong sync word is refused.
    std::ifstream in(ZYN_TEST_MODULE_PATH, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being read as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The descriptor's first three words as they lie in memory: sync word, version and machine, 12
    // bytes together. Searching for all three makes a chance match elsewhere in the file unlikely.
    const uint32_t head[3] = {0x04121994, 3, 0x300};
    const std::string pattern(reinterpret_cast<const char*>(head), sizeof head);
    size_t patched = 0;
    // Every match is changed, since the bytes alone do not tell which one is the descriptor. On a
    // little-endian machine the first byte is the lowest of the sync word, so 0x04121994 becomes
    // 0x04121995.
    for (size_t at = bytes.find(pattern); at != std::string::npos; at = bytes.find(pattern, at + 1)) {
        bytes[at] = char(0x95);
        ++patched;
    }
    // Without a match the copy would be an unchanged module, and the checks below would fail for a
    // reason they do not show.
    ASSERT_GE(patched, 1u);
    // A separate file, so dlopen maps it as a module of its own and does not hand back the one
    // already loaded.
    std::string bad = (folder / "bad-module.so").string();
    std::ofstream(bad, std::ios::binary) << bytes;
    EXPECT_NE(run({"--module", bad, "--registry", registry, "export"}, out, err), 0);
    EXPECT_NE(err.find("sync word"), std::string::npos) << err;
}

} // namespace

namespace {

// Take lists: a file of a format without takes gives none; the merge then stops, the import offers an
// empty list.
TEST_F(ModuleTest, TakeListsOfFilesWithoutTakes) {
    // An OBJ file with a single vertex: it can be read, but the format has no takes.
    std::string model = (folder / "model.obj").string();
    std::ofstream(model) << "v 0 0 0\n";
    // The merge cannot run on it: the command fails.
    EXPECT_EQ(activate("ZYNSceneMerger",
                       "panel \"ZYN Merger V6.0.1\"\n  set \"ZYN file name: \" \"" + model + "\"\n  ok\n"),
              LwActivateFailed);
    // This message is the only one, and the merge stops before a take panel or a worker.
    EXPECT_EQ(messages, Lines{"error \"ZYN Merge Status: \" \"No takes were found to merge with!\""});
    EXPECT_EQ(workers, Lines{});
    EXPECT_EQ(failures, Lines{});

    setting(SettingShowUi, 1);
    EXPECT_EQ(activate("ZYNSceneImporter",
                       "panel \"ZYN Importer V6.0.1\"\n  set \"ZYN file name: \" \"" + model +
                           "\"\n  set \"Object files (lwo) creation directory: \" \"" + folder.string() +
                           "\"\n  ok\npanel \"Select ZYN take to import\"\n  ok\n"),
              0);
    EXPECT_EQ(failures, Lines{});
    // With no take to choose, the worker gets index 0. The folder typed into the dialog arrives as
    // it was entered, without the scene's name or the closing slash that the silent import adds.
    EXPECT_EQ(workers,
              (Lines{"import construct", "import Initialize 1",
                     "import Run \"" + model + "\" \"" + folder.string() + "\" 0 -> 1", "import destroy"}));
    EXPECT_EQ(messages, Lines{"info \"ZYN Import Status: \" \"Import completed.\""});
    // The take panel is still built with its popup, although there is nothing to list in it.
    EXPECT_NE(std::find(panels.begin(), panels.end(), "add 0 \"Take name:\" CustomPopupControl width 100"),
              panels.end());
}

// A failed export or import shows the worker's reason on the line under the fixed text of the failure
// message, in the same message; without a reason the message is the fixed text alone. The merge and import
// dialogs answer a name that is there but is no regular file with the readers' refusal, and keep "does not
// exist" for a name with nothing there.
TEST_F(ModuleTest, FailureMessagesGiveTheReason) {
    // The first half makes workers fail with different reasons, the second half gives the dialogs
    // names that they refuse before any worker starts.
    setting(SettingShowUi, 1);
    const std::string model = (folder / "model.obj").string();
    // The import dialog refuses a name with nothing there, so a real file is needed to get as far
    // as the worker.
    std::ofstream(model) << "v 0 0 0\n";
    const std::string exportOk =
        "panel \"ZYN Exporter V6.0.1\"\n  set \"ZYN file name: \" \"/out/a.zyn\"\n  ok\n";
    const std::string importOk = "panel \"ZYN Importer V6.0.1\"\n  set \"ZYN file name: \" \"" + model +
                                 "\"\n  set \"Object files (lwo) creation directory: \" \"" +
                                 folder.string() + "\"\n  ok\npanel \"Select ZYN take to import\"\n  ok\n";
    struct Case {
        const char* server;
        std::string answers;
        // Null removes the variable, while an empty text sets it to nothing. Rows of both kinds
        // expect the fixed text alone.
        const char* reason; // ZYN_TEST_MODULE_REASON, or null
        const char* message;
    };
    // The transcript writes a line break inside a message as a backslash and an n, hence the
    // doubled backslashes in the expected texts.
    const Case cases[] = {
        {"ZYNSceneExporter", exportOk, "File not created\nUnable to create file /out/a.zyn",
         "error \"ZYN Export Status: \" \"Export failed!\\nFile not created\\nUnable to create file "
         "/out/a.zyn\""},
        {"ZYNSceneExporter", exportOk, nullptr, "error \"ZYN Export Status: \" \"Export failed!\""},
        {"ZYNSceneImporter", importOk, "File is corrupted",
         "error \"ZYN Import Status: \" \"Import failed!\\nFile is corrupted\""},
        {"ZYNSceneImporter", importOk, "", "error \"ZYN Import Status: \" \"Import failed!\""},
    };
    // Holds for all rows: Run returns 0 each time, and just the reason changes.
    setenv("ZYN_TEST_MODULE_RUN", "0", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        c.reason != nullptr ? setenv("ZYN_TEST_MODULE_REASON", c.reason, 1)
                            : unsetenv("ZYN_TEST_MODULE_REASON");
        EXPECT_EQ(activate(c.server, c.answers), LwActivateFailed);
        EXPECT_EQ(messages, Lines{c.message});
        EXPECT_EQ(failures, Lines{});
    }
    unsetenv("ZYN_TEST_MODULE_RUN");
    unsetenv("ZYN_TEST_MODULE_REASON");

    // A folder and a FIFO: there, but no file to read; and a name with nothing there.
    const fs::path fifo = folder / "pipe.zyn";
    // Opening a FIFO for reading blocks until some process opens it for writing. The dialogs must
    // therefore refuse it by its type, or this test would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& name : {folder, fifo, folder / "none.zyn"}) {
        const std::string text = name.string();
        // The folder and the FIFO exist and get the refusal about a regular file; none.zyn does
        // not exist and gets the other text. Both are questions, which the script answers with
        // cancel, shown as 0.
        const std::string refusal =
            fs::exists(name) ? " \"Unable to read file " + text + ": not a regular file\" \"\" -> 0"
                             : " \"File " + text + " does not exist.\" \"\" -> 0";
        activate("ZYNSceneMerger", "panel \"ZYN Merger V6.0.1\"\n  set \"ZYN file name: \" \"" + text +
                                       "\"\n  ok\nquestion cancel\n");
        EXPECT_EQ(messages, Lines{"okcancel \"ZYN Merger\"" + refusal});
        activate("ZYNSceneImporter", "panel \"ZYN Importer V6.0.1\"\n  set \"ZYN file name: \" \"" + text +
                                         "\"\n  ok\nquestion cancel\n");
        EXPECT_EQ(messages, Lines{"okcancel \"ZYN Importer\"" + refusal});
        EXPECT_EQ(failures, Lines{});
        // The refusal comes from the dialog, so neither command constructs a worker.
        EXPECT_EQ(workers, Lines{});
    }
}

// Writes a scene holding the takes named through the SDK's own writer: a null "Box" and the takes.
std::string writeSceneWithTakes(const fs::path& folder, const std::vector<std::string>& takes) {
    StartIoLayer();
    // The pointer deletes the manager on return. The scene, the node and the null are made through
    // the manager and are not released one by one.
    std::unique_ptr<NZynObjectManager> manager(CreateObjectManager());
    NZynScene* scene = manager->CreateScene();
    NZynNode* box = manager->CreateNode("Box");
    box->SetNodeAttribute(manager->CreateNull());
    scene->GetRootNode()->AddChild(box);
    for (const std::string& take : takes) {
        // EXPECT and not ASSERT, since this function returns a value. A take that is refused fails
        // the calling test and is named in its output.
        EXPECT_TRUE(scene->AddTake(take.c_str())) << take;
    }
    const std::string path = (folder / "takes.zyn").string();
    NZynExporter* exporter = manager->CreateExporter();
    EXPECT_TRUE(exporter->Initialize(path.c_str()));
    EXPECT_TRUE(exporter->Export(scene, nullptr));
    // The exporter is handed back while its manager still exists; the manager itself goes at the
    // end of the function.
    manager->DestroyExporter(exporter);
    return path;
}

// Take lists of scene files with several takes: the take panel offers the file's takes in its order, the
// chosen index reaches the worker, and a cancelled take panel runs no worker.
TEST_F(ModuleTest, TakePanelsOfSceneFilesWithTakes) {
    // Takes are counted from 0 in the order they were added: Walk is 0, Run is 1, Jump is 2.
    const std::string file = writeSceneWithTakes(folder, {"Walk", "Run", "Jump"});
    // Answers for the file dialog alone. Each row adds its own take panel after them.
    const std::string mergeFile =
        "panel \"ZYN Merger V6.0.1\"\n  set \"ZYN file name: \" \"" + file + "\"\n  ok\n";
    const std::string importFiles = "panel \"ZYN Importer V6.0.1\"\n  set \"ZYN file name: \" \"" + file +
                                    "\"\n  set \"Object files (lwo) creation directory: \" \"" +
                                    folder.string() + "\"\n  ok\n";
    struct Case {
        const char* server;
        std::string answers;
        Lines workers;
        const char* picked; // the answer line of the take panel's pick, or null
    };
    // Picking 2 must reach the worker as 2 and be reported as "Jump", which checks the order of
    // the list. A panel confirmed without a pick passes index 0. After a cancel there is no
    // worker, even though a take was picked.
    const Case cases[] = {
        {"ZYNSceneMerger",
         mergeFile + "panel \"Select ZYN take to merge\"\n  pick \"Take name:\" 2\n  ok\n",
         {"merge construct", "merge Initialize 1", "merge Run \"" + file + "\" 2 -> 1", "merge destroy"},
         "answer pick 0 \"Take name:\" 2 \"Jump\""},
        {"ZYNSceneMerger",
         mergeFile + "panel \"Select ZYN take to merge\"\n  ok\n",
         {"merge construct", "merge Initialize 1", "merge Run \"" + file + "\" 0 -> 1", "merge destroy"},
         nullptr},
        {"ZYNSceneMerger",
         mergeFile + "panel \"Select ZYN take to merge\"\n  pick \"Take name:\" 1\n  cancel\n",
         {},
         "answer pick 0 \"Take name:\" 1 \"Run\""},
        {"ZYNSceneImporter",
         importFiles + "panel \"Select ZYN take to import\"\n  pick \"Take name:\" 1\n  ok\n",
         {"import construct", "import Initialize 1",
          "import Run \"" + file + "\" \"" + folder.string() + "\" 1 -> 1", "import destroy"},
         "answer pick 0 \"Take name:\" 1 \"Run\""},
        {"ZYNSceneImporter",
         importFiles + "panel \"Select ZYN take to import\"\n  pick \"Take name:\" 2\n  cancel\n",
         {},
         "answer pick 0 \"Take name:\" 2 \"Jump\""},
    };
    for (const Case& c : cases) {
        setting(SettingShowUi, 1);
        activate(c.server, c.answers);
        EXPECT_EQ(failures, Lines{}) << c.answers;
        EXPECT_EQ(workers, c.workers) << c.answers;
        // For the cancelled rows this is the proof that the take panel was shown and the pick was
        // made, as their empty worker lists would also fit a command that stopped earlier.
        if (c.picked != nullptr) {
            EXPECT_NE(std::find(panels.begin(), panels.end(), c.picked), panels.end()) << c.answers;
        }
    }
}

// Without any registry key the export shows its dialog, and the key is left made.
TEST_F(ModuleTest, WithoutSettingsTheDialogShows) {
    // SetUp has emptied the folder and no setting was written, so there is no registry file when
    // the command starts.
    EXPECT_EQ(activate("ZYNSceneExporter", "panel \"ZYN Exporter V6.0.1\"\n  cancel\n"), 0);
    EXPECT_EQ(failures, Lines{});
    std::ifstream in(folder / "registry.ini");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The dialog was cancelled and the key is there all the same, so the command makes it when it
    // looks up its settings and not after a successful export.
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\SOFTWARE\\Prael\\ZYN_Plugins_6.0.1\\LW75]"), std::string::npos)
        << text;
}

// The root picker: built and run here, since no command shows it.
TEST(RootPickerTest, PicksCancelsAndGivesUp) {
    // The popup lists these in the order given, and the picker returns the index of the one
    // chosen.
    const char* const names[] = {"Hips", "Root", "Spine"};
    struct Case {
        const char* answers;
        const char* withhold;
        // -1 stands for no choice, whether the user cancelled or the panel could not be shown.
        int chosen;
    };
    // The second row picks entry 2 before cancelling, so a picker that returned the popup's state
    // without regard to the cancel would fail it.
    const Case cases[] = {
        {"panel \"Please select root node\"\n  pick \"Potential root nodes: \" 1\n  ok\n", nullptr, 1},
        {"panel \"Please select root node\"\n  pick \"Potential root nodes: \" 2\n  cancel\n", nullptr, -1},
        {"", "LWPanelServices", -1},
    };
    for (const Case& c : cases) {
        CurrentHost host;
        if (c.withhold != nullptr) {
            host.WithholdService(c.withhold);
        }
        AnswerScript script;
        std::string error;
        ASSERT_TRUE(script.Parse(c.answers, error)) << error;
        host.GetUi().SetAnswers(std::move(script));
        // The picker gets the host's lookup function and no module, so this calls the function
        // linked into the test program.
        EXPECT_EQ(ShowRootPicker(StandInHost::GetGlobalFunc(), names, 3), c.chosen) << c.answers;
        host.GetUi().FinishRun();
        EXPECT_EQ(host.GetUi().GetFailures(), Lines{});
        // The panel must be closed again after ok and cancel alike.
        EXPECT_EQ(host.GetUi().GetOpenPanelCount(), 0u);
        // The placement and the pick are checked for the confirmed row alone. The label is 22
        // bytes, 154 pixels at 7 a byte, so x -39 puts the control's column at 115.
        if (c.chosen == 1) {
            const Lines& panels = host.GetUi().GetPanelTranscript();
            EXPECT_NE(std::find(panels.begin(), panels.end(), "set 0 \"Potential root nodes: \" x -39"),
                      panels.end());
            EXPECT_NE(std::find(panels.begin(), panels.end(),
                                "answer pick 0 \"Potential root nodes: \" 1 \"Root\""),
                      panels.end());
        }
    }
}

} // namespace
