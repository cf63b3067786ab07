// NZynTreeNameIndex: the nodes of a tree by full name, each name to the first node of that name in
// depth-first order (children in order), which is the node a recursive child search from the root finds.
// Built once, so that a reader resolving many names does not walk the tree for each.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scene/node.h"

namespace zyn {

class NZynTreeNameIndex {
public:
    NZynTreeNameIndex() = default;
    explicit NZynTreeNameIndex(NZynNode* root) { Build(root); }

    // Indexes the nodes below the root (the root itself is not indexed).
    void Build(NZynNode* root) {
        byName.clear();
        if (root == nullptr) {
            return;
        }
        std::vector<NZynNode*> stack;
        Push(root, stack);
        while (!stack.empty()) {
            NZynNode* node = stack.back();
            stack.pop_back();
            byName.emplace(node->GetName(), node);
            Push(node, stack);
        }
    }
    // The node of that full name ("Model::" and the name), or null.
    NZynNode* Find(std::string_view fullName) const {
        auto found = byName.find(std::string(fullName));
        return found != byName.end() ? found->second : nullptr;
    }
    bool IsEmpty() const { return byName.empty(); }

private:
    static void Push(NZynNode* node, std::vector<NZynNode*>& stack) {
        for (int i = node->GetChildCount() - 1; i >= 0; --i) {
            if (NZynNode* child = node->GetChild(i)) {
                stack.push_back(child);
            }
        }
    }
    std::unordered_map<std::string, NZynNode*> byName;
};

} // namespace zyn
