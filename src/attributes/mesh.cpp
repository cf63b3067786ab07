// Meshes: polygon building and reading, the layer-0 conveniences, vertex normals, reset and copy.
#include "attributes/mesh.h"

#include "foundation/memoryrefusal.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace zyn {

namespace {

// A null element answers false, so callers can pass a layer getter's result straight in. An
// element that passes keeps one index per polygon, which the building methods must lengthen along
// with the polygon records.
bool MapsByPolygonThroughIndices(const NZynLayerElement* element) {
    return element != nullptr && element->GetMappingMode() == MappingByPolygon &&
           (element->GetReferenceMode() == ReferenceIndex ||
            element->GetReferenceMode() == ReferenceIndexToDirect);
}

// Stricter than the polygon test: only index-to-direct passes. The index array then runs parallel
// to polygonVertices, so entry k of one belongs to entry k of the other.
bool MapsUVsByPolygonVertex(const NZynLayerElement* element) {
    return element != nullptr && element->GetMappingMode() == MappingByPolygonVertex &&
           element->GetReferenceMode() == ReferenceIndexToDirect;
}

// The index array sized to the count (new entries 0) and its last entry set.
void StoreLast(NBlockArray<int>& indices, int count, int value) {
    // The usual case while building: the array is one short.
    if (indices.GetCount() == count - 1) {
        // With count 5 and four entries stored, the value lands at index 4 and nothing else moves.
        indices.Add(value);
    } else if (indices.SetCount(count) >= 0 && count > 0) {
        // Any other length is first brought to count: an empty array with count 3 and value 7
        // becomes 0, 0, 7, and a longer one is cut. When SetCount is refused the value is dropped.
        indices.SetLast(value);
    }
}

// Room for at least n items without changing the count; false when memory is refused.
template <class T> bool EnsureCapacity(NBlockArray<T>& array, int n) {
    // A Reserve result below n counts as a refusal.
    return array.GetCapacity() >= n || array.Reserve(n) >= n;
}

} // namespace

// Construction shares Reset, so a new mesh and a reset one start from the same state.
NZynMesh::NZynMesh(NZynObjectManager* manager) : NZynGeometry(manager) {
    Reset();
}

// ---- Polygons ----

void NZynMesh::BeginPolygon(int materialIndex, int textureIndex, int group) {
    // The record starts with size 0 at the current end of polygonVertices, and AddPolygon then
    // appends corners and raises the size. With 8 vertices stored it is {8, 0, group}, and four
    // AddPolygon calls make it {8, 4, group}. Since first is fixed here, a polygon must get all
    // its corners before the next one is begun.
    if (polygons.Add(NZynPolygon{polygonVertices.GetCount(), 0, group}) < 0) {
        return;
    }
    NZynLayer* layer = Layer0();
    if (layer == nullptr && (layer = GetOrCreateLayer0()) == nullptr) {
        return;
    }
    const int count = polygons.GetCount();
    NZynLayerElementMaterial* materials = layer->GetMaterials();
    // Only the first polygon can bring the element into being, and only with an index other than
    // -1. If it passes -1 and no element exists, the indices of later polygons are not stored
    // until InitMaterialIndices creates one.
    if (materials == nullptr && count == 1 && materialIndex != -1) {
        materials = layer->GetOrCreateMaterials();
    }
    if (MapsByPolygonThroughIndices(materials)) {
        // An index of -1 is stored too, which keeps the array at one entry per polygon.
        StoreLast(materials->GetIndexArray(), count, materialIndex);
    }
    NZynLayerElementTexture* textures = layer->GetTextures();
    // Textures follow the same first-polygon rule, decided separately from materials.
    if (textures == nullptr && count == 1 && textureIndex != -1) {
        textures = layer->GetOrCreateTextures();
    }
    if (MapsByPolygonThroughIndices(textures)) {
        StoreLast(textures->GetIndexArray(), count, textureIndex);
    }
}

