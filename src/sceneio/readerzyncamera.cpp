// NReaderZyn: the fields of a camera attribute, in both layouts (the version-5 rows only in that layout),
// with the camera and film format tables; also read for the producer cameras of the global settings.
#include <string_view>

#include "sceneio/readertokens.h"
#include "sceneio/readerzyn.h"

namespace zyn {

namespace T = SceneTokens;

namespace {

// The camera's field names.
namespace C {
inline constexpr const char* Position = "Position";
inline constexpr const char* Up = "Up";
inline constexpr const char* LookAt = "LookAt";
inline constexpr const char* Roll = "Roll";
inline constexpr const char* Type = "Type";
inline constexpr const char* AspectH = "AspectH";
inline constexpr const char* AspectW = "AspectW";
inline constexpr const char* AspectType = "AspectType";
inline constexpr const char* PixelRatio = "PixelRatio";
inline constexpr const char* FormatName = "FormatName";
inline constexpr const char* CameraLock = "CameraLock";
inline constexpr const char* ApertureMode = "ApertureMode";
inline constexpr const char* CameraAperture = "CameraAperture";
inline constexpr const char* SqueezeRatio = "SqueezeRatio";
inline constexpr const char* ApertureFormat = "ApertureFormat";
inline constexpr const char* NearPlane = "NearPlane";
inline constexpr const char* FarPlane = "FarPlane";
inline constexpr const char* Aperture = "Aperture";
inline constexpr const char* FocalLength = "FocalLength";
inline constexpr const char* FieldOfViewX = "FieldOfViewXProperty";
inline constexpr const char* FieldOfViewY = "FieldOfViewYProperty";
inline constexpr const char* OpticalCenterX = "OpticalCenterXProperty";
inline constexpr const char* OpticalCenterY = "OpticalCenterYProperty";
inline constexpr const char* TurnTable = "TurnTable";
inline constexpr const char* BackgroundTexture = "BackgroundTexture";
inline constexpr const char* VideoClipTexture = "VideoClipTexture";
inline constexpr const char* Media = "Media";
inline constexpr const char* ViewFrustumPlane = "ViewFrustumPlane";
inline constexpr const char* BackgroundMode = "BackgroundMode";
inline constexpr const char* ForegroundTransparent = "ForegroundTransparent";
inline constexpr const char* BackgroundTreshold = "BackgroundTreshold";
inline constexpr const char* DisplayMode = "DisplayMode";
inline constexpr const char* ViewFrustumPlaneDistance = "ViewFrustumPlaneDistance";
inline constexpr const char* ViewFrustumPlaneDistanceMode = "ViewFrustumPlaneDistanceMode";
inline constexpr const char* ViewLookAt = "ViewLookAt";
inline constexpr const char* ShowGrid = "ShowGrid";
inline constexpr const char* ShowAzimut = "ShowAzimut";
inline constexpr const char* ShowName = "ShowName";
inline constexpr const char* ViewFrustum = "ViewFrustum";
inline constexpr const char* ShowTimeCode = "ShowTimeCode";
inline constexpr const char* DisplaySafeArea = "DisplaySafeArea";
inline constexpr const char* SafeAreaStyle = "SafeAreaStyle";
inline constexpr const char* DisplaySafeAreaOnRender = "DisplaySafeAreaOnRender";
inline constexpr const char* ShowInfoOnMoving = "ShowInfoOnMoving";
inline constexpr const char* ShowAudio = "ShowAudio";
inline constexpr const char* BackGroundColor = "BackGroundColor";
inline constexpr const char* AudioColor = "AudioColor";
inline constexpr const char* UseFrameColor = "UseFrameColor";
inline constexpr const char* FrameColor = "FrameColor";
} // namespace C

template <size_t N> int TableIndex(const NString& text, const char* const (&table)[N], int fallback) {
    std::string_view view(text.Buffer(), static_cast<size_t>(text.GetLen()));
    for (size_t i = 0; i < N; ++i) {
        if (view == table[i]) {
            return static_cast<int>(i) + 1;
        }
    }
    return fallback;
}

} // namespace

void NReaderZyn::ReadCameraFields(NZynCamera* camera) {
    // The last "Version" of the block: a version-5 model block holds the model's own before the camera's.
    int version = 0;
    int versions = store->FieldGetInstanceCount(T::Version);
    if (versions > 0 && store->FieldReadBegin(T::Version, versions - 1)) {
        version = store->FieldReadI();
        store->FieldReadEnd();
    }
    const bool legacy = IsLegacy();
    NZynVector4 vector;
    if (ReadVectorField(C::Position, vector, 1.0)) {
        camera->SetPosition(vector);
    }
    if (ReadVectorField(C::Up, vector, 1.0)) {
        camera->SetUpVector(vector);
    }
    if (ReadVectorField(C::LookAt, vector, 1.0)) {
        camera->SetInterestPosition(vector);
    }
    if (legacy) {
        camera->SetRoll(store->FieldReadD(C::Roll, 0.0));
        camera->SetProjectionType(store->FieldReadI(C::Type, 0));
        double height = version > 116 ? store->FieldReadD(C::AspectH, 0.0) : store->FieldReadI(C::AspectH, 0);
        double width = version > 116 ? store->FieldReadD(C::AspectW, 0.0) : store->FieldReadI(C::AspectW, 0);
        camera->SetResolution(store->FieldReadI(C::AspectType, 0), width, height);
        camera->SetPixelRatio(store->FieldReadD(C::PixelRatio, 1.0));
        camera->SetCameraFormat(TableIndex(store->FieldReadS(C::FormatName, ""), T::CameraFormatNames, 0));
        camera->SetLockMode(store->FieldReadI(C::CameraLock, 0) != 0);
        camera->SetApertureMode(store->FieldReadI(C::ApertureMode, 0));
        if (store->FieldReadBegin(C::CameraAperture)) {
            camera->SetApertureWidth(store->FieldReadD());
            camera->SetApertureHeight(store->FieldReadD());
            store->FieldReadEnd();
        }
        camera->SetSqueezeRatio(store->FieldReadD(C::SqueezeRatio, 0.0));
        NString film = store->FieldReadS(C::ApertureFormat, "");
        camera->SetApertureFormat(film.IsEmpty() ? 4 : TableIndex(film, T::FilmFormatNames, 0));
        camera->SetNearPlane(store->FieldReadD(C::NearPlane, 10.0));
        camera->SetFarPlane(store->FieldReadD(C::FarPlane, 4000.0));
        if (version < 210) {
            camera->SetFocalLengthFromFieldOfView(store->FieldReadD(C::Aperture, 0.0));
        } else {
            camera->SetFocalLength(store->FieldReadD(C::FocalLength, 35.0));
        }
        const struct {
            const char* name;
            void (NZynCamera::*set)(double);
        } optional[] = {{C::FieldOfViewX, &NZynCamera::SetDefaultFieldOfViewX},
                        {C::FieldOfViewY, &NZynCamera::SetDefaultFieldOfViewY},
                        {C::OpticalCenterX, &NZynCamera::SetDefaultOpticalCenterX},
                        {C::OpticalCenterY, &NZynCamera::SetDefaultOpticalCenterY},
                        {C::TurnTable, &NZynCamera::SetDefaultTurnTable}};
        for (const auto& entry : optional) {
            if (store->FieldGetInstanceCount(entry.name) > 0) {
                (camera->*entry.set)(store->FieldReadD(entry.name, 0.0));
            }
        }
        if (version < 200) {
            for (const char* name : {C::BackgroundTexture, C::VideoClipTexture}) {
                if (store->FieldGetInstanceCount(name) > 0) {
                    camera->SetBackgroundFileName(store->FieldReadS(name, ""));
                }
            }
            const char* background = camera->GetBackgroundFileName();
            if (background != nullptr && background[0] != '\0') {
                backgroundNames.emplace_back(background, camera);
            }
        } else {
            camera->SetBackgroundMediaName(store->FieldReadS(C::Media, ""));
        }
        camera->SetViewFrustumBackPlaneMode(store->FieldReadI(C::ViewFrustumPlane, 2));
        camera->SetBackgroundMode(store->FieldReadI(C::BackgroundMode, 0));
        camera->SetForegroundTransparent(store->FieldReadI(C::ForegroundTransparent, 1) != 0);
        camera->SetBackgroundAlphaTreshold(store->FieldReadD(C::BackgroundTreshold, 0.5));
        camera->SetBackgroundDisplayMode(store->FieldReadI(C::DisplayMode, 6));
        camera->SetBackPlaneDistance(store->FieldReadD(C::ViewFrustumPlaneDistance, 100.0));
        camera->SetBackPlaneDistanceMode(store->FieldReadI(C::ViewFrustumPlaneDistanceMode, 0));
        camera->SetViewCameraToLookAt(store->FieldReadI(C::ViewLookAt, 1) != 0);
        camera->SetShowGrid(store->FieldReadI(C::ShowGrid, 1) != 0);
        camera->SetShowAzimut(store->FieldReadI(C::ShowAzimut, 1) != 0);
        camera->SetShowName(store->FieldReadI(C::ShowName, 1) != 0);
        camera->SetViewFrustumNearFarPlane(store->FieldReadI(C::ViewFrustum, 0) != 0);
        camera->SetShowTimeCode(store->FieldReadI(C::ShowTimeCode, 0) != 0);
        camera->SetDisplaySafeArea(store->FieldReadI(C::DisplaySafeArea, 0) != 0);
        camera->SetSafeAreaStyle(store->FieldReadI(C::SafeAreaStyle, 1));
        camera->SetDisplaySafeAreaOnRender(store->FieldReadI(C::DisplaySafeAreaOnRender, 0) != 0);
    }
    camera->SetShowInfoOnMoving(store->FieldReadI(C::ShowInfoOnMoving, 1) != 0);
    camera->SetShowAudio(store->FieldReadI(C::ShowAudio, 0) != 0);
    if (legacy) {
        camera->SetBackgroundColor(ReadColorField(C::BackGroundColor, 0.0, 0.0, 0.0));
    }
    camera->SetAudioColor(ReadColorField(C::AudioColor, 0.0, 1.0, 0.0));
    if (legacy) {
        camera->SetUseFrameColor(store->FieldReadI(C::UseFrameColor, 0) != 0);
        camera->SetFrameColor(ReadColorField(C::FrameColor, 0.3, 0.3, 0.3));
    }
}

} // namespace zyn
