// Tests of the text motion-file base: significant lines and line numbers, the line buffer's growth and cap,
// keyword tables with their hit counts, the word and number tokens (infinity words, ranges, vectors, the int
// range), messages, and formatted writing with failures reported.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formats/motion/asffile.h"
#include "formats/motion/motionfile.h"
#include "motiontestscene.h"

using namespace zyn;

namespace {

constexpr const char* Blanks = " \t\r\n";

// A file over a text (kept alive by the test).
struct TextFile {
    explicit TextFile(std::string content, const char* comments = "#", bool messages = false)
        : text(std::move(content)), file("HTR", Blanks, comments, true, messages) {
        EXPECT_TRUE(file.OpenMemory(text.data(), text.size()));
    }
    std::string text;
    NMotionFile file;
};

TEST(MotionFileTest, BlankAndCommentLinesAreSkippedAndCounted) {
    TextFile empty("\n  \n\t\t\n# comment\n   # indented comment\n");
    EXPECT_TRUE(empty.file.IsEnd());
    EXPECT_STREQ(empty.file.GetLine(), "");

    TextFile lines("# head\n\nfirst 1\n  # note\nsecond 2\r\n");
    EXPECT_FALSE(lines.file.IsEnd());
    EXPECT_STREQ(lines.file.GetPosition(), "first 1");
    EXPECT_EQ(lines.file.GetLineNumber(), 3);
    EXPECT_TRUE(lines.file.NextLine());
    EXPECT_EQ(lines.file.GetLineNumber(), 5);
    // One line end is removed; the CR before it stays and is a delimiter.
    EXPECT_STREQ(lines.file.GetPosition(), "second 2\r");
    EXPECT_FALSE(lines.file.NextLine());
    EXPECT_TRUE(lines.file.IsEnd());
    // A rewind after the end loads the first line again, the end flag still set.
    EXPECT_TRUE(lines.file.Rewind());
    EXPECT_EQ(lines.file.GetLineNumber(), 3);
    EXPECT_STREQ(lines.file.GetPosition(), "first 1");
    EXPECT_TRUE(lines.file.IsEnd());
}

TEST(MotionFileTest, LongLinesGrowTheBufferUpToTheCap) {
    TextFile longLine(std::string(30000, 'x') + "\nnext\n");
    EXPECT_EQ(std::strlen(longLine.file.GetLine()), 30000u);
    EXPECT_EQ(longLine.file.GetBufferSize(), 10240 + 2 * 10239);
    EXPECT_TRUE(longLine.file.NextLine());
    EXPECT_STREQ(longLine.file.GetLine(), "next");
    EXPECT_EQ(longLine.file.GetBufferSize(), 10240 + 2 * 10239);

    // 100 MB without a line end: the read stops at the cap with an error.
    std::string huge(100u * 1024 * 1024, 'a');
    NMotionFile file("BioVision", Blanks, "", true, false);
    ASSERT_TRUE(file.OpenMemory(huge.data(), huge.size()));
    EXPECT_TRUE(file.IsEnd());
    EXPECT_TRUE(file.IsLineTooLong());
    EXPECT_LE(file.GetBufferSize(), 2 * NMotionFile::MaximumLineLength);
}

TEST(MotionFileTest, KeywordsMatchAsLowerCasedPrefixesInTableOrder) {
    static constexpr const char* keys[] = {"NumFrames", "Num", "[Header]"};
    TextFile text("numframesX 12\nNUM 3\n[header]\nother\n");
    int hits[3];
    NMotionFile::ResetKeywordCounts(keys, hits);
    EXPECT_EQ(text.file.PeekKeyword(keys), 0);
    EXPECT_EQ(hits[0], 0);
    EXPECT_EQ(text.file.MatchKeyword(keys, hits), 0);
    EXPECT_STREQ(text.file.GetPosition(), "X 12");
    text.file.NextLine();
    EXPECT_EQ(text.file.MatchKeyword(keys, hits), 1);
    EXPECT_STREQ(text.file.GetPosition(), "3");
    text.file.NextLine();
    EXPECT_EQ(text.file.MatchKeyword(keys, hits), 2);
    text.file.NextLine();
    EXPECT_EQ(text.file.MatchKeyword(keys, hits), -1);
    EXPECT_EQ(hits[0], 1);
    EXPECT_EQ(hits[1], 1);
    EXPECT_EQ(hits[2], 1);
}

TEST(MotionFileTest, WordsAreCutAtTheLimitAndKeepTheirRest) {
    TextFile text(std::string(300, 'w') + " tail\n");
    char buffer[256];
    ASSERT_TRUE(text.file.ReadWordBuffer(buffer, 255));
    EXPECT_EQ(std::string(buffer), std::string(255, 'w'));
    ASSERT_TRUE(text.file.ReadWordBuffer(buffer, 255));
    EXPECT_EQ(std::string(buffer), std::string(45, 'w'));
    NString word;
    ASSERT_TRUE(text.file.ReadWord(word));
    EXPECT_STREQ(word.Buffer(), "tail");
    EXPECT_FALSE(text.file.ReadWord(word));
}

// Signed and unsigned numbers of every form a frame line may hold, each read with a scale: the value strtod
// gives times the scale and the rest after the number and its delimiters, or a failure that moves nothing.
TEST(MotionFileTest, SignedNumbersReadAsStrtod) {
    struct Case {
        const char* token;
        bool read;
    };
    const Case cases[] = {{"12.5", true},   {"-12.5", true},  {"-0", true},  {"-.5", true},
                          {"+3", true},     {"-1e-3", true},  {"-7x", true}, {"-0.000123457", true},
                          {"-9e400", true}, {"1e-400", true}, {"-", false},  {"-x", false},
                          {"--1", false},   {"-+1", false},   {".", false},  {"-.", false},
                          {"+-2", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        TextFile text(std::string(c.token) + "  next\n");
        double d = 99.0;
        const bool read = text.file.ReadDouble(d, 2.0);
        ASSERT_EQ(read, c.read);
        if (!read) {
            EXPECT_EQ(d, 99.0);
            EXPECT_STREQ(text.file.GetPosition(), (std::string(c.token) + "  next").c_str());
            continue;
        }
        char* end = nullptr;
        const double expected = std::strtod(c.token, &end) * 2.0;
        EXPECT_EQ(std::signbit(d), std::signbit(expected));
        EXPECT_EQ(d, expected);
        EXPECT_STREQ(text.file.GetPosition(),
                     (std::string(end) + (*end != '\0' ? "  next" : "next")).c_str());
    }
}

// The numbers of a line read at once give what ReadDouble gives one by one: the same count, values (bits)
// and rest of the line, over lines of plain decimals mixed with every other kind of token, with the blank
// and the Acclaim delimiter sets, several capacities and scales.
TEST(MotionFileTest, ReadDoublesAsReadDoubleOneByOne) {
    const char* tokens[] = {"0",
                            "-0",
                            "12",
                            "-12.5",
                            "0.331288",
                            "3.93701",
                            "-0.00348476",
                            "007",
                            "1.",
                            "-1.",
                            ".5",
                            "-.5",
                            "+3",
                            "0x1A",
                            "-0x10",
                            "0X1p3",
                            "0x",
                            "1e5",
                            "-2E-3",
                            "1e",
                            "5.5.5",
                            "12345678901234567890",
                            "1234567890123456789",
                            "-9007199254740993",
                            "9007199254740992",
                            "0.1234567890123456789",
                            "99999999999999999999.5",
                            "0.00000000000000000001",
                            "inf",
                            "-inf",
                            "Inf",
                            "nan",
                            "x",
                            "-",
                            "--1",
                            "1-2",
                            "3x",
                            "2,5",
                            "(4)",
                            "\xc3\xa9",
                            "-\xc3\xa9",
                            "1\xc3\xa9"};
    const char* joins[] = {" ", "  ", "\t", ", ", " (", ") "};
    std::mt19937 random(5);
    const std::size_t tokenCount = sizeof tokens / sizeof tokens[0];
    int numbers = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        std::string line = "b";
        const int length = static_cast<int>(random() % 9);
        for (int t = 0; t < length; ++t) {
            line += joins[random() % 6];
            // Mostly plain decimals, as frame lines hold.
            line += tokens[random() % 3 == 0 ? random() % tokenCount : random() % 12];
        }
        const char* delimiters = trial % 2 == 0 ? " \t" : AcclaimDelimiters;
        const double scale = trial % 3 == 0 ? 1.0 : trial % 3 == 1 ? 2.54 : -1.0;
        const int capacity = static_cast<int>(trial % 4) * 3;
        const std::string text = line + "\nnext 1\n";
        NMotionFile one("AMC", delimiters, "#", true, false);
        NMotionFile all("AMC", delimiters, "#", true, false);
        ASSERT_TRUE(one.OpenMemory(text.data(), text.size()));
        ASSERT_TRUE(all.OpenMemory(text.data(), text.size()));
        char word[8];
        ASSERT_TRUE(one.ReadWordBuffer(word, 7));
        ASSERT_TRUE(all.ReadWordBuffer(word, 7));
        std::vector<double> expected;
        double value = 0.0;
        while (one.ReadDouble(value, scale)) {
            expected.push_back(value);
        }
        std::vector<double> got(12, 77.0);
        const int count = all.ReadDoubles(got.data(), capacity, scale);
        ASSERT_EQ(count, static_cast<int>(expected.size())) << line;
        for (int i = 0; i < 12; ++i) {
            if (i >= capacity || i >= count) {
                EXPECT_EQ(got[static_cast<std::size_t>(i)], 77.0) << line;
                continue;
            }
            const double e = expected[static_cast<std::size_t>(i)];
            const double g = got[static_cast<std::size_t>(i)];
            EXPECT_EQ(std::memcmp(&e, &g, sizeof e), 0) << line << " value " << i << ": " << g << " " << e;
        }
        EXPECT_STREQ(all.GetPosition(), one.GetPosition()) << line;
        numbers += count;
    }
    EXPECT_GT(numbers, 5000);
}

TEST(MotionFileTest, NumbersAndInfinityWords) {
    TextFile text("12 -7 2147483648 x\n1.5e1 -inf\n-inf 3\ninf\nInf\n-inf 180\ninf -inf\nInfinity 3\n"
                  "1 2 3 4\n1 2\n");
    int i = 0;
    EXPECT_TRUE(text.file.ReadInt(i));
    EXPECT_EQ(i, 12);
    EXPECT_TRUE(text.file.ReadInt(i));
    EXPECT_EQ(i, -7);
    EXPECT_FALSE(text.file.ReadInt(i)); // beyond the int range
    EXPECT_STREQ(text.file.GetPosition(), "2147483648 x");

    text.file.NextLine();
    double d = 0;
    EXPECT_TRUE(text.file.ReadDouble(d, 2.0));
    EXPECT_EQ(d, 30.0);
    EXPECT_TRUE(text.file.ReadDouble(d, 2.0)); // the whole rest of the line: not scaled
    EXPECT_EQ(d, -HUGE_VAL);

    text.file.NextLine();
    EXPECT_FALSE(text.file.ReadDouble(d)); // "-inf" followed by a value
    text.file.NextLine();
    EXPECT_TRUE(text.file.ReadDouble(d));
    EXPECT_EQ(d, HUGE_VAL);
    text.file.NextLine();
    EXPECT_FALSE(text.file.ReadDouble(d)); // case-sensitive infinity words

    double range[2];
    text.file.NextLine();
    EXPECT_TRUE(text.file.ReadRange(range, 1.0));
    EXPECT_EQ(range[0], -HUGE_VAL);
    EXPECT_EQ(range[1], 180.0);
    text.file.NextLine();
    EXPECT_TRUE(text.file.ReadRange(range, 1.0));
    EXPECT_EQ(range[0], HUGE_VAL);
    EXPECT_EQ(range[1], -HUGE_VAL);
    text.file.NextLine();
    EXPECT_FALSE(text.file.ReadRange(range, 1.0));
    EXPECT_EQ(range[0], HUGE_VAL);

    double v[3];
    text.file.NextLine();
    EXPECT_TRUE(text.file.ReadVector(v, 10.0));
    EXPECT_EQ(v[0], 10.0);
    EXPECT_EQ(v[2], 30.0);
    EXPECT_STREQ(text.file.GetPosition(), "4");
    text.file.NextLine();
    EXPECT_FALSE(text.file.ReadVector(v, 1.0));
    EXPECT_STREQ(text.file.GetPosition(), "1 2");
}

std::vector<std::string> messages;
void Collect(const char* text) {
    messages.emplace_back(text);
}

TEST(MotionFileTest, MessagesOnlyWithMessagesOnAndACallback) {
    messages.clear();
    TextFile quiet("a\n", "#", false);
    quiet.file.SetErrorCallback(&Collect);
    EXPECT_TRUE(quiet.file.Error("Bad %s", "thing"));
    EXPECT_TRUE(messages.empty());

    TextFile loud("\na\n", "#", true);
    EXPECT_FALSE(loud.file.Warning("no receiver"));
    loud.file.SetErrorCallback(&Collect);
    loud.file.SetWarningCallback(&Collect);
    EXPECT_TRUE(loud.file.Error("Bad %s", "thing"));
    EXPECT_FALSE(loud.file.Warning("%s", std::string(2000, 'z').c_str()));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "HTR read error (line 2): Bad thing");
    EXPECT_EQ(messages[1].size(), 1023u);
    EXPECT_EQ(messages[1].rfind("HTR read warning (line 2): zzz", 0), 0u);
}

