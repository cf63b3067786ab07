// Benchmarks of the named transform accessors of a take node: the nine translation, rotation and scaling
// curves sampled at 1,000,000 sorted times through GetTranslationX ... GetScalingZ, against the same nine
// evaluations through curve pointers the caller keeps, in the same run. A take tree of a realistic shape
// (property channels in front of "Transform") makes a fresh search per sample costly; the third benchmark
// shows that cost on a tenth of the samples. The fourth gives the heap a built take tree holds per scene
// node (the take every node gets from AddTake, built on first use as an export builds it), with two keys on
// each translation curve, and the time to build and to destroy those trees.
#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takenode.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace zyn;

namespace {

constexpr int keyCount = 1'000;
constexpr int sampleCount = 1'000'000;
constexpr std::int64_t framePeriod = NTime::TicksPerSecond / 30;

using Accessor = NFCurve* (NZynTakeNode::*)();
constexpr Accessor transformAccessors[9] = {
    &NZynTakeNode::GetTranslationX, &NZynTakeNode::GetTranslationY, &NZynTakeNode::GetTranslationZ,
    &NZynTakeNode::GetRotationX,    &NZynTakeNode::GetRotationY,    &NZynTakeNode::GetRotationZ,
    &NZynTakeNode::GetScalingX,     &NZynTakeNode::GetScalingY,     &NZynTakeNode::GetScalingZ,
};

void FillCurve(NFCurve* curve, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> step(0.0f, 1.0f);
    float value = 0.0f;
    curve->KeyBulkBegin(keyCount);
    for (int i = 0; i < keyCount; ++i) {
        value += step(random);
        curve->KeyAt(i).Set(NTime(i * framePeriod), value, NFCurveKey::InterpolationCubic,
                            NFCurveKey::TangentAuto);
    }
    curve->KeyBulkEnd(keyCount);
}

// A node's take: twenty scalar and colour channels, then Transform/T, R, S with keyed X, Y, Z curves.
NZynTakeNode& Take() {
    static NZynTakeNode* take = [] {
        auto* t = new NZynTakeNode("Default");
        NFCurveNode* root = t->GetRootCurveNode();
        for (int i = 0; i < 20; ++i) {
            NFCurveNode* channel = root->FindOrCreate(("Channel " + std::to_string(i)).c_str(), i % 2 == 0);
            if (i % 2 != 0) {
                for (const char* component : {"X", "Y", "Z"}) {
                    channel->FindOrCreate(component, true);
                }
            }
        }
        NFCurveNode* transform = root->FindOrCreate("Transform", false);
        unsigned seed = 1;
        for (const char* name : {"T", "R", "S"}) {
            NFCurveNode* channel = transform->FindOrCreate(name, false);
            for (const char* component : {"X", "Y", "Z"}) {
                FillCurve(channel->FindOrCreate(component, true)->FCurveGet(), seed++);
            }
        }
        return t;
    }();
    return *take;
}

const std::vector<NTime>& SortedTimes() {
    static const std::vector<NTime> times = [] {
        std::vector<NTime> t(sampleCount);
        std::int64_t span = (keyCount - 1) * framePeriod;
        for (int i = 0; i < sampleCount; ++i) {
            t[static_cast<std::size_t>(i)] = NTime(span / sampleCount * i);
        }
        return t;
    }();
    return times;
}

void BM_TransformThroughNamedAccessors(benchmark::State& state) {
    NZynTakeNode& take = Take();
    const std::vector<NTime>& times = SortedTimes();
    for (auto _ : state) {
        int hints[9] = {};
        double sum = 0.0;
        for (NTime time : times) {
            for (int c = 0; c < 9; ++c) {
                sum += (take.*transformAccessors[c])()->Evaluate(time, &hints[c]);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * sampleCount * 9);
}
BENCHMARK(BM_TransformThroughNamedAccessors)->Unit(benchmark::kMillisecond);

void BM_TransformThroughHeldCurves(benchmark::State& state) {
    NZynTakeNode& take = Take();
    NFCurve* curves[9];
    for (int c = 0; c < 9; ++c) {
        curves[c] = (take.*transformAccessors[c])();
    }
    const std::vector<NTime>& times = SortedTimes();
    for (auto _ : state) {
        int hints[9] = {};
        double sum = 0.0;
        for (NTime time : times) {
            for (int c = 0; c < 9; ++c) {
                sum += curves[c]->Evaluate(time, &hints[c]);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * sampleCount * 9);
}
BENCHMARK(BM_TransformThroughHeldCurves)->Unit(benchmark::kMillisecond);

// The same through a fresh path search per curve (no kept nodes), on every tenth sample time.
void BM_TransformThroughFreshSearch(benchmark::State& state) {
    NZynTakeNode& take = Take();
    static const char* const components[3] = {"X", "Y", "Z"};
    static const char* const channels[3] = {"T", "R", "S"};
    const std::vector<NTime>& times = SortedTimes();
    for (auto _ : state) {
        int hints[9] = {};
        double sum = 0.0;
        for (std::size_t i = 0; i < times.size(); i += 10) {
            for (int c = 0; c < 9; ++c) {
                sum += take.GetCurve("Transform", channels[c / 3], components[c % 3])
                           ->Evaluate(times[i], &hints[c]);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (sampleCount / 10) * 9);
}
BENCHMARK(BM_TransformThroughFreshSearch)->Unit(benchmark::kMillisecond);

// Heap and time of built take trees: count scene nodes, one take added to the scene, each node's take tree
// built through its root, then two keys on each translation curve; the trees go with RemoveTake.
void BM_BuiltTakeTreeMemory(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    using Clock = std::chrono::steady_clock;
    auto heap = [] { return mallinfo2().uordblks; };
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    for (auto _ : state) {
        NZynObjectManager* manager = CreateObjectManager();
        NZynScene* scene = manager->CreateScene();
        std::vector<NZynNode*> nodes(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            nodes[static_cast<std::size_t>(i)] = manager->CreateNode(("Node" + std::to_string(i)).c_str());
            scene->GetRootNode()->AddChild(nodes[static_cast<std::size_t>(i)]);
        }
        scene->AddTake("Take 001");
        std::size_t before = heap();
        Clock::time_point start = Clock::now();
        int curveNodes = 0;
        for (NZynNode* node : nodes) {
            NFCurveNode* root = node->GetTakeNode(node->GetTakeNodeCount() - 1)->GetRootCurveNode();
            curveNodes += root != nullptr ? 1 : 0;
        }
        const double buildSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        const std::size_t built = heap();
        for (NZynNode* node : nodes) {
            NZynTakeNode* take = node->GetTakeNode(node->GetTakeNodeCount() - 1);
            for (NFCurve* curve : {take->GetTranslationX(), take->GetTranslationY(), take->GetTranslationZ()}) {
                if (curve != nullptr && curve->KeyBulkBegin(2)) {
                    curve->KeyAt(0).Set(NTime(0), 1.0f);
                    curve->KeyAt(1).Set(NTime(framePeriod), 2.0f);
                }
                if (curve != nullptr) {
                    curve->KeyBulkEnd(2);
                }
            }
        }
        const std::size_t keyed = heap();
        start = Clock::now();
        scene->RemoveTake("Take 001");
        const double destroySeconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["tree_bytes_per_node"] = static_cast<double>(built - before) / count;
        state.counters["keyed_tree_bytes_per_node"] = static_cast<double>(keyed - before) / count;
        state.counters["build_us_per_node"] = buildSeconds * 1e6 / count;
        state.counters["destroy_us_per_node"] = destroySeconds * 1e6 / count;
        benchmark::DoNotOptimize(curveNodes);
        manager->DestroyScene(scene, true);
        delete manager;
    }
}
BENCHMARK(BM_BuiltTakeTreeMemory)->Arg(10'000)->Unit(benchmark::kMillisecond);

} // namespace
