// The constant key reducer, the unroll filter and the resample filter.
#include "animation/fcurvefilterreduce.h"

#include "animation/animationsettings.h"
#include "animation/fcurvefilterkeys.h"
#include "animation/fcurvefilterutil.h"
#include "animation/fcurvenode.h"
#include "foundation/matrix.h"
#include "foundation/rotationorder.h"

#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace zyn {

using namespace fcurvefilter;

namespace {

const char* const ReduceMessages[] = {"No key", "Left unchanged"};
const char* const UnrollMessages[] = {"No key", "Left unchanged", "Need rotation curvenode", "Unexepected"};
const char* const ResampleMessages[] = {"Bad Period", "Bad Interval"};

bool InWindow(double x, double centre, double tolerance) {
    return x >= centre - tolerance && x <= centre + tolerance;
}

bool IsWithin(NTime time, NTime start, NTime stop) {
    return time >= start && time <= stop;
}

// The key list of the constant key reducer while it walks: the curve's keys with the left sides that the
// removals so far handed over, the removed keys marked, and for each kept key the next kept one.
class ReducerKeys {
public:
    explicit ReducerKeys(const NFCurve& curve) : curve(curve) {
        const int n = curve.KeyGetCount();
        ReadKeys(curve, keys);
        next.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            next[static_cast<std::size_t>(i)] = i + 1 < n ? i + 1 : -1;
        }
        removed.assign(static_cast<std::size_t>(n), 0);
        modified.assign(static_cast<std::size_t>(n), 0);
        scratch.SetRecordingOn(false);
    }

    // The left derivative of key a as the curve with the removals so far gives it: it reads key a - 1, key
    // a and the next kept key.
    double AnchorLeft(int a) {
        const int n = static_cast<int>(keys.size());
        int after = Next(a);
        if (!Modified(a) && after == (a + 1 < n ? a + 1 : -1)) {
            return curve.GetLeftDerivative(a);
        }
        int indices[3];
        int count = 0;
        if (a > 0) {
            indices[count++] = a - 1;
        }
        int at = count;
        indices[count++] = a;
        if (after >= 0) {
            indices[count++] = after;
        }
        Load(indices, count);
        return scratch.GetLeftDerivative(at);
    }

    // Removes the keys strictly between first and last, handing the left side of last to first, as
    // NFCurve::KeyRemoveRange does on the curve with the removals so far.
    void RemoveBetween(int first, int last) {
        int after = Next(last);
        int afterNext = after >= 0 ? Next(after) : -1;
        int indices[5];
        int count = 0;
        if (last - 2 >= 0) {
            indices[count++] = last - 2;
        }
        indices[count++] = last - 1;
        int at = count;
        indices[count++] = last;
        if (after >= 0) {
            indices[count++] = after;
        }
        if (afterNext >= 0) {
            indices[count++] = afterNext;
        }
        Load(indices, count);
        NFCurveTangentInfo left = scratch.GetLeftTangentInfo(at);
        count = 0;
        if (first - 1 >= 0) {
            indices[count++] = first - 1;
        }
        int firstAt = count;
        indices[count++] = first;
        at = count;
        indices[count++] = last;
        if (after >= 0) {
            indices[count++] = after;
        }
        if (afterNext >= 0) {
            indices[count++] = afterNext;
        }
        Load(indices, count);
        scratch.SetLeftTangentInfo(at, left);
        Key(first) = scratch.KeyAt(firstAt);
        Key(last) = scratch.KeyAt(at);
        modified[static_cast<std::size_t>(first)] = 1;
        modified[static_cast<std::size_t>(last)] = 1;
        for (int i = first + 1; i < last; ++i) {
            removed[static_cast<std::size_t>(i)] = 1;
        }
        next[static_cast<std::size_t>(first)] = last;
    }

    void RemoveAll(int from) {
        for (std::size_t i = static_cast<std::size_t>(from); i < removed.size(); ++i) {
            removed[i] = 1;
        }
    }

    int Next(int i) const { return next[static_cast<std::size_t>(i)]; }

