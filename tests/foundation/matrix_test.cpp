// Tests of the matrix kit: layout and product order, inverses, decomposition, the Euler orders (with the
// order object and the spheric form) and the quaternion conversions.
#include "foundation/matrix.h"
#include "foundation/quaternion.h"
#include "foundation/rotationorder.h"
#include "foundation/vector3.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

using namespace zyn;

namespace {

using zyntest::ExpectPoint;
using zyntest::Identity;
using zyntest::Matrix;
using zyntest::Pi;

// The plain product A x B of the 3x3 parts (A applied first for row vectors), written out independently of
// the kit.
Matrix Product3(const Matrix& a, const Matrix& b) {
    // Starting from the identity leaves the translation at 0 and column 3 at (0, 0, 0, 1),
    // whatever a and b hold there.
    Matrix d = Identity();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Elements are stored row by row, so row r and column c are at 4 * r + c. For r = 0
            // and c = 1 this is a[0] * b[1] + a[1] * b[5] + a[2] * b[9].
            d[4 * r + c] = a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c] + a[4 * r + 2] * b[8 + c];
        }
    }
    return d;
}

// The elementary rotation about one axis for row vectors, from its table of rows.
Matrix Elementary(int axis, double degrees) {
    double c = std::cos(degrees * Pi / 180);
    double s = std::sin(degrees * Pi / 180);
    Matrix m = Identity();
    // The two axes that turn, in cyclic order: for axis 1 they are 2 and 0, so the positive sine
    // is at row 2, column 0. With row vectors, a positive quarter turn takes axis i to axis j.
    int i = (axis + 1) % 3;
    int j = (axis + 2) % 3;
    m[4 * i + i] = c;
    m[4 * i + j] = s;
    m[4 * j + i] = -s;
    m[4 * j + j] = c;
    return m;
}

// Looks at the rotation and scale part only, so the translation and column 3 need checks of their
// own. Each element that is off is reported with its position.
void ExpectMatrix3x3Near(const double* a, const double* b, double tolerance) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(a[4 * r + c], b[4 * r + c], tolerance) << "element " << r << "," << c;
        }
    }
}

// Gives a plain answer instead of a failure per element, so that loops over thousands of samples
// can assert once and name the sample themselves.
bool Near3x3(const double* a, const double* b, double tolerance) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Written as a negated "less or equal" so that a NaN counts as a difference. A plain
            // "greater than" would let it pass.
            if (!(std::fabs(a[4 * r + c] - b[4 * r + c]) <= tolerance)) {
                return false;
            }
        }
    }
    return true;
}

Matrix Translation(double x, double y, double z) {
    Matrix m = Identity();
    MatrixSetTranslation(m.data(), x, y, z);
    return m;
}

// Rotation, then a positive scale per axis, then translation. The rows stay perpendicular and
// right-handed and none is near zero length, which the inverse and product tests depend on.
Matrix RandomTransform(std::mt19937& random) {
    std::uniform_real_distribution<double> angle(-180, 180);
    std::uniform_real_distribution<double> scale(0.5, 3);
    std::uniform_real_distribution<double> offset(-10, 10);
    Matrix m = Identity();
    EulerXYZToMatrix(m.data(), angle(random), angle(random), angle(random));
    const double s[3] = {scale(random), scale(random), scale(random)};
    // Multiplies each row, which is the image of one axis, by its own factor. This changes the
    // lengths but not the angles between the axes.
    MatrixScaleAxes(m.data(), m.data(), s);
    MatrixSetTranslation(m.data(), offset(random), offset(random), offset(random));
    return m;
}

