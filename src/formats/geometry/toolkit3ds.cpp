// The .3ds chunk database over lib3ds: records copied into lib3ds's structures, keyframer nodes linked into
// their parents by name at write time, and the file written through io callbacks on our open file.
#include "formats/geometry/toolkit3ds.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

// lib3ds's headers come from a system include folder, so their warnings stay out of -Werror.
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/io.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/tracks.h>

namespace zyn {

namespace {

constexpr Lib3dsWord NoParentId = 65535;
// lib3ds keeps names in 64-byte fields.
constexpr int Lib3dsNameSize = 64;

void CopyName(char* destination, const char* text) {
    std::size_t length = text != nullptr ? std::strlen(text) : 0;
    length = std::min<std::size_t>(length, Lib3dsNameSize - 1);
    if (length > 0) {
        std::memcpy(destination, text, length);
    }
    destination[length] = '\0';
}

void Copy3(float* destination, const float* source) {
    destination[0] = source[0];
    destination[1] = source[1];
    destination[2] = source[2];
}

void SetTcb(Lib3dsTcb& tcb, const N3dsKeyHeader& header) {
    tcb.frame = header.frame;
    tcb.flags = header.flags;
    tcb.tens = header.tension;
    tcb.cont = header.continuity;
    tcb.bias = header.bias;
    tcb.ease_to = header.easeTo;
    tcb.ease_from = header.easeFrom;
}

// Each track is built as a list in key order, linked directly: lib3ds's insertion walks the list per key.
bool FillVectorTrack(Lib3dsLin3Track& track, const std::vector<N3dsVectorKey>& keys) {
    Lib3dsLin3Key** tail = &track.keyL;
    for (const N3dsVectorKey& key : keys) {
        Lib3dsLin3Key* made = lib3ds_lin3_key_new();
        if (made == nullptr) {
            return false;
        }
        SetTcb(made->tcb, key.header);
        Copy3(made->value, key.value);
        *tail = made;
        tail = &made->next;
    }
    return true;
}

bool FillScalarTrack(Lib3dsLin1Track& track, const std::vector<N3dsScalarKey>& keys) {
    Lib3dsLin1Key** tail = &track.keyL;
    for (const N3dsScalarKey& key : keys) {
        Lib3dsLin1Key* made = lib3ds_lin1_key_new();
        if (made == nullptr) {
            return false;
        }
        SetTcb(made->tcb, key.header);
        made->value = key.value;
        *tail = made;
        tail = &made->next;
    }
    return true;
}

bool FillRotationTrack(Lib3dsQuatTrack& track, const std::vector<N3dsRotationKey>& keys) {
    Lib3dsQuatKey** tail = &track.keyL;
    for (const N3dsRotationKey& key : keys) {
        Lib3dsQuatKey* made = lib3ds_quat_key_new();
        if (made == nullptr) {
            return false;
        }
        SetTcb(made->tcb, key.header);
        made->angle = key.angle;
        Copy3(made->axis, key.axis);
        *tail = made;
        tail = &made->next;
    }
    return true;
}

void SetMap(Lib3dsTextureMap& map, const N3dsTextureMap& source) {
    CopyName(map.name, source.name);
    map.percent = source.percent;
    map.scale[0] = source.uScale;
    map.scale[1] = source.vScale;
    map.offset[0] = source.uOffset;
    map.offset[1] = source.vOffset;
    map.rotation = source.rotation;
    map.flags = 0;
    if (source.tiling == ToolkitTilingClamp) {
        map.flags |= LIB3DS_DECALE | LIB3DS_NO_TILE;
    } else if (source.tiling == ToolkitTilingDecal) {
        map.flags |= LIB3DS_DECALE;
    }
}

// The file image lib3ds writes into: it seeks back to patch chunk lengths, so the image grows in place and
// reaches the file in one write.
struct MemoryImage {
    std::vector<unsigned char> bytes;
    std::size_t position = 0;
    bool failed = false;
};

Lib3dsBool ImageError(void* self) {
    return static_cast<MemoryImage*>(self)->failed ? LIB3DS_TRUE : LIB3DS_FALSE;
}
long ImageSeek(void* self, long offset, Lib3dsIoSeek origin) {
    MemoryImage& image = *static_cast<MemoryImage*>(self);
    const long base = origin == LIB3DS_SEEK_SET   ? 0
                      : origin == LIB3DS_SEEK_CUR ? static_cast<long>(image.position)
                                                  : static_cast<long>(image.bytes.size());
    if (offset < -base || offset > LONG_MAX - base) {
        image.failed = true;
        return -1;
    }
    image.position = static_cast<std::size_t>(base + offset);
    return 0;
}
long ImageTell(void* self) {
    return static_cast<long>(static_cast<MemoryImage*>(self)->position);
}
std::size_t ImageRead(void* self, void* buffer, std::size_t size) {
    (void)self;
    (void)buffer;
    (void)size;
    return 0;
}
std::size_t ImageWrite(void* self, const void* buffer, std::size_t size) {
    MemoryImage& image = *static_cast<MemoryImage*>(self);
    if (image.failed) {
        return 0;
    }
    try {
        if (image.position + size > image.bytes.size()) {
            image.bytes.resize(image.position + size);
        }
    } catch (const std::bad_alloc&) {
        image.failed = true;
        return 0;
    }
    if (size > 0) {
        std::memcpy(image.bytes.data() + image.position, buffer, size);
    }
    image.position += size;
    return size;
}

std::uint16_t ReadWord(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t ReadDword(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void WriteDword(unsigned char* p, std::uint32_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
    p[3] = static_cast<unsigned char>(value >> 24);
}

constexpr std::uint16_t MeshDataChunk = 0x3D3D;
constexpr std::uint16_t MaterialChunk = 0xAFFF;
constexpr std::uint16_t SelfIlluminationChunk = 0xA084;
constexpr std::uint16_t IntPercentageChunk = 0x0030;
constexpr std::size_t ChunkHeaderSize = 6;
constexpr std::size_t SelfIlluminationSize = 2 * ChunkHeaderSize + 2;

// The offsets just past each child chunk of id within [begin, end) of the image; false when a child's
// length does not fit.
bool ChildEnds(const std::vector<unsigned char>& image, std::size_t begin, std::size_t end, std::uint16_t id,
               std::vector<std::size_t>& found) {
    for (std::size_t at = begin; at + ChunkHeaderSize <= end;) {
        const std::uint32_t length = ReadDword(&image[at + 2]);
        if (length < ChunkHeaderSize || length > end - at) {
            return false;
        }
        if (ReadWord(&image[at]) == id) {
            found.push_back(at + length);
        }
        at += length;
    }
    return true;
}

// lib3ds does not write a material's self-illumination percentage (0xA084): the chunk is added at the end of
// each material entry of the image, in material order, and the lengths of the chunks around it grow.
bool AddSelfIllumination(std::vector<unsigned char>& image, const std::vector<float>& fractions) {
    if (fractions.empty()) {
        return true;
    }
    const std::size_t size = image.size();
    std::vector<std::size_t> dataEnds;
    if (size < ChunkHeaderSize || ReadDword(&image[2]) != size ||
        !ChildEnds(image, ChunkHeaderSize, size, MeshDataChunk, dataEnds) || dataEnds.size() != 1) {
        return false;
    }
    // The mesh data's start: walk again to the chunk that ends there.
    std::size_t data = ChunkHeaderSize;
    while (data + ReadDword(&image[data + 2]) != dataEnds[0]) {
        data += ReadDword(&image[data + 2]);
    }
    std::vector<std::size_t> ends;
    if (!ChildEnds(image, data + ChunkHeaderSize, dataEnds[0], MaterialChunk, ends) ||
        ends.size() != fractions.size()) {
        return false;
    }
    const std::size_t added = SelfIlluminationSize * ends.size();
    std::vector<unsigned char> out;
    out.reserve(size + added);
    std::size_t copied = 0;
    for (std::size_t k = 0; k < ends.size(); ++k) {
        out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(copied),
                   image.begin() + static_cast<std::ptrdiff_t>(ends[k]));
        copied = ends[k];
        const float fraction = std::clamp(fractions[k], 0.0f, 1.0f);
        const auto percent = static_cast<std::uint16_t>(std::lround(fraction * 100.0f));
        const unsigned char chunk[SelfIlluminationSize] = {
            static_cast<unsigned char>(SelfIlluminationChunk & 0xFF),
            static_cast<unsigned char>(SelfIlluminationChunk >> 8),
            static_cast<unsigned char>(SelfIlluminationSize),
            0,
            0,
            0,
            static_cast<unsigned char>(IntPercentageChunk),
            0,
            static_cast<unsigned char>(ChunkHeaderSize + 2),
            0,
            0,
            0,
            static_cast<unsigned char>(percent & 0xFF),
            static_cast<unsigned char>(percent >> 8)};
        out.insert(out.end(), chunk, chunk + SelfIlluminationSize);
    }
    out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(copied), image.end());
    // Lengths: the main chunk, the mesh data and each material entry.
    WriteDword(&out[2], static_cast<std::uint32_t>(out.size()));
    const std::uint32_t dataLength = ReadDword(&out[data + 2]) + static_cast<std::uint32_t>(added);
    WriteDword(&out[data + 2], dataLength);
    for (std::size_t at = data + ChunkHeaderSize; at + ChunkHeaderSize <= data + dataLength;) {
        std::uint32_t length = ReadDword(&out[at + 2]);
        if (ReadWord(&out[at]) == MaterialChunk) {
            length += static_cast<std::uint32_t>(SelfIlluminationSize);
            WriteDword(&out[at + 2], length);
        }
        at += length;
    }
    image.swap(out);
    return true;
}

} // namespace

// ---- Records ----

void N3dsMesh::Init(int vertexCount, int faceCount, bool withTexels) {
    name.Empty();
    vertexCount = std::max(vertexCount, 0);
    faceCount = std::max(faceCount, 0);
    vertices.assign(static_cast<std::size_t>(vertexCount) * 3, 0.0f);
    texels.assign(withTexels ? static_cast<std::size_t>(vertexCount) * 2 : 0, 0.0f);
    faces.assign(static_cast<std::size_t>(faceCount), N3dsFace{});
    smoothing.assign(static_cast<std::size_t>(faceCount), 0);
    groups.clear();
    static const float identity[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    std::memcpy(matrix, identity, sizeof(matrix));
    fast = false;
}

void N3dsLight::Init(bool isSpot) {
    *this = N3dsLight{};
    spot = isSpot;
}

void N3dsMotion::Init(N3dsMotionKind motionKind, const N3dsTrackCounts& counts) {
    *this = N3dsMotion{};
    kind = motionKind;
    auto sized = [](int count) { return static_cast<std::size_t>(std::max(count, 0)); };
    position.resize(sized(counts.position));
    rotation.resize(sized(counts.rotation));
    N3dsVectorKey unit;
    unit.value[0] = unit.value[1] = unit.value[2] = 1.0f;
    scale.assign(sized(counts.scale), unit);
    color.resize(sized(counts.color));
    hotspot.resize(sized(counts.hotspot));
    falloff.resize(sized(counts.falloff));
    roll.resize(sized(counts.roll));
    N3dsScalarKey sixty;
    sixty.value = 60.0f;
    fov.assign(sized(counts.fov), sixty);
    target.resize(sized(counts.target));
}

// ---- File ----

NToolkitFile3ds::~NToolkitFile3ds() {
    Close();
}

bool NToolkitFile3ds::Create(const char* fileName) {
    Close();
    if (fileName == nullptr || *fileName == '\0') {
        return false;
    }
    file = std::fopen(fileName, "wb");
    if (file == nullptr) {
        return false;
    }
    path = fileName;
    return true;
}

bool NToolkitFile3ds::Close() {
    if (file == nullptr) {
        return false;
    }
    bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
    bool closed = std::fclose(file) == 0;
    file = nullptr;
    return flushed && closed;
}

// ---- Database ----

// One keyframer node waiting to be linked: the lib3ds node, its parent reference and, once resolved, the
// index of its parent.
struct PendingNode {
    Lib3dsNode* node;
    NString parent;
    bool isTarget;
};

struct NToolkit3ds::Database {
    Lib3dsFile* file = nullptr;
    Lib3dsMesh* lastMesh = nullptr;
    Lib3dsMaterial* lastMaterial = nullptr;
    Lib3dsLight* lastLight = nullptr;
    Lib3dsCamera* lastCamera = nullptr;
    std::vector<PendingNode> nodes;
    // Self-illumination of each material, in put order.
    std::vector<float> selfIllumination;
    bool linked = false;

    ~Database() {
        if (!linked) {
            for (PendingNode& pending : nodes) {
                lib3ds_node_free(pending.node);
            }
        }
        if (file != nullptr) {
            lib3ds_file_free(file);
        }
    }
};

NToolkit3ds::NToolkit3ds() = default;

NToolkit3ds::~NToolkit3ds() = default;

bool NToolkit3ds::Fail(const char* text) {
    if (!errorPending) {
        errorPending = true;
        errorText = text;
    }
    return false;
}

void NToolkit3ds::ClearError() {
    errorPending = false;
    errorText.Empty();
}

bool NToolkit3ds::IsCreated() const {
    return database != nullptr && database->file != nullptr;
}

bool NToolkit3ds::Ready() {
    if (!IsCreated()) {
        return Fail("No database created");
    }
    if (database->linked) {
        return Fail("The database was written already");
    }
    return true;
}

void NToolkit3ds::Release() {
    database.reset();
}

bool NToolkit3ds::Create() {
    Release();
    database.reset(new (std::nothrow) Database);
    if (database == nullptr) {
        return Fail("Out of memory");
    }
    database->file = lib3ds_file_new();
    if (database->file == nullptr) {
        database.reset();
        return Fail("Out of memory");
    }
    // The defaults of a new file in place of lib3ds's zeros.
    return PutMeshSettings(N3dsMeshSettings{}) && PutKeyframerSettings(N3dsKeyframerSettings{});
}

bool NToolkit3ds::PutMeshSettings(const N3dsMeshSettings& settings) {
    if (!Ready()) {
        return false;
    }
    Lib3dsFile* file = database->file;
    file->master_scale = settings.masterScale;
    file->shadow.lo_bias = settings.lowShadowBias;
    file->shadow.ray_bias = settings.rayTraceBias;
    file->shadow.map_size = static_cast<Lib3dsIntw>(std::clamp(settings.shadowMapSize, -32768, 32767));
    file->shadow.filter = settings.shadowFilter;
    Copy3(file->ambient, settings.ambient);
    return true;
}

bool NToolkit3ds::PutKeyframerSettings(const N3dsKeyframerSettings& settings) {
    if (!Ready()) {
        return false;
    }
    database->file->frames = settings.animationLength;
    database->file->segment_from = 0;
    database->file->segment_to = settings.animationLength;
    return true;
}

bool NToolkit3ds::PutBackground(const N3dsBackground& background) {
    if (!Ready()) {
        return false;
    }
    database->file->background.solid.use = LIB3DS_TRUE;
    Copy3(database->file->background.solid.col, background.solid);
    return true;
}

bool NToolkit3ds::PutMesh(const N3dsMesh& mesh) {
    if (!Ready()) {
        return false;
    }
    const int vertexCount = mesh.GetVertexCount();
    const int faceCount = mesh.GetFaceCount();
    if (vertexCount > ToolkitMaxCount || faceCount > ToolkitMaxCount) {
        return Fail("Mesh has more than 65535 vertices or faces");
    }
    if (mesh.smoothing.size() != mesh.faces.size() ||
        (!mesh.texels.empty() && mesh.texels.size() != static_cast<std::size_t>(vertexCount) * 2)) {
        return Fail("Mesh arrays differ in length");
    }
    Lib3dsMesh* made = lib3ds_mesh_new(mesh.name);
    if (made == nullptr) {
        return Fail("Out of memory");
    }
    CopyName(made->name, mesh.name);
    bool allocated = (vertexCount == 0 || lib3ds_mesh_new_point_list(made, vertexCount)) &&
                     (mesh.texels.empty() || lib3ds_mesh_new_texel_list(made, vertexCount)) &&
                     (faceCount == 0 || lib3ds_mesh_new_face_list(made, faceCount));
    if (!allocated) {
        lib3ds_mesh_free(made);
        return Fail("Out of memory");
    }
    for (int i = 0; i < vertexCount; ++i) {
        Copy3(made->pointL[i].pos, &mesh.vertices[static_cast<std::size_t>(i) * 3]);
    }
    if (!mesh.texels.empty()) {
        std::memcpy(made->texelL, mesh.texels.data(), mesh.texels.size() * sizeof(float));
    }
    for (int i = 0; i < faceCount; ++i) {
        Lib3dsFace& face = made->faceL[i];
        const N3dsFace& source = mesh.faces[static_cast<std::size_t>(i)];
        face.points[0] = source.points[0];
        face.points[1] = source.points[1];
        face.points[2] = source.points[2];
        face.flags = source.flags;
        face.smoothing = mesh.smoothing[static_cast<std::size_t>(i)];
    }
    // Material groups become the faces' material names, which lib3ds groups again when writing.
    for (const N3dsMaterialGroup& group : mesh.groups) {
        for (std::uint16_t face : group.faces) {
            if (face < faceCount) {
                CopyName(made->faceL[face].material, group.name);
            }
        }
    }
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            made->matrix[row][column] = mesh.matrix[row][column];
        }
    }
    if (mesh.fast) {
        made->object_flags |= LIB3DS_OBJECT_FAST;
    }
    Lib3dsMesh*& last = database->lastMesh;
    (last != nullptr ? last->next : database->file->meshes) = made;
    last = made;
    return true;
}

