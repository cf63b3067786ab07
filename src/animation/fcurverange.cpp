// Range operations of NFCurve: shape-keeping key insertion, removal of key ranges, replacement of a time
// span by another curve's keys (plain, offset or mirrored, scaled) and appending one curve to another. Each
// saves the tangent records of the keys next to the stretch and restores them, so that the neighbouring
// segments keep their form.
#include "animation/fcurve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zyn {

namespace {

// KeepsSlope masks with this rather than comparing, so a tangent mode matches when it carries
// either bit, whatever other bits it has.
constexpr int TangentKeepsSlope = NFCurveKey::TangentUser | NFCurveKey::TangentAuto;

bool IsOpenStart(NTime start) {
    return start <= NFCurve::TimeLineStart;
}

bool IsOpenStop(NTime stop) {
    return stop >= NFCurve::TimeLineStop;
}

// ceil and floor of a key position as indices.
int Ceil(double position) {
    // A whole position means a key lies at the time, a fraction that the time falls between two
    // keys. Ceil(2.4) is 3, the key behind the time, Floor(2.4) is 2, the key in front of it, and
    // 3.0 gives 3 for both.
    return static_cast<int>(std::ceil(position));
}

int Floor(double position) {
    return static_cast<int>(std::floor(position));
}

bool IsWhole(double position) {
    return position == std::floor(position);
}

// The left side of a key is held as an automatic parameter.
bool LeftSideParam(const NFCurveKey& key, const NFCurveKey& previous) {
    // A cubic key decides for itself. A constant or linear key has no tangent mode of its own to
    // go by, so there the previous key, which stores the left side, decides.
    return key.IsCubicAuto() || (!key.IsCubic() && previous.IsCubicAuto());
}

bool KeepsSlope(const NFCurveKey& key) {
    return (key.GetTangentMode() & TangentKeepsSlope) != 0;
}

// Mirroring a value v to c - v turns the sign of the slopes on both ends of the key's segment, and
// both are stored in this key: its own right slope and the left slope of the next key.
void NegateSlots(NFCurveKey& key) {
    key.SetData(NFCurveKey::RightSlot, -key.GetData(NFCurveKey::RightSlot));
    key.SetData(NFCurveKey::NextLeftSlot, -key.GetData(NFCurveKey::NextLeftSlot));
}

// Used at the front border of a mirrored run. The first mirrored key's left slope is stored in the
// key before it, whose own right slope must stay as it is.
void NegateNextLeftSlot(NFCurveKey& key) {
    key.SetData(NFCurveKey::NextLeftSlot, -key.GetData(NFCurveKey::NextLeftSlot));
}

} // namespace

