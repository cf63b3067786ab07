// Rotation and kinematics routines written on the matrix and quaternion kits.
#include "foundation/kinematics.h"

#include "foundation/matrix.h"
#include "foundation/quaternion.h"
#include "foundation/vector3.h"

#include <algorithm>
#include <cmath>

namespace zyn {

namespace {

// Builds rotations and transforms from vectors, points and matrices, and uses them to fit frames,
// blend, turn segments and move joint chains. Most of the rotation work runs through
// QuaternionFromVectors: its unnormalised result goes to QuaternionToMatrix, which fills a 3x3
// part whose rows are the axes. The routines share no state, so they can be called in any order.
// Several copy their inputs to locals before writing, so that a result may overwrite its source.
// Rectangle fitting and polygon triangulation at the end are plain arithmetic, independent of the
// rest.
constexpr double HalfDegreesToRadians = 0.008726646259971648;
constexpr double OneThird = 0.3333333333333333;
// Largest difference at which RotationFromDirections still treats two unit directions as equal or
// opposite.
constexpr double DirectionTolerance = 0.001;

// Scales v to unit length in place; a zero vector stays zero.
double* NormalizeOrZero(double* v) {
    double length = VectorLength(v);
    if (length != 0.0) {
        VectorScale(v, v, 1.0 / length);
    }
    return v;
}

// Rows are four doubles apart, but only the first three are written, so the fourth column keeps
// its values.
void SetRow(double* m, int row, const double* v) {
    VectorCopy(m + 4 * row, v);
}

// Sets the three axis rows of m to x, y and z.
void SetAxes(double* m, const double* x, const double* y, const double* z) {
    SetRow(m, 0, x);
    SetRow(m, 1, y);
    SetRow(m, 2, z);
}

// Unlike MatrixIdentity, this leaves row 3 and the fourth column alone, so a translation already
// in m survives.
void SetIdentityAxes(double* m) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            m[4 * r + c] = r == c ? 1.0 : 0.0;
        }
    }
}

} // namespace

// The cross product has length |a| |b| sin and w is |a| |b| (1 + cos), so their ratio is the
// tangent of half the angle and no trigonometry is needed. For a = (1, 0, 0) and b = (0, 1, 0) the
// result is (0, 0, 1, 1), a quarter turn about Z. Exactly opposite vectors give four zeros, which
// hold no axis.
double* QuaternionFromVectors(double* q, const double* a, const double* b) {
    double cross[3];
    VectorCross(cross, a, b);
    double w = VectorLength(a) * VectorLength(b) + VectorDot(a, b);
    return QuaternionSet(q, cross[0], cross[1], cross[2], w);
}

double* QuaternionFromVectorsF(double* q, const float* a, const float* b) {
    double da[3] = {a[0], a[1], a[2]};
    double db[3] = {b[0], b[1], b[2]};
    double cross[3];
    VectorCross(cross, da, db);
    float lengthA = static_cast<float>(VectorLength(da));
    float lengthB = static_cast<float>(VectorLength(db));
    float lengths = lengthA * lengthB;
    return QuaternionSet(q, cross[0], cross[1], cross[2], lengths + VectorDot(da, db));
}

double* QuaternionFromUnitVectorsF(double* q, const float* a, const float* b) {
    double da[3] = {a[0], a[1], a[2]};
    double db[3] = {b[0], b[1], b[2]};
    double cross[3];
    VectorCross(cross, da, db);
    return QuaternionSet(q, cross[0], cross[1], cross[2], VectorDot(da, db) + 1.0);
}

// The rotation at corner p0 that turns the edge to p1 onto the edge to p2.
double* QuaternionFromTriangle(double* q, const double* p0, const double* p1, const double* p2) {
    double e1[3];
    double e2[3];
    VectorSubtract(e1, p1, p0);
    VectorSubtract(e2, p2, p0);
    return QuaternionFromVectors(q, e1, e2);
}

