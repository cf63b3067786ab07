// Attributes under a memory shortage: a node's geometry replaced in place (a mesh by its triangulation, a
// patch by its sampled mesh or by its NURBS surface), the copy of a NURBS surface the writers write, the
// triangles and UVs of a sample grid, a cluster copied over another, the assignments and copies of
// geometries, shapes and layers, and a pose's records added, renamed and removed. Each allocation is refused in turn in a forked child, alone and with every
// later one.
#include "attributes/geometryconverter.h"

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/cluster.h"
#include "attributes/mesh.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/patchevaluator.h"
#include "attributes/pose.h"
#include "attributes/shape.h"
#include "attributes/surfaceevaluator.h"
#include "common/childprocess.h"
#include "common/eachrefusal.h"
#include "common/heaprefusal.h"
#include "foundation/memoryrefusal.h"
#include "foundation/time.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/sceneregistry.h"
#include "scene/takenode.h"

#include "meshtesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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

    NZynScene* scene = nullptr;

    // In a scene, the geometry's layer uses a material that the scene's registry counts.
    ShapedNode(NZynGeometry* (*make)(NZynObjectManager&), bool inScene) {
        if (inScene) {
            scene = manager->CreateScene();
            scene->GetRootNode()->AddChild(node);
        }
        node->AddTakeNode("Take 001");
        geometry = make(*manager);
        if (inScene) {
            geometry->AddMaterial(manager->CreateMaterial("Paint"));
        }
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
            NFCurve* curve =
                held != nullptr ? held->GetShapeChannel(node->GetTakeNode(take), shape) : nullptr;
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
        bool inScene;
    };
    const Row rows[] = {
        {"triangulating a mesh", MakeSquareMesh,
         [](NZynGeometryConverter& c, NZynNode* n) { return c.TriangulateInPlace(n); }, AttributeTypeMesh,
         false},
        {"triangulating a mesh with a material in a scene", MakeSquareMesh,
         [](NZynGeometryConverter& c, NZynNode* n) { return c.TriangulateInPlace(n); }, AttributeTypeMesh,
         true},
        {"triangulating a patch", MakeBezierPatch,
         [](NZynGeometryConverter& c, NZynNode* n) { return c.TriangulateInPlace(n); }, AttributeTypeMesh,
         false},
        {"a patch made a NURBS surface", MakeBezierPatch,
         [](NZynGeometryConverter& c, NZynNode* n) { return c.ConvertPatchToNurbsInPlace(n); },
         AttributeTypeNurb, false},
    };
    const std::vector<int> oldKeys{1, 2, 1};
    const std::vector<int> newKeys{0, 2, 1};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        long long calls = 0;
        {
            ShapedNode shaped(row.make, row.inScene);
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
                ShapedNode shaped(row.make, row.inScene);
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
                    shaped.ChannelCount(0) != defaultChannels || shaped.ChannelCount(1) != takeChannels ||
                    (shaped.scene != nullptr && shaped.scene->GetSceneRegistry()->GetMaterialCount() != 1)) {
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
        static bool Holds(NZynCluster& cluster, const char* link, const char* userData, int pairs,
                          int first) {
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
            const bool built = manager.CreateGeometryConverter()->BuildGridPolygons(mesh, *evaluator, 4, 3,
                                                                                    GridTrianglesABC);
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

namespace {

// What an assignment or copy may change of a geometry, in words: points, polygons or grid, layers (each
// element's presence and item counts), clusters (pairs, link), shapes (names, points, layers) and pivot.
std::string Signature(NZynGeometry& geometry) {
    std::string out;
    auto put = [&out](const char* key, long long value) {
        out += key;
        out += std::to_string(value);
        out += ' ';
    };
    auto layers = [&](const NZynLayerContainer& container) {
        put("layers", container.GetLayerCount());
        for (int i = 0; i < container.GetLayerCount(); ++i) {
            const NZynLayer* layer = container.GetLayer(i);
            for (int type = LayerElementFirst; type <= LayerElementLast; ++type) {
                const NZynLayerElement* element = layer->GetLayerElement(type);
                put("index", element != nullptr ? element->GetIndexArray().GetCount() : -1);
            }
            put("normals",
                layer->GetNormals() != nullptr ? layer->GetNormals()->GetDirectArray().GetCount() : -1);
            put("uvs", layer->GetUVs() != nullptr ? layer->GetUVs()->GetDirectArray().GetCount() : -1);
        }
    };
    put("points", geometry.GetControlPointsCount());
    layers(geometry);
    put("clusters", geometry.GetClusterCount());
    for (int c = 0; c < geometry.GetClusterCount(); ++c) {
        put("pairs", geometry.GetCluster(c)->GetControlPointIndicesCount());
        out += geometry.GetCluster(c)->GetLinkName().Buffer();
        out += ' ';
    }
    put("shapes", geometry.GetShapeCount());
    for (int i = 0; i < geometry.GetShapeCount(); ++i) {
        out += geometry.GetShapeName(i)->Buffer();
        out += ' ';
        put("points", geometry.GetShape(i)->GetControlPointsCount());
        layers(*geometry.GetShape(i));
    }
    NZynMatrix pivot;
    geometry.GetPivot(pivot);
    put("pivot", static_cast<long long>(pivot[12]));
    if (auto* mesh = dynamic_cast<NZynMesh*>(&geometry)) {
        put("polygons", mesh->GetPolygonCount());
        put("vertices", mesh->GetPolygonVertexCount());
    }
    if (auto* nurb = dynamic_cast<NZynNurb*>(&geometry)) {
        put("u", nurb->GetUCount());
        put("order", nurb->GetUOrder());
        put("knots", nurb->GetUKnotVectorLength());
    }
    if (auto* patch = dynamic_cast<NZynPatch*>(&geometry)) {
        put("u", patch->GetUCount());
        put("step", patch->GetUStep());
    }
    return out;
}

// The content of a geometry: a big one (the source) or a small one (the target), told apart in every part.
void Fill(NZynObjectManager& manager, NZynGeometry& geometry, bool big) {
    const int points = geometry.GetControlPointsCount();
    geometry.CreateLayer();
    geometry.GetLayer(0)->GetOrCreateNormals()->GetDirectArray().SetCount(points);
    if (big) {
        geometry.GetLayer(0)->GetOrCreateUVs()->GetDirectArray().SetCount(points);
        geometry.GetLayer(0)->GetUVs()->GetIndexArray().SetCount(points);
        geometry.CreateLayer();
        geometry.GetLayer(1)->GetOrCreateMaterials()->GetIndexArray().SetCount(points);
    }
    for (int c = 0; c < (big ? 2 : 1); ++c) {
        NZynCluster* cluster = manager.CreateCluster();
        cluster->SetLink(manager.CreateNode(big ? "BoneOfTheSourceGeometry" : "Spine"));
        for (int i = 0; i < (big ? 30 : 5); ++i) {
            cluster->AddControlPointIndex(i, 0.5);
        }
        geometry.AddCluster(cluster);
    }
    for (const char* name :
         big ? std::vector<const char*>{"Smile", "Frown"} : std::vector<const char*>{"Old"}) {
        NZynShape* shape = manager.CreateShape();
        shape->InitControlPoints(points);
        shape->CreateLayer();
        shape->GetLayer(0)->GetOrCreateNormals()->GetDirectArray().SetCount(big ? points : 1);
        geometry.AddShape(shape, name);
    }
    NZynMatrix pivot;
    pivot[12] = big ? 7.0 : 2.0;
    geometry.SetPivot(pivot);
}

NZynGeometry* MakeMesh(NZynObjectManager& manager, bool big) {
    NZynMesh* mesh = manager.CreateMesh();
    mesh->InitControlPoints(big ? 48 : 8);
    AddPolygons(*mesh, big ? std::vector<std::vector<int>>(12, {0, 1, 2, 3})
                           : std::vector<std::vector<int>>{{0, 1, 2}});
    Fill(manager, *mesh, big);
    return mesh;
}

NZynGeometry* MakeNurb(NZynObjectManager& manager, bool big) {
    NZynNurb* nurb = manager.CreateNurb();
    nurb->SetOrder(big ? 4 : 2, big ? 4 : 2);
    nurb->InitControlPoints(big ? 8 : 2, NurbFormOpen, big ? 6 : 4, NurbFormOpen);
    Fill(manager, *nurb, big);
    return nurb;
}

NZynGeometry* MakePatch(NZynObjectManager& manager, bool big) {
    NZynPatch* patch = manager.CreatePatch();
    const int bezier = static_cast<int>(NZynPatchType::Bezier);
    patch->InitControlPoints(big ? 7 : 4, bezier, big ? 7 : 4, bezier);
    patch->SetStep(big ? 5 : 2, 2);
    Fill(manager, *patch, big);
    return patch;
}

} // namespace

// A geometry, shape or layer assigned or copied over another of other content, each allocation refused
// alone, then with every later one: no exception leaves the call; the target ends as the source made it
// (whole) or as it was, with the refusal noted; never with some parts replaced and others not (a layer
// without its elements, clusters destroyed and none made, a mesh with the source's points and its own
// polygons).
TEST(AttributeShortage, AnAssignmentOrCopyIsWholeOrLeavesTheTargetAsItWas) {
    struct Row {
        const char* name;
        NZynGeometry* (*make)(NZynObjectManager&, bool);
        void (*copy)(NZynGeometry& target, NZynGeometry& source);
    };
    const Row rows[] = {
        {"a mesh assigned", MakeMesh,
         [](NZynGeometry& t, NZynGeometry& s) { static_cast<NZynMesh&>(t) = static_cast<NZynMesh&>(s); }},
        {"a NURBS surface assigned", MakeNurb,
         [](NZynGeometry& t, NZynGeometry& s) { static_cast<NZynNurb&>(t) = static_cast<NZynNurb&>(s); }},
        {"a patch assigned", MakePatch,
         [](NZynGeometry& t, NZynGeometry& s) { static_cast<NZynPatch&>(t) = static_cast<NZynPatch&>(s); }},
        {"a geometry assigned", MakeMesh, [](NZynGeometry& t, NZynGeometry& s) { t = s; }},
        {"clusters copied", MakeMesh, [](NZynGeometry& t, NZynGeometry& s) { t.CopyClusters(s); }},
        {"shapes copied", MakeMesh, [](NZynGeometry& t, NZynGeometry& s) { t.CopyShapes(s); }},
        {"layers copied", MakeMesh, [](NZynGeometry& t, NZynGeometry& s) { t.CopyLayers(s); }},
        {"a shape assigned", MakeMesh,
         [](NZynGeometry& t, NZynGeometry& s) { *t.GetShape(0) = *s.GetShape(0); }},
        {"a layer assigned", MakeMesh,
         [](NZynGeometry& t, NZynGeometry& s) { *t.GetLayer(0) = *s.GetLayer(0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        long long calls = 0;
        std::string whole;
        std::string before;
        {
            NZynObjectManager manager;
            NZynGeometry* source = row.make(manager, true);
            NZynGeometry* target = row.make(manager, false);
            before = Signature(*target);
            ArmHeapRefusal(Allocations, 0);
            row.copy(*target, *source);
            calls = DisarmHeapRefusal();
            whole = Signature(*target);
            ASSERT_NE(whole, before);
        }
        ASSERT_GT(calls, 0);
        ForEachRefusedCall(calls, [&](long long call, bool everyLater) {
            const int status = RunInChild([&] {
                auto manager = std::make_unique<NZynObjectManager>();
                NZynGeometry* source = row.make(*manager, true);
                NZynGeometry* target = row.make(*manager, false);
                const std::uint64_t refused = MemoryRefusalCount();
                ArmHeapRefusal(Allocations, call, everyLater);
                try {
                    row.copy(*target, *source);
                } catch (...) {
                    DisarmHeapRefusal();
                    return 4;
                }
                DisarmHeapRefusal();
                const std::string after = Signature(*target);
                if (after != whole && after != before) {
                    return 3;
                }
                if (after != whole && MemoryRefusalCount() == refused) {
                    return 5;
                }
                manager.reset();
                return 0;
            });
            EXPECT_EQ(status, 0);
        });
    }
}

namespace {

// Names past the inline text of a name and of an index key, so that each needs a block of its own.
const char LongHips[] = "Character::Hips joint of the skeleton with a name longer than any inline text";
const char LongSpine[] = "Character::Spine joint of the skeleton with a name longer than any inline text";
const char LongHead[] = "Character::Head joint of the skeleton with a name longer than any inline text";
const char LongHand[] = "Character::Hand joint of the skeleton with a name longer than any inline text";

// A rest pose of six records, two of them named alike ("Hips" at 0 and 3).
NZynPose* MakePose(NZynObjectManager& manager) {
    NZynPose* pose = manager.CreatePose("Rest", 0);
    NZynMatrix44 matrix;
    for (const char* name : {"Hips", LongSpine, "Neck", "Arm", LongHead, "Leg"}) {
        matrix.Set(3, 0, matrix.Get(3, 0) + 1.0);
        pose->Add(name, &matrix, false);
    }
    pose->SetNodeName(3, "Hips");
    return pose;
}

// Each record's name, the record the pose finds by that name and the record found for each name a row uses.
std::string PoseSignature(const NZynPose& pose) {
    std::string text;
    for (int i = 0; i < pose.GetCount(); ++i) {
        text += std::string(pose.GetNodeName(i)) + "@" + std::to_string(pose.Find(pose.GetNodeName(i))) + ";";
    }
    for (const char* name : {"Hips", LongHips, LongSpine, "Neck", "Arm", LongHead, LongHand, "Leg", "Foot"}) {
        text += std::to_string(pose.Find(name)) + ",";
    }
    return text;
}

} // namespace

// A pose's record added, renamed or removed, each allocation refused alone, then with every later one: no
// exception leaves the call; it answers as with memory and leaves the records and their name index as with
// memory, or answers its failure (-1, null) with the refusal noted and the pose as it was (never a record
// with its name lost, nor an index that finds a name at the wrong record).
TEST(AttributeShortage, APoseRecordIsAddedRenamedOrRemovedWholeOrNotAtAll) {
    struct Row {
        const char* name;
        // The call's answer: the index added, whether a name was answered, 0 for a removal.
        int (*call)(NZynPose& pose);
    };
    const Row rows[] = {
        {"a record added",
         [](NZynPose& pose) {
             NZynMatrix44 matrix;
             return pose.Add(LongHand, &matrix, true);
         }},
        {"a record renamed",
         [](NZynPose& pose) {
             return pose.SetNodeName(1, LongHips) != nullptr ? 1 : 0;
         }},
        {"the first of two records of a name renamed",
         [](NZynPose& pose) {
             return pose.SetNodeName(0, "Foot") != nullptr ? 1 : 0;
         }},
        {"a record renamed to a name held before it",
         [](NZynPose& pose) {
             return pose.SetNodeName(4, "Neck") != nullptr ? 1 : 0;
         }},
        {"the first of two records of a name removed",
         [](NZynPose& pose) {
             pose.Remove(0);
             return 0;
         }},
        {"a record removed",
         [](NZynPose& pose) {
             pose.Remove(4);
             return 0;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        long long calls = 0;
        int wholeAnswer = 0;
        std::string whole;
        std::string before;
        {
            NZynObjectManager manager;
            NZynPose* pose = MakePose(manager);
            before = PoseSignature(*pose);
            ArmHeapRefusal(Allocations, 0);
            wholeAnswer = row.call(*pose);
            calls = DisarmHeapRefusal();
            whole = PoseSignature(*pose);
            ASSERT_NE(whole, before);
        }
        ForEachRefusedCall(calls, [&](long long call, bool everyLater) {
            const int status = RunInChild([&] {
                auto manager = std::make_unique<NZynObjectManager>();
                NZynPose* pose = MakePose(*manager);
                const std::uint64_t refused = MemoryRefusalCount();
                int answer = 0;
                ArmHeapRefusal(Allocations, call, everyLater);
                try {
                    answer = row.call(*pose);
                } catch (...) {
                    DisarmHeapRefusal();
                    return 4;
                }
                DisarmHeapRefusal();
                const std::string after = PoseSignature(*pose);
                const bool asWithMemory = after == whole && answer == wholeAnswer;
                if (!asWithMemory && after != before) {
                    return 3;
                }
                if (!asWithMemory && MemoryRefusalCount() == refused) {
                    return 5;
                }
                manager.reset();
                return 0;
            });
            EXPECT_EQ(status, 0);
        });
    }
}
