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

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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
constexpr int PointUVSplit = -2;

double Luminance(double r, double g, double b) {
    return 0.299 * r + 0.587 * g + 0.114 * b;
}

std::string BuilderStrippedName(const char* name) {
    NString text(name != nullptr ? name : "");
    StripKindPrefix(text);
    return std::string(text.Buffer(), size_t(text.GetLen()));
}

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
    const char last = folder[folder.GetLen() - 1];
    if (last != '/' && last != '\\') {
        joined += "/";
    }
    joined += relative;
    return joined;
}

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

} // namespace

LwoObjectBuilder::LwoObjectBuilder() = default;

void LwoObjectBuilder::SetFolder(const char* folder) {
    sceneFolder = folder != nullptr ? folder : "";
}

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
    NZynMesh* mesh = static_cast<NZynMesh*>(attribute);
    int& written = singleWrites[fileName];
    if (!writeFile(&mesh, 1, fileName, nullptr, 0, written)) {
        return ResultNotWritten;
    }
    ++written;
    return ResultWritten;
}

bool LwoObjectBuilder::writeFile(NZynMesh* const* meshes, size_t count, const char* fileName,
                                 const NString* layerNames, size_t nameCount, int firstLayerNumber) {
    surfaceMaterials.clear();
    surfaceTextures.clear();
    surfaceIndex.clear();
    writtenClips.clear();
    if (!writer.Open(NString(fileName), IffWriter::ModeForm, lwo2::LWO2)) {
        error = writer.GetError();
        return false;
    }
    fillTextureList(meshes, count);
    static const NString unnamed("");
    for (size_t k = 0; k < count && !writer.HasFailed(); ++k) {
        currentMesh = meshes[k];
        writeLayer(firstLayerNumber + int(k), k < nameCount ? layerNames[k] : unnamed);
    }
    currentMesh = nullptr;
    textureList.clear();
    firstTexturePosition.clear();
    if (!writer.Close()) {
        error = writer.GetError();
        // What was written is not an object file: it goes (a device or anything else that is no regular
        // file stays).
        struct stat status;
        if (::lstat(fileName, &status) == 0 && S_ISREG(status.st_mode)) {
            std::remove(fileName);
        }
        return false;
    }
    return true;
}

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

int LwoObjectBuilder::clipIndexOf(NZynTexture* texture) const {
    auto found = firstTexturePosition.find(texture);
    return found != firstTexturePosition.end() ? found->second + 1 : 0;
}

void LwoObjectBuilder::warn(const NString& text) {
    if (messages != nullptr && messages->warning != nullptr) {
        messages->warning(ImportWarningTitle, text);
    }
}

bool LwoObjectBuilder::writeLayer(int number, const NString& name) {
    pointCount = currentMesh->GetControlPointsCount();
    materialCount = currentMesh->GetMaterialCount(0);
    textureCount = currentMesh->GetTextureCount(0);

    layer.number = uint16_t(number);
    layer.flags = 0;
    layer.name.assign(name.Buffer(), size_t(name.GetLen()));
    layer.parent = -1;
    writer.WriteChunk(layer);

    if (!extendSurfaceTable()) {
        return false;
    }
    nameSurfaces();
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
    writeUVMaps();
    writeClips();
    writeSurfaces();
    return !writer.HasFailed();
}

