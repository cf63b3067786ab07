// Tests of NCallbackList: call order, the handled flag, masks, the drain, and callbacks that change or
// destroy the list while it broadcasts.
#include "foundation/callbacklist.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport.h"

using namespace zyn;

namespace {

using zyntest::EventRecorder;
using zyntest::Join;
using zyntest::OnEvent;

// Each listener appends its name to the shared log when called, so a test compares the joined log
// with a string such as "A B C" to check which callbacks ran and in what order. A listener's
// action runs on its first call only. The tests of nested rounds depend on that, since an action
// that broadcasts again on every call would recurse without end.
class NCallbackListTest : public zyntest::RecordingTest {
public:
    // Makes listeners with the given names and adds them in that order (so the first is the oldest).
    void AddListeners(NCallbackList& target, const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            EventRecorder& listener = Make(name);
            // A failed ASSERT in a helper returns from the helper only. The test itself then goes
            // on with fewer listeners and fails on its own expectations.
            ASSERT_TRUE(target.Add(&listener, OnEvent));
        }
    }
    // Returns the names called in one broadcast. The log is emptied first, so two rounds in a row
    // can be compared separately. With the default null data there is no handled flag that could
    // end the round early.
    std::string Round(NCallbackList& target, NEventRecord* data = nullptr) {
        log.clear();
        target.Broadcast(7, data);
        return Join(log);
    }

    // Public because the table of actions below reaches it through an NCallbackListTest reference,
    // which protected access from a test's derived class would not allow. As a member of the
    // derived fixture it is destroyed before the base class's members.
    NCallbackList list;
};

TEST_F(NCallbackListTest, BroadcastCallsOldestFirstWithCodeAndData) {
    AddListeners(list, {"A", "B", "C"});
    NEventRecord record;
    record.param1 = 42;
    EXPECT_EQ(list.Broadcast(99, &record), 0);
    EXPECT_EQ(Join(log), "A B C");
    for (const char* name : {"A", "B", "C"}) {
        EXPECT_EQ(Get(name).lastCode, 99);
        // Comparing addresses shows that listeners get the caller's own record, not a copy. That
        // is what lets a listener report back through the handled flag.
        EXPECT_EQ(Get(name).lastData, &record);
    }
    EXPECT_EQ(list.GetCount(), 3);
}

TEST_F(NCallbackListTest, EventRecordDefaults) {
    NEventRecord record;
    EXPECT_EQ(record.eventId, 512);
    EXPECT_FALSE(record.handled);
    EXPECT_EQ(record.param1, 0);
    EXPECT_EQ(record.param2, 0);
}

TEST_F(NCallbackListTest, HandledFlagStopsTheRoundOnlyWhenDataIsGiven) {
    AddListeners(list, {"A", "B", "C"});
    NEventRecord record;
    // B is still called and C is not: the flag is looked at after a callback, before the next one.
    Get("B").action = [](NEventCode, NEventRecord* data) { data->handled = true; };
    EXPECT_EQ(Round(list, &record), "A B");

    Get("B").action = [](NEventCode, NEventRecord*) {};
    EXPECT_EQ(Round(list, nullptr), "A B C");
}

TEST_F(NCallbackListTest, RemoveTakesTheNewestMatchingRecord) {
    EventRecorder& x = Make("X");
    ASSERT_TRUE(list.Add(&x, OnEvent, 1));
    ASSERT_TRUE(list.Add(&x, OnEvent, 2));
    // Remove answers 0 when it took a record out and 1 when none matched. The two records differ
    // only in their mask, so the masked broadcasts below tell which one is left: mask 2 reaches
    // nobody and mask 1 still reaches X.
    EXPECT_EQ(list.Remove(&x, OnEvent), 0);
    EXPECT_EQ(list.GetCount(), 1);

    list.BroadcastMasked(0, nullptr, 2);
    EXPECT_TRUE(log.empty());
    list.BroadcastMasked(0, nullptr, 1);
    EXPECT_EQ(Join(log), "X");

    EXPECT_EQ(list.Remove(&x, OnEvent), 0);
    EXPECT_EQ(list.Remove(&x, OnEvent), 1);
    EventRecorder& y = Make("Y");
    ASSERT_TRUE(list.Add(&y, OnEvent));
    EXPECT_EQ(list.Remove(&x, OnEvent), 1) << "same function, other user";
    EXPECT_EQ(list.GetCount(), 1);
}

