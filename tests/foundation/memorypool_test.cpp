// Tests of the memory layer: aligned blocks, the lock-free block pool, the size-class pools and their
// registry.
#include "foundation/memoryaligned.h"
#include "foundation/memoryallocator.h"
#include "foundation/memoryfixedpool.h"
#include "foundation/memorypool.h"

#include "common/sanitizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zyn;


namespace {

// Exercises four layers, from raw aligned blocks up to the process-wide pool registry, through
// their public calls and counters. Most block tests write a byte pattern with Fill and read it
// back with HoldsFill, so lost or overlapping data shows as a mismatch. The size-class tests pass
// a CountingAllocator into each pool call, which tells a block served from the pool's cache from
// one fetched anew. The threaded tests count failures in atomics and judge them after the threads
// have joined. The registry is state shared by the whole process, so its fixture shuts it down
// after each test.
constexpr std::size_t kMaxSize = std::numeric_limits<std::size_t>::max();

// The alignment must not be 0, since it is the divisor here; callers that test an alignment of 0
// pass 1 instead.
bool IsAligned(const void* address, std::size_t alignment) {
    return reinterpret_cast<std::uintptr_t>(address) % alignment == 0;
}

// Byte i becomes seed + i modulo 256, so with seed 3 the bytes run 3, 4, 5 and byte 253 wraps to
// 0. Neighbouring bytes differ, so a copy shifted by a few bytes is noticed, which a constant fill
// would miss.
void Fill(void* block, std::size_t size, unsigned char seed) {
    auto* bytes = static_cast<unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(seed + i);
    }
}

// Size and seed must match the earlier Fill, though a smaller size checks just a prefix, as the
// reallocation tests do. A size of 0 holds trivially.
bool HoldsFill(const void* block, std::size_t size, unsigned char seed) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != static_cast<unsigned char>(seed + i)) {
            return false;
        }
    }
    return true;
}

// Bytes the process holds on the heap, where the sanitizer runtime can tell; -1 elsewhere.
long long HeapBytes() {
#ifdef ZYN_TEST_ASAN
    // This counts the whole process, not one pool, so a comparison is meaningful only when
    // everything else allocated in between has been freed too.
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    return -1;
#endif
}

// A malloc-based allocator that counts its calls and can be told to refuse.
class CountingAllocator : public NAllocator {
public:
    // The count rises even when the call is refused, so a test can tell "the allocator was asked
    // and said no" from "the pool never asked".
    void* Allocate(std::size_t size) override {
        ++allocations;
        return refuse ? nullptr : std::malloc(size);
    }
    // Neither counted nor seen in the totals: the counters cover Allocate and Free only.
    void* Reallocate(void* block, std::size_t size) override {
        return refuse ? nullptr : std::realloc(block, size);
    }
    void Free(void* block) override {
        ++frees;
        std::free(block);
    }

    // Can be switched in the middle of a test; Free ignores it, so blocks can still be returned
    // while allocation fails.
    bool refuse = false;
    // A plain int, like the count of frees, so one CountingAllocator must not be shared between
    // threads; the threaded tests use NDefaultAllocator instead.
    int allocations = 0;
    int frees = 0;
};

} // namespace

// --- Aligned blocks ---

TEST(AlignedMemoryTest, BlocksMeetTheirAlignmentAndHoldTheirSize) {
    // An alignment of 0 is accepted and promises nothing, hence the 1 in the check below. A size
    // of 0 must still give a non-null block that can be freed.
    for (std::size_t alignment : {0u, 1u, 2u, 8u, 16u, 64u, 4096u}) {
        for (std::size_t size : {0u, 1u, 7u, 100u, 5000u}) {
            void* block = AlignedMalloc(size, alignment);
            ASSERT_NE(block, nullptr) << alignment << " " << size;
            EXPECT_TRUE(IsAligned(block, alignment == 0 ? 1 : alignment)) << alignment << " " << size;
            Fill(block, size, 3);
            EXPECT_TRUE(HoldsFill(block, size, 3));
            AlignedFree(block);
        }
    }
}

// 48 is a multiple of 16 but no power of two, so a check for divisibility alone would let it
// through. The two huge sizes leave too little room below the top of size_t for anything added to
// them, and must yield null rather than a small block from a wrapped sum.
TEST(AlignedMemoryTest, RefusesAlignmentsThatAreNoPowerOfTwoAndSizesThatOverflow) {
    EXPECT_EQ(AlignedMalloc(16, 3), nullptr);
    EXPECT_EQ(AlignedMalloc(16, 48), nullptr);
    EXPECT_EQ(AlignedMalloc(kMaxSize, 16), nullptr);
    EXPECT_EQ(AlignedMalloc(kMaxSize - 8, 1), nullptr);
}

