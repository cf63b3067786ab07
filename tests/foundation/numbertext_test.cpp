// Tests of the number printer and scanner: byte for byte against snprintf, strtod and strtoll in the "C"
// locale, over tables of hard cases, random values and random texts, also under a decimal-comma process
// locale.
#include "foundation/numbertext.h"

#include "common/allocationhook.h"
#include "common/childprocess.h"
#include "foundation/memoryrefusal.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <locale.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace zyn;

// POSIX leaves the declaration of environ to the program; CommaLocale hands it to posix_spawnp so
// that localedef runs in the test's own environment.
extern char** environ;

namespace {

// The one "C" locale object behind every reference result here: CPrintf, CStrtod and
// ScansAsStrtoll share it. The static is made on the first call and kept until the process ends,
// so callers must not free it.
locale_t CLocaleObject() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// printf's bytes in the "C" locale, whatever the process locale.
std::string CPrintf(const char* format, double value) {
    // uselocale changes the calling thread's locale and leaves the one set with setlocale alone,
    // so the expected text keeps its decimal point even while a CommaLocale is active.
    const locale_t previous = uselocale(CLocaleObject());
    // The longest text asked for is -DBL_MAX with 64 decimals: a sign, 309 digits, the point and
    // 64 decimals, 375 bytes. A longer format would be cut short by snprintf and give a wrong
    // expectation.
    char text[512];
    std::snprintf(text, sizeof text, format, value);
    uselocale(previous);
    return text;
}

// Runs one printer into a buffer of the size it is promised. The text is taken up to the returned
// end, so nothing here depends on a terminating zero.
std::string Printed(char* (*print)(char*, double, int), double value, int precision) {
    char text[NumberTextSize];
    char* end = print(text, value, precision);
    return std::string(text, end);
}

// Values at which rounding or the choice of notation is delicate. 0.5, 1.5 and 2.5 are exact ties
// at zero decimals; 999999.5 at six significant digits is a tie that carries into a seventh digit
// and so turns to "1e+06"; 9.9999995 carries to "10". Both zeros and both signs of infinity and
// NaN are here because the sign is part of the printed bytes.
const double Table[] = {0.0,
                        -0.0,
                        1e-7,
                        -1e-7,
                        0.0000005,
                        1e20,
                        9007199254740993.0, // 2^53 + 1, rounded to a double
                        std::ldexp(1.0, 53) + 2.0,
                        4.9406564584124654e-324, // the smallest denormal
                        2.2250738585072009e-308, // the largest denormal
                        123456.7890125,
                        0.5,
                        1.5,
                        2.5,
                        -2.5,
                        0.125,
                        0.0625,
                        1.0005,
                        0.00001,
                        0.0001,
                        123456.0,
                        1234567.0,
                        999999.5,
                        9.9999995,
                        0.00009999995,
                        1e300,
                        -1e-300,
                        DBL_MAX,
                        -DBL_MAX,
                        DBL_MIN,
                        DBL_EPSILON,
                        1.0 / 3.0,
                        -2.0 / 3.0,
                        3.14159265358979,
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN(),
                        -std::numeric_limits<double>::quiet_NaN()};

// Pairs a printf format with the printer call that must give the same bytes. The two halves are
// kept in step by hand: a changed format needs its precision changed too.
struct FormatCase {
    const char* format;
    char* (*print)(char*, double, int);
    // Passed on as it is. A negative one stands beside a format without a precision, so the
    // printer has to fall back to printf's default of six.
    int precision;
};

// "%.0g" is worth its own row: printf takes a precision of 0 as 1 for this conversion, so
// PrintGeneral has to do the same.
const FormatCase Formats[] = {
    {"%lf", PrintFixed, 6},      {"%f", PrintFixed, -1},      {"%.3f", PrintFixed, 3},
    {"%.5f", PrintFixed, 5},     {"%.0f", PrintFixed, 0},     {"%.1f", PrintFixed, 1},
    {"%.17f", PrintFixed, 17},   {"%.40f", PrintFixed, 40},   {"%g", PrintGeneral, 6},
    {"%.0g", PrintGeneral, 0},   {"%.1g", PrintGeneral, 1},   {"%.3g", PrintGeneral, 3},
    {"%.10g", PrintGeneral, 10}, {"%.17g", PrintGeneral, 17}, {"%e", PrintExponent, 6},
    {"%.0e", PrintExponent, 0},  {"%.3e", PrintExponent, 3},  {"%.17e", PrintExponent, 17},
};

// Compares every format over the table and over random bit patterns; returns the first difference or "".
std::string FirstPrintDifference() {
    // The fixed seed gives the same values on every run, so a reported difference can be
    // reproduced.
    std::mt19937_64 random(20261214);
    std::vector<double> values(std::begin(Table), std::end(Table));
    for (int i = 0; i < 3000; ++i) {
        // Any 64 bits make a double, so this reaches huge and tiny exponents, denormals and NaNs
        // alike. memcpy moves the bits over without breaking the aliasing rules.
        std::uint64_t bits = random();
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
        // Values of ordinary size, where fixed notation is short.
        values.push_back(std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 80)));
    }
    for (const FormatCase& f : Formats) {
        for (double value : values) {
            const std::string expected = CPrintf(f.format, value);
            const std::string got = Printed(f.print, value, f.precision);
            if (got != expected) {
                // "%a" names the value exactly; a decimal rendering could itself be rounded and
                // hide which double failed.
                return std::string(f.format) + " of " + CPrintf("%a", value) + ": \"" + got +
                       "\" instead of \"" + expected + "\"";
            }
        }
    }
    return "";
}