TEST(MatrixKitTest, RowVectorsAndProductOrder) {
    Matrix rx = Identity();
    // A quarter turn about X takes Y to Z, which settles both the row-vector layout and the sense
    // of rotation for the tests that follow.
    EulerXYZToMatrix(rx.data(), 90, 0, 0);
    const double y[3] = {0, 1, 0};
    double p[3];
    ExpectPoint(MatrixTransformPoint(p, rx.data(), y), 0, 0, 1);

    // D = B x A: B (a turn about Z) acts first, then A (a shift along X).
    Matrix a = Translation(1, 0, 0);
    Matrix b = Identity();
    EulerXYZToMatrix(b.data(), 0, 0, 90);
    Matrix d = Identity();
    MatrixMultiply(d.data(), a.data(), b.data());
    const double origin[3] = {0, 0, 0};
    const double x[3] = {1, 0, 0};
    ExpectPoint(MatrixTransformPoint(p, d.data(), origin), 1, 0, 0);
    // The point (1, 0, 0) is turned to (0, 1, 0) and then shifted to (1, 1, 0). In the opposite
    // order it would end at (0, 2, 0).
    ExpectPoint(MatrixTransformPoint(p, d.data(), x), 1, 1, 0);

    // The destination may be either input.
    Matrix inA = a;
    // Each input in turn is also the destination. The results must match the separate destination
    // exactly, not just closely.
    MatrixMultiply(inA.data(), inA.data(), b.data());
    Matrix inB = b;
    MatrixMultiply(inB.data(), a.data(), inB.data());
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(inA[i], d[i]);
        EXPECT_EQ(inB[i], d[i]);
    }
}

TEST(MatrixKitTest, ProductsAgreeWithThePlainProduct) {
    std::mt19937 random(11);
    for (int i = 0; i < 50; ++i) {
        Matrix a = RandomTransform(random);
        Matrix b = RandomTransform(random);
        a[3] = 5; // column 3 is left alone by every 3x3 and 3x4 routine
        // The kit takes the matrix that acts first as its last argument, whereas Product3 takes it
        // first, hence the swapped names.
        Matrix expected = Product3(b, a);
        // Starts as a copy of a, so the checks below can tell that the rotation product left
        // column 3 and the translation as they were.
        Matrix d = a;
        MatrixMultiplyRotation(d.data(), a.data(), b.data());
        ExpectMatrix3x3Near(d.data(), expected.data(), 1e-12);
        EXPECT_EQ(d[3], 5);
        EXPECT_EQ(d[12], a[12]);

        Matrix full = Identity();
        MatrixMultiply(full.data(), a.data(), b.data());
        ExpectMatrix3x3Near(full.data(), expected.data(), 1e-12);
        double t[3];
        // The translation of the product is the translation of b sent through a as a point, that
        // is, turned and scaled by a and then shifted.
        MatrixTransformPoint(t, a.data(), b.data() + 12);
        ExpectPoint(full.data() + 12, t[0], t[1], t[2]);

        Matrix transposedA = a;
        // Transposes in place. Only the 3x3 part is swapped: the translation does not move to
        // column 3, and the 5 stays where it is.
        TransposeMatrix3x3(transposedA.data(), transposedA.data());
        EXPECT_EQ(transposedA[1], a[4]);
        EXPECT_EQ(transposedA[12], a[12]);
        EXPECT_EQ(transposedA[3], 5);
        Matrix viaTranspose = Identity();
        MatrixMultiplyTranspose(viaTranspose.data(), a.data(), b.data());
        // Expects b followed by the transposed a, in agreement with a separate transpose and the
        // plain product.
        ExpectMatrix3x3Near(viaTranspose.data(), Product3(b, transposedA).data(), 1e-12);
    }
}

TEST(MatrixKitTest, OrthogonalInverseUndoesTheTransform) {
    std::mt19937 random(12);
    for (int i = 0; i < 50; ++i) {
        Matrix a = RandomTransform(random);
        Matrix b = RandomTransform(random);
        Matrix inverse = Identity();
        // "Orthogonal" asks for perpendicular axes, not for unit length: the transforms here have
        // axis scales from 0.5 to 3, and the inverse must undo those and the translation too.
        MatrixInverseOrthogonal(inverse.data(), a.data());
        Matrix both = Identity();
        MatrixMultiply(both.data(), inverse.data(), a.data());
        ExpectMatrix3x3Near(both.data(), Identity().data(), 1e-12);
        ExpectPoint(both.data() + 12, 0, 0, 0);

        // B x inverse(A) in one step equals the two-step product, also in place.
        Matrix expected = Identity();
        MatrixMultiply(expected.data(), inverse.data(), b.data());
        Matrix d = b;
        // The destination is also the matrix being multiplied, so its old rows must be read before
        // they are replaced.
        MatrixMultiplyInverse(d.data(), a.data(), d.data());
        ExpectMatrix3x3Near(d.data(), expected.data(), 1e-12);
        ExpectPoint(d.data() + 12, expected[12], expected[13], expected[14]);
    }
    Matrix flat = Identity();
    // Row 1 becomes a zero axis. Its part of the inverse must come out as 0 instead of an
    // infinity, and the other axes must still be inverted normally.
    flat[5] = 0;
    Matrix inverse = Identity();
    MatrixInverseOrthogonal(inverse.data(), flat.data());
    EXPECT_EQ(inverse[5], 0);
    EXPECT_EQ(inverse[0], 1);
}