    // The kept keys in order.
    KeyList Kept() const {
        KeyList out;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!removed[i]) {
                out.push_back(keys[i]);
            }
        }
        return out;
    }

private:
    NFCurveKey& Key(int i) { return keys[static_cast<std::size_t>(i)]; }
    bool Modified(int i) const { return modified[static_cast<std::size_t>(i)] != 0; }
    // A scratch curve that memory refused its keys ends the walk as a shortage (the caller catches it).
    void Load(const int* indices, int count) {
        if (!scratch.KeyBulkBegin(count)) {
            scratch.KeyBulkEnd(0);
            throw std::bad_alloc();
        }
        for (int i = 0; i < count; ++i) {
            scratch.KeyAt(i) = Key(indices[i]);
        }
        scratch.KeyBulkEnd(count);
    }

    const NFCurve& curve;
    KeyList keys;
    std::vector<int> next;
    std::vector<char> removed;
    std::vector<char> modified;
    NFCurve scratch;
};

} // namespace

// ---- Constant key reducer ----

NFCurveFilterConstantKeyReducer::NFCurveFilterConstantKeyReducer()
    : NFCurveFilter("Constant Key Reducer", ReduceMessages, 2) {
    Reset();
}

void NFCurveFilterConstantKeyReducer::Reset() {
    derivativeTolerance = UnsetTolerance;
    valueTolerance = UnsetTolerance;
    translationTolerance = UnsetTolerance;
    rotationTolerance = 0.0005;
    scalingTolerance = UnsetTolerance;
    otherTolerance = UnsetTolerance;
    keepFirstAndLast = false;
    keepOneKey = false;
    NFCurveFilter::Reset();
}

