// Moving a node's subtree between scene registries, refused on a name clash.
#include "attributes/light.h"
#include "scene/clashcollector.h"
#include "scene/node.h"
#include "scene/sceneregistry.h"
#include "scene/usedobjects.h"

namespace zyn {

bool NZynNode::MoveToSceneRegistry(NZynSceneRegistry* target, int mode) {
    if (target == sceneRegistry) {
        return true;
    }
    NZynSubtreeClashCollector collector(mode == MoveModeReplace ? target : nullptr);
    collector.Collect(this);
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
    // Each attribute's own counts follow its node: one count per user, re-homed rather than re-added.
    for (int i = 0; i < moved.GetCount(); ++i) {
        NZynNode* node = moved[i];
        if (target != nullptr) {
            target->AddNode(node);
            node->sceneRegistry = target;
        }
        if (node->attribute != nullptr) {
            node->attribute->SetSceneRegistry(target);
        }
    }
    // The materials, textures and videos connected to the moved nodes follow them.
    MoveUsedObjects(moved, source, target);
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
        if (target != nullptr) {
            target->AddGobo(gobo);
        }
    }
    return true;
}

}  // namespace zyn
