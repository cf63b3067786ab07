// The scene model under a memory shortage: a subtree joining a scene while the registry's lists cannot grow,
// a rename the name index cannot file, a node's child list cut short, a node made without a channel's
// handle, a name the numbered policy cannot remember and a fresh thread's first use of the scene's entries.
// Each allocation is refused in a forked child
// (common/heaprefusal.h), so that a freed registry read later (a sanitizer report) fails the test, not the
// program.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/cluster.h"
#include "attributes/geometryconverter.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/null.h"
#include "attributes/shape.h"
#include "attributes/texture.h"
#include "attributes/video.h"
#include "character/character.h"
#include "character/characterpose.h"
#include "character/markerset.h"
#include "common/callsweep.h"
#include "common/childprocess.h"
#include "common/eachrefusal.h"
#include "common/heaprefusal.h"
#include "foundation/memoryrefusal.h"
#include "foundation/time.h"
#include "foundation/transformmatrix.h"
#include "foundation/vector.h"
#include "objectmodel/propertyhandle.h"
#include "scene/clashcollector.h"
#include "scene/nameclash.h"
#include "scene/node.h"
#include "scene/nodevisitor.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/sceneregistry.h"
#include "scene/takeinfo.h"
#include "scene/takenode.h"
#include "scene/thumbnail.h"
#include "scene/usedobjects.h"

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
            if (!added && (MemoryRefusalCount() == before || top->GetParent() != nullptr || listed != 1)) {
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
                     manager.CreateTexture("Wood"), manager.CreateVideo("ClipOfTheWalkCycle")};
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
    int counted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long long calls = 0;
        {
            NZynObjectManager manager;
            NZynNode* top = MakeSubtree(manager, 2);
            c.prepare(top);
            calls = inFreshThread(c, top, 0);
        }
        // A use that needs no memory in a fresh thread (the evaluation, whose walks keep their pending
        // nodes inline) has nothing to refuse.
        counted += calls > 0 ? 1 : 0;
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
    EXPECT_GE(counted, static_cast<int>(std::size(cases)) - 1);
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

namespace {

// A collector that accepts every node.
class AcceptEvery : public NZynNodeTreeCollector {
public:
    void Clear() override { ClearAccepted(); }
    bool Accept(NZynNode*) override { return true; }
};

// The scene a host walks in the public-call sweep: "Walker" under the root with two children and a take
// "Walk" whose X translation holds keys, made afresh (unarmed) for each call refused.
struct HostScene {
    HostScene() {
        scene = manager.CreateScene();
        node = manager.CreateNode("Walker");
        child = manager.CreateNode("Left");
        scene->GetRootNode()->AddChild(node);
        node->AddChild(child);
        node->AddChild(manager.CreateNode("Right"));
        node->SetDefaultT(NZynVector4(1.0, 2.0, 3.0, 0.0));
        if (NZynTakeNode* take = node->AddTakeNode("Walk")) {
            if (NFCurveNode* x = take->GetRootCurveNode()->Find("T/X")) {
                for (int k = 0; k < 4; ++k) {
                    NFCurveKey key;
                    key.Set(NTime(NTime::TicksPerSecond * k), static_cast<float>(k));
                    x->FCurveGet()->KeyAdd(key.GetTime(), key);
                }
            }
        }
        node->SetCurrentTakeNode("Walk");
        handle = node->FindPropertyHandleByName("Lcl Translation");
        // A curve node wider than a walk of its subtree keeps pending without the heap.
        wide = NFCurveNode::Create("Wide", nullptr, NFCurveNode::LayerAdditive, 0);
        for (int i = 0; i < 40; ++i) {
            NFCurveNode* channel = NFCurveNode::Create(("C" + std::to_string(i)).c_str(), nullptr,
                                                       NFCurveNode::LayerAdditive, 0);
            channel->FCurveSet(NFCurve::Create(), true);
            wide->AddChild(channel);
        }
    }
    ~HostScene() { NFCurveNode::Destroy(wide); }
    HostScene(const HostScene&) = delete;
    HostScene& operator=(const HostScene&) = delete;