// A negative width picks the PrintInteger overload without a width, which lets a table row choose
// either overload and still test a width of 0.
std::string IntegerText(std::int64_t value, int width = -1) {
    char text[NumberTextSize];
    char* end = width < 0 ? PrintInteger(text, value) : PrintInteger(text, value, width);
    return std::string(text, end);
}

// A process locale whose decimal point is a comma, made with localedef in a temporary folder (no such locale
// need be installed). Empty when it cannot be made.
class CommaLocale {
public:
    // Builds the locale in steps that depend on each other: write the definition, compile it with
    // localedef, point LOCPATH at the folder, then switch LC_NUMERIC. A step that fails leaves
    // active false, and the test skips itself on that.
    CommaLocale() {
        folder = zyntest::MakeTemporaryFolder("commalocale");
        if (folder.empty()) {
            return;
        }
        const std::string definition = (folder / "comma.def").string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before localedef opens it. U002C is the comma, U002E the full stop.
        std::ofstream(definition) << "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                                     "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\n"
                                     "grouping 3;3\nEND LC_NUMERIC\n";
        const std::string output = (folder / "comma").string();
        // "-c" makes localedef write its output despite warnings, which a definition with only two
        // categories brings about. The output name contains a slash, so the result goes to that
        // path and not into the system's locale folder. The closing nullptr ends the argument
        // list.
        const char* arguments[] = {"localedef",      "-c",           "-i",   definition.c_str(), "-f",
                                   "ANSI_X3.4-1968", output.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Output and error output of localedef go to /dev/null, so its warnings do not mix with
        // the test's report.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        int status = 0;
        const int spawned =
            posix_spawnp(&child, "localedef", &actions, nullptr, const_cast<char**>(arguments), environ);
        posix_spawn_file_actions_destroy(&actions);
        // Waiting is needed because the locale must be complete before setlocale looks for it. The
        // exit status is not tested; if localedef wrote nothing usable, the setlocale call at the
        // end returns null instead.
        if (spawned != 0 || waitpid(child, &status, 0) != child) {
            return;
        }
        // The old value is copied into oldPath before setenv runs, since setenv may invalidate the
        // pointer that getenv returned.
        const char* previousPath = std::getenv("LOCPATH");
        hadPath = previousPath != nullptr;
        if (hadPath) {
            oldPath = previousPath;
        }
        // Must come before setlocale: the C library searches this folder for a locale called
        // "comma", the name of localedef's output.
        setenv("LOCPATH", folder.c_str(), 1);
        // With a null name setlocale only reports the current locale. Its string may be
        // overwritten by the next call, hence the copy.
        oldLocale = std::setlocale(LC_NUMERIC, nullptr);
        active = std::setlocale(LC_NUMERIC, "comma") != nullptr;
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, oldLocale.c_str());
        if (hadPath) {
            setenv("LOCPATH", oldPath.c_str(), 1);
        } else {
            unsetenv("LOCPATH");
        }
        // The overload with an error code keeps a failed removal from throwing a filesystem error
        // out of the destructor.
        std::error_code ignored;
        if (!folder.empty()) {
            std::filesystem::remove_all(folder, ignored);
        }
    }
    // True only once setlocale has accepted the comma locale. A test has to look at it before
    // relying on the comma.
    bool active = false;

private:
    std::filesystem::path folder;
    std::string oldLocale;
    std::string oldPath;
    // Tells an unset LOCPATH from an empty one, which oldPath alone cannot do.
    bool hadPath = false;
};

