// The stand-in host's object meshes and their mesh information.
#include "host/hostobject.h"

namespace zyn {

namespace {

// Keeps a mesh in flat arrays and lends it out through a table of C functions. The HostObject
// methods build the mesh: points first, since polygons are checked against the point count, then
// polygons, then map values for points and polygon corners that exist. A map's entries hold
// offsets into its one array of floats, and corner values are found by the 64-bit key made here.
// CreateMeshInfo copies the array addresses and counts into a record, and the mesh functions turn
// the ids they get back into indices and check them against those counts. Adding to the mesh can
// move the arrays, so a record must not be used after that.
uint64_t polygonKey(uint32_t polygon, uint32_t point) {
    return (uint64_t(polygon) << 32) | point;
}

// The mesh information handed to the plug-in: the C table first, so that the table's address is the record's.
struct MeshInfoRecord {
    LwMeshInfo face;
    // Borrowed, not owned: meshDestroy frees the record alone, and the object has to outlive it.
    HostObject* object;
    bool frozen;
    // Set by meshPointVSelect and read by the two value getters. It belongs to this record, so two
    // mesh informations of one object select independently.
    const HostVMap* selected;
    // The arrays as they are when the information is made, so that each call is one bounds check and a load.
    const float* points;
    uint32_t pointCount;
    const uint32_t* polygonStart;
    const uint32_t* vertices;
    uint32_t polygonCount;
};

// The cast holds just for a table that is the first member of a MeshInfoRecord, as CreateMeshInfo
// makes them; a copy of the table placed elsewhere would not work.
MeshInfoRecord& record(LwMeshInfo* mesh) {
    return *reinterpret_cast<MeshInfoRecord*>(mesh);
}
// Point and polygon ids are their indices plus one, so that no id is null.
uint32_t pointIndex(LwPointId point) {
    return uint32_t(reinterpret_cast<uintptr_t>(point) - 1);
}
uint32_t polygonIndex(LwPolygonId polygon) {
    return uint32_t(reinterpret_cast<uintptr_t>(polygon) - 1);
}
LwPointId pointId(uint32_t index) {
    return reinterpret_cast<LwPointId>(uintptr_t(index) + 1);
}
LwPolygonId polygonId(uint32_t index) {
    return reinterpret_cast<LwPolygonId>(uintptr_t(index) + 1);
}
bool validPoint(LwMeshInfo* mesh, LwPointId point) {
    return pointIndex(point) < record(mesh).pointCount; // a null id wraps to the largest index
}
// A null polygon id becomes index 0xFFFFFFFF just as a null point does, and fails the same
// comparison.
bool validPolygon(LwMeshInfo* mesh, LwPolygonId polygon) {
    return polygonIndex(polygon) < record(mesh).polygonCount;
}

void meshDestroy(LwMeshInfo* mesh) {
    delete &record(mesh);
}
int meshNumPoints(LwMeshInfo* mesh) {
    return int(record(mesh).pointCount);
}
int meshNumPolygons(LwMeshInfo* mesh) {
    return int(record(mesh).polygonCount);
}
// A nonzero answer from the callback ends the scan and is passed on, so 0 means that the scan ran
// to the end. Ids are given in index order.
int meshScanPoints(LwMeshInfo* mesh, LwPointScanFunc callback, void* data) {
    uint32_t count = record(mesh).pointCount;
    for (uint32_t i = 0; i < count; ++i) {
        if (int answer = callback(data, pointId(i))) {
            return answer;
        }
    }
    return 0;
}
int meshScanPolygons(LwMeshInfo* mesh, LwPolygonScanFunc callback, void* data) {
    uint32_t count = record(mesh).polygonCount;
    for (uint32_t i = 0; i < count; ++i) {
        if (int answer = callback(data, polygonId(i))) {
            return answer;
        }
    }
    return 0;
}
void meshPointBasePosition(LwMeshInfo* mesh, LwPointId point, float position[3]) {
    if (!validPoint(mesh, point)) {
        // There is no way to report failure here, so an id out of range gives the origin instead
        // of leaving the output unset.
        position[0] = position[1] = position[2] = 0;
        return;
    }
    const float* p = record(mesh).points + size_t(pointIndex(point)) * 3;
    position[0] = p[0];
    position[1] = p[1];
    position[2] = p[2];
}
LwVMapId meshPointVLookup(LwMeshInfo* mesh, LwFourCC type, const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    // Looks in this object's own maps, so a map that exists elsewhere in the scene but not on this
    // object gives null.
    HostVMap* map = record(mesh).object->FindMap(type, name);
    return map != nullptr ? map->handle : nullptr;
}
int meshPointVSelect(LwMeshInfo* mesh, LwVMapId handle) {
    MeshInfoRecord& r = record(mesh);
    // A null handle, or one of a map that this object lacks, drops the previous selection. The
    // dimension answered tells the caller how many floats the getters will write; 0 means nothing
    // is selected.
    r.selected = handle != nullptr ? r.object->FindMap(handle) : nullptr;
    return r.selected != nullptr ? r.selected->dimension : 0;
}
int copyValue(const HostVMap& map, const float* value, float* out) {
    // An absent value leaves the output untouched, so callers have to test the answer before they
    // read it.
    if (value == nullptr) {
        return 0;
    }
    for (int i = 0; i < map.dimension; ++i) {
        out[i] = value[i];
    }
    return 1;
}
int meshPointVGet(LwMeshInfo* mesh, LwPointId point, float* value) {
    MeshInfoRecord& r = record(mesh);
    if (r.selected == nullptr || !validPoint(mesh, point)) {
        return 0;
    }
    // Reads the per-point value alone. A value set for a point within one polygon is not seen
    // here.
    return copyValue(*r.selected, r.object->GetPointValue(*r.selected, pointIndex(point)), value);
}
int meshPointVPGet(LwMeshInfo* mesh, LwPointId point, LwPolygonId polygon, float* value) {
    MeshInfoRecord& r = record(mesh);
    if (r.selected == nullptr || !validPoint(mesh, point) || !validPolygon(mesh, polygon)) {
        return 0;
    }
    // Reads the polygon's own value without falling back to the per-point one. On 0 the caller can
    // ask meshPointVGet for that.
    return copyValue(*r.selected,
                     r.object->GetPolygonValue(*r.selected, polygonIndex(polygon), pointIndex(point)), value);
}
LwFourCC meshPolygonType(LwMeshInfo* mesh, LwPolygonId polygon) {
    if (!validPolygon(mesh, polygon)) {
        return 0;
    }
    LwFourCC type = record(mesh).object->GetPolygonType(polygonIndex(polygon));
    // Both conditions are needed for the relabelling, so faces and other types pass through even
    // when frozen.
    return record(mesh).frozen && type == LwPolyPatch ? LwPolyFace : type;
}
int meshPolygonSize(LwMeshInfo* mesh, LwPolygonId polygon) {
    if (!validPolygon(mesh, polygon)) {
        return 0;
    }
    const MeshInfoRecord& r = record(mesh);
    uint32_t at = polygonIndex(polygon);
    // The start array has one entry more than there are polygons, so the next entry exists for the
    // last one too. A triangle followed by a quad has the starts 0, 3, 7, which gives the sizes 3
    // and 4.
    return int(r.polygonStart[at + 1] - r.polygonStart[at]);
}
LwPointId meshPolygonVertex(LwMeshInfo* mesh, LwPolygonId polygon, int index) {
    if (!validPolygon(mesh, polygon)) {
        return nullptr;
    }
    const MeshInfoRecord& r = record(mesh);
    uint32_t at = polygonIndex(polygon);
    uint32_t start = r.polygonStart[at];
    // The cast turns a negative index into a very large one, so this single comparison refuses
    // both ends.
    if (uint32_t(index) >= r.polygonStart[at + 1] - start) {
        return nullptr;
    }
    return pointId(r.vertices[start + uint32_t(index)]);
}
const char* meshPolygonTag(LwMeshInfo* mesh, LwPolygonId polygon, LwFourCC tagType) {
    if (!validPolygon(mesh, polygon) || tagType != LwPolyTagSurface) {
        return nullptr;
    }
    return record(mesh).object->GetPolygonSurface(polygonIndex(polygon));
}

} // namespace

uint32_t HostObject::AddPoint(float x, float y, float z) {
    points.push_back(x);
    points.push_back(y);
    points.push_back(z);
    for (HostVMap& map : maps) {
        // A map's point entries are either empty or exactly one per point. A map in use gets an
        // unset entry for the new point; an empty one stays empty until SetPointValue first needs
        // it.
        if (!map.pointEntry.empty()) {
            map.pointEntry.push_back(-1);
        }
    }
    return GetPointCount() - 1;
}

void HostObject::AddPoints(const float* positions, size_t count) {
    // Three floats are read per point, so the source must hold count * 3 of them and must not lie
    // in this object's own array.
    points.insert(points.end(), positions, positions + count * 3);
    for (HostVMap& map : maps) {
        if (!map.pointEntry.empty()) {
            map.pointEntry.resize(GetPointCount(), -1);
        }
    }
}

void HostObject::ReservePolygons(size_t polygonCount, size_t vertexCount) {
    // One more than the polygons, for the end of the last one. The leading 0 can be pushed
    // already, because a start array of one entry still counts as no polygons.
    polygonStart.reserve(polygonCount + 1);
    if (polygonStart.empty()) {
        polygonStart.push_back(0);
    }
    polygonTypeIndex.reserve(polygonCount);
    polygonSurface.reserve(polygonCount);
    vertices.reserve(vertexCount);
}

int64_t HostObject::AddPolygon(LwFourCC type, const uint32_t* indices, uint32_t count,
                               std::string_view surface) {
    // The vertex indices are checked before anything is stored, and the other refusals also come
    // before the first append to the polygon arrays. After -1 the polygon count and the existing
    // polygons are as they were.
    uint32_t pointCount = GetPointCount();
    for (uint32_t i = 0; i < count; ++i) {
        if (indices[i] >= pointCount) {
            return -1;
        }
    }
    size_t typeIndex = 0;
    while (typeIndex < polygonTypes.size() && polygonTypes[typeIndex] != type) {
        ++typeIndex;
    }
    if (typeIndex == polygonTypes.size()) {
        // The type is stored per polygon as one byte. With 256 types in the table the indices 0 to
        // 255 are used up and a further type is refused.
        if (polygonTypes.size() > 0xFF) {
            return -1;
        }
        polygonTypes.push_back(type);
    }
    uint16_t surfaceSlot = NoSurface;
    if (!surface.empty()) {
        // Runs of polygons with the same surface are common in a mesh, and for them this saves the
        // string copy and the hash lookup.
        if (lastSurface != NoSurface && surfaceNames[lastSurface] == surface) {
            surfaceSlot = lastSurface;
        } else {
            std::string name(surface);
            auto found = surfaceIndex.find(name);
            if (found != surfaceIndex.end()) {
                surfaceSlot = found->second;
            } else {
                // The slot 0xFFFF is kept for "no surface", so the last usable slot is 65534.
                if (surfaceNames.size() >= NoSurface) {
                    return -1;
                }
                surfaceSlot = uint16_t(surfaceNames.size());
                surfaceNames.push_back(name);
                surfaceIndex.emplace(std::move(name), surfaceSlot);
            }
            lastSurface = surfaceSlot;
        }
    }
    if (polygonStart.empty()) {
        polygonStart.push_back(0);
    }
    vertices.insert(vertices.end(), indices, indices + count);
    // Stores where this polygon ends, which is also where the next one starts. For a triangle on
    // an empty object the array becomes 0, 3 and the answer is index 0.
    polygonStart.push_back(uint32_t(vertices.size()));
    polygonTypeIndex.push_back(uint8_t(typeIndex));
    polygonSurface.push_back(surfaceSlot);
    return int64_t(GetPolygonCount()) - 1;
}

const char* HostObject::GetPolygonSurface(uint32_t polygon) const {
    // The polygon index is not checked; the mesh functions do that before they call. The pointer
    // answered points into the object's name table.
    uint16_t slot = polygonSurface[polygon];
    return slot == NoSurface ? nullptr : surfaceNames[slot].c_str();
}

HostVMap& HostObject::GetOrAddMap(LwFourCC type, const std::string& name, int dimension, LwVMapId handle) {
    // A map that exists is answered as it is: the dimension and handle passed in are then ignored,
    // so callers should use the map's own dimension.
    if (HostVMap* map = FindMap(type, name)) {
        return *map;
    }
    HostVMap& map = maps.emplace_back();
    map.type = type;
    map.name = name;
    map.dimension = dimension;
    map.handle = handle;
    return map;
}

HostVMap* HostObject::FindMap(LwFourCC type, const std::string& name) {
    for (HostVMap& map : maps) {
        if (map.type == type && map.name == name) {
            return &map;
        }
    }
    return nullptr;
}

HostVMap* HostObject::FindMap(LwVMapId handle) {
    for (HostVMap& map : maps) {
        // Handles are scene-wide, so the same one can find a map in several objects; the search
        // covers this object's maps.
        if (map.handle == handle) {
            return &map;
        }
    }
    return nullptr;
}

bool HostObject::SetPointValue(HostVMap& map, uint32_t point, const float* value) {
    if (point >= GetPointCount()) {
        return false;
    }
    if (map.pointEntry.empty()) {
        // The first value of a map makes an unset entry for each point. Maps with just per-polygon
        // values are spared this array.
        map.pointEntry.assign(GetPointCount(), -1);
    }
    int32_t& entry = map.pointEntry[point];
    // A new value takes the next free place at the end, and a later call for the same point
    // overwrites it there. In a map of dimension 2 the first point set gets entry 0 and the second
    // gets 2, whatever their point numbers.
    if (entry < 0) {
        entry = int32_t(map.values.size());
        map.values.resize(map.values.size() + size_t(map.dimension));
    }
    std::copy(value, value + map.dimension, map.values.begin() + entry);
    return true;
}

bool HostObject::SetPolygonValue(HostVMap& map, uint32_t polygon, uint32_t point, const float* value) {
    if (polygon >= GetPolygonCount()) {
        return false;
    }
    const uint32_t* polygonVertices = GetPolygonVertices(polygon);
    bool found = false;
    // The corner must belong to the polygon, or the map would hold a value that no vertex of the
    // mesh refers to.
    for (uint32_t i = 0, n = GetPolygonSize(polygon); i < n && !found; ++i) {
        found = polygonVertices[i] == point;
    }
    if (!found) {
        return false;
    }
    // The offset passed is where a new value would start. If the key is there already, emplace
    // keeps the old offset, nothing grows, and the copy below overwrites the value in place.
    auto [at, made] = map.polygonEntry.emplace(polygonKey(polygon, point), uint32_t(map.values.size()));
    if (made) {
        map.values.resize(map.values.size() + size_t(map.dimension));
    }
    std::copy(value, value + map.dimension, map.values.begin() + at->second);
    return true;
}

const float* HostObject::GetPointValue(const HostVMap& map, uint32_t point) const {
    // The size test also covers a map without per-point values, whose entry array is empty. Null
    // means "absent" and is distinct from a stored zero.
    if (point >= map.pointEntry.size() || map.pointEntry[point] < 0) {
        return nullptr;
    }
    return &map.values[size_t(map.pointEntry[point])];
}

const float* HostObject::GetPolygonValue(const HostVMap& map, uint32_t polygon, uint32_t point) const {
    // Spares maps without per-polygon values the hashing of a key.
    if (map.polygonEntry.empty()) {
        return nullptr;
    }
    auto found = map.polygonEntry.find(polygonKey(polygon, point));
    return found != map.polygonEntry.end() ? &map.values[found->second] : nullptr;
}

size_t HostObject::GetMemoryBytes() const {
    size_t bytes = points.capacity() * sizeof(float) + polygonStart.capacity() * sizeof(uint32_t) +
                   vertices.capacity() * sizeof(uint32_t) + polygonTypeIndex.capacity() +
                   polygonSurface.capacity() * sizeof(uint16_t);
    for (const HostVMap& map : maps) {
        // The hash table does not tell its memory use, so each entry is counted as key, offset and
        // two pointers: 28 bytes with 8-byte pointers. Buckets and names are left out, which makes
        // the sum an estimate.
        bytes += map.pointEntry.capacity() * sizeof(int32_t) + map.values.capacity() * sizeof(float) +
                 map.polygonEntry.size() * (sizeof(uint64_t) + sizeof(uint32_t) + 2 * sizeof(void*));
    }
    return bytes;
}

LwMeshInfo* HostObject::CreateMeshInfo(bool frozen) {
    // The caller owns the record and gives it back through face.destroy.
    auto* made = new MeshInfoRecord{};
    made->object = this;
    made->frozen = frozen;
    made->selected = nullptr;
    // The addresses are taken once. Without polygons the start array may have no storage at all,
    // but the count of 0 makes validPolygon refuse each id before it is read.
    made->points = points.data();
    made->pointCount = GetPointCount();
    made->polygonStart = polygonStart.data();
    made->vertices = vertices.data();
    made->polygonCount = GetPolygonCount();
    LwMeshInfo& face = made->face;
    face.priv = made;
    face.destroy = meshDestroy;
    face.numPoints = meshNumPoints;
    face.numPolygons = meshNumPolygons;
    face.scanPoints = meshScanPoints;
    face.scanPolygons = meshScanPolygons;
    face.pointBasePosition = meshPointBasePosition;
    face.pointVLookup = meshPointVLookup;
    face.pointVSelect = meshPointVSelect;
    face.pointVGet = meshPointVGet;
    face.pointVPGet = meshPointVPGet;
    face.polygonType = meshPolygonType;
    face.polygonSize = meshPolygonSize;
    face.polygonVertex = meshPolygonVertex;
    face.polygonTag = meshPolygonTag;
    // The same address as the record's, which record() and meshDestroy rely on.
    return &face;
}

} // namespace zyn
