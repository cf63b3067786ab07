// Tests of the rotation and kinematics routines.
#include "foundation/kinematics.h"

#include "foundation/matrix.h"
#include "foundation/quaternion.h"
#include "foundation/vector3.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

using namespace zyn;

namespace {

using zyntest::ExpectPoint;
using zyntest::Identity;
using zyntest::Matrix;
using zyntest::Pi;

// Checks rotation, frame, interpolation and geometry routines against values worked out by hand,
// or by turning a vector and seeing where it lands. Matrices are sixteen doubles in rows of four:
// rows 0 to 2 hold the images of the x, y and z axes, and entries 12 to 14 hold the translation.
// The Euler routines are given degrees, while axis-angle quaternions take radians. Several tests
// put a marker in an output first, to show whether a routine overwrites that cell or leaves it.
// Within a test, matrices and quaternions are often reused, so the order of the steps matters.
Matrix FromQuaternion(const double* q) {
    Matrix m = Identity();
    QuaternionToMatrix(m.data(), q);
    return m;
}

// Compares only the first three entries of the row; the fourth column needs its own check. Row 3
// is the translation.
void ExpectRow(const Matrix& m, int row, double x, double y, double z, double tolerance = 1e-12) {
    ExpectPoint(m.data() + 4 * row, x, y, z, tolerance);
}

TEST(QuaternionFromVectorsTest, TurnsTheFirstVectorOntoTheSecond) {
    // The fixed seed repeats the same vectors from run to run, so a failure can be reproduced.
    std::mt19937 random(41);
    std::uniform_real_distribution<double> component(-5, 5);
    for (int i = 0; i < 200; ++i) {
        double a[3] = {component(random), component(random), component(random)};
        double b[3] = {component(random), component(random), component(random)};
        double q[4];
        QuaternionFromVectors(q, a, b);
        Matrix m = FromQuaternion(q);
        double turned[3];
        RotateVectorByMatrix(turned, m.data(), a);
        // A rotation keeps the length of a, so the result is stretched by |b| / |a| before it is
        // compared with b itself.
        VectorScale(turned, turned, VectorLength(b) / VectorLength(a));
        ExpectPoint(turned, b[0], b[1], b[2], 1e-9);

        const float af[3] = {static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(a[2])};
        const float bf[3] = {static_cast<float>(b[0]), static_cast<float>(b[1]), static_cast<float>(b[2])};
        double qf[4];
        QuaternionFromVectorsF(qf, af, bf);
        for (int k = 0; k < 4; ++k) {
            // The quaternion is not normalised and its components grow with the input lengths, so
            // the tolerance grows with them. It is loose because the inputs were rounded to float.
            EXPECT_NEAR(qf[k], q[k], 1e-4 * (1 + std::fabs(q[k])));
        }
    }

    const double x[3] = {1, 0, 0};
    const double minusX[3] = {-1, 0, 0};
    double q[4];
    // For equal unit vectors the cross product is zero and w is 1 + 1 = 2, so callers can't expect
    // a unit quaternion.
    QuaternionFromVectors(q, x, x);
    ExpectPoint(q, 0, 0, 0);
    EXPECT_EQ(q[3], 2);
    // Opposite vectors leave the turning axis undefined: the cross product is zero and w is 1 - 1
    // = 0. The result is the zero quaternion, which the matrix conversion must accept without
    // dividing by its length; row 0 then stays the x axis.
    QuaternionFromVectors(q, x, minusX);
    EXPECT_EQ(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 0);
    Matrix identity = FromQuaternion(q);
    ExpectRow(identity, 0, 1, 0, 0);

    const float xf[3] = {1, 0, 0};
    const float yf[3] = {0, 1, 0};
    QuaternionFromUnitVectorsF(q, xf, yf);
    ExpectPoint(q, 0, 0, 1);
    EXPECT_EQ(q[3], 1);

    const double p0[3] = {1, 1, 1};
    const double p1[3] = {2, 1, 1};
    const double p2[3] = {1, 2, 1};
    // The edges from p0 are (1, 0, 0) and (0, 1, 0), so the result matches the x to y turn above:
    // cross product (0, 0, 1) and w = 1 + 0.
    QuaternionFromTriangle(q, p0, p1, p2);
    ExpectPoint(q, 0, 0, 1);
    EXPECT_EQ(q[3], 1);
}

TEST(QuaternionFromVectorsTest, AxisForms) {
    const double v[3] = {0.6, 0.8, 0};
    double q[4];
    // The cross product of x and v is (0, 0, 0.8) and w is 1 + 0.6. Row 0 of the matrix, the image
    // of x, must then be v.
    QuaternionFromXAxis(q, v);
    ExpectPoint(q, 0, 0, 0.8);
    EXPECT_DOUBLE_EQ(q[3], 1.6);
    Matrix m = FromQuaternion(q);
    ExpectRow(m, 0, 0.6, 0.8, 0);

    const double z[3] = {0, 0, 1};
    QuaternionFromAxisAngle(q, z, Pi / 2);
    Matrix euler = Identity();
    EulerXYZToMatrix(euler.data(), 0, 0, 90);
    m = FromQuaternion(q);
    // Entries 0 to 10 take in the whole 3x3 rotation and stop short of the translation.
    for (int i = 0; i < 11; ++i) {
        EXPECT_NEAR(m[i], euler[i], 1e-15);
    }

    const double x[3] = {1, 0, 0};
    // 0.6 is the part of v along x, and 0.8 is the w that gives unit length: 0.36 + 0.64 = 1.
    QuaternionFromAxisProjection(q, x, v);
    ExpectPoint(q, 0.6, 0, 0);
    EXPECT_DOUBLE_EQ(q[3], 0.8);
}

TEST(QuaternionFromVectorsTest, ClampAngleLimitsTheTurn) {
    const double x[3] = {1, 0, 0};
    double q[4];
    QuaternionFromAxisAngle(q, x, Pi / 2);
    QuaternionScale(q, q, 3); // the length plays no part
    QuaternionClampAngle(q, 30);
    double expected[4];
    QuaternionFromAxisAngle(expected, x, Pi / 6);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(q[k], expected[k], 1e-12);
    }

