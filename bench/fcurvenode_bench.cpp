// Benchmarks of curve-node evaluation: a "T" node with one additive layer (six curves of 10,000 cubic
// automatic keys each) evaluated at 1,000,000 sorted times, against the same six curves evaluated directly
// with NFCurve::Evaluate and summed by hand in the same run; and the rotation evaluator of a three-channel
// rotation node with quaternion interpolation, per evaluation, beside the plain channel-by-channel
// evaluation of the same node.
#include "animation/fcurvenode.h"
#include "objectmodel/datatype.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace zyn;

namespace {

constexpr int keyCount = 10'000;
constexpr int sampleCount = 1'000'000;
constexpr std::int64_t framePeriod = NTime::TicksPerSecond / 30;

void FillCurve(NFCurve* curve, unsigned seed, float scale) {
    std::mt19937 random(seed);
    std::normal_distribution<float> step(0.0f, scale);
    float value = 0.0f;
    curve->KeyBulkBegin(keyCount);
    for (int i = 0; i < keyCount; ++i) {
        value += step(random);
        curve->KeyAt(i).Set(NTime(i * framePeriod), value, NFCurveKey::InterpolationCubic,
                            NFCurveKey::TangentAuto);
    }
    curve->KeyBulkEnd(keyCount);
}

// A base node of the data type with one layer; every channel of both layers keyed.
NFCurveNode* MakeLayeredNode(const char* typeName, const char* name, float scale) {
    NFCurveNode* node = NFCurveNode::CreateForDataType(FindDataType(typeName), name);
    node->EnsureLeafCurves();
    node->AddLayer(1);
    unsigned seed = 1;
    for (NFCurveNode* layer = node; layer != nullptr; layer = layer->GetNextLayer()) {
        for (int c = 0; c < layer->GetChildCount(); ++c) {
            FillCurve(layer->GetChild(c)->FCurveGet(), seed++, scale);
        }
    }
    return node;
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

void BM_NodeEvaluateLayeredT(benchmark::State& state) {
    NFCurveNode* node = MakeLayeredNode("Lcl Translation", "T", 1.0f);
    const std::vector<NTime>& times = SortedTimes();
    double values[3];
    for (auto _ : state) {
        double sum = 0.0;
        for (NTime time : times) {
            node->Evaluate(values, time);
            sum += values[0] + values[1] + values[2];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * sampleCount);
    NFCurveNode::Destroy(node);
}
BENCHMARK(BM_NodeEvaluateLayeredT)->Unit(benchmark::kMillisecond);

// Baseline: the six curves of the same node, each with NFCurve::Evaluate, layer added by hand.
void BM_DirectSixCurves(benchmark::State& state) {
    NFCurveNode* node = MakeLayeredNode("Lcl Translation", "T", 1.0f);
    const NFCurve* curves[6];
    for (int c = 0; c < 3; ++c) {
        curves[c] = node->GetChild(c)->FCurveGet();
        curves[c + 3] = node->GetNextLayer()->GetChild(c)->FCurveGet();
    }
    const std::vector<NTime>& times = SortedTimes();
    for (auto _ : state) {
        double sum = 0.0;
        for (NTime time : times) {
            double values[3];
            for (int c = 0; c < 3; ++c) {
                values[c] = curves[c]->Evaluate(time) + curves[c + 3]->Evaluate(time);
            }
            sum += values[0] + values[1] + values[2];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * sampleCount);
    NFCurveNode::Destroy(node);
}
BENCHMARK(BM_DirectSixCurves)->Unit(benchmark::kMillisecond);

// The rotation evaluator between keys (cubic automatic keys of channel 0), one evaluation per time.
void BM_RotationEvaluator(benchmark::State& state) {
    bool spheric = state.range(0) != 0;
    NFCurveNode* node = NFCurveNode::CreateForDataType(FindDataType("Lcl Rotation"), "R");
    node->EnsureLeafCurves();
    for (int c = 0; c < 3; ++c) {
        FillCurve(node->GetChild(c)->FCurveGet(), 40u + static_cast<unsigned>(c), 5.0f);
    }
    node->SetQuaternionInterpolation(spheric);
    const std::vector<NTime>& times = SortedTimes();
    double values[3];
    for (auto _ : state) {
        double sum = 0.0;
        for (NTime time : times) {
            node->EvaluateEx(values, time, nullptr, false);
            sum += values[0] + values[1] + values[2];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * sampleCount);
    NFCurveNode::Destroy(node);
}
BENCHMARK(BM_RotationEvaluator)->Arg(0)->Arg(1)->ArgNames({"spheric"})->Unit(benchmark::kMillisecond);

} // namespace
