// The chunk and sub-chunk kinds of LWO2 object files that IffWriter writes: one class a kind, each with its
// tag, its fields and defaults, and a Write that gives the content's bytes and then resets the object, so
// that one object can be filled and written again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/nstring.h"
#include "plugin/lwo2format.h"

namespace zyn {

class IffWriter;

class LwoChunk {
public:
    explicit LwoChunk(uint32_t tag) : tag(tag) {}
    virtual ~LwoChunk() = default;
    uint32_t GetTag() const { return tag; }
    // Writes the content; answers its bytes and resets the object to its defaults.
    virtual int64_t Write(IffWriter& writer) = 0;
    virtual void Reset() = 0;

private:
    uint32_t tag;
};

// A container of sub-chunks that it owns, written in the order they were added.
class LwoSubChunkList {
public:
    void Add(std::unique_ptr<LwoChunk> chunk) { chunks.push_back(std::move(chunk)); }
    size_t GetCount() const { return chunks.size(); }
    int64_t WriteAll(IffWriter& writer);
    void Clear() { chunks.clear(); }

private:
    std::vector<std::unique_ptr<LwoChunk>> chunks;
};

// Big-endian values staged in blocks, so that long lists cost one buffered write per block instead of one
// call per value. Flush (or the destructor) hands the rest to the writer and answers the bytes staged.
class LwoStage {
public:
    explicit LwoStage(IffWriter& writer) : writer(writer) {}
    ~LwoStage() { Flush(); }
    LwoStage(const LwoStage&) = delete;
    LwoStage& operator=(const LwoStage&) = delete;
    void U2(uint16_t value) {
        room(2);
        lwo2::StoreU2(bytes + used, value);
        used += 2;
    }
    void U4(uint32_t value) {
        room(4);
        lwo2::StoreU4(bytes + used, value);
        used += 4;
    }
    void F4(float value) { U4(lwo2::FloatBits(value)); }
    void VX(uint32_t value) {
        if (value < lwo2::VxEscape) {
            U2(uint16_t(value));
        } else if (value <= lwo2::VxMax) {
            U4(value + lwo2::VxLongMarker);
        } else {
            LongVX(value);
        }
    }
    int64_t Flush();

private:
    void room(size_t size) {
        if (used + size > sizeof bytes) {
            Flush();
        }
    }
    // An index a VX cannot hold: the writer records the failure.
    void LongVX(uint32_t value);

