// The 3D Studio file toolkit: typed records of a .3ds file (settings, background, meshes, materials, lights,
// cameras and keyframer nodes with their tracks) and a database that keeps them as one .3ds chunk file in
// memory and writes it to an open file. Each database has an error state of its own: an operation that
// fails sets it, and later operations still run, so that a caller may test it once after several steps.
#pragma once

#include "foundation/filereplacement.h"
#include "foundation/nstring.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace zyn {

// Field limits of the .3ds format, in characters without the terminating zero.
inline constexpr int ToolkitObjectNameLength = 10;
inline constexpr int ToolkitMaterialNameLength = 15;
inline constexpr int ToolkitParentNameLength = 20;
inline constexpr int ToolkitMapNameLength = 12;
// Counts of a mesh are 16-bit words in the file.
inline constexpr int ToolkitMaxCount = 65535;

// Flags of a face: the three edges visible.
inline constexpr std::uint16_t ToolkitFaceEdgesVisible = 7;
// Flags of a key header: tension, continuity and bias present.
inline constexpr std::uint16_t ToolkitKeyTcbPresent = 7;

// Object name and instance name of a dummy's keyframer node, and the separator of a parent reference to it.
inline constexpr const char* ToolkitDummyName = "$$$DUMMY";
inline constexpr const char* ToolkitDummyPrefix = "$$$DUMMY.";

// The error text of an operation that memory refused.
inline constexpr const char* ToolkitOutOfMemoryText = "Out of memory";
// The error text of a file whose lists are longer than a read takes (ThreedsListWorkCap).
inline constexpr const char* ToolkitTooManyRecordsText =
    "The file holds more records than a read takes: lib3ds's time grows with the square of each list's "
    "length (objects, lights, cameras, materials, keyframer nodes, the keys of each track) and with the "
    "length of the names it orders them by, and the squares, each record weighing 1 and 1/32 for each byte "
    "of its name, may add up to 400000000 at most (one list of 20000 records of empty names)";
// The error text of a file whose keyframer nodes nest deeper than a read takes (ThreedsMaxNodeDepth).
inline constexpr const char* ToolkitNodesTooDeepText =
    "The file's keyframer nodes nest deeper than a read takes: lib3ds finds a node's parent by a call per "
    "level, and a node may have 1000 ancestors at most";

// Main chunk of the files the database creates.
inline constexpr std::uint16_t ToolkitMeshFileChunk = 0x4D4D;

struct N3dsMeshSettings {
    float masterScale = 1.0f;
    float lowShadowBias = 1.0f;
    float rayTraceBias = 1.0f;
    int shadowMapSize = 512;
    float shadowFilter = 3.0f;
    float ambient[3] = {0.39216f, 0.39216f, 0.39216f};
};

struct N3dsKeyframerSettings {
    int animationLength = 30;
};

struct N3dsBackground {
    float solid[3] = {0.0f, 0.0f, 0.0f};
};

struct N3dsFace {
    std::uint16_t points[3] = {0, 0, 0};
    std::uint16_t flags = 0;
};

struct N3dsMaterialGroup {
    NString name;
    std::vector<std::uint16_t> faces;
};

