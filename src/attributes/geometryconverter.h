// NZynGeometryConverter: turns geometry into the forms writers need. It splits mesh polygons into
// triangles, rebuilds skin clusters over new control points, gives every polygon vertex its own control
// point, and replaces a node's mesh by its triangulated copy while keeping the shape animation of its takes.
// It holds only the object manager through which it creates and destroys what it makes.
#pragma once

#include "foundation/blockarray.h"

namespace zyn {

class NZynCluster;
class NZynGeometry;
class NZynMesh;
class NZynNode;
class NZynNurb;
class NZynObjectManager;
class NZynPatch;
class NZynSurfaceEvaluator;
class NZynWeightedLinkTable;

// The two triangles of a grid cell whose corners are A = (i, j), B = (i, j + 1), C = (i + 1, j) and
// D = (i + 1, j + 1).
enum NZynGridTriangles : int {
    GridTrianglesABC = 0, // (A, B, C) and (C, B, D): what the tessellation makes
    GridTrianglesACB = 1, // (A, C, B) and (C, D, B); any value but GridTrianglesABC gives these
};

class NZynGeometryConverter {
public:
    explicit NZynGeometryConverter(NZynObjectManager* manager) : manager(manager) {}
    NZynGeometryConverter(const NZynGeometryConverter&) = delete;
    NZynGeometryConverter& operator=(const NZynGeometryConverter&) = delete;

    // Replaces the node's mesh by its triangulated copy, or its patch or NURBS surface by its sampled mesh;
    // shape curves of every take but "Default" keep their keys, the old attribute is destroyed. False,
    // nothing changed, for a node without one of these or when the mesh cannot be made.
    bool TriangulateInPlace(NZynNode* node);

    // A new mesh (made through the manager) whose polygons are the source's cut into triangles in strip
    // order; polygons of fewer than 3 vertices make none. Every element of any layer (the shapes' too) that
    // maps per polygon vertex or per polygon gets its items gathered per triangle corner or triangle. Null
    // for a null source or when memory is refused.
    NZynMesh* TriangulateMesh(NZynMesh* source);

    // Gives every polygon vertex its own control point when layer 0's normals (the first layer with normals)
    // hold one normal per polygon vertex, and every shape likewise; clusters follow. False, nothing changed,
    // otherwise or when a polygon vertex lies outside the control points.
    bool SplitMeshControlPoints(NZynMesh* mesh);

    // A new NURBS surface (made through the manager) with copies of the patch's clusters, shapes, layers and
    // pivot and its control points with w 1 (every w of 0 or less in the shapes' points and normals becomes
    // 1): order 4 for Bezier and BSpline directions, 2 for Linear; open, except a closed BSpline direction
    // (periodic) and a closed Linear one (closed); knots 0, 0, 0, 0, 1, 1, 1, ..., k, k, k, k for Bezier,
    // 0, 1, 2, ... for BSpline, 0, 0, 1, ..., n - 3, n - 3 for Linear. Null, nothing made, for a null patch,
    // another type, a Bezier direction of other than 3k + 1 points (k >= 1), a Linear direction of fewer
    // than 2, a grid that does not match the control points, or memory refused.
    NZynNurb* ConvertPatchToNurbs(NZynPatch* patch);
    // Replaces the node's patch by ConvertPatchToNurbs' surface; shape curves of every take but "Default"
    // keep their keys, the patch is destroyed. False, nothing changed, for a node without a patch or when the
    // conversion gives null.
    bool ConvertPatchToNurbsInPlace(NZynNode* node);
    // The copy of a NURBS surface the scene file writers write (made through the manager; the writer
    // destroys it). With swap the U and V counts, orders, steps, forms, knot vectors and multiplicities are
    // exchanged and the point of column u and row v moves to u x (V count) + v, in the control points, in
    // every shape and in the per-control-point items of every layer. With remap and a U count of at least 1,
    // every cluster index c inside the grid becomes c / (U count) + (V count) x (c mod U count), the index
    // of its point after that move (indices outside the grid stay). Null, nothing made, for a null surface,
    // negative counts, a grid that does not match the control points (or, with swap, a shape's), knot
    // arrays not of their knot counts, multiplicity arrays not of the point counts, or memory refused.
    NZynNurb* ConvertNurbsForWrite(NZynNurb* surface, bool swap, bool remap);