bool NToolkit3ds::PutMaterial(const N3dsMaterial& material) {
    if (!Ready()) {
        return false;
    }
    Lib3dsMaterial* made = lib3ds_material_new();
    if (made == nullptr) {
        return Fail("Out of memory");
    }
    CopyName(made->name, material.name);
    Copy3(made->ambient, material.ambient);
    Copy3(made->diffuse, material.diffuse);
    Copy3(made->specular, material.specular);
    made->shininess = material.shininess;
    made->shin_strength = material.shininessStrength;
    made->transparency = material.transparency;
    made->self_ilpct = material.selfIllumination;
    made->two_sided = material.twoSided ? LIB3DS_TRUE : LIB3DS_FALSE;
    if (material.hasMap1) {
        SetMap(made->texture1_map, material.map1);
    }
    if (material.hasMap2) {
        SetMap(made->texture2_map, material.map2);
    }
    try {
        database->selfIllumination.push_back(material.selfIllumination);
    } catch (const std::bad_alloc&) {
        lib3ds_material_free(made);
        return Fail("Out of memory");
    }
    Lib3dsMaterial*& last = database->lastMaterial;
    (last != nullptr ? last->next : database->file->materials) = made;
    last = made;
    return true;
}

bool NToolkit3ds::PutLight(const N3dsLight& light) {
    if (!Ready()) {
        return false;
    }
    Lib3dsLight* made = lib3ds_light_new(light.name);
    if (made == nullptr) {
        return Fail("Out of memory");
    }
    CopyName(made->name, light.name);
    made->spot_light = light.spot ? LIB3DS_TRUE : LIB3DS_FALSE;
    Copy3(made->position, light.position);
    Copy3(made->color, light.color);
    made->multiplier = light.multiplier;
    made->hot_spot = light.hotspot;
    made->fall_off = light.falloff;
    Copy3(made->spot, light.target);
    Lib3dsLight*& last = database->lastLight;
    (last != nullptr ? last->next : database->file->lights) = made;
    last = made;
    return true;
}

