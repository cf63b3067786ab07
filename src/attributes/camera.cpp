// The camera attribute: its channels, default-take accessors, reset, copy and plain settings.
#include "attributes/camera.h"
#include "attributes/axischannels.h"

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/defaulttake.h"
#include "objectmodel/datatype.h"
#include "objectmodel/property.h"
#include "scene/namedobject.h"
#include "scene/node.h"
#include "scene/takenode.h"
#include "scene/takenodecontainer.h"

#include <iterator>
#include <utility>

namespace zyn {

namespace {

// The properties a camera's channels drive, in the holder's order.
constexpr NProperty* NZynCameraProperties::*AnimatableProperties[] = {
    &NZynCameraProperties::roll,
    &NZynCameraProperties::fieldOfView,
    &NZynCameraProperties::fieldOfViewX,
    &NZynCameraProperties::fieldOfViewY,
    &NZynCameraProperties::opticalCenterX,
    &NZynCameraProperties::opticalCenterY,
    &NZynCameraProperties::backgroundColor,
    &NZynCameraProperties::turnTable,
    &NZynCameraProperties::motionBlurIntensity,
    &NZynCameraProperties::magnifierZoom,
    &NZynCameraProperties::magnifierX,
    &NZynCameraProperties::magnifierY,
};

// One scalar channel of a take: its curve default when added, its colour and its property.
struct ScalarChannel {
    const char* name;
    // Goes to the curve only. The property has its own start value from Reset, so the two can
    // differ: the field of view begins at 25.115 on a new curve and at 40 in the property.
    float defaultValue;
    float color[3];
    // A pointer to member rather than to a property, so one constant table serves every camera;
    // AddChannels applies it to its own holder with properties->*.
    NProperty* NZynCameraProperties::*property;
};

// AddChannels creates, binds, defaults and colours one curve for each row, and RemoveChannels
// removes by the same names, so a new scalar channel needs only a new row. The background colour
// is handled apart from the table because it is a group of three curves.
constexpr ScalarChannel ScalarChannels[] = {
    {NZynCamera::ChannelFieldOfView, 25.115f, {0.55f, 0.55f, 0.81f}, &NZynCameraProperties::fieldOfView},
    {NZynCamera::ChannelFieldOfViewX, 40.0f, {0.06f, 0.06f, 0.94f}, &NZynCameraProperties::fieldOfViewX},
    {NZynCamera::ChannelFieldOfViewY, 40.0f, {0.04f, 0.04f, 0.4f}, &NZynCameraProperties::fieldOfViewY},
    {NZynCamera::ChannelOpticalCenterX, 0.0f, {0.5f, 0.88f, 0.73f}, &NZynCameraProperties::opticalCenterX},
    {NZynCamera::ChannelOpticalCenterY, 0.0f, {0.13f, 0.56f, 0.34f}, &NZynCameraProperties::opticalCenterY},
    {NZynCamera::ChannelRoll, 0.0f, {0.13f, 0.18f, 0.4f}, &NZynCameraProperties::roll},
    {NZynCamera::ChannelTurnTable, 0.0f, {0.4f, 0.13f, 0.18f}, &NZynCameraProperties::turnTable},
};

double DoubleValueOf(NProperty* property) {
    // A missing property reads as 0, so callers cannot tell it from a stored 0.
    return property != nullptr ? property->GetAsDouble() : 0.0;
}

void SetValueOf(NProperty* property, double value) {
    if (property != nullptr) {
        property->SetFromDouble(value);
    }
}

NZynColor ColorOf(NProperty* property) {
    // Without a property this stays opaque black. GetValue fills the buffer in place, so the
    // property's value must fit in four doubles.
    double rgb[4] = {0.0, 0.0, 0.0, 1.0};
    if (property != nullptr) {
        property->GetValue(rgb, nullptr, NTime(0));
    }
    // Alpha is fixed at 1 here, whatever the read left in the fourth double.
    return NZynColor(rgb[0], rgb[1], rgb[2], 1.0);
}

void SetColorOf(NProperty* property, double red, double green, double blue) {
    if (property != nullptr) {
        const double rgb[4] = {red, green, blue, 1.0};
        property->SetValue(rgb, nullptr, NTime(0));
    }
}

// Binds the curve to the property's component unless that binding exists: a curve bound twice would hold
// two destruction callbacks, and the first one's removal would let the second outlive the curve.
void BindOnce(NZynNode* node, NProperty* property, int component, NFCurve* curve) {
    // AddChannels passes on what it got without testing it, so a channel that yielded no curve
    // ends here.
    if (property == nullptr || curve == nullptr) {
        return;
    }
    for (int i = 0; i < node->GetBindingCount(); ++i) {
        const NZynCurveBinding* binding = node->GetBinding(i);
        // All three parts must match. The same curve on another component of the property counts
        // as a different binding and does not stop this one.
        if (binding->curve == curve && binding->property == property && binding->component == component) {
            return;
        }
    }
    node->BindCurveToProperty(property, component, curve);
}

bool IsDefaultTake(const NZynTakeNode* take) {
    // Case is ignored: a take whose name differs from DefaultTakeName only in case is treated as
    // the default take.
    return NString(take->GetName()).CompareNoCase(NZynTakeNodeContainer::DefaultTakeName) == 0;
}

} // namespace

NZynCamera::NZynCamera(NZynObjectManager* manager)
    : NZynNodeAttribute(manager), properties(new NZynCameraProperties()) {
    // Reset writes through properties, so it can run only once the initializer list has made the
    // holder.
    Reset();
}

NZynCamera::~NZynCamera() {
    // The holder belongs to this camera alone: assignment and TakeValues copy values between
    // holders and leave the pointers where they are.
    properties->Destroy();
}

NStringList NZynCamera::GetTypeFlags() const {
    NStringList flags;
    flags.Add("Camera");
    return flags;
}

void NZynCamera::CollectProperties(NBlockArray<NProperty*>& list) {
    CollectPropertiesOf(properties, list);
}

// ---- Channels ----

void NZynCamera::AddChannels(NZynTakeNode* take) {
    // Works in passes: create and bind the curves, drop the take's channel cache, write the start
    // values, then the colours. A null take, or one without a root curve node, is left as it is.
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr) {
        return;
    }
    NZynNode* node = GetNode();
    // Only the default take's curves are bound to properties. In another take, or while the camera
    // has no node, the curves are still created and given values and colours, but nothing is bound
    // here.
    const bool bind = node != nullptr && IsDefaultTake(take);
    // Filled in table order, so index i means the same channel in the later passes. A null entry
    // marks a channel without a curve, which those passes skip.
    NFCurve* scalar[std::size(ScalarChannels)] = {};
    for (std::size_t i = 0; i < std::size(ScalarChannels); ++i) {
        // A channel that is already there goes through the same passes as a new one, so calling
        // AddChannels again writes its default value and colour once more.
        NFCurveNode* channel = root->FindOrCreate(ScalarChannels[i].name, true);
        scalar[i] = channel != nullptr ? channel->FCurveGet() : nullptr;
        if (bind) {
            BindOnce(node, properties->*ScalarChannels[i].property, 0, scalar[i]);
        }
    }
    NFCurve* background[3] = {};
    // The group is requested with false and its components with true, and curves are taken only
    // from the components. If there is no group, all three background entries stay null.
    if (NFCurveNode* group = root->FindOrCreate(ChannelBackgroundColor, false)) {
        for (int i = 0; i < 3; ++i) {
            NFCurveNode* component = group->FindOrCreate(AxisChannelNames[i], true);
            background[i] = component != nullptr ? component->FCurveGet() : nullptr;
            if (bind) {
                // The loop index is both the axis name and the property's component, so X drives
                // red, Y green and Z blue.
                BindOnce(node, properties->backgroundColor, i, background[i]);
            }
        }
    }
    // The set of channels may have changed, so the cache is dropped before
    // GetDefaultBackgroundColor below looks up the default take's curves.
    take->InvalidateChannelCache();

