// NPTObject, NObjectSet and NEntity: the embedded interface, membership through source connections, the
// members' unique-name index and the relay of the members' events.
#include "objectmodel/entity.h"

#include "foundation/memoryrefusal.h"
#include "objectmodel/classidfilter.h"
#include "objectmodel/objectlist.h"
#include "objectmodel/objectname.h"
#include "objectmodel/pluglist.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zyn {

// Keeps groups of objects as the connected sources of a plug, and lets an entity own its members:
// an object has one owner, and joining another entity takes it out of the former one. A connection
// passes through OnSourceObjectChange, which sets or clears the owner around the events it sends
// to OnMemberObjectEvent. That method passes each event to the entity's own owner, updates the
// name table and the list of current members, and then tells the callbacks. Ownership decides
// whether a name is indexed, so the owner must be set before the added event and cleared after the
// removed event.
ZYN_DEFINE_CLASS_ID(NPTObject, NObject)
ZYN_DEFINE_CLASS_ID(NObjectSet, NPTObject)
ZYN_DEFINE_CLASS_ID(NEntity, NObjectSet)

int entityListClassIndex = 0;
NClassIdRecord entityListClassIdRecord{&entityListClassIndex, &NGenericObjectList::classIdRecord,
                                       "NEntityList", nullptr};

namespace {
// Shared empty reference for events that concern no second object; the event methods take
// references by const reference.
const NPlugReference noReference;

NObject* ObjectOf(const NPlugReference& reference) {
    return ToObject(reference.GetPlug());
}

// Walks the sources of a view from the last, re-reading the count after each step (a step may disconnect
// more than one source).
template <class Action> void ForEachSourceFromLast(NPlug* view, Action&& action) {
    if (view == nullptr) {
        return;
    }
    // With five sources, if the step at index 4 leaves only two connected, the next index is
    // min(3, 1) = 1, so a vanished index is not read.
    for (int i = view->GetSourceCount() - 1; i >= 0; i = std::min(i - 1, view->GetSourceCount() - 1)) {
        action(view->GetSource(i));
    }
}
} // namespace

// ---- NPTObject ----

NPTObject::NPTObject() : embedded(this) {}

// The result is an untyped pointer to the embedded part, not to the object, so the receiver must
// cast it back to NEmbeddedInterface and to no other type.
void* NPTObject::GetInterface(std::uint32_t id) {
    if (id == EmbeddedInterfaceId) {
        return static_cast<NEmbeddedInterface*>(&embedded);
    }
    return NObject::GetInterface(id);
}

// Its own id gives the same address as NPTObject::GetInterface does; other ids are answered by the
// object, so a holder of the embedded part can reach the object's other interfaces.
void* NPTObject::Embedded::GetInterface(std::uint32_t id) {
    if (id == EmbeddedInterfaceId) {
        return static_cast<NEmbeddedInterface*>(this);
    }
    return object->GetInterface(id);
}

// The embedded part lives inside the object and cannot go alone, so the whole object is destroyed
// and the interface pointer must not be used afterwards.
void NPTObject::Embedded::Destroy() {
    object->Destroy();
}

// Points at the object's own table, not at a copy, so the pointer is good only while the object
// lives.
NAttachmentTable* NPTObject::Embedded::GetAttachments() {
    return &object->attachments;
}

// ---- NObjectSet ----

void NObjectSet::AddAll(NGenericObjectList* list) {
    if (list == nullptr) {
        return;
    }
    for (int i = 0; i < list->GetCount(); ++i) {
        const NPlugReference* item = list->GetItem(i);
        // Empty entries of the list are passed over; the other items are still connected.
        if (item != nullptr && item->IsValid()) {
            ConnectSrc(item->GetPlug(), 0);
        }
    }
}

void NObjectSet::RemoveAll(int classIndex) {
    // The filtered view only selects the objects; the disconnection is made on the set itself. The
    // view can shrink during the walk, which is why it runs from the last source.
    ForEachSourceFromLast(GetOrCreateSubPlug(GetClassIdFilter(classIndex)), [this](NPlug* source) {
        if (ToObject(source) != nullptr) {
            DisconnectSrc(source);
        }
    });
}

void NObjectSet::RemoveAllOfExactClass(int classIndex) {
    ForEachSourceFromLast(this, [this, classIndex](NPlug* source) {
        // The class id must be equal, so objects of derived classes stay connected.
        if (ToObject(source) != nullptr && source->GetClassId() == classIndex) {
            DisconnectSrc(source);
        }
    });
}