// Comparing with "" puts the first difference, with its format and value, into the failure
// message.
TEST(NumberTextPrint, MatchesPrintfInTheCLocale) {
    EXPECT_EQ(FirstPrintDifference(), "");
}

// Expectations written out by hand, so they hold independently of what the platform's snprintf
// prints.
TEST(NumberTextPrint, LiteralBytes) {
    EXPECT_EQ(Printed(PrintFixed, -0.0, 6), "-0.000000");
    EXPECT_EQ(Printed(PrintFixed, 0.0000005, 6), "0.000000"); // ties to even on the exact binary value
    // The double nearest to 123456.7890125 lies just below it, so this is no tie and the last
    // decimal stays 2.
    EXPECT_EQ(Printed(PrintFixed, 123456.7890125, 6), "123456.789012");
    // 2.5 is exact in binary, a true tie, and goes to the even neighbour 2 and not to 3.
    EXPECT_EQ(Printed(PrintFixed, 2.5, 0), "2");
    // The general form uses an exponent when the decimal exponent is below -4 or not below the
    // precision. With precision 6, 1e20 has exponent 20 and gets one, 100000 has 5 and stays
    // fixed; 1e-5 gets one, while 0.0001 with exponent -4 stays fixed.
    EXPECT_EQ(Printed(PrintGeneral, 1e20, 6), "1e+20");
    EXPECT_EQ(Printed(PrintGeneral, 100000.0, 6), "100000");
    EXPECT_EQ(Printed(PrintGeneral, 1e-5, 6), "1e-05");
    EXPECT_EQ(Printed(PrintGeneral, 0.0001, 6), "0.0001");
    EXPECT_EQ(Printed(PrintExponent, 1.0, 2), "1.00e+00");
    EXPECT_EQ(Printed(PrintFixed, std::numeric_limits<double>::infinity(), 6), "inf");
    EXPECT_EQ(Printed(PrintFixed, -std::numeric_limits<double>::quiet_NaN(), 6), "-nan");
}

TEST(NumberTextPrint, LongestTextsFit) {
    // The widest fixed text at the most decimals, and a request beyond the most decimals, stay in the buffer.
    std::vector<char> text(NumberTextSize + 16, '#');
    char* end = PrintFixed(text.data(), -DBL_MAX, NumberTextMaxDecimals);
    EXPECT_EQ(std::string(text.data(), end), CPrintf("%.64f", -DBL_MAX));
    end = PrintFixed(text.data(), -DBL_MAX, 1000);
    EXPECT_LE(end - text.data(), static_cast<std::ptrdiff_t>(NumberTextSize));
    // The buffer was filled with '#' and has 16 bytes to spare, so a printer that runs past
    // NumberTextSize changes this byte inside the vector.
    EXPECT_EQ(text[NumberTextSize], '#');
}

