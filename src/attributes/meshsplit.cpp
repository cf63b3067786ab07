// Splitting a mesh's control points per polygon vertex and merging duplicates back. Indices outside the
// control points are skipped throughout.
#include "attributes/mesh.h"

#include "attributes/cluster.h"
#include "attributes/shape.h"
#include "foundation/memoryrefusal.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace zyn {

namespace {

// The shape keeps its points and normals and grows to the count; each further split entry gets a copy of its
// original point's.
void SplitShape(NZynShape* shape, const NZynControlPointSplit& split, int newCount) {
    // SplitControlPoints calls this after MakeSplitRoom has grown the shape's points and normals,
    // so the counts read here already reach the new count and neither growth call below runs.
    const int originalCount = shape->GetControlPointsCount();
    if (originalCount < newCount && !shape->ResizeControlPoints(newCount)) {
        return;
    }
    NZynLayer* layer = shape->GetLayer(0);
    NZynLayerElementNormal* normals = layer != nullptr ? layer->GetNormals() : nullptr;
    const int normalCount = normals != nullptr ? normals->GetDirectArray().GetCount() : 0;
    if (normals != nullptr && normalCount < newCount && normals->GetDirectArray().SetCount(newCount) < 0) {
        normals = nullptr;
    }
    NZynVector4* points = shape->GetControlPoints();
    const int lists = std::min(static_cast<int>(split.size()), originalCount);
    for (int c = 0; c < lists; ++c) {
        // Entry 0 stands for the original point, which stays where it is; only the later entries
        // name copies to fill.
        for (std::size_t e = 1; e < split[c].size(); ++e) {
            const int target = split[c][e].newIndex;
            if (target < 0 || target >= newCount) {
                continue;
            }
            points[target] = points[c];
            if (normals != nullptr && c < normalCount) {
                normals->GetDirectArray()[target] = normals->GetDirectArray()[c];
            }
        }
    }
}

} // namespace

// The first polygon vertex that uses a point keeps the point's own index; each later one takes the
// next number after the existing points. With 4 points and the triangles (0, 1, 2) and (0, 2, 3),
// point 0 gets the indices 0 and 4, point 2 gets 2 and 5, and points 1 and 3 keep theirs. The
// lists only describe the split; SplitControlPoints applies it. A mode other than 0 leaves them
// untouched.
int NZynMesh::BuildControlPointSplit(NZynControlPointSplit& split, int mode) {
    if (mode != 0) {
        return mode;
    }
    const int pointCount = GetControlPointsCount();
    try {
        split.assign(static_cast<std::size_t>(pointCount), {});
        int next = pointCount;
        int k = 0;
        for (int p = 0; p < polygons.GetCount(); ++p) {
            for (int position = 0; position < polygons[p].size; ++position, ++k) {
                const int c = GetPolygonVertex(p, position);
                if (c < 0 || c >= pointCount) {
                    continue;
                }
                // GetPolygonVertexNormal leaves its output alone when there is no normal, so this
                // start value is then what the entry stores.
                NZynVector4 normal(0.0, 0.0, 0.0, 1.0);
                GetPolygonVertexNormal(p, position, normal);
                std::vector<NZynControlPointSplitEntry>& list = split[static_cast<std::size_t>(c)];
                list.push_back({VertexPosition(p, position), list.empty() ? c : next++, normal});
            }
        }
    } catch (const std::bad_alloc&) {
        // Half-built lists must not be applied, so they are emptied. The mode is still the answer,
        // so only the empty split shows the refusal.
        split.clear();
    }
    return mode;
}

