// Field helpers that both scene writers share (see writerzynfields.h).
#include "sceneio/writerzynfields.h"

#include <algorithm>
#include <new>

#include "attributes/geometryconverter.h"
#include "attributes/layer.h"
#include "attributes/layerelement.h"
#include "foundation/memoryrefusal.h"
#include "scene/objectmanager.h"
#include "sceneio/scenetokens.h"

namespace zyn {

namespace {

// A scratch array memory refused: the refusal noted and the store's error set as for any write memory
// refused, so that the write fails with it.
bool RefuseWrite(NZynObjectStore& store) {
    // The answer is false in every case, so that GuardedWrite can return it directly as the result
    // of the failed call.
    NoteMemoryRefusal();
    store.GetError().SetLastError(NZynFile::ErrorNoSpace, "Not enough memory to write the file");
    return false;
}

// The work's answer, or false as RefuseWrite when memory refused one of its scratch arrays.
template <class Work> bool GuardedWrite(NZynObjectStore& store, Work&& work) {
    // Growing a scratch vector can throw std::bad_alloc, and this is the one place where that
    // becomes a false answer. Fields written before the throw are not taken back; the error set on
    // the store is what makes the write fail. Other exceptions pass through.
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return RefuseWrite(store);
    }
}

} // namespace

// The argument's type selects the overload and with it the kind of value stored. A size_t or
// 64-bit integer converts equally well to int32_t and double, which makes the call ambiguous, so
// such values need a cast.
void WriteValueField(NZynObjectStore& store, const char* name, const char* value) {
    store.FieldWriteBegin(name);
    store.FieldWriteS(value);
    store.FieldWriteEnd();
}

void WriteValueField(NZynObjectStore& store, const char* name, int32_t value) {
    store.FieldWriteBegin(name);
    store.FieldWriteI(value);
    store.FieldWriteEnd();
}

void WriteValueField(NZynObjectStore& store, const char* name, double value) {
    store.FieldWriteBegin(name);
    store.FieldWriteD(value);
    store.FieldWriteEnd();
}

void WriteDoublesField(NZynObjectStore& store, const char* name, const double* values, size_t count) {
    store.FieldWriteBegin(name);
    store.FieldWriteDoubles(values, count);
    store.FieldWriteEnd();
}

void WriteIntsField(NZynObjectStore& store, const char* name, const int32_t* values, size_t count) {
    store.FieldWriteBegin(name);
    store.FieldWriteInts(values, count);
    store.FieldWriteEnd();
}

static bool WritePivotPointsUnguarded(NZynObjectStore& store, NZynFieldScratch& scratch, const char* name,
                                      const NZynVector4* points, int count, const NZynMatrix& pivot,
                                      bool withWeight) {
    // The stride is the number of values per point. With weights, 10 points take 40 values and
    // point 2 starts at value 8; without weights they take 30 and it starts at value 6.
    const size_t stride = withWeight ? 4 : 3;
    std::vector<double>& out = scratch.doubles;
    // All the memory is obtained before the field is begun, so a refusal here leaves no
    // half-written field. A negative count is taken as 0 and gives an empty field.
    out.resize(static_cast<size_t>(std::max(count, 0)) * stride);
    double* value = out.data();
    // The transform keeps a pointer to the pivot's values and copies nothing, so the pivot has to
    // outlive it.
    const NZynPivotTransform transform(pivot);
    for (int i = 0; i < count; ++i, value += stride) {
        // The transform fills the first three values only. The weight is copied from the point as
        // stored and is neither changed by the pivot nor multiplied into the coordinates.
        transform(points[i], value);
        if (withWeight) {
            value[3] = points[i][3];
        }
    }
    WriteDoublesField(store, name, out.data(), out.size());
    return true;
}