TEST(AlignedMemoryTest, ReallocKeepsDataAndAlignmentWhileGrowingAndShrinking) {
    for (std::size_t alignment : {1u, 16u, 32u, 256u}) {
        void* block = AlignedMalloc(40, alignment);
        ASSERT_NE(block, nullptr);
        Fill(block, 40, 9);
        // The number of leading bytes that must have survived so far. It can only fall: over the
        // sizes below it goes 40, 40, 40, 24, 3, 3, so the last growth to 70000 vouches for 3
        // bytes, the rest having been cut off earlier.
        std::size_t kept = 40;
        for (std::size_t size : {41u, 1000u, 100000u, 24u, 3u, 70000u}) {
            block = AlignedRealloc(block, size, alignment);
            ASSERT_NE(block, nullptr) << alignment << " " << size;
            EXPECT_TRUE(IsAligned(block, alignment));
            kept = std::min(kept, size);
            EXPECT_TRUE(HoldsFill(block, kept, 9)) << alignment << " " << size;
            Fill(block, kept, 9);
        }
        AlignedFree(block);
    }
}

// With size 0 a null result means "freed", not "failed", so the block must not be freed again
// afterwards. Null with size 0 does nothing and gives null as well.
TEST(AlignedMemoryTest, ReallocOfSizeZeroFreesAndOfNullAllocates) {
    void* block = AlignedRealloc(nullptr, 32, 16);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(IsAligned(block, 16));
    EXPECT_EQ(AlignedRealloc(block, 0, 16), nullptr);
    EXPECT_EQ(AlignedRealloc(nullptr, 0, 16), nullptr);
}

// A null result for a non-zero size leaves the caller owning the old block, with its contents
// intact, so it still has to be freed. Overwriting the only pointer with the result would leak it.
TEST(AlignedMemoryTest, RefusedReallocKeepsTheOldBlock) {
    void* block = AlignedMalloc(64, 32);
    ASSERT_NE(block, nullptr);
    Fill(block, 64, 1);
    EXPECT_EQ(AlignedRealloc(block, kMaxSize - 16, 32), nullptr);
    EXPECT_TRUE(HoldsFill(block, 64, 1));
    AlignedFree(block);
    AlignedFree(nullptr);
}

