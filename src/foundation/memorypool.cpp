// The size-class pools and their registry.
#include "foundation/memorypool.h"

#include "foundation/blockarray.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace zyn {

namespace {

// Four bytes of block size, one byte of gap and three unused. It is also the smallest block that
// may be cached, which leaves room for the free-list link.
constexpr std::size_t kHeaderSize = 8;
constexpr int kMaxGranuleShift = 16;
// The gap before the header is kept in one byte, so alignments up to 256.
constexpr int kMaxAlignmentExponent = 8;

// The header's fields as read into a local value; in the block they are copied byte by byte, so
// its address needs no particular alignment.
struct BlockHeader {
    std::uint32_t blockSize;
    std::uint8_t gap;
};

BlockHeader ReadHeader(const void* address) {
    const auto* header = static_cast<const unsigned char*>(address) - kHeaderSize;
    BlockHeader result{};
    std::memcpy(&result.blockSize, header, sizeof result.blockSize);
    result.gap = header[sizeof result.blockSize];
    return result;
}

// Undoes the placement made in Allocate: a user address of 0x1010 with gap 8 leads back to 0x1010
// - 8 - 8 = 0x1000, the address the allocator gave.
unsigned char* BlockStart(const void* address, const BlockHeader& header) {
    return const_cast<unsigned char*>(static_cast<const unsigned char*>(address)) - kHeaderSize - header.gap;
}

// A cached block holds the link to the next one in its own first bytes, so the free lists need no
// memory of their own beyond the array of heads.
void* NextCached(void* block) {
    void* next = nullptr;
    std::memcpy(&next, block, sizeof next);
    return next;
}

void SetNextCached(void* block, void* next) {
    std::memcpy(block, &next, sizeof next);
}

std::size_t SaturatingSubtract(std::size_t value, std::size_t amount) {
    return value > amount ? value - amount : 0;
}

} // namespace

NMemoryPool::NMemoryPool(std::uint32_t maxSize, int shift, int exponent, std::size_t limit)
    : maxBlockSize(maxSize), classCount(0), granuleShift(shift >= 0 && shift <= kMaxGranuleShift ? shift : 0),
      granuleMask((std::uint32_t{1} << granuleShift) - 1),
      alignmentExponent(exponent >= 0 && exponent <= kMaxAlignmentExponent ? exponent : 0),
      cacheLimit(limit) {
    // A shift that was replaced by 0 leaves the class count at 0, so no lists are made and nothing
    // is cached. With a maximum of 131072 and shift 2 there are 32768 lists, all starting out
    // null.
    if (granuleShift == shift) {
        classCount = maxBlockSize >> granuleShift;
    }
    if (classCount != 0) {
        freeLists = new (std::nothrow) void*[classCount]();
    }
}

NMemoryPool::~NMemoryPool() {
    Flush();
    delete[] freeLists;
}

// The class check matters when the maximum is not a multiple of the granule: with maximum 10 and
// shift 2 there are two classes, so a block of 8 falls in class 2 and is not cached.
bool NMemoryPool::Cacheable(std::uint32_t blockSize) const {
    return freeLists != nullptr && blockSize >= kHeaderSize && blockSize < maxBlockSize &&
           (blockSize >> granuleShift) < classCount;
}

void* NMemoryPool::Allocate(NAllocator& allocator, std::size_t size) {
    const std::size_t alignment = std::size_t{1} << alignmentExponent;
    // Adding the granule mask and then clearing those bits rounds up. With alignment 16 and
    // granule 16 the slack is 8 + 15 + 15 = 38, so 100 bytes take (100 + 38) & ~15 = 128.
    const std::size_t slack = kHeaderSize + (alignment - 1) + granuleMask;
    // Comparing against the maximum less the slack keeps the sum itself from overflowing.
    if (size > std::numeric_limits<std::uint32_t>::max() - slack) {
        return nullptr;
    }
    const auto blockSize =
        static_cast<std::uint32_t>((size + slack) & ~static_cast<std::size_t>(granuleMask));
    unsigned char* start = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (Cacheable(blockSize)) {
            void*& list = freeLists[blockSize >> granuleShift];
            if (list != nullptr) {
                // The counters of obtained bytes and blocks stay as they are, since cached blocks
                // were never taken off them.
                start = static_cast<unsigned char*>(list);
                list = NextCached(start);
                --cachedBlocks;
            }
        }
    }
    if (start == nullptr) {
        start = static_cast<unsigned char*>(allocator.Allocate(blockSize));
        if (start == nullptr) {
            return nullptr;
        }
        // The lock is taken afresh, because the allocator was called without it; a refused request
        // has returned before any counter changed.
        std::lock_guard<std::mutex> guard(lock);
        bytesObtained += blockSize;
        ++blocksObtained;
    }
    const std::uintptr_t afterHeader = reinterpret_cast<std::uintptr_t>(start) + kHeaderSize;
    // The outer mask turns a full alignment into 0. For alignment 16, a start of 0x1000 gives
    // 0x1008 after the header and a gap of 8, while 0x1008 gives 0x1010 and no gap.
    const auto gap =
        static_cast<std::uint8_t>((alignment - (afterHeader & (alignment - 1))) & (alignment - 1));
    unsigned char* header = start + gap;
    // A reused block needs its header written again too, because the link stored at its start may
    // have overwritten the old one.
    std::memcpy(header, &blockSize, sizeof blockSize);
    header[sizeof blockSize] = gap;
    return header + kHeaderSize;
}

