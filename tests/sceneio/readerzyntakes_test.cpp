// Tests of the take reader on hand-built files: which takes are read, the camera switcher's take, the take
// moved to its import offset, time warps linked, baked or left alone (the process-wide table empty after
// every read), layers merged, character take blocks, the take files open at one time, and hostile counts,
// names and warps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "animation/curvetesting.h"
#include "animation/fcurvenode.h"
#include "animation/timewarp.h"
#include "character/character.h"
#include "common/doubling.h"
#include "common/sceneequality.h"
#include "common/syncwritehooks.h"
#include "foundation/sortedmap.h"
#include "scene/takeinfo.h"
#include "scene/takenode.h"
#include "scenefilebuilder.h"
#include "sceneio/iofrontend.h"
#include "sceneio/scenefilecheck.h"

namespace {

// A file system whose change times are coarse, as one that keeps them in seconds shows them: while an inode
// is frozen, fstat reports the change time given for it, whatever a change since made of it.
struct FrozenChangeTime {
    ino_t inode = 0;
    timespec change{};
    int reported = 0;
};
FrozenChangeTime frozenChangeTime;

} // namespace

// Takes the C library's place for the whole program (this file alone defines it): passes the call on, then
// reports a frozen inode's change time.
extern "C" int fstat(int fd, struct stat* info) noexcept {
    const int result = zyn::zyntest::NextDefinition<int (*)(int, struct stat*)>("fstat")(fd, info);
    if (result == 0 && frozenChangeTime.inode != 0 && info->st_ino == frozenChangeTime.inode) {
        info->st_ctim = frozenChangeTime.change;
        ++frozenChangeTime.reported;
    }
    return result;
}

namespace {

namespace fs = std::filesystem;
using curvetesting::KeyShape;
using curvetesting::Seconds;

// The take node of that name on the object, or null.
NZynTakeNode* TakeOf(NZynTakeNodeContainer* object, const char* take) {
    for (int i = 0; object != nullptr && i < object->GetTakeNodeCount(); ++i) {
        if (std::string(object->GetTakeNodeName(i)) == take) {
            return object->GetTakeNode(i);
        }
    }
    return nullptr;
}

NFCurveNode* ChannelOf(NZynTakeNodeContainer* object, const char* take, const char* path) {
    NZynTakeNode* node = TakeOf(object, take);
    return node != nullptr && node->GetRootCurveNode() != nullptr ? node->GetRootCurveNode()->Find(path)
                                                                  : nullptr;
}

std::vector<std::pair<int64_t, float>> KeysOf(const NFCurveNode* channel) {
    std::vector<std::pair<int64_t, float>> keys;
    if (channel == nullptr || channel->FCurveGet() == nullptr) {
        return keys;
    }
    for (int i = 0; i < channel->FCurveGet()->KeyGetCount(); ++i) {
        NFCurveKey key = channel->FCurveGet()->KeyGet(i);
        keys.emplace_back(key.GetTime().GetTicks(), key.GetValue());
    }
    return keys;
}

// Nodes whose take curves are written into hand-built files as the writer stores them.
class CurveSource {
public:
    CurveSource() {
        StartIoLayer();
        EnsureClassRegistry();
    }
    // A node with a take of that name whose "T/X" curve holds the keys.
    NZynNode* Node(const char* name, const char* take, std::initializer_list<KeyShape> keys) {
        NZynNode* node = manager.CreateNode(name);
        node->AddTakeNode(take);
        if (NFCurveNode* x = ChannelOf(node, take, "T/X")) {
            curvetesting::AddKeys(*x->FCurveGet(), keys);
        }
        return node;
    }
    NZynObjectManager manager;
};

// The take block of one object: its take curves as the writer stores them.
void TakeObject(NZynFile& file, const char* kind, const std::string& name, NZynTakeNodeContainer* object,
                const char* take) {
    Block(file, kind, {name}, [&] {
        Field(file, "Version", {1.1});
        NZynTakeNode* node = TakeOf(object, take);
        NFCurveNode* root = node != nullptr ? node->GetRootCurveNode() : nullptr;
        for (int i = 0; root != nullptr && i < root->GetChildCount(); ++i) {
            root->GetChild(i)->Store(file, false, true, true, "Channel", true, false);
        }
    });
}

// Objects "Model::a" (under the root) and "Model::b" (under a), a generic node "gen" and a character.
void WriteObjects(NZynFile& file) {
    Block(file, "Definitions", {}, [&] {
        Field(file, "Version", {100});
        for (const char* type : {"Model", "GenericNode", "Constraint"}) {
            Block(file, "ObjectType", {std::string(type)}, [&] { Field(file, "Count", {1}); });
        }
    });
    Block(file, "Objects", {}, [&] {
        Block(file, "Model", {std::string("Model::a"), std::string("Null")}, [&] {});
        Block(file, "Model", {std::string("Model::b"), std::string("Null")}, [&] {});
        Block(file, "GenericNode", {std::string("gen"), std::string("GenericNode")},
              [&] { Field(file, "Version", {100}); });
        Block(file, "Constraint", {std::string("Constraint::hero"), std::string("Character")},
              [&] { Field(file, "Type", {std::string("Character")}); });
    });
    Block(file, "Connections", {}, [&] {
        Field(file, "Connect", {std::string("OO"), std::string("Model::a"), std::string("Model::Scene")});
        Field(file, "Connect", {std::string("OO"), std::string("Model::b"), std::string("Model::a")});
    });
}

void WriteSpan(NZynFile& file, const char* name, NTime start, NTime stop) {
    file.FieldWriteBegin(name);
    file.FieldWriteTimeSpan(start, stop);
    file.FieldWriteEnd();
}

struct ReadResult {
    bool opened = false;
    bool read = false;
    int code = -1;
};

class TakeReaderTest : public ::testing::Test {
protected:
    std::string Write(const std::function<void(NZynFile&)>& body, const char* name = "scene.zyn") {
        SceneFileRecipe recipe;
        recipe.body = body;
        std::string path = folder.File(name);
        EXPECT_TRUE(WriteSceneFile(path, recipe));
        return path;
    }
    // Reads with every flag on but baking (unless asked); adjust changes the options first.
    ReadResult Read(const std::string& path, bool bake = false,
                    const std::function<void(NStreamOptionsZyn&)>& adjust = {},
                    NReaderZyn::Limits limits = {}) {
        ReadResult result;
        NReaderZyn reader(&holder.manager, nullptr);
        reader.SetLimits(limits);
        result.opened = reader.OpenInput(path.c_str());
        if (!result.opened) {
            return result;
        }
        std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(true));
        std::unique_ptr<NStreamOptionsZyn> options = AllFlagsOptions(read.get());
        options->SetFlag(NStreamOptionsZyn::BakeTakesFlag, bake);
        if (adjust) {
            adjust(*options);
        }
        result.read = reader.Read(holder.scene, options.get());
        result.code = reader.GetLastErrorID();
        reader.FileClose();
        // The process-wide time-warp table never outlives a read.
        EXPECT_EQ(GetTimeWarpRegistry(), nullptr);
        return result;
    }
    // Reads with every take at the offset type and import offset (seconds).
    ReadResult ReadShifted(const std::string& path, int offsetType, double offset) {
        return Read(path, false, [&](NStreamOptionsZyn& options) {
            for (int i = 0; i < options.GetTakeInfoCount(); ++i) {
                options.GetTakeInfo(i)->offsetType = offsetType;
                options.GetTakeInfo(i)->importOffset = Seconds(offset);
            }
        });
    }
    NZynNode* Node(const char* name) { return holder.scene->GetRootNode()->FindChild(name, true, false); }

    TempFolder folder;
    CurveSource source;
    SceneHolder holder;
};

// ---- Which takes are read ----

