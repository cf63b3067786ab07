// NZynMatrix44, the general 4x4 matrix whose 16 elements take part alike in every operation, its full
// product, and the conversions of a transform between a parent's frame and the global frame.
#pragma once

#include "foundation/transformmatrix.h"
#include "foundation/vector.h"

namespace zyn {

// Layout as in matrix.h; the identity by default.
class NZynMatrix44 {
public:
    NZynMatrix44();
    NZynMatrix44(const NZynMatrix44& other);
    // Identity; 3x3 part the rotation (XYZ degrees, or the quaternion) with row i times s[i]; row 3 = t.
    NZynMatrix44(const NZynVector4& t, const NZynVector4& r, const NZynVector4& s);
    NZynMatrix44(const NZynVector4& t, const NZynQuaternion& q, const NZynVector4& s);
    NZynMatrix44& operator=(const NZynMatrix44& other);

    operator double*() { return values; }
    operator const double*() const { return values; }

    void SetIdentity();
    // As the constructors, keeping column 3.
    void SetTRS(const NZynVector4& t, const NZynVector4& r, const NZynVector4& s);
    void SetTQS(const NZynVector4& t, const NZynQuaternion& q, const NZynVector4& s);

    double Get(int row, int column) const { return values[4 * row + column]; }
    void Set(int row, int column, double value) { values[4 * row + column] = value; }
    NZynVector4 GetRow(int index) const;
    NZynVector4 GetColumn(int index) const;
    // Writes all four components, w included.
    void SetRow(int index, const NZynVector4& v);
    void SetColumn(int index, const NZynVector4& v);

    NZynMatrix44 operator-() const;
    NZynMatrix44 operator+(const NZynMatrix44& other) const;
    NZynMatrix44 operator-(const NZynMatrix44& other) const;
    NZynMatrix44& operator+=(const NZynMatrix44& other);
    NZynMatrix44& operator-=(const NZynMatrix44& other);
    // other x this over all 16 elements: the other matrix is applied first.
    NZynMatrix44 operator*(const NZynMatrix44& other) const;
    NZynMatrix44& operator*=(const NZynMatrix44& other);
    NZynMatrix44 Transpose() const;

    // All 16 elements within 1e-6 each.
    bool operator==(const NZynMatrix44& other) const;
    bool operator!=(const NZynMatrix44& other) const { return !(*this == other); }

private:
    double values[16];
};

// D = B x A over all four rows and columns; D may be either input.
double* MatrixMultiply44(double* d, const double* a, const double* b);

// Expresses a child's global transform in its parent's frame by splitting both into translation, rotation
// and per-axis scaling; column 3 of the result is kept. A zero parent scale factor gives 0 for that axis.
NZynMatrix& MatrixGlobalToLocal(NZynMatrix& result, const NZynMatrix& parent, const NZynMatrix& child);
// The converse: a transform in the parent's frame expressed globally.
NZynMatrix& MatrixLocalToGlobal(NZynMatrix& result, const NZynMatrix& parent, const NZynMatrix& local);

}  // namespace zyn
