// Materials merged on read: two equal materials of one name, which the writers keep apart as "Gold" and
// "Gold 1", read back as one material that both meshes share; two different materials of one name stay two,
// and so do two of equal values whose animation differs. Both layouts, binary and ASCII.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "animation/curvetesting.h"
#include "attributes/layer.h"
#include "attributes/layerelement.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "common/doubling.h"
#include "scene/sceneregistry.h"
#include "takechannels.h"
#include "writerzyn5fixture.h"
#include "writerzyn5runs_fixture.h"

using namespace zyn;
using namespace zyn::zyntest;

namespace {

class MaterialMergeTest : public WriterZyn5Fixture {
protected:
    // A one-triangle mesh under the root holding the material.
    NZynMesh* TriangleWith(const char* name, NZynMaterial* material) {
        NZynMesh* mesh = manager->CreateMesh();
        AddNode(name)->SetNodeAttribute(mesh);
        mesh->InitControlPoints(3);
        mesh->BeginPolygon();
        for (int v : {0, 1, 2}) {
            mesh->AddPolygon(v);
        }
        mesh->AddMaterial(material);
        SetIndexed(*mesh->GetLayer(0)->GetMaterials(), MappingAllSame, ReferenceIndexToDirect, {0});
        return mesh;
    }
    // The fixture's scene written in both layouts, binary and ASCII, each image checked in turn.
    void ForEachImage(const std::function<void(const Bytes&)>& check) {
        for (bool legacy : {false, true}) {
            for (NSceneWriter::Mode mode : {NSceneWriter::ModeBinary, NSceneWriter::ModeAscii}) {
                SCOPED_TRACE(std::string(legacy ? "version 5 " : "version 6 ") +
                             (mode == NSceneWriter::ModeAscii ? "ASCII" : "binary"));
                check(legacy ? WriteLegacyImage(mode) : WriteImage(mode));
            }
        }
    }
};

// The scene of an image read with every option flag on.
struct MergeRead {
    explicit MergeRead(const Bytes& image) {
        scene = manager.CreateScene();
        NReaderZyn reader(&manager, nullptr);
        std::unique_ptr<NStreamOptionsZyn> all(NStreamOptionsZyn::Create());
        for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
            all->SetFlag(i, true);
        }
        readOk = reader.FileOpenMemory(image.data(), image.size()) && reader.Read(scene, all.get());
    }
    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    bool readOk = false;
};

NZynMaterial* MaterialOfMesh(NZynScene* scene, const char* node) {
    NZynNode* found = scene->GetRootNode()->FindChild(node, true, false);
    auto* mesh = found != nullptr ? dynamic_cast<NZynMesh*>(found->GetNodeAttribute()) : nullptr;
    return mesh != nullptr ? mesh->GetMaterial(0) : nullptr;
}

TEST_F(MaterialMergeTest, EqualMaterialsOfOneNameReadBackAsOne) {
    struct Case {
        const char* name;
        const char* meshes[2];
        double blues[2];
    };
    const Case cases[] = {{"Gold", {"left", "right"}, {0.2, 0.2}}, {"Silver", {"up", "down"}, {0.7, 0.75}}};
    for (const Case& c : cases) {
        for (int i = 0; i < 2; ++i) {
            NZynMaterial* material = manager->CreateMaterial(c.name);
            material->SetDiffuse(NZynColor(0.8, 0.6, c.blues[i], 1.0));
            TriangleWith(c.meshes[i], material);
        }
    }
    scene->ConnectLayerMaterials();
    ForEachImage([&](const Bytes& image) {
        MergeRead back(image);
        ASSERT_TRUE(back.readOk);
        // The two equal golds are one; the two silvers differ and stay two.
        EXPECT_EQ(back.scene->GetSceneRegistry()->GetMaterialCount(), 3);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            NZynMaterial* first = MaterialOfMesh(back.scene, c.meshes[0]);
            NZynMaterial* second = MaterialOfMesh(back.scene, c.meshes[1]);
            ASSERT_NE(first, nullptr);
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(first == second, c.blues[0] == c.blues[1]);
            EXPECT_NEAR(first->GetDiffuse()[2], c.blues[0], 1e-6);
            EXPECT_NEAR(second->GetDiffuse()[2], c.blues[1], 1e-6);
        }
    });
}

