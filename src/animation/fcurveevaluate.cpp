// Evaluation of NFCurve: extrapolation outside the keys, segment evaluation (constant, linear, cubic Bezier
// with or without weights), the evaluation cache, Bezier handles, slopes at any time and segment extrema.
#include "animation/animationsettings.h"
#include "animation/fcurve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace zyn {

namespace {

// Turns a time into a curve value. Evaluate first tries the segment remembered from the last
// sample, then handles slopes continued outside the keys, and otherwise lets KeyFindExtrapolated
// map the time to a fractional key position, which EvaluateSegment turns into a value. A position
// of 2.25 lies a quarter of the way from key 2 to key 3. The remembered segment holds copies of
// its keys, which IsSegmentCurrent compares with the live ones, so edits need not announce
// themselves to it. Handles, slopes and extrema are computed from the same end slopes.
float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

// Cubic Bezier of four control values at t by de Casteljau, each level rounded to a float.
float Bezier(const float p[4], float t) {
    float a = Lerp(p[0], p[1], t);
    float b = Lerp(p[1], p[2], t);
    float c = Lerp(p[2], p[3], t);
    float d = Lerp(a, b, t);
    float e = Lerp(b, c, t);
    return Lerp(d, e, t);
}

// The parameter s in [0, 1] at which the time curve with control times 1, 1 - wl, wr, 0 equals u, found by
// at most 15 secant steps from the better of both ends.
float SolveWeightedTime(float u, float wr, float wl) {
    const float times[4] = {1.0f, 1.0f - wl, wr, 0.0f};
    // The time curve runs backwards: s = 0 gives time 1 and s = 1 gives time 0. The caller
    // therefore uses 1 - s on the value controls, which run from the low key to the high one.
    auto f = [&](float s) { return Bezier(times, s) - u; };
    float f0 = f(0.0f);
    float f1 = f(1.0f);
    float current = 1.0f;
    float fCurrent = f1;
    float previous = 0.0f;
    float fPrevious = f0;
    // The search starts from the end with the smaller error. For u = 0.25 the errors are 0.75 at s
    // = 0 and -0.25 at s = 1, so it starts at 1. With both weights at a third, the first step of
    // -0.25 leads to about 0.75, and 1 - s is 0.25 again.
    if (std::fabs(f0) < std::fabs(f1)) {
        std::swap(current, previous);
        std::swap(fCurrent, fPrevious);
    }
    float next = current;
    for (int step = 0; step < 15; ++step) {
        // Equal errors would make the divisor below zero; the best s so far is kept.
        if (fCurrent == fPrevious) {
            break;
        }
        float delta = (previous - current) * fCurrent / (fCurrent - fPrevious);
        next = current + delta;
        previous = current;
        fPrevious = fCurrent;
        current = next;
        fCurrent = f(next);
        if (std::fabs(delta) < 1e-6f || fCurrent == 0.0f) {
            break;
        }
    }
    return next;
}

// Ticks of a double, saturating at the ends of the 64-bit range.
std::int64_t TicksOf(double ticks) {
    constexpr double Limit = 9223372036854775808.0;
    // Written as a negation so that NaN also enters this branch. The conversion at the end is
    // defined only for values inside the 64-bit range.
    if (!(ticks < Limit)) {
        return ticks != ticks ? 0 : INT64_MAX;
    }
    if (ticks <= -Limit) {
        return INT64_MIN;
    }
    return static_cast<std::int64_t>(ticks);
}

// Seconds from an earlier time to a later one: the saturated tick difference divided as
// NTime::GetSecondDouble divides, spelled out so that the per-sample path makes no call.
double SecondsAfter(NTime earlier, NTime later) {
    std::int64_t ticks;
    // With the times in the stated order, the difference can overflow only upwards, so the largest
    // tick count is the right saturation.
    if (__builtin_sub_overflow(later.GetTicks(), earlier.GetTicks(), &ticks)) {
        ticks = INT64_MAX;
    }
    return static_cast<double>(ticks) / static_cast<double>(NTime::TicksPerSecond);
}

bool SameTimeAndValue(const NFCurveKey& key, NTime time, float value) {
    // Comparing the bits lets a NaN value match itself, which == would not, and tells 0 from -0.
    float keyValue = key.GetValue();
    return key.GetTime() == time && std::memcmp(&keyValue, &value, sizeof value) == 0;
}

bool IsRepetition(int mode) {
    return mode == NFCurve::ExtrapolationRepetition || mode == NFCurve::ExtrapolationMirrorRepetition ||
           mode == NFCurve::ExtrapolationKeepSlope;
}

} // namespace

