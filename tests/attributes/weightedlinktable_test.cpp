// Tests of the weighted link table: rows and lists, mirrored additions with their range check, searches,
// sums, and normalisation on both sides, repeated pairs included.
#include "attributes/weightedlinktable.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zyn;

namespace {

struct Pair {
    int i0;
    int i1;
    double weight;
};

// Every link has a mirror at its recorded position with the same weight and the list's index.
void ExpectMirrored(const NZynWeightedLinkTable& table) {
    // The two rows are the two sides of the table, so 1 - row is the opposite side. After Add(2,
    // 4, 0.5) on an empty table, link 0 in list 2 of row 0 has index 4 and mirror 0, which leads
    // to link 0 in list 4 of row 1, whose index is 2.
    for (int row = 0; row < 2; ++row) {
        for (int list = 0; list < table.GetListCount(row); ++list) {
            for (int k = 0; k < table.GetEntryCount(row, list); ++k) {
                const NZynWeightedLink* link = table.GetEntry(row, list, k);
                ASSERT_NE(link, nullptr);
                const NZynWeightedLink* mirror = table.GetEntry(1 - row, link->index, link->GetMirror());
                ASSERT_NE(mirror, nullptr) << "row " << row << " list " << list << " link " << k;
                EXPECT_EQ(mirror->index, list);
                EXPECT_EQ(mirror->weight, link->weight);
                // The way back must end at the starting link. With repeated pairs, index and
                // weight could both match on the wrong twin, and this position check tells them
                // apart.
                EXPECT_EQ(mirror->GetMirror(), k);
            }
        }
    }
}

// Copies the weights in stored order, so comparing the result with a vector checks order and
// number of links together with the values.
std::vector<double> Weights(const NZynWeightedLinkTable& table, int row, int list) {
    std::vector<double> weights;
    for (int k = 0; k < table.GetEntryCount(row, list); ++k) {
        weights.push_back(table.GetEntry(row, list, k)->weight);
    }
    return weights;
}

} // namespace

TEST(NZynWeightedLinkTableTest, NewTableHasEmptyListsInBothRows) {
    NZynWeightedLinkTable table(3, 5);
    EXPECT_EQ(table.GetListCount(0), 3);
    EXPECT_EQ(table.GetListCount(1), 5);
    for (int row = 0; row < 2; ++row) {
        for (int list = 0; list < table.GetListCount(row); ++list) {
            EXPECT_EQ(table.GetEntryCount(row, list), 0);
            EXPECT_EQ(table.SumWeights(row, list, false), 0.0);
            EXPECT_EQ(table.SumWeights(row, list, true), 0.0);
        }
    }
    // A row other than 0 or 1 answers zero lists, so a loop over such a row does nothing.
    EXPECT_EQ(table.GetListCount(2), 0);
    EXPECT_EQ(table.GetListCount(-1), 0);
}

TEST(NZynWeightedLinkTableTest, AddWritesTheLinkOnBothSides) {
    NZynWeightedLinkTable table(3, 5);
    ASSERT_TRUE(table.Add(2, 4, 0.5));
    const NZynWeightedLink* forward = table.GetEntry(0, 2, 0);
    const NZynWeightedLink* backward = table.GetEntry(1, 4, 0);
    ASSERT_NE(forward, nullptr);
    ASSERT_NE(backward, nullptr);
    EXPECT_EQ(forward->index, 4);
    EXPECT_EQ(forward->weight, 0.5);
    EXPECT_EQ(backward->index, 2);
    EXPECT_EQ(backward->weight, 0.5);
    EXPECT_EQ(table.GetEntryCount(0, 2), 1);
    EXPECT_EQ(table.GetEntryCount(1, 4), 1);
    EXPECT_EQ(table.GetEntry(0, 2, 1), nullptr);
    ExpectMirrored(table);
}

TEST(NZynWeightedLinkTableTest, AddRefusesIndicesOutsideTheirRow) {
    NZynWeightedLinkTable table(3, 5);
    // Row 0 has 3 lists and row 1 has 5, so the pair 3, 0 would pass if the two limits were mixed
    // up. The other pairs go past an end or below zero on either side.
    for (Pair pair :
         {Pair{3, 0, 1.0}, Pair{-1, 0, 1.0}, Pair{0, 5, 1.0}, Pair{0, -1, 1.0}, Pair{5, 3, 1.0}}) {
        EXPECT_FALSE(table.Add(pair.i0, pair.i1, pair.weight)) << pair.i0 << ", " << pair.i1;
    }
    // A refused pair must leave nothing behind on the valid side either: 0, 5 names a real list in
    // row 0, and that list has to stay empty.
    for (int row = 0; row < 2; ++row) {
        for (int list = 0; list < table.GetListCount(row); ++list) {
            EXPECT_EQ(table.GetEntryCount(row, list), 0);
        }
    }
}

