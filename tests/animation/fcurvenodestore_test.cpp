// Persistence of curve-node trees: the stored field layout, channel matching and skipping, layer chains and
// time-warp ids, round trips in binary and ASCII sections of versions 6000 and 2000, hostile files, and every
// prefix of a take image.
#include "animation/animationlayer.h"
#include "animation/timewarp.h"
#include "common/zynimages.h"
#include "fcurvenodetesting.h"
#include "foundation/sortedmap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace zyn;

using namespace nodetesting;

namespace {

// The version field decides more than the file header: the round-trip tests compare key times
// exactly above 2000 and allow one tick of difference at 2000. The name serves the test traces and
// the corpus file names.
struct Format {
    const char* name;
    bool binary;
    int version;
};

// Several tests pick entries by position, so the order is part of the contract. Formats[1] must
// stay an ASCII one, because the layout tests search its image as plain text, and Formats[0] and
// Formats[1] must both stay at version 6000.
const Format Formats[] = {
    {"binary 6000", true, 6000},
    {"ascii 6000", false, 6000},
    {"binary 2000", true, 2000},
    {"ascii 2000", false, 2000},
};

// Runs the write callback against a writer that exists only during the call, so a test that wants
// the writer's result or error code has to copy it out inside the callback. An ASCII image also
// needs a header line that agrees with the version: 6000 gets the 6.0.0 line, 2000 the 2.0.0 line.
Bytes Image(const Format& format, const std::function<void(NZynFile&)>& write) {
    if (format.binary) {
        return BinaryImage(write, false, format.version);
    }
    return AsciiImage(write, format.version >= 6000 ? "; ZYN 6.0.0 project file" : "; ZYN 2.0.0 project file",
                      format.version);
}

// The pointer is a number in disguise and is never dereferenced here. Id 1 becomes the pointer
// value 1, the form under which a stored TimeWarpID of 1 finds its node in the registry map.
void* Key(int id) {
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(id));
}

// Time-warp nodes held for a test: each is kept alive by a holder node's link, so that read nodes linking
// it may come and go; the registry is set while the scope lives.
struct WarpSet {
    // Holds the owners. The warps vector and the map below carry plain pointers, which stay good
    // only as long as these holders keep their links.
    std::vector<NodePtr> holders;
    std::vector<NFCurveNode*> warps;
    NPointerMap map;

    // Warp i maps second 2 to 2 + i, so warp 0 leaves time as it is at its keys and warp 1
    // stretches 2 to 3. Ids start at 1: warps[0] is registered as id 1 and warps[1] as id 2, which
    // is how the hand-written TimeWarpID fields below name them.
    explicit WarpSet(int count) {
        for (int i = 0; i < count; ++i) {
            NFCurveNode* warp =
                MakeLeaf("TimeWarp", {{0.0, 0.0f}, {2.0, 2.0f + static_cast<float>(i)}}).release();
            holders.push_back(MakeLeaf("Holder", {}));
            EXPECT_TRUE(holders.back()->SetTimeWarpNode(warp));
            warps.push_back(warp);
            map.Add(Key(i + 1), warp);
        }
        // The registry gets the address of this object's own map, so a WarpSet must stay where it
        // was built. Two of them must not overlap in time either, since the destructor sets the
        // registry to null and not back to an earlier map.
        SetTimeWarpRegistry(&map);
    }
    // The destructor body runs before the members are destroyed, so the registry has let go of the
    // map by the time the map and the holders go away.
    ~WarpSet() { SetTimeWarpRegistry(nullptr); }
};

// The curve of every leaf, in tree order.
std::vector<NFCurve*> StoredLeafCurves(NFCurveNode* node) {
    std::vector<NFCurve*> out;
    // The lambda has to be held in a std::function captured by reference so that it can call
    // itself. It follows children but not layers, so callers that want the layers' curves walk the
    // chain themselves, and a leaf without a curve adds a null entry.
    std::function<void(NFCurveNode*)> walk = [&](NFCurveNode* n) {
        if (n->GetChildCount() == 0) {
            out.push_back(n->FCurveGet());
        }
        for (int i = 0; i < n->GetChildCount(); ++i) {
            walk(n->GetChild(i));
        }
    };
    walk(node);
    return out;
}

// The seed makes each curve recognisable. Seed 3 gives default 1.5, key values 4.0, -2.0 and 10.5,
// and a blue of 0.1875. These are multiples of a half or a sixteenth, which a float holds exactly,
// so the comparisons after a round trip can ask for equality.
void KeyCurve(NFCurve* curve, int seed) {
    curve->SetValue(0.5f * static_cast<float>(seed));
    curvetesting::AddKeys(*curve,
                          {{0.0, 1.0f + static_cast<float>(seed)},
                           {0.5, -2.0f, NFCurveKey::InterpolationLinear, 0},
                           {1.5, 3.5f * static_cast<float>(seed), NFCurveKey::InterpolationConstant, 0}});
    curve->SetPostExtrapolation(NFCurve::ExtrapolationRepetition);
    curve->SetPostExtrapolationCount(3);
    curve->SetColor(0.25f, 0.5f, static_cast<float>(seed) / 16.0f);
}

// A take's object tree: translation with two layers, rotation with a rotation layer, scaling, a curve leaf
// with a user name and a time warp, and a rotation whose "X" child carries the warp of its parent.
NodePtr BuildTake(const WarpSet& warps) {
    // The root owns what is added to it, so the plain pointers below stay valid for as long as the
    // returned tree does.
    NodePtr root(NFCurveNode::Create("Take", nullptr, NFCurveNode::LayerAdditive, 0));
    NFCurveNode* t = NFCurveNode::CreateForDataType(FindDataType("Lcl Translation"), "Lcl Translation");
    NFCurveNode* r = NFCurveNode::CreateForDataType(FindDataType("Lcl Rotation"), "Lcl Rotation");
    NFCurveNode* s = NFCurveNode::CreateForDataType(FindDataType("Lcl Scaling"), "Lcl Scaling");
    NFCurveNode* intensity =
        NFCurveNode::Create("Intensity", FindDataType("Number"), NFCurveNode::LayerAdditive, 0);
    intensity->SetUserName("Brightness");
    intensity->FCurveSet(NFCurve::Create(), true);
    // The seeding loop further down writes through each leaf's curve without a null check, so the
    // leaves must have their curves first. Intensity has no children and was given its curve by
    // hand above.
    for (NFCurveNode* node : {t, r, s}) {
        node->EnsureLeafCurves();
        root->AddChild(node);
    }
    root->AddChild(intensity);
    // The ids have gaps and differ from node to node (1 and 4, 2, 3), so a reader that renumbered
    // layers instead of reading their ids would fail the comparison.
    t->AddLayer(1);
    t->AddLayer(4);
    r->AddLayer(2);
    s->AddLayer(3);
    // The seed runs on across nodes and layers and is never reset, so no two curves have the same
    // default. A curve read back into the wrong channel or layer therefore shows up as a
    // difference.
    int seed = 1;
    for (NFCurveNode* node : {t, r, s, intensity}) {
        for (NFCurveNode* layer = node; layer != nullptr; layer = layer->GetNextLayer()) {
            for (NFCurve* curve : StoredLeafCurves(layer)) {
                KeyCurve(curve, seed++);
            }
        }
    }
    // Uses warps 0 and 1, so the caller's WarpSet must hold at least two.
    EXPECT_TRUE(intensity->SetTimeWarpNode(warps.warps[0]));
    EXPECT_TRUE(r->SetTimeWarpNode(warps.warps[1]));
    return root;
}

