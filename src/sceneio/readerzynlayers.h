// NReaderZynLayers: the layers of a geometry read from a scene file: in the version-6 layout the six lists
// of layer elements and the "Layer" fields that assemble them, with every element checked against the
// geometry before a layer takes it; in the version-5 layout the texture layers ("GeometryLayer" with
// "LayerTextureInfo") over the textures that the model block listed. NZynDroppedPolygons keeps the
// per-polygon data of a mesh in step with the polygons a reader left out.
#pragma once

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "attributes/geometry.h"
#include "attributes/layerelement.h"
#include "attributes/texture.h"
#include "foundation/memoryrefusal.h"
#include "sceneio/objectstore.h"

namespace zyn {

class NIOBase;

// The polygons of a file that a mesh reader left out (a vertex outside the control points), in file order,
// and what per-polygon and per-polygon-vertex arrays of the file lose with them.
class NZynDroppedPolygons {
public:
    void Clear() {
        polygons.clear();
        vertices.clear();
    }
    bool Empty() const { return polygons.empty(); }
    int Count() const { return static_cast<int>(polygons.size()); }
    int VertexCount() const;
    // Polygon `polygon` of the file, whose vertices are [first, end) of the file's vertex list, is left out.
    // False, nothing kept and the refusal noted, when memory refuses it room: the read then fails for memory.
    bool Add(int polygon, int first, int end) {
        try {
            polygons.push_back(polygon);
            try {
                vertices.emplace_back(first, end);
            } catch (const std::bad_alloc&) {
                polygons.pop_back();
                throw;
            }
        } catch (const std::bad_alloc&) {
            NoteMemoryRefusal();
            return false;
        }
        return true;
    }
    // The items of the dropped polygons (perVertex: of their polygon vertices), `stride` values an item, out
    // of a file array in place; answers the values kept. Items past the array's end are not there to drop.
    template <class T> size_t Compact(T* values, size_t count, size_t stride, bool perVertex) const {
        size_t kept = 0;
        size_t read = 0;
        for (size_t d = 0; d < polygons.size(); ++d) {
            const size_t first =
                (perVertex ? static_cast<size_t>(vertices[d].first) : static_cast<size_t>(polygons[d])) *
                stride;
            const size_t end =
                (perVertex ? static_cast<size_t>(vertices[d].second) : static_cast<size_t>(polygons[d]) + 1) *
                stride;
            for (; read < first && read < count; ++read) {
                values[kept++] = values[read];
            }
            read = std::max(read, std::min(end, count));
        }
        for (; read < count; ++read) {
            values[kept++] = values[read];
        }
        return kept;
    }

private:
    std::vector<int> polygons;
    std::vector<std::pair<int, int>> vertices;
};

class NReaderZynLayers {
public:
    // store: positioned in the geometry's block; geometry: the one being filled (name: its node's, for
    // messages); legacyTextures: the textures of the current version-5 model block (may be empty); owner:
    // told of every element refused (may be null); dropped: the polygons the mesh reader left out (null:
    // none).
    NReaderZynLayers(NZynObjectStore& store, NZynGeometry& geometry, const char* name,
                     const std::vector<NZynTexture*>& legacyTextures, NIOBase* owner = nullptr,
                     const NZynDroppedPolygons* dropped = nullptr)
        : store(store), geometry(geometry), name(name != nullptr ? name : ""), legacyTextures(legacyTextures),
          owner(owner), dropped(dropped) {}

    // What a reader does with input that does not hold together and that it leaves out: the file's error
    // (code and text) and, when there is one, the status owner told the same text. The read goes on.
    static void ReportRefused(NZynObjectStore& store, NIOBase* owner, int code, const std::string& text);

    // Version 6: the element lists, then the layers. Each element keeps the place its field has among the
    // fields of its kind, also when it is not kept: "TypedIndex" names elements by that place, or by the
    // number of the element's field when the fields of the kind have distinct numbers and every "TypedIndex"
    // of the kind is one of them (files that number elements by their layers). An element sits on one layer
    // only. A "TypedIndex" that names no element, or an element another layer already holds, leaves its layer
    // without, and the status owner is told with the model's name (the file's error is left alone); an
    // element that does not fit the geometry stays off every layer, and the file's error and the status owner
    // name it. The read goes on. Elements that no layer took are deleted.
    void ReadLayerElementsAndLayers();
    // Version 5: every "GeometryLayer" with its first "LayerTextureInfo" into a new layer; without any, the
    // listed textures go to a mesh's layer 0. False when a texture layer held values outside its tables
    // (nothing is reported: what could be read stays).
    bool ReadGeometryLayers();
    // One "LayerTextureInfo" block (current) into the layer at the index.
    bool ReadTextureLayer(int layerIndex);

    // The number of items a mapping mode needs on this geometry (0 for none).
    int NeededCount(int mappingMode) const;
    // The first part that memory could not hold (empty: none); the reader fails the read for it.
    const std::string& GetMemoryShort() const { return memoryShort; }

private:
    // The elements of one kind in field order; a null item keeps the place of an element not kept.
    template <class Element> struct List {
        List() = default;
        List(const List&) = delete;
        List& operator=(const List&) = delete;
        // The elements no layer took, when a read that memory cut short leaves them here.
        ~List() {
            for (size_t i = 0; i < items.size(); ++i) {
                if (i >= taken.size() || !taken[i]) {
                    delete items[i];
                }
            }
        }
        std::vector<Element*> items;
        std::vector<int> numbers;
        std::vector<bool> taken;
        // The list owns the element from here on, even when memory refuses to keep it (it is deleted).
        void Add(Element* element, int number) {
            try {
                items.push_back(element);
            } catch (...) {
                delete element;
                throw;
            }
            numbers.push_back(number);
            taken.push_back(false);
        }
        // The place of the element each "TypedIndex" of the kind names, in the order given (-1: none).
        std::vector<int> Places(const std::vector<int>& typed) const;
    };
    // One "LayerElement" entry of a "Layer" field: the layer's index, the element kind and its "TypedIndex".
    struct Entry {
        int layerIndex;
        int kind;
        int typed;
    };

    // The check of one element before a layer takes it; the reason when it does not fit.
    bool Fits(const NZynLayerElement& element, int directCount, bool indexedValues,
              std::string& reason) const;
    void ReportInvalid(const char* kind, int number, const std::string& reason);
    // The items of the dropped polygons out of an element mapped by polygon or by polygon vertex: its direct
    // array when it has direct data and reference Direct, else its index array.
    template <class Element> void DropPolygonItems(Element& element, bool directData);
    // Every entry of the list's kind, in file order: the layer takes the element named.
    template <class Element>
    void AssignAll(List<Element>& list, const std::vector<Entry>& entries, int kind,
                   Element* (NZynLayer::*get)() const, Element* (NZynLayer::*set)(Element*));
    template <class Element>
    void Assign(List<Element>& list, int index, NZynLayer* layer, Element* (NZynLayer::*get)() const,
                Element* (NZynLayer::*set)(Element*));
    template <class Element> static void DeleteUntaken(List<Element>& list);
    // Keeps the first part memory was short for ("the layers" when its text is refused too).
    void NoteMemoryShort(const std::string& what) noexcept;
    void ReadLayerElementsAndLayersUnguarded();
    bool ReadGeometryLayersUnguarded();
    bool ReadTextureLayerUnguarded(int layerIndex);

    NZynObjectStore& store;
    NZynGeometry& geometry;
    std::string name;
    const std::vector<NZynTexture*>& legacyTextures;
    NIOBase* owner;
    const NZynDroppedPolygons* dropped;
    std::string memoryShort;
};

} // namespace zyn
