// Key editing operations of NFCurve: selection, value edits, moves in time, mode changes and the spacing
// statistics.
#include "animation/fcurve.h"
#include "curvetesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace zyn;

using namespace curvetesting;

namespace {

// Takes steps + 1 values with both ends included, 301 by default. From -0.5 to 4.5 s the step is
// 1/60 s, so i = 30 falls on 0 s and i = 240 on 3.5 s: keys are hit as well as the spans between
// them, and half a second of extrapolation is sampled on each side.
std::vector<double> Sample(const NFCurve& curve, double from, double to, int steps = 300) {
    std::vector<double> values;
    for (int i = 0; i <= steps; ++i) {
        values.push_back(curve.Evaluate(Seconds(from + (to - from) * i / steps)));
    }
    return values;
}

// The tolerance is absolute up to magnitude 1 and relative to the old value above it: a sample of
// 10 may drift by 2e-4. The size check is fatal because the loop indexes both vectors, but it only
// leaves this helper; the calling test goes on.
void ExpectSameShape(const std::vector<double>& before, const std::vector<double>& after,
                     const std::string& what) {
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_NEAR(before[i], after[i], 2e-5 * std::max(1.0, std::fabs(before[i])))
            << what << " sample " << i;
    }
}

// Adds to the current selection without clearing it, so a test that needs an exact set must start
// unselected. It sets the flag on the keys directly, which fires no curve event; the event counts
// below rely on that. The indices must exist.
void Select(NFCurve& curve, std::initializer_list<int> indices) {
    for (int i : indices) {
        curve.KeyAt(i).SetSelected(true);
    }
}

} // namespace

