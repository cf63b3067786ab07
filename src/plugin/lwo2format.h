// The byte rules of LightWave object files (LWO2) shared by the writer and the reader: chunk and sub-chunk
// tags, big-endian loads and stores, the variable-length index (VX), the padded zero-ended text (S0) and the
// size limits of chunks, sub-chunks and polygons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zyn {

constexpr uint32_t Lwo2Tag(const char (&text)[5]) {
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

namespace lwo2 {

inline constexpr uint32_t FORM = Lwo2Tag("FORM");
inline constexpr uint32_t LWO2 = Lwo2Tag("LWO2");
inline constexpr uint32_t TAGS = Lwo2Tag("TAGS");
inline constexpr uint32_t LAYR = Lwo2Tag("LAYR");
inline constexpr uint32_t PNTS = Lwo2Tag("PNTS");
inline constexpr uint32_t BBOX = Lwo2Tag("BBOX");
inline constexpr uint32_t POLS = Lwo2Tag("POLS");
inline constexpr uint32_t PTAG = Lwo2Tag("PTAG");
inline constexpr uint32_t VMAP = Lwo2Tag("VMAP");
inline constexpr uint32_t VMAD = Lwo2Tag("VMAD");
inline constexpr uint32_t CLIP = Lwo2Tag("CLIP");
inline constexpr uint32_t STIL = Lwo2Tag("STIL");
inline constexpr uint32_t SURF = Lwo2Tag("SURF");
inline constexpr uint32_t COLR = Lwo2Tag("COLR");
inline constexpr uint32_t LUMI = Lwo2Tag("LUMI");
inline constexpr uint32_t DIFF = Lwo2Tag("DIFF");
inline constexpr uint32_t SPEC = Lwo2Tag("SPEC");
inline constexpr uint32_t REFL = Lwo2Tag("REFL");
inline constexpr uint32_t TRAN = Lwo2Tag("TRAN");
inline constexpr uint32_t GLOS = Lwo2Tag("GLOS");
inline constexpr uint32_t SMAN = Lwo2Tag("SMAN");
inline constexpr uint32_t SIDE = Lwo2Tag("SIDE");
inline constexpr uint32_t BLOK = Lwo2Tag("BLOK");
inline constexpr uint32_t IMAP = Lwo2Tag("IMAP");
inline constexpr uint32_t CHAN = Lwo2Tag("CHAN");
inline constexpr uint32_t ENAB = Lwo2Tag("ENAB");
inline constexpr uint32_t PROJ = Lwo2Tag("PROJ");
inline constexpr uint32_t IMAG = Lwo2Tag("IMAG");
inline constexpr uint32_t WRAP = Lwo2Tag("WRAP");
inline constexpr uint32_t AXIS = Lwo2Tag("AXIS");
inline constexpr uint32_t OPAC = Lwo2Tag("OPAC");
inline constexpr uint32_t TMAP = Lwo2Tag("TMAP");
inline constexpr uint32_t CNTR = Lwo2Tag("CNTR");
inline constexpr uint32_t ROTA = Lwo2Tag("ROTA");
inline constexpr uint32_t SIZE = Lwo2Tag("SIZE");
inline constexpr uint32_t OREF = Lwo2Tag("OREF");
inline constexpr uint32_t FALL = Lwo2Tag("FALL");
inline constexpr uint32_t CSYS = Lwo2Tag("CSYS");
inline constexpr uint32_t FACE = Lwo2Tag("FACE");
inline constexpr uint32_t NONE = Lwo2Tag("NONE");
inline constexpr uint32_t TXUV = Lwo2Tag("TXUV");
inline constexpr uint32_t MORF = Lwo2Tag("MORF");
inline constexpr uint32_t WGHT = Lwo2Tag("WGHT");

// Indices from 0xFF00 on take four bytes, marked by 0xFF in the first.
inline constexpr uint32_t VxEscape = 0xFF00;
inline constexpr uint32_t VxLongMarker = 0xFF000000;
// The largest index a four-byte VX holds.
inline constexpr uint32_t VxMax = 0x00FFFFFF;
// The image index of a texture block that has no image (clips are numbered from 1).
inline constexpr uint32_t NoImage = 0;
inline constexpr uint32_t MaxSubChunkContent = 0xFFFF;
inline constexpr uint64_t MaxChunkContent = 0xFFFFFFFFull;
inline constexpr uint32_t MaxPolygonVertices = 0xFFFF;
// Smoothing angle default: 1.5681783 radians, the single-precision bits 0x3FC8BA11.
inline constexpr uint32_t DefaultSmoothingBits = 0x3FC8BA11;
inline constexpr uint16_t DefaultSides = 3;
inline constexpr uint16_t DefaultProjection = 5;

// Bytes of a VX for an index.
constexpr size_t VxSize(uint32_t index) {
    return index < VxEscape ? 2 : 4;
}
// Bytes of an S0 of a text of that length: the text, its zero and a pad zero to an even count.
constexpr size_t S0Size(size_t length) {
    return (length + 2) & ~size_t(1);
}

inline void StoreU2(uint8_t* out, uint16_t value) {
    out[0] = uint8_t(value >> 8);
    out[1] = uint8_t(value);
}
inline void StoreU4(uint8_t* out, uint32_t value) {
    out[0] = uint8_t(value >> 24);
    out[1] = uint8_t(value >> 16);
    out[2] = uint8_t(value >> 8);
    out[3] = uint8_t(value);
}
inline uint16_t LoadU2(const uint8_t* in) {
    return uint16_t((in[0] << 8) | in[1]);
}
inline uint32_t LoadU4(const uint8_t* in) {
    return (uint32_t(in[0]) << 24) | (uint32_t(in[1]) << 16) | (uint32_t(in[2]) << 8) | uint32_t(in[3]);
}
inline float LoadF4(const uint8_t* in) {
    uint32_t bits = LoadU4(in);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
inline uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace lwo2

} // namespace zyn
