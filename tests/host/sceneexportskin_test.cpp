// Tests of the exporter's skins: clusters per active bone with the host's falloff, limited ranges and weight
// maps, and the mesh's own cluster, with the expected weights worked out here from the rules.
#include "hostfixture.h"

#include "attributes/cluster.h"
#include "attributes/mesh.h"
#include "foundation/transformmatrix.h"
#include "plugin/commanddialogs.h"
#include "plugin/lwsdkmanager.h"
#include "plugin/sceneexporter.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace zyn;
using hosttest::HostTest;

namespace {

// A bone as a test spells it: rest position in host metres (the rest rotation 0 lays it along the file's X
// axis), rest length, flags, limits in metres, falloff type, weight map.
struct SpelledBone {
    std::string name;
    double position[3];
    double length = 1;
    unsigned flags = LwBoneActive;
    double inner = 0;
    double outer = 0;
    int falloff = 2;
    const char* weightMap = nullptr;
    double strength = 100;
};

class SceneExportSkinTest : public HostTest {
protected:
    void SetUp() override {
        scene().RemoveItem(scene().FindItem(LwItemCamera, "Camera"));
        scene().RemoveItem(scene().FindItem(LwItemLight, "Light"));
    }
    // An object whose points (host metres) form one polygon (so at least two points), with its bones.
    LwItemId skinned(const std::string& name, const std::vector<std::vector<float>>& points,
                     const std::vector<SpelledBone>& bones) {
        LwItemId id = scene().AddItem(LwItemObject, name);
        HostObject& o = *scene().GetItem(id)->object;
        std::vector<uint32_t> polygon;
        for (const auto& p : points) {
            polygon.push_back(o.AddPoint(p[0], p[1], p[2]));
        }
        o.AddPolygon(LwPolyFace, polygon.data(), uint32_t(polygon.size()), "Skin");
        for (const SpelledBone& b : bones) {
            HostBone& bone = scene().GetItem(scene().AddBone(id, b.name))->bone;
            for (int i = 0; i < 3; ++i) {
                bone.restPosition[i] = b.position[i];
            }
            bone.restLength = b.length;
            bone.flags = b.flags;
            bone.innerLimit = b.inner;
            bone.outerLimit = b.outer;
            bone.falloffType = b.falloff;
            bone.strength = b.strength;
            bone.hasWeightMap = b.weightMap != nullptr;
            bone.weightMap = b.weightMap != nullptr ? b.weightMap : "";
        }
        return id;
    }
    bool run() {
        if (!exporter.Initialize(StandInHost::GetGlobalFunc(), host.GetLocalData())) {
            return false;
        }
        exporter.SetFlags(ExportModels);
        return exporter.WalkItems() && exporter.LinkSkins();
    }
    // The weights of a mesh's clusters by the short name of their link: control point -> weight.
    std::map<std::string, std::map<int, double>> weights(const char* name) {
        std::map<std::string, std::map<int, double>> out;
        auto* m =
            static_cast<NZynMesh*>(exporter.GetRoot()->FindChild(name, true, false)->GetNodeAttribute());
        for (int c = 0; c < m->GetClusterCount(); ++c) {
            NZynCluster* cluster = m->GetCluster(c);
            std::map<int, double>& entries = out[cluster->GetLink()->GetNameWithoutPrefix().Buffer()];
            for (int i = 0; i < cluster->GetControlPointIndicesCount(); ++i) {
                entries[cluster->GetControlPointIndices()[i]] += cluster->GetControlPointWeights()[i];
            }
        }
        return out;
    }

    SceneExporter exporter;
};

TEST_F(SceneExportSkinTest, AMeshWithoutBonesIsWeightedToItself) {
    skinned("Rock", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {});
    ASSERT_TRUE(run());
    auto w = weights("Rock");
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w["Rock"], (std::map<int, double>{{0, 1.0}, {1, 1.0}, {2, 1.0}}));
    auto* m = static_cast<NZynMesh*>(exporter.GetRoot()->FindChild("Rock", true, false)->GetNodeAttribute());
    NZynCluster* own = m->GetCluster(0);
    EXPECT_EQ(own->GetLinkMode(), 0);
    EXPECT_EQ(own->GetTransformLinkScaling()[0], 1);
    EXPECT_EQ(own->GetTransformScaling()[2], 1);
}

