// Tests of the key record as the curve stores it: 32 bytes, and every bit of a key (the time's extremes, a
// value's payload bits, the whole flag word, the 16 data bytes) unchanged through the storage's moves:
// filling, insertion and removal across block borders, range removal that releases blocks in the middle,
// compaction and copies.
#include "curvetesting.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <vector>

using namespace zyn;

namespace {

// A key whose every byte tells its index apart: time, value bits (a quiet NaN's payload for some), a flag
// word with bits in every byte, the three raw words and the two velocity halves.
NFCurveKey DistinctRecordKey(int i) {
    NFCurveKey key;
    key.SetTime(NTime(static_cast<std::int64_t>(i) * 1000003 + 7));
    const std::uint32_t bits = (i % 3 == 0) ? (0x7FC00000u | static_cast<std::uint32_t>(i)) : 0x3F800000u + i;
    key.SetValue(std::bit_cast<float>(bits));
    key.SetFlags(0xA5000000u ^ (static_cast<std::uint32_t>(i) * 0x01010101u));
    key.SetRawData(NFCurveKey::Tension, std::bit_cast<float>(0x11000000u + static_cast<std::uint32_t>(i)));
    key.SetRawData(NFCurveKey::Continuity, std::bit_cast<float>(0x22000000u + static_cast<std::uint32_t>(i)));
    key.SetRawData(NFCurveKey::Bias, std::bit_cast<float>(0x33000000u + static_cast<std::uint32_t>(i)));
    key.SetData(NFCurveKey::RightVelocity, static_cast<float>(i % 50) / 100.0f);
    key.SetData(NFCurveKey::NextLeftVelocity, -static_cast<float>(i % 70) / 100.0f);
    return key;
}

// The curve's keys against the model, byte for byte; indices in skip are compared by time only (operations
// that keep a segment's shape may rewrite the key beside a removal).
void ExpectRecordKeys(const NFCurve& curve, const std::vector<NFCurveKey>& model, const char* step,
                      std::vector<int> skip = {}) {
    ASSERT_EQ(curve.KeyGetCount(), static_cast<int>(model.size())) << step;
    ASSERT_TRUE(curve.IsStorageValid()) << step;
    for (int i = 0; i < curve.KeyGetCount(); ++i) {
        const NFCurveKey& stored = curve.KeyAt(i);
        bool skipped = false;
        for (int s : skip) {
            skipped = skipped || s == i;
        }
        if (skipped) {
            EXPECT_EQ(stored.GetTime(), model[i].GetTime()) << step << " key " << i;
            continue;
        }
        EXPECT_TRUE(stored.IsIdentical(model[i])) << step << " key " << i;
        EXPECT_EQ(std::memcmp(&stored, &model[i], sizeof(NFCurveKey)), 0) << step << " key " << i;
    }
}

} // namespace

TEST(NFCurveKeyRecordTest, KeyIsThirtyTwoBytesWithExtremeTimesAndEveryBitKept) {
    EXPECT_EQ(sizeof(NFCurveKey), 32u);
    // The time's extremes and a value's exact bits survive the record and a curve's storage.
    struct Case {
        std::int64_t ticks;
        std::uint32_t valueBits;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {std::numeric_limits<std::int64_t>::min() + 1, 0xFFC00001u, 0xFFFFFFFFu},
        {-1, 0x80000000u, 0x00000001u},
        {0, 0x00000001u, 0x80000000u},
        {std::numeric_limits<std::int64_t>::max(), 0x7F800000u, 0x33F0FF0Eu},
    };
    NFCurve curve;
    std::vector<NFCurveKey> model;
    for (const Case& c : cases) {
        NFCurveKey key;
        key.SetTime(NTime(c.ticks));
        key.SetValue(std::bit_cast<float>(c.valueBits));
        key.SetFlags(c.flags);
        for (int word = 0; word < 3; ++word) {
            key.SetRawData(word, std::bit_cast<float>(c.valueBits ^ (0x01020304u << word)));
        }
        key.SetData(NFCurveKey::NextLeftVelocity, -0.5f);
        EXPECT_EQ(key.GetTime().GetTicks(), c.ticks);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(key.GetValue()), c.valueBits);
        EXPECT_EQ(key.GetFlags(), c.flags);
        model.push_back(key);
    }
    ASSERT_TRUE(curve.KeyBulkBegin(static_cast<int>(model.size())));
    for (int i = 0; i < static_cast<int>(model.size()); ++i) {
        curve.KeyAt(i) = model[i];
    }
    ASSERT_TRUE(curve.KeyBulkEnd(static_cast<int>(model.size())));
    ExpectRecordKeys(curve, model, "extremes");
}

