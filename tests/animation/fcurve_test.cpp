// Tests of the function curve's key storage and key operations: blocks and the block table with their byte
// accounting, the fractional key search with its hint, insertion, replacement and removal across block
// boundaries, change notification (single events, held events, bulk fills), copies and clones.
#include "animation/fcurve.h"
#include "curvetesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

using namespace zyn;

using namespace curvetesting;

namespace {

// KeyFind as a plain linear walk from the hint, the reference for the fast search.
double ReferenceKeyFind(const NFCurve& curve, NTime t, int& h) {
    int n = curve.KeyGetCount();
    // An empty curve gives -1 and leaves the hint untouched. Returning here also keeps the clamp
    // below from getting the reversed range 0 to -1.
    if (n == 0) {
        return -1.0;
    }
    // A hint may be negative or past the end. With two keys, -7 becomes 0 and 99 becomes 1.
    int b = std::clamp(h, 0, n - 1);
    auto time = [&](int i) { return curve.KeyAt(i).GetTime(); };
    // Both parts of the fraction are turned into double seconds before dividing. The random test
    // compares with ASSERT_EQ, so changing this order of operations could alter the last bits and
    // fail it.
    auto seconds = [](NTime x) { return x.GetSecondDouble(); };
    // Going back, the walk stops at the nearest key at or before t, and the hint becomes that left
    // key. With keys at 0 s and 2 s, t at 0.5 s and hint 1, d is 0 and the position is 0 + 0.5 / 2
    // = 0.25.
    if (t < time(b)) {
        for (int d = b - 1; d >= 0; --d) {
            if (time(d) <= t) {
                h = d;
                return d + seconds(t - time(d)) / seconds(time(d + 1) - time(d));
            }
        }
        // Before the first key the position is a flat -0.5, however far away t is, which keeps it
        // apart from the -1 of an empty curve.
        h = 0;
        return -0.5;
    }
    if (t == time(b)) {
        h = b;
        return b;
    }
    // Going forward, the walk stops at the first key at or after t, and the hint becomes that
    // right key. The same position can therefore leave different hints, depending on the side the
    // search came from.
    for (int d = b + 1; d < n; ++d) {
        if (time(d) >= t) {
            h = d;
            return std::max((d - 1) + seconds(t - time(d - 1)) / seconds(time(d) - time(d - 1)), -0.5);
        }
    }
    // Past the last key the hint is n, one more than the last index, and the next call's clamp
    // brings it back. Two keys give position 1.5 and hint 2.
    h = n;
    return n - 0.5;
}

// Collects only ticks and values, so interpolation and tangents take no part in the comparisons
// built on this. The pairs have a form that std::map entries convert to, which the random edit
// test uses.
std::vector<std::pair<std::int64_t, float>> TimesAndValues(const NFCurve& curve) {
    std::vector<std::pair<std::int64_t, float>> result;
    for (int i = 0; i < curve.KeyGetCount(); ++i) {
        result.emplace_back(curve.KeyAt(i).GetTime().GetTicks(), curve.KeyAt(i).GetValue());
    }
    return result;
}

// Puts one key on each whole second from 0 to count - 1, with the square of its index as the
// value, so a key in the wrong place shows up by value too. The caller must hand the curve to
// NFCurve::Destroy.
NFCurve* MakeLinearCurve(int count) {
    NFCurve* curve = NFCurve::Create();
    for (int i = 0; i < count; ++i) {
        curve->KeyAdd(Seconds(i), MakeKey({static_cast<double>(i), static_cast<float>(i * i),
                                           NFCurveKey::InterpolationLinear}));
    }
    return curve;
}

} // namespace

TEST(NFCurveTest, NewCurveHasItsDefaults) {
    NFCurve curve;
    float red;
    float green;
    float blue;
    curve.GetColor(red, green, blue);
    EXPECT_EQ(red, 1.0f);
    EXPECT_EQ(green, 1.0f);
    EXPECT_EQ(blue, 1.0f);
    EXPECT_EQ(curve.GetValue(), 0.0f);
    EXPECT_EQ(curve.KeyGetCount(), 0);
    // Storage comes only with the first reserve or key: a new curve has neither blocks nor a block
    // table.
    EXPECT_EQ(curve.KeyGetCapacity(), 0);
    EXPECT_EQ(curve.KeyGetBlockCount(), 0);
    EXPECT_EQ(curve.GetPreExtrapolation(), NFCurve::ExtrapolationConstant);
    EXPECT_EQ(curve.GetPostExtrapolation(), NFCurve::ExtrapolationConstant);
    EXPECT_EQ(curve.GetPreExtrapolationCount(), 0);
    EXPECT_EQ(curve.GetPostExtrapolationCount(), 0);
    EXPECT_FALSE(curve.GetSelected());
    EXPECT_EQ(curve.GetTag(), 0);
    EXPECT_FALSE(curve.IsEvaluationCacheValid());
    EXPECT_EQ(curve.GetFullChangeCount(), 0);
    EXPECT_TRUE(curve.IsDeliveryOn());
    EXPECT_TRUE(curve.IsRecordingOn());
    EXPECT_TRUE(curve.IsStorageValid());
    // The tolerance is in ticks. KeyTimeToleranceIsNotAKeyMatch shows it to be about 1e-5 of a
    // second.
    EXPECT_EQ(NFCurve::GetKeyTimeTolerance(), NTime(461861));
}