TEST(MotionFileTest, PrintIndentsAndPrintsNumbersAsPrintf) {
    auto path = motiontest::TempFolder() / "print.txt";
    NMotionFile file("X", Blanks, "", true, false);
    ASSERT_TRUE(file.Open(path.c_str(), "w"));
    EXPECT_EQ(file.Print(2, "%s %d %g%%\n", "OFFSET", -12, 0.1), 20);
    file.Print(0, "%g %g %g %g %g\n", 1e-5, 123456789.0, -0.0, 1.0 / 3.0, 100.0);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(motiontest::ReadText(path), "    OFFSET -12 0.1%\n1e-05 1.23457e+08 -0 0.333333 100\n");

    // A write that cannot reach the device fails the close.
    NMotionFile full("X", Blanks, "", true, false);
    if (full.Open("/dev/full", "w")) {
        for (int i = 0; i < 10000; ++i) {
            full.Print(0, "%s\n", "some text to fill the buffers");
        }
        EXPECT_FALSE(full.Close());
    }
}

} // namespace

namespace {

// The room for frame lines bounds the keys a reader reserves: the bytes after the current line divided by
// the shortest line, plus one for a last line without its line end. HasLine tells a second pass's end.
TEST(MotionFileTest, RoomForLinesCountsTheBytesAfterTheCurrentLine) {
    TextFile lines("first\n0123456789\n0123456789\n");
    EXPECT_EQ(lines.file.GetRemainingBytes(), 22);
    EXPECT_EQ(lines.file.GetRoomForLines(11), 3);
    EXPECT_EQ(lines.file.GetRoomForLines(1), 23);
    EXPECT_EQ(lines.file.GetRoomForLines(0), 23);
    EXPECT_TRUE(lines.file.HasLine());
    EXPECT_TRUE(lines.file.NextLine());
    EXPECT_EQ(lines.file.GetRoomForLines(11), 2);
    EXPECT_TRUE(lines.file.NextLine());
    EXPECT_FALSE(lines.file.NextLine());
    EXPECT_EQ(lines.file.GetRemainingBytes(), 0);
    EXPECT_EQ(lines.file.GetRoomForLines(16), 1);
    EXPECT_FALSE(lines.file.HasLine());
    EXPECT_TRUE(lines.file.Rewind());
    EXPECT_TRUE(lines.file.IsEnd());
    EXPECT_TRUE(lines.file.HasLine());

    NMotionFile closed("HTR", Blanks, "#", true, false);
    EXPECT_EQ(closed.GetRemainingBytes(), 0);
    EXPECT_FALSE(closed.HasLine());
}

} // namespace

