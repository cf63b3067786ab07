// Benchmarks of the curve filters on curves of 100,000 and 200,000 keys (the matrix converter: samples),
// each with an input that loads its hot path: short flat runs for the constant key reducer, disjoint key
// times for the key synchroniser, a smooth curve with noise for the key reducer, large steps for the gimbal
// killer and wrapping angles for the unroll. The time of the larger size over the smaller one shows that
// each grows linearly; the baseline in the same run copies the same keys with NFCurve::CopyFrom, the least
// any filter that rewrites a curve does.
#include "animation/fcurvefiltergimbal.h"
#include "animation/fcurvefilterkeys.h"
#include "animation/fcurvefiltermatrix.h"
#include "animation/fcurvefilterreduce.h"
#include "animation/fcurvenode.h"
#include "foundation/matrix.h"
#include "objectmodel/datatype.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace zyn;

namespace {

constexpr std::int64_t Frame = NTime::TicksPerSecond / 30;

// The allocator keeps what the iterations free (no trimming of the heap, no separate mappings for large
// blocks), so that each iteration measures the filter rather than the kernel handing the same pages back.
const bool KeepFreedMemory = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    return true;
}();

struct CurveDeleter {
    void operator()(NFCurve* curve) const { NFCurve::Destroy(curve); }
};
using CurvePtr = std::unique_ptr<NFCurve, CurveDeleter>;
struct NodeDeleter {
    void operator()(NFCurveNode* node) const { NFCurveNode::Destroy(node); }
};
using NodePtr = std::unique_ptr<NFCurveNode, NodeDeleter>;

// n cubic automatic keys at times (i * step + offset) frames with values from the function.
void Fill(NFCurve* curve, int n, const std::function<float(int)>& value, int step = 1, int offset = 0) {
    curve->KeyBulkBegin(n);
    for (int i = 0; i < n; ++i) {
        curve->KeyAt(i).Set(NTime((static_cast<std::int64_t>(i) * step + offset) * Frame), value(i));
    }
    curve->KeyBulkEnd(n);
}

CurvePtr NoisySine(int n) {
    CurvePtr curve(NFCurve::Create());
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 0.4f);
    Fill(curve.get(), n, [&](int i) { return 5.0f * std::sin(i * 0.01f) + noise(random); });
    return curve;
}

// A rotation node whose angles take random steps of up to the given size, wrapped into [-180, 180].
NodePtr RotationNode(int n, double step, unsigned seed) {
    NodePtr node(NFCurveNode::CreateForDataType(FindDataType("Lcl Rotation"), "R"));
    node->EnsureLeafCurves();
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> delta(-step, step);
    for (int c = 0; c < 3; ++c) {
        double angle = 0.0;
        Fill(node->GetChild(c)->FCurveGet(), n, [&](int) {
            angle += delta(random);
            return static_cast<float>(std::remainder(angle, 360.0));
        });
    }
    return node;
}

void SetSize(benchmark::State& state) {
    state.counters["keys"] = static_cast<double>(state.range(0));
}

// ---- Baseline ----

void BM_BaselineCopyKeys(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CurvePtr source = NoisySine(n);
    CurvePtr copy(NFCurve::Create());
    for (auto _ : state) {
        copy->CopyFrom(*source, true);
        benchmark::DoNotOptimize(copy->KeyGetCount());
    }
    SetSize(state);
}

// Runs the filter on a fresh copy of the input in every iteration; the copy is not timed.
template <class Run> void OnCopies(benchmark::State& state, const NFCurve& input, Run run) {
    CurvePtr work(NFCurve::Create());
    for (auto _ : state) {
        state.PauseTiming();
        work->CopyFrom(input, true);
        state.ResumeTiming();
        benchmark::DoNotOptimize(run(*work));
    }
    SetSize(state);
}

template <class Run> void OnNodeCopies(benchmark::State& state, const NFCurveNode& input, Run run) {
    for (auto _ : state) {
        state.PauseTiming();
        NodePtr work(input.Clone(false));
        state.ResumeTiming();
        benchmark::DoNotOptimize(run(*work));
        state.PauseTiming();
        work.reset();
        state.ResumeTiming();
    }
    SetSize(state);
}

// ---- Filters ----

void BM_TimeShiftAndScale(benchmark::State& state) {
    CurvePtr input = NoisySine(static_cast<int>(state.range(0)));
    NFCurveFilterTimeShiftAndScale filter;
    filter.SetShift(NTime(12345));
    filter.SetScale(0.75);
    OnCopies(state, *input, [&](NFCurve& curve) { return filter.Apply(curve); });
}

void BM_KeyReducer(benchmark::State& state) {
    CurvePtr input = NoisySine(static_cast<int>(state.range(0)));
    NFCurveFilterKeyReducer filter;
    filter.SetPrecision(0.5);
    OnCopies(state, *input, [&](NFCurve& curve) { return filter.Apply(curve); });
}

