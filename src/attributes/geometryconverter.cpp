// The geometry converter: mesh triangulation with the gathering of per-corner and per-polygon layer data,
// cluster conversion through a link table, control-point splitting and in-place replacement of a node's mesh.
#include "attributes/geometryconverter.h"

#include "animation/fcurve.h"
#include "attributes/cluster.h"
#include "attributes/mesh.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/shape.h"
#include "attributes/weightedlinktable.h"
#include "foundation/kinematics.h"
#include "foundation/memoryrefusal.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/sceneregistry.h"
#include "scene/takenode.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace zyn {

namespace {

// Where each item of the triangulated mesh comes from: the source polygon-vertex position of every triangle
// corner and the source polygon of every triangle.
struct TriangleSources {
    std::vector<int> corners;
    std::vector<int> triangles;
};

// The source's items at the source positions, in order; a position the source does not reach gives T{}.
template <class T>
bool GatherItems(NBlockArray<T>& array, const NBlockArray<T>& source, const std::vector<int>& from) {
    std::vector<T> gathered;
    gathered.reserve(from.size());
    const int count = source.GetCount();
    for (int k : from) {
        gathered.push_back(k >= 0 && k < count ? source[k] : T{});
    }
    if (array.SetCount(static_cast<int>(gathered.size())) < 0) {
        return false;
    }
    std::copy(gathered.begin(), gathered.end(), array.GetArray());
    return true;
}

// The element's per-item array (the direct array when it is referenced directly, else the index array)
// refilled from the source element's, per corner or per triangle, when it maps per polygon vertex or per
// polygon.
template <class T>
bool GatherElement(NZynLayerElementOf<T>* element, const NZynLayerElementOf<T>* source,
                   const TriangleSources& sources) {
    if (element == nullptr || source == nullptr) {
        return true;
    }
    const std::vector<int>* from = nullptr;
    if (element->GetMappingMode() == MappingByPolygonVertex) {
        from = &sources.corners;
    } else if (element->GetMappingMode() == MappingByPolygon) {
        from = &sources.triangles;
    } else {
        return true;
    }
    return element->GetReferenceMode() == ReferenceDirect
               ? GatherItems(element->GetDirectArray(), source->GetDirectArray(), *from)
               : GatherItems(element->GetIndexArray(), source->GetIndexArray(), *from);
}

bool NeedsGather(const NZynLayerElement* element) {
    return element != nullptr && (element->GetMappingMode() == MappingByPolygonVertex ||
                                  element->GetMappingMode() == MappingByPolygon);
}

bool ContainerNeedsGather(const NZynLayerContainer& container) {
    for (int i = 0; i < container.GetLayerCount(); ++i) {
        const NZynLayer* layer = container.GetLayer(i);
        for (int type = LayerElementFirst; type <= LayerElementLast; ++type) {
            if (NeedsGather(layer->GetLayerElement(type))) {
                return true;
            }
        }
    }
    return false;
}

// The container's layers are copies of the source's, layer by layer; polygon building may have changed
// their per-polygon arrays, so the items come from the source.
bool GatherContainer(NZynLayerContainer& container, const NZynLayerContainer& source,
                     const TriangleSources& sources) {
    bool ok = true;
    const int layers = std::min(container.GetLayerCount(), source.GetLayerCount());
    for (int i = 0; i < layers; ++i) {
        NZynLayer* layer = container.GetLayer(i);
        const NZynLayer* from = source.GetLayer(i);
        ok = GatherElement(layer->GetNormals(), from->GetNormals(), sources) && ok;
        ok = GatherElement(layer->GetMaterials(), from->GetMaterials(), sources) && ok;
        ok = GatherElement<NZynTexture*>(layer->GetTextures(), from->GetTextures(), sources) && ok;
        ok = GatherElement(layer->GetPolygonGroups(), from->GetPolygonGroups(), sources) && ok;
        ok = GatherElement(layer->GetUVs(), from->GetUVs(), sources) && ok;
        ok = GatherElement(layer->GetVertexColors(), from->GetVertexColors(), sources) && ok;
    }
    return ok;
}

// Copies a cluster's link, associate model, user data and bind, link and associate-model transforms.
void CopyClusterSettings(NZynCluster& to, const NZynCluster& from) {
    to.SetLink(from.GetLink());
    to.SetAssociateModel(from.GetAssociateModel());
    to.SetUserData(from.GetUserDataID(), from.GetUserData());
    to.SetTransformTranslation(from.GetTransformTranslation());
    to.SetTransformRotation(from.GetTransformRotation());
    to.SetTransformScaling(from.GetTransformScaling());
    to.SetTransformLinkTranslation(from.GetTransformLinkTranslation());
    to.SetTransformLinkRotation(from.GetTransformLinkRotation());
    to.SetTransformLinkScaling(from.GetTransformLinkScaling());
    to.SetTransformAssociateModelTranslation(from.GetTransformAssociateModelTranslation());
    to.SetTransformAssociateModelRotation(from.GetTransformAssociateModelRotation());
    to.SetTransformAssociateModelScaling(from.GetTransformAssociateModelScaling());
}

// Whether the copy holds as many control points, layers, clusters (and cluster pairs) and shapes (and shape
// points) as the source: what a geometry copy leaves out when memory is refused.
bool CopiedWhole(NZynGeometry& copy, NZynGeometry& source) {
    if (copy.GetControlPointsCount() != source.GetControlPointsCount() ||
        copy.GetLayerCount() != source.GetLayerCount() ||
        copy.GetClusterCount() != source.GetClusterCount() ||
        copy.GetShapeCount() != source.GetShapeCount()) {
        return false;
    }
    for (int c = 0; c < copy.GetClusterCount(); ++c) {
        if (copy.GetCluster(c)->GetControlPointIndicesCount() !=
            source.GetCluster(c)->GetControlPointIndicesCount()) {
            return false;
        }
    }
    for (int s = 0; s < copy.GetShapeCount(); ++s) {
        if (copy.GetShape(s)->GetControlPointsCount() != source.GetShape(s)->GetControlPointsCount()) {
            return false;
        }
    }
    return true;
}

// The layer's normals map per polygon vertex, one normal each.
bool HoldsNormalPerPolygonVertex(const NZynLayer* layer, int vertexCount) {
    const NZynLayerElementNormal* normals = layer != nullptr ? layer->GetNormals() : nullptr;
    return normals != nullptr && normals->GetMappingMode() == MappingByPolygonVertex &&
           normals->GetReferenceMode() == ReferenceDirect &&
           normals->GetDirectArray().GetCount() == vertexCount;
}

} // namespace

