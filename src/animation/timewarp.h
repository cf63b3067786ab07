// The time-warp registry: while a file is read or written, a pointer map owned by the caller maps time-warp
// ids (ints) to time-warp curve nodes; and LookAtOrientation, which turns two directions into XYZ angles.
// The registry is the calling thread's own: what one thread sets, another thread never sees.
#pragma once

namespace zyn {

class NFCurveNode;
class NPointerMap;

// Sets the calling thread's map (null when no file is read or written). The caller keeps it and puts back
// the map it found before destroying it.
void SetTimeWarpRegistry(NPointerMap* map);
NPointerMap* GetTimeWarpRegistry();

// Installs a table as the calling thread's registry for its scope and puts back the one found before on
// every path out.
class NTimeWarpRegistryScope {
public:
    explicit NTimeWarpRegistryScope(NPointerMap& table) : previous(GetTimeWarpRegistry()) {
        SetTimeWarpRegistry(&table);
    }
    ~NTimeWarpRegistryScope() { SetTimeWarpRegistry(previous); }
    NTimeWarpRegistryScope(const NTimeWarpRegistryScope&) = delete;
    NTimeWarpRegistryScope& operator=(const NTimeWarpRegistryScope&) = delete;

private:
    NPointerMap* previous;
};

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
