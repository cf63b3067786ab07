// Tests of the sparse copy-on-write bit set.
#include "foundation/bitset.h"

#include "foundation/memorypool.h"
#include "foundation/nstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace zyn;

namespace {

// Checks a sparse bit set that keeps its bits in segments of 32-bit words and shares storage
// between copies until one is written. Helpers build a set bit by bit, read its members back
// through FindNext and list the word ranges its segments cover, so tests can compare both contents
// and layout. Expected results come from tables, from std::set, or from a random run with a
// parallel model. The fixture starts the memory pools before each test body and stops them after
// the body's sets are gone; the last test handles the pools itself, because it needs sets that
// cross those boundaries.
struct SegmentRange {
    int firstWord;
    int wordCount;
    // Memberwise comparison lets EXPECT_EQ compare whole vectors of segments at once.
    bool operator==(const SegmentRange&) const = default;
};

// Asks for segments 0 to GetSegmentCount() - 1. The range starts zeroed, so a refused GetSegment
// records a failure and adds {0, 0} rather than unset numbers.
std::vector<SegmentRange> SegmentsOf(const NBitSet& set) {
    std::vector<SegmentRange> segments;
    for (int i = 0; i < set.GetSegmentCount(); ++i) {
        SegmentRange range{};
        EXPECT_TRUE(set.GetSegment(i, range.firstWord, range.wordCount));
        segments.push_back(range);
    }
    return segments;
}

// The set bits, found through FindNext.
std::vector<int> BitsOf(const NBitSet& set) {
    std::vector<int> bits;
    // FindNext takes the wanted value by pointer: pointing at true limits the search to set bits,
    // while null would accept either value.
    const bool wanted = true;
    int from = 0;
    int found = -1;
    // A result of 0 means an index was found. The end argument is null, so the search is unbounded
    // and the highest index can be reported too.
    while (set.FindNext(&found, nullptr, &from, nullptr, &wanted) == 0) {
        bits.push_back(found);
        // Stepping past INT_MAX would overflow the int, so the walk ends here.
        if (found == INT_MAX) {
            break;
        }
        // The start index is inclusive; without the step of one the same bit would be found
        // forever.
        from = found + 1;
    }
    return bits;
}

// Sets the bits in the order given, which matters to the layout tests: the same bits may arrive
// ascending, descending or with a gap filled last. A refused SetBit fails the running test but the
// set is still returned.
NBitSet MakeSet(const std::vector<int>& bits) {
    NBitSet set;
    for (int bit : bits) {
        EXPECT_TRUE(set.SetBit(bit)) << bit;
    }
    return set;
}

// Used in failure messages only. Each number is followed by a space, so {100, 400} gives "100 400
// " and further text can follow directly.
std::string Printed(const std::vector<int>& bits) {
    std::string text;
    for (int bit : bits) {
        text += std::to_string(bit) + " ";
    }
    return text;
}

// Bit sets take their memory from a pool that exists while the memory pools run.
class NBitSetTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without pools.
    void SetUp() override { ASSERT_TRUE(InitMemoryPools()); }
    void TearDown() override { ShutdownMemoryPools(); }
};

} // namespace

