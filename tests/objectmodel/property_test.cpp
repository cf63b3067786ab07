// Tests of properties: the fresh description, flags, numeric accessors by value type, text forms and their
// round trips, renaming with events and unique names, bounds with event 29, enumeration names, value-type
// names, default data types, references and the callback property.
#include "common/decimalcommalocale.h"
#include "objectmodel/property.h"

#include "objectmodel/datatype.h"
#include "objectmodel/propertyobjectlist.h"
#include "objectmodel/typedproperty.h"
#include "recording.h"
#include "sampleholder.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace zyn;

namespace {

using Texts = std::vector<std::string>;

// An object that can veto renames of its properties.
class VetoingHolder : public RecordingObject {
public:
    using RecordingObject::RecordingObject;
    // The base class runs first, so the event is recorded even when the veto then turns the answer
    // into false. Only PlugEventNameChanging is affected; for other events the base answer goes
    // back unchanged.
    bool SendEvent(const NPlugChain* chain, int event, NPlug* plug, const void* a, const void* b,
                   const void* c) override {
        bool answer = RecordingObject::SendEvent(chain, event, plug, a, b, c);
        return event == PlugEventNameChanging && vetoRenames ? false : answer;
    }
    // Off at the start, so the holder behaves like a RecordingObject until a test switches the
    // veto on.
    bool vetoRenames = false;
};

class PropertyTest : public PlugTest {
protected:
    // Plug events are switched off for objects made here. A test that checks events has to
    // construct its holder directly with the log, as the rename and bounds tests do.
    RecordingObject* MakeObject(const std::string& name = "H") {
        auto* object = new RecordingObject(log, name);
        object->logPlugEvents = false;
        return object;
    }

    // A plain dynamic property with a borrowed name.
    NProperty* AddPlain(NObject* owner, const char* name) {
        // The callers pass string literals, which outlive the property. That matters because the
        // property keeps the pointer it is given here until a later SetName gives it a private
        // copy.
        auto* property = new NProperty;
        property->Attach(name, owner);
        property->SetDescriptionFlag(PropertyDynamic, true);
        owner->AddProperty(property);
        return property;
    }

    // T decides the storage and valueType how the property describes itself, so an int can pose as
    // an enum and an NColorRGBA as a Vector4D. Value type ids start at 0, which leaves -1 free to
    // mean "keep the type that belongs to T".
    template <class T> NTypedProperty<T>* Make(NObject* owner, const char* name, int valueType = -1) {
        // The false and the null after it make a property without a source.
        // ReferencePropertyFollowsItsFirstSource passes true and a target in these places to get a
        // linked one.
        auto* property = new NTypedProperty<T>(owner, name, nullptr, false, nullptr, 0);
        if (valueType >= 0) {
            property->SetValueType(valueType);
        }
        return property;
    }
};

// Gives null for a null owner and for an index other than 0 or 1. The tests use both sides of
// this: index 1 reads "Large", while an enum holding 3 has no name and therefore no valid text.
const char* SizeName(NPlug* owner, int index) {
    static const char* const names[] = {"Small", "Large"};
    return owner != nullptr && index >= 0 && index < 2 ? names[index] : nullptr;
}

// Stores each notification as a row of five numbers: 1 or 2 for the method, then the arguments in
// order. The second method has one argument fewer and is padded with 0, so both kinds can be
// compared as one nested list.
class RecordingCallback : public NPropertyCallback {
public:
    void OnFirstNotification(std::intptr_t first, std::intptr_t a, std::intptr_t b,
                             std::intptr_t second) override {
        calls.push_back({1, first, a, b, second});
    }
    void OnSecondNotification(std::intptr_t first, std::intptr_t a, std::intptr_t b) override {
        calls.push_back({2, first, a, b, 0});
    }
    std::vector<std::vector<std::intptr_t>> calls;
};

} // namespace

TEST_F(PropertyTest, FreshPropertyHasAnEmptyDescription) {
    NProperty property;
    EXPECT_STREQ(property.GetName(), "");
    EXPECT_EQ(property.GetLabel(), nullptr);
    EXPECT_EQ(property.GetValueType(), ValueTypeUnknown);
    EXPECT_STREQ(property.GetValueTypeName(), "unknown");
    // The open bounds are infinities, not the limits of some number type.
    // BoundsSendEvent29OnlyOnChange relies on this when it sets the same infinities and expects no
    // event.
    EXPECT_EQ(property.GetMin(), -HUGE_VAL);
    EXPECT_EQ(property.GetMax(), HUGE_VAL);
    EXPECT_EQ(property.GetValueText(), "?");
    EXPECT_EQ(property.GetDataType(), nullptr);
    EXPECT_EQ(property.GetDescriptionFlags(), 0u);
    EXPECT_EQ(property.GetFlags(), 0u);
    EXPECT_EQ(property.GetDescription().GetRegistrySlot(), -1);
    EXPECT_EQ(property.GetEnumName(0), nullptr);
    EXPECT_EQ(property.GetEnumList(false), nullptr);
    EXPECT_EQ(property.GetOwnerObject(), nullptr);
    // Without a known value type there is nothing to convert to or from: reading yields 0 and
    // writing is refused instead of being dropped silently.
    EXPECT_EQ(property.GetAsInt(), 0);
    EXPECT_FALSE(property.SetFromInt(1));
    EXPECT_EQ(property.GetClassId(), NProperty::ClassIndex());
    EXPECT_TRUE(property.Is(PlugClassIndex));
    EXPECT_FALSE(property.Is(ObjectClassIndex));
}

