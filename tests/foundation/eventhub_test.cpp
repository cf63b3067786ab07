// Tests of the process-wide event services: named channels, the deferred queue, the event hub and its
// query interface. The shutdown of the globals is final for a process, so those tests run in a child
// process that reports through its exit code.
#include "foundation/eventhub.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport.h"

using namespace zyn;

namespace {

using zyntest::EventRecorder;
using zyntest::Join;
using zyntest::OnEvent;

// Drives named channels, the deferred queue and the event hub with recorders that write their
// names to a shared log, so the joined log shows who was called and in which order. Channel tests
// subscribe and broadcast, queue tests post work and flush it, and hub tests subscribe by event id
// and fire. These services belong to the whole process, so a test has to end its subscriptions and
// flush what it posted. Tests that shut a service down run in a child process, which returns 0 for
// success and another number for a failed step.
class NChannelTest : public zyntest::RecordingTest {};

TEST_F(NChannelTest, SubscriptionCreatesChannelAndLastUnsubscribeDestroysIt) {
    EventRecorder& a = Make("A");
    EventRecorder& b = Make("B");
    EXPECT_FALSE(BroadcastChannel("channel-life", 1, nullptr));
    {
        // The inner block ends the second subscription through its destructor, which must remove
        // the channel just as an explicit Unsubscribe of the last subscriber would.
        NChannelSubscription first;
        NChannelSubscription second;
        ASSERT_TRUE(first.Subscribe("channel-life", &a, OnEvent));
        ASSERT_TRUE(second.Subscribe("CHANNEL-LIFE", &b, OnEvent)) << "names ignore case";
        EXPECT_TRUE(first.IsSubscribed());

        NEventRecord record;
        record.param1 = 5;
        EXPECT_TRUE(BroadcastChannel("channel-life", 3, &record));
        EXPECT_EQ(Join(log), "A B");
        EXPECT_EQ(b.lastCode, 3);
        EXPECT_EQ(b.lastRecord.param1, 5);

        EXPECT_TRUE(first.Unsubscribe());
        EXPECT_FALSE(first.Unsubscribe()) << "no longer subscribed";
        log.clear();
        // The channel survives the first departure because B is still subscribed.
        EXPECT_TRUE(BroadcastChannel("channel-life", 3, nullptr));
        EXPECT_EQ(Join(log), "B");
    }
    EXPECT_FALSE(BroadcastChannel("channel-life", 1, nullptr))
        << "the last subscriber's destruction removed it";
    EXPECT_FALSE(DestroyChannel("channel-life"));
}

TEST_F(NChannelTest, CreateBroadcastAndDestroyChannels) {
    EXPECT_FALSE(DestroyChannel("channel-missing"));
    EXPECT_FALSE(BroadcastChannel("channel-missing", 0, nullptr));
    // A null name is refused by both creating and broadcasting.
    EXPECT_FALSE(CreateChannel(nullptr));
    EXPECT_FALSE(BroadcastChannel(nullptr, 0, nullptr));

    EXPECT_TRUE(CreateChannel("channel-made"));
    // The result tells whether the channel exists, not whether anyone heard the broadcast.
    EXPECT_TRUE(BroadcastChannel("channel-made", 0, nullptr)) << "an empty channel exists";
    EXPECT_TRUE(DestroyChannel("channel-made"));
    EXPECT_FALSE(BroadcastChannel("channel-made", 0, nullptr));

    EXPECT_TRUE(CreateChannel("channel-all-1"));
    EXPECT_TRUE(CreateChannel("channel-all-2"));
    // The call returns false here although both channels are gone afterwards, so its result cannot
    // be read as a sign of failure.
    EXPECT_FALSE(DestroyAllChannels());
    EXPECT_FALSE(BroadcastChannel("channel-all-1", 0, nullptr));
    EXPECT_FALSE(BroadcastChannel("channel-all-2", 0, nullptr));
}

TEST_F(NChannelTest, SubscribingAgainEndsTheEarlierSubscription) {
    EventRecorder& a = Make("A");
    NChannelSubscription subscription;
    ASSERT_TRUE(subscription.Subscribe("channel-first", &a, OnEvent));
    // One subscription object holds one subscription at a time. Moving to the second channel
    // leaves the first without subscribers, and so destroys it.
    ASSERT_TRUE(subscription.Subscribe("channel-second", &a, OnEvent));
    EXPECT_FALSE(BroadcastChannel("channel-first", 0, nullptr)) << "its only subscriber moved on";
    EXPECT_TRUE(BroadcastChannel("channel-second", 0, nullptr));
    EXPECT_EQ(Join(log), "A");
}

TEST_F(NChannelTest, SubscriberLeavingDuringBroadcastDestroysTheChannelSafely) {
    EventRecorder& a = Make("A");
    EventRecorder& b = Make("B");
    NChannelSubscription first;
    NChannelSubscription second;
    ASSERT_TRUE(first.Subscribe("channel-leave", &a, OnEvent));
    ASSERT_TRUE(second.Subscribe("channel-leave", &b, OnEvent));
    // A removes B, which has not been called yet, and then itself. The last departure destroys the
    // channel while its broadcast is still running, so the round must end without calling B or
    // using the channel again.
    a.action = [&](NEventCode, NEventRecord*) {
        second.Unsubscribe();
        first.Unsubscribe();
    };
    EXPECT_TRUE(BroadcastChannel("channel-leave", 0, nullptr));
    EXPECT_EQ(Join(log), "A");
    EXPECT_FALSE(BroadcastChannel("channel-leave", 0, nullptr));
}

TEST_F(NChannelTest, DestroyingTheChannelDuringItsBroadcastEndsTheRound) {
    EventRecorder& a = Make("A");
    EventRecorder& b = Make("B");
    NChannelSubscription first;
    NChannelSubscription second;
    ASSERT_TRUE(first.Subscribe("channel-destroyed", &a, OnEvent));
    ASSERT_TRUE(second.Subscribe("channel-destroyed", &b, OnEvent));
    // The channel goes while both are still subscribed. The round stops after A, yet the broadcast
    // reports true because the channel existed when it began.
    a.action = [](NEventCode, NEventRecord*) { DestroyChannel("channel-destroyed"); };
    EXPECT_TRUE(BroadcastChannel("channel-destroyed", 0, nullptr));
    EXPECT_EQ(Join(log), "A");
    // The subscription object outlives its channel and has to notice that there is nothing left to
    // leave.
    EXPECT_FALSE(first.Unsubscribe()) << "the channel is gone";
}

class NDeferredQueueTest : public NChannelTest {};

// A queued call receives just one pointer, so LogCall finds the log through this global. It must
// point to a living log before the queue is flushed.
std::vector<std::string>* callLog = nullptr;
void LogCall(void* argument) {
    // The argument has to be a C string. The tests pass literals with const cast away to fit the
    // void pointer, and nothing writes to them.
    callLog->push_back(static_cast<const char*>(argument));
}

TEST_F(NDeferredQueueTest, FlushRunsCallbacksThenCallsEachFromTheLastPosted) {
    callLog = &log;
    EventRecorder& p1 = Make("P1");
    EventRecorder& p2 = Make("P2");
    EventRecorder& p3 = Make("P3");
    int marker = 0;
    ASSERT_TRUE(PostCall(LogCall, const_cast<char*>("C1")));
    ASSERT_TRUE(PostDeferred(&p1, OnEvent, 1, 10));
    // The second parameter is wide enough to carry a pointer, which the record must hand over
    // unchanged.
    ASSERT_TRUE(PostDeferred(&p2, OnEvent, 2, reinterpret_cast<std::intptr_t>(&marker)));
    ASSERT_TRUE(PostCall(LogCall, const_cast<char*>("C2")));
    ASSERT_TRUE(PostDeferred(&p3, OnEvent, 3, 30));
    EXPECT_TRUE(log.empty()) << "nothing runs before the flush";

    FlushDeferred();
    // Callbacks and calls are kept apart, and each group runs from the last posted to the first:
    // P3 P2 P1 and then C2 C1, although C1 was posted before any of them.
    EXPECT_EQ(Join(log), "P3 P2 P1 C2 C1");
    struct Expected {
        EventRecorder* recorder;
        int param1;
        std::intptr_t param2;
    };
    for (const Expected& e :
         {Expected{&p1, 1, 10}, Expected{&p2, 2, reinterpret_cast<std::intptr_t>(&marker)},
          Expected{&p3, 3, 30}}) {
        // Deferred callbacks get code 0 and a record with event id 512; the two posted numbers
        // arrive as its parameters.
        EXPECT_EQ(e.recorder->lastCode, 0);
        EXPECT_EQ(e.recorder->lastRecord.eventId, 512);
        EXPECT_FALSE(e.recorder->lastRecord.handled);
        EXPECT_EQ(e.recorder->lastRecord.param1, e.param1);
        EXPECT_EQ(e.recorder->lastRecord.param2, e.param2);
    }

    log.clear();
    FlushDeferred();
    EXPECT_TRUE(log.empty()) << "each runs once";
}

TEST_F(NDeferredQueueTest, WorkPostedDuringTheFlushRunsInTheSameFlush) {
    callLog = &log;
    EventRecorder& p1 = Make("P1");
    EventRecorder& p2 = Make("P2");
    // P1 posts more work while the flush is running. P2 still runs before any call, since
    // callbacks go first, and C2 runs before C1 because it was posted later. This gives P1 P2 C2
    // C1.
    p1.action = [&](NEventCode, NEventRecord*) {
        PostDeferred(&p2, OnEvent, 0, 0);
        PostCall(LogCall, const_cast<char*>("C2"));
    };
    ASSERT_TRUE(PostDeferred(&p1, OnEvent, 0, 0));
    ASSERT_TRUE(PostCall(LogCall, const_cast<char*>("C1")));
    FlushDeferred();
    EXPECT_EQ(Join(log), "P1 P2 C2 C1");
}

TEST_F(NDeferredQueueTest, ShutdownFreesPendingWorkAndIsFinal) {
    EXPECT_IN_CHILD([] {
        std::vector<std::string> childLog;
        callLog = &childLog;
        EventRecorder r;
        r.log = &childLog;
        NChannelSubscription subscription;
        // Puts something into every service first: a subscribed channel, an empty one, a deferred
        // callback and a queued call.
        if (!subscription.Subscribe("channel-shutdown", &r, OnEvent) || !CreateChannel("channel-extra") ||
            !PostDeferred(&r, OnEvent, 0, 0) || !PostCall(LogCall, const_cast<char*>("C"))) {
            return 1;
        }
        ShutdownEvents();
        // After the shutdown posting is refused, as are new channels, broadcasts and
        // subscriptions.
        if (PostDeferred(&r, OnEvent, 0, 0) || PostCall(LogCall, const_cast<char*>("C"))) {
            return 2;
        }
        if (CreateChannel("channel-new") || BroadcastChannel("channel-shutdown", 0, nullptr)) {
            return 3;
        }
        // The subscription made before the shutdown is still an object here; leaving must report
        // false, since its channel is gone.
        if (subscription.Subscribe("channel-new", &r, OnEvent) || subscription.Unsubscribe()) {
            return 4;
        }
        // The pending work was dropped and not run, so the flush has nothing to do and the log
        // stays empty.
        FlushDeferred();
        if (!childLog.empty()) {
            return 5;
        }
        return 0;
    });
}

TEST_F(NDeferredQueueTest, ShutdownDuringTheFlushStopsIt) {
    EXPECT_IN_CHILD([] {
        std::vector<std::string> childLog;
        callLog = &childLog;
        EventRecorder p1;
        p1.name = "P1";
        p1.log = &childLog;
        // Copying takes over the log pointer, so only the name and the action have to be set.
        EventRecorder p2 = p1;
        p2.name = "P2";
        p2.action = [](NEventCode, NEventRecord*) { ShutdownEvents(); };
        PostCall(LogCall, const_cast<char*>("C1"));
        PostDeferred(&p1, OnEvent, 0, 0);
        // P2 is posted last and so runs first. Its shutdown drops P1 and C1 while the flush is
        // working on the queue, and the log ends with P2 alone.
        PostDeferred(&p2, OnEvent, 0, 0);
        FlushDeferred();
        return Join(childLog) == "P2" ? 0 : 1;
    });
}

TEST_F(NDeferredQueueTest, ShutdownFromAQueuedCallStopsTheCalls) {
    EXPECT_IN_CHILD([] {
        std::vector<std::string> childLog;
        callLog = &childLog;
        PostCall(LogCall, const_cast<char*>("C1"));
        // Posted last, so it runs first, and C1 is dropped. A lambda without captures converts to
        // the plain function pointer needed here.
        PostCall([](void*) { ShutdownEvents(); }, nullptr);
        FlushDeferred();
        return childLog.empty() ? 0 : 1;
    });
}

class NEventHubTest : public NChannelTest {};

TEST_F(NEventHubTest, InterfacesByKind) {
    // The hub lives on the heap and is ended with Release, not with delete.
    auto* hub = new NEventHub;
    NInterface* primary = hub;
    NEventSubscription* subscription = hub->GetSubscriptionInterface();
    struct Case {
        int kind;
        void* expected;
    };
    // Kinds 0 and 2 give the primary interface and kind 3 the subscription interface; the other
    // kinds tried give null. The pointers are compared as void addresses, so a conversion to the
    // wrong base would show.
    for (const Case& c : {Case{0, primary}, Case{2, primary}, Case{3, subscription}, Case{1, nullptr},
                          Case{4, nullptr}, Case{12, nullptr}, Case{-1, nullptr}}) {
        EXPECT_EQ(hub->GetInterface(c.kind, nullptr), c.expected) << "kind " << c.kind;
        // Asking through the subscription interface must give the same answers as asking the hub.
        EXPECT_EQ(subscription->GetInterface(c.kind, nullptr), c.expected) << "kind " << c.kind;
        EXPECT_EQ(CallGetInterface(primary, c.kind, nullptr), c.expected) << "kind " << c.kind;
    }
    EXPECT_EQ(CallGetInterface(nullptr, 0, nullptr), nullptr);
    // Releasing through this interface ends the hub as well.
    subscription->Release();
}

TEST_F(NEventHubTest, SubscribeOnlyToTheHubEvent) {
    auto* hub = new NEventHub;
    EventRecorder& a = Make("A");
    NEventSubscription* subscription = hub->GetSubscriptionInterface();
    // A result of 1 is a refusal and 0 a success. This id is one below the hub's own 0x34538402,
    // so near misses are refused too.
    EXPECT_EQ(subscription->Subscribe(0x34538401, &a, OnEvent), 1);
    EXPECT_EQ(subscription->Subscribe(512, &a, OnEvent), 1);
    EXPECT_EQ(hub->GetListenerCount(), 0);
    EXPECT_EQ(subscription->Subscribe(NEventHub::HubEventId, &a, OnEvent), 0);
    EXPECT_EQ(hub->GetListenerCount(), 1);
    // A refused id must not remove the listener that is registered for the hub event.
    EXPECT_EQ(subscription->Unsubscribe(512, &a, OnEvent), 1);
    EXPECT_EQ(hub->GetListenerCount(), 1);
    EXPECT_EQ(subscription->Unsubscribe(NEventHub::HubEventId, &a, OnEvent), 0);
    EXPECT_EQ(hub->GetListenerCount(), 0);
    EXPECT_EQ(hub->Unsubscribe(NEventHub::HubEventId, &a, OnEvent), 0) << "0 for the hub id even when absent";
    hub->Release();
}

TEST_F(NEventHubTest, FireCallsListenersWithTheHubEvent) {
    auto* hub = new NEventHub;
    EventRecorder& a = Make("A");
    EventRecorder& b = Make("B");
    // Keeps the address that A received, so that B can check that both get the same event object.
    NHubEvent* seen = nullptr;
    a.action = [&](NEventCode, NEventRecord* data) { seen = static_cast<NHubEvent*>(data); };
    b.action = [&](NEventCode, NEventRecord* data) {
        // The record passed on is the base part of an NHubEvent, so the listener casts it back to
        // read the extra fields.
        const auto* event = static_cast<const NHubEvent*>(data);
        EXPECT_EQ(event, seen);
        EXPECT_EQ(event->text[0], 0);
        EXPECT_EQ(event->firstNumber, 1);
        EXPECT_EQ(event->secondNumber, 0);
        EXPECT_EQ(event->numbers.GetCount(), 0);
    };
    ASSERT_EQ(hub->Subscribe(NEventHub::HubEventId, &a, OnEvent), 0);
    ASSERT_EQ(hub->Subscribe(NEventHub::HubEventId, &b, OnEvent), 0);
    int sender = 0;
    hub->Fire(&sender, 16);
    EXPECT_EQ(Join(log), "A B");
    EXPECT_EQ(a.lastCode,
              reinterpret_cast<NEventCode>(static_cast<NInterface*>(hub->GetSubscriptionInterface())));
    EXPECT_EQ(a.lastRecord.eventId, 0x34538402);
    // The second argument of Fire arrives as the first parameter, and the sender's address as the
    // second.
    EXPECT_EQ(a.lastRecord.param1, 16);
    EXPECT_EQ(a.lastRecord.param2, reinterpret_cast<std::intptr_t>(&sender));
    hub->Release();
}

TEST_F(NEventHubTest, ListenerReleasingTheHubDuringFireEndsTheRound) {
    auto* hub = new NEventHub;
    EventRecorder& a = Make("A");
    EventRecorder& b = Make("B");
    // A gives up the hub's only reference while Fire is still running, so B must not be called.
    // The test uses no hub pointer afterwards and has no Release of its own at the end.
    a.action = [hub](NEventCode, NEventRecord*) { hub->Release(); };
    ASSERT_EQ(hub->Subscribe(NEventHub::HubEventId, &a, OnEvent), 0);
    ASSERT_EQ(hub->Subscribe(NEventHub::HubEventId, &b, OnEvent), 0);
    hub->Fire(nullptr, 1);
    EXPECT_EQ(Join(log), "A");
}

TEST_F(NEventHubTest, ProcessHubSubscribeFireAndUnsubscribe) {
    NEventHub* hub = GetEventHub();
    ASSERT_NE(hub, nullptr);
    // Repeated calls return the same hub.
    EXPECT_EQ(GetEventHub(), hub);
    EventRecorder& a = Make("A");
    ASSERT_EQ(SubscribeHubEvent(&a, OnEvent), 0);
    int sender = 0;
    FireHubEvent(&sender, 16);
    EXPECT_EQ(Join(log), "A");
    EXPECT_EQ(a.lastRecord.param1, 16);
    EXPECT_EQ(a.lastRecord.param2, reinterpret_cast<std::intptr_t>(&sender));
    // The process hub outlives this test, so the recorder must leave it before the fixture is
    // gone.
    EXPECT_EQ(UnsubscribeHubEvent(&a, OnEvent), 0);
    log.clear();
    FireHubEvent(&sender, 16);
    EXPECT_TRUE(log.empty());
}

TEST_F(NEventHubTest, DestroyedProcessHubIsNotMadeAgain) {
    EXPECT_IN_CHILD([] {
        std::vector<std::string> childLog;
        EventRecorder r;
        r.log = &childLog;
        if (GetEventHub() == nullptr || SubscribeHubEvent(&r, OnEvent) != 0) {
            return 1;
        }
        DestroyEventHub();
        // Once destroyed, the hub is not created again on demand. Firing then does nothing, and
        // both subscribing and unsubscribing return 1.
        if (GetEventHub() != nullptr) {
            return 2;
        }
        FireHubEvent(nullptr, 1);
        if (SubscribeHubEvent(&r, OnEvent) != 1 || UnsubscribeHubEvent(&r, OnEvent) != 1 ||
            !childLog.empty()) {
            return 3;
        }
        // A second destroy has to be harmless.
        DestroyEventHub();
        return 0;
    });
}

TEST_F(NEventHubTest, ReleasingTheProcessHubDirectlyLeavesNoDanglingHub) {
    EXPECT_IN_CHILD([] {
        NEventHub* hub = GetEventHub();
        if (hub == nullptr) {
            return 1;
        }
        // Ends the process hub through its interface instead of DestroyEventHub. The stored
        // pointer has to be cleared by this, or the fire and destroy calls below would reach a
        // deleted object.
        hub->GetSubscriptionInterface()->Release();
        if (GetEventHub() != nullptr) {
            return 2;
        }
        FireHubEvent(nullptr, 1);
        DestroyEventHub();
        return 0;
    });
}

} // namespace
