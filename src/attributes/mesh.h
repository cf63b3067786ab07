// NZynMesh: the polygon geometry. Polygons over the control points built one at a time, the layer-0
// conveniences through which exporters and readers fill materials, textures, UVs and normals, per-point
// normals and their winding test, and the utilities that split control points per polygon vertex and merge
// them back.
#pragma once

#include "attributes/geometry.h"

#include <vector>

namespace zyn {

// One polygon: the position of its first vertex in the polygon-vertex array, its vertex count, its group
// (-1 for none).
struct NZynPolygon {
    int first;
    int size;
    int group;
};

// The mesh-level view of a layer-0 element's mapping.
enum NZynMeshMapping : int {
    MeshMappingByControlPoint = 0,
    MeshMappingByPolygonVertex = 1,
    MeshMappingByPolygon = 2,
    MeshMappingAllSame = 3,
};

// One polygon vertex of a control point's split list: its position k in the polygon-vertex array, the
// control point it gets, and its normal.
struct NZynControlPointSplitEntry {
    int polygonVertex;
    int newIndex;
    NZynVector4 normal;
};
using NZynControlPointSplit = std::vector<std::vector<NZynControlPointSplitEntry>>;

class NZynMesh : public NZynGeometry {
public:
    explicit NZynMesh(NZynObjectManager* manager);

    int GetAttributeType() const override { return AttributeTypeMesh; }
    NString GetTypeName() const override { return NString("Mesh"); }

    // ---- Building polygons: BeginPolygon, AddPolygon per vertex, EndPolygon ----
    // Appends the polygon record; layer 0 made when absent. A material element is made (mapping 0) at the
    // first polygon when the index is not -1; elements mapped "ByPolygon" through an index array store the
    // material and texture index for the polygon.
    void BeginPolygon(int materialIndex = -1, int textureIndex = -1, int group = -1);
    // Appends the control-point index to the current polygon (stored as given); a UV index other than -1
    // goes to a "ByPolygonVertex"/"IndexToDirect" UV element. The polygon's new size; -1, nothing stored,
    // before any BeginPolygon.
    int AddPolygon(int index, int textureUVIndex = -1);
    void EndPolygon() {}
    // Appends count triangles (group -1) in one step and answers the place of their 3 x count corner
    // indices, all 0, for the caller to fill: the records, layer 0 and per-polygon material and texture
    // indices (-1) that BeginPolygon(), three AddPolygon calls and EndPolygon per triangle make. Null,
    // nothing changed, for a count below 1, a total beyond the int range or memory refused.
    int* AppendTriangles(int count);
    // As AppendTriangles for count polygons of the given sizes (each at least 0): their corner indices, all
    // 0, lie one polygon after the other. Null, nothing changed, for a count below 1, a negative size, a
    // total beyond the int range or memory refused.
    int* AppendPolygons(const int* sizes, int count);
    // The group of an existing polygon; nothing outside the polygons.
    void SetPolygonGroup(int polygon, int group);
    // Makes room for that many more polygons and polygon vertices, also in layer 0's per-polygon and
    // per-polygon-vertex index arrays that exist, so that BeginPolygon and AddPolygon then grow no array step
    // by step. Nothing observable changes; false when the room cannot be had (building still works).
    bool ReservePolygons(int polygonCount, int vertexCount);

    int GetPolygonCount() const { return polygons.GetCount(); }
    // -1 outside the polygons.
    int GetPolygonSize(int polygon) const;
    int GetPolygonGroup(int polygon) const;
    // The control-point index; -1 outside the polygon or the polygons.
    int GetPolygonVertex(int polygon, int position) const;
    // The polygon records, contiguous; null when there is none.
    const NZynPolygon* GetPolygonArray() const { return polygons.GetArray(); }
    int* GetPolygonVertices() { return polygonVertices.GetArray(); }
    int GetPolygonVertexCount() const { return polygonVertices.GetCount(); }
    // The UV index of a polygon vertex; -1 unless the UVs map "ByPolygonVertex" through "IndexToDirect" and
    // the index array reaches the vertex.
    int GetTextureUVIndex(int polygon, int position);
    void SetTextureUVIndex(int polygon, int position, int index);
    // Layer 0's normal of a polygon vertex: by its control point when normals map "ByVertice", else at its
    // polygon-vertex position. The output stays when there is none.
    void GetPolygonVertexNormal(int polygon, int position, NZynVector4& normal);