// The index counts within the view for the class, not within the whole set, so one index can mean
// different members for different classes. Without a view the reference is empty.
NPlugReference NObjectSet::GetMember(int index, int classIndex) {
    NPlug* view = GetOrCreateSubPlug(GetClassIdFilter(classIndex));
    NObject* member = view != nullptr ? ToObject(view->GetSource(index)) : nullptr;
    return NPlugReference(member);
}

void NObjectSet::CopyTo(NGenericObjectList* list, int classIndex) {
    NPlug* view = GetOrCreateSubPlug(GetClassIdFilter(classIndex));
    // The list is not emptied first. A null list or a missing view ends the loop before its first
    // step.
    for (int i = 0; list != nullptr && view != nullptr && i < view->GetSourceCount(); ++i) {
        if (NObject* member = ToObject(view->GetSource(i))) {
            list->Add(NPlugReference(member));
        }
    }
}

void NObjectSet::CopyToOfExactClass(NGenericObjectList* list, int classIndex) {
    for (int i = 0; list != nullptr && i < GetSourceCount(); ++i) {
        NObject* member = ToObject(GetSource(i));
        if (member != nullptr && member->GetClassId() == classIndex) {
            list->Add(NPlugReference(member));
        }
    }
}

// ---- NEntity: life ----

NEntity::NEntity() {
    // The pointer stays null when memory is refused, so users of the list must allow for null;
    // GetCurrentMembers tries the allocation again.
    currentMembers = NewOrNoteRefusal<NPlugList>();
    if (currentMembers != nullptr) {
        currentMembers->Construct(nullptr);
    }
}

NEntity::~NEntity() {
    DestroyCurrentMembers();
}

// Gives an empty reference when memory is refused. The name is set only after Construct has run.
NPlugReference NEntity::CreateEntity(const char* name) {
    auto* entity = NewOrNoteRefusal<NEntity>();
    if (entity == nullptr) {
        return NPlugReference();
    }
    entity->Construct(nullptr);
    entity->SetFullName(name);
    return NPlugReference(entity);
}

// The list goes before the base class takes the object down; the destructor then finds a null
// pointer and does nothing more.
void NEntity::Destruct() {
    DestroyCurrentMembers();
    NObject::Destruct();
}

void NEntity::DestroyCurrentMembers() {
    if (currentMembers != nullptr) {
        NPlugList* list = currentMembers;
        // The member is cleared before the list is destroyed, so a call that comes back into the
        // entity meanwhile sees no list and cannot destroy it twice.
        currentMembers = nullptr;
        list->Destroy();
    }
}

// The list is a cache over the members' state flags. It can be dropped at any time, as a cleared
// state does, and is rebuilt here from the sources at the next request, so callers should not keep
// the pointer across state changes.
NPlugList* NEntity::GetCurrentMembers() {
    if (currentMembers == nullptr) {
        currentMembers = NewOrNoteRefusal<NPlugList>();
        if (currentMembers == nullptr) {
            return nullptr;
        }
        currentMembers->Construct(nullptr);
        for (int i = 0; i < GetSourceCount(); ++i) {
            NObject* member = ToObject(GetSource(i));
            // Bit 0 of the state flags marks a current member; SetStateOfAll writes 3, which
            // includes it.
            if (member != nullptr && (member->GetStateFlags() & 1) != 0) {
                currentMembers->ConnectSrc(member, 0);
            }
        }
    }
    return currentMembers;
}

// ---- NEntity: membership ----

bool NEntity::IsOwnMember(NPlug* plug) const {
    // The owner reference decides, not the connection: the answer is already true while the object
    // is being added, and stays true until the removed event has been handled.
    NObject* object = ToObject(plug);
    return object != nullptr && object->GetOwnerObject().GetPlug() == this;
}

bool NEntity::ConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index, NPlug* peer,
                              int type, NPlug* newPlug) {
    // Only the entity's own consent: its sub-plugs ask again for a member that already names it as owner.
    if (event == PlugEventSourceConsent && plug == this && IsOwnMember(peer)) {
        return false;
    }
    // A connection refused by the base class ends here, so the connection callbacks do not hear of
    // it.
    if (!NObject::ConnectionEvent(chain, event, plug, index, peer, type, newPlug)) {
        return false;
    }
    return OnMemberConnectionEvent(chain, event, plug, index, peer, type, newPlug);
}

