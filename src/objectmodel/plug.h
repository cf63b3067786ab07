// NPlug: the root class of the object model. A plug has a handle slot, taken when first needed, through which
// others refer to it weakly, an optional owner, child plugs that mirror its connections, and ordered, typed
// connections to other plugs (sources first, then destinations), made and broken with consent, class filters
// and events.
#pragma once

#include "foundation/blockarray.h"
#include "objectmodel/classid.h"
#include "objectmodel/plugreference.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <typeinfo>

namespace zyn {

class NPlugFilter;
class NProperty;
class NObjectRegistry;

namespace zyn_plug_detail {
extern std::atomic<std::uint64_t> routingGeneration;
} // namespace zyn_plug_detail

// Interface ids answered by GetInterface.
constexpr std::uint32_t PlugInterfaceId = 0xDE1947F3u;
constexpr std::uint32_t ObjectInterfaceId = 0x98ABD146u;
constexpr std::uint32_t EmbeddedInterfaceId = 51;

// Plug flag bits.
constexpr std::uint32_t PlugAcceptsSources = 0x1;
constexpr std::uint32_t PlugAcceptsDestinations = 0x2;
// A connection into this plug makes no destination item in the source plug.
constexpr std::uint32_t PlugOneWayTarget = 0x4;
// The plug sits in its owner's child list and mirrors the owner's connections.
constexpr std::uint32_t PlugRegisteredChild = 0x8;
// Events go to the listeners, not to the owner; the owner destroys such a child with itself.
constexpr std::uint32_t PlugNoForwarding = 0x10;
constexpr std::uint32_t PlugDestroyPending = 0x10000;
constexpr std::uint32_t PlugDefaultFlags = PlugAcceptsSources | PlugAcceptsDestinations;
// The bits a plug keeps of the flags it is given (the lock count shares their word).
constexpr std::uint32_t PlugFlagBits = 0x1FFFF;

// Connection type bit: a one-way connection (no destination item in the source, no
// PlugEventDestinationConsent, PlugEventDestinationAdding or PlugEventDestinationAdded).
constexpr int ConnectionOneWay = 0x2;

// Plug events: the event argument of ConnectionEvent (PlugEventSourceConsent to PlugEventEndChange),
// SendValueEvent (PlugEventValueChanging, PlugEventValueChanged) and SendEvent.
enum NPlugEvent : int {
    PlugEventSourceConsent = 0,
    PlugEventDestinationConsent = 1,
    PlugEventSourceAdding = 2,
    PlugEventDestinationAdding = 3,
    PlugEventSourceAdded = 4,
    PlugEventDestinationAdded = 5,
    PlugEventSourceRemoving = 6,
    PlugEventDestinationRemoving = 7,
    PlugEventSourceRemoved = 8,
    PlugEventDestinationRemoved = 9,
    PlugEventReplaceSourceEndBegin = 10,
    PlugEventReplaceSourceEndEnd = 11,
    PlugEventReplaceDestinationEndBegin = 12,
    PlugEventReplaceDestinationEndEnd = 13,
    PlugEventBeginChange = 14,
    PlugEventEndChange = 15,
    PlugEventValueChanging = 18,
    PlugEventValueChanged = 19,
    PlugEventDestroying = 21,
    PlugEventStateSet = 22,
    PlugEventStateCleared = 23,
    PlugEventStateRenewed = 24,
    PlugEventNameChanging = 25,
    PlugEventNameChanged = 26,
    PlugEventNameSpaceChanging = 27,
    PlugEventRangeChanged = 29,
};

// The path of a forwarded connection event: each plug that passes the event on to its owner adds a link
// {the chain it received, itself}.
struct NPlugChain {
    const NPlugChain* previous;
    NPlug* plug;
};

// One connection as a plug keeps it: the peer's weak reference and the connection type.
struct NConnectionItem {
    NPlugReference reference;
    int type;
};

class NPlug {
public:
    static int classIdIndex;
    static NClassIdRecord classIdRecord;
    // NPlug's class index, filling the registry first when needed.
    static int ClassIndex();

