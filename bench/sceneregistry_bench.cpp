// Benchmarks of the scene registry and the node transforms.
// (a) Random trees of 25,000 and 50,000 nodes built by AddChild under a registry's root (each node's parent
//     uniform among the earlier nodes, fixed seed), 1,000 subtrees reparented, then every node removed from
//     the root: the time at double size over the time at single size (linear scaling gives 2).
// (b) UpdateLocalMatrix + UpdateGlobalMatrix over 10,000 keyed nodes (a random tree) at 1,000 times, against
//     evaluating the same nine curves per node with NFCurve::Evaluate and multiplying NZynMatrix in a plain
//     loop over an array of parent indices.
#include "animation/fcurve.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/sceneregistry.h"
#include "scene/takenode.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// The whole body is timed, including setting up and tearing down the manager and the registry.
// Reseeding with 1 on each pass gives the same tree and the same moves for a given size.
void BuildMoveRemove(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        NZynObjectManager manager;
        NZynSceneRegistry registry(&manager);
        std::mt19937 random(1);
        std::vector<NZynNode*> nodes;
        nodes.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            char name[24];
            std::snprintf(name, sizeof(name), "N%d", i);
            NZynNode* node = manager.CreateNode(name);
            NZynNode* parent = registry.GetRootNode();
            if (i > 0) {
                // The draw stops at i - 1, so the parent is already attached and no cycle can
                // form.
                parent = nodes[std::uniform_int_distribution<int>(0, i - 1)(random)];
            }
            parent->AddChild(node);
            nodes.push_back(node);
        }
        // Reparent 1,000 subtrees under the root (a move out of the scene and back in).
        for (int i = 0; i < 1000; ++i) {
            // Drawing from 1 leaves node 0 in place and needs a count of at least 2. A node drawn
            // twice is simply taken from the root and put back there.
            NZynNode* node = nodes[std::uniform_int_distribution<int>(1, count - 1)(random)];
            if (NZynNode* parent = node->GetParent()) {
                parent->RemoveChild(node);
                registry.GetRootNode()->AddChild(node);
            }
        }
        NZynNode* root = registry.GetRootNode();
        // After the moves the root holds node 0 and the distinct nodes drawn, at most 1,001 of the
        // tree's nodes; the rest leave inside their subtrees. The child count is read afresh
        // because each removal shortens the list.
        while (root->GetChildCount() > 0) {
            root->RemoveChild(root->GetChild(root->GetChildCount() - 1));
        }
        benchmark::DoNotOptimize(registry.GetNodeCount());
    }
    state.counters["nodes"] = count;
}
BENCHMARK(BuildMoveRemove)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr int Nodes = 10000;
constexpr int Times = 1000;
constexpr std::int64_t Frame = 1924423250LL;

// Both transform benchmarks read this one scene. parents[i] is below i, or -1 for node 0, and the
// curves of node i fill slots 9 * i to 9 * i + 8; PlainLoop depends on both.
struct KeyedScene {
    NZynObjectManager manager;
    std::vector<NZynNode*> nodes;
    std::vector<int> parents;
    std::vector<NFCurve*> curves;

    KeyedScene() {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> value(-5.0f, 5.0f);
        for (int i = 0; i < Nodes; ++i) {
            NZynNode* node = manager.CreateNode("K");
            node->AddTakeNode("Take");
            node->SetCurrentTakeNode("Take");
            for (int axis = 0; axis < 9; ++axis) {
                // The cast relies on the nine channel values being consecutive from
                // TakeChannelTranslationX.
                NFCurve* curve = node->GetCurrentTakeNode()->GetNamedCurve(
                    static_cast<NZynTakeChannel>(TakeChannelTranslationX + axis));
                // Keys fall at steps 0, 300, 600 and 900 while the benchmarks run over steps 0 to
                // 999, so the last 99 times lie past the final key.
                for (int k = 0; k < 4; ++k) {
                    const int index = curve->KeyInsert(NTime(k * 300 * Frame));
                    NFCurveKey key;
                    curve->KeyGet(index, key);
                    // The last three channels get keys from 0.5 to 1.5, clear of zero: a draw of
                    // -5 gives 1 - 0.5 = 0.5.
                    key.SetValue(axis >= 6 ? 1.0f + value(random) / 10.0f : value(random));
                    curve->KeySet(index, key);
                }
                curves.push_back(curve);
            }
            int parent = -1;
            if (i > 0) {
                parent = std::uniform_int_distribution<int>(0, i - 1)(random);
                nodes[static_cast<size_t>(parent)]->AddChild(node);
            }
            parents.push_back(parent);
            nodes.push_back(node);
        }
    }
};

KeyedScene& Scene() {
    // Built on the first call, which both benchmarks make before their timed loop, so the setup is
    // not measured.
    static KeyedScene scene;
    return scene;
}

void StampedUpdates(benchmark::State& state) {
    KeyedScene& scene = Scene();
    NZynNode* root = scene.nodes[0];
    int stamp = 0;
    for (auto _ : state) {
        for (int t = 0; t < Times; ++t) {
            root->UpdateLocalMatrix(NTime(t * Frame), true);
            // The local matrices are brought to the new time first, since the global ones are
            // built from them. The stamp starts at 1 and rises with each call, so no value repeats
            // within a run.
            root->UpdateGlobalMatrix(++stamp, true);
        }
        benchmark::DoNotOptimize(scene.nodes.back()->GetGlobalMatrix().Get(3, 0));
    }
    state.counters["node-times/s"] =
        benchmark::Counter(static_cast<double>(Nodes) * Times, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(StampedUpdates)->Unit(benchmark::kMillisecond)->Iterations(1);

void PlainLoop(benchmark::State& state) {
    KeyedScene& scene = Scene();
    std::vector<NZynMatrix> globals(Nodes);
    // Each curve keeps its own hint from one time to the next, so curves do not disturb each
    // other's.
    std::vector<int> hints(scene.curves.size(), 0);
    for (auto _ : state) {
        for (int t = 0; t < Times; ++t) {
            const NTime time(t * Frame);
            for (int i = 0; i < Nodes; ++i) {
                double v[9];
                for (int c = 0; c < 9; ++c) {
                    const size_t at = static_cast<size_t>(i) * 9 + static_cast<size_t>(c);
                    v[c] = scene.curves[at]->Evaluate(time, &hints[at]);
                }
                const NZynMatrix local(NZynVector4(v[0], v[1], v[2], 0), NZynVector4(v[3], v[4], v[5], 0),
                                       NZynVector4(v[6], v[7], v[8], 0));
                const int parent = scene.parents[static_cast<size_t>(i)];
                // The parent's entry was already written for this time because its index is
                // smaller; visiting nodes in another order would mix in matrices of the previous
                // time.
                globals[static_cast<size_t>(i)] =
                    parent < 0 ? local : globals[static_cast<size_t>(parent)] * local;
            }
        }
        benchmark::DoNotOptimize(globals.back().Get(3, 0));
    }
    state.counters["node-times/s"] =
        benchmark::Counter(static_cast<double>(Nodes) * Times, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(PlainLoop)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
