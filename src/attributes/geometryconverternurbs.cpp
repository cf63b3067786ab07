// The geometry converter's NURBS operations: patches turned into NURBS surfaces (alone or in place on their
// node) and the copy of a NURBS surface with U and V exchanged and cluster indices renumbered for the
// writers.
#include "attributes/geometryconverter.h"

#include "attributes/cluster.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/shape.h"
#include "attributes/surfaceevaluator.h"
#include "foundation/memoryrefusal.h"
#include "scene/node.h"
#include "scene/objectmanager.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace zyn {

namespace {

// ---- Patch to NURBS ----

bool IsBezier(int type) {
    return type == static_cast<int>(NZynPatchType::Bezier);
}
bool IsBSpline(int type) {
    return type == static_cast<int>(NZynPatchType::BSpline);
}
bool IsLinear(int type) {
    return type == static_cast<int>(NZynPatchType::Linear);
}

// A direction the knot rules fill exactly: Bezier of 3k + 1 points (k >= 1), BSpline, Linear of at least 2.
bool ConvertibleDirection(int type, int count) {
    if (IsBezier(type)) {
        return count >= 4 && count % 3 == 1;
    }
    if (IsLinear(type)) {
        return count >= 2;
    }
    return IsBSpline(type) && count >= 0;
}

int OrderOf(int type) {
    return IsLinear(type) ? 2 : 4;
}

// Open unless closed, when a BSpline direction is periodic and a Linear one closed (Bezier stays open).
int FormOf(int type, bool closed) {
    if (!closed) {
        return NurbFormOpen;
    }
    return IsBSpline(type) ? NurbFormPeriodic : IsLinear(type) ? NurbFormClosed : NurbFormOpen;
}

// The n knots of a direction of the type; every write is inside the n.
void FillKnots(double* knots, int n, int type) {
    int i = 0;
    auto put = [&](double value) {
        if (i < n) {
            knots[i++] = value;
        }
    };
    if (IsBezier(type)) {
        const int q = n / 3;
        put(0.0);
        for (int m = 0; m < q; ++m) {
            put(m);
            put(m);
            put(m);
        }
        put(q - 1);
    } else if (IsBSpline(type)) {
        for (int k = 0; k < n; ++k) {
            put(k);
        }
    } else {
        put(0.0);
        put(0.0);
        for (int k = 1; k <= n - 4; ++k) {
            put(k);
        }
        put(n - 3);
        put(n - 3);
    }
}

// w of 0 or less becomes 1.
void RaiseWeights(NZynVector4* items, int count) {
    for (int i = 0; i < count; ++i) {
        if (items[i][3] <= 0.0) {
            items[i][3] = 1.0;
        }
    }
}

// The grid counts are not negative and match the control points.
bool GridMatches(int uCount, int vCount, int points) {
    return uCount >= 0 && vCount >= 0 && static_cast<std::int64_t>(uCount) * vCount == points;
}

// ---- NURBS copies for writing ----

// from[k] is the old position of the item that moves to k when U and V are exchanged: the point of column u
// and row v (old index v x U + u) moves to u x V + v.
std::vector<int> TransposeSources(int uCount, int vCount) {
    std::vector<int> from(static_cast<std::size_t>(uCount) * static_cast<std::size_t>(vCount));
    for (int u = 0; u < uCount; ++u) {
        for (int v = 0; v < vCount; ++v) {
            from[static_cast<std::size_t>(u) * vCount + v] = v * uCount + u;
        }
    }
    return from;
}

// The items reordered so that item k is the old item from[k]; an array of another length is left alone.
template <class T> void Reorder(T* items, int count, const std::vector<int>& from) {
    if (items == nullptr || static_cast<std::size_t>(count) != from.size()) {
        return;
    }
    std::vector<T> old(items, items + count);
    for (std::size_t k = 0; k < from.size(); ++k) {
        items[k] = old[static_cast<std::size_t>(from[k])];
    }
}

// The per-control-point items of an element mapping "ByVertice": the direct array when it is referenced
// directly, else the index array.
template <class T> void ReorderElement(NZynLayerElementOf<T>* element, const std::vector<int>& from) {
    if (element == nullptr || element->GetMappingMode() != MappingByVertice) {
        return;
    }
    if (element->GetReferenceMode() == ReferenceDirect) {
        NBlockArray<T>& items = element->GetDirectArray();
        Reorder(items.GetArray(), items.GetCount(), from);
    } else {
        NBlockArray<int>& indices = element->GetIndexArray();
        Reorder(indices.GetArray(), indices.GetCount(), from);
    }
}

void TransposeContainer(NZynLayerContainer& container, const std::vector<int>& from) {
    Reorder(container.GetControlPoints(), container.GetControlPointsCount(), from);
    for (int i = 0; i < container.GetLayerCount(); ++i) {
        NZynLayer* layer = container.GetLayer(i);
        ReorderElement(layer->GetNormals(), from);
        ReorderElement(layer->GetMaterials(), from);
        ReorderElement<NZynTexture*>(layer->GetTextures(), from);
        ReorderElement(layer->GetPolygonGroups(), from);
        ReorderElement(layer->GetUVs(), from);
        ReorderElement(layer->GetVertexColors(), from);
    }
}

// What a copy for writing needs: counts that match the control points (and, with swap, every shape's) and
// knot and multiplicity arrays of the lengths the counts, orders and forms give.
bool WritableSurface(NZynNurb& surface, bool swap) {
    const int uCount = surface.GetUCount();
    const int vCount = surface.GetVCount();
    if (!GridMatches(uCount, vCount, surface.GetControlPointsCount())) {
        return false;
    }
    const auto sized = [](const void* array, int length, int wanted) {
        return length == wanted && (wanted == 0 || array != nullptr);
    };
    if (!sized(surface.GetUKnotVector(), surface.GetUKnotVectorLength(), surface.GetUKnotCount()) ||
        !sized(surface.GetVKnotVector(), surface.GetVKnotVectorLength(), surface.GetVKnotCount()) ||
        !sized(surface.GetUMultiplicityVector(), surface.GetUMultiplicityVectorLength(), uCount) ||
        !sized(surface.GetVMultiplicityVector(), surface.GetVMultiplicityVectorLength(), vCount)) {
        return false;
    }
    for (int s = 0; swap && s < surface.GetShapeCount(); ++s) {
        if (surface.GetShape(s)->GetControlPointsCount() != surface.GetControlPointsCount()) {
            return false;
        }
    }
    return true;
}

// The assignment gave the copy everything of the source (it changes nothing when memory is refused).
bool CopiedWhole(const NZynNurb& copy, const NZynNurb& source) {
    return copy.GetUCount() == source.GetUCount() && copy.GetVCount() == source.GetVCount() &&
           copy.GetControlPointsCount() == source.GetControlPointsCount() &&
           copy.GetUKnotVectorLength() == source.GetUKnotVectorLength() &&
           copy.GetVKnotVectorLength() == source.GetVKnotVectorLength() &&
           copy.GetUMultiplicityVectorLength() == source.GetUMultiplicityVectorLength() &&
           copy.GetVMultiplicityVectorLength() == source.GetVMultiplicityVectorLength() &&
           copy.GetClusterCount() == source.GetClusterCount() &&
           copy.GetShapeCount() == source.GetShapeCount();
}

// Exchanges U and V of the copy, whose arrays are the source's (checked by WritableSurface).
bool SwapDirections(NZynNurb& copy, const NZynNurb& source) {
    const int uCount = source.GetUCount();
    const int vCount = source.GetVCount();
    copy.SetOrder(source.GetVOrder(), source.GetUOrder());
    if (!copy.InitControlPoints(vCount, source.GetVForm(), uCount, source.GetUForm())) {
        return false;
    }
    copy.SetStep(source.GetVStep(), source.GetUStep());
    std::copy_n(source.GetVKnotVector(), source.GetVKnotVectorLength(), copy.GetUKnotVector());
    std::copy_n(source.GetUKnotVector(), source.GetUKnotVectorLength(), copy.GetVKnotVector());
    std::copy_n(source.GetVMultiplicityVector(), vCount, copy.GetUMultiplicityVector());
    std::copy_n(source.GetUMultiplicityVector(), uCount, copy.GetVMultiplicityVector());
    std::copy_n(source.GetControlPoints(), source.GetControlPointsCount(), copy.GetControlPoints());
    const std::vector<int> from = TransposeSources(uCount, vCount);
    TransposeContainer(copy, from);
    for (int s = 0; s < copy.GetShapeCount(); ++s) {
        TransposeContainer(*copy.GetShape(s), from);
    }
    return true;
}

// Every cluster index inside the grid renumbered to its point's index after the exchange of U and V.
void RemapClusters(NZynNurb& copy, int uCount, int vCount) {
    const std::int64_t points = static_cast<std::int64_t>(uCount) * vCount;
    for (int c = 0; c < copy.GetClusterCount(); ++c) {
        NZynCluster* cluster = copy.GetCluster(c);
        int* indices = cluster != nullptr ? cluster->GetControlPointIndices() : nullptr;
        const int count = cluster != nullptr ? cluster->GetControlPointIndicesCount() : 0;
        for (int p = 0; p < count; ++p) {
            if (indices[p] >= 0 && indices[p] < points) {
                indices[p] = indices[p] / uCount + vCount * (indices[p] % uCount);
            }
        }
    }
}

} // namespace

