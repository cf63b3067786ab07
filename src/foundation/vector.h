// The small value types of the scene content: NZynVector4 (positions, directions, angles, scalings),
// NZynVector2 and its array, NZynQuaternion and the clamped RGBA colour NZynColor.
#pragma once

#include "foundation/blockarray.h"

// Four doubles x, y, z, w. Arithmetic runs over all four components (w is not homogeneous); the geometric
// queries use x, y and z only.
class NZynVector4 {
public:
    constexpr NZynVector4() = default;
    constexpr NZynVector4(double x, double y, double z, double w) : values{x, y, z, w} {}
    // Copies four consecutive doubles.
    NZynVector4& operator=(const double* source);

    double& operator[](int index) { return values[index]; }
    constexpr double operator[](int index) const { return values[index]; }
    operator double*() { return values; }
    operator const double*() const { return values; }

    void Set(double x, double y, double z, double w);
    void SetAt(int index, double value) { values[index] = value; }

    NZynVector4 operator+(double s) const;
    NZynVector4 operator-(double s) const;
    NZynVector4 operator*(double s) const;
    // Multiplies by 1 / s.
    NZynVector4 operator/(double s) const;
    NZynVector4& operator+=(double s);
    NZynVector4& operator-=(double s);
    NZynVector4& operator*=(double s);
    NZynVector4& operator/=(double s);
    NZynVector4 operator-() const;
    NZynVector4 operator+(const NZynVector4& v) const;
    NZynVector4 operator-(const NZynVector4& v) const;
    NZynVector4 operator*(const NZynVector4& v) const;
    NZynVector4 operator/(const NZynVector4& v) const;
    NZynVector4& operator+=(const NZynVector4& v);
    NZynVector4& operator-=(const NZynVector4& v);
    NZynVector4& operator*=(const NZynVector4& v);
    NZynVector4& operator/=(const NZynVector4& v);

    double DotProduct(const NZynVector4& v) const;
    // this x v over x, y, z; w of the result is 1.
    NZynVector4 CrossProduct(const NZynVector4& v) const;
    double Length() const;
    double SquareLength() const;
    double Distance(const NZynVector4& v) const;
    // Scales x, y, z to unit length; a zero vector gets x, y, z = 0; w is never touched.
    void Normalize();

    // x, y and z each within 1e-6; w not compared.
    bool operator==(const NZynVector4& v) const;
    bool operator!=(const NZynVector4& v) const { return !(*this == v); }
    // All four components exactly equal.
    bool IsExactlyEqual(const NZynVector4& v) const;

private:
    double values[4] = {0.0, 0.0, 0.0, 0.0};
};

// Two doubles x, y (texture coordinates). Comparison is exact.
class NZynVector2 {
public:
    constexpr NZynVector2() = default;
    constexpr NZynVector2(double x, double y) : values{x, y} {}

    double& operator[](int index) { return values[index]; }
    constexpr double operator[](int index) const { return values[index]; }
    operator double*() { return values; }
    operator const double*() const { return values; }

    void Set(double x, double y);

    NZynVector2 operator+(double s) const;
    NZynVector2 operator-(double s) const;
    NZynVector2 operator*(double s) const;
    // Multiplies by 1 / s.
    NZynVector2 operator/(double s) const;
    NZynVector2& operator+=(double s);
    NZynVector2& operator-=(double s);
    NZynVector2& operator*=(double s);
    NZynVector2& operator/=(double s);
    NZynVector2 operator-() const;
    NZynVector2 operator+(const NZynVector2& v) const;
    NZynVector2 operator-(const NZynVector2& v) const;
    NZynVector2 operator*(const NZynVector2& v) const;
    NZynVector2 operator/(const NZynVector2& v) const;
    NZynVector2& operator+=(const NZynVector2& v);
    NZynVector2& operator-=(const NZynVector2& v);
    NZynVector2& operator*=(const NZynVector2& v);
    NZynVector2& operator/=(const NZynVector2& v);

    double DotProduct(const NZynVector2& v) const;
    double Length() const;
    double SquareLength() const;
    double Distance(const NZynVector2& v) const;
    // Multiplies both components by 1 / length; a zero vector stays zero.
    void Normalize();

    bool operator==(const NZynVector2& v) const {
        return values[0] == v.values[0] && values[1] == v.values[1];
    }
    bool operator!=(const NZynVector2& v) const { return !(*this == v); }

private:
    double values[2] = {0.0, 0.0};
};

using NZynVector2Array = NBlockArray<NZynVector2>;

// Four doubles x, y, z, w (w the scalar part) with element-wise arithmetic; quaternion algebra is done by
// the free routines of quaternion.h.
class NZynQuaternion {
public:
    constexpr NZynQuaternion() = default;
    constexpr NZynQuaternion(double x, double y, double z, double w) : values{x, y, z, w} {}
    // Copies four consecutive doubles.
    NZynQuaternion& operator=(const double* source);

    double& operator[](int index) { return values[index]; }
    constexpr double operator[](int index) const { return values[index]; }
    operator double*() { return values; }
    operator const double*() const { return values; }

    void Set(double x, double y, double z, double w);
    void SetAt(int index, double value) { values[index] = value; }

    NZynQuaternion operator+(double s) const;
    NZynQuaternion operator-(double s) const;
    NZynQuaternion operator*(double s) const;
    // Multiplies by 1 / s.
    NZynQuaternion operator/(double s) const;
    NZynQuaternion& operator+=(double s);
    NZynQuaternion& operator-=(double s);
    NZynQuaternion& operator*=(double s);
    NZynQuaternion& operator/=(double s);
    NZynQuaternion operator-() const;
    NZynQuaternion operator+(const NZynQuaternion& q) const;
    NZynQuaternion operator-(const NZynQuaternion& q) const;
    NZynQuaternion operator*(const NZynQuaternion& q) const;
    NZynQuaternion operator/(const NZynQuaternion& q) const;
    NZynQuaternion& operator+=(const NZynQuaternion& q);
    NZynQuaternion& operator-=(const NZynQuaternion& q);
    NZynQuaternion& operator*=(const NZynQuaternion& q);
    NZynQuaternion& operator/=(const NZynQuaternion& q);

    // All four components within 1e-6.
    bool operator==(const NZynQuaternion& q) const;
    bool operator!=(const NZynQuaternion& q) const { return !(*this == q); }

private:
    double values[4] = {0.0, 0.0, 0.0, 0.0};
};

// RGBA colour whose components always lie in [0, 1]: every store clamps, so a copy needs no second clamp.
class NZynColor {
public:
    constexpr NZynColor() = default;
    NZynColor(double r, double g, double b, double a);

    constexpr double operator[](int index) const { return values[index]; }
    operator const double*() const { return values; }

    void Set(double r, double g, double b, double a);
    // True when every component lies in [0, 1].
    bool IsValid() const;

    bool operator==(const NZynColor& other) const;
    bool operator!=(const NZynColor& other) const { return !(*this == other); }

private:
    double values[4] = {1.0, 1.0, 1.0, 1.0};
};
