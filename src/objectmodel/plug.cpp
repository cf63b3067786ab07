// NPlug: construction and destruction, handle slots taken on first need, identity, event delivery, ownership
// and child plugs, and the connection engine (connect, disconnect, replace, move) with its mirrors in child
// plugs.
#include "objectmodel/plug.h"

#include "foundation/memoryrefusal.h"
#include "objectmodel/classidfilter.h"

#include <algorithm>
#include <climits>
#include <new>
#include <utility>

namespace zyn {

// Stays 0 until the class registry assigns the index, which is why Is refuses 0 and why ClassIndex
// calls EnsureClassRegistry before it reads this.
int NPlug::classIdIndex = 0;
// The root of the record chain: its parent is null, so the walk in Is ends here.
NClassIdRecord NPlug::classIdRecord{&NPlug::classIdIndex, nullptr,         "NPlug",
                                   nullptr,              &typeid(NPlug), KeptFunctionsOf<NPlug>()};

int NPlug::ClassIndex() {
    EnsureClassRegistry();
    return classIdIndex;
}

namespace zyn_plug_detail {
// Static storage starts out null, so an entry nobody has filled reads as null. The index is
// computed from the address of the type, and a later store to the same entry replaces what was
// there.
std::atomic<const NClassIdRecord*> exactClassCache[ExactClassCacheSize];
std::atomic<std::uint64_t> routingGeneration{1};

namespace {
// Stand-in records for classes without a record of their own (no index holder, nothing kept), so that the
// cache answers them too; a fixed number, taken once each, never freed.
constexpr int UnknownClassRecordCount = 64;
NClassIdRecord unknownClassRecords[UnknownClassRecordCount];
std::atomic<int> unknownClassRecordsTaken{0};
} // namespace

// Finds the record that describes exactly the given type and leaves the answer in the cache.
// GetClassIdRecord may hand back the record of a base class when the plug's own class has none, so
// the record's type is compared with the requested one before it is believed. Null means that the
// exact class has no record.
const NClassIdRecord* FindExactClassRecord(const NPlug* plug, const std::type_info& type) {
    std::atomic<const NClassIdRecord*>& entry = exactClassCache[ExactClassCacheIndex(&type)];
    const NClassIdRecord* record = plug->GetClassIdRecord();
    if (record == nullptr || record->type == nullptr || !(*record->type == type)) {
        // The counter hands each caller its own array element, so two threads never fill the same
        // record. It goes on counting past the end of the array; from the 65th request on (taken
        // is 64 or more) nothing is cached and the caller simply gets null.
        const int taken = unknownClassRecordsTaken.fetch_add(1, std::memory_order_relaxed);
        if (taken < UnknownClassRecordCount) {
            // The type is written before the release store below, so a thread that loads the entry
            // with acquire order sees a record whose type is already filled in.
            unknownClassRecords[taken].type = &type;
            entry.store(&unknownClassRecords[taken], std::memory_order_release);
        }
        return nullptr;
    }
    // The cache compares type addresses: a second copy of the same type (one per shared library) is answered
    // here each time instead.
    if (record->type == &type) {
        entry.store(record, std::memory_order_release);
    }
    return record;
}
} // namespace zyn_plug_detail

// Items, children, listeners and the filter word live in a separate block that is made on first
// need, so a plug that uses none of them carries only a null pointer. Null comes back when memory
// is refused, and callers have to test for it.
NPlug::Links* NPlug::EnsureLinks() {
    if (links == nullptr) {
        links = NewOrNoteRefusal<Links>();
    }
    return links;
}

bool NPlug::AddChildEntry(NPlug* child) {
    Links* own = EnsureLinks();
    // Add reports failure with a negative index, so false covers both a refused links block and a
    // refused list entry. RegisterWithOwner relies on this to undo a half-made registration.
    return own != nullptr && own->children.Add(child) >= 0;
}

void NPlug::RemoveChildEntry(NPlug* child) {
    if (links != nullptr) {
        links->children.Remove(child);
    }
}

NPlug::NPlug() {
    // The any-class filter is looked up when asked for. A plug made while there is none (the any-class
    // filter itself, as the registry builds it) keeps none.
    if (GetClassIdFilter(NoClassIndex) == nullptr) {
        if (Links* own = EnsureLinks()) {
            // The value 1 is the set mark in the lowest bit with a null pointer above it: "the
            // filter is known to be none". The value 0 would mean "not set" and send GetTypeFilter
            // on to the any-class filter.
            own->typeFilterWord = 1;
        }
    }
}

// Looks in three places in turn: the word in the links, the room the class may offer, and finally
// the any-class filter. A word of 0 means "nothing kept here, look further", whereas a word of 1
// is an answer, namely null.
NPlugFilter* NPlug::GetTypeFilter() const {
    std::uintptr_t word = links != nullptr ? links->typeFilterWord : 0;
    if (word == 0) {
        if (const std::uintptr_t* room = TypeFilterRoom()) {
            word = *room;
        }
    }
    if (word == 0) {
        return GetClassIdFilter(NoClassIndex);
    }
    // Takes the set mark off again: a filter at 0x1000 is kept as 0x1001 and read back as 0x1000.
    // This needs filter objects at even addresses, so that the lowest bit is free for the mark.
    return reinterpret_cast<NPlugFilter*>(word & ~static_cast<std::uintptr_t>(1));
}

NPlug::~NPlug() {
    // Destruct has done this already when the plug went through Destroy; the call here covers a
    // plug deleted directly and anything that was connected since. It must come before the links
    // are deleted, because the walk reads them.
    DisconnectAll();
    // A registered child that its owner still lists leaves the list, so that the owner never walks into a
    // plug that is gone (an owner that destroys its own child has taken it out already).
    if (IsRegisteredChild() && owner != nullptr) {
        owner->RemoveChildEntry(this);
    }
    ReleasePlugHandleSlot(slotIndex.load(std::memory_order_acquire), this);
    delete links;
    links = nullptr;
}

// Gives the plug a slot in the handle pool if it has none yet. Index 0 stands for "no slot", and
// null is then returned, so callers that need to name the plug in an item must check.
NPlugHandleSlot* NPlug::TakeHandleSlot() const {
    // The pool records the plug in the slot; the plug itself stays as it is.
    const std::uint32_t index = AttachPlugHandleSlot(slotIndex, const_cast<NPlug*>(this));
    return index != 0 ? zyn_plug_detail::HandleSlotAt(index) : nullptr;
}

void* NPlug::GetInterface(std::uint32_t id) {
    if (id == 0 || id == 2 || id == PlugInterfaceId) {
        // The plug itself is returned without a lock being taken, so the caller gets no hold on
        // its lifetime from this call.
        return this;
    }
    return nullptr;
}

// Ends the plug's life now, or marks it so that the last Unlock does it. After a call that finds
// no lock, the plug is gone and must not be touched.
void NPlug::Destroy() {
    if (lockCount > 0) {
        flags |= PlugDestroyPending;
        return;
    }
    // One lock is held during teardown. A handler that locks and unlocks the plug goes from 1 to 2
    // and back to 1, never to 0, and a nested Destroy only sets the pending flag, so the delete
    // below runs once.
    lockCount = 1;
    Destruct();
    delete this;
}

void NPlug::Construct(NObjectRegistry*) {}

void NPlug::Destruct() {
    // Sent while the connections still stand, so handlers can look at the plug's peers one last
    // time before DisconnectAll takes them away.
    SendEvent(nullptr, PlugEventDestroying, this, nullptr, nullptr, nullptr);
    DisconnectAll();
}

bool NPlug::Is(int classIndex) const {
    // Indexes that are not assigned yet are 0, so a query for 0 would match classes that have
    // nothing to do with each other.
    if (classIndex <= 0) {
        return false;
    }
    // Climbs from the plug's own record through its parents, so a plug answers true for its own
    // class and for each class it derives from in the record chain.
    for (const NClassIdRecord* record = GetClassIdRecord(); record != nullptr; record = record->parent) {
        if (*record->indexHolder == classIndex) {
            return true;
        }
    }
    return false;
}

int NPlug::GetClassId() const {
    return *GetClassIdRecord()->indexHolder;
}

const char* NPlug::GetClassName() const {
    return GetClassIdRecord()->className;
}

NClassIdRecord* NPlug::GetClassIdRecord() const {
    return &classIdRecord;
}

int NPlug::GetRootClassId() const {
    return PlugClassIndex;
}

const char* NPlug::GetClassPrefix() const {
    return "";
}

// The filter is ignored here: the base version makes a plain NPlug. GetOrCreateSubPlug sets the
// filter on the result itself, and treats null as refused memory.
NPlug* NPlug::CreatePlug(NPlugFilter*) {
    NPlug* plug = NewOrNoteRefusal<NPlug>();
    if (plug != nullptr) {
        plug->Construct(nullptr);
    }
    return plug;
}

bool NPlug::IsPairAllowed(NPlug* plugA, NPlug* plugB) {
    // The question is passed up the owner chain; a plug without an owner answers false, so this
    // version permits no pair on its own account.
    return owner != nullptr && owner->IsPairAllowed(plugA, plugB);
}

bool NPlug::HasOwner(bool) {
    return owner != nullptr;
}

bool NPlug::SendValueEvent(const NPlugChain* chain, int event, NPlug* plug, const void* a, const void* b,
                           const void* c) {
    // An event takes one route: up to the owner if there is one and PlugNoForwarding is clear,
    // otherwise to this plug's listeners. Listeners of a plug that forwards are therefore not told
    // by this method, and the owner's answer becomes the result.
    if (owner != nullptr && (flags & PlugNoForwarding) == 0) {
        return owner->SendValueEvent(chain, event, plug, a, b, c);
    }
    // The count is read again on each pass because a listener may add or remove listeners while it
    // handles the event. The answers of listeners are dropped; the result is true whatever they
    // return.
    for (int i = 0; i < GetListenerCount(); ++i) {
        links->listeners[i]->SendValueEvent(chain, event, plug, a, b, c);
    }
    return true;
}

bool NPlug::SendEvent(const NPlugChain* chain, int event, NPlug* plug, const void* a, const void* b,
                      const void* c) {
    if (owner != nullptr && (flags & PlugNoForwarding) == 0) {
        return owner->SendEvent(chain, event, plug, a, b, c);
    }
    for (int i = 0; i < GetListenerCount(); ++i) {
        links->listeners[i]->SendEvent(chain, event, plug, a, b, c);
    }
    return true;
}

bool NPlug::ConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index, NPlug* peer, int type,
                            NPlug* newPlug) {
    if (owner != nullptr && (flags & PlugNoForwarding) == 0) {
        // The link records which plug the event came through, and points back at the chain so far.
        // It lives on this stack frame, so a receiver may read the chain during the call but must
        // not keep it.
        NPlugChain link{chain, this};
        return owner->ConnectionEvent(&link, event, plug, index, peer, type, newPlug);
    }
    for (int i = 0; i < GetListenerCount(); ++i) {
        links->listeners[i]->ConnectionEvent(chain, event, plug, index, peer, type, newPlug);
    }
    // With nobody further up to ask, the answer is true. For the consent events this means that a
    // plug at the end of the route agrees unless a different implementation of this method says
    // no.
    return true;
}