    for (std::size_t i = 0; i < std::size(ScalarChannels); ++i) {
        if (scalar[i] != nullptr) {
            scalar[i]->SetValue(ScalarChannels[i].defaultValue);
        }
    }
    // Later takes start from the "Default" take's background; each component is read anew, since setting one
    // in the "Default" take changes what the next read gives.
    for (int i = 0; i < 3; ++i) {
        // If the default take lacks any of its three background curves, the value read comes from
        // the property instead, which is black after Reset.
        if (background[i] != nullptr) {
            background[i]->SetValue(static_cast<float>(GetDefaultBackgroundColor()[i]));
        }
    }
    for (std::size_t i = 0; i < std::size(ScalarChannels); ++i) {
        if (scalar[i] != nullptr) {
            const float* color = ScalarChannels[i].color;
            scalar[i]->SetColor(color[0], color[1], color[2]);
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (background[i] != nullptr) {
            // The axis colours are pure red, green and blue, so each background curve is drawn in
            // the colour of the component it drives.
            background[i]->SetColor(AxisChannelColors[i][0], AxisChannelColors[i][1],
                                    AxisChannelColors[i][2]);
        }
    }
}

void NZynCamera::RemoveChannels(NZynTakeNode* take) {
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr) {
        return;
    }
    // Destroying a bound curve ends its binding.
    auto remove = [root](const char* name) {
        // The index is looked up afresh for each name, because removing one child can shift the
        // others. A negative index means the take has no such channel, and nothing is removed.
        const int index = root->IndexOfName(name);
        if (index >= 0) {
            root->RemoveAndDestroyChildAt(index);
        }
    };
    for (const ScalarChannel& channel : ScalarChannels) {
        remove(channel.name);
    }
    // Only the group is looked up by name; its X, Y and Z components are not removed one by one.
    remove(ChannelBackgroundColor);
    take->InvalidateChannelCache();
}