TEST(NFCurveStorageTest, BlocksOfTwentyFiveAndChunksOfSixteenHundred) {
    // The byte counter is static and shared by the curves, so the tests compare differences from a
    // starting value rather than absolute numbers.
    int base = NFCurve::GetAllocatedBytes();
    NFCurve curve;
    // 1601 keys go one past a full chunk, which is 64 blocks of 25 keys. The last pass needs block
    // 65 and a second chunk, so capacity is 3200.
    for (int i = 0; i < 1601; ++i) {
        ASSERT_EQ(curve.KeyAppend(NTime(i), static_cast<float>(i)), i);
        // Keys 0 to 24 give 1 and key 25 gives 2, so a block is added only when a key needs it,
        // while capacity already counts the whole chunk.
        int blocks = i / 25 + 1;
        int chunks = i < 1600 ? 1 : 2;
        ASSERT_EQ(curve.KeyGetBlockCount(), blocks) << i;
        ASSERT_EQ(curve.KeyGetCapacity(), chunks * 1600) << i;
        // Each block counts 1024 bytes and each chunk of the table 256. At i = 1600 that makes 65
        // * 1024 + 2 * 256 = 67072.
        ASSERT_EQ(NFCurve::GetAllocatedBytes() - base, blocks * 1024 + chunks * 256) << i;
    }
    EXPECT_TRUE(curve.IsStorageValid());
    // The 26th key started the second block; every key kept its place while the table grew.
    EXPECT_EQ(curve.KeyAt(25).GetTime(), NTime(25));
    EXPECT_EQ(curve.KeyAt(1600).GetValue(), 1600.0f);
    for (int i = 0; i < 1601; ++i) {
        ASSERT_EQ(curve.KeyAt(i).GetTime(), NTime(i));
    }
    // Clearing gives back the table along with the blocks, unlike removing keys one at a time,
    // which keeps the storage.
    curve.KeyClear();
    EXPECT_EQ(NFCurve::GetAllocatedBytes(), base);
}

TEST(NFCurveStorageTest, AppendedKeysAreCubicAutomatic) {
    NFCurve curve;
    // Reserving makes slot 0 writable while the key count stays 0. The slot is then filled with
    // values unlike the defaults, so the checks show that an append overwrites the whole key and
    // not just its time and value.
    curve.KeyReserve(10);
    curve.KeyAt(0).Set(NTime(0), 9.0f, NFCurveKey::InterpolationLinear, NFCurveKey::TangentUser, 3.0f, 4.0f,
                       NFCurveKey::WeightedAll, 0.9f, 0.9f, 1.0f, 1.0f);
    curve.KeyAt(0).SetSelected(true);
    // Read after the direct writes above, so that the difference checked at the end comes from the
    // append alone.
    int changes = curve.GetChangeCount();
    EXPECT_EQ(curve.KeyAppend(NTime(5), 2.5f), 0);
    const NFCurveKey& key = curve.KeyAt(0);
    EXPECT_EQ(key.GetTime(), NTime(5));
    EXPECT_EQ(key.GetValue(), 2.5f);
    EXPECT_EQ(key.GetInterpolation(), NFCurveKey::InterpolationCubic);
    EXPECT_EQ(key.GetTangentMode(), NFCurveKey::TangentAuto);
    EXPECT_EQ(key.GetData(NFCurveKey::RightSlot), 0.0f);
    EXPECT_EQ(key.GetData(NFCurveKey::NextLeftSlot), 0.0f);
    EXPECT_EQ(key.GetWeightedMode(), 0);
    // The weight is divided by the fixed point unit and rounded, so the check compares the stored
    // whole number and not a float that may be slightly off. The default weight is there although
    // the weighted mode is 0.
    EXPECT_EQ(std::lround(key.GetData(NFCurveKey::RightWeight) / NFCurveKey::FixedPointUnit), 3333);
    EXPECT_EQ(key.GetData(NFCurveKey::RightVelocity), 0.0f);
    EXPECT_FALSE(key.IsSelected());
    EXPECT_EQ(curve.GetChangeCount(), changes + 1);
}

TEST(NFCurveStorageTest, ReserveRefusesImpossibleCounts) {
    NFCurve curve;
    // Zero and negative counts succeed because there is nothing to reserve, and they allocate
    // nothing.
    EXPECT_TRUE(curve.KeyReserve(0));
    EXPECT_TRUE(curve.KeyReserve(-5));
    EXPECT_EQ(curve.KeyGetCapacity(), 0);
    EXPECT_FALSE(curve.KeyReserve(NFCurve::MaxKeyCount + 1));
    EXPECT_TRUE(curve.IsStorageValid());
    // 3201 keys need 129 blocks, since 128 hold only 3200, and three chunks, which gives a
    // capacity of 4800. The key count stays 0, as reserving creates no keys.
    EXPECT_TRUE(curve.KeyReserve(3201));
    EXPECT_EQ(curve.KeyGetCapacity(), 4800);
    EXPECT_EQ(curve.KeyGetBlockCount(), 129);
    EXPECT_EQ(curve.KeyGetCount(), 0);
    EXPECT_TRUE(curve.IsStorageValid());
}

TEST(NFCurveStorageTest, CompactReleasesUnusedBlocksAndChunks) {
    int base = NFCurve::GetAllocatedBytes();
    NFCurve curve;
    // Bulk filling goes in three steps: begin reserves room, KeyAt writes the slots, and end sets
    // the key count. 5000 keys take 200 blocks and four chunks, so capacity is 6400.
    ASSERT_TRUE(curve.KeyBulkBegin(5000));
    for (int i = 0; i < 5000; ++i) {
        curve.KeyAt(i).Set(NTime(i), 0.0f);
    }
    curve.KeyBulkEnd(5000);
    EXPECT_EQ(curve.KeyGetCapacity(), 6400);
    // Going down from the last index keeps the remaining indices valid. Keys 0 to 999 stay, which
    // fill 40 blocks.
    for (int i = 4999; i >= 1000; --i) {
        ASSERT_EQ(curve.KeyRemove(i), 0);
    }
    // Removal keeps the storage.
    EXPECT_EQ(curve.KeyGetBlockCount(), 200);
    EXPECT_TRUE(curve.IsStorageValid());
    curve.KeyCompact();
    EXPECT_EQ(curve.KeyGetBlockCount(), 40);
    EXPECT_EQ(curve.KeyGetCapacity(), 1600);
    EXPECT_EQ(NFCurve::GetAllocatedBytes() - base, 40 * 1024 + 256);
    EXPECT_TRUE(curve.IsStorageValid());
    EXPECT_EQ(curve.KeyAt(999).GetTime(), NTime(999));

    // More than one spare chunk goes; one spare chunk beyond an exact multiple of 1600 keys stays.
    ASSERT_TRUE(curve.KeyReserve(3200));
    curve.KeyCompact();
    EXPECT_EQ(curve.KeyGetCapacity(), 1600);
    EXPECT_EQ(curve.KeyGetBlockCount(), 40);
    NFCurve full;
    // 1600 keys fill 64 blocks and one chunk exactly. After the reserve there are 128 blocks and
    // two chunks; compacting drops the 64 unused blocks but keeps the second chunk, so capacity
    // stays 3200.
    for (int i = 0; i < 1600; ++i) {
        full.KeyAppend(NTime(i), 0.0f);
    }
    ASSERT_TRUE(full.KeyReserve(3200));
    full.KeyCompact();
    EXPECT_EQ(full.KeyGetCapacity(), 3200);
    EXPECT_EQ(full.KeyGetBlockCount(), 64);
    // With 1599 keys the count is no longer an exact multiple, so the next compact lets the second
    // chunk go.
    full.KeyRemove(1599);
    full.KeyCompact();
    EXPECT_EQ(full.KeyGetCapacity(), 1600);
    // This curve is still in scope when the byte counter is compared with its starting value
    // below, so its storage has to be released first.
    full.KeyClear();

    // Removing index 0 moves the rest down each time. An empty curve reached this way still holds
    // its blocks, and it takes the compact to free them and the table.
    while (curve.KeyGetCount() > 0) {
        curve.KeyRemove(0);
    }
    curve.KeyCompact();
    EXPECT_EQ(curve.KeyGetCapacity(), 0);
    EXPECT_EQ(curve.KeyGetBlockCount(), 0);
    EXPECT_EQ(NFCurve::GetAllocatedBytes(), base);
    EXPECT_TRUE(curve.IsStorageValid());
}

