// Scene files cut short: a scene written in every layout (binary, ASCII and encrypted; version 6 and 5) and
// cut at several lengths is refused with the "file corrupted" code and a text that says where the file ends,
// read through the importer and through the scene reader directly; the whole file still reads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "animation/fcurve.h"
#include "animation/fcurvekey.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "common/filebytes.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takenode.h"
#include "scenefilelayouts.h"
#include "sceneio/importer.h"
#include "sceneio/iostart.h"
#include "sceneio/readerzyn.h"
#include "sceneio/streamoptionszyn.h"
#include "sceneio/writerzyn5.h"
#include "sceneio/writerzyn6.h"

using namespace zyn;

namespace {

using CutLayout = zyntest::SceneFileLayout;
constexpr const auto& CutLayouts = zyntest::SceneFileLayouts;

constexpr int GridSide = 24;
constexpr const char* EndsInside = "the file ends inside ";
// What every cut that fails the read says, wherever it ends.
constexpr const char* FileEnds = "File is corrupted: the file ends ";

class ReaderZynCutTest : public ::testing::Test {
protected:
    void SetUp() override { StartIoLayer(); }

    // A grid mesh with its polygons and a material, two nulls and a take that moves one of them, written in
    // the layout; the file's bytes.
    Bytes WriteScene(const CutLayout& layout, int flagOff = -1) {
        std::unique_ptr<NZynObjectManager> manager(CreateObjectManager());
        NZynScene* scene = manager->CreateScene();
        NZynMesh* mesh = manager->CreateMesh();
        NZynNode* grid = manager->CreateNode("Grid");
        grid->SetNodeAttribute(mesh);
        scene->GetRootNode()->AddChild(grid);
        mesh->InitControlPoints(GridSide * GridSide);
        for (int i = 0; i < GridSide * GridSide; ++i) {
            mesh->GetControlPoints()[i] = NZynVector4(i % GridSide, i / GridSide, 0.125 * (i % 7), 0.0);
        }
        for (int y = 0; y + 1 < GridSide; ++y) {
            for (int x = 0; x + 1 < GridSide; ++x) {
                mesh->BeginPolygon();
                for (int corner : {0, 1, GridSide + 1, GridSide}) {
                    mesh->AddPolygon(y * GridSide + x + corner);
                }
            }
        }
        mesh->AddMaterial(manager->CreateMaterial("Paint"));
        NZynNode* mover = manager->CreateNode("Mover");
        scene->GetRootNode()->AddChild(mover);
        scene->GetRootNode()->AddChild(manager->CreateNode("Still"));
        AddTake(scene, mover, 40);
        return Write(layout, manager.get(), scene, "", flagOff);
    }

    // A scene of one null moved by a take of two keys, a few KB in every layout; the file's bytes.
    Bytes WriteSmallScene(const CutLayout& layout, const char* password = "") {
        std::unique_ptr<NZynObjectManager> manager(CreateObjectManager());
        NZynScene* scene = manager->CreateScene();
        NZynNode* mover = manager->CreateNode("Mover");
        scene->GetRootNode()->AddChild(mover);
        AddTake(scene, mover, 2);
        return Write(layout, manager.get(), scene, password);
    }

    // Take "Walk" made current, the node's X translation keyed so many times in it.
    static void AddTake(NZynScene* scene, NZynNode* node, int keys) {
        EXPECT_TRUE(scene->AddTake("Walk"));
        scene->SetCurrentTake("Walk");
        NFCurve* curve = node->GetTakeNode(1)->GetTranslationX();
        for (int k = 0; k < keys; ++k) {
            NFCurveKey key;
            key.Set(NTime(NTime::TicksPerSecond / 10 * k), static_cast<float>(k % 5));
            curve->KeyAdd(NTime(NTime::TicksPerSecond / 10 * k), key);
        }
    }

