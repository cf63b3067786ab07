// NZynCamera: the node attribute that makes a node a camera. It owns the camera's property holder, keeps a
// few settings of its own, gives every take of its node eight animation channels (bound to the holder's
// animatable properties in the "Default" take) and offers one accessor per setting. The resolution, format,
// film, lens and clipping operations live in cameraoptics.cpp.
#pragma once

#include "attributes/cameraproperties.h"
#include "foundation/nstring.h"
#include "foundation/vector.h"
#include "scene/nodeattribute.h"

namespace zyn {

class NFCurve;
class NFCurveNode;
class NZynNamedObject;

class NZynCamera : public NZynNodeAttribute {
public:
    // The eight channels of a take, in their order.
    static constexpr const char* ChannelFieldOfView = "FieldOfView";
    static constexpr const char* ChannelFieldOfViewX = "FieldOfViewX";
    static constexpr const char* ChannelFieldOfViewY = "FieldOfViewY";
    static constexpr const char* ChannelOpticalCenterX = "OpticalCenterX";
    static constexpr const char* ChannelOpticalCenterY = "OpticalCenterY";
    static constexpr const char* ChannelRoll = "Roll";
    static constexpr const char* ChannelTurnTable = "TurnTable";
    static constexpr const char* ChannelBackgroundColor = "BackgroundColor (Color)";

    enum ResolutionMode : int {
        ResolutionWindowSize = 0,
        ResolutionFixedRatio = 1,
        ResolutionFixedResolution = 2,
        ResolutionFixedWidth = 3,
        ResolutionFixedHeight = 4,
    };
    enum ApertureMode : int {
        ApertureHorizontalAndVertical = 0,
        ApertureHorizontal = 1,
        ApertureVertical = 2,
    };
    enum ProjectionType : int {
        ProjectionPerspective = 0,
        ProjectionOrthographic = 1,
    };
    // Bits of the background display mode.
    enum BackgroundDisplayBit : int {
        BackgroundFitImage = 1,
        BackgroundCenter = 2,
        BackgroundKeepRatio = 4,
        BackgroundCrop = 8,
    };
    // Camera formats; 9 has none.
    enum CameraFormat : int {
        CameraFormatCustom = 0,
        CameraFormatD1Ntsc = 1,
        CameraFormatNtsc = 2,
        CameraFormatPal = 3,
        CameraFormatD1Pal = 4,
        CameraFormatHd = 5,
        CameraFormat640x480 = 6,
        CameraFormat320x200 = 7,
        CameraFormat320x240 = 8,
        CameraFormatFullScreen = 10,
    };
    // Film formats ("FilmFormatIndex").
    enum FilmFormat : int {
        FilmFormatCustom = 0,
        FilmFormat16mmTheatrical = 1,
        FilmFormatSuper16mm = 2,
        FilmFormat35mmAcademy = 3,
        FilmFormat35mmTvProjection = 4,
        FilmFormat35mmFullAperture = 5,
        FilmFormat35mm185Projection = 6,
        FilmFormat35mmAnamorphic = 7,
        FilmFormat70mmProjection = 8,
        FilmFormatVistaVision = 9,
        FilmFormatDynavision = 10,
        FilmFormatImax = 11,
    };

    // Optics constants.
    static constexpr double MillimetresPerInch = 25.4;
    // Degrees of a full angle to radians of the half angle, and back.
    static constexpr double HalfAngleRadiansPerDegree = 0.008726646259971648;
    static constexpr double DegreesPerHalfAngleRadian = 114.59155902616465;
    static constexpr double MinFieldOfView = 1.0;
    static constexpr double MaxFieldOfView = 179.0;
    static constexpr double MinPixelRatio = 0.05;
    static constexpr double MaxPixelRatio = 20.0;
    static constexpr double MinFilmSize = 0.0001;
    static constexpr double MinClipping = 0.001;
    static constexpr double MaxClipping = 600000.0;

    // A new holder, then Reset.
    explicit NZynCamera(NZynObjectManager* manager);
    // The holder through its destroy request.
    ~NZynCamera() override;

    // ---- Attribute ----
    int GetAttributeType() const override { return AttributeTypeCamera; }
    // The eight channels, found or made; in the "Default" take (any case) bound to the holder's properties,
    // each binding once however often the channels are added.
    void AddChannels(NZynTakeNode* take) override;
    // The eight channels out of the take, each only when present.
    void RemoveChannels(NZynTakeNode* take) override;
    // Every property of the holder, in its order.
    void CollectProperties(NBlockArray<NProperty*>& properties) override;
    NString GetTypeName() const override { return NString("Camera"); }
    NStringList GetTypeFlags() const override;

