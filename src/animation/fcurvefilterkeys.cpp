// The time shift and scale filter, the key reducer and the key synchroniser.
#include "animation/fcurvefilterkeys.h"

#include "animation/fcurvefilterutil.h"
#include "animation/fcurvenode.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace zyn {

using namespace fcurvefilter;

namespace {

const char* const ShiftMessages[] = {"No key", "Left unchanged"};
const char* const ReducerMessages[] = {"No key", "Left unchanged"};
const char* const SyncMessages[] = {"No key", "Left unchanged", "Multiple key count", "Unsynched keys",
                                    "Too many curves"};

const char* const SyncUnchangedText = "KeySyncFilter, No key were changed by filter.";
const char* const SyncTooManyText = "KeySyncFilter, Curve count is too mush. No support above 20 curves..";

// ticks x scale rounded to the nearest tick (halves away from zero), saturated to the 64-bit range. The
// product is formed in extended precision, so that times far from 0 keep every tick.
std::int64_t ScaleTicks(std::int64_t ticks, double scale) {
    long double x = static_cast<long double>(ticks) * static_cast<long double>(scale);
    if (x >= 9223372036854775807.0L) {
        return INT64_MAX;
    }
    if (x <= -9223372036854775808.0L) {
        return INT64_MIN;
    }
    std::int64_t whole = static_cast<std::int64_t>(x);
    long double fraction = x - static_cast<long double>(whole);
    if (fraction >= 0.5L && whole < INT64_MAX) {
        ++whole;
    } else if (fraction <= -0.5L && whole > INT64_MIN) {
        --whole;
    }
    return whole;
}

} // namespace

// ---- Time shift and scale ----

NFCurveFilterTimeShiftAndScale::NFCurveFilterTimeShiftAndScale()
    : NFCurveFilter("TimeShiftAndScaleFilter", ShiftMessages, 2), shift(0) {}

bool NFCurveFilterTimeShiftAndScale::Apply(NFCurve& curve) {
    const bool scaling = scale > 0.0 && scale != 1.0;
    if (!scaling && shift.GetTicks() == 0) {
        SetError(ErrorUnchanged, "TimeShiftAndScaleFilter, No key were changed by filter.");
        return false;
    }
    const int count = curve.KeyGetCount();
    if (count == 0) {
        SetError(ErrorNoKey, "TimeShiftAndScaleFilter, No key to be filtered.");
        return false;
    }
    // In place: each key's new time depends only on its own and on the new time of the key before it.
    curve.KeyModifyBegin();
    int kept = count;
    NTime previous;
    for (int i = 0; i < count; ++i) {
        NFCurveKey& key = curve.KeyAt(i);
        NTime t = key.GetTime() + shift;
        if (scaling) {
            t = NTime(ScaleTicks(t.GetTicks(), scale));
        }
        if (i > 0 && t <= previous) {
            // Rounding or saturation would put the key on or before the one before it.
            if (previous.GetTicks() == INT64_MAX) {
                kept = i;
                break;
            }
            t = NTime(previous.GetTicks() + 1);
        }
        key.SetTime(t);
        previous = t;
    }
    curve.Fire(NFCurveEvent::KeysChanged, -1);
    if (kept < count) {
        // Every later key lands at the end of the time line too.
        curve.KeyRemoveRange(kept, count - 1);
    }
    curve.KeyModifyEnd();
    return true;
}

// ---- Key reducer ----

NFCurveFilterKeyReducer::NFCurveFilterKeyReducer()
    : NFCurveFilter("Bezier Fit/Key Reducer", ReducerMessages, 2) {
    Reset();
}

void NFCurveFilterKeyReducer::Reset() {
    precision = 1.0;
    keySync = false;
    NFCurveFilter::Reset();
}

namespace {

// Loads the keys into the scratch curve as its whole key list; a scratch curve that memory refused its keys
// ends the fit as a shortage (the caller catches it).
void LoadScratch(NFCurve& scratch, const NFCurveKey* keys, int n) {
    if (!scratch.KeyBulkBegin(n)) {
        scratch.KeyBulkEnd(0);
        throw std::bad_alloc();
    }
    for (int i = 0; i < n; ++i) {
        scratch.KeyAt(i) = keys[i];
    }
    scratch.KeyBulkEnd(n);
}

} // namespace

