// NObject: the plug with a name, a name space, state flags and owned properties. It turns plug events into
// object events (to its owner entity and to the objects it is connected to), connection notifications (to
// its callback list) and the removal of reference properties whose target goes away.
#pragma once

#include "foundation/blockarray.h"
#include "foundation/callbacklist.h"
#include "foundation/nstring.h"
#include "objectmodel/plug.h"

#include <cstddef>
#include <cstdint>

namespace zyn {

class NDataType;
class NGenericObjectList;
class NObjectList;
class NPropertyNameIndex;
class NPropertyRoom;

// The merge context handed to RelinkConnections: two object lists in which objects are looked up by full
// name; an object found there is being merged itself, so its connections are dropped rather than moved.
struct NMergeContext {
    NGenericObjectList* first = nullptr;
    NGenericObjectList* second = nullptr;
};

// Flags of MergeInto.
constexpr int MergeCopyValues = 2;
constexpr int MergeRelinkDestinations = 4;
constexpr int MergeRelinkSources = 8;
constexpr int MergeTakeName = 64;

// One property data block of an object: a stamp (-1 when made) and the address of its data area, which
// follows the header in the same heap block and is zero-filled when made.
struct NPropertyDataBlock {
    int stamp;
    unsigned char* data;
};

// Selects the data block of a context: the block at the current index, brought up to date from the block at
// the base index whenever its stamp differs from the context's.
struct NPropertyDataContext {
    int stamp = -1;
    int currentIndex = 0;
    int baseIndex = 1;
};

// The process-wide default data context ({-1, 0, 1} at start); setting it replaces the whole record and
// raises a flag that IsDefaultDataContextSet reports.
const NPropertyDataContext& GetDefaultDataContext();
void SetDefaultDataContext(const NPropertyDataContext& context);
bool IsDefaultDataContextSet();

// Object events: the first argument of SendObjectEvent.
enum NObjectEvent : int {
    ObjectEventDestroying = 1,
    ObjectEventSourceAdded = 4,
    ObjectEventSourceRemoved = 5,
    ObjectEventStateSet = 6,
    ObjectEventStateCleared = 7,
    ObjectEventNameChanging = 8,
    ObjectEventNameSpaceChanging = 9,
    ObjectEventNameDirectChanging = 10,
    ObjectEventNameSpaceDirectChanging = 11,
    ObjectEventNameChanged = 12,
    ObjectEventNameSpaceChanged = 13,
    ObjectEventNameDirectChanged = 14,
    ObjectEventNameSpaceDirectChanged = 15,
    ObjectEventSecondStateSet = 16,
    ObjectEventSecondStateCleared = 17,
    ObjectEventMarked = 18,
    ObjectEventSelected = 19,
    ObjectEventDeselected = 20,
    ObjectEventBeginChange = 23,
    ObjectEventEndChange = 24,
    ObjectEventStateRenewed = 25,
    ObjectEventSourceAdding = 28,
    ObjectEventSourceRemoving = 29,
    ObjectEventSourceChanged = 31,
};

// Connection kinds given to OnObjectConnection, OnSourceObjectChange and OnDestinationObjectChange.
enum NObjectConnectionKind : int {
    ObjectConnectionAdding = 1,
    ObjectConnectionRemoving = 2,
    ObjectConnectionAdded = 4,
    ObjectConnectionRemoved = 5,
    ObjectConnectionBeginChange = 6,
    ObjectConnectionEndChange = 7,
};

// Property list events given to OnPropertyEvent.
enum NPropertyListEvent : int {
    PropertyEventAdding = 8,
    PropertyEventRemoving = 9,
    PropertyEventAdded = 11,
    PropertyEventRemoved = 12,
};

// Object flags after construction; their bits carry no fixed meaning (masks come from the callers).
constexpr std::uint32_t ObjectDefaultFlags = 0x391F;
// Internal state bit of an object being destroyed.
constexpr std::uint32_t ObjectStateDestroying = 0x8;

// The record that an object's callback list receives for its own connection changes.
struct NObjectConnectionRecord : NEventRecord {
    static constexpr int EventId = 0x52362;

