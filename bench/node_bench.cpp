// Benchmarks of node trees through the object manager: random trees (each node's parent uniform among the
// earlier nodes, fixed seed) of 20,000 and 40,000 nodes and flat trees of 10,000 and 20,000, one iteration
// each (after an untimed warm-up build of the same tree). Three phases are timed: building (CreateNode +
// AddChild), FindNodeByName of every node, and DestroyNode (root, recursive). The finds are compared with
// std::unordered_map<std::string, struct> finds of the same names in the same run (the fastest of three
// passes of each); the heap in use after the build gives the memory per node.
#include "scene/node.h"
#include "scene/objectmanager.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

using namespace zyn;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

struct Record {
    int index;
    void* payload;
};

// parents[i] is the index of node i's parent (-1 for the root).
std::vector<int> RandomParents(int count) {
    std::mt19937 random(20261214);
    std::vector<int> parents(count, -1);
    for (int i = 1; i < count; ++i) {
        parents[i] = std::uniform_int_distribution<int>(0, i - 1)(random);
    }
    return parents;
}

std::vector<int> FlatParents(int count) {
    std::vector<int> parents(count, 0);
    parents[0] = -1;
    return parents;
}

void RunTree(benchmark::State& state, const std::vector<int>& parents) {
    const int count = static_cast<int>(parents.size());
    std::vector<std::string> names(count);
    for (int i = 0; i < count; ++i) {
        names[i] = "Node" + std::to_string(i);
    }
    // Freed memory stays with the process, so that the timed pass after the warm-up pass does not measure
    // the system's first touch of fresh pages (reported apart as cold_build_s).
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    std::vector<NZynNode*> nodes(count);
    auto build = [&](NZynObjectManager* manager) {
        for (int i = 0; i < count; ++i) {
            nodes[i] = manager->CreateNode(names[i].c_str());
            if (parents[i] >= 0) {
                nodes[parents[i]]->AddChild(nodes[i]);
            }
        }
    };
    for (auto _ : state) {
        NZynObjectManager* warm = CreateObjectManager();
        const Clock::time_point coldStart = Clock::now();
        build(warm);
        const Clock::time_point coldEnd = Clock::now();
        delete warm;

        NZynObjectManager* manager = CreateObjectManager();
        const std::size_t heapBefore = mallinfo2().uordblks;
        const Clock::time_point buildStart = Clock::now();
        build(manager);
        const Clock::time_point buildEnd = Clock::now();
        const std::size_t heapAfter = mallinfo2().uordblks;

        // The finds and their baseline run three times each, interleaved; the fastest pass of each counts, so
        // that a pass disturbed by another process on the machine does not decide the ratio.
        std::unordered_map<std::string, Record> baseline;
        baseline.reserve(count);
        for (int i = 0; i < count; ++i) {
            baseline.emplace(names[i], Record{i, nodes[i]});
        }
        double findSeconds = 0.0;
        double baselineSeconds = 0.0;
        int found = 0;
        int baselineFound = 0;
        for (int pass = 0; pass < 3; ++pass) {
            found = 0;
            const Clock::time_point findStart = Clock::now();
            for (int i = 0; i < count; ++i) {
                found += manager->FindNodeByName(names[i].c_str()) == nodes[i];
            }
            const Clock::time_point findEnd = Clock::now();
            baselineFound = 0;
            const Clock::time_point baselineStart = Clock::now();
            for (int i = 0; i < count; ++i) {
                auto it = baseline.find(names[i]);
                baselineFound += it != baseline.end() && it->second.payload == nodes[i];
            }
            const Clock::time_point baselineEnd = Clock::now();
            benchmark::DoNotOptimize(baselineFound);
            const double f = Seconds(findStart, findEnd);
            const double b = Seconds(baselineStart, baselineEnd);
            findSeconds = pass == 0 || f < findSeconds ? f : findSeconds;
            baselineSeconds = pass == 0 || b < baselineSeconds ? b : baselineSeconds;
        }

        const Clock::time_point destroyStart = Clock::now();
        const bool destroyed = manager->DestroyNode(nodes[0], true);
        const Clock::time_point destroyEnd = Clock::now();
        if (found != count || baselineFound != count || !destroyed || manager->GetNodeCount() != 0) {
            state.SkipWithError("the tree did not come out as built");
        }
        delete manager;

        state.counters["cold_build_s"] = Seconds(coldStart, coldEnd);
        state.counters["build_s"] = Seconds(buildStart, buildEnd);
        state.counters["find_s"] = findSeconds;
        state.counters["map_find_s"] = baselineSeconds;
        state.counters["find_vs_map"] = baselineSeconds > 0 ? findSeconds / baselineSeconds : 0.0;
        state.counters["destroy_s"] = Seconds(destroyStart, destroyEnd);
        state.counters["bytes_per_node"] = static_cast<double>(heapAfter - heapBefore) / count;
    }
}

// Where a node's memory goes: the heap in use per object for 1,000 property holders alone, 1,000 nodes made
// without a manager (holder, limits and the "Default" take's curves, no handles) and 1,000 nodes made by a
// manager (with their 54 property handles, listed).
void BM_NodeMemoryParts(benchmark::State& state) {
    constexpr int count = 1000;
    for (auto _ : state) {
        std::size_t before = mallinfo2().uordblks;
        std::vector<NZynNodeProperties*> holders(count);
        for (NZynNodeProperties*& holder : holders) {
            holder = new NZynNodeProperties(nullptr);
        }
        state.counters["holder_bytes"] = static_cast<double>(mallinfo2().uordblks - before) / count;
        for (NZynNodeProperties* holder : holders) {
            holder->Destroy();
        }

        before = mallinfo2().uordblks;
        std::vector<NZynNode*> bare(count);
        for (NZynNode*& node : bare) {
            node = new NZynNode(nullptr, "Model::Bare");
        }
        state.counters["node_without_handles_bytes"] =
            static_cast<double>(mallinfo2().uordblks - before) / count;
        for (NZynNode* node : bare) {
            node->PreDestroy();
            delete node;
        }

        NZynObjectManager* manager = CreateObjectManager();
        before = mallinfo2().uordblks;
        for (int i = 0; i < count; ++i) {
            manager->CreateNode("Listed");
        }
        state.counters["node_bytes"] = static_cast<double>(mallinfo2().uordblks - before) / count;
        delete manager;
    }
}

// Deleting a manager that holds a flat tree whose root was made after its children: DestroyAll meets the
// children first.
void BM_ManagerDeleteChildrenFirst(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        NZynObjectManager* manager = CreateObjectManager();
        std::vector<NZynNode*> children(count);
        for (int i = 0; i < count; ++i) {
            children[i] = manager->CreateNode(("Child" + std::to_string(i)).c_str());
        }
        NZynNode* root = manager->CreateNode("Root");
        for (NZynNode* child : children) {
            root->AddChild(child);
        }
        const Clock::time_point start = Clock::now();
        delete manager;
        state.counters["delete_s"] = Seconds(start, Clock::now());
    }
}

void BM_RandomTree(benchmark::State& state) {
    RunTree(state, RandomParents(static_cast<int>(state.range(0))));
}
void BM_FlatTree(benchmark::State& state) {
    RunTree(state, FlatParents(static_cast<int>(state.range(0))));
}

} // namespace

BENCHMARK(BM_NodeMemoryParts)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomTree)->Arg(20000)->Arg(40000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatTree)->Arg(10000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerDeleteChildrenFirst)
    ->Arg(10000)
    ->Arg(20000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
