// NZynGlobalTimeSettings: a scene's time mode (frame rate), time protocol, snap-on-frames value and its
// named time markers with a current marker. Mode 0 and protocol 2 stand for the process-wide values.
#pragma once

#include "foundation/blockarray.h"
#include "foundation/error.h"
#include "foundation/nstring.h"
#include "foundation/time.h"

#include <cstdint>

namespace zyn {

struct NZynTimeMarker {
    NString name;
    NTime time{0};
    std::int32_t loop = 0;
};

class NZynGlobalTimeSettings {
public:
    enum ErrorCode : int { ErrorIndexOutOfRange = 0, ErrorCount };
    static const char* const ErrorTexts[ErrorCount];

    // The stored mode that stands for the process-wide time mode, and the one answered when neither is set.
    static constexpr int ProcessTimeMode = 0;
    static constexpr int DefaultTimeMode = 6;
    // The stored protocol that stands for the process-wide protocol, and the default.
    static constexpr int ProcessTimeProtocol = 2;
    static constexpr int DefaultTimeProtocol = 1;

    // No markers, then Reset.
    NZynGlobalTimeSettings();
    NZynGlobalTimeSettings(const NZynGlobalTimeSettings&) = delete;
    NZynGlobalTimeSettings& operator=(const NZynGlobalTimeSettings& other);
    ~NZynGlobalTimeSettings();

    // Mode 6, protocol 1, snap 0, no markers (current -1).
    void Reset();

    void SetTimeMode(int mode) { timeMode = mode; }
    // The stored mode; for 0 the process-wide mode, and 6 when that is 0 too.
    int GetTimeMode() const;
    void SetTimeProtocol(int protocol) { timeProtocol = protocol; }
    // The stored protocol; for 2 the process-wide time format, and 1 when that is 2 too.
    int GetTimeProtocol() const;
    void SetSnapOnFrames(std::uint32_t value) { snapOnFrames = value; }
    std::uint32_t GetSnapOnFrames() const { return snapOnFrames; }
    // Stores 1 or 0.
    void SetSnapOnFrames(bool snap) { snapOnFrames = snap ? 1u : 0u; }
    bool IsSnapOnFrames() const { return snapOnFrames != 0; }

    int GetTimeMarkerCount() const { return markers.GetCount(); }
    // Null and "Index out of range." outside the list.
    NZynTimeMarker* GetTimeMarker(int index);
    // Appends a copy; the current index stays. False when memory is refused.
    bool AddTimeMarker(const NZynTimeMarker& marker);
    // Deletes the markers, last first; current -1.
    void RemoveAllTimeMarkers();
    // False and "Index out of range." outside the list, the current index unchanged.
    bool SetCurrentTimeMarker(int index);
    int GetCurrentTimeMarker() const { return currentMarker; }

    NError& GetError() { return error; }
    int GetLastErrorID() const { return error.GetLastErrorID(); }
    const char* GetLastErrorString() const { return error.GetLastErrorString(); }

private:
    // A scene that takes another's content exchanges the values and keeps its own settings object.
    friend class NZynScene;
    // Exchanges every value with the other settings; nothing is allocated.
    void SwapValues(NZynGlobalTimeSettings& other) noexcept;

    std::int32_t timeMode = DefaultTimeMode;
    std::int32_t timeProtocol = DefaultTimeProtocol;
    std::uint32_t snapOnFrames = 0;
    NBlockArray<NZynTimeMarker*> markers{16};
    std::int32_t currentMarker = -1;
    NError error{ErrorTexts, ErrorCount};
};

}  // namespace zyn