TEST_F(TakeReaderTest, TakesAreReadOnlyWhenListedSelectedAndNamed) {
    NZynNode* a = source.Node("a", "walk", {{0.0, 1.0f}, {1.0, 3.0f}});
    NZynNode* b = source.Node("b", "walk", {{0.0, 5.0f}, {2.0, 7.0f}});
    NZynNode* switcher = source.Node("Camera Switcher", "walk", {});
    auto body = [&](NZynFile& file) {
        WriteObjects(file);
        Block(file, "Takes", {}, [&] {
            Field(file, "Current", {std::string("walk")});
            for (const char* take : {"walk", "run", ""}) {
                Block(file, "Take", {std::string(take)}, [&] {
                    TakeObject(file, "Model", "Model::a", a, "walk");
                    TakeObject(file, "Model", "b", b, "walk");
                    TakeObject(file, "Model", "Model::Camera Switcher", switcher, "walk");
                    TakeObject(file, "Model", "Model::nobody", a, "walk");
                });
            }
        });
    };
    const std::string path = Write(body);
    struct Case {
        const char* what;
        std::function<void(NStreamOptionsZyn&)> adjust;
        std::vector<std::string> read;
        const char* current;
    };
    const Case cases[] = {
        {"every take listed and selected", {}, {"walk", "run"}, "walk"},
        {"run not selected", [](NStreamOptionsZyn& o) { o.GetTakeInfo(1)->selected = 0; }, {"walk"}, "walk"},
        {"walk not listed",
         [](NStreamOptionsZyn& o) {
             o.GetTakeInfo(0)->name = "other";
             o.GetTakeInfo(0)->importName = "other";
         },
         {"run"},
         "Default"},
        {"imported under another name",
         [](NStreamOptionsZyn& o) { o.GetTakeInfo(1)->importName = "sprint"; },
         {"walk", "sprint"},
         "walk"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        ReadResult result = Read(path, false, test.adjust);
        ASSERT_TRUE(result.read);
        ASSERT_EQ(holder.scene->GetTakeInfoCount(), static_cast<int>(test.read.size()));
        for (const std::string& take : test.read) {
            EXPECT_EQ(KeysOf(ChannelOf(Node("a"), take.c_str(), "T/X")),
                      (std::vector<std::pair<int64_t, float>>{{0, 1.0f}, {Seconds(1.0).GetTicks(), 3.0f}}));
            // Named without its prefix, the node is found all the same.
            EXPECT_EQ(KeysOf(ChannelOf(Node("b"), take.c_str(), "T/X")).size(), 2u);
            EXPECT_NE(TakeOf(holder.scene->GetCameraSwitcher(), take.c_str()), nullptr);
        }
        // "Default", the takes read, nothing for the empty name.
        EXPECT_EQ(Node("a")->GetTakeNodeCount(), 1 + static_cast<int>(test.read.size()));
        EXPECT_EQ(Node("a")->GetCurrentTakeNodeIndex(), std::string(test.current) == "Default" ? 0 : 1);
        const char* current = holder.scene->GetCurrentTakeName();
        EXPECT_STREQ(current != nullptr && *current != '\0' ? current : "Default", test.current);
    }
}

// Characters, generic nodes, textures and materials get their take blocks too.
TEST_F(TakeReaderTest, CharacterAndGenericNodeTakeBlocksAreRead) {
    NZynNode* a = source.Node("a", "t", {{0.0, 1.0f}, {1.0, 2.0f}});
    const std::string path = Write([&](NZynFile& file) {
        WriteObjects(file);
        Block(file, "Takes", {}, [&] {
            Block(file, "Take", {std::string("t")}, [&] {
                // The blocks of an object of another kind, written under each kind: only what exists is read.
                TakeObject(file, "GenericNode", "gen", a, "t");
                TakeObject(file, "Constraint", "Constraint::hero", a, "t");
                TakeObject(file, "Constraint", "Constraint::nobody", a, "t");
            });
        });
    });
    ASSERT_TRUE(Read(path).read);
    ASSERT_EQ(holder.scene->GetCharacterCount(), 1);
    NZynCharacter* hero = holder.scene->GetCharacter(0);
    EXPECT_NE(TakeOf(hero, "t"), nullptr);
    EXPECT_EQ(hero->GetCurrentTakeNodeIndex(), 0);
    ASSERT_EQ(holder.scene->GetGenericNodeCount(), 1);
    EXPECT_NE(TakeOf(holder.scene->GetGenericNode(0), "t"), nullptr);
}

// ---- The take moved in time ----

TEST_F(TakeReaderTest, TakesMoveToTheirImportOffset) {
    NZynNode* a = source.Node("a", "t", {{2.0, 1.0f}, {3.0, 2.0f}});
    NZynNode* b = source.Node("b", "t", {});
    const std::string path = Write([&](NZynFile& file) {
        WriteObjects(file);
        Block(file, "Takes", {}, [&] {
            Block(file, "Take", {std::string("t")}, [&] {
                WriteSpan(file, "LocalTime", Seconds(2.0), Seconds(3.0));
                WriteSpan(file, "ReferenceTime", Seconds(2.0), Seconds(3.0));
                TakeObject(file, "Model", "Model::a", a, "t");
                TakeObject(file, "Model", "Model::b", b, "t");
            });
            Block(file, "Take", {std::string("empty")}, [&] {
                WriteSpan(file, "LocalTime", Seconds(0.0), Seconds(1.0));
                TakeObject(file, "Model", "Model::b", b, "t");
            });
        });
    });
    struct Case {
        const char* what;
        int offsetType;
        double offset;
        double firstKey;
        double localStart;
    };
    const Case cases[] = {
        {"default information: no shift", 1, 0.0, 2.0, 2.0},
        {"shifted by the offset", 1, 3.0, 5.0, 5.0},
        {"start moved to 0", 0, 0.0, 0.0, 0.0},
        {"start moved to -1.5 s", 0, -1.5, -1.5, -1.5},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        ASSERT_TRUE(ReadShifted(path, test.offsetType, test.offset).read);
        auto keys = KeysOf(ChannelOf(Node("a"), "t", "T/X"));
        ASSERT_EQ(keys.size(), 2u);
        EXPECT_EQ(keys[0].first, Seconds(test.firstKey).GetTicks());
        EXPECT_EQ(keys[1].first, Seconds(test.firstKey + 1.0).GetTicks());
        NZynTakeInfo* info = holder.scene->GetTakeInfo("t");
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->localTimeStart, Seconds(test.localStart));
        EXPECT_EQ(info->localTimeStop, Seconds(test.localStart + 1.0));
        // The reference span stays.
        EXPECT_EQ(info->referenceTimeStart, Seconds(2.0));
        // A take without keys is not moved, whatever its offset type (its start is the largest time).
        NZynTakeInfo* empty = holder.scene->GetTakeInfo("empty");
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->localTimeStart, test.offsetType == 1 ? Seconds(test.offset) : Seconds(0.0));
    }
}

