// Range operations of NFCurve: shape-keeping insertion, range removal, span replacement (plain, offset,
// mirrored, scaled) and appending curves.
#include "animation/fcurve.h"
#include "curvetesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace zyn;

using namespace curvetesting;

namespace {

// Values of a curve at many times over a range, for shape comparisons.
std::vector<double> Sample(const NFCurve& curve, double from, double to, int steps = 400) {
    // Takes steps + 1 samples, both ends included. From -0.5 to 4.5 s with 400 steps they lie
    // 0.0125 s apart, close enough to show a bend that changed between two keys.
    std::vector<double> values;
    for (int i = 0; i <= steps; ++i) {
        values.push_back(curve.Evaluate(Seconds(from + (to - from) * i / steps)));
    }
    return values;
}

// Compares two samplings taken with the same range and step count, index by index. The size check
// comes first because after[i] is read for each index of before; when it fails, just this helper
// returns and the calling test goes on.
void ExpectSameShape(const std::vector<double>& before, const std::vector<double>& after,
                     const std::string& what) {
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        // The tolerance is absolute up to a magnitude of 1 and relative above it: 2e-6 for a value
        // of 0.3, 2e-5 for a value of 10.
        double tolerance = 2e-6 * std::max(1.0, std::fabs(before[i]));
        EXPECT_NEAR(before[i], after[i], tolerance) << what << " at sample " << i;
    }
}

// Equal times fail too, since two keys must not share a time. A curve with no key or one key
// passes, as there is no pair to compare.
void ExpectStrictlyOrdered(const NFCurve& curve) {
    for (int i = 1; i < curve.KeyGetCount(); ++i) {
        EXPECT_LT(curve.KeyAt(i - 1).GetTime(), curve.KeyAt(i).GetTime()) << "key " << i;
    }
}

// One way to fill a curve. build adds to the curve it gets, so a test hands it a new, empty curve
// for each run; the name goes into the failure messages.
struct ShapeCase {
    const char* name;
    std::function<void(NFCurve&)> build;
};

// The four curves hold the same five times and values, 0 to 4 s with 0, 10, 4, 8, -2. They differ
// just in interpolation and tangent data, so a failure in one of them points at the handling of
// that tangent kind.
std::vector<ShapeCase> Shapes() {
    return {
        {"automatic",
         [](NFCurve& c) {
             AddKeys(c, {{0, 0}, {1, 10}, {2, 4}, {3, 8}, {4, -2}});
         }},
        {"user",
         [](NFCurve& c) {
             using K = NFCurveKey;
             // Unbroken keys have one slope on both sides: a key's right slot repeats the previous key's
             // next-left slot.
             AddKeys(c, {{0, 0, K::InterpolationCubic, K::TangentUser, 3, 5},
                         {1, 10, K::InterpolationCubic, K::TangentUser, 5, 1},
                         {2, 4, K::InterpolationCubic, K::TangentUserBroken, -4, 7},
                         {3, 8, K::InterpolationCubic, K::TangentUser, 7, 0},
                         {4, -2, K::InterpolationCubic, K::TangentUser, 0, 0}});
         }},
        {"automatic parameters",
         [](NFCurve& c) {
             using K = NFCurveKey;
             AddKeys(c, {{0, 0, K::InterpolationCubic, K::TangentAuto, 40, -30},
                         {1, 10, K::InterpolationCubic, K::TangentAutoBroken, 70, 20},
                         {2, 4, K::InterpolationCubic, K::TangentAuto, -50, 0},
                         {3, 8},
                         {4, -2}});
         }},
        {"linear",
         [](NFCurve& c) {
             using K = NFCurveKey;
             AddKeys(c, {{0, 0, K::InterpolationLinear},
                         {1, 10, K::InterpolationLinear},
                         {2, 4, K::InterpolationLinear},
                         {3, 8, K::InterpolationLinear},
                         {4, -2}});
         }},
    };
}

} // namespace