// Prepares the segment from key lo to key lo + 1, which must both exist. It stores the controls
// and also what IsSegmentCurrent needs to notice a later change.
void NFCurve::FillSegment(Segment& segment, int lo) const {
    segment.lo = lo;
    segment.count = keyCount;
    // The pointers lead to the live keys, while low and high below are copies. A difference
    // between the two shows that a key was edited since.
    segment.keys[0] = lo > 0 ? &KeyAt(lo - 1) : nullptr;
    segment.keys[1] = &KeyAt(lo);
    segment.keys[2] = &KeyAt(lo + 1);
    segment.keys[3] = lo + 2 < keyCount ? &KeyAt(lo + 2) : nullptr;
    segment.low = KeyAt(lo);
    segment.high = KeyAt(lo + 1);
    segment.tcbSensitive = segment.low.IsCubic() && segment.high.IsCubicTCB();
    segment.tcbLeftFromRight = segment.tcbSensitive && GetTcbLeftFromRight();
    // The slopes at the segment's ends can depend on the keys beside it, so their times and values
    // are remembered too.
    if (lo > 0) {
        segment.beforeTime = KeyAt(lo - 1).GetTime();
        segment.beforeValue = KeyAt(lo - 1).GetValue();
    }
    if (lo + 2 < keyCount) {
        segment.afterTime = KeyAt(lo + 2).GetTime();
        segment.afterValue = KeyAt(lo + 2).GetValue();
    }
    segment.seconds = (segment.high.GetTime() - segment.low.GetTime()).GetSecondDouble();
    segment.weighted = false;
    // Constant and linear segments need only the two key copies, so controls and differences stay
    // unset for them.
    if (!segment.low.IsCubic()) {
        return;
    }
    if ((segment.low.GetWeightedMode() & NFCurveKey::WeightedAll) == 0) {
        double seconds;
        SegmentControls(lo, segment.controls, seconds);
        // These differences serve the first level of the unweighted evaluation in SegmentValue and
        // spare three subtractions for each sample.
        for (int i = 0; i < 3; ++i) {
            segment.differences[i] = segment.controls[i + 1] - segment.controls[i];
        }
        return;
    }
    segment.weighted = true;
    // In a weighted segment each handle reaches over its own share of the segment's duration, in
    // place of the fixed third that SegmentControls uses.
    segment.rightWeight = GetRightWeight(lo);
    segment.leftWeight = GetLeftWeight(lo + 1);
    segment.controls[0] = segment.low.GetValue();
    segment.controls[1] = static_cast<float>(segment.low.GetValue() +
                                             GetRightDerivative(lo) * segment.seconds * segment.rightWeight);
    segment.controls[2] = static_cast<float>(
        segment.high.GetValue() - GetLeftDerivative(lo + 1) * segment.seconds * segment.leftWeight);
    segment.controls[3] = segment.high.GetValue();
}

// Defined inline: only this file's evaluation paths use it, once per sample.
inline bool NFCurve::IsSegmentCurrent() const {
    // With the count unchanged, the keys the segment was prepared from are the same slots of the storage.
    const Segment* lastSegment = LastSegment();
    if (lastSegment == nullptr || lastSegment->lo < 0 || lastSegment->count != keyCount) {
        return false;
    }
    const Segment& segment = *lastSegment;
    const NFCurveKey* const* keys = segment.keys;
    // The segment's own two keys are compared as a whole, the neighbours below only by time and
    // value.
    if (!keys[1]->IsIdentical(segment.low) || !keys[2]->IsIdentical(segment.high)) {
        return false;
    }
    if (keys[0] != nullptr && !SameTimeAndValue(*keys[0], segment.beforeTime, segment.beforeValue)) {
        return false;
    }
    if (keys[3] != nullptr && !SameTimeAndValue(*keys[3], segment.afterTime, segment.afterValue)) {
        return false;
    }
    // The setting read here matters only to a cubic segment that ends in a TCB key, so other
    // segments stay current when it changes.
    return !segment.tcbSensitive || segment.tcbLeftFromRight == GetTcbLeftFromRight();
}

