// NMemoryPool: a size-class pool that caches freed blocks per size class under a lock; and the process-wide
// registry of such pools with its start and shutdown.
#pragma once

#include "foundation/memoryallocator.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace zyn {

// Hands out blocks of any size from an allocator and keeps freed blocks in one free list per size class so
// that the next request of that class takes one back in constant time without asking the allocator.
//
// A request of size bytes takes a block of (size + 8 + alignment - 1) rounded up to the granule; in it, after
// a gap that aligns the user's address, an 8-byte header {32-bit block size, 8-bit gap} precedes the user's
// data. Blocks of the maximum block size or more are never cached; with a cache limit, a block freed while
// the bytes obtained from the allocator exceed the limit goes back to the allocator.
//
// Every operation may run on any thread; the free lists and counters are guarded by the pool's own lock, and
// the allocator is called outside it. The blocks a pool caches came from the allocators given to it, which
// must hand out blocks that free() can release (Flush frees with free()).
class NMemoryPool {
public:
    // granuleShift: block sizes are multiples of 1 << granuleShift (0 to 16; out of range, the pool uses 0
    // and caches nothing). alignmentExponent: user addresses are multiples of 1 << alignmentExponent (0 to 8;
    // out of range counts as 0). cacheLimit: bytes; 0 for none. When the free-list array cannot be had, the
    // pool caches nothing.
    NMemoryPool(std::uint32_t maxBlockSize, int granuleShift, int alignmentExponent, std::size_t cacheLimit);
    // Flushes the pool.
    ~NMemoryPool();
    NMemoryPool(const NMemoryPool&) = delete;
    NMemoryPool& operator=(const NMemoryPool&) = delete;

    // A block of at least size bytes at an aligned address, or null when the allocator refuses or the block
    // would not fit its 32-bit size field.
    void* Allocate(NAllocator& allocator, std::size_t size);
    // Caches the block or gives it back to the allocator; null does nothing.
    void Free(NAllocator& allocator, void* address);
    // A new block of size bytes holding the old block's data (as much as fits), the old block freed; null
    // allocates. When no new block can be had, answers null and the old block stays valid.
    void* Reallocate(NAllocator& allocator, void* address, std::size_t size);
    // Frees every cached block with free(); the counters drop by what was freed.
    void Flush();

    // Gives a block that a pool handed out straight back to the allocator, for a block that outlives its
    // pool.
    static void ReturnBlock(NAllocator& allocator, void* address);
    // The block size of a block that a pool handed out (header and gap included).
    static std::uint32_t BlockSizeOf(const void* address);

    std::uint32_t GetMaxBlockSize() const { return maxBlockSize; }
    int GetGranuleShift() const { return granuleShift; }
    int GetAlignmentExponent() const { return alignmentExponent; }
    std::size_t GetCacheLimit() const { return cacheLimit; }
    // Total size and number of the blocks obtained from allocators and not given back (cached blocks count).
    std::size_t GetBytesObtained() const;
    std::size_t GetBlocksObtained() const;
    // Number of blocks in the free lists.
    std::size_t GetCachedBlocks() const;

private:
    bool Cacheable(std::uint32_t blockSize) const;
    void Forget(std::uint32_t blockSize);

    mutable std::mutex lock;
    void** freeLists = nullptr;
    std::uint32_t maxBlockSize;
    std::uint32_t classCount;
    int granuleShift;
    std::uint32_t granuleMask;
    int alignmentExponent;
    std::size_t cacheLimit;
    std::size_t bytesObtained = 0;
    std::size_t blocksObtained = 0;
    std::size_t cachedBlocks = 0;
};

// Creates the registry and the default pool (131072-byte maximum, granule shift 2, alignment exponent 0, no
// cache limit). True when both exist, also when they already did.
bool InitMemoryPools();
// Flushes, destroys and deletes every pool, then the registry; nothing without a registry.
void ShutdownMemoryPools();
// The first registered pool, or null.
NMemoryPool* GetDefaultMemoryPool();
// Flush on every registered pool.
void FlushMemoryPools();
// A new pool appended to the registry; null (and nothing made) without a registry, with settings out of range
// or when memory is short.
NMemoryPool* CreateMemoryPool(std::uint32_t maxBlockSize, int granuleShift, int alignmentExponent,
                              std::size_t cacheLimit);
// Removes a pool from the registry and deletes it; the default pool is kept, and nothing happens without a
// registry.
void DestroyMemoryPool(NMemoryPool* pool);
// Changes every time the registry is made or deleted, so that a holder of a pool pointer can tell that the
// pool it holds is gone.
std::uint64_t GetMemoryPoolsGeneration();

}  // namespace zyn
