// The names objects carry in a version-6 file: one table per write, so that every "Connect" and take record
// names exactly one object.
#include <new>
#include <string>

#include "attributes/genericnode.h"
#include "attributes/material.h"
#include "attributes/pose.h"
#include "attributes/texture.h"
#include "character/character.h"
#include "character/characterpose.h"
#include "character/controlsetplug.h"
#include "foundation/memoryrefusal.h"
#include "scene/sceneregistry.h"
#include "sceneio/scenetokens.h"
#include "sceneio/writerzyn6.h"

namespace zyn {

void NZynFileNames::Reset(const char* reservedName) {
    taken.clear();
    assigned.clear();
    renamed.clear();
    nextSuffix.clear();
    memoryShort = false;
    if (reservedName != nullptr) {
        try {
            taken.insert(reservedName);
        } catch (const std::bad_alloc&) {
            NoteShort();
        }
    }
}

void NZynFileNames::NoteShort() {
    NoteMemoryRefusal();
    memoryShort = true;
}

bool NZynFileNames::Assign(const NZynNamedObject* object) {
    if (object == nullptr) {
        return false;
    }
    try {
        if (!assigned.insert(object).second) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        NoteShort();
        return false;
    }
    // A name that memory refuses leaves the object unassigned and no name of this call taken.
    try {
        std::string name(object->GetName());
        if (taken.insert(name).second) {
            return false;
        }
        // The first free numbered form; the search for a name resumes where the last one for it stopped.
        int& next = nextSuffix[name];
        std::string candidate;
        do {
            candidate = name + " " + std::to_string(++next);
        } while (!taken.insert(candidate).second);
        try {
            renamed.emplace(object, candidate);
        } catch (const std::bad_alloc&) {
            taken.erase(candidate);
            throw;
        }
        return true;
    } catch (const std::bad_alloc&) {
        assigned.erase(object);
        NoteShort();
        return false;
    }
}

void NZynFileNames::AssignAs(const NZynNamedObject* object, const char* name) {
    if (object == nullptr || name == nullptr) {
        return;
    }
    try {
        assigned.insert(object);
        taken.insert(name);
        if (std::string_view(object->GetName()) != name) {
            renamed[object] = name;
        } else {
            renamed.erase(object);
        }
    } catch (const std::bad_alloc&) {
        NoteShort();
    }
}

const char* NZynFileNames::Of(const NZynNamedObject* object) const {
    if (!renamed.empty()) {
        auto found = renamed.find(object);
        if (found != renamed.end()) {
            return found->second.c_str();
        }
    }
    return object->GetName();
}

bool NWriterZyn6::AssignFileNames(NZynScene* scene) {
    names.Reset(ZynScene::RootModelName);
    std::vector<const NZynNamedObject*> objects;
    NZynNode* root = scene->GetRootNode();
    for (NZynNode* node : nodes) {
        if (node != root) {
            objects.push_back(node);
        }
    }
    for (int i = 0; i < scene->GetGenericNodeCount(); ++i) {
        objects.push_back(scene->GetGenericNode(i));
    }
    for (int i = 0; i < scene->GetPoseCount(); ++i) {
        objects.push_back(scene->GetPose(i));
    }
    for (int i = 0; i < scene->GetCharacterPoseCount(); ++i) {
        objects.push_back(scene->GetCharacterPose(i));
    }
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    for (NZynRegistryList list :
         {RegistryListMaterial, RegistryListDeformer, RegistryListVideo, RegistryListTexture}) {
        for (int i = 0; i < registry->GetObjectCount(list); ++i) {
            objects.push_back(registry->GetObject(list, i));
        }
    }
    for (int i = 0; i < scene->GetControlSetPlugCount(); ++i) {
        objects.push_back(scene->GetControlSetPlug(i));
    }
    for (int i = 0; i < scene->GetCharacterCount(); ++i) {
        objects.push_back(scene->GetCharacter(i));
    }
    for (const NZynNamedObject* object : objects) {
        // An ASCII file holds a name between double quotes on one line.
        if (mode == ModeAscii &&
            !CheckWritableName(object->GetNameWithoutPrefix(), ZynScene::AsciiNameForbidden, 0)) {
            return false;
        }
        if (names.Assign(object) && GetStatusOwner() != nullptr) {
            GetStatusOwner()->ReportStatus(0, (std::string(TextRenamed) + object->GetName()).c_str(),
                                           names.Of(object), 0.0f);
        }
    }
    // The root is written under the reserved name whatever its own.
    if (root != nullptr) {
        names.AssignAs(root, ZynScene::RootModelName);
    }
    // Names that memory refused to keep could repeat in the file: the write fails for memory (the refusal
    // is noted).
    return !names.IsMemoryShort();
}

} // namespace zyn