// Places a key with the time and value of the evaluation cache and keeps the curve's form around
// it. It saves the slopes of the new key and of both neighbours, adds or overwrites the key, then
// writes the slopes back. Answers 1 without changing a key when the cache is not valid, so callers
// fill the cache first.
int NFCurve::InsertAtCachedTime(int* index, int interpolation, int tangentMode, bool tangentBreak,
                                bool fullReplace, NTime time, double tolerance) {
    // A given time replaces only the cached time. The value placed is still the cached one and is
    // not evaluated again for the new time.
    if (time != NTime::Infinite) {
        cacheTime = time;
    }
    if (!IsEvaluationCacheValid()) {
        return 1;
    }
    // Taken as locals because the cache is reset further down, before the value is stored in an
    // existing key.
    const NTime at = cacheTime;
    const float value = cacheValue;
    const float continuity = tangentBreak ? -1.0f : 0.0f;
    const int autoMode = tangentBreak ? NFCurveKey::TangentAutoBroken : NFCurveKey::TangentAuto;
    const float autoParam = tangentBreak ? 100.0f : 0.0f;

    NFCurveKey key;
    if (interpolation == NFCurveKey::InterpolationCubic && tangentMode == NFCurveKey::TangentTCB) {
        key.SetTCB(at, value, 0.0f, continuity, 0.0f);
    } else if (interpolation == NFCurveKey::InterpolationCubic && tangentMode == NFCurveKey::TangentAuto) {
        key.Set(at, value, interpolation, autoMode, autoParam);
    } else {
        key.Set(at, value, interpolation, tangentMode);
    }

    int hint = index != nullptr ? *index : searchHint;
    if (keyCount == 0) {
        int added = KeyAdd(at, key, &hint);
        if (index != nullptr) {
            *index = added;
        }
        return 0;
    }

    // Key positions within the tolerance of the time; a tolerance reaching past both neighbours takes the
    // nearest key.
    double x = KeyFind(at);
    // A tolerance that is infinite or not a number counts as 0; the rest are limited to 0 through
    // keyCount, so the conversions to int below stay in range.
    double reach = std::isfinite(tolerance) ? std::clamp(tolerance, 0.0, static_cast<double>(keyCount)) : 0.0;
    // With x = 2.3 and no reach, lo = 2 and hi = 3: no key is near, and the new one goes between
    // them. With x = 2.95 and reach 0.1, both become 3, so key 3 is reused. With reach 1, lo = 3
    // and hi = 2 cross, and rounding x picks key 3.
    int lo = Floor(x + reach);
    int hi = Ceil(x - reach);
    int existing = -1;
    if (lo >= hi) {
        existing = std::clamp(lo == hi ? lo : static_cast<int>(std::lround(x)), 0, keyCount - 1);
        lo = existing - 1;
        hi = existing + 1;
    }

    // Before the first key lo is -1, and behind the last hi equals keyCount; that side then has no
    // neighbour whose tangent needs saving.
    bool hasLowRight = lo >= 0;
    bool hasHighLeft = hi < keyCount;
    NFCurveTangentInfo lowRight = hasLowRight ? GetRightTangentInfo(lo) : NFCurveTangentInfo{};
    NFCurveTangentInfo highLeft = hasHighLeft ? GetLeftTangentInfo(hi) : NFCurveTangentInfo{};

    // The far sides of the neighbours: automatic ones blend secants that the new key changes.
    const bool lowLeftBlends = lo >= 1 && LeftSideBlends(lo);
    const double lowLeft = lowLeftBlends ? GetLeftDerivative(lo) : 0.0;
    const bool highRightBlends = hasHighLeft && hi < keyCount - 1 && KeyAt(hi).IsCubicAuto();
    const double highRight = highRightBlends ? GetRightDerivative(hi) : 0.0;

    NFCurveTangentInfo ownLeft;
    NFCurveTangentInfo ownRight;
    int placed;
    if (existing < 0) {
        // The curve's slopes at this time must be read before KeyAdd, while the segment is still
        // undivided.
        ownLeft.derivative = static_cast<float>(GetLeftDerivativeAt(at));
        ownRight.derivative = static_cast<float>(GetRightDerivativeAt(at));
        placed = KeyAdd(at, key, &hint);
        if (placed < 0) {
            return 0;
        }
        // The insertion moved the upper neighbour up by one index, while lo lies in front of the
        // new key and stays valid.
        hi = placed + 1;
    } else {
        ownLeft = GetLeftTangentInfo(existing);
        ownRight = GetRightTangentInfo(existing);
        ResetEvaluationCache();
        NFCurveKey& target = KeyAt(existing);
        if (fullReplace) {
            target = key;
        } else {
            // Only position and value change here; interpolation and tangent mode stay. The reused
            // key is next to the requested time, so moving it there cannot carry it past another
            // key.
            target.SetTime(at);
            target.SetValue(value);
        }
        Fire(NFCurveEvent::KeysChanged, existing);
        placed = existing;
    }

    // A break drops the saved slopes: both sides get slope 0 and parameter 100. Without
    // fullReplace the key kept its old tangent mode, so a plain automatic or TCB key is also
    // switched to its broken form here.
    if (tangentBreak) {
        for (NFCurveTangentInfo* info : {&ownLeft, &ownRight}) {
            info->derivative = 0.0f;
            info->autoParam = 100.0f;
        }
        NFCurveKey& broken = KeyAt(placed);
        if (broken.IsCubic()) {
            if (broken.GetTangentMode() == NFCurveKey::TangentAuto) {
                broken.SetTangentMode(NFCurveKey::TangentAutoBroken);
            } else if (broken.GetTangentMode() == NFCurveKey::TangentTCB) {
                broken.SetRawData(NFCurveKey::Tension, 0.0f);
                broken.SetRawData(NFCurveKey::Continuity, -1.0f);
                broken.SetRawData(NFCurveKey::Bias, 0.0f);
            }
        }
    }

    // An automatic side is restored through its parameter, which blends the secants: with a new neighbour
    // the secants change, so the parameter is the one that gives the saved slope among the keys as they are
    // now.
    if (!tangentBreak) {
        FitAutoParam(placed, true, ownLeft);
        FitAutoParam(placed, false, ownRight);
    }
    SetLeftTangentInfo(placed, ownLeft);
    SetRightTangentInfo(placed, ownRight);
    if (hasLowRight) {
        FitAutoParam(lo, false, lowRight);
        SetRightTangentInfo(lo, lowRight);
    }
    if (hasHighLeft && hi < keyCount) {
        FitAutoParam(hi, true, highLeft);
        SetLeftTangentInfo(hi, highLeft);
    }
    if (lowLeftBlends) {
        SetLeftDerivative(lo, lowLeft);
    }
    if (highRightBlends && hi < keyCount) {
        SetRightDerivative(hi, highRight);
    }
    if (index != nullptr) {
        *index = placed;
    }
    return 0;
}

