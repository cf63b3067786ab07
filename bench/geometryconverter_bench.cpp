// Benchmarks of the geometry converter.
// (a) TriangulateMesh of a strip of N quads (control points copied, two triangles made per quad) against
//     emitting the same triangles, with the same strip order, into plain std::vectors reserved for the known
//     triangle count after copying the control points, in the same run; N = 1,000,000 and 2,000,000, so the
//     time at double size over the time at single size shows the per-polygon cost stays constant.
// Freed memory stays with the process and the heap is faulted in once before the runs (see mesh_bench.cpp).
#include "attributes/cluster.h"
#include "attributes/geometryconverter.h"
#include "attributes/mesh.h"
#include "attributes/weightedlinktable.h"
#include "foundation/kinematics.h"
#include "heapkept.h"
#include "scene/objectmanager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <vector>

using namespace zyn;

namespace {

const bool memoryKept = zynbench::KeepFreedMemory(std::size_t(1536) << 20);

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

// (b) ConvertClusterList of 50 clusters over a 64 x 64 source grid whose points reach S x S target samples
//     through 16 links each (a 4 x 4 window, as a surface evaluator gives), S = 256 and 362 (about twice the
//     samples), against the same normalisation and sparse accumulation over the same links held in plain
//     std::vectors, in the same run.
constexpr int sourceSide = 64;
constexpr int clusterCount = 50;

// Target (x, y) takes the 4 x 4 window of source points from (x, y) scaled onto the grid, with positive
// weights that differ per position.
void FillLinks(NZynWeightedLinkTable& links, int side) {
    for (int y = 0; y < side; ++y) {
        const int sy = y * (sourceSide - 4) / (side - 1);
        for (int x = 0; x < side; ++x) {
            const int sx = x * (sourceSide - 4) / (side - 1);
            for (int a = 0; a < 4; ++a) {
                for (int b = 0; b < 4; ++b) {
                    links.Add((sy + a) * sourceSide + sx + b, y * side + x, 1.0 + a + 2 * b);
                }
            }
        }
    }
}

// Cluster c holds the source columns of its band widened by one on each side ("None" mode, weight 1): a point
// has one to three influences, as skin points have a few.
std::vector<NZynCluster*> MakeClusters(NZynObjectManager& manager) {
    std::vector<NZynCluster*> clusters;
    for (int c = 0; c < clusterCount; ++c) {
        NZynCluster* cluster = manager.CreateCluster();
        cluster->SetLinkMode(ClusterLinkNone);
        const int from = std::max(0, c * sourceSide / clusterCount - 1);
        const int to = std::min(sourceSide, (c + 1) * sourceSide / clusterCount + 1);
        for (int y = 0; y < sourceSide; ++y) {
            for (int x = from; x < to; ++x) {
                cluster->AddControlPointIndex(y * sourceSide + x, 1.0);
            }
        }
        clusters.push_back(cluster);
    }
    return clusters;
}

void ConvertClusterList(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const int targets = side * side;
    NZynObjectManager manager;
    NZynGeometryConverter* converter = manager.CreateGeometryConverter();
    NZynWeightedLinkTable links(sourceSide * sourceSide, targets);
    FillLinks(links, side);
    std::vector<NZynCluster*> clusters = MakeClusters(manager);
    for (auto _ : state) {
        NBlockArray<NZynCluster*> made{16};
        converter->ConvertClusterList(clusters.data(), clusterCount, sourceSide * sourceSide, targets, links,
                                      made);
        benchmark::DoNotOptimize(made[0]->GetControlPointWeights());
        for (int c = 0; c < made.GetCount(); ++c) {
            manager.DestroyCluster(made[c]);
        }
    }
    state.counters["samples"] = targets;
}
BENCHMARK(ConvertClusterList)->Arg(256)->Arg(362)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void ConvertClusterListPlainVectors(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const int targets = side * side;
    const int sources = sourceSide * sourceSide;
    NZynObjectManager manager;
    // The same links as lists by source point, and the same clusters as (index, weight) vectors.
    std::vector<int> first(static_cast<std::size_t>(sources) + 1, 0);
    std::vector<int> linkTargets;
    std::vector<double> linkWeights;
    {
        NZynWeightedLinkTable links(sources, targets);
        FillLinks(links, side);
        for (int s = 0; s < sources; ++s) {
            for (int k = 0; k < links.GetEntryCount(0, s); ++k) {
                linkTargets.push_back(links.GetEntry(0, s, k)->index);
                linkWeights.push_back(links.GetEntry(0, s, k)->weight);
            }
            first[s + 1] = static_cast<int>(linkTargets.size());
        }
    }
    std::vector<std::vector<std::pair<int, double>>> clusters;
    for (NZynCluster* cluster : MakeClusters(manager)) {
        clusters.emplace_back();
        for (int p = 0; p < cluster->GetControlPointIndicesCount(); ++p) {
            clusters.back().emplace_back(cluster->GetControlPointIndices()[p],
                                         cluster->GetControlPointWeights()[p]);
        }
    }
    std::vector<double> targetSums(static_cast<std::size_t>(targets));
    std::vector<double> pointSums(static_cast<std::size_t>(sources));
    std::vector<double> totals(static_cast<std::size_t>(targets), 0.0);
    std::vector<char> marked(static_cast<std::size_t>(targets), 0);
    std::vector<int> touched;
    for (auto _ : state) {
        // Every target's incoming weights made to sum to 1.
        std::fill(targetSums.begin(), targetSums.end(), 0.0);
        for (std::size_t k = 0; k < linkTargets.size(); ++k) {
            targetSums[linkTargets[k]] += std::fabs(linkWeights[k]);
        }
        for (std::size_t k = 0; k < linkTargets.size(); ++k) {
            const double sum = targetSums[linkTargets[k]];
            linkWeights[k] = sum != 0.0 ? std::fabs(linkWeights[k] / sum) : 0.0;
        }
        // Every source point's cluster weights made to sum to 1.
        std::fill(pointSums.begin(), pointSums.end(), 0.0);
        for (const auto& cluster : clusters) {
            for (const auto& [s, w] : cluster) {
                pointSums[s] += std::fabs(w);
            }
        }
        std::vector<std::vector<std::pair<int, double>>> made(clusters.size());
        for (std::size_t c = 0; c < clusters.size(); ++c) {
            touched.clear();
            int low = targets;
            int high = -1;
            for (const auto& [s, w] : clusters[c]) {
                const double share = pointSums[s] != 0.0 ? std::fabs(w / pointSums[s]) : 0.0;
                for (int k = first[s]; k < first[s + 1]; ++k) {
                    const int t = linkTargets[k];
                    if (!marked[t]) {
                        marked[t] = 1;
                        touched.push_back(t);
                        low = std::min(low, t);
                        high = std::max(high, t);
                    }
                    totals[t] += std::fabs(share * linkWeights[k]);
                }
            }
            // Ascending targets, as the converter gives them.
            const std::size_t range = high >= low ? static_cast<std::size_t>(high - low) + 1 : 0;
            if (range <= 8 * touched.size()) {
                touched.resize(range);
                std::size_t kept = 0;
                for (int t = low; t <= high; ++t) {
                    touched[kept] = t;
                    kept += static_cast<std::size_t>(marked[t]);
                }
                touched.resize(kept);
            } else {
                std::sort(touched.begin(), touched.end());
            }
            for (int t : touched) {
                if (totals[t] != 0.0) {
                    made[c].emplace_back(t, totals[t]);
                }
                totals[t] = 0.0;
                marked[t] = 0;
            }
        }
        benchmark::DoNotOptimize(made.data());
    }
    state.counters["samples"] = targets;
}
BENCHMARK(ConvertClusterListPlainVectors)->Arg(256)->Arg(362)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
