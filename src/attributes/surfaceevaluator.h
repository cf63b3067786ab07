// NZynSurfaceEvaluator: the base of the patch and NURBS evaluators. It keeps the settings of both
// directions, the sample grid arithmetic, the per-direction basis tables, the traversal of the control grid
// with a 4 x 4 window, the collapsed-edge flags with the repair of their normals, and the link pass.
#pragma once

#include "foundation/vector.h"

#include <cstddef>
#include <vector>

namespace zyn {

class NZynWeightedLinkTable;

// The bases of a patch direction, numbered as the patch attribute stores them.
enum class NZynPatchType : unsigned {
    Bezier = 0,
    BezierQuadric = 1,
    Cardinal = 2,
    BSpline = 3,
    Linear = 4,
};

// What SetData hands over.
enum class NZynSurfaceData : int {
    Weights = 0, // one rational weight per control point
    UKnots = 1,
    VKnots = 2,
    Scratch = 5, // three doubles per control point of working storage
};

// The window of one sample: the control points that shape it (as indices into the control grid) with
// their point weights and, when asked for, their U and V tangent weights. Positions whose basis is
// structurally zero are left out.
struct NZynSampleWindow {
    int count = 0;
    std::size_t index[16] = {};
    double point[16] = {};
    double uTangent[16] = {};
    double vTangent[16] = {};
};

class NZynSurfaceEvaluator {
public:
    // Largest number of samples an evaluation produces (2048 x 2048).
    static constexpr long long MaxSampleCount = 1LL << 22;
    // Absolute tolerance of the knot spans, the basis recursion and the collapsed-edge test.
    static constexpr double Tolerance = 1e-8;

    virtual ~NZynSurfaceEvaluator();
    NZynSurfaceEvaluator(const NZynSurfaceEvaluator&) = delete;
    NZynSurfaceEvaluator& operator=(const NZynSurfaceEvaluator&) = delete;

    // Samples the surface into the output points and normals (x, y and z; w is not written) and, when a
    // table is given, adds the links from control points (row 0) to samples (row 1). Answers false without
    // writing anything when a setting or an array is invalid, when the table has too few lists, or when
    // memory for the tables runs out; false after writing when the table runs out of memory for links.
    bool Evaluate(NZynWeightedLinkTable* links);

    // 1 closes the direction (its last span wraps to its first control points); any other value opens it.
    void SetUClosed(int closed) { SetClosed(U, closed); }
    void SetVClosed(int closed) { SetClosed(V, closed); }
    // Subdivisions per control-point stride; marks the tables stale.
    void SetUResolution(int resolution) { SetResolution(U, resolution); }
    void SetVResolution(int resolution) { SetResolution(V, resolution); }
    void SetUOrder(int order) { SetOrder(U, order); }
    void SetVOrder(int order) { SetOrder(V, order); }
    void SetUStride(unsigned stride) { SetStride(U, stride); }
    void SetVStride(unsigned stride) { SetStride(V, stride); }
    // Sixteen doubles, row b holding the coefficients of t^3, t^2, t and 1 of the b-th window position's
    // basis function; the derivative matrix follows from it.
    void SetUBasisMatrix(const double* matrix) { SetBasisMatrix(U, matrix); }
    void SetVBasisMatrix(const double* matrix) { SetBasisMatrix(V, matrix); }
    // The cardinal basis with s = a / 2 (a = 1 gives the Catmull-Rom basis), order 4, stride 1.
    void SetUTension(double a) { SetTension(U, a); }
    void SetVTension(double a) { SetTension(V, a); }

    // The caller's control grid, row after row (point (u, v) at v x U count + u); it must hold U count x V
    // count points and stay valid until the evaluation that uses it returns. Answers 0.
    int SetControlPoints(const NZynVector4* points, int uCount, int vCount);
    // NURBS data (see NZynNurbEvaluator); count is the number of doubles the array holds. The patch form
    // ignores it. Answers 0.
    virtual int SetData(NZynSurfaceData kind, double* data, int count);
    // The caller's arrays, with room for U sample count x V sample count entries.
    void SetOutputPoints(NZynVector4* points) { outputPoints = points; }
    void SetOutputNormals(NZynVector4* normals) { outputNormals = normals; }

    // Samples per row and number of sample rows; 0 when the direction's settings are invalid.
    int GetUSampleCount() { return GetExtent(U).samples; }
    int GetVSampleCount() { return GetExtent(V).samples; }
    // Spans of the direction; 0 when its settings are invalid.
    int GetUSpanCount() { return GetExtent(U).spans; }
    int GetVSpanCount() { return GetExtent(V).spans; }

    bool IsUStartCollapsed() { return CollapsedFlag(0); }
    bool IsUEndCollapsed() { return CollapsedFlag(1); }
    bool IsVStartCollapsed() { return CollapsedFlag(2); }
    bool IsVEndCollapsed() { return CollapsedFlag(3); }

    int GetUClosed() const { return directions[U].closed; }
    int GetVClosed() const { return directions[V].closed; }
    int GetUOrder() const { return directions[U].order; }
    int GetVOrder() const { return directions[V].order; }
    int GetUResolution() const { return directions[U].resolution; }
    int GetVResolution() const { return directions[V].resolution; }
    unsigned GetUStride() const { return directions[U].stride; }
    unsigned GetVStride() const { return directions[V].stride; }
    const double* GetUBasisMatrix() const { return directions[U].basis; }
    const double* GetVBasisMatrix() const { return directions[V].basis; }
    // The tangents of the last evaluation, one a sample in output order (x, y and z); null before one.
    const NZynVector4* GetUTangents() const { return uTangents.empty() ? nullptr : uTangents.data(); }
    const NZynVector4* GetVTangents() const { return vTangents.empty() ? nullptr : vTangents.data(); }
    // True when the next evaluation rebuilds the basis tables.
    bool AreTablesStale() const { return tablesStale; }

protected:
    enum Axis { U = 0, V = 1 };

