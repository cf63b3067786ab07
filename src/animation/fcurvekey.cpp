// NFCurveKey: flag accessors and the two views of the tangent data.
#include "animation/fcurvekey.h"

#include <cmath>
#include <cstring>

namespace zyn {

namespace {

constexpr int FixedPointOffset = 8;

// The low 16 bits of x x 9999 truncated toward zero, as a signed 16-bit number; exact for every finite
// product, 0 for NaN and infinities.
std::int16_t ToFixedPoint(float x) {
    float product = x * 9999.0f;
    if (!std::isfinite(product)) {
        return 0;
    }
    // Every product a tangent field holds fits 32 bits: truncating to an int and keeping its low 16 bits is
    // the same modular result as the general path below, without a floating-point remainder.
    if (product > -2147483648.0f && product < 2147483648.0f) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int32_t>(product)));
    }
    double low = std::fmod(std::trunc(static_cast<double>(product)), 65536.0);
    if (low < 0.0) {
        low += 65536.0;
    }
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low));
}

} // namespace

static_assert(sizeof(NFCurveKey) == 32, "a key record packs into 32 bytes");

void NFCurveKey::SetInterpolation(int interpolation) {
    int wanted = interpolation & InterpolationMask;
    if (!IsCubic() && wanted == InterpolationCubic) {
        flags &= ~static_cast<std::uint32_t>(WeightedAll | VelocityAll);
        SetData(RightWeight, DefaultWeight);
        SetData(NextLeftWeight, DefaultWeight);
        SetData(RightVelocity, 0.0f);
        SetData(NextLeftVelocity, 0.0f);
    }
    flags = (flags & ~static_cast<std::uint32_t>(InterpolationMask)) | static_cast<std::uint32_t>(wanted);
}

void NFCurveKey::SetTangentMode(int mode) {
    flags =
        (flags & ~static_cast<std::uint32_t>(TangentMask)) | static_cast<std::uint32_t>(mode & TangentMask);
}

void NFCurveKey::SetWeightedMode(int bits, int mask) {
    std::uint32_t selected = static_cast<std::uint32_t>(mask & WeightedAll);
    flags = (flags & ~selected) | (static_cast<std::uint32_t>(bits) & selected);
}

void NFCurveKey::SetVelocityMode(int bits, int mask) {
    std::uint32_t selected = static_cast<std::uint32_t>(mask & VelocityAll);
    flags = (flags & ~selected) | (static_cast<std::uint32_t>(bits) & selected);
}

void NFCurveKey::SetMark(int mark) {
    flags = (flags & ~static_cast<std::uint32_t>(MarkMask)) | ((static_cast<std::uint32_t>(mark) & 3u) << 20);
}

void NFCurveKey::SetSelected(bool selected) {
    if (selected) {
        flags = (flags | SelectedBit) & ~0xE0000u;
    } else {
        flags &= ~0xF0000u;
    }
}

float NFCurveKey::ReadFloat(int offset) const {
    float x;
    std::memcpy(&x, data + offset, sizeof x);
    return x;
}

void NFCurveKey::WriteFloat(int offset, float x) {
    std::memcpy(data + offset, &x, sizeof x);
}

float NFCurveKey::GetData(int index) const {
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

void NFCurveKey::SetData(int index, float x) {
    if (index == RightSlot || index == NextLeftSlot) {
        WriteFloat(index * 4, x);
        return;
    }
    if (index < RightWeight || index > NextLeftVelocity) {
        return;
    }
    if (index == RightWeight || index == NextLeftWeight) {
        if (x > MaxWeight) {
            x = MaxWeight;
        } else if (!(x >= FixedPointUnit)) {
            x = FixedPointUnit;
        }
    }
    std::int16_t stored = ToFixedPoint(x);
    std::memcpy(data + FixedPointOffset + (index - RightWeight) * 2, &stored, sizeof stored);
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
    SetRawData(Tension, tension);
    SetRawData(Continuity, continuity);
    SetRawData(Bias, bias);
    SetSelected(false);
    SetMark(0);
}

bool NFCurveKey::IsCubicAuto() const {
    int mode = GetTangentMode();
    return IsCubic() && (mode == TangentAuto || mode == TangentAutoBroken);
}

bool NFCurveKey::IsCubicUser() const {
    int mode = GetTangentMode();
    return IsCubic() && (mode == TangentUser || mode == TangentUserBroken);
}

} // namespace zyn
