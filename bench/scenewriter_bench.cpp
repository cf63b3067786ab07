// Speed of the version-6 scene writer, each case written in binary into memory against the landed field
// writer writing the same record tree from plain arrays collected beforehand (bulk calls for every run of
// numbers), in the same run. The scenes and cases are those of benchscenes.h: 10,000 and 20,000 animated
// nodes, the 10,000 nodes with a mesh of 1,000,000 quads, meshes of 1,000,000 and 2,000,000 quads, 1,000 and
// 2,000 materials, clusters of 100,000 and 200,000 indices.
// Reports bytes per second, time per item, file bytes per item, the resident memory after the case and the
// process's peak.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "benchrecords.h"
#include "benchscenes.h"
#include "fileformat/zynfile.h"
#include "fileformat/zynformat.h"
#include "sceneio/objectstore.h"
#include "sceneio/writerzyn6.h"

using namespace zyn;
using namespace zyn::zynbench;

namespace {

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

// Each case's writer and baseline run back to back on one scene.
const bool registered = [] {
    for (const BenchCase& c : WriterBenchCases) {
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
