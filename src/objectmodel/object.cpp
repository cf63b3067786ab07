// NObject: construction and destruction, names and name spaces, object events, state flags, connection
// events and notifications, connection queries and the owned-property list.
#include "objectmodel/object.h"

#include "foundation/memoryrefusal.h"
#include "objectmodel/classidfilter.h"
#include "objectmodel/objectname.h"
#include "objectmodel/objectregistry.h"
#include "objectmodel/property.h"
#include "objectmodel/propertynameindex.h"
#include "objectmodel/propertyroom.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <typeinfo>

namespace zyn {

// Gives a plug its names, state flags, owner, events and list of properties. Changes are announced
// to the owner's OnMember hooks, to destination objects through OnObjectEvent and to plug
// listeners through NPlug. The names record and the extra record are allocated on first need, so
// code here must expect both to be null. Destruct announces the end, disconnects, leaves the
// registry and destroys the properties, and the destructor then frees the rest. Handlers may
// change connections and properties while a walk runs, so the walks check their position again
// after each step.
ZYN_DEFINE_CLASS_ID(NObject, NPlug)

namespace {
// Process-wide counter of state stamps; the first stamp taken is 2. Objects on several threads take stamps
// at once.
std::atomic<int> lastStateStamp{1};

// The addition hands back the value before it, so each caller gets a number of its own; reading
// the counter again instead could give two threads the same stamp. Relaxed order is enough, as no
// other data is published through the counter.
int NextStateStamp() {
    return lastStateStamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

const char* TextOf(const char* text) {
    return text != nullptr ? text : "";
}

// Stores a text as an exact-size heap copy: an empty text (or a shortage of memory) leaves the slot empty.
void StoreText(char*& slot, const char* text) {
    // The copy is made before the old text is freed, so the given text may lie within the slot's
    // own buffer.
    char* copy = nullptr;
    if (text != nullptr && *text != '\0') {
        const std::size_t size = std::strlen(text) + 1;
        copy = new (std::nothrow) char[size];
        if (copy != nullptr) {
            std::memcpy(copy, text, size);
        }
    }
    delete[] slot;
    slot = copy;
}

// Null and the empty text count as equal, which matches how the getters answer an unset name.
bool SameText(const char* a, const char* b) {
    return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

// The empty text counts as blank, but a tab does not, since spaces alone are skipped. The text
// must not be null.
bool IsBlank(const char* text) {
    for (; *text != '\0'; ++text) {
        if (*text != ' ') {
            return false;
        }
    }
    return true;
}

const NPlugReference noPlugReference;
} // namespace

int GetComponentClassId() {
    // Looked up again until the class is registered; threads that look at once find the same index.
    static std::atomic<int> componentClassId{-1};
    int index = componentClassId.load(std::memory_order_relaxed);
    if (index == -1) {
        index = FindClassIndexByName("NComponent");
        componentClassId.store(index, std::memory_order_relaxed);
    }
    return index;
}

NObject::NObject() : properties(16) {}

// The member pointer chooses which of the five texts is set. Storing an empty text in an object
// without a names record does nothing, so unnamed objects do not pay for one.
void NObject::StoreName(char* Names::*field, const char* text) {
    if (names == nullptr) {
        if (text == nullptr || *text == '\0') {
            return;
        }
        names = NewOrNoteRefusal<Names>();
        if (names == nullptr) {
            return;
        }
    }
    StoreText(names->*field, text);
}

NObject::Extra* NObject::EnsureExtra() {
    if (extra == nullptr) {
        extra = NewOrNoteRefusal<Extra>();
    }
    return extra;
}

// The name is set before the owner connects, so that the owner's handlers already find it. All
// this runs in the base constructor, where virtual calls on this object reach NObject's versions
// and not those of a derived class.
NObject::NObject(const char* fullName, const NPlugReference& ownerPlug) : NObject() {
    SetFullName(fullName);
    if (ownerPlug.IsValid()) {
        ownerPlug.GetPlug()->ConnectSrc(this, 0);
    }
}

NObject::~NObject() {
    if (extra != nullptr) {
        delete extra->callbacks;
        // The disconnections below end up in OnObjectConnection, which tests this pointer; a stale
        // one would be broadcast to.
        extra->callbacks = nullptr;
    }
    if (GetSourceCount() > 0) {
        DisconnectSourceObjects();
    }
    // DisconnectAllObject spares the connection to the owner, so one that still stands is ended
    // here, while the names exist for handlers that ask for them.
    if (NPlug* owner = ownerObject.GetPlug()) {
        owner->DisconnectSrc(this);
    }
    if (names != nullptr) {
        for (char* Names::*field :
             {&Names::name, &Names::nameAsSet, &Names::nameSpace, &Names::nameSpaceAsSet, &Names::fullName}) {
            delete[](names->*field);
        }
        delete names;
        names = nullptr;
    }
    ReleaseDataBlocks();
    // This bit outlasts RoomLearner, which TellPlan may clear earlier, so the plan still hears
    // that its learner is gone.
    if ((roomState & RoomLearnerNamed) != 0) {
        EndLearner(this);
    }
    if (room != nullptr) {
        // Properties built in the block and still alive (taken out of the list, not destroyed) keep it.
        room->Release();
        room = nullptr;
    }
    // Freed after the disconnections, since connection events may still read the allowed pairs or
    // even make this record.
    if (extra != nullptr) {
        delete[] extra->statusText;
        delete extra->nameIndex;
        delete extra;
        extra = nullptr;
    }
}

// The pointer leaves as an NObject pointer turned into void, so the receiver must cast it back to
// NObject and not to a derived class.
void* NObject::GetInterface(std::uint32_t id) {
    if (id == ObjectInterfaceId) {
        return this;
    }
    return NPlug::GetInterface(id);
}

void NObject::Construct(NObjectRegistry* newRegistry) {
    if (newRegistry != nullptr) {
        newRegistry->RegisterObject(this);
    }
}

void NObject::Destruct() {
    // The bit goes first because ConnectionEvent reads it to hold back removal reports about other
    // plugs. The state is cleared and the end announced while the connections still exist, as
    // afterwards there would be nobody to tell.
    SetStateBit(ObjectStateDestroying, true);
    SetStateFlags(0);
    SendObjectEvent(ObjectEventDestroying, noPlugReference, nullptr, -1);
    DisconnectAllObject();
    // Leaves the registry while the properties are still listed, so that their slots are given back too.
    if (registry != nullptr) {
        registry->UnregisterObject(this);
    }
    DestroyAllProperties();
    ReleaseDataBlocks();
    NPlug::Destruct();
}

int NObject::GetRootClassId() const {
    return ObjectClassIndex;
}

// ---- Events ----

bool NObject::IsPairAllowed(NPlug* plugA, NPlug* plugB) {
    if (extra == nullptr) {
        return false;
    }
    for (const AllowedPair& pair : extra->allowedPairs) {
        // The two plugs match in either order, because the event may come from either end of the
        // connection.
        if ((pair.plugA == plugA && pair.plugB == plugB) || (pair.plugA == plugB && pair.plugB == plugA)) {
            return true;
        }
    }
    return false;
}

void NObject::AddAllowedPair(const AllowedPair& pair) {
    if (Extra* own = EnsureExtra()) {
        own->allowedPairs.Add(pair);
    }
}

// Unlike IsPairAllowed this compares the plugs in the order given, and the end as well. One
// matching record goes per call, so a pair begun twice needs two ends.
void NObject::RemoveAllowedPair(NPlug* plugA, NPlug* plugB, bool sourceEnd) {
    if (extra == nullptr) {
        return;
    }
    NBlockArray<AllowedPair>& allowedPairs = extra->allowedPairs;
    for (int i = 0; i < allowedPairs.GetCount(); ++i) {
        const AllowedPair& pair = allowedPairs[i];
        if (pair.plugA == plugA && pair.plugB == plugB && pair.sourceEnd == sourceEnd) {
            allowedPairs.RemoveAt(i);
            return;
        }
    }
}

// With the flag false the answer is true without a look. With it true, the object must have no
// source, no destination but its owner, and no property with a connection. An object with no
// connections and no owner therefore answers true too.
bool NObject::HasOwner(bool flag) {
    if (!flag) {
        return true;
    }
    if (GetSourceCount() > 0) {
        return false;
    }
    NPlug* ownerPlug = ownerObject.GetPlug();
    for (int i = 0; i < GetDestinationCount(); ++i) {
        NPlug* destination = GetDestination(i);
        if (destination != nullptr && destination != ownerPlug) {
            return false;
        }
    }
    for (NProperty* property : properties) {
        if (property->GetSourceCount() > 0 || property->GetDestinationCount() > 0) {
            return false;
        }
    }
    return true;
}

// The owner hears of the event before the plug's own listeners do. Its answer is dropped, so it
// cannot stop the event.
bool NObject::SendValueEvent(const NPlugChain* chain, int event, NPlug* plug, const void* a, const void* b,
                             const void* c) {
    if (NObject* owner = ToObject(ownerObject.GetPlug())) {
        owner->OnMemberValueEvent(chain, event, plug, a, b, c);
    }
    return NPlug::SendValueEvent(chain, event, plug, a, b, c);
}

bool NObject::SendEvent(const NPlugChain* chain, int event, NPlug* plug, const void* a, const void* b,
                        const void* c) {
    if (NObject* owner = ToObject(ownerObject.GetPlug())) {
        owner->OnMemberEvent(chain, event, plug, a, b, c);
    }
    return NPlug::SendEvent(chain, event, plug, a, b, c);
}

// Works in a fixed order: note or forget a replaced pair, ask this object's hooks, ask the owner,
// then let NPlug handle it. The first false ends the chain, and the later stages do not see the
// event.
bool NObject::ConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index, NPlug* peer,
                              int type, NPlug* newPlug) {
    // The pair stays noted from Begin to End, so that a removal in between is recognised as half
    // of a replacement and does not destroy a property.
    switch (event) {
    case PlugEventReplaceSourceEndBegin:
        AddAllowedPair({plug, peer, newPlug, true});
        break;
    case PlugEventReplaceDestinationEndBegin:
        AddAllowedPair({plug, peer, newPlug, false});
        break;
    case PlugEventReplaceSourceEndEnd:
        RemoveAllowedPair(plug, peer, true);
        break;
    case PlugEventReplaceDestinationEndEnd:
        RemoveAllowedPair(plug, peer, false);
        break;
    default:
        break;
    }

    bool result = true;
    if (NObject* peerObject = ToObject(peer)) {
        const NPlugReference peerReference(peerObject);
        // The event concerns the object itself. Source events go to both hooks, but the answer of
        // OnSourceObjectChange decides; destination events have a single hook.
        if (plug == this) {
            switch (event) {
            case PlugEventSourceAdding:
                OnObjectConnection(this, ObjectConnectionAdding, peerReference, index);
                result = OnSourceObjectChange(ObjectConnectionAdding, peerReference, index);
                break;
            case PlugEventDestinationAdding:
                result = OnDestinationObjectChange(ObjectConnectionAdding, peerReference, index);
                break;
            case PlugEventSourceAdded:
                OnObjectConnection(this, ObjectConnectionAdded, peerReference, index);
                result = OnSourceObjectChange(ObjectConnectionAdded, peerReference, index);
                break;
            case PlugEventDestinationAdded:
                result = OnDestinationObjectChange(ObjectConnectionAdded, peerReference, index);
                break;
            case PlugEventSourceRemoving:
                OnObjectConnection(this, ObjectConnectionRemoving, peerReference, index);
                result = OnSourceObjectChange(ObjectConnectionRemoving, peerReference, index);
                break;
            case PlugEventDestinationRemoving:
                result = OnDestinationObjectChange(ObjectConnectionRemoving, peerReference, index);
                break;
            case PlugEventSourceRemoved:
                OnObjectConnection(this, ObjectConnectionRemoved, peerReference, index);
                result = OnSourceObjectChange(ObjectConnectionRemoved, peerReference, index);
                break;
            case PlugEventDestinationRemoved:
                result = OnDestinationObjectChange(ObjectConnectionRemoved, peerReference, index);
                break;
            default:
                break;
            }
        } else {
            // The event concerns another plug, such as a property, whose peer is an object. Only
            // source events are passed on; 0 means nothing to report.
            int kind = 0;
            switch (event) {
            case PlugEventSourceAdding:
                kind = ObjectConnectionAdding;
                break;
            case PlugEventSourceAdded:
                kind = ObjectConnectionAdded;
                break;
            case PlugEventSourceRemoving:
                kind = ObjectConnectionRemoving;
                break;
            case PlugEventSourceRemoved:
                // While the object is being destroyed, Destruct disconnects its properties one by
                // one, and the finished removals are not reported.
                kind = HasStateBit(ObjectStateDestroying) ? 0 : ObjectConnectionRemoved;
                break;
            default:
                break;
            }
            if (kind != 0) {
                result = OnObjectConnection(plug, kind, peerReference, index);
            }
        }
        if (!result) {
            return false;
        }
    } else {
        // A reference property that loses a destination property is destroyed by its owner object.
        // Take a reference R losing D: R goes, unless D is itself a reference to R, or the two are
        // noted as a pair under replacement.
        if (event == PlugEventDestinationRemoving && plug != nullptr && peer != nullptr &&
            !IsPairAllowed(plug, peer) && plug->Is(NProperty::classIdIndex) &&
            peer->Is(NProperty::classIdIndex)) {
            auto* property = static_cast<NProperty*>(plug);
            auto* leaving = static_cast<NProperty*>(peer);
            // A reference property that only loses a property referring to it keeps its own target.
            const bool referrerLeaves =
                leaving->IsReference() && leaving->GetReferencedProperty() == property;
            if (property->IsReference() && !referrerLeaves) {
                if (NObject* holder = property->GetOwnerObject()) {
                    holder->DestroyPropertyByPointer(property);
                }
            }
        }
        // These two events bracket a change and have no peer object, so the hook gets the empty
        // reference. Its answer is not used.
        if (event == PlugEventBeginChange || event == PlugEventEndChange) {
            OnObjectConnection(
                plug, event == PlugEventBeginChange ? ObjectConnectionBeginChange : ObjectConnectionEndChange,
                noPlugReference, index);
        }
    }

    if (NObject* owner = ToObject(ownerObject.GetPlug())) {
        // The result is still true at this point, so the owner's answer replaces nothing that was
        // refused.
        result = owner->OnMemberConnectionEvent(chain, event, plug, index, peer, type, newPlug);
    }
    if (!result) {
        return false;
    }
    return NPlug::ConnectionEvent(chain, event, plug, index, peer, type, newPlug);
}

bool NObject::OnObjectConnection(NPlug* plug, int kind, const NPlugReference& peer, int) {
    // Connections of other plugs are not broadcast, only those of the object itself. The answer is
    // true in either case, so callbacks can watch a connection but not refuse it.
    if (plug != this || extra == nullptr || extra->callbacks == nullptr) {
        return true;
    }
    NObjectConnectionRecord record;
    record.eventId = NObjectConnectionRecord::EventId;
    record.plug = plug;
    record.object = NPlugReference(this);
    record.peer = NPlugReference(peer.GetPlug());
    record.kind = kind;
    extra->callbacks->Broadcast(0, &record);
    return true;
}

// Adding and Removing are announced only for a valid reference, Added and Removed in any case. The
// answer is true throughout; a class that wants to refuse a source must override this.
bool NObject::OnSourceObjectChange(int kind, const NPlugReference& reference, int index) {
    switch (kind) {
    case ObjectConnectionAdding:
        if (reference.IsValid()) {
            SendObjectEvent(ObjectEventSourceAdding, reference, nullptr, -1);
        }
        break;
    case ObjectConnectionRemoving:
        if (reference.IsValid()) {
            SendObjectEvent(ObjectEventSourceRemoving, reference, nullptr, -1);
        }
        break;
    case ObjectConnectionAdded:
        SendObjectEvent(ObjectEventSourceAdded, reference, nullptr, index);
        // The name space is adopted between the two events, so that receivers of SourceChanged see
        // the source under its final name space.
        if (NObject* source = ToObject(reference.GetPlug())) {
            AdoptNameSpaceOf(source);
        }
        SendObjectEvent(ObjectEventSourceChanged, reference, nullptr, index);
        break;
    case ObjectConnectionRemoved:
        SendObjectEvent(ObjectEventSourceRemoved, reference, nullptr, -1);
        SendObjectEvent(ObjectEventSourceChanged, reference, nullptr, index);
        break;
    default:
        break;
    }
    return true;
}

bool NObject::OnDestinationObjectChange(int, const NPlugReference&, int) {
    return true;
}

bool NObject::SendObjectEvent(int event, const NPlugReference& reference, const char* text, int value) {
    // Held over all the calls below, since a handler may ask for this object's destruction, which
    // then waits for the lock to be given back.
    NPlugLockGuard lock(this);
    if (event == ObjectEventDestroying) {
        SendEvent(nullptr, PlugEventDestroying, this, nullptr, nullptr, nullptr);
    }
    const NPlugReference self(this);
    // The owner is told before the destinations. The value goes to the owner alone, as
    // OnObjectEvent has no parameter for it.
    if (NObject* owner = ToObject(ownerObject.GetPlug())) {
        owner->OnMemberObjectEvent(self, event, reference, text, value);
    }
    // A sub-plug only ever holds its owner's connections: without destinations there is no one to tell, and
    // the sub-plug is not made for nothing.
    if (GetDestinationCount() == 0) {
        return true;
    }
    NPlug* objects = GetOrCreateSubPlug(GetClassIdFilter(ObjectClassIndex));
    if (objects == nullptr) {
        return true;
    }
    NPlugLockGuard objectsLock(objects);
    // The count is read again each round, because a receiver may disconnect itself or others while
    // it handles the event.
    for (int i = 0; i < objects->GetDestinationCount(); ++i) {
        NObject* receiver = ToObject(objects->GetDestinationItem(i).reference.GetPlug());
        if (receiver == nullptr) {
            break;
        }
        receiver->OnObjectEvent(event, self, reference, text);
    }
    return true;
}

bool NObject::OnObjectEvent(int, const NPlugReference&, const NPlugReference&, const char*) {
    return false;
}

void NObject::BeginObjectChange() {
    SendObjectEvent(ObjectEventBeginChange, noPlugReference, nullptr, -1);
}

void NObject::EndObjectChange() {
    SendObjectEvent(ObjectEventEndChange, noPlugReference, nullptr, -1);
}

int NObject::ReservedObjectQuery1() {
    return 0;
}

bool NObject::OnListChange(NGenericObjectList*, int, const NPlugReference*, int) {
    return true;
}

// SendEvent and SendValueEvent ignore the answer of these hooks, so an override can observe but
// not stop an event.
bool NObject::OnMemberEvent(const NPlugChain*, int, NPlug*, const void*, const void*, const void*) {
    return true;
}

bool NObject::OnMemberValueEvent(const NPlugChain*, int, NPlug*, const void*, const void*, const void*) {
    return true;
}

// Unlike the hooks above, this one has a say: an override that answers false makes the member's
// ConnectionEvent fail before NPlug handles it.
bool NObject::OnMemberConnectionEvent(const NPlugChain*, int, NPlug*, int, NPlug*, int, NPlug*) {
    return true;
}

bool NObject::OnMemberObjectEvent(const NPlugReference&, int, const NPlugReference&, const char*, int) {
    return true;
}

// ---- State ----

void NObject::SetSelected(bool newSelected) {
    if (newSelected == selected) {
        return;
    }
    NPlugLockGuard lock(this);
    // Stored before the event, so that a receiver asking the object gets the new value.
    selected = newSelected;
    SendObjectEvent(selected ? ObjectEventSelected : ObjectEventDeselected, noPlugReference, nullptr, -1);
}

// Bit 0 and bit 1 are announced separately. From 0 to 3 sends StateSet, then SecondStateSet; from
// 1 to 3 sends StateRenewed, then SecondStateSet; from 3 to 0 sends both Cleared events. Setting 3
// again sends StateRenewed alone and answers false, as nothing changed.
bool NObject::SetStateFlags(std::uint32_t flags) {
    NPlugLockGuard lock(this);
    if (flags == stateFlags) {
        if ((flags & 1) != 0) {
            SendObjectEvent(ObjectEventStateRenewed, noPlugReference, nullptr, -1);
            SendEvent(nullptr, PlugEventStateRenewed, this, nullptr, nullptr, nullptr);
        }
        return false;
    }
    const std::uint32_t old = stateFlags;
    stateFlags = flags;
    if (((old ^ flags) & 1) != 0) {
        if ((flags & 1) != 0) {
            // A new stamp is taken when bit 0 comes on, or stays on while another bit changes.
            // Setting identical flags keeps the old stamp.
            stateStamp = NextStateStamp();
            SendObjectEvent(ObjectEventStateSet, noPlugReference, nullptr, -1);
            SendEvent(nullptr, PlugEventStateSet, this, nullptr, nullptr, nullptr);
        } else {
            SendObjectEvent(ObjectEventStateCleared, noPlugReference, nullptr, -1);
            SendEvent(nullptr, PlugEventStateCleared, this, nullptr, nullptr, nullptr);
        }
    } else if ((flags & 1) != 0) {
        stateStamp = NextStateStamp();
        SendObjectEvent(ObjectEventStateRenewed, noPlugReference, nullptr, -1);
        SendEvent(nullptr, PlugEventStateRenewed, this, nullptr, nullptr, nullptr);
    }
    if (((old ^ flags) & 2) != 0) {
        SendObjectEvent((flags & 2) != 0 ? ObjectEventSecondStateSet : ObjectEventSecondStateCleared,
                        noPlugReference, nullptr, -1);
    }
    return true;
}

// Marked is sent even when the flags were 3 already, in which case SetStateFlags has sent only the
// renewal.
void NObject::Mark() {
    NPlugLockGuard lock(this);
    SetStateFlags(3);
    SendObjectEvent(ObjectEventMarked, noPlugReference, nullptr, -1);
}

// These bits are apart from the state flags and change without any event.
void NObject::SetStateBit(std::uint32_t bit, bool on) {
    internalState = on ? internalState | bit : internalState & ~bit;
}

void NObject::SetStatus(int value, const char* text) {
    // Clearing a status that was never set must not allocate the record, so EnsureExtra runs only
    // when there is something to store. Once the record exists, 0 and an empty text do overwrite
    // the old status.
    if ((extra == nullptr && value == 0 && (text == nullptr || *text == '\0')) || EnsureExtra() == nullptr) {
        return;
    }
    extra->statusValue = value;
    StoreText(extra->statusText, text);
}

const char* NObject::GetStatusText() const {
    return TextOf(extra != nullptr ? extra->statusText : nullptr);
}

void NObject::SetRegistryMembership(NObjectRegistry* newRegistry, int slot) {
    registry = newRegistry;
    registrySlot = slot;
}

void NObject::SetOwnerObject(const NPlugReference& reference) {
    ownerObject = reference;
    // The owner decides where SendEvent and SendValueEvent lead, so a change of owner raises the
    // generation after the new owner is in place.
    RaiseRoutingGeneration();
}

bool NObject::AddCallback(void* user, NCallbackFunction function) {
    if (EnsureExtra() == nullptr) {
        return false;
    }
    if (extra->callbacks == nullptr) {
        extra->callbacks = NewOrNoteRefusal<NCallbackList>();
        if (extra->callbacks == nullptr) {
            return false;
        }
    }
    return extra->callbacks->Add(user, function);
}

// Without a list the answer is 1, and nothing is allocated just to remove from it.
int NObject::RemoveCallback(void* user, NCallbackFunction function) {
    return extra != nullptr && extra->callbacks != nullptr ? extra->callbacks->Remove(user, function) : 1;
}

// ---- Names ----

int NObject::GetNameSpaceParentClassId() {
    // With no parent class the object has no name space parent, its full name space is its own,
    // and SetFullNameDirty does not go down to its sources. A derived class switches nesting on by
    // answering a class.
    return NoClassIndex;
}

const char* NObject::GetName() {
    return TextOf(NameText(&Names::name));
}

const char* NObject::GetNameAsSet() const {
    return TextOf(NameText(&Names::nameAsSet));
}

const char* NObject::GetNameSpace() const {
    return TextOf(NameText(&Names::nameSpace));
}

const char* NObject::GetNameSpaceAsSet() const {
    return TextOf(NameText(&Names::nameSpaceAsSet));
}

// Sets both the current name and the name as set. The comparison comes before the blank test: an
// empty text on an unnamed object returns at once, while on an object named 'box' it makes the
// name '1'.
void NObject::SetName(const char* text) {
    text = text != nullptr ? text : "";
    if (SameText(text, GetName())) {
        return;
    }
    NPlugLockGuard lock(this);
    // Both names are copied now, because storing frees the old text, which the last event still
    // needs and into which the argument may point.
    const NString newName(IsBlank(text) ? "1" : text);
    const NString oldName(GetName());
    SendObjectEvent(ObjectEventNameChanging, noPlugReference, newName, -1);
    SendEvent(nullptr, PlugEventNameChanging, this, static_cast<const char*>(newName),
              static_cast<const char*>(oldName), nullptr);
    StoreName(&Names::name, newName);
    StoreName(&Names::nameAsSet, newName);
    // Not recursive, since the full names of members contain this object's name space but not its
    // name.
    SetFullNameDirty(false);
    SendObjectEvent(ObjectEventNameChanged, noPlugReference, newName, -1);
    SendEvent(nullptr, PlugEventNameChanged, this, static_cast<const char*>(newName),
              static_cast<const char*>(oldName), nullptr);
}

// Changes the current name and leaves the name as set alone. A blank text is kept as it is and
// does not become '1'.
void NObject::SetNameDirect(const char* text) {
    text = text != nullptr ? text : "";
    // An object with no stored name passes this test even for an empty text, so the events are
    // sent then too.
    if (NameText(&Names::name) != nullptr && SameText(text, NameText(&Names::name))) {
        return;
    }
    NPlugLockGuard lock(this);
    const NString newName(text);
    const NString oldName(GetName());
    SendObjectEvent(ObjectEventNameDirectChanging, noPlugReference, newName, -1);
    SendEvent(nullptr, PlugEventNameChanging, this, static_cast<const char*>(newName),
              static_cast<const char*>(oldName), nullptr);
    StoreName(&Names::name, newName);
    SetFullNameDirty(false);
    SendObjectEvent(ObjectEventNameDirectChanged, noPlugReference, newName, -1);
    SendEvent(nullptr, PlugEventNameChanged, this, static_cast<const char*>(newName), nullptr, nullptr);
}

void NObject::SetNameSpace(const char* text) {
    text = text != nullptr ? text : "";
    if (SameText(text, GetNameSpace())) {
        return;
    }
    NPlugLockGuard lock(this);
    const NString given(text);
    NString used(text);
    // The stored name space is relative to the parent's. With the parent at 'a:b', the text
    // 'a:b:c' loses the prefix and then the colon and is stored as 'c'. An empty parent space
    // matches any text, so there just the leading colons go.
    if (NObject* parent = GetNameSpaceParent()) {
        const NString parentSpace = parent->GetFullNameSpace();
        const int length = parentSpace.GetLen();
        if (std::strncmp(text, parentSpace, static_cast<std::size_t>(length)) == 0) {
            const char* rest = text + length;
            while (*rest == ':') {
                ++rest;
            }
            used = rest;
        }
    }
    const NString oldSpace(GetNameSpace());
    // Object events carry the text as given, plug events the shortened one that gets stored.
    SendObjectEvent(ObjectEventNameSpaceChanging, noPlugReference, given, -1);
    SendEvent(nullptr, PlugEventNameSpaceChanging, this, static_cast<const char*>(used),
              static_cast<const char*>(oldSpace), nullptr);
    StoreName(&Names::nameSpace, used);
    StoreName(&Names::nameSpaceAsSet, used);
    // Recursive, because the full names of nested members contain this name space.
    SetFullNameDirty(true);
    SendObjectEvent(ObjectEventNameSpaceChanged, noPlugReference, given, -1);
    SendEvent(nullptr, PlugEventNameChanged, this, static_cast<const char*>(used), nullptr, nullptr);
}

// Changes the current name space and leaves the one as set alone. There is no test for an equal
// text and no shortening against the parent, so each call sends its events.
void NObject::SetNameSpaceDirect(const char* text) {
    NPlugLockGuard lock(this);
    const NString newSpace(text != nullptr ? text : "");
    const NString oldSpace(GetNameSpace());
    SendObjectEvent(ObjectEventNameSpaceDirectChanging, noPlugReference, newSpace, -1);
    SendEvent(nullptr, PlugEventNameSpaceChanging, this, static_cast<const char*>(newSpace),
              static_cast<const char*>(oldSpace), nullptr);
    StoreName(&Names::nameSpace, newSpace);
    SetFullNameDirty(true);
    SendObjectEvent(ObjectEventNameSpaceDirectChanged, noPlugReference, newSpace, -1);
    SendEvent(nullptr, PlugEventNameSpaceChanging, this, static_cast<const char*>(newSpace), nullptr,
              nullptr);
}

void NObject::SetFullName(const char* text) {
    NPlugLockGuard lock(this);
    const NFullNameParts parts = SplitFullName(text);
    // The name space goes first, so that handlers of the name change already see the object in its
    // new name space. Each part that differs sends its own events.
    SetNameSpace(parts.nameSpace);
    SetName(parts.name);
}

// Only marks the cached text; GetFullName builds it again when next asked. The recursive form goes
// down through the sources of the parent class, as their full names are built from this one's name
// space.
void NObject::SetFullNameDirty(bool recursive) {
    fullNameDirty = true;
    if (!recursive) {
        return;
    }
    const int parentClass = GetNameSpaceParentClassId();
    if (parentClass == NoClassIndex) {
        return;
    }
    NPlug* members = GetOrCreateSubPlug(GetClassIdFilter(parentClass));
    for (int i = 0; members != nullptr && i < members->GetSourceCount(); ++i) {
        if (NObject* member = ToObject(members->GetSource(i))) {
            member->SetFullNameDirty(true);
        }
    }
}

NObject* NObject::GetNameSpaceParent() {
    const int parentClass = GetNameSpaceParentClassId();
    if (parentClass == NoClassIndex) {
        return nullptr;
    }
    NPlug* parents = GetOrCreateSubPlug(GetClassIdFilter(parentClass));
    if (parents == nullptr || parents->GetDestinationCount() == 0) {
        return nullptr;
    }
    // With several destinations of the parent class, the first one connected in the sub-plug's
    // order is the parent.
    return ToObject(parents->GetDestination(0));
}

// Climbs to the outermost parent by recursion and joins on the way back, so that outer name spaces
// stand to the left of inner ones.
NString NObject::GetFullNameSpace() {
    NObject* parent = GetNameSpaceParent();
    if (parent == nullptr) {
        return NString(GetNameSpace());
    }
    return JoinNameSpaces(parent->GetFullNameSpace(), GetNameSpace());
}

const char* NObject::GetFullName() {
    // Class prefix 'P', name space 'a:b' and name 'box' give 'P::a:b:box'; without prefix and name
    // space the result is 'box'. The pointer returned leads into the stored text and holds until
    // the next rebuild.
    if (fullNameDirty) {
        NString text;
        const char* prefix = GetClassPrefix();
        if (*prefix != '\0') {
            text += prefix;
            text += "::";
        }
        const NString space = GetFullNameSpace();
        if (space.GetLen() > 0) {
            text += space;
            text += ':';
        }
        text += GetName();
        StoreName(&Names::fullName, text);
        fullNameDirty = false;
    }
    return TextOf(NameText(&Names::fullName));
}

NString NObject::GetFullNameString() {
    return NString(GetFullName());
}

// Leaves the class prefix out, unlike GetFullName. Name space 'a' and name 'box' give 'a:box', and
// an empty name space gives 'box' without a leading colon.
NString NObject::GetNameWithNameSpace(bool full) {
    NString text = full ? GetFullNameSpace() : NString(GetNameSpace());
    if (text.GetLen() == 0) {
        return NString(GetName());
    }
    text += ':';
    text += GetName();
    return text;
}

NString NObject::GetOwnerFullName() {
    NObject* owner = ToObject(ownerObject.GetPlug());
    return NString(owner != nullptr ? owner->GetFullName() : "");
}

void NObject::AdoptNameSpaceOf(NObject* source) {
    const int parentClass = source->GetNameSpaceParentClassId();
    // Nothing is adopted unless the source nests under a parent class, has a name space as set,
    // and both objects are of that class.
    if (parentClass == NoClassIndex || *source->GetNameSpaceAsSet() == '\0' || !Is(parentClass) ||
        !source->Is(parentClass)) {
        return;
    }
    NString path(GetNameSpaceAsSet());
    // Builds this object's path from the name spaces as set, going outwards, so that name spaces
    // set directly do not influence what the source keeps.
    for (NObject* parent = GetNameSpaceParent(); parent != nullptr; parent = parent->GetNameSpaceParent()) {
        path = JoinNameSpaces(parent->GetNameSpaceAsSet(), path);
    }
    source->SetNameSpace(RelativeNameSpace(source->GetNameSpaceAsSet(), path));
}

// ---- Connection queries ----

void NObject::DisconnectAllObject() {
    // A handler may take properties out of the list (a reference property losing a destination is destroyed
    // through this object): each property is held locked so that its destruction waits until its own
    // disconnection loops are done, and the walk goes on after it wherever the list now has it. A property
    // passed over here is disconnected when the properties are destroyed.
    for (int i = 0; i < properties.GetCount(); ++i) {
        NProperty* property = properties[i];
        if (property->GetSourceCount() == 0 && property->GetDestinationCount() == 0) {
            // No handler can run: the lock would be taken and given back with no effect.
            continue;
        }
        NPlugLockGuard lock(property);
        property->DisconnectAllSrc();
        property->DisconnectAllDst();
        // If the property at 4 is found at 3 because an earlier one left, the walk goes on from 3.
        // If it is gone, stepping back by one makes the loop visit the same slot again, which now
        // holds its successor.
        if (i >= properties.GetCount() || properties[i] != property) {
            const int now = IndexOfProperty(property);
            i = now >= 0 ? now : i - 1;
        }
    }
    DisconnectAllSrc();
    NPlug* ownerPlug = ownerObject.GetPlug();
    // One disconnection may end several connections. If the count falls from 6 to 3 while i is 5,
    // the next index is 2 and not 4, which would lie past the end.
    for (int i = GetDestinationCount() - 1; i >= 0; i = std::min(i - 1, GetDestinationCount() - 1)) {
        NPlug* destination = GetDestination(i);
        // The connection to the owner stays, so that the owner goes on hearing member events
        // during the rest of the destruction; the destructor ends it.
        if (destination == nullptr || destination != ownerPlug) {
            DisconnectDstAt(i);
        }
    }
}

// Sources that are not objects stay connected. The index is limited to the shrunken count in the
// same way as in DisconnectAllObject.
void NObject::DisconnectSourceObjects() {
    for (int i = GetSourceCount() - 1; i >= 0; i = std::min(i - 1, GetSourceCount() - 1)) {
        if (ToObject(GetSource(i)) != nullptr) {
            DisconnectSrcAt(i);
        }
    }
}

// The index counts only the destinations of the class, so it differs from the position among all
// destinations.
NPlug* NObject::GetDstOfClass(int index, int classIndex) {
    NPlug* view = GetOrCreateSubPlug(GetClassIdFilter(classIndex));
    return view != nullptr ? view->GetDestination(index) : nullptr;
}

// Mode 0 compares the plain name, any other mode the full name, with regard to case. The first
// match wins, and a null text finds a source with an empty name.
NPlugReference NObject::FindSrcObjectByName(const char* text, int mode, int classIndex) {
    NPlug* view = GetOrCreateSubPlug(GetClassIdFilter(classIndex));
    for (int i = 0; view != nullptr && i < view->GetSourceCount(); ++i) {
        NObject* source = ToObject(view->GetSource(i));
        if (source != nullptr && SameText(mode == 0 ? source->GetName() : source->GetFullName(), text)) {
            return NPlugReference(source);
        }
    }
    return NPlugReference();
}

int NObject::FindSrcObject(const NPlugReference& reference) const {
    for (int i = 0; i < GetSourceCount(); ++i) {
        if (GetSourceItem(i).reference == reference) {
            return i;
        }
    }
    return -1;
}

// The empty reference answers true, and the object itself is not part of its own chain. The walk
// ends at an object without an owner, so owner links must not form a ring.
bool NObject::IsInOwnerChain(const NPlugReference& reference) const {
    if (!reference.IsValid()) {
        return true;
    }
    NPlug* target = reference.GetPlug();
    for (NObject* owner = ToObject(ownerObject.GetPlug()); owner != nullptr;
         owner = ToObject(owner->ownerObject.GetPlug())) {
        if (owner == target) {
            return true;
        }
    }
    return false;
}

// An object without any destination answers true as well.
bool NObject::HasOnlyOwnerDestination() const {
    if (GetDestinationCount() == 0) {
        return true;
    }
    NPlug* ownerPlug = ownerObject.GetPlug();
    return GetDestinationCount() == 1 && ownerPlug != nullptr && GetDestination(0) == ownerPlug;
}

bool NObject::IsReachableFrom(const NPlugReference& reference, int flags, int classIndex) {
    NObject* from = ToObject(reference.GetPlug());
    if (from == nullptr) {
        return false;
    }
    NBlockArray<NObject*> path(16);
    return ReachableFrom(from, flags, classIndex, path);
}

// Walks along destinations from the given object towards this one. Bit 1 accepts this object as a
// direct destination, bit 2 lets the search go deeper, and bit 4 takes all destinations at the
// first level instead of the class's. Flags 1 thus test direct neighbours alone, and 3 any
// distance.
bool NObject::ReachableFrom(NObject* from, int flags, int classIndex, NBlockArray<NObject*>& path) {
    NPlug* view = (flags & 4) != 0 ? from : from->GetOrCreateSubPlug(GetClassIdFilter(classIndex));
    // The path holds the objects on the route being followed. When it cannot grow, the search
    // would lose its guard against rings, so this branch counts as not reaching.
    if (view == nullptr || path.Add(from) < 0) {
        return false;
    }
    bool found = false;
    for (int i = 0; !found && i < view->GetDestinationCount(); ++i) {
        NObject* destination = ToObject(view->GetDestination(i));
        if (destination == nullptr) {
            continue;
        }
        if ((flags & 1) != 0 && destination == this &&
            (classIndex == NoClassIndex || destination->Is(classIndex))) {
            found = true;
        } else if ((flags & 2) != 0 && path.Find(destination) < 0) {
            // An object already on the route is skipped, which ends rings. Deeper levels get 3, so
            // they accept a match and go on, but use the class's sub-plug even when bit 4 was
            // given.
            found = ReachableFrom(destination, 3, classIndex, path);
        }
    }
    // Taken off again, so that another route may pass through the same object.
    path.RemoveLast();
    return found;
}

// Connections of the properties count as the object's own. Mask 1 asks for sources, 2 for
// destinations and 3 for either.
bool NObject::HasConnections(int mask) {
    bool hasSource = GetSourceCount() > 0;
    bool hasDestination = GetDestinationCount() > 0;
    for (NProperty* property : properties) {
        hasSource = hasSource || property->GetSourceCount() > 0;
        hasDestination = hasDestination || property->GetDestinationCount() > 0;
    }
    return ((mask & 1) != 0 && hasSource) || ((mask & 2) != 0 && hasDestination);
}

bool NObject::ReservedObjectQuery2() {
    return false;
}

bool NObject::ReservedObjectQuery3() {
    return true;
}

bool NObject::ReservedObjectQuery4() {
    return false;
}

bool NObject::ReservedObjectQuery5() {
    return false;
}

void NObject::OnMergeInto(NObject*) {}

bool NObject::CanRelinkTo(NPlug*) {
    return true;
}

// ---- Owned properties ----

int NObject::GetPropertyCount() {
    return properties.GetCount();
}

NProperty* NObject::GetProperty(int index) {
    return properties[index];
}

bool NObject::OnPropertyEvent(int, NProperty*, bool, int) {
    return true;
}

// The name index is not touched: CurrentNameIndex picks up appended properties at the next search.
// The answer is -1 in every case and is no position.
int NObject::AddProperty(NProperty* property) {
    if ((roomState & RoomStarted) == 0) {
        StartPropertyPlan();
    }
    OnPropertyEvent(PropertyEventAdding, property, property->IsDynamic(), 0);
    properties.Add(property);
    if ((roomState & RoomLearner) != 0) {
        // Reports the new count with 0 bytes; the bytes are reported separately by
        // TakePropertyRoom, with -1 as the count.
        TellPlan(0, properties.GetCount());
    }
    OnPropertyEvent(PropertyEventAdded, property, property->IsDynamic(), 0);
    return -1;
}

void NObject::StartPropertyPlan() {
    // Set before anything else, so that the plan is started once per object, whether a property is
    // first added or first asks for room.
    roomState |= RoomStarted;
    bool learner = false;
    // While a constructor runs, typeid of this object names the class under construction, so the
    // plan found then is that of the base class and not of the finished object.
    const NPropertyRoomPlan plan = StartHolder(typeid(*this), this, learner);
    if (learner) {
        roomState |= RoomLearner | RoomLearnerNamed;
        return;
    }
    if (plan.count > 0) {
        ReservePropertyRoom(plan.count);
    }
}

void NObject::TellPlan(std::size_t bytes, int count) {
    if (!TellHolderGrowth(typeid(*this), this, bytes, count)) {
        // Once a report is turned down this object stops reporting, but RoomLearnerNamed stays set
        // for the destructor.
        roomState &= static_cast<std::uint8_t>(~RoomLearner);
    }
}

// Null tells the caller to take heap memory of its own. That happens for a learner, without a plan
// or a block, and when the block cannot give the size.
void* NObject::TakePropertyRoom(std::size_t size) {
    if ((roomState & RoomStarted) == 0) {
        StartPropertyPlan();
    }
    // A learner gets no block, since its properties are what the plan is measured from. RoomTried
    // limits the others to one attempt, so a failure is not repeated for each property.
    if (room == nullptr && (roomState & (RoomLearnerNamed | RoomTried)) == 0) {
        roomState |= RoomTried;
        // Without the block (memory short) each property takes its own heap block, as the first holder's did.
        const NPropertyRoomPlan plan = FindHolderPlan(typeid(*this));
        if (plan.bytes > 0) {
            room = NPropertyRoom::Make(plan.bytes);
        }
    }
    if (room != nullptr) {
        if (void* memory = room->Take(size)) {
            return memory;
        }
    }
    if ((roomState & RoomLearner) != 0) {
        TellPlan(NPropertyRoom::RoomFor(size), -1);
    }
    return nullptr;
}

int NObject::IndexOfProperty(const NProperty* property) const {
    for (int i = 0; i < properties.GetCount(); ++i) {
        if (properties[i] == property) {
            return i;
        }
    }
    return -1;
}

namespace {
// Below this many properties a search walks the list: an index would cost more than it saves.
constexpr int NameIndexMinimum = 128;
} // namespace

// Null sends the caller to the plain walk over the list, which covers a short list as well as a
// lack of memory.
NPropertyNameIndex* NObject::CurrentNameIndex() {
    const int count = properties.GetCount();
    if (count < NameIndexMinimum) {
        return nullptr;
    }
    NPropertyNameIndex* index = extra != nullptr ? extra->nameIndex : nullptr;
    if (index == nullptr) {
        if (EnsureExtra() == nullptr || (index = NewOrNoteRefusal<NPropertyNameIndex>()) == nullptr) {
            return nullptr;
        }
        extra->nameIndex = index;
    }
    // Properties may have been renamed or removed since the last search, and the index must then
    // be filled from the start before it can be believed.
    if ((index->stale || index->epoch != GetPropertyNameEpoch()) && !index->Reset(count)) {
        return nullptr;
    }
    // With 130 properties indexed and 133 listed, just positions 130 to 132 are added. The count
    // moves on after a successful Add, so a property that failed is tried again at the next
    // search.
    for (; index->indexedCount < count; ++index->indexedCount) {
        if (!index->Add(properties[index->indexedCount])) {
            return nullptr;
        }
    }
    return index;
}

void NObject::PropertyRenamed(NProperty* property) {
    // A property not indexed yet (one being made, not yet listed) is indexed under the name it has when the
    // index next catches up with the list.
    NPropertyNameIndex* index = extra != nullptr ? extra->nameIndex : nullptr;
    if (index != nullptr && !index->stale && index->Holds(property)) {
        index->stale = true;
    }
}

// Removing a property shifts the ones behind it, so the number indexed no longer marks a position
// in the list. Rebuilding waits for the next search, which makes a run of removals cheap.
void NObject::DropNameIndex() {
    if (extra != nullptr && extra->nameIndex != nullptr) {
        extra->nameIndex->stale = true;
    }
}

NProperty* NObject::FindProperty(const char* text) {
    if (NPropertyNameIndex* index = CurrentNameIndex()) {
        return index->Find(TextOf(text));
    }
    // The first letters are compared here: most names differ there, and a call a name costs more than the
    // compare itself.
    const char* wanted = TextOf(text);
    for (NProperty* property : properties) {
        const char* name = TextOf(property->GetName());
        // Both texts are non-null here, so the first character can be read; for an empty name it
        // is the terminator.
        if (name[0] == wanted[0] && std::strcmp(name, wanted) == 0) {
            return property;
        }
    }
    return nullptr;
}

// Takes the property out of the list without destroying it; DestroyProperty adds that step. The
// registry lets go first, while the property is still listed.
int NObject::RemoveProperty(int index) {
    if (index < 0 || index >= properties.GetCount()) {
        return 1;
    }
    NProperty* property = properties[index];
    // Read once in advance, so that the events before and after the removal report the same value.
    const bool owned = property->IsDynamic();
    if (registry != nullptr) {
        registry->UnregisterProperty(property);
    }
    OnPropertyEvent(PropertyEventRemoving, property, owned, 0);
    OnPropertyRemoved(property);
    // The removal of referring properties may have moved this one in the list.
    const int current =
        index < properties.GetCount() && properties[index] == property ? index : IndexOfProperty(property);
    // Referrers destroyed above may have stood in this same list: if one at position 1 went, a
    // property at 4 is now at 3. A negative result means a handler has already taken the property
    // out.
    if (current >= 0) {
        properties.RemoveAt(current);
        DropNameIndex();
    }
    OnPropertyEvent(PropertyEventRemoved, property, owned, 0);
    return 0;
}

int NObject::DestroyProperty(int index) {
    if (index < 0 || index >= properties.GetCount()) {
        return 1;
    }
    // The pointer is fetched before the removal, after which the index stands for another property
    // or none.
    NProperty* property = properties[index];
    if (RemoveProperty(index) != 0) {
        return 1;
    }
    // A property that is not dynamic is only disconnected; its memory is not this list's to free.
    if (property->IsDynamic()) {
        property->Destroy();
    } else {
        property->DisconnectAllSrc();
        property->DisconnectAllDst();
    }
    return 0;
}

int NObject::RemovePropertyByPointer(NProperty* property) {
    const int index = IndexOfProperty(property);
    return index < 0 ? 1 : RemoveProperty(index);
}

// The pointer is only compared until it is found in the list, so a property that is not listed
// here gives 1 and is not touched.
int NObject::DestroyPropertyByPointer(NProperty* property) {
    const int index = IndexOfProperty(property);
    return index < 0 ? 1 : DestroyProperty(index);
}

// Destroys the properties that have the removed one as their source, each through its own owner
// object, which may be this one. For a reference property nothing is done, and this also keeps the
// destruction of referrers from spreading further.
void NObject::OnPropertyRemoved(NProperty* property) {
    if (property->IsReference()) {
        return;
    }
    // Destroying a referrer ends its connection and perhaps others, so the next index is limited
    // to the count that remains.
    for (int i = property->GetDestinationCount() - 1; i >= 0;
         i = std::min(i - 1, property->GetDestinationCount() - 1)) {
        NPlug* destination = property->GetDestination(i);
        if (destination != nullptr && destination->Is(NProperty::classIdIndex)) {
            auto* referrer = static_cast<NProperty*>(destination);
            if (NObject* holder = referrer->GetOwnerObject()) {
                holder->DestroyPropertyByPointer(referrer);
            }
        }
    }
}

void NObject::DestroyAllProperties() {
    // Going from the end avoids moving the remaining properties. Destroying one may take referrers
    // in this list with it, so the index is held within the current count.
    for (int i = properties.GetCount() - 1; i >= 0; i = std::min(i - 1, properties.GetCount() - 1)) {
        DestroyProperty(i);
    }
}

} // namespace zyn
