// Tests of the block arrays: growth by whole blocks, insertion and removal, the sizing operations with their
// zero-fill rules, searches, copies and appends.
#include "foundation/blockarray.h"
#include "foundation/nstring.h"
#include "foundation/vector.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace zyn;

namespace {

// Checks an array that keeps its items in one contiguous area and grows it by whole blocks,
// together with the untyped base that handles items as bytes of a given size. Tests build an array
// through Add, apply an operation, then compare the counted items, the number of blocks and the
// return value. The sizing operations differ in which slots past the count they clear and which
// they leave, so many tests also read those raw slots, staying within the allocated blocks. Return
// values differ as well: depending on the operation and case they are an index, a count, a number
// of added items or a capacity.
NBlockArray<int> MakeArray(int itemsPerBlock, std::initializer_list<int> items) {
    NBlockArray<int> array(itemsPerBlock);
    for (int item : items) {
        array.Add(item);
    }
    return array;
}

// Copies the counted items only; slots between the count and the capacity are left out.
std::vector<int> Items(const NBlockArray<int>& array) {
    return std::vector<int>(array.begin(), array.end());
}

// Reads a slot beyond the count, where the sizing operations leave or clear bytes.
int RawSlot(const NBlockArray<int>& array, int index) {
    int value;
    std::memcpy(&value, array.GetItem(index), sizeof value);
    return value;
}

} // namespace

TEST(NBlockArrayTest, ItemsPerBlockBelowOneBecomesOne) {
    for (int itemsPerBlock : {0, -1, INT_MIN}) {
        NBlockArray<int> array(itemsPerBlock);
        // A block has to hold at least one item for growth to make room, so smaller sizes are
        // raised to 1 and two items then take two blocks.
        EXPECT_EQ(array.GetItemsPerBlock(), 1);
        array.Add(7);
        array.Add(8);
        EXPECT_EQ(array.GetBlockCount(), 2);
        EXPECT_EQ(Items(array), (std::vector<int>{7, 8}));
    }
}

// The area is allocated with the first item, so a new array has a null data pointer. The default
// block is 16 items.
TEST(NBlockArrayTest, StartsWithoutMemory) {
    NBlockArray<double> array;
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetBlockCount(), 0);
    EXPECT_EQ(array.GetItemsPerBlock(), 16);
    EXPECT_EQ(array.GetItemSize(), 8);
    EXPECT_EQ(array.GetData(), nullptr);
}

TEST(NBlockArrayTest, GrowsByExactlyOneBlockWhenFull) {
    struct Case {
        int itemsPerBlock;
        int items;
        // Items divided by the block size, rounded up: 33 items at 16 per block need 3 blocks,
        // with a capacity of 48.
        int blocks;
    };
    for (Case c :
         {Case{4, 1, 1}, Case{4, 4, 1}, Case{4, 5, 2}, Case{16, 33, 3}, Case{1, 9, 9}, Case{256, 1000, 4}}) {
        NBlockArray<int> array(c.itemsPerBlock);
        for (int i = 0; i < c.items; ++i) {
            // Add answers the index of the new item, which is the count before the call.
            EXPECT_EQ(array.Add(i), i);
        }
        EXPECT_EQ(array.GetBlockCount(), c.blocks) << c.itemsPerBlock << " " << c.items;
        EXPECT_EQ(array.GetCapacity(), c.blocks * c.itemsPerBlock);
        for (int i = 0; i < c.items; ++i) {
            ASSERT_EQ(array[i], i);
        }
    }
}

TEST(NBlockArrayTest, InsertAtMovesTailAndClampsIndexToCount) {
    NBlockArray<int> array = MakeArray(2, {1, 2, 3});
    // An index past the end appends and answers the index really used, 3 instead of 100. The items
    // then go from {1, 2, 3, 4} to {0, 1, 2, 3, 4}, and 9 enters at index 2.
    EXPECT_EQ(array.InsertAt(100, 4), 3);
    EXPECT_EQ(array.InsertAt(0, 0), 0);
    EXPECT_EQ(array.InsertAt(2, 9), 2);
    EXPECT_EQ(Items(array), (std::vector<int>{0, 1, 9, 2, 3, 4}));
    EXPECT_EQ(array.GetBlockCount(), 3);
}