// The assertions are also guards. The first leaves the function when just one of the curves is
// null, so b needs no check after a has been tested, and the key count must agree before the loop
// indexes both curves. A failed assertion leaves this function only; the caller's comparison goes
// on.
void ExpectSameCurve(const NFCurve* a, const NFCurve* b, bool color, NTime tolerance,
                     const std::string& what) {
    ASSERT_EQ(a == nullptr, b == nullptr) << what;
    if (a == nullptr) {
        return;
    }
    EXPECT_EQ(b->GetValue(), a->GetValue()) << what;
    ASSERT_EQ(b->KeyGetCount(), a->KeyGetCount()) << what;
    for (int i = 0; i < a->KeyGetCount(); ++i) {
        const NFCurveKey& x = a->KeyAt(i);
        const NFCurveKey& y = b->KeyAt(i);
        // The distance is taken in ticks and without sign, so with a tolerance of 0 the times must
        // be identical, and with 1 a key may lie one tick to either side.
        EXPECT_LE(std::llabs((x.GetTime() - y.GetTime()).GetTicks()), tolerance.GetTicks())
            << what << " key " << i;
        EXPECT_EQ(x.GetValue(), y.GetValue()) << what << " key " << i;
        EXPECT_EQ(x.GetFlags(), y.GetFlags()) << what << " key " << i;
    }
    EXPECT_EQ(b->GetPostExtrapolation(), a->GetPostExtrapolation()) << what;
    EXPECT_EQ(b->GetPostExtrapolationCount(), a->GetPostExtrapolationCount()) << what;
    float r1 = 0, g1 = 0, b1 = 0, r2 = 0, g2 = 0, b2 = 0;
    a->GetColor(r1, g1, b1);
    b->GetColor(r2, g2, b2);
    if (color) {
        EXPECT_EQ(std::vector<float>({r1, g1, b1}), std::vector<float>({r2, g2, b2})) << what;
    }
}

// Names, user names, layer ids and types, time warps, curves, children and layers.
void ExpectSameTree(const NFCurveNode* a, const NFCurveNode* b, bool color, NTime tolerance,
                    bool layer = false) {
    // The layer flag is handed down to the children and set for the next layer, so a failure
    // message tells a layer's "X" from the base node's "X", which share one name.
    std::string what = std::string(a->GetName()) + (layer ? " (layer)" : "");
    EXPECT_STREQ(b->GetName(), a->GetName()) << what;
    EXPECT_STREQ(b->GetUserName(), a->GetUserName()) << what;
    EXPECT_EQ(b->GetLayerId(), a->GetLayerId()) << what;
    EXPECT_EQ(b->GetLayerType(), a->GetLayerType()) << what;
    // Compares pointers, not contents: both trees find their warps through the same registry, so
    // equal ids must lead to the very same node.
    EXPECT_EQ(b->GetTimeWarpNode(), a->GetTimeWarpNode()) << what;
    // Colour is compared on base nodes only; inside a layer the flag is off whatever the caller
    // asked for.
    ExpectSameCurve(a->FCurveGet(), b->FCurveGet(), color && !layer, tolerance, what);
    ASSERT_EQ(b->GetChildCount(), a->GetChildCount()) << what;
    for (int i = 0; i < a->GetChildCount(); ++i) {
        ExpectSameTree(a->GetChild(i), b->GetChild(i), color, tolerance, layer);
    }
    ASSERT_EQ(b->GetNextLayer() == nullptr, a->GetNextLayer() == nullptr) << what;
    if (a->GetNextLayer() != nullptr) {
        // A read layer must point at the base of its own chain. Comparing with b's own base, not
        // with a's, checks the links inside the tree that was read.
        EXPECT_EQ(b->GetNextLayer()->GetBaseLayer(), b->GetBaseLayer()) << what;
        ExpectSameTree(a->GetNextLayer(), b->GetNextLayer(), color, tolerance, true);
    }
}

// Stores each child of the root as the scene writers do, or with every name.
void StoreChildren(NZynFile& file, NFCurveNode* root, bool asSceneWriter) {
    // The one flag feeds two arguments of Store: the third, which shortens "Lcl Translation" to
    // "T", and the fourth, which leaves out user names. With false, both the full names and the
    // user names are in the file, which is what rebuilding a tree from nothing needs.
    for (int i = 0; i < root->GetChildCount(); ++i) {
        root->GetChild(i)->Store(file, false, asSceneWriter, asSceneWriter, "Channel", true, false);
    }
}

// Answers false when the image is refused on opening. The prefix and deep-nesting tests accept
// that as a proper end for a damaged image; the other tests assert true.
bool Open(NZynFile& file, const Bytes& image) {
    return file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr);
}

// Writes one field with a block filled by body.
void Block(NZynFile& f, const char* name, const char* text, const std::function<void()>& body) {
    // The calls must stay paired in this order: the text comes before the block opens, and the
    // block closes before the field ends. The body runs between the two, so a Block called inside
    // it becomes a nested field.
    f.FieldWriteBegin(name);
    f.FieldWriteS(text);
    f.FieldWriteBlockBegin();
    body();
    f.FieldWriteBlockEnd();
    f.FieldWriteEnd();
}

// Writes whatever number it is given, so the hostile tests can store counts, layer ids and warp
// ids that Store would not produce from a sound tree.
void IntField(NZynFile& f, const char* name, int value) {
    f.FieldWriteBegin(name);
    f.FieldWriteI(value);
    f.FieldWriteEnd();
}

// The file gets a double while the curve answers a float, so the tests use values that a float
// holds exactly, such as 7.0 or 99999.
void DefaultField(NZynFile& f, double value) {
    f.FieldWriteBegin("Default");
    f.FieldWriteD(value);
    f.FieldWriteEnd();
}

// Reads every top-level channel (with colour) and answers the roots.
std::vector<NodePtr> ReadAll(NZynFile& file) {
    std::vector<NodePtr> roots;
    // A null answer ends the loop, and an image with no channel gives an empty vector. Each node
    // is handed to a NodePtr at once, so the caller owns the trees.
    while (NFCurveNode* node = NFCurveNode::ReadTopLevelChannel(file, false, true)) {
        roots.emplace_back(node);
    }
    return roots;
}

// MergeLayers on every layered node of the tree, over at most two seconds of its keys.
void MergeEveryLayeredNode(NFCurveNode* node) {
    if (node->GetNextLayer() != nullptr) {
        NTime start;
        NTime stop;
        // A tree without keys has no span, so the merge runs over the single time 0 instead of
        // over unset times.
        if (!node->KeySpan(start, stop)) {
            start = 0;
            stop = 0;
        }
        // Two seconds at 30 samples a second is about 60 samples, so a node with keys very far
        // apart can still be merged quickly.
        if (stop - start > curvetesting::Seconds(2.0)) {
            stop = start + curvetesting::Seconds(2.0);
        }
        // The answer is not checked: the callers want to know that the merge gets through trees
        // read from damaged files, whatever it decides about them.
        MergeLayers(node, nullptr, 0, LayerMergeReplaceTarget, start, stop, NTime(NTime::TicksPerSecond / 30),
                    nullptr, nullptr, true, nullptr);
        double values[64];
        // The buffer holds 64 values, and a node read from a file may have far more channels, so
        // wider nodes are not evaluated here.
        if (node->GetValueCount() <= 64) {
            node->EvaluateEx(values, start, nullptr, false);
        }
    }
    for (int i = 0; i < node->GetChildCount(); ++i) {
        MergeEveryLayeredNode(node->GetChild(i));
    }
}

// Ids must rise strictly, beginning with the node's own: 0, 2, 4 passes, and 0, 2, 2 fails at the
// second step. A node without layers passes. The node itself must not be null.
bool IdsRise(const NFCurveNode* node) {
    for (const NFCurveNode* l = node; l->GetNextLayer() != nullptr; l = l->GetNextLayer()) {
        if (l->GetNextLayer()->GetLayerId() <= l->GetLayerId()) {
            return false;
        }
    }
    return true;
}

} // namespace

