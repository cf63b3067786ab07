// Block arrays when the heap refuses their growth: every growing operation, its realloc or calloc refused
// (common/heaprefusal.h, in a forked child), answers its refusal, leaves the array as it was and notes the
// refusal, so that a read or write that goes on without the item fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/childprocess.h"
#include "common/heaprefusal.h"
#include "foundation/blockarray.h"
#include "foundation/memoryrefusal.h"

using namespace zyn;
using namespace zyn::zyntest;

namespace {

std::vector<int> HeldItems(const NBlockArray<int>& array) {
    return std::vector<int>(array.begin(), array.end());
}

} // namespace

TEST(BlockArrayShortage, EveryGrowthRefusedIsAnsweredAndNoted) {
    struct Row {
        const char* name;
        // The operation on a full array of 16 items (blocks of 8), beside another of one item; true when it
        // answered a refusal.
        bool (*refusedAnswer)(NBlockArray<int>& array, NBlockArray<int>& other);
    };
    const Row rows[] = {
        {"Add", [](NBlockArray<int>& array, NBlockArray<int>&) { return array.Add(99) == -1; }},
        {"InsertAt", [](NBlockArray<int>& array, NBlockArray<int>&) { return array.InsertAt(3, 99) == -1; }},
        {"InsertAt of an own item",
         [](NBlockArray<int>& array, NBlockArray<int>&) { return array.InsertAt(0, array[5]) == -1; }},
        {"AddEmpty", [](NBlockArray<int>& array, NBlockArray<int>&) { return array.AddEmpty(40) == -1; }},
        {"SetCount", [](NBlockArray<int>& array, NBlockArray<int>&) { return array.SetCount(100) == -1; }},
        {"Resize", [](NBlockArray<int>& array, NBlockArray<int>&) { return array.Resize(1000) == -1; }},
        {"Reserve", [](NBlockArray<int>& array, NBlockArray<int>&) { return array.Reserve(1000) == 16; }},
        {"AppendArray of itself",
         [](NBlockArray<int>& array, NBlockArray<int>&) { return !array.AppendArray(array); }},
        {"copy assignment to another",
         [](NBlockArray<int>& array, NBlockArray<int>& other) {
             other = array;
             // The copy that memory refused leaves the target as it was.
             return other.GetCount() == 1 && other[0] == 1;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int status = RunInChild([&row] {
            NBlockArray<int> array(8);
            for (int i = 0; i < 16; ++i) {
                array.Add(i);
            }
            NBlockArray<int> other(8);
            other.Add(1);
            const std::vector<int> before = HeldItems(array);
            const std::uint64_t refusals = MemoryRefusalCount();
            ArmHeapRefusal(HeapRealloc | HeapCalloc | HeapMalloc, 1, true);
            const bool answered = row.refusedAnswer(array, other);
            const long long refused = HeapCallsRefused();
            DisarmHeapRefusal();
            if (refused == 0) {
                return 2;
            }
            if (!answered) {
                return 3;
            }
            if (HeldItems(array) != before || array.GetCapacity() != 16) {
                return 4;
            }
            return MemoryRefusalCount() != refusals ? 0 : 5;
        });
        EXPECT_EQ(status, 0);
    }
}
