// Layer containers: control points, normals, layers and copying.
#include "attributes/layercontainer.h"

#include <limits>
#include <new>

NZynLayerContainer::NZynLayerContainer(NZynObjectManager* manager) : NZynNodeAttribute(manager) {}

NZynLayerContainer::~NZynLayerContainer() {
    ClearSceneRegistry();
    ClearTextures();
    ClearMaterials();
    DestroyLayers();
    controlPoints.Clear();
}

// ---- Control points and normals ----

void NZynLayerContainer::InitControlPoints(int count) {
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
    const bool perPoint = count <= 0 || count == points;
    normals->SetMappingMode(perPoint ? MappingByVertice : MappingByPolygonVertex);
    normals->SetReferenceMode(ReferenceDirect);
    NBlockArray<NZynVector4>& direct = normals->GetDirectArray();
    direct.Empty();
    direct.SetCount(count <= 0 ? points : count);
}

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
    if (normals == nullptr || index < 0 || index == std::numeric_limits<int>::max()) {
        return;
    }
    NBlockArray<NZynVector4>& direct = normals->GetDirectArray();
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
    NZynLayer* layer = new (std::nothrow) NZynLayer();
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
    while (layers.GetCount() <= layerIndex) {
        if (CreateLayer() < 0) {
            return nullptr;
        }
    }
    return layers[layerIndex];
}

// ---- Textures and materials ----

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
    return direct.Add(texture);
}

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
    return direct.Add(material);
}

NZynTexture* NZynLayerContainer::GetTexture(int index, int layerIndex) {
    NZynLayer* layer = GetLayer(layerIndex);
    NZynLayerElementTexture* element = layer != nullptr ? layer->GetTextures() : nullptr;
    if (element == nullptr || element->GetReferenceMode() == ReferenceIndex) {
        return nullptr;
    }
    const NBlockArray<NZynTexture*>& direct = element->GetDirectArray();
    return direct.IsValidIndex(index) ? direct[index] : nullptr;
}

NZynMaterial* NZynLayerContainer::GetMaterial(int index, int layerIndex) {
    NZynLayer* layer = GetLayer(layerIndex);
    NZynLayerElementMaterial* element = layer != nullptr ? layer->GetMaterials() : nullptr;
    if (element == nullptr || element->GetReferenceMode() == ReferenceIndex) {
        return nullptr;
    }
    const NBlockArray<NZynMaterial*>& direct = element->GetDirectArray();
    return direct.IsValidIndex(index) ? direct[index] : nullptr;
}

int NZynLayerContainer::GetTextureCount(int layerIndex) {
    NZynLayer* layer = GetLayer(layerIndex);
    NZynLayerElementTexture* element = layer != nullptr ? layer->GetTextures() : nullptr;
    if (element == nullptr || element->GetReferenceMode() == ReferenceIndex) {
        return 0;
    }
    return element->GetDirectArray().GetCount();
}

int NZynLayerContainer::GetMaterialCount(int layerIndex) {
    NZynLayer* layer = GetLayer(layerIndex);
    NZynLayerElementMaterial* element = layer != nullptr ? layer->GetMaterials() : nullptr;
    if (element == nullptr || element->GetReferenceMode() == ReferenceIndex) {
        return 0;
    }
    return element->GetDirectArray().GetCount();
}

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
    ClearSceneRegistry();
    sceneRegistry = registry;
}

void NZynLayerContainer::ClearSceneRegistry() {
    registered.Clear();
    sceneRegistry = nullptr;
}

void NZynLayerContainer::ForgetSceneRegistry() {
    registered.Clear();
    sceneRegistry = nullptr;
}

// ---- Copying ----

void NZynLayerContainer::CopyLayers(const NZynLayerContainer& other) {
    if (this == &other) {
        return;
    }
    DestroyLayers();
    for (const NZynLayer* source : other.layers) {
        const int index = CreateLayer();
        if (index < 0) {
            return;
        }
        *layers[index] = *source;
    }
}

NZynLayerContainer& NZynLayerContainer::operator=(const NZynLayerContainer& other) {
    if (this != &other) {
        CopyLayers(other);
        controlPoints = other.controlPoints;
    }
    return *this;
}
