// The export-import-merge loop through the shipped module: host A exported, the file imported into a fresh
// host B, the two hosts compared; B exported again and the two files compared; A's changed keys exported
// under another take and merged into B. Differences the plug-in makes on purpose are named where they are
// allowed for.
#include "animation/fcurve.h"
#include "attributes/cluster.h"
#include "attributes/geometry.h"
#include "attributes/mesh.h"
#include "common/programtempfolder.h"
#include "foundation/time.h"
#include "host/answerscript.h"
#include "host/hostscript.h"
#include "host/standinhost.h"
#include "host/zynlw.h"
#include "loopscene.h"
#include "plugin/pluginmodule.h"
#include "plugin/pluginsettings.h"
#include "scene/takenode.h"
#include "scenefileread.h"
#include "shippedmodule.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace zyn;
using namespace zyn::zyntest;

namespace {

namespace fs = std::filesystem;

bool loopClose(double a, double b, double relative, double absolute = 1e-9) {
    return std::fabs(a - b) <= absolute + relative * std::max(std::fabs(a), std::fabs(b));
}

// Returns the first living item of that type and name, or null. Items that are no longer alive
// remain in the list and have to be passed over. Names serve as the key because item ids belong to
// one host and mean nothing in the other.
const HostItem* loopFind(const HostScene& scene, int type, const std::string& name) {
    for (const HostItem& item : scene.GetItems()) {
        if (item.alive && item.type == type && item.name == name) {
            return &item;
        }
    }
    return nullptr;
}

// Turns an id into something two hosts can agree on. An id without an item, such as a missing
// parent, gives "-", so "no parent" on both sides compares equal.
std::string loopNameOf(const HostScene& scene, LwItemId id) {
    const HostItem* item = scene.GetItem(id);
    return item != nullptr ? item->name : "-";
}

// The first map of a type (maps named by the plug-in are looked up by type alone), or the one of that name.
const HostVMap* loopMap(const HostObject& object, LwFourCC type, const std::string& name) {
    // Remembers the first map of the right type while the search for the exact name goes on.
    const HostVMap* first = nullptr;
    for (const HostVMap& map : object.GetMaps()) {
        if (map.type == type) {
            if (map.name == name) {
                return &map;
            }
            first = first != nullptr ? first : &map;
        }
    }
    // Falling back to the type alone is allowed for UV maps, which come back under another name;
    // for the other types a missing name is a real loss and gives null.
    return type == LwMapUV ? first : nullptr;
}

// Gives each test a folder, a registry file and the shipped module, along with the steps of the
// loop. The comparison methods are static and take the original first and the copy second; they
// walk the original, so what the copy has in addition is mostly not looked at.
class ExportImportLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's own name is part of the path, so two tests do not share files.
        folder = zyn::zyntest::ProgramTempFolder() /
                 (std::string("loop_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run may have left, since TearDown would not have run then.
        fs::remove_all(folder);
        fs::create_directories(folder / "objects");
        // Points the plug-in's settings at a file in the test's folder, so nothing remembered by
        // another test or by the user has a say. It is set before the module is fetched.
        setenv("ZYN_REGISTRY_FILE", (folder / "registry.ini").c_str(), 1);
        module = ShippedModule();
        // The message comes from the dynamic loader and tells why the module did not load.
        ASSERT_NE(module, nullptr) << dlerror();
    }
    void TearDown() override {
        unsetenv("ZYN_REGISTRY_FILE");
        std::error_code ignored;
        // Uses the overload with an error code, so a folder that cannot be removed does not throw
        // out of TearDown.
        fs::remove_all(folder, ignored);
    }
    // Fills the host by running the loop scene's script, in its plain or its changed form. The two
    // forms get separate work folders, so a test can build both without one overwriting the
    // other's files.
    void build(StandInHost& host, bool changed) {
        fs::path work = folder / (changed ? "changed" : "source");
        fs::create_directories(work);
        std::string error;
        ASSERT_TRUE(HostScript::Run(host.GetScene(), LoopSceneScript(changed), work.string(), error))
            << error;
    }
    // Runs a server with answers; the host's failures are test failures.
    int activate(StandInHost& host, const char* server, const std::string& answers) {
        // Failures the host noted do not stop the test: they are added one by one and the server's
        // result is still returned for the caller to check.
        ModuleActivation done = ActivateShipped(module, host, server, answers);
        for (const std::string& failure : done.failures) {
            ADD_FAILURE() << server << ": " << failure;
        }
        return done.result;
    }
    // Exports under the given take name and returns the path, also when a check has failed. It
    // uses EXPECT because the ASSERT macros return without a value and so do not fit a method that
    // returns a string.
    std::string exportFile(StandInHost& host, const char* name, const char* take) {
        std::string file = (folder / name).string();
        EXPECT_EQ(activate(host, "ZYNSceneExporter", LoopExportAnswers(file, take)), 0);
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
        return file;
    }
    // The importer writes the object files into the folder "objects", which SetUp has created.
    void import(StandInHost& host, const std::string& file) {
        EXPECT_EQ(activate(host, "ZYNSceneImporter", LoopImportAnswers(file, (folder / "objects").string())),
                  0);
    }

    // Every item of A in B, with the values the plug-in carries across.
    static void compareHosts(const HostScene& a, const HostScene& b) {
        for (const HostItem& item : a.GetItems()) {
            // Items removed from A are not expected in B.
            if (!item.alive) {
                continue;
            }
            SCOPED_TRACE(item.name);
            const HostItem* other = loopFind(b, item.type, item.name);
            // Ends the whole comparison at the first missing item, since the checks below go
            // through this pointer.
            ASSERT_NE(other, nullptr) << "no item of type " << item.type << " named " << item.name;
            // Parents and targets are compared by name, as the ids of the two hosts are unrelated.
            EXPECT_EQ(loopNameOf(b, other->parent), loopNameOf(a, item.parent));
            EXPECT_EQ(loopNameOf(b, other->target), loopNameOf(a, item.target));
            for (int i = 0; i < 3; ++i) {
                EXPECT_TRUE(loopClose(other->pivot[i], item.pivot[i], 1e-5)) << "pivot " << i;
                EXPECT_TRUE(loopClose(other->pivotRotation[i], item.pivotRotation[i], 1e-5))
                    << "pivot rotation";
            }
            EXPECT_EQ(other->limitFlags, item.limitFlags);
            for (int i = 0; i < 3; ++i) {
                // Bit i of the flags switches the limit of axis i on. With flags of 5, axes 0 and
                // 2 are compared and the numbers of axis 1 are left alone.
                if ((item.limitFlags & (1u << i)) != 0) {
                    EXPECT_TRUE(loopClose(other->limitMin[i], item.limitMin[i], 1e-5)) << "limit min " << i;
                    EXPECT_TRUE(loopClose(other->limitMax[i], item.limitMax[i], 1e-5)) << "limit max " << i;
                }
            }
            if (item.type == LwItemLight) {
                EXPECT_EQ(other->light.lightType, item.light.lightType);
            }
            if (item.type == LwItemBone) {
                for (int i = 0; i < 3; ++i) {
                    // The rest values get a wider absolute allowance than the default, which
                    // matters for components near 0 where a relative one shrinks to nothing.
                    EXPECT_TRUE(
                        loopClose(other->bone.restPosition[i], item.bone.restPosition[i], 1e-5, 1e-6));
                    EXPECT_TRUE(
                        loopClose(other->bone.restRotation[i], item.bone.restRotation[i], 1e-5, 1e-6));
                }
                EXPECT_TRUE(loopClose(other->bone.restLength, item.bone.restLength, 1e-5));
            }
            // Must stay together with the rest checks above: compareChannels passes over the
            // standard channels of bones because those are covered here.
            compareChannels(item, *other);
            if (item.object != nullptr && item.type == LwItemObject) {
                // Checked before the dereference, as an imported item could exist without its
                // geometry.
                ASSERT_NE(other->object, nullptr);
                compareObjects(*item.object, *other->object);
            }
        }
    }
    // Every key of the transform, light and camera channels. A targeted camera's rotation comes back
    // resampled from its target, so only its other channels are compared.
    static void compareChannels(const HostItem& a, const HostItem& b) {
        for (int c = 0; c < HostStandardChannelCount; ++c) {
            const HostChannel* channel = a.standard[size_t(c)];
            // A channel that A does not have puts no demand on B.
            if (channel == nullptr) {
                continue;
            }
            if (a.type == LwItemCamera && a.target != LwItemNone && c >= HostRotationH &&
                c <= HostRotationB) {
                continue;
            }
            if (a.type == LwItemBone) {
                continue; // bones carry their rest values, compared above
            }
            SCOPED_TRACE(channel->name);
            // Looked up by name in B's group; a missing group ends as a null channel and is
            // reported by the same check.
            const HostChannel* other = b.group != nullptr ? b.group->FindChannel(channel->name) : nullptr;
            ASSERT_NE(other, nullptr);
            compareEnvelopes(channel->envelope, other->envelope);
        }
        // Channels in sub-groups (the morph channels): each one of A in B's sub-group of that name.
        if (a.group == nullptr) {
            // An item without a channel group has no sub-groups to walk, so this is a pass and not
            // a failure.
            return;
        }
        for (const HostChannelGroup* sub : a.group->groups) {
            SCOPED_TRACE(sub->name);
            const HostChannelGroup* otherSub = b.group != nullptr ? b.group->FindGroup(sub->name) : nullptr;
            // The morph channels are found by group name and then by channel name, so their order
            // in B does not matter.
            ASSERT_NE(otherSub, nullptr);
            for (const HostChannel* channel : sub->channels) {
                SCOPED_TRACE(channel->name);
                const HostChannel* other = otherSub->FindChannel(channel->name);
                ASSERT_NE(other, nullptr);
                EXPECT_EQ(other->type, channel->type);
                compareEnvelopes(channel->envelope, other->envelope);
            }
        }
    }
    // Envelopes with fewer than two keys are constant and are compared by their value at time 0. A
    // lone key does not keep its time on the way through a curve: a key at 3 seconds comes back at
    // 0. With two keys or more, count, times and values must agree one by one. Key shapes are not
    // compared, since Hermite and Bezier keys return as 2D Bezier ones.
    static void compareEnvelopes(const HostEnvelope& ea, const HostEnvelope& eb) {
        if (ea.GetKeyCount() < 2) {
            EXPECT_TRUE(loopClose(eb.Evaluate(0), ea.Evaluate(0), 1e-5, 1e-7))
                << eb.Evaluate(0) << " against " << ea.Evaluate(0);
            return;
        }
        ASSERT_EQ(eb.GetKeyCount(), ea.GetKeyCount());
        for (size_t k = 0; k < ea.GetKeyCount(); ++k) {
            // Times get a fixed allowance, values mostly a relative one, since values such as
            // positions and angles can be of very different size.
            EXPECT_NEAR(eb.GetKey(k)->time, ea.GetKey(k)->time, 1e-9) << "key " << k;
            EXPECT_TRUE(loopClose(eb.GetKey(k)->value, ea.GetKey(k)->value, 1e-5, 1e-7))
                << "key " << k << ": " << eb.GetKey(k)->value << " against " << ea.GetKey(k)->value;
        }
    }
    // Points within single precision, polygons, the UV map (named after the texture on the way back) and the
    // morph maps. Bone falloff comes back as weight maps, which A does not have.
    static void compareObjects(const HostObject& a, const HostObject& b) {
        // Must hold before the loop, which uses A's point numbers in both objects.
        ASSERT_EQ(b.GetPointCount(), a.GetPointCount());
        for (uint32_t p = 0; p < a.GetPointCount(); ++p) {
            for (int i = 0; i < 3; ++i) {
                EXPECT_TRUE(loopClose(b.GetPoint(p)[i], a.GetPoint(p)[i], 1e-6, 1e-6)) << "point " << p;
            }
        }
        ASSERT_EQ(b.GetPolygonCount(), a.GetPolygonCount());
        for (uint32_t q = 0; q < a.GetPolygonCount(); ++q) {
            // Equal sizes come first because std::equal below reads as many vertices from B as A's
            // polygon has.
            ASSERT_EQ(b.GetPolygonSize(q), a.GetPolygonSize(q));
            // Compares the vertices in order, so a polygon that starts at another corner or runs
            // the other way round counts as different.
            EXPECT_TRUE(std::equal(a.GetPolygonVertices(q), a.GetPolygonVertices(q) + a.GetPolygonSize(q),
                                   b.GetPolygonVertices(q)))
                << "polygon " << q;
        }
        for (const HostVMap& map : a.GetMaps()) {
            SCOPED_TRACE(map.name);
            // For a UV map this may be one of another name; see loopMap.
            const HostVMap* other = loopMap(b, map.type, map.name);
            ASSERT_NE(other, nullptr);
            for (uint32_t p = 0; p < a.GetPointCount(); ++p) {
                const float* va = a.GetPointValue(map, p);
                const float* vb = b.GetPointValue(*other, p);
                if (map.type == LwMapMorph && va == nullptr) {
                    continue; // a point without offset may come back with a zero offset
                }
                // A point outside the map has no value at all, and it must be outside in both
                // hosts; a zero in place of nothing would count as a difference here.
                ASSERT_EQ(vb != nullptr, va != nullptr) << "point " << p;
                if (va == nullptr) {
                    continue;
                }
                // The map's own dimension decides how many numbers follow the pointer, for example
                // two for a UV map.
                for (int i = 0; i < map.dimension; ++i) {
                    EXPECT_TRUE(loopClose(vb[i], va[i], 1e-6, 1e-6)) << "point " << p;
                }
            }
        }
    }

    fs::path folder;
    // Set in SetUp and handed to each activation; the fixture does not release it.
    const LwModuleDescriptor* module = nullptr;
};

// Finds a node's data for one take by exact name and returns null when the node has none, which
// the caller accepts if both files agree.
NZynTakeNode* loopTakeNode(NZynNode* node, const char* take) {
    for (int i = 0; i < node->GetTakeNodeCount(); ++i) {
        if (std::strcmp(node->GetTakeNodeName(i), take) == 0) {
            return node->GetTakeNode(i);
        }
    }
    return nullptr;
}

// Node names of a scene (without the kind prefix), each with its parent's name.
std::map<std::string, std::string> loopNodes(NZynNode* root) {
    // The name is the key, so the scene's node names need to be distinct: a second node of the
    // same name would replace the first one's entry.
    std::map<std::string, std::string> nodes;
    // Walks the tree with a stack of its own. The order of visits does not matter, as the map
    // sorts by name.
    std::vector<NZynNode*> stack{root};
    while (!stack.empty()) {
        NZynNode* node = stack.back();
        stack.pop_back();
        for (int i = 0; i < node->GetChildCount(); ++i) {
            NZynNode* child = node->GetChild(i);
            // Children of the root get an empty parent name, so the name of the root itself does
            // not enter the comparison.
            nodes[child->GetName()] = node == root ? "" : node->GetName();
            stack.push_back(child);
        }
    }
    return nodes;
}

// The two exports: nodes and their parents, default transforms, the take's transform curves at every frame,
// meshes, materials, textures and skin weights.
void compareExports(const std::string& first, const std::string& second, const char* take) {
    SceneFileRead a(first);
    SceneFileRead b(second);
    // Both files must have been read before anything is fetched from their scenes.
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(b.ok);
    std::map<std::string, std::string> nodesA = loopNodes(a.scene->GetRootNode());
    std::map<std::string, std::string> nodesB = loopNodes(b.scene->GetRootNode());
    // Compares both ways at once: a node missing from either file, or hung under another parent,
    // shows here.
    EXPECT_EQ(nodesB, nodesA);
    for (const auto& [name, parent] : nodesA) {
        SCOPED_TRACE(name);
        NZynNode* na = a.Find(name.c_str());
        NZynNode* nb = b.Find(name.c_str());
        // A missing node has already been reported by the map comparison, so the loop goes on with
        // the rest.
        if (na == nullptr || nb == nullptr) {
            continue;
        }
        NZynVector4 va, vb;
        na->GetDefaultT(va);
        nb->GetDefaultT(vb);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(vb[i], va[i], 1e-4) << "translation " << i;
        }
        na->GetDefaultS(va);
        nb->GetDefaultS(vb);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(vb[i], va[i], 1e-4) << "scaling " << i;
        }
        NZynTakeNode* ta = loopTakeNode(na, take);
        NZynTakeNode* tb = loopTakeNode(nb, take);
        // The take has to be there on both sides or on neither.
        ASSERT_EQ(tb != nullptr, ta != nullptr);
        if (ta != nullptr) {
            // Relies on the nine transform channels being numbered in a row, from X translation to
            // Z scaling.
            for (int channel = TakeChannelTranslationX; channel <= TakeChannelScalingZ; ++channel) {
                NFCurve* ca = ta->GetNamedCurve(NZynTakeChannel(channel));
                NFCurve* cb = tb->GetNamedCurve(NZynTakeChannel(channel));
                // A curve without keys in the first file is not compared, so the second file may
                // have one or not.
                if (ca == nullptr || ca->KeyGetCount() == 0) {
                    continue;
                }
                ASSERT_NE(cb, nullptr) << "channel " << channel;
                // 61 frames at 30 per second cover 0 to 2 seconds, both ends included.
                for (int frame = 0; frame <= 60; ++frame) {
                    NTime time;
                    time.SetSecondDouble(frame / 30.0);
                    // Values are compared in place of keys, because the way through the host may
                    // change a key's tangent mode while the motion stays the same.
                    EXPECT_NEAR(cb->Evaluate(time), ca->Evaluate(time), 1e-4)
                        << "channel " << channel << " frame " << frame;
                }
            }
        }
        // The cast gives null both for a node without an attribute and for one that is not a mesh,
        // so the next check also catches a node that is a mesh in one file only.
        auto* ma = dynamic_cast<NZynMesh*>(na->GetNodeAttribute());
        auto* mb = dynamic_cast<NZynMesh*>(nb->GetNodeAttribute());
        ASSERT_EQ(mb != nullptr, ma != nullptr);
        if (ma == nullptr) {
            continue;
        }
        ASSERT_EQ(mb->GetControlPointsCount(), ma->GetControlPointsCount());
        for (int p = 0; p < ma->GetControlPointsCount(); ++p) {
            for (int i = 0; i < 3; ++i) {
                // The absolute part of 1e-4 carries the coordinates near 0; from 100 upwards the
                // relative part adds as much again.
                EXPECT_TRUE(
                    loopClose(mb->GetControlPoints()[p][i], ma->GetControlPoints()[p][i], 1e-6, 1e-4));
            }
        }
        EXPECT_EQ(mb->GetPolygonCount(), ma->GetPolygonCount());
        // Shapes by name, and each shape's channel in the take at every frame.
        ASSERT_EQ(mb->GetShapeCount(), ma->GetShapeCount());
        for (int s = 0; s < ma->GetShapeCount(); ++s) {
            const NString* shape = ma->GetShapeName(s);
            ASSERT_NE(shape, nullptr);
            SCOPED_TRACE(shape->Buffer());
            // Shapes are matched by name, so their order may differ between the files. -1 stands
            // for not found and is caught before it is used as an index.
            int other = -1;
            for (int t = 0; t < mb->GetShapeCount(); ++t) {
                if (mb->GetShapeName(t) != nullptr && *mb->GetShapeName(t) == *shape) {
                    other = t;
                }
            }
            ASSERT_GE(other, 0);
            // Without the take there is no channel to ask for. As the take was checked above, both
            // sides are then null.
            NFCurve* ca = ta != nullptr ? ma->GetShapeChannel(ta, s) : nullptr;
            NFCurve* cb = tb != nullptr ? mb->GetShapeChannel(tb, other) : nullptr;
            ASSERT_EQ(cb != nullptr, ca != nullptr);
            if (ca == nullptr) {
                continue;
            }
            // The host's key count must have come through as well, which equal values at the
            // frames alone would not show.
            EXPECT_EQ(cb->KeyGetCount(), ca->KeyGetCount());
            for (int frame = 0; frame <= 60; ++frame) {
                NTime time;
                time.SetSecondDouble(frame / 30.0);
                EXPECT_NEAR(cb->Evaluate(time), ca->Evaluate(time), 1e-4) << "frame " << frame;
            }
        }
        EXPECT_EQ(mb->GetMaterialCount(), ma->GetMaterialCount());
        EXPECT_EQ(mb->GetTextureCount(), ma->GetTextureCount());
        // Clusters and their indices are compared by position, so the second export must also keep
        // their order.
        ASSERT_EQ(mb->GetClusterCount(), ma->GetClusterCount());
        for (int c = 0; c < ma->GetClusterCount(); ++c) {
            const NZynCluster* ka = ma->GetCluster(c);
            const NZynCluster* kb = mb->GetCluster(c);
            ASSERT_EQ(kb->GetControlPointIndicesCount(), ka->GetControlPointIndicesCount());
            for (int i = 0; i < ka->GetControlPointIndicesCount(); ++i) {
                EXPECT_EQ(kb->GetControlPointIndices()[i], ka->GetControlPointIndices()[i]);
                EXPECT_TRUE(
                    loopClose(kb->GetControlPointWeights()[i], ka->GetControlPointWeights()[i], 1e-6, 1e-7));
            }
        }
    }
}