bool NFCurveFilterConstantKeyReducer::Apply(NFCurve& curve) {
    const int count = curve.KeyGetCount();
    if (count == 0) {
        SetError(ErrorNoKey, "ConstantKeyReducer, No key to be filtered.");
        return false;
    }
    const double tD = derivativeTolerance;
    const double tV = valueTolerance;
    const int first = GetStartKey(curve);
    const int last = GetStopKey(curve);
    bool changed = false;
    try {
        // The runs are found walking backwards and removed in one compaction at the end; each removal's
        // hand-over of a left side reads only the keys around it, as they are after the removals before it.
        // The working copy of the keys is made at the first removal: until then the curve is its own
        // working copy. The anchor's left derivative is taken only when the key before it could join.
        // Inside a run of identical keys both derivatives of a key are usually known to be zero
        // (HasZeroDerivatives): the comparison with the anchor's slope is then made once for the run.
        std::optional<ReducerKeys> work;
        bool clearAll = false;
        int a = count - 1 < last ? count - 1 : last;
        // A constant channel over the whole span is one run when its value and a zero slope lie within the
        // tolerances: the walk would take every key into it, and one pass over the keys tells so.
        bool oneRun = first == 0 && a == count - 1 && count >= 3 &&
                      InWindow(curve.KeyAt(a).GetValue(), curve.KeyAt(a).GetValue(), tV) &&
                      HasOnlyZeroDerivatives(curve) && InWindow(0.0, curve.GetLeftDerivative(a), tD);
        while (true) {
            const double value = curve.KeyAt(a).GetValue();
            double slope = 0.0;
            bool zeroJoins = false;
            bool slopeKnown = false;
            int runFirst = a;
            int stoppedAt = a - 1;
            if (oneRun) {
                runFirst = 0;
                stoppedAt = -1;
            }
            for (int i = oneRun ? -1 : a - 1; i >= first; --i) {
                const NFCurveKey& key = curve.KeyAt(i);
                if (!InWindow(key.GetValue(), value, tV)) {
                    stoppedAt = i;
                    break;
                }
                if (!slopeKnown) {
                    slope = work ? work->AnchorLeft(a) : curve.GetLeftDerivative(a);
                    zeroJoins = InWindow(0.0, slope, tD);
                    slopeKnown = true;
                }
                const bool flat = HasZeroDerivatives(curve, i);
                bool joins = key.GetInterpolation() == NFCurveKey::InterpolationLinear ||
                             (flat ? zeroJoins : InWindow(curve.GetRightDerivative(i), slope, tD));
                if (!joins) {
                    stoppedAt = i;
                    break;
                }
                runFirst = i;
                stoppedAt = i - 1;
                if (i > 0 && curve.KeyAt(i - 1).GetInterpolation() != NFCurveKey::InterpolationLinear &&
                    !(flat ? zeroJoins : InWindow(curve.GetLeftDerivative(i), slope, tD))) {
                    stoppedAt = i;
                    break;
                }
            }
            if (a - runFirst + 1 > 2) {
                // A run over the whole curve is the first one found: nothing was removed before it, and
                // emptying the curve needs no working copy.
                const bool whole = runFirst == 0 && (work ? work->Next(a) : (a + 1 < count ? a + 1 : -1)) < 0;
                if (whole && !keepFirstAndLast && !keepOneKey) {
                    clearAll = true;
                    if (work) {
                        work->RemoveAll(0);
                    }
                } else if (whole && !keepFirstAndLast) {
                    if (!work) {
                        work.emplace(curve);
                    }
                    work->RemoveAll(1);
                } else {
                    if (!work) {
                        work.emplace(curve);
                    }
                    work->RemoveBetween(runFirst, a);
                }
                changed = true;
            }
            if (stoppedAt <= first) {
                break;
            }
            a = stoppedAt;
        }
        if (changed) {
            if (clearAll) {
                float firstValue = curve.KeyAt(0).GetValue();
                curve.KeyClear();
                curve.SetValue(firstValue);
            } else if (!WriteKeys(curve, work->Kept())) {
                changed = false;
            }
        }
    } catch (const std::bad_alloc&) {
        // Noted for a caller that needs the filter's result.
        NoteMemoryRefusal();
        changed = false;
    }

    if (!keepFirstAndLast) {
        const int left = curve.KeyGetCount();
        if (left == 1) {
            const NFCurveKey& key = curve.KeyAt(0);
            if (IsWithin(key.GetTime(), start, stop) && !keepOneKey &&
                InWindow(curve.GetRightDerivative(0), curve.GetLeftDerivative(0), tD)) {
                float v = key.GetValue();
                curve.KeyRemove(0);
                curve.SetValue(v);
                changed = true;
            }
        } else if (left == 2) {
            const double l0 = curve.GetLeftDerivative(0);
            if (InWindow(curve.KeyAt(0).GetValue(), curve.KeyAt(1).GetValue(), tV) &&
                InWindow(curve.GetRightDerivative(0), l0, tD) &&
                InWindow(curve.GetLeftDerivative(1), l0, tD) &&
                InWindow(curve.GetRightDerivative(1), l0, tD)) {
                int quota = keepOneKey ? 1 : 2;
                const float firstValue = curve.KeyAt(0).GetValue();
                if (IsWithin(curve.KeyAt(1).GetTime(), start, stop)) {
                    curve.KeyRemove(1);
                    --quota;
                    changed = true;
                }
                if (quota > 0 && IsWithin(curve.KeyAt(0).GetTime(), start, stop)) {
                    curve.KeyRemove(0);
                    changed = true;
                }
                if (curve.KeyGetCount() == 0) {
                    curve.SetValue(firstValue);
                }
            }
        }
    }
    if (!changed) {
        SetError(ErrorUnchanged, "ConstantKeyReducer, No key were changed by filter.");
        return false;
    }
    curve.KeyCompact();
    return true;
}

namespace {

bool NameIs(const char* name, const char* a, const char* b) {
    return name != nullptr && (std::strcmp(name, a) == 0 || std::strcmp(name, b) == 0);
}

} // namespace

