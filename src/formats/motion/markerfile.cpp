// The shared parts of the marker-file interface: identification, release, name lists and the count cap.
#include "formats/motion/markerfile.h"

#include <algorithm>
#include <new>

namespace zyn {

bool MarkerCountsWithinCap(int markerCount, int frameCount) {
    if (markerCount < 0 || frameCount < 0) {
        return false;
    }
    // Zero frames count as one, so the marker count is still bounded by itself; the 64-bit type
    // keeps the product of two ints from overflowing.
    std::int64_t frames = std::max(frameCount, 1);
    return static_cast<std::int64_t>(markerCount) * frames <= MarkerFrameCap;
}

bool AddEmptyMarkerNames(NMarkerNames& names, int count) {
    if (count < 0 || names.Reserve(names.GetCount() + count) < names.GetCount() + count) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        NString* name = new (std::nothrow) NString();
        if (name == nullptr || names.Add(name) < 0) {
            // The list did not take this name, so it is freed here; names added earlier stay in
            // the list for FreeMarkerNames.
            delete name;
            return false;
        }
    }
    return true;
}

void FreeMarkerNames(NMarkerNames& names) {
    DeleteAndClear(names);
}

NMarkerFile* NMarkerFile::Query(int interfaceId) {
    return interfaceId == 0 || interfaceId == InterfaceId ? this : nullptr;
}

void NMarkerFile::Release(int) {
    // The virtual destructor destroys the derived object, which must come from new and not be used
    // afterwards.
    delete this;
}

} // namespace zyn
