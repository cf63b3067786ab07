// Benchmarks of the plug-in's three commands on the stand-in host against the SDK's own work on the same
// scene in the same run: the export (SceneExporter::Run) against NZynExporter::Export of the scene the file
// holds; the import (SceneImporter::Run into a fresh host) against NZynImporter::Import of the file; the
// merge (SceneMerger::Run into a host holding the items) against the same import. Host scenes of 10,000 and
// 20,000 items (nulls, lights, cameras and bones, each with keys on two channels), and the 10,000 with one
// textured object of 1,000,000 quads with a UV map beside them. Each run reports its peak resident memory
// ("peak", bytes above the resident size before it) beside the host model's size ("host").
#include "host/standinhost.h"
#include "loopscene.h"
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
using ::zynbench::benchFolder;
using zynbench::LoopBenchScene;
using zynbench::loopBenchScene;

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
    state.counters["scene"] =
        benchmark::Counter(sceneProbe.Kept(), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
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
