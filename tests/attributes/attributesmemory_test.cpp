// Attributes under a memory shortage: a node's geometry replaced in place (a mesh by its triangulation, a
// patch by its sampled mesh or by its NURBS surface), the copy of a NURBS surface the writers write, the
// triangles and UVs of a sample grid and a cluster copied over another. Each allocation is refused in turn in a forked child, alone and with every
// later one.
#include "attributes/geometryconverter.h"

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/cluster.h"
#include "attributes/mesh.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/patchevaluator.h"
#include "attributes/shape.h"
#include "attributes/surfaceevaluator.h"
#include "common/childprocess.h"
#include "common/eachrefusal.h"
#include "common/heaprefusal.h"
#include "foundation/memoryrefusal.h"
#include "foundation/time.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/takenode.h"

#include "meshtesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

using namespace zyn;
using namespace zyn::zyntest;

namespace {

constexpr unsigned Allocations = HeapNew | HeapMalloc | HeapCalloc | HeapRealloc;

// A node with a "Default" take and "Take 001", its geometry holding the shapes "Smile" and "Frown" keyed in
// both takes.
struct ShapedNode {
    std::unique_ptr<NZynObjectManager> manager = std::make_unique<NZynObjectManager>();
    NZynGeometryConverter* converter = manager->CreateGeometryConverter();
    NZynNode* node = manager->CreateNode("Face");
    NZynGeometry* geometry = nullptr;

    explicit ShapedNode(NZynGeometry* (*make)(NZynObjectManager&)) {
        node->AddTakeNode("Take 001");
        geometry = make(*manager);
        node->SetNodeAttribute(geometry);
        for (const char* name : {"Smile", "Frown"}) {
            NZynShape* shape = manager->CreateShape();
            shape->InitControlPoints(geometry->GetControlPointsCount());
            geometry->AddShape(shape, name);
        }
        geometry->GetShapeChannel(node->GetTakeNode(0), 0)->KeyAppend(NTime(0), 10.0f);
        NFCurve* smile = geometry->GetShapeChannel(node->GetTakeNode(1), 0);
        smile->KeyAppend(NTime(0), 20.0f);
        smile->KeyAppend(NTime(1000), 80.0f);
        geometry->GetShapeChannel(node->GetTakeNode(1), 1)->KeyAppend(NTime(500), 30.0f);
    }

    int ChannelCount(int take) const { return node->GetTakeNode(take)->GetRootCurveNode()->GetChildCount(); }

    // The keys of the node's geometry's shape channels: "Default" (Smile), then "Take 001" (Smile, Frown).
    std::vector<int> KeyCounts() const {
        NZynGeometry* held = AsGeometry(node->GetNodeAttribute());
        std::vector<int> counts;
        for (const auto& [take, shape] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{1, 1}}) {
            NFCurve* curve = held != nullptr ? held->GetShapeChannel(node->GetTakeNode(take), shape) : nullptr;
            counts.push_back(curve != nullptr ? curve->KeyGetCount() : -1);
        }
        return counts;
    }
};

NZynGeometry* MakeSquareMesh(NZynObjectManager& manager) {
    NZynMesh* mesh = manager.CreateMesh();
    BuildSquare(*mesh);
    return mesh;
}

NZynGeometry* MakeBezierPatch(NZynObjectManager& manager) {
    NZynPatch* patch = manager.CreatePatch();
    const int bezier = static_cast<int>(NZynPatchType::Bezier);
    patch->InitControlPoints(4, bezier, 4, bezier);
    patch->SetStep(1, 1);
    for (int i = 0; i < patch->GetControlPointsCount(); ++i) {
        patch->GetControlPoints()[i] = NZynVector4(i % 4, i / 4, 0.1 * i, 1.0);
    }
    return patch;
}

} // namespace

