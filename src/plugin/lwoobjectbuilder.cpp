// The object-file builder: one LWO2 file for a group of meshes.
#include "plugin/lwoobjectbuilder.h"

#include "attributes/cluster.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/shape.h"
#include "attributes/texture.h"
#include "plugin/lwsdkmanager.h"
#include "plugin/sceneimporter.h"
#include "scene/node.h"
#include "sceneio/iobase.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace zyn {

namespace {

// Scene centimetres to Layout metres; the axes turn (x, y, z) -> (-y, z, x).
constexpr double CentimetresToMetres = 0.01;

// A surface without material: a light grey; its luminosity is the luminance of the ambient grey over the
// luminance of the colour, its specularity that ambient luminance.
constexpr double DefaultSurfaceGrey = 0.8;
constexpr double DefaultAmbientGrey = 0.2;
// Floor for the divisor of the default luminosity, so that a very dark default colour could not
// make the quotient explode. With the greys above it does not come into play, as 0.8 is larger.
constexpr double MinimumLuminance = 0.01;
constexpr double DefaultReflection = 1.0;
constexpr double DefaultTransparency = 0.0;
constexpr double DefaultGlossiness = 5.0;
constexpr double FullDiffuse = 1.0;

// The image block: its ordinal, the channel it colours and its wrap modes (repeat).
constexpr const char* ImageBlockOrdinal = "\x90";
constexpr uint16_t ImageWrapRepeat = 2;

// Textures of these names are helpers of other applications that never had a file.
constexpr const char* const TexturesWithoutFile[] = {"DezOzuze", "TuloGhost", "ZynGhostTex"};

// Per-point states of the polygon-vertex UV split.
constexpr int PointUVUnseen = -1;
// Both states are negative while a UV index is 0 or more, so a single uv >= 0 test picks the
// points whose vertices agree.
constexpr int PointUVSplit = -2;

// The weights add up to 1, so a grey has its own value as luminance: 0.2 gives 0.2.
double Luminance(double r, double g, double b) {
    return 0.299 * r + 0.587 * g + 0.114 * b;
}

// A null name becomes an empty string. Surface names, UV map names and the image block's reference
// to its UV map are all formed here; the last two must stay equal, since a block finds its map by
// name.
std::string BuilderStrippedName(const char* name) {
    NString text(name != nullptr ? name : "");
    StripKindPrefix(text);
    return std::string(text.Buffer(), size_t(text.GetLen()));
}

// Null and empty paths are refused before the system is asked. stat follows symbolic links, so a
// link to a regular file counts as one, while a folder does not.
bool IsRegularFile(const char* path) {
    struct stat status;
    return path != nullptr && path[0] != '\0' && ::stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

// The scene folder and a relative file name joined with "/" (nothing added after a folder that ends with a
// separator; the name alone without folder).
NString JoinSceneFolder(const NString& folder, const char* relative) {
    if (folder.IsEmpty()) {
        return NString(relative);
    }
    NString joined(folder);
    // The folder is not empty at this point, so its last character exists. "/scene" and "a.png"
    // give "/scene/a.png", and "/scene/" gives the same; a backslash counts as a separator too.
    const char last = folder[folder.GetLen() - 1];
    if (last != '/' && last != '\\') {
        joined += "/";
    }
    joined += relative;
    return joined;
}

// Packs the pair into one map key, the material in the upper half. The texture passes through
// uint32_t first because a sign-extended -1 would overwrite the material's bits: (1, -1) gives
// 0x00000001FFFFFFFF. extendSurfaceTable unpacks it again.
uint64_t SurfaceKey(int material, int texture) {
    return (uint64_t(uint32_t(material)) << 32) | uint32_t(texture);
}

// The index of an element at a position, -1 outside its index array; -1 also for indices outside the
// objects it refers to.
int ElementIndex(const NBlockArray<int>* indices, int position, int objectCount) {
    if (indices == nullptr || !indices->IsValidIndex(position)) {
        return -1;
    }
    const int index = (*indices)[position];
    return index >= 0 && index < objectCount ? index : -1;
}

// A chunk whose content a function streams to the writer, so that long lists are never copied into
// arrays of their own.
class StreamedChunk : public LwoChunk {
public:
    // The function returns the number of bytes it wrote, and Write passes that number on. It is
    // called with the object builder's state as it stands at that time, so whatever it captures by
    // reference must outlive the WriteChunk call.
    StreamedChunk(uint32_t tag, std::function<int64_t(IffWriter&)> content)
        : LwoChunk(tag), content(std::move(content)) {}
    int64_t Write(IffWriter& writer) override { return content(writer); }
    void Reset() override {}

private:
    std::function<int64_t(IffWriter&)> content;
};

} // namespace

LwoObjectBuilder::LwoObjectBuilder() = default;

// Null means no folder; relative texture names are then tried as they are, which resolves them
// against the working directory of the process.
void LwoObjectBuilder::SetFolder(const char* folder) {
    sceneFolder = folder != nullptr ? folder : "";
}

// The arguments are checked before the writer is opened, so a refused call leaves the disk alone.
// layerNames may be shorter than meshes, the remaining layers being unnamed, and an empty mesh
// list gives a file without layers. Layers are numbered from 0.
int LwoObjectBuilder::Build(const std::vector<NZynMesh*>& meshes, const char* fileName,
                            const std::vector<NString>& layerNames) {
    error.clear();
    if (fileName == nullptr || fileName[0] == '\0') {
        error = "no file name";
        return ResultNotWritten;
    }
    if (meshes.size() > MaxLayers) {
        error = "more than " + std::to_string(MaxLayers) + " layers";
        return ResultNotWritten;
    }
    for (const NZynMesh* mesh : meshes) {
        if (mesh == nullptr) {
            error = "a layer without mesh";
            return ResultNotWritten;
        }
    }
    return writeFile(meshes.data(), meshes.size(), fileName, layerNames.data(), layerNames.size(), 0)
               ? ResultWritten
               : ResultNotWritten;
}

int LwoObjectBuilder::Build(NZynNodeAttribute* attribute, const char* fileName) {
    error.clear();
    if (attribute == nullptr || attribute->GetAttributeType() != AttributeTypeMesh || fileName == nullptr ||
        fileName[0] == '\0') {
        error = "not a mesh or no file name";
        return ResultNotMesh;
    }
    // The attribute type was compared above, which is what makes this downcast valid.
    NZynMesh* mesh = static_cast<NZynMesh*>(attribute);
    // Counts the successful writes per file name, and the count serves as the layer number. The
    // first mesh written under a name is layer 0, the next one under the same name is layer 1; a
    // failed write does not advance it.
    int& written = singleWrites[fileName];
    if (!writeFile(&mesh, 1, fileName, nullptr, 0, written)) {
        return ResultNotWritten;
    }
    ++written;
    return ResultWritten;
}

bool LwoObjectBuilder::writeFile(NZynMesh* const* meshes, size_t count, const char* fileName,
                                 const NString* layerNames, size_t nameCount, int firstLayerNumber) {
    // The surface table and the set of written clips belong to one file and are shared by its
    // layers, so they are emptied here and not in writeLayer.
    surfaceMaterials.clear();
    surfaceTextures.clear();
    surfaceIndex.clear();
    writtenClips.clear();
    if (!writer.Open(NString(fileName), IffWriter::ModeForm, lwo2::LWO2)) {
        error = writer.GetError();
        return false;
    }
    // The clip numbers come from this list, so it has to cover the textures of every mesh before
    // the first layer asks clipIndexOf for one.
    fillTextureList(meshes, count);
    currentFile = fileName;
    static const NString unnamed("");
    // Once the writer has failed, the remaining layers are not attempted; Close then reports the
    // failure and its text is taken over.
    for (size_t k = 0; k < count && !writer.HasFailed(); ++k) {
        currentMesh = meshes[k];
        writeLayer(firstLayerNumber + int(k), k < nameCount ? layerNames[k] : unnamed);
    }
    currentMesh = nullptr;
    // The list and the map hold plain pointers to the caller's textures. Emptying them, like
    // resetting currentMesh, keeps none of these pointers beyond the call.
    textureList.clear();
    firstTexturePosition.clear();
    // A failed write leaves the file that was there (the writer drops its new one).
    if (!writer.Close()) {
        error = writer.GetError();
        return false;
    }
    return true;
}

// Lists the textures of the meshes one after another. Null entries and repeats take up a position
// too, but emplace keeps the first position of a texture. Meshes with (A, B) and (B, C) give the
// list A, B, B, C, and so the clip numbers A 1, B 2 and C 4.
void LwoObjectBuilder::fillTextureList(NZynMesh* const* meshes, size_t count) {
    textureList.clear();
    firstTexturePosition.clear();
    for (size_t k = 0; k < count; ++k) {
        const int textures = meshes[k]->GetTextureCount(0);
        for (int i = 0; i < textures; ++i) {
            NZynTexture* texture = meshes[k]->GetTexture(i, 0);
            if (texture != nullptr) {
                firstTexturePosition.emplace(texture, int(textureList.size()));
            }
            textureList.push_back(texture);
        }
    }
}

// The position plus one, which leaves 0 free to mean a texture that is not in the list. writeClips
// and writeSurfaces both number through this method, so an image block refers to the clip that was
// written for its texture.
int LwoObjectBuilder::clipIndexOf(NZynTexture* texture) const {
    auto found = firstTexturePosition.find(texture);
    return found != firstTexturePosition.end() ? found->second + 1 : 0;
}

void LwoObjectBuilder::warn(const NString& text) {
    if (messages != nullptr && messages->warning != nullptr) {
        messages->warning(ImportWarningTitle, text);
    }
}

// Writes one layer, and the order of the steps matters: the surface table must exist before the
// names and polygon tags, writePolygons checks the indices that the UV split later uses unchecked,
// and writeClips fills the set that writeSurfaces consults. The counts read first serve as bounds
// in nearly all of these steps.
bool LwoObjectBuilder::writeLayer(int number, const NString& name) {
    pointCount = currentMesh->GetControlPointsCount();
    materialCount = currentMesh->GetMaterialCount(0);
    textureCount = currentMesh->GetTextureCount(0);

    layer.number = uint16_t(number);
    layer.flags = 0;
    layer.name.assign(name.Buffer(), size_t(name.GetLen()));
    layer.parent = -1;
    writer.WriteChunk(layer);

    // Both steps only test and collect. The layer chunk is already out by then, which does no
    // harm, because a failed writer drops the new file.
    if (!checkValues(name) || !extendSurfaceTable()) {
        return false;
    }
    nameSurfaces();
    // nameSurfaces returns nothing; a refused name shows only in the state of the writer.
    if (writer.HasFailed()) {
        return false;
    }
    // The table is empty when no mesh so far had a polygon; there is no name to list then.
    if (!surfaceNames.empty()) {
        tags.names = surfaceNames;
        writer.WriteChunk(tags);
    }
    writePoints();
    if (!writePolygons()) {
        return false;
    }
    writePolygonTags();
    writeWeightMaps();
    writeMorphMaps();
    if (!writeUVMaps()) {
        return false;
    }
    writeClips();
    writeSurfaces();
    return !writer.HasFailed();
}

// Gathers what surfaceKeyOf needs for the current mesh, so that the loops over the polygons do not
// fetch it again each time. It must run after writeLayer has set materialCount and textureCount. A
// missing layer or element leaves a null index array, which the lookups accept.
void LwoObjectBuilder::prepareSurfaceKeys() {
    NZynLayer* layer0 = currentMesh->GetLayer(0);
    const NZynLayerElementMaterial* materials = layer0 != nullptr ? layer0->GetMaterials() : nullptr;
    const NZynLayerElementTexture* textures = layer0 != nullptr ? layer0->GetTextures() : nullptr;
    keys.records = currentMesh->GetPolygonArray();
    keys.vertices = currentMesh->GetPolygonVertices();
    keys.vertexCount = currentMesh->GetPolygonVertexCount();
    keys.materialIndices = materials != nullptr ? &materials->GetIndexArray() : nullptr;
    keys.textureIndices = textures != nullptr ? &textures->GetIndexArray() : nullptr;
    keys.materialMapping = currentMesh->GetMaterialMappingMode();
    keys.textureMapping = currentMesh->GetTextureMappingMode();
    // The remembered surface belongs to the previous mesh, so it is dropped here.
    keys.hasLast = false;
    keys.lastSurface = 0;
    // Without a per-polygon or per-point mapping every polygon has the first polygon's pair.
    keys.uniform = (materialCount == 0 || (keys.materialMapping != MeshMappingByControlPoint &&
                                           keys.materialMapping != MeshMappingByPolygon)) &&
                   (textureCount == 0 || keys.textureMapping != MeshMappingByPolygon);
}

// An index that refers to no material or texture is -1 whatever its value, so that hostile indices cannot
// multiply the surfaces.
uint64_t LwoObjectBuilder::surfaceKeyOf(int p) const {
    // A mesh without materials keeps 0 here, not -1, and likewise for textures. With neither,
    // every polygon has the key (0, 0) and the mesh needs a single surface.
    int material = 0;
    if (materialCount > 0) {
        switch (keys.materialMapping) {
        case MeshMappingByControlPoint: {
            // The polygon's first vertex decides for the whole polygon. This runs before
            // writePolygonContent has checked the records, hence the range test on polygon.first;
            // an empty polygon has no first vertex and gets -1.
            const NZynPolygon& polygon = keys.records[p];
            material = polygon.size < 1 || polygon.first < 0 || polygon.first >= keys.vertexCount
                           ? -1
                           : ElementIndex(keys.materialIndices, keys.vertices[polygon.first], materialCount);
            break;
        }
        case MeshMappingByPolygon:
            material = ElementIndex(keys.materialIndices, p, materialCount);
            break;
        default:
            // For the other mapping modes the first index applies to the whole mesh, and without
            // an index array, or with an empty one, the first material is taken.
            material = keys.materialIndices != nullptr && keys.materialIndices->GetCount() > 0
                           ? ElementIndex(keys.materialIndices, 0, materialCount)
                           : 0;
            break;
        }
    }
    int texture = 0;
    if (textureCount > 0) {
        // For textures only the per-polygon mapping is told apart; any other mode, per point
        // included, uses the first index, or texture 0 if there is none.
        if (keys.textureMapping == MeshMappingByPolygon) {
            texture = ElementIndex(keys.textureIndices, p, textureCount);
        } else {
            texture = keys.textureIndices != nullptr && keys.textureIndices->GetCount() > 0
                          ? ElementIndex(keys.textureIndices, 0, textureCount)
                          : 0;
        }
    }
    return SurfaceKey(material, texture);
}

// Gives the surface number of a polygon and remembers the last pair, so a run of 1000 polygons
// with the same pair costs one map lookup. For a uniform mesh not even the key is formed again. A
// key that is not in the table yields 0, but extendSurfaceTable has entered the keys of the
// current mesh beforehand.
uint16_t LwoObjectBuilder::surfaceOf(int p) {
    if (keys.uniform && keys.hasLast) {
        return keys.lastSurface;
    }
    const uint64_t key = surfaceKeyOf(p);
    if (!keys.hasLast || key != keys.lastKey) {
        auto found = surfaceIndex.find(key);
        keys.hasLast = true;
        keys.lastKey = key;
        keys.lastSurface = found != surfaceIndex.end() ? uint16_t(found->second) : 0;
    }
    return keys.lastSurface;
}

// Adds the pairs of the current mesh that are not in the table yet. A surface's number is its
// position in the two lists, and a pair already known from an earlier polygon or layer keeps the
// number it has.
bool LwoObjectBuilder::extendSurfaceTable() {
    prepareSurfaceKeys();
    const int polygonCount = currentMesh->GetPolygonCount();
    // Every key value is a possible pair: the first polygon is always looked up.
    uint64_t lastKey = 0;
    bool hasLast = false;
    // One polygon stands for all of a uniform mesh; the minimum keeps a mesh without polygons at
    // zero.
    const int keyedPolygons = keys.uniform ? std::min(polygonCount, 1) : polygonCount;
    for (int p = 0; p < keyedPolygons; ++p) {
        const uint64_t key = surfaceKeyOf(p);
        // Neighbouring polygons often share a pair, and this comparison spares them the map
        // lookup.
        if (hasLast && key == lastKey) {
            continue;
        }
        hasLast = true;
        lastKey = key;
        if (surfaceIndex.count(key) != 0) {
            continue;
        }
        // Tested before the insertion, so the table never grows past the limit. surfaceOf narrows
        // the numbers to 16 bits and relies on this.
        if (surfaceMaterials.size() >= MaxSurfaces) {
            writer.Fail("more than " + std::to_string(MaxSurfaces) + " surfaces");
            return false;
        }
        surfaceIndex.emplace(key, uint32_t(surfaceMaterials.size()));
        // Undoes SurfaceKey. The casts through 32 bits bring the sign back: 0x00000002FFFFFFFF
        // becomes material 2 and texture -1.
        surfaceMaterials.push_back(int(int32_t(uint32_t(key >> 32))));
        surfaceTextures.push_back(int(int32_t(uint32_t(key))));
    }
    return true;
}

// Joins the stripped material and texture names. Material "Skin" with texture "Face" gives
// "Skin-Face". Without materials, texture "Face" gives "Default-Face" if the table holds one
// surface and plain "Face" if it holds more.
void LwoObjectBuilder::nameSurfaces() {
    const size_t count = surfaceMaterials.size();
    surfaceNames.resize(count);
    for (size_t k = 0; k < count; ++k) {
        const int a = surfaceMaterials[k];
        const int b = surfaceTextures[k];
        std::string& name = surfaceNames[k];
        name.clear();
        // Kept apart from name.empty(), since a material may have an empty name: with texture
        // "Face" it still yields "-Face".
        bool named = false;
        if (a >= 0 && a < materialCount) {
            NZynMaterial* material = currentMesh->GetMaterial(a, 0);
            name = BuilderStrippedName(material != nullptr ? material->GetName() : nullptr);
            named = true;
        } else if (materialCount == 0 && count == 1) {
            name = "Default";
            named = true;
        }
        if (b >= 0 && b < textureCount) {
            NZynTexture* texture = currentMesh->GetTexture(b, 0);
            if (named) {
                name += "-";
            }
            name += BuilderStrippedName(texture != nullptr ? texture->GetName() : nullptr);
        }
        // A name the file cannot hold is refused, not cut.
        NString reason;
        // An empty name skips the check and is accepted.
        if (!name.empty() &&
            !NWriter::IsWritableName(name.c_str(), nullptr, MaxSurfaceNameLength, "surface", reason)) {
            writer.Fail(reason.Buffer());
            return;
        }
    }
}

// Returns false after putting the reason into the writer. Unnamed layers are reported under the
// file name.
bool LwoObjectBuilder::checkValues(const NString& layerName) {
    // Points and UVs go into single-precision fields: a value that is not finite or beyond float's range is
    // refused before the layer's geometry is written.
    const NString node = layerName.IsEmpty() ? NString(currentFile.c_str()) : layerName;
    NString reason;
    const NZynVector4* points = currentMesh->GetControlPoints();
    static const char* const axes[3] = {"point x", "point y", "point z"};
    for (int i = 0; i < pointCount; ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            // The scaled value is tested because that is what gets stored: 1e40 centimetres become
            // 1e38 metres and fit a float, 1e41 become 1e39 and do not. The later swap of axes and
            // the change of sign do not affect the range.
            if (!NWriter::IsWritableFloat(CentimetresToMetres * points[i][axis], node.Buffer(), axes[axis],
                                          reason)) {
                writer.Fail(reason.Buffer());
                return false;
            }
        }
    }
    const NZynVector2* uvs = currentMesh->GetTextureUV();
    const int uvCount = uvs != nullptr ? currentMesh->GetTextureUVCount() : 0;
    for (int i = 0; i < uvCount; ++i) {
        if (!NWriter::IsWritableFloat(uvs[i][0], node.Buffer(), "texture u", reason) ||
            !NWriter::IsWritableFloat(uvs[i][1], node.Buffer(), "texture v", reason)) {
            writer.Fail(reason.Buffer());
            return false;
        }
    }
    return true;
}

