// Process-wide event services over callback lists: the query interface of service objects, named channels,
// the deferred queue of callbacks and plain calls, and the event hub through which listeners subscribe to
// the hub event.
#pragma once

#include <cstdint>

#include "foundation/blockarray.h"
#include "foundation/callbacklist.h"
#include "foundation/nstring.h"

namespace zyn {

// Base of the process-wide service objects: the first operation answers an interface of the object for a
// kind (null for kinds it does not know), the second deletes the object.
class NInterface {
public:
    virtual void* GetInterface(int kind, void* argument) = 0;
    virtual void Release() = 0;

protected:
    virtual ~NInterface() = default;
};

// The object's GetInterface (kind, argument); null for a null object.
void* CallGetInterface(NInterface* object, int kind, void* argument);

// --- Named channels: a process-wide map from a name to a callback list. ---

// Adds a new empty channel under the name (an existing channel of that name is not looked for). False when
// the channel map is gone (after ShutdownEvents), the name is null or the heap refuses.
bool CreateChannel(const char* name);
// Broadcasts on the channel; false when there is no map or no such channel.
bool BroadcastChannel(const char* name, NEventCode code, NEventRecord* data);
// Removes the channel and destroys its list; false when absent.
bool DestroyChannel(const char* name);
// Destroys every channel's list and empties the map; returns false.
bool DestroyAllChannels();

// One subscription of a user object to a channel. The channel is created by the first subscription and
// destroyed when its last subscriber unsubscribes.
class NChannelSubscription {
public:
    NChannelSubscription() = default;
    NChannelSubscription(const NChannelSubscription&) = delete;
    NChannelSubscription& operator=(const NChannelSubscription&) = delete;
    // Unsubscribes.
    ~NChannelSubscription();

    // Lists the callback on the channel, creating the channel when absent. A subscription that is still
    // active is ended first, so that no callback outlives its subscription. False without a channel map or
    // when the heap refuses.
    bool Subscribe(const char* channel, void* user, NCallbackFunction function);
    // Removes the callback; destroys the channel when its list became empty. False without a map, channel or
    // active subscription.
    bool Unsubscribe();
    bool IsSubscribed() const { return function != nullptr; }

private:
    NString name;
    void* user = nullptr;
    NCallbackFunction function = nullptr;
};

// --- Deferred queue: callbacks and plain calls that run when the queue is flushed. ---

// Queues a callback that FlushDeferred calls with the event code 0 and its own event record {512, not
// handled, param1, param2}. False when the deferred list is gone or the heap refuses.
bool PostDeferred(void* user, NCallbackFunction function, int param1, std::intptr_t param2);
// Queues a plain call; false when the call queue is gone or the heap refuses.
bool PostCall(void (*function)(void*), void* argument);
// Runs the deferred callbacks from the last posted to the first, then the queued calls from the last
// posted to the first; each runs once and leaves the queue.
void FlushDeferred();
// Deletes the deferred list, the channel map with its channels' lists and the call queue with the calls not
// yet run; none of them is created again.
void ShutdownEvents();

// --- The event hub. ---

// Subscription interface of the hub (GetInterface kind 3).
class NEventSubscription : public NInterface {
public:
    // 0 when listed for the event id, 1 when the id is not the hub's or the callback cannot be listed.
    virtual int Subscribe(int eventId, void* user, NCallbackFunction function) = 0;
    // 0 when the id is the hub's (whether or not the callback was listed), 1 otherwise.
    virtual int Unsubscribe(int eventId, void* user, NCallbackFunction function) = 0;
};

// Event data of the hub event: param1 is the fired value, param2 the sender.
struct NHubEvent : NEventRecord {
    NHubEvent();

    char text[256] = {};
    int firstNumber = 1;
    int secondNumber = 0;
    NBlockArray<std::int32_t> numbers{16};
};

// The process-wide event hub: listeners subscribe to its one event; Fire calls them with the hub's
// subscription interface as the event code and an NHubEvent as the data.
class NEventHub final : public NInterface {
public:
    static constexpr int HubEventId = 0x34538402;
    // Interface kinds: 0 and 2 the hub itself (as NInterface*), 3 the subscription interface
    // (as NEventSubscription*).
    static constexpr int PrimaryKind = 0;
    static constexpr int SubscriptionKind = 3;

    NEventHub();
    NEventHub(const NEventHub&) = delete;
    NEventHub& operator=(const NEventHub&) = delete;

    void* GetInterface(int kind, void* argument) override;
    // Deletes the hub; when it is the process-wide one, GetEventHub answers null from then on.
    void Release() override;

    int Subscribe(int eventId, void* user, NCallbackFunction function);
    int Unsubscribe(int eventId, void* user, NCallbackFunction function);
    void Fire(void* sender, int value);
    NEventSubscription* GetSubscriptionInterface() { return &subscription; }
    int GetListenerCount() const { return listeners.GetCount(); }

private:
    ~NEventHub() override;

    class Subscription final : public NEventSubscription {
    public:
        explicit Subscription(NEventHub& owner) : hub(owner) {}
        void* GetInterface(int kind, void* argument) override { return hub.GetInterface(kind, argument); }
        void Release() override { hub.Release(); }
        int Subscribe(int eventId, void* user, NCallbackFunction function) override {
            return hub.Subscribe(eventId, user, function);
        }
        int Unsubscribe(int eventId, void* user, NCallbackFunction function) override {
            return hub.Unsubscribe(eventId, user, function);
        }

    private:
        NEventHub& hub;
    };

    Subscription subscription;
    NCallbackList listeners;
};

// The process-wide hub, created on first use; null after DestroyEventHub (it is not created again) or when
// the heap refuses.
NEventHub* GetEventHub();
// Releases the process-wide hub and forgets it.
void DestroyEventHub();
// Fires the hub event when the hub exists.
void FireHubEvent(void* sender, int value);
// Subscribe and unsubscribe through the process-wide hub's subscription interface; 1 without a hub.
int SubscribeHubEvent(void* user, NCallbackFunction function);
int UnsubscribeHubEvent(void* user, NCallbackFunction function);

}  // namespace zyn
