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

class ReaderZynCutTest : public ::testing::Test {
protected:
    void SetUp() override { StartIoLayer(); }

    // A grid mesh with its polygons and a material, two nulls and a take that moves one of them, written in
    // the layout; the file's bytes.
    Bytes WriteScene(const CutLayout& layout) {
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
        return Write(layout, manager.get(), scene);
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
                const char* password = "") {
        const std::string path = folder.File(std::string("whole") + std::to_string(++files) + ".zyn");
        std::unique_ptr<NWriterZyn6> writer(layout.legacy ? new NWriterZyn5(manager, nullptr)
                                                          : new NWriterZyn6(manager, nullptr));
        writer->SetMode(layout.mode);
        std::unique_ptr<NStreamOptionsZyn> options(NStreamOptionsZyn::Create());
        options->SetPasswordEnabled(*password != '\0');
        options->SetPassword(password);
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

// A text cut inside a line, a string left open or a comment line is refused as corrupted, naming the line;
// one cut after a line end between top-level blocks reads, its status text naming the blocks it lacks.
TEST_F(ReaderZynCutTest, TextCutInsideALineIsCorruptedAndBetweenBlocksIsTold) {
    const Bytes whole = WriteSmallScene({"version-6 ASCII", false, NSceneWriter::ModeAscii});
    const std::string text(whole.begin(), whole.end());
    struct Case {
        const char* what;
        size_t length;
        const char* said;
    };
    const size_t time = text.find("CreationTime: \"");
    const size_t objects = text.find("\nObjects:  {");
    const size_t connections = text.find("\nConnections:  {");
    const size_t comment = text.rfind("; Object connections", connections);
    ASSERT_NE(time, std::string::npos);
    ASSERT_NE(objects, std::string::npos);
    ASSERT_NE(connections, std::string::npos);
    ASSERT_NE(comment, std::string::npos);
    const Case cases[] = {
        {"a string left open", time + 19, "the file ends inside a string of the line \"CreationTime: \"2"},
        {"a block's line without its brace", objects + 11, "the file ends inside the line \"Objects:\""},
        {"a comment line", comment + 8, "the file ends inside the line \"; Object\""},
        {"between blocks", connections + 1,
         "The file ends before the blocks it always holds after its last one: Connections, Takes, Version5 "
         "missing"},
    };
    std::unique_ptr<NZynObjectManager> manager(CreateObjectManager());
    NZynScene* scene = manager->CreateScene();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome cut = ReadMemory(Bytes(whole.begin(), whole.begin() + static_cast<long>(c.length)),
                                       manager.get(), scene);
        EXPECT_EQ(cut.read, c.length == connections + 1);
        EXPECT_NE((cut.read ? cut.status : cut.text).find(c.said), std::string::npos)
            << cut.text << cut.status;
    }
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

// A small scene cut at every length from 0 to its size, in each layout, read from memory: each length is
// refused as corrupted with a text saying where the file ends (never as a wrong password), or reads with a
// status text naming what is missing, or reads all that the whole file holds (a binary file cut where its
// summary section begins, an ASCII file that lacks only its last line end).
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
                    readWhole.push_back(length);
                } else if (silent++ < 3) {
                    ADD_FAILURE() << "cut at " << length << " of " << whole.size() << " reads " << cut.nodes
                                  << " nodes with no status text";
                }
            } else if (length > 0 && (cut.code != NReader::ErrorFileCorrupted ||
                                      cut.text.find(EndsInside) == std::string::npos)) {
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