NZynNurb* NZynGeometryConverter::ConvertPatchToNurbs(NZynPatch* patch) {
    if (patch == nullptr || manager == nullptr) {
        return nullptr;
    }
    const int uType = patch->GetUType();
    const int vType = patch->GetVType();
    const int uCount = patch->GetUCount();
    const int vCount = patch->GetVCount();
    if (!ConvertibleDirection(uType, uCount) || !ConvertibleDirection(vType, vCount) ||
        !GridMatches(uCount, vCount, patch->GetControlPointsCount())) {
        return nullptr;
    }
    NZynNurb* nurb = manager->CreateNurb();
    if (nurb == nullptr) {
        return nullptr;
    }
    // The patch converts: a part the copies leave out, or points that cannot be made, lack memory.
    const std::uint64_t refused = MemoryRefusalCount();
    nurb->CopyClusters(*patch);
    nurb->CopyShapes(*patch);
    nurb->CopyLayers(*patch);
    nurb->CopyPivot(*patch);
    nurb->SetOrder(OrderOf(uType), OrderOf(vType));
    if (nurb->GetClusterCount() != patch->GetClusterCount() ||
        nurb->GetShapeCount() != patch->GetShapeCount() || nurb->GetLayerCount() != patch->GetLayerCount() ||
        !nurb->InitControlPoints(uCount, FormOf(uType, patch->GetUClosed()), vCount,
                                 FormOf(vType, patch->GetVClosed()))) {
        if (MemoryRefusalCount() == refused) {
            NoteMemoryRefusal();
        }
        manager->DestroyNodeAttribute(nurb);
        return nullptr;
    }
    nurb->SetStep(patch->GetUStep(), patch->GetVStep());
    FillKnots(nurb->GetUKnotVector(), nurb->GetUKnotVectorLength(), uType);
    FillKnots(nurb->GetVKnotVector(), nurb->GetVKnotVectorLength(), vType);

    NZynVector4* points = nurb->GetControlPoints();
    std::copy_n(patch->GetControlPoints(), patch->GetControlPointsCount(), points);
    for (int i = 0; i < nurb->GetControlPointsCount(); ++i) {
        points[i][3] = 1.0;
    }
    for (int s = 0; s < nurb->GetShapeCount(); ++s) {
        NZynShape* shape = nurb->GetShape(s);
        RaiseWeights(shape->GetControlPoints(), shape->GetControlPointsCount());
        for (int i = 0; i < shape->GetLayerCount(); ++i) {
            if (NZynLayerElementNormal* normals = shape->GetLayer(i)->GetNormals()) {
                RaiseWeights(normals->GetDirectArray().GetArray(), normals->GetDirectArray().GetCount());
            }
        }
    }
    return nurb;
}

