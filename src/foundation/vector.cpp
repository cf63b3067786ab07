// Members of NZynVector4, NZynVector2, NZynQuaternion and NZynColor.
#include "foundation/vector.h"

#include <cmath>

namespace zyn {

namespace {

// Implements the geometric queries and comparisons of the four-double types, the arithmetic of the
// two-double type and the clamping of colours. Lengths, distances and normalizing all rest on
// DotProduct, which leaves w out for the four-double vector. The compound assignments of the
// two-double type compute a whole new vector before storing it, so the operand may be the object
// itself. The tolerance below is an absolute limit per component, not relative to size; colours
// compare exactly instead.
constexpr double VectorTolerance = 1e-6;

// NaN fails both comparisons and comes back unchanged.
double Clamp01(double value) {
    if (value < 0.0) {
        return 0.0;
    }
    if (value > 1.0) {
        return 1.0;
    }
    return value;
}

} // namespace

// NZynVector4

double NZynVector4::DotProduct(const NZynVector4& v) const {
    return values[0] * v[0] + values[1] * v[1] + values[2] * v[2];
}

// Right-handed: (1, 0, 0) x (0, 1, 0) gives z = 1 * 1 - 0 * 0 = 1. Swapping the operands flips the
// sign of x, y and z.
NZynVector4 NZynVector4::CrossProduct(const NZynVector4& v) const {
    return {values[1] * v[2] - values[2] * v[1], values[2] * v[0] - values[0] * v[2],
            values[0] * v[1] - values[1] * v[0], 1.0};
}

double NZynVector4::Length() const {
    return std::sqrt(SquareLength());
}

double NZynVector4::SquareLength() const {
    return DotProduct(*this);
}

// The subtraction also covers w, but Length does not read it, so a difference in w adds nothing to
// the distance.
double NZynVector4::Distance(const NZynVector4& v) const {
    return (*this - v).Length();
}

void NZynVector4::Normalize() {
    double length = Length();
    // Keeps the reciprocal below finite for a zero vector. Components whose squares underflow,
    // such as 1e-200, also give length 0 and are zeroed here.
    if (length == 0.0) {
        values[0] = values[1] = values[2] = 0.0;
        return;
    }
    double factor = 1.0 / length;
    values[0] *= factor;
    values[1] *= factor;
    values[2] *= factor;
}

// Not transitive: x values 0, 0.8e-6 and 1.6e-6 match as neighbours, but the first and last do
// not. A NaN component makes the result false.
bool NZynVector4::operator==(const NZynVector4& v) const {
    return std::fabs(values[0] - v[0]) <= VectorTolerance && std::fabs(values[1] - v[1]) <= VectorTolerance &&
           std::fabs(values[2] - v[2]) <= VectorTolerance;
}

bool NZynVector4::IsExactlyEqual(const NZynVector4& v) const {
    return values[0] == v[0] && values[1] == v[1] && values[2] == v[2] && values[3] == v[3];
}

// NZynVector2

void NZynVector2::Set(double x, double y) {
    values[0] = x;
    values[1] = y;
}

NZynVector2 NZynVector2::operator+(double s) const {
    return {values[0] + s, values[1] + s};
}

NZynVector2 NZynVector2::operator-(double s) const {
    return {values[0] - s, values[1] - s};
}

NZynVector2 NZynVector2::operator*(double s) const {
    return {values[0] * s, values[1] * s};
}

// Rounding can differ from a true division: 49 * (1.0 / 49) falls just short of 1. The scalar
// operator/= uses the same form, so both agree.
NZynVector2 NZynVector2::operator/(double s) const {
    return *this * (1.0 / s);
}

NZynVector2& NZynVector2::operator+=(double s) {
    return *this = *this + s;
}

NZynVector2& NZynVector2::operator-=(double s) {
    return *this = *this - s;
}

NZynVector2& NZynVector2::operator*=(double s) {
    return *this = *this * s;
}

NZynVector2& NZynVector2::operator/=(double s) {
    return *this = *this * (1.0 / s);
}

NZynVector2 NZynVector2::operator-() const {
    return {-values[0], -values[1]};
}

NZynVector2 NZynVector2::operator+(const NZynVector2& v) const {
    return {values[0] + v[0], values[1] + v[1]};
}

NZynVector2 NZynVector2::operator-(const NZynVector2& v) const {
    return {values[0] - v[0], values[1] - v[1]};
}

NZynVector2 NZynVector2::operator*(const NZynVector2& v) const {
    return {values[0] * v[0], values[1] * v[1]};
}

// Divides directly, without a reciprocal; a zero component in v gives an infinity or NaN in that
// component alone.
NZynVector2 NZynVector2::operator/(const NZynVector2& v) const {
    return {values[0] / v[0], values[1] / v[1]};
}

NZynVector2& NZynVector2::operator+=(const NZynVector2& v) {
    return *this = *this + v;
}

NZynVector2& NZynVector2::operator-=(const NZynVector2& v) {
    return *this = *this - v;
}

NZynVector2& NZynVector2::operator*=(const NZynVector2& v) {
    return *this = *this * v;
}

NZynVector2& NZynVector2::operator/=(const NZynVector2& v) {
    return *this = *this / v;
}

double NZynVector2::DotProduct(const NZynVector2& v) const {
    return values[0] * v[0] + values[1] * v[1];
}

double NZynVector2::Length() const {
    return std::sqrt(SquareLength());
}

double NZynVector2::SquareLength() const {
    return DotProduct(*this);
}

double NZynVector2::Distance(const NZynVector2& v) const {
    return (*this - v).Length();
}

void NZynVector2::Normalize() {
    double length = Length();
    // Returns without writing, so a vector whose squares underflow keeps its tiny components,
    // unlike in NZynVector4::Normalize.
    if (length == 0.0) {
        return;
    }
    *this *= 1.0 / length;
}

// NZynQuaternion

bool NZynQuaternion::operator==(const NZynQuaternion& q) const {
    for (int i = 0; i < 4; ++i) {
        // The negated <= makes NaN count as a difference. q and -q compare unequal although they
        // stand for the same rotation.
        if (!(std::fabs(values[i] - q[i]) <= VectorTolerance)) {
            return false;
        }
    }
    return true;
}

// NZynColor

NZynColor::NZynColor(double r, double g, double b, double a) {
    Set(r, g, b, a);
}

// For example (1.5, -0.2, 0.5, 1) is stored as (1, 0, 0.5, 1).
void NZynColor::Set(double r, double g, double b, double a) {
    values[0] = Clamp01(r);
    values[1] = Clamp01(g);
    values[2] = Clamp01(b);
    values[3] = Clamp01(a);
}

bool NZynColor::IsValid() const {
    for (double value : values) {
        // Negated so that a NaN component is reported as invalid.
        if (!(value >= 0.0 && value <= 1.0)) {
            return false;
        }
    }
    return true;
}

bool NZynColor::operator==(const NZynColor& other) const {
    return values[0] == other.values[0] && values[1] == other.values[1] && values[2] == other.values[2] &&
           values[3] == other.values[3];
}

}  // namespace zyn