    // A 90 degree turn is under the 120 degree limit, so the components must come back exactly as
    // they were, hence the exact comparison.
    QuaternionFromAxisAngle(q, x, Pi / 2);
    double before[4] = {q[0], q[1], q[2], q[3]};
    QuaternionClampAngle(q, 120);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(q[k], before[k]);
    }
    // The negative hemisphere keeps its sign.
    QuaternionFromAxisAngle(q, x, Pi / 2);
    QuaternionScale(q, q, -1);
    QuaternionClampAngle(q, 30);
    // The clamped half angle is 15 degrees, or Pi / 12, and w stays negative.
    EXPECT_NEAR(q[3], -std::cos(Pi / 12), 1e-12);
    // A zero quaternion has no angle to limit and must stay zero instead of turning into NaN
    // through a division by its length.
    double zero[4] = {0, 0, 0, 0};
    QuaternionClampAngle(zero, 10);
    EXPECT_EQ(zero[3], 0);
}

TEST(TransformRoutineTest, DecomposeAndCompose) {
    Matrix m = Identity();
    EulerXYZToMatrix(m.data(), 10, 20, 30);
    const double s[3] = {2, 3, 4};
    // Scaling multiplies each row by its own factor, so the row lengths become 2, 3 and 4 and
    // decomposition can read them back.
    MatrixScaleAxes(m.data(), m.data(), s);
    MatrixSetTranslation(m.data(), 5, 6, 7);

    double t[3];
    double lengths[3];
    Matrix r = Identity();
    MatrixDecompose(t, r.data(), lengths, m.data());
    ExpectPoint(t, 5, 6, 7);
    ExpectPoint(lengths, 2, 3, 4);
    Matrix pure = Identity();
    EulerXYZToMatrix(pure.data(), 10, 20, 30);
    for (int i = 0; i < 11; ++i) {
        EXPECT_NEAR(r[i], pure[i], 1e-12);
    }
    Matrix rebuilt = Identity();
    MatrixCompose(rebuilt.data(), t, r.data(), lengths);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(rebuilt[i], m[i], 1e-12);
    }

    EXPECT_FALSE(MatrixIsLeftHanded(m.data()));
    // Negating one axis row mirrors the frame and flips its handedness.
    VectorNegate(m.data() + 8, m.data() + 8);
    EXPECT_TRUE(MatrixIsLeftHanded(m.data()));
    // The signed form reports the mirroring by negating all three lengths, whose product is then
    // negative. The plain form below returns positive lengths for the same matrix.
    MatrixDecomposeSigned(t, r.data(), lengths, m.data());
    ExpectPoint(lengths, -2, -3, -4);
    MatrixDecompose(t, r.data(), lengths, m.data());
    ExpectPoint(lengths, 2, 3, 4);
}