bool NEntity::OnSourceObjectChange(int kind, const NPlugReference& reference, int) {
    NObject* object = ObjectOf(reference);
    switch (kind) {
    case ObjectConnectionAdding:
        if (object != nullptr) {
            // The object must leave its former owner while it still names it. With the new owner
            // set first, a former entity would answer false to the removal, because the owner
            // would no longer be itself.
            if (NObject* former = ObjectOf(object->GetOwnerObject())) {
                former->DisconnectSrc(object);
            }
            // Set before the connection is made, because the added event indexes the name only of
            // an object that already names this entity as owner.
            object->SetOwnerObject(NPlugReference(this));
        }
        return true;
    case ObjectConnectionRemoving:
        // False for a plug that is no object and for an object owned elsewhere.
        return object != nullptr && object->GetOwnerObject().GetPlug() == this;
    case ObjectConnectionAdded:
        OnMemberObjectEvent(NPlugReference(this), EntityEventMemberAdded, reference, nullptr, -1);
        return true;
    case ObjectConnectionRemoved:
        // Sent while the object still names this entity as owner. If the owner were cleared first,
        // the name would not be taken out of the table and its entry would go on pointing at the
        // departed member.
        OnMemberObjectEvent(NPlugReference(this), EntityEventMemberRemoved, reference, nullptr, -1);
        if (object != nullptr) {
            object->SetOwnerObject(NPlugReference());
        }
        return true;
    default:
        return true;
    }
}

void NEntity::Adopt(const NPlugReference& reference) {
    NObject* object = ObjectOf(reference);
    // An object already under this entity is left alone together with its contents, so something
    // reached by two paths is not connected again.
    if (object == nullptr || object->IsInOwnerChain(NPlugReference(this))) {
        return;
    }
    ConnectSrc(object, 0);
    // The contents of a set follow it into the entity, at every depth, as each object found goes
    // through Adopt itself.
    if (object->Is(NObjectSet::ClassIndex())) {
        for (int i = 0; i < object->GetSourceCount(); ++i) {
            Adopt(NPlugReference(ToObject(object->GetSource(i))));
        }
    }
}

void NEntity::Release(const NPlugReference& reference) {
    NObject* object = ObjectOf(reference);
    if (object == nullptr) {
        return;
    }
    if (object->GetOwnerObject().GetPlug() == this) {
        DisconnectSrc(object);
    }
    if (object->Is(NObjectSet::ClassIndex())) {
        // The walk goes on even if the set itself was not owned here, since its contents may be.
        // They are disconnected from this entity, not from the set.
        ForEachSourceFromLast(object, [this](NPlug* source) { Release(NPlugReference(ToObject(source))); });
    }
}

void NEntity::SetCurrentObject(const NPlugReference& reference) {
    currentObject = reference;
    // The sender is the new current object, not the entity. The event reaches the callbacks even
    // if that object is no member, and an empty reference is passed on in the same way.
    OnMemberObjectEvent(reference, EntityEventCurrentObject, noReference, nullptr, -1);
}

int NEntity::GetCurrentCount(int classIndex) {
    NPlugList* list = GetCurrentMembers();
    // Asking for the list may build it first; if it cannot be had, the count is 0.
    NPlug* view = list != nullptr ? list->GetOrCreateSubPlug(GetClassIdFilter(classIndex)) : nullptr;
    return view != nullptr ? view->GetSourceCount() : 0;
}

NObject* NEntity::GetCurrent(int index, int classIndex) {
    NPlugList* list = GetCurrentMembers();
    NPlug* view = list != nullptr ? list->GetOrCreateSubPlug(GetClassIdFilter(classIndex)) : nullptr;
    return view != nullptr ? ToObject(view->GetSource(index)) : nullptr;
}

void NEntity::SetStateOfAll(bool flag, NObject* except, std::uint32_t mask) {
    // The begin and end events bracket the whole loop, so that listeners can treat the many state
    // changes as one.
    BeginObjectChange();
    // Walks the sources and not the list of current members, because a cleared state destroys that
    // list in the middle of the loop.
    for (int i = 0; i < GetSourceCount(); ++i) {
        NObject* member = ToObject(GetSource(i));
        if (member != nullptr && member != except && !member->HasObjectFlags(mask)) {
            member->SetStateFlags(flag ? 3 : 0);
        }
    }
    EndObjectChange();
}