// Keys of one channel of a take: (take, channel path, keys as (seconds, value)).
struct TakeKeys {
    const char* take;
    const char* channel;
    std::vector<std::pair<double, float>> keys;
};

std::vector<std::pair<double, float>> KeysOf(const NFCurve* curve) {
    std::vector<std::pair<double, float>> keys;
    for (int i = 0; curve != nullptr && i < curve->KeyGetCount(); ++i) {
        keys.emplace_back(curve->KeyAt(i).GetTime().GetSecondDouble(), curve->KeyAt(i).GetValue());
    }
    return keys;
}

// Equal values are not enough for a merge: two materials whose keys differ in any take stay two, each with
// its own keys; equal keys in every take still make one. Names as this project's writers and as other
// programs write them ("Glass2" beside "Glass 1").
TEST_F(MaterialMergeTest, AnimatedMaterialsMergeOnlyWithTheSameKeysInEveryTake) {
    struct Case {
        const char* names[2];
        std::vector<TakeKeys> keys[2];
        bool merged;
        // One material on both meshes (a version-5 file writes it into each geometry).
        bool shared = false;
    };
    const std::vector<std::pair<double, float>> rise{{0.0, 0.5}, {1.0, 0.9}};
    const std::vector<std::pair<double, float>> fall{{0.0, 0.5}, {1.0, 0.2}};
    const Case cases[] = {
        {{"Gold", "Gold"}, {{{"Walk", "Diffuse/X", rise}}, {{"Walk", "Diffuse/X", fall}}}, false},
        {{"Silver", "Silver"}, {{{"Walk", "Diffuse/X", rise}}, {{"Walk", "Diffuse/X", rise}}}, true},
        {{"Glass 1", "Glass2"}, {{}, {{"Walk", "Opacity", rise}}}, false},
        {{"Copper", "Copper"},
         {{{"Walk", "Diffuse/X", rise}, {"Run", "Specular/Y", rise}},
          {{"Walk", "Diffuse/X", rise}, {"Run", "Specular/Y", fall}}},
         false},
        {{"Iron", "Iron"},
         {{{"Walk", "Diffuse/X", rise}, {"Run", "Specular/Y", fall}},
          {{"Walk", "Diffuse/X", rise}, {"Run", "Specular/Y", fall}}},
         true},
        {{"Tin", "Tin"}, {{}, {}}, true},
        {{"Brass", "Brass"},
         {{{"Walk", "Diffuse/X", rise}, {"Run", "Specular/Y", fall}},
          {{"Walk", "Diffuse/X", rise}, {"Run", "Specular/Y", fall}}},
         true,
         true},
    };
    int expectedCount = 0;
    for (const Case& c : cases) {
        expectedCount += c.merged ? 1 : 2;
        NZynMaterial* first = nullptr;
        for (int i = 0; i < 2; ++i) {
            if (c.shared && first != nullptr) {
                TriangleWith((std::string(c.names[i]) + "_mesh" + std::to_string(i)).c_str(), first);
                continue;
            }
            NZynMaterial* material = manager->CreateMaterial(c.names[i]);
            first = material;
            material->SetDiffuse(NZynColor(0.5, 0.6, 0.7, 1.0));
            for (const char* take : {"Walk", "Run"}) {
                material->AddTakeNode(take);
            }
            for (const TakeKeys& keys : c.keys[i]) {
                NFCurve* curve = TakeCurve(material, keys.take, keys.channel);
                ASSERT_NE(curve, nullptr) << keys.take << " " << keys.channel;
                for (const auto& [seconds, value] : keys.keys) {
                    curvetesting::AddKeys(*curve, {{seconds, value}});
                }
            }
            TriangleWith((std::string(c.names[i]) + "_mesh" + std::to_string(i)).c_str(), material);
        }
    }
    scene->ConnectLayerMaterials();
    for (const char* take : {"Walk", "Run"}) {
        NZynTakeInfo info;
        info.name = take;
        ASSERT_TRUE(scene->SetTakeInfo(info));
    }
    ForEachImage([&](const Bytes& image) {
        LegacySceneRead back(image);
        ASSERT_TRUE(back.readOk);
        EXPECT_EQ(back.scene->GetSceneRegistry()->GetMaterialCount(), expectedCount);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.names[1]);
            NZynMaterial* read[2];
            for (int i = 0; i < 2; ++i) {
                read[i] = MaterialOfMesh(back.scene,
                                         (std::string(c.names[i]) + "_mesh" + std::to_string(i)).c_str());
                ASSERT_NE(read[i], nullptr);
                EXPECT_NEAR(read[i]->GetDiffuse()[1], 0.6, 1e-6);
            }
            EXPECT_EQ(read[0] == read[1], c.merged);
            // Every material keeps its keys, in each take.
            for (int i = 0; i < 2; ++i) {
                for (const TakeKeys& keys : c.keys[i]) {
                    SCOPED_TRACE(std::string(keys.take) + " " + keys.channel);
                    EXPECT_EQ(KeysOf(TakeCurve(read[i], keys.take, keys.channel)), keys.keys);
                }
            }
        }
    });
}

