// The camera's picture geometry: resolution and its modes, camera formats and pixel ratio, film formats,
// focal length against field of view, and the clipping planes.
#include "attributes/camera.h"

#include <cmath>
#include <iterator>

namespace zyn {

namespace {

// x when x > minimum, else minimum: a NaN becomes the minimum.
double AtLeast(double x, double minimum) {
    // A comparison with NaN is false, so the conditional falls through to the minimum. Turned
    // round as x < minimum ? minimum : x, it would hand the NaN on.
    return x > minimum ? x : minimum;
}

// x within [minimum, maximum]; a NaN becomes the minimum.
double Within(double x, double minimum, double maximum) {
    const double low = AtLeast(x, minimum);
    // AtLeast has already replaced a NaN, so this comparison sees a real number.
    return low > maximum ? maximum : low;
}

// A picture size in pixels with the width to height ratio of the picture as displayed, from which
// SetCameraFormat derives the pixel ratio. A zero width marks an index without a format.
struct CameraFormatRow {
    unsigned width;
    unsigned height;
    double displayRatio;
};

// Cut to ten decimals, so ratios derived from it are slightly off: 640x480 gives a pixel ratio of
// 0.999999999975, not exactly 1.
constexpr double StandardRatio = 1.3333333333;
constexpr double WideRatio = 1.7777777777;

// Indexed by format; 0 ("Custom") and 9 have no row.
constexpr CameraFormatRow CameraFormats[] = {
    {0, 0, 0.0},
    {720, 486, StandardRatio}, // D1 NTSC
    {640, 480, StandardRatio}, // NTSC
    {570, 486, StandardRatio}, // PAL
    {720, 576, StandardRatio}, // D1 PAL
    {1920, 1080, WideRatio},   // HD
    {640, 480, StandardRatio}, // 640x480
    {320, 200, StandardRatio}, // 320x200
    {320, 240, StandardRatio}, // 320x240
    {0, 0, 0.0},
    {1280, 1024, StandardRatio}, // Full Screen
};

// The squeeze is the factor ApertureMillimetres puts on the width. It takes no part in the film
// aspect ratio.
struct FilmFormatRow {
    double width;
    double height;
    double squeeze;
};

// Indexed by film format, inches; 0 ("Custom") has no row.
constexpr FilmFormatRow FilmFormats[] = {
    {0.0, 0.0, 0.0},     {0.404, 0.295, 1.0}, // 16mm Theatrical
    {0.493, 0.292, 1.0},                      // Super 16mm
    {0.864, 0.630, 1.0},                      // 35mm Academy
    {0.816, 0.612, 1.0},                      // 35mm TV Projection
    {0.980, 0.735, 1.0},                      // 35mm Full Aperture
    {0.825, 0.446, 1.0},                      // 35mm 1.85 Projection
    {0.864, 0.732, 2.0},                      // 35mm Anamorphic
    {2.066, 0.906, 1.0},                      // 70mm Projection
    {1.485, 0.991, 1.0},                      // VistaVision
    {2.080, 1.480, 1.0},                      // Dynavision
    {2.772, 2.072, 1.0},                      // Imax
};

// Taken from the table, so an added row passes the range check at once. Its text sits in a
// separate table in cameraproperties.cpp, which has to grow with it.
constexpr int CameraFormatCount = static_cast<int>(std::size(CameraFormats));
constexpr int FilmFormatCount = static_cast<int>(std::size(FilmFormats));

} // namespace

// The mode decides what the two stored numbers mean: pixels, or a ratio to the other side. A mode
// outside the switch changes neither number but is still stored.
void NZynCamera::SetResolution(int mode, double width, double height) {
    NZynCameraProperties& p = *properties;
    switch (mode) {
    case ResolutionWindowSize:
        p.aspectW.value = width;
        p.aspectH.value = height;
        break;
    case ResolutionFixedRatio:
        // The ratio is carried by the width over a height of 1; the height argument is ignored.
        p.aspectW.value = AtLeast(width, 0.001);
        p.aspectH.value = 1.0;
        break;
    case ResolutionFixedResolution:
        p.aspectW.value = AtLeast(width, 1.0);
        p.aspectH.value = AtLeast(height, 1.0);
        break;
    case ResolutionFixedWidth:
        // The width is in pixels and the height is a fraction of it, hence the two different
        // floors. The fixed height case mirrors this.
        p.aspectW.value = AtLeast(width, 1.0);
        p.aspectH.value = AtLeast(height, 0.001);
        break;
    case ResolutionFixedHeight:
        p.aspectW.value = AtLeast(width, 0.001);
        p.aspectH.value = AtLeast(height, 1.0);
        break;
    default:
        break;
    }
    // A size set directly no longer belongs to a named format. SetCameraFormat therefore has to
    // write its format after calling this.
    p.cameraFormat.value = CameraFormatCustom;
    p.resolutionMode.value = mode;
}

void NZynCamera::SetPixelRatio(double ratio) {
    NZynCameraProperties& p = *properties;
    // Returning before the format is touched lets a repeated ratio keep the named format.
    if (ratio == p.pixelAspectRatio.value) {
        return;
    }
    p.pixelAspectRatio.value = Within(ratio, MinPixelRatio, MaxPixelRatio);
    p.cameraFormat.value = CameraFormatCustom;
}

// The display ratio divided by the ratio of the pixel counts. D1 NTSC: 720 / 486 is 1.4815, and
// 1.3333 / 1.4815 gives 0.9. A zero size counts as 1, which avoids a division by zero.
double NZynCamera::ComputePixelRatio(unsigned width, unsigned height, double displayRatio) {
    const double w = width != 0 ? static_cast<double>(width) : 1.0;
    const double h = height != 0 ? static_cast<double>(height) : 1.0;
    return displayRatio / (w / h);
}

void NZynCamera::SetCameraFormat(int format) {
    NZynCameraProperties& p = *properties;
    // Read before SetResolution overwrites the mode, since the last switch depends on it.
    const int previous = p.resolutionMode.value;
    // The range tests come first, so the table is not read outside its rows. A rejected format
    // keeps size, mode and pixel ratio.
    if (format <= CameraFormatCustom || format >= CameraFormatCount || CameraFormats[format].width == 0) {
        p.cameraFormat.value = CameraFormatCustom;
        return;
    }
    const CameraFormatRow& row = CameraFormats[format];
    SetResolution(ResolutionFixedResolution, row.width, row.height);
    SetPixelRatio(ComputePixelRatio(row.width, row.height, row.displayRatio));
    // Has to follow the two calls above, which reset the format to custom.
    p.cameraFormat.value = format;
    // The size keeps the meaning of the mode the camera had.
    switch (previous) {
    case ResolutionFixedRatio:
        // Gives back the display ratio unless the pixel ratio was clamped: 720 / 486 * 0.9 is
        // 1.3333. The height is the divisor, so it is set to 1 afterwards.
        p.aspectW.value = p.aspectW.value / p.aspectH.value * p.pixelAspectRatio.value;
        p.aspectH.value = 1.0;
        p.resolutionMode.value = ResolutionFixedRatio;
        break;
    case ResolutionFixedWidth:
        // HD becomes a width of 1920 and a height of 1080 / 1920 = 0.5625.
        p.aspectH.value = p.aspectH.value / p.aspectW.value;
        p.resolutionMode.value = ResolutionFixedWidth;
        break;
    case ResolutionFixedHeight:
        p.aspectW.value = p.aspectW.value / p.aspectH.value;
        p.resolutionMode.value = ResolutionFixedHeight;
        break;
    // Other modes, window size included, end as fixed resolution with the pixel size of the row.
    default:
        break;
    }
}

// A custom or unknown index leaves film size and squeeze alone. The three setters below rely on
// this: they store their value, then call with custom to refresh the aspect ratio.
void NZynCamera::SetApertureFormat(int format) {
    NZynCameraProperties& p = *properties;
    if (format > FilmFormatCustom && format < FilmFormatCount) {
        const FilmFormatRow& row = FilmFormats[format];
        p.filmFormatIndex.value = format;
        p.filmWidth.value = row.width;
        p.filmHeight.value = row.height;
        p.filmSqueezeRatio.value = row.squeeze;
    } else {
        p.filmFormatIndex.value = FilmFormatCustom;
    }
    // Reached on both paths; the film height must not be zero here. 35mm Academy gives 0.864 /
    // 0.630 = 1.371.
    p.filmAspectRatio.property.Set(p.filmWidth.value / p.filmHeight.value);
}

void NZynCamera::SetApertureWidth(double width) {
    if (width == properties->filmWidth.value) {
        return;
    }
    properties->filmWidth.value = AtLeast(width, MinFilmSize);
    SetApertureFormat(FilmFormatCustom);
}

void NZynCamera::SetApertureHeight(double height) {
    if (height == properties->filmHeight.value) {
        return;
    }
    properties->filmHeight.value = AtLeast(height, MinFilmSize);
    SetApertureFormat(FilmFormatCustom);
}

void NZynCamera::SetSqueezeRatio(double ratio) {
    if (ratio == properties->filmSqueezeRatio.value) {
        return;
    }
    properties->filmSqueezeRatio.value = AtLeast(ratio, MinFilmSize);
    SetApertureFormat(FilmFormatCustom);
}

// Modes other than vertical measure the squeezed width: 35mm Anamorphic counts as 0.864 * 2 =
// 1.728 inches. Both conversions below use this, so they stay inverse to one another for the same
// film and mode.
double NZynCamera::ApertureMillimetres() const {
    const NZynCameraProperties& p = *properties;
    if (p.apertureMode.value == ApertureVertical) {
        return p.filmHeight.value * MillimetresPerInch;
    }
    return p.filmWidth.value * MillimetresPerInch * p.filmSqueezeRatio.value;
}

void NZynCamera::SetFocalLengthFromFieldOfView(double degrees) {
    const double fov = Within(degrees, MinFieldOfView, MaxFieldOfView);
    // Half the aperture over the tangent of the half angle: at 90 degrees the tangent is 1 and the
    // focal length is half the aperture.
    properties->focalLength.value = ApertureMillimetres() / std::tan(fov * HalfAngleRadiansPerDegree) * 0.5;
}

double NZynCamera::ComputeFieldOfView() const {
    const double fov = std::atan2(ApertureMillimetres() / properties->focalLength.value * 0.5, 1.0) *
                       DegreesPerHalfAngleRadian;
    return Within(fov, MinFieldOfView, MaxFieldOfView);
}

void NZynCamera::SetNearPlane(double distance) {
    NZynCameraProperties& p = *properties;
    p.nearPlane.value = Within(distance, MinClipping, MaxClipping);
    // The plane set last wins: a near plane moved past the far plane takes it along, so near never
    // ends up beyond far here.
    if (p.nearPlane.value > p.farPlane.value) {
        p.farPlane.value = p.nearPlane.value;
    }
}

void NZynCamera::SetFarPlane(double distance) {
    NZynCameraProperties& p = *properties;
    p.farPlane.value = Within(distance, MinClipping, MaxClipping);
    if (p.nearPlane.value >= p.farPlane.value) {
        p.nearPlane.value = p.farPlane.value;
    }
}

}  // namespace zyn
