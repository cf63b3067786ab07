// The axis and rotation rules shared by the 3DS writer and reader: the scene's Y-up axes against the
// file's Z-up axes, the quaternion of a rotation matrix, and the keyframer's fixed frame rate.
#pragma once

#include "foundation/time.h"

#include <cstdint>

namespace zyn {

// The keyframer counts frames at 30 per second (time mode 6).
inline constexpr int ThreedsTimeMode = 6;
inline constexpr std::int64_t ThreedsFrameTicks = 1539538600;

inline NTime ThreedsFrameTime(std::int64_t frame) {
    return NTime(frame * ThreedsFrameTicks);
}

// Y-up translation (x, y, z) to the file's (x, -z, y).
void ConvertTranslation3ds(const double* in, double* out);
// The file's translation (x, y, z) to the Y-up (x, z, -y): the inverse of ConvertTranslation3ds.
void ConvertTranslationFrom3ds(const double* in, double* out);
// Y-up scaling (x, y, z) to the file's (x, z, y), and back (the swap is its own inverse).
void ConvertScaling3ds(const double* in, double* out);
// Euler angles (degrees, X then Y then Z) re-expressed in the file's axes.
void ConvertRotation3ds(const double* in, double* out);
// The quaternion (w, x, y, z) of the rotation part of a matrix (row-vector layout of foundation/matrix.h).
void MatrixToQuaternion3ds(const double* m, double* q);

} // namespace zyn
