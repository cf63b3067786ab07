// NZynTreeNameIndex: the nodes of a tree by full name, each name to the first node of that name in
// depth-first order (children in order), which is the node a recursive child search from the root finds.
// Built once, so that a reader resolving many names does not walk the tree for each.
#pragma once

#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/memoryrefusal.h"
#include "scene/node.h"

namespace zyn {

class NZynTreeNameIndex {
public:
    NZynTreeNameIndex() = default;
    explicit NZynTreeNameIndex(NZynNode* root) { Build(root); }

    // Indexes the nodes below the root (the root itself is not indexed). False, the index empty and the
    // refusal noted (see MemoryRefusalCount), when memory refused a part of it.
    bool Build(NZynNode* root) {
        byName.clear();
        if (root == nullptr) {
            return true;
        }
        try {
            std::vector<NZynNode*> stack;
            Push(root, stack);
            while (!stack.empty()) {
                NZynNode* node = stack.back();
                stack.pop_back();
                byName.emplace(node->GetName(), node);
                Push(node, stack);
            }
        } catch (const std::bad_alloc&) {
            byName.clear();
            NoteMemoryRefusal();
            return false;
        }
        return true;
    }
    // The node of that full name ("Model::" and the name), or null. Looks the name up as it is given: no
    // copy of it is made.
    NZynNode* Find(std::string_view fullName) const {
        auto found = byName.find(fullName);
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
    // Hashes a name held or looked up alike, so that a lookup by view needs no string of its own.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, NZynNode*, NameHash, std::equal_to<>> byName;
};

} // namespace zyn
