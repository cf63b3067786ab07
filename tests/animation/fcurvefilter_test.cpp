// Tests of the curve filter base (span, key bounds of the span, loops over arrays and trees) and of the
// class-wide curve utilities (comparison, single-kind checks, statistics, conversion, resampling, splicing).
#include "fcurvefiltertesting.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zyn;

using namespace filtertesting;

namespace {

// A filter whose one-curve Apply fails on curves with a marked default value, and counts its calls.
class CountingFilter : public NFCurveFilter {
public:
    // Error ids index this table, so the count 2 handed to the base constructor has to follow its
    // length.
    static constexpr const char* Messages[] = {"No key", "Left unchanged"};
    CountingFilter() : NFCurveFilter("Counting", Messages, 2) {}
    using NFCurveFilter::Apply;
    // A default value of 13 marks a curve that must fail. The counter goes up before the check, so
    // failing curves are counted as well and a loop that stops early shows up in the total.
    bool Apply(NFCurve& curve) override {
        ++calls;
        return curve.GetValue() != 13.0f;
    }
    // The array and node forms hand over to the base class loops, which come back to the one-curve
    // Apply above. That is how calls ends up holding the number of curves a loop visited.
    bool Apply(NFCurve** curves, int count) override { return ApplyEach(curves, count); }
    bool Apply(NFCurveNode& node, bool recursive) override { return ApplyRecursive(node, recursive); }
    // Not cleared by Apply, so a test that reuses the filter sets it back to 0 between runs.
    int calls = 0;
};

// Builds keys at 0 to 9 seconds whose value equals their index. Index, time in seconds and value
// therefore agree, which lets the span test read its expected indices straight from the times.
CurvePtr TenKeys() {
    CurvePtr curve(NFCurve::Create());
    for (int i = 0; i < 10; ++i) {
        curvetesting::AddKeys(*curve, {{static_cast<double>(i), static_cast<float>(i)}});
    }
    return curve;
}

} // namespace

// A new filter has a span of zero length at time 0, so a caller that wants the whole time line has
// to call Reset or set both ends first.
TEST(NFCurveFilterTest, ConstructionLeavesTheSpanAtZeroAndResetOpensIt) {
    CountingFilter filter;
    EXPECT_STREQ(filter.GetName(), "Counting");
    EXPECT_EQ(filter.GetStartTime().GetTicks(), 0);
    EXPECT_EQ(filter.GetStopTime().GetTicks(), 0);
    filter.Reset();
    // The open start is one tick above the smallest 64-bit integer. It is thus the exact negative
    // of the open stop, and negating either end cannot overflow.
    EXPECT_EQ(filter.GetStartTime().GetTicks(), static_cast<std::int64_t>(0x8000000000000001ULL));
    EXPECT_EQ(filter.GetStopTime().GetTicks(), 0x7FFFFFFFFFFFFFFFLL);
    // An id of -1 stands for no error, since 0 is already the first entry of the message table.
    EXPECT_EQ(filter.GetLastErrorID(), -1);
}

// Both bounds reach outside the span. The start key lies before the span and the stop key after
// it, except where the curve has no further key on that side.
TEST(NFCurveFilterTest, StartAndStopKeysOfTheSpan) {
    CurvePtr curve = TenKeys();
    CountingFilter filter;
    filter.Reset();
    EXPECT_EQ(filter.GetStartKey(*curve), 0);
    // With a start before the first key there is nothing to step back to, so the index is held at
    // 0.
    filter.SetStartTime(Seconds(-3));
    EXPECT_EQ(filter.GetStartKey(*curve), 0);
    filter.SetStartTime(Seconds(5));
    EXPECT_EQ(filter.GetStartKey(*curve), 4);
    // A start of 5.5 still gives 4, not 5: the key at or before the start is key 5, and the answer
    // is one key below that. A start of exactly 5 gives 4 by the same steps.
    filter.SetStartTime(Seconds(5.5));
    EXPECT_EQ(filter.GetStartKey(*curve), 4);

    // The stop key is the first one later than the stop time: both 5 and 5.5 give key 6. A stop at
    // 20 lies past the last key and gives 10, the key count, so the result fits as an exclusive
    // loop bound but must not be used as a key index unchecked.
    filter.SetStopTime(Seconds(5));
    EXPECT_EQ(filter.GetStopKey(*curve), 6);
    filter.SetStopTime(Seconds(5.5));
    EXPECT_EQ(filter.GetStopKey(*curve), 6);
    filter.SetStopTime(Seconds(20));
    EXPECT_EQ(filter.GetStopKey(*curve), 10);

    // A curve without keys gives -1 for both bounds, so callers have to test for it before
    // indexing.
    CurvePtr empty(NFCurve::Create());
    EXPECT_EQ(filter.GetStartKey(*empty), -1);
    EXPECT_EQ(filter.GetStopKey(*empty), -1);
}