bool NToolkit3ds::PutCamera(const N3dsCamera& camera) {
    if (!Ready()) {
        return false;
    }
    Lib3dsCamera* made = lib3ds_camera_new(camera.name);
    if (made == nullptr) {
        return Fail("Out of memory");
    }
    CopyName(made->name, camera.name);
    Copy3(made->position, camera.position);
    Copy3(made->target, camera.target);
    made->roll = camera.roll;
    made->fov = camera.fov;
    made->near_range = camera.nearRange;
    made->far_range = camera.farRange;
    Lib3dsCamera*& last = database->lastCamera;
    (last != nullptr ? last->next : database->file->cameras) = made;
    last = made;
    return true;
}

bool NToolkit3ds::PutMotion(const N3dsMotion& motion) {
    if (!Ready()) {
        return false;
    }
    const bool hasTarget = motion.kind == N3dsMotionKind::Spot || motion.kind == N3dsMotionKind::Camera;
    // Node ids are words and 65535 means "no parent".
    if (database->nodes.size() + (hasTarget ? 2 : 1) > NoParentId) {
        return Fail("Too many keyframer nodes");
    }
    Lib3dsNode* made = nullptr;
    Lib3dsNode* target = nullptr;
    bool filled = true;
    switch (motion.kind) {
    case N3dsMotionKind::Mesh:
        made = lib3ds_node_new_object();
        if (made != nullptr) {
            Lib3dsObjectData& data = made->data.object;
            CopyName(data.instance, motion.instance);
            Copy3(data.bbox_min, motion.boundsMin);
            Copy3(data.bbox_max, motion.boundsMax);
            filled = FillVectorTrack(data.pos_track, motion.position) &&
                     FillRotationTrack(data.rot_track, motion.rotation) &&
                     FillVectorTrack(data.scl_track, motion.scale);
        }
        break;
    case N3dsMotionKind::Omni:
    case N3dsMotionKind::Spot:
        made = lib3ds_node_new_light();
        if (made != nullptr) {
            Lib3dsLightData& data = made->data.light;
            filled = FillVectorTrack(data.pos_track, motion.position) &&
                     FillVectorTrack(data.col_track, motion.color) &&
                     FillScalarTrack(data.hotspot_track, motion.hotspot) &&
                     FillScalarTrack(data.falloff_track, motion.falloff) &&
                     FillScalarTrack(data.roll_track, motion.roll);
        }
        if (motion.kind == N3dsMotionKind::Spot) {
            target = lib3ds_node_new_spot();
            filled =
                filled && target != nullptr && FillVectorTrack(target->data.spot.pos_track, motion.target);
        }
        break;
    case N3dsMotionKind::Camera:
        made = lib3ds_node_new_camera();
        if (made != nullptr) {
            Lib3dsCameraData& data = made->data.camera;
            filled = FillVectorTrack(data.pos_track, motion.position) &&
                     FillScalarTrack(data.fov_track, motion.fov) &&
                     FillScalarTrack(data.roll_track, motion.roll);
        }
        target = lib3ds_node_new_target();
        filled = filled && target != nullptr && FillVectorTrack(target->data.target.pos_track, motion.target);
        break;
    }
    if (made == nullptr || !filled) {
        if (made != nullptr) {
            lib3ds_node_free(made);
        }
        if (target != nullptr) {
            lib3ds_node_free(target);
        }
        return Fail("Out of memory");
    }
    CopyName(made->name, motion.name);
    try {
        std::vector<PendingNode>& nodes = database->nodes;
        if (nodes.capacity() < nodes.size() + 2) {
            nodes.reserve(std::max<std::size_t>(nodes.capacity() * 2, nodes.size() + 2));
        }
    } catch (const std::bad_alloc&) {
        lib3ds_node_free(made);
        if (target != nullptr) {
            lib3ds_node_free(target);
        }
        return Fail("Out of memory");
    }
    database->nodes.push_back(PendingNode{made, motion.parent, false});
    if (target != nullptr) {
        CopyName(target->name, motion.name);
        database->nodes.push_back(PendingNode{target, motion.targetParent, true});
    }
    return true;
}