    // ---- Layer-0 conveniences ----
    void InitTextureUV(int count);
    // Only when layer 0 and its UV element exist.
    void AddTextureUV(const NZynVector2& uv);
    NZynVector2* GetTextureUV();
    int GetTextureUVCount();
    void InitTextureUVMapping(int mapping);
    int GetTextureUVMappingMode();
    void InitMaterialIndices(int mapping);
    int* GetMaterialIndices();
    int GetMaterialMappingMode();
    void InitTextureIndices(int mapping);
    int* GetTextureIndices();
    int GetTextureMappingMode();
    int GetNormalsMappingMode();
    void SetNormalsMappingMode(int mapping);

    // ---- Normals ----
    // One normal per control point, the normalised average of the (unnormalised) corner normals of the
    // polygons that use it; (0, 0, 0, 1) for a point no polygon uses.
    void ComputeVertexNormals(bool clockwise = false);
    // True when the stored normals agree with counter-clockwise winding: the dot products of stored and
    // computed normals, over the points polygons use, sum to a positive value.
    bool CheckIfVertexNormalsCCW();

    // ---- Surface-grid values, carried by copies only ----
    void SetSurfaceCounts(int u, int v) { values[0] = u, values[1] = v; }
    void SetSurfaceExtendedCounts(int u, int v) { values[2] = u, values[3] = v; }
    void SetSurfaceSteps(int u, int v) { values[4] = u, values[5] = v; }
    int GetSurfaceUCount() const { return values[0]; }
    int GetSurfaceVCount() const { return values[1]; }
    int GetSurfaceExtendedUCount() const { return values[2]; }
    int GetSurfaceExtendedVCount() const { return values[3]; }
    int GetSurfaceUStep() const { return values[4]; }
    int GetSurfaceVStep() const { return values[5]; }
    void SetSurfaceClosed(bool u, bool v) { flags[0] = u, flags[1] = v; }
    void SetSurfaceCaps(bool top, bool bottom) { flags[2] = top, flags[3] = bottom; }
    bool GetSurfaceUClosed() const { return flags[0]; }
    bool GetSurfaceVClosed() const { return flags[1]; }
    bool GetSurfaceTopCap() const { return flags[2]; }
    bool GetSurfaceBottomCap() const { return flags[3]; }

    // ---- Lifecycle ----
    // Polygons, control points and layers emptied; values and flags zero.
    void Reset();
    // The geometry assignment, then the polygons, values and flags; memory refused to any copy leaves this
    // mesh as it was, with the refusal noted.
    NZynMesh& operator=(const NZynMesh& other);

    // ---- Splitting and merging control points (mode 0 only) ----
    // One list per control point of its polygon vertices; answers the mode.
    int BuildControlPointSplit(NZynControlPointSplit& split, int mode);
    // Every further polygon vertex of a control point gets a copy of the point of its own, with its normal;
    // clusters and shapes follow. When memory is refused (noted), the mesh stays as it was (layer 0 and its
    // normals made for the split aside).
    void SplitControlPoints(const NZynControlPointSplit& split);
    // remap[j] = the earlier point equal to point j; true when there is one.
    bool FindDuplicateControlPoints(NBlockArray<int>& remap, int mode, bool scanAll);
    // Undoes a split: the polygon vertices go back to the remapped points, the points from the first
    // remapped one on are removed. Nothing when no point is remapped.
    void MergeControlPoints(const NBlockArray<int>& remap);

private:
    // The room SplitControlPoints fills: the clusters' new pairs reserved, the points and normals of the
    // mesh and its shapes grown to the new count. False, every count as it was, when memory is refused.
    bool MakeSplitRoom(const NZynControlPointSplit& split, int lists, int newCount);
    NZynLayer* Layer0() const { return GetLayer(0); }
    // The position of a polygon vertex in the polygon-vertex array; -1 outside.
    int VertexPosition(int polygon, int position) const;
    // Adds each corner normal (w = 1, so that w counts them) to its control point's entry of sums, which
    // holds one zeroed entry per control point.
    void AccumulateCornerNormals(bool clockwise, NZynVector4* sums) const;
    // The records of count polygons (sizes null: triangles) and their vertexCount corners, appended in one
    // step with the effects of BeginPolygon per polygon; the caller checked the counts.
    int* AppendPolygonRecords(int count, int vertexCount, const int* sizes);

    int values[6] = {};
    bool flags[4] = {};
    NBlockArray<NZynPolygon> polygons{256};
    NBlockArray<int> polygonVertices{1024};
};

} // namespace zyn
