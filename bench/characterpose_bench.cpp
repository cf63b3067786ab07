// Benchmark of copying into a character pose: a chain and a flat tree of 5,000 and 10,000 nodes (after an
// untimed warm-up of 1,000), three rounds of both sizes interleaved, each phase reporting its fastest round.
// The source pose's nodes each carry a null attribute; its character links 15 of them. Timed phases:
//   copy:    CopyNodes from the source pose's root into another pose (each node made, copied and joined to
//            the private scene);
//   match:   CopyCharacter onto the other pose's character (every linked node found by full name);
//   destroy: deleting the other pose (its private scene and every node in it).
// Baselines of the same run, for the same number of nodes: making them through the manager with a null
// attribute and joining them to a scene the same way (the least any copy must do), and destroying that tree.
#include "attributes/null.h"
#include "character/character.h"
#include "character/characterpose.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using namespace zyn;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

struct Phases {
    double copy = 0.0;
    double match = 0.0;
    double destroy = 0.0;
    double plainMake = 0.0;
    double plainDestroy = 0.0;
    bool ok = true;
};

// The nodes made and joined the way a pose copy joins them: each below its parent once its own children are
// in place (a chain from the bottom up), the top nodes below the root last.
std::vector<NZynNode*> Make(NZynObjectManager* manager, NZynNode* root, int count, bool chain) {
    std::vector<NZynNode*> nodes(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        NZynNode* node = manager->CreateNode(("N" + std::to_string(i)).c_str());
        node->SetNodeAttribute(manager->CreateNull());
        nodes[static_cast<std::size_t>(i)] = node;
    }
    if (chain) {
        for (int i = count - 1; i > 0; --i) {
            nodes[static_cast<std::size_t>(i) - 1]->AddChild(nodes[static_cast<std::size_t>(i)]);
        }
        root->AddChild(nodes[0]);
    } else {
        for (NZynNode* node : nodes) {
            root->AddChild(node);
        }
    }
    return nodes;
}

Phases Run(int count, bool chain) {
    Phases phases;
    NZynObjectManager* manager = CreateObjectManager();
    auto* source = new NZynCharacterPose(manager, "Pose::Source");
    const std::vector<NZynNode*> nodes = Make(manager, source->GetRootNode(), count, chain);
    for (int k = 0; k < 15; ++k) {
        NZynCharacterLink link;
        link.object = nodes[static_cast<std::size_t>(count - 1 - k * (count / 15))];
        source->GetCharacter()->SetLink(k, link, true);
    }

    auto* target = new NZynCharacterPose(manager, "Pose::Target");
    Clock::time_point start = Clock::now();
    target->CopyNodes(source->GetRootNode(), target->GetRootNode());
    phases.copy = Seconds(start, Clock::now());
    start = Clock::now();
    NZynCharacterPose::CopyCharacter(source->GetCharacter(), target->GetCharacter(), target->GetRootNode());
    phases.match = Seconds(start, Clock::now());
    NZynCharacterLink link;
    for (int k = 0; k < 15; ++k) {
        phases.ok &= target->GetCharacter()->GetLink(k, &link) && link.object != nullptr &&
                     link.object->GetSceneRegistry() == target->GetScene()->GetSceneRegistry();
    }
    const int before = manager->GetNodeCount();
    start = Clock::now();
    delete target;
    phases.destroy = Seconds(start, Clock::now());
    phases.ok &= manager->GetNodeCount() == before - count - 2;
    delete source;

    // Baselines: as many nodes made and joined to a scene, then destroyed.
    NZynScene* scene = manager->CreateScene();
    start = Clock::now();
    const std::vector<NZynNode*> plain = Make(manager, scene->GetRootNode(), count, chain);
    phases.plainMake = Seconds(start, Clock::now());
    start = Clock::now();
    if (chain) {
        manager->DestroyNode(plain[0], true);
    } else {
        for (NZynNode* node : plain) {
            manager->DestroyNode(node, true);
        }
    }
    phases.plainDestroy = Seconds(start, Clock::now());
    manager->DestroyScene(scene, true);
    delete manager;
    return phases;
}

Phases Fastest(const Phases& a, const Phases& b) {
    Phases fastest = a;
    fastest.copy = std::min(a.copy, b.copy);
    fastest.match = std::min(a.match, b.match);
    fastest.destroy = std::min(a.destroy, b.destroy);
    fastest.plainMake = std::min(a.plainMake, b.plainMake);
    fastest.plainDestroy = std::min(a.plainDestroy, b.plainDestroy);
    fastest.ok = a.ok && b.ok;
    return fastest;
}

void Report(benchmark::State& state, const std::string& prefix, const Phases& phases, int count) {
    state.counters[prefix + "copy_us_per_node"] = phases.copy * 1e6 / count;
    state.counters[prefix + "match_ms"] = phases.match * 1e3;
    state.counters[prefix + "destroy_us_per_node"] = phases.destroy * 1e6 / count;
    state.counters[prefix + "plain_make_us_per_node"] = phases.plainMake * 1e6 / count;
    state.counters[prefix + "plain_destroy_us_per_node"] = phases.plainDestroy * 1e6 / count;
}

// 5,000 then 10,000 nodes in the same run; the ratios compare total times (2.0 is linear).
void Sizes(benchmark::State& state, bool chain) {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    for (auto _ : state) {
        Run(1000, chain);
        Phases small;
        Phases large;
        for (int round = 0; round < 3; ++round) {
            const Phases a = Run(5000, chain);
            const Phases b = Run(10000, chain);
            small = round == 0 ? a : Fastest(small, a);
            large = round == 0 ? b : Fastest(large, b);
        }
        if (!small.ok || !large.ok) {
            state.SkipWithError("the copy did not come out as built");
        }
        Report(state, "n5000_", small, 5000);
        Report(state, "n10000_", large, 10000);
        state.counters["ratio_copy"] = large.copy / small.copy;
        state.counters["ratio_match"] = large.match / small.match;
        state.counters["ratio_destroy"] = large.destroy / small.destroy;
        state.counters["ratio_plain_make"] = large.plainMake / small.plainMake;
    }
}

void BM_PoseCopyOfAChain(benchmark::State& state) {
    Sizes(state, true);
}

void BM_PoseCopyOfAFlatTree(benchmark::State& state) {
    Sizes(state, false);
}

} // namespace

BENCHMARK(BM_PoseCopyOfAChain)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoseCopyOfAFlatTree)->Iterations(1)->Unit(benchmark::kMillisecond);