namespace {

// The lines, line numbers, remaining bytes and end flags of a whole pass and of a pass after a rewind.
std::vector<std::string> Walk(NMotionFile& file) {
    std::vector<std::string> seen;
    for (int pass = 0; pass < 2; ++pass) {
        do {
            std::string line = file.GetLine();
            seen.push_back(std::to_string(file.GetLineNumber()) + " " + std::to_string(line.size()) + " " +
                           std::to_string(file.GetRemainingBytes()) + " " + std::to_string(file.IsEnd()) +
                           " " + std::to_string(file.IsLineTooLong()) + ": " + line);
        } while (file.NextLine());
        seen.push_back("end " + std::to_string(file.GetRemainingBytes()));
        EXPECT_TRUE(file.Rewind());
    }
    return seen;
}

// A file read from memory gives the lines a file read from its path gives: line ends kept or missing, a NUL
// inside a line (the line ends at it), lines longer than the buffer (it grows), blank and comment lines.
TEST(MotionFileTest, MemoryReadsLineByLineAsThePathRead) {
    const std::string longLine = std::string(10239, 'a') + " " + std::string(12000, 'b');
    const std::vector<std::string> texts = {
        "\n",
        "one line without an end",
        "first 1\nsecond 2\n",
        "first 1\r\n\n# comment\n  \t\nlast 3",
        std::string("before\0after 1\nnext 2\n", 22),
        longLine + "\nshort\n" + std::string(10239, 'c') + "\n" + std::string(10238, 'd') + "\n",
        std::string(20478, 'e'),
    };
    int index = 0;
    for (const std::string& text : texts) {
        SCOPED_TRACE("text " + std::to_string(index));
        auto path = motiontest::TempFolder() / ("memory" + std::to_string(index++) + ".txt");
        {
            std::FILE* out = std::fopen(path.c_str(), "wb");
            ASSERT_NE(out, nullptr);
            std::fwrite(text.data(), 1, text.size(), out);
            std::fclose(out);
        }
        NMotionFile fromPath("HTR", Blanks, "#", true, false);
        ASSERT_TRUE(fromPath.Open(path.c_str(), "r"));
        NMotionFile fromMemory("HTR", Blanks, "#", true, false);
        ASSERT_TRUE(fromMemory.OpenMemory(text.data(), text.size()));
        EXPECT_EQ(Walk(fromMemory), Walk(fromPath));
        EXPECT_EQ(fromMemory.GetBufferSize(), fromPath.GetBufferSize());
    }
}

} // namespace