int NZynMesh::AddPolygon(int index, int textureUVIndex) {
    // The polygon count is tested first, so no vertex is stored without a record to own it. The
    // index itself is not checked against the control points; readers have to do that.
    if (polygons.GetCount() == 0 || polygonVertices.Add(index) < 0) {
        return -1;
    }
    if (textureUVIndex != -1) {
        NZynLayer* layer = Layer0();
        NZynLayerElementUV* uvs = layer != nullptr ? layer->GetUVs() : nullptr;
        if (uvs == nullptr) {
            layer = GetOrCreateLayer0();
            uvs = layer != nullptr ? layer->GetOrCreateUVs() : nullptr;
        }
        if (MapsUVsByPolygonVertex(uvs)) {
            // Corners added with -1 do not lengthen this array. If three corners come without a UV
            // and the fourth with 7, it goes from empty to 0, 0, 0, 7.
            StoreLast(uvs->GetIndexArray(), polygonVertices.GetCount(), textureUVIndex);
        }
    }
    // The size grows only after the vertex is in the array, so a refused vertex leaves the record
    // unchanged. The result is the polygon's new corner count.
    NZynPolygon& polygon = polygons[polygons.GetCount() - 1];
    return ++polygon.size;
}

// Returns the first of 3 * count vertex slots for the caller to fill: corner c of new triangle t
// is slot 3 * t + c. The pointer leads into polygonVertices, so use it before anything resizes
// that array.
int* NZynMesh::AppendTriangles(int count) {
    // The limit is divided by 3 instead of the count being multiplied, so the test cannot
    // overflow. Once it passes, 3 * count plus the stored vertices fits an int.
    if (count < 1 || count > INT_MAX - polygons.GetCount() ||
        count > (INT_MAX - polygonVertices.GetCount()) / 3) {
        return nullptr;
    }
    return AppendPolygonRecords(count, 3 * count, nullptr);
}

// Sizes are checked in full before anything changes, so one negative size rejects the whole call.
// A size of 0 is accepted and makes a polygon without corners.
int* NZynMesh::AppendPolygons(const int* sizes, int count) {
    if (count < 1 || sizes == nullptr || count > INT_MAX - polygons.GetCount()) {
        return nullptr;
    }
    // Summed in 64 bits because valid int sizes can add up past INT_MAX; the total is narrowed
    // only after the range check below.
    int64_t vertexCount = 0;
    for (int p = 0; p < count; ++p) {
        if (sizes[p] < 0) {
            return nullptr;
        }
        vertexCount += sizes[p];
    }
    if (vertexCount > INT_MAX - polygonVertices.GetCount()) {
        return nullptr;
    }
    return AppendPolygonRecords(count, static_cast<int>(vertexCount), sizes);
}

void NZynMesh::SetPolygonGroup(int polygon, int group) {
    if (polygons.IsValidIndex(polygon)) {
        polygons[polygon].group = group;
    }
}