TEST(MatrixKitTest, ScalingIsSignedByHandedness) {
    Matrix m = Identity();
    EulerXYZToMatrix(m.data(), 10, 20, 30);
    const double s[3] = {2, 3, 4};
    MatrixScaleAxes(m.data(), m.data(), s);
    double scaling[3];
    MatrixGetScaling(scaling, m.data());
    ExpectPoint(scaling, 2, 3, 4);
    double angles[3];
    ExpectPoint(MatrixGetRotation(angles, m.data()), 10, 20, 30);
    EXPECT_TRUE(MatrixIsRightHanded(m.data()));

    Matrix mirrored = m;
    // Negating one axis turns the right-handed frame into a left-handed one.
    VectorNegate(mirrored.data() + 4, mirrored.data() + 4);
    EXPECT_FALSE(MatrixIsRightHanded(mirrored.data()));
    // Handedness gives a single sign for all three factors, so flipping only Y makes X and Z
    // negative as well.
    ExpectPoint(MatrixGetScaling(scaling, mirrored.data()), -2, -3, -4);
    // The rotation is that of the matrix with all three axes flipped.
    Matrix flipped = Identity();
    EulerXYZToMatrix(flipped.data(), 10, 20, 30);
    // The mirrored rows are 2x, -3y and 4z. Divided by the scaling (-2, -3, -4) they become -x, y
    // and -z, so the expected rotation has its X and Z rows negated and Y unchanged.
    VectorNegate(flipped.data(), flipped.data());
    VectorNegate(flipped.data() + 8, flipped.data() + 8);
    double expected[3];
    MatrixToEulerXYZ(expected, flipped.data());
    ExpectPoint(MatrixGetRotation(angles, mirrored.data()), expected[0], expected[1], expected[2]);

    double t[3] = {7, 8, 9};
    const double r[3] = {0, 0, 90};
    // Replaces the whole 3x3 part: the earlier scaling (2, 3, 4) is gone, as the unit length
    // result of the rotated vector below shows.
    MatrixSetTranslationRotation(m.data(), t, r);
    double back[3];
    ExpectPoint(MatrixGetTranslation(back, m.data()), 7, 8, 9);
    const double x[3] = {1, 0, 0};
    double p[3];
    ExpectPoint(RotateVectorByMatrix(p, m.data(), x), 0, 1, 0);
    // The quarter turn takes X to (0, 1, 0), and adding (7, 8, 9) gives (7, 9, 9).
    // RotateVectorByMatrix above leaves the translation out.
    ExpectPoint(MatrixTransformPoint(p, m.data(), x), 7, 9, 9);
}

TEST(MatrixKitTest, CopiesTouchOnlyTheirPart) {
    Matrix source;
    for (int i = 0; i < 16; ++i) {
        // Element i holds i + 1, so no element is zero and any element that was copied stands out
        // from the cleared destination.
        source[i] = i + 1;
    }
    Matrix d{};
    CopyMatrix3x3(d.data(), source.data());
    EXPECT_EQ(d[10], 11);
    EXPECT_EQ(d[3], 0);
    EXPECT_EQ(d[12], 0);
    d = Matrix{};
    // Takes the translation along but still leaves column 3, including element 15, as it was.
    MatrixCopy(d.data(), source.data());
    EXPECT_EQ(d[14], 15);
    EXPECT_EQ(d[3], 0);
    EXPECT_EQ(d[15], 0);
    MatrixCopyFull(d.data(), source.data());
    EXPECT_EQ(d, source);
    MatrixClearTranslation(d.data());
    // After the full copy these six elements were all positive. Column 3 is reset along with the
    // translation, so the result is a proper transform again.
    EXPECT_EQ(d[12] + d[13] + d[14] + d[3] + d[7] + d[11], 0);
    EXPECT_EQ(d[15], 1);
    EXPECT_EQ(d[0], 1);
}

