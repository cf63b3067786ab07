// Filling a bind pose of N nodes (N = 50,000 and 100,000) while a second bind pose of the same scene holds
// the same N names with the same matrices, so every Add runs the check against the other pose and against
// its own pose. The floor of the same run: N names and matrices pushed into a std::vector beside an
// unordered_map from name to index (the records a pose keeps, without the checks).
#include "attributes/pose.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

using namespace zyn;

namespace {

std::vector<std::string> Names(int count) {
    std::vector<std::string> names;
    names.reserve(count);
    for (int i = 0; i < count; ++i) {
        names.push_back("Model::Joint" + std::to_string(i));
    }
    return names;
}

NZynMatrix44 MatrixOf(int i) {
    NZynMatrix44 m;
    m.Set(3, 0, i * 0.5);
    m.Set(3, 1, -i * 0.25);
    return m;
}

void BM_FillBindPose(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<std::string> names = Names(count);
    std::vector<NZynMatrix44> matrices;
    matrices.reserve(count);
    for (int i = 0; i < count; ++i) {
        matrices.push_back(MatrixOf(i));
    }
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    NZynPose* other = manager.CreatePose("Other", 1);
    scene->AddPose(other);
    for (int i = 0; i < count; ++i) {
        other->Add(names[i].c_str(), &matrices[i], false);
    }
    for (auto _ : state) {
        state.PauseTiming();
        NZynPose* pose = manager.CreatePose("Bind", 1);
        scene->AddPose(pose);
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) {
            benchmark::DoNotOptimize(pose->Add(names[i].c_str(), &matrices[i], false));
        }
        state.PauseTiming();
        if (pose->GetCount() != count) {
            state.SkipWithError("pose not filled");
        }
        manager.DestroyPose(pose);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

struct PlainRecord {
    std::string name;
    NZynMatrix44 matrix;
    bool local;
};

void BM_FillPlainRecords(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<std::string> names = Names(count);
    std::vector<NZynMatrix44> matrices;
    matrices.reserve(count);
    for (int i = 0; i < count; ++i) {
        matrices.push_back(MatrixOf(i));
    }
    for (auto _ : state) {
        std::vector<PlainRecord> records;
        std::unordered_map<std::string, int> index;
        for (int i = 0; i < count; ++i) {
            records.push_back(PlainRecord{names[i], matrices[i], false});
            index.emplace(names[i], i);
        }
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(BM_FillBindPose)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPlainRecords)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
