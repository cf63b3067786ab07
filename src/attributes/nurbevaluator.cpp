// The NURBS evaluator: knot spans and their offsets, the guarded Cox-de Boor basis with its derivative, and
// the rational tessellation.
#include "attributes/nurbevaluator.h"

#include "foundation/memoryrefusal.h"

#include <cmath>
#include <new>

namespace zyn {

namespace {

// Turns a rational B-spline surface into sampled points and tangents. SetData takes in the
// caller's arrays and marks what was derived from them as out of date. ComputeExtent checks a
// direction and counts its spans and samples, CheckData vets the weights and the scratch room,
// BuildDirection fills one table row per sample, and Tessellate sums the weighted control points
// over each sample's window. The span walk and the basis recursion index the knots without bounds
// tests, so they need a direction that ComputeExtent has accepted.
constexpr double tolerance = NZynSurfaceEvaluator::Tolerance;

// The basis functions N(mu - k + 1 + c, k) and their derivatives at t, c = 0 to k - 1, on knot interval mu
// (s[mu] to s[mu + 1]) of knot vector s: the recursion starts from N(mu, 1) = 1, the one degree-1 function
// that is not 0 on the sample's own span. Each term is 0 when its denominator is not above the tolerance.
void EvaluateBasis(const double* s, int k, long long mu, double t, double* values, double* slopes) {
    // With k = 2 on a span from 0 to 1, t = 0.25 ends with values 0.75 and 0.25 and slopes -1 and
    // 1.
    double n[4] = {1.0, 0.0, 0.0, 0.0};
    double d[4] = {0.0, 0.0, 0.0, 0.0};
    for (int p = 2; p <= k; ++p) {
        double nextN[4] = {0.0, 0.0, 0.0, 0.0};
        double nextD[4] = {0.0, 0.0, 0.0, 0.0};
        // Level p - 1 holds N(mu - p + 2 + j), j = 0 to p - 2; level p holds N(mu - p + 1 + j), j = 0 to p
        // - 1.
        for (int j = 0; j < p; ++j) {
            const long long i = mu - p + 1 + j;
            if (j >= 1) {
                // Each level starts one function index earlier than the one below, so function i
                // sits at j - 1 there and function i + 1 at j.
                const double left = s[i + p - 1] - s[i];
                if (left > tolerance) {
                    nextN[j] += (t - s[i]) / left * n[j - 1];
                    nextD[j] += (n[j - 1] + (t - s[i]) * d[j - 1]) / left;
                }
            }
            if (j <= p - 2) {
                const double right = s[i + p] - s[i + 1];
                if (right > tolerance) {
                    nextN[j] += (s[i + p] - t) / right * n[j];
                    nextD[j] += ((s[i + p] - t) * d[j] - n[j]) / right;
                }
            }
        }
        // Copied only once the level is complete, because entry j still reads entries j - 1 and j
        // of the level below.
        for (int j = 0; j < 4; ++j) {
            n[j] = nextN[j];
            d[j] = nextD[j];
        }
    }
    for (int c = 0; c < 4; ++c) {
        values[c] = c < k ? n[c] : 0.0;
        slopes[c] = c < k ? d[c] : 0.0;
    }
}

} // namespace

NZynNurbEvaluator* CreateNurbEvaluator(int uOrder, int vOrder) {
    // The orders alone do not make it usable: until SetData supplies knots, ComputeExtent answers
    // an empty extent.
    NZynNurbEvaluator* evaluator = NewOrNoteRefusal<NZynNurbEvaluator>();
    if (evaluator != nullptr) {
        evaluator->SetUOrder(uOrder);
        evaluator->SetVOrder(vOrder);
    }
    return evaluator;
}

int NZynNurbEvaluator::SetData(NZynSurfaceData kind, double* data, int count) {
    const int length = count > 0 ? count : 0;
    switch (kind) {
    case NZynSurfaceData::Weights:
        // The same pointer and length leave the table mark alone; Tessellate reads the weights
        // afresh on each run. Knots always mark the tables, since their values may have changed in
        // place.
        if (data != weights || length != weightCount) {
            MarkTablesStale();
        }
        weights = data;
        weightCount = length;
        break;
    case NZynSurfaceData::UKnots:
        knots[U] = {data, length};
        MarkTablesStale();
        break;
    case NZynSurfaceData::VKnots:
        knots[V] = {data, length};
        MarkTablesStale();
        break;
    case NZynSurfaceData::Scratch:
        scratch = data;
        scratchCount = length;
        break;
    }
    ForgetExtents();
    return 0;
}

long long NZynNurbEvaluator::KnotLength(Axis axis) const {
    const Direction& direction = directions[axis];
    const long long n = direction.count;
    const long long k = direction.order;
    // Seven control points of order 4 need 11 knots when open and 14 when closed.
    return direction.IsClosed() ? n + 2 * k - 1 : n + k;
}

template <class Visit> long long NZynNurbEvaluator::WalkSpans(Axis axis, Visit&& visit) const {
    const int k = directions[axis].order;
    const double* s = knots[axis].values;
    // The usable range leaves out k - 1 knots at either end, which gives n - k + 1 intervals when
    // open and n when closed: 4 and 7 for seven points of order 4.
    const long long intervals = KnotLength(axis) - 2 * k + 1;
    long long spans = 0;
    for (long long m = 0; m < intervals; ++m) {
        const double start = s[k - 1 + m];
        const double length = s[k + m] - start;
        if (length > tolerance) {
            visit(m, start, length);
            ++spans;
        }
    }
    return spans;
}

NZynSurfaceEvaluator::Extent NZynNurbEvaluator::ComputeExtent(Axis axis) const {
    const Direction& direction = directions[axis];
    const long long n = direction.count;
    const int k = direction.order;
    const long long r = direction.resolution;
    // The order is tested before KnotLength is used, and r is bounded so that spans * r stays
    // within 64 bits.
    if (k < 1 || k > 4 || r < 1 || r > MaxSampleCount || n < 1 || (!direction.IsClosed() && n < k)) {
        return {};
    }
    const Knots& vector = knots[axis];
    const long long length = KnotLength(axis);
    if (vector.values == nullptr || vector.count < length) {
        return {};
    }
    for (long long i = 0; i < length; ++i) {
        if (!std::isfinite(vector.values[i]) || (i > 0 && vector.values[i] < vector.values[i - 1])) {
            return {};
        }
    }
    const long long spans = WalkSpans(axis, [](long long, double, double) {});
    // Open knots 0 0 0 0 1 1 2 3 3 3 3 of order 4 have four intervals, one of them empty; at r = 4
    // that makes 3 spans and 13 samples.
    const long long samples = spans * r + (direction.IsClosed() ? 0 : 1);
    if (spans < 1 || samples > MaxSampleCount) {
        return {};
    }
    return {static_cast<int>(spans), static_cast<int>(samples)};
}

bool NZynNurbEvaluator::CheckData() const {
    const long long controlCount = static_cast<long long>(directions[U].count) * directions[V].count;
    // Dividing the scratch length avoids an overflowing product: 16 control points need 48
    // doubles, and 47 / 3 = 15 is refused.
    if (weights == nullptr || weightCount < controlCount || scratch == nullptr ||
        scratchCount / 3 < controlCount) {
        return false;
    }
    for (long long i = 0; i < controlCount; ++i) {
        // The negated comparison also turns away NaN. Positive weights keep the divisor w in
        // Tessellate above 0.
        if (!(weights[i] > 0.0) || !std::isfinite(weights[i])) {
            return false;
        }
    }
    return true;
}

void NZynNurbEvaluator::BuildDirection(Axis axis, const Extent& extent, Tables& tables) const {
    const Direction& direction = directions[axis];
    const int k = direction.order;
    const int r = direction.resolution;
    const long long n = direction.count;
    const std::size_t samples = static_cast<std::size_t>(extent.samples);
    tables.values.resize(4 * samples);
    tables.slopes.resize(4 * samples);
    tables.row.resize(samples);
    tables.window.resize(4 * samples);
    tables.positions = k;
    tables.tangentScale = 1.0;
    // The window's first control point is the running sum of the span offsets, which is the interval
    // number m of the span.
    long long spanNumber = 0;
    std::size_t sample = 0;
    WalkSpans(axis, [&](long long m, double start, double length) {
        ++spanNumber;
        const bool last = spanNumber == extent.spans;
        // The end of an open direction belongs to no following span, so its last span takes one
        // sample more, the + 1 counted in ComputeExtent.
        const int count = last && !direction.IsClosed() ? r + 1 : r;
        // The tolerance in the divisor makes the steps slightly short, so even i = r stays a hair
        // before the closing knot and within its own span.
        const double step = length / (r + tolerance);
        for (int i = 0; i < count; ++i, ++sample) {
            const double t = start + i * step;
            EvaluateBasis(knots[axis].values, k, k - 1 + m, t, &tables.values[4 * sample],
                          &tables.slopes[4 * sample]);
            // Spans may differ in their knots, so no row is shared and the row number is the
            // sample number.
            tables.row[sample] = static_cast<int>(sample);
            for (int c = 0; c < 4; ++c) {
                // Empty intervals still advance m, so the example's windows start at points 0, 2
                // and 3. The remainder wraps a closed direction: with 5 points, m = 4 uses 4, 0,
                // 1, 2.
                tables.window[4 * sample + c] = static_cast<int>((m + c) % n);
            }
        }
    });
}

void NZynNurbEvaluator::Tessellate() {
    const std::size_t controlCount =
        static_cast<std::size_t>(directions[U].count) * static_cast<std::size_t>(directions[V].count);
    // Weighting each control point once up front saves repeating the product for every sample
    // whose window holds it.
    for (std::size_t i = 0; i < controlCount; ++i) {
        for (int c = 0; c < 3; ++c) {
            scratch[3 * i + c] = weights[i] * controlPoints[i][c];
        }
    }
    WalkSamples<true>([&](std::size_t sample, const NZynSampleWindow& window) {
        double sum[3] = {0.0, 0.0, 0.0};
        double uSum[3] = {0.0, 0.0, 0.0};
        double vSum[3] = {0.0, 0.0, 0.0};
        double w = 0.0;
        double uW = 0.0;
        double vW = 0.0;
        for (int k = 0; k < window.count; ++k) {
            const std::size_t index = window.index[k];
            const double* h = &scratch[3 * index];
            for (int c = 0; c < 3; ++c) {
                sum[c] += window.point[k] * h[c];
                uSum[c] += window.uTangent[k] * h[c];
                vSum[c] += window.vTangent[k] * h[c];
            }
            w += window.point[k] * weights[index];
            uW += window.uTangent[k] * weights[index];
            vW += window.vTangent[k] * weights[index];
        }
        double point[3];
        double uTangent[3];
        double vTangent[3];
        for (int c = 0; c < 3; ++c) {
            point[c] = sum[c] / w;
            // Quotient rule, which needs the finished point: with sum 6, w 2, uSum 10 and uW 1 the
            // point is 3 and the tangent (10 - 3 * 1) / 2 = 3.5.
            uTangent[c] = (uSum[c] - point[c] * uW) / w;
            vTangent[c] = (vSum[c] - point[c] * vW) / w;
        }
        StoreSample(sample, point, uTangent, vTangent);
    });
}

}  // namespace zyn
