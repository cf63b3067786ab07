// NZynPatchEvaluator: samples a patch surface, one polynomial basis per direction, into points, normals and
// links; with the free functions that create it and set its patch types.
#pragma once

#include "attributes/surfaceevaluator.h"

namespace zyn {

class NZynPatchEvaluator : public NZynSurfaceEvaluator {
public:
    NZynPatchEvaluator() = default;

protected:
    // Open: (n - k) / d + 1 spans and spans x d x r + 1 samples; closed: n / d spans and spans x d x r
    // samples, none repeated at the seam.
    Extent ComputeExtent(Axis axis) const override;
    // The d x r + 1 parameter values of a span, shared by every span.
    void BuildDirection(Axis axis, const Extent& extent, Tables& tables) const override;
    void Tessellate() override;
};

// A patch evaluator with the defaults and the two patch types applied; null when memory runs out. A type
// outside the table leaves that direction without a basis, and the evaluation answers false.
NZynPatchEvaluator* CreatePatchEvaluator(NZynPatchType uType, NZynPatchType vType);
// Sets the direction's basis matrix, order and stride for the type and its resolution to 4; a type outside
// the table or a null evaluator changes nothing.
void SetUPatchType(NZynSurfaceEvaluator* evaluator, NZynPatchType type);
void SetVPatchType(NZynSurfaceEvaluator* evaluator, NZynPatchType type);

}  // namespace zyn
