// Lwo2Reader: reads LightWave object files (FORM 'LWO2'), the twin of IffWriter and the LWO2 chunk kinds.
// It gives layers (number, flags, pivot, name, parent, points, polygons of any type with their type code,
// polygon tags, vertex maps per point and per polygon vertex), surfaces, clips and a text dump. Every size
// is checked against the bytes left in the file and in the enclosing chunk, counts against caps before
// allocation and indices against their arrays; an error names the chunk and its offset. Unknown chunks and
// sub-chunks are skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/nstring.h"

namespace zyn {

struct Lwo2Map {
    uint32_t type = 0;
    std::string name;
    uint16_t dimension = 0;
    bool perPolygon = false; // VMAD
    std::vector<uint32_t> points;
    std::vector<uint32_t> polygons; // VMAD only
    std::vector<float> values;      // dimension a entry
};

struct Lwo2Layer {
    uint16_t number = 0;
    uint16_t flags = 0;
    float pivot[3] = {0, 0, 0};
    std::string name;
    int32_t parent = -1;
    std::vector<float> points; // three a point
    std::vector<uint32_t> polygonStart{0};
    std::vector<uint32_t> polygonVertices;
    std::vector<uint32_t> polygonTypes;
    // Per polygon its "SURF" tag (an index into surfaceTags), or -1.
    std::vector<int32_t> polygonSurface;
    std::vector<std::string> surfaceTags;
    std::vector<Lwo2Map> maps;
    bool hasBoundingBox = false;
    float boundingBox[6] = {0, 0, 0, 0, 0, 0};

    uint32_t GetPolygonCount() const { return uint32_t(polygonTypes.size()); }
    const char* GetPolygonSurface(uint32_t polygon) const;
};

struct Lwo2Block {
    uint32_t headerTag = 0;
    std::string ordinal;
    uint32_t channel = 0;
    uint16_t enable = 1;
    uint16_t projection = 0;
    uint32_t image = 0xFFFFFFFF;
    std::string uvMap;
    uint16_t wrap[2] = {0, 0};
};

struct Lwo2Surface {
    std::string name;
    std::string source;
    float color[3] = {0, 0, 0};
    // LUMI, DIFF, SPEC, REFL, TRAN, GLOS in this order.
    float values[6] = {0, 0, 0, 0, 0, 0};
    float smoothing = 0;
    uint16_t sides = 0;
    std::vector<Lwo2Block> blocks;
};

struct Lwo2Clip {
    uint32_t index = 0;
    std::string still;
};

struct Lwo2Object {
    std::vector<Lwo2Layer> layers;
    std::vector<Lwo2Surface> surfaces;
    std::vector<Lwo2Clip> clips;
    // The most recent TAGS list.
    std::vector<std::string> tags;
    // The chunks in file order with their offsets, for the dump.
    std::vector<std::pair<uint32_t, size_t>> chunks;
};

class Lwo2Reader {
public:
    // Caps on counts from a file (checked before allocation).
    static constexpr size_t MaxFileBytes = size_t(1) << 31;
    static constexpr uint32_t MaxMapDimension = 64;

    // Reads a file, opened read-only; false with the error text on failure.
    bool Read(const NString& path, Lwo2Object& object);
    bool ReadMemory(const uint8_t* data, size_t size, Lwo2Object& object);
    const std::string& GetError() const { return error; }

private:
    std::string error;
};

// A deterministic text of an object's content.
std::string DumpLwo2(const Lwo2Object& object);

} // namespace zyn
