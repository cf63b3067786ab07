// Speed of the version-6 and version-5 scene writers, each case written in binary into memory against the
// landed field writer writing the same record tree from plain arrays collected beforehand (bulk calls for
// every run of numbers), in the same run. The scenes are those of benchscenes.h: the version-6 writer writes
// 10,000 and 20,000 animated nodes, the 10,000 nodes with a mesh of 1,000,000 quads, meshes of 1,000,000 and
// 2,000,000 quads, 1,000 and 2,000 materials, clusters of 100,000 and 200,000 indices; the version-5 writer
// writes the Nodes, NodesAndQuads and Textures scenes (10,000 and 20,000 textures: the media list's unique
// names), and WriteRead5 times a version-5 file of the Nodes scene written and read back through the scene
// reader (a cached file).
// Reports bytes per second, time per item, file bytes per item, the resident memory after the case and the
// process's peak.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "benchfolder.h"
#include "benchrecords.h"
#include "benchscenes.h"
#include "fileformat/zynfile.h"
#include "fileformat/zynformat.h"
#include "sceneio/objectstore.h"
#include "sceneio/readerzyn.h"
#include "sceneio/writerzyn5.h"
#include "sceneio/writerzyn6.h"

using namespace zyn;
using namespace zyn::zynbench;

namespace {

// One whole write of the scene into the buffer by the writer of that version; false when it failed.
template <class WriterClass> bool WriteScene(BenchScene* bench, OutputBuffer& bytes, int32_t version) {
    WriterClass writer(bench->manager, nullptr);
    auto* store = new MemoryStore();
    store->AttachWriteStream(new BufferStream(bytes), true, false, version, true);
    writer.OpenStore(store);
    bool ok = writer.Write(bench->scene, bench->options);
    return writer.Close() && ok;
}

bool WriteScene(BenchScene* bench, OutputBuffer& bytes, bool legacy) {
    return legacy ? WriteScene<NWriterZyn5>(bench, bytes, ZynFormat::Version5)
                  : WriteScene<NWriterZyn6>(bench, bytes, ZynFormat::Version6);
}

// Both sides write once before they are timed, so that the buffer has its room and its pages.
void Writer(benchmark::State& state, const BenchCase* c, bool legacy) {
    BenchScene* bench = SceneOf(*c);
    OutputBuffer bytes;
    if (!WriteScene(bench, bytes, legacy)) {
        state.SkipWithError("write failed");
        return;
    }
    for (auto _ : state) {
        if (!WriteScene(bench, bytes, legacy)) {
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

void FieldWriterBaseline(benchmark::State& state, const BenchCase* c, bool legacy) {
    BenchScene* bench = SceneOf(*c);
    // The writer's records of section 0, collected once into plain arrays.
    std::vector<PlainRecord> records;
    {
        OutputBuffer image;
        auto* store = new MemoryStore();
        store->AttachWriteStream(new BufferStream(image), true, false,
                                 legacy ? ZynFormat::Version5 : ZynFormat::Version6, false);
        if (legacy) {
            store->SetLegacyLayout(true);
            NWriterZyn5 writer(bench->manager, nullptr);
            writer.WriteToStore(bench->scene, bench->options, store);
        } else {
            NWriterZyn6 writer(bench->manager, nullptr);
            writer.WriteToStore(bench->scene, bench->options, store);
        }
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

const BenchCase legacyCases[] = {
    {"Nodes", Kind::Nodes, 10000},
    {"Nodes", Kind::Nodes, 20000},
    {"NodesAndQuads", Kind::NodesAndQuads, 1000000},
    {"Textures", Kind::Textures, 10000},
    {"Textures", Kind::Textures, 20000},
};

// The small sizes run last, so that the large ones start on the memory of a process as fresh as before they
// were added (they are for profiles of instruction counts, alone:
// --benchmark_filter='^WriteRead5/Nodes/2000/').
const BenchCase readBackCases[] = {
    {"Nodes", Kind::Nodes, 10000},
    {"Nodes", Kind::Nodes, 20000},
    {"Nodes", Kind::Nodes, 2000},
    {"Nodes", Kind::Nodes, 4000},
};

// The time and page faults of one phase of a case, summed over its iterations (CPU time of the process, user
// and system apart: a phase that grows faster than its instructions shows here whether the kernel or the code
// pays).
struct PhaseTimes {
    double userSeconds = 0;
    double systemSeconds = 0;
    double minorFaults = 0;
};

struct PhaseClock {
    rusage start{};
    PhaseClock() { getrusage(RUSAGE_SELF, &start); }
    void AddTo(PhaseTimes& phase) const {
        rusage now{};
        getrusage(RUSAGE_SELF, &now);
        auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * t.tv_usec; };
        phase.userSeconds += seconds(now.ru_utime) - seconds(start.ru_utime);
        phase.systemSeconds += seconds(now.ru_stime) - seconds(start.ru_stime);
        phase.minorFaults += static_cast<double>(now.ru_minflt - start.ru_minflt);
    }
};

void ReportPhase(benchmark::State& state, const char* name, const PhaseTimes& phase) {
    double iterations = static_cast<double>(state.iterations());
    if (iterations <= 0) {
        return;
    }
    state.counters[std::string(name) + "_user_ms"] = 1e3 * phase.userSeconds / iterations;
    state.counters[std::string(name) + "_sys_ms"] = 1e3 * phase.systemSeconds / iterations;
    state.counters[std::string(name) + "_faults"] = phase.minorFaults / iterations;
}

// A version-5 file of the scene written and read back through the scene reader (the file stays cached). The
// counters split each iteration into the write, the read and the release of the read scene.
void WriteRead5(benchmark::State& state, const BenchCase* c) {
    BenchScene* bench = SceneOf(*c);
    const std::string path = ::zynbench::benchFile("writeread5.zyn");
    PhaseTimes write, read, release;
    auto once = [&]() {
        {
            PhaseClock clock;
            NWriterZyn5 writer(bench->manager, nullptr);
            bool written =
                writer.Open(path.c_str()) && writer.Write(bench->scene, bench->options) && writer.Close();
            clock.AddTo(write);
            if (!written) {
                return false;
            }
        }
        PhaseClock readClock;
        std::unique_ptr<NZynObjectManager> manager(CreateObjectManager());
        NZynScene* scene = manager->CreateScene();
        NReaderZyn reader(manager.get(), nullptr);
        if (!reader.OpenInput(path.c_str())) {
            return false;
        }
        std::unique_ptr<NStreamOptions> options(reader.GetReadOptions(true));
        bool ok = options != nullptr && reader.Read(scene, options.get());
        reader.FileClose();
        readClock.AddTo(read);
        PhaseClock releaseClock;
        options.reset();
        manager.reset();
        releaseClock.AddTo(release);
        return ok;
    };
    if (!once()) {
        state.SkipWithError("write or read failed");
        return;
    }
    write = read = release = PhaseTimes();
    for (auto _ : state) {
        if (!once()) {
            state.SkipWithError("write or read failed");
            break;
        }
    }
    struct stat status {};
    ::stat(path.c_str(), &status);
    std::remove(path.c_str());
    Report(state, *c, static_cast<size_t>(status.st_size));
    ReportPhase(state, "write", write);
    ReportPhase(state, "read", read);
    ReportPhase(state, "release", release);
}

// Each case's writer and baseline run back to back on one scene.
const bool registered = [] {
    for (const BenchCase& c : WriterBenchCases) {
        std::string suffix = std::string("/") + c.name + "/" + std::to_string(c.size);
        benchmark::RegisterBenchmark(("Writer" + suffix).c_str(), Writer, &c, false)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark(("FieldWriterBaseline" + suffix).c_str(), FieldWriterBaseline, &c, false)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
    for (const BenchCase& c : legacyCases) {
        std::string suffix = std::string("/") + c.name + "/" + std::to_string(c.size);
        benchmark::RegisterBenchmark(("Writer5" + suffix).c_str(), Writer, &c, true)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark(("FieldWriterBaseline5" + suffix).c_str(), FieldWriterBaseline, &c, true)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
    for (const BenchCase& c : readBackCases) {
        std::string suffix = std::string("/") + c.name + "/" + std::to_string(c.size);
        benchmark::RegisterBenchmark(("WriteRead5" + suffix).c_str(), WriteRead5, &c)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
    return true;
}();

} // namespace