// A set covers whole words: {0, 1, 2} covers bits 0 to 31, so the first clear bit is 3, while
// {100} covers word 3, bits 96 to 127, and a search from 128 finds nothing.
TEST_F(NBitSetTest, FindNextAnswersTheFirstIndexWithTheWantedValue) {
    // Marks a case without an end bound, which is passed as a null pointer; no case uses INT_MIN
    // as a real end.
    constexpr int kNone = INT_MIN;
    struct Case {
        std::vector<int> bits;
        int start;
        int end;
        // An empty optional becomes a null pointer and accepts a bit of either value.
        std::optional<bool> wanted;
        // The expected index, or -1 when nothing matches; the expected return code is derived from
        // its sign.
        int index;
    };
    const Case cases[] = {
        // Nothing is covered in a new set.
        {{}, 0, kNone, false, -1},
        {{}, 0, kNone, true, -1},
        {{}, 0, kNone, std::nullopt, -1},
        {{0, 1, 2}, 0, kNone, false, 3},
        {{0, 1, 2}, 1, kNone, true, 1},
        {{0, 1, 2}, 3, kNone, true, -1},
        // Uncovered bits after the last segment are never reported.
        {{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
          16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
         0,
         kNone,
         false,
         -1},
        // Uncovered bits before a segment count as clear.
        {{100}, 0, kNone, false, 0},
        {{100}, 40, kNone, false, 40},
        {{100}, 96, kNone, false, 96},
        {{100}, 100, kNone, false, 101},
        {{100}, 0, kNone, true, 100},
        {{100}, 50, kNone, std::nullopt, 50},
        {{100}, 128, kNone, std::nullopt, -1},
        {{100}, 101, kNone, true, -1},
        {{100, 1000}, 101, kNone, true, 1000},
        {{100, 1000}, 128, kNone, false, 128},
        // The end index is not reached.
        {{100}, 0, 100, true, -1},
        {{100}, 0, 101, true, 100},
        {{100, 1000}, 101, 1000, true, -1},
        {{100}, 10, 10, false, -1},
        {{100}, 10, 5, std::nullopt, -1},
        // A negative start counts as 0.
        {{3}, -20, kNone, true, 3},
    };
    for (const Case& c : cases) {
        const NBitSet set = MakeSet(c.bits);
        const bool wanted = c.wanted.value_or(false);
        // No case expects 12345, so a search that leaves the output unwritten is caught, also when
        // it finds nothing and must store -1.
        int index = 12345;
        const std::uint8_t result = set.FindNext(&index, nullptr, &c.start, c.end == kNone ? nullptr : &c.end,
                                                 c.wanted ? &wanted : nullptr);
        EXPECT_EQ(index, c.index) << Printed(c.bits) << "start " << c.start << " end " << c.end;
        // The return code runs opposite to a bool: 0 for found, 1 for nothing found.
        EXPECT_EQ(result, c.index < 0 ? 1 : 0) << Printed(c.bits) << "start " << c.start;
    }
}

TEST_F(NBitSetTest, FindNextWithoutAStartBeginsAtZero) {
    const NBitSet set = MakeSet({7, 9});
    int index = -1;
    // With no wanted value given, index 0 is a match although its bit is clear.
    EXPECT_EQ(set.FindNext(&index), 0);
    EXPECT_EQ(index, 0);
    const bool set1 = true;
    EXPECT_EQ(set.FindNext(&index, nullptr, nullptr, nullptr, &set1), 0);
    EXPECT_EQ(index, 7);
}

// A bit's word is its index divided by 32, rounded down: 704 lies in word 22 and 700 in word 21.
// Seen from word 31 these are 9 and 10 words away, so the first joins the segment there and the
// second starts its own.
TEST_F(NBitSetTest, SegmentsJoinWithinTheirWindowAndStaySeparateBeyondIt) {
    struct Case {
        std::vector<int> bits;
        std::vector<SegmentRange> segments;
    };
    const Case cases[] = {
        {{100}, {{3, 1}}},
        // Word 12 lies within 9 words of word 3: the segment grows to cover it.
        {{100, 400}, {{3, 10}}},
        // Word 31 lies further away: a second segment.
        {{100, 400, 1000}, {{3, 10}, {31, 1}}},
        {{100, 1000}, {{3, 1}, {31, 1}}},
        {{1000, 100}, {{3, 1}, {31, 1}}},
        // A range whose window reaches a later segment joins it.
        {{100, 1000, 704}, {{3, 1}, {22, 10}}},
        {{100, 1000, 700}, {{3, 1}, {21, 1}, {31, 1}}},
        // Word 8 joins word 0, and the grown segment then reaches word 16: one segment.
        {{0, 512, 256}, {{0, 17}}},
        {{512, 0, 256}, {{0, 17}}},
        // Bits within a covered word add nothing.
        {{64, 65, 95, 70}, {{2, 1}}},
        {{5000000}, {{156250, 1}}},
    };
    for (const Case& c : cases) {
        // The insertion order of the case is kept, since a bit that lands between two segments may
        // have to bridge them: words 0 and 16 stay apart until word 8 arrives.
        const NBitSet set = MakeSet(c.bits);
        EXPECT_EQ(SegmentsOf(set), c.segments) << Printed(c.bits);
        // FindNext reports ascending indices without repeats, so the inserted list is brought into
        // that form before it is compared.
        std::vector<int> sorted(c.bits);
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        EXPECT_EQ(BitsOf(set), sorted) << Printed(c.bits);
        EXPECT_EQ(set.GetCount(), static_cast<int>(sorted.size()));
    }
}

TEST_F(NBitSetTest, SetClearAndGetBit) {
    NBitSet set;
    EXPECT_FALSE(set.GetBit(3));
    EXPECT_TRUE(set.SetBit(3));
    // Setting a bit that is already set succeeds and must not be counted twice; the count below is
    // 2 for bits 3 and 40.
    EXPECT_TRUE(set.SetBit(3));
    EXPECT_TRUE(set.SetBit(40));
    EXPECT_TRUE(set.GetBit(3));
    EXPECT_TRUE(set.GetBit(40));
    EXPECT_FALSE(set.GetBit(4));
    EXPECT_EQ(set.GetCount(), 2);

    EXPECT_TRUE(set.ClearBit(3));
    EXPECT_FALSE(set.GetBit(3));
    EXPECT_EQ(set.GetCount(), 1);
    // Clearing a clear bit succeeds as well, and the count must not drop a second time.
    EXPECT_TRUE(set.ClearBit(3));
    EXPECT_EQ(set.GetCount(), 1);
    // The cleared bit's word stays covered.
    EXPECT_EQ(SegmentsOf(set), (std::vector<SegmentRange>{{0, 2}}));

    // Clearing a bit that no segment covers changes nothing.
    EXPECT_TRUE(set.ClearBit(100000));
    // Bits 3 and 40 lie in words 0 and 1, hence one segment of two words. Clearing bit 100000 must
    // not create a segment for word 3125.
    EXPECT_EQ(SegmentsOf(set), (std::vector<SegmentRange>{{0, 2}}));
    EXPECT_EQ(set.GetCount(), 1);

    // Negative indices are no members.
    EXPECT_FALSE(set.SetBit(-1));
    EXPECT_FALSE(set.GetBit(-1));
    // Setting a negative index is refused, but clearing one succeeds, because the bit is absent
    // afterwards as asked.
    EXPECT_TRUE(set.ClearBit(-5));
    EXPECT_EQ(set.GetCount(), 1);

    // Unlike clearing single bits, Clear gives up the segments and the slot table too, and the set
    // can be filled again afterwards.
    set.Clear();
    EXPECT_EQ(set.GetCount(), 0);
    EXPECT_EQ(set.GetSegmentCount(), 0);
    EXPECT_EQ(set.GetSlotCapacity(), 0);
    EXPECT_TRUE(set.SetBit(9));
    EXPECT_EQ(BitsOf(set), std::vector<int>{9});
}

// INT_MAX is the last bit of word 67108863. The end bound is exclusive and cannot name INT_MAX +
// 1, so the searches here run without one, and a walk has to stop at this bit without stepping
// past it.
TEST_F(NBitSetTest, TheHighestIndexIsStoredAndFound) {
    NBitSet set;
    ASSERT_TRUE(set.SetBit(INT_MAX));
    EXPECT_TRUE(set.GetBit(INT_MAX));
    EXPECT_FALSE(set.GetBit(INT_MAX - 1));
    EXPECT_EQ(BitsOf(set), std::vector<int>{INT_MAX});
    std::vector<int> visited;
    const bool one = true;
    set.ForEachBit(
        [&visited](int index, bool) {
            visited.push_back(index);
            return true;
        },
        nullptr, nullptr, &one);
    EXPECT_EQ(visited, std::vector<int>{INT_MAX});
    int index = 0;
    const int start = INT_MAX;
    // The start equals the only member, which checks that the start is inclusive at the very top
    // of the range.
    EXPECT_EQ(set.FindNext(&index, nullptr, &start), 0);
    EXPECT_EQ(index, INT_MAX);
}

TEST_F(NBitSetTest, FarApartSegmentsUseMemoryLinearInTheirNumber) {
    constexpr int kSegments = 1000;
    // Neighbours are 10000 bits, over 312 words, apart, far outside the 9-word joining distance,
    // so each bit keeps a segment of its own.
    constexpr int kSpacing = 10000;
    std::vector<int> ascending;
    for (int i = 0; i < kSegments; ++i) {
        ascending.push_back(i * kSpacing);
    }
    std::vector<int> descending(ascending.rbegin(), ascending.rend());
    std::vector<int> shuffled(ascending);
    // The three orders add new segments at the end, at the front and in between. The fixed seed
    // repeats the same shuffle on each run.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    for (const std::vector<int>* order : {&ascending, &descending, &shuffled}) {
        const NBitSet set = MakeSet(*order);
        EXPECT_EQ(set.GetSegmentCount(), kSegments);
        // The slot table may hold at most one spare slot per used one. With 8-byte pointers the
        // memory bound below comes to 1000 * 32 + 64 = 32064 bytes, while one bit for each index
        // up to 9990000 would take over a megabyte.
        EXPECT_LE(set.GetSlotCapacity(), 2 * kSegments);
        // Per segment: one slot pointer (at most two with the table's reserve) and a one-word segment block.
        EXPECT_LE(set.GetMemoryUsage(), static_cast<std::size_t>(kSegments) * (2 * sizeof(void*) + 16) + 64);
        EXPECT_EQ(BitsOf(set), ascending);
        EXPECT_EQ(set.GetCount(), kSegments);
    }
}