TEST_F(PropertyTest, FlagsAndLabel) {
    NProperty property;
    struct Case {
        std::uint32_t bit;
        std::function<bool(const NProperty&)> test;
    };
    const Case cases[] = {
        {PropertyDynamic, [](const NProperty& p) { return p.IsDynamic(); }},
        {PropertyAnimatable, [](const NProperty& p) { return p.IsAnimatable(); }},
        {PropertyListMember, [](const NProperty& p) { return p.IsListMember(); }},
        {PropertyObjectList, [](const NProperty& p) { return p.IsObjectList(); }},
        {PropertyUser, [](const NProperty& p) { return p.IsUserProperty(); }},
        {PropertyReaderCreated, [](const NProperty& p) { return p.IsReaderCreated(); }},
        {PropertyNamedReference, [](const NProperty& p) { return p.IsNamedReference(); }},
    };
    // Comparing the whole flag word with the single bit also proves that the round before cleared
    // its own bit. A flag left over would make the next comparison fail.
    for (const Case& c : cases) {
        property.GetDescription().SetFlag(c.bit, true);
        EXPECT_TRUE(c.test(property)) << c.bit;
        EXPECT_EQ(property.GetDescriptionFlags(), c.bit);
        property.GetDescription().SetFlag(c.bit, false);
        EXPECT_FALSE(c.test(property)) << c.bit;
    }

    property.SetReadOnly(true);
    EXPECT_TRUE(property.IsReadOnly());
    EXPECT_EQ(property.GetFlags(), PropertyFlagReadOnly);
    property.SetFlag(PropertyFlagAnimated, true);
    EXPECT_TRUE(property.IsAnimated());
    // A mask of several bits asks whether at least one is set: Animated is on and NotSaved is off,
    // yet the answer is true.
    EXPECT_TRUE(property.GetFlag(PropertyFlagAnimated | PropertyFlagNotSaved));
    EXPECT_FALSE(property.GetFlag(PropertyFlagNotSaved));
    // SetFlags replaces the whole word, unlike SetFlag, which touches only the given bits.
    // Read-only and animated are therefore gone afterwards.
    property.SetFlags(PropertyFlagNotSaved);
    EXPECT_FALSE(property.IsReadOnly());
    EXPECT_FALSE(property.IsAnimated());

    property.SetLabel("Radius (cm)");
    EXPECT_STREQ(property.GetLabel(), "Radius (cm)");
    // An empty label and no label are different states: the first reads back as "", the second as
    // null.
    property.SetLabel("");
    EXPECT_STREQ(property.GetLabel(), "");
    property.SetLabel(nullptr);
    EXPECT_EQ(property.GetLabel(), nullptr);

    // The flag follows the callback in both directions: setting a function raises
    // PropertyEnumFunction and setting null lowers it.
    property.GetDescription().SetEnumCallback(&SizeName);
    EXPECT_TRUE(property.GetDescription().HasFlag(PropertyEnumFunction));
    property.GetDescription().SetEnumCallback(nullptr);
    EXPECT_FALSE(property.GetDescription().HasFlag(PropertyEnumFunction));
}

TEST_F(PropertyTest, NumericAccessorsByValueType) {
    RecordingObject* holder = MakeObject();
    struct Case {
        const char* name;
        NProperty* property;
        bool intAccepted;
        int afterInt;
        double afterIntAsDouble;
        bool doubleAccepted;
        int afterDouble;
        double afterDoubleAsDouble;
    };
    // A float cannot hold -2.7 exactly, so the float row must expect the value after its trip
    // through float. Comparing with the double -2.7 would fail.
    const double narrowed = static_cast<double>(static_cast<float>(-2.7));
    // Each row gives the results of writing int 5 and then double -2.7. An int keeps 5, then
    // truncates to -2; a bool turns both into 1. Float and double refuse the int, and read as 0
    // through GetAsInt even while they hold -2.7. Strings, vectors and times refuse both writes
    // and stay at 0.
    const Case cases[] = {
        {"int", Make<int>(holder, "i"), true, 5, 5.0, true, -2, -2.0},
        {"enum", Make<int>(holder, "e", ValueTypeEnum), true, 5, 5.0, true, -2, -2.0},
        {"bool", Make<bool>(holder, "b"), true, 1, 1.0, true, 1, 1.0},
        {"Action", Make<bool>(holder, "a", ValueTypeAction), true, 1, 1.0, true, 1, 1.0},
        {"float", Make<float>(holder, "f"), false, 0, 0.0, true, 0, narrowed},
        {"double", Make<double>(holder, "d"), false, 0, 0.0, true, 0, -2.7},
        {"NString", Make<NString>(holder, "s"), false, 0, 0.0, false, 0, 0.0},
        {"Vector3D", Make<NZynVector4>(holder, "v"), false, 0, 0.0, false, 0, 0.0},
        {"NTime", Make<NTime>(holder, "t"), false, 0, 0.0, false, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.property->SetFromInt(5), c.intAccepted);
        EXPECT_EQ(c.property->GetAsInt(), c.afterInt);
        EXPECT_EQ(c.property->GetAsDouble(), c.afterIntAsDouble);
        EXPECT_EQ(c.property->SetFromDouble(-2.7), c.doubleAccepted);
        EXPECT_EQ(c.property->GetAsInt(), c.afterDouble);
        EXPECT_EQ(c.property->GetAsDouble(), c.afterDoubleAsDouble);
    }
    // bool takes 0 for a value that truncates to 0.
    EXPECT_TRUE(cases[2].property->SetFromDouble(0.4));
    // Index 2 is the bool row, so the order of the table matters here. The property held 1 from
    // the loop, so reading 0 proves that 0.4 was really stored.
    EXPECT_EQ(cases[2].property->GetAsInt(), 0);
    holder->Destroy();
}

