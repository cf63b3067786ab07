// Benchmarks of the import worker's steps on large scenes: the Layout items of 10,000 and 20,000 nulls in a
// random hierarchy (1,000 of them named like items the scene held, so that the host numbers them and the
// worker identifies them) against the same Layout commands sent straight to the host; and the scene
// preparation (names, root, clusters, mesh nodes) against a plain walk over the same tree. The figure to
// read is the 20,000 / 10,000 ratio of each, and each one's ratio to its baseline.
#include "attributes/cluster.h"
#include "attributes/mesh.h"
#include "attributes/null.h"
#include "host/standinhost.h"
#include "plugin/sceneimporter.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// The number of imported names the host already holds, so that its items are numbered.
constexpr int NumberedNames = 1000;

std::string ImportBenchName(int index) {
    return "Node " + std::to_string(index);
}

// A parent for each node: a random earlier node, or the top (-1) for one in fifty.
std::vector<int> RandomParents(int count) {
    std::mt19937 random(20261215);
    std::vector<int> parents(size_t(count), -1);
    for (int i = 1; i < count; ++i) {
        parents[size_t(i)] = random() % 50 == 0 ? -1 : int(random() % uint32_t(i));
    }
    return parents;
}

// A host holding the user's items, an initialised worker, and the nulls of the scene.
struct ImportRun {
    std::unique_ptr<StandInHost> host;
    std::unique_ptr<SceneImporter> importer;
    std::vector<NZynNode*> tops;

    explicit ImportRun(int count) {
        host = std::make_unique<StandInHost>();
        host->MakeCurrent();
        for (int i = 0; i < NumberedNames; ++i) {
            host->GetScene().AddItem(LwItemObject, ImportBenchName(i * (count / NumberedNames)));
        }
        importer = std::make_unique<SceneImporter>();
        importer->Initialize(StandInHost::GetGlobalFunc(), host->GetLocalData());
        importer->RecordHostItems();
        NZynObjectManager* manager = importer->GetManager();
        NZynNode* root = importer->GetScene()->GetRootNode();
        const std::vector<int> parents = RandomParents(count);
        std::vector<NZynNode*> nodes;
        nodes.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            NZynNode* node = manager->CreateNode(ImportBenchName(i).c_str());
            node->SetNodeAttribute(manager->CreateNull());
            (parents[size_t(i)] < 0 ? root : nodes[size_t(parents[size_t(i)])])->AddChild(node);
            nodes.push_back(node);
        }
        for (int i = 0; i < root->GetChildCount(); ++i) {
            tops.push_back(root->GetChild(i));
        }
    }
};

void CreateItemsOfNulls(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto run = std::make_unique<ImportRun>(count);
        state.ResumeTiming();
        for (NZynNode* top : run->tops) {
            benchmark::DoNotOptimize(run->importer->CreateItems(top));
        }
        state.PauseTiming();
        run.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The floor: the commands the worker sends for the same scene (an add, and a select and parent for each
// node below the top), straight to the host's command function with ids known in advance.
void CreateItemsBaselineCommands(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::vector<int> parents = RandomParents(count);
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_unique<StandInHost>();
        host->MakeCurrent();
        for (int i = 0; i < NumberedNames; ++i) {
            host->GetScene().AddItem(LwItemObject, ImportBenchName(i * (count / NumberedNames)));
        }
        LwLayoutGeneric* local = host->GetLocalData();
        std::vector<LwItemId> ids(static_cast<size_t>(count));
        // Ids follow creation order in the stand-in.
        const LwItemId first = HostScene::FirstItemId + HostScene::ItemIdStep * (2 + NumberedNames);
        std::string line;
        char hex[16];
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) {
            line = "AddNull " + ImportBenchName(i);
            local->evaluate(local->hostData, line.c_str());
            ids[size_t(i)] = first + HostScene::ItemIdStep * LwItemId(i);
            if (parents[size_t(i)] >= 0) {
                std::snprintf(hex, sizeof(hex), "%x", ids[size_t(i)]);
                line = std::string("SelectItem ") + hex;
                local->evaluate(local->hostData, line.c_str());
                std::snprintf(hex, sizeof(hex), "%x", ids[size_t(parents[size_t(i)])]);
                line = std::string("ParentItem ") + hex;
                local->evaluate(local->hostData, line.c_str());
            }
        }
        state.PauseTiming();
        host.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// A scene for the preparation: layered names, a mesh with a skin cluster every tenth node.
struct PreparationRun {
    std::unique_ptr<SceneImporter> importer;
    NZynNode* root = nullptr;

    explicit PreparationRun(int count) {
        importer = std::make_unique<SceneImporter>();
        NZynObjectManager* manager = importer->GetManager();
        root = importer->GetScene()->GetRootNode();
        const std::vector<int> parents = RandomParents(count);
        std::vector<NZynNode*> nodes;
        nodes.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            const std::string name = "Model::Car " + std::to_string(i) + " [Layer " + std::to_string(i) + "]";
            NZynNode* node = manager->CreateNode(name.c_str());
            if (i % 10 == 0) {
                NZynMesh* mesh = manager->CreateMesh();
                node->SetNodeAttribute(mesh);
                NZynCluster* cluster = manager->CreateCluster();
                cluster->SetLink(node);
                mesh->AddCluster(cluster);
            } else {
                node->SetNodeAttribute(manager->CreateNull());
            }
            (parents[size_t(i)] < 0 ? root : nodes[size_t(parents[size_t(i)])])->AddChild(node);
            nodes.push_back(node);
        }
    }
};

void PrepareScene(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto run = std::make_unique<PreparationRun>(count);
        state.ResumeTiming();
        run->importer->NormalizeNames(run->root);
        run->importer->PrepareRoot(run->root);
        run->importer->CollectClusters(run->root);
        for (int i = 0; i < run->root->GetChildCount(); ++i) {
            run->importer->CollectMeshNodes(run->root->GetChild(i));
        }
        benchmark::DoNotOptimize(run->importer->GetMeshNodes().size());
        state.PauseTiming();
        run.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The floor: one depth-first walk over the same tree reading each node's name and attribute.
void PrepareSceneBaselineWalk(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto run = std::make_unique<PreparationRun>(count);
        state.ResumeTiming();
        size_t sum = 0;
        std::vector<NZynNode*> stack{run->root};
        while (!stack.empty()) {
            NZynNode* node = stack.back();
            stack.pop_back();
            NString name(node->GetName());
            sum += size_t(name.GetLen()) + (node->GetNodeAttribute() != nullptr ? 1 : 0);
            for (int i = node->GetChildCount() - 1; i >= 0; --i) {
                stack.push_back(node->GetChild(i));
            }
        }
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        run.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(CreateItemsOfNulls)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CreateItemsBaselineCommands)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(PrepareScene)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PrepareSceneBaselineWalk)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