int NFCurve::KeyAddEvaluated(NTime time, int* hint) {
    NFCurveKey key;
    key.Set(time, static_cast<float>(Evaluate(time, hint)));
    return KeyAdd(time, key, hint);
}

// Answers the index of the key at the time, adding one if needed. An existing key at exactly that
// time is returned unchanged. A new key copies interpolation and tangent mode from the key at c -
// 1, or from key 0 when c is 0.
int NFCurve::KeyInsert(NTime time, int* hint) {
    if (keyCount == 0) {
        KeyAddEvaluated(time, hint);
        return 0;
    }
    int c = std::min(Ceil(KeyFind(time, hint)), keyCount - 1);
    if (KeyAt(c).GetTime() == time) {
        return c;
    }
    const NFCurveKey& model = KeyAt(std::max(c - 1, 0));
    int interpolation = model.GetInterpolation();
    int tangentMode = model.GetTangentMode();
    // Fills the cache that InsertAtCachedTime reads its time and value from.
    EvaluateCached(time, hint);
    int placed = c;
    InsertAtCachedTime(&placed, interpolation, tangentMode, false, true);
    if (hint != nullptr) {
        *hint = placed;
    }
    return placed;
}

bool NFCurve::LeftSideBlends(int index) const {
    return index >= 1 && index < keyCount && LeftSideParam(KeyAt(index), KeyAt(index - 1));
}

// Turns the saved slope back into an automatic parameter for the secants of the present keys, so
// it has to run after the key is in place. With fewer than two keys there is no secant, and the
// parameter is left alone.
void NFCurve::FitAutoParam(int index, bool left, NFCurveTangentInfo& info) const {
    if (keyCount < 2) {
        return;
    }
    double leftSecant;
    double rightSecant;
    GetSecants(index, leftSecant, rightSecant);
    info.autoParam =
        static_cast<float>(left ? LeftDerivativeToAutoParam(info.derivative, leftSecant, rightSecant)
                                : RightDerivativeToAutoParam(info.derivative, leftSecant, rightSecant));
}

// Removes the keys first to last, both included, after clamping them to the curve. An empty range,
// first behind last, removes nothing and still answers true; only a curve without keys answers
// false.
bool NFCurve::KeyRemoveRange(int first, int last) {
    if (keyCount == 0) {
        return false;
    }
    ResetEvaluationCache();
    // Read before the removal: if no key remains, this value becomes the curve's default value.
    const float firstValue = KeyAt(0).GetValue();
    first = std::max(first, 0);
    last = std::min(last, keyCount - 1);
    if (first == last) {
        KeyRemove(first);
    } else if (first == 0 && last == keyCount - 1) {
        KeyClear();
    } else if (first < last) {
        RemoveKeyRun(first, last);
    }
    if (keyCount == 0) {
        SetValue(firstValue);
    }
    return true;
}

