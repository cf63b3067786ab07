// Field helpers that both scene writers share: fields of one value, arrays written with one bulk call, points
// through a geometry's pivot and the "Shape" block of a blend shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "attributes/geometry.h"
#include "attributes/mesh.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/shape.h"
#include "foundation/matrix.h"
#include "sceneio/objectstore.h"

namespace zyn {

// Scratch arrays reused from one field to the next, so that an array costs no allocation once they are large
// enough.
struct NZynFieldScratch {
    std::vector<int32_t> ints;
    std::vector<int32_t> shapeIndexes;
    std::vector<double> doubles;
};

// A field with one value (opening no block).
void WriteValueField(NZynObjectStore& store, const char* name, const char* value);
void WriteValueField(NZynObjectStore& store, const char* name, int32_t value);
void WriteValueField(NZynObjectStore& store, const char* name, double value);
// A field holding the values, written with one call.
void WriteDoublesField(NZynObjectStore& store, const char* name, const double* values, size_t count);
void WriteIntsField(NZynObjectStore& store, const char* name, const int32_t* values, size_t count);

// The pivot transform of points: the row vector (x, y, z, 1) times the pivot. Only the terms of the pivot's
// non-zero entries are summed, so a coordinate goes out as it is through an identity pivot (-0.0 stays -0.0)
// and a coordinate that is not finite reaches only the outputs that the pivot mixes it into. The identity,
// the pivot of nearly every geometry, copies the coordinates.
class NZynPivotTransform {
public:
    explicit NZynPivotTransform(const double* pivot) : m(pivot), identity(IsIdentity(pivot)) {}
    void operator()(const double* p, double* out) const {
        if (identity) {
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
            return;
        }
        for (int c = 0; c < 3; ++c) {
            double sum = 0.0;
            bool any = false;
            for (int k = 0; k < 4; ++k) {
                const double factor = m[4 * k + c];
                if (factor != 0.0) {
                    const double term = k < 3 ? p[k] * factor : factor;
                    sum = any ? sum + term : term;
                    any = true;
                }
            }
            out[c] = sum;
        }
    }

private:
    static bool IsIdentity(const double* pivot) {
        for (int k = 0; k < 4; ++k) {
            for (int c = 0; c < 3; ++c) {
                if (pivot[4 * k + c] != (k == c ? 1.0 : 0.0)) {
                    return false;
                }
            }
        }
        return true;
    }

    const double* m;
    bool identity;
};

// The scratch arrays of the calls below grow without letting std::bad_alloc out: when memory refuses one, the
// fields from there on are not written, the refusal is noted and the store's error is set to code 11 (not
// enough memory), so that the write fails with it; the call answers false.

// Points through the pivot: three values each, or four with the stored weight.
bool WritePivotPoints(NZynObjectStore& store, NZynFieldScratch& scratch, const char* name,
                      const NZynVector4* points, int count, const NZynMatrix& pivot, bool withWeight);

// The "Shape" block of a blend shape of the base geometry: the indices of the points that differ and their
// offsets through the base's pivot (and the normals' offsets for a mesh). False when the shape's point count
// is not the base's: the block then holds the zero form (index 0, zero offsets). Memory refused: the block is
// not written and the store's error set; the answer still tells whether the counts match.
bool WriteShapeBlock(NZynObjectStore& store, NZynFieldScratch& scratch, NZynShape* shape, const char* name,
                     NZynGeometry* base, bool mesh);

// "PolygonVertexIndex" of a mesh with polygons (nothing without): each polygon's vertices, its last one
// complemented (-index - 1).
bool WritePolygonVertexIndex(NZynObjectStore& store, NZynFieldScratch& scratch, NZynMesh* mesh);

// The NURBS surface a writer writes: the surface itself, or, when the surface asks for its U and V directions
// or its cluster indices to be exchanged on writing, a converted copy that lives as long as this object.
class NZynNurbToWrite {
public:
    explicit NZynNurbToWrite(NZynNurb* surface);
    ~NZynNurbToWrite();
    NZynNurbToWrite(const NZynNurbToWrite&) = delete;
    NZynNurbToWrite& operator=(const NZynNurbToWrite&) = delete;
    NZynNurb* operator->() const { return written; }
    operator NZynNurb*() const { return written; }

private:
    NZynNurb* surface;
    NZynNurb* written;
    NZynNurb* copy = nullptr;
};

// The fields of a NURBS surface from "NurbVersion" to "KnotVectorV": display, orders, counts, steps, forms,
// the points through the pivot with their weights, multiplicities and knots (the counts of the surface).
bool WriteNurbSurfaceFields(NZynObjectStore& store, NZynFieldScratch& scratch, NZynNurb* surface);
// The fields of a patch from "PatchVersion" to "Points". A type outside the table is written as the one the
// reader takes for any unknown name, so that both directions keep a value.
bool WritePatchSurfaceFields(NZynObjectStore& store, NZynFieldScratch& scratch, NZynPatch* patch);

} // namespace zyn
