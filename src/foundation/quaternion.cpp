// NQuaternion and the free quaternion routines.
#include "foundation/quaternion.h"

#include "foundation/matrix.h"

#include <cmath>

namespace zyn {

// Builds and combines quaternions held as four doubles in the order x, y, z, w. The conjugate,
// scale and product routines pass finished values to QuaternionSet, so nothing is stored before
// the inputs are read and dst may be one of them.
NQuaternion::NQuaternion(const NRotationMatrix& rotation) {
    MatrixToQuaternion(values, rotation);
}

double* QuaternionSet(double* q, double x, double y, double z, double w) {
    q[0] = x;
    q[1] = y;
    q[2] = z;
    q[3] = w;
    return q;
}

double* QuaternionConjugate(double* dst, const double* q) {
    return QuaternionSet(dst, -q[0], -q[1], -q[2], q[3]);
}

double QuaternionLength(const double* q) {
    return std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
}

double* QuaternionScale(double* dst, const double* q, double s) {
    return QuaternionSet(dst, q[0] * s, q[1] * s, q[2] * s, q[3] * s);
}

double* QuaternionNormalize(double* dst, const double* q) {
    double length = QuaternionLength(q);
    // A zero length is replaced by the factor 0, which avoids dividing by zero.
    return QuaternionScale(dst, q, length != 0.0 ? 1.0 / length : 0.0);
}

double* QuaternionMultiply(double* dst, const double* a, const double* b) {
    double x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    double y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    double z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    double w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
    return QuaternionSet(dst, x, y, z, w);
}

// Expects a unit quaternion and writes three doubles, not four. The identity (0, 0, 0, 1) gives
// (0, 1, 0).
double* QuaternionGetYAxis(double* dst, const double* q) {
    double x = q[0];
    double y = q[1];
    double z = q[2];
    double w = q[3];
    dst[0] = 2.0 * (x * y - w * z);
    dst[1] = 2.0 * (0.5 - x * x - z * z);
    dst[2] = 2.0 * (y * z + w * x);
    return dst;
}

}  // namespace zyn
