// The low-level vector kit: three-double vectors (NVector3 and its translation, rotation and scaling forms),
// the free routines on three doubles, angle comparison and the degree routines.
#pragma once

namespace zyn {

// Three doubles x, y, z, all 0 by default.
class NVector3 {
public:
    constexpr NVector3() = default;
    constexpr NVector3(double x, double y, double z) : values{x, y, z} {}

    double& operator[](int index) { return values[index]; }
    constexpr double operator[](int index) const { return values[index]; }
    operator double*() { return values; }
    operator const double*() const { return values; }

private:
    double values[3] = {0.0, 0.0, 0.0};
};

// A translation x, y, z followed by w = 1.
class NTranslationVector : public NVector3 {
public:
    constexpr NTranslationVector() = default;
    constexpr NTranslationVector(double x, double y, double z) : NVector3(x, y, z) {}
    constexpr explicit NTranslationVector(const NVector3& v) : NVector3(v) {}

    double w = 1.0;
};

// Euler angles in degrees about X, Y and Z, all 0 by default.
class NRotationVector : public NVector3 {
public:
    constexpr NRotationVector() = default;
    constexpr NRotationVector(double x, double y, double z) : NVector3(x, y, z) {}
};

// Scale factors along X, Y and Z, all 1 by default.
class NScalingVector : public NVector3 {
public:
    constexpr NScalingVector() : NVector3(1.0, 1.0, 1.0) {}
};

// Routines on three doubles: each writes its first argument and returns it; the destination may be one of
// the inputs.
double* VectorAdd(double* dst, const double* a, const double* b);
double* VectorSubtract(double* dst, const double* a, const double* b);
double* VectorScale(double* dst, const double* v, double s);
double* VectorCross(double* dst, const double* a, const double* b);
double* VectorNegate(double* dst, const double* v);
double* VectorCopy(double* dst, const double* src);
double VectorDot(const double* a, const double* b);
double VectorLength(const double* v);
double VectorLengthSquared(const double* v);
// Tolerance exactly 0: 1 when the 24 bytes differ (so 0.0 and -0.0 differ). Otherwise 1 when some component
// differs by more than the tolerance, else 0.
int VectorsDiffer(const double* a, const double* b, double tolerance);
// 1 when two XYZ Euler triples in degrees describe different rotations, else 0; the equivalent triple
// (x +- 180, 180 - y, z +- 180) counts as the same rotation.
int EulerAnglesDiffer(const double* a, const double* b, double tolerance);
// EulerAnglesDiffer as a bool: true when the two XYZ triples describe different rotations.
bool RotationsDiffer(const double* a, const double* b, double tolerance);
bool IsNearlyEqual(double a, double b, double tolerance);

double Atan2Degrees(double y, double x);
double AsinDegrees(double v);
// Returns the sine of the angle in degrees and stores its cosine.
double SinCosDegrees(double angle, double& cosine);
// Returns the sine of the angle in radians and stores its cosine.
double SinCos(double angle, double& cosine);

}  // namespace zyn
