// The tangent record that saves and restores one side of a curve key, and the mapping between
// automatic-tangent parameters and derivatives.
//
// An automatic-tangent parameter x blends the two secants L (into the key) and R (out of the key): on the
// scale -100 to 100 the left side gives R at -100, the mean of both at 0 and L at 100, and grows linearly
// up to +-500 and quadratically beyond. The right side is the same with L and R exchanged.
#pragma once

#include "animation/fcurvekey.h"

namespace zyn {

// One side of a key: its derivative, weight, velocity and automatic parameter.
struct NFCurveTangentInfo {
    float derivative = 0.0f;
    float weight = NFCurveKey::DefaultWeight;
    bool weighted = false;
    float velocity = 0.0f;
    bool velocityMode = false;
    float autoParam = 0.0f;
};

// Parameter to derivative of the left side of a key whose secants are L and R (slopes per second).
double AutoParamToLeftDerivative(double x, double left, double right);
// Parameter to derivative of the right side.
double AutoParamToRightDerivative(double x, double left, double right);
// The parameter whose left-side mapping gives the derivative (|d| < 1e-5 is taken as 0).
double LeftDerivativeToAutoParam(double d, double left, double right);
// The parameter whose right-side mapping gives the derivative (|d| < 1e-5 is taken as 0).
double RightDerivativeToAutoParam(double d, double left, double right);

}  // namespace zyn
