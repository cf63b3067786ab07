// Benchmarks of the plug-in's three commands on the stand-in host against the SDK's own work on the same
// scene in the same run: the export (SceneExporter::Run) against NZynExporter::Export of the scene the file
// holds; the import (SceneImporter::Run into a fresh host) against NZynImporter::Import of the file; the
// merge (SceneMerger::Run into a host holding the items) against the same import. Host scenes of 10,000 and
// 20,000 items (nulls, lights, cameras and bones, each with keys on two channels), and the 10,000 with one
// textured object of 1,000,000 quads with a UV map beside them. Each run reports its peak resident memory
// ("peak", bytes above the resident size before it) beside the host model's size ("host").
#include "host/standinhost.h"
#include "peakmemory.h"
#include "plugin/commanddialogs.h"
#include "plugin/sceneexporter.h"
#include "plugin/sceneimporter.h"
#include "plugin/scenemerger.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/exporter.h"
#include "sceneio/importer.h"
#include "sceneio/iostart.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zyn;

namespace {

namespace fs = std::filesystem;

constexpr int GridQuads = 1000; // 1000 x 1000 quads

const std::string& benchFolder() {
    static const std::string folder = [] {
        std::string pattern = (fs::temp_directory_path() / "zyn_pluginloop_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        std::atexit([] { fs::remove_all(benchFolder()); });
        return pattern;
    }();
    return folder;
}

// Items of a kind in a random hierarchy: a quarter each of nulls, lights and cameras at the top or below an
// earlier null, and every tenth item a bone of the null before it; keys at 0 and 1 s on two channels.
void addLoopItems(HostScene& s, int count) {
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
void addLoopMesh(HostScene& s, const std::string& folder) {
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

struct LoopBenchScene {
    std::unique_ptr<StandInHost> host;
    std::string file; // the plug-in's export of it
    size_t hostBytes = 0;
};

size_t residentNow() {
    double resident = 0;
    double peak = 0;
    zynbench::ResidentSizes(resident, peak);
    return resident > 0 ? size_t(resident) : 0;
}

LoopBenchScene& loopBenchScene(int items, bool mesh) {
    static std::unique_ptr<LoopBenchScene> scenes[3];
    std::unique_ptr<LoopBenchScene>& made = scenes[mesh ? 2 : items > 10'000 ? 1 : 0];
    if (!made) {
        made = std::make_unique<LoopBenchScene>();
        const size_t before = residentNow();
        made->host = std::make_unique<StandInHost>();
        HostScene& s = made->host->GetScene();
        addLoopItems(s, items);
        if (mesh) {
            addLoopMesh(s, benchFolder());
        }
        made->hostBytes = residentNow() - before;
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

// Peak memory of the iterations above the resident size before them.
struct PeakProbe {
    PeakProbe() {
        zynbench::ResidentSizes(start, peak);
        zynbench::ResetPeak();
    }
    double Stop() {
        double resident = 0;
        double high = 0;
        zynbench::ResidentSizes(resident, high);
        return high - start;
    }
    // Resident bytes kept since the start.
    double Kept() const {
        double resident = 0;
        double high = 0;
        zynbench::ResidentSizes(resident, high);
        return resident - start;
    }
    double start = 0;
    double peak = 0;
};

void loopCounters(benchmark::State& state, const LoopBenchScene& scene, double peak) {
    state.counters["peak"] =
        benchmark::Counter(peak, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    state.counters["host"] = benchmark::Counter(double(scene.hostBytes), benchmark::Counter::kDefaults,
                                                benchmark::Counter::kIs1024);
}

void PluginExport(benchmark::State& state) {
    LoopBenchScene& scene = loopBenchScene(int(state.range(0)), state.range(1) != 0);
    const std::string file = benchFolder() + "/plugin-export.zyn";
    PeakProbe probe;
    for (auto _ : state) {
        SceneExporter exporter;
        exporter.Initialize(StandInHost::GetGlobalFunc(), scene.host->GetLocalData());
        benchmark::DoNotOptimize(exporter.Run(ExportAll, file.c_str(), "Take 001"));
    }
    loopCounters(state, scene, probe.Stop());
}
BENCHMARK(PluginExport)
    ->Args({10'000, 0})
    ->Args({20'000, 0})
    ->Args({10'000, 1})
    ->Unit(benchmark::kMillisecond);

// The SDK's own export of the scene the plug-in's file holds, with the options the plug-in sets.
void SdkExport(benchmark::State& state) {
    LoopBenchScene& scene = loopBenchScene(int(state.range(0)), state.range(1) != 0);
    const std::string file = benchFolder() + "/sdk-export.zyn";
    StartIoLayer();
    // What the written scene itself holds: the resident size the read leaves behind.
    PeakProbe sceneProbe;
    std::unique_ptr<NZynObjectManager> manager(CreateObjectManager());
    NZynScene* read = manager->CreateScene();
    NZynImporter* importer = manager->CreateImporter();
    if (!importer->Initialize(scene.file.c_str()) || !importer->Import(read, nullptr)) {
        state.SkipWithError("the plug-in's file does not read");
        return;
    }
    manager->DestroyImporter(importer);
    state.counters["scene"] = benchmark::Counter(sceneProbe.Kept(), benchmark::Counter::kDefaults,
                                                 benchmark::Counter::kIs1024);
    PeakProbe probe;
    for (auto _ : state) {
        NZynExporter* exporter = manager->CreateExporter();
        exporter->Initialize(file.c_str());
        exporter->ResetOptions();
        for (int option : {1, 2, 4, 5, 6, 7, 9, 10}) {
            exporter->SetOption(option, false);
        }
        for (int option : {1, 2, 3, 4, 7}) {
            exporter->SetOption(option, true);
        }
        exporter->SetFileFormat(0);
        benchmark::DoNotOptimize(exporter->Export(read, nullptr));
        manager->DestroyExporter(exporter);
    }
    loopCounters(state, scene, probe.Stop());
}
BENCHMARK(SdkExport)->Args({10'000, 0})->Args({20'000, 0})->Args({10'000, 1})->Unit(benchmark::kMillisecond);

// The SDK's own read of the plug-in's file into a fresh scene.
void SdkImport(benchmark::State& state) {
    LoopBenchScene& scene = loopBenchScene(int(state.range(0)), state.range(1) != 0);
    StartIoLayer();
    PeakProbe probe;
    for (auto _ : state) {
        std::unique_ptr<NZynObjectManager> manager(CreateObjectManager());
        NZynScene* read = manager->CreateScene();
        NZynImporter* importer = manager->CreateImporter();
        benchmark::DoNotOptimize(importer->Initialize(scene.file.c_str()) && importer->Import(read, nullptr));
    }
    loopCounters(state, scene, probe.Stop());
}
BENCHMARK(SdkImport)->Args({10'000, 0})->Args({20'000, 0})->Args({10'000, 1})->Unit(benchmark::kMillisecond);

// The import of the plug-in's file into a fresh host, object files written into a folder emptied before
// each run (untimed).
void PluginImport(benchmark::State& state) {
    LoopBenchScene& scene = loopBenchScene(int(state.range(0)), state.range(1) != 0);
    const std::string objects = benchFolder() + "/objects";
    PeakProbe probe;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(objects);
        fs::create_directories(objects);
        state.ResumeTiming();
        StandInHost fresh;
        fresh.MakeCurrent();
        SceneImporter importer;
        importer.Initialize(StandInHost::GetGlobalFunc(), fresh.GetLocalData());
        importer.SetInteractive(false);
        benchmark::DoNotOptimize(importer.Run(scene.file.c_str(), objects.c_str(), 0));
    }
    scene.host->MakeCurrent();
    loopCounters(state, scene, probe.Stop());
}
BENCHMARK(PluginImport)
    ->Args({10'000, 0})
    ->Args({20'000, 0})
    ->Args({10'000, 1})
    ->Unit(benchmark::kMillisecond);

// The merge of the scene's take into a host that holds its items (the source host itself).
void PluginMerge(benchmark::State& state) {
    LoopBenchScene& scene = loopBenchScene(int(state.range(0)), state.range(1) != 0);
    PeakProbe probe;
    for (auto _ : state) {
        SceneMerger merger;
        merger.Initialize(StandInHost::GetGlobalFunc(), scene.host->GetLocalData());
        benchmark::DoNotOptimize(merger.Run(scene.file.c_str(), 0));
    }
    loopCounters(state, scene, probe.Stop());
}
BENCHMARK(PluginMerge)->Args({10'000, 0})->Args({20'000, 0})->Unit(benchmark::kMillisecond);

} // namespace