// Converting a double outside the int range with a plain cast is undefined in C++, so the limits
// have to be applied before the conversion. The write still reports success when the value was
// clamped, and NaN becomes 0.
TEST_F(PropertyTest, DoublesOutsideTheIntRangeSaturate) {
    RecordingObject* holder = MakeObject();
    NTypedProperty<int>* number = Make<int>(holder, "i");
    const struct {
        double value;
        int stored;
    } cases[] = {
        {1e20, INT_MAX},
        {-1e20, INT_MIN},
        {std::numeric_limits<double>::infinity(), INT_MAX},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {2147483647.9, INT_MAX},
        {-2147483648.5, INT_MIN},
        {-0.9, 0},
    };
    // All rows write to the same property, and each expected value differs from the one before it,
    // starting from the initial 0. A write that returned true without storing would therefore be
    // noticed in every row.
    for (const auto& c : cases) {
        EXPECT_TRUE(number->SetFromDouble(c.value));
        EXPECT_EQ(number->GetAsInt(), c.stored) << c.value;
    }
    holder->Destroy();
}

TEST_F(PropertyTest, TextFormsOfEveryValueType) {
    RecordingObject* holder = MakeObject();
    RecordingObject* target = MakeObject("Target");
    // The full name differs from the plain name "Target" so that the expected "ns:Target" shows
    // which of the two the object's text is made from.
    target->SetFullName("ns:Target");

    auto* integer = Make<int>(holder, "int");
    integer->Set(-42);
    auto* flag = Make<bool>(holder, "bool");
    flag->Set(true);
    auto* action = Make<bool>(holder, "action", ValueTypeAction);
    auto* single = Make<float>(holder, "float");
    single->Set(0.25f);
    auto* real = Make<double>(holder, "double");
    real->Set(-1234.5);
    auto* text = Make<const char*>(holder, "charptr");
    text->Set("hello");
    auto* noText = Make<const char*>(holder, "nocharptr");
    auto* choice = Make<int>(holder, "enum", ValueTypeEnum);
    choice->GetDescription().SetEnumCallback(&SizeName);
    choice->Set(1);
    auto* badChoice = Make<int>(holder, "badenum", ValueTypeEnum);
    // SizeName knows only 0 and 1, so 3 has no name. The number is stored all the same, and only
    // the text comes out invalid.
    badChoice->Set(3);
    auto* time = Make<NTime>(holder, "time");
    NTime frames;
    // The expected text 108003 is 3600 * 30 + 3: one hour counted in frames at 30 a second, plus 3
    // frames. A time is thus shown as a plain frame count, not as hours and minutes.
    frames.SetTime(1, 0, 0, 3);
    time->Set(frames);
    auto* string = Make<NString>(holder, "string");
    string->Set(NString("a \"b\""));
    auto* object = Make<NObject*>(holder, "object");
    object->Set(target);
    auto* noObject = Make<NObject*>(holder, "noobject");
    auto* list = NPropertyObjectList::Create(holder, "list", 0, -1, 1, PlugAcceptsSources, 0);
    auto* vector = Make<NZynVector4>(holder, "vector");
    // The fourth component, 7, must not show up: a Vector3D prints three numbers. The next
    // property is printed as a Vector4D and shows all four.
    vector->Set(NZynVector4(1.5, -2, 3.25, 7));
    auto* vector4 = Make<NColorRGBA>(holder, "vector4", ValueTypeVector4D);
    vector4->Set(NColorRGBA(1, 2, 3, 4));
    auto* rgb = Make<NColorRGB>(holder, "rgb");
    // The fourth argument is 0, but the expected text ends in 1.000000. The text of a ColorRGB has
    // four numbers, and the last does not repeat what was passed here.
    rgb->Set(NColorRGB(0.5, 0.25, 1, 0));
    auto* rgba = Make<NColorRGBA>(holder, "rgba");
    rgba->Set(NColorRGBA(0.5, 0.25, 1, 0.125));
    auto* reference = Make<NReferenceValue>(holder, "reference");

    struct Case {
        NProperty* property;
        const char* text;
    };
    const Case cases[] = {
        {integer, "-42"},
        {flag, "True"},
        {action, "False"},
        {single, "0.250000"},
        {real, "-1234.500000"},
        {text, "hello"},
        {choice, "Large"},
        {time, "108003"},
        {string, "a \"b\""},
        {object, "ns:Target"},
        {noObject, "Object!"},
        {list, "ObjectList!"},
        {vector, "{1.500000,-2.000000,3.250000}"},
        {vector4, "{1.000000,2.000000,3.000000,4.000000}"},
        {rgb, "{0.500000,0.250000,1.000000,1.000000}"},
        {rgba, "{0.500000,0.250000,1.000000,0.125000}"},
        {reference, "?"},
    };
    for (const Case& c : cases) {
        NString shown = c.property->GetValueText();
        // Validity is checked apart from the content, because an invalid string is how a value
        // without a text is reported further down.
        EXPECT_TRUE(shown.IsValid()) << c.property->GetName();
        EXPECT_EQ(shown, c.text) << c.property->GetName();
    }
    // Unknown texts give the invalid string.
    EXPECT_FALSE(noText->GetValueText().IsValid());
    EXPECT_FALSE(badChoice->GetValueText().IsValid());
    // The types without a text form.
    for (int type : {ValueTypeUnknown, ValueTypeEvent, ValueTypeStringList, ValueTypeVectorElement}) {
        // The value type id alone selects the text form, so one property can stand in for all four
        // types while its stored value stays as it is.
        reference->SetValueType(type);
        EXPECT_EQ(reference->GetValueText(), "?") << type;
    }
    holder->Destroy();
    target->Destroy();
}