TEST(NFCurveEditTest, SelectAllKeysFiresByHowManyKeysSwitch) {
    // Declared before the curve, so it is destroyed after it and the pointer given to AddCallback
    // stays valid for the curve's whole life.
    EventLog log;
    NFCurve curve;
    AddKeys(curve, {{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    curve.AddCallback(&EventLog::Record, &log);

    // Only key 2 is left to switch, so the event range is 2 to 2 rather than 0 to 3.
    Select(curve, {0, 1, 3});
    curve.SelectAllKeys();
    ASSERT_EQ(log.Count(), 1);
    EXPECT_EQ(log.Last().kinds, NFCurveEvent::SelectionChanged);
    EXPECT_EQ(log.Last().firstIndex, 2);
    EXPECT_EQ(log.Last().lastIndex, 2);
    EXPECT_EQ(curve.GetSelectedKeyCount(), 4);

    // Nothing switches when every key is already selected, so no event may follow.
    curve.SelectAllKeys();
    EXPECT_EQ(log.Count(), 1);

    curve.KeyAt(2).SetSelected(false);
    // Keys 0, 1 and 3 switch here. The reported range runs from the lowest to the highest of them,
    // so it also spans key 2, which was already unselected. The event's count is 2 although three
    // keys switched: it is not a number of keys.
    curve.UnselectAllKeys();
    ASSERT_EQ(log.Count(), 2);
    EXPECT_EQ(log.Last().count, 2);
    EXPECT_EQ(log.Last().firstIndex, 0);
    EXPECT_EQ(log.Last().lastIndex, 3);
    EXPECT_EQ(curve.GetSelectedKeyCount(), 0);
    curve.RemoveCallback(&EventLog::Record, &log);
}

// Clearing two marks with different values gives a single event. It is reported as a selection
// change, with -1 as first index because no key range is named.
TEST(NFCurveEditTest, ClearKeyMarksClearsEveryMark) {
    EventLog log;
    NFCurve curve;
    AddKeys(curve, {{0, 0}, {1, 1}});
    curve.KeyAt(0).SetMark(2);
    curve.KeyAt(1).SetMark(3);
    curve.AddCallback(&EventLog::Record, &log);
    curve.ClearKeyMarks();
    EXPECT_EQ(curve.KeyAt(0).GetMark(), 0);
    EXPECT_EQ(curve.KeyAt(1).GetMark(), 0);
    ASSERT_EQ(log.Count(), 1);
    EXPECT_EQ(log.Last().kinds, NFCurveEvent::SelectionChanged);
    EXPECT_EQ(log.Last().firstIndex, -1);
    curve.RemoveCallback(&EventLog::Record, &log);
}

TEST(NFCurveEditTest, ValueEditsFollowTheirTable) {
    using Edit = std::function<int(NFCurve&, bool, float)>;
    // One row is one edit on a fresh curve. The key0, key1 and slot0 fields are compared only in
    // rows with keys, so the zeros in the other rows are fillers. A range of -1 to -1 is expected
    // when there is no key to edit, even if nothing changes.
    struct Case {
        const char* name;
        Edit edit;
        bool selectedOnly;
        bool withKeys;
        float defaultAfter;
        float key0;
        float key1;
        float slot0;
        int first;
        int last;
    };
    // The wrappers give the four member functions one signature, so that the loop can run them all
    // from the table.
    Edit set = [](NFCurve& c, bool s, float x) { return c.SetKeyValues(s, x); };
    Edit multiply = [](NFCurve& c, bool s, float x) { return c.MultiplyKeyValues(s, x); };
    Edit scale = [](NFCurve& c, bool s, float x) { return c.ScaleKeyValuesAndSlopes(s, x); };
    Edit slopes = [](NFCurve& c, bool s, float x) { return c.ScaleKeySlopes(s, x); };
    // Keys (0 s, 2, user slots 4) and (1 s, 3, selected); default 5; x = 2.
    const Case cases[] = {
        {"set all", set, false, true, 5, 2, 2, 4, 0, 1},
        {"set selected", set, true, true, 5, 2, 2, 4, 1, 1},
        {"set no keys", set, false, false, 2, 0, 0, 0, -1, -1},
        {"multiply all", multiply, false, true, 10, 4, 6, 4, 0, 1},
        {"multiply selected", multiply, true, true, 5, 2, 6, 4, 1, 1},
        {"multiply no keys", multiply, false, false, 10, 0, 0, 0, -1, -1},
        {"multiply no keys, selected only", multiply, true, false, 5, 0, 0, 0, -1, -1},
        {"scale all", scale, false, true, 10, 4, 6, 8, 0, 1},
        {"scale selected", scale, true, true, 5, 2, 6, 4, 1, 1},
        {"scale no keys", scale, false, false, 10, 0, 0, 0, -1, -1},
        {"slopes all", slopes, false, true, 10, 2, 3, 8, 0, 1},
        {"slopes selected", slopes, true, true, 5, 2, 3, 4, 1, 1},
        {"slopes no keys", slopes, false, false, 5, 0, 0, 0, -1, -1},
    };
    for (const Case& c : cases) {
        EventLog log;
        NFCurve curve;
        curve.SetValue(5.0f);
        if (c.withKeys) {
            AddKeys(curve, {{0, 2, NFCurveKey::InterpolationCubic, NFCurveKey::TangentUser, 4, 4}, {1, 3}});
            Select(curve, {1});
        }
        // Registered after the setup, so that the one expected entry can only come from the edit.
        curve.AddCallback(&EventLog::Record, &log);
        EXPECT_EQ(c.edit(curve, c.selectedOnly, 2.0f), 0) << c.name;
        EXPECT_EQ(curve.GetValue(), c.defaultAfter) << c.name;
        if (c.withKeys) {
            EXPECT_EQ(curve.KeyAt(0).GetValue(), c.key0) << c.name;
            EXPECT_EQ(curve.KeyAt(1).GetValue(), c.key1) << c.name;
            EXPECT_EQ(curve.KeyAt(0).GetData(NFCurveKey::RightSlot), c.slot0) << c.name;
        }
        // Exactly one event is due in each row, including those where no value changes, such as
        // multiplying the selected keys of an empty curve.
        ASSERT_EQ(log.Count(), 1) << c.name;
        EXPECT_EQ(log.Last().kinds, NFCurveEvent::KeysChanged) << c.name;
        EXPECT_EQ(log.Last().count, 2) << c.name;
        EXPECT_EQ(log.Last().firstIndex, c.first) << c.name;
        EXPECT_EQ(log.Last().lastIndex, c.last) << c.name;
        EXPECT_TRUE(curve.IsRecordingOn());
        curve.RemoveCallback(&EventLog::Record, &log);
    }
}

TEST(NFCurveEditTest, OffsetKeysOntoTheKeyBeforeLandsOneToleranceAfterIt) {
    NFCurve curve;
    AddKeys(curve, {{0, 0}, {1, 1}, {2, 2}});
    Select(curve, {2});
    // Moving key 2 back by 1 s puts it exactly on key 1. The key is not merged or dropped: it ends
    // 461861 ticks after key 1, and the value offset still applies, 2 + 0.5.
    EXPECT_EQ(curve.OffsetKeys(true, Seconds(-1), 0.5f), 0);
    ASSERT_EQ(curve.KeyGetCount(), 3);
    EXPECT_EQ(curve.KeyAt(2).GetTime(), Seconds(1) + NTime(461861));
    EXPECT_EQ(curve.KeyAt(2).GetValue(), 2.5f);

    // Within the tolerance but not on the key: the key stays where the offset puts it.
    NFCurve near;
    AddKeys(near, {{0, 0}, {1, 1}, {2, 2}});
    Select(near, {2});
    // 1000 ticks is far less than 461861, so this shows that only an exact hit on another key
    // causes the shift.
    near.OffsetKeys(true, Seconds(-1) + NTime(1000), 0.0f);
    EXPECT_EQ(near.KeyAt(2).GetTime(), Seconds(1) + NTime(1000));
}

TEST(NFCurveEditTest, OffsetKeysPastNeighboursKeepsTheOrder) {
    // Offsets of 1.5 and -1.5 make the selected pair straddle an unselected end key: 1 and 2 s
    // become 2.5 and 3.5 s around the key at 3 s. Offsets of 2.0 and -2.0 put one selected key
    // exactly on an end key, where the strict comparison below fails unless the two are set apart.
    for (double offset : {-1.5, -0.5, 0.5, 1.5, 2.0, -2.0}) {
        NFCurve curve;
        AddKeys(curve, {{0, 0}, {1, 1}, {2, 2}, {3, 3}});
        Select(curve, {1, 2});
        curve.OffsetKeys(true, Seconds(offset), 0.0f);
        ASSERT_EQ(curve.KeyGetCount(), 4) << offset;
        for (int i = 1; i < 4; ++i) {
            EXPECT_LT(curve.KeyAt(i - 1).GetTime(), curve.KeyAt(i).GetTime()) << offset;
        }
    }
    // All keys move together.
    NFCurve all;
    AddKeys(all, {{0, 0}, {1, 1}});
    // Nothing is selected here; passing false makes the edit reach every key regardless.
    all.OffsetKeys(false, Seconds(2), 1.0f);
    EXPECT_EQ(all.KeyAt(0).GetTime(), Seconds(2));
    EXPECT_EQ(all.KeyAt(1).GetValue(), 2.0f);
    // Without keys only the default moves.
    NFCurve empty;
    empty.OffsetKeys(false, Seconds(1), 1.5f);
    EXPECT_EQ(empty.GetValue(), 1.5f);
}

TEST(NFCurveEditTest, OffsetKeysAtTheEndOfTimeEnds) {
    NFCurve curve;
    curve.KeyAppend(NTime::Infinite - NTime(5), 0.0f);
    curve.KeyAppend(NTime::Infinite, 1.0f);
    Select(curve, {0});
    // The key sits five ticks before the last time, which the other key occupies, so one second
    // forward has no room. The edit must return, keep both keys and leave this one where it was.
    curve.OffsetKeys(true, Seconds(1), 0.0f);
    EXPECT_EQ(curve.KeyGetCount(), 2);
    EXPECT_EQ(curve.KeyAt(0).GetTime(), NTime::Infinite - NTime(5));
}

TEST(NFCurveEditTest, MoveKeyOntoItsNeighbourReinsertsItJustAfter) {
    NFCurve curve;
    AddKeys(curve, {{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    // Taking key 0 out shifts the others down, so the key at 2 s becomes index 1 and the moved key
    // goes in behind it at index 2. Callers must use the returned index, as the old one now names
    // another key.
    EXPECT_EQ(curve.MoveKey(0, Seconds(2)), 2);
    EXPECT_EQ(curve.KeyAt(2).GetTime(), Seconds(2) + NTime(461861));
    EXPECT_EQ(curve.KeyAt(2).GetValue(), 0.0f);
    EXPECT_EQ(curve.KeyAt(1).GetTime(), Seconds(2));
    // Simple moves keep the index.
    EXPECT_EQ(curve.MoveKey(3, Seconds(5)), 3);
    EXPECT_EQ(curve.KeyAt(3).GetTime(), Seconds(5));
    // An index without a key gives -1.
    EXPECT_EQ(curve.MoveKey(9, Seconds(5)), -1);
}

TEST(NFCurveEditTest, SetKeysInterpolationToCubicKeepsLinearUserKeys) {
    NFCurve curve;
    using K = NFCurveKey;
    // The uneven spacing gives segment slopes of 10, -6, 4 / 1.5 and -20. A cubic is a straight
    // line only if both its end slopes equal the segment's slope, so the key at 1 s must end with
    // 10 on its left and -6 on its right to keep the corner.
    AddKeys(curve, {{0, 0, K::InterpolationLinear, K::TangentUser},
                    {1, 10, K::InterpolationLinear, K::TangentUser},
                    {2, 4, K::InterpolationLinear, K::TangentUser},
                    {3.5, 8, K::InterpolationLinear, K::TangentUser},
                    {4, -2, K::InterpolationLinear, K::TangentUser}});
    std::vector<double> before = Sample(curve, -0.5, 4.5);
    curve.SetKeysInterpolation(false, K::InterpolationCubic);
    for (int i = 0; i < curve.KeyGetCount(); ++i) {
        EXPECT_EQ(curve.KeyAt(i).GetInterpolation(), K::InterpolationCubic);
    }
    ExpectSameShape(before, Sample(curve, -0.5, 4.5), "linear to cubic");
}

TEST(NFCurveEditTest, SetKeysTangentModeKeepsTheSlopes) {
    using K = NFCurveKey;
    // Nine pairs of modes, two of them without a change. Keys 0 and 2 carry explicit slots so that
    // sides with different slopes take part. Going to TangentAuto must keep the sampled shape as
    // well, not only going to the user modes.
    for (int from : {K::TangentAuto, K::TangentUser, K::TangentAutoBroken}) {
        for (int to : {K::TangentUser, K::TangentUserBroken, K::TangentAuto}) {
            NFCurve curve;
            AddKeys(curve, {{0, 0, K::InterpolationCubic, from, 20, 0},
                            {1, 10, K::InterpolationCubic, from},
                            {2, 4, K::InterpolationCubic, from, -30, 10},
                            {3, 8, K::InterpolationCubic, from},
                            {4, -2, K::InterpolationCubic, from}});
            std::vector<double> before = Sample(curve, -0.5, 4.5);
            curve.SetKeysTangentMode(false, to);
            for (int i = 0; i < curve.KeyGetCount(); ++i) {
                EXPECT_EQ(curve.KeyAt(i).GetTangentMode(), from == to ? from : to);
            }
            ExpectSameShape(before, Sample(curve, -0.5, 4.5),
                            "mode " + std::to_string(from) + " to " + std::to_string(to));
        }
    }
}

TEST(NFCurveEditTest, GetMeanKeyIntervalDescribesTheSpacing) {
    NFCurve curve;
    AddKeys(curve, {{0, 0}, {1, 0}, {2, 0}, {4, 0}});
    NTime mean;
    // Starts as true, so the check for false passes only if the call writes it.
    bool regular = true;
    NTime interval;
    NTime largest;
    curve.GetMeanKeyInterval(mean, &regular, &interval, &largest);
    // Intervals of 1, 1 and 2 s: the mean is the whole span over three, in ticks with integer
    // division.
    EXPECT_EQ(mean, NTime((Seconds(4)).GetTicks() / 3));
    EXPECT_FALSE(regular);
    EXPECT_EQ(largest, Seconds(2));

    NFCurve even;
    AddKeys(even, {{0, 0}, {1, 0}, {2, 0}});
    // regular still holds false from the call above, so a true result must come from this one.
    even.GetMeanKeyInterval(mean, &regular, &interval);
    EXPECT_TRUE(regular);
    EXPECT_EQ(interval, Seconds(1));

    // Intervals whose sum passes the 64-bit range.
    NFCurve wide;
    wide.KeyAppend(NTime::MinusInfinite + NTime(1), 0.0f);
    wide.KeyAppend(NTime(0), 0.0f);
    wide.KeyAppend(NTime::Infinite, 0.0f);
    // The mean itself still fits although the sum does not; a wrapped sum would give a wrong or
    // negative result.
    wide.GetMeanKeyInterval(mean);
    EXPECT_EQ(mean, NTime(NTime::InfiniteTicks));

    NFCurve one;
    one.KeyAppend(Seconds(1), 0.0f);
    one.GetMeanKeyInterval(mean);
    // A single key has no interval, and the mean must be overwritten with zero rather than keep
    // the previous result.
    EXPECT_EQ(mean, NTime(0));
}

TEST(NFCurveEditTest, GetSamplingClassTellsEvenAutomaticCurves) {
    NFCurve even;
    AddKeys(even, {{1, 0}, {2, 1}, {3, 0}});
    NTime first;
    NTime period;
    // Class 2 needs even spacing, and then the first time and the period describe all key times: 1
    // s plus multiples of 1 s.
    EXPECT_EQ(even.GetSamplingClass(&first, &period), 2);
    EXPECT_EQ(first, Seconds(1));
    EXPECT_EQ(period, Seconds(1));

    NFCurve uneven;
    AddKeys(uneven, {{0, 0}, {1, 1}, {3, 0}});
    // Uneven spacing lowers the class to 1, which a single key also gets further down.
    EXPECT_EQ(uneven.GetSamplingClass(), 1);

    NFCurve mixed;
    using K = NFCurveKey;
    AddKeys(mixed, {{0, 0}, {1, 1, K::InterpolationLinear}, {2, 0}});
    // One key with another interpolation or a user tangent is enough for class 0, however even the
    // spacing.
    EXPECT_EQ(mixed.GetSamplingClass(), 0);

    NFCurve user;
    AddKeys(user, {{0, 0}, {1, 1, K::InterpolationCubic, K::TangentUser}});
    EXPECT_EQ(user.GetSamplingClass(), 0);

    NFCurve single;
    AddKeys(single, {{0, 0}});
    EXPECT_EQ(single.GetSamplingClass(), 1);
}

TEST(NFCurveEditTest, TimeAndModeEditsFireTheirEvents) {
    EventLog log;
    NFCurve curve;
    AddKeys(curve, {{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    curve.AddCallback(&EventLog::Record, &log);

    // A simple move: (16, -1) in one delivery.
    curve.MoveKey(1, Seconds(1.5));
    ASSERT_EQ(log.Count(), 1);
    EXPECT_EQ(log.Last().kinds, NFCurveEvent::KeysChanged);
    EXPECT_EQ(log.Last().firstIndex, -1);

    // Offsets: one delivery from the lowest to the highest index touched.
    Select(curve, {1, 2});
    // The keys stand at 1.5 and 2 s and move to 1.6 and 2.1 s, passing nobody. The count of 2
    // checked next also shows that selecting the keys logged nothing.
    curve.OffsetKeys(true, Seconds(0.1), 0.0f);
    ASSERT_EQ(log.Count(), 2);
    EXPECT_EQ(log.Last().firstIndex, 1);
    EXPECT_EQ(log.Last().lastIndex, 2);
    EXPECT_EQ(log.Last().count, 2);

    // A mode change of the last key alone: (16, 3).
    log.entries.clear();
    curve.UnselectAllKeys();
    // UnselectAllKeys logs an event of its own for the two keys it switches; dropping it leaves
    // only what the mode change fires.
    log.entries.clear();
    curve.KeyAt(3).SetSelected(true);
    curve.SetKeysTangentMode(true, NFCurveKey::TangentUser);
    // Only the last event is pinned down, so the mode change may deliver more than one.
    ASSERT_GE(log.Count(), 1);
    EXPECT_EQ(log.Last().firstIndex, 3);
    EXPECT_EQ(curve.KeyAt(3).GetTangentMode(), NFCurveKey::TangentUser);
    curve.RemoveCallback(&EventLog::Record, &log);
}