// Every curve the take reader fills moves with the take: those of generic nodes and characters too, and
// their keys count for the start of the take.
TEST_F(TakeReaderTest, GenericNodeAndCharacterCurvesMoveWithTheTake) {
    NZynNode* a = source.Node("a", "t", {{2.0, 1.0f}, {3.0, 2.0f}});
    NZynNode* early = source.Node("early", "t", {{1.0, 1.0f}, {2.0, 2.0f}});
    const std::string path = Write([&](NZynFile& file) {
        WriteObjects(file);
        Block(file, "Takes", {}, [&] {
            Block(file, "Take", {std::string("t")}, [&] {
                WriteSpan(file, "LocalTime", Seconds(1.0), Seconds(3.0));
                TakeObject(file, "Model", "Model::a", a, "t");
                TakeObject(file, "GenericNode", "gen", early, "t");
                TakeObject(file, "Constraint", "Constraint::hero", a, "t");
            });
        });
    });
    struct Case {
        const char* what;
        int offsetType;
        double offset;
        // The first keys of the model, the generic node and the character.
        double model;
        double generic;
        double character;
    };
    const Case cases[] = {
        {"shifted by the offset", 1, 3.0, 5.0, 4.0, 5.0},
        {"start (the generic node's first key) moved to 0", 0, 0.0, 1.0, 0.0, 1.0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        ASSERT_TRUE(ReadShifted(path, test.offsetType, test.offset).read);
        ASSERT_EQ(holder.scene->GetGenericNodeCount(), 1);
        ASSERT_EQ(holder.scene->GetCharacterCount(), 1);
        const std::pair<NZynTakeNodeContainer*, double> objects[] = {
            {Node("a"), test.model},
            {holder.scene->GetGenericNode(0), test.generic},
            {holder.scene->GetCharacter(0), test.character}};
        for (const auto& [object, first] : objects) {
            auto keys = KeysOf(ChannelOf(object, "t", "T/X"));
            ASSERT_EQ(keys.size(), 2u) << object->GetName();
            EXPECT_EQ(keys[0].first, Seconds(first).GetTicks()) << object->GetName();
        }
    }
}

// ---- Time warps ----

// A take whose node "a" has T/X keyed 0 s -> 0, 1 s -> 10, 2 s -> 20 (linear), its "T" node linked to warp 5.
std::function<void(NZynFile&)> WarpedTake(CurveSource& source, std::initializer_list<KeyShape> warpKeys,
                                          bool selfNamed = false) {
    NZynNode* a = source.Node("a", "t",
                              {{0.0, 0.0f, NFCurveKey::InterpolationLinear},
                               {1.0, 10.0f, NFCurveKey::InterpolationLinear},
                               {2.0, 20.0f, NFCurveKey::InterpolationLinear}});
    auto* warp = NFCurveNode::Create("TimeWarp", nullptr, NFCurveNode::LayerAdditive, 0);
    warp->FCurveSet(NFCurve::Create(), true);
    curvetesting::AddKeys(*warp->FCurveGet(), warpKeys);
    auto warpNode = std::shared_ptr<NFCurveNode>(warp, [](NFCurveNode*) {});
    return [a, warpNode, selfNamed](NZynFile& file) {
        WriteObjects(file);
        NPointerMap map;
        map.Add(reinterpret_cast<const void*>(static_cast<std::intptr_t>(5)), warpNode.get());
        SetTimeWarpRegistry(&map);
        EXPECT_TRUE(ChannelOf(a, "t", "T")->SetTimeWarpNode(warpNode.get()));
        Block(file, "Takes", {}, [&] {
            Block(file, "Take", {std::string("t")}, [&] {
                Block(file, "TimeWarps", {}, [&] {
                    Field(file, "Version", {100});
                    Block(file, "TW", {5}, [&] {
                        if (!selfNamed) {
                            warpNode->Store(file, false, false, true, "Channel", true, false);
                            return;
                        }
                        // The warp's own curve names its own id.
                        auto* other = NFCurveNode::Create("Other", nullptr, NFCurveNode::LayerAdditive, 0);
                        EXPECT_TRUE(warpNode->SetTimeWarpNode(other));
                        NPointerMap own;
                        own.Add(reinterpret_cast<const void*>(static_cast<std::intptr_t>(5)), other);
                        SetTimeWarpRegistry(&own);
                        warpNode->Store(file, false, false, true, "Channel", true, false);
                        SetTimeWarpRegistry(&map);
                        warpNode->SetTimeWarpNode(nullptr);
                    });
                    // A warp without a curve node is skipped.
                    Block(file, "TW", {6}, [&] {});
                });
                TakeObject(file, "Model", "Model::a", a, "t");
            });
        });
        SetTimeWarpRegistry(nullptr);
        // The source keeps its own link out of the file's way.
        ChannelOf(a, "t", "T")->SetTimeWarpNode(nullptr);
    };
}

TEST_F(TakeReaderTest, TimeWarpsAreLinkedWithoutBakingAndBakedOnRequest) {
    // Twice as fast: 0 s -> 0 s, 1 s -> 2 s.
    const std::string path = Write(WarpedTake(source, {{0.0, 0.0f, NFCurveKey::InterpolationLinear},
                                                       {1.0, 2.0f, NFCurveKey::InterpolationLinear}}));
    ASSERT_TRUE(Read(path, false).read);
    NFCurveNode* t = ChannelOf(Node("a"), "t", "T");
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->GetTimeWarpNode(), nullptr);
    EXPECT_EQ(KeysOf(t->Find("X")).size(), 3u);
    // What the warped curve gives, sampled directly, is what baking must keep.
    std::vector<double> expected;
    for (int i = 0; i < 30; ++i) {
        const NTime time = NTime(i * (NTime::TicksPerSecond / 30));
        std::vector<double> values(static_cast<size_t>(t->GetValueCount()));
        t->Evaluate(values.data(), time);
        expected.push_back(values[values.size() - 3]);
    }

    ASSERT_TRUE(Read(path, true).read);
    t = ChannelOf(Node("a"), "t", "T");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetTimeWarpNode(), nullptr);
    NFCurveNode* x = t->Find("X");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->GetTimeWarpNode(), nullptr);
    for (int i = 0; i < 30; ++i) {
        const NTime time = NTime(i * (NTime::TicksPerSecond / 30));
        EXPECT_NEAR(x->FCurveGet()->Evaluate(time), expected[static_cast<size_t>(i)], 1e-4) << i;
    }
}

TEST_F(TakeReaderTest, HostileAndDegenerateWarpsLeaveTheKeys) {
    struct Case {
        const char* what;
        std::vector<KeyShape> warp;
        bool selfNamed;
        bool linkedAfterBake;
    };
    const int64_t far = int64_t{1} << 62;
    const double farSeconds = static_cast<double>(far) / static_cast<double>(NTime::TicksPerSecond);
    const Case cases[] = {
        {"one key: only the link goes", {{0.0, 0.0f}}, false, false},
        {"keys at plus and minus 2^62: not baked", {{-farSeconds, 0.0f}, {farSeconds, 1.0f}}, false, true},
        {"a warp naming its own id", {{0.0, 0.0f}, {1.0, 2.0f}}, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::function<void(NZynFile&)> body;
        switch (test.warp.size()) {
        case 1:
            body = WarpedTake(source, {test.warp[0]}, test.selfNamed);
            break;
        default:
            body = WarpedTake(source, {test.warp[0], test.warp[1]}, test.selfNamed);
            break;
        }
        const std::string path = Write(body);
        ASSERT_TRUE(Read(path, true).read);
        NFCurveNode* t = ChannelOf(Node("a"), "t", "T");
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetTimeWarpNode() != nullptr, test.linkedAfterBake);
        if (test.warp.size() == 1 || test.linkedAfterBake) {
            EXPECT_EQ(KeysOf(t->Find("X")),
                      (std::vector<std::pair<int64_t, float>>{
                          {0, 0.0f}, {Seconds(1.0).GetTicks(), 10.0f}, {Seconds(2.0).GetTicks(), 20.0f}}));
        }
    }
}

// ---- Layers ----

TEST_F(TakeReaderTest, LayersStayUnlessBakingMergesThem) {
    NZynNode* a = source.Node("a", "t", {});
    NFCurveNode* t = ChannelOf(a, "t", "T");
    NFCurveNode* layer = t->GetLayer(1, true);
    ASSERT_NE(layer, nullptr);
    NFCurveNode* layerX = layer->Find("X");
    ASSERT_NE(layerX, nullptr);
    if (layerX->FCurveGet() == nullptr) {
        layerX->FCurveSet(NFCurve::Create(), true);
    }
    curvetesting::AddKeys(*layerX->FCurveGet(), {{0.0, 10.0f}, {1.0, 30.0f}});
    layerX->FCurveGet()->SetValue(7.0f);
    std::vector<double> expected;
    for (int i = 0; i <= 30; ++i) {
        std::vector<double> values(static_cast<size_t>(t->GetValueCount()));
        t->Evaluate(values.data(), NTime(i * (NTime::TicksPerSecond / 30)));
        expected.push_back(values[values.size() - 3]);
    }
    const std::string path = Write([&](NZynFile& file) {
        WriteObjects(file);
        Block(file, "Takes", {}, [&] {
            // The take made current at the end of the read.
            Field(file, "Current", {std::string("t")});
            Block(file, "Take", {std::string("t")}, [&] { TakeObject(file, "Model", "Model::a", a, "t"); });
        });
    });
    ASSERT_TRUE(Read(path, false).read);
    ASSERT_NE(ChannelOf(Node("a"), "t", "T"), nullptr);
    EXPECT_NE(ChannelOf(Node("a"), "t", "T")->GetNextLayer(), nullptr);
    // The base curve keeps its own default; the layer's is its own.
    EXPECT_EQ(ChannelOf(Node("a"), "t", "T/X")->FCurveGet()->GetValue(), 0.0f);
    EXPECT_EQ(ChannelOf(Node("a"), "t", "T")->GetNextLayer()->Find("X")->FCurveGet()->GetValue(), 7.0f);

    ASSERT_TRUE(Read(path, true).read);
    NFCurveNode* read = ChannelOf(Node("a"), "t", "T");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetNextLayer(), nullptr);
    for (int i = 0; i <= 30; ++i) {
        std::vector<double> values(static_cast<size_t>(read->GetValueCount()));
        read->Evaluate(values.data(), NTime(i * (NTime::TicksPerSecond / 30)));
        EXPECT_NEAR(values[values.size() - 3], expected[static_cast<size_t>(i)], 1e-3) << i;
    }
}

