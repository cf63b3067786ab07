// The version-5 scene writer: whole files (binary and ASCII) read back through the scene reader, the write
// order of the legacy layout, and errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "attributes/camera.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "common/programtempfolder.h"
#include "common/sceneequality.h"
#include "sceneio/readerzyn.h"
#include "sceneio/writerzyn5.h"
#include "writerzyn5fixture.h"
#include "writerzyn5runs_fixture.h"

using namespace zyn;
using namespace zyn::zyntest;

namespace {

class WriterZyn5Test : public WriterZyn5Fixture {
public:
    // A tree with every node state the "Model" block carries and a take with keys.
    void BuildScene() {
        a = AddNode("A");
        a->SetNodeAttribute(manager->CreateNull());
        b = AddNode("B", a);
        // A node without attribute is written in the null form: every node has one here.
        b->SetNodeAttribute(manager->CreateNull());
        b->SetVisibility(false);
        b->SetShadingMode(3);
        c = AddNode("C", a);
        c->SetNodeAttribute(manager->CreateNull());
        c->SetCullingMode(NZynNode::CullingOnCW);
        c->SetMultiTake(2);
        NZynNodeLimits* limits = c->GetLimits();
        limits->SetAuto(2, false);
        limits->SetEnable(2, true);
        limits->SetDefault(2, NZynVector4(1.0, 2.0, 1.0, 0.0));
        limits->SetMin(2, NZynVector4(0.5, 1.0, 0.25, 0.0));
        limits->SetMax(2, NZynVector4(3.0, 2.5, 4.0, 0.0));
        d = AddNode("D", c);
        d->SetNodeAttribute(manager->CreateCamera());
        e = AddNode("E");
        e->SetNodeAttribute(manager->CreateNull());
        a->SetTarget(d);
        a->SetDefaultT(NZynVector4(1.5, -2.0, 3.25, 0.0));
        d->SetDefaultR(NZynVector4(10.0, 20.0, 30.0, 0.0));
        ASSERT_TRUE(scene->AddTake("Walk"));
        scene->SetCurrentTake("Walk");
        NFCurveNode* tx = a->GetCurrentTakeNode()->GetRootCurveNode()->Find("T/X");
        ASSERT_NE(tx, nullptr);
        NFCurveKey key;
        key.Set(NTime(NTime::TicksPerSecond), 2.5f);
        tx->FCurveGet()->KeyAdd(NTime(NTime::TicksPerSecond), key);
        key.Set(NTime(2 * NTime::TicksPerSecond), -1.0f);
        tx->FCurveGet()->KeyAdd(NTime(2 * NTime::TicksPerSecond), key);
        // The scene stays on its take: a scene on "Default" reads back on its first take.
    }