    // The current take's curve of the walker at the path ("T/X"), null when there is none.
    NFCurve* Curve(const char* path) const {
        NZynTakeNode* take = node->GetCurrentTakeNode();
        NFCurveNode* found = take != nullptr ? take->GetRootCurveNode()->Find(path) : nullptr;
        return found != nullptr ? found->FCurveGet() : nullptr;
    }

    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    NZynNode* node = nullptr;
    NZynNode* child = nullptr;
    NZynProperty* handle = nullptr;
    NFCurveNode* wide = nullptr;
    // Nodes a row hands to a call taking a list (filled by its prepare).
    NBlockArray<NZynNode*> nodes;
    NZynScalingChecker checker;
    AcceptEvery everything;
};

// One public call of the sweep: the class and member it calls (overloads share a name), and the call itself,
// answering a number that sums up its answer (a pointer as whether it is there, a list as its size).
struct PublicCall {
    const char* name;
    double (*call)(HostScene& s);
    // Done on the fresh scene before the call, unarmed (null: nothing).
    void (*prepare)(HostScene& s) = nullptr;
    // What the call changes, summed up (null: not checked): a call memory cut short leaves it as it was
    // before the call or as the call leaves it with memory, nothing between.
    double (*state)(HostScene& s) = nullptr;
};

double There(const void* pointer) {
    return pointer != nullptr ? 1.0 : 0.0;
}

double Sum(const NZynVector4& v) {
    return v[0] + 10.0 * v[1] + 100.0 * v[2] + 1000.0 * v[3];
}

// A default vector of the node (translation, rotation or scaling) summed up.
template <void (NZynNode::*Get)(NZynVector4&) const> double SumOfDefault(HostScene& s) {
    NZynVector4 value;
    (s.node->*Get)(value);
    return Sum(value);
}

double Sum(const NZynMatrix& m) {
    double total = 0.0;
    for (int i = 0; i < 16; ++i) {
        total += m.Get(i / 4, i % 4) * (i + 1);
    }
    return total;
}

// The getters and walkers of the node, its takes' container and named object, its property handles and the
// scene, as a host calls them.
const PublicCall PublicCalls[] = {
    {"NZynNamedObject::GetObjectKind", [](HostScene& s) { return double(s.node->GetObjectKind()); }},
    {"NZynNamedObject::GetProperties", [](HostScene& s) { return There(s.node->GetProperties()); }},
    {"NZynNamedObject::GetTypeName", [](HostScene& s) { return double(s.node->GetTypeName().GetLen()); }},
    {"NZynNamedObject::GetTypeFlags", [](HostScene& s) { return double(s.node->GetTypeFlags().GetCount()); }},
    {"NZynNamedObject::GetName", [](HostScene& s) { return There(s.node->GetName()); }},
    {"NZynNamedObject::GetNameWithoutPrefix",
     [](HostScene& s) { return double(s.node->GetNameWithoutPrefix().GetLen()); }},
    {"NZynNamedObject::GetInitialName", [](HostScene& s) { return There(s.node->GetInitialName()); }},
    {"NZynNamedObject::GetObjectName", [](HostScene& s) { return There(s.node->GetObjectName().GetName()); }},
    {"NZynNamedObject::GetNamePrefix", [](HostScene& s) { return double(s.node->GetNamePrefix().GetLen()); }},
    {"NZynNamedObject::GetObjectManager", [](HostScene& s) { return There(s.node->GetObjectManager()); }},
    {"NZynNamedObject::GetPropertyHandleCount",
     [](HostScene& s) { return double(s.node->GetPropertyHandleCount()); }},
    {"NZynNamedObject::HasReservedPropertyHandles",
     [](HostScene& s) { return double(s.node->HasReservedPropertyHandles()); }},
    {"NZynNamedObject::GetReservedPropertyHandleCount",
     [](HostScene& s) { return double(s.node->GetReservedPropertyHandleCount()); }},
    {"NZynNamedObject::GetPropertyHandle", [](HostScene& s) { return There(s.node->GetPropertyHandle(0)); }},
    {"NZynNamedObject::FindPropertyHandle",
     [](HostScene& s) { return There(s.node->FindPropertyHandle(s.handle->GetProperty())); }},
    {"NZynNamedObject::FindPropertyHandleByName",
     [](HostScene& s) { return There(s.node->FindPropertyHandleByName("Lcl Rotation")); }},
    {"NZynTakeNodeContainer::GetTakeNodeCount", [](HostScene& s) { return double(s.node->GetTakeNodeCount()); }},
    {"NZynTakeNodeContainer::GetCurrentTakeNodeIndex",
     [](HostScene& s) { return double(s.node->GetCurrentTakeNodeIndex()); }},
    {"NZynTakeNodeContainer::GetDefaultTakeNode", [](HostScene& s) { return There(s.node->GetDefaultTakeNode()); }},
    {"NZynTakeNodeContainer::GetCurrentTakeNode", [](HostScene& s) { return There(s.node->GetCurrentTakeNode()); }},
    {"NZynTakeNodeContainer::GetCurrentTakeNodeName",
     [](HostScene& s) { return There(s.node->GetCurrentTakeNodeName()); }},
    {"NZynTakeNodeContainer::GetTakeNode", [](HostScene& s) { return There(s.node->GetTakeNode(1)); }},
    {"NZynTakeNodeContainer::GetTakeNodeName", [](HostScene& s) { return There(s.node->GetTakeNodeName(1)); }},
    {"NZynTakeNodeContainer::GetAnimationInterval",
     [](HostScene& s) {
         NTime start;
         NTime stop;
         return s.node->GetAnimationInterval(start, stop) ? (stop - start).GetSecondDouble() : -1.0;
     }},
    {"NZynTakeNodeContainer::IsChannelAnimated",
     [](HostScene& s) { return double(s.node->IsChannelAnimated("Transform", "T", "X")); }},
    {"NZynTakeNodeContainer::IsChannelAnimatedByDataType",
     [](HostScene& s) { return double(s.node->IsChannelAnimatedByDataType("Transform", "T", nullptr)); }},
    {"NZynTakeNodeContainer::GetBindingCount", [](HostScene& s) { return double(s.node->GetBindingCount()); }},
    {"NZynTakeNodeContainer::GetBinding", [](HostScene& s) { return There(s.node->GetBinding(0)); }},
    {"NZynTakeNodeContainer::GetChannelName",
     [](HostScene&) { return double(NZynTakeNodeContainer::GetChannelName("Lcl Translation").GetLen()); }},
    {"NZynTakeNodeContainer::GetOwnerError", [](HostScene& s) { return There(s.node->GetOwnerError()); }},
    {"NZynNode::GetObjectKind", [](HostScene& s) { return double(s.node->GetObjectKind()); }},
    {"NZynNode::GetProperties", [](HostScene& s) { return There(s.node->GetProperties()); }},
    {"NZynNode::GetTypeName", [](HostScene& s) { return double(s.node->GetTypeName().GetLen()); }},
    {"NZynNode::GetTypeFlags", [](HostScene& s) { return double(s.node->GetTypeFlags().GetCount()); }},
    {"NZynNode::GetAnimationInterval",
     [](HostScene& s) {
         NTime start;
         NTime stop;
         return s.scene->GetRootNode()->GetAnimationInterval(start, stop) ? 1.0 : 0.0;
     }},
    {"NZynNode::GetParent", [](HostScene& s) { return double(s.child->GetParent() == s.node); }},
    {"NZynNode::IsSelfOrAncestor", [](HostScene& s) { return double(s.child->IsSelfOrAncestor(s.node)); }},
    {"NZynNode::GetChildCount", [](HostScene& s) { return double(s.node->GetChildCount()); }},
    {"NZynNode::GetChild", [](HostScene& s) { return double(s.node->GetChild(0) == s.child); }},
    {"NZynNode::FindChild",
     [](HostScene& s) { return double(s.scene->GetRootNode()->FindChild("Left", true, false) == s.child); }},
    {"NZynNode::GetKeptParent", [](HostScene& s) { return double(s.child->GetKeptParent() == s.node); }},
    {"NZynNode::GetKeptChildren",
     [](HostScene& s) {
         const std::vector<NZynNode*>& children = s.node->GetKeptChildren();
         return children.size() + (children.empty() || children[0] != s.child ? 0.5 : 0.0);
     }},
    {"NZynNode::GetTarget", [](HostScene& s) { return There(s.node->GetTarget()); }},
    {"NZynNode::GetUpVectorTarget", [](HostScene& s) { return There(s.node->GetUpVectorTarget()); }},
    {"NZynNode::GetPostTargetRotation", [](HostScene& s) { return Sum(s.node->GetPostTargetRotation()); }},
    {"NZynNode::GetUpTargetRotation", [](HostScene& s) { return Sum(s.node->GetUpTargetRotation()); }},
    {"NZynNode::GetNodeAttribute", [](HostScene& s) { return There(s.node->GetNodeAttribute()); }},
    {"NZynNode::GetNodeAttributeOfType", [](HostScene& s) { return There(s.node->GetNodeAttributeOfType(0)); }},
    {"NZynNode::GetVisibility", [](HostScene& s) { return double(s.node->GetVisibility()); }},
    {"NZynNode::GetDefaultVisibility", [](HostScene& s) { return s.node->GetDefaultVisibility(); }},
    {"NZynNode::GetShadingMode", [](HostScene& s) { return double(s.node->GetShadingMode()); }},
    {"NZynNode::GetMultiLayer", [](HostScene& s) { return double(s.node->GetMultiLayer()); }},
    {"NZynNode::GetMultiTake", [](HostScene& s) { return double(s.node->GetMultiTake()); }},
    {"NZynNode::GetCullingMode", [](HostScene& s) { return double(s.node->GetCullingMode()); }},
    {"NZynNode::GetDefaultT", SumOfDefault<&NZynNode::GetDefaultT>},
    {"NZynNode::GetDefaultR", SumOfDefault<&NZynNode::GetDefaultR>},
    {"NZynNode::GetDefaultS", SumOfDefault<&NZynNode::GetDefaultS>},
    {"NZynNode::GetInheritType",
     [](HostScene& s) {
         int value = -1;
         s.node->GetInheritType(value);
         return double(value);
     }},
    {"NZynNode::GetQuaternionInterpolate", [](HostScene& s) { return double(s.node->GetQuaternionInterpolate()); }},
    {"NZynNode::GetRotationStiffness", [](HostScene& s) { return Sum(s.node->GetRotationStiffness()); }},
    {"NZynNode::GetMark", [](HostScene& s) { return double(s.scene->GetRootNode()->GetMark(true)); }},
    {"NZynNode::GetPendingChildName", [](HostScene& s) { return There(s.node->GetPendingChildName(0)); }},
    {"NZynNode::GetPendingChildNameCount", [](HostScene& s) { return double(s.node->GetPendingChildNameCount()); }},
    {"NZynNode::HasExtras", [](HostScene& s) { return double(s.node->HasExtras()); }},
    {"NZynNode::GetLinkReferenceCount", [](HostScene& s) { return double(s.node->GetLinkReferenceCount()); }},
    {"NZynNode::GetLinkReference",
     [](HostScene& s) {
         NZynLinkReferrer* object = nullptr;
         int kind = 0;
         int index = 0;
         int subIndex = 0;
         return double(s.node->GetLinkReference(0, &object, &kind, &index, &subIndex));
     }},
    {"NZynNode::FindLinkReference",
     [](HostScene& s) { return double(s.node->FindLinkReference(nullptr, 0, 0, 0)); }},
    {"NZynNode::GetSceneRegistry",
     [](HostScene& s) { return double(s.node->GetSceneRegistry() == s.scene->GetSceneRegistry()); }},
    {"NZynNode::GetPivotState",
     [](HostScene& s) {
         int value = -1;
         s.node->GetPivotState(1, value);
         return double(value);
     }},
    {"NZynNode::GetRotationOrder",
     [](HostScene& s) {
         int value = -1;
         s.node->GetRotationOrder(1, value);
         return double(value);
     }},
    {"NZynNode::GetRotationSpaceForLimitOnly",
     [](HostScene& s) { return double(s.node->GetRotationSpaceForLimitOnly(1)); }},
    {"NZynNode::GetRotationOffset", [](HostScene& s) { return Sum(s.node->GetRotationOffset(1)); }},
    {"NZynNode::GetRotationPivot", [](HostScene& s) { return Sum(s.node->GetRotationPivot(1)); }},
    {"NZynNode::GetRotationPivotUpdateOffset",
     [](HostScene& s) { return Sum(s.node->GetRotationPivotUpdateOffset(1)); }},
    {"NZynNode::GetPreRotation", [](HostScene& s) { return Sum(s.node->GetPreRotation(1)); }},
    {"NZynNode::GetPostRotation", [](HostScene& s) { return Sum(s.node->GetPostRotation(1)); }},
    {"NZynNode::GetScalingOffset", [](HostScene& s) { return Sum(s.node->GetScalingOffset(1)); }},
    {"NZynNode::GetScalingPivot", [](HostScene& s) { return Sum(s.node->GetScalingPivot(1)); }},
    {"NZynNode::GetScalingPivotUpdateOffset",
     [](HostScene& s) { return Sum(s.node->GetScalingPivotUpdateOffset(1)); }},
    {"NZynNode::GetGeometricTranslation", [](HostScene& s) { return Sum(s.node->GetGeometricTranslation(1)); }},
    {"NZynNode::GetGeometricRotation", [](HostScene& s) { return Sum(s.node->GetGeometricRotation(1)); }},
    {"NZynNode::GetGeometricScaling", [](HostScene& s) { return Sum(s.node->GetGeometricScaling(1)); }},
    {"NZynNode::GetGlobalMatrixFromCache",
     [](HostScene& s) {
         const NZynMatrix44& m = s.child->GetGlobalMatrixFromCache(0, true);
         double total = 0.0;
         for (int i = 0; i < 16; ++i) {
             total += m.Get(i / 4, i % 4) * (i + 1);
         }
         return total;
     }},
    {"NZynNode::GetGlobalTFromCache",
     [](HostScene& s) {
         NZynVector4 value;
         s.child->GetGlobalTFromCache(value, 0, true);
         return Sum(value);
     }},
    {"NZynNode::GetGlobalRFromCache",
     [](HostScene& s) {
         NZynVector4 value;
         s.child->GetGlobalRFromCache(value, 0, true);
         return Sum(value);
     }},
    {"NZynNode::GetGlobalSFromCache",
     [](HostScene& s) {
         NZynVector4 value;
         s.child->GetGlobalSFromCache(value, 0, true);
         return Sum(value);
     }},
    {"NZynNode::GetDefaultLocalMatrix", [](HostScene& s) { return Sum(s.node->GetDefaultLocalMatrix()); }},
    {"NZynNode::GetDefaultGlobalMatrix", [](HostScene& s) { return Sum(s.child->GetDefaultGlobalMatrix()); }},
    {"NZynNode::GetLocalMatrixAt",
     [](HostScene& s) { return Sum(s.node->GetLocalMatrixAt(NTime(NTime::TicksPerSecond * 2))); }},
    {"NZynNode::GetGlobalMatrixAt",
     [](HostScene& s) { return Sum(s.child->GetGlobalMatrixAt(NTime(NTime::TicksPerSecond * 2))); }},
    {"NZynNode::GetGlobalMatrix", [](HostScene& s) { return Sum(s.node->GetGlobalMatrix()); }},
    {"NZynNode::GetLocalMatrix", [](HostScene& s) { return Sum(s.node->GetLocalMatrix()); }},
    {"NZynNode::GetEvaluationStamp", [](HostScene& s) { return double(s.node->GetEvaluationStamp()); }},
    {"NZynNode::GetLocalStamp", [](HostScene& s) { return double(s.node->GetLocalStamp()); }},
    {"NZynNode::HasEvaluationRecords", [](HostScene& s) { return double(s.node->HasEvaluationRecords()); }},
    {"NZynNode::GetNodeProperties", [](HostScene& s) { return There(s.node->GetNodeProperties()); }},
    {"NZynNode::GetLimits", [](HostScene& s) { return There(s.node->GetLimits()); }},
    {"NZynNode::ReadLimits", [](HostScene& s) { return There(&s.node->ReadLimits()); }},
    {"NZynNode::HasLimits", [](HostScene& s) { return double(s.node->HasLimits()); }},
    {"NZynNode::GetPivotSet", [](HostScene& s) { return There(&s.node->GetPivotSet(1)); }},
    {"NZynNode::ReadPivotSet", [](HostScene& s) { return There(&s.node->ReadPivotSet(1)); }},
    {"NZynNode::GetError", [](HostScene& s) { return double(s.node->GetError().GetLastErrorID()); }},
    {"NZynNode::GetLastErrorID", [](HostScene& s) { return double(s.node->GetLastErrorID()); }},
    {"NZynNode::GetLastErrorString", [](HostScene& s) { return There(s.node->GetLastErrorString()); }},
    {"NZynNode::GetOwnerError", [](HostScene& s) { return There(s.node->GetOwnerError()); }},
    {"NZynNode::HasErrorObject", [](HostScene& s) { return double(s.node->HasErrorObject()); }},
    {"NZynNode::IsMadeShort", [](HostScene& s) { return double(s.node->IsMadeShort()); }},
    {"NZynProperty::GetPooledCount", [](HostScene&) { return double(NZynProperty::GetPooledCount() > 0); }},
    {"NZynProperty::GetOwner", [](HostScene& s) { return There(s.handle->GetOwner()); }},
    {"NZynProperty::GetProperty", [](HostScene& s) { return There(s.handle->GetProperty()); }},
    {"NZynProperty::GetUserData", [](HostScene& s) { return There(s.handle->GetUserData()); }},
    {"NZynProperty::IsProperty", [](HostScene& s) { return double(s.handle->IsProperty(s.handle->GetProperty())); }},
    {"NZynProperty::Get",
     [](HostScene& s) {
         double x = 0.0;
         double y = 0.0;
         double z = 0.0;
         s.handle->Get(x, y, z);
         return x + 10.0 * y + 100.0 * z;
     }},
    {"NZynProperty::GetPropertyType", [](HostScene& s) { return double(s.handle->GetPropertyType()); }},
    {"NZynProperty::GetName", [](HostScene& s) { return There(s.handle->GetName()); }},
    {"NZynProperty::GetLabel", [](HostScene& s) { return There(s.handle->GetLabel()); }},
    {"NZynProperty::GetFlag", [](HostScene& s) { return double(s.handle->GetFlag(0)); }},
    {"NZynProperty::GetMin", [](HostScene& s) { return s.handle->GetMin(); }},
    {"NZynProperty::GetMax", [](HostScene& s) { return s.handle->GetMax(); }},
    {"NZynScene::IsWhole", [](HostScene& s) { return double(s.scene->IsWhole()); }},
    {"NZynScene::GetObjectManager", [](HostScene& s) { return There(s.scene->GetObjectManager()); }},
    {"NZynScene::GetRootNode", [](HostScene& s) { return There(s.scene->GetRootNode()); }},
    {"NZynScene::GetSceneRegistry", [](HostScene& s) { return There(s.scene->GetSceneRegistry()); }},
    {"NZynScene::GetCameraSwitcher", [](HostScene& s) { return There(s.scene->GetCameraSwitcher()); }},
    {"NZynScene::GetCameraSwitcherAttribute",
     [](HostScene& s) { return There(s.scene->GetCameraSwitcherAttribute()); }},
    {"NZynScene::GetLightSettings", [](HostScene& s) { return There(s.scene->GetLightSettings()); }},
    {"NZynScene::GetGlobalCameraSettings", [](HostScene& s) { return There(s.scene->GetGlobalCameraSettings()); }},
    {"NZynScene::GetGlobalTimeSettings", [](HostScene& s) { return There(s.scene->GetGlobalTimeSettings()); }},
    {"NZynScene::GetSceneInfo", [](HostScene& s) { return There(s.scene->GetSceneInfo()); }},
    {"NZynScene::GetMarkerSetCount", [](HostScene& s) { return double(s.scene->GetMarkerSetCount()); }},
    {"NZynScene::GetMarkerSet", [](HostScene& s) { return There(s.scene->GetMarkerSet(0)); }},
    {"NZynScene::GetActorCount", [](HostScene& s) { return double(s.scene->GetActorCount()); }},
    {"NZynScene::GetActor", [](HostScene& s) { return There(s.scene->GetActor(0)); }},
    {"NZynScene::GetCharacterCount", [](HostScene& s) { return double(s.scene->GetCharacterCount()); }},
    {"NZynScene::GetCharacter", [](HostScene& s) { return There(s.scene->GetCharacter(0)); }},
    {"NZynScene::GetControlSetPlugCount", [](HostScene& s) { return double(s.scene->GetControlSetPlugCount()); }},
    {"NZynScene::GetControlSetPlug", [](HostScene& s) { return There(s.scene->GetControlSetPlug(0)); }},
    {"NZynScene::GetCharacterPoseCount", [](HostScene& s) { return double(s.scene->GetCharacterPoseCount()); }},
    {"NZynScene::GetCharacterPose", [](HostScene& s) { return There(s.scene->GetCharacterPose(0)); }},
    {"NZynScene::GetPoseCount", [](HostScene& s) { return double(s.scene->GetPoseCount()); }},
    {"NZynScene::GetPose", [](HostScene& s) { return There(s.scene->GetPose(0)); }},
    {"NZynScene::GetTextures",
     [](HostScene& s) {
         NBlockArray<NZynTexture*> textures;
         s.scene->GetTextures(textures);
         return double(textures.GetCount());
     }},
    {"NZynScene::GetMaterials",
     [](HostScene& s) {
         NBlockArray<NZynMaterial*> materials;
         s.scene->GetMaterials(materials);
         return double(materials.GetCount());
     }},
    {"NZynScene::GetGenericNodeCount", [](HostScene& s) { return double(s.scene->GetGenericNodeCount()); }},
    {"NZynScene::GetGenericNode", [](HostScene& s) { return There(s.scene->GetGenericNode(0)); }},
    {"NZynScene::IsNameUnique", [](HostScene& s) { return double(s.scene->IsNameUnique(s.node, "Other")); }},
    {"NZynScene::GetCurrentTakeName", [](HostScene& s) { return There(s.scene->GetCurrentTakeName()); }},
    {"NZynScene::GetTakeInfo", [](HostScene& s) { return There(s.scene->GetTakeInfo("Walk")); }},
    {"NZynScene::GetTakeInfoCount", [](HostScene& s) { return double(s.scene->GetTakeInfoCount()); }},
    {"NZynScene::GetError", [](HostScene& s) { return double(s.scene->GetError().GetLastErrorID()); }},
    {"NZynScene::GetLastErrorID", [](HostScene& s) { return double(s.scene->GetLastErrorID()); }},
    {"NZynScene::GetLastErrorString", [](HostScene& s) { return There(s.scene->GetLastErrorString()); }},
};

// The walker's pivots and the scale of its take, for the conversions and the scaling checker.
void PreparePivots(HostScene& s) {
    s.node->SetRotationPivot(0, NZynVector4(0.5, 1.0, -2.0, 0.0));
    s.node->SetScalingPivot(0, NZynVector4(1.0, 0.0, 3.0, 0.0));
    s.node->SetPreRotation(0, NZynVector4(0.0, 30.0, 0.0, 0.0));
    s.node->SetPivotState(0, PivotStateActive);
    if (NFCurve* scale = s.Curve("S/X")) {
        NFCurveKey key;
        key.Set(NTime(NTime::TicksPerSecond), 2.0f);
        scale->KeyAdd(key.GetTime(), key);
    }
}

// The walker's and its child's local and global matrices and stamps.
double Records(HostScene& s) {
    return Sum(s.node->GetLocalMatrix()) + 3.0 * Sum(s.child->GetLocalMatrix()) +
           5.0 * Sum(s.child->GetGlobalMatrix()) + 7.0 * s.child->GetEvaluationStamp() +
           11.0 * s.child->GetLocalStamp();
}

// The walker's take curves after a conversion: the translation's keys and the rotation's.
double Converted(HostScene& s) {
    double total = 0.0;
    int weight = 1;
    for (const char* path : {"T/X", "T/Y", "T/Z", "R/X", "R/Y", "R/Z"}) {
        if (NFCurve* curve = s.Curve(path)) {
            total += weight * (curve->GetValue() + curve->KeyGetCount());
            for (int k = 0; k < curve->KeyGetCount(); ++k) {
                total += weight * curve->KeyGet(k).GetValue();
            }
        }
        weight *= 3;
    }
    return total;
}

// The calls that update, convert, walk or change the current take, and the curve node's value counts, as a
// host calls them: the answer and the state they leave.
const PublicCall ChangingCalls[] = {
    {"CollectUsedObjects",
     [](HostScene& s) {
         NBlockArray<NZynNamedObject*> used;
         const bool whole = CollectUsedObjects(s.nodes, used);
         return (whole ? 1000.0 : 0.0) + used.GetCount();
     },
     [](HostScene& s) {
         // The walker's mesh uses three materials and two textures.
         NZynMesh* mesh = s.manager.CreateMesh();
         s.node->SetNodeAttribute(mesh);
         for (const char* name : {"Stone", "Moss", "Water"}) {
             mesh->AddMaterial(s.manager.CreateMaterial(name));
         }
         mesh->AddTexture(s.manager.CreateTexture("Bark"));
         mesh->AddTexture(s.manager.CreateTexture("Leaves"));
         s.nodes.Add(s.node);
         s.nodes.Add(s.child);
     }},
    {"NFCurveNode::GetValueCount", [](HostScene& s) { return double(s.wide->GetValueCount()); }},
    {"NFCurveNode::GetLayerValueCount", [](HostScene& s) { return double(s.wide->GetLayerValueCount()); }},
    {"NZynNode::UpdateLocalMatrixFromDefault",
     [](HostScene& s) {
         s.scene->GetRootNode()->UpdateLocalMatrixFromDefault(true);
         return Records(s);
     }},
    {"NZynNode::UpdateLocalMatrix",
     [](HostScene& s) {
         s.scene->GetRootNode()->UpdateLocalMatrix(NTime(NTime::TicksPerSecond * 2), true);
         return Records(s);
     }},
    {"NZynNode::UpdateGlobalMatrix",
     [](HostScene& s) {
         s.child->UpdateGlobalMatrix(7, true);
         s.node->UpdateGlobalMatrix(8, true);
         return Records(s);
     },
     [](HostScene& s) { s.scene->GetRootNode()->UpdateLocalMatrixFromDefault(true); }},
    {"NZynNode::UpdateLocalFromGlobal",
     [](HostScene& s) {
         s.scene->GetRootNode()->UpdateLocalFromGlobal(4, true);
         return Records(s);
     },
     [](HostScene& s) {
         s.scene->GetRootNode()->UpdateLocalMatrixFromDefault(true);
         s.scene->GetRootNode()->UpdateGlobalMatrix(3, true);
     }},
    {"NZynNode::SetEvaluationStamp",
     [](HostScene& s) {
         s.scene->GetRootNode()->SetEvaluationStamp(5, true);
         return Records(s);
     }},
    {"NZynNode::SetLocalStamp",
     [](HostScene& s) {
         s.scene->GetRootNode()->SetLocalStamp(6, true);
         return Records(s);
     }},
    {"NZynNode::WriteLocalMatrixToDefaults",
     [](HostScene& s) {
         s.scene->GetRootNode()->WriteLocalMatrixToDefaults(true);
         NZynVector4 t;
         s.node->GetDefaultT(t);
         return Sum(t);
     },
     [](HostScene& s) {
         s.scene->GetRootNode()->UpdateLocalMatrixFromDefault(true);
         s.node->SetDefaultT(NZynVector4(-1.0, -1.0, -1.0, 0.0));
     }},
    {"NZynNode::WriteLocalMatrixToCurves",
     [](HostScene& s) {
         s.scene->GetRootNode()->WriteLocalMatrixToCurves(NTime(NTime::TicksPerSecond / 2), true);
         return Converted(s);
     },
     [](HostScene& s) { s.scene->GetRootNode()->UpdateLocalMatrixFromDefault(true); }},
    {"NZynNode::ConvertPivots",
     [](HostScene& s) { return s.scene->GetRootNode()->ConvertPivots(1, 24.0, false) + 2.0 * Converted(s); },
     PreparePivots},
    {"NZynNode::ConvertPivotOffsets",
     [](HostScene& s) {
         return s.scene->GetRootNode()->ConvertPivotOffsets(1, 24.0, false) + 2.0 * Converted(s);
     },
     PreparePivots},
    {"NZynNode::SetCurrentTakeNode",
     [](HostScene& s) {
         const bool byName = s.node->SetCurrentTakeNode("Run");
         const int afterName = s.node->GetCurrentTakeNodeIndex();
         const bool byIndex = s.child->SetCurrentTakeNode(9);
         return byName + 2.0 * byIndex + 4.0 * afterName + 16.0 * s.child->GetCurrentTakeNodeIndex() +
                64.0 * Sum(s.node->GetLocalMatrixAt(NTime(NTime::TicksPerSecond * 2)));
     },
     [](HostScene& s) { s.node->GetLocalMatrixAt(NTime(NTime::TicksPerSecond * 2)); }},
    {"NZynTakeNodeContainer::SetCurrentTakeNode",
     [](HostScene& s) {
         NZynTakeNodeContainer& takes = *s.node;
         const bool byName = takes.NZynTakeNodeContainer::SetCurrentTakeNode("Run");
         const int afterName = takes.GetCurrentTakeNodeIndex();
         const bool byIndex = takes.NZynTakeNodeContainer::SetCurrentTakeNode(1);
         return byName + 2.0 * byIndex + 4.0 * afterName + 16.0 * takes.GetCurrentTakeNodeIndex();
     }},
    // More nodes than the accepted list holds before it grows.
    {"NZynNodeTreeCollector::Visit",
     [](HostScene& s) {
         s.everything.Visit(s.scene->GetRootNode());
         double total = 0.0;
         for (int i = 0; i < s.everything.GetAccepted().GetCount(); ++i) {
             total += double(i + 1) * s.everything.GetAccepted()[i]->GetChildCount();
         }
         return total + 1000.0 * s.everything.GetAccepted().GetCount();
     },
     [](HostScene& s) {
         for (int i = 0; i < 30; ++i) {
             s.child->AddChild(s.manager.CreateNode(("Leaf" + std::to_string(i)).c_str()));
         }
     }},
    {"NFCurveNode::SetUserName",
     [](HostScene& s) {
         s.wide->SetUserName("Broad");
         const NString& name = s.wide->GetUserName();
         return name.IsValid() && std::strcmp(name.Buffer(), "Broad") == 0 ? 1.0 : 0.0;
     }},
    {"NZynSceneRegistry::GetNodesByAttributeType",
     [](HostScene& s) {
         NBlockArray<NZynNode*> found(4);
         s.scene->GetSceneRegistry()->GetNodesByAttributeType(found, AttributeTypeNull, true);
         double total = found.GetCount();
         for (int i = 0; i < found.GetCount(); ++i) {
             total += (i + 2.0) * (found[i] == s.child ? 1 : found[i] == s.node ? 2 : 3);
         }
         return total;
     },
     [](HostScene& s) {
         s.child->SetNodeAttribute(s.manager.CreateNull());
         s.node->GetChild(1)->SetNodeAttribute(s.manager.CreateNull());
     }},
    {"NZynNodeTreeCollector::Collect",
     [](HostScene& s) {
         NBlockArray<NZynNode*>& accepted = s.checker.Collect(s.scene->GetRootNode());
         return double(accepted.GetCount()) + 2.0 * s.checker.GetCurrentTakeNonUnitNodes().GetCount() +
                4.0 * s.checker.GetCurrentTakeNonUniformNodes().GetCount();
     },
     PreparePivots},
};

// A mesh of six points and two quads with a normal per polygon vertex, a cluster on point 4 and a shape
// likewise: one the converter triangulates and splits. Its points, polygon vertices, clusters and shape
// summed up by MeshSum.
NZynMesh* MakeSplitMesh(HostScene& s) {
    NZynMesh* mesh = s.manager.CreateMesh();
    mesh->InitControlPoints(6);
    for (int i = 0; i < 6; ++i) {
        mesh->GetControlPoints()[i] = NZynVector4(i, 0.5 * i, 0, 1);
    }
    for (const auto& polygon : {std::vector<int>{0, 1, 4, 3}, std::vector<int>{1, 2, 5, 4, 3}}) {
        mesh->BeginPolygon();
        for (int v : polygon) {
            mesh->AddPolygon(v);
        }
        mesh->EndPolygon();
    }
    mesh->InitNormals(9);
    NZynCluster* cluster = s.manager.CreateCluster();
    cluster->SetLinkMode(ClusterLinkAdditive);
    cluster->AddControlPointIndex(4, 0.75);
    mesh->AddCluster(cluster);
    NZynShape* shape = s.manager.CreateShape();
    shape->InitControlPoints(6);
    shape->InitNormals(9);
    mesh->AddShape(shape, "Smile");
    s.node->SetNodeAttribute(mesh);
    return mesh;
}

double MeshSum(NZynMesh* mesh) {
    if (mesh == nullptr) {
        return -1.0;
    }
    double total = mesh->GetControlPointsCount() + 3.0 * mesh->GetPolygonVertexCount() +
                   5.0 * mesh->GetPolygonCount() + 7.0 * mesh->GetClusterCount() +
                   11.0 * mesh->GetShapeCount();
    for (int i = 0; i < mesh->GetControlPointsCount(); ++i) {
        total += (i + 1) * Sum(mesh->GetControlPoints()[i]);
    }
    for (int k = 0; k < mesh->GetPolygonVertexCount(); ++k) {
        total += (k + 2) * mesh->GetPolygonVertices()[k];
    }
    for (int c = 0; c < mesh->GetClusterCount(); ++c) {
        const NZynCluster* cluster = mesh->GetCluster(c);
        for (int p = 0; p < cluster->GetControlPointIndicesCount(); ++p) {
            total += 13.0 * cluster->GetControlPointIndices()[p] * cluster->GetControlPointWeights()[p];
        }
    }
    for (int sh = 0; sh < mesh->GetShapeCount(); ++sh) {
        total += 17.0 * mesh->GetShape(sh)->GetControlPointsCount();
    }
    return total;
}

// The split list of the mesh's split row, made unarmed.
NZynControlPointSplit preparedSplit;

void PrepareMesh(HostScene& s) {
    MakeSplitMesh(s);
}

NZynMesh* HostMesh(HostScene& s) {
    return static_cast<NZynMesh*>(s.node->GetNodeAttribute());
}

// The lists of what the manager holds, summed up: what a creation left listed.
double Listed(NZynObjectManager& m) {
    return m.GetNodeCount() + 2.0 * m.GetNodeAttributeCount() + 4.0 * m.GetClusterCount() +
           8.0 * m.GetShapeCount() + 16.0 * m.GetSceneCount() + 32.0 * m.GetMaterialCount() +
           64.0 * m.GetTextureCount() + 128.0 * m.GetVideoCount() + 256.0 * m.GetGoboCount() +
           512.0 * m.GetGenericNodeCount() + 1024.0 * m.GetPoseCount() + 2048.0 * m.GetDeformerCount() +
           4096.0 * m.GetPropertyHandleCount() + 8192.0 * m.GetThumbnailCount() +
           16384.0 * m.GetSceneInfoCount() + 32768.0 * m.GetGeometryConverterCount();
}

// What the manager lists, and the walker's mesh with it, for the state checks of the sweep.
double ListedState(HostScene& s) {
    return Listed(s.manager);
}

double SceneState(HostScene& s) {
    return Listed(s.manager) +
           65536.0 * (s.scene->GetMarkerSetCount() + 2.0 * s.scene->GetActorCount() +
                      4.0 * s.scene->GetCharacterCount() + 8.0 * s.scene->GetControlSetPlugCount() +
                      16.0 * s.scene->GetCharacterPoseCount());
}

double MeshState(HostScene& s) {
    return Listed(s.manager) + 3.0 * MeshSum(HostMesh(s));
}

// A creation through the manager: whether it answered an object, and what the manager lists after it.
template <class Made> double Creation(HostScene& s, Made* made) {
    return There(made) + 2.0 * Listed(s.manager);
}

// One of the scene's character-side creations, answering its index and twice the count of its kind after it
// (a name long enough that every copy of it is a block of the heap).
template <int (NZynScene::*Create)(const char*), int (NZynScene::*Count)() const>
double SceneCreation(HostScene& s) {
    return (s.scene->*Create)("MadeByTheShortageSweepOfTheScene") + 2.0 * (s.scene->*Count)();
}

// The calls that construct objects (the manager's New and Create, the scene's character-side creations),
// the converter's triangulation and split, the mesh's split and the curve-node index, as a host calls
// them: the answer and what they leave.
const PublicCall MakingCalls[] = {
    {"NZynObjectManager::NewNode", [](HostScene& s) { return There(s.manager.NewNode("Model::Loose")); }},
    {"NZynObjectManager::NewNull", [](HostScene& s) { return There(s.manager.NewNull()); }},
    {"NZynObjectManager::NewOpticalReference",
     [](HostScene& s) { return There(s.manager.NewOpticalReference()); }},
    {"NZynObjectManager::NewCamera", [](HostScene& s) { return There(s.manager.NewCamera()); }},
    {"NZynObjectManager::NewMesh", [](HostScene& s) { return There(s.manager.NewMesh()); }},
    {"NZynObjectManager::NewCluster", [](HostScene& s) { return There(s.manager.NewCluster()); }},
    {"NZynObjectManager::NewShape", [](HostScene& s) { return There(s.manager.NewShape()); }},
    {"NZynObjectManager::NewLight", [](HostScene& s) { return There(s.manager.NewLight()); }},
    {"NZynObjectManager::NewSkeleton", [](HostScene& s) { return There(s.manager.NewSkeleton()); }},
    {"NZynObjectManager::NewMarker", [](HostScene& s) { return There(s.manager.NewMarker()); }},
    {"NZynObjectManager::NewPatch", [](HostScene& s) { return There(s.manager.NewPatch()); }},
    {"NZynObjectManager::NewNurb", [](HostScene& s) { return There(s.manager.NewNurb()); }},
    {"NZynObjectManager::NewPropertyHandle",
     [](HostScene& s) {
         return There(s.manager.NewPropertyHandle(s.handle->GetProperty())) +
                2.0 * There(s.manager.NewPropertyHandle("Strength", "Number", "Strength of the grip"));
     }},
    {"NZynObjectManager::NewMediaHandler", [](HostScene& s) { return There(s.manager.NewMediaHandler()); }},
    {"NZynObjectManager::NewExporter", [](HostScene& s) { return There(s.manager.NewExporter()); }},
    {"NZynObjectManager::NewImporter", [](HostScene& s) { return There(s.manager.NewImporter()); }},
    {"NZynObjectManager::NewScene", [](HostScene& s) { return There(s.manager.NewScene()); }},
    {"NZynObjectManager::NewThumbnail", [](HostScene& s) { return There(s.manager.NewThumbnail()); }},
    // A thumbnail a host keeps by value: made without the heap.
    {"NZynThumbnail::NZynThumbnail",
     [](HostScene&) {
         const NZynThumbnail thumbnail;
         return double(thumbnail.GetSize()) + double(thumbnail.GetSizeInBytes()) +
                There(thumbnail.GetThumbnailImage());
     }},
    {"NZynObjectManager::NewSceneInfo", [](HostScene& s) { return There(s.manager.NewSceneInfo()); }},
    {"NZynObjectManager::NewMaterial",
     [](HostScene& s) { return There(s.manager.NewMaterial("Material::Oak")); }},
    {"NZynObjectManager::NewTexture",
     [](HostScene& s) { return There(s.manager.NewTexture("Texture::Bark")); }},
    {"NZynObjectManager::NewVideo", [](HostScene& s) { return There(s.manager.NewVideo("Video::Clip")); }},
    {"NZynObjectManager::NewGobo", [](HostScene& s) { return There(s.manager.NewGobo("Video::Slide")); }},
    {"NZynObjectManager::NewGenericNode",
     [](HostScene& s) { return There(s.manager.NewGenericNode("Rig")); }},
    {"NZynObjectManager::NewPose", [](HostScene& s) { return There(s.manager.NewPose("Pose::Bind", 1)); }},
    {"NZynObjectManager::NewDeformer",
     [](HostScene& s) { return There(s.manager.NewDeformer("Deformer::Skin", "Skin")); }},
    {"NZynObjectManager::NewGeometryConverter",
     [](HostScene& s) { return There(s.manager.NewGeometryConverter()); }},
    {"NZynObjectManager::CreateNode",
     [](HostScene& s) { return Creation(s, s.manager.CreateNode("ElbowOfTheLeftArm")); }, nullptr,
     ListedState},
    {"NZynObjectManager::CreateNull", [](HostScene& s) { return Creation(s, s.manager.CreateNull()); },
     nullptr, ListedState},
    {"NZynObjectManager::CreateOpticalReference",
     [](HostScene& s) { return Creation(s, s.manager.CreateOpticalReference()); }, nullptr, ListedState},
    {"NZynObjectManager::CreateCameraSwitcher",
     [](HostScene& s) { return Creation(s, s.manager.CreateCameraSwitcher()); }, nullptr, ListedState},
    {"NZynObjectManager::CreateCamera", [](HostScene& s) { return Creation(s, s.manager.CreateCamera()); },
     nullptr, ListedState},
    {"NZynObjectManager::CreateMesh", [](HostScene& s) { return Creation(s, s.manager.CreateMesh()); },
     nullptr, ListedState},
    {"NZynObjectManager::CreateCluster", [](HostScene& s) { return Creation(s, s.manager.CreateCluster()); },
     nullptr, ListedState},
    {"NZynObjectManager::CreateShape", [](HostScene& s) { return Creation(s, s.manager.CreateShape()); },
     nullptr, ListedState},
    {"NZynObjectManager::CreateLight", [](HostScene& s) { return Creation(s, s.manager.CreateLight()); },
     nullptr, ListedState},
    {"NZynObjectManager::CreateSkeleton",
     [](HostScene& s) { return Creation(s, s.manager.CreateSkeleton()); }, nullptr, ListedState},
    {"NZynObjectManager::CreateMarker", [](HostScene& s) { return Creation(s, s.manager.CreateMarker()); },
     nullptr, ListedState},
    {"NZynObjectManager::CreatePatch", [](HostScene& s) { return Creation(s, s.manager.CreatePatch()); },
     nullptr, ListedState},
    {"NZynObjectManager::CreateNurb", [](HostScene& s) { return Creation(s, s.manager.CreateNurb()); },
     nullptr, ListedState},
    // An overload a row: a row's state is that of one call.
    {"NZynObjectManager::CreatePropertyHandle",
     [](HostScene& s) { return Creation(s, s.manager.CreatePropertyHandle(s.handle->GetProperty())); },
     nullptr, ListedState},
    {"NZynObjectManager::CreatePropertyHandle",
     [](HostScene& s) {
         return Creation(s, s.manager.CreatePropertyHandle("Strength", "Number", "Strength of the grip"));
     },
     nullptr, ListedState},
    {"NZynObjectManager::CreateMediaHandler",
     [](HostScene& s) { return Creation(s, s.manager.CreateMediaHandler()); }, nullptr, ListedState},
    {"NZynObjectManager::CreateExporter",
     [](HostScene& s) { return Creation(s, s.manager.CreateExporter()); }, nullptr, ListedState},
    {"NZynObjectManager::CreateImporter",
     [](HostScene& s) { return Creation(s, s.manager.CreateImporter()); }, nullptr, ListedState},
    {"NZynObjectManager::CreateScene", [](HostScene& s) { return Creation(s, s.manager.CreateScene()); },
     nullptr, ListedState},
    {"NZynObjectManager::CreateScene", [](HostScene& s) { return Creation(s, s.manager.CreateScene(false)); },
     nullptr, ListedState},
    {"NZynObjectManager::CreateThumbnail",
     [](HostScene& s) { return Creation(s, s.manager.CreateThumbnail()); }, nullptr, ListedState},
    {"NZynObjectManager::CreateSceneInfo",
     [](HostScene& s) { return Creation(s, s.manager.CreateSceneInfo()); }, nullptr, ListedState},
    {"NZynObjectManager::CreateMaterial",
     [](HostScene& s) { return Creation(s, s.manager.CreateMaterial("OakPlanksOfTheFloor")); }, nullptr,
     ListedState},
    {"NZynObjectManager::CreateTexture",
     [](HostScene& s) { return Creation(s, s.manager.CreateTexture("BarkOfTheOldTree")); }, nullptr,
     ListedState},
    {"NZynObjectManager::CreateVideo",
     [](HostScene& s) { return Creation(s, s.manager.CreateVideo("ClipOfTheWalkCycle")); }, nullptr,
     ListedState},
    {"NZynObjectManager::CreateGobo", [](HostScene& s) { return Creation(s, s.manager.CreateGobo("Slide")); },
     nullptr, ListedState},
    {"NZynObjectManager::CreateGenericNode",
     [](HostScene& s) { return Creation(s, s.manager.CreateGenericNode("Rig")); }, nullptr, ListedState},
    {"NZynObjectManager::CreatePose",
     [](HostScene& s) { return Creation(s, s.manager.CreatePose("BindPoseOfTheRig", 1)); }, nullptr,
     ListedState},
    {"NZynObjectManager::CreateDeformer",
     [](HostScene& s) { return Creation(s, s.manager.CreateDeformer("SkinOfTheLeftArm", "Skin")); }, nullptr,
     ListedState},
    {"NZynObjectManager::CreateDeformer",
     [](HostScene& s) { return Creation(s, s.manager.CreateDeformer("ClusterOfTheLeftArm", "Cluster")); },
     nullptr, ListedState},
    {"NZynObjectManager::CreateGeometryConverter",
     [](HostScene& s) { return Creation(s, s.manager.CreateGeometryConverter()); }, nullptr, ListedState},
    {"NZynScene::CreateMarkerSet", SceneCreation<&NZynScene::CreateMarkerSet, &NZynScene::GetMarkerSetCount>,
     nullptr, SceneState},
    {"NZynScene::CreateActor", SceneCreation<&NZynScene::CreateActor, &NZynScene::GetActorCount>, nullptr,
     SceneState},
    {"NZynScene::CreateCharacter", SceneCreation<&NZynScene::CreateCharacter, &NZynScene::GetCharacterCount>,
     nullptr, SceneState},
    {"NZynScene::CreateControlSetPlug",
     SceneCreation<&NZynScene::CreateControlSetPlug, &NZynScene::GetControlSetPlugCount>, nullptr,
     SceneState},
    {"NZynScene::CreateCharacterPose",
     SceneCreation<&NZynScene::CreateCharacterPose, &NZynScene::GetCharacterPoseCount>, nullptr, SceneState},
    {"NZynGeometryConverter::TriangulateMesh",
     [](HostScene& s) {
         NZynGeometryConverter converter(&s.manager);
         const double source = MeshSum(HostMesh(s));
         return MeshSum(converter.TriangulateMesh(HostMesh(s))) + 3.0 * source + 5.0 * Listed(s.manager);
     },
     PrepareMesh, MeshState},
    {"NZynGeometryConverter::SplitMeshControlPoints",
     [](HostScene& s) {
         NZynGeometryConverter converter(&s.manager);
         const bool split = converter.SplitMeshControlPoints(HostMesh(s));
         return split + 2.0 * MeshSum(HostMesh(s)) + 3.0 * Listed(s.manager);
     },
     PrepareMesh, MeshState},
    {"NZynMesh::SplitControlPoints",
     [](HostScene& s) {
         HostMesh(s)->SplitControlPoints(preparedSplit);
         return MeshSum(HostMesh(s));
     },
     [](HostScene& s) {
         // The split list is the caller's, made before the refusals.
         MakeSplitMesh(s)->BuildControlPointSplit(preparedSplit, 0);
     },
     MeshState},
    {"NFCurveNodeIndex::NFCurveNodeIndex",
     [](HostScene& s) {
         const NFCurveNodeIndex index(s.wide);
         double total = 0.0;
         for (const char* path : {"C0", "c17", "C39", "Missing"}) {
             total = 2.0 * total + (index.Find(path) == s.wide->Find(path) ? 1.0 : 0.0);
         }
         return total;
     }},
};

// A name long enough that every copy of it (a registry's, a name pair's) is a block of the heap.
constexpr const char* LongName = "OakOfTheNorthernForestBesideTheRiverThatRunsDownFromTheHillsInSpring";

// The scene's registry lists a material, a texture and a video ("Oak", "Bark", "Clip"), made and listed on
// the fresh scene.
void ListNamedObjects(HostScene& s) {
    NZynSceneRegistry* registry = s.scene->GetSceneRegistry();
    registry->AddMaterial(s.manager.CreateMaterial("Material::Oak"));
    registry->AddTexture(s.manager.CreateTexture("Texture::Bark"));
    registry->AddVideo(s.manager.CreateVideo("Video::Clip"));
}

// A listed object's name summed up: its length, and whether the registry finds the object by it.
template <NZynNamedObject* (*Listed)(NZynSceneRegistry&)> double ListedName(HostScene& s) {
    NZynSceneRegistry& registry = *s.scene->GetSceneRegistry();
    NZynNamedObject* object = Listed(registry);
    const char* name = object->GetName();
    NZynNamedObject* found = nullptr;
    if (object->GetObjectKind() == ObjectKindMaterial) {
        found = registry.FindMaterial(name);
    } else if (object->GetObjectKind() == ObjectKindTexture) {
        found = registry.FindTexture(name);
    } else {
        found = registry.FindVideo(name);
    }
    return double(std::strlen(name)) + 1000.0 * double(found == object) +
           10000.0 * double(std::strlen(object->GetInitialName()));
}

NZynNamedObject* ListedMaterial(NZynSceneRegistry& registry) {
    return registry.GetMaterial(0);
}
NZynNamedObject* ListedTexture(NZynSceneRegistry& registry) {
    return registry.GetTexture(0);
}
NZynNamedObject* ListedVideo(NZynSceneRegistry& registry) {
    return registry.GetVideo(0);
}

// The walker gets a null attribute, limits and pivot sets of its own, and a name the copies take.
void PrepareWalkerToCopy(HostScene& s) {
    s.node->SetNodeAttribute(s.manager.CreateNull());
    s.node->GetLimits();
    s.node->GetPivotSet(0).rotationOffset = NZynVector4(1.0, 2.0, 3.0, 1.0);
    s.node->SetName(LongName);
}

// What a copy into the node "Left" changes, summed up: its name, takes, attribute and pivots (limits and
// pivot sets of its own with default values read as none).
double CopiedNode(HostScene& s) {
    const NZynNodeAttribute* attribute = s.child->GetNodeAttribute();
    return double(std::strlen(s.child->GetName())) + 100.0 * s.child->GetTakeNodeCount() +
           1000.0 * double(attribute != nullptr ? attribute->GetAttributeType() + 1 : 0) +
           100000.0 * Sum(s.child->ReadPivotSet(0).rotationOffset);
}

// Two objects of the scene's character side of a kind, the second with a long name: the copies' source.
template <int (NZynScene::*Create)(const char*)> void MakeTwo(HostScene& s) {
    (s.scene->*Create)("First");
    (s.scene->*Create)(LongName);
}

// The first object's name length and the kind's count after a copy into it.
template <class T, T* (NZynScene::*Get)(int) const, int (NZynScene::*Count)() const>
double FirstCopied(HostScene& s) {
    return double(std::strlen((s.scene->*Get)(0)->GetName())) + 1000.0 * (s.scene->*Count)();
}

// The second marker set holds three markers.
void MakeTwoMarkerSets(HostScene& s) {
    MakeTwo<&NZynScene::CreateMarkerSet>(s);
    NZynMarkerSetMarker marker;
    marker.name = "MarkerOfTheLeftShoulderBlade";
    for (int node = 0; node < 3; ++node) {
        s.scene->GetMarkerSet(1)->AddMarker(node, marker);
    }
}

// The second actor scales its first part.
void MakeTwoActors(HostScene& s) {
    MakeTwo<&NZynScene::CreateActor>(s);
    s.scene->GetActor(1)->SetNodeScale(0, NZynVector4(2.0, 2.0, 2.0, 1.0));
}

double FirstActor(HostScene& s) {
    return FirstCopied<NZynActor, &NZynScene::GetActor, &NZynScene::GetActorCount>(s) +
           1.0e6 * Sum(s.scene->GetActor(0)->GetNodeScale(0));
}

// The second character takes an actor as its input.
void MakeTwoCharacters(HostScene& s) {
    MakeTwo<&NZynScene::CreateCharacter>(s);
    s.scene->CreateActor("Input");
    s.scene->GetCharacter(1)->SetInput(NZynCharacter::InputTypeActor, s.scene->GetActor(0));
}

double FirstCharacter(HostScene& s) {
    return FirstCopied<NZynCharacter, &NZynScene::GetCharacter, &NZynScene::GetCharacterCount>(s) +
           1.0e6 * s.scene->GetCharacter(0)->GetInputType();
}

// The second pose holds a copy of the walker's tree, the first a copy of the walker's children.
void MakeTwoPoses(HostScene& s) {
    MakeTwo<&NZynScene::CreateCharacterPose>(s);
    NZynCharacterPose* first = s.scene->GetCharacterPose(0);
    first->CopyNodes(s.node, first->GetRootNode());
    NZynCharacterPose* second = s.scene->GetCharacterPose(1);
    second->CopyNodes(s.scene->GetRootNode(), second->GetRootNode());
}

// The nodes below the node, at any depth.
int CountBelow(NZynNode* node) {
    int count = 0;
    for (int i = 0; i < node->GetChildCount(); ++i) {
        count += 1 + CountBelow(node->GetChild(i));
    }
    return count;
}

// The first pose's name length, the count of poses and the nodes of the first pose's tree.
double FirstPose(HostScene& s) {
    return FirstCopied<NZynCharacterPose, &NZynScene::GetCharacterPose, &NZynScene::GetCharacterPoseCount>(s) +
           1.0e6 * CountBelow(s.scene->GetCharacterPose(0)->GetRootNode());
}

double FirstMarkerSet(HostScene& s) {
    NZynMarkerSet* set = s.scene->GetMarkerSet(0);
    return double(std::strlen(set->GetName())) + 1000.0 * set->GetMarkerCount();
}

// The listed objects and the walker renamed long, for the clash tests.
void ListLongNamedObjects(HostScene& s) {
    ListNamedObjects(s);
    NZynSceneRegistry& registry = *s.scene->GetSceneRegistry();
    for (NZynNamedObject* object :
         {ListedMaterial(registry), ListedTexture(registry), ListedVideo(registry)}) {
        object->SetName(LongName);
    }
    s.node->SetName(LongName);
}

// One object test of the clash collector (into the scene's own registry, so that the object listed there
// is no clash), twice, then a test of an object made apart with the same name: whether each clashed.
template <bool (NZynSubtreeClashCollector::*Test)(NZynNamedObject*, bool),
          NZynNamedObject* (*Listed)(NZynSceneRegistry&), int Check>
double ClashTest(HostScene& s) {
    NZynSubtreeClashCollector collector(s.scene->GetSceneRegistry());
    collector.SetCheck(Check, true);
    NZynNamedObject* object = Listed(*s.scene->GetSceneRegistry());
    return double((collector.*Test)(object, false)) + 2.0 * double((collector.*Test)(object, false)) +
           4.0 * collector.GetCheck(Check);
}

// The walker gets a mesh with a cluster linked to "Left".
void MakeSkinnedWalker(HostScene& s) {
    NZynMesh* mesh = s.manager.CreateMesh();
    NZynCluster* cluster = s.manager.CreateCluster();
    cluster->SetLink(s.child);
    mesh->AddCluster(cluster);
    s.node->SetNodeAttribute(mesh);
}

// ... and its skin deformers made from the cluster.
void MakeSkinDeformers(HostScene& s) {
    MakeSkinnedWalker(s);
    s.scene->CreateDeformersFromClusters();
}

// What the manager and the scene's registry list, and the walker's clusters.
double SkinState(HostScene& s) {
    const auto* mesh = static_cast<const NZynMesh*>(s.node->GetNodeAttribute());
    return Listed(s.manager) + 65536.0 * s.scene->GetSceneRegistry()->GetDeformerCount() +
           1048576.0 * mesh->GetClusterCount();
}

// What the manager lists and the sources of the listed texture's holder.
double TextureVideoState(HostScene& s) {
    NZynTexture* texture = s.scene->GetSceneRegistry()->GetTexture(0);
    return Listed(s.manager) + 65536.0 * texture->GetProperties()->GetSourceCount();
}

// The calls that rename an object, copy one object into another, test a subtree's names for clashes or
// destroy a subtree, as a host calls them: one memory cuts short leaves its target as it was or whole.
const PublicCall CopyingCalls[] = {
    {"NZynNamedObject::SetName",
     [](HostScene& s) {
         ListedMaterial(*s.scene->GetSceneRegistry())->SetName(LongName);
         return ListedName<ListedMaterial>(s);
     },
     ListNamedObjects, ListedName<ListedMaterial>},
    {"NZynNamedObject::SetInitialName",
     [](HostScene& s) {
         ListedTexture(*s.scene->GetSceneRegistry())->SetInitialName(LongName);
         return ListedName<ListedTexture>(s);
     },
     ListNamedObjects, ListedName<ListedTexture>},
    {"NZynNamedObject::SetObjectName",
     [](HostScene& s) {
         NZynObjectName pair("Video::Clip");
         pair.SetName(LongName);
         ListedVideo(*s.scene->GetSceneRegistry())->SetObjectName(pair);
         return ListedName<ListedVideo>(s);
     },
     ListNamedObjects, ListedName<ListedVideo>},
    {"NZynNamedObject::CopyName",
     [](HostScene& s) {
         NZynMaterial* other = s.manager.CreateMaterial(LongName);
         if (other != nullptr) {
             ListedMaterial(*s.scene->GetSceneRegistry())->CopyName(other);
             s.manager.DestroyMaterial(other);
         }
         return ListedName<ListedMaterial>(s);
     },
     ListNamedObjects, ListedName<ListedMaterial>},
    // The manager and the registry hear of every rename of a listed object.
    {"NZynObjectManager::ObjectNameChanged",
     [](HostScene& s) {
         ListedTexture(*s.scene->GetSceneRegistry())->SetName(LongName);
         return ListedName<ListedTexture>(s);
     },
     ListNamedObjects, ListedName<ListedTexture>},
    {"NZynSceneRegistry::ObjectNameChanged",
     [](HostScene& s) {
         ListedVideo(*s.scene->GetSceneRegistry())->SetName(LongName);
         return ListedName<ListedVideo>(s);
     },
     ListNamedObjects, ListedName<ListedVideo>},
    {"NZynTakeNodeContainer::operator=",
     [](HostScene& s) {
         static_cast<NZynTakeNodeContainer&>(*s.child) = *s.node;
         return CopiedNode(s);
     },
     PrepareWalkerToCopy, CopiedNode},
    {"NZynNode::Copy",
     [](HostScene& s) {
         s.child->Copy(*s.node);
         return CopiedNode(s);
     },
     PrepareWalkerToCopy, CopiedNode},
    // A find by a name the manager prefixes first (a copy of the heap).
    {"NZynObjectManager::FindNodeByName",
     [](HostScene& s) {
         return There(s.manager.FindNodeByName(LongName)) + There(s.manager.FindNodeByName("Left"));
     },
     [](HostScene& s) { s.node->SetName(LongName); }},
    // A subtree destroyed walks it on lists of its own: memory refused to them leaves every node where it
    // was.
    {"NZynObjectManager::DestroyNode",
     [](HostScene& s) { return double(s.manager.DestroyNode(s.node, true)) + 2.0 * Listed(s.manager); },
     nullptr,
     [](HostScene& s) { return Listed(s.manager) + 1.0e6 * s.scene->GetRootNode()->GetChildCount(); }},
    // The clash tests a subtree's move runs index the names they meet.
    {"NZynSubtreeClashCollector::Accept",
     [](HostScene& s) {
         NZynSubtreeClashCollector collector(s.scene->GetSceneRegistry());
         return double(collector.Accept(s.node)) + 2.0 * double(collector.Accept(s.child)) +
                4.0 * double(collector.Accept(s.node));
     },
     ListLongNamedObjects},
    {"NZynSubtreeClashCollector::TestMaterial",
     ClashTest<&NZynSubtreeClashCollector::TestMaterial, ListedMaterial,
               NZynSubtreeClashCollector::CheckMaterials>,
     ListLongNamedObjects},
    {"NZynSubtreeClashCollector::TestTexture",
     ClashTest<&NZynSubtreeClashCollector::TestTexture, ListedTexture,
               NZynSubtreeClashCollector::CheckTextures>,
     ListLongNamedObjects},
    {"NZynSubtreeClashCollector::TestVideo",
     ClashTest<&NZynSubtreeClashCollector::TestVideo, ListedVideo, NZynSubtreeClashCollector::CheckVideos>,
     ListLongNamedObjects},
    // The scene's objects made from others after a read: deformers from clusters, clusters from deformers,
    // videos for textures.
    {"NZynScene::CreateDeformersFromClusters",
     [](HostScene& s) { return s.scene->CreateDeformersFromClusters() + 2.0 * SkinState(s); },
     MakeSkinnedWalker, SkinState},
    {"NZynScene::CreateClustersFromDeformers",
     [](HostScene& s) { return s.scene->CreateClustersFromDeformers() + 2.0 * SkinState(s); },
     MakeSkinDeformers, SkinState},
    {"NZynScene::CreateTextureVideos",
     [](HostScene& s) {
         s.scene->CreateTextureVideos();
         return TextureVideoState(s);
     },
     ListNamedObjects, TextureVideoState},
    {"NZynActor::operator=",
     [](HostScene& s) {
         *s.scene->GetActor(0) = *s.scene->GetActor(1);
         return FirstActor(s);
     },
     MakeTwoActors, FirstActor},
    {"NZynMarkerSet::operator=",
     [](HostScene& s) {
         *s.scene->GetMarkerSet(0) = *s.scene->GetMarkerSet(1);
         return FirstMarkerSet(s);
     },
     MakeTwoMarkerSets, FirstMarkerSet},
    {"NZynCharacter::operator=",
     [](HostScene& s) {
         *s.scene->GetCharacter(0) = *s.scene->GetCharacter(1);
         return FirstCharacter(s);
     },
     MakeTwoCharacters, FirstCharacter},
    {"NZynCharacterPose::operator=",
     [](HostScene& s) {
         *s.scene->GetCharacterPose(0) = *s.scene->GetCharacterPose(1);
         return FirstPose(s);
     },
     MakeTwoPoses, FirstPose},
};

// The public members of a class whose names match the pattern (a regular expression of the whole name) in
// its header: the declarations of its public sections (of the class body itself, comments left out).
std::set<std::string> PublicMembers(const std::string& header, const std::string& className,
                                    const std::string& pattern) {
    std::ifstream in(std::string(ZYN_TEST_DATA_DIR) + "/../../src/" + header);
    std::string text;
    for (std::string line; std::getline(in, line);) {
        const std::size_t comment = line.find("//");
        text += (comment == std::string::npos ? line : line.substr(0, comment)) + "\n";
    }
    std::set<std::string> names;
    const std::size_t start = text.find("\nclass " + className + " ");
    if (start == std::string::npos) {
        return names;
    }
    std::size_t at = text.find('{', start);
    int depth = 0;
    bool isPublic = false;
    std::string declaration;
    const std::regex member("\\b(" + pattern + ")\\s*\\(");
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '{' || c == '}') {
            if (depth == 1 && isPublic) {
                for (std::sregex_iterator it(declaration.begin(), declaration.end(), member), end; it != end;
                     ++it) {
                    names.insert(className + "::" + (*it)[1].str());
                }
            }
            declaration.clear();
            depth += c == '{' ? 1 : -1;
            if (depth == 0) {
                break;
            }
            continue;
        }
        if (depth != 1) {
            continue;
        }
        declaration += c;
        if (c == ';' || c == ':') {
            for (const char* access : {"public:", "private:", "protected:"}) {
                if (declaration.size() >= std::strlen(access) &&
                    declaration.find(access) != std::string::npos && c == ':') {
                    isPublic = std::string(access) == "public:";
                    declaration.clear();
                }
            }
            if (c == ';' && isPublic) {
                for (std::sregex_iterator it(declaration.begin(), declaration.end(), member), end; it != end;
                     ++it) {
                    names.insert(className + "::" + (*it)[1].str());
                }
                declaration.clear();
            }
        }
    }
    return names;
}

