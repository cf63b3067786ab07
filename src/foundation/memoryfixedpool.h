// NFixedBlockPool: a lock-free pool of equal-sized heap blocks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zyn {

// A pool of blocks of one size that any number of threads may take from and give back to at once, without a
// lock. The free blocks form a stack whose head is one 64-bit word {low 32 bits: index + 1 of the top block
// (0 when empty), high 32 bits: a counter that rises with every change}, replaced only as a whole by a
// compare-exchange, so that a head that was taken out and put back is not mistaken for an unchanged one.
// Blocks are numbered through a directory that only grows while the pool is in use; each block carries its
// number in a header just before it, and the link to the next free block lives in the directory, never in the
// block.
//
// Allocate and Release are safe on any number of threads; Init, Clear and destruction are not. Blocks handed
// out stay the taker's until given back with Release; the pool frees only the blocks it holds.
class NFixedBlockPool {
public:
    NFixedBlockPool() = default;
    // An empty pool, then Init when the block size is not 0.
    NFixedBlockPool(std::size_t blockSize, int initialCount, std::size_t alignment, bool grow);
    ~NFixedBlockPool();
    NFixedBlockPool(const NFixedBlockPool&) = delete;
    NFixedBlockPool& operator=(const NFixedBlockPool&) = delete;

    // Clears the pool when it holds blocks, stores the settings and makes count blocks (aligned to the
    // alignment when it is not 0, a power of two), each put into the pool. False when the alignment is not a
    // power of two or when the heap refused a block; the blocks made so far stay in the pool.
    bool Init(std::size_t blockSize, int count, std::size_t alignment, bool grow);
    // A free block; else, with the grow flag, a new one; else null (also when the heap refuses).
    void* Allocate();
    // Puts a block that this pool handed out back into it; null does nothing. A block handed out before the
    // pool was set to another block size is freed instead.
    void Release(void* block);
    // Frees every block the pool holds; resets the free count, the block size and the grow flag (not the
    // alignment).
    void Clear();

    int GetFreeCount() const { return freeCount.load(std::memory_order_relaxed); }
    std::size_t GetBlockSize() const { return blockSize; }
    std::size_t GetAlignment() const { return alignment; }
    bool GetGrow() const { return grow; }

private:
    struct Entry {
        void* block = nullptr;
        void* start = nullptr;
        std::size_t size = 0;
        std::size_t alignment = 0;
        std::atomic<std::uint32_t> next{0};
    };
    // Directory chunk c holds the entries of indices 2^c - 1 to 2^(c+1) - 2.
    static constexpr int kChunkCount = 31;

    void* MakeBlock();
    void FreeBlock(std::uint32_t index);
    bool ReserveIndex(std::uint32_t& index);
    Entry& EntryAt(std::uint32_t index) const;
    void Push(std::uint32_t index);
    void ReleaseDirectory();

    std::atomic<std::uint64_t> head{0};
    std::atomic<int> freeCount{0};
    // Blocks made and not yet freed, whether in the pool or handed out.
    std::atomic<std::int64_t> liveBlocks{0};
    std::atomic<std::uint32_t> nextIndex{0};
    std::atomic<Entry*> chunks[kChunkCount] = {};
    std::size_t blockSize = 0;
    std::size_t alignment = 0;
    bool grow = false;
};

}  // namespace zyn
