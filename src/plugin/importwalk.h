// The import worker's walk over a node tree: depth first, parents before children, children in order,
// on an explicit stack and down to a depth limit, so that a tree a file describes cannot exhaust the
// call stack. A visit answering false keeps the walk out of that node's subtree. Beside it the one-pass move
// of a node's children, which the import's root preparation and the export's root fold share.
#pragma once

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "scene/node.h"

namespace zyn {

// Nodes deeper than this below the walk's top are not visited.
inline constexpr int ImportMaxTreeDepth = 10000;

template <class Visit> void WalkImportTree(NZynNode* top, Visit&& visit) {
    if (top == nullptr) {
        return;
    }
    std::vector<std::pair<NZynNode*, int>> stack{{top, 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        bool descend = true;
        if constexpr (std::is_same_v<decltype(visit(node)), bool>) {
            descend = visit(node);
        } else {
            visit(node);
        }
        // The visit may change the node's children; they are read after it.
        if (!descend || depth >= ImportMaxTreeDepth) {
            continue;
        }
        for (int i = node->GetChildCount() - 1; i >= 0; --i) {
            if (NZynNode* child = node->GetChild(i)) {
                stack.emplace_back(child, depth + 1);
            }
        }
    }
}

// Moves every child of from to the end of to's children, in their order. The children leave from the last
// one on, so that no child list moves its entries up once per child.
inline void MoveChildrenInOrder(NZynNode& from, NZynNode& to) {
    std::vector<NZynNode*> children;
    children.reserve(size_t(std::max(from.GetChildCount(), 0)));
    for (int i = 0; i < from.GetChildCount(); ++i) {
        if (NZynNode* child = from.GetChild(i)) {
            children.push_back(child);
        }
    }
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        from.RemoveChild(*child);
    }
    for (NZynNode* child : children) {
        to.AddChild(child);
    }
}

} // namespace zyn