TEST(NBlockArrayTest, InsertingAnItemOfTheArrayItselfSurvivesGrowthAndMove) {
    // One item per block: every insertion moves the area, and the source slot shifts with the tail.
    NBlockArrayBase array(1, sizeof(int));
    for (int value : {10, 20, 30}) {
        array.InsertAt(array.GetCount(), &value);
    }
    // The pointer leads to the 20 inside the area that the insertion reallocates and shifts. Its
    // value has to be taken before the move, or a freed or overwritten slot would be copied.
    EXPECT_EQ(array.InsertAt(0, array.GetItem(1)), 0);
    EXPECT_EQ(array.InsertAt(4, array.GetItem(0)), 4);
    std::vector<int> items(5);
    std::memcpy(items.data(), array.GetData(), sizeof(int) * 5);
    EXPECT_EQ(items, (std::vector<int>{20, 10, 20, 30, 20}));
}

TEST(NBlockArrayTest, RemoveAtMovesTailDownAndKeepsMemory) {
    NBlockArray<int> array = MakeArray(4, {1, 2, 3, 4, 5});
    // The typed form answers the removed item itself.
    EXPECT_EQ(array.RemoveAt(1), 2);
    EXPECT_EQ(Items(array), (std::vector<int>{1, 3, 4, 5}));
    EXPECT_EQ(array.RemoveLast(), 5);
    EXPECT_EQ(array.RemoveAt(0), 1);
    EXPECT_EQ(Items(array), (std::vector<int>{3, 4}));
    // The two remaining items would fit into one block, but removal releases none.
    EXPECT_EQ(array.GetBlockCount(), 2);
    // The base form answers the new count.
    NBlockArrayBase& base = array;
    EXPECT_EQ(base.RemoveAt(1), 1);
}

TEST(NBlockArrayTest, AccessorsReadAndWriteSlots) {
    NBlockArray<int> array = MakeArray(16, {5, 6, 7});
    EXPECT_EQ(array.GetFirst(), 5);
    EXPECT_EQ(array.GetLast(), 7);
    array.SetAt(1, 60);
    array.SetLast(70);
    array[0] = 50;
    EXPECT_EQ(Items(array), (std::vector<int>{50, 60, 70}));
    EXPECT_EQ(array.GetAt(2), 70);
    EXPECT_TRUE(array.IsValidIndex(0));
    EXPECT_TRUE(array.IsValidIndex(2));
    // Validity goes by the count of 3, not by the 16 allocated slots.
    EXPECT_FALSE(array.IsValidIndex(3));
    EXPECT_FALSE(array.IsValidIndex(-1));
}

TEST(NBlockArrayTest, SearchesFindFirstNextAndPreviousEqualItem) {
    NBlockArray<int> array = MakeArray(16, {4, 8, 4, 9, 4});
    EXPECT_EQ(array.Find(4), 0);
    EXPECT_EQ(array.Find(9), 3);
    EXPECT_EQ(array.Find(5), -1);
    // Both directional searches leave out the index they are given.
    EXPECT_EQ(array.FindAfter(0, 4), 2);
    EXPECT_EQ(array.FindAfter(2, 4), 4);
    EXPECT_EQ(array.FindAfter(4, 4), -1);
    EXPECT_EQ(array.FindBefore(4, 4), 2);
    EXPECT_EQ(array.FindBefore(2, 4), 0);
    EXPECT_EQ(array.FindBefore(0, 4), -1);
    // Because the given index is left out, passing the count, 5, searches the whole array
    // backwards from its last item.
    EXPECT_EQ(array.FindBefore(5, 4), 4);
}

TEST(NBlockArrayTest, SearchesAtTheEndsReadNoItem) {
    NBlockArray<int> array = MakeArray(16, {1, 2, 3});
    // Items beyond the count hold the value searched for: a search reading them would find it.
    array.RemoveLast();
    // Only two items are left, so nothing follows index 1, while the slot after it still holds the
    // removed 3.
    EXPECT_EQ(array.FindAfter(array.GetCount() - 1, 3), -1);
    EXPECT_EQ(array.FindBefore(0, 3), -1);
    NBlockArray<int> empty;
    // The empty array has no memory at all, so a search must answer before it touches any slot.
    EXPECT_EQ(empty.Find(0), -1);
    EXPECT_EQ(empty.FindBefore(0, 0), -1);
}

