// Benchmarks of the surface evaluation, each run at an input and its double so that the time ratio shows
// linear cost: a 64 x 64 NURBS surface tessellated with links at V resolution 8 and 16, against plain
// 16-term window sums with the links pushed into a std::vector; and Normalise of a link table whose row-0
// lists hold 1,000 and 2,000 links, against normalising the same weights held in plain vectors.
#include "attributes/nurbevaluator.h"
#include "attributes/weightedlinktable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

using namespace zyn;

namespace {

constexpr int gridSize = 64;
constexpr int order = 4;
constexpr int uResolution = 4;
constexpr int row0Lists = 16;

struct Grid {
    std::vector<NZynVector4> points;
    std::vector<double> knots;
    std::vector<double> weights;
    std::vector<double> scratch;
};

const Grid& TheGrid() {
    static const Grid grid = [] {
        Grid g;
        std::mt19937 random(7);
        std::uniform_real_distribution<double> coordinate(0.0, 1.0);
        std::uniform_real_distribution<double> weight(0.5, 2.0);
        for (int i = 0; i < gridSize * gridSize; ++i) {
            g.points.emplace_back(coordinate(random), coordinate(random), coordinate(random), 1.0);
            g.weights.push_back(weight(random));
        }
        for (int i = 0; i < gridSize + order; ++i) {
            g.knots.push_back(i);
        }
        g.scratch.resize(3 * g.points.size());
        return g;
    }();
    return grid;
}

int SampleCount(int resolution) {
    return (gridSize - order + 1) * resolution + 1;
}

void NurbsTessellateWithLinks(benchmark::State& state) {
    Grid grid = TheGrid();
    const int vResolution = static_cast<int>(state.range(0));
    const int samples = SampleCount(uResolution) * SampleCount(vResolution);
    std::vector<NZynVector4> points(samples);
    std::vector<NZynVector4> normals(samples);
    for (auto _ : state) {
        NZynNurbEvaluator* evaluator = CreateNurbEvaluator(order, order);
        evaluator->SetUResolution(uResolution);
        evaluator->SetVResolution(vResolution);
        evaluator->SetControlPoints(grid.points.data(), gridSize, gridSize);
        evaluator->SetData(NZynSurfaceData::UKnots, grid.knots.data(), static_cast<int>(grid.knots.size()));
        evaluator->SetData(NZynSurfaceData::VKnots, grid.knots.data(), static_cast<int>(grid.knots.size()));
        evaluator->SetData(NZynSurfaceData::Weights, grid.weights.data(),
                           static_cast<int>(grid.weights.size()));
        evaluator->SetData(NZynSurfaceData::Scratch, grid.scratch.data(),
                           static_cast<int>(grid.scratch.size()));
        evaluator->SetOutputPoints(points.data());
        evaluator->SetOutputNormals(normals.data());
        NZynWeightedLinkTable links(gridSize * gridSize, samples);
        if (!evaluator->Evaluate(&links)) {
            state.SkipWithError("evaluation refused");
        }
        benchmark::DoNotOptimize(points.data());
        DestroyEvaluator(evaluator);
    }
    state.SetItemsProcessed(state.iterations() * samples);
    state.counters["samples"] = samples;
}
BENCHMARK(NurbsTessellateWithLinks)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

// The floor of the same work: per sample a 16-term weighted sum of points and 16 links pushed into one
// std::vector, with the weights already at hand.
void PlainWindowSums(benchmark::State& state) {
    const Grid& grid = TheGrid();
    const int vResolution = static_cast<int>(state.range(0));
    const int uSamples = SampleCount(uResolution);
    const int vSamples = SampleCount(vResolution);
    const int samples = uSamples * vSamples;
    std::vector<NZynVector4> points(samples);
    const double weights[16] = {0.01, 0.05, 0.05, 0.01, 0.05, 0.1,  0.1,  0.05,
                                0.05, 0.1,  0.1,  0.05, 0.01, 0.05, 0.05, 0.01};
    for (auto _ : state) {
        std::vector<std::pair<int, double>> links;
        links.reserve(static_cast<std::size_t>(samples) * 16);
        int sample = 0;
        for (int j = 0; j < vSamples; ++j) {
            const int row = std::min(j / vResolution, gridSize - order);
            for (int i = 0; i < uSamples; ++i, ++sample) {
                const int column = std::min(i / uResolution, gridSize - order);
                double sum[3] = {0.0, 0.0, 0.0};
                for (int a = 0; a < 4; ++a) {
                    for (int b = 0; b < 4; ++b) {
                        const int index = (row + a) * gridSize + column + b;
                        const NZynVector4& p = grid.points[index];
                        for (int c = 0; c < 3; ++c) {
                            sum[c] += weights[4 * a + b] * p[c];
                        }
                        links.emplace_back(index, weights[4 * a + b]);
                    }
                }
                points[sample].Set(sum[0], sum[1], sum[2], 1.0);
            }
        }
        benchmark::DoNotOptimize(links.data());
        benchmark::DoNotOptimize(points.data());
    }
    state.SetItemsProcessed(state.iterations() * samples);
}
BENCHMARK(PlainWindowSums)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

// Row-0 list i links to every row-1 item k with a weight of its own; each row-1 list holds one link a
// row-0 list.
void LinkTableNormalise(benchmark::State& state) {
    const int perList = static_cast<int>(state.range(0));
    NZynWeightedLinkTable table(row0Lists, perList);
    for (int i = 0; i < row0Lists; ++i) {
        for (int k = 0; k < perList; ++k) {
            table.Add(i, k, 1.0 + ((i * 31 + k * 17) % 97) / 97.0);
        }
    }
    bool absolute = false;
    for (auto _ : state) {
        table.Normalise(0, absolute);
        absolute = !absolute;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * row0Lists * perList);
}
BENCHMARK(LinkTableNormalise)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The same weights in plain vectors, each list divided by its sum and the mirror copy written alongside.
void PlainNormalise(benchmark::State& state) {
    const int perList = static_cast<int>(state.range(0));
    std::vector<std::vector<double>> lists(row0Lists, std::vector<double>(perList));
    std::vector<std::vector<double>> mirrors(perList, std::vector<double>(row0Lists));
    for (int i = 0; i < row0Lists; ++i) {
        for (int k = 0; k < perList; ++k) {
            lists[i][k] = 1.0 + ((i * 31 + k * 17) % 97) / 97.0;
        }
    }
    bool absolute = false;
    for (auto _ : state) {
        for (int i = 0; i < row0Lists; ++i) {
            double sum = 0.0;
            for (double w : lists[i]) {
                sum += absolute ? std::fabs(w) : w;
            }
            for (int k = 0; k < perList; ++k) {
                double w = sum == 0.0 ? 0.0 : lists[i][k] / sum;
                w = absolute ? std::fabs(w) : w;
                lists[i][k] = w;
                mirrors[k][i] = w;
            }
        }
        absolute = !absolute;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * row0Lists * perList);
}
BENCHMARK(PlainNormalise)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace
