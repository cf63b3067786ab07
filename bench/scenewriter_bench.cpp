// Speed of the version-6 scene writer, each case written in binary into memory against the landed field
// writer writing the same record tree from plain arrays collected beforehand (bulk calls for every run of
// numbers), in the same run:
//   Nodes: 10,000 and 20,000 animated nulls in a random tree (fixed seed; each keys its nine T, R, S curves
//     with 50 keys in "Take 001");
//   NodesAndQuads: the 10,000 nodes joined by a mesh of 1,000,000 quads;
//   Quads: a mesh of 1,000,000 and 2,000,000 quads (a grid 1,000 quads wide) with a normal per point, a UV
//     per polygon vertex (IndexToDirect) and a material per polygon (IndexToDirect over 8 materials);
//   Materials: 1,000 and 2,000 materials on one mesh of 10,000 quads, a material per polygon;
//   Clusters: four clusters of 100,000 and 200,000 indices each on a mesh of that many points.
// Reports bytes per second, time per item, file bytes per item, the resident memory after the case and the
// process's peak.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "animation/fcurvekey.h"
#include "animation/fcurvenode.h"
#include "attributes/cluster.h"
#include "attributes/mesh.h"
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

// The kinds of bench scene.
enum class Kind { Nodes, NodesAndQuads, Quads, Materials, Clusters };

constexpr int AnimatedNodes = 10000;
constexpr int QuadsWide = 1000;
constexpr int MeshMaterials = 8;
constexpr int ClusterCount = 4;

// Animated nulls in a random tree under the root.
void AddAnimatedNodes(NZynObjectManager* manager, NZynScene* scene, int count) {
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
}

// A grid of quads, QuadsWide across (fewer when the count is smaller), with a normal per point, a UV per
// polygon vertex (IndexToDirect over one UV per point) and a material per polygon (IndexToDirect over the
// given number of materials).
NZynMesh* AddQuadMesh(NZynObjectManager* manager, NZynScene* scene, int quads, int materials) {
    const int wide = std::min(quads, QuadsWide);
    const int rows = (quads + wide - 1) / wide;
    const int across = wide + 1;
    const int points = across * (rows + 1);
    NZynNode* node = manager->CreateNode("Grid");
    scene->GetRootNode()->AddChild(node);
    NZynMesh* mesh = manager->CreateMesh();
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(points);
    NZynVector4* controlPoints = mesh->GetControlPoints();
    for (int i = 0; i < points; ++i) {
        controlPoints[i].Set(i % across, i / across, 0.0, 1.0);
    }
    mesh->InitNormals(0);
    NZynVector4* normals = mesh->GetNormals();
    for (int i = 0; i < points; ++i) {
        normals[i].Set(0.0, 0.0, 1.0, 1.0);
    }
    mesh->InitMaterialIndices(MeshMappingByPolygon);
    for (int m = 0; m < materials; ++m) {
        mesh->AddMaterial(manager->CreateMaterial(("Material" + std::to_string(m)).c_str()));
    }
    mesh->InitTextureUVMapping(MeshMappingByPolygonVertex);
    for (int i = 0; i < points; ++i) {
        mesh->AddTextureUV(
            NZynVector2(static_cast<double>(i % across) / wide, static_cast<double>(i / across) / rows));
    }
    for (int q = 0; q < quads; ++q) {
        const int corner = (q / wide) * across + q % wide;
        mesh->BeginPolygon(q % materials, -1, -1);
        for (int index : {corner, corner + 1, corner + across + 1, corner + across}) {
            mesh->AddPolygon(index, index);
        }
        mesh->EndPolygon();
    }
    return mesh;
}

// Clusters of the given number of indices each, linked to bones, on a mesh of that many points.
void AddClusters(NZynObjectManager* manager, NZynScene* scene, int indices) {
    NZynNode* node = manager->CreateNode("Skinned");
    scene->GetRootNode()->AddChild(node);
    NZynMesh* mesh = manager->CreateMesh();
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(indices);
    for (int c = 0; c < ClusterCount; ++c) {
        NZynNode* bone = manager->CreateNode(("Bone" + std::to_string(c)).c_str());
        scene->GetRootNode()->AddChild(bone);
        NZynCluster* cluster = manager->CreateCluster();
        cluster->SetLink(bone);
        cluster->SetTransformLinkTranslation(NZynVector4(c, 0.0, 0.0, 1.0));
        for (int i = 0; i < indices; ++i) {
            cluster->AddControlPointIndex(i, 1.0 / (1 + (i + c) % 7));
        }
        mesh->AddCluster(cluster);
    }
}