TEST(EulerTest, XyzPolesFoldTheZAngleIntoX) {
    Matrix m = Identity();
    double angles[3];
    EulerXYZToMatrix(m.data(), 30, 90, 40);
    // At y = 90 the X and Z turns share an axis, and only their difference can be recovered: 30 -
    // 40 = -10 with z set to 0. At y = -90 it is their sum, 30 + 40 = 70.
    ExpectPoint(MatrixToEulerXYZ(angles, m.data()), -10, 90, 0);
    EulerXYZToMatrix(m.data(), 30, -90, 40);
    ExpectPoint(MatrixToEulerXYZ(angles, m.data()), 70, -90, 0);

    // Close to the pole MatrixToEulerXYZ already takes its pole branch, MatrixToEuler (code 0) does not.
    EulerXYZToMatrix(m.data(), 30, 89.99, 40);
    MatrixToEulerXYZ(angles, m.data());
    EXPECT_EQ(angles[2], 0);
    MatrixToEuler(angles, m.data(), 0);
    EXPECT_NEAR(angles[0], 30, 1e-6);
    EXPECT_NEAR(angles[1], 89.99, 1e-9);
    EXPECT_NEAR(angles[2], 40, 1e-6);
    EulerXYZToMatrix(m.data(), 30, 90, 40);
    MatrixToEuler(angles, m.data(), 0);
    // Exactly at the pole MatrixToEuler sets z to 0 as well. The angles then differ from the
    // input, so the matrices are compared instead.
    EXPECT_EQ(angles[2], 0);
    Matrix back = Identity();
    EulerToMatrix(back.data(), angles, 0);
    ExpectMatrix3x3Near(back.data(), m.data(), 1e-9);
}

TEST(EulerTest, EulerToMatrixIsTheProductOfTheElementaryRotations) {
    // Indexed by half the code. An odd code uses the first axis again as its third and ignores the
    // last entry of the row: code 4 turns about Y, Z, X and code 5 about Y, Z, Y.
    const int axes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    std::mt19937 random(13);
    std::uniform_real_distribution<double> angle(-180, 180);
    for (int code = 0; code < 12; ++code) {
        int first = axes[code / 2][0];
        int second = axes[code / 2][1];
        int third = (code & 1) ? first : axes[code / 2][2];
        for (int i = 0; i < 20; ++i) {
            double a = angle(random);
            double b = angle(random);
            double c = angle(random);
            Matrix expected =
                Product3(Product3(Elementary(first, a), Elementary(second, b)), Elementary(third, c));
            Matrix m = Identity();
            EulerToMatrix(m.data(), a, b, c, code);
            ExpectMatrix3x3Near(m.data(), expected.data(), 1e-12);
        }
    }
    Matrix xyz = Identity();
    Matrix viaCode = Identity();
    EulerXYZToMatrix(xyz.data(), 10, 20, 30);
    EulerToMatrix(viaCode.data(), 10, 20, 30, 0);
    ExpectMatrix3x3Near(viaCode.data(), xyz.data(), 1e-15);
    // Codes outside 0 to 11 are taken as XYZ.
    EulerToMatrix(viaCode.data(), 10, 20, 30, 99);
    ExpectMatrix3x3Near(viaCode.data(), xyz.data(), 1e-15);
}

// Euler angles to matrix to angles to matrix gives the first matrix back, in every order.
TEST(EulerTest, EveryOrderRoundTripsThroughItsAngles) {
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> angle(-180, 180);
    // Goes up to 12, the spheric form, which the order object accepts in addition to the twelve
    // Euler orders.
    for (int code = 0; code <= 12; ++code) {
        NRotationOrder order(code);
        ASSERT_EQ(order.GetCode(), code);
        for (int i = 0; i < 3000; ++i) {
            NRotationVector v(angle(random), angle(random), angle(random));
            Matrix first = Identity();
            order.EulerToMatrix(first.data(), v);
            // At their poles two extractions give fixed answers on purpose (tested apart): XYZ sets z to 0
            // within about 0.08 degrees of y = +-90, the spheric form answers (180, 180, 180) when the X axis
            // points backwards.
            if ((code == 0 && std::fabs(first[2]) >= 0.999999) || (code == 12 && first[0] <= -0.9999999999)) {
                continue;
            }
            // These angles may differ from v, since several triples describe the same rotation.
            // For that reason the test compares the matrices rebuilt from them.
            NRotationVector back;
            order.MatrixToEuler(back, first.data());
            Matrix second = Identity();
            order.EulerToMatrix(second.data(), back);
            ASSERT_TRUE(Near3x3(first.data(), second.data(), 1e-9))
                << "code " << code << " angles " << v[0] << " " << v[1] << " " << v[2];
        }
    }
}

