// Tests of the room a curve holds for its keys within its first block (only what it was asked for, growing
// to the whole block and past it) and of the curve's rarely used settings, which a curve answers as defaults
// until one is set: every key written stays as written while the room grows, reads stay within it, and every
// setting reads back through the getters and through a copy.
#include "curvetesting.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

using namespace zyn;
using curvetesting::Seconds;

namespace keyroom {

struct RoomCurveDeleter {
    void operator()(NFCurve* curve) const { NFCurve::Destroy(curve); }
};
using RoomCurvePtr = std::unique_ptr<NFCurve, RoomCurveDeleter>;

RoomCurvePtr NewRoomCurve() {
    return RoomCurvePtr(NFCurve::Create());
}

void ExpectRoomKeys(const NFCurve& curve, int count, float base) {
    ASSERT_EQ(curve.KeyGetCount(), count);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(curve.KeyAt(i).GetTime(), Seconds(i)) << i;
        EXPECT_FLOAT_EQ(curve.KeyAt(i).GetValue(), base + static_cast<float>(i)) << i;
    }
}

} // namespace keyroom

using keyroom::RoomCurvePtr;
using keyroom::ExpectRoomKeys;
using keyroom::NewRoomCurve;

// Keys appended one by one, reserved in one step or bulk-written: the logical blocks, capacity and counted
// bytes are those of whole blocks, and every key reads back through the growth of the first block's room.
TEST(NFCurveKeyRoomTest, KeysStayThroughEveryGrowthOfTheRoom) {
    const int bytesBefore = NFCurve::GetAllocatedBytes();
    for (int count : {1, 2, 3, 5, 24, 25, 26, 60, 1601}) {
        SCOPED_TRACE(count);
        // One by one.
        RoomCurvePtr appended = NewRoomCurve();
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(appended->KeyAppend(Seconds(i), static_cast<float>(i)), i);
            EXPECT_TRUE(appended->IsStorageValid());
        }
        ExpectRoomKeys(*appended, count, 0.0f);
        const int blocks = (count + NFCurve::KeysPerBlock - 1) / NFCurve::KeysPerBlock;
        EXPECT_EQ(appended->KeyGetBlockCount(), blocks);
        EXPECT_EQ(appended->KeyGetCapacity(), (count + 1599) / 1600 * 1600);

        // Written in one bulk bracket.
        RoomCurvePtr bulk = NewRoomCurve();
        ASSERT_TRUE(bulk->KeyBulkBegin(count));
        for (int i = 0; i < count; ++i) {
            bulk->KeyAt(i).Set(Seconds(i), 10.0f + static_cast<float>(i));
        }
        ASSERT_TRUE(bulk->KeyBulkEnd(count));
        EXPECT_TRUE(bulk->IsStorageValid());
        ExpectRoomKeys(*bulk, count, 10.0f);
        EXPECT_EQ(bulk->KeyGetBlockCount(), blocks);

        // Inserted at the front, which moves every key up by one.
        RoomCurvePtr inserted = NewRoomCurve();
        for (int i = count - 1; i >= 0; --i) {
            NFCurveKey key;
            key.Set(Seconds(i), 20.0f + static_cast<float>(i));
            ASSERT_GE(inserted->KeyAdd(Seconds(i), key), 0);
        }
        ExpectRoomKeys(*inserted, count, 20.0f);
        EXPECT_TRUE(inserted->IsStorageValid());

        // A copy of each, and a copy onto a curve that already had more keys.
        RoomCurvePtr copy = NewRoomCurve();
        ASSERT_TRUE(copy->CopyFrom(*bulk, true));
        ExpectRoomKeys(*copy, count, 10.0f);
        RoomCurvePtr larger = NewRoomCurve();
        larger->KeyBulkBegin(40);
        larger->KeyBulkEnd(40);
        ASSERT_TRUE(larger->CopyFrom(*appended, true));
        ExpectRoomKeys(*larger, count, 0.0f);
        EXPECT_TRUE(larger->IsStorageValid());
    }
    EXPECT_EQ(NFCurve::GetAllocatedBytes(), bytesBefore);
}