TEST(NFCurveSearchTest, FractionalPositions) {
    NFCurve curve;
    AddKeys(curve, {{0.0, 0.0f}, {2.0, 1.0f}});
    struct Case {
        double seconds;
        int hintIn;
        double position;
        int hintOut;
    };
    // Each row gives time, hint in, position and hint out. At 1.5 s the hint -7 is clamped to 0,
    // the walk goes forward to key 1, and the position is 1.5 / 2 = 0.75 with hint 1. A time
    // exactly on a key gives a whole position and that key as the hint.
    const Case cases[] = {
        {1.0, 0, 0.5, 1}, {0.0, 1, 0.0, 0},  {0.0, 0, 0.0, 0},   {-1.0, 1, -0.5, 0},  {3.0, 0, 1.5, 2},
        {2.0, 0, 1.0, 1}, {0.5, 1, 0.25, 0}, {1.5, -7, 0.75, 1}, {-1.0, 99, -0.5, 0}, {3.0, 99, 1.5, 2},
    };
    for (const Case& c : cases) {
        int hint = c.hintIn;
        EXPECT_DOUBLE_EQ(curve.KeyFind(Seconds(c.seconds), &hint), c.position) << c.seconds;
        EXPECT_EQ(hint, c.hintOut) << c.seconds;
    }
    NFCurve empty;
    int hint = 5;
    // An empty curve has no key to point at, so the hint of 5 must come back as it went in.
    EXPECT_EQ(empty.KeyFind(NTime(0), &hint), -1.0);
    EXPECT_EQ(hint, 5);
}

TEST(NFCurveSearchTest, KeyTimeToleranceIsNotAKeyMatch) {
    // A time one key-time tolerance off a key lies between keys, not on one.
    NFCurve curve;
    AddKeys(curve, {{0.0, 0.0f}, {1.0, 1.0f}, {2.0, 2.0f}});
    NTime tolerance = NFCurve::GetKeyTimeTolerance();
    // Keys are one second apart here, so the distance from position 1 is the tolerance in seconds,
    // about 1e-5 on either side.
    double after = curve.KeyFind(Seconds(1.0) + tolerance);
    double before = curve.KeyFind(Seconds(1.0) - tolerance);
    EXPECT_GT(after, 1.0);
    EXPECT_NEAR(after, 1.0 + 1e-5, 1e-9);
    EXPECT_LT(before, 1.0);
    EXPECT_NEAR(before, 1.0 - 1e-5, 1e-9);
    EXPECT_EQ(curve.KeyFind(Seconds(1.0)), 1.0);
    // Adding within the tolerance makes a new key; only the exact time replaces.
    curve.KeyAdd(Seconds(1.0) + tolerance, MakeKey({0.0, 5.0f}));
    EXPECT_EQ(curve.KeyGetCount(), 4);
    // The exact time matches key 1, so the count stays at 4. The key added just before sits at
    // index 2 and keeps its own value.
    curve.KeyAdd(Seconds(1.0), MakeKey({0.0, 7.0f}));
    EXPECT_EQ(curve.KeyGetCount(), 4);
    EXPECT_EQ(curve.KeyAt(1).GetValue(), 7.0f);
}

TEST(NFCurveSearchTest, FastSearchMatchesTheLinearWalk) {
    // Uneven key spacing; every hint from outside the range to past the end, and times on, between and
    // beyond the keys.
    NFCurve curve;
    // A fixed seed makes the sequence the same on each run, so a failure can be repeated.
    std::mt19937 random(1234);
    std::int64_t t = -5000;
    for (int i = 0; i < 300; ++i) {
        // The step is at least one tick, so the times rise strictly and no two keys share a time,
        // which would make a segment length of zero in the division.
        t += 1 + static_cast<std::int64_t>(random() % 1000);
        curve.KeyAppend(NTime(t), 0.0f);
    }
    // The first key lies at tick -4999 or later, so this range reaches times before the first key
    // as well as after the last.
    std::uniform_int_distribution<std::int64_t> times(-7000, t + 2000);
    std::uniform_int_distribution<int> hints(-3, 303);
    for (int trial = 0; trial < 20000; ++trial) {
        NTime probe =
            trial % 3 == 0 ? curve.KeyAt(static_cast<int>(random() % 300)).GetTime() : NTime(times(random));
        int hint = hints(random);
        // Both searches write to their hint, so each needs its own copy of the same starting
        // value.
        int referenceHint = hint;
        double expected = ReferenceKeyFind(curve, probe, referenceHint);
        double found = curve.KeyFind(probe, &hint);
        // Equality is exact on purpose: the fast search must do the same arithmetic as the
        // reference, not merely land close to it.
        ASSERT_EQ(found, expected) << probe.GetTicks();
        ASSERT_EQ(hint, referenceHint) << probe.GetTicks();
    }
}