static void WriteShapeBlockUnguarded(NZynObjectStore& store, NZynFieldScratch& scratch, NZynShape* shape,
                                     const char* name, NZynGeometry* base, bool mesh) {
    const int count = base->GetControlPointsCount();
    const NZynVector4* basePoints = base->GetControlPoints();
    const NZynVector4* shapePoints = shape->GetControlPoints();
    // The points are compared only when both geometries have the same number of them. Otherwise no
    // index is collected and the block takes its zero form.
    const bool sameCount = shape->GetControlPointsCount() == count;
    std::vector<int32_t>& indexes = scratch.shapeIndexes;
    std::vector<double>& values = scratch.doubles;
    indexes.clear();
    // Room for every point's index (or the one of the zero form) and three values each, before any field:
    // a block is not left half written for memory.
    const size_t room = sameCount && count > 0 ? static_cast<size_t>(count) : 1;
    indexes.reserve(room);
    values.reserve(room * 3);
    if (sameCount) {
        for (int i = 0; i < count; ++i) {
            // The comparison is exact, without a tolerance, and ignores the fourth component. A
            // coordinate that is NaN differs even from itself, so its point is listed.
            if (shapePoints[i][0] != basePoints[i][0] || shapePoints[i][1] != basePoints[i][1] ||
                shapePoints[i][2] != basePoints[i][2]) {
                indexes.push_back(i);
            }
        }
    }
    // The flag is taken before index 0 is added, because afterwards the list is no longer empty.
    // It tells deltas to leave the offsets at zero and not to read the points, which may not exist
    // or may differ in number.
    const bool zero = indexes.empty();
    if (zero) {
        indexes.push_back(0);
    }
    // The base's pivot is applied to the base's points and the shape's alike, so that their
    // offsets are measured in one space.
    NZynMatrix pivot;
    base->GetPivot(pivot);
    const NZynPivotTransform transform(pivot);
    store.FieldWriteBegin(ZynScene::Shape);
    store.FieldWriteS(name);
    store.FieldWriteBlockBegin();
    WriteIntsField(store, ZynScene::ShapeIndexes, indexes.data(), indexes.size());
    // Each offset is the transformed target minus the transformed source. Through an identity
    // pivot, base (1, 2, 3) and shape (1, 5, 3) give (0, 3, 0). The pivot's translation is added
    // to both sides and cancels out, which also lets normals use the same function. The assign
    // fits in the room reserved above, so it allocates nothing inside the open block.
    auto deltas = [&](const NZynVector4* from, const NZynVector4* to) {
        values.assign(indexes.size() * 3, 0.0);
        if (zero) {
            return;
        }
        for (size_t k = 0; k < indexes.size(); ++k) {
            double a[3];
            double b[3];
            transform(to[indexes[k]], a);
            transform(from[indexes[k]], b);
            for (int c = 0; c < 3; ++c) {
                values[3 * k + c] = a[c] - b[c];
            }
        }
    };
    deltas(basePoints, shapePoints);
    WriteDoublesField(store, ZynScene::ShapeVertices, values.data(), values.size());
    if (mesh) {
        // Normals by control point, stored directly, one per point, on both.
        auto pointNormals = [count](NZynLayerContainer* container) -> const NZynVector4* {
            NZynLayer* layer = container->GetLayer(0);
            // Normals that are missing, or mapped or stored in another way, give null. Their count
            // must equal the base's point count, because deltas looks them up by control point
            // index.
            NZynLayerElementNormal* normals = layer != nullptr ? layer->GetNormals() : nullptr;
            if (normals == nullptr || normals->GetMappingMode() != MappingByVertice ||
                normals->GetReferenceMode() != ReferenceDirect ||
                normals->GetDirectArray().GetCount() != count) {
                return nullptr;
            }
            return normals->GetDirectArray().GetArray();
        };
        const NZynVector4* baseNormals = pointNormals(base);
        const NZynVector4* shapeNormals = pointNormals(shape);
        if (baseNormals != nullptr && shapeNormals != nullptr) {
            // Normals use the index list made from the positions, so a point whose normal alone
            // differs has no entry.
            deltas(baseNormals, shapeNormals);
        } else {
            // When either side lacks usable normals, zero offsets are written in their place,
            // which keeps this array as long as the one for the vertices.
            values.assign(indexes.size() * 3, 0.0);
        }
        WriteDoublesField(store, ZynScene::ShapeNormals, values.data(), values.size());
    }
    store.FieldWriteBlockEnd();
    store.FieldWriteEnd();
}

static bool WritePolygonVertexIndexUnguarded(NZynObjectStore& store, NZynFieldScratch& scratch, NZynMesh* mesh) {
    const int polygons = mesh->GetPolygonCount();
    if (polygons == 0) {
        return true;
    }
    const int vertexCount = mesh->GetPolygonVertexCount();
    const int* vertices = mesh->GetPolygonVertices();
    std::vector<int32_t>& out = scratch.ints;
    // The marks below change values, so they are made on a copy and the mesh keeps its own
    // indices.
    out.assign(vertices, vertices + vertexCount);
    // Polygons lie one after the other: each one's last vertex is written complemented.
    int64_t end = 0;
    for (int p = 0; p < polygons; ++p) {
        int size = mesh->GetPolygonSize(p);
        // A running total of the sizes gives the position just past each polygon. Empty polygons
        // add nothing and get no mark, and an end beyond the vertex array is not marked either,
        // which keeps the access in range.
        end += size > 0 ? size : 0;
        if (size > 0 && end <= vertexCount) {
            int32_t& last = out[static_cast<size_t>(end - 1)];
            // Sizes 3 and 4 over the vertices 0 1 2 2 1 3 4 give ends 3 and 7, and the output is 0
            // 1 -3 2 1 3 -5. Subtracting 1 matters for vertex 0, which becomes -1; plain negation
            // would leave it 0 and the polygon's end would be lost.
            last = -last - 1;
        }
    }
    WriteIntsField(store, ZynScene::PolygonVertexIndex, out.data(), out.size());
    return true;
}

