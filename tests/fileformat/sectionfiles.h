// Test helpers for sections: a fixed creation time and its time key, the identity chain recomputed from the
// format's constants, writers of two-section files in both byte orders, and a reader of footers as bytes.
#pragma once

#include <cstring>
#include <string>

#include "common/filebytes.h"
#include "common/zynimages.h"
#include "fileformat/zynfile.h"
#include "fileformat/zynformat.h"

using namespace zyn;

inline NZynTimeStamp SectionTime() {
    NZynTimeStamp time;
    time.year = 2004;
    time.month = 12;
    time.day = 13;
    time.hour = 9;
    time.minute = 5;
    time.second = 7;
    time.millisecond = 42;
    return time;
}

// The time key of SectionTime: year, month, day, hour, minute, second, millisecond (modulo 100).
inline const char* SectionTimeKey() {
    return "2004121309050742";
}

// The byte chain, written here again so that the file's bytes are checked against a second copy.
inline Bytes Chain(const Bytes& in, const unsigned char* key) {
    Bytes out(16);
    unsigned char running = ZynFormat::ChainStartByte;
    for (int i = 0; i < 16; ++i) {
        out[i] = static_cast<unsigned char>(in[i] ^ key[i] ^ running);
        running = out[i];
    }
    return out;
}

inline const unsigned char* KeyBytes(const char* text) {
    return reinterpret_cast<const unsigned char*>(text);
}

inline Bytes ExpectedFileId() {
    return Chain(Bytes(ZynFormat::IdentitySeed, ZynFormat::IdentitySeed + 16), KeyBytes(SectionTimeKey()));
}

// The check block that makes an identifier pass: chained by the fixed text, then by the time key.
inline Bytes CheckBlockFor(const Bytes& id, const char* text = ZynFormat::CheckBlockText) {
    return Chain(Chain(id, KeyBytes(text)), KeyBytes(SectionTimeKey()));
}

inline const Bytes& FooterMarkerBytes() {
    static const Bytes marker = {0xF8, 0x5A, 0x8C, 0x6A, 0xDE, 0xF5, 0xD9, 0x7E,
                                 0xEC, 0xE9, 0x0C, 0xE3, 0x75, 0x8F, 0x29, 0x0B};
    return marker;
}

// Appends a footer after a list that ends at stream position listEnd (base: position of bytes[0]).
inline void AppendFooter(Bytes& bytes, size_t base, const Bytes& checkBlock, uint32_t distance,
                         uint32_t version, bool bigEndian = false) {
    bytes.insert(bytes.end(), checkBlock.begin(), checkBlock.end());
    size_t position = base + bytes.size();
    bytes.insert(bytes.end(), 16 - position % 16, 0);
    Bytes block;
    Put32(block, distance, bigEndian);
    Put32(block, version, bigEndian);
    block.resize(128, 0);
    bytes.insert(bytes.end(), block.begin(), block.end());
    bytes.insert(bytes.end(), FooterMarkerBytes().begin(), FooterMarkerBytes().end());
}

// Section 0 with "Objects", section 1 with "Summary"; optionally a password id of few iterations.
inline void WriteTwoSections(NZynFile& file, const char* password = nullptr) {
    if (password != nullptr) {
        file.SetPasswordIterations(1000);
        file.WritePasswordId(password);
    }
    file.FieldWriteBegin("Objects");
    file.FieldWriteBlockBegin();
    file.FieldWriteBegin("Model");
    file.FieldWriteS("Model::Cube");
    file.FieldWriteEnd();
    file.FieldWriteBlockEnd();
    file.FieldWriteEnd();
    file.EndSection();
    file.AppendSection(false);
    file.FieldWriteBegin("Summary");
    file.FieldWriteI(7);
    file.FieldWriteEnd();
}

// A two-section binary file created on disk (encrypted when asked) with SectionTime.
inline Bytes CreateTwoSectionFile(const std::string& path, bool encrypted = false,
                                  NZynHeaderInfo* info = nullptr, const char* password = nullptr) {
    NZynFile file;
    file.SetCreationTime(SectionTime());
    if (file.CreateExact(NString(path.c_str()), true, encrypted, info)) {
        WriteTwoSections(file, password);
    }
    file.Close();
    return ReadAll(path);
}

// The same file in big-endian order, without header extension, in memory.
inline Bytes BigEndianTwoSectionImage(const char* password = nullptr) {
    Bytes image = Preamble(6000, true);
    Bytes records;
    ImageWriter file;
    file.SetCreationTime(SectionTime());
    if (file.AttachWriteStream(new MemoryStream(records, ZynFormat::PreambleSize), true, true, 6000, true)) {
        WriteTwoSections(file, password);
        file.Close();
    }
    image.insert(image.end(), records.begin(), records.end());
    return image;
}
