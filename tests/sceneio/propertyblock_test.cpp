// Tests of the property blocks: the bytes of "Properties60" entries and legacy fields, the flags text, the
// user-property tail, every value type through both layouts in both byte orders and ASCII, creation of
// missing properties through the owner, the second form, and the best-effort rules for damaged or hostile
// blocks.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/doubling.h"
#include "objectmodel/typedproperty.h"
#include "storefixture.h"

using namespace zyn;

namespace {

// Writes property blocks with one store, then takes the image apart record by record or opens it
// with a second store, and compares bytes, texts and values. StoreImage turns a writing function
// into a finished image and OpenedStore reads one back; a legacy block needs the legacy setting on
// both sides. The record helpers follow binary images only, so ASCII is checked as text or through
// a reading store. Blocks that the writer itself would not produce are put together field by
// field, with each begin matched by its end.
const Encoding AllEncodings[] = {Encoding::Little, Encoding::Big, Encoding::Ascii};

std::string Text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The bytes of 12.5 in the given byte order.
Bytes DoubleBytes(double value, bool big) {
    // Copies the machine's own bytes and takes them to be in little-endian order, so only the
    // big-endian form needs a reversal.
    unsigned char raw[8];
    std::memcpy(raw, &value, 8);
    Bytes bytes(raw, raw + 8);
    if (big) {
        std::reverse(bytes.begin(), bytes.end());
    }
    return bytes;
}

// Builds a string value as a binary record holds it: the letter 'S', the length in four bytes,
// then the characters without a closing zero. "Roll" takes 1 + 4 + 4 = 9 bytes, and an empty text
// takes 5.
Bytes StringValue(const std::string& text, bool big) {
    Bytes bytes{'S'};
    Put32(bytes, static_cast<uint32_t>(text.size()), big);
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// The values of the first record of the first block record of the image's top-level list.
Bytes FirstEntryValues(const Bytes& image, bool big, std::string& name, uint32_t& count) {
    std::vector<Record> top = ReadList(image, ZynFormat::PreambleSize, big);
    EXPECT_EQ(top.size(), 1u);
    // A block position of 0 means that the record has no block. The early returns leave name and
    // count as the caller set them.
    if (top.empty() || top[0].blockAt == 0) {
        return {};
    }
    std::vector<Record> block = ReadList(image, top[0].blockAt, big);
    if (block.empty()) {
        return {};
    }
    // Takes the last record of the block. The tests that use this write holders with a single
    // property, so it is also the only one; with more properties the answer would be that of the
    // last.
    const Record& entry = block.back();
    name = entry.name;
    count = entry.count;
    // The positions in a record count from the start of the image, not from the start of its
    // block, so they index the image directly.
    return Bytes(image.begin() + static_cast<long>(entry.valuesAt),
                 image.begin() + static_cast<long>(entry.valuesAt + entry.length));
}

class PropertyBlockTest : public StoreTest {};

TEST_F(PropertyBlockTest, RollIsWrittenByteExactInBothLayoutsAndByteOrders) {
    NObject* holder = Make("Holder");
    NProperty* roll = Add(holder, "Roll", ValueTypeDouble, DataTypeNumber);
    roll->SetFromDouble(12.5);
    for (bool big : {false, true}) {
        Bytes image = StoreImage([&](NZynObjectStore& s) { s.WriteObjectProperties(holder); },
                                 big ? Encoding::Big : Encoding::Little);
        std::string name;
        uint32_t count = 0;
        Bytes values = FirstEntryValues(image, big, name, count);
        // The whole entry is name, type, flags and value in that order: 9 bytes for "Roll", 11 for
        // "double", 5 for the empty flags, then 'D' and eight bytes of number, 34 in all.
        Bytes expected = StringValue("Roll", big);
        Bytes type = StringValue("double", big);
        Bytes flags = StringValue("", big);
        expected.insert(expected.end(), type.begin(), type.end());
        expected.insert(expected.end(), flags.begin(), flags.end());
        expected.push_back('D');
        Bytes number = DoubleBytes(12.5, big);
        expected.insert(expected.end(), number.begin(), number.end());
        EXPECT_EQ(name, "Property");
        EXPECT_EQ(count, 4u);
        EXPECT_EQ(values, expected);

        Bytes legacy = StoreImage([&](NZynObjectStore& s) { s.WriteObjectProperties(holder); },
                                  big ? Encoding::Big : Encoding::Little, 5800, true);
        std::vector<Record> top = ReadList(legacy, ZynFormat::PreambleSize, big);
        ASSERT_EQ(top.size(), 1u);
        EXPECT_EQ(top[0].name, "Properties");
        std::vector<Record> block = ReadList(legacy, top[0].blockAt, big);
        // The legacy block starts with its version and names each record after its property, where
        // the newer block calls every record "Property" and puts the name in its first value.
        ASSERT_EQ(Names(block), (std::vector<std::string>{"Version", "Roll"}));
        Bytes legacyValues(legacy.begin() + static_cast<long>(block[1].valuesAt),
                           legacy.begin() + static_cast<long>(block[1].valuesAt + block[1].length));
        // A legacy field holds the bare value. Type and flags are not written, so a reader has to
        // know the property already.
        Bytes legacyExpected{'D'};
        legacyExpected.insert(legacyExpected.end(), number.begin(), number.end());
        EXPECT_EQ(legacyValues, legacyExpected);
        // One byte is skipped to get past the type letter in front of the version number.
        EXPECT_EQ(Get32(legacy, block[0].valuesAt + 1, big), 100u);
    }
    std::string ascii =
        Text(StoreImage([&](NZynObjectStore& s) { s.WriteObjectProperties(holder); }, Encoding::Ascii));
    EXPECT_NE(ascii.find("Properties60:  {\n    Property: \"Roll\", \"double\", \"\",12.5\n}"),
              std::string::npos)
        << ascii;
    std::string asciiLegacy = Text(StoreImage([&](NZynObjectStore& s) { s.WriteObjectProperties(holder); },
                                              Encoding::Ascii, 5800, true));
    EXPECT_NE(asciiLegacy.find("Properties:  {\n    Version: 100\n    Roll: 12.5\n}"), std::string::npos)
        << asciiLegacy;
}

TEST_F(PropertyBlockTest, FlagsTextTellsAnimatableAnimatedAndUser) {
    struct Case {
        bool animatable;
        bool animated;
        bool user;
        const char* flags;
    };
    // The letters come in the order "A", "+", "U". Animated counts only together with animatable:
    // the row with animated alone gives an empty text.
    const Case cases[] = {
        {true, true, true, "A+U"}, {false, false, true, "U"}, {true, false, false, "A"},
        {true, true, false, "A+"}, {false, true, false, ""},  {false, false, false, ""},
    };
    for (const Case& c : cases) {
        NObject* holder = Make("Holder");
        NProperty* property = Add(holder, "P", ValueTypeDouble, DataTypeNumber, c.animatable, c.user);
        // The flag is set directly, so that a property that is not animatable can still claim to
        // be animated.
        property->SetFlag(PropertyFlagAnimated, c.animated);
        OpenedStore opened(
            StoreImage([&](NZynObjectStore& s) { s.WriteObjectProperties(holder); }, Encoding::Little));
        ASSERT_TRUE(opened.opened);
        NZynObjectStore& s = opened.store;
        ASSERT_TRUE(s.FieldReadBegin("Properties60"));
        ASSERT_TRUE(s.FieldReadBlockBegin());
        ASSERT_TRUE(s.FieldReadBegin("Property"));
        EXPECT_STREQ(s.FieldReadS().Buffer(), "P");
        // An animatable property is written with the name of its data type, "Number", and any
        // other one with the name of its value type, "double".
        EXPECT_STREQ(s.FieldReadS().Buffer(), c.animatable ? "Number" : "double");
        EXPECT_STREQ(s.FieldReadS().Buffer(), c.flags) << c.flags;
    }
}

TEST_F(PropertyBlockTest, UserPropertiesEndWithTheirEnumerationListOrTheirBounds) {
    NObject* holder = Make("Holder");
    NProperty* choice = Add(holder, "Choice", ValueTypeEnum, DataTypeEnum, false, true);
    choice->GetEnumList(true)->SetText("Low~Mid~High");
    choice->SetFromInt(2);
    NProperty* gain = Add(holder, "Gain", ValueTypeDouble, DataTypeNumber, false, true);
    gain->SetMinMax(-2.0, 8.0);
    gain->SetFromDouble(3.0);
    NProperty* plainEnum = Add(holder, "Bare", ValueTypeEnum, DataTypeEnum, false, true);
    for (Encoding encoding : AllEncodings) {
        OpenedStore opened(
            StoreImage([&](NZynObjectStore& s) { s.WriteObjectProperties(holder); }, encoding));
        ASSERT_TRUE(opened.opened);
        NZynObjectStore& s = opened.store;
        ASSERT_TRUE(s.FieldReadBegin("Properties60"));
        ASSERT_TRUE(s.FieldReadBlockBegin());
        ASSERT_TRUE(s.FieldReadBegin("Property"));
        // Five values: name, type, flags, the chosen number and the list text.
        EXPECT_EQ(s.FieldReadGetCount(), 5) << EncodingName(encoding);
        // Values can only be read in the order they were written, and each read moves on by one.
        // The three texts are read and dropped to reach the value.
        s.FieldReadS(), s.FieldReadS(), s.FieldReadS();
        EXPECT_EQ(s.FieldReadI(), 2);
        EXPECT_STREQ(s.FieldReadS().Buffer(), "Low~Mid~High");
        // Closing the record lets the next FieldReadBegin with the same name find the following
        // property.
        s.FieldReadEnd();
        ASSERT_TRUE(s.FieldReadBegin("Property"));
        // Six values: a user number is followed by its minimum and maximum in place of the list
        // text.
        EXPECT_EQ(s.FieldReadGetCount(), 6);
        s.FieldReadS(), s.FieldReadS(), s.FieldReadS();
        EXPECT_EQ(s.FieldReadD(), 3.0);
        EXPECT_EQ(s.FieldReadD(), -2.0);
        EXPECT_EQ(s.FieldReadD(), 8.0);
        s.FieldReadEnd();
        // An enumeration user property without a list writes nothing after its value.
        ASSERT_TRUE(s.FieldReadBegin("Property"));
        EXPECT_EQ(s.FieldReadGetCount(), 4);
    }
    (void)plainEnum;
}

TEST_F(PropertyBlockTest, LegacyBlockLeavesOutAnimatableAndUnsavedProperties) {
    NObject* holder = Make("Holder");
    // The legacy layout has no place to say that a property is animatable, so such properties are
    // left out, and so are those marked as not saved. Only "Kept" follows the version.
    Add(holder, "Animated", ValueTypeDouble, DataTypeNumber, true);
    Add(holder, "Hidden", ValueTypeDouble, DataTypeNumber)->SetFlag(PropertyFlagNotSaved, true);
    Add(holder, "Kept", ValueTypeInt, DataTypeInteger);
    Bytes image = StoreImage([&](NZynObjectStore& s) { s.WriteObjectProperties(holder); }, Encoding::Little,
                             5800, true);
    std::vector<Record> top = ReadList(image, ZynFormat::PreambleSize);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(Names(ReadList(image, top[0].blockAt)), (std::vector<std::string>{"Version", "Kept"}));

    // The calls for a single property apply the rule too: they answer false, and their caller has
    // to expect that.
    WritingStore direct;
    EXPECT_FALSE(direct.FieldWriteProperty(holder->FindProperty("Animated")));
    EXPECT_FALSE(direct.FieldReadProperty(holder->FindProperty("Hidden")));
}

// One holder with a property of every value type that a block carries, set to distinct values.
struct AllTypes {
    NProperty* integer;
    NProperty* boolean;
    NProperty* number;
    NProperty* enumeration;
    NProperty* time;
    NProperty* text;
    NProperty* vector3;
    NProperty* color;
    NProperty* colorAlpha;
    Vector4Property* vector4;
    NProperty* action;
    NProperty* animatedNumber;
    NProperty* translation;
};

AllTypes MakeAllTypes(NObject* holder) {
    // All members start as null, so one forgotten below would fail on first use and not pass as a
    // stray pointer.
    AllTypes p{};
    p.integer = holder->CreateProperty("Count", ValueTypeInt, nullptr, false, false, nullptr);
    p.boolean = holder->CreateProperty("Visible", ValueTypeBool, nullptr, false, false, nullptr);
    p.number = holder->CreateProperty("Weight", ValueTypeDouble, nullptr, false, false, nullptr);
    p.enumeration = holder->CreateProperty("Mode", ValueTypeEnum, nullptr, false, false, nullptr);
    p.time = holder->CreateProperty("Start", ValueTypeTime, nullptr, false, false, nullptr);
    p.text = holder->CreateProperty("Label", ValueTypeString, nullptr, false, false, nullptr);
    p.vector3 = holder->CreateProperty("Offset", ValueTypeVector3D, nullptr, false, false, nullptr);
    p.color = holder->CreateProperty("Tint", ValueTypeColorRGB, nullptr, false, false, nullptr);
    p.colorAlpha = holder->CreateProperty("Paint", ValueTypeColorRGBA, nullptr, false, false, nullptr);
    // This type is built directly because CreateProperty has no class to make it from. The
    // constructor puts the property on its holder.
    p.vector4 = new Vector4Property(holder, "Plane");
    p.action = holder->CreateProperty("Trigger", ValueTypeAction, nullptr, false, false, nullptr);
    // The last two are made animatable, each with a data type of its own. They are the ones the
    // legacy layout leaves out.
    p.animatedNumber = holder->CreateProperty("Intensity", ValueTypeDouble,
                                              GetStandardDataType(DataTypeIntensity), true, false, nullptr);
    p.translation = holder->CreateProperty("Lcl Translation", ValueTypeVector3D,
                                           GetStandardDataType(DataTypeLclTranslation), true, false, nullptr);
    return p;
}

void SetDistinct(AllTypes& p) {
    p.integer->SetFromInt(-42);
    p.boolean->SetFromInt(1);
    // 0.1 has no exact binary form, so the ASCII text must carry enough digits to bring back the
    // very same double.
    p.number->SetFromDouble(0.1);
    p.enumeration->SetFromInt(3);
    NTime start(2 * NTime::TicksPerSecond);
    p.time->SetValue(&start, nullptr, NTime(0));
    // Quotes and a comma have a meaning of their own in the ASCII form, so they show whether texts
    // are protected there.
    p.text->SetValueText("say \"hi\", twice");
    // A vector has three components, but the array passed has four, like those of the colors and
    // the translation. The tiny 1e-300 checks that exponents survive the text form.
    double offset[4] = {1.5, -2.25, 1e-300, 1.0};
    p.vector3->SetValue(offset, nullptr, NTime(0));
    double tint[4] = {0.25, 0.5, 0.75, 1.0};
    p.color->SetValue(tint, nullptr, NTime(0));
    double paint[4] = {0.1, 0.2, 0.3, 0.4};
    p.colorAlpha->SetValue(paint, nullptr, NTime(0));
    double plane[4] = {4.0, -3.0, 2.0, -1.0};
    p.vector4->SetValue(plane, nullptr, NTime(0));
    p.action->SetFromInt(1);
    p.animatedNumber->SetFromDouble(77.5);
    double translation[4] = {10.0, 20.0, 30.0, 1.0};
    p.translation->SetValue(translation, nullptr, NTime(0));
}

// Reads a property of several components. The buffer always has room for four, but only three are
// returned for a Vector3D or an RGB color, so that the comparison covers just the components the
// type has.
std::vector<double> Components(NProperty* property) {
    double buffer[4] = {0.0, 0.0, 0.0, 0.0};
    property->GetValue(buffer, nullptr, NTime(0));
    int count = property->GetValueType() == ValueTypeVector3D || property->GetValueType() == ValueTypeColorRGB
                    ? 3
                    : 4;
    return std::vector<double>(buffer, buffer + count);
}

NTime TimeOf(NProperty* property) {
    NTime time(0);
    property->GetValue(&time, nullptr, NTime(0));
    return time;
}

void ExpectSameValues(AllTypes& a, AllTypes& b, bool withAnimatable, const std::string& what) {
    EXPECT_EQ(a.integer->GetAsInt(), b.integer->GetAsInt()) << what;
    EXPECT_EQ(a.boolean->GetAsInt(), b.boolean->GetAsInt()) << what;
    // Numbers are compared without a tolerance, because a round trip has to keep every bit.
    EXPECT_EQ(a.number->GetAsDouble(), b.number->GetAsDouble()) << what;
    EXPECT_EQ(a.enumeration->GetAsInt(), b.enumeration->GetAsInt()) << what;
    EXPECT_EQ(TimeOf(a.time).GetTicks(), TimeOf(b.time).GetTicks()) << what;
    EXPECT_STREQ(a.text->GetValueText().Buffer(), b.text->GetValueText().Buffer()) << what;
    EXPECT_EQ(Components(a.vector3), Components(b.vector3)) << what;
    EXPECT_EQ(Components(a.color), Components(b.color)) << what;
    EXPECT_EQ(Components(a.colorAlpha), Components(b.colorAlpha)) << what;
    EXPECT_EQ(Components(a.vector4), Components(b.vector4)) << what;
    // The caller says whether the layout carries these values. The action is compared here too,
    // although it was not made animatable.
    if (withAnimatable) {
        EXPECT_EQ(a.action->GetAsInt(), b.action->GetAsInt()) << what;
        EXPECT_EQ(a.animatedNumber->GetAsDouble(), b.animatedNumber->GetAsDouble()) << what;
        EXPECT_EQ(Components(a.translation), Components(b.translation)) << what;
    }
}

TEST_F(PropertyBlockTest, EveryValueTypeSurvivesBothLayoutsInEveryEncoding) {
    for (bool legacy : {false, true}) {
        for (Encoding encoding : AllEncodings) {
            std::string what = std::string(legacy ? "legacy " : "Properties60 ") + EncodingName(encoding);
            NObject* source = Make("Source");
            AllTypes written = MakeAllTypes(source);
            SetDistinct(written);
            OpenedStore opened(StoreImage([&](NZynObjectStore& s) { s.WriteObjectProperties(source); },
                                          encoding, legacy ? 5800 : 6000, legacy),
                               legacy);
            ASSERT_TRUE(opened.opened) << what;
            NObject* target = Make("Target");
            // The target gets the same properties but keeps their starting values, so whatever
            // matches the distinct source values must have come out of the file.
            AllTypes read = MakeAllTypes(target);
            EXPECT_TRUE(opened.store.ReadObjectProperties(target));
            ExpectSameValues(written, read, !legacy, what);
            // The legacy block has no field for the animatable properties: they keep their values.
            if (legacy) {
                // The source wrote 77.5 here. Reading 0.0 shows that the property kept its
                // starting value.
                EXPECT_EQ(read.animatedNumber->GetAsDouble(), 0.0) << what;
            }
        }
    }
}

TEST_F(PropertyBlockTest, TimesAreTicksAbove2000AndSecondsBelow) {
    for (int32_t version : {6000, 2000}) {
        NObject* holder = Make("Holder");
        NProperty* start = Add(holder, "Start", ValueTypeTime, DataTypeTime);
        NTime value(3 * NTime::TicksPerSecond);
        start->SetValue(&value, nullptr, NTime(0));
        Bytes image = StoreImage([&](NZynObjectStore& s) { s.WriteObjectProperties(holder); },
                                 Encoding::Little, version);
        std::string name;
        uint32_t count = 0;
        Bytes values = FirstEntryValues(image, false, name, count);
        ASSERT_EQ(count, 4u);
        // Three strings "Start", "NTime", "" then the time.
        size_t at = 5 + 5 + 5 + 5 + 5;
        ASSERT_GT(values.size(), at);
        // 'L' marks whole ticks in 64 bits, 'D' a number of seconds. The switch depends on the
        // file version the store writes, and 2000 itself still belongs to the seconds.
        EXPECT_EQ(values[at], version > 2000 ? 'L' : 'D') << version;

        OpenedStore opened(image);
        ASSERT_TRUE(opened.opened);
        NObject* target = Make("Target");
        NProperty* readStart = Add(target, "Start", ValueTypeTime, DataTypeTime);
        opened.store.ReadObjectProperties(target);
        // Both forms must come back as the same ticks. Three seconds is exact as a double, so
        // nothing is lost in the older form either.
        EXPECT_EQ(TimeOf(readStart).GetTicks(), value.GetTicks()) << version;
    }
}

TEST_F(PropertyBlockTest, IntegerValuesFromDoublesSaturateAndNanGivesZero) {
    struct Case {
        double value;
        int32_t written;
    };
    // Values outside the range of 32 bits stop at its ends: 1e12 becomes 2147483647. Inside the
    // range the fraction is cut off toward zero, so -7.9 gives -7 and not -8.
    const Case cases[] = {
        {1e12, std::numeric_limits<int32_t>::max()},
        {-1e12, std::numeric_limits<int32_t>::min()},
        {std::nan(""), 0},
        {-7.9, -7},
        {7.9, 7},
    };
    for (const Case& c : cases) {
        NObject* holder = Make("Holder");
        // An animatable double whose data type maps to "int".
        NProperty* count = Add(holder, "Count", ValueTypeDouble, DataTypeInteger, true);
        count->SetFromDouble(c.value);
        OpenedStore opened(
            StoreImage([&](NZynObjectStore& s) { s.WriteObjectProperties(holder); }, Encoding::Little));
        ASSERT_TRUE(opened.opened);
        NZynObjectStore& s = opened.store;
        ASSERT_TRUE(s.FieldReadBegin("Properties60") && s.FieldReadBlockBegin() &&
                    s.FieldReadBegin("Property"));
        s.FieldReadS(), s.FieldReadS(), s.FieldReadS();
        // The type letter is 'I' although the property holds a double: the type text decides the
        // form of the value, and the conversion happens while writing.
        EXPECT_EQ(s.FieldReadGetType(), 'I');
        EXPECT_EQ(s.FieldReadI(), c.written) << c.value;
    }
}

TEST_F(PropertyBlockTest, MissingPropertiesAreMadeThroughTheOwnerOnlyWhenOneIsGiven) {
    NObject* source = Make("Source");
    Add(source, "Gain", ValueTypeDouble, DataTypeNumber, false, true)->SetFromDouble(4.5);
    source->FindProperty("Gain")->SetMinMax(1.0, 9.0);
    Add(source, "Lcl Rotation", ValueTypeVector3D, DataTypeLclRotation, true)
        ->SetFlag(PropertyFlagAnimated, true);
    Add(source, "Width", ValueTypeInt, DataTypeInteger)->SetFromInt(12);
    Bytes image = StoreImage([&](NZynObjectStore& s) { s.WriteObjectProperties(source); }, Encoding::Little);

    NObject* target = Make("Target");
    OpenedStore withOwner(image);
    ASSERT_TRUE(withOwner.opened);
    // The target starts without properties, so each of the three records has to make one through
    // the owner.
    EXPECT_TRUE(withOwner.store.ReadObjectProperties(target));
    ASSERT_EQ(target->GetPropertyCount(), 3);
    NProperty* gain = target->FindProperty("Gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_TRUE(gain->IsUserProperty());
    // The "U" in the flags makes a user property, and such a property is not marked as created by
    // the reader. The other kind is marked, as the rotation below shows.
    EXPECT_FALSE(gain->IsReaderCreated());
    EXPECT_EQ(gain->GetAsDouble(), 4.5);
    // The bounds come from the two values after the number, which a reader takes only for a user
    // property.
    EXPECT_EQ(gain->GetMin(), 1.0);
    EXPECT_EQ(gain->GetMax(), 9.0);
    NProperty* rotation = target->FindProperty("Lcl Rotation");
    ASSERT_NE(rotation, nullptr);
    EXPECT_TRUE(rotation->IsAnimatable());
    // The flags text "A+" brings back both states, and the data type is found again by its written
    // name.
    EXPECT_TRUE(rotation->IsAnimated());
    EXPECT_TRUE(rotation->IsReaderCreated());
    EXPECT_EQ(rotation->GetDataType(), GetStandardDataType(DataTypeLclRotation));
    NProperty* width = target->FindProperty("Width");
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->GetValueType(), ValueTypeInt);
    EXPECT_EQ(width->GetAsInt(), 12);

    NBlockArray<NProperty*> list;
    OpenedStore withoutOwner(image);
    ASSERT_TRUE(withoutOwner.opened);
    // Without an owner there is nothing to make properties with, so unknown records are passed
    // over. That is not a failure: the call answers true and the list stays empty.
    EXPECT_TRUE(withoutOwner.store.ReadProperties(list, nullptr));
    EXPECT_EQ(list.GetCount(), 0);
}

// An owner that refuses animatable properties.
class NoAnimatable : public NObject {
public:
    NProperty* CreateProperty(const char* name, int valueType, NDataType* dataType, bool animatable,
                              bool user, NPlug* target) override {
        // Counts every call, the refused ones included, so that the test can tell a single retry
        // from none or several.
        ++calls;
        return animatable ? nullptr : NObject::CreateProperty(name, valueType, dataType, false, user, target);
    }
    int calls = 0;
};

TEST_F(PropertyBlockTest, RefusedAnimatableCreationIsRetriedOnceWithoutAnimatable) {
    NObject* source = Make("Source");
    Add(source, "Fade", ValueTypeDouble, DataTypeNumber, true)->SetFromDouble(0.5);
    OpenedStore opened(
        StoreImage([&](NZynObjectStore& s) { s.WriteObjectProperties(source); }, Encoding::Little));
    NoAnimatable* target = Make<NoAnimatable>("Target");
    ASSERT_TRUE(opened.opened);
    opened.store.ReadObjectProperties(target);
    // The first call asks for an animatable property and gets null; the second asks for the same
    // one without that wish and succeeds. The value 0.5 must then still be read into the plainer
    // property.
    EXPECT_EQ(target->calls, 2);
    NProperty* fade = target->FindProperty("Fade");
    ASSERT_NE(fade, nullptr);
    EXPECT_FALSE(fade->IsAnimatable());
    EXPECT_TRUE(fade->IsReaderCreated());
    EXPECT_EQ(fade->GetAsDouble(), 0.5);
}

TEST_F(PropertyBlockTest, BlockWithoutPropertyRecordsIsReadByFieldNames) {
    Bytes image = StoreImage(
        [](NZynObjectStore& s) {
            s.FieldWriteBegin("Properties60");
            s.FieldWriteBlockBegin();
            // The record is named after the property and starts with the type, with no name among
            // its values. This form is used when the block has no record called "Property".
            s.FieldWriteBegin("Weight");
            s.FieldWriteS("double");
            s.FieldWriteS("");
            s.FieldWriteD(2.5);
            s.FieldWriteEnd();
            s.FieldWriteBegin("Count");
            s.FieldWriteS("int");
            s.FieldWriteS("");
            s.FieldWriteI(9);
            s.FieldWriteEnd();
            s.FieldWriteBlockEnd();
            s.FieldWriteEnd();
        },
        Encoding::Ascii);
    NObject* target = Make("Target");
    NProperty* weight = Add(target, "Weight", ValueTypeDouble, DataTypeNumber);
    NProperty* count = Add(target, "Count", ValueTypeInt, DataTypeInteger);
    OpenedStore opened(image);
    ASSERT_TRUE(opened.opened);
    opened.store.ReadObjectProperties(target);
    EXPECT_EQ(weight->GetAsDouble(), 2.5);
    EXPECT_EQ(count->GetAsInt(), 9);
}

// A block of many distinct names read into an object that has none of them: linear in the number of
// records, the block's order kept. The names share a long prefix, so that each comparison of two costs.
TEST_F(PropertyBlockTest, ManyNewPropertiesAreReadInLinearTime) {
    const std::string prefix(200, 'P');
    auto image = [&](int count) {
        return StoreImage(
            [&](NZynObjectStore& s) {
                // The block is written field by field, so an image of any size can be made without
                // a source object that has as many properties.
                s.FieldWriteBegin("Properties60");
                s.FieldWriteBlockBegin();
                for (int i = 0; i < count; ++i) {
                    s.FieldWriteBegin("Property");
                    s.FieldWriteS((prefix + std::to_string(i)).c_str());
                    s.FieldWriteS("int");
                    s.FieldWriteS("");
                    s.FieldWriteI(i);
                    s.FieldWriteEnd();
                }
                s.FieldWriteBlockEnd();
                s.FieldWriteEnd();
            },
            Encoding::Little);
    };
    // Keeps the images by size, so that building them stays out of the measured reading.
    InputsBySize<Bytes> images(image);
    auto read = [&](int count) {
        const Bytes& bytes = images(count);
        NObject* target = Make("Target");
        OpenedStore opened(bytes);
        EXPECT_TRUE(opened.opened);
        // Only the read lies between the two clock readings. Making the target and opening the
        // store are left out of the result.
        const double start = ThreadCpuSeconds();
        const bool done = opened.store.ReadObjectProperties(target);
        const double spent = ThreadCpuSeconds() - start;
        EXPECT_TRUE(done);
        EXPECT_EQ(target->GetPropertyCount(), count);
        // If the count is wrong, the indexes used below could lie outside the list, so the details
        // are looked at only after a full read.
        if (done && target->GetPropertyCount() == count) {
            EXPECT_STREQ(target->GetProperty(count - 1)->GetName(),
                         (prefix + std::to_string(count - 1)).c_str());
            // Each record carries its own index as value, so the middle property must hold count /
            // 2: 2000 for a block of 4000.
            EXPECT_EQ(target->GetProperty(count / 2)->GetAsInt(), count / 2);
        }
        // Each run gives its memory back, so that both sizes reuse the same pages.
        target->Destroy();
        return spent;
    };
    // Linear work measures near 2.1 here even on a quiet machine (the name index grows with the block and
    // out of a cache), so a loaded machine gets five rounds to show it; quadratic work measured above 5.
    EXPECT_LE(GrowthRatio("new properties read", read, 4000, 256000, OutOfCacheLinearRatioLimit, 9, 5),
              OutOfCacheLinearRatioLimit);
}

TEST_F(PropertyBlockTest, FirstPropertyOfANameTakesTheValue) {
    NObject* source = Make("Source");
    Add(source, "Gain", ValueTypeDouble, DataTypeNumber)->SetFromDouble(6.0);
    Bytes image = StoreImage([&](NZynObjectStore& s) { s.WriteObjectProperties(source); }, Encoding::Little);
    NObject* owner = Make("Owner");
    NProperty* first = Add(owner, "First", ValueTypeDouble, DataTypeNumber);
    NProperty* second = Add(owner, "Second", ValueTypeDouble, DataTypeNumber);
    // Both are created under different names and renamed afterwards, which gives one owner two
    // properties of the same name.
    first->SetName("Gain", false);
    second->SetName("Gain", false);
    NBlockArray<NProperty*> list;
    list.Add(first);
    list.Add(second);
    OpenedStore opened(image);
    ASSERT_TRUE(opened.opened);
    // The read works on the list alone. The order in the list decides: first takes 6.0 and second
    // keeps its 0.0.
    opened.store.ReadProperties(list, nullptr);
    EXPECT_EQ(first->GetAsDouble(), 6.0);
    EXPECT_EQ(second->GetAsDouble(), 0.0);
}

TEST_F(PropertyBlockTest, LegacyBlockBelowVersion100ChangesNothing) {
    // 99 and 100 lie on the two sides of the limit: the first block is skipped, the second one is
    // read.
    for (int version : {99, 100}) {
        Bytes image = StoreImage(
            [&](NZynObjectStore& s) {
                s.FieldWriteBegin("Properties");
                s.FieldWriteBlockBegin();
                s.FieldWriteBegin("Version");
                s.FieldWriteI(version);
                s.FieldWriteEnd();
                s.FieldWriteBegin("Roll");
                s.FieldWriteD(12.5);
                s.FieldWriteEnd();
                s.FieldWriteBlockEnd();
                s.FieldWriteEnd();
            },
            Encoding::Little, 5800, true);
        NObject* target = Make("Target");
        NProperty* roll = Add(target, "Roll", ValueTypeDouble, DataTypeNumber);
        roll->SetFromDouble(1.0);
        OpenedStore opened(image, true);
        ASSERT_TRUE(opened.opened);
        // A block that is too old is no error. The call still answers true, so a caller cannot
        // tell from the result whether values were read.
        EXPECT_TRUE(opened.store.ReadObjectProperties(target));
        EXPECT_EQ(roll->GetAsDouble(), version == 99 ? 1.0 : 12.5);
    }
}

TEST_F(PropertyBlockTest, MissingOrUnenterableBlocksAndForeignTypesLeaveValuesAlone) {
    NObject* target = Make("Target");
    NProperty* label = Add(target, "Label", ValueTypeString, DataTypeNumber);
    label->SetValueText("kept");
    NProperty* weight = Add(target, "Weight", ValueTypeDouble, DataTypeNumber);
    weight->SetFromDouble(5.0);
    // Each writer gives a file that the reader has to get through without touching a value: no
    // block at all, a record that cannot be entered, and records whose types do not fit the
    // properties.
    const std::function<void(NZynObjectStore&)> writes[] = {
        [](NZynObjectStore& s) {
            s.FieldWriteBegin("Other");
            s.FieldWriteEnd();
        },
        [](NZynObjectStore& s) {
            // A block record without a block.
            s.FieldWriteBegin("Properties60");
            s.FieldWriteI(1);
            s.FieldWriteEnd();
        },
        [](NZynObjectStore& s) {
            // A file that names types the properties are not of.
            s.FieldWriteBegin("Properties60");
            s.FieldWriteBlockBegin();
            s.FieldWriteBegin("Property");
            s.FieldWriteS("Label");
            s.FieldWriteS("Lcl Translation");
            s.FieldWriteS("A");
            // Three numbers are offered to a text property. The types do not match, so the record
            // must be passed over whole, without reading part of it into the label.
            s.FieldWriteD(1.0), s.FieldWriteD(2.0), s.FieldWriteD(3.0);
            s.FieldWriteEnd();
            s.FieldWriteBegin("Property");
            s.FieldWriteS("Weight");
            s.FieldWriteS("NTime");
            s.FieldWriteS("");
            s.FieldWriteLL(99);
            s.FieldWriteEnd();
            s.FieldWriteBegin("Property");
            s.FieldWriteS("Weight");
            // This record has a type nobody knows, claims to be a user property and ends without
            // any value, so a reader that went on to the value or the bounds would find nothing
            // there.
            s.FieldWriteS("no such type");
            s.FieldWriteS("U");
            s.FieldWriteEnd();
            s.FieldWriteBlockEnd();
            s.FieldWriteEnd();
        },
    };
    for (const auto& write : writes) {
        for (Encoding encoding : AllEncodings) {
            OpenedStore opened(StoreImage(write, encoding));
            ASSERT_TRUE(opened.opened);
            // Each case counts as a successful read. One target serves all of them, so a value
            // changed by any case or encoding would show up here.
            EXPECT_TRUE(opened.store.ReadObjectProperties(target));
            EXPECT_STREQ(label->GetValueText().Buffer(), "kept");
            EXPECT_EQ(weight->GetAsDouble(), 5.0);
        }
    }
}

TEST_F(PropertyBlockTest, WriteFailuresReachTheCallerThroughTheFileCode) {
    NObject* holder = Make("Holder");
    Add(holder, "Roll", ValueTypeDouble, DataTypeNumber);
    Bytes records;
    WritingStore store;
    ASSERT_TRUE(store.AttachWriteStream(new MemoryStream(records, ZynFormat::PreambleSize, 40), true, false));
    for (int i = 0; i < 50; ++i) {
        // The calls go on answering true when the stream no longer takes the data. The failure is
        // kept and comes out at Close, so a writer has to check that result and not only those of
        // the blocks.
        EXPECT_TRUE(store.WriteObjectProperties(holder));
    }
    EXPECT_FALSE(store.Close());
    EXPECT_NE(store.GetLastErrorID(), -1);
}

} // namespace

namespace {

TEST_F(PropertyBlockTest, PropertiesMadeDuringAReadJoinTheIndexOfThatRead) {
    OpenedStore opened(StoreImage(
        [](NZynObjectStore& s) {
            s.FieldWriteBegin("Properties60");
            s.FieldWriteBlockBegin();
            // Two records carry the same new name. The first makes the property; the second must
            // find that property and set it to 2.0. If the index of names were not brought up to
            // date during the read, the second record would not see it.
            for (double value : {1.0, 2.0}) {
                s.FieldWriteBegin("Property");
                s.FieldWriteS("New");
                s.FieldWriteS("double");
                s.FieldWriteS("");
                s.FieldWriteD(value);
                s.FieldWriteEnd();
            }
            s.FieldWriteBlockEnd();
            s.FieldWriteEnd();
        },
        Encoding::Little));
    ASSERT_TRUE(opened.opened);
    NObject* target = Make("Target");
    opened.store.ReadObjectProperties(target);
    ASSERT_EQ(target->GetPropertyCount(), 1);
    EXPECT_EQ(target->FindProperty("New")->GetAsDouble(), 2.0);
}

TEST_F(PropertyBlockTest, ObjectsWithHundredsOfPropertiesReadEveryValue) {
    NObject* source = Make("Source");
    NObject* target = Make("Target");
    for (int i = 0; i < 383; ++i) {
        std::string name = "P" + std::to_string(i);
        // i + 0.5 is exact in binary, so each property has its own value that can be compared
        // without a tolerance.
        Add(source, name.c_str(), ValueTypeDouble, DataTypeNumber)->SetFromDouble(i + 0.5);
        Add(target, name.c_str(), ValueTypeDouble, DataTypeNumber);
    }
    for (Encoding encoding : AllEncodings) {
        OpenedStore opened(
            StoreImage([&](NZynObjectStore& s) { s.WriteObjectProperties(source); }, encoding));
        ASSERT_TRUE(opened.opened);
        opened.store.ReadObjectProperties(target);
        // The target already has every name, so reading must not add any property, in the second
        // and third encoding either.
        ASSERT_EQ(target->GetPropertyCount(), 383);
        for (int i = 0; i < 383; ++i) {
            EXPECT_EQ(target->GetProperty(i)->GetAsDouble(), i + 0.5) << i;
        }
    }
}

// Hand-written "Property" records in a block that also holds fields named before and after them: the type
// name decides how the value is read (the exact name of a value type, the text up to a zero byte as a C
// string reads it), the record's name finds the property up to a zero byte, and the flags text counts up to
// one.
TEST_F(PropertyBlockTest, RecordTextsAreReadUpToAZeroByteAndTypeNamesExactly) {
    struct Row {
        const char* label;
        std::string name;
        std::string type;
        std::string flags;
        double value;
        // A zero byte inside a text is tried in the binary encodings only; these rows are skipped
        // for ASCII.
        bool binaryOnly;
        double expected;
    };
    // The property "Weight" starts at 1.25, so rows that expect 1.25 are those whose type text is
    // refused. Texts with a zero byte inside are given with their length, since a constructor from
    // plain text would stop at that byte: "double", the zero and "x" make 8.
    const Row rows[] = {
        {"int", "Count", "int", "", 9, false, 9},
        {"double", "Weight", "double", "", 2.5, false, 2.5},
        {"bool", "On", "bool", "", 1, false, 1},
        {"enum", "Mode", "enum", "", 3, false, 3},
        {"type name in another case", "Weight", "Double", "", 7.5, false, 1.25},
        {"type name with a tail", "Weight", "doubles", "", 7.5, false, 1.25},
        {"type name cut short", "Weight", "doubl", "", 7.5, false, 1.25},
        {"unknown type name", "Weight", "unknown", "", 7.5, false, 1.25},
        {"type name up to a zero byte", "Weight", std::string("double\0x", 8), "", 6.5, true, 6.5},
        {"name up to a zero byte", std::string("Weight\0Count", 12), "double", "", 8.5, true, 8.5},
        {"flags up to a zero byte", "Weight", "double", std::string("\0U", 2), 3.5, true, 3.5},
    };
    for (Encoding encoding : AllEncodings) {
        for (const Row& row : rows) {
            if (row.binaryOnly && encoding == Encoding::Ascii) {
                continue;
            }
            const std::string at = std::string(row.label) + ", " + EncodingName(encoding);
            Bytes image = StoreImage(
                [&row](NZynObjectStore& s) {
                    s.FieldWriteBegin("Properties60");
                    s.FieldWriteBlockBegin();
                    // "Alpha" before the record and "Zeta" after it are shaped like property
                    // records. A reader that went by position and not by the name "Property" would
                    // put -1 into the weight or the count.
                    s.FieldWriteBegin("Alpha");
                    s.FieldWriteS("Weight");
                    s.FieldWriteS("double");
                    s.FieldWriteS("");
                    s.FieldWriteD(-1.0);
                    s.FieldWriteEnd();
                    s.FieldWriteBegin("Property");
                    // The length is passed along, so that characters after a zero byte really
                    // reach the file.
                    s.FieldWriteS(NString(row.name.data(), static_cast<int>(row.name.size())));
                    s.FieldWriteS(NString(row.type.data(), static_cast<int>(row.type.size())));
                    s.FieldWriteS(NString(row.flags.data(), static_cast<int>(row.flags.size())));
                    // The three whole-number types need an integer value. The other rows write a
                    // double, also where the type text is one the reader does not know.
                    if (row.type == "int" || row.type == "bool" || row.type == "enum") {
                        s.FieldWriteI(static_cast<int>(row.value));
                    } else {
                        s.FieldWriteD(row.value);
                    }
                    // Read as the user tail only when the flags say "U".
                    s.FieldWriteD(100.0);
                    s.FieldWriteD(200.0);
                    s.FieldWriteEnd();
                    s.FieldWriteBegin("Zeta");
                    s.FieldWriteS("Count");
                    s.FieldWriteS("int");
                    s.FieldWriteS("");
                    s.FieldWriteI(-1);
                    s.FieldWriteEnd();
                    s.FieldWriteBlockEnd();
                    s.FieldWriteEnd();
                },
                encoding);
            NObject* target = Make("Target");
            NProperty* weight = Add(target, "Weight", ValueTypeDouble, DataTypeNumber);
            weight->SetFromDouble(1.25);
            // The bounds are wide enough for all the values used and differ from the 100 and 200
            // in the record, so a wrongly read user tail would show.
            weight->SetMinMax(-1000.0, 1000.0);
            Add(target, "Count", ValueTypeInt, DataTypeInteger)->SetFromInt(0);
            Add(target, "On", ValueTypeBool, DataTypeBool)->SetFromInt(0);
            Add(target, "Mode", ValueTypeEnum, DataTypeEnum)->SetFromInt(0);
            OpenedStore opened(image);
            ASSERT_TRUE(opened.opened) << at;
            opened.store.ReadObjectProperties(target);
            // Built from the plain character pointer, the name ends at its zero byte, so the row
            // with "Weight", a zero and "Count" looks for "Weight".
            const NString name(row.name.c_str());
            NProperty* property = target->FindProperty(name);
            ASSERT_NE(property, nullptr) << at;
            EXPECT_EQ(property->GetAsDouble(), row.expected) << at;
            // No property is made from a name cut at its zero byte, and the fields beside the records are
            // not read as records.
            EXPECT_EQ(target->GetPropertyCount(), 4) << at;
            // Only the "int" row writes to the count. Anywhere else a value other than 0 means
            // that "Zeta" or the wrong part of a name was used.
            EXPECT_EQ(target->FindProperty("Count")->GetAsInt(), row.label == std::string("int") ? 9 : 0)
                << at;
            // Had the "U" behind the zero byte counted, the maximum would now be 200.
            EXPECT_EQ(weight->GetMax(), 1000.0) << at;
        }
    }
}

} // namespace