    // Flags 3, the any-class filter, no owner and no handle slot yet.
    NPlug();
    NPlug(const NPlug&) = delete;
    NPlug& operator=(const NPlug&) = delete;

    // 0, 2 and PlugInterfaceId answer the plug itself; other ids null.
    virtual void* GetInterface(std::uint32_t id);
    // Destruct, then delete. While the plug is locked, only marks it: the last Unlock destroys it.
    virtual void Destroy();
    // Disconnects everything, gives the handle slot back when the plug took one.
    virtual ~NPlug();
    // Called once right after construction; nothing for a plain plug.
    virtual void Construct(NObjectRegistry* registry);
    // PlugEventDestroying through SendEvent, then DisconnectAll.
    virtual void Destruct();

    // Identity: Is answers true for the class's own index and every ancestor's (never for -1 or 0).
    virtual bool Is(int classIndex) const;
    virtual int GetClassId() const;
    virtual const char* GetClassName() const;
    virtual NClassIdRecord* GetClassIdRecord() const;
    // 2 for plugs, 1 for objects.
    virtual int GetRootClassId() const;
    // The name-space prefix of the class's full names; "" for every class.
    virtual const char* GetClassPrefix() const;

    // A new plain plug, constructed; the filter is not used.
    virtual NPlug* CreatePlug(NPlugFilter* filter);
    // The owner's answer; false without an owner.
    virtual bool IsPairAllowed(NPlug* plugA, NPlug* plugB);
    virtual bool HasOwner(bool flag);
    // Value events (PlugEventValueChanging, PlugEventValueChanged); delivered like SendEvent.
    virtual bool SendValueEvent(const NPlugChain* chain, int event, NPlug* plug, const void* a, const void* b,
                                const void* c);
    // Passes the call to the owner (unless the plug has the no-forwarding flag) and answers the owner's
    // answer; otherwise calls each listener, first added first, and answers true.
    virtual bool SendEvent(const NPlugChain* chain, int event, NPlug* plug, const void* a, const void* b,
                           const void* c);
    // As SendEvent, but a forwarded call carries a chain link naming this plug.
    virtual bool ConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index, NPlug* peer,
                                 int type, NPlug* newPlug);
    // False when owner is the current owner. A registered child leaves its old owner's child list and joins
    // the new owner's, taking copies of the owner's connections it accepts.
    virtual bool SetOwner(NPlug* owner);
    virtual int GetPropertyCount();
    virtual NProperty* GetProperty(int index);
    // child->SetOwner(this); false when this already owns it.
    virtual bool AddChild(NPlug* child);
    // child->SetOwner(null) when this owns it; false otherwise.
    virtual bool RemoveChild(NPlug* child);
    // PlugEventBeginChange and PlugEventEndChange through ConnectionEvent to the plug itself. BeginChange
    // answers the event's answer:
    // false when the plug refuses the change.
    virtual bool BeginChange();
    virtual void EndChange();
    // Hooks called on both ends around a disconnection.
    virtual void BeginDisconnect();
    virtual void EndDisconnect();
    virtual void ReservedHook1();
    virtual void ReservedHook2();
    virtual bool ReservedPlugQuery();

