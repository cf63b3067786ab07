// The quaternion kit: NQuaternion and the free routines on (x, y, z, w) records of four doubles (w the scalar
// part). Each routine writes its first argument and returns it; the destination may be one of the inputs.
#pragma once

namespace zyn {

class NRotationMatrix;

// Four doubles x, y, z, w; no default construction.
class NQuaternion {
public:
    constexpr NQuaternion(double x, double y, double z, double w) : values{x, y, z, w} {}
    // The quaternion of a pure rotation matrix (MatrixToQuaternion).
    explicit NQuaternion(const NRotationMatrix& rotation);

    double& operator[](int index) { return values[index]; }
    constexpr double operator[](int index) const { return values[index]; }
    operator double*() { return values; }
    operator const double*() const { return values; }

private:
    double values[4];
};

double* QuaternionSet(double* q, double x, double y, double z, double w);
// (-x, -y, -z, w).
double* QuaternionConjugate(double* dst, const double* q);
double QuaternionLength(const double* q);
double* QuaternionScale(double* dst, const double* q, double s);
// q x (1 / length); the zero quaternion gives the zero quaternion.
double* QuaternionNormalize(double* dst, const double* q);
// The Hamilton product a (x) b.
double* QuaternionMultiply(double* dst, const double* a, const double* b);
// Three doubles: the image of the Y axis under q.
double* QuaternionGetYAxis(double* dst, const double* q);

}  // namespace zyn
