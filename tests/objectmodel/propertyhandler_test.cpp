// Tests of property handlers and handles: a holder that declares typed properties bound to its getters and
// setters, handles that read and write them by kind and tell the owning element once per change, handles
// made into properties and destroyed again, and the handle's flags, labels and bounds.
#include "objectmodel/datatype.h"
#include "objectmodel/propertyhandle.h"
#include "objectmodel/propertyhandler.h"
#include "objectmodel/propertyobjectlist.h"
#include "objectmodel/typedproperty.h"
#include "recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace zyn;

namespace {

using Texts = std::vector<std::string>;

// ModeName indexes its table with these values, so Spot, Area and Sun must keep the numbers 0, 1
// and 2 and the table the same order.
enum class LampMode : int { Spot, Area, Sun };

// A take-node container double: logs the handles it is told of.
class ContainerDouble : public NTakeNodeContainerInterface {
public:
    explicit ContainerDouble(EventLog& log) : log(log) {}
    void PropertyValueChanged(NZynProperty* handle) override {
        // Goes into the same log as the setters' entries, so a test can compare the order of store
        // and notification as well as their number.
        log.Add(std::string("changed ") + handle->GetName());
    }

private:
    EventLog& log;
};

// A holder declaring one property per value, bound to its own virtual getters and setters, which log every
// store.
class LampProperties : public NZynPropertyHandler {
public:
    explicit LampProperties(EventLog& log) : log(log) {
        // The order of these calls fixes the indices that GetProperty takes: Intensity is 0 and
        // Target is 7. The members are already constructed when the body runs, so handing out this
        // and the accessors' addresses works here.
        intensity.Declare(this, "Intensity", &LampProperties::GetIntensity, &LampProperties::SetIntensity);
        on.Declare(this, "On", &LampProperties::GetOn, &LampProperties::SetOn);
        color.Declare(this, "Color", &LampProperties::GetColor, &LampProperties::SetColor);
        glow.Declare(this, "Glow", &LampProperties::GetGlow, &LampProperties::SetGlow);
        aim.Declare(this, "Aim", &LampProperties::GetAim, &LampProperties::SetAim);
        samples.Declare(this, "Samples", &LampProperties::GetSamples, &LampProperties::SetSamples);
        mode.Declare(this, "Mode", &LampProperties::GetMode, &LampProperties::SetMode);
        // An enum property holds a number; this callback supplies its text, so the starting value
        // Area, number 1, reads as "Area".
        mode.GetDescription().SetEnumCallback(&LampProperties::ModeName);
        // The class index limits what the list accepts: a TestCircle can be added, a TestSquare is
        // turned down.
        DeclareObjectLink(target, "Target", TestCircle::ClassIndex());
    }

    virtual double GetIntensity() { return intensityValue; }
    virtual void SetIntensity(double value) {
        // std::to_string prints a double with six decimals, so storing 2.5 logs "set Intensity
        // 2.500000"; expected texts must be spelled that way.
        log.Add("set Intensity " + std::to_string(value));
        intensityValue = value;
    }
    virtual bool GetOn() { return onValue; }
    virtual void SetOn(bool value) {
        log.Add(std::string("set On ") + (value ? "true" : "false"));
        onValue = value;
    }
    virtual NColorRGB GetColor() { return colorValue; }
    virtual void SetColor(NColorRGB value) {
        log.Add("set Color");
        colorValue = value;
    }
    virtual NColorRGBA GetGlow() { return glowValue; }
    virtual void SetGlow(NColorRGBA value) {
        log.Add("set Glow");
        glowValue = value;
    }
    virtual NZynVector4 GetAim() { return aimValue; }
    virtual void SetAim(NZynVector4 value) {
        log.Add("set Aim");
        aimValue = value;
    }
    virtual int GetSamples() { return samplesValue; }
    virtual void SetSamples(int value) {
        log.Add("set Samples " + std::to_string(value));
        samplesValue = value;
    }
    virtual LampMode GetMode() { return modeValue; }
    // Leaves no log entry, so a test that stores a mode has to look at modeValue instead.
    virtual void SetMode(LampMode value) { modeValue = value; }
    // Static, so that it can be passed as a plain function pointer. An index outside 0 to 2 gives
    // null, not a read past the table; a new enumerator needs a new name and a higher limit.
    static const char* ModeName(NPlug*, int index) {
        static const char* const names[] = {"Spot", "Area", "Sun"};
        return index >= 0 && index < 3 ? names[index] : nullptr;
    }