    // New clusters (made through the manager) over the target points: each source cluster's weights carried
    // through the link table (row 0: source points, row 1: target points, normalised on row 1 here). The new
    // clusters take the first cluster's link mode, "None" becoming "Total1", whose weights per source point
    // are normalised first. Source indices outside the source points are skipped. Appended to out in order;
    // false when memory is refused (what was made stays in out).
    bool ConvertClusterList(NZynCluster* const* clusters, int clusterCount, int sourceCount, int targetCount,
                            NZynWeightedLinkTable& links, NBlockArray<NZynCluster*>& out);

    // A new mesh (made through the manager) sampled from the patch: one control point and one normal
    // ("ByVertice") per sample, two triangles per grid cell with per-corner UVs, the layers and pivot copied,
    // every shape sampled alike and the clusters carried through the links of the samples. Null, nothing
    // made, for a patch that cannot be sampled: a step below 1, a type outside the patch bases, counts that
    // do not match the control points (the shapes' included), or memory refused.
    NZynMesh* ConvertPatchToMesh(NZynPatch* patch);
    // As ConvertPatchToMesh for a NURBS surface; a direction is closed for the forms "Periodic" and "Closed"
    // only. Null also for knot arrays not of the length the counts, orders and forms give, or a control
    // point whose weight (w) is not positive and finite.
    NZynMesh* ConvertNurbsToMesh(NZynNurb* nurb);

    // The triangles of a sample grid of a x c points (grid point (i, j) is control point j x a + i), closed
    // in U or V as the evaluator is: cells row by row with a closed direction's seam cells last, each cell
    // two triangles; the UVs (i / du, j / dv) of every cell's four corners (a seam corner gets 1.0) appended
    // to the first UV element (made on layer 0 when none), which maps "ByPolygonVertex" through
    // "IndexToDirect" with one index per triangle corner. False when a or c is below 1, the mesh has fewer
    // than a x c control points, or memory is refused.
    bool BuildGridPolygons(NZynMesh* mesh, const NZynSurfaceEvaluator& evaluator, int a, int c,
                           NZynGridTriangles triangles);

    NZynObjectManager* GetObjectManager() const { return manager; }

private:
    // Sets the made geometry on the node in place of old, carrying old's shape curves of every take but the
    // first ("Default") over by index, and destroys old. False, the node unchanged and made destroyed, when
    // memory is refused for the saved curves.
    bool ReplaceNodeGeometry(NZynNode* node, NZynGeometry* old, NZynGeometry* made);

    // TriangulateMesh's work on the new mesh made: false when the triangles are too many or memory is
    // refused (noted); std::bad_alloc may leave it.
    bool FillTriangulatedMesh(NZynMesh& source, NZynMesh& mesh);
    // SplitMeshControlPoints' work on a mesh that qualifies: the new clusters (appended to made, which the
    // caller destroys when this fails) and every allocation before the mesh changes; false, the mesh
    // unchanged, when memory is refused; std::bad_alloc may leave it.
    bool SplitWithRoomMade(NZynMesh& mesh, NBlockArray<NZynCluster*>& made);
    // A mesh with copies of the surface's layers and pivot, nothing else.
    NZynMesh* CreateMeshFrom(NZynGeometry& surface);
    // The sampled mesh of a surface whose evaluator is set up (a U count x V count grid of control points).
    NZynMesh* TessellateSurface(NZynGeometry& surface, NZynSurfaceEvaluator& evaluator, int uCount,
                                int vCount);
    // Every shape of the surface sampled by the evaluator and added to the mesh under its name.
    bool ConvertShapes(NZynGeometry& surface, NZynSurfaceEvaluator& evaluator, int uCount, int vCount,
                       NZynMesh& mesh);
    // The mesh's clusters replaced by the surface's carried through the links (row 0 surface points, row 1
    // mesh points).
    bool ConvertClusters(NZynGeometry& surface, NZynMesh& mesh, NZynWeightedLinkTable& links);

    NZynObjectManager* manager;
};

}  // namespace zyn