// The full circle. Comparing the hosts shows what the import lost; comparing the files shows what
// the second export lost or made different, including data that the host comparison does not look
// at.
TEST_F(ExportImportLoopTest, ExportImportAndExportAgainKeepTheScene) {
    StandInHost a;
    build(a, false);
    const std::string first = exportFile(a, "first.zyn", "Take 001");
    // A new, empty host, so that everything found in it must have come from the file.
    StandInHost b;
    import(b, first);
    compareHosts(a.GetScene(), b.GetScene());
    const std::string second = exportFile(b, "second.zyn", "Take 001");
    compareExports(first, second, "Take 001");
}

// A's keys changed and exported under another take, merged into B: B's keys become the changed ones, and
// nothing else of B changes; the merge sends only what the envelope transfer sends.
TEST_F(ExportImportLoopTest, MergeOfAChangedTakeChangesOnlyTheKeys) {
    StandInHost a;
    build(a, false);
    const std::string first = exportFile(a, "first.zyn", "Take 001");
    // The changed scene lives in a host of its own, which later serves as the reference for the
    // merged one.
    StandInHost changed;
    build(changed, true);
    const std::string second = exportFile(changed, "changed.zyn", "Changed");
    StandInHost b;
    import(b, first);

    // B without its envelopes, before and after.
    auto shape = [](const HostScene& scene) {
        std::string dump = scene.Dump();
        std::istringstream lines(dump);
        std::string kept;
        for (std::string line; std::getline(lines, line);) {
            // Drops each line of the dump that contains "key " or "channel " anywhere. What is
            // left describes items, geometry and settings, the part a merge must leave alone.
            if (line.find("key ") == std::string::npos && line.find("channel ") == std::string::npos) {
                kept += line + "\n";
            }
        }
        return kept;
    };
    const std::string before = shape(b.GetScene());
    // The host's transcript goes on growing, and the import has filled its first part. Remembering
    // the length lets the loop below look at the merge's commands alone.
    const size_t commandsBefore = b.GetCommandTranscript().size();
    EXPECT_EQ(activate(b, "ZYNSceneMerger", LoopMergeAnswers(second)), 0);
    EXPECT_EQ(shape(b.GetScene()), before);
    // B started with the plain keys, so agreeing with the changed host shows that the merge
    // replaced them.
    compareHosts(changed.GetScene(), b.GetScene());
    const auto& sent = b.GetCommandTranscript();
    for (size_t i = commandsBefore; i < sent.size(); ++i) {
        // Parts of command names that create, load or restructure. They are searched for anywhere
        // in the command, so "Add" stands for a whole family.
        for (const char* made : {"Add", "LoadObject", "Pivot", "Limit", "ParentItem", "AutoConfirm",
                                 "GridSize", "ClearSelected"}) {
            EXPECT_EQ(sent[i].find(made), std::string::npos) << sent[i];
        }
    }
}

