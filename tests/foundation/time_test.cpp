// Tests of NTime arithmetic, the time-code composition and decomposition, the frame-rate table and
// NTimeSpan.
#include "foundation/time.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

using namespace zyn;

namespace {

// Ticks in one second. The count divides evenly by 24, 25, 30, 48, 50, 60, 100, 120 and 1000, so a
// frame at those rates is a whole number of ticks: 46186158000 / 30 = 1539538600.
constexpr std::int64_t Second = 46186158000LL;
constexpr std::int64_t Frame30 = 1539538600LL;   // modes 6 and 7
// Slightly longer than Frame30, at about 29.97 frames a second. Second is not a multiple of it, so
// expectations in mode 8 are written as frame counts, not as seconds.
constexpr std::int64_t FrameNtsc = 1541078334LL; // modes 8 and 9
constexpr std::int64_t Max = INT64_MAX;
constexpr std::int64_t Min = INT64_MIN;

struct ModeShape {
    int mode;
    // Frame numbers in one time-code second, not the true rate: mode 9 counts 30 frames of
    // FrameNtsc ticks, so its time-code second lasts a little longer than Second.
    int nominal;
    std::int64_t frameTicks;
    bool fields;
    // True when frame numbers 0 and 1 are left out at the start of every minute that is not a
    // multiple of ten.
    bool drop;
};

// Modes 1 to 13. Mode 0 is absent because it stands for the global default. nominal * frameTicks
// equals Second except in modes 8, 9 and 13, whose frames are longer.
constexpr ModeShape AllModes[] = {
    {1, 120, 384884650, false, false}, {2, 100, 461861580, false, false},  {3, 60, 769769300, false, false},
    {4, 50, 923723160, false, false},  {5, 48, 962211625, false, false},   {6, 30, Frame30, true, false},
    {7, 30, Frame30, true, true},      {8, 30, FrameNtsc, true, true},     {9, 30, FrameNtsc, true, false},
    {10, 25, 1847446320, true, false}, {11, 24, 1924423250, false, false}, {12, 1000, 46186158, false, false},
    {13, 24, 1926349600, true, true},
};

// Some tests change the static default mode and format while others count on mode 6 and format 1,
// so the base has to put those values in place before each test.
class NTimeTest : public zyntest::TimeDefaultsTest {};

// Hours carry the sign and the other parts count upward from there. The hundredths run from the
// start of the frame, not of the field, so field 1 with no remainder reads 50.
struct TimeCode {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int frames = 0;
    int field = 0;
    int hundredths = 0;
};

TimeCode Decompose(NTime time, int mode) {
    TimeCode code;
    // EXPECT is needed here because a failing ASSERT returns without a value, which does not
    // compile in a function that returns one. After a failure the caller still gets the parts as
    // GetTime left them.
    EXPECT_TRUE(
        time.GetTime(code.hours, code.minutes, code.seconds, code.frames, code.field, code.hundredths, mode));
    return code;
}

TEST_F(NTimeTest, SecondsConvertAtTheTickRate) {
    NTime time;
    time.SetSecondDouble(1.0);
    EXPECT_EQ(time.GetTicks(), Second);
    time.SetSecondDouble(0.5);
    EXPECT_EQ(time.GetTicks(), Second / 2);
    // One tick is 1 / 46186158000 s, about 2.165e-11, so the tolerance is less than a thousandth
    // of a tick.
    EXPECT_NEAR(NTime(1).GetSecondDouble(), 2.165e-11, 1e-14);
    EXPECT_DOUBLE_EQ(NTime(-3 * Second).GetSecondDouble(), -3.0);

    // Truncation toward zero, not rounding: 1.9 and -1.9 ticks give 1 and -1.
    time.SetSecondDouble(1.9 / 46186158000.0);
    EXPECT_EQ(time.GetTicks(), 1);
    time.SetSecondDouble(-1.9 / 46186158000.0);
    EXPECT_EQ(time.GetTicks(), -1);
}

TEST_F(NTimeTest, SetSecondDoubleSaturatesOutOfRangeAndNaN) {
    // NaN has no sign to follow and is expected at the upper limit. The last case stays in range:
    // 1e8 s is 4.6186158e18 ticks, about half the limit and exact in a double, so it must come out
    // without rounding.
    const struct {
        double seconds;
        std::int64_t ticks;
    } cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), Max},
        {std::numeric_limits<double>::infinity(), Max},
        {-std::numeric_limits<double>::infinity(), Min},
        {1e300, Max},
        {-1e300, Min},
        {2e8, Max}, // 9.2e18 ticks are about 199.7 million seconds
        {-2e8, Min},
        {1e8, 100000000LL * Second},
    };
    for (const auto& c : cases) {
        // A nonzero start makes a call that leaves the time untouched fail in every case.
        NTime time(12345);
        time.SetSecondDouble(c.seconds);
        EXPECT_EQ(time.GetTicks(), c.ticks) << c.seconds;
    }
}