TEST_F(NCallbackListTest, BroadcastMaskedCallsSharedBitsInOrderAndIgnoresHandled) {
    struct Case {
        std::uint32_t mask;
        const char* expected;
    };
    EventRecorder& one = Make("one");
    EventRecorder& two = Make("two");
    EventRecorder& three = Make("three");
    EventRecorder& all = Make("all");
    ASSERT_TRUE(list.Add(&one, OnEvent, 1));
    ASSERT_TRUE(list.Add(&two, OnEvent, 2));
    ASSERT_TRUE(list.Add(&three, OnEvent, 3));
    ASSERT_TRUE(list.Add(&all, OnEvent));
    // A record is called when its mask and the broadcast's share a bit: 2 reaches "two" (2) and
    // "three" (3) but not "one" (1). A record added without a mask answers 1, 2 and 4 but not the
    // top bit, and mask 0 reaches nobody.
    for (const Case& c : {Case{1, "one three all"}, Case{2, "two three all"}, Case{4, "all"},
                          Case{0x80000000u, ""}, Case{0, ""}}) {
        log.clear();
        NEventRecord record;
        // Set before the round starts, this would end a plain Broadcast early, yet every matching
        // record is still expected.
        record.handled = true;
        EXPECT_EQ(list.BroadcastMasked(5, &record, c.mask), 0);
        EXPECT_EQ(Join(log), c.expected) << "mask " << c.mask;
    }
}