// The public getters and walkers a class declares in its header: the members named Get..., Find..., Read...,
// Is... or Has....
std::set<std::string> PublicGetters(const std::string& header, const std::string& className) {
    return PublicMembers(header, className, "(?:Get|Find|Read|Is|Has)[A-Za-z0-9_]*");
}

// The declared names that the table does not list.
std::vector<std::string> Missing(const std::set<std::string>& declared, const PublicCall* begin,
                                 const PublicCall* end) {
    std::set<std::string> listed;
    for (const PublicCall* call = begin; call != end; ++call) {
        listed.insert(call->name);
    }
    std::vector<std::string> missing;
    std::set_difference(declared.begin(), declared.end(), listed.begin(), listed.end(),
                        std::back_inserter(missing));
    return missing;
}

} // namespace

// The sweep's list covers every public getter and walker that the node, its takes' container and named
// object, the property handle and the scene declare: a getter added to one of them later fails this test
// until the sweep calls it.
TEST(SceneShortage, ThePublicCallSweepListsEveryGetterTheHeadersDeclare) {
    std::set<std::string> declared;
    for (const auto& [header, className] : {std::pair<const char*, const char*>{"scene/node.h", "NZynNode"},
                                            {"scene/takenodecontainer.h", "NZynTakeNodeContainer"},
                                            {"scene/namedobject.h", "NZynNamedObject"},
                                            {"objectmodel/propertyhandle.h", "NZynProperty"},
                                            {"scene/scene.h", "NZynScene"}}) {
        const std::set<std::string> names = PublicGetters(header, className);
        EXPECT_GE(names.size(), 10u) << header << " declares too few getters of " << className
                                     << " to have been read";
        declared.insert(names.begin(), names.end());
    }
    EXPECT_EQ(Missing(declared, std::begin(PublicCalls), std::end(PublicCalls)), std::vector<std::string>{});
    ASSERT_TRUE(declared.contains("NZynNode::GetKeptChildren"));
}

