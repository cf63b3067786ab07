// NReaderZyn: the parts of a model block (display state, culling, target names, child names, layering, the
// channels of the default take, the property block) and the generic-node object.
#include <string>
#include <string_view>
#include <vector>

#include "animation/fcurvenode.h"
#include "scene/takenode.h"
#include "sceneio/readerzyn.h"
#include "sceneio/scenetokens.h"

namespace zyn {

namespace T = ZynScene;

namespace {

// The curve nodes below a take's root by their name without case (ASCII letters), the first in depth-first
// order kept: the node a search from the root finds for a name of one segment, without walking the whole
// tree once per property (most properties have no channel, and a search for them visits every node). Open
// addressing over the nodes' own names: nothing is copied per node.
class DefaultChannelIndex {
public:
    explicit DefaultChannelIndex(NFCurveNode* treeRoot) : root(treeRoot) { Build(); }

    // The node root->Find(name) answers.
    NFCurveNode* Find(const char* name) {
        if (name == nullptr) {
            return nullptr;
        }
        const std::string_view text(name);
        // "T", "R" and "S" also match by data type, and a path walks segments: the tree's own search.
        const bool transformLetter = text.size() == 1 && (text[0] == 'T' || text[0] == 'R' || text[0] == 'S');
        if (transformLetter || text.find('/') != std::string_view::npos) {
            return root->Find(name);
        }
        if (slots.empty()) {
            return nullptr;
        }
        for (size_t at = FoldedHash(text) & mask;; at = (at + 1) & mask) {
            const Slot& slot = slots[at];
            if (slot.node == nullptr) {
                return nullptr;
            }
            if (EqualFolded(slot.name, text)) {
                return slot.node;
            }
        }
    }

    // After a node of the tree may have changed its children: indexed again.
    void Refresh() { Build(); }

private:
    struct Slot {
        std::string_view name;
        NFCurveNode* node = nullptr;
    };

    static char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

    static size_t FoldedHash(std::string_view text) {
        size_t hash = 14695981039346656037ull;
        for (char c : text) {
            hash = (hash ^ static_cast<unsigned char>(Upper(c))) * 1099511628211ull;
        }
        return hash;
    }

    static bool EqualFolded(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (size_t i = 0; i < a.size(); ++i) {
            if (Upper(a[i]) != Upper(b[i])) {
                return false;
            }
        }
        return true;
    }

    // Keeps the first node of a name.
    void Insert(std::string_view name, NFCurveNode* node) {
        for (size_t at = FoldedHash(name) & mask;; at = (at + 1) & mask) {
            Slot& slot = slots[at];
            if (slot.node == nullptr) {
                slot = Slot{name, node};
                return;
            }
            if (EqualFolded(slot.name, name)) {
                return;
            }
        }
    }

    void Build() {
        nodes.clear();
        stack.clear();
        for (int i = root->GetChildCount() - 1; i >= 0; --i) {
            stack.push_back(root->GetChild(i));
        }
        while (!stack.empty()) {
            NFCurveNode* node = stack.back();
            stack.pop_back();
            if (node == nullptr) {
                continue;
            }
            nodes.push_back(node);
            for (int i = node->GetChildCount() - 1; i >= 0; --i) {
                stack.push_back(node->GetChild(i));
            }
        }
        // At most half full.
        size_t size = 16;
        while (size < 2 * nodes.size()) {
            size *= 2;
        }
        slots.assign(nodes.empty() ? 0 : size, Slot{});
        mask = size - 1;
        for (NFCurveNode* node : nodes) {
            const char* name = node->GetName();
            Insert(name != nullptr ? std::string_view(name) : std::string_view(), node);
        }
    }

    NFCurveNode* root;
    std::vector<Slot> slots;
    size_t mask = 0;
    std::vector<NFCurveNode*> nodes;
    std::vector<NFCurveNode*> stack;
};

} // namespace

void NReaderZyn::ApplyPropertiesToDefaultTake(NZynNode* node) {
    NZynTakeNode* take = node->GetDefaultTakeNode();
    if (take != nullptr && take->IsTreeDeferred()) {
        // The node keeps the defaults of a tree it has yet to build: its own update sets those, and the tree
        // stays unbuilt.
        node->UpdateDefaultTakeFromProperties();
        return;
    }
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr) {
        return;
    }
    NBlockArray<NProperty*> properties(64);
    node->CollectProperties(properties);
    DefaultChannelIndex channels(root);
    for (int i = 0; i < properties.GetCount(); ++i) {
        NProperty* property = properties[i];
        if (property == nullptr) {
            continue;
        }
        if (NFCurveNode* channel = channels.Find(ChannelNameOf(property->GetName()))) {
            const int children = channel->GetChildCount();
            NZynTakeNodeContainer::SetCurveDefaultsFromProperty(channel, property);
            if (channel->GetChildCount() != children) {
                channels.Refresh();
            }
        }
    }
}

