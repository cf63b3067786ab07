// The patch attribute: its fields, grid set-up, reset and assignment.
#include "attributes/patch.h"

#include "attributes/surfacegrid.h"

#include <climits>
#include <cstdint>

namespace zyn {

// Keeps the description of a patch grid in step with the control points held by its geometry base.
// The constructor and the assignment both start their fields from Reset. InitControlPoints and the
// assignment let the geometry step, which can fail, finish before they change a field.
const char* NZynPatch::GetPatchTypeName(int type) {
    static const char* const names[] = {"Bezier", "BezierQuadric", "Cardinal", "BSpline", "Linear"};
    return type >= 0 && type < 5 ? names[type] : nullptr;
}

NZynPatch::NZynPatch(NZynObjectManager* manager) : NZynGeometry(manager) {
    Reset();
}

bool NZynPatch::InitControlPoints(int newUCount, int newUType, int newVCount, int newVType) {
    if (newUCount < 0 || newVCount < 0) {
        return false;
    }
    // Multiplied in 64 bits: 65536 x 65536 would not fit an int, and the test below could not see
    // it.
    const std::int64_t total = static_cast<std::int64_t>(newUCount) * newVCount;
    if (total > INT_MAX) {
        return false;
    }
    // The counts are stored only after the grid has been made, so a failure here leaves the old
    // counts and types in place.
    if (!ResetControlPointGrid(*this, static_cast<int>(total))) {
        return false;
    }
    uCount = newUCount;
    vCount = newVCount;
    uType = newUType;
    vType = newVType;
    return true;
}

void NZynPatch::Reset() {
    uType = DefaultType;
    vType = DefaultType;
    uCount = 0;
    vCount = 0;
    uStep = 0;
    vStep = 0;
    uClosed = false;
    vClosed = false;
    uCapped[0] = uCapped[1] = false;
    vCapped[0] = vCapped[1] = false;
    surfaceDisplay = DefaultSurfaceDisplay;
}

NZynPatch& NZynPatch::operator=(const NZynPatch& other) {
    if (this == &other) {
        return *this;
    }
    // The other's grid itself comes with the geometry assignment, first: a refusal there leaves this patch
    // as it was (noted).
    if (!CopyGeometry(other)) {
        return *this;
    }
    Reset();
    surfaceDisplay = other.surfaceDisplay;
    uStep = other.uStep;
    vStep = other.vStep;
    uClosed = other.uClosed;
    vClosed = other.vClosed;
    uCapped[0] = other.uCapped[0];
    uCapped[1] = other.uCapped[1];
    vCapped[0] = other.vCapped[0];
    vCapped[1] = other.vCapped[1];
    uCount = other.uCount;
    vCount = other.vCount;
    uType = other.uType;
    vType = other.vType;
    return *this;
}

}  // namespace zyn