NZynMesh* NZynGeometryConverter::TriangulateMesh(NZynMesh* source) {
    if (source == nullptr || manager == nullptr) {
        return nullptr;
    }
    NZynMesh* mesh = manager->CreateMesh();
    if (mesh == nullptr) {
        return nullptr;
    }
    try {
        if (FillTriangulatedMesh(*source, *mesh)) {
            return mesh;
        }
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
    }
    manager->DestroyNodeAttribute(mesh);
    return nullptr;
}

bool NZynGeometryConverter::FillTriangulatedMesh(NZynMesh& sourceMesh, NZynMesh& made) {
    NZynMesh* source = &sourceMesh;
    NZynMesh* mesh = &made;
    // Layers, control points, clusters, shapes and pivot; the polygons are rebuilt below. The copy goes on
    // past a part memory refuses it: a mesh without it is no triangulation of the source.
    const std::uint64_t refused = MemoryRefusalCount();
    static_cast<NZynGeometry&>(*mesh) = *source;
    if (MemoryRefusalCount() != refused || !CopiedWhole(*mesh, *source)) {
        NoteMemoryRefusal();
        return false;
    }
    mesh->SetSurfaceCounts(source->GetSurfaceUCount(), source->GetSurfaceVCount());
    mesh->SetSurfaceExtendedCounts(source->GetSurfaceExtendedUCount(), source->GetSurfaceExtendedVCount());
    mesh->SetSurfaceSteps(source->GetSurfaceUStep(), source->GetSurfaceVStep());
    mesh->SetSurfaceClosed(source->GetSurfaceUClosed(), source->GetSurfaceVClosed());
    mesh->SetSurfaceCaps(source->GetSurfaceTopCap(), source->GetSurfaceBottomCap());

    bool gather = ContainerNeedsGather(*mesh);
    for (int s = 0; s < mesh->GetShapeCount() && !gather; ++s) {
        gather = ContainerNeedsGather(*mesh->GetShape(s));
    }
    TriangleSources sources;

    // The triangle count first, so that the polygons are made in one step and nothing grows per polygon.
    const int polygonCount = source->GetPolygonCount();
    const int vertexCount = source->GetPolygonVertexCount();
    const int* vertices = source->GetPolygonVertices();
    std::int64_t triangleCount = 0;
    for (int b = 0, first = 0; b < polygonCount; ++b) {
        const int n = source->GetPolygonSize(b);
        if (n >= 3 && first + n <= vertexCount) {
            triangleCount += n - 2;
        }
        first += n;
    }
    if (triangleCount > INT_MAX / 3) {
        return false;
    }
    int* out = nullptr;
    if (triangleCount > 0 && (out = mesh->AppendTriangles(static_cast<int>(triangleCount))) == nullptr) {
        NoteMemoryRefusal();
        return false;
    }
    if (gather) {
        sources.corners.reserve(3 * static_cast<std::size_t>(triangleCount));
        sources.triangles.reserve(static_cast<std::size_t>(triangleCount));
    }

    // One index buffer for every polygon, grown only for a polygon larger than any before; the strip is
    // recomputed only when the vertex count changes from the previous polygon's.
    std::vector<int> buffer(3 * 16);
    int stripSize = -1;
    int corners = 0;
    for (int b = 0, first = 0; b < polygonCount; ++b) {
        const int n = source->GetPolygonSize(b);
        const int start = first;
        first += n;
        if (n < 3 || start + n > vertexCount) {
            continue;
        }
        if (n != stripSize) {
            const std::size_t needed = 3 * static_cast<std::size_t>(n - 2);
            if (buffer.size() < needed) {
                buffer.resize(needed);
            }
            corners = TriangulatePolygon(buffer.data(), n);
            stripSize = n;
        }
        const int* polygon = vertices + start;
        const int* strip = buffer.data();
        for (int c = 0; c < corners; ++c) {
            out[c] = polygon[strip[c]];
        }
        out += corners;
        if (gather) {
            for (int c = 0; c < corners; ++c) {
                sources.corners.push_back(start + strip[c]);
            }
            for (int c = 0; c < corners; c += 3) {
                sources.triangles.push_back(b);
            }
        }
    }
    if (gather) {
        bool ok = GatherContainer(*mesh, *source, sources);
        for (int s = 0; s < mesh->GetShapeCount() && s < source->GetShapeCount(); ++s) {
            ok = GatherContainer(*mesh->GetShape(s), *source->GetShape(s), sources) && ok;
        }
        if (!ok) {
            NoteMemoryRefusal();
            return false;
        }
    }
    return true;
}

