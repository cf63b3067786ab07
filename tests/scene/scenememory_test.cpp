// The scene model under a memory shortage: a subtree joining a scene while the registry's lists cannot grow,
// a rename the name index cannot file, and a fresh thread's first use of the scene's entries. Each allocation
// is refused in a forked child
// (common/heaprefusal.h), so that a freed registry read later (a sanitizer report) fails the test, not the
// program.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "animation/fcurvenode.h"
#include "common/childprocess.h"
#include "common/heaprefusal.h"
#include "foundation/memoryrefusal.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/sceneregistry.h"

using namespace zyn;
using namespace zyn::zyntest;

namespace {

// The deep curve tree of a case, made before the refusals and destroyed under them.
NFCurveNode* deepCurveTree = nullptr;

constexpr unsigned Allocations = HeapNew | HeapMalloc | HeapCalloc | HeapRealloc;

// A top node with the given number of children, in no scene.
NZynNode* MakeSubtree(NZynObjectManager& manager, int children) {
    NZynNode* top = manager.CreateNode("Reference");
    for (int i = 0; i < children; ++i) {
        top->AddChild(manager.CreateNode(("Marker" + std::to_string(i)).c_str()));
    }
    return top;
}

// Every node of the subtree links to no registry or to one that lists it.
bool LinksAreListed(NZynNode* node) {
    NZynSceneRegistry* registry = node->GetSceneRegistry();
    if (registry != nullptr && !registry->ContainsNode(node)) {
        return false;
    }
    for (int i = 0; i < node->GetChildCount(); ++i) {
        if (!LinksAreListed(node->GetChild(i))) {
            return false;
        }
    }
    return true;
}

} // namespace

// A subtree of 21 nodes joins a scene's root: the registry's pointer map and place list grow on the way.
// Each allocation of the join refused alone, then with every later one: every node is linked only to a
// registry that lists it, the refusal is noted when a node is left out, and the manager is destroyed with
// the scene without reading a freed registry.
TEST(SceneShortage, ASubtreeJoiningWhileTheRegistryCannotGrow) {
    constexpr int Children = 20;
    long long calls = 0;
    {
        NZynObjectManager manager;
        NZynScene* scene = manager.CreateScene();
        NZynNode* top = MakeSubtree(manager, Children);
        ArmHeapRefusal(Allocations, 0);
        scene->GetRootNode()->AddChild(top);
        calls = DisarmHeapRefusal();
        ASSERT_EQ(scene->GetSceneRegistry()->GetNodeCount(), Children + 2);
    }
    ASSERT_GT(calls, 0);
    for (const bool everyLater : {false, true}) {
        for (long long call = 1; call <= calls; ++call) {
            SCOPED_TRACE("allocation " + std::to_string(call) + " of " + std::to_string(calls) +
                         (everyLater ? " and every later one" : ""));
            const int status = RunInChild([&] {
                auto manager = std::make_unique<NZynObjectManager>();
                NZynScene* scene = manager->CreateScene();
                NZynNode* top = MakeSubtree(*manager, Children);
                const std::uint64_t before = MemoryRefusalCount();
                ArmHeapRefusal(Allocations, call, everyLater);
                bool thrown = false;
                try {
                    scene->GetRootNode()->AddChild(top);
                } catch (const std::bad_alloc&) {
                    // Told by the exception; what the join left is checked all the same.
                    thrown = true;
                }
                DisarmHeapRefusal();
                if (!LinksAreListed(top)) {
                    return 2;
                }
                const bool whole = scene->GetSceneRegistry()->GetNodeCount() == Children + 2;
                if (!whole && !thrown && MemoryRefusalCount() == before) {
                    return 3;
                }
                manager.reset();
                return 0;
            });
            EXPECT_EQ(status, 0);
        }
    }
}

// A rename among n nodes, n around the sizes at which the name index grows to file one more name: each
// allocation of the rename refused alone either leaves the node found by its new name or is noted.
TEST(SceneShortage, ARenameTheNameIndexCannotFileIsNoted) {
    for (const int count : {31, 32, 33, 63, 64, 65}) {
        SCOPED_TRACE(std::to_string(count) + " nodes");
        auto make = [count](NZynObjectManager& manager) {
            std::vector<NZynNode*> nodes;
            for (int i = 0; i < count; ++i) {
                nodes.push_back(manager.CreateNode(("Node" + std::to_string(i)).c_str()));
            }
            return nodes;
        };
        long long calls = 0;
        {
            NZynObjectManager manager;
            std::vector<NZynNode*> nodes = make(manager);
            ArmHeapRefusal(Allocations, 0);
            nodes[count / 2]->SetName("Renamed");
            calls = DisarmHeapRefusal();
            ASSERT_EQ(manager.FindNodeByName("Renamed"), nodes[count / 2]);
        }
        for (long long call = 1; call <= calls; ++call) {
            SCOPED_TRACE("allocation " + std::to_string(call) + " of " + std::to_string(calls));
            const int status = RunInChild([&] {
                NZynObjectManager manager;
                std::vector<NZynNode*> nodes = make(manager);
                const std::uint64_t before = MemoryRefusalCount();
                ArmHeapRefusal(Allocations, call);
                nodes[count / 2]->SetName("Renamed");
                DisarmHeapRefusal();
                if (manager.FindNodeByName(nodes[count / 2]->GetName()) == nodes[count / 2]) {
                    return 0;
                }
                return MemoryRefusalCount() != before ? 0 : 2;
            });
            EXPECT_EQ(status, 0);
        }
    }
}

