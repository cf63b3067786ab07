// Rotation and kinematics routines on the matrix kit: quaternions from vectors, splitting and assembling
// transforms, frames from directions and triangles, a look-at matrix, rotation blending, a cyclic joint-chain
// solver, rectangle fitting and the triangulation of convex polygons. Matrices are 16 doubles in the layout
// of matrix.h and only their 3x3 part is written unless stated; angles at the interface are degrees;
// quaternions are (x, y, z, w) and not normalised.
#pragma once

#include "foundation/vector.h"

namespace zyn {

// (a x b, |a| |b| + a . b): the shortest rotation turning a onto b.
double* QuaternionFromVectors(double* q, const double* a, const double* b);
// The same on floats; the two lengths are rounded to single precision before their product.
double* QuaternionFromVectorsF(double* q, const float* a, const float* b);
// (a x b, a . b + 1) for unit vectors.
double* QuaternionFromUnitVectorsF(double* q, const float* a, const float* b);
double* QuaternionFromTriangle(double* q, const double* p0, const double* p1, const double* p2);
// (0, -v.z, v.y, 1 + v.x): turns the X axis onto the unit vector v.
double* QuaternionFromXAxis(double* q, const double* v);
double* QuaternionFromAxisAngle(double* q, const double* axis, double radians);
double* QuaternionFromAxisProjection(double* q, const double* axis, const double* v);
// Limits the rotation angle of q to the maximum (degrees), keeping the axis.
double* QuaternionClampAngle(double* q, double maximumDegrees);

// S = unsigned row lengths, R = rows divided by them (a zero row stays zero), T = row 3.
void MatrixDecompose(double* t, double* r, double* s, const double* m);
// As MatrixDecompose, with all three lengths negated when the axes are left-handed.
void MatrixDecomposeSigned(double* t, double* r, double* s, const double* m);
bool MatrixIsLeftHanded(const double* m);
// Rows 0 to 2 of M = rows of R times s[i]; row 3 = t.
double* MatrixCompose(double* m, const double* t, const double* r, const double* s);
// Rows 0 to 2 divided by their lengths (a zero row stays zero); row 3 untouched.
double* MatrixNormalizeAxes(double* d, const double* m);
// Row i of M = |row i of M| x row i of A.
double* MatrixSetAxesKeepLengths(double* m, const double* a);
// Gram-Schmidt on rows 0 and 1: X along row 0, Z normal to rows 0 and 1, Y = Z x X.
double* OrthonormalizeFrame(double* m);
// A frame whose X axis is the direction; the identity (all 16 elements) when the direction is zero or
// parallel to up. Returns the length of the direction.
double MatrixFromDirection(double* m, const double* direction, const double* up);
// Frame of a triangle: X the normal, row 3 the centroid; outputs twice its area and the sine at p0.
double* TriangleFrame(double* m, double& normalLength, double& sine, const double* p0, const double* p1,
                      const double* p2);
// Writes all 16 elements: X towards the target, rolled about it; row 3 the eye.
double* LookAtMatrix(double* m, const double* eye, const double* target, double rollDegrees,
                     const double* up);
// origin = row 3, tip = origin + row 0, roll = the X angle of MatrixToEulerXYZ.
void MatrixToAxisAndRoll(double* tip, double& roll, double* origin, const double* m);
// Signed row lengths of M x diag(s) x inverse(M).
double* ScalingInFrame(double* dst, const double* m, const double* s);
// XYZ angles (x, y, z of out; w untouched) turning the direction p0->p1 onto p0->p2; always true.
bool RotationFromDirections(const NZynVector4& p0, const NZynVector4& p1, const NZynVector4& p2,
                            NZynVector4& out);

double* VectorLerp(double* dst, const double* a, const double* b, double t);
// Normalised linear blend of the rotations of A and B along the shorter arc.
double* RotationLerp(double* d, const double* a, const double* b, double t);
// Angle opposite side a of a triangle with sides a, b, c, in radians.
double TriangleAngle(double a, double b, double c);
// Turns the segment p -> t about p so that its end lies on the plane y = h.
double* RotationToHeightPlane(double* m, const double* p, const double* t, double h);
// Cyclic coordinate descent over n joint positions (the last the end of the chain); nothing happens for
// fewer than 2 points, no iterations or a reach that is not above 0.
void ChainSolveCCD(NZynVector4* points, int n, double reach, const NZynVector4& target, int iterations);
void FitRectangle(double width, double height, double x, double y, double areaWidth, double areaHeight,
                  bool centre, bool fit, bool keepAspect, bool cover, double& outX, double& outY,
                  double& outWidth, double& outHeight);
// Writes the 3 (n - 2) corner indices of a convex polygon's triangles, alternating between the two ends of
// the strip; returns their number (0, writing nothing, for n < 3).
int TriangulatePolygon(int* out, int n);

}  // namespace zyn
