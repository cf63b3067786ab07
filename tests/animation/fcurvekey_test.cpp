// Tests of the curve key record: the fixed-point weights and velocities, the overlay of the TCB view on the
// slope view, the interpolation setter's reset of weights, and the flag fields.
#include "animation/fcurvekey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace zyn;

namespace {

// The 16-bit integer behind a fixed-point field.
long StoredInteger(const NFCurveKey& key, int index) {
    // GetData returns the stored integer times the unit, so dividing by the unit and rounding gets
    // that integer back. The rounding removes only float error; the truncation done when the value
    // was stored stays visible, so 0.5 gives 4999 and not 5000. It suits the weight and velocity
    // indices only, since the two slots hold plain floats.
    return std::lround(key.GetData(index) / NFCurveKey::FixedPointUnit);
}

} // namespace

// The weights of a new key read 0, not the default of one third, and SetData could not produce
// that value because it clamps a weight to at least 1. Code that needs default weights has to
// store them, as BeginRead and the change to cubic do.
TEST(NFCurveKeyTest, NewKeyIsZero) {
    NFCurveKey key;
    EXPECT_EQ(key.GetValue(), 0.0f);
    EXPECT_EQ(key.GetTime(), NTime(0));
    EXPECT_EQ(key.GetFlags(), 0u);
    for (int index = 0; index < 6; ++index) {
        EXPECT_EQ(key.GetData(index), 0.0f) << index;
    }
}

TEST(NFCurveKeyTest, WeightsAreClampedAndStoredInFixedPoint) {
    struct Case {
        float weight;
        long stored;
    };
    // The stored integer is the clamped weight times 9999 with the fraction dropped: 0.5 x 9999 =
    // 4999.5 gives 4999, and 0.00015 x 9999 = 1.49985 gives 1. NaN has to end at the lower bound,
    // so the order of the clamp's comparisons matters: a comparison that fails must pick the
    // minimum.
    const Case cases[] = {
        {0.995f, 9899},      // above 0.99: clamped
        {0.99f, 9899},       //
        {0.0f, 1},           // below 1/9999: clamped up
        {-3.0f, 1},          //
        {1.0f / 3.0f, 3333}, // the default weight
        {0.5f, 4999},        // truncated toward zero
        {0.00015f, 1},       //
        {std::numeric_limits<float>::quiet_NaN(), 1},
    };
    for (int index : {NFCurveKey::RightWeight, NFCurveKey::NextLeftWeight}) {
        for (const Case& c : cases) {
            NFCurveKey key;
            key.SetData(index, c.weight);
            EXPECT_EQ(StoredInteger(key, index), c.stored) << index << " " << c.weight;
            // The comparison is exact, so GetData has to form this same single-precision product.
            // Dividing by 9999 instead could differ in the last bit.
            EXPECT_EQ(key.GetData(index), static_cast<float>(c.stored) * 0.00010001000191550702f);
        }
    }
    NFCurveKey key;
    key.SetData(NFCurveKey::RightWeight, 0.995f);
    // 9899 / 9999 is about 0.989999, so a weight clamped at 0.99 reads back slightly below it.
    EXPECT_NEAR(key.GetData(NFCurveKey::RightWeight), 0.98999, 1e-5);
    key.SetData(NFCurveKey::RightWeight, 0.0f);
    EXPECT_FLOAT_EQ(key.GetData(NFCurveKey::RightWeight), 0.00010001f);
}