// Expects a range already clamped, with first < last, that does not cover the whole curve;
// KeyRemoveRange handles the other cases.
void NFCurve::RemoveKeyRun(int first, int last) {
    const int behind = last + 1;
    const bool hasBehind = behind < keyCount;
    // The left side of the key behind the run is stored in the run's last key, which is about to
    // go. It is saved here and written back once that key has moved to index first.
    NFCurveTangentInfo left = hasBehind ? GetLeftTangentInfo(behind) : NFCurveTangentInfo{};
    ForgetSegment();

    // The keys behind the run move down to its first index; the blocks wholly inside the run are released.
    MoveKeyRange(first, behind, keyCount - behind);
    // Taking 10 keys a block as an example, first = 5 and last = 34 give behind = 35, releaseFirst
    // = 1 and releaseLast = 2, so two blocks go for 30 removed keys. Partly covered blocks at
    // either end do not count, so the remaining keys still fit.
    int releaseFirst = first / KeysPerBlock + 1;
    int releaseLast = std::min(behind / KeysPerBlock - 1, lastBlock);
    int released = std::max(0, releaseLast - releaseFirst + 1);
    if (released > 0) {
        lastBlock -= released;
        CountBytes(-released * BlockBytes);
        ReleaseChunksPastLastBlock();
    }
    keyCount -= last - first + 1;
    if (hasBehind) {
        SetLeftTangentInfo(first, left);
    }
    Fire(NFCurveEvent::KeysChanged, -1);
}

// Both ends are exclusive: keys exactly at start or stop stay. If start lies on key 2 and stop at
// position 4.5, keys 3 and 4 are removed. With no key in between, first ends up behind last and
// nothing goes.
bool NFCurve::KeyRemoveBetween(NTime start, NTime stop) {
    if (keyCount == 0) {
        return false;
    }
    double x1 = KeyFind(start);
    int hint = keyCount - 1;
    double x2 = KeyFind(stop, &hint);
    int first = Ceil(x1) + (IsWhole(x1) ? 1 : 0);
    int last = Floor(x2) - (IsWhole(x2) ? 1 : 0);
    return KeyRemoveRange(first, last);
}

int NFCurve::Replace(const NFCurve& source, NTime start, NTime stop, bool keepSpan, bool fixEnds) {
    ReplaceOptions options;
    return ReplaceSpan(source, start, stop, keepSpan, fixEnds, options);
}

int NFCurve::ReplaceWithOffset(const NFCurve& source, NTime start, NTime stop, float offsetIn,
                               float offsetAfter, bool mirrorIn, bool mirrorAfter, bool keepSpan,
                               bool fixEnds) {
    ReplaceOptions options;
    options.kind = ReplaceOptions::Offset;
    options.offsetIn = offsetIn;
    options.offsetAfter = offsetAfter;
    options.mirrorIn = mirrorIn;
    options.mirrorAfter = mirrorAfter;
    return ReplaceSpan(source, start, stop, keepSpan, fixEnds, options);
}

int NFCurve::ReplaceScaled(const NFCurve& source, NTime start, NTime stop, float scaleStart, float scaleStop,
                           bool keepSpan, bool fixEnds) {
    ReplaceOptions options;
    options.kind = ReplaceOptions::Scaled;
    options.scaleStart = scaleStart;
    options.scaleStop = scaleStop;
    return ReplaceSpan(source, start, stop, keepSpan, fixEnds, options);
}