    // The scene written in the layout, with the password's id when one is given; the file's bytes.
    Bytes Write(const CutLayout& layout, NZynObjectManager* manager, NZynScene* scene,
                const char* password = "", int flagOff = -1) {
        const std::string path = folder.File(std::string("whole") + std::to_string(++files) + ".zyn");
        std::unique_ptr<NWriterZyn6> writer(layout.legacy ? new NWriterZyn5(manager, nullptr)
                                                          : new NWriterZyn6(manager, nullptr));
        writer->SetMode(layout.mode);
        std::unique_ptr<NStreamOptionsZyn> options(NStreamOptionsZyn::Create());
        options->SetPasswordEnabled(*password != '\0');
        options->SetPassword(password);
        if (flagOff >= 0) {
            options->SetFlag(flagOff, false);
        }
        EXPECT_TRUE(writer->Open(path.c_str()));
        EXPECT_TRUE(writer->Write(scene, options.get()));
        EXPECT_TRUE(writer->Close());
        return ReadAll(path);
    }

    // The bytes as a scene file of their own.
    std::string Place(const Bytes& bytes) {
        const std::string path = folder.File(std::string("cut") + std::to_string(++files) + ".zyn");
        WriteAll(path, bytes);
        return path;
    }

    TempFolder folder;
    int files = 0;
};

// The importer's answer: whether it read, its code and text, the nodes under the root.
struct Outcome {
    bool read = false;
    int code = -1;
    std::string text;
    int nodes = 0;
    std::string status;
};

Outcome ImportFile(const std::string& path) {
    Outcome outcome;
    std::unique_ptr<NZynObjectManager> manager(CreateObjectManager());
    NZynScene* scene = manager->CreateScene();
    NZynImporter* importer = manager->CreateImporter();
    importer->Initialize(path.c_str());
    outcome.read = importer->Import(scene, nullptr);
    outcome.code = importer->GetLastErrorID();
    outcome.text = importer->GetLastErrorString() != nullptr ? importer->GetLastErrorString() : "";
    outcome.nodes = scene->GetRootNode()->GetChildCount();
    return outcome;
}

// The scene reader's own steps: open, the options, the read with every flag; the step that failed answers.
Outcome ReadDirectly(const std::string& path) {
    Outcome outcome;
    std::unique_ptr<NZynObjectManager> manager(CreateObjectManager());
    NZynScene* scene = manager->CreateScene();
    NReaderZyn reader(manager.get(), nullptr);
    std::unique_ptr<NStreamOptions> options;
    if (reader.OpenInput(path.c_str())) {
        options.reset(reader.GetReadOptions(true));
        if (options != nullptr) {
            auto* zyn = dynamic_cast<NStreamOptionsZyn*>(options.get());
            for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
                zyn->SetFlag(i, true);
            }
            outcome.read = reader.Read(scene, options.get());
        }
    }
    outcome.code = reader.GetLastErrorID();
    outcome.text = reader.GetLastErrorString() != nullptr ? reader.GetLastErrorString() : "";
    outcome.nodes = scene->GetRootNode()->GetChildCount();
    reader.FileClose();
    return outcome;
}

// The scene reader's read of the bytes held in memory into the scene, with every flag.
Outcome ReadMemory(const Bytes& bytes, NZynObjectManager* manager, NZynScene* scene,
                   const char* password = "") {
    Outcome outcome;
    NReaderZyn reader(manager, nullptr);
    std::unique_ptr<NStreamOptions> options;
    if (reader.FileOpenMemory(bytes.data(), bytes.size())) {
        options.reset(reader.GetReadOptions(true));
        if (options != nullptr) {
            auto* zyn = dynamic_cast<NStreamOptionsZyn*>(options.get());
            for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
                zyn->SetFlag(i, true);
            }
            zyn->SetPassword(password);
            outcome.read = reader.Read(scene, options.get());
        }
    }
    outcome.code = reader.GetLastErrorID();
    outcome.text = reader.GetLastErrorString() != nullptr ? reader.GetLastErrorString() : "";
    outcome.nodes = scene->GetRootNode()->GetChildCount();
    NString status;
    reader.GetStatusText(status);
    outcome.status = status.Buffer();
    reader.FileClose();
    return outcome;
}