// A bench scene.
struct BenchScene {
    BenchScene(Kind kind, int size) {
        StartIoLayer();
        manager = CreateObjectManager();
        scene = manager->CreateScene();
        switch (kind) {
        case Kind::Nodes:
            AddAnimatedNodes(manager, scene, size);
            break;
        case Kind::NodesAndQuads:
            AddAnimatedNodes(manager, scene, AnimatedNodes);
            AddQuadMesh(manager, scene, size, MeshMaterials);
            break;
        case Kind::Quads:
            AddQuadMesh(manager, scene, size, MeshMaterials);
            break;
        case Kind::Materials:
            AddQuadMesh(manager, scene, 10000, size);
            break;
        case Kind::Clusters:
            AddClusters(manager, scene, size);
            break;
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

uint32_t Load32(const unsigned char* p) {
    return ZynFormat::Load32(p, false);
}

template <class T> T LoadValue(const unsigned char*& v) {
    T value;
    std::memcpy(&value, v, sizeof(T));
    v += sizeof(T);
    return value;
}

// Reads the record list at offset (stream position of image[0] is 0) into records, in file order.
void CollectList(const OutputBuffer& image, size_t at, std::vector<PlainRecord>& records) {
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
void WriteRun(NZynFile& file, void (NZynFile::*write)(const T*, size_t), const std::vector<T>& values,
              size_t& at, size_t run) {
    (file.*write)(values.data() + at, run);
    at += run;
}

// Replays records[first .. end) (children follow their parent) through the field writer, one bulk call per
// run of values of one kind.
size_t Replay(NZynFile& file, const std::vector<PlainRecord>& records, size_t first, size_t end) {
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

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double ResidentMegabytes() {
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

struct BenchCase {
    const char* name;
    Kind kind;
    int size;
};

// One scene at a time: the cases of one scene run back to back, and a new one replaces the last.
BenchScene* SceneOf(const BenchCase& c) {
    static std::unique_ptr<BenchScene> made;
    static const BenchCase* madeFor = nullptr;
    if (madeFor != &c) {
        made.reset();
        made = std::make_unique<BenchScene>(c.kind, c.size);
        madeFor = &c;
    }
    return made.get();
}

void Report(benchmark::State& state, const BenchCase& c, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["bytes_per_item"] = static_cast<double>(bytes) / c.size;
    state.counters["us_per_item"] =
        benchmark::Counter(static_cast<double>(c.size) * 1e-6,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["rss_MB"] = ResidentMegabytes();
    state.counters["peak_MB"] = PeakMegabytes();
}

// One whole write of the scene into the buffer; false when it failed.
bool WriteScene(BenchScene* bench, OutputBuffer& bytes) {
    NWriterZyn6 writer(bench->manager, nullptr);
    auto* store = new MemoryStore();
    store->AttachWriteStream(new BufferStream(bytes), true, false, ZynFormat::Version6, true);
    writer.OpenStore(store);
    bool ok = writer.Write(bench->scene, bench->options);
    return writer.Close() && ok;
}

// Both sides write once before they are timed, so that the buffer has its room and its pages.
void Writer(benchmark::State& state, const BenchCase* c) {
    BenchScene* bench = SceneOf(*c);
    OutputBuffer bytes;
    if (!WriteScene(bench, bytes)) {
        state.SkipWithError("write failed");
        return;
    }
    for (auto _ : state) {
        if (!WriteScene(bench, bytes)) {
            state.SkipWithError("write failed");
            break;
        }
        benchmark::DoNotOptimize(bytes.data.get());
    }
    Report(state, *c, bytes.size);
}

void ReplayScene(const std::vector<PlainRecord>& records, OutputBuffer& bytes) {
    MemoryStore file;
    file.AttachWriteStream(new BufferStream(bytes), true, false, ZynFormat::Version6, false);
    Replay(file, records, 0, records.size());
    file.Close();
}

void FieldWriterBaseline(benchmark::State& state, const BenchCase* c) {
    BenchScene* bench = SceneOf(*c);
    // The writer's records of section 0, collected once into plain arrays.
    std::vector<PlainRecord> records;
    {
        OutputBuffer image;
        NWriterZyn6 writer(bench->manager, nullptr);
        auto* store = new MemoryStore();
        store->AttachWriteStream(new BufferStream(image), true, false, ZynFormat::Version6, false);
        writer.WriteToStore(bench->scene, bench->options, store);
        store->Close();
        delete store;
        CollectList(image, 0, records);
    }
    OutputBuffer bytes;
    ReplayScene(records, bytes);
    for (auto _ : state) {
        ReplayScene(records, bytes);
        benchmark::DoNotOptimize(bytes.data.get());
    }
    Report(state, *c, bytes.size);
}

const BenchCase cases[] = {
    {"Nodes", Kind::Nodes, 10000},
    {"Nodes", Kind::Nodes, 20000},
    {"NodesAndQuads", Kind::NodesAndQuads, 1000000},
    {"Quads", Kind::Quads, 1000000},
    {"Quads", Kind::Quads, 2000000},
    {"Materials", Kind::Materials, 1000},
    {"Materials", Kind::Materials, 2000},
    {"Clusters", Kind::Clusters, 100000},
    {"Clusters", Kind::Clusters, 200000},
};

// Each case's writer and baseline run back to back on one scene.
const bool registered = [] {
    for (const BenchCase& c : cases) {
        std::string suffix = std::string("/") + c.name + "/" + std::to_string(c.size);
        benchmark::RegisterBenchmark(("Writer" + suffix).c_str(), Writer, &c)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark(("FieldWriterBaseline" + suffix).c_str(), FieldWriterBaseline, &c)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
    return true;
}();

} // namespace