struct N3dsMesh {
    NString name;
    std::vector<float> vertices; // x, y, z per vertex
    std::vector<float> texels;   // u, v per texture vertex
    std::vector<N3dsFace> faces;
    std::vector<std::uint32_t> smoothing; // one mask per face
    std::vector<N3dsMaterialGroup> groups;
    float matrix[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    bool fast = false; // the object flag chunk 0x4014

    // Empties the record and sizes it: every array zero-filled, texture vertices only when wanted. False,
    // with the refusal noted (NoteMemoryRefusal) and the record as it was, when memory refuses one.
    bool Init(int vertexCount, int faceCount, bool withTexels);
    int GetVertexCount() const { return static_cast<int>(vertices.size() / 3); }
    int GetFaceCount() const { return static_cast<int>(faces.size()); }
};

// Tiling of a texture map: repeated, clamped with decal, or decal alone.
enum N3dsTiling : int { ToolkitTilingRepeat = 1, ToolkitTilingClamp = 2, ToolkitTilingDecal = 3 };

struct N3dsTextureMap {
    NString name;
    float percent = 0.0f; // fraction 0 to 1
    float uScale = 1.0f;
    float vScale = 1.0f;
    float uOffset = 0.0f;
    float vOffset = 0.0f;
    float rotation = 0.0f;
    int tiling = ToolkitTilingRepeat;
};

struct N3dsMaterial {
    NString name;
    float ambient[3] = {0.0f, 0.0f, 0.0f};
    float diffuse[3] = {0.0f, 0.0f, 0.0f};
    float specular[3] = {0.0f, 0.0f, 0.0f};
    // Fractions 0 to 1; the file stores whole percentages.
    float shininess = 0.0f;
    float shininessStrength = 0.0f;
    float transparency = 0.0f;
    float selfIllumination = 0.0f;
    bool twoSided = false;
    bool hasMap1 = false;
    bool hasMap2 = false;
    N3dsTextureMap map1;
    N3dsTextureMap map2;
};

struct N3dsLight {
    NString name;
    bool spot = false;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float color[3] = {1.0f, 1.0f, 1.0f};
    float multiplier = 1.0f;
    float hotspot = 0.0f;
    float falloff = 45.0f;
    float target[3] = {1.0f, 1.0f, 1.0f};
    // A spot's projected bitmap, when it has one (read only: lib3ds writes the chunk too short).
    bool projector = false;
    NString projectorName;
    // Resets to the omni defaults; a spot starts with hotspot 0, falloff 45 and target (1, 1, 1).
    void Init(bool isSpot);
};

struct N3dsCamera {
    NString name;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float target[3] = {1.0f, 1.0f, 1.0f};
    float roll = 0.0f;
    float fov = 45.0f; // degrees
    float nearRange = 10.0f;
    float farRange = 1000.0f;
};

struct N3dsKeyHeader {
    std::int32_t frame = 0;
    std::uint16_t flags = 0;
    float tension = 0.0f;
    float continuity = 0.0f;
    float bias = 0.0f;
    float easeTo = 0.0f;
    float easeFrom = 0.0f;
};

struct N3dsVectorKey {
    N3dsKeyHeader header;
    float value[3] = {0.0f, 0.0f, 0.0f};
};

struct N3dsRotationKey {
    N3dsKeyHeader header;
    float angle = 0.0f; // radians
    float axis[3] = {0.0f, 0.0f, 1.0f};
};

struct N3dsScalarKey {
    N3dsKeyHeader header;
    float value = 0.0f;
};

enum class N3dsMotionKind : int { Mesh, Omni, Spot, Camera };

// Key counts of a keyframer node's tracks; those a kind does not have stay 0.
struct N3dsTrackCounts {
    int position = 0;
    int rotation = 0;
    int scale = 0;
    int color = 0;
    int hotspot = 0;
    int falloff = 0;
    int roll = 0;
    int fov = 0;
    int target = 0;
};

struct N3dsMotion {
    N3dsMotionKind kind = N3dsMotionKind::Mesh;
    NString name;
    NString parent; // parent reference: a name, or "$$$DUMMY." and an instance name
    NString instance;
    // Object nodes: the pivot, in the mesh's own (file) axes.
    float pivot[3] = {0.0f, 0.0f, 0.0f};
    float boundsMin[3] = {0.0f, 0.0f, 0.0f};
    float boundsMax[3] = {0.0f, 0.0f, 0.0f};
    // Spots and cameras: the target's parent reference.
    NString targetParent;
    std::vector<N3dsVectorKey> position;
    std::vector<N3dsRotationKey> rotation;
    std::vector<N3dsVectorKey> scale;
    std::vector<N3dsVectorKey> color;
    std::vector<N3dsScalarKey> hotspot;
    std::vector<N3dsScalarKey> falloff;
    std::vector<N3dsScalarKey> roll;
    std::vector<N3dsScalarKey> fov;
    std::vector<N3dsVectorKey> target;

    // Empties the record and sizes every track by its count; new keys hold position 0, rotation 0 about
    // (0, 0, 1), scale 1, field of view 60, everything else 0. False, with the refusal noted
    // (NoteMemoryRefusal) and the record as it was, when memory refuses one.
    bool Init(N3dsMotionKind motionKind, const N3dsTrackCounts& counts);
};

// A .3ds file opened for writing (or reading); closed by Close or the destructor.
class NToolkitFile3ds {
public:
    NToolkitFile3ds() = default;
    NToolkitFile3ds(const NToolkitFile3ds&) = delete;
    NToolkitFile3ds& operator=(const NToolkitFile3ds&) = delete;
    ~NToolkitFile3ds();