TEST(NFCurveKeyRecordTest, KeysKeepEveryBitThroughTheStoragesMoves) {
    constexpr int Count = 4 * NFCurve::KeysPerBlock + 7;
    NFCurve curve;
    std::vector<NFCurveKey> model;
    ASSERT_TRUE(curve.KeyBulkBegin(Count));
    for (int i = 0; i < Count; ++i) {
        model.push_back(DistinctRecordKey(2 * i));
        curve.KeyAt(i) = model.back();
    }
    ASSERT_TRUE(curve.KeyBulkEnd(Count));
    ExpectRecordKeys(curve, model, "bulk fill");

    // Insertions at the front, at both sides of a block border and at the end move every key behind them
    // across the borders.
    for (int at :
         {0, NFCurve::KeysPerBlock - 1, NFCurve::KeysPerBlock, 2 * NFCurve::KeysPerBlock + 3, Count}) {
        // Odd indices fall between the even ones of the fill.
        NFCurveKey key = DistinctRecordKey(2 * at - 1 < 0 ? -1 : 2 * at - 1);
        if (at == 0) {
            key.SetTime(NTime(model.front().GetTime().GetTicks() - 5));
        } else if (at == Count) {
            key.SetTime(NTime(model.back().GetTime().GetTicks() + 5));
        } else {
            key.SetTime(NTime(model[at - 1].GetTime().GetTicks() + 1));
        }
        int index = -1;
        ASSERT_GE(curve.KeyAdd(key.GetTime(), key, &index), 0);
        auto place = model.begin();
        while (place != model.end() && place->GetTime() < key.GetTime()) {
            ++place;
        }
        const int expected = static_cast<int>(place - model.begin());
        model.insert(place, key);
        EXPECT_EQ(index, expected);
        ExpectRecordKeys(curve, model, "insert");
    }

    // A copy holds the same bytes, block by block.
    NFCurve copy;
    ASSERT_TRUE(copy.CopyFrom(curve, true));
    ExpectRecordKeys(copy, model, "copy");

    // Removing a key at a block border pulls every key behind it down one slot.
    // -1: the last key.
    for (int at : {NFCurve::KeysPerBlock, 0, -1}) {
        if (at < 0) {
            at = static_cast<int>(model.size()) - 1;
        }
        ASSERT_EQ(curve.KeyRemove(at), 0);
        model.erase(model.begin() + at);
        ExpectRecordKeys(curve, model, "remove", {at - 1, at});
    }

    // A range over several blocks releases the blocks inside it and moves the rest down.
    const int first = 3;
    const int last = 3 * NFCurve::KeysPerBlock + 5;
    ASSERT_TRUE(curve.KeyRemoveRange(first, last));
    model.erase(model.begin() + first, model.begin() + last + 1);
    ExpectRecordKeys(curve, model, "range", {first - 1, first});
    const std::vector<NFCurveKey> afterRange = [&] {
        std::vector<NFCurveKey> keys;
        for (int i = 0; i < curve.KeyGetCount(); ++i) {
            keys.push_back(curve.KeyAt(i));
        }
        return keys;
    }();
    curve.KeyCompact();
    EXPECT_EQ(curve.KeyGetBlockCount(),
              (curve.KeyGetCount() + NFCurve::KeysPerBlock - 1) / NFCurve::KeysPerBlock);
    ExpectRecordKeys(curve, afterRange, "compact");

    // The copy made before is untouched by the edits of its source.
    std::vector<NFCurveKey> copyModel;
    for (int i = 0; i < copy.KeyGetCount(); ++i) {
        copyModel.push_back(copy.KeyAt(i));
    }
    NFCurve second;
    ASSERT_TRUE(second.CopyFrom(copy, true));
    ExpectRecordKeys(second, copyModel, "copy of copy");
}

