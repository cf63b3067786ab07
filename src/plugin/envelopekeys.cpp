// EnvelopeKeyList: host envelope keys to curve keys and back.
#include "plugin/envelopekeys.h"

#include <cfloat>
#include <cmath>

#include "animation/fcurve.h"

namespace zyn {

namespace {

bool nearSameTime(double a, double b) {
    return std::fabs(a - b) <= EnvelopeKeyList::SameTime;
}

// The weight a handle of that length gives in a span; 1/3 for a handle of length 0 or an empty span.
double handleWeight(double handleTime, double span) {
    if (handleTime == 0 || !(span > 0)) {
        return NFCurveKey::DefaultWeight;
    }
    return handleTime / span;
}

bool isWeight(double weight) {
    return std::fabs(weight - double(NFCurveKey::DefaultWeight)) > EnvelopeKeyList::WeightTolerance;
}

NTime secondsToTime(double seconds) {
    NTime time;
    time.SetSecondDouble(seconds);
    return time;
}

// The curve reads below answer what NFCurve's own getters answer; where a key's record holds the answer
// (a stored slope, no weighted bit) it is read there, and the curve is asked only for slopes it derives.

// A cubic key whose tangents are stored slopes (user and broken user).
bool keepsStoredSlopes(const NFCurveKey& key) {
    const int mode = key.GetTangentMode();
    return key.IsCubic() && (mode == NFCurveKey::TangentUser || mode == NFCurveKey::TangentUserBroken);
}

// The slope leaving key index (before the last key).
double slopeLeavingKey(const NFCurve& curve, int index, const NFCurveKey& key) {
    if (key.GetInterpolation() == NFCurveKey::InterpolationConstant) {
        return 0.0;
    }
    if (keepsStoredSlopes(key)) {
        return double(key.GetData(NFCurveKey::RightSlot));
    }
    return curve.GetRightDerivative(index);
}

// The slope arriving at key index (after the first key) from the key before it.
double slopeArrivingAtKey(const NFCurve& curve, int index, const NFCurveKey& previous,
                          const NFCurveKey& key) {
    if (previous.IsCubic() && !previous.IsCubicTCB()) {
        const int interpolation = key.GetInterpolation();
        const bool straight = interpolation == NFCurveKey::InterpolationLinear ||
                              interpolation == NFCurveKey::InterpolationConstant;
        if (keepsStoredSlopes(key) || (straight && keepsStoredSlopes(previous))) {
            return double(previous.GetData(NFCurveKey::NextLeftSlot));
        }
    }
    return curve.GetLeftDerivative(index);
}

// The weight of the side leaving key index (before the last key): 1/3 unless the key is cubic, not TCB,
// and has the side's weighted bit.
float weightLeavingKey(const NFCurve& curve, int index, const NFCurveKey& key) {
    if (!key.IsCubic() || key.IsCubicTCB() || (key.GetWeightedMode() & NFCurveKey::WeightedRight) == 0) {
        return NFCurveKey::DefaultWeight;
    }
    return curve.GetRightWeight(index);
}

// The weight of the side arriving at key index (after the first key), held by the key before it.
float weightArrivingAtKey(const NFCurve& curve, int index, const NFCurveKey& previous) {
    if (previous.IsCubicTCB() || (previous.GetWeightedMode() & NFCurveKey::WeightedNextLeft) == 0) {
        return NFCurveKey::DefaultWeight;
    }
    return curve.GetLeftWeight(index);
}

} // namespace

bool EnvelopeKeyList::ReadEnvelope(const LwChannelInfo& channels, const LwEnvelopeFunctions& envelopes,
                                   LwChannelId channel, LwChannelGroupId group) {
    LwEnvelopeId envelope = channels.channelEnvelope(channel);
    if (envelope == nullptr) {
        return false;
    }
    int pre = DefaultBehavior;
    int post = DefaultBehavior;
    if (!envelopes.getInt(envelope, group, LwEnvPreBehavior, &pre) ||
        !envelopes.getInt(envelope, group, LwEnvPostBehavior, &post)) {
        return false;
    }
    preBehavior = pre;
    postBehavior = post;
    // The two functions every key calls, held apart from the table so that each call is one load less.
    const auto nextKey = envelopes.nextKey;
    const auto keyGet = envelopes.keyGet;
    double previous = -DBL_MAX;
    for (LwKeyId key = nextKey(envelope, nullptr); key != nullptr; key = nextKey(envelope, key)) {
        double time = 0;
        if (!keyGet(envelope, key, LwKeyTime, &time)) {
            return false;
        }
        const bool same = nearSameTime(time, previous);
        previous = time;
        if (same) {
            continue;
        }
        // Read in place; a key whose read fails is dropped again.
        EnvelopeKey* added = AddKey();
        if (added == nullptr) {
            return false;
        }
        EnvelopeKey& read = *added;
        read.time = time;
        double shape = 0;
        bool ok = keyGet(envelope, key, LwKeyValue, &read.value) &&
                  keyGet(envelope, key, LwKeyShape, &shape) &&
                  keyGet(envelope, key, LwKeyTension, &read.tension) &&
                  keyGet(envelope, key, LwKeyContinuity, &read.continuity) &&
                  keyGet(envelope, key, LwKeyBias, &read.bias);
        // A shape outside the host's six is kept as an unknown code, never converted out of range.
        read.shape = shape >= double(LwShapeTCB) && shape <= double(LwShapeBezier2D) ? int32_t(shape) : -1;
        if (ok && read.shape == LwShapeBezier2D) {
            ok = keyGet(envelope, key, LwKeyParam0, &read.inHandleTime) &&
                 keyGet(envelope, key, LwKeyParam1, &read.inHandleValue) &&
                 keyGet(envelope, key, LwKeyParam2, &read.outHandleTime) &&
                 keyGet(envelope, key, LwKeyParam3, &read.outHandleValue);
            read.inSlope = nearSameTime(read.inHandleTime, 0) ? 0 : read.inHandleValue / read.inHandleTime;
            read.outSlope =
                nearSameTime(read.outHandleTime, 0) ? 0 : read.outHandleValue / read.outHandleTime;
        } else if (ok) {
            ok = keyGet(envelope, key, LwKeyParam0, &read.inSlope) &&
                 keyGet(envelope, key, LwKeyParam1, &read.outSlope);
        }
        if (!ok) {
            keys.RemoveLast();
            return false;
        }
    }
    return true;
}

void EnvelopeKeyList::ToCurve(NFCurve& curve, double scale, double offset) const {
    const int n = GetKeyCount();
    if (n == 1) {
        if (curve.KeyGetCount() > 0) {
            curve.KeyClear();
        }
        curve.SetValue(float(offset + scale * keys[0].value));
        return;
    }
    if (!curve.KeyBulkBegin(n)) {
        curve.KeyBulkEnd(0);
        return;
    }
    // One pass: each record gets its span's shape and, on a cubic span that is not TCB (whose weight bytes
    // hold the bias), the weights of the span's two handles.
    for (int i = 0; i < n; ++i) {
        const EnvelopeKey& key = keys[i];
        NFCurveKey& out = curve.KeyAt(i);
        out = NFCurveKey();
        out.SetValue(float(offset + scale * key.value));
        out.SetTime(secondsToTime(key.time));
        if (i + 1 == n) {
            out.SetInterpolation(NFCurveKey::InterpolationCubic);
            out.SetTangentMode(NFCurveKey::TangentUserBroken);
            out.SetData(NFCurveKey::RightSlot, float(scale * key.outSlope));
            continue;
        }
        // The span to the next key takes that key's shape.
        const EnvelopeKey& next = keys[i + 1];
        switch (next.shape) {
        case LwShapeTCB:
            out.SetInterpolation(NFCurveKey::InterpolationCubic);
            out.SetTangentMode(NFCurveKey::TangentTCB);
            out.SetRawData(NFCurveKey::Tension, float(next.tension));
            out.SetRawData(NFCurveKey::Continuity, float(next.continuity));
            out.SetRawData(NFCurveKey::Bias, float(next.bias));
            continue;
        case LwShapeLinear:
            out.SetInterpolation(NFCurveKey::InterpolationLinear);
            out.SetData(NFCurveKey::RightSlot, float(scale * key.outSlope));
            continue;
        case LwShapeStepped:
            out.SetInterpolation(NFCurveKey::InterpolationConstant);
            out.SetData(NFCurveKey::RightSlot, float(scale * key.outSlope));
            continue;
        default: // Hermite, Bezier, 2D Bezier (and an unknown shape): slopes as they are
            out.SetInterpolation(NFCurveKey::InterpolationCubic);
            out.SetTangentMode(NFCurveKey::TangentUserBroken);
            out.SetData(NFCurveKey::RightSlot, float(scale * key.outSlope));
            out.SetData(NFCurveKey::NextLeftSlot, float(scale * next.inSlope));
            break;
        }
        const double span = next.time - key.time;
        const double right = handleWeight(key.outHandleTime, span);
        if (isWeight(right)) {
            out.SetWeightedMode(NFCurveKey::WeightedRight, NFCurveKey::WeightedRight);
            out.SetData(NFCurveKey::RightWeight, float(right));
        }
        const double left = handleWeight(-next.inHandleTime, span);
        if (isWeight(left)) {
            out.SetWeightedMode(NFCurveKey::WeightedNextLeft, NFCurveKey::WeightedNextLeft);
            out.SetData(NFCurveKey::NextLeftWeight, float(left));
        }
    }
    curve.KeyBulkEnd(n);
}

bool EnvelopeKeyList::FromCurve(const NFCurve* curve, double scale, double offset, double fallback) {
    Clear();
    preBehavior = DefaultBehavior;
    postBehavior = DefaultBehavior;
    const int n = curve != nullptr ? curve->KeyGetCount() : 0;
    if (n == 0) {
        EnvelopeKey* only = AddKey();
        if (only == nullptr) {
            return false;
        }
        only->value = offset + scale * (curve != nullptr ? double(curve->GetValue()) : fallback);
        return true;
    }
    if (!Reserve(n)) {
        return false;
    }
    // One pass: each key's time is read once and carried to the next key, as is the key before.
    double time = curve->KeyAt(0).GetTime().GetSecondDouble();
    const NFCurveKey* previous = nullptr;
    double previousTime = 0;
    for (int i = 0; i < n; ++i) {
        const NFCurveKey& key = curve->KeyAt(i);
        // Filled in place: a key assembled aside and copied in costs more than its fields.
        EnvelopeKey* added = AddKey(); // within the reserved room
        if (added == nullptr) {
            Clear();
            return false;
        }
        EnvelopeKey& out = *added;
        out.time = time;
        out.value = offset + scale * double(key.GetValue());
        double nextTime = 0;
        if (i + 1 < n) {
            nextTime = curve->KeyAt(i + 1).GetTime().GetSecondDouble();
            out.outHandleTime = (nextTime - time) * double(weightLeavingKey(*curve, i, key));
            out.outSlope = scale * slopeLeavingKey(*curve, i, key);
            out.outHandleValue = out.outHandleTime * out.outSlope;
        } else {
            out.outSlope = scale * double(key.GetData(NFCurveKey::RightSlot));
        }
        // The span arriving at a key is shaped by the key before it (the first key by itself).
        const NFCurveKey& shaping = previous != nullptr ? *previous : key;
        const int interpolation = shaping.GetInterpolation();
        const int tangent = shaping.GetTangentMode();
        if (interpolation == NFCurveKey::InterpolationConstant) {
            out.shape = LwShapeStepped;
        } else if (interpolation == NFCurveKey::InterpolationLinear) {
            out.shape = LwShapeLinear;
        } else if (interpolation == NFCurveKey::InterpolationCubic &&
                   (tangent & NFCurveKey::TangentTCB) != 0) {
            out.shape = LwShapeTCB;
            if (previous != nullptr) {
                out.tension = shaping.GetRawData(NFCurveKey::Tension);
                out.continuity = shaping.GetRawData(NFCurveKey::Continuity);
                out.bias = shaping.GetRawData(NFCurveKey::Bias);
            }
        } else if (interpolation == NFCurveKey::InterpolationCubic &&
                   (tangent &
                    (NFCurveKey::TangentAuto | NFCurveKey::TangentUser | NFCurveKey::TangentBreak)) != 0) {
            out.shape = LwShapeBezier2D;
            if (previous != nullptr) {
                out.inHandleTime = -(time - previousTime) * double(weightArrivingAtKey(*curve, i, *previous));
                out.inHandleValue = scale * slopeArrivingAtKey(*curve, i, *previous, key) * out.inHandleTime;
            }
        }
        previous = &key;
        previousTime = time;
        time = nextTime;
    }
    return true;
}

void EnvelopeKeyList::ScaleSlopes(bool divide) {
    const int n = GetKeyCount();
    auto apply = [divide](double& slope, double factor) { slope = divide ? slope / factor : slope * factor; };
    for (int i = 0; i < n; ++i) {
        EnvelopeKey& key = keys[i];
        const bool hasPrevious = i > 0;
        const bool hasNext = i + 1 < n;
        const double t = key.time;
        const double tp = hasPrevious ? keys[i - 1].time : 0;
        const double tn = hasNext ? keys[i + 1].time : 0;
        if (!hasPrevious) {
            key.inSlope = 0;
        } else if (!hasNext) {
            apply(key.inSlope, t - tp);
        } else {
            apply(key.inSlope, (tn - tp) / (t - tp));
        }
        if (!hasNext) {
            key.outSlope = 0;
        } else if (!hasPrevious) {
            apply(key.outSlope, tn - t);
        } else {
            apply(key.outSlope, (tn - tp) / (tn - t));
        }
    }
}

} // namespace zyn
