// SceneExporter, skins: one cluster per active bone of each exported mesh, weighted as the host's bone
// falloff, limited ranges and weight maps give, and the mesh's own cluster for the weight no bone takes.
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "attributes/cluster.h"
#include "attributes/geometry.h"
#include "foundation/matrix.h"
#include "foundation/transformmatrix.h"
#include "plugin/lwsdkmanager.h"
#include "plugin/sceneexporter.h"
#include "scene/nodeattribute.h"

namespace zyn {

namespace {

constexpr const char* SkinStatusTitle = "ZYN Export Status: ";
// The %s is filled in by FindAndReplace with the bone's name, not by a printf-style call.
constexpr const char* WeightMapWarning = "Bones %s is weight map driven only, but can't find Weight map";
// The falloff type used when no bone below a mesh names one.
constexpr int DefaultFalloffType = 5;
constexpr int ClusterLinkNormalize = 0;

// Distance d raised to the power of a falloff type: 2 -> d^2, 3 -> d^4, ... 8 -> d^128; others d.
double falloffPower(int type, double d) {
    switch (type) {
    case 2:
        return d * d;
    case 3:
        return std::pow(d, 4);
    case 4:
        return std::pow(d, 8);
    case 5:
        return std::pow(d, 16);
    case 6:
        return std::pow(d, 32);
    case 7:
        return std::pow(d, 64);
    case 8:
        // At d = 0 the logarithm is minus infinity and the exponential brings it back to 0, so a
        // point lying on the bone needs no case of its own.
        return std::exp(128 * std::log(d));
    default:
        return d;
    }
}

// 1 inside the inner limit, 0 beyond the outer one, a smooth step squared between.
double rangeFactor(double d, double inner, double outer) {
    // Both limits are tested before the division, so equal limits give a hard edge and never a
    // division by zero.
    if (d <= inner) {
        return 1;
    }
    if (d >= outer) {
        return 0;
    }
    // With limits 1 and 3 and d = 2, x is 0.5, s is 0.25 - 0.75 + 1 = 0.5 and the factor is 0.25.
    const double x = (d - inner) / (outer - inner);
    const double s = 2 * x * x * x - 3 * x * x + 1;
    return s * s;
}

// Distance of a point to the segment from a to b.
double segmentDistance(const double p[3], const double a[3], const double b[3]) {
    double ab[3];
    double ap[3];
    double length2 = 0;
    double dot = 0;
    for (int i = 0; i < 3; ++i) {
        ab[i] = b[i] - a[i];
        ap[i] = p[i] - a[i];
        length2 += ab[i] * ab[i];
        dot += ab[i] * ap[i];
    }
    double closest[3] = {a[0], a[1], a[2]};
    // A bone of no length, or a point behind a, keeps a as the closest point. Past b, t is held at
    // 1: for a segment from (0,0,0) to (2,0,0) and the point (5,4,0), dot is 10 against a squared
    // length of 4, so b is closest and the distance is 5.
    if (length2 > 0 && dot > 0) {
        const double t = dot >= length2 ? 1 : dot / length2;
        for (int i = 0; i < 3; ++i) {
            closest[i] = a[i] + t * ab[i];
        }
    }
    double d2 = 0;
    for (int i = 0; i < 3; ++i) {
        const double e = p[i] - closest[i];
        d2 += e * e;
    }
    return std::sqrt(d2);
}

// The product of a bone's local rest matrix and those of its bone ancestors (the bone's first).
void restProduct(LwNode* node, double out[16]) {
    MatrixIdentity(out);
    for (NZynNode* n = node; n != nullptr;) {
        auto* lw = static_cast<LwNode*>(n);
        LwBoneRecord* record = lw->GetItemType() == LwItemBone ? lw->GetBoneRecord() : nullptr;
        if (record == nullptr) {
            break;
        }
        // The product goes to a separate matrix because out is also one of the factors.
        double next[16];
        MatrixIdentity(next);
        MatrixMultiply(next, record->localRestMatrix, out);
        MatrixCopyFull(out, next);
        n = n->GetParent();
    }
}

void identityTransforms(NZynCluster& cluster) {
    cluster.SetTransformTranslation(NZynVector4(0, 0, 0, 0));
    cluster.SetTransformRotation(NZynVector4(0, 0, 0, 0));
    cluster.SetTransformScaling(NZynVector4(1, 1, 1, 0));
}

} // namespace

// Needs boneNodes and meshNodes filled beforehand. The lookup from host item to node is rebuilt on
// each call, and linkSkin relies on it to find the bones of a mesh. The first mesh that fails ends
// the run, leaving the clusters of earlier meshes in place.
bool SceneExporter::LinkSkins() {
    boneByItem.clear();
    for (LwNode* bone : boneNodes) {
        // If two nodes carry the same item, try_emplace keeps the first.
        boneByItem.try_emplace(bone->GetItemId(), bone);
    }
    for (LwNode* node : meshNodes) {
        if (!linkSkin(node)) {
            return false;
        }
    }
    return true;
}

// Gives one falloff type for the whole mesh, which linkSkin applies to each of its bones. When the
// mesh is its own bone source the first bone decides, even if its type is 0, which falloffPower
// treats as plain distance. Otherwise the children of the item, not of the source, are searched
// for the first bone with a type other than 0.
int SceneExporter::meshFalloffType(LwItemId item, LwItemId source) {
    const LwItemInfo* items = services.items;
    if (source == item) {
        const LwItemId first = items->first(LwItemBone, source);
        return first != LwItemNone ? services.bones->falloffType(first) : 0;
    }
    // Depth first over the item's children; a bone ends its branch.
    std::vector<LwItemId> open;
    for (LwItemId child = items->firstChild(item); child != LwItemNone;
         child = items->nextChild(item, child)) {
        open.push_back(child);
    }
    // The vector serves as a stack read from its end, so children go in reversed: A, B, C is
    // stored as C, B, A and A is visited first. The children found further down are added the same
    // way.
    std::vector<LwItemId> ordered(open.rbegin(), open.rend());
    while (!ordered.empty()) {
        const LwItemId at = ordered.back();
        ordered.pop_back();
        if (items->type(at) == LwItemBone) {
            const int type = services.bones->falloffType(at);
            if (type != 0) {
                return type;
            }
            continue;
        }
        std::vector<LwItemId> children;
        for (LwItemId child = items->firstChild(at); child != LwItemNone;
             child = items->nextChild(at, child)) {
            children.push_back(child);
        }
        ordered.insert(ordered.end(), children.rbegin(), children.rend());
    }
    return DefaultFalloffType;
}

// Works in stages: collect the bones, fill their rest matrices, create clusters and read weight
// maps, then weigh each control point. Nodes without a mesh, NURBS or patch attribute count as
// success. False means a bone had no record or a cluster could not be created.
bool SceneExporter::linkSkin(LwNode* node) {
    NZynNodeAttribute* attribute = node->GetNodeAttribute();
    if (attribute == nullptr) {
        return true;
    }
    const int kind = attribute->GetAttributeType();
    if (kind != AttributeTypeMesh && kind != AttributeTypeNurb && kind != AttributeTypePatch) {
        return true;
    }
    auto* geometry = static_cast<NZynGeometry*>(attribute);
    const LwItemId item = node->GetItemId();
    // May be null, in which case no weight map is looked up. Otherwise it has to be destroyed on
    // each way out, the early failures included.
    LwMeshInfo* mesh = services.objects->meshInfo(item, 0);
    const LwItemId source = services.objects->boneSource(item);

    // Working data for one bone during one mesh. The record it points to belongs to the bone node
    // and is overwritten for each mesh that uses the bone, so its cluster, segment and mesh rest
    // matrix hold only for the mesh in hand.
    struct Bone {
        LwItemId item;
        LwNode* node;
        LwBoneRecord* record;
        bool active;
        bool namesMap;                // the bone names a weight map
        bool hasMap;                  // and the mesh has it
        std::vector<float> mapValues; // per control point; 0 where the map holds none
        bool warned;
    };
    std::vector<Bone> bones;
    for (LwItemId bone = services.items->first(LwItemBone, source); bone != LwItemNone;
         bone = services.items->next(bone)) {
        const auto found = boneByItem.find(bone);
        if (found == boneByItem.end()) {
            // The list ends at the first host bone that has no node in boneByItem; bones after it
            // are not collected.
            break;
        }
        bones.push_back({bone, found->second, nullptr, false, false, false, {}, false});
    }
    const int falloff = meshFalloffType(item, source);
    for (Bone& bone : bones) {
        bone.record = bone.node->GetBoneRecord();
        if (bone.record == nullptr) {
            if (mesh != nullptr) {
                mesh->destroy(mesh);
            }
            return false;
        }
        MatrixIdentity(bone.record->localRestMatrix);
        MatrixSetTranslationRotation(bone.record->localRestMatrix, bone.record->restPosition,
                                     bone.record->restRotation);
    }
    // The bones' products end at their object; the bone source is an object, whose own rest product is the
    // identity, so the products are already in its space.
    const PointIdList& pointIds = node->GetPointIds();
    const int pointCount = geometry->GetControlPointsCount();
    for (Bone& bone : bones) {
        LwBoneRecord& record = *bone.record;
        restProduct(bone.node, record.meshRestMatrix);
        // Cleared before the active test, so that an inactive bone does not keep the cluster of a
        // mesh handled earlier.
        record.cluster = nullptr;
        bone.active = (record.boneFlags & LwBoneActive) != 0;
        if (!bone.active) {
            continue;
        }
        NZynCluster* cluster = manager->CreateCluster();
        if (cluster == nullptr) {
            if (mesh != nullptr) {
                mesh->destroy(mesh);
            }
            return false;
        }
        cluster->Reset();
        cluster->SetLink(bone.node);
        cluster->SetLinkMode(ClusterLinkNormalize);
        NZynMatrix link;
        link = record.meshRestMatrix;
        cluster->SetTransformLinkMatrix(link);
        identityTransforms(*cluster);
        for (int i = 0; i < 3; ++i) {
            // The segment starts at the matrix's translation, elements 12 to 14, and runs
            // limbLength along its first row. A translation of (1,0,0), a first row of (0,1,0) and
            // a length of 2 put the end at (1,2,0).
            record.segmentStart[i] = record.meshRestMatrix[12 + i];
            record.segmentEnd[i] = record.segmentStart[i] + record.meshRestMatrix[i] * record.limbLength;
        }
        geometry->AddCluster(cluster);
        record.cluster = cluster;
        // The bone's weight map, read once for every control point.
        const char* mapName = services.bones->weightMap(bone.item);
        bone.namesMap = mapName != nullptr;
        const LwVMapId map =
            mapName != nullptr && mesh != nullptr ? mesh->pointVLookup(mesh, LwMapWeight, mapName) : nullptr;
        if (map != nullptr) {
            bone.hasMap = true;
            // A negative count is taken as 0, since converting it to size_t would ask for a huge
            // array.
            bone.mapValues.assign(size_t(pointCount > 0 ? pointCount : 0), 0.0f);
            // pointVGet reads from the map selected last, so the selection has to come before the
            // loop.
            mesh->pointVSelect(mesh, map);
            // Bounded by both counts; control points without a point id keep the value 0.
            for (int m = 0; m < pointCount && size_t(m) < pointIds.size(); ++m) {
                float value = 0;
                if (mesh->pointVGet(mesh, pointIds[size_t(m)], &value) != 0) {
                    bone.mapValues[size_t(m)] = value;
                }
            }
        }
    }
    // The map values are copied by now, so the host's mesh can go. The failure return further down
    // therefore has nothing to destroy.
    if (mesh != nullptr) {
        mesh->destroy(mesh);
    }

    // Where a cluster gets a pair at nearly every point, its arrays are sized for all of them once instead of
    // growing step by step: with no limited range an unlimited bone without a weight map weighs every point,
    // and with no active bone the mesh's own cluster takes every point. The room left over goes back below.
    bool anyActive = false;
    bool anyLimited = false;
    for (const Bone& bone : bones) {
        anyActive = anyActive || bone.active;
        anyLimited = anyLimited || (bone.active && (bone.record->boneFlags & LwBoneLimitedRange) != 0);
    }
    std::vector<NZynCluster*> reserved;
    if (!anyLimited) {
        for (const Bone& bone : bones) {
            // The active test has to come first, as an inactive bone has a null cluster. A
            // strength of 0 would never yield a pair.
            if (bone.active && !bone.namesMap && bone.record->strength != 0 &&
                bone.record->cluster->ReserveControlPointIndices(pointCount)) {
                reserved.push_back(bone.record->cluster);
            }
        }
    }

    NZynCluster* own = nullptr;
    const NZynVector4* points = geometry->GetControlPoints();
    // Shared by all points: the first pass rewrites the slots of active bones at each point, and
    // the slots of inactive bones are never read.
    std::vector<double> raw(bones.size());
    std::vector<double> range(bones.size());
    for (int m = 0; m < pointCount; ++m) {
        const double p[3] = {points[m][0], points[m][1], points[m][2]};
        double limitedRange = 0; // R
        double full = 0;         // F
        double partial = 0;      // Q
        double unlimited = 0;    // U
        for (size_t b = 0; b < bones.size(); ++b) {
            const Bone& bone = bones[b];
            if (!bone.active) {
                continue;
            }
            const LwBoneRecord& record = *bone.record;
            const double d = segmentDistance(p, record.segmentStart, record.segmentEnd);
            const double strength = (record.boneFlags & LwBoneScaleStrength) != 0
                                        ? record.strength * record.limbLength
                                        : record.strength;
            // The added 1 keeps the divisor at 1 or more, so a point on the bone gets the full
            // strength. With type 2, strength 10 and d = 3 the raw weight is 10 / (9 + 1) = 1.
            const double power = falloffPower(falloff, d) + 1;
            if ((record.boneFlags & LwBoneLimitedRange) != 0) {
                const double r = rangeFactor(d, record.innerLimit, record.outerLimit);
                range[b] = r;
                raw[b] = strength * r / power;
                limitedRange += r;
                (r == 1 ? full : partial) += raw[b];
            } else {
                range[b] = 0;
                raw[b] = strength / power;
                unlimited += raw[b];
            }
        }
        // A second pass is needed because each share is divided by sums that are complete only
        // after all bones were measured.
        for (size_t b = 0; b < bones.size(); ++b) {
            Bone& bone = bones[b];
            if (!bone.active) {
                continue;
            }
            const LwBoneRecord& record = *bone.record;
            const bool mapOnly = (record.boneFlags & LwBoneWeightMapOnly) != 0;
            // The flag lives in Bone, which is built anew for each mesh, so the same bone can be
            // reported again for another mesh.
            if (!bone.namesMap && mapOnly && !bone.warned) {
                // Said once for the bone and mesh.
                NString text(WeightMapWarning);
                text.FindAndReplace("%s", bone.node->GetNameWithoutPrefix().Buffer());
                services.messages->warning(SkinStatusTitle, text.Buffer());
                bone.warned = true;
            }
            double g = 0;
            if ((record.boneFlags & LwBoneLimitedRange) != 0) {
                if (full > 0) {
                    // Bones whose inner limit holds the point share it alone: raw weights 3 and 1
                    // become 0.75 and 0.25, and bones in their fading zone get 0. The test for 1
                    // must match the one that fed full in the first pass.
                    g = range[b] == 1 ? raw[b] / full : 0;
                } else if (partial > 0) {
                    g = raw[b] / partial;
                    if (unlimited == 0) {
                        // With no unlimited bone the shares are scaled by the summed range
                        // factors, leaving the rest to the mesh's own cluster. A single bone with
                        // factor 0.25 gets 0.25 and the mesh 0.75.
                        g *= limitedRange;
                    }
                }
            } else if (unlimited > 0 && limitedRange < 1) {
                // Unlimited bones split what the range factors leave over. Two factors of 0.6 add
                // up to 1.2, and then they get nothing.
                g = raw[b] / unlimited * (1 - limitedRange);
            }
            if (bone.hasMap) {
                const double value = bone.mapValues[size_t(m)];
                // A map-only bone takes the map value as its weight; for others the value scales
                // the falloff share.
                g = mapOnly ? value : g * value;
            }
            // Drops zero weights and also negative ones, which a weight map can hold.
            if (g > 0) {
                record.cluster->AddControlPointIndex(m, g);
            }
        }
        if (unlimited == 0 && limitedRange < 1) {
            // Created at the first point that needs it, so a mesh whose bones take every point
            // gets no such cluster. With no active bone both sums are 0 and each point gets weight
            // 1 here.
            if (own == nullptr) {
                own = manager->CreateCluster();
                if (own == nullptr) {
                    return false;
                }
                own->Reset();
                own->SetLink(node);
                own->SetLinkMode(ClusterLinkNormalize);
                identityTransforms(*own);
                // The link transform is the identity as well, whereas a bone's cluster takes it
                // from the rest product.
                own->SetTransformLinkTranslation(NZynVector4(0, 0, 0, 0));
                own->SetTransformLinkRotation(NZynVector4(0, 0, 0, 0));
                own->SetTransformLinkScaling(NZynVector4(1, 1, 1, 0));
                geometry->AddCluster(own);
                if (!anyActive && own->ReserveControlPointIndices(pointCount - m)) {
                    reserved.push_back(own);
                }
            }
            own->AddControlPointIndex(m, 1 - limitedRange);
        }
    }
    for (NZynCluster* cluster : reserved) {
        cluster->ReleaseUnusedControlPointRoom();
    }
    return true;
}

} // namespace zyn
