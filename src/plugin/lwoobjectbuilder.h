// LwoObjectBuilder: writes a group of imported meshes as one LightWave object file (LWO2), one layer a
// mesh: points turned into Layout's axes and metres, polygons, their surfaces, weight, morph and UV maps,
// the image clips of the textures and one surface per material and texture pair with at most one image
// block. Layout cannot make geometry through commands, so the import loads these files.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/blockarray.h"
#include "foundation/nstring.h"
#include "foundation/vector.h"
#include "plugin/hostapi.h"
#include "plugin/iffwriter.h"
#include "plugin/lwochunks.h"

namespace zyn {

class NZynMesh;
struct NZynPolygon;
class NZynNodeAttribute;
class NZynTexture;

class LwoObjectBuilder {
public:
    enum Result : int {
        ResultWritten = 1,
        // The file could not be written whole (an error of the file system, or geometry the format
        // cannot hold); GetError says why. The path keeps the file it held, or stays free.
        ResultNotWritten = 0,
        // The one-mesh variant was given something else than a mesh, or no path.
        ResultNotMesh = -5,
    };
    // The longest surface name written; a longer one is refused.
    static constexpr size_t MaxSurfaceNameLength = 255;
    // The most surfaces and layers a file can refer to: polygon tags and layer numbers are 16-bit.
    static constexpr size_t MaxSurfaces = 65536;
    static constexpr size_t MaxLayers = 65536;

    LwoObjectBuilder();
    LwoObjectBuilder(const LwoObjectBuilder&) = delete;
    LwoObjectBuilder& operator=(const LwoObjectBuilder&) = delete;

    // The folder of the scene file: textures whose file is missing are looked up there by their relative
    // name.
    void SetFolder(const char* folder);
    // The host's message functions; the texture warnings go through them (none without).
    void SetMessages(const LwMessageFunctions* messageFunctions) { messages = messageFunctions; }

    // Writes the meshes into the file, mesh k as layer k named layerNames[k] (empty when missing).
    int Build(const std::vector<NZynMesh*>& meshes, const char* fileName,
              const std::vector<NString>& layerNames);
    // The one-mesh variant: a single unnamed layer, numbered by how many files this builder wrote to the
    // same path before.
    int Build(NZynNodeAttribute* attribute, const char* fileName);

    const std::string& GetError() const { return error; }

    // The surface table: material and texture index per surface, shared by all layers of the file.
    const std::vector<int>& GetSurfaceMaterials() const { return surfaceMaterials; }
    const std::vector<int>& GetSurfaceTextures() const { return surfaceTextures; }

private:
    static constexpr int PointArrayBlock = 4096;

    // What the surface of a polygon of the current mesh is looked up from.
    struct SurfaceKeys {
        const NZynPolygon* records = nullptr;
        const int* vertices = nullptr;
        int vertexCount = 0;
        const NBlockArray<int>* materialIndices = nullptr;
        const NBlockArray<int>* textureIndices = nullptr;
        int materialMapping = 0;
        int textureMapping = 0;
        // Every polygon has the same pair.
        bool uniform = false;
        // The last pair looked up and its surface, once there is one.
        bool hasLast = false;
        uint64_t lastKey = 0;
        uint16_t lastSurface = 0;
    };

    bool writeFile(NZynMesh* const* meshes, size_t count, const char* fileName, const NString* layerNames,
                   size_t nameCount, int firstLayerNumber);
    void fillTextureList(NZynMesh* const* meshes, size_t count);
    bool writeLayer(int number, const NString& name);
    void prepareSurfaceKeys();
    // The (material, texture) pair of a polygon, and its place in the surface table.
    uint64_t surfaceKeyOf(int polygon) const;
    uint16_t surfaceOf(int polygon);
    bool extendSurfaceTable();
    // Fails the write (naming the surface) when a surface name cannot be written.
    void nameSurfaces();
    // Fails the write (naming the layer, or the file) when a point or UV cannot be written.
    bool checkValues(const NString& layerName);
    void writePoints();
    int64_t writePointContent(IffWriter& out);
    bool writePolygons();
    int64_t writePolygonContent(IffWriter& out);
    void writePolygonTags();
    void writeWeightMaps();
    void writeMorphMaps();
    bool writeUVMaps();
    bool splitPolygonVertexUVs();
    void writeClips();
    void writeSurfaces();
    int clipIndexOf(NZynTexture* texture) const;
    void warn(const NString& text);

    IffWriter writer;
    NZynMesh* currentMesh = nullptr;
    // The current mesh's counts.
    int pointCount = 0;
    int materialCount = 0;
    int textureCount = 0;
    // Every texture of the group's meshes, mesh by mesh; clip index = 1 + first position.
    std::vector<NZynTexture*> textureList;
    std::unordered_map<NZynTexture*, int> firstTexturePosition;
    // The clip indices written so far: a surface's image block refers to one of them only.
    std::unordered_set<int> writtenClips;
    // The surface table and its index by (material, texture); the names of the table for the current mesh.
    std::vector<int> surfaceMaterials;
    std::vector<int> surfaceTextures;
    std::unordered_map<uint64_t, uint32_t> surfaceIndex;
    std::vector<std::string> surfaceNames;
    SurfaceKeys keys;
    // The UV split of the current mesh. Per point its UV index, unseen or split, and its vertex count and
    // then its slots' end; in the first orderCount records also the points in order of first appearance. One
    // area for the three, so that a million points take a few huge pages rather than thousands of small
    // ones. Per slot (polygon, UV index); the entry counts of the per-point and per-polygon-vertex maps;
    // the UVs. Block arrays: a refused allocation is an answer rather than an exception, and their memory
    // stays from one mesh to the next.
    struct PointStage {
        int32_t uv;
        uint32_t slots;
        uint32_t order;
    };
    NBlockArray<PointStage> pointStages{PointArrayBlock};
    int orderCount = 0;
    NBlockArray<uint64_t> splitSlots{PointArrayBlock}; // polygon << 32 | UV index
    size_t perPointCount = 0;
    size_t splitCount = 0;
    const NZynVector2* uvSource = nullptr;
    NString sceneFolder;
    const LwMessageFunctions* messages = nullptr;
    std::unordered_map<std::string, int> singleWrites;
    std::string error;
    std::string currentFile;

    LwoTagList tags;
    LwoLayer layer;
    LwoBoundingBox boundingBox;
    LwoVertexMap map{false};
    LwoClip clip;
    LwoSurface surface;
};

} // namespace zyn
