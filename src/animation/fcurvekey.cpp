// NFCurveKey: flag accessors and the two views of the tangent data.
#include "animation/fcurvekey.h"

#include <cmath>
#include <cstring>

namespace zyn {

std::int16_t NFCurveKey::WideFixedPoint(float product) {
    if (!std::isfinite(product)) {
        return 0;
    }
    // A double holds every float exactly, so the remainder is exact. fmod keeps the sign of its
    // first operand, so a negative product is lifted by 65536: -65537 leaves -1, becomes 65535 and
    // is stored as -1.
    double low = std::fmod(std::trunc(static_cast<double>(product)), 65536.0);
    if (low < 0.0) {
        low += 65536.0;
    }
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low));
}

static_assert(sizeof(NFCurveKey) == 32, "a key record packs into 32 bytes");

void NFCurveKey::SetVelocityMode(int bits, int mask) {
    // Bits outside VelocityAll are dropped from the mask, so a careless mask cannot reach the
    // interpolation or tangent bits.
    std::uint32_t selected = static_cast<std::uint32_t>(mask & VelocityAll);
    flags = (flags & ~selected) | (static_cast<std::uint32_t>(bits) & selected);
}

void NFCurveKey::SetMark(int mark) {
    flags = (flags & ~static_cast<std::uint32_t>(MarkMask)) | ((static_cast<std::uint32_t>(mark) & 3u) << 20);
}

void NFCurveKey::SetSelected(bool selected) {
    if (selected) {
        // The cleared range includes ExtraBit, so selecting a key also switches its extra flag
        // off.
        flags = (flags | SelectedBit) & ~0xE0000u;
    } else {
        flags &= ~0xF0000u;
    }
}

float NFCurveKey::GetRawData(int index) const {
    return index >= 0 && index <= 2 ? ReadFloat(index * 4) : 0.0f;
}

void NFCurveKey::SetRawData(int index, float x) {
    if (index >= 0 && index <= 2) {
        WriteFloat(index * 4, x);
    }
}

void NFCurveKey::ScaleUserSlopes(float factor) {
    if (IsCubicUser()) {
        WriteFloat(0, ReadFloat(0) * factor);
        WriteFloat(4, ReadFloat(4) * factor);
    }
}

void NFCurveKey::Set(NTime newTime, float newValue, int interpolation, int tangentMode, float rightSlot,
                     float nextLeftSlot, int weightedMode, float rightWeight, float nextLeftWeight,
                     float rightVelocity, float nextLeftVelocity) {
    time = newTime;
    value = newValue;
    // This comes before the weights and velocities: turning a non-cubic key cubic resets those
    // fields and would wipe values written earlier.
    SetInterpolation(interpolation);
    SetTangentMode(tangentMode);
    SetData(RightSlot, rightSlot);
    SetData(NextLeftSlot, nextLeftSlot);
    SetWeightedMode(weightedMode, WeightedAll);
    SetData(RightWeight, rightWeight);
    SetData(NextLeftWeight, nextLeftWeight);
    SetData(RightVelocity, rightVelocity);
    SetData(NextLeftVelocity, nextLeftVelocity);
    SetSelected(false);
    SetMark(0);
}

void NFCurveKey::SetTCB(NTime newTime, float newValue, float tension, float continuity, float bias) {
    time = newTime;
    value = newValue;
    SetInterpolation(InterpolationCubic);
    SetTangentMode(TangentTCB);
    // The raw floats follow SetInterpolation for the same reason. Bias occupies bytes 8 to 11,
    // where the two 16-bit weights lie, and must overwrite the defaults put there.
    SetRawData(Tension, tension);
    SetRawData(Continuity, continuity);
    SetRawData(Bias, bias);
    SetSelected(false);
    SetMark(0);
}

} // namespace zyn