// This is the unit-vector form with a = (1, 0, 0) multiplied out; v = (-1, 0, 0) gives all zeros.
double* QuaternionFromXAxis(double* q, const double* v) {
    return QuaternionSet(q, 0.0, -v[2], v[1], 1.0 + v[0]);
}

// The axis must have unit length for the quaternion to have it; the angle is in radians, unlike
// the degrees of QuaternionClampAngle.
double* QuaternionFromAxisAngle(double* q, const double* axis, double radians) {
    double h = std::sin(radians / 2.0);
    return QuaternionSet(q, axis[0] * h, axis[1] * h, axis[2] * h, std::cos(radians / 2.0));
}

// The projection of v on the axis serves as the sine of the half angle, so it must lie within -1
// to 1 or the root is not a number.
double* QuaternionFromAxisProjection(double* q, const double* axis, const double* v) {
    double s = VectorDot(axis, v);
    return QuaternionSet(q, axis[0] * s, axis[1] * s, axis[2] * s, std::sqrt(1.0 - s * s));
}

double* QuaternionClampAngle(double* q, double maximumDegrees) {
    double n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    double f = std::cos(maximumDegrees * HalfDegreesToRadians);
    // Dividing by n lets q have any length. Passing this test means w * w is below n, so the
    // division further down cannot be by zero.
    if (n == 0.0 || !(q[3] * q[3] / n < f * f)) {
        return q;
    }
    // Scales the vector part to length sqrt(1 - f * f), which with w = f or -f gives a unit
    // quaternion. With a maximum of 90 degrees, (0.8, 0, 0, 0.6) has 0.36 < 0.5, e is about 0.884
    // and the result about (0.707, 0, 0, 0.707). A q within the limit is returned as it came, not
    // normalised.
    double e = std::sqrt((1.0 - f * f) / (n - q[3] * q[3]));
    return QuaternionSet(q, q[0] * e, q[1] * e, q[2] * e, q[3] > 0.0 ? f : -f);
}

void MatrixDecompose(double* t, double* r, double* s, const double* m) {
    // Lengths and translation are read before r is written, because r may be m itself.
    double lengths[3] = {VectorLength(m), VectorLength(m + 4), VectorLength(m + 8)};
    double translation[3] = {m[12], m[13], m[14]};
    MatrixNormalizeAxes(r, m);
    VectorCopy(s, lengths);
    VectorCopy(t, translation);
}

void MatrixDecomposeSigned(double* t, double* r, double* s, const double* m) {
    // Must be read before the split, which replaces the axes when r is m.
    bool leftHanded = MatrixIsLeftHanded(m);
    MatrixDecompose(t, r, s, m);
    if (leftHanded) {
        VectorNegate(s, s);
    }
}

// The sign of (X x Y) . Z decides: axes X, Y, -Z give -1 and count as left-handed, while flat axes
// give 0 and do not.
bool MatrixIsLeftHanded(const double* m) {
    double cross[3];
    VectorCross(cross, m, m + 4);
    return VectorDot(cross, m + 8) < 0.0;
}

double* MatrixCompose(double* m, const double* t, const double* r, const double* s) {
    // Copied first because t may point into m.
    double translation[3] = {t[0], t[1], t[2]};
    MatrixScaleAxes(m, r, s);
    return MatrixSetTranslation(m, translation);
}

double* MatrixNormalizeAxes(double* d, const double* m) {
    for (int r = 0; r < 3; ++r) {
        double row[3] = {m[4 * r], m[4 * r + 1], m[4 * r + 2]};
        SetRow(d, r, NormalizeOrZero(row));
    }
    return d;
}

double* MatrixSetAxesKeepLengths(double* m, const double* a) {
    for (int r = 0; r < 3; ++r) {
        // The old length has to be read before the row is overwritten. The rows of a should be
        // unit vectors, or their own lengths multiply in.
        double length = VectorLength(m + 4 * r);
        VectorScale(m + 4 * r, a + 4 * r, length);
    }
    return m;
}