// Takes u from 0 at the low key to 1 at the high one. The low key's interpolation decides the
// shape of the whole segment.
inline double NFCurve::SegmentValue(const Segment& segment, double u) {
    const NFCurveKey& low = segment.low;
    switch (low.GetInterpolation()) {
    case NFCurveKey::InterpolationConstant:
        // The constant mode chooses which key's value is held between the two: the next key's when
        // it is set, otherwise this key's.
        return low.GetConstantMode() ? segment.high.GetValue() : low.GetValue();
    case NFCurveKey::InterpolationLinear: {
        float difference = segment.high.GetValue() - low.GetValue();
        return low.GetValue() + difference * u;
    }
    case NFCurveKey::InterpolationCubic:
        if (segment.weighted) {
            float s = SolveWeightedTime(static_cast<float>(u), segment.rightWeight, segment.leftWeight);
            return Bezier(segment.controls, 1.0f - s);
        }
        {
            // De Casteljau as Bezier does it, with the first level's differences prepared.
            float t = static_cast<float>(u);
            const float* p = segment.controls;
            const float* d = segment.differences;
            float a = p[0] + d[0] * t;
            float b = p[1] + d[1] * t;
            float c = p[2] + d[2] * t;
            return Lerp(Lerp(a, b, t), Lerp(b, c, t), t);
        }
    default:
        return 0.0;
    }
}

// Although const, the call may write searchHint, the caller's hint and the remembered segment.
double NFCurve::Evaluate(NTime time, int* hint) const {
    const Segment* lastSegment = LastSegment();
    // The cheap time comparisons come first. They use the copied times, which may be out of date,
    // so the result counts only once IsSegmentCurrent has agreed.
    if (lastSegment != nullptr && lastSegment->lo >= 0 && time > lastSegment->low.GetTime() &&
        time < lastSegment->high.GetTime() && IsSegmentCurrent()) {
        const Segment& segment = *lastSegment;
        // Inside the segment evaluated last: the search would find it again and leave the hint as below.
        int lo = segment.lo;
        int& usedHint = hint != nullptr ? *hint : searchHint;
        // With lo = 3, an earlier hint of 5 becomes 3 and an earlier hint of 3 becomes 4.
        usedHint = std::clamp(usedHint, 0, keyCount - 1) > lo ? lo : lo + 1;
        double fraction = SecondsAfter(segment.low.GetTime(), time) / segment.seconds;
        // The fraction is added to lo and taken out again below, because EvaluateSegment also
        // works on such a sum. Without this detour the rounding of u could differ between the two
        // paths.
        double x = lo + std::clamp(fraction, 0.0, 1.0);
        if (x == lo) {
            return segment.low.GetValue();
        }
        if (x == lo + 1) {
            return segment.high.GetValue();
        }
        return SegmentValue(segment, x - lo);
    }
    if (keyCount >= 2) {
        const NFCurveKey& first = KeyAt(0);
        const NFCurveKey& last = KeyAt(keyCount - 1);
        NTime span = last.GetTime() - first.GetTime();
        const Extrapolation preMode = GetPreExtrapolation();
        const Extrapolation postMode = GetPostExtrapolation();
        const int preCount = GetPreExtrapolationCount();
        const int postCount = GetPostExtrapolationCount();
        // The continued slope is handled here because its values lie outside the segments and no
        // key position could express them.
        if (preMode == ExtrapolationKeepSlope && time < first.GetTime()) {
            NTime limit = first.GetTime() - span * preCount;
            double slope = GetRightDerivative(0);
            // A count of -1 means no limit and needs its own test, since the limit computed from
            // it would lie after the first key. Past a real limit the value stays as it was there:
            // with value 1, slope 3, a span of 2 seconds and count 1, it is -2 at one second
            // before the first key and -5 from two seconds on.
            if (time >= limit || preCount == -1) {
                return first.GetValue() + slope * (time - first.GetTime()).GetSecondDouble();
            }
            return first.GetValue() - slope * (span * preCount).GetSecondDouble();
        }
        if (postMode == ExtrapolationKeepSlope && time > last.GetTime()) {
            NTime limit = last.GetTime() + span * postCount;
            // After the last key the slope on its left side continues, as the right side's does
            // before the first.
            double slope = GetLeftDerivative(keyCount - 1);
            if (time <= limit || postCount == -1) {
                return last.GetValue() + slope * (time - last.GetTime()).GetSecondDouble();
            }
            return last.GetValue() + slope * (span * postCount).GetSecondDouble();
        }
    }
    return EvaluateSegment(KeyFindExtrapolated(time, hint));
}