    // Connections. Each answers false when nothing changed (refused, not found, or no plug).
    bool ConnectSrc(NPlug* plug, int type);
    bool ConnectDst(NPlug* plug, int type);
    // Inserted before this plug's source (destination) at index; appended when index is out of range.
    bool ConnectSrcAt(int index, NPlug* plug, int type);
    bool ConnectDstAt(int index, NPlug* plug, int type);
    bool DisconnectSrc(NPlug* plug);
    bool DisconnectDst(NPlug* plug);
    bool DisconnectSrcAt(int index);
    bool DisconnectDstAt(int index);
    void DisconnectAllSrc();
    void DisconnectAllDst();
    void DisconnectAllSrcOfClass(int classIndex);
    void DisconnectAllDstOfClass(int classIndex);
    // Every source and destination unless this is a registered child; then every child leaves the child list
    // (its owner becomes null), and those with the no-forwarding flag are destroyed.
    void DisconnectAll();
    // Replaces a connection in place; newIndex is the position in the new plug's list (appended when out of
    // range).
    bool ReplaceSrc(NPlug* oldSource, NPlug* newSource, int newIndex);
    bool ReplaceDst(NPlug* oldDestination, NPlug* newDestination, int newIndex);
    // Replaces the connection at index; an index at or past the count connects the plug at the end (type 0).
    bool ReplaceSrcAt(int index, NPlug* plug);
    bool ReplaceDstAt(int index, NPlug* plug);
    // Moves the source at from to stand before the source at to (to may be the count); no events.
    bool MoveSrc(int from, int to);
    bool IsConnectedSrc(NPlug* plug) const;
    bool IsConnectedDst(NPlug* plug) const;

    // The child plug that holds the connections whose peers pass the filter, made on first use; the plug
    // itself for a null filter, the any-class filter or the NPlug filter.
    NPlug* GetOrCreateSubPlug(NPlugFilter* filter);
    // Stores the filter and the flags (their PlugFlagBits); flags value 8 registers this plug as a child of
    // its owner (once: a child registered already only takes the other bits), and a registered child given
    // flags without 8 leaves the list.
    void SetTypeFilter(NPlugFilter* filter, std::uint32_t flags);
    // The filter set last; a plug never given one answers the any-class filter of the class registry.
    NPlugFilter* GetTypeFilter() const;

    // Raises the lock count. Locks past the plug's own count of 32,766 are counted in its handle slot; a plug
    // that can get no slot for them stays locked for good (a Destroy then never runs).
    void Lock();
    // Lowers the lock count; at 0 a pending Destroy runs (the plug may then be gone).
    void Unlock();
    // The lock count (INT_MAX at most).
    int GetLockCount() const;

    // Listeners receive the events of a plug that does not forward them.
    void AddListener(NPlug* listener);
    void RemoveListener(NPlug* listener);

    // A count raised by every change that can redirect value events (an owner, a forwarding flag, a
    // listener or an owner entity set or cleared), by a property's new value type or accessors and by the end
    // of every property; never 0. A value path that found a property alive and nobody listening may rely on
    // that while the count stays.
    static std::uint64_t GetRoutingGeneration() {
        return zyn_plug_detail::routingGeneration.load(std::memory_order_relaxed);
    }
    static void RaiseRoutingGeneration() {
        zyn_plug_detail::routingGeneration.fetch_add(1, std::memory_order_relaxed);
    }

    // The plug's handle slot, taken now when the plug has none (as every reference to the plug does); null
    // when no slot can be had. Two threads may ask at once: the plug takes one slot.
    NPlugHandleSlot* GetHandleSlot() const {
        const std::uint32_t index = slotIndex.load(std::memory_order_acquire);
        return index != 0 ? zyn_plug_detail::HandleSlotAt(index) : TakeHandleSlot();
    }
    // True once the plug has a handle slot; a plug without one is named by no reference.
    bool HasHandleSlot() const { return slotIndex.load(std::memory_order_acquire) != 0; }
    NPlug* GetOwner() const { return owner; }
    std::uint32_t GetPlugFlags() const { return flags; }
    bool IsRegisteredChild() const { return (flags & PlugRegisteredChild) != 0; }

