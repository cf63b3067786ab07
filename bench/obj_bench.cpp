// Benchmarks of the OBJ/MTL reader and writer and of the cluster deformation.
// (a) Reading an OBJ of N triangles (v/vt/vn, three groups, two materials from an MTL library) into a scene,
//     against tinyobjloader's ObjReader::ParseFromFile (triangulation off) on the same file, when installed;
//     N = 1,000,000 and 2,000,000 (the ratio of the two times shows the per-triangle cost stays constant).
// (b) Writing a scene of N triangles with UVs and normals, against std::to_chars printing the same numbers
//     and indices into a buffer; N = 500,000 and 1,000,000.
// (c) DeformByClusters over 500,000 and 1,000,000 points (two clusters, normalised).
// The read's counters give its peak resident memory beyond the built scene, the scene's size and the bound.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <vector>

#include "attributes/cluster.h"
#include "attributes/mesh.h"
#include "benchfolder.h"
#include "formats/geometry/deform.h"
#include "formats/geometry/objreader.h"
#include "formats/geometry/objwriter.h"
#include "formats/geometry/streamoptionsbase.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/iostart.h"

#ifdef ZYN_HAVE_TINYOBJLOADER
#include <tiny_obj_loader.h>
#endif

#include "peakmemory.h"

using namespace zyn;

namespace {

std::filesystem::path BenchFolder() {
    return ::zynbench::benchFolder();
}

// A strip of triangles over a grid of (N / 2 + 1) x 2 points, split into three groups and two materials.
std::string MakeObj(int triangles) {
    const std::filesystem::path path = BenchFolder() / ("strip" + std::to_string(triangles) + ".obj");
    if (std::filesystem::exists(path)) {
        return path.string();
    }
    std::ofstream(BenchFolder() / "strip.mtl") << "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n";
    std::string text = "mtllib strip.mtl\n";
    const int columns = triangles / 2 + 1;
    char line[128];
    for (int c = 0; c < columns; ++c) {
        for (int r = 0; r < 2; ++r) {
            std::snprintf(line, sizeof line, "v %d.5 %d.25 0.125\nvt %d.5 %d.5\nvn 0 0 1\n", c, r, c % 7, r);
            text += line;
        }
    }
    const int perGroup = triangles / 3 + 1;
    for (int t = 0; t < triangles; ++t) {
        if (t % perGroup == 0) {
            text += "g group" + std::to_string(t / perGroup) + "\n";
        }
        if (t % (perGroup / 2 + 1) == 0) {
            text += (t / (perGroup / 2 + 1)) % 2 == 0 ? "usemtl red\n" : "usemtl blue\n";
        }
        const int c = t / 2;
        const int a = 2 * c + 1;
        const int corners[2][3] = {{a, a + 1, a + 3}, {a, a + 3, a + 2}};
        const int* k = corners[t % 2];
        std::snprintf(line, sizeof line, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", k[0], k[0], k[0], k[1], k[1], k[1],
                      k[2], k[2], k[2]);
        text += line;
    }
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

// Reads the OBJ into a new scene; the manager destroys it.
bool ReadObj(const std::string& path, NZynObjectManager& manager) {
    NZynScene* scene = manager.CreateScene();
    NStreamOptionsObj* options = NStreamOptionsObj::Create();
    options->Construct(nullptr);
    NReaderObj reader(&manager);
    reader.OpenInput(path.c_str());
    const bool done = reader.Read(scene, options);
    reader.FileClose();
    options->Destroy();
    return done;
}

void BM_ObjRead(benchmark::State& state) {
    StartIoLayer();
    const std::string path = MakeObj(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        NZynObjectManager manager;
        if (!ReadObj(path, manager)) {
            state.SkipWithError("read failed");
        }
        state.PauseTiming();
        manager.DestroyAll();
        state.ResumeTiming();
    }
    state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                       benchmark::Counter::kIsIterationInvariantRate);
}

// One read with free heap memory given back before and after: its peak resident memory beyond the built
// scene, the scene's size, and the bound they are compared with: the vertex, UV and normal lists (32 + 16 +
// 32 bytes per vertex, one of each per vertex here) and one group's weld table (16 bytes per key, a third of
// the points, and 4 per vertex). bound_pages_MB adds what resident memory counts in whole pages and the line
// buffer: each list's last block may hold up to one unused 2 MiB page, and lines are read through 1 MiB.
void BM_ObjReadPeakMemory(benchmark::State& state) {
    StartIoLayer();
    const int triangles = static_cast<int>(state.range(0));
    const std::string path = MakeObj(triangles);
    double before = 0, peak = 0, after = 0, ignored = 0;
    for (auto _ : state) {
        NZynObjectManager manager;
        zynbench::ResidentSizes(before, ignored);
        zynbench::ResetPeak();
        if (!ReadObj(path, manager)) {
            state.SkipWithError("read failed");
        }
        zynbench::ResidentSizes(after, peak);
        manager.DestroyAll();
    }
    const double vertices = 2.0 * (triangles / 2 + 1);
    state.counters["peak_beyond_scene_MB"] = (peak - after) / 1e6;
    state.counters["scene_MB"] = (after - before) / 1e6;
    const double bound = vertices * (32 + 16 + 32) + vertices / 3 * 16 + vertices * 4;
    state.counters["bound_MB"] = bound / 1e6;
    state.counters["bound_pages_MB"] = (bound + 3 * double(2 << 20) + double(1 << 20)) / 1e6;
}
// The peak is taken first, on the process's fresh heap: the timed reads leave free blocks that a later read
// partly refills, which would count pages of theirs in its peak.
BENCHMARK(BM_ObjReadPeakMemory)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ObjRead)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(3);