// ---- Layout ----

TEST(NFCurveNodeStoreTest, ShortNamesUserNamesAndLayerFields) {
    // The node starts with its full name, so finding "T" in the text shows that Store shortened
    // it. There is no UserName field at this point because the display name still equals the name.
    NodePtr t(NFCurveNode::CreateForDataType(FindDataType("Lcl Translation"), "Lcl Translation"));
    t->EnsureLeafCurves();
    t->AddLayer(2);
    t->GetNextLayer()->SetLayerType(NFCurveNode::LayerMultiplicative);
    Bytes image =
        Image(Formats[1], [&](NZynFile& f) { t->Store(f, false, true, false, "Channel", true, false); });
    std::string text(image.begin(), image.end());
    EXPECT_NE(text.find("Channel: \"T\""), std::string::npos) << text;
    EXPECT_EQ(text.find("UserName"), std::string::npos) << text;
    // The layer shares the node's names.
    EXPECT_NE(text.find("LayerChannel: \"T\""), std::string::npos) << text;
    EXPECT_NE(text.find("LayerID: 2"), std::string::npos) << text;
    EXPECT_NE(text.find("LayerType: 3"), std::string::npos) << text;
    // The base layer's own type is 1 (translation), its id 0: only "LayerType" for it.
    EXPECT_EQ(text.find("LayerID: 0"), std::string::npos) << text;
    EXPECT_NE(text.find("LayerType: 1"), std::string::npos) << text;

    // Once the display name is set apart, it is stored or left out by the fourth argument of Store
    // alone: the two calls below differ in nothing else.
    t->SetUserName("Move");
    text = std::string();
    image = Image(Formats[1], [&](NZynFile& f) { t->Store(f, false, false, false, "Channel", true, false); });
    text.assign(image.begin(), image.end());
    EXPECT_NE(text.find("UserName: \"Move\""), std::string::npos) << text;
    image = Image(Formats[1], [&](NZynFile& f) { t->Store(f, false, false, true, "Channel", true, false); });
    text.assign(image.begin(), image.end());
    EXPECT_EQ(text.find("UserName"), std::string::npos) << text;
}

TEST(NFCurveNodeStoreTest, DefaultsOnlyWritesNoKeysAndNoLayers) {
    // Gives the node a layer and keyed curves, so that their absence from the text comes from the
    // second argument of Store and not from there being nothing to write. The search for "Key"
    // covers KeyVer and KeyCount as well.
    NodePtr t = MakeChannelNode("T", "Lcl Translation", {1, 2, 3});
    t->AddLayer(1);
    for (NFCurve* curve : StoredLeafCurves(t.get())) {
        KeyCurve(curve, 2);
    }
    Bytes image =
        Image(Formats[1], [&](NZynFile& f) { t->Store(f, true, true, true, "Channel", true, false); });
    std::string text(image.begin(), image.end());
    EXPECT_EQ(text.find("Key"), std::string::npos) << text;
    EXPECT_EQ(text.find("LayerChannel"), std::string::npos) << text;
    EXPECT_NE(text.find("Default"), std::string::npos) << text;
}

// A layer chain deeper than the blocks a file can hold is refused before anything is written; one at the
// limit is written and reads back whole, in both encodings.
TEST(NFCurveNodeStoreTest, ALayerChainDeeperThanAFileHoldsIsRefusedWhole) {
    // A chain takes one nested block for the channel and one for each layer, so it fits when
    // layers + 1 is at most room. With room - 1 layers it fills the limit exactly; with room
    // layers it is one block too deep.
    const int room = ZynFormat::MaxRecordLevels - 1;
    for (const Format& format : {Formats[0], Formats[1]}) {
        for (int layers : {room - 1, room, room + 50}) {
            SCOPED_TRACE(std::string(format.name) + ", " + std::to_string(layers) + " layers");
            NodePtr node = MakeLeaf("T", {{0.0, 1.0f}, {1.0, 2.0f}});
            for (int id = 1; id <= layers; ++id) {
                node->AddLayer(id);
            }
            // Starts at a value that Store is not expected to answer here, so a callback that
            // never ran could not pass for success (0) or refusal (1).
            int result = -1;
            int code = 0;
            Bytes image = Image(format, [&](NZynFile& f) {
                result = node->Store(f, false, false, false, "Channel", true, false);
                // Read here because f belongs to the image builder and is gone once Image returns.
                // A code of -1 means that no error was recorded.
                code = f.GetLastErrorID();
            });
            std::string text(image.begin(), image.end());
            if (layers + 1 > room) {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(code, NZynFile::ErrorInvalidData);
                EXPECT_EQ(text.find("Channel"), std::string::npos);
                continue;
            }
            EXPECT_EQ(result, 0);
            EXPECT_EQ(code, -1);
            NodePtr back(NFCurveNode::Create("T", nullptr, NFCurveNode::LayerAdditive, 0));
            NZynFile file;
            ASSERT_TRUE(Open(file, image));
            EXPECT_EQ(back->Retrieve(file, false, true, true), 0);
            EXPECT_EQ(file.GetLastErrorID(), -1);
            int count = 0;
            for (NFCurveNode* layer = back->GetNextLayer(); layer != nullptr; layer = layer->GetNextLayer()) {
                ++count;
            }
            EXPECT_EQ(count, layers);
        }
    }
}

// ---- Matching ----

TEST(NFCurveNodeStoreTest, ShortTransformNameMatchesByDataType) {
    for (const Format& format : Formats) {
        SCOPED_TRACE(format.name);
        NodePtr source(NFCurveNode::CreateForDataType(FindDataType("Lcl Translation"), "Lcl Translation"));
        source->EnsureLeafCurves();
        // Keys go to the second axis only, so the three keys found at index 1 afterwards also show
        // that the axes were matched to the right children.
        KeyCurve(StoredLeafCurves(source.get())[1], 3);
        Bytes image =
            Image(format, [&](NZynFile& f) { source->Store(f, false, true, true, "Channel", true, false); });
        NodePtr parent(NFCurveNode::Create("Object", nullptr, NFCurveNode::LayerAdditive, 0));
        // Named "Position" so that the stored "T" cannot match by name; the translation data type
        // is the only thing left to match on. A miss would show at once, since the read may create
        // channels and the parent would then have two children.
        NFCurveNode* existing = NFCurveNode::CreateForDataType(FindDataType("Lcl Translation"), "Position");
        existing->EnsureLeafCurves();
        parent->AddChild(existing);
        NZynFile file;
        ASSERT_TRUE(Open(file, image));
        EXPECT_EQ(NFCurveNode::ReadChannel(file, parent.get(), false, true, true), existing);
        EXPECT_EQ(parent->GetChildCount(), 1);
        EXPECT_EQ(StoredLeafCurves(existing)[1]->KeyGetCount(), 3);
        EXPECT_EQ(existing->GetLayerType(), NFCurveNode::LayerAdditiveTranslation);
    }
}

