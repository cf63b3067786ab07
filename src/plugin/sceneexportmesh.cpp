// SceneExporter, the mesh of an object: surfaces as materials, base-colour images as textures, control
// points and polygons from three scans of the host's mesh, UVs, and morph maps as shapes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/shape.h"
#include "foundation/vector.h"
#include "plugin/commanddialogs.h"
#include "plugin/lwsdkmanager.h"
#include "plugin/sceneexporter.h"

namespace zyn {

namespace {

// Applied to base positions and morph offsets alike, so both end up in the same unit: 1.5 becomes
// 150.
constexpr double MeshMetresToCentimetres = 100;

// The recent surface texts of the scans: a small table indexed by the top bits of a multiplicative hash.
constexpr uintptr_t RecentSurfaceHashFactor = uintptr_t(0x9E3779B97F4A7C15ull);
// The UV maps a mesh's per-point UVs are read from that are numbered (the marks are bytes).
constexpr size_t MaxNumberedUVMaps = 255;

constexpr const char* MeshStatusTitle = "ZYN Export Status: ";
// The %s is filled by a text replacement in convertTextures, not by a printf-style call, so it
// must appear literally in this text.
constexpr const char* ProjectionWarning =
    "Beware: %s textures are not well supported for now.\nPlease use UV textures for reliable results.";

// The surface channels a material is made from.
constexpr const char* ChannelBaseColor = "BaseColor";
constexpr const char* ChannelLuminosity = "Luminosity";
constexpr const char* ChannelDiffuse = "Diffuse";
constexpr const char* ChannelSpecularity = "Specularity";
constexpr const char* ChannelReflectivity = "Reflectivity";
constexpr const char* ChannelGlossiness = "Glossiness";
constexpr const char* ChannelTransparency = "Transparency";

// Host projections as texture mapping types, with the text and bit of their one warning.
struct ProjectionRule {
    int projection;
    int mappingType;
    // A null name also marks the one projection whose layer has a UV map to store; convertTextures
    // tests it for both purposes.
    const char* warningName; // null: no warning
    // Tested and set in warnedProjections, so each projection that warns needs a bit of its own.
    int warnedBit;
};
// A host projection without a row here makes convertTextures fail, and with it the conversion of
// the whole mesh.
constexpr ProjectionRule ProjectionRules[] = {
    {LwProjectionPlanar, 1, "Planar", 0x08},       {LwProjectionCylindrical, 3, "Cylindrical", 0x02},
    {LwProjectionSpherical, 2, "Spherical", 0x04}, {LwProjectionCubic, 4, "Cubic", 0x10},
    {LwProjectionFront, 5, "Front", 0x20},         {LwProjectionUV, 6, nullptr, 0},
};

// The mapping has no translation, so it serves for differences between positions as well, which is
// how convertShapes uses it. For example (1, 2, 3) becomes (300, -100, 200), with w fixed at 1.
NZynVector4 meshPosition(const float v[3]) {
    return NZynVector4(double(v[2]) * MeshMetresToCentimetres, -double(v[0]) * MeshMetresToCentimetres,
                       double(v[1]) * MeshMetresToCentimetres, 1);
}

// A channel without values reads as 0, so a surface lacking Transparency comes out fully opaque.
// The index picks a component and must lie within what the channel holds; only the base colour is
// read beyond index 0.
double channelValue(const LwSurfaceFunctions& surfaces, LwSurfaceId surface, const char* channel,
                    int index = 0) {
    const double* values = surfaces.getValues(surface, channel);
    return values != nullptr ? values[index] : 0;
}

// An entry of the export's lists matches a surface by its full name or its name without kind prefixes.
template <class T> T* findBySurface(const std::vector<T*>& list, const char* surface) {
    // The first entry that matches either way wins, so an earlier entry matching by its stripped
    // name is taken before a later one matching by its full name.
    for (T* entry : list) {
        const char* full = entry->GetName();
        if (full != nullptr && std::strcmp(full, surface) == 0) {
            return entry;
        }
        // The prefix is stripped from a copy; the entry keeps its full name.
        NString stripped(full != nullptr ? full : "");
        StripKindPrefix(stripped);
        if (stripped == surface) {
            return entry;
        }
    }
    return nullptr;
}

} // namespace

// The host scans take plain functions, so convertMesh passes the exporter itself as the data
// pointer and these three statics cast it back. The result goes to the host's scan, where non-zero
// stops it.
int SceneExporter::pointScan(void* data, LwPointId point) {
    return static_cast<SceneExporter*>(data)->scanPoint(point);
}
int SceneExporter::firstPolygonScan(void* data, LwPolygonId polygon) {
    return static_cast<SceneExporter*>(data)->scanPolygonFirst(polygon);
}
int SceneExporter::secondPolygonScan(void* data, LwPolygonId polygon) {
    return static_cast<SceneExporter*>(data)->scanPolygonSecond(polygon);
}

// The order of steps matters. Materials and textures must be in the export's lists before the
// first polygon scan searches them, and the points must be indexed before the second scan looks up
// polygon vertices. The first polygon scan settles the material and UV mapping that the second one
// fills in. Each way out releases the mesh info.
bool SceneExporter::convertMesh() {
    auto* node = static_cast<LwNode*>(currentNode);
    const LwItemId item = node->GetItemId();
    hasPolygon = false;
    currentMesh = manager->CreateMesh();
    if (currentMesh == nullptr) {
        releaseMeshInfo();
        return false;
    }
    const int points = meshInfo->numPoints(meshInfo);
    // Sized before the point scan, because scanPoint writes into the array in place and does not
    // grow it.
    currentMesh->InitControlPoints(points);
    if ((flags & ExportMaterials) != 0 && !convertSurfaces(item)) {
        releaseMeshInfo();
        return false;
    }
    if ((flags & ExportEmbedTextures) != 0 && !convertTextures(item)) {
        releaseMeshInfo();
        return false;
    }
    pointCount = 0;
    scannedPolygons = 0;
    scannedVertices = 0;
    firstSurface = NString();
    // This mark and uvPerPoint start true and can only be lowered by the first polygon scan; hasUV
    // starts false and can only be raised.
    oneMaterial = true;
    hasUV = false;
    uvPerPoint = true;
    node->GetPointIds().clear();
    node->GetPointIds().reserve(size_t(points > 0 ? points : 0));
    pointIndex.Clear();
    clearSurfaceSlots();
    // The point scan stops (non-zero) only when the point ids cannot be kept or indexed.
    if (meshInfo->scanPoints(meshInfo, pointScan, this) != 0) {
        releaseMeshInfo();
        pointIndex.Clear();
        return false;
    }
    mapSelected = false;
    meshInfo->scanPolygons(meshInfo, firstPolygonScan, this);
    if ((flags & ExportMaterials) != 0) {
        // A single material needs one index for the whole mesh; as soon as a second one was seen,
        // each polygon carries its own.
        currentMesh->InitMaterialIndices(oneMaterial ? MeshMappingAllSame : MeshMappingByPolygon);
    }
    if ((flags & ExportEmbedTextures) != 0 && hasUV) {
        currentMesh->InitTextureIndices(MeshMappingAllSame);
        if (uvPerPoint) {
            currentMesh->InitTextureUVMapping(MeshMappingByControlPoint);
            // One UV entry for each control point, written by position in the second scan. In the
            // other case the array starts empty and that scan appends to it.
            currentMesh->InitTextureUV(currentMesh->GetControlPointsCount());
        } else {
            currentMesh->InitTextureUVMapping(MeshMappingByPolygonVertex);
            currentMesh->InitTextureUV(0);
        }
    }
    // Only room: without it the arrays grow step by step as before.
    constexpr int64_t intLimit = std::numeric_limits<int>::max();
    // The counters are 64-bit and the call takes int, so larger counts are capped instead of
    // wrapping to a wrong or negative size.
    currentMesh->ReservePolygons(int(std::min(scannedPolygons, intLimit)),
                                 int(std::min(scannedVertices, intLimit)));
    mapSelected = false;
    // Fetched only after the UV array got its size above; an earlier pointer or count would not
    // describe the array the scan writes to.
    scanPointUVs = uvPerPoint ? currentMesh->GetTextureUV() : nullptr;
    scanPointUVCount = uvPerPoint ? currentMesh->GetTextureUVCount() : 0;
    meshInfo->scanPolygons(meshInfo, secondPolygonScan, this);
    // Runs after the polygon scans because it selects morph maps on the mesh, which would displace
    // the UV map that selectMap believes is selected.
    if ((flags & ExportShapes) != 0 && !convertShapes()) {
        releaseMeshInfo();
        return false;
    }
    currentMesh->ComputeVertexNormals(false);
    // A mesh whose polygons all have fewer than two vertices is not attached to the node, yet the
    // node is still listed among the mesh nodes below.
    if (hasPolygon) {
        node->SetNodeAttribute(currentMesh);
    }
    meshNodes.push_back(node);
    releaseMeshInfo();
    // The index and the slots are keyed by ids and text pointers from the host's mesh, so they are
    // emptied along with its release and not carried to the next object.
    pointIndex.Clear();
    clearSurfaceSlots();
    return true;
}

// An object without a file name is looked up with an empty text instead of a null pointer.
const LwSurfaceId* SceneExporter::surfacesOf(LwItemId item) {
    const char* file = services.objects->filename(item);
    return services.surfaces->byObject(file != nullptr ? file : "");
}

bool SceneExporter::convertSurfaces(LwItemId item) {
    const LwSurfaceFunctions& surfaces = *services.surfaces;
    for (const LwSurfaceId* list = surfacesOf(item); list != nullptr && *list != nullptr; ++list) {
        const LwSurfaceId surface = *list;
        const char* name = surfaces.name(surface);
        // Materials are shared by name across the export: when a second object uses a surface that
        // already has a material, nothing new is made and the scans find the first one.
        if (name == nullptr || manager->FindMaterialByName(name) != nullptr) {
            continue;
        }
        NZynMaterial* material = manager->CreateMaterial(name);
        // A material that cannot be made is skipped and the export goes on, whereas
        // convertTextures fails when a texture cannot be made.
        if (material == nullptr) {
            continue;
        }
        double colour[3];
        for (int i = 0; i < 3; ++i) {
            colour[i] = channelValue(surfaces, surface, ChannelBaseColor, i);
        }
        const double diffuse = channelValue(surfaces, surface, ChannelDiffuse);
        const double luminosity = channelValue(surfaces, surface, ChannelLuminosity);
        const double specularity = channelValue(surfaces, surface, ChannelSpecularity);
        // Without specularity the shininess is left as CreateMaterial set it, and the glossiness
        // is not read.
        if (specularity > 0) {
            material->SetShininess(channelValue(surfaces, surface, ChannelGlossiness));
        }
        // The host stores transparency and the material wants opacity, so 0.25 becomes 0.75.
        material->SetOpacity(1 - channelValue(surfaces, surface, ChannelTransparency));
        material->SetAmbient(NZynColor(0, 0, 0, 1));
        // The diffuse level scales the base colour: level 0.5 with colour (0.8, 0.4, 0.2) gives
        // (0.4, 0.2, 0.1). The emissive colour is built the same way from the luminosity.
        material->SetDiffuse(NZynColor(diffuse * colour[0], diffuse * colour[1], diffuse * colour[2], 1));
        material->SetSpecular(NZynColor(specularity, specularity, specularity, 1));
        material->SetEmissive(
            NZynColor(luminosity * colour[0], luminosity * colour[1], luminosity * colour[2], 1));
        material->SetReflectivity(channelValue(surfaces, surface, ChannelReflectivity));
        materials.push_back(material);
    }
    return true;
}

// Each surface gets at most one texture, named after the surface and taken from its first
// base-colour layer that has an image. Layers without an image are passed over.
bool SceneExporter::convertTextures(LwItemId item) {
    const LwSurfaceFunctions& surfaces = *services.surfaces;
    const LwTextureFunctions& textureFunctions = *services.textures;
    for (const LwSurfaceId* list = surfacesOf(item); list != nullptr && *list != nullptr; ++list) {
        const LwSurfaceId surface = *list;
        const char* name = surfaces.name(surface);
        const LwTextureId texture = surfaces.getTexture(surface, ChannelBaseColor);
        if (name == nullptr || texture == nullptr) {
            continue;
        }
        for (LwTextureLayerId layer = textureFunctions.firstLayer(texture); layer != nullptr;
             layer = textureFunctions.nextLayer(texture, layer)) {
            // Tested before each layer, this does two jobs: it skips a surface that an earlier
            // object already gave a texture, and it ends the loop once a layer of this surface has
            // made one.
            if (findBySurface(textures, name) != nullptr) {
                break;
            }
            const LwImageId image = textureFunctions.image(layer);
            if (image == LwImageNone) {
                continue;
            }
            LwTexture* made = manager->CreateLwTexture(name);
            if (made == nullptr) {
                return false;
            }
            made->Reset();
            const char* imageFile = services.images->fileName(image, 0);
            made->SetFileName(imageFile != nullptr ? imageFile : "");
            const int projection = textureFunctions.projection(layer);
            const ProjectionRule* rule = nullptr;
            for (const ProjectionRule& candidate : ProjectionRules) {
                if (candidate.projection == projection) {
                    rule = &candidate;
                }
            }
            if (rule == nullptr) {
                return false;
            }
            made->SetMappingType(rule->mappingType);
            // Only a UV layer gets a UV map. For other projections the map is left unset, and the
            // polygon scans read no UVs for a texture whose map is null.
            if (rule->warningName == nullptr) {
                made->SetUvMap(textureFunctions.vmap(layer));
            } else if ((warnedProjections & rule->warnedBit) == 0) {
                NString text(ProjectionWarning);
                text.FindAndReplace("%s", rule->warningName);
                services.messages->warning(MeshStatusTitle, text.Buffer());
                warnedProjections |= rule->warnedBit;
            }
            // From here on findBySurface sees the texture, which is what stops the layer loop on
            // its next turn.
            textures.push_back(made);
        }
    }
    return true;
}

int SceneExporter::scanPoint(LwPointId point) {
    float position[3] = {0, 0, 0};
    meshInfo->pointBasePosition(meshInfo, point, position);
    // Guards against the scan handing out more points than numPoints announced; the extra ones get
    // no control point position.
    if (pointCount < currentMesh->GetControlPointsCount()) {
        currentMesh->GetControlPoints()[pointCount] = meshPosition(position);
    }
    auto* node = static_cast<LwNode*>(currentNode);
    // The first position of a point id is its control point.
    if (!node->GetPointIds().push_back(point) || !pointIndex.Add(point)) {
        return 1;
    }
    // This count, the point's place in the node's id list and its control point number advance
    // together. convertShapes relies on that when it pairs ids with control points by position.
    ++pointCount;
    return 0;
}

int SceneExporter::scanPolygonFirst(LwPolygonId polygon) {
    const int size = meshInfo->polygonSize(meshInfo, polygon);
    // Must be the same test as in scanPolygonSecond, or the reserved room would not match the
    // polygons added.
    if (size < 2) {
        return 0;
    }
    hasPolygon = true;
    ++scannedPolygons;
    // One quad and one line count as 4 + 3 = 7 vertices.
    scannedVertices += size == 2 ? 3 : size;
    const char* surface = meshInfo->polygonTag(meshInfo, polygon, LwPolyTagSurface);
    if (surface == nullptr) {
        return 0;
    }
    // The steps below give the same result for every polygon of a surface: they run once per surface text
    // the host hands out, and later polygons take the texture found then.
    bool isNew = false;
    SurfaceSlots& slot = surfaceSlotOf(surface, isNew);
    if (isNew) {
        slot.texture = firstSightOfSurface(surface);
    }
    LwTexture* texture = slot.texture;
    // Once a per-polygon UV was seen both marks are settled, and the rest of the scan cannot change them.
    if (texture == nullptr || texture->GetUvMap() == nullptr || !uvPerPoint) {
        return 0;
    }
    selectMap(texture->GetUvMap());
    float uv[2];
    for (int i = 0; i < size; ++i) {
        const LwPointId point = meshInfo->polygonVertex(meshInfo, polygon, i);
        // One value specific to a polygon is enough to switch the whole mesh to UVs per polygon
        // vertex, since a control point could then need several UVs.
        if (meshInfo->pointVPGet(meshInfo, point, polygon, uv) != 0) {
            hasUV = true;
            uvPerPoint = false;
            break;
        }
        // A plain point value only proves that the mesh has UVs. The loop goes on, because a later
        // vertex may still have a per-polygon value.
        if (!hasUV && meshInfo->pointVGet(meshInfo, point, uv) != 0) {
            hasUV = true;
        }
    }
    return 0;
}

LwTexture* SceneExporter::firstSightOfSurface(const char* surface) {
    // The layer is searched by name because the host may hand out the same surface text at two
    // addresses, each of which counts as new to the slots.
    if ((flags & ExportMaterials) != 0 && currentMesh->FindMaterial(surface) < 0) {
        NZynMaterial* material = findBySurface(materials, surface);
        if (material != nullptr) {
            if (firstSurface.IsEmpty()) {
                firstSurface = surface;
            }
            // With "Skin" seen first, a later "Eyes" that has a material lowers the mark. Surfaces
            // without a material never get here and do not affect it.
            if (firstSurface != surface) {
                oneMaterial = false;
            }
            currentMesh->AddMaterial(material);
        }
    }
    if ((flags & ExportEmbedTextures) == 0) {
        return nullptr;
    }
    const int index = currentMesh->FindTexture(surface);
    if (index >= 0) {
        return static_cast<LwTexture*>(currentMesh->GetTexture(index));
    }
    LwTexture* texture = findBySurface(textures, surface);
    if (texture != nullptr) {
        currentMesh->AddTexture(texture);
    }
    return texture;
}

// The separate flag says whether anything was selected in this scan, so convertMesh can invalidate
// the cache by clearing the flag alone.
void SceneExporter::selectMap(LwVMapId map) {
    if (!mapSelected || selectedMap != map) {
        meshInfo->pointVSelect(meshInfo, map);
        selectedMap = map;
        mapSelected = true;
    }
}

// Slots are keyed by the address of the text, not its characters. The surface must not be null: an
// unused recent entry has a null text and would match it, giving back a null slot.
SceneExporter::SurfaceSlots& SceneExporter::surfaceSlotOf(const char* surface, bool& isNew) {
    // With 64-bit pointers the shift is 64 - 3 = 61, which leaves an index from 0 to 7, exactly
    // the size of the table.
    constexpr int shift = std::numeric_limits<uintptr_t>::digits - RecentSurfaceBits;
    RecentSurface& recent = recentSurfaces[(uintptr_t(surface) * RecentSurfaceHashFactor) >> shift];
    if (recent.text == surface) {
        isNew = false;
        return *recent.slot;
    }
    auto [at, made] = surfaceSlots.try_emplace(surface);
    isNew = made;
    // Overwrites whatever text shared this entry. Keeping a pointer into the map is sound because
    // an unordered_map does not move its elements when it grows; only clearing it ends their life.
    recent = RecentSurface{surface, &at->second};
    return at->second;
}

void SceneExporter::clearSurfaceSlots() {
    surfaceSlots.clear();
    // The recent entries point into the map just cleared, so they must be emptied with it.
    for (RecentSurface& recent : recentSurfaces) {
        recent = RecentSurface{};
    }
    pointUVMaps.clear();
    uvMapsRead.clear();
}

// Valid only once the first polygon scan is over, since indices taken while layer 0 was still
// growing could miss a material or texture.
void SceneExporter::indexSurfaceSlot(SurfaceSlots& slot, const char* surface) {
    // Set before the lookups, so that a surface with neither material nor texture is also
    // remembered and not searched again for each polygon.
    slot.indexed = true;
    slot.materialIndex = (flags & ExportMaterials) != 0 ? currentMesh->FindMaterial(surface) : -1;
    slot.textureIndex = (flags & ExportEmbedTextures) != 0 && hasUV ? currentMesh->FindTexture(surface) : -1;
    const auto* texture = slot.textureIndex >= 0
                              ? static_cast<LwTexture*>(currentMesh->GetTexture(slot.textureIndex))
                              : nullptr;
    slot.uvMap = texture != nullptr ? texture->GetUvMap() : nullptr;
    slot.uvMapNumber = 0;
    if (slot.uvMap == nullptr || !uvPerPoint) {
        return;
    }
    // UV maps are numbered from 1 in the order the scan meets them; past the last number a map has 0 and
    // its points are read every time.
    for (size_t i = 0; i < uvMapsRead.size(); ++i) {
        if (uvMapsRead[i] == slot.uvMap) {
            slot.uvMapNumber = uint8_t(i + 1);
            return;
        }
    }
    // The marks are bytes and 0 means none, so 255 maps can be numbered; a 256th would wrap round
    // to 0.
    if (uvMapsRead.size() < MaxNumberedUVMaps) {
        uvMapsRead.push_back(slot.uvMap);
        slot.uvMapNumber = uint8_t(uvMapsRead.size());
        // One mark per UV entry, so a control point within the UV count is also a valid index
        // here.
        if (pointUVMaps.empty()) {
            pointUVMaps.assign(size_t(currentMesh->GetTextureUVCount()), 0);
        }
    }
}

int SceneExporter::scanPolygonSecond(LwPolygonId polygon) {
    const int size = meshInfo->polygonSize(meshInfo, polygon);
    if (size < 2) {
        return 0;
    }
    const char* surface = meshInfo->polygonTag(meshInfo, polygon, LwPolyTagSurface);
    int materialIndex = -1;
    int textureIndex = -1;
    LwVMapId uvMap = nullptr;
    uint8_t uvMapNumber = 0;
    if (surface != nullptr) {
        // Layer 0 no longer changes: each surface's indices and UV map are looked up once.
        bool isNew = false;
        SurfaceSlots& slot = surfaceSlotOf(surface, isNew);
        if (!slot.indexed) {
            indexSurfaceSlot(slot, surface);
        }
        materialIndex = slot.materialIndex;
        textureIndex = slot.textureIndex;
        uvMap = slot.uvMap;
        uvMapNumber = slot.uvMapNumber;
    }
    // An index of -1 stands for no material or no texture, as for a polygon without a surface
    // text.
    currentMesh->BeginPolygon(materialIndex, textureIndex, -1);
    // With UVs per control point the UV array was sized before the scan and keeps its place during it.
    NZynVector2* pointUVs = nullptr;
    int pointUVCount = 0;
    if (uvMap != nullptr) {
        selectMap(uvMap);
        if (uvPerPoint) {
            pointUVs = scanPointUVs;
            pointUVCount = scanPointUVCount;
        }
    }
    auto addVertex = [&](int position) {
        const LwPointId point = meshInfo->polygonVertex(meshInfo, polygon, position);
        const int controlPoint = pointIndex.Find(point);
        if (uvMap == nullptr) {
            currentMesh->AddPolygon(controlPoint, -1);
            return;
        }
        float uv[2];
        if (uvPerPoint) {
            // The later conditions depend on this test coming first: it keeps a point missing from
            // the index, or beyond the UV array, from indexing the marks or the UVs.
            const bool inRange = controlPoint >= 0 && controlPoint < pointUVCount;
            // A point whose UV was last read from this map would be given the same value again.
            if (!inRange || uvMapNumber == 0 || pointUVMaps[size_t(controlPoint)] != uvMapNumber) {
                if (meshInfo->pointVGet(meshInfo, point, uv) != 0 && inRange) {
                    pointUVs[controlPoint] = NZynVector2(double(uv[0]), double(uv[1]));
                }
                if (inRange) {
                    // Marked even when the map had no value for the point, so the map is not asked
                    // again. A map past the numbered ones writes 0 and erases the earlier mark. If
                    // map 1 filled a point and such a map then overwrote it, a later polygon of
                    // map 1 reads it again.
                    pointUVMaps[size_t(controlPoint)] = uvMapNumber;
                }
            }
            currentMesh->AddPolygon(controlPoint, -1);
            return;
        }
        // The value specific to this polygon comes first, and the point's shared value is the
        // fallback when there is none.
        if (meshInfo->pointVPGet(meshInfo, point, polygon, uv) != 0 ||
            meshInfo->pointVGet(meshInfo, point, uv) != 0) {
            currentMesh->AddTextureUV(NZynVector2(double(uv[0]), double(uv[1])));
            // The index is that of the UV just appended, so each polygon vertex has its own entry
            // and none are shared.
            currentMesh->AddPolygon(controlPoint, currentMesh->GetTextureUVCount() - 1);
        } else {
            currentMesh->AddPolygon(controlPoint, -1);
        }
    };
    // The vertices are added backwards, so 0, 1, 2, 3 becomes 3, 2, 1, 0. Turning (x, y, z) into
    // (z, -x, y) mirrors space, which flips the winding; the reversed order restores it, so
    // polygons keep facing the same way.
    for (int position = size - 1; position >= 0; --position) {
        addVertex(position);
        // A line (a, b) becomes the triangle (b, a, b).
        if (size == 2 && position == 0) {
            addVertex(1);
        }
    }
    currentMesh->EndPolygon();
    return 0;
}

// Goes through the morph map names of the whole scene, not just those of this mesh, so many may
// not apply here. A shape holds full positions, the control points plus the offsets, and not the
// offsets alone.
bool SceneExporter::convertShapes() {
    const LwSceneObjects& sceneObjects = *services.sceneObjects;
    auto* node = static_cast<LwNode*>(currentNode);
    const PointIdList& ids = node->GetPointIds();
    const int count = sceneObjects.numVMaps(LwMapMorph);
    for (int m = 0; m < count; ++m) {
        const char* name = sceneObjects.vmapName(LwMapMorph, m);
        if (name == nullptr) {
            continue;
        }
        // The result is null when this mesh lacks the map; the point loop tests for that and then
        // copies the base positions.
        const LwVMapId map = meshInfo->pointVLookup(meshInfo, LwMapMorph, name);
        meshInfo->pointVSelect(meshInfo, map);
        NZynShape* shape = nullptr;
        for (int s = 0; s < currentMesh->GetShapeCount(); ++s) {
            const NString* shapeName = currentMesh->GetShapeName(s);
            if (shapeName != nullptr && *shapeName == name) {
                shape = currentMesh->GetShape(s);
                break;
            }
        }
        // A shape the mesh already has under this name is written over in place and must not be
        // added a second time.
        const bool isNew = shape == nullptr;
        if (isNew) {
            shape = manager->CreateShape();
            if (shape == nullptr) {
                continue;
            }
            shape->InitControlPoints(int(ids.size()));
        }
        const NZynVector4* base = currentMesh->GetControlPoints();
        NZynVector4* target = shape->GetControlPoints();
        const int baseCount = currentMesh->GetControlPointsCount();
        const int targetCount = shape->GetControlPointsCount();
        bool anyOffset = false;
        for (size_t r = 0; r < ids.size(); ++r) {
            // The id list can be longer than either control point array, so the shorter of the two
            // ends the loop.
            if (int(r) >= baseCount || int(r) >= targetCount) {
                break;
            }
            NZynVector4 point = base[r];
            float offset[3];
            if (map != nullptr && meshInfo->pointVGet(meshInfo, ids[r], offset) != 0) {
                const NZynVector4 delta = meshPosition(offset);
                // A base of (100, 0, 0) with a host offset of (0, 0.1, 0) gives a delta of (0, 0,
                // 10) and the point (100, 0, 10). Both terms carry w = 1, so w is set to 1 and not
                // summed.
                point = NZynVector4(point[0] + delta[0], point[1] + delta[1], point[2] + delta[2], 1);
                anyOffset = true;
            } else {
                point = NZynVector4(point[0], point[1], point[2], 1);
            }
            target[r] = point;
        }
        // A new shape is added only if at least one point had an offset, so scene maps that do not
        // touch this mesh leave no shape on it.
        if (anyOffset && isNew) {
            currentMesh->AddShape(shape, name);
        }
    }
    return true;
}

} // namespace zyn