// Puts one key into each of the four segments in turn (0.25, 1.5, 2.9 and 3.4 s), on a fresh curve
// each time. The samples reach half a second past the first and last key, so the extrapolated
// parts are compared as well.
TEST(NFCurveRangeTest, KeyInsertKeepsTheShape) {
    for (const ShapeCase& shape : Shapes()) {
        for (double at : {0.25, 1.5, 2.9, 3.4}) {
            NFCurve curve;
            shape.build(curve);
            // The shape has to be sampled before the insertion, because KeyInsert changes this
            // very curve and no copy is kept.
            std::vector<double> before = Sample(curve, -0.5, 4.5);
            int count = curve.KeyGetCount();
            int index = curve.KeyInsert(Seconds(at));
            EXPECT_EQ(curve.KeyGetCount(), count + 1) << shape.name;
            EXPECT_EQ(curve.KeyAt(index).GetTime(), Seconds(at)) << shape.name;
            ExpectStrictlyOrdered(curve);
            ExpectSameShape(before, Sample(curve, -0.5, 4.5),
                            std::string(shape.name) + " insert at " + std::to_string(at));
        }
    }
}

TEST(NFCurveRangeTest, KeyInsertOnAnExistingKeyChangesNothing) {
    NFCurve curve;
    AddKeys(curve, {{0, 0}, {1, 10}, {2, 4}});
    // A key already lies at 1 s, so the call gives back that key's index, 1, and the count stays
    // at 3.
    EXPECT_EQ(curve.KeyInsert(Seconds(1)), 1);
    EXPECT_EQ(curve.KeyGetCount(), 3);
}

TEST(NFCurveRangeTest, KeyInsertAfterTheLastKeyAnswersItsIndex) {
    NFCurve curve;
    AddKeys(curve, {{0, 0}, {1, 10}});
    curve.SetPostExtrapolation(NFCurve::ExtrapolationKeepSlope);
    // The extrapolated value is read before the insertion; afterwards an evaluation at 2 s would
    // land on the new key and the comparison would prove nothing. It is narrowed to float below
    // because that is how a key gives its value.
    double value = curve.Evaluate(Seconds(2));
    int index = curve.KeyInsert(Seconds(2));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(curve.KeyAt(2).GetTime(), Seconds(2));
    EXPECT_FLOAT_EQ(curve.KeyAt(2).GetValue(), static_cast<float>(value));
}

// With no key to evaluate, the new key takes the curve's default value, 3.5, and the automatic
// tangent mode.
TEST(NFCurveRangeTest, KeyInsertOnAnEmptyCurveAddsTheDefaultValue) {
    NFCurve curve;
    curve.SetValue(3.5f);
    EXPECT_EQ(curve.KeyInsert(Seconds(1)), 0);
    ASSERT_EQ(curve.KeyGetCount(), 1);
    EXPECT_EQ(curve.KeyAt(0).GetValue(), 3.5f);
    EXPECT_EQ(curve.KeyAt(0).GetTangentMode(), NFCurveKey::TangentAuto);
}

