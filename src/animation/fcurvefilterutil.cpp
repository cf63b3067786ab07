// The class-wide curve utilities of NFCurveFilter and the key-list helpers of the filters.
#include "animation/fcurvefilterutil.h"
#include "animation/fcurvefilter.h"
#include "animation/fcurvenode.h"

#include <cmath>
#include <cstdint>
#include <new>

namespace zyn {

namespace fcurvefilter {

// Builds, tests and rewrites the key lists of animation curves: flatness tests, comparison, key
// kind queries, interpolation changes, resampling on a fixed grid and splicing one curve into
// another. The functions that produce new keys first read everything they need from their sources
// into a list, then replace the target's keys through this bulk write, so source and target may be
// the same curve. They do not pass a refused allocation on as an exception but note it through
// NoteMemoryRefusal, and they give no success flag. Key kind errors go to one error object shared
// by the whole class.
bool WriteKeys(NFCurve& curve, const KeyList& keys) {
    if (keys.size() > static_cast<std::size_t>(NFCurve::MaxKeyCount)) {
        return false;
    }
    int n = static_cast<int>(keys.size());
    if (n == 0) {
        if (curve.KeyGetCount() > 0) {
            curve.KeyClear();
        }
        return true;
    }
    int old = curve.KeyGetCount();
    if (!curve.KeyBulkBegin(n)) {
        // Closing with the old count lets the curve keep its former keys. The refusal is also
        // noted, because the callers in the functions below ignore the returned false.
        curve.KeyBulkEnd(old);
        NoteMemoryRefusal();
        return false;
    }
    for (int i = 0; i < n; ++i) {
        curve.KeyAt(i) = keys[static_cast<std::size_t>(i)];
    }
    // One event covers the whole fill. It is fired after the last key is stored and before the
    // bulk section is closed.
    curve.Fire(NFCurveEvent::KeysChanged, -1);
    curve.KeyBulkEnd(n);
    if (n < old) {
        curve.KeyCompact();
    }
    return true;
}

void ReadKeys(const NFCurve& curve, KeyList& keys) {
    int n = curve.KeyGetCount();
    // The reservation counts the entries already in the list, since the keys are appended to them.
    // A failed allocation is not caught here and reaches the caller.
    keys.reserve(keys.size() + static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        keys.push_back(curve.KeyAt(i));
    }
}

namespace {

// A key whose sides give a zero derivative between zero secants.
bool HasPlainTangents(const NFCurveKey& key) {
    switch (key.GetInterpolation()) {
    case NFCurveKey::InterpolationConstant:
    case NFCurveKey::InterpolationLinear:
        return true;
    case NFCurveKey::InterpolationCubic: {
        // User and TCB tangents can bend a curve between two equal values, so just the two
        // automatic modes go on to the parameter test.
        const int mode = key.GetTangentMode();
        if (mode != NFCurveKey::TangentAuto && mode != NFCurveKey::TangentAutoBroken) {
            return false;
        }
        // NaN fails both comparisons.
        const float right = key.GetData(NFCurveKey::RightSlot);
        const float nextLeft = key.GetData(NFCurveKey::NextLeftSlot);
        return std::fabs(right) <= 500.0f && std::fabs(nextLeft) <= 500.0f;
    }
    default:
        return false;
    }
}

} // namespace

// Tests the segments on both sides of the key. The data of a segment is stored on the key that
// opens it, so the key before must have plain tangents too, while the key after matters just for
// its value and time.
bool HasZeroDerivatives(const NFCurve& curve, int index) {
    const int n = curve.KeyGetCount();
    if (index < 0 || index >= n) {
        return false;
    }
    const NFCurveKey& key = curve.KeyAt(index);
    const float value = key.GetValue();
    // Two infinite neighbours compare equal, yet their difference is NaN and not zero, so equality
    // alone would not prove a flat secant.
    if (!std::isfinite(value)) {
        return false;
    }
    if (index + 1 < n) {
        const NFCurveKey& after = curve.KeyAt(index + 1);
        // The negated comparison refuses equal times as well as falling ones; a secant between two
        // keys at the same time would divide by zero.
        if (after.GetValue() != value || !(key.GetTime() < after.GetTime())) {
            return false;
        }
    }
    if (index > 0) {
        const NFCurveKey& before = curve.KeyAt(index - 1);
        if (before.GetValue() != value || !(before.GetTime() < key.GetTime()) || !HasPlainTangents(before)) {
            return false;
        }
    }
    return HasPlainTangents(key);
}

// Compares each value with the first one and each time with the one before it, which covers both
// neighbours of every key in a single pass. A curve with no key or one key gives false, although
// HasZeroDerivatives may be true for a lone key.
bool HasOnlyZeroDerivatives(const NFCurve& curve) {
    const int n = curve.KeyGetCount();
    if (n < 2) {
        return false;
    }
    const NFCurveKey& first = curve.KeyAt(0);
    const float value = first.GetValue();
    if (!std::isfinite(value) || !HasPlainTangents(first)) {
        return false;
    }
    NTime time = first.GetTime();
    for (int i = 1; i < n; ++i) {
        const NFCurveKey& key = curve.KeyAt(i);
        if (key.GetValue() != value || !(time < key.GetTime()) || !HasPlainTangents(key)) {
            return false;
        }
        time = key.GetTime();
    }
    return true;
}

// Both slopes describe the segment that starts at this key: the slope leaving it and the slope
// arriving at the next key.
NFCurveKey MakeKey(NTime time, float value, int interpolation, int tangentMode, float rightSlope,
                   float nextLeftSlope) {
    NFCurveKey key;
    key.Set(time, value, interpolation, tangentMode, rightSlope, nextLeftSlope);
    return key;
}

} // namespace fcurvefilter

using namespace fcurvefilter;

namespace {

// An absolute tolerance of about one double epsilon. Neighbouring floats near 1 lie about 1e-7
// apart, so for ordinary float values this amounts to equality, and just values very close to zero
// can differ and still pass.
constexpr double ValueTolerance = 2.220446e-16;

const char* const StaticMessages[] = {"No key", "Multiple interpolation or tangeants types",
                                      "Multiple key count", "Unsynched keys", "Left unchanged"};

// NaN is near nothing, and two equal infinities are not near each other either, because their
// difference is NaN.
bool Near(double a, double b) {
    return std::fabs(a - b) <= ValueTolerance;
}

// The number of keys on the grid start + i * period up to stop, plus the one at stop; -1 when there are
// none or more than a curve holds.
std::int64_t GridCount(NTime start, NTime stop, NTime period, bool includeStop, std::int64_t& steps) {
    // Refuses an empty or reversed span, and a period of zero or less, which would break the
    // division below.
    if (stop <= start || period.GetTicks() <= 0) {
        return -1;
    }
    // The span may exceed the 64-bit range only when it saturates; the quotient is then merely large.
    std::int64_t span = (stop - start).GetTicks();
    steps = span / period.GetTicks();
    std::int64_t count = steps + 1;
    // A remainder means that the grid misses the stop, which then needs a key of its own. For a
    // span of 10 ticks and a period of 3, steps is 3 and the grid gives 4 keys (0, 3, 6, 9); the
    // remainder 1 adds a fifth at 10. For a span of 9 the grid ends on the stop and nothing is
    // added.
    if (includeStop && span % period.GetTicks() > 0) {
        ++count;
    }
    if (steps >= NFCurve::MaxKeyCount || count > NFCurve::MaxKeyCount) {
        return -1;
    }
    return count;
}

// Counts from the start in whole ticks, so no rounding error builds up. For i up to steps the
// result does not pass the stop.
NTime GridTime(NTime start, NTime period, std::int64_t i) {
    return NTime(start.GetTicks() + i * period.GetTicks());
}

} // namespace

// Built on the first call and shared by all callers, so a later error replaces an earlier one. The
// count 5 must match the length of StaticMessages.
NError& NFCurveFilter::GetStaticError() {
    static NError staticError(StaticMessages, 5);
    return staticError;
}

int NFCurveFilter::GetStaticLastErrorID() {
    return GetStaticError().GetLastErrorID();
}

const char* NFCurveFilter::GetStaticLastErrorString() {
    return GetStaticError().GetLastErrorString();
}

// Compares the curves' own values and key counts first, then the keys pair by pair. Times must
// match exactly, values within ValueTolerance. Automatic cubic keys are compared by mode alone,
// without their stored parameters.
bool NFCurveFilter::CurvesEqual(const NFCurve& a, const NFCurve& b) {
    if (!Near(a.GetValue(), b.GetValue()) || a.KeyGetCount() != b.KeyGetCount()) {
        return false;
    }
    for (int i = 0; i < a.KeyGetCount(); ++i) {
        const NFCurveKey& x = a.KeyAt(i);
        const NFCurveKey& y = b.KeyAt(i);
        if (x.GetTime() != y.GetTime() || !Near(x.GetValue(), y.GetValue()) ||
            x.GetInterpolation() != y.GetInterpolation()) {
            return false;
        }
        // Tangent data counts just for cubic keys, so two linear keys with different tangent modes
        // are still equal.
        if (!x.IsCubic()) {
            continue;
        }
        if (x.GetTangentMode() != y.GetTangentMode()) {
            return false;
        }
        if (x.IsCubicTCB()) {
            // Walks the slot numbers from Tension to Bias, so it depends on the order of these
            // constants.
            for (int p = NFCurveKey::Tension; p <= NFCurveKey::Bias; ++p) {
                if (!Near(x.GetRawData(p), y.GetRawData(p))) {
                    return false;
                }
            }
        } else if (x.IsCubicUser()) {
            if (!Near(x.GetData(NFCurveKey::RightSlot), y.GetData(NFCurveKey::RightSlot)) ||
                !Near(x.GetData(NFCurveKey::NextLeftSlot), y.GetData(NFCurveKey::NextLeftSlot))) {
                return false;
            }
        }
    }
    return true;
}

namespace {

// Joins the kinds of all keys by bitwise or. Kinds 2, 2 and 4 give 6, with the error set at the
// third key. Mixed kinds still return true, so a caller has to look at the static error or the
// bits to notice them; false means that the curve has no key. A curve of one kind leaves the
// earlier error in place.
template <class Kind> bool SingleKind(int& out, const NFCurve& curve, Kind kind, const char* mixedText) {
    out = 0;
    NError& error = NFCurveFilter::GetStaticError();
    if (curve.KeyGetCount() == 0) {
        error.SetLastError(NFCurveFilter::StaticNoKey, "NFCurveFilter, No key to be filtered.");
        return false;
    }
    out = kind(curve.KeyAt(0));
    bool reported = false;
    for (int i = 1; i < curve.KeyGetCount(); ++i) {
        int value = kind(curve.KeyAt(i));
        if (value != out && !reported) {
            error.SetLastError(NFCurveFilter::StaticMultipleKinds, mixedText);
            reported = true;
        }
        out |= value;
    }
    return true;
}

} // namespace

bool NFCurveFilter::GetSingleInterpolation(int& interpolation, const NFCurve& curve) {
    return SingleKind(
        interpolation, curve, [](const NFCurveKey& key) { return key.GetInterpolation(); },
        "NFCurveFilter, No single interpolation type.");
}

// The mode is asked of each key whatever its interpolation, so constant and linear keys take part
// in the result too.
bool NFCurveFilter::GetSingleTangentMode(int& tangentMode, const NFCurve& curve) {
    return SingleKind(
        tangentMode, curve, [](const NFCurveKey& key) { return key.GetTangentMode(); },
        "NFCurveFilter, No single tangeant mode.");
}

// The counters are cleared first, so results do not add up over several curves. A key of an
// unlisted interpolation or tangent mode is counted nowhere, and the return value is true even for
// an empty curve.
bool NFCurveFilter::GetKeyStatistics(const NFCurve& curve, NKeyStatistics& statistics) {
    statistics = NKeyStatistics{};
    for (int i = 0; i < curve.KeyGetCount(); ++i) {
        const NFCurveKey& key = curve.KeyAt(i);
        switch (key.GetInterpolation()) {
        case NFCurveKey::InterpolationConstant:
            ++statistics.constant;
            break;
        case NFCurveKey::InterpolationLinear:
            ++statistics.linear;
            break;
        case NFCurveKey::InterpolationCubic:
            switch (key.GetTangentMode()) {
            case NFCurveKey::TangentAuto:
                ++statistics.cubicAuto;
                break;
            case NFCurveKey::TangentAutoBroken:
                ++statistics.cubicAutoBroken;
                break;
            case NFCurveKey::TangentUser:
                ++statistics.cubicUser;
                break;
            case NFCurveKey::TangentUserBroken:
                ++statistics.cubicUserBroken;
                break;
            case NFCurveKey::TangentTCB:
                ++statistics.cubicTCB;
                break;
            default:
                break;
            }
            break;
        default:
            break;
        }
    }
    return true;
}

// Relabels the keys in place, children before the node's own curve. No key is added and no slope
// is computed to hold the old shape, unlike in ConvertInterpolation.
NFCurveNode& NFCurveFilter::SetKeyKindRecursive(int interpolation, int tangentMode, NFCurveNode& node) {
    for (int i = 0; i < node.GetChildCount(); ++i) {
        if (NFCurveNode* child = node.GetChild(i)) {
            SetKeyKindRecursive(interpolation, tangentMode, *child);
        }
    }
    if (NFCurve* curve = node.FCurveGet()) {
        curve->KeyModifyBegin();
        for (int i = 0; i < curve->KeyGetCount(); ++i) {
            NFCurveKey& key = curve->KeyAt(i);
            key.SetInterpolation(interpolation);
            key.SetTangentMode(tangentMode);
        }
        curve->Fire(NFCurveEvent::KeysChanged, -1);
        curve->KeyModifyEnd();
    }
    return node;
}

// Decides for each key whether it can be kept, rewritten with explicit slopes or has to be
// replaced by samples. A first pass counts the resulting keys and a second builds them. When the
// count exceeds what a curve holds, the keys are not converted: a separate destination ends as a
// copy of the source, and a curve converted onto itself stays as it was.
NFCurve& NFCurveFilter::ConvertInterpolation(const NFCurve& source, NFCurve& destination, int interpolation,
                                             int tangentMode, NTime period) {
    try {
        // Every key k stands for the keys made over [its time, the next key's time); the result is these
        // runs in order, as adding them one by one to a copy of the source would give.
        KeyList keys;
        const int count = source.KeyGetCount();
        int hint = 0;
        auto resample = [&](int k, int kind, int mode) {
            NTime t = source.KeyAt(k).GetTime();
            // The last key has no segment after it, so its run is empty and it yields just itself.
            NTime end = k + 1 < count ? source.KeyAt(k + 1).GetTime() : t;
            keys.push_back(MakeKey(t, source.KeyAt(k).GetValue(), kind, mode, 0.0f, 0.0f));
            // Without a positive period the loop below would never reach the end.
            if (period.GetTicks() <= 0) {
                return;
            }
            for (NTime s = t + period; s < end; s = s + period) {
                keys.push_back(
                    MakeKey(s, static_cast<float>(source.Evaluate(s, &hint)), kind, mode, 0.0f, 0.0f));
            }
        };
        // The keys a resampled key k stands for: itself and the grid times before the next key.
        auto samplesOf = [&](int k) -> std::int64_t {
            NTime t = source.KeyAt(k).GetTime();
            NTime end = k + 1 < count ? source.KeyAt(k + 1).GetTime() : t;
            if (period.GetTicks() <= 0 || end <= t) {
                return 1;
            }
            std::int64_t gap = (end - t).GetTicks();
            // Counts the key itself plus the grid times strictly before the next key, and must
            // agree with the loop in resample. A gap of 10 with period 5 gives 9 / 5 + 1 = 2 keys
            // (0 and 5), as 10 belongs to the next key. A gap of 11 gives 3.
            return (gap - 1) / period.GetTicks() + 1;
        };
        enum Conversion { Keep, Slopes, Resample, ResampleCubic };
        auto conversionOf = [&](const NFCurveKey& key) {
            if (key.GetInterpolation() != (interpolation & NFCurveKey::InterpolationMask)) {
                return Resample;
            }
            // A constant or linear key that already has the wanted interpolation is kept whatever
            // tangent mode was asked for.
            if (!key.IsCubic() || key.GetTangentMode() == tangentMode) {
                return Keep;
            }
            // The shape of these segments can be carried over by writing their end slopes into a
            // user key, so no extra keys are needed. Other changes of cubic mode, such as user to
            // automatic, go through sampling.
            if ((tangentMode == NFCurveKey::TangentUser && key.IsCubicAuto()) ||
                (tangentMode == NFCurveKey::TangentUserBroken &&
                 (key.IsCubicAuto() || key.GetTangentMode() == NFCurveKey::TangentUser))) {
                return Slopes;
            }
            return ResampleCubic;
        };
        std::int64_t total = 0;
        // Counting stops as soon as the limit is passed, and the list is then neither reserved nor
        // filled.
        for (int k = 0; k < count && total <= NFCurve::MaxKeyCount; ++k) {
            Conversion conversion = conversionOf(source.KeyAt(k));
            total += conversion == Resample || conversion == ResampleCubic ? samplesOf(k) : 1;
        }
        const bool fits = total <= NFCurve::MaxKeyCount;
        if (fits) {
            keys.reserve(static_cast<std::size_t>(total));
        }
        for (int k = 0; k < count && fits; ++k) {
            const NFCurveKey& key = source.KeyAt(k);
            switch (conversionOf(key)) {
            case Resample:
                resample(k, interpolation, tangentMode);
                break;
            case Keep:
                keys.push_back(key);
                break;
            case Slopes: {
                float right = k + 1 < count ? static_cast<float>(source.GetRightDerivative(k)) : 0.0f;
                // The slope arriving at the next key is stored on this one. The last key has no
                // next key and gets zeros.
                float nextLeft = k + 1 < count ? static_cast<float>(source.GetLeftDerivative(k + 1)) : 0.0f;
                keys.push_back(MakeKey(key.GetTime(), key.GetValue(), NFCurveKey::InterpolationCubic,
                                       tangentMode, right, nextLeft));
                break;
            }
            case ResampleCubic:
                resample(k, NFCurveKey::InterpolationCubic, tangentMode);
                break;
            }
        }
        // Copied after the list is complete, so an allocation that fails while the list is being
        // built leaves the destination unchanged.
        if (&destination != &source && !destination.CopyFrom(source, true)) {
            return destination;
        }
        if (fits) {
            WriteKeys(destination, keys);
        }
    } catch (const std::bad_alloc&) {
        // Noted for a caller that needs the filter's result.
        NoteMemoryRefusal();
    }
    return destination;
}

// The destination ends with just the grid keys, since WriteKeys replaces its whole list;
// MergeCurves can put such a span back into a longer curve. A grid that GridCount refuses leaves
// the destination as it was, without a report.
void NFCurveFilter::ResampleCurve(const NFCurve& source, NFCurve& destination, NTime& start, NTime& stop,
                                  NTime& period, int interpolation, int tangentMode, bool includeStop) {
    std::int64_t steps = 0;
    std::int64_t count = GridCount(start, stop, period, includeStop, steps);
    if (count < 0) {
        return;
    }
    try {
        KeyList keys;
        keys.reserve(static_cast<std::size_t>(count));
        int hint = 0;
        for (std::int64_t i = 0; i < count; ++i) {
            // Indices 0 to steps lie on the grid. One more index exists just when the stop was
            // asked for and the grid misses it: with span 10 and period 3, index 4 is the stop
            // itself.
            NTime t = i <= steps ? GridTime(start, period, i) : stop;
            keys.push_back(MakeKey(t, static_cast<float>(source.Evaluate(t, &hint)), interpolation,
                                   tangentMode, 0.0f, 0.0f));
        }
        WriteKeys(destination, keys);
    } catch (const std::bad_alloc&) {
        // Noted for a caller that needs the filter's result.
        NoteMemoryRefusal();
    }
}

// Uses the same grid as ResampleCurve, but each new key takes its interpolation and tangent mode
// from the source key that opens the segment around its time.
void NFCurveFilter::ResampleCurveKeepTangents(const NFCurve& source, NFCurve& destination, NTime& start,
                                              NTime& stop, NTime& period, bool includeStop) {
    std::int64_t steps = 0;
    std::int64_t count = GridCount(start, stop, period, includeStop, steps);
    if (count < 0) {
        return;
    }
    try {
        KeyList keys;
        keys.reserve(static_cast<std::size_t>(count));
        int hint = 0;
        int findHint = 0;
        int derivativeHint = 0;
        const int sourceCount = source.KeyGetCount();
        for (std::int64_t i = 0; i < count; ++i) {
            NTime t = i <= steps ? GridTime(start, period, i) : stop;
            float value = static_cast<float>(source.Evaluate(t, &hint));
            double x = source.KeyFind(t, &findHint);
            int kind = NFCurveKey::InterpolationCubic;
            int mode = NFCurveKey::TangentAuto;
            float right = 0.0f;
            float nextLeft = 0.0f;
            // The position is a fractional key index whose floor is the key opening the segment,
            // so 2.4 picks key 2. Outside the source's keys the cubic automatic default stays.
            if (x >= 0.0 && x <= sourceCount - 1) {
                const NFCurveKey& model = source.KeyAt(static_cast<int>(std::floor(x)));
                kind = model.GetInterpolation();
                mode = model.GetTangentMode();
                // The new key is built from slopes and carries no TCB parameters, so a TCB model
                // becomes automatic.
                if (model.IsCubicTCB()) {
                    mode = NFCurveKey::TangentAuto;
                } else if (model.IsCubicUser()) {
                    right = static_cast<float>(source.GetRightDerivativeAt(t, &derivativeHint));
                    nextLeft = static_cast<float>(source.GetLeftDerivativeAt(t, &derivativeHint));
                }
            }
            keys.push_back(MakeKey(t, value, kind, mode, right, nextLeft));
        }
        WriteKeys(destination, keys);
    } catch (const std::bad_alloc&) {
        // Noted for a caller that needs the filter's result.
        NoteMemoryRefusal();
    }
}

// Keeps the base keys before the span, inserts all span keys and continues with the base keys
// after it. Base keys exactly at the span's first or last time are replaced. If either curve is
// empty, the other is the result.
void NFCurveFilter::MergeCurves(const NFCurve& base, const NFCurve& span, NFCurve& result) {
    const int na = base.KeyGetCount();
    const int nb = span.KeyGetCount();
    if (na == 0) {
        if (nb > 0 && &result != &span) {
            result.CopyFrom(span, true);
        }
        return;
    }
    if (nb == 0) {
        if (&result != &base) {
            result.CopyFrom(base, true);
        }
        return;
    }
    NTime spanFirst = span.KeyAt(0).GetTime();
    NTime spanLast = span.KeyAt(nb - 1).GetTime();
    // The span covers every base key, so nothing of the base would remain.
    if (spanFirst <= base.KeyAt(0).GetTime() && spanLast >= base.KeyAt(na - 1).GetTime()) {
        if (&result != &span) {
            result.CopyFrom(span, true);
        }
        return;
    }
    try {
        // c is the number of leading base keys to keep and e the last base key to drop. With base
        // keys at 0, 10, 20, 30 and a span from 10 to 20, c is 1 and e is 2, which keeps 0 and 30.
        // A span from 12 to 18 gives c 2 and e 1, so all four stay around it.
        int c = static_cast<int>(std::ceil(base.KeyFind(spanFirst)));
        int e = static_cast<int>(std::floor(base.KeyFind(spanLast)));
        c = c < 0 ? 0 : c;
        KeyList keys;
        keys.reserve(static_cast<std::size_t>(c) + static_cast<std::size_t>(nb) +
                     static_cast<std::size_t>(na - e - 1 > 0 ? na - e - 1 : 0));
        // A span that starts after the last base key can give a c beyond the base's count, hence
        // the second bound.
        for (int i = 0; i < c && i < na; ++i) {
            keys.push_back(base.KeyAt(i));
        }
        for (int i = 0; i < nb; ++i) {
            keys.push_back(span.KeyAt(i));
        }
        for (int i = e + 1; i < na; ++i) {
            keys.push_back(base.KeyAt(i));
        }
        // The segment opened by this user key now ends at the first span key instead of the old
        // next key, so its stored arrival slope is replaced by one taken from the base at that
        // time.
        if (c >= 1 && c < na && base.KeyAt(c - 1).IsCubicUser()) {
            keys[static_cast<std::size_t>(c - 1)].SetData(
                NFCurveKey::NextLeftSlot, static_cast<float>(base.GetRightDerivativeAt(spanFirst)));
        }
        // The span ends inside a segment opened by a user key of the base. The last span key now
        // opens the rest of that segment, so it takes a base slope at that time and the segment's
        // original arrival slope. The broken mode lets its outgoing slope differ from the incoming
        // one.
        if (e >= 0 && e < na - 1 && base.KeyAt(e).IsCubicUser()) {
            // Here e is below the last base index, so c is at most e + 1 and all c leading keys
            // were stored. This index is therefore the last span key.
            NFCurveKey& seam = keys[static_cast<std::size_t>(c + nb - 1)];
            seam.SetInterpolation(NFCurveKey::InterpolationCubic);
            seam.SetTangentMode(NFCurveKey::TangentUserBroken);
            seam.SetData(NFCurveKey::RightSlot, static_cast<float>(base.GetLeftDerivativeAt(spanLast)));
            seam.SetData(NFCurveKey::NextLeftSlot, base.KeyAt(e).GetData(NFCurveKey::NextLeftSlot));
        }
        WriteKeys(result, keys);
    } catch (const std::bad_alloc&) {
        // Noted for a caller that needs the filter's result.
        NoteMemoryRefusal();
    }
}

// Zero or positive: a first key at 30 and a time of 10 give 20. An empty curve, or a time at or
// after the first key, gives zero.
void NFCurveFilter::GetLeadingOffset(NTime& offset, const NFCurve& curve, NTime time) {
    offset = 0;
    if (curve.KeyGetCount() > 0 && curve.KeyAt(0).GetTime() > time) {
        offset = curve.KeyAt(0).GetTime() - time;
    }
}

// Zero or negative, the reverse sign of the leading offset: a last key at 50 and a time of 80 give
// -30.
void NFCurveFilter::GetTrailingOffset(NTime& offset, const NFCurve& curve, NTime time) {
    offset = 0;
    int n = curve.KeyGetCount();
    if (n > 0 && time > curve.KeyAt(n - 1).GetTime()) {
        offset = curve.KeyAt(n - 1).GetTime() - time;
    }
}

namespace fcurvefilter {

// Ends with either all three channels in place or a null node, so callers test Get before use.
BorrowedRotationNode::BorrowedRotationNode(NFCurve** curves) {
    node = NFCurveNode::Create("R", nullptr, NFCurveNode::LayerRotation, 0);
    if (node == nullptr) {
        return;
    }
    static const char* const names[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
        NFCurveNode* child = NFCurveNode::Create(names[i], nullptr, NFCurveNode::LayerAdditive, 0);
        if (child == nullptr || node->AddChild(child) < 0) {
            NFCurveNode::Destroy(child);
            // The children made before hold curves of the caller's, which must outlive the node.
            GiveBack();
            return;
        }
        // The curve is lent after the child has joined the node, so a child destroyed on the
        // failure path above never holds a caller's curve. The array must have at least three
        // entries.
        child->FCurveSet(curves[i], false);
    }
}

BorrowedRotationNode::~BorrowedRotationNode() {
    GiveBack();
}

// Detaches every curve before the node is destroyed. The pointer is then cleared, so the
// destructor does nothing more after a constructor that failed halfway.
void BorrowedRotationNode::GiveBack() {
    if (node == nullptr) {
        return;
    }
    for (int i = 0; i < node->GetChildCount(); ++i) {
        if (NFCurveNode* child = node->GetChild(i)) {
            child->FCurveSet(nullptr, false);
        }
    }
    NFCurveNode::Destroy(node);
    node = nullptr;
}

// Looks the channels up by name, so X, Y and Z land in slots 0, 1 and 2 whatever the order of the
// children.
void RotationChannels(const NFCurveNode& node, NFCurveNode* channels[3]) {
    static const char* const names[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
        channels[i] = node.GetChild(node.IndexOfName(names[i]));
    }
}

} // namespace fcurvefilter

} // namespace zyn
