// Layers: element access, creation on first need, clearing and copying.
#include "attributes/layer.h"

#include "foundation/memoryrefusal.h"

#include <new>
#include <utility>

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

// A copy of the source element in the slot (which is empty); false, the slot left empty, when memory is
// refused (noted).
template <class E> bool CopyElement(E*& slot, const E* source) {
    if (source == nullptr) {
        return true;
    }
    slot = NewOrNoteRefusal<E>();
    if (slot == nullptr) {
        return false;
    }
    if (!slot->CopyFrom(*source)) {
        Drop(slot);
        NoteMemoryRefusal();
        return false;
    }
    return true;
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
    // The copies are made aside first: memory refused to any leaves this layer as it was (noted).
    NZynLayer copy;
    const bool whole =
        CopyElement(copy.normals, other.normals) && CopyElement(copy.materials, other.materials) &&
        CopyElement(copy.textures, other.textures) && CopyElement(copy.polygonGroups, other.polygonGroups) &&
        CopyElement(copy.uvs, other.uvs) && CopyElement(copy.vertexColors, other.vertexColors);
    if (whole) {
        Clear();
        std::swap(normals, copy.normals);
        std::swap(materials, copy.materials);
        std::swap(textures, copy.textures);
        std::swap(polygonGroups, copy.polygonGroups);
        std::swap(uvs, copy.uvs);
        std::swap(vertexColors, copy.vertexColors);
    }
    return *this;
}

}  // namespace zyn