// A bracket closed with more keys than were reserved (still within the block's 25) gives zeroed keys past
// those written, as it did when the whole block was held; past the block the count is clamped.
TEST(NFCurveKeyRoomTest, BulkCountsPastTheReservedRoomReadAsZeroedKeys) {
    RoomCurvePtr curve = NewRoomCurve();
    ASSERT_TRUE(curve->KeyBulkBegin(2));
    curve->KeyAt(0).Set(Seconds(0), 1.0f);
    curve->KeyAt(1).Set(Seconds(1), 2.0f);
    ASSERT_TRUE(curve->KeyBulkEnd(20));
    ASSERT_EQ(curve->KeyGetCount(), 20);
    EXPECT_TRUE(curve->IsStorageValid());
    const NFCurveKey zero{};
    for (int i = 2; i < 20; ++i) {
        EXPECT_TRUE(curve->KeyAt(i).IsIdentical(zero)) << i;
    }
    EXPECT_FLOAT_EQ(curve->KeyAt(1).GetValue(), 2.0f);

    // Room for two keys grown past the block: the keys between hold zeros too.
    RoomCurvePtr grown = NewRoomCurve();
    ASSERT_TRUE(grown->KeyBulkBegin(2));
    ASSERT_TRUE(grown->KeyBulkEnd(2));
    ASSERT_TRUE(grown->KeyBulkBegin(40));
    ASSERT_TRUE(grown->KeyBulkEnd(40));
    for (int i = 0; i < 40; ++i) {
        EXPECT_TRUE(grown->KeyAt(i).IsIdentical(zero)) << i;
    }
    EXPECT_TRUE(grown->IsStorageValid());

    RoomCurvePtr clamped = NewRoomCurve();
    ASSERT_TRUE(clamped->KeyBulkBegin(3));
    EXPECT_FALSE(clamped->KeyBulkEnd(30));
    EXPECT_EQ(clamped->KeyGetCount(), 25);
    EXPECT_TRUE(clamped->IsStorageValid());

    // Keys removed and appended again, then compacted: the room holds what is left.
    for (int i = 0; i < 18; ++i) {
        curve->KeyRemove(curve->KeyGetCount() - 1);
    }
    curve->KeyAppend(Seconds(5), 5.0f);
    ASSERT_EQ(curve->KeyGetCount(), 3);
    EXPECT_FLOAT_EQ(curve->KeyAt(2).GetValue(), 5.0f);
    curve->KeyCompact();
    EXPECT_TRUE(curve->IsStorageValid());
    EXPECT_FLOAT_EQ(static_cast<float>(curve->Evaluate(Seconds(5))), 5.0f);
}

// Tag, extrapolation modes and counts (modes outside a byte too), colour and selection: defaults on a new
// curve, read back when set, carried by the settings record and by a copy, and kept when set back to 0.
TEST(NFCurveKeyRoomTest, RarelySetSettingsReadBackAndTravelWithCopies) {
    RoomCurvePtr curve = NewRoomCurve();
    EXPECT_EQ(curve->GetTag(), 0);
    EXPECT_EQ(curve->GetPreExtrapolation(), NFCurve::ExtrapolationConstant);
    EXPECT_EQ(curve->GetPostExtrapolation(), NFCurve::ExtrapolationConstant);
    EXPECT_EQ(curve->GetPreExtrapolationCount(), 0);
    EXPECT_EQ(curve->GetPostExtrapolationCount(), 0);
    EXPECT_EQ(curve->GetCallbackCount(), 0);
    EXPECT_EQ(curve->GetPendingEvent().kinds, 0);
    EXPECT_EQ(curve->GetPendingEvent().firstIndex, -1);

    const int modes[] = {0, 1, 4, 126, 127, 128, 255, 1000, -1, -2, INT_MIN, INT_MAX};
    for (int pre : modes) {
        SCOPED_TRACE(pre);
        const int post = pre == 4 ? -1 : 4;
        curve->SetPreExtrapolation(static_cast<NFCurve::Extrapolation>(pre));
        curve->SetPostExtrapolation(static_cast<NFCurve::Extrapolation>(post));
        curve->SetPreExtrapolationCount(pre / 2);
        curve->SetPostExtrapolationCount(-3);
        curve->SetTag(pre ^ 0x55);
        EXPECT_EQ(static_cast<int>(curve->GetPreExtrapolation()), pre);
        EXPECT_EQ(static_cast<int>(curve->GetPostExtrapolation()), post);
        EXPECT_EQ(curve->GetPreExtrapolationCount(), pre / 2);
        EXPECT_EQ(curve->GetPostExtrapolationCount(), -3);
        EXPECT_EQ(curve->GetTag(), pre ^ 0x55);

        const NFCurveSettings settings = curve->GetSettings();
        EXPECT_EQ(settings.preMode, pre);
        EXPECT_EQ(settings.postMode, post);
        EXPECT_EQ(settings.preCount, pre / 2);
        EXPECT_EQ(settings.tag, pre ^ 0x55);
        RoomCurvePtr fromSettings = NewRoomCurve();
        fromSettings->CopyFromSettings(settings);
        RoomCurvePtr copied = NewRoomCurve();
        copied->CopyFrom(*curve, true);
        for (const NFCurve* other : {fromSettings.get(), copied.get()}) {
            EXPECT_EQ(static_cast<int>(other->GetPreExtrapolation()), pre);
            EXPECT_EQ(static_cast<int>(other->GetPostExtrapolation()), post);
            EXPECT_EQ(other->GetPreExtrapolationCount(), pre / 2);
            EXPECT_EQ(other->GetPostExtrapolationCount(), -3);
            EXPECT_EQ(other->GetTag(), pre ^ 0x55);
        }
    }
    curve->SetTag(0);
    curve->SetPreExtrapolationCount(0);
    curve->SetPreExtrapolation(NFCurve::ExtrapolationRepetition);
    EXPECT_EQ(curve->GetTag(), 0);
    EXPECT_EQ(curve->GetPreExtrapolationCount(), 0);
    EXPECT_EQ(curve->GetPreExtrapolation(), NFCurve::ExtrapolationRepetition);

    // Repetition before and a slope kept after the keys, through the compact fields.
    RoomCurvePtr keyed = NewRoomCurve();
    keyed->KeyAppend(Seconds(0), 0.0f);
    keyed->KeyAppend(Seconds(1), 1.0f);
    keyed->SetPreExtrapolation(NFCurve::ExtrapolationRepetition);
    keyed->SetPreExtrapolationCount(2);
    keyed->SetPostExtrapolation(NFCurve::ExtrapolationKeepSlope);
    keyed->SetPostExtrapolationCount(-1);
    EXPECT_NEAR(keyed->Evaluate(Seconds(-0.75)), keyed->Evaluate(Seconds(0.25)), 1e-6);
    EXPECT_NE(keyed->Evaluate(Seconds(-0.75)), keyed->Evaluate(Seconds(0)));
    EXPECT_NEAR(keyed->Evaluate(Seconds(3)), 1.0 + 2.0 * keyed->GetLeftDerivative(1), 1e-5);
}

