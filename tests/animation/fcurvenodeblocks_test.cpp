// Tests of how a curve node holds its parts: the name texts every node of the usual channels shares for the
// life of the process, name records shared between nodes, a children block made at its size ahead of the
// children, the event record held in the same block as the extras when a callback makes them, lookups of a
// child by name, and the curves of a tree's record.
#include "animation/fcurvenodesnapshot.h"
#include "fcurvenodetesting.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace zyn;
using namespace nodetesting;

// Every usual channel text, and a text of no usual channel, through many holders made and dropped: each
// name and display name reads back as made, from any thread.
TEST(NFCurveNodeBlocksTest, UsualNameTextsOutliveEveryHolder) {
    const char* const texts[] = {"",     "Defaults",  "Transform",  "T",           "R",
                                 "S",    "X",         "Y",          "Z",           "Visibility",
                                 "Color", "Intensity", "Cone angle", "FieldOfView", "Focal Length"};
    for (int round = 0; round < 3; ++round) {
        for (const char* text : texts) {
            std::vector<NodePtr> held;
            for (int i = 0; i < 3; ++i) {
                held.emplace_back(NFCurveNode::Create(text, nullptr, NFCurveNode::LayerAdditive, 0));
            }
            held.clear();
        }
    }
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        NodePtr node(NFCurveNode::Create(text, nullptr, NFCurveNode::LayerAdditive, 0));
        EXPECT_STREQ(node->GetName(), text);
        EXPECT_STREQ(node->GetUserName(), text);
        EXPECT_TRUE(node->GetUserName().IsValid());
        // Renamed to a usual text and back, and copied: every holder still reads its own.
        NodePtr other(NFCurveNode::Create("Other", nullptr, NFCurveNode::LayerAdditive, 0));
        other->GetNameRecord()->SetNames(NString(text));
        other->GetNameRecord()->SetNames(NString("Other"));
        NodePtr copy(node->Clone(false));
        node.reset();
        EXPECT_STREQ(copy->GetName(), text);
        EXPECT_STREQ(other->GetName(), "Other");
    }

    // Display names as made: the same text, another text, none (a time warp), a text differing in case only.
    struct Case {
        const char* name;
        const char* userName;
        bool userNameValid;
        const char* userNameRead;
    };
    const Case cases[] = {
        {"X", "X", true, "X"},
        {"X", "x", true, "x"},
        {"Color", "Colour", true, "Colour"},
        {"Color", nullptr, false, ""},
        {"Focal Length", "Focal Length", true, "Focal Length"},
        {"Focal Length", "", true, ""},
        {"", "Shown", true, "Shown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + (c.userName != nullptr ? c.userName : "(none)"));
        NodePtr node(NFCurveNode::CreateByTypeName(c.name, c.userName, nullptr, NFCurveNode::LayerAdditive, 0));
        EXPECT_STREQ(node->GetName(), c.name);
        EXPECT_EQ(node->GetUserName().IsValid(), c.userNameValid);
        EXPECT_STREQ(node->GetUserName(), c.userNameRead);
    }

    auto work = [&texts](int seed, bool* ok) {
        for (int round = 0; round < 300; ++round) {
            std::vector<NodePtr> made;
            for (int i = 0; i < 8; ++i) {
                const char* text = texts[(round + i + seed) % (sizeof(texts) / sizeof(texts[0]))];
                made.emplace_back(NFCurveNode::Create(text, nullptr, NFCurveNode::LayerAdditive, 0));
                if (std::string(made.back()->GetName()) != text) {
                    *ok = false;
                }
            }
        }
    };
    bool firstOk = true;
    bool secondOk = true;
    std::thread first(work, 0, &firstOk);
    std::thread second(work, 5, &secondOk);
    first.join();
    second.join();
    EXPECT_TRUE(firstOk);
    EXPECT_TRUE(secondOk);
}