// A node's geometry replaced in place, each allocation of the replacement refused alone, then with every
// later one: no exception leaves the call; it answers true with the new geometry holding the shapes, their
// keys of "Take 001" and a keyless "Default", the old one destroyed, or false with the refusal noted and the
// node as it was: its old geometry, every channel and key of its takes, no attribute made or lost.
TEST(AttributeShortage, ANodeKeepsItsGeometryWhenTheReplacementCannotBeMade) {
    struct Row {
        const char* name;
        NZynGeometry* (*make)(NZynObjectManager&);
        bool (*replace)(NZynGeometryConverter&, NZynNode*);
        int madeType;
    };
    const Row rows[] = {
        {"triangulating a mesh", MakeSquareMesh,
         [](NZynGeometryConverter& c, NZynNode* n) { return c.TriangulateInPlace(n); }, AttributeTypeMesh},
        {"triangulating a patch", MakeBezierPatch,
         [](NZynGeometryConverter& c, NZynNode* n) { return c.TriangulateInPlace(n); }, AttributeTypeMesh},
        {"a patch made a NURBS surface", MakeBezierPatch,
         [](NZynGeometryConverter& c, NZynNode* n) { return c.ConvertPatchToNurbsInPlace(n); },
         AttributeTypeNurb},
    };
    const std::vector<int> oldKeys{1, 2, 1};
    const std::vector<int> newKeys{0, 2, 1};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        long long calls = 0;
        {
            ShapedNode shaped(row.make);
            ASSERT_EQ(shaped.KeyCounts(), oldKeys);
            ArmHeapRefusal(Allocations, 0);
            const bool replaced = row.replace(*shaped.converter, shaped.node);
            calls = DisarmHeapRefusal();
            ASSERT_TRUE(replaced);
            ASSERT_EQ(shaped.KeyCounts(), newKeys);
        }
        ASSERT_GT(calls, 0);
        ForEachRefusedCall(calls, [&](long long call, bool everyLater) {
            const int status = RunInChild([&] {
                ShapedNode shaped(row.make);
                const int attributes = shaped.manager->GetNodeAttributeCount();
                const int defaultChannels = shaped.ChannelCount(0);
                const int takeChannels = shaped.ChannelCount(1);
                const std::uint64_t before = MemoryRefusalCount();
                ArmHeapRefusal(Allocations, call, everyLater);
                bool replaced = false;
                try {
                    replaced = row.replace(*shaped.converter, shaped.node);
                } catch (...) {
                    DisarmHeapRefusal();
                    return 4;
                }
                DisarmHeapRefusal();
                NZynNodeAttribute* held = shaped.node->GetNodeAttribute();
                if (shaped.manager->GetNodeAttributeCount() != attributes ||
                    shaped.ChannelCount(0) != defaultChannels || shaped.ChannelCount(1) != takeChannels) {
                    return 2;
                }
                if (replaced && (held == shaped.geometry || held == nullptr ||
                                 held->GetAttributeType() != row.madeType || shaped.KeyCounts() != newKeys)) {
                    return 3;
                }
                if (!replaced && MemoryRefusalCount() == before) {
                    return 5;
                }
                if (!replaced && (held != shaped.geometry || shaped.KeyCounts() != oldKeys)) {
                    return 6;
                }
                shaped.manager.reset();
                return 0;
            });
            EXPECT_EQ(status, 0);
        });
    }
}