    int GetSourceCount() const { return links != nullptr ? links->sourceCount : 0; }
    int GetDestinationCount() const { return links != nullptr ? links->destinationCount : 0; }
    // The plug behind a connection, or null for a stale reference or an index out of range.
    NPlug* GetSource(int index) const;
    NPlug* GetDestination(int index) const;
    // The connection item at an index (0 <= index < count; not checked).
    const NConnectionItem& GetSourceItem(int index) const { return links->items[index]; }
    const NConnectionItem& GetDestinationItem(int index) const {
        return links->items[links->sourceCount + index];
    }
    // The last index whose item refers to the plug's current reference, or -1.
    int IndexOfSource(const NPlug* plug) const;
    int IndexOfDestination(const NPlug* plug) const;

    int GetChildCount() const { return links != nullptr ? links->children.GetCount() : 0; }
    // The child at an index (0 <= index < count; not checked).
    NPlug* GetChild(int index) const { return links->children.GetAt(index); }
    int GetListenerCount() const { return links != nullptr ? links->listeners.GetCount() : 0; }

    // What ExchangeConnections needs, made on both plugs and their registered children: handle slots and
    // links. False when memory is refused or when the two cannot exchange: the same plug, a registered child,
    // plugs connected to each other, or registered children that do not pair up one to one by type filter.
    static bool PrepareConnectionExchange(NPlug& a, NPlug& b);
    // Each plug takes the other's connections, in order and with their types, and so does each registered
    // child from its pair of the same type filter; every item of a peer (and of the peer's registered
    // children) that named the one plug names the other. No events and no allocation: the caller raises
    // what the change makes stale. Only right after a PrepareConnectionExchange of the two that answered
    // true, with no connection change between.
    static void ExchangeConnections(NPlug& a, NPlug& b) noexcept;

    // True when the plug's flags and type filter accept the peer as a source (destination).
    bool AcceptsSource(NPlug* peer) const;
    bool AcceptsDestination(NPlug* peer) const;

protected:
    // Room a plug class keeps for the filter set on its plugs (the word as in the links), so that setting one
    // makes no links; null here: the filter goes to the links.
    virtual std::uintptr_t* TypeFilterRoom() const { return nullptr; }

    void SetPlugFlags(std::uint32_t newFlags) {
        flags = newFlags & PlugFlagBits;
        RaiseRoutingGeneration();
    }

private:
    // What a plug without connections, children and listeners never uses: made on first use and kept until
    // the plug goes.
    struct Links {
        // Sources first, then destinations.
        NBlockArray<NConnectionItem> items{4};
        NBlockArray<NPlug*> children{16};
        // In the order in which they were added.
        NBlockArray<NPlug*> listeners{4};
        int sourceCount = 0;
        int destinationCount = 0;
        // 0 while the plug keeps the any-class filter; else the filter set, with bit 0 raised (so that a null
        // filter set is told apart). Few plugs set one, so the plug itself holds no room for it.
        std::uintptr_t typeFilterWord = 0;
    };
    struct Mirror {
        NPlug* child;
        int position;
    };
    static constexpr int MaxMirrorChildren = 256;
    // The plug's own lock count runs to MaxOwnLocks; further locks are counted in the handle slot.
    // PinnedLocks marks a plug that could count no further lock: it stays locked.
    static constexpr std::uint32_t PinnedLocks = 0x7FFF;
    static constexpr std::uint32_t MaxOwnLocks = PinnedLocks - 1;

    NPlugHandleSlot* TakeHandleSlot() const;

    bool ConsentsToSource(NPlug* peer);
    bool ConsentsToDestination(NPlug* peer);
    static bool Connect(NPlug* source, NPlug* destination, NPlug* beforeInSource, NPlug* beforeInDestination,
                        int type);
    static bool Disconnect(NPlug* source, NPlug* destination);
    bool ReplaceConnection(NPlug* oldPeer, NPlug* newPeer, int newIndex, bool sourceSide);
    void SendReplaceEvent(NPlugEvent event, NPlug* peer, int type, NPlug* newPlug);