// Callers must have checked that both end counts fit an int. Null sizes mean triangles. Every step
// that can be refused comes before the index entries and records are written.
int* NZynMesh::AppendPolygonRecords(int count, int vertexCount, const int* sizes) {
    const int polygonStart = polygons.GetCount();
    const int vertexStart = polygonVertices.GetCount();
    const int polygonEnd = polygonStart + count;
    const int vertexEnd = vertexStart + vertexCount;
    // The records and vertices first (one growth each); a refusal anywhere takes them back.
    if (polygons.SetCount(polygonEnd) < 0) {
        return nullptr;
    }
    // Also right when only the polygons have grown: the vertex count is then still vertexStart,
    // and setting it again changes nothing.
    const auto refuse = [&]() -> int* {
        polygons.SetCount(polygonStart);
        polygonVertices.SetCount(vertexStart);
        return nullptr;
    };
    if (polygonVertices.SetCount(vertexEnd) < 0) {
        return refuse();
    }
    NZynLayer* layer = Layer0();
    if (layer == nullptr && (layer = GetOrCreateLayer0()) == nullptr) {
        return refuse();
    }
    // Per-polygon indices: BeginPolygon keeps the entries of the earlier polygons (0 where there were none)
    // and stores -1 for each new one.
    NBlockArray<int>* indexArrays[2] = {nullptr, nullptr};
    // Unlike BeginPolygon, this path does not create a material or texture element; it only keeps
    // existing ones in step.
    if (MapsByPolygonThroughIndices(layer->GetMaterials())) {
        indexArrays[0] = &layer->GetMaterials()->GetIndexArray();
    }
    if (MapsByPolygonThroughIndices(layer->GetTextures())) {
        indexArrays[1] = &layer->GetTextures()->GetIndexArray();
    }
    // Room is secured in both arrays before either is altered, so a refusal for the second cannot
    // leave the first already lengthened. The SetCount calls below then stay within reserved
    // capacity.
    for (NBlockArray<int>* indices : indexArrays) {
        if (indices != nullptr && !EnsureCapacity(*indices, polygonEnd)) {
            return refuse();
        }
    }
    for (NBlockArray<int>* indices : indexArrays) {
        if (indices != nullptr) {
            // The first call pads a short array with 0 or cuts a long one, and the second adds the
            // new entries. With 5 polygons, 2 indices and 3 polygons appended, entries 2 to 4
            // become 0 and entries 5 to 7 become -1.
            indices->SetCount(polygonStart);
            indices->SetCount(polygonEnd);
            std::fill(indices->GetArray() + polygonStart, indices->GetArray() + polygonEnd, -1);
        }
    }
    NZynPolygon* records = polygons.GetArray() + polygonStart;
    // Each polygon starts where the one before it ends: with 8 vertices stored and sizes 3, 4, 3,
    // the firsts are 8, 11 and 15. The group starts at -1 and can be set later through
    // SetPolygonGroup.
    int first = vertexStart;
    for (int t = 0; t < count; ++t) {
        const int size = sizes != nullptr ? sizes[t] : 3;
        records[t] = NZynPolygon{first, size, -1};
        first += size;
    }
    return polygonVertices.GetArray() + vertexStart;
}

// Both counts are additional to what is stored, and no count changes. Index arrays are reserved
// only for elements that already exist with a matching mapping, so set the mappings up first. On
// false, some arrays may have grown all the same.
bool NZynMesh::ReservePolygons(int polygonCount, int vertexCount) {
    const int polygonStart = polygons.GetCount();
    const int vertexStart = polygonVertices.GetCount();
    if (polygonCount < 0 || vertexCount < 0 || polygonCount > INT_MAX - polygonStart ||
        vertexCount > INT_MAX - vertexStart) {
        return false;
    }
    const int polygonEnd = polygonStart + polygonCount;
    const int vertexEnd = vertexStart + vertexCount;
    bool reserved = EnsureCapacity(polygons, polygonEnd) && EnsureCapacity(polygonVertices, vertexEnd);
    if (NZynLayer* layer = Layer0()) {
        if (MapsByPolygonThroughIndices(layer->GetMaterials())) {
            // EnsureCapacity stands before the && so that it runs even when an earlier reservation
            // was refused; swapping the operands would skip it.
            reserved = EnsureCapacity(layer->GetMaterials()->GetIndexArray(), polygonEnd) && reserved;
        }
        if (MapsByPolygonThroughIndices(layer->GetTextures())) {
            reserved = EnsureCapacity(layer->GetTextures()->GetIndexArray(), polygonEnd) && reserved;
        }
        if (MapsUVsByPolygonVertex(layer->GetUVs())) {
            reserved = EnsureCapacity(layer->GetUVs()->GetIndexArray(), vertexEnd) && reserved;
        }
    }
    return reserved;
}

int NZynMesh::GetPolygonSize(int polygon) const {
    return polygons.IsValidIndex(polygon) ? polygons[polygon].size : -1;
}

