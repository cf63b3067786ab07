// Materials merged on read: two equal materials of one name, which the writers keep apart as "Gold" and
// "Gold 1", read back as one material that both meshes share; two different materials of one name stay two,
// and so do two of equal values whose animation differs. Both layouts, binary and ASCII.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "animation/curvetesting.h"
#include "attributes/layer.h"
#include "attributes/layerelement.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "common/doubling.h"
#include "common/scenereadback.h"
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

// The reader's merge, open to the tests.
class MergingReader : public NReaderZyn {
public:
    using NReaderZyn::MergeDuplicateMaterials;
    using NReaderZyn::NReaderZyn;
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
        zyntest::SceneReadBack back(image.data(), image.size());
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

// A mesh of two materials keeps both through a write and a read, whether one of them is mapped to the whole
// mesh ("AllSame", index 0 or 1) or the list has no mapping (the whole mesh takes the last): the mesh reads
// back with both materials linked and the mapped one on every face.
TEST_F(MaterialMergeTest, EveryMaterialOfAMeshMappedToOneStaysLinked) {
    const struct {
        const char* mesh;
        int index; // -1: no mapping
        int mapped;
    } cases[] = {{"first", 0, 0}, {"second", 1, 1}, {"unmapped", -1, 1}};
    for (const auto& c : cases) {
        NZynMesh* mesh = manager->CreateMesh();
        AddNode(c.mesh)->SetNodeAttribute(mesh);
        mesh->InitControlPoints(3);
        mesh->BeginPolygon();
        for (int v : {0, 1, 2}) {
            mesh->AddPolygon(v);
        }
        for (const char* name : {"Red", "Blue"}) {
            NZynMaterial* material = manager->CreateMaterial((std::string(c.mesh) + name).c_str());
            material->SetDiffuse(NZynColor(name[0] == 'R' ? 0.9 : 0.1, 0.2, 0.3, 1.0));
            mesh->AddMaterial(material);
        }
        if (c.index >= 0) {
            SetIndexed(*mesh->GetLayer(0)->GetMaterials(), MappingAllSame, ReferenceIndexToDirect, {c.index});
        }
    }
    scene->ConnectLayerMaterials();
    for (NSceneWriter::Mode mode : {NSceneWriter::ModeBinary, NSceneWriter::ModeAscii}) {
        SCOPED_TRACE(mode == NSceneWriter::ModeAscii ? "ASCII" : "binary");
        const Bytes image = WriteImage(mode);
        if (mode == NSceneWriter::ModeBinary) {
            // The layout: one "Materials" value per index, the mapped material's position among the node's.
            auto tree = TreeOfImage(image);
            ASSERT_NE(tree, nullptr);
            const FieldTree* objects = Block(*tree, ZynScene::Objects);
            ASSERT_NE(objects, nullptr);
            for (const auto& c : cases) {
                if (c.index < 0) {
                    continue;
                }
                SCOPED_TRACE(c.mesh);
                const FieldTree::Entry* element = nullptr;
                for (size_t m = 0; m < objects->Count("Model"); ++m) {
                    const FieldTree::Entry* model = objects->Find("Model", m);
                    if (!model->values.empty() && model->values[0].text.find(c.mesh) != std::string::npos &&
                        model->block != nullptr) {
                        element = model->block->Find("LayerElementMaterial");
                    }
                }
                ASSERT_NE(element, nullptr);
                ASSERT_NE(element->block, nullptr);
                const FieldTree::Entry* materials = element->block->Find("Materials");
                ASSERT_NE(materials, nullptr);
                ASSERT_EQ(materials->values.size(), 1u);
                EXPECT_EQ(materials->values[0].integer, c.index);
            }
        }
        zyntest::SceneReadBack back(image.data(), image.size());
        ASSERT_TRUE(back.readOk);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.mesh);
            NZynNode* node = back.scene->GetRootNode()->FindChild(c.mesh, true, false);
            auto* mesh = node != nullptr ? dynamic_cast<NZynMesh*>(node->GetNodeAttribute()) : nullptr;
            ASSERT_NE(mesh, nullptr);
            ASSERT_EQ(mesh->GetMaterialCount(0), 2);
            std::vector<std::string> names;
            for (int i = 0; i < 2; ++i) {
                names.push_back(mesh->GetMaterial(i, 0)->GetNameWithoutPrefix().Buffer());
            }
            // In the order the mesh listed them.
            EXPECT_EQ(names,
                      (std::vector<std::string>{std::string(c.mesh) + "Red", std::string(c.mesh) + "Blue"}));
            ASSERT_EQ(mesh->GetMaterialMappingMode(), MeshMappingAllSame);
            ASSERT_NE(mesh->GetMaterialIndices(), nullptr);
            const int index = mesh->GetMaterialIndices()[0];
            if (c.index >= 0) {
                // The index array reads back as written: one index, unchanged.
                EXPECT_EQ(mesh->GetLayer(0)->GetMaterials()->GetIndexArray().GetCount(), 1);
                EXPECT_EQ(index, c.index);
            }
            ASSERT_GE(index, 0);
            ASSERT_LT(index, 2);
            EXPECT_NEAR(mesh->GetMaterial(index, 0)->GetDiffuse()[0], c.mapped == 0 ? 0.9 : 0.1, 1e-6);
        }
    }
}

