// NReaderZyn: the geometry of a model block (mesh, NURBS and patch fields in both layouts), the geometry
// lists of the version-5 layout (materials, textures, links, shapes, texture layers), clusters, shapes and
// the user properties of a version-5 model. Arrays are read with one bulk read each into scratch storage
// sized once, then moved into the geometry.
#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <string_view>

#include "attributes/cluster.h"
#include "attributes/layer.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/shape.h"
#include "foundation/matrix.h"
#include "foundation/memoryrefusal.h"
#include "objectmodel/propertyhandle.h"
#include "scene/objectmanager.h"
#include "sceneio/clustermatrix.h"
#include "sceneio/readerkeywords.h"
#include "sceneio/readerzyn.h"
#include "sceneio/readerzynlayers.h"
#include "sceneio/scenetokens.h"

namespace zyn {

namespace T = ZynScene;

namespace {

// CompareNoCase gives 0 for equal texts, so letter case in the file does not matter. ReadLinkMode
// and ReadUserProperties use it for their keywords.
bool IsNoCase(const NString& text, const char* token) {
    return text.CompareNoCase(token) == 0;
}

// "SurfaceDisplay" (mode, then U and V steps) and "Step" (U and V steps) of a NURBS or a patch.
template <class Surface> void ReadSurfaceDisplay(NZynObjectStore& store, Surface* surface) {
    if (store.FieldReadBegin(ZynScene::SurfaceDisplay)) {
        surface->SetSurfaceDisplay(store.FieldReadI());
        // U and V are read in separate statements because each read moves the store on, and C++
        // does not fix the order in which the arguments of one call are evaluated.
        int u = store.FieldReadI();
        int v = store.FieldReadI();
        surface->SetStep(u, v);
        store.FieldReadEnd();
    }
    // Read after "SurfaceDisplay", so its steps win when a file gives both: display steps 2 and 2
    // followed by a "Step" of 3 and 5 end with a SetStep(3, 5).
    if (store.FieldReadBegin(ZynScene::Step)) {
        int u = store.FieldReadI();
        int v = store.FieldReadI();
        surface->SetStep(u, v);
        store.FieldReadEnd();
    }
}

// "Dimensions": U and V counts, 0 when absent.
void ReadDimensions(NZynObjectStore& store, int& uCount, int& vCount) {
    uCount = 0;
    vCount = 0;
    if (store.FieldReadBegin(ZynScene::Dimensions)) {
        uCount = store.FieldReadI();
        vCount = store.FieldReadI();
        store.FieldReadEnd();
    }
}

// The last layer element of the kind on layer 0, made (with its defaults) when absent.
NZynLayer* Layer0Of(NZynLayerContainer* container) {
    if (NZynLayer* layer = container->GetLayer(0)) {
        return layer;
    }
    // The index from CreateLayer goes straight into GetLayer, so a layer that could not be made
    // shows only in the pointer returned. Callers test it for null before use.
    return container->GetLayer(container->CreateLayer());
}

// The values of the polygons the mesh reader left out, out of a file array of the mesh (stride values an
// item; items by polygon vertex or by polygon).
template <class T>
void DropPolygonValues(const NZynDroppedPolygons& dropped, std::vector<T>& values, size_t stride,
                       bool perVertex) {
    if (!dropped.Empty()) {
        // Compact closes the gaps in place and returns how many values remain, and the resize then
        // cuts the stale tail. The stride must match the field: 3 for normals, 4 for colours, 1
        // for indices.
        values.resize(dropped.Compact(values.data(), values.size(), stride, perVertex));
    }
}

} // namespace

// ---- Bulk reads ----

namespace {

// Every value of the field that the store has begun, in one bulk read into out; false (out empty, the
// field ended) when out could not hold them.
template <class Value, class ReadValues>
bool ReadFieldValues(NZynObjectStore& store, std::vector<Value>& out, ReadValues read) {
    // A negative count is raised to 0 first, because converting it to size_t would ask for an
    // enormous array.
    const int count = std::max(store.FieldReadGetRemainingCount(), 0);
    try {
        out.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        out.clear();
        // The field is ended here as well as after a good read, so the store stays balanced on
        // both paths and callers must not call FieldReadEnd themselves.
        store.FieldReadEnd();
        return false;
    }
    // The read may deliver fewer values than the field announced; the second resize keeps only
    // those delivered, so the size of out is a true count.
    out.resize(read(out.data(), out.size()));
    store.FieldReadEnd();
    return true;
}

} // namespace

void NReaderZyn::NoteMemoryShort(const std::string& what) noexcept {
    NoteMemoryShort(what.c_str());
}

// Keeps the first shortage only: once memoryShort holds a text, later calls return at once, until
// ForgetMemoryShort clears it. It must not throw, since it runs when memory is already short.
void NReaderZyn::NoteMemoryShort(const char* what) noexcept {
    if (!memoryShort.empty()) {
        return;
    }
    try {
        // A non-empty memoryShort is itself the sign that memory ran out, so a null or empty text
        // is replaced by a general one; otherwise the shortage would go unnoticed in
        // FailForMemoryShort.
        memoryShort = what != nullptr && *what != '\0' ? what : "the file";
    } catch (const std::bad_alloc&) {
        // Short enough for the string's inline buffer: kept without the heap.
        memoryShort = "the file";
    }
}

// The layer reader keeps its own note and is a local object of its caller, so its note has to be
// carried over here before it goes out of scope.
void NReaderZyn::NoteLayersMemoryShort(const NReaderZynLayers& layers) {
    if (!layers.GetMemoryShort().empty()) {
        NoteMemoryShort(layers.GetMemoryShort());
    }
}

void NReaderZyn::NoteMadeOrShort(bool made, const char* what) {
    if (!made) {
        NoteMemoryShort(std::string(what) + " of " + currentGeometryName);
    }
}

// Starts a new count of shortages: clears the note, takes the present refusal count as the
// baseline for FailForMemoryShort and clears the mark on both stores. Either store may be null.
// Calling it in the middle of a read would lose what was noted so far.
void NReaderZyn::ForgetMemoryShort(NZynObjectStore* from) {
    memoryShort.clear();
    refusalsBefore = MemoryRefusalCount();
    for (NZynObjectStore* file : {store, from}) {
        if (file != nullptr) {
            file->ClearMemoryShort();
        }
    }
}

// Gathers the shortages of both stores and of the object memory into one error, and returns true
// when there was any. Since NoteMemoryShort keeps the first text, a precise note made while
// reading, such as the point count of a mesh, wins over the general ones added here.
bool NReaderZyn::FailForMemoryShort(NZynObjectStore* from) {
    for (NZynObjectStore* file : {store, from}) {
        if (file != nullptr && file->IsMemoryShort()) {
            NoteMemoryShort(std::string("the fields of ") + file->GetShortFileName().Buffer());
        }
    }
    // The count is compared with the baseline of ForgetMemoryShort, not with zero: a baseline of 3
    // and a count of 4 now means a refusal since then.
    if (MemoryRefusalCount() != refusalsBefore) {
        NoteMemoryShort(store != nullptr ? std::string("the objects of ") + store->GetShortFileName().Buffer()
                                         : std::string("the objects of the scene"));
    }
    if (memoryShort.empty()) {
        return false;
    }
    GetError().SetLastError(ErrorUnidentified, MemoryShortText(memoryShort).c_str());
    return true;
}

// Returns the number of values, 0 for a field that is present but empty, and -1 when the field is
// absent or memory ran out. The vector is emptied first, so after -1 it holds nothing from an
// earlier field. Callers use >= 0 for "present" and > 0 for "has values", and the two tests are
// not interchangeable.
int NReaderZyn::ReadDoublesField(const char* name, std::vector<double>& out) {
    out.clear();
    if (!store->FieldReadBegin(name)) {
        return -1;
    }
    if (!ReadFieldValues(*store, out, [&](double* values, size_t size) {
            return store->FieldReadDoubles(values, size);
        })) {
        NoteMemoryShort(std::string("the values of field ") + name + " of " + currentGeometryName);
        return -1;
    }
    return static_cast<int>(out.size());
}

// Follows the same results as ReadDoublesField. ReadLegacyPolygonGroups and ReadLegacyVertexColors
// lean on the emptied vector: they look at the size of intScratch afterwards instead of testing
// for -1.
int NReaderZyn::ReadIntsField(const char* name, std::vector<int32_t>& out) {
    out.clear();
    if (!store->FieldReadBegin(name)) {
        return -1;
    }
    if (!ReadFieldValues(*store, out,
                         [&](int32_t* values, size_t size) { return store->FieldReadInts(values, size); })) {
        NoteMemoryShort(std::string("the values of field ") + name + " of " + currentGeometryName);
        return -1;
    }
    return static_cast<int>(out.size());
}

// Goes through the reporter of the layer reader, so refused geometry and refused layers are
// reported in the same way.
void NReaderZyn::ReportInvalidGeometry(int code, const std::string& text) {
    NReaderZynLayers::ReportRefused(*store, GetStatusOwner(), code, text);
}

// ---- Dispatch ----

void NReaderZyn::ReadGeometryFields(NZynNode* node, NZynNodeAttribute* attribute) {
    // The name is kept as a member because the messages of the methods called below quote it;
    // without a node it is empty.
    currentGeometryName = node != nullptr ? node->GetName() : "";
    // Polygons left out of the previous mesh must not filter the arrays of this geometry. NURBS
    // and patches hand the same object to the layer reader, so it is cleared for them too.
    droppedPolygons.Clear();
    switch (attribute->GetAttributeType()) {
    case AttributeTypeMesh:
        ReadMeshFields(static_cast<NZynMesh*>(attribute));
        break;
    case AttributeTypeNurb:
        ReadNurbFields(static_cast<NZynNurb*>(attribute));
        break;
    case AttributeTypePatch:
        ReadPatchFields(static_cast<NZynPatch*>(attribute));
        break;
    default:
        break;
    }
}

// The order differs by layout. The legacy layout goes straight to ReadGeometryLists, which reads
// the texture layers at its end, after the textures they use. The other layout reads the layer
// elements first and then the lists, because ReadShape copies the normals found on layer 0 of the
// mesh.
void NReaderZyn::ReadLayersOrLists(NZynGeometry* geometry) {
    if (IsLegacy()) {
        ReadGeometryLists(geometry);
        return;
    }
    NReaderZynLayers layers(*store, *geometry, currentGeometryName.c_str(), legacyTextures, GetStatusOwner(),
                            &droppedPolygons);
    layers.ReadLayerElementsAndLayers();
    NoteLayersMemoryShort(layers);
    ReadGeometryLists(geometry);
}

// ---- Mesh ----

bool NReaderZyn::ReadMeshPoints(NZynMesh* mesh) {
    const int valueCount = ReadDoublesField(T::Vertices, doubleScratch);
    // Whole triples only: 10 values give 3 points and the last value is unused. An absent field
    // (-1) gives a mesh of 0 points.
    const int count = valueCount > 0 ? valueCount / 3 : 0;
    mesh->InitControlPoints(count);
    // InitControlPoints is judged by the count it leaves. On a mismatch nothing is written, and
    // ReadMeshFields stops there, since polygons and layers would refer to points that are not
    // present.
    if (mesh->GetControlPointsCount() != count) {
        NoteMemoryShort("the " + std::to_string(count) + " points of " + currentGeometryName);
        return false;
    }
    NZynVector4* points = mesh->GetControlPoints();
    const double* values = doubleScratch.data();
    for (int i = 0; i < count; ++i, values += 3) {
        points[i] = NZynVector4(values[0], values[1], values[2], 0.0);
    }
    return true;
}

// The sizes were checked before: a mesh that takes none of the polygons had no memory for them.
void NReaderZyn::NotePolygonsMemoryShort(int count) {
    NoteMemoryShort("the " + std::to_string(count) + " polygons of " + currentGeometryName);
}

// Reads the polygons in a quick way when every vertex is in range, and otherwise polygon by
// polygon, leaving out the bad ones. Returns true only when nothing was left out and memory
// sufficed. After false the mesh may still hold the good polygons, and droppedPolygons tells later
// arrays what to remove.
bool NReaderZyn::ReadMeshPolygons(NZynMesh* mesh) {
    droppedPolygons.Clear();
    const int valueCount = ReadIntsField(T::PolygonVertexIndex, intScratch);
    if (valueCount <= 0) {
        return true;
    }
    // A negative value v ends a polygon at -v - 1. Every vertex is checked before anything is stored.
    const int64_t points = mesh->GetControlPointsCount();
    int polygonCount = 0;
    int64_t highest = 0;
    for (int i = 0; i < valueCount; ++i) {
        // Widened to 64 bits before negating: the lowest 32-bit value has no positive counterpart
        // in 32 bits, while here it becomes 2147483647 and simply fails the range test.
        const int64_t v = intScratch[static_cast<size_t>(i)];
        // Example: 0, 1, -3, 2, 3, 4, -6 holds the polygons 0 1 2 and 2 3 4 5. The highest vertex
        // is 5 and two negative values give two polygons, so the mesh needs at least 6 points.
        highest = std::max(highest, v >= 0 ? v : -v - 1);
        polygonCount += v < 0 ? 1 : 0;
    }
    // The end of the array also closes a polygon. The values 0, 1, 2 without a negative one count
    // as one triangle, and the size loop below makes the same choice at its last index.
    if (intScratch.back() >= 0) {
        ++polygonCount;
    }
    std::vector<int> sizes;
    // A mesh without points never passes, because highest starts at 0 and 0 < 0 is false. It goes
    // to the slower way, which leaves every polygon out.
    if (highest < points) {
        // The sizes first, then every corner in one step.
        sizes.reserve(static_cast<size_t>(polygonCount));
        int size = 0;
        for (int i = 0; i < valueCount; ++i) {
            ++size;
            if (intScratch[static_cast<size_t>(i)] < 0 || i == valueCount - 1) {
                sizes.push_back(size);
                size = 0;
            }
        }
        // Each file value is exactly one corner, so the sizes add up to valueCount and the corners
        // returned can be filled with the same index as the file array.
        int* corners = mesh->AppendPolygons(sizes.data(), polygonCount);
        if (corners == nullptr) {
            NotePolygonsMemoryShort(polygonCount);
            return false;
        }
        for (int i = 0; i < valueCount; ++i) {
            const int32_t v = intScratch[static_cast<size_t>(i)];
            corners[i] = v >= 0 ? v : static_cast<int>(-static_cast<int64_t>(v) - 1);
        }
        return true;
    }
    // A polygon holding a vertex outside the control points is left out; the others keep their order, their
    // corners moved down in place over the ones left out.
    int kept = 0;
    int first = 0;
    bool bad = false;
    int64_t firstBad = 0;
    for (int i = 0; i < valueCount; ++i) {
        const int64_t v = intScratch[static_cast<size_t>(i)];
        if ((v >= 0 ? v : -v - 1) >= points) {
            // Remembers only the first offending value of the whole mesh, in its raw file form.
            // The test on bad skips further ones in the same polygon, the test on droppedPolygons
            // those of later polygons.
            if (!bad && droppedPolygons.Empty()) {
                firstBad = v;
            }
            bad = true;
        }
        // Everything below runs once a polygon, at its closing value or at the end of the array.
        if (v >= 0 && i < valueCount - 1) {
            continue;
        }
        if (!bad) {
            for (int j = first; j <= i; ++j) {
                const int64_t value = intScratch[static_cast<size_t>(j)];
                // Writing into the array being read works because kept never passes j: at most one
                // value is written for each one read. The values below kept are already decoded,
                // the others are not.
                intScratch[static_cast<size_t>(kept++)] =
                    static_cast<int32_t>(value >= 0 ? value : -value - 1);
            }
            sizes.push_back(i + 1 - first);
        } else {
            // Kept plus dropped polygons so far give the polygon's index in the file: after 2 kept
            // and 1 dropped, the next one is number 3, counted from 0. The corner range runs from
            // first up to but not including i + 1, also in file positions, which is how arrays by
            // polygon vertex are laid out.
            droppedPolygons.Add(static_cast<int>(sizes.size()) + droppedPolygons.Count(), first, i + 1);
        }
        first = i + 1;
        bad = false;
    }
    ReportInvalidGeometry(NZynFile::ErrorInvalidData,
                          "Polygon vertex index outside the control points of " + currentGeometryName + ": " +
                              std::to_string(firstBad) + " for " + std::to_string(points) + " points; " +
                              std::to_string(droppedPolygons.Count()) + " of " +
                              std::to_string(static_cast<int>(sizes.size()) + droppedPolygons.Count()) +
                              " polygons left out");
    // When no polygon survives there is nothing to append, and the mesh keeps its points alone.
    if (sizes.empty()) {
        return false;
    }
    int* corners = mesh->AppendPolygons(sizes.data(), static_cast<int>(sizes.size()));
    if (corners == nullptr) {
        NotePolygonsMemoryShort(static_cast<int>(sizes.size()));
        return false;
    }
    // Only the first kept values are copied; what follows them in the scratch is left over from
    // before the compaction. The result is false although polygons were added, because some were
    // left out.
    std::copy(intScratch.begin(), intScratch.begin() + kept, corners);
    return false;
}

void NReaderZyn::ReadMeshFields(NZynMesh* mesh) {
    // A file without this field counts as version 0 and therefore gets the padding of texture
    // layers at the end.
    const int geometryVersion = store->FieldReadI(T::GeometryVersion, 0);
    if (!ReadMeshPoints(mesh)) {
        return;
    }
    // The result is not needed here: a mesh that lost polygons is read on, with droppedPolygons
    // used to trim the arrays that follow.
    ReadMeshPolygons(mesh);
    if (!IsLegacy()) {
        ReadLayersOrLists(mesh);
        return;
    }
    // Normals, one a control point or one a polygon vertex.
    if (ReadDoublesField(T::ElementNormals, doubleScratch) >= 0) {
        // As many normals as points means one a control point, and those do not depend on
        // polygons. Any other count is taken as one a polygon vertex and loses the values of the
        // polygons left out. For a cube of 8 points, 8 normals stay as they are, while 24 are
        // filtered.
        if (doubleScratch.size() / 3 != static_cast<size_t>(mesh->GetControlPointsCount())) {
            DropPolygonValues(droppedPolygons, doubleScratch, 3, true);
        }
        const int count = static_cast<int>(doubleScratch.size() / 3);
        mesh->InitNormals(count);
        NZynLayer* layer = mesh->GetLayer(0);
        NZynLayerElementNormal* normals = layer != nullptr ? layer->GetNormals() : nullptr;
        // The values are written only when InitNormals really left an array of the wanted size on
        // layer 0.
        if (normals != nullptr && normals->GetDirectArray().GetCount() == count) {
            NZynVector4* out = normals->GetDirectArray().GetArray();
            for (int i = 0; i < count; ++i) {
                out[i] = NZynVector4(doubleScratch[3 * i], doubleScratch[3 * i + 1], doubleScratch[3 * i + 2],
                                     0.0);
            }
        }
    }
    ReadLegacyPolygonGroups(mesh);
    ReadLegacyVertexColors(mesh);
    // The lists come before the assignments and indices. ReadLegacyMaterialAndTextureIndices looks
    // at the direct array of the materials and at the number of textures, so both must have been
    // read by then.
    ReadGeometryLists(mesh);
    // The mapping has to be set up before the indices are read, since
    // ReadLegacyMaterialAndTextureIndices decides from it whether they are filtered by polygon. An
    // unknown or missing text sets up nothing.
    switch (GetMappingModeFromText(store->FieldReadS(T::MaterialAssignation, ""))) {
    case MappingByVertice:
        mesh->InitMaterialIndices(MeshMappingByControlPoint);
        break;
    case MappingByPolygon:
        mesh->InitMaterialIndices(MeshMappingByPolygon);
        break;
    case MappingAllSame:
        mesh->InitMaterialIndices(MeshMappingAllSame);
        break;
    default:
        break;
    }
    NString textureMode = store->FieldReadS(T::TextureMode, "");
    if (GetMappingModeFromText(textureMode) == MappingByPolygon) {
        mesh->InitTextureIndices(MeshMappingByPolygon);
    } else if (textureMode == T::TextureModeByModel) {
        mesh->InitTextureIndices(MeshMappingAllSame);
    }
    ReadLegacyMaterialAndTextureIndices(mesh);
    ReadLegacyGridValues(mesh);
    ReadLegacyUVs(mesh);
    if (geometryVersion <= 123) {
        PadLegacyTextureLayers(mesh);
    }
}

void NReaderZyn::ReadLegacyPolygonGroups(NZynMesh* mesh) {
    // This is the number of polygons kept, so the file's values are filtered before the
    // comparison. With 6 polygons in the file and 1 left out, 6 group values become 5 and match;
    // any other count sends every polygon to group 0.
    const int polygons = mesh->GetPolygonCount();
    if (ReadIntsField(T::ElementPolygonGroup, intScratch) > 0) {
        DropPolygonValues(droppedPolygons, intScratch, 1, false);
    }
    const int count = static_cast<int>(intScratch.size());
    if (count > 0 && count == polygons) {
        NZynLayer* layer = Layer0Of(mesh);
        if (layer != nullptr) {
            auto* groups = layer->GetPolygonGroups();
            if (groups == nullptr) {
                groups = layer->SetPolygonGroups(new (std::nothrow) NZynLayerElementPolygonGroup());
            }
            if (groups != nullptr) {
                groups->SetMappingMode(MappingByPolygon);
                groups->SetReferenceMode(ReferenceIndex);
                NBlockArray<int>& indices = groups->GetIndexArray();
                indices.Empty();
                // The values are copied only when the array grew by the full count; otherwise the
                // copy would run past its end.
                if (indices.AddEmpty(count) == count) {
                    std::copy(intScratch.begin(), intScratch.end(), indices.GetArray());
                }
            }
        }
        // Besides the layer element, each polygon of the mesh gets its group, and this happens
        // even when the layer or its element could not be made.
        for (int i = 0; i < polygons; ++i) {
            mesh->SetPolygonGroup(i, intScratch[static_cast<size_t>(i)]);
        }
        return;
    }
    for (int i = 0; i < polygons; ++i) {
        mesh->SetPolygonGroup(i, 0);
    }
}

void NReaderZyn::ReadLegacyVertexColors(NZynMesh* mesh) {
    if (!store->FieldReadBegin(T::VertexColorInfo)) {
        return;
    }
    NZynLayer* layer = Layer0Of(mesh);
    NZynLayerElementVertexColor* colors = layer != nullptr ? layer->GetVertexColors() : nullptr;
    if (layer != nullptr && colors == nullptr) {
        colors = layer->SetVertexColors(new (std::nothrow) NZynLayerElementVertexColor());
    }
    // Without an element the block is not opened, so only the field itself is ended below. The
    // block end belongs inside this branch.
    if (colors != nullptr && store->FieldReadBlockBegin()) {
        store->FieldReadI(T::Version, 0);
        NString mapping = store->FieldReadS(T::MappingInformationType, "");
        const bool perVertex = GetMappingModeFromText(mapping) == MappingByPolygonVertex;
        colors->SetReferenceMode(ReferenceIndexToDirect);
        NBlockArray<NZynColor>& direct = colors->GetDirectArray();
        NBlockArray<int>& indices = colors->GetIndexArray();
        direct.Empty();
        indices.Empty();
        if (ReadDoublesField(T::ElementColors, doubleScratch) > 0) {
            // Colours are filtered by polygon only when no index array exists, because then they
            // stand one a polygon vertex. With indices the colours must keep their positions, and
            // the index array is filtered instead.
            if (perVertex && store->FieldGetInstanceCount(T::ElementColorIndex) == 0) {
                DropPolygonValues(droppedPolygons, doubleScratch, 4, true);
            }
            const int count = static_cast<int>(doubleScratch.size() / 4);
            if (direct.AddEmpty(count) == count) {
                for (int i = 0; i < count; ++i) {
                    const double* c = doubleScratch.data() + 4 * static_cast<size_t>(i);
                    // Each channel is limited to 0 to 1: a file value of 1.5 is stored as 1.0 and
                    // -0.2 as 0.0.
                    direct[i] = NZynColor(std::clamp(c[0], 0.0, 1.0), std::clamp(c[1], 0.0, 1.0),
                                          std::clamp(c[2], 0.0, 1.0), std::clamp(c[3], 0.0, 1.0));
                }
            }
        }
        if (ReadIntsField(T::ElementColorIndex, intScratch) > 0 && perVertex) {
            DropPolygonValues(droppedPolygons, intScratch, 1, true);
        }
        if (!intScratch.empty() &&
            indices.AddEmpty(static_cast<int>(intScratch.size())) == static_cast<int>(intScratch.size())) {
            std::copy(intScratch.begin(), intScratch.end(), indices.GetArray());
        }
        store->FieldReadBlockEnd();
        // The element must match its mapping; otherwise both arrays are emptied.
        const bool indexed = indices.GetCount() > 0;
        // The reference mode follows what was actually stored, not what the file announced:
        // without indices the colours are addressed directly.
        colors->SetReferenceMode(indexed ? ReferenceIndexToDirect : ReferenceDirect);
        // Stays -1 for a mapping other than by control point or by polygon vertex, which makes the
        // element invalid below and empties it.
        int needed = -1;
        const int mappingMode = GetMappingModeFromText(mapping);
        if (mappingMode == MappingByVertice) {
            colors->SetMappingMode(MappingByVertice);
            needed = mesh->GetControlPointsCount();
        } else if (mappingMode == MappingByPolygonVertex) {
            colors->SetMappingMode(MappingByPolygonVertex);
            needed = mesh->GetPolygonVertexCount();
        }
        // With indices it is the index count that must match the mapping, and otherwise the colour
        // count. On a mesh of 4 points mapped by control point, 2 colours with the indices 0, 1,
        // 1, 0 pass, while 2 colours without indices do not.
        bool valid = direct.GetCount() > 0 && needed >= 0 &&
                     (indexed ? indices.GetCount() == needed : direct.GetCount() == needed);
        // A single index outside the colours invalidates the whole element, so that a later lookup
        // through it cannot leave the direct array.
        for (int i = 0; valid && indexed && i < indices.GetCount(); ++i) {
            valid = indices[i] >= 0 && indices[i] < direct.GetCount();
        }
        if (!valid) {
            direct.Empty();
            indices.Empty();
        }
    }
    store->FieldReadEnd();
}

void NReaderZyn::ReadLegacyMaterialAndTextureIndices(NZynMesh* mesh) {
    if (ReadIntsField(T::ElementMaterials, intScratch) >= 0) {
        NZynLayer* layer = Layer0Of(mesh);
        NZynLayerElementMaterial* materials = layer != nullptr ? layer->GetOrCreateMaterials() : nullptr;
        if (materials != nullptr) {
            // Indices are stored only for the reference modes that use them, and filtered only
            // when they stand one a polygon; with the other mappings they do not depend on the
            // polygons left out.
            if (materials->GetReferenceMode() == ReferenceIndex ||
                materials->GetReferenceMode() == ReferenceIndexToDirect) {
                if (materials->GetMappingMode() == MappingByPolygon) {
                    DropPolygonValues(droppedPolygons, intScratch, 1, false);
                }
                NBlockArray<int>& indices = materials->GetIndexArray();
                indices.Empty();
                const int count = static_cast<int>(intScratch.size());
                if (indices.AddEmpty(count) == count) {
                    std::copy(intScratch.begin(), intScratch.end(), indices.GetArray());
                }
            }
            // Indices into an empty direct array would point at nothing, so the element is
            // removed. It is detached from the layer first, because the layer would otherwise keep
            // a pointer to a deleted object.
            if (materials->GetReferenceMode() == ReferenceIndexToDirect &&
                materials->GetDirectArray().GetCount() == 0) {
                layer->SetMaterials(nullptr);
                delete materials;
            }
        }
    }
    // Fetched without creating a layer: when the file gives no texture ids, the branch at the end
    // works only on a layer that already exists.
    NZynLayer* layer = mesh->GetLayer(0);
    if (ReadIntsField(T::ElementTextureId, intScratch) >= 0) {
        layer = Layer0Of(mesh);
        NZynLayerElementTexture* textures = layer != nullptr ? layer->GetOrCreateTextures() : nullptr;
        if (textures != nullptr) {
            if (textures->GetMappingMode() == MappingByPolygon) {
                DropPolygonValues(droppedPolygons, intScratch, 1, false);
            }
            NBlockArray<int>& indices = textures->GetIndexArray();
            // Texture indices are appended, unlike the material indices, which replace the old
            // ones. With 2 indices present and 6 read, the new ones take positions 2 to 7.
            const int first = indices.GetCount();
            const int count = static_cast<int>(intScratch.size());
            if (indices.AddEmpty(count) == count) {
                std::copy(intScratch.begin(), intScratch.end(), indices.GetArray() + first);
            }
        }
    } else if (layer != nullptr && layer->GetTextures() != nullptr) {
        // Without texture ids, one index to the last texture is added: 3 textures give index 2.
        // With no texture nothing is added, as the index would be -1.
        const int count = mesh->GetTextureCount(0);
        if (count >= 1) {
            layer->GetTextures()->GetIndexArray().Add(count - 1);
        }
    }
}

void NReaderZyn::ReadLegacyGridValues(NZynMesh* mesh) {
    // Each value only when present; the others keep theirs.
    auto value = [&](const char* name, int current) { return store->FieldReadI(name, current); };
    auto flag = [&](const char* name, bool current) {
        // A flag that is present is true only for exactly 1, so 0 and 2 both clear it. An absent
        // flag keeps the mesh's own value, which is why presence is tested first.
        return store->FieldGetInstanceCount(name) > 0 ? store->FieldReadI(name, 0) == 1 : current;
    };
    mesh->SetSurfaceCounts(value(T::GridUCount, mesh->GetSurfaceUCount()),
                           value(T::GridVCount, mesh->GetSurfaceVCount()));
    mesh->SetSurfaceExtendedCounts(value(T::GridUExtendedCount, mesh->GetSurfaceExtendedUCount()),
                                   value(T::GridVExtendedCount, mesh->GetSurfaceExtendedVCount()));
    mesh->SetSurfaceSteps(value(T::GridUStep, mesh->GetSurfaceUStep()),
                          value(T::GridVStep, mesh->GetSurfaceVStep()));
    mesh->SetSurfaceClosed(flag(T::GridUClosed, mesh->GetSurfaceUClosed()),
                           flag(T::GridVClosed, mesh->GetSurfaceVClosed()));
    mesh->SetSurfaceCaps(flag(T::GridUTopCap, mesh->GetSurfaceTopCap()),
                         flag(T::GridVTopCap, mesh->GetSurfaceBottomCap()));
}

void NReaderZyn::ReadLegacyUVs(NZynMesh* mesh) {
    bool block = false;
    if (store->FieldReadBegin(T::GeometryUVInfo)) {
        block = store->FieldReadBlockBegin();
        if (!block) {
            // A field without a block is ended at once, and block stays false so that the ends at
            // the bottom are skipped. The UV fields are then looked up at the level where the
            // store stands, as they are when the info field is absent.
            store->FieldReadEnd();
        }
    }
    const int mapping = GetMappingModeFromText(store->FieldReadS(T::MappingInformationType, ""));
    // The text for "by polygon" selects one UV a polygon vertex, not one a polygon. Texts that
    // match neither case fall back to a single mapping for the whole mesh.
    mesh->InitTextureUVMapping(mapping == MappingByVertice   ? MeshMappingByControlPoint
                               : mapping == MappingByPolygon ? MeshMappingByPolygonVertex
                                                             : MeshMappingAllSame);
    const bool byPolygonVertex = mesh->GetTextureUVMappingMode() == MeshMappingByPolygonVertex;
    // The values may stand under either of two names. The first is preferred when present, and the
    // index field below is chosen in the same manner.
    const char* uvField = store->FieldGetInstanceCount(T::TextureUV) > 0 ? T::TextureUV : T::TexturePUV;
    if (ReadDoublesField(uvField, doubleScratch) >= 0) {
        const int pairs = static_cast<int>(doubleScratch.size() / 2);
        // Never more UVs than the values hold.
        const int count = byPolygonVertex ? pairs : std::min(mesh->GetControlPointsCount(), pairs);
        mesh->InitTextureUV(count);
        NZynVector2* uvs = mesh->GetTextureUV();
        if (uvs != nullptr && mesh->GetTextureUVCount() == count) {
            for (int i = 0; i < count; ++i) {
                uvs[i] = NZynVector2(doubleScratch[2 * static_cast<size_t>(i)],
                                     doubleScratch[2 * static_cast<size_t>(i) + 1]);
            }
        }
    }
    if (byPolygonVertex) {
        NZynLayer* layer = mesh->GetLayer(0);
        NZynLayerElementUV* uvs = layer != nullptr ? layer->GetUVs() : nullptr;
        if (uvs != nullptr) {
            NBlockArray<int>& indices = uvs->GetIndexArray();
            const char* indexField = store->FieldGetInstanceCount(T::TextureVertexIndex) > 0
                                         ? T::TextureVertexIndex
                                         : T::TextureUVVerticeIndex;
            if (ReadIntsField(indexField, intScratch) > 0) {
                // The index array has one entry a polygon vertex and is filtered; the UVs it
                // points to keep their places, so the remaining indices stay correct.
                DropPolygonValues(droppedPolygons, intScratch, 1, true);
            }
            // Three cases are kept apart: a positive count replaces the indices, 0 (a field that
            // is present but yielded nothing) leaves them alone, and -1 (no such field) numbers
            // the UVs in order, so that 4 UVs get the indices 0, 1, 2, 3.
            const int count =
                store->FieldGetInstanceCount(indexField) > 0 ? static_cast<int>(intScratch.size()) : -1;
            if (count > 0) {
                indices.Empty();
                if (indices.AddEmpty(count) == count) {
                    std::copy(intScratch.begin(), intScratch.end(), indices.GetArray());
                }
            } else if (count < 0) {
                const int n = uvs->GetDirectArray().GetCount();
                indices.Empty();
                if (n > 0 && indices.AddEmpty(n) == n) {
                    for (int i = 0; i < n; ++i) {
                        indices[i] = i;
                    }
                }
            }
        }
    }
    if (block) {
        // Closed in the reverse order of opening, the block and then its field, and only if both
        // were opened.
        store->FieldReadBlockEnd();
        store->FieldReadEnd();
    }
}

// ---- NURBS and patches ----

bool NReaderZyn::ReadSurfacePoints(int uCount, int vCount, int& valueCount) {
    // The values stay in doubleScratch for the caller, who must use them before the next field of
    // doubles is read into it.
    valueCount = ReadDoublesField(T::Points, doubleScratch);
    // Multiplied in 64 bits: 50000 x 50000 is 2500000000, beyond a 32-bit int. Since an accepted
    // grid is no larger than valueCount, callers can afterwards form uCount * vCount as a plain
    // int. With the field absent, only a grid of 0 points is accepted.
    const int64_t wanted = static_cast<int64_t>(uCount) * vCount;
    // A grid is never larger than the values the file gives for it: each point takes at least one of them,
    // so that what a surface holds stays in proportion to the file, whatever its dimensions say.
    if (uCount < 0 || vCount < 0 || wanted > std::max(valueCount, 0)) {
        RefuseSurface("Control points of " + currentGeometryName +
                      " beyond the values of the file: " + std::to_string(uCount) + " x " +
                      std::to_string(vCount) + " for " + std::to_string(std::max(valueCount, 0)) + " values");
        return false;
    }
    return true;
}

void NReaderZyn::RefuseSurface(const std::string& text) {
    // The file's error and the status owner both hear of it.
    ReportInvalidGeometry(NZynFile::ErrorBadCount, text);
}

bool NReaderZyn::ReadNurbFields(NZynNurb* nurb) {
    bool result = true;
    // The file's error keeps the message as it stands; the status owner hears which model it is about.
    auto fail = [&](int code, const char* message, const std::string& detail = std::string()) {
        // A failure does not stop the reading: it is recorded, the result becomes false, and the
        // following fields are still taken.
        store->GetError().SetLastError(code, message);
        ReportStatus((currentGeometryName + ": " + message + detail).c_str(), 0.0f);
        result = false;
    };
    store->FieldReadI(T::NurbVersion, 0);
    int32_t order[2] = {0, 0};
    if (store->FieldReadBegin(T::NurbOrder)) {
        order[0] = store->FieldReadI();
        order[1] = store->FieldReadI();
        store->FieldReadEnd();
    }
    int form[2] = {0, 0};
    if (store->FieldReadBegin(T::Form)) {
        for (int& f : form) {
            NString text = store->FieldReadS();
            f = KeywordIndex(text, T::NurbFormNames, 0, -1, true);
            // An unknown form name is reported and replaced by form 0, so that form can be handed
            // to InitControlPoints in every case.
            if (f < 0) {
                f = 0;
                fail(NZynFile::ErrorInvalidData, T::MessageNurbType);
            }
        }
        store->FieldReadEnd();
    }
    ReadSurfaceDisplay(*store, nurb);
    int uCount = 0;
    int vCount = 0;
    ReadDimensions(*store, uCount, vCount);
    int valueCount = -1;
    const bool gridFits = ReadSurfacePoints(uCount, vCount, valueCount);
    // An order above the points of its direction gives no surface; it is refused before the knot vectors,
    // which it sizes, are made.
    const bool orderUsable = order[0] >= 0 && order[0] <= uCount && order[1] >= 0 && order[1] <= vCount;
    if (gridFits && !orderUsable) {
        RefuseSurface("NURBS order beyond the control points of " + currentGeometryName + ": " +
                      std::to_string(order[0]) + " x " + std::to_string(order[1]) + " for " +
                      std::to_string(uCount) + " x " + std::to_string(vCount) + " points");
    }
    if (gridFits && orderUsable) {
        // Comes before InitControlPoints, because the knot vectors made there take their length
        // from the order.
        nurb->SetOrder(order[0], order[1]);
    }
    if (!gridFits || !orderUsable || !nurb->InitControlPoints(uCount, form[0], vCount, form[1]) ||
        nurb->GetControlPointsCount() != uCount * vCount) {
        // A refused or failed surface becomes an empty grid with its forms kept. The layers and
        // lists are read all the same, so clusters and shapes of the geometry are not lost with
        // it.
        nurb->InitControlPoints(0, form[0], 0, form[1]);
        ReadLayersOrLists(nurb);
        return false;
    }
    const int pointCount = uCount * vCount;
    // A wrong count is reported, and the points the values hold are read all the same (the grid keeps zero
    // points past them); so are the knots.
    int given = pointCount;
    if (valueCount >= 0 && valueCount != 4 * static_cast<int64_t>(pointCount)) {
        // A point takes 4 values, the fourth being its weight. A 4 x 4 grid wants 64; with 50
        // given, 12 whole points are read and the last 4 keep what InitControlPoints gave them.
        given = std::min(pointCount, valueCount / 4);
        fail(NZynFile::ErrorBadCount, T::MessagePointCount,
             " " + std::to_string(valueCount) + " values for " + std::to_string(uCount) + " x " +
                 std::to_string(vCount) + " points");
    }
    if (valueCount < 0) {
        given = 0;
    }
    // The points must be taken out here, before the knot vectors are read into the same
    // doubleScratch.
    NZynVector4* points = nurb->GetControlPoints();
    bool weightFailed = false;
    for (int i = 0; i < given; ++i) {
        const double* p = doubleScratch.data() + 4 * static_cast<size_t>(i);
        points[i] = NZynVector4(p[0], p[1], p[2], p[3]);
        // Weights that are zero, negative or nearly zero are stored as they came. The loop only
        // remembers them, so that a surface with many such points raises the error once.
        weightFailed = weightFailed || p[3] <= 0.00001;
    }
    if (weightFailed) {
        fail(NZynFile::ErrorInvalidData, T::MessageWeight);
    }
    // A multiplicity or knot field (its values already in the scratch): exactly the wanted count, else the
    // count error and nothing taken.
    auto take = [&](const auto& scratch, int count, auto* out, int wanted, const char* message) {
        // An absent field is no error: the vector keeps what the surface was made with. Only a
        // field that is present with the wrong count is reported.
        if (count < 0) {
            return;
        }
        if (count != wanted || out == nullptr) {
            fail(NZynFile::ErrorBadCount, message);
            return;
        }
        std::copy(scratch.begin(), scratch.end(), out);
    };
    // The scratch is passed by reference and read inside the lambda, after the read in the
    // argument list has filled it. The order in which the arguments are evaluated therefore does
    // not matter.
    take(intScratch, ReadIntsField(T::MultiplicityU, intScratch), nurb->GetUMultiplicityVector(), uCount,
         T::MessageMultiplicityU);
    take(intScratch, ReadIntsField(T::MultiplicityV, intScratch), nurb->GetVMultiplicityVector(), vCount,
         T::MessageMultiplicityV);
    // The smaller of the knot count and the length of the vector is wanted, so the copy stays
    // within the storage even if the two differ.
    take(doubleScratch, ReadDoublesField(T::KnotVectorU, doubleScratch), nurb->GetUKnotVector(),
         std::min(nurb->GetUKnotCount(), nurb->GetUKnotVectorLength()), T::MessageKnotsU);
    take(doubleScratch, ReadDoublesField(T::KnotVectorV, doubleScratch), nurb->GetVKnotVector(),
         std::min(nurb->GetVKnotCount(), nurb->GetVKnotVectorLength()), T::MessageKnotsV);
    ReadLayersOrLists(nurb);
    return result;
}

bool NReaderZyn::ReadPatchFields(NZynPatch* patch) {
    store->FieldReadI(T::PatchVersion, 100);
    int type[2] = {T::PatchTypeFallback, T::PatchTypeFallback};
    if (store->FieldReadBegin(T::PatchType)) {
        for (int& t : type) {
            // An unknown type name takes the fallback type without an error, unlike the form of a
            // NURBS.
            t = KeywordIndex(store->FieldReadS(), T::PatchTypeNames, 0, T::PatchTypeFallback, true);
        }
        store->FieldReadEnd();
    }
    int uCount = 0;
    int vCount = 0;
    ReadDimensions(*store, uCount, vCount);
    ReadSurfaceDisplay(*store, patch);
    // Returns whether the field was there, so that the setters further down run only for flags the
    // file gives and the patch keeps its own values for the rest.
    auto pair = [&](const char* field, bool out[2]) {
        if (store->FieldReadBegin(field)) {
            out[0] = store->FieldReadI() != 0;
            out[1] = store->FieldReadI() != 0;
            store->FieldReadEnd();
            return true;
        }
        return false;
    };
    bool closed[2] = {false, false};
    bool uCapped[2] = {false, false};
    bool vCapped[2] = {false, false};
    const bool hasClosed = pair(T::Closed, closed);
    const bool hasUCapped = pair(T::UCapped, uCapped);
    const bool hasVCapped = pair(T::VCapped, vCapped);
    int valueCount = -1;
    // The order of the tests matters: the patch is given a grid only after ReadSurfacePoints has
    // accepted the dimensions, which also keeps the product in the last test within an int.
    const bool made = ReadSurfacePoints(uCount, vCount, valueCount) &&
                      patch->InitControlPoints(uCount, type[0], vCount, type[1]) &&
                      patch->GetControlPointsCount() == uCount * vCount;
    if (made) {
        // The value count is not compared with the grid: the points the values give are read, and the
        // others stay as they were made.
        NZynVector4* points = patch->GetControlPoints();
        // Three values a point here, with the weight set to 1: a 2 x 2 patch with 10 values gets 3
        // points from the file.
        const int given = std::min(uCount * vCount, std::max(valueCount, 0) / 3);
        for (int i = 0; i < given; ++i) {
            const double* p = doubleScratch.data() + 3 * static_cast<size_t>(i);
            points[i] = NZynVector4(p[0], p[1], p[2], 1.0);
        }
    } else {
        // A refused grid leaves an empty patch of the same types. Its flags and layers are still
        // read, and the method returns true all the same.
        patch->InitControlPoints(0, type[0], 0, type[1]);
    }
    if (hasClosed) {
        patch->SetClosed(closed[0], closed[1]);
    }
    if (hasUCapped) {
        patch->SetUCapped(uCapped[0], uCapped[1]);
    }
    if (hasVCapped) {
        patch->SetVCapped(vCapped[0], vCapped[1]);
    }
    ReadLayersOrLists(patch);
    return true;
}

// ---- Geometry lists ----

void NReaderZyn::ReadGeometryLists(NZynGeometry* geometry) {
    // Materials and textures are read here only in the legacy layout, links and shapes in both,
    // each under its own option flag. Each loop takes one entry a pass and ends its field even if
    // the object could not be made, since the next FieldReadBegin looks for the following entry.
    NZynObjectManager* manager = GetObjectManager();
    const bool legacy = IsLegacy();
    if (legacy && GetFlag(NStreamOptionsZyn::MaterialsFlag)) {
        while (store->FieldReadBegin(T::KindMaterial)) {
            NZynMaterial* material = manager->CreateMaterial("");
            NoteMadeOrShort(material != nullptr, "a material");
            // Once AddMaterial succeeds the geometry uses the material. If reading or adding
            // fails, it is destroyed here so that it does not stay behind in the manager; clusters
            // and shapes are handled alike.
            if (material != nullptr && (!ReadMaterial(material) || geometry->AddMaterial(material) < 0)) {
                manager->DestroyMaterial(material);
            }
            store->FieldReadEnd();
        }
    }
    if (legacy && GetFlag(NStreamOptionsZyn::TexturesFlag)) {
        while (store->FieldReadBegin(T::KindTexture)) {
            NZynTexture* texture = manager->CreateTexture("");
            NoteMadeOrShort(texture != nullptr, "a texture");
            if (texture != nullptr) {
                if (ReadTexture(texture)) {
                    // Textures are not attached to the geometry here. They are collected in file
                    // order for the layer reader, which receives the list below.
                    legacyTextures.push_back(texture);
                } else {
                    manager->DestroyTexture(texture);
                }
            }
            store->FieldReadEnd();
        }
    }
    if (GetFlag(NStreamOptionsZyn::DeformersFlag)) {
        while (store->FieldReadBegin(T::Link)) {
            NZynCluster* cluster = manager->CreateCluster();
            NoteMadeOrShort(cluster != nullptr, "a cluster");
            if (cluster != nullptr &&
                (!ReadCluster(cluster, geometry) || geometry->AddCluster(cluster) < 0)) {
                manager->DestroyCluster(cluster);
            }
            store->FieldReadEnd();
        }
    }
    if (GetFlag(NStreamOptionsZyn::ShapesFlag)) {
        while (store->FieldReadBegin(T::Shape)) {
            // The name is a value of the field itself and must be read before ReadShape opens the
            // block that follows it.
            NString name = store->FieldReadS();
            NZynShape* shape = manager->CreateShape();
            NoteMadeOrShort(shape != nullptr, "a shape");
            if (shape != nullptr &&
                (!ReadShape(shape, geometry) || geometry->AddShape(shape, name.Buffer()) < 0)) {
                manager->DestroyShape(shape);
            }
            store->FieldReadEnd();
        }
    }
    if (legacy) {
        // Runs last because the texture layers draw on the textures collected above.
        NReaderZynLayers layers(*store, *geometry, currentGeometryName.c_str(), legacyTextures,
                                GetStatusOwner(), &droppedPolygons);
        layers.ReadGeometryLayers();
        NoteLayersMemoryShort(layers);
    }
}

// ---- Clusters ----

void NReaderZyn::ReadClusterIndices(std::vector<int32_t>& indices, std::vector<double>& weights) {
    ReadIntsField(T::DeformerIndexes, indices);
    // Exactly as many weights as indices; missing ones are 0.
    ReadDoublesField(T::DeformerWeights, weights);
    // AddClusterIndices reads weights[i] for each index without a check of its own and relies on
    // the equal lengths made here. With 5 indices and 3 weights the last two become 0, and surplus
    // weights are cut off.
    weights.resize(indices.size(), 0.0);
}

NZynMatrix NReaderZyn::ReadMatrixField(const char* name, bool* present) {
    NZynMatrix matrix;
    double values[16];
    double identity[16];
    MatrixIdentity(identity);
    // Identity values are the default of the read, but they are copied only if the field was
    // found. A caller that must tell an absent matrix from a stored one passes present; others
    // pass null.
    bool found = store->FieldReadDoubles(name, values, identity, 16);
    if (found) {
        MatrixCopyFull(matrix, values);
    }
    if (present != nullptr) {
        *present = found;
    }
    return matrix;
}

int NReaderZyn::ReadLinkMode() {
    // The comparison ignores case, and a missing or unknown mode gives 0.
    NString mode = store->FieldReadS(T::DeformerMode, "");
    return IsNoCase(mode, T::ClusterAdditive) ? T::ClusterModeAdditive
           : IsNoCase(mode, T::ClusterTotal1) ? T::ClusterModeTotal1
                                              : 0;
}

bool NReaderZyn::ReadUserData(NString& id, NString& data) {
    // When the field is absent, id and data are left untouched and the caller skips SetUserData.
    if (!store->FieldReadBegin(T::DeformerUserData)) {
        return false;
    }
    id = store->FieldReadS();
    data = store->FieldReadS();
    store->FieldReadEnd();
    return true;
}

NZynMatrix NReaderZyn::ThenLink(const NZynMatrix& matrix, const NZynMatrix& rebuiltLink) {
    // Row vectors: the rebuilt matrix applies first, then the link.
    NZynMatrix product;
    // Shared by the cluster's transform and the associate model's transform, so that both are
    // expressed through the same rebuilt link.
    MatrixMultiply(product, rebuiltLink, RebuiltMatrix(matrix));
    return product;
}

bool NReaderZyn::ReadCluster(NZynCluster* cluster, NZynGeometry* geometry) {
    cluster->SetLinkName(store->FieldReadS());
    // A link without a block is kept with its name alone, and nothing was opened that would need
    // ending.
    if (!store->FieldReadBlockBegin()) {
        return true;
    }
    cluster->SetLinkMode(ReadLinkMode());
    NString id;
    NString data;
    if (ReadUserData(id, data)) {
        cluster->SetUserData(id, data);
    }
    std::vector<double> weights;
    ReadClusterIndices(intScratch, weights);
    AddClusterIndices(cluster, intScratch, weights, geometry->GetControlPointsCount());
    cluster->SetTransformMatrix(ReadMatrixField(T::DeformerTransform, nullptr));
    bool hasLink = false;
    NZynMatrix link = ReadMatrixField(T::DeformerTransformLink, &hasLink);
    if (hasLink) {
        cluster->SetTransformLinkMatrix(link);
    } else {
        // Without a stored link the cluster gets no translation, no rotation and a scaling of 1,
        // so the matrix read back below is defined in either case.
        cluster->SetTransformLinkTranslation(NZynVector4(0.0, 0.0, 0.0, 1.0));
        cluster->SetTransformLinkRotation(NZynVector4(0.0, 0.0, 0.0, 0.0));
        cluster->SetTransformLinkScaling(NZynVector4(1.0, 1.0, 1.0, 1.0));
    }
    // The link has to be set before this point, since its matrix is read back from the cluster.
    // The transform stored above as the file gives it is then replaced by its product with the
    // rebuilt link.
    const NZynMatrix rebuiltLink = RebuiltMatrix(cluster->GetTransformLinkMatrix());
    cluster->SetTransformMatrix(ThenLink(cluster->GetTransformMatrix(), rebuiltLink));
    // Cleared first, so a cluster without an associate model ends with an empty name.
    cluster->SetAssociateModelName(NString());
    if (store->FieldReadBegin(T::DeformerAssociateModel)) {
        cluster->SetAssociateModelName(store->FieldReadS());
        if (store->FieldReadBlockBegin()) {
            bool present = false;
            // The field has the same name as the cluster's own transform; only the nested block,
            // opened just before, tells the two apart.
            NZynMatrix associate = ReadMatrixField(T::DeformerTransform, &present);
            if (present) {
                cluster->SetTransformAssociateModelMatrix(ThenLink(associate, rebuiltLink));
            }
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    }
    bool hasParent = false;
    NZynMatrix parent = ReadMatrixField(T::DeformerTransformParent, &hasParent);
    if (hasParent) {
        // The parent matrix is stored as read, without being combined with the link.
        cluster->SetTransformParentMatrix(parent);
    }
    store->FieldReadBlockEnd();
    return true;
}

// Adds the pairs whose index lies from 0 to pointCount - 1. For 8 points, -1 and 8 are passed over
// while 0 and 7 are taken. Index and weight share the position i, so a skipped pair does not shift
// the others. The weights must be at least as many as the indices.
void NReaderZyn::AddClusterIndices(NZynCluster* cluster, const std::vector<int32_t>& indices,
                                   const std::vector<double>& weights, int pointCount) {
    size_t dropped = 0;
    for (size_t i = 0; i < indices.size(); ++i) {
        if (indices[i] < 0 || indices[i] >= pointCount) {
            ++dropped;
            continue;
        }
        cluster->AddControlPointIndex(indices[i], weights[i]);
    }
    if (dropped > 0) {
        ReportInvalidGeometry(NZynFile::ErrorInvalidData, "Cluster indices outside the control points of " +
                                                              currentGeometryName + ": " +
                                                              std::to_string(dropped) + " dropped");
    }
}

// Repeats the range check for the clusters of a whole node tree, against the points each geometry
// has now. It keeps its own stack instead of recursing, so a deep tree does not use up the call
// stack. A null root is passed over.
void NReaderZyn::CheckDeformerClusters(NZynNode* root) {
    std::vector<NZynNode*> stack{root};
    while (!stack.empty()) {
        NZynNode* node = stack.back();
        stack.pop_back();
        if (node == nullptr) {
            continue;
        }
        for (int i = 0; i < node->GetChildCount(); ++i) {
            stack.push_back(node->GetChild(i));
        }
        // The cast gives null both for a node without an attribute and for an attribute that is no
        // geometry, so a single test covers the two.
        auto* geometry = dynamic_cast<NZynGeometry*>(node->GetNodeAttribute());
        if (geometry == nullptr) {
            continue;
        }
        const int points = geometry->GetControlPointsCount();
        for (int c = 0; c < geometry->GetClusterCount(); ++c) {
            NZynCluster* cluster = geometry->GetCluster(c);
            if (cluster == nullptr) {
                continue;
            }
            const int before = cluster->GetControlPointIndicesCount();
            cluster->KeepControlPointIndicesBelow(points);
            // The number dropped is the difference between the counts: 10 before and 7 after are
            // reported as 3.
            if (cluster->GetControlPointIndicesCount() != before) {
                ReportInvalidGeometry(
                    NZynFile::ErrorInvalidData,
                    std::string("Cluster indices outside the control points of ") + node->GetName() + ": " +
                        std::to_string(before - cluster->GetControlPointIndicesCount()) + " dropped");
            }
        }
    }
}

// ---- Shapes ----

bool NReaderZyn::ReadShape(NZynShape* shape, NZynGeometry* geometry) {
    // A shape without a block is still accepted, under its name but without points.
    if (!store->FieldReadBlockBegin()) {
        return true;
    }
    std::vector<int32_t> indexes;
    ReadIntsField(T::ShapeIndexes, indexes);
    const int count = geometry->GetControlPointsCount();
    // A shape holds a full set of positions, while the file stores only offsets for some points.
    // It therefore starts as a copy of the geometry's points, and the offsets are added on top.
    shape->InitControlPoints(count);
    if (shape->GetControlPointsCount() == count && count > 0) {
        NZynVector4* points = shape->GetControlPoints();
        std::copy(geometry->GetControlPoints(), geometry->GetControlPoints() + count, points);
        // Offsets past the indices, and indices outside the points, are passed over.
        auto addOffsets = [&](NZynVector4* out, int limit) {
            const size_t triples = std::min(doubleScratch.size() / 3, indexes.size());
            for (size_t i = 0; i < triples; ++i) {
                const int32_t target = indexes[i];
                if (target < 0 || target >= limit) {
                    continue;
                }
                for (int c = 0; c < 3; ++c) {
                    // Example: index 5 with the offset 0, 0.5, 0 moves a point at 1, 2, 3 to 1,
                    // 2.5, 3. An index listed twice receives both offsets. The fourth component
                    // stays as copied from the geometry.
                    out[target][c] += doubleScratch[3 * i + static_cast<size_t>(c)];
                }
            }
        };
        if (ReadDoublesField(T::ShapeVertices, doubleScratch) > 0) {
            addOffsets(points, count);
        }
        if (auto* mesh = dynamic_cast<NZynMesh*>(geometry)) {
            NZynLayer* baseLayer = mesh->GetLayer(0);
            NZynLayerElementNormal* baseNormals = baseLayer != nullptr ? baseLayer->GetNormals() : nullptr;
            NZynLayer* layer = Layer0Of(shape);
            NZynLayerElementNormal* normals = layer != nullptr ? layer->GetOrCreateNormals() : nullptr;
            if (normals != nullptr) {
                normals->SetMappingMode(MappingByVertice);
                normals->SetReferenceMode(ReferenceDirect);
                NBlockArray<NZynVector4>& direct = normals->GetDirectArray();
                direct.Empty();
                if (baseNormals != nullptr) {
                    // The shape's normals start from those of the mesh, which must therefore have
                    // been read already. Without base normals the array stays empty and the
                    // offsets are not read at all.
                    direct.AppendArray(baseNormals->GetDirectArray());
                }
                if (direct.GetCount() > 0 && ReadDoublesField(T::ShapeNormals, doubleScratch) > 0) {
                    // The same indices as for the points are used, but limited by the number of
                    // normals, which can differ from the number of points.
                    addOffsets(direct.GetArray(), direct.GetCount());
                }
            }
        }
    }
    store->FieldReadBlockEnd();
    return true;
}

// ---- User properties (version 5) ----

void NReaderZyn::ReadUserProperties(NZynNode* node) {
    NZynObjectManager* manager = GetObjectManager();
    while (store->FieldReadBegin(T::UserProperty)) {
        if (store->FieldReadBlockBegin()) {
            NString name = store->FieldReadS(T::UserPropertyName, T::UserPropertyDefaultName);
            NString type = store->FieldReadS(T::Type, "");
            NString label = store->FieldReadS(T::UserPropertyLabel, "");
            if (!IsNoCase(type, T::UserPropertyVector)) {
                // Types other than the vector type are added to the name, so a property "Speed" of
                // a type "X" is created as "Speed (X)".
                name = name + " (" + type + ")";
            }
            // If no handle is made the property is skipped, but its block and field are still
            // ended so that the loop can go on to the next one.
            if (NZynProperty* handle =
                    manager->CreatePropertyHandle(name.Buffer(), type.Buffer(), label.Buffer())) {
                handle->SetFlag(HandleFlagUser | HandleFlagAnimatable, true);
                node->AddPropertyHandle(handle);
                ReadUserPropertyValue(handle);
                // Missing limits become minus and plus HUGE_VAL, which leaves the range open.
                handle->SetMin(store->FieldReadD(T::UserPropertyMin, -HUGE_VAL));
                handle->SetMax(store->FieldReadD(T::UserPropertyMax, HUGE_VAL));
            }
            store->FieldReadBlockEnd();
        }
        store->FieldReadEnd();
    }
}

void NReaderZyn::ReadUserPropertyValue(NZynProperty* handle) {
    // The branch depends on the kind of the created handle, not on the type text of the file.
    // Kinds not listed keep the value the handle was made with.
    switch (handle->GetPropertyType()) {
    case PropertyKindBool:
        handle->Set(store->FieldReadI(T::UserPropertyValue, 0) != 0);
        break;
    case PropertyKindReal:
        handle->Set(store->FieldReadD(T::UserPropertyValue, 0.0));
        break;
    case PropertyKindColor:
        // A colour or vector is set only if the file holds a value, whereas an absent bool, real
        // or integer is set to 0.
        if (store->FieldGetInstanceCount(T::UserPropertyValue) > 0) {
            NZynColor color = ReadColorField(T::UserPropertyValue, 0.0, 0.0, 0.0);
            // The three channels are limited to 0 to 1, and the fourth is fixed at 1.0 because
            // only three are taken from the file.
            handle->Set(NZynColor(std::clamp(color[0], 0.0, 1.0), std::clamp(color[1], 0.0, 1.0),
                                  std::clamp(color[2], 0.0, 1.0), 1.0));
        }
        break;
    case PropertyKindInteger:
        handle->Set(store->FieldReadI(T::UserPropertyValue, 0));
        break;
    case PropertyKindVector:
        if (store->FieldGetInstanceCount(T::UserPropertyValue) > 0) {
            double values[3] = {0.0, 0.0, 0.0};
            // The array serves as both target and default, so it is filled with zeros beforehand.
            store->FieldReadDoubles(T::UserPropertyValue, values, values, 3);
            handle->Set(values[0], values[1], values[2]);
        }
        break;
    default:
        break;
    }
}

} // namespace zyn