// Returns a position from 0 to keyCount - 1 for times that are held or repeated, and -1 for a
// curve without keys.
double NFCurve::KeyFindExtrapolated(NTime time, int* hint) const {
    int& usedHint = hint != nullptr ? *hint : searchHint;
    if (keyCount == 0) {
        return -1.0;
    }
    NTime start = KeyAt(0).GetTime();
    NTime stop = KeyAt(keyCount - 1).GetTime();
    if (time >= start && time <= stop) {
        return KeyFind(time, &usedHint);
    }
    std::int64_t span = (stop - start).GetTicks();
    NTime mapped = time;
    const Extrapolation preMode = GetPreExtrapolation();
    const Extrapolation postMode = GetPostExtrapolation();
    if (time > stop) {
        const int postCount = GetPostExtrapolationCount();
        // Modes outside 1 to 4 hold the last key, as the constant mode does.
        if (!IsRepetition(postMode)) {
            usedHint = keyCount - 1;
            return keyCount - 1;
        }
        // The unsigned conversion turns a count of -1 into 4294967295 spans, so that it acts as
        // practically endless repetition.
        NTime limit = NTime(span) * static_cast<std::int64_t>(static_cast<std::uint32_t>(postCount)) + stop;
        // A span of 0, as with a single key, must leave here, because the span is the divisor
        // below.
        if (time >= limit || span <= 0) {
            usedHint = keyCount - 1;
            return keyCount - 1;
        }
        // The distance between two signed times can exceed the signed range; the unsigned
        // subtraction still gives it exactly.
        std::uint64_t past =
            static_cast<std::uint64_t>(time.GetTicks()) - static_cast<std::uint64_t>(stop.GetTicks());
        std::uint64_t whole = past / static_cast<std::uint64_t>(span);
        std::int64_t rest = static_cast<std::int64_t>(past % static_cast<std::uint64_t>(span));
        // With keys from 0 to 10 ticks, time 23 is 13 past the end, so whole is 1 and rest is 3.
        // Repetition maps it to 3.
        if (postMode == ExtrapolationRepetition) {
            mapped = start + NTime(rest);
        } else if (postMode == ExtrapolationMirrorRepetition) {
            // Even rounds run backwards from the last key and odd ones forwards: with the same
            // keys, time 13 maps to 7 and time 23 to 3. A continued slope matches neither mode and
            // keeps its time.
            mapped = whole % 2 == 0 ? stop - NTime(rest) : start + NTime(rest);
        }
        return KeyFind(mapped, &usedHint);
    }
    if (!IsRepetition(preMode)) {
        usedHint = 0;
        return 0;
    }
    double count = static_cast<double>(static_cast<std::uint32_t>(GetPreExtrapolationCount()));
    // The limit is computed as a double first, because the count times the span can go far below
    // the 64-bit range.
    double limitTicks = static_cast<double>(start.GetTicks()) - count * static_cast<double>(span);
    NTime limit;
    if (limitTicks < -9223372036854775808.0 && span > 0) {
        // Such a limit is pulled back into the range while staying a whole number of spans before
        // the first key. The quotient is negative, so adding 1 takes one span fewer than would
        // just fit.
        double whole = std::trunc((-9223372036854775808.0 - static_cast<double>(start.GetTicks())) / span);
        limit = start + NTime(span) * TicksOf(whole + 1.0);
    } else {
        limit = NTime(TicksOf(limitTicks));
    }
    if (time <= limit || span <= 0) {
        usedHint = 0;
        return 0;
    }
    std::uint64_t before =
        static_cast<std::uint64_t>(start.GetTicks()) - static_cast<std::uint64_t>(time.GetTicks());
    std::uint64_t whole = before / static_cast<std::uint64_t>(span);
    std::int64_t rest = static_cast<std::int64_t>(before % static_cast<std::uint64_t>(span));
    // Before the first key the directions are swapped: with keys from 0 to 10, time -3 repeats as
    // 7 and mirrors as 3, while time -13 mirrors as 7.
    if (preMode == ExtrapolationRepetition) {
        mapped = stop - NTime(rest);
    } else if (preMode == ExtrapolationMirrorRepetition) {
        mapped = whole % 2 == 0 ? start + NTime(rest) : stop - NTime(rest);
    }
    return KeyFind(mapped, &usedHint);
}

