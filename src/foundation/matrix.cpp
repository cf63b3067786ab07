// The matrix kit on arrays of 16 doubles: products, inverses, decomposition, Euler and quaternion
// conversions.
#include "foundation/matrix.h"

#include "foundation/vector3.h"

#include <cmath>
#include <cstring>

namespace zyn {

namespace {

// Works on row-major arrays of 16 doubles, where most routines write only the 3x3 part or the 3x4
// part and leave column 3 as it was. A fresh array therefore needs MatrixIdentity,
// MatrixClearTranslation or MatrixCopyFull before all 16 elements can be used. Products and
// inverses are built in local arrays by the helpers below and stored at the end, which lets a
// destination double as an input. Rotations convert to and from Euler angles by a fixed XYZ pair
// and by a table-driven pair for twelve axis orders, and to and from quaternions by a third pair.
constexpr double RadiansToDegrees = 57.29577951308232;
// Compared with |m[2]|, the sine of y. Past this value cos y is below about 0.0014, so y within
// roughly 0.08 degrees of a pole is snapped to exactly 90 or -90.
constexpr double XyzPoleThreshold = 0.999999;
// Compared with the length of two elements that share the cosine or sine of the middle angle as a
// factor. Below it, atan2 on those elements would return noise.
constexpr double EulerSingularThreshold = 1.6e-9;

// The axis-order table: first, second and third axis of each pair of codes and the permutation parity.
struct AxisOrder {
    int i;
    int j;
    int k;
    // True when (i, j, k) is one swap away from a cyclic order, as in (0, 2, 1). The conversions
    // then negate all three angles and use the same formulas.
    bool oddParity;
};

// Indexed by code / 2, while the low bit of the code says that the third turn repeats the first
// axis. Code 5 gives entry 2 with the bit set, so the axes are 1, 2, 1; code 4 gives 1, 2, 0.
constexpr AxisOrder AxisOrders[6] = {
    {0, 1, 2, false}, {0, 2, 1, true}, {1, 2, 0, false}, {1, 0, 2, true}, {2, 0, 1, false}, {2, 1, 0, true},
};

// Keeps code / 2 inside the six table entries: -1 and 12 both become 0, the plain X, Y, Z order.
int ValidCode(int code) {
    return code >= 0 && code <= 11 ? code : 0;
}

double RowLength(const double* m, int row) {
    return VectorLength(m + 4 * row);
}

double At(const double* m, int row, int column) {
    return m[4 * row + column];
}

// 3x3 product D3 = B3 x A3 into a local array.
void Product3x3(double (&d)[9], const double* a, const double* b) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            d[3 * r + c] = At(b, r, 0) * At(a, 0, c) + At(b, r, 1) * At(a, 1, c) + At(b, r, 2) * At(a, 2, c);
        }
    }
}

// Copies columns 0 to 2 of rows 0 to rows - 1 from src to dst; the two may overlap.
double* CopyColumns3(double* dst, const double* src, int rows) {
    for (int r = 0; r < rows; ++r) {
        std::memmove(dst + 4 * r, src + 4 * r, 3 * sizeof(double));
    }
    return dst;
}

void Store3x3(double* m, const double (&values)[9]) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            m[4 * r + c] = values[3 * r + c];
        }
    }
}

// Row vector times a 3x3 part given as a local array.
void RowTimes3x3(double (&d)[3], const double* v, const double (&m)[9]) {
    for (int c = 0; c < 3; ++c) {
        d[c] = v[0] * m[c] + v[1] * m[3 + c] + v[2] * m[6 + c];
    }
}

// 3x3 part of the inverse of a matrix with orthogonal rows; a zero row gives a zero column.
void InverseOrthogonal3x3(double (&d)[9], const double* a) {
    for (int i = 0; i < 3; ++i) {
        double lengthSquared = VectorLengthSquared(a + 4 * i);
        // The inverse is the transpose with each row divided by its squared length. A row (0, 2,
        // 0) has factor 0.25 and becomes the column (0, 0.5, 0), which undoes the scale of 2. The
        // zero test avoids a division by zero.
        double factor = lengthSquared != 0.0 ? 1.0 / lengthSquared : 0.0;
        for (int j = 0; j < 3; ++j) {
            d[3 * j + i] = At(a, i, j) * factor;
        }
    }
}

} // namespace