    // Spans and samples of one direction; both 0 when its settings are invalid.
    struct Extent {
        int spans = 0;
        int samples = 0;
    };

    // The settings of one direction.
    struct Direction {
        int closed = 0;
        int order = 4;
        int resolution = 4;
        unsigned stride = 1;
        int count = 0;
        bool basisSet = false;
        double basis[16] = {};
        double derivative[12] = {};
        bool extentKnown = false;
        Extent extent;

        bool IsClosed() const { return closed == 1; }
    };

    // The tables of one direction: basis and derivative values (4 a table row), and for each sample along
    // the direction its table row and the control-point line of each window position.
    struct Tables {
        std::vector<double> values;
        std::vector<double> slopes;
        std::vector<int> row;
        std::vector<int> window;
        int positions = 0;
        double tangentScale = 1.0;
    };

    NZynSurfaceEvaluator() = default;

    // The direction's spans and samples from its current settings.
    virtual Extent ComputeExtent(Axis axis) const = 0;
    // Checks the data beyond the settings (the NURBS weights and scratch) before anything is written.
    virtual bool CheckData() const { return true; }
    // Builds the direction's tables for the extent in force; may throw std::bad_alloc.
    virtual void BuildDirection(Axis axis, const Extent& extent, Tables& tables) const = 0;
    // Points, tangent buffers and normals of every sample.
    virtual void Tessellate() = 0;
    // Factors by control point of the link weights, or null.
    virtual const double* GetLinkFactors() const { return nullptr; }

    void MarkTablesStale() { tablesStale = true; }
    void ForgetExtents();
    // Stores the sample's point, tangents and normal = V tangent x U tangent.
    void StoreSample(std::size_t sample, const double* point, const double* uTangent, const double* vTangent);

    // Visits every sample in output order (U fastest) with its window.
    template <bool withTangents, class Visit> void WalkSamples(Visit&& visit) const;

    Direction directions[2];
    const NZynVector4* controlPoints = nullptr;
    NZynVector4* outputPoints = nullptr;
    NZynVector4* outputNormals = nullptr;

private:
    void SetClosed(Axis axis, int closed);
    void SetResolution(Axis axis, int resolution);
    void SetOrder(Axis axis, int order);
    void SetStride(Axis axis, unsigned stride);
    void SetBasisMatrix(Axis axis, const double* matrix);
    void SetTension(Axis axis, double a);
    const Extent& GetExtent(Axis axis);
    bool CollapsedFlag(int which);

    bool PrepareTables(const Extent& u, const Extent& v);
    void UpdateCollapsedEdges();
    void RepairCollapsedNormals();
    bool BuildLinks(NZynWeightedLinkTable& links) const;

    Tables tables[2];
    std::vector<NZynVector4> uTangents;
    std::vector<NZynVector4> vTangents;
    // The sample counts and control counts the tables were built for.
    int builtSamples[2] = {0, 0};
    int builtCount[2] = {0, 0};
    bool tablesStale = true;
    bool edgesStale = true;
    bool collapsed[4] = {false, false, false, false};
};

// Deletes either evaluator; null is ignored.
void DestroyEvaluator(NZynSurfaceEvaluator* evaluator);

template <bool withTangents, class Visit> void NZynSurfaceEvaluator::WalkSamples(Visit&& visit) const {
    const Tables& u = tables[U];
    const Tables& v = tables[V];
    const std::size_t uSamples = static_cast<std::size_t>(builtSamples[U]);
    const std::size_t vSamples = static_cast<std::size_t>(builtSamples[V]);
    const std::size_t rowLength = static_cast<std::size_t>(directions[U].count);
    NZynSampleWindow window;
    std::size_t sample = 0;
    for (std::size_t j = 0; j < vSamples; ++j) {
        const double* bv = &v.values[4 * static_cast<std::size_t>(v.row[j])];
        const double* dv = &v.slopes[4 * static_cast<std::size_t>(v.row[j])];
        const int* rows = &v.window[4 * j];
        for (std::size_t i = 0; i < uSamples; ++i, ++sample) {
            const double* bu = &u.values[4 * static_cast<std::size_t>(u.row[i])];
            const double* du = &u.slopes[4 * static_cast<std::size_t>(u.row[i])];
            const int* columns = &u.window[4 * i];
            int k = 0;
            for (int a = 0; a < v.positions; ++a) {
                const std::size_t first = static_cast<std::size_t>(rows[a]) * rowLength;
                const double uScaled = u.tangentScale * bv[a];
                const double vScaled = v.tangentScale * dv[a];
                for (int b = 0; b < u.positions; ++b, ++k) {
                    window.index[k] = first + static_cast<std::size_t>(columns[b]);
                    window.point[k] = bv[a] * bu[b];
                    if constexpr (withTangents) {
                        window.uTangent[k] = uScaled * du[b];
                        window.vTangent[k] = vScaled * bu[b];
                    }
                }
            }
            window.count = k;
            visit(sample, window);
        }
    }
}

}  // namespace zyn
