// Free routines on three doubles, angle comparison and the degree routines.
#include "foundation/vector3.h"

#include "foundation/vector.h"

#include <cmath>
#include <cstring>

namespace zyn {

namespace {

// Provides componentwise arithmetic, products and lengths on raw runs of three doubles, tolerance
// tests for vectors and Euler angles, and trigonometry in degrees. The arithmetic routines compute
// all results before the first store, which is what lets the destination be one of the inputs. The
// degree routines convert with this factor on the way in and DegreesPerRadian on the way out.
constexpr double DegreesToRadians = 0.017453292519943295;

} // namespace

double* VectorAdd(double* dst, const double* a, const double* b) {
    double x = a[0] + b[0];
    double y = a[1] + b[1];
    double z = a[2] + b[2];
    dst[0] = x;
    dst[1] = y;
    dst[2] = z;
    return dst;
}

double* VectorSubtract(double* dst, const double* a, const double* b) {
    double x = a[0] - b[0];
    double y = a[1] - b[1];
    double z = a[2] - b[2];
    dst[0] = x;
    dst[1] = y;
    dst[2] = z;
    return dst;
}

double* VectorScale(double* dst, const double* v, double s) {
    double x = v[0] * s;
    double y = v[1] * s;
    double z = v[2] * s;
    dst[0] = x;
    dst[1] = y;
    dst[2] = z;
    return dst;
}

// The locals matter most here: with dst == a, storing x at once would change the a[0] that y and z
// still need.
double* VectorCross(double* dst, const double* a, const double* b) {
    double x = a[1] * b[2] - a[2] * b[1];
    double y = a[2] * b[0] - a[0] * b[2];
    double z = a[0] * b[1] - a[1] * b[0];
    dst[0] = x;
    dst[1] = y;
    dst[2] = z;
    return dst;
}

// Multiplying by -1 turns 0.0 into -0.0, which VectorsDiffer with tolerance 0 reports as a change.
double* VectorNegate(double* dst, const double* v) {
    return VectorScale(dst, v, -1.0);
}

double* VectorCopy(double* dst, const double* src) {
    // memmove rather than memcpy, so the two ranges may overlap.
    std::memmove(dst, src, 3 * sizeof(double));
    return dst;
}

double VectorDot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double VectorLength(const double* v) {
    return std::sqrt(VectorLengthSquared(v));
}

double VectorLengthSquared(const double* v) {
    return VectorDot(v, v);
}

int VectorsDiffer(const double* a, const double* b, double tolerance) {
    if (tolerance == 0.0) {
        return std::memcmp(a, b, 3 * sizeof(double)) != 0 ? 1 : 0;
    }
    for (int i = 0; i < 3; ++i) {
        // A NaN difference is not greater than the tolerance, so on this path it does not count as
        // differing.
        if (std::fabs(a[i] - b[i]) > tolerance) {
            return 1;
        }
    }
    return 0;
}

int EulerAnglesDiffer(const double* a, const double* b, double tolerance) {
    if (std::fabs(a[0] - b[0]) <= tolerance && std::fabs(a[1] - b[1]) <= tolerance &&
        std::fabs(a[2] - b[2]) <= tolerance) {
        return 0;
    }
    // The triples do not match directly, so look for the flipped form. fmod keeps the sign of the
    // angle, leaving each value between -360 and 360.
    double ax = std::fmod(a[0], 360.0);
    double ay = std::fmod(a[1], 360.0);
    double az = std::fmod(a[2], 360.0);
    double bx = std::fmod(b[0], 360.0);
    double by = std::fmod(b[1], 360.0);
    double bz = std::fmod(b[2], 360.0);
    // (10, 20, 30) and (190, 160, 210) match: the x and z differences are 180 in size and the y
    // sum is 180. The outer fabs on y also accepts a sum of -180, as with -20 and -160.
    bool flipped = std::fabs(std::fabs(ax - bx) - 180.0) <= tolerance &&
                   std::fabs(std::fabs(ay + by) - 180.0) <= tolerance &&
                   std::fabs(std::fabs(az - bz) - 180.0) <= tolerance;
    return flipped ? 0 : 1;
}

bool RotationsDiffer(const double* a, const double* b, double tolerance) {
    return EulerAnglesDiffer(a, b, tolerance) != 0;
}

// The limit itself counts as equal; a NaN on either side gives false.
bool IsNearlyEqual(double a, double b, double tolerance) {
    return std::fabs(a - b) <= tolerance;
}

// The signs of both arguments pick the quadrant, so the result spans -180 to 180: y = 1, x = -1
// gives 135.
double Atan2Degrees(double y, double x) {
    return std::atan2(y, x) * DegreesPerRadian;
}

// v must lie in [-1, 1]; outside it, even by a rounding error, the result is NaN. The result spans
// -90 to 90.
double AsinDegrees(double v) {
    return std::asin(v) * DegreesPerRadian;
}

// The converted angle is rounded, so the cosine for 90 degrees is a tiny value near 6e-17 rather
// than exactly 0.
double SinCosDegrees(double angle, double& cosine) {
    return SinCos(angle * DegreesToRadians, cosine);
}

double SinCos(double angle, double& cosine) {
    cosine = std::cos(angle);
    return std::sin(angle);
}

} // namespace zyn
