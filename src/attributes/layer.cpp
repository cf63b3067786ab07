// Layers: element access, creation on first need, clearing and copying.
#include "attributes/layer.h"

#include "foundation/memoryrefusal.h"

#include <new>

namespace zyn {

namespace {

template <class E> E* Ensure(E*& slot) {
    if (slot == nullptr) {
        slot = NewOrNoteRefusal<E>();
    }
    return slot;
}

template <class E> void Drop(E*& slot) {
    delete slot;
    slot = nullptr;
}

// A copy of the source element in the slot (which is empty); it stays empty when memory is refused.
template <class E> void CopyElement(E*& slot, const E* source) {
    if (source == nullptr) {
        return;
    }
    slot = NewOrNoteRefusal<E>();
    if (slot != nullptr && !slot->CopyFrom(*source)) {
        Drop(slot);
        NoteMemoryRefusal();
    }
}

} // namespace

NZynLayer::~NZynLayer() {
    Clear();
}

NZynLayerElementNormal* NZynLayer::GetOrCreateNormals() {
    return Ensure(normals);
}
NZynLayerElementMaterial* NZynLayer::GetOrCreateMaterials() {
    return Ensure(materials);
}
NZynLayerElementTexture* NZynLayer::GetOrCreateTextures() {
    return Ensure(textures);
}
NZynLayerElementUV* NZynLayer::GetOrCreateUVs() {
    return Ensure(uvs);
}

NZynLayerElement* NZynLayer::GetLayerElement(int type) const {
    switch (type) {
    case LayerElementNormal:
        return normals;
    case LayerElementMaterial:
        return materials;
    case LayerElementTexture:
        return textures;
    case LayerElementPolygonGroup:
        return polygonGroups;
    case LayerElementUV:
        return uvs;
    case LayerElementVertexColor:
        return vertexColors;
    default:
        return nullptr;
    }
}

void NZynLayer::Clear() {
    Drop(normals);
    Drop(materials);
    Drop(textures);
    Drop(polygonGroups);
    Drop(uvs);
    Drop(vertexColors);
}

NZynLayer& NZynLayer::operator=(const NZynLayer& other) {
    if (this == &other) {
        return *this;
    }
    Clear();
    CopyElement(normals, other.normals);
    CopyElement(materials, other.materials);
    CopyElement(textures, other.textures);
    CopyElement(polygonGroups, other.polygonGroups);
    CopyElement(uvs, other.uvs);
    CopyElement(vertexColors, other.vertexColors);
    return *this;
}

}  // namespace zyn