// The loops do not stop at the first failure. One bad curve makes the answer false, but the curves
// after it are still filtered.
TEST(NFCurveFilterTest, LoopsRunEveryItemAndAnswerTrueOnlyWhenAllDid) {
    CurvePtr a = MakeCurve({}, 1.0f);
    // The failing curve sits in the middle, so the count of 3 below proves that the curve after it
    // was reached too.
    CurvePtr b = MakeCurve({}, 13.0f);
    CurvePtr c = MakeCurve({}, 2.0f);
    NFCurve* curves[] = {a.get(), b.get(), c.get()};
    CountingFilter filter;
    EXPECT_FALSE(filter.ApplyEach(curves, 3));
    EXPECT_EQ(filter.calls, 3);
    // An empty array has nothing that could fail, so the answer is true.
    EXPECT_TRUE(filter.ApplyEach(curves, 0));
    EXPECT_TRUE(filter.NeedApply(curves, 3));

    NodePtr node = MakeTransformNode();
    // One failing channel out of nine is enough to turn the recursive answer false, while all nine
    // curves are still visited.
    Channel(*node, "T/X")->SetValue(13.0f);
    filter.calls = 0;
    EXPECT_FALSE(filter.Apply(*node, true));
    EXPECT_EQ(filter.calls, 9);
    filter.calls = 0;
    // Without recursion the channels below the top node are not visited. The marked T/X curve is
    // never tried, the counter stays at 0 and the answer is true.
    EXPECT_TRUE(filter.Apply(*node, false));
    EXPECT_EQ(filter.calls, 0);
    EXPECT_TRUE(filter.NeedApply(*node, true));
}

// Each copy differs from the original in one property, so a failed expectation points directly at
// the comparison that changed.
TEST(NFCurveFilterUtilityTest, CurvesEqualIgnoresWeightsOnly) {
    CurvePtr a = MakeCurve(
        {{0, 1.0f, NFCurveKey::InterpolationCubic, NFCurveKey::TangentUser, 0.5f, 0.5f}, {1, 2.0f}});
    CurvePtr b = CopyOf(*a);
    // A weight alone does not make curves differ, even on a cubic key with user tangents.
    b->KeyAt(0).SetData(NFCurveKey::RightWeight, 0.5f);
    EXPECT_TRUE(NFCurveFilter::CurvesEqual(*a, *b));
    // The right slope goes from 0.5 to 0.25. Slopes count, so the same copy that was equal a
    // moment ago no longer is.
    b->KeyAt(0).SetData(NFCurveKey::RightSlot, 0.25f);
    EXPECT_FALSE(NFCurveFilter::CurvesEqual(*a, *b));
    CurvePtr c = CopyOf(*a);
    // The curve's own default value is compared as well, although both curves have keys.
    c->SetValue(1.0f);
    EXPECT_FALSE(NFCurveFilter::CurvesEqual(*a, *c));
    CurvePtr d = CopyOf(*a);
    // The tangent mode is changed on the last key, which has no segment after it. It still counts
    // as a difference.
    d->KeyAt(1).SetTangentMode(NFCurveKey::TangentAutoBroken);
    EXPECT_FALSE(NFCurveFilter::CurvesEqual(*a, *d));
}