double* MatrixIdentity(double* m) {
    for (int i = 0; i < 16; ++i) {
        // Indices 0, 5, 10 and 15 are the diagonal.
        m[i] = (i % 5 == 0) ? 1.0 : 0.0;
    }
    return m;
}

double* MatrixCopyFull(double* dst, const double* src) {
    std::memmove(dst, src, 16 * sizeof(double));
    return dst;
}

double* MatrixCopy(double* dst, const double* src) {
    return CopyColumns3(dst, src, 4);
}

double* MatrixClearTranslation(double* m) {
    m[12] = m[13] = m[14] = 0.0;
    m[3] = m[7] = m[11] = 0.0;
    m[15] = 1.0;
    return m;
}

double* MatrixMultiply(double* d, const double* a, const double* b) {
    double rotation[9];
    Product3x3(rotation, a, b);
    double translation[3];
    for (int c = 0; c < 3; ++c) {
        // The translation of B is carried through the 3x3 part of A, then A's own translation is
        // added. With B moving by (1, 0, 0) and A scaling by 2 and moving by (5, 0, 0), the result
        // is (7, 0, 0).
        translation[c] =
            At(b, 3, 0) * At(a, 0, c) + At(b, 3, 1) * At(a, 1, c) + At(b, 3, 2) * At(a, 2, c) + At(a, 3, c);
    }
    Store3x3(d, rotation);
    return MatrixSetTranslation(d, translation);
}

double* MatrixMultiplyRotation(double* d, const double* a, const double* b) {
    double rotation[9];
    Product3x3(rotation, a, b);
    Store3x3(d, rotation);
    return d;
}

double* MatrixMultiplyTranspose(double* d, const double* a, const double* b) {
    double rotation[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Element [i][j] of B x transpose(A) is the dot product of row i of B and row j of A,
            // so no transpose has to be built. When A is a pure rotation this equals B x
            // inverse(A).
            rotation[3 * i + j] = VectorDot(b + 4 * i, a + 4 * j);
        }
    }
    Store3x3(d, rotation);
    return d;
}

double* MatrixInverseOrthogonal(double* d, const double* a) {
    double inverse[9];
    InverseOrthogonal3x3(inverse, a);
    double translation[3];
    // From p' = p x R + t follows p = p' x inverse(R) - t x inverse(R), hence the negated product
    // below. A scale of 2 with translation (6, 0, 0) inverts to a scale of 0.5 with translation
    // (-3, 0, 0). Row 3 of a must be read before d is written, as the two may be the same array.
    RowTimes3x3(translation, a + 12, inverse);
    Store3x3(d, inverse);
    d[12] = -translation[0];
    d[13] = -translation[1];
    d[14] = -translation[2];
    return d;
}

double* MatrixMultiplyInverse(double* d, const double* a, const double* b) {
    double inverse[9];
    InverseOrthogonal3x3(inverse, a);
    double rotation[9];
    for (int r = 0; r < 3; ++r) {
        double row[3];
        RowTimes3x3(row, b + 4 * r, inverse);
        rotation[3 * r] = row[0];
        rotation[3 * r + 1] = row[1];
        rotation[3 * r + 2] = row[2];
    }
    // Subtracting A's translation first lets a single multiplication by the inverse 3x3 part
    // replace building the full inverse.
    double offset[3] = {b[12] - a[12], b[13] - a[13], b[14] - a[14]};
    double translation[3];
    RowTimes3x3(translation, offset, inverse);
    Store3x3(d, rotation);
    return MatrixSetTranslation(d, translation);
}

double* MatrixTransformPoint(double* dst, const double* m, const double* p) {
    // The point counts as having a fourth component of 1, and column 3 of m is not read. The sums
    // go to locals because dst may be p itself.
    double x = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
    double y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
    double z = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
    dst[0] = x;
    dst[1] = y;
    dst[2] = z;
    return dst;
}

double* RotateVectorByMatrix(double* dst, const double* m, const double* v) {
    double x = v[0] * m[0] + v[1] * m[4] + v[2] * m[8];
    double y = v[0] * m[1] + v[1] * m[5] + v[2] * m[9];
    double z = v[0] * m[2] + v[1] * m[6] + v[2] * m[10];
    dst[0] = x;
    dst[1] = y;
    dst[2] = z;
    return dst;
}

