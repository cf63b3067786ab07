// NReaderZyn: the models of the version-5 layout, the resolution of the names that version-5 files store in
// place of links (children, skin links, targets, camera backgrounds), and the merge of duplicate textures
// and materials.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "animation/fcurve.h"
#include "animation/fcurvekey.h"
#include "animation/fcurvenode.h"
#include "attributes/cluster.h"
#include "attributes/layer.h"
#include "attributes/layerelement.h"
#include "attributes/material.h"
#include "attributes/texture.h"
#include "foundation/feedback.h"
#include "scene/objectmanager.h"
#include "scene/objectname.h"
#include "scene/sceneregistry.h"
#include "scene/takenode.h"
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
        if (NZynNode* node = CreateModel(name)) {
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

// The duplicates of a registry list: each object that duplicates an earlier one, with the first of the list
// it duplicates. Objects are grouped by key, which holds what two duplicates must share (the stem of their
// names at least), then, in a group of more than one, by a digest of what else same compares; each object is
// compared only with the first objects of its group that are not duplicates themselves, so that thousands of
// objects of one stem ("t0", "t1", ...) or of one value are not compared pairwise. same must be an
// equivalence for the first of each class to be the one kept, as a comparison of every pair would keep it.
template <class Object, class Get, class Count, class Key, class DigestOf, class Same>
std::unordered_map<const void*, Object*> FindDuplicates(Get get, Count count, Key key, DigestOf digest,
                                                        Same same) {
    std::unordered_map<std::string, std::vector<Object*>> buckets;
    for (int i = 0; i < count(); ++i) {
        if (Object* item = get(i)) {
            buckets[key(item)].push_back(item);
        }
    }
    std::unordered_map<const void*, Object*> duplicates;
    for (auto& [shared, bucket] : buckets) {
        if (bucket.size() < 2) {
            continue;
        }
        std::unordered_map<uint64_t, std::vector<Object*>> firsts;
        for (Object* item : bucket) {
            std::vector<Object*>& kept = firsts[digest(item)];
            auto found =
                std::find_if(kept.begin(), kept.end(), [&](Object* first) { return same(*item, *first); });
            if (found != kept.end()) {
                duplicates.emplace(item, *found);
            } else {
                kept.push_back(item);
            }
        }
    }
    return duplicates;
}

// FNV-1a over the bytes of values.
class Digest {
public:
    template <class T> void Add(const T& value) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
        for (size_t i = 0; i < sizeof(T); ++i) {
            hash = (hash ^ bytes[i]) * 0x100000001b3ull;
        }
    }
    void Add(const char* text) {
        for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
            Add(*c);
        }
        Add('\0');
    }
    uint64_t Get() const { return hash; }

private:
    uint64_t hash = 0xcbf29ce484222325ull;
};

// Values compare bit for bit (so that a NaN equals itself), except that 0 and -0 are one value, as they
// are for the material's own values; the digest adds a zero as 0.
bool SameValue(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (a == 0.0f && b == 0.0f);
}

float DigestValue(float value) {
    return value == 0.0f ? 0.0f : value;
}

// The same time, value, flags and data bytes (tangents, weights, velocities).
bool SameKey(const NFCurveKey& a, const NFCurveKey& b) {
    if (a.GetTime() != b.GetTime() || !SameValue(a.GetValue(), b.GetValue()) || a.GetFlags() != b.GetFlags()) {
        return false;
    }
    for (int slot = NFCurveKey::RightSlot; slot <= NFCurveKey::NextLeftVelocity; ++slot) {
        const float x = a.GetData(slot);
        const float y = b.GetData(slot);
        if (std::memcmp(&x, &y, sizeof x) != 0) {
            return false;
        }
    }
    return true;
}

bool SameCurve(const NFCurve* a, const NFCurve* b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    if (!SameValue(a->GetValue(), b->GetValue()) || a->KeyGetCount() != b->KeyGetCount() ||
        a->GetPreExtrapolation() != b->GetPreExtrapolation() ||
        a->GetPreExtrapolationCount() != b->GetPreExtrapolationCount() ||
        a->GetPostExtrapolation() != b->GetPostExtrapolation() ||
        a->GetPostExtrapolationCount() != b->GetPostExtrapolationCount()) {
        return false;
    }
    for (int i = 0; i < a->KeyGetCount(); ++i) {
        if (!SameKey(a->KeyAt(i), b->KeyAt(i))) {
            return false;
        }
    }
    return true;
}

void AddCurve(Digest& digest, const NFCurve* curve) {
    if (curve == nullptr) {
        digest.Add('-');
        return;
    }
    digest.Add(DigestValue(curve->GetValue()));
    digest.Add(curve->KeyGetCount());
    digest.Add(curve->GetPreExtrapolation());
    digest.Add(curve->GetPreExtrapolationCount());
    digest.Add(curve->GetPostExtrapolation());
    digest.Add(curve->GetPostExtrapolationCount());
    for (int i = 0; i < curve->KeyGetCount(); ++i) {
        const NFCurveKey& key = curve->KeyAt(i);
        digest.Add(key.GetTime().GetTicks());
        digest.Add(DigestValue(key.GetValue()));
        digest.Add(key.GetFlags());
        // The slots, weights and velocities: together every data byte of the key (the TCB view shares them).
        for (int slot = NFCurveKey::RightSlot; slot <= NFCurveKey::NextLeftVelocity; ++slot) {
            digest.Add(key.GetData(slot));
        }
    }
}

