// NWriterZyn5Runs: the geometry runs of meshes, NURBS surfaces and patches, with their materials, textures,
// links and shapes, the texture layers beyond the first, and the mesh arrays of layer 0. Every array is
// turned into one scratch buffer and written with one call.
#include <new>
#include <string>
#include <vector>

#include "attributes/layer.h"
#include "attributes/layerelement.h"
#include "foundation/matrix.h"
#include "sceneio/scenetokens.h"
#include "sceneio/writerzyn5runs.h"

namespace zyn {

using namespace ZynScene;

namespace {

// The result can be null, and each caller here tests it before asking the layer for an element.
NZynLayer* FirstLayerOf(NZynGeometry* geometry) {
    return geometry->GetLayer(0);
}

} // namespace

// Fills scratch.ints with a copy of the indices, one item for each index, and writes nothing
// itself. The caller must write the buffer out before anything else fills it, since the same
// scratch serves every int array of the run. An empty array leaves an empty buffer.
void NWriterZyn5Runs::BoundedIndices(const NBlockArray<int>& indices, int limit, int offset) {
    const int count = indices.GetCount();
    scratch.ints.resize(static_cast<size_t>(count));
    const int* from = indices.GetArray();
    for (int i = 0; i < count; ++i) {
        const int index = from[i];
        // Negative indices pass through unshifted, so a "none" value such as -1 keeps its meaning.
        // With limit 3 and offset 2, the indices -1, 0, 2, 3 become -1, 2, 4, 0: the last is at
        // the limit, so it falls back to 0 and the offset is not added.
        scratch.ints[static_cast<size_t>(i)] = index < 0 ? index : index < limit ? index + offset : 0;
    }
}

// ---- Mesh, NURBS and patch ----

// The public runs: a run that memory cuts short ends the write (see NoteMemoryShort).
void NWriterZyn5Runs::WriteMesh(NZynMesh* mesh) {
    // The work sits in the unguarded twin so that one catch covers each allocation below it, the
    // scratch buffers and the strings alike, and no bad_alloc leaves a public run.
    try {
        WriteMeshUnguarded(mesh);
    } catch (const std::bad_alloc&) {
        NoteMemoryShort();
    }
}

void NWriterZyn5Runs::WriteNurb(NZynNurb* surface) {
    try {
        WriteNurbUnguarded(surface);
    } catch (const std::bad_alloc&) {
        NoteMemoryShort();
    }
}

void NWriterZyn5Runs::WritePatch(NZynPatch* patch) {
    try {
        WritePatchUnguarded(patch);
    } catch (const std::bad_alloc&) {
        NoteMemoryShort();
    }
}

// WriteMeshUnguarded calls this guarded form too. A bad_alloc in here is therefore noted at this
// level, and control goes back to the mesh run instead of unwinding it.
void NWriterZyn5Runs::WriteMeshNormals(NZynMesh* mesh) {
    try {
        WriteMeshNormalsUnguarded(mesh);
    } catch (const std::bad_alloc&) {
        NoteMemoryShort();
    }
}

void NWriterZyn5Runs::WriteMaterialAssignation(NZynMesh* mesh) {
    try {
        WriteMaterialAssignationUnguarded(mesh);
    } catch (const std::bad_alloc&) {
        NoteMemoryShort();
    }
}

void NWriterZyn5Runs::WriteTextureIds(NZynMesh* mesh) {
    try {
        WriteTextureIdsUnguarded(mesh);
    } catch (const std::bad_alloc&) {
        NoteMemoryShort();
    }
}

void NWriterZyn5Runs::WriteGeometryUVInfo(NZynMesh* mesh) {
    try {
        WriteGeometryUVInfoUnguarded(mesh);
    } catch (const std::bad_alloc&) {
        NoteMemoryShort();
    }
}

// False means either that memory ran out or that the color arrays do not fit the mesh. A mesh
// without colors gives true. WriteMeshUnguarded does not look at the result.
bool NWriterZyn5Runs::WriteVertexColorInfo(NZynMesh* mesh) {
    try {
        return WriteVertexColorInfoUnguarded(mesh);
    } catch (const std::bad_alloc&) {
        NoteMemoryShort();
        return false;
    }
}

// The objects come first because WriteGeometryObjects also fills layerFirstTexture. The arrays
// that follow take turns in the shared scratch buffers, so each must be written before the next
// one is prepared.
void NWriterZyn5Runs::WriteMeshUnguarded(NZynMesh* mesh) {
    const int count = mesh->GetControlPointsCount();
    // A mesh without control points gets no objects, version or arrays, but the grid fields after
    // this block do not depend on it and can still be written.
    if (count > 0) {
        WriteGeometryObjects(mesh, true);
        WriteValueField(store, GeometryVersion, GeometryVersion5);
        NZynMatrix pivot;
        mesh->GetPivot(pivot);
        // The control points are handed over together with the pivot. WriteMeshNormals later
        // applies the rotation of this same pivot to the normals, so the two must go on reading
        // the same matrix.
        WritePivotPoints(store, scratch, Vertices, mesh->GetControlPoints(), count, pivot, false);
        WriteMeshNormals(mesh);
        WriteMaterialAssignation(mesh);
        WriteTextureIds(mesh);
        WritePolygonVertexIndex(store, scratch, mesh);
        const int polygons = mesh->GetPolygonCount();
        // The groups are written only if at least two polygons differ. Comparing each with polygon
        // 0 is enough: groups 2, 2, 2 write nothing, while 0, 0, 3 stop the search at p = 2 and
        // write all three. With no polygon or just one the loop never runs.
        bool grouped = false;
        for (int p = 1; p < polygons && !grouped; ++p) {
            grouped = mesh->GetPolygonGroup(p) != mesh->GetPolygonGroup(0);
        }
        if (grouped) {
            scratch.ints.resize(static_cast<size_t>(polygons));
            for (int p = 0; p < polygons; ++p) {
                scratch.ints[static_cast<size_t>(p)] = mesh->GetPolygonGroup(p);
            }
            WriteIntsField(store, ElementPolygonGroup, scratch.ints.data(), scratch.ints.size());
        }
        WriteGeometryUVInfo(mesh);
        WriteVertexColorInfo(mesh);
    }
    // The grid fields are written only for a mesh that has a surface size in both directions; a
    // zero in either one leaves out all ten.
    if (mesh->GetSurfaceUCount() != 0 && mesh->GetSurfaceVCount() != 0) {
        const struct {
            const char* name;
            int32_t value;
        } grid[] = {
            {GridUExtendedCount, mesh->GetSurfaceExtendedUCount()},
            {GridUClosed, mesh->GetSurfaceUClosed() ? 1 : 0},
            {GridUTopCap, mesh->GetSurfaceTopCap() ? 1 : 0},
            {GridUStep, mesh->GetSurfaceUStep()},
            {GridUCount, mesh->GetSurfaceUCount()},
            {GridVExtendedCount, mesh->GetSurfaceExtendedVCount()},
            {GridVClosed, mesh->GetSurfaceVClosed() ? 1 : 0},
            {GridVTopCap, mesh->GetSurfaceBottomCap() ? 1 : 0},
            {GridVStep, mesh->GetSurfaceVStep()},
            {GridVCount, mesh->GetSurfaceVCount()},
        };
        // The fields go out in the order of the table, so moving a row there changes the order in
        // the file.
        for (const auto& field : grid) {
            WriteValueField(store, field.name, field.value);
        }
    }
}

// The count is tested before the first field, so a surface without control points leaves nothing
// behind, not even its type.
void NWriterZyn5Runs::WriteNurbUnguarded(NZynNurb* surface) {
    // Everything below reads from this object and not from the surface passed in, including the
    // control point count. It must stay in scope until the last field is written.
    NZynNurbToWrite written(surface);
    if (written->GetControlPointsCount() == 0) {
        return;
    }
    WriteValueField(store, Type, TypeNurb);
    WriteGeometryObjects(written, false);
    WriteNurbSurfaceFields(store, scratch, written);
    // For a surface this field holds the number of materials on layer 0. For a mesh the same field
    // name carries the material index of each item, written by WriteMaterialAssignation.
    WriteValueField(store, ElementMaterials, static_cast<int32_t>(written->GetMaterialCount(0)));
}

// Follows the same order as the NURBS run, but reads the patch directly, with no object in
// between.
void NWriterZyn5Runs::WritePatchUnguarded(NZynPatch* patch) {
    if (patch->GetControlPointsCount() == 0) {
        return;
    }
    WriteValueField(store, Type, TypePatch);
    WriteGeometryObjects(patch, false);
    WritePatchSurfaceFields(store, scratch, patch);
    WriteValueField(store, ElementMaterials, static_cast<int32_t>(patch->GetMaterialCount(0)));
}

// ---- Geometry objects and texture layers ----

void NWriterZyn5Runs::WriteGeometryObjects(NZynGeometry* geometry, bool mesh) {
    for (int i = 0; i < geometry->GetMaterialCount(0); ++i) {
        if (NZynMaterial* material = geometry->GetMaterial(i, 0)) {
            WriteMaterial(material);
        }
    }
    // Each layer's textures, and where they start among all the "Texture" blocks of the run.
    std::vector<int>& firstTexture = layerFirstTexture;
    // The vector is a member, so assign both resizes it and clears the starts left by the geometry
    // written before. WriteLayerTextureInfo reads it further down, which is why it must be
    // complete before the layer loop at the end.
    firstTexture.assign(static_cast<size_t>(geometry->GetLayerCount()), 0);
    int textures = 0;
    for (int layer = 0; layer < geometry->GetLayerCount(); ++layer) {
        // The start is stored before the layer's own textures are counted. Layers with 2, 1 and 3
        // textures get the starts 0, 2 and 3.
        firstTexture[static_cast<size_t>(layer)] = textures;
        for (int i = 0; i < geometry->GetTextureCount(layer); ++i) {
            if (NZynTexture* texture = geometry->GetTexture(i, layer)) {
                WriteTexture(texture);
                // Only textures that were written are counted, because the starts must match the
                // positions of the blocks in the file.
                ++textures;
            }
        }
    }
    for (int i = 0; i < geometry->GetClusterCount(); ++i) {
        if (NZynCluster* cluster = geometry->GetCluster(i)) {
            WriteLink(cluster);
        }
    }
    for (int s = 0; s < geometry->GetShapeCount(); ++s) {
        NZynShape* shape = geometry->GetShape(s);
        if (shape == nullptr) {
            continue;
        }
        NString* shapeName = geometry->GetShapeName(s);
        const char* name = shapeName != nullptr ? shapeName->Buffer() : "";
        // The shape block is tried first and the owner tested second, so the shape is written even
        // when there is nobody to report to. A failure is reported with the shape's name and the
        // node's name, and the loop goes on to the next shape.
        if (!WriteShapeBlock(store, scratch, shape, name, geometry, mesh) && statusOwner != nullptr) {
            NZynNode* node = geometry->GetNode();
            statusOwner->ReportStatus(0, (std::string(TextShapeCountDiffers) + name).c_str(),
                                      node != nullptr ? NameOf(node) : "", 0.0f);
        }
    }
    // The layers that hold textures; a mesh writes its first one through its own fields.
    int written = 0;
    // Here n counts only the layers that hold textures, so it is not a layer number. A mesh starts
    // at 1 since WriteTextureIds covers its first layer; a surface has no such fields and starts
    // at 0.
    for (int n = mesh ? 1 : 0; n < geometry->GetLayerCount(LayerElementTexture); ++n) {
        store.FieldWriteBegin(GeometryLayer);
        store.FieldWriteBlockBegin();
        // The written index counts the blocks from 0, whatever n is. For a mesh with three texture
        // layers, n = 1 and 2 are written as 0 and 1.
        WriteValueField(store, LayerIndex, static_cast<int32_t>(written++));
        // GetLayerIndex turns n into the layer's place among all layers, which is what GetLayer
        // and layerFirstTexture are indexed by. If the call writes nothing, the block still stands
        // with its index alone.
        WriteLayerTextureInfo(geometry, geometry->GetLayerIndex(n, LayerElementTexture), mesh);
        store.FieldWriteBlockEnd();
        store.FieldWriteEnd();
    }
}

// Decides whether the layer's UVs can be written and, if not, sets their mapping to none on the
// layer itself. That changes the scene, not just the output, and the caller must read the mapping
// mode after this call. The layer must have UVs, as they are not tested for null here.
void NWriterZyn5Runs::CheckLayerUVs(NZynGeometry* geometry, NZynLayer* layer, bool mesh) {
    NZynLayerElementUV* uvs = layer->GetUVs();
    const int mapping = uvs->GetMappingMode();
    const int reference = uvs->GetReferenceMode();
    // The array that has one item for each vertex depends on the reference mode: the values
    // themselves when direct, the indices otherwise. For a mesh with 8 control points, UVs mapped
    // by vertex need 8 held items; with 7 the mapping becomes none.
    const int held =
        reference == ReferenceDirect ? uvs->GetDirectArray().GetCount() : uvs->GetIndexArray().GetCount();
    bool writable = reference == ReferenceDirect || reference == ReferenceIndexToDirect;
    if (mapping == MappingByVertice) {
        writable = writable && held == geometry->GetControlPointsCount();
    } else if (mapping == MappingByPolygonVertex) {
        // The mesh test must stand before the cast, because a NURBS surface or patch is not an
        // NZynMesh. On those, UVs by polygon vertex are never writable.
        writable = writable && mesh && held == static_cast<NZynMesh*>(geometry)->GetPolygonVertexCount();
    } else {
        writable = writable && mapping == MappingNone;
    }
    if (!writable) {
        uvs->SetMappingMode(MappingNone);
    }
}

// Writes one layer's texture block, then its UVs inside the same block. Each check that can refuse
// the layer comes before the first field is opened, so a false result means nothing was written
// and no block is left open.
bool NWriterZyn5Runs::WriteLayerTextureInfo(NZynGeometry* geometry, int layerIndex, bool mesh) {
    NZynLayer* layer = geometry->GetLayer(layerIndex);
    NZynLayerElementTexture* textures = layer != nullptr ? layer->GetTextures() : nullptr;
    if (textures == nullptr || textures->GetReferenceMode() != ReferenceIndexToDirect) {
        return false;
    }
    const NBlockArray<int>& indices = textures->GetIndexArray();
    const int mapping = textures->GetMappingMode();
    int32_t textureMode = 0;
    // Each mode has its own demand on the index count: none accepts any number, all-same at most
    // one, and by-polygon exactly one for each polygon of a mesh. Any other pairing is refused.
    if (mapping == MappingNone) {
        textureMode = LayerTextureModeNone;
    } else if (mapping == MappingAllSame && indices.GetCount() <= 1) {
        textureMode = LayerTextureModeAllSame;
    } else if (mapping == MappingByPolygon && mesh &&
               indices.GetCount() == static_cast<NZynMesh*>(geometry)->GetPolygonCount()) {
        textureMode = LayerTextureModeByPolygon;
    } else {
        return false;
    }
    store.FieldWriteBegin(LayerTextureInfo);
    store.FieldWriteBlockBegin();
    WriteValueField(store, TextureBlendMode, static_cast<int32_t>(textures->GetBlendMode()));
    WriteValueField(store, TextureMode, textureMode);
    WriteValueField(store, TextureIdCount, static_cast<int32_t>(indices.GetCount()));
    // Ids name textures among all the run's "Texture" blocks: this layer's come after those of the layers
    // before it.
    const int offset = layerIndex < static_cast<int>(layerFirstTexture.size())
                           ? layerFirstTexture[static_cast<size_t>(layerIndex)]
                           : 0;
    BoundedIndices(indices, textures->GetDirectArray().GetCount(), offset);
    WriteIntsField(store, ElementTextureId, scratch.ints.data(), scratch.ints.size());
    if (layer->GetUVs() != nullptr) {
        // This may switch the UV mapping to none, so it has to run before the mode is read on the
        // next lines.
        CheckLayerUVs(geometry, layer, mesh);
        NZynLayerElementUV* uvs = layer->GetUVs();
        const int uvMapping = uvs->GetMappingMode();
        const bool indexed = uvs->GetReferenceMode() == ReferenceIndexToDirect;
        // Mapping and reference together pick one of four modes, and a mapping that the check has
        // cleared ends in the none mode, which writes no count and no values.
        const int32_t uvMode =
            uvMapping == MappingByVertice ? (indexed ? LayerUVModeByVerticeIndexed : LayerUVModeByVertice)
            : uvMapping == MappingByPolygonVertex
                ? (indexed ? LayerUVModeByPolygonVertexIndexed : LayerUVModeByPolygonVertex)
                : LayerUVModeNone;
        WriteValueField(store, UVMode, uvMode);
        if (uvMode != LayerUVModeNone) {
            const NBlockArray<NZynVector2>& direct = uvs->GetDirectArray();
            const int count = direct.GetCount();
            WriteValueField(store, UVCount, static_cast<int32_t>(count));
            // U and V are laid side by side, so value i sits at 2i and 2i + 1: three UVs fill six
            // doubles. The size is computed as size_t to keep the doubling out of int range.
            scratch.doubles.resize(2 * static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) {
                scratch.doubles[2 * static_cast<size_t>(i)] = direct[i][0];
                scratch.doubles[2 * static_cast<size_t>(i) + 1] = direct[i][1];
            }
            WriteDoublesField(store, ElementUV, scratch.doubles.data(), scratch.doubles.size());
            if (indexed) {
                WriteValueField(store, UVIdCount, static_cast<int32_t>(uvs->GetIndexArray().GetCount()));
                // UV indices refer to this layer's own values, so they are bounded by their count
                // and need no offset. The texture ids that were in scratch.ints have already been
                // written.
                BoundedIndices(uvs->GetIndexArray(), count, 0);
                WriteIntsField(store, UVId, scratch.ints.data(), scratch.ints.size());
            }
        }
    }
    store.FieldWriteBlockEnd();
    store.FieldWriteEnd();
    return true;
}

// ---- The mesh arrays of layer 0 ----

void NWriterZyn5Runs::WriteMeshNormalsUnguarded(NZynMesh* mesh) {
    NZynLayer* layer = FirstLayerOf(mesh);
    NZynLayerElementNormal* normals = layer != nullptr ? layer->GetNormals() : nullptr;
    if (normals == nullptr) {
        return;
    }
    // The pivot's rotation alone: its angles made into a matrix without scaling or translation.
    NZynMatrix pivot;
    mesh->GetPivot(pivot);
    double angles[3];
    MatrixGetRotation(angles, pivot);
    NZynMatrix rotation;
    EulerXYZToMatrix(rotation, angles);
    const NBlockArray<NZynVector4>& direct = normals->GetDirectArray();
    const int count = direct.GetCount();
    // Each normal takes three doubles in the file, although the layer stores four components.
    scratch.doubles.resize(3 * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Normals are directions: the pivot's translation must not move them and its scaling must
        // not change their length, hence the matrix built from the angles alone. Normal i is
        // written straight into its place at 3i.
        RotateVectorByMatrix(scratch.doubles.data() + 3 * static_cast<size_t>(i), rotation, direct[i]);
    }
    WriteDoublesField(store, ElementNormals, scratch.doubles.data(), scratch.doubles.size());
}

// Writes the mapping keyword and then one material index for each item. The keyword and the count
// are chosen together, since a reader needs both to agree: one item for the whole mesh, one for
// each control point or one for each polygon. Mapping modes other than these last two count as
// all-same.
void NWriterZyn5Runs::WriteMaterialAssignationUnguarded(NZynMesh* mesh) {
    const int mapping = mesh->GetMaterialMappingMode();
    int count = 1;
    const char* keyword = GetMappingModeText(MappingAllSame);
    if (mapping == MeshMappingByControlPoint) {
        keyword = GetMappingModeText(MappingByVertice);
        count = mesh->GetControlPointsCount();
    } else if (mapping == MeshMappingByPolygon) {
        keyword = GetMappingModeText(MappingByPolygon);
        count = mesh->GetPolygonCount();
    }
    WriteValueField(store, MaterialAssignation, keyword);
    const int materials = mesh->GetMaterialCount(0);
    NZynLayer* layer = FirstLayerOf(mesh);
    NZynLayerElementMaterial* element = layer != nullptr ? layer->GetMaterials() : nullptr;
    // Direct references and an empty index array are treated alike: nothing is stored, so each
    // item takes the fallback below.
    const bool indexed = element != nullptr && element->GetReferenceMode() != ReferenceDirect &&
                         element->GetIndexArray().GetCount() > 0;
    // Without materials every item is 0; items past the stored indices take the last material.
    const int fallback = materials > 0 ? materials - 1 : 0;
    const int stored = indexed ? element->GetIndexArray().GetCount() : 0;
    const int* items = indexed ? element->GetIndexArray().GetArray() : nullptr;
    scratch.ints.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // With 3 materials, 5 polygons and stored indices 0, 2, 1, the items are 0, 2, 1, 2, 2.
        // With no material at all, stored indices are passed over too and every item is 0.
        scratch.ints[static_cast<size_t>(i)] = materials > 0 && i < stored ? items[i] : fallback;
    }
    WriteIntsField(store, ElementMaterials, scratch.ints.data(), scratch.ints.size());
}