TEST(TransformRoutineTest, AxisNormalisationAndOrthonormalisation) {
    Matrix m = Identity();
    m[0] = 3;
    m[1] = 4;
    // Row 1 becomes a zero vector. It has no direction, so the normalised row is expected to stay
    // zero.
    m[5] = 0;
    m[12] = 9;
    Matrix d = Identity();
    // The differing translations, 9 in the source and 1 in the destination, show that normalising
    // leaves the destination's translation alone.
    d[12] = 1;
    MatrixNormalizeAxes(d.data(), m.data());
    ExpectRow(d, 0, 0.6, 0.8, 0);
    ExpectRow(d, 1, 0, 0, 0);
    EXPECT_EQ(d[12], 1);

    Matrix lengths = Identity();
    const double s[3] = {2, 3, 4};
    MatrixScaleAxes(lengths.data(), lengths.data(), s);
    Matrix axes = Identity();
    EulerXYZToMatrix(axes.data(), 0, 0, 90);
    // Directions come from the second matrix and lengths from the first: x turns to y with length
    // 2, and y turns to -x with length 3.
    MatrixSetAxesKeepLengths(lengths.data(), axes.data());
    ExpectRow(lengths, 0, 0, 2, 0);
    ExpectRow(lengths, 1, -3, 0, 0);
    ExpectRow(lengths, 2, 0, 0, 4);

    Matrix sheared = Identity();
    sheared[0] = 2;
    sheared[4] = 1;
    sheared[5] = 1;
    sheared[10] = 7;
    // Row 0 keeps its direction and is cut to unit length. Row 1 loses its part along row 0, so
    // (1, 1, 0) becomes (0, 1, 0).
    OrthonormalizeFrame(sheared.data());
    ExpectRow(sheared, 0, 1, 0, 0);
    ExpectRow(sheared, 1, 0, 1, 0);
    ExpectRow(sheared, 2, 0, 0, 1);
}

TEST(TransformRoutineTest, FramesFromDirections) {
    const double up[3] = {0, 1, 0};
    const double along[3] = {0, 3, 0};
    Matrix m = Identity();
    m[12] = 5;
    // A direction parallel to up gives no sideways axis, so the whole matrix is reset to identity,
    // including the translation of 5. The length is still returned.
    EXPECT_EQ(MatrixFromDirection(m.data(), along, up), 3);
    EXPECT_EQ(m, Identity());

    const double direction[3] = {0, 0, 2};
    m[13] = 8;
    // Row 0 is the unit direction, row 1 is up crossed with row 0, and row 2 is row 0 crossed with
    // row 1. Here the translation is kept, unlike in the parallel case.
    EXPECT_EQ(MatrixFromDirection(m.data(), direction, up), 2);
    ExpectRow(m, 0, 0, 0, 1);
    ExpectRow(m, 1, 1, 0, 0);
    ExpectRow(m, 2, 0, 1, 0);
    EXPECT_EQ(m[13], 8);

    const double p0[3] = {0, 0, 0};
    const double p1[3] = {1, 0, 0};
    const double p2[3] = {2, 0, 0};
    double normalLength = -1;
    double sine = -1;
    m = Identity();
    m[0] = 9;
    // Collinear corners have no normal, so the axes fall back to identity, replacing the 9. The
    // origin is still the centroid: (0 + 1 + 2) / 3 = 1.
    TriangleFrame(m.data(), normalLength, sine, p0, p1, p2);
    EXPECT_EQ(normalLength, 0);
    EXPECT_EQ(sine, 0);
    ExpectRow(m, 0, 1, 0, 0);
    ExpectRow(m, 3, 1, 0, 0);

    const double q2[3] = {0, 2, 0};
    // The edges (1, 0, 0) and (0, 2, 0) have the cross product (0, 0, 2): length 2, and sine 2 /
    // (1 * 2) = 1. Row 0 is the unit normal, and row 2 is perpendicular to the line from p0 to the
    // centroid.
    TriangleFrame(m.data(), normalLength, sine, p0, p1, q2);
    EXPECT_DOUBLE_EQ(normalLength, 2);
    EXPECT_DOUBLE_EQ(sine, 1);
    ExpectRow(m, 0, 0, 0, 1);
    ExpectRow(m, 2, -std::sqrt(0.8), std::sqrt(0.2), 0, 1e-12);
    ExpectRow(m, 3, 1.0 / 3, 2.0 / 3, 0, 1e-15);
}