void NReaderZyn::ReadVisibilityAndShading(NZynNode* node) {
    node->SetVisibility(true);
    if (store->FieldReadBegin(T::Hidden)) {
        if (store->FieldReadS().CompareNoCase(T::HiddenTrue) == 0) {
            node->SetVisibility(false);
        }
        store->FieldReadEnd();
    }
    node->SetShadingMode(0);
    if (store->FieldReadBegin(T::Shading)) {
        char shading = store->FieldReadC();
        for (int mode = 0; mode < 5; ++mode) {
            if (shading == T::ShadingLetters[mode]) {
                node->SetShadingMode(mode + 1);
            }
        }
        store->FieldReadEnd();
    }
}

void NReaderZyn::ReadCulling(NZynNode* node) {
    NString culling = store->FieldReadS(T::Culling, "");
    int mode = NZynNode::CullingOff;
    if (culling == T::CullingOnCCW) {
        mode = NZynNode::CullingOnCCW;
    } else if (culling == T::CullingOnCW) {
        mode = NZynNode::CullingOnCW;
    }
    node->SetCullingMode(mode);
}

void NReaderZyn::ReadLookAt(NZynNode* node) {
    if (store->FieldReadBegin(T::LookAtModel)) {
        NString name = store->FieldReadS();
        lookAtNames.emplace_back(std::string(name.Buffer(), static_cast<size_t>(name.GetLen())), node);
        store->FieldReadEnd();
    }
    static constexpr double zero[3] = {0.0, 0.0, 0.0};
    double values[3];
    store->FieldReadDoubles(T::PostTargetRotation, values, zero, 3);
    node->SetPostTargetRotation(NZynVector4(values[0], values[1], values[2], 0.0));
    store->FieldReadDoubles(T::UpTargetRotation, values, zero, 3);
    node->SetUpTargetRotation(NZynVector4(values[0], values[1], values[2], 0.0));
    if (store->FieldReadBegin(T::UpVectorModel)) {
        NString name = store->FieldReadS();
        upVectorNames.emplace_back(std::string(name.Buffer(), static_cast<size_t>(name.GetLen())), node);
        store->FieldReadEnd();
    }
}

void NReaderZyn::ReadChildren(NZynNode* node) {
    if (!store->FieldReadBegin(T::Children)) {
        return;
    }
    for (;;) {
        NString name = store->FieldReadS();
        if (name.IsEmpty()) {
            break;
        }
        node->AddPendingChildName(name);
    }
    store->FieldReadEnd();
}

void NReaderZyn::ReadLayering(NZynNode* node) {
    node->SetMultiLayer(store->FieldReadI(T::MultiLayer, 1) != 0);
    node->SetMultiTake(store->FieldReadI(T::MultiTake, 0));
}

void NReaderZyn::ReadDefaultTakeChannels(NZynTakeNodeContainer* object) {
    // A block without channels leaves a tree the object has yet to build unbuilt.
    if (store->FieldGetInstanceCount(T::Channel) == 0) {
        return;
    }
    NZynTakeNode* take = object->GetDefaultTakeNode();
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr) {
        // Every object has its "Default" tree: it is missing only when memory could not build it.
        NoteMemoryShort(std::string("the channels of ") + object->GetName());
        return;
    }
    while (NFCurveNode::ReadChannel(*store, root, false, true, true) != nullptr) {
    }
}

void NReaderZyn::ReadNodeProperties(NZynNode* node) {
    NBlockArray<NProperty*> properties(64);
    node->CollectProperties(properties);
    store->ReadProperties(properties, node->GetProperties());
    ApplyPropertiesToDefaultTake(node);
    node->SyncPivotsAndLimitsFromProperties();
}

bool NReaderZyn::ReadGenericNode(NZynGenericNode* node) {
    store->FieldReadI(T::Version, 100);
    store->ReadObjectProperties(node->GetProperties());
    EnsurePropertyHandles(node);
    return true;
}

} // namespace zyn
