// Memory per scene node, per take and per key, against plain records in the same run: the heap in use
// (mallinfo2) grows per node for 20,000 nodes made by CreateNode and hung under a scene's root, per node for
// one extra take of that scene (AddTake), per node with an 8-point cube mesh beyond a plain node, and per key
// for one curve of 1,000,000 keys (the baseline: a 24-byte record of time, value and flags in a
// std::vector). The build time per node is compared with a std::vector of compact records plus a
// std::unordered_map of their names. Doubling: building, AddTake, Clear and destroying 25,000 vs 50,000
// nodes. Attributes: the heap per camera and per light made by the object manager.
#include "animation/fcurve.h"
#include "attributes/mesh.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

using namespace zyn;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The process's CPU time: on a loaded machine the doubling ratios are read from it rather than from the
// wall clock, which counts the time other processes hold the cores.
double CpuSeconds() {
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::size_t HeapInUse() {
    return mallinfo2().uordblks;
}

std::vector<std::string> NodeNames(int count) {
    std::vector<std::string> names(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        names[static_cast<std::size_t>(i)] = "Node" + std::to_string(i);
    }
    return names;
}

// What a node must know at least: name, parent, transform values and flags.
struct CompactNode {
    std::string name;
    int parent = -1;
    double translation[3] = {};
    double rotation[3] = {};
    double scaling[3] = {1.0, 1.0, 1.0};
    std::uint32_t flags = 0;
};

void BuildNodes(NZynScene* scene, const std::vector<std::string>& names, int count,
                std::vector<NZynNode*>& nodes) {
    NZynObjectManager* manager = scene->GetObjectManager();
    NZynNode* root = scene->GetRootNode();
    nodes.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        NZynNode* node = manager->CreateNode(names[static_cast<std::size_t>(i)].c_str());
        root->AddChild(node);
        nodes[static_cast<std::size_t>(i)] = node;
    }
}

