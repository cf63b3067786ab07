// Helpers of the scene writer benchmarks: an output buffer and a write stream into it, a store whose write
// stream a benchmark attaches, the records of a written image collected into plain arrays, and those
// arrays written again through the field writer with one bulk call per run of values (the baseline a
// scene writer is measured against), and the process's memory.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fileformat/zynfile.h"
#include "fileformat/zynfilestream.h"
#include "fileformat/zynformat.h"
#include "sceneio/objectstore.h"

namespace zyn::zynbench {

// Output bytes: raw room kept between writes and never zero-filled, grown by doubling, so that a write after
// the first costs what copying its bytes costs.
struct OutputBuffer {
    std::unique_ptr<unsigned char[]> data;
    size_t capacity = 0;
    size_t size = 0;

    void Grow(size_t needed) {
        size_t room = std::max(needed, 2 * capacity);
        std::unique_ptr<unsigned char[]> larger(new unsigned char[room]);
        if (size > 0) {
            std::memcpy(larger.get(), data.get(), size);
        }
        data = std::move(larger);
        capacity = room;
    }
};

// A write stream into an output buffer, which it empties first.
class BufferStream : public NZynFileStream {
public:
    explicit BufferStream(OutputBuffer& bytes)
        : NZynFileStream(0, nullptr, ModeWriting, false), bytes(bytes) {
        bytes.size = 0;
    }
    bool Close() override { return true; }
    int Write(const void* buffer, int size) override {
        size_t at = static_cast<size_t>(position);
        size_t end = at + static_cast<size_t>(size);
        if (end > bytes.capacity) {
            bytes.Grow(end);
        }
        std::memcpy(bytes.data.get() + at, buffer, static_cast<size_t>(size));
        bytes.size = std::max(bytes.size, end);
        position += size;
        return size;
    }
    int Read(void*, int) override { return 0; }
    void Seek(NFile::SeekOrigin origin, int64_t offset) override {
        position = origin == NFile::SeekStart     ? offset
                   : origin == NFile::SeekCurrent ? position + offset
                                                  : static_cast<int64_t>(bytes.size) + offset;
    }
    using NZynFileStream::Seek;
    int64_t Tell() override { return position; }
    int SeekTo(int64_t target) override {
        position = target;
        return 0;
    }
    bool IsOpen() override { return true; }
    int GetError() override { return 0; }

private:
    OutputBuffer& bytes;
    int64_t position = 0;
};

class MemoryStore : public NZynObjectStore {
public:
    using NZynObjectStore::AttachWriteStream;
};

// One record of the tree as plain arrays: its name, its values (kind letters, with the payloads of each kind
// packed apart), and how many records its block holds (-1 for none).
struct PlainRecord {
    std::string name;
    std::vector<char> kinds;
    std::vector<int32_t> ints;
    std::vector<int64_t> longs;
    std::vector<float> floats;
    std::vector<double> doubles;
    std::vector<char> chars;
    std::vector<std::string> texts;
    int children = -1;
};

inline uint32_t Load32(const unsigned char* p) {
    return ZynFormat::Load32(p, false);
}

template <class T> inline T LoadValue(const unsigned char*& v) {
    T value;
    std::memcpy(&value, v, sizeof(T));
    v += sizeof(T);
    return value;
}

// Reads the record list at offset (stream position of image[0] is 0) into records, in file order.
inline void CollectList(const OutputBuffer& image, size_t at, std::vector<PlainRecord>& records) {
    while (at + ZynFormat::RecordHeaderSize <= image.size) {
        const unsigned char* p = image.data.get() + at;
        uint32_t end = Load32(p);
        if (end == 0) {
            return;
        }
        uint32_t count = Load32(p + 4);
        uint32_t length = Load32(p + 8);
        size_t nameLength = p[12];
        PlainRecord record;
        record.name.assign(reinterpret_cast<const char*>(p + 13), nameLength);
        const unsigned char* v = p + 13 + nameLength;
        for (uint32_t i = 0; i < count; ++i) {
            char kind = static_cast<char>(*v++);
            record.kinds.push_back(kind);
            switch (kind) {
            case 'I':
                record.ints.push_back(LoadValue<int32_t>(v));
                break;
            case 'L':
                record.longs.push_back(LoadValue<int64_t>(v));
                break;
            case 'D':
                record.doubles.push_back(LoadValue<double>(v));
                break;
            case 'F':
                record.floats.push_back(LoadValue<float>(v));
                break;
            case 'C':
                record.chars.push_back(LoadValue<char>(v));
                break;
            default: {
                uint32_t size = Load32(v);
                std::string text(reinterpret_cast<const char*>(v + 4), size);
                // The class-and-name form goes back to its joined text.
                size_t mark = text.find(std::string(ZynFormat::ClassNameMark, 2));
                if (mark != std::string::npos) {
                    text = text.substr(mark + 2) + "::" + text.substr(0, mark);
                }
                record.texts.push_back(text);
                v += 4 + size;
                break;
            }
            }
        }
        size_t blockAt = at + 13 + nameLength + length;
        size_t index = records.size();
        records.push_back(std::move(record));
        if (blockAt < end) {
            size_t before = records.size();
            CollectList(image, blockAt, records);
            records[index].children = static_cast<int>(records.size() - before);
        }
        at = end;
    }
}

// One run of numbers of a record in one bulk call; at moves past them.
template <class T>
inline void WriteRun(NZynFile& file, void (NZynFile::*write)(const T*, size_t), const std::vector<T>& values,
                     size_t& at, size_t run) {
    (file.*write)(values.data() + at, run);
    at += run;
}

// Replays records[first .. end) (children follow their parent) through the field writer, one bulk call per
// run of values of one kind.
inline size_t Replay(NZynFile& file, const std::vector<PlainRecord>& records, size_t first, size_t end) {
    size_t i = first;
    while (i < end) {
        const PlainRecord& record = records[i];
        file.FieldWriteBegin(record.name.c_str());
        size_t at[6] = {0, 0, 0, 0, 0, 0};
        for (size_t k = 0; k < record.kinds.size();) {
            char kind = record.kinds[k];
            size_t run = 1;
            while (k + run < record.kinds.size() && record.kinds[k + run] == kind) {
                ++run;
            }
            switch (kind) {
            case 'I':
                WriteRun(file, &NZynFile::FieldWriteInts, record.ints, at[0], run);
                break;
            case 'L':
                WriteRun(file, &NZynFile::FieldWriteInt64s, record.longs, at[1], run);
                break;
            case 'F':
                WriteRun(file, &NZynFile::FieldWriteFloats, record.floats, at[2], run);
                break;
            case 'D':
                WriteRun(file, &NZynFile::FieldWriteDoubles, record.doubles, at[3], run);
                break;
            case 'C':
                for (size_t r = 0; r < run; ++r) {
                    file.FieldWriteC(record.chars[at[4]++]);
                }
                break;
            default:
                for (size_t r = 0; r < run; ++r) {
                    file.FieldWriteS(record.texts[at[5]++].c_str());
                }
                break;
            }
            k += run;
        }
        ++i;
        if (record.children >= 0) {
            file.FieldWriteBlockBegin();
            i = Replay(file, records, i, i + static_cast<size_t>(record.children));
            file.FieldWriteBlockEnd();
        }
        file.FieldWriteEnd();
    }
    return i;
}

inline double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

inline double ResidentMegabytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// Bytes per second, file size, bytes and time per item, and memory, of a case writing an image of that
// size for c.size items.
template <class Case> void Report(benchmark::State& state, const Case& c, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["bytes_per_item"] = static_cast<double>(bytes) / c.size;
    state.counters["us_per_item"] =
        benchmark::Counter(static_cast<double>(c.size) * 1e-6,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["rss_MB"] = ResidentMegabytes();
    state.counters["peak_MB"] = PeakMegabytes();
}

} // namespace zyn::zynbench