    NZynNode* a = nullptr;
    NZynNode* b = nullptr;
    NZynNode* c = nullptr;
    NZynNode* d = nullptr;
    NZynNode* e = nullptr;
};

// Whole files of both encodings read back equal: hierarchy, visibility, shading, culling, multi-take, the
// look-at target, attributes, default channels and a take's keys.
TEST_F(WriterZyn5Test, WholeFilesReadBackEqual) {
    BuildScene();
    for (NSceneWriter::Mode mode : {NSceneWriter::ModeBinary, NSceneWriter::ModeAscii}) {
        SCOPED_TRACE(mode == NSceneWriter::ModeAscii ? "ascii" : "binary");
        bool written = false;
        Bytes image = WriteLegacyImage(mode, SIZE_MAX, &written);
        EXPECT_TRUE(written);
        LegacySceneRead back(image);
        ASSERT_TRUE(back.opened);
        EXPECT_TRUE(back.legacy);
        ASSERT_TRUE(back.readOk);
        sceneequality::Tolerance tolerance;
        tolerance.ascii = mode == NSceneWriter::ModeAscii;
        sceneequality::Drops drops = sceneequality::Version6Drops(tolerance.ascii);
        drops.sceneInfo = true;
        std::vector<std::string> differences =
            sceneequality::CompareScenes(scene, back.scene, tolerance, drops);
        EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
        NZynNode* readA = back.scene->GetRootNode()->FindChild("A", true, false);
        ASSERT_NE(readA, nullptr);
        ASSERT_NE(readA->GetTarget(), nullptr);
        EXPECT_STREQ(readA->GetTarget()->GetName(), d->GetName());
        NZynNode* readC = back.scene->GetRootNode()->FindChild("C", true, false);
        ASSERT_NE(readC, nullptr);
        NZynNodeLimits* limits = readC->GetLimits();
        EXPECT_FALSE(limits->GetAuto(2));
        EXPECT_TRUE(limits->GetAuto(0));
        EXPECT_TRUE(limits->GetEnable(2));
        for (auto [value, x, y, z] :
             {std::tuple{limits->GetMin(2), 0.5, 1.0, 0.25}, std::tuple{limits->GetMax(2), 3.0, 2.5, 4.0}}) {
            EXPECT_EQ(value[0], x);
            EXPECT_EQ(value[1], y);
            EXPECT_EQ(value[2], z);
        }
    }
}

// Models come depth first, a node before its children, children in order; the root is not written.
TEST_F(WriterZyn5Test, ModelsDepthFirstWithChildNames) {
    BuildScene();
    Bytes image = WriteLegacyImage(NSceneWriter::ModeBinary);
    std::unique_ptr<FieldTree> tree = TreeOfImage(image);
    ASSERT_NE(tree, nullptr);
    const std::vector<std::pair<NZynNode*, std::vector<NZynNode*>>> expected = {
        {a, {b, c}}, {b, {}}, {c, {d}}, {d, {}}, {e, {}}};
    for (size_t i = 0; i < expected.size(); ++i) {
        const FieldTree::Entry* model = tree->Find(ZynScene::KindModel, i);
        ASSERT_NE(model, nullptr) << i;
        EXPECT_EQ(ValueTexts(model), std::vector<std::string>{expected[i].first->GetName()});
        std::vector<std::string> children;
        for (NZynNode* child : expected[i].second) {
            children.push_back(child->GetName());
        }
        EXPECT_EQ(ValuesAt(model->block.get(), {ZynScene::Children}), children) << i;
    }
    EXPECT_EQ(tree->Find(ZynScene::KindModel, expected.size()), nullptr);
}

// A stream failing at byte N, across the file: the write or the close answers false (the last buffer
// reaches the stream at the close), a failed write with the out-of-space code; never a crash.
TEST_F(WriterZyn5Test, FailingStreamAnswersFalse) {
    BuildScene();
    // The first write leaves the scene on the take whose spans it computed: the image is taken from a
    // second one, as every write after it.
    WriteLegacyImage(NSceneWriter::ModeBinary);
    Bytes whole = WriteLegacyImage(NSceneWriter::ModeBinary);
    const size_t records = whole.size() - Preamble(5800).size();
    for (size_t capacity = 1; capacity < records; capacity += std::max<size_t>(1, records / 97)) {
        bool written = true;
        bool closed = true;
        int code = -1;
        WriteLegacyImage(NSceneWriter::ModeBinary, capacity, &written, &closed, &code);
        EXPECT_FALSE(written && closed) << capacity;
        if (!written) {
            EXPECT_EQ(code, NWriter::ErrorOutOfDiskSpace) << capacity;
        }
    }
}

// Writing makes each take current in turn (for its span and for its blocks); afterwards every object that
// holds takes is on the take it was on before, in both layouts: nodes on the scene's take and on another,
// a node without the scene's take, a material on a take of its own.
TEST_F(WriterZyn5Test, EveryObjectIsBackOnItsOwnTakeAfterAWrite) {
    NZynNode* walker = AddNode("Walker");
    NZynNode* runner = AddNode("Runner");
    NZynMesh* mesh = manager->CreateMesh();
    walker->SetNodeAttribute(mesh);
    mesh->InitControlPoints(3);
    mesh->BeginPolygon();
    for (int v : {0, 1, 2}) {
        mesh->AddPolygon(v);
    }
    NZynMaterial* material = manager->CreateMaterial("Gloss");
    mesh->AddMaterial(material);
    scene->ConnectLayerMaterials();
    ASSERT_TRUE(scene->AddTake("Walk"));
    ASSERT_TRUE(scene->AddTake("Run"));
    ASSERT_TRUE(scene->SetCurrentTake("Walk"));
    // Made after the takes: it holds "Run" only, not the scene's current take.
    NZynNode* late = AddNode("Late");
    ASSERT_NE(late->AddTakeNode("Run"), nullptr);
    runner->SetCurrentTakeNode("Run");
    material->SetCurrentTakeNode(0);
    late->SetCurrentTakeNode(0);
    const std::vector<NZynTakeNodeContainer*> objects = {walker, runner, late, material};
    std::vector<std::string> before;
    for (NZynTakeNodeContainer* object : objects) {
        before.push_back(object->GetTakeNodeName(object->GetCurrentTakeNodeIndex()));
    }
    ASSERT_EQ(before, (std::vector<std::string>{"Walk", "Run", "Default", "Default"}));
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "version 5" : "version 6");
        bool written = false;
        if (legacy) {
            WriteLegacyImage(NSceneWriter::ModeBinary, SIZE_MAX, &written);
        } else {
            WriteImage(NSceneWriter::ModeBinary, SIZE_MAX, &written);
        }
        EXPECT_TRUE(written);
        EXPECT_STREQ(scene->GetCurrentTakeName(), "Walk");
        std::vector<std::string> after;
        for (NZynTakeNodeContainer* object : objects) {
            after.push_back(object->GetTakeNodeName(object->GetCurrentTakeNodeIndex()));
        }
        EXPECT_EQ(after, before);
    }
}