bool LwoObjectBuilder::extendSurfaceTable() {
    NZynMesh* mesh = currentMesh;
    const int polygonCount = mesh->GetPolygonCount();
    const NZynPolygon* records = mesh->GetPolygonArray();
    const int* vertices = mesh->GetPolygonVertices();
    const int vertexCount = mesh->GetPolygonVertexCount();
    NZynLayer* layer0 = mesh->GetLayer(0);
    const NZynLayerElementMaterial* materials = layer0 != nullptr ? layer0->GetMaterials() : nullptr;
    const NZynLayerElementTexture* textures = layer0 != nullptr ? layer0->GetTextures() : nullptr;
    const NBlockArray<int>* materialIndices = materials != nullptr ? &materials->GetIndexArray() : nullptr;
    const NBlockArray<int>* textureIndices = textures != nullptr ? &textures->GetIndexArray() : nullptr;
    const int materialMapping = mesh->GetMaterialMappingMode();
    const int textureMapping = mesh->GetTextureMappingMode();
    const int m = materialCount;
    const int t = textureCount;

    // An index that refers to no material or texture is -1 whatever its value, so that hostile indices
    // cannot multiply the surfaces.
    auto materialOf = [&](int p) -> int {
        if (m == 0) {
            return 0;
        }
        switch (materialMapping) {
        case MeshMappingByControlPoint: {
            const NZynPolygon& polygon = records[p];
            if (polygon.size < 1 || polygon.first < 0 || polygon.first >= vertexCount) {
                return -1;
            }
            return ElementIndex(materialIndices, vertices[polygon.first], m);
        }
        case MeshMappingByPolygon:
            return ElementIndex(materialIndices, p, m);
        default:
            return materialIndices != nullptr && materialIndices->GetCount() > 0
                       ? ElementIndex(materialIndices, 0, m)
                       : 0;
        }
    };
    auto textureOf = [&](int p) -> int {
        if (t == 0) {
            return 0;
        }
        if (textureMapping == MeshMappingByPolygon) {
            return ElementIndex(textureIndices, p, t);
        }
        return textureIndices != nullptr && textureIndices->GetCount() > 0
                   ? ElementIndex(textureIndices, 0, t)
                   : 0;
    };

    polygonSurfaces.resize(size_t(polygonCount));
    uint64_t lastKey = ~uint64_t(0);
    uint16_t lastSurface = 0;
    for (int p = 0; p < polygonCount; ++p) {
        const int material = materialOf(p);
        const int texture = textureOf(p);
        const uint64_t key = SurfaceKey(material, texture);
        if (key != lastKey) {
            auto [entry, added] = surfaceIndex.emplace(key, uint32_t(surfaceMaterials.size()));
            if (added) {
                if (surfaceMaterials.size() >= MaxSurfaces) {
                    writer.Fail("more than " + std::to_string(MaxSurfaces) + " surfaces");
                    return false;
                }
                surfaceMaterials.push_back(material);
                surfaceTextures.push_back(texture);
            }
            lastKey = key;
            lastSurface = uint16_t(entry->second);
        }
        polygonSurfaces[size_t(p)] = lastSurface;
    }
    return true;
}

void LwoObjectBuilder::nameSurfaces() {
    const size_t count = surfaceMaterials.size();
    surfaceNames.resize(count);
    for (size_t k = 0; k < count; ++k) {
        const int a = surfaceMaterials[k];
        const int b = surfaceTextures[k];
        std::string& name = surfaceNames[k];
        name.clear();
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
        if (name.size() > MaxSurfaceNameLength) {
            name.resize(MaxSurfaceNameLength);
        }
    }
}

void LwoObjectBuilder::writePoints() {
    const NZynVector4* source = currentMesh->GetControlPoints();
    float minimum[3];
    float maximum[3];
    for (int axis = 0; axis < 3; ++axis) {
        minimum[axis] = std::numeric_limits<float>::max();
        maximum[axis] = -std::numeric_limits<float>::max();
    }
    points.values.resize(size_t(pointCount) * 3);
    float* out = points.values.data();
    for (int i = 0; i < pointCount; ++i) {
        const NZynVector4& point = source[i];
        const float converted[3] = {float(-CentimetresToMetres * point[1]),
                                    float(CentimetresToMetres * point[2]),
                                    float(CentimetresToMetres * point[0])};
        for (int axis = 0; axis < 3; ++axis) {
            out[axis] = converted[axis];
            minimum[axis] = converted[axis] < minimum[axis] ? converted[axis] : minimum[axis];
            maximum[axis] = converted[axis] > maximum[axis] ? converted[axis] : maximum[axis];
        }
        out += 3;
    }
    writer.WriteChunk(points);
    std::memcpy(boundingBox.minimum, minimum, sizeof minimum);
    std::memcpy(boundingBox.maximum, maximum, sizeof maximum);
    writer.WriteChunk(boundingBox);
}

bool LwoObjectBuilder::writePolygons() {
    const int polygonCount = currentMesh->GetPolygonCount();
    const NZynPolygon* records = currentMesh->GetPolygonArray();
    const int* vertices = currentMesh->GetPolygonVertices();
    const int vertexCount = currentMesh->GetPolygonVertexCount();
    // The axis change mirrors the geometry; the vertex order follows the mesh's own winding.
    const bool reverse = polygonCount > 0 && currentMesh->CheckIfVertexNormalsCCW();

    polygons.type = lwo2::FACE;
    polygons.counts.resize(size_t(polygonCount));
    polygons.indices.resize(size_t(vertexCount));
    uint32_t* out = polygons.indices.data();
    size_t written = 0;
    for (int p = 0; p < polygonCount; ++p) {
        const NZynPolygon& polygon = records[p];
        if (polygon.size < 0 || polygon.first < 0 || polygon.size > vertexCount - polygon.first) {
            writer.Fail("polygon " + std::to_string(p) + " lies outside the polygon vertices");
            return false;
        }
        if (uint32_t(polygon.size) > lwo2::MaxPolygonVertices) {
            writer.Fail("polygon " + std::to_string(p) + " has more than 65535 vertices");
            return false;
        }
        if (written + size_t(polygon.size) > polygons.indices.size()) {
            polygons.indices.resize(written + size_t(polygon.size));
            out = polygons.indices.data() + written;
        }
        const int* in = vertices + polygon.first;
        for (int i = 0; i < polygon.size; ++i) {
            const int point = reverse ? in[polygon.size - 1 - i] : in[i];
            if (point < 0 || point >= pointCount) {
                writer.Fail("polygon " + std::to_string(p) + " refers to the point " + std::to_string(point) +
                            " of " + std::to_string(pointCount));
                return false;
            }
            out[i] = uint32_t(point);
        }
        out += polygon.size;
        written += size_t(polygon.size);
        polygons.counts[size_t(p)] = uint16_t(polygon.size);
    }
    polygons.indices.resize(written);
    writer.WriteChunk(polygons);
    return true;
}