// ---- Hostile names ----

TEST_F(TakeReaderTest, TakeNamesThatClimbOutOfTheFolderAreOnlyNames) {
    NZynNode* a = source.Node("a", "../../x", {{0.0, 1.0f}, {1.0, 2.0f}});
    const std::string path = Write([&](NZynFile& file) {
        WriteObjects(file);
        Block(file, "Takes", {}, [&] {
            Block(file, "Take", {std::string("../../x")}, [&] {
                Field(file, "FileName", {std::string("../../x.tak")});
                TakeObject(file, "Model", "Model::a", a, "../../x");
            });
        });
    });
    ASSERT_TRUE(Read(path).read);
    EXPECT_EQ(KeysOf(ChannelOf(Node("a"), "../../x", "T/X")).size(), 2u);
    EXPECT_FALSE(fs::exists(folder.File("../../x.tak")));
}

// ---- Version-5 take files ----

// A take file beside a version-5 scene holds its take (comments, spans and curves), whatever the take's own
// block holds; without it, a file from version 2000 on reads the block, and an older one keeps the defaults
// and fails the read, models in the block or not.
TEST_F(TakeReaderTest, Version5TakeFilesHoldTheirTakeWhateverTheBlockHolds) {
    NZynNode* inFile = source.Node("a", "walk", {{0.0, 1.0f}, {1.0, 2.0f}, {2.0, 3.0f}});
    CurveSource blockSource;
    NZynNode* inBlock = blockSource.Node("a", "walk", {{0.0, 5.0f}, {1.0, 6.0f}});
    const NTime second(NTime::TicksPerSecond);
    struct Case {
        const char* what;
        int version;
        bool takeFile;
        bool blockModels;
        const char* comments;
        int64_t localStop;
        bool read;
        size_t keys;
    };
    const Case cases[] = {
        {"take file, block with its times and models", 5800, true, true, "from the file", 4, true, 3},
        {"take file, older version", 1500, true, true, "from the file", 4, true, 3},
        {"no take file, version 2000 on", 5800, false, true, "from the block", 2, true, 2},
        {"no take file, older, models in the block", 1500, false, true, "", 0, false, 0},
        {"no take file, older, nothing in the block", 1500, false, false, "", 0, false, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folderName = folder.File("v5-" + std::to_string(index++));
        fs::create_directories(folderName);
        if (c.takeFile) {
            SceneFileRecipe takeRecipe;
            takeRecipe.version = 5800;
            takeRecipe.body = [&](NZynFile& file) {
                Field(file, "Comments", {std::string("from the file")});
                WriteSpan(file, "LocalTime", NTime(3 * second.GetTicks()), NTime(4 * second.GetTicks()));
                TakeObject(file, "Model", "Model::a", inFile, "walk");
            };
            ASSERT_TRUE(WriteSceneFile(folderName + "/walk.zyn", takeRecipe));
            fs::rename(folderName + "/walk.zyn", folderName + "/walk.tak");
        }
        // In ASCII, whose first line gives the version: the file writer makes no file older than 2000.
        SceneFileRecipe recipe;
        recipe.kind = FileKind::Ascii;
        recipe.version = 5800;
        recipe.body = [&](NZynFile& file) {
            Block(file, "Model", {std::string("Model::a")}, [] {});
            Block(file, "Takes", {}, [&] {
                Field(file, "Current", {std::string("walk")});
                Block(file, "Take", {std::string("walk")}, [&] {
                    Field(file, "FileName", {std::string("walk.tak")});
                    Field(file, "Comments", {std::string("from the block")});
                    WriteSpan(file, "LocalTime", NTime(0), NTime(2 * second.GetTicks()));
                    if (c.blockModels) {
                        TakeObject(file, "Model", "Model::a", inBlock, "walk");
                    }
                });
            });
        };
        const std::string path = folderName + "/scene.zyn";
        ASSERT_TRUE(WriteSceneFile(path, recipe));
        if (c.version < 2000) {
            std::string text = ReadText(path);
            text.replace(0, text.find('\n'), "; ZYN 1.5.0 project file");
            WriteAll(path, Bytes(text.begin(), text.end()));
        }
        SceneHolder local;
        NReaderZyn reader(&local.manager, nullptr);
        ASSERT_TRUE(reader.OpenInput(path.c_str()));
        std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(true));
        std::unique_ptr<NStreamOptionsZyn> options = AllFlagsOptions(read.get());
        ASSERT_EQ(options->GetTakeInfoCount(), 1);
        EXPECT_STREQ(options->GetTakeInfo(0)->description.Buffer(), c.comments);
        EXPECT_EQ(options->GetTakeInfo(0)->localTimeStop, NTime(c.localStop * second.GetTicks()));
        EXPECT_EQ(reader.Read(local.scene, options.get()), c.read);
        if (!c.read) {
            EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorFileNotOpened);
        }
        NZynNode* a = local.scene->GetRootNode()->FindChild("a", true, false);
        EXPECT_EQ(a != nullptr ? KeysOf(ChannelOf(a, "walk", "T/X")).size() : 0u, c.keys);
        reader.FileClose();
    }
}

// A version-5 scene in folderName whose takes (name, take file) each name a take file written there; every
// take file holds the keys of "Model::a" in take "walk" of source and, with padding, a model the scene does
// not have whose curve holds that many keys.
void WriteTakesNamingFiles(const std::string& folderName,
                           const std::vector<std::pair<std::string, std::string>>& takes, NZynNode* source,
                           int padding = 0) {
    fs::create_directories(folderName);
    CurveSource bulk;
    NZynNode* absent = bulk.Node("absent", "walk", {});
    NFCurveNode* x = ChannelOf(absent, "walk", "T/X");
    ASSERT_NE(x, nullptr);
    NFCurve& curve = *x->FCurveGet();
    ASSERT_TRUE(curve.KeyBulkBegin(padding));
    for (int i = 0; i < padding; ++i) {
        curve.KeyAt(i) = curvetesting::MakeKey({i / 30.0, static_cast<float>(i % 7)});
    }
    ASSERT_TRUE(curve.KeyBulkEnd(padding));
    std::set<std::string> written;
    for (const auto& named : takes) {
        const std::string& fileName = named.second;
        if (!written.insert(fileName).second) {
            continue;
        }
        const std::string path = folderName + "/" + fileName + ".zyn";
        auto takeFile = [&](NZynFile& file) {
            Field(file, "Comments", {fileName});
            TakeObject(file, "Model", "Model::absent", absent, "walk");
            TakeObject(file, "Model", "Model::a", source, "walk");
        };
        ASSERT_TRUE(WriteSceneFile(
            path,
            {.kind = FileKind::Binary, .version = 5800, .body = takeFile, .summary = {}, .password = {}}));
        fs::rename(path, folderName + "/" + fileName);
    }
    auto scene = [&](NZynFile& file) {
        Block(file, "Model", {std::string("Model::a")}, [] {});
        Block(file, "Takes", {}, [&] {
            for (const auto& named : takes) {
                Block(file, "Take", {named.first}, [&] { Field(file, "FileName", {named.second}); });
            }
        });
    };
    ASSERT_TRUE(WriteSceneFile(
        folderName + "/scene.zyn",
        {.kind = FileKind::Ascii, .version = 5800, .body = scene, .summary = {}, .password = {}}));
}

