// Benchmarks of mesh building.
// (a) A mesh of N quads with per-polygon material indices, per-polygon-vertex UV indices and one normal per
//     control point, built through BeginPolygon/AddPolygon, against filling plain std::vectors with the same
//     data (also grown one item at a time) in the same run; N = 500,000 and 1,000,000, so the time at double
//     size over the time at single size shows the per-polygon cost stays constant.
// (b) GetTextureCount and GetMaterialCount in Index mode over 1,000,000 and 2,000,000 indices (eight distinct
//     values, sixteen textures and materials connected to the node, so the pass reads every index), against
//     counting the distinct values of a std::vector with a std::unordered_set.
// Freed memory stays with the process (glibc mallopt) and the heap is faulted in once before the runs: page
// faults cost tens of microseconds each on the sandboxed build machines, and arrays faulted in afresh at
// every iteration would hide the work measured behind the machine's fault cost.
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/texture.h"
#include "heapkept.h"
#include "scene/node.h"
#include "scene/objectmanager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <unordered_set>
#include <vector>

using namespace zyn;

namespace {

// All allocations from one heap that keeps what is freed, faulted in once before the runs.
const bool memoryKept = zynbench::KeepFreedMemory(std::size_t(640) << 20);

constexpr int Materials = 4;
constexpr int UVs = 4;

// Points of a strip: quad p uses points 2p, 2p + 1, 2p + 3, 2p + 2.
int PointCount(int quads) {
    return 2 * quads + 2;
}

void FillPoint(NZynVector4& p, int i) {
    p.Set(i >> 1, i & 1, 0.0, 1.0);
}

void BuildMesh(benchmark::State& state) {
    const int quads = static_cast<int>(state.range(0));
    NZynObjectManager manager;
    for (auto _ : state) {
        NZynMesh* mesh = manager.CreateMesh();
        const int points = PointCount(quads);
        mesh->InitControlPoints(points);
        NZynVector4* controlPoints = mesh->GetControlPoints();
        for (int i = 0; i < points; ++i) {
            FillPoint(controlPoints[i], i);
        }
        mesh->InitNormals(0);
        NZynVector4* normals = mesh->GetNormals();
        for (int i = 0; i < points; ++i) {
            normals[i].Set(0.0, 0.0, 1.0, 1.0);
        }
        mesh->InitMaterialIndices(MeshMappingByPolygon);
        mesh->InitTextureUVMapping(MeshMappingByPolygonVertex);
        for (int uv = 0; uv < UVs; ++uv) {
            mesh->AddTextureUV(NZynVector2(uv & 1, uv >> 1));
        }
        for (int p = 0; p < quads; ++p) {
            mesh->BeginPolygon(p % Materials, -1, -1);
            mesh->AddPolygon(2 * p, 0);
            mesh->AddPolygon(2 * p + 1, 1);
            mesh->AddPolygon(2 * p + 3, 3);
            mesh->AddPolygon(2 * p + 2, 2);
            mesh->EndPolygon();
        }
        benchmark::DoNotOptimize(mesh->GetPolygonVertices());
        manager.DestroyNodeAttribute(mesh);
    }
    state.counters["polygons"] = quads;
}
BENCHMARK(BuildMesh)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

struct PlainPolygon {
    int first;
    int size;
    int group;
};

void BuildPlainVectors(benchmark::State& state) {
    const int quads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const int points = PointCount(quads);
        std::vector<NZynVector4> controlPoints(static_cast<size_t>(points));
        for (int i = 0; i < points; ++i) {
            FillPoint(controlPoints[i], i);
        }
        std::vector<NZynVector4> normals(static_cast<size_t>(points));
        for (int i = 0; i < points; ++i) {
            normals[i].Set(0.0, 0.0, 1.0, 1.0);
        }
        std::vector<NZynVector2> uvs;
        for (int uv = 0; uv < UVs; ++uv) {
            uvs.emplace_back(uv & 1, uv >> 1);
        }
        std::vector<PlainPolygon> polygons;
        std::vector<int> vertices;
        std::vector<int> materials;
        std::vector<int> uvIndices;
        for (int p = 0; p < quads; ++p) {
            polygons.push_back({static_cast<int>(vertices.size()), 4, -1});
            materials.push_back(p % Materials);
            const int corners[4][2] = {{2 * p, 0}, {2 * p + 1, 1}, {2 * p + 3, 3}, {2 * p + 2, 2}};
            for (const auto& corner : corners) {
                vertices.push_back(corner[0]);
                uvIndices.push_back(corner[1]);
            }
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(materials.data());
        benchmark::DoNotOptimize(uvIndices.data());
        benchmark::DoNotOptimize(polygons.data());
    }
    state.counters["polygons"] = quads;
}
BENCHMARK(BuildPlainVectors)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

constexpr int Connected = 16;
constexpr int Distinct = 8;

void CountIndexMode(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("Counted");
    NZynMesh* mesh = manager.CreateMesh();
    node->SetNodeAttribute(mesh);
    for (int i = 0; i < Connected; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "T%d", i);
        node->GetProperties()->ConnectSrc(manager.CreateTexture(name)->GetProperties(), 0);
        node->GetProperties()->ConnectSrc(manager.CreateMaterial(name)->GetProperties(), 0);
    }
    NZynLayer* layer = mesh->GetLayer(mesh->CreateLayer());
    NZynLayerElement* elements[] = {layer->GetOrCreateTextures(), layer->GetOrCreateMaterials()};
    for (NZynLayerElement* element : elements) {
        element->SetReferenceMode(ReferenceIndex);
        for (int i = 0; i < count; ++i) {
            element->GetIndexArray().Add((i * 7) % Distinct);
        }
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(mesh->GetTextureCount() + mesh->GetMaterialCount());
    }
    state.counters["indices"] = count;
}
BENCHMARK(CountIndexMode)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void CountPlainSet(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<int> textures(static_cast<size_t>(count));
    std::vector<int> materials(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        textures[i] = materials[i] = (i * 7) % Distinct;
    }
    for (auto _ : state) {
        std::size_t distinct = 0;
        for (const std::vector<int>* indices : {&textures, &materials}) {
            std::unordered_set<int> seen;
            for (int value : *indices) {
                seen.insert(value);
            }
            distinct += seen.size();
        }
        benchmark::DoNotOptimize(distinct);
    }
    state.counters["indices"] = count;
}
BENCHMARK(CountPlainSet)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
