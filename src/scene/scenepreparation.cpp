// The scene's layer preparation for files: the materials and textures that geometry layers list become
// connections of the nodes' holders before writing and are rebuilt from them after reading, and a texture
// without a video gets one.
#include "attributes/geometry.h"
#include "attributes/layer.h"
#include "attributes/material.h"
#include "attributes/texture.h"
#include "attributes/video.h"
#include "foundation/memoryrefusal.h"
#include "objectmodel/classid.h"
#include "objectmodel/classidfilter.h"
#include "objectmodel/plug.h"
#include "objectmodel/plugreference.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/sceneregistry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <unordered_set>
#include <vector>

namespace zyn {

namespace {

// What the two element kinds differ in: the layer's element, the holder class and the object of a holder.
struct MaterialKind {
    using Object = NZynMaterial;
    static NZynLayerElementOf<NZynMaterial*>* ElementOf(NZynLayer* layer) { return layer->GetMaterials(); }
    static int ClassIndex() { return NZynMaterial::GetClassId(); }
    static NZynMaterial* ObjectOf(NPlug* plug) { return NZynMaterialProperties::MaterialOf(plug); }
    // The node's materials are the mesh's list, whether an index names them or not: an indexed element
    // lists every one, in connection order, so its indices (positions among them) stay as they are.
    static constexpr bool ListsEveryConnection = true;
};

struct TextureKind {
    using Object = NZynTexture;
    static NZynLayerElementOf<NZynTexture*>* ElementOf(NZynLayer* layer) { return layer->GetTextures(); }
    static int ClassIndex() { return NZynTexture::GetClassId(); }
    static NZynTexture* ObjectOf(NPlug* plug) { return NZynTextureProperties::TextureOf(plug); }
    static constexpr bool ListsEveryConnection = false;
};

struct PlugReferenceHash {
    std::size_t operator()(const NPlugReference& reference) const noexcept {
        return std::hash<std::uint64_t>()(reference.GetSerial()) ^
               (std::hash<const void*>()(reference.GetSlot()) << 1);
    }
};

// The source references of one holder, gathered in one pass on first use, so that each "already a source?"
// is one look-up. When memory for the set is refused the holder's own search answers instead.
class SourceSet {
public:
    explicit SourceSet(NPlug* holder) : holder(holder) {}

    bool Contains(NPlug* plug) {
        if (!Build()) {
            return holder->IsConnectedSrc(plug);
        }
        return references.count(NPlugReference(plug)) != 0;
    }
    void Insert(NPlug* plug) {
        if (!usable) {
            return;
        }
        try {
            references.insert(NPlugReference(plug));
        } catch (const std::bad_alloc&) {
            usable = false;
            references.clear();
        }
    }

private:
    bool Build() {
        if (built || !usable) {
            return usable;
        }
        built = true;
        try {
            const int count = holder->GetSourceCount();
            references.reserve(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) {
                references.insert(holder->GetSourceItem(i).reference);
            }
        } catch (const std::bad_alloc&) {
            usable = false;
            references.clear();
        }
        return usable;
    }