double NFCurve::EvaluateSegment(double position) const {
    if (keyCount == 0) {
        return defaultValue;
    }
    if (keyCount == 1) {
        return KeyAt(0).GetValue();
    }
    // The position is limited to the existing keys. A NaN fails the comparison and becomes 0.
    double x = position >= 0.0 ? std::min(position, static_cast<double>(keyCount - 1)) : 0.0;
    int lo = static_cast<int>(std::floor(x));
    int hi = static_cast<int>(std::ceil(x));
    if (lo == hi) {
        return KeyAt(lo).GetValue();
    }
    Segment* lastSegment = LastSegment();
    // The segment is prepared again when the sample lies in another one or when a key it depends
    // on has changed.
    if (lastSegment == nullptr || lastSegment->lo != lo || !IsSegmentCurrent()) {
        // The remembered segment is made on the first evaluation between keys; without memory for it the
        // segment is prepared for this sample only.
        if (lastSegment == nullptr) {
            if (Extras* record = GetExtras(true)) {
                record->lastSegment.reset(new (std::nothrow) Segment);
                lastSegment = record->lastSegment.get();
            }
        }
        if (lastSegment == nullptr) {
            Segment once;
            FillSegment(once, lo);
            return SegmentValue(once, x - lo);
        }
        FillSegment(*lastSegment, lo);
    }
    return SegmentValue(*lastSegment, x - lo);
}

// Places the inner controls a third of the duration from each end, along the end slopes. With
// values 0 and 3, a duration of 3 seconds and both slopes 1, the controls are 0, 1, 2 and 3, a
// straight line.
void NFCurve::SegmentControls(int lo, float controls[4], double& seconds) const {
    const NFCurveKey& low = KeyAt(lo);
    const NFCurveKey& high = KeyAt(lo + 1);
    seconds = (high.GetTime() - low.GetTime()).GetSecondDouble();
    controls[0] = low.GetValue();
    controls[1] = static_cast<float>(low.GetValue() + GetRightDerivative(lo) * seconds / 3.0);
    controls[2] = static_cast<float>(high.GetValue() - GetLeftDerivative(lo + 1) * seconds / 3.0);
    controls[3] = high.GetValue();
}

// Remembers one time and its value, rounded to a float. The key edits must call
// ResetEvaluationCache, since a hit does not look at the keys, and a hit leaves the hint
// unchanged.
float NFCurve::EvaluateCached(NTime time, int* hint) {
    if (IsEvaluationCacheValid() && time == cacheTime) {
        return cacheValue;
    }
    float value = static_cast<float>(Evaluate(time, hint));
    SetEvaluationCache(time, value);
    return value;
}

