// The import's rotation resampling of a targeted camera: the landed rotation bake, with the look-at link kept
// for a camera Layout can aim itself, or given up for one it cannot.
#pragma once

#include "foundation/vector.h"

namespace zyn {

class NZynNode;

enum TargetResampleMode : int {
    // The rotation curves are baked and the node keeps its look-at target.
    TargetKept = 0,
    // The rotation curves are baked and the look-at link is cleared.
    TargetDropped = 1
};

// Refills the node's current-take rotation curves (emptied by the caller) from the aim at its target at the
// rate (samples per second), with the twist that turns the node's Y axis towards the up direction written
// into the X rotation; the baked curves are kept. With TargetDropped the link is cleared afterwards, baked
// or not. False when nothing could be baked (no target, no current take, a span too long to sample).
bool ResampleTargetRotation(NZynNode* node, TargetResampleMode mode, float samplesPerSecond,
                            const NZynVector4& up);

} // namespace zyn
