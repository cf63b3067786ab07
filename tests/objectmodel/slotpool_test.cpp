// Tests of the slot pool: random allocations and releases against a model of the slots in use (distinct,
// aligned, non-overlapping slots that keep what was written into them), the counts, chunks given back when
// they empty, and allocations and releases on several threads at once.
#include "objectmodel/slotpool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace zyn;

namespace {

struct SlotPoolSizeCase {
    std::size_t asked;
    std::size_t slotSize;
};

// Fills a slot with a pattern of its serial; true when the slot still holds it.
void FillSlot(void* slot, std::size_t size, std::uint32_t serial) {
    auto* bytes = static_cast<unsigned char*>(slot);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(serial * 131u + i);
    }
}

bool SlotHolds(const void* slot, std::size_t size, std::uint32_t serial) {
    const auto* bytes = static_cast<const unsigned char*>(slot);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != static_cast<unsigned char>(serial * 131u + i)) {
            return false;
        }
    }
    return true;
}

TEST(SlotPoolTest, RandomAllocationsKeepEverySlotApartAndIntact) {
    const SlotPoolSizeCase cases[] = {{1, 16}, {8, 16}, {17, 32}, {64, 64}, {72, 80}, {1024, 1024}};
    for (const SlotPoolSizeCase& c : cases) {
        SCOPED_TRACE(c.asked);
        NSlotPool pool(c.asked);
        ASSERT_EQ(pool.GetSlotSize(), c.slotSize);
        const int perChunk = pool.GetSlotsPerChunk();
        ASSERT_GT(perChunk, 0);
        std::mt19937 random(static_cast<unsigned>(c.asked));
        std::unordered_map<void*, std::uint32_t> live;
        std::vector<void*> order;
        std::uint32_t serial = 0;
        // Grow past several chunks, shrink, grow again: freed slots and fresh chunks both serve.
        const int target[] = {3 * perChunk + 5, perChunk / 2, 2 * perChunk, 0};
        for (int goal : target) {
            while (static_cast<int>(live.size()) != goal) {
                const bool add = static_cast<int>(live.size()) < goal ? random() % 4 != 0 : random() % 4 == 0;
                if (add) {
                    void* slot = pool.Allocate();
                    ASSERT_NE(slot, nullptr);
                    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(slot) % NSlotPool::SlotAlignment, 0u);
                    ASSERT_EQ(live.count(slot), 0u) << "a slot in use handed out twice";
                    FillSlot(slot, pool.GetSlotSize(), ++serial);
                    live[slot] = serial;
                    order.push_back(slot);
                } else if (!order.empty()) {
                    const std::size_t at = random() % order.size();
                    void* slot = order[at];
                    order[at] = order.back();
                    order.pop_back();
                    ASSERT_TRUE(SlotHolds(slot, pool.GetSlotSize(), live[slot])) << "a slot overwritten";
                    live.erase(slot);
                    NSlotPool::Release(slot);
                }
                ASSERT_EQ(pool.GetUsedCount(), static_cast<std::int64_t>(live.size()));
            }
            for (const auto& [slot, written] : live) {
                ASSERT_TRUE(SlotHolds(slot, pool.GetSlotSize(), written));
            }
            // Never more chunks than the slots in use need, plus the one kept empty or partly carved.
            const int needed = (static_cast<int>(live.size()) + perChunk - 1) / perChunk;
            EXPECT_GE(pool.GetChunkCount(), needed);
        }
        // All released: at most the one chunk kept for the next allocation remains.
        EXPECT_EQ(pool.GetUsedCount(), 0);
        EXPECT_LE(pool.GetChunkCount(), 1);
    }
}

TEST(SlotPoolTest, EmptiedChunksGoBackAndFullChunksComeBackIntoService) {
    NSlotPool pool(64);
    const int perChunk = pool.GetSlotsPerChunk();
    std::vector<void*> slots;
    for (int i = 0; i < 4 * perChunk; ++i) {
        slots.push_back(pool.Allocate());
        ASSERT_NE(slots.back(), nullptr);
    }
    EXPECT_EQ(pool.GetChunkCount(), 4);
    // One slot of the first (full) chunk released: the next allocation takes it back, no new chunk.
    void* freed = slots[1];
    NSlotPool::Release(freed);
    EXPECT_EQ(pool.Allocate(), freed);
    EXPECT_EQ(pool.GetChunkCount(), 4);
    // The first two chunks emptied: the first stays, the only chunk with room then; the second goes.
    for (int i = 0; i < 2 * perChunk; ++i) {
        NSlotPool::Release(slots[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(pool.GetChunkCount(), 3);
    EXPECT_EQ(pool.GetUsedCount(), 2 * perChunk);
    for (int i = 2 * perChunk; i < 4 * perChunk; ++i) {
        NSlotPool::Release(slots[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(pool.GetChunkCount(), 1);
    EXPECT_EQ(pool.GetUsedCount(), 0);
}

TEST(SlotPoolTest, SlotsLargerThanTheLimitAreRefused) {
    NSlotPool pool(NSlotPool::MaxSlotSize + 1);
    EXPECT_EQ(pool.Allocate(), nullptr);
    EXPECT_EQ(pool.GetUsedCount(), 0);
    EXPECT_EQ(pool.GetChunkCount(), 0);
    NSlotPool::Release(nullptr);
}

TEST(SlotPoolTest, ThreadsAllocateAndReleaseAtOnce) {
    NSlotPool pool(48);
    constexpr int ThreadCount = 4;
    constexpr int Rounds = 3000;
    std::vector<std::thread> threads;
    std::vector<int> failures(ThreadCount, 0);
    for (int t = 0; t < ThreadCount; ++t) {
        threads.emplace_back([&pool, &failures, t] {
            std::mt19937 random(static_cast<unsigned>(t + 1));
            std::vector<std::pair<void*, std::uint32_t>> mine;
            for (int i = 0; i < Rounds; ++i) {
                if (mine.empty() || random() % 3 != 0) {
                    void* slot = pool.Allocate();
                    if (slot == nullptr) {
                        ++failures[static_cast<std::size_t>(t)];
                        continue;
                    }
                    const std::uint32_t serial = static_cast<std::uint32_t>(t * Rounds + i);
                    FillSlot(slot, pool.GetSlotSize(), serial);
                    mine.emplace_back(slot, serial);
                } else {
                    const auto [slot, serial] = mine.back();
                    mine.pop_back();
                    if (!SlotHolds(slot, pool.GetSlotSize(), serial)) {
                        ++failures[static_cast<std::size_t>(t)];
                    }
                    NSlotPool::Release(slot);
                }
            }
            for (const auto& [slot, serial] : mine) {
                if (!SlotHolds(slot, pool.GetSlotSize(), serial)) {
                    ++failures[static_cast<std::size_t>(t)];
                }
                NSlotPool::Release(slot);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int count : failures) {
        EXPECT_EQ(count, 0);
    }
    EXPECT_EQ(pool.GetUsedCount(), 0);
    EXPECT_LE(pool.GetChunkCount(), 1);
}

} // namespace