bool NFCurveFilterKeyReducer::Apply(NFCurve& curve) {
    const int count = curve.KeyGetCount();
    if (count < 2) {
        SetError(ErrorUnchanged, "KeyReducer, No key were changed by filter.");
        return false;
    }
    NTime firstTime = curve.KeyAt(0).GetTime();
    NTime lastTime = curve.KeyAt(count - 1).GetTime();
    NTime t0 = firstTime > start ? firstTime : start;
    NTime t1 = lastTime < stop ? lastTime : stop;
    if (!((t1 - t0).GetSecondDouble() > 0.0)) {
        SetError(ErrorUnchanged, "KeyReducer, Invalid Time Span. No key were changed by filter.");
        return false;
    }
    NFCurve* fitted = NFCurve::Create();
    if (fitted == nullptr) {
        SetError(ErrorUnchanged, "KeyReducer, No key were changed by filter.");
        return false;
    }
    bool done = false;
    try {
        fitted->CopyFrom(curve, false);
        const int i0 = static_cast<int>(std::floor(curve.KeyFind(t0)));
        const int i1 = static_cast<int>(std::ceil(curve.KeyFind(t1)));
        const std::size_t n = static_cast<std::size_t>(i1 - i0 + 1);
        // F's keys by source index: the fit adds keys between two neighbours of F, and a segment of F depends
        // only on its two end keys (user tangents on the left one; the automatic last key has no neighbour
        // beyond it), so each interval is evaluated on a two-key scratch curve and F is written once, in time
        // order, at the end.
        std::vector<NFCurveKey> keys(n);
        std::vector<char> used(n, 0);
        auto at = [&](int k) -> NFCurveKey& { return keys[static_cast<std::size_t>(k - i0)]; };
        const NFCurveKey& first = curve.KeyAt(i0);
        const NFCurveKey& last = curve.KeyAt(i1);
        at(i0) = MakeKey(first.GetTime(), first.GetValue(), NFCurveKey::InterpolationCubic,
                         NFCurveKey::TangentUser, static_cast<float>(curve.GetRightDerivative(i0)),
                         static_cast<float>(curve.GetLeftDerivative(i1)));
        at(i1) = MakeKey(last.GetTime(), last.GetValue(), NFCurveKey::InterpolationCubic,
                         NFCurveKey::TangentAuto, 0.0f, 0.0f);
        used[0] = used[n - 1] = 1;
        {
            KeyList ends{at(i0), at(i1)};
            WriteKeys(*fitted, ends);
        }

        NFCurve scratch;
        const double limit = precision * precision;
        struct Frame {
            int a;
            int b;
            int k;
            int phase;
        };
        std::vector<Frame> stack;
        stack.push_back({i0, i1, -1, 0});
        depth = 0;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            const int a = frame.a;
            const int b = frame.b;
            if (frame.phase == 0) {
                NFCurveKey pair[2] = {at(a), at(b)};
                LoadScratch(scratch, pair, 2);
                double worst = 0.0;
                int worstIndex = -1;
                int hint = 0;
                for (int k = a; k < b; ++k) {
                    const NFCurveKey& key = curve.KeyAt(k);
                    double d = scratch.Evaluate(key.GetTime(), &hint) - key.GetValue();
                    double e = d * d;
                    if (worstIndex < 0 || e > worst) {
                        worst = e;
                        worstIndex = k;
                    }
                }
                if (!(worst > limit)) {
                    stack.pop_back();
                    continue;
                }
                const int k = worstIndex;
                ++depth;
                double right = curve.GetRightDerivative(k);
                double left = curve.GetLeftDerivative(k);
                const NFCurveKey& source = curve.KeyAt(k);
                at(k) = MakeKey(source.GetTime(), source.GetValue(), NFCurveKey::InterpolationCubic,
                                right == left ? NFCurveKey::TangentUser : NFCurveKey::TangentUserBroken,
                                static_cast<float>(right), at(a).GetData(NFCurveKey::NextLeftSlot));
                used[static_cast<std::size_t>(k - i0)] = 1;
                at(a).SetData(NFCurveKey::NextLeftSlot, static_cast<float>(left));
                frame.k = k;
                frame.phase = 1;
                if (k - a > 1) {
                    stack.push_back({a, k, -1, 0});
                }
                continue;
            }
            const int k = frame.k;
            if (frame.phase == 1) {
                frame.phase = 2;
                if (k - a > 1 && depth < 10) {
                    FitProgress(curve, *fitted, a, k);
                }
                if (b - k > 1) {
                    stack.push_back({k, b, -1, 0});
                }
                continue;
            }
            if (b - k > 1 && depth < 10) {
                FitProgress(curve, *fitted, k, b);
            }
            --depth;
            stack.pop_back();
        }

        KeyList ordered;
        for (std::size_t i = 0; i < n; ++i) {
            if (used[i]) {
                ordered.push_back(keys[i]);
            }
        }
        if (WriteKeys(*fitted, ordered)) {
            MergeCurves(curve, *fitted, curve);
            done = true;
        }
    } catch (const std::bad_alloc&) {
        // Noted for a caller that needs the filter's result.
        NoteMemoryRefusal();
    }
    depth = 0;
    NFCurve::Destroy(fitted);
    if (!done) {
        SetError(ErrorUnchanged, "KeyReducer, No key were changed by filter.");
    }
    return done;
}

