// Registrations of the materials, textures and videos of a moved subtree.
#include "scene/usedobjects.h"

#include "attributes/material.h"
#include "attributes/texture.h"
#include "attributes/video.h"
#include "foundation/memoryrefusal.h"
#include "scene/node.h"
#include "scene/sceneregistry.h"

#include <new>
#include <unordered_set>

namespace zyn {

namespace {

// Connections are followed in both directions here. CollectUsedObjects goes from the nodes'
// holders to their sources to gather what they use, and UsedIn goes from an object's holder to its
// destinations to find a user left in a registry. MoveUsedObjects gathers first, then settles each
// object in the old registry and the new one. The kind picks the registry list, and the video
// fallback holds because only materials, textures and videos are gathered.
NZynRegistryList ListOf(const NZynNamedObject* object) {
    switch (object->GetObjectKind()) {
    case ObjectKindMaterial:
        return RegistryListMaterial;
    case ObjectKindTexture:
        return RegistryListTexture;
    default:
        return RegistryListVideo;
    }
}

// Whether a node of the registry uses the object directly (materials, textures) or through one of its
// textures (videos).
bool UsedIn(NZynNamedObject* object, NZynSceneRegistry* registry) {
    NObject* holder = object->GetProperties();
    if (holder == nullptr) {
        return false;
    }
    const bool video = object->GetObjectKind() == ObjectKindVideo;
    for (int i = 0; i < holder->GetDestinationCount(); ++i) {
        NPlug* destination = holder->GetDestination(i);
        if (video) {
            NZynTexture* texture = NZynTextureProperties::TextureOf(destination);
            // The texture must still name this video before its own users count. The recursion
            // goes one level deep, since a texture takes the node branch below.
            if (texture != nullptr && texture->GetVideo() == object && UsedIn(texture, registry)) {
                return true;
            }
            continue;
        }
        NZynNode* node = NZynNodeProperties::NodeOf(destination);
        if (node != nullptr && node->GetSceneRegistry() == registry) {
            return true;
        }
    }
    return false;
}

} // namespace

bool CollectUsedObjects(NBlockArray<NZynNode*>& nodes, NBlockArray<NZynNamedObject*>& used) {
    std::unordered_set<const NZynNamedObject*> met;
    bool whole = true;
    auto add = [&](NZynNamedObject* object) {
        if (object == nullptr || !whole) {
            return;
        }
        try {
            // The set filters repeats: when two nodes share a material, the second insert reports
            // false and the list keeps one entry.
            if (!met.insert(object).second) {
                return;
            }
        } catch (const std::bad_alloc&) {
            whole = false;
            return;
        }
        if (used.Add(object) < 0) {
            // Keeps the set equal to the list when the list could not grow; the cleared flag then
            // turns away every later object.
            met.erase(object);
            whole = false;
        }
    };
    for (int n = 0; whole && n < nodes.GetCount(); ++n) {
        NObject* holder = nodes[n]->GetProperties();
        for (int i = 0; holder != nullptr && i < holder->GetSourceCount(); ++i) {
            NPlug* source = holder->GetSource(i);
            if (NZynMaterial* material = NZynMaterialProperties::MaterialOf(source)) {
                add(material);
            } else if (NZynTexture* texture = NZynTextureProperties::TextureOf(source)) {
                add(texture);
                // A texture without a video passes null here, which add ignores.
                add(texture->GetVideo());
            }
        }
    }
    if (!whole) {
        // Noted once here, whichever of the two containers was refused memory.
        NoteMemoryRefusal();
    }
    return whole;
}

void MoveUsedObjects(NBlockArray<NZynNode*>& moved, NZynSceneRegistry* source, NZynSceneRegistry* target) {
    if (source == target) {
        return;
    }
    // On a refusal (noted) the objects met so far follow; the others keep their registrations.
    NBlockArray<NZynNamedObject*> used(16);
    CollectUsedObjects(moved, used);
    for (int i = 0; i < used.GetCount(); ++i) {
        NZynNamedObject* object = used[i];
        const NZynRegistryList list = ListOf(object);
        // The count is tested first because the object may not be registered in the source at all.
        // UsedIn sees only nodes whose registry link is still the source, so the moved ones no
        // longer count: a material shared with a node left behind stays registered there.
        if (source != nullptr && source->GetReferenceCount(list, object) > 0 && !UsedIn(object, source)) {
            source->ReleaseObject(list, object);
        }
        // An entry of the object itself carries its name too: one look-up by name decides.
        if (target != nullptr && target->FindObject(list, object->GetName()) == nullptr) {
            target->AddObject(list, object);
        }
    }
}

}  // namespace zyn