TEST(NFCurveKeyTest, VelocitiesKeepTheLowSixteenBitsUnclamped) {
    struct Case {
        float velocity;
        long stored;
    };
    // A velocity that does not wrap lies within about 3.277 of zero, because 32767 / 9999 =
    // 3.27703. Beyond that the value comes back changed, even in sign: 10 x 9999 = 99990, less
    // 65536 is 34454, which as a signed 16-bit number is -31082. A product as large as that of
    // 1e30 is a multiple of 65536 in single precision, so its low bits are 0.
    const Case cases[] = {
        {0.5f, 4999},
        {-2.5f, -24997},  // truncated toward zero
        {3.2768f, 32764}, //
        {10.0f, -31082},  // 99990 keeps its low 16 bits: 34454, read as signed
        {-10.0f, 31082},  //
        {7.0f, 4457},     // 69993 - 65536
        {1e30f, 0},       // far beyond the range: still only the low bits, no overflow
        {std::numeric_limits<float>::infinity(), 0},
    };
    for (int index : {NFCurveKey::RightVelocity, NFCurveKey::NextLeftVelocity}) {
        for (const Case& c : cases) {
            NFCurveKey key;
            key.SetData(index, c.velocity);
            EXPECT_EQ(StoredInteger(key, index), c.stored) << index << " " << c.velocity;
        }
    }
}

TEST(NFCurveKeyTest, DataFieldsAreIndependent) {
    NFCurveKey key;
    key.SetData(NFCurveKey::RightSlot, 1.25f);
    key.SetData(NFCurveKey::NextLeftSlot, -7.5f);
    key.SetData(NFCurveKey::RightWeight, 0.25f);
    key.SetData(NFCurveKey::NextLeftWeight, 0.75f);
    key.SetData(NFCurveKey::RightVelocity, 1.5f);
    key.SetData(NFCurveKey::NextLeftVelocity, -0.5f);
    // The reads start only after all six writes, so a 16-bit store that spilled into its neighbour
    // would show here. The slots compare exactly because they are kept as floats, while the others
    // show truncation: 0.25 x 9999 = 2499.75 is kept as 2499.
    EXPECT_EQ(key.GetData(NFCurveKey::RightSlot), 1.25f);
    EXPECT_EQ(key.GetData(NFCurveKey::NextLeftSlot), -7.5f);
    EXPECT_EQ(StoredInteger(key, NFCurveKey::RightWeight), 2499);
    EXPECT_EQ(StoredInteger(key, NFCurveKey::NextLeftWeight), 7499);
    EXPECT_EQ(StoredInteger(key, NFCurveKey::RightVelocity), 14998);
    EXPECT_EQ(StoredInteger(key, NFCurveKey::NextLeftVelocity), -4999);
    // Indices outside 0 to 5 read nothing and write nothing.
    key.SetData(6, 3.0f);
    key.SetData(-1, 3.0f);
    EXPECT_EQ(key.GetData(6), 0.0f);
    EXPECT_EQ(key.GetData(NFCurveKey::RightSlot), 1.25f);
}

TEST(NFCurveKeyTest, TcbViewOverlaysSlotsAndWeights) {
    NFCurveKey key;
    // SetTCB also makes the key cubic and sets the TCB tangent mode. The three parameters are
    // binary fractions, and they are stored as raw floats, so they can be compared exactly.
    key.SetTCB(NTime(5), 2.0f, 0.25f, -0.5f, 0.75f);
    EXPECT_EQ(key.GetInterpolation(), NFCurveKey::InterpolationCubic);
    EXPECT_EQ(key.GetTangentMode(), NFCurveKey::TangentTCB);
    EXPECT_EQ(key.GetRawData(NFCurveKey::Tension), 0.25f);
    EXPECT_EQ(key.GetRawData(NFCurveKey::Continuity), -0.5f);
    EXPECT_EQ(key.GetRawData(NFCurveKey::Bias), 0.75f);
    // Tension and continuity are the two slots; the bias lies over both weights.
    EXPECT_EQ(key.GetData(NFCurveKey::RightSlot), 0.25f);
    EXPECT_EQ(key.GetData(NFCurveKey::NextLeftSlot), -0.5f);
    // Going from 0.75 to -0.75 flips only the sign bit of the bias. That bit is in the upper half
    // of the float, which the next-left weight shares on a little-endian machine; the right weight
    // lies over the lower half and would read the same before and after.
    float before = key.GetData(NFCurveKey::NextLeftWeight);
    key.SetRawData(NFCurveKey::Bias, -0.75f);
    EXPECT_NE(key.GetData(NFCurveKey::NextLeftWeight), before);
    // The overlay works the other way too: storing a weight on a TCB key destroys its bias, so
    // weights must be left alone while the tangent mode is TCB.
    key.SetData(NFCurveKey::RightWeight, 0.5f);
    EXPECT_NE(key.GetRawData(NFCurveKey::Bias), -0.75f);
}