// Works in two phases: the steps that can be refused memory come first, and only then do clusters,
// points, polygon vertices and shapes change. The lists must describe the mesh as it is now,
// because they hold positions in the polygon-vertex array and point numbers.
void NZynMesh::SplitControlPoints(const NZynControlPointSplit& split) {
    const int pointCount = GetControlPointsCount();
    const int lists = std::min(static_cast<int>(split.size()), pointCount);
    int newCount = pointCount;
    for (int c = 0; c < lists; ++c) {
        for (const NZynControlPointSplitEntry& entry : split[c]) {
            // The highest index in the lists sets the new count: copies numbered 4 and 5 give 6
            // points, while lists without copies keep the present count.
            newCount = std::max(newCount, entry.newIndex + 1);
        }
    }

    NZynLayer* layer = GetOrCreateLayer0();
    // The normals must exist before MakeSplitRoom, which grows only the arrays it finds. The comma
    // expression makes them and then looks again to see whether that worked.
    if (layer == nullptr ||
        (layer->GetNormals() == nullptr && (InitNormals(0), layer->GetNormals() == nullptr))) {
        NoteMemoryRefusal();
        return;
    }
    if (!MakeSplitRoom(split, lists, newCount)) {
        // The mesh stays as it was (the counts grown so far are set back).
        NoteMemoryRefusal();
        return;
    }

    // Nothing below needs memory: every array has its room.
    for (int i = 0; i < GetClusterCount(); ++i) {
        NZynCluster* cluster = GetCluster(i);
        // Read once, before pairs are added, so that the loop walks the original pairs only.
        const int pairs = cluster->GetControlPointIndicesCount();
        for (int pair = 0; pair < pairs; ++pair) {
            const int index = cluster->GetControlPointIndices()[pair];
            const double weight = cluster->GetControlPointWeights()[pair];
            if (index < 0 || index >= lists) {
                continue;
            }
            for (std::size_t e = 1; e < split[index].size(); ++e) {
                // A copy takes the whole weight of its original so that both move together: the
                // pair (0, 0.5) with copy 4 adds (4, 0.5).
                cluster->AddControlPointIndex(split[index][e].newIndex, weight);
            }
        }
    }

    NBlockArray<NZynVector4>& normals = layer->GetNormals()->GetDirectArray();
    for (int c = 0; c < lists; ++c) {
        const std::vector<NZynControlPointSplitEntry>& list = split[c];
        if (list.empty()) {
            continue;
        }
        // The original point now serves only its first polygon vertex, so it takes that vertex's
        // normal. The normals were gathered in the lists beforehand, so overwriting the array
        // loses none of them.
        normals[c] = list.front().normal;
        const NZynVector4 point = GetControlPoints()[c];
        for (std::size_t e = 1; e < list.size(); ++e) {
            const NZynControlPointSplitEntry& entry = list[e];
            if (entry.newIndex < 0) {
                continue;
            }
            SetControlPointAt(point, entry.normal, entry.newIndex);
            if (polygonVertices.IsValidIndex(entry.polygonVertex)) {
                // Only later entries are redirected; the polygon vertex of entry 0 already names
                // the original point.
                polygonVertices[entry.polygonVertex] = entry.newIndex;
            }
        }
    }

    for (int i = 0; i < GetShapeCount(); ++i) {
        SplitShape(GetShape(i), split, newCount);
    }
    // Set last, once the array holds its normals by control point, whatever mapping it had before.
    SetNormalsMappingMode(MeshMappingByControlPoint);
}

