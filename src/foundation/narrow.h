// NarrowToFloat: a double narrowed to single precision with rounding to nearest, as the hardware does, for
// any value: a plain conversion of a value beyond the single range is undefined behaviour in C++.
#pragma once

#include <cfloat>
#include <cmath>

namespace zyn {

// Values from halfway between the largest single and the next power of two on become infinite, smaller
// ones round to the largest single; NaN stays NaN.
inline float NarrowToFloat(double value) {
    constexpr double Overflow = 0x1.ffffffp127;
    if (value >= Overflow) {
        return HUGE_VALF;
    }
    if (value <= -Overflow) {
        return -HUGE_VALF;
    }
    if (value > FLT_MAX) {
        return FLT_MAX;
    }
    if (value < -FLT_MAX) {
        return -FLT_MAX;
    }
    return static_cast<float>(value);
}

}  // namespace zyn
