// Speed of reading a small scene file through the front end: the binary file of 6.7 KB the exporter writes
// of a cube under the root (8 points, 6 quads), written once per run, then read by NZynImporter. "Whole"
// times what a program does to read it (a manager, a scene, an importer, the import and the manager's end);
// "IntoScene" times the importer's Initialize and Import alone, the scene made and destroyed outside the
// timing. The figure to read is each against the same case of another build in the same run: the file is
// small, so what a read costs beyond its content shows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "attributes/mesh.h"
#include "benchfolder.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/exporter.h"
#include "sceneio/importer.h"
#include "sceneio/iostart.h"

using namespace zyn;

namespace {

namespace fs = std::filesystem;

const std::string& BenchFolder() {
    return ::zynbench::benchFolder();
}

// The file, written once per run; empty when the export failed.
const std::string& SmallSceneFile() {
    static const std::string path = [] {
        StartIoLayer();
        const std::string file = BenchFolder() + "/small.zyn";
        std::unique_ptr<NZynObjectManager> manager(CreateObjectManager());
        NZynScene* scene = manager->CreateScene();
        NZynNode* cube = manager->CreateNode("cube");
        NZynMesh* mesh = manager->CreateMesh();
        cube->SetNodeAttribute(mesh);
        scene->GetRootNode()->AddChild(cube);
        mesh->InitControlPoints(8);
        for (int i = 0; i < 8; ++i) {
            mesh->GetControlPoints()[i] =
                NZynVector4(i & 1 ? 1.0 : -1.0, i & 2 ? 1.0 : -1.0, i & 4 ? 1.0 : -1.0, 1.0);
        }
        const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                 {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        for (const auto& face : faces) {
            mesh->BeginPolygon();
            for (int v : face) {
                mesh->AddPolygon(v);
            }
            mesh->EndPolygon();
        }
        NZynExporter* exporter = manager->CreateExporter();
        const bool written = exporter->Initialize(file.c_str()) && exporter->Export(scene, nullptr);
        manager->DestroyExporter(exporter);
        return written ? file : std::string();
    }();
    return path;
}

bool ImportInto(NZynObjectManager& manager, NZynScene* scene, const std::string& file) {
    NZynImporter* importer = manager.CreateImporter();
    const bool read = importer->Initialize(file.c_str()) && importer->Import(scene, nullptr);
    manager.DestroyImporter(importer);
    return read;
}

void SmallSceneImport_Whole(benchmark::State& state) {
    const std::string& file = SmallSceneFile();
    if (file.empty()) {
        state.SkipWithError("the export failed");
        return;
    }
    int nodes = 0;
    for (auto _ : state) {
        std::unique_ptr<NZynObjectManager> manager(CreateObjectManager());
        NZynScene* scene = manager->CreateScene();
        if (!ImportInto(*manager, scene, file)) {
            state.SkipWithError("the import failed");
            break;
        }
        nodes = manager->GetNodeCount();
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(file));
    state.counters["nodes"] = nodes;
}

void SmallSceneImport_IntoScene(benchmark::State& state) {
    const std::string& file = SmallSceneFile();
    if (file.empty()) {
        state.SkipWithError("the export failed");
        return;
    }
    std::unique_ptr<NZynObjectManager> manager(CreateObjectManager());
    int nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NZynScene* scene = manager->CreateScene();
        state.ResumeTiming();
        if (!ImportInto(*manager, scene, file)) {
            state.SkipWithError("the import failed");
            break;
        }
        state.PauseTiming();
        nodes = manager->GetNodeCount();
        manager->DestroyScene(scene, true);
        state.ResumeTiming();
    }
    state.counters["nodes"] = nodes;
}

} // namespace

BENCHMARK(SmallSceneImport_Whole)->Unit(benchmark::kMicrosecond);
BENCHMARK(SmallSceneImport_IntoScene)->Unit(benchmark::kMicrosecond);
