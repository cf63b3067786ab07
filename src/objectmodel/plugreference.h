// NPlugReference: the weak reference {serial, handle slot} through which connections, owner links and stored
// object references name a plug; and the process-wide pool of handle slots behind it.
#pragma once

#include <cstdint>

namespace zyn {

class NPlug;

// One handle slot. A live plug's slot carries the plug's serial and the plug; a free slot carries the free
// marker and the next free slot. Slots live in blocks that are never given back to the system, so a stale
// reference can always be tested safely.
struct NPlugHandleSlot {
    std::uint64_t serial;
    NPlug* plug;
    NPlugHandleSlot* nextFree;
};

// Serial of a free slot. Plug serials are 64-bit and skip this value and 0, so a reference to a destroyed
// plug never becomes valid again, whatever plug later takes its slot.
constexpr std::uint64_t FreeSlotSerial = 0x5A5A5A5A5A5A5A5AULL;

class NPlugReference {
public:
    // The empty reference {0, null}.
    NPlugReference() = default;
    // The reference of a plug: the serial now in its slot and the slot; a null plug (or one without a slot)
    // gives the empty reference.
    explicit NPlugReference(const NPlug* plug);

    // True while the slot still carries the serial, that is while the plug lives.
    bool IsValid() const { return slot != nullptr && slot->serial == serial; }
    // The referenced plug, or null when the reference is not valid.
    NPlug* GetPlug() const { return IsValid() ? slot->plug : nullptr; }

    std::uint64_t GetSerial() const { return serial; }
    NPlugHandleSlot* GetSlot() const { return slot; }

    // Equal when both the serial and the slot are equal.
    bool operator==(const NPlugReference& other) const = default;

private:
    std::uint64_t serial = 0;
    NPlugHandleSlot* slot = nullptr;
};

// Takes a free slot for a plug (allocating a block of 1024 slots when none is free) and gives it the next
// serial; null when no block can be had. Guarded by the pool's lock.
NPlugHandleSlot* AcquirePlugHandleSlot(NPlug* plug);
// Gives a plug's slot back when it still carries a serial and names the plug. Guarded by the pool's lock.
void ReleasePlugHandleSlot(NPlugHandleSlot* slot, const NPlug* plug);

struct NPlugHandlePoolInfo {
    int blockCount;
    int usedSlots;
};
// The number of slot blocks and of slots held by plugs.
NPlugHandlePoolInfo GetPlugHandlePoolInfo();

}  // namespace zyn
