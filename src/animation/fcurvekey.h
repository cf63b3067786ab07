// NFCurveKey, the key record of a function curve: value, time, a flag word (interpolation, tangent mode,
// selection, marks, weighted and velocity bits) and 16 bytes of tangent data with a slope view and a TCB
// view.
#pragma once

#include "foundation/time.h"

#include <cstdint>
#include <cstring>

namespace zyn {

class NFCurveKey {
public:
    // Interpolation (flag bits 0xE).
    static constexpr int InterpolationMask = 0xE;
    static constexpr int InterpolationConstant = 2;
    static constexpr int InterpolationLinear = 4;
    static constexpr int InterpolationCubic = 8;

    // Constant keys: the segment holds the next key's value.
    static constexpr int ConstantNext = 0x100;

    // Tangent modes (flag bits 0xF00).
    static constexpr int TangentMask = 0xF00;
    static constexpr int TangentAuto = 0x100;
    static constexpr int TangentTCB = 0x200;
    static constexpr int TangentUser = 0x400;
    static constexpr int TangentBreak = 0x800;
    static constexpr int TangentAutoBroken = 0x900;
    static constexpr int TangentUserBroken = 0xC00;

    static constexpr int SelectedBit = 0x10000;
    static constexpr int ExtraBit = 0x80000;
    static constexpr int MarkMask = 0x300000;

    // Weighted and velocity bits of the right side and of the next key's left side.
    static constexpr int WeightedRight = 0x1000000;
    static constexpr int WeightedNextLeft = 0x2000000;
    static constexpr int WeightedAll = 0x3000000;
    static constexpr int VelocityRight = 0x10000000;
    static constexpr int VelocityNextLeft = 0x20000000;
    static constexpr int VelocityAll = 0x30000000;

    // Data indices for GetData and SetData.
    static constexpr int RightSlot = 0;
    static constexpr int NextLeftSlot = 1;
    static constexpr int RightWeight = 2;
    static constexpr int NextLeftWeight = 3;
    static constexpr int RightVelocity = 4;
    static constexpr int NextLeftVelocity = 5;

    // Raw-data indices of the TCB view.
    static constexpr int Tension = 0;
    static constexpr int Continuity = 1;
    static constexpr int Bias = 2;

    // The float nearest to 1/9999: one unit of the 16-bit fixed-point weights and velocities.
    static constexpr float FixedPointUnit = 0.00010001000191550702f;
    // Largest storable weight.
    static constexpr float MaxWeight = 0.99f;
    // Weight of a side that is not weighted.
    static constexpr float DefaultWeight = 1.0f / 3.0f;

    // Value 0, time 0, flags 0, data zero.
    NFCurveKey() = default;

    float GetValue() const { return value; }
    void SetValue(float newValue) { value = newValue; }
    void AddValue(float x) { value += x; }
    void MultiplyValue(float x) { value *= x; }

    NTime GetTime() const { return time; }
    void SetTime(NTime newTime) { time = newTime; }
    void AddTime(NTime offset) { time += offset; }

    int GetInterpolation() const { return static_cast<int>(flags & InterpolationMask); }
    // Making a key cubic that was not resets its weights to 1/3 and its velocities to 0, clearing the
    // weighted and velocity bits.
    void SetInterpolation(int interpolation) {
        const int wanted = interpolation & InterpolationMask;
        if (wanted == InterpolationCubic && !IsCubic()) {
            ResetSidesForCubic();
        }
        flags = (flags & ~static_cast<std::uint32_t>(InterpolationMask)) | static_cast<std::uint32_t>(wanted);
    }

    bool GetConstantMode() const { return (flags & ConstantNext) != 0; }
    void SetConstantMode(bool next) { SetBits(ConstantNext, next); }

    int GetTangentMode() const { return static_cast<int>(flags & TangentMask); }
    void SetTangentMode(int mode) {
        flags = (flags & ~static_cast<std::uint32_t>(TangentMask)) |
                static_cast<std::uint32_t>(mode & TangentMask);
    }
    bool GetTangentBreak() const { return (flags & TangentBreak) != 0; }
    void SetTangentBreak(bool on) { SetBits(TangentBreak, on); }