// Leaves the fields out entirely when the first layer has no textures or maps them in a way other
// than all-same or by polygon.
void NWriterZyn5Runs::WriteTextureIdsUnguarded(NZynMesh* mesh) {
    NZynLayer* layer = FirstLayerOf(mesh);
    NZynLayerElementTexture* textures = layer != nullptr ? layer->GetTextures() : nullptr;
    if (textures == nullptr) {
        return;
    }
    // One texture setting for the whole mesh needs only the mode, so no id array follows.
    if (textures->GetMappingMode() == MappingAllSame) {
        WriteValueField(store, TextureMode, TextureModeByModel);
        return;
    }
    if (textures->GetMappingMode() != MappingByPolygon) {
        return;
    }
    WriteValueField(store, TextureMode, GetMappingModeText(MappingByPolygon));
    // One item a polygon; a polygon past the stored items has no texture.
    const int polygons = mesh->GetPolygonCount();
    const NBlockArray<int>& indices = textures->GetIndexArray();
    const int stored = indices.GetCount();
    scratch.ints.resize(static_cast<size_t>(polygons));
    for (int p = 0; p < polygons; ++p) {
        scratch.ints[static_cast<size_t>(p)] = p < stored ? indices[p] : -1;
    }
    WriteIntsField(store, ElementTextureId, scratch.ints.data(), scratch.ints.size());
}