bool NZynGeometryConverter::ConvertPatchToNurbsInPlace(NZynNode* node) {
    if (node == nullptr || manager == nullptr) {
        return false;
    }
    NZynNodeAttribute* attribute = node->GetNodeAttribute();
    if (attribute == nullptr || attribute->GetAttributeType() != AttributeTypePatch) {
        return false;
    }
    NZynPatch* patch = static_cast<NZynPatch*>(attribute);
    NZynNurb* nurb = ConvertPatchToNurbs(patch);
    if (nurb == nullptr) {
        return false;
    }
    return ReplaceNodeGeometry(node, patch, nurb);
}

NZynNurb* NZynGeometryConverter::ConvertNurbsForWrite(NZynNurb* surface, bool swap, bool remap) {
    if (surface == nullptr || manager == nullptr || !WritableSurface(*surface, swap)) {
        return nullptr;
    }
    NZynNurb* copy = manager->CreateNurb();
    if (copy == nullptr) {
        return nullptr;
    }
    // The surface is writable, so a copy short of anything (or an exchange that cannot be made) lacks
    // memory; the reordering of the exchange works on temporary lists, which may be refused too.
    const std::uint64_t refused = MemoryRefusalCount();
    bool made = false;
    try {
        *copy = *surface;
        made = CopiedWhole(*copy, *surface) && (!swap || SwapDirections(*copy, *surface));
    } catch (const std::bad_alloc&) {
        made = false;
    }
    if (!made) {
        if (MemoryRefusalCount() == refused) {
            NoteMemoryRefusal();
        }
        manager->DestroyNodeAttribute(copy);
        return nullptr;
    }
    if (remap && surface->GetUCount() >= 1) {
        RemapClusters(*copy, surface->GetUCount(), surface->GetVCount());
    }
    return copy;
}

}  // namespace zyn
