// Benchmarks of the plug-in's moves of many top nodes at once, at 10,000 and 20,000 nodes (the ratio of the
// two runs shows whether a step is linear): the fold of the export's extra root dissolving one wrapper of
// that many children, and the import's root preparation wrapping that many top nodes, beside the baseline,
// the one-pass move of as many children from one node to another (MoveChildrenInOrder), in the same run.
// Building the nodes and destroying them are not timed.
#include "host/standinhost.h"
#include "plugin/importwalk.h"
#include "plugin/lwsdkmanager.h"
#include "plugin/sceneexporter.h"
#include "plugin/sceneimporter.h"
#include "scene/node.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace zyn;

namespace {

void addChildren(NZynObjectManager& manager, NZynNode& parent, int count) {
    for (int i = 0; i < count; ++i) {
        parent.AddChild(manager.CreateNode(("Node " + std::to_string(i)).c_str()));
    }
}

// The baseline: every child of one node moved to another in one pass.
void MoveChildrenBaseline(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<LwSdkManager> manager(LwSdkManager::Create());
        NZynNode* from = manager->CreateNode("From");
        NZynNode* to = manager->CreateNode("To");
        addChildren(*manager, *from, int(state.range(0)));
        state.ResumeTiming();
        MoveChildrenInOrder(*from, *to);
        benchmark::DoNotOptimize(to->GetChildCount());
        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(MoveChildrenBaseline)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

// The export's extra root holds one node and a wrapper carrying the inverse rotation with all the others.
void FoldWrapper(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<LwSdkManager> manager(LwSdkManager::Create());
        NZynScene* scene = manager->CreateScene();
        NZynNode* root = manager->CreateNode(SceneExporter::RootName);
        scene->GetRootNode()->AddChild(root);
        root->AddChild(manager->CreateNode("Kept"));
        NZynNode* wrapper = manager->CreateNode("Wrapper");
        wrapper->SetDefaultR(NZynVector4(90, 0, -90, 1));
        root->AddChild(wrapper);
        addChildren(*manager, *wrapper, int(state.range(0)));
        state.ResumeTiming();
        FoldExportRoot(*scene, *root);
        benchmark::DoNotOptimize(scene->GetRootNode()->GetChildCount());
        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(FoldWrapper)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

// The imported scene's root holds that many plain top nodes, which all go into the new wrapper.
void PrepareManyTopNodes(benchmark::State& state) {
    StandInHost host;
    host.MakeCurrent();
    for (auto _ : state) {
        state.PauseTiming();
        auto importer = std::make_unique<SceneImporter>();
        importer->Initialize(StandInHost::GetGlobalFunc(), host.GetLocalData());
        NZynNode* root = importer->GetScene()->GetRootNode();
        addChildren(*importer->GetManager(), *root, int(state.range(0)));
        state.ResumeTiming();
        importer->PrepareRoot(root);
        benchmark::DoNotOptimize(root->GetChildCount());
        state.PauseTiming();
        importer.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(PrepareManyTopNodes)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

} // namespace