bool NPlug::SetOwner(NPlug* newOwner) {
    if (newOwner == owner) {
        return false;
    }
    if (newOwner != nullptr) {
        // Leaves the old owner first through the lower half of this method, so that the plug is
        // never in the child lists of two owners.
        SetOwner(nullptr);
        owner = newOwner;
        // The owner decides where events go, so the generation is raised after each change of it.
        // Keep the two together when editing.
        RaiseRoutingGeneration();
        if (IsRegisteredChild()) {
            // Only a registered child is entered in the owner's list and given copies of its
            // links; other children merely point upward. If memory is refused, the plug keeps its
            // new owner but loses its registered flag, and this method still returns true.
            RegisterWithOwner();
        }
        return true;
    }
    if (IsRegisteredChild()) {
        // The owner is not null here: a null newOwner equal to a null owner has returned at the
        // top. The entry has to go before the pointer that leads to it is cleared.
        owner->RemoveChildEntry(this);
    }
    owner = nullptr;
    RaiseRoutingGeneration();
    return true;
}

int NPlug::GetPropertyCount() {
    return 0;
}

NProperty* NPlug::GetProperty(int) {
    return nullptr;
}

bool NPlug::AddChild(NPlug* child) {
    if (child == nullptr || child->owner == this) {
        return false;
    }
    child->SetOwner(this);
    return true;
}

bool NPlug::RemoveChild(NPlug* child) {
    if (child == nullptr || child->owner != this) {
        return false;
    }
    child->SetOwner(nullptr);
    return true;
}

bool NPlug::BeginChange() {
    // The index is -1 and the peer null because the event concerns the plug as a whole and not one
    // connection. The caller gets the answer of the plug where the event's route ends.
    return ConnectionEvent(nullptr, PlugEventBeginChange, this, -1, nullptr, 0, nullptr);
}

void NPlug::EndChange() {
    ConnectionEvent(nullptr, PlugEventEndChange, this, -1, nullptr, 0, nullptr);
}

void NPlug::BeginDisconnect() {}

void NPlug::EndDisconnect() {}

void NPlug::ReservedHook1() {}

void NPlug::ReservedHook2() {}

bool NPlug::ReservedPlugQuery() {
    return true;
}

// ---- Items and lookups ----

NPlug* NPlug::PlugAt(int itemIndex) const {
    // Sources and destinations share one list, sources first: with 3 sources and 2 destinations,
    // items 0 to 2 are sources and 3 to 4 destinations. The index counts over the whole list and
    // is not checked here, so callers must keep it in range.
    return links->items[itemIndex].reference.GetPlug();
}

NPlug* NPlug::GetSource(int index) const {
    if (index < 0 || index >= GetSourceCount()) {
        return nullptr;
    }
    return PlugAt(index);
}

NPlug* NPlug::GetDestination(int index) const {
    if (index < 0 || index >= GetDestinationCount()) {
        return nullptr;
    }
    // Destination indexes start at 0 for callers and are shifted past the sources: with 3 sources,
    // destination 1 is item 4.
    return PlugAt(GetSourceCount() + index);
}

int NPlug::FindItem(int first, int count, const NPlugReference& reference) const {
    // Every item names a plug with a slot: the empty reference is never found.
    if (reference.GetSlot() == nullptr) {
        return -1;
    }
    // Searches one part of the list from its end, so when the same plug is connected twice the
    // later item is found. The result counts from first and not from the start of the list.
    for (int i = count - 1; i >= 0; --i) {
        if (links->items[first + i].reference == reference) {
            return i;
        }
    }
    return -1;
}