// INT64_MIN is the value whose negation does not fit in 64 bits. A width pads with spaces on the
// left, counts the minus sign and never shortens: -1 in width 3 is " -1", and 1000 in width 3
// keeps its four digits.
TEST(NumberTextPrint, Integers) {
    const struct {
        std::int64_t value;
        int width;
        const char* text;
    } cases[] = {
        {0, -1, "0"},
        {-7, -1, "-7"},
        {INT64_MAX, -1, "9223372036854775807"},
        {INT64_MIN, -1, "-9223372036854775808"},
        {8, 3, "  8"},
        {70, 3, " 70"},
        {-1, 3, " -1"},
        {1000, 3, "1000"},
        {5, 0, "5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IntegerText(c.value, c.width), c.text) << c.value << " width " << c.width;
    }
}

TEST(NumberTextPrint, SameBytesUnderADecimalCommaLocale) {
    CommaLocale comma;
    if (!comma.active) {
        GTEST_SKIP() << "no decimal-comma locale could be made with localedef";
    }
    char check[32];
    std::snprintf(check, sizeof check, "%.1f", 1.5);
    // Without this proof that the C library now prints a comma, the checks below could pass while
    // testing nothing new.
    ASSERT_STREQ(check, "1,5"); // the process locale is in force
    EXPECT_EQ(Printed(PrintFixed, 123456.7890125, 6), "123456.789012");
    EXPECT_EQ(FirstPrintDifference(), "");
    double value = 0.0;
    const char text[] = "1.5";
    // A scan that followed the process locale would stop at the point, having read just "1".
    EXPECT_EQ(ScanReal(text, text + 3, value), text + 3);
    EXPECT_EQ(value, 1.5);
    // Hexadecimal has a radix point too: 1.5 times 2 to the power 1 is 3.
    const char hex[] = "0x1.8p1";
    EXPECT_EQ(ScanReal(hex, hex + 7, value), hex + 7);
    EXPECT_EQ(value, 3.0);
}

// strtod in the "C" locale on a zero-terminated copy.
struct StrtodResult {
    double value;
    // Bytes consumed, leading white space included; 0 when the text holds no number.
    std::ptrdiff_t length;
    // Set for overflow and for underflow, the latter possibly with a nonzero denormal result, so
    // ScansAsStrtod does not demand a range error for each of these.
    bool range;
};

StrtodResult CStrtod(const std::string& text) {
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise be taken for this text's.
    errno = 0;
    const double value = strtod_l(text.c_str(), &end, CLocaleObject());
    return {value, end - text.c_str(), errno == ERANGE};
}

// Compares bytes, so that 0.0 and -0.0 differ, which == would not show. NaNs need only agree in
// sign; their payload is not compared.
bool SameDouble(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    }
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Scans text with ScanReal (over a range that is not zero-terminated) and compares with strtod.
::testing::AssertionResult ScansAsStrtod(const std::string& text) {
    const StrtodResult expected = CStrtod(text);
    // A digit after the range must not be read.
    std::string padded = text + "7";
    // Starts at a value other than strtod's 0 for a text without a number, so a scan that leaves
    // it unwritten is noticed.
    double value = -1.0;
    bool range = false;
    const char* end = ScanReal(padded.data(), padded.data() + text.size(), value, &range);
    if (end - padded.data() != expected.length || !SameDouble(value, expected.value)) {
        return ::testing::AssertionFailure()
               << "\"" << text << "\": read " << (end - padded.data()) << " bytes as " << value << ", strtod "
               << expected.length << " as " << expected.value;
    }
    const double magnitude = std::fabs(expected.value);
    // A range error is required only when the result became infinite or zero. For a denormal such
    // as 1e-310 strtod may report one, and ScanReal may answer either way.
    if (expected.range && (std::isinf(magnitude) || magnitude == 0.0) && !range) {
        return ::testing::AssertionFailure() << "\"" << text << "\": no range error";
    }
    if (!expected.range && range) {
        return ::testing::AssertionFailure() << "\"" << text << "\": a range error strtod does not report";
    }
    return ::testing::AssertionSuccess();
}

TEST(NumberTextScan, RealsAsStrtod) {
    const std::string long800(800, '3');
    // Many of these begin like a longer number and must fall back to the part that is complete:
    // "1e+" reads as "1", "0x" as "0", "infinit" as "inf" and "nan(" as "nan".
    const char* cases[] = {
        "",
        " ",
        "  1.5x",
        "+1",
        "-1",
        "+-1",
        "--1",
        "-+1",
        "-",
        "+",
        ".",
        "-.",
        ".5",
        "5.",
        "-.5e1",
        "1e",
        "1e+",
        "1e+5",
        "1E-5",
        "1e400",
        "-1e400",
        "1e-400",
        "-1e-400",
        "1e-310",
        "4.9406564584124654e-324",
        "2.4703282292062327e-324",
        "0x1.8p1",
        "0X1P-2",
        "0x",
        "-0x",
        "0xg",
        "-0x10",
        "+0x1p",
        "0x1p+",
        "0x1p99999",
        "0x1p-99999",
        "0x.8",
        "0x.",
        "0x1.fffffffffffff8p1023",
        "inf",
        "-INF",
        "+Infinity",
        "infinit",
        "in",
        "nan",
        "-NaN",
        "NaN(123)",
        "nan(",
        "nan(a_1)",
        "nanx",
        "0e0",
        "-0",
        "-0.0e-5",
        "0.000000000000000000000000001e30",
        "1,5",
        "\t\n\v\f\r 7",
        "1.5e3.2",
        "00012",
        "1_000",
        "123456.7890125",
        "9007199254740993",
        "1e-7",
        "0.0000005",
        "1e20",
        "179769313486231580793728971405303415079934132710037826936173778980444968292764750946"
        "649017977587207096330286416692887910946555547851940402630657488671505820681908902000"
        "708383676273854845817711531764475730270069855571366959622842914819860834936475292719"
        "0749171.0"};
    for (const char* text : cases) {
        EXPECT_TRUE(ScansAsStrtod(text));
    }
    // 800 digits are far more than a double can hold, and the three forms differ in outcome: the
    // plain integer overflows, the fraction is an ordinary small number, and the hexadecimal one,
    // near 2^3198 before its exponent, comes down to a finite value near 2^198.
    EXPECT_TRUE(ScansAsStrtod(long800));
    EXPECT_TRUE(ScansAsStrtod("0." + long800 + "e-5"));
    EXPECT_TRUE(ScansAsStrtod("0x" + long800 + "p-3000"));
}

TEST(NumberTextScan, RandomTextsAsStrtod) {
    std::mt19937 random(7);
    // Made up of characters from number syntax, so that short random strings often come close to a
    // valid number.
    const char alphabet[] = "0123456789.eE+-xXpPainfAN( )\t";
    int failures = 0;
    for (int i = 0; i < 60000 && failures < 5; ++i) {
        std::string text;
        const int length = static_cast<int>(random() % 14);
        for (int k = 0; k < length; ++k) {
            // The subtraction leaves out the array's terminating zero, which would end strtod's
            // text early.
            text.push_back(alphabet[random() % (sizeof alphabet - 1)]);
        }
        if (!ScansAsStrtod(text)) {
            // The scan is repeated only to get at its message. The loop ends after five failures
            // to keep the report readable.
            ADD_FAILURE() << ScansAsStrtod(text).message();
            ++failures;
        }
    }
}

// Plain decimals, read by one exact division when they have at most 19 digits and a fraction of at most 22:
// the limits of that path and random decimals of every length, against strtod.
TEST(NumberTextScan, PlainDecimalsAsStrtod) {
    // 1234567890123456789 has 19 digits and the next entry 20. 9007199254740993 is 2^53 + 1,
    // halfway between two doubles, and rounds to the even 9007199254740992; 4503599627370497.5 is
    // likewise a tie and rounds to 4503599627370498.
    const char* cases[] = {"0",
                           "-0",
                           "0.",
                           "-0.000",
                           "7",
                           "3.",
                           "0.1",
                           "0.3",
                           "-2.675",
                           "9007199254740992",
                           "9007199254740993",
                           "9007199254740991.5",
                           "900719925474099.3",
                           "1234567890123456789",
                           "12345678901234567890",
                           "0.1234567890123456789",
                           "0.0000000000000000000001",
                           "0.00000000000000000000001",
                           "1.0000000000000000000000",
                           "00000000000000000001.5",
                           "1.5e3",
                           "1.5E-3",
                           "2.5e",
                           "1.5x",
                           "12.5.5",
                           "4503599627370497.5",
                           "0.30000000000000004",
                           "123456.7890125"};
    for (const char* text : cases) {
        EXPECT_TRUE(ScansAsStrtod(text));
    }
    std::mt19937 random(11);
    int failures = 0;
    for (int i = 0; i < 100000 && failures < 5; ++i) {
        std::string text = random() % 4 == 0 ? "-" : "";
        const int digits = 1 + static_cast<int>(random() % 24);
        // A point of 0 puts it before the first digit, as in ".25".
        const int point = static_cast<int>(random() % (digits + 2)) - 1; // -1: none
        for (int k = 0; k < digits; ++k) {
            if (k == point) {
                text.push_back('.');
            }
            text.push_back(static_cast<char>('0' + random() % 10));
        }
        if (!ScansAsStrtod(text)) {
            ADD_FAILURE() << ScansAsStrtod(text).message();
            ++failures;
        }
    }
}

// Decimals with a run of text after them in the same range, as numbers stand in a line: every count of
// integer and fraction digits up to 24 each, followed by each byte value and then more text, against strtod
// on the same text; and lines of printed values read from each value's start.
TEST(NumberTextScan, DecimalsInsideLongerTextsAsStrtod) {
    std::mt19937 random(23);
    int failures = 0;
    // After five failures this stops comparing, though the loops around it still run through.
    auto check = [&](const std::string& text) {
        if (failures < 5 && !ScansAsStrtod(text)) {
            ADD_FAILURE() << ScansAsStrtod(text).message();
            ++failures;
        }
    };
    auto digitsOf = [&](int n) {
        std::string run;
        for (int k = 0; k < n; ++k) {
            run.push_back(static_cast<char>('0' + random() % 10));
        }
        return run;
    };
    for (int whole = 0; whole <= 24; ++whole) {
        // -1 leaves out the point altogether, while 0 gives a bare point with no digits after it.
        for (int fraction = -1; fraction <= 24; ++fraction) {
            // Starts at 1 because a zero byte would end the text for strtod but not for ScanReal's
            // range.
            for (int byte = 1; byte < 256; ++byte) {
                std::string text = (byte % 3 == 0 ? "-" : "") + digitsOf(whole);
                if (fraction >= 0) {
                    text += "." + digitsOf(fraction);
                }
                text.push_back(static_cast<char>(byte));
                // The byte may carry the number on instead of ending it. Two whole digits, no
                // fraction and byte 46, the point, give something like "12.123456789 -0.5", where
                // the number runs up to the space. The expectation comes from strtod on the whole
                // text, so such cases need no special treatment.
                text += byte % 2 == 0 ? "123456789 -0.5" : "  x";
                check(text);
            }
        }
    }
    // Printed frame values one after the other, each read from its start to the end of the line.
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        for (int k = 0; k < 6; ++k) {
            char number[NumberTextSize];
            // A signed 32-bit value divided by a power of two up to 2^39, which gives both large
            // numbers and small fractions.
            const double value =
                std::ldexp(static_cast<double>(random()) - 2147483648.0, -static_cast<int>(random() % 40));
            line.append(number, PrintGeneral(number, value, 6));
            line.push_back(' ');
        }
        // The line ends in a space, so find always succeeds, and after the last number at becomes
        // line.size() and ends the loop.
        for (std::size_t at = 0; at < line.size(); at = line.find(' ', at) + 1) {
            check(line.substr(at));
        }
    }
}