TEST(NFCurveNodeStoreTest, ParenthesisedSuffixMatchesTheShorterName) {
    struct Case {
        const char* stored;
        bool matches;
    };
    // Read together, the rows give the rule: letter case does not count, and a suffix in
    // parentheses is dropped along with none, one or two spaces before it. Three spaces are too
    // many, and a name that is nothing but the parenthesised part has no shorter name to match.
    const Case cases[] = {{"Intensity (percent)", true}, {"Intensity  (percent)", true},
                          {"Intensity(percent)", true},  {"Intensity   (x)", false},
                          {"(Intensity)", false},        {"intensity", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Bytes image = Image(
            Formats[0], [&](NZynFile& f) { Block(f, "Channel", c.stored, [&]() { DefaultField(f, 7.0); }); });
        NodePtr parent(NFCurveNode::Create("Light", nullptr, NFCurveNode::LayerAdditive, 0));
        NodePtr owned = MakeLeaf("Intensity", {});
        NFCurveNode* intensity = owned.release();
        parent->AddChild(intensity);
        NZynFile file;
        ASSERT_TRUE(Open(file, image));
        // Creating is off (the second flag), so a name that does not match gives null and leaves
        // both the default of 0 and the child count alone. A match shows as the stored 7.
        NFCurveNode* read = NFCurveNode::ReadChannel(file, parent.get(), false, false, true);
        EXPECT_EQ(read, c.matches ? intensity : nullptr);
        EXPECT_EQ(intensity->FCurveGet()->GetValue(), c.matches ? 7.0f : 0.0f);
        EXPECT_EQ(parent->GetChildCount(), 1);
    }
}

TEST(NFCurveNodeStoreTest, UnmatchedChannelsUnderACurveAreSkippedEvenWhenCreating) {
    // The unknown channel comes first, so the first read has to step over it and go on to "Known"
    // instead of stopping at the miss. The second read then finds nothing left and answers null.
    Bytes image = Image(Formats[0], [&](NZynFile& f) {
        Block(f, "Channel", "Unknown", [&]() { DefaultField(f, 1.0); });
        Block(f, "Channel", "Known", [&]() { DefaultField(f, 2.0); });
    });
    // The leaf's own curve is what keeps new children from being made here, although the read
    // below allows creating.
    NodePtr parent = MakeLeaf("Parent", {});
    parent->AddChild(MakeLeaf("Known", {}).release());
    NZynFile file;
    ASSERT_TRUE(Open(file, image));
    NFCurveNode* read = NFCurveNode::ReadChannel(file, parent.get(), false, true, true);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->GetName(), "Known");
    EXPECT_EQ(read->FCurveGet()->GetValue(), 2.0f);
    EXPECT_EQ(parent->GetChildCount(), 1);
    EXPECT_EQ(NFCurveNode::ReadChannel(file, parent.get(), false, true, true), nullptr);
}

TEST(NFCurveNodeStoreTest, RetrieveReadsTheNextChannelIntoTheNode) {
    Bytes image = Image(Formats[0], [&](NZynFile& f) {
        Block(f, "Channel", "Named", [&]() {
            DefaultField(f, 3.0);
            Block(f, "Channel", "Child", [&]() { DefaultField(f, 1.0); });
        });
    });
    // The name differs from the stored one, which shows that Retrieve renames the node, and the
    // child is there beforehand so that the stored "Child" has a place to go.
    NodePtr node(NFCurveNode::Create("Old", nullptr, NFCurveNode::LayerAdditive, 0));
    node->AddChild(MakeLeaf("Child", {}).release());
    NZynFile file;
    ASSERT_TRUE(Open(file, image));
    EXPECT_EQ(node->Retrieve(file, false, true, true), 0);
    EXPECT_STREQ(node->GetName(), "Named");
    EXPECT_STREQ(node->GetUserName(), "Named");
    ASSERT_EQ(node->GetChildCount(), 1);
    EXPECT_EQ(node->GetChild(0)->FCurveGet()->GetValue(), 1.0f);
    // A node with children keeps no curve of its own.
    EXPECT_EQ(node->FCurveGet(), nullptr);
    // The one channel has been consumed, so there is nothing left to read: 1 is the answer for
    // that, 0 for a node that was filled.
    EXPECT_EQ(node->Retrieve(file, false, true, true), 1);
    // Without children the curve is kept, and the unmatched child channel is skipped.
    image = Image(Formats[0], [&](NZynFile& f) {
        Block(f, "Channel", "Leaf", [&]() {
            DefaultField(f, 3.0);
            Block(f, "Channel", "Child", [&]() { DefaultField(f, 1.0); });
        });
    });
    NodePtr leaf(NFCurveNode::Create("Old", nullptr, NFCurveNode::LayerAdditive, 0));
    NZynFile again;
    ASSERT_TRUE(Open(again, image));
    EXPECT_EQ(leaf->Retrieve(again, false, true, true), 0);
    ASSERT_NE(leaf->FCurveGet(), nullptr);
    EXPECT_EQ(leaf->FCurveGet()->GetValue(), 3.0f);
    EXPECT_EQ(leaf->GetChildCount(), 0);
}

TEST(NFCurveNodeStoreTest, TimeWarpOnAnAxisChildLinksTheParent) {
    WarpSet warps(1);
    // Three cases in one node: the id under "X" goes to the parent and leaves "X" without a warp,
    // the same id under "Other" stays with that child, and 77 is not registered, so "Y" gets none.
    // The set registers just one warp, as id 1.
    Bytes image = Image(Formats[0], [&](NZynFile& f) {
        Block(f, "Channel", "T", [&]() {
            Block(f, "Channel", "X", [&]() {
                DefaultField(f, 1.0);
                IntField(f, "TimeWarpID", 1);
            });
            Block(f, "Channel", "Other", [&]() {
                DefaultField(f, 1.0);
                IntField(f, "TimeWarpID", 1);
            });
            Block(f, "Channel", "Y", [&]() {
                DefaultField(f, 1.0);
                // An id the registry lacks is ignored.
                IntField(f, "TimeWarpID", 77);
            });
        });
    });
    NZynFile file;
    ASSERT_TRUE(Open(file, image));
    NodePtr node(NFCurveNode::ReadTopLevelChannel(file, false, true));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetTimeWarpNode(), warps.warps[0]);
    EXPECT_EQ(node->GetChild(0)->GetTimeWarpNode(), nullptr);
    EXPECT_EQ(node->GetChild(1)->GetTimeWarpNode(), warps.warps[0]);
    EXPECT_EQ(node->GetChild(2)->GetTimeWarpNode(), nullptr);
}

TEST(NFCurveNodeStoreTest, LayerTypesFromNamesDataTypesAndTheSectionVersion) {
    auto rotation = [](int children, int storedType) {
        // Captures by value because the returned lambda is used after this call has ended, when
        // the parameters no longer exist. A stored type of 0 means that no LayerType field is
        // written.
        return [=](NZynFile& f) {
            Block(f, "Channel", "R", [&]() {
                static const char* const axes[] = {"X", "Y", "Z"};
                for (int i = 0; i < children; ++i) {
                    Block(f, "Channel", axes[i], [&]() { DefaultField(f, 0.0); });
                }
                if (storedType != 0) {
                    IntField(f, "LayerType", storedType);
                }
            });
        };
    };
    {
        NZynFile file;
        // Without a stored type, the name "R" and the three axis children are enough to make the
        // node a rotation layer.
        Bytes image = Image(Formats[0], rotation(3, 0));
        ASSERT_TRUE(Open(file, image));
        NodePtr node(NFCurveNode::ReadTopLevelChannel(file, false, true));
        EXPECT_EQ(node->GetLayerType(), NFCurveNode::LayerRotation);
    }
    {
        NZynFile file;
        // With only two axes the node ends up additive even though the file carries a LayerType of
        // 2; both children are still read.
        Bytes image = Image(Formats[0], rotation(2, 2));
        ASSERT_TRUE(Open(file, image));
        NodePtr node(NFCurveNode::ReadTopLevelChannel(file, false, true));
        EXPECT_EQ(node->GetLayerType(), NFCurveNode::LayerAdditive);
        EXPECT_EQ(node->GetChildCount(), 2);
    }
    // A rotation named other than "R" loses its type in a section of version 4000 only.
    for (int version : {4000, 6000}) {
        SCOPED_TRACE(version);
        // The name "Rot" has no short form that stands for a rotation, so the section version is
        // the only thing that differs between the two rounds. BinaryImage is called directly
        // because the Formats table has no version 4000.
        NodePtr source(NFCurveNode::CreateForDataType(FindDataType("Lcl Rotation"), "Rot"));
        source->EnsureLeafCurves();
        Bytes image =
            BinaryImage([&](NZynFile& f) { source->Store(f, false, false, true, "Channel", true, false); },
                        false, version);
        NodePtr parent(NFCurveNode::Create("Object", nullptr, NFCurveNode::LayerAdditive, 0));
        NFCurveNode* rot = NFCurveNode::CreateForDataType(FindDataType("Lcl Rotation"), "Rot");
        rot->EnsureLeafCurves();
        parent->AddChild(rot);
        NZynFile file;
        ASSERT_TRUE(Open(file, image));
        ASSERT_EQ(NFCurveNode::ReadChannel(file, parent.get(), false, true, true), rot);
        EXPECT_EQ(rot->GetLayerType(),
                  version == 4000 ? NFCurveNode::LayerAdditive : NFCurveNode::LayerRotation);
    }
}

