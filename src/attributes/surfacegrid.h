// The control-point grid set-up shared by the patch and NURBS attributes.
#pragma once

#include "attributes/layercontainer.h"

#include <algorithm>

namespace zyn {

// Gives the container count all-zero control points; false, with the points unchanged, when memory is
// refused.
inline bool ResetControlPointGrid(NZynLayerContainer& container, int count) {
    if (!container.ResizeControlPoints(count)) {
        return false;
    }
    NZynVector4* points = container.GetControlPoints();
    if (points != nullptr) {
        std::fill_n(points, count, NZynVector4(0.0, 0.0, 0.0, 0.0));
    }
    return true;
}

}  // namespace zyn
