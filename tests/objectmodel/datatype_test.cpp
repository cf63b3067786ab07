// Tests of the animation data types: the table of 42 types and its lookups, component names, brace-list
// parsing, text output with the configured display decimals, comparison and the value-type map.
#include "common/decimalcommalocale.h"
#include "objectmodel/datatype.h"

#include "foundation/inifile.h"
#include "foundation/time.h"
#include "objectmodel/property.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// One expected row per type. valueSize is in bytes, eight for each double, so three components
// make 24. Time is the exception with eight bytes but no components. The leading rows must stay in
// the order of NStandardDataType, because the first test uses its values as indices into the
// table.
struct TableRow {
    const char* name;
    const char* base;
    int valueSize;
    int componentCount;
};

// Every type of the system with its base kind and layout.
const TableRow table[] = {
    {"Number", "Number", 8, 1},
    {"Time", "Time", 8, 0},
    {"Vector", "Vector", 24, 3},
    {"Vector4", "Vector4", 32, 4},
    {"Matrix", "Matrix", 128, 16},
    {"Real", "Number", 8, 1},
    {"Integer", "Number", 8, 1},
    {"Action", "Number", 8, 1},
    {"Intensity", "Number", 8, 1},
    {"Cone angle", "Number", 8, 1},
    {"Fog", "Number", 8, 1},
    {"Shape", "Number", 8, 1},
    {"FieldOfView", "Number", 8, 1},
    {"Roll", "Number", 8, 1},
    {"Camera Index", "Number", 8, 1},
    {"TimeWarp", "Number", 8, 1},
    {"Visibility", "Number", 8, 1},
    {"Bool", "Number", 8, 1},
    {"Enum", "Number", 8, 1},
    {"Color", "Vector", 24, 3},
    {"ColorAndAlpha", "Vector4", 32, 4},
    {"Translation UV", "Vector", 24, 3},
    {"Scaling UV", "Vector", 24, 3},
    {"HSB", "Vector", 24, 3},
    {"Translation", "Vector", 24, 3},
    {"Scaling", "Vector", 24, 3},
    {"Rotation", "Vector", 24, 3},
    {"Lcl Translation", "Vector", 24, 3},
    {"Lcl Scaling", "Vector", 24, 3},
    {"Lcl Rotation", "Vector", 24, 3},
    {"Matrix Translation", "Matrix", 128, 16},
    {"Matrix Scaling", "Matrix", 128, 16},
    {"Matrix Rotation", "Matrix", 128, 16},
    {"Matrix Transformation", "Matrix", 128, 16},
    {"Orientation", "Vector", 24, 3},
    {"Look at", "Vector", 24, 3},
    {"Quaternion", "Vector4", 32, 4},
    {"Lcl Quaternion", "Vector4", 32, 4},
    {"Occlusion", "Number", 8, 1},
    {"Weight", "Number", 8, 1},
    {"IK Reach Translation", "Number", 8, 1},
    {"IK Reach Rotation", "Number", 8, 1},
};

// EXPECT is used because a fatal ASSERT can't stand in a function that returns a value. A missing
// type is reported by name and null is still returned, so a caller that wants to stop cleanly has
// to assert on the result itself.
NDataType* Type(const char* name) {
    NDataType* type = FindDataType(name);
    EXPECT_NE(type, nullptr) << name;
    return type;
}

// The length handed to ToText includes the terminator, and the buffer has one character more than
// that. Filling it with '#' instead of zeros keeps an untouched buffer from passing as an empty
// text.
std::string Text(const NDataType* type, const void* value, int length = 1000) {
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '#');
    EXPECT_TRUE(type->ToText(buffer.data(), length, value));
    return buffer.data();
}