    // Every default back, in five steps.
    void Reset();
    // Copies the settings (not the animatable values, not the channels); the copy list is fixed.
    NZynCamera& operator=(const NZynCamera& other);
    // Takes the other camera's values without allocating (a scene that takes another's content keeps its
    // producer cameras): the settings copied as by the copy, the background names exchanged, and the
    // animatable values copied.
    void TakeValues(NZynCamera& other) noexcept;

    NZynCameraProperties* GetProperties() const { return properties; }

    // ---- Default take: the curve defaults of the node's "Default" take; the property when detached or
    // when that take lacks the channel ----
    double GetDefaultFieldOfView() const {
        return GetDefaultChannel(ChannelFieldOfView, properties->fieldOfView);
    }
    double GetDefaultFieldOfViewX() const {
        return GetDefaultChannel(ChannelFieldOfViewX, properties->fieldOfViewX);
    }
    double GetDefaultFieldOfViewY() const {
        return GetDefaultChannel(ChannelFieldOfViewY, properties->fieldOfViewY);
    }
    double GetDefaultOpticalCenterX() const {
        return GetDefaultChannel(ChannelOpticalCenterX, properties->opticalCenterX);
    }
    double GetDefaultOpticalCenterY() const {
        return GetDefaultChannel(ChannelOpticalCenterY, properties->opticalCenterY);
    }
    double GetDefaultRoll() const { return GetDefaultChannel(ChannelRoll, properties->roll); }
    double GetDefaultTurnTable() const { return GetDefaultChannel(ChannelTurnTable, properties->turnTable); }
    // The property, then the "Default" curve's default (as float) when attached.
    void SetDefaultFieldOfView(double value) {
        SetDefaultChannel(ChannelFieldOfView, properties->fieldOfView, value);
    }
    void SetDefaultFieldOfViewX(double value) {
        SetDefaultChannel(ChannelFieldOfViewX, properties->fieldOfViewX, value);
    }
    void SetDefaultFieldOfViewY(double value) {
        SetDefaultChannel(ChannelFieldOfViewY, properties->fieldOfViewY, value);
    }
    void SetDefaultOpticalCenterX(double value) {
        SetDefaultChannel(ChannelOpticalCenterX, properties->opticalCenterX, value);
    }
    void SetDefaultOpticalCenterY(double value) {
        SetDefaultChannel(ChannelOpticalCenterY, properties->opticalCenterY, value);
    }
    void SetDefaultRoll(double value) { SetDefaultChannel(ChannelRoll, properties->roll, value); }
    void SetDefaultTurnTable(double value) {
        SetDefaultChannel(ChannelTurnTable, properties->turnTable, value);
    }
    // Red, green and blue of the "Default" background curves (or the property); alpha 1.
    NZynColor GetDefaultBackgroundColor() const;
    void SetDefaultBackgroundColor(const NZynColor& color);
    void SetRoll(double value) { SetDefaultRoll(value); }
    void SetTurnTable(double value) { SetDefaultTurnTable(value); }
    // The property values, not the curves.
    double GetRoll() const;
    double GetTurnTable() const;
    void SetBackgroundColor(const NZynColor& color) { SetDefaultBackgroundColor(color); }
    NZynColor GetBackgroundColor() const;

    // ---- Position, orientation, background media ----
    // The node's local translation default; nothing (set) and (0, 0, 0, 0) (get) while detached.
    void SetPosition(const NZynVector4& position);
    NZynVector4 GetPosition() const;
    void SetUpVector(const NZynVector4& value) { upVector = value; }
    NZynVector4 GetUpVector() const { return upVector; }
    void SetInterestPosition(const NZynVector4& value) { interestPosition = value; }
    NZynVector4 GetInterestPosition() const { return interestPosition; }
    // Null when empty.
    void SetBackgroundMediaName(const char* name) { backgroundMediaName = name != nullptr ? name : ""; }
    const char* GetBackgroundMediaName() const { return TextOrNull(backgroundMediaName); }
    void SetBackgroundFileName(const char* name) { backgroundFileName = name != nullptr ? name : ""; }
    const char* GetBackgroundFileName() const { return TextOrNull(backgroundFileName); }
    // Makes the object's property holder a source of the camera node's holder, once; nothing when the
    // object is null, has no holder or the camera is detached.
    void ConnectBackgroundMedia(NZynNamedObject* media);