// Streams the converted points and collects their bounding box on the way, so the box chunk is
// correct only after this has run. The return value is the number of bytes written.
int64_t LwoObjectBuilder::writePointContent(IffWriter& out) {
    const NZynVector4* source = currentMesh->GetControlPoints();
    for (int axis = 0; axis < 3; ++axis) {
        // Starts with an inverted box so that the first point sets both ends. The lower start is
        // the negated max(), because min() of a float type is its smallest positive normal value.
        boundingBox.minimum[axis] = std::numeric_limits<float>::max();
        boundingBox.maximum[axis] = -std::numeric_limits<float>::max();
    }
    LwoStage stage(out);
    for (int i = 0; i < pointCount; ++i) {
        const NZynVector4& point = source[i];
        // The point (100, 200, 300) in centimetres becomes (-2, 3, 1) in metres. writeMorphMaps
        // must apply the same signs and order to its offsets.
        const float converted[3] = {float(-CentimetresToMetres * point[1]),
                                    float(CentimetresToMetres * point[2]),
                                    float(CentimetresToMetres * point[0])};
        for (int axis = 0; axis < 3; ++axis) {
            stage.F4(converted[axis]);
            // The box is taken from the converted floats and not from the source doubles, so its
            // limits are exactly the stored coordinates.
            boundingBox.minimum[axis] = std::min(boundingBox.minimum[axis], converted[axis]);
            boundingBox.maximum[axis] = std::max(boundingBox.maximum[axis], converted[axis]);
        }
    }
    return stage.Flush();
}

