// Conversions of NRotationOrder, including the spheric XYZ form.
#include "foundation/rotationorder.h"

#include "foundation/matrix.h"
#include "foundation/quaternion.h"
#include "foundation/vector3.h"

#include <algorithm>
#include <cmath>

namespace zyn {

namespace {

constexpr double HalfDegreesToRadians = 0.008726646259971648;
constexpr double TwiceRadiansToDegrees = 114.59155902616465;

// First, second and third axis of each pair of codes.
// Rows by code / 2; the last row serves the spheric order.
constexpr int OrderAxes[7][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {0, 1, 2}};

// The spheric form: a twist about X, then the shortest turn of the X axis given by the y and z angles.
void SphericToMatrix(double* m, const double* v) {
    double cx = std::cos(v[0] * HalfDegreesToRadians);
    double sx = std::sin(v[0] * HalfDegreesToRadians);
    double cy = std::cos(v[1] * HalfDegreesToRadians);
    double sy = std::sin(v[1] * HalfDegreesToRadians);
    double cz = std::cos(v[2] * HalfDegreesToRadians);
    double sz = std::sin(v[2] * HalfDegreesToRadians);
    double q[4] = {sx * cy * cz, cx * sy + sx * sz, cx * sz - sx * sy, cx * cy * cz};
    QuaternionToMatrix(m, q);
}

double AsinClamped(double value) {
    return std::asin(std::clamp(value, -1.0, 1.0));
}

void MatrixToSpheric(double* v, const double* m) {
    if (m[0] <= -0.9999999999) {
        v[0] = v[1] = v[2] = 180.0;
        return;
    }
    double p[4] = {0.0, -m[2], m[1], 1.0 + m[0]};
    QuaternionNormalize(p, p);
    double d = p[1] * p[1] * p[2] * p[2];
    double e = 1.0;
    if (d > 1e-10) {
        // (1 - sqrt(1 - 4d)) / (2d) written as 2 / (1 + sqrt(1 - 4d)), which loses no digits for small d.
        e = std::sqrt(2.0 / (1.0 + std::sqrt(1.0 - 4.0 * d)));
    }
    v[2] = AsinClamped(e * p[2]) * TwiceRadiansToDegrees;
    v[1] = AsinClamped(e * p[1]) * TwiceRadiansToDegrees;
    double rotation[4];
    MatrixToQuaternion(rotation, m);
    double twist[4];
    QuaternionConjugate(twist, p);
    QuaternionMultiply(twist, twist, rotation);
    QuaternionNormalize(twist, twist);
    double yAxis[3];
    QuaternionGetYAxis(yAxis, twist);
    v[0] = Atan2Degrees(yAxis[2], yAxis[1]);
}

} // namespace

const int* NRotationOrder::GetAxes() const {
    return OrderAxes[code / 2];
}

void NRotationOrder::EulerToMatrix(double* m, const double* v) const {
    if (code == 0) {
        EulerXYZToMatrix(m, v);
    } else if (code == SphericXYZ) {
        SphericToMatrix(m, v);
    } else {
        const int* axes = OrderAxes[code / 2];
        zyn::EulerToMatrix(m, v[axes[0]], v[axes[1]], v[axes[2]], code);
    }
}

void NRotationOrder::MatrixToEuler(double* v, const double* m) const {
    if (code == 0) {
        MatrixToEulerXYZ(v, m);
    } else if (code == SphericXYZ) {
        MatrixToSpheric(v, m);
    } else {
        double angles[3];
        zyn::MatrixToEuler(angles, m, code);
        const int* axes = OrderAxes[code / 2];
        v[axes[0]] = angles[0];
        v[axes[1]] = angles[1];
        v[axes[2]] = angles[2];
    }
}

}  // namespace zyn