TEST(TransformRoutineTest, LookAtAndAxisAndRoll) {
    const double eye[3] = {1, 2, 3};
    const double target[3] = {1, 2, 10};
    const double up[3] = {0, 1, 0};
    // Starting from zeros shows that the routine writes the fourth column and the final 1 itself.
    Matrix m{};
    LookAtMatrix(m.data(), eye, target, 0, up);
    ExpectRow(m, 0, 0, 0, 1);
    ExpectRow(m, 1, 0, 1, 0);
    ExpectRow(m, 2, -1, 0, 0);
    ExpectRow(m, 3, 1, 2, 3);
    EXPECT_EQ(m[3] + m[7] + m[11], 0);
    EXPECT_EQ(m[15], 1);
    // The roll turns rows 1 and 2 about the viewing axis: row 1 moves to the old row 2, and row 2
    // to minus the old row 1.
    LookAtMatrix(m.data(), eye, target, 90, up);
    ExpectRow(m, 1, -1, 0, 0);
    ExpectRow(m, 2, 0, -1, 0);

    double tip[3];
    double origin[3];
    double roll = 0;
    // The tip is the origin plus row 0, (1, 2, 3) + (0, 0, 1), and the roll is the first XYZ Euler
    // angle.
    MatrixToAxisAndRoll(tip, roll, origin, m.data());
    ExpectPoint(origin, 1, 2, 3);
    ExpectPoint(tip, 1, 2, 4);
    double angles[3];
    EXPECT_EQ(roll, MatrixToEulerXYZ(angles, m.data())[0]);

    Matrix turn = Identity();
    EulerXYZToMatrix(turn.data(), 0, 0, 90);
    const double s[3] = {2, 1, 1};
    double scaling[3];
    // The frame's own x axis points along the outer y, so its factor of 2 shows up in the y slot.
    ExpectPoint(ScalingInFrame(scaling, turn.data(), s), 1, 2, 1);
}

TEST(TransformRoutineTest, RotationFromDirections) {
    const NZynVector4 p0(1, 1, 1, 7);
    NZynVector4 out(9, 9, 9, 42);
    // The directions are p1 - p0 = (1, 0, 0) and p2 - p0 = (0, 2, 0), a quarter turn about z. The
    // fourth component of out must survive.
    EXPECT_TRUE(RotationFromDirections(p0, NZynVector4(2, 1, 1, 0), NZynVector4(1, 3, 1, 0), out));
    ExpectPoint(out, 0, 0, 90);
    EXPECT_EQ(out[3], 42);
    RotationFromDirections(p0, NZynVector4(2, 1, 1, 0), NZynVector4(-5, 1, 1, 0), out);
    ExpectPoint(out, 180, 0, 0);
    // The second direction is (8, 0.0001, 0), about 0.0007 degrees off the first, and is expected
    // to count as no turn.
    RotationFromDirections(p0, NZynVector4(2, 1, 1, 0), NZynVector4(9, 1.0001, 1, 0), out);
    ExpectPoint(out, 0, 0, 0);
    // The angles turn the first direction onto the second.
    RotationFromDirections(p0, NZynVector4(2, 2, 1, 0), NZynVector4(1, 1, 3, 0), out);
    Matrix m = Identity();
    EulerXYZToMatrix(m.data(), out);
    const double u[3] = {std::sqrt(0.5), std::sqrt(0.5), 0};
    double turned[3];
    ExpectPoint(RotateVectorByMatrix(turned, m.data(), u), 0, 0, 1, 1e-12);
}