// Appended polygons carry group -1 as well, so this result does not tell an invalid index from a
// polygon without a group.
int NZynMesh::GetPolygonGroup(int polygon) const {
    return polygons.IsValidIndex(polygon) ? polygons[polygon].group : -1;
}

// Turns a polygon and corner into an index into polygonVertices, which also serves for UV indices
// and normals stored per polygon vertex. For a polygon with first 8 and size 4, position 2 gives
// 10 and position 4 gives -1.
int NZynMesh::VertexPosition(int polygon, int position) const {
    if (!polygons.IsValidIndex(polygon) || position < 0 || position >= polygons[polygon].size) {
        return -1;
    }
    const int k = polygons[polygon].first + position;
    // Guards against a record whose range reaches past the stored vertices.
    return polygonVertices.IsValidIndex(k) ? k : -1;
}

// Gives the control point index of a corner as it was stored, which may itself lie outside the
// control points.
int NZynMesh::GetPolygonVertex(int polygon, int position) const {
    const int k = VertexPosition(polygon, position);
    return k >= 0 ? polygonVertices[k] : -1;
}

int NZynMesh::GetTextureUVIndex(int polygon, int position) {
    NZynLayer* layer = Layer0();
    NZynLayerElementUV* uvs = layer != nullptr ? layer->GetUVs() : nullptr;
    const int k = VertexPosition(polygon, position);
    // The index array can be shorter than polygonVertices when trailing corners were added without
    // a UV, so k is checked against it separately.
    if (!MapsUVsByPolygonVertex(uvs) || k < 0 || !uvs->GetIndexArray().IsValidIndex(k)) {
        return -1;
    }
    return uvs->GetIndexArray()[k];
}

void NZynMesh::SetTextureUVIndex(int polygon, int position, int index) {
    NZynLayer* layer = Layer0();
    NZynLayerElementUV* uvs = layer != nullptr ? layer->GetUVs() : nullptr;
    const int k = VertexPosition(polygon, position);
    if (!MapsUVsByPolygonVertex(uvs) || k < 0) {
        return;
    }
    NBlockArray<int>& indices = uvs->GetIndexArray();
    // Grown to one entry per polygon vertex before writing, so k is in range. This setter fills an
    // existing element and does not create one.
    if (indices.GetCount() < polygonVertices.GetCount() && indices.SetCount(polygonVertices.GetCount()) < 0) {
        return;
    }
    indices[k] = index;
}

// The output is left untouched when no normal is found, so the caller should give it a value
// beforehand.
void NZynMesh::GetPolygonVertexNormal(int polygon, int position, NZynVector4& normal) {
    NZynLayer* layer = Layer0();
    NZynLayerElementNormal* normals = layer != nullptr ? layer->GetNormals() : nullptr;
    const int k = VertexPosition(polygon, position);
    if (normals == nullptr || k < 0) {
        return;
    }
    // Normals per control point are found through the vertex index, all others by the corner's own
    // place. If entry 10 of polygonVertices is 3, corner 10 reads normal 3 in the first case and
    // normal 10 in the second.
    const int at = normals->GetMappingMode() == MappingByVertice ? polygonVertices[k] : k;
    const NBlockArray<NZynVector4>& direct = normals->GetDirectArray();
    if (direct.IsValidIndex(at)) {
        normal = direct[at];
    }
}

// ---- Layer-0 conveniences ----

void NZynMesh::InitTextureUV(int count) {
    NZynLayer* layer = GetOrCreateLayer0();
    NZynLayerElementUV* uvs = layer != nullptr ? layer->GetOrCreateUVs() : nullptr;
    if (uvs == nullptr) {
        return;
    }
    // Emptied first so that old coordinates do not survive into the new array; a count of 0 or
    // less leaves it empty.
    uvs->GetDirectArray().Empty();
    if (count > 0) {
        uvs->GetDirectArray().SetCount(count);
    }
}

