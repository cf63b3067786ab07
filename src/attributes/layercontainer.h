// NZynLayerContainer: the base of everything with control points and layers (shapes directly, meshes, NURBS
// and patches through NZynGeometry). It owns the control points and the layers, manages the layers' texture
// and material elements, resolves their indices to objects, and keeps what the layers use counted in the
// scene registry while it belongs to a scene.
#pragma once

#include "attributes/layer.h"
#include "foundation/blockarray.h"
#include "foundation/vector.h"
#include "objectmodel/plugreference.h"
#include "scene/nodeattribute.h"

namespace zyn {

class NZynNamedObject;
class NZynSceneRegistry;

class NZynLayerContainer : public NZynNodeAttribute {
public:
    explicit NZynLayerContainer(NZynObjectManager* manager);
    NZynLayerContainer(const NZynLayerContainer&) = delete;
    // Empties the texture and material lists, destroys the layers; releases what is still counted.
    ~NZynLayerContainer() override;

    // ---- Control points and normals ----
    // Count all-zero points (a negative count gives none).
    void InitControlPoints(int count);
    int GetControlPointsCount() const { return controlPoints.GetCount(); }
    // Contiguous; null when empty.
    NZynVector4* GetControlPoints() { return controlPoints.GetArray(); }
    const NZynVector4* GetControlPoints() const { return controlPoints.GetArray(); }
    // Grows the points with all-zero ones or cuts them to the count; false when memory is refused.
    bool ResizeControlPoints(int count);
    // Layer 0 and its normal element made when absent; "ByVertice"/"Direct" with one zero normal per control
    // point for a count of 0 or less, "ByPolygonVertex" for a positive count other than the control-point
    // count. The index array stays.
    void InitNormals(int count = 0);
    // Layer 0's normals; null without layer 0, element or normal.
    NZynVector4* GetNormals();
    int GetNormalsCount() const;
    // Only when layer 0 has a normal element: both arrays grown with zeros to reach the index, then the point
    // and the normal stored there. A negative index does nothing.
    void SetControlPointAt(const NZynVector4& point, const NZynVector4& normal, int index);

    // ---- Layers ----
    // Appends an empty layer; its index, or -1 when memory is refused.
    int CreateLayer();
    int GetLayerCount() const { return layers.GetCount(); }
    // The number of layers with an element of the kind.
    int GetLayerCount(int type) const;
    // Null outside the layers.
    NZynLayer* GetLayer(int index) const { return layers.IsValidIndex(index) ? layers[index] : nullptr; }
    // The n-th layer (from 0) among those with an element of the kind; null when none.
    NZynLayer* GetLayer(int n, int type) const;
    int GetLayerIndex(int n, int type) const;
    // Layers up to and including this one that have the kind, minus one; -1 outside the layers.
    int GetLayerTypedIndex(int layerIndex, int type) const;
    // Deletes the layers, last first.
    void DestroyLayers();

    // ---- Textures and materials of a layer ----
    // Layers appended up to the index, the element made when absent; a texture already there answers its
    // index, a new one is counted in the registry (when set) and appended. -1 for a negative layer index or
    // when memory is refused.
    virtual int AddTexture(NZynTexture* texture, int layerIndex = 0);
    // The direct array entry (Direct, IndexToDirect) or the node's index-th connected texture (Index); null
    // when absent.
    virtual NZynTexture* GetTexture(int index, int layerIndex = 0);
    // As AddTexture, but a material already there gives -1.
    virtual int AddMaterial(NZynMaterial* material, int layerIndex = 0);
    virtual NZynMaterial* GetMaterial(int index, int layerIndex = 0);
    // The index of the first texture of the layer's direct array whose full name is "Texture::" + the name
    // (prefix replaced, empty name "Name"), compared byte by byte; -1 when none or the name is null.
    virtual int FindTexture(const char* name, int layerIndex = 0);
    // As FindTexture with "Material::".
    virtual int FindMaterial(const char* name, int layerIndex = 0);
    // The length of the direct array (Direct, IndexToDirect); the number of distinct indices, at most the
    // number of the node's connected textures (Index).
    int GetTextureCount(int layerIndex = 0);
    int GetMaterialCount(int layerIndex = 0);
    // Empties the direct and index arrays of every layer's element; the elements stay.
    void ClearTextures();
    void ClearMaterials();

    // ---- Scene registry ----
    // Nothing for the registry already set; otherwise releases from the current one, then counts every
    // material and texture of the Direct and IndexToDirect elements in the new one.
    void SetSceneRegistry(NZynSceneRegistry* registry) override;
    // Releases from the registry exactly what this container counted there and still lives, and unsets it.
    void ClearSceneRegistry();
    NZynSceneRegistry* GetSceneRegistry() const { return sceneRegistry; }
    // The registry is being cleared or deleted: forgotten without releasing (its counts go with it).
    virtual void ForgetSceneRegistry();
    void MoveSceneRegistryLink(NZynSceneRegistry* from, NZynSceneRegistry* to) noexcept override {
        sceneRegistry = sceneRegistry == from ? to : sceneRegistry;
    }

    // ---- Copying ----
    // This container's layers replaced by copies of the other's; memory refused to any leaves the layers as
    // they were, with the refusal noted.
    void CopyLayers(const NZynLayerContainer& other);
    // The layers and the control points replaced by copies of the other's, or, when memory is refused, both
    // left as they were (the refusal noted); the registry and its counts are left alone.
    NZynLayerContainer& operator=(const NZynLayerContainer& other);

protected:
    // CopyLayers answering whether the layers were replaced (false: left as they were, refusal noted).
    bool CopyLayersWhole(const NZynLayerContainer& other);
    // The assignment answering whether it was made (false: nothing changed, refusal noted).
    bool CopyContainer(const NZynLayerContainer& other);
    // Layer 0, made when the container has none; null when memory is refused.
    NZynLayer* GetOrCreateLayer0();
    // The layer at the index, empty layers appended up to it; null for a negative index or refused memory.
    NZynLayer* GetOrCreateLayer(int layerIndex);

private:
    // What this container counted in its registry: the object, and a weak reference to its property holder
    // that tells whether the object still lives.
    struct RegistryRecord {
        int list;
        NZynNamedObject* object;
        NPlugReference holder;
    };

    int FindLayer(int n, int type) const;
    // Copies of the other's layers appended to made (which the caller deletes when this fails); false when
    // memory is refused (noted).
    static bool CopyLayersAside(const NZynLayerContainer& other, NBlockArray<NZynLayer*>& made);
    // Counts the object in the registry and records it, so that exactly this count is released.
    void CountInRegistry(int list, NZynNamedObject* object);

    NZynSceneRegistry* sceneRegistry = nullptr;
    NBlockArray<NZynVector4> controlPoints{256};
    NBlockArray<NZynLayer*> layers{16};
    NBlockArray<RegistryRecord> registered{16};
};

}  // namespace zyn