// The nodes of a curve tree: the node, its children in order, then its following layers.
template <class Visit> void WalkCurveTree(const NFCurveNode* root, Visit visit) {
    std::vector<const NFCurveNode*> stack{root};
    while (!stack.empty()) {
        const NFCurveNode* node = stack.back();
        stack.pop_back();
        visit(node);
        if (node == nullptr) {
            continue;
        }
        stack.push_back(node->GetNextLayer());
        for (int i = node->GetChildCount() - 1; i >= 0; --i) {
            stack.push_back(node->GetChild(i));
        }
    }
}

// Whether the two trees hold the same curves: at each place the same node name, layer type and id, time warp,
// number of children and curve (default, extrapolations and keys, bit for bit but for the sign of a zero).
bool SameCurveTree(const NFCurveNode* a, const NFCurveNode* b) {
    std::vector<std::pair<const NFCurveNode*, const NFCurveNode*>> stack{{a, b}};
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        if (x == nullptr || y == nullptr) {
            if (x != y) {
                return false;
            }
            continue;
        }
        if (std::strcmp(x->GetName(), y->GetName()) != 0 || x->GetLayerType() != y->GetLayerType() ||
            x->GetLayerId() != y->GetLayerId() || x->GetTimeWarpNode() != y->GetTimeWarpNode() ||
            x->GetChildCount() != y->GetChildCount() || !SameCurve(x->FCurveGet(), y->FCurveGet())) {
            return false;
        }
        stack.emplace_back(x->GetNextLayer(), y->GetNextLayer());
        for (int i = 0; i < x->GetChildCount(); ++i) {
            stack.emplace_back(x->GetChild(i), y->GetChild(i));
        }
    }
    return true;
}

// Whether two objects hold the same animation: the same takes in the same order, each with the same curves.
bool SameTakes(NZynTakeNodeContainer& a, NZynTakeNodeContainer& b) {
    if (a.GetTakeNodeCount() != b.GetTakeNodeCount()) {
        return false;
    }
    for (int i = 0; i < a.GetTakeNodeCount(); ++i) {
        NZynTakeNode* x = a.GetTakeNode(i);
        NZynTakeNode* y = b.GetTakeNode(i);
        if (x == nullptr || y == nullptr) {
            if (x != y) {
                return false;
            }
            continue;
        }
        if (std::strcmp(x->GetName(), y->GetName()) != 0 ||
            !SameCurveTree(x->GetRootCurveNode(), y->GetRootCurveNode())) {
            return false;
        }
    }
    return true;
}

uint64_t TakesDigest(NZynTakeNodeContainer& object) {
    Digest digest;
    for (int i = 0; i < object.GetTakeNodeCount(); ++i) {
        NZynTakeNode* take = object.GetTakeNode(i);
        digest.Add(take != nullptr ? take->GetName() : nullptr);
        WalkCurveTree(take != nullptr ? take->GetRootCurveNode() : nullptr, [&](const NFCurveNode* node) {
            if (node == nullptr) {
                digest.Add('-');
                return;
            }
            digest.Add(node->GetName());
            digest.Add(node->GetLayerType());
            digest.Add(node->GetLayerId());
            digest.Add(node->GetTimeWarpNode());
            digest.Add(node->GetChildCount());
            AddCurve(digest, node->FCurveGet());
        });
    }
    return digest.Get();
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
        [registry] { return registry->GetTextureCount(); }, key, [](NZynTexture*) { return uint64_t{0}; },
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
    // Duplicate materials share the stem of their names ("Gold", "Gold 1"), the shading model (without
    // regard to case) and every value; a value that equals none (NaN) makes the material one of its own.
    auto key = [](NZynMaterial* material) {
        std::string text(StripTrailingDigitsAndSpace(material->GetName()).Buffer());
        text += '\0';
        for (const char* c = material->GetShadingModel(); c != nullptr && *c != '\0'; ++c) {
            text += *c >= 'A' && *c <= 'Z' ? static_cast<char>(*c - 'A' + 'a') : *c;
        }
        text += '\0';
        std::vector<double> values;
        for (const NZynColor& color : {material->GetEmissive(), material->GetAmbient(),
                                       material->GetDiffuse(), material->GetSpecular()}) {
            values.insert(values.end(), {color[0], color[1], color[2]});
        }
        values.insert(values.end(),
                      {material->GetOpacity(), material->GetShininess(), material->GetReflectivity()});
        for (double value : values) {
            if (std::isnan(value)) {
                text += std::to_string(reinterpret_cast<std::uintptr_t>(material));
                break;
            }
            // 0 and -0 are equal values.
            value = value == 0.0 ? 0.0 : value;
            text.append(reinterpret_cast<const char*>(&value), sizeof value);
        }
        return text;
    };
    // Equal values are not enough: the animation of every take must be the same too, or one set of keys
    // would be lost.
    auto duplicates = FindDuplicates<NZynMaterial>(
        [registry](int i) { return registry->GetMaterial(i); },
        [registry] { return registry->GetMaterialCount(); }, key,
        [](NZynMaterial* material) { return TakesDigest(*material); },
        [](NZynMaterial& a, NZynMaterial& b) { return a.IsDuplicateOf(b) && SameTakes(a, b); });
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