bool NFCurveFilterKeyReducer::Apply(NFCurve** curves, int count) {
    const bool wasOn = keySync;
    keySync = false;
    bool result = ApplyEach(curves, count);
    keySync = wasOn;
    if (wasOn && count >= 2) {
        NFCurveFilterKeySync sync;
        sync.SetStartTime(start);
        sync.SetStopTime(stop);
        sync.Apply(curves, count);
    }
    return result;
}

bool NFCurveFilterKeyReducer::Apply(NFCurveNode& node, bool recursive) {
    const bool wasOn = keySync;
    keySync = false;
    bool result = ApplyRecursive(node, recursive);
    keySync = wasOn;
    if (wasOn && node.GetChildCount() >= 2) {
        NFCurveFilterKeySync sync;
        sync.SetStartTime(start);
        sync.SetStopTime(stop);
        sync.Apply(node, recursive);
    }
    return result;
}

// ---- Key synchroniser ----

NFCurveFilterKeySync::NFCurveFilterKeySync() : NFCurveFilter("FCurve Key Synchronizer", SyncMessages, 5) {
    start = MinTime;
    stop = MaxTime;
}

bool NFCurveFilterKeySync::TooMany(int count) {
    if (count > MaxCurves) {
        SetError(ErrorTooManyCurves, SyncTooManyText);
        return true;
    }
    return false;
}

bool NFCurveFilterKeySync::NeedApply(NFCurve&) {
    SetError(ErrorUnchanged, SyncUnchangedText);
    return false;
}

bool NFCurveFilterKeySync::NeedApply(NFCurve** curves, int count) {
    if (TooMany(count)) {
        return false;
    }
    if (count <= 0 || curves[0] == nullptr) {
        return false;
    }
    const int keys = curves[0]->KeyGetCount();
    for (int c = 1; c < count; ++c) {
        if (curves[c] == nullptr || curves[c]->KeyGetCount() != keys) {
            SetError(ErrorKeyCount, "KeySyncFilter, Key count is different in the Curves to be filtered.");
            return true;
        }
    }
    for (int i = 0; i < keys; ++i) {
        NTime t = curves[0]->KeyAt(i).GetTime();
        for (int c = 1; c < count; ++c) {
            if (curves[c]->KeyAt(i).GetTime() != t) {
                SetError(ErrorUnsynched, "KeySyncFilter, keys are not synchronized.");
                return true;
            }
        }
    }
    return false;
}

bool NFCurveFilterKeySync::ChildCurves(NFCurveNode& node, NFCurve** curves, int& count) {
    count = 0;
    if (TooMany(node.GetChildCount())) {
        return false;
    }
    for (int i = 0; i < node.GetChildCount(); ++i) {
        NFCurveNode* child = node.GetChild(i);
        if (child != nullptr && child->FCurveGet() != nullptr) {
            curves[count++] = child->FCurveGet();
        }
    }
    return true;
}

bool NFCurveFilterKeySync::NeedApply(NFCurveNode& node, bool) {
    NFCurve* curves[MaxCurves];
    int count = 0;
    if (!ChildCurves(node, curves, count)) {
        return false;
    }
    return NeedApply(curves, count);
}

bool NFCurveFilterKeySync::Apply(NFCurve&) {
    SetError(ErrorUnchanged, SyncUnchangedText);
    return false;
}

bool NFCurveFilterKeySync::Apply(NFCurveNode& node, bool) {
    NFCurve* curves[MaxCurves];
    int count = 0;
    if (!ChildCurves(node, curves, count)) {
        return false;
    }
    return Apply(curves, count);
}