void NZynMesh::AddTextureUV(const NZynVector2& uv) {
    NZynLayer* layer = Layer0();
    // Without a UV element the coordinate is dropped, so InitTextureUV or InitTextureUVMapping has
    // to come first.
    if (NZynLayerElementUV* uvs = layer != nullptr ? layer->GetUVs() : nullptr) {
        uvs->GetDirectArray().Add(uv);
    }
}

NZynVector2* NZynMesh::GetTextureUV() {
    NZynLayer* layer = Layer0();
    NZynLayerElementUV* uvs = layer != nullptr ? layer->GetUVs() : nullptr;
    return uvs != nullptr ? uvs->GetDirectArray().GetArray() : nullptr;
}

int NZynMesh::GetTextureUVCount() {
    NZynLayer* layer = Layer0();
    NZynLayerElementUV* uvs = layer != nullptr ? layer->GetUVs() : nullptr;
    return uvs != nullptr ? uvs->GetDirectArray().GetCount() : 0;
}

// Discards coordinates and indices along with the old mapping, so choose the mapping before
// filling in UVs.
void NZynMesh::InitTextureUVMapping(int mapping) {
    NZynLayer* layer = GetOrCreateLayer0();
    NZynLayerElementUV* uvs = layer != nullptr ? layer->GetOrCreateUVs() : nullptr;
    if (uvs == nullptr) {
        return;
    }
    uvs->GetDirectArray().Empty();
    uvs->GetIndexArray().Empty();
    switch (mapping) {
    case MeshMappingByControlPoint:
        uvs->SetMappingMode(MappingByVertice);
        uvs->SetReferenceMode(ReferenceDirect);
        break;
    case MeshMappingByPolygonVertex:
        // The only UV mapping here that uses indices, and the one AddPolygon and SetTextureUVIndex
        // need in order to store theirs.
        uvs->SetMappingMode(MappingByPolygonVertex);
        uvs->SetReferenceMode(ReferenceIndexToDirect);
        break;
    case MeshMappingAllSame:
        uvs->SetMappingMode(MappingAllSame);
        uvs->SetReferenceMode(ReferenceDirect);
        break;
    default:
        // MeshMappingByPolygon ends up here too: UVs have no per-polygon form, and
        // GetTextureUVMappingMode reports the result as MeshMappingAllSame.
        uvs->SetMappingMode(MappingNone);
        uvs->SetReferenceMode(ReferenceDirect);
        break;
    }
}

// A missing element and an unmapped one both read as MeshMappingAllSame, so that answer does not
// prove that UVs exist.
int NZynMesh::GetTextureUVMappingMode() {
    NZynLayer* layer = Layer0();
    NZynLayerElementUV* uvs = layer != nullptr ? layer->GetUVs() : nullptr;
    const int mode = uvs != nullptr ? uvs->GetMappingMode() : MappingNone;
    return mode == MappingByVertice         ? MeshMappingByControlPoint
           : mode == MappingByPolygonVertex ? MeshMappingByPolygonVertex
                                            : MeshMappingAllSame;
}

void NZynMesh::InitMaterialIndices(int mapping) {
    NZynLayer* layer = GetOrCreateLayer0();
    NZynLayerElementMaterial* materials = layer != nullptr ? layer->GetOrCreateMaterials() : nullptr;
    if (materials == nullptr) {
        return;
    }
    // This reference mode is what lets a by-polygon element pass the test in BeginPolygon and the
    // append methods.
    materials->SetReferenceMode(ReferenceIndexToDirect);
    NBlockArray<int>& indices = materials->GetIndexArray();
    indices.Empty();
    if (mapping == MeshMappingByControlPoint) {
        // The array is sized from the control points, so they must exist first. With none, the
        // indices are emptied and the element keeps its former mapping mode.
        if (GetControlPointsCount() > 0) {
            materials->SetMappingMode(MappingByVertice);
            indices.SetCount(GetControlPointsCount());
        }
    } else if (mapping == MeshMappingByPolygon) {
        // Left empty even if polygons exist; the next BeginPolygon or append pads the earlier ones
        // with 0.
        materials->SetMappingMode(MappingByPolygon);
    } else {
        materials->SetMappingMode(MappingAllSame);
        // One entry serves the whole mesh.
        indices.SetCount(1);
    }
}

