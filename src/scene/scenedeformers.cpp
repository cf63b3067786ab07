// The scene's deformer operations.
#include "attributes/deformer.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/sceneregistry.h"

namespace zyn {

void NZynScene::DestroyAllDeformers() {
    if (registry == nullptr) {
        return;
    }
    // A snapshot: each entry goes whatever its count, so no loop waits for a count to reach zero and no
    // deformer is reached after its destruction.
    NBlockArray<NZynNamedObject*> taken(16);
    registry->ForgetObjects(RegistryListDeformer, taken);
    // Sorted before any goes: sub-deformers first, then the others, each in list order.
    NBlockArray<NZynDeformer*> order(16);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < taken.GetCount(); ++i) {
            auto* deformer = static_cast<NZynDeformer*>(taken[i]);
            if ((deformer->GetDeformerType() == NZynDeformer::DeformerCluster) == (pass == 0)) {
                order.Add(deformer);
            }
        }
    }
    for (int i = 0; i < order.GetCount(); ++i) {
        order[i]->ForgetSceneRegistry();
        if (manager != nullptr) {
            manager->DestroyDeformer(order[i]);
        }
    }
}

}  // namespace zyn
