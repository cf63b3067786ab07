// Tests of the sorted maps: key comparison, lazy sorting and the order GetAt gives, lookups and removals,
// and long random runs checked against a plain model of the entry sequence.
#include "foundation/sortedmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace zyn;

namespace {

// Packs a small integer into a pointer that the tests store and compare but do not dereference.
// Value(0) comes out as a null pointer on common platforms, so checks that must tell a stored
// value from a miss use nonzero numbers.
void* Value(std::intptr_t n) {
    return reinterpret_cast<void*>(n);
}

// Reads through GetAt, which sorts on demand, so calling this on a dirty map also sorts it. The
// keys are copied into strings, so the result stays valid when the map changes later.
std::vector<std::string> Keys(NStringMap& map) {
    std::vector<std::string> keys;
    for (int i = 0; i < map.GetCount(); ++i) {
        const char* key = nullptr;
        map.GetAt(i, &key);
        keys.emplace_back(key);
    }
    return keys;
}

// Folds only A to Z and leaves other bytes alone, whatever the locale: 'B' becomes 'B' - 'A' + 'a'
// = 'b', while '_' and bytes above 0x7f pass through. Works on its own copy of the text.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

} // namespace

TEST(NStringMapTest, KeysIgnoreCaseUnlessByteOrderIsSet) {
    NStringMap map(20);
    EXPECT_EQ(map.GetByteOrder(), 0);
    map.Add("Model", Value(1));
    EXPECT_EQ(map.Find("MODEL"), Value(1));
    EXPECT_EQ(map.Find("model"), Value(1));

    NStringMap exact(20);
    exact.SetByteOrder(1);
    exact.Add("Model", Value(1));
    exact.Add("MODEL", Value(2));
    EXPECT_EQ(exact.Find("MODEL"), Value(2));
    EXPECT_EQ(exact.Find("model"), nullptr);
    // The second byte decides: 'O' is 0x4f and 'o' is 0x6f, so "MODEL" comes first although it was
    // added last.
    EXPECT_EQ(Keys(exact), (std::vector<std::string>{"MODEL", "Model"}));
}

TEST(NStringMapTest, OrderFollowsTheChosenComparison) {
    // In each row, first must sort before second under the given byte order. The "_x" and "AX"
    // pair appears both ways round: folded, '_' (0x5f) is below 'a' (0x61), but as plain bytes 'A'
    // (0x41) is below '_'. The rows with bytes above 0x7f hold only if bytes compare as unsigned
    // values.
    struct Case {
        const char* first;
        const char* second;
        unsigned char byteOrder;
    };
    // Without byte order letters fold to lower case, so '_' (between the two alphabets) sorts before letters.
    const Case cases[] = {
        {"abc", "ABD", 0},    {"_x", "ax", 0},         {"_x", "AX", 0},       {"alpha", "Zeta", 0},
        {"ab", "ABC", 0},     {"\x7f", "\xc3\xa9", 0}, {"MODEL", "Model", 1}, {"AX", "_x", 1},
        {"Zeta", "alpha", 1}, {"a", "\xe9", 1},
    };
    for (const Case& c : cases) {
        NStringMap map(20);
        map.SetByteOrder(c.byteOrder);
        // Added in reverse, so a map that merely kept insertion order would fail.
        map.Add(c.second, Value(2));
        map.Add(c.first, Value(1));
        EXPECT_EQ(Keys(map), (std::vector<std::string>{c.first, c.second})) << c.first << " / " << c.second;
    }
}