int NPlug::IndexOfSource(const NPlug* plug) const {
    // A plug without a slot is named by no item; asking takes it none.
    if (plug == nullptr || !plug->HasHandleSlot()) {
        return -1;
    }
    return FindItem(0, GetSourceCount(), NPlugReference(plug));
}

int NPlug::IndexOfDestination(const NPlug* plug) const {
    if (plug == nullptr || !plug->HasHandleSlot()) {
        return -1;
    }
    return FindItem(GetSourceCount(), GetDestinationCount(), NPlugReference(plug));
}

bool NPlug::IsConnectedSrc(NPlug* plug) const {
    return IndexOfSource(plug) >= 0;
}

bool NPlug::IsConnectedDst(NPlug* plug) const {
    return IndexOfDestination(plug) >= 0;
}

// Puts the item into the source part; a position outside that part, such as -1, means "at its
// end". Inserting at the very end works too: with 3 sources, item 3 is taken by the new source,
// the destinations shift up by one, and the raised count makes the item a source.
bool NPlug::InsertSourceItem(int position, const NConnectionItem& item) {
    Links* own = EnsureLinks();
    if (own == nullptr) {
        return false;
    }
    if (position < 0 || position > own->sourceCount) {
        position = own->sourceCount;
    }
    // The count is raised only after the list has taken the item. The two must agree, since
    // sourceCount is what separates sources from destinations.
    if (own->items.InsertAt(position, item) < 0) {
        return false;
    }
    ++own->sourceCount;
    return true;
}

bool NPlug::InsertDestinationItem(int position, const NConnectionItem& item) {
    Links* own = EnsureLinks();
    if (own == nullptr) {
        return false;
    }
    if (position < 0 || position > own->destinationCount) {
        position = own->destinationCount;
    }
    if (own->items.InsertAt(own->sourceCount + position, item) < 0) {
        return false;
    }
    ++own->destinationCount;
    return true;
}

// Needs existing links and a position within the sources, and checks neither. Destination
// positions as callers see them stay valid, because they are counted from sourceCount, which drops
// along with the item.
void NPlug::RemoveSourceItem(int position) {
    links->items.RemoveAt(position);
    --links->sourceCount;
}

void NPlug::RemoveDestinationItem(int position) {
    links->items.RemoveAt(links->sourceCount + position);
    --links->destinationCount;
}

// Translates a position in the owner's list into the matching position in this child's shorter
// list, by counting how many of the child's items occur among the owner's first p. Owner A B C D,
// child B D, p = 3: A is skipped, B matches, C is skipped, so the result is 1, between B and D. It
// works only while the child keeps its items in the owner's relative order.
int NPlug::MirroredPosition(const NPlug* mirrorOwner, bool sources, int p) const {
    if (p < 0) {
        return -1;
    }
    int ownerFirst = sources ? 0 : mirrorOwner->GetSourceCount();
    int ownerCount = sources ? mirrorOwner->GetSourceCount() : mirrorOwner->GetDestinationCount();
    int first = sources ? 0 : GetSourceCount();
    int count = sources ? GetSourceCount() : GetDestinationCount();
    // A position at or past the owner's end means the end here too. Returning early also keeps the
    // loop away from the links of a plug that has no items and may have no links.
    if (p >= ownerCount || count == 0) {
        return count;
    }
    int matched = 0;
    for (int i = 0; i < p && matched < count; ++i) {
        if (mirrorOwner->links->items[ownerFirst + i].reference == links->items[first + matched].reference) {
            ++matched;
        }
    }
    return matched;
}

// Tests only the plug's own flag and filter and raises no event, so it can be used where handlers
// must not run. A null filter refuses every peer.
bool NPlug::AcceptsSource(NPlug* peer) const {
    if ((flags & PlugAcceptsSources) == 0) {
        return false;
    }
    NPlugFilter* filter = GetTypeFilter();
    return filter != nullptr && filter->Accepts(peer);
}

bool NPlug::AcceptsDestination(NPlug* peer) const {
    if ((flags & PlugAcceptsDestinations) == 0) {
        return false;
    }
    NPlugFilter* filter = GetTypeFilter();
    return filter != nullptr && filter->Accepts(peer);
}

bool NPlug::ConsentsToSource(NPlug* peer) {
    // The filter is asked first, so a peer of the wrong kind is turned down without handlers
    // hearing about it. The event then lets the plugs along its route refuse; the index is -1
    // because no position exists yet.
    return AcceptsSource(peer) &&
           ConnectionEvent(nullptr, PlugEventSourceConsent, this, -1, peer, 0, nullptr);
}

bool NPlug::ConsentsToDestination(NPlug* peer) {
    return AcceptsDestination(peer) &&
           ConnectionEvent(nullptr, PlugEventDestinationConsent, this, -1, peer, 0, nullptr);
}

// ---- Connecting ----