TEST(NFCurveKeyTest, BecomingCubicResetsWeightsAndVelocities) {
    NFCurveKey key;
    key.SetInterpolation(NFCurveKey::InterpolationLinear);
    key.SetWeightedMode(NFCurveKey::WeightedAll);
    key.SetVelocityMode(NFCurveKey::VelocityAll);
    key.SetData(NFCurveKey::RightWeight, 0.9f);
    key.SetData(NFCurveKey::NextLeftWeight, 0.1f);
    key.SetData(NFCurveKey::RightVelocity, 2.0f);
    key.SetData(NFCurveKey::NextLeftVelocity, 2.0f);
    // The reset depends on the interpolation the key had before: linear to cubic clears the
    // weighted and velocity modes, stores 3333 in both weights and zeroes the velocities. Set the
    // interpolation first and the weights after it, or they are lost.
    key.SetInterpolation(NFCurveKey::InterpolationCubic);
    EXPECT_EQ(key.GetWeightedMode(), 0);
    EXPECT_EQ(key.GetVelocityMode(), 0);
    EXPECT_EQ(StoredInteger(key, NFCurveKey::RightWeight), 3333);
    EXPECT_EQ(StoredInteger(key, NFCurveKey::NextLeftWeight), 3333);
    EXPECT_EQ(key.GetData(NFCurveKey::RightVelocity), 0.0f);
    EXPECT_EQ(key.GetData(NFCurveKey::NextLeftVelocity), 0.0f);

    // A cubic key made cubic again keeps everything.
    key.SetWeightedMode(NFCurveKey::WeightedRight);
    key.SetData(NFCurveKey::RightWeight, 0.9f);
    key.SetInterpolation(NFCurveKey::InterpolationCubic);
    EXPECT_EQ(key.GetWeightedMode(), NFCurveKey::WeightedRight);
    EXPECT_EQ(StoredInteger(key, NFCurveKey::RightWeight), 8999);

    // Leaving cubic keeps the data as it is.
    key.SetInterpolation(NFCurveKey::InterpolationConstant);
    EXPECT_EQ(key.GetInterpolation(), NFCurveKey::InterpolationConstant);
    EXPECT_EQ(key.GetWeightedMode(), NFCurveKey::WeightedRight);
}