    // Hands on the result of CreateChannel unchanged, including the null that comes back for a
    // name such as "No Such Type".
    NProperty* MakeChannel(const char* name) { return CreateChannel(name); }

    EventLog& log;
    NTypedProperty<double> intensity;
    NTypedProperty<bool> on;
    NTypedProperty<NColorRGB> color;
    NTypedProperty<NColorRGBA> glow;
    NTypedProperty<NZynVector4> aim;
    NTypedProperty<int> samples;
    NTypedProperty<LampMode> mode;
    NPropertyObjectList target;
    double intensityValue = 1.0;
    bool onValue = false;
    NColorRGB colorValue;
    NColorRGBA glowValue;
    // The fourth component starts at 1.0, and a test expects to find 1.0 there again after a write
    // of three doubles.
    NZynVector4 aimValue{0.0, 0.0, -1.0, 1.0};
    int samplesValue = 4;
    LampMode modeValue = LampMode::Area;
};

// Gives each test a fresh lamp attached to a logging container. The lamp is made with new and
// ended through Destroy, so a test must leave it alive for TearDown.
class PropertyHandlerTest : public PlugTest {
protected:
    void SetUp() override {
        PlugTest::SetUp();
        lamp = new LampProperties(log);
        lamp->Construct(nullptr);
        // Without this the lamp has nobody to pass changes on to, and the "changed ..." entries
        // that the tests expect would not appear.
        lamp->SetTakeNodeContainer(&container);
    }
    void TearDown() override {
        // Runs before the base class tears down its part, the reverse of the order in SetUp.
        lamp->Destroy();
        PlugTest::TearDown();
    }

