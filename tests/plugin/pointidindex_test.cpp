// Tests of the point-id index of the mesh export: arithmetic look-ups along a progression of ids, the move to
// the hash table when the progression breaks, first positions kept, and ids never added.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <unordered_map>
#include <vector>

#include "plugin/pointidindex.h"

using namespace zyn;

namespace {

LwPointId pointIdOf(uintptr_t value) {
    return reinterpret_cast<LwPointId>(value);
}

// Adds the ids in order and checks each one against the first position a plain map gives.
void expectFirstPositions(PointIdIndex& index, const std::vector<uintptr_t>& ids) {
    std::unordered_map<uintptr_t, int> reference;
    for (size_t i = 0; i < ids.size(); ++i) {
        ASSERT_TRUE(index.Add(pointIdOf(ids[i])));
        reference.try_emplace(ids[i], int(i));
    }
    EXPECT_EQ(index.Count(), int(ids.size()));
    for (const auto& [id, position] : reference) {
        ASSERT_EQ(index.Find(pointIdOf(id)), position) << "id " << id;
    }
}

TEST(PointIdIndexTest, AnEmptyIndexFindsNothing) {
    PointIdIndex index;
    EXPECT_EQ(index.Find(pointIdOf(0)), -1);
    EXPECT_EQ(index.Find(pointIdOf(1)), -1);
    ASSERT_TRUE(index.Add(pointIdOf(40)));
    EXPECT_EQ(index.Find(pointIdOf(40)), 0);
    for (uintptr_t other : {uintptr_t(0), uintptr_t(39), uintptr_t(41), uintptr_t(80)}) {
        EXPECT_EQ(index.Find(pointIdOf(other)), -1) << other;
    }
}

// Steps of one, a power of two and a record size that is none: every id found, every id between or beyond
// the progression not.
TEST(PointIdIndexTest, ProgressionsAreLookedUpByArithmetic) {
    for (uintptr_t step : {uintptr_t(1), uintptr_t(16), uintptr_t(24), uintptr_t(4096)}) {
        PointIdIndex index;
        const uintptr_t first = 0x10000;
        std::vector<uintptr_t> ids;
        for (uintptr_t i = 0; i < 1000; ++i) {
            ids.push_back(first + i * step);
        }
        expectFirstPositions(index, ids);
        EXPECT_TRUE(index.IsProgression()) << step;
        EXPECT_EQ(index.Find(pointIdOf(first - step)), -1) << step;
        EXPECT_EQ(index.Find(pointIdOf(first - 1)), -1) << step;
        EXPECT_EQ(index.Find(pointIdOf(first + 1000 * step)), -1) << step;
        EXPECT_EQ(index.Find(pointIdOf(0)), -1) << step;
        if (step > 1) {
            EXPECT_EQ(index.Find(pointIdOf(first + step / 2)), -1) << step;
            EXPECT_EQ(index.Find(pointIdOf(first + 999 * step + 1)), -1) << step;
        }
    }
}

// An id out of the pattern moves every id to the table; ids seen twice keep their first position.
TEST(PointIdIndexTest, ABrokenProgressionKeepsEveryPosition) {
    PointIdIndex index;
    expectFirstPositions(index, {8, 16, 24, 32, 100, 40, 16, 8, 7, 32});
    EXPECT_FALSE(index.IsProgression());
    EXPECT_EQ(index.Find(pointIdOf(16)), 1);
    EXPECT_EQ(index.Find(pointIdOf(100)), 4);
    EXPECT_EQ(index.Find(pointIdOf(7)), 8);
    EXPECT_EQ(index.Find(pointIdOf(48)), -1);
    EXPECT_EQ(index.Find(pointIdOf(12)), -1);
}

TEST(PointIdIndexTest, PatternsThatAreNoProgression) {
    struct Case {
        const char* what;
        std::vector<uintptr_t> ids;
    };
    const Case cases[] = {
        {"falling ids", {50, 49, 48, 47, 46}},    {"an id twice at once", {5, 5, 6, 7}},
        {"a null id among others", {3, 4, 0, 5}}, {"a second step", {10, 20, 30, 35, 40}},
        {"the first id again", {10, 20, 30, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PointIdIndex index;
        expectFirstPositions(index, c.ids);
        EXPECT_FALSE(index.IsProgression());
    }
}

// A progression that reaches the end of the address range does not wrap around to small ids.
TEST(PointIdIndexTest, TheEndOfTheAddressRangeDoesNotWrap) {
    constexpr uintptr_t top = std::numeric_limits<uintptr_t>::max();
    PointIdIndex index;
    expectFirstPositions(index, {top - 2, top - 1, top});
    EXPECT_TRUE(index.IsProgression());
    EXPECT_EQ(index.Find(pointIdOf(0)), -1);
    EXPECT_EQ(index.Find(pointIdOf(top - 3)), -1);
    // The next id "top + 1" would be 0: it is out of the progression.
    ASSERT_TRUE(index.Add(pointIdOf(0)));
    EXPECT_FALSE(index.IsProgression());
    EXPECT_EQ(index.Find(pointIdOf(0)), 3);
    EXPECT_EQ(index.Find(pointIdOf(top)), 2);
}

// Many scattered ids (pointers of a host that allocates points one by one), with repeats.
TEST(PointIdIndexTest, ScatteredIdsMatchAPlainMap) {
    std::mt19937_64 random(11);
    std::vector<uintptr_t> ids;
    for (int i = 0; i < 200'000; ++i) {
        ids.push_back(i % 7 == 3 && !ids.empty() ? ids[random() % ids.size()] : (random() & ~uintptr_t(15)));
    }
    PointIdIndex index;
    expectFirstPositions(index, ids);
    EXPECT_EQ(index.Find(pointIdOf(8)), -1);
}

// Clear starts a new mesh: the old ids are gone and a new progression is arithmetic again.
TEST(PointIdIndexTest, ClearStartsAgain) {
    PointIdIndex index;
    expectFirstPositions(index, {1, 5, 2, 9});
    index.Clear();
    EXPECT_EQ(index.Count(), 0);
    EXPECT_EQ(index.Find(pointIdOf(5)), -1);
    expectFirstPositions(index, {100, 200, 300});
    EXPECT_TRUE(index.IsProgression());
    EXPECT_EQ(index.Find(pointIdOf(1)), -1);
    index.Clear();
    expectFirstPositions(index, {3, 2, 1});
    EXPECT_EQ(index.Find(pointIdOf(5)), -1);
    EXPECT_EQ(index.Find(pointIdOf(100)), -1);
}

} // namespace

// The list gives back every id at its position, whether the ids stay a progression (rising, falling, one id
// repeated, the end of the address range passed) or one breaks it early or late; clear starts a new mesh.
TEST(PointIdListTest, EveryIdComesBackAtItsPosition) {
    constexpr uintptr_t top = std::numeric_limits<uintptr_t>::max();
    std::vector<uintptr_t> late;
    for (uintptr_t i = 0; i < 5000; ++i) {
        late.push_back(0x7000 + 24 * i);
    }
    late.push_back(3);
    late.push_back(0x7000);
    struct Case {
        const char* what;
        std::vector<uintptr_t> ids;
        bool progression;
    };
    const Case cases[] = {
        {"no id", {}, true},
        {"one id", {42}, true},
        {"rising by 8", {16, 24, 32, 40, 48}, true},
        {"falling", {50, 49, 48, 47}, true},
        {"one id repeated", {9, 9, 9}, true},
        {"past the end of the range", {top - 1, top, 0, 1}, true},
        {"broken at the third id", {10, 20, 35, 40, 50}, false},
        {"broken by a repeat", {1, 2, 3, 1, 2}, false},
        {"broken after 5000 ids", late, false},
    };
    PointIdList list;
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            list.clear();
            list.reserve(c.ids.size());
            for (uintptr_t id : c.ids) {
                ASSERT_TRUE(list.push_back(pointIdOf(id)));
            }
            ASSERT_EQ(list.size(), c.ids.size());
            EXPECT_EQ(list.IsProgression(), c.progression);
            for (size_t i = 0; i < c.ids.size(); ++i) {
                ASSERT_EQ(list[i], pointIdOf(c.ids[i])) << "position " << i;
            }
        }
    }
    // Without the expected count a broken progression still takes every later id.
    list.clear();
    for (uintptr_t id : {4, 8, 12, 1, 2, 3}) {
        ASSERT_TRUE(list.push_back(pointIdOf(id)));
    }
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[2], pointIdOf(12));
    EXPECT_EQ(list[5], pointIdOf(3));
    list.clear();
    EXPECT_EQ(list.size(), 0u);
    EXPECT_TRUE(list.IsProgression());
}
