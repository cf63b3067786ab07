// NZynMatrix: the affine transform of the scene content, built from and split into a translation, an XYZ
// Euler rotation in degrees (or a quaternion) and a scaling. Layout as in matrix.h; column 3 is treated as
// fixed at (0, 0, 0, 1), so copies, products and assignments move only the 3x4 part.
//
// Decomposition: the scaling is the signed row lengths (all three negated when the axes are left-handed), the
// rotation the XYZ angles of the rows divided by them. Vectors given as input ignore their w; vectors
// returned have w = 0.
#pragma once

#include "foundation/vector.h"

namespace zyn {

class NZynMatrix {
public:
    NZynMatrix();
    // Identity, then the 3x4 part of the other matrix.
    NZynMatrix(const NZynMatrix& other);
    // p' = p x S x Rx x Ry x Rz + T.
    NZynMatrix(const NZynVector4& t, const NZynVector4& r, const NZynVector4& s);
    // Copies the 3x4 part; column 3 of this matrix is kept.
    NZynMatrix& operator=(const NZynMatrix& other);
    NZynMatrix& operator=(const double* source);

    operator double*() { return values; }
    operator const double*() const { return values; }

    void SetIdentity();
    // As the constructor, keeping column 3.
    void SetTRS(const NZynVector4& t, const NZynVector4& r, const NZynVector4& s);
    void SetTQS(const NZynVector4& t, const NZynQuaternion& q, const NZynVector4& s);

    double Get(int row, int column) const { return values[4 * row + column]; }
    void Set(int row, int column, double value) { values[4 * row + column] = value; }
    NZynVector4 GetRow(int index) const;
    NZynVector4 GetColumn(int index) const;

    NZynVector4 GetT() const;
    NZynVector4 GetR() const;
    NZynVector4 GetS() const;
    NZynQuaternion GetQ() const;

    // Each setter rebuilds the 3x3 part from the current (or given) rotation and scaling, dropping shear.
    void SetT(const NZynVector4& t);
    void SetR(const NZynVector4& r);
    void SetQ(const NZynQuaternion& q);
    void SetS(const NZynVector4& s);

    // p x M with the translation.
    NZynVector4 MultT(const NZynVector4& p) const;
    // The XYZ angles of the rotation r applied first, then this matrix.
    NZynVector4 MultR(const NZynVector4& r) const;
    // The quaternion of this 3x3 part (scaling left in) times q.
    NZynQuaternion MultQ(const NZynQuaternion& q) const;
    // The signed row lengths of diag(s) applied first, then this matrix.
    NZynVector4 MultS(const NZynVector4& s) const;

    // The 3x3 part scaled, no translation.
    NZynMatrix operator*(double s) const;
    NZynMatrix operator/(double s) const;
    // In place on the 3x3 part; the translation is kept.
    NZynMatrix& operator*=(double s);
    NZynMatrix& operator/=(double s);
    NZynMatrix operator-() const;
    // other x this: the other matrix is applied first.
    NZynMatrix operator*(const NZynMatrix& other) const;
    NZynMatrix& operator*=(const NZynMatrix& other);
    // Exact for mutually orthogonal axes of any lengths.
    NZynMatrix Inverse() const;
    // The transposed 3x3 part; row 3 becomes (m03, m13, m23), so the translation is dropped.
    NZynMatrix Transpose() const;

    // The 12 elements of the 3x4 parts within 1e-6 each.
    bool operator==(const NZynMatrix& other) const;
    bool operator!=(const NZynMatrix& other) const { return !(*this == other); }

private:
    // 3x3 part = the rotation matrix scaled row by row.
    void SetRotationScaled(const double* rotation, const double* scaling);

    double values[16];
};

}  // namespace zyn