TEST_F(SceneExportSkinTest, TwoUnlimitedBonesAtEqualDistanceShareAPoint) {
    // Bone A lies from (0, 0, 0) to (100, 0, 0) in file centimetres, bone B from (0, 0, 200) to (100, 0,
    // 200); host point (0, 1, 0.5) is file (50, 0, 100), 100 from each.
    skinned("Arm", {{0, 1, 0.5f}, {0, 0, 0.25f}, {0, 3, 0.5f}},
            {{"A", {0, 0, 0}}, {"B", {0, 2, 0}, 1, LwBoneActive, 0, 0, 2, nullptr, 300}});
    ASSERT_TRUE(run());
    auto w = weights("Arm");
    // Point 0: strengths 1 and 3 (host 100 and 300), falloff d^2 with d = 100 for both.
    const double a0 = 1.0 / (100.0 * 100 + 1);
    const double b0 = 3.0 / (100.0 * 100 + 1);
    EXPECT_NEAR(w["A"][0], a0 / (a0 + b0), 1e-12);
    EXPECT_NEAR(w["B"][0], b0 / (a0 + b0), 1e-12);
    // Point 1: file (25, 0, 0) lies on bone A (d = 0); bone B is 200 away.
    const double a1 = 1.0 / (0 + 1);
    const double b1 = 3.0 / (200.0 * 200 + 1);
    EXPECT_NEAR(w["A"][1], a1 / (a1 + b1), 1e-12);
    EXPECT_NEAR(w["B"][1], b1 / (a1 + b1), 1e-12);
    // Point 2: file (50, 0, 300), 100 beyond bone B and 300 from bone A.
    const double a2 = 1.0 / (300.0 * 300 + 1);
    const double b2 = 3.0 / (100.0 * 100 + 1);
    EXPECT_NEAR(w["A"][2], a2 / (a2 + b2), 1e-12);
    EXPECT_NEAR(w["B"][2], b2 / (a2 + b2), 1e-12);
    EXPECT_EQ(w.count("Arm"), 0u); // no weight is left for the mesh
}

TEST_F(SceneExportSkinTest, EqualBonesGiveHalfEach) {
    skinned("Arm", {{0, 1, 0.5f}, {0, 1, 0.5f}}, {{"A", {0, 0, 0}}, {"B", {0, 2, 0}}});
    ASSERT_TRUE(run());
    auto w = weights("Arm");
    EXPECT_NEAR(w["A"][0], 0.5, 1e-12);
    EXPECT_NEAR(w["B"][0], 0.5, 1e-12);
}

TEST_F(SceneExportSkinTest, LimitedRanges) {
    const unsigned limited = LwBoneActive | LwBoneLimitedRange;
    // Limits 0.5 and 1.5 m: 50 and 150 cm. Host point (0, 0.25, 0.5) is file (50, 0, 25): 25 from bone A
    // (inside its range, r = 1) and 175 from bone B at host height 2 m (outside, r = 0).
    // Host point (0, 1, 0.5) is file (50, 0, 100): 100 from A, x = 0.5, r = (2/8 - 3/4 + 1)^2 = 0.25; and 100
    // from B too.
    skinned("Leg", {{0, 0.25f, 0.5f}, {0, 1, 0.5f}},
            {{"A", {0, 0, 0}, 1, limited, 0.5, 1.5}, {"B", {0, 2, 0}, 1, limited, 0.5, 1.5}});
    ASSERT_TRUE(run());
    auto w = weights("Leg");
    EXPECT_NEAR(w["A"][0], 1, 1e-12);
    EXPECT_EQ(w["B"].count(0), 0u);
    EXPECT_EQ(w["Leg"].count(0), 0u);
    // Point 1: both bones r = 0.25, F = 0, Q = 2w, U = 0: each w / Q * R = 0.5 * 0.5; the mesh 1 - R = 0.5.
    EXPECT_NEAR(w["A"][1], 0.25, 1e-12);
    EXPECT_NEAR(w["B"][1], 0.25, 1e-12);
    EXPECT_NEAR(w["Leg"][1], 0.5, 1e-12);
}

