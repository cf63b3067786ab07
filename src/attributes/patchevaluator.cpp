// The patch evaluator: the five patch bases, the span arithmetic by stride and the polynomial tessellation.
#include "attributes/patchevaluator.h"

#include "foundation/memoryrefusal.h"

#include <algorithm>
#include <new>

namespace zyn {

namespace {

// Samples polynomial patches from a table of basis matrices. The patch type setters copy a table
// entry's matrix, order and stride into an evaluator; ComputeExtent turns these and the control
// count into spans and samples, BuildDirection tabulates the basis once for all spans and maps
// each sample to a row and a window of control points, and Tessellate sums over those windows.
// Matrix row b weights the window's control point b, and the stride is how many control points one
// span lies beyond the last.
struct PatchBasis {
    double matrix[16];
    int order;
    unsigned stride;
};

// Indexed by NZynPatchType; row b holds the coefficients of t^3, t^2, t and 1.
// clang-format off
constexpr PatchBasis patchBases[] = {
    // Bezier: cubic Bernstein.
    {{-1.0,  3.0, -3.0, 1.0,
       3.0, -6.0,  3.0, 0.0,
      -3.0,  3.0,  0.0, 0.0,
       1.0,  0.0,  0.0, 0.0}, 4, 3},
    // BezierQuadric: quadratic Bernstein.
    {{0.0,  1.0, -2.0, 1.0,
      0.0, -2.0,  2.0, 0.0,
      0.0,  1.0,  0.0, 0.0,
      0.0,  0.0,  0.0, 0.0}, 3, 2},
    // Cardinal: Catmull-Rom.
    {{-0.5,  1.0, -0.5, 0.0,
       1.5, -2.5,  0.0, 1.0,
      -1.5,  2.0,  0.5, 0.0,
       0.5, -0.5,  0.0, 0.0}, 4, 1},
    // BSpline: uniform cubic.
    {{-1.0 / 6.0,  0.5, -0.5, 1.0 / 6.0,
       0.5,       -1.0,  0.0, 4.0 / 6.0,
      -0.5,        0.5,  0.5, 1.0 / 6.0,
       1.0 / 6.0,  0.0,  0.0, 0.0}, 4, 1},
    // Linear.
    {{0.0, 0.0, -1.0, 1.0,
      0.0, 0.0,  1.0, 0.0,
      0.0, 0.0,  0.0, 0.0,
      0.0, 0.0,  0.0, 0.0}, 2, 1},
};
// clang-format on
constexpr unsigned patchTypeCount = sizeof(patchBases) / sizeof(patchBases[0]);
// The type number indexes the table directly, so a new type needs its entry at the matching place.
static_assert(patchTypeCount == static_cast<unsigned>(NZynPatchType::Linear) + 1);

// The unsigned conversion turns a negative type into a huge index, so one comparison rejects both
// ends.
const PatchBasis* FindBasis(NZynPatchType type) {
    const unsigned index = static_cast<unsigned>(type);
    return index < patchTypeCount ? &patchBases[index] : nullptr;
}

// Horner's scheme: the first Bezier row at t = 0.5 gives ((-0.5 + 3) * 0.5 - 3) * 0.5 + 1 = 0.125.
double Cubic(const double* row, double t) {
    return ((row[0] * t + row[1]) * t + row[2]) * t + row[3];
}

double Quadratic(const double* row, double t) {
    return (row[0] * t + row[1]) * t + row[2];
}

} // namespace

// The resolution is overwritten too, so a caller's own resolution has to be set after the type.
void SetUPatchType(NZynSurfaceEvaluator* evaluator, NZynPatchType type) {
    const PatchBasis* basis = FindBasis(type);
    if (evaluator == nullptr || basis == nullptr) {
        return;
    }
    evaluator->SetUBasisMatrix(basis->matrix);
    evaluator->SetUOrder(basis->order);
    evaluator->SetUStride(basis->stride);
    evaluator->SetUResolution(4);
}

void SetVPatchType(NZynSurfaceEvaluator* evaluator, NZynPatchType type) {
    const PatchBasis* basis = FindBasis(type);
    if (evaluator == nullptr || basis == nullptr) {
        return;
    }
    evaluator->SetVBasisMatrix(basis->matrix);
    evaluator->SetVOrder(basis->order);
    evaluator->SetVStride(basis->stride);
    evaluator->SetVResolution(4);
}

// Needs no null test of its own, because both setters ignore a null evaluator.
NZynPatchEvaluator* CreatePatchEvaluator(NZynPatchType uType, NZynPatchType vType) {
    NZynPatchEvaluator* evaluator = NewOrNoteRefusal<NZynPatchEvaluator>();
    SetUPatchType(evaluator, uType);
    SetVPatchType(evaluator, vType);
    return evaluator;
}

NZynSurfaceEvaluator::Extent NZynPatchEvaluator::ComputeExtent(Axis axis) const {
    const Direction& direction = directions[axis];
    const long long n = direction.count;
    const long long k = direction.order;
    const long long d = direction.stride;
    const long long r = direction.resolution;
    // The stride and the resolution are bounded one by one before their product is formed, so d *
    // r cannot overflow.
    if (!direction.basisSet || k < 1 || k > 4 || r < 1 || d < 1 || n < 1 || d > MaxSampleCount ||
        r > MaxSampleCount || d * r > MaxSampleCount) {
        return {};
    }
    long long spans = 0;
    long long samples = 0;
    if (direction.IsClosed()) {
        if (n < d) {
            return {};
        }
        // A closed Bezier direction of 12 points at r = 4 has 12 / 3 = 4 spans and 4 * 3 * 4 = 48
        // samples.
        spans = n / d;
        samples = spans * d * r;
    } else {
        if (n < k) {
            return {};
        }
        // Seven Bezier points give (7 - 4) / 3 + 1 = 2 spans and 25 samples at r = 4. An eighth
        // point would not complete another span and stays unused.
        spans = (n - k) / d + 1;
        samples = spans * d * r + 1;
    }
    if (samples > MaxSampleCount) {
        return {};
    }
    return {static_cast<int>(spans), static_cast<int>(samples)};
}

void NZynPatchEvaluator::BuildDirection(Axis axis, const Extent& extent, Tables& tables) const {
    const Direction& direction = directions[axis];
    const int perSpan = static_cast<int>(direction.stride) * direction.resolution;
    // The extra row is t = 1, which only the last sample of an open direction uses; elsewhere the
    // end of a span is row 0 of the next.
    const std::size_t values = static_cast<std::size_t>(perSpan) + 1;
    tables.values.resize(4 * values);
    tables.slopes.resize(4 * values);
    for (std::size_t i = 0; i < values; ++i) {
        const double t = static_cast<double>(i) / perSpan;
        for (int b = 0; b < 4; ++b) {
            tables.values[4 * i + b] = Cubic(&direction.basis[4 * b], t);
            tables.slopes[4 * i + b] = Quadratic(&direction.derivative[3 * b], t);
        }
    }
    // Rows of the basis matrix that are all zero add nothing: the window stops after the last other one.
    tables.positions = 0;
    // Linear ends with 2 positions, BezierQuadric with 3 and the other types with 4.
    for (int b = 0; b < 4; ++b) {
        const double* row = &direction.basis[4 * b];
        if (row[0] != 0.0 || row[1] != 0.0 || row[2] != 0.0 || row[3] != 0.0) {
            tables.positions = b + 1;
        }
    }
    // Half the parameter step between neighbouring samples: 1 / 24 for 12 samples a span.
    tables.tangentScale = 0.5 / perSpan;
    const std::size_t samples = static_cast<std::size_t>(extent.samples);
    tables.row.resize(samples);
    tables.window.resize(4 * samples);
    const long long n = direction.count;
    const long long lastSpan = extent.spans - 1;
    for (std::size_t sample = 0; sample < samples; ++sample) {
        // The last sample of an open direction is the end (t = 1) of the last span.
        const long long span = std::min(static_cast<long long>(sample) / perSpan, lastSpan);
        // With the 25 samples above, sample 12 is row 0 of span 1, and sample 24 is held in span 1
        // as row 12.
        tables.row[sample] = static_cast<int>(static_cast<long long>(sample) - span * perSpan);
        const long long first = span * static_cast<long long>(direction.stride);
        for (int c = 0; c < 4; ++c) {
            // The remainder wraps a closed direction: six Cardinal points give span 5 the window
            // 5, 0, 1, 2. It also keeps the entries beyond the used positions within the control
            // points.
            tables.window[4 * sample + c] = static_cast<int>((first + c) % n);
        }
    }
}

// There are no weights here, so the sums are the results without a division; the control points'
// fourth component is not read.
void NZynPatchEvaluator::Tessellate() {
    WalkSamples<true>([&](std::size_t sample, const NZynSampleWindow& window) {
        double point[3] = {0.0, 0.0, 0.0};
        double uTangent[3] = {0.0, 0.0, 0.0};
        double vTangent[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k < window.count; ++k) {
            const NZynVector4& p = controlPoints[window.index[k]];
            for (int c = 0; c < 3; ++c) {
                point[c] += window.point[k] * p[c];
                uTangent[c] += window.uTangent[k] * p[c];
                vTangent[c] += window.vTangent[k] * p[c];
            }
        }
        StoreSample(sample, point, uTangent, vTangent);
    });
}

}  // namespace zyn
