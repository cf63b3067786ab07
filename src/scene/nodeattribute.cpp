// Attaching node attributes to nodes and detaching them.
#include "scene/nodeattribute.h"

#include "scene/node.h"
#include "scene/objectmanager.h"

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
    // A node deleted right after this takes its takes along whole: the channels need not leave them first.
    const NZynObjectManager* owner = node->GetObjectManager();
    if (owner == nullptr || !owner->IsNodeGoing(node)) {
        for (int i = 0; i < node->GetTakeNodeCount(); ++i) {
            if (NZynTakeNode* take = node->GetTakeNode(i)) {
                RemoveChannels(take);
                take->InvalidateChannelCache();
            }
        }
    }
    node = nullptr;
}

}  // namespace zyn