TEST_F(NTimeTest, ArithmeticSaturatesInsteadOfWrapping) {
    // The operators run while the table is being filled. Max / 2 + 1 is 2^62, so doubling it gives
    // 2^63, one above Max. Min * -1 and Min / -1 reach the same value, and an unguarded 64-bit
    // division would be undefined there. Division by zero takes the limit matching the dividend's
    // sign, and 0 / 0 gives 0.
    const struct {
        NTime result;
        std::int64_t expected;
    } cases[] = {
        {NTime(5) + NTime(7), 12},     {NTime(5) - NTime(7), -2},     {NTime(Max) + NTime(1), Max},
        {NTime(Min) + NTime(-1), Min}, {NTime(Min) - NTime(1), Min},  {NTime(Max) - NTime(-1), Max},
        {NTime(-5) * 3, -15},          {NTime(Max / 2 + 1) * 2, Max}, {NTime(Max) * -2, Min},
        {NTime(Min) * -1, Max},        {NTime(Min) * NTime(2), Min},  {NTime(6) * NTime(7), 42},
        {NTime(7) / NTime(2), 3},      {NTime(-7) / NTime(2), -3},    {NTime(Min) / NTime(-1), Max},
        {NTime(5) / NTime(0), Max},    {NTime(-5) / NTime(0), Min},   {NTime(0) / NTime(0), 0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].result.GetTicks(), cases[i].expected) << "case " << i;
    }

    // The compound operators must stop at the limits too: Max - 1 + 5 would pass the end by four.
    // The limits are the values of Infinite and MinusInfinite, which compare like ordinary tick
    // counts.
    NTime time(Max - 1);
    time += NTime(5);
    EXPECT_EQ(time, NTime::Infinite);
    time = NTime(Min + 1);
    time -= NTime(5);
    EXPECT_EQ(time, NTime::MinusInfinite);
    EXPECT_LT(NTime(-1), NTime(0));
    EXPECT_GE(NTime::Infinite, NTime(Max));
}