void NEntity::DestroyUnconnected(bool flag, int classIndex) {
    // A destroyed member disconnects itself through the destroying event, so the sources shrink
    // during the walk.
    ForEachSourceFromLast(this, [flag, classIndex](NPlug* source) {
        NObject* member = ToObject(source);
        if (member != nullptr && (classIndex == NoClassIndex || member->Is(classIndex)) &&
            member->HasOwner(flag)) {
            member->Destroy();
        }
    });
}

void NObject::MakeCurrent() {
    NObject* owner = ToObject(ownerObject.GetPlug());
    // The class test makes the cast below valid; an object without an owner, or with one that is
    // no entity, is left as it is.
    if (owner != nullptr && owner->Is(NEntity::ClassIndex())) {
        static_cast<NEntity*>(owner)->SetCurrentObject(NPlugReference(this));
    }
}

// The key must have the full form that KeyOf builds; a bare name finds only a member without
// prefix and name space. A key such as ":a" finds the member that holds the name space "a".
NObject* NEntity::FindByName(const char* key) const {
    return static_cast<NObject*>(nameTable.Find(key));
}

// ---- NEntity: name index ----

NString NEntity::KeyOf(NObject* member, bool nameAsSet) {
    NString key;
    const char* prefix = member->GetClassPrefix();
    if (*prefix != '\0') {
        key += prefix;
        key += "::";
    }
    const NString space = member->GetFullNameSpace();
    if (space.GetLen() > 0) {
        key += space;
        key += ':';
    }
    key += nameAsSet ? member->GetNameAsSet() : member->GetName();
    return key;
}

void NEntity::IndexAddNameSpace(NObject* member) {
    if (*member->GetNameSpaceAsSet() == '\0') {
        return;
    }
    NString key(":");
    key += member->GetNameSpaceAsSet();
    if (const char* stored = nameTable.Insert(key, member)) {
        // The stored key may have been numbered: its part after the ':' is the member's name space.
        const NString space(stored + 1);
        member->SetNameSpaceDirect(space);
    }
}

void NEntity::IndexRemoveNameSpace(NObject* member) {
    if (*member->GetNameSpaceAsSet() == '\0') {
        return;
    }
    NString key(":");
    key += member->GetFullNameSpace();
    if (nameTable.Find(key) == member) {
        nameTable.Remove(key);
    }
}

void NEntity::IndexAdd(NObject* member) {
    // The name space goes first, because inserting it may change it, and the key built next
    // contains it.
    IndexAddNameSpace(member);
    const NString key = KeyOf(member, true);
    // A member already stored under this key must not be inserted again: its own entry would make
    // the key look taken.
    if (nameTable.Find(key) == member) {
        return;
    }
    const char* stored = nameTable.Insert(key, member);
    // A stored key that differs from the one asked for means the name was taken. If "Model::box"
    // came back as, say, "Model::box 1", the member's name becomes "box 1", so name and key agree
    // again.
    if (stored != nullptr && std::strcmp(stored, key) != 0) {
        const NFullNameParts parts = SplitFullName(stored);
        member->SetNameDirect(parts.name);
    }
}

// Must run before the name or name space changes, because the key is rebuilt from the present
// values and the old entry would otherwise not be found.
void NEntity::IndexRemove(NObject* member) {
    IndexRemoveNameSpace(member);
    // The key as IndexAdd built it, with the name the member has now (IndexAdd may have numbered it).
    const NString key = KeyOf(member, false);
    // Only the member's own entry goes: another member may hold the key.
    if (nameTable.Find(key) == member) {
        nameTable.Remove(key);
    }
}

void NEntity::ForMemberAndNested(NObject* member, int event, const NPlugReference& reference,
                                 const char* text, int value) {
    OnMemberObjectEvent(NPlugReference(member), event, reference, text, value);
    for (int i = 0; i < member->GetSourceCount(); ++i) {
        NObject* nested = ToObject(member->GetSource(i));
        // Only sources that belong to this entity and take their name space from the member are
        // included: their keys contain that name space, so they must be indexed anew along with
        // it.
        if (nested != nullptr && IsOwnMember(nested) && nested->GetNameSpaceParentClassId() != NoClassIndex &&
            nested->GetNameSpaceParent() == member) {
            OnMemberObjectEvent(NPlugReference(nested), event, reference, text, value);
        }
    }
}

// ---- NEntity: events ----

void NEntity::BeginObjectChange() {
    // Nothing is counted here, so each begin needs its own matching end.
    OnMemberObjectEvent(NPlugReference(this), ObjectEventBeginChange, noReference, nullptr, -1);
}

