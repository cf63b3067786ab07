// The time-warp registry: while a file is read or written, a pointer map owned by the caller maps time-warp
// ids (ints) to time-warp curve nodes; and LookAtOrientation, which turns two directions into XYZ angles.
#pragma once

namespace zyn {

class NFCurveNode;
class NPointerMap;

// Sets the map (null when no file is read or written). The caller keeps it and resets the registry to null
// before destroying it.
void SetTimeWarpRegistry(NPointerMap* map);
NPointerMap* GetTimeWarpRegistry();
// The node of the first entry (in the map's order) whose id equals the given one; null when there is none or
// no registry is set.
NFCurveNode* GetTimeWarp(int id);
// The id of the first entry holding the node; false when there is none or no registry is set.
bool GetTimeWarpId(const NFCurveNode* node, int& id);

// The XYZ Euler angles (degrees) of the rotation turning the direction origin -> target onto origin -> up:
// (0, 0, 0) when the two agree within 0.001 in every component, (180, 0, 0) when they are opposite. Three
// doubles each. Always true.
bool LookAtOrientation(const double* origin, const double* target, const double* up, double* angles);

}  // namespace zyn
