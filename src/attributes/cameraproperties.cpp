// The camera's property holder: its sixty-five properties in their order and the enumeration texts.
#include "attributes/cameraproperties.h"

#include "objectmodel/datatype.h"
#include "objectmodel/property.h"
#include "scene/scenestart.h"

#include <cmath>
#include <iterator>

namespace zyn {

ZYN_DEFINE_CLASS_ID(NZynCameraProperties, NObject)

namespace {

// Value-indexed texts; a null entry is a value without text.
constexpr const char* ResolutionModeTexts[] = {"Window Size", "Fixed Ratio", "Fixed Resolution",
                                               "Fixed Width Resolution", "Fixed Height Resolution"};
constexpr const char* ApertureModeTexts[] = {"Horizontal & Vertical", "Horizontal", "Vertical"};
// The null at 9 holds the place of an index without a format, so that "Full Screen" stays at 10.
// The positions have to match the CameraFormats table in cameraoptics.cpp.
constexpr const char* CameraFormatTexts[] = {"Custom",  "D1 NTSC", "NTSC",    "PAL",   "D1 PAL",     "HD",
                                             "640x480", "320x200", "320x240", nullptr, "Full Screen"};
// The order has to match the FilmFormats table in cameraoptics.cpp: index 7, "35mm Anamorphic", is
// the row there with a squeeze of 2.0.
constexpr const char* FilmFormatTexts[] = {"Custom",
                                           "16mm Theatrical",
                                           "Super 16mm",
                                           "35mm Academy",
                                           "35mm TV Projection",
                                           "35mm Full Aperture",
                                           "35mm 1.85 Projection",
                                           "35mm Anamorphic",
                                           "70mm Projection",
                                           "VistaVision",
                                           "Dynavision",
                                           "Imax"};
// A stored value is a position in its table, so an entry inserted in the middle would shift the
// meaning of the values after it. New texts belong at the end.
constexpr const char* BackPlaneModeTexts[] = {"Disabled", "Always", "When Media"};
constexpr const char* BackPlaneDistanceModeTexts[] = {"Relative to Interest", "Relative to Camera"};
constexpr const char* BackgroundModeTexts[] = {"Background", "Foreground", "Background & Forground"};
constexpr const char* SafeAreaStyleTexts[] = {"Round Safe Area", "Square Safe Area"};
constexpr const char* ProjectionTypeTexts[] = {"Perspective", "Orthographic"};
constexpr const char* FocusSourceTexts[] = {"Camera Interest", "Specific Distance"};

// The table is a template argument, so its length is known at compile time and the check follows
// the table when it grows. A value of -1 or one equal to the length gives null, the same answer as
// a null entry.
template <const auto& Texts> const char* TextOf(int value) {
    return value >= 0 && value < static_cast<int>(std::size(Texts)) ? Texts[value] : nullptr;
}

// The property's text callback: the owner plays no part.
template <const char* (*Text)(int)> const char* EnumCallback(NPlug*, int value) {
    return Text(value);
}

} // namespace

// Like the nine functions after it, this gives code outside the file access to a table that is
// private to it. The result points to a string literal or is null, so the caller must not free it.
const char* NZynCameraProperties::ResolutionModeText(int value) {
    return TextOf<ResolutionModeTexts>(value);
}
const char* NZynCameraProperties::ApertureModeText(int value) {
    return TextOf<ApertureModeTexts>(value);
}
const char* NZynCameraProperties::CameraFormatText(int value) {
    return TextOf<CameraFormatTexts>(value);
}
const char* NZynCameraProperties::FilmFormatText(int value) {
    return TextOf<FilmFormatTexts>(value);
}
const char* NZynCameraProperties::BackPlaneModeText(int value) {
    return TextOf<BackPlaneModeTexts>(value);
}
const char* NZynCameraProperties::BackPlaneDistanceModeText(int value) {
    return TextOf<BackPlaneDistanceModeTexts>(value);
}
const char* NZynCameraProperties::BackgroundModeText(int value) {
    return TextOf<BackgroundModeTexts>(value);
}
const char* NZynCameraProperties::SafeAreaStyleText(int value) {
    return TextOf<SafeAreaStyleTexts>(value);
}
const char* NZynCameraProperties::ProjectionTypeText(int value) {
    return TextOf<ProjectionTypeTexts>(value);
}
const char* NZynCameraProperties::FocusSourceText(int value) {
    return TextOf<FocusSourceTexts>(value);
}

// The value type is derived from the data type, so the two cannot be given in conflict. The
// constructor keeps the returned pointer in a member for direct access, while the property itself
// sits in the holder's owned list.
NProperty* NZynCameraProperties::AddAnimatable(const char* name, const char* dataTypeName) {
    // The lookup uses the name of the type, not of the property: "FieldOfViewX" and "FieldOfViewY"
    // both ask for "FieldOfView".
    NDataType* dataType = FindDataType(dataTypeName);
    // Made by the constructor, under a name no other property of the camera has.
    NProperty* property =
        CreateNamedProperty(name, DataTypeToValueType(dataType), dataType, true, false, nullptr);
    // A refused creation is passed on as null and ends up in the member, so users of the twelve
    // pointers have to expect null.
    if (property != nullptr) {
        // The factory's default bounds do not apply: the camera's operations keep their own ranges.
        property->SetMinMax(-HUGE_VAL, HUGE_VAL);
        property->SetFlag(PropertyFlagAnimated, true);
    }
    return property;
}

// Field is a pointer to member fixed at compile time. Each stored member thus gets its own getter
// and setter, and nothing extra has to be kept at run time to find the value behind a property.
template <auto Field> void NZynCameraProperties::AddStored(const char* name, NEnumNameFunction texts) {
    auto& property = (this->*Field).property;
    property.Declare(this, name, &NZynCameraProperties::GetStored<Field>,
                     &NZynCameraProperties::SetStored<Field>);
    // An int becomes an enumeration through its texts. The frame sampling count, the one stored
    // int added without texts, keeps the value type it was declared with.
    if (texts != nullptr) {
        property.SetValueType(ValueTypeEnum);
        property.GetDescription().SetEnumCallback(texts);
    }
}

NZynCameraProperties::NZynCameraProperties() {
    StartSceneLayer();
    // The list grows once, to exactly the properties made below.
    ReservePropertyRoom(PropertyCount);
    using H = NZynCameraProperties;
    // The order of these calls is the fixed order of the property list, which differs from the
    // member order in the header. Twelve animatable and fifty-three stored properties make 65, so
    // a call added or removed here needs PropertyCount changed with it.
    roll = AddAnimatable("Roll", "Roll");
    fieldOfView = AddAnimatable("FieldOfView", "FieldOfView");
    fieldOfViewX = AddAnimatable("FieldOfViewX", "FieldOfView");
    fieldOfViewY = AddAnimatable("FieldOfViewY", "FieldOfView");
    opticalCenterX = AddAnimatable("OpticalCenterX", "Real");
    opticalCenterY = AddAnimatable("OpticalCenterY", "Real");
    backgroundColor = AddAnimatable("BackgroundColor", "Color");
    turnTable = AddAnimatable("TurnTable", "Real");
    AddStored<&H::displayTurnTableIcon>("DisplayTurnTableIcon");
    // This name contains spaces, unlike its neighbours. Generic code finds properties by this
    // text, so making the names uniform would break those lookups.
    motionBlurIntensity = AddAnimatable("Motion Blur Intensity", "Real");
    AddStored<&H::useMotionBlur>("UseMotionBlur");
    AddStored<&H::useRealTimeMotionBlur>("UseRealTimeMotionBlur");
    AddStored<&H::focalLength>("FocalLength");
    AddStored<&H::resolutionMode>("ResolutionMode", &EnumCallback<&H::ResolutionModeText>);
    AddStored<&H::apertureMode>("ApertureMode", &EnumCallback<&H::ApertureModeText>);
    // A write through this property stores the number alone. The size and pixel ratio of a format
    // are applied by the camera's SetCameraFormat.
    AddStored<&H::cameraFormat>("CameraFormat", &EnumCallback<&H::CameraFormatText>);
    AddStored<&H::aspectW>("AspectW");
    AddStored<&H::aspectH>("AspectH");
    AddStored<&H::pixelAspectRatio>("PixelAspectRatio");
    AddStored<&H::useFrameColor>("UseFrameColor");
    AddStored<&H::frameColor>("FrameColor");
    AddStored<&H::showName>("ShowName");
    AddStored<&H::showGrid>("ShowGrid");
    AddStored<&H::showOpticalCenter>("ShowOpticalCenter");
    AddStored<&H::showAzimut>("ShowAzimut");
    AddStored<&H::showTimeCode>("ShowTimeCode");
    // Through the properties the two planes are stored independently and unchecked. Their range,
    // and the rule that near does not exceed far, are kept by the camera's SetNearPlane and
    // SetFarPlane.
    AddStored<&H::nearPlane>("NearPlane");
    AddStored<&H::farPlane>("FarPlane");
    AddStored<&H::filmWidth>("FilmWidth");
    AddStored<&H::filmHeight>("FilmHeight");
    // A derived value: the camera's SetApertureFormat sets it from film width and height. Writing
    // either of those through its own property does not refresh it.
    AddStored<&H::filmAspectRatio>("FilmAspectRatio");
    AddStored<&H::filmSqueezeRatio>("FilmSqueezeRatio");
    AddStored<&H::filmFormatIndex>("FilmFormatIndex", &EnumCallback<&H::FilmFormatText>);
    AddStored<&H::viewFrustum>("ViewFrustum");
    AddStored<&H::viewFrustumNearFarPlane>("ViewFrustumNearFarPlane");
    AddStored<&H::viewFrustumBackPlaneMode>("ViewFrustumBackPlaneMode", &EnumCallback<&H::BackPlaneModeText>);
    AddStored<&H::backPlaneDistance>("BackPlaneDistance");
    AddStored<&H::backPlaneDistanceMode>("BackPlaneDistanceMode",
                                         &EnumCallback<&H::BackPlaneDistanceModeText>);
    AddStored<&H::viewCameraToLookAt>("ViewCameraToLookAt");
    AddStored<&H::lockMode>("LockMode");
    AddStored<&H::lockInterestNavigation>("LockInterestNavigation");
    AddStored<&H::fitImage>("FitImage");
    AddStored<&H::crop>("Crop");
    AddStored<&H::center>("Center");
    AddStored<&H::keepRatio>("KeepRatio");
    AddStored<&H::backgroundMode>("BackgroundMode", &EnumCallback<&H::BackgroundModeText>);
    // The spelling is part of the lookup key, as with "ShowAzimut" above, so correcting it would
    // change the name that callers have to use.
    AddStored<&H::backgroundAlphaTreshold>("BackgroundAlphaTreshold");
    AddStored<&H::foregroundTransparent>("ForegroundTransparent");
    AddStored<&H::displaySafeArea>("DisplaySafeArea");
    AddStored<&H::safeAreaDisplayStyle>("SafeAreaDisplayStyle", &EnumCallback<&H::SafeAreaStyleText>);
    AddStored<&H::safeAreaAspectRatio>("SafeAreaAspectRatio");
    AddStored<&H::use2DMagnifierZoom>("Use2DMagnifierZoom");
    // The magnifier's switch is a stored value, but its zoom and position are animatable. They are
    // made here, between stored properties, to keep their place in the order.
    magnifierZoom = AddAnimatable("2D Magnifier Zoom", "Real");
    magnifierX = AddAnimatable("2D Magnifier X", "Real");
    magnifierY = AddAnimatable("2D Magnifier Y", "Real");
    // Stored values start at zero, so until the camera's reset this one reads as "Perspective".
    AddStored<&H::cameraProjectionType>("CameraProjectionType", &EnumCallback<&H::ProjectionTypeText>);
    AddStored<&H::useRealTimeDOFAndAA>("UseRealTimeDOFAndAA");
    AddStored<&H::useDepthOfField>("UseDepthOfField");
    AddStored<&H::focusSource>("FocusSource", &EnumCallback<&H::FocusSourceText>);
    AddStored<&H::focusAngle>("FocusAngle");
    AddStored<&H::focusDistance>("FocusDistance");
    AddStored<&H::useAntialiasing>("UseAntialiasing");
    AddStored<&H::antialiasingIntensity>("AntialiasingIntensity");
    AddStored<&H::useAccumulationBuffer>("UseAccumulationBuffer");
    AddStored<&H::frameSamplingCount>("FrameSamplingCount");
}

}  // namespace zyn
