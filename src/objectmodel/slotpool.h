// NSlotPool: equal-sized slots for objects that come by the million (property handles), carved from large
// aligned chunks so that each object costs its own size only, with no per-block heap header and no heap call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zyn {

// Slots of one size (rounded up to 16 bytes) in chunks of ChunkBytes, each chunk aligned to its size so that
// a slot finds its chunk, and with it its pool, from its own address. A chunk whose slots are all given back
// is freed unless it is the only chunk with room left, so a pool holds at most one empty chunk. Allocate and
// Release may run on any thread (one short spin lock per pool: the work under it is a few stores). Under the
// address sanitizer the free slots are poisoned, so a use after release is still reported.
class NSlotPool {
public:
    static constexpr std::size_t ChunkBytes = 64 * 1024;
    static constexpr std::size_t SlotAlignment = 16;

    // slotSize is rounded up to SlotAlignment; a pool of slots larger than MaxSlotSize hands out none.
    explicit NSlotPool(std::size_t slotSize);
    NSlotPool(const NSlotPool&) = delete;
    NSlotPool& operator=(const NSlotPool&) = delete;
    // Frees the chunks. Every slot must have been released first: a pool outlives what it handed out (the
    // pools of the SDK's own classes live until the process ends).
    ~NSlotPool();

    // A slot of the pool's size; null when memory is refused (or the slots are too large).
    void* Allocate() noexcept;
    // Gives a slot of any pool back to the pool that handed it out; null does nothing.
    static void Release(void* slot) noexcept;

    std::size_t GetSlotSize() const { return slotSize; }
    int GetSlotsPerChunk() const { return slotsPerChunk; }
    // Slots handed out and not released; chunks held (for tests and measurements).
    std::int64_t GetUsedCount() const;
    int GetChunkCount() const;

    static constexpr std::size_t MaxSlotSize = 1024;

private:
    struct Chunk;

    void ReleaseSlot(Chunk* chunk, void* slot) noexcept;
    Chunk* NewChunk() noexcept;
    void FreeChunk(Chunk* chunk) noexcept;
    void LinkRoomy(Chunk* chunk) noexcept;
    void UnlinkRoomy(Chunk* chunk) noexcept;

    // Held for a few stores at a time; a waiting thread yields.
    class SpinGuard;
    mutable std::atomic<bool> busy{false};
    std::size_t slotSize;
    int slotsPerChunk;
    // Chunks with at least one free or uncarved slot, most recently given room first.
    Chunk* roomy = nullptr;
    int chunkCount = 0;
    std::int64_t usedCount = 0;
};

}  // namespace zyn