    // ---- Plain settings: stored values written without property events, unchecked ----
    void SetProjectionType(int value) { properties->cameraProjectionType.value = value; }
    int GetProjectionType() const { return properties->cameraProjectionType.value; }
    void SetLockMode(bool value) { properties->lockMode.value = value; }
    bool GetLockMode() const { return properties->lockMode.value; }
    void SetViewFrustumBackPlaneMode(int value) { properties->viewFrustumBackPlaneMode.value = value; }
    int GetViewFrustumBackPlaneMode() const { return properties->viewFrustumBackPlaneMode.value; }
    void SetBackgroundMode(int value) { properties->backgroundMode.value = value; }
    int GetBackgroundMode() const { return properties->backgroundMode.value; }
    void SetForegroundTransparent(bool value) { properties->foregroundTransparent.value = value; }
    bool GetForegroundTransparent() const { return properties->foregroundTransparent.value; }
    void SetBackgroundAlphaTreshold(double value) { properties->backgroundAlphaTreshold.value = value; }
    double GetBackgroundAlphaTreshold() const { return properties->backgroundAlphaTreshold.value; }
    void SetBackPlaneDistance(double value) { properties->backPlaneDistance.value = value; }
    double GetBackPlaneDistance() const { return properties->backPlaneDistance.value; }
    void SetBackPlaneDistanceMode(int value) { properties->backPlaneDistanceMode.value = value; }
    int GetBackPlaneDistanceMode() const { return properties->backPlaneDistanceMode.value; }
    void SetViewCameraToLookAt(bool value) { properties->viewCameraToLookAt.value = value; }
    bool GetViewCameraToLookAt() const { return properties->viewCameraToLookAt.value; }
    void SetViewFrustumNearFarPlane(bool value) { properties->viewFrustumNearFarPlane.value = value; }
    bool GetViewFrustumNearFarPlane() const { return properties->viewFrustumNearFarPlane.value; }
    void SetShowGrid(bool value) { properties->showGrid.value = value; }
    bool GetShowGrid() const { return properties->showGrid.value; }
    void SetShowAzimut(bool value) { properties->showAzimut.value = value; }
    bool GetShowAzimut() const { return properties->showAzimut.value; }
    void SetShowName(bool value) { properties->showName.value = value; }
    bool GetShowName() const { return properties->showName.value; }
    void SetShowTimeCode(bool value) { properties->showTimeCode.value = value; }
    bool GetShowTimeCode() const { return properties->showTimeCode.value; }
    void SetDisplaySafeArea(bool value) { properties->displaySafeArea.value = value; }
    bool GetDisplaySafeArea() const { return properties->displaySafeArea.value; }
    void SetSafeAreaStyle(int value) { properties->safeAreaDisplayStyle.value = value; }
    int GetSafeAreaStyle() const { return properties->safeAreaDisplayStyle.value; }
    void SetUseFrameColor(bool value) { properties->useFrameColor.value = value; }
    bool GetUseFrameColor() const { return properties->useFrameColor.value; }
    // All four components of the stored frame colour.
    void SetFrameColor(const NZynColor& color);
    NZynColor GetFrameColor() const;
    void SetUseAntialiasing(bool value) { properties->useAntialiasing.value = value; }
    bool GetUseAntialiasing() const { return properties->useAntialiasing.value; }
    void SetAntialiasingIntensity(double value) { properties->antialiasingIntensity.value = value; }
    double GetAntialiasingIntensity() const { return properties->antialiasingIntensity.value; }
    void SetFrameSamplingCount(int value) { properties->frameSamplingCount.value = value; }
    int GetFrameSamplingCount() const { return properties->frameSamplingCount.value; }
    void SetUseAccumulationBuffer(bool value) { properties->useAccumulationBuffer.value = value; }
    bool GetUseAccumulationBuffer() const { return properties->useAccumulationBuffer.value; }
    void SetUseDepthOfField(bool value) { properties->useDepthOfField.value = value; }
    bool GetUseDepthOfField() const { return properties->useDepthOfField.value; }
    void SetFocusSource(int value) { properties->focusSource.value = value; }
    int GetFocusSource() const { return properties->focusSource.value; }
    void SetFocusDistance(double value) { properties->focusDistance.value = value; }
    double GetFocusDistance() const { return properties->focusDistance.value; }
    void SetFocusAngle(double value) { properties->focusAngle.value = value; }
    double GetFocusAngle() const { return properties->focusAngle.value; }
    void SetShowInfoOnMoving(bool value) { showInfoOnMoving = value; }
    bool GetShowInfoOnMoving() const { return showInfoOnMoving; }
    void SetDisplaySafeAreaOnRender(bool value) { displaySafeAreaOnRender = value; }
    bool GetDisplaySafeAreaOnRender() const { return displaySafeAreaOnRender; }
    void SetShowAudio(bool value) { showAudio = value; }
    bool GetShowAudio() const { return showAudio; }
    void SetAudioColor(const NZynColor& color) { audioColor = color; }
    NZynColor GetAudioColor() const { return audioColor; }
    void SetAntialiasingMethod(int value) { antialiasingMethod = value; }
    int GetAntialiasingMethod() const { return antialiasingMethod; }
    void SetFrameSamplingType(int value) { frameSamplingType = value; }
    int GetFrameSamplingType() const { return frameSamplingType; }