bool NFCurveFilterConstantKeyReducer::Apply(NFCurveNode& node, bool recursive) {
    const double savedDerivative = derivativeTolerance;
    const double savedValue = valueTolerance;
    const char* own = node.GetName();
    const char* parent = node.GetParent() != nullptr ? node.GetParent()->GetName() : nullptr;
    auto either = [&](const char* a, const char* b) { return NameIs(own, a, b) || NameIs(parent, a, b); };
    double channel = otherTolerance;
    if (either("R", "Lcl Rotation")) {
        channel = rotationTolerance;
    } else if (either("S", "Lcl Scaling")) {
        channel = scalingTolerance;
    } else if (either("T", "Lcl Translation")) {
        channel = translationTolerance;
    }
    if (derivativeTolerance == UnsetTolerance) {
        derivativeTolerance = channel;
    }
    if (valueTolerance == UnsetTolerance) {
        valueTolerance = channel;
    }
    bool result = ApplyRecursive(node, recursive);
    derivativeTolerance = savedDerivative;
    valueTolerance = savedValue;
    return result;
}

// ---- Unroll ----

NFCurveFilterUnroll::NFCurveFilterUnroll() : NFCurveFilter("Unroll Filter", UnrollMessages, 4) {
    Reset();
}

void NFCurveFilterUnroll::Reset() {
    qualityThreshold = GetUnrollQualityThreshold();
    testPath = GetUnrollTestPath();
    NFCurveFilter::Reset();
}

double NFCurveFilterUnroll::RotationPathQuality(const double* a, const double* b) {
    double d2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        d2 += (a[i] - b[i]) * (a[i] - b[i]);
    }
    double ra[16];
    double rb[16];
    EulerXYZToMatrix(ra, a);
    EulerXYZToMatrix(rb, b);
    double trace = 0.0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            trace += ra[4 * r + c] * rb[4 * r + c];
        }
    }
    double h = (trace + 1.0) / 4.0;
    double theta = h <= 1e-10 ? std::acos(0.0) : std::acos(std::sqrt(h < 1.0 ? h : 1.0));
    theta *= 114.59155902616465;
    return d2 > 2.220446e-16 ? theta * theta / d2 : 100.0;
}

bool NFCurveFilterUnroll::Apply(NFCurve&) {
    SetError(ErrorNotRotation, "Unroll Filter, Works only on rotation CurveNodes.");
    return false;
}

bool NFCurveFilterUnroll::Apply(NFCurve** curves, int count) {
    if (count != 3 || curves == nullptr || curves[0] == nullptr || curves[1] == nullptr ||
        curves[2] == nullptr) {
        SetError(ErrorNotRotation, "Unroll Filter, Works only on rotation CurveNodes.");
        return false;
    }
    BorrowedRotationNode node(curves);
    if (node.Get() == nullptr) {
        SetError(ErrorUnexpected, "Unroll Filter, Unexepected error.");
        return false;
    }
    return Apply(*node.Get(), false);
}