namespace {

// Public members a class declares in its header whose names match a pattern.
struct Declared {
    const char* header;
    const char* className;
    const char* pattern;
};

// The members of every class given, "Class::Member" each; a header none of whose members match fails.
std::set<std::string> DeclaredMembers(std::span<const Declared> kinds) {
    std::set<std::string> declared;
    for (const Declared& kind : kinds) {
        const std::set<std::string> names = PublicMembers(kind.header, kind.className, kind.pattern);
        EXPECT_FALSE(names.empty()) << kind.header << " declares none of " << kind.className
                                    << " to have been read";
        declared.insert(names.begin(), names.end());
    }
    return declared;
}

} // namespace

// The list of updates, walks and counts covers every public member that walks a node's subtree or its
// ancestors to update, stamp, write or convert it (Update..., Write..., Convert..., Set...Stamp), that
// changes the current take, that visits or collects a node tree, every value count of a curve node and its
// display name's setter, and the registry's searches by attribute: one added to the headers later fails
// this test until the sweep calls it.
TEST(SceneShortage, ThePublicCallSweepListsEveryUpdateWalkAndCountTheHeadersDeclare) {
    const Declared kinds[] = {
        {"scene/node.h", "NZynNode",
         "(?:Update|Write|Convert)[A-Za-z0-9_]*|Set[A-Za-z0-9_]*Stamp|SetCurrentTake[A-Za-z0-9_]*"},
        {"scene/takenodecontainer.h", "NZynTakeNodeContainer", "SetCurrentTake[A-Za-z0-9_]*"},
        {"scene/nodevisitor.h", "NZynNodeTreeCollector", "Visit|Collect"},
        {"animation/fcurvenode.h", "NFCurveNode", "Get[A-Za-z0-9_]*ValueCount|SetUserName"},
        {"scene/sceneregistry.h", "NZynSceneRegistry", "Get[A-Za-z0-9_]*By[A-Za-z0-9_]*"},
    };
    std::set<std::string> declared = DeclaredMembers(kinds);
    EXPECT_EQ(Missing(declared, std::begin(ChangingCalls), std::end(ChangingCalls)),
              std::vector<std::string>{});
    ASSERT_TRUE(declared.contains("NZynNode::ConvertPivotOffsets"));
    ASSERT_TRUE(declared.contains("NFCurveNode::GetLayerValueCount"));
}

