// Test helpers for the reader tests: Zyn file images built in memory with the field writer (binary in either
// byte order, or ASCII after a chosen first line, in a file of any version), and binary record lists built by
// hand for layouts that the writer never produces.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/filebytes.h"
#include "fileformat/zynfile.h"
#include "fileformat/zynformat.h"

namespace zyn {

// Gives the tests the protected start of writing on a stream of their own.
class ImageWriter : public NZynFile {
public:
    using NZynFile::AttachWriteStream;
};

inline void Put32(Bytes& bytes, uint32_t value, bool bigEndian = false) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<unsigned char>(value >> (bigEndian ? 8 * (3 - i) : 8 * i)));
    }
}

inline void Set32(Bytes& bytes, size_t at, uint32_t value, bool bigEndian = false) {
    for (int i = 0; i < 4; ++i) {
        bytes.at(at + i) = static_cast<unsigned char>(value >> (bigEndian ? 8 * (3 - i) : 8 * i));
    }
}

// The 27-byte binary preamble.
inline Bytes Preamble(uint32_t version, bool bigEndian = false) {
    Bytes bytes(ZynFormat::BinaryMagic, ZynFormat::BinaryMagic + ZynFormat::BinaryMagicLength);
    bytes.push_back(0);
    bytes.push_back(ZynFormat::PreambleMarker);
    bytes.push_back(bigEndian ? 1 : 0);
    Put32(bytes, version, bigEndian);
    return bytes;
}

inline Bytes TextBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A binary image: the preamble, then the records that write produces in a section of the given version,
// ended by the empty record.
inline Bytes BinaryImage(const std::function<void(NZynFile&)>& write, bool bigEndian = false,
                         int32_t version = 6000) {
    Bytes image = Preamble(static_cast<uint32_t>(version), bigEndian);
    Bytes records;
    ImageWriter file;
    if (file.AttachWriteStream(new MemoryStream(records, ZynFormat::PreambleSize), true, bigEndian,
                               version)) {
        write(file);
        file.Close();
    }
    image.insert(image.end(), records.begin(), records.end());
    return image;
}

// An ASCII image: the first line, then the fields that write produces in a section of the given version.
inline Bytes AsciiImage(const std::function<void(NZynFile&)>& write,
                        const std::string& firstLine = "; ZYN 6.0.0 project file", int32_t version = 6000) {
    Bytes image = TextBytes(firstLine + "\n");
    Bytes text;
    ImageWriter file;
    if (file.AttachWriteStream(new MemoryStream(text, static_cast<int64_t>(image.size())), false, false,
                               version)) {
        write(file);
        file.Close();
    }
    image.insert(image.end(), text.begin(), text.end());
    return image;
}

// A hand-built binary record: its name, its value bytes (type letters and payloads) with the count to put
// in its header, and optionally a block of records.
struct HandRecord {
    std::string name;
    Bytes values;
    uint32_t count = 0;
    bool hasBlock = false;
    std::vector<HandRecord> block;
};

// Appends the list (its records, then the empty record) as it lies at stream position base + list.size().
inline void AppendList(Bytes& list, size_t base, const std::vector<HandRecord>& records) {
    for (const HandRecord& record : records) {
        size_t at = list.size();
        Put32(list, 0);
        Put32(list, record.count);
        Put32(list, static_cast<uint32_t>(record.values.size()));
        list.push_back(static_cast<unsigned char>(record.name.size()));
        list.insert(list.end(), record.name.begin(), record.name.end());
        list.insert(list.end(), record.values.begin(), record.values.end());
        if (record.hasBlock) {
            AppendList(list, base, record.block);
        }
        Set32(list, at, static_cast<uint32_t>(base + list.size()));
    }
    list.insert(list.end(), ZynFormat::RecordHeaderSize, 0);
}

// A little-endian binary image of version 6000 holding the hand-built top-level list.
inline Bytes HandImage(const std::vector<HandRecord>& records) {
    Bytes image = Preamble(6000);
    AppendList(image, 0, records);
    return image;
}

inline Bytes IntValue(int32_t value) {
    Bytes bytes{'I'};
    Put32(bytes, static_cast<uint32_t>(value));
    return bytes;
}

// depth records named "N", each holding the next one in its block.
inline HandRecord NestedChain(int depth) {
    HandRecord record{"N", {}, 0, true, {}};
    if (depth > 1) {
        record.block.push_back(NestedChain(depth - 1));
    }
    return record;
}

}  // namespace zyn