// The surface itself is the default choice. It is replaced only when a conversion was asked for
// and gave a copy; without a manager, a converter or a result, the original is written as it
// stands.
NZynNurbToWrite::NZynNurbToWrite(NZynNurb* surface) : surface(surface), written(surface) {
    if (!surface->GetSwapUVOnWrite() && !surface->GetRemapClustersOnWrite()) {
        return;
    }
    NZynObjectManager* manager = surface->GetObjectManager();
    if (NZynGeometryConverter* converter =
            manager != nullptr ? manager->CreateGeometryConverter() : nullptr) {
        copy = converter->ConvertNurbsForWrite(surface, surface->GetSwapUVOnWrite(),
                                               surface->GetRemapClustersOnWrite());
        // The converter is needed for this one call only. The copy it made stays and belongs to
        // this object.
        manager->DestroyGeometryConverter(converter);
    }
    if (copy != nullptr) {
        written = copy;
    }
}

// The copy is destroyed through the surface's manager, so the surface has to outlive this object.
// Without a copy there is nothing to release.
NZynNurbToWrite::~NZynNurbToWrite() {
    if (copy != nullptr) {
        if (NZynObjectManager* manager = surface->GetObjectManager()) {
            manager->DestroyNodeAttribute(copy);
        }
    }
}

static bool WriteNurbSurfaceFieldsUnguarded(NZynObjectStore& store, NZynFieldScratch& scratch,
                                            NZynNurb* surface) {
    using namespace ZynScene;
    WriteValueField(store, NurbVersion, NurbVersionValue);
    const int32_t display[3] = {surface->GetSurfaceDisplay(), surface->GetUStep(), surface->GetVStep()};
    WriteIntsField(store, SurfaceDisplay, display, 3);
    const int32_t order[2] = {surface->GetUOrder(), surface->GetVOrder()};
    WriteIntsField(store, NurbOrder, order, 2);
    const int32_t dimensions[2] = {surface->GetUCount(), surface->GetVCount()};
    WriteIntsField(store, Dimensions, dimensions, 2);
    // The steps are elements 1 and 2 of the display array, so the same U and V steps appear in
    // both fields.
    WriteIntsField(store, Step, display + 1, 2);
    store.FieldWriteBegin(Form);
    store.FieldWriteS(NZynNurb::GetFormName(surface->GetUForm()));
    store.FieldWriteS(NZynNurb::GetFormName(surface->GetVForm()));
    store.FieldWriteEnd();
    NZynMatrix pivot;
    surface->GetPivot(pivot);
    // The unguarded form is called because WriteNurbSurfaceFields already provides the guard. A
    // refusal then leaves this function at once and the fields after the points are not written,
    // whereas a guarded call would return and let them follow.
    WritePivotPointsUnguarded(store, scratch, Points, surface->GetControlPoints(),
                              surface->GetControlPointsCount(), pivot, true);
    // Arrays shorter than their counts give the values they hold.
    auto ints = [&](const char* name, const int* values, int wanted, int held) {
        // The smaller of the two lengths is used, never below 0: 6 wanted and 4 held gives 4
        // values, so the read stays inside the array.
        int n = std::max(0, std::min(wanted, held));
        scratch.ints.assign(values, values + n);
        WriteIntsField(store, name, scratch.ints.data(), scratch.ints.size());
    };
    ints(MultiplicityU, surface->GetUMultiplicityVector(), surface->GetUCount(),
         surface->GetUMultiplicityVectorLength());
    ints(MultiplicityV, surface->GetVMultiplicityVector(), surface->GetVCount(),
         surface->GetVMultiplicityVectorLength());
    // Knots are already doubles, so they go to the store without a scratch copy, under the same
    // limit on their length.
    WriteDoublesField(store, KnotVectorU, surface->GetUKnotVector(),
                      static_cast<size_t>(
                          std::max(0, std::min(surface->GetUKnotCount(), surface->GetUKnotVectorLength()))));
    WriteDoublesField(store, KnotVectorV, surface->GetVKnotVector(),
                      static_cast<size_t>(
                          std::max(0, std::min(surface->GetVKnotCount(), surface->GetVKnotVectorLength()))));
    return true;
}