TEST(NFCurveSearchTest, CurveHintServesCallsWithoutOne) {
    NFCurve curve;
    AddKeys(curve, {{0.0, 0.0f}, {1.0, 1.0f}, {2.0, 2.0f}, {3.0, 3.0f}});
    // This call and the last one pass no hint. The first looks near the end and the last near the
    // start, so an answer must not depend on where an earlier search finished.
    EXPECT_DOUBLE_EQ(curve.KeyFind(Seconds(2.5)), 2.5);
    int hint = 0;
    // The same answers from any starting hint.
    EXPECT_DOUBLE_EQ(curve.KeyFind(Seconds(0.5), &hint), 0.5);
    EXPECT_DOUBLE_EQ(curve.KeyFind(Seconds(0.5)), 0.5);
}

TEST(NFCurveKeyOpsTest, AddReplacesAKeyAtTheSameTime) {
    NFCurve curve;
    AddKeys(curve, {{1.0, 1.0f}, {2.0, 2.0f}, {3.0, 3.0f}});
    int index = 0;
    // The new index comes back both as the return value and through the pointer, and the two must
    // agree.
    EXPECT_EQ(curve.KeyAdd(Seconds(2.0), MakeKey({99.0, 20.0f}), &index), 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(curve.KeyGetCount(), 3);
    EXPECT_EQ(curve.KeyAt(1).GetValue(), 20.0f);
    // The key takes the given time, not its own.
    EXPECT_EQ(curve.KeyAt(1).GetTime(), Seconds(2.0));

    struct Case {
        double seconds;
        int index;
    };
    // The cases build on each other, so their order matters. 0.5 s goes in at 0, then 1.5 s lands
    // after 0.5 and 1 at index 2, 9 s goes to the end at 5, and 2.75 s comes after 0.5, 1, 1.5 and
    // 2 at index 4.
    for (const Case& c : {Case{0.5, 0}, Case{1.5, 2}, Case{9.0, 5}, Case{2.75, 4}}) {
        index = 0;
        EXPECT_EQ(curve.KeyAdd(Seconds(c.seconds), MakeKey({0.0, 0.0f}), &index), c.index) << c.seconds;
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(curve.KeyAt(c.index).GetTime(), Seconds(c.seconds));
    }
    EXPECT_EQ(curve.KeyGetCount(), 7);
}

TEST(NFCurveKeyOpsTest, AddOneTickAfterAKeyInALongSegmentInserts) {
    // The position of such a time rounds to a whole number; the key must still be inserted, not replace.
    NFCurve curve;
    // Keys 0 to 1000 sit one tick apart. The next one is ten million seconds away, so one tick is
    // about 2e-18 of that last segment, far below the step of about 1e-13 between doubles near
    // 1000.
    for (int i = 0; i <= 1000; ++i) {
        curve.KeyAppend(NTime(i), 0.0f);
    }
    curve.KeyAppend(Seconds(1e7), 1.0f);
    NTime justAfter = NTime(1001);
    // The fraction is lost in rounding, so a whole position does not prove that a key has this
    // time. KeyAdd has to compare the times themselves before it replaces anything.
    EXPECT_EQ(curve.KeyFind(justAfter), 1000.0);
    EXPECT_EQ(curve.KeyAdd(justAfter, MakeKey({0.0, 5.0f})), 1001);
    EXPECT_EQ(curve.KeyGetCount(), 1003);
    EXPECT_EQ(curve.KeyAt(1000).GetTime(), NTime(1000));
    EXPECT_EQ(curve.KeyAt(1001).GetTime(), NTime(1001));
}

TEST(NFCurveKeyOpsTest, RandomEditsKeepOrderAcrossBlocks) {
    // Insertions, replacements and removals against an ordered map, crossing many block boundaries.
    NFCurve curve;
    std::map<std::int64_t, float> model;
    std::mt19937 random(99);
    for (int step = 0; step < 3000; ++step) {
        // About one step in three removes a key. The empty check comes first, since there is then
        // nothing to remove and the modulo below would divide by zero.
        bool remove = !model.empty() && random() % 3 == 0;
        if (remove) {
            // The map is ordered by ticks and the curve by time, so the same index names the same
            // key in both.
            int index = static_cast<int>(random() % model.size());
            auto it = std::next(model.begin(), index);
            model.erase(it);
            ASSERT_EQ(curve.KeyRemove(index), 0);
        } else {
            // Only 2000 different times are drawn over 3000 steps, so some come up again and
            // exercise replacement. The map assignment likewise inserts or overwrites.
            std::int64_t ticks = static_cast<std::int64_t>(random() % 2000) * 1000;
            float value = static_cast<float>(random() % 100);
            model[ticks] = value;
            int index = curve.KeyAdd(NTime(ticks), MakeKey({0.0, value, NFCurveKey::InterpolationLinear}));
            // The expected index is the number of entries before this time in the map, whether the
            // key was inserted or replaced.
            ASSERT_EQ(index, static_cast<int>(std::distance(model.begin(), model.find(ticks))));
        }
        // Comparing all keys is costly, so it happens at every 50th step and then at each of the
        // last 49.
        if (step % 50 == 0 || step > 2950) {
            std::vector<std::pair<std::int64_t, float>> expected(model.begin(), model.end());
            ASSERT_EQ(TimesAndValues(curve), expected) << step;
            ASSERT_TRUE(curve.IsStorageValid());
        }
    }
}

TEST(NFCurveKeyOpsTest, SetRefusesKeysOutOfOrderOrOutOfRange) {
    NFCurve curve;
    AddKeys(curve, {{1.0, 1.0f}, {2.0, 2.0f}, {3.0, 3.0f}});
    struct Case {
        int index;
        double seconds;
        int result;
    };
    // A key must stay strictly between its neighbours, so a time equal to a neighbour's is refused
    // too. The end keys are bounded on one side only, which lets key 0 go to -5 s and key 2 to 9
    // s. The accepted rows come last because they move keys that the refused rows rely on.
    const Case cases[] = {
        {1, 1.0, 1},  {1, 3.0, 1}, {1, 0.5, 1}, {0, 2.0, 1},  {2, 2.0, 1},
        {-1, 0.0, 1}, {3, 4.0, 1}, {1, 1.5, 0}, {0, -5.0, 0}, {2, 9.0, 0},
    };
    for (const Case& c : cases) {
        // The cache is filled again for each row, because KeySet drops it even when it refuses the
        // key.
        curve.SetEvaluationCache(NTime(1), 1.0f);
        NFCurveKey key = MakeKey({c.seconds, 42.0f});
        EXPECT_EQ(curve.KeySet(c.index, key), c.result) << c.index << " " << c.seconds;
        EXPECT_FALSE(curve.IsEvaluationCacheValid());
        if (c.result == 0) {
            EXPECT_EQ(curve.KeyAt(c.index).GetTime(), Seconds(c.seconds));
        }
    }
    EXPECT_EQ(curve.KeyGetCount(), 3);
}

TEST(NFCurveKeyOpsTest, RemoveRefusesOutOfRangeAndKeepsTheLastValue) {
    NFCurve curve;
    AddKeys(curve, {{1.0, 4.0f}});
    // The valid indices run from 0 to count - 1, so with one key both -1 and 1 are refused and the
    // count does not change.
    EXPECT_EQ(curve.KeyRemove(-1), 1);
    EXPECT_EQ(curve.KeyRemove(1), 1);
    EXPECT_EQ(curve.KeyGetCount(), 1);
    EXPECT_EQ(curve.KeyRemove(0), 0);
    EXPECT_EQ(curve.KeyGetCount(), 0);
    // The value of the last key removed becomes the curve's own value, and that is what an empty
    // curve evaluates to.
    EXPECT_EQ(curve.GetValue(), 4.0f);
    EXPECT_EQ(curve.Evaluate(Seconds(3.0)), 4.0);
}

TEST(NFCurveKeyOpsTest, RemoveKeepsTheLeftSideOfTheNextKey) {
    // User broken keys: key 2's left slope lives in key 1; after removing key 1 it lives in key 0.
    NFCurve curve;
    AddKeys(curve, {{0.0, 0.0f, NFCurveKey::InterpolationCubic, NFCurveKey::TangentUserBroken, 1.0f, 2.0f},
                    {1.0, 5.0f, NFCurveKey::InterpolationCubic, NFCurveKey::TangentUserBroken, 3.0f, 4.0f},
                    {2.0, 1.0f, NFCurveKey::InterpolationCubic, NFCurveKey::TangentUserBroken, 5.0f, 6.0f}});
    // The weight of a key's left side must survive the removal along with its slope, so it gets a
    // value of its own to look for afterwards.
    curve.SetLeftWeight(2, 0.2f);
    double left = curve.GetLeftDerivative(2);
    ASSERT_EQ(left, 4.0);
    ASSERT_EQ(curve.KeyRemove(1), 0);
    EXPECT_EQ(curve.KeyGetCount(), 2);
    // Key 0 keeps its right slope of 1, but its slot for the next key's left slope changes from 2
    // to the 4 that key 1 held. The old key 2 is now at index 1.
    EXPECT_EQ(curve.GetLeftDerivative(1), left);
    EXPECT_EQ(curve.GetRightDerivative(0), 1.0);
    EXPECT_TRUE(curve.IsLeftWeighted(1));
    EXPECT_NEAR(curve.GetLeftWeight(1), 0.2, 1e-3);
}

// Bindings drop themselves when their curve goes; each must still hear the event, whoever removes whom.
TEST(NFCurveNotifyTest, CallbacksRemovedDuringDeliveryAreNeitherSkippedNorCalledTwice) {
    // The listeners share one list of calls, to which each adds its id. The address of a listener
    // is the user pointer, so it must outlive its registration.
    struct Listener {
        std::vector<int>* calls;
        int id;
        Listener* removeOther = nullptr;
    };
    // Being static, the callback can be named inside its own lambda without a capture, and a
    // lambda without captures still converts to a plain function pointer.
    static const NFCurveCallback hear = [](NFCurve* curve, NFCurveEvent*, void* user) {
        auto* self = static_cast<Listener*>(user);
        self->calls->push_back(self->id);
        // The removal happens while the curve is going through its callbacks, so the list shrinks
        // under the running delivery.
        curve->RemoveCallback(hear, self);
        if (self->removeOther != nullptr) {
            curve->RemoveCallback(hear, self->removeOther);
        }
    };
    std::vector<int> calls;
    {
        // The listeners are declared before the curve is deleted and live to the end of the block,
        // so the pointers the curve holds are still good during its destruction.
        Listener a{&calls, 1}, b{&calls, 2}, c{&calls, 3};
        auto* curve = new NFCurve;
        for (Listener* l : {&a, &b, &c}) {
            ASSERT_TRUE(curve->AddCallback(hear, l));
        }
        delete curve;
        // Each id appears once and in order: a listener is gone after its first call, and the one
        // after it does not lose its turn.
        EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
    }
    calls.clear();
    {
        // The first removes itself and the third: the second is still called, the third is not.
        Listener a{&calls, 1}, b{&calls, 2}, c{&calls, 3};
        // The third listener is registered when the event fires but removed before its turn, so it
        // must not be called. That gives 1, 2, and the second listener's removal of itself leaves
        // no callbacks.
        a.removeOther = &c;
        NFCurve curve;
        for (Listener* l : {&a, &b, &c}) {
            ASSERT_TRUE(curve.AddCallback(hear, l));
        }
        curve.SetValue(1.0f);
        EXPECT_EQ(calls, (std::vector<int>{1, 2}));
        EXPECT_EQ(curve.GetCallbackCount(), 0);
    }
}

TEST(NFCurveNotifyTest, EventsReachCallbacksInRegistrationOrder) {
    std::vector<int> order;
    EventLog log;
    NFCurve curve;
    auto first = [](NFCurve*, NFCurveEvent*, void* user) {
        static_cast<std::vector<int>*>(user)->push_back(1);
    };
    auto second = [](NFCurve*, NFCurveEvent*, void* user) {
        static_cast<std::vector<int>*>(user)->push_back(2);
    };
    curve.AddCallback(first, &order);
    curve.AddCallback(second, &order);
    curve.SetValue(3.0f);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    curve.AddCallback(&EventLog::Record, &log);
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table capture nothing and get the curve
        // as an argument.
        void (*change)(NFCurve&);
        int kind;
        int index;
    };
    // The rows run in order on one curve and depend on the keys made before them. Kind 1 is a
    // value change, 16 a key or extrapolation change and 256 a selection change. Index -1 stands
    // for the whole curve, and removing the last key at index 1 reports index 0.
    const Case cases[] = {
        {"SetValue", [](NFCurve& c) { c.SetValue(1.0f); }, 1, -1},
        {"SetSelected", [](NFCurve& c) { c.SetSelected(true); }, 256, -1},
        {"SetPreExtrapolation", [](NFCurve& c) { c.SetPreExtrapolation(NFCurve::ExtrapolationRepetition); },
         16, -1},
        {"SetPostExtrapolationCount", [](NFCurve& c) { c.SetPostExtrapolationCount(3); }, 16, -1},
        {"KeyAdd", [](NFCurve& c) { c.KeyAdd(NTime(10), NFCurveKey()); }, 16, 0},
        {"KeyAdd after", [](NFCurve& c) { c.KeyAdd(NTime(20), NFCurveKey()); }, 16, 1},
        {"KeySet", [](NFCurve& c) { c.KeySet(1, c.KeyGet(1)); }, 16, 1},
        {"KeyRemove last", [](NFCurve& c) { c.KeyRemove(1); }, 16, 0},
        {"KeyClear", [](NFCurve& c) { c.KeyClear(); }, 16, -1},
    };
    for (const Case& c : cases) {
        int before = log.Count();
        c.change(curve);
        // Checked with ASSERT because the lines below read the last log entry, which would
        // otherwise belong to an earlier case or not exist.
        ASSERT_EQ(log.Count(), before + 1) << c.name;
        EXPECT_EQ(log.Last().kinds, c.kind) << c.name;
        EXPECT_EQ(log.Last().firstIndex, c.index) << c.name;
        EXPECT_EQ(log.Last().lastIndex, c.index) << c.name;
        EXPECT_EQ(log.Last().count, 1) << c.name;
        EXPECT_EQ(log.entries.back().curve, &curve);
    }
    // Colour, tag and appends fire nothing.
    int before = log.Count();
    curve.SetColor(0.5f, 0.5f, 0.5f);
    curve.SetTag(7);
    curve.KeyAppend(NTime(5), 1.0f);
    EXPECT_EQ(log.Count(), before);
}

