// NWriterZyn6: the geometry of meshes, NURBS surfaces and patches: points through the pivot, polygons, the
// layer elements with their typed indices, the layer table and the blend shapes. Every array is turned into
// one scratch buffer and written with one call.
#include <array>
#include <string>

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

// The pivot transform of a point: the row vector (x, y, z, 1) times the pivot.
inline void Transform(const double* m, const double* p, double* out) {
    out[0] = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
    out[1] = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
    out[2] = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
}

} // namespace

void NWriterZyn6::WriteDoubles(const char* name, const double* values, size_t count) {
    store->FieldWriteBegin(name);
    store->FieldWriteDoubles(values, count);
    store->FieldWriteEnd();
}

void NWriterZyn6::WriteInts(const char* name, const int32_t* values, size_t count) {
    store->FieldWriteBegin(name);
    store->FieldWriteInts(values, count);
    store->FieldWriteEnd();
}

void NWriterZyn6::WritePoints(const char* name, const NZynVector4* points, int count, const NZynMatrix& pivot,
                              bool withWeight) {
    const size_t stride = withWeight ? 4 : 3;
    doubleScratch.resize(static_cast<size_t>(count) * stride);
    double* out = doubleScratch.data();
    for (int i = 0; i < count; ++i, out += stride) {
        Transform(pivot, points[i], out);
        if (withWeight) {
            out[3] = points[i][3];
        }
    }
    WriteDoubles(name, doubleScratch.data(), doubleScratch.size());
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
    WritePoints(Vertices, mesh->GetControlPoints(), count, pivot, false);
    const int polygons = mesh->GetPolygonCount();
    if (polygons > 0) {
        const int vertexCount = mesh->GetPolygonVertexCount();
        const int* vertices = mesh->GetPolygonVertices();
        intScratch.assign(vertices, vertices + vertexCount);
        // Polygons lie one after the other: each one's last vertex is written complemented.
        int64_t end = 0;
        for (int p = 0; p < polygons; ++p) {
            int size = mesh->GetPolygonSize(p);
            end += size > 0 ? size : 0;
            if (size > 0 && end <= vertexCount) {
                int32_t& last = intScratch[static_cast<size_t>(end - 1)];
                last = -last - 1;
            }
        }
        WriteInts(PolygonVertexIndex, intScratch.data(), intScratch.size());
    }
    WriteGeometryLayers(mesh, true);
}

void NWriterZyn6::WriteNurb(NZynNurb* surface) {
    NZynNurb* written = surface;
    NZynNurb* copy = nullptr;
    if (surface->GetSwapUVOnWrite() || surface->GetRemapClustersOnWrite()) {
        NZynObjectManager* manager = surface->GetObjectManager();
        if (NZynGeometryConverter* converter =
                manager != nullptr ? manager->CreateGeometryConverter() : nullptr) {
            copy = converter->ConvertNurbsForWrite(surface, surface->GetSwapUVOnWrite(),
                                                   surface->GetRemapClustersOnWrite());
            manager->DestroyGeometryConverter(converter);
        }
        if (copy != nullptr) {
            written = copy;
        }
    }
    const int count = written->GetControlPointsCount();
    if (count > 0) {
        WriteField(Type, TypeNurb);
        WriteField(NurbVersion, NurbVersionValue);
        const int32_t display[3] = {written->GetSurfaceDisplay(), written->GetUStep(), written->GetVStep()};
        WriteInts(SurfaceDisplay, display, 3);
        const int32_t order[2] = {written->GetUOrder(), written->GetVOrder()};
        WriteInts(NurbOrder, order, 2);
        const int32_t dimensions[2] = {written->GetUCount(), written->GetVCount()};
        WriteInts(Dimensions, dimensions, 2);
        WriteInts(Step, display + 1, 2);
        store->FieldWriteBegin(Form);
        store->FieldWriteS(NZynNurb::GetFormName(written->GetUForm()));
        store->FieldWriteS(NZynNurb::GetFormName(written->GetVForm()));
        store->FieldWriteEnd();
        NZynMatrix pivot;
        written->GetPivot(pivot);
        WritePoints(Points, written->GetControlPoints(), count, pivot, true);
        // Arrays shorter than their counts give the values they hold.
        auto ints = [this](const char* name, const int* values, int wanted, int held) {
            int n = std::max(0, std::min(wanted, held));
            intScratch.assign(values, values + n);
            WriteInts(name, intScratch.data(), intScratch.size());
        };
        ints(MultiplicityU, written->GetUMultiplicityVector(), written->GetUCount(),
             written->GetUMultiplicityVectorLength());
        ints(MultiplicityV, written->GetVMultiplicityVector(), written->GetVCount(),
             written->GetVMultiplicityVectorLength());
        WriteDoubles(KnotVectorU, written->GetUKnotVector(),
                     static_cast<size_t>(
                         std::max(0, std::min(written->GetUKnotCount(), written->GetUKnotVectorLength()))));
        WriteDoubles(KnotVectorV, written->GetVKnotVector(),
                     static_cast<size_t>(
                         std::max(0, std::min(written->GetVKnotCount(), written->GetVKnotVectorLength()))));
        WriteGeometryLayers(written, false);
    }
    if (copy != nullptr) {
        if (NZynObjectManager* manager = surface->GetObjectManager()) {
            manager->DestroyNodeAttribute(copy);
        }
    }
}