// Row 2 is never read, so a left-handed frame comes out right-handed. Parallel rows 0 and 1 leave
// Y and Z zero.
double* OrthonormalizeFrame(double* m) {
    double x[3] = {m[0], m[1], m[2]};
    NormalizeOrZero(x);
    double z[3];
    NormalizeOrZero(VectorCross(z, x, m + 4));
    double y[3];
    VectorCross(y, z, x);
    SetAxes(m, x, y, z);
    return m;
}

double MatrixFromDirection(double* m, const double* direction, const double* up) {
    double length = VectorLength(direction);
    if (length > 0.0) {
        double x[3];
        VectorScale(x, direction, 1.0 / length);
        double y[3];
        // A zero cross product means that up is zero or parallel to the direction; control then
        // falls through to the identity, still returning the length.
        VectorCross(y, up, x);
        double yLength = VectorLength(y);
        if (yLength > 0.0) {
            VectorScale(y, y, 1.0 / yLength);
            double z[3];
            VectorCross(z, x, y);
            SetAxes(m, x, y, z);
            return length;
        }
    }
    MatrixIdentity(m);
    return length;
}

double* TriangleFrame(double* m, double& normalLength, double& sine, const double* p0, const double* p1,
                      const double* p2) {
    double centroid[3];
    VectorAdd(centroid, p0, p1);
    VectorAdd(centroid, centroid, p2);
    VectorScale(centroid, centroid, OneThird);
    double e1[3];
    double e2[3];
    VectorSubtract(e1, p1, p0);
    VectorSubtract(e2, p2, p0);
    double n[3];
    VectorCross(n, e1, e2);
    double nl = VectorLength(n);
    if (nl > 0.0) {
        // The cross product's length is |e1| |e2| sin, so dividing by both edges leaves the sine.
        // Corners (0, 0, 0), (2, 0, 0), (0, 2, 0) give a normal length of 4 and a sine of 4 / 2 /
        // 2 = 1.
        sine = nl / VectorLength(e1) / VectorLength(e2);
        double x[3];
        VectorScale(x, n, 1.0 / nl);
        double sum[3];
        // The sum of the edges points from p0 to the middle of the opposite side, and Y ends up
        // along it.
        VectorAdd(sum, e1, e2);
        double z[3];
        NormalizeOrZero(VectorCross(z, x, sum));
        double y[3];
        VectorCross(y, z, x);
        SetAxes(m, x, y, z);
    } else {
        sine = 0.0;
        SetIdentityAxes(m);
    }
    normalLength = nl;
    return MatrixSetTranslation(m, centroid);
}

double* LookAtMatrix(double* m, const double* eye, const double* target, double rollDegrees,
                     const double* up) {
    double d[3];
    VectorSubtract(d, target, eye);
    NormalizeOrZero(d);
    double s[3];
    // When the view direction is parallel to up, this and the next cross product are zero, and so
    // are two axes of the basis.
    NormalizeOrZero(VectorCross(s, d, up));
    double u[3];
    VectorCross(u, s, d);
    double basis[16];
    MatrixIdentity(basis);
    SetAxes(basis, d, u, s);
    double roll[16];
    MatrixIdentity(roll);
    EulerXYZToMatrix(roll, rollDegrees, 0.0, 0.0);
    // The eye is saved before m is reset, since it may be row 3 of m.
    double position[3] = {eye[0], eye[1], eye[2]};
    MatrixIdentity(m);
    MatrixMultiplyRotation(m, basis, roll);
    return MatrixSetTranslation(m, position);
}

void MatrixToAxisAndRoll(double* tip, double& roll, double* origin, const double* m) {
    double angles[3];
    MatrixToEulerXYZ(angles, m);
    double position[3] = {m[12], m[13], m[14]};
    VectorAdd(tip, position, m);
    VectorCopy(origin, position);
    roll = angles[0];
}

double* ScalingInFrame(double* dst, const double* m, const double* s) {
    double scaled[16];
    MatrixIdentity(scaled);
    double diagonal[16];
    MatrixIdentity(diagonal);
    // Scaling the rows of the identity leaves s on the diagonal.
    MatrixScaleAxes(diagonal, diagonal, s);
    MatrixMultiply(scaled, diagonal, m);
    MatrixMultiplyInverse(scaled, m, scaled);
    return MatrixGetScaling(dst, scaled);
}

