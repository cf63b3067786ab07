// Benchmarks of the factory tree against nested std::map trees with a case-insensitive comparator in the
// same run: registering many names under nested paths (each registration also looks its nodes up), and
// resolving path and name to an entry as CreateObjectByName does.
#include "objectmodel/factorytree.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

using namespace zyn;

namespace {

// Both sides register the same 200 x 200 = 40,000 path and name pairs, then resolve them again in
// the same order. The factory functions take no tree argument, so their registrations outlive a
// loop iteration and are shut down explicitly, while the plain tree is a local variable. The
// lookup benchmarks fill their tree before the timed loop and measure only the resolving.
constexpr int pathCount = 200;
constexpr int namesPerPath = 200;

// Names that differ only in case are not less than each other either way, so the maps treat them
// as one key.
struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

struct Keys {
    std::vector<std::string> paths;
    std::vector<std::string> names;
    Keys() {
        for (int p = 0; p < pathCount; ++p) {
            // Path 37 becomes "formats/group7/kind37": ten groups of twenty paths each, all
            // sharing the first part.
            paths.push_back("formats/group" + std::to_string(p % 10) + "/kind" + std::to_string(p));
        }
        for (int n = 0; n < namesPerPath; ++n) {
            // The multiplier scatters the numbers so that names do not arrive sorted: n = 12 gives
            // 95028 and n = 13 gives 2944. No number repeats within the 200.
            names.push_back("Ext" + std::to_string((n * 7919) % 100003));
        }
    }
};

const Keys& keys() {
    static const Keys k;
    return k;
}

struct PlainEntry {
    int flag = 0;
    PlainEntry* next = nullptr;
};
using PlainNode = std::map<std::string, PlainEntry, NoCaseLess>;
using PlainTree = std::map<std::string, PlainNode, NoCaseLess>;

// Parents are entries of the same map, keyed by their full prefix. "formats/group7/kind37" first
// ensures "formats" and "formats/group7", then adds the name under the whole path. try_emplace
// leaves a parent that is already there untouched.
void registerPlain(PlainTree& tree, const std::string& path, const std::string& name) {
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        tree.try_emplace(path.substr(0, slash));
    }
    tree[path][name].flag = 1;
}

void FactoryTreeRegister(benchmark::State& state) {
    const Keys& k = keys();
    for (auto _ : state) {
        for (const std::string& path : k.paths) {
            for (const std::string& name : k.names) {
                RegisterFactory(path.c_str(), name.c_str(), "d", nullptr, false, "", NFactoryPair{});
            }
        }
        benchmark::DoNotOptimize(FindFactoryPath(k.paths[0].c_str()));
        state.PauseTiming();
        // The next iteration registers the same names again, so the factories are shut down first,
        // with the timer stopped to keep that out of the figure.
        ShutdownFactories();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * pathCount * namesPerPath);
}
BENCHMARK(FactoryTreeRegister)->Unit(benchmark::kMillisecond);

void StdMapTreeRegister(benchmark::State& state) {
    const Keys& k = keys();
    for (auto _ : state) {
        PlainTree tree;
        for (const std::string& path : k.paths) {
            for (const std::string& name : k.names) {
                registerPlain(tree, path, name);
            }
        }
        benchmark::DoNotOptimize(tree.size());
    }
    state.SetItemsProcessed(state.iterations() * pathCount * namesPerPath);
}
BENCHMARK(StdMapTreeRegister)->Unit(benchmark::kMillisecond);

void FactoryTreeLookup(benchmark::State& state) {
    const Keys& k = keys();
    for (const std::string& path : k.paths) {
        for (const std::string& name : k.names) {
            RegisterFactory(path.c_str(), name.c_str(), "d", nullptr, false, "", NFactoryPair{});
        }
    }
    for (auto _ : state) {
        for (const std::string& path : k.paths) {
            // The path is resolved once for its 200 names, and the node found is reused for each
            // name; the std::map version splits the work the same way.
            int node = FindFactoryPath(path.c_str());
            for (const std::string& name : k.names) {
                benchmark::DoNotOptimize(GetFactoryEntry(node, FindFactoryName(node, name.c_str()), 0));
            }
        }
    }
    // The library may call this function several times while it settles the iteration count, and
    // each call registers everything anew.
    ShutdownFactories();
    state.SetItemsProcessed(state.iterations() * pathCount * namesPerPath);
}
BENCHMARK(FactoryTreeLookup)->Unit(benchmark::kMillisecond);

void StdMapTreeLookup(benchmark::State& state) {
    const Keys& k = keys();
    PlainTree tree;
    for (const std::string& path : k.paths) {
        for (const std::string& name : k.names) {
            registerPlain(tree, path, name);
        }
    }
    for (auto _ : state) {
        for (const std::string& path : k.paths) {
            // The result of find is dereferenced without a check against end(), which relies on
            // the loop above having registered every path and name looked up here.
            PlainNode& node = tree.find(path)->second;
            for (const std::string& name : k.names) {
                benchmark::DoNotOptimize(&node.find(name)->second);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * pathCount * namesPerPath);
}
BENCHMARK(StdMapTreeLookup)->Unit(benchmark::kMillisecond);

} // namespace