void LwoObjectBuilder::writePolygonTags() {
    if (materialCount == 0 && textureCount == 0 && surfaceMaterials.size() != 1) {
        return;
    }
    const size_t polygonCount = polygonSurfaces.size();
    polygonTags.type = lwo2::SURF;
    polygonTags.polygons.resize(polygonCount);
    for (size_t p = 0; p < polygonCount; ++p) {
        polygonTags.polygons[p] = uint32_t(p);
    }
    polygonTags.tags.swap(polygonSurfaces); // not needed after the tags
    writer.WriteChunk(polygonTags);
}

void LwoObjectBuilder::writeWeightMaps() {
    const int clusterCount = currentMesh->GetClusterCount();
    for (int c = 0; c < clusterCount; ++c) {
        NZynCluster* cluster = currentMesh->GetCluster(c);
        NZynNode* link = cluster != nullptr ? cluster->GetLink() : nullptr;
        if (link == nullptr) {
            continue; // no bone to bind the map to
        }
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
        const int count = std::min(pointCount, shape->GetControlPointsCount());
        const NZynVector4* target = shape->GetControlPoints();
        for (int i = 0; i < count; ++i) {
            const float offset[3] = {float(-CentimetresToMetres * (target[i][1] - base[i][1])),
                                     float(CentimetresToMetres * (target[i][2] - base[i][2])),
                                     float(CentimetresToMetres * (target[i][0] - base[i][0]))};
            if (offset[0] != 0.0f || offset[1] != 0.0f || offset[2] != 0.0f) {
                map.vertices.push_back(uint32_t(i));
                map.values.insert(map.values.end(), offset, offset + 3);
            }
        }
        writer.WriteChunk(map);
    }
}

void LwoObjectBuilder::writeUVMaps() {
    if (textureCount == 0) {
        return;
    }
    const int mapping = currentMesh->GetTextureUVMappingMode();
    uvPoints.clear();
    uvValues.clear();
    splitPoints.clear();
    splitPolygons.clear();
    splitValues.clear();
    if (mapping == MeshMappingByControlPoint) {
        const NZynVector2* uvs = currentMesh->GetTextureUV();
        const int count = std::min(pointCount, currentMesh->GetTextureUVCount());
        uvPoints.resize(size_t(count));
        uvValues.resize(size_t(count) * 2);
        for (int i = 0; i < count; ++i) {
            uvPoints[size_t(i)] = uint32_t(i);
            uvValues[size_t(i) * 2] = float(uvs[i][0]);
            uvValues[size_t(i) * 2 + 1] = float(uvs[i][1]);
        }
    } else if (mapping == MeshMappingByPolygonVertex) {
        splitPolygonVertexUVs();
    } else {
        return;
    }
    // Every texture gets the same UVs under its own name; the last one takes the arrays over.
    int last = textureCount - 1;
    while (last >= 0 && currentMesh->GetTexture(last, 0) == nullptr) {
        --last;
    }
    for (int i = 0; i <= last; ++i) {
        NZynTexture* texture = currentMesh->GetTexture(i, 0);
        if (texture == nullptr) {
            continue;
        }
        const std::string name = BuilderStrippedName(texture->GetName());
        if (!uvPoints.empty()) {
            map.type = lwo2::TXUV;
            map.dimension = 2;
            map.name = name;
            if (i == last) {
                map.vertices.swap(uvPoints);
                map.values.swap(uvValues);
            } else {
                map.vertices = uvPoints;
                map.values = uvValues;
            }
            writer.WriteChunk(map);
        }
        if (!splitPoints.empty()) {
            polygonMap.type = lwo2::TXUV;
            polygonMap.dimension = 2;
            polygonMap.name = name;
            if (i == last) {
                polygonMap.vertices.swap(splitPoints);
                polygonMap.polygons.swap(splitPolygons);
                polygonMap.values.swap(splitValues);
            } else {
                polygonMap.vertices = splitPoints;
                polygonMap.polygons = splitPolygons;
                polygonMap.values = splitValues;
            }
            writer.WriteChunk(polygonMap);
        }
    }
}