void LwoObjectBuilder::writePoints() {
    StreamedChunk chunk(lwo2::PNTS, [this](IffWriter& out) { return writePointContent(out); });
    writer.WriteChunk(chunk);
    // Must follow the points, whose content function has just filled the box.
    writer.WriteChunk(boundingBox);
}

// Checks each polygon completely before writing any of it. No polygon is left out, an empty one
// included, because the polygon tags and the split UV entries refer to polygons by their position
// in this list.
int64_t LwoObjectBuilder::writePolygonContent(IffWriter& out) {
    const int polygonCount = currentMesh->GetPolygonCount();
    const NZynPolygon* records = currentMesh->GetPolygonArray();
    const int* vertices = currentMesh->GetPolygonVertices();
    const int vertexCount = currentMesh->GetPolygonVertexCount();
    // The axis change mirrors the geometry; the vertex order follows the mesh's own winding.
    const bool reverse = polygonCount > 0 && currentMesh->CheckIfVertexNormalsCCW();
    int64_t bytes = out.WriteID4(lwo2::FACE);
    LwoStage stage(out);
    for (int p = 0; p < polygonCount; ++p) {
        const NZynPolygon& polygon = records[p];
        // The test subtracts instead of adding because first + size could overflow an int. With
        // first 2147483640 and size 100 the difference is negative, and the polygon is refused.
        if (polygon.size < 0 || polygon.first < 0 || polygon.size > vertexCount - polygon.first) {
            out.Fail("polygon " + std::to_string(p) + " lies outside the polygon vertices");
            break;
        }
        // The vertex count goes into a 16-bit field, where a larger count would wrap and make the
        // reader misinterpret the rest of the list.
        if (uint32_t(polygon.size) > lwo2::MaxPolygonVertices) {
            out.Fail("polygon " + std::to_string(p) + " has more than 65535 vertices");
            break;
        }
        const int* in = vertices + polygon.first;
        bool inside = true;
        for (int i = 0; i < polygon.size; ++i) {
            inside = inside && in[i] >= 0 && in[i] < pointCount;
        }
        if (!inside) {
            out.Fail("polygon " + std::to_string(p) + " refers to a point outside the " +
                     std::to_string(pointCount) + " points");
            break;
        }
        stage.U2(uint16_t(polygon.size));
        for (int i = 0; i < polygon.size; ++i) {
            // Reversal reads from the end: the vertices 4 5 6 7 are written as 7 6 5 4.
            stage.VX(uint32_t(reverse ? in[polygon.size - 1 - i] : in[i]));
        }
    }
    return bytes + stage.Flush();
}

