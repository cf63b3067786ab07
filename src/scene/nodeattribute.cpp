// Attaching node attributes to nodes and detaching them.
#include "scene/nodeattribute.h"

#include "scene/node.h"

namespace zyn {

void NZynNodeAttribute::AttachToNode(NZynNode* owner) {
    node = owner;
    if (node == nullptr) {
        return;
    }
    for (int i = 0; i < node->GetTakeNodeCount(); ++i) {
        if (NZynTakeNode* take = node->GetTakeNode(i)) {
            AddChannels(take);
            take->InvalidateChannelCache();
        }
    }
}

void NZynNodeAttribute::DetachFromNode() {
    if (node == nullptr) {
        return;
    }
    for (int i = 0; i < node->GetTakeNodeCount(); ++i) {
        if (NZynTakeNode* take = node->GetTakeNode(i)) {
            RemoveChannels(take);
            take->InvalidateChannelCache();
        }
    }
    node = nullptr;
}

}  // namespace zyn
