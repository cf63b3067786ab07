// The subtree clash collector: the node test and the generic-node test.
#include "scene/clashcollector.h"

#include <cstring>
#include <new>

#include "attributes/gobo.h"
#include "attributes/light.h"
#include "attributes/material.h"
#include "attributes/texture.h"
#include "attributes/video.h"
#include "foundation/memoryrefusal.h"
#include "scene/namedobject.h"
#include "scene/node.h"
#include "scene/sceneregistry.h"

namespace zyn {

// Walks over a subtree feed nodes to Accept, which runs the node, used-object and gobo tests on
// each one and reports whether one of them clashed. A test compares full names with the
// destination registry first and with what was met earlier second, then records the object, so the
// lists depend on the order of the visits. Name maps and pointer sets stand beside the lists to
// make those comparisons lookups rather than scans. Clear empties all of this, including the index
// of the destination's names, but leaves the switches and the destination as they are.
void NZynSubtreeClashCollector::Clear() {
    seenNodes.Clear();
    clashingNodes.Clear();
    seenNodeNames.clear();
    seenNodeSet.clear();
    for (int i = 0; i < CheckCount; ++i) {
        seen[i].Clear();
        clashing[i].Clear();
        seenObjects[i].clear();
        seenObjectNames[i].clear();
        destinationNames[i].clear();
        destinationIndexed[i] = false;
    }
    ClearAccepted();
}

void NZynSubtreeClashCollector::SetCheck(int index, bool value) {
    if (index >= 0 && index < CheckCount) {
        checks[index] = value;
    }
}

bool NZynSubtreeClashCollector::GetCheck(int index) const {
    return index >= 0 && index < CheckCount && checks[index];
}

bool NZynSubtreeClashCollector::Accept(NZynNode* node) {
    // Each result goes into its own local because the tests also collect what they meet; joined
    // directly with ||, a node clash would keep the node's materials, textures, videos and gobo
    // out of the lists.
    const bool nodeClash = NodeTest(node);
    const bool usedClash = UsedObjectTest(node);
    const bool goboClash = GoboTest(node);
    return nodeClash || usedClash || goboClash;
}

bool NZynSubtreeClashCollector::NodeTest(NZynNode* node) {
    try {
        return NodeTestIndexed(node);
    } catch (const std::bad_alloc&) {
        // Memory refused to the names seen: the node is tested against those there are, the refusal
        // noted, so that the work the test was for fails for memory.
        NoteMemoryRefusal();
        // False here does not mean that the name is free; only the noted refusal tells the two
        // cases apart.
        return false;
    }
}

bool NZynSubtreeClashCollector::NodeTestIndexed(NZynNode* node) {
    if (!checks[CheckNodes]) {
        seenNodes.Add(node);
        return false;
    }
    const char* name = node->GetName();
    bool clash = false;
    if (destination != nullptr && destination->GetRootNode() != nullptr) {
        // The lookup uses the name without its prefix, so it may return a node whose prefix
        // differs. The comparison of full names below decides whether that is a clash.
        const NString plain = node->GetNameWithoutPrefix();
        NZynNode* found = destination->GetRootNode()->FindChild(plain.Buffer(), true, false);
        clash = found != nullptr && std::strcmp(found->GetName(), name) == 0;
    }
    if (!clash) {
        clash = seenNodeNames.find(name) != seenNodeNames.end();
    }
    if (clash) {
        clashingNodes.Add(node);
    }
    // The node enters the name map only after the lookup above; entered earlier, it would find its
    // own name and clash with itself.
    if (seenNodeSet.emplace(node, seenNodes.GetCount()).second) {
        seenNodes.Add(node);
        seenNodeNames.emplace(name, node);
    }
    return clash;
}

bool NZynSubtreeClashCollector::CheckGenericNode(const char* name) {
    if (name == nullptr || !checks[CheckGenericNodes]) {
        return false;
    }
    if (destination != nullptr) {
        if (NZynNamedObject* found = destination->FindObject(RegistryListGenericNode, name)) {
            // The list receives the object that already bears the name, whereas the other tests
            // list the object being tested. The name asked about is not recorded as seen.
            clashing[CheckGenericNodes].Add(found);
            return true;
        }
    }
    NBlockArray<NZynNamedObject*>& list = seen[CheckGenericNodes];
    for (int i = 0; i < list.GetCount(); ++i) {
        if (std::strcmp(list[i]->GetName(), name) == 0) {
            clashing[CheckGenericNodes].Add(list[i]);
            return true;
        }
    }
    return false;
}

bool NZynSubtreeClashCollector::ObjectTest(int check, int list, NZynNamedObject* object, bool earlierClash) {
    try {
        return ObjectTestIndexed(check, list, object, earlierClash);
    } catch (const std::bad_alloc&) {
        // Memory refused to the indices of names: as for a node (see NodeTest).
        NoteMemoryRefusal();
        return false;
    }
}

bool NZynSubtreeClashCollector::ObjectTestIndexed(int check, int list, NZynNamedObject* object,
                                                  bool earlierClash) {
    NBlockArray<NZynNamedObject*>& seenList = seen[check];
    if (!checks[check]) {
        // With the switch off the object is collected but enters no index, so its name is not
        // compared with those of objects met later.
        seenList.Add(object);
        return false;
    }
    const char* name = object->GetName();
    bool clash = false;
    if (destination != nullptr) {
        std::unordered_map<std::string, NamePair>& names = destinationNames[check];
        // The index is built once per kind and kept until Clear, so objects added to the
        // destination or renamed there in between are not noticed.
        if (!destinationIndexed[check]) {
            const auto kind = static_cast<NZynRegistryList>(list);
            const int count = destination->GetObjectCount(kind);
            for (int i = 0; i < count; ++i) {
                NZynNamedObject* other = destination->GetObject(kind, i);
                NamePair& pair = names[other->GetName()];
                if (pair.first == nullptr) {
                    pair.first = other;
                } else if (pair.second == nullptr && pair.first != other) {
                    pair.second = other;
                }
            }
            destinationIndexed[check] = true;
        }
        const auto found = names.find(name);
        // Another object of the same name; the object itself listed there is no clash.
        clash = found != names.end() && (found->second.first != object ||
                                         (found->second.second != nullptr && found->second.second != object));
    }
    // After an earlier clash of the kind, an object whose name matches only a seen one returns
    // false and is not listed as clashing, though it is still recorded as seen below.
    if (!clash && !earlierClash) {
        const auto found = seenObjectNames[check].find(name);
        clash = found != seenObjectNames[check].end() && found->second != object;
    }
    if (clash) {
        clashing[check].Add(object);
    }
    if (seenObjects[check].insert(object).second) {
        seenList.Add(object);
        // emplace keeps the first object of a name, so meeting that one again is no clash, while a
        // second object of the name clashes each time it is tested.
        seenObjectNames[check].emplace(name, object);
    }
    return clash;
}

bool NZynSubtreeClashCollector::TestMaterial(NZynNamedObject* material, bool earlierClash) {
    // Null stops here as no clash, because the test behind it reads the object's name.
    return material != nullptr && ObjectTest(CheckMaterials, RegistryListMaterial, material, earlierClash);
}

bool NZynSubtreeClashCollector::TestTexture(NZynNamedObject* texture, bool earlierClash) {
    return texture != nullptr && ObjectTest(CheckTextures, RegistryListTexture, texture, earlierClash);
}

bool NZynSubtreeClashCollector::TestVideo(NZynNamedObject* video, bool earlierClash) {
    return video != nullptr && ObjectTest(CheckVideos, RegistryListVideo, video, earlierClash);
}

bool NZynSubtreeClashCollector::UsedObjectTest(NZynNode* node) {
    NObject* holder = node->GetProperties();
    const int count = holder != nullptr ? holder->GetSourceCount() : 0;
    bool materialClash = false;
    bool textureClash = false;
    bool videoClash = false;
    for (int i = 0; i < count; ++i) {
        NPlug* source = holder->GetSource(i);
        if (NZynMaterial* material = NZynMaterialProperties::MaterialOf(source)) {
            // The test stands before the || so that it runs, and collects the material, even when
            // an earlier one has clashed.
            materialClash = TestMaterial(material, materialClash) || materialClash;
        } else if (NZynTexture* texture = NZynTextureProperties::TextureOf(source)) {
            textureClash = TestTexture(texture, textureClash) || textureClash;
            if (NZynVideo* video = texture->GetVideo()) {
                // A video shared by several textures is tested once for each of them; being the
                // same pointer, it does not clash with itself.
                videoClash = TestVideo(video, videoClash) || videoClash;
            }
        }
    }
    return materialClash || textureClash || videoClash;
}

bool NZynSubtreeClashCollector::GoboTest(NZynNode* node) {
    NZynNodeAttribute* attribute = node->GetNodeAttribute();
    const auto* light = attribute != nullptr && attribute->GetAttributeType() == AttributeTypeLight
                            ? dynamic_cast<NZynLight*>(attribute)
                            : nullptr;
    NZynGobo* gobo = light != nullptr ? light->GetGobo() : nullptr;
    // A light yields one gobo here, so there is no earlier clash of the kind to pass on.
    return gobo != nullptr && ObjectTest(CheckGobos, RegistryListGobo, gobo, false);
}

} // namespace zyn