bool NPlug::Connect(NPlug* source, NPlug* destination, NPlug* beforeInSource, NPlug* beforeInDestination,
                    int type) {
    // Consent is asked at every level from the given plugs up to their top-level owners.
    for (;;) {
        // Tested again on each level, since the climb can make both ends meet: two registered
        // children of one owner become the same plug after one step, and the connection is
        // refused.
        if (source == nullptr || destination == nullptr || source == destination) {
            return false;
        }
        NPlug* sourceOwner = source->IsRegisteredChild() ? source->owner : nullptr;
        NPlug* destinationOwner = destination->IsRegisteredChild() ? destination->owner : nullptr;
        // The one-way mark is added to type and stays there for the levels above. A one-way link
        // is kept only by the destination, so from here on the source is neither asked for consent
        // nor given an item.
        if ((destination->flags & PlugOneWayTarget) != 0) {
            type |= ConnectionOneWay;
        }
        if (!destination->ConsentsToSource(source)) {
            return false;
        }
        if ((type & ConnectionOneWay) == 0 && !source->ConsentsToDestination(destination)) {
            return false;
        }
        if (sourceOwner == nullptr && destinationOwner == nullptr) {
            break;
        }
        // Each end climbs by itself. If only the destination has an owner to climb to, the source
        // stays and is asked again, this time about the owner. The link is finally made between
        // the top-level plugs, and registered children receive copies as mirrors.
        if (sourceOwner != nullptr) {
            source = sourceOwner;
        }
        if (destinationOwner != nullptr) {
            destination = destinationOwner;
        }
    }
    const bool oneWay = (type & ConnectionOneWay) != 0;

    // Both ends stay alive until the connection is complete: a Destroy from a handler waits for the end.
    NPlugLockGuard sourceLock(source);
    NPlugLockGuard destinationLock(destination);

    int destinationPosition = destination->GetSourceCount();
    // The position is given as a peer and not as a number, because the plugs may have changed
    // during the climb and a child's index means nothing in its owner's list. A peer that is not
    // found there leaves the default, the end of the list.
    if (beforeInDestination != nullptr) {
        int found = destination->IndexOfSource(beforeInDestination);
        if (found >= 0) {
            destinationPosition = found;
        }
    }
    int sourcePosition = source->GetDestinationCount();
    if (!oneWay && beforeInSource != nullptr) {
        int found = source->IndexOfDestination(beforeInSource);
        if (found >= 0) {
            sourcePosition = found;
        }
    }

    destination->ConnectionEvent(nullptr, PlugEventSourceAdding, destination, -1, source, type, nullptr);
    if (!oneWay) {
        source->ConnectionEvent(nullptr, PlugEventDestinationAdding, source, -1, destination, type, nullptr);
    }

    Mirror destinationMirrors[MaxMirrorChildren];
    Mirror sourceMirrors[MaxMirrorChildren];
    int destinationMirrorCount = 0;
    int sourceMirrorCount = 0;
    // Asking for consent and choosing the positions are done for all children before any list
    // changes, because MirroredPosition compares against the owner's list as it was when
    // destinationPosition was worked out.
    for (int i = 0; i < destination->GetChildCount() && i < MaxMirrorChildren; ++i) {
        NPlug* child = destination->links->children[i];
        if (child->ConsentsToSource(source)) {
            destinationMirrors[destinationMirrorCount++] = {
                child, child->MirroredPosition(destination, true, destinationPosition)};
        }
    }
    if (!oneWay) {
        for (int i = 0; i < source->GetChildCount() && i < MaxMirrorChildren; ++i) {
            NPlug* child = source->links->children[i];
            if (child->ConsentsToDestination(destination)) {
                sourceMirrors[sourceMirrorCount++] = {child,
                                                      child->MirroredPosition(source, false, sourcePosition)};
            }
        }
    }
    for (int i = 0; i < destinationMirrorCount; ++i) {
        NPlug* child = destinationMirrors[i].child;
        child->ConnectionEvent(nullptr, PlugEventSourceAdding, child, -1, source, type, nullptr);
    }
    for (int i = 0; i < sourceMirrorCount; ++i) {
        NPlug* child = sourceMirrors[i].child;
        child->ConnectionEvent(nullptr, PlugEventDestinationAdding, child, -1, destination, type, nullptr);
    }

    // Handlers may have changed the lists meanwhile: positions are clamped to the lists as they are now.
    if (destinationPosition > destination->GetSourceCount()) {
        destinationPosition = destination->GetSourceCount();
    }
    if (sourcePosition > source->GetDestinationCount()) {
        sourcePosition = source->GetDestinationCount();
    }
    const NConnectionItem sourceItem{NPlugReference(source), type};
    const NConnectionItem destinationItem{NPlugReference(destination), type};
    // A plug that can get no handle slot cannot be named by an item.
    if (sourceItem.reference.GetSlot() == nullptr || destinationItem.reference.GetSlot() == nullptr) {
        NoteMemoryRefusal();
        return false;
    }
    if (!destination->InsertSourceItem(destinationPosition, sourceItem)) {
        return false;
    }
    if (!oneWay && !source->InsertDestinationItem(sourcePosition, destinationItem)) {
        // The destination already has its half. Without this removal it would list a source that
        // knows nothing of the connection.
        destination->RemoveSourceItem(destinationPosition);
        return false;
    }
    // A mirror that cannot take its item undoes the whole connection: no plug keeps half of one.
    int destinationMirrored = 0;
    for (; destinationMirrored < destinationMirrorCount; ++destinationMirrored) {
        Mirror& mirror = destinationMirrors[destinationMirrored];
        if (mirror.position > mirror.child->GetSourceCount()) {
            mirror.position = mirror.child->GetSourceCount();
        }
        if (!mirror.child->InsertSourceItem(mirror.position, sourceItem)) {
            break;
        }
    }
    int sourceMirrored = 0;
    // Source mirrors are begun only when every destination mirror has succeeded, so the two
    // counters tell exactly which items exist. If the third of four destination mirrors fails,
    // destinationMirrored is 2 and sourceMirrored 0.
    for (; destinationMirrored == destinationMirrorCount && sourceMirrored < sourceMirrorCount;
         ++sourceMirrored) {
        Mirror& mirror = sourceMirrors[sourceMirrored];
        if (mirror.position > mirror.child->GetDestinationCount()) {
            mirror.position = mirror.child->GetDestinationCount();
        }
        if (!mirror.child->InsertDestinationItem(mirror.position, destinationItem)) {
            break;
        }
    }
    if (destinationMirrored < destinationMirrorCount || sourceMirrored < sourceMirrorCount) {
        // The counters are lowered before use, so the item that failed is not touched and those
        // before it are taken out in reverse. No handler runs between insertion and undo, which
        // keeps the saved positions valid. Handlers have heard the Adding events by now but get no
        // Added event.
        while (sourceMirrored > 0) {
            const Mirror& mirror = sourceMirrors[--sourceMirrored];
            mirror.child->RemoveDestinationItem(mirror.position);
        }
        while (destinationMirrored > 0) {
            const Mirror& mirror = destinationMirrors[--destinationMirrored];
            mirror.child->RemoveSourceItem(mirror.position);
        }
        if (!oneWay) {
            source->RemoveDestinationItem(sourcePosition);
        }
        destination->RemoveSourceItem(destinationPosition);
        return false;
    }

    // The Added events are sent only when all lists are complete, so a handler that looks at
    // either plug or at a mirror finds the finished connection. The index is now the real
    // position, where the Adding events carried -1.
    destination->ConnectionEvent(nullptr, PlugEventSourceAdded, destination, destinationPosition, source,
                                 type, nullptr);
    if (!oneWay) {
        source->ConnectionEvent(nullptr, PlugEventDestinationAdded, source, sourcePosition, destination, type,
                                nullptr);
    }
    for (int i = 0; i < destinationMirrorCount; ++i) {
        NPlug* child = destinationMirrors[i].child;
        child->ConnectionEvent(nullptr, PlugEventSourceAdded, child, destinationMirrors[i].position, source,
                               type, nullptr);
    }
    for (int i = 0; i < sourceMirrorCount; ++i) {
        NPlug* child = sourceMirrors[i].child;
        child->ConnectionEvent(nullptr, PlugEventDestinationAdded, child, sourceMirrors[i].position,
                               destination, type, nullptr);
    }
    return true;
}

bool NPlug::ConnectSrc(NPlug* plug, int type) {
    return Connect(plug, this, nullptr, nullptr, type);
}

bool NPlug::ConnectDst(NPlug* plug, int type) {
    return Connect(this, plug, nullptr, nullptr, type);
}

bool NPlug::ConnectSrcAt(int index, NPlug* plug, int type) {
    // An index out of range gives a null peer, which Connect takes as "at the end". Passing the
    // peer lets Connect find the same place in the owner's list when this plug is a registered
    // child.
    return Connect(plug, this, nullptr, GetSource(index), type);
}

bool NPlug::ConnectDstAt(int index, NPlug* plug, int type) {
    return Connect(this, plug, GetDestination(index), nullptr, type);
}

// ---- Disconnecting ----

