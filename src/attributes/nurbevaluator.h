// NZynNurbEvaluator: samples a rational B-spline surface (an order, a knot vector and a closed flag per
// direction, a weight per control point) into points, normals and links.
#pragma once

#include "attributes/surfaceevaluator.h"

#include <vector>

namespace zyn {

class NZynNurbEvaluator : public NZynSurfaceEvaluator {
public:
    NZynNurbEvaluator() = default;

    // Weights: one per control point, positive and finite. UKnots, VKnots: n + k knots for an open
    // direction, n + 2k - 1 for a closed one (n control points, order k), non-decreasing and finite; new
    // knots, and weights other than those in force, mark the tables stale. Scratch: three doubles per
    // control point, overwritten by every evaluation. The arrays stay the caller's. Answers 0.
    int SetData(NZynSurfaceData kind, double* data, int count) override;

    // The knot vector length the direction needs with its current count, order and closed flag.
    long long GetUKnotLength() const { return KnotLength(U); }
    long long GetVKnotLength() const { return KnotLength(V); }

protected:
    // Spans are the knot intervals of the usable range longer than the tolerance; samples = spans x r, plus
    // 1 for an open direction. Both 0 when the order is outside 1-4, the resolution or the count below 1, an
    // open direction has fewer points than its order, or the knot vector is missing, too short, not finite,
    // decreasing or without a span.
    Extent ComputeExtent(Axis axis) const override;
    bool CheckData() const override;
    // One table row a sample: the basis on the sample's own span by the Cox-de Boor recursion.
    void BuildDirection(Axis axis, const Extent& extent, Tables& tables) const override;
    void Tessellate() override;
    const double* GetLinkFactors() const override { return weights; }

private:
    struct Knots {
        const double* values = nullptr;
        int count = 0;
    };

    long long KnotLength(Axis axis) const;
    // Calls visit (interval m, its first knot, its length) for every span in order; answers the span count.
    template <class Visit> long long WalkSpans(Axis axis, Visit&& visit) const;

    Knots knots[2];
    const double* weights = nullptr;
    int weightCount = 0;
    double* scratch = nullptr;
    int scratchCount = 0;
};

// A NURBS evaluator with the defaults (resolution 4, both directions open) and the two orders; null when
// memory runs out.
NZynNurbEvaluator* CreateNurbEvaluator(int uOrder, int vOrder);

}  // namespace zyn
