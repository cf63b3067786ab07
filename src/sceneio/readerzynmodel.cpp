// NReaderZyn: the parts of a model block (display state, culling, target names, child names, layering, the
// channels of the default take, the property block) and the generic-node object.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "animation/fcurvenode.h"
#include "scene/takenode.h"
#include "sceneio/readerzyn.h"
#include "sceneio/scenetokens.h"

namespace zyn {

namespace T = ZynScene;

namespace {

// The curve nodes below a take's root by their name folded to upper case, the first in depth-first order
// kept: the node a search from the root finds for a name of one segment, without walking the whole tree once
// per property (most properties have no channel, and a search for them visits every node).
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
        Fold(text);
        auto found = byName.find(folded);
        return found != byName.end() ? found->second : nullptr;
    }

    // After a node of the tree may have changed its children: indexed again.
    void Refresh() { Build(); }

private:
    void Fold(std::string_view text) {
        folded.assign(text);
        for (char& c : folded) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
    }

    void Build() {
        byName.clear();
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
            const char* name = node->GetName();
            Fold(name != nullptr ? std::string_view(name) : std::string_view());
            byName.try_emplace(folded, node);
            for (int i = node->GetChildCount() - 1; i >= 0; --i) {
                stack.push_back(node->GetChild(i));
            }
        }
    }

    NFCurveNode* root;
    std::unordered_map<std::string, NFCurveNode*> byName;
    std::vector<NFCurveNode*> stack;
    std::string folded;
};

} // namespace

void NReaderZyn::ApplyPropertiesToDefaultTake(NZynNode* node) {
    NZynTakeNode* take = node->GetDefaultTakeNode();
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
        const NString channelName = NZynTakeNodeContainer::GetChannelName(property->GetName());
        if (NFCurveNode* channel = channels.Find(channelName.Buffer())) {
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
    NZynTakeNode* take = object->GetDefaultTakeNode();
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr) {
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