    int GetWeightedMode() const { return static_cast<int>(flags & WeightedAll); }
    // Changes only the weighted bits that the mask selects.
    void SetWeightedMode(int bits, int mask = WeightedAll) {
        const std::uint32_t selected = static_cast<std::uint32_t>(mask & WeightedAll);
        flags = (flags & ~selected) | (static_cast<std::uint32_t>(bits) & selected);
    }
    int GetVelocityMode() const { return static_cast<int>(flags & VelocityAll); }
    void SetVelocityMode(int bits, int mask = VelocityAll);

    // The two-bit mark field, 0 to 3.
    int GetMark() const { return static_cast<int>((flags & MarkMask) >> 20); }
    void SetMark(int mark);

    bool IsSelected() const { return (flags & SelectedBit) != 0; }
    // Selecting sets the selected bit and clears 0xE0000; deselecting clears 0xF0000.
    void SetSelected(bool selected);
    bool GetExtraFlag() const { return (flags & ExtraBit) != 0; }
    void SetExtraFlag(bool on) { SetBits(ExtraBit, on); }

    std::uint32_t GetFlags() const { return flags; }
    void SetFlags(std::uint32_t newFlags) { flags = newFlags; }

    // Index 0 right slot, 1 next-left slot (floats as stored); 2 to 5 the right and next-left weights and
    // velocities in 16-bit fixed point. Weights are clamped to [1/9999, 0.99] on writing; every fixed-point
    // write keeps the low 16 bits of value x 9999 truncated toward zero. Other indices read 0 and write
    // nothing.
    float GetData(int index) const {
        if (index == RightSlot || index == NextLeftSlot) {
            return ReadFloat(index * 4);
        }
        if (index >= RightWeight && index <= NextLeftVelocity) {
            std::int16_t stored;
            std::memcpy(&stored, data + FixedPointOffset + (index - RightWeight) * 2, sizeof stored);
            return static_cast<float>(stored) * FixedPointUnit;
        }
        return 0.0f;
    }
    void SetData(int index, float x) {
        if (index == RightSlot || index == NextLeftSlot) {
            WriteFloat(index * 4, x);
        } else if (index >= RightWeight && index <= NextLeftVelocity) {
            if (index == RightWeight || index == NextLeftWeight) {
                x = ClampWeight(x);
            }
            WriteFixedPoint(index, ToFixedPoint(x));
        }
    }
    // The three 32-bit words of the TCB view (tension, continuity, bias), unchanged.
    float GetRawData(int index) const;
    void SetRawData(int index, float x);

    // Cubic user keys (0x400, 0xC00) only: both slots multiplied by the factor.
    void ScaleUserSlopes(float factor);

    // Begins a key read from a file in one store: the time, value 0, flag word 0, both slots 0, weights 1/3
    // and velocities 0 (the record SetFlags (0), SetTime and the four weight and velocity defaults make of a
    // zeroed key).
    void BeginRead(NTime newTime) {
        time = newTime;
        value = 0.0f;
        flags = 0;
        std::memset(data, 0, sizeof data);
        WriteFixedPoint(RightWeight, DefaultWeightStored);
        WriteFixedPoint(NextLeftWeight, DefaultWeightStored);
    }
    // The weight at index (RightWeight or NextLeftWeight) back to 1/3, its weighted bit cleared.
    void ResetWeight(int index) {
        SetWeightedMode(0, index == RightWeight ? WeightedRight : WeightedNextLeft);
        WriteFixedPoint(index, DefaultWeightStored);
    }