// ---- Round trips ----

TEST(NFCurveNodeStoreTest, TreesStoredWithEveryNameRoundTripIntoAnEmptyRoot) {
    // Built before the tree and alive through the reads: the warps must be registered both while
    // ids are written and while they are looked up again.
    WarpSet warps(2);
    NodePtr take = BuildTake(warps);
    for (const Format& format : Formats) {
        SCOPED_TRACE(format.name);
        Bytes image = Image(format, [&](NZynFile& f) { StoreChildren(f, take.get(), false); });
        // An empty root with creating allowed: each stored channel becomes a new child, so the
        // names, user names and shapes compared below can have come from the file alone.
        NodePtr root(NFCurveNode::Create("Take", nullptr, NFCurveNode::LayerAdditive, 0));
        NZynFile file;
        ASSERT_TRUE(Open(file, image));
        while (NFCurveNode::ReadChannel(file, root.get(), false, true, true) != nullptr) {
        }
        // Key times must match to the tick in sections of version 6000, and may be one tick off in
        // version 2000.
        ExpectSameTree(take.get(), root.get(), true, NTime(format.version > 2000 ? 0 : 1));
    }
}

TEST(NFCurveNodeStoreTest, TreesStoredAsTheSceneWritersDoFillAnExistingTree) {
    WarpSet warps(2);
    NodePtr take = BuildTake(warps);
    // A channel the existing tree lacks.
    NFCurveNode* extra = NFCurveNode::Create("Extra", nullptr, NFCurveNode::LayerAdditive, 0);
    extra->FCurveSet(NFCurve::Create(), true);
    KeyCurve(extra->FCurveGet(), 9);
    take->AddChild(extra);
    for (const Format& format : Formats) {
        SCOPED_TRACE(format.name);
        Bytes image = Image(format, [&](NZynFile& f) { StoreChildren(f, take.get(), true); });
        // The tree as the reader builds it from the object's properties: same shapes, no keys or layers.
        NodePtr root(NFCurveNode::Create("Take", nullptr, NFCurveNode::LayerAdditive, 0));
        std::vector<NFCurveNode*> existing;
        // Stops at four on purpose, so "Extra" is missing from the existing tree and has to be
        // created by the read, as the fifth child.
        for (int i = 0; i < 4; ++i) {
            const NFCurveNode* model = take->GetChild(i);
            NFCurveNode* node = model->GetChildCount() > 0
                                    ? NFCurveNode::CreateForDataType(model->GetDataType(), model->GetName())
                                    : NFCurveNode::Create(model->GetName(), model->GetDataType(),
                                                          NFCurveNode::LayerAdditive, 0);
            node->EnsureLeafCurves();
            // The scene writers' form leaves user names out, so "Brightness" has to be in the
            // existing tree already for the comparison to find it.
            node->SetUserName(model->GetUserName());
            root->AddChild(node);
            existing.push_back(node);
        }
        NZynFile file;
        ASSERT_TRUE(Open(file, image));
        while (NFCurveNode::ReadChannel(file, root.get(), false, true, true) != nullptr) {
        }
        ASSERT_EQ(root->GetChildCount(), 5);
        for (int i = 0; i < 4; ++i) {
            // Compares the nodes themselves: the read must fill the children that were there, not
            // put new ones in their place.
            EXPECT_EQ(root->GetChild(i), existing[static_cast<std::size_t>(i)]);
            EXPECT_EQ(root->GetChild(i)->GetDataType(), take->GetChild(i)->GetDataType());
        }
        EXPECT_STREQ(root->GetChild(4)->GetName(), "Extra");
        ExpectSameTree(take.get(), root.get(), true, NTime(format.version > 2000 ? 0 : 1));
    }
}

// ---- Hostile files ----

TEST(NFCurveNodeStoreHostileTest, HugeKeyCountAndExtremeKeyTimes) {
    for (const Format& format : {Formats[0], Formats[1]}) {
        SCOPED_TRACE(format.name);
        Bytes image = Image(format, [&](NZynFile& f) {
            Block(f, "Channel", "V", [&]() {
                DefaultField(f, 1.0);
                IntField(f, "KeyVer", 4004);
                // The count claims 2147483647 keys while the Key field below holds two, so memory
                // must not be set aside on the word of the count.
                IntField(f, "KeyCount", 0x7FFFFFFF);
                f.FieldWriteBegin("Key");
                f.FieldWriteT(NTime(-(std::int64_t{1} << 62)));
                f.FieldWriteF(1.0f);
                f.FieldWriteC('C');
                f.FieldWriteC('n');
                f.FieldWriteT(NTime(std::int64_t{1} << 62));
                f.FieldWriteF(2.0f);
                f.FieldWriteC('L');
                f.FieldWriteEnd();
                Block(f, "LayerChannel", "", [&]() {
                    DefaultField(f, 3.0);
                    IntField(f, "LayerID", 1);
                });
            });
        });
        NZynFile file;
        ASSERT_TRUE(Open(file, image));
        std::vector<NodePtr> roots = ReadAll(file);
        ASSERT_EQ(roots.size(), 1u);
        NFCurveNode* node = roots[0].get();
        ASSERT_NE(node->GetNextLayer(), nullptr);
        NTime first;
        NTime last;
        // The test does not insist that the reader keeps such keys: a node left without a span is
        // as good an answer, and then there is no whole-span merge to try.
        if (node->KeySpan(first, last)) {
            // The whole key span needs far more samples than the cap.
            EXPECT_FALSE(MergeLayers(node, nullptr, 0, LayerMergeReplaceTarget, first, last,
                                     NTime(NTime::TicksPerSecond / 30), nullptr, nullptr, true, nullptr));
        }
        MergeEveryLayeredNode(node);
    }
}

