// Tests of the text forms of NTime: time code and frame count, printing and parsing, and the mode names.
#include "foundation/nstring.h"
#include "foundation/time.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

using namespace zyn;

namespace {

constexpr std::int64_t Frame30 = 1539538600LL;
// Fifty hundredths of a frame by the rounding SetTime uses. Frame30 is even, so this is exactly
// Frame30 / 2 = 769769300.
constexpr std::int64_t HalfFrame30 = (50 * Frame30 + 99) / 100;

// The buffer starts with other text, so a call that appends to it or leaves it alone is caught.
// Reading GetLen() characters also checks the stored length.
std::string Text(NTime time, int type, int mode, int format) {
    NString buffer("stale");
    time.GetTimeString(buffer, type, mode, format);
    return std::string(buffer.Buffer(), static_cast<std::size_t>(buffer.GetLen()));
}

// The default start is not a whole frame, so finding it again afterwards shows that the text was
// refused and the time left alone.
NTime Parsed(const char* text, int mode, int format, std::int64_t start = 424242) {
    NTime time(start);
    time.SetTimeString(text, mode, format);
    return time;
}

NTime Code(int hours, int minutes, int seconds, int frames, int mode = 6) {
    NTime time;
    time.SetTime(hours, minutes, seconds, frames, 0, mode);
    return time;
}

class NTimeTextTest : public zyntest::TimeDefaultsTest {};

TEST_F(NTimeTextTest, FrameCountText) {
    const NTime twelveAndHalf(12 * Frame30 + Frame30 / 2);
    const NTime minusTwelve(-12 * Frame30);
    const NTime minusTwelveAndHalf(-12 * Frame30 - Frame30 / 2);
    // Type 5 marks a part of a frame with an asterisk, and type 6 adds the hundredths. The minus
    // sign is followed by a space except for whole frames in type 5. Min and Min + 1 both print as
    // infinite, while Min + 2 already prints as a number.
    const struct {
        NTime time;
        int type;
        const char* text;
    } cases[] = {
        {twelveAndHalf, 1, "12"},
        {twelveAndHalf, 4, "12"},
        {twelveAndHalf, 5, "12*"},
        {twelveAndHalf, 6, "12 (50)"},
        {minusTwelve, 1, "- 12"},
        {minusTwelve, 4, "- 12"},
        {minusTwelve, 5, "-12"},
        {minusTwelve, 6, "- 12 (00)"},
        {minusTwelveAndHalf, 5, "- 12*"},
        {NTime(42 * Frame30), 5, "42"},
        {NTime(0), 5, "0"},
        {NTime::Infinite, 4, "---"},
        {NTime::Infinite, 5, "  ---"},
        {NTime::Infinite, 6, "  --- (--)"},
        {NTime::MinusInfinite, 2, "---"},
        {NTime::MinusInfinite, 5, "- ---"},
        {NTime(INT64_MIN + 1), 6, "- --- (--)"},
        {NTime(INT64_MIN + 2), 4, "- 5990997586"},
        {twelveAndHalf, 0, ""},
        {twelveAndHalf, 7, ""},
    };
    for (const auto& c : cases) {
        // Mode 0 and format 2 both select the global defaults, which are mode 6 and frame count
        // here.
        EXPECT_EQ(Text(c.time, c.type, 0, 2), c.text) << "type " << c.type << " ticks " << c.time.GetTicks();
    }
    EXPECT_EQ(Text(twelveAndHalf, 5, 14, 1), "");
    EXPECT_EQ(Text(NTime(3 * 384884650), 5, 1, 1), "3");
}

TEST_F(NTimeTextTest, TimeCodeText) {
    const NTime code = Code(1, 2, 3, 4);
    const NTime later(code.GetTicks() + Frame30 / 2);
    // Types 1 to 3 cut the code after hours, minutes or seconds. Minus half a second prints as
    // -01:59:59.15, the floored form, in which the sign applies to the hour alone.
    const struct {
        NTime time;
        int type;
        const char* text;
    } cases[] = {
        {code, 1, "001"},
        {code, 2, "001:02"},
        {code, 3, "001:02:03"},
        {code, 4, "001:02:03.04"},
        {code, 5, "001:02:03.04"},
        {code, 6, "001:02:03.04 (00)"},
        {later, 4, "001:02:03.04"},
        {later, 5, "001:02:03.04*"},
        {later, 6, "001:02:03.04 (50)"},
        {NTime(-46186158000LL / 2), 4, "-01:59:59.15"},
        {NTime::Infinite, 5, "---:--:--.--"},
        {NTime::Infinite, 6, "---:--:--.-- (--)"},
        {NTime::MinusInfinite, 5, "- ---:--:--.--"},
        {NTime(INT64_MIN + 1), 6, "- ---:--:--.-- (--)"},
        {code, 7, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(c.time, c.type, 6, 0), c.text) << "type " << c.type << " ticks " << c.time.GetTicks();
    }
    EXPECT_EQ(Text(code, 4, 14, 0), "");
    EXPECT_EQ(Text(Code(0, 1, 0, 2, 8), 4, 8, 0), "000:01:00.02");

    NTime::SetGlobalTimeFormat(0);
    // Format 2 follows the global format, so the same request that gave a frame count above now
    // gives a time code.
    EXPECT_EQ(Text(code, 4, 0, 2), "001:02:03.04");
}

TEST_F(NTimeTextTest, ParseFrameCount) {
    // Digits after the point are hundredths of a frame: .5 means 50, .05 means 5, and a third
    // digit is dropped. The fraction is added to the signed count, so -3.5 lands half a frame
    // above -3; with a zero count the minus applies to the fraction instead.
    const struct {
        const char* text;
        std::int64_t ticks;
    } cases[] = {
        {"12", 12 * Frame30},
        {"12.5", 12 * Frame30 + HalfFrame30},
        {"12.50", 12 * Frame30 + HalfFrame30},
        {"12 (50)", 12 * Frame30 + HalfFrame30},
        {".5", HalfFrame30},
        {"(50)", HalfFrame30},
        {"-0.5", (-50 * Frame30 + 99) / 100},
        {"-3.5", -3 * Frame30 + HalfFrame30},
        {"-3", -3 * Frame30},
        {"+7", 7 * Frame30},
        {"  8", 8 * Frame30},
        {"12.05", 12 * Frame30 + (5 * Frame30 + 99) / 100},
        {"12.123", 12 * Frame30 + (12 * Frame30 + 99) / 100},
        {"1.", Frame30},
        // A negative zero count keeps its sign only through the fraction; "-0" alone is zero.
        {"-0", 0},
        {"-0.0", 0},
        {"99999999999999999", INT64_MAX},
        {"-99999999999999999", INT64_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Parsed(c.text, 6, 1).GetTicks(), c.ticks) << c.text;
    }

    // A minus must be followed directly by a digit, so the "- 12" that types 1 and 4 print is
    // refused. Nineteen digits are refused as well, whereas eighteen are read and saturate, as
    // checked below.
    for (const char* unchanged : {"abc", "", "- 12", "-", "-.5", "1234567890123456789"}) {
        EXPECT_EQ(Parsed(unchanged, 6, 1).GetTicks(), 424242) << unchanged;
    }
    EXPECT_EQ(Parsed(nullptr, 6, 1).GetTicks(), 424242);
    EXPECT_EQ(Parsed("12", 14, 1).GetTicks(), 424242);
    EXPECT_EQ(Parsed("12", 1, 1).GetTicks(), 12 * 384884650LL);
    EXPECT_EQ(Parsed("123456789012345678", 6, 1).GetTicks(), INT64_MAX);
}

TEST_F(NTimeTextTest, ParseTimeCode) {
    // Parts are matched from the right, with the point dividing seconds from frames: 02:03 is
    // minutes and seconds, and a lone 7 is seconds. A number after the frames, or one in
    // parentheses, gives hundredths.
    const struct {
        const char* text;
        NTime time;
    } cases[] = {
        {"01:02:03.04", Code(1, 2, 3, 4)},
        {"02:03", Code(0, 2, 3, 0)},
        {"3.04", Code(0, 0, 3, 4)},
        {".04", Code(0, 0, 0, 4)},
        {"7", Code(0, 0, 7, 0)},
        {"01;02;03.04", Code(1, 2, 3, 4)},
        {"01:02:03.04.5", NTime(Code(1, 2, 3, 4).GetTicks() + HalfFrame30)},
        {"01:02:03.04.50", NTime(Code(1, 2, 3, 4).GetTicks() + HalfFrame30)},
        {"01:02:03.04.555", NTime(Code(1, 2, 3, 4).GetTicks() + (55 * Frame30 + 99) / 100)},
        {"001:02:03.04 (50)", NTime(Code(1, 2, 3, 4).GetTicks() + HalfFrame30)},
        {"(50)", NTime(HalfFrame30)},
        {"-01:59:59.15", NTime(-46186158000LL / 2)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Parsed(c.text, 6, 0), c.time) << c.text;
    }
    EXPECT_EQ(Parsed("00:01:00.00", 8, 0), Code(0, 1, 0, 2, 8));
    // One part too many refuses the whole text; nothing is taken from its valid beginning.
    EXPECT_EQ(Parsed("01:02:03.04:05:06:07", 6, 0).GetTicks(), 424242);
    EXPECT_EQ(Parsed("01:02:03.04", 14, 0).GetTicks(), 424242);

    NTime::SetGlobalTimeFormat(0);
    EXPECT_EQ(Parsed("02:03", 0, 2), Code(0, 2, 3, 0));
}

TEST_F(NTimeTextTest, PrintedWholeFramesParseBack) {
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int64_t> frames(-500000, 500000);
    for (int mode = 1; mode <= 13; ++mode) {
        NTime one;
        // Composing a single frame yields the mode's frame length without repeating the tick table
        // here.
        one.SetTime(0, 0, 0, 1, 0, mode);
        for (int i = 0; i < 300; ++i) {
            NTime time(frames(random) * one.GetTicks());
            EXPECT_EQ(Parsed(Text(time, 4, mode, 0).c_str(), mode, 0), time) << "mode " << mode;
            // Type 5 prints negative whole frames as -12, which the parser accepts; type 4 would
            // print "- 12" and fail to read back.
            EXPECT_EQ(Parsed(Text(time, 5, mode, 1).c_str(), mode, 1), time) << "mode " << mode;
        }
    }
}

TEST_F(NTimeTextTest, ModeNameListAndItsIndex) {
    NString list("stale");
    NTime::GetTimeModeNameList(list, 0);
    // Eleven names for thirteen modes: 7 and 12 are left out. Positions therefore do not follow
    // mode numbers, and a list index has to come from GetTimeModeListIndex.
    const std::string expected =
        "120 fps~100 fps~60 fps~50 fps~48 fps~30 fps~NTSC Drop~NTSC Full~PAL~24 fps~23.976 fps";
    EXPECT_EQ(std::string(list.Buffer()), expected);
    NTime::GetTimeModeNameList(list, 1);
    EXPECT_EQ(std::string(list.Buffer()), expected);
    NTime::GetTimeModeNameList(list, 2);
    EXPECT_TRUE(list.IsEmpty());

    // Every listed mode's index finds its own name in the list, the last one included.
    NTime::GetTimeModeNameList(list, 0);
    for (int mode = 1; mode <= 13; ++mode) {
        if (mode == 7 || mode == 12) {
            continue;
        }
        int index = NTime::GetTimeModeListIndex(mode);
        NString name = list.GetToken(index, "~");
        EXPECT_STREQ(name.Buffer(), NTime::GetTimeModeDescription(mode)) << "mode " << mode;
    }
    EXPECT_EQ(NTime::GetTimeModeListIndex(13), 10);
    // Mode 12 has no entry and shares index 0 with mode 1, so an index cannot be turned back into
    // a mode without ambiguity.
    EXPECT_EQ(NTime::GetTimeModeListIndex(12), 0);
    EXPECT_LE(NTime::GetTimeModeListIndex(7), 10);
}

} // namespace
