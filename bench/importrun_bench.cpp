// Benchmark of the whole import run (SceneImporter::Run) over scene files of
// 10,000 and 20,000 items without meshes (nulls in a random hierarchy, one in
// twenty a camera and one in twenty a light, every node keyed in one take),
// into a fresh stand-in scene. The baseline is the read of the same file into a
// scene, which the run does first. The figures to read: the 20,000 / 10,000
// ratio of the run, and the run against the read.
#include "animation/fcurve.h"
#include "attributes/camera.h"
#include "attributes/light.h"
#include "attributes/null.h"
#include "benchfolder.h"
#include "host/standinhost.h"
#include "plugin/sceneimporter.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takeinfo.h"
#include "scene/takenode.h"
#include "sceneio/exporter.h"
#include "sceneio/importer.h"
#include "sceneio/iostart.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zyn;

namespace {

void RunBenchKey(NFCurve* curve, double seconds, float value) {
    NTime t;
    t.SetSecondDouble(seconds);
    NFCurveKey key;
    key.Set(t, value);
    curve->KeyAdd(t, key);
}

// The scene file of that many items, written once.
const std::string& RunBenchFile(int count) {
    static std::map<int, std::string> files;
    auto found = files.find(count);
    if (found != files.end()) {
        return found->second;
    }
    StartIoLayer();
    std::unique_ptr<NZynObjectManager> manager(CreateObjectManager());
    NZynScene* scene = manager->CreateScene();
    NZynNode* root = scene->GetRootNode();
    std::mt19937 random(20261215);
    std::vector<NZynNode*> nodes;
    nodes.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const std::string name = "Item " + std::to_string(i);
        NZynNode* node = manager->CreateNode(name.c_str());
        if (i % 20 == 7) {
            node->SetNodeAttribute(manager->CreateCamera());
        } else if (i % 20 == 13) {
            node->SetNodeAttribute(manager->CreateLight());
        } else {
            node->SetNodeAttribute(manager->CreateNull());
        }
        NZynNode* parent = i == 0 || random() % 50 == 0 ? root : nodes[random() % nodes.size()];
        parent->AddChild(node);
        nodes.push_back(node);
        NZynTakeNode* take = node->AddTakeNode("Take 001");
        RunBenchKey(take->GetTranslationX(), 0, 0);
        RunBenchKey(take->GetTranslationX(), 1, float(i % 100));
        RunBenchKey(take->GetRotationZ(), 0, 0);
        RunBenchKey(take->GetRotationZ(), 2, 90);
    }
    NZynTakeInfo info;
    info.name = "Take 001";
    scene->SetTakeInfo(info);
    const std::string path = ::zynbench::benchFolder() + "/items" + std::to_string(count) + ".zyn";
    NZynExporter* exporter = manager->CreateExporter();
    if (!exporter->Initialize(path.c_str()) || !exporter->Export(scene, nullptr)) {
        std::abort();
    }
    manager->DestroyExporter(exporter);
    return files.emplace(count, path).first->second;
}

void ImportRunOfItems(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::string& file = RunBenchFile(count);
    const std::string objects = ::zynbench::benchFolder() + "/";
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_unique<StandInHost>();
        host->MakeCurrent();
        auto importer = std::make_unique<SceneImporter>();
        importer->Initialize(StandInHost::GetGlobalFunc(), host->GetLocalData());
        importer->SetInteractive(false);
        state.ResumeTiming();
        if (importer->Run(file.c_str(), objects.c_str(), 0) != 1) {
            state.SkipWithError("the import failed");
        }
        state.PauseTiming();
        importer.reset();
        host.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The floor: the same file read into a scene, as the run's first step does.
void ImportRunBaselineRead(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::string& file = RunBenchFile(count);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<NZynObjectManager> manager(CreateObjectManager());
        NZynScene* scene = manager->CreateScene();
        state.ResumeTiming();
        NZynImporter* importer = manager->CreateImporter();
        if (!importer->Initialize(file.c_str()) || !importer->Import(scene, nullptr)) {
            state.SkipWithError("the read failed");
        }
        manager->DestroyImporter(importer);
        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(ImportRunOfItems)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(ImportRunBaselineRead)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
