// ApplyRotationFilter: runs the rotation filter that the animation settings choose on a curve node.
#pragma once

#include "foundation/time.h"

namespace zyn {

class NFCurveNode;

// Mode 1 (GetRotationFilterMode) runs the gimbal killer, mode 2 the unroll filter, over [start, stop] on the
// node and its tree; any other mode does nothing. The outcome is not reported.
void ApplyRotationFilter(NFCurveNode& node, NTime start, NTime stop);

}  // namespace zyn