// The answer true means that the curve has keys, not that they share one kind. Callers tell a
// mixed curve from a uniform one by the class-wide error, or by seeing more than one bit in the
// result.
TEST(NFCurveFilterUtilityTest, SingleKindAnswersTheUnionAndReportsMixedKinds) {
    CurvePtr curve = MakeCurve({{0, 1.0f, NFCurveKey::InterpolationConstant}, {1, 2.0f}, {2, 3.0f}});
    // The error object belongs to the class and outlives a single test, so it is cleared here to
    // keep an earlier id from passing for this call's result.
    NFCurveFilter::GetStaticError().ClearError();
    int kinds = 0;
    EXPECT_TRUE(NFCurveFilter::GetSingleInterpolation(kinds, *curve));
    // 10 is the bitwise union of the constant kind of the first key and the cubic kind of the
    // other two.
    EXPECT_EQ(kinds, 10);
    EXPECT_EQ(NFCurveFilter::GetStaticLastErrorID(), 1);
    EXPECT_STREQ(NFCurveFilter::GetStaticLastErrorString(), "NFCurveFilter, No single interpolation type.");

    CurvePtr user =
        MakeCurve({{0, 1.0f, NFCurveKey::InterpolationCubic, NFCurveKey::TangentUser}, {1, 2.0f}});
    EXPECT_TRUE(NFCurveFilter::GetSingleTangentMode(kinds, *user));
    EXPECT_EQ(kinds, NFCurveKey::TangentUser | NFCurveKey::TangentAuto);
    EXPECT_STREQ(NFCurveFilter::GetStaticLastErrorString(), "NFCurveFilter, No single tangeant mode.");

    CurvePtr empty(NFCurve::Create());
    // An empty curve is the case that answers false. The output is set to 0 instead of keeping the
    // union of the previous call, and error id 0 replaces the earlier 1.
    EXPECT_FALSE(NFCurveFilter::GetSingleInterpolation(kinds, *empty));
    EXPECT_EQ(kinds, 0);
    EXPECT_EQ(NFCurveFilter::GetStaticLastErrorID(), 0);
    EXPECT_STREQ(NFCurveFilter::GetStaticLastErrorString(), "NFCurveFilter, No key to be filtered.");
    // The message table holds one general text for id 1, while the last error string names which
    // of the two checks reported it.
    EXPECT_STREQ(NFCurveFilter::GetStaticError().GetErrorMessage(1),
                 "Multiple interpolation or tangeants types");
}

// The curve holds one key of each kind, so a key counted under the wrong kind shows up as a 2 in
// one field and a 0 in another.
TEST(NFCurveFilterUtilityTest, KeyStatisticsCountEachKind) {
    CurvePtr curve = MakeCurve({{0, 0.0f, NFCurveKey::InterpolationConstant},
                                {1, 0.0f, NFCurveKey::InterpolationLinear},
                                {2, 0.0f},
                                {3, 0.0f, NFCurveKey::InterpolationCubic, NFCurveKey::TangentUserBroken},
                                {4, 0.0f, NFCurveKey::InterpolationCubic, NFCurveKey::TangentUser},
                                {5, 0.0f, NFCurveKey::InterpolationCubic, NFCurveKey::TangentAutoBroken}});
    curve->KeyAdd(Seconds(6), curvetesting::MakeTcbKey(6, 0.0f, 0, 0, 0));
    NKeyStatistics statistics;
    // A leftover count of 9 shows that the statistics start from zero on each call: adding to it
    // would give 10 instead of 1.
    statistics.linear = 9;
    EXPECT_TRUE(NFCurveFilter::GetKeyStatistics(*curve, statistics));
    EXPECT_EQ(statistics.constant, 1);
    EXPECT_EQ(statistics.linear, 1);
    EXPECT_EQ(statistics.cubicAuto, 1);
    EXPECT_EQ(statistics.cubicAutoBroken, 1);
    EXPECT_EQ(statistics.cubicUser, 1);
    EXPECT_EQ(statistics.cubicUserBroken, 1);
    EXPECT_EQ(statistics.cubicTCB, 1);
}