TEST(NFCurveNodeStoreHostileTest, TimeWarpCyclesAreRefused) {
    WarpSet warps(2);
    NFCurveNode* w1 = warps.warps[0];
    NFCurveNode* w2 = warps.warps[1];
    // w1 is read into with children and a layer that name w1 itself, and with its own id; w2 names w1 while
    // w1 already names w2.
    w1->FCurveSet(nullptr, true);
    // The node began as a leaf with a curve. The curve is dropped first, since a node with a curve
    // of its own does not take part as a parent of channels in the same way, and the children are
    // added by hand so that the file's "X" and "A" have somewhere to go.
    w1->AddChild(MakeLeaf("X", {}).release());
    w1->AddChild(MakeLeaf("A", {}).release());
    ASSERT_TRUE(w1->SetTimeWarpNode(w2));
    Bytes image = Image(Formats[0], [&](NZynFile& f) {
        Block(f, "Channel", "W", [&]() {
            IntField(f, "TimeWarpID", 1);
            Block(f, "Channel", "X", [&]() { IntField(f, "TimeWarpID", 1); });
            Block(f, "Channel", "A", [&]() { IntField(f, "TimeWarpID", 1); });
            Block(f, "LayerChannel", "", [&]() {
                IntField(f, "LayerID", 1);
                IntField(f, "TimeWarpID", 1);
            });
        });
        Block(f, "Channel", "V", [&]() { IntField(f, "TimeWarpID", 1); });
    });
    NZynFile file;
    ASSERT_TRUE(Open(file, image));
    EXPECT_EQ(w1->Retrieve(file, false, true, true), 0);
    // The stored id 1 is w1 itself, so it is refused and the link made before the read stays. The
    // link stored under "X" would go to its parent, which is w1 again, so neither node gets it.
    EXPECT_EQ(w1->GetTimeWarpNode(), w2);
    EXPECT_EQ(w1->GetChild(0)->GetTimeWarpNode(), nullptr);
    EXPECT_EQ(w1->GetChild(1)->GetTimeWarpNode(), nullptr);
    ASSERT_NE(w1->GetNextLayer(), nullptr);
    EXPECT_EQ(w1->GetNextLayer()->GetTimeWarpNode(), nullptr);
    // Reads the second channel of the same file. Its id 1 names w1, which already leads to w2, so
    // accepting it would close a ring; w2 stays without a warp.
    EXPECT_EQ(w2->Retrieve(file, false, true, true), 0);
    EXPECT_EQ(w2->GetTimeWarpNode(), nullptr);
    // With a ring of warps this evaluation could go round without end, so its return is part of
    // the test. Two children need two of the four values.
    double values[4];
    w1->EvaluateEx(values, curvetesting::Seconds(1.0), nullptr, false);
    MergeEveryLayeredNode(w1);
    // Undoes the link made at the start, so that the two warps no longer depend on each other when
    // their holders are destroyed.
    w1->SetTimeWarpNode(nullptr);
}

TEST(NFCurveNodeStoreHostileTest, TenChannelQuaternionLayers) {
    // The stored LayerType of 4 is put on a node of ten channels, far more than a rotation has,
    // both on the base and on its layer.
    Bytes image = Image(Formats[0], [&](NZynFile& f) {
        Block(f, "Channel", "Q", [&]() {
            for (int i = 0; i < 10; ++i) {
                Block(f, "Channel", std::to_string(i).c_str(), [&]() { DefaultField(f, i); });
            }
            IntField(f, "LayerType", 4);
            Block(f, "LayerChannel", "", [&]() {
                for (int i = 0; i < 10; ++i) {
                    Block(f, "Channel", std::to_string(i).c_str(), [&]() {
                        DefaultField(f, 1.0);
                        IntField(f, "LayerID", 1);
                    });
                }
                IntField(f, "LayerID", 1);
                IntField(f, "LayerType", 4);
            });
        });
    });
    NZynFile file;
    ASSERT_TRUE(Open(file, image));
    std::vector<NodePtr> roots = ReadAll(file);
    ASSERT_EQ(roots.size(), 1u);
    NFCurveNode* node = roots[0].get();
    ASSERT_EQ(node->GetChildCount(), 10);
    ASSERT_NE(node->GetNextLayer(), nullptr);
    ASSERT_TRUE(MergeLayers(node, nullptr, 0, LayerMergeReplaceTarget, 0, curvetesting::Seconds(1.0),
                            NTime(NTime::TicksPerSecond / 30), nullptr, nullptr, true, nullptr));
    // Combined additively, channel by channel.
    std::vector<NFCurve*> curves = StoredLeafCurves(node);
    ASSERT_EQ(curves.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        // Channel i has the default i in the base and 1 in the layer, so channel 3 must give 3 + 1
        // = 4. The time 0.5 lies inside the merged second.
        EXPECT_NEAR(curves[static_cast<std::size_t>(i)]->Evaluate(curvetesting::Seconds(0.5)), i + 1.0, 1e-6);
    }
    // Merges once more with options that keep the key times, so both ways of choosing sample times
    // meet the ten channels.
    NLayerMergeKeyOptions options;
    options.mKeepKeyTimes = true;
    EXPECT_TRUE(MergeLayers(node, nullptr, 0, LayerMergeReplaceTarget, 0, curvetesting::Seconds(1.0),
                            NTime(NTime::TicksPerSecond / 30), nullptr, nullptr, true, &options));
}

TEST(NFCurveNodeStoreHostileTest, HundredThousandUnmatchedSiblingsAreSkippedWithoutRecursion) {
    const int count = 100000;
    // The siblings come in two groups: one inside P, whose Default gives it a curve and so keeps
    // the children from being made, and one at the top level, read below with creating turned off.
    Bytes image = Image(Formats[0], [&](NZynFile& f) {
        Block(f, "Channel", "P", [&]() {
            DefaultField(f, 1.0);
            for (int i = 0; i < count; ++i) {
                Block(f, "Channel", "U", [&]() { DefaultField(f, 2.0); });
            }
        });
        for (int i = 0; i < count; ++i) {
            Block(f, "Channel", "U", [&]() { DefaultField(f, 2.0); });
        }
    });
    // Taken after the image is built, so the limit covers opening and reading but not the writing.
    auto begin = std::chrono::steady_clock::now();
    NZynFile file;
    ASSERT_TRUE(Open(file, image));
    // Under a parent with its own curve.
    NodePtr node(NFCurveNode::ReadTopLevelChannel(file, false, true));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetChildCount(), 0);
    ASSERT_NE(node->FCurveGet(), nullptr);
    // Under a parent without one, without creating.
    NodePtr parent(NFCurveNode::Create("Parent", nullptr, NFCurveNode::LayerAdditive, 0));
    // A single call has to step over the whole second group before it can answer null, so a reader
    // that called itself for each skipped channel would go 100000 levels deep.
    EXPECT_EQ(NFCurveNode::ReadChannel(file, parent.get(), false, false, true), nullptr);
    EXPECT_EQ(parent->GetChildCount(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(60));
}

TEST(NFCurveNodeStoreHostileTest, HundredThousandCreatedSiblingsReadInLinearTime) {
    const int count = 100000;
    // Each name is new, so each lookup misses. Comparing with all the children made so far would
    // come to about 5,000,000,000 comparisons for 100000 channels.
    Bytes image = Image(Formats[0], [&](NZynFile& f) {
        Block(f, "Channel", "P", [&]() {
            for (int i = 0; i < count; ++i) {
                Block(f, "Channel", ("U" + std::to_string(i)).c_str(), [&]() { DefaultField(f, i); });
            }
            // Channels of names met before go into the children of those names, in any letter case.
            Block(f, "Channel", "u17", [&]() { DefaultField(f, -1.0); });
            Block(f, "Channel", "U99999 (last)", [&]() { DefaultField(f, -2.0); });
        });
    });
    auto begin = std::chrono::steady_clock::now();
    NZynFile file;
    ASSERT_TRUE(Open(file, image));
    NodePtr node(NFCurveNode::ReadTopLevelChannel(file, false, true));
    ASSERT_NE(node, nullptr);
    // The file holds two channels more than this. They must have gone into children 17 and 99999,
    // whose first defaults they replace with -1 and -2, while the neighbour 18 keeps its own.
    ASSERT_EQ(node->GetChildCount(), count);
    EXPECT_EQ(node->GetChild(17)->FCurveGet()->GetValue(), -1.0f);
    EXPECT_EQ(node->GetChild(count - 1)->FCurveGet()->GetValue(), -2.0f);
    EXPECT_EQ(node->GetChild(18)->FCurveGet()->GetValue(), 18.0f);
    // Quadratic matching would take minutes here.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(60));
}