void NWriterZyn6::WritePatch(NZynPatch* patch) {
    const int count = patch->GetControlPointsCount();
    if (count == 0) {
        return;
    }
    WriteField(Type, TypePatch);
    WriteField(PatchVersion, PatchVersionValue);
    const int32_t display[3] = {patch->GetSurfaceDisplay(), patch->GetUStep(), patch->GetVStep()};
    WriteInts(SurfaceDisplay, display, 3);
    // A type outside the table is written as the reader's fallback, so that both directions keep a value.
    auto typeName = [](int type) {
        const char* name = NZynPatch::GetPatchTypeName(type);
        return name != nullptr ? name : NZynPatch::GetPatchTypeName(PatchTypeFallback);
    };
    store->FieldWriteBegin(PatchType);
    store->FieldWriteS(typeName(patch->GetUType()));
    store->FieldWriteS(typeName(patch->GetVType()));
    store->FieldWriteEnd();
    const int32_t dimensions[2] = {patch->GetUCount(), patch->GetVCount()};
    WriteInts(Dimensions, dimensions, 2);
    WriteInts(Step, display + 1, 2);
    const int32_t closed[2] = {patch->GetUClosed() ? 1 : 0, patch->GetVClosed() ? 1 : 0};
    WriteInts(Closed, closed, 2);
    const int32_t uCapped[2] = {patch->GetUCapped(0) ? 1 : 0, patch->GetUCapped(1) ? 1 : 0};
    WriteInts(UCapped, uCapped, 2);
    const int32_t vCapped[2] = {patch->GetVCapped(0) ? 1 : 0, patch->GetVCapped(1) ? 1 : 0};
    WriteInts(VCapped, vCapped, 2);
    NZynMatrix pivot;
    patch->GetPivot(pivot);
    WritePoints(Points, patch->GetControlPoints(), count, pivot, false);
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
    const int count = indices.GetCount();
    intScratch.resize(static_cast<size_t>(count));
    const bool toDirect = element->GetReferenceMode() == ReferenceIndexToDirect;
    const auto& direct = element->GetDirectArray();
    for (int i = 0; i < count; ++i) {
        int item = indices[i];
        if (toDirect && item != -1) {
            const Object* object = item >= 0 && item < direct.GetCount() ? direct[item] : nullptr;
            auto found = object != nullptr ? positions.find(object) : positions.end();
            item = found != positions.end() ? found->second : -1;
        }
        intScratch[static_cast<size_t>(i)] = item;
    }
    WriteInts(name, intScratch.data(), intScratch.size());
}