// The block is written even for a mesh without UVs; it then holds the version and a mapping of
// none.
void NWriterZyn5Runs::WriteGeometryUVInfoUnguarded(NZynMesh* mesh) {
    NZynLayer* layer = FirstLayerOf(mesh);
    NZynLayerElementUV* uvs = layer != nullptr ? layer->GetUVs() : nullptr;
    // Null UVs become a mapping of none here, so the branch that reads the UV indices is reached
    // only when there is an element to read from.
    const int mapping = uvs != nullptr ? uvs->GetMappingMode() : MappingNone;
    store.FieldWriteBegin(GeometryUVInfo);
    store.FieldWriteBlockBegin();
    WriteValueField(store, Version, GeometryUVInfoVersion);
    if (mapping == MappingByVertice || mapping == MappingByPolygonVertex) {
        WriteValueField(store, MappingInformationType,
                        mapping == MappingByVertice ? GetMappingModeText(MappingByVertice)
                                                    : UVMappingByPolygonVertex);
        const int count = mesh->GetTextureUVCount();
        const NZynVector2* values = mesh->GetTextureUV();
        scratch.doubles.resize(2 * static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            scratch.doubles[2 * static_cast<size_t>(i)] = values[i][0];
            scratch.doubles[2 * static_cast<size_t>(i) + 1] = values[i][1];
        }
        WriteDoublesField(store, TextureUV, scratch.doubles.data(), scratch.doubles.size());
        const NBlockArray<int>& indices = uvs->GetIndexArray();
        // Indices are written only for mapping by polygon vertex. They go straight from the
        // layer's array, without a copy in scratch, because they need no change.
        if (mapping == MappingByPolygonVertex && indices.GetCount() > 0) {
            WriteIntsField(store, TextureUVVerticeIndex, indices.GetArray(),
                           static_cast<size_t>(indices.GetCount()));
        }
    } else {
        WriteValueField(store, MappingInformationType, GetMappingModeText(MappingNone));
    }
    store.FieldWriteBlockEnd();
    store.FieldWriteEnd();
}