    NPlug* plug = nullptr;
    NPlugReference object;
    NPlugReference peer;
    int kind = 0;
};

class NObject : public NPlug {
    ZYN_DECLARE_CLASS_ID()
    friend class NProperty;

public:
    NObject();
    // Also sets the full name and, when the reference is valid, connects this object as a source of that
    // plug.
    NObject(const char* fullName, const NPlugReference& ownerPlug);
    // Deletes the callback list, disconnects the source objects and the owner entity; owned properties are
    // destroyed by Destruct, not here.
    ~NObject() override;

    // Also answers ObjectInterfaceId with this object.
    void* GetInterface(std::uint32_t id) override;
    // Registers the object with the registry when one is given.
    void Construct(NObjectRegistry* registry) override;
    // Marks the object as being destroyed, clears its state, sends ObjectEventDestroying, disconnects it and
    // its properties, leaves its registry, destroys the properties, then the plug's Destruct.
    void Destruct() override;
    int GetRootClassId() const override;
    // True when a replacement in progress holds the pair, in either order.
    bool IsPairAllowed(NPlug* plugA, NPlug* plugB) override;
    // For flag true: whether the object has no connection but to its owner entity, and no property has any.
    bool HasOwner(bool flag) override;
    bool SendValueEvent(const NPlugChain* chain, int event, NPlug* plug, const void* a, const void* b,
                        const void* c) override;
    bool SendEvent(const NPlugChain* chain, int event, NPlug* plug, const void* a, const void* b,
                   const void* c) override;
    bool ConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index, NPlug* peer, int type,
                         NPlug* newPlug) override;
    int GetPropertyCount() override;
    // The owned property at an index (0 <= index < count; not checked).
    NProperty* GetProperty(int index) override;

    // DestroyProperty on every owned property, from the last.
    virtual void DestroyAllProperties();
    // Disconnects the properties, the sources, and every destination but the owner entity.
    virtual void DisconnectAllObject();
    virtual void SetOwnerObject(const NPlugReference& reference);
    // The class of the object whose name space encloses this one's; -1 for every class of this system.
    virtual int GetNameSpaceParentClassId();
    virtual void SetName(const char* text);
    // "" when the object has no name.
    virtual const char* GetName();
    virtual void SetNameSpace(const char* text);
    virtual void SetNameDirect(const char* text);
    virtual void SetNameSpaceDirect(const char* text);
    // SetNameSpace with the name-space part, then SetName with the name part; the prefixes are dropped.
    virtual void SetFullName(const char* text);
    virtual void SetFullNameDirty(bool recursive);
    // Tells the owner entity and the destination objects (of the NObject sub-plug); answers true.
    virtual bool SendObjectEvent(int event, const NPlugReference& reference, const char* text, int value);
    // Receives the object events of source objects; false.
    virtual bool OnObjectEvent(int event, const NPlugReference& sender, const NPlugReference& reference,
                               const char* text);
    virtual void BeginObjectChange();
    virtual void EndObjectChange();
    virtual int ReservedObjectQuery1();
    virtual void SetSelected(bool selected);
    // Stores the state flags with their events (bit 0: ObjectEventStateSet, ObjectEventStateCleared or
    // ObjectEventStateRenewed and PlugEventStateSet, PlugEventStateCleared, PlugEventStateRenewed; bit 1:
    // ObjectEventSecondStateSet or ObjectEventSecondStateCleared); false when the flags were already set.
    virtual bool SetStateFlags(std::uint32_t flags);
    // Told of every change of an object list that this object listens to; true.
    virtual bool OnListChange(NGenericObjectList* list, int kind, const NPlugReference* item, int index);
    // Broadcasts a connection record to the callback list for the object's own connections; true.
    virtual bool OnObjectConnection(NPlug* plug, int kind, const NPlugReference& peer, int index);
    // ObjectEventSourceAdding, ObjectEventSourceRemoving, ObjectEventSourceAdded (with name-space adoption)
    // and ObjectEventSourceChanged, ObjectEventSourceRemoved and ObjectEventSourceChanged; true.
    virtual bool OnSourceObjectChange(int kind, const NPlugReference& reference, int index);
    virtual bool OnDestinationObjectChange(int kind, const NPlugReference& reference, int index);
    // Hook around changes of the owned-property list; true.
    virtual bool OnPropertyEvent(int event, NProperty* property, bool owned, int reserved);
    // Appends to the owned-property list between PropertyEventAdding and PropertyEventAdded; answers -1.
    virtual int AddProperty(NProperty* property);
    // Takes the property at an index out of the list (PropertyEventRemoving and PropertyEventRemoved); 0, or
    // 1 for an index outside the list.
    virtual int RemoveProperty(int index);
    // Removes, then destroys a dynamic property or disconnects a declared one; 0, or 1 when the removal
    // failed.
    virtual int DestroyProperty(int index);
    // Destroys the reference properties that point at a removed property.
    virtual void OnPropertyRemoved(NProperty* property);
    virtual bool ReservedObjectQuery2();
    virtual bool ReservedObjectQuery3();
    virtual bool ReservedObjectQuery4();
    virtual bool ReservedObjectQuery5();
    virtual void OnMergeInto(NObject* receiver);
    virtual bool CanRelinkTo(NPlug* object);

