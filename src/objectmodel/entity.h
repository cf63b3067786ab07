// The second layer of the object model: NPTObject (an object with an embedded interface and an attachment
// table), NObjectSet (an object whose source objects are its members) and NEntity (an object set that is a
// name scope and an event relay for its members).
#pragma once

#include "foundation/callbacklist.h"
#include "objectmodel/attachmenttable.h"
#include "objectmodel/object.h"
#include "objectmodel/uniquenametable.h"

namespace zyn {

class NGenericObjectList;
class NPlugList;

// The interface embedded in every NPTObject, answered for EmbeddedInterfaceId.
class NEmbeddedInterface {
public:
    // EmbeddedInterfaceId answers the interface itself, other ids the object's answer.
    virtual void* GetInterface(std::uint32_t id) = 0;
    // Destroys the whole object.
    virtual void Destroy() = 0;
    virtual NAttachmentTable* GetAttachments() = 0;

protected:
    ~NEmbeddedInterface() = default;
};

class NPTObject : public NObject {
    ZYN_DECLARE_CLASS_ID()

public:
    NPTObject();

    // Also answers EmbeddedInterfaceId with the embedded interface.
    void* GetInterface(std::uint32_t id) override;
    NAttachmentTable& GetAttachments() { return attachments; }

private:
    class Embedded final : public NEmbeddedInterface {
    public:
        explicit Embedded(NPTObject* object) : object(object) {}
        void* GetInterface(std::uint32_t id) override;
        void Destroy() override;
        NAttachmentTable* GetAttachments() override;

    private:
        NPTObject* object;
    };

    Embedded embedded;
    NAttachmentTable attachments;
};

class NObjectSet : public NPTObject {
    ZYN_DECLARE_CLASS_ID()

public:
    // Connects the object behind every valid item of the list as a source.
    void AddAll(NGenericObjectList* list);
    // Disconnects every source object of the class's sub-plug (every source object for -1), from the last.
    void RemoveAll(int classIndex = NoClassIndex);
    // Disconnects every source object whose class index is exactly the given one, from the last.
    void RemoveAllOfExactClass(int classIndex);
    // The reference of the source at an index of the class's sub-plug; the empty reference when it is no
    // object.
    NPlugReference GetMember(int index, int classIndex = NoClassIndex);
    // Appends the reference of every source object of the class's sub-plug (or of exactly the class) to the
    // list.
    void CopyTo(NGenericObjectList* list, int classIndex = NoClassIndex);
    void CopyToOfExactClass(NGenericObjectList* list, int classIndex);

    const NPlugReference& GetCurrentObject() const { return currentObject; }

protected:
    NPlugReference currentObject;
};

// Event records that an entity broadcasts to its four callback lists.
struct NMemberObjectEventRecord : NEventRecord {
    static constexpr int EventId = 0x3452626;
    NPlugReference sender;
    NPlugReference reference;
    int event = 0;
    int value = 0;
};

struct NMemberPlugEventRecord : NEventRecord {
    // EventId of the plug-event list; the value-event list uses ValueEventId.
    static constexpr int EventId = 0x3469459;
    static constexpr int ValueEventId = 0x3459438;
    const NPlugChain* chain = nullptr;
    int event = 0;
    NPlug* plug = nullptr;
    const void* a = nullptr;
    const void* b = nullptr;
    const void* c = nullptr;
};

struct NMemberConnectionEventRecord : NEventRecord {
    static constexpr int EventId = 0x2823037;
    const NPlugChain* chain = nullptr;
    int event = 0;
    NPlug* plug = nullptr;
    int index = 0;
    NPlug* peer = nullptr;
    int type = 0;
    NPlug* newPlug = nullptr;
};

// Object events that an entity gives to its own OnMemberObjectEvent beyond those of NObject.
enum NEntityEvent : int {
    EntityEventMemberAdded = 2,
    EntityEventMemberRemoved = 3,
    EntityEventUnindex = 26,
    EntityEventIndex = 27,
    EntityEventCurrentObject = 30,
};

class NEntity : public NObjectSet {
    ZYN_DECLARE_CLASS_ID()

public:
    // An empty entity with an empty current-members list.
    NEntity();
    ~NEntity() override;

    // A new entity with the full name; the empty reference when memory is short.
    static NPlugReference CreateEntity(const char* name);

