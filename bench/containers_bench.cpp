// Benchmarks of the foundation containers against the standard library in the same run: appending ints
// one by one to a block array against std::vector, and interleaved additions and lookups in a string map
// against std::map with a case-insensitive comparator.
#include "foundation/blockarray.h"
#include "foundation/sortedmap.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// The append pair fills a fresh container with the same ints in each iteration, so growth from the
// starting size is part of the time. The map pair shares one key set and runs the same steps: step
// i adds key i with the value i + 1, then searches for a key of index i or lower, so lookups hit a
// map that is still growing. The sum of the found values goes to DoNotOptimize, which keeps the
// lookups from being removed.
constexpr int appendCount = 10'000'000;
constexpr int mapOperations = 200'000;

void BlockArrayAppend(benchmark::State& state) {
    for (auto _ : state) {
        NBlockArray<int> array(16);
        for (int i = 0; i < appendCount; ++i) {
            array.Add(i);
        }
        // Exposing the array's address and then clobbering memory makes the compiler assume the
        // stored ints are read, so it cannot drop the appends.
        benchmark::DoNotOptimize(array.GetArray());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * appendCount);
}
BENCHMARK(BlockArrayAppend)->Unit(benchmark::kMillisecond);

void VectorPushBack(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<int> vector;
        for (int i = 0; i < appendCount; ++i) {
            vector.push_back(i);
        }
        benchmark::DoNotOptimize(vector.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * appendCount);
}
BENCHMARK(VectorPushBack)->Unit(benchmark::kMillisecond);

// Random keys of 6 to 16 letters of both cases; each lookup uses a key added before, in another case.
struct KeySet {
    std::vector<std::string> added;
    std::vector<std::string> looked;
    std::vector<int> lookupOf;
};

// Built on the first call and kept for the rest of the process. Callers fetch it ahead of their
// timed loop, so generating the keys is not measured.
const KeySet& Keys() {
    static const KeySet keys = [] {
        KeySet set;
        std::mt19937 random(42);
        for (int i = 0; i < mapOperations; ++i) {
            std::string key(6 + random() % 11, ' ');
            for (char& c : key) {
                c = static_cast<char>((random() % 2 ? 'a' : 'A') + random() % 26);
            }
            std::string other = key;
            for (char& c : other) {
                // Flipping bit 0x20 swaps the case of an ASCII letter: 'A' (0x41) becomes 'a'
                // (0x61) and back. This works because the keys hold nothing but letters.
                c = static_cast<char>(c ^ 0x20);
            }
            set.added.push_back(key);
            set.looked.push_back(other);
            // The remainder lies in 0 to i, so step i looks up a key that has been added by then;
            // at i = 0 it can only be key 0.
            set.lookupOf.push_back(static_cast<int>(random() % static_cast<unsigned int>(i + 1)));
        }
        return set;
    }();
    return keys;
}

int LowerAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Compares the common prefix without case, then lets the shorter string come first: "ab" is less
// than "ABC", while "ab" and "AB" are equivalent and count as one key.
struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const {
        std::size_t n = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t i = 0; i < n; ++i) {
            int x = LowerAscii(static_cast<unsigned char>(a[i]));
            int y = LowerAscii(static_cast<unsigned char>(b[i]));
            if (x != y) {
                return x < y;
            }
        }
        return a.size() < b.size();
    }
};

void StringMapInterleaved(benchmark::State& state) {
    const KeySet& keys = Keys();
    for (auto _ : state) {
        NStringMap map(20);
        std::intptr_t found = 0;
        for (int i = 0; i < mapOperations; ++i) {
            // Storing i + 1 keeps the value of key 0 from being a null pointer.
            map.Add(keys.added[i].c_str(), reinterpret_cast<void*>(static_cast<std::intptr_t>(i + 1)));
            found += reinterpret_cast<std::intptr_t>(map.Find(keys.looked[keys.lookupOf[i]].c_str()));
        }
        benchmark::DoNotOptimize(found);
    }
    // Each step counts as two items, one addition and one lookup.
    state.SetItemsProcessed(state.iterations() * mapOperations * 2);
}
BENCHMARK(StringMapInterleaved)->Unit(benchmark::kMillisecond);

void StdMapInterleaved(benchmark::State& state) {
    const KeySet& keys = Keys();
    for (auto _ : state) {
        std::map<std::string, void*, CaseInsensitiveLess> map;
        std::intptr_t found = 0;
        for (int i = 0; i < mapOperations; ++i) {
            // emplace leaves an existing entry alone, so a key repeated in any case would keep its
            // first value.
            map.emplace(keys.added[i], reinterpret_cast<void*>(static_cast<std::intptr_t>(i + 1)));
            auto it = map.find(keys.looked[keys.lookupOf[i]]);
            found += it == map.end() ? 0 : reinterpret_cast<std::intptr_t>(it->second);
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * mapOperations * 2);
}
BENCHMARK(StdMapInterleaved)->Unit(benchmark::kMillisecond);

} // namespace