// ---- Handles ----

double NFCurve::GetRightHandle(int index) const {
    if (keyCount == 0 || index < 0) {
        return 0.0;
    }
    if (keyCount == 1) {
        return KeyAt(0).GetValue();
    }
    // No segment follows the last key, so its handle lies at the key's own value.
    if (index >= keyCount - 1) {
        return KeyAt(keyCount - 1).GetValue();
    }
    const NFCurveKey& key = KeyAt(index);
    switch (key.GetInterpolation()) {
    case NFCurveKey::InterpolationConstant:
        return key.GetValue();
    case NFCurveKey::InterpolationLinear:
    case NFCurveKey::InterpolationCubic: {
        double seconds = (KeyAt(index + 1).GetTime() - key.GetTime()).GetSecondDouble();
        // With value 2, slope 3 and the next key 2 seconds later, the handle lies at 2 + 3 * 2 / 3
        // = 4.
        return key.GetValue() + GetRightDerivative(index) * seconds * (1.0 / 3.0);
    }
    default:
        return 0.0;
    }
}

double NFCurve::GetLeftHandle(int index) const {
    if (keyCount == 0 || index < 0 || index >= keyCount) {
        return 0.0;
    }
    if (keyCount == 1 || index == 0) {
        return KeyAt(0).GetValue();
    }
    const NFCurveKey& previous = KeyAt(index - 1);
    const NFCurveKey& key = KeyAt(index);
    // The shape of the segment on the left belongs to the key that starts it, so the previous
    // key's interpolation decides here.
    switch (previous.GetInterpolation()) {
    case NFCurveKey::InterpolationConstant:
        return key.GetValue();
    case NFCurveKey::InterpolationLinear:
    case NFCurveKey::InterpolationCubic: {
        double seconds = (key.GetTime() - previous.GetTime()).GetSecondDouble();
        return key.GetValue() - GetLeftDerivative(index) * seconds * (1.0 / 3.0);
    }
    default:
        return 0.0;
    }
}

void NFCurve::SetRightHandle(int index, double value) {
    if (index < 0 || index >= keyCount - 1) {
        return;
    }
    const NFCurveKey& key = KeyAt(index);
    double seconds = (KeyAt(index + 1).GetTime() - key.GetTime()).GetSecondDouble();
    // The inverse of GetRightHandle: a handle at 4 over a value of 2 and a duration of 2 seconds
    // gives slope 3 again. The division relies on the two keys having different times.
    SetRightDerivative(index, (value - key.GetValue()) / seconds * 3.0);
}

void NFCurve::SetLeftHandle(int index, double value) {
    if (index <= 0 || index >= keyCount) {
        return;
    }
    const NFCurveKey& key = KeyAt(index);
    double seconds = (key.GetTime() - KeyAt(index - 1).GetTime()).GetSecondDouble();
    SetLeftDerivative(index, (key.GetValue() - value) / seconds * 3.0);
}

// ---- Slopes and extrema ----

double NFCurve::BezierSlopeAt(int lo, double u) const {
    const NFCurveKey& low = KeyAt(lo);
    const NFCurveKey& high = KeyAt(lo + 1);
    switch (low.GetInterpolation()) {
    case NFCurveKey::InterpolationLinear:
        return (high.GetValue() - low.GetValue()) / (high.GetTime() - low.GetTime()).GetSecondDouble();
    case NFCurveKey::InterpolationCubic: {
        float controls[4];
        double seconds;
        SegmentControls(lo, controls, seconds);
        float t = static_cast<float>(u);
        float d0 = controls[1] - controls[0];
        float d1 = controls[2] - controls[1];
        float d2 = controls[3] - controls[2];
        float slope = Lerp(Lerp(d0, d1, t), Lerp(d1, d2, t), t);
        // The interpolated differences give a third of the slope per unit of u; dividing by the
        // duration makes it a slope per second.
        return slope * 3.0 / seconds;
    }
    default:
        return 0.0;
    }
}

