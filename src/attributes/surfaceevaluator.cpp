// The surface evaluator base: settings and stale marks, validated evaluation, tangent buffers, collapsed
// edges with their normal repair, and the link pass.
#include "attributes/surfaceevaluator.h"

#include "attributes/weightedlinktable.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace zyn {

// Turns a grid of control points into surface points, normals and tangents, leaving the spans,
// basis tables and tessellation to derived classes. Setters store values and mark what they
// invalidate: cached extents, basis tables or collapsed-edge flags. Evaluate then checks the
// input, rebuilds what is stale, tessellates, repairs the normals along collapsed edges and, if
// asked, records links. The order matters, since the repair and the link pass read tangents and
// tables left by the earlier steps.
NZynSurfaceEvaluator::~NZynSurfaceEvaluator() = default;

void DestroyEvaluator(NZynSurfaceEvaluator* evaluator) {
    delete evaluator;
}

void NZynSurfaceEvaluator::ForgetExtents() {
    directions[U].extentKnown = false;
    directions[V].extentKnown = false;
}

void NZynSurfaceEvaluator::SetClosed(Axis axis, int closed) {
    Direction& direction = directions[axis];
    // Only 1 means closed, so going from 0 to 2 changes the stored value but leaves the tables
    // usable.
    if ((closed == 1) != direction.IsClosed()) {
        tablesStale = true;
    }
    direction.closed = closed;
    direction.extentKnown = false;
}

void NZynSurfaceEvaluator::SetResolution(Axis axis, int resolution) {
    directions[axis].resolution = resolution;
    directions[axis].extentKnown = false;
    tablesStale = true;
}

void NZynSurfaceEvaluator::SetOrder(Axis axis, int order) {
    if (order != directions[axis].order) {
        tablesStale = true;
    }
    directions[axis].order = order;
    directions[axis].extentKnown = false;
}

void NZynSurfaceEvaluator::SetStride(Axis axis, unsigned stride) {
    directions[axis].stride = stride;
    directions[axis].extentKnown = false;
    tablesStale = true;
}

void NZynSurfaceEvaluator::SetBasisMatrix(Axis axis, const double* matrix) {
    if (matrix == nullptr) {
        return;
    }
    Direction& direction = directions[axis];
    std::copy(matrix, matrix + 16, direction.basis);
    // Differentiates each cubic row: coefficients (-0.5, 1, -0.5, 0) become (-1.5, 2, -0.5) for
    // t^2, t and 1.
    for (int b = 0; b < 4; ++b) {
        direction.derivative[3 * b] = 3.0 * matrix[4 * b];
        direction.derivative[3 * b + 1] = 2.0 * matrix[4 * b + 1];
        direction.derivative[3 * b + 2] = matrix[4 * b + 2];
    }
    direction.basisSet = true;
    direction.extentKnown = false;
    tablesStale = true;
}

void NZynSurfaceEvaluator::SetTension(Axis axis, double a) {
    // With a = 1, s is 0.5 and the second row is (1.5, -2.5, 0, 1). For any s the first three
    // columns sum to 0 and the last to 1, so the four weights add up to 1 at every t.
    const double s = a / 2.0;
    // clang-format off
    const double matrix[16] = {-s,      2.0 * s,       -s,  0.0,
                               2.0 - s, s - 3.0,       0.0, 1.0,
                               s - 2.0, 3.0 - 2.0 * s, s,   0.0,
                               s,       -s,            0.0, 0.0};
    // clang-format on
    SetBasisMatrix(axis, matrix);
    // The matrix describes four window positions that advance one control point per span, so order
    // and stride are set to match.
    SetOrder(axis, 4);
    SetStride(axis, 1);
}

int NZynSurfaceEvaluator::SetControlPoints(const NZynVector4* points, int uCount, int vCount) {
    controlPoints = points;
    // The basis tables depend on the counts and not on the positions, so a new array of the same
    // size keeps them.
    if (uCount != builtCount[U] || vCount != builtCount[V]) {
        tablesStale = true;
    }
    directions[U].count = uCount;
    directions[V].count = vCount;
    // Marked even for the same pointer, as the points may have moved. After moving points in
    // place, call SetControlPoints again, or the collapsed-edge flags keep their old answer.
    edgesStale = true;
    ForgetExtents();
    return 0;
}

int NZynSurfaceEvaluator::SetData(NZynSurfaceData, double*, int) {
    return 0;
}

// Computes the extent on first use and keeps it until a setter or Evaluate clears the known mark.
const NZynSurfaceEvaluator::Extent& NZynSurfaceEvaluator::GetExtent(Axis axis) {
    Direction& direction = directions[axis];
    if (!direction.extentKnown) {
        direction.extent = ComputeExtent(axis);
        direction.extentKnown = true;
    }
    return direction.extent;
}