bool NPlug::Disconnect(NPlug* source, NPlug* destination) {
    // Links are made between top-level plugs, so a request on a registered child is carried out on
    // its top-level owner and removes the link there and from the mirrors.
    while (source != nullptr && source->IsRegisteredChild()) {
        source = source->owner;
    }
    while (destination != nullptr && destination->IsRegisteredChild()) {
        destination = destination->owner;
    }
    if (source == nullptr || destination == nullptr || source == destination) {
        return false;
    }
    if (!destination->AcceptsSource(source) || !source->AcceptsDestination(destination)) {
        return false;
    }
    // A plug without a slot is named by no item: its empty reference finds none, and no slot is taken.
    const NPlugReference sourceReference =
        source->HasHandleSlot() ? NPlugReference(source) : NPlugReference();
    const NPlugReference destinationReference =
        destination->HasHandleSlot() ? NPlugReference(destination) : NPlugReference();
    int destinationIndex = destination->FindItem(0, destination->GetSourceCount(), sourceReference);
    int sourceIndex =
        source->FindItem(source->GetSourceCount(), source->GetDestinationCount(), destinationReference);
    // One index may be missing: a one-way link is held by the destination alone. Only when neither
    // end has an item is there nothing to remove.
    if (destinationIndex < 0 && sourceIndex < 0) {
        return false;
    }
    // Read before any event is sent, because the item may be gone by the time the handlers have
    // run. All events of this call carry this value.
    const int type = destinationIndex >= 0
                         ? destination->links->items[destinationIndex].type
                         : source->links->items[source->GetSourceCount() + sourceIndex].type;
    const bool fromDestination = destinationIndex >= 0;
    const bool fromSource = sourceIndex >= 0;

    // These children are chosen by their filters and only hear the Removing events. Which children
    // really hold an item is found out after the handlers, in the Held arrays below.
    NPlug* destinationMarked[MaxMirrorChildren];
    NPlug* sourceMarked[MaxMirrorChildren];
    int destinationMarkedCount = 0;
    int sourceMarkedCount = 0;
    if (fromDestination) {
        for (int i = 0; i < destination->GetChildCount() && i < MaxMirrorChildren; ++i) {
            if (destination->links->children[i]->AcceptsSource(source)) {
                destinationMarked[destinationMarkedCount++] = destination->links->children[i];
            }
        }
    }
    if (fromSource) {
        for (int i = 0; i < source->GetChildCount() && i < MaxMirrorChildren; ++i) {
            if (source->links->children[i]->AcceptsDestination(destination)) {
                sourceMarked[sourceMarkedCount++] = source->links->children[i];
            }
        }
    }

    destination->BeginDisconnect();
    source->BeginDisconnect();
    // Released in reverse order of declaration: the destination first, then the source.
    NPlugLockGuard sourceLock(source);
    NPlugLockGuard destinationLock(destination);

    if (fromDestination) {
        destination->ConnectionEvent(nullptr, PlugEventSourceRemoving, destination, -1, source, type,
                                     nullptr);
    }
    if (fromSource) {
        source->ConnectionEvent(nullptr, PlugEventDestinationRemoving, source, -1, destination, type,
                                nullptr);
    }
    for (int i = 0; i < destinationMarkedCount; ++i) {
        NPlug* child = destinationMarked[i];
        child->ConnectionEvent(nullptr, PlugEventSourceRemoving, child, -1, source, type, nullptr);
    }
    for (int i = 0; i < sourceMarkedCount; ++i) {
        NPlug* child = sourceMarked[i];
        child->ConnectionEvent(nullptr, PlugEventDestinationRemoving, child, -1, destination, type, nullptr);
    }

    // The items are looked up again: a handler may have changed the lists (or removed this very connection).
    if (fromDestination) {
        destinationIndex = destination->FindItem(0, destination->GetSourceCount(), sourceReference);
    }
    if (fromSource) {
        sourceIndex =
            source->FindItem(source->GetSourceCount(), source->GetDestinationCount(), destinationReference);
    }
    Mirror destinationHeld[MaxMirrorChildren];
    Mirror sourceHeld[MaxMirrorChildren];
    int destinationHeldCount = 0;
    int sourceHeldCount = 0;
    // Positions are noted in each child's own numbering, since a child has fewer items than its
    // owner. An end whose item has vanished meanwhile is skipped together with its children.
    if (destinationIndex >= 0) {
        for (int i = 0; i < destination->GetChildCount() && i < MaxMirrorChildren; ++i) {
            NPlug* child = destination->links->children[i];
            int index = child->FindItem(0, child->GetSourceCount(), sourceReference);
            if (index >= 0) {
                destinationHeld[destinationHeldCount++] = {child, index};
            }
        }
    }
    if (sourceIndex >= 0) {
        for (int i = 0; i < source->GetChildCount() && i < MaxMirrorChildren; ++i) {
            NPlug* child = source->links->children[i];
            int index =
                child->FindItem(child->GetSourceCount(), child->GetDestinationCount(), destinationReference);
            if (index >= 0) {
                sourceHeld[sourceHeldCount++] = {child, index};
            }
        }
    }

    // All items go before the first Removed event, so no handler sees a link that is gone from one
    // plug but still present in another. The saved positions stay valid because no handler runs in
    // between.
    if (destinationIndex >= 0) {
        destination->RemoveSourceItem(destinationIndex);
    }
    if (sourceIndex >= 0) {
        source->RemoveDestinationItem(sourceIndex);
    }
    for (int i = 0; i < destinationHeldCount; ++i) {
        destinationHeld[i].child->RemoveSourceItem(destinationHeld[i].position);
    }
    for (int i = 0; i < sourceHeldCount; ++i) {
        sourceHeld[i].child->RemoveDestinationItem(sourceHeld[i].position);
    }

    if (destinationIndex >= 0) {
        destination->ConnectionEvent(nullptr, PlugEventSourceRemoved, destination, destinationIndex, source,
                                     type, nullptr);
    }
    if (sourceIndex >= 0) {
        source->ConnectionEvent(nullptr, PlugEventDestinationRemoved, source, sourceIndex, destination, type,
                                nullptr);
    }
    for (int i = 0; i < destinationHeldCount; ++i) {
        NPlug* child = destinationHeld[i].child;
        child->ConnectionEvent(nullptr, PlugEventSourceRemoved, child, destinationHeld[i].position, source,
                               type, nullptr);
    }
    for (int i = 0; i < sourceHeldCount; ++i) {
        NPlug* child = sourceHeld[i].child;
        child->ConnectionEvent(nullptr, PlugEventDestinationRemoved, child, sourceHeld[i].position,
                               destination, type, nullptr);
    }

    // Both guards are still held here, so neither plug can be destroyed before its EndDisconnect
    // has run; a pending destroy follows when the method returns.
    destination->EndDisconnect();
    source->EndDisconnect();
    return true;
}

bool NPlug::DisconnectSrc(NPlug* plug) {
    return Disconnect(plug, this);
}

bool NPlug::DisconnectDst(NPlug* plug) {
    return Disconnect(this, plug);
}

bool NPlug::DisconnectSrcAt(int index) {
    // The index only serves to find the peer. If the same peer is connected twice, Disconnect
    // removes the later of its items, whichever index was given. An index out of range yields
    // null, and the result is false.
    return Disconnect(GetSource(index), this);
}

bool NPlug::DisconnectDstAt(int index) {
    return Disconnect(this, GetDestination(index));
}

// The loops below walk from the last item down and re-read the count after every step: a handler may remove
// more than one item. The plug stays locked meanwhile, so a handler's destroy of it waits for the loop's end.
void NPlug::DisconnectAllSrc() {
    // Nothing to disconnect: the lock would be taken and given back with no effect.
    if (GetSourceCount() == 0) {
        return;
    }
    NPlugLockGuard thisLock(this);
    // With 5 items and i at 4, a handler that takes two more items away leaves 2, and the next i
    // is min(3, 1) = 1. Because i drops on each pass, the loop also ends when a link refuses to be
    // disconnected.
    for (int i = GetSourceCount() - 1; i >= 0; i = std::min(i - 1, GetSourceCount() - 1)) {
        DisconnectSrcAt(i);
    }
}

