// The small value types of the scene content: NZynVector4 (positions, directions, angles, scalings),
// NZynVector2 and its array, NZynQuaternion and the clamped RGBA colour NZynColor.
#pragma once

#include "foundation/blockarray.h"

namespace zyn {

// Degrees in a radian (180 / pi).
inline constexpr double DegreesPerRadian = 57.29577951308232;

// Four doubles with element-wise arithmetic, shared by NZynVector4 and NZynQuaternion; every operation
// answers the derived type.
template <class Derived> class NFourDoubles {
public:
    constexpr NFourDoubles() = default;
    constexpr NFourDoubles(double x, double y, double z, double w) : values{x, y, z, w} {}

    // Copies four consecutive doubles.
    Derived& operator=(const double* source) {
        Set(source[0], source[1], source[2], source[3]);
        return self();
    }

    double& operator[](int index) { return values[index]; }
    constexpr double operator[](int index) const { return values[index]; }
    operator double*() { return values; }
    operator const double*() const { return values; }

    void Set(double x, double y, double z, double w) {
        values[0] = x;
        values[1] = y;
        values[2] = z;
        values[3] = w;
    }
    void SetAt(int index, double value) { values[index] = value; }

    Derived operator+(double s) const { return {values[0] + s, values[1] + s, values[2] + s, values[3] + s}; }
    Derived operator-(double s) const { return {values[0] - s, values[1] - s, values[2] - s, values[3] - s}; }
    Derived operator*(double s) const { return {values[0] * s, values[1] * s, values[2] * s, values[3] * s}; }
    // Multiplies by 1 / s.
    Derived operator/(double s) const { return *this * (1.0 / s); }
    Derived& operator+=(double s) { return self() = *this + s; }
    Derived& operator-=(double s) { return self() = *this - s; }
    Derived& operator*=(double s) { return self() = *this * s; }
    Derived& operator/=(double s) { return self() = *this * (1.0 / s); }
    Derived operator-() const { return {-values[0], -values[1], -values[2], -values[3]}; }
    Derived operator+(const Derived& v) const {
        return {values[0] + v[0], values[1] + v[1], values[2] + v[2], values[3] + v[3]};
    }
    Derived operator-(const Derived& v) const {
        return {values[0] - v[0], values[1] - v[1], values[2] - v[2], values[3] - v[3]};
    }
    Derived operator*(const Derived& v) const {
        return {values[0] * v[0], values[1] * v[1], values[2] * v[2], values[3] * v[3]};
    }
    Derived operator/(const Derived& v) const {
        return {values[0] / v[0], values[1] / v[1], values[2] / v[2], values[3] / v[3]};
    }
    Derived& operator+=(const Derived& v) { return self() = *this + v; }
    Derived& operator-=(const Derived& v) { return self() = *this - v; }
    Derived& operator*=(const Derived& v) { return self() = *this * v; }
    Derived& operator/=(const Derived& v) { return self() = *this / v; }

protected:
    double values[4] = {0.0, 0.0, 0.0, 0.0};

private:
    Derived& self() { return static_cast<Derived&>(*this); }
};

// Four doubles x, y, z, w. Arithmetic runs over all four components (w is not homogeneous); the geometric
// queries use x, y and z only.
class NZynVector4 : public NFourDoubles<NZynVector4> {
public:
    constexpr NZynVector4() = default;
    constexpr NZynVector4(double x, double y, double z, double w) : NFourDoubles(x, y, z, w) {}
    using NFourDoubles::operator=;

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
class NZynQuaternion : public NFourDoubles<NZynQuaternion> {
public:
    constexpr NZynQuaternion() = default;
    constexpr NZynQuaternion(double x, double y, double z, double w) : NFourDoubles(x, y, z, w) {}
    using NFourDoubles::operator=;

    // All four components within 1e-6.
    bool operator==(const NZynQuaternion& q) const;
    bool operator!=(const NZynQuaternion& q) const { return !(*this == q); }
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

} // namespace zyn