// A missing file and missing options are refused with their codes.
TEST_F(WriterZyn5Test, RefusesMissingOptionsAndFile) {
    NWriterZyn5 writer(manager, nullptr);
    EXPECT_FALSE(writer.Write(scene, options));
    EXPECT_EQ(writer.GetLastErrorID(), NWriterZyn5::ErrorFileNotOpened);
    const std::filesystem::path file = zyn::zyntest::ProgramTempFolder() / "options5.zyn";
    ASSERT_TRUE(writer.Open(file.c_str()));
    EXPECT_FALSE(writer.Write(scene, nullptr));
    EXPECT_EQ(writer.GetLastErrorID(), NWriterZyn5::ErrorOptionsNotSet);
    EXPECT_FALSE(writer.Close());
    EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace

namespace {

// Every record of a block and of the blocks below it, as text.
std::string FieldTreeText(const FieldTree& tree) {
    std::string out;
    for (const auto& [name, entries] : tree.byName) {
        for (const FieldTree::Entry& entry : entries) {
            out += name + "(";
            for (const FieldValue& value : entry.values) {
                out += std::string(1, value.type) + std::to_string(value.integer) + "/" +
                       std::to_string(value.real) + "/" + value.text + ",";
            }
            if (entry.block != nullptr) {
                out += "{" + FieldTreeText(*entry.block) + "}";
            }
            out += ")";
        }
    }
    return out;
}

// The model blocks of a node without limits of its own are those of one whose limits were made and left at
// their defaults, and writing makes none.
TEST_F(WriterZyn5Test, NodesWithoutLimitsWriteTheDefaultBlockAndGetNone) {
    BuildScene();
    auto models = [this]() {
        std::unique_ptr<FieldTree> tree = TreeOfImage(WriteLegacyImage(NSceneWriter::ModeBinary));
        std::vector<std::string> texts;
        for (size_t i = 0; tree != nullptr && tree->Find(ZynScene::KindModel, i) != nullptr; ++i) {
            const FieldTree::Entry* model = tree->Find(ZynScene::KindModel, i);
            texts.push_back(model->block != nullptr ? FieldTreeText(*model->block) : std::string());
        }
        return texts;
    };
    const std::vector<std::string> without = models();
    ASSERT_EQ(without.size(), 5u);
    EXPECT_NE(without[0].find(ZynScene::Limits), std::string::npos);
    for (NZynNode* node : {a, b, d, e}) {
        EXPECT_FALSE(node->HasLimits()) << node->GetName();
        ASSERT_NE(node->GetLimits(), nullptr);
    }
    EXPECT_TRUE(c->HasLimits());
    EXPECT_EQ(models(), without);
}

} // namespace
