// NWriterZyn6: the geometry of meshes, NURBS surfaces and patches: points through the pivot, polygons, the
// layer elements with their typed indices, the layer table and the blend shapes. A mesh's arrays are turned
// into values a chunk at a time through a small scratch buffer; the other arrays through one scratch buffer
// each, written with one call.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "attributes/geometryconverter.h"
#include "attributes/layer.h"
#include "attributes/mesh.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/shape.h"
#include "objectmodel/propertyhandler.h"
#include "scene/objectmanager.h"
#include "sceneio/scenetokens.h"
#include "sceneio/writerzyn6.h"

namespace zyn {

using namespace ZynScene;

namespace {

// The element kinds in the order the layer table lists a layer's elements.
constexpr int LayerTableOrder[] = {LayerElementNormal,       LayerElementMaterial, LayerElementTexture,
                                   LayerElementPolygonGroup, LayerElementUV,       LayerElementVertexColor};

// Items turned into values per step of a chunked field: the buffer stays small and warm in the cache however
// large the array, instead of a copy of the whole array in fresh memory.
constexpr size_t ChunkItems = 8192;

void WriteValues(NZynObjectStore& store, const double* values, size_t count) {
    store.FieldWriteDoubles(values, count);
}

void WriteValues(NZynObjectStore& store, const int32_t* values, size_t count) {
    store.FieldWriteInts(values, count);
}

// One field holding stride values for each of count items, made chunk by chunk: fill(first, n, out) writes
// the values of items first .. first + n - 1 to out. A field's values written over several calls give the
// same bytes as one call with all of them.
template <class T, class Fill>
void WriteChunkedField(NZynObjectStore& store, std::vector<T>& buffer, const char* name, size_t count,
                       size_t stride, Fill fill) {
    store.FieldWriteBegin(name);
    for (size_t first = 0; first < count; first += ChunkItems) {
        const size_t n = std::min(ChunkItems, count - first);
        buffer.resize(n * stride);
        fill(first, n, buffer.data());
        WriteValues(store, buffer.data(), buffer.size());
    }
    store.FieldWriteEnd();
}

// "PolygonVertexIndex": the polygons' vertices one polygon after the other, the last of each complemented
// (-index - 1); sizes of 0 or less add nothing, and a polygon reaching past the vertices is not marked.
void WriteMeshPolygonVertexIndex(NZynObjectStore& store, std::vector<int32_t>& buffer, NZynMesh* mesh) {
    const int polygons = mesh->GetPolygonCount();
    if (polygons == 0) {
        return;
    }
    const NZynPolygon* records = mesh->GetPolygonArray();
    const int* vertices = mesh->GetPolygonVertices();
    const size_t vertexCount = static_cast<size_t>(mesh->GetPolygonVertexCount());
    int polygon = 0;
    size_t end = 0; // the vertices of the polygons before `polygon`
    WriteChunkedField(store, buffer, PolygonVertexIndex, vertexCount, 1,
                      [&](size_t first, size_t n, int32_t* out) {
                          std::copy(vertices + first, vertices + first + n, out);
                          // Every polygon whose last vertex lies in this chunk; the earlier ones were marked
                          // in earlier chunks.
                          for (; polygon < polygons; ++polygon) {
                              const int size = records[polygon].size;
                              const size_t next = end + static_cast<size_t>(size > 0 ? size : 0);
                              if (size > 0) {
                                  if (next > first + n) {
                                      break;
                                  }
                                  int32_t& last = out[next - 1 - first];
                                  last = -last - 1;
                              }
                              end = next;
                          }
                      });
}

} // namespace

void NWriterZyn6::WriteDoubles(const char* name, const double* values, size_t count) {
    WriteDoublesField(*store, name, values, count);
}

void NWriterZyn6::WriteInts(const char* name, const int32_t* values, size_t count) {
    WriteIntsField(*store, name, values, count);
}

void NWriterZyn6::WritePoints(const char* name, const NZynVector4* points, int count, const NZynMatrix& pivot,
                              bool withWeight) {
    WritePivotPoints(*store, scratch, name, points, count, pivot, withWeight);
}

void NWriterZyn6::WriteGeometryFields(NZynNodeAttribute* attribute) {
    switch (attribute->GetAttributeType()) {
    case AttributeTypeMesh:
        WriteMesh(static_cast<NZynMesh*>(attribute));
        break;
    case AttributeTypeNurb:
        WriteNurb(static_cast<NZynNurb*>(attribute));
        break;
    case AttributeTypePatch:
        WritePatch(static_cast<NZynPatch*>(attribute));
        break;
    default:
        break;
    }
}

void NWriterZyn6::WriteMesh(NZynMesh* mesh) {
    const int count = mesh->GetControlPointsCount();
    if (count == 0) {
        return;
    }
    NZynMatrix pivot;
    mesh->GetPivot(pivot);
    const NZynVector4* points = mesh->GetControlPoints();
    const NZynPivotTransform transform(pivot);
    WriteChunkedField(*store, doubleScratch, Vertices, static_cast<size_t>(count), 3,
                      [&](size_t first, size_t n, double* out) {
                          for (size_t i = 0; i < n; ++i, out += 3) {
                              transform(points[first + i], out);
                          }
                      });
    WriteMeshPolygonVertexIndex(*store, intScratch, mesh);
    WriteGeometryLayers(mesh, true);
}

void NWriterZyn6::WriteNurb(NZynNurb* surface) {
    NZynNurbToWrite written(surface);
    if (written->GetControlPointsCount() > 0) {
        WriteField(Type, TypeNurb);
        WriteNurbSurfaceFields(*store, scratch, written);
        WriteGeometryLayers(written, false);
    }
}

void NWriterZyn6::WritePatch(NZynPatch* patch) {
    if (patch->GetControlPointsCount() == 0) {
        return;
    }
    WriteField(Type, TypePatch);
    WritePatchSurfaceFields(*store, scratch, patch);
    WriteGeometryLayers(patch, false);
}

void NWriterZyn6::CollectConnectionPositions(NZynNode* node) {
    materialPositions.clear();
    texturePositions.clear();
    NObject* holder = node != nullptr ? node->GetProperties() : nullptr;
    if (holder == nullptr) {
        return;
    }
    const int handler = NZynPropertyHandler::ClassIndex();
    int materials = 0;
    int textures = 0;
    for (int i = 0; i < holder->GetSourceCount(); ++i) {
        NPlug* source = holder->GetSource(i);
        if (source == nullptr || !source->Is(handler)) {
            continue;
        }
        auto* owner =
            dynamic_cast<NZynNamedObject*>(static_cast<NZynPropertyHandler*>(source)->GetTakeNodeContainer());
        if (owner == nullptr) {
            continue;
        }
        // A later connection of the same object wins, as a search from the last one finds it.
        if (owner->GetObjectKind() == ObjectKindMaterial) {
            materialPositions[owner] = materials++;
        } else if (owner->GetObjectKind() == ObjectKindTexture) {
            texturePositions[owner] = textures++;
        }
    }
}

template <class Element, class Object>
void NWriterZyn6::WriteObjectIndices(const char* name, Element* element,
                                     const std::unordered_map<const NZynNamedObject*, int>& positions) {
    const NBlockArray<int>& indices = element->GetIndexArray();
    const bool toDirect = element->GetReferenceMode() == ReferenceIndexToDirect;
    const auto& direct = element->GetDirectArray();
    WriteChunkedField(*store, intScratch, name, static_cast<size_t>(indices.GetCount()), 1,
                      [&](size_t first, size_t n, int32_t* out) {
                          for (size_t i = 0; i < n; ++i) {
                              int item = indices[static_cast<int>(first + i)];
                              if (toDirect && item != -1) {
                                  const Object* object =
                                      item >= 0 && item < direct.GetCount() ? direct[item] : nullptr;
                                  auto found = object != nullptr ? positions.find(object) : positions.end();
                                  item = found != positions.end() ? found->second : -1;
                              }
                              out[i] = item;
                          }
                      });
}

bool NWriterZyn6::WriteLayerElement(NZynLayerContainer* geometry, NZynLayer* layer, int kind,
                                    int typedIndex) {
    NZynLayerElement* base = layer->GetLayerElement(kind);
    if (base == nullptr) {
        return false;
    }
    const int reference = base->GetReferenceMode();
    int mapping = base->GetMappingMode();
    // A material list without indices (materials added without a mapping) is written as the indexed element
    // the reader rebuilds it from: without a mapping, the whole geometry takes the last material listed, as
    // in the version-5 layout, and the others follow it, so that the list read back holds them all.
    const bool materialList = kind == LayerElementMaterial && reference == ReferenceDirect;
    const bool wholeGeometry = mapping == MappingNone || mapping == MappingAllSame;
    if (materialList && wholeGeometry) {
        mapping = MappingAllSame;
    }
    switch (kind) {
    case LayerElementPolygonGroup:
    case LayerElementTexture:
        if (reference == ReferenceDirect) {
            return false;
        }
        break;
    case LayerElementVertexColor:
    case LayerElementUV:
        if (reference == ReferenceIndex) {
            return false;
        }
        break;
    default:
        break;
    }
    (void)geometry;
    store->FieldWriteBegin(GetLayerElementKey(kind));
    store->FieldWriteI(typedIndex);
    store->FieldWriteBlockBegin();
    WriteField(Version, LayerElementVersion);
    WriteField(MappingInformationType, GetMappingInformationTypeName(mapping));
    WriteField(ReferenceInformationType,
               GetReferenceInformationTypeName(materialList ? ReferenceIndexToDirect : reference));
    const bool toDirect = reference == ReferenceIndexToDirect;
    auto indexArray = [this](const char* name, const NBlockArray<int>& indices) {
        const int* values = indices.GetArray();
        WriteChunkedField(*store, intScratch, name, static_cast<size_t>(indices.GetCount()), 1,
                          [values](size_t first, size_t n, int32_t* out) {
                              std::copy(values + first, values + first + n, out);
                          });
    };
    // The first `components` parts of each vector of a direct array.
    auto vectorArray = [this](const char* name, const auto& direct, size_t components) {
        const auto* vectors = direct.GetArray();
        WriteChunkedField(*store, doubleScratch, name, static_cast<size_t>(direct.GetCount()), components,
                          [vectors, components](size_t first, size_t n, double* out) {
                              for (size_t i = 0; i < n; ++i) {
                                  for (size_t c = 0; c < components; ++c) {
                                      *out++ = vectors[first + i][static_cast<int>(c)];
                                  }
                              }
                          });
    };
    switch (kind) {
    case LayerElementNormal:
        vectorArray(ElementNormals, layer->GetNormals()->GetDirectArray(), 3);
        break;
    case LayerElementPolygonGroup:
        indexArray(ElementPolygonGroup, base->GetIndexArray());
        break;
    case LayerElementVertexColor: {
        vectorArray(ElementColors, layer->GetVertexColors()->GetDirectArray(), 4);
        if (toDirect) {
            indexArray(ElementColorIndex, base->GetIndexArray());
        }
        break;
    }
    case LayerElementUV: {
        vectorArray(ElementUV, layer->GetUVs()->GetDirectArray(), 2);
        if (toDirect) {
            indexArray(ElementUVIndex, base->GetIndexArray());
        }
        break;
    }
    case LayerElementMaterial:
        if (materialList) {
            const auto& direct = layer->GetMaterials()->GetDirectArray();
            const int count = direct.GetCount();
            // The whole geometry's material first: the last, then the others in their order.
            WriteChunkedField(
                *store, intScratch, ElementMaterials, static_cast<size_t>(count), 1,
                [&](size_t first, size_t n, int32_t* out) {
                    for (size_t i = 0; i < n; ++i) {
                        const int position = static_cast<int>(first + i);
                        const int item = !wholeGeometry ? position : position == 0 ? count - 1 : position - 1;
                        auto found = materialPositions.find(direct[item]);
                        out[i] = found != materialPositions.end() ? found->second : -1;
                    }
                });
        } else {
            WriteObjectIndices<NZynLayerElementMaterial, NZynMaterial>(
                ElementMaterials, layer->GetMaterials(), materialPositions);
        }
        break;
    case LayerElementTexture: {
        NZynLayerElementTexture* textures = layer->GetTextures();
        WriteField(ElementBlendMode, GetBlendModeName(textures->GetBlendMode()));
        WriteField(ElementTextureAlpha, textures->GetAlpha());
        WriteObjectIndices<NZynLayerElementTexture, NZynTexture>(ElementTextureId, textures,
                                                                 texturePositions);
        break;
    }
    default:
        break;
    }
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
    return true;
}

void NWriterZyn6::WriteGeometryLayers(NZynGeometry* geometry, bool mesh) {
    WriteField(GeometryVersion, AttributeGeometryVersion);
    CollectConnectionPositions(geometry->GetNode());
    const int layerCount = geometry->GetLayerCount();
    // The typed index of each element written, by layer and kind; -1 for an element not written.
    std::vector<std::array<int, LayerElementLast + 1>> written(static_cast<size_t>(layerCount));
    for (auto& row : written) {
        row.fill(-1);
    }
    static constexpr int meshKinds[] = {LayerElementNormal, LayerElementPolygonGroup, LayerElementVertexColor,
                                        LayerElementUV,     LayerElementMaterial,     LayerElementTexture};
    static constexpr int surfaceKinds[] = {LayerElementMaterial, LayerElementTexture};
    const int* kinds = mesh ? meshKinds : surfaceKinds;
    const int kindCount = mesh ? 6 : 2;
    // The typed index of an element counts the elements of its kind written before it: an element left out
    // takes no number, so that a reader's n-th element of a kind is the one numbered n.
    for (int k = 0; k < kindCount; ++k) {
        const int kind = kinds[k];
        const int typedCount = geometry->GetLayerCount(kind);
        int number = 0;
        for (int n = 0; n < typedCount; ++n) {
            int layerIndex = geometry->GetLayerIndex(n, kind);
            NZynLayer* layer = geometry->GetLayer(layerIndex);
            if (layer == nullptr || !WriteLayerElement(geometry, layer, kind, number)) {
                continue;
            }
            if (layerIndex >= 0 && layerIndex < layerCount) {
                written[static_cast<size_t>(layerIndex)][kind] = number;
            }
            ++number;
        }
    }
    int number = 0;
    for (int l = 0; l < layerCount; ++l) {
        const auto& row = written[static_cast<size_t>(l)];
        bool any = false;
        for (int kind : LayerTableOrder) {
            any = any || row[kind] >= 0;
        }
        if (!any) {
            continue;
        }
        store->FieldWriteBegin(Layer);
        store->FieldWriteI(number++);
        store->FieldWriteBlockBegin();
        WriteField(Version, LayerVersion);
        for (int kind : LayerTableOrder) {
            if (row[kind] < 0) {
                continue;
            }
            store->FieldWriteBegin(LayerElement);
            store->FieldWriteBlockBegin();
            WriteField(Type, GetLayerElementKey(kind));
            WriteField(LayerElementTypedIndex, static_cast<int32_t>(row[kind]));
            store->FieldWriteBlockEnd();
            store->FieldWriteEnd();
        }
        store->FieldWriteBlockEnd();
        store->FieldWriteEnd();
    }
    for (int s = 0; s < geometry->GetShapeCount(); ++s) {
        NZynShape* shape = geometry->GetShape(s);
        NString* name = geometry->GetShapeName(s);
        if (shape != nullptr) {
            WriteShape(shape, name != nullptr ? name->Buffer() : "", geometry, mesh);
        }
    }
}

void NWriterZyn6::WriteShape(NZynShape* shape, const char* name, NZynGeometry* base, bool mesh) {
    if (!WriteShapeBlock(*store, scratch, shape, name, base, mesh) && GetStatusOwner() != nullptr) {
        NZynNode* baseNode = base->GetNode();
        GetStatusOwner()->ReportStatus(0, (std::string(TextShapeCountDiffers) + name).c_str(),
                                       baseNode != nullptr ? NameInFile(baseNode) : "", 0.0f);
    }
}

} // namespace zyn