// A version-5 text scene file "scene.zyn" in the folder: a model block for each object, and take "walk" whose
// own block names the take file "walk.tak" and holds each object's curves of that take.
bool WriteWalkSceneWithItsTakeFile(const std::string& folderName,
                                   const std::vector<std::pair<std::string, NZynNode*>>& models) {
    auto body = [&](NZynFile& file) {
        for (const auto& [name, node] : models) {
            Block(file, "Model", {name}, [] {});
        }
        Block(file, "Takes", {}, [&] {
            Block(file, "Take", {std::string("walk")}, [&] {
                Field(file, "FileName", {std::string("walk.tak")});
                for (const auto& [name, node] : models) {
                    TakeObject(file, "Model", name.c_str(), node, "walk");
                }
            });
        });
    };
    return WriteSceneFile(
        folderName + "/scene.zyn",
        {.kind = FileKind::Ascii, .version = 5800, .body = body, .summary = {}, .password = {}});
}

// A text take file at the path: its comments, then the object blocks the body writes; its bytes (none when
// the write failed).
Bytes WriteTextTakeFile(const std::string& takePath, const std::function<void(NZynFile&)>& objects) {
    const bool written =
        WriteSceneFile(takePath + ".zyn", {.kind = FileKind::Ascii,
                                           .version = 5800,
                                           .body =
                                               [&](NZynFile& file) {
                                                   Field(file, "Comments", {std::string("two models")});
                                                   objects(file);
                                               },
                                           .summary = {},
                                           .password = {}});
    if (!written) {
        return {};
    }
    fs::rename(takePath + ".zyn", takePath);
    return ReadAll(takePath);
}

// A read of the folder's scene.zyn into the scene (emptied first) with every flag on: whether it succeeded,
// its error text, its status text and the keys of "T/X" in take "walk" of the nodes named, summed.
std::tuple<bool, std::string, std::string, size_t> ReadWalk(SceneHolder& local, const std::string& folderName,
                                                            std::initializer_list<const char*> nodes) {
    local.scene->Clear();
    NReaderZyn reader(&local.manager, nullptr);
    EXPECT_TRUE(reader.OpenInput((folderName + "/scene.zyn").c_str()));
    std::unique_ptr<NStreamOptions> listed(reader.GetReadOptions(true));
    std::unique_ptr<NStreamOptionsZyn> options = AllFlagsOptions(listed.get());
    const bool done = reader.Read(local.scene, options.get());
    std::string text = reader.GetLastErrorString() != nullptr ? reader.GetLastErrorString() : "";
    NString status;
    reader.GetStatusText(status);
    reader.FileClose();
    size_t keys = 0;
    for (const char* name : nodes) {
        NZynNode* node = local.scene->GetRootNode()->FindChild(name, true, false);
        keys += node != nullptr ? KeysOf(ChannelOf(node, "walk", "T/X")).size() : 0;
    }
    return std::make_tuple(done, text, std::string(status.Buffer()), keys);
}

// Takes that name one take file, in any order among takes that name others, each read it whole; a take file
// that is not there leaves each take that names it to its own block.
TEST_F(TakeReaderTest, Version5TakesSharingATakeFileEachReadIt) {
    NZynNode* a = source.Node("a", "walk", {{0.0, 1.0f}, {1.0, 2.0f}, {2.0, 3.0f}});
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> takes;
        bool missing;
    };
    const Case cases[] = {
        {"three takes, one file", {{"t1", "shared.tak"}, {"t2", "shared.tak"}, {"t3", "shared.tak"}}, false},
        {"shared among others",
         {{"t1", "shared.tak"},
          {"t2", "own.tak"},
          {"t3", "shared.tak"},
          {"t4", "own.tak"},
          {"t5", "shared.tak"}},
         false},
        {"one file missing",
         {{"t1", "shared.tak"}, {"t2", "gone.tak"}, {"t3", "shared.tak"}, {"t4", "gone.tak"}},
         true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folderName = folder.File("shared-" + std::to_string(index++));
        WriteTakesNamingFiles(folderName, c.takes, a);
        if (c.missing) {
            fs::remove(folderName + "/gone.tak");
        }
        SceneHolder local;
        NReaderZyn reader(&local.manager, nullptr);
        ASSERT_TRUE(reader.OpenInput((folderName + "/scene.zyn").c_str()));
        std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(true));
        std::unique_ptr<NStreamOptionsZyn> options = AllFlagsOptions(read.get());
        ASSERT_EQ(options->GetTakeInfoCount(), static_cast<int>(c.takes.size()));
        for (size_t i = 0; i < c.takes.size(); ++i) {
            const bool there = !c.missing || c.takes[i].second != "gone.tak";
            EXPECT_EQ(options->GetTakeInfo(static_cast<int>(i))->description.Buffer(),
                      there ? c.takes[i].second : std::string())
                << c.takes[i].first;
        }
        // From version 2000 on, a take whose file is not there reads its own block (empty here).
        EXPECT_TRUE(reader.Read(local.scene, options.get()));
        NZynNode* node = local.scene->GetRootNode()->FindChild("a", true, false);
        ASSERT_NE(node, nullptr);
        for (const auto& [take, fileName] : c.takes) {
            const bool there = !c.missing || fileName != "gone.tak";
            EXPECT_EQ(KeysOf(ChannelOf(node, take.c_str(), "T/X")).size(), there ? 3u : 0u) << take;
        }
        reader.FileClose();
    }
}

// A take file that stands beside the scene yet does not open (a folder, a pipe) is told by name in the status
// text for each take that names it, which reads its own block.
TEST_F(TakeReaderTest, UnreadableTakeFileIsTold) {
    NZynNode* a = source.Node("a", "walk", {{0.0, 1.0f}, {1.0, 2.0f}, {2.0, 3.0f}});
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"a folder", [](const std::string& path) { fs::create_directory(path); }},
        {"a pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folderName = folder.File("unreadable-" + std::to_string(index++));
        WriteTakesNamingFiles(folderName, {{"t1", "bad.tak"}, {"t2", "good.tak"}, {"t3", "bad.tak"}}, a);
        fs::remove(folderName + "/bad.tak");
        c.make(folderName + "/bad.tak");
        SceneHolder local;
        NReaderZyn reader(&local.manager, nullptr);
        ASSERT_TRUE(reader.OpenInput((folderName + "/scene.zyn").c_str()));
        std::unique_ptr<NStreamOptions> listed(reader.GetReadOptions(true));
        std::unique_ptr<NStreamOptionsZyn> options = AllFlagsOptions(listed.get());
        EXPECT_TRUE(reader.Read(local.scene, options.get()));
        NString status;
        reader.GetStatusText(status);
        const std::string text = status.Buffer();
        for (const char* take : {"t1", "t3"}) {
            EXPECT_NE(text.find("Take file bad.tak could not be read"), std::string::npos) << text;
            EXPECT_NE(text.find(std::string("take \"") + take + "\" was read from the scene file"),
                      std::string::npos)
                << text;
        }
        EXPECT_EQ(text.find("good.tak"), std::string::npos) << text;
        reader.FileClose();
    }
}