TEST(NStringMapTest, FindOnEmptyMapAnswersNullAndMinusOne) {
    NStringMap map(20);
    // Starts at a value other than -1, which proves that a failed Find writes the index.
    int index = 5;
    EXPECT_EQ(map.Find("x", &index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(map.GetAt(0), nullptr);
    EXPECT_EQ(map.GetValueRef(0), nullptr);
    EXPECT_EQ(map.FindEntry("x"), nullptr);
}

TEST(NStringMapTest, GetAtGivesSortedOrderAfterEveryAddition) {
    NStringMap map(20);
    // For string maps Add answers the new entry count.
    EXPECT_EQ(map.Add("b", Value(2)), 1);
    EXPECT_EQ(map.Add("a", Value(1)), 2);
    EXPECT_EQ(map.Add("c", Value(3)), 3);
    EXPECT_TRUE(map.IsDirty());
    const char* key = nullptr;
    // GetAt sorts the pending entries before it reads, which is why the map is no longer dirty two
    // lines below.
    EXPECT_EQ(map.GetAt(0, &key), Value(1));
    EXPECT_STREQ(key, "a");
    EXPECT_FALSE(map.IsDirty());
    // Lands between "a" and "b", giving a, aa, b, c. That puts "aa" at index 1 and moves "c" to
    // index 3, where the lookup below finds it.
    map.Add("aa", Value(4));
    EXPECT_EQ(map.GetAt(1, &key), Value(4));
    EXPECT_STREQ(key, "aa");
    EXPECT_EQ(map.GetAt(4), nullptr);
    EXPECT_EQ(map.GetAt(-1), nullptr);
    int index = -1;
    EXPECT_EQ(map.Find("C", &index), Value(3));
    EXPECT_EQ(index, 3);
}

TEST(NStringMapTest, KeysAreCopied) {
    NStringMap map(20);
    char buffer[] = "Texture::wood";
    map.Add(buffer, Value(1));
    buffer[0] = 'X';
    EXPECT_EQ(map.Find("texture::WOOD"), Value(1));
    // The buffer now reads "Xexture::wood", which matches nothing, because the stored key kept the
    // original text.
    EXPECT_EQ(map.Find(buffer), nullptr);
    const char* key = nullptr;
    map.GetAt(0, &key);
    // Compares the two addresses, not the text: the map must hand out its own copy of the key.
    EXPECT_NE(key, buffer);
}

TEST(NStringMapTest, DuplicateKeysAreKept) {
    NStringMap map(20);
    map.Add("Name", Value(1));
    map.Add("other", Value(3));
    map.Add("NAME", Value(2));
    EXPECT_EQ(map.GetCount(), 3);
    int index = -1;
    void* found = map.Find("name", &index);
    // With equal keys either entry may be found, so the test accepts both and then checks that the
    // reported index leads to the same value.
    EXPECT_TRUE(found == Value(1) || found == Value(2));
    EXPECT_TRUE(index == 0 || index == 1);
    EXPECT_EQ(map.GetAt(index), found);
    // The order among equal keys is left open, so the two names are compared in lower case.
    EXPECT_EQ(Lower(Keys(map)[0]), "name");
    EXPECT_EQ(Lower(Keys(map)[1]), "name");
    // Each call takes out one entry, so two duplicates need two calls and the third finds nothing.
    EXPECT_TRUE(map.Remove("name"));
    EXPECT_TRUE(map.Remove("name"));
    EXPECT_FALSE(map.Remove("name"));
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"other"}));
}

TEST(NStringMapTest, RemoveOfNullValueAnswersFalseAndKeepsTheEntry) {
    NStringMap map(20);
    map.Add("empty", nullptr);
    map.Add("full", Value(1));
    // A null value gives the same answer as a missing key, and the entry stays. Such entries can
    // still be taken out by position with RemoveAt, as the next test does.
    EXPECT_FALSE(map.Remove("empty"));
    EXPECT_EQ(map.GetCount(), 2);
    EXPECT_FALSE(map.Remove("missing"));
    EXPECT_TRUE(map.Remove("FULL"));
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"empty"}));
}

TEST(NStringMapTest, RemoveAtSortsFirstAndAnswersTheNewCount) {
    NStringMap map(20);
    for (const char* key : {"d", "b", "a", "c"}) {
        map.Add(key, nullptr);
    }
    // Sorted, the keys are a, b, c, d, so index 1 is "b" even though "b" was also second when
    // added; the later calls settle the order.
    EXPECT_EQ(map.RemoveAt(1), 3);
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"a", "c", "d"}));
    // An index outside the range removes nothing and answers the unchanged count.
    EXPECT_EQ(map.RemoveAt(7), 3);
    EXPECT_EQ(map.RemoveAt(-1), 3);
    EXPECT_EQ(map.RemoveAt(2), 2);
    EXPECT_EQ(map.RemoveAt(0), 1);
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"c"}));
}

