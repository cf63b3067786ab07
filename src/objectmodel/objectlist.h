// NGenericObjectList and NObjectList: an object that keeps an ordered array of weak references to other
// objects, lets a listener veto and observe every change, and finds members by reference or full name; and
// CollectConnected, which gathers the objects reached through source connections.
#pragma once

#include "foundation/blockarray.h"
#include "objectmodel/object.h"
#include "objectmodel/plugreference.h"

namespace zyn {

// List-change kinds given to the listener's OnListChange. A false answer to the first three vetoes.
enum NListChangeKind : int {
    ListChangeClearing = 0,
    ListChangeAdding = 1,
    ListChangeRemoving = 2,
    ListChangeAdded = 4,
    ListChangeRemoved = 5,
};

class NGenericObjectList : public NObject {
    ZYN_DECLARE_CLASS_ID()

public:
    // An empty list (16 items per block) that is its own listener.
    NGenericObjectList();
    // Clears the list without destroying its members (asking the listener, whose answer does not keep the
    // items), then frees the array.
    ~NGenericObjectList() override;

    // A pointer to the item at an index; null outside 0 .. count - 1.
    virtual NPlugReference* GetItem(int index);
    // Appends after kind 1; answers the new index, or -1 when vetoed.
    virtual int Add(const NPlugReference& reference);
    // Adds each item of the other list in order; answers how many were added.
    virtual int AddAll(NGenericObjectList* other);
    // Inserts before the item at index (appends past the end); answers the index, or -1 when vetoed.
    virtual int InsertAt(int index, const NPlugReference& reference);
    // Overwrites the item at index; answers the index, or -1 when vetoed or outside the list.
    virtual int SetAt(int index, const NPlugReference& reference);
    // Removes the last item equal to the reference; false when none is found or the removal is vetoed.
    virtual bool Remove(const NPlugReference& reference);
    // Removes the item at index after kind 2; false when vetoed (or outside the list), else the listener's
    // answer to kind 5.
    virtual bool RemoveAt(int index);

    int GetCount() const { return items.GetCount(); }
    // Asks kind 0 (unless the list is empty), then, with destroyMembers, destroys the object behind every
    // valid item from the last to the first, then empties the list. No notification follows.
    void Clear(bool destroyMembers);
    // Removes every item whose object is gone, without notifications; true when one was removed.
    bool RemoveStale();
    // The first valid item whose object's full name equals name (case-sensitive), or the empty reference.
    NPlugReference FindByName(const char* name) const;
    int IndexOfName(const char* name) const;
    // The first valid item equal to the reference, or the empty reference.
    NPlugReference Find(const NPlugReference& reference) const;
    int IndexOf(const NPlugReference& reference) const;

    // The object told of every change; the list itself at construction, and again when a listener set here
    // is destroyed.
    void SetListener(NObject* listener);
    NObject* GetListener() const;

protected:
    bool Notify(int kind, const NPlugReference* item, int index);

private:
    NBlockArray<NPlugReference> items{16};
    NPlugReference listener;
};

// The named concrete list.
class NObjectList : public NGenericObjectList {
    ZYN_DECLARE_CLASS_ID()
};

// Adds to the list every object reached from the start plug through valid source connections (the start
// plug included) that is of the class, depth first in connection order. Each plug is visited once, so a
// cycle ends the walk and an object reached along two paths is added once. False when the walk ran out of
// memory (the objects found so far stay added).
bool CollectConnected(NPlug* start, NGenericObjectList* list, int classIndex);

}  // namespace zyn
