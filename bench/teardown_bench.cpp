// Benchmarks of tearing a whole scene down: the time of the object manager's destruction with everything it
// holds, alone (manual timing, the building untimed). The plug-in's export scene (SceneExporter after Run:
// host items of nulls, lights, cameras and bones with keys on two channels, and with the second argument one
// textured object of 1,000,000 quads) and the SDK's read of that file (the manager after
// NZynImporter::Import).
#include "host/standinhost.h"
#include "loopscene.h"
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

using Clock = std::chrono::steady_clock;

// This thread's CPU time in milliseconds: the deletion's own work, whatever else the machine runs meanwhile.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

// A fresh manager holding the SDK's read of the file (the importer still there).
struct ReadScene {
    NZynObjectManager* manager;
    NZynScene* scene;
    NZynImporter* importer;
};
ReadScene readScene(const std::string& file) {
    ReadScene made{CreateObjectManager(), nullptr, nullptr};
    made.scene = made.manager->CreateScene();
    made.importer = made.manager->CreateImporter();
    benchmark::DoNotOptimize(made.importer->Initialize(file.c_str()) &&
                             made.importer->Import(made.scene, nullptr));
    return made;
}

// The plug-in's export, then its exporter (and with it the SDK scene it built) deleted: the deletion timed.
void ExportTeardown(benchmark::State& state) {
    zynbench::LoopBenchScene& scene = zynbench::loopBenchScene(int(state.range(0)), state.range(1) != 0);
    const std::string file = ::zynbench::benchFolder() + "/plugin-export.zyn";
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
    zynbench::LoopBenchScene& scene = zynbench::loopBenchScene(int(state.range(0)), state.range(1) != 0);
    StartIoLayer();
    for (auto _ : state) {
        const ReadScene made = readScene(scene.file);
        NZynObjectManager* manager = made.manager;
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
    zynbench::LoopBenchScene& scene = zynbench::loopBenchScene(int(state.range(0)), state.range(1) != 0);
    StartIoLayer();
    for (auto _ : state) {
        const ReadScene made = readScene(scene.file);
        NZynObjectManager* manager = made.manager;
        manager->DestroyImporter(made.importer);
        const double cpu = ThreadCpuMs();
        const Clock::time_point start = Clock::now();
        manager->DestroyScene(made.scene, true);
        delete manager;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.counters["destroy_cpu_ms"] = ThreadCpuMs() - cpu;
    }
}
BENCHMARK(SceneTeardown)->Args({10'000, 0})->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
