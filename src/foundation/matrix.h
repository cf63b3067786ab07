// The matrix kit: free routines on arrays of 16 doubles, the Euler and quaternion conversions, and the thin
// matrix classes NRotationMatrix and NAffineMatrix.
//
// Layout: row-major, element [r][c] at index 4r + c; rows 0 to 2 are the images of the X, Y and Z axes, row 3
// the translation; points are row vectors (p' = p x M), so a product A x B applies A first. The "3x4 part" is
// rows 0 to 3, columns 0 to 2. Angles are degrees. Every routine reads its inputs before it writes, so the
// destination may be any of the inputs; a routine that returns a matrix or vector returns its destination.
#pragma once

namespace zyn {

class NRotationVector;

double* MatrixIdentity(double* m);
double* MatrixCopyFull(double* dst, const double* src);
// Copies the 3x4 part.
double* MatrixCopy(double* dst, const double* src);
// Sets the elements EulerXYZToMatrix does not write: translation and column 3 to (0, 0, 0, 1).
double* MatrixClearTranslation(double* m);
// 3x4 part of D = B x A (B applied first).
double* MatrixMultiply(double* d, const double* a, const double* b);
// 3x3 part of D = B x A.
double* MatrixMultiplyRotation(double* d, const double* a, const double* b);
// 3x3 part of D = B x transpose(A).
double* MatrixMultiplyTranspose(double* d, const double* a, const double* b);
// 3x4 inverse of a matrix whose rows are mutually orthogonal (any lengths); a zero row gives a zero column.
double* MatrixInverseOrthogonal(double* d, const double* a);
// 3x4 part of D = B x inverse(A), A inverted as by MatrixInverseOrthogonal.
double* MatrixMultiplyInverse(double* d, const double* a, const double* b);
// Three doubles p x M, translation included.
double* MatrixTransformPoint(double* dst, const double* m, const double* p);
// Three doubles v x the 3x3 part (no translation).
double* RotateVectorByMatrix(double* dst, const double* m, const double* v);
// 3x3 part: row i of D = row i of M times s[i].
double* MatrixScaleAxes(double* d, const double* m, const double* s);
double* MatrixGetTranslation(double* dst, const double* m);
double* MatrixSetTranslation(double* m, double x, double y, double z);
double* MatrixSetTranslation(double* m, const double* t);
// True when (row 0 x row 1) . row 2 >= 0.
bool MatrixIsRightHanded(const double* m);
// Lengths of rows 0 to 2, all three negated when the axes are left-handed.
double* MatrixGetScaling(double* dst, const double* m);
// XYZ angles of the matrix with each row divided by its signed length (a zero row stays zero).
double* MatrixGetRotation(double* dst, const double* m);
double* MatrixSetTranslationRotation(double* m, const double* t, const double* r);
// Transposes the 3x3 part; row 3 and column 3 untouched.
double* TransposeMatrix3x3(double* dst, const double* src);
// Copies the 3x3 part; row 3 and column 3 untouched.
double* CopyMatrix3x3(double* dst, const double* src);

// 3x3 part = Rx(x) x Ry(y) x Rz(z): about X first, then Y, then Z, all about the fixed axes.
double* EulerXYZToMatrix(double* m, double x, double y, double z);
double* EulerXYZToMatrix(double* m, const double* angles);
// XYZ angles of a pure rotation; at the poles (|m02| >= 0.999999) z is 0 and x takes the rest.
double* MatrixToEulerXYZ(double* dst, const double* m);
// 3x3 part = R(first axis, a) x R(second axis, b) x R(third axis, c) for an order code 0 to 11 (codes
// outside that range are taken as 0).
double* EulerToMatrix(double* m, double a, double b, double c, int code);
double* EulerToMatrix(double* m, const double* angles, int code);
// The three angles of a pure rotation in the order's axis sequence (codes outside 0 to 11 taken as 0).
double* MatrixToEuler(double* dst, const double* m, int code);
// 3x3 part of the rotation of any non-zero quaternion (x, y, z, w); the zero quaternion gives the identity.
double* QuaternionToMatrix(double* m, const double* q);
// Quaternion (x, y, z, w) of a pure rotation.
double* MatrixToQuaternion(double* q, const double* m);

// 16 doubles, the identity by default.
class NRotationMatrix {
public:
    NRotationMatrix();
    // The rotation of XYZ Euler angles in degrees, no translation.
    explicit NRotationMatrix(const NRotationVector& angles);

    operator double*() { return values; }
    operator const double*() const { return values; }

private:
    double values[16];
};

class NAffineMatrix : public NRotationMatrix {
public:
    NAffineMatrix() = default;
};

}  // namespace zyn