    NPlug* PlugAt(int itemIndex) const;
    int FindItem(int first, int count, const NPlugReference& reference) const;
    // Inserts an item into the sources (destinations) at a position clamped to the list; false when memory
    // is short.
    bool InsertSourceItem(int position, const NConnectionItem& item);
    bool InsertDestinationItem(int position, const NConnectionItem& item);
    void RemoveSourceItem(int position);
    void RemoveDestinationItem(int position);
    // The position in this plug's list (first, count) that mirrors position p of the owner's list.
    int MirroredPosition(const NPlug* mirrorOwner, bool sources, int p) const;
    void MoveSourceItem(int from, int before);
    // Enters this plug in its owner's child list with a copy of each owner's link it accepts; when memory
    // refuses one, notes the refusal, takes back what it entered, leaves the plug unregistered and answers
    // false.
    bool RegisterWithOwner();
    // The registered child whose type filter is the filter; null when none.
    NPlug* RegisteredChildWithFilter(NPlugFilter* filter) const;
    int RegisteredChildCount() const;
    // Every item of the plug and of its registered children that names from names to.
    void RenameInItems(const NPlugReference& from, const NPlugReference& to) noexcept;
    // Swaps the connection items of the two plugs.
    static void SwapItems(NPlug& a, NPlug& b) noexcept;
    // The links, made when missing; null when memory is short.
    Links* EnsureLinks();
    // Adds (removes) an entry of this plug's child list; the add answers false when memory is short.
    bool AddChildEntry(NPlug* child);
    void RemoveChildEntry(NPlug* child);

    NPlug* owner = nullptr;
    // Null until the first connection, child or listener.
    Links* links = nullptr;
    // The handle slot's index in the pool; 0 until a slot is first needed. Written under the pool's lock.
    mutable std::atomic<std::uint32_t> slotIndex{0};
    std::uint32_t flags : 17 = PlugDefaultFlags;
    std::uint32_t lockCount : 15 = 0;
};

#if defined(__x86_64__) && defined(__linux__)
static_assert(sizeof(NPlug) == 32, "vtable pointer, owner, links, slot index, flags and lock count");
#endif

namespace zyn_plug_detail {
constexpr std::size_t ExactClassCacheSize = 64;
// Records of classes seen lately, by their type: written on a miss, never freed (records are static). A
// class without a record of its own has a stand-in without an index holder.
extern std::atomic<const NClassIdRecord*> exactClassCache[ExactClassCacheSize];
inline std::size_t ExactClassCacheIndex(const std::type_info* type) {
    const auto bits = reinterpret_cast<std::uintptr_t>(type);
    return ((bits >> 4) ^ (bits >> 11)) % ExactClassCacheSize;
}
const NClassIdRecord* FindExactClassRecord(const NPlug* plug, const std::type_info& type);
} // namespace zyn_plug_detail

// The class-id record of the plug's own class, the one its virtual functions come from at this moment; null
// when that class has no record of its own (a subclass declared without a class id). A class seen before
// is answered without a virtual call.
inline const NClassIdRecord* GetExactClassRecord(const NPlug* plug) {
    const std::type_info& type = typeid(*plug);
    const NClassIdRecord* record =
        zyn_plug_detail::exactClassCache[zyn_plug_detail::ExactClassCacheIndex(&type)].load(
            std::memory_order_acquire);
    if (record != nullptr && record->type == &type) {
        return record->indexHolder != nullptr ? record : nullptr;
    }
    return zyn_plug_detail::FindExactClassRecord(plug, type);
}

// Holds a plug's lock for a scope; the release may carry out a Destroy requested meanwhile.
class NPlugLockGuard {
public:
    explicit NPlugLockGuard(NPlug* plug) : plug(plug) {
        if (plug != nullptr) {
            plug->Lock();
        }
    }
    ~NPlugLockGuard() {
        if (plug != nullptr) {
            plug->Unlock();
        }
    }
    NPlugLockGuard(const NPlugLockGuard&) = delete;
    NPlugLockGuard& operator=(const NPlugLockGuard&) = delete;

private:
    NPlug* plug;
};

}  // namespace zyn