// The two curves sit under different branches and start with different kinds, cubic and constant,
// so both the descent and the overwriting of existing kinds are covered.
TEST(NFCurveFilterUtilityTest, SetKeyKindRecursiveReachesEveryCurve) {
    NodePtr node = MakeTransformNode();
    curvetesting::AddKeys(*Channel(*node, "T/X"), {{0, 1.0f}, {1, 2.0f}});
    curvetesting::AddKeys(*Channel(*node, "S/Z"), {{0, 1.0f, NFCurveKey::InterpolationConstant}});
    NFCurveFilter::SetKeyKindRecursive(NFCurveKey::InterpolationLinear, 0, *node);
    EXPECT_EQ(Channel(*node, "T/X")->KeyAt(1).GetInterpolation(), NFCurveKey::InterpolationLinear);
    EXPECT_EQ(Channel(*node, "S/Z")->KeyAt(0).GetInterpolation(), NFCurveKey::InterpolationLinear);
}

TEST(NFCurveFilterUtilityTest, ResampleCurveWritesTheGridAndTheStop) {
    CurvePtr source = MakeCurve({{0, 0.0f, NFCurveKey::InterpolationLinear}, {1, 10.0f}});
    CurvePtr out(NFCurve::Create());
    NTime start = Seconds(0);
    NTime stop = Seconds(1);
    // A period of 0.3 does not divide the second evenly. The grid gives 0, 0.3, 0.6 and 0.9, and
    // the true flag adds the stop at 1.0 as a fifth, shorter step.
    NTime period = Seconds(0.3);
    NFCurveFilter::ResampleCurve(*source, *out, start, stop, period, NFCurveKey::InterpolationCubic,
                                 NFCurveKey::TangentAuto, true);
    std::vector<double> times = KeyTimes(*out);
    ASSERT_EQ(times.size(), 5u);
    const double expected[] = {0, 0.3, 0.6, 0.9, 1.0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(times[static_cast<std::size_t>(i)], expected[i], 1e-9);
    }
    // The source is a straight line from 0 to 10 over one second, so the sample at 0.6 seconds has
    // the value 6.
    EXPECT_NEAR(out->KeyAt(2).GetValue(), 6.0f, 1e-5);
    // The output still holds five keys from the first call. Four afterwards shows that the old
    // keys are replaced and that the stop is left out when the flag is false.
    NFCurveFilter::ResampleCurve(*source, *out, start, stop, period, NFCurveKey::InterpolationCubic,
                                 NFCurveKey::TangentAuto, false);
    EXPECT_EQ(out->KeyGetCount(), 4);

    NTime zero = 0;
    // A period of zero could never reach the stop, so the call has to return without sampling. The
    // four keys of the previous call stay in place.
    NFCurveFilter::ResampleCurve(*source, *out, start, stop, zero, NFCurveKey::InterpolationCubic,
                                 NFCurveKey::TangentAuto, true);
    EXPECT_EQ(out->KeyGetCount(), 4);
    // More samples than a curve can hold are refused.
    NTime tick = 1;
    NFCurveFilter::ResampleCurve(*source, *out, start, stop, tick, NFCurveKey::InterpolationCubic,
                                 NFCurveKey::TangentAuto, true);
    EXPECT_EQ(out->KeyGetCount(), 4);
}