bool NZynGeometryConverter::ConvertClusterList(NZynCluster* const* clusters, int clusterCount,
                                               int sourceCount, int targetCount, NZynWeightedLinkTable& links,
                                               NBlockArray<NZynCluster*>& out) {
    if (clusters == nullptr || clusterCount <= 0 || manager == nullptr) {
        return true;
    }
    sourceCount = std::max(0, std::min(sourceCount, links.GetListCount(0)));
    targetCount = std::max(0, targetCount);
    const int mode = clusters[0] != nullptr ? clusters[0]->GetLinkMode() : ClusterLinkNone;
    links.Normalise(1, true);

    // With mode "None" every source point's cluster weights are made to sum to 1 in absolute value.
    std::vector<double> pointSums;
    if (mode == ClusterLinkNone) {
        try {
            pointSums.assign(static_cast<std::size_t>(sourceCount), 0.0);
        } catch (const std::bad_alloc&) {
            NoteMemoryRefusal();
            return false;
        }
        for (int c = 0; c < clusterCount; ++c) {
            const NZynCluster* cluster = clusters[c];
            if (cluster == nullptr) {
                continue;
            }
            const int pairs = cluster->GetControlPointIndicesCount();
            const int* indices = cluster->GetControlPointIndices();
            const double* weights = cluster->GetControlPointWeights();
            for (int p = 0; p < pairs; ++p) {
                if (indices[p] >= 0 && indices[p] < sourceCount) {
                    pointSums[indices[p]] += std::fabs(weights[p]);
                }
            }
        }
    }

    // A dense accumulator over the targets with the list of those touched and their range, reset after each
    // cluster.
    std::vector<double> totals;
    std::vector<char> marked;
    std::vector<int> touched;
    try {
        totals.assign(static_cast<std::size_t>(targetCount), 0.0);
        marked.assign(static_cast<std::size_t>(targetCount), 0);
        touched.reserve(static_cast<std::size_t>(targetCount));
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return false;
    }
    for (int c = 0; c < clusterCount; ++c) {
        const NZynCluster* cluster = clusters[c];
        NZynCluster* made = manager->CreateCluster();
        if (made == nullptr) {
            return false;
        }
        if (out.Add(made) < 0) {
            manager->DestroyCluster(made);
            return false;
        }
        if (cluster == nullptr) {
            continue;
        }
        CopyClusterSettings(*made, *cluster);
        made->SetLinkMode(mode == ClusterLinkNone ? ClusterLinkTotal1 : mode);
        const int pairs = cluster->GetControlPointIndicesCount();
        const int* indices = cluster->GetControlPointIndices();
        const double* weights = cluster->GetControlPointWeights();
        touched.clear();
        int low = targetCount;
        int high = -1;
        for (int p = 0; p < pairs; ++p) {
            const int s = indices[p];
            if (s < 0 || s >= sourceCount) {
                continue;
            }
            double w = weights[p];
            if (mode == ClusterLinkNone) {
                w = pointSums[s] != 0.0 ? std::fabs(w / pointSums[s]) : 0.0;
            }
            // A list's links lie side by side.
            const int links0 = links.GetEntryCount(0, s);
            const NZynWeightedLink* list = links0 > 0 ? links.GetEntry(0, s, 0) : nullptr;
            for (int k = 0; k < links0; ++k) {
                const int t = list[k].index;
                if (t < 0 || t >= targetCount) {
                    continue;
                }
                if (!marked[t]) {
                    marked[t] = 1;
                    touched.push_back(t);
                    low = std::min(low, t);
                    high = std::max(high, t);
                }
                totals[t] += std::fabs(w * list[k].weight);
            }
        }
        // Ascending targets: a cluster's targets usually fill much of their range, which a scan of the marks
        // walks in linear time; a sparse few are sorted.
        const std::size_t range = high >= low ? static_cast<std::size_t>(high - low) + 1 : 0;
        if (range <= 8 * touched.size()) {
            // Every target of the range is written, the count advancing over the marked ones only: no branch
            // to mispredict. The capacity is reserved, so the resize allocates nothing.
            touched.resize(range);
            std::size_t kept = 0;
            for (int t = low; t <= high; ++t) {
                touched[kept] = t;
                kept += static_cast<std::size_t>(marked[t]);
            }
            touched.resize(kept);
        } else {
            std::sort(touched.begin(), touched.end());
        }
        for (int t : touched) {
            if (totals[t] != 0.0) {
                const int held = made->GetControlPointIndicesCount();
                made->AddControlPointIndex(t, totals[t]);
                if (made->GetControlPointIndicesCount() == held) {
                    // Memory refused the pair: a cluster without it weighs its points otherwise.
                    NoteMemoryRefusal();
                    return false;
                }
            }
            totals[t] = 0.0;
            marked[t] = 0;
        }
    }
    return true;
}