bool NFCurveFilterUnroll::Apply(NFCurveNode& node, bool) {
    NFCurveNode* channels[3];
    RotationChannels(node, channels);
    bool rotation = node.GetLayerType() == NFCurveNode::LayerRotation;
    for (NFCurveNode* channel : channels) {
        if (channel != nullptr && channel->FCurveGet() == nullptr) {
            rotation = false;
        }
    }
    if (!rotation || node.GetChildCount() != 3) {
        SetError(ErrorNotRotation, "Unroll Filter, Works only on rotation CurveNodes.");
        return false;
    }
    NFCurve* curves[3];
    for (int i = 0; i < 3; ++i) {
        NFCurveNode* child = node.GetChild(i);
        curves[i] = child != nullptr ? child->FCurveGet() : nullptr;
        if (curves[i] == nullptr) {
            SetError(ErrorNotRotation, "Unroll Filter, Works only on rotation CurveNodes.");
            return false;
        }
    }
    if (node.KeyCount(false) == 0) {
        SetError(ErrorNoKey, "Unroll Filter, No key to be filtered.");
        return false;
    }
    NTime firstKey = NTime::Infinite;
    NTime lastKey = NTime::MinusInfinite;
    for (NFCurve* curve : curves) {
        int n = curve->KeyGetCount();
        if (n > 0) {
            firstKey = curve->KeyAt(0).GetTime() < firstKey ? curve->KeyAt(0).GetTime() : firstKey;
            lastKey = curve->KeyAt(n - 1).GetTime() > lastKey ? curve->KeyAt(n - 1).GetTime() : lastKey;
        }
    }
    if (firstKey > lastKey) {
        SetError(ErrorNoKey, "Unroll Filter, No key to be filtered.");
        return false;
    }
    const NTime t0 = start > firstKey ? start : firstKey;
    const NTime t1 = stop < lastKey ? stop : lastKey;
    const int order = node.GetRotationOrder();

    // The span holds every key of curves that all have keys: merging the unrolled copy over it would give
    // the copy's keys, with the first key's value as the default value (the merge empties the span first).
    bool direct = start <= firstKey && stop >= lastKey;
    for (NFCurve* curve : curves) {
        direct = direct && curve->KeyGetCount() > 0;
    }
    NFCurveFilterKeySync sync;
    sync.SetStartTime(start);
    sync.SetStopTime(stop);
    if (direct && !sync.NeedApply(curves, 3)) {
        // Keys already in step need no synchronised copy: they are unrolled where they are, and each curve
        // then changes as the write of the copy's keys would change it.
        const int i0 = static_cast<int>(curves[0]->KeyFind(t0));
        const int i1 = static_cast<int>(curves[0]->KeyFind(t1));
        if (i0 < 0 || i1 < 0) {
            SetError(ErrorNoKey, "Unroll Filter, No key to be filtered.");
            return false;
        }
        if (i1 == i0) {
            return true;
        }
        float firstValues[3];
        for (int c = 0; c < 3; ++c) {
            firstValues[c] = curves[c]->KeyAt(0).GetValue();
        }
        UnrollKeyRange(curves, i0, i1, order);
        for (int c = 0; c < 3; ++c) {
            const int n = curves[c]->KeyGetCount();
            curves[c]->KeyBulkBegin(n);
            curves[c]->Fire(NFCurveEvent::KeysChanged, -1);
            curves[c]->KeyBulkEnd(n);
            curves[c]->SetValue(firstValues[c]);
        }
        return true;
    }

    NFCurveNode* copy = node.Clone(false);
    if (copy == nullptr || copy->GetChildCount() != 3) {
        NFCurveNode::Destroy(copy);
        SetError(ErrorUnexpected, "Unroll Filter, Unexepected error.");
        return false;
    }
    NFCurve* work[3];
    for (int i = 0; i < 3; ++i) {
        work[i] = copy->GetChild(i) != nullptr ? copy->GetChild(i)->FCurveGet() : nullptr;
        if (work[i] == nullptr) {
            NFCurveNode::Destroy(copy);
            SetError(ErrorUnexpected, "Unroll Filter, Unexepected error.");
            return false;
        }
    }
    const std::uint64_t refusals = MemoryRefusalCount();
    if (sync.NeedApply(work, 3)) {
        sync.Apply(work, 3);
    }
    if (MemoryRefusalCount() != refusals) {
        // The copy's keys could not be put in step: the curves stay as they were.
        NFCurveNode::Destroy(copy);
        SetError(ErrorUnexpected, "Unroll Filter, Unexepected error.");
        return false;
    }
    const int i0 = work[0]->KeyGetCount() > 0 ? static_cast<int>(work[0]->KeyFind(t0)) : -1;
    const int i1 = work[0]->KeyGetCount() > 0 ? static_cast<int>(work[0]->KeyFind(t1)) : -1;
    if (i0 < 0 || i1 < 0) {
        NFCurveNode::Destroy(copy);
        SetError(ErrorNoKey, "Unroll Filter, No key to be filtered.");
        return false;
    }
    UnrollKeyRange(work, i0, i1, order);
    for (NFCurve* curve : work) {
        curve->KeyModifyBegin();
        curve->Fire(NFCurveEvent::KeysChanged, -1);
        curve->KeyModifyEnd();
    }
    if (i1 != i0) {
        if (direct) {
            // The three key lists are read before any curve is written: without memory for one of them the
            // curves stay as they were.
            KeyList keys[3];
            bool room = true;
            try {
                for (int c = 0; c < 3; ++c) {
                    ReadKeys(*work[c], keys[c]);
                }
            } catch (const std::bad_alloc&) {
                NoteMemoryRefusal();
                room = false;
            }
            // Room for every curve's keys is made before any curve is written, so that a refusal leaves
            // the three as they were.
            for (int c = 0; c < 3 && room; ++c) {
                room = curves[c]->KeyReserve(static_cast<int>(keys[c].size()));
            }
            if (!room) {
                NFCurveNode::Destroy(copy);
                SetError(ErrorUnexpected, "Unroll Filter, Unexepected error.");
                return false;
            }
            for (int c = 0; c < 3; ++c) {
                const float firstValue = curves[c]->KeyAt(0).GetValue();
                if (WriteKeys(*curves[c], keys[c])) {
                    curves[c]->SetValue(firstValue);
                }
            }
        } else {
            node.ReplaceRange(copy, start, stop, false, false);
        }
    }
    NFCurveNode::Destroy(copy);
    return true;
}