bool NToolkit3ds::LinkMotionNodes() {
    std::vector<PendingNode>& nodes = database->nodes;
    const int count = static_cast<int>(nodes.size());
    // References: the name of an object, light or camera node, "$$$DUMMY." and the instance of a dummy;
    // the first node of a reference wins.
    std::unordered_map<std::string, int> references;
    references.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Lib3dsNode* node = nodes[static_cast<std::size_t>(i)].node;
        node->node_id = static_cast<Lib3dsWord>(i);
        if (nodes[static_cast<std::size_t>(i)].isTarget) {
            continue;
        }
        std::string key = node->name;
        if (node->type == LIB3DS_OBJECT_NODE && key == ToolkitDummyName) {
            key = std::string(ToolkitDummyPrefix) + node->data.object.instance;
        }
        references.emplace(std::move(key), i);
    }
    std::vector<int> parents(static_cast<std::size_t>(count), -1);
    for (int i = 0; i < count; ++i) {
        const NString& reference = nodes[static_cast<std::size_t>(i)].parent;
        if (!reference.IsEmpty()) {
            auto found = references.find(std::string(reference.Buffer()));
            if (found != references.end() && found->second != i) {
                parents[static_cast<std::size_t>(i)] = found->second;
            }
        }
    }
    // Parents first: each node's chain of unlinked ancestors is linked from the top down; a chain that
    // comes back to itself is cut at its top.
    enum : char { Unvisited, OnChain, Linked };
    std::vector<char> state(static_cast<std::size_t>(count), Unvisited);
    std::vector<Lib3dsNode*> lastChild(static_cast<std::size_t>(count), nullptr);
    Lib3dsNode* lastRoot = nullptr;
    std::vector<int> chain;
    for (int i = 0; i < count; ++i) {
        chain.clear();
        int j = i;
        while (j >= 0 && state[static_cast<std::size_t>(j)] == Unvisited) {
            state[static_cast<std::size_t>(j)] = OnChain;
            chain.push_back(j);
            j = parents[static_cast<std::size_t>(j)];
        }
        if (j >= 0 && state[static_cast<std::size_t>(j)] == OnChain) {
            parents[static_cast<std::size_t>(chain.back())] = -1;
        }
        for (auto k = chain.rbegin(); k != chain.rend(); ++k) {
            Lib3dsNode* node = nodes[static_cast<std::size_t>(*k)].node;
            const int parent = parents[static_cast<std::size_t>(*k)];
            if (parent < 0) {
                node->parent_id = NoParentId;
                node->parent = nullptr;
                (lastRoot != nullptr ? lastRoot->next : database->file->nodes) = node;
                lastRoot = node;
            } else {
                Lib3dsNode* parentNode = nodes[static_cast<std::size_t>(parent)].node;
                node->parent_id = static_cast<Lib3dsWord>(parent);
                node->parent = parentNode;
                Lib3dsNode*& last = lastChild[static_cast<std::size_t>(parent)];
                (last != nullptr ? last->next : parentNode->childs) = node;
                last = node;
            }
            state[static_cast<std::size_t>(*k)] = Linked;
        }
    }
    database->linked = true;
    return true;
}

