// The .3ds chunk database over lib3ds: records copied into lib3ds's structures, keyframer nodes linked into
// their parents by name at write time, and the file written through io callbacks on our open file.
#include "formats/geometry/toolkit3ds.h"
#include "foundation/memoryrefusal.h"

#include "formats/geometry/threedscheck.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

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

// Builds a .3ds database in lib3ds structures and writes it, or reads one and hands out copies of
// its records. Writing goes Create, the Put functions, then one Write, which links the keyframer
// nodes, has lib3ds fill a memory image, adds the self-illumination chunks and sends the image to
// the file. Reading goes through ReadImage, after which the Count and Get functions serve records
// by index. The linked flag divides the phases: once it is set, Ready refuses puts and writes. The
// first error text stays until ClearError.
constexpr Lib3dsWord NoParentId = 65535;
// lib3ds keeps names in 64-byte fields.
constexpr int Lib3dsNameSize = 64;

// Copies at most 63 bytes and adds the closing zero, so destination must be one of the 64-byte
// fields. A null text gives an empty name. Longer names are cut without notice: two that differ
// only after byte 63 become the same.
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

// ToHeader is the reverse of this copy; a field added to the key header belongs in both.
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
    // tail points at the link to fill next: first the track's keyL, then the next field of the
    // latest key. Frames are not compared, so the vector has to be in frame order already.
    Lib3dsLin3Key** tail = &track.keyL;
    for (const N3dsVectorKey& key : keys) {
        Lib3dsLin3Key* made = lib3ds_lin3_key_new();
        // The keys made so far stay linked to the track, so the caller gets rid of them by freeing
        // the node.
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

// Angle and axis go over unchanged; what each rotation is relative to is settled by whoever fills
// the record.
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
    // Clamp sets the decal and the no-tile bit, decal the first alone, and any other tiling leaves
    // 0, which repeats. ToMap tests the same combinations when reading, so the two change
    // together.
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
    // The place of the next write. It lies before the end of bytes while lib3ds goes back to patch
    // a length.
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
    // Tested without first forming the sum, which could overflow: the result can neither fall
    // below 0 nor pass LONG_MAX. With a base of 10, an offset of -12 is refused and -10 lands on
    // 0. A refusal leaves the position alone. A place beyond the end is allowed.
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
// This image is only ever written, so a read yields no bytes; lib3ds_io_new takes a read callback
// all the same.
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
    // The caller is lib3ds, which is C code, so no exception may pass through it: a shortage
    // becomes the failed flag and a count of 0.
    try {
        // Only a write past the end grows the image. Four bytes written at offset 2 of a 100-byte
        // image replace what was there and leave 100 bytes. A gap left by a seek beyond the end is
        // filled with zeros by resize.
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

// Put together low byte first, so neither the host's byte order nor the alignment of p matters:
// the bytes 0x84 0xA0 give 0xA084.
std::uint16_t ReadWord(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened to 32 bits before its shift; a top byte of 0x80 or more shifted by 24 would
// not fit a signed int.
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
// A chunk starts with a 2-byte id and a 4-byte length, and that length counts these 6 bytes and
// the child chunks too.
constexpr std::size_t ChunkHeaderSize = 6;
// The self-illumination chunk holds one percentage chunk with a 2-byte value: 6 + 6 + 2 = 14
// bytes.
constexpr std::size_t SelfIlluminationSize = 2 * ChunkHeaderSize + 2;

// The offsets just past each child chunk of id within [begin, end) of the image; false when a child's
// length does not fit.
bool ChildEnds(const std::vector<unsigned char>& image, std::size_t begin, std::size_t end, std::uint16_t id,
               std::vector<std::size_t>& found) {
    // begin has to be the start of the first child, past the parent's own header. The walk goes
    // from chunk to chunk without descending; a rest shorter than a header ends it without an
    // error.
    for (std::size_t at = begin; at + ChunkHeaderSize <= end;) {
        const std::uint32_t length = ReadDword(&image[at + 2]);
        // A length below 6 would stop the walk from getting past the header, and one above end -
        // at would lead out of the parent. at never passes end, so the subtraction cannot wrap.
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
    // Without materials the image is not even examined.
    if (fractions.empty()) {
        return true;
    }
    const std::size_t size = image.size();
    std::vector<std::size_t> dataEnds;
    // The main chunk has to span the whole image and hold exactly one mesh data chunk, since the
    // offsets below build on both. The changes are made in out, so a false result leaves the image
    // as it was.
    if (size < ChunkHeaderSize || ReadDword(&image[2]) != size ||
        !ChildEnds(image, ChunkHeaderSize, size, MeshDataChunk, dataEnds) || dataEnds.size() != 1) {
        return false;
    }
    // The mesh data's start: walk again to the chunk that ends there.
    std::size_t data = ChunkHeaderSize;
    // This ends at the latest at dataEnds[0], because ChildEnds has already walked the same
    // lengths and stopped there.
    while (data + ReadDword(&image[data + 2]) != dataEnds[0]) {
        data += ReadDword(&image[data + 2]);
    }
    std::vector<std::size_t> ends;
    // Fractions and material entries are paired by position, so their numbers have to agree.
    if (!ChildEnds(image, data + ChunkHeaderSize, dataEnds[0], MaterialChunk, ends) ||
        ends.size() != fractions.size()) {
        return false;
    }
    const std::size_t added = SelfIlluminationSize * ends.size();
    std::vector<unsigned char> out;
    out.reserve(size + added);
    std::size_t copied = 0;
    // Takes the image over in stretches, each up to the end of a material entry, and adds the 14
    // new bytes there, which makes them the entry's last child. copied marks how much of the image
    // has been taken; the rest follows after the loop.
    for (std::size_t k = 0; k < ends.size(); ++k) {
        out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(copied),
                   image.begin() + static_cast<std::ptrdiff_t>(ends[k]));
        copied = ends[k];
        const float fraction = std::clamp(fractions[k], 0.0f, 1.0f);
        // A fraction of 0.5 becomes 50. The clamp before it keeps percent between 0 and 100, so
        // the cast loses nothing.
        const auto percent = static_cast<std::uint16_t>(std::lround(fraction * 100.0f));
        // An outer header with length 14, an inner header with length 8, then the percentage, with
        // the low byte first in each number.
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
    // The insertions lie behind the mesh data's header, so data is still its offset in out. With
    // three materials added is 42: the main chunk and the mesh data each grow by 42, but a
    // material entry by 14.
    const std::uint32_t dataLength = ReadDword(&out[data + 2]) + static_cast<std::uint32_t>(added);
    WriteDword(&out[data + 2], dataLength);
    // An entry still carries its old length here, so the length is raised before it serves as the
    // step. Stepping by the old one would land on the inserted chunk instead of the next child.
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

bool N3dsMesh::Init(int vertexCount, int faceCount, bool withTexels) {
    // Negative counts are taken as 0. A vertex has 3 floats and its texture coordinates 2, so 100
    // vertices with texels make arrays of 300 and 200.
    vertexCount = std::max(vertexCount, 0);
    faceCount = std::max(faceCount, 0);
    // Sized aside first: memory refused leaves the record as it was.
    std::vector<float> sizedVertices;
    std::vector<float> sizedTexels;
    std::vector<N3dsFace> sizedFaces;
    std::vector<std::uint32_t> sizedSmoothing;
    try {
        sizedVertices.assign(static_cast<std::size_t>(vertexCount) * 3, 0.0f);
        sizedTexels.assign(withTexels ? static_cast<std::size_t>(vertexCount) * 2 : 0, 0.0f);
        sizedFaces.assign(static_cast<std::size_t>(faceCount), N3dsFace{});
        sizedSmoothing.assign(static_cast<std::size_t>(faceCount), 0);
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return false;
    }
    // The sizing is over, so the arrays can be swapped in together. Groups, matrix and the fast
    // flag are reset as well, for a record that is used again.
    name.Empty();
    vertices.swap(sizedVertices);
    texels.swap(sizedTexels);
    faces.swap(sizedFaces);
    smoothing.swap(sizedSmoothing);
    groups.clear();
    // Three rows for the axes and a fourth for the origin.
    static const float identity[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    std::memcpy(matrix, identity, sizeof(matrix));
    fast = false;
    return true;
}

// The assignment of a fresh record clears what an earlier use left. The flag has to be set after
// it, or the reset would undo it.
void N3dsLight::Init(bool isSpot) {
    *this = N3dsLight{};
    spot = isSpot;
}

bool N3dsMotion::Init(N3dsMotionKind motionKind, const N3dsTrackCounts& counts) {
    // Made aside first: memory refused leaves the record as it was.
    N3dsMotion made;
    made.kind = motionKind;
    // A negative count becomes an empty track; cast directly to an unsigned size it would turn
    // into a huge one.
    auto sized = [](int count) { return static_cast<std::size_t>(std::max(count, 0)); };
    try {
        made.position.resize(sized(counts.position));
        made.rotation.resize(sized(counts.rotation));
        // Scale keys start at 1 and field of view keys at 60, while the other tracks take the
        // defaults of their key types. These values stay in keys that a fill function does not
        // reach, such as those after a refused value.
        N3dsVectorKey unit;
        unit.value[0] = unit.value[1] = unit.value[2] = 1.0f;
        made.scale.assign(sized(counts.scale), unit);
        made.color.resize(sized(counts.color));
        made.hotspot.resize(sized(counts.hotspot));
        made.falloff.resize(sized(counts.falloff));
        made.roll.resize(sized(counts.roll));
        N3dsScalarKey sixty;
        sixty.value = 60.0f;
        made.fov.assign(sized(counts.fov), sixty);
        made.target.resize(sized(counts.target));
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return false;
    }
    *this = std::move(made);
    return true;
}

// ---- File ----

NToolkitFile3ds::~NToolkitFile3ds() {
    // The result of Close is lost here, so a caller who needs it has to call Close before the
    // object goes.
    Close();
}

// A file still open is closed first, even when the new name is then refused as null or empty.
bool NToolkitFile3ds::Create(const char* fileName) {
    Close();
    if (fileName == nullptr || *fileName == '\0') {
        return false;
    }
    file = replacement.OpenPathStream(fileName, "wb");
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
    // fflush comes first because buffered data may fail only when it is pushed out; ferror then
    // also catches an error of an earlier write. CloseStream is handed the joint outcome.
    const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
    return replacement.CloseStream(file, flushed);
}

void NToolkitFile3ds::Discard() {
    replacement.DiscardStream(file);
}

bool NToolkitFile3ds::Flush() {
    if (file == nullptr) {
        return false;
    }
    if (std::fflush(file) != 0) {
        // errno is passed on straight after the failed fflush, before another call can change it.
        NoteWriteFailure(errno);
        return false;
    }
    return std::ferror(file) == 0;
}

void NToolkitFile3ds::NoteWriteFailure(int number) {
    // A number already noted is kept, so the first cause is the one told.
    if (replacement.IsActive() && replacement.GetErrorNumber() == 0) {
        replacement.NoteWriteFailure(number);
    }
}

// ---- Database ----

// One keyframer node waiting to be linked: the lib3ds node, its parent reference and, once resolved, the
// index of its parent.
struct PendingNode {
    Lib3dsNode* node;
    NString parent;
    // A target hangs from a parent like other nodes, but no reference ever resolves to it.
    bool isTarget;
};

struct NToolkit3ds::Database {
    Lib3dsFile* file = nullptr;
    // These are the ends of lib3ds's linked lists. With them a put appends without walking the
    // list, and records stay in the order they were put.
    Lib3dsMesh* lastMesh = nullptr;
    Lib3dsMaterial* lastMaterial = nullptr;
    Lib3dsLight* lastLight = nullptr;
    Lib3dsCamera* lastCamera = nullptr;
    // The nodes in this list belong to it until linked is set; from then on they belong to the
    // tree in file.
    std::vector<PendingNode> nodes;
    // Self-illumination of each material, in put order.
    std::vector<float> selfIllumination;
    // Set by LinkMotionNodes and by ReadImage. It is not cleared again; Create starts over with a
    // new Database.
    bool linked = false;
    // Keyframer nodes of a read file by kind, and targets by name (CollectNodes).
    bool collected = false;
    std::vector<const Lib3dsNode*> meshNodes, omniNodes, spotNodes, cameraNodes;
    std::unordered_map<std::string, const Lib3dsNode*> spotTargets, cameraTargets;
    // Records of a read file by position (IndexRecords), so that getting each by index costs no list walk.
    bool indexed = false;
    std::vector<const Lib3dsMesh*> meshList;
    std::vector<const Lib3dsMaterial*> materialList;
    std::vector<const Lib3dsLight*> lightList[2]; // omni, spot
    std::vector<const Lib3dsCamera*> cameraList;

    // The lists point into file and are valid as long as it lives. indexed is set last, so lists
    // that a failed allocation cut short do not pass for complete ones.
    void IndexRecords() {
        for (const Lib3dsMesh* mesh = file->meshes; mesh != nullptr; mesh = mesh->next) {
            meshList.push_back(mesh);
        }
        for (const Lib3dsMaterial* material = file->materials; material != nullptr;
             material = material->next) {
            materialList.push_back(material);
        }
        for (const Lib3dsLight* light = file->lights; light != nullptr; light = light->next) {
            lightList[light->spot_light != LIB3DS_FALSE ? 1 : 0].push_back(light);
        }
        for (const Lib3dsCamera* camera = file->cameras; camera != nullptr; camera = camera->next) {
            cameraList.push_back(camera);
        }
        indexed = true;
    }

    // CollectNodes fills these lists and has to run first. Mesh is served by the default case.
    const std::vector<const Lib3dsNode*>& NodesOf(N3dsMotionKind kind) const {
        switch (kind) {
        case N3dsMotionKind::Omni:
            return omniNodes;
        case N3dsMotionKind::Spot:
            return spotNodes;
        case N3dsMotionKind::Camera:
            return cameraNodes;
        default:
            return meshNodes;
        }
    }

    ~Database() {
        // Nodes not yet linked are known to this list alone and are freed one by one. Linked ones
        // are freed by lib3ds_file_free along with the tree, and freeing them here as well would
        // free them twice.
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

// Returns false in every case, so that callers can end with return Fail(...). A text already
// pending is kept: a later failure that follows from the first does not hide it.
bool NToolkit3ds::Fail(const char* text) {
    if (!errorPending) {
        errorPending = true;
        errorText = text;
    }
    return false;
}

// A shortage is recognised by its text, so failures of memory have to be reported with
// ToolkitOutOfMemoryText.
bool NToolkit3ds::IsShortOfMemory() const {
    return errorPending && std::strcmp(errorText.Buffer(), ToolkitOutOfMemoryText) == 0;
}

void NToolkit3ds::ClearError() {
    errorPending = false;
    errorCut = false;
    errorText.Empty();
}

bool NToolkit3ds::IsCreated() const {
    return database != nullptr && database->file != nullptr;
}

// The gate at the head of each Put function and of Write. A database that was read has linked set
// as well, so its records can be fetched but it takes no more and is not written.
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

// Drops the database held before, along with anything put into it. file has to be in place before
// the defaults are put, because Ready asks for it.
bool NToolkit3ds::Create() {
    Release();
    database.reset(new (std::nothrow) Database);
    if (database == nullptr) {
        return Fail(ToolkitOutOfMemoryText);
    }
    database->file = lib3ds_file_new();
    if (database->file == nullptr) {
        database.reset();
        return Fail(ToolkitOutOfMemoryText);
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
    // The field is a signed 16-bit word: a size of 40000 is held at 32767 instead of wrapping
    // round to a negative number.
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
    // The active segment is made to cover the whole animation, from frame 0 to its length.
    database->file->segment_from = 0;
    database->file->segment_to = settings.animationLength;
    return true;
}

bool NToolkit3ds::PutBackground(const N3dsBackground& background) {
    if (!Ready()) {
        return false;
    }
    // A colour without the use flag counts as absent: GetBackground returns zeros for it.
    database->file->background.solid.use = LIB3DS_TRUE;
    Copy3(database->file->background.solid.col, background.solid);
    return true;
}

// Checks the record before allocating, fills a mesh that is not yet in the file's list, and links
// it as the last step. A refusal or a shortage therefore leaves the list as it was.
bool NToolkit3ds::PutMesh(const N3dsMesh& mesh) {
    if (!Ready()) {
        return false;
    }
    const int vertexCount = mesh.GetVertexCount();
    const int faceCount = mesh.GetFaceCount();
    if (vertexCount > ToolkitMaxCount || faceCount > ToolkitMaxCount) {
        return Fail("Mesh has more than 65535 vertices or faces");
    }
    // One smoothing mask per face, and two texel floats per vertex or none at all. The copies
    // below go by the vertex and face counts, so arrays of another length would be overrun.
    if (mesh.smoothing.size() != mesh.faces.size() ||
        (!mesh.texels.empty() && mesh.texels.size() != static_cast<std::size_t>(vertexCount) * 2)) {
        return Fail("Mesh arrays differ in length");
    }
    Lib3dsMesh* made = lib3ds_mesh_new(mesh.name);
    if (made == nullptr) {
        return Fail(ToolkitOutOfMemoryText);
    }
    CopyName(made->name, mesh.name);
    // A list is requested only when it has elements, and the chain stops at the first refusal.
    // Since nothing refers to the mesh yet, freeing it alone undoes the whole step.
    bool allocated = (vertexCount == 0 || lib3ds_mesh_new_point_list(made, vertexCount)) &&
                     (mesh.texels.empty() || lib3ds_mesh_new_texel_list(made, vertexCount)) &&
                     (faceCount == 0 || lib3ds_mesh_new_face_list(made, faceCount));
    if (!allocated) {
        lib3ds_mesh_free(made);
        return Fail(ToolkitOutOfMemoryText);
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
            // Face numbers beyond the mesh are passed over. A face listed in two groups ends up
            // with the material of the later one.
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
    // last is a reference to the database's tail pointer, so assigning to it moves the tail. The
    // first mesh goes in through the file's head pointer, later ones through the next field of the
    // mesh before.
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
        return Fail(ToolkitOutOfMemoryText);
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
    // Stored before the material is linked, because AddSelfIllumination pairs fractions and
    // written entries by position and refuses the image when their numbers differ. If storing
    // fails, the material is not in the list yet and can be freed alone.
    try {
        database->selfIllumination.push_back(material.selfIllumination);
    } catch (const std::bad_alloc&) {
        lib3ds_material_free(made);
        return Fail(ToolkitOutOfMemoryText);
    }
    Lib3dsMaterial*& last = database->lastMaterial;
    (last != nullptr ? last->next : database->file->materials) = made;
    last = made;
    return true;
}

// Only the static record goes in here; the tracks come through PutMotion. Both need the same name,
// since CollectNodes looks up the light record by its node's name to tell spots from omnis.
bool NToolkit3ds::PutLight(const N3dsLight& light) {
    if (!Ready()) {
        return false;
    }
    Lib3dsLight* made = lib3ds_light_new(light.name);
    if (made == nullptr) {
        return Fail(ToolkitOutOfMemoryText);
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
        return Fail(ToolkitOutOfMemoryText);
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

// Makes one lib3ds node of a motion, or two for a spot or camera, whose aim point is a node of its
// own. The nodes are only stored; parent names are resolved in LinkMotionNodes, so a child may be
// put before its parent.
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
    // Tells whether the tracks and the target were made. A null made is tested separately after
    // the switch, so the cases need not clear the flag for it.
    bool filled = true;
    switch (motion.kind) {
    case N3dsMotionKind::Mesh:
        made = lib3ds_node_new_object();
        if (made != nullptr) {
            Lib3dsObjectData& data = made->data.object;
            CopyName(data.instance, motion.instance);
            Copy3(data.pivot, motion.pivot);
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
        // Spots and omnis use the same kind of light node; what sets a spot apart is the second
        // node for its aim point.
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
    // One node may exist without the other, so each is tested before it is freed. The keys already
    // linked to its tracks go with it.
    if (made == nullptr || !filled) {
        if (made != nullptr) {
            lib3ds_node_free(made);
        }
        if (target != nullptr) {
            lib3ds_node_free(target);
        }
        return Fail(ToolkitOutOfMemoryText);
    }
    CopyName(made->name, motion.name);
    try {
        std::vector<PendingNode>& nodes = database->nodes;
        // Room for both nodes is made in advance, so the list does not have to grow between the
        // node and its target. Doubling keeps it from being moved at nearly every put, as
        // reserving just two more places would.
        if (nodes.capacity() < nodes.size() + 2) {
            nodes.reserve(std::max<std::size_t>(nodes.capacity() * 2, nodes.size() + 2));
        }
    } catch (const std::bad_alloc&) {
        lib3ds_node_free(made);
        if (target != nullptr) {
            lib3ds_node_free(target);
        }
        return Fail(ToolkitOutOfMemoryText);
    }
    database->nodes.push_back(PendingNode{made, motion.parent, false});
    if (target != nullptr) {
        // The target carries the name of its light or camera; GetMotion finds it again by that
        // name.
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
        // The id is the node's place in the list, so a parent's index can be stored as parent_id
        // without translation.
        node->node_id = static_cast<Lib3dsWord>(i);
        // A target has the same name as its light or camera and would compete with it for the same
        // reference.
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
            // A name that is not found and a node that names itself both leave -1, which makes the
            // node a root.
            auto found = references.find(std::string(reference.Buffer()));
            if (found != references.end() && found->second != i) {
                parents[static_cast<std::size_t>(i)] = found->second;
            }
        }
    }
    // Parents first: each node's chain of unlinked ancestors is linked from the top down; a chain that
    // comes back to itself is cut at its top.
    enum : char { Unvisited, OnChain, Linked };
    // OnChain marks the chain being climbed at the moment. Its nodes are Linked before the next i
    // begins, so meeting OnChain can only mean a loop.
    std::vector<char> state(static_cast<std::size_t>(count), Unvisited);
    std::vector<Lib3dsNode*> lastChild(static_cast<std::size_t>(count), nullptr);
    Lib3dsNode* lastRoot = nullptr;
    std::vector<int> chain;
    for (int i = 0; i < count; ++i) {
        chain.clear();
        int j = i;
        // Climbs until it passes a root or meets a node already seen. If 0 hangs from 2 and 2 from
        // 1, the chain is 0, 2, 1, and the loop below links 1, then 2, then 0.
        while (j >= 0 && state[static_cast<std::size_t>(j)] == Unvisited) {
            state[static_cast<std::size_t>(j)] = OnChain;
            chain.push_back(j);
            j = parents[static_cast<std::size_t>(j)];
        }
        // When 0 and 1 name each other, the chain is 0, 1 and j is back at 0: node 1 loses its
        // parent and becomes a root, and 0 hangs below it.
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
                // lastChild keeps the end of each parent's child list, as lastRoot does for the
                // top level, so siblings stay in the order in which they were linked.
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

// Works once for a database: linking sets linked, so a second call is refused even when the first
// one failed after that step.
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
        return Fail(ToolkitOutOfMemoryText);
    }
    MemoryImage image;
    Lib3dsIo* io = lib3ds_io_new(&image, &ImageError, &ImageSeek, &ImageTell, &ImageRead, &ImageWrite);
    if (io == nullptr) {
        return Fail(ToolkitOutOfMemoryText);
    }
    // A failure reported by lib3ds or by the image is told as a shortage of memory. Nothing has
    // been sent to the file up to here.
    const bool made = lib3ds_file_write(database->file, io) != LIB3DS_FALSE && !image.failed;
    lib3ds_io_free(io);
    if (!made) {
        return Fail(ToolkitOutOfMemoryText);
    }
    try {
        // Has to wait until lib3ds is done: it shifts bytes, while lib3ds goes back to offsets it
        // remembers to patch lengths.
        if (!AddSelfIllumination(image.bytes, database->selfIllumination)) {
            return Fail("The file image is not as lib3ds writes it");
        }
    } catch (const std::bad_alloc&) {
        return Fail(ToolkitOutOfMemoryText);
    }
    std::FILE* handle = file.GetHandle();
    if (WriteStream(image.bytes.data(), image.bytes.size(), handle) != image.bytes.size() ||
        std::fflush(handle) != 0) {
        // The system's reason: the writer tells it with the file's name.
        const int failure = errno;
        file.NoteWriteFailure(failure);
        return Fail(std::strerror(failure));
    }
    return true;
}

// ---- Reading ----

namespace {

// The image lib3ds reads from: no read or seek past its end.
struct ReadImageState {
    // Borrowed from the buffer that ReadImage holds during the read.
    const unsigned char* data;
    std::size_t size;
    // Never greater than size; ReadBytes relies on this when it subtracts the two.
    std::size_t position;
    bool failed;
};

Lib3dsBool ReadError(void* self) {
    return static_cast<ReadImageState*>(self)->failed ? LIB3DS_TRUE : LIB3DS_FALSE;
}
long ReadSeek(void* self, long offset, Lib3dsIoSeek origin) {
    ReadImageState& image = *static_cast<ReadImageState*>(self);
    const long base = origin == LIB3DS_SEEK_SET   ? 0
                      : origin == LIB3DS_SEEK_CUR ? static_cast<long>(image.position)
                                                  : static_cast<long>(image.size);
    // Unlike ImageSeek, this refuses places beyond the end. At position 90 of a 100-byte image a
    // step of 10 is still accepted and one of 11 fails.
    if (offset < -base || offset > static_cast<long>(image.size) - base) {
        image.failed = true;
        return -1;
    }
    image.position = static_cast<std::size_t>(base + offset);
    return 0;
}
long ReadTell(void* self) {
    return static_cast<long>(static_cast<ReadImageState*>(self)->position);
}
std::size_t ReadBytes(void* self, void* buffer, std::size_t size) {
    ReadImageState& image = *static_cast<ReadImageState*>(self);
    // A request past the end gets what is left and sets failed: with 4 bytes left, a request for 6
    // yields 4. ReadImage turns the file down on that flag even if lib3ds reports success.
    if (size > image.size - image.position) {
        image.failed = true;
        size = image.size - image.position;
    }
    if (size > 0) {
        std::memcpy(buffer, image.data + image.position, size);
    }
    image.position += size;
    return size;
}
// Present because lib3ds_io_new takes a write callback too; it accepts no bytes.
std::size_t RefuseWrite(void*, const void*, std::size_t) {
    return 0;
}

void ToMap(const Lib3dsTextureMap& map, N3dsTextureMap& out) {
    out.name = map.name;
    out.percent = map.percent;
    out.uScale = map.scale[0];
    out.vScale = map.scale[1];
    out.uOffset = map.offset[0];
    out.vOffset = map.offset[1];
    out.rotation = map.rotation;
    const bool decal = (map.flags & LIB3DS_DECALE) != 0;
    const bool noTile = (map.flags & LIB3DS_NO_TILE) != 0;
    // Clamp needs both bits. The no-tile bit without the decal bit counts as repeat.
    out.tiling = decal && noTile ? ToolkitTilingClamp : decal ? ToolkitTilingDecal : ToolkitTilingRepeat;
}

// A template because lib3ds's three key types each hold a tcb member but are separate structures.
template <class Key> void ToHeader(const Key& key, N3dsKeyHeader& header) {
    header.frame = key.tcb.frame;
    header.flags = key.tcb.flags;
    header.tension = key.tcb.tens;
    header.continuity = key.tcb.cont;
    header.bias = key.tcb.bias;
    header.easeTo = key.tcb.ease_to;
    header.easeFrom = key.tcb.ease_from;
}

// The vector is emptied first, so a record used again keeps no old keys. Growing it may throw,
// which GetMotion catches.
void ToVectorKeys(const Lib3dsLin3Track& track, std::vector<N3dsVectorKey>& keys) {
    keys.clear();
    for (const Lib3dsLin3Key* key = track.keyL; key != nullptr; key = key->next) {
        N3dsVectorKey& out = keys.emplace_back();
        ToHeader(*key, out.header);
        Copy3(out.value, key->value);
    }
}

void ToScalarKeys(const Lib3dsLin1Track& track, std::vector<N3dsScalarKey>& keys) {
    keys.clear();
    for (const Lib3dsLin1Key* key = track.keyL; key != nullptr; key = key->next) {
        N3dsScalarKey& out = keys.emplace_back();
        ToHeader(*key, out.header);
        out.value = key->value;
    }
}

void ToRotationKeys(const Lib3dsQuatTrack& track, std::vector<N3dsRotationKey>& keys) {
    keys.clear();
    for (const Lib3dsQuatKey* key = track.keyL; key != nullptr; key = key->next) {
        N3dsRotationKey& out = keys.emplace_back();
        ToHeader(*key, out.header);
        out.angle = key->angle;
        Copy3(out.axis, key->axis);
    }
}

// A node's reference as its children name it.
NString ReferenceOf(const Lib3dsNode* node) {
    // An object node named Box with the instance Left is referred to as Box.Left, and without an
    // instance as Box. A dummy's parent reference thus has the form of prefix and instance that
    // LinkMotionNodes looks up.
    NString reference(node->name);
    if (node->type == LIB3DS_OBJECT_NODE && node->data.object.instance[0] != '\0') {
        reference += ".";
        reference += node->data.object.instance;
    }
    return reference;
}

} // namespace

bool NToolkitFile3ds::Open(const char* fileName) {
    Close();
    if (fileName == nullptr || *fileName == '\0') {
        return false;
    }
    file = replacement.OpenPathStream(fileName, "rb");
    if (file == nullptr) {
        return false;
    }
    path = fileName;
    if (!path.IsValid()) {
        // The name memory refused to keep: a shortage, not a file that does not open.
        NoteMemoryRefusal();
        Close();
        return false;
    }
    return true;
}

bool NToolkit3ds::Read(NToolkitFile3ds& file) {
    if (!file.IsOpen()) {
        return Fail("File not open for reading");
    }
    std::FILE* handle = file.GetHandle();
    std::vector<unsigned char> bytes;
    try {
        unsigned char block[65536];
        // Starts from the beginning wherever the handle stood. rewind also clears the stream's
        // error flag, so the ferror below speaks of this read alone.
        std::rewind(handle);
        for (;;) {
            const std::size_t got = std::fread(block, 1, sizeof block, handle);
            bytes.insert(bytes.end(), block, block + got);
            // A short block means the end or an error, and ferror settles which after the loop. A
            // file of exactly 65536 bytes takes a second read, which yields 0.
            if (got < sizeof block) {
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        return Fail(ToolkitOutOfMemoryText);
    }
    if (std::ferror(handle) != 0) {
        return Fail("Error reading the file");
    }
    return ReadImage(bytes.data(), bytes.size());
}

// Drops the database held so far, even when the new image is then refused. lib3ds reads the
// prepared copy; data itself is needed again only to describe where a file was cut.
bool NToolkit3ds::ReadImage(const unsigned char* data, std::size_t size) {
    Release();
    std::vector<unsigned char> prepared;
    switch (Prepare3dsImage(data, size, prepared)) {
    case N3dsImageCheck::Accepted:
        break;
    case N3dsImageCheck::TooManyRecords:
        return Fail(ToolkitTooManyRecordsText);
    case N3dsImageCheck::TooDeep:
        return Fail(ToolkitNodesTooDeepText);
    case N3dsImageCheck::OutOfMemory:
        return Fail(ToolkitOutOfMemoryText);
    default: {
        // A file that ends early says where; any other fault keeps the plain text.
        const std::uint64_t refusals = MemoryRefusalCount();
        const std::string cut = Describe3dsCut(data, size);
        if (MemoryRefusalCount() != refusals) {
            return Fail(ToolkitOutOfMemoryText);
        }
        // Fail keeps the first text, so errorCut is set only when nothing is pending and the text
        // about the cut is the one that gets stored.
        if ((size == 0 || !cut.empty()) && !errorPending) {
            errorCut = true;
            return Fail(size == 0 ? "The 3DS file is empty."
                                  : ("The 3DS file ends " + cut + "; the file is cut.").c_str());
        }
        return Fail("File is corrupted");
    }
    }
    database.reset(new (std::nothrow) Database);
    if (database == nullptr) {
        return Fail(ToolkitOutOfMemoryText);
    }
    database->file = lib3ds_file_new();
    if (database->file == nullptr) {
        database.reset();
        return Fail(ToolkitOutOfMemoryText);
    }
    // A read database is complete: nothing to link, nothing more to put.
    database->linked = true;
    // prepared, image and io are needed only while lib3ds_file_read runs, since it builds
    // structures of its own.
    ReadImageState image{prepared.data(), prepared.size(), 0, false};
    Lib3dsIo* io = lib3ds_io_new(&image, &ReadError, &ReadSeek, &ReadTell, &ReadBytes, &RefuseWrite);
    if (io == nullptr) {
        database.reset();
        return Fail(ToolkitOutOfMemoryText);
    }
    const bool read = lib3ds_file_read(database->file, io) != LIB3DS_FALSE && !image.failed;
    lib3ds_io_free(io);
    if (!read) {
        database.reset();
        return Fail("File is corrupted");
    }
    try {
        database->IndexRecords();
    } catch (const std::bad_alloc&) {
        database.reset();
        return Fail(ToolkitOutOfMemoryText);
    }
    return true;
}

// Works on a database being made as well as on one that was read. When it returns false the
// settings are untouched.
bool NToolkit3ds::GetMeshSettings(N3dsMeshSettings& settings) const {
    if (!IsCreated()) {
        return false;
    }
    const Lib3dsFile* file = database->file;
    settings.masterScale = file->master_scale;
    settings.lowShadowBias = file->shadow.lo_bias;
    settings.rayTraceBias = file->shadow.ray_bias;
    settings.shadowMapSize = file->shadow.map_size;
    settings.shadowFilter = file->shadow.filter;
    Copy3(settings.ambient, file->ambient);
    return true;
}

bool NToolkit3ds::GetKeyframerSettings(N3dsKeyframerSettings& settings) const {
    if (!IsCreated()) {
        return false;
    }
    settings.animationLength = database->file->frames;
    return true;
}

bool NToolkit3ds::GetBackground(N3dsBackground& background) const {
    if (!IsCreated()) {
        return false;
    }
    const Lib3dsSolid& solid = database->file->background.solid;
    // Without a solid background in use the result is 0, 0, 0, whatever the colour field holds.
    for (int i = 0; i < 3; ++i) {
        background.solid[i] = solid.use ? solid.col[i] : 0.0f;
    }
    return true;
}

namespace {

template <class T> int CountList(const T* item) {
    int count = 0;
    for (; item != nullptr; item = item->next) {
        ++count;
    }
    return count;
}

// Takes index steps along the list. A list that ends too soon gives null, and so does a negative
// index, which skips the loop and fails the last test.
template <class T> const T* NthOf(const T* item, int index) {
    for (; item != nullptr && index > 0; item = item->next) {
        --index;
    }
    return index == 0 ? item : nullptr;
}

// The record at the index: from the read file's index, else by walking the list.
template <class T>
const T* RecordAt(bool indexed, const std::vector<const T*>& list, const T* first, int index) {
    if (index < 0) {
        return nullptr;
    }
    // Only a read database has filled lists. For one being made they are empty, and going by them
    // would hide the records already put.
    if (indexed) {
        return static_cast<std::size_t>(index) < list.size() ? list[static_cast<std::size_t>(index)]
                                                             : nullptr;
    }
    return NthOf(first, index);
}

// The number of records: the read file's index, else the list's length.
template <class T> int RecordCount(bool indexed, const std::vector<const T*>& list, const T* first) {
    return indexed ? static_cast<int>(list.size()) : CountList(first);
}

} // namespace

int NToolkit3ds::CountMeshes() const {
    return IsCreated() ? RecordCount(database->indexed, database->meshList, database->file->meshes) : 0;
}

bool NToolkit3ds::GetMeshName(int index, NString& name) const {
    const Lib3dsMesh* source =
        IsCreated() ? RecordAt(database->indexed, database->meshList, database->file->meshes, index)
                    : nullptr;
    if (source == nullptr) {
        return false;
    }
    name = source->name;
    return true;
}

// Copies a mesh without the faces that point past its vertices and counts those in dropped. The
// faces are gone through twice, first to count the kept ones for Init and then to copy them. Both
// passes must apply the same test, or out would run past the arrays.
bool NToolkit3ds::GetMesh(int index, N3dsMesh& mesh, int& dropped) const {
    dropped = 0;
    const Lib3dsMesh* source =
        IsCreated() ? RecordAt(database->indexed, database->meshList, database->file->meshes, index)
                    : nullptr;
    if (source == nullptr) {
        return false;
    }
    // A mesh without a point list has 0 points, so every face it may have is dropped.
    const int points = static_cast<int>(source->pointL != nullptr ? source->points : 0);
    // Texture coordinates are taken only when there is one pair for each vertex; otherwise the
    // mesh is read without them.
    const bool withTexels = source->texelL != nullptr && source->texels == source->points;
    int kept = 0;
    for (Lib3dsDword f = 0; source->faceL != nullptr && f < source->faces; ++f) {
        const Lib3dsFace& face = source->faceL[f];
        kept += face.points[0] < points && face.points[1] < points && face.points[2] < points ? 1 : 0;
    }
    if (!mesh.Init(points, kept, withTexels)) {
        return false;
    }
    try {
        mesh.name = source->name;
        for (int i = 0; i < points; ++i) {
            Copy3(&mesh.vertices[static_cast<std::size_t>(i) * 3], source->pointL[i].pos);
        }
        if (withTexels) {
            std::memcpy(mesh.texels.data(), source->texelL, mesh.texels.size() * sizeof(float));
        }
        std::unordered_map<std::string, std::size_t> groups;
        std::size_t out = 0;
        for (Lib3dsDword f = 0; source->faceL != nullptr && f < source->faces; ++f) {
            const Lib3dsFace& face = source->faceL[f];
            // With 3 points the indices run from 0 to 2, so a face 0, 1, 3 is dropped.
            if (!(face.points[0] < points && face.points[1] < points && face.points[2] < points)) {
                ++dropped;
                continue;
            }
            N3dsFace& target = mesh.faces[out];
            for (int c = 0; c < 3; ++c) {
                target.points[c] = face.points[c];
            }
            target.flags = face.flags;
            mesh.smoothing[out] = face.smoothing;
            if (face.material[0] != '\0') {
                // Maps a material name to its place in mesh.groups; a place stays right when
                // emplace_back moves the groups, where a pointer would not. The size before the
                // addition is the index of the new group, and groups appear in the order their
                // materials are first met.
                auto [found, added] = groups.try_emplace(std::string(face.material), mesh.groups.size());
                if (added) {
                    mesh.groups.emplace_back().name = face.material;
                }
                // Groups count the kept faces: when source face 1 was dropped, source face 2 is
                // entered as 1.
                mesh.groups[found->second].faces.push_back(static_cast<std::uint16_t>(out));
            }
            ++out;
        }
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return false;
    }
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            mesh.matrix[row][column] = source->matrix[row][column];
        }
    }
    mesh.fast = (source->object_flags & LIB3DS_OBJECT_FAST) != 0;
    // lib3ds gives faces of a mesh without smoothing groups the mask 0: no group anywhere is no array.
    if (std::all_of(mesh.smoothing.begin(), mesh.smoothing.end(),
                    [](std::uint32_t mask) { return mask == 0; })) {
        mesh.smoothing.clear();
    }
    return true;
}

int NToolkit3ds::CountMaterials() const {
    return IsCreated() ? RecordCount(database->indexed, database->materialList, database->file->materials)
                       : 0;
}

bool NToolkit3ds::GetMaterial(int index, N3dsMaterial& material) const {
    const Lib3dsMaterial* source =
        IsCreated() ? RecordAt(database->indexed, database->materialList, database->file->materials, index)
                    : nullptr;
    if (source == nullptr) {
        return false;
    }
    material = N3dsMaterial{};
    material.name = source->name;
    Copy3(material.ambient, source->ambient);
    Copy3(material.diffuse, source->diffuse);
    Copy3(material.specular, source->specular);
    material.shininess = source->shininess;
    material.shininessStrength = source->shin_strength;
    material.transparency = source->transparency;
    material.selfIllumination = source->self_ilpct;
    material.twoSided = source->two_sided != LIB3DS_FALSE;
    // A map counts as present when its name is not empty. Both maps are filled in below in either
    // case, so the flags have to be asked before using them.
    material.hasMap1 = source->texture1_map.name[0] != '\0';
    material.hasMap2 = source->texture2_map.name[0] != '\0';
    ToMap(source->texture1_map, material.map1);
    ToMap(source->texture2_map, material.map2);
    return true;
}

int NToolkit3ds::CountLights(bool spot) const {
    if (!IsCreated()) {
        return 0;
    }
    if (database->indexed) {
        return static_cast<int>(database->lightList[spot ? 1 : 0].size());
    }
    int count = 0;
    for (const Lib3dsLight* light = database->file->lights; light != nullptr; light = light->next) {
        count += (light->spot_light != LIB3DS_FALSE) == spot ? 1 : 0;
    }
    return count;
}

bool NToolkit3ds::GetLight(bool spot, int index, N3dsLight& light) const {
    if (!IsCreated() || index < 0) {
        return false;
    }
    const Lib3dsLight* source = nullptr;
    if (database->indexed) {
        const std::vector<const Lib3dsLight*>& list = database->lightList[spot ? 1 : 0];
        source =
            static_cast<std::size_t>(index) < list.size() ? list[static_cast<std::size_t>(index)] : nullptr;
    } else {
        for (source = database->file->lights; source != nullptr; source = source->next) {
            // The index goes down only at lights of the wanted kind, because the && skips the
            // decrement for others. In a list of omni, spot, spot, spot number 1 is the third
            // light.
            if ((source->spot_light != LIB3DS_FALSE) == spot && index-- == 0) {
                break;
            }
        }
    }
    if (source == nullptr) {
        return false;
    }
    // Made aside: a name memory refused leaves the record as it was, not with an empty name.
    N3dsLight made;
    made.Init(spot);
    made.name = source->name;
    Copy3(made.position, source->position);
    Copy3(made.color, source->color);
    made.multiplier = source->multiplier;
    made.hotspot = source->hot_spot;
    made.falloff = source->fall_off;
    Copy3(made.target, source->spot);
    made.projector = source->use_projector != LIB3DS_FALSE;
    // The length is bounded by the field's size, so a name that fills the field without a closing
    // zero is not read past its end.
    made.projectorName =
        NString(source->projector, static_cast<int>(strnlen(source->projector, sizeof source->projector)));
    if (!made.name.IsValid() || !made.projectorName.IsValid()) {
        NoteMemoryRefusal();
        return false;
    }
    light = std::move(made);
    return true;
}

int NToolkit3ds::CountCameras() const {
    return IsCreated() ? RecordCount(database->indexed, database->cameraList, database->file->cameras) : 0;
}

bool NToolkit3ds::GetCamera(int index, N3dsCamera& camera) const {
    const Lib3dsCamera* source =
        IsCreated() ? RecordAt(database->indexed, database->cameraList, database->file->cameras, index)
                    : nullptr;
    if (source == nullptr) {
        return false;
    }
    // Made aside: a name memory refused leaves the record as it was, not with an empty name.
    N3dsCamera made{};
    made.name = source->name;
    if (!made.name.IsValid()) {
        NoteMemoryRefusal();
        return false;
    }
    Copy3(made.position, source->position);
    Copy3(made.target, source->target);
    made.roll = source->roll;
    made.fov = source->fov;
    made.nearRange = source->near_range;
    made.farRange = source->far_range;
    camera = std::move(made);
    return true;
}

// Flattens the node tree and sorts the nodes by kind, once per database. The function is const but
// fills the lists behind the database pointer. Where names repeat, the first in file order is
// kept, as try_emplace does not replace.
void NToolkit3ds::CollectNodes() const {
    Database& data = *database;
    if (data.collected) {
        return;
    }
    // Lists left part-made by a gathering that memory cut short are made again whole.
    for (auto* list : {&data.meshNodes, &data.cameraNodes, &data.spotNodes, &data.omniNodes}) {
        list->clear();
    }
    data.spotTargets.clear();
    data.cameraTargets.clear();
    std::unordered_map<std::string, const Lib3dsLight*> lights;
    for (const Lib3dsLight* light = data.file->lights; light != nullptr; light = light->next) {
        lights.try_emplace(light->name, light);
    }
    // Depth first in file order, on a stack of our own.
    std::vector<const Lib3dsNode*> pending;
    std::vector<const Lib3dsNode*> order;
    for (const Lib3dsNode* node = data.file->nodes; node != nullptr; node = node->next) {
        order.push_back(node);
    }
    // Stacked in reverse, so the first root is popped first. With roots A and D, and B and C below
    // A, the order is A, B, C, D.
    pending.assign(order.rbegin(), order.rend());
    std::vector<const Lib3dsNode*> all;
    while (!pending.empty()) {
        const Lib3dsNode* node = pending.back();
        pending.pop_back();
        all.push_back(node);
        order.clear();
        for (const Lib3dsNode* child = node->childs; child != nullptr; child = child->next) {
            order.push_back(child);
        }
        pending.insert(pending.end(), order.rbegin(), order.rend());
    }
    // Targets get a pass of their own, because a light node may come before its spot target in the
    // file and the next pass has to know whether there is one.
    for (const Lib3dsNode* node : all) {
        if (node->type == LIB3DS_SPOT_NODE) {
            data.spotTargets.try_emplace(node->name, node);
        } else if (node->type == LIB3DS_TARGET_NODE) {
            data.cameraTargets.try_emplace(node->name, node);
        }
    }
    for (const Lib3dsNode* node : all) {
        switch (node->type) {
        case LIB3DS_OBJECT_NODE:
            data.meshNodes.push_back(node);
            break;
        case LIB3DS_CAMERA_NODE:
            data.cameraNodes.push_back(node);
            break;
        case LIB3DS_LIGHT_NODE: {
            auto light = lights.find(node->name);
            // The node alone does not tell a spot from an omni. The light record of the same name
            // decides, or else a spot target of that name; with neither, the light counts as an
            // omni.
            const bool spot = (light != lights.end() && light->second->spot_light != LIB3DS_FALSE) ||
                              data.spotTargets.count(node->name) != 0;
            (spot ? data.spotNodes : data.omniNodes).push_back(node);
            break;
        }
        default:
            break;
        }
    }
    // Set last: after an exception it is still false and the next call gathers again.
    data.collected = true;
}

int NToolkit3ds::CountMotions(N3dsMotionKind kind) const {
    if (!IsCreated()) {
        return 0;
    }
    try {
        CollectNodes();
    } catch (const std::bad_alloc&) {
        // Told through the refusal count: the reader fails rather than read fewer nodes.
        NoteMemoryRefusal();
        return 0;
    }
    return static_cast<int>(database->NodesOf(kind).size());
}

bool NToolkit3ds::GetMotion(N3dsMotionKind kind, int index, N3dsMotion& motion) const {
    // More than a range check: CountMotions runs CollectNodes, without which the lists behind
    // NodesOf would be empty.
    if (index < 0 || index >= CountMotions(kind)) {
        return false;
    }
    const Lib3dsNode* node = database->NodesOf(kind)[static_cast<std::size_t>(index)];
    try {
        // The caller's record is reset before it is filled, so a shortage further down leaves it
        // part-filled. Its content counts only when the result is true.
        motion = N3dsMotion{};
        motion.kind = kind;
        motion.name = node->name;
        if (node->parent != nullptr) {
            motion.parent = ReferenceOf(node->parent);
        }
        const std::unordered_map<std::string, const Lib3dsNode*>* targets = nullptr;
        // node->data is a union, and kind picks the member to read. This holds because
        // CollectNodes sorts the nodes into the lists by their type.
        switch (kind) {
        case N3dsMotionKind::Mesh: {
            const Lib3dsObjectData& data = node->data.object;
            motion.instance = data.instance;
            Copy3(motion.pivot, data.pivot);
            Copy3(motion.boundsMin, data.bbox_min);
            Copy3(motion.boundsMax, data.bbox_max);
            ToVectorKeys(data.pos_track, motion.position);
            ToRotationKeys(data.rot_track, motion.rotation);
            ToVectorKeys(data.scl_track, motion.scale);
            break;
        }
        case N3dsMotionKind::Omni:
        case N3dsMotionKind::Spot: {
            const Lib3dsLightData& data = node->data.light;
            ToVectorKeys(data.pos_track, motion.position);
            ToVectorKeys(data.col_track, motion.color);
            ToScalarKeys(data.hotspot_track, motion.hotspot);
            ToScalarKeys(data.falloff_track, motion.falloff);
            ToScalarKeys(data.roll_track, motion.roll);
            targets = kind == N3dsMotionKind::Spot ? &database->spotTargets : nullptr;
            break;
        }
        case N3dsMotionKind::Camera: {
            const Lib3dsCameraData& data = node->data.camera;
            ToVectorKeys(data.pos_track, motion.position);
            ToScalarKeys(data.fov_track, motion.fov);
            ToScalarKeys(data.roll_track, motion.roll);
            targets = &database->cameraTargets;
            break;
        }
        }
        if (targets != nullptr) {
            // The target has the name of its node. Without one, the target track and targetParent
            // stay as the reset left them.
            auto found = targets->find(node->name);
            if (found != targets->end()) {
                const Lib3dsNode* target = found->second;
                // Spot targets and camera targets keep their positions in different members of the
                // union, so the type is asked first.
                ToVectorKeys(target->type == LIB3DS_SPOT_NODE ? target->data.spot.pos_track
                                                              : target->data.target.pos_track,
                             motion.target);
                if (target->parent != nullptr) {
                    motion.targetParent = ReferenceOf(target->parent);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return false;
    }
    return true;
}

} // namespace zyn