namespace {

bool IsFarExtrapolation(NFCurve::Extrapolation mode) {
    return mode == NFCurve::ExtrapolationRepetition || mode == NFCurve::ExtrapolationMirrorRepetition;
}

// Gives the curve a key at every time of the sorted list, as NFCurve::KeyInsert at each time in turn with
// the key's value then set to the original's value there would. Each insertion only reads and changes the
// keys around it, so the keys are moved into a work curve in time order, two keys ahead of the time being
// inserted, and every insertion lands at the end of it.
bool SynchroniseCurve(NFCurve& curve, const std::vector<std::int64_t>& times) {
    const NFCurve& original = curve;
    NFCurve work;
    work.CopyFrom(original, false);
    work.SetRecordingOn(false);
    KeyList source;
    ReadKeys(original, source);
    std::size_t next = 0;
    int valueHint = 0;
    int hint = 0;
    std::size_t t = 0;
    // Before the first key a repeating extrapolation reads the whole curve: that one insertion runs on a
    // full copy, whose keys then stand for the source.
    if (!source.empty() && !times.empty() && times[0] < source[0].GetTime().GetTicks() &&
        IsFarExtrapolation(original.GetPreExtrapolation())) {
        NFCurve full;
        if (!full.CopyFrom(original, true)) {
            return false;
        }
        NTime at(times[0]);
        int index = full.KeyInsert(at);
        if (index >= 0 && index < full.KeyGetCount()) {
            full.KeyAt(index).SetValue(static_cast<float>(original.Evaluate(at, &valueHint)));
        }
        source.clear();
        ReadKeys(full, source);
        t = 1;
    }
    auto feed = [&](std::int64_t time) -> bool {
        // Keys up to the first one after the time, and one more.
        while (next < source.size()) {
            if (source[next].GetTime().GetTicks() > time) {
                const int n = work.KeyGetCount();
                int after = 0;
                for (int back = 1; back <= 2 && back <= n; ++back) {
                    after += work.KeyAt(n - back).GetTime().GetTicks() > time ? 1 : 0;
                }
                if (after >= 2) {
                    break;
                }
            }
            int index = work.KeyGetCount();
            if (!work.KeyReserve(index + 1)) {
                return false;
            }
            if (work.KeyAdd(source[next].GetTime(), source[next], &index) < 0) {
                return false;
            }
            ++next;
        }
        return true;
    };
    for (; t < times.size(); ++t) {
        NTime at(times[t]);
        if (!feed(times[t])) {
            return false;
        }
        int index = work.KeyInsert(at, &hint);
        if (index < 0 || index >= work.KeyGetCount()) {
            return false;
        }
        work.KeyAt(index).SetValue(static_cast<float>(original.Evaluate(at, &valueHint)));
        work.ResetEvaluationCache();
    }
    if (!feed(INT64_MAX)) {
        return false;
    }
    KeyList result;
    ReadKeys(work, result);
    curve.KeyModifyBegin();
    bool written = WriteKeys(curve, result);
    curve.KeyModifyEnd();
    return written;
}

} // namespace

bool NFCurveFilterKeySync::Apply(NFCurve** curves, int count) {
    if (TooMany(count)) {
        return false;
    }
    if (count < 2) {
        SetError(ErrorUnchanged, SyncUnchangedText);
        return false;
    }
    for (int c = 0; c < count; ++c) {
        if (curves[c] == nullptr) {
            SetError(ErrorUnchanged, SyncUnchangedText);
            return false;
        }
    }
    try {
        // Every distinct key time of the span, in increasing order: one merge of the sorted key lists.
        std::vector<std::int64_t> times;
        std::vector<std::int64_t> merged;
        const NTime from = start == MinTime ? MinTime : start - NTime(1);
        for (int c = 0; c < count; ++c) {
            const NFCurve& curve = *curves[c];
            merged.clear();
            merged.reserve(times.size() + static_cast<std::size_t>(curve.KeyGetCount()));
            std::size_t i = 0;
            for (int k = 0; k < curve.KeyGetCount(); ++k) {
                NTime kt = curve.KeyAt(k).GetTime();
                if (!(kt > from) || kt > stop) {
                    continue;
                }
                while (i < times.size() && times[i] < kt.GetTicks()) {
                    merged.push_back(times[i++]);
                }
                if (i < times.size() && times[i] == kt.GetTicks()) {
                    ++i;
                }
                if (merged.empty() || merged.back() != kt.GetTicks()) {
                    merged.push_back(kt.GetTicks());
                }
            }
            while (i < times.size()) {
                merged.push_back(times[i++]);
            }
            times.swap(merged);
        }
        bool all = true;
        for (int c = 0; c < count; ++c) {
            // A curve listed twice was synchronised the first time.
            bool repeated = false;
            for (int d = 0; d < c; ++d) {
                repeated = repeated || curves[d] == curves[c];
            }
            if (!repeated && !SynchroniseCurve(*curves[c], times)) {
                all = false;
            }
        }
        if (!all) {
            SetError(ErrorUnchanged, SyncUnchangedText);
            return false;
        }
    } catch (const std::bad_alloc&) {
        // Noted for a caller that needs the filter's result.
        NoteMemoryRefusal();
        SetError(ErrorUnchanged, SyncUnchangedText);
        return false;
    }
    return true;
}

}  // namespace zyn