bool RotationFromDirections(const NZynVector4& p0, const NZynVector4& p1, const NZynVector4& p2,
                            NZynVector4& out) {
    double u[3];
    double v[3];
    NormalizeOrZero(VectorSubtract(u, p1, p0));
    NormalizeOrZero(VectorSubtract(v, p2, p0));
    double opposite[3];
    VectorNegate(opposite, v);
    // Near-equal and near-opposite directions are handled before the quaternion is built, because
    // for opposite ones its cross product and w both vanish.
    if (VectorsDiffer(u, v, DirectionTolerance) == 0) {
        out[0] = out[1] = out[2] = 0.0;
    } else if (VectorsDiffer(u, opposite, DirectionTolerance) == 0) {
        out[0] = 180.0;
        out[1] = out[2] = 0.0;
    } else {
        double q[4];
        QuaternionFromVectors(q, u, v);
        double rotation[16];
        MatrixIdentity(rotation);
        QuaternionToMatrix(rotation, q);
        MatrixToEulerXYZ(out, rotation);
    }
    return true;
}

double* VectorLerp(double* dst, const double* a, const double* b, double t) {
    // Values of t outside 0 to 1 give an exact end point, never an extrapolation.
    if (t <= 0.0) {
        return VectorCopy(dst, a);
    }
    if (t >= 1.0) {
        return VectorCopy(dst, b);
    }
    // All three results are computed before dst is written, so dst may be a or b.
    double x = (1.0 - t) * a[0] + t * b[0];
    double y = (1.0 - t) * a[1] + t * b[1];
    double z = (1.0 - t) * a[2] + t * b[2];
    dst[0] = x;
    dst[1] = y;
    dst[2] = z;
    return dst;
}

double* RotationLerp(double* d, const double* a, const double* b, double t) {
    if (t <= 0.0) {
        return CopyMatrix3x3(d, a);
    }
    if (t >= 1.0) {
        return CopyMatrix3x3(d, b);
    }
    double qa[4];
    double qb[4];
    QuaternionScale(qa, MatrixToQuaternion(qa, a), 1.0 - t);
    QuaternionScale(qb, MatrixToQuaternion(qb, b), t);
    // A quaternion and its negative are the same rotation; flipping one when the dot product is
    // negative makes the blend take the shorter arc. Both weights are positive here, so scaling
    // has not changed that sign.
    if (qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3] < 0.0) {
        QuaternionScale(qa, qa, -1.0);
    }
    double q[4] = {qa[0] + qb[0], qa[1] + qb[1], qa[2] + qb[2], qa[3] + qb[3]};
    return QuaternionToMatrix(d, q);
}

double TriangleAngle(double a, double b, double c) {
    // Capping a at b + c treats an unreachable triangle as stretched flat: sides 10, 3, 4 give g =
    // 7, k = -1 and an angle of pi. Clamping k covers the other end, where a is too short. Both b
    // and c must be nonzero.
    double g = std::min(a, b + c);
    double k = (b * b + c * c - g * g) / (2.0 * c) / b;
    return std::acos(std::clamp(k, -1.0, 1.0));
}

double* RotationToHeightPlane(double* m, const double* p, const double* t, double h) {
    double q[3];
    VectorSubtract(q, t, p);
    double lengthSquared = VectorLengthSquared(q);
    if (!(lengthSquared > 0.0)) {
        SetIdentityAxes(m);
        return m;
    }
    double k = p[1] - h;
    double heading[3] = {q[0], 0.0, q[2]};
    // A vertical segment has no heading, so X is used.
    if (VectorLength(heading) == 0.0) {
        heading[0] = 1.0;
    } else {
        NormalizeOrZero(heading);
    }
    double l[3] = {0.0, h - p[1], 0.0};
    // l keeps the segment's length while dropping to the plane. For p = (0, 3, 0), t = (3, -1, 0)
    // and h = 0, the squared length is 25 and k = 3, so o = 4 and l = (4, -3, 0). A segment too
    // short to reach the plane is aimed straight at it instead.
    if (lengthSquared > k * k) {
        double o = std::sqrt(lengthSquared - k * k);
        l[0] = o * heading[0];
        l[2] = o * heading[2];
    }
    double rotation[4];
    QuaternionFromVectors(rotation, q, l);
    return QuaternionToMatrix(m, rotation);
}