    // Starts a new file that replaces the path's file at Close (NFileReplacement); false when it cannot be
    // created (GetFailureText says why).
    bool Create(const char* path);
    // Opens the file read-only; false when it cannot be opened.
    bool Open(const char* path);
    // False when the file could not be flushed, closed and put in place (or none was open); a created file
    // that fails leaves the old one as it was.
    bool Close();
    // Drops a created file: the old one stays as it was.
    void Discard();
    // Hands what is buffered to the system; false when a write failed (its reason noted). Close still puts
    // the file in place.
    bool Flush();
    // Records that a write of the created file failed with the errno value (see
    // NFileReplacement::NoteWriteFailure), unless an earlier failure was recorded.
    void NoteWriteFailure(int number);
    bool IsOpen() const { return file != nullptr; }
    const NString& GetPath() const { return path; }
    std::FILE* GetHandle() const { return file; }
    const NString& GetFailureText() const { return replacement.GetMessage(); }
    // The replacement of the file written: why it was refused, and the notice it gave.
    const NFileReplacement& GetReplacement() const { return replacement; }

private:
    NFileReplacement replacement;
    std::FILE* file = nullptr;
    NString path;
};

// The chunk database of one .3ds file.
class NToolkit3ds {
public:
    NToolkit3ds();
    NToolkit3ds(const NToolkit3ds&) = delete;
    NToolkit3ds& operator=(const NToolkit3ds&) = delete;
    ~NToolkit3ds();

    // A new, empty mesh file (main chunk 0x4D4D) with the default settings; the former content released.
    bool Create();
    void Release();
    bool IsCreated() const;

    bool HasError() const { return errorPending; }
    const char* GetErrorText() const { return errorText; }
    // Whether the pending error is memory refused.
    bool IsShortOfMemory() const;
    // Whether the pending error is a file that ends before its chunks do (the text says where).
    bool IsFileCut() const { return errorPending && errorCut; }
    void ClearError();

    bool PutMeshSettings(const N3dsMeshSettings& settings);
    bool PutKeyframerSettings(const N3dsKeyframerSettings& settings);
    bool PutBackground(const N3dsBackground& background);
    bool PutMesh(const N3dsMesh& mesh);
    bool PutMaterial(const N3dsMaterial& material);
    bool PutLight(const N3dsLight& light);
    bool PutCamera(const N3dsCamera& camera);
    // Keyframer nodes are numbered in put order; parent references are resolved by Write.
    bool PutMotion(const N3dsMotion& motion);

    // Writes the whole file to the open file; false (with the error state set) on any write error.
    bool Write(NToolkitFile3ds& file);

    // ---- Reading ----
    // Reads the whole open file into a new database: the bytes are taken into memory, checked (chunks
    // inside their parents, counts within their chunks, no parent cycle) and lib3ds is handed a copy
    // holding only the chunks the getters below hand out (Prepare3dsImage), so that none of its reads
    // fails or passes the image. False, with the error text "File is corrupted", for a file that fails, or
    // ToolkitTooManyRecordsText for one whose lists lib3ds would take too long to build, or
    // ToolkitNodesTooDeepText for one whose keyframer nodes nest too deep for lib3ds's calls. A file that
    // ends before its chunks do fails with "The 3DS file ends <where>; the file is cut." (IsFileCut), an
    // empty one with "The 3DS file is empty." (IsFileCut too).
    bool Read(NToolkitFile3ds& file);
    bool ReadImage(const unsigned char* data, std::size_t size);

    bool GetMeshSettings(N3dsMeshSettings& settings) const;
    bool GetKeyframerSettings(N3dsKeyframerSettings& settings) const;
    bool GetBackground(N3dsBackground& background) const;
    int CountMeshes() const;
    // Faces naming a point at or beyond the point count are dropped (their number in dropped); texture
    // vertices only when there are as many as points; material groups rebuilt from the faces' material
    // names in order of first face; no smoothing array when no face has a group.
    bool GetMesh(int index, N3dsMesh& mesh, int& dropped) const;
    // The mesh's name alone.
    bool GetMeshName(int index, NString& name) const;
    int CountMaterials() const;
    bool GetMaterial(int index, N3dsMaterial& material) const;
    int CountLights(bool spot) const;
    // False, with the refusal noted and the record as it was, when memory refuses a name.
    bool GetLight(bool spot, int index, N3dsLight& light) const;
    int CountCameras() const;
    bool GetCamera(int index, N3dsCamera& camera) const;
    // Keyframer nodes of a kind in file order. A parent is its name, followed by "." and the instance name
    // for an object node that has one; a light node is a spot when the light of its name is one or a spot
    // target of its name exists; targets pair with their light or camera by name.
    int CountMotions(N3dsMotionKind kind) const;
    bool GetMotion(N3dsMotionKind kind, int index, N3dsMotion& motion) const;

private:
    struct Database;

    bool Fail(const char* text);
    bool Ready();
    // The keyframer nodes of the read file by kind, and the spot and camera targets, collected once.
    void CollectNodes() const;
    // Links the keyframer nodes into their parents, parents first.
    bool LinkMotionNodes();

    std::unique_ptr<Database> database;
    bool errorPending = false;
    bool errorCut = false;
    NString errorText;
};

} // namespace zyn
