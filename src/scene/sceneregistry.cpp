// The scene registry: the root node, the node list with its pointer index, and the counted lists.
#include "scene/sceneregistry.h"

#include "attributes/deformer.h"

#include "attributes/geometry.h"

#include <cstring>
#include <vector>

#include "attributes/genericnode.h"
#include "attributes/gobo.h"
#include "attributes/material.h"
#include "attributes/texture.h"
#include "attributes/video.h"
#include "scene/namedobject.h"
#include "scene/node.h"
#include "scene/objectmanager.h"

const char* const NZynSceneRegistry::ErrorTexts[ErrorCount] = {
    "Node is null.",
    "Node is already owned by the entity.",
    "Node does not belong to the entity.",
    "Parameter is out of range.",
    "Material still in use.",
    "Material not found.",
    "Texture still in use.",
    "Texture not found.",
    "Gobo still in use.",
    "Gobo not found.",
    "Gobo name clash.",
    "Video still in use.",
    "Video not found.",
    "Video name clash.",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

namespace {

struct ListCodes {
    int inUse;
    int notFound;
    int nameClash;
    // Whether a failed find sets the not-found code.
    bool findReports;
};

constexpr ListCodes Codes[RegistryListCount] = {
    {NZynSceneRegistry::ErrorMaterialInUse, NZynSceneRegistry::ErrorMaterialNotFound, -1, true},
    {NZynSceneRegistry::ErrorTextureInUse, NZynSceneRegistry::ErrorTextureNotFound, -1, true},
    {NZynSceneRegistry::ErrorGoboInUse, NZynSceneRegistry::ErrorGoboNotFound,
     NZynSceneRegistry::ErrorGoboNameClash, true},
    {NZynSceneRegistry::ErrorVideoInUse, NZynSceneRegistry::ErrorVideoNotFound,
     NZynSceneRegistry::ErrorVideoNameClash, true},
    {NZynSceneRegistry::ErrorGenericNodeInUse, NZynSceneRegistry::ErrorGenericNodeNotFound, -1, false},
    {NZynSceneRegistry::ErrorDeformerInUse, NZynSceneRegistry::ErrorDeformerNotFound, -1, false},
};

bool ValidList(NZynRegistryList list) {
    return list >= 0 && list < RegistryListCount;
}

} // namespace

NZynSceneRegistry::NZynSceneRegistry(NZynObjectManager* manager) : manager(manager) {
    if (manager == nullptr) {
        return;
    }
    manager->AddSceneRegistry(this);
    NZynNode* node = manager->CreateNode(RootNodeName);
    if (node != nullptr) {
        node->MoveToSceneRegistry(this, NZynNode::MoveModeReplace);
        root = node;
    }
}

NZynSceneRegistry::~NZynSceneRegistry() {
    // The manager also drops its generic nodes' links to this registry (the entries themselves may point at
    // objects that are gone by now, so they are not read).
    if (manager != nullptr) {
        manager->RemoveSceneRegistry(this);
    }
    Clear();
    for (int list = 0; list < RegistryListCount; ++list) {
        FreeEntries(static_cast<NZynRegistryList>(list));
    }
}

// ---- Nodes ----

bool NZynSceneRegistry::AddNode(NZynNode* node) {
    if (node == nullptr) {
        error.SetLastErrorID(ErrorNodeNull);
        return false;
    }
    if (nodes.Contains(node)) {
        error.SetLastErrorID(ErrorNodeAlreadyOwned);
        return false;
    }
    return nodes.Add(node);
}

bool NZynSceneRegistry::RemoveNode(NZynNode* node) {
    if (node == nullptr) {
        error.SetLastErrorID(ErrorNodeNull);
        return false;
    }
    if (!nodes.Contains(node)) {
        error.SetLastErrorID(ErrorNodeNotOwned);
        return false;
    }
    if (node == root) {
        root = nullptr;
    }
    return nodes.Remove(node);
}

NZynNode* NZynSceneRegistry::GetNode(int index) {
    if (index < 0 || index >= nodes.GetCount()) {
        error.SetLastErrorID(ErrorOutOfRange);
        return nullptr;
    }
    return nodes.Get(index);
}

void NZynSceneRegistry::GetNodesByAttributeType(NBlockArray<NZynNode*>& out, int type, bool recursive) {
    out.Clear();
    auto matches = [type](NZynNode* node) {
        const NZynNodeAttribute* attribute = node->GetNodeAttribute();
        return attribute != nullptr && attribute->GetAttributeType() == type;
    };
    if (!recursive) {
        for (int i = 0; i < nodes.GetCount(); ++i) {
            NZynNode* node = nodes.Get(i);
            if (matches(node)) {
                out.Add(node);
            }
        }
        return;
    }
    if (root == nullptr) {
        return;
    }
    std::vector<NZynNode*> stack{root};
    while (!stack.empty()) {
        NZynNode* node = stack.back();
        stack.pop_back();
        if (matches(node)) {
            out.Add(node);
        }
        for (int i = node->GetChildCount() - 1; i >= 0; --i) {
            if (NZynNode* child = node->GetChild(i)) {
                stack.push_back(child);
            }
        }
    }
}

// ---- Counted lists ----

int NZynSceneRegistry::FindEntry(NZynRegistryList list, const NZynNamedObject* object) const {
    const NBlockArray<NZynRegistryEntry*>& entries = lists[list];
    for (int i = 0; i < entries.GetCount(); ++i) {
        if (entries[i]->object == object) {
            return i;
        }
    }
    return -1;
}

int NZynSceneRegistry::GetObjectCount(NZynRegistryList list) const {
    return ValidList(list) ? lists[list].GetCount() : 0;
}

NZynNamedObject* NZynSceneRegistry::GetObject(NZynRegistryList list, int index) {
    if (!ValidList(list) || !lists[list].IsValidIndex(index)) {
        error.SetLastErrorID(ErrorOutOfRange);
        return nullptr;
    }
    return lists[list][index]->object;
}

int NZynSceneRegistry::GetObjectIndex(NZynRegistryList list, const char* name) {
    if (!ValidList(list)) {
        return -1;
    }
    const NBlockArray<NZynRegistryEntry*>& entries = lists[list];
    for (int i = 0; name != nullptr && i < entries.GetCount(); ++i) {
        if (std::strcmp(entries[i]->object->GetName(), name) == 0) {
            return i;
        }
    }
    if (Codes[list].findReports) {
        error.SetLastErrorID(Codes[list].notFound);
    }
    return -1;
}

NZynNamedObject* NZynSceneRegistry::FindObject(NZynRegistryList list, const char* name) {
    const int index = GetObjectIndex(list, name);
    return index >= 0 ? lists[list][index]->object : nullptr;
}

bool NZynSceneRegistry::AddObject(NZynRegistryList list, NZynNamedObject* object) {
    if (!ValidList(list) || object == nullptr) {
        return false;
    }
    NBlockArray<NZynRegistryEntry*>& entries = lists[list];
    for (int i = 0; i < entries.GetCount(); ++i) {
        NZynRegistryEntry* entry = entries[i];
        if (entry->object == object) {
            ++entry->count;
            return true;
        }
        if (Codes[list].nameClash >= 0 && std::strcmp(entry->object->GetName(), object->GetName()) == 0) {
            error.SetLastErrorID(Codes[list].nameClash);
            return false;
        }
    }
    auto* entry = new (std::nothrow) NZynRegistryEntry{object, 1};
    if (entry == nullptr) {
        return false;
    }
    if (entries.Add(entry) < 0) {
        delete entry;
        return false;
    }
    return true;
}

bool NZynSceneRegistry::ReleaseObject(NZynRegistryList list, NZynNamedObject* object) {
    if (!ValidList(list)) {
        return false;
    }
    const int index = object != nullptr ? FindEntry(list, object) : -1;
    if (index < 0) {
        error.SetLastErrorID(Codes[list].notFound);
        return false;
    }
    NZynRegistryEntry* entry = lists[list][index];
    if (--entry->count > 0) {
        error.SetLastErrorID(Codes[list].inUse);
        return false;
    }
    lists[list].RemoveAt(index);
    delete entry;
    return true;
}

int NZynSceneRegistry::GetReferenceCount(NZynRegistryList list, const NZynNamedObject* object) const {
    const int index = ValidList(list) ? FindEntry(list, object) : -1;
    return index >= 0 ? lists[list][index]->count : 0;
}

void NZynSceneRegistry::ForgetObjects(NZynRegistryList list, NBlockArray<NZynNamedObject*>& objects) {
    if (!ValidList(list)) {
        return;
    }
    NBlockArray<NZynRegistryEntry*>& entries = lists[list];
    for (int i = 0; i < entries.GetCount(); ++i) {
        objects.Add(entries[i]->object);
    }
    FreeEntries(list);
}

bool NZynSceneRegistry::ListHasName(NZynRegistryList list, const char* name) const {
    const NBlockArray<NZynRegistryEntry*>& entries = lists[list];
    for (int i = 0; i < entries.GetCount(); ++i) {
        if (std::strcmp(entries[i]->object->GetName(), name) == 0) {
            return true;
        }
    }
    return false;
}

bool NZynSceneRegistry::HasName(int kind, const char* name) {
    if (name == nullptr) {
        return false;
    }
    const bool all = kind == ObjectKindGenericNode;
    if (kind == ObjectKindNode || all) {
        for (int i = 0; i < nodes.GetCount(); ++i) {
            if (std::strcmp(nodes.Get(i)->GetName(), name) == 0) {
                return true;
            }
        }
    }
    if ((kind == ObjectKindMaterial || all) && ListHasName(RegistryListMaterial, name)) {
        return true;
    }
    if ((kind == ObjectKindTexture || all) && ListHasName(RegistryListTexture, name)) {
        return true;
    }
    if ((kind == ObjectKindGobo || all) && ListHasName(RegistryListGobo, name)) {
        return true;
    }
    return all && ListHasName(RegistryListGenericNode, name);
}

void NZynSceneRegistry::FreeEntries(NZynRegistryList list) {
    NBlockArray<NZynRegistryEntry*>& entries = lists[list];
    for (int i = 0; i < entries.GetCount(); ++i) {
        delete entries[i];
    }
    entries.Clear();
}

void NZynSceneRegistry::Clear() {
    for (int i = 0; i < nodes.GetCount(); ++i) {
        nodes.Get(i)->SetSceneRegistryLink(nullptr);
        // The geometry and its shapes forget this registry without releasing: their counts go here.
        NZynGeometry* geometry = AsGeometry(nodes.Get(i)->GetNodeAttribute());
        if (geometry != nullptr && geometry->GetSceneRegistry() == this) {
            geometry->ForgetSceneRegistry();
        }
    }
    root = nullptr;
    nodes.Clear();
    FreeEntries(RegistryListMaterial);
    FreeEntries(RegistryListTexture);
    FreeEntries(RegistryListGobo);
}

// ---- Removal of destroyed objects ----

bool NZynSceneRegistry::RemoveEntry(NZynRegistryList list, const NZynNamedObject* object) {
    const int index = ValidList(list) ? FindEntry(list, object) : -1;
    if (index < 0) {
        return false;
    }
    delete lists[list][index];
    lists[list].RemoveAt(index);
    return true;
}

void NZynSceneRegistry::RemoveAllEntries(NZynRegistryList list) {
    if (ValidList(list)) {
        FreeEntries(list);
    }
}

// ---- Typed operations ----
// An entry put in through the untyped operations with an object of another class reads as null.

NZynMaterial* NZynSceneRegistry::GetMaterial(int index) {
    return dynamic_cast<NZynMaterial*>(GetObject(RegistryListMaterial, index));
}
NZynMaterial* NZynSceneRegistry::FindMaterial(const char* name) {
    return dynamic_cast<NZynMaterial*>(FindObject(RegistryListMaterial, name));
}
bool NZynSceneRegistry::AddMaterial(NZynMaterial* material) {
    return AddObject(RegistryListMaterial, material);
}
bool NZynSceneRegistry::ReleaseMaterial(NZynMaterial* material) {
    return ReleaseObject(RegistryListMaterial, material);
}

NZynTexture* NZynSceneRegistry::GetTexture(int index) {
    return dynamic_cast<NZynTexture*>(GetObject(RegistryListTexture, index));
}
NZynTexture* NZynSceneRegistry::FindTexture(const char* name) {
    return dynamic_cast<NZynTexture*>(FindObject(RegistryListTexture, name));
}
bool NZynSceneRegistry::AddTexture(NZynTexture* texture) { return AddObject(RegistryListTexture, texture); }
bool NZynSceneRegistry::ReleaseTexture(NZynTexture* texture) {
    return ReleaseObject(RegistryListTexture, texture);
}

NZynGobo* NZynSceneRegistry::GetGobo(int index) {
    return dynamic_cast<NZynGobo*>(GetObject(RegistryListGobo, index));
}
NZynGobo* NZynSceneRegistry::FindGobo(const char* name) {
    return dynamic_cast<NZynGobo*>(FindObject(RegistryListGobo, name));
}
bool NZynSceneRegistry::AddGobo(NZynGobo* gobo) { return AddObject(RegistryListGobo, gobo); }
bool NZynSceneRegistry::ReleaseGobo(NZynGobo* gobo) { return ReleaseObject(RegistryListGobo, gobo); }

NZynVideo* NZynSceneRegistry::GetVideo(int index) {
    return dynamic_cast<NZynVideo*>(GetObject(RegistryListVideo, index));
}
NZynVideo* NZynSceneRegistry::FindVideo(const char* name) {
    return dynamic_cast<NZynVideo*>(FindObject(RegistryListVideo, name));
}
bool NZynSceneRegistry::AddVideo(NZynVideo* video) { return AddObject(RegistryListVideo, video); }
bool NZynSceneRegistry::ReleaseVideo(NZynVideo* video) { return ReleaseObject(RegistryListVideo, video); }

NZynGenericNode* NZynSceneRegistry::GetGenericNode(int index) {
    return dynamic_cast<NZynGenericNode*>(GetObject(RegistryListGenericNode, index));
}
NZynGenericNode* NZynSceneRegistry::FindGenericNode(const char* name) {
    return dynamic_cast<NZynGenericNode*>(FindObject(RegistryListGenericNode, name));
}
bool NZynSceneRegistry::AddGenericNode(NZynGenericNode* node) {
    return AddObject(RegistryListGenericNode, node);
}
bool NZynSceneRegistry::ReleaseGenericNode(NZynGenericNode* node) {
    return ReleaseObject(RegistryListGenericNode, node);
}

int NZynSceneRegistry::GetDeformerCount(int type) const {
    if (type == 0) {
        return lists[RegistryListDeformer].GetCount();
    }
    if (type != NZynDeformer::DeformerSkin && type != NZynDeformer::DeformerCluster) {
        return 0;
    }
    const NBlockArray<NZynRegistryEntry*>& entries = lists[RegistryListDeformer];
    int count = 0;
    for (int i = 0; i < entries.GetCount(); ++i) {
        count += static_cast<NZynDeformer*>(entries[i]->object)->GetDeformerType() == type ? 1 : 0;
    }
    return count;
}

NZynDeformer* NZynSceneRegistry::GetDeformer(int index, int type) const {
    if (type < 0 || type > NZynDeformer::DeformerCluster || index < 0) {
        return nullptr;
    }
    const NBlockArray<NZynRegistryEntry*>& entries = lists[RegistryListDeformer];
    for (int i = 0; i < entries.GetCount(); ++i) {
        auto* deformer = static_cast<NZynDeformer*>(entries[i]->object);
        if (type == 0 || deformer->GetDeformerType() == type) {
            if (index == 0) {
                return deformer;
            }
            --index;
        }
    }
    return nullptr;
}

NZynDeformer* NZynSceneRegistry::FindDeformer(const char* name) {
    return static_cast<NZynDeformer*>(FindObject(RegistryListDeformer, name));
}

bool NZynSceneRegistry::AddDeformer(NZynDeformer* deformer) {
    return AddObject(RegistryListDeformer, deformer);
}

bool NZynSceneRegistry::RemoveDeformer(NZynDeformer* deformer) {
    return ReleaseObject(RegistryListDeformer, deformer);
}
