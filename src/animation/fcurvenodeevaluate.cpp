// NFCurveNode: evaluation of a node with its time warp, cache, channels and layers, the rotation evaluator
// that interpolates a rotation node between keys as a rotation, and the element-wise value operations.
#include "animation/fcurvenode.h"
#include "animation/valuebuffer.h"

#include "animation/fcurvetangent.h"
#include "foundation/matrix.h"
#include "foundation/quaternion.h"
#include "foundation/rotationorder.h"

#include <cmath>
#include <memory>
#include <new>

namespace zyn {

namespace {

// Time-warp links being followed on this thread; beyond the limit a warp is not applied, so that a cycle
// made after the links were set (a warp node given the warped node as a child) still ends.
thread_local int timeWarpNesting = 0;

const NRotationOrder Spheric{NRotationOrder::SphericXYZ};

// The spheric parameters of m x transpose(a): the rotation m relative to a.
void RelativeSpheric(double* out, const double* m, const double* a) {
    double relative[16] = {};
    MatrixMultiplyTranspose(relative, a, m);
    Spheric.MatrixToEuler(out, relative);
}

double Seconds(NTime from, NTime to) {
    return (to - from).GetSecondDouble();
}

// The key index of a channel curve at floor (or ceil) of its position when that key lies exactly at the time;
// -1 otherwise.
int KeyAtTime(const NFCurve* curve, double position, bool up, NTime time) {
    if (curve == nullptr || std::isnan(position)) {
        return -1;
    }
    double index = up ? std::ceil(position) : std::floor(position);
    if (index < 0.0 || index > curve->KeyGetCount() - 1) {
        return -1;
    }
    int k = static_cast<int>(index);
    return curve->KeyAt(k).GetTime() == time ? k : -1;
}

} // namespace

// ---- Value counts ----

int NFCurveNode::ChannelValueCount() const {
    if (IsRotationShape()) {
        return 3;
    }
    if (IsQuaternionShape()) {
        return layerId == 0 ? 3 : 4;
    }
    int count = 0;
    for (int i = 0; i < ChildCount(); ++i) {
        if (const NFCurveNode* child = ChildAt(i)) {
            count += child->GetValueCount();
        }
    }
    return count;
}

int NFCurveNode::GetValueCount() const {
    return (curve != nullptr ? 1 : 0) + ChannelValueCount();
}

int NFCurveNode::GetLayerValueCount() const {
    int count = curve != nullptr ? 1 : 0;
    if (IsRotationShape()) {
        return count + 3;
    }
    for (int i = 0; i < GetChildCount(); ++i) {
        if (const NFCurveNode* child = GetChild(i)) {
            count += child->GetLayerValueCount();
        }
    }
    return count;
}

// ---- Evaluation ----

double NFCurveNode::EvaluateChannel(int index, NTime time, int* hint, bool useCache, double fallback) {
    NFCurveNode* child = GetChild(index);
    if (child == nullptr) {
        return fallback;
    }
    int count = child->GetValueCount();
    if (count == 1) {
        double value = fallback;
        child->EvaluateEx(&value, time, hint, useCache);
        return value;
    }
    NValueBuffer values(count);
    if (values.Size() < count || child->EvaluateEx(values.Data(), time, hint, useCache) < 1) {
        return fallback;
    }
    return values[0];
}

double NFCurveNode::ChannelCurveValue(int index, NTime time, int* hint) const {
    const NFCurveNode* child = GetChild(index);
    if (child == nullptr) {
        return 0.0;
    }
    if (child->curve != nullptr) {
        return child->curve->Evaluate(time, hint);
    }
    int count = child->GetCurveCount();
    NValueBuffer values(count);
    if (count < 1 || values.Size() < count) {
        return 0.0;
    }
    child->EvaluateCurves(values.Data(), time, hint);
    return values[0];
}

int NFCurveNode::EvaluateChannels(double* out, NTime time, int* hint, bool useCache) {
    if (IsQuaternionShape()) {
        static constexpr double identity[4] = {0.0, 0.0, 0.0, 1.0};
        for (int i = 0; i < 4; ++i) {
            out[i] = EvaluateChannel(i, time, hint, useCache, identity[i]);
        }
        return 4;
    }
    if (IsRotationShape()) {
        EvaluateRotation(out, time, hint, useCache);
        return 3;
    }
    int count = 0;
    for (int i = 0; i < ChildCount(); ++i) {
        if (NFCurveNode* child = ChildAt(i)) {
            count += child->EvaluateEx(out + count, time, hint, useCache);
        }
    }
    return count;
}

void NFCurveNode::CombineLayer(double* values, int count, const double* layerValues, int layerCount) const {
    if (curve != nullptr) {
        if (count < 1 || layerCount < 1) {
            return;
        }
        if (layerType == LayerAdditive || layerType == LayerAdditiveTranslation) {
            values[0] += layerValues[0];
        } else if (layerType == LayerMultiplicative) {
            values[0] *= layerValues[0];
        }
        return;
    }
    if (IsRotationShape() && count >= 3 && layerCount >= 3) {
        NRotationOrder order(rotationOrder);
        double base[16] = {};
        double layer[16] = {};
        double product[16] = {};
        order.EulerToMatrix(base, values);
        order.EulerToMatrix(layer, layerValues);
        // The layer's rotation applied first.
        MatrixMultiplyRotation(product, base, layer);
        order.MatrixToEuler(values, product);
        return;
    }
    if (IsQuaternionShape() && count >= 4 && layerCount >= 4) {
        QuaternionMultiply(values, values, layerValues);
        return;
    }
    int n = count < layerCount ? count : layerCount;
    switch (layerType) {
    case LayerAdditive:
    case LayerAdditiveTranslation:
    case LayerRotation:
    case LayerQuaternion:
        // Rotation and quaternion types off their shape combine as additive channels.
        for (int i = 0; i < n; ++i) {
            values[i] += layerValues[i];
        }
        break;
    case LayerMultiplicative:
        for (int i = 0; i < n; ++i) {
            values[i] *= layerValues[i];
        }
        break;
    default:
        break;
    }
}

int NFCurveNode::EvaluateEx(double* out, NTime time, int* hint, bool useCache) {
    if (timeWarp != nullptr && timeWarpNesting < MaxTimeWarpDepth) {
        NValueBuffer warp(timeWarp->GetValueCount());
        ++timeWarpNesting;
        int written = warp.Size() > 0 ? timeWarp->EvaluateEx(warp.Data(), time, nullptr, useCache) : 0;
        --timeWarpNesting;
        if (written > 0) {
            time.SetSecondDouble(warp[0]);
        }
    }

    if (useCache && layerId == 0 && totalMethod == CandidateValid &&
        (candidateTime == time || IsCacheAnyTime())) {
        int count = GetValueCount();
        if (count <= CacheSize) {
            for (int i = 0; i < count; ++i) {
                out[i] = candidateValues[i];
            }
            return count;
        }
    }

    // A quaternion base evaluates its four channels beside the caller's vector and writes three angles.
    bool quaternionBase = IsQuaternionShape() && layerId == 0;
    double quaternionValues[5];
    double* values = quaternionBase ? quaternionValues : out;
    int written = 0;
    if (curve != nullptr) {
        values[written++] = useCache ? curve->EvaluateCached(time, hint) : curve->Evaluate(time, hint);
    }
    written += EvaluateChannels(values + written, time, hint, useCache);

    if (nextLayer != nullptr) {
        NValueBuffer layerValues(nextLayer->GetValueCount());
        int layerCount =
            layerValues.Size() > 0 ? nextLayer->EvaluateEx(layerValues.Data(), time, nullptr, useCache) : 0;
        CombineLayer(values, written, layerValues.Data(), layerCount);
    }

    if (quaternionBase) {
        int offset = curve != nullptr ? 1 : 0;
        if (offset == 1) {
            out[0] = values[0];
        }
        double m[16] = {};
        QuaternionToMatrix(m, values + offset);
        MatrixToEulerXYZ(out + offset, m);
        written = offset + 3;
    }

    if (useCache && layerId == 0 && written <= CacheSize) {
        totalMethod = CandidateValid;
        candidateTime = time;
        for (int i = 0; i < written; ++i) {
            candidateValues[i] = out[i];
        }
    }
    return written;
}

void NFCurveNode::RotationMatrixAt(double* m, NTime time, int index) const {
    double angles[3];
    for (int c = 0; c < 3; ++c) {
        int hint = index;
        angles[c] = ChannelCurveValue(c, time, &hint);
    }
    NRotationOrder(rotationOrder).EulerToMatrix(m, angles);
}

void NFCurveNode::EvaluateRotation(double* out, NTime time, int* hint, bool useCache) {
    auto plain = [&]() {
        for (int i = 0; i < 3; ++i) {
            out[i] = EvaluateChannel(i, time, hint, useCache, 0.0);
        }
    };
    NFCurveNode* first = GetChild(0);
    const NFCurve* keys = first != nullptr ? first->curve : nullptr;
    if (GetChildCount() < 3 || keys == nullptr || keys->KeyGetCount() < 2) {
        plain();
        return;
    }
    double f = keys->KeyFindExtrapolated(time, hint);
    double low = std::floor(f);
    double high = std::ceil(f);
    int keyCount = keys->KeyGetCount();
    if (std::isnan(f) || low == high || low < 0.0 || high > keyCount - 1 || quaternionInterpolation == 0) {
        plain();
        return;
    }
    const NFCurve* channels[3] = {keys, nullptr, nullptr};
    double positions[3] = {f, 0.0, 0.0};
    for (int c = 1; c < 3; ++c) {
        NFCurveNode* child = GetChild(c);
        channels[c] = child != nullptr ? child->curve : nullptr;
        positions[c] = channels[c] != nullptr ? channels[c]->KeyFindExtrapolated(time, nullptr) : 0.0;
    }

    int a = static_cast<int>(low);
    int b = static_cast<int>(high);
    int p = a > 0 ? a - 1 : a;
    int n = b + 1 < keyCount ? b + 1 : b;
    NTime tP = keys->KeyAt(p).GetTime();
    NTime tA = keys->KeyAt(a).GetTime();
    NTime tB = keys->KeyAt(b).GetTime();
    NTime tN = keys->KeyAt(n).GetTime();
    double dPA = Seconds(tP, tA);
    double dAB = Seconds(tA, tB);
    double dBN = Seconds(tB, tN);

    double mP[16] = {};
    double mA[16] = {};
    double mB[16] = {};
    double mN[16] = {};
    RotationMatrixAt(mP, tP, p);
    RotationMatrixAt(mA, tA, a);
    RotationMatrixAt(mB, tB, b);
    RotationMatrixAt(mN, tN, n);
    double pP[3];
    double pA[3] = {0.0, 0.0, 0.0};
    double pB[3];
    double pN[3];
    RelativeSpheric(pP, mP, mA);
    RelativeSpheric(pB, mB, mA);
    RelativeSpheric(pN, mN, mA);
    double v1[3];
    double v2[3];
    double v3[3];
    for (int c = 0; c < 3; ++c) {
        v1[c] = pA[c] - pP[c];
        v2[c] = pB[c] - pA[c];
        v3[c] = pN[c] - pB[c];
    }

    double u = f - low;
    double s[3];
    const NFCurveKey& keyA = keys->KeyAt(a);
    const NFCurveKey& keyB = keys->KeyAt(b);
    NRotationOrder order(rotationOrder);
    if (keyA.GetInterpolation() != NFCurveKey::InterpolationCubic) {
        for (int c = 0; c < 3; ++c) {
            s[c] = (1.0 - u) * pA[c] + u * pB[c];
        }
    } else {
        double u1[3];
        double u2[3];
        NTime third{(tB - tA).GetTicks() / 3};
        // Outgoing handle at A.
        int modeA = keyA.GetTangentMode();
        if (modeA == NFCurveKey::TangentTCB) {
            double t = keyA.GetRawData(NFCurveKey::Tension);
            double cont = keyA.GetRawData(NFCurveKey::Continuity);
            double bias = keyA.GetRawData(NFCurveKey::Bias);
            for (int c = 0; c < 3; ++c) {
                double outgoing = (1.0 - bias) * (1.0 - cont) * v2[c] / dAB;
                double incoming = dPA > 0.0 ? (1.0 + bias) * (1.0 + cont) * v1[c] / dPA : outgoing;
                double d = 0.5 * (1.0 - t) * (incoming + outgoing);
                u1[c] = pA[c] + d * dAB / 3.0;
            }
        } else if ((modeA & NFCurveKey::TangentAuto) != 0) {
            for (int c = 0; c < 3; ++c) {
                double param = 0.0;
                if (c == 0) {
                    param = keys->GetRightAutoParam(a);
                } else {
                    int k = KeyAtTime(channels[c], positions[c], false, tA);
                    if (k > 0) {
                        param = channels[c]->GetRightAutoParam(k);
                    }
                }
                double right = v2[c] / dAB;
                double left = dPA > 0.0 ? v1[c] / dPA : right;
                u1[c] = pA[c] + AutoParamToRightDerivative(param, left, right) * dAB / 3.0;
            }
        } else {
            double handles[3];
            handles[0] = keys->GetRightHandle(a);
            for (int c = 1; c < 3; ++c) {
                int k = KeyAtTime(channels[c], positions[c], false, tA);
                handles[c] =
                    k >= 0 ? channels[c]->GetRightHandle(k) : ChannelCurveValue(c, tA + third, nullptr);
            }
            double r[16] = {};
            order.EulerToMatrix(r, handles);
            RelativeSpheric(u1, r, mA);
        }
        // Incoming handle at B.
        int modeB = keyB.GetTangentMode();
        if (modeB == NFCurveKey::TangentTCB) {
            double t = keyB.GetRawData(NFCurveKey::Tension);
            double cont = keyB.GetRawData(NFCurveKey::Continuity);
            double bias = keyB.GetRawData(NFCurveKey::Bias);
            for (int c = 0; c < 3; ++c) {
                double incoming = (1.0 - cont) * (1.0 + bias) * v2[c] / dAB;
                double outgoing = dBN > 0.0 ? (1.0 + cont) * (1.0 - bias) * v3[c] / dBN : incoming;
                double d = 0.5 * (1.0 - t) * (incoming + outgoing);
                u2[c] = pB[c] - d * dAB / 3.0;
            }
        } else if ((modeB & NFCurveKey::TangentAuto) != 0) {
            for (int c = 0; c < 3; ++c) {
                double param = 0.0;
                if (c == 0) {
                    param = keys->GetLeftAutoParam(b);
                } else {
                    int k = KeyAtTime(channels[c], positions[c], true, tB);
                    if (k >= 0 && k < channels[c]->KeyGetCount() - 1) {
                        param = channels[c]->GetLeftAutoParam(k);
                    }
                }
                double left = v2[c] / dAB;
                double right = dBN > 0.0 ? v3[c] / dBN : left;
                u2[c] = pB[c] - AutoParamToLeftDerivative(param, left, right) * dAB / 3.0;
            }
        } else {
            double handles[3];
            handles[0] = keys->GetLeftHandle(b);
            for (int c = 1; c < 3; ++c) {
                int k = KeyAtTime(channels[c], positions[c], true, tB);
                handles[c] =
                    k >= 0 ? channels[c]->GetLeftHandle(k) : ChannelCurveValue(c, tB - third, nullptr);
            }
            double r[16] = {};
            order.EulerToMatrix(r, handles);
            RelativeSpheric(u2, r, mA);
        }
        // De Casteljau through PA, U1, U2, PB.
        for (int c = 0; c < 3; ++c) {
            double a1 = (1.0 - u) * pA[c] + u * u1[c];
            double b1 = (1.0 - u) * u1[c] + u * u2[c];
            double c1 = (1.0 - u) * u2[c] + u * pB[c];
            double a2 = (1.0 - u) * a1 + u * b1;
            double b2 = (1.0 - u) * b1 + u * c1;
            s[c] = (1.0 - u) * a2 + u * b2;
        }
    }

    double rs[16] = {};
    double m[16] = {};
    Spheric.EulerToMatrix(rs, s);
    MatrixMultiplyRotation(m, mA, rs);
    order.MatrixToEuler(out, m);

    if (useCache) {
        for (int c = 0; c < 3; ++c) {
            NFCurveNode* child = GetChild(c);
            if (child == nullptr) {
                continue;
            }
            if (child->curve != nullptr) {
                child->curve->ResetEvaluationCache();
            }
            if (layerId == 0) {
                child->totalMethod = CandidateValid;
                child->candidateTime = time;
                child->candidateValues[0] = out[c];
            }
        }
    }
}

int NFCurveNode::EvaluateCurves(double* out, NTime time, int* hint) const {
    int written = 0;
    if (curve != nullptr) {
        out[written++] = curve->Evaluate(time, hint);
    }
    for (int i = 0; i < GetChildCount(); ++i) {
        if (const NFCurveNode* child = GetChild(i)) {
            written += child->EvaluateCurves(out + written, time, hint);
        }
    }
    return written;
}

int NFCurveNode::EvaluateLayerImpl(double* out, NTime time, int id, int* hint, bool cached) {
    int written = 0;
    if (curve != nullptr) {
        out[written++] = cached ? curve->EvaluateCached(time, hint) : curve->Evaluate(time, hint);
    }
    if (IsRotationShape()) {
        EvaluateRotation(out + written, time, hint, cached);
        return written + 3;
    }
    // The children of the layer found are that layer's channels.
    for (int i = 0; i < GetChildCount(); ++i) {
        if (NFCurveNode* child = GetChild(i)) {
            written += child->EvaluateLayerImpl(out + written, time, id, hint, cached);
        }
    }
    return written;
}

int NFCurveNode::EvaluateLayer(double* out, NTime time, int id, int* hint) {
    int resolved = ResolveLayerId(id);
    NFCurveNode* layer = FindLayer(resolved);
    return layer != nullptr ? layer->EvaluateLayerImpl(out, time, resolved, hint, false) : 0;
}

int NFCurveNode::EvaluateLayerCached(double* out, NTime time, int id, int* hint) {
    int resolved = ResolveLayerId(id);
    NFCurveNode* layer = FindLayer(resolved);
    return layer != nullptr ? layer->EvaluateLayerImpl(out, time, resolved, hint, true) : 0;
}

// ---- Value operations ----

void NFCurveNode::ValuesAdd(double* out, const double* a, const double* b, int n) {
    for (int i = 0; i < n; ++i) {
        out[i] = a[i] + b[i];
    }
}

void NFCurveNode::ValuesScale(double* out, const double* a, double factor, int n) {
    for (int i = 0; i < n; ++i) {
        out[i] = a[i] * factor;
    }
}

void NFCurveNode::ValuesLerp(double* out, const double* a, const double* b, double t, int n) {
    for (int i = 0; i < n; ++i) {
        out[i] = (1.0 - t) * a[i] + t * b[i];
    }
}

}  // namespace zyn