TEST_F(NTimeTest, SetTimeComposesTheTimeCodeOfEachKindOfMode) {
    NTime time;
    // Drop frame: minute 1 begins at frame number 2, 1800 frames in.
    ASSERT_TRUE(time.SetTime(0, 1, 0, 2, 0, 8));
    // Counting 30 per second, 00:01:00.02 is number 60 * 30 + 2 = 1802. Two numbers were skipped
    // at minute 1, which leaves 1800 real frames.
    EXPECT_EQ(time.GetTicks(), 1800 * FrameNtsc);
    // Frame numbers 0 and 1 of such a minute fall on its first existing frame.
    NTime skipped;
    skipped.SetTime(0, 1, 0, 0, 0, 8);
    EXPECT_EQ(skipped, time);
    // Every tenth minute keeps its frame numbers 0 and 1.
    time.SetTime(0, 10, 0, 0, 0, 8);
    // Nine of the ten minute starts skip two numbers, so 10 * 1800 - 18 = 17982.
    EXPECT_EQ(time.GetTicks(), 17982 * FrameNtsc);

    time.SetTime(1, 0, 0, 0, 0, 7);
    // An hour has 54 minutes that skip two numbers, 108 in all. Mode 7 skips them although its
    // frames last exactly 1/30 s, so its coded hour is 108 frames shorter than the one in mode 6
    // below.
    EXPECT_EQ(time.GetTicks(), (30 * 3600 - 108) * Frame30);
    time.SetTime(1, 0, 0, 0, 0, 6);
    EXPECT_EQ(time.GetTicks(), 30 * 3600 * Frame30);
    time.SetTime(1, 0, 0, 0, 0, 13);
    // The same 108 numbers are skipped at 24 per second: 24 * 3600 - 108 = 86292.
    EXPECT_EQ(time.GetTicks(), 86292 * 1926349600LL);

    // Fields count half frames in the field modes and nothing in the plain ones.
    time.SetTime(0, 0, 0, 1, 1, 6);
    EXPECT_EQ(time.GetTicks(), 3 * Frame30 / 2);
    NTime plain;
    NTime withField;
    plain.SetTime(0, 0, 0, 1, 0, 1);
    withField.SetTime(0, 0, 0, 1, 1, 1);
    EXPECT_EQ(plain, withField);

    // Residual hundredths of a frame: (ticks of r frames + 99) / 100.
    time.SetTime(0, 0, 1, 0, 0, 50, 6);
    // Adding 99 before dividing by 100 rounds a positive part up to a whole tick. Here 50 *
    // Frame30 divides evenly, so the addition changes nothing and the result is 769769300.
    EXPECT_EQ(time.GetTicks(), Second + (50 * Frame30 + 99) / 100);
    time.SetTime(0, 0, 0, 0, 0, -50, 6);
    // Integer division truncates toward zero, so with the same 99 added the negative half frame
    // becomes -769769299, one tick nearer zero than the positive one.
    EXPECT_EQ(time.GetTicks(), (-50 * Frame30 + 99) / 100);
}

TEST_F(NTimeTest, UnknownModesChangeNothing) {
    // -1 and 14 lie just outside the valid range; 0 is not listed because it selects the default
    // mode.
    for (int mode : {-1, 14, 1000}) {
        NTime time(777);
        EXPECT_FALSE(time.SetTime(1, 2, 3, 4, 0, mode));
        // With seven arguments the sixth is the hundredths and the mode moves to the end; with six
        // the sixth is the mode. Both forms must refuse before writing any ticks.
        EXPECT_FALSE(time.SetTime(1, 2, 3, 4, 0, 5, mode));
        EXPECT_EQ(time.GetTicks(), 777);
        // GetTime must leave its output arguments alone on failure, so they start at a value that
        // even a reset to zero would disturb. The first and the last are checked.
        int h = -9, m = -9, s = -9, f = -9, field = -9, hundredths = -9;
        EXPECT_FALSE(time.GetTime(h, m, s, f, field, hundredths, mode));
        EXPECT_EQ(h, -9);
        EXPECT_EQ(hundredths, -9);
        EXPECT_EQ(time.GetFrame(true, mode), 0);
        EXPECT_EQ(time.GetField(true, mode), 0);
        EXPECT_EQ(time.GetFrame(false, mode), 0);
        EXPECT_EQ(time.GetResidual(mode), 0);
    }
}

TEST_F(NTimeTest, SetTimeSaturatesHugeParts) {
    NTime time;
    // INT32_MAX hours are about 3.6e23 ticks, far beyond 64 bits, so the sum has to be limited
    // before it can wrap into a plausible time.
    ASSERT_TRUE(time.SetTime(INT32_MAX, 59, 59, 29, 1, 6));
    EXPECT_EQ(time, NTime::Infinite);
    time.SetTime(INT32_MIN, 0, 0, 0, 0, 8);
    EXPECT_EQ(time, NTime::MinusInfinite);
    time.SetTime(0, 0, 0, 0, 0, INT32_MAX, 12);
    // The largest residual still fits: INT32_MAX * 46186158 is about 9.9e16. It must be multiplied
    // in 64 bits and come out exact, not saturated.
    EXPECT_EQ(time.GetTicks(), (static_cast<std::int64_t>(INT32_MAX) * 46186158 + 99) / 100);
}