// The trailing arguments are given once with values and once as null and zeros; alignment and
// contents must come out the same either way.
TEST(AlignedMemoryTest, ExtendedFormsIgnoreTheirBookkeepingArguments) {
    void* block = AlignedMallocEx(10, 64, "file.cpp", 12, 7);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(IsAligned(block, 64));
    Fill(block, 10, 5);
    block = AlignedReallocEx(block, 200, 64, nullptr, 0, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(IsAligned(block, 64));
    EXPECT_TRUE(HoldsFill(block, 10, 5));
    AlignedFreeEx(block, nullptr, 0, 0);
}

TEST(AlignedMemoryTest, PageSizeAndUsableMemoryComeFromTheSystem) {
    const std::size_t pageSize = GetPageSize();
    EXPECT_EQ(pageSize, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
    // A power of two shares no bit with its predecessor: 4096 & 4095 is 0, while 4097 & 4096 is
    // not.
    EXPECT_EQ(pageSize & (pageSize - 1), 0u);
    EXPECT_GT(GetUsableMemory(), 0u);
}

// --- Lock-free block pool ---

TEST(NFixedBlockPoolTest, InitFillsThePoolAndAllocateEmptiesIt) {
    // The arguments are block size, initial block count, alignment and the grow flag. An alignment
    // of 0 selects a default, which the loop below expects to give at least 16 bytes.
    NFixedBlockPool pool(32, 4, 0, false);
    EXPECT_EQ(pool.GetFreeCount(), 4);
    EXPECT_EQ(pool.GetBlockSize(), 32u);
    std::set<void*> taken;
    for (int i = 0; i < 4; ++i) {
        void* block = pool.Allocate();
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(IsAligned(block, 16));
        Fill(block, 32, static_cast<unsigned char>(i));
        // The set folds equal addresses together, so a size of 4 proves that no block was handed
        // out twice.
        taken.insert(block);
    }
    EXPECT_EQ(taken.size(), 4u);
    EXPECT_EQ(pool.GetFreeCount(), 0);
    EXPECT_EQ(pool.Allocate(), nullptr);

    // With one block returned the free list holds nothing else, so the next Allocate has to give
    // this very address. That leaves all four out again, and the loop below releases each once.
    void* returned = *taken.begin();
    pool.Release(returned);
    EXPECT_EQ(pool.GetFreeCount(), 1);
    EXPECT_EQ(pool.Allocate(), returned);
    for (void* block : taken) {
        pool.Release(block);
    }
    EXPECT_EQ(pool.GetFreeCount(), 4);
}

// Starting with 0 blocks makes the first Allocate hit the empty list at once. A grown block joins
// the free list on release and is then reused like an initial one.
TEST(NFixedBlockPoolTest, AnEmptyPoolGrowsOnlyWithTheGrowFlag) {
    struct Case {
        bool grow;
        bool expectBlock;
    };
    for (const Case& c : {Case{false, false}, Case{true, true}}) {
        NFixedBlockPool pool(24, 0, 0, c.grow);
        void* block = pool.Allocate();
        EXPECT_EQ(block != nullptr, c.expectBlock) << c.grow;
        if (block != nullptr) {
            Fill(block, 24, 1);
            pool.Release(block);
            EXPECT_EQ(pool.GetFreeCount(), 1);
            EXPECT_EQ(pool.Allocate(), block);
            pool.Release(block);
        }
    }
}

TEST(NFixedBlockPoolTest, AlignedBlocksMeetTheAlignment) {
    for (std::size_t alignment : {8u, 64u, 4096u}) {
        NFixedBlockPool pool(48, 3, alignment, true);
        EXPECT_EQ(pool.GetAlignment(), alignment);
        std::vector<void*> blocks;
        // Five blocks from a pool of three: the last two come from growth and must be aligned like
        // the first three. All five stay on the free list afterwards, so growth is not undone by
        // Release.
        for (int i = 0; i < 5; ++i) {
            void* block = pool.Allocate();
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(IsAligned(block, alignment)) << alignment;
            Fill(block, 48, 2);
            blocks.push_back(block);
        }
        for (void* block : blocks) {
            pool.Release(block);
        }
        EXPECT_EQ(pool.GetFreeCount(), 5);
    }
}

// 24 is a multiple of 8 but no power of two. A refused Init leaves no blocks behind and does not
// spoil the pool: the next call with 32 succeeds.
TEST(NFixedBlockPoolTest, InitRefusesAnAlignmentThatIsNoPowerOfTwo) {
    NFixedBlockPool pool;
    EXPECT_FALSE(pool.Init(16, 2, 24, false));
    EXPECT_EQ(pool.GetFreeCount(), 0);
    EXPECT_TRUE(pool.Init(16, 2, 32, false));
    EXPECT_EQ(pool.GetFreeCount(), 2);
}

TEST(NFixedBlockPoolTest, ClearFreesTheFreeBlocksAndResetsTheSettingsButTheAlignment) {
    NFixedBlockPool pool(64, 3, 32, true);
    // Stays out across Clear, which can free only the two blocks on the free list. The holder
    // still has to release it.
    void* kept = pool.Allocate();
    ASSERT_NE(kept, nullptr);
    pool.Clear();
    EXPECT_EQ(pool.GetFreeCount(), 0);
    EXPECT_EQ(pool.GetBlockSize(), 0u);
    EXPECT_FALSE(pool.GetGrow());
    EXPECT_EQ(pool.GetAlignment(), 32u);
    // The grow flag went back to false with the other settings, so an empty pool can no longer
    // fetch a block.
    EXPECT_EQ(pool.Allocate(), nullptr);

    // A block handed out before the pool was set to another size is freed on its return, not listed.
    ASSERT_TRUE(pool.Init(128, 1, 32, false));
    pool.Release(kept);
    EXPECT_EQ(pool.GetFreeCount(), 1);
    void* block = pool.Allocate();
    ASSERT_NE(block, nullptr);
    // The listed block was made by Init while the old one was still out, so the two addresses
    // cannot coincide.
    EXPECT_NE(block, kept);
    Fill(block, 128, 4);
    pool.Release(block);
    pool.Release(nullptr);
    EXPECT_EQ(pool.GetFreeCount(), 1);
}

// The five 16-byte blocks must be gone, not merely joined by the new ones: the count is 2 rather
// than 7, and a third Allocate fails. Filling 40 bytes would overrun a leftover 16-byte block.
TEST(NFixedBlockPoolTest, InitOfAPoolThatHoldsBlocksReplacesThem) {
    NFixedBlockPool pool(16, 5, 0, false);
    ASSERT_TRUE(pool.Init(40, 2, 0, false));
    EXPECT_EQ(pool.GetFreeCount(), 2);
    EXPECT_EQ(pool.GetBlockSize(), 40u);
    void* first = pool.Allocate();
    void* second = pool.Allocate();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    Fill(first, 40, 1);
    Fill(second, 40, 1);
    EXPECT_EQ(pool.Allocate(), nullptr);
    pool.Release(first);
    pool.Release(second);
}

// Four threads take and give back blocks as fast as they can; each taker marks the block it holds and checks
// that nobody else marked it meanwhile. A mark is a fixed upper half and the taker's number (0 while free),
// so that a block fresh from the heap, whose bytes are arbitrary, is told from one in use.
TEST(NFixedBlockPoolTest, HandsEachBlockToOneTakerAtATimeUnderFourThreads) {
    constexpr std::uint64_t kMarked = std::uint64_t{0x5A594E42} << 32;
    struct Case {
        int initialBlocks;
        bool grow;
    };
    // Six fixed blocks are enough for four threads that hold one each. The growing case starts
    // empty, so the threads race to create blocks as well as to reuse them.
    for (const Case& c : {Case{6, false}, Case{0, true}}) {
        NFixedBlockPool pool(64, c.initialBlocks, 0, c.grow);
        constexpr int kThreads = 4;
        constexpr int kRounds = 20000;
        std::atomic<int> clashes{0};
        std::atomic<int> taken{0};
        std::vector<std::thread> threads;
        // Numbering starts at 1 because 0 in the lower half means that the block is free.
        for (int t = 1; t <= kThreads; ++t) {
            threads.emplace_back([&pool, &clashes, &taken, t] {
                const std::uint64_t mine = kMarked | static_cast<std::uint64_t>(t);
                for (int round = 0; round < kRounds; ++round) {
                    void* block = pool.Allocate();
                    if (block == nullptr) {
                        std::this_thread::yield();
                        continue;
                    }
                    // The mark lives in the block's first 8 bytes. Access through atomic_ref keeps
                    // it free of a data race even if two threads wrongly hold the same block, so
                    // the test reports a clash instead of running into undefined behaviour.
                    std::atomic_ref<std::uint64_t> owner(*static_cast<std::uint64_t*>(block));
                    std::uint64_t seen = owner.load();
                    // The upper half says that a test thread has written here, and a non-zero
                    // lower half that its taker has not let go. With taker 2 still holding the
                    // block, seen is kMarked | 2, which counts as a clash.
                    if ((seen & ~std::uint64_t{0xFFFFFFFF}) == kMarked && seen != kMarked) {
                        clashes.fetch_add(1);
                    }
                    // Fails if the bytes changed since the load above, which means that a second
                    // taker arrived in between.
                    if (!owner.compare_exchange_strong(seen, mine)) {
                        clashes.fetch_add(1);
                    }
                    // Rereading the mark widens the window in which a second holder would be
                    // caught overwriting it.
                    for (int spin = 0; spin < 8; ++spin) {
                        if (owner.load() != mine) {
                            clashes.fetch_add(1);
                        }
                    }
                    // Must come before Release: afterwards the block may already belong to another
                    // thread, and this store would wipe out its mark.
                    owner.store(kMarked);
                    taken.fetch_add(1);
                    pool.Release(block);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(clashes.load(), 0) << c.grow;
        EXPECT_GT(taken.load(), 0);
        std::set<void*> distinct;
        // Read once before draining, since each Allocate below lowers the count. If the list held
        // a block twice, the set would end up smaller than this number.
        const int free = pool.GetFreeCount();
        for (int i = 0; i < free; ++i) {
            void* block = pool.Allocate();
            ASSERT_NE(block, nullptr);
            distinct.insert(block);
        }
        EXPECT_EQ(static_cast<int>(distinct.size()), free);
        if (c.grow) {
            // A thread holds at most one block at a time, so four blocks can serve all the threads
            // and growth must stop there.
            EXPECT_LE(free, kThreads);
        } else {
            EXPECT_EQ(free, c.initialBlocks);
            EXPECT_EQ(pool.Allocate(), nullptr);
        }
        // Puts the drained blocks back, so that none is still out when the pool is destroyed.
        for (void* block : distinct) {
            pool.Release(block);
        }
    }
}

// --- Size-class pools ---

class NMemoryPoolTest : public ::testing::Test {
protected:
    // Belongs to the fixture, so it outlives the pools that the test bodies create as locals.
    // GoogleTest builds a new fixture for each test, so the counters start at 0.
    CountingAllocator allocator;
};

// The expected size is the request plus an 8-byte header plus the alignment less 1, rounded up to
// the granule. For {4, 6, 100} that is 100 + 8 + 63 = 171, rounded up to a multiple of 16, giving
// 176. For {2, 0, 5} it is 13, rounded up to 16. A shift of 0 rounds nothing, so 3 gives 11.
TEST_F(NMemoryPoolTest, BlockSizesCoverTheRequestTheHeaderAndTheAlignment) {
    struct Case {
        int granuleShift;
        int alignmentExponent;
        std::size_t request;
        std::uint32_t blockSize;
    };
    const Case cases[] = {
        {2, 0, 0, 8},  {2, 0, 1, 12}, {2, 0, 4, 12},    {2, 0, 5, 16}, {2, 0, 13, 24},
        {3, 0, 1, 16}, {2, 4, 1, 24}, {4, 6, 100, 176}, {0, 0, 3, 11},
    };
    for (const Case& c : cases) {
        NMemoryPool pool(131072, c.granuleShift, c.alignmentExponent, 0);
        void* block = pool.Allocate(allocator, c.request);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(NMemoryPool::BlockSizeOf(block), c.blockSize)
            << c.granuleShift << " " << c.alignmentExponent << " " << c.request;
        EXPECT_TRUE(IsAligned(block, std::size_t{1} << c.alignmentExponent));
        Fill(block, c.request, 7);
        pool.Free(allocator, block);
    }
}

TEST_F(NMemoryPoolTest, AFreedBlockComesBackForTheSameClassWithoutTheAllocator) {
    NMemoryPool pool(131072, 2, 0, 0);
    void* first = pool.Allocate(allocator, 1);
    ASSERT_NE(first, nullptr);
    pool.Free(allocator, first);
    EXPECT_EQ(pool.GetCachedBlocks(), 1u);
    // The allocator is handed to Free but not used: the block is cached instead.
    EXPECT_EQ(allocator.frees, 0);

    // Requests 1 to 4 share the 12-byte class; 5 does not.
    EXPECT_EQ(pool.Allocate(allocator, 4), first);
    EXPECT_EQ(allocator.allocations, 1);
    void* other = pool.Allocate(allocator, 5);
    EXPECT_NE(other, first);
    EXPECT_EQ(allocator.allocations, 2);
    // Both totals cover blocks that are out as well as cached ones, so reusing the first block
    // added nothing.
    EXPECT_EQ(pool.GetBytesObtained(), 12u + 16u);
    EXPECT_EQ(pool.GetBlocksObtained(), 2u);
    pool.Free(allocator, first);
    pool.Free(allocator, other);
    pool.Free(allocator, nullptr);
    EXPECT_EQ(pool.GetCachedBlocks(), 2u);
}

// Blocks are cached only when strictly smaller than the maximum. Request 131060 makes 131068 bytes
// and is kept, while 131064 makes 131072 and goes back, which also takes it out of the obtained
// totals.
TEST_F(NMemoryPoolTest, BlocksOfTheMaximumSizeOrMoreGoStraightBack) {
    NMemoryPool pool(131072, 2, 0, 0);
    // 131064 + 8 is exactly the maximum block size.
    for (std::size_t request : {131064u, 200000u}) {
        void* block = pool.Allocate(allocator, request);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(pool.GetBlocksObtained(), 1u);
        pool.Free(allocator, block);
        EXPECT_EQ(pool.GetCachedBlocks(), 0u);
        EXPECT_EQ(pool.GetBytesObtained(), 0u);
        EXPECT_EQ(pool.GetBlocksObtained(), 0u);
    }
    EXPECT_EQ(allocator.frees, 2);
    // One granule less is cached.
    void* block = pool.Allocate(allocator, 131060);
    pool.Free(allocator, block);
    EXPECT_EQ(pool.GetCachedBlocks(), 1u);
}

TEST_F(NMemoryPoolTest, ABlockFreedAboveTheCacheLimitGoesBackToTheAllocator) {
    NMemoryPool pool(131072, 2, 0, 2097152);
    std::vector<void*> blocks;
    // Each block takes 100008 bytes. Twenty make 2000160, still within the limit, so the loop ends
    // after the twenty-first with 2100168.
    while (pool.GetBytesObtained() <= 2097152) {
        void* block = pool.Allocate(allocator, 100000);
        ASSERT_NE(block, nullptr);
        blocks.push_back(block);
    }
    const std::size_t before = pool.GetBytesObtained();
    pool.Free(allocator, blocks.back());
    blocks.pop_back();
    EXPECT_EQ(allocator.frees, 1);
    EXPECT_EQ(pool.GetCachedBlocks(), 0u);
    // The freed block cannot be asked for its size any more. Its neighbour came from the same
    // request and so has the same size.
    EXPECT_EQ(pool.GetBytesObtained(), before - NMemoryPool::BlockSizeOf(blocks.back()));
    // Now at or under the limit, freed blocks are cached again.
    pool.Free(allocator, blocks.back());
    blocks.pop_back();
    EXPECT_EQ(pool.GetCachedBlocks(), 1u);
    for (void* block : blocks) {
        pool.Free(allocator, block);
    }
}

TEST_F(NMemoryPoolTest, ReallocateMovesTheDataAndFreesTheOldBlock) {
    NMemoryPool pool(131072, 2, 3, 0);
    void* block = pool.Reallocate(allocator, nullptr, 20);
    ASSERT_NE(block, nullptr);
    Fill(block, 20, 11);
    void* larger = pool.Reallocate(allocator, block, 300);
    ASSERT_NE(larger, nullptr);
    EXPECT_TRUE(IsAligned(larger, 8));
    EXPECT_TRUE(HoldsFill(larger, 20, 11));
    // The old block went to the cache once its data had been copied. Growing here is a move to
    // another size class, so pointers to the old block are no longer valid.
    EXPECT_EQ(pool.GetCachedBlocks(), 1u);
    Fill(larger, 300, 12);
    void* smaller = pool.Reallocate(allocator, larger, 10);
    ASSERT_NE(smaller, nullptr);
    // Shrinking copies just the 10 bytes that were asked for, not the old 300.
    EXPECT_TRUE(HoldsFill(smaller, 10, 12));
    pool.Free(allocator, smaller);
}

TEST_F(NMemoryPoolTest, ARefusedAllocationIsReportedAndKeepsTheOldBlock) {
    NMemoryPool pool(131072, 2, 0, 0);
    void* block = pool.Allocate(allocator, 40);
    ASSERT_NE(block, nullptr);
    Fill(block, 40, 3);
    allocator.refuse = true;
    EXPECT_EQ(pool.Allocate(allocator, 100), nullptr);
    EXPECT_EQ(pool.Reallocate(allocator, block, 100), nullptr);
    EXPECT_TRUE(HoldsFill(block, 40, 3));
    EXPECT_EQ(pool.GetBlocksObtained(), 1u);
    // Sizes that do not fit the block's 32-bit size field are refused before the allocator is asked.
    const int asked = allocator.allocations;
    allocator.refuse = false;
    EXPECT_EQ(pool.Allocate(allocator, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(pool.Allocate(allocator, kMaxSize), nullptr);
    EXPECT_EQ(allocator.allocations, asked);
    // A cached block is still handed out while the allocator refuses.
    pool.Free(allocator, block);
    allocator.refuse = true;
    EXPECT_EQ(pool.Allocate(allocator, 40), block);
    allocator.refuse = false;
    pool.Free(allocator, block);
}

// A flush cannot reach blocks held by callers, so they stay in the totals: request 30 makes 38
// bytes, rounded up to 40, and that one block remains. It can still be freed normally afterwards.
TEST_F(NMemoryPoolTest, FlushFreesTheCachedBlocksAndCountsOnlyTheBlocksStillOut) {
    NMemoryPool pool(131072, 2, 0, 0);
    void* cached = pool.Allocate(allocator, 100);
    void* out = pool.Allocate(allocator, 30);
    ASSERT_NE(cached, nullptr);
    ASSERT_NE(out, nullptr);
    pool.Free(allocator, cached);
    pool.Flush();
    EXPECT_EQ(pool.GetCachedBlocks(), 0u);
    EXPECT_EQ(pool.GetBlocksObtained(), 1u);
    EXPECT_EQ(pool.GetBytesObtained(), NMemoryPool::BlockSizeOf(out));
    // The flushed class is asked of the allocator again.
    const int asked = allocator.allocations;
    void* again = pool.Allocate(allocator, 100);
    EXPECT_EQ(allocator.allocations, asked + 1);
    pool.Free(allocator, again);
    pool.Free(allocator, out);
}

// The constructor cannot report a bad shift, so such a pool still serves blocks but passes each
// one back on Free. CreateMemoryPool, in contrast, returns null for such settings.
TEST_F(NMemoryPoolTest, SettingsOutOfRangeMakeAPoolThatCachesNothing) {
    NMemoryPool pool(131072, 40, 0, 0);
    void* block = pool.Allocate(allocator, 10);
    ASSERT_NE(block, nullptr);
    pool.Free(allocator, block);
    EXPECT_EQ(pool.GetCachedBlocks(), 0u);
    EXPECT_EQ(allocator.frees, 1);
    // A maximum that is no multiple of the granule caches only the classes below it.
    NMemoryPool uneven(10, 2, 0, 0);
    // 1 + 8 rounds up to 12, which is over the maximum of 10; the only class below it has 8 bytes.
    void* small = uneven.Allocate(allocator, 1);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(NMemoryPool::BlockSizeOf(small), 12u);
    uneven.Free(allocator, small);
    EXPECT_EQ(uneven.GetCachedBlocks(), 0u);
}

TEST_F(NMemoryPoolTest, ThreadsShareAPoolSafely) {
    NMemoryPool pool(4096, 2, 3, 0);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&pool, &failures, t] {
            // Each thread brings its own allocator, so the pool is the only object under
            // contention.
            NDefaultAllocator heap;
            std::vector<void*> held;
            for (int round = 0; round < 3000; ++round) {
                const std::size_t size = static_cast<std::size_t>((round * 7 + t) % 200);
                void* block = pool.Allocate(heap, size);
                if (block == nullptr) {
                    failures.fetch_add(1);
                    continue;
                }
                Fill(block, size, static_cast<unsigned char>(t));
                held.push_back(block);
                // Keeps a sliding window of 16 blocks and frees the oldest, so frees and
                // allocations of different size classes interleave across the threads.
                if (held.size() > 16) {
                    pool.Free(heap, held.front());
                    held.erase(held.begin());
                }
            }
            for (void* block : held) {
                pool.Free(heap, block);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // All blocks are back, and the largest is 199 + 8 + 7 = 214, rounded up to 216, well below
    // 4096. None was too big to cache, so the two counts must agree.
    EXPECT_EQ(pool.GetCachedBlocks(), pool.GetBlocksObtained());
}

// --- Pool registry ---

class MemoryPoolRegistryTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends the test early, so the next test starts without a registry. A
    // second shutdown after the test's own is harmless.
    void TearDown() override { ShutdownMemoryPools(); }
};

TEST_F(MemoryPoolRegistryTest, InitMakesTheDefaultPoolAndShutdownRemovesIt) {
    EXPECT_EQ(GetDefaultMemoryPool(), nullptr);
    ASSERT_TRUE(InitMemoryPools());
    NMemoryPool* pool = GetDefaultMemoryPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GetMaxBlockSize(), 131072u);
    EXPECT_EQ(pool->GetGranuleShift(), 2);
    EXPECT_EQ(pool->GetAlignmentExponent(), 0);
    EXPECT_EQ(pool->GetCacheLimit(), 0u);
    // A repeated start succeeds and leaves the existing pool in place, so pointers to it stay
    // valid. One shutdown then ends it, however many starts came before.
    EXPECT_TRUE(InitMemoryPools());
    EXPECT_EQ(GetDefaultMemoryPool(), pool);
    ShutdownMemoryPools();
    EXPECT_EQ(GetDefaultMemoryPool(), nullptr);
    ShutdownMemoryPools();
}

TEST_F(MemoryPoolRegistryTest, PoolsAreMadeOnlyWhileTheRegistryExists) {
    EXPECT_EQ(CreateMemoryPool(1024, 2, 0, 0), nullptr);
    ASSERT_TRUE(InitMemoryPools());
    NMemoryPool* pool = CreateMemoryPool(1024, 3, 4, 4096);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GetMaxBlockSize(), 1024u);
    EXPECT_EQ(pool->GetGranuleShift(), 3);
    EXPECT_EQ(pool->GetAlignmentExponent(), 4);
    EXPECT_EQ(pool->GetCacheLimit(), 4096u);
    EXPECT_NE(GetDefaultMemoryPool(), pool);
    // Also deletes the pools made through CreateMemoryPool, so the pointer above must not be used
    // after this.
    ShutdownMemoryPools();
    EXPECT_EQ(CreateMemoryPool(1024, 2, 0, 0), nullptr);
}

TEST_F(MemoryPoolRegistryTest, CreateRefusesSettingsOutOfRange) {
    ASSERT_TRUE(InitMemoryPools());
    struct Case {
        int granuleShift;
        int alignmentExponent;
    };
    // One value just beyond each end of both ranges. The call after the loop shows that the upper
    // ends themselves, 16 and 8, are accepted.
    for (const Case& c : {Case{-1, 0}, Case{17, 0}, Case{2, -1}, Case{2, 9}}) {
        EXPECT_EQ(CreateMemoryPool(1024, c.granuleShift, c.alignmentExponent, 0), nullptr)
            << c.granuleShift << " " << c.alignmentExponent;
    }
    EXPECT_NE(CreateMemoryPool(1024, 16, 8, 0), nullptr);
}

// Null and the default pool are both ignored; the default pool goes only with the registry.
TEST_F(MemoryPoolRegistryTest, DestroyKeepsTheDefaultPoolAndDeletesOthers) {
    DestroyMemoryPool(nullptr);
    ASSERT_TRUE(InitMemoryPools());
    NMemoryPool* defaultPool = GetDefaultMemoryPool();
    DestroyMemoryPool(defaultPool);
    EXPECT_EQ(GetDefaultMemoryPool(), defaultPool);

    NMemoryPool* pool = CreateMemoryPool(4096, 2, 0, 0);
    ASSERT_NE(pool, nullptr);
    NDefaultAllocator heap;
    void* block = pool->Allocate(heap, 50);
    ASSERT_NE(block, nullptr);
    pool->Free(heap, block);
    // The pool's cached block is freed with it (LeakSanitizer sees any that is not).
    DestroyMemoryPool(pool);
    EXPECT_EQ(GetDefaultMemoryPool(), defaultPool);
}

TEST_F(MemoryPoolRegistryTest, FlushMemoryPoolsEmptiesEveryPool) {
    ASSERT_TRUE(InitMemoryPools());
    NMemoryPool* pools[] = {GetDefaultMemoryPool(), CreateMemoryPool(4096, 2, 0, 0)};
    NDefaultAllocator heap;
    for (NMemoryPool* pool : pools) {
        ASSERT_NE(pool, nullptr);
        // Leaves exactly one cached block in each pool, so the flush has something to remove from
        // both.
        pool->Free(heap, pool->Allocate(heap, 64));
        EXPECT_EQ(pool->GetCachedBlocks(), 1u);
    }
    FlushMemoryPools();
    for (NMemoryPool* pool : pools) {
        EXPECT_EQ(pool->GetCachedBlocks(), 0u);
        EXPECT_EQ(pool->GetBytesObtained(), 0u);
    }
}

// The value lets a holder of a pool pointer notice that the registry has gone or been restarted
// since. A start that finds the registry running changes nothing, so it must not change the number
// either.
TEST_F(MemoryPoolRegistryTest, GenerationChangesAtEveryStartAndShutdown) {
    const std::uint64_t before = GetMemoryPoolsGeneration();
    ASSERT_TRUE(InitMemoryPools());
    const std::uint64_t running = GetMemoryPoolsGeneration();
    EXPECT_NE(running, before);
    EXPECT_TRUE(InitMemoryPools());
    EXPECT_EQ(GetMemoryPoolsGeneration(), running);
    ShutdownMemoryPools();
    EXPECT_NE(GetMemoryPoolsGeneration(), running);
}

TEST_F(MemoryPoolRegistryTest, StartAndStopLeaveNoHeapBehind) {
    const long long before = HeapBytes();
    for (int cycle = 0; cycle < 3; ++cycle) {
        if (!InitMemoryPools()) {
            FAIL() << "InitMemoryPools refused";
        }
        NDefaultAllocator heap;
        NMemoryPool* extra = CreateMemoryPool(131072, 2, 0, 2097152);
        for (NMemoryPool* pool : {GetDefaultMemoryPool(), extra}) {
            // All twenty blocks are out at once before the first is freed, so none is reused
            // within the loop. The requests run from 0 to 703 bytes in steps of 37.
            void* blocks[20];
            for (int i = 0; i < 20; ++i) {
                blocks[i] = pool->Allocate(heap, static_cast<std::size_t>(i * 37));
            }
            for (void* block : blocks) {
                pool->Free(heap, block);
            }
        }
        // Has to free the cached blocks and the extra pool as well; anything left would add up
        // over the three cycles.
        ShutdownMemoryPools();
    }
    const long long after = HeapBytes();
    // Checked only after the cycles, so that starting and stopping are still exercised where the
    // heap cannot be measured.
    if (before < 0) {
        GTEST_SKIP() << "heap bytes are counted only under AddressSanitizer";
    }
    EXPECT_EQ(after, before);
}