// The reader's merge, open to the tests.
class MergingReader : public NReaderZyn {
public:
    using NReaderZyn::MergeDuplicateMaterials;
    using NReaderZyn::NReaderZyn;
};

// The merge costs what the materials do, whatever they share: thousands of one stem ("M0", "M1", ...) with
// distinct values, with equal values (all merged into one), or with equal values and each its own keys.
TEST_F(MaterialMergeTest, MergeGrowsLinearlyWithTheMaterialsOfOneStem) {
    enum Shape { Distinct, Equal, EqualValuesOwnKeys };
    // A scene of count materials on one mesh, as a read leaves them, merged; the materials left.
    auto merge = [](Shape shape, int count) {
        NZynObjectManager owner;
        NZynScene* source = owner.CreateScene();
        NZynMesh* mesh = owner.CreateMesh();
        NZynNode* node = owner.CreateNode("holder");
        node->SetNodeAttribute(mesh);
        source->GetRootNode()->AddChild(node);
        for (int i = 0; i < count; ++i) {
            NZynMaterial* material = owner.CreateMaterial(("M" + std::to_string(i)).c_str());
            material->SetDiffuse(NZynColor(0.5, shape == Distinct ? i / double(count) : 0.25, 0.75, 1.0));
            if (shape == EqualValuesOwnKeys) {
                material->AddTakeNode("Walk");
                if (NFCurve* curve = TakeCurve(material, "Walk", "Diffuse/X")) {
                    curvetesting::AddKeys(*curve, {{1.0, static_cast<float>(i)}});
                }
            }
            mesh->AddMaterial(material);
        }
        source->ConnectLayerMaterials();
        MergingReader reader(&owner, nullptr);
        reader.MergeDuplicateMaterials(source);
        return source->GetSceneRegistry()->GetMaterialCount();
    };
    for (Shape shape : {Distinct, Equal, EqualValuesOwnKeys}) {
        SCOPED_TRACE(static_cast<int>(shape));
        EXPECT_EQ(merge(shape, 100), shape == Equal ? 1 : 100);
        // From 500 materials up to a count whose merge takes 50 ms or more in this build.
        int base = 500;
        for (double start = ThreadCpuSeconds(); base < 64000; base *= 2, start = ThreadCpuSeconds()) {
            merge(shape, base);
            if (ThreadCpuSeconds() - start >= 0.05) {
                break;
            }
        }
        const double ratio = LowestDoublingRatio(
            "materials of one stem", [&](int count) { merge(shape, count); }, base, 3);
        EXPECT_LT(ratio, LinearRatioLimit);
    }
}

} // namespace
