// NReaderZyn: the models of the version-5 layout, the resolution of the names that version-5 files store in
// place of links (children, skin links, targets, camera backgrounds), and the merge of duplicate textures
// and materials.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "attributes/cluster.h"
#include "attributes/layer.h"
#include "attributes/layerelement.h"
#include "attributes/material.h"
#include "attributes/texture.h"
#include "foundation/feedback.h"
#include "scene/objectmanager.h"
#include "scene/objectname.h"
#include "scene/sceneregistry.h"
#include "sceneio/readerzyn.h"
#include "sceneio/scenetokens.h"
#include "sceneio/treenameindex.h"

namespace zyn {

namespace T = ZynScene;

namespace {

// Sorts pairs by the bytes of their names; pairs of one name keep their order.
template <class Pairs> void SortByName(Pairs& pairs) {
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

NString NodeFullName(const char* name) {
    return MakePrefixedName(T::ModelPrefix, name);
}

} // namespace

bool NReaderZyn::ReadLegacyModels() {
    int count = store->FieldGetInstanceCount(T::KindModel);
    ReportStatus("Retrieving models", 0.0f);
    for (int i = 0; i < count; ++i) {
        ReportStatus(nullptr, 100.0f * static_cast<float>(i) / static_cast<float>(count));
        if (!store->FieldReadBegin(T::KindModel)) {
            break;
        }
        NString name = store->FieldReadS();
        if (NZynNode* node = GetObjectManager()->CreateNode(name)) {
            AddModel(node);
            if (store->FieldReadBlockBegin()) {
                ReadModel(node);
                store->FieldReadBlockEnd();
                RegisterObject(node->GetName(), node->GetProperties());
            }
        }
        store->FieldReadEnd();
    }
    GetFeedback()->StepProgress(0, 0);
    return true;
}

bool NReaderZyn::ResolveLegacyReferences(NZynNode* root) {
    if (!IsLegacy() || root == nullptr) {
        return true;
    }
    SortByName(models);
    for (const auto& [name, node] : models) {
        for (int i = 0; i < node->GetPendingChildNameCount(); ++i) {
            NString childName = NodeFullName(node->GetPendingChildName(i));
            if (NZynNode* child = FindModel(std::string_view(childName.Buffer(), childName.GetLen()))) {
                node->AddChild(child);
            }
        }
    }
    for (const auto& [name, node] : models) {
        if (node->GetParent() == nullptr && node != root) {
            root->AddChild(node);
        }
    }
    NZynTreeNameIndex tree(root);
    if (GetFlag(NStreamOptionsZyn::DeformersFlag)) {
        std::vector<NZynNode*> stack{root};
        while (!stack.empty()) {
            NZynNode* node = stack.back();
            stack.pop_back();
            if (auto* geometry = dynamic_cast<NZynGeometry*>(node->GetNodeAttribute())) {
                for (int i = 0; i < geometry->GetClusterCount(); ++i) {
                    NZynCluster* cluster = geometry->GetCluster(i);
                    if (cluster == nullptr) {
                        continue;
                    }
                    if (NZynNode* link = tree.Find(NodeFullName(cluster->GetLinkName()).Buffer())) {
                        cluster->SetLink(link);
                    }
                    NString associate = cluster->GetAssociateModelName();
                    if (!associate.IsEmpty()) {
                        if (NZynNode* model = tree.Find(NodeFullName(associate).Buffer())) {
                            cluster->SetAssociateModel(model);
                        }
                    }
                }
            }
            const std::vector<NZynNode*>& children = node->GetKeptChildren();
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
    }
    SortByName(lookAtNames);
    for (const auto& [name, node] : lookAtNames) {
        node->SetTarget(tree.Find(NodeFullName(name.c_str()).Buffer()));
    }
    SortByName(upVectorNames);
    for (const auto& [name, node] : upVectorNames) {
        node->SetUpVectorTarget(tree.Find(NodeFullName(name.c_str()).Buffer()));
    }
    return true;
}

bool NReaderZyn::ResolveCameraBackgrounds(NZynScene* scene) {
    if (backgroundNames.empty()) {
        return true;
    }
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    std::unordered_multimap<std::string, NZynTexture*> textures;
    for (int i = 0; i < registry->GetTextureCount(); ++i) {
        if (NZynTexture* texture = registry->GetTexture(i)) {
            textures.emplace(texture->GetName(), texture);
        }
    }
    SortByName(backgroundNames);
    for (const auto& [name, camera] : backgroundNames) {
        auto [first, last] = textures.equal_range(name);
        std::vector<NZynTexture*> matches;
        for (auto it = first; it != last; ++it) {
            matches.push_back(it->second);
        }
        // The registry's order.
        std::reverse(matches.begin(), matches.end());
        for (NZynTexture* texture : matches) {
            camera->ConnectBackgroundMedia(texture);
        }
    }
    return true;
}

namespace {

// The duplicates of a registry list in the list's own order of comparison: for each object from the first,
// each later one from the last down, removed when it duplicates it. Only objects of one key are compared: the
// key holds what two duplicates must share (the stem of their names at least), so that thousands of objects
// of one stem ("t0", "t1", ...) are not compared pairwise.
template <class Object, class Get, class Count, class Key, class Same>
std::unordered_map<const void*, Object*> FindDuplicates(Get get, Count count, Key key, Same same) {
    std::vector<Object*> items;
    for (int i = 0; i < count(); ++i) {
        if (Object* item = get(i)) {
            items.push_back(item);
        }
    }
    std::unordered_map<std::string, std::vector<Object*>> buckets;
    for (Object* item : items) {
        buckets[key(item)].push_back(item);
    }
    std::unordered_map<const void*, Object*> duplicates;
    for (auto& [stem, bucket] : buckets) {
        for (size_t j = 0; j < bucket.size(); ++j) {
            for (size_t i = bucket.size() - 1; i > j; --i) {
                if (same(*bucket[i], *bucket[j])) {
                    duplicates.emplace(bucket[i], bucket[j]);
                    bucket.erase(bucket.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
        }
    }
    return duplicates;
}

// Every layer element of the given kind of every geometry in the registry: duplicates replaced.
template <class Object, class Element>
void ReplaceInLayers(NZynSceneRegistry* registry, const std::unordered_map<const void*, Object*>& duplicates,
                     Element* (NZynLayer::*get)() const) {
    for (int n = 0; n < registry->GetNodeCount(); ++n) {
        NZynNode* node = registry->GetNode(n);
        auto* geometry = node != nullptr ? dynamic_cast<NZynGeometry*>(node->GetNodeAttribute()) : nullptr;
        if (geometry == nullptr) {
            continue;
        }
        for (int l = 0; l < geometry->GetLayerCount(); ++l) {
            NZynLayer* layer = geometry->GetLayer(l);
            Element* element = layer != nullptr ? (layer->*get)() : nullptr;
            if (element == nullptr) {
                continue;
            }
            auto& direct = element->GetDirectArray();
            for (int k = 0; k < direct.GetCount(); ++k) {
                auto found = duplicates.find(direct[k]);
                if (found != duplicates.end()) {
                    direct[k] = found->second;
                }
            }
        }
    }
}

} // namespace

void NReaderZyn::MergeDuplicates(NZynScene* scene) {
    MergeDuplicateTextures(scene);
    MergeDuplicateMaterials(scene);
}

void NReaderZyn::MergeDuplicateTextures(NZynScene* scene) {
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    // Equivalent textures share the stem of their names, their file and their media name.
    auto key = [](NZynTexture* texture) {
        std::string text(StripTrailingDigitsAndSpace(texture->GetName()).Buffer());
        text += '\0';
        text += texture->GetFileName() != nullptr ? texture->GetFileName() : "";
        text += '\0';
        text += texture->GetMediaName().Buffer();
        return text;
    };
    auto duplicates = FindDuplicates<NZynTexture>(
        [registry](int i) { return registry->GetTexture(i); },
        [registry] { return registry->GetTextureCount(); }, key,
        [](const NZynTexture& a, const NZynTexture& b) { return a.IsEquivalent(b); });
    if (duplicates.empty()) {
        return;
    }
    for (const auto& [duplicate, original] : duplicates) {
        auto* texture = static_cast<NZynTexture*>(const_cast<void*>(duplicate));
        registry->RemoveEntry(RegistryListTexture, texture);
        GetObjectManager()->DestroyTexture(texture);
    }
    ReplaceInLayers(registry, duplicates, &NZynLayer::GetTextures);
}

void NReaderZyn::MergeDuplicateMaterials(NZynScene* scene) {
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    // Duplicate materials share the stem of their names ("Gold", "Gold 1").
    auto key = [](NZynMaterial* material) {
        return std::string(StripTrailingDigitsAndSpace(material->GetName()).Buffer());
    };
    auto duplicates = FindDuplicates<NZynMaterial>(
        [registry](int i) { return registry->GetMaterial(i); },
        [registry] { return registry->GetMaterialCount(); }, key,
        [](const NZynMaterial& a, const NZynMaterial& b) { return a.IsDuplicateOf(b); });
    if (duplicates.empty()) {
        return;
    }
    for (const auto& [duplicate, original] : duplicates) {
        auto* material = static_cast<NZynMaterial*>(const_cast<void*>(duplicate));
        registry->RemoveEntry(RegistryListMaterial, material);
        GetObjectManager()->DestroyMaterial(material);
    }
    ReplaceInLayers(registry, duplicates, &NZynLayer::GetMaterials);
}

} // namespace zyn