TEST(EulerTest, GimbalLockedAnglesRoundTripInEveryEulerOrder) {
    for (int code = 0; code < 12; ++code) {
        // Orders with three different axes lock at a middle angle of 90 or -90, those with a
        // repeated axis at 0 or 180. The last two values lie just beside a pole, where an
        // extraction that divides by a tiny number would lose its precision.
        for (double middle : {90.0, -90.0, 0.0, 180.0, 90.0 - 1e-7, 1e-12}) {
            Matrix first = Identity();
            EulerToMatrix(first.data(), 25, middle, -70, code);
            double angles[3];
            MatrixToEuler(angles, first.data(), code);
            Matrix second = Identity();
            EulerToMatrix(second.data(), angles, code);
            EXPECT_TRUE(Near3x3(first.data(), second.data(), 1e-9))
                << "code " << code << " middle " << middle;
        }
    }
}

TEST(EulerTest, RepeatedOddOrdersGiveANonPositiveMiddleAngle) {
    std::mt19937 random(14);
    std::uniform_real_distribution<double> angle(-180, 180);
    // These are the orders X Z X, Y X Y and Z Y Z.
    for (int code : {3, 7, 11}) {
        for (int i = 0; i < 100; ++i) {
            Matrix m = Identity();
            EulerToMatrix(m.data(), angle(random), angle(random), angle(random), code);
            double angles[3];
            MatrixToEuler(angles, m.data(), code);
            // With a repeated axis, (a, b, c) and (a + 180, -b, c + 180) give the same matrix, so
            // the sign of the middle angle is a choice. These three orders choose the range from
            // -180 to 0.
            EXPECT_LE(angles[1], 0) << code;
            EXPECT_GE(angles[1], -180) << code;
        }
    }
}

TEST(EulerTest, RotationOrderMapsAnglesByAxis) {
    // Code 4 (Y, Z, X) turns about Y by v.y first, then Z by v.z, then X by v.x.
    NRotationVector v(10, 20, 30);
    Matrix m = Identity();
    NRotationOrder(4).EulerToMatrix(m.data(), v);
    Matrix expected = Product3(Product3(Elementary(1, 20), Elementary(2, 30)), Elementary(0, 10));
    ExpectMatrix3x3Near(m.data(), expected.data(), 1e-12);
    // The angles come back sorted by axis as well, not in the order in which the turns are
    // applied.
    NRotationVector back;
    NRotationOrder(4).MatrixToEuler(back, m.data());
    EXPECT_NEAR(back[0], 10, 1e-9);
    EXPECT_NEAR(back[1], 20, 1e-9);
    EXPECT_NEAR(back[2], 30, 1e-9);

    // Code 1 (X, Y, X) takes its third angle from z.
    NRotationOrder(1).EulerToMatrix(m.data(), v);
    expected = Product3(Product3(Elementary(0, 10), Elementary(1, 20)), Elementary(0, 30));
    ExpectMatrix3x3Near(m.data(), expected.data(), 1e-12);

    // The first code above the spheric one, and -1 below, fall back to 0, the XYZ order.
    EXPECT_EQ(NRotationOrder(13).GetCode(), 0);
    EXPECT_EQ(NRotationOrder(-1).GetCode(), 0);
    EXPECT_EQ(NRotationOrder().GetCode(), 0);
}