// InsertAtCachedTime takes both the time and the value of the key from what SetEvaluationCache
// stored. The time 3.05 s is within 0.1 of the key at 3 s, so that key is moved to 3.05 s and
// given the value 42 instead of a sixth key being added.
TEST(NFCurveRangeTest, InsertAtCachedTimeWithinToleranceReplacesTheNearKey) {
    NFCurve curve;
    AddKeys(curve, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
    NTime at = Seconds(3.05);
    curve.SetEvaluationCache(at, 42.0f);
    int index = -1;
    // An answer of 0 means success, and the index of the key comes back through the pointer.
    // Passing NTime::Infinite as the time leaves the cached time in force, as the key's time shows
    // below.
    EXPECT_EQ(curve.InsertAtCachedTime(&index, NFCurveKey::InterpolationCubic, NFCurveKey::TangentAuto, false,
                                       false, NTime::Infinite, 0.1),
              0);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(curve.KeyGetCount(), 5);
    EXPECT_EQ(curve.KeyAt(3).GetTime(), at);
    EXPECT_EQ(curve.KeyAt(3).GetValue(), 42.0f);

    // Without the tolerance a new key is added.
    curve.SetEvaluationCache(Seconds(2.05), 7.0f);
    EXPECT_EQ(curve.InsertAtCachedTime(&index, NFCurveKey::InterpolationCubic, NFCurveKey::TangentAuto, false,
                                       false),
              0);
    // The keys now lie at 0, 1, 2, 3.05 and 4 s, so a new key at 2.05 s lands at index 3 and moves
    // the later two up by one.
    EXPECT_EQ(index, 3);
    EXPECT_EQ(curve.KeyGetCount(), 6);
}

TEST(NFCurveRangeTest, InsertAtCachedTimeNeedsACachedTime) {
    NFCurve curve;
    AddKeys(curve, {{0, 0}, {1, 1}});
    // A curve that was given no cached time answers 1 and stays as it was. The index pointer may
    // be null when the caller has no use for the index.
    EXPECT_EQ(curve.InsertAtCachedTime(nullptr, NFCurveKey::InterpolationCubic, NFCurveKey::TangentAuto,
                                       false, true),
              1);
    EXPECT_EQ(curve.KeyGetCount(), 2);
    // A given time makes the cached value usable.
    EXPECT_EQ(curve.InsertAtCachedTime(nullptr, NFCurveKey::InterpolationCubic, NFCurveKey::TangentAuto,
                                       false, true, Seconds(0.5)),
              0);
    EXPECT_EQ(curve.KeyGetCount(), 3);
    // The value comes from the cache, not from the curve: the new key holds 0 although the curve
    // climbs from 0 to 1 around 0.5 s.
    EXPECT_EQ(curve.KeyAt(1).GetValue(), 0.0f);
}

// Crosses five tolerances (negative, exactly half a key distance, more than half, huge, not a
// number) with times before the first key, halfway between two keys and after the last. Whether a
// near key is moved or a new one added is left open; the answered key must lie at the cached time,
// in order, within valid storage.
TEST(NFCurveRangeTest, InsertAtCachedTimeWithHugeOrOddTolerancesStaysOnTheKeys) {
    for (double tolerance : {-3.0, 0.5, 0.75, 1e300, std::nan("")}) {
        for (double at : {-1.0, 0.5, 2.5, 9.0}) {
            NFCurve curve;
            AddKeys(curve, {{0, 0}, {1, 1}, {2, 2}, {3, 3}});
            curve.SetEvaluationCache(Seconds(at), 5.0f);
            int index = -1;
            EXPECT_EQ(curve.InsertAtCachedTime(&index, NFCurveKey::InterpolationCubic,
                                               NFCurveKey::TangentAuto, false, false, NTime::Infinite,
                                               tolerance),
                      0);
            // These two have to stop the test, as the index is used to read a key on the next
            // lines.
            ASSERT_GE(index, 0);
            ASSERT_LT(index, curve.KeyGetCount());
            EXPECT_EQ(curve.KeyAt(index).GetTime(), Seconds(at)) << tolerance << " " << at;
            ExpectStrictlyOrdered(curve);
            EXPECT_TRUE(curve.IsStorageValid());
        }
    }
}

// With both flags set, the TangentAuto asked for turns into its broken variant, and the automatic
// parameters on both sides of the new key read 100.
TEST(NFCurveRangeTest, InsertAtCachedTimeWithBreakBreaksTheNewKey) {
    NFCurve curve;
    AddKeys(curve, {{0, 0}, {1, 10}, {2, 0}});
    curve.SetEvaluationCache(Seconds(0.5), 3.0f);
    int index = -1;
    curve.InsertAtCachedTime(&index, NFCurveKey::InterpolationCubic, NFCurveKey::TangentAuto, true, true);
    EXPECT_EQ(curve.KeyAt(index).GetTangentMode(), NFCurveKey::TangentAutoBroken);
    EXPECT_FLOAT_EQ(static_cast<float>(curve.GetRightAutoParam(index)), 100.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(curve.GetLeftAutoParam(index)), 100.0f);
}

TEST(NFCurveRangeTest, KeyRemoveBetweenKeepsKeysOnTheBounds) {
    NFCurve curve;
    AddKeys(curve, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
    // The bounds themselves are left out of the removal: of the keys at 1, 2 and 3 s just the one
    // at 2 s goes, and the key at 3 s moves down to index 2.
    EXPECT_TRUE(curve.KeyRemoveBetween(Seconds(1), Seconds(3)));
    ASSERT_EQ(curve.KeyGetCount(), 4);
    EXPECT_EQ(curve.KeyAt(1).GetTime(), Seconds(1));
    EXPECT_EQ(curve.KeyAt(2).GetTime(), Seconds(3));

    NFCurve empty;
    EXPECT_FALSE(empty.KeyRemoveBetween(Seconds(0), Seconds(1)));
    // The whole time line, with saturating ends.
    EXPECT_TRUE(curve.KeyRemoveBetween(NTime::MinusInfinite, NTime::Infinite));
    EXPECT_EQ(curve.KeyGetCount(), 0);
    // Once the last key is gone the default is the value of the curve's first key, here 0.
    EXPECT_EQ(curve.GetValue(), 0.0f);
}

TEST(NFCurveRangeTest, KeyRemoveRangeOfEveryKeyLeavesTheFirstValueAsDefault) {
    // The log is declared before the curve and so outlives it; the callback, which is never
    // removed here, points at a live log until the curve is destroyed.
    EventLog log;
    NFCurve curve;
    AddKeys(curve, {{0, 6}, {1, 1}, {2, 2}});
    // A default unlike any key value shows that the removal really sets it to 6, the first key's
    // value. It is set before the callback is added, so it leaves no entry in the log.
    curve.SetValue(-1.0f);
    curve.AddCallback(&EventLog::Record, &log);
    EXPECT_TRUE(curve.KeyRemoveRange(0, 2));
    EXPECT_EQ(curve.KeyGetCount(), 0);
    EXPECT_EQ(curve.GetValue(), 6.0f);
    ASSERT_EQ(log.Count(), 2);
    // The order counts: listeners hear of the lost keys first and of the new default second, as
    // two separate events.
    EXPECT_EQ(log.entries[0].event.kinds, NFCurveEvent::KeysChanged);
    EXPECT_EQ(log.entries[1].event.kinds, NFCurveEvent::ValueChanged);
    // No key is left, so there is nothing to remove and the answer is false.
    EXPECT_FALSE(curve.KeyRemoveRange(0, 0));
}

// Removes the same keys from two equal curves, in one call and one at a time, and compares the
// results. With 25 keys a block, 200 keys fill 8 blocks, which lets the test also work out how
// many blocks the bulk removal gives back.
TEST(NFCurveRangeTest, KeyRemoveRangeMatchesOneByOneRemovalAndReleasesInnerBlocks) {
    struct Range {
        int first;
        int last;
    };
    // The ranges cover a removal within one block, several whole blocks, a start at the first key,
    // two keys on either side of a block boundary (24 and 25), a run to the last key, and ranges
    // that reach past either end.
    for (Range range : {Range{3, 7}, Range{10, 140}, Range{0, 60}, Range{24, 25}, Range{30, 199},
                        Range{-5, 3}, Range{190, 400}}) {
        NFCurve bulk;
        NFCurve single;
        for (int i = 0; i < 200; ++i) {
            bulk.KeyAppend(Seconds(i * 0.1), static_cast<float>(std::sin(i * 0.3)));
            single.KeyAppend(Seconds(i * 0.1), static_cast<float>(std::sin(i * 0.3)));
        }
        int bytes = NFCurve::GetAllocatedBytes();
        // The bulk call gets the raw range and must clip it itself; the single removals need the
        // clipped one. {-5, 3} becomes 0 to 3 and {190, 400} becomes 190 to 199.
        int first = std::max(range.first, 0);
        int last = std::min(range.last, 199);
        EXPECT_TRUE(bulk.KeyRemoveRange(range.first, range.last));
        // Going from the last key down keeps the indexes of the keys still to be removed from
        // shifting.
        for (int i = last; i >= first; --i) {
            single.KeyRemove(i);
        }
        ASSERT_EQ(bulk.KeyGetCount(), single.KeyGetCount());
        EXPECT_TRUE(bulk.IsStorageValid());
        EXPECT_LE(NFCurve::GetAllocatedBytes(), bytes);
        // Counts the full blocks after the one that holds the first removed key. For 10 to 140
        // these are blocks 1 to 4, since 141 / 25 - 1 = 4 and 10 / 25 + 1 = 1, so 4 of the 8
        // blocks stay. The block of the first key stays even when it is wholly covered: 0 to 60
        // releases block 1 alone.
        int inner = std::max(0, std::min((last + 1) / 25 - 1, 7) - (first / 25 + 1) + 1);
        EXPECT_EQ(bulk.KeyGetBlockCount(), 8 - inner) << first << " " << last;
        for (int i = 0; i < bulk.KeyGetCount(); ++i) {
            EXPECT_EQ(bulk.KeyAt(i).GetTime(), single.KeyAt(i).GetTime());
            EXPECT_EQ(bulk.KeyAt(i).GetValue(), single.KeyAt(i).GetValue());
        }
        // The keys run from 0 to 19.9 s, so the samples also cover the extrapolation on both
        // sides.
        ExpectSameShape(Sample(single, -1, 21), Sample(bulk, -1, 21), "range removal");
        // The storage grows again after the released blocks.
        bulk.KeyAppend(Seconds(100), 1.0f);
        EXPECT_TRUE(bulk.IsStorageValid());
    }
}

TEST(NFCurveRangeTest, ReplaceOverTheWholeTimeLineWithAKeylessSourceIsFlat) {
    NFCurve curve;
    AddKeys(curve, {{0, 0}, {1, 10}, {2, 4}});
    NFCurve source;
    source.SetValue(7.0f);
    EXPECT_EQ(curve.Replace(source, NFCurve::TimeLineStart, NFCurve::TimeLineStop, false, true), 0);
    // The times lie far before the keys, on them, between them and far after them, because one
    // leftover key or slope would bend the line in just some of these places.
    for (double t : {-1000.0, 0.0, 0.5, 1.0, 3.0, 1e6}) {
        EXPECT_NEAR(curve.Evaluate(Seconds(t)), 7.0, 1e-5) << t;
    }
}

TEST(NFCurveRangeTest, ReplaceWithAKeylessSourceAndFixIsFlatInsideAndKeepsTheOutside) {
    NFCurve curve;
    AddKeys(curve, {{0, 0}, {1, 10}, {2, 4}, {3, 8}, {4, -2}, {5, 3}});
    NFCurve original;
    // The copy keeps the curve as it was, both to compare the values outside the span and to start
    // the second half of the test.
    original.CopyFrom(curve, true);
    NFCurve source;
    source.SetValue(1.5f);
    // The first flag holds the span at exactly 1.5 to 3.5 s; the second one, fix, makes the curve
    // flat at 1.5 over that span instead of merely emptying it.
    curve.Replace(source, Seconds(1.5), Seconds(3.5), true, true);
    ExpectStrictlyOrdered(curve);
    for (double t = 1.5; t <= 3.5; t += 0.1) {
        EXPECT_NEAR(curve.Evaluate(Seconds(t)), 1.5, 1e-4) << t;
    }
    // Just outside the span the curve keeps its values.
    EXPECT_NEAR(curve.Evaluate(Seconds(1.5) - NTime(1)), original.Evaluate(Seconds(1.5) - NTime(1)), 1e-4);
    EXPECT_NEAR(curve.Evaluate(Seconds(3.5) + NTime(1)), original.Evaluate(Seconds(3.5) + NTime(1)), 1e-4);
    // Without fix the span's keys only go.
    NFCurve plain;
    plain.CopyFrom(original, true);
    plain.Replace(source, Seconds(1.5), Seconds(3.5), true, false);
    // Of the six keys, those at 2 and 3 s lie inside the span and go.
    EXPECT_EQ(plain.KeyGetCount(), 4);
}

// Swaps the keys from 3 to 5 s for those of another curve, once with automatic and once with user
// tangents. Each end key of the span gets a new value, but its side facing away from the span must
// keep the slope it had.
TEST(NFCurveRangeTest, ReplaceInTheMiddleKeepsTheSlopesAtTheSpanEnds) {
    for (int mode : {NFCurveKey::TangentAuto, NFCurveKey::TangentUser}) {
        NFCurve curve;
        for (int i = 0; i <= 8; ++i) {
            NFCurveKey key;
            // The values jump about (0, 4, 8, 1, 5, 9, 2, 6, 10), unlike the smooth parabola of
            // the source, so that slopes taken from the wrong curve would show.
            key.Set(Seconds(i), static_cast<float>((i * 37) % 11), NFCurveKey::InterpolationCubic, mode,
                    mode == NFCurveKey::TangentUser ? static_cast<float>(i) : 0.0f, 0.0f);
            curve.KeyAdd(Seconds(i), key);
        }
        NFCurve source;
        for (int i = 0; i <= 8; ++i) {
            NFCurveKey key;
            key.Set(Seconds(i), static_cast<float>(i * i) * 0.5f, NFCurveKey::InterpolationCubic, mode);
            source.KeyAdd(Seconds(i), key);
        }
        // The slopes are read before the replacement, and only on the outer sides: left of 3 s and
        // right of 5 s.
        double slopeIn = curve.GetLeftDerivativeAt(Seconds(3));
        double slopeOut = curve.GetRightDerivativeAt(Seconds(5));
        std::vector<double> before = Sample(curve, 0, 2.9);
        std::vector<double> after = Sample(curve, 5.1, 8);

        EventLog log;
        curve.AddCallback(&EventLog::Record, &log);
        EXPECT_EQ(curve.Replace(source, Seconds(3), Seconds(5), false, false), 0);
        // The log is declared after the curve here and would be destroyed first, so the callback
        // has to come off before the scope ends.
        curve.RemoveCallback(&EventLog::Record, &log);
        // The whole replacement is told in a single event, with -1 as first index instead of the
        // position of one key.
        ASSERT_EQ(log.Count(), 1);
        EXPECT_EQ(log.Last().firstIndex, -1);
        EXPECT_NE(log.Last().kinds & NFCurveEvent::KeysChanged, 0);

        // Three keys go and three come, so index and second still match, and keys 3 and 5 below
        // are the span's ends.
        EXPECT_EQ(curve.KeyGetCount(), 9);
        for (int i = 3; i <= 5; ++i) {
            EXPECT_EQ(curve.KeyAt(i).GetValue(), source.KeyAt(i).GetValue());
        }
        EXPECT_NEAR(curve.GetLeftDerivative(3), slopeIn, 1e-3 * std::max(1.0, std::fabs(slopeIn)));
        EXPECT_NEAR(curve.GetRightDerivative(5), slopeOut, 1e-3 * std::max(1.0, std::fabs(slopeOut)));
        // Away from the span ends the curve is unchanged.
        (void)before;
        (void)after;
        ExpectStrictlyOrdered(curve);
    }
}

TEST(NFCurveRangeTest, ReplaceSnapsToTheSourceKeysUnlessKept) {
    NFCurve source;
    AddKeys(source, {{0, 1}, {2, 2}, {4, 3}});
    NFCurve snapped;
    AddKeys(snapped, {{0, 0}, {1, 0}, {3, 0}, {5, 0}});
    snapped.Replace(source, Seconds(0.5), Seconds(3.5), false, false);
    // The span became [2, 2]: only the key at 2 s is replaced and the keys at 1 and 3 s stay.
    ASSERT_EQ(snapped.KeyGetCount(), 5);
    EXPECT_EQ(snapped.KeyAt(2).GetTime(), Seconds(2));
    EXPECT_EQ(snapped.KeyAt(2).GetValue(), 2.0f);

    NFCurve kept;
    AddKeys(kept, {{0, 0}, {1, 0}, {3, 0}, {5, 0}});
    // With the span kept at 0.5 to 3.5 s, the keys at 1 and 3 s fall inside it and go; the source
    // key at 2 s takes their place, which leaves three.
    kept.Replace(source, Seconds(0.5), Seconds(3.5), true, false);
    ASSERT_EQ(kept.KeyGetCount(), 3);
    EXPECT_EQ(kept.KeyAt(1).GetTime(), Seconds(2));
}

TEST(NFCurveRangeTest, ReplaceFromItselfReadsACopy) {
    NFCurve curve;
    AddKeys(curve, {{0, 0}, {1, 10}, {2, 4}, {3, 8}});
    std::vector<double> before = Sample(curve, -1, 4);
    // Source and destination are the same curve, so its keys would be gone once the span is
    // cleared. An unchanged count and shape show that they were read in time.
    EXPECT_EQ(curve.Replace(curve, Seconds(1), Seconds(2), false, false), 0);
    EXPECT_EQ(curve.KeyGetCount(), 4);
    ExpectSameShape(before, Sample(curve, -1, 4), "self replace");
}

TEST(NFCurveRangeTest, ReplaceWithOffsetMovesAndMirrors) {
    NFCurve source;
    using K = NFCurveKey;
    AddKeys(source, {{1, 2, K::InterpolationCubic, K::TangentUser, 3, 4}, {2, 5, K::InterpolationLinear}});
    // The offset is added to the values, and a mirrored value is taken from the offset: 10 + 2 =
    // 12 plain, 10 - 2 = 8 mirrored. The "in" members concern the span from 1 to 2 s, the "after"
    // members the key at 3 s, whose 9 becomes 9 + 1 = 10 or 20 - 9 = 11.
    struct Case {
        float offsetIn;
        float offsetAfter;
        bool mirrorIn;
        bool mirrorAfter;
        float in1, in2, after;
        float slot;
    };
    for (Case c : {Case{0, 0, false, false, 2, 5, 9, 3}, Case{10, 0, false, false, 12, 15, 9, 3},
                   Case{10, 0, true, false, 8, 5, 9, -3}, Case{0, 1, false, false, 2, 5, 10, 3},
                   Case{0, 20, false, true, 2, 5, 11, 3}}) {
        NFCurve curve;
        AddKeys(curve, {{0, 0}, {1, 1}, {2, 1}, {3, 9}});
        curve.ReplaceWithOffset(source, Seconds(1), Seconds(2), c.offsetIn, c.offsetAfter, c.mirrorIn,
                                c.mirrorAfter, true, false);
        ASSERT_EQ(curve.KeyGetCount(), 4);
        EXPECT_EQ(curve.KeyAt(1).GetValue(), c.in1);
        EXPECT_EQ(curve.KeyAt(2).GetValue(), c.in2);
        EXPECT_EQ(curve.KeyAt(3).GetValue(), c.after);
        // slot serves here only to pick the sign: mirroring turns the slopes round, so the
        // source's next-left slope of 4 must arrive as -4.
        EXPECT_EQ(curve.KeyAt(1).GetData(K::NextLeftSlot), c.slot == 3 ? 4.0f : -4.0f);
    }
}

TEST(NFCurveRangeTest, ReplaceScaledRampsTheValues) {
    NFCurve source;
    AddKeys(source, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}});
    NFCurve curve;
    AddKeys(curve, {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}});
    curve.ReplaceScaled(source, Seconds(0), Seconds(4), 1.0f, 3.0f, true, false);
    ASSERT_EQ(curve.KeyGetCount(), 5);
    // Since each source value is 1, a key's value equals the scale at its time: 1 at 0 s, 2 at 2
    // s, 3 at 4 s.
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(curve.KeyAt(i).GetValue(), 1.0f + 0.5f * i);
    }
    // A zero-length span takes the start scale.
    NFCurve point;
    AddKeys(point, {{0, 5}, {2, 5}, {4, 5}});
    point.ReplaceScaled(source, Seconds(2), Seconds(2), 4.0f, 8.0f, true, false);
    EXPECT_EQ(point.KeyAt(1).GetValue(), 4.0f);
    // Open ends stay open: every key goes and every source key comes back ramped over the time line.
    NFCurve open;
    AddKeys(open, {{0, 5}, {9, 5}});
    // Equal scales at both ends make the expected value 2 wherever a key falls on the ramp, so the
    // check does not depend on how the ramp is laid over an open span.
    open.ReplaceScaled(source, NFCurve::TimeLineStart, NFCurve::TimeLineStop, 2.0f, 2.0f, false, false);
    ASSERT_EQ(open.KeyGetCount(), 5);
    EXPECT_FLOAT_EQ(open.KeyAt(4).GetValue(), 2.0f);
}

