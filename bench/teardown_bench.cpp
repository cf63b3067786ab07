// Benchmarks of tearing a whole scene down: the time of the object manager's destruction with everything it
// holds, alone (manual timing, the building untimed). The plug-in's export scene (SceneExporter after Run:
// host items of nulls, lights, cameras and bones with keys on two channels, and with the second argument one
// textured object of 1,000,000 quads) and the SDK's read of that file (the manager after
// NZynImporter::Import).
#include "host/standinhost.h"
#include "plugin/commanddialogs.h"
#include "plugin/sceneexporter.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/importer.h"
#include "sceneio/iostart.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zyn;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// This thread's CPU time in milliseconds: the deletion's own work, whatever else the machine runs meanwhile.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

constexpr int GridQuads = 1000; // 1000 x 1000 quads

const std::string& benchFolder() {
    static const std::string folder = [] {
        std::string pattern = (fs::temp_directory_path() / "zyn_teardown_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        std::atexit([] { fs::remove_all(benchFolder()); });
        return pattern;
    }();
    return folder;
}

// Nulls, lights and cameras at the top or below an earlier null, every tenth item a bone of the null before
// it; keys at 0 and 1 s on two channels.
void addItems(HostScene& s, int count) {
    std::mt19937 random(11);
    std::vector<LwItemId> nulls;
    for (int i = 0; i < count; ++i) {
        LwItemId id = LwItemNone;
        const std::string name = "Item " + std::to_string(i);
        if (i % 10 == 9 && !nulls.empty()) {
            id = s.AddBone(nulls.back(), name);
        } else {
            const int type = int(random() % 3);
            LwItemId parent =
                nulls.empty() || random() % 3 == 0 ? LwItemNone : nulls[random() % nulls.size()];
            id = s.AddItem(type, name, type == LwItemObject ? parent : LwItemNone);
            if (type == LwItemObject) {
                nulls.push_back(id);
            }
        }
        HostItem* item = s.GetItem(id);
        for (HostStandardChannel channel : {HostPositionX, HostRotationH}) {
            item->standard[channel]->envelope.CreateKey(0, 0.5);
            item->standard[channel]->envelope.CreateKey(1, 0.25 + 0.001 * (i % 100));
        }
    }
}

// One object of GridQuads^2 quads on a grid, its surface textured through a UV map.
void addMesh(HostScene& s, const std::string& folder) {
    LwItemId id = s.AddItem(LwItemObject, "Ground");
    HostObject& object = *s.GetItem(id)->object;
    object.fileName = folder + "/Ground.lwo";
    const int side = GridQuads + 1;
    std::vector<float> points;
    points.reserve(size_t(side) * side * 3);
    for (int z = 0; z < side; ++z) {
        for (int x = 0; x < side; ++x) {
            points.insert(points.end(), {float(x) * 0.01f, 0.0f, float(z) * 0.01f});
        }
    }
    object.AddPoints(points.data(), points.size() / 3);
    object.ReservePolygons(size_t(GridQuads) * GridQuads, size_t(GridQuads) * GridQuads * 4);
    for (int z = 0; z < GridQuads; ++z) {
        for (int x = 0; x < GridQuads; ++x) {
            const uint32_t a = uint32_t(z * side + x);
            const uint32_t quad[4] = {a, a + uint32_t(side), a + uint32_t(side) + 1, a + 1};
            object.AddPolygon(LwPolyFace, quad, 4, "Grass");
        }
    }
    HostVMap& uv = s.AddMap(object, LwMapUV, "GrassUV", 2);
    for (int z = 0; z < side; ++z) {
        for (int x = 0; x < side; ++x) {
            const float value[2] = {float(x) / GridQuads, float(z) / GridQuads};
            object.SetPointValue(uv, uint32_t(z * side + x), value);
        }
    }
    std::vector<uint8_t> pixels(size_t(16) * 16 * 3, 128);
    LwImageId image = s.AddImage(folder + "/grass.tif", 16, 16, 3, std::move(pixels));
    HostSurface& surface = s.GetSurface(object.fileName, "Grass");
    HostTextureLayer layer;
    layer.image = image;
    layer.uvMap = uv.handle;
    surface.layers.push_back(layer);
    surface.hasTexture = true;
}

struct TeardownScene {
    std::unique_ptr<StandInHost> host;
    std::string file;
};

TeardownScene& teardownScene(int items, bool mesh) {
    static std::unique_ptr<TeardownScene> scenes[2];
    std::unique_ptr<TeardownScene>& made = scenes[mesh ? 1 : 0];
    if (!made) {
        made = std::make_unique<TeardownScene>();
        made->host = std::make_unique<StandInHost>();
        HostScene& s = made->host->GetScene();
        addItems(s, items);
        if (mesh) {
            addMesh(s, benchFolder());
        }
        made->file = benchFolder() + "/scene-" + std::to_string(items) + (mesh ? "-mesh" : "") + ".zyn";
        made->host->MakeCurrent();
        SceneExporter exporter;
        if (!exporter.Initialize(StandInHost::GetGlobalFunc(), made->host->GetLocalData()) ||
            exporter.Run(ExportAll, made->file.c_str(), "Take 001") != 1) {
            std::fprintf(stderr, "the export of the bench scene failed\n");
            std::abort();
        }
    }
    made->host->MakeCurrent();
    return *made;
}

// The plug-in's export, then its exporter (and with it the SDK scene it built) deleted: the deletion timed.
void ExportTeardown(benchmark::State& state) {
    TeardownScene& scene = teardownScene(int(state.range(0)), state.range(1) != 0);
    const std::string file = benchFolder() + "/plugin-export.zyn";
    for (auto _ : state) {
        auto* exporter = new SceneExporter;
        exporter->Initialize(StandInHost::GetGlobalFunc(), scene.host->GetLocalData());
        benchmark::DoNotOptimize(exporter->Run(ExportAll, file.c_str(), "Take 001"));
        const double cpu = ThreadCpuMs();
        const Clock::time_point start = Clock::now();
        delete exporter;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.counters["destroy_cpu_ms"] = ThreadCpuMs() - cpu;
    }
}
BENCHMARK(ExportTeardown)
    ->Args({10'000, 0})
    ->Args({10'000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The SDK's read of the plug-in's file, then the manager deleted: the deletion timed.
void ImportTeardown(benchmark::State& state) {
    TeardownScene& scene = teardownScene(int(state.range(0)), state.range(1) != 0);
    StartIoLayer();
    for (auto _ : state) {
        NZynObjectManager* manager = CreateObjectManager();
        NZynScene* read = manager->CreateScene();
        NZynImporter* importer = manager->CreateImporter();
        benchmark::DoNotOptimize(importer->Initialize(scene.file.c_str()) && importer->Import(read, nullptr));
        const double cpu = ThreadCpuMs();
        const Clock::time_point start = Clock::now();
        delete manager;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.counters["destroy_cpu_ms"] = ThreadCpuMs() - cpu;
    }
}
BENCHMARK(ImportTeardown)
    ->Args({10'000, 0})
    ->Args({10'000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The scene read as above, then destroyed through DestroyScene with its root before the manager goes.
void SceneTeardown(benchmark::State& state) {
    TeardownScene& scene = teardownScene(int(state.range(0)), state.range(1) != 0);
    StartIoLayer();
    for (auto _ : state) {
        NZynObjectManager* manager = CreateObjectManager();
        NZynScene* read = manager->CreateScene();
        NZynImporter* importer = manager->CreateImporter();
        benchmark::DoNotOptimize(importer->Initialize(scene.file.c_str()) && importer->Import(read, nullptr));
        manager->DestroyImporter(importer);
        const double cpu = ThreadCpuMs();
        const Clock::time_point start = Clock::now();
        manager->DestroyScene(read, true);
        delete manager;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.counters["destroy_cpu_ms"] = ThreadCpuMs() - cpu;
    }
}
BENCHMARK(SceneTeardown)->Args({10'000, 0})->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