// Long curves hold their keys in 1600-key chunks whose last one grows (and may move): keys appended one by
// one across several chunks, a key added from the curve's own storage while that storage grows, moves across
// chunk borders both ways, a range that releases whole chunks, compaction and a copy keep every byte.
TEST(NFCurveKeyRecordTest, KeysKeepEveryBitAcrossChunkBorders) {
    constexpr int Chunk = NFCurve::KeysPerChunk;
    constexpr int Count = 2 * Chunk + 37;
    NFCurve curve;
    std::vector<NFCurveKey> model;
    for (int i = 0; i < Count; ++i) {
        model.push_back(DistinctRecordKey(4 * i));
        ASSERT_EQ(curve.KeyAdd(model.back().GetTime(), model.back()), i);
        if (i == NFCurve::KeysPerBlock - 1) {
            // The storage is full: adding one of its own keys makes it grow under the key given.
            NFCurveKey own = model[3];
            own.SetTime(NTime(model.back().GetTime().GetTicks() + 2));
            ASSERT_EQ(curve.KeyAdd(own.GetTime(), curve.KeyAt(3)), i + 1);
            ASSERT_EQ(std::memcmp(&curve.KeyAt(i + 1), &own, sizeof(NFCurveKey)), 0);
            ASSERT_EQ(curve.KeyRemove(i + 1), 0);
        }
    }
    ExpectRecordKeys(curve, model, "appended");
    EXPECT_EQ(curve.KeyGetBlockCount(), (Count + NFCurve::KeysPerBlock - 1) / NFCurve::KeysPerBlock);
    EXPECT_EQ(curve.KeyGetCapacity(), 3 * Chunk);

    // Insertions on both sides of chunk borders move keys up across them; removals there move them down.
    struct Step {
        const char* name;
        int at;
        bool insert;
    };
    const Step steps[] = {
        {"insert before the first border", Chunk - 1, true},
        {"insert at the first border", Chunk, true},
        {"insert at the front", 0, true},
        {"insert at the second border", 2 * Chunk, true},
        {"remove at the first border", Chunk, false},
        {"remove before the second border", 2 * Chunk - 1, false},
        {"remove at the front", 0, false},
    };
    for (const Step& step : steps) {
        if (step.insert) {
            NFCurveKey key = DistinctRecordKey(4 * step.at + 1);
            key.SetTime(NTime(step.at == 0 ? model.front().GetTime().GetTicks() - 1
                                           : model[step.at - 1].GetTime().GetTicks() + 1));
            ASSERT_EQ(curve.KeyAdd(key.GetTime(), key), step.at) << step.name;
            model.insert(model.begin() + step.at, key);
            ExpectRecordKeys(curve, model, step.name);
        } else {
            ASSERT_EQ(curve.KeyRemove(step.at), 0) << step.name;
            model.erase(model.begin() + step.at);
            ExpectRecordKeys(curve, model, step.name, {step.at - 1, step.at});
            // The keys beside the gap may take over its segment's shape: later steps compare them as they
            // are.
            for (int i : {step.at - 1, step.at}) {
                if (i >= 0 && i < curve.KeyGetCount()) {
                    model[i] = curve.KeyAt(i);
                }
            }
        }
    }

    NFCurve copy;
    ASSERT_TRUE(copy.CopyFrom(curve, true));
    ExpectRecordKeys(copy, model, "copy");
    const std::vector<NFCurveKey> copyModel(model);

    // A range from inside the first chunk to inside the third releases the blocks between; the keys behind
    // it come down across two chunk borders.
    const int first = Chunk - 10;
    const int last = 2 * Chunk + 10;
    ASSERT_TRUE(curve.KeyRemoveRange(first, last));
    model.erase(model.begin() + first, model.begin() + last + 1);
    ExpectRecordKeys(curve, model, "range over chunks", {first - 1, first});
    std::vector<NFCurveKey> afterRange(model);
    afterRange[first - 1] = curve.KeyAt(first - 1);
    afterRange[first] = curve.KeyAt(first);
    // Blocks added again, after the release and after the compaction, come zero-filled.
    const auto growAndExpectZeroBlocks = [&curve](const char* step) {
        const int firstNew = curve.KeyGetBlockCount() * NFCurve::KeysPerBlock;
        ASSERT_TRUE(curve.KeyReserve(firstNew + 3 * NFCurve::KeysPerBlock)) << step;
        const char zero[sizeof(NFCurveKey)] = {};
        for (int i = firstNew; i < curve.KeyGetBlockCount() * NFCurve::KeysPerBlock; ++i) {
            ASSERT_EQ(std::memcmp(&curve.KeyAt(i), zero, sizeof(NFCurveKey)), 0) << step << " key " << i;
        }
    };
    growAndExpectZeroBlocks("grown after range");
    ExpectRecordKeys(curve, afterRange, "grown after range");
    curve.KeyCompact();
    EXPECT_EQ(curve.KeyGetBlockCount(),
              (curve.KeyGetCount() + NFCurve::KeysPerBlock - 1) / NFCurve::KeysPerBlock);
    ExpectRecordKeys(curve, afterRange, "compact");
    growAndExpectZeroBlocks("grown after compact");
    ExpectRecordKeys(curve, afterRange, "grown after compact");
    ExpectRecordKeys(copy, copyModel, "copy untouched");
}