TEST_F(NTimeTest, DecompositionFloorsNegativeTimes) {
    // Half a second before zero is hour -1 plus 59:59 and 15 frames: -3600 + 3599 + 0.5 = -0.5 s.
    // Just the hours go negative.
    TimeCode code = Decompose(NTime(-Second / 2), 6);
    EXPECT_EQ(code.hours, -1);
    EXPECT_EQ(code.minutes, 59);
    EXPECT_EQ(code.seconds, 59);
    EXPECT_EQ(code.frames, 15);
    EXPECT_EQ(code.field, 0);
    EXPECT_EQ(code.hundredths, 0);

    // The extreme times decompose without overflow.
    code = Decompose(NTime::MinusInfinite, 8);
    EXPECT_LT(code.hours, 0);
    EXPECT_GE(code.minutes, 0);
    code = Decompose(NTime::Infinite, 13);
    EXPECT_GT(code.hours, 0);
}

TEST_F(NTimeTest, DropFrameDecompositionSkipsFrameNumbersAtMinuteStarts) {
    TimeCode code = Decompose(NTime(1800 * FrameNtsc), 8);
    EXPECT_EQ(code.minutes, 1);
    EXPECT_EQ(code.seconds, 0);
    EXPECT_EQ(code.frames, 2);
    code = Decompose(NTime(1799 * FrameNtsc), 8);
    EXPECT_EQ(code.minutes, 0);
    EXPECT_EQ(code.seconds, 59);
    EXPECT_EQ(code.frames, 29);

    // Frame by frame over two ten-minute blocks: each frame's time code is the next one that exists, and
    // composing it gives the frame back.
    for (int mode : {7, 8, 13}) {
        const int nominal = mode == 13 ? 24 : 30;
        const std::int64_t frameTicks = mode == 13 ? 1926349600LL : (mode == 7 ? Frame30 : FrameNtsc);
        TimeCode expected;
        // One ten-minute block holds 600 * nominal - 18 frames, 17982 at 30 per second. The five
        // extra frames step into minute 20, which keeps its numbers 0 and 1.
        for (std::int64_t n = 0; n < 2 * (600 * nominal - 18) + 5; ++n) {
            NTime time(n * frameTicks);
            TimeCode got = Decompose(time, mode);
            ASSERT_EQ(got.hours, expected.hours) << mode << " frame " << n;
            ASSERT_EQ(got.minutes, expected.minutes) << mode << " frame " << n;
            ASSERT_EQ(got.seconds, expected.seconds) << mode << " frame " << n;
            ASSERT_EQ(got.frames, expected.frames) << mode << " frame " << n;
            NTime composed;
            composed.SetTime(got.hours, got.minutes, got.seconds, got.frames, 0, mode);
            ASSERT_EQ(composed, time) << mode << " frame " << n;

            // Advances the expected code like an odometer, independently of the arithmetic under
            // test. Hours need no carry because the run ends just past minute 20.
            if (++expected.frames == nominal) {
                expected.frames = 0;
                if (++expected.seconds == 60) {
                    expected.seconds = 0;
                    ++expected.minutes;
                    // After 00:00:59.29 comes 00:01:00.02, while 00:09:59.29 is followed by
                    // 00:10:00.00.
                    if (expected.minutes % 10 != 0) {
                        expected.frames = 2;
                    }
                }
            }
        }
    }
}

