// Tests of the camera's property holder: the sixty-five properties in their order with their value types,
// defaults after the camera's reset and enumeration texts; the holder's state before any reset; the text
// callbacks' gaps; and the holder's class identity.
#include "attributes/camera.h"
#include "attributes/cameraproperties.h"
#include "objectmodel/classid.h"
#include "objectmodel/datatype.h"
#include "objectmodel/property.h"
#include "scene/objectmanager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace zyn;

namespace {

// Holds the camera's property list against a table written out by hand, then tests the holder
// apart from that table. Rows supplies the expected order, types, defaults and texts, and the
// first test walks table and holder side by side by index. The defaults belong to a camera made by
// the manager, whereas a holder built on its own still reads zeros. Other tests reach the same
// stored values by three routes, the holder's setter, the property object and the camera's
// getters, and expect them to agree.
struct PropertyRow {
    const char* name;
    bool animatable;
    int valueType;
    // The animation data type of an animatable property.
    const char* dataType;
    // The value after the camera's reset: one double, or three for a colour.
    double value[3];
    // Texts by value, null for a gap; empty for no enumeration.
    std::vector<const char*> texts;
};

// Short names for the value types, so that most rows of the table below fit on one line.
constexpr int D = ValueTypeDouble;
constexpr int B = ValueTypeBool;
constexpr int E = ValueTypeEnum;
constexpr int I = ValueTypeInt;
constexpr int C = ValueTypeColorRGB;

// The position of a row is the index of its property, so a property inserted into the holder needs
// its row at the same place; otherwise the later rows all fail on their names. The table is a
// local static, built on the first call, which keeps the returned reference valid between calls.
const std::vector<PropertyRow>& Rows() {
    static const std::vector<PropertyRow> rows = {
        {"Roll", true, D, "Roll", {0.0}, {}},
        {"FieldOfView", true, D, "FieldOfView", {40.0}, {}},
        {"FieldOfViewX", true, D, "FieldOfView", {1.0}, {}},
        {"FieldOfViewY", true, D, "FieldOfView", {1.0}, {}},
        {"OpticalCenterX", true, D, "Real", {0.0}, {}},
        {"OpticalCenterY", true, D, "Real", {0.0}, {}},
        {"BackgroundColor", true, C, "Color", {0.0, 0.0, 0.0}, {}},
        {"TurnTable", true, D, "Real", {0.0}, {}},
        {"DisplayTurnTableIcon", false, B, nullptr, {1.0}, {}},
        {"Motion Blur Intensity", true, D, "Real", {1.0}, {}},
        {"UseMotionBlur", false, B, nullptr, {0.0}, {}},
        {"UseRealTimeMotionBlur", false, B, nullptr, {1.0}, {}},
        {"FocalLength", false, D, nullptr, {35.0}, {}},
        {"ResolutionMode",
         false,
         E,
         nullptr,
         {0.0},
         {"Window Size", "Fixed Ratio", "Fixed Resolution", "Fixed Width Resolution",
          "Fixed Height Resolution"}},
        {"ApertureMode", false, E, nullptr, {2.0}, {"Horizontal & Vertical", "Horizontal", "Vertical"}},
        {"CameraFormat",
         false,
         E,
         nullptr,
         {0.0},
         {"Custom", "D1 NTSC", "NTSC", "PAL", "D1 PAL", "HD", "640x480", "320x200", "320x240", nullptr,
          "Full Screen"}},
        {"AspectW", false, D, nullptr, {320.0}, {}},
        {"AspectH", false, D, nullptr, {200.0}, {}},
        {"PixelAspectRatio", false, D, nullptr, {1.0}, {}},
        {"UseFrameColor", false, B, nullptr, {0.0}, {}},
        {"FrameColor", false, C, nullptr, {0.3, 0.3, 0.3}, {}},
        {"ShowName", false, B, nullptr, {1.0}, {}},
        {"ShowGrid", false, B, nullptr, {1.0}, {}},
        {"ShowOpticalCenter", false, B, nullptr, {0.0}, {}},
        {"ShowAzimut", false, B, nullptr, {1.0}, {}},
        {"ShowTimeCode", false, B, nullptr, {0.0}, {}},
        {"NearPlane", false, D, nullptr, {10.0}, {}},
        {"FarPlane", false, D, nullptr, {4000.0}, {}},
        {"FilmWidth", false, D, nullptr, {0.816}, {}},
        {"FilmHeight", false, D, nullptr, {0.612}, {}},
        {"FilmAspectRatio", false, D, nullptr, {0.816 / 0.612}, {}},
        {"FilmSqueezeRatio", false, D, nullptr, {1.0}, {}},
        {"FilmFormatIndex",
         false,
         E,
         nullptr,
         {4.0},
         {"Custom", "16mm Theatrical", "Super 16mm", "35mm Academy", "35mm TV Projection",
          "35mm Full Aperture", "35mm 1.85 Projection", "35mm Anamorphic", "70mm Projection", "VistaVision",
          "Dynavision", "Imax"}},
        {"ViewFrustum", false, B, nullptr, {1.0}, {}},
        {"ViewFrustumNearFarPlane", false, B, nullptr, {0.0}, {}},
        {"ViewFrustumBackPlaneMode", false, E, nullptr, {2.0}, {"Disabled", "Always", "When Media"}},
        {"BackPlaneDistance", false, D, nullptr, {100.0}, {}},
        {"BackPlaneDistanceMode", false, E, nullptr, {0.0}, {"Relative to Interest", "Relative to Camera"}},
        {"ViewCameraToLookAt", false, B, nullptr, {1.0}, {}},
        {"LockMode", false, B, nullptr, {0.0}, {}},
        {"LockInterestNavigation", false, B, nullptr, {0.0}, {}},
        {"FitImage", false, B, nullptr, {0.0}, {}},
        {"Crop", false, B, nullptr, {0.0}, {}},
        {"Center", false, B, nullptr, {1.0}, {}},
        {"KeepRatio", false, B, nullptr, {1.0}, {}},
        {"BackgroundMode", false, E, nullptr, {0.0}, {"Background", "Foreground", "Background & Forground"}},
        {"BackgroundAlphaTreshold", false, D, nullptr, {0.5}, {}},
        {"ForegroundTransparent", false, B, nullptr, {1.0}, {}},
        {"DisplaySafeArea", false, B, nullptr, {0.0}, {}},
        {"SafeAreaDisplayStyle", false, E, nullptr, {1.0}, {"Round Safe Area", "Square Safe Area"}},
        {"SafeAreaAspectRatio", false, D, nullptr, {1.33333333333333}, {}},
        {"Use2DMagnifierZoom", false, B, nullptr, {0.0}, {}},
        {"2D Magnifier Zoom", true, D, "Real", {100.0}, {}},
        {"2D Magnifier X", true, D, "Real", {50.0}, {}},
        {"2D Magnifier Y", true, D, "Real", {50.0}, {}},
        {"CameraProjectionType", false, E, nullptr, {0.0}, {"Perspective", "Orthographic"}},
        {"UseRealTimeDOFAndAA", false, B, nullptr, {0.0}, {}},
        {"UseDepthOfField", false, B, nullptr, {0.0}, {}},
        {"FocusSource", false, E, nullptr, {0.0}, {"Camera Interest", "Specific Distance"}},
        {"FocusAngle", false, D, nullptr, {3.5}, {}},
        {"FocusDistance", false, D, nullptr, {200.0}, {}},
        {"UseAntialiasing", false, B, nullptr, {0.0}, {}},
        {"AntialiasingIntensity", false, D, nullptr, {0.77777}, {}},
        {"UseAccumulationBuffer", false, B, nullptr, {0.0}, {}},
        {"FrameSamplingCount", false, I, nullptr, {7.0}, {}},
    };
    return rows;
}

TEST(CameraPropertiesTest, SixtyFivePropertiesInOrderWithTypesDefaultsAndTexts) {
    NZynObjectManager manager;
    NZynCamera* camera = manager.CreateCamera();
    ASSERT_NE(camera, nullptr);
    NZynCameraProperties* holder = camera->GetProperties();
    const std::vector<PropertyRow>& rows = Rows();
    // Both counts have to agree before the loop, since it runs to the holder's count and indexes
    // the table with the same number. A holder with more properties than rows would read past the
    // end of the vector, which is why these are ASSERT and not EXPECT.
    ASSERT_EQ(static_cast<int>(rows.size()), NZynCameraProperties::PropertyCount);
    ASSERT_EQ(holder->GetPropertyCount(), NZynCameraProperties::PropertyCount);
    int animatable = 0;
    for (int i = 0; i < holder->GetPropertyCount(); ++i) {
        const PropertyRow& row = rows[i];
        NProperty* property = holder->GetProperty(i);
        SCOPED_TRACE(row.name);
        ASSERT_NE(property, nullptr);
        EXPECT_STREQ(property->GetName(), row.name);
        EXPECT_EQ(property->GetValueType(), row.valueType);
        EXPECT_EQ(property->IsAnimatable(), row.animatable);
        // Being animated goes with being animatable here: a property that can be animated already
        // is after the camera is created, and the others are not.
        EXPECT_EQ(property->IsAnimated(), row.animatable);
        // The properties carry no limits of their own, so a range such as 1 to 179 degrees for the
        // field of view is not announced through GetMin and GetMax.
        EXPECT_EQ(property->GetMin(), -HUGE_VAL);
        EXPECT_EQ(property->GetMax(), HUGE_VAL);
        // The other rows have a null data type name, so the lookup is made for animatable
        // properties alone.
        if (row.animatable) {
            ++animatable;
            EXPECT_EQ(property->GetDataType(), FindDataType(row.dataType));
        }
        if (row.valueType == C) {
            // Filled with -1, which is no component of a default colour in the table, so a
            // component that GetValue leaves unwritten shows up as a failure. The fourth element
            // is not checked, because these colours are red, green and blue.
            double value[4] = {-1.0, -1.0, -1.0, -1.0};
            property->GetValue(value, nullptr, NTime(0));
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(value[c], row.value[c]) << c;
            }
        } else {
            // Bools, enumerations and integers are read as doubles too, so one column serves them
            // all: true is 1.0, and the film format index is 4.0 for 35mm TV Projection. The
            // comparison is exact, which is why the film aspect ratio is written as 0.816 / 0.612
            // and not as a rounded number.
            EXPECT_EQ(property->GetAsDouble(), row.value[0]);
        }
        const int textCount = static_cast<int>(row.texts.size());
        for (int v = 0; v < textCount; ++v) {
            // EXPECT_STREQ accepts two null pointers as equal, so the null at value 9 of
            // CameraFormat demands that the property answers null there as well.
            EXPECT_STREQ(property->GetEnumName(v), row.texts[v]) << v;
        }
        if (textCount > 0) {
            // The text count is the first value past the end. For CameraFormat that is 11, as the
            // gap at 9 takes up a place in the list.
            EXPECT_EQ(property->GetEnumName(textCount), nullptr);
            EXPECT_EQ(property->GetEnumName(-1), nullptr);
        }
    }
    // Nine stand among the first ten properties, with DisplayTurnTableIcon between them, and the
    // three 2D magnifier properties make up the rest.
    EXPECT_EQ(animatable, 12);
}

