// Turning skins into deformers for N skinned meshes (N = 1,000 and 2,000) whose four clusters each link the
// same four bones, so every bone's sub-deformer name is taken N - 1 times before a free number is found. The
// floor of the same run: the same 5N deformers made through the manager under names known beforehand,
// registered and filled from the clusters, without the name search and the connections.
#include "attributes/cluster.h"
#include "attributes/deformer.h"
#include "attributes/mesh.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/sceneregistry.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace zyn;

namespace {

constexpr int BonesPerMesh = 4;

// The bones are created once and linked by every mesh, which is what makes the sub-deformer names
// collide. Clusters are stored mesh by mesh, so bone b of mesh m is at m * BonesPerMesh + b.
struct SkinnedScene {
    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    std::vector<NZynCluster*> clusters;

    explicit SkinnedScene(int meshes) {
        scene = manager.CreateScene();
        NZynNode* bones[BonesPerMesh];
        for (int b = 0; b < BonesPerMesh; ++b) {
            bones[b] = manager.CreateNode(("Bone" + std::to_string(b)).c_str());
            scene->GetRootNode()->AddChild(bones[b]);
        }
        for (int m = 0; m < meshes; ++m) {
            NZynNode* node = manager.CreateNode(("Mesh" + std::to_string(m)).c_str());
            NZynMesh* mesh = manager.CreateMesh();
            node->SetNodeAttribute(mesh);
            scene->GetRootNode()->AddChild(node);
            for (int b = 0; b < BonesPerMesh; ++b) {
                NZynCluster* cluster = manager.CreateCluster();
                cluster->SetLink(bones[b]);
                // Every cluster gets the same eight index and weight pairs, so the filling work
                // per cluster stays equal at both sizes.
                for (int i = 0; i < 8; ++i) {
                    cluster->AddControlPointIndex(i, 0.125);
                }
                mesh->AddCluster(cluster);
                clusters.push_back(cluster);
            }
        }
    }
};

void BM_CreateDeformersFromClusters(benchmark::State& state) {
    const int meshes = static_cast<int>(state.range(0));
    SkinnedScene skinned(meshes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(skinned.scene->CreateDeformersFromClusters());
        state.PauseTiming();
        // One deformer is expected per mesh and one per cluster: 1,000 meshes give 1,000 * 5 =
        // 5,000. The check and the cleanup run with the timer paused.
        if (skinned.scene->GetSceneRegistry()->GetDeformerCount() != meshes * (BonesPerMesh + 1)) {
            state.SkipWithError("deformers missing");
        }
        // The deformers are cleared before the next pass, which would otherwise find the names of
        // this one taken and search further.
        skinned.scene->DestroyAllDeformers();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * meshes);
}

void BM_CreateKnownDeformers(benchmark::State& state) {
    const int meshes = static_cast<int>(state.range(0));
    SkinnedScene skinned(meshes);
    NZynSceneRegistry* registry = skinned.scene->GetSceneRegistry();
    // The names are built before the timed loop so that string formatting is not measured. The
    // mesh number makes each one unique: bone 2 of mesh 7 gives "SubDeformer::Cluster Bone2 7".
    std::vector<std::string> skinNames;
    std::vector<std::string> clusterNames;
    for (int m = 0; m < meshes; ++m) {
        skinNames.push_back("Deformer::Skin Mesh" + std::to_string(m));
        for (int b = 0; b < BonesPerMesh; ++b) {
            clusterNames.push_back("SubDeformer::Cluster Bone" + std::to_string(b) + " " + std::to_string(m));
        }
    }
    for (auto _ : state) {
        for (int m = 0; m < meshes; ++m) {
            skinned.manager.CreateDeformer(skinNames[m].c_str(), "Skin")->SetSceneRegistry(registry);
            for (int b = 0; b < BonesPerMesh; ++b) {
                // The same index picks the name and the source cluster, as both lists run mesh by
                // mesh: mesh 7, bone 2 gives 7 * 4 + 2 = 30.
                const int c = m * BonesPerMesh + b;
                NZynDeformer* sub = skinned.manager.CreateDeformer(clusterNames[c].c_str(), "Cluster");
                sub->SetSceneRegistry(registry);
                sub->SetFromCluster(skinned.clusters[c]);
            }
        }
        state.PauseTiming();
        skinned.scene->DestroyAllDeformers();
        state.ResumeTiming();
    }
    // Items are meshes rather than deformers, as in the other benchmark, so the two rates compare
    // directly.
    state.SetItemsProcessed(state.iterations() * meshes);
}

} // namespace

BENCHMARK(BM_CreateDeformersFromClusters)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateKnownDeformers)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
