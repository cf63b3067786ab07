// Global time settings: mode and protocol with their process-wide stand-ins, snap value and time markers.
#include "scene/globaltimesettings.h"

#include "foundation/memoryrefusal.h"

#include <new>
#include <utility>

namespace zyn {

const char* const NZynGlobalTimeSettings::ErrorTexts[ErrorCount] = {"Index out of range."};

NZynGlobalTimeSettings::NZynGlobalTimeSettings() {
    Reset();
}

NZynGlobalTimeSettings::~NZynGlobalTimeSettings() {
    RemoveAllTimeMarkers();
}

void NZynGlobalTimeSettings::Reset() {
    timeMode = DefaultTimeMode;
    timeProtocol = DefaultTimeProtocol;
    snapOnFrames = 0;
    RemoveAllTimeMarkers();
}

NZynGlobalTimeSettings& NZynGlobalTimeSettings::operator=(const NZynGlobalTimeSettings& other) {
    // Without this test, self-assignment would delete the markers below before they could be
    // copied.
    if (this == &other) {
        return *this;
    }
    // The raw stored values are copied, not the getters' answers, so settings that follow the
    // process-wide mode or protocol go on following it.
    timeMode = other.timeMode;
    timeProtocol = other.timeProtocol;
    snapOnFrames = other.snapOnFrames;
    RemoveAllTimeMarkers();
    for (int i = 0; i < other.markers.GetCount(); ++i) {
        AddTimeMarker(*other.markers[i]);
    }
    // The other's index may point past what memory allowed to copy.
    currentMarker = other.currentMarker < markers.GetCount() ? other.currentMarker : -1;
    return *this;
}

int NZynGlobalTimeSettings::GetTimeMode() const {
    if (timeMode != ProcessTimeMode) {
        return timeMode;
    }
    // Looked up on each call, so a later change of the process-wide mode shows at once. A stored 0
    // with a process-wide 3 gives 3, while a stored 3 is answered without a look-up.
    const int global = NTime::GetGlobalTimeMode();
    return global != ProcessTimeMode ? global : DefaultTimeMode;
}

int NZynGlobalTimeSettings::GetTimeProtocol() const {
    if (timeProtocol != ProcessTimeProtocol) {
        return timeProtocol;
    }
    const int global = NTime::GetGlobalTimeFormat();
    // The result is never 2, so callers always get a concrete protocol.
    return global != ProcessTimeProtocol ? global : DefaultTimeProtocol;
}

NZynTimeMarker* NZynGlobalTimeSettings::GetTimeMarker(int index) {
    if (!markers.IsValidIndex(index)) {
        error.SetLastErrorID(ErrorIndexOutOfRange);
        return nullptr;
    }
    // The marker stays owned by the settings; the pointer dangles once the markers are removed,
    // which Reset and assignment do too.
    return markers[index];
}

bool NZynGlobalTimeSettings::AddTimeMarker(const NZynTimeMarker& marker) {
    NZynTimeMarker* copy = NewOrNoteRefusal<NZynTimeMarker>(marker);
    if (copy == nullptr) {
        return false;
    }
    // The array holds plain pointers, so a copy it did not take has to be deleted here.
    if (markers.Add(copy) < 0) {
        delete copy;
        return false;
    }
    return true;
}

void NZynGlobalTimeSettings::RemoveAllTimeMarkers() {
    DeleteAndClear(markers);
    currentMarker = -1;
}

bool NZynGlobalTimeSettings::SetCurrentTimeMarker(int index) {
    if (!markers.IsValidIndex(index)) {
        error.SetLastErrorID(ErrorIndexOutOfRange);
        return false;
    }
    currentMarker = index;
    return true;
}

// The error object is not exchanged. The markers change owner without being copied, and the
// current index moves along with the list it refers to.
void NZynGlobalTimeSettings::SwapValues(NZynGlobalTimeSettings& other) noexcept {
    std::swap(timeMode, other.timeMode);
    std::swap(timeProtocol, other.timeProtocol);
    std::swap(snapOnFrames, other.snapOnFrames);
    std::swap(markers, other.markers);
    std::swap(currentMarker, other.currentMarker);
}

}  // namespace zyn