// The entries of a node and of a curve node first used by a fresh thread, every allocation refused from a
// point on (the thread itself started before): the process goes on. Whatever the thread keeps for its own
// would have to be registered for the thread's end at its first use, and that registration needs memory.
TEST(SceneShortage, AFreshThreadsFirstUseOfTheEntriesEndsNothing) {
    struct Case {
        const char* name;
        // Done before the refusals, on the test's thread.
        std::function<void(NZynNode*)> prepare;
        std::function<void(NZynNode*)> use;
    };
    const auto nothing = [](NZynNode*) {};
    const Case cases[] = {
        {"global walk", nothing, [](NZynNode* node) { node->UpdateGlobalMatrix(1, true); }},
        {"local walk",
         [](NZynNode* node) {
             for (NZynNode* each : {node, node->GetChild(0), node->GetChild(1)}) {
                 each->GetLocalMatrixAt(NTime(0));
             }
         },
         [](NZynNode* node) { node->UpdateLocalMatrix(NTime(0), true); }},
        {"records", nothing, [](NZynNode* node) { node->SetEvaluationStamp(3, false); }},
        {"error", nothing,
         [](NZynNode* node) { node->GetError().SetLastErrorID(NZynNode::ErrorIndexOutOfRange); }},
        {"limits", nothing, [](NZynNode* node) { node->GetLimits(); }},
        {"evaluation", [](NZynNode* node) { node->GetLocalMatrixAt(NTime(0)); },
         [](NZynNode* node) { node->GetLocalMatrixAt(NTime(1000)); }},
        {"take", [](NZynNode* node) { node->GetChild(0)->AddTakeNode("Walk"); },
         [](NZynNode* node) { node->GetChild(1)->AddTakeNode("Walk"); }},
        {"deep curve tree",
         [](NZynNode*) {
             deepCurveTree = NFCurveNode::Create("Top", nullptr, NFCurveNode::LayerAdditive, 0);
             NFCurveNode* last = deepCurveTree;
             for (int i = 0; i < 300; ++i) {
                 NFCurveNode* child = NFCurveNode::Create("Child", nullptr, NFCurveNode::LayerAdditive, 0);
                 ASSERT_GE(last->AddChild(child), 0);
                 last = child;
             }
         },
         [](NZynNode*) { NFCurveNode::Destroy(std::exchange(deepCurveTree, nullptr)); }},
    };
    // Runs the use in a fresh thread started before the refusals (its own start needs memory); answers the
    // calls counted.
    auto inFreshThread = [](const Case& c, NZynNode* node, long long call) {
        std::atomic<bool> started{false};
        std::atomic<bool> armed{false};
        std::thread thread([&] {
            started.store(true, std::memory_order_release);
            while (!armed.load(std::memory_order_acquire)) {
                std::this_thread::yield();
            }
            try {
                c.use(node);
            } catch (const std::bad_alloc&) {
                // The use itself may need memory; only the end of the process is a fault here.
            }
        });
        while (!started.load(std::memory_order_acquire)) {
            std::this_thread::yield();
        }
        ArmHeapRefusal(Allocations, call, call > 0);
        armed.store(true, std::memory_order_release);
        thread.join();
        return DisarmHeapRefusal();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long long calls = 0;
        {
            NZynObjectManager manager;
            NZynNode* top = MakeSubtree(manager, 2);
            c.prepare(top);
            calls = inFreshThread(c, top, 0);
        }
        ASSERT_GT(calls, 0);
        for (long long call = 1; call <= calls; ++call) {
            SCOPED_TRACE("allocation " + std::to_string(call) + " of " + std::to_string(calls) +
                         " and every later one");
            const int status = RunInChild([&] {
                NZynObjectManager manager;
                NZynNode* top = MakeSubtree(manager, 2);
                c.prepare(top);
                inFreshThread(c, top, call);
                return 0;
            });
            EXPECT_EQ(status, 0);
        }
    }
}
