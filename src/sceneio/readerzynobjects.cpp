// NReaderZyn: the object types of "Definitions", the "Objects" section with its dispatch by type, the
// "Connections", the driver of one model block and the helpers that the object readers share.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "animation/fcurvenode.h"
#include "attributes/deformer.h"
#include "attributes/layer.h"
#include "attributes/layerelement.h"
#include "attributes/material.h"
#include "attributes/pose.h"
#include "attributes/video.h"
#include "character/character.h"
#include "character/controlsetplug.h"
#include "foundation/textscan.h"
#include "objectmodel/object.h"
#include "objectmodel/property.h"
#include "objectmodel/propertyhandle.h"
#include "scene/objectmanager.h"
#include "scene/objectname.h"
#include "sceneio/readerzyn.h"
#include "sceneio/scenetokens.h"

namespace zyn {

namespace T = ZynScene;

namespace {

bool Equals(const NString& text, const char* token) {
    return std::string_view(text.Buffer(), static_cast<size_t>(text.GetLen())) == std::string_view(token);
}

// The registered object of a name as an object (the reader registers property holders only).
NObject* FindRegistered(NZynObjectStore& store, const NString& name) {
    void* found = store.FindObject(name.Buffer());
    if (found == nullptr) {
        return nullptr;
    }
    auto* object = static_cast<NObject*>(found);
    return ToObject(static_cast<NPlug*>(object));
}

} // namespace

int NReaderZyn::MappingModeFromText(const char* text) {
    return GetMappingModeFromText(text);
}

int NReaderZyn::ReferenceModeFromText(const char* text) {
    return GetReferenceModeFromText(text);
}

int NReaderZyn::BlendModeFromText(const char* text) {
    return GetBlendModeFromText(text);
}

void NReaderZyn::RegisterObject(const char* name, NObject* object) {
    if (object != nullptr) {
        store->RegisterObject(name, object);
    }
}

NZynNode* NReaderZyn::CreateModel(const NString& name) {
    NZynNode* node = GetObjectManager()->CreateNode(name);
    // A node made without its "Default" take has nowhere to keep its channels.
    if (node == nullptr || node->GetDefaultTakeNode() == nullptr) {
        NoteMemoryShort(std::string("the model ") + name.Buffer());
        return nullptr;
    }
    return node;
}

void NReaderZyn::AddModel(NZynNode* node) {
    std::string name(node->GetName());
    modelIndex.emplace(name, node);
    models.emplace_back(std::move(name), node);
}

NZynNode* NReaderZyn::FindModel(std::string_view fullName) const {
    auto found = modelIndex.find(std::string(fullName));
    return found != modelIndex.end() ? found->second : nullptr;
}

// ---- Definitions and objects ----

bool NReaderZyn::ReadDefinitions(std::vector<NString>& types) {
    declaredCounts.clear();
    if (IsLegacy() || !store->FieldReadBegin(T::Definitions)) {
        return true;
    }
    if (store->FieldReadBlockBegin()) {
        std::unordered_set<std::string> seen;
        while (store->FieldReadBegin(T::ObjectType)) {
            NString type = store->FieldReadS();
            if (seen.emplace(type.Buffer(), static_cast<size_t>(type.GetLen())).second) {
                int count = -1;
                if (store->FieldReadBlockBegin()) {
                    count = store->FieldReadI(T::Count, -1);
                    store->FieldReadBlockEnd();
                }
                types.push_back(type);
                declaredCounts.push_back(count);
            }
            store->FieldReadEnd();
        }
        store->FieldReadBlockEnd();
    }
    store->FieldReadEnd();
    return true;
}

bool NReaderZyn::ReadObjects(NZynScene* scene, const std::vector<NString>& types) {
    if (!store->FieldReadBegin(T::Objects)) {
        return true;
    }
    bool whole = true;
    if (store->FieldReadBlockBegin()) {
        for (size_t i = 0; i < types.size(); ++i) {
            const NString& type = types[i];
            int held = 0;
            while (store->FieldReadBegin(type.Buffer())) {
                ++held;
                NString name = store->FieldReadS();
                NString subType = store->FieldReadS();
                if (store->FieldReadBlockBegin()) {
                    ReadObject(scene, type, subType, name);
                    store->FieldReadBlockEnd();
                }
                store->FieldReadEnd();
            }
            // A text holds its objects whole or was cut: fewer than its definitions declare is a cut one
            // (a binary file's footers tell a cut).
            const int declared = i < declaredCounts.size() ? declaredCounts[i] : -1;
            if (whole && !store->IsBinary() && held < declared) {
                // A name or a record that memory refused may be what is missing: the shortage is the answer.
                if (!FailForMemoryShort(nullptr)) {
                    GetError().SetLastError(ErrorFileCorrupted,
                                            (std::string("File is corrupted: the file holds ") +
                                             std::to_string(held) + " of the " + std::to_string(declared) +
                                             " objects \"" + EscapedBytes(type.Buffer()) +
                                             "\" its definitions declare")
                                                .c_str());
                }
                whole = false;
            }
        }
        store->FieldReadBlockEnd();
    }
    store->FieldReadEnd();
    return whole;
}

bool NReaderZyn::ReadObject(NZynScene* scene, const NString& type, const NString& subType,
                            const NString& name) {
    NZynObjectManager* manager = GetObjectManager();
    // The object managers and the scene make an object or answer null (or -1) when memory is short: the
    // object is in the file, so the read fails rather than go on without it.
    const auto made = [&](bool done) {
        if (!done) {
            NoteMemoryShort(std::string("the object ") + type.Buffer() + " " + name.Buffer());
        }
        return done;
    };
    if (Equals(type, T::KindModel)) {
        if (NZynNode* node = CreateModel(name)) {
            AddModel(node);
            modelObjectType = subType;
            ReadModel(node);
            modelObjectType.Empty();
            RegisterObject(node->GetName(), node->GetProperties());
        }
    } else if (Equals(type, T::KindMaterial)) {
        if (NZynMaterial* material = manager->CreateMaterial(name); made(material != nullptr)) {
            ReadMaterial(material);
            RegisterObject(material->GetName(), material->GetProperties());
        }
    } else if (Equals(type, T::KindTexture)) {
        if (NZynTexture* texture = manager->CreateTexture(name); made(texture != nullptr)) {
            ReadTexture(texture);
            RegisterObject(texture->GetName(), texture->GetProperties());
        }
    } else if (Equals(type, T::KindVideo)) {
        if (NZynVideo* video = manager->CreateVideo(name); made(video != nullptr)) {
            ReadVideo(video);
            RegisterObject(video->GetName(), video->GetProperties());
        }
    } else if (Equals(type, T::KindDeformer)) {
        if (Equals(subType, T::DeformerSkin) || Equals(subType, T::DeformerCluster)) {
            if (NZynDeformer* deformer = manager->CreateDeformer(name, subType); made(deformer != nullptr)) {
                ReadDeformer(deformer);
                deformer->SetSceneRegistry(scene->GetSceneRegistry());
                RegisterObject(deformer->GetName(), deformer->GetProperties());
            }
        }
    } else if (Equals(type, T::KindPose)) {
        if (Equals(subType, T::TypeCharacterPose)) {
            int index = scene->CreateCharacterPose(name);
            if (made(index >= 0) && !ReadCharacterPose(scene, index)) {
                scene->DestroyCharacterPose(index);
            }
        } else if (Equals(subType, T::TypeBindPose) || Equals(subType, T::TypeRestPose)) {
            NZynPose* pose = manager->CreatePose(name, Equals(subType, T::TypeBindPose) ? 1 : 0);
            if (made(pose != nullptr) && (!ReadPose(pose) || !scene->AddPose(pose))) {
                manager->DestroyPose(pose);
            }
        }
    } else if (Equals(type, T::KindGenericNode)) {
        if (NZynGenericNode* node = manager->CreateGenericNode(name); made(node != nullptr)) {
            ReadGenericNode(node);
            made(scene->AddGenericNode(node));
            RegisterObject(node->GetName(), node->GetProperties());
        }
    } else if (Equals(type, T::KindConstraint)) {
        if (Equals(subType, T::TypeCharacter)) {
            int index = scene->CreateCharacter(name);
            if (made(index >= 0)) {
                ReadCharacter(scene, index, name);
                if (NZynCharacter* character = scene->GetCharacter(index)) {
                    RegisterObject(character->GetName(), character->GetProperties());
                }
            }
        }
    } else if (Equals(type, T::KindControlSetPlug)) {
        if (Equals(subType, T::KindControlSetPlug)) {
            int index = scene->CreateControlSetPlug(name);
            if (NZynControlSetPlug* plug = index >= 0 ? scene->GetControlSetPlug(index) : nullptr;
                made(plug != nullptr)) {
                store->FieldReadI(T::Version, 100);
                store->ReadObjectProperties(plug->GetProperties());
                EnsurePropertyHandles(plug);
                RegisterObject(name, plug->GetProperties());
            }
        }
    }
    return true;
}

// ---- Connections ----

bool NReaderZyn::ReadConnections() {
    if (!store->FieldReadBegin(T::Connections)) {
        return true;
    }
    if (store->FieldReadBlockBegin()) {
        // The sources of each destination met, read from the destination on first need, so that a wide
        // destination is not searched once per record.
        std::unordered_map<NPlug*, std::unordered_set<NPlug*>> sourcesOf;
        while (store->FieldReadBegin(T::Connect)) {
            NString kind = store->FieldReadS();
            NPlug* source = nullptr;
            NPlug* destination = nullptr;
            if (Equals(kind, T::ConnectObjectObject)) {
                source = FindRegistered(*store, store->FieldReadS());
                destination = FindRegistered(*store, store->FieldReadS());
            } else if (Equals(kind, T::ConnectObjectProperty)) {
                source = FindRegistered(*store, store->FieldReadS());
                NObject* owner = FindRegistered(*store, store->FieldReadS());
                NString propertyName = store->FieldReadS();
                destination = owner != nullptr ? owner->FindProperty(propertyName) : nullptr;
            }
            if (source != nullptr && destination != nullptr && source != destination) {
                auto [entry, made] = sourcesOf.try_emplace(destination);
                if (made) {
                    for (int i = 0; i < destination->GetSourceCount(); ++i) {
                        entry->second.insert(destination->GetSource(i));
                    }
                }
                if (entry->second.insert(source).second && !destination->ConnectSrc(source, 0)) {
                    entry->second.erase(source);
                }
            }
            store->FieldReadEnd();
        }
        store->FieldReadBlockEnd();
    }
    store->FieldReadEnd();
    return true;
}

// ---- One model block ----

bool NReaderZyn::ReadModel(NZynNode* node) {
    ReadVisibilityAndShading(node);
    ReadCulling(node);
    ReadLookAt(node);
    ReadChildren(node);
    ReadNodeAttribute(node);
    if (IsLegacy()) {
        ReadLegacyLimitsAndPivots(node);
    } else {
        ReadNodeProperties(node);
    }
    ReadLayering(node);
    ReadDefaultTakeChannels(node);
    if (IsLegacy()) {
        UpdatePropertiesFromCurveDefaults(node);
    }
    EnsurePropertyHandles(node);
    // Version 5: a geometry's shape channels stored under their export names move to the shapes' own.
    if (IsLegacy()) {
        if (auto* geometry = dynamic_cast<NZynGeometry*>(node->GetNodeAttribute())) {
            geometry->ImportShapeChannels(node->GetDefaultTakeNode());
        }
    }
    return true;
}

void NReaderZyn::EnsurePropertyHandles(NZynNamedObject* object) {
    if (object == nullptr) {
        return;
    }
    auto* holder = dynamic_cast<NZynPropertyHandler*>(object->GetProperties());
    if (holder == nullptr) {
        return;
    }
    // An object made by the manager has a handle on each of its properties already; the pass that makes the
    // missing ones compares every property with every handle, so it runs only when a property has none (one
    // made by the read). The holder's first properties may have their handles reserved, made on first need:
    // those are not looked at, so that they stay unmade.
    const int reserved = object->GetReservedPropertyHandleCount();
    std::vector<NProperty*> wrappedProperties;
    wrappedProperties.reserve(static_cast<size_t>(object->GetPropertyHandleCount() - reserved));
    for (int i = reserved; i < object->GetPropertyHandleCount(); ++i) {
        if (NZynProperty* handle = object->GetPropertyHandle(i)) {
            wrappedProperties.push_back(handle->GetProperty());
        }
    }
    std::sort(wrappedProperties.begin(), wrappedProperties.end());
    for (int i = reserved; i < holder->GetPropertyCount(); ++i) {
        NProperty* property = holder->GetProperty(i);
        if (property != nullptr &&
            !std::binary_search(wrappedProperties.begin(), wrappedProperties.end(), property)) {
            object->CreateHolderPropertyHandles(holder);
            return;
        }
    }
}

namespace {

// The default value of a curve node's curve, 0 without one.
double CurveDefault(NFCurveNode* node, double fallback) {
    NFCurve* curve = node != nullptr ? node->FCurveGet() : nullptr;
    return curve != nullptr ? curve->GetValue() : fallback;
}

// The three children's defaults into the handle, for a node with exactly three children.
bool SetThreeDefaults(NFCurveNode* node, double fallback, NZynProperty* handle) {
    if (node == nullptr || node->GetChildCount() != 3) {
        return false;
    }
    handle->Set(CurveDefault(node->GetChild(0), fallback), CurveDefault(node->GetChild(1), fallback),
                CurveDefault(node->GetChild(2), fallback));
    return true;
}

} // namespace

void NReaderZyn::UpdatePropertiesFromCurveDefaults(NZynNode* node) {
    NZynTakeNode* take = node->GetCurrentTakeNode();
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr) {
        return;
    }
    // The channels are looked up as NFCurveNode::Find does (letter case ignored, at any depth), through one
    // index of the tree: a walk per handle would be quadratic on wide nodes.
    const NFCurveNodeIndex channels(root);
    for (int i = 0; i < node->GetPropertyHandleCount(); ++i) {
        NZynProperty* handle = node->GetPropertyHandle(i);
        NFCurveNode* channel = handle != nullptr ? channels.Find(handle->GetName()) : nullptr;
        if (channel == nullptr) {
            continue;
        }
        if (!SetThreeDefaults(channel, 0.0, handle) && channel->FCurveGet() != nullptr) {
            handle->Set(CurveDefault(channel, 0.0));
        }
    }
    NFCurveNode* transform = channels.Find("Transform");
    if (transform == nullptr) {
        return;
    }
    const struct {
        const char* property;
        const char* channel;
        double fallback;
    } transforms[] = {{"Lcl Translation", "T", 0.0}, {"Lcl Rotation", "R", 0.0}, {"Lcl Scaling", "S", 1.0}};
    for (const auto& entry : transforms) {
        NZynProperty* handle = node->FindPropertyHandleByName(entry.property);
        if (handle == nullptr || node->GetProperties()->FindProperty(entry.property) == nullptr) {
            continue;
        }
        SetThreeDefaults(transform->Find(entry.channel), entry.fallback, handle);
    }
}

void NReaderZyn::PadLegacyTextureLayers(NZynGeometry* geometry) {
    if (geometry == nullptr || legacyTextures.empty() || geometry->GetLayerCount(LayerElementTexture) <= 1) {
        return;
    }
    for (int i = 0; i < geometry->GetLayerCount(); ++i) {
        NZynLayer* layer = geometry->GetLayer(i);
        NZynLayerElementTexture* element = layer != nullptr ? layer->GetTextures() : nullptr;
        if (element == nullptr || element->GetReferenceMode() != ReferenceIndexToDirect) {
            continue;
        }
        NBlockArray<int>& indices = element->GetIndexArray();
        NBlockArray<NZynTexture*>& direct = element->GetDirectArray();
        const int limit = static_cast<int>(legacyTextures.size());
        for (int k = 0; k < indices.GetCount(); ++k) {
            int value = indices[k];
            // Padding reaches the legacy list's size at most; an index still beyond the textures names none.
            while (value >= direct.GetCount() && direct.GetCount() < limit) {
                direct.Add(legacyTextures[static_cast<size_t>(direct.GetCount())]);
            }
            if (value >= direct.GetCount()) {
                indices[k] = -1;
            }
        }
    }
}

} // namespace zyn
