// Speed of the version-6 scene writer: 10,000 and 20,000 animated nulls in a random tree (fixed seed; each
// keys its nine T, R, S curves with 50 keys in "Take 001") written in binary into memory, against the
// landed field writer writing the same record tree from plain arrays collected beforehand, in the same run.
// Reports bytes per second, time per node and the process's peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "animation/fcurvekey.h"
#include "animation/fcurvenode.h"
#include "fileformat/zynfile.h"
#include "fileformat/zynfilestream.h"
#include "fileformat/zynformat.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takenode.h"
#include "sceneio/iostart.h"
#include "sceneio/objectstore.h"
#include "sceneio/streamoptionszyn.h"
#include "sceneio/writerzyn6.h"

using namespace zyn;

namespace {

// A write stream into a growing vector (kept between runs, so that its room is allocated once).
class VectorStream : public NZynFileStream {
public:
    explicit VectorStream(std::vector<unsigned char>& bytes)
        : NZynFileStream(0, nullptr, ModeWriting, false), bytes(bytes) {
        bytes.clear();
    }
    bool Close() override { return true; }
    int Write(const void* buffer, int size) override {
        size_t at = static_cast<size_t>(position);
        if (bytes.size() < at + static_cast<size_t>(size)) {
            bytes.resize(at + static_cast<size_t>(size));
        }
        std::memcpy(bytes.data() + at, buffer, static_cast<size_t>(size));
        position += size;
        return size;
    }
    int Read(void*, int) override { return 0; }
    void Seek(NFile::SeekOrigin origin, int64_t offset) override {
        position = origin == NFile::SeekStart     ? offset
                   : origin == NFile::SeekCurrent ? position + offset
                                                  : static_cast<int64_t>(bytes.size()) + offset;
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
    std::vector<unsigned char>& bytes;
    int64_t position = 0;
};

class MemoryStore : public NZynObjectStore {
public:
    using NZynObjectStore::AttachWriteStream;
};

// The bench scene, made once per size.
struct BenchScene {
    explicit BenchScene(int count) {
        StartIoLayer();
        manager = CreateObjectManager();
        scene = manager->CreateScene();
        std::mt19937 random(12345);
        std::vector<NZynNode*> nodes{scene->GetRootNode()};
        for (int i = 0; i < count; ++i) {
            NZynNode* node = manager->CreateNode(("Null" + std::to_string(i)).c_str());
            nodes[random() % nodes.size()]->AddChild(node);
            nodes.push_back(node);
        }
        scene->AddTake("Take 001");
        scene->SetCurrentTake("Take 001");
        for (size_t n = 1; n < nodes.size(); ++n) {
            NFCurveNode* root = nodes[n]->GetCurrentTakeNode()->GetRootCurveNode();
            for (const char* path : {"T/X", "T/Y", "T/Z", "R/X", "R/Y", "R/Z", "S/X", "S/Y", "S/Z"}) {
                NFCurveNode* channel = root != nullptr ? root->Find(path) : nullptr;
                NFCurve* curve = channel != nullptr ? channel->FCurveGet() : nullptr;
                if (curve == nullptr) {
                    continue;
                }
                for (int k = 0; k < 50; ++k) {
                    NFCurveKey key;
                    NTime time(k * NTime::TicksPerSecond / 30);
                    key.Set(time, static_cast<float>(random() % 1000) * 0.01f);
                    curve->KeyAdd(time, key);
                }
            }
        }
        options = NStreamOptionsZyn::Create();
    }
    ~BenchScene() {
        options->Destroy();
        delete manager;
    }
    NZynObjectManager* manager;
    NZynScene* scene;
    NStreamOptionsZyn* options;
};

// One record of the tree as plain arrays: its name, its values (kind letters with their payloads packed
// apart), and how many records its block holds (-1 for none).
struct PlainRecord {
    std::string name;
    std::vector<char> kinds;
    std::vector<int64_t> integers;
    std::vector<double> reals;
    std::vector<std::string> texts;
    int children = -1;
};

uint32_t Load32(const unsigned char* p) {
    return ZynFormat::Load32(p, false);
}

// Reads the record list at offset (stream position of image[0] is 0) into records, in file order.
void CollectList(const std::vector<unsigned char>& image, size_t at, std::vector<PlainRecord>& records) {
    while (at + ZynFormat::RecordHeaderSize <= image.size()) {
        const unsigned char* p = image.data() + at;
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
            case 'I': {
                int32_t value;
                std::memcpy(&value, v, 4);
                record.integers.push_back(value);
                v += 4;
                break;
            }
            case 'L': {
                int64_t value;
                std::memcpy(&value, v, 8);
                record.integers.push_back(value);
                v += 8;
                break;
            }
            case 'D': {
                double value;
                std::memcpy(&value, v, 8);
                record.reals.push_back(value);
                v += 8;
                break;
            }
            case 'F': {
                float value;
                std::memcpy(&value, v, 4);
                record.reals.push_back(value);
                v += 4;
                break;
            }
            case 'C':
                record.integers.push_back(static_cast<char>(*v));
                v += 1;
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

// Replays records[first .. first + count) (children follow their parent) through the field writer.
size_t Replay(NZynFile& file, const std::vector<PlainRecord>& records, size_t first, size_t end) {
    size_t i = first;
    while (i < end) {
        const PlainRecord& record = records[i];
        file.FieldWriteBegin(record.name.c_str());
        size_t integer = 0;
        size_t real = 0;
        size_t text = 0;
        for (size_t k = 0; k < record.kinds.size();) {
            char kind = record.kinds[k];
            size_t run = 1;
            while (k + run < record.kinds.size() && record.kinds[k + run] == kind) {
                ++run;
            }
            if (kind == 'D') {
                file.FieldWriteDoubles(record.reals.data() + real, run);
                real += run;
            } else if (kind == 'I') {
                for (size_t r = 0; r < run; ++r) {
                    file.FieldWriteI(static_cast<int32_t>(record.integers[integer++]));
                }
            } else {
                for (size_t r = 0; r < run; ++r) {
                    switch (kind) {
                    case 'L':
                        file.FieldWriteLL(record.integers[integer++]);
                        break;
                    case 'C':
                        file.FieldWriteC(static_cast<char>(record.integers[integer++]));
                        break;
                    case 'F':
                        file.FieldWriteF(static_cast<float>(record.reals[real++]));
                        break;
                    default:
                        file.FieldWriteS(record.texts[text++].c_str());
                        break;
                    }
                }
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

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BenchScene* SceneOf(int count) {
    static BenchScene* scenes[2] = {nullptr, nullptr};
    BenchScene*& made = scenes[count == 10000 ? 0 : 1];
    if (made == nullptr) {
        made = new BenchScene(count);
    }
    return made;
}

void Writer(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    BenchScene* bench = SceneOf(count);
    std::vector<unsigned char> bytes;
    for (auto _ : state) {
        NWriterZyn6 writer(bench->manager, nullptr);
        auto* store = new MemoryStore();
        store->AttachWriteStream(new VectorStream(bytes), true, false, ZynFormat::Version6, true);
        writer.OpenStore(store);
        bool ok = writer.Write(bench->scene, bench->options);
        ok = writer.Close() && ok;
        if (!ok) {
            state.SkipWithError("write failed");
            break;
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.counters["us_per_node"] =
        benchmark::Counter(static_cast<double>(count) * 1e-6,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_MB"] = PeakMegabytes();
}

void FieldWriterBaseline(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    BenchScene* bench = SceneOf(count);
    // The writer's records of section 0, collected once into plain arrays.
    std::vector<unsigned char> image;
    {
        NWriterZyn6 writer(bench->manager, nullptr);
        auto* store = new MemoryStore();
        store->AttachWriteStream(new VectorStream(image), true, false, ZynFormat::Version6, false);
        writer.WriteToStore(bench->scene, bench->options, store);
        store->Close();
        delete store;
    }
    std::vector<PlainRecord> records;
    CollectList(image, 0, records);
    std::vector<unsigned char> bytes;
    for (auto _ : state) {
        MemoryStore file;
        file.AttachWriteStream(new VectorStream(bytes), true, false, ZynFormat::Version6, false);
        Replay(file, records, 0, records.size());
        file.Close();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.counters["us_per_node"] =
        benchmark::Counter(static_cast<double>(count) * 1e-6,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(Writer)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FieldWriterBaseline)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