TEST(NZynWeightedLinkTableTest, RepeatedPairsAreKeptInAdditionOrder) {
    NZynWeightedLinkTable table(2, 2);
    table.Add(1, 0, 1.0);
    table.Add(1, 0, 2.0);
    // The second link is stored next to the first; the weights are not added up to a single 3.0.
    EXPECT_EQ(Weights(table, 0, 1), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(Weights(table, 1, 0), (std::vector<double>{1.0, 2.0}));
    ExpectMirrored(table);
}

TEST(NZynWeightedLinkTableTest, FindAnswersTheFirstLinkWithTheKey) {
    NZynWeightedLinkTable table(2, 4);
    EXPECT_EQ(table.Find(0, 0, 1), -1);
    table.Add(0, 3, 1.0);
    table.Add(0, 1, 1.0);
    table.Add(0, 1, 2.0);
    // List 0 of row 0 holds the keys 3, 1, 1 in that order, so key 1 is first met at position 1
    // and key 3 at position 0. The answer is a position in the list, not a weight or an index.
    EXPECT_EQ(table.Find(0, 0, 1), 1);
    EXPECT_EQ(table.Find(0, 0, 3), 0);
    EXPECT_EQ(table.Find(0, 0, 2), -1);
    EXPECT_EQ(table.Find(1, 1, 0), 0);
    // A list or row that does not exist gives the same -1 as a key that is not found.
    EXPECT_EQ(table.Find(0, 7, 0), -1);
    EXPECT_EQ(table.Find(3, 0, 0), -1);
}

TEST(NZynWeightedLinkTableTest, SumWeightsPlainAndAbsolute) {
    NZynWeightedLinkTable table(1, 3);
    table.Add(0, 0, -1.0);
    table.Add(0, 1, 3.0);
    table.Add(0, 2, 0.5);
    EXPECT_EQ(table.SumWeights(0, 0, false), 2.5);
    // Plain, the sum is -1 + 3 + 0.5 = 2.5; with absolute values it is 1 + 3 + 0.5 = 4.5. The call
    // after this names list 1 of row 0, which has one list, and gets 0.
    EXPECT_EQ(table.SumWeights(0, 0, true), 4.5);
    EXPECT_EQ(table.SumWeights(0, 1, false), 0.0);
    EXPECT_EQ(table.SumWeights(1, 1, false), 3.0);
    EXPECT_EQ(table.SumWeights(1, 9, false), 0.0);
}

TEST(NZynWeightedLinkTableTest, NormaliseDividesEachListByItsSumOnBothSides) {
    struct Case {
        const char* name;
        std::vector<double> weights;
        bool absolute;
        std::vector<double> expected;
    };
    // In the absolute case the sum is 1 + 3 = 4, and -1 becomes 0.25, so the sign is dropped from
    // the stored weight too. In the plain case with a negative sum, -1 / -4 gives 0.25 by ordinary
    // division. A zero sum sets the weights to 0 instead of dividing by it.
    const std::vector<Case> cases = {
        {"plain", {1.0, 3.0}, false, {0.25, 0.75}},
        {"absolute", {-1.0, 3.0}, true, {0.25, 0.75}},
        {"zero sum", {1.0, -1.0}, false, {0.0, 0.0}},
        {"negative sum", {-1.0, -3.0}, false, {0.25, 0.75}},
        {"negative absolute", {-2.0, -2.0}, true, {0.5, 0.5}},
        {"single", {5.0}, false, {1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list under test is list 1 of row 1; its links come from distinct row-0 items.
        NZynWeightedLinkTable table(static_cast<int>(c.weights.size()), 2);
        for (int k = 0; k < static_cast<int>(c.weights.size()); ++k) {
            table.Add(k, 1, c.weights[k]);
        }
        table.Normalise(1, c.absolute);
        // Exact comparison works because the expected values are whole numbers and quarters or
        // halves, which a double holds without rounding.
        EXPECT_EQ(Weights(table, 1, 1), c.expected);
        for (int k = 0; k < static_cast<int>(c.weights.size()); ++k) {
            EXPECT_EQ(table.GetEntry(0, k, 0)->weight, c.expected[k]);
        }
        ExpectMirrored(table);
    }
}

TEST(NZynWeightedLinkTableTest, NormalisePairsRepeatedLinksByOccurrence) {
    // Item 0 of row 0 reaches item 1 of row 1 twice (one control point in two window positions).
    NZynWeightedLinkTable table(2, 2);
    table.Add(0, 1, 1.0);
    table.Add(1, 1, 4.0);
    table.Add(0, 1, 3.0);
    table.Normalise(1, false);
    // The list holds 1, 4 and 3, with the sum 8, which gives 0.125, 0.5 and 0.375. On the other
    // side, item 0 must receive 0.125 and 0.375 in its two links; looking up the mirror by index
    // alone would hit the first of them twice.
    EXPECT_EQ(Weights(table, 1, 1), (std::vector<double>{0.125, 0.5, 0.375}));
    EXPECT_EQ(Weights(table, 0, 0), (std::vector<double>{0.125, 0.375}));
    EXPECT_EQ(Weights(table, 0, 1), (std::vector<double>{0.5}));
    ExpectMirrored(table);

    table.Normalise(0, false);
    EXPECT_EQ(Weights(table, 0, 0), (std::vector<double>{0.25, 0.75}));
    EXPECT_EQ(Weights(table, 0, 1), (std::vector<double>{1.0}));
    // Row 0 was normalised last: 0.125 and 0.375 were divided by 0.5, and the single 0.5 by
    // itself. The list in row 1 now adds up to 2, so normalising one side does not keep the other
    // side normalised.
    EXPECT_EQ(Weights(table, 1, 1), (std::vector<double>{0.25, 1.0, 0.75}));
    ExpectMirrored(table);
}

TEST(NZynWeightedLinkTableTest, NormaliseOfAnotherRowChangesNothing) {
    NZynWeightedLinkTable table(1, 1);
    table.Add(0, 0, 2.0);
    table.Normalise(2, true);
    table.Normalise(-1, true);
    EXPECT_EQ(table.GetEntry(0, 0, 0)->weight, 2.0);
}

TEST(NZynWeightedLinkTableTest, WeightWrittenThroughGetEntryIsNormalisedOnBothSides) {
    NZynWeightedLinkTable table(1, 2);
    table.Add(0, 0, 1.0);
    table.Add(0, 1, 1.0);
    // This changes the link on one side; its mirror is a separate record. Normalise then takes the
    // sum 1 + 3 = 4 from the row it is given and writes 0.25 and 0.75 to both sides, which brings
    // the mirror back in step.
    table.GetEntry(0, 0, 1)->weight = 3.0;
    table.Normalise(0, false);
    EXPECT_EQ(Weights(table, 0, 0), (std::vector<double>{0.25, 0.75}));
    EXPECT_EQ(table.GetEntry(1, 1, 0)->weight, 0.75);
}

TEST(NZynWeightedLinkTableTest, InitDiscardsEveryLinkAndList) {
    NZynWeightedLinkTable table(3, 5);
    table.Add(2, 4, 0.5);
    table.Add(0, 0, 1.5);
    ASSERT_TRUE(table.Init(2, 1));
    EXPECT_EQ(table.GetListCount(0), 2);
    EXPECT_EQ(table.GetListCount(1), 1);
    EXPECT_EQ(table.GetEntryCount(0, 0), 0);
    EXPECT_EQ(table.GetEntryCount(1, 0), 0);
    // Index 2 was valid while row 0 had 3 lists. Being refused now shows that the range check
    // follows the new size.
    EXPECT_FALSE(table.Add(2, 0, 1.0));

    table.Clear();
    EXPECT_EQ(table.GetListCount(0), 0);
    EXPECT_EQ(table.GetListCount(1), 0);
    // A negative size is taken as no lists and is not reported as a failure.
    ASSERT_TRUE(table.Init(-4, 0));
    EXPECT_EQ(table.GetListCount(0), 0);
}

TEST(NZynWeightedLinkTableTest, NormaliseOfOneLongListReachesEveryMirror) {
    // 2,000 row-0 items all linked to one row-1 item: a mirror found by search would make this quadratic.
    constexpr int links = 2000;
    NZynWeightedLinkTable table(links, 1);
    for (int k = 0; k < links; ++k) {
        table.Add(k, 0, 1.0);
    }
    table.Normalise(1, true);
    // Adding 1/2000 two thousand times gathers rounding error, hence the tolerance. The single
    // weights below can be compared exactly, because a sum of 2000 ones has no rounding.
    EXPECT_NEAR(table.SumWeights(1, 0, false), 1.0, 1e-12);
    for (int k = 0; k < links; ++k) {
        EXPECT_EQ(table.GetEntry(0, k, 0)->weight, 1.0 / links);
    }
}