TEST(InterpolationTest, VectorAndRotationLerp) {
    const double a[3] = {0, 0, 0};
    const double b[3] = {2, 4, 6};
    double d[3];
    ExpectPoint(VectorLerp(d, a, b, 0.25), 0.5, 1, 1.5);
    // Factors outside 0 to 1 are clamped to the end points and do not extrapolate.
    ExpectPoint(VectorLerp(d, a, b, -1), 0, 0, 0);
    ExpectPoint(VectorLerp(d, a, b, 7), 2, 4, 6);

    Matrix identity = Identity();
    Matrix quarter = Identity();
    EulerXYZToMatrix(quarter.data(), 0, 0, 90);
    Matrix half = Identity();
    half[12] = 3;
    // Only the rotation is blended; the translation of 3 already in the output stays.
    RotationLerp(half.data(), identity.data(), quarter.data(), 0.5);
    Matrix expected = Identity();
    EulerXYZToMatrix(expected.data(), 0, 0, 45);
    for (int i = 0; i < 11; ++i) {
        EXPECT_NEAR(half[i], expected[i], 1e-12);
    }
    EXPECT_EQ(half[12], 3);
    RotationLerp(half.data(), identity.data(), quarter.data(), 1);
    EXPECT_EQ(half[1], quarter[1]);
    RotationLerp(half.data(), identity.data(), quarter.data(), 0);
    EXPECT_EQ(half[1], 0);
    // The blend takes the shorter arc even when the quaternions lie in opposite hemispheres.
    Matrix nearlyHalfTurn = Identity();
    EulerXYZToMatrix(nearlyHalfTurn.data(), 0, 0, 170);
    Matrix back = Identity();
    EulerXYZToMatrix(back.data(), 0, 0, -170);
    RotationLerp(half.data(), nearlyHalfTurn.data(), back.data(), 0.5);
    // The short way from 170 to -170 degrees passes through 180, whose cosine is -1. The long way
    // would pass through 0 and give 1.
    EXPECT_NEAR(half[0], -1, 1e-12);
}

TEST(InterpolationTest, TriangleAngleAndHeightPlane) {
    // The angle lies opposite the first side. The cosine (9 + 16 - 25) / 24 is 0. Sides that form
    // no triangle give -3.125 and about 1.03, which must be clamped to -1 and 1 before the arc
    // cosine.
    EXPECT_DOUBLE_EQ(TriangleAngle(5, 3, 4), Pi / 2);
    EXPECT_DOUBLE_EQ(TriangleAngle(10, 3, 4), Pi);
    EXPECT_DOUBLE_EQ(TriangleAngle(0.5, 3, 4), 0);

    const double p[3] = {0, 0, 0};
    const double t[3] = {1, 1, 0};
    Matrix m = Identity();
    // The rotation keeps the vector's length and brings its y to the requested height: (1, 1, 0)
    // at height 0 becomes (sqrt(2), 0, 0).
    RotationToHeightPlane(m.data(), p, t, 0);
    double turned[3];
    RotateVectorByMatrix(turned, m.data(), t);
    ExpectPoint(turned, std::sqrt(2.0), 0, 0);

    const double level[3] = {1, 0, 0};
    // A vector of length 1 can't reach height 5, so it is turned straight up, as near as it can
    // get.
    RotationToHeightPlane(m.data(), p, level, 5);
    RotateVectorByMatrix(turned, m.data(), level);
    ExpectPoint(turned, 0, 1, 0);

    const double straightUp[3] = {0, 2, 0};
    // A vertical vector has no horizontal heading of its own, and x is used instead.
    RotationToHeightPlane(m.data(), p, straightUp, 0);
    RotateVectorByMatrix(turned, m.data(), straightUp);
    ExpectPoint(turned, 2, 0, 0);

    m[1] = 5;
    // Coinciding points give no direction, so the matrix is reset to identity and the stray 5
    // disappears.
    RotationToHeightPlane(m.data(), p, p, 3);
    EXPECT_EQ(m, Identity());
}