// Each command through zynlw, with and without its dialog, succeeding and failing: a failed command fails the
// program in every mode, and the messages are those of the mode (a silent export or import shows none).
TEST_F(ExportImportLoopTest, ZynlwExitStatusOfEveryCommandInEveryMode) {
    const std::string work = folder.string();
    // A local name that hides the fixture's module pointer: here it is the path of a copy, which
    // the program loads by itself.
    const std::string module = work + "/zynlw80.p";
    fs::copy_file(ZYN_SHIPPED_MODULE_PATH, module);
    std::ofstream(folder / "scene.txt") << LoopSceneScript(false);
    std::ofstream(folder / "garbage.zyn") << "not a scene at all";
    // A model with a single point, used as a merge input that holds no takes.
    std::ofstream(folder / "model.obj") << "v 0 0 0\n";
    const std::string scene = work + "/scene.zyn";
    // The folder "missing" is deliberately not created, so that opening the output file fails.
    const std::string missingFolder = work + "/missing/out.zyn";
    const std::string garbage = work + "/garbage.zyn";
    auto zynlw = [&](const std::string& registry, const std::string& answers, const char* command,
                     std::string& out) {
        // The same answers file is cut to nothing and written anew for each run, so answers of the
        // run before cannot be used by the next.
        std::ofstream(folder / "answers.txt", std::ios::trunc) << answers;
        const std::vector<std::string> all{"zynlw",
                                           "--module",
                                           module,
                                           "--registry",
                                           registry,
                                           "--answers",
                                           work + "/answers.txt",
                                           "--host-scene",
                                           work + "/scene.txt",
                                           "--work",
                                           work + "/w",
                                           command};
        // The pointers refer to the strings in the vector above, which therefore must stay
        // unchanged until RunZynlw returns.
        std::vector<const char*> argv;
        for (const std::string& a : all) {
            argv.push_back(a.c_str());
        }
        std::ostringstream o, e;
        const int status = RunZynlw(int(argv.size()), argv.data(), o, e);
        // Both streams are joined, so the checks below and the failure texts see the errors too.
        out = o.str() + e.str();
        return status;
    };
    // The scene the imports and merges read.
    std::string out;
    fs::create_directories(folder / "w");
    // Makes the file that later cases read; if this run fails the table has nothing to work on,
    // hence the ASSERT.
    ASSERT_EQ(zynlw(work + "/none.ini", LoopExportAnswers(scene, "Take 001"), "export", out), 0) << out;

    struct Case {
        const char* name;
        const char* command;
        // Written to the registry as SettingShowUi; 0 asks for the silent mode.
        int showUi;
        std::string file; // nZynLoad, or the dialog's file
        // Empty for silent exports and imports, where no dialog asks anything. The merge rows
        // carry answers in both modes, because its dialog appears either way.
        std::string answers;
        // The program's exit status: 1 for a failed command, whether or not a message was shown.
        int status;
        // The exact lines expected between the headings of the output, two-space indent included.
        // An empty list demands that nothing was shown.
        std::vector<std::string> messages;
    };
    const std::string importAnswers = LoopImportAnswers(scene, work + "/objects");
    const std::string garbageImport = "panel \"ZYN Importer V6.0.1\"\n  set \"ZYN file name: \" \"" +
                                      garbage + "\"\n  set \"Object files (lwo) creation directory: \" \"" +
                                      work + "/objects\"\n  ok\n";
    const std::string modelMerge =
        "panel \"ZYN Merger V6.0.1\"\n  set \"ZYN file name: \" \"" + work + "/model.obj\"\n  ok\n";
    const std::vector<Case> cases = {
        {"export silent", "export", 0, work + "/silent.zyn", "", 0, {}},
        {"export silent into a missing folder", "export", 0, missingFolder, "", 1, {}},
        {"export",
         "export",
         1,
         "",
         LoopExportAnswers(work + "/shown.zyn", "Take 001"),
         0,
         {"  info \"ZYN Export Status: \" \"Export completed\""}},
        {"export into a missing folder",
         "export",
         1,
         "",
         LoopExportAnswers(missingFolder, "Take 001"),
         1,
         {"  error \"ZYN Export Status: \" \"Export failed!\\nUnable to create file " + missingFolder +
          ": No such file or directory\""}},
        {"import silent", "import", 0, scene, "", 0, {}},
        {"import silent of a missing file", "import", 0, work + "/none.zyn", "", 1, {}},
        {"import silent of a file that is not a scene", "import", 0, garbage, "", 1, {}},
        {"import",
         "import",
         1,
         "",
         importAnswers,
         0,
         {"  info \"ZYN Import Status: \" \"Import completed.\""}},
        {"import of a file that is not a scene",
         "import",
         1,
         "",
         garbageImport,
         1,
         {"  error \"Import Error\" \"File is corrupted " + garbage + "\""}},
        // The merge shows its dialog in both modes.
        {"merge silent",
         "merge",
         0,
         "",
         LoopMergeAnswers(scene),
         0,
         {"  info \"ZYN Merge Status: \" \"Merge completed.\""}},
        {"merge",
         "merge",
         1,
         "",
         LoopMergeAnswers(scene),
         0,
         {"  info \"ZYN Merge Status: \" \"Merge completed.\""}},
        {"merge silent of a file without takes",
         "merge",
         0,
         "",
         modelMerge,
         1,
         {"  error \"ZYN Merge Status: \" \"No takes were found to merge with!\""}},
        {"merge of a file without takes",
         "merge",
         1,
         "",
         modelMerge,
         1,
         {"  error \"ZYN Merge Status: \" \"No takes were found to merge with!\""}},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A registry of its own for each case, so that a setting or file name remembered by one
        // case cannot reach the next.
        const std::string registry = work + "/registry" + std::to_string(++number) + ".ini";
        // PluginSettings finds its file through this variable, so the settings below land in the
        // very file that the program gets with --registry.
        setenv("ZYN_REGISTRY_FILE", registry.c_str(), 1);
        {
            PluginSettings settings;
            settings.Open(PluginRootKey, PluginSubKey);
            // The silent mode has no dialog to ask, so file and object folder have to come from
            // the settings.
            settings.SetInt("", SettingShowUi, c.showUi);
            settings.SetString("", SettingSceneFile, c.file.c_str());
            settings.SetString("", SettingObjectPath, (work + "/objects").c_str());
            // Closed before the program runs, since the program reads the same file.
            settings.Close();
        }
        EXPECT_EQ(zynlw(registry, c.answers, c.command, out), c.status) << out;
        // The messages are printed between these two headings; both must be present and in this
        // order before the text is cut.
        const size_t from = out.find("messages:\n");
        const size_t to = out.find("panels:\n");
        ASSERT_TRUE(from != std::string::npos && to != std::string::npos && from < to) << out;
        std::vector<std::string> shown;
        // 10 is the length of "messages:\n", so the cut starts right after the heading and ends
        // before "panels:".
        std::istringstream lines(out.substr(from + 10, to - from - 10));
        for (std::string line; std::getline(lines, line);) {
            shown.push_back(line);
        }
        // Whole lists are compared, so an additional message or another order fails too.
        EXPECT_EQ(shown, c.messages) << out;
        // The printed result is the server's own code, 4 on failure, while the exit status above
        // is 1 for the same run.
        EXPECT_NE(out.find(std::string("result: ") + (c.status == 0 ? "0" : "4")), std::string::npos) << out;
    }
    // A failed export must not have created the folder it was pointed at.
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

// The three commands through zynlw on one scripted scene, against the outputs kept in tests/data/zynlw/
// (the test's folder written "<work>"). ZYN_UPDATE_GOLDEN=1 rewrites them.
TEST_F(ExportImportLoopTest, ZynlwOutputsMatchTheGoldenFiles) {
    const std::string work = folder.string();
    std::ofstream(folder / "scene.txt") << LoopSceneScript(false);
    // The changed scene gets its own script and answers, because its export supplies the file that
    // the merge run reads.
    std::ofstream(folder / "changed.txt") << LoopSceneScript(true);
    std::ofstream(folder / "export.answers") << LoopExportAnswers(work + "/scene.zyn", "Take 001");
    std::ofstream(folder / "changed.answers") << LoopExportAnswers(work + "/changed.zyn", "Changed");
    std::ofstream(folder / "import.answers") << LoopImportAnswers(work + "/scene.zyn", work + "/objects");
    // The merge run does an import and a merge in one go, so its answers hold the import's panels
    // first and the merge's after them, in the order in which they come up.
    std::ofstream(folder / "merge.answers") << LoopImportAnswers(work + "/scene.zyn", work + "/objects")
                                            << LoopMergeAnswers(work + "/changed.zyn");
    // A copy of the module of its own, loaded afresh by each run as the program loads it (the texts its
    // dialogs remember stay with one load).
    const std::string module = work + "/zynlw80.p";
    fs::copy_file(ZYN_SHIPPED_MODULE_PATH, module);
    fs::create_directories(folder / "a");
    fs::create_directories(folder / "c");
    fs::create_directories(folder / "b");
    // Runs the program once with common options, expects success, and returns its output followed
    // by the scene dump, with the test's folder replaced.
    auto zynlw = [&](std::vector<std::string> arguments, const char* dump) {
        std::vector<std::string> all{"zynlw",  "--module",       module, "--registry", work + "/registry.ini",
                                     "--dump", work + "/" + dump};
        // The caller's arguments go last, so the commands stand at the end of the line, after the
        // options.
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<const char*> argv;
        for (const std::string& a : all) {
            argv.push_back(a.c_str());
        }
        std::ostringstream out, err;
        // The pointers in argv belong to the strings in the vector, which is complete by now and
        // is not touched again before the call.
        int status = RunZynlw(int(argv.size()), argv.data(), out, err);
        EXPECT_EQ(status, 0) << err.str();
        std::ifstream in(folder / dump);
        std::string text = out.str() + "-- dump\n" + std::string(std::istreambuf_iterator<char>(in), {});
        // The folder differs between machines, so its path must not get into the stored files. The
        // search resumes at the place just replaced, and the new text does not contain the path,
        // so the loop ends.
        for (size_t at = text.find(work); at != std::string::npos; at = text.find(work, at)) {
            text.replace(at, work.size(), "<work>");
        }
        return text;
    };
    // The runs happen while this list is filled, and the language fills it from first to last.
    // That order is needed: the import reads the scene file of the first run, and the merge also
    // reads the changed file of the second.
    const std::pair<const char*, std::string> outputs[] = {
        {"export.txt", zynlw({"--answers", work + "/export.answers", "--host-scene", work + "/scene.txt",
                              "--work", work + "/a", "export"},
                             "a.dump")},
        {"", zynlw({"--answers", work + "/changed.answers", "--host-scene", work + "/changed.txt", "--work",
                    work + "/c", "export"},
                   "c.dump")},
        {"import.txt",
         zynlw({"--answers", work + "/import.answers", "--work", work + "/b", "import"}, "b.dump")},
        {"merge.txt",
         zynlw({"--answers", work + "/merge.answers", "--work", work + "/b", "import", "merge"}, "m.dump")},
    };
    // The variable only has to exist: a value of 0 rewrites the files just as 1 does.
    const bool update = std::getenv("ZYN_UPDATE_GOLDEN") != nullptr;
    for (const auto& [name, text] : outputs) {
        // The entry without a name is the changed export. It is run for the file it writes, and
        // its output has no stored counterpart; its exit status has been checked all the same.
        if (*name == 0) {
            continue;
        }
        const std::string golden = std::string(ZYN_TEST_DATA_DIR) + "/zynlw/" + name;
        if (update) {
            fs::create_directories(fs::path(golden).parent_path());
            // Written and read in binary, so line ends are compared exactly as the program printed
            // them.
            std::ofstream(golden, std::ios::binary) << text;
            // Nothing is compared in a rewriting run, which therefore says nothing about whether
            // the output had changed.
            continue;
        }
        std::ifstream in(golden, std::ios::binary);
        // A stored file that does not exist fails the test; it is not created on the way.
        ASSERT_TRUE(in) << golden;
        const std::string expected((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(text, expected) << name;
    }
}

} // namespace