// Sharing ends on the first write that changes a bit, not on the first call of a writing method.
TEST_F(NBitSetTest, CopiesShareStorageUntilOneIsWritten) {
    NBitSet original = MakeSet({1, 100, 5000});
    NBitSet copy(original);
    EXPECT_TRUE(copy.SharesStorageWith(original));
    EXPECT_EQ(BitsOf(copy), (std::vector<int>{1, 100, 5000}));

    // Writes that change no bit keep the sharing.
    EXPECT_TRUE(copy.SetBit(100));
    // Bit 2 lies in covered word 0 but is already clear, and bit 900000 is not covered at all;
    // neither call has anything to change.
    EXPECT_TRUE(copy.ClearBit(2));
    EXPECT_TRUE(copy.ClearBit(900000));
    // Three combinations without effect: a union with a subset, an intersection (kind 0) with a
    // superset, and a difference (kind 1) with a set that has no common bit, though bit 2 shares a
    // word with bit 1.
    EXPECT_TRUE(copy.Union(MakeSet({1, 5000})));
    EXPECT_TRUE(copy.Combine(0, MakeSet({1, 100, 5000, 7})));
    EXPECT_TRUE(copy.Combine(1, MakeSet({2, 6000})));
    EXPECT_TRUE(copy.SharesStorageWith(original));

    // A real change gives the writer its own storage and leaves the other set as it was.
    EXPECT_TRUE(copy.SetBit(101));
    EXPECT_FALSE(copy.SharesStorageWith(original));
    EXPECT_EQ(BitsOf(copy), (std::vector<int>{1, 100, 101, 5000}));
    EXPECT_EQ(BitsOf(original), (std::vector<int>{1, 100, 5000}));

    NBitSet second = original;
    EXPECT_TRUE(second.ClearBit(5000));
    EXPECT_EQ(BitsOf(second), (std::vector<int>{1, 100}));
    EXPECT_EQ(BitsOf(original), (std::vector<int>{1, 100, 5000}));
    EXPECT_EQ(original.GetCount(), 3);
    EXPECT_EQ(second.GetCount(), 2);
}