// ---- Default take ----

NFCurve* NZynCamera::DefaultCurve(const char* channel, const char* component) const {
    // The result can be null, so the callers below test it: the readers then turn to the property,
    // and the writers have set the property in any case.
    return DefaultTakeCurve(this, channel, component);
}

double NZynCamera::GetDefaultChannel(const char* channel, NProperty* property) const {
    // The curve wins over the property when both exist. With the table's default still on the
    // curve and Reset's value in the property, the field of view reads as about 25.115, not 40.
    if (NFCurve* curve = DefaultCurve(channel)) {
        return curve->GetValue();
    }
    return DoubleValueOf(property);
}

void NZynCamera::SetDefaultChannel(const char* channel, NProperty* property, double value) {
    // Both places are written, so GetDefaultChannel finds the new value with or without a curve.
    // The curve takes a float: 0.1 is stored there as about 0.1000000015, while the property is
    // given the full double.
    SetValueOf(property, value);
    if (NFCurve* curve = DefaultCurve(channel)) {
        curve->SetValue(static_cast<float>(value));
    }
}

NZynColor NZynCamera::GetDefaultBackgroundColor() const {
    NFCurve* curves[3];
    for (int i = 0; i < 3; ++i) {
        curves[i] = DefaultCurve(ChannelBackgroundColor, AxisChannelNames[i]);
        // One missing curve sends the whole colour to the property, so the result never mixes
        // curve components with property components.
        if (curves[i] == nullptr) {
            return ColorOf(properties->backgroundColor);
        }
    }
    return NZynColor(curves[0]->GetValue(), curves[1]->GetValue(), curves[2]->GetValue(), 1.0);
}

void NZynCamera::SetDefaultBackgroundColor(const NZynColor& color) {
    // The property is always written, and color's alpha is not used. Unlike the read above, the
    // curves are then handled singly: those that exist are set even if another is missing.
    SetColorOf(properties->backgroundColor, color[0], color[1], color[2]);
    for (int i = 0; i < 3; ++i) {
        if (NFCurve* curve = DefaultCurve(ChannelBackgroundColor, AxisChannelNames[i])) {
            curve->SetValue(static_cast<float>(color[i]));
        }
    }
}

double NZynCamera::GetRoll() const {
    // Reads the property and does not consult the default take's curve, which may hold another
    // value. GetTurnTable and GetBackgroundColor do the same.
    return DoubleValueOf(properties->roll);
}

double NZynCamera::GetTurnTable() const {
    return DoubleValueOf(properties->turnTable);
}

NZynColor NZynCamera::GetBackgroundColor() const {
    return ColorOf(properties->backgroundColor);
}

// ---- Position and media ----

