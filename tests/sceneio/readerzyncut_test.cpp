// Scene files cut short: a scene written in every layout (binary, ASCII and encrypted; version 6 and 5) and
// cut at several lengths is refused with the "file corrupted" code and a text that says where the file ends,
// read through the importer and through the scene reader directly; the whole file still reads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "animation/fcurvekey.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "common/filebytes.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takenode.h"
#include "sceneio/importer.h"
#include "sceneio/iostart.h"
#include "sceneio/readerzyn.h"
#include "sceneio/streamoptionszyn.h"
#include "sceneio/writerzyn5.h"
#include "sceneio/writerzyn6.h"

using namespace zyn;

namespace {

struct CutLayout {
    const char* name;
    bool legacy;
    NSceneWriter::Mode mode;
};

const CutLayout CutLayouts[] = {
    {"version-6 binary", false, NSceneWriter::ModeBinary},
    {"version-6 ASCII", false, NSceneWriter::ModeAscii},
    {"version-6 encrypted", false, NSceneWriter::ModeEncrypted},
    {"version-5 binary", true, NSceneWriter::ModeBinary},
    {"version-5 ASCII", true, NSceneWriter::ModeAscii},
    {"version-5 encrypted", true, NSceneWriter::ModeEncrypted},
};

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
        EXPECT_TRUE(scene->AddTake("Walk"));
        scene->SetCurrentTake("Walk");
        NFCurve* curve = mover->GetTakeNode(1)->GetTranslationX();
        for (int k = 0; k < 40; ++k) {
            NFCurveKey key;
            key.Set(NTime(NTime::TicksPerSecond / 10 * k), static_cast<float>(k % 5));
            curve->KeyAdd(NTime(NTime::TicksPerSecond / 10 * k), key);
        }
        const std::string path = folder.File(std::string("whole") + std::to_string(++files) + ".zyn");
        std::unique_ptr<NWriterZyn6> writer(layout.legacy ? new NWriterZyn5(manager.get(), nullptr)
                                                          : new NWriterZyn6(manager.get(), nullptr));
        writer->SetMode(layout.mode);
        std::unique_ptr<NStreamOptionsZyn> options(NStreamOptionsZyn::Create());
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
        }
    }
}

} // namespace
