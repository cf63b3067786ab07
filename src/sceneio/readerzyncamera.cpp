// NReaderZyn: the fields of a camera attribute, in both layouts (the version-5 rows only in that layout),
// with the camera and film format tables; also read for the producer cameras of the global settings.
#include <cmath>
#include <string_view>

#include "attributes/cameraproperties.h"
#include "sceneio/cameralens.h"
#include "sceneio/readerkeywords.h"
#include "sceneio/readerzyn.h"
#include "sceneio/scenetokens.h"

namespace zyn {

namespace T = ZynScene;

namespace {

// The film format of an "ApertureFormat" text: the camera's own format names, 1 onwards; 0 for any other.
int FilmFormatOf(const NString& text) {
    // The format list has no stored length: the loop ends at the first number for which
    // FilmFormatText returns null.
    for (int format = 1; const char* name = NZynCameraProperties::FilmFormatText(format); ++format) {
        if (IsKeyword(text, name)) {
            return format;
        }
    }
    return 0;
}

} // namespace

// Position, up vector, look-at point, the moving-info and audio flags and the audio colour are
// read in both layouts; the rest only when IsLegacy holds. The version found first steers the
// legacy part, and a block without one counts as version 0 and takes the oldest branches.
void NReaderZyn::ReadCameraFields(NZynCamera* camera) {
    // The last "Version" of the block: a version-5 model block holds the model's own before the camera's.
    int version = 0;
    int versions = store->FieldGetInstanceCount(T::Version);
    // Instances are counted from 0, so with two "Version" fields the one at index 1 is read. The
    // count is tested first because an empty block would otherwise ask for index -1.
    if (versions > 0 && store->FieldReadBegin(T::Version, versions - 1)) {
        version = store->FieldReadI();
        store->FieldReadEnd();
    }
    const bool legacy = IsLegacy();
    NZynVector4 vector;
    // The same vector serves three reads in turn. A failed read leaves the previous contents in
    // it, which does no harm because the setter runs only after a successful one.
    if (ReadVectorField(T::CameraPosition, vector, 1.0)) {
        camera->SetPosition(vector);
    }
    if (ReadVectorField(T::CameraUp, vector, 1.0)) {
        camera->SetUpVector(vector);
    }
    if (ReadVectorField(T::CameraLookAt, vector, 1.0)) {
        camera->SetInterestPosition(vector);
    }
    if (legacy) {
        camera->SetRoll(store->FieldReadD(T::CameraRoll, 0.0));
        camera->SetProjectionType(store->FieldReadI(T::CameraType, 0));
        // Up to version 116 the two sizes are read as integers, from 117 on as doubles. The
        // conditional converts the integer to double, so both cases reach SetResolution alike.
        double height =
            version > 116 ? store->FieldReadD(T::CameraAspectH, 0.0) : store->FieldReadI(T::CameraAspectH, 0);
        double width =
            version > 116 ? store->FieldReadD(T::CameraAspectW, 0.0) : store->FieldReadI(T::CameraAspectW, 0);
        camera->SetResolution(store->FieldReadI(T::CameraAspectType, 0), width, height);
        camera->SetPixelRatio(store->FieldReadD(T::CameraPixelRatio, 1.0));
        // Positions here start at 1, so 0 is left to mean a missing or unlisted name.
        camera->SetCameraFormat(
            KeywordIndex(store->FieldReadS(T::CameraFormatName, ""), T::CameraFormatNames, 1, 0));
        camera->SetLockMode(store->FieldReadI(T::CameraLock, 0) != 0);
        camera->SetApertureMode(store->FieldReadI(T::CameraApertureMode, 0));
        // One field holds both numbers, width first. The two reads advance through it, so their
        // order must not be swapped.
        if (store->FieldReadBegin(T::CameraAperture)) {
            camera->SetApertureWidth(store->FieldReadD());
            camera->SetApertureHeight(store->FieldReadD());
            store->FieldReadEnd();
        }
        camera->SetSqueezeRatio(store->FieldReadD(T::CameraSqueezeRatio, 0.0));
        NString film = store->FieldReadS(T::CameraApertureFormat, "");
        // A missing or empty text selects format 4, while a text that matches no format name gives
        // 0.
        camera->SetApertureFormat(film.IsEmpty() ? 4 : FilmFormatOf(film));
        camera->SetNearPlane(store->FieldReadD(T::CameraNearPlane, 10.0));
        camera->SetFarPlane(store->FieldReadD(T::CameraFarPlane, 4000.0));
        // Before version 210 the lens is stored as an angle, from which the camera works out the
        // focal length; from 210 on the focal length itself is read, 35 if missing.
        if (version < 210) {
            camera->SetFocalLengthFromFieldOfView(store->FieldReadD(T::CameraApertureAngle, 0.0));
        } else {
            camera->SetFocalLength(store->FieldReadD(T::CameraFocalLength, 35.0));
        }
        // These values are set only when the file has them, so each row pairs a field name with
        // its setter and the loop does the presence check once for all. The camera keeps its own
        // default for a missing field.
        const struct {
            const char* name;
            void (NZynCamera::*set)(double);
        } optional[] = {{T::CameraFieldOfViewX, &NZynCamera::SetDefaultFieldOfViewX},
                        {T::CameraFieldOfViewY, &NZynCamera::SetDefaultFieldOfViewY},
                        {T::CameraOpticalCenterX, &NZynCamera::SetDefaultOpticalCenterX},
                        {T::CameraOpticalCenterY, &NZynCamera::SetDefaultOpticalCenterY},
                        {T::CameraTurnTable, &NZynCamera::SetDefaultTurnTable}};
        for (const auto& entry : optional) {
            if (store->FieldGetInstanceCount(entry.name) > 0) {
                (camera->*entry.set)(store->FieldReadD(entry.name, 0.0));
            }
        }
        if (version < 200) {
            // Either field may hold the file name. If both are present the video clip name wins,
            // because it is set second.
            for (const char* name : {T::CameraBackgroundTexture, T::CameraVideoClipTexture}) {
                if (store->FieldGetInstanceCount(name) > 0) {
                    camera->SetBackgroundFileName(store->FieldReadS(name, ""));
                }
            }
            // The name is read back from the camera, so one it already held is recorded too. Null
            // and empty names are left out of backgroundNames.
            const char* background = camera->GetBackgroundFileName();
            if (background != nullptr && background[0] != '\0') {
                backgroundNames.emplace_back(background, camera);
            }
        } else {
            camera->SetBackgroundMediaName(store->FieldReadS(T::CameraMedia, ""));
        }
        // From here to the end of this branch a missing field does not keep the camera's present
        // setting: the number in each call is set in its place.
        camera->SetViewFrustumBackPlaneMode(store->FieldReadI(T::CameraViewFrustumPlane, 2));
        camera->SetBackgroundMode(store->FieldReadI(T::CameraBackgroundMode, 0));
        camera->SetForegroundTransparent(store->FieldReadI(T::CameraForegroundTransparent, 1) != 0);
        camera->SetBackgroundAlphaTreshold(store->FieldReadD(T::CameraBackgroundThreshold, 0.5));
        camera->SetBackgroundDisplayMode(store->FieldReadI(T::CameraDisplayMode, 6));
        camera->SetBackPlaneDistance(store->FieldReadD(T::CameraViewFrustumPlaneDistance, 100.0));
        camera->SetBackPlaneDistanceMode(store->FieldReadI(T::CameraViewFrustumPlaneDistanceMode, 0));
        camera->SetViewCameraToLookAt(store->FieldReadI(T::CameraViewLookAt, 1) != 0);
        camera->SetShowGrid(store->FieldReadI(T::CameraShowGrid, 1) != 0);
        camera->SetShowAzimut(store->FieldReadI(T::CameraShowAzimut, 1) != 0);
        camera->SetShowName(store->FieldReadI(T::CameraShowName, 1) != 0);
        camera->SetViewFrustumNearFarPlane(store->FieldReadI(T::CameraViewFrustum, 0) != 0);
        camera->SetShowTimeCode(store->FieldReadI(T::CameraShowTimeCode, 0) != 0);
        camera->SetDisplaySafeArea(store->FieldReadI(T::CameraDisplaySafeArea, 0) != 0);
        camera->SetSafeAreaStyle(store->FieldReadI(T::CameraSafeAreaStyle, 1));
        camera->SetDisplaySafeAreaOnRender(store->FieldReadI(T::CameraDisplaySafeAreaOnRender, 0) != 0);
    }
    camera->SetShowInfoOnMoving(store->FieldReadI(T::CameraShowInfoOnMoving, 1) != 0);
    camera->SetShowAudio(store->FieldReadI(T::CameraShowAudio, 0) != 0);
    if (legacy) {
        camera->SetBackgroundColor(ReadColorField(T::CameraBackgroundColor, 0.0, 0.0, 0.0));
    }
    // Without the field the audio colour becomes green, (0, 1, 0), in both layouts.
    camera->SetAudioColor(ReadColorField(T::CameraAudioColor, 0.0, 1.0, 0.0));
    if (legacy) {
        camera->SetUseFrameColor(store->FieldReadI(T::CameraUseFrameColor, 0) != 0);
        camera->SetFrameColor(ReadColorField(T::CameraFrameColor, 0.3, 0.3, 0.3));
        ReadCameraAndLens(camera);
    }
}

// Walks the CameraLensValues table and hands each stored number to the setter in its row. Rows of
// one field must stand together and start with position 0, since that position alone moves the
// reader to another field. With positions 0, 1, 0 the third row closes the first field and begins
// the second.
void NReaderZyn::ReadCameraAndLens(NZynCamera* camera) {
    if (!store->FieldReadBegin(CameraAndLensField)) {
        return;
    }
    if (store->FieldReadBlockBegin()) {
        // The table lists each field's values in file order: a field is begun at its first value.
        bool open = false;
        for (const NZynCameraLensValue& value : CameraLensValues) {
            if (value.position == 0) {
                if (open) {
                    store->FieldReadEnd();
                }
                // When the field is missing, open becomes false and its remaining rows are skipped
                // until the next position 0.
                open = store->FieldReadBegin(value.field);
            }
            // A field with fewer numbers than the table lists stops here, and the camera keeps its
            // values for the rest.
            if (open && store->FieldReadGetRemainingCount() > 0) {
                // The setter receives a double for either kind, but the read must match how the
                // number is stored.
                value.set(*camera, value.kind == NZynCameraLensValue::KindDouble ? store->FieldReadD()
                                                                                 : store->FieldReadI());
            }
        }
        // The last field has no following row to close it, so it is closed here, before its
        // enclosing block.
        if (open) {
            store->FieldReadEnd();
        }
        store->FieldReadBlockEnd();
    }
    store->FieldReadEnd();
}

} // namespace zyn