TEST(NFCurveNotifyTest, HeldEventsArriveOnceWithKindsCombined) {
    EventLog log;
    NFCurve curve;
    curve.AddCallback(&EventLog::Record, &log);
    curve.KeyModifyBegin();
    curve.SetValue(2.0f);
    curve.KeyAdd(NTime(100), NFCurveKey());
    EXPECT_EQ(log.Count(), 0);
    // Both changes are gathered in the one pending event while delivery is held.
    EXPECT_EQ(curve.GetPendingEvent().count, 2);
    curve.KeyModifyEnd();
    ASSERT_EQ(log.Count(), 1);
    // The kinds are combined as bits: 1 for the value and 16 for the key give 17.
    EXPECT_EQ(log.Last().kinds, 17);
    EXPECT_EQ(log.Last().count, 2);
    // An index after the whole-curve index -1 takes its place as the first index.
    EXPECT_EQ(log.Last().firstIndex, 0);
    EXPECT_EQ(log.Last().lastIndex, 0);
    EXPECT_EQ(curve.GetPendingEvent().count, 0);

    // No nesting: the second begin changes nothing and the first end delivers.
    curve.KeyModifyBegin();
    curve.KeyModifyBegin();
    curve.SetSelected(true);
    curve.KeyModifyEnd();
    EXPECT_EQ(log.Count(), 2);
    // Delivery is on again since the first end, and nothing is pending, so this one has nothing to
    // send.
    curve.KeyModifyEnd();
    EXPECT_EQ(log.Count(), 2);

    // An end with nothing recorded delivers nothing.
    curve.KeyModifyBegin();
    curve.KeyModifyEnd();
    EXPECT_EQ(log.Count(), 2);
}