TEST(NBlockArrayTest, SearchesUseTheItemEquality) {
    NBlockArray<NZynVector4> vectors;
    vectors.Add(NZynVector4(1.0, 2.0, 3.0, 0.0));
    vectors.Add(NZynVector4(4.0, 5.0, 6.0, 1.0));
    // x, y and z compare within 1e-6; w is not compared.
    EXPECT_EQ(vectors.Find(NZynVector4(4.0 + 1e-8, 5.0, 6.0, 7.0)), 1);
    EXPECT_EQ(vectors.Find(NZynVector4(1.0, 2.0, 3.1, 0.0)), -1);
    // Four doubles of 8 bytes each.
    EXPECT_EQ(vectors.GetItemSize(), 32);

    NBlockArray<double> doubles = NBlockArray<double>(16);
    doubles.Add(0.5);
    doubles.Add(-0.0);
    // Negative zero equals 0.0 although its sign bit differs, so a comparison of raw bytes would
    // miss this item.
    EXPECT_EQ(doubles.Find(0.0), 1);
}

TEST(NBlockArrayTest, RemoveByValueTakesFirstOccurrence) {
    NBlockArray<int> array = MakeArray(16, {1, 2, 1, 2});
    EXPECT_TRUE(array.Remove(2));
    // Only the first 2 goes, and the later items move down in order.
    EXPECT_EQ(Items(array), (std::vector<int>{1, 1, 2}));
    EXPECT_FALSE(array.Remove(3));
    EXPECT_EQ(array.GetCount(), 3);
}

TEST(NBlockArrayTest, ClearFreesAndEmptyKeepsMemory) {
    NBlockArray<int> array = MakeArray(4, {1, 2, 3, 4, 5});
    array.Empty();
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetBlockCount(), 2);
    EXPECT_NE(array.GetData(), nullptr);
    // The old bytes stay in the kept memory.
    EXPECT_EQ(RawSlot(array, 4), 5);
    // Clear returns the memory as well, unlike Empty. The array can be filled again afterwards.
    array.Clear();
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetBlockCount(), 0);
    EXPECT_EQ(array.GetData(), nullptr);
    array.Add(9);
    EXPECT_EQ(Items(array), (std::vector<int>{9}));
}