void ChainSolveCCD(NZynVector4* points, int n, double reach, const NZynVector4& target, int iterations) {
    if (iterations <= 0 || n < 2 || !(reach > 0.0)) {
        return;
    }
    double f0 = 1.0 / (reach * reach);
    for (int iteration = 0; iteration < iterations; ++iteration) {
        // Runs from the joint next to the end back to the root. The end is read afresh for each
        // joint, since the previous turn moved it.
        for (int j = n - 2; j >= 0; --j) {
            double e[3];
            double g[3];
            VectorSubtract(e, points[n - 1], points[j]);
            VectorSubtract(g, target, points[j]);
            double q[4];
            QuaternionFromVectors(q, e, g);
            // Only the vector part shrinks, so the turn is damped for joints near the end of the
            // chain. At half the reach the factor is 0.25, and a 90 degree turn becomes about 28
            // degrees. Beyond the reach the factor exceeds 1 and the joint overshoots.
            VectorScale(q, q, VectorLengthSquared(e) * f0);
            double rotation[16];
            MatrixIdentity(rotation);
            QuaternionToMatrix(rotation, q);
            // Turning all later points rigidly about joint j keeps the segment lengths, and point
            // 0 never moves.
            for (int k = j + 1; k < n; ++k) {
                double offset[3];
                VectorSubtract(offset, points[k], points[j]);
                RotateVectorByMatrix(offset, rotation, offset);
                VectorAdd(points[k], points[j], offset);
            }
        }
    }
}

void FitRectangle(double width, double height, double x, double y, double areaWidth, double areaHeight,
                  bool centre, bool fit, bool keepAspect, bool cover, double& outX, double& outY,
                  double& outWidth, double& outHeight) {
    double w = width;
    double h = height;
    if (fit && !keepAspect) {
        w = areaWidth;
        h = areaHeight;
    } else if (fit) {
        double ratio = width / height;
        double areaRatio = areaWidth / areaHeight;
        // Without cover the tighter side sets the scale, with cover the looser one. A 200 x 100
        // rectangle in a 100 x 100 area becomes 100 x 50, or stays 200 x 100 with cover and
        // overhangs by 50 on each side when centred. Both heights and the width must be nonzero.
        double u = ((!cover && ratio > areaRatio) || (cover && ratio < areaRatio)) ? areaWidth / width
                                                                                   : areaHeight / height;
        w = width * u;
        h = height * u;
    }
    outWidth = w;
    outHeight = h;
    if (centre) {
        outX = x + (areaWidth - w) * 0.5;
        outY = y + (areaHeight - h) * 0.5;
    } else {
        outX = x;
        outY = y;
    }
}

int TriangulatePolygon(int* out, int n) {
    if (n < 3) {
        return 0;
    }
    int count = 0;
    auto write = [out, &count](int i0, int i1, int i2) {
        out[count++] = i0;
        out[count++] = i1;
        out[count++] = i2;
    };
    write(0, 1, 2);
    int a = 2;
    int b = 0;
    int lo = 3;
    int hi = n - 1;
    while (lo <= hi) {
        write(a, lo, b);
        // For even n the last pass has lo equal to hi, and a second triangle would repeat a
        // corner. With n = 6 the output is 0 1 2, 2 3 0, 0 3 5, 3 4 5, stopping here at 12
        // indices; odd n ends through the loop condition.
        if (count == 3LL * n - 6) {
            break;
        }
        write(b, lo, hi);
        a = lo;
        b = hi;
        ++lo;
        --hi;
    }
    return count;
}

}  // namespace zyn