TEST_F(SceneExportSkinTest, OneLimitedBoneHalfwayLeavesTheRestToTheMesh) {
    skinned("Leg", {{0, 1, 0.5f}, {0, 1, 0.5f}},
            {{"A", {0, 0, 0}, 1, LwBoneActive | LwBoneLimitedRange, 0.5, 1.5}});
    ASSERT_TRUE(run());
    auto w = weights("Leg");
    EXPECT_NEAR(w["A"][0], 0.25, 1e-12);
    EXPECT_NEAR(w["Leg"][0], 0.75, 1e-12);
}

TEST_F(SceneExportSkinTest, WeightMapsAndTheirWarning) {
    LwItemId id = skinned("Hand", {{0, 50, 0}, {0, 60, 0}, {0, 70, 0}},
                          {{"Mapped", {0, 0, 0}, 1, LwBoneActive | LwBoneWeightMapOnly, 0, 0, 2, "Grip"},
                           {"Scaled", {0, 0, 0}, 1, LwBoneActive, 0, 0, 2, "Grip"},
                           {"Lost", {0, 0, 0}, 1, LwBoneActive | LwBoneWeightMapOnly},
                           {"Resting", {0, 0, 0}, 1, 0}});
    HostObject& o = *scene().GetItem(id)->object;
    HostVMap& grip = scene().AddMap(o, LwMapWeight, "Grip", 1);
    const float value = 0.75f;
    o.SetPointValue(grip, 1, &value);
    ASSERT_TRUE(run());
    auto w = weights("Hand");
    // The map-only bone takes the map value where the falloff gives almost nothing; no entry without a value.
    EXPECT_EQ(w["Mapped"], (std::map<int, double>{{1, 0.75}}));
    // The other mapped bone scales its falloff weight by the map value.
    const double raw = 1.0 / (6000.0 * 6000 + 1);
    EXPECT_NEAR(w["Scaled"][1], raw / (3 * raw) * 0.75, 1e-12);
    EXPECT_EQ(w["Scaled"].count(0), 0u);
    // An inactive bone has no cluster.
    EXPECT_EQ(w.count("Resting"), 0u);
    // The map-only bone without a map is said once for the mesh, not once a point.
    const auto& messages = host.GetUi().GetMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text1, "Bones Lost is weight map driven only, but can't find Weight map");
}

// Many points: a mesh without bones weighs every one to itself, near bones share every one, and a bone too
// far for its falloff (d^128 overflows) gets none, leaving all to the mesh. No cluster keeps room beyond
// the blocks its pairs need.
TEST_F(SceneExportSkinTest, ManyPointsGetEveryPairAndNoRoomBeyond) {
    constexpr int Points = 600;
    constexpr int Block = 256; // the pairs' arrays grow by whole blocks of this many
    auto row = [](float y) {
        std::vector<std::vector<float>> points;
        for (int i = 0; i < Points; ++i) {
            points.push_back({0, y, 0.001f * float(i)});
        }
        return points;
    };
    skinned("Rock", row(0), {});
    skinned("Arm", row(0.5f), {{"A", {0, 0, 0}}, {"B", {0, 1, 0}}});
    skinned("Far", row(100), {{"Distant", {0, 0, 0}, 1, LwBoneActive, 0, 0, 8}});
    ASSERT_TRUE(run());
    const std::map<std::string, std::vector<std::string>> withPairs = {
        {"Rock", {"Rock"}}, {"Arm", {"A", "B"}}, {"Far", {"Far"}}};
    for (const auto& [mesh, links] : withPairs) {
        SCOPED_TRACE(mesh);
        auto w = weights(mesh.c_str());
        for (const std::string& link : links) {
            ASSERT_EQ(w[link].size(), size_t(Points)) << link;
        }
        if (mesh == "Arm") {
            for (int i = 0; i < Points; ++i) {
                ASSERT_NEAR(w["A"][i] + w["B"][i], 1.0, 1e-12);
                ASSERT_NEAR(w["A"][i], 0.5, 1e-12);
            }
        } else {
            for (int i = 0; i < Points; ++i) {
                ASSERT_EQ(w[mesh][i], 1.0);
            }
        }
        auto* m = static_cast<NZynMesh*>(
            exporter.GetRoot()->FindChild(mesh.c_str(), true, false)->GetNodeAttribute());
        for (int c = 0; c < m->GetClusterCount(); ++c) {
            const NZynCluster* cluster = m->GetCluster(c);
            const int count = cluster->GetControlPointIndicesCount();
            EXPECT_LT(cluster->GetControlPointIndexArray().GetCapacity(), count + Block);
            EXPECT_LT(cluster->GetControlPointWeightArray().GetCapacity(), count + Block);
        }
    }
    EXPECT_EQ(weights("Far").count("Distant"), 1u);
    EXPECT_TRUE(weights("Far")["Distant"].empty());
}