TEST_F(NBitSetTest, EveryWritingOperationLeavesTheSharerUntouched) {
    // The two sets have only 31 and 4001 in common, so intersection, difference, union and xor
    // each change the written copy. An operation without effect would keep the sharing and fail
    // the check below.
    const std::vector<int> bits = {0, 31, 32, 300, 4000, 4001, 90000};
    const NBitSet other = MakeSet({31, 33, 4001, 4100, 123456});
    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain function pointer.
        bool (*write)(NBitSet&, const NBitSet&);
    };
    // The three SetBit cases take different paths: 299 falls in covered word 9, 700000 needs a new
    // far segment, and 3900 in word 121 joins the segment at word 125.
    const Case cases[] = {
        {"SetBit", [](NBitSet& s, const NBitSet&) { return s.SetBit(299); }},
        {"SetBit far", [](NBitSet& s, const NBitSet&) { return s.SetBit(700000); }},
        {"SetBit joining", [](NBitSet& s, const NBitSet&) { return s.SetBit(3900); }},
        {"ClearBit", [](NBitSet& s, const NBitSet&) { return s.ClearBit(4000); }},
        {"intersection", [](NBitSet& s, const NBitSet& o) { return s.Combine(0, o); }},
        {"difference", [](NBitSet& s, const NBitSet& o) { return s.Combine(1, o); }},
        {"union", [](NBitSet& s, const NBitSet& o) { return s.Union(o); }},
        {"xor", [](NBitSet& s, const NBitSet& o) { return s.Xor(o); }},
        {"Clear",
         [](NBitSet& s, const NBitSet&) {
             s.Clear();
             return true;
         }},
    };
    for (const Case& c : cases) {
        NBitSet original = MakeSet(bits);
        // The layout is recorded before the copy is made, because a write that leaks into shared
        // storage could widen a segment without changing any bit.
        const std::vector<SegmentRange> segments = SegmentsOf(original);
        NBitSet copy = original;
        EXPECT_TRUE(c.write(copy, other)) << c.name;
        EXPECT_FALSE(copy.SharesStorageWith(original)) << c.name;
        EXPECT_EQ(BitsOf(original), bits) << c.name;
        EXPECT_EQ(SegmentsOf(original), segments) << c.name;
        EXPECT_EQ(original.GetCount(), static_cast<int>(bits.size())) << c.name;
    }
}

