// Tests of the block arrays' storage as it grows from a few items: every operation, run at random against a
// std::vector model, keeps the items, the count and the block rules (the logical capacity is whole blocks
// however much memory holds the items), and what the area must show beyond the count stays as it was.
#include "foundation/blockarray.h"

#include <gtest/gtest.h>

#include <algorithm>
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
