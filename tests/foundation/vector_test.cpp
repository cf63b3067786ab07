// Tests of the vector and colour value types and of the free routines on three doubles.
#include "foundation/vector.h"
#include "foundation/vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

using namespace zyn;

namespace {

// EXPECT_DOUBLE_EQ allows four units in the last place, and w is compared too, unlike in the
// vector's own ==.
void ExpectVector(const NZynVector4& v, double x, double y, double z, double w) {
    EXPECT_DOUBLE_EQ(v[0], x);
    EXPECT_DOUBLE_EQ(v[1], y);
    EXPECT_DOUBLE_EQ(v[2], z);
    EXPECT_DOUBLE_EQ(v[3], w);
}

TEST(NZynVector4Test, DefaultsAndConstruction) {
    ExpectVector(NZynVector4(), 0, 0, 0, 0);
    NZynVector4 v(1, 2, 3, 4);
    ExpectVector(v, 1, 2, 3, 4);
    const double raw[4] = {5, 6, 7, 8};
    v = raw;
    ExpectVector(v, 5, 6, 7, 8);
    v.SetAt(3, 9);
    v.Set(v[0], v[1], v[2], v[3] + 1);
    ExpectVector(v, 5, 6, 7, 10);
    const double* data = v;
    EXPECT_EQ(data[2], 7);
    // Checked at compile time: four doubles without padding or hidden members, so the vector can
    // be treated as a plain array of doubles.
    static_assert(sizeof(NZynVector4) == 32 && std::is_trivially_copyable_v<NZynVector4>);
    static_assert(sizeof(NZynVector2) == 16 && std::is_trivially_copyable_v<NZynVector2>);
}

TEST(NZynVector4Test, ArithmeticRunsOverAllFourComponents) {
    NZynVector4 a(1, 2, 3, 1);
    NZynVector4 b(1, 1, 1, 1);
    ExpectVector(a + b, 2, 3, 4, 2);
    ExpectVector(a - b, 0, 1, 2, 0);
    ExpectVector(a * b, 1, 2, 3, 1);
    ExpectVector(NZynVector4(2, 4, 6, 8) / NZynVector4(2, 2, 3, 4), 1, 2, 2, 2);
    ExpectVector(a + 1.0, 2, 3, 4, 2);
    ExpectVector(a - 1.0, 0, 1, 2, 0);
    ExpectVector(a * 2.0, 2, 4, 6, 2);
    ExpectVector(NZynVector4(2, 4, 6, 8) / 2.0, 1, 2, 3, 4);
    ExpectVector(-a, -1, -2, -3, -1);

    NZynVector4 c = a;
    // Step by step: (2, 3, 4, 2), then (2, 3, 4, 1), then (4, 6, 8, 2), then (4, 3, 2, 2). w takes
    // part in every step.
    c += b;
    c -= NZynVector4(0, 0, 0, 1);
    c *= NZynVector4(2, 2, 2, 2);
    c /= NZynVector4(1, 2, 4, 1);
    ExpectVector(c, 4, 3, 2, 2);
    c += 1.0;
    c -= 2.0;
    c *= 3.0;
    c /= 3.0;
    ExpectVector(c, 3, 2, 1, 1);
}

TEST(NZynVector4Test, GeometryUsesXyzOnly) {
    NZynVector4 a(1, 0, 0, 7);
    NZynVector4 b(0, 1, 0, 9);
    // The w of a cross product is 1, whatever the operands hold.
    ExpectVector(a.CrossProduct(b), 0, 0, 1, 1);
    EXPECT_DOUBLE_EQ(NZynVector4(1, 2, 3, 100).DotProduct(NZynVector4(4, 5, 6, 100)), 32);
    EXPECT_DOUBLE_EQ(NZynVector4(3, 4, 0, 100).Length(), 5);
    EXPECT_DOUBLE_EQ(NZynVector4(3, 4, 0, 100).SquareLength(), 25);
    EXPECT_DOUBLE_EQ(NZynVector4(1, 1, 1, 0).Distance(NZynVector4(4, 5, 1, 50)), 5);

    NZynVector4 n(0, 3, 4, 5);
    n.Normalize();
    // Normalizing divides x, y and z by the length 5 and leaves w alone. A zero vector stays as it
    // is, which avoids dividing by zero.
    ExpectVector(n, 0, 0.6, 0.8, 5);
    NZynVector4 zero(0, 0, 0, 5);
    zero.Normalize();
    ExpectVector(zero, 0, 0, 0, 5);
}

TEST(NZynVector4Test, EqualityToleratesOneMillionthAndIgnoresW) {
    // x is 0 so that the difference to 1e-6 is exact and the limit itself can be tested: it still
    // counts as equal.
    NZynVector4 base(0, 2, 3, 4);
    EXPECT_TRUE(base == NZynVector4(1e-6, 2, 3, 4));
    EXPECT_FALSE(base == NZynVector4(1.1e-6, 2, 3, 4));
    EXPECT_TRUE(base != NZynVector4(0, 2, 3 - 1.1e-6, 4));
    EXPECT_TRUE(base == NZynVector4(0, 2, 3, -400));
    EXPECT_FALSE(base.IsExactlyEqual(NZynVector4(0, 2, 3, -400)));
    EXPECT_TRUE(base.IsExactlyEqual(NZynVector4(0, 2, 3, 4)));
    double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN component makes a vector unequal even to itself, so == cannot be used to find such a
    // vector.
    EXPECT_FALSE(NZynVector4(nan, 0, 0, 0) == NZynVector4(nan, 0, 0, 0));
}

TEST(NZynVector2Test, ArithmeticAndExactEquality) {
    NZynVector2 a(3, 4);
    EXPECT_EQ(NZynVector2(), NZynVector2(0, 0));
    EXPECT_EQ(a + NZynVector2(1, 1), NZynVector2(4, 5));
    EXPECT_EQ(a - 1.0, NZynVector2(2, 3));
    EXPECT_EQ(a * NZynVector2(2, 3), NZynVector2(6, 12));
    EXPECT_EQ(a / NZynVector2(3, 4), NZynVector2(1, 1));
    EXPECT_EQ(a / 2.0, NZynVector2(1.5, 2));
    EXPECT_EQ(-a, NZynVector2(-3, -4));
    EXPECT_DOUBLE_EQ(a.Length(), 5);
    EXPECT_DOUBLE_EQ(a.SquareLength(), 25);
    EXPECT_DOUBLE_EQ(a.DotProduct(NZynVector2(1, 2)), 11);
    EXPECT_DOUBLE_EQ(a.Distance(NZynVector2(0, 0)), 5);
    NZynVector2 b = a;
    b.Normalize();
    EXPECT_DOUBLE_EQ(b[0], 0.6);
    EXPECT_DOUBLE_EQ(b[1], 0.8);
    NZynVector2 zero;
    zero.Normalize();
    EXPECT_EQ(zero, NZynVector2(0, 0));
    // Two-component vectors compare exactly, so even 1e-12 counts as a difference, unlike the
    // millionth allowed for four components.
    EXPECT_NE(a, NZynVector2(3, 4 + 1e-12));
    b.Set(1, 2);
    b += 1.0;
    b *= 2.0;
    b /= 2.0;
    b -= NZynVector2(1, 1);
    EXPECT_EQ(b, NZynVector2(1, 2));
}

TEST(NZynVector2Test, ArrayFindsItemsByExactEquality) {
    NZynVector2Array array;
    array.Add(NZynVector2(1, 2));
    array.Add(NZynVector2(3, 4));
    EXPECT_EQ(array.Find(NZynVector2(3, 4)), 1);
    // Find uses that exact comparison, so a value that was recomputed with a rounding error is not
    // found and gives -1.
    EXPECT_EQ(array.Find(NZynVector2(3, 4 + 1e-9)), -1);
    NZynVector2Array copy(array);
    EXPECT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(copy[0], NZynVector2(1, 2));
}

TEST(NZynQuaternionTest, ElementWiseArithmeticAndToleranceOnAllFour) {
    NZynQuaternion q(1, 2, 3, 4);
    EXPECT_EQ(q + NZynQuaternion(1, 1, 1, 1), NZynQuaternion(2, 3, 4, 5));
    EXPECT_EQ(q * 2.0, NZynQuaternion(2, 4, 6, 8));
    EXPECT_EQ(q / 2.0, NZynQuaternion(0.5, 1, 1.5, 2));
    EXPECT_EQ(-q, NZynQuaternion(-1, -2, -3, -4));
    // The product is element by element, not the quaternion product that combines rotations, so it
    // must not be used to chain them.
    EXPECT_EQ(q * q, NZynQuaternion(1, 4, 9, 16));
    EXPECT_EQ(q / q, NZynQuaternion(1, 1, 1, 1));
    // All four components count here, so a difference in w matters, unlike in NZynVector4.
    EXPECT_TRUE(NZynQuaternion(1, 2, 3, 0) == NZynQuaternion(1, 2, 3, 1e-6));
    EXPECT_TRUE(NZynQuaternion(1, 2, 3, 0) != NZynQuaternion(1, 2, 3, 1.1e-6));
    NZynQuaternion r;
    // The default is all zeros, not the identity rotation (0, 0, 0, 1).
    EXPECT_EQ(r, NZynQuaternion(0, 0, 0, 0));
    const double raw[4] = {4, 3, 2, 1};
    r = raw;
    r += q;
    r -= 1.0;
    EXPECT_EQ(r, NZynQuaternion(4, 4, 4, 4));
}

TEST(NZynColorTest, EveryStoreClamps) {
    NZynColor white;
    EXPECT_EQ(white, NZynColor(1, 1, 1, 1));
    // Stored components are limited to the range 0 to 1, in the constructor as well as in Set, so
    // out-of-range input is changed without an error.
    NZynColor c(1.5, -0.2, 0.5, 2);
    EXPECT_DOUBLE_EQ(c[0], 1);
    EXPECT_DOUBLE_EQ(c[1], 0);
    EXPECT_DOUBLE_EQ(c[2], 0.5);
    EXPECT_DOUBLE_EQ(c[3], 1);
    EXPECT_TRUE(c.IsValid());
    c.Set(-1, 2, 0.25, -3);
    EXPECT_EQ(c, NZynColor(0, 1, 0.25, 0));
    NZynColor copy;
    copy = c;
    EXPECT_EQ(copy, c);
    EXPECT_NE(copy, white);
}

TEST(VectorRoutineTest, RoutinesAllowTheDestinationToBeAnInput) {
    double a[3] = {1, 2, 3};
    double b[3] = {4, 5, 6};
    double d[3];
    VectorAdd(d, a, b);
    EXPECT_EQ(d[0], 5);
    EXPECT_EQ(d[2], 9);
    // The destination is also the first operand. Writing a[0] before the other two components were
    // computed would spoil them, so the routine has to work from saved values; the result is (-3,
    // 6, -3).
    VectorCross(a, a, b);
    EXPECT_EQ(a[0], 2 * 6 - 3 * 5);
    EXPECT_EQ(a[1], 3 * 4 - 1 * 6);
    EXPECT_EQ(a[2], 1 * 5 - 2 * 4);
    VectorSubtract(b, b, b);
    EXPECT_EQ(VectorLengthSquared(b), 0);
    double v[3] = {3, 0, 4};
    EXPECT_EQ(VectorLength(v), 5);
    EXPECT_EQ(VectorDot(v, v), 25);
    VectorScale(v, v, 2);
    VectorNegate(v, v);
    EXPECT_EQ(v[0], -6);
    EXPECT_EQ(v[2], -8);
    VectorCopy(d, v);
    EXPECT_EQ(d[2], -8);
    NVector3 n;
    EXPECT_EQ(n[0] + n[1] + n[2], 0);
    NTranslationVector t;
    // A translation starts at zero with w equal to 1, while a scaling starts at 1 on each axis.
    EXPECT_EQ(t.w, 1);
    EXPECT_EQ(t[0], 0);
    NScalingVector s;
    EXPECT_EQ(s[0] * s[1] * s[2], 1);
    NRotationVector r(10, 20, 30);
    EXPECT_EQ(r[1], 20);
}

TEST(VectorRoutineTest, VectorsDifferBytewiseAtZeroTolerance) {
    const double zero[3] = {0.0, 1, 2};
    const double minusZero[3] = {-0.0, 1, 2};
    // Zero tolerance compares bytes, so 0.0 and -0.0 differ although they are numerically equal.
    // Just a nonzero result is required here, not 1.
    EXPECT_NE(VectorsDiffer(zero, minusZero, 0.0), 0);
    EXPECT_EQ(VectorsDiffer(zero, minusZero, 1e-9), 0);
    const double near[3] = {0.0, 1 + 5e-10, 2};
    EXPECT_EQ(VectorsDiffer(zero, near, 1e-9), 0);
    const double far[3] = {0.0, 1, 2 + 2e-9};
    EXPECT_EQ(VectorsDiffer(zero, far, 1e-9), 1);
    EXPECT_EQ(VectorsDiffer(zero, zero, 0.0), 0);
}

TEST(VectorRoutineTest, EulerAnglesDifferAcceptsTheFlippedTriple) {
    // Adding 180 to x and z and taking 180 - y gives the same rotation: (10, 20, 30) becomes (190,
    // 160, 210). In the flipped form whole turns may differ, as in -170 for 190, but 370 against
    // 10 in the direct form counts as different. A difference equal to the tolerance is accepted.
    const struct {
        double a[3];
        double b[3];
        double tolerance;
        int differ;
    } cases[] = {
        {{10, 20, 30}, {190, 160, 210}, 0.001, 0},   {{10, 20, 30}, {10, 20, 31}, 0.001, 1},
        {{10, 20, 30}, {10.0005, 20, 30}, 0.001, 0}, {{10, 20, 30}, {-170, 160, -150}, 0.001, 0},
        {{10, 20, 30}, {370, 20, 30}, 0.001, 1},     {{0, 0, 0}, {180, 180, 180}, 1e-6, 0},
        {{0, 0, 0}, {0, 0, 1e-6}, 1e-6, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EulerAnglesDiffer(c.a, c.b, c.tolerance), c.differ)
            << c.b[0] << " " << c.b[1] << " " << c.b[2];
        EXPECT_EQ(RotationsDiffer(c.a, c.b, c.tolerance), c.differ == 1)
            << c.b[0] << " " << c.b[1] << " " << c.b[2];
    }
    // The limit is inclusive; 0.5 and 1.5 are exact in binary, so rounding cannot decide the case.
    EXPECT_TRUE(IsNearlyEqual(1.0, 1.5, 0.5));
    EXPECT_FALSE(IsNearlyEqual(1.0, 1.6, 0.5));
}

TEST(VectorRoutineTest, DegreeRoutines) {
    EXPECT_DOUBLE_EQ(Atan2Degrees(1, 1), 45);
    EXPECT_DOUBLE_EQ(AsinDegrees(1), 90);
    double cosine = 0;
    // The sine is returned and the cosine is written through the second argument. SinCos below
    // does the same for radians.
    EXPECT_NEAR(SinCosDegrees(30, cosine), 0.5, 1e-15);
    EXPECT_NEAR(cosine, std::sqrt(3.0) / 2, 1e-15);
    EXPECT_NEAR(SinCos(M_PI / 2, cosine), 1, 1e-15);
    EXPECT_NEAR(cosine, 0, 1e-15);
}

} // namespace