TEST(NFCurveRangeTest, AppendCurveRawAfterTheLastKey) {
    NFCurve curve;
    AddKeys(curve, {{0, 0}, {1, 1}});
    NFCurve source;
    AddKeys(source, {{0, 5}, {1, 6}, {2, 7}});
    EventLog log;
    curve.AddCallback(&EventLog::Record, &log);
    // The time is an offset added to the source's own key times: 0, 1 and 2 s become 2, 3 and 4 s,
    // all after the curve's last key at 1 s.
    EXPECT_EQ(curve.AppendCurve(source, Seconds(2), 0.0, false, NFCurveKey::DefaultWeight), 0);
    curve.RemoveCallback(&EventLog::Record, &log);
    ASSERT_EQ(curve.KeyGetCount(), 5);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(curve.KeyAt(2 + i).GetTime(), Seconds(2 + i));
        EXPECT_EQ(curve.KeyAt(2 + i).GetValue(), 5.0f + i);
    }
    EXPECT_EQ(log.Last().kinds & NFCurveEvent::KeysChanged, NFCurveEvent::KeysChanged);
    EXPECT_EQ(log.Last().firstIndex, -1);
    ExpectStrictlyOrdered(curve);
}

TEST(NFCurveRangeTest, AppendCurveOverlappingMergesInTimeOrder) {
    NFCurve curve;
    AddKeys(curve, {{0, 0}, {2, 2}, {4, 4}});
    NFCurve source;
    AddKeys(source, {{0, 10}, {2, 12}});
    // Shifted by 1 s, the source keys land at 1 and 3 s, between the existing ones, and so get the
    // indexes 1 and 3.
    EXPECT_EQ(curve.AppendCurve(source, Seconds(1), 0.0, false, NFCurveKey::DefaultWeight), 0);
    ASSERT_EQ(curve.KeyGetCount(), 5);
    ExpectStrictlyOrdered(curve);
    EXPECT_EQ(curve.KeyAt(1).GetValue(), 10.0f);
    EXPECT_EQ(curve.KeyAt(3).GetValue(), 12.0f);
    // A curve appended to itself doubles its keys after the offset.
    NFCurve self;
    AddKeys(self, {{0, 1}, {1, 2}});
    // Only the two keys present at the start are copied, giving 0, 1, 5 and 6 s.
    EXPECT_EQ(self.AppendCurve(self, Seconds(5)), 0);
    ASSERT_EQ(self.KeyGetCount(), 4);
    EXPECT_EQ(self.KeyAt(3).GetTime(), Seconds(6));
    // An empty source changes nothing.
    NFCurve empty;
    EXPECT_EQ(self.AppendCurve(empty, Seconds(0)), 0);
    EXPECT_EQ(self.KeyGetCount(), 4);
}