TEST(NFCurveNotifyTest, BulkEditsDeliverOneEvent) {
    EventLog log;
    NFCurve curve;
    curve.AddCallback(&EventLog::Record, &log);

    // A fill through KeyAt records nothing: the bracket only counts a change.
    int changes = curve.GetChangeCount();
    ASSERT_TRUE(curve.KeyBulkBegin(100));
    for (int i = 0; i < 100; ++i) {
        // The slots are written straight into reserved storage. They are not keys of the curve
        // until KeyBulkEnd sets the count.
        curve.KeyAt(i).Set(NTime(i * 10), static_cast<float>(i));
    }
    EXPECT_TRUE(curve.KeyBulkEnd(100));
    EXPECT_EQ(log.Count(), 0);
    EXPECT_EQ(curve.KeyGetCount(), 100);
    EXPECT_EQ(curve.GetChangeCount(), changes + 1);

    // Many keyed edits inside one bracket reach the callback once, with every index spanned.
    curve.KeyModifyBegin();
    // The curve has keys at 0, 10, 20 and so on. Inserting at i * 10 + 5 lands after i + 1 old
    // keys and i new ones, at index 2i + 1, so the span runs from 1 to 99.
    for (int i = 0; i < 50; ++i) {
        curve.KeyAdd(NTime(i * 10 + 5), NFCurveKey());
    }
    curve.KeyModifyEnd();
    ASSERT_EQ(log.Count(), 1);
    EXPECT_EQ(log.Last().kinds, NFCurveEvent::KeysChanged);
    EXPECT_EQ(log.Last().count, 50);
    EXPECT_EQ(log.Last().firstIndex, 1);
    EXPECT_EQ(log.Last().lastIndex, 99);

    // Recording off: nothing is recorded or counted.
    changes = curve.GetFullChangeCount();
    // The key is still added while recording is off; only the notification is held back.
    curve.SetRecordingOn(false);
    curve.KeyAdd(NTime(-5), NFCurveKey());
    curve.SetSelected(true);
    curve.SetRecordingOn(true);
    EXPECT_EQ(log.Count(), 1);
    // One step is left in all. With recording on, the added key alone would count two and the
    // selection change 0x10000.
    EXPECT_EQ(curve.GetFullChangeCount(), changes + 1);
}

TEST(NFCurveNotifyTest, BulkEndClampsCountsBeyondTheStorage) {
    NFCurve curve;
    ASSERT_TRUE(curve.KeyBulkBegin(30));
    for (int i = 0; i < 30; ++i) {
        curve.KeyAt(i).Set(NTime(i), 0.0f);
    }
    // Two blocks hold 50 keys; a larger or negative count never makes keys outside them.
    EXPECT_FALSE(curve.KeyBulkEnd(1000));
    EXPECT_EQ(curve.KeyGetCount(), 50);
    // Delivery comes back on even when the count was refused, so a bad count does not leave the
    // curve silent.
    EXPECT_TRUE(curve.IsDeliveryOn());
    curve.KeyBulkBegin(0);
    EXPECT_FALSE(curve.KeyBulkEnd(-3));
    EXPECT_EQ(curve.KeyGetCount(), 0);
    EXPECT_TRUE(curve.IsStorageValid());
}