int* NZynMesh::GetMaterialIndices() {
    NZynLayer* layer = Layer0();
    NZynLayerElementMaterial* materials = layer != nullptr ? layer->GetMaterials() : nullptr;
    return materials != nullptr ? materials->GetIndexArray().GetArray() : nullptr;
}

int NZynMesh::GetMaterialMappingMode() {
    NZynLayer* layer = Layer0();
    NZynLayerElementMaterial* materials = layer != nullptr ? layer->GetMaterials() : nullptr;
    const int mode = materials != nullptr ? materials->GetMappingMode() : MappingNone;
    return mode == MappingByVertice   ? MeshMappingByControlPoint
           : mode == MappingByPolygon ? MeshMappingByPolygon
                                      : MeshMappingAllSame;
}

void NZynMesh::InitTextureIndices(int mapping) {
    NZynLayer* layer = GetOrCreateLayer0();
    NZynLayerElementTexture* textures = layer != nullptr ? layer->GetOrCreateTextures() : nullptr;
    if (textures == nullptr) {
        return;
    }
    textures->SetReferenceMode(ReferenceIndexToDirect);
    NBlockArray<int>& indices = textures->GetIndexArray();
    indices.Empty();
    // Textures support by-polygon only; every other request, by control point included, becomes a
    // single shared index.
    if (mapping == MeshMappingByPolygon) {
        textures->SetMappingMode(MappingByPolygon);
    } else {
        textures->SetMappingMode(MappingAllSame);
        indices.SetCount(1);
    }
}

int* NZynMesh::GetTextureIndices() {
    NZynLayer* layer = Layer0();
    NZynLayerElementTexture* textures = layer != nullptr ? layer->GetTextures() : nullptr;
    return textures != nullptr ? textures->GetIndexArray().GetArray() : nullptr;
}

int NZynMesh::GetTextureMappingMode() {
    NZynLayer* layer = Layer0();
    NZynLayerElementTexture* textures = layer != nullptr ? layer->GetTextures() : nullptr;
    return textures != nullptr && textures->GetMappingMode() == MappingByPolygon ? MeshMappingByPolygon
                                                                                 : MeshMappingAllSame;
}

// Anything but per-polygon-vertex mapping, a missing element included, is reported as by control
// point.
int NZynMesh::GetNormalsMappingMode() {
    NZynLayer* layer = Layer0();
    NZynLayerElementNormal* normals = layer != nullptr ? layer->GetNormals() : nullptr;
    return normals != nullptr && normals->GetMappingMode() == MappingByPolygonVertex
               ? MeshMappingByPolygonVertex
               : MeshMappingByControlPoint;
}

void NZynMesh::SetNormalsMappingMode(int mapping) {
    NZynLayer* layer = Layer0();
    if (NZynLayerElementNormal* normals = layer != nullptr ? layer->GetNormals() : nullptr) {
        // Changes only how the stored normals are looked up; the array is neither resized nor
        // reordered.
        normals->SetMappingMode(mapping == MeshMappingByPolygonVertex ? MappingByPolygonVertex
                                                                      : MappingByVertice);
    }
}

// ---- Normals ----

namespace {

// The corner normal (w = 1) as NZynVector4::CrossProduct makes it, inline: the same operations in the same
// order, so the same bits.
inline void AddCross(NZynVector4& sum, const NZynVector4& a, const NZynVector4& b) {
    // For a = (1, 0, 0) and b = (0, 1, 0) this adds (0, 0, 1) and raises w by 1.
    sum[0] += a[1] * b[2] - a[2] * b[1];
    sum[1] += a[2] * b[0] - a[0] * b[2];
    sum[2] += a[0] * b[1] - a[1] * b[0];
    sum[3] += 1.0;
}

} // namespace

