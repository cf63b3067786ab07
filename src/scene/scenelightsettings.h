// NZynSceneLightSettings: a scene's global lighting values (ambient colour, fog, shadows and shadow planes),
// kept within their ranges by the setters. The scene owns one; the scene files store and load it.
#pragma once

#include "foundation/blockarray.h"
#include "foundation/error.h"
#include "foundation/vector.h"

#include <cstdint>

namespace zyn {

struct NZynShadowPlane {
    bool enabled = true;
    NZynVector4 origin{0.0, 0.0, 0.0, 0.0};
    NZynVector4 normal{0.0, 1.0, 0.0, 0.0};
};

class NZynSceneLightSettings {
public:
    enum ErrorCode : int { ErrorIndexOutOfRange = 0, ErrorCount };
    static const char* const ErrorTexts[ErrorCount];

    static constexpr double DefaultFogStart = 0.3;
    static constexpr double DefaultFogEnd = 1000.0;
    static constexpr double DefaultFogDensity = 0.002;
    static constexpr double MaxShadowIntensity = 300.0;

    // Every value at its default.
    NZynSceneLightSettings();
    NZynSceneLightSettings(const NZynSceneLightSettings&) = delete;
    // Every value and a copy of the other's planes, in order; the error object stays this one's.
    NZynSceneLightSettings& operator=(const NZynSceneLightSettings& other);

    // Every value to its default, no shadow planes.
    void Reset();

    // Each component clamped to [0, 1].
    void SetAmbientColor(const NZynColor& color);
    NZynColor GetAmbientColor() const { return ambientColor; }
    void SetFogEnable(bool enable) { fogEnabled = enable; }
    bool GetFogEnable() const { return fogEnabled; }
    // Each component clamped to [0, 1].
    void SetFogColor(const NZynColor& color);
    NZynColor GetFogColor() const { return fogColor; }
    void SetFogMode(int mode) { fogMode = mode; }
    int GetFogMode() const { return fogMode; }
    void SetFogDensity(double density) { fogDensity = density; }
    double GetFogDensity() const { return fogDensity; }
    // Kept within [0, fog end].
    void SetFogStart(double start);
    double GetFogStart() const { return fogStart; }
    // Kept at least the fog start.
    void SetFogEnd(double end);
    double GetFogEnd() const { return fogEnd; }
    void SetUseShadow(bool use) { useShadow = use; }
    bool GetUseShadow() const { return useShadow; }
    // Kept within [0, 300].
    void SetShadowIntensity(double intensity);
    double GetShadowIntensity() const { return shadowIntensity; }

    int GetShadowPlaneCount() const { return planes.GetCount(); }
    // The plane itself, to read and write in place; null and "Index out of range." outside the list.
    NZynShadowPlane* GetShadowPlane(int index);
    // Appends a copy; false when memory is refused.
    bool AddShadowPlane(const NZynShadowPlane& plane);
    void RemoveAllShadowPlanes() { planes.Clear(); }

    NError& GetError() { return error; }
    int GetLastErrorID() const { return error.GetLastErrorID(); }
    const char* GetLastErrorString() const { return error.GetLastErrorString(); }

private:
    // A scene that takes another's content exchanges the values and keeps its own settings object.
    friend class NZynScene;
    // Exchanges every value with the other settings; nothing is allocated.
    void SwapValues(NZynSceneLightSettings& other) noexcept;
    static NZynColor Clamped(const NZynColor& color);

    NZynColor ambientColor;
    bool fogEnabled = false;
    NZynColor fogColor;
    std::int32_t fogMode = 0;
    double fogStart = DefaultFogStart;
    double fogEnd = DefaultFogEnd;
    double fogDensity = DefaultFogDensity;
    bool useShadow = false;
    double shadowIntensity = 0.0;
    NBlockArray<NZynShadowPlane> planes{16};
    NError error{ErrorTexts, ErrorCount};
};

}  // namespace zyn