// Sets an environment variable for a scope and restores the previous value.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name(name) {
        // The old value is copied into a string before setenv runs, since the pointer from getenv
        // may not survive the change.
        if (const char* old = std::getenv(name)) {
            previous = old;
        }
        setenv(name, value, 1);
    }
    // A variable that was absent before is removed, not set to an empty text, because code that
    // tests getenv for null tells the two apart.
    ~ScopedVariable() {
        if (previous) {
            setenv(name.c_str(), previous->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    // A copy would restore the variable a second time, at the end of its own life.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name;
    std::optional<std::string> previous;
};

// Points the settings folder at a fresh temporary folder and forgets the display decimals read, before and
// after each test.
class DataTypeSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "zyn-datatype-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the folder name is taken from pattern
        // after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        settings.emplace("ZYN_SETTINGS_DIR", folder.c_str());
        // The decimals are cached after the first read. Without this reset a value read by an
        // earlier test would hide the new folder's settings.
        ResetDisplayDecimals();
    }
    void TearDown() override {
        // The variable goes back first, so nothing points at the folder once it is deleted. The
        // reset comes last and makes the next reader look the decimals up afresh instead of
        // keeping this test's value.
        settings.reset();
        std::filesystem::remove_all(folder);
        ResetDisplayDecimals();
    }

    // Writes the file's bytes: a hand-edited line such as "Decimal =  4 ; four" is one that WriteValue
    // refuses, as its value would not read back as written.
    void SetDecimals(const char* text) {
        // The stream is a temporary that is closed at the end of this statement, so the text is on
        // file before the reset allows a new read.
        std::ofstream(NIniFile("@Application.txt").GetPath().Buffer())
            << "[NumericField]\nDecimal = " << text << "\n";
        ResetDisplayDecimals();
    }

    std::filesystem::path folder;
    // Held as an optional so that TearDown can end the override at a chosen point, ahead of the
    // other steps, instead of when the fixture is destroyed.
    std::optional<ScopedVariable> settings;
};

} // namespace

TEST(NDataTypeTest, TableAnswersEveryNameWithItsLayoutAndBaseKind) {
    for (const TableRow& row : table) {
        SCOPED_TRACE(row.name);
        NDataType* type = Type(row.name);
        ASSERT_NE(type, nullptr);
        EXPECT_STREQ(type->GetName(), row.name);
        EXPECT_EQ(type->GetValueSize(), row.valueSize);
        EXPECT_EQ(type->GetComponentCount(), row.componentCount);
        ASSERT_NE(type->GetBaseType(), nullptr);
        EXPECT_STREQ(type->GetBaseType()->GetName(), row.base);
        // Base kinds are their own base.
        EXPECT_EQ(type->GetBaseType()->GetBaseType(), type->GetBaseType());
    }
    EXPECT_EQ(GetDataTypeCount(), 42);
    // Ties the enum to the table: value i must be the type named in row i. The count itself is one
    // past the last value and answers null.
    for (int i = 0; i < StandardDataTypeCount; ++i) {
        EXPECT_EQ(GetStandardDataType(static_cast<NStandardDataType>(i)), FindDataType(table[i].name));
    }
    EXPECT_EQ(GetStandardDataType(StandardDataTypeCount), nullptr);
}

TEST(NDataTypeTest, LookupIgnoresCaseAndTriggerAnswersAction) {
    EXPECT_EQ(FindDataType("lcl translation"), FindDataType("Lcl Translation"));
    EXPECT_EQ(FindDataType("MATRIX ROTATION"), FindDataType("Matrix Rotation"));
    // "Trigger" is a second name for Action and, unlike the types' own names, must match in case:
    // "trigger" finds nothing. Blanks aren't trimmed either, so a trailing space makes a known
    // name unknown.
    EXPECT_EQ(FindDataType("Trigger"), FindDataType("Action"));
    EXPECT_EQ(FindDataType("trigger"), nullptr);
    EXPECT_EQ(FindDataType("Lcl Translation "), nullptr);
    EXPECT_EQ(FindDataType("Unidentified"), nullptr);
    EXPECT_EQ(FindDataType(""), nullptr);
    EXPECT_EQ(FindDataType(nullptr), nullptr);
}