// The copy of a NURBS surface for the writers, U and V exchanged or not, each allocation refused alone, then
// with every later one: no exception leaves the call; it answers the whole copy, or null with the refusal
// noted and nothing made.
TEST(AttributeShortage, ACopyForWritingIsWholeOrNone) {
    for (const bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "exchanged" : "as it is");
        auto make = [](NZynObjectManager& manager) {
            NZynNurb* nurb = manager.CreateNurb();
            nurb->SetOrder(4, 3);
            nurb->InitControlPoints(5, NurbFormOpen, 4, NurbFormOpen);
            NZynShape* shape = manager.CreateShape();
            shape->InitControlPoints(nurb->GetControlPointsCount());
            nurb->AddShape(shape, "Bulge");
            return nurb;
        };
        long long calls = 0;
        {
            NZynObjectManager manager;
            NZynNurb* nurb = make(manager);
            ArmHeapRefusal(Allocations, 0);
            NZynNurb* copy = manager.CreateGeometryConverter()->ConvertNurbsForWrite(nurb, swap, true);
            calls = DisarmHeapRefusal();
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->GetUCount(), swap ? 4 : 5);
        }
        ASSERT_GT(calls, 0);
        ForEachRefusedCall(calls, [&](long long call, bool everyLater) {
            const int status = RunInChild([&] {
                auto manager = std::make_unique<NZynObjectManager>();
                NZynGeometryConverter* converter = manager->CreateGeometryConverter();
                NZynNurb* nurb = make(*manager);
                const int attributes = manager->GetNodeAttributeCount();
                const std::uint64_t before = MemoryRefusalCount();
                ArmHeapRefusal(Allocations, call, everyLater);
                NZynNurb* copy = nullptr;
                try {
                    copy = converter->ConvertNurbsForWrite(nurb, swap, true);
                } catch (...) {
                    DisarmHeapRefusal();
                    return 4;
                }
                DisarmHeapRefusal();
                if (copy != nullptr && (copy->GetUCount() != (swap ? 4 : 5) || copy->GetShapeCount() != 1 ||
                                        copy->GetControlPointsCount() != 20)) {
                    return 3;
                }
                if (copy == nullptr &&
                    (MemoryRefusalCount() == before || manager->GetNodeAttributeCount() != attributes)) {
                    return 5;
                }
                manager.reset();
                return 0;
            });
            EXPECT_EQ(status, 0);
        });
    }
}

// A cluster copied over another that holds other pairs, link and user data, each allocation refused alone,
// then with every later one: the target ends as the source (whole) or as it was, with the refusal noted;
// never reset and left without the pairs or names.
TEST(AttributeShortage, AClusterCopyIsWholeOrLeavesTheTargetAsItWas) {
    struct Clusters {
        std::unique_ptr<NZynObjectManager> manager = std::make_unique<NZynObjectManager>();
        NZynCluster* source = manager->CreateCluster();
        NZynCluster* target = manager->CreateCluster();
        Clusters() {
            source->SetLink(manager->CreateNode("UpperArmBoneOfTheLeftSide"));
            source->SetAssociateModel(manager->CreateNode("ShoulderModelOfTheLeftSide"));
            source->SetUserData("SkinWeightsIdentifier", "user data long enough to need its own block");
            for (int i = 0; i < 300; ++i) {
                source->AddControlPointIndex(i, 0.5);
            }
            target->SetLink(manager->CreateNode("Spine"));
            target->SetUserData("Old", "old data");
            for (int i = 0; i < 7; ++i) {
                target->AddControlPointIndex(100 + i, 1.0);
            }
        }
        static bool Holds(NZynCluster& cluster, const char* link, const char* userData, int pairs, int first) {
            return cluster.GetLinkName() == link && cluster.GetUserData() == userData &&
                   cluster.GetControlPointIndicesCount() == pairs &&
                   cluster.GetControlPointIndices()[0] == first;
        }
    };
    long long calls = 0;
    {
        Clusters clusters;
        ArmHeapRefusal(Allocations, 0);
        clusters.target->Copy(*clusters.source);
        calls = DisarmHeapRefusal();
        ASSERT_TRUE(Clusters::Holds(*clusters.target, "Model::UpperArmBoneOfTheLeftSide",
                                    "user data long enough to need its own block", 300, 0));
    }
    ASSERT_GT(calls, 0);
    ForEachRefusedCall(calls, [&](long long call, bool everyLater) {
        const int status = RunInChild([&] {
            Clusters clusters;
            const std::uint64_t before = MemoryRefusalCount();
            ArmHeapRefusal(Allocations, call, everyLater);
            try {
                clusters.target->Copy(*clusters.source);
            } catch (...) {
                DisarmHeapRefusal();
                return 4;
            }
            DisarmHeapRefusal();
            NZynCluster& target = *clusters.target;
            if (Clusters::Holds(target, "Model::UpperArmBoneOfTheLeftSide",
                                "user data long enough to need its own block", 300, 0)) {
                return target.GetAssociateModelName() == "Model::ShoulderModelOfTheLeftSide" ? 0 : 2;
            }
            if (!Clusters::Holds(target, "Model::Spine", "old data", 7, 100)) {
                return 3;
            }
            return MemoryRefusalCount() != before ? 0 : 5;
        });
        EXPECT_EQ(status, 0);
    });
}