void BM_KeySync(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // Three curves with disjoint, interleaved key times: every curve gets every other curve's keys.
    CurvePtr inputs[3];
    for (int c = 0; c < 3; ++c) {
        inputs[c].reset(NFCurve::Create());
        Fill(
            inputs[c].get(), n, [&](int i) { return static_cast<float>((i * (c + 3)) % 17); }, 3, c);
    }
    CurvePtr work[3] = {CurvePtr(NFCurve::Create()), CurvePtr(NFCurve::Create()),
                        CurvePtr(NFCurve::Create())};
    NFCurve* curves[3] = {work[0].get(), work[1].get(), work[2].get()};
    NFCurveFilterKeySync filter;
    for (auto _ : state) {
        state.PauseTiming();
        for (int c = 0; c < 3; ++c) {
            work[c]->CopyFrom(*inputs[c], true);
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(filter.Apply(curves, 3));
    }
    SetSize(state);
}

void BM_ConstantKeyReducer(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // Flat runs of three to five keys between steps.
    CurvePtr input(NFCurve::Create());
    std::mt19937 random(3);
    std::uniform_int_distribution<int> run(3, 5);
    int left = 0;
    float level = 0.0f;
    Fill(input.get(), n, [&](int) {
        if (left-- == 0) {
            left = run(random) - 1;
            level += 1.0f;
        }
        return level;
    });
    for (int i = 0; i < n; ++i) {
        input->KeyAt(i).SetInterpolation(NFCurveKey::InterpolationLinear);
    }
    NFCurveFilterConstantKeyReducer filter;
    OnCopies(state, *input, [&](NFCurve& curve) { return filter.Apply(curve); });
}

void BM_Resample(benchmark::State& state) {
    CurvePtr input = NoisySine(static_cast<int>(state.range(0)));
    NFCurveFilterResample filter;
    filter.SetPeriod(NTime(Frame / 2));
    OnCopies(state, *input, [&](NFCurve& curve) { return filter.Apply(curve); });
}

void BM_Unroll(benchmark::State& state) {
    NodePtr input = RotationNode(static_cast<int>(state.range(0)), 60.0, 5);
    NFCurveFilterUnroll filter;
    OnNodeCopies(state, *input, [&](NFCurveNode& node) { return filter.Apply(node, true); });
}

void BM_GimbleKiller(benchmark::State& state) {
    NodePtr input = RotationNode(static_cast<int>(state.range(0)), 40.0, 7);
    NFCurveFilterGimbleKiller filter;
    OnNodeCopies(state, *input, [&](NFCurveNode& node) { return filter.Apply(node, true); });
}

void BM_MatrixConverter(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    NodePtr input(NFCurveNode::Create("Transform", nullptr, NFCurveNode::LayerAdditive, 0));
    unsigned seed = 11;
    for (const char* type : {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"}) {
        NFCurveNode* channel = NFCurveNode::CreateForDataType(FindDataType(type), type[4] == 'T'   ? "T"
                                                                                  : type[4] == 'R' ? "R"
                                                                                                   : "S");
        channel->EnsureLeafCurves();
        for (int c = 0; c < 3; ++c) {
            std::mt19937 random(seed++);
            std::uniform_real_distribution<float> value(1.0f, 2.0f);
            // Keys every tenth frame: the converter samples every frame, n samples in all.
            Fill(
                channel->GetChild(c)->FCurveGet(), n / 10 + 1, [&](int) { return value(random); }, 10);
        }
        input->AddChild(channel);
    }
    NFCurveFilterMatrixConverter filter;
    double offset[16];
    MatrixIdentity(offset);
    MatrixSetTranslation(offset, 1.0, 2.0, 3.0);
    filter.SetSourceMatrix(0, offset);
    double pivot[16];
    MatrixIdentity(pivot);
    EulerXYZToMatrix(pivot, 0.0, 0.0, 30.0);
    filter.SetDestinationMatrix(3, pivot);
    filter.SetResamplingPeriod(NTime(Frame));
    OnNodeCopies(state, *input, [&](NFCurveNode& node) { return filter.Apply(node, true); });
}

} // namespace

#define SIZES ->Arg(100'000)->Arg(200'000)->Unit(benchmark::kMillisecond)->MinTime(0.5)
BENCHMARK(BM_BaselineCopyKeys) SIZES;
BENCHMARK(BM_TimeShiftAndScale) SIZES;
BENCHMARK(BM_KeyReducer) SIZES;
BENCHMARK(BM_KeySync) SIZES;
BENCHMARK(BM_ConstantKeyReducer) SIZES;
BENCHMARK(BM_Resample) SIZES;
BENCHMARK(BM_Unroll) SIZES;
BENCHMARK(BM_GimbleKiller) SIZES;
BENCHMARK(BM_MatrixConverter) SIZES;
