// Benchmarks of the exporter's mesh, skin and animation steps against plain work in the same run: the mesh of
// a 1,000,000-quad object with one UV map and two surfaces (and 500,000 for the ratio) against building the
// same polygons with NZynMesh::BeginPolygon/AddPolygon; the skin of 1,000,000 points and four bones against a
// plain loop over the same formulas; the animation step over 10,000 and 20,000 items.
#include "attributes/cluster.h"
#include "attributes/mesh.h"
#include "host/standinhost.h"
#include "plugin/commanddialogs.h"
#include "plugin/lwsdkmanager.h"
#include "plugin/sceneexporter.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace zyn;

namespace {

struct MeshScene {
    std::unique_ptr<StandInHost> host;
    // Flat x, y, z triples in host units: point p starts at element 3 * p.
    std::vector<float> points;
    // Four point indices a quad, in the order given to the host; the direct build reads them back
    // from here.
    std::vector<uint32_t> quads;
};

// A grid of quads on one object with a UV per point, two surfaces (one textured with a UV image) and, for
// the skin, four bones.
MeshScene& meshSceneOf(int quads) {
    static std::unique_ptr<MeshScene> scenes[2];
    // Slot 1 holds the million-quad grid, shared by the mesh and skin benchmarks; slot 0 serves
    // counts up to 500,000. A slot keeps the first grid built in it, so two counts must not share
    // one.
    std::unique_ptr<MeshScene>& made = scenes[quads > 500'000 ? 1 : 0];
    if (!made) {
        made = std::make_unique<MeshScene>();
        made->host = std::make_unique<StandInHost>();
        HostScene& s = made->host->GetScene();
        s.RemoveItem(s.FindItem(LwItemCamera, "Camera"));
        s.RemoveItem(s.FindItem(LwItemLight, "Light"));
        LwItemId id = s.AddItem(LwItemObject, "Grid");
        HostObject& o = *s.GetItem(id)->object;
        o.fileName = "/objects/Grid.lwo";
        // side is the number of points in a row, one more than the quads in it. For 500,000 quads
        // the root is 707, so side is 708 and rows is 500,000 / 707 + 1 = 708, where the + 1
        // covers the partly filled last row. The loop makes rows + 1 = 709 lines of points, enough
        // for the upper corners of that row.
        const int side = int(std::sqrt(double(quads))) + 1;
        const int rows = quads / (side - 1) + 1;
        for (int y = 0; y < rows + 1; ++y) {
            for (int x = 0; x < side; ++x) {
                made->points.insert(made->points.end(), {float(x) * 0.01f, float(y) * 0.01f, 0});
            }
        }
        o.AddPoints(made->points.data(), made->points.size() / 3);
        o.ReservePolygons(size_t(quads), size_t(quads) * 4);
        for (int q = 0; q < quads; ++q) {
            const uint32_t x = uint32_t(q % (side - 1));
            const uint32_t y = uint32_t(q / (side - 1));
            // The corners go round the cell. In the million-quad grid (side 1001), quad 1000 is
            // the first of the second row: x 0, y 1, a 1001, corners 1001, 1002, 2003, 2002.
            const uint32_t a = y * uint32_t(side) + x;
            const uint32_t quad[4] = {a, a + 1, a + 1 + uint32_t(side), a + uint32_t(side)};
            // Surfaces alternate by quad, the same split as the q % 2 that MeshBuildDirectly
            // passes to BeginPolygon.
            o.AddPolygon(LwPolyFace, quad, 4, q % 2 == 0 ? "Wood" : "Stone");
            made->quads.insert(made->quads.end(), quad, quad + 4);
        }
        HostVMap& uv = s.AddMap(o, LwMapUV, "UVs", 2);
        for (uint32_t p = 0; p < o.GetPointCount(); ++p) {
            // Both values stay in 0 to below 1. As 97 and 89 share no factor, a pair repeats only
            // after 8,633 points.
            const float value[2] = {float(p % 97) / 97, float(p % 89) / 89};
            o.SetPointValue(uv, p, value);
        }
        LwImageId image = s.AddImage("/maps/wood.tif", 1, 1, 3, {1, 2, 3});
        // The surface is found by file name and surface name, so both must match the object's
        // fileName and the name given to its polygons.
        HostSurface& wood = s.GetSurface("/objects/Grid.lwo", "Wood");
        wood.hasTexture = true;
        wood.layers.push_back({LwLayerImage, LwProjectionUV, image, s.GetMapHandle(LwMapUV, "UVs")});
        s.GetSurface("/objects/Grid.lwo", "Stone");
        for (int b = 0; b < 4; ++b) {
            HostBone& bone = s.GetItem(s.AddBone(id, "Bone " + std::to_string(b)))->bone;
            // The bones start at x 0, 0.5, 1 and 1.5. SkinWeightsPlainLoop has these positions and
            // the length written in as numbers, so a change here needs the same change there.
            bone.restPosition[0] = 0.5 * b;
            bone.restLength = 0.5;
            bone.falloffType = 2;
        }
    }
    made->host->MakeCurrent();
    return *made;
}

void MeshExport(benchmark::State& state) {
    MeshScene& scene = meshSceneOf(int(state.range(0)));
    for (auto _ : state) {
        // Set-up and destruction of the exporter are timed too, as those of the manager are in the
        // baseline.
        SceneExporter exporter;
        exporter.Initialize(StandInHost::GetGlobalFunc(), scene.host->GetLocalData());
        exporter.SetFlags(ExportModels | ExportMaterials | ExportEmbedTextures);
        benchmark::DoNotOptimize(exporter.WalkItems());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(MeshExport)->Arg(500'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The baseline: the same control points and quads (reversed) with a UV per control point, built directly.
void MeshBuildDirectly(benchmark::State& state) {
    MeshScene& scene = meshSceneOf(int(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<LwSdkManager> manager(LwSdkManager::Create());
        NZynMesh* mesh = manager->CreateMesh();
        const int points = int(scene.points.size() / 3);
        mesh->InitControlPoints(points);
        NZynVector4* cp = mesh->GetControlPoints();
        for (int p = 0; p < points; ++p) {
            const float* v = &scene.points[size_t(p) * 3];
            // Host (x, y, z) becomes (z, -x, y) times 100: the point (0.01, 0.02, 0) goes to about
            // (0, -1, 2).
            cp[p] = NZynVector4(v[2] * 100.0, -v[0] * 100.0, v[1] * 100.0, 1);
        }
        mesh->InitTextureUVMapping(MeshMappingByControlPoint);
        mesh->InitTextureUV(points);
        const size_t quads = scene.quads.size() / 4;
        for (size_t q = 0; q < quads; ++q) {
            mesh->BeginPolygon(int(q % 2), 0, -1);
            // The axis change above is a mirroring (determinant -1), so the corners are added in
            // reverse to keep the facing side. Quad 0 of the large grid, 0, 1, 1002, 1001, is
            // added as 1001, 1002, 1, 0. The index is signed because the loop ends at -1.
            for (int i = 3; i >= 0; --i) {
                mesh->AddPolygon(int(scene.quads[q * 4 + size_t(i)]), -1);
            }
            mesh->EndPolygon();
        }
        // Runs after the last polygon, since the normals depend on all the polygons around a
        // vertex.
        mesh->ComputeVertexNormals(false);
        benchmark::DoNotOptimize(mesh->GetPolygonCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(MeshBuildDirectly)->Arg(500'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The skins of the million-quad grid (about a million points, four bones); the walk is made once.
void SkinWeights(benchmark::State& state) {
    MeshScene& scene = meshSceneOf(1'000'000);
    for (auto _ : state) {
        state.PauseTiming();
        auto exporter = std::make_unique<SceneExporter>();
        exporter->Initialize(StandInHost::GetGlobalFunc(), scene.host->GetLocalData());
        exporter->SetFlags(ExportModels);
        // LinkSkins works on what the walk has built, so each pass makes a new exporter and walks
        // the items again with the timer stopped.
        exporter->WalkItems();
        state.ResumeTiming();
        benchmark::DoNotOptimize(exporter->LinkSkins());
        state.PauseTiming();
        // Destroyed while the timer is stopped, which leaves only LinkSkins in the measured time.
        exporter.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(SkinWeights)->Unit(benchmark::kMillisecond);

// The baseline: the same distances, falloff and weights in a plain loop into four plain arrays.
void SkinWeightsPlainLoop(benchmark::State& state) {
    MeshScene& scene = meshSceneOf(1'000'000);
    const int points = int(scene.points.size() / 3);
    for (auto _ : state) {
        std::vector<std::vector<std::pair<int, double>>> clusters(4);
        for (auto& c : clusters) {
            // Room for each point up front, so the pushes below do not reallocate; the allocation
            // itself is timed.
            c.reserve(size_t(points));
        }
        for (int m = 0; m < points; ++m) {
            const float* v = &scene.points[size_t(m) * 3];
            const double p[3] = {v[2] * 100.0, -v[0] * 100.0, v[1] * 100.0};
            double w[4];
            double sum = 0;
            for (int b = 0; b < 4; ++b) {
                // Segment from (0, -50 b, 0) to (50, -50 b, 0).
                const double a[3] = {0, -50.0 * b, 0};
                // The segment runs along the first axis, so the nearest point on it follows from
                // that coordinate alone, clamped to the two ends. The grid has z 0, which makes
                // p[0] 0 and t 0: distances are taken from the start of each bone.
                double t = (p[0] - a[0]) / 50;
                t = t < 0 ? 0 : t > 1 ? 1 : t;
                const double dx = p[0] - (a[0] + 50 * t);
                const double dy = p[1] - a[1];
                const double dz = p[2] - a[2];
                const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
                // The + 1 keeps the divisor above zero for a point on the bone, where the weight
                // is 1. At p = (0, -50, 0) the four distances are 50, 0, 50 and 100, giving
                // 1/2501, 1, 1/2501 and 1/10001, so bone 1 gets about 0.999 after the division by
                // the sum.
                w[b] = 1 / (d * d + 1);
                sum += w[b];
            }
            // A second loop, because the sum is known only after all four bones; the weights of a
            // point then add up to 1.
            for (int b = 0; b < 4; ++b) {
                clusters[size_t(b)].emplace_back(m, w[b] / sum);
            }
        }
        benchmark::DoNotOptimize(clusters.data());
    }
}
BENCHMARK(SkinWeightsPlainLoop)->Unit(benchmark::kMillisecond);

struct AnimatedScene {
    std::unique_ptr<StandInHost> host;
};

// Items in chains of ten, each with its standard channels.
AnimatedScene& animatedSceneOf(int count) {
    static std::unique_ptr<AnimatedScene> scenes[2];
    std::unique_ptr<AnimatedScene>& made = scenes[count > 10'000 ? 1 : 0];
    if (!made) {
        made = std::make_unique<AnimatedScene>();
        made->host = std::make_unique<StandInHost>();
        HostScene& s = made->host->GetScene();
        LwItemId parent = LwItemNone;
        for (int i = 0; i < count; ++i) {
            LwItemId id =
                s.AddItem(LwItemObject, "Item " + std::to_string(i), i % 10 == 0 ? LwItemNone : parent);
            s.SetStandardValue(id, HostPositionX, i * 0.5);
            parent = id;
        }
    }
    // Needed on each call, as the two cached hosts live side by side and only one is current.
    made->host->MakeCurrent();
    return *made;
}

void AnimationStep(benchmark::State& state) {
    AnimatedScene& scene = animatedSceneOf(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto exporter = std::make_unique<SceneExporter>();
        exporter->Initialize(StandInHost::GetGlobalFunc(), scene.host->GetLocalData());
        exporter->SetFlags(ExportAll);
        exporter->SetTakeName("Take 001");
        // The walk comes before ExportAnimation and outside the timer, so the animation step finds
        // its nodes and is measured alone.
        exporter->WalkItems();
        state.ResumeTiming();
        benchmark::DoNotOptimize(exporter->ExportAnimation());
        state.PauseTiming();
        exporter.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The fixed three passes bound the run: the library would otherwise choose the count from the
// timed part alone and repeat the untimed walk as often.
BENCHMARK(AnimationStep)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