TEST_F(NBitSetTest, AssignmentAndMoveHandOverStorage) {
    NBitSet first = MakeSet({4, 400});
    NBitSet second = MakeSet({9});
    second = first;
    EXPECT_TRUE(second.SharesStorageWith(first));
    NBitSet& alias = second;
    // Self-assignment through a reference, while first shares the storage: the contents must
    // survive.
    second = alias;
    EXPECT_EQ(BitsOf(second), (std::vector<int>{4, 400}));

    NBitSet moved(std::move(first));
    EXPECT_EQ(BitsOf(moved), (std::vector<int>{4, 400}));
    EXPECT_EQ(first.GetSegmentCount(), 0);
    // The move passes on the storage itself instead of duplicating it, so the new owner still
    // shares with second.
    EXPECT_TRUE(moved.SharesStorageWith(second));

    NBitSet target = MakeSet({77});
    target = std::move(moved);
    EXPECT_EQ(BitsOf(target), (std::vector<int>{4, 400}));
    // Target and second share storage here; clearing one may only drop its own hold on it.
    second.Clear();
    EXPECT_EQ(BitsOf(target), (std::vector<int>{4, 400}));
    EXPECT_EQ(target.GetCount(), 2);
}

// Kinds 0 to 3 are intersection, difference, union and xor. For the first pair, kind 0 gives {5,
// 1000} and kind 3 gives {1, 2, 40, 41, 5000, 7000}.
TEST_F(NBitSetTest, CombineMatchesTheSetOperations) {
    const std::vector<std::pair<std::vector<int>, std::vector<int>>> pairs = {
        {{1, 5, 40, 1000, 5000}, {5, 41, 1000, 7000, 2}},
        {{0, 1, 2, 3}, {100000, 200000}},
        {{100000, 200000}, {0, 1, 2, 3}},
        {{10, 20, 30}, {10, 20, 30}},
        {{}, {3, 4}},
        {{3, 4}, {}},
        {{31, 32, 63, 64, 65, 300, 301, 302}, {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320}},
        {{1000}, {0, 5000}},
    };
    for (const auto& [left, right] : pairs) {
        // std::set orders the lists, some of which are unsorted, so the expected bits come out
        // ascending like those of BitsOf.
        const std::set<int> a(left.begin(), left.end());
        const std::set<int> b(right.begin(), right.end());
        for (unsigned kind = 0; kind < 4; ++kind) {
            std::set<int> expected;
            for (int bit : a) {
                const bool inB = b.count(bit) != 0;
                // Picks the bits of the left set: kind 0 keeps those also in b, kind 1 those not
                // in b, kind 2 all of them, and kind 3 all but the common ones, which the inner
                // test drops.
                if ((kind == 0 && inB) || (kind == 1 && !inB) || kind >= 2) {
                    if (!(kind == 3 && inB)) {
                        expected.insert(bit);
                    }
                }
            }
            // Union and xor also take the bits found only in the right set.
            if (kind >= 2) {
                for (int bit : b) {
                    if (a.count(bit) == 0) {
                        expected.insert(bit);
                    }
                }
            }
            NBitSet set = MakeSet(left);
            const NBitSet other = MakeSet(right);
            EXPECT_TRUE(set.Combine(kind, other));
            const std::vector<int> want(expected.begin(), expected.end());
            EXPECT_EQ(BitsOf(set), want)
                << "kind " << kind << ": " << Printed(left) << "| " << Printed(right);
            EXPECT_EQ(set.GetCount(), static_cast<int>(want.size())) << "kind " << kind;
            // The operand must come out of the call unchanged.
            EXPECT_EQ(BitsOf(other), std::vector<int>(b.begin(), b.end()));
        }
    }
}