// 17 significant digits are enough to tell any two doubles apart, so reading the text back must
// restore the same bits. For NaN it is enough that a NaN comes back, whatever its sign.
TEST(NumberTextScan, PrintedNumbersReadBack) {
    std::mt19937_64 random(11);
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bits = random();
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        char text[NumberTextSize];
        char* end = PrintGeneral(text, value, 17);
        double back = 0.0;
        ASSERT_EQ(ScanReal(text, end, back), end);
        ASSERT_TRUE(SameDouble(back, value) || (std::isnan(value) && std::isnan(back)))
            << std::string(text, end);
        ASSERT_TRUE(ScansAsStrtod(std::string(text, end)));
    }
}

::testing::AssertionResult ScansAsStrtoll(const std::string& text) {
    char* stop = nullptr;
    // Cleared for the same reason as in CStrtod, and read right after the call, before anything
    // else can change errno.
    errno = 0;
    const long long expected = strtoll_l(text.c_str(), &stop, 10, CLocaleObject());
    const bool expectedRange = errno == ERANGE;
    std::string padded = text + "7";
    std::int64_t value = -1;
    bool range = false;
    const char* end = ScanInteger(padded.data(), padded.data() + text.size(), value, &range);
    // Stricter than for reals: the range flag must agree both ways. On overflow strtoll returns
    // the nearest limit, so ScanInteger has to store INT64_MAX or INT64_MIN there and still
    // consume all the digits.
    if (end - padded.data() != stop - text.c_str() || value != expected || range != expectedRange) {
        return ::testing::AssertionFailure()
               << "\"" << text << "\": read " << (end - padded.data()) << " bytes as " << value
               << ", strtoll " << (stop - text.c_str()) << " as " << expected;
    }
    return ::testing::AssertionSuccess();
}