TEST_F(SceneExportSkinTest, ClustersCarryTheBoneRestMatrices) {
    LwItemId id = skinned("Body", {{0, 0, 0}, {1, 0, 0}}, {{"Root", {0.1, 0.2, 0.3}, 2}});
    LwItemId root = scene().FindItem(LwItemBone, "Root", id);
    LwItemId child = scene().AddBone(id, "Tip", root);
    HostBone& tip = scene().GetItem(child)->bone;
    tip.restPosition[2] = 2; // file X 200 along the parent
    tip.restRotation[1] = 0.5;
    // The parent is turned: the child's place in mesh space is its own transform after the parent's.
    scene().GetItem(root)->bone.restRotation[0] = 1.2;
    ASSERT_TRUE(run());
    auto* m = static_cast<NZynMesh*>(exporter.GetRoot()->FindChild("Body", true, false)->GetNodeAttribute());
    ASSERT_EQ(m->GetClusterCount(), 2);
    NZynCluster* rootCluster = m->GetCluster(0);
    NZynCluster* tipCluster = m->GetCluster(1);
    EXPECT_EQ(rootCluster->GetLink()->GetNameWithoutPrefix(), NString("Root"));
    const NZynVector4 t = rootCluster->GetTransformLinkTranslation();
    EXPECT_NEAR(t[0], 30, 1e-9);
    EXPECT_NEAR(t[1], -10, 1e-9);
    EXPECT_NEAR(t[2], 20, 1e-9);
    // The child's rest matrix in mesh space is its own after its parent's.
    const double degrees = 57.29577951308232;
    const NZynMatrix parent(NZynVector4(30, -10, 20, 1), NZynVector4(0, 0, -1.2 * degrees, 1),
                            NZynVector4(1, 1, 1, 1));
    const NZynMatrix own(NZynVector4(200, 0, 0, 1), NZynVector4(0, 0.5 * degrees, 0, 1),
                         NZynVector4(1, 1, 1, 1));
    const NZynMatrix expected = parent * own;
    const NZynVector4 tt = tipCluster->GetTransformLinkTranslation();
    const NZynVector4 et = expected.GetT();
    EXPECT_NEAR(tt[0], et[0], 1e-9);
    EXPECT_NEAR(tt[1], et[1], 1e-9);
    EXPECT_NEAR(tt[2], et[2], 1e-9);
    const NZynVector4 tr = tipCluster->GetTransformLinkRotation();
    const NZynVector4 er = expected.GetR();
    EXPECT_NEAR(tr[0], er[0], 1e-9);
    EXPECT_NEAR(tr[1], er[1], 1e-9);
    EXPECT_NEAR(tr[2], er[2], 1e-9);
    EXPECT_EQ(tipCluster->GetTransformTranslation()[0], 0);
    EXPECT_EQ(tipCluster->GetTransformScaling()[1], 1);
}

} // namespace