    NPlug* holder;
    bool built = false;
    bool usable = true;
    std::unordered_set<NPlugReference, PlugReferenceHash> references;
};

// Calls visit (node, geometry) for every node of the registry's node list that carries a geometry.
template <class Visit> void VisitGeometryNodes(NZynSceneRegistry* registry, Visit visit) {
    for (int i = 0; i < registry->GetNodeCount(); ++i) {
        NZynNode* node = registry->GetNode(i);
        NZynGeometry* geometry = node != nullptr ? AsGeometry(node->GetNodeAttribute()) : nullptr;
        if (geometry != nullptr) {
            visit(node, geometry);
        }
    }
}

// The layer's element of the kind when it lists its objects directly (Direct or IndexToDirect), with its
// reference mode; null otherwise.
template <class Kind> auto* ListedElement(NZynLayer* layer, int& mode) {
    auto* element = Kind::ElementOf(layer);
    if (element == nullptr) {
        return element;
    }
    mode = element->GetReferenceMode();
    return mode == ReferenceDirect || mode == ReferenceIndexToDirect ? element : nullptr;
}

template <class Kind> int ConnectLayerObjects(NZynSceneRegistry* registry) {
    if (registry == nullptr) {
        return 0;
    }
    VisitGeometryNodes(registry, [](NZynNode* node, NZynGeometry* geometry) {
        NPlug* holder = node->GetNodeProperties();
        SourceSet sources(holder);
        for (int l = 0; l < geometry->GetLayerCount(); ++l) {
            int mode = 0;
            auto* element = ListedElement<Kind>(geometry->GetLayer(l), mode);
            if (element == nullptr) {
                continue;
            }
            // By index: the connection events run between the steps.
            auto& direct = element->GetDirectArray();
            for (int k = 0; k < direct.GetCount(); ++k) {
                typename Kind::Object* object = direct[k];
                NPlug* objectHolder = object != nullptr ? object->GetProperties() : nullptr;
                if (objectHolder != nullptr && !sources.Contains(objectHolder) &&
                    holder->ConnectSrc(objectHolder, 0)) {
                    sources.Insert(objectHolder);
                }
            }
            if (mode == ReferenceIndexToDirect) {
                const int count = direct.GetCount();
                for (int& index : element->GetIndexArray()) {
                    if (index >= count) {
                        index = -1;
                    }
                }
            }
        }
    });
    return registry->GetNodeCount();
}

// Direct: the connections from the direct count on, appended in connection order.
template <class Kind>
void FillDirect(NZynLayerElementOf<typename Kind::Object*>& element, NPlug* candidates) {
    auto& direct = element.GetDirectArray();
    for (int i = direct.GetCount(); i < candidates->GetSourceCount(); ++i) {
        if (direct.Add(Kind::ObjectOf(candidates->GetSource(i))) < 0) {
            return;
        }
    }
}

// IndexToDirect: the index array holds connection indices. The connections it names (every connection, for
// a kind that lists them all) are appended behind the entries the direct array already holds, in connection
// order, each once, and every index is mapped through a table built from the original indices, so that two
// indices never merge whatever the direct array held. An index that names no connection (negative, or at or
// beyond the connection count) is left as it is unless it would now name an entry of the direct array; then
// it becomes -1. With a direct array that starts empty (as after reading) such an index always lies outside
// the result, so it is kept.
template <class Kind>
void FillIndexToDirect(NZynLayerElementOf<typename Kind::Object*>& element, NPlug* candidates,
                       NBlockArray<int>& table) {
    const int connections = candidates->GetSourceCount();
    table.Empty();
    if (table.SetCount(connections) < 0) {
        return;
    }
    NBlockArray<int>& indices = element.GetIndexArray();
    int* place = table.GetArray();
    if constexpr (Kind::ListsEveryConnection) {
        std::fill(place, place + connections, 1);
    } else {
        for (int index : indices) {
            if (index >= 0 && index < connections) {
                place[index] = 1;
            }
        }
    }
    auto& direct = element.GetDirectArray();
    for (int i = 0; i < connections; ++i) {
        if (place[i] != 0) {
            const int added = direct.Add(Kind::ObjectOf(candidates->GetSource(i)));
            place[i] = added >= 0 ? added : -1;
        }
    }
    const int directCount = direct.GetCount();
    for (int& index : indices) {
        if (index >= 0 && index < connections) {
            index = place[index];
        } else if (index >= 0 && index < directCount) {
            index = -1;
        }
    }
}

template <class Kind> int FillLayerObjects(NZynSceneRegistry* registry) {
    if (registry == nullptr) {
        return 0;
    }
    NBlockArray<int> table(1024);
    VisitGeometryNodes(registry, [&table](NZynNode* node, NZynGeometry* geometry) {
        // The node's connections to holders of the kind's class; every source when the class is unknown.
        NPlug* candidates = nullptr;
        for (int l = 0; l < geometry->GetLayerCount(); ++l) {
            int mode = 0;
            auto* element = ListedElement<Kind>(geometry->GetLayer(l), mode);
            if (element == nullptr) {
                continue;
            }
            if (candidates == nullptr) {
                candidates =
                    node->GetNodeProperties()->GetOrCreateSubPlug(GetClassIdFilter(Kind::ClassIndex()));
                if (candidates == nullptr) {
                    return;
                }
            }
            if (mode == ReferenceDirect) {
                FillDirect<Kind>(*element, candidates);
            } else {
                FillIndexToDirect<Kind>(*element, candidates, table);
            }
        }
    });
    return registry->GetNodeCount();
}

// The scene object that owns the holder behind a plug; null for a stale plug, another plug or a holder
// without owner.
NZynNamedObject* OwnerOf(NPlug* plug) {
    if (plug == nullptr || !plug->Is(NZynPropertyHandler::ClassIndex())) {
        return nullptr;
    }
    return dynamic_cast<NZynNamedObject*>(static_cast<NZynPropertyHandler*>(plug)->GetTakeNodeContainer());
}

} // namespace

int NZynScene::ConnectLayerMaterials() {
    return ConnectLayerObjects<MaterialKind>(registry);
}

int NZynScene::ConnectLayerTextures() {
    return ConnectLayerObjects<TextureKind>(registry);
}

void NZynScene::CreateTextureVideos() {
    if (registry == nullptr || manager == nullptr) {
        return;
    }
    // The videos are kept whole or not at all: memory refused to a part (noted) destroys every video made so
    // far, so the scene stays as it was.
    const std::uint64_t refusedBefore = MemoryRefusalCount();
    std::vector<NZynVideo*> made;
    bool whole = true;
    try {
        made.reserve(static_cast<std::size_t>(registry->GetTextureCount()));
    } catch (const std::bad_alloc&) {
        whole = false;
    }
    for (int i = 0; whole && i < registry->GetTextureCount(); ++i) {
        NZynTexture* texture = registry->GetTexture(i);
        NObject* holder = texture != nullptr ? texture->GetProperties() : nullptr;
        if (holder == nullptr) {
            continue;
        }
        const bool noMediaName = texture->GetMediaName().IsEmpty();
        const bool wanted =
            holder->GetSourceCount() == 0 ? noMediaName : OwnerOf(holder->GetSource(0)) == nullptr;
        if (!wanted) {
            continue;
        }
        const NString name = noMediaName ? texture->GetNameWithoutPrefix() : NString(texture->GetMediaName());
        NZynVideo* video = name.IsValid() ? manager->CreateVideo(name) : nullptr;
        if (video == nullptr) {
            whole = false;
            break;
        }
        made.push_back(video);
        video->SetFileName(texture->GetFileName());
        video->SetRelativeFileName(texture->GetRelativeFileName());
        holder->ConnectSrc(video->GetProperties(), 0);
    }
    if (!whole || MemoryRefusalCount() != refusedBefore) {
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            manager->DestroyVideo(*it);
        }
        if (MemoryRefusalCount() == refusedBefore) {
            NoteMemoryRefusal();
        }
    }
}

int NZynScene::FillLayerMaterialsFromConnections() {
    return FillLayerObjects<MaterialKind>(registry);
}

int NZynScene::FillLayerTexturesFromConnections() {
    return FillLayerObjects<TextureKind>(registry);
}

} // namespace zyn