void NZynCamera::SetPosition(const NZynVector4& position) {
    // The camera keeps no position of its own: it lives in the node as the default translation.
    // Without a node the call has no effect, so a position set before the camera is attached has
    // to be set again.
    if (NZynNode* node = GetNode()) {
        node->SetDefaultT(position);
    }
}

NZynVector4 NZynCamera::GetPosition() const {
    // The result without a node, with a fourth component of 0 where Reset passes 1.
    NZynVector4 position(0.0, 0.0, 0.0, 0.0);
    if (NZynNode* node = GetNode()) {
        node->GetDefaultT(position);
    }
    return position;
}

void NZynCamera::ConnectBackgroundMedia(NZynNamedObject* media) {
    NZynNode* node = GetNode();
    NObject* source = media != nullptr ? media->GetProperties() : nullptr;
    // A null media also ends here, since its source was left null above.
    if (node == nullptr || source == nullptr) {
        return;
    }
    NObject* holder = node->GetNodeProperties();
    // The media is connected to the node's property object, not to the camera's holder. The test
    // keeps a repeated call from connecting the same source twice.
    if (!holder->IsConnectedSrc(source)) {
        holder->ConnectSrc(source, 0);
    }
}

// ---- Plain settings ----

void NZynCamera::SetFrameColor(const NZynColor& color) {
    // Copies all four components, alpha included.
    for (int i = 0; i < 4; ++i) {
        properties->frameColor.value[i] = color[i];
    }
}

NZynColor NZynCamera::GetFrameColor() const {
    const NColorRGB& stored = properties->frameColor.value;
    return NZynColor(stored[0], stored[1], stored[2], stored[3]);
}

void NZynCamera::SetBackgroundDisplayMode(int bits) {
    // The mask replaces the whole mode: a flag whose bit is absent is switched off, and bits
    // outside these four are ignored. Reset leaves center and keepRatio on, which
    // GetBackgroundDisplayMode reports as BackgroundCenter | BackgroundKeepRatio.
    properties->fitImage.value = (bits & BackgroundFitImage) != 0;
    properties->center.value = (bits & BackgroundCenter) != 0;
    properties->keepRatio.value = (bits & BackgroundKeepRatio) != 0;
    properties->crop.value = (bits & BackgroundCrop) != 0;
}

int NZynCamera::GetBackgroundDisplayMode() const {
    return (properties->fitImage.value ? BackgroundFitImage : 0) |
           (properties->center.value ? BackgroundCenter : 0) |
           (properties->keepRatio.value ? BackgroundKeepRatio : 0) |
           (properties->crop.value ? BackgroundCrop : 0);
}

void NZynCamera::SetUseOverSamplingTime(int value) {
    // The sense is inverted: 0 turns the real-time flag on and 1 turns it off. Any other value
    // leaves the setting unchanged.
    if (value == 0) {
        properties->useRealTimeDOFAndAA.value = true;
    } else if (value == 1) {
        properties->useRealTimeDOFAndAA.value = false;
    }
}

// ---- Reset and copy ----

