// Take nodes: rotating the translation animation about the origin.
#include "scene/curvedefault.h"
#include "scene/takenode.h"

#include "animation/fcurve.h"
#include "animation/fcurvekey.h"
#include "foundation/transformmatrix.h"

#include <memory>

namespace zyn {

namespace {

// Curves are released through NFCurve::Destroy, so the scratch curves go the same way on every
// return path.
struct CurveDeleter {
    void operator()(NFCurve* curve) const { NFCurve::Destroy(curve); }
};
using CurvePointer = std::unique_ptr<NFCurve, CurveDeleter>;

} // namespace

bool NZynTakeNode::BakeRotationIntoTranslation(const NZynVector4& rotation) {
    // The named lookup also makes a tree still held as a record, and leaves "Curve not found" in
    // the take's error when a channel is missing.
    NFCurve* curves[3] = {GetTranslationX(), GetTranslationY(), GetTranslationZ()};
    if (curves[0] == nullptr || curves[1] == nullptr || curves[2] == nullptr) {
        return false;
    }
    // The rotated keys are gathered apart, since each later time must still be evaluated on the
    // unrotated keys of all three curves. Creating them before the first write lets a refusal
    // return with the curves untouched.
    CurvePointer scratch[3] = {CurvePointer(NFCurve::Create()), CurvePointer(NFCurve::Create()),
                               CurvePointer(NFCurve::Create())};
    if (!scratch[0] || !scratch[1] || !scratch[2]) {
        return false;
    }

    NZynMatrix matrix;
    matrix.SetIdentity();
    matrix.SetR(rotation);

    NZynVector4 point =
        matrix.MultT(NZynVector4(curves[0]->GetValue(), curves[1]->GetValue(), curves[2]->GetValue(), 0.0));
    for (int axis = 0; axis < 3; ++axis) {
        curves[axis]->SetValue(ToCurveValue(point[axis]));
    }

    // The union of the three curves' key times, merged in ascending order.
    int next[3] = {0, 0, 0};
    int hints[3] = {0, 0, 0};
    // Each pass takes the earliest key time not yet used. With X keys at 0 and 2, Y keys at 1 and
    // 2 and none on Z, the passes handle 0, 1 and 2, then stop.
    for (;;) {
        bool any = false;
        NTime time;
        for (int axis = 0; axis < 3; ++axis) {
            if (next[axis] < curves[axis]->KeyGetCount()) {
                NTime keyTime = curves[axis]->KeyAt(next[axis]).GetTime();
                if (!any || keyTime < time) {
                    time = keyTime;
                    any = true;
                }
            }
        }
        if (!any) {
            break;
        }
        NZynVector4 values(curves[0]->Evaluate(time, &hints[0]), curves[1]->Evaluate(time, &hints[1]),
                           curves[2]->Evaluate(time, &hints[2]), 0.0);
        point = matrix.MultT(values);
        for (int axis = 0; axis < 3; ++axis) {
            // Every curve with a key at this time moves on, so a time shared by several curves
            // gives one key per axis, not repeats.
            if (next[axis] < curves[axis]->KeyGetCount() &&
                curves[axis]->KeyAt(next[axis]).GetTime() == time) {
                ++next[axis];
            }
            NFCurveKey key;
            key.Set(time, ToCurveValue(point[axis]), NFCurveKey::InterpolationCubic, NFCurveKey::TangentAuto,
                    0.0f, 0.0f, 0, NFCurveKey::DefaultWeight, NFCurveKey::DefaultWeight, 0.0f, 0.0f);
            scratch[axis]->KeyModifyBegin();
            scratch[axis]->KeyAdd(time, key);
            scratch[axis]->KeyModifyEnd();
        }
    }

    for (int axis = 0; axis < 3; ++axis) {
        NFCurve* curve = curves[axis];
        curve->KeyModifyBegin();
        curve->KeyClear();
        curve->CopyFrom(*scratch[axis], true);
        // Here point holds the rotated values of the last key time, or the rotated defaults when
        // no curve had a key.
        curve->SetValue(ToCurveValue(point[axis]));
        curve->KeyModifyEnd();
    }
    return true;
}

}  // namespace zyn
