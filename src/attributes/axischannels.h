// The X, Y and Z components of a vector channel and the colours their curves are drawn in.
#pragma once

namespace zyn {

inline constexpr const char* AxisChannelNames[3] = {"X", "Y", "Z"};
inline constexpr float AxisChannelColors[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

} // namespace zyn