// Adds onto sums, which must hold one zeroed entry per control point. Corner normals go in
// unnormalised, so longer edges weigh more, and w counts the corners that contributed.
void NZynMesh::AccumulateCornerNormals(bool clockwise, NZynVector4* sums) const {
    const int pointCount = GetControlPointsCount();
    const NZynVector4* points = GetControlPoints();
    const int* vertices = polygonVertices.GetArray();
    const int vertexCount = polygonVertices.GetCount();
    auto inRange = [pointCount](int c) { return c >= 0 && c < pointCount; };
    for (const NZynPolygon& polygon : polygons) {
        // Written as a subtraction so that first + size cannot overflow. With 10 vertices and size
        // 4, a first of 6 is the last one accepted.
        if (polygon.size <= 0 || polygon.first < 0 || polygon.first > vertexCount - polygon.size) {
            continue;
        }
        const int* corners = vertices + polygon.first;
        const int size = polygon.size;
        bool allInRange = true;
        for (int j = 0; j < size; ++j) {
            allInRange = allInRange && inRange(corners[j]);
        }
        if (allInRange) {
            // Each edge once: corner j's edges are the one leaving it, E(j) = P(j + 1) - P(j), and the one
            // reaching it, E(j - 1), negated. A difference negated is the reversed difference to the bit, so
            // subtracting the cross product of the edges as they lie adds the corner normal to the bit.
            const NZynVector4& last = points[corners[size - 1]];
            const NZynVector4& start = points[corners[0]];
            // The edge from the last corner to the first, needed before the loop because corner 0
            // has no earlier pass to take it from.
            double reaching[3] = {start[0] - last[0], start[1] - last[1], start[2] - last[2]};
            for (int j = 0; j < size; ++j) {
                const NZynVector4& here = points[corners[j]];
                const NZynVector4& next = points[corners[j == size - 1 ? 0 : j + 1]];
                const double leaving[3] = {next[0] - here[0], next[1] - here[1], next[2] - here[2]};
                // Swapping the operands flips the normal. For (0, 0, 0), (1, 0, 0), (0, 1, 0) at
                // corner 0, leaving is (1, 0, 0) and reaching is (0, -1, 0). With clockwise false
                // the cross product has z = -1, and subtracting it adds +1; with clockwise true
                // the sum gets -1.
                const double* a = clockwise ? reaching : leaving;
                const double* b = clockwise ? leaving : reaching;
                NZynVector4& sum = sums[corners[j]];
                sum[0] -= a[1] * b[2] - a[2] * b[1];
                sum[1] -= a[2] * b[0] - a[0] * b[2];
                sum[2] -= a[0] * b[1] - a[1] * b[0];
                // Polygons of one or two corners add no direction but still count here.
                sum[3] += 1.0;
                for (int c = 0; c < 3; ++c) {
                    // Carried over only after the sum is updated, since this corner still needs
                    // the old reaching edge.
                    reaching[c] = leaving[c];
                }
            }
            continue;
        }
        // A polygon with a corner outside the points: each corner whose neighbours are all inside.
        for (int j = 0; j < size; ++j) {
            const int c = corners[j];
            const int p = corners[j == 0 ? size - 1 : j - 1];
            const int n = corners[j == size - 1 ? 0 : j + 1];
            // In a quad whose corner 2 is out of range, corners 1, 2 and 3 are skipped and only
            // corner 0 contributes, through its neighbours 3 and 1.
            if (!inRange(c) || !inRange(p) || !inRange(n)) {
                continue;
            }
            const NZynVector4 e1 = points[p] - points[c];
            const NZynVector4 e2 = points[n] - points[c];
            if (clockwise) {
                AddCross(sums[c], e1, e2);
            } else {
                AddCross(sums[c], e2, e1);
            }
        }
    }
}