void AddCube(NZynObjectManager* manager, NZynNode* node) {
    static const double corners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                         {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    static const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                    {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    NZynMesh* mesh = manager->CreateMesh();
    mesh->InitControlPoints(8);
    for (int i = 0; i < 8; ++i) {
        mesh->SetControlPointAt(NZynVector4(corners[i][0], corners[i][1], corners[i][2], 1.0),
                                NZynVector4(0.0, 0.0, 1.0, 1.0), i);
    }
    for (const auto& face : faces) {
        mesh->BeginPolygon();
        for (int corner : face) {
            mesh->AddPolygon(corner);
        }
        mesh->EndPolygon();
    }
    node->SetNodeAttribute(mesh);
}

// Heap per node for plain nodes, one extra take and a cube mesh; build time against the plain records.
void BM_NodeMemory(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<std::string> names = NodeNames(count);
    // Freed memory stays with the process, so that a later phase reuses pages instead of faulting new ones.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    for (auto _ : state) {
        // Plain records: the baseline of memory and time.
        std::size_t before = HeapInUse();
        Clock::time_point start = Clock::now();
        const double recordCpu = CpuSeconds();
        {
            std::vector<CompactNode> records;
            std::unordered_map<std::string, int> index;
            records.reserve(static_cast<std::size_t>(count));
            index.reserve(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) {
                records.push_back(CompactNode{names[static_cast<std::size_t>(i)], 0});
                index.emplace(names[static_cast<std::size_t>(i)], i);
            }
            state.counters["record_bytes_per_node"] = static_cast<double>(HeapInUse() - before) / count;
            state.counters["record_us_per_node"] = Seconds(start, Clock::now()) * 1e6 / count;
            state.counters["record_cpu_us_per_node"] = (CpuSeconds() - recordCpu) * 1e6 / count;
            benchmark::DoNotOptimize(records.data());
        }

        NZynObjectManager* manager = CreateObjectManager();
        NZynScene* scene = manager->CreateScene();
        std::vector<NZynNode*> nodes;
        before = HeapInUse();
        start = Clock::now();
        double cpu = CpuSeconds();
        BuildNodes(scene, names, count, nodes);
        const double buildSeconds = Seconds(start, Clock::now());
        state.counters["node_cpu_us"] = (CpuSeconds() - cpu) * 1e6 / count;
        const std::size_t afterBuild = HeapInUse();
        state.counters["node_bytes"] = static_cast<double>(afterBuild - before) / count;
        state.counters["node_us"] = buildSeconds * 1e6 / count;
        state.counters["node_vs_records_time"] =
            buildSeconds / (state.counters["record_us_per_node"] * count / 1e6);
        state.counters["node_vs_records_cpu"] =
            state.counters["node_cpu_us"] / state.counters["record_cpu_us_per_node"];

        start = Clock::now();
        scene->AddTake("Take 001");
        state.counters["take_us"] = Seconds(start, Clock::now()) * 1e6 / count;
        state.counters["take_bytes"] = static_cast<double>(HeapInUse() - afterBuild) / count;
        manager->DestroyScene(scene, true);
        delete manager;

        // Nodes with a cube each, minus plain nodes.
        manager = CreateObjectManager();
        scene = manager->CreateScene();
        constexpr int meshNodes = 2000;
        before = HeapInUse();
        BuildNodes(scene, names, meshNodes, nodes);
        const std::size_t plainMesh = HeapInUse();
        for (int i = 0; i < meshNodes; ++i) {
            AddCube(manager, nodes[static_cast<std::size_t>(i)]);
        }
        state.counters["cube_extra_bytes"] = static_cast<double>(HeapInUse() - plainMesh) / meshNodes;
        manager->DestroyScene(scene, true);
        delete manager;
    }
}

// Heap per key of one curve of count keys, against a std::vector of 24-byte records.
void BM_KeyMemory(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    struct CompactKey {
        std::int64_t time;
        float value;
        float slopes[2];
        std::uint32_t flags;
    };
    static_assert(sizeof(CompactKey) == 24);
    for (auto _ : state) {
        std::size_t before = HeapInUse();
        {
            std::vector<CompactKey> keys;
            for (int i = 0; i < count; ++i) {
                keys.push_back(CompactKey{i * 1000, static_cast<float>(i), {0.0f, 0.0f}, 0});
            }
            state.counters["vector_bytes_per_key"] = static_cast<double>(HeapInUse() - before) / count;
        }
        before = HeapInUse();
        NFCurve* curve = NFCurve::Create();
        curve->KeyModifyBegin();
        for (int i = 0; i < count; ++i) {
            curve->KeyAppend(NTime(static_cast<std::int64_t>(i) * 46186158LL), static_cast<float>(i % 100));
        }
        curve->KeyModifyEnd();
        state.counters["curve_bytes_per_key"] = static_cast<double>(HeapInUse() - before) / count;
        NFCurve::Destroy(curve);
    }
}

// Building, AddTake, Clear and destroying a scene of count nodes.
void BM_NodeDoubling(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<std::string> names = NodeNames(count);
    // Freed memory stays with the process and an untimed pass of the same work runs first, so that the
    // timed pass reuses pages instead of measuring the system's first touch of fresh ones (which on this
    // machine costs more than the work itself).
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    {
        NZynObjectManager* manager = CreateObjectManager();
        NZynScene* scene = manager->CreateScene();
        std::vector<NZynNode*> nodes;
        BuildNodes(scene, names, count, nodes);
        scene->AddTake("Take 001");
        manager->DestroyScene(scene, true);
        delete manager;
    }
    for (auto _ : state) {
        NZynObjectManager* manager = CreateObjectManager();
        NZynScene* scene = manager->CreateScene();
        std::vector<NZynNode*> nodes;
        Clock::time_point start = Clock::now();
        double cpu = CpuSeconds();
        BuildNodes(scene, names, count, nodes);
        state.counters["build_s"] = Seconds(start, Clock::now());
        state.counters["build_cpu_s"] = CpuSeconds() - cpu;
        start = Clock::now();
        cpu = CpuSeconds();
        scene->AddTake("Take 001");
        state.counters["take_s"] = Seconds(start, Clock::now());
        state.counters["take_cpu_s"] = CpuSeconds() - cpu;
        start = Clock::now();
        cpu = CpuSeconds();
        scene->Clear();
        state.counters["clear_s"] = Seconds(start, Clock::now());
        state.counters["clear_cpu_s"] = CpuSeconds() - cpu;
        BuildNodes(scene, names, count, nodes);
        start = Clock::now();
        cpu = CpuSeconds();
        manager->DestroyScene(scene, true);
        delete manager;
        state.counters["destroy_s"] = Seconds(start, Clock::now());
        state.counters["destroy_cpu_s"] = CpuSeconds() - cpu;
        struct rusage usage = {};
        getrusage(RUSAGE_SELF, &usage);
        state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }
}

// Peak RSS of a scene of count plain nodes (no extra take) hung under its root, read from getrusage after the
// build: run alone (--benchmark_filter=BM_NodePeak), since the peak is the process's. The heap in use per node
// and the RSS before the build are reported beside it.
void BM_NodePeak(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<std::string> names = NodeNames(count);
    for (auto _ : state) {
        struct rusage usage = {};
        getrusage(RUSAGE_SELF, &usage);
        state.counters["rss_before_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
        NZynObjectManager* manager = CreateObjectManager();
        NZynScene* scene = manager->CreateScene();
        std::vector<NZynNode*> nodes;
        const std::size_t before = HeapInUse();
        const double cpu = CpuSeconds();
        BuildNodes(scene, names, count, nodes);
        state.counters["build_cpu_s"] = CpuSeconds() - cpu;
        state.counters["node_bytes"] = static_cast<double>(HeapInUse() - before) / count;
        getrusage(RUSAGE_SELF, &usage);
        state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
        manager->DestroyScene(scene, true);
        delete manager;
    }
}

// Heap per camera and per light attribute (their property holders with them), made by the object manager
// and not hung on nodes; the first of each is made before the count, as a scene's first one would be.
void BM_AttributeMemory(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    for (auto _ : state) {
        NZynObjectManager* manager = CreateObjectManager();
        manager->CreateCamera();
        manager->CreateLight();
        std::size_t before = HeapInUse();
        double cpu = CpuSeconds();
        for (int i = 0; i < count; ++i) {
            benchmark::DoNotOptimize(manager->CreateCamera());
        }
        state.counters["camera_cpu_us"] = (CpuSeconds() - cpu) * 1e6 / count;
        state.counters["camera_bytes"] = static_cast<double>(HeapInUse() - before) / count;
        before = HeapInUse();
        cpu = CpuSeconds();
        for (int i = 0; i < count; ++i) {
            benchmark::DoNotOptimize(manager->CreateLight());
        }
        state.counters["light_cpu_us"] = (CpuSeconds() - cpu) * 1e6 / count;
        state.counters["light_bytes"] = static_cast<double>(HeapInUse() - before) / count;
        delete manager;
    }
}

} // namespace

BENCHMARK(BM_NodeMemory)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyMemory)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodeDoubling)->Arg(25000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodePeak)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttributeMemory)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);