bool NZynSurfaceEvaluator::Evaluate(NZynWeightedLinkTable* links) {
    // Everything is checked afresh: the caller's arrays may have changed since the counts were cached.
    ForgetExtents();
    const Extent u = GetExtent(U);
    const Extent v = GetExtent(V);
    if (u.samples < 1 || v.samples < 1) {
        return false;
    }
    // Widened before multiplying: 65536 x 65536 samples would overflow an int and could slip past
    // the limit.
    const long long total = static_cast<long long>(u.samples) * v.samples;
    if (total > MaxSampleCount) {
        return false;
    }
    if (controlPoints == nullptr || outputPoints == nullptr || outputNormals == nullptr || !CheckData()) {
        return false;
    }
    if (links != nullptr) {
        const long long controlCount = static_cast<long long>(directions[U].count) * directions[V].count;
        // Row 0 needs a list per control point and row 1 a list per sample; testing this here lets
        // a short table fail before any output is written.
        if (links->GetListCount(0) < controlCount || links->GetListCount(1) < total) {
            return false;
        }
    }
    if (!PrepareTables(u, v)) {
        return false;
    }
    // The flags must be current before the repair below reads them.
    if (edgesStale) {
        UpdateCollapsedEdges();
    }
    Tessellate();
    RepairCollapsedNormals();
    return links == nullptr || BuildLinks(*links);
}

// Builds the tables and tangent buffers in locals and moves them into place only when all
// allocations have succeeded, so running out of memory leaves the previous set whole.
bool NZynSurfaceEvaluator::PrepareTables(const Extent& u, const Extent& v) {
    if (!tablesStale && builtSamples[U] == u.samples && builtSamples[V] == v.samples &&
        builtCount[U] == directions[U].count && builtCount[V] == directions[V].count) {
        return true;
    }
    const std::size_t total = static_cast<std::size_t>(u.samples) * static_cast<std::size_t>(v.samples);
    try {
        Tables built[2];
        BuildDirection(U, u, built[U]);
        BuildDirection(V, v, built[V]);
        std::vector<NZynVector4> newUTangents(total);
        std::vector<NZynVector4> newVTangents(total);
        tables[U] = std::move(built[U]);
        tables[V] = std::move(built[V]);
        uTangents = std::move(newUTangents);
        vTangents = std::move(newVTangents);
    } catch (const std::bad_alloc&) {
        // The old tables still match the old built counts, but not necessarily the current
        // settings, so the next evaluation has to try again.
        tablesStale = true;
        return false;
    }
    builtSamples[U] = u.samples;
    builtSamples[V] = v.samples;
    builtCount[U] = directions[U].count;
    builtCount[V] = directions[V].count;
    tablesStale = false;
    return true;
}

// Writes x, y and z only, leaving w of the caller's arrays alone. The normal is the plain cross
// product, not scaled to unit length here, and vanishes where either tangent is zero;
// RepairCollapsedNormals deals with that along collapsed edges.
void NZynSurfaceEvaluator::StoreSample(std::size_t sample, const double* point, const double* uTangent,
                                       const double* vTangent) {
    NZynVector4& out = outputPoints[sample];
    NZynVector4& du = uTangents[sample];
    NZynVector4& dv = vTangents[sample];
    for (int c = 0; c < 3; ++c) {
        out[c] = point[c];
        du[c] = uTangent[c];
        dv[c] = vTangent[c];
    }
    const NZynVector4 normal = dv.CrossProduct(du);
    NZynVector4& outNormal = outputNormals[sample];
    for (int c = 0; c < 3; ++c) {
        outNormal[c] = normal[c];
    }
}

namespace {

// True when, for each of x, y and z, the absolute steps along the line sum to less than the tolerance.
bool IsLineCollapsed(const NZynVector4* points, std::size_t first, std::size_t step, std::size_t count) {
    // Summing absolute steps, not comparing the ends, keeps a line that goes out and back from
    // counting as collapsed: x values 0, 1, 0 give 2. A line of one point has no steps and does
    // count.
    double sums[3] = {0.0, 0.0, 0.0};
    for (std::size_t k = 1; k < count; ++k) {
        const NZynVector4& a = points[first + (k - 1) * step];
        const NZynVector4& b = points[first + k * step];
        for (int c = 0; c < 3; ++c) {
            sums[c] += std::fabs(b[c] - a[c]);
        }
    }
    return sums[0] < NZynSurfaceEvaluator::Tolerance && sums[1] < NZynSurfaceEvaluator::Tolerance &&
           sums[2] < NZynSurfaceEvaluator::Tolerance;
}

} // namespace

