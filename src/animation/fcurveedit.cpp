// Key editing operations of NFCurve: selection and marks, value edits over the selected or all keys, moves in
// time that never put two keys on one time, interpolation and tangent-mode changes that keep the slopes, and
// two statistics of the key spacing.
#include "animation/fcurve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

// ---- Selection ----

namespace zyn {

// Edits the keys of a curve in bulk and reports the edits through Fire. EditValues and OffsetKeys
// share one pattern: they hold recording off while they work, note the first and last touched
// index, drop the evaluation cache and pass the range to FireEditRange. A key whose new time would
// come too close to a neighbour or pass it is taken out and added again by ReinsertKey, at a time
// that FindFreeTime has found. A mode change reads the slopes around the key first and writes them
// back afterwards. The statistics at the end only read the keys.
int NFCurve::GetSelectedKeyCount() const {
    int count = 0;
    for (int i = 0; i < keyCount; ++i) {
        count += KeyAt(i).IsSelected() ? 1 : 0;
    }
    return count;
}

// The walk goes from the last key down, so the first event carries the highest switched index and
// the second the lowest: with keys 1, 3 and 4 switched, the events carry 4 and 1. Keys already in
// the wanted state do not count, and nothing is fired when no key switches.
void NFCurve::SetAllKeysSelected(bool selected) {
    int firstSwitched = -1;
    int lastSwitched = -1;
    for (int i = keyCount - 1; i >= 0; --i) {
        NFCurveKey& key = KeyAt(i);
        if (key.IsSelected() != selected) {
            key.SetSelected(selected);
            if (firstSwitched < 0) {
                firstSwitched = i;
            }
            lastSwitched = i;
        }
    }
    if (firstSwitched < 0) {
        return;
    }
    if (firstSwitched == lastSwitched) {
        Fire(NFCurveEvent::SelectionChanged, firstSwitched);
        return;
    }
    // Two events in one bracket stand for the whole range between them, so a listener gets no
    // event for the keys in the middle.
    KeyModifyBegin();
    Fire(NFCurveEvent::SelectionChanged, firstSwitched);
    Fire(NFCurveEvent::SelectionChanged, lastSwitched);
    KeyModifyEnd();
}

void NFCurve::SelectAllKeys() {
    SetAllKeysSelected(true);
}

void NFCurve::UnselectAllKeys() {
    SetAllKeysSelected(false);
}

void NFCurve::ClearKeyMarks() {
    for (int i = 0; i < keyCount; ++i) {
        NFCurveKey& key = KeyAt(i);
        if (key.GetMark() != 0) {
            key.SetMark(0);
        }
    }
    // The index -1 names no single key. The event is fired even when no key carried a mark.
    Fire(NFCurveEvent::SelectionChanged, -1);
}

// ---- Value edits ----

void NFCurve::FireEditRange(bool wasRecording, int first, int last) {
    // The caller's recording state is put back before the events, so that listeners run under it
    // and not under the state used during the edit.
    SetRecordingOn(wasRecording);
    KeyModifyBegin();
    // Both indices are -1 when no key was touched; the two events are fired all the same.
    Fire(NFCurveEvent::KeysChanged, first);
    Fire(NFCurveEvent::KeysChanged, last);
    KeyModifyEnd();
}

// The result is 0 in every case, so it does not tell whether a key matched.
int NFCurve::EditValues(bool selectedOnly, ValueEdit kind, float x) {
    auto editKey = [kind, x](NFCurveKey& key) {
        switch (kind) {
        case ValueEdit::Set:
            key.SetValue(x);
            break;
        case ValueEdit::Multiply:
            key.MultiplyValue(x);
            break;
        case ValueEdit::ScaleValueAndSlopes:
            key.MultiplyValue(x);
            key.ScaleUserSlopes(x);
            break;
        case ValueEdit::ScaleSlopes:
            key.ScaleUserSlopes(x);
            break;
        }
    };
    const bool wasRecording = recordingOn;
    SetRecordingOn(false);
    int first = -1;
    int last = -1;
    // A curve without keys has only its default value, so the edit goes there: a default of 2
    // multiplied by 3 becomes 6. For an edit of the selection, the curve's own selected flag takes
    // the place of the key flags.
    if (keyCount == 0) {
        if (!selectedOnly || selected) {
            switch (kind) {
            case ValueEdit::Set:
                SetValue(x);
                break;
            case ValueEdit::Multiply:
            case ValueEdit::ScaleValueAndSlopes:
                SetValue(defaultValue * x);
                break;
            case ValueEdit::ScaleSlopes:
                break;
            }
        }
    } else if (selectedOnly) {
        for (int i = 0; i < keyCount; ++i) {
            NFCurveKey& key = KeyAt(i);
            if (key.IsSelected()) {
                editKey(key);
                // The walk goes upwards, so first is set once and last follows every edited key.
                first = first < 0 ? i : first;
                last = i;
            }
        }
    } else {
        if (kind != ValueEdit::Set) {
            SetValue(defaultValue * x);
        }
        for (int i = 0; i < keyCount; ++i) {
            editKey(KeyAt(i));
        }
        first = 0;
        last = keyCount - 1;
    }
    // The cache must be dropped before the events, or a listener that calls EvaluateCached could
    // get the value from before the edit.
    ResetEvaluationCache();
    FireEditRange(wasRecording, first, last);
    return 0;
}

int NFCurve::SetKeyValues(bool selectedOnly, float value) {
    return EditValues(selectedOnly, (ValueEdit::Set), value);
}

int NFCurve::MultiplyKeyValues(bool selectedOnly, float factor) {
    return EditValues(selectedOnly, (ValueEdit::Multiply), factor);
}

int NFCurve::ScaleKeyValuesAndSlopes(bool selectedOnly, float factor) {
    return EditValues(selectedOnly, (ValueEdit::ScaleValueAndSlopes), factor);
}

int NFCurve::ScaleKeySlopes(bool selectedOnly, float factor) {
    return EditValues(selectedOnly, (ValueEdit::ScaleSlopes), factor);
}

// ---- Time edits ----

bool NFCurve::FindFreeTime(NTime& target) const {
    const NTime tolerance = GetKeyTimeTolerance();
    // Each step moves the target past one key, so the walk ends after at most count steps.
    for (int steps = 0; steps <= keyCount; ++steps) {
        // A whole position that is not negative means the target lies on a key; any other position
        // is free. With keys at 1, 2 and 3 tolerances, a target of 1 moves on through 2 and 3 and
        // ends at 4.
        double position = KeyFind(target);
        if (keyCount == 0 || position != std::floor(position) || position < 0.0) {
            return true;
        }
        NTime later = target + tolerance;
        // A sum that no longer grows, or a tolerance that is not positive, would keep the search
        // on the same spot or send it backwards, so it gives up here.
        if (later == target || tolerance.GetTicks() <= 0) {
            return false;
        }
        target = later;
    }
    // After a false result the target may already have been moved, so callers use it only after
    // true.
    return false;
}

// Moves one key past others by removing and adding it, and returns its new index. The target must
// already be free, which the callers ensure with FindFreeTime.
int NFCurve::ReinsertKey(int index, NTime target, float valueOffset) {
    NFCurveKey key = KeyAt(index);
    key.AddValue(valueOffset);
    // Rounding up gives the key that will follow the target: position 0.5 gives 1. The clamp turns
    // a position before the first key into 0 and lets keyCount stand for the place after the last.
    const int insertion = std::clamp(static_cast<int>(std::ceil(KeyFind(target))), 0, keyCount);

    // The left tangents of the moved key and of both successors must be read before KeyRemove,
    // because the removal and the insertion change which key comes before each of them.
    const NFCurveTangentInfo movedLeft = GetLeftTangentInfo(index);
    const bool hasOldSuccessor = index + 1 < keyCount;
    const NTime oldSuccessorTime = hasOldSuccessor ? KeyAt(index + 1).GetTime() : NTime();
    const NFCurveTangentInfo oldSuccessorLeft =
        hasOldSuccessor ? GetLeftTangentInfo(index + 1) : NFCurveTangentInfo{};
    // When insertion equals index, the key found there is the moved key itself, and the key after
    // it is already covered as the old successor.
    const bool hasNewSuccessor = insertion < keyCount && insertion != index;
    const NTime newSuccessorTime = hasNewSuccessor ? KeyAt(insertion).GetTime() : NTime();
    const NFCurveTangentInfo newSuccessorLeft =
        hasNewSuccessor && insertion > 0 ? GetLeftTangentInfo(insertion) : NFCurveTangentInfo{};

    KeyRemove(index);
    int placed = KeyAdd(target, key);
    if (placed < 0) {
        return -1;
    }
    // Removing and adding shift the indices, so the successors are found again by their times,
    // which do not change.
    auto indexOf = [this](NTime time) { return static_cast<int>(KeyFind(time)); };
    SetLeftTangentInfo(placed, movedLeft);
    if (hasOldSuccessor) {
        SetLeftTangentInfo(indexOf(oldSuccessorTime), oldSuccessorLeft);
    }
    if (hasNewSuccessor) {
        SetLeftTangentInfo(indexOf(newSuccessorTime), newSuccessorLeft);
    }
    return placed;
}

int NFCurve::OffsetKeys(bool selectedOnly, NTime timeOffset, float valueOffset) {
    const bool wasRecording = recordingOn;
    SetRecordingOn(false);
    const NTime tolerance = GetKeyTimeTolerance();
    int first = -1;
    int last = -1;
    auto touch = [&first, &last](int index) {
        first = first < 0 ? index : std::min(first, index);
        last = std::max(last, index);
    };
    // Without a free time the key stays where it is and its value is not offset either. Otherwise
    // both the old and the new index widen the reported range.
    auto collide = [&](int i, NTime target) {
        if (FindFreeTime(target)) {
            int placed = ReinsertKey(i, target, valueOffset);
            touch(i);
            if (placed >= 0) {
                touch(placed);
            }
        }
    };

    if (keyCount == 0) {
        if (!selectedOnly || selected) {
            SetValue(defaultValue + valueOffset);
        }
    } else if (!selectedOnly) {
        // All keys shift by the same amount, which keeps their order and spacing, so no neighbour
        // needs checking.
        for (int i = 0; i < keyCount; ++i) {
            NFCurveKey& key = KeyAt(i);
            key.AddTime(timeOffset);
            key.AddValue(valueOffset);
        }
        first = 0;
        last = keyCount - 1;
    } else if (timeOffset <= NTime(0)) {
        // Moving to earlier times goes from the first key up, so that a selected left neighbour
        // has already made room. With keys at 10, 20 and 30 and an offset of -15, they go to -5, 5
        // and 15; starting from the right, 15 would run into the key still at 20.
        for (int i = 0; i < keyCount; ++i) {
            NFCurveKey& key = KeyAt(i);
            if (!key.IsSelected()) {
                continue;
            }
            NTime target = key.GetTime() + timeOffset;
            if (i == 0 || target >= KeyAt(i - 1).GetTime() + tolerance) {
                key.SetTime(target);
                key.AddValue(valueOffset);
                touch(i);
            } else {
                collide(i, target);
            }
        }
    } else {
        // Moving to later times goes from the last key down for the same reason, now checking the
        // right neighbour.
        for (int i = keyCount - 1; i >= 0; --i) {
            NFCurveKey& key = KeyAt(i);
            if (!key.IsSelected()) {
                continue;
            }
            NTime target = key.GetTime() + timeOffset;
            if (i == keyCount - 1 || target <= KeyAt(i + 1).GetTime() - tolerance) {
                key.SetTime(target);
                key.AddValue(valueOffset);
                touch(i);
            } else {
                collide(i, target);
            }
        }
    }
    ResetEvaluationCache();
    FireEditRange(wasRecording, first, last);
    return 0;
}

// Returns the index of the key after the move, which differs from the given one when the key
// passes others, or -1 for an invalid index.
int NFCurve::MoveKey(int index, NTime time) {
    if (!IsKeyIndex(index)) {
        return -1;
    }
    const NTime tolerance = GetKeyTimeTolerance();
    NFCurveKey& key = KeyAt(index);
    // Only the neighbour in the direction of the move can be in the way. If at least one tolerance
    // remains to it, the order holds and the time can be set in place.
    bool simple = time <= key.GetTime()
                      ? index == 0 || time >= KeyAt(index - 1).GetTime() + tolerance
                      : index == keyCount - 1 || time <= KeyAt(index + 1).GetTime() - tolerance;
    if (simple) {
        KeyModifyBegin();
        key.SetTime(time);
        Fire(NFCurveEvent::KeysChanged, -1);
        KeyModifyEnd();
        return index;
    }
    NTime target = time;
    if (!FindFreeTime(target)) {
        return index;
    }
    int placed = ReinsertKey(index, target, 0.0f);
    return placed >= 0 ? placed : index;
}

// ---- Mode changes ----

void NFCurve::ChangeKeyKeepingSlopes(int d, bool interpolationChange, int value) {
    const bool hasPrevious = d > 0;
    const bool hasNext = d < keyCount - 1;
    const bool nextHasRight = d + 1 < keyCount - 1;
    // The slopes are read before the slots are cleared and the mode changes, since afterwards they
    // would be computed from the new state.
    const double left = hasPrevious ? GetLeftDerivative(d) : 0.0;
    const double right = GetRightDerivative(d);
    const double nextLeft = hasNext ? GetLeftDerivative(d + 1) : 0.0;
    const double nextRight = nextHasRight ? GetRightDerivative(d + 1) : 0.0;

    NFCurveKey& key = KeyAt(d);
    key.SetData(NFCurveKey::RightSlot, 0.0f);
    key.SetData(NFCurveKey::NextLeftSlot, 0.0f);
    if (interpolationChange) {
        key.SetInterpolation(value);
    } else {
        key.SetTangentMode(value);
    }
    key.SetMark(0);
    if (hasNext) {
        KeyAt(d + 1).SetMark(0);
    }

    // The left slope of d and the right slope of d + 1 are put back too: a change of mode changes what the
    // slots beside them mean, and setting the left slope of an unbroken user key also sets its right slope.
    if (hasPrevious) {
        SetLeftDerivative(d, left);
    }
    // The right slope is written after the left one, so that its own value stands where setting
    // the left slope has changed both.
    SetRightDerivative(d, right);
    if (hasNext) {
        SetLeftDerivative(d + 1, nextLeft);
        if (nextHasRight) {
            SetRightDerivative(d + 1, nextRight);
        }
        Fire(NFCurveEvent::KeysChanged, d);
        Fire(NFCurveEvent::KeysChanged, d + 1);
    } else {
        Fire(NFCurveEvent::KeysChanged, d);
    }
}

void NFCurve::SetKeysInterpolation(bool selectedOnly, int interpolation) {
    ResetEvaluationCache();
    for (int d = keyCount - 1; d >= 0; --d) {
        const NFCurveKey& key = KeyAt(d);
        // Keys that already have the wanted interpolation are skipped, so they keep their marks
        // and fire no event.
        if ((selectedOnly && !key.IsSelected()) || key.GetInterpolation() == interpolation) {
            continue;
        }
        ChangeKeyKeepingSlopes(d, true, interpolation);
    }
}

void NFCurve::SetKeysTangentMode(bool selectedOnly, int tangentMode) {
    ResetEvaluationCache();
    for (int d = keyCount - 1; d >= 0; --d) {
        const NFCurveKey& key = KeyAt(d);
        if ((selectedOnly && !key.IsSelected()) || key.GetTangentMode() == tangentMode) {
            continue;
        }
        ChangeKeyKeepingSlopes(d, false, tangentMode);
    }
}

// ---- Statistics ----

void NFCurve::GetMeanKeyInterval(NTime& mean, bool* regular, NTime* interval, NTime* largest) const {
    // The sum of the intervals can pass the 64-bit range; their mean cannot.
    __int128 sum = 0;
    std::int64_t count = 0;
    std::int64_t current = 0;
    NTime widest;
    for (int i = 1; i < keyCount; ++i) {
        NTime step = KeyAt(i).GetTime() - KeyAt(i - 1).GetTime();
        sum += step.GetTicks();
        ++count;
        // This is the mean of the intervals so far: key times 0, 10 and 30 give 10 and then 15.
        current = static_cast<std::int64_t>(sum / count);
        if (regular != nullptr) {
            bool near = std::fabs((step - NTime(current)).GetSecondDouble()) < 0.0001;
            *regular = near;
            if (near && interval != nullptr) {
                *interval = step;
            }
        }
        // The first interval is taken without a comparison, so the starting content of widest does
        // not matter.
        if (i == 1 || step > widest) {
            widest = step;
        }
    }
    if (largest != nullptr && keyCount >= 2) {
        *largest = widest;
    }
    // With fewer than two keys the mean is 0 and the optional outputs are left unwritten.
    mean = NTime(current);
}

// Returns 0 for mixed interpolation or for cubic keys found with other than automatic tangents, 1
// when the key spacing is uneven or there are fewer than two keys, and 2 when the spacing is even.
int NFCurve::GetSamplingClass(NTime* firstTime, NTime* period) const {
    NTime first = keyCount > 0 ? KeyAt(0).GetTime() : NTime();
    NTime step = keyCount > 1 ? KeyAt(1).GetTime() - first : NTime();
    if (firstTime != nullptr) {
        *firstTime = first;
    }
    if (period != nullptr) {
        *period = step;
    }
    for (int i = 1; i < keyCount; ++i) {
        const NFCurveKey& key = KeyAt(i);
        if (key.GetInterpolation() != KeyAt(i - 1).GetInterpolation()) {
            return 0;
        }
        if (key.IsCubic() && key.GetTangentMode() != NFCurveKey::TangentAuto &&
            key.GetTangentMode() != NFCurveKey::TangentAutoBroken) {
            return 0;
        }
    }
    if (keyCount < 2) {
        return 1;
    }
    for (int i = 1; i < keyCount; ++i) {
        NTime interval = KeyAt(i).GetTime() - KeyAt(i - 1).GetTime();
        // Each interval is compared with the first, and one tick of difference is allowed for
        // rounding. Keys at 0, 10, 21 and 31 count as even; keys at 0, 10 and 22 do not.
        NTime difference = interval > step ? interval - step : step - interval;
        if (difference > NTime(1)) {
            return 1;
        }
    }
    return 2;
}

}  // namespace zyn
