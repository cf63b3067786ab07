// NPlugReference: the weak reference {serial, handle slot} through which connections, owner links and stored
// object references name a plug; and the process-wide pool of handle slots behind it.
#pragma once

#include <atomic>
#include <cstdint>

namespace zyn {

class NPlug;

// One handle slot. A live plug's slot carries the plug's serial and the plug; a free slot carries the free
// marker and the index of the next free slot. Slots live in blocks that are never given back to the system,
// so a stale reference can always be tested safely.
struct NPlugHandleSlot {
    std::uint64_t serial;
    NPlug* plug;
    union {
        // A free slot: the index of the next free slot, 0 for none.
        std::uint32_t nextFree;
        // A taken slot: the plug's locks beyond those the plug counts itself.
        std::uint64_t extraLocks;
    };
};

// Serial of a free slot. Plug serials are 64-bit and skip this value and 0, so a reference to a destroyed
// plug never becomes valid again, whatever plug later takes its slot.
constexpr std::uint64_t FreeSlotSerial = 0x5A5A5A5A5A5A5A5AULL;

class NPlugReference {
public:
    // The empty reference {0, null}.
    NPlugReference() = default;
    // The reference of a plug: the serial now in its slot and the slot, the slot taken first when the plug
    // has none yet; a null plug (or one that can get no slot) gives the empty reference.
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
    friend class NPlug;
    NPlugReference(std::uint64_t serial, NPlugHandleSlot* slot) : serial(serial), slot(slot) {}

    std::uint64_t serial = 0;
    NPlugHandleSlot* slot = nullptr;
};

// Slots are named by 32-bit indices from 1 (0 names none): index i is slot i - 1 of the pool, found through
// a fixed table of directories, each of 1024 blocks of 1024 slots. Directories and blocks are written once,
// before any index into them is given out, and never freed, so a lookup needs no lock.
namespace zyn_plug_detail {
constexpr unsigned SlotsPerBlockBits = 10;
constexpr unsigned BlocksPerDirectoryBits = 10;
constexpr std::uint32_t SlotsPerBlock = 1u << SlotsPerBlockBits;
constexpr std::uint32_t BlocksPerDirectory = 1u << BlocksPerDirectoryBits;
constexpr std::uint32_t DirectoryCount = 1u << (32 - SlotsPerBlockBits - BlocksPerDirectoryBits);
// Every index of the last block would need a 33rd bit for its last slot: the pool stops one block short.
constexpr std::uint32_t MaxHandleBlocks = DirectoryCount * BlocksPerDirectory - 1;

struct HandleBlock {
    NPlugHandleSlot slots[SlotsPerBlock];
};
struct HandleDirectory {
    std::atomic<HandleBlock*> blocks[BlocksPerDirectory];
};
extern std::atomic<HandleDirectory*> handleDirectories[DirectoryCount];

// The slot of an index that the pool gave out (not 0).
inline NPlugHandleSlot* HandleSlotAt(std::uint32_t index) {
    const std::uint32_t number = index - 1;
    const std::uint32_t directoryIndex = number >> (SlotsPerBlockBits + BlocksPerDirectoryBits);
    const std::uint32_t blockIndex = (number >> SlotsPerBlockBits) & (BlocksPerDirectory - 1);
    const HandleDirectory* directory = handleDirectories[directoryIndex].load(std::memory_order_acquire);
    HandleBlock* block = directory->blocks[blockIndex].load(std::memory_order_acquire);
    return &block->slots[number & (SlotsPerBlock - 1)];
}
} // namespace zyn_plug_detail

// Gives the plug a slot when index is still 0: takes a free slot (allocating a block of 1024 slots when none
// is free), gives it the next serial and stores its index into index (a release store, after the slot is
// filled). Answers the plug's index then, or 0 when no block can be had. Guarded by the pool's lock, so
// that two threads attaching a slot to one plug take only one.
std::uint32_t AttachPlugHandleSlot(std::atomic<std::uint32_t>& index, NPlug* plug);
// Gives a plug's slot back when it still carries a serial and names the plug. Guarded by the pool's lock.
void ReleasePlugHandleSlot(std::uint32_t index, const NPlug* plug);

struct NPlugHandlePoolInfo {
    int blockCount;
    int usedSlots;
};
// The number of slot blocks and of slots held by plugs.
NPlugHandlePoolInfo GetPlugHandlePoolInfo();

}  // namespace zyn
