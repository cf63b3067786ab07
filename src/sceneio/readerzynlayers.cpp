// NReaderZynLayers: layer elements and layers of the version-6 layout, texture layers of the version-5
// layout.
#include "sceneio/readerzynlayers.h"

#include <algorithm>
#include <new>
#include <unordered_map>

#include "attributes/layer.h"
#include "attributes/mesh.h"
#include "foundation/memoryrefusal.h"
#include "sceneio/iofrontend.h"
#include "sceneio/scenetokens.h"

namespace zyn {

namespace T = ZynScene;

namespace {

// Every value of the current field as ints, appended in one bulk read straight into the array.
void AppendInts(NZynFile& file, NBlockArray<int>& out) {
    // The remaining count sizes the array before anything is read. A field with nothing left
    // leaves the array as it was.
    int count = file.FieldReadGetRemainingCount();
    if (count <= 0) {
        return;
    }
    // Existing values stay in front and the new ones go behind them. With 4 values held, 6
    // announced and 5 actually read, the array grows to 10 and is then cut back to 9, so that no
    // unread slot is left at its end.
    int first = out.GetCount();
    if (out.AddEmpty(count) != count) {
        return;
    }
    size_t read =
        file.FieldReadInts(static_cast<int32_t*>(out.GetData()) + first, static_cast<size_t>(count));
    out.SetCount(first + static_cast<int>(read));
}

// Every value of the current field as doubles.
std::vector<double> ReadAllDoubles(NZynFile& file) {
    int count = file.FieldReadGetRemainingCount();
    // Sized for what the field announces, then shrunk to what the read delivered. A negative count
    // is taken as 0, because the cast to size_t would turn it into a huge size.
    std::vector<double> values(static_cast<size_t>(std::max(count, 0)));
    values.resize(file.FieldReadDoubles(values.data(), values.size()));
    return values;
}

// The named field's ints into the array, when the field exists.
void ReadIntField(NZynFile& file, const char* name, NBlockArray<int>& out) {
    if (file.FieldReadBegin(name)) {
        AppendInts(file, out);
        file.FieldReadEnd();
    }
}

// The modes of an element block.
void ReadModes(NZynFile& file, NZynLayerElement& element) {
    file.FieldReadI(T::Version, 0);
    element.SetMappingMode(GetMappingModeFromText(file.FieldReadS(T::MappingInformationType, "")));
    element.SetReferenceMode(GetReferenceModeFromText(file.FieldReadS(T::ReferenceInformationType, "")));
}

} // namespace

// Each range is half open, from its first vertex up to but not including its end: the ranges 3 to
// 7 and 10 to 13 add up to 4 + 3 = 7 vertices.
int NZynDroppedPolygons::VertexCount() const {
    int count = 0;
    for (const auto& [first, end] : vertices) {
        count += end - first;
    }
    return count;
}

// A refusal goes two ways: as the last error of the store, and as a status text to the owner when
// there is one. The owner may be null, the store is a reference.
void NReaderZynLayers::ReportRefused(NZynObjectStore& store, NIOBase* owner, int code,
                                     const std::string& text) {
    store.GetError().SetLastError(code, text.c_str());
    if (owner != nullptr) {
        owner->ReportStatus(0, text.c_str(), nullptr, 0.0f);
    }
}

// Turns the indices that the layers use into positions in the items array. They count as element
// numbers only if the numbers are all distinct and each index is one of them; otherwise all of
// them are taken as positions. With numbers 0, 0 and indices 0, 1 the duplicate forces positions,
// giving 0 and 1. With numbers 5, 7 and indices 7, 5 the result is 1 and 0. A position outside the
// list becomes -1.
template <class Element>
std::vector<int> NReaderZynLayers::List<Element>::Places(const std::vector<int>& typed) const {
    std::unordered_map<int, int> byNumber;
    bool numbered = true;
    for (size_t i = 0; i < numbers.size() && numbered; ++i) {
        numbered = byNumber.emplace(numbers[i], static_cast<int>(i)).second;
    }
    for (size_t i = 0; i < typed.size() && numbered; ++i) {
        numbered = byNumber.count(typed[i]) != 0;
    }
    std::vector<int> places;
    places.reserve(typed.size());
    for (int t : typed) {
        if (numbered) {
            // The lookup can't insert a new key here, since the loop above found every index in
            // the map.
            places.push_back(byNumber[t]);
        } else {
            places.push_back(t >= 0 && static_cast<size_t>(t) < items.size() ? t : -1);
        }
    }
    return places;
}

// Removes the values that belong to polygons the mesh reader left out, so that the rest line up
// with the polygons the mesh does have. Other mappings don't count by polygon and keep their
// values. The reference mode must already be set, because it decides which array is compacted.
template <class Element> void NReaderZynLayers::DropPolygonItems(Element& element, bool directData) {
    const int mapping = element.GetMappingMode();
    if (dropped == nullptr || dropped->Empty() ||
        (mapping != MappingByPolygon && mapping != MappingByPolygonVertex)) {
        return;
    }
    auto compact = [&](auto& array) {
        array.SetCount(static_cast<int>(dropped->Compact(
            array.GetArray(), static_cast<size_t>(array.GetCount()), 1, mapping == MappingByPolygonVertex)));
    };
    if (directData && element.GetReferenceMode() == ReferenceDirect) {
        compact(element.GetDirectArray());
    } else {
        // With indices, one entry per polygon or polygon vertex sits in the index array alone. The
        // direct array stays whole, so the remaining indices still point at the same items. Kinds
        // read with directData false keep their values in the index array whatever their reference
        // mode says.
        compact(element.GetIndexArray());
    }
}

// How many entries an element must supply under a mapping mode. Polygon mappings need 0 on a
// geometry that isn't a mesh, and so does any mode not listed, so Fits accepts such an element
// even when it is empty.
int NReaderZynLayers::NeededCount(int mappingMode) const {
    const auto* mesh = dynamic_cast<const NZynMesh*>(&geometry);
    switch (mappingMode) {
    case MappingByVertice:
        return geometry.GetControlPointsCount();
    case MappingByPolygonVertex:
        return mesh != nullptr ? mesh->GetPolygonVertexCount() : 0;
    case MappingByPolygon:
        return mesh != nullptr ? mesh->GetPolygonCount() : 0;
    case MappingAllSame:
        return 1;
    default:
        return 0;
    }
}

// Checks that an element has enough entries for the geometry and, on request, that its indices
// stay inside the direct array. A negative directCount means the element has no direct items to
// measure, so its indices are counted instead. Surplus entries are accepted: 10 items for 8 needed
// pass, 7 fail with the reason "items 7 for 8".
bool NReaderZynLayers::Fits(const NZynLayerElement& element, int directCount, bool indexedValues,
                            std::string& reason) const {
    int needed = NeededCount(element.GetMappingMode());
    const NBlockArray<int>& indices = element.GetIndexArray();
    bool byIndex = element.GetReferenceMode() != ReferenceDirect || directCount < 0;
    int have = byIndex ? indices.GetCount() : directCount;
    if (have < needed) {
        reason = (byIndex ? "indices " : "items ") + std::to_string(have) + " for " + std::to_string(needed);
        return false;
    }
    // Every index is checked, surplus ones included. The upper bound is exclusive: with 5 direct
    // items index 4 passes, while 5 or -1 refuses the element.
    if (indexedValues && byIndex && directCount >= 0) {
        for (int i = 0; i < indices.GetCount(); ++i) {
            if (indices[i] < 0 || indices[i] >= directCount) {
                reason = "index " + std::to_string(indices[i]) + " outside " + std::to_string(directCount) +
                         " items";
                return false;
            }
        }
    }
    return true;
}

// Joins kind, number and reason into one message, using "geometry" where the name is empty. The
// number is the one written in the file, not the place in the list, so it can be found there.
void NReaderZynLayers::ReportInvalid(const char* kind, int number, const std::string& reason) {
    ReportRefused(store, owner, NZynFile::ErrorInvalidData,
                  std::string("Invalid layer element ") + kind + " " + std::to_string(number) + " of " +
                      (name.empty() ? "geometry" : name) + ": " + reason);
}

// Puts the elements of one kind on the layers that name them, in the order of the file. It first
// gathers all the indices of the kind, since Places has to see them together to choose between
// numbers and positions.
template <class Element>
void NReaderZynLayers::AssignAll(List<Element>& list, const std::vector<Entry>& entries, int kind,
                                 Element* (NZynLayer::*get)() const, Element* (NZynLayer::*set)(Element*)) {
    std::vector<int> typed;
    for (const Entry& entry : entries) {
        if (entry.kind == kind) {
            typed.push_back(entry.typed);
        }
    }
    if (typed.empty()) {
        return;
    }
    const std::vector<int> places = list.Places(typed);
    size_t next = 0;
    for (const Entry& entry : entries) {
        if (entry.kind != kind) {
            continue;
        }
        // The places run parallel to the entries of this kind, so one is used up for each matching
        // entry, before any of the skips below. Skipping first would shift every later entry onto
        // the wrong element.
        const int place = places[next++];
        // A layer that goes without its element: the status owner hears of it (the file's error is left
        // alone).
        auto tell = [&](const std::string& why) {
            if (owner != nullptr) {
                const std::string text = std::string("Layer ") + std::to_string(entry.layerIndex) + " of " +
                                         (name.empty() ? "geometry" : name) + " names " + why;
                owner->ReportStatus(0, text.c_str(), nullptr, 0.0f);
            }
        };
        if (place < 0) {
            tell(std::string("no ") + GetLayerElementKey(kind) + " " + std::to_string(entry.typed) + ": " +
                 std::to_string(list.items.size()) + " in the file");
            continue;
        }
        NZynLayer* layer = geometry.GetLayer(entry.layerIndex);
        if (layer == nullptr) {
            continue;
        }
        Element* element = list.items[static_cast<size_t>(place)];
        // The test on the layer's own element lets the same layer name an element twice without a
        // message; Assign then returns early because the element is taken.
        if (element != nullptr && list.taken[static_cast<size_t>(place)] && (layer->*get)() != element) {
            // An element sits on one layer only: the first layer that named it keeps it.
            int holder = 0;
            while (holder < geometry.GetLayerCount() &&
                   (geometry.GetLayer(holder) == nullptr || (geometry.GetLayer(holder)->*get)() != element)) {
                ++holder;
            }
            tell(std::string(GetLayerElementKey(kind)) + " " + std::to_string(entry.typed) +
                 ", which layer " + std::to_string(holder) + " already holds");
            continue;
        }
        Assign(list, place, layer, get, set);
    }
}

// Hands an element to a layer and marks it taken, which keeps DeleteUntaken away from it. An index
// outside the list, a taken element or a null place changes nothing.
template <class Element>
void NReaderZynLayers::Assign(List<Element>& list, int index, NZynLayer* layer,
                              Element* (NZynLayer::*get)() const, Element* (NZynLayer::*set)(Element*)) {
    if (index < 0 || index >= static_cast<int>(list.items.size()) || list.taken[static_cast<size_t>(index)] ||
        list.items[static_cast<size_t>(index)] == nullptr) {
        return;
    }
    Element* element = list.items[static_cast<size_t>(index)];
    // Fetched before the setter replaces it. If a layer names elements 0 and then 1 of a kind, 1
    // ends up on the layer and 0 is untaken again: a later layer may still get it, otherwise it is
    // deleted.
    Element* previous = (layer->*get)();
    (layer->*set)(element);
    list.taken[static_cast<size_t>(index)] = true;
    // The layer held one of this read's elements of the kind before: it goes back to the list, untaken.
    for (size_t i = 0; i < list.items.size(); ++i) {
        if (list.items[i] == previous) {
            list.taken[i] = false;
        }
    }
}

// Deletes what no layer holds; taken elements are left to their layers. This must come after the
// AssignAll of the same list, and clearing the list drops its pointers to both sorts. Null places
// are harmless to delete.
template <class Element> void NReaderZynLayers::DeleteUntaken(List<Element>& list) {
    for (size_t i = 0; i < list.items.size(); ++i) {
        if (!list.taken[i]) {
            delete list.items[i];
        }
    }
    list.items.clear();
    list.taken.clear();
}

// The first shortage noted wins; later calls return at once. It is called from the bad_alloc
// handlers and is noexcept, so a failure while building the text is caught here and answered with
// a shorter one.
void NReaderZynLayers::NoteMemoryShort(const std::string& what) noexcept {
    if (!memoryShort.empty()) {
        return;
    }
    try {
        memoryShort = what + " of " + name;
    } catch (const std::bad_alloc&) {
        // Short enough for the string's inline buffer: kept without the heap.
        memoryShort = "the layers";
    }
}

// The public reads: a read that memory cuts short keeps the shortage, which fails the reader's read; what
// was read stays on the geometry, and the elements no layer took are deleted with their lists.
void NReaderZynLayers::ReadLayerElementsAndLayers() {
    try {
        ReadLayerElementsAndLayersUnguarded();
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        NoteMemoryShort("the layers");
    }
}

bool NReaderZynLayers::ReadGeometryLayers() {
    try {
        return ReadGeometryLayersUnguarded();
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        NoteMemoryShort("the layers");
        return false;
    }
}

// Guarded on its own although ReadGeometryLayers is guarded too: a shortage in one texture layer
// comes back to that loop as false instead of unwinding it.
bool NReaderZynLayers::ReadTextureLayer(int layerIndex) {
    try {
        return ReadTextureLayerUnguarded(layerIndex);
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        NoteMemoryShort("the layers");
        return false;
    }
}

// Works in three steps: read the elements of every kind into lists, collect which layer names
// which element, then assign and delete the rest. Elements are checked against the geometry as
// they are read, so its control points and polygons must be in place before this call.
void NReaderZynLayers::ReadLayerElementsAndLayersUnguarded() {
    List<NZynLayerElementMaterial> materials;
    List<NZynLayerElementNormal> normals;
    List<NZynLayerElementVertexColor> colors;
    List<NZynLayerElementPolygonGroup> groups;
    List<NZynLayerElementTexture> textures;
    List<NZynLayerElementUV> uvs;

    // Reads every field of the kind into new elements; read fills one from its block. The element is kept
    // when keep says so and it fits the geometry (else the file's error and the status owner name it); one
    // not kept leaves a null in its place, so that the places of the later ones stay as the file has them.
    auto readList = [&](auto& list, int type, auto read, auto fit) {
        using Element = std::remove_pointer_t<typename std::decay_t<decltype(list.items)>::value_type>;
        const char* key = GetLayerElementKey(type);
        while (store.FieldReadBegin(key)) {
            const int number = store.FieldReadI();
            // Without memory for an element the loop for this kind stops, after closing the field
            // it has open. The elements already in the list stay usable.
            auto* element = new (std::nothrow) Element();
            if (element == nullptr) {
                NoteMemoryShort(std::string("the layer element ") + key);
                store.FieldReadEnd();
                break;
            }
            bool keep = true;
            if (store.FieldReadBlockBegin()) {
                // The modes come first, because the readers of colors, textures and UVs look at
                // the reference mode to decide whether to read indices.
                ReadModes(store, *element);
                keep = read(*element);
                store.FieldReadBlockEnd();
            } else {
                // A field without a block gives an element with no values. The reader of its kind
                // says whether such an element goes on to the fit check or is dropped at once.
                keep = read.withoutBlock;
            }
            // Compacting has to precede the fit check, which compares with the counts of the mesh
            // without the dropped polygons. If one quad of a 10-polygon file was dropped, 10
            // entries by polygon become 9, and 9 are needed.
            DropPolygonItems(*element, read.directData);
            std::string reason;
            // An element its reader already turned down skips this check and so goes without a
            // message.
            if (keep && !fit(*element, reason)) {
                ReportInvalid(key, number, reason);
                keep = false;
            }
            if (!keep) {
                delete element;
                element = nullptr;
            }
            list.Add(element, number);
            store.FieldReadEnd();
        }
    };
    struct Reader {
        bool withoutBlock = true;
        bool directData = true;
    };
    auto fitIndexed = [this](const NZynLayerElement& element, int direct, std::string& reason) {
        return Fits(element, direct, true, reason);
    };

    struct MaterialRead : Reader {
        NZynObjectStore* store;
        bool operator()(NZynLayerElementMaterial& element) const {
            ReadIntField(*store, T::ElementMaterials, element.GetIndexArray());
            return true;
        }
    };
    // Materials have no direct array here, so the -1 below makes the fit check count the indices.
    // Their values are not checked against anything.
    readList(materials, LayerElementMaterial, MaterialRead{{true, false}, &store},
             [&](NZynLayerElementMaterial& element, std::string& reason) {
                 return Fits(element, -1, false, reason);
             });

    struct NormalRead : Reader {
        NZynObjectStore* store;
        bool operator()(NZynLayerElementNormal& element) const {
            if (store->FieldReadBegin(T::ElementNormals)) {
                std::vector<double> values = ReadAllDoubles(*store);
                // Values are taken three at a time and an incomplete tail is ignored: 7 doubles
                // give 2 normals. The fourth component is set to 0.
                element.GetDirectArray().Reserve(static_cast<int>(values.size() / 3));
                for (size_t i = 0; i + 3 <= values.size(); i += 3) {
                    element.GetDirectArray().Add(NZynVector4(values[i], values[i + 1], values[i + 2], 0.0));
                }
                store->FieldReadEnd();
            }
            return true;
        }
    };
    readList(normals, LayerElementNormal, NormalRead{{}, &store},
             [&](NZynLayerElementNormal& element, std::string& reason) {
                 return fitIndexed(element, element.GetDirectArray().GetCount(), reason);
             });

    struct ColorRead : Reader {
        NZynObjectStore* store;
        bool operator()(NZynLayerElementVertexColor& element) const {
            if (store->FieldReadBegin(T::ElementColors)) {
                std::vector<double> values = ReadAllDoubles(*store);
                // Four doubles make a color; what is left over after the last full four is
                // ignored.
                element.GetDirectArray().Reserve(static_cast<int>(values.size() / 4));
                for (size_t i = 0; i + 4 <= values.size(); i += 4) {
                    element.GetDirectArray().Add(
                        NZynColor(values[i], values[i + 1], values[i + 2], values[i + 3]));
                }
                store->FieldReadEnd();
            }
            if (element.GetReferenceMode() == ReferenceIndexToDirect) {
                ReadIntField(*store, T::ElementColorIndex, element.GetIndexArray());
            }
            return true;
        }
    };
    readList(colors, LayerElementVertexColor, ColorRead{{}, &store},
             [&](NZynLayerElementVertexColor& element, std::string& reason) {
                 return fitIndexed(element, element.GetDirectArray().GetCount(), reason);
             });

    struct GroupRead : Reader {
        NZynObjectStore* store;
        bool operator()(NZynLayerElementPolygonGroup& element) const {
            ReadIntField(*store, T::ElementPolygonGroup, element.GetIndexArray());
            return true;
        }
    };
    readList(groups, LayerElementPolygonGroup, GroupRead{{true, false}, &store},
             [&](NZynLayerElementPolygonGroup& element, std::string& reason) {
                 return Fits(element, -1, false, reason);
             });

    struct TextureRead : Reader {
        NZynObjectStore* store;
        bool operator()(NZynLayerElementTexture& element) const {
            element.SetBlendMode(GetBlendModeFromText(store->FieldReadS(T::ElementBlendMode, "")));
            // A missing alpha reads as 0, and values outside the range are pulled in, so 1.7
            // becomes 1.
            element.SetAlpha(std::clamp(store->FieldReadD(T::ElementTextureAlpha, 0.0), 0.0, 1.0));
            if (element.GetReferenceMode() != ReferenceDirect) {
                ReadIntField(*store, T::ElementTextureId, element.GetIndexArray());
            }
            // A texture element without indices is dropped.
            return element.GetIndexArray().GetCount() > 0;
        }
    };
    // The first false drops a texture element without a block, in line with the rule that one
    // without indices is dropped. The second sends compaction to the index array even when the
    // mode is direct.
    readList(textures, LayerElementTexture, TextureRead{{false, false}, &store},
             [&](NZynLayerElementTexture& element, std::string& reason) {
                 return Fits(element, -1, false, reason);
             });

    struct UVRead : Reader {
        NZynObjectStore* store;
        bool operator()(NZynLayerElementUV& element) const {
            if (store->FieldReadBegin(T::ElementUV)) {
                std::vector<double> values = ReadAllDoubles(*store);
                // Two doubles make a UV pair; an odd last value is ignored.
                element.GetDirectArray().Reserve(static_cast<int>(values.size() / 2));
                for (size_t i = 0; i + 2 <= values.size(); i += 2) {
                    element.GetDirectArray().Add(NZynVector2(values[i], values[i + 1]));
                }
                store->FieldReadEnd();
            }
            if (element.GetReferenceMode() == ReferenceIndexToDirect) {
                ReadIntField(*store, T::ElementUVIndex, element.GetIndexArray());
            }
            return true;
        }
    };
    readList(uvs, LayerElementUV, UVRead{{}, &store}, [&](NZynLayerElementUV& element, std::string& reason) {
        return fitIndexed(element, element.GetDirectArray().GetCount(), reason);
    });

    // The layers. A layer index appends layers only up to the number of "Layer" fields.
    std::vector<Entry> entries;
    // With 2 "Layer" fields, index 1 on an empty geometry creates layers 0 and 1, while index 7
    // creates none. This keeps a large index in the file from creating that many layers.
    const int layerFields = store.FieldGetInstanceCount(T::Layer);
    while (store.FieldReadBegin(T::Layer)) {
        int index = store.FieldReadI();
        if (store.FieldReadBlockBegin()) {
            while (store.FieldReadBegin(T::LayerElement)) {
                if (store.FieldReadBlockBegin()) {
                    while (index >= 0 && index < layerFields && geometry.GetLayer(index) == nullptr) {
                        if (geometry.CreateLayer() < 0) {
                            NoteMemoryShort("layer " + std::to_string(index));
                            break;
                        }
                    }
                    // Null for an index out of bounds or a layer that couldn't be created. The
                    // block is still read to its end, but no entry is kept for it.
                    NZynLayer* layer = index >= 0 && index < layerFields ? geometry.GetLayer(index) : nullptr;
                    NString type = store.FieldReadS(T::Type, "");
                    int typed = store.FieldReadI(T::LayerElementTypedIndex, 0);
                    const int kind = GetLayerElementTypeFromKey(type);
                    if (layer != nullptr && kind >= LayerElementNormal && kind <= LayerElementLast) {
                        entries.push_back({index, kind, typed});
                    }
                    store.FieldReadBlockEnd();
                }
                store.FieldReadEnd();
            }
            store.FieldReadBlockEnd();
        }
        store.FieldReadEnd();
    }
    // Each kind's "TypedIndex" values are known now: whether they name numbers or places is settled for
    // all of them at once.
    AssignAll(materials, entries, LayerElementMaterial, &NZynLayer::GetMaterials, &NZynLayer::SetMaterials);
    AssignAll(normals, entries, LayerElementNormal, &NZynLayer::GetNormals, &NZynLayer::SetNormals);
    AssignAll(colors, entries, LayerElementVertexColor, &NZynLayer::GetVertexColors,
              &NZynLayer::SetVertexColors);
    AssignAll(textures, entries, LayerElementTexture, &NZynLayer::GetTextures, &NZynLayer::SetTextures);
    AssignAll(uvs, entries, LayerElementUV, &NZynLayer::GetUVs, &NZynLayer::SetUVs);
    AssignAll(groups, entries, LayerElementPolygonGroup, &NZynLayer::GetPolygonGroups,
              &NZynLayer::SetPolygonGroups);
    // Deleting waits until every kind is assigned, as an element replaced on one layer may still
    // be named by a later entry.
    DeleteUntaken(materials);
    DeleteUntaken(normals);
    DeleteUntaken(colors);
    DeleteUntaken(groups);
    DeleteUntaken(textures);
    DeleteUntaken(uvs);
}

bool NReaderZynLayers::ReadGeometryLayersUnguarded() {
    bool ok = true;
    // Counted before the loop: the older textures below are a fallback for a geometry with no such
    // fields at all, not for one whose fields failed to read.
    bool any = store.FieldGetInstanceCount(T::GeometryLayer) > 0;
    while (store.FieldReadBegin(T::GeometryLayer)) {
        if (store.FieldReadBlockBegin()) {
            if (store.FieldReadBegin(T::LayerTextureInfo)) {
                if (store.FieldReadBlockBegin()) {
                    int layer = geometry.CreateLayer();
                    if (layer >= 0) {
                        // The call stands on the left of && so that it runs even after an earlier
                        // layer has failed.
                        ok = ReadTextureLayer(layer) && ok;
                    } else {
                        NoteMemoryShort("a texture layer");
                    }
                    store.FieldReadBlockEnd();
                }
                store.FieldReadEnd();
            }
            store.FieldReadBlockEnd();
        }
        store.FieldReadEnd();
    }
    if (!any && !legacyTextures.empty() && dynamic_cast<NZynMesh*>(&geometry) != nullptr) {
        for (NZynTexture* texture : legacyTextures) {
            geometry.AddTexture(texture, 0);
        }
    }
    return ok;
}

// Fills a layer's texture element and, if the file asks for one, its UV element. False means that
// something was missing, unknown or out of range; what was read up to then stays on the layer.
bool NReaderZynLayers::ReadTextureLayerUnguarded(int layerIndex) {
    NZynLayer* layer = geometry.GetLayer(layerIndex);
    if (layer == nullptr) {
        return false;
    }
    NZynLayerElementTexture* element = layer->GetOrCreateTextures();
    if (element == nullptr) {
        NoteMemoryShort("the textures of layer " + std::to_string(layerIndex));
        return false;
    }
    bool ok = true;
    auto* mesh = dynamic_cast<NZynMesh*>(&geometry);
    element->SetMappingMode(MappingNone);
    element->SetReferenceMode(ReferenceIndexToDirect);
    int mode = store.FieldReadI(T::TextureMode, 0);
    // Mode 0 leaves the mapping at none and is no error. Mode 6 on a geometry that isn't a mesh,
    // or an unlisted mode, makes the result false, but reading goes on.
    if (mode == 2) {
        element->SetMappingMode(MappingAllSame);
    } else if (mode == 6 && mesh != nullptr) {
        element->SetMappingMode(MappingByPolygon);
    } else if (mode != 0) {
        ok = false;
    }
    element->SetBlendMode(store.FieldReadI(T::TextureBlendMode, 2));
    const int textureCount = static_cast<int>(legacyTextures.size());
    const int polygons = mesh != nullptr ? mesh->GetPolygonCount() : 0;
    // The file's arrays also hold the items of the polygons the mesh reader left out.
    const int droppedPolygons = dropped != nullptr ? dropped->Count() : 0;
    const int droppedVertices = dropped != nullptr ? dropped->VertexCount() : 0;
    // Up to count ints of the current field, without the items of those polygons when byPolygon.
    auto readFileItems = [&](int count, bool byPolygon, bool perVertex) {
        std::vector<int32_t> values(static_cast<size_t>(std::max(count, 0)));
        values.resize(store.FieldReadInts(values.data(), values.size()));
        // The read covers the dropped polygons too, so count must include them; Compact then takes
        // their values out. Values by control point are passed with byPolygon false and stay as
        // read.
        if (byPolygon && dropped != nullptr) {
            values.resize(dropped->Compact(values.data(), values.size(), 1, perVertex));
        }
        return values;
    };
    if (element->GetMappingMode() == MappingByPolygon && polygons > 0) {
        store.FieldReadI(T::TextureIdCount, 0);
        if (store.FieldReadBegin(T::ElementTextureId)) {
            // Only the values present, at most one a polygon.
            std::vector<int32_t> values = readFileItems(
                std::min(polygons + droppedPolygons, store.FieldReadGetRemainingCount()), true, false);
            // Maps a texture number of the file to its place in the direct array, so that each
            // texture used by several polygons is added once. On an empty element the values 3, 5,
            // 3 give the textures 3 and 5 and the indices 0, 1, 0.
            std::unordered_map<int32_t, int> positions;
            element->GetIndexArray().Reserve(element->GetIndexArray().GetCount() +
                                             static_cast<int>(values.size()));
            for (int32_t value : values) {
                if (value < 0 || value >= textureCount) {
                    // A number without a texture still gets an entry, as leaving it out would
                    // shift the textures of all later polygons by one.
                    element->GetIndexArray().Add(-1);
                    continue;
                }
                // The new place is the direct count before the texture is added, so it must be
                // taken ahead of the Add below.
                auto [found, made] = positions.try_emplace(value, element->GetDirectArray().GetCount());
                if (made) {
                    element->GetDirectArray().Add(legacyTextures[static_cast<size_t>(value)]);
                }
                element->GetIndexArray().Add(found->second);
            }
            store.FieldReadEnd();
        }
    } else {
        // One texture serves the whole element here. A missing field reads as 0 and picks the
        // first texture; a number out of range leaves both arrays without a new item.
        int value = store.FieldReadI(T::ElementTextureId, 0);
        if (value >= 0 && value < textureCount) {
            element->GetIndexArray().Add(element->GetDirectArray().GetCount());
            element->GetDirectArray().Add(legacyTextures[static_cast<size_t>(value)]);
        }
    }
    int uvMode = store.FieldReadI(T::UVMode, 0);
    if (uvMode != 0) {
        NZynLayerElementUV* uvs = new (std::nothrow) NZynLayerElementUV();
        if (uvs == nullptr) {
            return false;
        }
        delete layer->GetUVs();
        layer->SetUVs(uvs);
        bool byVertex = uvMode == 3 || uvMode == 4;
        bool byPolygonVertex = (uvMode == 7 || uvMode == 8) && mesh != nullptr;
        if (!byVertex && !byPolygonVertex) {
            // An unlisted mode, or a polygon vertex mode on a geometry that isn't a mesh, ends the
            // read here, with the new empty UV element already on the layer.
            return false;
        }
        uvs->SetMappingMode(byVertex ? MappingByVertice : MappingByPolygonVertex);
        uvs->SetReferenceMode(uvMode == 4 || uvMode == 8 ? ReferenceIndexToDirect : ReferenceDirect);
        int uvCount = store.FieldReadI(T::UVCount, 0);
        if (uvCount > 0 && store.FieldReadBegin(T::ElementUV)) {
            std::vector<double> values = ReadAllDoubles(store);
            // The smaller of the announced count and the pairs present: a count of 10 with 14
            // doubles gives 7 pairs.
            size_t pairs = std::min(static_cast<size_t>(uvCount), values.size() / 2);
            for (size_t i = 0; i < pairs; ++i) {
                uvs->GetDirectArray().Add(NZynVector2(values[2 * i], values[2 * i + 1]));
            }
            store.FieldReadEnd();
        }
        if (uvs->GetReferenceMode() == ReferenceIndexToDirect) {
            // The length of the array in the file, which by polygon vertex still includes the
            // vertices of dropped polygons. The mesh can't be null in that case, as
            // byPolygonVertex required it above.
            int n =
                byVertex ? geometry.GetControlPointsCount() : mesh->GetPolygonVertexCount() + droppedVertices;
            if (n > 0) {
                store.FieldReadI(T::UVIdCount, 0);
                if (store.FieldReadBegin(T::UVId)) {
                    std::vector<int32_t> values =
                        readFileItems(std::min(n, store.FieldReadGetRemainingCount()), !byVertex, true);
                    const int read = uvs->GetDirectArray().GetCount();
                    uvs->GetIndexArray().Reserve(static_cast<int>(values.size()));
                    for (int32_t value : values) {
                        // An index outside the pairs read is replaced by 0 and makes the result
                        // false. The entry itself is kept, so the later ones stay with their
                        // vertices.
                        if (value < 0 || value >= read) {
                            value = 0;
                            ok = false;
                        }
                        uvs->GetIndexArray().Add(value);
                    }
                    store.FieldReadEnd();
                }
            }
        }
    }
    return ok;
}

} // namespace zyn
