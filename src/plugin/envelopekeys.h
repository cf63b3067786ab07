// EnvelopeKeyList: the neutral key list between a host envelope (keys with LightWave's shapes: TCB,
// Hermite, Bezier, linear, stepped, 2D Bezier) and a function curve (cubic, linear or constant keys with
// tangent modes and weights). The export reads an envelope into it and makes curve keys; the import makes
// it from a curve and writes its keys into host envelopes. Times are seconds.
#pragma once

#include "foundation/blockarray.h"
#include "plugin/hostapi.h"
#include <cstdint>

namespace zyn {

class NFCurve;

// One key as the host sees it. Slopes are value change per second; handles are offsets from the key.
struct EnvelopeKey {
    double value = 0;
    double time = 0;
    int32_t shape = LwShapeTCB; // an LwKeyShape
    double tension = 0;
    double continuity = 0;
    double bias = 0;
    double inSlope = 0;
    double outSlope = 0;
    double inHandleValue = 0;
    double inHandleTime = 0;
    double outHandleValue = 0;
    double outHandleTime = 0;
};

class EnvelopeKeyList {
public:
    // The host's behaviour code that both ends start with.
    static constexpr int32_t DefaultBehavior = 1;
    // Keys closer in time than this to the key before are the same key.
    static constexpr double SameTime = 2.220446049250313e-16;
    // A weight this close to 1/3 is no weight.
    static constexpr double WeightTolerance = 0.00005;

    explicit EnvelopeKeyList(void* worker = nullptr) : worker(worker) {}
    EnvelopeKeyList(const EnvelopeKeyList&) = delete;
    EnvelopeKeyList& operator=(const EnvelopeKeyList&) = delete;

    // Appends a zeroed key; null when memory is refused. The pointer stays valid until the next AddKey
    // beyond the reserved room, or Clear.
    EnvelopeKey* AddKey() {
        const int index = keys.Add(EnvelopeKey());
        return index >= 0 ? &keys[index] : nullptr;
    }
    // Makes room for count keys at once; false when memory is refused.
    bool Reserve(int count) { return count <= keys.GetCapacity() || keys.Reserve(count) >= count; }
    // Removes the keys and keeps their room for the next fill.
    void Clear() { keys.Empty(); }
    int GetKeyCount() const { return keys.GetCount(); }
    EnvelopeKey& GetKey(int index) { return keys[index]; }
    const EnvelopeKey& GetKey(int index) const { return keys[index]; }

    // Fills the list from a channel's envelope; true only when every host call succeeded and memory was
    // granted (the keys read before a failing call stay).
    bool ReadEnvelope(const LwChannelInfo& channels, const LwEnvelopeFunctions& envelopes,
                      LwChannelId channel, LwChannelGroupId group);
    // Writes the keys into the curve, values as offset + scale * value. A single key gives no key and
    // becomes the curve's default value.
    void ToCurve(NFCurve& curve, double scale, double offset) const;
    // Rebuilds the list from the curve's keys (null: no curve, one key of the fallback value); false, the
    // list empty, when memory is refused.
    bool FromCurve(const NFCurve* curve, double scale, double offset, double fallback);
    // Converts every slope between slopes per second and slopes per span: divides when divide is set,
    // multiplies otherwise.
    void ScaleSlopes(bool divide);

    void* GetWorker() const { return worker; }

    int32_t preBehavior = DefaultBehavior;
    int32_t postBehavior = DefaultBehavior;

private:
    NBlockArray<EnvelopeKey> keys{1024};
    void* worker;
};

} // namespace zyn