void NZynCamera::Reset() {
    NZynCameraProperties& p = *properties;
    // 1. Position (reaches only a node), orientation, projection and roll.
    SetPosition(NZynVector4(0.0, 0.0, -50.0, 1.0));
    upVector = NZynVector4(0.0, 1.0, 0.0, 1.0);
    interestPosition = NZynVector4(0.0, 0.0, 0.0, 1.0);
    p.cameraProjectionType.value = ProjectionPerspective;
    SetRoll(0.0);

    // 2. Property values only: the curves keep their defaults.
    SetValueOf(p.fieldOfView, 40.0);
    SetValueOf(p.fieldOfViewX, 1.0);
    SetValueOf(p.fieldOfViewY, 1.0);
    SetValueOf(p.opticalCenterX, 0.0);
    SetValueOf(p.opticalCenterY, 0.0);
    SetColorOf(p.backgroundColor, 0.0, 0.0, 0.0);
    SetTurnTable(0.0);
    SetValueOf(p.motionBlurIntensity, 1.0);

    // 3. Stored values, without the format computations.
    p.displayTurnTableIcon.value = true;
    p.useMotionBlur.value = false;
    p.useRealTimeMotionBlur.value = true;
    p.focalLength.value = 35.0;
    p.resolutionMode.value = ResolutionWindowSize;
    p.apertureMode.value = ApertureVertical;
    p.cameraFormat.value = CameraFormatCustom;
    p.aspectW.value = 320.0;
    p.aspectH.value = 200.0;
    p.pixelAspectRatio.value = 1.0;
    p.useFrameColor.value = false;
    p.frameColor.value[3] = 1.0;
    p.frameColor.property.Set(NColorRGB(0.3, 0.3, 0.3));
    p.showName.value = true;
    p.showGrid.value = true;
    p.showOpticalCenter.value = false;
    p.showAzimut.value = true;
    p.showTimeCode.value = false;
    p.nearPlane.value = 10.0;
    p.farPlane.value = 4000.0;
    // A setter call among plain stores: Reset itself assigns no film format index, film width,
    // film height or squeeze ratio.
    SetApertureFormat(FilmFormat35mmTvProjection);
    p.viewFrustum.value = true;
    p.viewFrustumNearFarPlane.value = false;
    p.viewFrustumBackPlaneMode.value = 2;
    p.backPlaneDistance.value = 100.0;
    p.backPlaneDistanceMode.value = 0;
    p.viewCameraToLookAt.value = true;
    p.lockMode.value = false;
    p.lockInterestNavigation.value = false;
    p.fitImage.value = false;
    p.crop.value = false;
    p.center.value = true;
    p.keepRatio.value = true;
    p.backgroundMode.value = 0;
    p.backgroundAlphaTreshold.value = 0.5;
    p.foregroundTransparent.value = true;
    p.displaySafeArea.value = false;
    p.safeAreaDisplayStyle.value = 1;
    p.safeAreaAspectRatio.property.Set(1.33333333333333);
    p.use2DMagnifierZoom.value = false;
    p.useRealTimeDOFAndAA.value = false;
    p.useDepthOfField.value = false;
    p.focusSource.value = 0;
    p.focusAngle.value = 3.5;
    p.focusDistance.value = 200.0;
    p.useAntialiasing.value = false;
    p.antialiasingIntensity.value = 0.77777;
    p.useAccumulationBuffer.value = false;
    p.frameSamplingCount.value = 7;

    // 4. Names and the camera's own members.
    backgroundMediaName = "";
    backgroundFileName = "";
    showInfoOnMoving = true;
    displaySafeAreaOnRender = false;
    showAudio = false;
    audioColor = NZynColor(0.0, 1.0, 0.0, 1.0);
    antialiasingMethod = 0;
    frameSamplingType = 1;

    // 5. The magnifier.
    SetValueOf(p.magnifierZoom, 100.0);
    SetValueOf(p.magnifierX, 50.0);
    SetValueOf(p.magnifierY, 50.0);
}

NZynCamera& NZynCamera::operator=(const NZynCamera& other) {
    if (this == &other) {
        return *this;
    }
    // Of the animatable values only roll, turntable and background colour come across. Field of
    // view, optical centre, motion blur intensity and magnifier keep this camera's values;
    // TakeValues is the one that transfers them too.
    CopySettings(other);
    backgroundMediaName = other.backgroundMediaName;
    backgroundFileName = other.backgroundFileName;
    return *this;
}

void NZynCamera::TakeValues(NZynCamera& other) noexcept {
    if (this == &other) {
        return;
    }
    CopySettings(other);
    // The names change places, so other ends up with this camera's former names while its
    // remaining values stay as they were. An exception leaving this noexcept function would end
    // the program.
    std::swap(backgroundMediaName, other.backgroundMediaName);
    std::swap(backgroundFileName, other.backgroundFileName);
    // The animatable values, which the settings copy leaves: each a few doubles at most.
    for (NProperty* NZynCameraProperties::*member : AnimatableProperties) {
        NProperty* to = properties->*member;
        NProperty* from = other.properties->*member;
        double value[4] = {};
        // A null source property leaves the type null, so the test below covers both cases.
        const NDataType* type = from != nullptr ? from->GetDataType() : nullptr;
        // The raw copy needs the same type object on both sides and a value of at most 32 bytes,
        // the size of the four doubles; a larger one would be written past the buffer. A property
        // that fails the test keeps its present value.
        if (to == nullptr || type == nullptr || to->GetDataType() != type ||
            type->GetValueSize() > static_cast<int>(sizeof value)) {
            continue;
        }
        from->GetValue(value, nullptr, NTime(0));
        to->SetValue(value, nullptr, NTime(0));
    }
}