TEST(NFCurveKeyTest, FlagFieldsChangeOnlyTheirBits) {
    NFCurveKey key;
    // The start value fills bits 17 to 19. SetSelected rewrites the whole group from bit 16 to bit
    // 19, so selecting leaves just 0x10000 of it and the interpolation stays.
    key.SetFlags(0xE0000u | NFCurveKey::InterpolationLinear);
    key.SetSelected(true);
    EXPECT_TRUE(key.IsSelected());
    EXPECT_EQ(key.GetFlags(), 0x10000u | NFCurveKey::InterpolationLinear);
    key.SetExtraFlag(true);
    EXPECT_TRUE(key.GetExtraFlag());
    // Deselecting clears the extra flag as well, because it belongs to the group SetSelected
    // rewrites. To keep both, call SetExtraFlag after SetSelected.
    key.SetSelected(false);
    EXPECT_FALSE(key.IsSelected());
    EXPECT_FALSE(key.GetExtraFlag());
    EXPECT_EQ(key.GetFlags(), static_cast<unsigned>(NFCurveKey::InterpolationLinear));

    for (int mark = 0; mark < 4; ++mark) {
        key.SetMark(mark);
        EXPECT_EQ(key.GetMark(), mark);
    }
    // The mark is two bits wide and larger values wrap instead of saturating: 5 is binary 101,
    // whose low two bits are 1.
    key.SetMark(5);
    EXPECT_EQ(key.GetMark(), 1);
    key.SetMark(0);

    // The second argument is a mask of the bits that may change. Both sides are requested but only
    // the next-left one is in the mask, so the right side stays unweighted.
    key.SetWeightedMode(NFCurveKey::WeightedAll, NFCurveKey::WeightedNextLeft);
    EXPECT_EQ(key.GetWeightedMode(), NFCurveKey::WeightedNextLeft);
    // With both sides in the mask, the next-left bit from the call above is cleared while the
    // right one is set. The 0x4 is outside the weighted bits and must not reach the result or the
    // interpolation.
    key.SetWeightedMode(NFCurveKey::WeightedRight | 0x4, NFCurveKey::WeightedAll | 0x4);
    EXPECT_EQ(key.GetWeightedMode(), NFCurveKey::WeightedRight);
    EXPECT_EQ(key.GetInterpolation(), NFCurveKey::InterpolationLinear);
    key.SetVelocityMode(NFCurveKey::VelocityNextLeft, NFCurveKey::VelocityAll);
    EXPECT_EQ(key.GetVelocityMode(), NFCurveKey::VelocityNextLeft);

    // The 0x3000 bits are not part of the tangent mode and have to be dropped, or the exact
    // comparison below would fail.
    key.SetTangentMode(NFCurveKey::TangentUserBroken | 0x3000);
    EXPECT_EQ(key.GetTangentMode(), NFCurveKey::TangentUserBroken);
    EXPECT_TRUE(key.GetTangentBreak());
    key.SetTangentBreak(false);
    EXPECT_EQ(key.GetTangentMode(), NFCurveKey::TangentUser);
    // The constant mode shares the tangent mode's bits, and setting it does not clear the tangent
    // already there. GetTangentMode therefore returns both combined, and the bits have to be read
    // according to the interpolation.
    key.SetConstantMode(true);
    EXPECT_EQ(key.GetTangentMode(), NFCurveKey::TangentUser | NFCurveKey::ConstantNext);
}

TEST(NFCurveKeyTest, ValueAndTimeArithmetic) {
    NFCurveKey key;
    key.SetValue(2.0f);
    key.AddValue(0.5f);
    key.MultiplyValue(4.0f);
    EXPECT_EQ(key.GetValue(), 10.0f);
    key.SetTime(NTime(100));
    key.AddTime(NTime(-250));
    EXPECT_EQ(key.GetTime(), NTime(-150));
    // Infinite time absorbs additions; adding 1 must leave it equal to NTime::Infinite and not
    // wrap the integer.
    key.SetTime(NTime::Infinite);
    key.AddTime(NTime(1));
    EXPECT_EQ(key.GetTime(), NTime::Infinite);
}

TEST(NFCurveKeyTest, ScaleUserSlopesTouchesOnlyCubicUserKeys) {
    struct Case {
        int interpolation;
        int mode;
        bool scaled;
    };
    const Case cases[] = {
        {NFCurveKey::InterpolationCubic, NFCurveKey::TangentUser, true},
        {NFCurveKey::InterpolationCubic, NFCurveKey::TangentUserBroken, true},
        {NFCurveKey::InterpolationCubic, NFCurveKey::TangentAuto, false},
        {NFCurveKey::InterpolationCubic, NFCurveKey::TangentAutoBroken, false},
        {NFCurveKey::InterpolationLinear, NFCurveKey::TangentUser, false},
    };
    for (const Case& c : cases) {
        NFCurveKey key;
        // Set stores the slopes whatever the mode, so an automatic or linear key also starts with
        // 2 and -3. Those numbers coming back unchanged show that ScaleUserSlopes left the key
        // alone, while a user key gives 4 and -6.
        key.Set(NTime(0), 1.0f, c.interpolation, c.mode, 2.0f, -3.0f);
        key.ScaleUserSlopes(2.0f);
        EXPECT_EQ(key.GetData(NFCurveKey::RightSlot), c.scaled ? 4.0f : 2.0f);
        EXPECT_EQ(key.GetData(NFCurveKey::NextLeftSlot), c.scaled ? -6.0f : -3.0f);
    }
}

