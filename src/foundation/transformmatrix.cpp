// Members of NZynMatrix, written on the matrix kit.
#include "foundation/transformmatrix.h"

#include "foundation/matrix.h"
#include "foundation/quaternion.h"

#include <cmath>

namespace zyn {

namespace {

// Absolute difference allowed per element in operator==, regardless of how large the elements are.
constexpr double MatrixTolerance = 1e-6;

// Copies three components out of a caller's local array and sets the fourth to 0, so points and
// translations returned through it carry 0 there, not 1.
NZynVector4 Vector3ToZyn(const double* v) {
    return {v[0], v[1], v[2], 0.0};
}

} // namespace

NZynMatrix::NZynMatrix() {
    MatrixIdentity(values);
}

NZynMatrix::NZynMatrix(const NZynMatrix& other) {
    MatrixIdentity(values);
    MatrixCopy(values, other.values);
}

NZynMatrix::NZynMatrix(const NZynVector4& t, const NZynVector4& r, const NZynVector4& s) {
    MatrixIdentity(values);
    SetTRS(t, r, s);
}

NZynMatrix& NZynMatrix::operator=(const NZynMatrix& other) {
    MatrixCopy(values, other.values);
    return *this;
}

NZynMatrix& NZynMatrix::operator=(const double* source) {
    MatrixCopy(values, source);
    return *this;
}

void NZynMatrix::SetIdentity() {
    MatrixIdentity(values);
}

// Common last step of the setters that rebuild the axes. Callers that also set a translation do so
// after this call.
void NZynMatrix::SetRotationScaled(const double* rotation, const double* scaling) {
    MatrixScaleAxes(values, rotation, scaling);
}

void NZynMatrix::SetTRS(const NZynVector4& t, const NZynVector4& r, const NZynVector4& s) {
    double rotation[16];
    // The rotation is built in a scratch matrix, scaled into this one, and the translation is
    // written last.
    EulerXYZToMatrix(rotation, r);
    SetRotationScaled(rotation, s);
    MatrixSetTranslation(values, t);
}

void NZynMatrix::SetTQS(const NZynVector4& t, const NZynQuaternion& q, const NZynVector4& s) {
    double rotation[16];
    QuaternionToMatrix(rotation, q);
    SetRotationScaled(rotation, s);
    MatrixSetTranslation(values, t);
}

NZynVector4 NZynMatrix::GetRow(int index) const {
    // Elements lie row by row, four to a row, and row 3 begins with the translation. The index
    // must be 0 to 3; it is not checked.
    const double* row = values + 4 * index;
    return {row[0], row[1], row[2], row[3]};
}

NZynVector4 NZynMatrix::GetColumn(int index) const {
    return {values[index], values[4 + index], values[8 + index], values[12 + index]};
}

NZynVector4 NZynMatrix::GetT() const {
    return Vector3ToZyn(values + 12);
}

NZynVector4 NZynMatrix::GetR() const {
    double angles[3];
    return Vector3ToZyn(MatrixGetRotation(angles, values));
}

NZynVector4 NZynMatrix::GetS() const {
    double scaling[3];
    return Vector3ToZyn(MatrixGetScaling(scaling, values));
}

NZynQuaternion NZynMatrix::GetQ() const {
    double angles[3];
    MatrixGetRotation(angles, values);
    double rotation[16];
    // The quaternion is taken from a matrix rebuilt from the angles alone, so the scaling of this
    // matrix does not enter the conversion.
    EulerXYZToMatrix(rotation, angles);
    NZynQuaternion q;
    MatrixToQuaternion(q, rotation);
    return q;
}

void NZynMatrix::SetT(const NZynVector4& t) {
    // Angles and scaling must both be read before SetRotationScaled overwrites the values they
    // come from. The axes are rebuilt from these two, so whatever they cannot express, such as
    // shear, is not kept.
    double angles[3];
    MatrixGetRotation(angles, values);
    double scaling[3];
    MatrixGetScaling(scaling, values);
    double rotation[16];
    EulerXYZToMatrix(rotation, angles);
    SetRotationScaled(rotation, scaling);
    MatrixSetTranslation(values, t);
}

void NZynMatrix::SetR(const NZynVector4& r) {
    // The old scaling has to be read first, because it is reapplied to the new rotation and the
    // values are then overwritten.
    double scaling[3];
    MatrixGetScaling(scaling, values);
    double rotation[16];
    EulerXYZToMatrix(rotation, r);
    SetRotationScaled(rotation, scaling);
}

void NZynMatrix::SetQ(const NZynQuaternion& q) {
    double scaling[3];
    MatrixGetScaling(scaling, values);
    double rotation[16];
    QuaternionToMatrix(rotation, q);
    SetRotationScaled(rotation, scaling);
}

void NZynMatrix::SetS(const NZynVector4& s) {
    // Mirror image of SetR: the angles are saved and the scaling is replaced.
    double angles[3];
    MatrixGetRotation(angles, values);
    double rotation[16];
    EulerXYZToMatrix(rotation, angles);
    SetRotationScaled(rotation, s);
}

NZynVector4 NZynMatrix::MultT(const NZynVector4& p) const {
    double point[3];
    return Vector3ToZyn(MatrixTransformPoint(point, values, p));
}

NZynVector4 NZynMatrix::MultR(const NZynVector4& r) const {
    double rotation[16];
    EulerXYZToMatrix(rotation, r);
    // The scratch matrix is both right operand and destination, so MatrixMultiplyRotation must
    // accept overlapping arguments.
    MatrixMultiplyRotation(rotation, values, rotation);
    double angles[3];
    return Vector3ToZyn(MatrixGetRotation(angles, rotation));
}

NZynQuaternion NZynMatrix::MultQ(const NZynQuaternion& q) const {
    NZynQuaternion own;
    MatrixToQuaternion(own, values);
    NZynQuaternion result;
    // Quaternion products do not commute; this matrix's own rotation is the first operand and q
    // the second.
    QuaternionMultiply(result, own, q);
    return result;
}

NZynVector4 NZynMatrix::MultS(const NZynVector4& s) const {
    double scaled[16];
    // The factors go into a scaled copy whose scaling is then measured, so this matrix stays
    // unchanged.
    MatrixScaleAxes(scaled, values, s);
    double scaling[3];
    return Vector3ToZyn(MatrixGetScaling(scaling, scaled));
}

NZynMatrix NZynMatrix::operator*(double s) const {
    NZynMatrix result;
    double scaling[3] = {s, s, s};
    MatrixScaleAxes(result.values, values, scaling);
    return result;
}

NZynMatrix NZynMatrix::operator/(double s) const {
    // Dividing multiplies by the reciprocal: s = 4 gives the factor 0.25, and zero gives an
    // infinite factor.
    return *this * (1.0 / s);
}

NZynMatrix& NZynMatrix::operator*=(double s) {
    double scaling[3] = {s, s, s};
    MatrixScaleAxes(values, values, scaling);
    return *this;
}

NZynMatrix& NZynMatrix::operator/=(double s) {
    return *this *= 1.0 / s;
}

NZynMatrix NZynMatrix::operator-() const {
    NZynMatrix result;
    for (int r = 0; r < 4; ++r) {
        // The translation row is negated too, but the fourth column is skipped and keeps the 0, 0,
        // 0, 1 of the identity that result starts as.
        for (int c = 0; c < 3; ++c) {
            result.values[4 * r + c] = -values[4 * r + c];
        }
    }
    return result;
}

NZynMatrix NZynMatrix::operator*(const NZynMatrix& other) const {
    NZynMatrix result;
    MatrixMultiply(result.values, values, other.values);
    return result;
}

NZynMatrix& NZynMatrix::operator*=(const NZynMatrix& other) {
    // Works in place, with this matrix as left operand and destination; in m *= m all three
    // arguments are the same array.
    MatrixMultiply(values, values, other.values);
    return *this;
}

NZynMatrix NZynMatrix::Inverse() const {
    NZynMatrix result;
    MatrixInverseOrthogonal(result.values, values);
    return result;
}

NZynMatrix NZynMatrix::Transpose() const {
    NZynMatrix result;
    TransposeMatrix3x3(result.values, values);
    // Elements 3, 7 and 11 are the fourth column of this matrix, which a transpose turns into the
    // bottom row. The old translation is not carried into that row.
    MatrixSetTranslation(result.values, values[3], values[7], values[11]);
    return result;
}

bool NZynMatrix::operator==(const NZynMatrix& other) const {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Written as a negated <= so that NaN counts as a difference: a matrix with NaN in its
            // first three columns is not equal even to itself. The fourth column is not compared.
            // Equality is not transitive: 0 matches 0.8e-6 and that matches 1.6e-6, but 0 does not
            // match 1.6e-6.
            if (!(std::fabs(values[4 * r + c] - other.values[4 * r + c]) <= MatrixTolerance)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace zyn
