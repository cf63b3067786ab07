// The pivot conversions: one node's converter slots and options, the offsets into the translation curves,
// and the subtree walks.
#include "scene/pivotconversion.h"

#include "animation/fcurve.h"
#include "animation/fcurvekey.h"
#include "animation/fcurvenode.h"
#include "attributes/geometry.h"
#include "foundation/matrix.h"
#include "foundation/memoryrefusal.h"
#include "foundation/time.h"
#include "scene/node.h"
#include "scene/takenode.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace zyn {

namespace {

// Threshold below which a scaling pivot, a scaling offset or a rebuilt rotation counts as
// unchanged. The rotation pivot does not use it: that difference is tested exactly.
constexpr double PivotTolerance = 1e-6;

// The constructor starts the terms at identity, and the helpers below rely on that: Scaling writes
// just the three diagonal terms and leaves the rest to it.
struct Matrix {
    double m[16];
    Matrix() { MatrixIdentity(m); }
};

// The field's value in the set when the set is in force, else zero.
NZynVector4 InForce(const NZynPivotSet& set, const NZynVector4 NZynPivotSet::*field) {
    // With set X in force at (0, 5, 0) and set Y not in force, X minus Y gives 5 on the second
    // axis; with neither in force the difference is zero.
    return set.pivotState == PivotStateActive ? set.*field : NZynVector4(0.0, 0.0, 0.0, 0.0);
}

bool AnyNonZero(const NZynVector4& v) {
    return v[0] != 0.0 || v[1] != 0.0 || v[2] != 0.0;
}

// Strict test: a component exactly at the tolerance does not count, and neither does a NaN, since
// its comparison is false.
bool AnyAbove(const NZynVector4& v, double tolerance) {
    return std::fabs(v[0]) > tolerance || std::fabs(v[1]) > tolerance || std::fabs(v[2]) > tolerance;
}

Matrix Translation(const NZynVector4& d) {
    Matrix t;
    MatrixSetTranslation(t.m, d[0], d[1], d[2]);
    return t;
}

Matrix Rotation(const NZynVector4& angles) {
    Matrix r;
    EulerXYZToMatrix(r.m, angles[0], angles[1], angles[2]);
    MatrixClearTranslation(r.m);
    return r;
}

Matrix Scaling(const NZynVector4& s) {
    Matrix d;
    d.m[0] = s[0];
    d.m[5] = s[1];
    d.m[10] = s[2];
    return d;
}

Matrix Inverse(const Matrix& a) {
    Matrix d;
    MatrixInverseOrthogonal(d.m, a.m);
    return d;
}

// a then b: p x a x b.
Matrix Then(const Matrix& a, const Matrix& b) {
    Matrix d;
    // The operands are handed over in reverse so that a acts first on a row vector. Swapping them
    // would reverse the compositions built with this helper.
    MatrixMultiply(d.m, b.m, a.m);
    return d;
}

// The set's geometric transform: scaling, then rotation, then translation; identity when not in force.
Matrix Geometric(const NZynPivotSet& set) {
    // The state is tested here rather than through InForce, whose zero for a set not in force
    // would flatten the scaling to zero instead of giving identity.
    if (set.pivotState != PivotStateActive) {
        return Matrix();
    }
    return Then(Then(Scaling(set.geometricScaling), Rotation(set.geometricRotation)),
                Translation(set.geometricTranslation));
}

// The rotation rebuilt from the matrix's Euler angles, rows normalised with the handedness sign.
Matrix Rebuilt(const Matrix& a) {
    double angles[3];
    MatrixGetRotation(angles, a.m);
    Matrix r;
    EulerXYZToMatrix(r.m, angles);
    MatrixClearTranslation(r.m);
    return r;
}

// Zero, negative, infinite and NaN rates are refused because SetOptions divides by the rate to get
// the resampling period.
bool ValidRate(double frameRate) {
    return std::isfinite(frameRate) && frameRate > 0.0;
}

void SetOptions(NZynPivotConversion& out, double frameRate, bool reduceConstantKeys, int orderX, int orderY) {
    NFCurveFilterMatrixConverter& converter = out.converter;
    NTime period;
    period.SetSecondDouble(1.0 / frameRate);
    converter.SetResamplingPeriod(period);
    converter.SetLastKeyOnStopTime(true);
    converter.SetApplyUnroll(true);
    converter.SetApplyConstantKeyReducer(reduceConstantKeys);
    // Translation is switched off in the converter; the translation curves get their shift from
    // ApplyConversion instead.
    converter.SetConvertTranslation(false);
    converter.sourceRotationOrder = 2 * orderX;
    converter.destinationRotationOrder = 2 * orderY;
}

// The geometry's new pivot (moving its points and normals when asked); the offset into the default and every
// key of each take's translation curves; then the converter on the take's root when the conversion changed
// anything.
void ApplyConversion(NZynNode& node, NZynPivotConversion& conversion) {
    if (conversion.geometry != nullptr) {
        conversion.geometry->SetPivot(conversion.geometryPivot);
        if (conversion.applyGeometryPivot) {
            conversion.geometry->ApplyPivot();
        }
    }
    for (int t = 0; t < node.GetTakeNodeCount(); ++t) {
        NZynTakeNode* take = node.GetTakeNode(t);
        if (take == nullptr) {
            continue;
        }
        NFCurve* curves[3] = {take->GetTranslationX(), take->GetTranslationY(), take->GetTranslationZ()};
        for (int axis = 0; axis < 3; ++axis) {
            NFCurve* curve = curves[axis];
            const double add = conversion.offset[axis];
            if (curve == nullptr) {
                continue;
            }
            // The curve's own value is shifted along with its keys, so a curve without keys moves
            // too. A value of 2 with an offset of 0.5 becomes 2.5, summed in double and stored as
            // float.
            curve->SetValue(static_cast<float>(curve->GetValue() + add));
            for (int k = 0; k < curve->KeyGetCount(); ++k) {
                NFCurveKey key = curve->KeyGet(k);
                key.SetValue(static_cast<float>(key.GetValue() + add));
                curve->KeySet(k, key);
            }
        }
        // The offset above is added even when changed is false; the flag decides about the
        // converter alone, which runs after the shift.
        if (conversion.changed && take->GetRootCurveNode() != nullptr) {
            conversion.converter.Apply(*take->GetRootCurveNode(), true);
        }
    }
}

// A conversion within the budget takes its samples from it; one beyond it is refused and listed.
bool TakeFromBudget(NZynNode& node, const NZynPivotConversion& conversion, NZynPivotSampleBudget* budget) {
    if (budget == nullptr || !conversion.changed) {
        return true;
    }
    const int64_t added = PivotConversionAddedSamples(node, conversion);
    // A node is taken whole or not at all. With 100 remaining, a node needing 120 is listed and
    // the 100 stay, so a later node needing 80 still fits and leaves 20.
    if (added > budget->remaining) {
        budget->refused.push_back(&node);
        return false;
    }
    budget->remaining -= added;
    return true;
}

// Parents first, children in child order, without recursion (file-driven depth).
template <class Prepare>
bool WalkSubtree(NZynNode* top, int direction, double frameRate, bool reduceConstantKeys, Prepare prepare,
                 NZynPivotSampleBudget* budget) {
    if (!ValidRate(frameRate)) {
        return false;
    }
    // The nodes are listed before any is converted: without memory for the list nothing changes. A refusal
    // during a node's conversion ends the walk there (the nodes before it converted). Either answers false
    // with the refusal noted.
    std::vector<NZynNode*> order;
    try {
        std::vector<NZynNode*> stack{top};
        while (!stack.empty()) {
            NZynNode* node = stack.back();
            stack.pop_back();
            order.push_back(node);
            // Children are pushed last to first so that the first is popped next: for children A
            // and B the stack receives B, then A, and A's subtree is listed before B.
            for (int i = node->GetChildCount() - 1; i >= 0; --i) {
                if (NZynNode* child = node->GetChild(i)) {
                    stack.push_back(child);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return false;
    }
    try {
        for (NZynNode* node : order) {
            // A fresh conversion for each node, since the prepare functions fill converter slots
            // but do not clear ones set earlier.
            NZynPivotConversion conversion;
            // The result can be ignored: prepare fails on the frame rate alone, and that was
            // checked at the top.
            prepare(*node, direction, frameRate, reduceConstantKeys, conversion);
            // A refused node neither ends the walk nor makes it answer false: its children still
            // get their turn, and the caller learns of it from the budget's refused list.
            if (TakeFromBudget(*node, conversion, budget)) {
                ApplyConversion(*node, conversion);
            }
        }
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return false;
    }
    return true;
}

} // namespace

int MatrixCompare(const double* a, const double* b, double tolerance) {
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            const int i = 4 * row + column;
            // Written as a negated "at most" test because a NaN fails every ordered comparison; a
            // plain "greater than" would let it pass as equal.
            if (!(std::fabs(a[i] - b[i]) <= tolerance)) {
                return 1;
            }
        }
    }
    return 0;
}

// Differences that need resampling go into converter slots and raise changed, while the rotation
// offset goes into out.offset. Slots are added, not reset, so out should come in freshly
// constructed.
bool PreparePivotConversion(NZynNode& node, int direction, double frameRate, bool reduceConstantKeys,
                            NZynPivotConversion& out) {
    if (!ValidRate(frameRate)) {
        return false;
    }
    const int x = direction != 0 ? 0 : 1;
    const NZynPivotSet& setX = node.ReadPivotSet(x);
    const NZynPivotSet& setY = node.ReadPivotSet(1 - x);
    NFCurveFilterMatrixConverter& converter = out.converter;
    out.changed = false;

    // Rotation pivot: exact test.
    const NZynVector4 rotationPivot =
        InForce(setX, &NZynPivotSet::rotationPivot) - InForce(setY, &NZynPivotSet::rotationPivot);
    if (AnyNonZero(rotationPivot)) {
        converter.SetSourceMatrix(PivotSlotRotationPivot, Translation(rotationPivot).m);
        out.changed = true;
    }
    // The geometry keeps its place: its pivot takes set Y's geometric transform out and set X's in. This
    // changes no curve.
    out.geometry = AsGeometry(node.GetNodeAttribute());
    if (out.geometry != nullptr) {
        Matrix pivot;
        NZynMatrix current;
        out.geometry->GetPivot(current);
        MatrixCopy(pivot.m, current);
        out.geometryPivot = Then(Then(Inverse(Geometric(setY)), Geometric(setX)), pivot).m;
        out.applyGeometryPivot = true;
    }

    const NZynVector4 scalingPivot =
        InForce(setX, &NZynPivotSet::scalingPivot) - InForce(setY, &NZynPivotSet::scalingPivot);
    if (AnyAbove(scalingPivot, PivotTolerance)) {
        converter.SetSourceMatrix(PivotSlotScalingPivot, Translation(scalingPivot).m);
        out.changed = true;
    }
    // The rotation offset is a plain shift, so it goes to the translation curves and does not
    // raise changed. Sets that differ in nothing else are converted without resampling and cost no
    // budget.
    out.offset = InForce(setX, &NZynPivotSet::rotationOffset) - InForce(setY, &NZynPivotSet::rotationOffset);
    const NZynVector4 scalingOffset =
        InForce(setX, &NZynPivotSet::scalingOffset) - InForce(setY, &NZynPivotSet::scalingOffset);
    if (AnyAbove(scalingOffset, PivotTolerance)) {
        converter.SetSourceMatrix(PivotSlotScalingOffset, Translation(scalingOffset).m);
        out.changed = true;
    }

    NZynNodeProperties* properties = node.GetNodeProperties();
    const bool rotationsApply =
        properties->rotationActive.Get() && !properties->rotationSpaceForLimitOnly.Get();
    const Matrix identity;
    if (rotationsApply) {
        const NZynVector4 preX = InForce(setX, &NZynPivotSet::preRotation);
        const NZynVector4 preY = InForce(setY, &NZynPivotSet::preRotation);
        if (AnyNonZero(preX) || AnyNonZero(preY)) {
            const Matrix px = Rotation(preX);
            const Matrix l = Then(px, Inverse(Rotation(preY)));
            // With the same angles in both sets l is identity: changed is left alone and the plain
            // pre-rotation is handed over, which matters if another difference makes the converter
            // run. With X at (30, 0, 0) and Y at zero, l is X's rotation and goes into the change
            // slot.
            if (MatrixCompare(Rebuilt(l).m, identity.m, PivotTolerance) != 0) {
                converter.SetSourceMatrix(PivotSlotPreRotationChange, l.m);
                out.changed = true;
            } else {
                converter.SetSourceMatrix(PivotSlotPreRotation, px.m);
            }
        }
        const NZynVector4 postX = InForce(setX, &NZynPivotSet::postRotation);
        const NZynVector4 postY = InForce(setY, &NZynPivotSet::postRotation);
        if (AnyNonZero(postX) || AnyNonZero(postY)) {
            const Matrix qy = Rotation(postY);
            const Matrix o = Then(qy, Inverse(Rotation(postX)));
            if (MatrixCompare(Rebuilt(o).m, identity.m, PivotTolerance) == 0) {
                // As with the pre-rotation, equal sets leave changed alone and still fill a slot,
                // here with the inverse of Y's post-rotation.
                converter.SetSourceMatrix(PivotSlotPostRotationInverse, Inverse(qy).m);
            } else {
                converter.SetSourceMatrix(PivotSlotPostRotationChange, o.m);
                out.changed = true;
            }
        }
    }
    SetOptions(out, frameRate, reduceConstantKeys, setX.rotationOrder, setY.rotationOrder);
    if (setX.rotationOrder != setY.rotationOrder) {
        out.changed = true;
    }
    return true;
}

// Unlike PreparePivotConversion, this folds the rotation-pivot difference into the translation
// offset. It fills just the pre- and post-rotation change slots and does not look at scaling
// pivots or scaling offsets.
bool PreparePivotOffsetConversion(NZynNode& node, int direction, double frameRate, bool reduceConstantKeys,
                                  NZynPivotConversion& out) {
    if (!ValidRate(frameRate)) {
        return false;
    }
    const int x = direction != 0 ? 0 : 1;
    const int y = 1 - x;
    const NZynPivotSet& setX = node.ReadPivotSet(x);
    const NZynPivotSet& setY = node.ReadPivotSet(y);
    NFCurveFilterMatrixConverter& converter = out.converter;
    out.changed = false;

    NZynVector4 t = InForce(setX, &NZynPivotSet::rotationPivot) - InForce(setY, &NZynPivotSet::rotationPivot);
    // The geometry's pivot translation takes -t / S (the default scaling, a zero read as 1) turned by set X's
    // post-rotation, the row vector times the matrix; the points stay where they are.
    out.geometry = AsGeometry(node.GetNodeAttribute());
    if (out.geometry != nullptr) {
        NZynVector4 scaling(1.0, 1.0, 1.0, 0.0);
        node.GetDefaultS(scaling);
        double shift[3];
        for (int axis = 0; axis < 3; ++axis) {
            // For t = 6 and a default scaling of 2 the shift is -3; with a scaling of 0 the
            // division is by 1 and gives -6.
            shift[axis] = -t[axis] / (scaling[axis] != 0.0 ? scaling[axis] : 1.0);
        }
        RotateVectorByMatrix(shift, Rotation(InForce(setX, &NZynPivotSet::postRotation)).m, shift);
        NZynMatrix pivot;
        out.geometry->GetPivot(pivot);
        for (int axis = 0; axis < 3; ++axis) {
            pivot.Set(3, axis, pivot.Get(3, axis) + shift[axis]);
        }
        out.geometryPivot = pivot;
        out.applyGeometryPivot = false;
    }
    // The rotation offsets join t after the geometry part, which must see the rotation-pivot
    // difference alone.
    t = t + (InForce(setX, &NZynPivotSet::rotationOffset) - InForce(setY, &NZynPivotSet::rotationOffset));
    if (NZynNode* parent = node.GetParent()) {
        // The parent's rotation pivot times the transpose of its post-rotation matrix, per set in force.
        auto pivotThroughPost = [parent](int set) {
            // The fields are read directly, without InForce, so the callers below test the set's
            // state first. The transpose of a rotation is its inverse, which undoes the parent's
            // post-rotation.
            const NZynPivotSet& pivots = parent->ReadPivotSet(set);
            const Matrix post = Rotation(pivots.postRotation);
            Matrix transposed;
            TransposeMatrix3x3(transposed.m, post.m);
            double v[3];
            RotateVectorByMatrix(v, transposed.m, pivots.rotationPivot);
            return NZynVector4(v[0], v[1], v[2], 0.0);
        };
        // The signs are opposite to the node's own pivots: the parent's X part is subtracted and
        // its Y part added. With just X in force, a parent pivot of (0, 2, 0) and no
        // post-rotation, t drops by 2 on the second axis; equal sets in force cancel.
        if (parent->ReadPivotSet(x).pivotState == PivotStateActive) {
            t = t - pivotThroughPost(x);
        }
        if (parent->ReadPivotSet(y).pivotState == PivotStateActive) {
            t = t + pivotThroughPost(y);
        }
    }
    out.offset = t;

    const NZynVector4 preX = InForce(setX, &NZynPivotSet::preRotation);
    const NZynVector4 preY = InForce(setY, &NZynPivotSet::preRotation);
    // A non-zero angle in either set is enough, with no identity test as in
    // PreparePivotConversion: equal non-zero pre-rotations also make the converter run.
    if (AnyNonZero(preX) || AnyNonZero(preY)) {
        converter.SetSourceMatrix(PivotSlotPreRotationChange,
                                  Then(Rotation(preX), Inverse(Rotation(preY))).m);
        out.changed = true;
    }
    const NZynVector4 postX = InForce(setX, &NZynPivotSet::postRotation);
    const NZynVector4 postY = InForce(setY, &NZynPivotSet::postRotation);
    if (AnyNonZero(postX) || AnyNonZero(postY)) {
        converter.SetSourceMatrix(PivotSlotPostRotationChange,
                                  Then(Inverse(Rotation(postY)), Rotation(postX)).m);
        out.changed = true;
    }
    SetOptions(out, frameRate, reduceConstantKeys, setX.rotationOrder, setY.rotationOrder);
    return true;
}

int64_t PivotConversionAddedSamples(NZynNode& node, const NZynPivotConversion& conversion) {
    const long double period =
        static_cast<long double>(conversion.converter.GetResamplingPeriod().GetTicks());
    if (!conversion.changed || !(period > 0)) {
        return 0;
    }
    constexpr long double most = static_cast<long double>(INT64_MAX);
    long double total = 0;
    for (int t = 0; t < node.GetTakeNodeCount(); ++t) {
        NZynTakeNode* take = node.GetTakeNode(t);
        NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
        NFCurve* curves[9] = {};
        if (root == nullptr || !root->GetTRSCurves(curves, curves + 3, curves + 6)) {
            continue;
        }
        // Starting inverted lets the first key found set both ends; if no curve has keys, last
        // stays below first and the take is skipped.
        NTime first = NTime::Infinite;
        NTime last = NTime::MinusInfinite;
        int fullest = 0;
        for (NFCurve* curve : curves) {
            const int n = curve != nullptr ? curve->KeyGetCount() : 0;
            if (n > 0) {
                first = curve->KeyAt(0).GetTime() < first ? curve->KeyAt(0).GetTime() : first;
                last = curve->KeyAt(n - 1).GetTime() > last ? curve->KeyAt(n - 1).GetTime() : last;
                fullest = n > fullest ? n : fullest;
            }
        }
        if (last < first) {
            continue;
        }
        // The samples of the span, with one for the start aligned to the period and one for the last key.
        const long double span =
            static_cast<long double>(last.GetTicks()) - static_cast<long double>(first.GetTicks());
        // A span of 100 ticks at a period of 30 gives ceil(3.33) + 2 = 6 samples. If the fullest
        // curve has 4 keys the take adds 2; if it has 8 it adds nothing.
        const long double samples = std::ceil(span / period) + 2;
        total += samples > fullest ? samples - fullest : 0;
        // Returning here keeps the cast below in range, as converting too large a value to int64_t
        // is undefined.
        if (total >= most) {
            return INT64_MAX;
        }
    }
    return static_cast<int64_t>(total);
}

bool NZynNode::ConvertPivots(int direction, double frameRate, bool reduceConstantKeys,
                             NZynPivotSampleBudget* budget) {
    return WalkSubtree(this, direction, frameRate, reduceConstantKeys, &PreparePivotConversion, budget);
}

// No budget is passed, so the walk refuses no node, however many samples its conversion adds.
bool NZynNode::ConvertPivotOffsets(int direction, double frameRate, bool reduceConstantKeys) {
    return WalkSubtree(this, direction, frameRate, reduceConstantKeys, &PreparePivotOffsetConversion,
                       nullptr);
}

}  // namespace zyn