TEST(NFCurveNotifyTest, ChangeCounterSplitsSelectionFromKeys) {
    NFCurve curve;
    curve.SetSelected(true);
    curve.SetSelected(false);
    // Selection changes count in steps of 0x10000, above the part that GetChangeCount returns, so
    // two of them leave that part at 0.
    EXPECT_EQ(curve.GetFullChangeCount(), 0x20000);
    EXPECT_EQ(curve.GetChangeCount(), 0);
    curve.SetValue(1.0f);
    // A recorded change counts two, while a bracket with nothing in it counts one. The sum at the
    // end is 2 + 2 + 1 = 5 next to the two selection steps.
    EXPECT_EQ(curve.GetChangeCount(), 2);
    curve.KeyAdd(NTime(0), NFCurveKey());
    EXPECT_EQ(curve.GetChangeCount(), 4);
    curve.KeyModifyBegin();
    curve.KeyModifyEnd();
    EXPECT_EQ(curve.GetChangeCount(), 5);
    EXPECT_EQ(curve.GetFullChangeCount(), 0x20005);
}

TEST(NFCurveNotifyTest, RemoveCallbackTakesTheLastMatchingPair) {
    EventLog a;
    EventLog b;
    NFCurve curve;
    curve.AddCallback(&EventLog::Record, &a);
    curve.AddCallback(&EventLog::Record, &b);
    // The same pair may be registered more than once and is then called once for each
    // registration, so one event adds two entries to this log.
    curve.AddCallback(&EventLog::Record, &a);
    EXPECT_EQ(curve.GetCallbackCount(), 3);
    curve.RemoveCallback(&EventLog::Record, &b);
    // Function and user pointer must both match. This call has the wrong user and the next the
    // wrong function, so neither removes anything.
    curve.RemoveCallback(&EventLog::Record, nullptr);
    curve.RemoveCallback([](NFCurve*, NFCurveEvent*, void*) {}, &a);
    EXPECT_EQ(curve.GetCallbackCount(), 2);
    curve.SetValue(1.0f);
    EXPECT_EQ(a.Count(), 2);
    EXPECT_EQ(b.Count(), 0);
    curve.RemoveCallback(&EventLog::Record, &a);
    curve.SetValue(2.0f);
    // One of the two equal registrations is gone, so the second event adds a single entry to the
    // two from the first.
    EXPECT_EQ(a.Count(), 3);
    curve.RemoveCallback(&EventLog::Record, &a);
    curve.SetValue(3.0f);
    EXPECT_EQ(a.Count(), 3);
}

TEST(NFCurveNotifyTest, CallbackMayRemoveItselfDuringDelivery) {
    EventLog log;
    NFCurve curve;
    // The lambda cannot capture itself, so it gets the address of a variable holding its own
    // function pointer as the user pointer. That one argument supplies both halves of the pair to
    // remove.
    auto once = [](NFCurve* c, NFCurveEvent*, void* user) {
        c->RemoveCallback(*static_cast<NFCurveCallback*>(user), user);
    };
    NFCurveCallback self = once;
    curve.AddCallback(once, &self);
    curve.AddCallback(&EventLog::Record, &log);
    curve.SetValue(1.0f);
    curve.SetValue(2.0f);
    // Only the log is still registered: the callback left during the first event.
    EXPECT_EQ(curve.GetCallbackCount(), 1);
    EXPECT_GE(log.Count(), 1);
}

TEST(NFCurveNotifyTest, DestructionClearsKeysThenAnnouncesItself) {
    EventLog log;
    {
        NFCurve* curve = NFCurve::Create();
        curve->AddCallback(&EventLog::Record, &log);
        curve->KeyAdd(NTime(0), NFCurveKey());
        curve->KeyModifyBegin();
        // Drops the entry made by adding the key, so that the log holds only what the destruction
        // sends.
        log.entries.clear();
        NFCurve::Destroy(curve);
    }
    // Delivery was off: the clear is recorded, then delivered with the destroy event.
    ASSERT_EQ(log.Count(), 1);
    EXPECT_EQ(log.Last().kinds, NFCurveEvent::KeysChanged | NFCurveEvent::Destroyed);
    // Two changes were gathered, the key clear and the destruction, and they arrive as one event
    // despite the open bracket.
    EXPECT_EQ(log.Last().count, 2);

    log.entries.clear();
    NFCurve* curve = NFCurve::Create();
    curve->AddCallback(&EventLog::Record, &log);
    NFCurve::Destroy(curve);
    // With delivery on, the two events arrive separately, and the clear is announced even though
    // this curve has no keys.
    ASSERT_EQ(log.Count(), 2);
    EXPECT_EQ(log.entries[0].event.kinds, NFCurveEvent::KeysChanged);
    EXPECT_EQ(log.entries[1].event.kinds, NFCurveEvent::Destroyed);
    // Destroying a null pointer is allowed and does nothing.
    NFCurve::Destroy(nullptr);
}