bool LwoObjectBuilder::writePolygons() {
    StreamedChunk chunk(lwo2::POLS, [this](IffWriter& out) { return writePolygonContent(out); });
    writer.WriteChunk(chunk);
    return !writer.HasFailed();
}

void LwoObjectBuilder::writePolygonTags() {
    // A mesh without materials and textures is still tagged when the table holds exactly one
    // surface, which gives its polygons the "Default" surface.
    if (materialCount == 0 && textureCount == 0 && surfaceMaterials.size() != 1) {
        return;
    }
    StreamedChunk chunk(lwo2::PTAG, [this](IffWriter& out) {
        int64_t bytes = out.WriteID4(lwo2::SURF);
        LwoStage stage(out);
        const int polygonCount = currentMesh->GetPolygonCount();
        // Starts the run afresh, so that polygon 0 is looked up in the finished table.
        keys.hasLast = false;
        for (int p = 0; p < polygonCount; ++p) {
            stage.VX(uint32_t(p));
            stage.U2(surfaceOf(p));
        }
        return bytes + stage.Flush();
    });
    writer.WriteChunk(chunk);
}

// Writes one weight map per cluster, named after the linked node. Entries are pairs of a point
// number and a weight, so points the cluster does not mention are simply absent.
void LwoObjectBuilder::writeWeightMaps() {
    const int clusterCount = currentMesh->GetClusterCount();
    for (int c = 0; c < clusterCount; ++c) {
        NZynCluster* cluster = currentMesh->GetCluster(c);
        NZynNode* link = cluster != nullptr ? cluster->GetLink() : nullptr;
        if (link == nullptr) {
            continue; // no bone to bind the map to
        }
        // The map chunk is a member used for one map after another. Its lists are not cleared
        // here, so the loop, like the one in writeMorphMaps, counts on getting it back empty from
        // WriteChunk.
        map.type = lwo2::WGHT;
        map.dimension = 1;
        map.name = link->GetName();
        const int count = cluster->GetControlPointIndicesCount();
        const int* indices = cluster->GetControlPointIndices();
        const double* weights = cluster->GetControlPointWeights();
        map.vertices.reserve(size_t(count));
        map.values.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            // A weight of a point the mesh does not have belongs to no point.
            if (indices[i] >= 0 && indices[i] < pointCount) {
                map.vertices.push_back(uint32_t(indices[i]));
                map.values.push_back(float(weights[i]));
            }
        }
        writer.WriteChunk(map);
    }
}

