// NReaderZynLayers: the layers of a geometry read from a scene file: in the version-6 layout the six lists
// of layer elements and the "Layer" fields that assemble them, with every element checked against the
// geometry before a layer takes it; in the version-5 layout the texture layers ("GeometryLayer" with
// "LayerTextureInfo") over the textures that the model block listed.
#pragma once

#include <string>
#include <vector>

#include "attributes/geometry.h"
#include "attributes/layerelement.h"
#include "attributes/texture.h"
#include "sceneio/objectstore.h"

namespace zyn {

class NReaderZynLayers {
public:
    // store: positioned in the geometry's block; geometry: the one being filled (name: its node's, for
    // messages); legacyTextures: the textures of the current version-5 model block (may be empty).
    NReaderZynLayers(NZynObjectStore& store, NZynGeometry& geometry, const char* name,
                     const std::vector<NZynTexture*>& legacyTextures)
        : store(store), geometry(geometry), name(name != nullptr ? name : ""),
          legacyTextures(legacyTextures) {}

    // Version 6: the element lists, then the layers. An element that does not fit the geometry stays off
    // every layer and sets the file's error (code 10, the geometry named); the read goes on. Elements that
    // no layer took are deleted.
    void ReadLayerElementsAndLayers();
    // Version 5: every "GeometryLayer" with its first "LayerTextureInfo" into a new layer; without any, the
    // listed textures go to a mesh's layer 0. False when a texture layer held values outside its tables
    // (nothing is reported: what could be read stays).
    bool ReadGeometryLayers();
    // One "LayerTextureInfo" block (current) into the layer at the index.
    bool ReadTextureLayer(int layerIndex);

    // The number of items a mapping mode needs on this geometry (0 for none).
    int NeededCount(int mappingMode) const;

private:
    template <class Element> struct List {
        std::vector<Element*> items;
        std::vector<bool> taken;
    };

    // The check of one element before a layer takes it; the reason when it does not fit.
    bool Fits(const NZynLayerElement& element, int directCount, bool indexedValues,
              std::string& reason) const;
    void ReportInvalid(const char* kind, const std::string& reason);
    template <class Element>
    void Assign(List<Element>& list, int index, NZynLayer* layer, const char* kind,
                Element* (NZynLayer::*get)() const, Element* (NZynLayer::*set)(Element*));
    template <class Element> static void DeleteUntaken(List<Element>& list);

    NZynObjectStore& store;
    NZynGeometry& geometry;
    std::string name;
    const std::vector<NZynTexture*>& legacyTextures;
};

} // namespace zyn