void NEntity::EndObjectChange() {
    OnMemberObjectEvent(NPlugReference(this), ObjectEventEndChange, noReference, nullptr, -1);
}

bool NEntity::OnMemberObjectEvent(const NPlugReference& sender, int event, const NPlugReference& reference,
                                  const char* text, int value) {
    // The owner hears the event first, before this entity has changed its table or told its
    // callbacks. In a chain of entities the outermost therefore acts first.
    if (NObject* owner = ObjectOf(GetOwnerObject())) {
        owner->OnMemberObjectEvent(sender, event, reference, text, value);
    }
    NObject* senderObject = ObjectOf(sender);
    NObject* referenced = ObjectOf(reference);
    // Taken once, before any handling, so it still tells the state at arrival even if a case below
    // changes the ownership.
    const bool senderIsMember = IsOwnMember(senderObject);
    switch (event) {
    // These events go up to the owner but are not broadcast to the callbacks here.
    case 0:
    case ObjectEventStateRenewed:
        return true;
    case ObjectEventDestroying:
        if (senderIsMember) {
            // The disconnection sends its own removed event, which also clears the name entry, so
            // the destroying event itself is not broadcast for an own member.
            DisconnectSrc(senderObject);
            return true;
        }
        // What remains for the broadcast is a sender owned by something else, such as a member of
        // a nested entity.
        if (senderObject == nullptr || !senderObject->GetOwnerObject().IsValid()) {
            return true;
        }
        break;
    case EntityEventMemberAdded:
        // Members that take their name space from a parent are not indexed at this point; the
        // source-added case enters their name space once the parent is connected.
        if (IsOwnMember(referenced) && referenced->GetNameSpaceParentClassId() == NoClassIndex) {
            IndexAdd(referenced);
        }
        break;
    case EntityEventMemberRemoved:
        if (IsOwnMember(referenced) && (referenced->GetNameSpaceParentClassId() == NoClassIndex ||
                                        referenced->GetNameSpaceParent() != nullptr)) {
            IndexRemove(referenced);
        }
        break;
    case ObjectEventSourceAdded:
        if (senderIsMember) {
            // What is connected to a member joins the entity too. This comes before the test
            // below, which holds only once the object is owned here.
            Adopt(reference);
            if (IsOwnMember(referenced) && referenced->GetNameSpaceParentClassId() != NoClassIndex) {
                // The old entry is taken out first, otherwise the insertion would meet the
                // member's own key and number it.
                IndexRemoveNameSpace(referenced);
                IndexAddNameSpace(referenced);
            }
        }
        break;
    case ObjectEventStateSet:
        // Without a list there is nothing to update: the next GetCurrentMembers reads the state
        // flags anyway.
        if (currentMembers != nullptr && senderObject != nullptr) {
            currentMembers->ConnectSrc(senderObject, 0);
        }
        break;
    case ObjectEventStateCleared:
        // The whole list is dropped instead of one entry, and is rebuilt on demand.
        DestroyCurrentMembers();
        break;
    case ObjectEventNameChanging:
        if (senderIsMember) {
            // Sent as an event of its own, so owners and callbacks see it as well; callbacks hear
            // the unindexing before the name change that caused it.
            OnMemberObjectEvent(sender, EntityEventUnindex, reference, text, value);
        }
        break;
    case ObjectEventNameSpaceChanging:
        if (senderIsMember) {
            ForMemberAndNested(senderObject, EntityEventUnindex, reference, text, value);
        }
        break;
    case ObjectEventNameChanged:
        if (senderIsMember) {
            OnMemberObjectEvent(sender, EntityEventIndex, reference, text, -1);
        }
        break;
    case ObjectEventNameSpaceChanged:
        if (senderIsMember) {
            ForMemberAndNested(senderObject, EntityEventIndex, reference, text, value);
        }
        break;
    case EntityEventUnindex:
        if (senderIsMember) {
            IndexRemove(senderObject);
        }
        break;
    case EntityEventIndex:
        if (senderIsMember) {
            IndexAdd(senderObject);
        }
        break;
    case ObjectEventSourceRemoving:
        if (IsOwnMember(referenced) && referenced->GetNameSpaceParentClassId() != NoClassIndex) {
            // The departing object is passed as sender, because the unindex case acts on the
            // sender. This happens while it is still connected to its parent, so its key can still
            // be built.
            OnMemberObjectEvent(reference, EntityEventUnindex, reference, text, value);
        }
        break;
    case ObjectEventSourceRemoved:
    case ObjectEventNameDirectChanging:
    case ObjectEventNameDirectChanged:
    case ObjectEventBeginChange:
    case ObjectEventEndChange:
    case EntityEventCurrentObject:
    case ObjectEventSourceChanged:
        break;
    default:
        // Events not listed above are broadcast only when they come from an own member.
        if (!senderIsMember) {
            return true;
        }
        break;
    }

    if (memberObjectEvents.GetCount() > 0) {
        NMemberObjectEventRecord record;
        record.eventId = NMemberObjectEventRecord::EventId;
        record.sender = sender;
        record.reference = reference;
        record.event = event;
        record.value = value;
        // The record lives on the stack, so a callback must copy what it needs and not keep the
        // pointer.
        memberObjectEvents.Broadcast(0, &record);
    }
    return true;
}