// Writes one relative morph map per shape: the offsets from the mesh's own points, not the target
// positions. A shape that moves nothing still gets its map, with a name and no entries.
void LwoObjectBuilder::writeMorphMaps() {
    const int shapeCount = currentMesh->GetShapeCount();
    const NZynVector4* base = currentMesh->GetControlPoints();
    for (int s = 0; s < shapeCount; ++s) {
        NZynShape* shape = currentMesh->GetShape(s);
        if (shape == nullptr) {
            continue;
        }
        const NString* name = currentMesh->GetShapeName(s);
        map.type = lwo2::MORF;
        map.dimension = 3;
        map.name = name != nullptr ? std::string(name->Buffer(), size_t(name->GetLen())) : std::string();
        // A shape may have fewer or more points than the mesh; only the points both have can be
        // compared.
        const int count = std::min(pointCount, shape->GetControlPointsCount());
        const NZynVector4* target = shape->GetControlPoints();
        for (int i = 0; i < count; ++i) {
            const float offset[3] = {float(-CentimetresToMetres * (target[i][1] - base[i][1])),
                                     float(CentimetresToMetres * (target[i][2] - base[i][2])),
                                     float(CentimetresToMetres * (target[i][0] - base[i][0]))};
            // Tested after the conversion to float, so an offset too small for a float counts as
            // no movement. A point moved by 5 centimetres along x is kept as (0, 0, 0.05).
            if (offset[0] != 0.0f || offset[1] != 0.0f || offset[2] != 0.0f) {
                map.vertices.push_back(uint32_t(i));
                map.values.insert(map.values.end(), offset, offset + 3);
            }
        }
        writer.WriteChunk(map);
    }
}

