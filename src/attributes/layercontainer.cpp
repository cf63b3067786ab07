// Layer containers: control points, normals, layers, textures and materials by reference mode, the counts
// held in a scene registry, and copying.
#include "attributes/layercontainer.h"

#include "attributes/material.h"
#include "attributes/texture.h"
#include "foundation/memoryrefusal.h"
#include "objectmodel/classid.h"
#include "objectmodel/classidfilter.h"
#include "scene/node.h"
#include "scene/objectname.h"
#include "scene/sceneregistry.h"

#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>

namespace zyn {

// Holds control points and a list of owned layers, whose elements refer to textures and materials.
// Such an object is reached through the element's direct array or, in ReferenceIndex mode, through
// the connections of the node. While a scene registry is set, objects added here are counted in
// it, and each count is recorded so that it can be released later. Layers are looked up by plain
// index or by their place among the layers that have a given element. Copies are built aside and
// moved in only when whole.
NZynLayerContainer::NZynLayerContainer(NZynObjectManager* manager) : NZynNodeAttribute(manager) {}

// Gives back the counts held in the scene registry before the arrays and the layers are taken
// down.
NZynLayerContainer::~NZynLayerContainer() {
    ClearSceneRegistry();
    ClearTextures();
    ClearMaterials();
    DestroyLayers();
    controlPoints.Clear();
}

// ---- Control points and normals ----

void NZynLayerContainer::InitControlPoints(int count) {
    // Old points are dropped first so that none carry over into the new array; ResizeControlPoints
    // has no such step. A count of zero or less leaves no points.
    controlPoints.Empty();
    if (count > 0) {
        controlPoints.SetCount(count);
    }
}

bool NZynLayerContainer::ResizeControlPoints(int count) {
    return count >= 0 && controlPoints.SetCount(count) >= 0;
}

void NZynLayerContainer::InitNormals(int count) {
    NZynLayer* layer = GetOrCreateLayer0();
    NZynLayerElementNormal* normals = layer != nullptr ? layer->GetOrCreateNormals() : nullptr;
    if (normals == nullptr) {
        return;
    }
    const int points = GetControlPointsCount();
    // A count of zero or less asks for one normal per control point, so the points have to be set
    // beforehand. With 8 points, a count of 0 or 8 gives 8 normals mapped by vertice, and a count
    // of 24 gives 24 mapped by polygon vertex.
    const bool perPoint = count <= 0 || count == points;
    normals->SetMappingMode(perPoint ? MappingByVertice : MappingByPolygonVertex);
    normals->SetReferenceMode(ReferenceDirect);
    NBlockArray<NZynVector4>& direct = normals->GetDirectArray();
    direct.Empty();
    direct.SetCount(count <= 0 ? points : count);
}

// Null stands for no layer 0, no normals or an empty array. The pointer leads into the array
// itself, so it must not be kept across a call that resizes it, such as InitNormals or
// SetControlPointAt.
NZynVector4* NZynLayerContainer::GetNormals() {
    NZynLayer* layer = GetLayer(0);
    NZynLayerElementNormal* normals = layer != nullptr ? layer->GetNormals() : nullptr;
    if (normals == nullptr || normals->GetDirectArray().GetCount() == 0) {
        return nullptr;
    }
    return normals->GetDirectArray().GetArray();
}

int NZynLayerContainer::GetNormalsCount() const {
    NZynLayer* layer = GetLayer(0);
    NZynLayerElementNormal* normals = layer != nullptr ? layer->GetNormals() : nullptr;
    return normals != nullptr ? normals->GetDirectArray().GetCount() : 0;
}

void NZynLayerContainer::SetControlPointAt(const NZynVector4& point, const NZynVector4& normal, int index) {
    NZynLayer* layer = GetLayer(0);
    NZynLayerElementNormal* normals = layer != nullptr ? layer->GetNormals() : nullptr;
    // The largest int is refused because index + 1 below would overflow. Without a normal element
    // in layer 0 nothing is stored, not even the point.
    if (normals == nullptr || index < 0 || index == std::numeric_limits<int>::max()) {
        return;
    }
    NBlockArray<NZynVector4>& direct = normals->GetDirectArray();
    // Both arrays are grown before either is written, so a refusal does not leave a point stored
    // without its normal. With 4 entries in each and index 6, both grow to 7.
    if (controlPoints.GetCount() <= index && controlPoints.SetCount(index + 1) < 0) {
        return;
    }
    if (direct.GetCount() <= index && direct.SetCount(index + 1) < 0) {
        return;
    }
    controlPoints[index] = point;
    direct[index] = normal;
}

// ---- Layers ----

int NZynLayerContainer::CreateLayer() {
    NZynLayer* layer = NewOrNoteRefusal<NZynLayer>();
    if (layer == nullptr) {
        return -1;
    }
    const int index = layers.Add(layer);
    if (index < 0) {
        delete layer;
    }
    return index;
}

int NZynLayerContainer::GetLayerCount(int type) const {
    int count = 0;
    for (int i = 0; i < layers.GetCount(); ++i) {
        if (layers[i]->GetLayerElement(type) != nullptr) {
            ++count;
        }
    }
    return count;
}

int NZynLayerContainer::FindLayer(int n, int type) const {
    if (n < 0) {
        return -1;
    }
    for (int i = 0; i < layers.GetCount(); ++i) {
        // The order of the two tests matters: n goes down only for layers that have the element.
        // With UVs in layers 0 and 2, n = 1 passes layer 0, skips layer 1 and answers 2.
        if (layers[i]->GetLayerElement(type) != nullptr && n-- == 0) {
            return i;
        }
    }
    return -1;
}

NZynLayer* NZynLayerContainer::GetLayer(int n, int type) const {
    return GetLayer(FindLayer(n, type));
}

int NZynLayerContainer::GetLayerIndex(int n, int type) const {
    return FindLayer(n, type);
}

// The reverse of FindLayer: a layer's place among those with the element. With UVs in layers 0 and
// 2, layer 2 gives 1. A layer without the element gets the place of the last one before it, so
// layer 1 gives 0; with none before it the answer is -1.
int NZynLayerContainer::GetLayerTypedIndex(int layerIndex, int type) const {
    if (!layers.IsValidIndex(layerIndex)) {
        return -1;
    }
    int count = 0;
    for (int i = 0; i <= layerIndex; ++i) {
        if (layers[i]->GetLayerElement(type) != nullptr) {
            ++count;
        }
    }
    return count - 1;
}

void NZynLayerContainer::DestroyLayers() {
    DeleteAndClear(layers);
}

NZynLayer* NZynLayerContainer::GetOrCreateLayer0() {
    return GetOrCreateLayer(0);
}

NZynLayer* NZynLayerContainer::GetOrCreateLayer(int layerIndex) {
    if (layerIndex < 0) {
        return nullptr;
    }
    // Fills the gap up to the index: with 1 layer and index 3, three are made. When memory is
    // refused, the layers already made stay.
    while (layers.GetCount() <= layerIndex) {
        if (CreateLayer() < 0) {
            return nullptr;
        }
    }
    return layers[layerIndex];
}

// ---- Textures and materials ----

namespace {

// The node's index-th connected object of the holder class (textures or materials): a source of the sub-plug
// that the node's holder keeps for that class; null when it is gone or none.
template <class T> T* ConnectedObject(NZynNode* node, int classIndex, int index, T* (*objectOf)(NPlug*)) {
    // The sub-plug is asked for with GetOrCreateSubPlug, so even a plain read may make it.
    NPlug* sub = node != nullptr ? node->GetNodeProperties()->GetOrCreateSubPlug(GetClassIdFilter(classIndex))
                                 : nullptr;
    if (sub == nullptr || index < 0 || index >= sub->GetSourceCount()) {
        return nullptr;
    }
    return objectOf(sub->GetSource(index));
}

int ConnectedCount(NZynNode* node, int classIndex) {
    NPlug* sub = node != nullptr ? node->GetNodeProperties()->GetOrCreateSubPlug(GetClassIdFilter(classIndex))
                                 : nullptr;
    return sub != nullptr ? sub->GetSourceCount() : 0;
}

// The number of distinct values of the index array, counted in one pass up to the cap.
int DistinctIndexCount(const NBlockArray<int>& indices, int cap) {
    // Counting stops at the cap, since the result cannot go beyond it. For the values 0, 0, 2, 1,
    // 2 a cap of 5 gives 3, and a cap of 2 gives 2 after the third value.
    if (cap <= 0) {
        return 0;
    }
    std::unordered_set<int> seen;
    // When the set cannot grow, the values seen so far are the answer and the exception goes no
    // further.
    try {
        for (int value : indices) {
            if (seen.insert(value).second && static_cast<int>(seen.size()) >= cap) {
                break;
            }
        }
    } catch (const std::bad_alloc&) {
    }
    return static_cast<int>(seen.size());
}

// The first object of the direct array whose full name is the prefix and the name; -1 when none.
template <class T> int FindByName(const NBlockArray<T*>& direct, const char* prefix, const char* name) {
    // Built once for the whole search: "Wood" with the prefix "Texture::" is compared as
    // "Texture::Wood". Case matters, and null entries are skipped.
    const NString fullName = MakePrefixedName(prefix, name);
    for (int i = 0; i < direct.GetCount(); ++i) {
        if (direct[i] != nullptr && std::strcmp(direct[i]->GetName(), fullName) == 0) {
            return i;
        }
    }
    return -1;
}

} // namespace

// Makes the layer and its texture element when absent. A texture already in the direct array is
// neither added nor counted again; its index is answered, where AddMaterial answers -1.
int NZynLayerContainer::AddTexture(NZynTexture* texture, int layerIndex) {
    NZynLayer* layer = GetOrCreateLayer(layerIndex);
    NZynLayerElementTexture* element = layer != nullptr ? layer->GetOrCreateTextures() : nullptr;
    if (element == nullptr) {
        return -1;
    }
    NBlockArray<NZynTexture*>& direct = element->GetDirectArray();
    const int found = direct.Find(texture);
    if (found >= 0) {
        return found;
    }
    const int index = direct.Add(texture);
    if (index >= 0) {
        CountInRegistry(RegistryListTexture, texture);
    }
    return index;
}

// The answer -1 covers two cases: the material could not be stored, or it is in the layer already.
int NZynLayerContainer::AddMaterial(NZynMaterial* material, int layerIndex) {
    NZynLayer* layer = GetOrCreateLayer(layerIndex);
    NZynLayerElementMaterial* element = layer != nullptr ? layer->GetOrCreateMaterials() : nullptr;
    if (element == nullptr) {
        return -1;
    }
    NBlockArray<NZynMaterial*>& direct = element->GetDirectArray();
    if (direct.Find(material) >= 0) {
        return -1;
    }
    const int index = direct.Add(material);
    if (index >= 0) {
        CountInRegistry(RegistryListMaterial, material);
    }
    return index;
}

NZynTexture* NZynLayerContainer::GetTexture(int index, int layerIndex) {
    NZynLayer* layer = GetLayer(layerIndex);
    NZynLayerElementTexture* element = layer != nullptr ? layer->GetTextures() : nullptr;
    if (element == nullptr) {
        return nullptr;
    }
    // In this mode the index selects among the textures connected to the node, not among the
    // entries of the direct array, so without a node the answer is null.
    if (element->GetReferenceMode() == ReferenceIndex) {
        return ConnectedObject(GetNode(), NZynTexture::GetClassId(), index,
                               &NZynTextureProperties::TextureOf);
    }
    const NBlockArray<NZynTexture*>& direct = element->GetDirectArray();
    return direct.IsValidIndex(index) ? direct[index] : nullptr;
}

NZynMaterial* NZynLayerContainer::GetMaterial(int index, int layerIndex) {
    NZynLayer* layer = GetLayer(layerIndex);
    NZynLayerElementMaterial* element = layer != nullptr ? layer->GetMaterials() : nullptr;
    if (element == nullptr) {
        return nullptr;
    }
    if (element->GetReferenceMode() == ReferenceIndex) {
        return ConnectedObject(GetNode(), NZynMaterial::GetClassId(), index,
                               &NZynMaterialProperties::MaterialOf);
    }
    const NBlockArray<NZynMaterial*>& direct = element->GetDirectArray();
    return direct.IsValidIndex(index) ? direct[index] : nullptr;
}

int NZynLayerContainer::GetTextureCount(int layerIndex) {
    NZynLayer* layer = GetLayer(layerIndex);
    NZynLayerElementTexture* element = layer != nullptr ? layer->GetTextures() : nullptr;
    if (element == nullptr) {
        return 0;
    }
    // Counts the textures in use, at most as many as are connected: indices 0, 0, 1, 1, 1 with
    // three connected textures give 2. Without a node the count is 0.
    if (element->GetReferenceMode() == ReferenceIndex) {
        return DistinctIndexCount(element->GetIndexArray(),
                                  ConnectedCount(GetNode(), NZynTexture::GetClassId()));
    }
    return element->GetDirectArray().GetCount();
}

int NZynLayerContainer::GetMaterialCount(int layerIndex) {
    NZynLayer* layer = GetLayer(layerIndex);
    NZynLayerElementMaterial* element = layer != nullptr ? layer->GetMaterials() : nullptr;
    if (element == nullptr) {
        return 0;
    }
    if (element->GetReferenceMode() == ReferenceIndex) {
        return DistinctIndexCount(element->GetIndexArray(),
                                  ConnectedCount(GetNode(), NZynMaterial::GetClassId()));
    }
    return element->GetDirectArray().GetCount();
}

// Searches the direct array in either reference mode; the name is given without its prefix.
int NZynLayerContainer::FindTexture(const char* name, int layerIndex) {
    NZynLayer* layer = GetLayer(layerIndex);
    NZynLayerElementTexture* element = layer != nullptr ? layer->GetTextures() : nullptr;
    if (element == nullptr || name == nullptr) {
        return -1;
    }
    return FindByName(element->GetDirectArray(), "Texture::", name);
}

int NZynLayerContainer::FindMaterial(const char* name, int layerIndex) {
    NZynLayer* layer = GetLayer(layerIndex);
    NZynLayerElementMaterial* element = layer != nullptr ? layer->GetMaterials() : nullptr;
    if (element == nullptr || name == nullptr) {
        return -1;
    }
    return FindByName(element->GetDirectArray(), "Material::", name);
}

// Empties both arrays of each texture element but keeps the element and its modes. Counts in the
// scene registry are not released here; ClearSceneRegistry does that from its own records.
void NZynLayerContainer::ClearTextures() {
    for (NZynLayer* layer : layers) {
        if (NZynLayerElementTexture* element = layer->GetTextures()) {
            element->GetDirectArray().Clear();
            element->GetIndexArray().Clear();
        }
    }
}

void NZynLayerContainer::ClearMaterials() {
    for (NZynLayer* layer : layers) {
        if (NZynLayerElementMaterial* element = layer->GetMaterials()) {
            element->GetDirectArray().Clear();
            element->GetIndexArray().Clear();
        }
    }
}

// ---- Scene registry ----

void NZynLayerContainer::SetSceneRegistry(NZynSceneRegistry* registry) {
    if (registry == sceneRegistry) {
        return;
    }
    // The old counts are released while sceneRegistry still points to the old registry. The new
    // pointer has to be in place before the loop, because CountInRegistry reads it.
    ClearSceneRegistry();
    sceneRegistry = registry;
    if (registry == nullptr) {
        return;
    }
    for (NZynLayer* layer : layers) {
        NZynLayerElementMaterial* materials = layer->GetMaterials();
        // Elements in ReferenceIndex mode are passed over, since their objects are reached through
        // the node's connections and not through the direct array.
        if (materials != nullptr && materials->GetReferenceMode() != ReferenceIndex) {
            for (NZynMaterial* material : materials->GetDirectArray()) {
                CountInRegistry(RegistryListMaterial, material);
            }
        }
        NZynLayerElementTexture* textures = layer->GetTextures();
        if (textures != nullptr && textures->GetReferenceMode() != ReferenceIndex) {
            for (NZynTexture* texture : textures->GetDirectArray()) {
                CountInRegistry(RegistryListTexture, texture);
            }
        }
    }
}

// Without a registry nothing is recorded; SetSceneRegistry counts the objects later. A material in
// the direct arrays of two layers makes two records and two counts, and ClearSceneRegistry goes
// through both.
void NZynLayerContainer::CountInRegistry(int list, NZynNamedObject* object) {
    if (sceneRegistry == nullptr || object == nullptr) {
        return;
    }
    // Not recorded, not counted: every count has its release.
    if (registered.Add(RegistryRecord{list, object, NPlugReference(object->GetProperties())}) < 0) {
        return;
    }
    sceneRegistry->AddObject(static_cast<NZynRegistryList>(list), object);
}

void NZynLayerContainer::ClearSceneRegistry() {
    if (sceneRegistry != nullptr) {
        // Only what still lives: a destroyed object's holder reference is no longer valid, even when its
        // memory now holds another object.
        for (const RegistryRecord& record : registered) {
            if (record.holder.IsValid()) {
                sceneRegistry->ReleaseObject(static_cast<NZynRegistryList>(record.list), record.object);
            }
        }
    }
    registered.Clear();
    sceneRegistry = nullptr;
}

// Drops the records without calling the registry, so counts already made there are not released,
// unlike in ClearSceneRegistry.
void NZynLayerContainer::ForgetSceneRegistry() {
    registered.Clear();
    sceneRegistry = nullptr;
}

// ---- Copying ----

bool NZynLayerContainer::CopyLayersAside(const NZynLayerContainer& other, NBlockArray<NZynLayer*>& made) {
    // The caller owns what is in the made array, also on false, and has to delete it.
    for (const NZynLayer* source : other.layers) {
        NZynLayer* layer = NewOrNoteRefusal<NZynLayer>();
        if (layer == nullptr) {
            return false;
        }
        if (made.Add(layer) < 0) {
            delete layer;
            NoteMemoryRefusal();
            return false;
        }
        *layer = *source;
        // A layer assignment refused memory changes nothing: the copy then lacks an element.
        for (int type = LayerElementFirst; type <= LayerElementLast; ++type) {
            // Presence must agree for each kind of element: if the source has normals and the copy
            // has none, the copying fails, while an empty source layer matches an empty copy.
            if ((layer->GetLayerElement(type) == nullptr) != (source->GetLayerElement(type) == nullptr)) {
                return false;
            }
        }
    }
    return true;
}

bool NZynLayerContainer::CopyLayersWhole(const NZynLayerContainer& other) {
    if (this == &other) {
        return true;
    }
    NBlockArray<NZynLayer*> made{16};
    if (!CopyLayersAside(other, made)) {
        DeleteAndClear(made);
        return false;
    }
    // The old layers are deleted only once all the copies are complete. Until then a refusal costs
    // just the copies.
    DestroyLayers();
    layers = std::move(made);
    return true;
}

void NZynLayerContainer::CopyLayers(const NZynLayerContainer& other) {
    CopyLayersWhole(other);
}

bool NZynLayerContainer::CopyContainer(const NZynLayerContainer& other) {
    if (this == &other) {
        return true;
    }
    // The points and the layers are copied aside first, so that a refusal leaves this container as it was.
    NBlockArray<NZynVector4> points(other.controlPoints);
    // A refusal while copying the points shows as a differing count, and the call ends before
    // anything here has changed.
    if (points.GetCount() != other.controlPoints.GetCount()) {
        return false;
    }
    // The layers come before the points because this step can still fail, and the old points must
    // then be in place.
    if (!CopyLayersWhole(other)) {
        return false;
    }
    controlPoints = std::move(points);
    return true;
}

NZynLayerContainer& NZynLayerContainer::operator=(const NZynLayerContainer& other) {
    CopyContainer(other);
    return *this;
}

}  // namespace zyn
