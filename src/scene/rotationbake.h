// Baking the rotation of a targeted node: plain rotation keys that aim the node's X axis at its look-at
// target and turn its up direction towards its up-vector target (or a world direction), for consumers that
// cannot express targets; and the removal of whole-turn jumps from a rotation curve.
#pragma once

#include "foundation/vector.h"

namespace zyn {

class NFCurve;
class NZynNode;

// Samples the node over the animated span of it and its targets at the rate (samples per second, the period
// truncated to whole ticks) and writes the aiming rotation into the current take's X, Y and Z rotation
// curves; with bakeUp, then the twist about the aim axis that brings the node's up direction towards the
// up-vector target (or worldUp, (0, 1, 0) when null), into the X rotation or, with rollChannel, into the
// take's "Roll" curve (the up pass is skipped when the take has none). Without keepBaked, the rotation curves
// that had keys before are put back afterwards (the X curve only when the roll channel is not used);
// referenceUp (null: (0, 1, 0)) is then the node's own up direction in roll mode. False, nothing changed, for
// a null node, a node without a look-at target or a current take, a rate that is not positive and finite, or
// more samples than an animation layer holds.
bool BakeTargetRotation(NZynNode* node, bool keepBaked, bool bakeUp, bool rollChannel, float rate,
                        const NZynVector4* referenceUp, const NZynVector4* worldUp);

// Moves each key after the first by the whole number of turns (360) that brings it within 180 of the key
// before it, as that key now stands. Nothing for null.
void UnrollCurve(NFCurve* curve);

}  // namespace zyn