TEST(EulerTest, SphericOrder) {
    NRotationOrder spheric(NRotationOrder::SphericXYZ);
    Matrix m = Identity();
    // A stray value, which shows that zero angles write a full identity instead of leaving the
    // matrix as it was.
    m[0] = 5;
    spheric.EulerToMatrix(m.data(), NRotationVector(0, 0, 0));
    ExpectMatrix3x3Near(m.data(), Identity().data(), 1e-15);

    Matrix backwards = Identity();
    // A half turn about Z: X and Y are reversed and Z is kept. The fixed answer for a backwards X
    // axis does not depend on which half turn it was.
    backwards[0] = -1;
    backwards[5] = -1;
    NRotationVector v;
    spheric.MatrixToEuler(v, backwards.data());
    ExpectPoint(v, 180, 180, 180);

    // A pure twist is the x angle; the y and z angles turn the X axis.
    spheric.EulerToMatrix(m.data(), NRotationVector(40, 0, 0));
    Matrix twist = Identity();
    EulerXYZToMatrix(twist.data(), 40, 0, 0);
    ExpectMatrix3x3Near(m.data(), twist.data(), 1e-12);
    spheric.MatrixToEuler(v, twist.data());
    ExpectPoint(v, 40, 0, 0);

    // Close to a half turn the twist about X is still found (about 0.0005 degrees short of it here).
    NRotationVector nearHalfTurn(-153.6910274976164, 179.97986821507158, -160.91099340578796);
    spheric.EulerToMatrix(m.data(), nearHalfTurn);
    spheric.MatrixToEuler(v, m.data());
    EXPECT_NEAR(v[0], nearHalfTurn[0], 1e-6);
    EXPECT_NEAR(v[1], nearHalfTurn[1], 1e-6);
    EXPECT_NEAR(v[2], nearHalfTurn[2], 1e-6);

    // Angles below 90 degrees in y and z come back unchanged.
    std::mt19937 random(15);
    std::uniform_real_distribution<double> any(-180, 180);
    std::uniform_real_distribution<double> small(-89, 89);
    for (int i = 0; i < 500; ++i) {
        // The twist about X may be anything in the full range. Only the two angles that tilt the X
        // axis are kept small.
        NRotationVector in(any(random), small(random), small(random));
        spheric.EulerToMatrix(m.data(), in);
        spheric.MatrixToEuler(v, m.data());
        EXPECT_NEAR(v[0], in[0], 1e-7);
        EXPECT_NEAR(v[1], in[1], 1e-7);
        EXPECT_NEAR(v[2], in[2], 1e-7);
    }
}

TEST(QuaternionConversionTest, MatrixToQuaternionToMatrixAgreesUpToSign) {
    std::mt19937 random(16);
    std::normal_distribution<double> gauss;
    for (int i = 0; i < 5000; ++i) {
        // Four normally distributed values, once normalised, favour no direction, so the samples
        // cover all rotations evenly.
        double q[4] = {gauss(random), gauss(random), gauss(random), gauss(random)};
        QuaternionNormalize(q, q);
        Matrix m = Identity();
        QuaternionToMatrix(m.data(), q);
        double back[4];
        MatrixToQuaternion(back, m.data());
        // q and -q describe the same rotation, and the extraction may return either. The sign of
        // their dot product tells which one came back, so the elements can be compared.
        double sign = (back[0] * q[0] + back[1] * q[1] + back[2] * q[2] + back[3] * q[3]) < 0 ? -1 : 1;
        for (int k = 0; k < 4; ++k) {
            ASSERT_NEAR(back[k] * sign, q[k], 1e-9) << "sample " << i;
        }
        // A non-unit quaternion gives the rotation of its normalised form.
        double scaled[4];
        QuaternionScale(scaled, q, 3.5);
        Matrix fromScaled = Identity();
        QuaternionToMatrix(fromScaled.data(), scaled);
        ASSERT_TRUE(Near3x3(fromScaled.data(), m.data(), 1e-12));
    }
}