    IffWriter& writer;
    uint8_t bytes[8192];
    size_t used = 0;
    int64_t total = 0;
};

// TAGS: names, each as S0.
class LwoTagList : public LwoChunk {
public:
    LwoTagList() : LwoChunk(lwo2::TAGS) {}
    void Add(const std::string& name) { names.push_back(name); }
    int64_t Write(IffWriter& writer) override;
    void Reset() override { names.clear(); }
    std::vector<std::string> names;
};

// LAYR: number, flags, pivot, name, and the parent when it is 0 or more.
class LwoLayer : public LwoChunk {
public:
    LwoLayer() : LwoChunk(lwo2::LAYR) {}
    int64_t Write(IffWriter& writer) override;
    void Reset() override { *this = LwoLayer(); }
    uint16_t number = 0;
    uint16_t flags = 0;
    float pivot[3] = {0, 0, 0};
    std::string name;
    int32_t parent = -1;
};

// PNTS: three floats a point.
class LwoPointList : public LwoChunk {
public:
    LwoPointList() : LwoChunk(lwo2::PNTS) {}
    void Add(double x, double y, double z);
    int64_t Write(IffWriter& writer) override;
    void Reset() override { values.clear(); }
    std::vector<float> values;
};

// BBOX: minimum and maximum.
class LwoBoundingBox : public LwoChunk {
public:
    LwoBoundingBox() : LwoChunk(lwo2::BBOX) {}
    int64_t Write(IffWriter& writer) override;
    void Reset() override { *this = LwoBoundingBox(); }
    float minimum[3] = {0, 0, 0};
    float maximum[3] = {0, 0, 0};
};

// POLS: the polygon type, then per polygon its vertex count (U2) and its indices (VX).
class LwoPolygonList : public LwoChunk {
public:
    LwoPolygonList() : LwoChunk(lwo2::POLS) {}
    // False (nothing added) for a polygon of more than 65535 vertices.
    bool AddPolygon(const uint32_t* indices, size_t count);
    size_t GetPolygonCount() const { return counts.size(); }
    int64_t Write(IffWriter& writer) override;
    void Reset() override;
    uint32_t type = lwo2::FACE;
    std::vector<uint16_t> counts;
    std::vector<uint32_t> indices;
};

// PTAG: the tag type, then (polygon VX, tag U2) pairs.
class LwoPolygonTagList : public LwoChunk {
public:
    LwoPolygonTagList() : LwoChunk(lwo2::PTAG) {}
    void Add(uint32_t polygon, uint16_t tagIndex);
    int64_t Write(IffWriter& writer) override;
    void Reset() override;
    uint32_t type = lwo2::SURF;
    std::vector<uint32_t> polygons;
    std::vector<uint16_t> tags;
};

// VMAP and VMAD: type, dimension, name, then per entry the vertex (VMAD: and the polygon) and the values.
// Entries of a map of type 'NONE' or of dimension 0 are ignored.
class LwoVertexMap : public LwoChunk {
public:
    explicit LwoVertexMap(bool perPolygon = false) : LwoChunk(perPolygon ? lwo2::VMAD : lwo2::VMAP) {}
    void Add(uint32_t vertex, const float* entryValues);
    void Add(uint32_t vertex, uint32_t polygon, const float* entryValues);
    size_t GetEntryCount() const { return vertices.size(); }
    int64_t Write(IffWriter& writer) override;
    void Reset() override;
    uint32_t type = lwo2::NONE;
    uint16_t dimension = 0;
    std::string name;
    std::vector<uint32_t> vertices;
    std::vector<uint32_t> polygons;
    std::vector<float> values;
};

// STIL: a still image's path in the host path form.
class LwoStill : public LwoChunk {
public:
    LwoStill() : LwoChunk(lwo2::STIL) {}
    int64_t Write(IffWriter& writer) override;
    void Reset() override { path.clear(); }
    std::string path;
};

// CLIP: the clip index, then its STIL.
class LwoClip : public LwoChunk {
public:
    LwoClip() : LwoChunk(lwo2::CLIP) {}
    int64_t Write(IffWriter& writer) override;
    void Reset() override;
    int32_t index = -1;
    LwoStill still;
};

// COLR: three floats and an envelope index 0.
class LwoColor : public LwoChunk {
public:
    LwoColor() : LwoChunk(lwo2::COLR) {}
    int64_t Write(IffWriter& writer) override;
    void Reset() override { color[0] = color[1] = color[2] = 0; }
    float color[3] = {0, 0, 0};
};

// LUMI, DIFF, SPEC, REFL, TRAN, GLOS: a float and an envelope index 0.
class LwoScalar : public LwoChunk {
public:
    explicit LwoScalar(uint32_t tag) : LwoChunk(tag) {}
    int64_t Write(IffWriter& writer) override;
    void Reset() override { value = 0; }
    float value = 0;
};

// SMAN: the smoothing angle in radians.
class LwoSmoothing : public LwoChunk {
public:
    LwoSmoothing();
    int64_t Write(IffWriter& writer) override;
    void Reset() override;
    float angle;
};

// SIDE: 3.
class LwoSides : public LwoChunk {
public:
    LwoSides() : LwoChunk(lwo2::SIDE) {}
    int64_t Write(IffWriter& writer) override;
    void Reset() override { sides = lwo2::DefaultSides; }
    uint16_t sides = lwo2::DefaultSides;
};

// A U2 sub-chunk: ENAB (1), PROJ (5), AXIS (0), CSYS (0).
class LwoShort : public LwoChunk {
public:
    LwoShort(uint32_t tag, uint16_t defaultValue)
        : LwoChunk(tag), value(defaultValue), defaultValue(defaultValue) {}
    int64_t Write(IffWriter& writer) override;
    void Reset() override { value = defaultValue; }
    uint16_t value;

private:
    uint16_t defaultValue;
};

// ENAB: 1 when set, 0 otherwise.
class LwoEnable : public LwoShort {
public:
    LwoEnable() : LwoShort(lwo2::ENAB, 1) {}
};

// PROJ: 5 (UV).
class LwoProjection : public LwoShort {
public:
    LwoProjection() : LwoShort(lwo2::PROJ, lwo2::DefaultProjection) {}
};

// AXIS: 0.
class LwoAxis : public LwoShort {
public:
    LwoAxis() : LwoShort(lwo2::AXIS, 0) {}
};

// CSYS: 0.
class LwoCoordinateSystem : public LwoShort {
public:
    LwoCoordinateSystem() : LwoShort(lwo2::CSYS, 0) {}
};

// CHAN: the texture channel, 'NONE'.
class LwoChannel : public LwoChunk {
public:
    LwoChannel() : LwoChunk(lwo2::CHAN) {}
    int64_t Write(IffWriter& writer) override;
    void Reset() override { channel = lwo2::NONE; }
    uint32_t channel = lwo2::NONE;
};

// IMAG: the clip index as VX, -1 until set.
class LwoImageIndex : public LwoChunk {
public:
    LwoImageIndex() : LwoChunk(lwo2::IMAG) {}
    int64_t Write(IffWriter& writer) override;
    void Reset() override { index = -1; }
    int32_t index = -1;
};

// VMAP in a block: the UV map's name.
class LwoBlockVertexMap : public LwoChunk {
public:
    LwoBlockVertexMap() : LwoChunk(lwo2::VMAP) {}
    int64_t Write(IffWriter& writer) override;
    void Reset() override { name.clear(); }
    std::string name;
};

// WRAP: width and height wrap modes.
class LwoWrap : public LwoChunk {
public:
    LwoWrap() : LwoChunk(lwo2::WRAP) {}
    int64_t Write(IffWriter& writer) override;
    void Reset() override { width = height = 0; }
    uint16_t width = 0;
    uint16_t height = 0;
};

// OPAC: type 0 and value 1.
class LwoOpacity : public LwoChunk {
public:
    LwoOpacity() : LwoChunk(lwo2::OPAC) {}
    int64_t Write(IffWriter& writer) override;
    void Reset() override { *this = LwoOpacity(); }
    uint16_t type = 0;
    float value = 1;
};

// CNTR and ROTA (0, 0, 0), SIZE (1, 1, 1): three floats.
class LwoVector : public LwoChunk {
public:
    LwoVector(uint32_t tag, float defaultValue);
    int64_t Write(IffWriter& writer) override;
    void Reset() override;
    float value[3];

private:
    float defaultValue;
};

// OREF: an object reference name.
class LwoObjectReference : public LwoChunk {
public:
    LwoObjectReference() : LwoChunk(lwo2::OREF) {}
    int64_t Write(IffWriter& writer) override;
    void Reset() override { name.clear(); }
    std::string name;
};

// FALL: a falloff type and a vector.
class LwoFalloff : public LwoChunk {
public:
    LwoFalloff() : LwoChunk(lwo2::FALL) {}
    int64_t Write(IffWriter& writer) override;
    void Reset() override { *this = LwoFalloff(); }
    uint16_t type = 0;
    float vector[3] = {0, 0, 0};
};

// TMAP: a container of sub-chunks.
class LwoTextureMap : public LwoChunk {
public:
    LwoTextureMap() : LwoChunk(lwo2::TMAP) {}
    int64_t Write(IffWriter& writer) override;
    void Reset() override { subChunks.Clear(); }
    LwoSubChunkList subChunks;
};

// A block header: an ordinal text, then its sub-chunks; IMAP for image maps, 'NONE' for the generic one.
class LwoBlockHeader : public LwoChunk {
public:
    explicit LwoBlockHeader(uint32_t tag = lwo2::NONE) : LwoChunk(tag) {}
    int64_t Write(IffWriter& writer) override;
    void Reset() override;
    std::string ordinal;
    LwoSubChunkList subChunks;
};

// IMAP: the image-map block header.
class LwoImageMapHeader : public LwoBlockHeader {
public:
    LwoImageMapHeader() : LwoBlockHeader(lwo2::IMAP) {}
};

// BLOK: the header sub-chunk, then the block's sub-chunks.
class LwoBlock : public LwoChunk {
public:
    LwoBlock() : LwoChunk(lwo2::BLOK) {}
    int64_t Write(IffWriter& writer) override;
    void Reset() override;
    LwoImageMapHeader header;
    LwoSubChunkList subChunks;
};

// SURF: name, source name (none: two zero bytes), sub-chunks.
class LwoSurface : public LwoChunk {
public:
    LwoSurface() : LwoChunk(lwo2::SURF) {}
    int64_t Write(IffWriter& writer) override;
    void Reset() override;
    std::string name;
    bool hasSource = false;
    std::string source;
    LwoSubChunkList subChunks;
};

// The host path form of a path: made absolute against the current folder, "\" turned to "/", then the
// drive (up to the last ':', upper-cased), the folder after it (without the leading "/" when there is a
// drive; an absolute path without a drive keeps it) with a final "/", and the file name; cut to 511
// characters.
NString MakeHostPath(const NString& path);

} // namespace zyn