void NMemoryPool::Free(NAllocator& allocator, void* address) {
    if (address == nullptr) {
        return;
    }
    // The header is read before the block is linked into a list, which overwrites the block's
    // first bytes.
    const BlockHeader header = ReadHeader(address);
    unsigned char* start = BlockStart(address, header);
    {
        std::lock_guard<std::mutex> guard(lock);
        // The bytes obtained still include this block, and reaching the limit exactly still caches
        // it.
        if (Cacheable(header.blockSize) && (cacheLimit == 0 || bytesObtained <= cacheLimit)) {
            void*& list = freeLists[header.blockSize >> granuleShift];
            SetNextCached(start, list);
            list = start;
            ++cachedBlocks;
            return;
        }
    }
    allocator.Free(start);
    // Forget takes the lock itself, and the mutex is not recursive, so the guarded scope above
    // must have ended.
    Forget(header.blockSize);
}

// The data always moves to a new block, even when shrinking. The new block is had first, so a
// refusal leaves the old one untouched.
void* NMemoryPool::Reallocate(NAllocator& allocator, void* address, std::size_t size) {
    void* moved = Allocate(allocator, size);
    if (moved == nullptr || address == nullptr) {
        return moved;
    }
    const BlockHeader header = ReadHeader(address);
    // What the old block can hold for the user: a block of 128 with gap 8 has 128 - 8 - 8 = 112
    // bytes. The copy takes the smaller of this and the new size.
    const std::size_t usable = header.blockSize - kHeaderSize - header.gap;
    std::memcpy(moved, address, size < usable ? size : usable);
    Free(allocator, address);
    return moved;
}

void NMemoryPool::Flush() {
    std::lock_guard<std::mutex> guard(lock);
    if (freeLists == nullptr) {
        return;
    }
    for (std::uint32_t index = 0; index < classCount; ++index) {
        // A cached block's size is taken from its class, as its header may be overwritten by the
        // link: class 4 at shift 2 stands for 16 bytes.
        const std::size_t blockSize = static_cast<std::size_t>(index) << granuleShift;
        void* block = freeLists[index];
        while (block != nullptr) {
            // The link lies inside the block, so it must be read before the block is freed.
            void* next = NextCached(block);
            std::free(block);
            bytesObtained = SaturatingSubtract(bytesObtained, blockSize);
            blocksObtained = SaturatingSubtract(blocksObtained, 1);
            block = next;
        }
        freeLists[index] = nullptr;
    }
    cachedBlocks = 0;
}

// Touches no pool and no counter; the header alone gives the start, so this works after the pool
// is gone.
void NMemoryPool::ReturnBlock(NAllocator& allocator, void* address) {
    if (address != nullptr) {
        allocator.Free(BlockStart(address, ReadHeader(address)));
    }
}

std::uint32_t NMemoryPool::BlockSizeOf(const void* address) {
    return ReadHeader(address).blockSize;
}

// The caller must not hold the pool's lock.
void NMemoryPool::Forget(std::uint32_t blockSize) {
    std::lock_guard<std::mutex> guard(lock);
    // A block freed into a pool other than the one it came from would drive the counters below 0.
    bytesObtained = SaturatingSubtract(bytesObtained, blockSize);
    blocksObtained = SaturatingSubtract(blocksObtained, 1);
}

