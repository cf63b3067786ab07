// NZynLayer: one layer of a geometry, six optional owned elements (normals, materials, textures, polygon
// groups, UVs, vertex colours) in element-kind order.
#pragma once

#include "attributes/layerelement.h"

namespace zyn {

class NZynLayer {
public:
    NZynLayer() = default;
    NZynLayer(const NZynLayer&) = delete;
    // Deletes the elements.
    virtual ~NZynLayer();

    NZynLayerElementNormal* GetNormals() const { return normals; }
    NZynLayerElementMaterial* GetMaterials() const { return materials; }
    NZynLayerElementTexture* GetTextures() const { return textures; }
    NZynLayerElementPolygonGroup* GetPolygonGroups() const { return polygonGroups; }
    NZynLayerElementUV* GetUVs() const { return uvs; }
    NZynLayerElementVertexColor* GetVertexColors() const { return vertexColors; }

    // The layer takes the element; one stored before is not deleted (callers set an element only where none
    // is). Each answers the element.
    NZynLayerElementNormal* SetNormals(NZynLayerElementNormal* element) { return normals = element; }
    NZynLayerElementMaterial* SetMaterials(NZynLayerElementMaterial* element) { return materials = element; }
    NZynLayerElementTexture* SetTextures(NZynLayerElementTexture* element) { return textures = element; }
    NZynLayerElementPolygonGroup* SetPolygonGroups(NZynLayerElementPolygonGroup* element) {
        return polygonGroups = element;
    }
    NZynLayerElementUV* SetUVs(NZynLayerElementUV* element) { return uvs = element; }
    NZynLayerElementVertexColor* SetVertexColors(NZynLayerElementVertexColor* element) {
        return vertexColors = element;
    }

    // The element, made with its defaults when absent; null when memory is refused.
    NZynLayerElementNormal* GetOrCreateNormals();
    NZynLayerElementMaterial* GetOrCreateMaterials();
    NZynLayerElementTexture* GetOrCreateTextures();
    NZynLayerElementUV* GetOrCreateUVs();

    // The element of a kind (NZynLayerElementType); null when absent or for another code.
    NZynLayerElement* GetLayerElement(int type) const;

    // Deletes the six elements, normals first.
    void Clear();
    // Copies each element the other layer has (modes, arrays, texture blend mode and alpha) in place of
    // this layer's. Memory refused to any leaves this layer as it was, with the refusal noted.
    NZynLayer& operator=(const NZynLayer& other);

private:
    NZynLayerElementNormal* normals = nullptr;
    NZynLayerElementMaterial* materials = nullptr;
    NZynLayerElementTexture* textures = nullptr;
    NZynLayerElementPolygonGroup* polygonGroups = nullptr;
    NZynLayerElementUV* uvs = nullptr;
    NZynLayerElementVertexColor* vertexColors = nullptr;
};

}  // namespace zyn