void NFCurveFilterUnroll::UnrollKeyRange(NFCurve* const* work, int i0, int i1, int order) const {
    const int* axes = NFCurveNode::RotationAxes(order);
    auto valuesAt = [&](int k, double* v) {
        for (int c = 0; c < 3; ++c) {
            v[c] = k < work[c]->KeyGetCount() ? work[c]->KeyAt(k).GetValue() : work[c]->GetValue();
        }
    };
    double previous[3] = {0.0, 0.0, 0.0};
    if (i0 != 0) {
        valuesAt(i0, previous);
    }
    for (int k = i0; k <= i1; ++k) {
        double current[3];
        valuesAt(k, current);
        double result[3] = {current[0], current[1], current[2]};
        if (order != NRotationOrder::SphericXYZ) {
            NFCurveNode::EulerContinuity(result, current, previous, axes);
        }
        for (int c = 0; c < 3; ++c) {
            if (k < work[c]->KeyGetCount()) {
                work[c]->KeyAt(k).SetValue(static_cast<float>(result[c]));
            }
        }
        if (!testPath || RotationPathQuality(previous, result) >= qualityThreshold) {
            for (int c = 0; c < 3; ++c) {
                previous[c] = result[c];
            }
        }
    }
}

// ---- Resample ----

NFCurveFilterResample::NFCurveFilterResample() : NFCurveFilter("FCurve Resample", ResampleMessages, 2) {
    Reset();
}

void NFCurveFilterResample::Reset() {
    alignToPeriod = false;
    NTime frame;
    frame.SetTime(0, 0, 0, 1);
    period = frame;
    keepTangents = false;
    NFCurveFilter::Reset();
}

bool NFCurveFilterResample::Apply(NFCurve& curve) {
    if (period.GetTicks() <= 0) {
        SetError(ErrorBadPeriod, "Bad Period");
        return false;
    }
    const int count = curve.KeyGetCount();
    NTime from = start;
    NTime to = stop;
    if (from == MinTime && count > 0) {
        from = curve.KeyAt(0).GetTime();
    }
    if (to == MaxTime && count > 0) {
        to = curve.KeyAt(count - 1).GetTime();
    }
    if (from == MinTime || to == MaxTime) {
        SetError(ErrorBadInterval, "Bad Interval");
        return false;
    }
    if (alignToPeriod && from.GetTicks() % period.GetTicks() != 0) {
        std::int64_t m = (from.GetTicks() / period.GetTicks()) * period.GetTicks();
        if (m > 0) {
            from = NTime(m) + period;
        }
    }
    if (!(to > from)) {
        SetError(ErrorBadInterval, "Bad Interval");
        return false;
    }
    NFCurve* samples = NFCurve::Create();
    if (samples == nullptr) {
        SetError(ErrorBadInterval, "Bad Interval");
        return false;
    }
    samples->CopyFrom(curve, false);
    NTime p = period;
    if (keepTangents) {
        ResampleCurveKeepTangents(curve, *samples, from, to, p, true);
    } else {
        ResampleCurve(curve, *samples, from, to, p, NFCurveKey::InterpolationCubic, NFCurveKey::TangentAuto,
                      true);
    }
    MergeCurves(curve, *samples, curve);
    NFCurve::Destroy(samples);
    return true;
}

} // namespace zyn