// A missing element, or a mapping other than by vertex or by polygon vertex, counts as success
// with nothing to write.
bool NWriterZyn5Runs::WriteVertexColorInfoUnguarded(NZynMesh* mesh) {
    NZynLayer* layer = FirstLayerOf(mesh);
    NZynLayerElementVertexColor* colors = layer != nullptr ? layer->GetVertexColors() : nullptr;
    const int mapping = colors != nullptr ? colors->GetMappingMode() : MappingNone;
    int needed = 0;
    if (mapping == MappingByVertice) {
        needed = mesh->GetControlPointsCount();
    } else if (mapping == MappingByPolygonVertex) {
        needed = mesh->GetPolygonVertexCount();
    } else {
        return true;
    }
    const NBlockArray<NZynColor>& direct = colors->GetDirectArray();
    const NBlockArray<int>& indices = colors->GetIndexArray();
    const int reference = colors->GetReferenceMode();
    const bool indexed = reference == ReferenceIndexToDirect;
    // The array that runs along the mesh must have exactly the needed length: the colors when
    // direct, the indices when indexed. With 24 polygon vertices, 6 colors are accepted if there
    // are 24 indices, but refused as direct values. The test precedes the block, so a refusal
    // leaves no output.
    if (!(reference == ReferenceDirect && direct.GetCount() == needed) &&
        !(indexed && indices.GetCount() == needed)) {
        return false;
    }
    store.FieldWriteBegin(VertexColorInfo);
    store.FieldWriteBlockBegin();
    WriteValueField(store, Version, VertexColorInfoVersion);
    WriteValueField(store, MappingInformationType, GetMappingModeText(mapping));
    const int count = direct.GetCount();
    // The buffer is sized by the stored colors, not by the needed items, since indexed colors can
    // be fewer. Each takes four doubles, so color 2 fills places 8 to 11.
    scratch.doubles.resize(4 * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < 4; ++c) {
            scratch.doubles[4 * static_cast<size_t>(i) + c] = direct[i][c];
        }
    }
    WriteDoublesField(store, ElementColors, scratch.doubles.data(), scratch.doubles.size());
    if (indexed) {
        WriteIntsField(store, ElementColorIndex, indices.GetArray(), static_cast<size_t>(indices.GetCount()));
    }
    store.FieldWriteBlockEnd();
    store.FieldWriteEnd();
    return true;
}

} // namespace zyn
