// Scene light settings: defaults, the clamping setters and the shadow planes.
#include "scene/scenelightsettings.h"

#include <utility>

namespace zyn {

// Holds a scene's light values and keeps the fog distances at 0 <= start <= end. The setters limit
// a value against what is stored at that moment; Reset, assignment and SwapValues write the fields
// directly, as their fog pairs already fit together. The error object takes no part in assignment
// or swapping.
const char* const NZynSceneLightSettings::ErrorTexts[ErrorCount] = {"Index out of range."};

NZynSceneLightSettings::NZynSceneLightSettings() {
    Reset();
}

NZynColor NZynSceneLightSettings::Clamped(const NZynColor& color) {
    // No range check here: rebuilding the colour from its components leaves the limiting to the
    // NZynColor constructor.
    return NZynColor(color[0], color[1], color[2], color[3]);
}

void NZynSceneLightSettings::Reset() {
    ambientColor = NZynColor(0.4, 0.4, 0.4, 0.0);
    fogEnabled = false;
    fogColor = NZynColor(1.0, 1.0, 1.0, 0.0);
    fogMode = 0;
    // Bypasses SetFogStart, which would compare with the old end: a stored end of 0.1 would turn
    // the default 0.3 into 0.1.
    fogStart = DefaultFogStart;
    fogEnd = DefaultFogEnd;
    fogDensity = DefaultFogDensity;
    useShadow = false;
    shadowIntensity = 0.0;
    planes.Clear();
}

NZynSceneLightSettings& NZynSceneLightSettings::operator=(const NZynSceneLightSettings& other) {
    if (this == &other) {
        return *this;
    }
    ambientColor = Clamped(other.ambientColor);
    fogEnabled = other.fogEnabled;
    fogColor = Clamped(other.fogColor);
    fogMode = other.fogMode;
    fogStart = other.fogStart;
    fogEnd = other.fogEnd;
    fogDensity = other.fogDensity;
    useShadow = other.useShadow;
    shadowIntensity = other.shadowIntensity;
    planes = other.planes;
    return *this;
}

void NZynSceneLightSettings::SetAmbientColor(const NZynColor& color) {
    ambientColor = Clamped(color);
}

void NZynSceneLightSettings::SetFogColor(const NZynColor& color) {
    fogColor = Clamped(color);
}

// To raise both distances, set the end first: with 0.3 and 1000 stored, a start of 2000 would be
// cut to 1000.
void NZynSceneLightSettings::SetFogStart(double start) {
    if (start > fogEnd) {
        fogStart = fogEnd;
    } else if (start < 0.0) {
        fogStart = 0.0;
    } else {
        fogStart = start;
    }
}

void NZynSceneLightSettings::SetFogEnd(double end) {
    // Needs no test against zero, as the stored start is never below it: with start 0.3, an end of
    // -5 becomes 0.3.
    fogEnd = end < fogStart ? fogStart : end;
}

void NZynSceneLightSettings::SetShadowIntensity(double intensity) {
    if (intensity < 0.0) {
        shadowIntensity = 0.0;
    } else if (intensity > MaxShadowIntensity) {
        shadowIntensity = MaxShadowIntensity;
    } else {
        shadowIntensity = intensity;
    }
}

NZynShadowPlane* NZynSceneLightSettings::GetShadowPlane(int index) {
    // Only a bad index touches the error, so an earlier ID survives a successful call; test the
    // returned pointer instead.
    if (!planes.IsValidIndex(index)) {
        error.SetLastErrorID(ErrorIndexOutOfRange);
        return nullptr;
    }
    return &planes[index];
}

bool NZynSceneLightSettings::AddShadowPlane(const NZynShadowPlane& plane) {
    return planes.Add(plane) >= 0;
}

void NZynSceneLightSettings::SwapValues(NZynSceneLightSettings& other) noexcept {
    std::swap(ambientColor, other.ambientColor);
    std::swap(fogEnabled, other.fogEnabled);
    std::swap(fogColor, other.fogColor);
    std::swap(fogMode, other.fogMode);
    std::swap(fogStart, other.fogStart);
    std::swap(fogEnd, other.fogEnd);
    std::swap(fogDensity, other.fogDensity);
    std::swap(useShadow, other.useShadow);
    std::swap(shadowIntensity, other.shadowIntensity);
    std::swap(planes, other.planes);
}

}  // namespace zyn