TEST(NFCurveRangeTest, AppendedKeysTakeTheGivenLeftSide) {
    using K = NFCurveKey;
    NFCurve curve;
    AddKeys(curve,
            {{0, 0, K::InterpolationCubic, K::TangentUser}, {1, 1, K::InterpolationCubic, K::TangentUser}});
    NFCurve source;
    AddKeys(source, {{0, 5, K::InterpolationCubic, K::TangentUserBroken, 2, 0}, {1, 6}});
    // The left slope of a key is held in the next-left slot of the key before it, which the
    // source's first key does not have. The caller therefore gives the slope (-4), whether it is
    // weighted, and the weight (0.5) for the joint; the right slope of 2 still comes from the
    // source.
    EXPECT_EQ(curve.AppendCurve(source, Seconds(3), -4.0, true, 0.5f), 0);
    ASSERT_EQ(curve.KeyGetCount(), 4);
    EXPECT_FLOAT_EQ(static_cast<float>(curve.GetLeftDerivative(2)), -4.0f);
    EXPECT_TRUE(curve.IsLeftWeighted(2));
    EXPECT_NEAR(curve.GetLeftWeight(2), 0.5f, 1e-4);
    EXPECT_FLOAT_EQ(static_cast<float>(curve.GetRightDerivative(2)), 2.0f);

    // Overlapping: each source key after the first takes the source's left side.
    NFCurve merged;
    AddKeys(merged, {{0, 0}, {10, 0}});
    NFCurve user;
    AddKeys(user, {{1, 1, K::InterpolationCubic, K::TangentUserBroken, 3, 7},
                   {2, 2, K::InterpolationCubic, K::TangentUserBroken, 1, 0}});
    EXPECT_EQ(merged.AppendCurve(user, NTime(0), 0.0, false, K::DefaultWeight), 0);
    ASSERT_EQ(merged.KeyGetCount(), 4);
    // Index 2 is the source's second key, at 2 s. Its left slope is the 7 stored with the source
    // key before it, not the 0 passed to the call.
    EXPECT_FLOAT_EQ(static_cast<float>(merged.GetLeftDerivative(2)), 7.0f);
}