bool NZynMesh::MakeSplitRoom(const NZynControlPointSplit& split, int lists, int newCount) {
    // The cluster pairs the split adds.
    for (int i = 0; i < GetClusterCount(); ++i) {
        NZynCluster* cluster = GetCluster(i);
        int added = 0;
        for (int pair = 0; pair < cluster->GetControlPointIndicesCount(); ++pair) {
            const int index = cluster->GetControlPointIndices()[pair];
            if (index >= 0 && index < lists) {
                // The first entry reuses the existing pair, so a list of 3 entries adds 2 pairs
                // and an empty list adds none.
                added += static_cast<int>(split[index].size()) - (split[index].empty() ? 0 : 1);
            }
        }
        if (added > 0 && !cluster->ReserveControlPointIndices(added)) {
            return false;
        }
    }
    // The points and normals of the mesh and of each shape, grown to the new count; when one cannot grow,
    // every count is set back to what it was.
    struct Counts {
        NZynLayerContainer* container;
        NBlockArray<NZynVector4>* normals;
        int points;
        int normalCount;
    };
    std::vector<Counts> counts;
    try {
        // Reserved here so that the push_back calls below, which stand outside the try block,
        // never allocate.
        counts.reserve(1 + static_cast<std::size_t>(GetShapeCount()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Index -1 stands for the mesh itself, the others for its shapes. All counts are recorded
    // before the first array grows, so that a failure at any point can be undone.
    for (int i = -1; i < GetShapeCount(); ++i) {
        NZynLayerContainer* container = i < 0 ? static_cast<NZynLayerContainer*>(this) : GetShape(i);
        NZynLayer* layer = container->GetLayer(0);
        NZynLayerElementNormal* normals = layer != nullptr ? layer->GetNormals() : nullptr;
        NBlockArray<NZynVector4>* direct = normals != nullptr ? &normals->GetDirectArray() : nullptr;
        counts.push_back({container, direct, container->GetControlPointsCount(),
                          direct != nullptr ? direct->GetCount() : 0});
    }
    for (const Counts& c : counts) {
        // Arrays that already reach the new count are left alone, since setting the count would
        // shorten longer ones.
        const bool grown =
            (c.points >= newCount || c.container->ResizeControlPoints(newCount)) &&
            (c.normals == nullptr || c.normalCount >= newCount || c.normals->SetCount(newCount) >= 0);
        if (!grown) {
            for (const Counts& back : counts) {
                back.container->ResizeControlPoints(back.points);
                if (back.normals != nullptr) {
                    back.normals->SetCount(back.normalCount);
                }
            }
            return false;
        }
    }
    return true;
}

// False means that no duplicate was found, but also a mode other than 0 or memory refused. Entries
// of remap that are already non-zero are not reset to their own index, so the caller should pass
// an empty or zeroed array.
bool NZynMesh::FindDuplicateControlPoints(NBlockArray<int>& remap, int mode, bool scanAll) {
    if (mode != 0) {
        return false;
    }
    const int count = GetControlPointsCount();
    if (remap.SetCount(count) < 0) {
        return false;
    }
    const NZynVector4* points = GetControlPoints();
    // The equal pairs (i < j), found by a sweep over the points sorted by x instead of comparing all pairs.
    std::vector<std::pair<int, int>> pairs;
    try {
        std::vector<int> order(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            order[i] = i;
        }
        std::sort(order.begin(), order.end(), [points](int a, int b) {
            return points[a][0] < points[b][0] || (points[a][0] == points[b][0] && a < b);
        });
        constexpr double Tolerance = 1e-6;
        for (std::size_t a = 0; a < order.size(); ++a) {
            const NZynVector4& pa = points[order[a]];
            // With the points in x order, the first one more than the tolerance away ends the
            // search, as all later ones lie further off. For x values 0, 0 and 1, the first point
            // is compared with the second only.
            for (std::size_t b = a + 1; b < order.size() && points[order[b]][0] - pa[0] <= Tolerance; ++b) {
                if (points[order[b]] == pa) {
                    // The sweep meets points in x order, not index order, so the pair is put in
                    // index order here.
                    pairs.emplace_back(std::min(order[a], order[b]), std::max(order[a], order[b]));
                }
            }
        }
        // Sorting by the smaller index lets the loop below use up the pairs in one pass while i
        // rises.
        std::sort(pairs.begin(), pairs.end());
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A point keeps the first (smallest) equal point it was mapped to: a later equal point, itself a
    // duplicate that a merge removes, never becomes its target.
    std::vector<bool> mapped;
    try {
        mapped.assign(static_cast<std::size_t>(count), false);
    } catch (const std::bad_alloc&) {
        return false;
    }
    bool found = false;
    int smallestDuplicate = count;
    std::size_t next = 0;
    for (int i = 0; i < count; ++i) {
        // Without scanAll the search ends at the first duplicate. That suits a mesh fresh from a
        // split, where the copies follow the originals: with 4 copying 0 and 5 copying 2, the loop
        // stops at 4 and remap is 0, 1, 2, 3, 0, 2.
        if (!scanAll && i >= smallestDuplicate) {
            break;
        }
        // A 0 can mean "not set" or "mapped to point 0"; the mapped flag tells the two apart.
        if (remap[i] == 0 && !mapped[i]) {
            remap[i] = i;
        }
        for (; next < pairs.size() && pairs[next].first == i; ++next) {
            const int j = pairs[next].second;
            // For equal points 0, 3 and 5 the pairs are (0, 3), (0, 5) and (3, 5); the last is
            // passed over, so 5 stays mapped to 0.
            if (!mapped[j]) {
                remap[j] = i;
                mapped[j] = true;
            }
            smallestDuplicate = std::min(smallestDuplicate, j);
            found = true;
        }
    }
    return found;
}

// Relies on the layout a split leaves: the copies lie together at the end, and a point serves at
// most one polygon vertex. Corners 0, 1, 2, 4, 5, 3 with remap 0, 1, 2, 3, 0, 2 become 0, 1, 2, 0,
// 2, 3, and the points from 4 on go.
void NZynMesh::MergeControlPoints(const NBlockArray<int>& remap) {
    const int count = std::min(GetControlPointsCount(), remap.GetCount());
    int first = -1;
    for (int j = 0; j < count; ++j) {
        if (remap[j] != j) {
            first = j;
            break;
        }
    }
    if (first < 0) {
        return;
    }
    const int vertexCount = polygonVertices.GetCount();
    NBlockArray<int> firstUse(256);
    NBlockArray<NZynVector4> merged(16);
    // Both work arrays are obtained before the mesh is touched, so a refusal here changes nothing.
    if (firstUse.SetCount(count) < 0 || merged.SetCount(vertexCount) < 0) {
        return;
    }
    for (int j = 0; j < count; ++j) {
        firstUse[j] = -1;
    }
    for (int k = 0; k < vertexCount; ++k) {
        const int c = polygonVertices[k];
        if (c >= 0 && c < count && firstUse[c] < 0) {
            firstUse[c] = k;
        }
    }
    NZynLayer* layer = Layer0();
    NZynLayerElementNormal* normals = layer != nullptr ? layer->GetNormals() : nullptr;
    const int normalCount = normals != nullptr ? normals->GetDirectArray().GetCount() : 0;
    for (int j = 0; j < count; ++j) {
        const int k = firstUse[j];
        if (k < 0) {
            continue;
        }
        if (j < normalCount) {
            // The normal moves from its control point's place to its polygon vertex's place, so
            // corners that share a point again keep their own normals.
            merged[k] = normals->GetDirectArray()[j];
        }
        polygonVertices[k] = remap[j];
    }
    if (normals != nullptr) {
        normals->GetDirectArray() = merged;
    }
    for (int i = 0; i < GetClusterCount(); ++i) {
        // Drops the pairs of the points about to be removed, among them those the split added.
        GetCluster(i)->KeepControlPointIndicesBelow(first);
    }
    // Comes after the polygon vertices were redirected, while the old indices still had their
    // points.
    ResizeControlPoints(first);
    for (int i = 0; i < GetShapeCount(); ++i) {
        NZynShape* shape = GetShape(i);
        // Only shortens: a shape with fewer points is not padded.
        if (shape->GetControlPointsCount() > first) {
            shape->ResizeControlPoints(first);
        }
        NZynLayer* shapeLayer = shape->GetLayer(0);
        NZynLayerElementNormal* shapeNormals = shapeLayer != nullptr ? shapeLayer->GetNormals() : nullptr;
        if (shapeNormals != nullptr && shapeNormals->GetDirectArray().GetCount() > first) {
            shapeNormals->GetDirectArray().SetCount(first);
        }
    }
    SetNormalsMappingMode(MeshMappingByPolygonVertex);
}

}  // namespace zyn