// Room made ahead for a number of children (more, fewer or none) leaves the children, their order and their
// growth past the room as they would be without it; a tree copied or built from its record is the same tree.
TEST(NFCurveNodeBlocksTest, ChildrenRoomMadeAheadKeepsEveryChild) {
    for (int reserved : {0, 1, 2, 5, 9}) {
        SCOPED_TRACE(reserved);
        NodePtr node(NFCurveNode::Create("Parent", nullptr, NFCurveNode::LayerAdditive, 0));
        node->ReserveChildren(reserved);
        EXPECT_EQ(node->GetChildCount(), 0);
        std::vector<NFCurveNode*> made;
        for (int i = 0; i < 7; ++i) {
            const std::string name = "C" + std::to_string(i);
            made.push_back(NFCurveNode::Create(name.c_str(), nullptr, NFCurveNode::LayerAdditive, 0));
            ASSERT_EQ(node->AddChild(made.back()), i);
            if (i == 2) {
                // Room asked for fewer than there are changes nothing.
                node->ReserveChildren(1);
            }
        }
        node->RemoveAndDestroyChildAt(3);
        made.erase(made.begin() + 3);
        ASSERT_EQ(node->GetChildCount(), 6);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(node->GetChild(i), made[static_cast<std::size_t>(i)]);
            EXPECT_EQ(node->GetChild(i)->GetParent(), node.get());
        }
    }

    // A tree whose nodes have 0, 1, 3 and 12 children, copied and built from its record.
    NodePtr root(NFCurveNode::Create("Defaults", nullptr, NFCurveNode::LayerAdditive, 0));
    NodePtr transform = MakeChannelNode("Transform", "Lcl Translation", {1.0, 2.0, 3.0});
    root->AddChild(transform.release());
    NFCurveNode* wide = NFCurveNode::Create("Wide", nullptr, NFCurveNode::LayerAdditive, 0);
    root->AddChild(wide);
    for (int i = 0; i < 12; ++i) {
        const std::string name = "W" + std::to_string(i);
        wide->FindOrCreate(name.c_str(), true)->FCurveGet()->SetValue(static_cast<float>(i));
    }
    NFCurveNode* single = NFCurveNode::Create("Single", nullptr, NFCurveNode::LayerAdditive, 0);
    root->AddChild(single);
    single->FindOrCreate("Only", true)->FCurveGet()->SetValue(7.0f);
    auto shape = [](const NFCurveNode* tree) {
        std::string text;
        std::vector<const NFCurveNode*> open{tree};
        while (!open.empty()) {
            const NFCurveNode* node = open.back();
            open.pop_back();
            text += std::string(node->GetName()) + "(" + std::to_string(node->GetChildCount()) + ")";
            if (node->FCurveGet() != nullptr) {
                text += "=" + std::to_string(node->FCurveGet()->GetValue());
            }
            text += " ";
            for (int i = node->GetChildCount() - 1; i >= 0; --i) {
                EXPECT_EQ(node->GetChild(i)->GetParent(), node);
                open.push_back(node->GetChild(i));
            }
        }
        return text;
    };
    const std::string expected = shape(root.get());
    NodePtr cloned(root->Clone(false));
    EXPECT_EQ(shape(cloned.get()), expected);
    NFCurveNodeSnapshot* record = NFCurveNodeSnapshot::Capture(*root);
    ASSERT_NE(record, nullptr);
    NodePtr built(record->Build());
    NFCurveNodeSnapshot::Release(record);
    EXPECT_EQ(shape(built.get()), expected);
    // Both grow past their room.
    for (NFCurveNode* tree : {cloned.get(), built.get()}) {
        NFCurveNode* copyOfWide = tree->Find("Wide");
        ASSERT_NE(copyOfWide, nullptr);
        for (int i = 12; i < 30; ++i) {
            const std::string name = "W" + std::to_string(i);
            ASSERT_NE(copyOfWide->FindOrCreate(name.c_str(), true), nullptr);
        }
        EXPECT_EQ(copyOfWide->GetChildCount(), 30);
        EXPECT_STREQ(copyOfWide->GetChild(29)->GetName(), "W29");
        EXPECT_STREQ(copyOfWide->GetChild(11)->GetName(), "W11");
    }
}

namespace {

// Counts what a node delivers to it; removes itself on the first delivery when asked.
struct Listener {
    int calls = 0;
    int kinds = 0;
    bool removeSelf = false;
    static void OnEvent(NFCurveNode* node, NFCurveNodeEvent* event, void* data) {
        auto* self = static_cast<Listener*>(data);
        ++self->calls;
        self->kinds |= event->kinds;
        if (self->removeSelf) {
            self->removeSelf = false;
            node->RemoveCallback(&Listener::OnEvent, self);
        }
    }
};

} // namespace

// The event record in the extras' block or apart from it (extras made before any callback): callbacks are
// added, delivered, removed, the record dropped and made again, a callback removes itself while delivered,
// and the node's end reaches whoever is still registered.
TEST(NFCurveNodeBlocksTest, EventRecordLivesWithOrApartFromTheExtras) {
    for (bool extrasFirst : {false, true}) {
        SCOPED_TRACE(extrasFirst ? "extras made by a lock" : "extras made by a callback");
        NFCurveNode* node = NFCurveNode::Create("Kept", nullptr, NFCurveNode::LayerAdditive, 0);
        if (extrasFirst) {
            node->Lock();
        }
        Listener first;
        Listener second;
        ASSERT_TRUE(node->AddCallback(&Listener::OnEvent, &first));
        ASSERT_TRUE(node->AddCallback(&Listener::OnEvent, &second));
        EXPECT_TRUE(node->HasEventRecord());
        node->FireEvent(NFCurveNodeEvent::CurveReplaced);
        EXPECT_EQ(first.calls, 1);
        EXPECT_EQ(second.calls, 1);

        // Every registration removed, then the empty record dropped; made again by the next one.
        node->RemoveCallback(&Listener::OnEvent, &first);
        node->RemoveCallback(&Listener::OnEvent, &second);
        node->RemoveCallback(&Listener::OnEvent, &second);
        EXPECT_FALSE(node->HasEventRecord());
        node->FireEvent(NFCurveNodeEvent::CurveReplaced);
        EXPECT_EQ(first.calls, 1);
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(node->AddCallback(&Listener::OnEvent, &first));
            node->FireEvent(NFCurveNodeEvent::Option2Changed);
            node->RemoveCallback(&Listener::OnEvent, &first);
            node->RemoveCallback(&Listener::OnEvent, &first);
            EXPECT_FALSE(node->HasEventRecord());
        }
        EXPECT_EQ(first.calls, 4);
        EXPECT_EQ(node->GetLockCount(), extrasFirst ? 1 : 0);

        // Removed during its own delivery, with delivery off and on again.
        first.removeSelf = true;
        ASSERT_TRUE(node->AddCallback(&Listener::OnEvent, &first));
        ASSERT_TRUE(node->AddCallback(&Listener::OnEvent, &second));
        node->SetEventDelivery(false);
        node->FireEvent(NFCurveNodeEvent::LayersChanged);
        EXPECT_EQ(first.calls, 4);
        node->SetEventDelivery(true);
        EXPECT_EQ(first.calls, 5);
        EXPECT_EQ(second.calls, 2);
        EXPECT_EQ(node->GetCallbackCount(), 1);

        // The node's end reaches the one still registered, and nothing is left behind.
        second.kinds = 0;
        NFCurveNode::Destroy(node);
        EXPECT_EQ(second.calls, 3);
        EXPECT_NE(second.kinds & NFCurveNodeEvent::Destroying, 0);
        EXPECT_EQ(first.calls, 5);
    }

    // Many kept nodes of a tree, each with its record beside its extras, destroyed with the tree.
    NodePtr root(NFCurveNode::Create("Defaults", nullptr, NFCurveNode::LayerAdditive, 0));
    std::vector<Listener> listeners(20);
    for (int i = 0; i < 20; ++i) {
        const std::string name = "K" + std::to_string(i);
        NFCurveNode* child = root->FindOrCreate(name.c_str(), true);
        ASSERT_TRUE(child->AddCallback(&Listener::OnEvent, &listeners[static_cast<std::size_t>(i)]));
        child->SetRotationOrder(i % 3);
        if (i % 2 == 0) {
            child->Lock();
        }
    }
    root.reset();
    for (const Listener& listener : listeners) {
        EXPECT_EQ(listener.calls, 1);
        EXPECT_NE(listener.kinds & NFCurveNodeEvent::Destroying, 0);
    }
}

// A child is found by its whole name, ASCII case ignored: no prefix, no longer name, no other letter.
TEST(NFCurveNodeBlocksTest, ChildByNameMatchesTheWholeNameWithoutCase) {
    NodePtr node(NFCurveNode::Create("Parent", nullptr, NFCurveNode::LayerAdditive, 0));
    for (const char* name : {"Color", "Colors", "X", "", "Cone angle", "\xC3\xA9t\xC3\xA9"}) {
        node->AddChild(NFCurveNode::Create(name, nullptr, NFCurveNode::LayerAdditive, 0));
    }
    struct Case {
        const char* name;
        int index;
    };
    const Case cases[] = {
        {"Color", 0},   {"color", 0},      {"COLOR", 0},      {"Colo", -1},
        {"Colors", 1},  {"ColorS", 1},     {"Colorss", -1},   {"x", 2},
        {"", 3},        {nullptr, 3},      {"cone ANGLE", 4}, {"Cone_angle", -1},
        {"Cone angle ", -1}, {"\xC3\xA9T\xC3\xA9", 5}, {"\xC3\x89t\xC3\xA9", -1}, {"Y", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        EXPECT_EQ(node->IndexOfName(c.name), c.index);
    }
    // FindOrCreate finds by the same rule and adds only what is missing.
    EXPECT_EQ(node->FindOrCreate("COLORS", true), node->GetChild(1));
    EXPECT_NE(node->GetChild(1)->FCurveGet(), nullptr);
    NFCurveNode* added = node->FindOrCreate("Colo", false);
    EXPECT_EQ(node->GetChildCount(), 7);
    EXPECT_EQ(node->GetChild(6), added);
    EXPECT_EQ(added->FCurveGet(), nullptr);
}

// A name record shared by other nodes (as layers share it) is read by them after the node that made it is
// gone, whichever goes first; a record made apart or replaced goes with its last holder.
TEST(NFCurveNodeBlocksTest, SharedNameRecordOutlivesTheNodeThatMadeIt) {
    for (int order = 0; order < 3; ++order) {
        SCOPED_TRACE(order);
        NFCurveNode* first = NFCurveNode::Create("Focal Length", nullptr, NFCurveNode::LayerAdditive, 0);
        NFCurveNode* second = NFCurveNode::Create("Other", nullptr, NFCurveNode::LayerAdditive, 0);
        NFCurveNode* third = NFCurveNode::Create("X", nullptr, NFCurveNode::LayerAdditive, 0);
        second->AttachNameRecord(first->GetNameRecord());
        third->AttachNameRecord(first->GetNameRecord());
        EXPECT_EQ(first->GetNameRecord()->referenceCount, 3);
        NFCurveNode* nodes[3] = {first, second, third};
        // Order 0 drops the record's first node first, 1 in the middle, 2 last.
        const int goes[3][3] = {{0, 1, 2}, {1, 0, 2}, {1, 2, 0}};
        for (int step = 0; step < 3; ++step) {
            NFCurveNode*& going = nodes[goes[order][step]];
            NFCurveNode::Destroy(going);
            going = nullptr;
            for (NFCurveNode* left : nodes) {
                if (left != nullptr) {
                    EXPECT_STREQ(left->GetName(), "Focal Length");
                    left->SetUserName(step == 0 ? "Shown" : "Focal Length");
                    EXPECT_STREQ(left->GetUserName(), step == 0 ? "Shown" : "Focal Length");
                }
            }
        }
    }

    // A node given another record lets its own go and still goes whole; a record made apart is shared too.
    NodePtr owner(NFCurveNode::Create("Owner", nullptr, NFCurveNode::LayerAdditive, 0));
    NodePtr borrower(NFCurveNode::Create("Borrower", nullptr, NFCurveNode::LayerAdditive, 0));
    borrower->AttachNameRecord(owner->GetNameRecord());
    owner->AttachNameRecord(nullptr);
    EXPECT_STREQ(owner->GetName(), "");
    EXPECT_STREQ(borrower->GetName(), "Owner");
    auto* apart = new NFCurveNodeName;
    apart->SetNames("Apart", nullptr);
    owner->AttachNameRecord(apart);
    borrower->AttachNameRecord(apart);
    apart->referenceCount--;
    owner.reset();
    EXPECT_STREQ(borrower->GetName(), "Apart");
    EXPECT_FALSE(borrower->GetUserName().IsValid());
}

// A tree built from its record gives every curve the settings it had (and the change count a copy has):
// curves with a new curve's settings but their default and colour are kept in short form, any other setting
// whole.
TEST(NFCurveNodeBlocksTest, RecordedCurvesKeepEverySetting) {
    struct Case {
        const char* what;
        void (*change)(NFCurveSettings&);
    };
    const Case cases[] = {
        {"new", [](NFCurveSettings&) {}},
        {"default and colour", [](NFCurveSettings& s) { s.defaultValue = -2.5f; s.color[1] = 0.25f; }},
        {"default -0", [](NFCurveSettings& s) { s.defaultValue = -0.0f; }},
        {"tag", [](NFCurveSettings& s) { s.tag = 7; }},
        {"pre mode", [](NFCurveSettings& s) { s.preMode = 2; }},
        {"pre count", [](NFCurveSettings& s) { s.preCount = 3; }},
        {"post mode", [](NFCurveSettings& s) { s.postMode = 0; }},
        {"post count", [](NFCurveSettings& s) { s.postCount = 5; }},
        {"mode outside the byte", [](NFCurveSettings& s) { s.postMode = 128; }},
        {"selected", [](NFCurveSettings& s) { s.selected = true; }},
        {"cached value", [](NFCurveSettings& s) { s.cacheTime = NTime(1000); s.cacheValue = 2.5f; }},
        {"cached -0 only", [](NFCurveSettings& s) { s.cacheValue = -0.0f; }},
    };
    NodePtr root(NFCurveNode::Create("Defaults", nullptr, NFCurveNode::LayerAdditive, 0));
    std::vector<NFCurveSettings> made;
    for (const Case& c : cases) {
        NFCurveSettings settings;
        settings.defaultValue = static_cast<float>(made.size());
        c.change(settings);
        made.push_back(settings);
        NFCurveNode* leaf = root->FindOrCreate(c.what, true);
        leaf->FCurveGet()->CopyFromSettings(settings);
    }
    NFCurveNodeSnapshot* record = NFCurveNodeSnapshot::Capture(*root);
    ASSERT_NE(record, nullptr);
    NodePtr built(record->Build());
    NFCurveNodeSnapshot::Release(record);
    NodePtr cloned(root->Clone(false));
    ASSERT_EQ(built->GetChildCount(), static_cast<int>(made.size()));
    auto bits = [](float value) { return std::bit_cast<std::uint32_t>(value); };
    for (int i = 0; i < built->GetChildCount(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const NFCurve* curve = built->GetChild(i)->FCurveGet();
        ASSERT_NE(curve, nullptr);
        const NFCurveSettings got = curve->GetSettings();
        const NFCurveSettings& want = made[static_cast<std::size_t>(i)];
        EXPECT_EQ(bits(got.defaultValue), bits(want.defaultValue));
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(bits(got.color[k]), bits(want.color[k]));
        }
        EXPECT_EQ(got.cacheTime, want.cacheTime);
        EXPECT_EQ(bits(got.cacheValue), bits(want.cacheValue));
        EXPECT_EQ(got.tag, want.tag);
        EXPECT_EQ(got.preMode, want.preMode);
        EXPECT_EQ(got.preCount, want.preCount);
        EXPECT_EQ(got.postMode, want.postMode);
        EXPECT_EQ(got.postCount, want.postCount);
        EXPECT_EQ(got.selected, want.selected);
        EXPECT_EQ(curve->GetFullChangeCount(), cloned->GetChild(i)->FCurveGet()->GetFullChangeCount());
    }
}