namespace {

// The averaged, normalised normal of a point from its sum, whose w counts the corners (each adds exactly
// 1); (0, 0, 0, 1) for a point no polygon uses.
NZynVector4 AverageNormal(const NZynVector4& sum) {
    const double count = sum[3];
    // Returned before the division, which would otherwise be by zero.
    if (count == 0.0) {
        return NZynVector4(0.0, 0.0, 0.0, 1.0);
    }
    // Dividing by the count also brings w back to 1: (0, 0, 6, 3) becomes (0, 0, 2, 1) before it
    // is normalised.
    NZynVector4 normal = sum / count;
    normal.Normalize();
    return normal;
}

} // namespace

void NZynMesh::ComputeVertexNormals(bool clockwise) {
    // The normals array, zero-filled, holds the sums until each becomes its normal in place.
    InitNormals(0);
    NZynVector4* normals = GetNormals();
    // Sums are indexed by control point, so an array of any other length must not be passed on.
    if (normals == nullptr || GetNormalsCount() != GetControlPointsCount()) {
        return;
    }
    AccumulateCornerNormals(clockwise, normals);
    const int count = GetNormalsCount();
    for (int i = 0; i < count; ++i) {
        // Each entry depends only on its own sum, so overwriting in place does not disturb the
        // ones still to come.
        normals[i] = AverageNormal(normals[i]);
    }
}

// Recomputes the normals for counter-clockwise winding in a scratch array and adds up their dot
// products with the stored ones. The sign of the total decides, so a few opposed normals need not
// change the answer. False also covers missing normals, refused memory and a total of exactly 0.
bool NZynMesh::CheckIfVertexNormalsCCW() {
    NZynVector4* stored = GetNormals();
    if (stored == nullptr) {
        return false;
    }
    NBlockArray<NZynVector4> sums(256);
    if (sums.SetCount(GetControlPointsCount()) < 0) {
        return false;
    }
    AccumulateCornerNormals(false, sums.GetArray());
    // Stored normals are compared index by index with the control points, as far as the shorter
    // array goes.
    const int reach = GetNormalsCount() < sums.GetCount() ? GetNormalsCount() : sums.GetCount();
    double agreement = 0.0;
    for (int i = 0; i < reach; ++i) {
        // Points without a contributing corner have only the placeholder normal, which says
        // nothing about winding.
        if (sums[i][3] > 0.0) {
            agreement += stored[i].DotProduct(AverageNormal(sums[i]));
        }
    }
    return agreement > 0.0;
}

// ---- Lifecycle ----

void NZynMesh::Reset() {
    // Vertices and records are cleared together, because each record's first and size refer into
    // the vertex array.
    polygonVertices.Clear();
    polygons.Clear();
    InitControlPoints(0);
    DestroyLayers();
    for (int& value : values) {
        value = 0;
    }
    for (bool& flag : flags) {
        flag = false;
    }
}

NZynMesh& NZynMesh::operator=(const NZynMesh& other) {
    if (this != &other) {
        // The polygons are copied aside first, the geometry next: a refusal in either leaves this mesh as
        // it was (noted).
        NBlockArray<NZynPolygon> newPolygons(other.polygons);
        NBlockArray<int> newVertices(other.polygonVertices);
        // A refused copy shows up only as a shorter count, hence the comparison with the source.
        if (newPolygons.GetCount() != other.polygons.GetCount() ||
            newVertices.GetCount() != other.polygonVertices.GetCount()) {
            NoteMemoryRefusal();
            return *this;
        }
        if (!CopyGeometry(other)) {
            return *this;
        }
        // The moves come after the last step that can fail, so polygons and geometry change
        // together or not at all.
        polygons = std::move(newPolygons);
        polygonVertices = std::move(newVertices);
        // These bounds are written out, while Reset ranges over the whole arrays; if either array
        // changes length, its bound here must change with it.
        for (int i = 0; i < 6; ++i) {
            values[i] = other.values[i];
        }
        for (int i = 0; i < 4; ++i) {
            flags[i] = other.flags[i];
        }
    }
    return *this;
}

} // namespace zyn
