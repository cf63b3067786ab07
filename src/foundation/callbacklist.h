// NCallbackList: a list of callbacks (a function and the object it is called for) that broadcasts events
// safely while callbacks add or remove entries, broadcast again or destroy the list; NEventRecord, the
// event data that broadcasters pass; and NMemberCallback, which binds a member function as a callback.
#pragma once

#include <cstdint>

#include "foundation/blockarray.h"

namespace zyn {

// The event code of a broadcast: an integer, or a pointer (such as the event hub's interface) cast to it.
using NEventCode = std::intptr_t;

// What broadcasters pass as event data. Records with further fields derive from it; a callback sets
// handled to end a broadcast.
struct NEventRecord {
    static constexpr int DefaultEventId = 512;

    int eventId = DefaultEventId;
    bool handled = false;
    int param1 = 0;
    // An int or a pointer.
    std::intptr_t param2 = 0;
};

// A callback: called with its user object, the event code and the event data (may be null).
using NCallbackFunction = void (*)(void* user, NEventCode code, NEventRecord* data);

// Mask of every callback that is added without one.
constexpr std::uint32_t NCallbackAllEvents = 0x7fffffff;

// One listed callback. The payload (a deferred event) belongs to the record.
struct NCallbackRecord {
    void* user = nullptr;
    NCallbackFunction function = nullptr;
    NEventRecord* payload = nullptr;
    std::uint32_t mask = NCallbackAllEvents;

    NCallbackRecord() = default;
    NCallbackRecord(const NCallbackRecord&) = delete;
    NCallbackRecord& operator=(const NCallbackRecord&) = delete;
    ~NCallbackRecord() { delete payload; }
};

class NCallbackList;

// State of one running broadcast or drain, kept on the broadcaster's stack and chained from the innermost
// to the outer ones. The list adjusts the indices when records come and go, and sets list to null when it
// is destroyed, so that the running rounds end without touching it.
struct NCallbackIteration {
    NCallbackIteration* outer = nullptr;
    NCallbackList* list = nullptr;
    int current = 0;
    int lowerBound = 0;
};

class NCallbackList {
public:
    NCallbackList();
    NCallbackList(const NCallbackList&) = delete;
    NCallbackList& operator=(const NCallbackList&) = delete;
    // Deletes every record; running broadcasts of this list end at once, without further access to it.
    ~NCallbackList();

    // Lists a callback whose record owns the payload, a plain NEventRecord made with new (mask
    // NCallbackAllEvents). The payload passes to the list in every case: when the heap refuses the record, it
    // is deleted and the result is false.
    bool AddWithPayload(void* user, NCallbackFunction function, NEventRecord* payload);
    // Lists a callback; false when the heap refuses the record (nothing is listed then).
    bool Add(void* user, NCallbackFunction function, std::uint32_t mask = NCallbackAllEvents);
    // Removes and deletes the newest record with this user and function: 0 when removed, 1 when not found.
    int Remove(void* user, NCallbackFunction function);
    // Deletes every record; running broadcasts end after their current call.
    void Clear();
    int GetCount() const;

    // Calls every record from the oldest to the newest with (code, data); stops when data is given and a
    // callback set its handled flag. Records added during the round are not called in it. Returns 0.
    int Broadcast(NEventCode code, NEventRecord* data);
    // As Broadcast, but calls only the records whose mask shares a bit with mask, without the handled test.
    int BroadcastMasked(NEventCode code, NEventRecord* data, std::uint32_t mask);
    // Takes out the records from the newest to the oldest and calls each with (0, its payload), then
    // deletes it, until the list is empty. Returns 0.
    int Drain();

private:
    int run(NEventCode code, NEventRecord* data, std::uint32_t mask, bool maskTest);
    void beginIteration(NCallbackIteration& iteration);
    void endIteration(NCallbackIteration& iteration);
    void shiftForInsertion();
    // Lists a new record as the newest; the payload passes to the list even when that fails.
    bool addRecord(void* user, NCallbackFunction function, std::uint32_t mask, NEventRecord* payload);

    NBlockArray<NCallbackRecord*> records;
    NCallbackIteration* iterations;
};

namespace ncallback_detail {
template <class Method> struct MemberClass;
template <class Class, class Result, class... Args> struct MemberClass<Result (Class::*)(Args...)> {
    using Type = Class;
};
template <class Class, class Result, class... Args> struct MemberClass<Result (Class::*)(Args...) noexcept> {
    using Type = Class;
};

template <auto Method> void CallMember(void* user, NEventCode code, NEventRecord* data) {
    using Class = typename MemberClass<decltype(Method)>::Type;
    (static_cast<Class*>(user)->*Method)(code, data);
}
} // namespace ncallback_detail

// The callback that calls Method (a member function taking the event code and the event data) on its user
// object. The user object must be passed as a pointer to the class that declares Method, so that the
// address matches: list.Add(static_cast<Owner*>(this), NMemberCallback<&Owner::OnEvent>).
template <auto Method>
inline constexpr NCallbackFunction NMemberCallback = &ncallback_detail::CallMember<Method>;

}  // namespace zyn