// Callbacks A, B, C, D (A the oldest); B runs an action on its first call. The first round and a second
// round show what the action did to the running round and to the list.
TEST_F(NCallbackListTest, CallbackChangingTheListDuringBroadcast) {
    struct Case {
        const char* what;
        std::function<void(NCallbackListTest&)> action;
        const char* firstRound;
        const char* secondRound;
    };
    const std::vector<Case> cases = {
        {"removes itself", [](NCallbackListTest& t) { t.list.Remove(&t.Get("B"), OnEvent); }, "A B C D",
         "A C D"},
        {"removes the next one", [](NCallbackListTest& t) { t.list.Remove(&t.Get("C"), OnEvent); }, "A B D",
         "A B D"},
        {"removes the newest one", [](NCallbackListTest& t) { t.list.Remove(&t.Get("D"), OnEvent); }, "A B C",
         "A B C"},
        {"removes an older one", [](NCallbackListTest& t) { t.list.Remove(&t.Get("A"), OnEvent); }, "A B C D",
         "B C D"},
        {"adds one", [](NCallbackListTest& t) { t.list.Add(&t.Make("E"), OnEvent); }, "A B C D", "A B C D E"},
        {"adds one and removes itself",
         [](NCallbackListTest& t) {
             // E joins behind the end of the running round, so it is first heard in the second
             // one, even though B's removal shifts the records in between.
             t.list.Add(&t.Make("E"), OnEvent);
             t.list.Remove(&t.Get("B"), OnEvent);
         },
         "A B C D", "A C D E"},
        {"adds one and removes it again",
         [](NCallbackListTest& t) {
             EventRecorder& e = t.Make("E");
             t.list.Add(&e, OnEvent);
             t.list.Remove(&e, OnEvent);
             // After E has come and gone, the running round must still skip C and reach D, so its
             // end may not be left counting the record that was taken back.
             t.list.Remove(&t.Get("C"), OnEvent);
         },
         "A B D", "A B D"},
        {"clears the list", [](NCallbackListTest& t) { t.list.Clear(); }, "A B", ""},
        {"clears the list and adds one",
         [](NCallbackListTest& t) {
             t.list.Clear();
             // The list is not empty when B returns, but the round had ended with the Clear, so E
             // waits for the next one.
             t.list.Add(&t.Make("E"), OnEvent);
         },
         "A B", "E"},
        {"removes every other",
         [](NCallbackListTest& t) {
             for (const char* name : {"A", "C", "D"}) {
                 t.list.Remove(&t.Get(name), OnEvent);
             }
         },
         "A B", "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list is emptied before the listeners are dropped, so no record is left pointing to a
        // listener that is gone. Fresh listeners also give B an unused action for each case.
        list.Clear();
        recorders.clear();
        AddListeners(list, {"A", "B", "C", "D"});
        Get("B").action = [this, &c](NEventCode, NEventRecord*) { c.action(*this); };
        EXPECT_EQ(Round(list), c.firstRound);
        EXPECT_EQ(Round(list), c.secondRound);
    }
}

TEST_F(NCallbackListTest, NestedBroadcastRunsFullyAndOuterRoundContinues) {
    AddListeners(list, {"A", "B", "C", "D"});
    Get("B").action = [this](NEventCode, NEventRecord*) { list.Broadcast(8, nullptr); };
    // The outer round calls A and B, B's inner round calls A B C D, and the outer round then
    // resumes with C and D.
    EXPECT_EQ(Round(list), "A B A B C D C D");

    // The inner round removes records on both sides of the outer round's position.
    Get("B").action = [this](NEventCode, NEventRecord*) { list.Broadcast(8, nullptr); };
    Get("C").action = [this](NEventCode, NEventRecord*) {
        list.Remove(&Get("A"), OnEvent);
        list.Remove(&Get("D"), OnEvent);
    };
    // The outer round has called A and B when the inner one calls A, B and C. C then removes A and
    // D, so the inner round ends, and the outer one still calls C but finds no D.
    EXPECT_EQ(Round(list), "A B A B C C");
    EXPECT_EQ(Round(list), "B C");
}

TEST_F(NCallbackListTest, DestroyingTheListDuringBroadcastEndsTheRound) {
    auto* owned = new NCallbackList;
    AddListeners(*owned, {"A", "B", "C"});
    // The list lives on the heap so that a callback can delete it. Broadcast must notice this
    // without reading the freed list, call nobody further and still answer 0. The listeners belong
    // to the fixture and outlive the list.
    Get("B").action = [owned](NEventCode, NEventRecord*) { delete owned; };
    NEventRecord record;
    EXPECT_EQ(owned->Broadcast(1, &record), 0);
    EXPECT_EQ(Join(log), "A B");
}

TEST_F(NCallbackListTest, DestroyingTheListInANestedBroadcastEndsBothRounds) {
    auto* owned = new NCallbackList;
    AddListeners(*owned, {"A", "B", "C"});
    Get("A").action = [owned](NEventCode, NEventRecord*) { owned->Broadcast(2, nullptr); };
    Get("B").action = [owned](NEventCode, NEventRecord*) { delete owned; };
    owned->Broadcast(1, nullptr);
    // The outer round calls A, whose inner round calls A again and then B, which deletes the list.
    // Both rounds are on the stack at that moment and both must stop, so C is never called.
    EXPECT_EQ(Join(log), "A A B");
}

TEST_F(NCallbackListTest, DestroyingTheListDuringMaskedBroadcastEndsTheRound) {
    auto* owned = new NCallbackList;
    AddListeners(*owned, {"A", "B", "C"});
    Get("A").action = [owned](NEventCode, NEventRecord*) { delete owned; };
    owned->BroadcastMasked(1, nullptr, NCallbackAllEvents);
    EXPECT_EQ(Join(log), "A");
}

TEST_F(NCallbackListTest, DrainCallsNewestFirstWithOwnPayloadAndEmptiesTheList) {
    for (int i = 1; i <= 3; ++i) {
        EventRecorder& p = Make("P" + std::to_string(i));
        auto* payload = new NEventRecord;
        payload->param1 = i;
        // The list takes over the payload, so the test never deletes it. The checks after the
        // drain therefore read the param1 value the listener kept, not the record itself.
        ASSERT_TRUE(list.AddWithPayload(&p, OnEvent, payload));
    }
    EXPECT_EQ(list.Drain(), 0);
    EXPECT_EQ(Join(log), "P3 P2 P1");
    for (int i = 1; i <= 3; ++i) {
        EventRecorder& p = Get("P" + std::to_string(i));
        EXPECT_EQ(p.lastCode, 0);
        EXPECT_EQ(p.lastParam1, i);
    }
    EXPECT_EQ(list.GetCount(), 0);
    log.clear();
    list.Drain();
    EXPECT_TRUE(log.empty());
}

TEST_F(NCallbackListTest, DrainAlsoRunsRecordsAddedWhileDraining) {
    EventRecorder& p1 = Make("P1");
    ASSERT_TRUE(list.AddWithPayload(&p1, OnEvent, new NEventRecord));
    EventRecorder& p2 = Make("P2");
    ASSERT_TRUE(list.AddWithPayload(&p2, OnEvent, new NEventRecord));
    p2.action = [this](NEventCode, NEventRecord*) {
        // P2 is the newest and runs first. The P3 it adds is then the newest, so it runs before
        // the older P1.
        list.AddWithPayload(&Make("P3"), OnEvent, new NEventRecord);
    };
    list.Drain();
    EXPECT_EQ(Join(log), "P2 P3 P1");
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(NCallbackListTest, DestroyingTheListDuringDrainFreesEverything) {
    auto* owned = new NCallbackList;
    EventRecorder& p1 = Make("P1");
    ASSERT_TRUE(owned->AddWithPayload(&p1, OnEvent, new NEventRecord));
    EventRecorder& p2 = Make("P2");
    ASSERT_TRUE(owned->AddWithPayload(&p2, OnEvent, new NEventRecord));
    // P1's record is still waiting when the list goes, so it is dropped without a call. The log
    // shows only that; whether its payload was freed is for a leak checker to see.
    p2.action = [owned](NEventCode, NEventRecord*) { delete owned; };
    owned->Drain();
    EXPECT_EQ(Join(log), "P2");
}

TEST_F(NCallbackListTest, DrainInsideBroadcastEndsTheBroadcast) {
    AddListeners(list, {"A", "B", "C"});
    Get("A").action = [this](NEventCode, NEventRecord*) { list.Drain(); };
    // The broadcast calls A, whose drain calls C, B and A again, newest first. The list is then
    // empty, so the broadcast has nobody left to call. Records without a payload are drained too.
    EXPECT_EQ(Round(list), "A C B A");
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(NCallbackListTest, ClearAndDestructionFreePayloads) {
    EventRecorder& p = Make("P");
    ASSERT_TRUE(list.AddWithPayload(&p, OnEvent, new NEventRecord));
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    {
        NCallbackList local;
        ASSERT_TRUE(local.AddWithPayload(&p, OnEvent, new NEventRecord));
        // The same listener and function may be added twice, each record with a payload of its
        // own.
        ASSERT_TRUE(local.AddWithPayload(&p, OnEvent, new NEventRecord));
    }
    // Unlike Drain, neither Clear nor the destructor calls the callbacks whose records they
    // discard.
    EXPECT_TRUE(log.empty());
}

TEST_F(NCallbackListTest, ManyRecordsKeepTheirOrder) {
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) {
        names.push_back(std::to_string(i));
    }
    AddListeners(list, names);
    EXPECT_EQ(list.GetCount(), 100);
    EXPECT_EQ(Round(list), Join(names));
}

} // namespace