    // Object properties.
    // Called for each new data block (source null) and when a block is brought up to date from another
    // (source given: its data is copied); true.
    virtual bool OnDataBlockInit(NPropertyDataBlock* block, const NPropertyDataBlock* source);
    // Called for each block before it is freed; true.
    virtual bool OnDataBlockRelease(NPropertyDataBlock* block);
    // Makes a dynamic property of a value type under a name made unique among the object's properties
    // (name, name " 0", name " 1", ...): owner this object, name and label the name, the user flag, the
    // data type, bounds 0 and 100, animatable when asked; a Reference property has the target as its source.
    // Null for a value type without a property class ("float" among them) or when memory is short.
    virtual NProperty* CreateProperty(const char* name, int valueType, NDataType* dataType, bool animatable,
                                      bool user, NPlug* target);
    // A user Reference property on a property (not an "object" one), named name or, without one, the
    // property owner's name "." the property's name; the property's bounds. Null when the reference could
    // not be connected.
    virtual NProperty* CreateReferenceProperty(NProperty* property, const char* name);
    // A property like another: its name, value type (that of its data type when animatable), data type,
    // user and animatable flags, bounds and referenced property.
    virtual NProperty* CreatePropertyLike(NProperty* property);
    // With flag bit 0, copies the values of the other object's properties (same class, same position and
    // name, same value type, neither animatable) into this object's.
    virtual void CopyProperties(NObject* other, int flags);
    // Merges this object into other: MergeCopyValues copies this object's values into other,
    // MergeRelinkDestinations and MergeRelinkSources move this object's connections to other, MergeTakeName
    // hands other to the receiver and gives this object other's name space and name. True when
    // MergeCopyValues or MergeTakeName was handled.
    virtual bool MergeInto(NObject* other, int flags, NObject* receiver, NMergeContext* table);
    // Moves this object's destinations (kind 2) or sources (kind 1), and those of its properties to other's
    // same-named properties, over to other; a connection whose peer is being merged itself (found in the
    // table) or that other already has is only dropped. True.
    virtual bool RelinkConnections(int kind, int ignored, NObject* other, NMergeContext* table);
    // Whether every destination (through its owner when it has one) agrees to be relinked from this object.
    virtual bool CanRelinkDestinations();
    // Receives the objects merged into others on its behalf; nothing here.
    virtual void ReceiveMergedObjects(NObjectList* list, int flags);

