// Benchmarks of characters in a scene: 1,000 and 2,000 characters in one run (after an untimed warm-up of
// 200), three rounds of both sizes interleaved; each phase reports its fastest round, so that a round
// disturbed by another process on the machine does not decide a ratio. Each character has a skeleton of 15
// nodes of its own below the scene's root (made untimed). Three phases are timed:
//   create:  construct the characters (holder with 383 properties, parameters, "Default" take with 100
//            curve nodes) and link each to its 15 nodes through its link properties;
//   access:  for every property of every character, find it by name through the object model and set its
//            value, then find it again and read the value (two accesses a property);
//   destroy: delete the characters (handles, holder, back-references on the nodes).
// Baselines of the same run: allocating and freeing a plain struct with room for the same values, and
// std::unordered_map finds of the same names into a plain array of doubles with the same set and read.
#include "character/character.h"
#include "character/characterproperties.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using namespace zyn;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

constexpr int LinkedPerCharacter = 15;
// The BASE links: hips, legs, feet, spine, arms, hands, head.
constexpr int linkedIds[LinkedPerCharacter] = {0, 1, 2, 3, 5, 6, 7, 9, 12, 13, 14, 16, 17, 18, 20};

// What a character holds as plain data: a value per property, a mode and value per parameter row, a pointer
// per link.
struct PlainCharacter {
    double values[CharacterPropertyCount];
    double parameters[CharacterParameterCount][2];
    void* links[CharacterLinkIdCount];
};

struct Phases {
    double create = 0.0;
    double access = 0.0;
    double destroy = 0.0;
    double plainCreate = 0.0;
    double plainAccess = 0.0;
    double plainDestroy = 0.0;
    long accesses = 0;
    bool ok = true;
};

Phases Run(int count) {
    Phases phases;
    NZynObjectManager* manager = CreateObjectManager();
    NZynScene* scene = manager->CreateScene();
    NZynNode* root = scene->GetRootNode();
    std::vector<NZynNode*> nodes(static_cast<std::size_t>(count) * LinkedPerCharacter);
    for (int c = 0; c < count; ++c) {
        NZynNode* parent = root;
        for (int k = 0; k < LinkedPerCharacter; ++k) {
            NZynNode* node = manager->CreateNode(("C" + std::to_string(c) + "_" + std::to_string(k)).c_str());
            parent->AddChild(node);
            nodes[static_cast<std::size_t>(c) * LinkedPerCharacter + k] = node;
            parent = node;
        }
    }
    std::vector<std::string> names(count);
    for (int c = 0; c < count; ++c) {
        names[c] = "Constraint::Character" + std::to_string(c);
    }

    std::vector<NZynCharacter*> characters(count);
    Clock::time_point start = Clock::now();
    for (int c = 0; c < count; ++c) {
        NZynCharacter* character = new NZynCharacter(manager, names[c].c_str());
        characters[c] = character;
        for (int k = 0; k < LinkedPerCharacter; ++k) {
            NZynCharacterLink link;
            link.object = nodes[static_cast<std::size_t>(c) * LinkedPerCharacter + k];
            phases.ok &= character->SetLink(linkedIds[k], link, true);
        }
    }
    phases.create = Seconds(start, Clock::now());

    // The property names in list order, as a caller would have them.
    NZynCharacterProperties* first = characters[0]->GetCharacterProperties();
    std::vector<std::string> propertyNames;
    for (int i = 0; i < first->GetPropertyCount(); ++i) {
        propertyNames.push_back(first->GetProperty(i)->GetName());
    }
    double buffer[4] = {1.0, 2.0, 3.0, 1.0};
    double sum = 0.0;
    start = Clock::now();
    for (NZynCharacter* character : characters) {
        NObject* holder = character->GetProperties();
        for (const std::string& name : propertyNames) {
            NProperty* property = holder->FindProperty(name.c_str());
            property->SetValue(buffer, nullptr, NTime(0));
        }
        for (const std::string& name : propertyNames) {
            double value[4] = {0.0, 0.0, 0.0, 0.0};
            NProperty* property = holder->FindProperty(name.c_str());
            property->GetValue(value, nullptr, NTime(0));
            sum += value[0];
        }
    }
    phases.access = Seconds(start, Clock::now());
    phases.accesses = 2L * count * static_cast<long>(propertyNames.size());
    benchmark::DoNotOptimize(sum);
    // Every linked node knows its character.
    for (NZynNode* node : nodes) {
        phases.ok &= node->GetLinkReferenceCount() == 1;
    }

    start = Clock::now();
    for (NZynCharacter* character : characters) {
        character->PreDestroy();
        delete character;
    }
    phases.destroy = Seconds(start, Clock::now());
    for (NZynNode* node : nodes) {
        phases.ok &= node->GetLinkReferenceCount() == 0;
    }

    // Baselines.
    std::vector<PlainCharacter*> plain(count);
    start = Clock::now();
    for (int c = 0; c < count; ++c) {
        plain[c] = new PlainCharacter{};
        for (int k = 0; k < LinkedPerCharacter; ++k) {
            plain[c]->links[linkedIds[k]] = nodes[static_cast<std::size_t>(c) * LinkedPerCharacter + k];
        }
    }
    phases.plainCreate = Seconds(start, Clock::now());
    std::unordered_map<std::string, int> index;
    for (std::size_t i = 0; i < propertyNames.size(); ++i) {
        index.emplace(propertyNames[i], static_cast<int>(i));
    }
    start = Clock::now();
    for (PlainCharacter* character : plain) {
        for (const std::string& name : propertyNames) {
            character->values[index.find(name)->second] = buffer[0];
        }
        for (const std::string& name : propertyNames) {
            sum += character->values[index.find(name)->second];
        }
    }
    phases.plainAccess = Seconds(start, Clock::now());
    benchmark::DoNotOptimize(sum);
    start = Clock::now();
    for (PlainCharacter* character : plain) {
        delete character;
    }
    phases.plainDestroy = Seconds(start, Clock::now());

    manager->DestroyScene(scene, true);
    delete manager;
    return phases;
}

