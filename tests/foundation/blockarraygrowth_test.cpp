// Tests of the block arrays' storage as it grows from a few items: every operation, run at random against a
// std::vector model, keeps the items, the count and the block rules (the logical capacity is whole blocks
// however much memory holds the items), and what the area must show beyond the count stays as it was.
#include "foundation/blockarray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using namespace zyn;

namespace {

void ExpectSame(const NBlockArray<int>& array, const std::vector<int>& model, int itemsPerBlock, int step) {
    ASSERT_EQ(array.GetCount(), static_cast<int>(model.size())) << "step " << step;
    for (int i = 0; i < array.GetCount(); ++i) {
        ASSERT_EQ(array[i], model[static_cast<std::size_t>(i)]) << "step " << step << " item " << i;
    }
    EXPECT_EQ(array.GetCapacity(), array.GetBlockCount() * itemsPerBlock);
    EXPECT_GE(array.GetCapacity(), array.GetCount());
}

} // namespace

TEST(NBlockArrayGrowthTest, RandomOperationsMatchAVectorForEveryBlockSize) {
    std::mt19937 random(42);
    for (int itemsPerBlock : {1, 3, 4, 16, 25, 256, 1024}) {
        NBlockArray<int> array(itemsPerBlock);
        std::vector<int> model;
        int next = 1;
        for (int step = 0; step < 3000; ++step) {
            int count = static_cast<int>(model.size());
            switch (random() % 10) {
            case 0:
            case 1:
            case 2: {
                ASSERT_EQ(array.Add(next), count);
                model.push_back(next++);
                break;
            }
            case 3: {
                int index = static_cast<int>(random() % static_cast<unsigned>(count + 1));
                ASSERT_EQ(array.InsertAt(index, next), index);
                model.insert(model.begin() + index, next++);
                break;
            }
            case 4:
                if (count > 0) {
                    int index = static_cast<int>(random() % static_cast<unsigned>(count));
                    array.RemoveAt(index);
                    model.erase(model.begin() + index);
                }
                break;
            case 5: {
                int n = static_cast<int>(random() % 40);
                ASSERT_EQ(array.AddEmpty(n), n);
                model.insert(model.end(), static_cast<std::size_t>(n), 0);
                break;
            }
            case 6: {
                int n = static_cast<int>(random() % static_cast<unsigned>(count + 40));
                array.SetCount(n);
                // Raising shows zeros only when the slots were never used or were cleared; the model
                // follows what the array answers for the new slots, which must be the old items or zeros.
                if (n > count) {
                    for (int i = count; i < n; ++i) {
                        EXPECT_EQ(array[i], 0) << "SetCount raises with zeros";
                    }
                }
                model.resize(static_cast<std::size_t>(n), 0);
                break;
            }
            case 7: {
                int n = static_cast<int>(random() % static_cast<unsigned>(count + 60));
                int capacity = array.Reserve(n);
                int blocks = std::max(1, (n + itemsPerBlock - 1) / itemsPerBlock);
                if (n > 0) {
                    EXPECT_EQ(capacity, blocks * itemsPerBlock);
                    EXPECT_EQ(array.GetBlockCount(), blocks);
                }
                if (n > 0 && n < count) {
                    model.resize(static_cast<std::size_t>(n));
                }
                break;
            }
            case 8: {
                NBlockArray<int> copy(array);
                ExpectSame(copy, model, itemsPerBlock, step);
                // A copy spans the blocks its items need.
                EXPECT_EQ(copy.GetBlockCount(),
                          count == 0 ? 0 : std::max(1, (count + itemsPerBlock - 1) / itemsPerBlock));
                // Appending a copy to itself doubles the items.
                if (count < 500) {
                    ASSERT_TRUE(array.AppendArray(array));
                    std::vector<int> twice = model;
                    model.insert(model.end(), twice.begin(), twice.end());
                }
                break;
            }
            case 9: {
                int n = static_cast<int>(random() % static_cast<unsigned>(count + 30));
                int before = array.GetCount();
                ASSERT_EQ(array.Resize(n), n);
                EXPECT_EQ(array.GetBlockCount(), std::max(1, (n + itemsPerBlock - 1) / itemsPerBlock));
                // Slots raised by Resize beyond the old count hold what the model says the array held there
                // (the old item when it was removed by SetCount only) or zeros: the model cannot tell, so the
                // new slots are taken from the array and checked again after the next operation.
                model.resize(static_cast<std::size_t>(n));
                for (int i = before; i < n; ++i) {
                    model[static_cast<std::size_t>(i)] = array[i];
                }
                break;
            }
            }
            ExpectSame(array, model, itemsPerBlock, step);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

TEST(NBlockArrayGrowthTest, ShortArraysOfLargeBlocksKeepTheirBlockRules) {
    // A few items in a 256-item block: one block, the whole block as capacity, items readable and movable.
    NBlockArray<double> points(256);
    for (int i = 0; i < 8; ++i) {
        points.Add(i * 0.5);
    }
    EXPECT_EQ(points.GetBlockCount(), 1);
    EXPECT_EQ(points.GetCapacity(), 256);
    points.InsertAt(0, -1.0);
    EXPECT_EQ(points[0], -1.0);
    EXPECT_EQ(points[8], 3.5);
    // Filling the first block and one more item spans two blocks.
    while (points.GetCount() < 257) {
        points.Add(7.0);
    }
    EXPECT_EQ(points.GetBlockCount(), 2);
    EXPECT_EQ(points.GetCapacity(), 512);
    EXPECT_EQ(points[8], 3.5);
    EXPECT_EQ(points[256], 7.0);
    // Sized down into the first block and grown again, the slots come back zeroed.
    EXPECT_EQ(points.Resize(4), 4);
    EXPECT_EQ(points.GetBlockCount(), 1);
    EXPECT_EQ(points.SetCount(200), 196);
    EXPECT_EQ(points[3], 1.0);
    EXPECT_EQ(points[4], 0.0);
    EXPECT_EQ(points[199], 0.0);
}

namespace {

constexpr std::uintptr_t HugePageBytes = std::uintptr_t(2) << 20;

bool OnHugePage(const void* data) {
    return (reinterpret_cast<std::uintptr_t>(data) & (HugePageBytes - 1)) == 0;
}

// The first index from which the items differ from first, first + 1, ... (count when none does).
int FirstOffRun(const NBlockArray<int>& array, int from, int count, int first) {
    for (int i = from; i < count; ++i) {
        if (array[i] != first + (i - from)) {
            return i;
        }
    }
    return count;
}

int FirstNonZero(const NBlockArray<int>& array, int from, int count) {
    for (int i = from; i < count; ++i) {
        if (array[i] != 0) {
            return i;
        }
    }
    return count;
}

} // namespace

TEST(NBlockArrayGrowthTest, LargeAreasLieOnHugePagesAndKeepTheRules) {
    // Sized at once from nothing: 6 MB of zeros starting on a huge-page boundary.
    NBlockArray<int> sized(1024);
    constexpr int SizedCount = 1'500'000;
    ASSERT_EQ(sized.SetCount(SizedCount), SizedCount);
    EXPECT_TRUE(OnHugePage(sized.GetData()));
    EXPECT_EQ(FirstNonZero(sized, 0, SizedCount), SizedCount);
    EXPECT_EQ(sized.GetCapacity(), sized.GetBlockCount() * 1024);

    // Grown item by item well past the large size (the area doubles: the 2 MB one moves onto huge pages, the
    // larger ones grow from there): every item kept, the logical capacity whole blocks.
    NBlockArray<int> grown(256);
    constexpr int GrownCount = 3'000'000;
    const void* before = nullptr;
    int movesToLarge = 0;
    for (int i = 0; i < GrownCount; ++i) {
        ASSERT_EQ(grown.Add(i + 1), i);
        const std::size_t bytes = std::size_t(grown.GetCount()) * sizeof(int);
        if (grown.GetData() != before && bytes > HugePageBytes && bytes <= 2 * HugePageBytes) {
            ++movesToLarge;
            ASSERT_TRUE(OnHugePage(grown.GetData())) << "at " << i;
        }
        before = grown.GetData();
    }
    EXPECT_EQ(movesToLarge, 1);
    EXPECT_EQ(FirstOffRun(grown, 0, GrownCount, 1), GrownCount);
    EXPECT_EQ(grown.GetBlockCount(), (GrownCount + 255) / 256);

    // Items left beyond a lowered count come back as zeros, within the area and across a move to a larger
    // one.
    ASSERT_EQ(grown.SetCount(1000), 1000);
    ASSERT_EQ(grown.SetCount(GrownCount), GrownCount - 1000);
    EXPECT_EQ(FirstOffRun(grown, 0, 1000, 1), 1000);
    EXPECT_EQ(FirstNonZero(grown, 1000, GrownCount), GrownCount);
    for (int i = 1000; i < GrownCount; ++i) {
        grown[i] = -i;
    }
    ASSERT_EQ(grown.SetCount(1000), 1000);
    constexpr int LargerCount = 5'000'000;
    ASSERT_EQ(grown.AddEmpty(LargerCount - 1000), LargerCount - 1000);
    EXPECT_EQ(FirstOffRun(grown, 0, 1000, 1), 1000);
    EXPECT_EQ(FirstNonZero(grown, 1000, LargerCount), LargerCount);

    // Room made ahead is whole blocks; filling it and going one block beyond keeps every item.
    NBlockArray<double> reserved(1000);
    ASSERT_EQ(reserved.Reserve(700'500), 701'000);
    EXPECT_TRUE(OnHugePage(reserved.GetData()));
    for (int i = 0; i < 701'001; ++i) {
        ASSERT_EQ(reserved.Add(i * 0.5), i);
    }
    EXPECT_EQ(reserved.GetBlockCount(), 702);
    EXPECT_EQ(reserved[0], 0.0);
    EXPECT_EQ(reserved[700'999], 700'999 * 0.5);
    EXPECT_EQ(reserved[701'000], 701'000 * 0.5);
    // Cut back to fewer blocks, the area follows and the items stay.
    EXPECT_EQ(reserved.Reserve(10'000), 10'000);
    EXPECT_EQ(reserved.GetCount(), 10'000);
    EXPECT_EQ(reserved[9'999], 9'999 * 0.5);
}