// Events: with delivery on and no callback nothing is left pending; with delivery off the record gathers
// kinds and indices and goes to every callback once delivery resumes; callbacks past the first (held apart
// from it) are called in order and removed one by one.
TEST(NFCurveKeyRoomTest, EventsReachEveryCallbackInOrder) {
    RoomCurvePtr curve = NewRoomCurve();
    curve->SetValue(2.0f);
    EXPECT_EQ(curve->GetPendingEvent().kinds, 0);
    EXPECT_EQ(curve->GetChangeCount(), 2);
    // A curve that never had a callback records with delivery off, and a callback added later receives it.
    RoomCurvePtr quiet = NewRoomCurve();
    quiet->KeyModifyBegin();
    quiet->SetValue(1.0f);
    quiet->SetSelected(true);
    EXPECT_EQ(quiet->GetPendingEvent().kinds, NFCurveEvent::ValueChanged | NFCurveEvent::SelectionChanged);
    EXPECT_EQ(quiet->GetPendingEvent().count, 2);
    NFCurveEvent received;
    NFCurveCallback keep = [](NFCurve*, NFCurveEvent* event, void* data) {
        *static_cast<NFCurveEvent*>(data) = *event;
    };
    ASSERT_TRUE(quiet->AddCallback(keep, &received));
    quiet->KeyModifyEnd();
    EXPECT_EQ(received.kinds, NFCurveEvent::ValueChanged | NFCurveEvent::SelectionChanged);
    EXPECT_EQ(received.count, 2);
    EXPECT_EQ(quiet->GetPendingEvent().kinds, 0);
    quiet->ClearPendingEvent();
    quiet->RemoveCallback(keep, &received);

    struct Log {
        std::vector<int> calls;
        NFCurveEvent last;
    } log;
    struct Caller {
        Log* log;
        int id;
    };
    Caller callers[3] = {{&log, 1}, {&log, 2}, {&log, 3}};
    NFCurveCallback record = [](NFCurve*, NFCurveEvent* event, void* data) {
        auto* caller = static_cast<Caller*>(data);
        caller->log->calls.push_back(caller->id);
        caller->log->last = *event;
    };
    for (Caller& caller : callers) {
        ASSERT_TRUE(curve->AddCallback(record, &caller));
    }
    EXPECT_EQ(curve->GetCallbackCount(), 3);

    curve->KeyModifyBegin();
    NFCurveKey key;
    key.Set(Seconds(0), 1.0f);
    curve->KeyAdd(Seconds(0), key);
    key.Set(Seconds(1), 2.0f);
    curve->KeyAdd(Seconds(1), key);
    EXPECT_NE(curve->GetPendingEvent().kinds, 0);
    EXPECT_EQ(curve->GetPendingEvent().firstIndex, 0);
    EXPECT_EQ(curve->GetPendingEvent().lastIndex, 1);
    EXPECT_TRUE(log.calls.empty());
    curve->KeyModifyEnd();
    EXPECT_EQ(log.calls, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(log.last.count, 2);
    EXPECT_EQ(log.last.lastIndex, 1);
    EXPECT_EQ(curve->GetPendingEvent().kinds, 0);

    // The middle one goes, then the first, which comes back last: the others keep their order.
    curve->RemoveCallback(record, &callers[1]);
    log.calls.clear();
    curve->SetValue(3.0f);
    EXPECT_EQ(log.calls, (std::vector<int>{1, 3}));
    curve->RemoveCallback(record, &callers[0]);
    log.calls.clear();
    curve->SetValue(4.0f);
    EXPECT_EQ(log.calls, (std::vector<int>{3}));
    ASSERT_TRUE(curve->AddCallback(record, &callers[0]));
    log.calls.clear();
    curve->SetValue(5.0f);
    EXPECT_EQ(log.calls, (std::vector<int>{3, 1}));
    curve->RemoveCallback(record, &callers[2]);
    curve->RemoveCallback(record, &callers[0]);
    EXPECT_EQ(curve->GetCallbackCount(), 0);
    log.calls.clear();
    curve->SetValue(6.0f);
    EXPECT_TRUE(log.calls.empty());
}
