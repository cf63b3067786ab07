// Helpers of the surface evaluator tests: seeded control grids, a surface with its caller-owned arrays, and
// checks on the links of an evaluation.
#pragma once

#include "attributes/nurbevaluator.h"
#include "attributes/patchevaluator.h"
#include "attributes/weightedlinktable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace zyn;

namespace zyntest {

struct EvaluatorDeleter {
    void operator()(NZynSurfaceEvaluator* evaluator) const { DestroyEvaluator(evaluator); }
};
using PatchPtr = std::unique_ptr<NZynPatchEvaluator, EvaluatorDeleter>;
using NurbPtr = std::unique_ptr<NZynNurbEvaluator, EvaluatorDeleter>;

// Marks the output entries that an evaluation must not touch (w, and everything on refusal).
constexpr double untouched = -12345.0;

// A grid of uCount x vCount points with coordinates in [0, 1) from a seeded generator; w is 1.
inline std::vector<NZynVector4> RandomGrid(int uCount, int vCount, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> coordinate(0.0, 1.0);
    std::vector<NZynVector4> grid(static_cast<std::size_t>(uCount) * vCount);
    for (NZynVector4& point : grid) {
        point.Set(coordinate(random), coordinate(random), coordinate(random), 1.0);
    }
    return grid;
}

// Knots 0, 1, 2, ... of the given length.
inline std::vector<double> UniformKnots(long long length) {
    std::vector<double> knots(static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < knots.size(); ++i) {
        knots[i] = static_cast<double>(i);
    }
    return knots;
}

// The outputs of one evaluation, filled with the untouched mark.
struct Outputs {
    std::vector<NZynVector4> points;
    std::vector<NZynVector4> normals;

    explicit Outputs(std::size_t count)
        : points(count, NZynVector4(untouched, untouched, untouched, untouched)),
          normals(count, NZynVector4(untouched, untouched, untouched, untouched)) {}

    void AttachTo(NZynSurfaceEvaluator& evaluator) {
        evaluator.SetOutputPoints(points.data());
        evaluator.SetOutputNormals(normals.data());
    }
    bool AllUntouched() const {
        for (std::size_t i = 0; i < points.size(); ++i) {
            for (int c = 0; c < 4; ++c) {
                if (points[i][c] != untouched || normals[i][c] != untouched) {
                    return false;
                }
            }
        }
        return true;
    }
};

// A NURBS surface with its caller-owned arrays: uniform open knots, unit weights, a scratch array.
struct NurbsSurface {
    std::vector<NZynVector4> points;
    std::vector<double> uKnots;
    std::vector<double> vKnots;
    std::vector<double> weights;
    std::vector<double> scratch;
    NurbPtr evaluator;

    NurbsSurface(int uCount, int vCount, int uOrder, int vOrder, unsigned seed)
        : points(RandomGrid(uCount, vCount, seed)), weights(points.size(), 1.0), scratch(3 * points.size()),
          evaluator(CreateNurbEvaluator(uOrder, vOrder)) {
        evaluator->SetControlPoints(points.data(), uCount, vCount);
        SetKnots(UniformKnots(evaluator->GetUKnotLength()), UniformKnots(evaluator->GetVKnotLength()));
        SetWeights(weights);
        evaluator->SetData(NZynSurfaceData::Scratch, scratch.data(), static_cast<int>(scratch.size()));
    }
    void SetKnots(std::vector<double> u, std::vector<double> v) {
        uKnots = std::move(u);
        vKnots = std::move(v);
        evaluator->SetData(NZynSurfaceData::UKnots, uKnots.data(), static_cast<int>(uKnots.size()));
        evaluator->SetData(NZynSurfaceData::VKnots, vKnots.data(), static_cast<int>(vKnots.size()));
    }
    void SetWeights(std::vector<double> w) {
        weights = std::move(w);
        evaluator->SetData(NZynSurfaceData::Weights, weights.data(), static_cast<int>(weights.size()));
    }
    std::size_t SampleCount() {
        return static_cast<std::size_t>(evaluator->GetUSampleCount()) * evaluator->GetVSampleCount();
    }
};

// A link table sized for the evaluator's control grid and samples.
inline std::unique_ptr<NZynWeightedLinkTable> MakeLinkTable(NZynSurfaceEvaluator& evaluator,
                                                            int controlCount) {
    return std::make_unique<NZynWeightedLinkTable>(controlCount,
                                                   evaluator.GetUSampleCount() * evaluator.GetVSampleCount());
}

// Every sample's incoming link weights sum to 1 and no link carries a weight of 0.
inline void ExpectLinkSumsOfOne(const NZynWeightedLinkTable& links, double tolerance = 1e-12) {
    for (int sample = 0; sample < links.GetListCount(1); ++sample) {
        ASSERT_GT(links.GetEntryCount(1, sample), 0) << "sample " << sample;
        EXPECT_NEAR(links.SumWeights(1, sample, false), 1.0, tolerance) << "sample " << sample;
        for (int k = 0; k < links.GetEntryCount(1, sample); ++k) {
            EXPECT_NE(links.GetEntry(1, sample, k)->weight, 0.0);
        }
    }
}

// Control points linked to a sample.
inline std::vector<int> LinkedPoints(const NZynWeightedLinkTable& links, int sample) {
    std::vector<int> points;
    for (int k = 0; k < links.GetEntryCount(1, sample); ++k) {
        points.push_back(links.GetEntry(1, sample, k)->index);
    }
    return points;
}

inline void ExpectNear3(const NZynVector4& actual, const NZynVector4& expected, double tolerance) {
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(actual[c], expected[c], tolerance) << "component " << c;
    }
}

} // namespace zyntest