bool NZynGeometryConverter::SplitMeshControlPoints(NZynMesh* mesh) {
    if (mesh == nullptr || manager == nullptr) {
        return false;
    }
    const int vertexCount = mesh->GetPolygonVertexCount();
    const int pointCount = mesh->GetControlPointsCount();
    NZynLayer* layer = mesh->GetLayer(0, LayerElementNormal);
    if (!HoldsNormalPerPolygonVertex(layer, vertexCount)) {
        return false;
    }
    int* vertices = mesh->GetPolygonVertices();
    for (int k = 0; k < vertexCount; ++k) {
        if (vertices[k] < 0 || vertices[k] >= pointCount) {
            return false;
        }
    }
    for (int s = 0; s < mesh->GetShapeCount(); ++s) {
        NZynShape* shape = mesh->GetShape(s);
        NZynLayer* shapeLayer = shape->GetLayer(0, LayerElementNormal);
        if (shape->GetControlPointsCount() != pointCount ||
            !HoldsNormalPerPolygonVertex(shapeLayer, vertexCount)) {
            return false;
        }
    }

    // Everything memory is needed for comes first (the link table, the new clusters, the gathered points and
    // the room for them): a refusal there leaves the mesh as it was.
    NBlockArray<NZynCluster*> made{16};
    bool split = false;
    try {
        split = SplitWithRoomMade(*mesh, made);
    } catch (const std::bad_alloc&) {
        split = false;
    }
    if (!split) {
        NoteMemoryRefusal();
        for (int c = 0; c < made.GetCount(); ++c) {
            manager->DestroyCluster(made[c]);
        }
    }
    return split;
}

