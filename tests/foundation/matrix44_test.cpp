// Tests of NZynMatrix44, the full 4x4 product and the frame conversions.
#include "foundation/matrix44.h"

#include "foundation/matrix.h"

#include <gtest/gtest.h>

#include <random>

using namespace zyn;

namespace {

// Serves as a zero translation and as zero rotation angles.
const NZynVector4 Origin(0, 0, 0, 0);
const NZynVector4 Unit(1, 1, 1, 0);

TEST(NZynMatrix44Test, AllSixteenElementsTakePart) {
    NZynMatrix44 a;
    NZynMatrix44 b;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Both matrices hold small whole numbers, so sums of products are exact and can be
            // compared without a tolerance. For b, row 1 and column 2 give 3 * 3 % 7 - 3 = -1.
            a.Set(r, c, r * 4 + c + 1);
            b.Set(r, c, (r + 2) * (c + 1) % 7 - 3);
        }
    }
    NZynMatrix44 product = a * b;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double expected = 0;
            for (int k = 0; k < 4; ++k) {
                // The operands are swapped on purpose: a * b is the row-by-column product b x a.
                // Element (0, 0) is row 0 of b, (-1, 1, 3, -2), times column 0 of a, (1, 5, 9,
                // 13), which gives 5.
                expected += b.Get(r, k) * a.Get(k, c);
            }
            EXPECT_EQ(product.Get(r, c), expected) << r << "," << c;
        }
    }
    NZynMatrix44 inPlace = a;
    inPlace *= b;
    EXPECT_EQ(inPlace, product);
    double d[16];
    MatrixMultiply44(d, a, b);
    // The destination is also an input, so this fails if elements are overwritten before they have
    // been read. It destroys b, so b must not be used as a factor after this.
    MatrixMultiply44(b, a, b);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(static_cast<const double*>(b)[i], d[i]);
    }

    EXPECT_EQ((a + a) - a, a);
    // A default matrix is the identity, so subtracting one from another is a way to write the zero
    // matrix.
    EXPECT_EQ(-a + a, NZynMatrix44() - NZynMatrix44());
    EXPECT_EQ(a.Transpose().Get(0, 3), a.Get(3, 0));
    EXPECT_EQ(a.Transpose().Transpose(), a);
    NZynMatrix44 sum = a;
    sum += a;
    sum -= a;
    EXPECT_EQ(sum, a);
}

TEST(NZynMatrix44Test, ColumnThreeCountsInProductsAndEquality) {
    NZynMatrix44 a;
    NZynMatrix44 b;
    // Replaces the (0, 0, 0, 1) of a transform, so a product that assumes that column gives a
    // wrong result.
    a.SetColumn(3, NZynVector4(0, 0, 1, 0));
    b.SetColumn(3, NZynVector4(0, 0, 1, 0));
    b.Set(2, 0, 5);
    NZynMatrix44 product = a * b;
    // Column 3 of b x a is (b02, b12, b22, b32), not the (0, 0, 0, 1) of a transform.
    EXPECT_EQ(product.GetColumn(3)[2], 1);
    EXPECT_EQ(product.GetColumn(3)[3], 0);

    NZynMatrix44 shifted;
    // Equality has a tolerance that lies between these two values: 1e-5 in column 3 counts as a
    // difference, 1e-6 does not.
    shifted.Set(0, 3, 1e-5);
    EXPECT_NE(shifted, NZynMatrix44());
    shifted.Set(0, 3, 1e-6);
    EXPECT_EQ(shifted, NZynMatrix44());

    NZynMatrix44 m;
    // The fourth component is stored too, as element (3, 3).
    m.SetRow(3, NZynVector4(1, 2, 3, 4));
    EXPECT_EQ(m.Get(3, 3), 4);
    EXPECT_EQ(m.GetRow(3)[1], 2);
}