namespace {
// Holds back the odd numbers 1 to 9: event 3 is dropped, while 2, 4 and 11 pass.
bool IsIgnoredMemberEvent(int event) {
    return event == 1 || event == 3 || event == 5 || event == 7 || event == 9;
}
} // namespace

void NEntity::BroadcastPlugEvent(NCallbackList& list, int eventId, const NPlugChain* chain, int event,
                                 NPlug* plug, const void* a, const void* b, const void* c) {
    NMemberPlugEventRecord record;
    // Plug events and value events share one record type; the id is what tells a callback which of
    // the two it has received.
    record.eventId = eventId;
    record.chain = chain;
    record.event = event;
    record.plug = plug;
    record.a = a;
    record.b = b;
    record.c = c;
    list.Broadcast(0, &record);
}

bool NEntity::OnMemberEvent(const NPlugChain* chain, int event, NPlug* plug, const void* a, const void* b,
                            const void* c) {
    if (!IsIgnoredMemberEvent(event)) {
        BroadcastPlugEvent(memberPlugEvents, NMemberPlugEventRecord::EventId, chain, event, plug, a, b, c);
    }
    // The answer is true for ignored events too, so this relay cannot refuse an event.
    return true;
}

bool NEntity::OnMemberValueEvent(const NPlugChain* chain, int event, NPlug* plug, const void* a,
                                 const void* b, const void* c) {
    if (!IsIgnoredMemberEvent(event)) {
        BroadcastPlugEvent(memberValueEvents, NMemberPlugEventRecord::ValueEventId, chain, event, plug, a, b,
                           c);
    }
    return true;
}

// ConnectionEvent calls this last, so callbacks see only connection events that passed its checks.
// The numbers held back are the same as for plug events.
bool NEntity::OnMemberConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index, NPlug* peer,
                                      int type, NPlug* newPlug) {
    if (!IsIgnoredMemberEvent(event)) {
        NMemberConnectionEventRecord record;
        record.eventId = NMemberConnectionEventRecord::EventId;
        record.chain = chain;
        record.event = event;
        record.plug = plug;
        record.index = index;
        record.peer = peer;
        record.type = type;
        record.newPlug = newPlug;
        memberConnectionEvents.Broadcast(0, &record);
    }
    return true;
}

// The four kinds of callbacks are kept in separate lists, so each must be removed through the
// method of its own kind, with the same user pointer and function.
bool NEntity::AddMemberObjectCallback(void* user, NCallbackFunction function) {
    return memberObjectEvents.Add(user, function, NCallbackAllEvents);
}

int NEntity::RemoveMemberObjectCallback(void* user, NCallbackFunction function) {
    return memberObjectEvents.Remove(user, function);
}

bool NEntity::AddMemberConnectionCallback(void* user, NCallbackFunction function) {
    return memberConnectionEvents.Add(user, function, NCallbackAllEvents);
}

int NEntity::RemoveMemberConnectionCallback(void* user, NCallbackFunction function) {
    return memberConnectionEvents.Remove(user, function);
}

bool NEntity::AddMemberValueCallback(void* user, NCallbackFunction function) {
    return memberValueEvents.Add(user, function, NCallbackAllEvents);
}

int NEntity::RemoveMemberValueCallback(void* user, NCallbackFunction function) {
    return memberValueEvents.Remove(user, function);
}

bool NEntity::AddMemberPlugCallback(void* user, NCallbackFunction function) {
    return memberPlugEvents.Add(user, function, NCallbackAllEvents);
}

int NEntity::RemoveMemberPlugCallback(void* user, NCallbackFunction function) {
    return memberPlugEvents.Remove(user, function);
}

}  // namespace zyn
