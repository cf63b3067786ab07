// Single-precision curve defaults and their silent writes.
#include "scene/curvedefault.h"

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace zyn {

float ToCurveValue(double value) {
    if (!FitsCurveValue(value)) {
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

NFCurveNode* NewCurveLeaf(const char* name, NDataType* dataType, NFCurveNode::LayerType kind, double value,
                          const float* color) {
    NFCurveNode* node = NFCurveNode::Create(name, dataType, kind, 0);
    if (node == nullptr) {
        return nullptr;
    }
    NFCurve* curve = NFCurve::Create();
    if (curve == nullptr) {
        NFCurveNode::Destroy(node);
        return nullptr;
    }
    SetCurveDefaultSilently(curve, value);
    curve->SetColor(color[0], color[1], color[2]);
    node->FCurveSet(curve, true);
    return node;
}

bool AddOrDestroy(NFCurveNode* parent, NFCurveNode* child) {
    if (child == nullptr) {
        return false;
    }
    if (parent->AddChild(child) < 0) {
        NFCurveNode::Destroy(child);
        return false;
    }
    return true;
}

}  // namespace zyn