#ifdef ZYN_HAVE_TINYOBJLOADER
bool ReadTinyObj(const std::string& path) {
    tinyobj::ObjReaderConfig config;
    config.triangulate = false;
    tinyobj::ObjReader reader;
    const bool done = reader.ParseFromFile(path, config);
    benchmark::DoNotOptimize(reader.GetShapes().size());
    return done;
}

void BM_TinyObjRead(benchmark::State& state) {
    const std::string path = MakeObj(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (!ReadTinyObj(path)) {
            state.SkipWithError("tinyobjloader failed");
        }
    }
    state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                       benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TinyObjRead)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// tinyobjloader's peak resident memory in one read, with what it keeps destroyed (its result is not a scene).
void BM_TinyObjReadPeakMemory(benchmark::State& state) {
    const std::string path = MakeObj(static_cast<int>(state.range(0)));
    double before = 0, peak = 0, after = 0, ignored = 0;
    for (auto _ : state) {
        zynbench::ResidentSizes(before, ignored);
        zynbench::ResetPeak();
        if (!ReadTinyObj(path)) {
            state.SkipWithError("tinyobjloader failed");
        }
        zynbench::ResidentSizes(after, peak);
    }
    state.counters["peak_MB"] = (peak - before) / 1e6;
}
BENCHMARK(BM_TinyObjReadPeakMemory)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

// A mesh of N triangles over a strip, with UVs by control point and normals.
NZynScene* MakeScene(NZynObjectManager& manager, int triangles) {
    NZynScene* scene = manager.CreateScene();
    NZynNode* node = manager.CreateNode("Strip");
    NZynMesh* mesh = manager.CreateMesh();
    const int points = 2 * (triangles / 2 + 1);
    mesh->InitControlPoints(points);
    mesh->InitNormals(0);
    mesh->InitTextureUVMapping(MeshMappingByControlPoint);
    for (int i = 0; i < points; ++i) {
        mesh->GetControlPoints()[i] = NZynVector4(i * 0.5, (i & 1) * 0.25, 0.125, 1);
        mesh->GetNormals()[i] = NZynVector4(0, 0, 1, 0);
        mesh->AddTextureUV(NZynVector2((i % 7) * 0.5, (i & 1) * 0.5));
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

void BM_ObjWrite(benchmark::State& state) {
    StartIoLayer();
    NZynObjectManager manager;
    NZynScene* scene = MakeScene(manager, static_cast<int>(state.range(0)));
    const std::string path = (BenchFolder() / "written.obj").string();
    for (auto _ : state) {
        NWriterObj writer(&manager);
        NStreamOptionsObj* options = NStreamOptionsObj::Create();
        options->Construct(nullptr);
        writer.Open(path.c_str());
        writer.Write(scene, options);
        writer.Close();
        options->Destroy();
    }
}
BENCHMARK(BM_ObjWrite)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same numbers and indices printed with std::to_chars into one buffer, written with one fwrite.
void BM_ToCharsBaseline(benchmark::State& state) {
    const int triangles = static_cast<int>(state.range(0));
    const int points = 2 * (triangles / 2 + 1);
    const std::string path = (BenchFolder() / "baseline.txt").string();
    std::vector<char> buffer(static_cast<std::size_t>(triangles) * 40 +
                             static_cast<std::size_t>(points) * 120);
    for (auto _ : state) {
        char* p = buffer.data();
        char* end = buffer.data() + buffer.size();
        auto real = [&](double v) {
            p = std::to_chars(p, end, v, std::chars_format::fixed, 6).ptr;
            *p++ = ' ';
        };
        for (int i = 0; i < points; ++i) {
            real(i * 0.5);
            real((i & 1) * 0.25);
            real(0.125);
            real((i % 7) * 0.5);
            real((i & 1) * 0.5);
            real(0.0);
            real(0.0);
            real(1.0);
        }
        for (int t = 0; t < triangles; ++t) {
            for (int k = 0; k < 9; ++k) {
                p = std::to_chars(p, end, 2 * (t / 2) + k / 3 + 1).ptr;
                *p++ = '/';
            }
        }
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(buffer.data(), 1, static_cast<std::size_t>(p - buffer.data()), file);
        std::fclose(file);
    }
}
BENCHMARK(BM_ToCharsBaseline)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DeformByClusters(benchmark::State& state) {
    StartIoLayer();
    NZynObjectManager manager;
    NZynScene* scene = MakeScene(manager, static_cast<int>(state.range(0)) - 2);
    NZynNode* node = scene->GetRootNode()->GetChild(0);
    auto* mesh = static_cast<NZynMesh*>(node->GetNodeAttribute());
    const int points = mesh->GetControlPointsCount();
    for (int c = 0; c < 2; ++c) {
        NZynNode* bone = manager.CreateNode(c == 0 ? "BoneA" : "BoneB");
        bone->SetDefaultT(NZynVector4(c, 2.0 * c, 0, 0));
        bone->SetDefaultR(NZynVector4(10.0 * c, 0, 5, 0));
        scene->GetRootNode()->AddChild(bone);
        NZynCluster* cluster = manager.CreateCluster();
        cluster->SetLink(bone);
        for (int i = 0; i < points; ++i) {
            cluster->AddControlPointIndex(i, c == 0 ? 0.25 : 0.75);
        }
        mesh->AddCluster(cluster);
    }
    std::vector<NZynVector4> work(mesh->GetControlPoints(), mesh->GetControlPoints() + points);
    for (auto _ : state) {
        DeformByClusters(NZynMatrix(), *mesh, work.data());
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_DeformByClusters)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace
