// Tests of the curve-node index: every lookup answers what NFCurveNode::Find answers on the same tree (names
// without case, depth first, "T", "R" and "S" also by data type, paths through the found node).
#include "fcurvenodetesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zyn;
using namespace nodetesting;

namespace {

// The defaults tree with a node typed as a translation under another name, after "Visibility" or before
// "Transform".
NodePtr MakeIndexedTree(bool typedFirst) {
    NodePtr tree = MakeDefaultsTree();
    NodePtr root(NFCurveNode::Create("Defaults", nullptr, NFCurveNode::LayerAdditive, 0));
    auto typed = [&] {
        root->AddChild(NFCurveNode::Create("Position", FindDataType("Lcl Translation"),
                                           NFCurveNode::LayerAdditiveTranslation, 0));
    };
    if (typedFirst) {
        typed();
    }
    while (tree->GetChildCount() > 0) {
        NFCurveNode* child = tree->GetChild(0);
        tree->RemoveChildAt(0);
        root->AddChild(child);
    }
    if (!typedFirst) {
        typed();
    }
    return root;
}

// The path of a node from the root ("(none)" for null), to print what a lookup found.
std::string PathOf(const NFCurveNode* node, const NFCurveNode* root) {
    if (node == nullptr) {
        return "(none)";
    }
    std::string path;
    for (const NFCurveNode* at = node; at != nullptr && at != root; at = at->GetParent()) {
        path = "/" + std::string(at->GetName()) + path;
    }
    return path;
}

TEST(NFCurveNodeIndexTest, AnswersAsFindOnTheSameTree) {
    struct Case {
        const char* path;
        // What Find gives on the tree with the typed node after "Transform", then before it.
        const char* after;
        const char* before;
    };
    const std::vector<Case> cases = {
        {"T", "/Transform/T", "/Position"},
        {"R", "/Transform/R", "/Transform/R"},
        {"t", "/Transform/T", "/Transform/T"},
        {"X", "/Transform/T/X", "/Transform/T/X"},
        {"z", "/Transform/T/Z", "/Transform/T/Z"},
        {"Transform/S/Y", "/Transform/S/Y", "/Transform/S/Y"},
        {"transform/r", "/Transform/R", "/Transform/R"},
        {"T/Y", "/Transform/T/Y", "(none)"},
        {"VISIBILITY", "/Visibility", "/Visibility"},
        {"Position", "/Position", "/Position"},
        {"Vis", "(none)", "(none)"},
        {"Visibility2", "(none)", "(none)"},
        {"Transform/Q", "(none)", "(none)"},
        {"Nothing/X", "(none)", "(none)"},
        {"", "(none)", "(none)"},
        {"Defaults", "(none)", "(none)"},
    };
    for (bool typedFirst : {false, true}) {
        NodePtr root = MakeIndexedTree(typedFirst);
        const NFCurveNodeIndex index(root.get());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.path) + (typedFirst ? " (typed first)" : ""));
            NFCurveNode* found = index.Find(c.path);
            EXPECT_EQ(found, root->Find(c.path));
            EXPECT_EQ(PathOf(found, root.get()), typedFirst ? c.before : c.after);
        }
        EXPECT_EQ(index.Find(nullptr), nullptr);
    }
    // An empty tree and no tree answer nothing.
    NodePtr lone(NFCurveNode::Create("Defaults", nullptr, NFCurveNode::LayerAdditive, 0));
    EXPECT_EQ(NFCurveNodeIndex(lone.get()).Find("Defaults"), nullptr);
    EXPECT_EQ(NFCurveNodeIndex(nullptr).Find("T"), nullptr);
}

} // namespace