    // Receivers of a member's events when this object is another object's owner entity; true here.
    virtual bool OnMemberEvent(const NPlugChain* chain, int event, NPlug* plug, const void* a, const void* b,
                               const void* c);
    virtual bool OnMemberValueEvent(const NPlugChain* chain, int event, NPlug* plug, const void* a,
                                    const void* b, const void* c);
    virtual bool OnMemberConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index,
                                         NPlug* peer, int type, NPlug* newPlug);
    virtual bool OnMemberObjectEvent(const NPlugReference& sender, int event, const NPlugReference& reference,
                                     const char* text, int value);

    // Names.
    const char* GetNameAsSet() const;
    const char* GetNameSpace() const;
    const char* GetNameSpaceAsSet() const;
    // [prefix "::"] [full name space ":"] name, rebuilt when dirty; "" when empty.
    const char* GetFullName();
    NString GetFullNameString();
    // The name space (or, when full, the full name space), ":" and the name; the name alone without a space.
    NString GetNameWithNameSpace(bool full);
    // The name space joined with those of the name-space parents above.
    NString GetFullNameSpace();
    // The object that encloses this one's name space, or null.
    NObject* GetNameSpaceParent();
    // The owner entity's full name; "" without a valid owner.
    NString GetOwnerFullName();
    bool IsFullNameDirty() const { return fullNameDirty; }

    // Owner entity.
    const NPlugReference& GetOwnerObject() const { return ownerObject; }
    // Makes this object the current object of its owner entity; nothing without one.
    void MakeCurrent();

    // Flags and state.
    bool HasObjectFlags(std::uint32_t mask) const { return (objectFlags & mask) != 0; }
    bool HasAllObjectFlags(std::uint32_t mask) const { return (objectFlags & mask) == mask; }
    void SetObjectFlags(std::uint32_t mask) { objectFlags |= mask; }
    void ClearObjectFlags(std::uint32_t mask) { objectFlags &= ~mask; }
    std::uint32_t GetObjectFlags() const { return objectFlags; }
    void SetStateBit(std::uint32_t bit, bool on);
    bool HasStateBit(std::uint32_t bit) const { return (internalState & bit) != 0; }
    std::uint32_t GetStateFlags() const { return stateFlags; }
    int GetStateStamp() const { return stateStamp; }
    bool IsSelected() const { return selected; }
    // Sets the state to 3 and sends ObjectEventMarked.
    void Mark();
    void SetStatus(int value, const char* text);
    int GetStatusValue() const { return extra != nullptr ? extra->statusValue : 0; }
    // "" when no status text is set.
    const char* GetStatusText() const;

    // Guarded object registry membership (registry slot -2 after construction).
    NObjectRegistry* GetRegistry() const { return registry; }
    int GetRegistrySlot() const { return registrySlot; }
    void SetRegistryMembership(NObjectRegistry* newRegistry, int slot);

    // Connection notifications: the callback list is made on the first AddCallback.
    bool AddCallback(void* user, NCallbackFunction function);
    // 0 when removed, 1 when not listed.
    int RemoveCallback(void* user, NCallbackFunction function);

    // Connection queries. A class index of -1 or NPlug's looks at the object itself, any other at the
    // sub-plug of the class.
    NPlug* GetDstOfClass(int index, int classIndex);
    // The first source object whose name (mode 0) or full name (mode 1) equals name; the empty reference
    // when none.
    NPlugReference FindSrcObjectByName(const char* name, int mode, int classIndex);
    int FindSrcObject(const NPlugReference& reference) const;
    bool IsInOwnerChain(const NPlugReference& reference) const;
    bool HasOnlyOwnerDestination() const;
    // Whether this object is a destination object of the referenced one: flag 1 direct destinations, flag 2
    // also the destinations of destinations, flag 4 all destinations instead of the class's sub-plug.
    bool IsReachableFrom(const NPlugReference& reference, int flags, int classIndex);
    // Bit 0: a source on the object or a property; bit 1: a destination.
    bool HasConnections(int mask);
    void DisconnectSourceObjects();

    // Owned properties.
    // Makes room for count owned properties in all, so that a holder declaring many grows its list once;
    // answers nothing, since a list that cannot grow now grows as it is filled. An empty list is made one
    // block of exactly count, so that a holder that declares them all holds no spare room.
    void ReservePropertyRoom(int count) {
        if (count > properties.GetCapacity()) {
            if (properties.GetCount() == 0 && properties.GetData() == nullptr) {
                properties = NBlockArray<NProperty*>(count);
            }
            properties.Reserve(count);
        }
    }
    // Room for a property object of size bytes made for this object: from the one block the object takes
    // for the properties its class makes as it is built (see NPropertyRoom); null when the object has no
    // such block (the first object of its class, or a class that makes none) or too little is left in it.
    void* TakePropertyRoom(std::size_t size);
    // The first property whose name equals name exactly; null when none.
    NProperty* FindProperty(const char* name);
    // User properties: those with PropertyUser, in list order.
    int GetUserPropertyCount();
    // Null outside 0 .. count - 1.
    NProperty* GetUserProperty(int index);
    int DestroyUserProperty(int index);
    int DestroyUserPropertyByPointer(NProperty* property);
    // CreatePropertyLike for each user property of the other object.
    void CopyUserProperties(NObject* from);
    // The user-property index of the last user property that refers to the property; -1 when none.
    int FindUserPropertyReferencing(NProperty* property);
    // The last user property that has the plug, a property, among its sources; null when none.
    NProperty* FindUserPropertyWithSource(NPlug* plug);
    // Disconnects every destination that is an object, from the last.
    void DisconnectDestinationObjects();
    // Destroys every source that is an object, from the last.
    void DestroySourceObjects();

    // Property data blocks.
    // Reserves room for a value of size bytes in every data block: answers its offset (the data size rounded
    // up to 8, 4 or 2 as the size is a multiple of it) and gives the end of the value area through end; the
    // data size becomes that end rounded to 4 plus 12. Every block is replaced by one of the new size holding
    // the old data (stamp -1). -1, and nothing changed, for a negative size or when memory is short.
    int ReserveData(int size, int* end);
    int GetDataSize() const { return extra != nullptr ? extra->dataSize : 0; }
    int GetDataBlockCount() const { return extra != nullptr ? extra->dataBlocks.GetCount() : 0; }
    // Block index, made (with the blocks before it) when missing; null for a negative index or when memory
    // is short.
    NPropertyDataBlock* GetDataBlock(int index);
    // Block 0 without perContext; otherwise the block of the context (the default one without a context),
    // brought up to date from the context's base block when its stamp differs.
    NPropertyDataBlock* GetDataBlockFor(const NPropertyDataContext* context, bool perContext);
    int RemovePropertyByPointer(NProperty* property);
    int DestroyPropertyByPointer(NProperty* property);