TEST(NumberTextScan, IntegersAsStrtoll) {
    // The limits of 64 bits and the first values beyond them. 18446744073709551616 is 2^64, which
    // a 64-bit sum would wrap round to 0. "0x10" reads as "0", since the base is 10.
    const char* cases[] = {"",
                           "-",
                           "+",
                           "+-1",
                           " 12",
                           "\t-12x",
                           "007",
                           "9223372036854775807",
                           "9223372036854775808",
                           "-9223372036854775808",
                           "-9223372036854775809",
                           "18446744073709551616",
                           "99999999999999999999999999",
                           "-99999999999999999999999",
                           "1.5",
                           "0x10",
                           "+0",
                           "-0",
                           "1e5"};
    for (const char* text : cases) {
        EXPECT_TRUE(ScansAsStrtoll(text));
    }
    std::mt19937 random(5);
    const char alphabet[] = "0123456789+- x";
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const int length = static_cast<int>(random() % 24);
        for (int k = 0; k < length; ++k) {
            text.push_back(alphabet[random() % (sizeof alphabet - 1)]);
        }
        // Unlike the loops over reals, this one stops at the first failure.
        ASSERT_TRUE(ScansAsStrtoll(text));
    }
}

} // namespace

namespace {

// A number of 300 characters that ScanReal hands to strtod on a heap copy: hexadecimal, or out of range.
struct LongNumberRow {
    const char* name;
    std::string text;
};

// 3 + 296 + 3 = 302 characters.
std::string LongHex() {
    return "0x1" + std::string(296, '0') + "p-8";
}

// 1 + 290 + 6 = 297 characters; the exponent puts the value far beyond DBL_MAX.
std::string LongOutOfRange() {
    return "-" + std::string(290, '9') + "e99999";
}

} // namespace