// 0 and -0 are one value: two materials of one name that differ only in the sign of a zero (a colour's
// part, the reflectivity) read back as one, in every layout, and the merge of the scene as built makes them
// one too; a zero against a value near it still keeps two.
TEST_F(MaterialMergeTest, MaterialsDifferingOnlyInTheSignOfAZeroAreOne) {
    const struct {
        const char* name;
        double reds[2];
        bool merged;
    } cases[] = {{"Slate", {0.0, -0.0}, true}, {"Chalk", {-0.0, 0.0}, true}, {"Ash", {0.0, 0.001}, false}};
    int expected = 0;
    for (const auto& c : cases) {
        expected += c.merged ? 1 : 2;
        for (int i = 0; i < 2; ++i) {
            NZynMaterial* material = manager->CreateMaterial(c.name);
            material->SetDiffuse(NZynColor(c.reds[i], 0.5, 0.5, 1.0));
            material->SetReflectivity(c.reds[1 - i]);
            TriangleWith((std::string(c.name) + std::to_string(i)).c_str(), material);
        }
    }
    scene->ConnectLayerMaterials();
    auto check = [&](NZynScene* read) {
        EXPECT_EQ(read->GetSceneRegistry()->GetMaterialCount(), expected);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            NZynMaterial* first = MaterialOfMesh(read, (std::string(c.name) + "0").c_str());
            NZynMaterial* second = MaterialOfMesh(read, (std::string(c.name) + "1").c_str());
            ASSERT_NE(first, nullptr);
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(first == second, c.merged);
        }
    };
    ForEachImage([&](const Bytes& image) {
        zyntest::SceneReadBack back(image.data(), image.size());
        ASSERT_TRUE(back.readOk);
        check(back.scene);
    });
    // The merge itself, on the values as the scene holds them.
    MergingReader(manager, nullptr).MergeDuplicateMaterials(scene);
    check(scene);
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

// The shapes of a growth test's materials, all of one stem ("M0", "M1", ...): distinct values; equal values
// (all merged into one); equal values, each with keys of its own; equal values and keys, each curve with an
// extrapolation count of its own; equal values and keys, each with its own tangent on one key.
enum class StemShape { Distinct, Equal, OwnKeys, OwnExtrapolation, OwnTangent };

// A scene of count materials on one mesh, as a read leaves them before the merge.
struct StemScene {
    StemScene(StemShape shape, int count) {
        scene = owner.CreateScene();
        NZynMesh* mesh = owner.CreateMesh();
        NZynNode* node = owner.CreateNode("holder");
        node->SetNodeAttribute(mesh);
        scene->GetRootNode()->AddChild(node);
        for (int i = 0; i < count; ++i) {
            NZynMaterial* material = owner.CreateMaterial(("M" + std::to_string(i)).c_str());
            const double green = shape == StemShape::Distinct ? i / double(count) : 0.25;
            material->SetDiffuse(NZynColor(0.5, green, 0.75, 1.0));
            if (shape != StemShape::Distinct && shape != StemShape::Equal) {
                material->AddTakeNode("Walk");
                NFCurve* curve = TakeCurve(material, "Walk", "Diffuse/X");
                if (curve == nullptr) {
                    continue;
                }
                const float value = shape == StemShape::OwnKeys ? static_cast<float>(i) : 0.5f;
                const float slope = shape == StemShape::OwnTangent ? 0.001f * static_cast<float>(i) : 0.0f;
                curvetesting::AddKeys(*curve, {{0.0, 0.5f}, {1.0, value, Cubic, User, slope, slope}});
                if (shape == StemShape::OwnExtrapolation) {
                    curve->SetPostExtrapolation(NFCurve::ExtrapolationRepetition);
                    curve->SetPostExtrapolationCount(i + 1);
                }
            }
            mesh->AddMaterial(material);
        }
        scene->ConnectLayerMaterials();
    }
    NZynObjectManager owner;
    NZynScene* scene = nullptr;
};

// The merge costs what the materials do, whatever they share or where alone they differ: the scene is built
// off the clock and only the merge is timed.
TEST_F(MaterialMergeTest, MergeGrowsLinearlyWithTheMaterialsOfOneStem) {
    const struct {
        StemShape shape;
        const char* name;
    } shapes[] = {{StemShape::Distinct, "distinct values"},
                  {StemShape::Equal, "equal values"},
                  {StemShape::OwnKeys, "equal values, own keys"},
                  {StemShape::OwnExtrapolation, "equal values and keys, own extrapolation"},
                  {StemShape::OwnTangent, "equal values and keys, own tangent"}};
    for (const auto& each : shapes) {
        // A plain variable: the timed work captures it (Clang 14 captures no structured binding).
        const StemShape shape = each.shape;
        SCOPED_TRACE(each.name);
        {
            StemScene small(shape, 100);
            MergingReader(&small.owner, nullptr).MergeDuplicateMaterials(small.scene);
            EXPECT_EQ(small.scene->GetSceneRegistry()->GetMaterialCount(),
                      shape == StemShape::Equal ? 1 : 100);
        }
        const TimedWork merge = [shape](int count) {
            auto built = std::make_unique<StemScene>(shape, count);
            MergingReader reader(&built->owner, nullptr);
            // The memory the last run freed is given back first, so that runs of both sizes start alike.
            zyntest::GiveBackFreedMemory();
            const double start = ThreadCpuSeconds();
            reader.MergeDuplicateMaterials(built->scene);
            return ThreadCpuSeconds() - start;
        };
        // Each material brings its properties and curves (kilobytes each), and the merge reaches them through
        // hash tables in no order: past a few thousand materials they outgrow the caches, and linear work
        // measured up to 2.99 in a Release build at sizes up to 128,000; up to 64,000 it measured at
        // most 2.32 (four runs). A merge that compares every material with every other one measures above 5,
        // one whose digest leaves out the curves' extrapolation count 4.2. The first size is small, so that
        // such a merge stays within the measure's budget at it.
        EXPECT_LT(GrowthRatio(each.name, merge, 250, 64000, OutOfCacheLinearRatioLimit),
                  OutOfCacheLinearRatioLimit);
    }
}

} // namespace