// The list of creations covers every public New and Create of the manager, every Create of the scene, the
// converter's triangulations and splits, the mesh's split of its control points and the curve-node index's
// construction: one added to the headers later fails this test until the sweep calls it.
TEST(SceneShortage, ThePublicCallSweepListsEveryCreationTheHeadersDeclare) {
    const Declared kinds[] = {
        {"scene/objectmanager.h", "NZynObjectManager", "(?:New|Create)[A-Za-z0-9_]*"},
        {"scene/scene.h", "NZynScene", "Create(?:MarkerSet|Actor|Character|ControlSetPlug|CharacterPose)"},
        {"attributes/geometryconverter.h", "NZynGeometryConverter", "(?:Triangulate|Split)[A-Za-z0-9_]*"},
        {"attributes/mesh.h", "NZynMesh", "Split[A-Za-z0-9_]*"},
        {"animation/fcurvenode.h", "NFCurveNodeIndex", "NFCurveNodeIndex"},
    };
    std::set<std::string> declared = DeclaredMembers(kinds);
    // TriangulateInPlace replaces a node's geometry: the import and export tests cover it.
    declared.erase("NZynGeometryConverter::TriangulateInPlace");
    EXPECT_EQ(Missing(declared, std::begin(MakingCalls), std::end(MakingCalls)), std::vector<std::string>{});
    ASSERT_TRUE(declared.contains("NZynObjectManager::CreateVideo"));
    ASSERT_TRUE(declared.contains("NZynMesh::SplitControlPoints"));
}