// The constructor makes its properties under names of their own, without a search for a free one: each is
// the one its name finds.
TEST(CameraPropertiesTest, EveryPropertyIsTheOneItsNameFinds) {
    NZynObjectManager manager;
    NZynCamera* camera = manager.CreateCamera();
    ASSERT_NE(camera, nullptr);
    NZynCameraProperties* holder = camera->GetProperties();
    for (int i = 0; i < holder->GetPropertyCount(); ++i) {
        NProperty* property = holder->GetProperty(i);
        SCOPED_TRACE(property->GetName());
        // Compares the objects and not just the names. If two properties shared a name, a search
        // could return only one of them, and the other would fail here.
        EXPECT_EQ(holder->FindProperty(property->GetName()), property);
    }
}

TEST(CameraPropertiesTest, FreshHolderReadsZeroWithOpaqueFrameColor) {
    NZynObjectManager manager;
    // Built directly and not through a camera, so no reset has filled in the defaults: the focal
    // length reads 0 where the table has 35, and the turntable icon is off where the table has it
    // on.
    NZynCameraProperties* holder = new NZynCameraProperties();
    EXPECT_EQ(holder->focalLength.property.Get(), 0.0);
    EXPECT_FALSE(holder->displayTurnTableIcon.property.Get());
    EXPECT_EQ(holder->frameSamplingCount.property.Get(), 0);
    NColorRGB frame = holder->frameColor.property.Get();
    EXPECT_EQ(frame[0], 0.0);
    EXPECT_EQ(frame[1], 0.0);
    EXPECT_EQ(frame[2], 0.0);
    // The property exposes three components, so the alpha has to be read from the stored value
    // behind it. It starts at 1 while red, green and blue start at 0.
    EXPECT_EQ(holder->frameColor.value[3], 1.0);
    // The holder was made with new and belongs to no camera here, so the test has to end its life
    // itself, while the manager still exists.
    holder->Destroy();
}

