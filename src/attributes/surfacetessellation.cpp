// Tessellation of patches and NURBS surfaces into triangle meshes: the checks that a surface can be sampled,
// the evaluator set-up, the sample grid's triangles and UVs, and the shapes and clusters carried over through
// the evaluator's links.
#include "attributes/cluster.h"
#include "attributes/geometryconverter.h"
#include "attributes/mesh.h"
#include "attributes/nurb.h"
#include "attributes/nurbevaluator.h"
#include "attributes/patch.h"
#include "attributes/patchevaluator.h"
#include "attributes/shape.h"
#include "attributes/weightedlinktable.h"
#include "foundation/memoryrefusal.h"
#include "scene/objectmanager.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace zyn {

namespace {

// Samples a patch or NURBS surface on a regular grid and joins the samples into a triangle mesh.
// Each Convert method checks its surface, sets up an evaluator and hands over to
// TessellateSurface, which makes the mesh and has the evaluator write straight into its control
// points and normals. The base surface is evaluated first, filling the link table that clusters
// are rebuilt from; the same evaluator is then aimed at each shape in turn. Grid triangles and UVs
// come last. A failure along the way destroys the mesh and gives null.
struct EvaluatorDeleter {
    void operator()(NZynSurfaceEvaluator* evaluator) const { DestroyEvaluator(evaluator); }
};
using EvaluatorPtr = std::unique_ptr<NZynSurfaceEvaluator, EvaluatorDeleter>;

// The evaluator reads U count x V count points from the surface and from every shape.
bool GridMatches(NZynGeometry& surface, int uCount, int vCount) {
    // Tested before the product, since two negative counts would otherwise multiply to a plausible
    // total: -2 x -3 is 6.
    if (uCount < 1 || vCount < 1) {
        return false;
    }
    // Multiplied in 64 bits, because 65536 x 65536 does not fit an int and could wrap to a count
    // that seems to match.
    const long long count = static_cast<long long>(uCount) * vCount;
    if (surface.GetControlPointsCount() != count) {
        return false;
    }
    // ConvertShapes feeds each shape to the evaluator with the surface's own U and V counts, so a
    // shape with fewer points would be read past its end.
    for (int s = 0; s < surface.GetShapeCount(); ++s) {
        if (surface.GetShape(s)->GetControlPointsCount() != count) {
            return false;
        }
    }
    return true;
}

// Only these two forms size their knots for a closed direction; any other value is open.
bool IsClosedForm(int form) {
    return form == NurbFormPeriodic || form == NurbFormClosed;
}

// The length has to be exactly what the surface asks for. The test on needed keeps an empty vector
// from passing as a match of 0 with 0.
bool KnotsAllocated(const double* knots, int length, int needed) {
    return knots != nullptr && needed > 0 && length == needed;
}

bool WeightsPositive(const NZynLayerContainer& surface) {
    const NZynVector4* points = surface.GetControlPoints();
    for (int i = 0; i < surface.GetControlPointsCount(); ++i) {
        // Written as a negated comparison so that NaN fails as well; infinity passes the first
        // test and is caught by the second. Positive weights keep the weighted sum that a rational
        // surface divides by above zero.
        if (!(points[i][3] > 0.0) || !std::isfinite(points[i][3])) {
            return false;
        }
    }
    return true;
}

bool CanTessellate(NZynPatch& patch) {
    // A range test, so it relies on the patch types between Bezier and Linear being numbered
    // without foreign values in between. ConvertPatchToMesh casts the raw ints to NZynPatchType on
    // the strength of it.
    auto isType = [](int type) {
        return type >= static_cast<int>(NZynPatchType::Bezier) &&
               type <= static_cast<int>(NZynPatchType::Linear);
    };
    return patch.GetUStep() >= 1 && patch.GetVStep() >= 1 && isType(patch.GetUType()) &&
           isType(patch.GetVType()) && GridMatches(patch, patch.GetUCount(), patch.GetVCount());
}

bool CanTessellate(NZynNurb& nurb) {
    // Order is degree plus one, so this admits constant to cubic directions.
    auto isOrder = [](int order) { return order >= 1 && order <= 4; };
    return nurb.GetUStep() >= 1 && nurb.GetVStep() >= 1 && isOrder(nurb.GetUOrder()) &&
           isOrder(nurb.GetVOrder()) && GridMatches(nurb, nurb.GetUCount(), nurb.GetVCount()) &&
           KnotsAllocated(nurb.GetUKnotVector(), nurb.GetUKnotVectorLength(), nurb.GetUKnotCount()) &&
           KnotsAllocated(nurb.GetVKnotVector(), nurb.GetVKnotVectorLength(), nurb.GetVKnotCount()) &&
           WeightsPositive(nurb);
}

// The evaluation writes x, y and z only.
void SetControlPointWeights(NZynLayerContainer& container) {
    NZynVector4* points = container.GetControlPoints();
    for (int i = 0; i < container.GetControlPointsCount(); ++i) {
        points[i][3] = 1.0;
    }
}

// Called from PrepareOutputs after the normals were counted, so the layer's normal element is used
// without a null test.
void SetNormalWeights(NZynLayerContainer& container) {
    NZynLayer* layer = container.GetLayer(0, LayerElementNormal);
    if (layer == nullptr) {
        return;
    }
    NBlockArray<NZynVector4>& normals = layer->GetNormals()->GetDirectArray();
    for (int i = 0; i < normals.GetCount(); ++i) {
        normals[i][3] = 1.0;
    }
}

// count all-zero control points and one normal each ("ByVertice", "Direct") with w 1, ready to be the
// evaluator's output; false when memory is refused.
bool PrepareOutputs(NZynLayerContainer& container, int count) {
    // Control points go first: InitNormals is passed 0, not the count, yet must end up with one
    // normal per point.
    container.InitControlPoints(count);
    container.InitNormals(0);
    // The resulting counts are how a refusal is noticed. Without this test the evaluator could
    // write past a short array.
    if (container.GetControlPointsCount() != count || container.GetNormalsCount() != count) {
        return false;
    }
    SetControlPointWeights(container);
    SetNormalWeights(container);
    return true;
}

} // namespace

