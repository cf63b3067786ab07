// Test helpers of the C3D tests: a byte image of a C3D file built in memory in any of the three processor
// types, the reals encoded here bit by bit for each processor type (not through the library).
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/programtempfolder.h"

namespace zyn::zyntest {

// A path for a written file in the test program's own temporary folder.
inline std::string C3dTestPath(const char* name) {
    return (ProgramTempFolder() / name).string();
}

inline std::vector<unsigned char> C3dFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The four bytes of a real in processor type 1 (Intel), 2 (DEC) or 3 (MIPS).
inline std::vector<unsigned char> C3dRealBytes(float value, int type) {
    unsigned char b[4];
    std::memcpy(b, &value, 4);
    if (type == 3) {
        return {b[3], b[2], b[1], b[0]};
    }
    if (type == 2) {
        const bool zero = b[0] == 0 && b[1] == 0 && b[2] == 0 && (b[3] == 0 || b[3] == 0x80);
        return {b[2], static_cast<unsigned char>(zero ? 0 : b[3] + 1), b[0], b[1]};
    }
    return {b[0], b[1], b[2], b[3]};
}

// A C3D file image: bytes appended in the byte order of its processor type.
struct C3dImage {
    explicit C3dImage(int processorType) : type(processorType) {}

    void Byte(int b) { bytes.push_back(static_cast<unsigned char>(b)); }
    void Word(int w) {
        const auto lo = static_cast<unsigned char>(w & 0xFF);
        const auto hi = static_cast<unsigned char>((w >> 8) & 0xFF);
        if (type == 3) {
            bytes.push_back(hi);
            bytes.push_back(lo);
        } else {
            bytes.push_back(lo);
            bytes.push_back(hi);
        }
    }
    void Real(float v) {
        std::vector<unsigned char> b = C3dRealBytes(v, type);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    void Text(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    void PadTo(std::size_t size) { bytes.resize(size, 0); }
    void PadBlock() { PadTo((bytes.size() + 511) / 512 * 512); }

    // A header block: parameter section in block 2, points from dataBlock.
    void Header(int points, int analog, int first, int last, float scale, int dataBlock, float rate) {
        Byte(2);
        Byte(0x50);
        Word(points);
        Word(analog);
        Word(first);
        Word(last);
        Word(0);
        Real(scale);
        Word(dataBlock);
        Word(1);
        Real(rate);
        PadTo(298);
        Word(12345);
        Word(0);
        PadTo(512);
    }
    // The four bytes that start the parameter section.
    void SectionStart() {
        Byte(1);
        Byte(80);
        Byte(8);
        Byte(83 + type);
    }
    void Group(const std::string& name, int group) {
        Byte(static_cast<int>(name.size()));
        Byte(-group);
        Text(name);
        Word(3);
        Byte(0);
    }
    // A character parameter of the given dimensions (file order, fastest first).
    void CharParameter(const std::string& name, int group, const std::vector<int>& dims,
                       const std::string& data) {
        Byte(static_cast<int>(name.size()));
        Byte(group);
        Text(name);
        Word(static_cast<int>(2 + 2 + dims.size() + data.size() + 1));
        Byte(-1);
        Byte(static_cast<int>(dims.size()));
        for (int d : dims) {
            Byte(d);
        }
        Text(data);
        Byte(0);
    }
    void RealParameter(const std::string& name, int group, float value) {
        Byte(static_cast<int>(name.size()));
        Byte(group);
        Text(name);
        Word(2 + 2 + 4 + 1);
        Byte(4);
        Byte(0);
        Real(value);
        Byte(0);
    }
    void IntParameter(const std::string& name, int group, const std::vector<int>& values) {
        Byte(static_cast<int>(name.size()));
        Byte(group);
        Text(name);
        const bool single = values.size() == 1;
        Word(static_cast<int>(2 + 2 + (single ? 0 : 1) + 2 * values.size() + 1));
        Byte(2);
        Byte(single ? 0 : 1);
        if (!single) {
            Byte(static_cast<int>(values.size()));
        }
        for (int v : values) {
            Word(v);
        }
        Byte(0);
    }

    int type;
    std::vector<unsigned char> bytes;
};

// A C3D file (Intel, integer form) whose parameters are the POINT group alone, of the points over the frames
// from frame 1, every point at (10, 20, 30) and seen.
inline std::string IntegerPointsC3d(int points, int frames, float scale, float rate) {
    C3dImage image(1);
    image.Header(points, 0, 1, frames, scale, 3, rate);
    image.SectionStart();
    image.Group("POINT", 1);
    image.Byte(0);
    image.Byte(0);
    image.PadBlock();
    // Integer points: X, Y, Z and a word of camera mask and residual (0: seen).
    for (long i = 0; i < static_cast<long>(points) * frames; ++i) {
        for (int word : {10, 20, 30, 0}) {
            image.Word(word);
        }
    }
    return std::string(image.bytes.begin(), image.bytes.end());
}

} // namespace zyn::zyntest