double* MatrixScaleAxes(double* d, const double* m, const double* s) {
    // Copied first because s may point into d, whose elements are overwritten in the loop.
    double scale[3] = {s[0], s[1], s[2]};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            d[4 * r + c] = m[4 * r + c] * scale[r];
        }
    }
    return d;
}

double* MatrixGetTranslation(double* dst, const double* m) {
    return VectorCopy(dst, m + 12);
}

double* MatrixSetTranslation(double* m, double x, double y, double z) {
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

double* MatrixSetTranslation(double* m, const double* t) {
    return MatrixSetTranslation(m, t[0], t[1], t[2]);
}

// Tests the sign of the determinant of the 3x3 part. A zero determinant counts as right-handed, so
// MatrixGetScaling reports a flattened matrix with positive lengths.
bool MatrixIsRightHanded(const double* m) {
    double cross[3];
    VectorCross(cross, m, m + 4);
    return VectorDot(cross, m + 8) >= 0.0;
}

double* MatrixGetScaling(double* dst, const double* m) {
    // Negating three rows flips the determinant, so dividing by these signed lengths turns a
    // mirrored matrix into a proper rotation. Which axis was mirrored is not recovered: rows (-1,
    // 0, 0), (0, 1, 0), (0, 0, 1) give (-1, -1, -1), and the remaining rotation is a half turn
    // about X.
    double sign = MatrixIsRightHanded(m) ? 1.0 : -1.0;
    double x = RowLength(m, 0) * sign;
    double y = RowLength(m, 1) * sign;
    double z = RowLength(m, 2) * sign;
    dst[0] = x;
    dst[1] = y;
    dst[2] = z;
    return dst;
}

double* MatrixGetRotation(double* dst, const double* m) {
    double scaling[3];
    MatrixGetScaling(scaling, m);
    double rotation[16];
    MatrixCopyFull(rotation, m);
    for (int r = 0; r < 3; ++r) {
        // Normalised rows are what MatrixToEulerXYZ needs, since it reads m[2] as a sine. A zero
        // row has no direction and is left alone.
        if (scaling[r] != 0.0) {
            VectorScale(rotation + 4 * r, rotation + 4 * r, 1.0 / scaling[r]);
        }
    }
    return MatrixToEulerXYZ(dst, rotation);
}

double* MatrixSetTranslationRotation(double* m, const double* t, const double* r) {
    // Taken before the translation is written, because r may point into row 3 of m.
    double angles[3] = {r[0], r[1], r[2]};
    MatrixSetTranslation(m, t);
    return EulerXYZToMatrix(m, angles);
}

double* TransposeMatrix3x3(double* dst, const double* src) {
    double values[9];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            values[3 * c + r] = At(src, r, c);
        }
    }
    Store3x3(dst, values);
    return dst;
}

double* CopyMatrix3x3(double* dst, const double* src) {
    return CopyColumns3(dst, src, 3);
}

double* EulerXYZToMatrix(double* m, double x, double y, double z) {
    double cx;
    double sx = SinCosDegrees(x, cx);
    double cy;
    double sy = SinCosDegrees(y, cy);
    double cz;
    double sz = SinCosDegrees(z, cz);
    m[0] = cy * cz;
    m[1] = cy * sz;
    // Only y enters this element, which is how MatrixToEulerXYZ finds y again: 30 degrees stores
    // -0.5.
    m[2] = -sy;
    m[4] = sx * sy * cz - cx * sz;
    m[5] = sx * sy * sz + cx * cz;
    m[6] = sx * cy;
    m[8] = cx * sy * cz + sx * sz;
    m[9] = cx * sy * sz - sx * cz;
    m[10] = cx * cy;
    return m;
}

double* EulerXYZToMatrix(double* m, const double* angles) {
    return EulerXYZToMatrix(m, angles[0], angles[1], angles[2]);
}

