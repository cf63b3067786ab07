// Moving a node's subtree between scene registries, refused on a name clash.
#include "attributes/light.h"
#include "scene/clashcollector.h"
#include "scene/node.h"
#include "scene/sceneregistry.h"
#include "scene/usedobjects.h"

#include "foundation/memoryrefusal.h"

#include <cstdint>
#include <new>

namespace zyn {

bool NZynNode::MoveToSceneRegistry(NZynSceneRegistry* target, int mode) {
    if (target == sceneRegistry) {
        return true;
    }
    NZynSubtreeClashCollector collector(mode == MoveModeReplace ? target : nullptr);
    // A subtree the collector could not list whole (memory refused, noted) is not moved: a node left out
    // would keep its link to the registry it leaves.
    const std::uint64_t refused = MemoryRefusalCount();
    try {
        collector.Collect(this);
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
    }
    if (MemoryRefusalCount() != refused) {
        return false;
    }
    // The first clash in this order decides the code.
    const struct {
        int count;
        int code;
    } clashes[] = {
        {collector.GetClashingNodes().GetCount(), ErrorNodeNameClash},
        {collector.GetClashingTextures().GetCount(), ErrorTextureNameClash},
        {collector.GetClashingVideos().GetCount(), ErrorVideoNameClash},
        {collector.GetClashingMaterials().GetCount(), ErrorMaterialNameClash},
        {collector.GetClashingGobos().GetCount(), ErrorGoboNameClash},
    };
    for (const auto& clash : clashes) {
        if (clash.count > 0) {
            GetError().SetLastErrorID(clash.code);
            return false;
        }
    }
    NBlockArray<NZynNode*>& moved = collector.GetSeenNodes();
    NZynSceneRegistry* source = sceneRegistry;
    if (source != nullptr) {
        for (int i = 0; i < moved.GetCount(); ++i) {
            source->RemoveNode(moved[i]);
            moved[i]->sceneRegistry = nullptr;
        }
    }
    if (target != nullptr && mode == MoveModeReplace) {
        if (NZynNode* oldRoot = target->GetRootNode()) {
            oldRoot->MoveToSceneRegistry(nullptr, MoveModeReplace);
        }
        target->Clear();
    }
    // A node links to the registry only once the registry lists it. When memory refuses an entry (noted by
    // the list), the nodes listed so far leave again and the subtree joins no registry: none keeps a link to
    // a registry that would not forget it.
    NZynSceneRegistry* joined = target;
    for (int i = 0; joined != nullptr && i < moved.GetCount(); ++i) {
        if (!joined->AddNode(moved[i])) {
            for (int j = i - 1; j >= 0; --j) {
                joined->RemoveNode(moved[j]);
            }
            joined = nullptr;
        }
    }
    // Each attribute's own counts follow its node: one count per user, re-homed rather than re-added.
    for (int i = 0; i < moved.GetCount(); ++i) {
        NZynNode* node = moved[i];
        node->sceneRegistry = joined;
        if (node->attribute != nullptr) {
            node->attribute->SetSceneRegistry(joined);
        }
    }
    // The materials, textures and videos connected to the moved nodes follow them.
    MoveUsedObjects(moved, source, joined);
    // Each light holds one count on its gobo: released in the old registry, taken in the new one.
    for (int i = 0; i < moved.GetCount(); ++i) {
        NZynNodeAttribute* attribute = moved[i]->attribute;
        const auto* light = attribute != nullptr && attribute->GetAttributeType() == AttributeTypeLight
                                ? dynamic_cast<NZynLight*>(attribute)
                                : nullptr;
        NZynGobo* gobo = light != nullptr ? light->GetGobo() : nullptr;
        if (gobo == nullptr) {
            continue;
        }
        if (source != nullptr) {
            source->ReleaseGobo(gobo);
        }
        if (joined != nullptr) {
            joined->AddGobo(gobo);
        }
    }
    // A used object that memory kept from its registry (noted) leaves the move short too.
    return joined == target && MemoryRefusalCount() == refused;
}

}  // namespace zyn