TEST_F(NBitSetTest, CombineWithItselfOrASharerFollowsTheSetLaws) {
    struct Case {
        unsigned kind;
        // False passes the set itself as the operand, true a different object on the same storage.
        // In both cases the operand reads what the call is about to write.
        bool sharer;
        std::vector<int> bits;
    };
    const std::vector<int> bits = {2, 70, 9000};
    // Kind 7 lies outside the four named operations; combined with its own bits, the set is
    // expected to keep them.
    const Case cases[] = {
        {0, false, bits}, {0, true, bits}, {1, false, {}}, {1, true, {}},    {2, false, bits},
        {2, true, bits},  {3, false, {}},  {3, true, {}},  {7, false, bits}, {7, true, bits},
    };
    for (const Case& c : cases) {
        NBitSet set = MakeSet(bits);
        const NBitSet sharer = set;
        EXPECT_TRUE(set.Combine(c.kind, c.sharer ? sharer : set));
        EXPECT_EQ(BitsOf(set), c.bits) << c.kind << " " << c.sharer;
        // The sharer holds the old bits even where difference or xor empties the set.
        EXPECT_EQ(BitsOf(sharer), bits);
    }
    // An empty set intersected with anything stays empty; anything intersected with an empty set empties.
    NBitSet empty;
    EXPECT_TRUE(empty.Combine(0, MakeSet({5})));
    EXPECT_EQ(empty.GetSegmentCount(), 0);
    NBitSet full = MakeSet({5});
    EXPECT_TRUE(full.Combine(0, NBitSet()));
    // An emptying intersection leaves no segment behind, whereas ClearBit keeps the word covered.
    EXPECT_EQ(full.GetSegmentCount(), 0);
}