// The side matters only when the time falls exactly on a key; between two keys both sides have the
// same slope. The time is not mapped by the extrapolation modes.
double NFCurve::SideDerivativeAt(NTime time, int* hint, bool left) const {
    if (keyCount < 2) {
        return 0.0;
    }
    double x = KeyFind(time, hint);
    int lo = static_cast<int>(std::floor(x));
    int hi = static_cast<int>(std::ceil(x));
    // On a key the key's own derivative, which is 0 for an index outside the curve.
    if (lo == hi) {
        return left ? GetLeftDerivative(lo) : GetRightDerivative(lo);
    }
    if (lo < 0 || hi > keyCount - 1) {
        return 0.0;
    }
    return BezierSlopeAt(lo, x - lo);
}

double NFCurve::GetLeftDerivativeAt(NTime time, int* hint) const {
    return SideDerivativeAt(time, hint, true);
}

double NFCurve::GetRightDerivativeAt(NTime time, int* hint) const {
    return SideDerivativeAt(time, hint, false);
}

// Returns how many extrema lie strictly inside the segment and writes only that many times, the
// earlier one first. Null outputs are skipped but still counted.
int NFCurve::FindExtremaTimes(int index, NTime* time1, NTime* time2) const {
    if (index < 0 || index >= keyCount - 1) {
        return 0;
    }
    float p[4];
    double seconds;
    SegmentControls(index, p, seconds);
    // The slope of the Bezier is a u^2 + b u + c.
    float a = 3.0f * p[3] - 9.0f * p[2] + 9.0f * p[1] - 3.0f * p[0];
    float b = 6.0f * p[2] - 12.0f * p[1] + 6.0f * p[0];
    float c = 3.0f * p[1] - 3.0f * p[0];
    float disc = b * b - 4.0f * a * c;
    double roots[2];
    int rootCount = 0;
    if (a == 0.0f) {
        // A linear slope has at most one zero; a constant one has no isolated extremum.
        if (b != 0.0f) {
            // Controls 0, 1, 1 and 0 give a = 0, b = -6 and c = 3, so the extremum lies at u =
            // 0.5.
            roots[rootCount++] = -c / b;
        }
    } else if (disc == 0.0f) {
        roots[rootCount++] = -b / (2.0f * a);
    } else if (disc > 0.0f) {
        float root = std::sqrt(disc);
        roots[rootCount++] = (-b - root) / (2.0f * a);
        roots[rootCount++] = (-b + root) / (2.0f * a);
    }
    NTime start = KeyAt(index).GetTime();
    NTime stop = KeyAt(index + 1).GetTime();
    NTime times[2];
    for (int i = 0; i < rootCount; ++i) {
        times[i].SetSecondDouble(start.GetSecondDouble() + roots[i] * seconds);
    }
    // With a negative a, the root computed first is the later one, so the times are put in order.
    if (rootCount == 2 && times[1] < times[0]) {
        std::swap(times[0], times[1]);
    }
    int found = 0;
    for (int i = 0; i < rootCount; ++i) {
        // A zero slope exactly on one of the two keys does not count as an extremum of the
        // segment.
        if (times[i] > start && times[i] < stop) {
            NTime* out = found == 0 ? time1 : time2;
            if (out != nullptr) {
                *out = times[i];
            }
            ++found;
        }
    }
    return found;
}

int NFCurve::FindExtremaValues(int index, double* value1, double* value2) const {
    return FindExtrema(index, nullptr, value1, nullptr, value2);
}

int NFCurve::FindExtrema(int index, NTime* time1, double* value1, NTime* time2, double* value2) const {
    // The times are collected locally, because the values need them even when the caller passes
    // null for a time.
    NTime times[2];
    int found = FindExtremaTimes(index, &times[0], &times[1]);
    NTime* timeOut[2] = {time1, time2};
    double* valueOut[2] = {value1, value2};
    for (int i = 0; i < found; ++i) {
        if (timeOut[i] != nullptr) {
            *timeOut[i] = times[i];
        }
        if (valueOut[i] != nullptr) {
            *valueOut[i] = Evaluate(times[i]);
        }
    }
    return found;
}

}  // namespace zyn