std::size_t NMemoryPool::GetBytesObtained() const {
    std::lock_guard<std::mutex> guard(lock);
    return bytesObtained;
}

std::size_t NMemoryPool::GetBlocksObtained() const {
    std::lock_guard<std::mutex> guard(lock);
    return blocksObtained;
}

std::size_t NMemoryPool::GetCachedBlocks() const {
    std::lock_guard<std::mutex> guard(lock);
    return cachedBlocks;
}

namespace {

constexpr std::uint32_t kDefaultMaxBlockSize = 0x20000;
constexpr int kDefaultGranuleShift = 2;

// The registry is guarded so that a pool can be made on first need from any thread; pools are made and
// deleted outside any pool's lock.
std::mutex registryLock;
// Read and changed only under registryLock, while the generation is atomic and can be read without
// it.
NBlockArray<NMemoryPool*>* registry = nullptr;
std::atomic<std::uint64_t> registryGeneration{0};

// The caller holds registryLock. Settings that the pool's constructor would replace by 0 are
// refused here instead.
NMemoryPool* AppendPool(std::uint32_t maxBlockSize, int granuleShift, int alignmentExponent,
                        std::size_t cacheLimit) {
    if (registry == nullptr || granuleShift < 0 || granuleShift > kMaxGranuleShift || alignmentExponent < 0 ||
        alignmentExponent > kMaxAlignmentExponent) {
        return nullptr;
    }
    auto* pool = new (std::nothrow) NMemoryPool(maxBlockSize, granuleShift, alignmentExponent, cacheLimit);
    if (pool == nullptr) {
        return nullptr;
    }
    // A pool that could not be listed has no other owner, so it is deleted at once.
    if (registry->Add(pool) < 0) {
        delete pool;
        return nullptr;
    }
    return pool;
}

} // namespace

bool InitMemoryPools() {
    std::lock_guard<std::mutex> guard(registryLock);
    if (registry != nullptr) {
        return true;
    }
    registry = new (std::nothrow) NBlockArray<NMemoryPool*>(16);
    if (registry == nullptr) {
        return false;
    }
    registryGeneration.fetch_add(1, std::memory_order_acq_rel);
    // The default pool must be the first one added, because GetDefaultMemoryPool and
    // DestroyMemoryPool know it by that position.
    if (AppendPool(kDefaultMaxBlockSize, kDefaultGranuleShift, 0, 0) == nullptr) {
        delete registry;
        registry = nullptr;
        return false;
    }
    return true;
}

// Blocks that users still hold are not freed here; they can go back through ReturnBlock.
void ShutdownMemoryPools() {
    std::lock_guard<std::mutex> guard(registryLock);
    if (registry == nullptr) {
        return;
    }
    for (NMemoryPool* pool : *registry) {
        pool->Flush();
    }
    DeleteAndClear(*registry);
    delete registry;
    registry = nullptr;
    registryGeneration.fetch_add(1, std::memory_order_acq_rel);
}

// The pointer is used after the lock is released, so it is good only until ShutdownMemoryPools.
NMemoryPool* GetDefaultMemoryPool() {
    std::lock_guard<std::mutex> guard(registryLock);
    return registry != nullptr && registry->GetCount() > 0 ? registry->GetFirst() : nullptr;
}

void FlushMemoryPools() {
    std::lock_guard<std::mutex> guard(registryLock);
    if (registry != nullptr) {
        // The registry's lock is taken before each pool's lock, and no pool method takes the
        // registry's, so the two cannot block each other.
        for (NMemoryPool* pool : *registry) {
            pool->Flush();
        }
    }
}

NMemoryPool* CreateMemoryPool(std::uint32_t maxBlockSize, int granuleShift, int alignmentExponent,
                              std::size_t cacheLimit) {
    std::lock_guard<std::mutex> guard(registryLock);
    return AppendPool(maxBlockSize, granuleShift, alignmentExponent, cacheLimit);
}

// The generation does not change here, so it does not tell holders of this pointer that a single
// pool was destroyed.
void DestroyMemoryPool(NMemoryPool* pool) {
    std::lock_guard<std::mutex> guard(registryLock);
    if (registry == nullptr || pool == nullptr ||
        (registry->GetCount() > 0 && registry->GetFirst() == pool)) {
        return;
    }
    registry->Remove(pool);
    delete pool;
}

std::uint64_t GetMemoryPoolsGeneration() {
    return registryGeneration.load(std::memory_order_acquire);
}

}  // namespace zyn
