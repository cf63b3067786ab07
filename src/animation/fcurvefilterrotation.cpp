// The rotation filter chosen by the animation settings.
#include "animation/fcurvefilterrotation.h"

#include "animation/animationsettings.h"
#include "animation/fcurvefiltergimbal.h"
#include "animation/fcurvefilterreduce.h"

namespace zyn {

namespace {

// Picks one of two rotation filters by the mode in the animation settings and applies it to a node
// and its tree within a time span.
enum RotationFilterMode : int { GimbalKillerMode = 1, UnrollMode = 2 };

// Serves both filters through their base class. The span is set first, because Apply takes no
// times.
void Run(NFCurveFilter& filter, NFCurveNode& node, NTime start, NTime stop) {
    filter.SetStartTime(start);
    filter.SetStopTime(stop);
    filter.Apply(node, true);
}

} // namespace

void ApplyRotationFilter(NFCurveNode& node, NTime start, NTime stop) {
    switch (GetRotationFilterMode()) {
    case GimbalKillerMode: {
        NFCurveFilterGimbleKiller filter;
        Run(filter, node, start, stop);
        break;
    }
    case UnrollMode: {
        NFCurveFilterUnroll filter;
        Run(filter, node, start, stop);
        break;
    }
    default:
        break;
    }
}

}  // namespace zyn
