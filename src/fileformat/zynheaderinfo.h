// NZynTimeStamp and NZynHeaderInfo: the creation time of a scene file and the header record that the scene
// writers pass to the file's create operations and the scene reader receives when a file is opened.
#pragma once

#include <cstdint>

#include "foundation/nstring.h"

namespace zyn {

// A local date and time: year, month (1 to 12), day, hour, minute, second and millisecond.
class NZynTimeStamp {
public:
    NZynTimeStamp() = default;

    // Fills the seven fields from the computer's local date and time.
    void FromLocalClock();
    // Sets the computer's local date and time from the seven fields (the day of the week is left to the
    // system). False when the fields are no date and time or the system refuses (it needs the privilege).
    bool SetLocalClock() const;

    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t millisecond = 0;
};

struct NZynHeaderInfo {
    // The camera-resolution fields are valid.
    bool hasCameraResolution = false;
    NString cameraName;
    NString cameraResolutionMode;
    double cameraResolutionW = 0.0;
    double cameraResolutionH = 0.0;
    // The time stamp is valid.
    bool hasCreationTimeStamp = false;
    NZynTimeStamp creationTimeStamp;
    NString creator;
    // The version to create: 6000 or 5800.
    int32_t version = 6000;
};

// Replaces a version other than 6000 or 5800 by 6000.
void NormalizeHeaderInfoVersion(NZynHeaderInfo& info);

}  // namespace zyn
