// The README's first program, compiled from the README's own code block: run on a scene file written here,
// it prints the scene's nodes as a tree and writes the scene in the format its output name's extension names
// (OBJ with its material library, 3DS, DXF, a scene file); it reads a file by its extension the same way.
// What the reader or the writer tells of a file besides success goes to its standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "attributes/mesh.h"
#include "common/filebytes.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/exporter.h"
#include "sceneio/iostart.h"
#include "sceneio/scenebase.h"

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

// The program's command line that reads in and writes out.
std::string ReadmeCommand(const std::string& in, const std::string& out) {
    return ShellQuoted(ZYN_README_PROGRAM_PATH) + " " + ShellQuoted(in) + " " + ShellQuoted(out);
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A crate mesh (one quad, one material) with a null below it, and a camera beside it, as a binary (or text)
// scene file.
void WriteCrateScene(const std::string& path, const char* material = "Oak", bool binary = true) {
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
    mesh->AddMaterial(manager->CreateMaterial(material));
    scene->GetRootNode()->AddChild(crate);
    crate->AddChild(manager->CreateNode("Handle"));
    scene->GetRootNode()->AddChild(manager->CreateNode("Camera"));
    NZynExporter* exporter = manager->CreateExporter();
    ASSERT_TRUE(exporter->Initialize(path.c_str()));
    exporter->SetFileFormatBinary(binary);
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

// What the writer tells besides success reaches the user: a material's blank written as "_" in the OBJ file
// is said on the standard error, after the path, and the nodes alone reach the standard output.
TEST(ReadmeProgramTest, PrintsWhatTheWriterToldOfTheFile) {
    StartIoLayer();
    TempFolder folder;
    const std::string scenePath = folder.File("crate.zyn");
    const std::string objPath = folder.File("crate.obj");
    WriteCrateScene(scenePath, "Old Oak");
    const std::string errors = folder.File("errors.txt");
    const ReadmeProgramRun run =
        RunReadmeProgram(ShellQuoted(ZYN_README_PROGRAM_PATH) + " " + ShellQuoted(scenePath) + " " +
                         ShellQuoted(objPath) + " 2>" + ShellQuoted(errors));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "RootNode\n  Crate\n    Handle\n  Camera\n");
    const std::string told = FileText(errors);
    EXPECT_EQ(told.rfind(objPath + ": ", 0), 0u) << told;
    EXPECT_NE(told.find("Old Oak"), std::string::npos) << told;
    EXPECT_NE(FileText(objPath).find("usemtl Old_Oak"), std::string::npos);
}

// A text scene cut after any of its blocks is never taken for a scene of a lone root in silence: the
// program fails naming the reader's reason, or says on the standard error what the reader told.
TEST(ReadmeProgramTest, ATextSceneCutBetweenBlocksIsNeverALoneRootInSilence) {
    StartIoLayer();
    TempFolder folder;
    const std::string whole = folder.File("whole.zyn");
    WriteCrateScene(whole, "Oak", false);
    const std::string text = FileText(whole);
    // The ends of the top-level blocks: a line "}" at the start of a line.
    std::vector<size_t> cuts;
    for (size_t at = text.find("\n}"); at != std::string::npos; at = text.find("\n}", at + 1)) {
        const size_t end = text.find('\n', at + 1);
        if (end != std::string::npos && end + 1 < text.size()) {
            cuts.push_back(end + 1);
        }
    }
    ASSERT_GE(cuts.size(), 2u) << text;
    // A cut that leaves only blocks an exporter option may leave out is that file written with the option
    // off: it reads whole, every node printed, and may say nothing.
    const std::string wholeNodes = "RootNode\n  Crate\n    Handle\n  Camera\n";
    for (size_t cut : cuts) {
        SCOPED_TRACE("cut after byte " + std::to_string(cut));
        const std::string path = folder.File("cut.zyn");
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << text.substr(0, cut);
        }
        const std::string errors = folder.File("errors.txt");
        const ReadmeProgramRun run =
            RunReadmeProgram(ShellQuoted(ZYN_README_PROGRAM_PATH) + " " + ShellQuoted(path) + " " +
                             ShellQuoted(folder.File("cut.obj")) + " 2>" + ShellQuoted(errors));
        const std::string told = FileText(errors);
        if (run.status == 0 && run.output != wholeNodes) {
            EXPECT_EQ(told.rfind(path + ": ", 0), 0u) << "printed:\n" << run.output;
        } else if (run.status != 0) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(told.rfind(path + ": ", 0), 0u) << told;
        }
    }
}


// A file the program writes in another format it reads back by its extension: the crate passes through each
// format that both tables hold and that keeps a mesh, and comes back into a scene file with its node.
TEST(ReadmeProgramTest, ReadsBackWhatItWroteInEachGeometryFormat) {
    StartIoLayer();
    TempFolder folder;
    const std::string scenePath = folder.File("crate.zyn");
    WriteCrateScene(scenePath);
    for (const char* extension : {"obj", "3ds", "dxf", "zyn"}) {
        SCOPED_TRACE(extension);
        const std::string written = folder.File(std::string("written.") + extension);
        const ReadmeProgramRun write = RunReadmeProgram(ReadmeCommand(scenePath, written) + " 2>/dev/null");
        ASSERT_EQ(write.status, 0) << write.output;
        const std::string back = folder.File("back.zyn");
        const ReadmeProgramRun read = RunReadmeProgram(ReadmeCommand(written, back) + " 2>&1");
        ASSERT_EQ(read.status, 0) << read.output;
        EXPECT_NE(read.output.find("Crate\n"), std::string::npos) << read.output;
        const std::string again = folder.File("again.obj");
        const ReadmeProgramRun reread = RunReadmeProgram(ReadmeCommand(back, again) + " 2>&1");
        EXPECT_EQ(reread.status, 0) << reread.output;
        EXPECT_NE(reread.output.find("Crate\n"), std::string::npos) << reread.output;
    }
}

// Every row of the reader table is reached by its extension: an empty file of each is answered by its own
// reader, never by the scene reader looking for the name with ".zyn" put after it.
TEST(ReadmeProgramTest, AnswersAnEmptyFileOfEveryReaderExtensionByThatReader) {
    StartIoLayer();
    TempFolder folder;
    for (int row = 0; row < ReaderFormatCount; ++row) {
        const std::string extension = GetReaderFormatExtension(row);
        SCOPED_TRACE(extension);
        const std::string path = folder.File("empty." + extension);
        std::ofstream(path, std::ios::binary | std::ios::trunc).close();
        const ReadmeProgramRun run = RunReadmeProgram(ReadmeCommand(path, folder.File("out.zyn")) + " 2>&1");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_EQ(run.output.rfind(path + ": ", 0), 0u) << run.output;
        EXPECT_EQ(run.output.find(path + ".zyn"), std::string::npos) << run.output;
    }
}

// A name whose extension no table holds is refused before anything is read or written.
TEST(ReadmeProgramTest, RefusesAnExtensionNoReaderOrWriterHas) {
    StartIoLayer();
    TempFolder folder;
    const std::string scenePath = folder.File("crate.zyn");
    WriteCrateScene(scenePath);
    const std::string text = folder.File("crate.txt");
    const ReadmeProgramRun write = RunReadmeProgram(ReadmeCommand(scenePath, text) + " 2>&1");
    EXPECT_EQ(write.status, 2) << write.output;
    EXPECT_EQ(write.output, text + ": no writer has this extension\n");
    EXPECT_FALSE(std::ifstream(text).good());
}

} // namespace
