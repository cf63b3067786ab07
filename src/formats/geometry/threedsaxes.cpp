// The 3DS axis and rotation rules.
#include "formats/geometry/threedsaxes.h"

#include "foundation/matrix.h"

#include <cmath>

namespace zyn {

// Turns translations, scalings and rotations between Y-up and Z-up axes. Inputs are read before
// outputs are written, so both may be the same array. Rotations pass through a matrix and a
// quaternion, whose vector part is turned like a translation: (1, 2, 3) becomes (1, -3, 2).
void ConvertTranslation3ds(const double* in, double* out) {
    const double x = in[0], y = in[1], z = in[2];
    out[0] = x;
    out[1] = -z;
    out[2] = y;
}

void ConvertTranslationFrom3ds(const double* in, double* out) {
    const double x = in[0], y = in[1], z = in[2];
    out[0] = x;
    out[1] = z;
    out[2] = -y;
}

// Factors carry no sign change, as reversing an axis leaves its scale alone.
void ConvertScaling3ds(const double* in, double* out) {
    const double x = in[0], y = in[1], z = in[2];
    out[0] = x;
    out[1] = z;
    out[2] = y;
}

void MatrixToQuaternion3ds(const double* m, double* q) {
    auto at = [m](int row, int column) { return m[4 * row + column]; };
    double w = 0.0, x = 0.0, y = 0.0, z = 0.0;
    const double trace = (at(0, 0) + at(1, 1) + at(2, 2) + 1.0) / 4.0;
    // This is w squared; the matrix must be free of scaling. Near a half turn w nears 0 and cannot
    // divide, so the largest-safe branches below take w as 0 and derive x, y or z instead.
    if (trace > 1e-10) {
        w = std::sqrt(trace);
        x = (at(1, 2) - at(2, 1)) / (4.0 * w);
        y = (at(2, 0) - at(0, 2)) / (4.0 * w);
        z = (at(0, 1) - at(1, 0)) / (4.0 * w);
    } else {
        const double r = -(at(1, 1) + at(2, 2)) / 2.0;
        if (r > 1e-10) {
            x = std::sqrt(r);
            y = at(0, 1) / (2.0 * x);
            z = at(0, 2) / (2.0 * x);
        } else {
            const double s = (1.0 - at(2, 2)) / 2.0;
            if (s > 1e-10) {
                y = std::sqrt(s);
                z = at(1, 2) / (2.0 * y);
            } else {
                z = 1.0;
            }
        }
    }
    q[0] = w;
    q[1] = x;
    q[2] = y;
    q[3] = z;
}

void ConvertRotation3ds(const double* in, double* out) {
    double m[16];
    MatrixIdentity(m);
    EulerXYZToMatrix(m, in[0], in[1], in[2]);
    double q[4];
    MatrixToQuaternion3ds(m, q);
    // The vector part in the file's axes: (x, -z, y).
    const double W = q[0], X = q[1], Y = -q[3], Z = q[2];
    // QuaternionToMatrix takes w last, while q holds it first.
    const double turned[4] = {X, Y, Z, W};
    double r[16];
    MatrixIdentity(r);
    QuaternionToMatrix(r, turned);
    MatrixToEulerXYZ(out, r);
}

} // namespace zyn
