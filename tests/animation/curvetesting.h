// Helpers shared by the curve tests: times in seconds, curves built from key lists, and a callback that
// records the events a curve delivers.
#pragma once

#include "animation/fcurve.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

using namespace zyn;

namespace curvetesting {

// The tick count nearest to the seconds.
inline NTime Seconds(double seconds) {
    return NTime(
        static_cast<std::int64_t>(std::llround(seconds * static_cast<double>(NTime::TicksPerSecond))));
}

struct KeyShape {
    double seconds;
    float value;
    int interpolation = NFCurveKey::InterpolationCubic;
    int tangentMode = NFCurveKey::TangentAuto;
    float rightSlot = 0.0f;
    float nextLeftSlot = 0.0f;
};

inline NFCurveKey MakeKey(const KeyShape& shape) {
    NFCurveKey key;
    key.Set(Seconds(shape.seconds), shape.value, shape.interpolation, shape.tangentMode, shape.rightSlot,
            shape.nextLeftSlot);
    return key;
}

// Fills the curve through KeyAdd, one key after the other.
inline void AddKeys(NFCurve& curve, std::initializer_list<KeyShape> keys) {
    for (const KeyShape& shape : keys) {
        curve.KeyAdd(Seconds(shape.seconds), MakeKey(shape));
    }
}

inline NFCurveKey MakeTcbKey(double seconds, float value, float tension, float continuity, float bias) {
    NFCurveKey key;
    key.SetTCB(Seconds(seconds), value, tension, continuity, bias);
    return key;
}

// Everything a callback received.
struct EventLog {
    struct Entry {
        NFCurve* curve;
        NFCurveEvent event;
    };
    std::vector<Entry> entries;

    static void Record(NFCurve* curve, NFCurveEvent* event, void* user) {
        static_cast<EventLog*>(user)->entries.push_back({curve, *event});
    }
    int Count() const { return static_cast<int>(entries.size()); }
    const NFCurveEvent& Last() const { return entries.back().event; }
};

} // namespace curvetesting