TEST(CameraPropertiesTest, TextCallbacksAnswerNullOutsideTheirValues) {
    // A check against the highest value is not enough for this callback, since 9 has no text
    // although 10 has one.
    EXPECT_EQ(NZynCameraProperties::CameraFormatText(9), nullptr);
    EXPECT_EQ(NZynCameraProperties::CameraFormatText(11), nullptr);
    EXPECT_STREQ(NZynCameraProperties::CameraFormatText(10), "Full Screen");
    EXPECT_EQ(NZynCameraProperties::FilmFormatText(12), nullptr);
    EXPECT_STREQ(NZynCameraProperties::FilmFormatText(11), "Imax");
    // The loop takes the callbacks as plain function pointers, which works because they share one
    // signature; a callback with another signature could not join this list.
    for (auto text :
         {&NZynCameraProperties::ResolutionModeText, &NZynCameraProperties::ApertureModeText,
          &NZynCameraProperties::CameraFormatText, &NZynCameraProperties::FilmFormatText,
          &NZynCameraProperties::BackPlaneModeText, &NZynCameraProperties::BackPlaneDistanceModeText,
          &NZynCameraProperties::BackgroundModeText, &NZynCameraProperties::SafeAreaStyleText,
          &NZynCameraProperties::ProjectionTypeText, &NZynCameraProperties::FocusSourceText}) {
        EXPECT_EQ(text(-1), nullptr);
        EXPECT_NE(text(0), nullptr);
    }
}

