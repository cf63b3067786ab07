// ForEachTakeObject: every object of a scene that holds takes, for the writers and the reader that walk them
// all: the camera switcher, the registry's nodes, the generic nodes, the characters, the textures and the
// materials, in that order.
#pragma once

#include "attributes/genericnode.h"
#include "attributes/material.h"
#include "attributes/texture.h"
#include "character/character.h"
#include "scene/scene.h"
#include "scene/sceneregistry.h"

namespace zyn {

// visit (NZynTakeNodeContainer*) is called once a listed object; an object may be null.
template <class Visit> void ForEachTakeObject(NZynScene* scene, Visit visit) {
    visit(static_cast<NZynTakeNodeContainer*>(scene->GetCameraSwitcher()));
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    for (int i = 0; i < registry->GetNodeCount(); ++i) {
        visit(static_cast<NZynTakeNodeContainer*>(registry->GetNode(i)));
    }
    for (int i = 0; i < scene->GetGenericNodeCount(); ++i) {
        visit(static_cast<NZynTakeNodeContainer*>(scene->GetGenericNode(i)));
    }
    for (int i = 0; i < scene->GetCharacterCount(); ++i) {
        visit(static_cast<NZynTakeNodeContainer*>(scene->GetCharacter(i)));
    }
    for (int i = 0; i < registry->GetTextureCount(); ++i) {
        visit(static_cast<NZynTakeNodeContainer*>(registry->GetTexture(i)));
    }
    for (int i = 0; i < registry->GetMaterialCount(); ++i) {
        visit(static_cast<NZynTakeNodeContainer*>(registry->GetMaterial(i)));
    }
}

} // namespace zyn