double* MatrixToEulerXYZ(double* dst, const double* m) {
    double x;
    double y;
    double z;
    if (m[2] >= XyzPoleThreshold) {
        // With y at -90, m[8] and m[9] reduce to -cos(x + z) and -sin(x + z). Only the sum can be
        // recovered, and x receives it.
        x = Atan2Degrees(-m[9], -m[8]);
        y = -90.0;
        z = 0.0;
    } else if (m[2] <= -XyzPoleThreshold) {
        // With y at 90, m[4] and m[5] reduce to sin(x - z) and cos(x - z). Angles (50, 90, 20)
        // therefore come back as (30, 90, 0), which is the same rotation.
        x = Atan2Degrees(m[4], m[5]);
        y = 90.0;
        z = 0.0;
    } else {
        // Both elements carry the factor cos y, which is positive here and cancels inside atan2.
        // The same holds for z below.
        x = Atan2Degrees(m[6], m[10]);
        y = -AsinDegrees(m[2]);
        z = Atan2Degrees(m[1], m[0]);
    }
    dst[0] = x;
    dst[1] = y;
    dst[2] = z;
    return dst;
}

// Code 0 writes the same nine values as EulerXYZToMatrix. Elements outside the 3x3 part are not
// touched.
double* EulerToMatrix(double* m, double a, double b, double c, int code) {
    code = ValidCode(code);
    const AxisOrder& order = AxisOrders[code / 2];
    bool repeated = (code & 1) != 0;
    // The formulas below hold for cyclic axis orders. Swapping two axes reverses the sense of
    // every turn, which negating the angles makes up for.
    if (order.oddParity) {
        a = -a;
        b = -b;
        c = -c;
    }
    double ci;
    double si = SinCosDegrees(a, ci);
    double cj;
    double sj = SinCosDegrees(b, cj);
    double ch;
    double sh = SinCosDegrees(c, ch);
    double cc = ci * ch;
    double cs = ci * sh;
    double sc = si * ch;
    double ss = si * sh;
    int i = order.i;
    int j = order.j;
    int k = order.k;
    // The column-vector form of the static-frame conversion, stored transposed for row vectors: the element
    // [r][c] of the column form goes to m[c][r].
    auto put = [m](int r, int c, double value) { m[4 * c + r] = value; };
    // Here the third turn is about axis i again, so element [i][i] depends on the middle angle
    // alone. In the other branch that role falls to the [k][i] element of the column form.
    if (repeated) {
        put(i, i, cj);
        put(i, j, sj * si);
        put(i, k, sj * ci);
        put(j, i, sj * sh);
        put(j, j, -cj * ss + cc);
        put(j, k, -cj * cs - sc);
        put(k, i, -sj * ch);
        put(k, j, cj * sc + cs);
        put(k, k, cj * cc - ss);
    } else {
        put(i, i, cj * ch);
        put(i, j, sj * sc - cs);
        put(i, k, sj * cc + ss);
        put(j, i, cj * sh);
        put(j, j, sj * ss + cc);
        put(j, k, sj * cs - sc);
        put(k, i, -sj);
        put(k, j, cj * si);
        put(k, k, cj * ci);
    }
    return m;
}

double* EulerToMatrix(double* m, const double* angles, int code) {
    return EulerToMatrix(m, angles[0], angles[1], angles[2], code);
}

double* MatrixToEuler(double* dst, const double* m, int code) {
    code = ValidCode(code);
    const AxisOrder& order = AxisOrders[code / 2];
    int i = order.i;
    int j = order.j;
    int k = order.k;
    double a;
    double b;
    double c;
    if ((code & 1) == 0) {
        // This is |cos b|, as both elements share that factor, so b comes out between -90 and 90
        // degrees.
        double cy = std::sqrt(At(m, i, i) * At(m, i, i) + At(m, i, j) * At(m, i, j));
        // This limit is much tighter than the one in MatrixToEulerXYZ. A y of 89.95 degrees with
        // code 0 is still resolved here, while MatrixToEulerXYZ returns 90.
        if (cy > EulerSingularThreshold) {
            a = std::atan2(At(m, j, k), At(m, k, k));
            b = std::atan2(-At(m, i, k), cy);
            c = std::atan2(At(m, i, j), At(m, i, i));
        } else {
            // The first and third axes coincide here, so c is set to 0 and a carries the combined
            // turn.
            a = std::atan2(-At(m, k, j), At(m, j, j));
            b = std::atan2(-At(m, i, k), cy);
            c = 0.0;
        }
    } else {
        // This is |sin b|, so b lies between 0 and 180 degrees before the parity flip. With code
        // 1, angles (10, -30, 20) come back as (-170, 30, -160), which is the same rotation.
        double sy = std::sqrt(At(m, j, i) * At(m, j, i) + At(m, k, i) * At(m, k, i));
        if (sy > EulerSingularThreshold) {
            a = std::atan2(At(m, j, i), At(m, k, i));
            b = std::atan2(sy, At(m, i, i));
            c = std::atan2(At(m, i, j), -At(m, i, k));
        } else {
            a = std::atan2(-At(m, k, j), At(m, j, j));
            b = std::atan2(sy, At(m, i, i));
            c = 0.0;
        }
    }
    // Mirrors the negation in EulerToMatrix; both must stay in step for the angles to survive a
    // round trip.
    if (order.oddParity) {
        a = -a;
        b = -b;
        c = -c;
    }
    dst[0] = a * RadiansToDegrees;
    dst[1] = b * RadiansToDegrees;
    dst[2] = c * RadiansToDegrees;
    return dst;
}