// The triangles and UVs of a 4 x 3 sample grid (closed in U) added to a mesh, each allocation refused alone,
// then with every later one: no exception leaves the call; it answers true with every triangle, UV and UV
// index added, or false with the refusal noted and the mesh as it was: no layer, element, UV, index or
// polygon more (a refusal midway left some triangles, or a layer without UVs, behind).
TEST(AttributeShortage, GridPolygonsAreAllAddedOrNone) {
    struct Row {
        const char* name;
        void (*prepare)(NZynMesh&);
    };
    const Row rows[] = {
        {"a mesh without layers", [](NZynMesh&) {}},
        {"a mesh with a triangle and UVs",
         [](NZynMesh& mesh) {
             mesh.CreateLayer();
             NZynLayerElementUV* uvs = mesh.GetLayer(0)->GetOrCreateUVs();
             uvs->SetMappingMode(MappingByPolygonVertex);
             uvs->SetReferenceMode(ReferenceIndexToDirect);
             uvs->GetDirectArray().Add(NZynVector2(0.5, 0.5));
             mesh.BeginPolygon();
             for (int corner : {0, 1, 2}) {
                 mesh.AddPolygon(corner, 0);
             }
             mesh.EndPolygon();
         }},
    };
    struct Counts {
        int layers, uvs, indices, polygons, vertices;
        bool operator==(const Counts&) const = default;
    };
    auto counts = [](NZynMesh& mesh) {
        NZynLayer* layer = mesh.GetLayer(0);
        NZynLayerElementUV* uvs = layer != nullptr ? layer->GetUVs() : nullptr;
        return Counts{mesh.GetLayerCount(), uvs != nullptr ? uvs->GetDirectArray().GetCount() : -1,
                      uvs != nullptr ? uvs->GetIndexArray().GetCount() : -1, mesh.GetPolygonCount(),
                      mesh.GetPolygonVertexCount()};
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto make = [&](NZynObjectManager& manager) {
            NZynMesh* mesh = manager.CreateMesh();
            mesh->InitControlPoints(12);
            row.prepare(*mesh);
            return mesh;
        };
        std::unique_ptr<NZynPatchEvaluator, void (*)(NZynSurfaceEvaluator*)> evaluator(
            CreatePatchEvaluator(NZynPatchType::Linear, NZynPatchType::Linear), DestroyEvaluator);
        evaluator->SetUClosed(1);
        long long calls = 0;
        Counts whole{};
        {
            NZynObjectManager manager;
            NZynMesh* mesh = make(manager);
            const Counts before = counts(*mesh);
            ArmHeapRefusal(Allocations, 0);
            const bool built =
                manager.CreateGeometryConverter()->BuildGridPolygons(mesh, *evaluator, 4, 3, GridTrianglesABC);
            calls = DisarmHeapRefusal();
            ASSERT_TRUE(built);
            whole = counts(*mesh);
            // 4 x 2 cells of two triangles, four UVs each.
            ASSERT_EQ(whole.polygons - before.polygons, 16);
            ASSERT_EQ(whole.uvs - std::max(before.uvs, 0), 32);
        }
        ASSERT_GT(calls, 0);
        ForEachRefusedCall(calls, [&](long long call, bool everyLater) {
            const int status = RunInChild([&] {
                auto manager = std::make_unique<NZynObjectManager>();
                NZynGeometryConverter* converter = manager->CreateGeometryConverter();
                NZynMesh* mesh = make(*manager);
                const Counts before = counts(*mesh);
                const std::uint64_t refused = MemoryRefusalCount();
                ArmHeapRefusal(Allocations, call, everyLater);
                bool built = false;
                try {
                    built = converter->BuildGridPolygons(mesh, *evaluator, 4, 3, GridTrianglesABC);
                } catch (...) {
                    DisarmHeapRefusal();
                    return 4;
                }
                DisarmHeapRefusal();
                if (built && !(counts(*mesh) == whole)) {
                    return 3;
                }
                if (!built && (MemoryRefusalCount() == refused || !(counts(*mesh) == before))) {
                    return 5;
                }
                manager.reset();
                return 0;
            });
            EXPECT_EQ(status, 0);
        });
    }
}
