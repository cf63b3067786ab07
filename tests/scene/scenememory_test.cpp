// The scene model under a memory shortage: a subtree joining a scene while the registry's lists cannot grow,
// a rename the name index cannot file, a node's child list cut short, a node made without a channel's
// handle, a name the numbered policy cannot remember and a fresh thread's first use of the scene's entries.
// Each allocation is refused in a forked child
// (common/heaprefusal.h), so that a freed registry read later (a sanitizer report) fails the test, not the
// program.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "animation/fcurvenode.h"
#include "attributes/material.h"
#include "attributes/texture.h"
#include "attributes/video.h"
#include "common/childprocess.h"
#include "common/eachrefusal.h"
#include "common/heaprefusal.h"
#include "foundation/memoryrefusal.h"
#include "foundation/time.h"
#include "foundation/transformmatrix.h"
#include "foundation/vector.h"
#include "scene/nameclash.h"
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

// A subtree of 21 nodes joins a scene's root: the registry's pointer map and place list grow on the way, and
// the walk of the subtree lists its nodes. Each allocation of the join refused alone, then with every later
// one: no exception leaves AddChild; it answers true with the whole subtree in the scene, or false with the
// refusal noted, the subtree under no parent and the scene's registry as it was (its root alone); every node
// is linked only to a registry that lists it, and the manager is destroyed with the scene without reading a
// freed registry.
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
    ForEachRefusedCall(calls, [&](long long call, bool everyLater) {
        const int status = RunInChild([&] {
            auto manager = std::make_unique<NZynObjectManager>();
            NZynScene* scene = manager->CreateScene();
            NZynNode* top = MakeSubtree(*manager, Children);
            const std::uint64_t before = MemoryRefusalCount();
            ArmHeapRefusal(Allocations, call, everyLater);
            bool added = false;
            try {
                added = scene->GetRootNode()->AddChild(top);
            } catch (...) {
                DisarmHeapRefusal();
                return 4;
            }
            DisarmHeapRefusal();
            if (!LinksAreListed(top)) {
                return 2;
            }
            const int listed = scene->GetSceneRegistry()->GetNodeCount();
            if (added && (listed != Children + 2 || top->GetParent() != scene->GetRootNode())) {
                return 3;
            }
            if (!added &&
                (MemoryRefusalCount() == before || top->GetParent() != nullptr || listed != 1)) {
                return 5;
            }
            manager.reset();
            return 0;
        });
        EXPECT_EQ(status, 0);
    });
}

// A subtree of two nodes that use a material and a texture (with its video) moves into a registry, each
// allocation of the move refused alone, then with every later one: MoveToSceneRegistry answers true only
// when the registry lists every node and every object they use, and false with the refusal noted otherwise.
// (An answer of true with a material or texture entry refused went unseen.)
TEST(SceneShortage, AMoveAnswersTrueOnlyWithEveryEntryMade) {
    struct Subtree {
        NZynNode* top;
        NZynMaterial* material;
        NZynTexture* texture;
        NZynVideo* video;
    };
    auto make = [](NZynObjectManager& manager) {
        Subtree made{manager.CreateNode("Top"), manager.CreateMaterial("Paint"),
                     manager.CreateTexture("Wood"), manager.CreateVideo("Clip")};
        NZynNode* child = manager.CreateNode("Child");
        EXPECT_TRUE(made.top->AddChild(child));
        EXPECT_TRUE(made.top->GetProperties()->ConnectSrc(made.material->GetProperties(), 0));
        EXPECT_TRUE(child->GetProperties()->ConnectSrc(made.texture->GetProperties(), 0));
        EXPECT_TRUE(made.texture->GetTextureProperties()->ConnectSrc(made.video->GetVideoProperties(), 0));
        return made;
    };
    long long calls = 0;
    {
        NZynObjectManager manager;
        NZynSceneRegistry registry(&manager);
        const Subtree subtree = make(manager);
        ArmHeapRefusal(Allocations, 0);
        const bool moved = subtree.top->MoveToSceneRegistry(&registry, NZynNode::MoveModeAdd);
        calls = DisarmHeapRefusal();
        ASSERT_TRUE(moved);
        ASSERT_EQ(registry.GetNodeCount(), 3);
        ASSERT_EQ(registry.GetMaterialCount(), 1);
        ASSERT_EQ(registry.GetTextureCount(), 1);
        ASSERT_EQ(registry.GetVideoCount(), 1);
    }
    ASSERT_GT(calls, 0);
    ForEachRefusedCall(calls, [&](long long call, bool everyLater) {
        const int status = RunInChild([&] {
            auto manager = std::make_unique<NZynObjectManager>();
            auto registry = std::make_unique<NZynSceneRegistry>(manager.get());
            const Subtree subtree = make(*manager);
            const std::uint64_t before = MemoryRefusalCount();
            ArmHeapRefusal(Allocations, call, everyLater);
            bool moved = false;
            try {
                moved = subtree.top->MoveToSceneRegistry(registry.get(), NZynNode::MoveModeAdd);
            } catch (...) {
                DisarmHeapRefusal();
                return 4;
            }
            DisarmHeapRefusal();
            const bool whole = registry->GetNodeCount() == 3 && registry->GetMaterialCount() == 1 &&
                               registry->GetTextureCount() == 1 && registry->GetVideoCount() == 1 &&
                               registry->GetMaterial(0) == subtree.material &&
                               registry->GetTexture(0) == subtree.texture;
            if (moved && !whole) {
                return 2;
            }
            if (!moved && MemoryRefusalCount() == before) {
                return 3;
            }
            registry.reset();
            manager.reset();
            return 0;
        });
        EXPECT_EQ(status, 0);
    });
}