    // Destroys the current-members list, then the object's Destruct.
    void Destruct() override;
    // Refuses a new source that is already a member; otherwise the object's handling and, when that agrees,
    // the entity's own OnMemberConnectionEvent.
    bool ConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index, NPlug* peer, int type,
                         NPlug* newPlug) override;
    // ObjectEventBeginChange and ObjectEventEndChange to the entity's own OnMemberObjectEvent, as if sent by
    // itself.
    void BeginObjectChange() override;
    void EndObjectChange() override;
    // Membership: a new member leaves its former entity and names this one as its owner.
    bool OnSourceObjectChange(int kind, const NPlugReference& reference, int index) override;
    bool OnMemberEvent(const NPlugChain* chain, int event, NPlug* plug, const void* a, const void* b,
                       const void* c) override;
    bool OnMemberValueEvent(const NPlugChain* chain, int event, NPlug* plug, const void* a, const void* b,
                            const void* c) override;
    bool OnMemberConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index, NPlug* peer,
                                 int type, NPlug* newPlug) override;
    bool OnMemberObjectEvent(const NPlugReference& sender, int event, const NPlugReference& reference,
                             const char* text, int value) override;

    // The callback lists that receive the members' events (every event bit).
    bool AddMemberObjectCallback(void* user, NCallbackFunction function);
    int RemoveMemberObjectCallback(void* user, NCallbackFunction function);
    bool AddMemberConnectionCallback(void* user, NCallbackFunction function);
    int RemoveMemberConnectionCallback(void* user, NCallbackFunction function);
    bool AddMemberValueCallback(void* user, NCallbackFunction function);
    int RemoveMemberValueCallback(void* user, NCallbackFunction function);
    bool AddMemberPlugCallback(void* user, NCallbackFunction function);
    int RemoveMemberPlugCallback(void* user, NCallbackFunction function);

    // The member stored under a key of the name index (name space ":" name, or ":" name space), compared
    // without regard to case; null when none.
    NObject* FindByName(const char* key) const;
    // Makes the object a member, unless this entity is already in its chain of owner entities; an object set
    // brings its source objects along.
    void Adopt(const NPlugReference& reference);
    // Disconnects the object when it is a member; an object set's source objects likewise.
    void Release(const NPlugReference& reference);
    // Stores the current object and tells the entity's own OnMemberObjectEvent (EntityEventCurrentObject, the
    // object as the sender).
    void SetCurrentObject(const NPlugReference& reference);
    // The members whose state bit 0 is set, of the class's sub-plug of the current-members list (built on
    // demand).
    int GetCurrentCount(int classIndex = NoClassIndex);
    NObject* GetCurrent(int index, int classIndex = NoClassIndex);
    // Between BeginObjectChange and EndObjectChange: state 3 (flag) or 0 for every member other than except
    // whose object flags have none of the mask bits.
    void SetStateOfAll(bool flag, NObject* except, std::uint32_t mask);
    // Destroys every member of the class (any object for -1), from the last, whose HasOwner (flag) answers
    // true.
    void DestroyUnconnected(bool flag, int classIndex = NoClassIndex);

    const NUniqueNameTable& GetNameTable() const { return nameTable; }

private:
    bool IsOwnMember(NPlug* plug) const;
    // The key of a member in the name index, with the name as set or the current name.
    NString KeyOf(NObject* member, bool nameAsSet);
    void IndexAdd(NObject* member);
    void IndexRemove(NObject* member);
    void IndexAddNameSpace(NObject* member);
    void IndexRemoveNameSpace(NObject* member);
    // The event for the member and for the source objects whose name space lies within the member's.
    void ForMemberAndNested(NObject* member, int event, const NPlugReference& reference, const char* text,
                            int value);
    void DestroyCurrentMembers();
    NPlugList* GetCurrentMembers();
    static void BroadcastPlugEvent(NCallbackList& list, int eventId, const NPlugChain* chain, int event,
                                   NPlug* plug, const void* a, const void* b, const void* c);

    NCallbackList memberObjectEvents;
    NCallbackList memberConnectionEvents;
    NCallbackList memberValueEvents;
    NCallbackList memberPlugEvents;
    NUniqueNameTable nameTable{10, 64};
    NPlugList* currentMembers = nullptr;
};

// The class record of the entity list: registered for its name, with no class of its own.
extern int entityListClassIndex;
extern NClassIdRecord entityListClassIdRecord;

}  // namespace zyn
