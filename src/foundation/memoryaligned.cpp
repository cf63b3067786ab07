// Aligned heap blocks over malloc, and the page-size and usable-memory queries over sysconf, sysinfo and the
// address-space limit.
#include "foundation/memoryaligned.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace zyn {

namespace {

// Bytes before the aligned address that hold the heap block's start.
constexpr std::size_t kStartSlot = sizeof(void*);

// Turns 0 into 1 and accepts only powers of two, which the mask in AlignAfterSlot depends on. For
// 8, 1000 & 0111 is 0; for 12, 1100 & 1011 is not, so 12 is refused.
bool NormalizeAlignment(std::size_t& alignment) {
    if (alignment == 0) {
        alignment = 1;
    }
    return (alignment & (alignment - 1)) == 0;
}

bool BlockBytes(std::size_t size, std::size_t alignment, std::size_t& bytes) {
    const std::size_t extra = alignment + kStartSlot;
    // Compared by subtraction because size + extra could wrap around and yield a block that is too
    // small.
    if (size > std::numeric_limits<std::size_t>::max() - extra) {
        return false;
    }
    bytes = size + extra;
    return true;
}

// Skips the slot, then rounds up. With an 8-byte slot and alignment 32, start 0x1010 gives 0x1018
// and then 0x1020, an offset of 16.
unsigned char* AlignAfterSlot(unsigned char* start, std::size_t alignment) {
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(start) + kStartSlot;
    const std::uintptr_t aligned = (first + alignment - 1) & ~static_cast<std::uintptr_t>(alignment - 1);
    return start + (aligned - reinterpret_cast<std::uintptr_t>(start));
}

void StoreStart(unsigned char* address, void* start) {
    // Copied bytewise because with a small alignment the slot need not be aligned for a pointer.
    std::memcpy(address - kStartSlot, &start, kStartSlot);
}

void* LoadStart(const void* address) {
    void* start = nullptr;
    std::memcpy(&start, static_cast<const unsigned char*>(address) - kStartSlot, kStartSlot);
    return start;
}

} // namespace

// The slot just below the returned address records where the heap block starts, so the block must
// be released through AlignedFree and not free. A size of 0 still allocates a block.
void* AlignedMalloc(std::size_t size, std::size_t alignment) {
    std::size_t bytes = 0;
    if (!NormalizeAlignment(alignment) || !BlockBytes(size, alignment, bytes)) {
        return nullptr;
    }
    auto* start = static_cast<unsigned char*>(std::malloc(bytes));
    if (start == nullptr) {
        return nullptr;
    }
    unsigned char* address = AlignAfterSlot(start, alignment);
    StoreStart(address, start);
    return address;
}

// A size of 0 frees the block and returns null, and a null address allocates a new one. If the
// alignment is refused or memory runs out, null is returned and the old block stays valid and
// owned by the caller.
void* AlignedRealloc(void* address, std::size_t size, std::size_t alignment) {
    if (size == 0) {
        AlignedFree(address);
        return nullptr;
    }
    if (address == nullptr) {
        return AlignedMalloc(size, alignment);
    }
    std::size_t bytes = 0;
    if (!NormalizeAlignment(alignment) || !BlockBytes(size, alignment, bytes)) {
        return nullptr;
    }
    auto* oldStart = static_cast<unsigned char*>(LoadStart(address));
    // Worked out before realloc, which may release the old block.
    const std::size_t oldOffset = static_cast<std::size_t>(static_cast<unsigned char*>(address) - oldStart);
    auto* start = static_cast<unsigned char*>(std::realloc(oldStart, bytes));
    if (start == nullptr) {
        return nullptr;
    }
    unsigned char* moved = AlignAfterSlot(start, alignment);
    const std::size_t offset = static_cast<std::size_t>(moved - start);
    // realloc keeps the data at its old offset, but the new start may need different padding. At
    // alignment 64, moving from start 0x1010 to 0x2020 changes the offset from 48 to 32.
    if (offset != oldOffset) {
        // Both offsets are below alignment + kStartSlot, so size bytes from either stay inside the block.
        std::memmove(moved, start + oldOffset, size);
    }
    // Must follow the move: when the offset grows, the new slot lies over the old data and would
    // overwrite it. It is needed even with equal offsets, since the start may have changed.
    StoreStart(moved, start);
    return moved;
}

void AlignedFree(void* address) {
    if (address != nullptr) {
        std::free(LoadStart(address));
    }
}

void* AlignedMallocEx(std::size_t size, std::size_t alignment, const char*, int, unsigned) {
    return AlignedMalloc(size, alignment);
}

void* AlignedReallocEx(void* address, std::size_t size, std::size_t alignment, const char*, int, unsigned) {
    return AlignedRealloc(address, size, alignment);
}

void AlignedFreeEx(void* address, const char*, int, unsigned) {
    AlignedFree(address);
}

std::size_t GetPageSize() {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

namespace {

// Address space left under the process's limit, or the largest value when there is no limit.
unsigned long long AvailableAddressSpace() {
    constexpr unsigned long long kUnlimited = std::numeric_limits<unsigned long long>::max();
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        // A failed query is treated as no limit.
        return kUnlimited;
    }
    unsigned long long usedPages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%llu", &usedPages) != 1) {
            // With no readable count, the whole limit is taken as available.
            usedPages = 0;
        }
        std::fclose(statm);
    }
    const unsigned long long used = usedPages * GetPageSize();
    const unsigned long long total = limit.rlim_cur;
    // The test keeps the unsigned subtraction from wrapping.
    return total > used ? total - used : 0;
}

} // namespace

// Returns the smaller of free memory plus swap and the remaining address space, in bytes. If
// sysinfo fails the result is 0.
std::uint32_t GetUsableMemory() {
    struct sysinfo info {};
    unsigned long long physicalAndSwap = 0;
    if (sysinfo(&info) == 0) {
        const unsigned long long unit = info.mem_unit == 0 ? 1 : info.mem_unit;
        physicalAndSwap = (static_cast<unsigned long long>(info.freeram) + info.freeswap) * unit;
    }
    unsigned long long usable = AvailableAddressSpace();
    if (physicalAndSwap < usable) {
        usable = physicalAndSwap;
    }
    constexpr unsigned long long kCap = std::numeric_limits<std::uint32_t>::max();
    // Larger amounts are capped instead of truncated: 8 GiB is reported as 4294967295, where a
    // bare cast would give 0.
    return static_cast<std::uint32_t>(usable < kCap ? usable : kCap);
}

}  // namespace zyn
