// Byte builders of the 3DS tests: chunks, meshes with point and face arrays, keyframer nodes, put together
// byte by byte so that a test can state exactly what lib3ds would be handed.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace zyn::zyntest {

using Bytes = std::vector<unsigned char>;

inline void PutWord(Bytes& out, unsigned value) {
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}
inline void PutDword(Bytes& out, std::uint32_t value) {
    PutWord(out, value & 0xFFFF);
    PutWord(out, value >> 16);
}
inline void PutFloat(Bytes& out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutDword(out, bits);
}
inline void PutString(Bytes& out, const char* text) {
    out.insert(out.end(), text, text + std::strlen(text) + 1);
}
inline Bytes Chunk(unsigned id, const Bytes& payload) {
    Bytes out;
    PutWord(out, id);
    PutDword(out, static_cast<std::uint32_t>(payload.size() + 6));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}
inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A 3DS file of one spot light "Spot" at (1, 2, 3) aiming at the origin, hotspot 20, falloff 40, projecting
// the bitmap named.
inline Bytes SpotLightFile(const char* projectorName) {
    Bytes name;
    PutString(name, "Spot");
    Bytes spot;
    for (float value : {0.0f, 0.0f, 0.0f, 20.0f, 40.0f}) {
        PutFloat(spot, value);
    }
    Bytes projector;
    PutString(projector, projectorName);
    spot = Join({spot, Chunk(0x4653, projector)});
    Bytes light;
    for (float value : {1.0f, 2.0f, 3.0f}) {
        PutFloat(light, value);
    }
    light = Join({light, Chunk(0x4610, spot)});
    return Chunk(0x4D4D, Chunk(0x3D3D, Chunk(0x4000, Join({name, Chunk(0x4600, light)}))));
}

// A mesh object of three points with the given face and point-array chunks.
inline Bytes MeshFile(const Bytes& points, const Bytes& faces, unsigned main = 0x4D4D) {
    Bytes name;
    PutString(name, "Tri");
    const Bytes object = Join({name, Chunk(0x4100, Join({points, faces}))});
    return Chunk(main, Chunk(0x3D3D, Chunk(0x4000, object)));
}
inline Bytes Points(unsigned declared, unsigned present) {
    Bytes payload;
    PutWord(payload, declared);
    for (unsigned i = 0; i < present; ++i) {
        PutFloat(payload, static_cast<float>(i));
        PutFloat(payload, 0.0f);
        PutFloat(payload, 0.0f);
    }
    return Chunk(0x4110, payload);
}
inline Bytes Faces(unsigned declared, std::initializer_list<unsigned> corners) {
    Bytes payload;
    PutWord(payload, declared);
    for (unsigned c : corners) {
        PutWord(payload, c);
    }
    return Chunk(0x4120, payload);
}
inline Bytes ObjectNode(unsigned id, unsigned parent, const char* name, const Bytes& track = {}) {
    Bytes idPayload;
    PutWord(idPayload, id);
    Bytes header;
    PutString(header, name);
    PutWord(header, 0);
    PutWord(header, 0);
    PutWord(header, parent);
    return Chunk(0xB002, Join({Chunk(0xB030, idPayload), Chunk(0xB010, header), track}));
}
inline Bytes KeyframerFile(const Bytes& nodes) {
    return Chunk(0x4D4D, Chunk(0xB000, nodes));
}

} // namespace zyn::zyntest