TEST(NFCurveFilterUtilityTest, ResampleKeepingTangentsTakesTheKindAround) {
    CurvePtr source =
        MakeCurve({{0, 0.0f, NFCurveKey::InterpolationCubic, NFCurveKey::TangentUser, 2.0f, 4.0f},
                   {1, 3.0f, NFCurveKey::InterpolationLinear},
                   {2, 1.0f}});
    source->KeyAdd(Seconds(3), curvetesting::MakeTcbKey(3, 0.0f, 0, 0, 0));
    curvetesting::AddKeys(*source, {{4, 2.0f}});
    CurvePtr out(NFCurve::Create());
    // The grid runs from -1 to 3.5 in half seconds, so output key i lies at -1 + i / 2 seconds.
    // That makes 10 keys; the stop falls on the grid and is written although the flag is false.
    NTime start = Seconds(-1);
    NTime stop = Seconds(3.5);
    NTime period = Seconds(0.5);
    NFCurveFilter::ResampleCurveKeepTangents(*source, *out, start, stop, period, false);
    ASSERT_EQ(out->KeyGetCount(), 10);
    // Before the keys: cubic automatic.
    EXPECT_EQ(out->KeyAt(0).GetTangentMode(), NFCurveKey::TangentAuto);
    // Key 3 lies at 0.5 seconds, inside the segment that starts at the source's user tangent key.
    // It takes over that mode, with the slope the source has at this time.
    const NFCurveKey& user = out->KeyAt(3);
    EXPECT_EQ(user.GetTangentMode(), NFCurveKey::TangentUser);
    EXPECT_FLOAT_EQ(user.GetData(NFCurveKey::RightSlot),
                    static_cast<float>(source->GetRightDerivativeAt(Seconds(0.5))));
    // Key 4 lies at 1 second, exactly on the linear source key, so a sample on a key takes the
    // kind of the segment that starts there.
    EXPECT_EQ(out->KeyAt(4).GetInterpolation(), NFCurveKey::InterpolationLinear);
    // Key 8 lies at 3 seconds on the TCB key. That mode is not carried over: the sample becomes
    // cubic automatic.
    EXPECT_EQ(out->KeyAt(8).GetTangentMode(), NFCurveKey::TangentAuto);
    EXPECT_EQ(out->KeyAt(8).GetInterpolation(), NFCurveKey::InterpolationCubic);
}

TEST(NFCurveFilterUtilityTest, MergeKeepsTheBaseOutsideTheSpanCurve) {
    CurvePtr base(NFCurve::Create());
    for (int i = 0; i <= 10; ++i) {
        curvetesting::AddKeys(*base, {{static_cast<double>(i), static_cast<float>(i)}});
    }
    // The span curve covers 2.5 to 6 seconds. The base keys at 3, 4 and 5 vanish, and the one at 6
    // gives way to the span's key at the same time.
    CurvePtr span = MakeCurve({{2.5, 100.0f}, {3.5, 101.0f}, {6, 102.0f}});
    CurvePtr result(NFCurve::Create());
    NFCurveFilter::MergeCurves(*base, *span, *result);
    EXPECT_EQ(KeyTimes(*result), (std::vector<double>{0, 1, 2, 2.5, 3.5, 6, 7, 8, 9, 10}));
    // Key 5 of the result lies at 6 seconds. Its value 102 comes from the span curve, where the
    // base had 6, so the span wins at a shared time.
    EXPECT_EQ(result->KeyAt(5).GetValue(), 102.0f);

    // The result may be either input.
    CurvePtr aliasBase = CopyOf(*base);
    NFCurveFilter::MergeCurves(*aliasBase, *span, *aliasBase);
    ExpectSameKeys(*aliasBase, *result);
    CurvePtr aliasSpan = CopyOf(*span);
    CurvePtr baseCopy = CopyOf(*base);
    NFCurveFilter::MergeCurves(*baseCopy, *aliasSpan, *aliasSpan);
    EXPECT_EQ(KeyTimes(*aliasSpan), KeyTimes(*result));

    // A span covering the base replaces it; an empty span copies the base.
    CurvePtr wide = MakeCurve({{-1, 5.0f}, {11, 6.0f}});
    NFCurveFilter::MergeCurves(*base, *wide, *result);
    EXPECT_EQ(KeyTimes(*result), (std::vector<double>{-1, 11}));
    CurvePtr empty(NFCurve::Create());
    NFCurveFilter::MergeCurves(*base, *empty, *result);
    EXPECT_EQ(result->KeyGetCount(), 11);
}