TEST(NStringMapTest, ValueRefWritesTheValueAtTheSortedPosition) {
    NStringMap map(20);
    map.Add("y", Value(1));
    map.Add("x", Value(2));
    // Sorted order is x, y, so index 1 refers to the entry for "y". Writing through the pointer
    // changes the stored value itself.
    void** ref = map.GetValueRef(1);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(*ref, Value(1));
    *ref = Value(9);
    EXPECT_EQ(map.Find("Y"), Value(9));
}

TEST(NStringMapTest, FindEntryDoesNotSort) {
    NStringMap map(20);
    map.Add("b", Value(2));
    // Leaves "b" in sorted order before "a" is added behind it, so the lookups below must succeed
    // for an entry from before the sort and for one added after it.
    map.Sort();
    map.Add("a", Value(1));
    NStringMapEntry* entry = map.FindEntry("A");
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->key, "a");
    EXPECT_EQ(entry->value, Value(1));
    EXPECT_TRUE(map.IsDirty());
    EXPECT_EQ(map.FindEntry("B")->value, Value(2));
    EXPECT_EQ(map.FindEntry("c"), nullptr);
}

TEST(NStringMapTest, NullKeyIsTheEmptyText) {
    NStringMap map(20);
    map.Add(nullptr, Value(1));
    EXPECT_EQ(map.Find(""), Value(1));
    // A null key is treated as empty text when looking up as well as when adding.
    EXPECT_EQ(map.Find(nullptr), Value(1));
}

TEST(NStringMapTest, GrowsBlockByBlockAndClearKeepsByteOrder) {
    NStringMap map(20);
    map.SetByteOrder(1);
    // 41 entries at 20 per block fill two blocks and put one entry in a third.
    for (int i = 0; i < 41; ++i) {
        map.Add(std::to_string(i).c_str(), Value(i));
    }
    EXPECT_EQ(map.GetBlockCount(), 3);
    map.RemoveAt(0);
    map.RemoveAt(0);
    // 39 entries would fit in two blocks, but removal keeps the third. The two additions that
    // follow bring the count back to 41 without needing another block.
    EXPECT_EQ(map.GetBlockCount(), 3);
    map.Add("x", nullptr);
    map.Add("y", nullptr);
    EXPECT_EQ(map.GetBlockCount(), 3);
    map.Clear();
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_EQ(map.GetBlockCount(), 0);
    EXPECT_FALSE(map.IsDirty());
    EXPECT_EQ(map.GetByteOrder(), 1);
    map.Add("Key", Value(1));
    // The miss shows that byte order is still in force after Clear; with folding, "KEY" would
    // match "Key".
    EXPECT_EQ(map.Find("KEY"), nullptr);
}

TEST(NStringMapTest, ChangingByteOrderSortsAgain) {
    NStringMap map(20);
    for (const char* key : {"b", "B", "a", "A"}) {
        map.Add(key, nullptr);
    }
    // Sorts under folding first, so the change of comparison must make an already sorted map sort
    // again.
    map.Sort();
    map.SetByteOrder(1);
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"A", "B", "a", "b"}));
    map.SetByteOrder(0);
    std::vector<std::string> keys = Keys(map);
    // Under folding "A" equals "a", so their relative order is open and only the folded sequence
    // is checked.
    std::transform(keys.begin(), keys.end(), keys.begin(), Lower);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "a", "b", "b"}));
}

