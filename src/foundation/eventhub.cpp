// The process-wide event services: channel map, deferred list, call queue and the event hub. Each global is
// made on first use and, once destroyed, stays absent.
#include "foundation/eventhub.h"

#include <new>

#include "foundation/sortedmap.h"

namespace zyn {

namespace {

// Event delivery runs along three paths: named channels that broadcast at once, deferred callbacks
// and calls that wait for FlushDeferred, and one hub with its own listener list. Each accessor
// makes its global on first use and sets the "made" flag only when the allocation succeeded, so a
// refused allocation is tried again later. Teardown leaves the pointer null with the flag true,
// after which the accessor answers null and the functions built on it report failure.
// ShutdownEvents covers the channels and both queues; the hub is ended separately by
// DestroyEventHub. Nothing here takes a lock.
constexpr int ChannelMapBlock = 20;
constexpr int CallsPerBlock = 16;

// One heap-allocated entry of the call queue, freed after it has run or when the queue is shut
// down. The argument is passed through and never freed here.
struct NDeferredCall {
    void* argument;
    void (*function)(void*);
};

// Plain pointers and flags: constant-initialised, nothing to destroy at exit.
NStringMap* channelMap = nullptr;
bool channelMapMade = false;
NCallbackList* deferredList = nullptr;
bool deferredListMade = false;
NBlockArray<NDeferredCall*>* callQueue = nullptr;
bool callQueueMade = false;
NEventHub* eventHub = nullptr;
bool eventHubMade = false;

NStringMap* channels() {
    if (channelMap == nullptr && !channelMapMade) {
        channelMap = new (std::nothrow) NStringMap(ChannelMapBlock);
        channelMapMade = channelMap != nullptr;
    }
    return channelMap;
}

NCallbackList* deferred() {
    if (deferredList == nullptr && !deferredListMade) {
        deferredList = new (std::nothrow) NCallbackList;
        deferredListMade = deferredList != nullptr;
    }
    return deferredList;
}

NBlockArray<NDeferredCall*>* calls() {
    if (callQueue == nullptr && !callQueueMade) {
        callQueue = new (std::nothrow) NBlockArray<NDeferredCall*>(CallsPerBlock);
        callQueueMade = callQueue != nullptr;
    }
    return callQueue;
}

// Answers null for a missing map or name as well as for an unknown channel. Callers that go on to
// remove the channel pass index, since RemoveAt works by position.
NCallbackList* findChannel(NStringMap* map, const char* name, int* index) {
    if (map == nullptr || name == nullptr) {
        return nullptr;
    }
    return static_cast<NCallbackList*>(map->Find(name, index));
}

} // namespace

void* CallGetInterface(NInterface* object, int kind, void* argument) {
    return object == nullptr ? nullptr : object->GetInterface(kind, argument);
}

bool CreateChannel(const char* name) {
    NStringMap* map = channels();
    if (map == nullptr || name == nullptr) {
        return false;
    }
    NCallbackList* list = new (std::nothrow) NCallbackList;
    if (list == nullptr) {
        return false;
    }
    // Until Add succeeds the map does not hold the list, so it has to be deleted here.
    if (map->Add(name, list) < 0) {
        delete list;
        return false;
    }
    return true;
}

bool BroadcastChannel(const char* name, NEventCode code, NEventRecord* data) {
    NCallbackList* list = findChannel(channels(), name, nullptr);
    if (list == nullptr) {
        return false;
    }
    list->Broadcast(code, data);
    return true;
}

bool DestroyChannel(const char* name) {
    NStringMap* map = channels();
    int index = -1;
    NCallbackList* list = findChannel(map, name, &index);
    if (list == nullptr) {
        return false;
    }
    // The entry leaves the map before its list is deleted, so no lookup can reach a deleted list.
    map->RemoveAt(index);
    delete list;
    return true;
}

bool DestroyAllChannels() {
    NStringMap* map = channels();
    if (map != nullptr) {
        for (int index = 0; index < map->GetCount(); ++index) {
            delete static_cast<NCallbackList*>(map->GetAt(index));
        }
        // Only the entries go; the map stays in place, so channels can be created again, unlike
        // after ShutdownEvents.
        map->Clear();
    }
    return false;
}

NChannelSubscription::~NChannelSubscription() {
    Unsubscribe();
}

// Moves the subscription to a channel, leaving any earlier one first and creating the channel when
// it does not exist yet. A non-null function is what marks the object as subscribed, so user and
// function are stored only after the list has accepted them.
bool NChannelSubscription::Subscribe(const char* channel, void* newUser, NCallbackFunction newFunction) {
    if (function != nullptr) {
        Unsubscribe();
    }
    NStringMap* map = channels();
    if (map == nullptr || channel == nullptr) {
        return false;
    }
    NCallbackList* list = findChannel(map, channel, nullptr);
    if (list == nullptr) {
        CreateChannel(channel);
        list = findChannel(map, channel, nullptr);
        if (list == nullptr) {
            return false;
        }
    }
    name = channel;
    if (!name.IsValid() || !list->Add(newUser, newFunction, NCallbackAllEvents)) {
        name.Empty();
        return false;
    }
    user = newUser;
    function = newFunction;
    return true;
}

// Looks the channel up again by its stored name instead of keeping a list pointer, so a channel
// destroyed in the meantime gives false rather than access to a deleted list.
bool NChannelSubscription::Unsubscribe() {
    NStringMap* map = channels();
    if (map == nullptr || function == nullptr) {
        return false;
    }
    int index = -1;
    NCallbackList* list = findChannel(map, name, &index);
    if (list == nullptr) {
        return false;
    }
    list->Remove(user, function);
    // The last subscriber takes the channel with it: with two subscribers the first to leave
    // brings the count to 1 and the channel stays, the second brings it to 0 and the list is
    // deleted. This also applies to channels made by CreateChannel.
    if (list->GetCount() == 0) {
        map->RemoveAt(index);
        delete list;
    }
    function = nullptr;
    return true;
}

// Nothing is called here; the callback and a record holding both parameters wait in the deferred
// list until FlushDeferred drains it.
bool PostDeferred(void* user, NCallbackFunction function, int param1, std::intptr_t param2) {
    NCallbackList* list = deferred();
    if (list == nullptr) {
        return false;
    }
    NEventRecord* record = new (std::nothrow) NEventRecord;
    if (record == nullptr) {
        return false;
    }
    record->param1 = param1;
    record->param2 = param2;
    return list->AddWithPayload(user, function, record);
}

// The function must not be null, because FlushDeferred calls it without a test. The argument must
// stay usable until then.
bool PostCall(void (*function)(void*), void* argument) {
    NBlockArray<NDeferredCall*>* queue = calls();
    if (queue == nullptr) {
        return false;
    }
    NDeferredCall* call = new (std::nothrow) NDeferredCall{argument, function};
    if (call == nullptr) {
        return false;
    }
    if (queue->Add(call) < 0) {
        delete call;
        return false;
    }
    return true;
}

// Drains the deferred callbacks first, then runs the posted calls newest first: A, B, C run as C,
// B, A, and a D posted by C runs before B. The loop ends only when the queue is empty, so a call
// that always posts itself again would keep it running.
void FlushDeferred() {
    NCallbackList* list = deferred();
    calls();
    if (list == nullptr) {
        return;
    }
    if (list->GetCount() > 0) {
        list->Drain();
    }
    // A call may post further calls (they run next) or shut the queue down: look at the global every time.
    while (callQueue != nullptr && callQueue->GetCount() > 0) {
        // The call is taken off the queue before it runs, so a shutdown or nested flush inside it
        // cannot delete or run it a second time.
        NDeferredCall* call = callQueue->RemoveLast();
        call->function(call->argument);
        delete call;
    }
}

// Each global is cleared and its flag set before the object is deleted, so code reached during the
// deletion finds null instead of a half-destroyed object and cannot make a new one.
void ShutdownEvents() {
    NCallbackList* list = deferredList;
    deferredList = nullptr;
    deferredListMade = true;
    delete list;

    NStringMap* map = channelMap;
    channelMap = nullptr;
    channelMapMade = true;
    if (map != nullptr) {
        for (int index = 0; index < map->GetCount(); ++index) {
            delete static_cast<NCallbackList*>(map->GetAt(index));
        }
        delete map;
    }

    NBlockArray<NDeferredCall*>* queue = callQueue;
    callQueue = nullptr;
    callQueueMade = true;
    if (queue != nullptr) {
        // Calls still waiting are freed without being run.
        DeleteAndClear(*queue);
        delete queue;
    }
}

NHubEvent::NHubEvent() {
    eventId = NEventHub::HubEventId;
}

NEventHub::NEventHub() : subscription(*this) {}

NEventHub::~NEventHub() {
    // Covers a hub released directly rather than through DestroyEventHub, which has already
    // cleared the global by this point.
    if (eventHub == this) {
        eventHub = nullptr;
    }
}

// The result travels as void*, so each case casts to an exact base first; the caller must cast
// back to that same type, NInterface for 0 and 2, NEventSubscription for SubscriptionKind.
void* NEventHub::GetInterface(int kind, void* /*argument*/) {
    switch (kind) {
    case 0:
    case 2:
        return static_cast<NInterface*>(this);
    case SubscriptionKind:
        return static_cast<NEventSubscription*>(&subscription);
    default:
        return nullptr;
    }
}

// There is no reference count: one call ends the hub, which must therefore have been made with
// new.
void NEventHub::Release() {
    delete this;
}

// Answers 0 for success and 1 for failure, the reverse of the bool functions above.
int NEventHub::Subscribe(int eventId, void* user, NCallbackFunction function) {
    if (eventId != HubEventId) {
        return 1;
    }
    return listeners.Add(user, function, NCallbackAllEvents) ? 0 : 1;
}

int NEventHub::Unsubscribe(int eventId, void* user, NCallbackFunction function) {
    if (eventId != HubEventId) {
        return 1;
    }
    // The result is 0 even when the pair was never registered.
    listeners.Remove(user, function);
    return 0;
}

void NEventHub::Fire(void* sender, int value) {
    // The event lives on the stack, so listeners must not keep its pointer after they return.
    NHubEvent event;
    event.param1 = value;
    event.param2 = reinterpret_cast<std::intptr_t>(sender);
    NInterface* code = &subscription;
    // The event code is the address of the hub's subscription member seen as NInterface, not a
    // small number.
    listeners.Broadcast(reinterpret_cast<NEventCode>(code), &event);
}

NEventHub* GetEventHub() {
    if (eventHub == nullptr && !eventHubMade) {
        eventHub = new (std::nothrow) NEventHub;
        eventHubMade = eventHub != nullptr;
    }
    return eventHub;
}

void DestroyEventHub() {
    NEventHub* hub = eventHub;
    eventHub = nullptr;
    eventHubMade = true;
    if (hub != nullptr) {
        hub->Release();
    }
}

void FireHubEvent(void* sender, int value) {
    // Reads the global directly, so firing never creates a hub; without one there are no listeners
    // to tell.
    if (eventHub != nullptr) {
        eventHub->Fire(sender, value);
    }
}

namespace {
// Goes through GetEventHub, so subscribing or unsubscribing can create the hub; after
// DestroyEventHub it gives null and both callers answer 1.
NEventSubscription* hubSubscription() {
    NEventHub* hub = GetEventHub();
    return hub == nullptr
               ? nullptr
               : static_cast<NEventSubscription*>(hub->GetInterface(NEventHub::SubscriptionKind, nullptr));
}
} // namespace

int SubscribeHubEvent(void* user, NCallbackFunction function) {
    NEventSubscription* subscription = hubSubscription();
    return subscription == nullptr ? 1 : subscription->Subscribe(NEventHub::HubEventId, user, function);
}

int UnsubscribeHubEvent(void* user, NCallbackFunction function) {
    NEventSubscription* subscription = hubSubscription();
    return subscription == nullptr ? 1 : subscription->Unsubscribe(NEventHub::HubEventId, user, function);
}

}  // namespace zyn
