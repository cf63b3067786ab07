// NSlotPool: chunks, their free lists and the list of chunks with room.
#include "objectmodel/slotpool.h"

#include <cstdlib>
#include <new>
#include <thread>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Hands out and takes back fixed-size memory slots carved from 64 KiB chunks. Allocate serves from
// the head of the roomy list, reusing a released slot before carving a fresh one, and calls
// NewChunk only when that list is empty. Release masks the slot's address down to its chunk, reads
// the owning pool there and goes on in ReleaseSlot. The lists and counts change only under the
// busy flag, so LinkRoomy, UnlinkRoomy, NewChunk and FreeChunk take no lock and rely on their
// caller holding it.
#define ZYN_SLOT_POOL_ASAN 1
#endif
#endif
#if !defined(ZYN_SLOT_POOL_ASAN) && defined(__SANITIZE_ADDRESS__)
#define ZYN_SLOT_POOL_ASAN 1
#endif
#ifdef ZYN_SLOT_POOL_ASAN
#include <sanitizer/asan_interface.h>
#define ZYN_SLOT_POOL_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define ZYN_SLOT_POOL_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define ZYN_SLOT_POOL_POISON(address, size) ((void)(address), (void)(size))
#define ZYN_SLOT_POOL_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace zyn {

class NSlotPool::SpinGuard {
public:
    explicit SpinGuard(std::atomic<bool>& flag) : flag(flag) {
        int spins = 0;
        // The acquire pairs with the release store in the destructor, so the new holder sees
        // everything the last one wrote to the lists.
        while (flag.exchange(true, std::memory_order_acquire)) {
            // Wait for the holder without writing the shared line.
            while (flag.load(std::memory_order_relaxed)) {
                // The count is not reset between attempts: from the 64th read on, each further
                // read yields.
                if (++spins >= 64) {
                    std::this_thread::yield();
                }
            }
        }
    }
    ~SpinGuard() { flag.store(false, std::memory_order_release); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

private:
    std::atomic<bool>& flag;
};

// The head of every chunk; the slots follow it.
struct NSlotPool::Chunk {
    NSlotPool* pool;
    Chunk* previous;
    Chunk* next;
    // Released slots, each holding the address of the next one in its first word.
    void* freeList;
    // Slots in use; slots carved from the chunk so far (the rest have never been handed out).
    int used;
    int carved;
    // Needed because a chunk off the list and the list's sole member both have null previous and
    // next.
    bool linked;
};

namespace {

// The chunk head's room, a multiple of the slot alignment.
constexpr std::size_t SlotPoolHeaderBytes = 64;

// The minimum leaves room for the free-list link in a released slot. Then it rounds up: 40 gives
// 55 / 16 = 3, so 48.
std::size_t SlotPoolRoundedSize(std::size_t size) {
    if (size < sizeof(void*)) {
        size = sizeof(void*);
    }
    return (size + NSlotPool::SlotAlignment - 1) / NSlotPool::SlotAlignment * NSlotPool::SlotAlignment;
}

unsigned char* SlotPoolFirstSlot(void* chunk) {
    return static_cast<unsigned char*>(chunk) + SlotPoolHeaderBytes;
}

} // namespace

// slotsPerChunk is computed from slotSize, so slotSize must stay declared before it. For a size of
// 40, slots are 48 bytes and (65536 - 64) / 48 = 1364 fit.
NSlotPool::NSlotPool(std::size_t size)
    : slotSize(SlotPoolRoundedSize(size)),
      slotsPerChunk(slotSize <= MaxSlotSize ? static_cast<int>((ChunkBytes - SlotPoolHeaderBytes) / slotSize)
                                            : 0) {
    static_assert(sizeof(Chunk) <= SlotPoolHeaderBytes, "the chunk head fits before the first slot");
}

NSlotPool::~NSlotPool() {
    SpinGuard guard(busy);
    while (roomy != nullptr) {
        Chunk* chunk = roomy;
        UnlinkRoomy(chunk);
        FreeChunk(chunk);
    }
}

void* NSlotPool::Allocate() noexcept {
    if (slotsPerChunk == 0) {
        return nullptr;
    }
    SpinGuard guard(busy);
    Chunk* chunk = roomy;
    if (chunk == nullptr) {
        chunk = NewChunk();
        if (chunk == nullptr) {
            return nullptr;
        }
        LinkRoomy(chunk);
    }
    void* slot = nullptr;
    if (chunk->freeList != nullptr) {
        slot = chunk->freeList;
        // The link to the next free slot lies inside this slot, so it must be readable before the
        // next line.
        ZYN_SLOT_POOL_UNPOISON(slot, slotSize);
        chunk->freeList = *static_cast<void**>(slot);
    } else {
        slot = SlotPoolFirstSlot(chunk) + static_cast<std::size_t>(chunk->carved) * slotSize;
        ++chunk->carved;
        ZYN_SLOT_POOL_UNPOISON(slot, slotSize);
    }
    ++chunk->used;
    ++usedCount;
    // A full chunk leaves the list, which lets Allocate take the head without checking it for
    // room.
    if (chunk->freeList == nullptr && chunk->carved == slotsPerChunk) {
        UnlinkRoomy(chunk);
    }
    return slot;
}

void NSlotPool::Release(void* slot) noexcept {
    if (slot == nullptr) {
        return;
    }
    const auto bits = reinterpret_cast<std::uintptr_t>(slot);
    // ChunkBytes is a power of two and chunks are aligned to it, so clearing the low 16 bits gives
    // the head: 0x52340 becomes 0x50000.
    Chunk* chunk = reinterpret_cast<Chunk*>(bits & ~static_cast<std::uintptr_t>(ChunkBytes - 1));
    chunk->pool->ReleaseSlot(chunk, slot);
}

void NSlotPool::ReleaseSlot(Chunk* chunk, void* slot) noexcept {
    SpinGuard guard(busy);
    *static_cast<void**>(slot) = chunk->freeList;
    chunk->freeList = slot;
    // Comes after the link is written, since that write touches the slot itself.
    ZYN_SLOT_POOL_POISON(slot, slotSize);
    --chunk->used;
    --usedCount;
    // The chunk was full until this release, so it has to rejoin the list to be found by Allocate.
    if (!chunk->linked) {
        LinkRoomy(chunk);
    }
    // An empty chunk goes back to the heap unless it is the pool's only room.
    if (chunk->used == 0 && (chunk->previous != nullptr || chunk->next != nullptr)) {
        UnlinkRoomy(chunk);
        FreeChunk(chunk);
    }
}

NSlotPool::Chunk* NSlotPool::NewChunk() noexcept {
    void* memory = std::aligned_alloc(ChunkBytes, ChunkBytes);
    if (memory == nullptr) {
        return nullptr;
    }
    Chunk* chunk = new (memory) Chunk{this, nullptr, nullptr, nullptr, 0, 0, false};
    ZYN_SLOT_POOL_POISON(SlotPoolFirstSlot(chunk), ChunkBytes - SlotPoolHeaderBytes);
    ++chunkCount;
    return chunk;
}

void NSlotPool::FreeChunk(Chunk* chunk) noexcept {
    // The whole chunk is made accessible again before the heap gets it back, as that memory may
    // serve other uses.
    ZYN_SLOT_POOL_UNPOISON(chunk, ChunkBytes);
    --chunkCount;
    std::free(chunk);
}

void NSlotPool::LinkRoomy(Chunk* chunk) noexcept {
    chunk->previous = nullptr;
    chunk->next = roomy;
    if (roomy != nullptr) {
        roomy->previous = chunk;
    }
    roomy = chunk;
    chunk->linked = true;
}

void NSlotPool::UnlinkRoomy(Chunk* chunk) noexcept {
    if (chunk->previous != nullptr) {
        chunk->previous->next = chunk->next;
    } else {
        roomy = chunk->next;
    }
    if (chunk->next != nullptr) {
        chunk->next->previous = chunk->previous;
    }
    chunk->previous = nullptr;
    chunk->next = nullptr;
    chunk->linked = false;
}

std::int64_t NSlotPool::GetUsedCount() const {
    SpinGuard guard(busy);
    return usedCount;
}

int NSlotPool::GetChunkCount() const {
    SpinGuard guard(busy);
    return chunkCount;
}

}  // namespace zyn