// The keys of take "Walk" on the X translation of the scene's node "Mover", -1 without the node.
int MoverKeys(NZynScene* scene) {
    NZynNode* mover = scene->GetRootNode()->FindChild("Mover", true, false);
    if (mover == nullptr) {
        return -1;
    }
    for (int i = 0; i < mover->GetTakeNodeCount(); ++i) {
        if (std::string(mover->GetTakeNodeName(i)) == "Walk") {
            NFCurve* curve = mover->GetTakeNode(i)->GetTranslationX();
            return curve != nullptr ? curve->KeyGetCount() : 0;
        }
    }
    return 0;
}

// Every layout cut at a tenth, three tenths ... nine tenths of its length and just before its last byte (an
// ASCII file just before the brace that closes its last section) is refused as corrupted, saying where the
// file ends; the whole file reads.
TEST_F(ReaderZynCutTest, CutFileIsCorruptedWithWhereItEnds) {
    for (const CutLayout& layout : CutLayouts) {
        SCOPED_TRACE(layout.name);
        const Bytes whole = WriteScene(layout);
        ASSERT_GT(whole.size(), 4000u);
        const std::string wholePath = Place(whole);
        Outcome imported = ImportFile(wholePath);
        EXPECT_TRUE(imported.read) << imported.text;
        EXPECT_EQ(imported.nodes, 3);
        EXPECT_TRUE(ReadDirectly(wholePath).read);

        std::vector<size_t> lengths;
        for (int tenths : {1, 3, 5, 7, 9}) {
            lengths.push_back(whole.size() * tenths / 10);
        }
        if (layout.mode == NSceneWriter::ModeAscii) {
            // The text's last byte is the line end after the brace that closes the last section: without it
            // the file still holds every section whole, and reads.
            ASSERT_EQ(whole.back(), '\n');
            ASSERT_EQ(whole[whole.size() - 2], '}');
            Outcome unended = ImportFile(Place(Bytes(whole.begin(), whole.end() - 1)));
            EXPECT_TRUE(unended.read) << unended.text;
            EXPECT_EQ(unended.nodes, 3);
            lengths.push_back(whole.size() - 2);
        } else {
            lengths.push_back(whole.size() - 1);
        }
        // Cut inside the mesh's points, where the text says so by the path of blocks.
        std::string where;
        if (layout.mode != NSceneWriter::ModeEncrypted) {
            const std::string_view bytes(reinterpret_cast<const char*>(whole.data()), whole.size());
            const size_t vertices = bytes.find("Vertices");
            ASSERT_NE(vertices, std::string_view::npos);
            lengths.push_back(vertices + 40);
            where = std::string(EndsInside) + (layout.legacy ? "" : "Objects > ") +
                    "Model \"Model::Grid\" > Vertices";
        }
        for (size_t length : lengths) {
            SCOPED_TRACE("cut at " + std::to_string(length) + " of " + std::to_string(whole.size()));
            const std::string path = Place(Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
            Outcome front = ImportFile(path);
            EXPECT_FALSE(front.read);
            EXPECT_EQ(front.code, NZynImporter::ErrorFileCorrupted);
            EXPECT_NE(front.text.find(EndsInside), std::string::npos) << front.text;
            Outcome direct = ReadDirectly(path);
            EXPECT_FALSE(direct.read);
            EXPECT_EQ(direct.code, NReader::ErrorFileCorrupted);
            EXPECT_NE(direct.text.find(EndsInside), std::string::npos) << direct.text;
            if (!where.empty() && length == lengths.back()) {
                EXPECT_NE(front.text.find(where), std::string::npos) << front.text;
                EXPECT_NE(direct.text.find(where), std::string::npos) << direct.text;
            }
        }
    }
}

// A text cut inside a line, a string left open (even just after a brace inside it) or a comment line is
// refused as corrupted, naming the line; one cut after a line end before the objects' links is refused
// naming the blocks it lacks; one cut before its takes reads, its status text naming them; one cut before
// the block an option leaves out reads as the file written with that option off.
TEST_F(ReaderZynCutTest, TextCutInsideALineIsCorruptedAndBetweenBlocksIsTold) {
    Bytes whole = WriteSmallScene({"version-6 ASCII", false, NSceneWriter::ModeAscii});
    std::string text(whole.begin(), whole.end());
    // The creator's text with a brace in it, as a program may name itself.
    const std::string creator = "\nCreator: \"ZYN SDK/ZYN Plugins build 20041213\"\n";
    const size_t creatorAt = text.find(creator, text.find("\nCreationTime: \""));
    ASSERT_NE(creatorAt, std::string::npos);
    text.replace(creatorAt, creator.size(), "\nCreator: \"Maker {build} 7\"\n");
    whole.assign(text.begin(), text.end());
    struct Case {
        const char* what;
        size_t length;
        const char* said;
    };
    const size_t time = text.find("CreationTime: \"");
    const size_t objects = text.find("\nObjects:  {");
    const size_t connections = text.find("\nConnections:  {");
    const size_t comment = text.rfind("; Object connections", connections);
    const size_t brace = text.find("{build}") + 7;
    const size_t takes = text.find("\nTakes:  {");
    const size_t version5 = text.find("\nVersion5:  {");
    ASSERT_NE(takes, std::string::npos);
    ASSERT_NE(version5, std::string::npos);
    ASSERT_NE(time, std::string::npos);
    ASSERT_NE(objects, std::string::npos);
    ASSERT_NE(connections, std::string::npos);
    ASSERT_NE(comment, std::string::npos);
    const Case cases[] = {
        {"a string left open", time + 19, "the file ends inside a string of the line \"CreationTime: \"2"},
        {"a string left open just after a brace", brace,
         "the file ends inside a string of the line \"Creator: \"Maker {build}\""},
        {"a block's line without its brace", objects + 11, "the file ends inside the line \"Objects:\""},
        {"a comment line", comment + 8, "the file ends inside the line \"; Object\""},
        {"before the links", connections + 1, "the file ends after Relations, before Connections, Takes"},
        {"before the takes", takes + 1,
         "The file ends before the blocks it always holds after its last one: Takes missing"},
        {"before the block of option 9", version5 + 1, ""},
    };
    std::unique_ptr<NZynObjectManager> manager(CreateObjectManager());
    NZynScene* scene = manager->CreateScene();
    ASSERT_TRUE(ReadMemory(whole, manager.get(), scene).read);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome cut = ReadMemory(Bytes(whole.begin(), whole.begin() + static_cast<long>(c.length)),
                                       manager.get(), scene);
        const bool reads = c.length >= takes + 1;
        EXPECT_EQ(cut.read, reads);
        if (!reads) {
            EXPECT_EQ(cut.code, NReader::ErrorFileCorrupted);
            EXPECT_EQ(cut.text.rfind(FileEnds, 0), 0u) << cut.text;
        }
        // A failed read leaves the scene as the whole read left it.
        EXPECT_EQ(cut.nodes, 1);
        EXPECT_EQ(MoverKeys(scene), c.length == takes + 1 ? 0 : 2);
        EXPECT_NE((cut.read ? cut.status : cut.text).find(c.said), std::string::npos)
            << cut.text << cut.status;
        if (*c.said == '\0') {
            EXPECT_EQ(cut.status, "");
        }
    }
}