TEST(NFCurveFilterUtilityTest, MergeKeepsTheSlopesAtUserSeams) {
    CurvePtr base =
        MakeCurve({{0, 0.0f, NFCurveKey::InterpolationCubic, NFCurveKey::TangentUser, 1.0f, 3.0f},
                   {2, 4.0f, NFCurveKey::InterpolationCubic, NFCurveKey::TangentUser, -1.0f, 2.0f},
                   {4, 0.0f}});
    // The span runs from 1 to 3 seconds and removes the base key at 2. Both seams then cut through
    // base segments with user tangents, and the result has keys at 0, 1, 3 and 4.
    CurvePtr span = MakeCurve({{1, 9.0f}, {3, 9.0f}});
    CurvePtr result(NFCurve::Create());
    NFCurveFilter::MergeCurves(*base, *span, *result);
    ASSERT_EQ(result->KeyGetCount(), 4);
    // The segment from key 0 now ends at 1 second instead of 2. Its arrival slope must be the
    // base's slope at the cut, as the old value 3 belonged to the end at 2 seconds.
    EXPECT_FLOAT_EQ(result->KeyAt(0).GetData(NFCurveKey::NextLeftSlot),
                    static_cast<float>(base->GetRightDerivativeAt(Seconds(1))));
    // Key 2 is the last key of the span, at 3 seconds. It becomes user broken so that it can leave
    // with the base's slope at the cut. The arrival slope 2 at the next key comes from the removed
    // base key, whose segment also ended there.
    const NFCurveKey& seam = result->KeyAt(2);
    EXPECT_EQ(seam.GetTangentMode(), NFCurveKey::TangentUserBroken);
    EXPECT_FLOAT_EQ(seam.GetData(NFCurveKey::RightSlot),
                    static_cast<float>(base->GetLeftDerivativeAt(Seconds(3))));
    EXPECT_FLOAT_EQ(seam.GetData(NFCurveKey::NextLeftSlot), 2.0f);
}

// The batched conversion is checked against a plain version that adds keys singly. Changing the
// rules of ConvertInterpolation means changing the steps below in the same way.
TEST(NFCurveFilterUtilityTest, ConvertInterpolationMatchesAddingKeysOneByOne) {
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        CurvePtr source =
            RandomCurve(random, 12, [&](int i) { return static_cast<float>(std::sin(i * 0.7)); });
        static const int targets[][2] = {{NFCurveKey::InterpolationCubic, NFCurveKey::TangentUser},
                                         {NFCurveKey::InterpolationCubic, NFCurveKey::TangentUserBroken},
                                         {NFCurveKey::InterpolationLinear, 0},
                                         {NFCurveKey::InterpolationCubic, NFCurveKey::TangentAuto}};
        // Twenty rounds over four targets give each target five random curves.
        const int* target = targets[round % 4];
        NTime period = Seconds(0.01);
        CurvePtr batched(NFCurve::Create());
        NFCurveFilter::ConvertInterpolation(*source, *batched, target[0], target[1], period);

        // The steps one key at a time, each KeyAdd replacing a key at the same time.
        CurvePtr expected = CopyOf(*source);
        // The loop reads from the source and writes to the copy, so keys added on the way do not
        // shift the index k.
        for (int k = 0; k < source->KeyGetCount(); ++k) {
            const NFCurveKey& key = source->KeyAt(k);
            NTime t = key.GetTime();
            // The last key has no segment after it. Setting its end to its own time keeps the
            // sampling loop below from running.
            NTime end = k + 1 < source->KeyGetCount() ? source->KeyAt(k + 1).GetTime() : t;
            auto resample = [&](int kind) {
                NFCurveKey made;
                made.Set(t, key.GetValue(), kind, target[1]);
                expected->KeyAdd(t, made);
                // Samples stop strictly before the next key, which gets its own turn in the outer
                // loop with its exact value.
                for (NTime s = t + period; s < end; s = s + period) {
                    made.Set(s, static_cast<float>(source->Evaluate(s)), kind, target[1]);
                    expected->KeyAdd(s, made);
                }
            };
            if (key.GetInterpolation() != target[0]) {
                // A different interpolation kind cannot be expressed by one key, so the segment is
                // sampled, for example linear to cubic.
                resample(target[0]);
            } else if (!key.IsCubic() || key.GetTangentMode() == target[1]) {
                expected->KeyAdd(t, key);
            } else if ((target[1] == NFCurveKey::TangentUser && key.IsCubicAuto()) ||
                       (target[1] == NFCurveKey::TangentUserBroken &&
                        (key.IsCubicAuto() || key.GetTangentMode() == NFCurveKey::TangentUser))) {
                // Automatic tangents have slopes that can be read at both ends of the segment, so
                // one key with those slopes replaces them without extra samples. For the last key
                // both slopes are 0, since k + 1 would be past the end.
                bool lastKey = k + 1 == source->KeyGetCount();
                NFCurveKey made;
                made.Set(t, key.GetValue(), NFCurveKey::InterpolationCubic, target[1],
                         lastKey ? 0.0f : static_cast<float>(source->GetRightDerivative(k)),
                         lastKey ? 0.0f : static_cast<float>(source->GetLeftDerivative(k + 1)));
                expected->KeyAdd(t, made);
            } else {
                // What remains are cubic keys whose mode has no direct replacement, such as a user
                // key when the target is automatic. They are sampled.
                resample(NFCurveKey::InterpolationCubic);
            }
        }
        ExpectSameKeys(*batched, *expected);
    }
}

