// The plug handle pool: the directories of slot blocks, the free-slot list, the serial counter and their
// lock.
#include "objectmodel/plugreference.h"

#include "objectmodel/plug.h"

#include <climits>
#include <cstdlib>
#include <mutex>
#include <new>

namespace zyn {

namespace zyn_plug_detail {
std::atomic<HandleDirectory*> handleDirectories[DirectoryCount];
} // namespace zyn_plug_detail

namespace {
using namespace zyn_plug_detail;

// Plain pointers and counters only: they are constant-initialised, need no destructor, and keep the blocks
// reachable for the process's whole life.
std::mutex poolLock;
std::uint32_t blockCount = 0;
std::uint32_t freeHead = 0;
std::uint64_t lastSerial = 0;
std::uint64_t usedSlots = 0;

std::uint64_t NextSerial() {
    ++lastSerial;
    while (lastSerial == 0 || lastSerial == FreeSlotSerial) {
        ++lastSerial;
    }
    return lastSerial;
}

// Adds a block whose slots all join the free list; false when memory is short or the indices are used up.
// Directory and block are stored before any of their indices is given out.
bool AddBlock() {
    if (blockCount == MaxHandleBlocks) {
        return false;
    }
    std::atomic<HandleDirectory*>& directoryEntry = handleDirectories[blockCount >> BlocksPerDirectoryBits];
    HandleDirectory* directory = directoryEntry.load(std::memory_order_relaxed);
    if (directory == nullptr) {
        directory = new (std::nothrow) HandleDirectory{};
        if (directory == nullptr) {
            return false;
        }
        directoryEntry.store(directory, std::memory_order_release);
    }
    auto* block = static_cast<HandleBlock*>(std::malloc(sizeof(HandleBlock)));
    if (block == nullptr) {
        return false;
    }
    // The index of the block's first slot; the last slot links to the free list as it was.
    const std::uint32_t first = blockCount * SlotsPerBlock + 1;
    for (std::uint32_t i = 0; i < SlotsPerBlock; ++i) {
        NPlugHandleSlot& slot = block->slots[i];
        slot.serial = FreeSlotSerial;
        slot.plug = nullptr;
        slot.nextFree = i + 1 < SlotsPerBlock ? first + i + 1 : freeHead;
    }
    directory->blocks[blockCount & (BlocksPerDirectory - 1)].store(block, std::memory_order_release);
    freeHead = first;
    ++blockCount;
    return true;
}
} // namespace

NPlugReference::NPlugReference(const NPlug* plug) {
    if (plug != nullptr) {
        slot = plug->GetHandleSlot();
        if (slot != nullptr) {
            serial = slot->serial;
        }
    }
}

std::uint32_t AttachPlugHandleSlot(std::atomic<std::uint32_t>& index, NPlug* plug) {
    std::lock_guard<std::mutex> guard(poolLock);
    // Indices are stored only under the lock: a plain load sees another thread's attach.
    const std::uint32_t attached = index.load(std::memory_order_relaxed);
    if (attached != 0) {
        return attached;
    }
    if (freeHead == 0 && !AddBlock()) {
        return 0;
    }
    const std::uint32_t taken = freeHead;
    NPlugHandleSlot* slot = HandleSlotAt(taken);
    freeHead = slot->nextFree;
    slot->serial = NextSerial();
    slot->plug = plug;
    slot->extraLocks = 0;
    ++usedSlots;
    index.store(taken, std::memory_order_release);
    return taken;
}

void ReleasePlugHandleSlot(std::uint32_t index, const NPlug* plug) {
    if (index == 0) {
        return;
    }
    std::lock_guard<std::mutex> guard(poolLock);
    NPlugHandleSlot* slot = HandleSlotAt(index);
    if (slot->serial == FreeSlotSerial || slot->plug != plug) {
        return;
    }
    slot->serial = FreeSlotSerial;
    slot->plug = nullptr;
    slot->nextFree = freeHead;
    freeHead = index;
    --usedSlots;
}

NPlugHandlePoolInfo GetPlugHandlePoolInfo() {
    std::lock_guard<std::mutex> guard(poolLock);
    // Past INT_MAX slots (some 48 GB of them) the count reads as INT_MAX.
    return {static_cast<int>(blockCount), usedSlots < INT_MAX ? static_cast<int>(usedSlots) : INT_MAX};
}

}  // namespace zyn