void NPlug::DisconnectAllDst() {
    if (GetDestinationCount() == 0) {
        return;
    }
    NPlugLockGuard thisLock(this);
    for (int i = GetDestinationCount() - 1; i >= 0; i = std::min(i - 1, GetDestinationCount() - 1)) {
        DisconnectDstAt(i);
    }
}

void NPlug::DisconnectAllSrcOfClass(int classIndex) {
    NClassIdFilter* filter = GetClassIdFilter(classIndex);
    if (filter == nullptr) {
        return;
    }
    NPlugLockGuard thisLock(this);
    for (int i = GetSourceCount() - 1; i >= 0; i = std::min(i - 1, GetSourceCount() - 1)) {
        // The peer is tested against the class filter just before its link is removed, so links to
        // plugs of other classes stay, and the index still moves past them.
        if (filter->Accepts(GetSource(i))) {
            DisconnectSrcAt(i);
        }
    }
}

void NPlug::DisconnectAllDstOfClass(int classIndex) {
    NClassIdFilter* filter = GetClassIdFilter(classIndex);
    if (filter == nullptr) {
        return;
    }
    NPlugLockGuard thisLock(this);
    for (int i = GetDestinationCount() - 1; i >= 0; i = std::min(i - 1, GetDestinationCount() - 1)) {
        if (filter->Accepts(GetDestination(i))) {
            DisconnectDstAt(i);
        }
    }
}

void NPlug::DisconnectAll() {
    if (links == nullptr) {
        return;
    }
    // A registered child holds only copies of its owner's links. Disconnecting them would climb to
    // the owner and cut the owner's own connections, so they are left alone.
    if (!IsRegisteredChild()) {
        DisconnectAllSrc();
        DisconnectAllDst();
    }
    // Children come after the links, because disconnecting is what clears their mirrored items.
    // Taking the last child on each pass keeps the loop correct even if a handler changes the
    // list.
    while (GetChildCount() > 0) {
        NPlug* child = links->children.RemoveLast();
        // A child out of the list no longer names this plug as its owner: it may outlive it (a destroy that
        // waits for an unlock, a child that is kept), and must then not reach it.
        child->owner = nullptr;
        RaiseRoutingGeneration();
        // GetOrCreateSubPlug sets PlugNoForwarding on the plugs it makes, and that flag selects
        // the children destroyed here. Others are only released and stay with whoever holds them.
        if ((child->flags & PlugNoForwarding) != 0) {
            child->Destroy();
        }
    }
}

// ---- Replacing and moving ----

void NPlug::SendReplaceEvent(NPlugEvent event, NPlug* peer, int type, NPlug* newPlug) {
    // The children are given the event with this plug as its subject, unlike the connect and
    // disconnect events, which name the child itself.
    ConnectionEvent(nullptr, event, this, -1, peer, type, newPlug);
    for (int i = 0; i < GetChildCount(); ++i) {
        links->children[i]->ConnectionEvent(nullptr, event, this, -1, peer, type, newPlug);
    }
}

bool NPlug::ReplaceConnection(NPlug* oldPeer, NPlug* newPeer, int newIndex, bool sourceSide) {
    int position = sourceSide ? IndexOfSource(oldPeer) : IndexOfDestination(oldPeer);
    if (position < 0) {
        return false;
    }
    const int type =
        sourceSide ? links->items[position].type : links->items[GetSourceCount() + position].type;
    // All three plugs are held until the closing events are sent, since a handler may destroy one
    // of them during the disconnect or the connect.
    NPlugLockGuard thisLock(this);
    NPlugLockGuard oldLock(oldPeer);
    NPlugLockGuard newLock(newPeer);

    // The destination end of the replaced connection hears PlugEventReplaceDestinationEndBegin and -End, the
    // source end PlugEventReplaceSourceEndBegin and -End.
    NPlug* destinationEnd = sourceSide ? this : oldPeer;
    NPlug* sourceEnd = sourceSide ? oldPeer : this;
    NPlug* destinationPeer = sourceSide ? oldPeer : this;
    NPlug* sourcePeer = sourceSide ? this : oldPeer;
    destinationEnd->SendReplaceEvent(PlugEventReplaceDestinationEndBegin, destinationPeer, type, newPeer);
    sourceEnd->SendReplaceEvent(PlugEventReplaceSourceEndBegin, sourcePeer, type, newPeer);

    bool result = false;
    if (sourceSide) {
        if (DisconnectSrcAt(position)) {
            // After the removal, the old position holds the item that followed. Replacing B in A B
            // C: position 1, then A C is left, the peer at 1 is C, and the new link goes before
            // it, giving A X C. If the last item was replaced, this is null and the new one goes
            // to the end.
            NPlug* before = GetSource(position);
            NPlug* beforeInNew = newPeer != nullptr ? newPeer->GetDestination(newIndex) : nullptr;
            // The new link is made with type 0; the type of the old one is only reported in the
            // events. If the connection is refused, the old link stays removed and the result is
            // false.
            result = Connect(newPeer, this, beforeInNew, before, 0);
        }
    } else if (DisconnectDstAt(position)) {
        NPlug* before = GetDestination(position);
        NPlug* beforeInNew = newPeer != nullptr ? newPeer->GetSource(newIndex) : nullptr;
        result = Connect(this, newPeer, before, beforeInNew, 0);
    }

    // Sent whether or not the new connection came about, so that each Begin event is matched by
    // its End.
    destinationEnd->SendReplaceEvent(PlugEventReplaceDestinationEndEnd, destinationPeer, type, newPeer);
    sourceEnd->SendReplaceEvent(PlugEventReplaceSourceEndEnd, sourcePeer, type, newPeer);
    return result;
}

bool NPlug::ReplaceSrc(NPlug* oldSource, NPlug* newSource, int newIndex) {
    return ReplaceConnection(oldSource, newSource, newIndex, true);
}

bool NPlug::ReplaceDst(NPlug* oldDestination, NPlug* newDestination, int newIndex) {
    return ReplaceConnection(oldDestination, newDestination, newIndex, false);
}

bool NPlug::ReplaceSrcAt(int index, NPlug* plug) {
    if (index < 0) {
        return false;
    }
    if (index >= GetSourceCount()) {
        // An index at or past the end has nothing to replace, so the plug is simply connected as a
        // new last source.
        return ConnectSrc(plug, 0);
    }
    // The -1 finds no peer in the new plug's list, so the link is put at the end on that side.
    return ReplaceSrc(GetSource(index), plug, -1);
}

bool NPlug::ReplaceDstAt(int index, NPlug* plug) {
    if (index < 0) {
        return false;
    }
    if (index >= GetDestinationCount()) {
        return ConnectDst(plug, 0);
    }
    return ReplaceDst(GetDestination(index), plug, -1);
}

// Here before is a position in the list as it stands before the move. The item already stands
// there when before equals from or from + 1, and nothing is done.
void NPlug::MoveSourceItem(int from, int before) {
    if (before == from || before == from + 1) {
        return;
    }
    NConnectionItem item = links->items.RemoveAt(from);
    links->items.InsertAt(before < from ? before : before - 1, item);
}

