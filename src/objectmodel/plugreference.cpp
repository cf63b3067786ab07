// The plug handle pool: blocks of handle slots, the free-slot list, the serial counter and their lock.
#include "objectmodel/plugreference.h"

#include "objectmodel/plug.h"

#include <cstdlib>
#include <mutex>

namespace zyn {

namespace {
constexpr int SlotsPerBlock = 1024;

struct HandleBlock {
    NPlugHandleSlot slots[SlotsPerBlock];
};

// Plain pointers and counters only: they are constant-initialised, need no destructor, and keep the blocks
// reachable for the process's whole life.
std::mutex poolLock;
HandleBlock** blocks = nullptr;
int blockCount = 0;
int blockCapacity = 0;
NPlugHandleSlot* freeHead = nullptr;
std::uint64_t lastSerial = 0;
int usedSlots = 0;

std::uint64_t NextSerial() {
    ++lastSerial;
    while (lastSerial == 0 || lastSerial == FreeSlotSerial) {
        ++lastSerial;
    }
    return lastSerial;
}

// Adds a block whose slots all join the free list; false when memory is short.
bool AddBlock() {
    if (blockCount == blockCapacity) {
        int newCapacity = blockCapacity == 0 ? 16 : blockCapacity * 2;
        void* grown = std::realloc(blocks, sizeof(HandleBlock*) * static_cast<std::size_t>(newCapacity));
        if (grown == nullptr) {
            return false;
        }
        blocks = static_cast<HandleBlock**>(grown);
        blockCapacity = newCapacity;
    }
    auto* block = static_cast<HandleBlock*>(std::malloc(sizeof(HandleBlock)));
    if (block == nullptr) {
        return false;
    }
    for (int i = 0; i < SlotsPerBlock; ++i) {
        NPlugHandleSlot& slot = block->slots[i];
        slot.serial = FreeSlotSerial;
        slot.plug = nullptr;
        slot.nextFree = i + 1 < SlotsPerBlock ? &block->slots[i + 1] : freeHead;
    }
    freeHead = &block->slots[0];
    blocks[blockCount++] = block;
    return true;
}
} // namespace

NPlugReference::NPlugReference(const NPlug* plug) {
    if (plug != nullptr && plug->GetHandleSlot() != nullptr) {
        slot = plug->GetHandleSlot();
        serial = slot->serial;
    }
}

NPlugHandleSlot* AcquirePlugHandleSlot(NPlug* plug) {
    std::lock_guard<std::mutex> guard(poolLock);
    if (freeHead == nullptr && !AddBlock()) {
        return nullptr;
    }
    NPlugHandleSlot* slot = freeHead;
    freeHead = slot->nextFree;
    slot->serial = NextSerial();
    slot->plug = plug;
    slot->nextFree = nullptr;
    ++usedSlots;
    return slot;
}

void ReleasePlugHandleSlot(NPlugHandleSlot* slot, const NPlug* plug) {
    if (slot == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(poolLock);
    if (slot->serial == FreeSlotSerial || slot->plug != plug) {
        return;
    }
    slot->serial = FreeSlotSerial;
    slot->plug = nullptr;
    slot->nextFree = freeHead;
    freeHead = slot;
    --usedSlots;
}

NPlugHandlePoolInfo GetPlugHandlePoolInfo() {
    std::lock_guard<std::mutex> guard(poolLock);
    return {blockCount, usedSlots};
}

}  // namespace zyn