TEST_F(NTimeTest, SetTimeThenGetTimeGivesThePartsBackInEveryMode) {
    std::mt19937 random(20240611);
    for (const ModeShape& shape : AllModes) {
        for (int i = 0; i < 2000; ++i) {
            TimeCode in;
            in.hours = std::uniform_int_distribution<int>(-40, 40)(random);
            in.minutes = std::uniform_int_distribution<int>(0, 59)(random);
            in.seconds = std::uniform_int_distribution<int>(0, 59)(random);
            in.frames = std::uniform_int_distribution<int>(0, shape.nominal - 1)(random);
            // Codes with a skipped number do not exist, and SetTime would turn them into frame 2,
            // so the comparison below would fail on valid behaviour.
            if (shape.drop && in.minutes % 10 != 0 && in.seconds == 0 && in.frames < 2) {
                in.frames = 2;
            }
            in.field = shape.fields ? std::uniform_int_distribution<int>(0, 1)(random) : 0;
            // In field modes the second field takes 50 hundredths, so the residual must stay below
            // 50. A residual of 50 would carry into the field, or out of the frame when the field
            // is already 1.
            int residual = std::uniform_int_distribution<int>(0, shape.fields ? 49 : 99)(random);

            NTime time;
            ASSERT_TRUE(
                time.SetTime(in.hours, in.minutes, in.seconds, in.frames, in.field, residual, shape.mode));
            TimeCode out = Decompose(time, shape.mode);
            ASSERT_EQ(out.hours, in.hours) << "mode " << shape.mode;
            ASSERT_EQ(out.minutes, in.minutes) << "mode " << shape.mode;
            ASSERT_EQ(out.seconds, in.seconds) << "mode " << shape.mode;
            ASSERT_EQ(out.frames, in.frames) << "mode " << shape.mode;
            ASSERT_EQ(out.field, in.field) << "mode " << shape.mode;
            // The hundredths cover the field as well: field 1 with residual 20 comes back as 70.
            ASSERT_EQ(out.hundredths, residual + 50 * in.field) << "mode " << shape.mode;

            // The plain product below ignores skipped numbers, so it is valid just for modes that
            // skip none.
            if (!shape.drop) {
                std::int64_t frames =
                    ((static_cast<std::int64_t>(in.hours) * 60 + in.minutes) * 60 + in.seconds) *
                        shape.nominal +
                    in.frames;
                // The time code floors but the cumulative count truncates toward zero. In mode 6,
                // -01:59:59.15 is frame -15; with field 1 the time is -14.5 frames and the count
                // is -14, hence the added 1.
                ASSERT_EQ(time.GetFrame(true, shape.mode),
                          frames + (frames < 0 && (in.field || residual) ? 1 : 0))
                    << "mode " << shape.mode;
            }
        }
    }
}

TEST_F(NTimeTest, PartGettersAndCumulativeCounts) {
    NTime time;
    time.SetTime(2, 3, 4, 5, 1, 6);
    EXPECT_EQ(time.GetHour(), 2);
    EXPECT_EQ(time.GetMinute(), 3);
    EXPECT_EQ(time.GetSecond(), 4);
    EXPECT_EQ(time.GetFrame(), 5);
    EXPECT_EQ(time.GetField(), 1);
    EXPECT_EQ(time.GetResidual(), 50);
    EXPECT_EQ(time.GetHour(true), 2);
    // Passing true accumulates the larger units: 2 * 60 + 3 = 123 minutes, then 123 * 60 + 4 =
    // 7384 seconds.
    EXPECT_EQ(time.GetMinute(true), 123);
    EXPECT_EQ(time.GetSecond(true), 7384);
    EXPECT_EQ(time.GetFrame(true), 7384 * 30 + 5);
    EXPECT_EQ(time.GetField(true), (7384 * 30 + 5) * 2 + 1);

    // Cumulative counts truncate toward zero; mode 12 counts half its frames as fields.
    NTime negative(-3 * Frame30 / 2);
    // The time is -1.5 frames, so truncation gives -1 where flooring would give -2. As half frames
    // it is exactly -3.
    EXPECT_EQ(negative.GetFrame(true, 6), -1);
    EXPECT_EQ(negative.GetField(true, 6), -3);
    EXPECT_EQ(negative.GetSecond(true), 0);
    NTime thousandth(7 * 46186158LL);
    EXPECT_EQ(thousandth.GetFrame(true, 12), 7);
    EXPECT_EQ(thousandth.GetField(true, 12), 3);
    EXPECT_EQ(NTime::Infinite.GetFrame(true, 1), Max / 384884650);
}

