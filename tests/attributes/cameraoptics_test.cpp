// Tests of the camera's picture geometry: resolution modes and their clamps, camera formats converted by the
// previous mode, pixel ratio, film formats, the lens formulas and the clipping planes.
#include "attributes/camera.h"
#include "objectmodel/property.h"
#include "scene/objectmanager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zyn;

namespace {

// Checks how the camera turns picture settings into stored numbers, and how one setting drives
// another. A test calls setters on a fresh camera and reads the result back through getters or the
// property holder. Order matters inside a test, because mode, format, sizes and ratios live on the
// same camera and a setter works from what the earlier one left. Values are compared exactly where
// the test can repeat the camera's arithmetic, and with a tolerance where it states a rounded
// number.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

class CameraOpticsTest : public ::testing::Test {
protected:
    NZynObjectManager manager;
    // Initialised from manager, so it has to stay declared below it: members are built in
    // declaration order.
    NZynCamera& camera = *manager.CreateCamera();
};

TEST_F(CameraOpticsTest, HdOnAWindowSizeCameraGivesFixedResolution) {
    // A new camera is in window-size mode, which a format replaces by fixed resolution; the ratio,
    // width and height modes survive a format.
    camera.SetCameraFormat(NZynCamera::CameraFormatHd);
    EXPECT_EQ(camera.GetResolutionMode(), NZynCamera::ResolutionFixedResolution);
    EXPECT_EQ(camera.GetResolutionWidth(), 1920.0);
    EXPECT_EQ(camera.GetResolutionHeight(), 1080.0);
    // The pixel ratio is the display ratio over width by height. The ten-decimal 1.7777777777
    // falls just short of 1920 / 1080, so code that compares the HD pixel ratio with exactly 1.0
    // does not match.
    EXPECT_EQ(camera.GetPixelRatio(), 1.7777777777 / (1920.0 / 1080.0));
    EXPECT_NEAR(camera.GetPixelRatio(), 0.99999999996, 1e-11);
    EXPECT_NE(camera.GetPixelRatio(), 1.0);
    EXPECT_EQ(camera.GetCameraFormat(), NZynCamera::CameraFormatHd);
}

struct FormatCase {
    int format;
    double width;
    double height;
    // Rounded to four decimals in the table, hence the 1e-4 tolerance. For format 1, 1.3333333333
    // / (720 / 486) gives 0.9.
    double pixelRatio;
};

TEST_F(CameraOpticsTest, EveryCameraFormatHasItsSizeAndPixelRatio) {
    const FormatCase cases[] = {
        {1, 720, 486, 0.9},    {2, 640, 480, 1.0},   {3, 570, 486, 1.1368},
        {4, 720, 576, 1.0667}, {5, 1920, 1080, 1.0}, {6, 640, 480, 1.0},
        {7, 320, 200, 0.8333}, {8, 320, 240, 1.0},   {10, 1280, 1024, 1.0667},
    };
    for (const FormatCase& row : cases) {
        SCOPED_TRACE(row.format);
        // Puts the camera back into window-size mode, so the format's size is stored as plain
        // pixels whatever the previous row did.
        camera.Reset();
        camera.SetCameraFormat(row.format);
        EXPECT_EQ(camera.GetCameraFormat(), row.format);
        EXPECT_EQ(camera.GetResolutionWidth(), row.width);
        EXPECT_EQ(camera.GetResolutionHeight(), row.height);
        EXPECT_NEAR(camera.GetPixelRatio(), row.pixelRatio, 1e-4);
    }
    // The display ratio is the ten-decimal constant, not 4/3.
    EXPECT_EQ(NZynCamera::ComputePixelRatio(640, 480, 1.3333333333), 1.3333333333 / (640.0 / 480.0));
}

TEST_F(CameraOpticsTest, FormatKeepsTheMeaningOfThePreviousMode) {
    camera.SetResolution(NZynCamera::ResolutionFixedRatio, 2.0, 0.0);
    camera.SetCameraFormat(NZynCamera::CameraFormatD1Ntsc);
    const double ratio = NZynCamera::ComputePixelRatio(720, 486, 1.3333333333);
    // In fixed-ratio mode the width holds the picture's aspect ratio and the height is 1: 720 /
    // 486 is about 1.4815, and times the pixel ratio 0.9 it gives the display ratio back.
    EXPECT_EQ(camera.GetResolutionWidth(), 720.0 / 486.0 * ratio);
    EXPECT_NEAR(camera.GetResolutionWidth(), 1.3333333333, 1e-9);
    EXPECT_EQ(camera.GetResolutionHeight(), 1.0);
    EXPECT_EQ(camera.GetResolutionMode(), NZynCamera::ResolutionFixedRatio);
    EXPECT_EQ(camera.GetCameraFormat(), NZynCamera::CameraFormatD1Ntsc);

    camera.SetResolution(NZynCamera::ResolutionFixedWidth, 100.0, 0.5);
    camera.SetCameraFormat(NZynCamera::CameraFormatNtsc);
    EXPECT_EQ(camera.GetResolutionWidth(), 640.0);
    // In fixed-width mode the height is a fraction of the width, here 0.75, and no pixel ratio
    // enters. Fixed height below mirrors this with a width of 570 / 486, about 1.1728.
    EXPECT_EQ(camera.GetResolutionHeight(), 480.0 / 640.0);
    EXPECT_EQ(camera.GetResolutionMode(), NZynCamera::ResolutionFixedWidth);

    camera.SetResolution(NZynCamera::ResolutionFixedHeight, 2.0, 100.0);
    camera.SetCameraFormat(NZynCamera::CameraFormatPal);
    EXPECT_EQ(camera.GetResolutionWidth(), 570.0 / 486.0);
    EXPECT_EQ(camera.GetResolutionHeight(), 486.0);
    EXPECT_EQ(camera.GetResolutionMode(), NZynCamera::ResolutionFixedHeight);
}

TEST_F(CameraOpticsTest, UnknownFormatOnlyMakesTheFormatCustom) {
    camera.SetCameraFormat(NZynCamera::CameraFormatHd);
    // 9 is a gap in the numbering, 0 is the custom format itself, and -1 and 11 lie outside the
    // range.
    for (int format : {9, 0, -1, 11}) {
        // Set again on each pass, because the previous pass left the format custom and the check
        // could then pass without any change.
        camera.SetCameraFormat(NZynCamera::CameraFormatHd);
        camera.SetCameraFormat(format);
        EXPECT_EQ(camera.GetCameraFormat(), NZynCamera::CameraFormatCustom) << format;
        EXPECT_EQ(camera.GetResolutionWidth(), 1920.0);
        EXPECT_EQ(camera.GetResolutionMode(), NZynCamera::ResolutionFixedResolution);
    }
}

TEST_F(CameraOpticsTest, PixelRatioClampsAndAChangeMakesTheFormatCustom) {
    camera.SetPixelRatio(0.01);
    EXPECT_EQ(camera.GetPixelRatio(), 0.05);
    EXPECT_EQ(camera.GetCameraFormat(), NZynCamera::CameraFormatCustom);
    camera.SetCameraFormat(NZynCamera::CameraFormatNtsc);
    // Storing the value already held is no change, so a caller that writes back what it has read
    // keeps the named format.
    camera.SetPixelRatio(camera.GetPixelRatio());
    EXPECT_EQ(camera.GetCameraFormat(), NZynCamera::CameraFormatNtsc);
    camera.SetPixelRatio(25.0);
    EXPECT_EQ(camera.GetPixelRatio(), 20.0);
    camera.SetPixelRatio(NaN);
    EXPECT_EQ(camera.GetPixelRatio(), 0.05);
    // Without a picture size there is no ratio to divide by, so the display ratio comes back as
    // given instead of a NaN from 0 / 0.
    EXPECT_EQ(NZynCamera::ComputePixelRatio(0, 0, 2.0), 2.0);
}

struct ResolutionCase {
    int mode;
    double width;
    double height;
    double expectedWidth;
    double expectedHeight;
};

TEST_F(CameraOpticsTest, ResolutionClampsByMode) {
    // Mode 0 stores any size, even -5. Mode 1 holds the height at 1 and the width at 0.001 or
    // more. Mode 2 needs at least 1 both ways. Modes 3 and 4 need 1 for the pixel side and 0.001
    // for the relative side.
    const ResolutionCase cases[] = {
        {0, -5.0, 0.0, -5.0, 0.0}, {1, 0.0, 50.0, 0.001, 1.0},      {1, NaN, 50.0, 0.001, 1.0},
        {2, 0.5, NaN, 1.0, 1.0},   {2, 800.0, 600.0, 800.0, 600.0}, {3, 0.0, 0.0, 1.0, 0.001},
        {4, 0.0, 0.0, 0.001, 1.0}, {7, 100.0, 100.0, 640.0, 480.0},
    };
    for (const ResolutionCase& row : cases) {
        SCOPED_TRACE(row.mode);
        camera.Reset();
        // Gives the mode 7 row a size to keep: the unknown mode is stored, but its 100 by 100 is
        // dropped and 640 by 480 stays.
        camera.SetCameraFormat(NZynCamera::CameraFormatNtsc);
        camera.SetResolution(row.mode, row.width, row.height);
        EXPECT_EQ(camera.GetResolutionWidth(), row.expectedWidth);
        EXPECT_EQ(camera.GetResolutionHeight(), row.expectedHeight);
        EXPECT_EQ(camera.GetResolutionMode(), row.mode);
        EXPECT_EQ(camera.GetCameraFormat(), NZynCamera::CameraFormatCustom);
    }
}

TEST_F(CameraOpticsTest, FilmFormatsSetSizeSqueezeAndAspectRatio) {
    camera.SetApertureFormat(NZynCamera::FilmFormat35mmAnamorphic);
    EXPECT_EQ(camera.GetApertureFormat(), NZynCamera::FilmFormat35mmAnamorphic);
    EXPECT_EQ(camera.GetApertureWidth(), 0.864);
    EXPECT_EQ(camera.GetApertureHeight(), 0.732);
    EXPECT_EQ(camera.GetSqueezeRatio(), 2.0);
    NProperty* aspect = camera.GetProperties()->FindProperty("FilmAspectRatio");
    EXPECT_EQ(aspect->GetAsDouble(), 0.864 / 0.732);
    EXPECT_NEAR(aspect->GetAsDouble(), 1.18033, 1e-5);

    camera.SetApertureFormat(12);
    EXPECT_EQ(camera.GetApertureFormat(), NZynCamera::FilmFormatCustom);
    EXPECT_EQ(camera.GetApertureWidth(), 0.864);
}

TEST_F(CameraOpticsTest, FilmSizeChangeStoresAtLeastTheMinimumAndMakesTheFilmCustom) {
    camera.SetApertureWidth(0.0);
    EXPECT_EQ(camera.GetApertureWidth(), 0.0001);
    EXPECT_EQ(camera.GetApertureFormat(), NZynCamera::FilmFormatCustom);
    // The aspect ratio follows the width as stored, 0.0001, not the 0 asked for; 0.612 is the
    // height after a reset.
    EXPECT_EQ(camera.GetProperties()->filmAspectRatio.value, 0.0001 / 0.612);
    camera.SetApertureFormat(NZynCamera::FilmFormatImax);
    camera.SetApertureHeight(camera.GetApertureHeight());
    EXPECT_EQ(camera.GetApertureFormat(), NZynCamera::FilmFormatImax);
    camera.SetApertureHeight(NaN);
    EXPECT_EQ(camera.GetApertureHeight(), 0.0001);
    camera.SetSqueezeRatio(-1.0);
    EXPECT_EQ(camera.GetSqueezeRatio(), 0.0001);
    EXPECT_EQ(camera.GetApertureFormat(), NZynCamera::FilmFormatCustom);
}

TEST_F(CameraOpticsTest, LensFormulasOnAResetCamera) {
    // The angle is twice the arctangent of half the film size over the focal length. The film
    // height of 0.612 inches is 15.5448 mm, so with a focal length of 35 this is 2 * atan(7.7724 /
    // 35).
    EXPECT_NEAR(camera.ComputeFieldOfView(), 25.0408, 1e-4);
    camera.SetFocalLengthFromFieldOfView(40.0);
    EXPECT_NEAR(camera.GetFocalLength(), 21.3545, 1e-4);
    NProperty* fov = camera.GetProperties()->FindProperty("FieldOfView");
    EXPECT_EQ(fov->GetAsDouble(), 40.0);
    // The angle now spans the film width: 0.816 inches is 20.7264 mm, and 10.3632 / tan(20
    // degrees) is 28.4727.
    camera.SetApertureMode(NZynCamera::ApertureHorizontal);
    camera.SetFocalLengthFromFieldOfView(40.0);
    EXPECT_NEAR(camera.GetFocalLength(), 28.4727, 1e-4);
    // The field of view round-trips through the focal length.
    EXPECT_NEAR(camera.ComputeFieldOfView(), 40.0, 1e-9);
}

TEST_F(CameraOpticsTest, LensClampsTheFieldOfView) {
    // The angle is held between 1 and 179 degrees before the focal length is derived, so 0, 1 and
    // NaN share one result and tan(0) is never a divisor.
    camera.SetFocalLengthFromFieldOfView(0.0);
    const double atOne = camera.GetFocalLength();
    camera.SetFocalLengthFromFieldOfView(1.0);
    EXPECT_EQ(camera.GetFocalLength(), atOne);
    camera.SetFocalLengthFromFieldOfView(NaN);
    EXPECT_EQ(camera.GetFocalLength(), atOne);
    camera.SetFocalLength(0.0);
    EXPECT_EQ(camera.ComputeFieldOfView(), 179.0);
    camera.SetFocalLength(1e12);
    EXPECT_EQ(camera.ComputeFieldOfView(), 1.0);
}

TEST_F(CameraOpticsTest, ClippingPlanesClampAndPushEachOther) {
    // The plane set last wins: near at 5000 passes the default far of 4000 and lifts it to the
    // same distance.
    camera.SetNearPlane(5000.0);
    EXPECT_EQ(camera.GetNearPlane(), 5000.0);
    EXPECT_EQ(camera.GetFarPlane(), 5000.0);
    camera.Reset();
    camera.SetFarPlane(5.0);
    EXPECT_EQ(camera.GetFarPlane(), 5.0);
    EXPECT_EQ(camera.GetNearPlane(), 5.0);
    // The limit comes before the push, so far moves from 5 to the clamped 600000 and not to 1e9.
    camera.SetNearPlane(1e9);
    EXPECT_EQ(camera.GetNearPlane(), 600000.0);
    EXPECT_EQ(camera.GetFarPlane(), 600000.0);
    camera.SetFarPlane(NaN);
    EXPECT_EQ(camera.GetFarPlane(), 0.001);
    EXPECT_EQ(camera.GetNearPlane(), 0.001);
}

} // namespace
