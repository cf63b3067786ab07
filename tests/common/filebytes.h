// Test helpers for the file-format tests: a fresh temporary folder, whole-file reads, a walker over binary
// record lists, and streams that stand for a full disk or for positions near 4 GiB.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fileformat/zynfilestream.h"

namespace zyn {

using Bytes = std::vector<unsigned char>;

// A temporary folder for one test, removed with everything in it afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zynfileformat.XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        path = mkdtemp(name.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

inline Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& path) {
    Bytes bytes = ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
}

inline void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t Get32(const Bytes& bytes, size_t at, bool bigEndian = false) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        uint32_t byte = bytes.at(at + i);
        value |= byte << (bigEndian ? 8 * (3 - i) : 8 * i);
    }
    return value;
}

// One binary record as it lies in a file.
struct Record {
    size_t at = 0;
    uint32_t endOffset = 0;
    uint32_t count = 0;
    uint32_t length = 0;
    std::string name;
    size_t valuesAt = 0;
    // Where the record's block begins; 0 when it has none.
    size_t blockAt = 0;
};

// positionBase is the stream position of bytes[0].
inline Record ReadRecord(const Bytes& bytes, size_t at, bool bigEndian = false, size_t positionBase = 0) {
    Record record;
    size_t i = at - positionBase;
    record.at = at;
    record.endOffset = Get32(bytes, i, bigEndian);
    record.count = Get32(bytes, i + 4, bigEndian);
    record.length = Get32(bytes, i + 8, bigEndian);
    size_t nameLength = bytes.at(i + 12);
    record.name.assign(reinterpret_cast<const char*>(bytes.data() + i + 13), nameLength);
    record.valuesAt = at + 13 + nameLength;
    if (record.endOffset != 0 && record.valuesAt + record.length < record.endOffset) {
        record.blockAt = record.valuesAt + record.length;
    }
    return record;
}

// The records of a list, up to (not including) its empty record.
inline std::vector<Record> ReadList(const Bytes& bytes, size_t at, bool bigEndian = false,
                                    size_t positionBase = 0) {
    std::vector<Record> list;
    while (true) {
        Record record = ReadRecord(bytes, at, bigEndian, positionBase);
        if (record.endOffset == 0) {
            break;
        }
        list.push_back(record);
        at = record.endOffset;
    }
    return list;
}

inline std::vector<std::string> Names(const std::vector<Record>& list) {
    std::vector<std::string> names;
    for (const Record& record : list) {
        names.push_back(record.name);
    }
    return names;
}

// A stream over the test's bytes whose positions begin at an arbitrary base (for instance just below 4 GiB)
// and which grows as it is written. With a capacity it takes no more than that many bytes, like a full disk.
class MemoryStream : public NZynFileStream {
public:
    explicit MemoryStream(Bytes& bytes, int64_t base = 0, size_t capacity = SIZE_MAX)
        : NZynFileStream(0, nullptr, ModeWriting, false), base(base), position(base), capacity(capacity),
          bytes(bytes) {}
    bool Close() override {
        open = false;
        return true;
    }
    int Read(void* buffer, int size) override {
        size_t at = static_cast<size_t>(position - base);
        size_t n = at >= bytes.size() ? 0 : std::min(bytes.size() - at, static_cast<size_t>(size));
        std::memcpy(buffer, bytes.data() + at, n);
        position += static_cast<int64_t>(n);
        return static_cast<int>(n);
    }
    int Write(const void* buffer, int size) override {
        size_t at = static_cast<size_t>(position - base);
        size_t n = at >= capacity ? 0 : std::min(capacity - at, static_cast<size_t>(size));
        if (bytes.size() < at + n) {
            bytes.resize(at + n);
        }
        std::memcpy(bytes.data() + at, buffer, n);
        position += static_cast<int64_t>(n);
        return static_cast<int>(n);
    }
    void Seek(NFile::SeekOrigin origin, int64_t offset) override {
        int64_t end = base + static_cast<int64_t>(bytes.size());
        position = origin == NFile::SeekStart
                       ? offset
                       : (origin == NFile::SeekCurrent ? position + offset : end + offset);
    }
    using NZynFileStream::Seek;
    int64_t Tell() override { return position; }
    int SeekTo(int64_t target) override {
        position = target;
        return 0;
    }
    bool IsOpen() override { return open; }
    int GetError() override { return 0; }

    int64_t base;
    int64_t position;
    size_t capacity;
    bool open = true;
    Bytes& bytes;
};

}  // namespace zyn