TEST(NDataTypeTest, TypesByIndexComeInNameOrder) {
    const int count = GetDataTypeCount();
    ASSERT_EQ(count, 42);
    // Neighbours must be strictly ascending, which also rules out two names that differ just in
    // case. This order isn't that of the standard types, so an index from one can't be used with
    // the other.
    for (int i = 1; i < count; ++i) {
        EXPECT_LT(strcasecmp(GetDataTypeAt(i - 1)->GetName(), GetDataTypeAt(i)->GetName()), 0) << i;
    }
    EXPECT_EQ(GetDataTypeAt(-1), nullptr);
    EXPECT_EQ(GetDataTypeAt(count), nullptr);
}

TEST(NDataTypeTest, ComponentNames) {
    struct Case {
        const char* type;
        int index;
        const char* name;
    };
    // Two different answers mean no name. Types that name their components give "?" outside the
    // named range, and Time gives it for each index tried, while numbers and matrices give null,
    // so callers must handle both. The named range can be shorter than the layout: "Translation
    // UV" has three components but names just U and V.
    const Case cases[] = {
        {"Vector", 0, "x"},
        {"Vector", 2, "z"},
        {"Vector", 3, "?"},
        {"Vector", -1, "?"},
        {"Vector4", 3, "w"},
        {"Vector4", 4, "?"},
        {"Color", 0, "r"},
        {"Color", 2, "b"},
        {"Color", 3, "?"},
        {"ColorAndAlpha", 3, "a"},
        {"HSB", 1, "S"},
        {"Translation UV", 0, "U"},
        {"Translation UV", 1, "V"},
        {"Translation UV", 2, "?"},
        {"Scaling UV", 2, "?"},
        {"Lcl Rotation", 1, "y"},
        {"Quaternion", 3, "w"},
        {"Time", 0, "?"},
        {"Time", 7, "?"},
        {"Number", 0, nullptr},
        {"Bool", 0, nullptr},
        {"Matrix", 0, nullptr},
        {"Matrix Rotation", 5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.index));
        const char* name = Type(c.type)->GetComponentName(c.index);
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr);
        } else {
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name, c.name);
        }
    }
}

TEST(NDataTypeTest, BraceListParsing) {
    struct Case {
        const char* type;
        const char* text;
        bool accepted;
        std::vector<double> stored;
    };
    // Components are stored as they are read, so a refused text may leave the value partly
    // overwritten. "{1,,3}" stores 1, reads the empty second place as 0 and stops, leaving the
    // third at 9. "{1,2}" stores both numbers before it finds the closing brace where a comma was
    // due. Blanks may precede a number but not a comma, so "{1 ,2,3}" stops after the 1.
    const Case cases[] = {
        {"Vector", "{1,2,3}", true, {1, 2, 3}},
        {"Vector", "{1, 2,3}", true, {1, 2, 3}},
        {"Vector", "{ -1.5,2e2,0x10}", true, {-1.5, 200, 16}},
        {"Vector", "{1 ,2,3}", false, {1, 9, 9}},
        {"Vector", "{1,2}", false, {1, 2, 9}},
        {"Vector", "{1,2,3,4}", false, {1, 2, 3}},
        {"Vector", "{1,2,3", false, {1, 2, 3}},
        {"Vector", "1,2,3}", false, {9, 9, 9}},
        {"Vector", "{1,,3}", false, {1, 0, 9}},
        {"Vector", "{}", false, {0, 9, 9}},
        {"Vector", "", false, {9, 9, 9}},
        {"Vector4", "{1,2,3,4}", true, {1, 2, 3, 4}},
        {"Vector4", "{1,2,3}", false, {1, 2, 3, 9}},
        {"Color", "{0.5,0.25,1}", true, {0.5, 0.25, 1}},
        {"Matrix",
         "{1,0,0,0,0,1,0,0,0,0,1,0,5,6,7,1}",
         true,
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " '" + c.text + "'");
        NDataType* type = Type(c.type);
        // Sixteen places are enough for a matrix, the largest type here. The 9 marks components
        // that the parser didn't touch.
        std::vector<double> value(16, 9.0);
        EXPECT_EQ(type->FromText(c.text, value.data()), c.accepted);
        for (std::size_t i = 0; i < c.stored.size(); ++i) {
            EXPECT_EQ(value[i], c.stored[i]) << "component " << i;
        }
    }
    std::vector<double> value(3, 9.0);
    EXPECT_FALSE(Type("Vector")->FromText(nullptr, value.data()));
}