TEST_F(NTimeTest, SnapToFrameUsesTheDefaultMode) {
    const struct {
        double framesIn;
        bool nearest;
        std::int64_t frame;
    } cases[] = {
        {4.6, true, 5}, {4.4, true, 4}, {4.5, true, 5}, {4.6, false, 4}, {4.0, true, 4}, {0.0, false, 0},
    };
    for (const auto& c : cases) {
        // The cast drops a part of a tick, which is far too small to move any of these inputs
        // across a half-frame boundary.
        NTime time(static_cast<std::int64_t>(c.framesIn * Frame30));
        EXPECT_EQ(time.SnapToFrame(c.nearest).GetTicks(), c.frame * Frame30)
            << c.framesIn << " " << c.nearest;
    }
    NTime::SetGlobalTimeMode(1);
    // Half a frame in mode 1 is 192442325 ticks, so an excess of 200000000 rounds up to the second
    // frame.
    EXPECT_EQ(NTime(384884650 + 200000000).SnapToFrame(true).GetTicks(), 2 * 384884650);
    EXPECT_EQ(NTime::Infinite.SnapToFrame(true), NTime::Infinite);
    NTime::SetGlobalTimeMode(99);
    // With an unknown default mode there is no frame to snap to and the time stays as it is. Under
    // mode 1 these 1234 ticks would have become 0.
    EXPECT_EQ(NTime(1234).SnapToFrame(true).GetTicks(), 1234);
}

TEST_F(NTimeTest, FrameRateTableLookups) {
    EXPECT_EQ(NTime::FileNumberToTimeMode(3), 6);
    EXPECT_EQ(NTime::FileNumberToTimeMode(10), 7);
    EXPECT_EQ(NTime::FileNumberToTimeMode(11), 6);
    EXPECT_EQ(NTime::FileNumberToTimeMode(4), 8);
    // The two lookups are not inverses: modes 5 and 12 both give number 3, which leads back to
    // mode 6, and mode 13 gives 10, which leads to mode 7.
    EXPECT_EQ(NTime::TimeModeToFileNumber(5), 3);
    EXPECT_EQ(NTime::TimeModeToFileNumber(13), 10);
    EXPECT_EQ(NTime::TimeModeToFileNumber(12), 3);
    EXPECT_EQ(NTime::TimeModeToFileNumber(10), 2);
    // A name matches either the mode's name or its description, with case respected. Text that
    // matches neither falls back to mode 6, as a null pointer does.
    EXPECT_EQ(NTime::NameToTimeMode("NTSC Drop"), 8);
    EXPECT_EQ(NTime::NameToTimeMode("ntsc drop"), 6);
    EXPECT_EQ(NTime::NameToTimeMode("29.97 full"), 9);
    EXPECT_EQ(NTime::NameToTimeMode("30 Drop"), 7);
    EXPECT_EQ(NTime::NameToTimeMode(nullptr), 6);
    EXPECT_STREQ(NTime::GetTimeModeName(8), "29.97 drop");
    EXPECT_STREQ(NTime::GetTimeModeDescription(10), "PAL");
    EXPECT_STREQ(NTime::GetTimeModeName(12), "");
    EXPECT_STREQ(NTime::GetTimeModeDescription(0), "30 fps");

    EXPECT_DOUBLE_EQ(NTime::GetFrameRate(0), 30.0);
    // Mode 12 reports 30 although its frames last a thousandth of a second, so a frame's length
    // must not be derived from this rate.
    EXPECT_DOUBLE_EQ(NTime::GetFrameRate(12), 30.0);
    EXPECT_DOUBLE_EQ(NTime::GetFrameRate(1), 120.0);
    EXPECT_DOUBLE_EQ(NTime::GetFrameRate(13), 23.976);
    EXPECT_DOUBLE_EQ(NTime::GetFrameRate(99), 30.0);
    // Where two modes share a rate the result is fixed: 30 gives mode 6, not 7, and 29.97 gives 8,
    // not 9. A rate with no match gives 0.
    const struct {
        double rate;
        double tolerance;
        int mode;
    } rates[] = {
        {29.97, 0.01, 8}, {30.0, 0.01, 6}, {23.976, 0.0001, 13},
        {1000.0, 0.5, 0}, {25.0, 0.0, 10}, {24.0, 0.0, 11},
    };
    for (const auto& r : rates) {
        EXPECT_EQ(NTime::FindTimeMode(r.rate, r.tolerance), r.mode) << r.rate;
        EXPECT_EQ(NTime::GetTimeModeFromFrameRate(r.rate, r.tolerance), r.mode) << r.rate;
    }
}