TEST(NFCurveFilterUtilityTest, ConvertInterpolationWithoutAPeriodKeepsOneKeyPerKey) {
    CurvePtr source = MakeCurve({{0, 1.0f, NFCurveKey::InterpolationLinear}, {1, 2.0f}, {2, 0.0f}});
    CurvePtr out(NFCurve::Create());
    // A period of zero or less adds no samples between the keys, so just the kind of the existing
    // keys changes.
    NFCurveFilter::ConvertInterpolation(*source, *out, NFCurveKey::InterpolationConstant, 0, NTime(0));
    EXPECT_EQ(KeyTimes(*out), (std::vector<double>{0, 1, 2}));
    NFCurveFilter::ConvertInterpolation(*source, *out, NFCurveKey::InterpolationConstant, 0, NTime(-5));
    EXPECT_EQ(out->KeyGetCount(), 3);
    EXPECT_EQ(out->KeyAt(1).GetInterpolation(), NFCurveKey::InterpolationConstant);
    // Converting a curve onto itself works on the keys it had.
    NFCurveFilter::ConvertInterpolation(*source, *source, NFCurveKey::InterpolationConstant, 0, Seconds(0.5));
    // Samples at 0.5 and 1.5 fill the gaps, and the key at 1 appears once because sampling ends
    // before the next key.
    EXPECT_EQ(KeyTimes(*source), (std::vector<double>{0, 0.5, 1, 1.5, 2}));
    // More keys than a curve can hold are refused: the destination stays the source's copy.
    CurvePtr wide = MakeCurve({{0, 1.0f, NFCurveKey::InterpolationLinear}, {1, 2.0f}});
    NFCurveFilter::ConvertInterpolation(*wide, *out, NFCurveKey::InterpolationConstant, 0, NTime(1));
    // The output held three keys before the call. Two now shows that it was overwritten with the
    // source even though the conversion was refused.
    EXPECT_EQ(out->KeyGetCount(), 2);
}

TEST(NFCurveFilterUtilityTest, LeadingAndTrailingOffsets) {
    CurvePtr curve = MakeCurve({{2, 1.0f}, {5, 1.0f}});
    // The odd starting value shows that the functions write a zero themselves when there is no
    // gap.
    NTime offset = 99;
    NFCurveFilter::GetLeadingOffset(offset, *curve, Seconds(0.5));
    // The leading offset is the first key's time minus the given time: 2 - 0.5 = 1.5 seconds. A
    // time after the first key gives zero, not a negative offset.
    EXPECT_EQ(offset, Seconds(2) - Seconds(0.5));
    NFCurveFilter::GetLeadingOffset(offset, *curve, Seconds(3));
    EXPECT_EQ(offset.GetTicks(), 0);
    NFCurveFilter::GetTrailingOffset(offset, *curve, Seconds(7));
    // The trailing offset runs the other way and is negative: 5 - 7 = -2 seconds. A time before
    // the last key gives zero.
    EXPECT_EQ(offset, Seconds(5) - Seconds(7));
    NFCurveFilter::GetTrailingOffset(offset, *curve, Seconds(3));
    EXPECT_EQ(offset.GetTicks(), 0);
}
