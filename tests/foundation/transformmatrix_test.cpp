// Tests of NZynMatrix: construction from and splitting into translation, rotation and scaling, the setters,
// the products and the column-3 convention.
#include "foundation/transformmatrix.h"

#include "foundation/matrix.h"

#include <gtest/gtest.h>

#include <random>

using namespace zyn;

namespace {

// The fourth component must be exactly 0, so each use also checks that no w from an argument leaks
// into the result.
void ExpectVector(const NZynVector4& v, double x, double y, double z, double tolerance = 1e-12) {
    EXPECT_NEAR(v[0], x, tolerance);
    EXPECT_NEAR(v[1], y, tolerance);
    EXPECT_NEAR(v[2], z, tolerance);
    EXPECT_EQ(v[3], 0);
}

const NZynVector4 Origin(0, 0, 0, 0);
const NZynVector4 Unit(1, 1, 1, 0);

TEST(NZynMatrixTest, TrsAppliesScaleThenRotationThenTranslation) {
    // The 9s in the fourth components must have no effect.
    NZynMatrix m(NZynVector4(1, 2, 3, 9), NZynVector4(0, 0, 90, 9), NZynVector4(2, 1, 1, 9));
    // Scaling takes (1, 0, 0) to (2, 0, 0), the quarter turn about z to (0, 2, 0), and the
    // translation to (1, 4, 3).
    ExpectVector(m.MultT(NZynVector4(1, 0, 0, 5)), 1, 4, 3);
    ExpectVector(m.GetT(), 1, 2, 3);
    ExpectVector(m.GetR(), 0, 0, 90);
    ExpectVector(m.GetS(), 2, 1, 1);
    EXPECT_EQ(m.GetColumn(3)[3], 1);
    // Translation sits in row 3, and Get takes the row first and then the column.
    EXPECT_EQ(m.GetRow(3)[0], 1);
    EXPECT_EQ(m.Get(3, 1), 2);

    NZynMatrix identity;
    EXPECT_EQ(identity, NZynMatrix(Origin, Origin, Unit));
    m.SetIdentity();
    EXPECT_EQ(m, identity);
}

TEST(NZynMatrixTest, ProductAppliesTheRightHandMatrixFirst) {
    NZynMatrix a(NZynVector4(1, 0, 0, 0), Origin, Unit);
    NZynMatrix b(Origin, NZynVector4(0, 0, 90, 0), Unit);
    // The right factor acts first: b turns (1, 0, 0) into (0, 1, 0), then a shifts it to (1, 1,
    // 0). In the other order the shift gives (2, 0, 0) and the turn (0, 2, 0).
    ExpectVector((a * b).MultT(NZynVector4(1, 0, 0, 0)), 1, 1, 0);
    ExpectVector((b * a).MultT(NZynVector4(1, 0, 0, 0)), 0, 2, 0);
    NZynMatrix c = a;
    c *= b;
    EXPECT_EQ(c, a * b);
}

TEST(NZynMatrixTest, DecompositionRoundTripsAndMirrors) {
    std::mt19937 random(21);
    // The middle angle must stay inside 90 degrees, since at the pole x and z are no longer unique
    // and could not be compared. The outer angles are doubled to cover nearly a full turn.
    std::uniform_real_distribution<double> angle(-89, 89);
    // Scales are positive because a mirrored matrix reports all three as negative, so mixed signs
    // would not come back.
    std::uniform_real_distribution<double> scale(0.2, 4);
    for (int i = 0; i < 200; ++i) {
        NZynVector4 t(scale(random), -scale(random), scale(random), 0);
        NZynVector4 r(angle(random) * 2, angle(random), angle(random) * 2, 0);
        NZynVector4 s(scale(random), scale(random), scale(random), 0);
        NZynMatrix m(t, r, s);
        ExpectVector(m.GetT(), t[0], t[1], t[2]);
        ExpectVector(m.GetR(), r[0], r[1], r[2], 1e-9);
        ExpectVector(m.GetS(), s[0], s[1], s[2], 1e-12);
        EXPECT_EQ(NZynMatrix(m.GetT(), m.GetR(), m.GetS()), m);
        NZynMatrix viaQuaternion;
        viaQuaternion.SetTQS(t, m.GetQ(), s);
        EXPECT_EQ(viaQuaternion, m);
    }

    NZynMatrix m(Origin, NZynVector4(10, 20, 30, 0), NZynVector4(2, 3, 4, 0));
    ExpectVector(m.GetS(), 2, 3, 4);
    NZynMatrix mirrored = m;
    // Negating one row mirrors the matrix. The sign cannot be traced to a single axis afterwards,
    // so the scaling comes back with all three negated.
    for (int c = 0; c < 3; ++c) {
        mirrored.Set(1, c, -m.Get(1, c));
    }
    ExpectVector(mirrored.GetS(), -2, -3, -4);
    // The rotation reported is the matrix's with all three axes flipped, and it rebuilds the matrix.
    EXPECT_EQ(NZynMatrix(Origin, mirrored.GetR(), mirrored.GetS()), mirrored);
}

TEST(NZynMatrixTest, GetRUsesTheXyzPoleThreshold) {
    NZynMatrix m;
    // A sine of 0.9999995 is an angle of about 89.94 degrees. It counts as the pole, so the result
    // must be exactly -90 with z set to 0 instead of the nearby true angle.
    double y = std::asin(0.9999995);
    m.Set(0, 0, std::cos(y));
    m.Set(0, 2, 0.9999995);
    m.Set(2, 0, -0.9999995);
    m.Set(2, 2, std::cos(y));
    NZynVector4 r = m.GetR();
    EXPECT_EQ(r[1], -90);
    EXPECT_EQ(r[2], 0);
}

TEST(NZynMatrixTest, SettersKeepTheOtherParts) {
    NZynMatrix m(NZynVector4(1, 2, 3, 0), NZynVector4(10, 20, 30, 0), NZynVector4(2, 3, 4, 0));
    NZynMatrix moved = m;
    moved.SetT(NZynVector4(7, 8, 9, 0));
    ExpectVector(moved.GetT(), 7, 8, 9);
    ExpectVector(moved.GetR(), 10, 20, 30, 1e-9);
    ExpectVector(moved.GetS(), 2, 3, 4);

    NZynMatrix turned = m;
    turned.SetR(NZynVector4(-5, 15, 25, 0));
    ExpectVector(turned.GetT(), 1, 2, 3);
    ExpectVector(turned.GetR(), -5, 15, 25, 1e-9);
    ExpectVector(turned.GetS(), 2, 3, 4);

    NZynMatrix quaternion = m;
    quaternion.SetQ(NZynMatrix(Origin, NZynVector4(-5, 15, 25, 0), Unit).GetQ());
    EXPECT_EQ(quaternion, turned);

    NZynMatrix scaled = m;
    scaled.SetS(NZynVector4(1, 1, 1, 0));
    ExpectVector(scaled.GetS(), 1, 1, 1);
    ExpectVector(scaled.GetR(), 10, 20, 30, 1e-9);

    // A sheared matrix loses its shear and keeps its translation.
    NZynMatrix sheared = m;
    // Adding to one element of row 1 tilts it against row 0, a shear that rotation and scaling
    // cannot express. SetS rebuilds the axes, so they must be perpendicular and of unit length
    // again.
    sheared.Set(1, 0, sheared.Get(1, 0) + 0.7);
    sheared.SetS(NZynVector4(1, 1, 1, 0));
    NZynVector4 x = sheared.GetRow(0);
    NZynVector4 y = sheared.GetRow(1);
    EXPECT_NEAR(x.DotProduct(y), 0, 1e-12);
    EXPECT_NEAR(y.Length(), 1, 1e-12);
    ExpectVector(sheared.GetT(), 1, 2, 3);
}

TEST(NZynMatrixTest, MultQueriesComposeWithTheMatrix) {
    NZynMatrix m(NZynVector4(1, 2, 3, 0), NZynVector4(0, 0, 90, 0), NZynVector4(2, 2, 2, 0));
    // The argument is composed with the matrix's rotation, not added to a vector: 90 about x
    // followed by the matrix's 90 about z gives (90, 0, 90).
    ExpectVector(m.MultR(NZynVector4(90, 0, 0, 0)), 90, 0, 90, 1e-9);
    ExpectVector(m.MultS(NZynVector4(1, 2, 3, 0)), 2, 4, 6);
    NZynMatrix rotation(Origin, NZynVector4(0, 0, 90, 0), Unit);
    NZynQuaternion q = rotation.MultQ(NZynQuaternion(0, 0, 0, 1));
    EXPECT_EQ(q, rotation.GetQ());
}

TEST(NZynMatrixTest, ScalarOperatorsAndNegation) {
    NZynMatrix m(NZynVector4(1, 2, 3, 0), NZynVector4(10, 0, 0, 0), Unit);
    NZynMatrix doubled = m * 2.0;
    // The two forms differ in translation: m * 2.0 returns a matrix without it, while m *= 2.0
    // keeps it. Replacing one with the other changes the result.
    ExpectVector(doubled.GetT(), 0, 0, 0);
    ExpectVector(doubled.GetS(), 2, 2, 2);
    NZynMatrix inPlace = m;
    inPlace *= 2.0;
    ExpectVector(inPlace.GetT(), 1, 2, 3);
    ExpectVector(inPlace.GetS(), 2, 2, 2);
    inPlace /= 2.0;
    EXPECT_EQ(inPlace, m);
    ExpectVector((m / 4.0).GetS(), 0.25, 0.25, 0.25);
    NZynMatrix negated = -m;
    // Negation covers the translation row as well as the axes, but the corner element stays 1.
    EXPECT_EQ(negated.Get(3, 0), -1);
    EXPECT_EQ(negated.Get(0, 0), -1);
    EXPECT_EQ(negated.Get(3, 3), 1);
}

TEST(NZynMatrixTest, ColumnThreeIsNotCopiedOrCompared) {
    NZynMatrix m(NZynVector4(1, 2, 3, 0), NZynVector4(10, 20, 30, 0), Unit);
    // Column 3 belongs to the object: products and assignments leave the target's own values in
    // place, a copy starts with its default column, and == ignores it.
    m.Set(0, 3, 5);
    m *= NZynMatrix();
    EXPECT_EQ(m.Get(0, 3), 5);
    NZynMatrix copy(m);
    EXPECT_EQ(copy.Get(0, 3), 0);
    EXPECT_EQ(copy, m);
    NZynMatrix target;
    target.Set(1, 3, 7);
    target = m;
    EXPECT_EQ(target.Get(1, 3), 7);
    EXPECT_EQ(target.Get(0, 3), 0);
    NZynMatrix near = m;
    // The tolerance is one millionth per element: 0.9e-6 still compares equal, and the further
    // 0.2e-6 below makes 1.1e-6, which does not.
    near.Set(2, 1, near.Get(2, 1) + 0.9e-6);
    EXPECT_EQ(near, m);
    near.Set(2, 1, near.Get(2, 1) + 0.2e-6);
    EXPECT_NE(near, m);
    // Rows follow one another, so the 9s fall in column 3 and must be ignored, and 4, 5, 6 become
    // the translation.
    const double raw[16] = {2, 0, 0, 9, 0, 2, 0, 9, 0, 0, 2, 9, 4, 5, 6, 9};
    target = raw;
    ExpectVector(target.GetS(), 2, 2, 2);
    ExpectVector(target.GetT(), 4, 5, 6);
    EXPECT_EQ(target.Get(0, 3), 0);
}

TEST(NZynMatrixTest, InverseAndTranspose) {
    NZynMatrix m(NZynVector4(1, 2, 3, 0), NZynVector4(10, 20, 30, 0), NZynVector4(2, 2, 2, 0));
    EXPECT_EQ(m.Inverse() * m, NZynMatrix());
    EXPECT_EQ(m * m.Inverse(), NZynMatrix());
    NZynMatrix sheared = m;
    sheared.Set(1, 0, sheared.Get(1, 0) + 0.5);
    // Inverse holds for rotation, translation and the uniform scaling used above. With shear
    // added, the product is expected to differ from the identity.
    EXPECT_NE(sheared.Inverse() * sheared, NZynMatrix());

    NZynMatrix translation(NZynVector4(4, 5, 6, 0), Origin, Unit);
    // Comparison skips column 3, so what is checked is that no translation remains in row 3 and
    // the axes are unchanged.
    EXPECT_EQ(translation.Transpose(), NZynMatrix());
    NZynMatrix rotation(Origin, NZynVector4(10, 20, 30, 0), Unit);
    EXPECT_EQ(rotation.Transpose(), rotation.Inverse());
    NZynMatrix withColumn = rotation;
    withColumn.Set(0, 3, 8);
    EXPECT_EQ(withColumn.Transpose().Get(3, 0), 8);
}

} // namespace