TEST(NDataTypeTest, NumberAndTimeParsing) {
    double number = 9.0;
    // Leading blanks are skipped and reading stops at the first character that can't belong to the
    // number: "2.5e1" gives 25 and "xyz" is ignored.
    EXPECT_TRUE(Type("Number")->FromText("  2.5e1xyz", &number));
    EXPECT_EQ(number, 25.0);
    // A number text that holds no number reads as 0 and is still accepted.
    EXPECT_TRUE(Type("Real")->FromText("abc", &number));
    EXPECT_EQ(number, 0.0);

    NTime time(5);
    // A bare number is a count of frames, so "12" must equal the time set with 12 in the frame
    // place.
    EXPECT_TRUE(Type("Time")->FromText("12", &time));
    NTime twelveFrames;
    twelveFrames.SetTime(0, 0, 0, 12);
    EXPECT_EQ(time, twelveFrames);
    // An unreadable time text leaves the time as it was but is accepted.
    EXPECT_TRUE(Type("Time")->FromText("abc", &time));
    EXPECT_EQ(time, twelveFrames);
}

TEST(NDataTypeTest, SetZeroClearsEveryComponent) {
    for (const TableRow& row : table) {
        SCOPED_TRACE(row.name);
        NDataType* type = Type(row.name);
        std::vector<double> value(16, 7.0);
        EXPECT_TRUE(type->SetZero(value.data()));
        // Time reports no components but still holds one eight-byte value, so one place is
        // expected to be cleared. The places after the type's own must keep their 7, which catches
        // a write past the end.
        const int cleared = row.componentCount == 0 ? 1 : row.componentCount;
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(value[static_cast<std::size_t>(i)], i < cleared ? 0.0 : 7.0) << i;
        }
    }
}

TEST_F(DataTypeSettingsTest, ThreeConfiguredDecimalsShapeEveryTextForm) {
    SetDecimals("3");
    EXPECT_EQ(GetDisplayDecimals(), 3);
    // One array serves several types through offsets: the vector of four reads from the start, the
    // rotation from index 4 and the single number from index 5.
    const double values[16] = {1, 2, 3, 4, 0.5, -0.25, 1e6, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(Text(Type("Vector4"), values), "{1.000,2.000,3.000,4.000}");
    // Six characters including the terminator leave five for text, so "{1.000" is cut to "{1.00".
    // Text also expects ToText to return true here, so a cut text isn't reported as a failure.
    EXPECT_EQ(Text(Type("Vector4"), values, 6), "{1.00");
    EXPECT_EQ(Text(Type("Lcl Rotation"), values + 4), "{0.500,-0.250,1000000.000}");
    EXPECT_EQ(Text(Type("Number"), values + 5), "-0.250");
    EXPECT_EQ(Text(Type("Matrix"), values),
              "{1.000,2.000,3.000,4.000,0.500,-0.250,1000000.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,"
              "0.000,1.000}");
    // Length 1 leaves room for the terminator only.
    EXPECT_EQ(Text(Type("Number"), values, 1), "");
}

TEST_F(DataTypeSettingsTest, DisplayDecimalsDefaultToTwoAndAreClamped) {
    struct Case {
        const char* text;
        int decimals;
        const char* number;
    };
    // The default of 2 applies when there is no file. A value that is there but isn't a number,
    // such as "abc", counts as 0. Others are held to 0 through 17: 40 and the number too large for
    // an integer both become 17, and -3 becomes 0. Text after the number is ignored, so " 4 ;
    // four" gives 4.
    const Case cases[] = {
        {nullptr, 2, "0.13"},
        {"0", 0, "0"},
        {"17", 17, "0.12509999999999999"},
        {"40", 17, "0.12509999999999999"},
        {"99999999999999999999", 17, "0.12509999999999999"},
        {"-3", 0, "0"},
        {"abc", 0, "0"},
        {" 4 ; four", 4, "0.1251"},
    };
    const double value = 0.1251;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(no file)");
        // Each case starts from an empty folder, so the case without text really has no file. The
        // folder must be made again because opening a file for writing doesn't create its
        // directory.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        ResetDisplayDecimals();
        if (c.text != nullptr) {
            SetDecimals(c.text);
        }
        EXPECT_EQ(GetDisplayDecimals(), c.decimals);
        EXPECT_EQ(Text(Type("Number"), &value), c.number);
    }
}