bool NWriterZyn6::WriteLayerElement(NZynLayerContainer* geometry, NZynLayer* layer, int kind,
                                    int typedIndex) {
    NZynLayerElement* base = layer->GetLayerElement(kind);
    if (base == nullptr) {
        return false;
    }
    const int reference = base->GetReferenceMode();
    switch (kind) {
    case LayerElementPolygonGroup:
    case LayerElementMaterial:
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
    WriteField(MappingInformationType, GetMappingInformationTypeName(base->GetMappingMode()));
    WriteField(ReferenceInformationType, GetReferenceInformationTypeName(reference));
    const bool toDirect = reference == ReferenceIndexToDirect;
    auto indexArray = [this](const char* name, const NBlockArray<int>& indices) {
        intScratch.assign(indices.GetArray(), indices.GetArray() + indices.GetCount());
        WriteInts(name, intScratch.data(), intScratch.size());
    };
    switch (kind) {
    case LayerElementNormal: {
        const auto& direct = layer->GetNormals()->GetDirectArray();
        doubleScratch.resize(static_cast<size_t>(direct.GetCount()) * 3);
        for (int i = 0; i < direct.GetCount(); ++i) {
            for (int c = 0; c < 3; ++c) {
                doubleScratch[3 * static_cast<size_t>(i) + c] = direct[i][c];
            }
        }
        WriteDoubles(ElementNormals, doubleScratch.data(), doubleScratch.size());
        break;
    }
    case LayerElementPolygonGroup:
        indexArray(ElementPolygonGroup, base->GetIndexArray());
        break;
    case LayerElementVertexColor: {
        const auto& direct = layer->GetVertexColors()->GetDirectArray();
        doubleScratch.resize(static_cast<size_t>(direct.GetCount()) * 4);
        for (int i = 0; i < direct.GetCount(); ++i) {
            for (int c = 0; c < 4; ++c) {
                doubleScratch[4 * static_cast<size_t>(i) + c] = direct[i][c];
            }
        }
        WriteDoubles(ElementColors, doubleScratch.data(), doubleScratch.size());
        if (toDirect) {
            indexArray(ElementColorIndex, base->GetIndexArray());
        }
        break;
    }
    case LayerElementUV: {
        const auto& direct = layer->GetUVs()->GetDirectArray();
        doubleScratch.resize(static_cast<size_t>(direct.GetCount()) * 2);
        for (int i = 0; i < direct.GetCount(); ++i) {
            doubleScratch[2 * static_cast<size_t>(i)] = direct[i][0];
            doubleScratch[2 * static_cast<size_t>(i) + 1] = direct[i][1];
        }
        WriteDoubles(ElementUV, doubleScratch.data(), doubleScratch.size());
        if (toDirect) {
            indexArray(ElementUVIndex, base->GetIndexArray());
        }
        break;
    }
    case LayerElementMaterial:
        WriteObjectIndices<NZynLayerElementMaterial, NZynMaterial>(ElementMaterials, layer->GetMaterials(),
                                                                   materialPositions);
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
    for (int k = 0; k < kindCount; ++k) {
        const int kind = kinds[k];
        const int typedCount = geometry->GetLayerCount(kind);
        for (int n = 0; n < typedCount; ++n) {
            int layerIndex = geometry->GetLayerIndex(n, kind);
            NZynLayer* layer = geometry->GetLayer(layerIndex);
            if (layer != nullptr && WriteLayerElement(geometry, layer, kind, n) && layerIndex >= 0 &&
                layerIndex < layerCount) {
                written[static_cast<size_t>(layerIndex)][kind] = n;
            }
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
    const int count = base->GetControlPointsCount();
    const NZynVector4* basePoints = base->GetControlPoints();
    const NZynVector4* shapePoints = shape->GetControlPoints();
    const bool sameCount = shape->GetControlPointsCount() == count;
    std::vector<int32_t>& indexes = shapeIndexScratch;
    indexes.clear();
    if (sameCount) {
        for (int i = 0; i < count; ++i) {
            if (shapePoints[i][0] != basePoints[i][0] || shapePoints[i][1] != basePoints[i][1] ||
                shapePoints[i][2] != basePoints[i][2]) {
                indexes.push_back(i);
            }
        }
    } else if (GetStatusOwner() != nullptr) {
        NZynNode* baseNode = base->GetNode();
        GetStatusOwner()->ReportStatus(0, (std::string(TextShapeCountDiffers) + name).c_str(),
                                       baseNode != nullptr ? NameInFile(baseNode) : "", 0.0f);
    }
    const bool zero = indexes.empty();
    if (zero) {
        indexes.push_back(0);
    }
    NZynMatrix pivot;
    base->GetPivot(pivot);
    store->FieldWriteBegin(Shape);
    store->FieldWriteS(name);
    store->FieldWriteBlockBegin();
    WriteInts(ShapeIndexes, indexes.data(), indexes.size());
    auto deltas = [&](const NZynVector4* from, const NZynVector4* to) {
        doubleScratch.assign(indexes.size() * 3, 0.0);
        if (zero) {
            return;
        }
        for (size_t k = 0; k < indexes.size(); ++k) {
            double a[3];
            double b[3];
            Transform(pivot, to[indexes[k]], a);
            Transform(pivot, from[indexes[k]], b);
            for (int c = 0; c < 3; ++c) {
                doubleScratch[3 * k + c] = a[c] - b[c];
            }
        }
    };
    deltas(basePoints, shapePoints);
    WriteDoubles(ShapeVertices, doubleScratch.data(), doubleScratch.size());
    if (mesh) {
        // Normals by control point, stored directly, one per point, on both.
        auto pointNormals = [count](NZynLayerContainer* container) -> const NZynVector4* {
            NZynLayer* layer = container->GetLayer(0);
            NZynLayerElementNormal* normals = layer != nullptr ? layer->GetNormals() : nullptr;
            if (normals == nullptr || normals->GetMappingMode() != MappingByVertice ||
                normals->GetReferenceMode() != ReferenceDirect ||
                normals->GetDirectArray().GetCount() != count) {
                return nullptr;
            }
            return normals->GetDirectArray().GetArray();
        };
        const NZynVector4* baseNormals = pointNormals(base);
        const NZynVector4* shapeNormals = pointNormals(shape);
        if (baseNormals != nullptr && shapeNormals != nullptr) {
            deltas(baseNormals, shapeNormals);
        } else {
            doubleScratch.assign(indexes.size() * 3, 0.0);
        }
        WriteDoubles(ShapeNormals, doubleScratch.data(), doubleScratch.size());
    }
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
}

} // namespace zyn
