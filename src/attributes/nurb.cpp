// The NURBS attribute: knot counts by form, grid and array set-up, reset and assignment.
#include "attributes/nurb.h"

#include "attributes/surfacegrid.h"
#include "foundation/memoryrefusal.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>

namespace zyn {

namespace {

// An owned array of the length, null for length 0; a refused allocation answers false.
template <class T> bool Allocate(int length, std::unique_ptr<T[]>& out) {
    out.reset();
    if (length <= 0) {
        return true;
    }
    // The trailing parentheses zero the elements, so new knots start at 0.0.
    out.reset(new (std::nothrow) T[static_cast<std::size_t>(length)]());
    return out != nullptr;
}

template <class T> bool Duplicate(const T* from, int length, std::unique_ptr<T[]>& out) {
    if (from == nullptr) {
        out.reset();
        return true;
    }
    if (!Allocate(length, out)) {
        return false;
    }
    // A length of 0 copies nothing, so the null target that Allocate leaves is never written to.
    std::copy(from, from + std::max(length, 0), out.get());
    return true;
}

// The knot count in 64 bits, so that no count or order overflows it.
std::int64_t KnotTotal(int count, int order, int form) {
    const std::int64_t n = count;
    const std::int64_t k = order;
    // For 4 points of order 4, an open direction has 4 + 4 = 8 knots, a periodic or closed one 4 +
    // 8 - 1 = 11.
    return form == NurbFormPeriodic || form == NurbFormClosed ? n + 2 * k - 1 : n + k;
}

} // namespace

const char* NZynNurb::GetFormName(int form) {
    if (form == NurbFormPeriodic) {
        return "Periodic";
    }
    return form == NurbFormClosed ? "Closed" : "Open";
}

int NZynNurb::KnotCount(int count, int order, int form) {
    const std::int64_t knots = KnotTotal(count, order, form);
    return knots < 0 || knots > INT_MAX ? 0 : static_cast<int>(knots);
}

NZynNurb::NZynNurb(NZynObjectManager* manager) : NZynGeometry(manager) {
    Reset();
}

NZynNurb::~NZynNurb() {
    FreeArrays();
}

void NZynNurb::FreeArrays() {
    // Deleting null does nothing, and the pointers are cleared below, so this may run repeatedly,
    // as when Reset is followed by the destructor.
    delete[] uKnots;
    delete[] vKnots;
    delete[] uMultiplicities;
    delete[] vMultiplicities;
    uKnots = nullptr;
    vKnots = nullptr;
    uMultiplicities = nullptr;
    vMultiplicities = nullptr;
    uKnotLength = 0;
    vKnotLength = 0;
    uMultiplicityLength = 0;
    vMultiplicityLength = 0;
}

// Everything that can fail happens on local arrays first; the members change only after the
// control points have been reset. The orders are read, not set, so they must already be in place.
bool NZynNurb::InitControlPoints(int newUCount, int newUForm, int newVCount, int newVForm) {
    if (newUCount < 0 || newVCount < 0) {
        return false;
    }
    const std::int64_t total = static_cast<std::int64_t>(newUCount) * newVCount;
    // The 64-bit totals are tested directly because KnotCount would turn one that is too large
    // into 0, which would pass for an empty array. A negative total is let through as 0: count 0
    // and order 0 in periodic form give -1 and hence no knots.
    if (total > INT_MAX || KnotTotal(newUCount, uOrder, newUForm) > INT_MAX ||
        KnotTotal(newVCount, vOrder, newVForm) > INT_MAX) {
        return false;
    }
    const int uKnotCount = KnotCount(newUCount, uOrder, newUForm);
    const int vKnotCount = KnotCount(newVCount, vOrder, newVForm);
    std::unique_ptr<double[]> newUKnots;
    std::unique_ptr<double[]> newVKnots;
    std::unique_ptr<int[]> newUMultiplicities;
    std::unique_ptr<int[]> newVMultiplicities;
    if (!Allocate(uKnotCount, newUKnots) || !Allocate(vKnotCount, newVKnots) ||
        !Allocate(newUCount, newUMultiplicities) || !Allocate(newVCount, newVMultiplicities)) {
        return false;
    }
    // The last step that can fail, and the first to change the surface, so it waits until all four
    // arrays have been obtained.
    if (!ResetControlPointGrid(*this, static_cast<int>(total))) {
        return false;
    }
    std::fill_n(newUMultiplicities.get(), newUCount, 1);
    std::fill_n(newVMultiplicities.get(), newVCount, 1);
    // Clears the stored lengths as well as the arrays, so the new ones are assigned afterwards.
    FreeArrays();
    uCount = newUCount;
    vCount = newVCount;
    uForm = newUForm;
    vForm = newVForm;
    uKnots = newUKnots.release();
    vKnots = newVKnots.release();
    uMultiplicities = newUMultiplicities.release();
    vMultiplicities = newVMultiplicities.release();
    uKnotLength = uKnotCount;
    vKnotLength = vKnotCount;
    uMultiplicityLength = newUCount;
    vMultiplicityLength = newVCount;
    return true;
}

void NZynNurb::Reset() {
    FreeArrays();
    uOrder = 0;
    vOrder = 0;
    uCount = 0;
    vCount = 0;
    uStep = 0;
    vStep = 0;
    uForm = NurbFormOpen;
    vForm = NurbFormOpen;
    surfaceDisplay = DefaultSurfaceDisplay;
    swapUVOnWrite = false;
    remapClustersOnWrite = false;
}

NZynNurb& NZynNurb::operator=(const NZynNurb& other) {
    if (this == &other) {
        return *this;
    }
    std::unique_ptr<double[]> newUKnots;
    std::unique_ptr<double[]> newVKnots;
    std::unique_ptr<int[]> newUMultiplicities;
    std::unique_ptr<int[]> newVMultiplicities;
    // Copies by the allocated lengths, not by GetUKnotCount and GetVKnotCount, which may differ
    // from them after a later SetOrder.
    if (!Duplicate(other.uKnots, other.uKnotLength, newUKnots) ||
        !Duplicate(other.vKnots, other.vKnotLength, newVKnots) ||
        !Duplicate(other.uMultiplicities, other.uMultiplicityLength, newUMultiplicities) ||
        !Duplicate(other.vMultiplicities, other.vMultiplicityLength, newVMultiplicities)) {
        NoteMemoryRefusal();
        return *this;
    }
    // The control points (the other's grid) come with the geometry assignment, made before anything here
    // changes: a refusal there leaves this surface as it was (noted).
    if (!CopyGeometry(other)) {
        return *this;
    }
    // Frees the old arrays before the pointers are overwritten below. It leaves the control points
    // alone, so those just copied by CopyGeometry survive.
    Reset();
    swapUVOnWrite = other.swapUVOnWrite;
    remapClustersOnWrite = other.remapClustersOnWrite;
    surfaceDisplay = other.surfaceDisplay;
    uOrder = other.uOrder;
    vOrder = other.vOrder;
    uStep = other.uStep;
    vStep = other.vStep;
    uCount = other.uCount;
    vCount = other.vCount;
    uForm = other.uForm;
    vForm = other.vForm;
    // From here the members own the arrays, and FreeArrays will delete them.
    uKnots = newUKnots.release();
    vKnots = newVKnots.release();
    uMultiplicities = newUMultiplicities.release();
    vMultiplicities = newVMultiplicities.release();
    // A null array gets length 0, so that a stored length never promises elements that do not
    // exist.
    uKnotLength = uKnots != nullptr ? other.uKnotLength : 0;
    vKnotLength = vKnots != nullptr ? other.vKnotLength : 0;
    uMultiplicityLength = uMultiplicities != nullptr ? other.uMultiplicityLength : 0;
    vMultiplicityLength = vMultiplicities != nullptr ? other.vMultiplicityLength : 0;
    return *this;
}

}  // namespace zyn