protected:
    // CreateProperty under the name as given, for a name the object does not hold: a holder's constructor
    // making its fixed properties, whose names all differ, skips the search for a free name.
    NProperty* CreateNamedProperty(const char* name, int valueType, NDataType* dataType, bool animatable,
                                   bool user, NPlug* target);

private:
    struct AllowedPair {
        NPlug* plugA;
        NPlug* plugB;
        NPlug* newPlug;
        bool sourceEnd;
    };

    // What an object without callbacks, status, replacements in progress and data blocks never uses: made
    // on first use and kept until the object goes.
    struct Extra {
        NCallbackList* callbacks = nullptr;
        char* statusText = nullptr;
        int statusValue = 0;
        int dataSize = 0;
        NBlockArray<AllowedPair> allowedPairs{16};
        NBlockArray<NPropertyDataBlock*> dataBlocks{16};
        // The owned properties by name, made by FindProperty once the list is long.
        NPropertyNameIndex* nameIndex = nullptr;
    };

    // The names, kept as exact-size heap texts (null for an empty text).
    struct Names {
        char* name = nullptr;
        char* nameAsSet = nullptr;
        char* nameSpace = nullptr;
        char* nameSpaceAsSet = nullptr;
        char* fullName = nullptr;
    };

    // One of the names; null when it is empty.
    const char* NameText(char* Names::*field) const { return names != nullptr ? names->*field : nullptr; }
    // Stores a copy of a text as one of the names; an empty text (or a shortage of memory) empties it.
    void StoreName(char* Names::*field, const char* text);
    // The extra state, made when missing; null when memory is short.
    Extra* EnsureExtra();
    void AddAllowedPair(const AllowedPair& pair);
    void RemoveAllowedPair(NPlug* plugA, NPlug* plugB, bool sourceEnd);
    int IndexOfProperty(const NProperty* property) const;
    // The name index brought up to date with the list; null when the list is short or memory is short.
    NPropertyNameIndex* CurrentNameIndex();
    // Called by an owned property whose name changed; and when a property leaves the list.
    void PropertyRenamed(NProperty* property);
    void DropNameIndex();
    void AdoptNameSpaceOf(NObject* source);
    bool ReachableFrom(NObject* from, int flags, int classIndex, NBlockArray<NObject*>& path);
    NPropertyDataBlock* NewDataBlock();
    void ReleaseDataBlocks();
    // Relinks the connections of one plug (this object or one of its properties) to its counterpart.
    void RelinkPair(NPlug* from, NPlug* to, int kind, NMergeContext* table);
    // The first property made or listed: takes the class's plan (its list room and block), or becomes the
    // object that tells it.
    void StartPropertyPlan();
    // The object that tells its class's plan grew by this many bytes of room; count < 0 keeps the count.
    void TellPlan(std::size_t bytes, int count);

    // roomState bits: the plan was taken; this object tells it (until the plan is closed); and the plan
    // table names this object, which closes the plan when it goes.
    static constexpr std::uint8_t RoomStarted = 1;
    static constexpr std::uint8_t RoomLearner = 2;
    static constexpr std::uint8_t RoomLearnerNamed = 4;
    // The block was asked for (made on the first property made through the factory, not before).
    static constexpr std::uint8_t RoomTried = 8;

    NPlugReference ownerObject;
    NObjectRegistry* registry = nullptr;
    // Null until the first name or name space.
    Names* names = nullptr;
    // Null until first used.
    Extra* extra = nullptr;
    NBlockArray<NProperty*> properties;
    // The block of the properties made as the object was built; null without one.
    NPropertyRoom* room = nullptr;
    std::uint32_t objectFlags = ObjectDefaultFlags;
    std::uint32_t internalState = 0;
    std::uint32_t stateFlags = 0;
    int stateStamp = 0;
    int registrySlot = -2;
    bool fullNameDirty = true;
    bool selected = false;
    std::uint8_t roomState = 0;
};