NZynMesh* NZynGeometryConverter::ConvertPatchToMesh(NZynPatch* patch) {
    if (patch == nullptr || manager == nullptr || !CanTessellate(*patch)) {
        return nullptr;
    }
    EvaluatorPtr evaluator(CreatePatchEvaluator(static_cast<NZynPatchType>(patch->GetUType()),
                                                static_cast<NZynPatchType>(patch->GetVType())));
    if (evaluator == nullptr) {
        return nullptr;
    }
    // Passed as exactly 1 or 0, because BuildGridPolygons reads the flags back from the evaluator
    // and compares them with 1.
    evaluator->SetUClosed(patch->GetUClosed() ? 1 : 0);
    evaluator->SetVClosed(patch->GetVClosed() ? 1 : 0);
    evaluator->SetUResolution(patch->GetUStep());
    evaluator->SetVResolution(patch->GetVStep());
    evaluator->SetControlPoints(patch->GetControlPoints(), patch->GetUCount(), patch->GetVCount());
    return TessellateSurface(*patch, *evaluator, patch->GetUCount(), patch->GetVCount());
}

NZynMesh* NZynGeometryConverter::ConvertNurbsToMesh(NZynNurb* nurb) {
    if (nurb == nullptr || manager == nullptr || !CanTessellate(*nurb)) {
        return nullptr;
    }
    // The rational weights and the evaluator's scratch outlive the evaluator.
    const int count = nurb->GetControlPointsCount();
    // Both buffers are declared ahead of the evaluator because locals are destroyed in reverse
    // order. Scratch takes three doubles per control point: a 4 x 5 surface has 20 points, so 20
    // weights and 60 scratch values.
    std::vector<double> weights;
    std::vector<double> scratch;
    try {
        weights.resize(static_cast<std::size_t>(count));
        scratch.resize(3 * static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return nullptr;
    }
    const NZynVector4* points = nurb->GetControlPoints();
    for (int i = 0; i < count; ++i) {
        weights[i] = points[i][3];
    }
    EvaluatorPtr evaluator(CreateNurbEvaluator(nurb->GetUOrder(), nurb->GetVOrder()));
    if (evaluator == nullptr) {
        return nullptr;
    }
    evaluator->SetUClosed(IsClosedForm(nurb->GetUForm()) ? 1 : 0);
    evaluator->SetVClosed(IsClosedForm(nurb->GetVForm()) ? 1 : 0);
    evaluator->SetUResolution(nurb->GetUStep());
    evaluator->SetVResolution(nurb->GetVStep());
    evaluator->SetControlPoints(nurb->GetControlPoints(), nurb->GetUCount(), nurb->GetVCount());
    evaluator->SetData(NZynSurfaceData::UKnots, nurb->GetUKnotVector(), nurb->GetUKnotVectorLength());
    evaluator->SetData(NZynSurfaceData::VKnots, nurb->GetVKnotVector(), nurb->GetVKnotVectorLength());
    // Set once for the base surface and not again in ConvertShapes, so every shape is evaluated
    // with the surface's weights and knots, whatever w its own points have.
    evaluator->SetData(NZynSurfaceData::Weights, weights.data(), count);
    evaluator->SetData(NZynSurfaceData::Scratch, scratch.data(), 3 * count);
    return TessellateSurface(*nurb, *evaluator, nurb->GetUCount(), nurb->GetVCount());
}

// Gives the mesh the surface's layers and pivot but no sampled points yet. Null means that the
// manager made no mesh or that the layers came over incomplete, in which case the mesh is already
// destroyed.
NZynMesh* NZynGeometryConverter::CreateMeshFrom(NZynGeometry& surface) {
    NZynMesh* mesh = manager->CreateMesh();
    if (mesh != nullptr) {
        mesh->CopyLayers(surface);
        mesh->CopyPivot(surface);
        // A layer the copy left out was refused memory: the mesh would not be the surface's.
        if (mesh->GetLayerCount() != surface.GetLayerCount()) {
            NoteMemoryRefusal();
            manager->DestroyNodeAttribute(mesh);
            mesh = nullptr;
        }
    }
    return mesh;
}

NZynMesh* NZynGeometryConverter::TessellateSurface(NZynGeometry& surface, NZynSurfaceEvaluator& evaluator,
                                                   int uCount, int vCount) {
    // Sample counts of 0 mark settings the evaluator cannot serve (an open direction shorter than its
    // order, knots without a span, too many samples): nothing is made.
    const int a = evaluator.GetUSampleCount();
    const int c = evaluator.GetVSampleCount();
    // The limit is tested on the 64-bit product, before the int multiplication below.
    if (a < 1 || c < 1 || static_cast<long long>(a) * c > NZynSurfaceEvaluator::MaxSampleCount) {
        return nullptr;
    }
    const int samples = a * c;
    // The surface passed the checks of what can be sampled: past here only memory fails the mesh.
    const std::uint64_t refused = MemoryRefusalCount();
    NZynMesh* mesh = CreateMeshFrom(surface);
    if (mesh == nullptr) {
        return nullptr;
    }
    bool ok = PrepareOutputs(*mesh, samples);
    if (ok) {
        // The output pointers are fetched only after PrepareOutputs has sized the arrays, since
        // sizing may move them.
        evaluator.SetOutputPoints(mesh->GetControlPoints());
        evaluator.SetOutputNormals(mesh->GetNormals());
        // The links only carry clusters over: a surface without clusters is sampled without them.
        std::unique_ptr<NZynWeightedLinkTable> links;
        if (surface.GetClusterCount() > 0) {
            // List 0 has one entry per control point and list 1 one per sample. Both counts are
            // checked because the table object can exist without having got the room for its
            // lists. The int product holds: GridMatches found it equal to the surface's point
            // count.
            links.reset(NewOrNoteRefusal<NZynWeightedLinkTable>(uCount * vCount, samples));
            ok = links != nullptr && links->GetListCount(0) == uCount * vCount &&
                 links->GetListCount(1) == samples;
        }
        // The order matters: this first evaluation reads the base surface and fills the links,
        // while ConvertShapes aims the evaluator elsewhere. The chain stops at the first failure.
        ok = ok && evaluator.Evaluate(links.get()) &&
             ConvertShapes(surface, evaluator, uCount, vCount, *mesh) &&
             (links == nullptr || ConvertClusters(surface, *mesh, *links)) &&
             BuildGridPolygons(mesh, evaluator, a, c, GridTrianglesABC);
    }
    if (!ok) {
        // Compares with the count taken before the mesh was made. If no callee noted a refusal,
        // one is noted here, and one already noted is not counted twice.
        if (MemoryRefusalCount() == refused) {
            NoteMemoryRefusal();
        }
        manager->DestroyNodeAttribute(mesh);
        return nullptr;
    }
    return mesh;
}

// Only the input points and the outputs change from shape to shape; closure, resolution, knots and
// weights stay as the Convert method set them. On return the evaluator still points at the last
// shape, so the base surface cannot be evaluated again without setting its points anew.
bool NZynGeometryConverter::ConvertShapes(NZynGeometry& surface, NZynSurfaceEvaluator& evaluator, int uCount,
                                          int vCount, NZynMesh& mesh) {
    const int samples = mesh.GetControlPointsCount();
    for (int s = 0; s < surface.GetShapeCount(); ++s) {
        NZynShape* source = surface.GetShape(s);
        const NString* name = surface.GetShapeName(s);
        NZynShape* shape = manager->CreateShape();
        if (shape == nullptr) {
            return false;
        }
        *shape = *source;
        evaluator.SetControlPoints(source->GetControlPoints(), uCount, vCount);
        // Has to follow the assignment from the source, so that the shape ends with one point per
        // sample rather than the source's control-point count.
        bool ok = PrepareOutputs(*shape, samples);
        if (ok) {
            evaluator.SetOutputPoints(shape->GetControlPoints());
            evaluator.SetOutputNormals(shape->GetNormals());
            // No link table is passed, which leaves the links of the base evaluation as they are
            // for ConvertClusters. A negative index from AddShape means the mesh did not take the
            // shape, so it is destroyed here.
            ok = evaluator.Evaluate(nullptr) && mesh.AddShape(shape, name->Buffer()) >= 0;
        }
        if (!ok) {
            manager->DestroyShape(shape);
            return false;
        }
    }
    return true;
}

bool NZynGeometryConverter::ConvertClusters(NZynGeometry& surface, NZynMesh& mesh,
                                            NZynWeightedLinkTable& links) {
    // Destroyed while the list still holds the pointers; the mesh is to end up with converted
    // clusters only.
    for (int c = 0; c < mesh.GetClusterCount(); ++c) {
        manager->DestroyCluster(mesh.GetCluster(c));
    }
    mesh.ClearClusters();
    std::vector<NZynCluster*> clusters;
    try {
        // Room is reserved up front so that the push_back calls, which stand outside the try
        // block, do not allocate.
        clusters.reserve(static_cast<std::size_t>(surface.GetClusterCount()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int c = 0; c < surface.GetClusterCount(); ++c) {
        clusters.push_back(surface.GetCluster(c));
    }
    NBlockArray<NZynCluster*> made{16};
    bool ok = ConvertClusterList(clusters.data(), static_cast<int>(clusters.size()),
                                 surface.GetControlPointsCount(), mesh.GetControlPointsCount(), links, made);
    // One failure turns the rest of the loop into clean-up. With three clusters made and the
    // second refused, the first stays with the mesh, the second and third are destroyed, and the
    // caller then destroys the mesh.
    for (int c = 0; c < made.GetCount(); ++c) {
        if (!ok || mesh.AddCluster(made[c]) < 0) {
            manager->DestroyCluster(made[c]);
            ok = false;
        }
    }
    return ok;
}

// Treats the mesh's points as a grid with U running fastest, so point (i, j) has index j * a + i.
// Appends to the polygons already there. False means either unusable arguments or a noted memory
// refusal.
bool NZynGeometryConverter::BuildGridPolygons(NZynMesh* mesh, const NZynSurfaceEvaluator& evaluator, int a,
                                              int c, NZynGridTriangles triangles) {
    if (mesh == nullptr || a < 1 || c < 1 || static_cast<long long>(a) * c > mesh->GetControlPointsCount()) {
        return false;
    }
    const bool uClosed = evaluator.GetUClosed() == 1;
    const bool vClosed = evaluator.GetVClosed() == 1;
    // A closed direction gets one extra cell joining its last samples to its first. With a = 4 and
    // c = 3, an open grid has 3 x 2 = 6 cells and one closed in U has 4 x 2 = 8.
    const int columns = uClosed ? a : a - 1;
    const int rows = vClosed ? c : c - 1;
    const long long cells = static_cast<long long>(columns) * rows;
    const int polygonsBefore = mesh->GetPolygonCount();
    const int verticesBefore = mesh->GetPolygonVertexCount();
    // Each cell adds two triangles and six polygon vertices. Dividing the remaining room instead
    // of multiplying the cells keeps the test itself from overflowing.
    if (cells > (INT_MAX - polygonsBefore) / 2 || cells > (INT_MAX - verticesBefore) / 6) {
        return false;
    }

    // Everything that needs memory comes first (the UV layer and element, the room for the UVs and their
    // indices, the triangles); a refusal undoes what was made, so that the mesh is left as it was.
    const bool layerMade = mesh->GetLayer(0, LayerElementUV) == nullptr && mesh->GetLayer(0) == nullptr;
    NZynLayer* layer = mesh->GetLayer(0, LayerElementUV);
    if (layer == nullptr) {
        layer = mesh->GetLayer(0);
        if (layer == nullptr && mesh->CreateLayer() >= 0) {
            layer = mesh->GetLayer(0);
        }
    }
    // Noted before GetOrCreateUVs, after which a new element could not be told from an old one;
    // the undo below may delete only a new one.
    const bool elementMade = layer != nullptr && layer->GetUVs() == nullptr;
    NZynLayerElementUV* uvs = layer != nullptr ? layer->GetOrCreateUVs() : nullptr;
    NBlockArray<NZynVector2>* direct = uvs != nullptr ? &uvs->GetDirectArray() : nullptr;
    NBlockArray<int>* indices = uvs != nullptr ? &uvs->GetIndexArray() : nullptr;
    const int directBefore = direct != nullptr ? direct->GetCount() : 0;
    const int indicesBefore = indices != nullptr ? indices->GetCount() : 0;
    // The clamp only keeps the cast within int. When it takes effect, the next condition fails
    // before Reserve is reached.
    const int uvsNeeded = static_cast<int>(std::min<long long>(4 * cells, INT_MAX - directBefore));
    int* out = nullptr;
    bool room = uvs != nullptr && 4 * cells <= INT_MAX - directBefore &&
                direct->Reserve(directBefore + uvsNeeded) >= directBefore + uvsNeeded &&
                indices->SetCount(verticesBefore + static_cast<int>(6 * cells)) >= 0;
    // A single open row or column has no cells; that is a success with nothing appended. The
    // triangles come last because the undo below does not remove them.
    if (room && cells > 0) {
        out = mesh->AppendTriangles(static_cast<int>(2 * cells));
        room = out != nullptr;
    }
    if (!room) {
        NoteMemoryRefusal();
        if (indices != nullptr && indices->GetCount() != indicesBefore) {
            // The minimum means this only ever shrinks the list: 12 indices grown to 48 go back to
            // 12.
            indices->SetCount(std::min(indicesBefore, indices->GetCount()));
        }
        if (elementMade) {
            delete layer->GetUVs();
            layer->SetUVs(nullptr);
        }
        if (layerMade) {
            mesh->DestroyLayers();
        }
        return false;
    }
    // Set only once all the room is there, so a refusal leaves an existing element's modes
    // unchanged.
    uvs->SetMappingMode(MappingByPolygonVertex);
    uvs->SetReferenceMode(ReferenceIndexToDirect);

    // Nothing below allocates. The UV indices are written here rather than through AddPolygon, which
    // serves layer 0 only; the polygon vertices the mesh has already keep theirs.
    const double du = uClosed ? a : a - 1;
    // The divisors are 0 only for an open direction with one sample, where there are no cells and
    // the loops below do not divide.
    const double dv = vClosed ? c : c - 1;
    int* uvIndex = indices->GetArray() + verticesBefore;
    for (int j = 0; j < rows; ++j) {
        // Point indices wrap at the seams, UVs do not.
        const int lower = j * a;
        // In a closed V direction with c = 3, row j = 2 joins points starting at 2 * a to those
        // starting at 0, while its V runs from 2/3 to 1.
        const int upper = (j + 1 == c ? 0 : j + 1) * a;
        for (int i = 0; i < columns; ++i) {
            const int right = i + 1 == a ? 0 : i + 1;
            const int pointA = lower + i;
            const int pointB = upper + i;
            const int pointC = lower + right;
            const int pointD = upper + right;
            const NZynVector2 uvA(i / du, j / dv);
            const NZynVector2 uvB(i / du, (j + 1) / dv);
            const NZynVector2 uvC((i + 1) / du, j / dv);
            const NZynVector2 uvD((i + 1) / du, (j + 1) / dv);
            // The U seam cells list their UVs A, D, B, C; the others A, C, B, D.
            const int first = direct->GetCount();
            // True only when U is closed, as an open grid stops at i = a - 2. With a = 4, the seam
            // cell joins column 3 to column 0 but its U runs from 0.75 to 1; reusing column 0's U
            // would squeeze the whole texture backwards into it.
            const bool seam = i == a - 1;
            const int indexA = first;
            const int indexB = first + 2;
            const int indexC = seam ? first + 3 : first + 1;
            const int indexD = seam ? first + 1 : first + 3;
            // The order of these four must agree with the indices above. With first = 12, an
            // ordinary cell has A 12, C 13, B 14, D 15 and a seam cell A 12, D 13, B 14, C 15.
            direct->Add(uvA);
            direct->Add(seam ? uvD : uvC);
            direct->Add(uvB);
            direct->Add(seam ? uvC : uvD);

            // Each corner pairs a point index with a UV index. For a = 4, the cell at (0, 0) gives
            // triangles 0-4-1 and 1-4-5; the reversed table gives 0-1-4 and 1-5-4, which face the
            // other way.
            const int corners[2][3][2] = {
                {{pointA, indexA}, {pointB, indexB}, {pointC, indexC}},
                {{pointC, indexC}, {pointB, indexB}, {pointD, indexD}},
            };
            const int reversed[2][3][2] = {
                {{pointA, indexA}, {pointC, indexC}, {pointB, indexB}},
                {{pointC, indexC}, {pointD, indexD}, {pointB, indexB}},
            };
            const auto& made = triangles == GridTrianglesABC ? corners : reversed;
            for (const auto& triangle : made) {
                for (const auto& corner : triangle) {
                    *out++ = corner[0];
                    *uvIndex++ = corner[1];
                }
            }
        }
    }
    return true;
}

}  // namespace zyn
