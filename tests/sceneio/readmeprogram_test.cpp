// The README's first program, compiled from the README's own code block: run on a scene file written here,
// it prints the scene's nodes as a tree and writes the scene as an OBJ file with its material library.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "attributes/mesh.h"
#include "common/filebytes.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/exporter.h"
#include "sceneio/iostart.h"

using namespace zyn;

namespace {

struct ReadmeProgramRun {
    int status = -1;
    std::string output;
};

// The program's standard output and exit status (-1 when it did not end normally).
ReadmeProgramRun RunReadmeProgram(const std::string& command) {
    ReadmeProgramRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[256];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.output.append(buffer, read);
    }
    const int waited = pclose(pipe);
    run.status = waited != -1 && WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
    return run;
}

std::string ShellQuoted(const std::string& path) {
    return "'" + path + "'";
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A crate mesh (one quad, one material) with a null below it, and a camera beside it, as a binary scene file.
void WriteCrateScene(const std::string& path) {
    std::unique_ptr<NZynObjectManager> manager(CreateObjectManager());
    NZynScene* scene = manager->CreateScene();
    NZynMesh* mesh = manager->CreateMesh();
    NZynNode* crate = manager->CreateNode("Crate");
    crate->SetNodeAttribute(mesh);
    mesh->InitControlPoints(4);
    const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        mesh->GetControlPoints()[i] = NZynVector4(corners[i][0], corners[i][1], 0.5, 0.0);
    }
    mesh->BeginPolygon();
    for (int corner = 0; corner < 4; ++corner) {
        mesh->AddPolygon(corner);
    }
    mesh->AddMaterial(manager->CreateMaterial("Oak"));
    scene->GetRootNode()->AddChild(crate);
    crate->AddChild(manager->CreateNode("Handle"));
    scene->GetRootNode()->AddChild(manager->CreateNode("Camera"));
    NZynExporter* exporter = manager->CreateExporter();
    ASSERT_TRUE(exporter->Initialize(path.c_str()));
    exporter->SetFileFormatBinary(true);
    ASSERT_TRUE(exporter->Export(scene, nullptr)) << exporter->GetLastErrorString();
}

TEST(ReadmeProgramTest, PrintsTheNodesOfASceneFileAndWritesItAsObj) {
    StartIoLayer();
    TempFolder folder;
    const std::string scenePath = folder.File("crate.zyn");
    const std::string objPath = folder.File("crate.obj");
    WriteCrateScene(scenePath);

    const ReadmeProgramRun run = RunReadmeProgram(ShellQuoted(ZYN_README_PROGRAM_PATH) + " " +
                                                  ShellQuoted(scenePath) + " " + ShellQuoted(objPath));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "RootNode\n  Crate\n    Handle\n  Camera\n");

    const std::string obj = FileText(objPath);
    size_t vertices = 0;
    for (size_t at = obj.find("\nv "); at != std::string::npos; at = obj.find("\nv ", at + 1)) {
        ++vertices;
    }
    EXPECT_EQ(vertices, 4u) << obj;
    EXPECT_NE(obj.find("\nf "), std::string::npos) << obj;
    EXPECT_NE(obj.find("usemtl Oak"), std::string::npos) << obj;
    EXPECT_NE(FileText(folder.File("crate.mtl")).find("newmtl Oak"), std::string::npos);
}

TEST(ReadmeProgramTest, AnswersTheReadersReasonForAFileItCannotRead) {
    StartIoLayer();
    TempFolder folder;
    const std::string missing = folder.File("missing.zyn");
    const ReadmeProgramRun run =
        RunReadmeProgram(ShellQuoted(ZYN_README_PROGRAM_PATH) + " " + ShellQuoted(missing) + " " +
                         ShellQuoted(folder.File("out.obj")) + " 2>&1");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(missing + ": "), std::string::npos) << run.output;
}

} // namespace