    // Sets the whole key; the key ends deselected with mark 0.
    void Set(NTime newTime, float newValue, int interpolation = InterpolationCubic,
             int tangentMode = TangentAuto, float rightSlot = 0.0f, float nextLeftSlot = 0.0f,
             int weightedMode = 0, float rightWeight = DefaultWeight, float nextLeftWeight = DefaultWeight,
             float rightVelocity = 0.0f, float nextLeftVelocity = 0.0f);
    // A cubic TCB key with raw tension, continuity and bias; deselected, mark 0.
    void SetTCB(NTime newTime, float newValue, float tension = 0.0f, float continuity = 0.0f,
                float bias = 0.0f);

    bool IsCubic() const { return GetInterpolation() == InterpolationCubic; }
    // Cubic keys of mode 0x100 or 0x900.
    bool IsCubicAuto() const {
        return IsCubic() && (GetTangentMode() == TangentAuto || GetTangentMode() == TangentAutoBroken);
    }
    // Cubic keys of mode 0x400 or 0xC00.
    bool IsCubicUser() const {
        return IsCubic() && (GetTangentMode() == TangentUser || GetTangentMode() == TangentUserBroken);
    }
    // Cubic keys of mode 0x200.
    bool IsCubicTCB() const { return IsCubic() && GetTangentMode() == TangentTCB; }

    // The same value bits, time, flags and data bytes.
    bool IsIdentical(const NFCurveKey& other) const {
        return std::memcmp(&value, &other.value, sizeof value) == 0 && time == other.time &&
               flags == other.flags && std::memcmp(data, other.data, sizeof data) == 0;
    }

private:
    // Where the four 16-bit fields begin in the data bytes.
    static constexpr int FixedPointOffset = 8;
    // The stored form of the default weight (1/3 x 9999 truncated).
    static constexpr std::int16_t DefaultWeightStored = static_cast<std::int16_t>(DefaultWeight * 9999.0f);

    // Weights are kept within [1/9999, 0.99]; NaN becomes the least.
    static float ClampWeight(float x) {
        if (x > MaxWeight) {
            return MaxWeight;
        }
        return x >= FixedPointUnit ? x : FixedPointUnit;
    }
    // The low 16 bits of x x 9999 truncated toward zero, as a signed 16-bit number; exact for every finite
    // product, 0 for NaN and infinities.
    static std::int16_t ToFixedPoint(float x) {
        const float product = x * 9999.0f;
        // Every product a tangent field holds fits 32 bits: truncating to an int and keeping its low 16 bits
        // is the same modular result as the remainder the wider products take.
        if (product > -2147483648.0f && product < 2147483648.0f) {
            return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int32_t>(product)));
        }
        return WideFixedPoint(product);
    }
    // ToFixedPoint of a product beyond 32 bits, infinite or NaN.
    static std::int16_t WideFixedPoint(float product);
    void WriteFixedPoint(int index, std::int16_t stored) {
        std::memcpy(data + FixedPointOffset + (index - RightWeight) * 2, &stored, sizeof stored);
    }
    // Making a non-cubic key cubic: weights 1/3, velocities 0, weighted and velocity bits cleared.
    void ResetSidesForCubic() {
        flags &= ~static_cast<std::uint32_t>(WeightedAll | VelocityAll);
        WriteFixedPoint(RightWeight, DefaultWeightStored);
        WriteFixedPoint(NextLeftWeight, DefaultWeightStored);
        WriteFixedPoint(RightVelocity, 0);
        WriteFixedPoint(NextLeftVelocity, 0);
    }
    void SetBits(std::uint32_t bits, bool on) { flags = on ? (flags | bits) : (flags & ~bits); }
    float ReadFloat(int offset) const {
        float x;
        std::memcpy(&x, data + offset, sizeof x);
        return x;
    }
    void WriteFloat(int offset, float x) { std::memcpy(data + offset, &x, sizeof x); }

    // The time first: the record then packs into 32 bytes without padding.
    NTime time;
    float value = 0.0f;
    std::uint32_t flags = 0;
    // Slope view: right slot (float), next-left slot (float), right weight, next-left weight, right velocity,
    // next-left velocity (16-bit each). TCB view: tension, continuity, bias (floats) over the first 12 bytes.
    unsigned char data[16] = {};
};

} // namespace zyn
