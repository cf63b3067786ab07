// The cost of an export through the front end, on each road: a small binary scene file (9 KB) over a 4 KiB
// target, and one of about 256 MiB (a mesh of that many points) over a target of its size, put in place by
// the rename (a plain target) and in place (a target with a second name). Each figure is one export, the
// target made again between them; the least of the repetitions is the one to compare (against another build
// of the SDK in the same run).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "attributes/mesh.h"
#include "benchfolder.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/exporter.h"
#include "sceneio/iostart.h"

using namespace zyn;

namespace {

std::filesystem::path Folder() {
    return ::zynbench::benchFolder();
}

// A target of the size, with a second name when it is to be written in place.
std::filesystem::path MakeTarget(const char* name, std::int64_t bytes, bool linked) {
    const std::filesystem::path target = Folder() / name;
    std::filesystem::remove(target);
    std::filesystem::remove(target.string() + ".link");
    const int made = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string block(1 << 20, 'o');
    for (std::int64_t left = bytes; left > 0;) {
        const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(left, 1 << 20));
        if (write(made, block.data(), piece) != static_cast<ssize_t>(piece)) {
            break;
        }
        left -= static_cast<std::int64_t>(piece);
    }
    close(made);
    if (linked) {
        std::filesystem::create_hard_link(target, target.string() + ".link");
    }
    return target;
}

// A scene of one mesh of so many points.
NZynScene* MeshScene(NZynObjectManager& manager, int points) {
    NZynScene* scene = manager.CreateScene();
    NZynNode* node = manager.CreateNode("Points");
    NZynMesh* mesh = manager.CreateMesh();
    mesh->InitControlPoints(points);
    for (int i = 0; i < points; ++i) {
        mesh->GetControlPoints()[i] = NZynVector4(i * 0.5, i * 0.25, i * 0.125, 1);
    }
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    return scene;
}

// Arguments: the points of the mesh, whether the target is written in place, the target's size in KiB (0:
// the size of the file the export writes).
void Export(benchmark::State& state) {
    StartIoLayer();
    NZynObjectManager manager;
    NZynScene* scene = MeshScene(manager, static_cast<int>(state.range(0)));
    const bool inPlace = state.range(1) != 0;
    const char* name = inPlace ? "inplace.zyn" : "renamed.zyn";
    // The first export gives the size of the target that each export replaces.
    std::filesystem::path target = MakeTarget(name, 0, false);
    NZynExporter* exporter = manager.CreateExporter();
    exporter->SetFileFormat(0);
    exporter->Initialize(target.c_str());
    if (!exporter->Export(scene, nullptr)) {
        state.SkipWithError(exporter->GetLastErrorString());
        return;
    }
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(target));
    const std::int64_t targetBytes = state.range(2) > 0 ? state.range(2) * 1024 : size;
    for (auto _ : state) {
        state.PauseTiming();
        target = MakeTarget(name, targetBytes, inPlace);
        state.ResumeTiming();
        exporter->Initialize(target.c_str());
        if (!exporter->Export(scene, nullptr)) {
            state.SkipWithError(exporter->GetLastErrorString());
            break;
        }
    }
    state.counters["bytes"] = static_cast<double>(size);
    state.counters["target"] = static_cast<double>(targetBytes);
    manager.DestroyExporter(exporter);
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    std::filesystem::remove(target.string() + ".link", ignored);
}

double Least(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

} // namespace

// A 4 KiB target and one of about 256 MiB, each on both roads.
BENCHMARK(Export)
    ->Args({100, 0, 4})
    ->Args({100, 1, 4})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->Repetitions(5)
    ->ComputeStatistics("least", Least);
BENCHMARK(Export)
    ->Args({9'900'000, 0, 0})
    ->Args({9'900'000, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("least", Least);
