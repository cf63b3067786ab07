// HostObject: the mesh of an object item of the stand-in host, in flat arrays: point positions, polygons as
// runs of vertex indices with a type and a surface each, and vertex maps per point and per polygon vertex.
// Its mesh information is the C face the plug-in scans.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plugin/hostapi.h"

namespace zyn {

// A vertex map: values of a fixed dimension per point and per polygon vertex; "absent" where unset.
struct HostVMap {
    LwFourCC type = 0;
    std::string name;
    int dimension = 0;
    LwVMapId handle = nullptr;                           // the scene-wide handle of (type, name)
    std::vector<int32_t> pointEntry;                     // per point: first value index, or -1
    std::unordered_map<uint64_t, uint32_t> polygonEntry; // (polygon << 32 | point) -> first value index
    std::vector<float> values;
};

class HostObject {
public:
    static constexpr uint32_t NoSurface = 0xFFFF;

    // Adds a point; answers its index.
    uint32_t AddPoint(float x, float y, float z);
    // Adds count points of three floats each.
    void AddPoints(const float* positions, size_t count);
    // Adds a polygon of a type with the given point indices and surface name; answers its index, or -1 for a
    // vertex index out of range or too many polygon types or surfaces.
    int64_t AddPolygon(LwFourCC type, const uint32_t* vertices, uint32_t count, std::string_view surface);
    void ReservePolygons(size_t polygons, size_t vertices);

    // The map of (type, name), made with its dimension when absent; the handle comes from the scene.
    HostVMap& GetOrAddMap(LwFourCC type, const std::string& name, int dimension, LwVMapId handle);
    HostVMap* FindMap(LwFourCC type, const std::string& name);
    HostVMap* FindMap(LwVMapId handle);
    // Sets a point's value (dimension floats); false for a point out of range.
    bool SetPointValue(HostVMap& map, uint32_t point, const float* value);
    // Sets a point's value in one polygon; false when the point is not a vertex of that polygon.
    bool SetPolygonValue(HostVMap& map, uint32_t polygon, uint32_t point, const float* value);
    const float* GetPointValue(const HostVMap& map, uint32_t point) const;
    const float* GetPolygonValue(const HostVMap& map, uint32_t polygon, uint32_t point) const;

    uint32_t GetPointCount() const { return uint32_t(points.size() / 3); }
    uint32_t GetPolygonCount() const { return polygonStart.empty() ? 0 : uint32_t(polygonStart.size() - 1); }
    const float* GetPoint(uint32_t point) const { return &points[size_t(point) * 3]; }
    uint32_t GetPolygonSize(uint32_t polygon) const {
        return polygonStart[polygon + 1] - polygonStart[polygon];
    }
    const uint32_t* GetPolygonVertices(uint32_t polygon) const { return &vertices[polygonStart[polygon]]; }
    LwFourCC GetPolygonType(uint32_t polygon) const { return polygonTypes[polygonTypeIndex[polygon]]; }
    // The surface name of a polygon, or null.
    const char* GetPolygonSurface(uint32_t polygon) const;
    const std::vector<std::string>& GetSurfaceNames() const { return surfaceNames; }
    const std::list<HostVMap>& GetMaps() const { return maps; }
    // Bytes held by the mesh arrays.
    size_t GetMemoryBytes() const;

    // The mesh information for the plug-in, valid while the mesh is not changed; frozen relabels subdivision
    // patches as faces (the stand-in keeps no subdivision, so the cage is the frozen mesh). Freed through its
    // destroy function.
    LwMeshInfo* CreateMeshInfo(bool frozen);

    std::string fileName;
    int layerNumber = 1;
    std::string layerName;
    LwItemId boneSource = LwItemNone;

private:
    std::vector<float> points;
    std::vector<uint32_t> polygonStart; // each polygon's first vertex and the end; empty without polygons
    std::vector<uint32_t> vertices;
    std::vector<uint8_t> polygonTypeIndex;
    std::vector<uint16_t> polygonSurface;
    std::vector<LwFourCC> polygonTypes;
    std::vector<std::string> surfaceNames;
    std::unordered_map<std::string, uint16_t> surfaceIndex;
    uint16_t lastSurface = NoSurface; // the slot of the previous polygon's surface, checked first
    std::list<HostVMap> maps;         // few, with stable addresses; an empty list holds no heap block
};

} // namespace zyn
