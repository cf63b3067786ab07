// Test helper of the take tests: everything a caller can read of a curve-node tree, one line a node.
#pragma once

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"

#include <string>

namespace zyn::zyntest {

// The node's subtree; the change counters of nodes and curves only when asked for.
inline std::string DescribeTakeTree(const NFCurveNode* node, bool withCounters = true, int depth = 0) {
    // A null root yields a text of its own, so comparing a missing tree with an existing one shows
    // a difference instead of crashing.
    if (node == nullptr) {
        return "(none)\n";
    }
    // Two spaces per level: a node at depth 2 starts with four, so equal nodes under different
    // parents still give different texts.
    std::string text(static_cast<std::size_t>(depth) * 2, ' ');
    // The fold appends the values in argument order, a space before each. std::to_string prints
    // floating-point values with six decimals, so 0.0000001 and 0 read the same here.
    auto add = [&text](const auto&... values) { ((text += " " + std::to_string(values)), ...); };
    text += std::string(node->GetName()) + " [" +
            (node->GetUserName().IsValid() ? static_cast<const char*>(node->GetUserName()) : "(invalid)") +
            "] " + node->GetDataTypeName();
    add(static_cast<int>(node->GetLayerType()), node->GetLayerId(), node->GetLockCount(),
        node->GetRotationOrder(), node->GetQuaternionInterpolation(), node->GetFlags());
    // Counters grow with edits, so leaving them out lets two trees compare equal when they hold
    // the same data but were built by different steps.
    if (withCounters) {
        add(node->GetChangeCounter());
    }
    add(node->GetCallbackCount(), node->HasEventRecord());
    if (const NFCurve* curve = node->FCurveGet()) {
        float color[3];
        curve->GetColor(color[0], color[1], color[2]);
        text += " curve";
        add(curve->GetValue(), color[0], color[1], color[2], curve->GetSelected(), curve->GetTag(),
            static_cast<int>(curve->GetPreExtrapolation()), curve->GetPreExtrapolationCount(),
            static_cast<int>(curve->GetPostExtrapolation()), curve->GetPostExtrapolationCount(),
            curve->GetCachedTime().GetTicks(), curve->GetCachedValue());
        if (withCounters) {
            add(curve->GetFullChangeCount());
        }
        add(curve->KeyGetCount(), curve->KeyGetBlockCount(), curve->GetCallbackCount(), curve->IsDeliveryOn(),
            curve->GetPendingEvent().kinds, curve->GetPendingEvent().count);
    }
    text += "\n";
    for (int i = 0; i < node->GetChildCount(); ++i) {
        // Children follow their parent in index order, so reordering siblings changes the text.
        // The flag is passed on, which keeps counters in or out for the whole subtree.
        text += DescribeTakeTree(node->GetChild(i), withCounters, depth + 1);
    }
    return text;
}

} // namespace zyn::zyntest