TEST(NBlockArrayTest, ResizeSetsExactBlocksAndZeroFillsWhatItReleases) {
    NBlockArray<int> array = MakeArray(4, {1, 2, 3, 4, 5});
    ASSERT_EQ(array.GetBlockCount(), 2);
    // Three items need one block of four, so the second is released, and slot 3, which held 4, is
    // zeroed.
    EXPECT_EQ(array.Resize(3), 3);
    EXPECT_EQ(array.GetBlockCount(), 1);
    EXPECT_EQ(Items(array), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(RawSlot(array, 3), 0);
    EXPECT_EQ(array.Resize(0), 0);
    // Resizing to 0 still keeps one block; only its contents are cleared.
    EXPECT_EQ(array.GetBlockCount(), 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(RawSlot(array, i), 0);
    }
    // Growth into new blocks zero-fills from the old count to the end of the area.
    NBlockArray<int> grown = MakeArray(4, {1, 2, 3, 4});
    // The removed 4 stays in slot 3 past the count. The growth that follows must clear it, or it
    // would reappear as the fourth item.
    grown.RemoveAt(3);
    EXPECT_EQ(grown.Resize(6), 6);
    EXPECT_EQ(grown.GetBlockCount(), 2);
    EXPECT_EQ(Items(grown), (std::vector<int>{1, 2, 3, 0, 0, 0}));
    EXPECT_EQ(RawSlot(grown, 7), 0);
}

TEST(NBlockArrayTest, GrowthWithinTheSameBlocksShowsOldBytes) {
    // Resize back after a removal shows the removed item; AddEmpty shows a zeroed one.
    NBlockArray<int> resized = MakeArray(16, {1, 2, 3});
    resized.RemoveAt(2);
    // Three items still fit the one block, so Resize only raises the count and clears nothing.
    EXPECT_EQ(resized.Resize(3), 3);
    EXPECT_EQ(resized[2], 3);

    NBlockArray<int> added = MakeArray(16, {1, 2, 3});
    added.RemoveAt(2);
    // The answer is the number of items added, 1, not the new count of 3.
    EXPECT_EQ(added.AddEmpty(1), 1);
    EXPECT_EQ(added[2], 0);
}

TEST(NBlockArrayTest, SetCountRaisesWithZerosAndLowersWithoutClearing) {
    NBlockArray<int> array(16);
    EXPECT_EQ(array.SetCount(10), 10);
    EXPECT_EQ(array.GetBlockCount(), 1);
    EXPECT_EQ(Items(array), std::vector<int>(10, 0));
    for (int i = 0; i < 10; ++i) {
        array[i] = i + 1;
    }
    // Lowering answers the new count, while raising from 0 to 10 above answered the number added.
    EXPECT_EQ(array.SetCount(4), 4);
    EXPECT_EQ(array.GetCount(), 4);
    for (int i = 4; i < 10; ++i) {
        EXPECT_EQ(RawSlot(array, i), i + 1);
    }
    // Raising answers the number added and zero-fills them again.
    EXPECT_EQ(array.SetCount(7), 3);
    EXPECT_EQ(Items(array), (std::vector<int>{1, 2, 3, 4, 0, 0, 0}));
    // With the count unchanged the answer is the count, 7, rather than 0 items added. Callers
    // cannot read the result the same way in each case.
    EXPECT_EQ(array.SetCount(7), 7);
}

TEST(NBlockArrayTest, AddEmptyZeroFillsToTheEndOfTheNeededBlocks) {
    NBlockArray<int> array = MakeArray(4, {1, 2, 3, 4, 5, 6});
    // Drops to one block, so that the following Reserve really has to grow the area to three.
    array.Resize(2);
    ASSERT_EQ(array.GetBlockCount(), 1);
    array.Reserve(12);
    ASSERT_EQ(array.GetBlockCount(), 3);
    // Put bytes beyond the count, then add: the first b blocks are cleared from the old count.
    array.SetCount(12);
    for (int i = 0; i < 12; ++i) {
        array[i] = 100 + i;
    }
    // Lowering the count leaves 101 to 111 in the slots behind it, which shows below what AddEmpty
    // clears.
    array.SetCount(1);
    EXPECT_EQ(array.AddEmpty(0), 0);
    EXPECT_EQ(RawSlot(array, 1), 101);
    // Three items need one block of four, so slots 1 to 3 are cleared, including slot 3 past the
    // new count. The blocks already reserved are kept.
    EXPECT_EQ(array.AddEmpty(2), 2);
    EXPECT_EQ(array.GetBlockCount(), 3);
    EXPECT_EQ(Items(array), (std::vector<int>{100, 0, 0}));
    EXPECT_EQ(RawSlot(array, 3), 0);
    // Only the first block was cleared; the third still holds its bytes.
    EXPECT_EQ(RawSlot(array, 4), 104);
    EXPECT_EQ(RawSlot(array, 11), 111);
}

TEST(NBlockArrayTest, ReserveFollowsTheBlockRules) {
    NBlockArray<int> array = MakeArray(4, {1, 2, 3});
    // Reserve answers the resulting capacity. A request for 0 changes nothing, so the three items
    // and their block remain.
    EXPECT_EQ(array.Reserve(0), 4);
    // Nine slots round up to three blocks of four, and the new capacity is 12.
    EXPECT_EQ(array.Reserve(9), 12);
    EXPECT_EQ(array.GetCount(), 3);
    EXPECT_EQ(array.GetBlockCount(), 3);
    for (int i = 3; i < 12; ++i) {
        EXPECT_EQ(RawSlot(array, i), 0);
    }
    // Fewer blocks above the count keep the count.
    EXPECT_EQ(array.Reserve(5), 8);
    EXPECT_EQ(Items(array), (std::vector<int>{1, 2, 3}));
    // Below the count: the count drops and the released slots are cleared.
    EXPECT_EQ(array.Reserve(2), 4);
    EXPECT_EQ(Items(array), (std::vector<int>{1, 2}));
    EXPECT_EQ(RawSlot(array, 2), 0);
    EXPECT_EQ(RawSlot(array, 3), 0);
    // Insertions after shrinking continue block by block.
    for (int i = 0; i < 3; ++i) {
        array.Add(7);
    }
    // Two items kept and three added make five, so one new block is enough.
    EXPECT_EQ(array.GetBlockCount(), 2);
    EXPECT_EQ(Items(array), (std::vector<int>{1, 2, 7, 7, 7}));
}

TEST(NBlockArrayTest, ReserveGrowthClearsStaleSlotsFromTheCount) {
    NBlockArray<int> array = MakeArray(4, {1, 2, 3, 4});
    // Leaves 2, 3 and 4 in slots 1 to 3. Growing to two blocks has to clear these as well as the
    // new slots 4 to 7.
    array.SetCount(1);
    EXPECT_EQ(array.Reserve(5), 8);
    for (int i = 1; i < 8; ++i) {
        EXPECT_EQ(RawSlot(array, i), 0) << i;
    }
}

TEST(NBlockArrayTest, RefusedSizesLeaveTheArrayUnchanged) {
    NBlockArray<int> array = MakeArray(16, {1, 2, 3});
    // Negative sizes and capacities that overflow the 32-bit counters are refused without allocating.
    EXPECT_EQ(array.Resize(-1), -1);
    EXPECT_EQ(array.SetCount(-5), -1);
    EXPECT_EQ(array.AddEmpty(-2), -1);
    // Rounded up to whole blocks of 16, INT_MAX becomes 2147483648, which no longer fits a signed
    // 32-bit counter.
    EXPECT_EQ(array.Resize(INT_MAX), -1);
    // Here the sum of the 3 present items and the added ones already overflows, before any
    // rounding to blocks.
    EXPECT_EQ(array.AddEmpty(INT_MAX - 1), -1);
    // A refused Reserve answers the unchanged capacity, 16, not -1.
    EXPECT_EQ(array.Reserve(INT_MAX), 16);
    EXPECT_EQ(array.Reserve(-3), 16);
    EXPECT_EQ(Items(array), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(array.GetBlockCount(), 1);
}

TEST(NBlockArrayTest, CopiesTakeItemsPerBlockAndItems) {
    NBlockArray<int> source = MakeArray(5, {1, 2, 3, 4, 5, 6, 7});
    NBlockArray<int> copy(source);
    EXPECT_EQ(copy.GetItemsPerBlock(), 5);
    EXPECT_EQ(copy.GetBlockCount(), 2);
    EXPECT_EQ(Items(copy), Items(source));
    // Copies get an area of their own, so later writes to one do not show in the other.
    EXPECT_NE(copy.GetData(), source.GetData());

    NBlockArray<int> assigned = MakeArray(16, {9, 9});
    assigned = source;
    // Assignment takes over the source's block size of 5 and drops the target's own 16.
    EXPECT_EQ(assigned.GetItemsPerBlock(), 5);
    EXPECT_EQ(Items(assigned), Items(source));

    NBlockArray<int> empty(3);
    assigned = empty;
    EXPECT_EQ(assigned.GetItemsPerBlock(), 3);
    EXPECT_EQ(assigned.GetCount(), 0);
    // Assigning an empty array releases the target's area, yet the block size of 3 is still taken
    // over.
    EXPECT_EQ(assigned.GetData(), nullptr);
}

TEST(NBlockArrayTest, SelfAssignmentKeepsTheItems) {
    NBlockArray<int> array = MakeArray(4, {1, 2, 3, 4, 5});
    NBlockArray<int>& same = array;
    // Releasing the target's area before reading the source would lose the items here, as both are
    // the same array.
    array = same;
    EXPECT_EQ(Items(array), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(NBlockArrayTest, MoveLeavesTheSourceEmpty) {
    NBlockArray<int> source = MakeArray(4, {1, 2, 3});
    NBlockArray<int> moved(std::move(source));
    EXPECT_EQ(Items(moved), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(source.GetCount(), 0);
    EXPECT_EQ(source.GetData(), nullptr);
    // A moved-from array is empty but still usable, and can be filled and moved from again.
    source.Add(4);
    moved = std::move(source);
    EXPECT_EQ(Items(moved), (std::vector<int>{4}));
}

TEST(NBlockArrayTest, AppendArrayCopiesInOrderIncludingItself) {
    NBlockArray<int> array = MakeArray(4, {1, 2, 3});
    NBlockArray<int> other = MakeArray(16, {4, 5});
    EXPECT_TRUE(array.AppendArray(other));
    EXPECT_EQ(Items(array), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(array.GetBlockCount(), 2);
    // Source and target are one array, so its count and area change during the append. Exactly the
    // five items present at the start are added, and ten items take three blocks of four.
    EXPECT_TRUE(array.AppendArray(array));
    EXPECT_EQ(Items(array), (std::vector<int>{1, 2, 3, 4, 5, 1, 2, 3, 4, 5}));
    EXPECT_EQ(array.GetBlockCount(), 3);
}

TEST(NBlockArrayTest, AppendArrayOfOtherItemSizeCopiesCommonBytes) {
    NBlockArrayBase wide(16, 8);
    NBlockArrayBase narrow(16, 4);
    std::uint32_t small[] = {0x11111111u, 0x22222222u};
    for (std::uint32_t& value : small) {
        narrow.InsertAt(narrow.GetCount(), &value);
    }
    // Each 4-byte item fills the first half of an 8-byte slot and the other half is zero, so read
    // back as 32-bit words the values alternate with zeros.
    EXPECT_TRUE(wide.AppendArray(narrow));
    ASSERT_EQ(wide.GetCount(), 2);
    std::uint32_t read[4];
    std::memcpy(read, wide.GetData(), sizeof read);
    EXPECT_EQ(read[0], 0x11111111u);
    EXPECT_EQ(read[1], 0u);
    EXPECT_EQ(read[2], 0x22222222u);
    EXPECT_EQ(read[3], 0u);

    std::uint64_t big = 0x0102030405060708ull;
    NBlockArrayBase bigItems(16, 8);
    bigItems.InsertAt(0, &big);
    NBlockArrayBase truncated(16, 4);
    EXPECT_TRUE(truncated.AppendArray(bigItems));
    std::uint32_t low;
    std::memcpy(&low, truncated.GetData(), sizeof low);
    std::uint32_t expected;
    // The expected value is the first four bytes of big as they lie in memory, so the check holds
    // for either byte order.
    std::memcpy(&expected, &big, sizeof expected);
    EXPECT_EQ(low, expected);
}

TEST(NBlockArrayTest, DeleteAndClearDeletesOwnedItems) {
    NBlockArray<NString*> strings;
    strings.Add(new NString("one"));
    // A null entry among the owned pointers must be accepted; deleting null does nothing.
    strings.Add(nullptr);
    strings.Add(new NString("three"));
    DeleteAndClear(strings);
    EXPECT_EQ(strings.GetCount(), 0);
    EXPECT_EQ(strings.GetData(), nullptr);
}

TEST(NBlockArrayTest, LongRunsOfInsertionsKeepEveryItem) {
    NBlockArray<int> array(3);
    constexpr int total = 100000;
    for (int i = 0; i < total; ++i) {
        array.Add(i);
    }
    // Adding 2 before dividing by 3 rounds up: 100000 items need 33334 blocks.
    EXPECT_EQ(array.GetBlockCount(), (total + 2) / 3);
    for (int i = 0; i < total; ++i) {
        ASSERT_EQ(array[i], i);
    }
    // Insertions at the front move the tail each time.
    for (int i = 0; i < 100; ++i) {
        array.InsertAt(0, -i);
    }
    // The last value put in front, -99, comes first, and the original item 0 has moved up by 100
    // places.
    EXPECT_EQ(array[0], -99);
    EXPECT_EQ(array[100], 0);
    EXPECT_EQ(array.GetLast(), total - 1);
}
