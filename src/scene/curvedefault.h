// Curve default values as the scene writes them: single precision, out-of-range values going to the
// infinities as the float conversion rounds them, and the silent write that runs no curve callback.
#pragma once

#include <cfloat>
#include <cmath>

#include "animation/fcurvenode.h"

namespace zyn {

class NDataType;
class NFCurve;

// Whether a curve stores the value as it is (rounded): true for every value but a finite one beyond the float
// range.
inline bool FitsCurveValue(double value) {
    return !std::isfinite(value) || std::fabs(value) <= static_cast<double>(FLT_MAX);
}
// The value as a curve stores it; beyond the float range the signed infinity, NaN kept.
float ToCurveValue(double value);
// Sets the curve's default value with its notifications held back: no callback runs, no event is left
// pending, and a key-modification bracket of another caller stays as it was. Nothing for null.
void SetCurveDefaultSilently(NFCurve* curve, double value);

// A curve node of that kind holding a new curve with the default (written silently) and colour; null when
// memory is refused.
NFCurveNode* NewCurveLeaf(const char* name, NDataType* dataType, NFCurveNode::LayerType kind, double value,
                          const float* color);
// Adds the child or destroys it; false for null and when it could not be added.
bool AddOrDestroy(NFCurveNode* parent, NFCurveNode* child);

}  // namespace zyn