// A take file cut at every length from 0 to its size fails the read, naming the take file and where it ends:
// its take is never read from the scene's own block, nor left empty.
TEST_F(TakeReaderTest, CutTakeFileFailsTheReadNamingIt) {
    NZynNode* a = source.Node("a", "walk", {{0.0, 1.0f}, {1.0, 2.0f}, {2.0, 3.0f}});
    const std::string folderName = folder.File("cut");
    WriteTakesNamingFiles(folderName, {{"walk", "walk.tak"}}, a);
    // The take file holds the take of "Model::a" alone.
    const std::string takePath = folderName + "/walk.tak";
    ASSERT_TRUE(WriteSceneFile(
        takePath + ".zyn", {.kind = FileKind::Binary,
                            .version = 5800,
                            .body = [&](NZynFile& file) { TakeObject(file, "Model", "Model::a", a, "walk"); },
                            .summary = {},
                            .password = {}}));
    fs::rename(takePath + ".zyn", takePath);
    const Bytes whole = ReadAll(takePath);
    ASSERT_GT(whole.size(), 500u);
    SceneHolder local;
    // The read of the scene with the take file as it stands into the scene: whether it read, its code and
    // text.
    auto read = [&](NZynScene* scene) {
        NReaderZyn reader(&local.manager, nullptr);
        EXPECT_TRUE(reader.OpenInput((folderName + "/scene.zyn").c_str()));
        std::unique_ptr<NStreamOptions> listed(reader.GetReadOptions(true));
        std::unique_ptr<NStreamOptionsZyn> options = AllFlagsOptions(listed.get());
        const bool done = reader.Read(scene, options.get());
        std::string text = reader.GetLastErrorString() != nullptr ? reader.GetLastErrorString() : "";
        const int code = reader.GetLastErrorID();
        reader.FileClose();
        return std::make_tuple(done, code, text);
    };
    // The scene read whole, and its twin that no failed read is given: a failed read, which fails on its last
    // step, leaves the scene as the whole read left it (compared at every 64th length: the road is the same).
    NZynScene* twin = local.manager.CreateScene();
    ASSERT_TRUE(std::get<0>(read(twin)));
    ASSERT_TRUE(std::get<0>(read(local.scene)));
    for (size_t length = 0; length < whole.size(); ++length) {
        WriteAll(takePath, Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
        const auto [done, code, text] = read(local.scene);
        EXPECT_FALSE(done) << "cut at " << length;
        if (length % 64 == 0) {
            EXPECT_EQ(sceneequality::CompareScenes(twin, local.scene), std::vector<std::string>())
                << "cut at " << length;
        }
        EXPECT_EQ(code, NReader::ErrorFileCorrupted) << "cut at " << length << ": " << text;
        EXPECT_EQ(text.rfind("Take file walk.tak: File is corrupted: the file ends inside ", 0), 0u)
            << "cut at " << length << ": " << text;
        if (HasFailure()) {
            break;
        }
    }
}

// A text take file cut at every length from 0 to its size fails the read naming the take file and where it
// ends, or reads every key of the take, or says by name that the take has no animation from it: one cut
// just after the block of an object the scene does not hold (with and without its line end) holds no
// object of the scene, which is told; no length loses a node's keys unsaid.
TEST_F(TakeReaderTest, CutTextTakeFileIsToldAtEveryLength) {
    NZynNode* a = source.Node("a", "walk", {{0.0, 1.0f}, {1.0, 2.0f}, {2.0, 3.0f}});
    NZynNode* b = source.Node("b", "walk", {{0.0, 4.0f}, {2.0, 5.0f}});
    const std::string folderName = folder.File("cut");
    WriteTakesNamingFiles(folderName, {{"walk", "walk.tak"}}, a);
    // The take file holds the takes of "Model::b" (which the scene does not hold) and "Model::a", as a text.
    const std::string takePath = folderName + "/walk.tak";
    const Bytes whole = WriteTextTakeFile(takePath, [&](NZynFile& file) {
        TakeObject(file, "Model", "Model::b", b, "walk");
        TakeObject(file, "Model", "Model::a", a, "walk");
    });
    ASSERT_FALSE(whole.empty());
    SceneHolder local;
    auto read = [&]() { return ReadWalk(local, folderName, {"a"}); };
    {
        const auto [done, text, status, keys] = read();
        ASSERT_TRUE(done) << text;
        ASSERT_EQ(keys, 3u);
    }
    const std::string wholeText(whole.begin(), whole.end());
    const size_t afterB = wholeText.find("\n}\n", wholeText.find("Model: \"Model::b\"")) + 2;
    std::vector<size_t> silent;
    std::vector<size_t> toldNoObjectOfTheScene;
    int told = 0;
    for (size_t length = 0; length < whole.size(); ++length) {
        WriteAll(takePath, Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
        const auto [done, text, status, keys] = read();
        if (done) {
            if (status.find(
                    "Take file walk.tak ends before any object: take \"walk\" has no animation from it") !=
                std::string::npos) {
                ++told;
            } else if (status.find("Take file walk.tak holds no object of the scene: take \"walk\" has no "
                                   "animation from it") != std::string::npos) {
                toldNoObjectOfTheScene.push_back(length);
            } else if (keys != 3u) {
                silent.push_back(length);
            }
        } else if (text.rfind("Take file walk.tak: File is corrupted: the file ends ", 0) != 0) {
            ADD_FAILURE() << "cut at " << length << ": " << text;
        }
    }
    EXPECT_EQ(silent, std::vector<size_t>{});
    EXPECT_EQ(toldNoObjectOfTheScene, (std::vector<size_t>{afterB, afterB + 1}));
    EXPECT_GT(told, 0);
}

// A version-5 scene file's own block of a take names the objects animated in it, beside the take file that
// holds their curves. A text take file cut at any length fails naming where it ends, reads whole, or is told
// by name, never silent: cut just after the block of one object, it lacks another that the take's block in
// the scene file names, and the status text names it.
TEST_F(TakeReaderTest, TextTakeFileCutBetweenObjectsIsToldByTheScenesOwnTakeBlock) {
    NZynNode* a = source.Node("a", "walk", {{0.0, 1.0f}, {1.0, 2.0f}, {2.0, 3.0f}});
    NZynNode* c = source.Node("c", "walk", {{0.0, 4.0f}, {2.0, 5.0f}});
    const std::string folderName = folder.File("between");
    fs::create_directories(folderName);
    ASSERT_TRUE(WriteWalkSceneWithItsTakeFile(folderName, {{"Model::a", a}, {"Model::c", c}}));
    const std::string takePath = folderName + "/walk.tak";
    const Bytes whole = WriteTextTakeFile(takePath, [&](NZynFile& file) {
        // Named as other programs may: without "Model::".
        TakeObject(file, "Model", "a", a, "walk");
        TakeObject(file, "Model", "Model::c", c, "walk");
    });
    ASSERT_FALSE(whole.empty());
    SceneHolder local;
    auto read = [&]() { return ReadWalk(local, folderName, {"a", "c"}); };
    {
        const auto [done, text, status, keys] = read();
        ASSERT_TRUE(done) << text;
        EXPECT_EQ(status.find("Take file"), std::string::npos) << status;
        ASSERT_EQ(keys, 5u);
    }
    const std::string wholeText(whole.begin(), whole.end());
    const size_t afterA = wholeText.find("\n}\n", wholeText.find("Model: \"a\"")) + 2;
    const std::string lacksC = "Take file walk.tak lacks objects that take \"walk\" holds in the scene file "
                               "(Model::c): it may have been cut; their animation was not read";
    std::vector<size_t> silent;
    std::vector<size_t> toldLacking;
    for (size_t length = 0; length < whole.size(); ++length) {
        WriteAll(takePath, Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
        const auto [done, text, status, keys] = read();
        if (!done) {
            if (text.rfind("Take file walk.tak: File is corrupted: the file ends ", 0) != 0) {
                ADD_FAILURE() << "cut at " << length << ": " << text;
            }
        } else if (status.find(lacksC) != std::string::npos) {
            toldLacking.push_back(length);
        } else if (status.find("Take file walk.tak ") == std::string::npos && keys != 5u) {
            silent.push_back(length);
        }
    }
    EXPECT_EQ(silent, std::vector<size_t>{});
    EXPECT_EQ(toldLacking, (std::vector<size_t>{afterA, afterA + 1}));
}

// A file beside the scene under the take file's name that holds no take at all (words, bytes of another
// kind of file) is no take file: the take is read from the scene file's own block, and the status text says
// so, naming the file. Its name is quoted escaped.
TEST_F(TakeReaderTest, ATakeFileHoldingNoTakeLeavesTheTakeToTheScenesBlock) {
    NZynNode* a = source.Node("a", "walk", {{0.0, 5.0f}, {1.0, 6.0f}});
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"words", "hello world"},
        {"words and a line end", "hello world\n"},
        {"a page of another program", "<html>\n<body>hello</body>\n</html>\n"},
        {"bytes", std::string("\x01\x02\x03\r\n\x7f", 6)},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folderName = folder.File("notake-" + std::to_string(index++));
        fs::create_directories(folderName);
        ASSERT_TRUE(WriteWalkSceneWithItsTakeFile(folderName, {{"Model::a", a}}));
        WriteAll(folderName + "/walk.tak", Bytes(c.bytes.begin(), c.bytes.end()));
        SceneHolder local;
        const auto [done, text, status, keys] = ReadWalk(local, folderName, {"a"});
        EXPECT_TRUE(done) << text;
        EXPECT_EQ(keys, 2u);
        EXPECT_EQ(status, "Take file walk.tak holds no take: take \"walk\" was read from the scene file")
            << status;
    }
}

// A take file is read once however many takes name it: doubling the takes that name a large take file adds
// only what the takes themselves cost (reading the file for each take would double the time).
TEST_F(TakeReaderTest, ATakeFileNamedByEveryTakeIsReadOnce) {
    NZynNode* a = source.Node("a", "walk", {{0.0, 1.0f}, {1.0, 2.0f}});
    // The scene and its take file in folder "<kind>-<takes>".
    auto write = [&](const std::string& kind, int takes, int padding) {
        std::vector<std::pair<std::string, std::string>> named;
        for (int i = 0; i < takes; ++i) {
            named.emplace_back("t" + std::to_string(i), "shared.tak");
        }
        WriteTakesNamingFiles(folder.File(kind + "-" + std::to_string(takes)), named, a, padding);
    };
    // The scene of so many takes read whole, timed.
    auto readOf = [&](const std::string& kind) {
        return Timed([&, kind](int takes) {
            SceneHolder local;
            NReaderZyn reader(&local.manager, nullptr);
            ASSERT_TRUE(
                reader.OpenInput(folder.File(kind + "-" + std::to_string(takes) + "/scene.zyn").c_str()));
            std::unique_ptr<NStreamOptions> listed(reader.GetReadOptions(true));
            std::unique_ptr<NStreamOptionsZyn> options = AllFlagsOptions(listed.get());
            ASSERT_TRUE(reader.Read(local.scene, options.get()));
            reader.FileClose();
        });
    };
    const TimedWork read = readOf("padded");
    const TimedWork readPlain = readOf("plain");
    // The size is the take file's padding (its keys), raised until what the padded file costs a read of the
    // scene (over the same scene naming a file without padding) is long enough to measure, so that the file
    // and not the scene's own cost decides. The files are written off the clock, once a padding.
    const int base = 8;
    write("plain", base, 0);
    int written = 0;
    const TimedWork byPadding = [&](int padding) {
        if (padding != written) {
            write("padded", base, padding);
            written = padding;
        }
        return read(base) - readPlain(base);
    };
    const int runs = 5;
    // Paddings from 125,000 doubled up to 8,000,000 keys: one of 12,800,000 read in about a millisecond (its
    // keys are not read back), which measures nothing of the file.
    // In an optimizing build the largest padding can read in just under LeastRunSeconds: it is kept when the
    // file still costs the read far more than the scene's own part, which is what the doubling needs.
    const GrowthBudget budget;
    const SizeFound found = FindSizeForMeasure(byPadding, 125000, 8000000, runs, budget);
    const int padding = found.n;
    if (found.seconds < LeastRunSeconds && !budget.Spent()) {
        double plain = 1e30;
        for (int run = 0; run < runs; ++run) {
            plain = std::min(plain, readPlain(base));
        }
        if (found.seconds < 10 * plain) {
            FailShortRuns("take file padding", padding, found.seconds);
        }
    }
    if (padding != written) {
        write("padded", base, padding);
    }
    write("padded", 2 * base, padding);
    // Doubling the takes that name the one file: well below the 2 of a file read for each take.
    const double limit = 1.5;
    double lowest = 1e30;
    HoldsInOneOfRounds(
        [&] {
            lowest = std::min(
                lowest, MeasureDoubling("takes naming one take file", read, base, runs, budget).Ratio());
            return lowest < limit;
        },
        GrowthRounds, budget);
    EXPECT_LT(lowest, limit);
}

// The descriptors this process holds open.
int OpenDescriptors() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// The descriptors this process holds open on take files (names ending in ".tak").
int OpenTakeFileDescriptors() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code failed;
        const std::string target = fs::read_symlink(entry.path(), failed).string();
        if (!failed && target.size() > 4 && target.compare(target.size() - 4, 4, ".tak") == 0) {
            ++count;
        }
    }
    return count;
}