// The list of renames and copies covers every public rename of a named object, every copy of a node, its
// takes' container and the character side's objects, the manager's and registry's hearing of renames, the
// clash tests, the scene's objects made from others after a read, and the manager's find by node name and
// destruction of a subtree: one added to the headers later fails this test until the sweep calls it.
TEST(SceneShortage, ThePublicCallSweepListsEveryRenameAndCopyTheHeadersDeclare) {
    const Declared kinds[] = {
        {"scene/namedobject.h", "NZynNamedObject", "Set[A-Za-z0-9_]*Name|CopyName"},
        {"scene/takenodecontainer.h", "NZynTakeNodeContainer", "operator="},
        {"scene/node.h", "NZynNode", "Copy"},
        {"scene/objectmanager.h", "NZynObjectManager", "ObjectNameChanged|FindNodeByName|DestroyNode"},
        {"scene/clashcollector.h", "NZynSubtreeClashCollector", "Accept|Test[A-Za-z0-9_]*"},
        {"scene/scene.h", "NZynScene", "Create[A-Za-z0-9_]*From[A-Za-z0-9_]*|CreateTextureVideos"},
        {"scene/sceneregistry.h", "NZynSceneRegistry", "ObjectNameChanged"},
        {"character/markerset.h", "NZynActor", "operator="},
        {"character/markerset.h", "NZynMarkerSet", "operator="},
        {"character/character.h", "NZynCharacter", "operator="},
        {"character/characterpose.h", "NZynCharacterPose", "operator="},
    };
    std::set<std::string> declared = DeclaredMembers(kinds);
    EXPECT_EQ(Missing(declared, std::begin(CopyingCalls), std::end(CopyingCalls)),
              std::vector<std::string>{});
    ASSERT_TRUE(declared.contains("NZynNamedObject::SetObjectName"));
    ASSERT_TRUE(declared.contains("NZynCharacterPose::operator="));
}