TEST(NFCurveCopyTest, CopyFromTakesKeysAndSettings) {
    EventLog log;
    // 60 keys need three blocks, so the copy has to cross block boundaries.
    NFCurve* source = MakeLinearCurve(60);
    source->SetValue(3.5f);
    source->SetColor(0.1f, 0.2f, 0.3f);
    source->SetTag(9);
    source->SetSelected(true);
    source->SetPreExtrapolation(NFCurve::ExtrapolationMirrorRepetition);
    source->SetPreExtrapolationCount(2);
    source->SetPostExtrapolation(NFCurve::ExtrapolationKeepSlope);
    source->SetPostExtrapolationCount(-1);
    // Set last, since changes such as SetValue and SetPostExtrapolation above drop the cache.
    source->SetEvaluationCache(NTime(5), 8.0f);

    NFCurve target;
    // The target gets keys of its own, which the copy must replace and not merge with. They are
    // added before the callback is registered, so the log starts empty.
    AddKeys(target, {{100.0, 1.0f}, {101.0, 1.0f}});
    target.AddCallback(&EventLog::Record, &log);
    ASSERT_TRUE(target.CopyFrom(*source, true));
    EXPECT_EQ(TimesAndValues(target), TimesAndValues(*source));
    EXPECT_EQ(target.GetValue(), 3.5f);
    float red;
    float green;
    float blue;
    target.GetColor(red, green, blue);
    EXPECT_EQ(blue, 0.3f);
    EXPECT_EQ(target.GetTag(), 9);
    EXPECT_TRUE(target.GetSelected());
    // The plain numbers pin the values behind the names: 3 for mirrored repetition, and 4 below
    // for keeping the slope.
    EXPECT_EQ(target.GetPreExtrapolation(), 3);
    EXPECT_EQ(target.GetPreExtrapolationCount(), 2);
    EXPECT_EQ(target.GetPostExtrapolation(), 4);
    EXPECT_EQ(target.GetPostExtrapolationCount(), -1);
    EXPECT_EQ(target.GetCachedTime(), NTime(5));
    EXPECT_EQ(target.GetCachedValue(), 8.0f);
    // However many settings are copied, the callback hears one event, and its index of -1 marks
    // the whole curve.
    ASSERT_EQ(log.Count(), 1);
    EXPECT_EQ(log.Last().kinds, NFCurveEvent::KeysChanged);
    EXPECT_EQ(log.Last().firstIndex, -1);

    // Without keys the target's keys go.
    ASSERT_TRUE(target.CopyFrom(*source, false));
    EXPECT_EQ(target.KeyGetCount(), 0);
    EXPECT_EQ(target.GetValue(), 3.5f);

    // A curve copied onto itself keeps its keys.
    ASSERT_TRUE(source->CopyFrom(*source, true));
    // Clearing the target before reading the source would leave no keys here, since both are the
    // same curve.
    EXPECT_EQ(source->KeyGetCount(), 60);
    EXPECT_EQ(source->KeyAt(59).GetValue(), 59.0f * 59.0f);
    NFCurve::Destroy(source);
}

TEST(NFCurveCopyTest, CloneCopiesTheKeysOfItsSpan) {
    NFCurve* source = MakeLinearCurve(60);
    source->SetValue(2.0f);
    source->SetTag(4);
    source->SetPostExtrapolation(NFCurve::ExtrapolationRepetition);

    NFCurve* whole = source->Clone(NFCurve::TimeLineStart, NFCurve::TimeLineStop);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(TimesAndValues(*whole), TimesAndValues(*source));
    EXPECT_EQ(whole->GetPostExtrapolation(), 2);
    NFCurve::Destroy(whole);

    struct Case {
        double start;
        double stop;
        int first;
        int count;
    };
    // The source has keys on the whole seconds 0 to 59. A span from 9.5 to 20.5 holds keys 10 to
    // 20, which makes 11, and one from 58.5 to 100 holds only key 59. An empty or backward span
    // still gives a curve, just without keys.
    const Case cases[] = {
        {10.0, 20.0, 10, 11}, // both ends on keys: included
        {9.5, 20.5, 10, 11},  //
        {-5.0, 3.0, 0, 4},    //
        {58.5, 100.0, 59, 1}, //
        {20.2, 20.8, 0, 0},   // between two keys
        {30.0, 10.0, 0, 0},   // backward span
        {70.0, 80.0, 0, 0},   //
    };
    for (const Case& c : cases) {
        NFCurve* part = source->Clone(Seconds(c.start), Seconds(c.stop));
        ASSERT_NE(part, nullptr);
        // The loop below reads this many keys from the clone, so a wrong count has to stop the
        // test first.
        ASSERT_EQ(part->KeyGetCount(), c.count) << c.start;
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(part->KeyAt(i).GetTime(), source->KeyAt(c.first + i).GetTime());
            EXPECT_EQ(part->KeyAt(i).GetValue(), source->KeyAt(c.first + i).GetValue());
        }
        // The settings are copied whatever the span, even when no key falls into it.
        EXPECT_EQ(part->GetValue(), 2.0f);
        EXPECT_EQ(part->GetTag(), 4);
        EXPECT_EQ(part->GetPostExtrapolation(), 2);
        // The clone takes over the source's counter and does not count its own filling as changes.
        EXPECT_EQ(part->GetFullChangeCount(), source->GetFullChangeCount());
        EXPECT_TRUE(part->IsStorageValid());
        NFCurve::Destroy(part);
    }
    NFCurve::Destroy(source);
}

TEST(NFCurveAttributeTest, KeyValueChangesResetTheEvaluationCache) {
    NFCurve curve;
    AddKeys(curve, {{0.0, 0.0f}, {1.0, 1.0f}});
    struct Case {
        const char* name;
        void (*change)(NFCurve&);
    };
    // The rows share one curve, so their order matters: KeyAdd puts a key at index 1, KeyRemove
    // takes that key away again, and the append at 5 s comes after the last key at 1 s.
    const Case cases[] = {
        {"SetValue", [](NFCurve& c) { c.SetValue(1.0f); }},
        {"SetPostExtrapolation",
         [](NFCurve& c) { c.SetPostExtrapolation(NFCurve::ExtrapolationRepetition); }},
        {"KeyAdd", [](NFCurve& c) { c.KeyAdd(Seconds(0.5), NFCurveKey()); }},
        {"KeyRemove", [](NFCurve& c) { c.KeyRemove(1); }},
        {"KeyAppend", [](NFCurve& c) { c.KeyAppend(Seconds(5.0), 1.0f); }},
        {"KeyModifyEnd",
         [](NFCurve& c) {
             // A bracket without any edit still resets the cache, since keys may have been written
             // directly through KeyAt without a record.
             c.KeyModifyBegin();
             c.KeyModifyEnd();
         }},
        {"SetRightWeight", [](NFCurve& c) { c.SetRightWeight(0, 0.5f); }},
    };
    for (const Case& c : cases) {
        // Fills the cache again before each change, so a reset by an earlier row cannot pass for
        // one by this row.
        curve.EvaluateCached(Seconds(0.25));
        ASSERT_TRUE(curve.IsEvaluationCacheValid()) << c.name;
        c.change(curve);
        EXPECT_FALSE(curve.IsEvaluationCacheValid()) << c.name;
    }
}
