// ItemNameTable::Add of 10,000 and 20,000 names made unique (a quarter of them repeats, some with ":")
// against building a std::unordered_map of the same names in the same run; and the adds followed by a
// look-up by item of every name.
#include "plugin/itemnametable.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

using namespace zyn;

namespace {

std::vector<std::string> namesOf(int count) {
    std::vector<std::string> names;
    names.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        int n = i % 4 == 3 ? i / 7 : i; // every fourth name repeats an earlier one
        names.push_back(n % 10 == 0 ? "Car" + std::to_string(n) + ":Body" : "Item " + std::to_string(n));
    }
    return names;
}

// Adds every name made unique, items 0x10, 0x20, ...; answers the item after the last.
uint32_t addAll(ItemNameTable& table, const std::vector<std::string>& names) {
    uint32_t id = 0x10;
    for (const std::string& name : names) {
        benchmark::DoNotOptimize(table.Add(name.c_str(), id, true));
        id += 0x10;
    }
    return id;
}

void ItemNameTableAdd(benchmark::State& state) {
    std::vector<std::string> names = namesOf(int(state.range(0)));
    for (auto _ : state) {
        ItemNameTable table;
        addAll(table, names);
        benchmark::DoNotOptimize(table.Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ItemNameTableAdd)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMicrosecond);

// The same adds followed by a look-up of every item's name: the item index is built by the first look-up.
void ItemNameTableAddThenNameById(benchmark::State& state) {
    std::vector<std::string> names = namesOf(int(state.range(0)));
    for (auto _ : state) {
        ItemNameTable table;
        uint32_t end = addAll(table, names);
        for (uint32_t item = 0x10; item < end; item += 0x10) {
            benchmark::DoNotOptimize(table.NameById(item));
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ItemNameTableAddThenNameById)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMicrosecond);

void UnorderedMapBuild(benchmark::State& state) {
    std::vector<std::string> names = namesOf(int(state.range(0)));
    for (auto _ : state) {
        std::unordered_map<std::string, uint32_t> map;
        uint32_t id = 0x10;
        for (const std::string& name : names) {
            benchmark::DoNotOptimize(++map[name]);
            id += 0x10;
        }
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(UnorderedMapBuild)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMicrosecond);

} // namespace
