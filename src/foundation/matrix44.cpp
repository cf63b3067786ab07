// Members of NZynMatrix44, the full 4x4 product and the frame conversions.
#include "foundation/matrix44.h"

#include "foundation/matrix.h"

#include <cmath>

namespace zyn {

namespace {

// Implements a 4x4 matrix class on top of the matrix kit, plus the conversion of transforms
// between a parent's frame and the global one. Arithmetic, transposition and comparison cover all
// 16 elements, whereas SetTRS, SetTQS and the frame conversions write only the 3x4 part and rely
// on column 3 being set already. The frame conversions split each transform into translation,
// rotation and signed scaling, combine the parts separately and reassemble them by scaling the
// rotation's rows and then setting row 3. Their result can therefore differ from a plain matrix
// product when the scaling is uneven.
constexpr double MatrixTolerance = 1e-6;

// The rotation of a transform rebuilt from its XYZ angles, which drops shear.
void PureRotation(double* rotation, const double* m) {
    double angles[3];
    MatrixGetRotation(angles, m);
    // EulerXYZToMatrix fills only the 3x3 part, so the rest must be set first.
    MatrixIdentity(rotation);
    EulerXYZToMatrix(rotation, angles);
}

} // namespace

NZynMatrix44::NZynMatrix44() {
    MatrixIdentity(values);
}

NZynMatrix44::NZynMatrix44(const NZynMatrix44& other) {
    MatrixCopyFull(values, other.values);
}

NZynMatrix44::NZynMatrix44(const NZynVector4& t, const NZynVector4& r, const NZynVector4& s) {
    // SetTRS does not write column 3, which would otherwise stay uninitialised.
    MatrixIdentity(values);
    SetTRS(t, r, s);
}

NZynMatrix44::NZynMatrix44(const NZynVector4& t, const NZynQuaternion& q, const NZynVector4& s) {
    MatrixIdentity(values);
    SetTQS(t, q, s);
}

NZynMatrix44& NZynMatrix44::operator=(const NZynMatrix44& other) {
    MatrixCopyFull(values, other.values);
    return *this;
}

void NZynMatrix44::SetIdentity() {
    MatrixIdentity(values);
}

void NZynMatrix44::SetTRS(const NZynVector4& t, const NZynVector4& r, const NZynVector4& s) {
    double rotation[16];
    EulerXYZToMatrix(rotation, r);
    // Only the 3x3 part of the local rotation has been filled, and that is all this call reads.
    // Scaling rows rather than columns applies the scale along the object's own axes, before the
    // rotation.
    MatrixScaleAxes(values, rotation, s);
    MatrixSetTranslation(values, t);
}

void NZynMatrix44::SetTQS(const NZynVector4& t, const NZynQuaternion& q, const NZynVector4& s) {
    double rotation[16];
    QuaternionToMatrix(rotation, q);
    MatrixScaleAxes(values, rotation, s);
    MatrixSetTranslation(values, t);
}

// The index selects the offset directly and must be 0 to 3.
NZynVector4 NZynMatrix44::GetRow(int index) const {
    const double* row = values + 4 * index;
    return {row[0], row[1], row[2], row[3]};
}

NZynVector4 NZynMatrix44::GetColumn(int index) const {
    return {values[index], values[4 + index], values[8 + index], values[12 + index]};
}

void NZynMatrix44::SetRow(int index, const NZynVector4& v) {
    for (int c = 0; c < 4; ++c) {
        values[4 * index + c] = v[c];
    }
}

void NZynMatrix44::SetColumn(int index, const NZynVector4& v) {
    for (int r = 0; r < 4; ++r) {
        values[4 * r + index] = v[r];
    }
}

NZynMatrix44 NZynMatrix44::operator-() const {
    NZynMatrix44 result;
    for (int i = 0; i < 16; ++i) {
        result.values[i] = -values[i];
    }
    return result;
}

NZynMatrix44 NZynMatrix44::operator+(const NZynMatrix44& other) const {
    NZynMatrix44 result(*this);
    return result += other;
}

NZynMatrix44 NZynMatrix44::operator-(const NZynMatrix44& other) const {
    NZynMatrix44 result(*this);
    return result -= other;
}

NZynMatrix44& NZynMatrix44::operator+=(const NZynMatrix44& other) {
    for (int i = 0; i < 16; ++i) {
        values[i] += other.values[i];
    }
    return *this;
}

NZynMatrix44& NZynMatrix44::operator-=(const NZynMatrix44& other) {
    for (int i = 0; i < 16; ++i) {
        values[i] -= other.values[i];
    }
    return *this;
}

NZynMatrix44 NZynMatrix44::operator*(const NZynMatrix44& other) const {
    NZynMatrix44 result;
    MatrixMultiply44(result.values, values, other.values);
    return result;
}

NZynMatrix44& NZynMatrix44::operator*=(const NZynMatrix44& other) {
    // The destination is also an input here, which works because MatrixMultiply44 collects the
    // product in a local array.
    MatrixMultiply44(values, values, other.values);
    return *this;
}

NZynMatrix44 NZynMatrix44::Transpose() const {
    NZynMatrix44 result;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            result.values[4 * c + r] = values[4 * r + c];
        }
    }
    return result;
}

