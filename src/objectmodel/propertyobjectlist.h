// NPropertyObjectList: a property whose value is the ordered set of objects connected to it. Adding an
// object connects it, removing disconnects it; plug flag bit 0 chooses the side (set: the source
// connections, as every list of the system has it; clear: the destination connections).
#pragma once

#include "objectmodel/object.h"
#include "objectmodel/property.h"

#include <cstdint>

namespace zyn {

class NPropertyObjectList : public NProperty {
    ZYN_DECLARE_CLASS_ID()

public:
    // No class filter (class index -1, filter word -1), change counter 0, value type object.
    NPropertyObjectList();

    // Creates a list named name (an owned copy, no rename events) on the owner: the property flags, the
    // object-list description flags, the class filter (filter word, class index) with the type-filter flags,
    // the direction bits (the three low plug flags) and the dynamic flag; the owner's AddProperty adds it.
    // Null when memory is short.
    static NPropertyObjectList* Create(NObject* owner, const char* name, std::uint32_t typeFilterFlags,
                                       int classIndex, int filterWord, std::uint32_t directionBits,
                                       std::uint32_t propertyFlags);

    // Touches the change counter when a source of this list was added (PlugEventSourceAdded) or removed
    // (PlugEventSourceRemoved).
    bool ConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index, NPlug* peer, int type,
                         NPlug* newPlug) override;
    // The value is the set of connections: nothing is copied in or out.
    void GetValue(void* value, NObject* context, NTime time) override;
    void SetValue(const void* value, NObject* context, NTime time) override;

    // The number of connections on the list's side.
    virtual int GetCount();
    // The object of the connection at the index on the list's side; null when it is gone or no object.
    virtual NObject* GetObject(int index);
    // Connects the object on the list's side (the filters of both ends apply); the connect's answer.
    virtual bool Add(NObject* object);
    virtual bool Insert(int index, NObject* object);
    // Replaces the object at the index; at or past the end the object is connected at the end.
    virtual bool SetAt(int index, NObject* object);
    virtual bool RemoveAt(int index);
    virtual bool Remove(NObject* object);
    // Disconnects every object of the list's side, from the last.
    virtual void Clear();
    virtual int GetChangeCount() const { return changeCount; }
    virtual void Touch() { ++changeCount; }
    // Stores both and sets the plug's type filter to the class's filter, keeping the registered-child flag.
    virtual void SetClassFilter(int filterWord, int classIndex);
    virtual void GetClassFilter(int& filterWord, int& classIndex) const;
    // The first index on the list's side whose connection leads to the object; -1 when none.
    virtual int IndexOf(NObject* object);

    // Sets the description flags of an object list (0x004 and 0x008).
    void SetObjectListFlags();
    // Sets the three low plug flags (bit 0: the list is the source connections).
    void SetDirectionBits(std::uint32_t bits);
    bool ListsSources() const { return (GetPlugFlags() & PlugAcceptsSources) != 0; }

protected:
    // Every list is given a class filter: it keeps it here rather than in links of its own.
    std::uintptr_t* TypeFilterRoom() const override { return &typeFilterWord; }

private:
    int filterClassIndex = -1;
    int filterWord = -1;
    int changeCount = 0;
    mutable std::uintptr_t typeFilterWord = 0;
};

// True when both lists hold the same number of objects and the same object at every index.
bool ObjectListsEqual(NPropertyObjectList* a, NPropertyObjectList* b);
// Makes the target list hold the source's objects, with the source's class filter, between the target's
// PlugEventBeginChange and PlugEventEndChange; false (nothing changed) when the target refuses the change. A
// list copied onto
// itself stays as it is (true, no events).
bool CopyObjectList(NPropertyObjectList* target, NPropertyObjectList* source);

}  // namespace zyn