bool NZynGeometryConverter::SplitWithRoomMade(NZynMesh& mesh, NBlockArray<NZynCluster*>& made) {
    const int vertexCount = mesh.GetPolygonVertexCount();
    const int pointCount = mesh.GetControlPointsCount();
    int* vertices = mesh.GetPolygonVertices();
    NZynWeightedLinkTable table(pointCount, vertexCount);
    if (table.GetListCount(0) != pointCount || table.GetListCount(1) != vertexCount) {
        return false;
    }
    for (int k = 0; k < vertexCount; ++k) {
        if (!table.Add(vertices[k], k, 1.0)) {
            return false;
        }
    }
    std::vector<NZynCluster*> oldClusters;
    for (int c = 0; c < mesh.GetClusterCount(); ++c) {
        oldClusters.push_back(mesh.GetCluster(c));
    }
    if (!ConvertClusterList(oldClusters.data(), static_cast<int>(oldClusters.size()), pointCount, vertexCount,
                            table, made)) {
        return false;
    }

    // The points of every polygon vertex, of the mesh (first) and of each shape.
    std::vector<NZynLayerContainer*> containers{&mesh};
    for (int s = 0; s < mesh.GetShapeCount(); ++s) {
        containers.push_back(mesh.GetShape(s));
    }
    std::vector<std::vector<NZynVector4>> gathered(containers.size());
    for (std::size_t i = 0; i < containers.size(); ++i) {
        const NZynVector4* points = containers[i]->GetControlPoints();
        gathered[i].reserve(static_cast<std::size_t>(vertexCount));
        for (int k = 0; k < vertexCount; ++k) {
            gathered[i].push_back(points[vertices[k]]);
        }
    }
    // Room for them: a container that cannot grow has the others shrunk back to their points.
    for (std::size_t i = 0; i < containers.size(); ++i) {
        if (vertexCount > pointCount && !containers[i]->ResizeControlPoints(vertexCount)) {
            for (std::size_t j = 0; j < i; ++j) {
                containers[j]->ResizeControlPoints(pointCount);
            }
            return false;
        }
    }

    // Nothing below needs memory.
    for (std::size_t i = 0; i < containers.size(); ++i) {
        containers[i]->ResizeControlPoints(vertexCount);
        std::copy(gathered[i].begin(), gathered[i].end(), containers[i]->GetControlPoints());
        containers[i]->GetLayer(0, LayerElementNormal)->GetNormals()->SetMappingMode(MappingByVertice);
    }
    // The old clusters leave the mesh (the manager still lists them); the new ones take their places, which
    // the list keeps: one was made for each.
    while (mesh.GetClusterCount() > 0) {
        mesh.RemoveCluster(mesh.GetClusterCount() - 1);
    }
    for (int c = 0; c < made.GetCount(); ++c) {
        mesh.AddCluster(made[c]);
    }
    made.Empty();
    for (int k = 0; k < vertexCount; ++k) {
        vertices[k] = k;
    }
    return true;
}