TEST_F(DataTypeSettingsTest, DecimalsAreReadOnceUntilReset) {
    SetDecimals("1");
    EXPECT_EQ(GetDisplayDecimals(), 1);
    NIniFile file("@Application.txt");
    // Writing the file leaves the cached value alone, so the 1 read before is still answered until
    // the reset.
    ASSERT_TRUE(file.WriteValue("NumericField", "Decimal", "5"));
    EXPECT_EQ(GetDisplayDecimals(), 1);
    ResetDisplayDecimals();
    EXPECT_EQ(GetDisplayDecimals(), 5);
}

TEST_F(DataTypeSettingsTest, TextFormsRoundTrip) {
    SetDecimals("4");
    struct Case {
        const char* type;
        std::vector<double> value;
    };
    // Each value is exact both in binary and in four decimals, such as 0.0625, which is 1/16.
    // Printing therefore loses nothing and the comparison below can use a tolerance of 0. A value
    // like 0.1251 with more digits than the setting shows would not come back unchanged.
    const Case cases[] = {
        {"Number", {-12.5}},
        {"Intensity", {100.0625}},
        {"Lcl Translation", {1.5, -2.25, 1000}},
        {"Color", {0.5, 0.25, 1}},
        {"ColorAndAlpha", {0.5, 0.25, 1, 0.0625}},
        {"Quaternion", {0, 0, 0.5, -1}},
        {"Matrix Transformation", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5.5, -6.25, 7, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        NDataType* type = Type(c.type);
        std::string printed = Text(type, c.value.data());
        std::vector<double> parsed(16, 9.0);
        EXPECT_TRUE(type->FromText(printed.c_str(), parsed.data()));
        EXPECT_TRUE(type->Compare(c.value.data(), parsed.data(), 0.0)) << printed;
        EXPECT_EQ(Text(type, parsed.data()), printed);
    }

    NTime time;
    // One minute, two seconds and three frames print as a plain frame count: 62 seconds at 30
    // frames are 1860, plus 3 gives 1863. A different default frame rate would change this text.
    time.SetTime(0, 1, 2, 3);
    std::string printed = Text(Type("Time"), &time);
    EXPECT_EQ(printed, "1863");
    NTime parsed;
    EXPECT_TRUE(Type("Time")->FromText(printed.c_str(), &parsed));
    EXPECT_TRUE(Type("Time")->Compare(&time, &parsed, 0.0));
    NTime negative;
    negative.SetTime(0, 0, 0, -42);
    printed = Text(Type("Time"), &negative);
    EXPECT_EQ(printed, "-42");
    EXPECT_TRUE(Type("Time")->FromText(printed.c_str(), &parsed));
    EXPECT_EQ(parsed, negative);
}

TEST_F(DataTypeSettingsTest, TextFormsUseADecimalPointWhateverTheLocale) {
    SetDecimals("2");
    const double vector[3] = {1.5, -2.25, 3};
    std::string text;
    double parsed[3] = {};
    bool accepted = false;
    double number = 0;
    {
        // The locale object lives just for this block, so the results are kept in variables
        // outside it and checked after it has ended. With a decimal comma in force, the C
        // library's own number functions would print "1,50" and stop reading "1.5" at the point,
        // which would break both the text and the list's separators.
        zyntest::DecimalCommaLocale comma;
        if (!comma.IsActive()) {
            GTEST_SKIP() << "no locale with a decimal comma can be had here";
        }
        text = Text(Type("Vector"), vector);
        accepted = Type("Vector")->FromText("{1.5,-2.25,3}", parsed);
        // The return value is left unused because a number text is accepted even when it can't be
        // read; the parsed 0.75 is the real check.
        Type("Number")->FromText("0.75", &number);
    }
    EXPECT_EQ(text, "{1.50,-2.25,3.00}");
    EXPECT_TRUE(accepted);
    EXPECT_EQ(parsed[1], -2.25);
    EXPECT_EQ(number, 0.75);
}

TEST(NDataTypeTest, CompareWithinTolerance) {
    const double zero[3] = {0, 0, 0};
    const double near[3] = {0, 0.001, 0};
    const double nan[3] = {0, std::numeric_limits<double>::quiet_NaN(), 0};
    NDataType* vector = Type("Vector");
    // The tolerance is inclusive: a difference of 0.001 passes at 0.001 and fails at 0.0005.
    EXPECT_TRUE(vector->Compare(zero, near, 0.001));
    EXPECT_FALSE(vector->Compare(zero, near, 0.0005));
    // A NaN counts as equal to 0 even with no tolerance, so Compare can't be relied on to notice
    // one.
    EXPECT_TRUE(vector->Compare(zero, nan, 0.0));
    // Only the type's own components are compared.
    const double zero4[4] = {0, 0, 0, 0};
    const double fourth[4] = {0, 0, 0, 5};
    EXPECT_TRUE(vector->Compare(zero4, fourth, 0.0));
    EXPECT_FALSE(Type("Vector4")->Compare(zero4, fourth, 0.5));

    const double matrixA[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double matrixB[16];
    std::memcpy(matrixB, matrixA, sizeof(matrixB));
    // The difference sits in the last of the sixteen components, so a comparison that stopped
    // early would miss it. At 0.5 it equals the tolerance and passes.
    matrixB[15] = 1.5;
    EXPECT_FALSE(Type("Matrix")->Compare(matrixA, matrixB, 0.1));
    EXPECT_TRUE(Type("Matrix")->Compare(matrixA, matrixB, 0.5));

    // Times compare exactly, whatever the tolerance.
    NTime a(100);
    NTime b(101);
    EXPECT_FALSE(Type("Time")->Compare(&a, &b, 1000.0));
    EXPECT_TRUE(Type("Time")->Compare(&a, &a, 0.0));
}

TEST(NDataTypeTest, ScalarKindAndDiscreteness) {
    for (const TableRow& row : table) {
        SCOPED_TRACE(row.name);
        NDataType* type = Type(row.name);
        // The scalar kind is what a single component is made of, so vectors and matrices answer
        // Number just as plain numbers do. Time alone answers itself.
        const char* scalar = std::strcmp(row.name, "Time") == 0 ? "Time" : "Number";
        EXPECT_STREQ(type->GetScalarKind()->GetName(), scalar);
        // Being discrete is a property of the single type and not of its base kind: these six
        // share the base Number with Real and Intensity, which aren't discrete.
        const bool discrete = std::strcmp(row.name, "Bool") == 0 || std::strcmp(row.name, "Action") == 0 ||
                              std::strcmp(row.name, "Integer") == 0 || std::strcmp(row.name, "Enum") == 0 ||
                              std::strcmp(row.name, "Camera Index") == 0 ||
                              std::strcmp(row.name, "Visibility") == 0;
        EXPECT_EQ(type->IsDiscrete(), discrete);
    }
}

TEST(NDataTypeTest, ValueTypeOfEveryType) {
    struct Case {
        const char* type;
        int valueType;
    };
    // Some types have a value type of their own and the others fall back on their layout. Color
    // maps to ColorRGB, but HSB with the same three components is a plain Vector3D. Visibility and
    // Camera Index map to Double although they are discrete, so the value type doesn't tell
    // whether a type is. Matrices have no counterpart and give Unknown, as null does.
    const Case cases[] = {
        {"Action", ValueTypeAction},
        {"Bool", ValueTypeBool},
        {"Integer", ValueTypeInt},
        {"Color", ValueTypeColorRGB},
        {"ColorAndAlpha", ValueTypeColorRGBA},
        {"Enum", ValueTypeEnum},
        {"Time", ValueTypeTime},
        {"Number", ValueTypeDouble},
        {"Visibility", ValueTypeDouble},
        {"Camera Index", ValueTypeDouble},
        {"Real", ValueTypeDouble},
        {"Vector", ValueTypeVector3D},
        {"Lcl Rotation", ValueTypeVector3D},
        {"HSB", ValueTypeVector3D},
        {"Vector4", ValueTypeVector4D},
        {"Quaternion", ValueTypeVector4D},
        {"Matrix", ValueTypeUnknown},
        {"Matrix Rotation", ValueTypeUnknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DataTypeToValueType(Type(c.type)), c.valueType) << c.type;
    }
    EXPECT_EQ(DataTypeToValueType(nullptr), ValueTypeUnknown);
}

TEST(NDataTypeTest, OwnTypesRegisterAndLeaveOnlyTheirOwnEntries) {
    {
        // Constructing a type enters it in the table and its destructor takes it out, which the
        // inner scope makes visible as 42, 43 and 42 again. The table refers to this very object,
        // so a pointer found by name is good just as long as the type lives.
        NDataType own("Zyn Test Kind");
        EXPECT_EQ(FindDataType("zyn test kind"), &own);
        EXPECT_EQ(GetDataTypeCount(), 43);
        // The root class has no operations and no layout.
        double value = 3.0;
        char buffer[8] = "xyz";
        EXPECT_FALSE(own.SetZero(&value));
        EXPECT_FALSE(own.FromText("1", &value));
        EXPECT_FALSE(own.ToText(buffer, 8, &value));
        EXPECT_EQ(own.GetComponentName(0), nullptr);
        // A type without a layout is its own base, and its scalar kind is still Number, so neither
        // call returns null for it.
        EXPECT_EQ(own.GetBaseType(), &own);
        EXPECT_EQ(own.GetValueSize(), 0);
        EXPECT_STREQ(own.GetScalarKind()->GetName(), "Number");
        EXPECT_FALSE(own.IsDiscrete());
        EXPECT_EQ(DataTypeToValueType(&own), ValueTypeUnknown);
    }
    EXPECT_EQ(FindDataType("Zyn Test Kind"), nullptr);
    EXPECT_EQ(GetDataTypeCount(), 42);

    // A second type under a standard name takes its own entry out when it goes, not the standard one.
    NDataType* standard = FindDataType("Color");
    {
        // Names need not be unique, so the count rises to 43 here too. The destructor has to look
        // for its own entry, because removal by name could take out the standard Color and leave
        // the table pointing at a dead object.
        NDataType twin("Color");
        EXPECT_EQ(GetDataTypeCount(), 43);
    }
    EXPECT_EQ(GetDataTypeCount(), 42);
    EXPECT_EQ(FindDataType("Color"), standard);
}