TEST_F(NTimeTest, DefaultModeStandsInForModeZero) {
    EXPECT_EQ(NTime::GetGlobalTimeMode(), 6);
    EXPECT_EQ(NTime::GetGlobalTimeFormat(), 1);
    NTime::SetGlobalTimeMode(1);
    EXPECT_EQ(NTime::GetGlobalTimeMode(), 1);
    EXPECT_DOUBLE_EQ(NTime::GetFrameRate(0), 120.0);
    EXPECT_EQ(NTime(Second).GetFrame(true, 0), 120);
    NTime time;
    time.SetTime(0, 0, 1, 0);
    EXPECT_EQ(time.GetTicks(), Second);
    NTime::SetGlobalTimeMode(0);
    EXPECT_DOUBLE_EQ(NTime::GetFrameRate(0), 30.0);
    // With the default itself set to 0 no mode is left to use: composing fails, while GetFrameRate
    // still answers 30.
    EXPECT_FALSE(time.SetTime(0, 0, 2, 0));
    NTime::SetGlobalTimeFormat(0);
    EXPECT_EQ(NTime::GetGlobalTimeFormat(), 0);
}

TEST(NTimeSpanTest, IsInsideIsHalfOpenInBothDirections) {
    NTimeSpan forward(NTime(10), NTime(20));
    NTimeSpan backward(NTime(20), NTime(10));
    EXPECT_TRUE(forward.IsForward());
    EXPECT_FALSE(backward.IsForward());
    // The earlier end belongs to the span and the later one does not, whichever comes first. The
    // backward span from 20 to 10 therefore contains 10 but not 20.
    const struct {
        std::int64_t time;
        bool inside;
    } cases[] = {{9, false}, {10, true}, {15, true}, {19, true}, {20, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(forward.IsInside(NTime(c.time)), c.inside) << c.time;
        EXPECT_EQ(backward.IsInside(NTime(c.time)), c.inside) << c.time;
    }
    EXPECT_EQ(forward.GetDuration().GetTicks(), 10);
    EXPECT_EQ(backward.GetDuration().GetTicks(), -10);
    // The true length is 2^64 - 1 ticks, so the duration saturates.
    EXPECT_EQ(NTimeSpan(NTime::MinusInfinite, NTime::Infinite).GetDuration(), NTime::Infinite);
}

TEST(NTimeSpanTest, IntersectKeepsTheOverlapOfSpansOfOneDirection) {
    // Touching spans meet in an empty span at the shared point, {10, 10}, whereas separate spans
    // and spans of opposite direction give {0, 0}. Two backward spans keep their direction: {10,
    // 0} with {20, 5} gives {10, 5}.
    const struct {
        NTimeSpan a;
        NTimeSpan b;
        NTimeSpan expected;
    } cases[] = {
        {{0, 10}, {5, 20}, {5, 10}},   {{5, 20}, {0, 10}, {5, 10}},
        {{0, 10}, {10, 20}, {10, 10}}, {{0, 10}, {11, 20}, {0, 0}},
        {{10, 0}, {20, 5}, {10, 5}},   {{10, 0}, {30, 20}, {0, 0}},
        {{0, 10}, {20, 5}, {0, 0}},    {{-5, 5}, {NTime::MinusInfinite, NTime::Infinite}, {-5, 5}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        NTimeSpan result = cases[i].a.Intersect(cases[i].b);
        EXPECT_EQ(result, cases[i].expected) << "case " << i;
    }
    EXPECT_NE(NTimeSpan(NTime(1), NTime(2)), NTimeSpan(NTime(1), NTime(3)));
}

} // namespace
