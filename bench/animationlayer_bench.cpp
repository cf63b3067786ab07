// MergeLayers over one and two hours at 1/30 s: a rotation node with two layers and a translation node with
// one, each merged into its layer 0, against the floor of the same work done by hand in the same run (the
// layers' curves evaluated at every sample, combined and pushed into a std::vector).
#include "animation/animationlayer.h"
#include "animation/fcurvenode.h"
#include "foundation/matrix.h"
#include "foundation/rotationorder.h"
#include "objectmodel/datatype.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace zyn;

namespace {

const NTime Frame{NTime::TicksPerSecond / 30};

struct NodeDeleter {
    void operator()(NFCurveNode* node) const { NFCurveNode::Destroy(node); }
};
using NodePtr = std::unique_ptr<NFCurveNode, NodeDeleter>;

std::vector<NFCurve*> Leaves(NFCurveNode* node) {
    std::vector<NFCurve*> out;
    for (int i = 0; i < node->GetChildCount(); ++i) {
        out.push_back(node->GetChild(i)->FCurveGet());
    }
    return out;
}

// A node of the transform type with the given number of extra layers, one key a second on every channel of
// every layer over the span.
NodePtr MakeNode(const char* typeName, int layers, int seconds) {
    NodePtr node(NFCurveNode::CreateForDataType(FindDataType(typeName), typeName));
    node->EnsureLeafCurves();
    for (int id = 1; id <= layers; ++id) {
        node->AddLayer(id);
    }
    int layer = 0;
    for (NFCurveNode* l = node.get(); l != nullptr; l = l->GetNextLayer(), ++layer) {
        int c = 0;
        for (NFCurve* curve : Leaves(l)) {
            curve->KeyReserve(seconds + 1);
            for (int s = 0; s <= seconds; ++s) {
                curve->KeyAppend(NTime(NTime::TicksPerSecond * s),
                                 static_cast<float>(30.0 * std::sin(0.37 * s + c + layer)));
            }
            ++c;
        }
    }
    return node;
}

struct Scene {
    NodePtr rotation;
    NodePtr translation;
    int seconds;

    explicit Scene(int seconds)
        : rotation(MakeNode("Lcl Rotation", 2, seconds)),
          translation(MakeNode("Lcl Translation", 1, seconds)), seconds(seconds) {}
    std::int64_t Samples() const { return 2 * (static_cast<std::int64_t>(seconds) * 30 + 1); }
};

Scene& SceneOf(int seconds) {
    static Scene hour(3600);
    static Scene twoHours(7200);
    return seconds == 3600 ? hour : twoHours;
}

// What the scene reader does after a take: every layer merged into layer 0 (flag 16), the other layers kept.
// Each iteration merges fresh copies of the nodes, built while the clock is paused.
void MergeBothNodes(benchmark::State& state) {
    int seconds = static_cast<int>(state.range(0));
    NTime stop(NTime::TicksPerSecond * seconds);
    for (auto _ : state) {
        state.PauseTiming();
        NodePtr rotation = MakeNode("Lcl Rotation", 2, seconds);
        NodePtr translation = MakeNode("Lcl Translation", 1, seconds);
        state.ResumeTiming();
        bool a = MergeLayers(rotation.get(), nullptr, 0, LayerMergeReplaceTarget, 0, stop, Frame, nullptr,
                             nullptr, false, nullptr);
        bool b = MergeLayers(translation.get(), nullptr, 0, LayerMergeReplaceTarget, 0, stop, Frame, nullptr,
                             nullptr, false, nullptr);
        benchmark::DoNotOptimize(a && b);
        state.PauseTiming();
        rotation.reset();
        translation.reset();
        state.ResumeTiming();
    }
    state.counters["per sample"] =
        benchmark::Counter(static_cast<double>(2 * (std::int64_t{seconds} * 30 + 1)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The floor: every layer curve evaluated at every sample, rotations combined through matrices in XYZ,
// translations added, the results pushed into plain vectors.
void HandBakedBaseline(benchmark::State& state) {
    Scene& scene = SceneOf(static_cast<int>(state.range(0)));
    std::vector<std::vector<NFCurve*>> rotationLayers;
    for (NFCurveNode* l = scene.rotation.get(); l != nullptr; l = l->GetNextLayer()) {
        rotationLayers.push_back(Leaves(l));
    }
    std::vector<std::vector<NFCurve*>> translationLayers;
    for (NFCurveNode* l = scene.translation.get(); l != nullptr; l = l->GetNextLayer()) {
        translationLayers.push_back(Leaves(l));
    }
    std::int64_t count = static_cast<std::int64_t>(scene.seconds) * 30 + 1;
    NRotationOrder order(0);
    for (auto _ : state) {
        std::vector<double> rotations;
        std::vector<double> translations;
        for (std::int64_t i = 0; i < count; ++i) {
            NTime t = Frame * i;
            double value[3] = {0.0, 0.0, 0.0};
            for (const std::vector<NFCurve*>& layer : rotationLayers) {
                double q[3];
                for (int c = 0; c < 3; ++c) {
                    q[c] = layer[static_cast<std::size_t>(c)]->Evaluate(t);
                }
                double base[16] = {};
                double top[16] = {};
                double product[16] = {};
                order.EulerToMatrix(base, value);
                order.EulerToMatrix(top, q);
                MatrixMultiplyRotation(product, base, top);
                order.MatrixToEuler(value, product);
            }
            rotations.insert(rotations.end(), value, value + 3);
            double sum[3] = {0.0, 0.0, 0.0};
            for (const std::vector<NFCurve*>& layer : translationLayers) {
                for (int c = 0; c < 3; ++c) {
                    sum[c] += layer[static_cast<std::size_t>(c)]->Evaluate(t);
                }
            }
            translations.insert(translations.end(), sum, sum + 3);
        }
        benchmark::DoNotOptimize(rotations.data());
        benchmark::DoNotOptimize(translations.data());
    }
    state.counters["per sample"] =
        benchmark::Counter(static_cast<double>(scene.Samples()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(MergeBothNodes)->Arg(3600)->Arg(7200)->Unit(benchmark::kMillisecond);
BENCHMARK(HandBakedBaseline)->Arg(3600)->Arg(7200)->Unit(benchmark::kMillisecond);
