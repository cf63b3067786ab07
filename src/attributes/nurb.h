// NZynNurb: a NURBS surface: orders, grid counts, forms, knot vectors and multiplicities over the control
// points of its geometry (point (u, v) is control point v x U count + u), the tessellation steps and display
// mode, and two flags that ask the scene file writers for a converted copy.
#pragma once

#include "attributes/geometry.h"

namespace zyn {

// The NURBS forms of a direction; any other value counts as open.
enum NZynNurbForm : int {
    NurbFormPeriodic = 0,
    NurbFormClosed = 1,
    NurbFormOpen = 2,
};

class NZynNurb : public NZynGeometry {
public:
    // The writer's names of the forms: "Periodic", "Closed", "Open" for every other value.
    static const char* GetFormName(int form);
    // n + k for an open form (any value but periodic and closed), n + 2k - 1 for periodic and closed; 0 when
    // that is negative or beyond the int range.
    static int KnotCount(int count, int order, int form);

    explicit NZynNurb(NZynObjectManager* manager);
    NZynNurb(const NZynNurb&) = delete;
    // Frees the knot and multiplicity arrays.
    ~NZynNurb() override;

    int GetAttributeType() const override { return AttributeTypeNurb; }
    NString GetTypeName() const override { return NString("Nurb"); }

    // Comes before InitControlPoints: the knot arrays are sized by the orders set then.
    void SetOrder(int u, int v) {
        uOrder = u;
        vOrder = v;
    }
    // U count x V count all-zero control points, counts and forms stored, new knot arrays of GetUKnotCount
    // and GetVKnotCount doubles (values left to the caller) and new multiplicity arrays of U count and
    // V count entries, all 1. Negative counts, a point total or a knot count beyond the int range, or memory
    // refused leave the surface unchanged and answer false.
    bool InitControlPoints(int uCount, int uForm, int vCount, int vForm);
    void SetStep(int u, int v) {
        uStep = u;
        vStep = v;
    }
    void SetSurfaceDisplay(int mode) { surfaceDisplay = mode; }

    int GetUOrder() const { return uOrder; }
    int GetVOrder() const { return vOrder; }
    int GetUCount() const { return uCount; }
    int GetVCount() const { return vCount; }
    int GetUStep() const { return uStep; }
    int GetVStep() const { return vStep; }
    int GetUForm() const { return uForm; }
    int GetVForm() const { return vForm; }
    int GetSurfaceDisplay() const { return surfaceDisplay; }

    // The knot counts from the current counts, orders and forms (after a later SetOrder they may differ
    // from the allocated lengths).
    int GetUKnotCount() const { return KnotCount(uCount, uOrder, uForm); }
    int GetVKnotCount() const { return KnotCount(vCount, vOrder, vForm); }
    // Null before InitControlPoints.
    double* GetUKnotVector() { return uKnots; }
    double* GetVKnotVector() { return vKnots; }
    const double* GetUKnotVector() const { return uKnots; }
    const double* GetVKnotVector() const { return vKnots; }
    // The lengths the knot arrays were allocated with: what readers may fill and writers may read.
    int GetUKnotVectorLength() const { return uKnotLength; }
    int GetVKnotVectorLength() const { return vKnotLength; }
    int* GetUMultiplicityVector() { return uMultiplicities; }
    int* GetVMultiplicityVector() { return vMultiplicities; }
    const int* GetUMultiplicityVector() const { return uMultiplicities; }
    const int* GetVMultiplicityVector() const { return vMultiplicities; }
    int GetUMultiplicityVectorLength() const { return uMultiplicityLength; }
    int GetVMultiplicityVectorLength() const { return vMultiplicityLength; }

    // Either flag makes the scene file writers write a converted copy instead of the surface.
    void SetSwapUVOnWrite(bool flag) { swapUVOnWrite = flag; }
    bool GetSwapUVOnWrite() const { return swapUVOnWrite; }
    void SetRemapClustersOnWrite(bool flag) { remapClustersOnWrite = flag; }
    bool GetRemapClustersOnWrite() const { return remapClustersOnWrite; }

    // Frees the four arrays and sets the reset values (orders, counts, steps 0, forms open, display 4, flags
    // false). The control points and layers stay.
    void Reset();
    // The geometry assignment, Reset, then the other's flags, display, orders, steps, counts and forms and
    // copies of its knot and multiplicity arrays at their allocated lengths (null stays null). When memory
    // is refused for the arrays or the geometry, nothing changes (the refusal noted).
    NZynNurb& operator=(const NZynNurb& other);

    static constexpr int DefaultSurfaceDisplay = 4;

private:
    void FreeArrays();

    int uOrder = 0;
    int vOrder = 0;
    int uCount = 0;
    int vCount = 0;
    int uStep = 0;
    int vStep = 0;
    int uForm = NurbFormOpen;
    int vForm = NurbFormOpen;
    int surfaceDisplay = DefaultSurfaceDisplay;
    bool swapUVOnWrite = false;
    bool remapClustersOnWrite = false;
    double* uKnots = nullptr;
    double* vKnots = nullptr;
    int* uMultiplicities = nullptr;
    int* vMultiplicities = nullptr;
    int uKnotLength = 0;
    int vKnotLength = 0;
    int uMultiplicityLength = 0;
    int vMultiplicityLength = 0;
};

}  // namespace zyn