// Chooses the source of the UVs by mapping mode and then writes the maps per texture. Points with
// a single UV go into a VMAP; points whose polygon vertices differ go into a VMAD, with one entry
// per polygon vertex. Other mapping modes write no map and count as success.
bool LwoObjectBuilder::writeUVMaps() {
    if (textureCount == 0) {
        return true;
    }
    const int mapping = currentMesh->GetTextureUVMappingMode();
    if (mapping == MeshMappingByControlPoint) {
        uvSource = currentMesh->GetTextureUV();
        // The smaller count bounds both the point numbers and the reads from the UV array; a
        // negative count becomes 0 before the conversion to size_t, which would make it huge.
        perPointCount = size_t(std::max(0, std::min(pointCount, currentMesh->GetTextureUVCount())));
        splitCount = 0;
    } else if (mapping == MeshMappingByPolygonVertex) {
        if (!splitPolygonVertexUVs()) {
            error = "out of memory for the UV maps";
            return false;
        }
    } else {
        return true;
    }
    const bool byPoint = mapping == MeshMappingByControlPoint;
    // Every texture gets the same UVs under its own name.
    for (int i = 0; i < textureCount; ++i) {
        NZynTexture* texture = currentMesh->GetTexture(i, 0);
        if (texture == nullptr) {
            continue;
        }
        const std::string name = BuilderStrippedName(texture->GetName());
        if (perPointCount > 0) {
            // The name is captured by reference; it lives until the end of this iteration, and the
            // chunk is written before that.
            StreamedChunk chunk(lwo2::VMAP, [this, &name, byPoint](IffWriter& out) {
                int64_t bytes = out.WriteID4(lwo2::TXUV) + out.WriteU2(2) + out.WriteS0(name.c_str());
                LwoStage stage(out);
                if (byPoint) {
                    for (size_t point = 0; point < perPointCount; ++point) {
                        stage.VX(uint32_t(point));
                        stage.F4(float(uvSource[point][0]));
                        stage.F4(float(uvSource[point][1]));
                    }
                } else {
                    const PointStage* stages = pointStages.GetArray();
                    for (int i = 0; i < orderCount; ++i) {
                        // Position i only yields a point number. The state to test is in the
                        // record of that point, not in record i.
                        const uint32_t point = stages[i].order;
                        const int uv = stages[point].uv;
                        if (uv >= 0) {
                            stage.VX(point);
                            stage.F4(float(uvSource[uv][0]));
                            stage.F4(float(uvSource[uv][1]));
                        }
                    }
                }
                return bytes + stage.Flush();
            });
            writer.WriteChunk(chunk);
        }
        if (splitCount > 0) {
            StreamedChunk chunk(lwo2::VMAD, [this, &name](IffWriter& out) {
                int64_t bytes = out.WriteID4(lwo2::TXUV) + out.WriteU2(2) + out.WriteS0(name.c_str());
                LwoStage stage(out);
                // The split points' slots follow each other in order of first appearance; each point's
                // slots end where its record now points.
                uint32_t slot = 0;
                const PointStage* stages = pointStages.GetArray();
                for (int i = 0; i < orderCount; ++i) {
                    const uint32_t point = stages[i].order;
                    if (stages[point].uv != PointUVSplit) {
                        continue;
                    }
                    // slot is not reset between points. If point 7 has 2 vertices and then point 3
                    // has 3, their ends are 2 and 5: slots 0 and 1 are written for point 7, and
                    // slots 2 to 4 for point 3.
                    for (const uint32_t end = stages[point].slots; slot < end; ++slot) {
                        const uint64_t entry = splitSlots[int(slot)];
                        const auto polygon = uint32_t(entry >> 32);
                        const auto uv = uint32_t(entry);
                        stage.VX(point);
                        stage.VX(polygon);
                        stage.F4(float(uvSource[uv][0]));
                        stage.F4(float(uvSource[uv][1]));
                    }
                }
                return bytes + stage.Flush();
            });
            writer.WriteChunk(chunk);
        }
    }
    return true;
}

