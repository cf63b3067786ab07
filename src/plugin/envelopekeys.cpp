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

} // namespace

EnvelopeKey* EnvelopeKeyList::AddKey() {
    return &keys.emplace_back();
}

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
        EnvelopeKey& read = *AddKey();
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
            keys.pop_back();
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
    for (int i = 0; i < n; ++i) {
        const EnvelopeKey& key = keys[size_t(i)];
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
        const EnvelopeKey& next = keys[size_t(i) + 1];
        switch (next.shape) {
        case LwShapeTCB:
            out.SetInterpolation(NFCurveKey::InterpolationCubic);
            out.SetTangentMode(NFCurveKey::TangentTCB);
            out.SetRawData(NFCurveKey::Tension, float(next.tension));
            out.SetRawData(NFCurveKey::Continuity, float(next.continuity));
            out.SetRawData(NFCurveKey::Bias, float(next.bias));
            break;
        case LwShapeLinear:
            out.SetInterpolation(NFCurveKey::InterpolationLinear);
            out.SetData(NFCurveKey::RightSlot, float(scale * key.outSlope));
            break;
        case LwShapeStepped:
            out.SetInterpolation(NFCurveKey::InterpolationConstant);
            out.SetData(NFCurveKey::RightSlot, float(scale * key.outSlope));
            break;
        default: // Hermite, Bezier, 2D Bezier (and an unknown shape): slopes as they are
            out.SetInterpolation(NFCurveKey::InterpolationCubic);
            out.SetTangentMode(NFCurveKey::TangentUserBroken);
            out.SetData(NFCurveKey::RightSlot, float(scale * key.outSlope));
            out.SetData(NFCurveKey::NextLeftSlot, float(scale * next.inSlope));
            break;
        }
    }
    curve.KeyBulkEnd(n);
    for (int i = 0; i + 1 < n; ++i) {
        const EnvelopeKey& key = keys[size_t(i)];
        const double weight = handleWeight(key.outHandleTime, keys[size_t(i) + 1].time - key.time);
        if (isWeight(weight)) {
            curve.SetRightWeight(i, float(weight));
        }
    }
    for (int i = 1; i < n; ++i) {
        const EnvelopeKey& key = keys[size_t(i)];
        const double weight = handleWeight(-key.inHandleTime, key.time - keys[size_t(i) - 1].time);
        if (isWeight(weight)) {
            curve.SetLeftWeight(i, float(weight));
        }
    }
}

void EnvelopeKeyList::FromCurve(const NFCurve* curve, double scale, double offset, double fallback) {
    Clear();
    preBehavior = DefaultBehavior;
    postBehavior = DefaultBehavior;
    const int n = curve != nullptr ? curve->KeyGetCount() : 0;
    if (n == 0) {
        EnvelopeKey* only = AddKey();
        only->value = offset + scale * (curve != nullptr ? double(curve->GetValue()) : fallback);
        return;
    }
    double nextTime = curve->KeyAt(0).GetTime().GetSecondDouble();
    for (int i = 0; i < n; ++i) {
        const NFCurveKey& key = curve->KeyAt(i);
        EnvelopeKey& out = *AddKey();
        out.time = nextTime;
        out.value = offset + scale * double(key.GetValue());
        out.outSlope = scale * double(key.GetData(NFCurveKey::RightSlot));
        if (i + 1 < n) {
            nextTime = curve->KeyAt(i + 1).GetTime().GetSecondDouble();
            out.outHandleTime = (nextTime - out.time) * double(curve->GetRightWeight(i));
            out.outSlope = scale * curve->GetRightDerivative(i);
            out.outHandleValue = out.outHandleTime * out.outSlope;
        }
        // The span arriving at a key is shaped by the key before it (the first key by itself).
        const NFCurveKey& shaping = i > 0 ? curve->KeyAt(i - 1) : key;
        const int interpolation = shaping.GetInterpolation();
        const int tangent = shaping.GetTangentMode();
        if (interpolation == NFCurveKey::InterpolationConstant) {
            out.shape = LwShapeStepped;
        } else if (interpolation == NFCurveKey::InterpolationLinear) {
            out.shape = LwShapeLinear;
        } else if (interpolation == NFCurveKey::InterpolationCubic &&
                   (tangent & NFCurveKey::TangentTCB) != 0) {
            out.shape = LwShapeTCB;
            if (i > 0) {
                out.tension = shaping.GetRawData(NFCurveKey::Tension);
                out.continuity = shaping.GetRawData(NFCurveKey::Continuity);
                out.bias = shaping.GetRawData(NFCurveKey::Bias);
            }
        } else if (interpolation == NFCurveKey::InterpolationCubic &&
                   (tangent &
                    (NFCurveKey::TangentAuto | NFCurveKey::TangentUser | NFCurveKey::TangentBreak)) != 0) {
            out.shape = LwShapeBezier2D;
            if (i > 0) {
                const double previousTime = keys[size_t(i) - 1].time;
                out.inHandleTime = -(out.time - previousTime) * double(curve->GetLeftWeight(i));
                out.inHandleValue = scale * curve->GetLeftDerivative(i) * out.inHandleTime;
            }
        }
    }
}

void EnvelopeKeyList::ScaleSlopes(bool divide) {
    const int n = GetKeyCount();
    auto apply = [divide](double& slope, double factor) { slope = divide ? slope / factor : slope * factor; };
    for (int i = 0; i < n; ++i) {
        EnvelopeKey& key = keys[size_t(i)];
        const bool hasPrevious = i > 0;
        const bool hasNext = i + 1 < n;
        const double t = key.time;
        const double tp = hasPrevious ? keys[size_t(i) - 1].time : 0;
        const double tn = hasNext ? keys[size_t(i) + 1].time : 0;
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
