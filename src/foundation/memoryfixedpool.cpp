// The lock-free pool of equal-sized blocks.
#include "foundation/memoryfixedpool.h"

#include "foundation/memoryaligned.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace zyn {

namespace {

// Bytes in front of every block: room for its index, and a multiple of every alignment up to 16 so that a
// malloc'd block keeps malloc's alignment.
constexpr std::size_t kMinHeader = 16;
// The largest index plus one: every index + 1 fits the head's 32-bit field, and the chunks cover them all.
constexpr std::uint32_t kIndexLimit = 0x7FFFFFFFu;

// The stored top is the index plus 1, so 0 can mean an empty stack. Index 5 on top with counter 3
// packs to 0x0000000300000006.
constexpr std::uint64_t Pack(std::uint32_t topPlusOne, std::uint32_t counter) {
    return (static_cast<std::uint64_t>(counter) << 32) | topPlusOne;
}
constexpr std::uint32_t Top(std::uint64_t head) {
    return static_cast<std::uint32_t>(head);
}
constexpr std::uint32_t Counter(std::uint64_t head) {
    return static_cast<std::uint32_t>(head >> 32);
}

// The header is a multiple of the alignment, so adding it to an aligned start keeps the block
// aligned: alignment 64 gives a 64-byte header, alignment 8 gives 16.
std::size_t HeaderSize(std::size_t alignment) {
    return alignment > kMinHeader ? alignment : kMinHeader;
}

bool IsPowerOfTwoOrZero(std::size_t value) {
    return (value & (value - 1)) == 0;
}

} // namespace

NFixedBlockPool::NFixedBlockPool(std::size_t blockSize, int initialCount, std::size_t alignment, bool grow) {
    if (blockSize != 0) {
        Init(blockSize, initialCount, alignment, grow);
    }
}

// Clear keeps the directory while blocks are handed out, so it is released here in any case.
NFixedBlockPool::~NFixedBlockPool() {
    Clear();
    ReleaseDirectory();
}

bool NFixedBlockPool::Init(std::size_t newBlockSize, int count, std::size_t newAlignment, bool newGrow) {
    if (!IsPowerOfTwoOrZero(newAlignment)) {
        return false;
    }
    // Blocks of the old settings go before the new ones are stored. Clear also resets the block
    // size and the grow flag, so it must run first.
    if (Top(head.load(std::memory_order_acquire)) != 0) {
        Clear();
    }
    blockSize = newBlockSize;
    alignment = newAlignment;
    grow = newGrow;
    for (int i = 0; i < count; ++i) {
        void* block = MakeBlock();
        if (block == nullptr) {
            return false;
        }
        // The new block enters the stack the way a returned one does, which also raises the free
        // count.
        Release(block);
    }
    return true;
}

void* NFixedBlockPool::Allocate() {
    std::uint64_t current = head.load(std::memory_order_acquire);
    for (;;) {
        const std::uint32_t top = Top(current);
        if (top == 0) {
            return grow ? MakeBlock() : nullptr;
        }
        Entry& entry = EntryAt(top - 1);
        // Another thread may take this entry meanwhile and make the link stale. The counter has
        // then moved on, the exchange fails and reloads current, and the loop tries again.
        const std::uint32_t next = entry.next.load(std::memory_order_relaxed);
        if (head.compare_exchange_weak(current, Pack(next, Counter(current) + 1), std::memory_order_acquire,
                                       std::memory_order_acquire)) {
            freeCount.fetch_sub(1, std::memory_order_relaxed);
            return entry.block;
        }
    }
}

void NFixedBlockPool::Release(void* block) {
    if (block == nullptr) {
        return;
    }
    std::uint32_t index = 0;
    // The index sits in the 4 bytes just before the block. It is checked against the numbers given
    // out, the directory and the recorded address before anything is changed.
    std::memcpy(&index, static_cast<unsigned char*>(block) - sizeof index, sizeof index);
    if (index >= nextIndex.load(std::memory_order_acquire) ||
        chunks[std::bit_width(index + 1) - 1].load(std::memory_order_acquire) == nullptr) {
        return;
    }
    Entry& entry = EntryAt(index);
    if (entry.block != block) {
        return;
    }
    // The entry remembers the settings the block was made with. After Clear the pool's block size
    // is 0, so a 64-byte block that comes back then is freed, not pooled.
    if (entry.size != blockSize || entry.alignment != alignment) {
        FreeBlock(index);
        return;
    }
    Push(index);
    freeCount.fetch_add(1, std::memory_order_relaxed);
}