// Random runs of additions, lookups and removals against a model: the sorted list of the keys in the form
// the comparison sees them.
TEST(NStringMapTest, RandomRunsMatchASortedModel) {
    for (unsigned char byteOrder : {0, 1}) {
        // The seed is fixed for each mode (7 and 8), so a failing run can be repeated.
        std::mt19937 random(byteOrder + 7u);
        NStringMap map(20);
        map.SetByteOrder(byteOrder);
        std::vector<std::string> sorted;
        auto normal = [&](const std::string& key) { return byteOrder == 0 ? Lower(key) : key; };
        // One to three characters from a five-letter set give at most 5 + 25 + 125 = 155 different
        // keys, so runs of 4000 steps produce many duplicates, including ones that differ only in
        // case.
        auto randomKey = [&] {
            std::string key;
            int length = 1 + static_cast<int>(random() % 3);
            for (int i = 0; i < length; ++i) {
                key += "aBbC_"[random() % 5];
            }
            return key;
        };
        for (int step = 0; step < 4000; ++step) {
            // Out of ten outcomes, five add, three look up and two remove, so the map tends to
            // grow during the run.
            unsigned int action = random() % 10;
            std::string key = randomKey();
            if (action < 5) {
                ASSERT_EQ(map.Add(key.c_str(), Value(1)), static_cast<int>(sorted.size()) + 1);
                // The model holds keys in normal form, which makes equal keys interchangeable;
                // where a new one goes among its equals does not matter.
                sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), normal(key)), normal(key));
            } else if (action < 8) {
                int index = -2;
                void* found = map.Find(key.c_str(), &index);
                // Spans all the equal keys. Find may report any index inside the span, so only its
                // bounds are checked.
                auto range = std::equal_range(sorted.begin(), sorted.end(), normal(key));
                if (range.first == range.second) {
                    ASSERT_EQ(found, nullptr);
                    ASSERT_EQ(index, -1);
                } else {
                    ASSERT_EQ(found, Value(1));
                    ASSERT_GE(index, range.first - sorted.begin());
                    ASSERT_LT(index, range.second - sorted.begin());
                }
            } else if (!sorted.empty()) {
                int index = static_cast<int>(random() % sorted.size());
                const char* at = nullptr;
                // Brings the map into sorted order and checks the key at this index before the
                // same position is removed from map and model.
                map.GetAt(index, &at);
                ASSERT_EQ(normal(at), sorted[static_cast<std::size_t>(index)]);
                ASSERT_EQ(map.RemoveAt(index), static_cast<int>(sorted.size()) - 1);
                sorted.erase(sorted.begin() + index);
            }
        }
        std::vector<std::string> keys = Keys(map);
        // The map keeps the original case of its keys, so they are put in normal form before being
        // compared with the model.
        std::transform(keys.begin(), keys.end(), keys.begin(), normal);
        EXPECT_EQ(keys, sorted);
    }
}

class NPointerMapTest : public ::testing::Test {
protected:
    // Keys in address order.
    char slots[8] = {};
    // Elements of one array have rising addresses, so a smaller i sorts first. Valid for 0 to 7;
    // the characters themselves are not read.
    void* Key(int i) { return &slots[i]; }
};

