// Benchmarks of the scene's take operations and Clear on random trees of 25,000 and 50,000 nodes (each
// node's parent uniform among the earlier nodes, fixed seed): three AddTake, SetCurrentTake,
// FillTakeNameArray and Clear, one iteration each; the time at double size over the time at single size
// (linear scaling gives 2). Two baselines in the same run: the same take work on plain structs (a vector of
// takes per node, each a name and the node's curve defaults: three takes copied from the first, one selected
// by name, the names gathered once each), and the memory limit of a take copy: as many heap blocks of one
// take's bytes as AddTake makes, each filled by memcpy, then freed as Clear frees them.
#include "foundation/blockarray.h"
#include "foundation/nstring.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

using namespace zyn;

namespace {

constexpr const char* TakeNames[] = {"Walk", "Run", "Jump"};

// A scene whose root holds a random tree of the given size.
struct RandomScene {
    NZynObjectManager manager;
    NZynScene* scene;

    explicit RandomScene(int count) : scene(manager.CreateScene()) {
        std::mt19937 random(1);
        std::vector<NZynNode*> nodes;
        nodes.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            char name[24];
            std::snprintf(name, sizeof(name), "N%d", i);
            NZynNode* node = manager.CreateNode(name);
            NZynNode* parent = scene->GetRootNode();
            if (i > 0) {
                parent =
                    nodes[static_cast<std::size_t>(std::uniform_int_distribution<int>(0, i - 1)(random))];
            }
            parent->AddChild(node);
            nodes.push_back(node);
        }
    }
    void AddTakes() {
        for (const char* name : TakeNames) {
            scene->AddTake(name);
        }
    }
};

void AddTake(benchmark::State& state) {
    RandomScene scene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        scene.AddTakes();
    }
    state.counters["nodes"] = static_cast<double>(state.range(0));
}
BENCHMARK(AddTake)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

void SetCurrentTake(benchmark::State& state) {
    RandomScene scene(static_cast<int>(state.range(0)));
    scene.AddTakes();
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene.scene->SetCurrentTake("Run"));
    }
}
BENCHMARK(SetCurrentTake)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

void FillTakeNameArray(benchmark::State& state) {
    RandomScene scene(static_cast<int>(state.range(0)));
    scene.AddTakes();
    NBlockArray<NString*> names(16);
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene.scene->FillTakeNameArray(names));
    }
    DeleteAndClear(names);
}
BENCHMARK(FillTakeNameArray)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

void Clear(benchmark::State& state) {
    RandomScene scene(static_cast<int>(state.range(0)));
    scene.AddTakes();
    for (auto _ : state) {
        scene.scene->Clear();
    }
    benchmark::DoNotOptimize(scene.manager.GetNodeCount());
}
BENCHMARK(Clear)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Baseline ----

struct PlainTake {
    std::string name;
    std::vector<float> defaults;
};

struct PlainNode {
    std::vector<PlainTake> takes;
    int current = 0;
};

// The node's "Default" take with as many curve defaults as a node's take has curves (T, R, S, visibility).
std::vector<PlainNode> PlainNodes(int count) {
    std::vector<PlainNode> nodes(static_cast<std::size_t>(count));
    for (PlainNode& node : nodes) {
        node.takes.push_back({"Default", std::vector<float>(10, 1.0f)});
    }
    return nodes;
}

void PlainTakes(benchmark::State& state) {
    std::vector<PlainNode> nodes = PlainNodes(static_cast<int>(state.range(0)));
    std::vector<std::string> names;
    for (auto _ : state) {
        for (const char* name : TakeNames) {
            for (PlainNode& node : nodes) {
                PlainTake copy = node.takes[0];
                copy.name = name;
                node.takes.push_back(std::move(copy));
            }
        }
        for (PlainNode& node : nodes) {
            for (std::size_t i = 0; i < node.takes.size(); ++i) {
                if (node.takes[i].name == "Run") {
                    node.current = static_cast<int>(i);
                }
            }
        }
        std::unordered_set<std::string> seen;
        for (const PlainNode& node : nodes) {
            for (const PlainTake& take : node.takes) {
                if (seen.insert(take.name).second) {
                    names.push_back(take.name);
                }
            }
        }
        benchmark::DoNotOptimize(names.data());
    }
}
BENCHMARK(PlainTakes)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The heap bytes one AddTakeNode of a plain node's "Default" takes, measured on the heap in use.
std::size_t TakeBytes() {
    static const std::size_t bytes = [] {
        NZynObjectManager manager;
        NZynNode* node = manager.CreateNode("Measure");
        const std::size_t before = mallinfo2().uordblks;
        constexpr int Takes = 64;
        for (int i = 0; i < Takes; ++i) {
            char name[16];
            std::snprintf(name, sizeof(name), "T%d", i);
            node->AddTakeNode(name);
        }
        return (mallinfo2().uordblks - before) / Takes;
    }();
    return bytes;
}

// Three take-sized blocks a node, each copied from one template.
void PlainTakeMemory(benchmark::State& state) {
    const std::size_t blocks = 3 * static_cast<std::size_t>(state.range(0));
    const std::size_t bytes = TakeBytes();
    std::vector<char> source(bytes, 1);
    std::vector<std::unique_ptr<char[]>> copies;
    copies.reserve(blocks);
    for (auto _ : state) {
        for (std::size_t i = 0; i < blocks; ++i) {
            copies.emplace_back(new char[bytes]);
            std::memcpy(copies.back().get(), source.data(), bytes);
        }
        benchmark::DoNotOptimize(copies.back().get());
    }
    state.counters["take bytes"] = static_cast<double>(bytes);
}
BENCHMARK(PlainTakeMemory)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

void PlainTakeFree(benchmark::State& state) {
    const std::size_t blocks = 3 * static_cast<std::size_t>(state.range(0));
    const std::size_t bytes = TakeBytes();
    std::vector<std::unique_ptr<char[]>> copies;
    copies.reserve(blocks);
    for (std::size_t i = 0; i < blocks; ++i) {
        copies.emplace_back(new char[bytes]);
        std::memset(copies.back().get(), 1, bytes);
    }
    for (auto _ : state) {
        copies.clear();
    }
}
BENCHMARK(PlainTakeFree)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