TEST(InterpolationTest, ChainSolveKeepsBoneLengthsAndReachesTheTarget) {
    std::vector<NZynVector4> chain = {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}};
    // The target is sqrt(3.5), about 1.87, from the root, within the chain's reach of 3. It lies
    // off the starting line, so the joints must bend.
    const NZynVector4 target(1, 1.5, 0.5, 0);
    ChainSolveCCD(chain.data(), static_cast<int>(chain.size()), 3, target, 60);
    for (std::size_t i = 1; i < chain.size(); ++i) {
        EXPECT_NEAR(chain[i].Distance(chain[i - 1]), 1, 1e-9);
    }
    EXPECT_EQ(chain[0], NZynVector4(0, 0, 0, 0));
    EXPECT_LT(chain.back().Distance(target), 1e-3);

    std::vector<NZynVector4> untouched = {{0, 0, 0, 0}, {1, 0, 0, 0}};
    // A zero last argument, a single-point chain and a zero third argument must each leave the
    // points unmoved.
    ChainSolveCCD(untouched.data(), 2, 1, target, 0);
    ChainSolveCCD(untouched.data(), 1, 1, target, 5);
    ChainSolveCCD(untouched.data(), 2, 0, target, 5);
    EXPECT_EQ(untouched[1], NZynVector4(1, 0, 0, 0));
}

TEST(GeometryRoutineTest, FitRectangle) {
    // A 200x100 source goes into a 100x100 box at (10, 20). Fitting takes the smaller scale, 0.5,
    // and centring adds (100 - 50) / 2 to y, giving 45. Covering takes the larger scale, 1, so x
    // is 10 + (100 - 200) / 2 = -40. Without fit the source keeps its size, and without keepAspect
    // it fills the box.
    const struct {
        bool centre;
        bool fit;
        bool keepAspect;
        bool cover;
        double x;
        double y;
        double width;
        double height;
    } cases[] = {
        {true, true, true, false, 10, 45, 100, 50},    {true, true, true, true, -40, 20, 200, 100},
        {false, true, true, false, 10, 20, 100, 50},   {true, false, true, false, -40, 20, 200, 100},
        {false, true, false, false, 10, 20, 100, 100},
    };
    for (const auto& c : cases) {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        FitRectangle(200, 100, 10, 20, 100, 100, c.centre, c.fit, c.keepAspect, c.cover, x, y, width, height);
        EXPECT_DOUBLE_EQ(x, c.x);
        EXPECT_DOUBLE_EQ(y, c.y);
        EXPECT_DOUBLE_EQ(width, c.width);
        EXPECT_DOUBLE_EQ(height, c.height);
    }
}

TEST(GeometryRoutineTest, TriangulatePolygonAlternatesBetweenTheEnds) {
    // After the first two triangles the open edge is 0-3, and new corners come in turn from the
    // far and near ends. For n = 8 they are 7, 4, 6 and 5, giving 0 3 7, 3 4 7, 7 4 6 and 4 5 6.
    const struct {
        int n;
        std::vector<int> indices;
    } cases[] = {
        {3, {0, 1, 2}},
        {4, {0, 1, 2, 2, 3, 0}},
        {5, {0, 1, 2, 2, 3, 0, 0, 3, 4}},
        {6, {0, 1, 2, 2, 3, 0, 0, 3, 5, 3, 4, 5}},
        {7, {0, 1, 2, 2, 3, 0, 0, 3, 6, 3, 4, 6, 6, 4, 5}},
        {8, {0, 1, 2, 2, 3, 0, 0, 3, 7, 3, 4, 7, 7, 4, 6, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        // The -1 fill makes an index that was not written show up in the comparison.
        std::vector<int> out(static_cast<std::size_t>(3 * (c.n - 2)), -1);
        EXPECT_EQ(TriangulatePolygon(out.data(), c.n), 3 * (c.n - 2));
        EXPECT_EQ(out, c.indices) << "n = " << c.n;
    }
    // Fewer than three corners give no triangles, and the null output must not be written to.
    for (int n : {2, 0, -4}) {
        EXPECT_EQ(TriangulatePolygon(nullptr, n), 0);
    }
    // Every polygon's triangles use each corner and cover n - 2 triangles.
    for (int n = 3; n < 40; ++n) {
        std::vector<int> out(static_cast<std::size_t>(3 * (n - 2)));
        ASSERT_EQ(TriangulatePolygon(out.data(), n), 3 * (n - 2));
        std::vector<bool> used(static_cast<std::size_t>(n), false);
        for (int index : out) {
            // These are assertions so that a bad index ends the test before it is used to write
            // into the vector.
            ASSERT_GE(index, 0);
            ASSERT_LT(index, n);
            used[static_cast<std::size_t>(index)] = true;
        }
        for (bool u : used) {
            EXPECT_TRUE(u) << n;
        }
    }
}

} // namespace