void LwoObjectBuilder::splitPolygonVertexUVs() {
    NZynLayer* layer0 = currentMesh->GetLayer(0);
    const NZynLayerElementUV* element = layer0 != nullptr ? layer0->GetUVs() : nullptr;
    if (element == nullptr || element->GetReferenceMode() != ReferenceIndexToDirect) {
        return; // no polygon vertex has a UV index
    }
    const NBlockArray<int>& uvIndices = element->GetIndexArray();
    const int indexCount = uvIndices.GetCount();
    const int* uvIndex = uvIndices.GetArray();
    const NZynVector2* uvs = element->GetDirectArray().GetArray();
    const int uvCount = element->GetDirectArray().GetCount();
    const int* vertices = currentMesh->GetPolygonVertices();
    const NZynPolygon* records = currentMesh->GetPolygonArray();
    const int polygonCount = currentMesh->GetPolygonCount();

    // First pass: per point the UV index its vertices share, or split; the points in order of first
    // appearance; the vertices of every point. A vertex without UV index counts for nothing. The polygons
    // were checked by writePolygons.
    pointUV.assign(size_t(pointCount), PointUVUnseen);
    pointVertexCount.assign(size_t(pointCount), 0);
    pointOrder.clear();
    size_t splitCount = 0;
    for (int p = 0; p < polygonCount; ++p) {
        const int end = records[p].first + records[p].size;
        for (int k = records[p].first; k < end; ++k) {
            const int uv = k < indexCount ? uvIndex[k] : -1;
            if (uv < 0 || uv >= uvCount) {
                continue;
            }
            const int point = vertices[k];
            int& state = pointUV[size_t(point)];
            ++pointVertexCount[size_t(point)];
            if (state == PointUVUnseen) {
                state = uv;
                pointOrder.push_back(uint32_t(point));
            } else if (state != uv && state != PointUVSplit) {
                state = PointUVSplit;
            }
        }
    }
    // The points whose vertices agree give one per-point entry; each split point gets the slots of its
    // vertices, in order of first appearance.
    for (uint32_t point : pointOrder) {
        const int state = pointUV[point];
        if (state == PointUVSplit) {
            const uint32_t vertexCountOfPoint = pointVertexCount[point];
            pointVertexCount[point] = uint32_t(splitCount);
            splitCount += vertexCountOfPoint;
        } else {
            uvPoints.push_back(point);
            uvValues.push_back(float(uvs[state][0]));
            uvValues.push_back(float(uvs[state][1]));
        }
    }
    if (splitCount == 0) {
        return;
    }
    // Second pass: the split points' vertices into their slots, in vertex order.
    splitPoints.resize(splitCount);
    splitPolygons.resize(splitCount);
    splitValues.resize(splitCount * 2);
    for (int p = 0; p < polygonCount; ++p) {
        const int end = records[p].first + records[p].size;
        for (int k = records[p].first; k < end; ++k) {
            const int uv = k < indexCount ? uvIndex[k] : -1;
            if (uv < 0 || uv >= uvCount) {
                continue;
            }
            const int point = vertices[k];
            if (pointUV[size_t(point)] != PointUVSplit) {
                continue;
            }
            const uint32_t slot = pointVertexCount[size_t(point)]++;
            splitPoints[slot] = uint32_t(point);
            splitPolygons[slot] = uint32_t(p);
            splitValues[size_t(slot) * 2] = float(uvs[uv][0]);
            splitValues[size_t(slot) * 2 + 1] = float(uvs[uv][1]);
        }
    }
}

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
        writtenClips.insert(clip.index);
        clip.still.path.assign(found.Buffer(), size_t(found.GetLen()));
        writer.WriteChunk(clip);
    }
}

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
                    sum += emissive[c] / diffuse[c];
                    ++counted;
                }
            }
            luminosity = counted > 0 ? sum / counted : 0.0;
            specularity = (specular[0] + specular[1] + specular[2]) / 3.0;
            reflection = material->GetDefaultReflectivity();
            transparency = 1.0 - material->GetDefaultOpacity();
            glossiness = material->GetDefaultShininess();
        } else {
            color[0] = color[1] = color[2] = DefaultSurfaceGrey;
            const double ambient = Luminance(DefaultAmbientGrey, DefaultAmbientGrey, DefaultAmbientGrey);
            const double grey = Luminance(DefaultSurfaceGrey, DefaultSurfaceGrey, DefaultSurfaceGrey);
            luminosity = ambient / (grey > MinimumLuminance ? grey : MinimumLuminance);
            specularity = ambient;
        }

        surface.name = surfaceNames[k];
        surface.hasSource = false;
        auto colr = std::make_unique<LwoColor>();
        for (int c = 0; c < 3; ++c) {
            colr->color[c] = float(color[c]);
        }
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