void NZynSurfaceEvaluator::UpdateCollapsedEdges() {
    const int uCount = directions[U].count;
    const int vCount = directions[V].count;
    // Returning with the stale mark still set makes CollapsedFlag answer false until there is a
    // grid to test.
    if (controlPoints == nullptr || uCount < 1 || vCount < 1) {
        return;
    }
    const std::size_t nu = static_cast<std::size_t>(uCount);
    const std::size_t nv = static_cast<std::size_t>(vCount);
    auto column = [&](std::size_t u) { return IsLineCollapsed(controlPoints, u, nu, nv); };
    auto row = [&](std::size_t v) { return IsLineCollapsed(controlPoints, v * nu, 1, nu); };
    // An edge counts as collapsed when its own line or the one next to it is. The size tests keep
    // a grid one point wide from reading a second line that does not exist. In a grid of 4 x 3
    // points, column 1 is made of points 1, 5 and 9.
    collapsed[0] = column(0) || (nu > 1 && column(1));
    collapsed[1] = (nu > 1 && column(nu - 2)) || column(nu - 1);
    collapsed[2] = row(0) || (nv > 1 && row(1));
    collapsed[3] = (nv > 1 && row(nv - 2)) || row(nv - 1);
    edgesStale = false;
}

// Refreshes the flags on demand, so the answer is available before any evaluation.
bool NZynSurfaceEvaluator::CollapsedFlag(int which) {
    if (edgesStale) {
        UpdateCollapsedEdges();
    }
    return !edgesStale && collapsed[which];
}

// Along a collapsed edge the tangent that runs with the edge shrinks to nothing, and so does the
// normal. The repair borrows that tangent from the neighbouring sample, crosses it with the other
// tangent at the edge, and gives the whole edge this one normal. It reads tangents and never
// normals, so the four blocks do not disturb each other's input; at a shared corner the last block
// to run wins.
void NZynSurfaceEvaluator::RepairCollapsedNormals() {
    const std::size_t nu = static_cast<std::size_t>(builtSamples[U]);
    const std::size_t nv = static_cast<std::size_t>(builtSamples[V]);
    // A direction of one sample has no second sample; its tangents are taken at the one there is.
    auto at = [&](std::size_t i, std::size_t j) { return std::min(j, nv - 1) * nu + std::min(i, nu - 1); };
    auto cross = [&](std::size_t vSample, std::size_t uSample) {
        return vTangents[vSample].CrossProduct(uTangents[uSample]);
    };
    auto write = [&](std::size_t sample, const NZynVector4& normal) {
        for (int c = 0; c < 3; ++c) {
            outputNormals[sample][c] = normal[c];
        }
    };
    if (collapsed[0]) {
        const NZynVector4 normal = cross(at(1, 0), at(0, 0));
        for (std::size_t j = 0; j < nv; ++j) {
            write(at(0, j), normal);
        }
    }
    if (collapsed[1]) {
        // With 5 samples a row, the V tangent comes from sample 3 and the U tangent from sample 4,
        // the edge itself.
        const NZynVector4 normal = cross(at(nu >= 2 ? nu - 2 : 0, 0), at(nu - 1, 0));
        for (std::size_t j = 0; j < nv; ++j) {
            write(at(nu - 1, j), normal);
        }
    }
    if (collapsed[2]) {
        // Here the edge runs along U, so the U tangent is the borrowed one, taken from the second
        // sample row.
        const NZynVector4 normal = cross(at(0, 0), at(0, 1));
        for (std::size_t i = 0; i < nu; ++i) {
            write(at(i, 0), normal);
        }
    }
    if (collapsed[3]) {
        const NZynVector4 normal = cross(at(0, nv - 1), at(0, nv >= 2 ? nv - 2 : 0));
        for (std::size_t i = 0; i < nu; ++i) {
            write(at(i, nv - 1), normal);
        }
    }
}

bool NZynSurfaceEvaluator::BuildLinks(NZynWeightedLinkTable& links) const {
    const double* factors = GetLinkFactors();
    bool added = true;
    // Tangent weights are not needed for links, so the walk skips computing them.
    WalkSamples<false>([&](std::size_t sample, const NZynSampleWindow& window) {
        for (int k = 0; k < window.count; ++k) {
            const double weight =
                factors != nullptr ? window.point[k] * factors[window.index[k]] : window.point[k];
            // Zero weights make no link. A refused link does not stop the walk: the remaining ones
            // are still tried, and the result only reports that some are missing. A point weight
            // of 0.25 with a factor of 2 is stored as 0.5.
            if (weight != 0.0 &&
                !links.Add(static_cast<int>(window.index[k]), static_cast<int>(sample), weight)) {
                added = false;
            }
        }
    });
    return added;
}

}  // namespace zyn