// Random operations on a few sets, copies among them included, checked against a plain model. The bits fall
// in clusters far apart, so that sets hold several segments that grow, join and combine.
TEST_F(NBitSetTest, RandomOperationsAgreeWithAPlainModel) {
    constexpr int kSets = 4;
    // The fixed seed repeats the run, so the step number in a failure message leads back to the
    // same operation.
    std::mt19937 random(20240611);
    std::vector<NBitSet> sets(kSets);
    std::vector<std::set<int>> models(kSets);
    int mostSegments = 0;
    for (int step = 0; step < 4000; ++step) {
        const int target = static_cast<int>(random() % kSets);
        const int source = static_cast<int>(random() % kSets);
        // Twelve clusters start 20000 bits, or 625 words, apart and never join. Within a cluster,
        // 700 bits span 22 words, enough for separate segments that later grow together.
        const int bit = static_cast<int>(random() % 12) * 20000 + static_cast<int>(random() % 700);
        // Of ten values, 0 to 3 set a bit, 4 and 5 clear one, 6 copies a set and 7 to 9 combine
        // two.
        const unsigned op = random() % 10;
        NBitSet& set = sets[target];
        std::set<int>& model = models[target];
        if (op < 4) {
            ASSERT_TRUE(set.SetBit(bit));
            model.insert(bit);
        } else if (op < 6) {
            ASSERT_TRUE(set.ClearBit(bit));
            model.erase(bit);
        } else if (op == 6) {
            // Source and target may be the same set. Otherwise the two now share storage, so that
            // later steps write to shared sets.
            set = sets[source];
            model = models[source];
        } else {
            // op - 7 is 0 to 2 and the added draw 0 or 1, so kinds 0 to 3 all occur, with 1 and 2
            // twice as likely as 0 and 3.
            const unsigned kind = op - 7 + (random() % 2);
            const std::set<int> other = models[source];
            ASSERT_TRUE(set.Combine(kind, sets[source]));
            // The standard set algorithms must not write into their input ranges, so the result is
            // collected apart and assigned afterwards.
            std::set<int> result;
            const auto out = std::inserter(result, result.begin());
            switch (kind) {
            case 0:
                std::set_intersection(model.begin(), model.end(), other.begin(), other.end(), out);
                break;
            case 1:
                std::set_difference(model.begin(), model.end(), other.begin(), other.end(), out);
                break;
            case 2:
                std::set_union(model.begin(), model.end(), other.begin(), other.end(), out);
                break;
            default:
                std::set_symmetric_difference(model.begin(), model.end(), other.begin(), other.end(), out);
                break;
            }
            model = result;
        }
        ASSERT_EQ(BitsOf(set), std::vector<int>(model.begin(), model.end())) << "step " << step;
        ASSERT_EQ(set.GetCount(), static_cast<int>(model.size())) << "step " << step;
        mostSegments = std::max(mostSegments, set.GetSegmentCount());
        // The checks above see only the written set. This wider check finds a write that reached
        // another set through shared storage.
        if (step % 50 == 0) {
            for (int i = 0; i < kSets; ++i) {
                ASSERT_EQ(BitsOf(sets[i]), std::vector<int>(models[i].begin(), models[i].end()))
                    << "step " << step << " set " << i;
            }
        }
    }
    // Guards the test itself: at some step one set must have held at least six segments, or the
    // joining and combining of several segments went untested.
    EXPECT_GE(mostSegments, 6);
}

TEST_F(NBitSetTest, ForEachBitVisitsWhatFindNextAccepts) {
    const NBitSet set = MakeSet({1, 3, 100});
    std::vector<std::pair<int, bool>> visits;
    const auto record = [&visits](int index, bool value) {
        visits.emplace_back(index, value);
        return true;
    };
    const bool one = true;
    set.ForEachBit(record, nullptr, nullptr, &one);
    EXPECT_EQ(visits, (std::vector<std::pair<int, bool>>{{1, true}, {3, true}, {100, true}}));

    // Clear bits: the uncovered ones before the segment, the covered ones, none after the last segment.
    visits.clear();
    const bool zero = false;
    const int start = 94;
    set.ForEachBit(record, &start, nullptr, &zero);
    std::vector<std::pair<int, bool>> expected;
    // Words 0 and 3 are close enough to join, so coverage ends with bit 127. From 94 that makes 34
    // indices less the set bit 100: 33 visits.
    for (int i = 94; i < 128; ++i) {
        if (i != 100) {
            expected.emplace_back(i, false);
        }
    }
    EXPECT_EQ(visits, expected);

    // Either value from 98 to the end bound 102.
    visits.clear();
    const int from = 98;
    const int end = 102;
    set.ForEachBit(record, &from, &end, nullptr);
    EXPECT_EQ(visits,
              (std::vector<std::pair<int, bool>>{{98, false}, {99, false}, {100, true}, {101, false}}));

    // The visitor stops the walk: the first clear bit.
    int firstClear = -1;
    // Bit 0 is clear, so the very first visit answers false. If the walk went on, a later clear
    // index would overwrite the result.
    set.ForEachBit(
        [&firstClear](int index, bool value) {
            if (!value) {
                firstClear = index;
                return false;
            }
            return true;
        },
        nullptr, nullptr, nullptr);
    EXPECT_EQ(firstClear, 0);
}

TEST_F(NBitSetTest, CountFollowsEveryChange) {
    NBitSet set = MakeSet({1, 2, 3});
    EXPECT_EQ(set.GetCount(), 3);
    ASSERT_TRUE(set.SetBit(4));
    EXPECT_EQ(set.GetCount(), 4);
    ASSERT_TRUE(set.ClearBit(1));
    EXPECT_EQ(set.GetCount(), 3);
    ASSERT_TRUE(set.Union(MakeSet({1000, 1001})));
    EXPECT_EQ(set.GetCount(), 5);
    ASSERT_TRUE(set.Combine(1, MakeSet({2, 1000})));
    EXPECT_EQ(set.GetCount(), 3);
    // The bits at this point are 3, 4 and 1001. Xor with {3, 5} removes 3 and adds 5, so the count
    // stays 3 although the members change.
    ASSERT_TRUE(set.Xor(MakeSet({3, 5})));
    EXPECT_EQ(set.GetCount(), 3);
    set.Clear();
    EXPECT_EQ(set.GetCount(), 0);
}