bool NZynMatrix44::operator==(const NZynMatrix44& other) const {
    for (int i = 0; i < 16; ++i) {
        // The negated form makes a NaN difference count as unequal, so a matrix holding a NaN is
        // not even equal to itself. Equality within a tolerance is not transitive: 0 matches 8e-7
        // and 8e-7 matches 1.6e-6, but 0 does not match 1.6e-6.
        if (!(std::fabs(values[i] - other.values[i]) <= MatrixTolerance)) {
            return false;
        }
    }
    return true;
}

double* MatrixMultiply44(double* d, const double* a, const double* b) {
    double product[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Unlike MatrixMultiply, this reads and writes column 3 as well, so the fourth
            // component of each row of B weights row 3 of A.
            product[4 * r + c] = b[4 * r] * a[c] + b[4 * r + 1] * a[4 + c] + b[4 * r + 2] * a[8 + c] +
                                 b[4 * r + 3] * a[12 + c];
        }
    }
    return MatrixCopyFull(d, product);
}

NZynMatrix& MatrixGlobalToLocal(NZynMatrix& result, const NZynMatrix& parent, const NZynMatrix& child) {
    double inverse[16];
    MatrixIdentity(inverse);
    MatrixInverseOrthogonal(inverse, parent);
    double translation[3];
    // Takes the child's origin through the parent's inverse, scale included. With the parent at
    // (10, 0, 0) and scaled by 2, a child at (16, 0, 0) gets the local position (3, 0, 0).
    MatrixTransformPoint(translation, inverse, static_cast<const double*>(child) + 12);

    double parentRotation[16];
    PureRotation(parentRotation, parent);
    double rotation[16];
    PureRotation(rotation, child);
    // The parent rotation was rebuilt without scale or shear, so its transpose is its inverse.
    MatrixMultiplyTranspose(rotation, parentRotation, rotation);

    double parentScaling[3];
    MatrixGetScaling(parentScaling, parent);
    double scaling[3];
    MatrixGetScaling(scaling, child);
    for (int i = 0; i < 3; ++i) {
        // A child scale of 6 under a parent scale of 2 gives 3. The signs divide too, so two
        // mirrored transforms yield a positive local scale.
        scaling[i] = parentScaling[i] != 0.0 ? scaling[i] / parentScaling[i] : 0.0;
    }

    // The result is first written here, after everything has been read from parent and child, so
    // it may be either of them.
    MatrixScaleAxes(result, rotation, scaling);
    MatrixSetTranslation(result, translation);
    return result;
}

NZynMatrix& MatrixLocalToGlobal(NZynMatrix& result, const NZynMatrix& parent, const NZynMatrix& local) {
    double translation[3];
    MatrixTransformPoint(translation, parent, static_cast<const double*>(local) + 12);

    double parentRotation[16];
    PureRotation(parentRotation, parent);
    double rotation[16];
    PureRotation(rotation, local);
    // The local rotation is applied first and the parent's second, the reverse of the step in
    // MatrixGlobalToLocal.
    MatrixMultiplyRotation(rotation, parentRotation, rotation);

    double parentScaling[3];
    MatrixGetScaling(parentScaling, parent);
    double scaling[3];
    MatrixGetScaling(scaling, local);
    for (int i = 0; i < 3; ++i) {
        // Factors are paired by axis index, not by direction in space. Under an unrotated parent
        // scaled (2, 1, 1), an unscaled child turned 90 degrees about Z is stretched along its own
        // X axis, where a matrix product would stretch its Y axis.
        scaling[i] *= parentScaling[i];
    }

    MatrixScaleAxes(result, rotation, scaling);
    MatrixSetTranslation(result, translation);
    return result;
}

}  // namespace zyn