TEST_F(PropertyTest, EveryTextFormRoundTrips) {
    RecordingObject* holder = MakeObject();
    NTime someTime;
    someTime.SetTime(1, 2, 3, 4);
    NTime negativeTime;
    negativeTime.SetTime(0, 0, 0, -12);
    // The function make runs twice for each row, for the original and for the copy, while set runs
    // on the original only. Whatever the copy needs in order to parse the text, such as its
    // enumeration names, therefore belongs in make.
    struct Case {
        const char* name;
        std::function<NProperty*(const char*)> make;
        std::function<void(NProperty*)> set;
    };
    // The tilde separates the items, so index 2 reads "High". The user flag makes the property
    // take its names from the list, and GetEnumList(true) creates that list on first use.
    auto enumList = [](NProperty* p) {
        p->SetDescriptionFlag(PropertyUser, true);
        p->GetEnumList(true)->SetText("Low~Mid~High");
    };
    // The fractions, such as -0.125 and 123456.75, are exact in binary and fit into six decimals,
    // so the text loses nothing and exact comparison is fair. The smallest int is written as
    // -2147483647 - 1 because 2147483648 does not fit into an int.
    const Case cases[] = {
        {"int", [&](const char* n) { return Make<int>(holder, n); },
         [](NProperty* p) { static_cast<NTypedProperty<int>*>(p)->Set(-2147483647 - 1); }},
        {"bool", [&](const char* n) { return Make<bool>(holder, n); },
         [](NProperty* p) { static_cast<NTypedProperty<bool>*>(p)->Set(true); }},
        {"Action", [&](const char* n) { return Make<bool>(holder, n, ValueTypeAction); },
         [](NProperty* p) { static_cast<NTypedProperty<bool>*>(p)->Set(false); }},
        {"float", [&](const char* n) { return Make<float>(holder, n); },
         [](NProperty* p) { static_cast<NTypedProperty<float>*>(p)->Set(-0.125f); }},
        {"double", [&](const char* n) { return Make<double>(holder, n); },
         [](NProperty* p) { static_cast<NTypedProperty<double>*>(p)->Set(123456.75); }},
        {"charptr", [&](const char* n) { return Make<const char*>(holder, n); },
         [](NProperty* p) { static_cast<NTypedProperty<const char*>*>(p)->Set("text"); }},
        {"enum list",
         [&](const char* n) {
             NProperty* p = Make<int>(holder, n, ValueTypeEnum);
             enumList(p);
             return p;
         },
         [](NProperty* p) { p->SetFromInt(2); }},
        {"enum function",
         [&](const char* n) {
             NProperty* p = Make<int>(holder, n, ValueTypeEnum);
             p->GetDescription().SetEnumCallback(&SizeName);
             return p;
         },
         [](NProperty* p) { p->SetFromInt(1); }},
        {"NTime", [&](const char* n) { return Make<NTime>(holder, n); },
         [&](NProperty* p) { static_cast<NTypedProperty<NTime>*>(p)->Set(someTime); }},
        {"negative NTime", [&](const char* n) { return Make<NTime>(holder, n); },
         [&](NProperty* p) { static_cast<NTypedProperty<NTime>*>(p)->Set(negativeTime); }},
        {"NString", [&](const char* n) { return Make<NString>(holder, n); },
         [](NProperty* p) { static_cast<NTypedProperty<NString>*>(p)->Set(NString("a, {b} \"c\"")); }},
        {"Vector3D", [&](const char* n) { return Make<NZynVector4>(holder, n); },
         [](NProperty* p) {
             static_cast<NTypedProperty<NZynVector4>*>(p)->Set(NZynVector4(1.5, -2, 1e6, 1));
         }},
        {"Vector4D", [&](const char* n) { return Make<NColorRGBA>(holder, n, ValueTypeVector4D); },
         [](NProperty* p) { static_cast<NTypedProperty<NColorRGBA>*>(p)->Set(NColorRGBA(-1, 0, 0.5, 2)); }},
        {"ColorRGB", [&](const char* n) { return Make<NColorRGB>(holder, n); },
         [](NProperty* p) { static_cast<NTypedProperty<NColorRGB>*>(p)->Set(NColorRGB(0.5, 0.25, 1)); }},
        {"ColorRGBA", [&](const char* n) { return Make<NColorRGBA>(holder, n); },
         [](NProperty* p) {
             static_cast<NTypedProperty<NColorRGBA>*>(p)->Set(NColorRGBA(0.5, 0.25, 1, 0.75));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NProperty* original = c.make("original");
        NProperty* copy = c.make("copy");
        c.set(original);
        NString text = original->GetValueText();
        ASSERT_TRUE(text.IsValid());
        EXPECT_TRUE(copy->ParseValueText(text));
        EXPECT_EQ(copy->GetValueText(), text);
        // Equal texts could still hide a difference beyond the printed decimals, so numbers are
        // compared as well. Vectors and times read as 0 through this accessor and would pass
        // unseen, which is why they have their own checks below.
        EXPECT_EQ(copy->GetAsDouble(), original->GetAsDouble());
        // The range test works because Vector4D, Vector3D, ColorRGB and ColorRGBA have the
        // consecutive ids 12 to 15. A new type placed between them would be compared as a vector
        // too.
        if (original->GetValueType() >= ValueTypeVector4D && original->GetValueType() <= ValueTypeColorRGBA) {
            // Both vectors start from the same zeros, so a component that GetValue left alone
            // could not make them differ by chance.
            NZynVector4 a(0, 0, 0, 0);
            NZynVector4 b(0, 0, 0, 0);
            original->GetValue(&a, nullptr, NTime(0));
            copy->GetValue(&b, nullptr, NTime(0));
            EXPECT_TRUE(a.IsExactlyEqual(b));
        }
        if (original->GetValueType() == ValueTypeTime) {
            EXPECT_EQ(static_cast<NTypedProperty<NTime>*>(copy)->Get(),
                      static_cast<NTypedProperty<NTime>*>(original)->Get());
        }
        // Both are removed before the next row, which makes two new properties with the same names
        // on the same holder.
        holder->DestroyPropertyByPointer(original);
        holder->DestroyPropertyByPointer(copy);
    }
    holder->Destroy();
}

TEST_F(PropertyTest, MalformedTextsAreRefusedAndChangeNothing) {
    RecordingObject* holder = MakeObject();
    auto* integer = Make<int>(holder, "int");
    integer->Set(3);
    auto* real = Make<double>(holder, "double");
    real->Set(1.0);
    auto* flag = Make<bool>(holder, "bool");
    auto* choice = Make<int>(holder, "enum", ValueTypeEnum);
    choice->GetDescription().SetEnumCallback(&SizeName);
    auto* time = Make<NTime>(holder, "time");
    time->Set(NTime(5));
    auto* vector = Make<NZynVector4>(holder, "vector");
    auto* rgb = Make<NColorRGB>(holder, "rgb");
    auto* object = Make<NObject*>(holder, "object");
    struct Case {
        NProperty* property;
        const char* text;
    };
    // Parsing must use up the whole text: "12abc" and "2.0 " fail on what is left over. Names are
    // case-sensitive, so "true" and "small" fail, and a bool does not take "1". A vector wants
    // exactly three numbers, while a ColorRGB wants four, as its own text has. An object property
    // cannot be set from a name.
    const Case cases[] = {
        {integer, "12abc"}, {integer, ""},         {integer, "1.5"},       {real, "1,5"},
        {real, "x"},        {real, "2.0 "},        {flag, "true"},         {flag, "1"},
        {choice, "small"},  {choice, "Medium"},    {time, "abc"},          {time, ""},
        {vector, "{1,2}"},  {vector, "{1,2,3,4}"}, {rgb, "{0.5,0.5,0.5}"}, {object, "Target"},
    };
    for (const Case& c : cases) {
        // Taken afresh for each row, since several rows share a property. The int, double and time
        // start with values other than 0, so a failed parse that reset them to 0 would be caught
        // as well.
        NString before = c.property->GetValueText();
        EXPECT_FALSE(c.property->ParseValueText(c.text)) << c.property->GetName() << " '" << c.text << "'";
        EXPECT_EQ(c.property->GetValueText(), before) << c.property->GetName();
    }
    EXPECT_FALSE(integer->ParseValueText(nullptr));
    holder->Destroy();
}

TEST_F(PropertyTest, SetValueTextTakesOnlyTexts) {
    RecordingObject* holder = MakeObject();
    auto* text = Make<const char*>(holder, "charptr");
    auto* string = Make<NString>(holder, "string");
    auto* integer = Make<int>(holder, "int");
    auto* real = Make<double>(holder, "double");
    const char* stored = "kept as it is";
    EXPECT_TRUE(text->SetValueText(stored));
    // Both sides are char pointers, so this compares addresses: the property holds the caller's
    // pointer itself, and the text must live as long as the property uses it.
    EXPECT_EQ(text->Get(), stored);
    EXPECT_TRUE(string->SetValueText("copied"));
    EXPECT_EQ(string->Get(), "copied");
    // SetValueText does not convert: even a well-formed number is refused by an int or double
    // property. Turning text into a number is the work of ParseValueText.
    EXPECT_FALSE(integer->SetValueText("5"));
    EXPECT_EQ(integer->Get(), 0);
    EXPECT_FALSE(real->SetValueText("1.5"));
    EXPECT_EQ(real->Get(), 0.0);
    holder->Destroy();
}

TEST_F(PropertyTest, TextFormsUseADecimalPointWhateverTheLocale) {
    RecordingObject* holder = MakeObject();
    auto* vector = Make<NZynVector4>(holder, "vector");
    vector->Set(NZynVector4(0.5, -1.25, 2, 1));
    auto* real = Make<double>(holder, "double");
    NString text;
    bool parsed = false;
    {
        zyntest::DecimalCommaLocale comma;
        if (!comma.IsActive()) {
            // GTEST_SKIP returns from the test at once, so the holder has to be destroyed before
            // it and not only at the end.
            holder->Destroy();
            GTEST_SKIP() << "no locale with a decimal comma can be had here";
        }
        text = vector->GetValueText();
        // A parser that followed the locale would expect a comma, stop at the point and fail or
        // read 2. The results are kept in variables and checked after the block.
        parsed = real->ParseValueText("2.5");
    }
    EXPECT_EQ(text, "{0.500000,-1.250000,2.000000}");
    EXPECT_TRUE(parsed);
    EXPECT_EQ(real->Get(), 2.5);
    holder->Destroy();
}

TEST_F(PropertyTest, RenameSendsEventsAndDropsQuotes) {
    auto* holder = new VetoingHolder(log, "H");
    NProperty* property = AddPlain(holder, "old");
    // Empties the log of what adding the property recorded, so that the lists below begin with the
    // rename.
    Take();
    property->SetName("a\"b", false);
    // Event 25 comes before the change and carries the requested text and the old name. Event 26
    // comes after it and carries the requested text, still with its quote, and the name as it was
    // stored.
    EXPECT_EQ(TakeWith("plug"), (Texts{"H plug 25 'a\"b' 'old'", "H plug 26 'a\"b' 'ab'"}));
    EXPECT_STREQ(property->GetName(), "ab");
    EXPECT_TRUE(property->GetDescription().HasFlag(PropertyOwnedName));

    // A vetoed rename changes nothing and sends no event 26.
    holder->vetoRenames = true;
    property->SetName("other", false);
    EXPECT_EQ(TakeWith("plug"), (Texts{"H plug 25 'other' 'ab'"}));
    EXPECT_STREQ(property->GetName(), "ab");
    holder->vetoRenames = false;

    // A borrowed name replaces the private copy.
    static const char borrowed[] = "borrowed";
    property->SetNameAndType(borrowed, ValueTypeInt);
    // This compares addresses, not letters: the property now points at the caller's array. The
    // array is static so that it outlives this use, and the cleared flag marks that the property
    // does not own it.
    EXPECT_EQ(property->GetName(), borrowed);
    EXPECT_FALSE(property->GetDescription().HasFlag(PropertyOwnedName));
    property->SetName("owned again", false);
    EXPECT_STREQ(property->GetName(), "owned again");
    holder->Destroy();
}

TEST_F(PropertyTest, UniqueNamesAmongTheOwnersProperties) {
    struct Case {
        std::vector<const char*> existing;
        const char* requested;
        const char* unique;
    };
    // Blanks at both ends go first, and a free name is kept even if "Arm 1" exists. A taken name
    // ending in a number counts on from it and loses leading zeros: Take007 gives Take8, or Take9
    // if that is taken. Otherwise a space and a number are added, from 1 up. A blank request
    // becomes a bare number. A number too large for 64 signed bits ends at 9223372036854775807.
    const Case cases[] = {
        {{"Size", "Size 1"}, "Size", "Size 2"},
        {{"Joint7"}, "Joint7", "Joint8"},
        {{"Take007"}, "Take007", "Take8"},
        {{"Take007", "Take8"}, "Take007", "Take9"},
        {{}, "   ", "1"},
        {{"1"}, "   ", "2"},
        {{"1", "2"}, "", "3"},
        {{"Leg"}, "Leg ", "Leg 1"},
        {{"Leg"}, "  Leg", "Leg 1"},
        {{"leg"}, "Leg", "Leg"},
        {{"Arm 1"}, "Arm", "Arm"},
        {{"Arm", "Arm 1", "Arm 2"}, "Arm", "Arm 3"},
        {{"Arm 2"}, " Arm 2 ", "Arm 3"},
        {{"x99999999999999999999999"}, "x99999999999999999999999", "x9223372036854775807"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        // Each row gets a holder of its own, so names from one row cannot collide with those of
        // the next.
        RecordingObject* holder = MakeObject();
        for (const char* name : c.existing) {
            AddPlain(holder, name);
        }
        NProperty* property = AddPlain(holder, "self");
        // MakeUniqueName only works out the name. SetName with true then has to arrive at the same
        // one, which ties the two ways together.
        EXPECT_EQ(property->MakeUniqueName(c.requested), c.unique);
        property->SetName(c.requested, true);
        EXPECT_STREQ(property->GetName(), c.unique);
        holder->Destroy();
    }
    // The property's own name does not count, and without an owner object only the trimming applies.
    RecordingObject* holder = MakeObject();
    // If the property counted itself as a rival, this request would come back as "Self 1".
    NProperty* self = AddPlain(holder, "Self");
    EXPECT_EQ(self->MakeUniqueName("Self"), "Self");
    holder->Destroy();
    NProperty loose;
    EXPECT_EQ(loose.MakeUniqueName(" Size "), "Size");
}

TEST_F(PropertyTest, BoundsSendEvent29OnlyOnChange) {
    auto* holder = new RecordingObject(log, "H");
    NProperty* property = AddPlain(holder, "p");
    Take();
    // Setting a bound to the value it already has succeeds but is no change, so a true result does
    // not mean that an event was sent.
    EXPECT_TRUE(property->SetMin(-HUGE_VAL));
    EXPECT_TRUE(property->SetMax(HUGE_VAL));
    EXPECT_TRUE(property->SetMinMax(-HUGE_VAL, HUGE_VAL));
    EXPECT_EQ(TakeWith("plug 29").size(), 0u);
    EXPECT_TRUE(property->SetMin(0));
    EXPECT_EQ(TakeWith("plug 29").size(), 1u);
    EXPECT_TRUE(property->SetMin(0));
    EXPECT_TRUE(property->SetMax(100));
    EXPECT_TRUE(property->SetMinMax(0, 100));
    // Of the three calls above, only SetMax(100) changed something. The earlier event for
    // SetMin(0) was already taken from the log and does not count again.
    EXPECT_EQ(TakeWith("plug 29").size(), 1u);
    EXPECT_TRUE(property->SetMinMax(1, 100));
    EXPECT_EQ(TakeWith("plug 29").size(), 1u);
    EXPECT_EQ(property->GetMin(), 1.0);
    EXPECT_EQ(property->GetMax(), 100.0);
    // NotifyChanged sends event 29 without comparing any values, so it works even though the
    // bounds are unchanged.
    property->NotifyChanged();
    EXPECT_EQ(TakeWith("plug 29").size(), 1u);
    holder->Destroy();
}

TEST_F(PropertyTest, EnumerationNamesFromFunctionOrList) {
    RecordingObject* holder = MakeObject();
    NProperty* property = Make<int>(holder, "e", ValueTypeEnum);
    EXPECT_EQ(property->GetEnumName(0), nullptr);
    EXPECT_EQ(property->GetEnumList(false), nullptr);
    // With true the list is created if there is none; with false it is only looked up. Later calls
    // of either kind must return this same list, or names added through one pointer would be
    // missing from the other.
    NStringList* list = property->GetEnumList(true);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(property->GetEnumList(false), list);
    EXPECT_EQ(property->GetEnumList(true), list);
    list->Add("A");
    list->Add("B");
    EXPECT_STREQ(property->GetEnumName(1), "B");
    EXPECT_EQ(property->GetEnumName(2), nullptr);
    EXPECT_EQ(property->GetEnumName(-1), nullptr);

    // A function serves a property that is not a user property; a user property keeps to its list.
    property->GetDescription().SetEnumCallback(&SizeName);
    EXPECT_STREQ(property->GetEnumName(1), "Large");
    EXPECT_EQ(property->GetEnumName(2), nullptr);
    // The callback is still set at this point. The user flag alone switches the source of the
    // names back to the list, whose entries were kept meanwhile.
    property->SetDescriptionFlag(PropertyUser, true);
    EXPECT_STREQ(property->GetEnumName(1), "B");
    holder->Destroy();
}

TEST_F(PropertyTest, ValueTypeNamesAndDefaultDataTypes) {
    // The position in this table is the value type id, and the loop runs to ValueTypeCount. A new
    // type needs its name added here at the same position, or the loop reads past the end.
    const char* names[] = {"unknown",   "int",        "bool",      "float",        "double",
                           "charptr",   "enum",       "NTime",     "NString",      "object",
                           "event",     "stringlist", "Vector4D",  "Vector3D",     "ColorRGB",
                           "ColorRGBA", "Action",     "Reference", "VectorElement"};
    NProperty property;
    for (int id = 0; id < ValueTypeCount; ++id) {
        EXPECT_EQ(FindValueType(names[id]), id) << names[id];
        property.SetValueType(id);
        EXPECT_STREQ(property.GetValueTypeName(), names[id]);
    }
    // Lookup is case-sensitive. A name that is not found gives 0, which is also the id of
    // "unknown", so the caller cannot tell the two apart.
    EXPECT_EQ(FindValueType("Double"), 0);
    EXPECT_EQ(FindValueType("vector3D"), 0);
    EXPECT_EQ(FindValueType("Vector3D"), 13);
    EXPECT_EQ(FindValueType(""), 0);
    EXPECT_EQ(FindValueType(nullptr), 0);
    // The valid ids are 0 to 18, so 19 and -1 lie just outside on either side.
    EXPECT_STREQ(GetValueTypeNameOf(19), "unknown");
    EXPECT_STREQ(GetValueTypeNameOf(-1), "unknown");

    struct Case {
        int valueType;
        const char* dataType;
    };
    const Case cases[] = {
        {ValueTypeDouble, "Number"},   {ValueTypeTime, "Time"},      {ValueTypeVector4D, "Vector4"},
        {ValueTypeVector3D, "Vector"}, {ValueTypeColorRGB, "Color"}, {ValueTypeColorRGBA, "ColorAndAlpha"},
        {ValueTypeInt, nullptr},       {ValueTypeBool, nullptr},     {ValueTypeEnum, nullptr},
        {ValueTypeAction, nullptr},    {ValueTypeString, nullptr},   {ValueTypeReference, nullptr},
    };
    for (const Case& c : cases) {
        // No data type has been stored yet, so GetDataType derives its answer from the current
        // value type and changes with it. Types without a default, such as int or NString, give
        // null.
        property.SetValueType(c.valueType);
        NDataType* type = property.GetDataType();
        if (c.dataType == nullptr) {
            EXPECT_EQ(type, nullptr) << c.valueType;
        } else {
            ASSERT_NE(type, nullptr) << c.valueType;
            EXPECT_STREQ(type->GetName(), c.dataType);
        }
    }
    // A stored data type wins.
    property.SetValueType(ValueTypeDouble);
    // A double would give "Number" by default. "Intensity" differs from it, so the check shows
    // that the stored type takes precedence.
    property.SetDataType(FindDataType("Intensity"));
    EXPECT_EQ(property.GetDataType(), FindDataType("Intensity"));
}

TEST_F(PropertyTest, ReferencePropertyFollowsItsFirstSource) {
    RecordingObject* holder = MakeObject();
    auto* target = Make<double>(holder, "target");
    auto* reference = new NTypedProperty<NReferenceValue>(holder, "ref", nullptr, true, target, 0);
    auto* unlinked = Make<NReferenceValue>(holder, "unlinked");
    EXPECT_TRUE(reference->IsReference());
    EXPECT_EQ(reference->GetReferencedProperty(), target);
    EXPECT_EQ(unlinked->GetReferencedProperty(), nullptr);
    // A property that is not a reference answers with itself, so callers can resolve any property
    // this way without first asking what it is.
    EXPECT_EQ(target->GetReferencedProperty(), target);
    EXPECT_EQ(target->GetReferrerCount(), 1);
    EXPECT_EQ(target->GetReferrer(0), reference);
    EXPECT_EQ(target->GetReferrer(1), nullptr);
    EXPECT_EQ(target->GetReferrer(-1), nullptr);

    // A plug that is no property is not a referenced property, and the sub-plug passes over it.
    RecordingPlug plain(log, "plain");
    unlinked->ConnectSrc(&plain, 0);
    EXPECT_EQ(unlinked->GetReferencedProperty(), nullptr);
    // The plain plug is still connected, so the target is found behind it: the first source that
    // is a property decides, not simply the first source.
    unlinked->ConnectSrc(target, 0);
    EXPECT_EQ(unlinked->GetReferencedProperty(), target);
    EXPECT_EQ(target->GetReferrerCount(), 2);
    // Drops the links to the local plug and to the target while all of them still exist, before
    // the holder is destroyed.
    unlinked->DisconnectAllSrc();
    holder->Destroy();
}

TEST_F(PropertyTest, CallbackPropertyForwardsBothNotifications) {
    NCallbackProperty property;
    // No callback is set yet, and the call must do nothing. The list below would otherwise have a
    // third row.
    property.NotifyFirst(1, 2);
    RecordingCallback callback;
    // The values 10 and 20 are kept and added to each notification. NotifyFirst(1, 2) arrives as
    // 10, 1, 2, 20, while NotifySecond(3, 4) arrives as 10, 3, 4, without the 20.
    property.SetCallback(&callback, 10, 20);
    EXPECT_EQ(property.GetCallback(), &callback);
    property.NotifyFirst(1, 2);
    property.NotifySecond(3, 4);
    EXPECT_EQ(callback.calls, (std::vector<std::vector<std::intptr_t>>{{1, 10, 1, 2, 20}, {2, 10, 3, 4, 0}}));
    EXPECT_STREQ(property.GetClassName(), "NProperty");
}