Phases Fastest(const Phases& a, const Phases& b) {
    Phases fastest = a;
    fastest.create = std::min(a.create, b.create);
    fastest.access = std::min(a.access, b.access);
    fastest.destroy = std::min(a.destroy, b.destroy);
    fastest.plainCreate = std::min(a.plainCreate, b.plainCreate);
    fastest.plainAccess = std::min(a.plainAccess, b.plainAccess);
    fastest.plainDestroy = std::min(a.plainDestroy, b.plainDestroy);
    fastest.ok = a.ok && b.ok;
    return fastest;
}

void Report(benchmark::State& state, const char* prefix, const Phases& phases, int count) {
    const std::string p(prefix);
    state.counters[p + "create_us_per_character"] = phases.create * 1e6 / count;
    state.counters[p + "access_ns_per_access"] = phases.access * 1e9 / static_cast<double>(phases.accesses);
    state.counters[p + "destroy_us_per_character"] = phases.destroy * 1e6 / count;
    state.counters[p + "plain_create_us_per_character"] = phases.plainCreate * 1e6 / count;
    state.counters[p + "plain_access_ns_per_access"] =
        phases.plainAccess * 1e9 / static_cast<double>(phases.accesses);
    state.counters[p + "plain_destroy_us_per_character"] = phases.plainDestroy * 1e6 / count;
}

// 1,000 then 2,000 characters in the same run; the ratios compare the phases' total times (2.0 is linear).
void BM_CharactersInAScene(benchmark::State& state) {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    for (auto _ : state) {
        Run(200);
        Phases small;
        Phases large;
        for (int round = 0; round < 3; ++round) {
            const Phases a = Run(1000);
            const Phases b = Run(2000);
            small = round == 0 ? a : Fastest(small, a);
            large = round == 0 ? b : Fastest(large, b);
        }
        if (!small.ok || !large.ok) {
            state.SkipWithError("the characters did not come out as built");
        }
        Report(state, "n1000_", small, 1000);
        Report(state, "n2000_", large, 2000);
        state.counters["ratio_create"] = large.create / small.create;
        state.counters["ratio_access"] = large.access / small.access;
        state.counters["ratio_destroy"] = large.destroy / small.destroy;
    }
}

} // namespace

BENCHMARK(BM_CharactersInAScene)->Iterations(1)->Unit(benchmark::kMillisecond);