bool NZynGeometryConverter::TriangulateInPlace(NZynNode* node) {
    if (node == nullptr || manager == nullptr) {
        return false;
    }
    NZynGeometry* old = AsGeometry(node->GetNodeAttribute());
    if (old == nullptr) {
        return false;
    }
    NZynMesh* mesh = nullptr;
    switch (old->GetAttributeType()) {
    case AttributeTypeMesh:
        mesh = TriangulateMesh(static_cast<NZynMesh*>(old));
        break;
    case AttributeTypePatch:
        mesh = ConvertPatchToMesh(static_cast<NZynPatch*>(old));
        break;
    case AttributeTypeNurb:
        mesh = ConvertNurbsToMesh(static_cast<NZynNurb*>(old));
        break;
    }
    if (mesh == nullptr) {
        return false;
    }
    return ReplaceNodeGeometry(node, old, mesh);
}

bool NZynGeometryConverter::ReplaceNodeGeometry(NZynNode* node, NZynGeometry* old, NZynGeometry* made) {
    const int takeCount = node->GetTakeNodeCount();
    const int oldShapes = old->GetShapeCount();
    const int newShapes = made->GetShapeCount();
    const std::size_t slots = static_cast<std::size_t>(std::max(takeCount, 0)) * std::max(newShapes, 0);
    // Everything the new geometry needs on the node is made before the node changes: the curve of each of
    // its shape channels in each take (a fresh one in "Default", a copy of the old geometry's curve of the
    // same index in the others), the channels and the shape properties the node lacks, its counts in the
    // registry. A shortage there leaves the node with its old geometry.
    std::vector<NFCurve*> curves;
    std::vector<NFCurveNode*> madeChannels;
    std::vector<NProperty*> madeProperties;
    NZynNodeProperties* holder = node->GetNodeProperties();
    const std::uint64_t refused = MemoryRefusalCount();
    auto prepare = [&]() {
        curves.reserve(slots);
        madeChannels.reserve(slots);
        madeProperties.reserve(static_cast<std::size_t>(std::max(newShapes, 0)));
        for (int t = 0; t < takeCount; ++t) {
            NZynTakeNode* take = node->GetTakeNode(t);
            NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
            for (int s = 0; s < newShapes; ++s) {
                NFCurve* from =
                    t >= 1 && s < oldShapes && take != nullptr ? old->GetShapeChannel(take, s) : nullptr;
                NFCurve* curve = NFCurve::Create();
                if (curve == nullptr) {
                    return false;
                }
                curves.push_back(curve);
                if (from != nullptr && !curve->CopyFrom(*from, true)) {
                    return false;
                }
                const NString* name = made->GetShapeName(s);
                if (root == nullptr || name == nullptr || name->IsEmpty()) {
                    continue;
                }
                const bool held = root->IndexOfName(*name) >= 0;
                NFCurveNode* channel = root->FindOrCreate(*name, true);
                if (channel != nullptr && !held) {
                    madeChannels.push_back(channel);
                }
                if (channel == nullptr || channel->FCurveGet() == nullptr) {
                    return false;
                }
            }
        }
        for (int s = 0; s < newShapes && holder != nullptr; ++s) {
            const NString* name = made->GetShapeName(s);
            if (name == nullptr || holder->FindProperty(*name) != nullptr) {
                continue;
            }
            // The old geometry is on the node: its hook makes the property as the new one's would.
            old->CreateShapeProperty(*name);
            NProperty* property = holder->FindProperty(*name);
            if (property == nullptr) {
                return false;
            }
            madeProperties.push_back(property);
        }
        // The materials and textures of the new geometry counted in the node's registry while the old one
        // still holds its counts: no registry entry goes and comes back, so attaching it needs no memory.
        if (NZynSceneRegistry* registry = node->GetSceneRegistry()) {
            made->SetSceneRegistry(registry);
        }
        return MemoryRefusalCount() == refused;
    };
    bool ready = false;
    try {
        ready = prepare();
    } catch (const std::bad_alloc&) {
        ready = false;
    }
    auto invalidateChannels = [&]() {
        for (int t = 0; t < takeCount; ++t) {
            if (NZynTakeNode* take = node->GetTakeNode(t)) {
                take->InvalidateChannelCache();
            }
        }
    };
    auto destroyCurves = [&]() {
        for (auto it = curves.rbegin(); it != curves.rend(); ++it) {
            NFCurve::Destroy(*it);
        }
        curves.clear();
    };

    bool attached = false;
    if (ready) {
        // The channels stay in the takes while the geometries change places: the new one finds every channel
        // it needs, so that attaching it allocates none, and the old one keeps its own should the node take
        // it back.
        old->channelsStay = true;
        made->channelsStay = true;
        node->SetNodeAttribute(made);
        attached = node->GetNodeAttribute() == made;
        if (!attached && node->GetNodeAttribute() != old) {
            node->SetNodeAttribute(old);
        }
        old->channelsStay = false;
        made->channelsStay = false;
    }
    if (!attached) {
        if (MemoryRefusalCount() == refused) {
            NoteMemoryRefusal();
        }
        destroyCurves();
        for (auto it = madeChannels.rbegin(); it != madeChannels.rend(); ++it) {
            if (NFCurveNode* parent = (*it)->GetParent()) {
                parent->RemoveAndDestroyChild(*it);
            }
        }
        for (auto it = madeProperties.rbegin(); it != madeProperties.rend(); ++it) {
            holder->DestroyPropertyByPointer(*it);
        }
        invalidateChannels();
        manager->DestroyNodeAttribute(made);
        return false;
    }

    // Nothing below allocates: the prepared curves go into the new geometry's channels, and the channels of
    // old shapes the new geometry lacks leave the takes.
    for (int t = 0; t < takeCount; ++t) {
        NZynTakeNode* take = node->GetTakeNode(t);
        NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
        if (root == nullptr) {
            continue;
        }
        for (int s = 0; s < newShapes; ++s) {
            const std::size_t slot = static_cast<std::size_t>(t) * newShapes + s;
            const NString* name = made->GetShapeName(s);
            NFCurveNode* channel =
                name != nullptr && !name->IsEmpty() ? root->GetChild(root->IndexOfName(*name)) : nullptr;
            if (channel != nullptr && slot < curves.size()) {
                channel->FCurveSet(curves[slot], true);
                curves[slot] = nullptr;
            }
        }
        for (int s = 0; s < oldShapes; ++s) {
            const NString* name = old->GetShapeName(s);
            bool used = name == nullptr || name->IsEmpty();
            for (int n = 0; n < newShapes && !used; ++n) {
                const NString* other = made->GetShapeName(n);
                used = other != nullptr && *other == *name;
            }
            if (!used) {
                root->RemoveAndDestroyChildAt(root->IndexOfName(*name));
            }
        }
    }
    invalidateChannels();
    manager->DestroyNodeAttribute(old);
    destroyCurves();
    return true;
}

}  // namespace zyn