// A read makes at most the set number of nodes, channels and layers together, however the file nests them;
// past it the fields are skipped and the file says so.
TEST(NFCurveNodeStoreHostileTest, AReadMakesNoMoreNodesThanTheLimit) {
    struct LimitScope {
        explicit LimitScope(std::int64_t limit) { NFCurveNode::SetReadNodeLimit(limit); }
        // The limit is shared by all reads in the program, so it has to be put back even when an
        // assertion leaves the test early; a destructor does that. It restores the default, not
        // the value that was set before.
        ~LimitScope() { NFCurveNode::SetReadNodeLimit(NFCurveNode::DefaultReadNodeLimit); }
    };
    // Counts a node, its children and then the rest of its layer chain. For the image below, each
    // of the 40 children adds itself, its layer and the layer's "Below": 1 + 40 * 3 = 121.
    std::function<int(const NFCurveNode*)> countNodes = [&](const NFCurveNode* node) {
        int count = 1;
        for (int i = 0; i < node->GetChildCount(); ++i) {
            count += countNodes(node->GetChild(i));
        }
        return count + (node->GetNextLayer() != nullptr ? countNodes(node->GetNextLayer()) : 0);
    };
    // A root, 40 children each with a layer that has a child of its own: 1 + 40 * 3 nodes.
    const int total = 121;
    struct Case {
        std::int64_t limit;
        int made;
    };
    // The limits sit on both sides of the total: 126 and 121 give the whole tree, 120 leaves out
    // one node, and 1 leaves only the root. The root counts towards the limit too.
    const Case cases[] = {{total + 5, total}, {total, total}, {total - 1, total - 1},
                          {60, 60},           {2, 2},         {1, 1}};
    for (const Format& format : Formats) {
        Bytes image = Image(format, [&](NZynFile& f) {
            Block(f, "Channel", "P", [&]() {
                for (int i = 0; i < 40; ++i) {
                    Block(f, "Channel", ("C" + std::to_string(i)).c_str(), [&]() {
                        Block(f, "LayerChannel", "", [&]() {
                            IntField(f, "LayerID", 1);
                            Block(f, "Channel", "Below", [&]() { DefaultField(f, i); });
                        });
                    });
                }
            });
        });
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(format.name) + ", limit " + std::to_string(c.limit));
            const LimitScope scope(c.limit);
            // Each read has a count of its own.
            for (int round = 0; round < 2; ++round) {
                NZynFile file;
                ASSERT_TRUE(Open(file, image));
                NodePtr node(NFCurveNode::ReadTopLevelChannel(file, false, true));
                ASSERT_NE(node, nullptr);
                // A read that reaches the limit still answers a tree, and one with exactly as many
                // nodes as allowed. The error tells a shortened tree from a complete one and names
                // the limit in its text.
                EXPECT_EQ(countNodes(node.get()), c.made);
                if (c.made < total) {
                    EXPECT_EQ(file.GetError().GetLastErrorID(), NZynFile::ErrorBadCount);
                    EXPECT_NE(
                        std::strstr(file.GetError().GetLastErrorString(), std::to_string(c.limit).c_str()),
                        nullptr);
                } else {
                    EXPECT_NE(file.GetError().GetLastErrorID(), NZynFile::ErrorBadCount);
                }
            }
        }
    }
    EXPECT_EQ(NFCurveNode::GetReadNodeLimit(), NFCurveNode::DefaultReadNodeLimit);
    // A limit of 0 is raised to 1, so a read can always make its root.
    NFCurveNode::SetReadNodeLimit(0);
    EXPECT_EQ(NFCurveNode::GetReadNodeLimit(), 1);
    NFCurveNode::SetReadNodeLimit(NFCurveNode::DefaultReadNodeLimit);
}

TEST(NFCurveNodeStoreHostileTest, LayerChainsNestedToTheBlockLimit) {
    // One depth lies below the limit of 200 that the checks use and one above it, each in binary
    // and in ASCII.
    for (const auto& entry : {std::pair{Formats[0], 190}, std::pair{Formats[1], 190}, std::pair{Formats[0], 260},
                              std::pair{Formats[1], 260}}) {
        const auto& format = entry.first;
        const int depth = entry.second;
        SCOPED_TRACE(std::string(format.name) + " " + std::to_string(depth));
        // Each layer is written inside the block of the one before it, which is how a chain is
        // stored. The level doubles as the id, so the ids rise from 1 to depth and no layer is
        // dropped for its id.
        std::function<void(NZynFile&, int)> layer = [&](NZynFile& f, int level) {
            Block(f, "LayerChannel", "", [&]() {
                DefaultField(f, level);
                IntField(f, "LayerID", level);
                if (level < depth) {
                    layer(f, level + 1);
                }
            });
        };
        Bytes image = Image(format, [&](NZynFile& f) {
            Block(f, "Channel", "V", [&]() {
                DefaultField(f, 0.0);
                layer(f, 1);
            });
        });
        NZynFile file;
        bool opened = Open(file, image);
        // Past its nesting limit the writer refuses the deeper blocks, and a binary image cut there is
        // refused as a whole when opened: a clean error, which is all a reader owes such a file.
        if (depth > 200 && !opened) {
            continue;
        }
        ASSERT_TRUE(opened);
        std::vector<NodePtr> roots = ReadAll(file);
        // A deep image that opens may still give no channel at all; the length checks below are
        // for the images that do.
        if (depth > 200 && roots.empty()) {
            continue;
        }
        ASSERT_EQ(roots.size(), 1u);
        int length = 0;
        for (const NFCurveNode* l = roots[0].get(); l != nullptr; l = l->GetNextLayer()) {
            ++length;
        }
        if (depth < 200) {
            // The count includes the base node, so 190 layers make a chain of 191.
            EXPECT_EQ(length, depth + 1);
        }
        EXPECT_LE(length, 200);
        EXPECT_TRUE(IdsRise(roots[0].get()));
        MergeEveryLayeredNode(roots[0].get());
    }
}

TEST(NFCurveNodeStoreHostileTest, LayerIdsThatDoNotRiseAreDropped) {
    struct Case {
        std::vector<int> ids;
        std::vector<int> kept;
    };
    // An id must be greater than the one before it, and the base counts as 0, so 0 and -3 are
    // dropped straight away. In 2, 4, 4, 9 the second 4 is refused, and 9 goes with it although it
    // is larger, because it is stored inside the dropped layer's block.
    const Case cases[] = {
        {{0}, {}}, {{1, 1}, {1}}, {{5, 3}, {5}}, {{2, 4, 4, 9}, {2, 4}}, {{-3}, {}},
    };
    for (const Case& c : cases) {
        std::function<void(NZynFile&, std::size_t)> layer = [&](NZynFile& f, std::size_t index) {
            Block(f, "LayerChannel", "", [&]() {
                DefaultField(f, 1.0);
                IntField(f, "LayerID", c.ids[index]);
                if (index + 1 < c.ids.size()) {
                    layer(f, index + 1);
                }
            });
        };
        Bytes image = Image(Formats[0], [&](NZynFile& f) {
            Block(f, "Channel", "V", [&]() {
                DefaultField(f, 0.0);
                layer(f, 0);
            });
        });
        NZynFile file;
        ASSERT_TRUE(Open(file, image));
        std::vector<NodePtr> roots = ReadAll(file);
        ASSERT_EQ(roots.size(), 1u);
        std::vector<int> kept;
        for (const NFCurveNode* l = roots[0]->GetNextLayer(); l != nullptr; l = l->GetNextLayer()) {
            kept.push_back(l->GetLayerId());
        }
        EXPECT_EQ(kept, c.kept);
        MergeEveryLayeredNode(roots[0].get());
    }
}

