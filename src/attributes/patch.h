// NZynPatch: a surface of control points interpolated by one of the patch bases in each direction. It holds
// the description only (types, grid counts, tessellation steps, closed and capped flags, display mode); the
// converter tessellates it through the patch evaluator. Point (u, v) of the grid is control point
// v x U count + u.
#pragma once

#include "attributes/geometry.h"

namespace zyn {

class NZynPatch : public NZynGeometry {
public:
    // The writer's names of the patch types, by type number (NZynPatchType); null outside them.
    static const char* GetPatchTypeName(int type);

    explicit NZynPatch(NZynObjectManager* manager);

    int GetAttributeType() const override { return AttributeTypePatch; }
    NString GetTypeName() const override { return NString("Patch"); }

    // Stores counts and types and gives the container U count x V count all-zero control points. Negative
    // counts, or a product beyond the int range, leave the patch unchanged and answer false.
    bool InitControlPoints(int uCount, int uType, int vCount, int vType);

    void SetStep(int u, int v) {
        uStep = u;
        vStep = v;
    }
    void SetClosed(bool u, bool v) {
        uClosed = u;
        vClosed = v;
    }
    void SetUCapped(bool first, bool second) {
        uCapped[0] = first;
        uCapped[1] = second;
    }
    void SetVCapped(bool first, bool second) {
        vCapped[0] = first;
        vCapped[1] = second;
    }
    void SetSurfaceDisplay(int mode) { surfaceDisplay = mode; }

    int GetUType() const { return uType; }
    int GetVType() const { return vType; }
    int GetUCount() const { return uCount; }
    int GetVCount() const { return vCount; }
    int GetUStep() const { return uStep; }
    int GetVStep() const { return vStep; }
    bool GetUClosed() const { return uClosed; }
    bool GetVClosed() const { return vClosed; }
    // Index 0 the first cap, 1 the second; false outside.
    bool GetUCapped(int which) const { return which == 0 || which == 1 ? uCapped[which] : false; }
    bool GetVCapped(int which) const { return which == 0 || which == 1 ? vCapped[which] : false; }
    int GetSurfaceDisplay() const { return surfaceDisplay; }

    // The reset values of the fields (types Linear, counts, steps and flags 0, display 4). The control
    // points and layers stay.
    void Reset();
    // The geometry assignment, which brings the other's control points, layers, clusters, shapes and pivot,
    // then Reset and the other's display, steps, flags, counts and types. When memory is refused for the
    // geometry, nothing changes (the refusal noted).
    NZynPatch& operator=(const NZynPatch& other);

    static constexpr int DefaultType = 4;
    static constexpr int DefaultSurfaceDisplay = 4;

private:
    int uType = DefaultType;
    int vType = DefaultType;
    int uCount = 0;
    int vCount = 0;
    int uStep = 0;
    int vStep = 0;
    bool uClosed = false;
    bool vClosed = false;
    bool uCapped[2] = {false, false};
    bool vCapped[2] = {false, false};
    int surfaceDisplay = DefaultSurfaceDisplay;
};

}  // namespace zyn
