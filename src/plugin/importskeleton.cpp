// SceneImporter: the skeleton operations offered beside the run: splitting branching bones, limb types,
// skin clusters rebound to split bones and destination pivots, pivot states, and the re-orientation of
// skeleton nodes toward their children.
#include "animation/fcurve.h"
#include "animation/fcurvefiltermatrix.h"
#include "attributes/cluster.h"
#include "attributes/geometry.h"
#include "attributes/skeleton.h"
#include "foundation/kinematics.h"
#include "foundation/transformmatrix.h"
#include "plugin/sceneimporter.h"
#include "scene/node.h"
#include "scene/nodeattribute.h"
#include "scene/objectmanager.h"
#include "scene/takenode.h"

#include <cmath>
#include <string>
#include <utility>

namespace zyn {

namespace {

NZynSkeleton* SkeletonOf(NZynNode* node) {
    NZynNodeAttribute* attribute = node->GetNodeAttribute();
    return attribute != nullptr && attribute->GetAttributeType() == AttributeTypeSkeleton
               ? static_cast<NZynSkeleton*>(attribute)
               : nullptr;
}

NZynGeometry* GeometryOf(NZynNode* node) {
    NZynNodeAttribute* attribute = node->GetNodeAttribute();
    if (attribute == nullptr) {
        return nullptr;
    }
    const int type = attribute->GetAttributeType();
    return type == AttributeTypeMesh || type == AttributeTypeNurb || type == AttributeTypePatch
               ? static_cast<NZynGeometry*>(attribute)
               : nullptr;
}

// Visits the subtree, parents before children, without recursion and down to the importer's depth limit;
// the visit may change the node's children, which are read after it.
template <class Visit> void WalkSkeletonTree(NZynNode* top, Visit&& visit) {
    if (top == nullptr) {
        return;
    }
    std::vector<std::pair<NZynNode*, int>> stack{{top, 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        visit(node);
        if (depth >= SceneImporter::MaxTreeDepth) {
            continue;
        }
        for (int i = node->GetChildCount() - 1; i >= 0; --i) {
            if (NZynNode* child = node->GetChild(i)) {
                stack.emplace_back(child, depth + 1);
            }
        }
    }
}

const NZynVector4 NoTranslation(0, 0, 0, 0);
const NZynVector4 UnitScaling(1, 1, 1, 0);

// The rotation (Euler XYZ degrees) as a matrix of the layout the converters take.
void RotationMatrixOf(const NZynVector4& angles, double* out) {
    const NZynMatrix m(NoTranslation, angles, UnitScaling);
    for (int i = 0; i < 16; ++i) {
        out[i] = static_cast<const double*>(m)[i];
    }
}

// A converter with the re-orientation's settings: one frame at 30 per second, the last key on the stop
// time, unrolled rotations, constant keys reduced, translations left alone.
void SetUpOrientConverter(NFCurveFilterMatrixConverter& converter) {
    converter.Reset();
    NTime period;
    period.SetSecondDouble(1.0 / 30.0);
    converter.SetResamplingPeriod(period);
    converter.SetLastKeyOnStopTime(true);
    converter.SetApplyUnroll(true);
    converter.SetApplyConstantKeyReducer(true);
    converter.SetConvertTranslation(false);
}

// Runs a converter over the transform of every take of the node.
void ConvertEveryTake(NZynNode* node, NFCurveFilterMatrixConverter& converter) {
    for (int t = 0; t < node->GetTakeNodeCount(); ++t) {
        NZynTakeNode* take = node->GetTakeNode(t);
        if (take != nullptr && take->GetRootCurveNode() != nullptr) {
            converter.Apply(*take->GetRootCurveNode(), true);
        }
    }
}

// The children's offsets held fixed: translation keys dropped, the default turned into the new frame.
void SetTranslationDefaults(NZynNode* node, const NZynVector4& value) {
    node->SetDefaultT(value);
    for (int t = 0; t < node->GetTakeNodeCount(); ++t) {
        NZynTakeNode* take = node->GetTakeNode(t);
        if (take == nullptr) {
            continue;
        }
        NFCurve* curves[3] = {take->GetTranslationX(), take->GetTranslationY(), take->GetTranslationZ()};
        for (int axis = 0; axis < 3; ++axis) {
            if (curves[axis] != nullptr) {
                curves[axis]->KeyClear();
                curves[axis]->SetValue(static_cast<float>(value[axis]));
            }
        }
    }
}

} // namespace

void SceneImporter::SplitBranchingBones(NZynNode* top, NZynObjectManager* objects) {
    if (objects == nullptr) {
        return;
    }
    WalkSkeletonTree(top, [&](NZynNode* node) {
        const int childCount = node->GetChildCount();
        for (int i = 0; i < childCount; ++i) {
            NZynNode* bone = node->GetChild(i);
            const int branches = bone != nullptr && SkeletonOf(bone) != nullptr ? bone->GetChildCount() : 0;
            if (branches < 2) {
                continue;
            }
            NString base(bone->GetName());
            StripKindPrefix(base);
            SplitBone record;
            record.bone = bone;
            for (int j = 0; j < branches - 1; ++j) {
                NString working(base);
                working += "__";
                NZynNode* copy = objects->CreateNode(working);
                if (copy == nullptr) {
                    break;
                }
                copy->Copy(*bone);
                // The copy's name: "<bone>_<j>", the number raised while the scene has that name.
                for (int number = j;; ++number) {
                    NString name(base);
                    name += "_";
                    name += number;
                    if (objects->FindNodeByName(name, 0) == nullptr) {
                        copy->SetName(name);
                        break;
                    }
                }
                copy->AddChild(bone->GetChild(0));
                node->AddChild(copy);
                record.copies.push_back(copy);
            }
            splitBones.push_back(std::move(record));
        }
    });
}

void SceneImporter::SetLimbTypes(NZynNode* top) {
    WalkSkeletonTree(top, [](NZynNode* node) {
        for (int i = 0; i < node->GetChildCount(); ++i) {
            NZynNode* child = node->GetChild(i);
            NZynSkeleton* skeleton = child != nullptr ? SkeletonOf(child) : nullptr;
            if (skeleton == nullptr) {
                continue;
            }
            double length = 0;
            if (NZynNode* first = child->GetChild(0)) {
                NZynVector4 offset(0, 0, 0, 0);
                first->GetDefaultT(offset);
                length = offset.Length();
            }
            skeleton->SetSkeletonType(NZynSkeleton::SkeletonLimb);
            skeleton->SetLimbLength(length);
            // Attached again, so that the node's takes carry the channels of a limb.
            child->SetNodeAttribute(nullptr);
            child->SetNodeAttribute(skeleton);
        }
    });
}

void SceneImporter::RebindSkins(NZynNode* top, NZynObjectManager* objects) {
    WalkSkeletonTree(top, [&](NZynNode* node) {
        NZynGeometry* geometry = GeometryOf(node);
        if (geometry == nullptr) {
            return;
        }
        const int clusterCount = geometry->GetClusterCount();
        for (int c = 0; c < clusterCount; ++c) {
            NZynCluster* cluster = geometry->GetCluster(c);
            NZynNode* link = cluster != nullptr ? cluster->GetLink() : nullptr;
            if (link == nullptr) {
                continue;
            }
            // The bind rotation of the link in the frame its destination pivots give it.
            const NZynMatrix combined =
                NZynMatrix(NoTranslation, cluster->GetTransformLinkRotation(), UnitScaling) *
                NZynMatrix(NoTranslation, link->GetPostRotation(1), UnitScaling);
            cluster->SetTransformLinkRotation(combined.GetR());

            const SplitBone* split = nullptr;
            for (const SplitBone& record : splitBones) {
                if (record.bone == link) {
                    split = &record;
                    break;
                }
            }
            if (split == nullptr || objects == nullptr) {
                continue;
            }
            // The bone's weights are shared by the bone and its copies.
            const int shares = int(split->copies.size()) + 1;
            double* weights = cluster->GetControlPointWeights();
            for (int k = 0; k < cluster->GetControlPointIndicesCount(); ++k) {
                weights[k] /= shares;
            }
            for (NZynNode* copy : split->copies) {
                NZynCluster* twin = objects->CreateCluster();
                if (twin == nullptr) {
                    break;
                }
                twin->SetLink(copy);
                twin->SetLinkMode(cluster->GetLinkMode());
                twin->SetAssociateModel(cluster->GetAssociateModel());
                twin->SetTransformMatrix(cluster->GetTransformMatrix());
                twin->SetTransformLinkMatrix(cluster->GetTransformLinkMatrix());
                twin->SetTransformAssociateModelMatrix(cluster->GetTransformAssociateModelMatrix());
                const int* indices = cluster->GetControlPointIndices();
                for (int k = 0; k < cluster->GetControlPointIndicesCount(); ++k) {
                    twin->AddControlPointIndex(indices[k], weights[k]);
                }
                geometry->AddCluster(twin);
            }
        }
    });
}

void SceneImporter::SetPivotStatesActiveReference(NZynNode* top) {
    WalkSkeletonTree(top, [](NZynNode* node) {
        node->SetPivotState(0, 0);
        node->SetPivotState(1, 1);
    });
}

void SceneImporter::SetPivotStatesReference(NZynNode* top) {
    WalkSkeletonTree(top, [](NZynNode* node) {
        node->SetPivotState(0, 1);
        node->SetPivotState(1, 1);
    });
}

void SceneImporter::OrientSkeletonsToChildren(NZynNode* top) {
    WalkSkeletonTree(top, [](NZynNode* node) {
        NZynNode* first = SkeletonOf(node) != nullptr ? node->GetChild(0) : nullptr;
        if (first == nullptr) {
            return;
        }
        NZynVector4 toward(0, 0, 0, 0);
        first->GetDefaultT(toward);
        if (toward.Length() < 1e-9) {
            return;
        }
        // q turns the node's X axis onto its first child: the node's frame becomes q x frame, and each
        // child's offset and rotation are expressed in that frame.
        NZynVector4 q(0, 0, 0, 0);
        RotationFromDirections(NZynVector4(0, 0, 0, 0), NZynVector4(1, 0, 0, 0), toward, q);
        const NZynMatrix turn(NoTranslation, q, UnitScaling);
        const NZynMatrix back = turn.Inverse();

        NZynVector4 t(0, 0, 0, 0), r(0, 0, 0, 0), s(1, 1, 1, 0);
        node->GetDefaultT(t);
        node->GetDefaultR(r);
        node->GetDefaultS(s);
        NFCurveFilterMatrixConverter converter;
        SetUpOrientConverter(converter);
        double matrix[16];
        RotationMatrixOf(q, matrix);
        // Entry 7 comes first in the chain: the destination reads q^-1 x new = old, so new = q x old.
        NZynMatrix inverse = back;
        for (int i = 0; i < 16; ++i) {
            matrix[i] = static_cast<const double*>(inverse)[i];
        }
        converter.SetDestinationMatrix(7, matrix);
        ConvertEveryTake(node, converter);
        const NZynMatrix turned = NZynMatrix(t, r, s) * turn;
        node->SetDefaultR(turned.GetR());

        for (int i = 0; i < node->GetChildCount(); ++i) {
            NZynNode* child = node->GetChild(i);
            NZynVector4 ct(0, 0, 0, 0), cr(0, 0, 0, 0), cs(1, 1, 1, 0);
            child->GetDefaultT(ct);
            child->GetDefaultR(cr);
            child->GetDefaultS(cs);
            NFCurveFilterMatrixConverter compensation;
            SetUpOrientConverter(compensation);
            // Entry 0 comes last: new x q = old, so new = old x q^-1.
            RotationMatrixOf(q, matrix);
            compensation.SetDestinationMatrix(0, matrix);
            ConvertEveryTake(child, compensation);
            const NZynMatrix kept = back * NZynMatrix(ct, cr, cs);
            child->SetDefaultR(kept.GetR());
            SetTranslationDefaults(child, kept.GetT());
        }
    });
}

} // namespace zyn