TEST(NFCurveNodeStoreTest, LayersAlreadyThereStayInIdOrder) {
    // The file brings layers 2 and 4 to a node that has 1, 2 and 3. Layer 2 is already there and
    // is filled in place, so 5 appears at position 1; layer 4 is new and goes after 3, so 6
    // appears at position 3.
    Bytes image = Image(Formats[0], [&](NZynFile& f) {
        Block(f, "Channel", "V", [&]() {
            DefaultField(f, 0.0);
            Block(f, "LayerChannel", "", [&]() {
                DefaultField(f, 5.0);
                IntField(f, "LayerID", 2);
                Block(f, "LayerChannel", "", [&]() {
                    DefaultField(f, 6.0);
                    IntField(f, "LayerID", 4);
                });
            });
        });
    });
    NodePtr parent(NFCurveNode::Create("Object", nullptr, NFCurveNode::LayerAdditive, 0));
    NFCurveNode* v = MakeLeaf("V", {}).release();
    parent->AddChild(v);
    v->AddLayer(1);
    v->AddLayer(2);
    v->AddLayer(3);
    NZynFile file;
    ASSERT_TRUE(Open(file, image));
    ASSERT_EQ(NFCurveNode::ReadChannel(file, parent.get(), false, true, true), v);
    std::vector<int> ids;
    std::vector<float> values;
    for (const NFCurveNode* l = v->GetNextLayer(); l != nullptr; l = l->GetNextLayer()) {
        ids.push_back(l->GetLayerId());
        values.push_back(l->FCurveGet()->GetValue());
    }
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(values[1], 5.0f);
    EXPECT_EQ(values[3], 6.0f);
}

// ---- Prefixes ----

TEST(NFCurveNodeStoreHostileTest, EveryPrefixOfATakeImageReads) {
    // The images carry warp ids, so trees read below link these warps and drop them again each
    // time round; the holders keep the warps alive between rounds.
    WarpSet warps(2);
    NodePtr take = BuildTake(warps);
    for (const Format& format : {Formats[0], Formats[1]}) {
        SCOPED_TRACE(format.name);
        Bytes image = Image(format, [&](NZynFile& f) { StoreChildren(f, take.get(), true); });
        // Runs from the empty image up to and including the whole one, so both ends are tested as
        // well as each cut between them.
        for (std::size_t size = 0; size <= image.size(); ++size) {
            Bytes prefix(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size));
            NZynFile file;
            if (!Open(file, prefix)) {
                continue;
            }
            std::vector<NodePtr> roots = ReadAll(file);
            for (NodePtr& root : roots) {
                // A cut may lose layers, but those that were read must still have rising ids.
                EXPECT_TRUE(IdsRise(root.get()));
                MergeEveryLayeredNode(root.get());
            }
        }
    }
}

// Writes the seed corpus of the curve-node fuzz target into the folder named by ZYN_FCURVENODE_CORPUS_DIR
// (nothing without it): take images in binary and ASCII sections of versions 6000 and 2000, and the hostile
// shapes above.
TEST(NFCurveNodeStoreHostileTest, FuzzCorpusImages) {
    const char* folder = std::getenv("ZYN_FCURVENODE_CORPUS_DIR");
    // Two warps are needed by BuildTake, and the hand-written image below names ids 1 and 2.
    WarpSet warps(2);
    NodePtr take = BuildTake(warps);
    std::vector<std::pair<std::string, Bytes>> images;
    for (const Format& format : Formats) {
        images.emplace_back(std::string("take-") + format.name,
                            Image(format, [&](NZynFile& f) { StoreChildren(f, take.get(), true); }));
        images.emplace_back(std::string("take-names-") + format.name,
                            Image(format, [&](NZynFile& f) { StoreChildren(f, take.get(), false); }));
    }
    // Puts the refused shapes in one image: a warp under "X", a layer whose nested layer repeats
    // its id, and ten channels with a LayerType of 4.
    images.emplace_back("hostile-layers", Image(Formats[0], [&](NZynFile& f) {
                            Block(f, "Channel", "W", [&]() {
                                IntField(f, "TimeWarpID", 1);
                                Block(f, "Channel", "X", [&]() { IntField(f, "TimeWarpID", 1); });
                                Block(f, "LayerChannel", "", [&]() {
                                    IntField(f, "LayerID", 1);
                                    IntField(f, "TimeWarpID", 2);
                                    Block(f, "LayerChannel", "", [&]() { IntField(f, "LayerID", 1); });
                                });
                            });
                            Block(f, "Channel", "Q", [&]() {
                                for (int i = 0; i < 10; ++i) {
                                    Block(f, "Channel", std::to_string(i).c_str(),
                                          [&]() { DefaultField(f, i); });
                                }
                                IntField(f, "LayerType", 4);
                                Block(f, "LayerChannel", "", [&]() {
                                    IntField(f, "LayerID", 3);
                                    IntField(f, "LayerType", 4);
                                });
                            });
                        }));
    for (auto& [name, image] : images) {
        ASSERT_FALSE(image.empty());
        NZynFile file;
        ASSERT_TRUE(Open(file, image)) << name;
        EXPECT_FALSE(ReadAll(file).empty()) << name;
        // Without the folder the images are still built, opened and read, so the test checks them
        // on an ordinary run and just writes no files.
        if (folder == nullptr) {
            continue;
        }
        std::string path = std::string(folder) + "/" + name;
        // The format names contain a space, so "take-binary 6000" is written as
        // "take-binary-6000".
        for (char& c : path) {
            c = c == ' ' ? '-' : c;
        }
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr) << path;
        EXPECT_EQ(std::fwrite(image.data(), 1, image.size(), out), image.size());
        std::fclose(out);
    }
}

TEST(NFCurveNodeStoreHostileTest, ALayerIdReadIntoANodeWithLayersKeepsIdsRising) {
    // The same node stored twice: the second read gives the base node the id of its own layer.
    Bytes image = Image(Formats[0], [&](NZynFile& f) {
        Block(f, "Channel", "S", [&]() {
            Block(f, "Channel", "X", [&]() { DefaultField(f, 1.0); });
            Block(f, "LayerChannel", "", [&]() { IntField(f, "LayerID", 2); });
        });
        // Matches the same node by its full name, where the first channel matched it by the short
        // "S". Taking over this id would give the base 2 next to a layer 2, so the base has to
        // stay at 0.
        Block(f, "Channel", "Lcl Scaling", [&]() { IntField(f, "LayerID", 2); });
    });
    NodePtr parent(NFCurveNode::Create("Object", nullptr, NFCurveNode::LayerAdditive, 0));
    NFCurveNode* s = NFCurveNode::CreateForDataType(FindDataType("Lcl Scaling"), "Lcl Scaling");
    s->EnsureLeafCurves();
    parent->AddChild(s);
    NZynFile file;
    ASSERT_TRUE(Open(file, image));
    // Creating is off, so both reads must find the existing node; a second node made by mistake
    // could not hide the clash of ids.
    EXPECT_EQ(NFCurveNode::ReadChannel(file, parent.get(), false, false, true), s);
    EXPECT_EQ(NFCurveNode::ReadChannel(file, parent.get(), false, false, true), s);
    EXPECT_EQ(s->GetLayerId(), 0);
    ASSERT_NE(s->GetNextLayer(), nullptr);
    EXPECT_EQ(s->GetNextLayer()->GetLayerId(), 2);
    EXPECT_TRUE(IdsRise(s));
}
