// Benchmarks of the DXF writer and reader.
// (a) Writing a scene of N triangles (N = 100,000 and 200,000): the ratio of the two times shows the cost per
//     triangle stays constant.
// (b) Reading the written files back (per layer, no welding), against the number scanner alone reading every
//     group's code and value of the same file (the floor of any reader of the format).
// (c) Reading N / 2 LINE entities (N points, every point met twice) with welding on, N = 100,000 and 200,000.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "attributes/mesh.h"
#include "benchfolder.h"
#include "formats/geometry/dxfreader.h"
#include "formats/geometry/dxfwriter.h"
#include "formats/geometry/streamoptionsbase.h"
#include "foundation/numbertext.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/iostart.h"

#include "peakmemory.h"

using namespace zyn;

namespace {

std::filesystem::path Folder() {
    return ::zynbench::benchFolder();
}

NZynScene* StripScene(NZynObjectManager& manager, int triangles) {
    NZynScene* scene = manager.CreateScene();
    NZynNode* node = manager.CreateNode("Strip");
    NZynMesh* mesh = manager.CreateMesh();
    const int points = 2 * (triangles / 2 + 1);
    mesh->InitControlPoints(points);
    for (int i = 0; i < points; ++i) {
        mesh->GetControlPoints()[i] = NZynVector4(i * 0.5, (i & 1) * 0.25, 0.125, 1);
    }
    int* corners = mesh->AppendTriangles(triangles);
    for (int t = 0; t < triangles; ++t) {
        const int a = 2 * (t / 2);
        const int k[2][3] = {{a, a + 1, a + 3}, {a, a + 3, a + 2}};
        std::copy(k[t % 2], k[t % 2] + 3, corners + 3 * t);
    }
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    return scene;
}

std::string WrittenFile(int triangles) {
    const std::string path = (Folder() / ("strip" + std::to_string(triangles) + ".dxf")).string();
    if (!std::filesystem::exists(path)) {
        StartIoLayer();
        NZynObjectManager manager;
        NZynScene* scene = StripScene(manager, triangles);
        NWriterDxf writer(&manager);
        NStreamOptionsDxf* options = NStreamOptionsDxf::Create();
        options->Construct(nullptr);
        writer.Open(path.c_str());
        writer.Write(scene, options);
        writer.Close();
        options->Destroy();
    }
    return path;
}

std::string LineFile(int points) {
    const std::string path = (Folder() / ("lines" + std::to_string(points) + ".dxf")).string();
    if (!std::filesystem::exists(path)) {
        std::ostringstream text;
        text << "0\nSECTION\n2\nENTITIES\n";
        // A closed chain: each point is the end of one line and the start of the next.
        for (int i = 0; i < points / 2; ++i) {
            const int j = (i + 1) % (points / 2);
            text << "0\nLINE\n8\nL\n10\n"
                 << i * 0.001 << "\n20\n"
                 << (i % 97) * 0.01 << "\n30\n0\n11\n"
                 << j * 0.001 << "\n21\n"
                 << (j % 97) * 0.01 << "\n31\n0\n";
        }
        text << "0\nENDSEC\n0\nEOF\n";
        std::ofstream(path, std::ios::binary) << text.str();
    }
    return path;
}

void BM_DxfWrite(benchmark::State& state) {
    StartIoLayer();
    NZynObjectManager manager;
    NZynScene* scene = StripScene(manager, static_cast<int>(state.range(0)));
    const std::string path = (Folder() / "written.dxf").string();
    for (auto _ : state) {
        NWriterDxf writer(&manager);
        NStreamOptionsDxf* options = NStreamOptionsDxf::Create();
        options->Construct(nullptr);
        writer.Open(path.c_str());
        writer.Write(scene, options);
        writer.Close();
        options->Destroy();
    }
}
BENCHMARK(BM_DxfWrite)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Reads the file per layer into a new scene; the manager destroys it.
bool ReadDxf(const std::string& path, bool weld, NZynObjectManager& manager) {
    NZynScene* scene = manager.CreateScene();
    NStreamOptionsDxf* options = NStreamOptionsDxf::Create();
    options->Construct(nullptr);
    options->SetOptionValue(NStreamOptionsBase::OptionCreateReferenceNode, 0);
    options->SetOptionValue(NStreamOptionsBase::OptionWeldVertices, weld ? 1 : 0);
    NReaderDxf reader(&manager);
    reader.OpenInput(path.c_str());
    const bool done = reader.Read(scene, options);
    reader.FileClose();
    options->Destroy();
    return done;
}

void Read(benchmark::State& state, const std::string& path, bool weld) {
    StartIoLayer();
    for (auto _ : state) {
        NZynObjectManager manager;
        if (!ReadDxf(path, weld, manager)) {
            state.SkipWithError("read failed");
        }
        state.PauseTiming();
        manager.DestroyAll();
        state.ResumeTiming();
    }
}

void BM_DxfRead(benchmark::State& state) {
    Read(state, WrittenFile(static_cast<int>(state.range(0))), false);
}
BENCHMARK(BM_DxfRead)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// One read with free heap memory given back before and after: its peak resident memory beyond the built
// scene, the scene's size, and the bound: the lists being gathered (a 32-byte point per vertex, a 24-byte
// record per face), with welding the grid (about 80 bytes per point in its hash of cells), and the reading
// window (the file's text is not held). bound_pages_MB adds what resident memory counts in whole pages: the
// lists' blocks are asked for in 2 MiB pages, so each list's last block may hold up to one page unused.
void ReadPeakMemory(benchmark::State& state, const std::string& path, bool weld, double points,
                    double faces) {
    StartIoLayer();
    double before = 0, peak = 0, after = 0, ignored = 0;
    for (auto _ : state) {
        NZynObjectManager manager;
        zynbench::ResidentSizes(before, ignored);
        zynbench::ResetPeak();
        if (!ReadDxf(path, weld, manager)) {
            state.SkipWithError("read failed");
        }
        zynbench::ResidentSizes(after, peak);
        manager.DestroyAll();
    }
    const double window = static_cast<double>(NReaderDxf::DefaultWindowSize);
    const double bound = window + points * 32 + faces * 24 + (weld ? points * 80 : 0);
    state.counters["peak_beyond_scene_MB"] = (peak - after) / 1e6;
    state.counters["scene_MB"] = (after - before) / 1e6;
    state.counters["bound_MB"] = bound / 1e6;
    state.counters["bound_pages_MB"] = (bound + 2 * double(2 << 20)) / 1e6;
}

void BM_DxfReadPeakMemory(benchmark::State& state) {
    const double triangles = static_cast<double>(state.range(0));
    ReadPeakMemory(state, WrittenFile(static_cast<int>(state.range(0))), false, 2 * (triangles / 2 + 1),
                   triangles);
}
BENCHMARK(BM_DxfReadPeakMemory)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same file read from a text already in memory (ReadMemory): the reader without the file mapping.
void BM_DxfReadMemory(benchmark::State& state) {
    StartIoLayer();
    std::ifstream in(WrittenFile(static_cast<int>(state.range(0))), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto _ : state) {
        NZynObjectManager manager;
        NZynScene* scene = manager.CreateScene();
        NStreamOptionsDxf* options = NStreamOptionsDxf::Create();
        options->Construct(nullptr);
        options->SetOptionValue(NStreamOptionsBase::OptionCreateReferenceNode, 0);
        options->SetOptionValue(NStreamOptionsBase::OptionWeldVertices, 0);
        NReaderDxf reader(&manager);
        if (!reader.ReadMemory(scene, options, text, "strip.dxf")) {
            state.SkipWithError("read failed");
        }
        options->Destroy();
        state.PauseTiming();
        manager.DestroyAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DxfReadMemory)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Every group of the file: the code through ScanInteger, the value through ScanReal.
void BM_NumberScannerBaseline(benchmark::State& state) {
    const std::string path = WrittenFile(static_cast<int>(state.range(0)));
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto _ : state) {
        const char* p = text.data();
        const char* end = p + text.size();
        double sum = 0.0;
        while (p < end) {
            const char* line =
                static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            const char* stop = line != nullptr ? line : end;
            std::int64_t code = 0;
            ScanInteger(p, stop, code);
            p = stop + 1;
            if (p >= end) {
                break;
            }
            line = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            stop = line != nullptr ? line : end;
            double value = 0.0;
            ScanReal(p, stop, value);
            sum += value + static_cast<double>(code);
            p = stop + 1;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_NumberScannerBaseline)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_DxfReadWeldedLines(benchmark::State& state) {
    Read(state, LineFile(static_cast<int>(state.range(0))), true);
}
BENCHMARK(BM_DxfReadWeldedLines)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_DxfReadWeldedLinesPeakMemory(benchmark::State& state) {
    // N points read, N / 2 of them new; a record per line.
    const double points = static_cast<double>(state.range(0));
    ReadPeakMemory(state, LineFile(static_cast<int>(state.range(0))), true, points, points / 2);
}
BENCHMARK(BM_DxfReadWeldedLinesPeakMemory)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
