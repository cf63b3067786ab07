// NRotationOrder: an Euler rotation order code with its conversions between angle vectors and rotation
// matrices. Codes 0 to 11 are twice the row of the axis-order table plus 1 for the repeated-axis form
// (0 XYZ, 2 XZY, 4 YZX, 6 YXZ, 8 ZXY, 10 ZYX); code 12 is the spheric XYZ order.
#pragma once

namespace zyn {

class NRotationOrder {
public:
    static constexpr int SphericXYZ = 12;

    constexpr NRotationOrder() = default;
    // A code outside 0 to 12 is used as 0.
    constexpr explicit NRotationOrder(int code) : code(code >= 0 && code <= SphericXYZ ? code : 0) {}

    constexpr int GetCode() const { return code; }
    // The first, second and third axis of the order (0 X, 1 Y, 2 Z); X, Y, Z for the spheric order.
    const int* GetAxes() const;

    // Writes the 3x3 part of the 16-double matrix for the angles v (three doubles, degrees about X, Y and Z,
    // as in NRotationVector) in this order.
    void EulerToMatrix(double* m, const double* v) const;
    // The angles (three doubles) of a pure rotation in this order.
    void MatrixToEuler(double* v, const double* m) const;

private:
    int code = 0;
};

}  // namespace zyn