namespace {

// The call on a fresh scene (prepared), with each of its allocations refused in turn, alone and with every
// later one, in a child (SweepCallUnderShortage).
int SweepUnderShortage(const PublicCall& call) {
    return SweepCallUnderShortage(
        call.name, Allocations, 300,
        [&] {
            auto s = std::make_unique<HostScene>();
            if (call.prepare != nullptr) {
                call.prepare(*s);
            }
            return s;
        },
        call.call, [&](HostScene& s) { return call.state != nullptr ? call.state(s) : 0.0; });
}

// Each call of the table swept: no exception leaves it, it answers as with memory or with the refusal noted,
// and (where its row checks them) it leaves its objects as with memory or as they were.
void ExpectEachAnswersUnderAShortage(std::span<const PublicCall> calls) {
    for (const PublicCall& call : calls) {
        SCOPED_TRACE(call.name);
        ExpectSweptWhole(SweepUnderShortage(call));
    }
}

} // namespace

// Each public getter and walker of the list, on a fresh scene, with each of its allocations refused in turn,
// alone and with every later one: no exception leaves it, and it answers what it answers with memory, or a
// fallback with the refusal noted (the kept children: none).
TEST(SceneShortage, EveryPublicGetterAnswersUnderAShortageWithoutAnException) {
    ExpectEachAnswersUnderAShortage(PublicCalls);
}

// The same for the calls that update a node's records, convert its pivots, walk a tree, change the current
// take or count a curve node's values: no exception leaves one, and what it answers and leaves differs from
// what it does with memory only with the refusal noted.
TEST(SceneShortage, EveryPublicUpdateWalkAndCountAnswersUnderAShortageWithoutAnException) {
    ExpectEachAnswersUnderAShortage(ChangingCalls);
}

// The same for the calls that construct objects, triangulate or split a mesh and index a curve tree: no
// exception leaves one; a creation memory refused answers null (-1 for the scene's) with the refusal noted
// and lists nothing more, a triangulation answers null, a split leaves the mesh as it was.
TEST(SceneShortage, EveryPublicCreationAndSplitAnswersUnderAShortageWithoutAnException) {
    ExpectEachAnswersUnderAShortage(MakingCalls);
}

// The same for the renames and copies: no exception leaves one; a rename or copy memory cuts short leaves
// its target as it was (the refusal noted) or whole, and a renamed listed object is found by its name.
TEST(SceneShortage, EveryPublicRenameAndCopyAnswersUnderAShortageWithoutAnException) {
    ExpectEachAnswersUnderAShortage(CopyingCalls);
}