// Shared body of the three replace calls. It settles the span on the source's keys, records slopes
// and values at the span's ends, empties the span, adds the source's keys and restores the end
// slopes. A source without keys only empties the span, or with fixEnds makes it flat.
int NFCurve::ReplaceSpan(const NFCurve& from, NTime start, NTime stop, bool keepSpan, bool fixEnds,
                         const ReplaceOptions& options) {
    // A curve replacing a span of itself reads from a copy.
    NFCurve copy;
    if (&from == this && !copy.CopyFrom(*this, true)) {
        return 1;
    }
    const NFCurve& source = &from == this ? copy : from;
    const bool scaled = options.kind == ReplaceOptions::Scaled;
    const int sourceCount = source.keyCount;
    // Closed by KeyModifyEnd at the bottom; a return added in between would leave the modification
    // open.
    KeyModifyBegin();

    // The span in the source, snapped to its keys unless kept.
    if (sourceCount > 0) {
        NTime s = start;
        NTime e = stop;
        int i0;
        int i1;
        if (scaled) {
            // A scaled span reaches outward at its stop, a plain one inward. With source keys at
            // 0, 10 and 20 and a span of 5 to 15, the scaled stop snaps to 20 and the plain one to
            // 10; the start snaps to 10 in both.
            i0 = Ceil(source.KeyFind(s - NTime(1)));
            i1 = Ceil(source.KeyFind(e));
        } else {
            if (IsOpenStart(s)) {
                s = source.KeyAt(0).GetTime();
            }
            if (IsOpenStop(e)) {
                e = source.KeyAt(sourceCount - 1).GetTime();
            }
            i0 = Ceil(source.KeyFind(s));
            i1 = Floor(source.KeyFind(e));
        }
        i0 = std::clamp(i0, 0, sourceCount - 1);
        i1 = std::clamp(i1, 0, sourceCount - 1);
        if (!keepSpan) {
            // Open ends of a scaled replace stay open.
            if (!scaled || !IsOpenStart(start)) {
                start = source.KeyAt(i0).GetTime();
            }
            if (!scaled || !IsOpenStop(stop)) {
                stop = source.KeyAt(i1).GetTime();
            }
        } else if (!scaled) {
            start = s;
            stop = e;
        }
    }
    // Tested on the settled span: an open end that was snapped to a source key usually no longer
    // counts as open, so its slope is restored below.
    const bool openStart = IsOpenStart(start);
    const bool openStop = IsOpenStop(stop);

    // The slopes at the span ends and the curve's values just outside it, before anything changes.
    int k0 = keyCount > 0 ? std::clamp(Ceil(KeyFind(start)), 0, keyCount) : 0;
    const double leftSlope = GetLeftDerivativeAt(start);
    const double rightSlope = GetRightDerivativeAt(stop);
    const NTime beforeStart = start - NTime(1);
    const NTime afterStop = stop + NTime(1);
    const float valueBefore = static_cast<float>(Evaluate(beforeStart));
    const float valueAfter = static_cast<float>(Evaluate(afterStop));

    // KeyRemoveBetween spares keys exactly at its limits, so the limits lie one step outside the
    // span to take the keys at start and stop too. A scaled replace passes start itself and leaves
    // a key there in place.
    KeyRemoveBetween(scaled ? start : beforeStart, afterStop);

    if (sourceCount > 0) {
        ResetEvaluationCache();
        int j = std::max(Ceil(source.KeyFind(start)), 0);
        int hint = k0;
        int firstAdded = -1;
        int lastAdded = -1;
        // An offset of 1e-7 or less counts as none, and the source's keys then go in unchanged,
        // mirrorIn included.
        const bool moveIn = options.kind == ReplaceOptions::Offset && std::fabs(options.offsetIn) > 1e-7f;
        // Converted to double before subtracting, since the integer difference of two far apart
        // times could overflow.
        const double spanTicks = static_cast<double>(stop.GetTicks()) - static_cast<double>(start.GetTicks());
        for (; j < sourceCount && source.KeyAt(j).GetTime() <= stop; ++j) {
            NFCurveKey key = source.KeyAt(j);
            if (moveIn) {
                if (options.mirrorIn) {
                    // With offset 10 a value of 3 becomes 7 and a slope of 2 becomes -2.
                    key.SetValue(options.offsetIn - key.GetValue());
                    if (key.IsCubicUser()) {
                        NegateSlots(key);
                    }
                } else {
                    key.SetValue(key.GetValue() + options.offsetIn);
                }
            } else if (scaled) {
                // The factor runs linearly over the span. From 0 to 100 with scales 1 and 3, a key
                // at 25 has f = 0.25 and factor 1.5, so value 4 becomes 6. A span of no length
                // uses scaleStart.
                double f = spanTicks > 0.0 ? (static_cast<double>(key.GetTime().GetTicks()) -
                                              static_cast<double>(start.GetTicks())) /
                                                 spanTicks
                                           : 0.0;
                key.SetValue(key.GetValue() *
                             static_cast<float>((1.0 - f) * options.scaleStart + f * options.scaleStop));
            }
            int added = KeyAdd(key.GetTime(), key, &hint);
            if (added < 0) {
                break;
            }
            if (firstAdded < 0) {
                firstAdded = added;
            }
            lastAdded = added;
        }
        if (moveIn && options.mirrorIn && firstAdded > 0 && KeyAt(firstAdded - 1).IsCubicUser()) {
            NegateNextLeftSlot(KeyAt(firstAdded - 1));
        }
        // Keys before start survive the removal, so k0, found earlier, still marks where the span
        // begins. Restoring the old left slope there keeps the form of the segment leading into
        // the span.
        if (!openStart && keyCount > 0 && k0 < keyCount && KeyAt(k0).GetTime() <= stop) {
            int fixed = KeyAt(k0).GetTime() < start ? k0 + 1 : k0;
            if (fixed < keyCount && (scaled || KeepsSlope(KeyAt(fixed)))) {
                SetLeftDerivative(fixed, leftSlope);
            }
        }
        if (!openStop && keyCount > 0 && lastAdded >= 0 && KeepsSlope(KeyAt(lastAdded))) {
            SetRightDerivative(lastAdded, rightSlope);
        }
        if (options.kind == ReplaceOptions::Offset && std::fabs(options.offsetAfter) > 1e-7f) {
            // Index of the first key behind the span. When no source key was added it has to be
            // searched by time.
            int after = lastAdded >= 0 ? lastAdded + 1 : std::clamp(Ceil(KeyFind(afterStop)), 0, keyCount);
            if (options.mirrorAfter && after > 0 && after < keyCount && KeyAt(after - 1).IsCubicUser()) {
                NegateNextLeftSlot(KeyAt(after - 1));
            }
            for (int i = after; i < keyCount; ++i) {
                NFCurveKey& key = KeyAt(i);
                if (options.mirrorAfter) {
                    key.SetValue(options.offsetAfter - key.GetValue());
                    if (key.IsCubicUser()) {
                        NegateSlots(key);
                    }
                } else {
                    key.SetValue(key.GetValue() + options.offsetAfter);
                }
            }
            ResetEvaluationCache();
        }
    } else if (fixEnds && !scaled) {
        // Flat at the source's default value inside the span, the curve's own values pinned just outside.
        const float inside = source.GetValue();
        // InsertAtCachedTime places what the cache holds, so writing the cache first puts in a
        // chosen value instead of an evaluated one.
        auto pin = [this](NTime time, float value) {
            SetEvaluationCache(time, value);
            InsertAtCachedTime(nullptr, NFCurveKey::InterpolationCubic, NFCurveKey::TangentUser, false, true);
        };
        if (!openStart) {
            pin(beforeStart, valueBefore);
        }
        if (!openStop) {
            pin(afterStop, valueAfter);
        }
        pin(start, inside);
        pin(stop, inside);
        auto indexAt = [this](NTime time) { return std::clamp(Ceil(KeyFind(time)), 0, keyCount - 1); };
        // InsertAtCachedTime gave the pinned keys the slopes the curve had there. Both sides are
        // cleared for a flat span; the left one is stored in the key before.
        if (!openStart) {
            int s = indexAt(start);
            if (s > 0) {
                KeyAt(s - 1).SetData(NFCurveKey::NextLeftSlot, 0.0f);
            }
            KeyAt(s).SetData(NFCurveKey::RightSlot, 0.0f);
        }
        if (!openStop) {
            int e = indexAt(stop);
            KeyAt(e).SetData(NFCurveKey::RightSlot, 0.0f);
            if (e > 0) {
                KeyAt(e - 1).SetData(NFCurveKey::NextLeftSlot, 0.0f);
            }
        }
        ResetEvaluationCache();
    }

    Fire(NFCurveEvent::KeysChanged, -1);
    KeyModifyEnd();
    return 0;
}