double* QuaternionToMatrix(double* m, const double* q) {
    double x = q[0];
    double y = q[1];
    double z = q[2];
    double w = q[3];
    double n = x * x + y * y + z * z + w * w;
    // Dividing by the squared length normalises without a square root. For (0, 0, 2, 2), n is 8
    // and s is 0.25, giving m[0] = 0 and m[1] = 1, a quarter turn from X to Y. With s = 0 the
    // formulas leave the identity.
    double s = n != 0.0 ? 2.0 / n : 0.0;
    m[0] = 1.0 - s * (y * y + z * z);
    m[1] = s * (x * y + w * z);
    m[2] = s * (x * z - w * y);
    m[4] = s * (x * y - w * z);
    m[5] = 1.0 - s * (x * x + z * z);
    m[6] = s * (y * z + w * x);
    m[8] = s * (x * z + w * y);
    m[9] = s * (y * z - w * x);
    m[10] = 1.0 - s * (x * x + y * y);
    return m;
}

double* MatrixToQuaternion(double* q, const double* m) {
    // Squares of w, x, y and z read off the diagonal. The largest one is taken first and the other three
    // follow from sums and differences of the off-diagonal pairs, so a rotation close to a half turn (w near
    // 0) keeps its full precision. The sign is chosen so that w >= 0.
    double ww = (m[0] + m[5] + m[10] + 1.0) * 0.25;
    double xx = (1.0 + m[0] - m[5] - m[10]) * 0.25;
    double yy = (1.0 - m[0] + m[5] - m[10]) * 0.25;
    double zz = (1.0 - m[0] - m[5] + m[10]) * 0.25;
    double x;
    double y;
    double z;
    double w;
    // The four squares add up to 1 whatever the diagonal holds, so the largest is at least 0.25
    // and the divisor below at least 0.5.
    if (ww >= xx && ww >= yy && ww >= zz) {
        w = std::sqrt(ww);
        // Each difference or sum is four times a product of two components: m[6] - m[9] is 4wx, so
        // multiplying by 1 / (4w) leaves x.
        double f = 0.25 / w;
        x = (m[6] - m[9]) * f;
        y = (m[8] - m[2]) * f;
        z = (m[1] - m[4]) * f;
    } else if (xx >= yy && xx >= zz) {
        x = std::sqrt(xx);
        double f = 0.25 / x;
        w = (m[6] - m[9]) * f;
        y = (m[1] + m[4]) * f;
        z = (m[8] + m[2]) * f;
    } else if (yy >= zz) {
        y = std::sqrt(yy);
        double f = 0.25 / y;
        w = (m[8] - m[2]) * f;
        x = (m[1] + m[4]) * f;
        z = (m[6] + m[9]) * f;
    } else {
        z = std::sqrt(zz);
        double f = 0.25 / z;
        w = (m[1] - m[4]) * f;
        x = (m[8] + m[2]) * f;
        y = (m[6] + m[9]) * f;
    }
    // A quaternion and its negative describe the same rotation, so flipping all four signs changes
    // only the representation.
    if (w < 0.0) {
        x = -x;
        y = -y;
        z = -z;
        w = -w;
    }
    q[0] = x;
    q[1] = y;
    q[2] = z;
    q[3] = w;
    return q;
}

NRotationMatrix::NRotationMatrix() {
    MatrixIdentity(values);
}

NRotationMatrix::NRotationMatrix(const NRotationVector& angles) {
    // The two calls together fill the array: this one writes row 3 and column 3, the next one the
    // nine rotation elements.
    MatrixClearTranslation(values);
    EulerXYZToMatrix(values, angles);
}

}  // namespace zyn