// Sorts the polygon vertices by point in two passes, without a list per point: the first counts
// and finds the points that disagree, the second places their vertices. It returns false only if
// memory cannot be had; a mesh without usable UV indices returns true with both counts at 0, so
// that no map is written.
bool LwoObjectBuilder::splitPolygonVertexUVs() {
    perPointCount = 0;
    splitCount = 0;
    orderCount = 0;
    NZynLayer* layer0 = currentMesh->GetLayer(0);
    const NZynLayerElementUV* element = layer0 != nullptr ? layer0->GetUVs() : nullptr;
    if (element == nullptr || element->GetReferenceMode() != ReferenceIndexToDirect) {
        return true; // no polygon vertex has a UV index
    }
    const NBlockArray<int>& uvIndices = element->GetIndexArray();
    const int indexCount = uvIndices.GetCount();
    const int* uvIndex = uvIndices.GetArray();
    const int uvCount = element->GetDirectArray().GetCount();
    uvSource = element->GetDirectArray().GetArray();
    const int* vertices = currentMesh->GetPolygonVertices();
    const NZynPolygon* records = currentMesh->GetPolygonArray();
    const int polygonCount = currentMesh->GetPolygonCount();

    // Every polygon vertex with a UV index, in vertex order; a vertex without one counts for nothing. The
    // polygons were checked when they were written.
    auto forEachUVVertex = [&](auto&& visit) {
        for (int p = 0; p < polygonCount; ++p) {
            const int end = records[p].first + records[p].size;
            for (int k = records[p].first; k < end; ++k) {
                // The index array may be shorter than the polygon vertices; the vertices beyond
                // its end have no UV.
                const int uv = k < indexCount ? uvIndex[k] : -1;
                if (uv >= 0 && uv < uvCount) {
                    visit(p, size_t(vertices[k]), uv);
                }
            }
        }
    };

    // First pass: per point the UV index its vertices share, or split, and its vertex count; the points in
    // order of first appearance.
    // The records keep their memory from one mesh to the next (Empty, not Clear).
    pointStages.Empty();
    if (pointStages.SetCount(pointCount) < 0) {
        return false;
    }
    PointStage* stages = pointStages.GetArray();
    // The counts start at 0 (the new records are zero-filled), the states as unseen.
    for (int i = 0; i < pointCount; ++i) {
        stages[i].uv = PointUVUnseen;
    }
    forEachUVVertex([&](int, size_t point, int uv) {
        PointStage& stage = stages[point];
        ++stage.slots;
        if (stage.uv == PointUVUnseen) {
            stage.uv = uv;
            // The record array doubles as the list of points in order of appearance: record i's
            // order field names the i-th point met and has nothing to do with point i. Each point
            // is entered once, on leaving the unseen state, so orderCount cannot exceed
            // pointCount.
            stages[orderCount++].order = uint32_t(point);
        } else if (stage.uv != uv) {
            // A split is final, because no UV index equals the negative marker. The indices 4, 4,
            // 9, 4 leave the point split with a count of 4, and all four vertices get a slot, not
            // just the one that differs.
            stage.uv = PointUVSplit;
        }
    });
    // The points whose vertices agree give one per-point entry; each split point gets the slots of its
    // vertices, in order of first appearance.
    for (int i = 0; i < orderCount; ++i) {
        PointStage& stage = stages[stages[i].order];
        if (stage.uv == PointUVSplit) {
            // From here on slots changes its meaning for a split point, from its number of
            // vertices to its first slot. Counts of 2 and 3 become the starts 0 and 2, with
            // splitCount at 5.
            const uint32_t vertexCountOfPoint = stage.slots;
            stage.slots = uint32_t(splitCount);
            splitCount += vertexCountOfPoint;
        } else {
            ++perPointCount;
        }
    }
    if (splitCount == 0) {
        return true;
    }
    // Second pass: the split points' vertices (polygon, UV index) into their slots, in vertex order. The
    // slots are at most the polygon vertices, whose count is an int.
    splitSlots.Empty();
    if (splitSlots.SetCount(int(splitCount)) < 0) {
        return false;
    }
    uint64_t* entries = splitSlots.GetArray();
    forEachUVVertex([&](int polygon, size_t point, int uv) {
        if (stages[point].uv == PointUVSplit) {
            // The increment moves the start along as slots are filled, so after the pass it is the
            // point's end, which is also the start of the next split point. The VMAD writer
            // depends on this.
            const uint32_t slot = stages[point].slots++;
            // Polygon in the upper half, UV index in the lower: polygon 2 with UV 9 is
            // 0x0000000200000009. A shift binds tighter than the bitwise or, so no further
            // parentheses are needed.
            entries[slot] = uint64_t(uint32_t(polygon)) << 32 | uint32_t(uv);
        }
    });
    return true;
}

// Writes an image clip for each texture of the mesh whose file is found. A texture without one
// causes at most a warning and does not fail the file; its surfaces then go without an image
// block.
void LwoObjectBuilder::writeClips() {
    for (int i = 0; i < textureCount; ++i) {
        NZynTexture* texture = currentMesh->GetTexture(i, 0);
        if (texture == nullptr) {
            continue;
        }
        const char* fileName = texture->GetFileName();
        if (fileName == nullptr || fileName[0] == '\0') {
            const char* fullName = texture->GetName();
            bool helper = false;
            for (const char* name : TexturesWithoutFile) {
                // The helper name may stand anywhere in the texture's name, so one with a prefix
                // or a number added is recognised as well.
                helper = helper || std::strstr(fullName, name) != nullptr;
            }
            if (!helper) {
                NString text("Texture ");
                text += fullName;
                text += " does not have an associated file";
                warn(text);
            }
            continue;
        }
        // Only whether a regular file is there is asked: opening a FIFO or a device would block or act.
        NString found;
        // The texture's own file name has priority; the relative name under the scene folder is
        // tried only when that one is not a regular file.
        if (IsRegularFile(fileName)) {
            found = fileName;
        } else {
            const char* relative = texture->GetRelativeFileName();
            if (relative != nullptr && relative[0] != '\0') {
                NString candidate = JoinSceneFolder(sceneFolder, relative);
                if (IsRegularFile(candidate)) {
                    found = candidate;
                }
            }
        }
        if (found.IsEmpty()) {
            NString text("Unable to open texture file ");
            text += fileName;
            text += "\nfor texture ";
            text += texture->GetName();
            warn(text);
            continue;
        }
        clip.index = clipIndexOf(texture);
        // Recorded only once the file is found, because writeSurfaces attaches an image block only
        // for the numbers in this set.
        writtenClips.insert(clip.index);
        clip.still.path.assign(found.Buffer(), size_t(found.GetLen()));
        writer.WriteChunk(clip);
    }
}

