// Benchmarks of materials and textures in the manager and in scene registries.
// (a) FindTextureByName over every one of 20,000 textures through the manager's name index, against the
//     same look-ups in a plain std::unordered_map from full name to object.
// (b) N nodes of one scene, each connected to a texture and a material of its own (registration by
//     connection), then the whole subtree moved into a second scene and out again: N = 2,000 and 4,000, the
//     time at double size over the time at single size (linear scaling gives 2); the same nodes and moves
//     without textures and materials as the baseline. Three runs each: the first run at a size pays for
//     the heap's growth (page faults), so the later runs and the median show the work itself.
// (c) The same with one texture and one material shared by all N nodes.
// (d) A registry's counted list alone: N textures added twice, each found by name, released twice in
//     creation order; against the same steps on a plain std::unordered_map from object to count plus one
//     from full name to object.
#include "attributes/material.h"
#include "attributes/texture.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/sceneregistry.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

using namespace zyn;

namespace {

constexpr int Textures = 20000;

std::string NameOf(int i) {
    char name[24];
    std::snprintf(name, sizeof(name), "T%d", i);
    return name;
}

void FindTexturesInManager(benchmark::State& state) {
    NZynObjectManager manager;
    for (int i = 0; i < Textures; ++i) {
        manager.CreateTexture(NameOf(i).c_str());
    }
    std::vector<std::string> names;
    for (int i = 0; i < Textures; ++i) {
        names.push_back(NameOf(i));
    }
    for (auto _ : state) {
        for (const std::string& name : names) {
            benchmark::DoNotOptimize(manager.FindTextureByName(name.c_str()));
        }
    }
    state.counters["finds"] = Textures;
}
BENCHMARK(FindTexturesInManager)->Unit(benchmark::kMillisecond);

void FindTexturesInPlainMap(benchmark::State& state) {
    NZynObjectManager manager;
    std::unordered_map<std::string, NZynTexture*> map;
    for (int i = 0; i < Textures; ++i) {
        NZynTexture* texture = manager.CreateTexture(NameOf(i).c_str());
        map.emplace(texture->GetName(), texture);
    }
    std::vector<std::string> names;
    for (int i = 0; i < Textures; ++i) {
        // The manager builds the full name from the bare one; the baseline does the same.
        names.push_back(NameOf(i));
    }
    for (auto _ : state) {
        for (const std::string& name : names) {
            benchmark::DoNotOptimize(map.find("Texture::" + name));
        }
    }
    state.counters["finds"] = Textures;
}
BENCHMARK(FindTexturesInPlainMap)->Unit(benchmark::kMillisecond);

enum class Use { None, OwnObjects, SharedObjects };

void Build(benchmark::State& state, Use use) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        NZynObjectManager manager;
        NZynSceneRegistry first(&manager);
        NZynSceneRegistry second(&manager);
        NZynNode* top = manager.CreateNode("Top");
        first.GetRootNode()->AddChild(top);
        NZynTexture* sharedTexture = use == Use::SharedObjects ? manager.CreateTexture("Shared") : nullptr;
        NZynMaterial* sharedMaterial = use == Use::SharedObjects ? manager.CreateMaterial("Shared") : nullptr;
        for (int i = 0; i < count; ++i) {
            const std::string name = NameOf(i);
            NZynNode* node = manager.CreateNode(name.c_str());
            top->AddChild(node);
            if (use == Use::SharedObjects) {
                node->GetProperties()->ConnectSrc(sharedTexture->GetProperties(), 0);
                node->GetProperties()->ConnectSrc(sharedMaterial->GetProperties(), 0);
            } else if (use == Use::OwnObjects) {
                node->GetProperties()->ConnectSrc(manager.CreateTexture(name.c_str())->GetProperties(), 0);
                node->GetProperties()->ConnectSrc(manager.CreateMaterial(name.c_str())->GetProperties(), 0);
            }
        }
        second.GetRootNode()->AddChild(top);
        second.GetRootNode()->RemoveChild(top);
        benchmark::DoNotOptimize(first.GetTextureCount() + second.GetTextureCount());
    }
    state.counters["nodes"] = count;
}
void RegisterAndMove(benchmark::State& state) {
    Build(state, Use::OwnObjects);
}
BENCHMARK(RegisterAndMove)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

// The same nodes and moves without textures and materials.
void MoveNodesOnly(benchmark::State& state) {
    Build(state, Use::None);
}
BENCHMARK(MoveNodesOnly)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// One texture and one material used by every node.
void RegisterSharedAndMove(benchmark::State& state) {
    Build(state, Use::SharedObjects);
}
BENCHMARK(RegisterSharedAndMove)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

constexpr int ListedTextures = 20000;

void CountedListInRegistry(benchmark::State& state) {
    NZynObjectManager manager;
    std::vector<NZynTexture*> textures;
    for (int i = 0; i < ListedTextures; ++i) {
        textures.push_back(manager.CreateTexture(NameOf(i).c_str()));
    }
    for (auto _ : state) {
        NZynSceneRegistry registry(&manager);
        for (int round = 0; round < 2; ++round) {
            for (NZynTexture* texture : textures) {
                registry.AddTexture(texture);
            }
        }
        for (NZynTexture* texture : textures) {
            benchmark::DoNotOptimize(registry.FindTexture(texture->GetName()));
        }
        for (int round = 0; round < 2; ++round) {
            for (NZynTexture* texture : textures) {
                registry.ReleaseTexture(texture);
            }
        }
        benchmark::DoNotOptimize(registry.GetTextureCount());
    }
    state.counters["objects"] = ListedTextures;
}
BENCHMARK(CountedListInRegistry)->Unit(benchmark::kMillisecond);

void CountedListInPlainMaps(benchmark::State& state) {
    NZynObjectManager manager;
    std::vector<NZynTexture*> textures;
    for (int i = 0; i < ListedTextures; ++i) {
        textures.push_back(manager.CreateTexture(NameOf(i).c_str()));
    }
    for (auto _ : state) {
        std::unordered_map<const NZynTexture*, int> counts;
        std::unordered_map<std::string, NZynTexture*> names;
        for (int round = 0; round < 2; ++round) {
            for (NZynTexture* texture : textures) {
                if (++counts[texture] == 1) {
                    names.emplace(texture->GetName(), texture);
                }
            }
        }
        for (NZynTexture* texture : textures) {
            benchmark::DoNotOptimize(names.find(texture->GetName()));
        }
        for (int round = 0; round < 2; ++round) {
            for (NZynTexture* texture : textures) {
                auto found = counts.find(texture);
                if (--found->second == 0) {
                    names.erase(texture->GetName());
                    counts.erase(found);
                }
            }
        }
        benchmark::DoNotOptimize(counts.size());
    }
    state.counters["objects"] = ListedTextures;
}
BENCHMARK(CountedListInPlainMaps)->Unit(benchmark::kMillisecond);

} // namespace
