// NChunkList: an append-only list of plain items in blocks that double in size (16, 16, 32, 64, ...). Items
// never move, so growing copies nothing and touches no memory twice, and a small list costs a small block:
// the side-format readers gather vertices and faces in them before the scene is built. Blocks of 2 MiB and
// more are mapped on their own, aligned to 2 MiB and asked for huge pages, so that they fault in two
// megabytes at a time and go back to the system when freed (never carved from the heap, whose other
// allocations would share their huge pages).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include <sys/mman.h>

namespace zyn {

template <class T> class NChunkList {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "NChunkList holds plain items");

public:
    NChunkList() = default;
    NChunkList(const NChunkList&) = delete;
    NChunkList& operator=(const NChunkList&) = delete;
    ~NChunkList() { clear(); }

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }

    // False, nothing added, when memory is refused or the list is full.
    bool push_back(const T& item) {
        const std::size_t k = BlockOf(count);
        if (blocks[k] == nullptr && !AddBlock(k)) {
            return false;
        }
        Slot(count) = item;
        ++count;
        return true;
    }
    // Appends n items; false, nothing added, when memory is refused.
    bool append(const T* items, std::size_t n) {
        const std::size_t start = count;
        for (std::size_t i = 0; i < n;) {
            const std::size_t k = BlockOf(count);
            if (blocks[k] == nullptr && !AddBlock(k)) {
                count = start;
                return false;
            }
            const std::size_t room = BlockStart(k) + BlockSize(k) - count;
            const std::size_t take = n - i < room ? n - i : room;
            std::memcpy(static_cast<void*>(blocks[k] + (count - BlockStart(k))), items + i, take * sizeof(T));
            count += take;
            i += take;
        }
        return true;
    }
    // Drops the items from n on; the blocks stay for the items that follow.
    void truncate(std::size_t n) {
        if (n < count) {
            count = n;
        }
    }
    // The items and the blocks freed.
    void clear() {
        for (std::size_t k = 0; k < BlockSlots; ++k) {
            if (blocks[k] != nullptr) {
                FreeBlock(blocks[k], BlockSize(k) * sizeof(T));
                blocks[k] = nullptr;
            }
        }
        count = 0;
    }

    T& operator[](std::size_t i) { return Slot(i); }
    const T& operator[](std::size_t i) const { return const_cast<NChunkList*>(this)->Slot(i); }

private:
    static constexpr std::size_t FirstBlock = 16;
    static constexpr std::size_t BlockSlots = 60;
    static constexpr std::size_t HugePage = std::size_t(2) << 20;

    static std::size_t Mapped(std::size_t bytes) { return (bytes + HugePage - 1) & ~(HugePage - 1); }
    // Raw storage: the pages are touched only as items are written.
    static void* AllocateBlock(std::size_t bytes) {
        if (bytes < HugePage) {
            return std::malloc(bytes);
        }
        // Mapped with a huge page to spare, then trimmed to a 2 MiB boundary at both ends.
        const std::size_t size = Mapped(bytes);
        void* area =
            ::mmap(nullptr, size + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED) {
            return nullptr;
        }
        const auto start = reinterpret_cast<std::uintptr_t>(area);
        const std::uintptr_t aligned = (start + HugePage - 1) & ~(HugePage - 1);
        if (aligned > start) {
            ::munmap(area, aligned - start);
        }
        if (start + HugePage > aligned) {
            ::munmap(reinterpret_cast<void*>(aligned + size), start + HugePage - aligned);
        }
        // Only a hint: without huge pages the block works the same, it just faults in more slowly.
        ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
        return reinterpret_cast<void*>(aligned);
    }
    static void FreeBlock(void* block, std::size_t bytes) {
        if (bytes < HugePage) {
            std::free(block);
        } else {
            ::munmap(block, Mapped(bytes));
        }
    }

    // Block 0 holds items [0, 16), block k > 0 holds [16 * 2^(k-1), 16 * 2^k).
    static std::size_t BlockOf(std::size_t i) {
        return static_cast<std::size_t>(std::bit_width(i / FirstBlock));
    }
    static std::size_t BlockStart(std::size_t k) { return k == 0 ? 0 : FirstBlock << (k - 1); }
    static std::size_t BlockSize(std::size_t k) { return k == 0 ? FirstBlock : FirstBlock << (k - 1); }

    T& Slot(std::size_t i) {
        const std::size_t k = BlockOf(i);
        return blocks[k][i - BlockStart(k)];
    }
    bool AddBlock(std::size_t k) {
        if (k >= BlockSlots || BlockSize(k) > SIZE_MAX / sizeof(T) / 2) {
            return false;
        }
        blocks[k] = static_cast<T*>(AllocateBlock(BlockSize(k) * sizeof(T)));
        return blocks[k] != nullptr;
    }

    T* blocks[BlockSlots] = {};
    std::size_t count = 0;
};

} // namespace zyn