// The same subtree leaves the scene's root: the walk of the subtree that takes it out of the registry needs
// memory. Each allocation of the removal refused alone, then with every later one: no exception leaves
// RemoveChild, the subtree is under no parent, every node is linked only to a registry that lists it, and the
// manager is destroyed with the scene without reading a freed registry.
TEST(SceneShortage, ASubtreeLeavingTheSceneUnderAShortage) {
    constexpr int Children = 20;
    long long calls = 0;
    {
        NZynObjectManager manager;
        NZynScene* scene = manager.CreateScene();
        NZynNode* top = MakeSubtree(manager, Children);
        ASSERT_TRUE(scene->GetRootNode()->AddChild(top));
        ArmHeapRefusal(Allocations, 0);
        scene->GetRootNode()->RemoveChild(top);
        calls = DisarmHeapRefusal();
        ASSERT_EQ(scene->GetSceneRegistry()->GetNodeCount(), 1);
    }
    ASSERT_GT(calls, 0);
    ForEachRefusedCall(calls, [&](long long call, bool everyLater) {
        const int status = RunInChild([&] {
            auto manager = std::make_unique<NZynObjectManager>();
            NZynScene* scene = manager->CreateScene();
            NZynNode* top = MakeSubtree(*manager, Children);
            if (!scene->GetRootNode()->AddChild(top)) {
                return 6;
            }
            ArmHeapRefusal(Allocations, call, everyLater);
            try {
                scene->GetRootNode()->RemoveChild(top);
            } catch (...) {
                DisarmHeapRefusal();
                return 4;
            }
            DisarmHeapRefusal();
            if (top->GetParent() != nullptr || scene->GetRootNode()->GetChildCount() != 0) {
                return 3;
            }
            if (!LinksAreListed(top)) {
                return 2;
            }
            manager.reset();
            return 0;
        });
        EXPECT_EQ(status, 0);
    });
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

// A node's first look at its children makes the list that holds them (its sub-plug, a copy of each of the
// node's links to children). Each allocation of that look refused alone, then with every later one: the look
// answers fewer children only with the refusal noted, and every look after the shortage sees every child.
TEST(SceneShortage, AChildListCutShortByMemoryHidesNoChildLater) {
    constexpr int Children = 40;
    long long calls = 0;
    {
        NZynObjectManager manager;
        NZynNode* top = MakeSubtree(manager, Children);
        ArmHeapRefusal(Allocations, 0);
        const int count = top->GetChildCount();
        calls = DisarmHeapRefusal();
        ASSERT_EQ(count, Children);
    }
    ASSERT_GT(calls, 0);
    ForEachRefusedCall(calls, [&](long long call, bool everyLater) {
        const int status = RunInChild([&] {
            NZynObjectManager manager;
            NZynNode* top = MakeSubtree(manager, Children);
            const std::uint64_t before = MemoryRefusalCount();
            ArmHeapRefusal(Allocations, call, everyLater);
            const int during = top->GetChildCount();
            DisarmHeapRefusal();
            if (during != Children && MemoryRefusalCount() == before) {
                return 2;
            }
            if (top->GetChildCount() != Children) {
                return 3;
            }
            for (int i = 0; i < Children; ++i) {
                if (top->GetChild(i) == nullptr || top->GetChild(i)->GetParent() != top) {
                    return 4;
                }
            }
            return 0;
        });
        EXPECT_EQ(status, 0);
    });
}

// A node is made with a handle for each of its channels, whose value its takes' curves start from; the
// manager's lists grow now and then as nodes are made. After each count of nodes from 0 to 19 at which the
// next CreateNode makes more allocations than the fewest (a list grows), each of them refused alone, then
// with every later one: the manager answers null with the refusal noted, or a node with every handle a node
// made without a shortage has.
TEST(SceneShortage, ANodeMadeWithoutAChannelsHandleIsNotHandedOut) {
    auto makeNodes = [](NZynObjectManager& manager, int count) {
        for (int i = 0; i < count; ++i) {
            manager.CreateNode(("Made" + std::to_string(i)).c_str());
        }
    };
    constexpr int Counts = 20;
    long long callsAfter[Counts] = {};
    int handles = 0;
    for (int made = 0; made < Counts; ++made) {
        NZynObjectManager manager;
        makeNodes(manager, made);
        ArmHeapRefusal(Allocations, 0);
        NZynNode* node = manager.CreateNode("Next");
        callsAfter[made] = DisarmHeapRefusal();
        ASSERT_NE(node, nullptr);
        ASSERT_GT(callsAfter[made], 0);
        handles = node->GetPropertyHandleCount();
    }
    ASSERT_GT(handles, 0);
    const long long fewest = *std::min_element(callsAfter, callsAfter + Counts);
    for (int made = 0; made < Counts; ++made) {
        const long long calls = callsAfter[made];
        if (made > 0 && calls == fewest) {
            continue;
        }
        SCOPED_TRACE(std::to_string(made) + " nodes made before");
        ForEachRefusedCall(calls, [&](long long call, bool everyLater) {
            const int status = RunInChild([&] {
                NZynObjectManager manager;
                makeNodes(manager, made);
                const std::uint64_t before = MemoryRefusalCount();
                ArmHeapRefusal(Allocations, call, everyLater);
                NZynNode* node = nullptr;
                try {
                    node = manager.CreateNode("Next");
                } catch (...) {
                    DisarmHeapRefusal();
                    return 4;
                }
                DisarmHeapRefusal();
                if (node == nullptr) {
                    return MemoryRefusalCount() != before ? 0 : 2;
                }
                if (node->GetPropertyHandleCount() != handles ||
                    node->FindPropertyHandleByName("Lcl Translation") == nullptr) {
                    return 3;
                }
                return 0;
            });
            EXPECT_EQ(status, 0);
        });
    }
}

// The numbered policy remembers each name it hands out, so that a genuine name met later that equals one is
// numbered on. The n-th repeat of a name (n from 1 to 40, as its lists grow) with each allocation refused
// alone, then every name handed out passed again: all names differ, or the refusal was noted.
TEST(SceneShortage, ANameThePolicyCannotRememberIsNoted) {
    auto pass = [](NNumberedNameUniquifier& policy, const std::string& text) {
        NZynObjectName name(text.c_str());
        policy.MakeUnique(name);
        return std::string(name.GetName());
    };
    for (int repeats = 1; repeats <= 40; ++repeats) {
        SCOPED_TRACE(std::to_string(repeats) + " repeats before");
        long long calls = 0;
        {
            NNumberedNameUniquifier policy;
            for (int i = 0; i < repeats; ++i) {
                pass(policy, "Bone");
            }
            ArmHeapRefusal(Allocations, 0);
            pass(policy, "Bone");
            calls = DisarmHeapRefusal();
        }
        for (long long call = 1; call <= calls; ++call) {
            SCOPED_TRACE("allocation " + std::to_string(call) + " of " + std::to_string(calls));
            const int status = RunInChild([&] {
                NNumberedNameUniquifier policy;
                std::vector<std::string> given;
                for (int i = 0; i < repeats; ++i) {
                    given.push_back(pass(policy, "Bone"));
                }
                const std::uint64_t before = MemoryRefusalCount();
                ArmHeapRefusal(Allocations, call);
                try {
                    given.push_back(pass(policy, "Bone"));
                } catch (...) {
                    DisarmHeapRefusal();
                    return 4;
                }
                DisarmHeapRefusal();
                const bool noted = MemoryRefusalCount() != before;
                std::set<std::string> names(given.begin(), given.end());
                for (const std::string& text : std::vector<std::string>(given)) {
                    names.insert(pass(policy, text));
                }
                return names.size() == given.size() * 2 || noted ? 0 : 2;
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
    // Runs the use in a fresh thread started before the refusals (its own start needs memory), which refuses
    // its own allocations from the call on (a refusal is armed a thread); answers the calls it counted.
    auto inFreshThread = [](const Case& c, NZynNode* node, long long call) {
        std::atomic<bool> go{false};
        long long counted = 0;
        std::thread thread([&] {
            while (!go.load(std::memory_order_acquire)) {
                std::this_thread::yield();
            }
            ArmHeapRefusal(Allocations, call, call > 0);
            try {
                c.use(node);
            } catch (const std::bad_alloc&) {
                // The use itself may need memory; only the end of the process is a fault here.
            }
            counted = DisarmHeapRefusal();
        });
        go.store(true, std::memory_order_release);
        thread.join();
        return counted;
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

// A node's matrix caches and its kept subtree are caches: with any one allocation of a first evaluation
// refused, a matrix equal to the one a node with memory gives comes with no refusal noted, so that no read or
// write that evaluates a node fails for them.
TEST(SceneShortage, AMatrixCacheRefusedChangesNoValueAndIsNotNoted) {
    auto make = [](NZynObjectManager& manager) {
        NZynNode* top = MakeSubtree(manager, 2);
        top->SetDefaultT(NZynVector4(1.0, 2.0, 3.0, 0.0));
        top->GetChild(1)->SetDefaultT(NZynVector4(-4.0, 0.5, 2.0, 0.0));
        return top;
    };
    // The child's matrices, each copied as it comes (an uncached one lives in a per-thread record).
    auto evaluate = [](NZynNode* top) {
        NZynNode* child = top->GetChild(1);
        std::vector<double> values;
        auto add = [&](const NZynMatrix& matrix) {
            for (int i = 0; i < 16; ++i) {
                values.push_back(matrix.Get(i / 4, i % 4));
            }
        };
        add(child->GetDefaultLocalMatrix());
        add(child->GetDefaultGlobalMatrix());
        add(child->GetLocalMatrixAt(NTime(0)));
        add(child->GetGlobalMatrixAt(NTime(0)));
        return values;
    };
    std::vector<double> expected;
    long long calls = 0;
    {
        NZynObjectManager manager;
        NZynNode* top = make(manager);
        ArmHeapRefusal(Allocations, 0);
        expected = evaluate(top);
        calls = DisarmHeapRefusal();
    }
    ASSERT_GT(calls, 0);
    int unchanged = 0;
    for (long long call = 1; call <= calls; ++call) {
        SCOPED_TRACE("allocation " + std::to_string(call) + " of " + std::to_string(calls));
        const int status = RunInChild([&] {
            NZynObjectManager manager;
            NZynNode* top = make(manager);
            std::vector<double> values;
            values.reserve(expected.size() + 16);
            const std::uint64_t before = MemoryRefusalCount();
            ArmHeapRefusal(Allocations, call, false);
            try {
                values = evaluate(top);
            } catch (const std::bad_alloc&) {
                DisarmHeapRefusal();
                return 1;
            }
            DisarmHeapRefusal();
            if (values != expected) {
                return 1;
            }
            return MemoryRefusalCount() == before ? 0 : 2;
        });
        EXPECT_NE(status, 2) << "a refusal that changed no matrix was noted";
        unchanged += status == 0 ? 1 : 0;
    }
    EXPECT_GT(unchanged, 0);
}
