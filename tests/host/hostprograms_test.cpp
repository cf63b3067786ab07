// The stand-in host's programs: zynlw running several commands on one scene and finding the module beside
// itself, and zynoutline on the scene and object files the commands write.
#include "common/programtempfolder.h"
#include "host/hostscript.h"
#include "host/standinhost.h"
#include "host/zynlw.h"
#include "host/zynoutline.h"
#include "plugin/commanddialogs.h"
#include "plugin/pluginmodule.h"
#include "plugin/pluginsettings.h"
#include "plugin/sceneexporter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace zyn;

namespace {

namespace fs = std::filesystem;

// Runs both command-line programs inside the test process through their run functions and judges
// them by exit status, output and error text. Each test owns a folder for the registry file, the
// module's log and the files it makes, and SetUp points the environment variables there before a
// program runs. The program helper overwrites out and err on every call, so checks on one run must
// come before the next.
class HostProgramsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = zyn::zyntest::ProgramTempFolder() /
                 (std::string("programs_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The folder has the same name on every run of a test, so leftovers of an aborted run go
        // first; removing a folder that is not there is no error.
        fs::remove_all(folder);
        fs::create_directories(folder);
        registry = (folder / "registry.ini").string();
        setenv("ZYN_REGISTRY_FILE", registry.c_str(), 1);
        setenv("ZYN_TEST_MODULE_LOG", (folder / "workers.log").c_str(), 1);
        // The environment lasts as long as the process and TearDown leaves these two set, so a "0"
        // from one test would otherwise reach the next.
        unsetenv("ZYN_TEST_MODULE_INIT");
        unsetenv("ZYN_TEST_MODULE_RUN");
    }
    void TearDown() override {
        unsetenv("ZYN_REGISTRY_FILE");
        unsetenv("ZYN_TEST_MODULE_LOG");
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // The first word stands for the program's own name. The pointers in argv point into words,
    // which must stay unchanged until run returns; no null pointer ends the list, so run has to go
    // by the count.
    int program(int (*run)(int, const char* const*, std::ostream&, std::ostream&),
                std::vector<std::string> words) {
        std::vector<const char*> argv;
        for (const std::string& word : words) {
            argv.push_back(word.c_str());
        }
        std::ostringstream o, e;
        int status = run(int(argv.size()), argv.data(), o, e);
        out = o.str();
        err = e.str();
        return status;
    }
    std::vector<std::string> workerLog() {
        std::vector<std::string> lines;
        std::ifstream in(folder / "workers.log");
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    fs::path folder;
    std::string registry;
    std::string out, err;
};

// Two commands act on one host scene, one after the other; each prints what it added to the transcripts.
TEST_F(HostProgramsTest, ZynlwRunsSeveralCommandsOnOneScene) {
    {
        // The settings are closed before the program starts. With the dialog switched off the
        // export below opens no panel, while merge opens its panel all the same.
        PluginSettings settings;
        settings.Open(PluginRootKey, PluginSubKey);
        settings.SetInt("", SettingShowUi, 0);
        settings.SetString("", SettingSceneFile, "/out/s.zyn");
        settings.Close();
    }
    // Two panel answers serve three commands, since only the merges ask. The temporary stream
    // closes at the end of the statement, so the file is complete before the program reads it.
    std::ofstream(folder / "answers.txt") << "panel \"ZYN Merger V6.0.1\"\n  cancel\n"
                                             "panel \"ZYN Merger V6.0.1\"\n  cancel\n";
    ASSERT_EQ(program(RunZynlw, {"zynlw", "--module", ZYN_TEST_MODULE_PATH, "--registry", registry,
                                 "--answers", (folder / "answers.txt").string(), "merge", "export", "merge"}),
              0)
        << err;
    const std::string cancelled = "== merge\ncommands:\nmessages:\npanels:\n"
                                  "  create \"ZYN Merger V6.0.1\"\n"
                                  "  add 0 \"ZYN file name: \" LoadControl width 40\n"
                                  "  get 0 \"ZYN file name: \" labelwidth 105\n"
                                  "  set 0 \"ZYN file name: \" x 25\n"
                                  "  set 0 \"ZYN file name: \" value \"\"\n"
                                  "  open \"ZYN Merger V6.0.1\" flags 3\n"
                                  "  close \"ZYN Merger V6.0.1\" cancel\n"
                                  "  destroy \"ZYN Merger V6.0.1\"\n"
                                  "result: 0\n";
    // The same text must match both merges, so a second section that repeated the first merge's
    // panel lines would fail here.
    EXPECT_EQ(out, cancelled + "== export\ncommands:\nmessages:\npanels:\nresult: 0\n" + cancelled) << out;
    const std::vector<std::string> log = workerLog();
    // The size is asserted because entries 0 and 4 are read next. Both belong to export although a
    // merge ran before and after it, so a cancelled merge logs nothing.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0], "export construct");
    EXPECT_EQ(log[4], "export destroy");

    // A failing command fails the run, silent as it is; the others still run.
    setenv("ZYN_TEST_MODULE_RUN", "0", 1);
    EXPECT_NE(program(RunZynlw, {"zynlw", "--module", ZYN_TEST_MODULE_PATH, "--registry", registry, "export",
                                 "import"}),
              0);
    // The searched text runs on into the next heading, so it shows both export's result 4 and that
    // import still followed.
    EXPECT_NE(out.find("== export\ncommands:\nmessages:\npanels:\nresult: 4\n== import"), std::string::npos)
        << out;
    setenv("ZYN_TEST_MODULE_INIT", "0", 1);
    EXPECT_NE(program(RunZynlw, {"zynlw", "--module", ZYN_TEST_MODULE_PATH, "--registry", registry, "export",
                                 "import"}),
              0);
    EXPECT_NE(out.find("== import"), std::string::npos) << out;
    EXPECT_EQ(out.find("result: 0"), std::string::npos) << out;
}

// Without --module the program looks for "zynlw80.p" beside its own file.
TEST_F(HostProgramsTest, ZynlwLooksForTheModuleBesideItself) {
    EXPECT_NE(program(RunZynlw, {"zynlw", "export"}), 0);
    // The program runs inside the test binary, so the folder it takes for its own is the one this
    // Linux link leads to.
    std::string self = fs::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_NE(err.find("cannot load the module " + self + "/zynlw80.p"), std::string::npos) << err;
}

// The outline of a scene file (takes, nodes, animated channels) and of an object file (chunks, layers).
TEST_F(HostProgramsTest, ZynoutlineOutlinesSceneAndObjectFiles) {
    const std::string scene = (folder / "scene.zyn").string();
    {
        // The block ends the host before the outline program runs. The exporter is declared after
        // the host it is initialized from and is therefore destroyed before it.
        StandInHost host;
        host.MakeCurrent();
        std::string error;
        ASSERT_TRUE(HostScript::Run(host.GetScene(),
                                    "Object Box\nLayer Body\nPoint 0 0 0\nPoint 1 0 0\nPoint 0 1 0\n"
                                    "Polygon Paint 0 1 2\nEndObject\nKey Position.X 0 1\nKey Position.X 1 2\n"
                                    "AddNull Rig\n",
                                    folder.string(), error))
            << error;
        SceneExporter exporter;
        ASSERT_TRUE(exporter.Initialize(StandInHost::GetGlobalFunc(), host.GetLocalData()));
        ASSERT_EQ(exporter.Run(ExportAll, scene.c_str(), "Take A"), 1);
    }
    ASSERT_EQ(program(RunZynOutline, {"zynoutline", scene}), 0) << err;
    EXPECT_EQ(out.rfind("file \"" + scene + "\" bytes ", 0), 0u) << out;
    EXPECT_NE(out.find("takes 1\n  \"Take A\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\"Model::Box\" Mesh points 3 polygons 1"), std::string::npos) << out;
    EXPECT_NE(out.find("\"Model::Rig\""), std::string::npos) << out;
    EXPECT_NE(out.find("  take \"Take A\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    \"Model::Box\" \"Transform.T.Y\" keys 2\n"), std::string::npos) << out;

    std::string object;
    // The object file is found by its extension, so its name is not assumed. bad.lwo is written
    // only after this search and cannot be picked up.
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".lwo") {
            object = entry.path().string();
        }
    }
    ASSERT_FALSE(object.empty());
    ASSERT_EQ(program(RunZynOutline, {"zynoutline", object}), 0) << err;
    // An IFF file starts with "FORM", a four-byte size and a four-byte type, so the first chunk
    // lies at 4 + 4 + 4 = 12.
    EXPECT_NE(out.find("chunks\n  TAGS at 12\n"), std::string::npos) << out;
    EXPECT_NE(out.find("layer 0 \"Body\" points 3 polygons 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("surface \"Paint\""), std::string::npos) << out;

    // Files that do not read, and no file at all.
    std::ofstream(folder / "bad.lwo") << "FORM";
    // The unreadable file comes first on purpose: the status is 1, yet the scene after it is still
    // outlined.
    EXPECT_EQ(program(RunZynOutline, {"zynoutline", (folder / "bad.lwo").string(), scene}), 1);
    EXPECT_NE(err.find("bad.lwo"), std::string::npos);
    EXPECT_NE(out.find("takes 1"), std::string::npos);
    EXPECT_EQ(program(RunZynOutline, {"zynoutline", (folder / "none.zyn").string()}), 1);
    EXPECT_EQ(program(RunZynOutline, {"zynoutline", folder.string()}), 1);
    EXPECT_EQ(program(RunZynOutline, {"zynoutline"}), 2);
}

} // namespace