TEST_F(NBitSetTest, DumpDescribesTheSetAndListsItsBits) {
    NBitSet set;
    ASSERT_TRUE(set.SetBit(1));
    // Text already in the string must stay in front of the dump.
    NString text("before:");
    set.Dump(text);
    ASSERT_TRUE(text.IsValid());
    const std::string dumped(text.Buffer(), static_cast<std::size_t>(text.GetLen()));
    char address[64];
    // The expected address is printed from the same object with %p, since its form differs between
    // platforms.
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(&set));
    const std::size_t memUsage = set.GetMemoryUsage();
    // Word 0 prints as 32 digits with the lowest bit first, so bit 1 is the second digit.
    EXPECT_EQ(dumped, std::string("before:this:") + address + ", SegmentsCount:1, BitsCount:1, MemUsage:" +
                          std::to_string(memUsage) + " bytes {\n01" + std::string(30, '0') + "\n}");
    // One slot, the set object and a one-word segment.
    EXPECT_EQ(memUsage, 16 + sizeof(void*) + sizeof(NBitSet) + 12 + 4);

    NBitSet empty;
    NString emptyText;
    empty.Dump(emptyText);
    const std::string emptyDump(emptyText.Buffer(), static_cast<std::size_t>(emptyText.GetLen()));
    EXPECT_NE(emptyDump.find(", SegmentsCount:0, BitsCount:0, MemUsage:"), std::string::npos);
    EXPECT_EQ(emptyDump.substr(emptyDump.size() - 5), " {\n\n}");

    // Bits far out: uncovered stretches print as 0.
    NBitSet spread = MakeSet({0, 70});
    NString spreadText;
    spread.Dump(spreadText);
    const std::string spreadDump(spreadText.Buffer(), static_cast<std::size_t>(spreadText.GetLen()));
    const std::string bits = spreadDump.substr(spreadDump.find("{\n") + 2);
    // Bit 70 lies in word 2, so three whole words print: 1 + 69 + 1 + 25 = 96 digits.
    EXPECT_EQ(bits, "1" + std::string(69, '0') + "1" + std::string(25, '0') + "\n}");
}

// Printing up to bit INT_MAX takes 2147483648 digits, one more than a 32-bit signed length can
// count.
TEST_F(NBitSetTest, DumpTooLongForAStringLeavesTheTextInvalid) {
    NBitSet set;
    ASSERT_TRUE(set.SetBit(INT_MAX));
    NString text("x");
    set.Dump(text);
    EXPECT_FALSE(text.IsValid());
}

// Sets made before the memory pools start or kept past their shutdown still work and free everything.
TEST(NBitSetLifetimeTest, SetsOutliveAndPrecedeTheMemoryPools) {
    NBitSet early = MakeSet({3, 3000});
    ASSERT_TRUE(InitMemoryPools());
    NBitSet during = MakeSet({5, 50000});
    NBitSet copy = early;
    // The copy shares storage made before the pools started and splits from it while they run.
    ASSERT_TRUE(copy.SetBit(4));
    ShutdownMemoryPools();
    // This write changes a set whose pools have already been shut down.
    ASSERT_TRUE(during.SetBit(6));
    EXPECT_EQ(BitsOf(during), (std::vector<int>{5, 6, 50000}));
    ASSERT_TRUE(InitMemoryPools());
    ASSERT_TRUE(early.Union(during));
    EXPECT_EQ(BitsOf(early), (std::vector<int>{3, 5, 6, 3000, 50000}));
    EXPECT_EQ(BitsOf(copy), (std::vector<int>{3, 4, 3000}));
    // This storage is given up while the pools run again; early and copy are destroyed only after
    // the second shutdown.
    during.Clear();
    ShutdownMemoryPools();
}