// Adds the source's keys, moved by offset, and answers 0, also for an empty source, or 1 on
// failure. The given left tangent is for the first appended key, which has no segment before it in
// the source.
int NFCurve::AppendCurve(const NFCurve& from, NTime offset, double leftDerivative, bool leftWeighted,
                         float leftWeight) {
    NFCurve copy;
    if (&from == this && !copy.CopyFrom(*this, true)) {
        return 1;
    }
    const NFCurve& source = &from == this ? copy : from;
    const int sourceCount = source.keyCount;
    if (sourceCount == 0) {
        return 0;
    }
    NFCurveTangentInfo given;
    given.derivative = static_cast<float>(leftDerivative);
    given.weighted = leftWeighted;
    given.weight = leftWeight;
    // Written as a subtraction so that the sum of both counts cannot overflow.
    if (sourceCount > MaxKeyCount - keyCount) {
        return 1;
    }

    // Keys that overlap or meet at the same time are merged one by one. Only a source starting
    // strictly later takes the direct copy below, which does no ordering of its own.
    if (keyCount > 0 && KeyAt(keyCount - 1).GetTime() >= source.KeyAt(0).GetTime() + offset) {
        KeyModifyBegin();
        int result = KeyReserve(keyCount + sourceCount) ? 0 : 1;
        int hint = 0;
        for (int j = 0; j < sourceCount && result == 0; ++j) {
            const NFCurveKey& key = source.KeyAt(j);
            int added = KeyAdd(key.GetTime() + offset, key, &hint);
            if (added < 0) {
                result = 1;
                break;
            }
            // The first key of the curve has no key before it to store a left side in.
            if (added == 0) {
                continue;
            }
            // The new key splits the segment of the key before it: it takes that segment's incoming side.
            NFCurveKey& previous = KeyAt(added - 1);
            NFCurveKey& placed = KeyAt(added);
            // The segment to the following key now starts at the new key, so that key's left side
            // moves here from the previous one. This must come before SetLeftTangentInfo, which
            // overwrites the same fields of the previous key with the new key's left side.
            placed.SetData(NFCurveKey::NextLeftSlot, previous.GetData(NFCurveKey::NextLeftSlot));
            placed.SetData(NFCurveKey::NextLeftWeight, previous.GetData(NFCurveKey::NextLeftWeight));
            placed.SetWeightedMode(previous.GetWeightedMode(), NFCurveKey::WeightedNextLeft);
            SetLeftTangentInfo(added, j > 0 ? source.GetLeftTangentInfo(j) : given);
        }
        KeyModifyEnd();
        ResetEvaluationCache();
        Fire(NFCurveEvent::KeysChanged, -1);
        return result;
    }

    // The loop below writes behind the last key, so room is needed first; keyCount is raised only
    // when all keys are in place.
    if (!KeyReserve(keyCount + sourceCount)) {
        return 1;
    }
    const int old = keyCount;
    for (int j = 0; j < sourceCount; ++j) {
        NFCurveKey& placed = KeyAt(old + j);
        placed = source.KeyAt(j);
        placed.AddTime(offset);
    }
    keyCount = old + sourceCount;
    // Shapes the segment that joins the two curves. Its left side is stored in the old last key,
    // so an empty curve has nothing to set.
    if (old > 0) {
        SetLeftTangentInfo(old, given);
    }
    ResetEvaluationCache();
    Fire(NFCurveEvent::KeysChanged, -1);
    return 0;
}

} // namespace zyn