TEST_F(NPointerMapTest, KeysSortAsAddresses) {
    NPointerMap map(20);
    for (int i : {5, 1, 7, 3}) {
        // For pointer maps Add answers 0 on success, not the new count as the string map does.
        EXPECT_EQ(map.Add(Key(i), Value(i)), 0);
    }
    void* key = nullptr;
    EXPECT_EQ(map.GetAt(0, &key), Value(1));
    EXPECT_EQ(key, Key(1));
    EXPECT_EQ(map.GetAt(3, &key), Value(7));
    EXPECT_EQ(key, Key(7));
    EXPECT_EQ(map.GetAt(4), nullptr);
    int index = -2;
    EXPECT_EQ(map.Find(Key(5), &index), Value(5));
    // Sorted, the keys are 1, 3, 5, 7, which puts key 5 at index 2.
    EXPECT_EQ(index, 2);
    EXPECT_EQ(map.Find(Key(2), &index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(map.FindEntry(Key(3))->value, Value(3));
}

TEST_F(NPointerMapTest, SwapKeysAndValuesGivesTheInverseMap) {
    NPointerMap map(20);
    map.Add(Key(0), Key(6));
    map.Add(Key(1), Key(4));
    map.Add(Key(2), Key(5));
    // The pairs 0 to 6, 1 to 4 and 2 to 5 become 6 to 0, 4 to 1 and 5 to 2. The swap leaves the
    // map sorted by the new keys, so key 4 with value 1 ends up at index 0.
    EXPECT_EQ(map.SwapKeysAndValues(), 0);
    EXPECT_FALSE(map.IsDirty());
    EXPECT_EQ(map.Find(Key(4)), Key(1));
    EXPECT_EQ(map.Find(Key(6)), Key(0));
    void* key = nullptr;
    EXPECT_EQ(map.GetAt(0, &key), Key(1));
    EXPECT_EQ(key, Key(4));
}

TEST_F(NPointerMapTest, RemoveValueRemovesEveryHolder) {
    NPointerMap map(20);
    for (int i = 0; i < 6; ++i) {
        map.Add(Key(i), i % 2 == 0 ? Value(1) : Value(2));
    }
    // Keys 0, 2 and 4 hold this value and go in one call. The answer is 0 when something was
    // removed and 1 when no entry held the value.
    EXPECT_EQ(map.RemoveValue(Value(1)), 0);
    EXPECT_EQ(map.GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(map.GetAt(i), Value(2));
    }
    EXPECT_EQ(map.RemoveValue(Value(1)), 1);
    EXPECT_EQ(map.RemoveValue(Value(2)), 0);
    EXPECT_EQ(map.GetCount(), 0);
}

TEST_F(NPointerMapTest, RemoveAndSetValueAnswerZeroOrOne) {
    NPointerMap map(20);
    map.Add(Key(1), Value(1));
    map.Add(Key(2), nullptr);
    // A null value counts as not found, so the entry stays until SetValue gives it a real value;
    // after that Remove succeeds.
    EXPECT_EQ(map.Remove(Key(2)), 1);
    EXPECT_EQ(map.GetCount(), 2);
    EXPECT_EQ(map.Remove(Key(3)), 1);
    EXPECT_EQ(map.SetValue(Key(2), Value(5)), 0);
    EXPECT_EQ(map.Find(Key(2)), Value(5));
    // SetValue changes existing entries only. It does not add the missing key, as the final count
    // of 1 confirms.
    EXPECT_EQ(map.SetValue(Key(3), Value(5)), 1);
    EXPECT_EQ(map.Remove(Key(2)), 0);
    EXPECT_EQ(map.Find(Key(2)), nullptr);
    EXPECT_EQ(map.GetCount(), 1);
}

TEST_F(NPointerMapTest, RemoveAtUsesTheCurrentOrderWithoutSorting) {
    NPointerMap map(20);
    map.Add(Key(3), Value(3));
    map.Add(Key(1), Value(1));
    map.Sort();
    map.Add(Key(2), Value(2));
    map.Add(Key(0), Value(0));
    // Current order: 1, 3 (sorted), then 2, 0 as added.
    EXPECT_EQ(map.RemoveAt(2), 0);
    EXPECT_TRUE(map.IsDirty());
    EXPECT_EQ(map.RemoveAt(3), 1);
    EXPECT_EQ(map.RemoveAt(-1), 1);
    // After key 2 is gone the order is 1, 3, 0, so this takes out key 3. Had RemoveAt sorted
    // first, index 1 would have been key 1 and the last checks would fail.
    EXPECT_EQ(map.RemoveAt(1), 0);
    void* key = nullptr;
    EXPECT_EQ(map.GetAt(0, &key), Value(0));
    EXPECT_EQ(map.GetAt(1, &key), Value(1));
    EXPECT_EQ(map.GetCount(), 2);
}

TEST_F(NPointerMapTest, CopiesReadTheOtherInSortedOrder) {
    NPointerMap source(7);
    for (int i : {4, 2, 6}) {
        source.Add(Key(i), Value(i));
    }
    NPointerMap copy(source);
    // Copying sorts the source as a side effect, although Sort was not called on it.
    EXPECT_FALSE(source.IsDirty());
    EXPECT_EQ(copy.GetItemsPerBlock(), 7);
    EXPECT_EQ(copy.GetCount(), 3);
    // The copy holds the entries in the other's sorted order even before it sorts itself.
    EXPECT_EQ(copy.RemoveAt(0), 0);
    EXPECT_EQ(copy.Find(Key(2)), nullptr);
    EXPECT_EQ(copy.Find(Key(4)), Value(4));

    NPointerMap assigned(20);
    assigned.Add(Key(7), Value(7));
    // Assignment replaces the old entries and also takes over the block size, 7 instead of 20.
    assigned = source;
    EXPECT_EQ(assigned.GetItemsPerBlock(), 7);
    EXPECT_EQ(assigned.GetCount(), 3);
    EXPECT_EQ(assigned.Find(Key(7)), nullptr);
    NPointerMap& same = assigned;
    // Self-assignment through an alias must leave the entries in place, not clear them before
    // reading them.
    assigned = same;
    EXPECT_EQ(assigned.GetCount(), 3);
    EXPECT_EQ(assigned.Find(Key(6)), Value(6));
}

TEST_F(NPointerMapTest, ClearEmptiesTheMap) {
    NPointerMap map(2);
    for (int i = 0; i < 5; ++i) {
        map.Add(Key(i), Value(i));
    }
    // Five entries at two per block need 2 + 2 + 1, three blocks.
    EXPECT_EQ(map.GetBlockCount(), 3);
    map.Clear();
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_EQ(map.GetBlockCount(), 0);
    EXPECT_EQ(map.Find(Key(1)), nullptr);
    map.Add(Key(1), Value(1));
    EXPECT_EQ(map.Find(Key(1)), Value(1));
}

// Random runs against a model of the entry sequence: the sorted part followed by the entries added since
// the last sort, which RemoveAt addresses without sorting.
TEST(NPointerMapRandomTest, RandomRunsMatchTheSequenceModel) {
    std::mt19937 random(11);
    std::vector<char> storage(5000);
    // Slots not currently used as keys. Each slot is in the map at most once, so keys are unique
    // and every lookup has a single right answer. Shuffling makes additions arrive in random
    // address order.
    std::vector<int> unused(storage.size());
    for (std::size_t i = 0; i < unused.size(); ++i) {
        unused[i] = static_cast<int>(i);
    }
    std::shuffle(unused.begin(), unused.end(), random);
    NPointerMap map(20);
    std::vector<std::pair<void*, void*>> model;
    // Number of leading model entries that are in sorted order; those behind it stand in the order
    // they were added.
    std::size_t sortedPart = 0;
    // Mirrors the map's lazy sort: orders the added tail, then merges it with the sorted front.
    // Must run wherever the map itself would sort, or the positions in the two drift apart.
    auto sortModel = [&] {
        if (sortedPart == model.size()) {
            return;
        }
        auto less = [](const auto& a, const auto& b) {
            return reinterpret_cast<std::uintptr_t>(a.first) < reinterpret_cast<std::uintptr_t>(b.first);
        };
        auto middle = model.begin() + static_cast<std::ptrdiff_t>(sortedPart);
        std::sort(middle, model.end(), less);
        std::inplace_merge(model.begin(), middle, model.end(), less);
        sortedPart = model.size();
    };
    for (int step = 0; step < 6000; ++step) {
        unsigned int action = random() % 10;
        if (action < 5 && !unused.empty()) {
            int slot = unused.back();
            unused.pop_back();
            // Adding 1 keeps the value nonnull even for slot 0, so a found entry cannot be
            // mistaken for a miss.
            map.Add(&storage[slot], Value(slot + 1));
            model.emplace_back(&storage[slot], Value(slot + 1));
        } else if (action < 7 && !model.empty()) {
            sortModel();
            std::size_t index = random() % model.size();
            int found = -2;
            ASSERT_EQ(map.Find(model[index].first, &found), model[index].second);
            ASSERT_EQ(found, static_cast<int>(index));
        } else if (action < 9 && !model.empty()) {
            // The model is deliberately not sorted here, because RemoveAt works on the current
            // order.
            std::size_t index = random() % model.size();
            ASSERT_EQ(map.RemoveAt(static_cast<int>(index)), 0);
            // The distance from the start of the storage gives back the slot number, which becomes
            // free for a later addition.
            unused.push_back(static_cast<int>(static_cast<char*>(model[index].first) - storage.data()));
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(index));
            // Removing from the sorted front shrinks it: with 3 sorted entries, removing index 1
            // leaves 2. Removing from the tail leaves the number as it is.
            if (index < sortedPart) {
                --sortedPart;
            }
        } else if (!model.empty()) {
            sortModel();
            std::size_t index = random() % model.size();
            void* key = nullptr;
            ASSERT_EQ(map.GetAt(static_cast<int>(index), &key), model[index].second);
            ASSERT_EQ(key, model[index].first);
        }
        ASSERT_EQ(map.GetCount(), static_cast<int>(model.size()));
    }
    // GetAt in the loop below sorts the map, so the model has to be sorted first for the full
    // comparison.
    sortModel();
    for (int i = 0; i < map.GetCount(); ++i) {
        void* key = nullptr;
        ASSERT_EQ(map.GetAt(i, &key), model[static_cast<std::size_t>(i)].second);
        ASSERT_EQ(key, model[static_cast<std::size_t>(i)].first);
    }
}
