// The layer preparation at twice the input. Filling an IndexToDirect material element from the node's
// connections (direct array empty, as after reading) for 1M polygon indices over 1,000 connections and 2M
// over 2,000, against the floor of the same run: the same remap on a std::vector<int> with a plain table.
// Connecting the 1,000 and 2,000 materials of one node's Direct element, against the floor of the same
// connections made without any check.
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "foundation/nstring.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace zyn;

namespace {

// Polygon i uses connection IndexOf(i): every connection is used, in scattered order.
int IndexOf(int i, int connections) {
    // The product is taken in 64 bits and shifted before the modulo, so 2M indices don't overflow.
    // With 1,000 connections, i = 1 gives 2654435761 >> 7 = 20737779 and so 779, and i = 2 gives
    // 558. connections must not be 0.
    return static_cast<int>((static_cast<unsigned long long>(i) * 2654435761ULL >> 7) %
                            static_cast<unsigned long long>(connections));
}

// A scene with one mesh node connected to the materials, its layer 0 holding an IndexToDirect (or Direct)
// material element.
struct MaterialScene {
    MaterialScene(int materialCount, int mode) {
        scene = manager.CreateScene();
        node = manager.CreateNode("Box");
        mesh = manager.CreateMesh();
        node->SetNodeAttribute(mesh);
        scene->GetRootNode()->AddChild(node);
        for (int i = 0; i < materialCount; ++i) {
            NString name("M");
            name += i;
            materials.push_back(manager.CreateMaterial(name));
        }
        // CreateLayer's result is the index handed to GetLayer, so the element belongs to the
        // layer just made.
        element = mesh->GetLayer(mesh->CreateLayer())->GetOrCreateMaterials();
        element->SetMappingMode(MappingByPolygon);
        element->SetReferenceMode(mode);
    }

    // The manager creates all the objects below; the struct holds plain pointers to them and
    // deletes none itself.
    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    NZynNode* node = nullptr;
    NZynMesh* mesh = nullptr;
    NZynLayerElementMaterial* element = nullptr;
    std::vector<NZynMaterial*> materials;
};

void BM_FillLayerMaterialsFromConnections(benchmark::State& state) {
    const int polygons = static_cast<int>(state.range(0));
    const int connections = static_cast<int>(state.range(1));
    MaterialScene fixture(connections, ReferenceIndexToDirect);
    // Connecting in vector order makes source k materials[k], which the check after the loop
    // relies on.
    for (NZynMaterial* material : fixture.materials) {
        fixture.node->GetProperties()->ConnectSrc(material->GetProperties(), 0);
    }
    NBlockArray<int> original(1024);
    for (int i = 0; i < polygons; ++i) {
        original.Add(IndexOf(i, connections));
    }
    NBlockArray<int>& indices = fixture.element->GetIndexArray();
    for (auto _ : state) {
        state.PauseTiming();
        // The fill works in place on the element's own arrays, so each pass has to start again
        // from an empty direct array and the untouched indices, with the copying left out of the
        // time.
        fixture.element->GetDirectArray().Empty();
        indices.Empty();
        indices.AppendArray(original);
        state.ResumeTiming();
        benchmark::DoNotOptimize(fixture.scene->FillLayerMaterialsFromConnections());
    }
    // Looks at what the last pass left. The count comes first, so an unfilled direct array is not
    // indexed; then the last polygon must still reach the material it named before its index was
    // rewritten.
    if (fixture.element->GetDirectArray().GetCount() != connections ||
        fixture.element->GetDirectArray()[indices[polygons - 1]] !=
            fixture.materials[original[polygons - 1]]) {
        state.SkipWithError("element not filled");
    }
    state.SetItemsProcessed(state.iterations() * polygons);
}

// Marks the used connections, numbers them in ascending order, then rewrites the indices. With 4
// connections and indices {3, 1, 3}, direct becomes objects 1 and 3, and the indices become {1, 0,
// 1}.
void BM_RemapPlainVector(benchmark::State& state) {
    const int polygons = static_cast<int>(state.range(0));
    const int connections = static_cast<int>(state.range(1));
    std::vector<void*> objects(connections);
    for (int i = 0; i < connections; ++i) {
        objects[i] = &objects[i];
    }
    std::vector<int> original(polygons);
    for (int i = 0; i < polygons; ++i) {
        original[i] = IndexOf(i, connections);
    }
    std::vector<int> indices;
    std::vector<void*> direct;
    for (auto _ : state) {
        state.PauseTiming();
        indices = original;
        direct.clear();
        state.ResumeTiming();
        std::vector<int> table(connections, 0);
        for (int index : indices) {
            if (index >= 0 && index < connections) {
                table[index] = 1;
            }
        }
        // Here the table turns from used flags into new positions. An unused entry stays 0, which
        // is also a valid position, but no index refers to it.
        for (int i = 0; i < connections; ++i) {
            if (table[i] != 0) {
                table[i] = static_cast<int>(direct.size());
                direct.push_back(objects[i]);
            }
        }
        // The same range test as in the marking loop, so an index outside the connections keeps
        // its value.
        for (int& index : indices) {
            if (index >= 0 && index < connections) {
                index = table[index];
            }
        }
        benchmark::DoNotOptimize(indices.data());
        benchmark::DoNotOptimize(direct.data());
    }
    state.SetItemsProcessed(state.iterations() * polygons);
}

void BM_ConnectLayerMaterials(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    MaterialScene fixture(count, ReferenceDirect);
    for (NZynMaterial* material : fixture.materials) {
        // The materials are only listed in the element here, not connected to the node, so the
        // timed call has all the connections to make.
        fixture.element->GetDirectArray().Add(material);
    }
    NObject* holder = fixture.node->GetProperties();
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture.scene->ConnectLayerMaterials());
        state.PauseTiming();
        if (holder->GetSourceCount() != count) {
            state.SkipWithError("materials not connected");
        }
        // Without this, the next pass would find the materials already connected and time a
        // different case.
        holder->DisconnectAllSrc();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_ConnectWithoutCheck(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    MaterialScene fixture(count, ReferenceDirect);
    // The same holder and the same sources as in BM_ConnectLayerMaterials, so the difference
    // between the two is the cost beyond the bare connections.
    NObject* holder = fixture.node->GetProperties();
    for (auto _ : state) {
        for (NZynMaterial* material : fixture.materials) {
            benchmark::DoNotOptimize(holder->ConnectSrc(material->GetProperties(), 0));
        }
        state.PauseTiming();
        holder->DisconnectAllSrc();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

// Arguments are polygons, then connections. Both double, so the indices per connection stay at
// 1,000 and time that grows in step with the input leaves items per second level.
BENCHMARK(BM_FillLayerMaterialsFromConnections)
    ->Args({1000000, 1000})
    ->Args({2000000, 2000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemapPlainVector)->Args({1000000, 1000})->Args({2000000, 2000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectLayerMaterials)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConnectWithoutCheck)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