TEST(QuaternionConversionTest, DegenerateRotations) {
    const double zero[4] = {0, 0, 0, 0};
    Matrix m = Identity();
    // A zero quaternion has no direction to normalise. It must write the identity over this stray
    // value.
    m[1] = 3;
    QuaternionToMatrix(m.data(), zero);
    ExpectMatrix3x3Near(m.data(), Identity().data(), 0);

    // Half turns have a zero trace term and take the later steps.
    const struct {
        int axis;
        double q[4];
    } cases[] = {{0, {1, 0, 0, 0}}, {1, {0, 1, 0, 0}}, {2, {0, 0, 1, 0}}};
    for (const auto& c : cases) {
        // A half turn has a 3x3 diagonal that sums to -1, so the w found from 1 plus that sum is 0
        // and cannot serve as a divisor for the other components.
        Matrix half = Elementary(c.axis, 180);
        double q[4];
        MatrixToQuaternion(q, half.data());
        for (int k = 0; k < 4; ++k) {
            // Compared without allowing for the sign: for an exact half turn the axis component is
            // expected to be positive.
            EXPECT_NEAR(q[k], c.q[k], 1e-12) << "axis " << c.axis;
        }
    }

    // Rotations a hair short of a half turn keep their small w.
    for (double w : {1e-4, 1e-6, 1e-9, -1e-7}) {
        // The first three components already have length 1 (0.36 + 0.2304 + 0.4096), so w alone
        // says how far the rotation is from a half turn.
        double q[4] = {0.6, -0.48, 0.64, w};
        QuaternionNormalize(q, q);
        Matrix r = Identity();
        QuaternionToMatrix(r.data(), q);
        double back[4];
        MatrixToQuaternion(back, r.data());
        // The extraction returns the form with a positive w, so for w = -1e-7 all four components
        // are expected with the opposite sign.
        double sign = w < 0 ? -1 : 1;
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(back[k], sign * q[k], 1e-12) << "w " << w;
        }
    }

    // A quarter turn about Z: same convention as EulerXYZToMatrix.
    const double quarter[4] = {0, 0, std::sqrt(0.5), std::sqrt(0.5)};
    QuaternionToMatrix(m.data(), quarter);
    Matrix euler = Identity();
    EulerXYZToMatrix(euler.data(), 0, 0, 90);
    ExpectMatrix3x3Near(m.data(), euler.data(), 1e-15);
    NQuaternion fromMatrix(NRotationMatrix(NRotationVector(0, 0, 90)));
    EXPECT_NEAR(fromMatrix[2], std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(fromMatrix[3], std::sqrt(0.5), 1e-15);
}

TEST(QuaternionRoutineTest, HamiltonProductComposesRotations) {
    std::mt19937 random(17);
    std::normal_distribution<double> gauss;
    for (int i = 0; i < 100; ++i) {
        double a[4] = {gauss(random), gauss(random), gauss(random), gauss(random)};
        double b[4] = {gauss(random), gauss(random), gauss(random), gauss(random)};
        QuaternionNormalize(a, a);
        QuaternionNormalize(b, b);
        double ab[4];
        QuaternionMultiply(ab, a, b);
        EXPECT_NEAR(QuaternionLength(ab), 1, 1e-12);
        // For row vectors the matrix of a (x) b applies b first, then a.
        Matrix ma = Identity();
        Matrix mb = Identity();
        Matrix mab = Identity();
        QuaternionToMatrix(ma.data(), a);
        QuaternionToMatrix(mb.data(), b);
        QuaternionToMatrix(mab.data(), ab);
        // The plain product takes the matrix that acts first on the left, so b's matrix comes
        // before a's, in reverse of the quaternion product.
        ExpectMatrix3x3Near(mab.data(), Product3(mb, ma).data(), 1e-12);
        // The Y axis image is row 1 of the matrix.
        double y[3];
        QuaternionGetYAxis(y, a);
        ExpectPoint(y, ma[4], ma[5], ma[6]);
        // In place and with the conjugate: a (x) conj(a) is the identity rotation.
        double c[4];
        QuaternionConjugate(c, a);
        // The second factor is also the destination, so the product has to be complete before it
        // is stored.
        QuaternionMultiply(c, a, c);
        EXPECT_NEAR(c[3], 1, 1e-12);
        EXPECT_NEAR(c[0], 0, 1e-12);
    }
    double q[4];
    QuaternionSet(q, 0, 0, 0, 0);
    QuaternionNormalize(q, q);
    // Normalising a zero quaternion leaves it at zero. Dividing by its length would give a NaN,
    // which is not equal to 0.
    EXPECT_EQ(q[3], 0);
}

TEST(NRotationMatrixTest, ConstructionClearsTranslation) {
    NRotationMatrix identity;
    ExpectMatrix3x3Near(identity, Identity().data(), 0);
    NRotationMatrix m(NRotationVector(10, 20, 30));
    Matrix expected = Identity();
    EulerXYZToMatrix(expected.data(), 10, 20, 30);
    const double* values = m;
    for (int i = 0; i < 16; ++i) {
        // Compares all sixteen elements exactly. The expected matrix began as the identity, so
        // this also requires a zero translation and the column (0, 0, 0, 1).
        EXPECT_EQ(values[i], expected[i]) << i;
    }
    NAffineMatrix affine;
    EXPECT_EQ(static_cast<const double*>(affine)[15], 1);
}

} // namespace
