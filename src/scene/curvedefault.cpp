// Single-precision curve defaults and their silent writes.
#include "scene/curvedefault.h"

#include "animation/fcurve.h"

#include <cfloat>
#include <cmath>
#include <limits>

float ToCurveValue(double value) {
    if (std::isfinite(value) && std::fabs(value) > static_cast<double>(FLT_MAX)) {
        return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(value > 0 ? 1 : -1));
    }
    return static_cast<float>(value);
}

void SetCurveDefaultSilently(NFCurve* curve, double value) {
    if (curve == nullptr) {
        return;
    }
    // With recording off the curve records no event, so neither delivery nor a later flush reaches a
    // callback, and the pending record of an open bracket is left untouched.
    bool wasRecording = curve->IsRecordingOn();
    curve->SetRecordingOn(false);
    curve->SetValue(ToCurveValue(value));
    curve->SetRecordingOn(wasRecording);
}
