// NChunkList: an append-only list of plain items in blocks that double in size (16, 16, 32, 64, ...). Items
// never move, so growing copies nothing and touches no memory twice, and a small list costs a small block:
// the side-format readers gather vertices and faces in them before the scene is built. Large blocks ask for
// huge pages (NZynReadBuffer), so that they fault in two megabytes at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "fileformat/readbuffer.h"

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
        for (int k = 0; k < BlockSlots; ++k) {
            buffers[k].Release();
            blocks[k] = nullptr;
        }
        count = 0;
    }

    T& operator[](std::size_t i) { return Slot(i); }
    const T& operator[](std::size_t i) const { return const_cast<NChunkList*>(this)->Slot(i); }

private:
    static constexpr std::size_t FirstBlock = 16;
    static constexpr int BlockSlots = 60;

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
        // Raw storage: the pages are touched only as items are written.
        blocks[k] = reinterpret_cast<T*>(buffers[k].Allocate(BlockSize(k) * sizeof(T)));
        return blocks[k] != nullptr;
    }

    T* blocks[BlockSlots] = {};
    NZynReadBuffer buffers[BlockSlots];
    std::size_t count = 0;
};

} // namespace zyn