TEST(NZynMatrix44Test, TrsMatchesTheTransformMatrix) {
    NZynVector4 t(1, 2, 3, 0);
    NZynVector4 r(10, 20, 30, 0);
    NZynVector4 s(2, 3, 4, 0);
    NZynMatrix44 m(t, r, s);
    NZynMatrix expected(t, r, s);
    for (int i = 0; i < 16; ++i) {
        // Compared exactly, without the tolerance of operator==, so both classes must arrive at
        // identical values.
        EXPECT_EQ(static_cast<const double*>(m)[i], static_cast<const double*>(expected)[i]);
    }
    // Going through the quaternion rounds differently, so this comparison uses the tolerant
    // operator==.
    NZynMatrix44 q(t, expected.GetQ(), s);
    EXPECT_EQ(q, m);
    NZynMatrix44 kept;
    // A marker in column 3: SetTRS must leave it alone, while SetIdentity below must clear it.
    kept.Set(0, 3, 6);
    kept.SetTRS(t, r, s);
    EXPECT_EQ(kept.Get(0, 3), 6);
    kept.SetTQS(t, expected.GetQ(), s);
    EXPECT_EQ(kept.Get(1, 1), m.Get(1, 1));
    kept.SetIdentity();
    EXPECT_EQ(kept, NZynMatrix44());
    NZynMatrix44 copy(m);
    EXPECT_EQ(copy, m);
}

// The parent sits at x = 10 with scale 2, so the child at 12 is (12 - 10) / 2 = 1 away in the
// parent's units, and its scale of 1 becomes 1 / 2 = 0.5.
TEST(FrameConversionTest, ParentScaleAndTranslation) {
    NZynMatrix parent(NZynVector4(10, 0, 0, 0), Origin, NZynVector4(2, 2, 2, 0));
    NZynMatrix child(NZynVector4(12, 0, 0, 0), Origin, Unit);
    NZynMatrix local;
    MatrixGlobalToLocal(local, parent, child);
    NZynVector4 t = local.GetT();
    EXPECT_NEAR(t[0], 1, 1e-12);
    EXPECT_NEAR(t[1], 0, 1e-12);
    NZynVector4 s = local.GetS();
    EXPECT_NEAR(s[0], 0.5, 1e-12);
}

TEST(FrameConversionTest, LocalToGlobalUndoesGlobalToLocal) {
    // A fixed seed, so a failing sample number means the same sample on the next run.
    std::mt19937 random(31);
    std::uniform_real_distribution<double> angle(-80, 80);
    std::uniform_real_distribution<double> scale(0.5, 3);
    std::uniform_real_distribution<double> offset(-10, 10);
    for (int i = 0; i < 200; ++i) {
        // One value serves all three axes, because the comparison with the plain product below
        // holds only for a uniformly scaled parent.
        double ps = scale(random);
        NZynMatrix parent(NZynVector4(offset(random), offset(random), offset(random), 0),
                          NZynVector4(angle(random), angle(random), angle(random), 0),
                          NZynVector4(ps, ps, ps, 0));
        NZynMatrix child(NZynVector4(offset(random), offset(random), offset(random), 0),
                         NZynVector4(angle(random), angle(random), angle(random), 0),
                         NZynVector4(scale(random), scale(random), scale(random), 0));
        NZynMatrix local;
        MatrixGlobalToLocal(local, parent, child);
        NZynMatrix global;
        MatrixLocalToGlobal(global, parent, local);
        ASSERT_EQ(global, child) << "sample " << i;
        // With uniform parent scaling, the conversion is the plain product: local first, then the parent.
        ASSERT_EQ(global, parent * local) << "sample " << i;
        // The result may be one of the arguments.
        NZynMatrix alias = child;
        // The child is both input and destination, so the conversion must read it completely
        // before writing.
        MatrixGlobalToLocal(alias, parent, alias);
        ASSERT_EQ(alias, local);
    }
    // A zero parent scale gives a zero axis rather than a division by zero.
    NZynMatrix flat(Origin, Origin, NZynVector4(1, 0, 1, 0));
    NZynMatrix local;
    // The parent's Y axis has length 0. Dividing by it would give an infinity or a NaN, which the
    // comparison with 0 would catch.
    MatrixGlobalToLocal(local, flat, NZynMatrix());
    EXPECT_EQ(local.Get(1, 1), 0);
}

} // namespace
