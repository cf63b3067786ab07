// Tests of NChunkList: items at and across every block boundary, appends spanning blocks, truncation.
#include "formats/geometry/chunklist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace zyn;

namespace {

// Two 8-byte fields of different types. The first test fills both from the index, so an item read
// from the wrong slot or only partly written shows up in one of them.
struct Item {
    std::int64_t a;
    double b;
};

// Each push is followed by taking the address of the new item. Once the list has its full size, a
// second pass compares value and address, so a growth that copied old items elsewhere would fail
// even if the values survived.
TEST(ChunkList, PushedItemsStayWhereTheyWereAcrossBlocks) {
    // Block limits are 16, 32, 64, ...: the counts around them.
    for (const std::size_t count : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 1000u, 70000u}) {
        SCOPED_TRACE(count);
        NChunkList<Item> list;
        std::vector<const Item*> places;
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_TRUE(list.push_back(Item{static_cast<std::int64_t>(i), i * 0.5}));
            places.push_back(&list[i]);
        }
        ASSERT_EQ(list.size(), count);
        EXPECT_EQ(list.empty(), count == 0);
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(list[i].a, static_cast<std::int64_t>(i));
            // Halves of integers this small are exact in a double, so plain equality is enough
            // here.
            ASSERT_EQ(list[i].b, i * 0.5);
            // Growth never moves an item.
            ASSERT_EQ(&list[i], places[i]);
        }
    }
}

// Checks the list against a std::vector that receives the same pushes and appends.
TEST(ChunkList, AppendsSpanBlocksAndTruncationKeepsTheRest) {
    const struct {
        std::size_t before;
        // With limits at 16, 32 and 64, 14 + 3 crosses the first one, 15 + 1 fills a block
        // exactly, 16 + 16 starts and ends on a limit, and 10 + 100 crosses three in one call. The
        // pair 1 + 0 appends nothing and must still succeed.
        std::size_t appended;
    } cases[] = {{0, 3}, {14, 3}, {15, 1}, {16, 16}, {10, 100}, {0, 5000}, {31, 2}, {1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.before << " + " << c.appended);
        NChunkList<std::int32_t> list;
        std::vector<std::int32_t> expected;
        for (std::size_t i = 0; i < c.before; ++i) {
            ASSERT_TRUE(list.push_back(static_cast<std::int32_t>(i)));
            expected.push_back(static_cast<std::int32_t>(i));
        }
        std::vector<std::int32_t> more(c.appended);
        for (std::size_t i = 0; i < more.size(); ++i) {
            // Starting at 100000 keeps the appended values apart from the pushed ones, which stay
            // below 32.
            more[i] = static_cast<std::int32_t>(100000 + i);
        }
        ASSERT_TRUE(list.append(more.data(), more.size()));
        expected.insert(expected.end(), more.begin(), more.end());
        ASSERT_EQ(list.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(list[i], expected[i]) << i;
        }
        // Truncated, then grown again over the kept blocks.
        const std::size_t keep = expected.size() / 2;
        list.truncate(keep);
        list.truncate(expected.size()); // never grows
        ASSERT_EQ(list.size(), keep);
        // The push must land at index keep, over a slot that held an older value; -7 occurs in
        // neither range. For 1 + 0, keep is 0, so this also covers a list truncated to nothing.
        ASSERT_TRUE(list.push_back(-7));
        ASSERT_EQ(list[keep], -7);
        for (std::size_t i = 0; i < keep; ++i) {
            ASSERT_EQ(list[i], expected[i]) << i;
        }
        list.clear();
        EXPECT_EQ(list.size(), 0u);
        ASSERT_TRUE(list.push_back(9));
        EXPECT_EQ(list[0], 9);
    }
}

} // namespace
