// The rotation bake of targeted nodes and the unrolling of rotation curves.
#include "scene/rotationbake.h"

#include "animation/animationlayer.h"
#include "animation/fcurve.h"
#include "foundation/kinematics.h"
#include "foundation/transformmatrix.h"
#include "scene/node.h"
#include "scene/takenode.h"

#include <cmath>
#include <cstdint>
#include <memory>

namespace zyn {

namespace {

// Lets unique_ptr release curves through NFCurve::Destroy, so the temporary curves of
// BakeTargetRotation go away on its early return as well as at the end.
struct CurveDeleter {
    void operator()(NFCurve* curve) const { NFCurve::Destroy(curve); }
};
using CurvePtr = std::unique_ptr<NFCurve, CurveDeleter>;

struct Span {
    NTime start = NTime::Zero;
    NTime stop = NTime::Zero;

    void Widen(const Span& other) {
        if (other.start < start) {
            start = other.start;
        }
        if (stop < other.stop) {
            stop = other.stop;
        }
    }
};

// From 0 to 0, widened by the node's animation interval.
Span SpanOf(NZynNode* node) {
    Span span;
    node->GetAnimationInterval(span.start, span.stop);
    return span;
}

// The number of samples of the span at the period; -1 when it exceeds the limit.
std::int64_t SampleCount(const Span& span, std::int64_t period, std::int64_t limit) {
    if (span.stop < span.start) {
        return 0;
    }
    // Spans of key times fit in 64 bits as unsigned differences.
    const std::uint64_t width =
        static_cast<std::uint64_t>(span.stop.GetTicks()) - static_cast<std::uint64_t>(span.start.GetTicks());
    // One sample at the start plus one per whole period: a width of 100 at a period of 30 gives 3
    // + 1 = 4 samples, at 0, 30, 60 and 90 past the start. The period must be above zero, which
    // the caller checks.
    const std::uint64_t count = width / static_cast<std::uint64_t>(period) + 1;
    return count > static_cast<std::uint64_t>(limit) ? -1 : static_cast<std::int64_t>(count);
}

double Dot(const NZynVector4& a, const NZynVector4& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The half turn about the direction (applied in world space after the node's matrix).
NZynMatrix HalfTurnAbout(const NZynVector4& axis) {
    NZynMatrix m;
    m.SetIdentity();
    const double length = std::sqrt(Dot(axis, axis));
    if (length == 0.0) {
        return m;
    }
    const double n[3] = {axis[0] / length, axis[1] / length, axis[2] / length};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Twice the projection on the axis less identity: the part along the axis stays and
            // the rest flips. For the axis (0, 1, 0) the diagonal becomes -1, 1, -1.
            m.Set(i, j, 2.0 * n[i] * n[j] - (i == j ? 1.0 : 0.0));
        }
    }
    return m;
}

// The rotation turning direction from onto direction to; when they are opposite, the half turn about the
// node's given axis (the directions' own answer would leave from where it is).
NZynMatrix TurnOnto(const NZynVector4& from, const NZynVector4& to, const NZynVector4& halfTurnAxis) {
    NZynVector4 angles;
    RotationFromDirections(NZynVector4(0, 0, 0, 0), from, to, angles);
    if (angles[0] == 180.0 && angles[1] == 0.0 && angles[2] == 0.0) {
        return HalfTurnAbout(halfTurnAxis);
    }
    NZynMatrix m;
    m.SetIdentity();
    m.SetR(angles);
    return m;
}

// The global matrix turned into the parent's space at the time.
NZynMatrix ToParentSpace(NZynNode* node, const NZynMatrix& global, NTime time) {
    NZynNode* parent = node->GetParent();
    if (parent == nullptr) {
        return global;
    }
    const NZynMatrix parentGlobal = parent->GetGlobalMatrixAt(time);
    return parentGlobal.Inverse() * global;
}

void ReplaceAll(NFCurve& curve, const NFCurve& source) {
    curve.Replace(source, NFCurve::TimeLineStart, NTime::Infinite, false, false);
}

} // namespace

// Works in two passes: the aim pass writes the three rotation curves, then the optional up pass
// corrects the twist about X, reading the node with those curves in place. The false returns come
// before the first curve is written, so a failed call leaves the curves as they were. The node
// needs a target and a current take with X, Y and Z rotation curves.
bool BakeTargetRotation(NZynNode* node, bool keepBaked, bool bakeUp, bool rollChannel, float rate,
                        const NZynVector4* referenceUp, const NZynVector4* worldUp) {
    if (node == nullptr || !(rate > 0.0f) || !std::isfinite(rate)) {
        return false;
    }
    NZynNode* target = node->GetTarget();
    NZynTakeNode* take = node->GetCurrentTakeNode();
    if (target == nullptr || take == nullptr) {
        return false;
    }
    NFCurve* curveX = take->GetRotationX();
    NFCurve* curveY = take->GetRotationY();
    NFCurve* curveZ = take->GetRotationZ();
    if (curveX == nullptr || curveY == nullptr || curveZ == nullptr) {
        return false;
    }
    NTime periodTime;
    periodTime.SetSecondDouble(1.0 / static_cast<double>(rate));
    const std::int64_t period = periodTime.GetTicks();
    // A very high rate can round the period to 0 ticks, by which SampleCount would divide.
    if (period <= 0) {
        return false;
    }
    NFCurve* roll = rollChannel ? take->GetRoll() : nullptr;
    // If the roll channel is asked for but the take has no roll curve, the up pass is skipped and
    // the aim pass still runs.
    const bool upPass = bakeUp && (!rollChannel || roll != nullptr);

    // Both spans are measured before anything changes, so that an over-long bake changes nothing.
    const Span nodeSpan = SpanOf(node);
    Span targetSpan = SpanOf(target);
    Span aimSpan = nodeSpan;
    aimSpan.Widen(targetSpan);
    NZynNode* upTarget = node->GetUpVectorTarget();
    Span upSpan = nodeSpan;
    if (upTarget != nullptr) {
        // This comes after aimSpan was formed, so the up target's keys can lengthen the up pass
        // without adding samples to the aim pass.
        targetSpan.Widen(SpanOf(upTarget));
        upSpan.Widen(targetSpan);
    }
    const std::int64_t aimCount = SampleCount(aimSpan, period, MaxLayerSamples);
    const std::int64_t upCount = upPass ? SampleCount(upSpan, period, MaxLayerSamples) : 0;
    if (aimCount < 0 || upCount < 0) {
        return false;
    }

    // Curves may have been edited since the caches were filled.
    node->ClearMatrixCaches();
    // The saved curves hold the rotation for the restore at the end. The work curves gather
    // samples apart from the take's curves, because the node's matrices depend on those while a
    // pass is still sampling.
    CurvePtr savedX(NFCurve::Create());
    CurvePtr savedY(NFCurve::Create());
    CurvePtr savedZ(NFCurve::Create());
    CurvePtr workX(NFCurve::Create());
    CurvePtr workY(NFCurve::Create());
    CurvePtr workZ(NFCurve::Create());
    CurvePtr workRoll(NFCurve::Create());
    if (!savedX || !savedY || !savedZ || !workX || !workY || !workZ || !workRoll ||
        !savedX->CopyFrom(*curveX, true) || !savedY->CopyFrom(*curveY, true) ||
        !savedZ->CopyFrom(*curveZ, true)) {
        return false;
    }

    // Aim pass: the node's X axis turned onto the direction to the target.
    for (std::int64_t k = 0; k < aimCount; ++k) {
        const NTime t(aimSpan.start.GetTicks() + k * period);
        const NZynMatrix global = node->GetGlobalMatrixAt(t);
        const NZynMatrix targetGlobal = target->GetGlobalMatrixAt(t);
        NZynVector4 direction = targetGlobal.GetT() - global.GetT();
        // When the target lies straight behind the X axis, the half turn goes about the node's Y
        // row, which flips X.
        const NZynMatrix turn = TurnOnto(global.GetRow(0), direction, global.GetRow(1));
        const NZynVector4 angles = ToParentSpace(node, turn * global, t).GetR();
        workX->KeyAppend(t, static_cast<float>(angles[0]));
        workY->KeyAppend(t, static_cast<float>(angles[1]));
        workZ->KeyAppend(t, static_cast<float>(angles[2]));
    }
    ReplaceAll(*curveX, *workX);
    ReplaceAll(*curveY, *workY);
    ReplaceAll(*curveZ, *workZ);
    // The up pass reads the node's matrices with the aim pass's curves.
    node->ClearMatrixCaches();

    if (upPass) {
        // Still holds the aim pass's samples, which must not mix with the new ones.
        workX->KeyClear();
        const NZynVector4 defaultUp(0, 1, 0, 0);
        for (std::int64_t k = 0; k < upCount; ++k) {
            const NTime t(upSpan.start.GetTicks() + k * period);
            const NZynMatrix global = node->GetGlobalMatrixAt(t);
            NZynVector4 axis = global.GetRow(0);
            axis[3] = 1.0;
            NZynVector4 own = global.GetRow(1);
            if (rollChannel && !keepBaked) {
                own = referenceUp != nullptr ? *referenceUp : defaultUp;
            }
            NZynVector4 desired = worldUp != nullptr ? *worldUp : defaultUp;
            if (upTarget != nullptr) {
                desired = upTarget->GetGlobalMatrixAt(t).GetT() - global.GetT();
            }
            const double dw = Dot(axis, desired);
            const double downed = Dot(axis, own);
            // Takes out the part along the node's X axis, so that what remains can be matched by a
            // twist about X. With an axis of (1, 0, 0) and a desired up of (0.6, 0.8, 0), dw is
            // 0.6 and (0, 0.8, 0) is left.
            NZynVector4 desiredAcross(desired[0] - dw * axis[0], desired[1] - dw * axis[1],
                                      desired[2] - dw * axis[2], 0.0);
            NZynVector4 ownAcross(own[0] - downed * axis[0], own[1] - downed * axis[1],
                                  own[2] - downed * axis[2], 0.0);
            // The desired up lies along the axis, so no twist is defined and this time gets no
            // key.
            if (std::fabs(desiredAcross[0]) <= 1e-6 && std::fabs(desiredAcross[1]) <= 1e-6 &&
                std::fabs(desiredAcross[2]) <= 1e-6) {
                continue;
            }
            // When the two are opposite, the half turn goes about X itself, so the aim is kept.
            const NZynMatrix turn = TurnOnto(ownAcross, desiredAcross, global.GetRow(0));
            const NZynMatrix local = ToParentSpace(node, turn * global, t);
            if (!rollChannel) {
                workX->KeyAppend(t, static_cast<float>(local.GetR()[0]));
            } else {
                const NZynMatrix nodeLocal = node->GetLocalMatrixAt(t);
                const NZynMatrix relative = nodeLocal.Inverse() * local;
                // The roll key is the present roll plus the twist still missing: a roll of 10 with
                // a remaining X angle of 5 is keyed as 15.
                workRoll->KeyAppend(t, static_cast<float>(relative.GetR()[0] + roll->Evaluate(t)));
            }
        }
        if (!rollChannel) {
            ReplaceAll(*curveX, *workX);
            UnrollCurve(curveX);
        } else {
            ReplaceAll(*roll, *workRoll);
            curveX->KeyClear();
            curveX->SetValue(0.0f);
            UnrollCurve(roll);
        }
        node->ClearMatrixCaches();
    }

    if (!keepBaked) {
        // The keyed curves go back as they were.
        if (savedY->KeyGetCount() > 0) {
            // A curve that had no keys beforehand skips this and keeps the baked ones.
            curveY->CopyFrom(*savedY, true);
        }
        if (savedZ->KeyGetCount() > 0) {
            curveZ->CopyFrom(*savedZ, true);
        }
        // X is left out with the roll channel: after the up pass the roll curve carries the keys
        // and X has been emptied.
        if (!rollChannel && savedX->KeyGetCount() > 0) {
            curveX->CopyFrom(*savedX, true);
        }
        node->ClearMatrixCaches();
    }
    return true;
}

void UnrollCurve(NFCurve* curve) {
    if (curve == nullptr) {
        return;
    }
    curve->KeyModifyBegin();
    const int count = curve->KeyGetCount();
    // Each key is compared with its predecessor as already corrected, so a shift carries on
    // through the keys that follow.
    for (int k = 1; k < count; ++k) {
        const float previous = curve->KeyGet(k - 1).GetValue();
        NFCurveKey key = curve->KeyGet(k);
        const double difference = static_cast<double>(key.GetValue()) - previous;
        if (std::fabs(difference) > 180.0) {
            // From 170 to -170 the difference is -340, which rounds to -1 turn, and the key
            // becomes 190. A jump of exactly 180 is left alone.
            const double turns = std::round(difference / 360.0);
            key.SetValue(static_cast<float>(key.GetValue() - 360.0 * turns));
            curve->KeyAdd(key.GetTime(), key);
        }
    }
    curve->KeyModifyEnd();
}

}  // namespace zyn