// Writes a surface chunk for each entry of the table, under the names that nameSurfaces prepared.
// The material may be missing, through an index of -1 or a null pointer, and the grey defaults
// then apply.
void LwoObjectBuilder::writeSurfaces() {
    for (size_t k = 0; k < surfaceMaterials.size(); ++k) {
        const int a = surfaceMaterials[k];
        const int b = surfaceTextures[k];
        NZynMaterial* material = a >= 0 && a < materialCount ? currentMesh->GetMaterial(a, 0) : nullptr;
        double color[3];
        double luminosity;
        double specularity;
        double reflection = DefaultReflection;
        double transparency = DefaultTransparency;
        double glossiness = DefaultGlossiness;
        if (material != nullptr) {
            const NZynColor diffuse = material->GetDiffuse();
            const NZynColor emissive = material->GetEmissive();
            const NZynColor specular = material->GetSpecular();
            double sum = 0.0;
            int counted = 0;
            for (int c = 0; c < 3; ++c) {
                color[c] = diffuse[c];
                if (diffuse[c] > 0.0) {
                    // Luminosity is the mean ratio of emissive to diffuse over the channels with a
                    // positive diffuse value, which also avoids a division by zero. Diffuse (0.5,
                    // 0, 1) and emissive (0.25, 1, 0.1) give (0.5 + 0.1) / 2 = 0.3; the emission
                    // of the black channel is ignored.
                    sum += emissive[c] / diffuse[c];
                    ++counted;
                }
            }
            luminosity = counted > 0 ? sum / counted : 0.0;
            specularity = (specular[0] + specular[1] + specular[2]) / 3.0;
            reflection = material->GetDefaultReflectivity();
            // The material stores opacity and the surface transparency, so 0.75 becomes 0.25.
            transparency = 1.0 - material->GetDefaultOpacity();
            glossiness = material->GetDefaultShininess();
        } else {
            color[0] = color[1] = color[2] = DefaultSurfaceGrey;
            const double ambient = Luminance(DefaultAmbientGrey, DefaultAmbientGrey, DefaultAmbientGrey);
            const double grey = Luminance(DefaultSurfaceGrey, DefaultSurfaceGrey, DefaultSurfaceGrey);
            // With the default greys this is 0.2 / 0.8 = 0.25.
            luminosity = ambient / (grey > MinimumLuminance ? grey : MinimumLuminance);
            specularity = ambient;
        }

        surface.name = surfaceNames[k];
        surface.hasSource = false;
        auto colr = std::make_unique<LwoColor>();
        for (int c = 0; c < 3; ++c) {
            colr->color[c] = float(color[c]);
        }
        // The sub-chunk list takes ownership, so colr must not be used after the move.
        surface.subChunks.Add(std::move(colr));
        const std::pair<uint32_t, double> scalars[] = {
            {lwo2::LUMI, luminosity}, {lwo2::DIFF, FullDiffuse},  {lwo2::SPEC, specularity},
            {lwo2::REFL, reflection}, {lwo2::TRAN, transparency}, {lwo2::GLOS, glossiness},
        };
        for (const auto& [tag, value] : scalars) {
            auto scalar = std::make_unique<LwoScalar>(tag);
            scalar->value = float(value);
            surface.subChunks.Add(std::move(scalar));
        }
        surface.subChunks.Add(std::make_unique<LwoSmoothing>());
        surface.subChunks.Add(std::make_unique<LwoSides>());

        // A block whose clip was not written would name no image of the file, which makes the file
        // unreadable: the surface keeps its colour without it.
        NZynTexture* texture = b >= 0 && b < textureCount ? currentMesh->GetTexture(b, 0) : nullptr;
        // Looking the texture up by its clip number also covers a clip written by an earlier layer
        // of the same file, as the set is emptied only per file.
        if (texture != nullptr && writtenClips.count(clipIndexOf(texture)) != 0) {
            auto block = std::make_unique<LwoBlock>();
            block->header.ordinal = ImageBlockOrdinal;
            auto channel = std::make_unique<LwoChannel>();
            channel->channel = lwo2::COLR;
            block->header.subChunks.Add(std::move(channel));
            block->header.subChunks.Add(std::make_unique<LwoEnable>());
            block->subChunks.Add(std::make_unique<LwoProjection>());
            auto image = std::make_unique<LwoImageIndex>();
            image->index = clipIndexOf(texture);
            block->subChunks.Add(std::move(image));
            auto uvMap = std::make_unique<LwoBlockVertexMap>();
            // Must be formed exactly as in writeUVMaps; with any other spelling the image would
            // refer to a vertex map that does not exist.
            uvMap->name = BuilderStrippedName(texture->GetName());
            block->subChunks.Add(std::move(uvMap));
            auto wrap = std::make_unique<LwoWrap>();
            wrap->width = ImageWrapRepeat;
            wrap->height = ImageWrapRepeat;
            block->subChunks.Add(std::move(wrap));
            surface.subChunks.Add(std::move(block));
        }
        writer.WriteChunk(surface);
    }
}

} // namespace zyn