// A version-5 text without the producer cameras of its "Settings" block (three quarters of a small scene's
// text), as a program that keeps no such cameras writes it.
Bytes WithoutSettingsCameras(const Bytes& bytes) {
    std::string text(bytes.begin(), bytes.end());
    const size_t settings = text.find("\nSettings:  {\n");
    EXPECT_NE(settings, std::string::npos);
    for (size_t camera = text.find("\n    Camera: ", settings); camera != std::string::npos;
         camera = text.find("\n    Camera: ", settings)) {
        const size_t end = text.find("\n    }\n", camera);
        EXPECT_NE(end, std::string::npos);
        text.erase(camera, end + 6 - camera);
    }
    return Bytes(text.begin(), text.end());
}

// A text scene that ends before the blocks that hold its objects or their links, or that holds fewer objects
// than its definitions declare, fails with code 0 naming where it ends, the scene as the last read left it;
// a whole file written with any option off reads without a word, in every layout.
TEST_F(ReaderZynCutTest, TextEndingBeforeItsObjectsFailsAndOptionsOffReadWhole) {
    std::unique_ptr<NZynObjectManager> manager(CreateObjectManager());
    NZynScene* scene = manager->CreateScene();
    const CutLayout v6 = {"version-6 ASCII", false, NSceneWriter::ModeAscii};
    const CutLayout v5 = {"version-5 ASCII", true, NSceneWriter::ModeAscii};
    const std::string text6 = [&] {
        const Bytes bytes = WriteScene(v6);
        return std::string(bytes.begin(), bytes.end());
    }();
    const std::string text5 = [&] {
        const Bytes bytes = WriteScene(v5);
        return std::string(bytes.begin(), bytes.end());
    }();
    // Version 6 without the block of one of the three models its definitions count.
    std::string lacking = text6;
    const size_t still = lacking.find("\n    Model: \"Model::Still\"");
    ASSERT_NE(still, std::string::npos);
    lacking.erase(still, lacking.find("\n    }\n", still) + 6 - still);
    struct Case {
        const char* what;
        std::string text;
        const char* said;
    };
    const Case cases[] = {
        {"version 6 cut before its links", text6.substr(0, text6.find("\nConnections:  {") + 1),
         "File is corrupted: the file ends after Relations, before Connections, Takes"},
        {"version 6 cut before its objects", text6.substr(0, text6.find("\nObjects:  {") + 1),
         "File is corrupted: the file ends after Definitions, before Objects, Relations, Connections, Takes"},
        {"version 6 holding two of its three models", lacking,
         "File is corrupted: the file holds 2 of the 3 objects \"Model\" its definitions declare"},
        {"version 5 cut after one of three models",
         text5.substr(0, text5.find("\nModel: \"Model::Mover\"") + 1),
         "File is corrupted: the file ends after Model \"Model::Grid\", before the blocks after its models"},
        {"version 5 cut after its media", text5.substr(0, text5.find("\nModel: \"Model::Grid\"") + 1),
         "File is corrupted: the file ends after Media, before the blocks after its models"},
        {"version 5 cut after its header", text5.substr(0, text5.find("\nMedia:  {") + 1),
         "File is corrupted: the file ends after its header, before the blocks after its models"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ReadMemory(Bytes(text6.begin(), text6.end()), manager.get(), scene).read);
        ASSERT_EQ(scene->GetRootNode()->GetChildCount(), 3);
        NZynNode* grid = scene->GetRootNode()->GetChild(0);
        const Outcome cut = ReadMemory(Bytes(c.text.begin(), c.text.end()), manager.get(), scene);
        EXPECT_FALSE(cut.read);
        EXPECT_EQ(cut.code, NReader::ErrorFileCorrupted);
        EXPECT_EQ(cut.text, c.said);
        EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 3);
        EXPECT_EQ(scene->GetRootNode()->GetChild(0), grid);
        EXPECT_EQ(MoverKeys(scene), 40);
    }
    for (const CutLayout& layout : CutLayouts) {
        if (layout.mode == NSceneWriter::ModeEncrypted) {
            continue;
        }
        for (int flag = 0; flag < NStreamOptionsZyn::FlagCount; ++flag) {
            SCOPED_TRACE(std::string(layout.name) + ", option " + std::to_string(flag) + " off");
            const Outcome read = ReadMemory(WriteScene(layout, flag), manager.get(), scene);
            EXPECT_TRUE(read.read) << read.text;
            EXPECT_EQ(read.status, "");
            EXPECT_EQ(read.nodes, 3);
        }
    }
}

