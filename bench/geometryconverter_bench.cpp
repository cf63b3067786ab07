// Benchmarks of the geometry converter.
// (a) TriangulateMesh of a strip of N quads (control points copied, two triangles made per quad) against
//     emitting the same triangles, with the same strip order, into plain std::vectors reserved for the known
//     triangle count after copying the control points, in the same run; N = 1,000,000 and 2,000,000, so the
//     time at double size over the time at single size shows the per-polygon cost stays constant.
// Freed memory stays with the process and the heap is faulted in once before the runs (see mesh_bench.cpp).
#include "attributes/geometryconverter.h"
#include "attributes/mesh.h"
#include "foundation/kinematics.h"
#include "scene/objectmanager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <vector>

namespace {

const bool memoryKept = [] {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 2000 << 20);
    constexpr std::size_t Warm = std::size_t(1536) << 20;
    if (void* area = std::malloc(Warm)) {
        std::memset(area, 1, Warm);
        benchmark::DoNotOptimize(area);
        std::free(area);
    }
    return true;
}();

// Quad p uses points 2p, 2p + 1, 2p + 3, 2p + 2.
NZynMesh* BuildStrip(NZynObjectManager& manager, int quads) {
    NZynMesh* mesh = manager.CreateMesh();
    const int points = 2 * quads + 2;
    mesh->InitControlPoints(points);
    for (int i = 0; i < points; ++i) {
        mesh->GetControlPoints()[i].Set(i >> 1, i & 1, 0.0, 1.0);
    }
    for (int p = 0; p < quads; ++p) {
        mesh->BeginPolygon(-1, -1, -1);
        mesh->AddPolygon(2 * p);
        mesh->AddPolygon(2 * p + 1);
        mesh->AddPolygon(2 * p + 3);
        mesh->AddPolygon(2 * p + 2);
        mesh->EndPolygon();
    }
    return mesh;
}

void TriangulateMesh(benchmark::State& state) {
    const int quads = static_cast<int>(state.range(0));
    NZynObjectManager manager;
    NZynGeometryConverter* converter = manager.CreateGeometryConverter();
    NZynMesh* source = BuildStrip(manager, quads);
    for (auto _ : state) {
        NZynMesh* mesh = converter->TriangulateMesh(source);
        benchmark::DoNotOptimize(mesh->GetPolygonVertices());
        manager.DestroyNodeAttribute(mesh);
    }
    state.counters["quads"] = quads;
}
BENCHMARK(TriangulateMesh)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

struct PlainPolygon {
    int first;
    int size;
    int group;
};

void TriangulatePlainVectors(benchmark::State& state) {
    const int quads = static_cast<int>(state.range(0));
    NZynObjectManager manager;
    NZynMesh* source = BuildStrip(manager, quads);
    for (auto _ : state) {
        std::vector<NZynVector4> points(source->GetControlPoints(),
                                        source->GetControlPoints() + source->GetControlPointsCount());
        const int polygonCount = source->GetPolygonCount();
        std::size_t triangleCount = 0;
        for (int b = 0; b < polygonCount; ++b) {
            const int n = source->GetPolygonSize(b);
            triangleCount += n >= 3 ? static_cast<std::size_t>(n - 2) : 0;
        }
        std::vector<PlainPolygon> polygons;
        std::vector<int> vertices;
        polygons.reserve(triangleCount);
        vertices.reserve(3 * triangleCount);
        std::vector<int> buffer(3 * 16);
        const int* sourceVertices = source->GetPolygonVertices();
        int first = 0;
        for (int b = 0; b < polygonCount; ++b) {
            const int n = source->GetPolygonSize(b);
            const int corners = TriangulatePolygon(buffer.data(), n);
            for (int c = 0; c < corners; c += 3) {
                polygons.push_back({static_cast<int>(vertices.size()), 3, -1});
                for (int k = 0; k < 3; ++k) {
                    vertices.push_back(sourceVertices[first + buffer[c + k]]);
                }
            }
            first += n;
        }
        benchmark::DoNotOptimize(points.data());
        benchmark::DoNotOptimize(polygons.data());
        benchmark::DoNotOptimize(vertices.data());
    }
    state.counters["quads"] = quads;
}
BENCHMARK(TriangulatePlainVectors)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