// Each long number scanned with every allocation refused in turn, alone and with every later one, in a
// child: no exception leaves ScanReal; it answers the number as with memory, or no number (the text's first
// character, value 0, not out of range) with the refusal noted.
TEST(NumberText, ScanRealOfALongNumberAnswersAShortageWithNoNumber) {
    const LongNumberRow rows[] = {{"hexadecimal", LongHex()}, {"out of range", LongOutOfRange()}};
    for (const LongNumberRow& row : rows) {
        SCOPED_TRACE(row.name);
        const char* first = row.text.data();
        const char* last = first + row.text.size();
        double whole = 0.0;
        bool wholeRange = false;
        const char* wholeEnd = ScanReal(first, last, whole, &wholeRange);
        // With memory at hand the whole text is one number, so an end at first further down can
        // only come from the refusal.
        ASSERT_EQ(wholeEnd, last);
        // The refusals are armed inside the child, away from the test process. The child reports
        // through its return code, which is explained at the final expectation.
        const int status = zyn::zyntest::RunInChild([&] {
            for (const bool everyLater : {false, true}) {
                // The copy is the scan's one allocation.
                zyn::zyntest::ArmHeapRefusal(zyn::zyntest::HeapAny, 1, everyLater);
                const std::uint64_t before = MemoryRefusalCount();
                // Both results start at the opposite of what is expected, so a scan that returns
                // without writing them is caught.
                double value = 1.0;
                bool outOfRange = true;
                const char* end = nullptr;
                try {
                    end = ScanReal(first, last, value, &outOfRange);
                } catch (...) {
                    // Disarmed before returning, so that the child's way out does not meet refused
                    // allocations.
                    zyn::zyntest::DisarmHeapRefusal();
                    return 3;
                }
                const long long calls = zyn::zyntest::DisarmHeapRefusal();
                // No allocation was attempted, so nothing was refused and the answer would prove
                // nothing about a shortage.
                if (calls == 0) {
                    return 6;
                }
                const bool noted = MemoryRefusalCount() != before;
                if (!(end == first && value == 0.0 && !outOfRange && noted)) {
                    return 4;
                }
            }
            return 0;
        });
        EXPECT_EQ(status, 0) << "3: an exception left, 4: another answer than no number with the refusal "
                                "noted, 6: no allocation to refuse";
    }
}