bool NPlug::MoveSrc(int from, int to) {
    if (from == to) {
        return false;
    }
    // A registered child follows its owner's order, so the move is made on the top-level plug. The
    // two indexes are translated through the peers they name, because the child's numbering skips
    // the links it does not mirror.
    if (IsRegisteredChild()) {
        NPlug* top = this;
        while (top->IsRegisteredChild() && top->owner != nullptr) {
            top = top->owner;
        }
        NPlug* fromPlug = GetSource(from);
        NPlug* toPlug = GetSource(to);
        if (top == this || fromPlug == nullptr || toPlug == nullptr) {
            return false;
        }
        int topFrom = top->IndexOfSource(fromPlug);
        int topTo = top->IndexOfSource(toPlug);
        if (topFrom < 0 || topTo < 0) {
            return false;
        }
        return top->MoveSrc(topFrom, topTo);
    }
    if (from < 0 || from >= GetSourceCount() || to < 0 || to > GetSourceCount()) {
        return false;
    }
    NPlug* moved = PlugAt(from);
    if (moved != nullptr) {
        const NPlugReference movedReference(moved);
        // The mirrors are moved first, while this plug's list still has the old order that
        // MirroredPosition counts against. For A B C D with A moved before D, a child holding A D
        // gets position 1, which is already right, and it stays as it is.
        for (int i = 0; i < GetChildCount(); ++i) {
            NPlug* child = links->children[i];
            int childFrom = child->FindItem(0, child->GetSourceCount(), movedReference);
            if (childFrom >= 0) {
                child->MoveSourceItem(childFrom, child->MirroredPosition(this, true, to));
            }
        }
    }
    NConnectionItem item = links->items.RemoveAt(from);
    item.reference = NPlugReference(moved);
    // Taking the item out shifts everything behind it down by one. Moving 0 before 3 in A B C D
    // leaves B C D and inserts at 2, giving B C A D; moving 3 before 1 needs no correction and
    // gives A D B C.
    links->items.InsertAt(to < from ? to : to - 1, item);
    return true;
}

// ---- Sub-plugs, filters, locks, listeners ----

bool NPlug::RegisterWithOwner() {
    // Whole or not at all: a child missing one of its owner's links would hide that link from every walk.
    const int sources = GetSourceCount();
    const int destinations = GetDestinationCount();
    bool whole = owner->AddChildEntry(this);
    for (int i = 0; whole && i < owner->GetSourceCount(); ++i) {
        // The owner's links are taken over by filter alone, without consent or Added events. They
        // are appended in the owner's order, which is the order MirroredPosition depends on.
        if (AcceptsSource(owner->PlugAt(i))) {
            whole = InsertSourceItem(GetSourceCount(), owner->links->items[i]);
        }
    }
    for (int i = 0; whole && i < owner->GetDestinationCount(); ++i) {
        if (AcceptsDestination(owner->PlugAt(owner->GetSourceCount() + i))) {
            whole = InsertDestinationItem(GetDestinationCount(),
                                          owner->links->items[owner->GetSourceCount() + i]);
        }
    }
    if (whole) {
        return true;
    }
    NoteMemoryRefusal();
    while (GetDestinationCount() > destinations) {
        RemoveDestinationItem(GetDestinationCount() - 1);
    }
    while (GetSourceCount() > sources) {
        RemoveSourceItem(GetSourceCount() - 1);
    }
    owner->RemoveChildEntry(this);
    // With the flag cleared, the child is no longer treated as a mirror, which matches its absence
    // from the owner's list. GetOrCreateSubPlug reads the flag afterwards to learn that
    // registration failed.
    flags &= ~PlugRegisteredChild;
    RaiseRoutingGeneration();
    return false;
}

// Stores the filter first and registers the child last, because RegisterWithOwner asks the new
// filter which of the owner's links the child should get.
void NPlug::SetTypeFilter(NPlugFilter* filter, std::uint32_t newFlags) {
    // A plug whose class keeps no room for the filter takes links for it, unless it has none and is given the
    // any-class filter: it answers that one without links.
    const std::uintptr_t word = reinterpret_cast<std::uintptr_t>(filter) | 1;
    if (std::uintptr_t* room = TypeFilterRoom()) {
        *room = word;
        if (links != nullptr) {
            // GetTypeFilter looks at the links before the class's room, so an old word left here
            // would hide the new filter.
            links->typeFilterWord = 0;
        }
    } else if (links != nullptr || filter != GetClassIdFilter(NoClassIndex)) {
        if (Links* own = EnsureLinks()) {
            own->typeFilterWord = word;
        }
    }
    if (newFlags == (flags & PlugRegisteredChild)) {
        return;
    }
    const bool wasRegistered = IsRegisteredChild();
    // Of the flags, only PlugRegisteredChild can be cleared by this call; other bits allowed by
    // PlugFlagBits are added to those already set.
    flags = (flags & ~PlugRegisteredChild) | (newFlags & PlugFlagBits);
    RaiseRoutingGeneration();
    if (owner == nullptr || IsRegisteredChild() == wasRegistered) {
        // A child registered already stays in its owner's list once: a second entry would be destroyed twice.
        return;
    }
    if (IsRegisteredChild()) {
        RegisterWithOwner();
    } else {
        // The owner's list holds exactly its registered children.
        owner->RemoveChildEntry(this);
    }
}

// ---- Exchange of connections ----

NPlug* NPlug::RegisteredChildWithFilter(NPlugFilter* filter) const {
    for (int i = 0; i < GetChildCount(); ++i) {
        NPlug* child = links->children[i];
        NPlugFilter* childFilter = child->GetTypeFilter();
        if (child->IsRegisteredChild() && childFilter != nullptr && childFilter->IsSameFilter(filter)) {
            return child;
        }
    }
    return nullptr;
}

int NPlug::RegisteredChildCount() const {
    int count = 0;
    for (int i = 0; i < GetChildCount(); ++i) {
        count += links->children[i]->IsRegisteredChild() ? 1 : 0;
    }
    return count;
}

// Checks everything that ExchangeConnections takes for granted and makes the slots and links it
// needs, so that the exchange itself has no step that can be refused. The plugs must not be
// connected to each other: after a swap, such a plug would list itself as a peer.
bool NPlug::PrepareConnectionExchange(NPlug& a, NPlug& b) {
    if (&a == &b || a.IsRegisteredChild() || b.IsRegisteredChild() || a.GetHandleSlot() == nullptr ||
        b.GetHandleSlot() == nullptr || a.EnsureLinks() == nullptr || b.EnsureLinks() == nullptr ||
        a.IsConnectedSrc(&b) || a.IsConnectedDst(&b) || b.IsConnectedSrc(&a) || b.IsConnectedDst(&a) ||
        a.RegisteredChildCount() != b.RegisteredChildCount()) {
        return false;
    }
    // The filters of one plug's registered children are distinct and each has its pair: a one-to-one pairing.
    for (int i = 0; i < a.GetChildCount(); ++i) {
        NPlug* child = a.links->children[i];
        if (!child->IsRegisteredChild()) {
            continue;
        }
        NPlugFilter* filter = child->GetTypeFilter();
        NPlug* pair = filter != nullptr ? b.RegisteredChildWithFilter(filter) : nullptr;
        // Finding the child again by its own filter proves that no earlier sibling has the same
        // filter. Together with the equal counts this leaves no child of either plug without a
        // partner.
        if (pair == nullptr || a.RegisteredChildWithFilter(filter) != child ||
            child->EnsureLinks() == nullptr || pair->EnsureLinks() == nullptr) {
            return false;
        }
    }
    return true;
}