void NFixedBlockPool::Clear() {
    const std::uint64_t current = head.load(std::memory_order_acquire);
    std::uint32_t top = Top(current);
    while (top != 0) {
        const std::uint32_t index = top - 1;
        top = EntryAt(index).next.load(std::memory_order_relaxed);
        FreeBlock(index);
    }
    // The counter keeps rising even when the stack is emptied, so an old head value does not match
    // the new one.
    head.store(Pack(0, Counter(current) + 1), std::memory_order_release);
    freeCount.store(0, std::memory_order_relaxed);
    blockSize = 0;
    grow = false;
    // Blocks still handed out need their entries when they come back, so the directory goes, and
    // the numbering restarts, only when none are left.
    if (liveBlocks.load(std::memory_order_acquire) == 0) {
        ReleaseDirectory();
    }
}

void* NFixedBlockPool::MakeBlock() {
    const std::size_t header = HeaderSize(alignment);
    if (blockSize > std::numeric_limits<std::size_t>::max() - header) {
        return nullptr;
    }
    void* start =
        alignment != 0 ? AlignedMalloc(header + blockSize, alignment) : std::malloc(header + blockSize);
    if (start == nullptr) {
        return nullptr;
    }
    std::uint32_t index = 0;
    // Without an index the block could not be recognised in Release, so it is given back by the
    // call that matches how it was obtained.
    if (!ReserveIndex(index)) {
        if (alignment != 0) {
            AlignedFree(start);
        } else {
            std::free(start);
        }
        return nullptr;
    }
    unsigned char* block = static_cast<unsigned char*>(start) + header;
    std::memcpy(block - sizeof index, &index, sizeof index);
    Entry& entry = EntryAt(index);
    // The entry is filled before the block is handed out or pushed, so whoever receives the block
    // finds its record complete.
    entry.block = block;
    entry.start = start;
    entry.size = blockSize;
    entry.alignment = alignment;
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void NFixedBlockPool::FreeBlock(std::uint32_t index) {
    Entry& entry = EntryAt(index);
    // The entry's own alignment picks the matching free call, because the pool's alignment may
    // have changed since the block was made.
    if (entry.alignment != 0) {
        AlignedFree(entry.start);
    } else {
        std::free(entry.start);
    }
    entry.block = nullptr;
    entry.start = nullptr;
    liveBlocks.fetch_sub(1, std::memory_order_release);
}

bool NFixedBlockPool::ReserveIndex(std::uint32_t& index) {
    // The atomic add gives each caller its own index. An index past the limit is handed back by
    // the subtraction below.
    index = nextIndex.fetch_add(1, std::memory_order_acq_rel);
    if (index >= kIndexLimit) {
        nextIndex.fetch_sub(1, std::memory_order_acq_rel);
        return false;
    }
    const int chunk = std::bit_width(index + 1) - 1;
    if (chunks[chunk].load(std::memory_order_acquire) != nullptr) {
        return true;
    }
    Entry* made = new (std::nothrow) Entry[std::size_t{1} << chunk];
    if (made == nullptr) {
        return false;
    }
    Entry* expected = nullptr;
    // Several threads may build the same chunk at once. The first to store it wins, and the others
    // delete theirs and use the winner's.
    if (!chunks[chunk].compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        delete[] made;
    }
    return true;
}

void NFixedBlockPool::Push(std::uint32_t index) {
    Entry& entry = EntryAt(index);
    std::uint64_t current = head.load(std::memory_order_relaxed);
    do {
        // The link must be written before the head is exchanged. The release order there makes it
        // visible to the thread that pops this entry with acquire.
        entry.next.store(Top(current), std::memory_order_relaxed);
    } while (!head.compare_exchange_weak(current, Pack(index + 1, Counter(current) + 1),
                                         std::memory_order_release, std::memory_order_relaxed));
}

// The chunk must already exist. Index 5 becomes number 6, whose bit width is 3, so it lies in
// chunk 2 at slot 6 - 4 = 2.
NFixedBlockPool::Entry& NFixedBlockPool::EntryAt(std::uint32_t index) const {
    const std::uint32_t number = index + 1;
    const int chunk = std::bit_width(number) - 1;
    return chunks[chunk].load(std::memory_order_acquire)[number - (std::uint32_t{1} << chunk)];
}

// No other thread may be using the pool, since entries are deleted here. With the next index back
// at 0, Release turns away every index.
void NFixedBlockPool::ReleaseDirectory() {
    for (auto& chunk : chunks) {
        delete[] chunk.exchange(nullptr, std::memory_order_acq_rel);
    }
    nextIndex.store(0, std::memory_order_release);
}

}  // namespace zyn