// A status owner that counts the process's open descriptors, and those on take files, at each status a read
// tells it.
class DescriptorWatch : public NIOBase {
public:
    explicit DescriptorWatch(NZynObjectManager* manager) : NIOBase(manager) {}
    void ReportStatus(int, const char*, const char*, float) override {
        most = std::max(most, OpenDescriptors());
        mostTakeFiles = std::max(mostTakeFiles, OpenTakeFileDescriptors());
        ++reports;
    }
    int most = 0;
    int mostTakeFiles = 0;
    int reports = 0;
};

// Takes "t0" ... naming files "f0.tak" ... "f<files - 1>.tak" in turn, twice over.
std::vector<std::pair<std::string, std::string>> TwoRoundsOfTakes(int files) {
    std::vector<std::pair<std::string, std::string>> takes;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < files; ++i) {
            takes.emplace_back("t" + std::to_string(round * files + i), "f" + std::to_string(i) + ".tak");
        }
    }
    return takes;
}

// Many take files, each named by two takes far apart: every take reads its file, while at most eight take
// files are open at any time, the limit reached (the others closed and opened again when named next).
TEST_F(TakeReaderTest, Version5TakesNamingManyTakeFilesKeepFewOpen) {
    NZynNode* a = source.Node("a", "walk", {{0.0, 1.0f}, {1.0, 2.0f}, {2.0, 3.0f}});
    constexpr int Files = 200;
    const std::vector<std::pair<std::string, std::string>> takes = TwoRoundsOfTakes(Files);
    const std::string folderName = folder.File("many");
    WriteTakesNamingFiles(folderName, takes, a);
    SceneHolder local;
    DescriptorWatch watch(&local.manager);
    const int before = OpenDescriptors();
    {
        NReaderZyn reader(&local.manager, &watch);
        ASSERT_TRUE(reader.OpenInput((folderName + "/scene.zyn").c_str()));
        std::unique_ptr<NStreamOptions> read(reader.GetReadOptions(true));
        std::unique_ptr<NStreamOptionsZyn> options = AllFlagsOptions(read.get());
        ASSERT_EQ(options->GetTakeInfoCount(), 2 * Files);
        for (int i = 0; i < 2 * Files; ++i) {
            EXPECT_EQ(options->GetTakeInfo(i)->description.Buffer(), takes[static_cast<size_t>(i)].second);
        }
        EXPECT_TRUE(reader.Read(local.scene, options.get()));
        reader.FileClose();
    }
    // The scene file, a bounded few take files and a margin.
    EXPECT_GE(watch.reports, 2 * Files);
    EXPECT_LE(watch.most - before, 24);
    EXPECT_EQ(watch.mostTakeFiles, 8);
    EXPECT_LE(OpenDescriptors(), before);
    NZynNode* node = local.scene->GetRootNode()->FindChild("a", true, false);
    ASSERT_NE(node, nullptr);
    for (const auto& [take, fileName] : takes) {
        EXPECT_EQ(KeysOf(ChannelOf(node, take.c_str(), "T/X")).size(), 3u) << take;
    }
}

// A status owner that changes a file when the read tells that it retrieves a take of that name.
class ChangeAtTake : public NIOBase {
public:
    ChangeAtTake(NZynObjectManager* manager, std::string take, std::function<void()> change)
        : NIOBase(manager), take(std::move(take)), change(std::move(change)) {}
    void ReportStatus(int, const char* text, const char*, float) override {
        if (text != nullptr && std::string(text) == "Retrieving take " + take && change) {
            change();
            change = nullptr;
        }
    }

private:
    std::string take;
    std::function<void()> change;
};

