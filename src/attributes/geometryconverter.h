// NZynGeometryConverter: turns geometry into the forms writers need. It splits mesh polygons into
// triangles, rebuilds skin clusters over new control points, gives every polygon vertex its own control
// point, and replaces a node's mesh by its triangulated copy while keeping the shape animation of its takes.
// It holds only the object manager through which it creates and destroys what it makes.
#pragma once

#include "foundation/blockarray.h"

class NZynCluster;
class NZynMesh;
class NZynNode;
class NZynObjectManager;
class NZynWeightedLinkTable;

class NZynGeometryConverter {
public:
    explicit NZynGeometryConverter(NZynObjectManager* manager) : manager(manager) {}
    NZynGeometryConverter(const NZynGeometryConverter&) = delete;
    NZynGeometryConverter& operator=(const NZynGeometryConverter&) = delete;

    // Replaces the node's mesh by its triangulated copy; shape curves of every take but "Default" keep their
    // keys, the old mesh is destroyed. False, nothing changed, for a node without a mesh or when the copy
    // cannot be made.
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

    // New clusters (made through the manager) over the target points: each source cluster's weights carried
    // through the link table (row 0: source points, row 1: target points, normalised on row 1 here). The new
    // clusters take the first cluster's link mode, "None" becoming "Total1", whose weights per source point
    // are normalised first. Source indices outside the source points are skipped. Appended to out in order;
    // false when memory is refused (what was made stays in out).
    bool ConvertClusterList(NZynCluster* const* clusters, int clusterCount, int sourceCount, int targetCount,
                            NZynWeightedLinkTable& links, NBlockArray<NZynCluster*>& out);

    NZynObjectManager* GetObjectManager() const { return manager; }

private:
    NZynObjectManager* manager;
};
