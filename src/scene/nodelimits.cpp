// The limit blocks of a node, their operations and the derivation of the Auto limits from the node's
// default-take matrices.
#include "scene/nodelimits.h"

#include "attributes/geometry.h"

#include <cmath>

#include "attributes/skeleton.h"
#include "foundation/kinematics.h"
#include "foundation/matrix.h"
#include "foundation/transformmatrix.h"
#include "scene/node.h"

namespace zyn {

// Stores a node's translation, rotation and scaling limits and, for the types in Auto mode,
// derives them from the node's default-take matrices. Translation and scaling keep their values in
// the blocks here, while the rotation default, axis and type are read from and written to the
// owning node's pivot set 0, so without a node they read as fixed defaults and writes to them are
// dropped. UpdateFromNode drives the derivation: it takes a direction from GetBoneAxis, builds a
// rotation frame around it, turns that into Euler angles and stores the results through the
// ordinary setters. The per-axis flags take no part in this, so deriving a limit does not switch
// it on.
void NZynLimits::SetMinActive(bool x, bool y, bool z) {
    minXActive = x;
    minYActive = y;
    minZActive = z;
}

void NZynLimits::SetMaxActive(bool x, bool y, bool z) {
    maxXActive = x;
    maxYActive = y;
    maxZActive = z;
}

void NZynLimits::GetMinActive(bool& x, bool& y, bool& z) const {
    x = minXActive;
    y = minYActive;
    z = minZActive;
}

void NZynLimits::GetMaxActive(bool& x, bool& y, bool& z) const {
    x = maxXActive;
    y = maxYActive;
    z = maxZActive;
}

bool NZynLimits::IsActive() const {
    return minXActive || minYActive || minZActive || maxXActive || maxYActive || maxZActive;
}

// Built once, on the first call, with a null node; the const reference keeps callers from changing
// values that many nodes share.
const NZynNodeLimits& NZynNodeLimits::Defaults() {
    static const NZynNodeLimits defaults(nullptr);
    return defaults;
}

NZynLimits* NZynNodeLimits::GetBlock(int type) {
    // The const overload holds the only switch over the types. Casting const away is sound because
    // this overload runs on a non-const object.
    return const_cast<NZynLimits*>(static_cast<const NZynNodeLimits*>(this)->GetBlock(type));
}

const NZynLimits* NZynNodeLimits::GetBlock(int type) const {
    switch (type) {
    case LimitTypeTranslation:
        return &translation;
    case LimitTypeRotation:
        return &rotation;
    case LimitTypeScaling:
        return &scaling;
    default:
        return nullptr;
    }
}

// Auto is the inverse of the active flag, and the flags start false, so a new object is in Auto
// mode for all three types.
void NZynNodeLimits::SetAuto(int type, bool automatic) {
    switch (type) {
    case LimitTypeTranslation:
        translationActive = !automatic;
        break;
    case LimitTypeRotation:
        rotationActive = !automatic;
        // Going back to Auto leaves the node's flag as it is. SetRotationActive changes the active
        // flag alone, without this step.
        if (!automatic && node != nullptr) {
            node->SetRotationSpaceForLimitOnly(0, true);
        }
        break;
    case LimitTypeScaling:
        scalingActive = !automatic;
        break;
    default:
        break;
    }
}

bool NZynNodeLimits::GetAuto(int type) const {
    switch (type) {
    case LimitTypeTranslation:
        return !translationActive;
    case LimitTypeRotation:
        return !rotationActive;
    case LimitTypeScaling:
        return !scalingActive;
    default:
        return true;
    }
}

void NZynNodeLimits::SetEnable(int type, bool enable) {
    NZynLimits* block = GetBlock(type);
    // IsActive is true as soon as one flag is set, so a partly enabled block counts as enabled:
    // with only minXActive set, enabling changes nothing and the other five stay false, while
    // disabling clears it.
    if (block != nullptr && block->IsActive() != enable) {
        block->SetMinActive(enable, enable, enable);
        block->SetMaxActive(enable, enable, enable);
    }
}

bool NZynNodeLimits::GetEnable(int type) const {
    const NZynLimits* block = GetBlock(type);
    return block != nullptr && block->IsActive();
}

// For rotation only the node's pre-rotation changes; the rotation block's minimum and maximum keep
// their values and are reached through SetMin and SetMax.
void NZynNodeLimits::SetDefault(int type, const NZynVector4& value) {
    if (type == LimitTypeRotation) {
        if (node != nullptr) {
            node->SetPreRotation(0, value);
        }
    } else if (NZynLimits* block = GetBlock(type)) {
        block->minimum = value;
        block->maximum = value;
    }
}

NZynVector4 NZynNodeLimits::GetDefault(int type) const {
    if (type == LimitTypeRotation) {
        return node != nullptr ? node->ReadPivotSet(0).preRotation : NZynVector4(0.0, 0.0, 0.0, 0.0);
    }
    const NZynLimits* block = GetBlock(type);
    // SetDefault writes the same value to both ends, so the minimum stands for it; after a
    // separate SetMin this returns that new minimum, and a separate SetMax does not show here.
    return block != nullptr ? block->minimum : NZynVector4(0.0, 0.0, 0.0, 0.0);
}

void NZynNodeLimits::SetMin(int type, const NZynVector4& value) {
    if (NZynLimits* block = GetBlock(type)) {
        block->minimum = value;
    }
}

NZynVector4 NZynNodeLimits::GetMin(int type) const {
    const NZynLimits* block = GetBlock(type);
    return block != nullptr ? block->minimum : NZynVector4(0.0, 0.0, 0.0, 0.0);
}

void NZynNodeLimits::SetMax(int type, const NZynVector4& value) {
    if (NZynLimits* block = GetBlock(type)) {
        block->maximum = value;
    }
}

NZynVector4 NZynNodeLimits::GetMax(int type) const {
    const NZynLimits* block = GetBlock(type);
    return block != nullptr ? block->maximum : NZynVector4(0.0, 0.0, 0.0, 0.0);
}

void NZynNodeLimits::SetRotationType(bool euler) {
    if (node != nullptr) {
        node->SetRotationOrder(0, euler ? RotationOrderEulerXYZ : RotationOrderSphericXYZ);
    }
}

bool NZynNodeLimits::GetRotationType() const {
    // This start value is the answer when there is no node: Euler.
    int order = RotationOrderEulerXYZ;
    if (node != nullptr) {
        node->GetRotationOrder(0, order);
    }
    // Any order but Spheric XYZ reads as Euler, so passing this result back to SetRotationType
    // replaces another Euler order with Euler XYZ.
    return order != RotationOrderSphericXYZ;
}

bool NZynNodeLimits::GetRotationClampType() const {
    return !GetRotationType();
}

void NZynNodeLimits::SetRotationAxis(const NZynVector4& value) {
    if (node != nullptr) {
        node->SetPostRotation(0, value);
    }
}

NZynVector4 NZynNodeLimits::GetRotationAxis() const {
    return node != nullptr ? node->ReadPivotSet(0).postRotation : NZynVector4(0.0, 0.0, 0.0, 0.0);
}

namespace {

NZynVector4 MatrixRow(const double* m, int row) {
    // Matrices are four doubles to a row with the translation in row 3, so row 3 reads elements
    // 12, 13 and 14. The fourth component is zeroed, not copied.
    return NZynVector4(m[4 * row], m[4 * row + 1], m[4 * row + 2], 0.0);
}

void SetRow(double* m, int row, const NZynVector4& v) {
    for (int i = 0; i < 3; ++i) {
        m[4 * row + i] = v[i];
    }
}

// Euler angles of a rotation matrix in degrees, the poles taken at |g02| >= 0.999999.
NZynVector4 EulerOf(const double* g) {
    double x;
    double y;
    double z = 0.0;
    // Near a pole x and z turn about the same axis, so z stays 0 and x takes the whole turn: g[2]
    // = 1 with g[8] = -1 and g[9] = 0 gives (0, -90, 0). Taking the poles first also keeps
    // rounding slightly beyond 1 away from asin, which would return NaN.
    if (g[2] >= 0.999999) {
        x = std::atan2(-g[9], -g[8]);
        y = -90.0 / DegreesPerRadian;
    } else if (g[2] <= -0.999999) {
        x = std::atan2(g[4], g[5]);
        y = 90.0 / DegreesPerRadian;
    } else {
        x = std::atan2(g[6], g[10]);
        y = -std::asin(g[2]);
        z = std::atan2(g[1], g[0]);
    }
    return NZynVector4(x * DegreesPerRadian, y * DegreesPerRadian, z * DegreesPerRadian, 0.0);
}

// Rows 0 to 2 divided by their lengths (a zero row stays).
void NormalizeAxes(double* m) {
    for (int row = 0; row < 3; ++row) {
        const double length = MatrixRow(m, row).Length();
        if (length > 0.0) {
            for (int i = 0; i < 3; ++i) {
                m[4 * row + i] /= length;
            }
        }
    }
}

} // namespace

NZynVector4 NZynNodeLimits::GetBoneAxis(NZynNode* node) {
    const NZynVector4 zero(0.0, 0.0, 0.0, 0.0);
    if (node == nullptr) {
        return zero;
    }
    // Each child competes in Overall and in at most one further group, and each group keeps its
    // longest translation. GroupCount doubles as "no group", so it must be ruled out before it is
    // used as an index.
    enum Group { Overall, Plain, Marker, Limb, Root, GroupCount };
    NZynVector4 kept[GroupCount] = {zero, zero, zero, zero, zero};
    double length[GroupCount] = {0.0, 0.0, 0.0, 0.0, 0.0};
    // The group of a skeleton: limbs (any type but root) or roots; none for another class.
    auto skeletonGroup = [](NZynNodeAttribute* attribute) {
        const auto* skeleton = dynamic_cast<NZynSkeleton*>(attribute);
        if (skeleton == nullptr) {
            return GroupCount;
        }
        return skeleton->GetSkeletonType() != NZynSkeleton::SkeletonRoot ? Limb : Root;
    };
    auto keep = [&](int group, const NZynVector4& t, double l) {
        // The strict comparison keeps the first of equally long translations and never accepts a
        // zero one, so a length of 0 means the group found nothing.
        if (l > length[group]) {
            kept[group] = t;
            length[group] = l;
        }
    };
    for (int i = 0; i < node->GetChildCount(); ++i) {
        NZynNode* child = node->GetChild(i);
        if (child == nullptr) {
            continue;
        }
        const NZynVector4 t = MatrixRow(child->GetDefaultLocalMatrix(), 3);
        const double l = t.Length();
        keep(Overall, t, l);
        NZynNodeAttribute* attribute = child->GetNodeAttribute();
        if (attribute == nullptr) {
            keep(Plain, t, l);
        } else if (attribute->GetAttributeType() == AttributeTypeMarker) {
            keep(Marker, t, l);
        } else if (attribute->GetAttributeType() == AttributeTypeSkeleton) {
            const int group = skeletonGroup(attribute);
            if (group != GroupCount) {
                keep(group, t, l);
            }
        }
    }
    NZynNodeAttribute* own = node->GetNodeAttribute();
    const int group = own == nullptr                                     ? Plain
                      : own->GetAttributeType() == AttributeTypeMarker   ? Marker
                      : own->GetAttributeType() == AttributeTypeSkeleton ? skeletonGroup(own)
                                                                         : GroupCount;
    // Children of the node's own kind win over longer ones of other kinds: a limb with a limb
    // child at (0, 5, 0) and a marker child at (9, 0, 0) gets (0, 5, 0). A root with only limb
    // children finds its group empty and falls through to Overall.
    if (group != GroupCount && length[group] > 0.0) {
        return kept[group];
    }
    if (length[Overall] > 0.0) {
        return kept[Overall];
    }
    // No child gives a direction: the geometry's control point farthest from the origin, the first of equal
    // lengths.
    const NZynGeometry* geometry = AsGeometry(own);
    const NZynVector4* points = geometry != nullptr ? geometry->GetControlPoints() : nullptr;
    NZynVector4 farthest = zero;
    double farthestLength = 0.0;
    for (int i = 0; points != nullptr && i < geometry->GetControlPointsCount(); ++i) {
        const double l = points[i].Length();
        if (l > farthestLength) {
            farthest = points[i];
            farthestLength = l;
        }
    }
    return farthest;
}

void NZynNodeLimits::UpdateFromNode(NZynNode* source) {
    // Without a parent there is no frame to measure against, and with all three types active
    // nothing is left to derive, so the matrices are not asked for.
    if (source == nullptr || source->GetParent() == nullptr ||
        (translationActive && rotationActive && scalingActive)) {
        return;
    }
    UpdateFromNode(source, source->GetDefaultGlobalMatrix(), source->GetParent()->GetDefaultGlobalMatrix());
}

// The matrices are read from source, but the rotation results go to the node this object holds, so
// the two need to be the same node for the limits to describe it.
void NZynNodeLimits::UpdateFromNode(NZynNode* source, const NZynMatrix& global,
                                    const NZynMatrix& parentGlobal) {
    if (source == nullptr || source->GetParent() == nullptr ||
        (translationActive && rotationActive && scalingActive)) {
        return;
    }
    // Held by value, so the scaling step still reads the matrix as it was before the rotation step
    // writes to the node's pivot set.
    const NZynMatrix local = source->GetDefaultLocalMatrix();

    if (!translationActive) {
        SetDefault(LimitTypeTranslation, MatrixRow(local, 3));
    }
    if (!rotationActive) {
        const NZynVector4 w = GetBoneAxis(source);
        const double a = w.Length();
        const NZynVector4 d = MatrixRow(global, 3) - MatrixRow(parentGlobal, 3);
        const double c = d.Length();
        NZynMatrix dm = global;
        NZynMatrix em = parentGlobal;
        // Scale has to go before the products below, where a transpose stands in for an inverse;
        // that holds only for rows of unit length at right angles.
        NormalizeAxes(dm);
        NormalizeAxes(em);
        NZynMatrix f;
        // This stays the frame when the bone axis is zero; the pre-rotation is then the node's
        // rotation relative to its parent and the rotation axis comes out as zero angles.
        CopyMatrix3x3(f, dm);
        if (a > 0.0) {
            double n[3];
            NZynVector4 unit = w / a;
            RotateVectorByMatrix(n, dm, &unit[0]);
            const NZynVector4 nv(n[0], n[1], n[2], 0.0);
            bool built = false;
            if (c > 0.0) {
                // The cross product is zero when the bone lies along the line from the parent,
                // which leaves no plane to build on. Otherwise, with d / c = (1, 0, 0) and nv =
                // (0, 1, 0), row 2 is (0, 0, 1) and row 1 is (-1, 0, 0), a right-handed frame
                // whose first axis is the bone.
                const NZynVector4 x = (d / c).CrossProduct(nv);
                const double b = x.Length();
                if (b > 0.0) {
                    const NZynVector4 row2 = x / b;
                    SetRow(f, 0, nv);
                    SetRow(f, 2, row2);
                    SetRow(f, 1, row2.CrossProduct(nv));
                    built = true;
                }
            }
            // Reached when node and parent share a position or the bone is parallel to the line
            // between them. The node's own frame is then turned by the rotation from its first
            // axis to the bone direction.
            if (!built) {
                double q[4];
                double k[16];
                MatrixIdentity(k);
                NZynVector4 axis0 = MatrixRow(dm, 0);
                QuaternionFromVectors(q, &axis0[0], n);
                QuaternionToMatrix(k, q);
                // F = D x K: D applied first.
                MatrixMultiplyRotation(f, k, dm);
            }
        }
        // G = F x transpose(E), then F x transpose(D).
        NZynMatrix g;
        // The matrix to be transposed is the second argument, ahead of the left factor; swapping
        // the two would give the inverse rotation.
        MatrixMultiplyTranspose(g, em, f);
        SetDefault(LimitTypeRotation, EulerOf(g));
        MatrixMultiplyTranspose(g, dm, f);
        SetRotationAxis(EulerOf(g));
        axisLength = a;
        // A node at its parent's position gets the spheric type, any other the Euler type.
        SetRotationType(c > 0.0);
    }
    if (!scalingActive) {
        const NZynVector4 r0 = MatrixRow(local, 0);
        const NZynVector4 r1 = MatrixRow(local, 1);
        const NZynVector4 r2 = MatrixRow(local, 2);
        NZynVector4 s(r0.Length(), r1.Length(), r2.Length(), 0.0);
        // Row lengths lose the sign, so a mirrored matrix shows only in its negative determinant,
        // and which axis was flipped cannot be told. All three are negated: rows (-2, 0, 0), (0,
        // 3, 0), (0, 0, 4) give (-2, -3, -4).
        if (r0.CrossProduct(r1).DotProduct(r2) < 0.0) {
            s = NZynVector4(-s[0], -s[1], -s[2], 0.0);
        }
        SetDefault(LimitTypeScaling, s);
    }
}

} // namespace zyn