    LampProperties* lamp = nullptr;
    // The lamp keeps this object's address. As a member of the fixture it lives until after
    // TearDown has destroyed the lamp.
    ContainerDouble container{log};
};

TEST_F(PropertyHandlerTest, DeclaredPropertiesAreListedInDeclarationOrder) {
    const Texts names = {"Intensity", "On", "Color", "Glow", "Aim", "Samples", "Mode", "Target"};
    // An ASSERT, because the loop indexes names by the property count: a surplus property would
    // otherwise read past the end of the vector.
    ASSERT_EQ(lamp->GetPropertyCount(), static_cast<int>(names.size()));
    for (int i = 0; i < lamp->GetPropertyCount(); ++i) {
        EXPECT_STREQ(lamp->GetProperty(i)->GetName(), names[i].c_str());
        // Tells declared properties from those made at run time; a channel from MakeChannel
        // answers true here.
        EXPECT_FALSE(lamp->GetProperty(i)->IsDynamic());
    }
    EXPECT_EQ(lamp->mode.GetValueType(), ValueTypeEnum);
    EXPECT_EQ(lamp->mode.GetValueText(), "Area");
    EXPECT_TRUE(lamp->Is(NZynPropertyHandler::ClassIndex()));
    // LampProperties registers no class of its own, so the name reported is that of its base.
    EXPECT_STREQ(lamp->GetClassName(), "NZynPropertyHandler");
    EXPECT_EQ(lamp->GetTakeNodeContainer(), &container);
}

TEST_F(PropertyHandlerTest, HandlesReadAndWriteThroughTheHolderAndNotifyOncePerChange) {
    struct Handle {
        NProperty* property;
        int kind;
    };
    // Both colour types share one kind, while the enum and the object list have no kind of their
    // own and come out as unidentified.
    const Handle handles[] = {
        {&lamp->intensity, PropertyKindReal},    {&lamp->on, PropertyKindBool},
        {&lamp->color, PropertyKindColor},       {&lamp->glow, PropertyKindColor},
        {&lamp->aim, PropertyKindVector},        {&lamp->samples, PropertyKindInteger},
        {&lamp->mode, PropertyKindUnidentified}, {&lamp->target, PropertyKindUnidentified},
    };
    for (const Handle& h : handles) {
        EXPECT_EQ(NZynProperty(nullptr, h.property).GetPropertyType(), h.kind) << h.property->GetName();
    }

    NZynProperty intensity(nullptr, &lamp->intensity);
    NZynProperty on(nullptr, &lamp->on);
    NZynProperty samples(nullptr, &lamp->samples);
    NZynProperty aim(nullptr, &lamp->aim);
    NZynProperty color(nullptr, &lamp->color);
    for (NZynProperty* handle : {&intensity, &on, &samples, &aim, &color}) {
        // Links the handle to the holder whose container hears of changes: a write goes from
        // handle to property to setter, then from the owner to the container.
        handle->SetOwner(lamp);
    }
    // Take returns the entries and empties the log, so what came before this point does not count
    // in the next comparison.
    Take();
    intensity.Set(2.5);
    on.Set(true);
    samples.Set(9);
    aim.Set(1.0, 2.0, 3.0);
    color.Set(NZynColor(0.5, 0.25, 1.0, 0.0));
    // Each write gives one pair, the store first and the notification second, so the container is
    // told only once the new value can be read.
    EXPECT_EQ(Take(), (Texts{"set Intensity 2.500000", "changed Intensity", "set On true", "changed On",
                             "set Samples 9", "changed Samples", "set Aim", "changed Aim", "set Color",
                             "changed Color"}));

    double real = 0.0;
    bool flag = false;
    int count = 0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    intensity.Get(real);
    on.Get(flag);
    samples.Get(count);
    aim.Get(x, y, z);
    EXPECT_EQ(real, 2.5);
    EXPECT_TRUE(flag);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(lamp->aimValue[3], 1.0);
    EXPECT_EQ((std::vector<double>{x, y, z}), (std::vector<double>{1.0, 2.0, 3.0}));
    // The target starts with alpha 0.75 because the RGB property has no alpha to give: Get must
    // fill three channels and leave the fourth as it was.
    NZynColor read(0.0, 0.0, 0.0, 0.75);
    color.Get(read);
    EXPECT_EQ(read, NZynColor(0.5, 0.25, 1.0, 0.75));
    // Compared on its own too, so that the check on alpha does not depend on what the colour
    // comparison takes into account.
    EXPECT_EQ(read[3], 0.75);
    // The numeric accessors cross kinds.
    samples.Get(real);
    EXPECT_EQ(real, 9.0);
}

TEST_F(PropertyHandlerTest, ColoursAreClampedAndRGBAKeepsAlphaOne) {
    NZynProperty color(nullptr, &lamp->color);
    NZynProperty glow(nullptr, &lamp->glow);
    // Each channel is limited to the range 0 to 1: 2.0 becomes 1.0, -1.0 becomes 0.0, and 0.5
    // stays.
    color.Set(2.0, -1.0, 0.5);
    EXPECT_TRUE(lamp->colorValue.IsExactlyEqual(NColorRGB(1.0, 0.0, 0.5, 1.0)));
    // The alpha of 0.25 is dropped and 1.0 stored in its place, even though the property's type
    // has an alpha channel.
    glow.Set(NZynColor(0.1, 0.2, 0.3, 0.25));
    EXPECT_TRUE(lamp->glowValue.IsExactlyEqual(NColorRGBA(0.1, 0.2, 0.3, 1.0)));
    glow.Set(0.5, 0.5, 7.0);
    EXPECT_TRUE(lamp->glowValue.IsExactlyEqual(NColorRGBA(0.5, 0.5, 1.0, 1.0)));
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    glow.Get(r, g, b);
    EXPECT_EQ((std::vector<double>{r, g, b}), (std::vector<double>{0.5, 0.5, 1.0}));
}

TEST_F(PropertyHandlerTest, MismatchedKindsChangeNothingAndNotifyByKind) {
    NZynProperty aim(nullptr, &lamp->aim);
    NZynProperty on(nullptr, &lamp->on);
    NZynProperty color(nullptr, &lamp->color);
    for (NZynProperty* handle : {&aim, &on, &color}) {
        handle->SetOwner(lamp);
    }
    Take();
    // A colour on a vector and three doubles on a bool: nothing, and nobody is told.
    aim.Set(NZynColor(1.0, 1.0, 1.0, 1.0));
    on.Set(1.0, 2.0, 3.0);
    EXPECT_EQ(Take(), Texts{});
    // A number the value type refuses still tells the owner.
    color.Set(3);
    EXPECT_EQ(Take(), Texts{"changed Color"});

    // Start values that a mismatched Get must leave alone; zeros could not be told from a Get that
    // clears its outputs.
    double x = 5.0;
    double y = 5.0;
    double z = 5.0;
    on.Get(x, y, z);
    NZynColor untouched(0.1, 0.2, 0.3, 0.4);
    aim.Get(untouched);
    EXPECT_EQ((std::vector<double>{x, y, z}), (std::vector<double>{5.0, 5.0, 5.0}));
    EXPECT_EQ(untouched, NZynColor(0.1, 0.2, 0.3, 0.4));
}

TEST_F(PropertyHandlerTest, AStandAloneHandleBecomesAPropertyAndBack) {
    NZynProperty real(nullptr, "Gain", "Real", "");
    // Set while there is no property yet, so the flags rest in the handle's own description until
    // PropertyCreate carries them over to the new property.
    real.SetFlag(HandleFlagAnimatable | HandleFlagReaderCreated, true);
    ASSERT_TRUE(lamp->PropertyCreate(&real));
    NProperty* property = real.GetProperty();
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(real.GetOwner(), lamp);
    EXPECT_EQ(property->GetValueType(), ValueTypeDouble);
    EXPECT_EQ(property->GetDataType(), FindDataType("Real"));
    EXPECT_TRUE(property->IsAnimatable());
    EXPECT_TRUE(property->IsAnimated());
    EXPECT_TRUE(property->IsReaderCreated());
    EXPECT_FALSE(property->IsUserProperty());
    // The handle was given an empty label, so the name stands in for it.
    EXPECT_STREQ(property->GetLabel(), "Gain");
    EXPECT_EQ(lamp->FindProperty("Gain"), property);
    // A handle that already has a property is refused, so a repeated call cannot make a second
    // one.
    EXPECT_FALSE(lamp->PropertyCreate(&real));

    Take();
    real.Set(4.0);
    // No "set" entry comes first: this property is not bound to any of the lamp's setters and
    // keeps its value itself.
    EXPECT_EQ(Take(), Texts{"changed Gain"});
    EXPECT_EQ(property->GetAsDouble(), 4.0);

    // A second handle of the same name gets a numbered property; its label is its own.
    NZynProperty twin(nullptr, "Gain", "Color", "Tint of gain");
    ASSERT_TRUE(lamp->PropertyCreate(&twin));
    // "Gain" is taken, so the property becomes "Gain 0", and the handle now reports the property's
    // name rather than the one it was made with.
    EXPECT_STREQ(twin.GetName(), "Gain 0");
    EXPECT_STREQ(twin.GetLabel(), "Tint of gain");
    EXPECT_EQ(twin.GetProperty()->GetValueType(), ValueTypeColorRGB);

    // Takes the property out of the holder and detaches the handle, which then answers from its
    // own description again. The local pointer must not be used after this.
    ASSERT_TRUE(lamp->PropertyDestroy(&real));
    EXPECT_EQ(real.GetProperty(), nullptr);
    EXPECT_EQ(lamp->FindProperty("Gain"), nullptr);
    EXPECT_STREQ(real.GetName(), "Gain");
    real.Set(5.0);
    EXPECT_EQ(Take(), Texts{});
    EXPECT_FALSE(lamp->PropertyDestroy(&real));
    EXPECT_FALSE(lamp->PropertyDestroy(nullptr));
}

TEST_F(PropertyHandlerTest, HandlesOfUnknownKindsAreRefused) {
    // "Unidentified" is a known kind name but cannot become a property, and "color" fails on its
    // lower-case letter alone.
    const char* refused[] = {"Unidentified", "color", "Number", ""};
    for (const char* kind : refused) {
        NZynProperty handle(nullptr, "X", kind, "");
        EXPECT_EQ(handle.GetPropertyType(), PropertyKindUnidentified) << kind;
        EXPECT_FALSE(lamp->PropertyCreate(&handle)) << kind;
    }
    EXPECT_FALSE(lamp->PropertyCreate(nullptr));
    NZynProperty wrapped(nullptr, &lamp->intensity);
    EXPECT_FALSE(lamp->PropertyCreate(&wrapped));
    // Still the eight declared properties: the refused calls left nothing behind.
    EXPECT_EQ(lamp->GetPropertyCount(), 8);
}

TEST(NZynPropertyTest, KindNamesAreCaseSensitive) {
    // Listed in the order of the kind numbers, from 0 for Unidentified to 5 for Vector, since the
    // loop uses the kind as index.
    const char* names[] = {"Unidentified", "Bool", "Real", "Color", "Integer", "Vector"};
    for (int kind = 0; kind <= PropertyKindVector; ++kind) {
        EXPECT_STREQ(GetPropertyTypeName(kind), names[kind]);
        EXPECT_EQ(FindPropertyType(names[kind]), kind);
        EXPECT_EQ(NZynProperty(nullptr, "x", names[kind], "").GetPropertyType(), kind);
    }
    EXPECT_EQ(GetPropertyTypeName(6), nullptr);
    EXPECT_EQ(GetPropertyTypeName(-1), nullptr);
    // Unknown and null names give the same answer as the name "Unidentified", so a caller cannot
    // tell these cases apart by the result.
    EXPECT_EQ(FindPropertyType("color"), PropertyKindUnidentified);
    EXPECT_EQ(FindPropertyType(nullptr), PropertyKindUnidentified);
}

TEST(NZynPropertyTest, StandAloneDescriptionAnswersNamesFlagsAndBounds) {
    NZynProperty handle(nullptr, "Roll", PropertyKindReal, "", HandleFlagUser);
    EXPECT_STREQ(handle.GetLabel(), "Roll");
    handle.SetLabel("Roll angle");
    EXPECT_STREQ(handle.GetLabel(), "Roll angle");
    EXPECT_TRUE(handle.GetFlag(HandleFlagUser));
    EXPECT_FALSE(handle.GetFlag(HandleFlagAnimatable));
    handle.SetFlag(HandleFlagAnimatable | HandleFlagReaderCreated, true);
    handle.SetFlag(HandleFlagUser, false);
    // One matching bit is enough on a stand-alone handle: User has just been cleared, but
    // Animatable is set.
    EXPECT_TRUE(handle.GetFlag(HandleFlagAnimatable | HandleFlagUser));
    EXPECT_FALSE(handle.GetFlag(HandleFlagUser));
    // Bounds that were never set are infinite, so they exclude no finite value.
    EXPECT_EQ(handle.GetMin(), -HUGE_VAL);
    EXPECT_EQ(handle.GetMax(), HUGE_VAL);
    handle.SetMinMax(-1.0, 1.0);
    // Moves the upper bound only; the lower one stays at -1.0.
    handle.SetMax(2.0);
    EXPECT_EQ(handle.GetMin(), -1.0);
    EXPECT_EQ(handle.GetMax(), 2.0);
    int userData = 0;
    NZynProperty empty(&userData, nullptr);
    EXPECT_EQ(empty.GetUserData(), &userData);
    // With neither property nor description, texts come back empty rather than null.
    EXPECT_STREQ(empty.GetName(), "");
    EXPECT_STREQ(empty.GetLabel(), "");
    EXPECT_EQ(empty.GetMin(), -HUGE_VAL);
    EXPECT_FALSE(empty.GetFlag(HandleFlagUser));
    // Having no property does not count as a match with null.
    EXPECT_FALSE(empty.IsProperty(nullptr));
}

TEST(NZynPropertyTest, UserDataOfAHandleWithoutDescriptionIsNoDescription) {
    int userData = 0;
    NZynProperty described(&userData, "Gain", "Real", "Amount");
    EXPECT_EQ(described.GetUserData(), &userData);
    EXPECT_STREQ(described.GetLabel(), "Amount");
    EXPECT_EQ(described.GetPropertyType(), PropertyKindReal);
    // A handle made on a property with user data keeps nothing that a description would: once it has no
    // property, labels, flags and bounds given to it are not kept.
    NZynProperty bare(&userData, nullptr);
    bare.SetLabel("Kept?");
    bare.SetFlag(HandleFlagUser, true);
    bare.SetMinMax(1.0, 2.0);
    // The pointer comes back untouched: the handle must not take user data for a description and
    // write the label, flags or bounds through it.
    EXPECT_EQ(bare.GetUserData(), &userData);
    EXPECT_STREQ(bare.GetLabel(), "");
    EXPECT_FALSE(bare.GetFlag(HandleFlagUser));
    EXPECT_EQ(bare.GetMin(), -HUGE_VAL);
    EXPECT_EQ(bare.GetMax(), HUGE_VAL);
    EXPECT_EQ(bare.GetPropertyType(), PropertyKindUnidentified);
    NZynProperty plain(nullptr, "Gain", "Real", "");
    // A handle's own description is not passed off as user data.
    EXPECT_EQ(plain.GetUserData(), nullptr);
}

TEST_F(PropertyHandlerTest, FlagsAndBoundsReachTheWrappedProperty) {
    NProperty* user = lamp->CreateProperty("Note", ValueTypeDouble, nullptr, false, true, nullptr);
    NZynProperty handle(nullptr, user);
    EXPECT_TRUE(handle.IsProperty(user));
    EXPECT_TRUE(handle.GetFlag(HandleFlagUser));
    // On a wrapped property a mask with one bit missing gives false: User is set, Animatable is
    // not. A stand-alone handle answers true for such a mask.
    EXPECT_FALSE(handle.GetFlag(HandleFlagUser | HandleFlagAnimatable));
    handle.SetFlag(HandleFlagAnimatable | HandleFlagUser | HandleFlagReaderCreated, true);
    EXPECT_TRUE(user->IsAnimatable());
    EXPECT_TRUE(user->IsReaderCreated());
    handle.SetFlag(HandleFlagUser, false);
    EXPECT_FALSE(user->IsUserProperty());
    EXPECT_TRUE(handle.GetFlag(HandleFlagAnimatable));

    handle.SetMinMax(-3.0, 3.0);
    EXPECT_EQ(user->GetMin(), -3.0);
    EXPECT_EQ(handle.GetMax(), 3.0);
    handle.SetLabel("Remark");
    EXPECT_STREQ(user->GetLabel(), "Remark");
    EXPECT_STREQ(handle.GetLabel(), "Remark");

    // Both the stand-alone description and the property take bounds once the handle wraps a property.
    NZynProperty made(nullptr, "Level", PropertyKindInteger, "", 0);
    ASSERT_TRUE(lamp->PropertyCreate(&made));
    made.SetMin(5.0);
    EXPECT_EQ(made.GetProperty()->GetMin(), 5.0);
    lamp->PropertyDestroy(&made);
    // The property is gone, so this 5.0 comes from the handle's description, which took the bound
    // along with the property.
    EXPECT_EQ(made.GetMin(), 5.0);
}

TEST_F(PropertyHandlerTest, ObjectLinksAndChannelsAreDeclaredByTheHandler) {
    EXPECT_TRUE(lamp->target.IsObjectList());
    EXPECT_TRUE(lamp->target.IsListMember());
    EXPECT_EQ(lamp->target.GetValueType(), ValueTypeObject);
    int filterWord = 0;
    int classIndex = 0;
    lamp->target.GetClassFilter(filterWord, classIndex);
    EXPECT_EQ(filterWord, 1);
    EXPECT_EQ(classIndex, TestCircle::ClassIndex());
    auto* circle = new TestCircle(log, "Circle");
    auto* square = new TestSquare(log, "Square");
    EXPECT_TRUE(lamp->target.Add(circle));
    // The square fails the class filter, and the count of 1 below shows that it was not linked.
    EXPECT_FALSE(lamp->target.Add(square));
    EXPECT_EQ(lamp->target.GetCount(), 1);
    EXPECT_EQ(lamp->target.GetObject(0), circle);

    // The name also selects the data type: "Lcl Translation" gives a 3D vector, "Visibility" a
    // double, and a name without a data type gives null.
    NProperty* translation = lamp->MakeChannel("Lcl Translation");
    ASSERT_NE(translation, nullptr);
    EXPECT_EQ(translation->GetValueType(), ValueTypeVector3D);
    EXPECT_EQ(translation->GetDataType(), FindDataType("Lcl Translation"));
    EXPECT_TRUE(translation->IsAnimatable());
    EXPECT_TRUE(translation->IsAnimated());
    EXPECT_TRUE(translation->IsDynamic());
    NProperty* visibility = lamp->MakeChannel("Visibility");
    ASSERT_NE(visibility, nullptr);
    EXPECT_EQ(visibility->GetValueType(), ValueTypeDouble);
    EXPECT_EQ(lamp->MakeChannel("No Such Type"), nullptr);

    // The handler's CreateProperty grants the animatable request after the object made the property.
    NProperty* animatable = lamp->CreateProperty("Speed", ValueTypeDouble, nullptr, true, false, nullptr);
    EXPECT_TRUE(animatable->IsAnimatable());
    // No property is made for this value type, so the animatable request has to cope with a null
    // result.
    EXPECT_EQ(lamp->CreateProperty("Bad", ValueTypeFloat, nullptr, true, false, nullptr), nullptr);

    // The test made both objects itself and ends them here, while the lamp, whose list still holds
    // the circle, is alive; TearDown destroys the lamp later.
    circle->Destroy();
    square->Destroy();
}

TEST_F(PropertyHandlerTest, AHolderWithoutElementIsToldNothingFurther) {
    lamp->SetTakeNodeContainer(nullptr);
    NZynProperty intensity(nullptr, &lamp->intensity);
    intensity.SetOwner(lamp);
    Take();
    intensity.Set(3.0);
    // The value is still stored through the setter; only the notification is missing.
    EXPECT_EQ(Take(), Texts{"set Intensity 3.000000"});
    EXPECT_EQ(lamp->GetTakeNodeContainer(), nullptr);
}

} // namespace