    // FitImage, Center, KeepRatio and Crop as the bits of BackgroundDisplayBit.
    void SetBackgroundDisplayMode(int bits);
    int GetBackgroundDisplayMode() const;
    // 0: real-time depth of field and antialiasing on; 1: off (over-sampling); other values change nothing.
    void SetUseOverSamplingTime(int value);
    int GetUseOverSamplingTime() const { return properties->useRealTimeDOFAndAA.value ? 0 : 1; }

    // ---- Resolution and camera formats ----
    // Width and height stored by mode (clamped for modes 1 to 4, unchanged for other modes), the format
    // "Custom", the mode stored as given.
    void SetResolution(int mode, double width, double height);
    int GetResolutionMode() const { return properties->resolutionMode.value; }
    double GetResolutionWidth() const { return properties->aspectW.value; }
    double GetResolutionHeight() const { return properties->aspectH.value; }
    // Clamped to [0.05, 20]; a change makes the format "Custom".
    void SetPixelRatio(double ratio);
    double GetPixelRatio() const { return properties->pixelAspectRatio.value; }
    // The display ratio over width / height; a zero size counts as 1.
    static double ComputePixelRatio(unsigned width, unsigned height, double displayRatio);
    // Size and pixel ratio of the format, kept in the meaning of the previous resolution mode; an unknown
    // format only makes the format "Custom".
    void SetCameraFormat(int format);
    int GetCameraFormat() const { return properties->cameraFormat.value; }

    // ---- Film ----
    // A known film format sets the film size and squeeze; any other makes it "Custom". The film aspect ratio
    // follows through its property in both cases.
    void SetApertureFormat(int format);
    int GetApertureFormat() const { return properties->filmFormatIndex.value; }
    // Film sizes in inches and the squeeze ratio: a change stores at least 0.0001 and makes the film
    // "Custom".
    void SetApertureWidth(double width);
    double GetApertureWidth() const { return properties->filmWidth.value; }
    void SetApertureHeight(double height);
    double GetApertureHeight() const { return properties->filmHeight.value; }
    void SetSqueezeRatio(double ratio);
    double GetSqueezeRatio() const { return properties->filmSqueezeRatio.value; }
    void SetApertureMode(int mode) { properties->apertureMode.value = mode; }
    int GetApertureMode() const { return properties->apertureMode.value; }

    // ---- Lens and clipping ----
    // Millimetres, unchecked.
    void SetFocalLength(double millimetres) { properties->focalLength.value = millimetres; }
    double GetFocalLength() const { return properties->focalLength.value; }
    // The focal length that gives the field of view (degrees, clamped to [1, 179]) over the aperture; the
    // "FieldOfView" property and channel stay.
    void SetFocalLengthFromFieldOfView(double degrees);
    // Degrees, from film size, squeeze, aperture mode and focal length, within [1, 179].
    double ComputeFieldOfView() const;
    // Clamped to [0.001, 600000]; the near plane pushes the far plane, the far plane pulls the near plane.
    void SetNearPlane(double distance);
    double GetNearPlane() const { return properties->nearPlane.value; }
    void SetFarPlane(double distance);
    double GetFarPlane() const { return properties->farPlane.value; }

private:
    static const char* TextOrNull(const NString& text) {
        return text.IsEmpty() ? nullptr : static_cast<const char*>(text);
    }
    // The curve of a channel (path below the root) in the node's "Default" take; null when detached or
    // missing.
    NFCurve* DefaultCurve(const char* channel, const char* component = nullptr) const;
    double GetDefaultChannel(const char* channel, NProperty* property) const;
    void SetDefaultChannel(const char* channel, NProperty* property, double value);
    // The aperture in millimetres that the lens operations use.
    double ApertureMillimetres() const;
    // The fixed copy list of the copy but for the background names.
    void CopySettings(const NZynCamera& other) noexcept;

    NZynCameraProperties* properties;
    NZynVector4 upVector{0.0, 1.0, 0.0, 1.0};
    NZynVector4 interestPosition{0.0, 0.0, 0.0, 1.0};
    NString backgroundMediaName;
    NString backgroundFileName;
    bool showInfoOnMoving = true;
    bool displaySafeAreaOnRender = false;
    bool showAudio = false;
    NZynColor audioColor{0.0, 1.0, 0.0, 1.0};
    int antialiasingMethod = 0;
    int frameSamplingType = 1;
};

}  // namespace zyn