// The class index of "NComponent", looked up once; 0 here, where no class has that name.
int GetComponentClassId();

// The plug as an object, or null when it is none.
inline NObject* ToObject(NPlug* plug) {
    return plug != nullptr && plug->Is(ObjectClassIndex) ? static_cast<NObject*>(plug) : nullptr;
}

// True when a value event that the plug sends through NPlug's own SendValueEvent would reach nobody: a plug
// that keeps its events has no listeners; one that forwards them has an owner whose own class keeps the
// object model's value events and that has no owner entity, no owner to forward to and no listeners. False
// as well whenever that cannot be told without calling anyone; the caller then sends the event.
inline bool ValueEventsUnheard(const NPlug* sender) {
    NPlug* owner = sender->GetOwner();
    if (owner == nullptr || (sender->GetPlugFlags() & PlugNoForwarding) != 0) {
        return sender->GetListenerCount() == 0;
    }
    const NClassIdRecord* record = GetExactClassRecord(owner);
    if (record == nullptr) {
        return false;
    }
    if ((record->keptFunctions & ClassKeepsObjectValueEvents) != 0) {
        if (static_cast<const NObject*>(owner)->GetOwnerObject().GetSlot() != nullptr) {
            return false;
        }
    } else if ((record->keptFunctions & ClassKeepsPlugValueEvents) == 0) {
        return false;
    }
    if (owner->GetOwner() != nullptr && (owner->GetPlugFlags() & PlugNoForwarding) == 0) {
        return false;
    }
    return owner->GetListenerCount() == 0;
}

}  // namespace zyn