void NZynCamera::CopySettings(const NZynCamera& other) noexcept {
    // Shared by operator= and TakeValues. Nearly everything is a direct copy of a stored value,
    // and a setting not named here, such as showOpticalCenter or safeAreaAspectRatio, keeps this
    // camera's value. A new setting must be added here to be copied.
    NZynCameraProperties& p = *properties;
    const NZynCameraProperties& o = *other.properties;
    upVector = other.upVector;
    interestPosition = other.interestPosition;
    // Roll, turntable and, further down, background colour are taken from the other camera's
    // properties, not from its default-take curves.
    SetRoll(other.GetRoll());
    SetTurnTable(other.GetTurnTable());
    p.cameraProjectionType.value = o.cameraProjectionType.value;
    p.cameraFormat.value = o.cameraFormat.value;
    p.resolutionMode.value = o.resolutionMode.value;
    p.aspectW.value = o.aspectW.value;
    p.aspectH.value = o.aspectH.value;
    p.pixelAspectRatio.value = o.pixelAspectRatio.value;
    p.nearPlane.value = o.nearPlane.value;
    p.farPlane.value = o.farPlane.value;
    p.lockMode.value = o.lockMode.value;
    // Index, width, height and squeeze ratio are copied as stored, without SetApertureFormat, so
    // film dimensions set by hand arrive unchanged.
    p.filmFormatIndex.value = o.filmFormatIndex.value;
    p.apertureMode.value = o.apertureMode.value;
    p.filmWidth.value = o.filmWidth.value;
    p.filmHeight.value = o.filmHeight.value;
    p.filmSqueezeRatio.value = o.filmSqueezeRatio.value;
    p.focalLength.value = o.focalLength.value;
    p.viewFrustumBackPlaneMode.value = o.viewFrustumBackPlaneMode.value;
    p.backgroundMode.value = o.backgroundMode.value;
    p.foregroundTransparent.value = o.foregroundTransparent.value;
    p.backgroundAlphaTreshold.value = o.backgroundAlphaTreshold.value;
    p.fitImage.value = o.fitImage.value;
    p.center.value = o.center.value;
    p.keepRatio.value = o.keepRatio.value;
    p.crop.value = o.crop.value;
    p.backPlaneDistance.value = o.backPlaneDistance.value;
    p.backPlaneDistanceMode.value = o.backPlaneDistanceMode.value;
    p.viewFrustum.value = o.viewFrustum.value;
    p.viewFrustumNearFarPlane.value = o.viewFrustumNearFarPlane.value;
    p.showGrid.value = o.showGrid.value;
    p.showAzimut.value = o.showAzimut.value;
    p.showName.value = o.showName.value;
    showInfoOnMoving = other.showInfoOnMoving;
    p.showTimeCode.value = o.showTimeCode.value;
    p.displaySafeArea.value = o.displaySafeArea.value;
    p.safeAreaDisplayStyle.value = o.safeAreaDisplayStyle.value;
    displaySafeAreaOnRender = other.displaySafeAreaOnRender;
    showAudio = other.showAudio;
    SetBackgroundColor(other.GetBackgroundColor());
    audioColor = other.audioColor;
    p.useFrameColor.value = o.useFrameColor.value;
    // Stops at three components: this camera keeps its own frame alpha.
    for (int i = 0; i < 3; ++i) {
        p.frameColor.value[i] = o.frameColor.value[i];
    }
    p.useRealTimeDOFAndAA.value = o.useRealTimeDOFAndAA.value;
    p.useAntialiasing.value = o.useAntialiasing.value;
    p.antialiasingIntensity.value = o.antialiasingIntensity.value;
    antialiasingMethod = other.antialiasingMethod;
    p.frameSamplingCount.value = o.frameSamplingCount.value;
    frameSamplingType = other.frameSamplingType;
    p.useAccumulationBuffer.value = o.useAccumulationBuffer.value;
    p.useDepthOfField.value = o.useDepthOfField.value;
    p.focusSource.value = o.focusSource.value;
    p.focusDistance.value = o.focusDistance.value;
    p.focusAngle.value = o.focusAngle.value;
}

} // namespace zyn
