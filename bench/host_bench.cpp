// Benchmarks of the stand-in host's services against plain loops in the same run: a walk over every item
// through the item service (first, next, name, type, position at time 0) against a loop over a
// std::vector of the same records, at 10,000 and 20,000 items; the point and polygon scans of a
// 1,000,000-quad object through its mesh information against loops over the same arrays, with the
// object's bytes against its point and vertex arrays; and both through tables of functions that only answer,
// the floor of the call-per-value interfaces.
#include "host/standinhost.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace zyn;

namespace {

struct Record {
    LwItemId id;
    std::string name;
    int type;
    double position[3];
};

struct Scene {
    std::unique_ptr<StandInHost> host;
    std::vector<Record> records;
};

// A host whose objects form chains of ten below each other, with the same records in a vector.
Scene& sceneOf(int count) {
    static std::unique_ptr<Scene> scenes[2];
    std::unique_ptr<Scene>& made = scenes[count > 10'000 ? 1 : 0];
    if (!made) {
        made = std::make_unique<Scene>();
        made->host = std::make_unique<StandInHost>();
        HostScene& s = made->host->GetScene();
        LwItemId parent = LwItemNone;
        for (int i = 0; i < count; ++i) {
            std::string name = "Item " + std::to_string(i);
            LwItemId id = s.AddItem(LwItemObject, name, i % 10 == 0 ? LwItemNone : parent);
            s.SetStandardValue(id, HostPositionX, i * 0.5);
            made->records.push_back({id, name, LwItemObject, {i * 0.5, 0, 0}});
            parent = id;
        }
    }
    made->host->MakeCurrent();
    return *made;
}

// Every object through an item service: its first letter, type and position summed.
void walkItems(const LwItemInfo* items) {
    double sum = 0;
    size_t letters = 0;
    for (LwItemId id = items->first(LwItemObject, LwItemNone); id != LwItemNone; id = items->next(id)) {
        letters += size_t(items->name(id)[0]);
        sum += items->type(id);
        double position[3];
        items->param(id, LwParamPosition, 0, position);
        sum += position[0] + position[1] + position[2];
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(letters);
}

void ItemWalkThroughService(benchmark::State& state) {
    Scene& scene = sceneOf(int(state.range(0)));
    const auto* items = static_cast<const LwItemInfo*>(StandInHost::GetGlobalFunc()(LwItemInfoName, 0));
    for (auto _ : state) {
        walkItems(items);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(scene.records.size()));
}
BENCHMARK(ItemWalkThroughService)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMicrosecond);

void ItemWalkOverVector(benchmark::State& state) {
    Scene& scene = sceneOf(int(state.range(0)));
    for (auto _ : state) {
        double sum = 0;
        size_t letters = 0;
        for (const Record& record : scene.records) {
            benchmark::DoNotOptimize(record.id);
            letters += size_t(record.name.c_str()[0]);
            sum += record.type;
            sum += record.position[0] + record.position[1] + record.position[2];
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(letters);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(scene.records.size()));
}
BENCHMARK(ItemWalkOverVector)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMicrosecond);

// The floor of the call-per-value interface: the same walk through a table of the same four functions whose
// bodies do no more than answer (the next id up to the last, a fixed name, type and zero values).
LwItemId bareLast = LwItemNone;
LwItemId bareFirst(int, LwItemId) {
    return 1;
}
LwItemId bareNext(LwItemId id) {
    return id < bareLast ? id + 1 : LwItemNone;
}
int bareType(LwItemId) {
    return LwItemObject;
}
const char* bareName(LwItemId) {
    return "Item";
}
void bareParam(LwItemId, int, double, double vector[3]) {
    vector[0] = vector[1] = vector[2] = 0;
}

void ItemWalkThroughBareCalls(benchmark::State& state) {
    Scene& scene = sceneOf(int(state.range(0)));
    bareLast = LwItemId(scene.records.size());
    LwItemInfo bare{};
    bare.first = bareFirst;
    bare.next = bareNext;
    bare.type = bareType;
    bare.name = bareName;
    bare.param = bareParam;
    const LwItemInfo* items = &bare;
    benchmark::DoNotOptimize(items);
    for (auto _ : state) {
        walkItems(items);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(scene.records.size()));
}
BENCHMARK(ItemWalkThroughBareCalls)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMicrosecond);

constexpr uint32_t gridSide = 1000; // 1000 x 1000 quads over 1001 x 1001 points

struct Mesh {
    StandInHost host;
    LwItemId object = LwItemNone;
    std::vector<float> points;
    std::vector<uint32_t> vertices;
};

Mesh& mesh() {
    static std::unique_ptr<Mesh> made;
    if (!made) {
        made = std::make_unique<Mesh>();
        HostScene& s = made->host.GetScene();
        made->object = s.AddItem(LwItemObject, "Grid");
        HostObject& o = *s.GetItem(made->object)->object;
        for (uint32_t y = 0; y <= gridSide; ++y) {
            for (uint32_t x = 0; x <= gridSide; ++x) {
                o.AddPoint(float(x), float(y), 0);
                made->points.insert(made->points.end(), {float(x), float(y), 0});
            }
        }
        o.ReservePolygons(size_t(gridSide) * gridSide, size_t(gridSide) * gridSide * 4);
        for (uint32_t y = 0; y < gridSide; ++y) {
            for (uint32_t x = 0; x < gridSide; ++x) {
                uint32_t a = y * (gridSide + 1) + x;
                const uint32_t quad[4] = {a, a + 1, a + gridSide + 2, a + gridSide + 1};
                o.AddPolygon(LwPolyFace, quad, 4, "Surface");
                made->vertices.insert(made->vertices.end(), quad, quad + 4);
            }
        }
    }
    made->host.MakeCurrent();
    return *made;
}

struct ScanSum {
    LwMeshInfo* mesh;
    double sum;
};

int pointVisit(void* data, LwPointId point) {
    auto& scan = *static_cast<ScanSum*>(data);
    float position[3];
    scan.mesh->pointBasePosition(scan.mesh, point, position);
    scan.sum += position[0] + position[1] + position[2];
    return 0;
}

// Sums the polygon's point ids as the array loop sums its vertex indices plus one. The ids are small whole
// numbers, so summing them as integers and adding the polygon's total once gives the same sum bit for bit;
// it keeps the running sum out of memory between the calls, as the array loop keeps it in a register.
int polygonVisit(void* data, LwPolygonId polygon) {
    auto& scan = *static_cast<ScanSum*>(data);
    LwMeshInfo* mesh = scan.mesh;
    const auto vertexOf = mesh->polygonVertex;
    int size = mesh->polygonSize(mesh, polygon);
    uint64_t ids = 0;
    for (int i = 0; i < size; ++i) {
        ids += reinterpret_cast<uintptr_t>(vertexOf(mesh, polygon, i));
    }
    scan.sum += double(ids);
    return 0;
}

void MeshScanThroughMeshInfo(benchmark::State& state) {
    Mesh& m = mesh();
    const auto* objects = static_cast<const LwObjectInfo*>(StandInHost::GetGlobalFunc()(LwObjectInfoName, 0));
    const HostObject& o = *m.host.GetScene().GetItem(m.object)->object;
    for (auto _ : state) {
        LwMeshInfo* info = objects->meshInfo(m.object, 0);
        ScanSum scan{info, 0};
        info->scanPoints(info, pointVisit, &scan);
        info->scanPolygons(info, polygonVisit, &scan);
        info->destroy(info);
        benchmark::DoNotOptimize(scan.sum);
    }
    double arrays = double(m.points.size() * sizeof(float) + m.vertices.size() * sizeof(uint32_t));
    state.counters["bytesPerArrayByte"] = double(o.GetMemoryBytes()) / arrays;
    state.SetItemsProcessed(state.iterations() * int64_t(o.GetPolygonCount()));
}
BENCHMARK(MeshScanThroughMeshInfo)->Unit(benchmark::kMillisecond);

// The floor of the callback interface: the same scans and callbacks over a mesh whose functions do no more
// than answer (every id in turn, zero positions, four vertices a polygon).
int barePointCount = 0;
int barePolygonCount = 0;
// Calls back with ids 1..count until the callback answers non-zero.
template <class Id> int bareScan(int count, int (*callback)(void*, Id), void* data) {
    for (int i = 1; i <= count; ++i) {
        if (int stop = callback(data, reinterpret_cast<Id>(uintptr_t(i)))) {
            return stop;
        }
    }
    return 0;
}
int bareScanPoints(LwMeshInfo*, LwPointScanFunc callback, void* data) {
    return bareScan(barePointCount, callback, data);
}
int bareScanPolygons(LwMeshInfo*, LwPolygonScanFunc callback, void* data) {
    return bareScan(barePolygonCount, callback, data);
}
void barePointBasePosition(LwMeshInfo*, LwPointId, float position[3]) {
    position[0] = position[1] = position[2] = 0;
}
int barePolygonSize(LwMeshInfo*, LwPolygonId) {
    return 4;
}
LwPointId barePolygonVertex(LwMeshInfo*, LwPolygonId, int index) {
    return reinterpret_cast<LwPointId>(uintptr_t(index) + 1);
}

void MeshScanThroughBareCalls(benchmark::State& state) {
    Mesh& m = mesh();
    barePointCount = int(m.points.size() / 3);
    barePolygonCount = int(m.vertices.size() / 4);
    LwMeshInfo bare{};
    bare.scanPoints = bareScanPoints;
    bare.scanPolygons = bareScanPolygons;
    bare.pointBasePosition = barePointBasePosition;
    bare.polygonSize = barePolygonSize;
    bare.polygonVertex = barePolygonVertex;
    LwMeshInfo* info = &bare;
    benchmark::DoNotOptimize(info);
    for (auto _ : state) {
        ScanSum scan{info, 0};
        info->scanPoints(info, pointVisit, &scan);
        info->scanPolygons(info, polygonVisit, &scan);
        benchmark::DoNotOptimize(scan.sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(barePolygonCount));
}
BENCHMARK(MeshScanThroughBareCalls)->Unit(benchmark::kMillisecond);

void MeshScanOverArrays(benchmark::State& state) {
    Mesh& m = mesh();
    for (auto _ : state) {
        double sum = 0;
        for (size_t i = 0; i < m.points.size(); i += 3) {
            benchmark::DoNotOptimize(i);
            sum += m.points[i] + m.points[i + 1] + m.points[i + 2];
        }
        for (size_t q = 0; q < m.vertices.size(); q += 4) {
            benchmark::DoNotOptimize(q);
            for (size_t i = 0; i < 4; ++i) {
                sum += double(uintptr_t(m.vertices[q + i]) + 1);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(m.vertices.size() / 4));
}
BENCHMARK(MeshScanOverArrays)->Unit(benchmark::kMillisecond);

} // namespace
