// The time-warp registry (one a thread) and LookAtOrientation.
#include "animation/timewarp.h"

#include "foundation/kinematics.h"
#include "foundation/matrix.h"
#include "foundation/sortedmap.h"

#include <cmath>
#include <cstdint>

namespace zyn {

namespace {

// Each thread's own: a read or write on one thread installs its table for itself, never for another
// thread's read or write running at the same time.
thread_local NPointerMap* registry = nullptr;

// The key of an entry as the int id it stands for.
int EntryId(void* key) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(key));
}

void NormalizedDifference(double* out, const double* from, const double* to) {
    double length = 0.0;
    for (int i = 0; i < 3; ++i) {
        out[i] = to[i] - from[i];
        length += out[i] * out[i];
    }
    length = std::sqrt(length);
    if (length > 0.0) {
        for (int i = 0; i < 3; ++i) {
            out[i] /= length;
        }
    }
}

bool Agree(const double* a, const double* b, double sign) {
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(a[i] - sign * b[i]) > 0.001) {
            return false;
        }
    }
    return true;
}

} // namespace

void SetTimeWarpRegistry(NPointerMap* map) {
    registry = map;
}

NPointerMap* GetTimeWarpRegistry() {
    return registry;
}

NFCurveNode* GetTimeWarp(int id) {
    if (registry == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < registry->GetCount(); ++i) {
        void* key = nullptr;
        void* value = registry->GetAt(i, &key);
        if (EntryId(key) == id) {
            return static_cast<NFCurveNode*>(value);
        }
    }
    return nullptr;
}

bool GetTimeWarpId(const NFCurveNode* node, int& id) {
    if (registry == nullptr || node == nullptr) {
        return false;
    }
    for (int i = 0; i < registry->GetCount(); ++i) {
        void* key = nullptr;
        void* value = registry->GetAt(i, &key);
        if (value == node) {
            id = EntryId(key);
            return true;
        }
    }
    return false;
}

bool LookAtOrientation(const double* origin, const double* target, const double* up, double* angles) {
    double u[3];
    double v[3];
    NormalizedDifference(u, origin, target);
    NormalizedDifference(v, origin, up);
    if (Agree(u, v, 1.0)) {
        angles[0] = angles[1] = angles[2] = 0.0;
        return true;
    }
    if (Agree(u, v, -1.0)) {
        angles[0] = 180.0;
        angles[1] = angles[2] = 0.0;
        return true;
    }
    double q[4];
    double m[16];
    MatrixIdentity(m);
    QuaternionFromVectors(q, u, v);
    QuaternionToMatrix(m, q);
    MatrixToEulerXYZ(angles, m);
    return true;
}

}  // namespace zyn