TEST(CameraPropertiesTest, HolderSetterStoresUncheckedValuesAndUnknownModeHasNoText) {
    NZynObjectManager manager;
    NZynCamera* camera = manager.CreateCamera();
    NZynCameraProperties* holder = camera->GetProperties();
    // The modes with a text are 0 to 4. The holder's setter stores 7 without a check, so code that
    // reads the mode has to cope with values outside the enumeration.
    holder->SetStored<&NZynCameraProperties::resolutionMode>(7);
    EXPECT_EQ(camera->GetResolutionMode(), 7);
    NProperty* mode = holder->FindProperty("ResolutionMode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->GetAsDouble(), 7.0);
    // The text lookup answers null for 7, so a caller that shows the mode's name must test the
    // pointer first.
    EXPECT_EQ(mode->GetEnumName(static_cast<int>(mode->GetAsDouble())), nullptr);
    // Through the property, the bound setter reaches the stored value.
    mode->SetFromDouble(3.0);
    EXPECT_EQ(camera->GetResolutionMode(), 3);
    // The frame colour property moves red, green and blue and keeps the stored alpha.
    camera->SetFrameColor(NZynColor(0.1, 0.2, 0.3, 0.5));
    NProperty* frame = holder->FindProperty("FrameColor");
    // The fourth number differs from the stored alpha of 0.5 on purpose: if the property copied
    // four components, the alpha would read 1.0 afterwards.
    const double rgb[4] = {0.7, 0.8, 0.9, 1.0};
    frame->SetValue(rgb, nullptr, NTime(0));
    NZynColor stored = camera->GetFrameColor();
    EXPECT_EQ(stored[0], 0.7);
    EXPECT_EQ(stored[2], 0.9);
    EXPECT_EQ(stored[3], 0.5);
}

TEST(CameraPropertiesTest, ColorChannelNameIsNotAPropertyName) {
    NZynObjectManager manager;
    NZynCamera* camera = manager.CreateCamera();
    // The longer name with the suffix belongs to the colour's animation channel, and the property
    // search does not accept it as another spelling of the property.
    EXPECT_EQ(camera->GetProperties()->FindProperty("BackgroundColor (Color)"), nullptr);
    EXPECT_NE(camera->GetProperties()->FindProperty("BackgroundColor"), nullptr);
}

TEST(CameraPropertiesTest, HolderClassIsRegisteredBelowObject) {
    NZynObjectManager manager;
    NZynCamera* camera = manager.CreateCamera();
    NZynCameraProperties* holder = camera->GetProperties();
    EXPECT_STREQ(holder->GetClassIdRecord()->className, "NZynCameraProperties");
    // Is answers for the class itself and for its bases, so the three checks walk up the chain
    // from the holder through NObject to NPlug.
    EXPECT_TRUE(holder->Is(NZynCameraProperties::ClassIndex()));
    EXPECT_TRUE(holder->Is(NObject::ClassIndex()));
    EXPECT_TRUE(holder->Is(NPlug::ClassIndex()));
}

} // namespace