// Ten take files, each named by two takes far apart, so that the first is closed for room and opened again:
// a take file replaced, changed, deleted, made a pipe or a folder in between fails the read naming it, so
// that one read never takes two versions of it; left alone, it reads.
TEST_F(TakeReaderTest, TakeFileChangedWhileClosedForRoomFailsTheRead) {
    NZynNode* a = source.Node("a", "walk", {{0.0, 1.0f}, {1.0, 2.0f}, {2.0, 3.0f}});
    constexpr int Files = 10;
    const std::vector<std::pair<std::string, std::string>> takes = TwoRoundsOfTakes(Files);
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
        bool read;
    };
    const Case cases[] = {
        {"left alone", [](const std::string&) {}, true},
        {"replaced by another",
         [](const std::string& path) {
             fs::copy_file(path, path + ".new");
             fs::rename(path + ".new", path);
         },
         false},
        {"grown in place",
         [](const std::string& path) { std::ofstream(path, std::ios::app | std::ios::binary) << "x"; },
         false},
        // The same bytes written over the file, its size and modification time kept (as "cp -p" or
        // "rsync --inplace -t" leave it): only its change time moved.
        {"rewritten in place with its old modification time",
         [](const std::string& path) {
             struct stat before {};
             ASSERT_EQ(::stat(path.c_str(), &before), 0);
             const Bytes bytes = ReadAll(path);
             const int descriptor = ::open(path.c_str(), O_WRONLY);
             ASSERT_GE(descriptor, 0);
             EXPECT_EQ(::pwrite(descriptor, bytes.data(), bytes.size(), 0),
                       static_cast<ssize_t>(bytes.size()));
             const timespec times[2] = {before.st_atim, before.st_mtim};
             EXPECT_EQ(::futimens(descriptor, times), 0);
             ::close(descriptor);
             struct stat after {};
             ASSERT_EQ(::stat(path.c_str(), &after), 0);
             EXPECT_EQ(after.st_ino, before.st_ino);
             EXPECT_EQ(after.st_size, before.st_size);
             EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
             EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
         },
         false},
        // Other bytes of its size written over it and a modification time set, on a file system whose change
        // time did not move with them: only its modification time tells.
        {"rewritten in place within its change time's grain",
         [](const std::string& path) {
             struct stat before {};
             ASSERT_EQ(::stat(path.c_str(), &before), 0);
             frozenChangeTime.inode = before.st_ino;
             frozenChangeTime.change = before.st_ctim;
             Bytes bytes = ReadAll(path);
             ASSERT_FALSE(bytes.empty());
             bytes.back() = static_cast<char>(bytes.back() ^ 1);
             const int descriptor = ::open(path.c_str(), O_WRONLY);
             ASSERT_GE(descriptor, 0);
             EXPECT_EQ(::pwrite(descriptor, bytes.data(), bytes.size(), 0),
                       static_cast<ssize_t>(bytes.size()));
             timespec times[2] = {before.st_atim, before.st_mtim};
             times[1].tv_sec += 1;
             EXPECT_EQ(::futimens(descriptor, times), 0);
             ::close(descriptor);
         },
         false},
        {"deleted", [](const std::string& path) { fs::remove(path); }, false},
        {"made a pipe",
         [](const std::string& path) {
             fs::remove(path);
             ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
         },
         false},
        {"made a folder",
         [](const std::string& path) {
             fs::remove(path);
             fs::create_directory(path);
         },
         false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folderName = folder.File("changed-" + std::to_string(index++));
        WriteTakesNamingFiles(folderName, takes, a);
        SceneHolder local;
        // While take t9 is read, f0.tak has been closed to make room for the ninth take file.
        ChangeAtTake watch(&local.manager, "t9", [&] { c.change(folderName + "/f0.tak"); });
        NReaderZyn reader(&local.manager, &watch);
        ASSERT_TRUE(reader.OpenInput((folderName + "/scene.zyn").c_str()));
        std::unique_ptr<NStreamOptions> listed(reader.GetReadOptions(true));
        std::unique_ptr<NStreamOptionsZyn> options = AllFlagsOptions(listed.get());
        frozenChangeTime.reported = 0;
        EXPECT_EQ(reader.Read(local.scene, options.get()), c.read);
        if (!c.read) {
            EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorFileNotOpened);
            EXPECT_STREQ(reader.GetLastErrorString(),
                         "Take file f0.tak changed or could no longer be read while the scene was read");
        }
        // The reader saw the frozen change time where the case froze it.
        EXPECT_EQ(frozenChangeTime.inode != 0, frozenChangeTime.reported > 0);
        frozenChangeTime = FrozenChangeTime();
        reader.FileClose();
    }
}

// ---- Caps, damaged files and seeds ----

TEST_F(TakeReaderTest, BakingStopsAtTheReadersSampleCap) {
    // A ten-second warp: 300 samples at the default period.
    const std::string path = Write(WarpedTake(source, {{0.0, 0.0f, NFCurveKey::InterpolationLinear},
                                                       {10.0, 2.0f, NFCurveKey::InterpolationLinear}}));
    struct Case {
        int64_t cap;
        bool baked;
    };
    for (const Case& test : {Case{299, false}, Case{301, true}}) {
        SCOPED_TRACE(test.cap);
        NReaderZyn::Limits limits;
        limits.maxBakeSamples = test.cap;
        ASSERT_TRUE(Read(path, true, {}, limits).read);
        NFCurveNode* t = ChannelOf(Node("a"), "t", "T");
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetTimeWarpNode() == nullptr, test.baked);
        EXPECT_EQ(KeysOf(t->Find("X")).size(), test.baked ? 300u : 3u);
    }
}

// Images with takes, warps, layers, characters and nested character poses.
std::vector<Bytes> TakeSeedImages(const TempFolder& folder, CurveSource& source) {
    std::vector<Bytes> seeds;
    SceneFileRecipe recipe;
    recipe.body = WarpedTake(source, {{0.0, 0.0f}, {1.0, 2.0f}});
    const std::string path = folder.File("takes-seed.zyn");
    EXPECT_TRUE(WriteSceneFile(path, recipe));
    seeds.push_back(ReadAll(path));
    seeds.push_back(BinaryImage(
        [](NZynFile& file) {
            Block(file, "Model", {std::string("Model::m")}, [] {});
            Block(file, "MARKERSET", {}, [&] {
                Block(file, "MARKER", {}, [&] {
                    Field(file, "NODEINDEX", {9});
                    Field(file, "MODEL", {std::string("m")});
                });
            });
            Block(file, "ACTOR", {}, [&] { Field(file, "NODESCALE", {2.0, 2.0, 2.0}); });
            Block(file, "CHARACTER", {}, [&] {
                Block(file, "BASE", {}, [&] {
                    Block(file, "LINK", {std::string("")}, [&] { Field(file, "MODEL", {std::string("m")}); });
                });
                Block(file, "FILTERSET", {}, [&] {
                    Block(file, "PARAM", {}, [&] { Field(file, "NAME", {std::string("ChestTOffset")}); });
                });
                Block(file, "GA_CONTROLSET", {}, [&] { Field(file, "TYPE", {1}); });
            });
            Block(file, "SceneGenericPersistence", {}, [&] {
                Block(file, "Pose", {std::string("outer")}, [&] {
                    Field(file, "Type", {std::string("CharacterPose")});
                    Block(file, "PoseScene", {}, [&] {
                        Block(file, "Model", {std::string("Model::inner")}, [] {});
                        Block(file, "SceneGenericPersistence", {}, [&] {
                            Block(file, "Pose", {std::string("inner")}, [&] {
                                Field(file, "Type", {std::string("CharacterPose")});
                                Block(file, "PoseScene", {},
                                      [&] { Block(file, "Model", {std::string("Model::deep")}, [] {}); });
                            });
                        });
                    });
                });
            });
            Block(file, "ShadowPlanes", {}, [&] {
                Field(file, "Count", {2});
                Field(file, "Plane", {1.0, 2.0, 3.0, 0.0, 1.0, 0.0, 1});
            });
        },
        false, 5800));
    return seeds;
}

TEST_F(TakeReaderTest, EveryPrefixOfTheTakeSeedsGivesAnErrorOrAScene) {
    std::vector<Bytes> seeds = TakeSeedImages(folder, source);
    for (const Bytes& seed : seeds) {
        NZynSceneFileCheckStats whole;
        ASSERT_TRUE(CheckSceneFileImage(seed.data(), seed.size(), {}, &whole));
        EXPECT_TRUE(whole.read);
        for (size_t length = 0; length < seed.size(); ++length) {
            CheckSceneFileImage(seed.data(), length, {}, nullptr);
            ASSERT_EQ(GetTimeWarpRegistry(), nullptr) << length;
        }
    }
}

// The fuzz target's seeds with takes read whole, and the corpus the fuzz scripts use holds them.
TEST_F(TakeReaderTest, TakeFuzzSeedsAreInTheCorpus) {
    CheckReaderFuzzSeeds("takes", TakeSeedImages(folder, source));
}

} // namespace
