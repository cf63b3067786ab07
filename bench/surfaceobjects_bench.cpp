// Benchmarks of materials and textures in the manager and in scene registries.
// (a) FindTextureByName over every one of 20,000 textures through the manager's name index, against the
//     same look-ups in a plain std::unordered_map from full name to object.
// (b) N nodes of one scene, each connected to a texture and a material of its own (registration by
//     connection), then the whole subtree moved into a second scene and out again: N = 2,000 and 4,000, the
//     time at double size over the time at single size (linear scaling gives 2); the same nodes and moves
//     without textures and materials as the baseline.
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

void Build(benchmark::State& state, bool withObjects) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        NZynObjectManager manager;
        NZynSceneRegistry first(&manager);
        NZynSceneRegistry second(&manager);
        NZynNode* top = manager.CreateNode("Top");
        first.GetRootNode()->AddChild(top);
        for (int i = 0; i < count; ++i) {
            const std::string name = NameOf(i);
            NZynNode* node = manager.CreateNode(name.c_str());
            top->AddChild(node);
            if (withObjects) {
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
    Build(state, true);
}
BENCHMARK(RegisterAndMove)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same nodes and moves without textures and materials.
void MoveNodesOnly(benchmark::State& state) {
    Build(state, false);
}
BENCHMARK(MoveNodesOnly)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