// Renames each matching item in this plug and in the mirrors of its registered children. Positions
// and types stay as they are, so the peers keep their order, and a second call with the same names
// finds nothing more to change.
void NPlug::RenameInItems(const NPlugReference& from, const NPlugReference& to) noexcept {
    if (links == nullptr) {
        return;
    }
    for (int i = 0; i < links->items.GetCount(); ++i) {
        if (links->items[i].reference == from) {
            links->items[i].reference = to;
        }
    }
    for (int i = 0; i < links->children.GetCount(); ++i) {
        NPlug* child = links->children[i];
        if (child->IsRegisteredChild() && child->links != nullptr) {
            for (int k = 0; k < child->links->items.GetCount(); ++k) {
                if (child->links->items[k].reference == from) {
                    child->links->items[k].reference = to;
                }
            }
        }
    }
}

void NPlug::SwapItems(NPlug& a, NPlug& b) noexcept {
    // The list and both counts must change hands together, because the counts say which items are
    // sources and which are destinations. Children, listeners and filters stay with their plugs.
    std::swap(a.links->items, b.links->items);
    std::swap(a.links->sourceCount, b.links->sourceCount);
    std::swap(a.links->destinationCount, b.links->destinationCount);
}

// Gives each plug the other's connections without raising any connection event. It must follow a
// successful PrepareConnectionExchange, since links and child pairs are used here without a test.
void NPlug::ExchangeConnections(NPlug& a, NPlug& b) noexcept {
    const NPlugReference referenceA(&a);
    const NPlugReference referenceB(&b);
    // Stand-ins that name no live plug, so that a peer of both plugs is renamed once each way: first every
    // peer's items move from the plug to its stand-in, then from the stand-in to the other plug.
    const NPlugReference standInA(0, referenceA.GetSlot());
    const NPlugReference standInB(0, referenceB.GetSlot());
    auto renamePeers = [](NPlug& plug, const NPlugReference& from, const NPlugReference& to) {
        for (int i = 0; i < plug.links->items.GetCount(); ++i) {
            if (NPlug* peer = plug.links->items[i].reference.GetPlug()) {
                peer->RenameInItems(from, to);
            }
        }
    };
    renamePeers(a, referenceA, standInA);
    renamePeers(b, referenceB, standInB);
    renamePeers(a, standInA, referenceB);
    renamePeers(b, standInB, referenceA);
    // Swapped only after the peers are renamed, because renamePeers finds the peers through each
    // plug's own items.
    SwapItems(a, b);
    for (int i = 0; i < a.links->children.GetCount(); ++i) {
        NPlug* child = a.links->children[i];
        if (child->IsRegisteredChild()) {
            SwapItems(*child, *b.RegisteredChildWithFilter(child->GetTypeFilter()));
        }
    }
    RaiseRoutingGeneration();
}

NPlug* NPlug::GetOrCreateSubPlug(NPlugFilter* filter) {
    // A request for no filter, for any class or for NPlug itself is met by the plug as it stands,
    // so no child is made for it.
    if (filter == nullptr || filter->IsSameFilter(GetClassIdFilter(NoClassIndex)) ||
        filter->IsSameFilter(GetClassIdFilter(classIdIndex))) {
        return this;
    }
    for (int i = GetChildCount() - 1; i >= 0; --i) {
        NPlugFilter* childFilter = links->children[i]->GetTypeFilter();
        if (childFilter != nullptr && childFilter->IsSameFilter(filter)) {
            return links->children[i];
        }
    }
    NPlug* subPlug = CreatePlug(filter);
    if (subPlug == nullptr) {
        NoteMemoryRefusal();
        return nullptr;
    }
    // The owner is set before the filter and the flag, so SetTypeFilter can register the child and
    // copy the matching links in one step.
    AddChild(subPlug);
    subPlug->SetTypeFilter(filter, PlugRegisteredChild);
    if (!subPlug->IsRegisteredChild()) {
        // Memory refused a link of the owner's (noted): no sub-plug rather than one that misses a link; the
        // next call makes it again.
        RemoveChild(subPlug);
        subPlug->Destroy();
        return nullptr;
    }
    // From here on the sub-plug's events go to its own listeners and no longer to the owner. The
    // same flag makes DisconnectAll destroy the sub-plug along with its owner.
    subPlug->flags |= PlugNoForwarding;
    RaiseRoutingGeneration();
    return subPlug;
}

// Counts in the plug up to MaxOwnLocks and beyond that in the handle slot: two locks more than the
// limit leave lockCount at MaxOwnLocks and extraLocks at 2.
void NPlug::Lock() {
    if (lockCount < MaxOwnLocks) {
        ++lockCount;
        return;
    }
    if (lockCount == PinnedLocks) {
        return;
    }
    if (NPlugHandleSlot* slot = GetHandleSlot()) {
        ++slot->extraLocks;
    } else {
        // The lock cannot be counted: the plug stays locked rather than go while someone holds it.
        lockCount = PinnedLocks;
    }
}

void NPlug::Unlock() {
    // An unlock too many is ignored and does not wrap the count around. A pinned plug no longer
    // knows how many locks it has, so it stays locked and a Destroy on it remains pending.
    if (lockCount == 0 || lockCount == PinnedLocks) {
        return;
    }
    // The extra locks are used up first; lockCount starts to fall only when extraLocks is 0, which
    // mirrors the order in Lock.
    if (lockCount == MaxOwnLocks && HasHandleSlot()) {
        NPlugHandleSlot* slot = GetHandleSlot();
        if (slot->extraLocks > 0) {
            --slot->extraLocks;
            return;
        }
    }
    // The last lock carries out a Destroy that had to wait. The count is 0 by now, so Destroy goes
    // through and deletes the plug; nothing may touch it after this call.
    if (--lockCount == 0 && (flags & PlugDestroyPending) != 0) {
        flags &= ~PlugDestroyPending;
        Destroy();
    }
}

int NPlug::GetLockCount() const {
    if (lockCount == PinnedLocks) {
        return INT_MAX;
    }
    // Added up in 64 bits so that the sum cannot wrap before it is limited to INT_MAX, the same
    // answer a pinned plug gives.
    std::uint64_t count = lockCount;
    if (lockCount == MaxOwnLocks && HasHandleSlot()) {
        count += GetHandleSlot()->extraLocks;
    }
    return count < INT_MAX ? static_cast<int>(count) : INT_MAX;
}

void NPlug::AddListener(NPlug* listener) {
    if (listener != nullptr) {
        if (Links* own = EnsureLinks()) {
            // There is no check for a listener already in the list: one added twice hears each
            // event twice and has to be removed twice.
            own->listeners.Add(listener);
            RaiseRoutingGeneration();
        }
    }
}

void NPlug::RemoveListener(NPlug* listener) {
    // Removes a single entry, the latest one for this listener, and does nothing if there is none.
    for (int i = GetListenerCount() - 1; i >= 0; --i) {
        if (links->listeners[i] == listener) {
            links->listeners.RemoveAt(i);
            RaiseRoutingGeneration();
            return;
        }
    }
}

}  // namespace zyn