bool NToolkit3ds::Write(NToolkitFile3ds& file) {
    if (!Ready()) {
        return false;
    }
    if (!file.IsOpen()) {
        return Fail("File not open for writing");
    }
    try {
        LinkMotionNodes();
    } catch (const std::bad_alloc&) {
        return Fail("Out of memory");
    }
    MemoryImage image;
    Lib3dsIo* io = lib3ds_io_new(&image, &ImageError, &ImageSeek, &ImageTell, &ImageRead, &ImageWrite);
    if (io == nullptr) {
        return Fail("Out of memory");
    }
    const bool made = lib3ds_file_write(database->file, io) != LIB3DS_FALSE && !image.failed;
    lib3ds_io_free(io);
    if (!made) {
        return Fail("Out of memory");
    }
    try {
        if (!AddSelfIllumination(image.bytes, database->selfIllumination)) {
            return Fail("The file image is not as lib3ds writes it");
        }
    } catch (const std::bad_alloc&) {
        return Fail("Out of memory");
    }
    std::FILE* handle = file.GetHandle();
    if (std::fwrite(image.bytes.data(), 1, image.bytes.size(), handle) != image.bytes.size() ||
        std::fflush(handle) != 0) {
        return Fail("Error writing the file");
    }
    return true;
}

} // namespace zyn