static bool WritePatchSurfaceFieldsUnguarded(NZynObjectStore& store, NZynFieldScratch& scratch,
                                             NZynPatch* patch) {
    using namespace ZynScene;
    WriteValueField(store, PatchVersion, PatchVersionValue);
    const int32_t display[3] = {patch->GetSurfaceDisplay(), patch->GetUStep(), patch->GetVStep()};
    WriteIntsField(store, SurfaceDisplay, display, 3);
    // A type without a name gives null, which is replaced by the fallback's name before it reaches
    // the store. U and V are looked up separately, so one can fall back while the other keeps its
    // own type.
    auto typeName = [](int type) {
        const char* name = NZynPatch::GetPatchTypeName(type);
        return name != nullptr ? name : NZynPatch::GetPatchTypeName(PatchTypeFallback);
    };
    store.FieldWriteBegin(PatchType);
    store.FieldWriteS(typeName(patch->GetUType()));
    store.FieldWriteS(typeName(patch->GetVType()));
    store.FieldWriteEnd();
    const int32_t dimensions[2] = {patch->GetUCount(), patch->GetVCount()};
    WriteIntsField(store, Dimensions, dimensions, 2);
    WriteIntsField(store, Step, display + 1, 2);
    const int32_t closed[2] = {patch->GetUClosed() ? 1 : 0, patch->GetVClosed() ? 1 : 0};
    WriteIntsField(store, Closed, closed, 2);
    // Each direction has two cap flags, written as 0 or 1 in the order of their index.
    const int32_t uCapped[2] = {patch->GetUCapped(0) ? 1 : 0, patch->GetUCapped(1) ? 1 : 0};
    WriteIntsField(store, UCapped, uCapped, 2);
    const int32_t vCapped[2] = {patch->GetVCapped(0) ? 1 : 0, patch->GetVCapped(1) ? 1 : 0};
    WriteIntsField(store, VCapped, vCapped, 2);
    NZynMatrix pivot;
    patch->GetPivot(pivot);
    // Patch points are written without weights, so each takes three values, not the four of a
    // NURBS surface.
    return WritePivotPointsUnguarded(store, scratch, Points, patch->GetControlPoints(),
                                     patch->GetControlPointsCount(), pivot, false);
}

bool WritePivotPoints(NZynObjectStore& store, NZynFieldScratch& scratch, const char* name,
                      const NZynVector4* points, int count, const NZynMatrix& pivot, bool withWeight) {
    return GuardedWrite(store, [&] {
        return WritePivotPointsUnguarded(store, scratch, name, points, count, pivot, withWeight);
    });
}

bool WriteShapeBlock(NZynObjectStore& store, NZynFieldScratch& scratch, NZynShape* shape, const char* name,
                     NZynGeometry* base, bool mesh) {
    // The guard's answer is dropped here, so a memory refusal shows only in the store's error. The
    // lambda returns true because the guard needs a bool and the function it calls returns
    // nothing.
    GuardedWrite(store, [&] {
        WriteShapeBlockUnguarded(store, scratch, shape, name, base, mesh);
        return true;
    });
    // The counts are compared again here, outside the guard, so the answer holds even when the
    // block was abandoned.
    return shape->GetControlPointsCount() == base->GetControlPointsCount();
}

bool WritePolygonVertexIndex(NZynObjectStore& store, NZynFieldScratch& scratch, NZynMesh* mesh) {
    return GuardedWrite(store, [&] { return WritePolygonVertexIndexUnguarded(store, scratch, mesh); });
}

// The surface is written exactly as given. Exchanges requested for writing have to be made
// beforehand with NZynNurbToWrite, which converts to the pointer expected here.
bool WriteNurbSurfaceFields(NZynObjectStore& store, NZynFieldScratch& scratch, NZynNurb* surface) {
    return GuardedWrite(store, [&] { return WriteNurbSurfaceFieldsUnguarded(store, scratch, surface); });
}

// The scratch array is first used for the points, so a refusal comes after the other patch fields
// have gone out. The caller has to treat false as a failed write, not as an absent patch.
bool WritePatchSurfaceFields(NZynObjectStore& store, NZynFieldScratch& scratch, NZynPatch* patch) {
    return GuardedWrite(store, [&] { return WritePatchSurfaceFieldsUnguarded(store, scratch, patch); });
}

} // namespace zyn