TEST(NFCurveKeyTest, SetWritesEveryFieldAndDeselects) {
    NFCurveKey key;
    key.SetSelected(true);
    key.SetMark(3);
    // The new key is not cubic yet, so this call also makes it cubic, which by itself would reset
    // the weights. Set must store its weights and velocities after that step: 0.25 has to end as
    // 2499 and not as the default 3333. The selection and mark set above must be gone.
    key.Set(NTime(77), 1.5f, NFCurveKey::InterpolationCubic, NFCurveKey::TangentUserBroken, 0.5f, -0.5f,
            NFCurveKey::WeightedRight, 0.25f, 0.75f, 1.0f, -1.0f);
    EXPECT_EQ(key.GetTime(), NTime(77));
    EXPECT_EQ(key.GetValue(), 1.5f);
    EXPECT_EQ(key.GetInterpolation(), NFCurveKey::InterpolationCubic);
    EXPECT_EQ(key.GetTangentMode(), NFCurveKey::TangentUserBroken);
    EXPECT_EQ(key.GetData(NFCurveKey::RightSlot), 0.5f);
    EXPECT_EQ(key.GetData(NFCurveKey::NextLeftSlot), -0.5f);
    EXPECT_EQ(key.GetWeightedMode(), NFCurveKey::WeightedRight);
    EXPECT_EQ(StoredInteger(key, NFCurveKey::RightWeight), 2499);
    EXPECT_EQ(StoredInteger(key, NFCurveKey::NextLeftWeight), 7499);
    EXPECT_EQ(StoredInteger(key, NFCurveKey::RightVelocity), 9999);
    EXPECT_EQ(StoredInteger(key, NFCurveKey::NextLeftVelocity), -9999);
    EXPECT_FALSE(key.IsSelected());
    EXPECT_EQ(key.GetMark(), 0);
}

// A velocity keeps the low 16 bits of x x 9999 truncated toward zero, whatever its size: small and large,
// negative, on either side of 2^31 and of the multiples of 65536, compared with the remainder taken in
// double.
TEST(NFCurveKeyTest, VelocitiesKeepTheLowBitsOfTheTruncatedProduct) {
    auto expected = [](float x) -> long {
        // The product is formed in single precision, so its rounding is part of the expected
        // result; computing it in double could truncate to another integer. An input such as
        // 3.4e38 overflows to infinity here and gives 0.
        float product = x * 9999.0f;
        if (!std::isfinite(product)) {
            return 0;
        }
        // fmod is exact and keeps the sign of its first argument, so a negative product needs
        // 65536 added. For x = -10, -99990 leaves -34454, which becomes 31082.
        double low = std::fmod(std::trunc(static_cast<double>(product)), 65536.0);
        if (low < 0.0) {
            low += 65536.0;
        }
        // The remainder lies between 0 and 65535 here, so the conversion from double is defined.
        // The second cast reads the upper half of that range as negative: 34454 becomes -31082.
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(low));
    };
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 0.5f,
                                 -0.5f,
                                 3.27f,
                                 -3.28f,
                                 6.5543f,
                                 -6.5543f,
                                 6.5544f,
                                 214748.0f,
                                 214748.4f,
                                 214748.5f,
                                 -214748.4f,
                                 -214748.5f,
                                 214749.0f,
                                 -214749.0f,
                                 1.0e6f,
                                 -1.0e6f,
                                 3.4e38f,
                                 -3.4e38f,
                                 1.0e-30f,
                                 -1.0e-30f,
                                 std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN()};
    // Products just below and above 2^31 and -2^31, and every magnitude in between by powers of two.
    for (float product : {2147483520.0f, 2147483648.0f, 2147483904.0f}) {
        // The three products are 2^31 and the floats next to it, 128 below and 256 above. The
        // quotient is rounded, so multiplying again may not give the same product; expected()
        // works from the quotient itself and stays consistent.
        values.push_back(product / 9999.0f);
        values.push_back(-product / 9999.0f);
    }
    // The smallest products truncate to 0. From 2^39 up, each float is a multiple of 65536, so the
    // largest also give 0, and the powers between them exercise the wrapping.
    for (int exponent = -20; exponent <= 40; ++exponent) {
        values.push_back(std::ldexp(1.37f, exponent));
        values.push_back(-std::ldexp(1.37f, exponent));
    }
    for (float x : values) {
        for (int index : {NFCurveKey::RightVelocity, NFCurveKey::NextLeftVelocity}) {
            NFCurveKey key;
            key.SetData(index, x);
            EXPECT_EQ(StoredInteger(key, index), expected(x)) << x;
        }
    }
}