// Whether the text from length on holds nothing but blank and comment lines before a top-level block that
// a writer leaves out by an option: the version-6 text's "Version5" (global settings), the version-5 text's
// "GoboManager" (gobos) or "AmbientRenderSettings", first of the global settings.
bool OptionalBlockFollows(const Bytes& bytes, size_t length) {
    const std::string text(bytes.begin(), bytes.end());
    if (length == 0 || text[length - 1] != '\n') {
        if (length >= text.size() || text[length] != '\n' || text[length - 1] != '}') {
            return false;
        }
    }
    size_t at = length;
    while (at < text.size()) {
        const size_t lineEnd = std::min(text.find('\n', at), text.size());
        const std::string_view line(text.data() + at, lineEnd - at);
        const size_t first = line.find_first_not_of(" \t\r");
        if (first != std::string_view::npos && line[first] != ';') {
            for (const char* block : {"Version5:", "GoboManager:", "AmbientRenderSettings:"}) {
                if (line.substr(first).rfind(block, 0) == 0) {
                    return true;
                }
            }
            return false;
        }
        at = lineEnd + 1;
    }
    return false;
}

// A small scene cut at every length from 0 to its size, in each layout, read from memory: each length is
// refused as corrupted with a text saying where the file ends (never as a wrong password), or reads with a
// status text naming what is missing, or reads all that the whole file holds (a binary file cut where its
// summary section begins, an ASCII file that lacks only its last line end, or one that ends before a block
// that a writer leaves out by an option).
TEST_F(ReaderZynCutTest, EveryCutLengthIsToldOrReadsWhole) {
    std::unique_ptr<NZynObjectManager> manager(CreateObjectManager());
    NZynScene* scene = manager->CreateScene();
    for (const CutLayout& layout : CutLayouts) {
        if (layout.legacy && layout.mode == NSceneWriter::ModeEncrypted) {
            // The cipher is the same for both layouts: one encrypted sweep serves.
            continue;
        }
        SCOPED_TRACE(layout.name);
        // The encrypted file with a password id, read with the password: a cut never reads as a wrong one.
        const char* password = layout.mode == NSceneWriter::ModeEncrypted ? "pw" : "";
        Bytes whole = WriteSmallScene(layout, password);
        if (layout.legacy && layout.mode == NSceneWriter::ModeAscii) {
            whole = WithoutSettingsCameras(whole);
        }
        Outcome read = ReadMemory(whole, manager.get(), scene, password);
        ASSERT_TRUE(read.read) << read.text;
        ASSERT_EQ(read.status, "");
        ASSERT_EQ(MoverKeys(scene), 2);
        if (*password != '\0') {
            ASSERT_FALSE(ReadMemory(whole, manager.get(), scene, "other").read);
        }
        int silent = 0;
        // The lengths that read whole without a word: at most the one where a binary file's summary section
        // begins, or a text's length without its last line end.
        std::vector<size_t> readWhole;
        for (size_t length = 0; length < whole.size(); ++length) {
            const Outcome cut = ReadMemory(Bytes(whole.begin(), whole.begin() + static_cast<long>(length)),
                                           manager.get(), scene, password);
            if (cut.read) {
                if (!cut.status.empty()) {
                    continue;
                }
                if (cut.nodes == 1 && MoverKeys(scene) == 2) {
                    // Before a block that an option leaves out, the text is the whole file written with
                    // that option off.
                    if (layout.mode == NSceneWriter::ModeAscii && OptionalBlockFollows(whole, length)) {
                        continue;
                    }
                    readWhole.push_back(length);
                } else if (silent++ < 3) {
                    ADD_FAILURE() << "cut at " << length << " of " << whole.size() << " reads " << cut.nodes
                                  << " nodes with no status text";
                }
            } else if (length > 0 &&
                       (cut.code != NReader::ErrorFileCorrupted || cut.text.rfind(FileEnds, 0) != 0)) {
                ADD_FAILURE() << "cut at " << length << " of " << whole.size() << ": " << cut.code << " "
                              << cut.text;
            }
        }
        EXPECT_EQ(silent, 0);
        EXPECT_LE(readWhole.size(), 1u)
            << "first at " << readWhole.front() << ", last at " << readWhole.back();
        if (layout.mode == NSceneWriter::ModeAscii) {
            EXPECT_EQ(readWhole, std::vector<size_t>{whole.size() - 1});
        }
    }
}

} // namespace