// The one-store forms a reader uses give the record the field-by-field sets give: BeginRead on a zeroed key,
// ResetWeight on keys of every state.
TEST(NFCurveKeyTest, OneStoreFormsMatchTheFieldSets) {
    NFCurveKey begun;
    // The time is negative, so its upper bytes are not zero and a store that dropped half of the
    // 64-bit time would fail the comparison.
    begun.BeginRead(NTime(-987654321));
    NFCurveKey bySetters;
    bySetters.SetFlags(0);
    bySetters.SetTime(NTime(-987654321));
    bySetters.SetData(NFCurveKey::RightWeight, NFCurveKey::DefaultWeight);
    bySetters.SetData(NFCurveKey::NextLeftWeight, NFCurveKey::DefaultWeight);
    bySetters.SetData(NFCurveKey::RightVelocity, 0.0f);
    bySetters.SetData(NFCurveKey::NextLeftVelocity, 0.0f);
    // The fields fill all 32 bytes of the record, so memcmp compares data and no padding.
    EXPECT_EQ(std::memcmp(&begun, &bySetters, sizeof begun), 0);

    struct Start {
        std::uint32_t flags;
        float right;
        float nextLeft;
        float velocity;
    };
    const Start starts[] = {
        {0, 0.0f, 0.0f, 0.0f},
        {NFCurveKey::WeightedAll | NFCurveKey::VelocityAll | NFCurveKey::InterpolationCubic, 0.5f, 0.9f,
         0.25f},
        {NFCurveKey::WeightedRight | NFCurveKey::TangentUser | NFCurveKey::InterpolationCubic, 0.2f, 0.3f,
         -1.0f},
        {NFCurveKey::WeightedNextLeft | NFCurveKey::SelectedBit, 0.7f, 0.01f, 3.0f},
    };
    for (const Start& start : starts) {
        for (int index : {NFCurveKey::RightWeight, NFCurveKey::NextLeftWeight}) {
            NFCurveKey key;
            key.SetData(NFCurveKey::RightSlot, 1.5f);
            key.SetData(NFCurveKey::NextLeftSlot, -2.5f);
            key.SetData(NFCurveKey::RightWeight, start.right);
            key.SetData(NFCurveKey::NextLeftWeight, start.nextLeft);
            key.SetData(NFCurveKey::RightVelocity, start.velocity);
            key.SetData(NFCurveKey::NextLeftVelocity, -start.velocity);
            key.SetFlags(start.flags);
            NFCurveKey reference = key;
            key.ResetWeight(index);
            // The mask confines the change to one side. With both sides weighted, resetting the
            // right weight must leave the next-left bit, its weight, the slots and the velocities
            // as they were.
            reference.SetWeightedMode(0, index == NFCurveKey::RightWeight ? NFCurveKey::WeightedRight
                                                                          : NFCurveKey::WeightedNextLeft);
            reference.SetData(index, NFCurveKey::DefaultWeight);
            EXPECT_EQ(std::memcmp(&key, &reference, sizeof key), 0) << start.flags << " " << index;
        }
    }
}
