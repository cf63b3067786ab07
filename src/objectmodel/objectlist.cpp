// NGenericObjectList and NObjectList: changes through the listener, lookups and clearing; CollectConnected.
#include "objectmodel/objectlist.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

namespace zyn {

// Changes a list of weak references while a listener looks on. Adding, overwriting and removing
// share one sequence: ask through Notify, stop on a false answer, change the array, then tell the
// listener. The listener runs inside these calls and may change the list itself, so counts and
// indexes are read again after it returns. CollectConnected fills such a list through Add, so the
// same veto applies to what it finds.
ZYN_DEFINE_CLASS_ID(NGenericObjectList, NObject)
ZYN_DEFINE_CLASS_ID(NObjectList, NGenericObjectList)

NGenericObjectList::NGenericObjectList() : listener(this) {}

NGenericObjectList::~NGenericObjectList() {
    if (items.GetCount() > 0) {
        Notify(ListChangeClearing, nullptr, 0);
    }
    items.Clear();
}

NPlugReference* NGenericObjectList::GetItem(int index) {
    return items.IsValidIndex(index) ? &items[index] : nullptr;
}

int NGenericObjectList::Add(const NPlugReference& reference) {
    return InsertAt(items.GetCount(), reference);
}

int NGenericObjectList::AddAll(NGenericObjectList* other) {
    if (other == nullptr) {
        return 0;
    }
    // Adding a list to itself adds the items it had at the start.
    const int count = other->GetCount();
    int added = 0;
    // The second bound matters when a listener shortens the other list during the loop; vetoed
    // items are passed over and not counted.
    for (int i = 0; i < count && i < other->GetCount(); ++i) {
        if (Add(other->items[i]) >= 0) {
            ++added;
        }
    }
    return added;
}

int NGenericObjectList::InsertAt(int index, const NPlugReference& reference) {
    // The reference may lie inside this very array, as when AddAll is given its own list, so a
    // copy keeps the value steady while the listener runs and the array changes.
    const NPlugReference item = reference;
    if (!Notify(ListChangeAdding, &item, 0)) {
        return -1;
    }
    const int count = items.GetCount();
    // With 3 items, index 1 stays 1, while -1 and 7 both become 3 and append.
    const int position = items.InsertAt(index < 0 || index > count ? count : index, item);
    if (position < 0) {
        return -1;
    }
    Notify(ListChangeAdded, &item, 0);
    return position;
}

int NGenericObjectList::SetAt(int index, const NPlugReference& reference) {
    if (!items.IsValidIndex(index)) {
        return -1;
    }
    const NPlugReference item = reference;
    if (!Notify(ListChangeAdding, &item, 0)) {
        return -1;
    }
    // The listener may have shortened the list since the first test.
    if (!items.IsValidIndex(index)) {
        return -1;
    }
    items.SetAt(index, item);
    Notify(ListChangeAdded, &item, 0);
    return index;
}

bool NGenericObjectList::Remove(const NPlugReference& reference) {
    for (int i = items.GetCount() - 1; i >= 0; --i) {
        // Validity is not tested here, unlike in IndexOf.
        if (items[i] == reference) {
            return RemoveAt(i);
        }
    }
    return false;
}

bool NGenericObjectList::RemoveAt(int index) {
    if (!items.IsValidIndex(index)) {
        return false;
    }
    if (!Notify(ListChangeRemoving, &items[index], index)) {
        return false;
    }
    if (!items.IsValidIndex(index)) {
        return false;
    }
    // The copy gives the listener something to read once the item has left the array. A false
    // answer at this point does not put the item back.
    const NPlugReference removed = items.RemoveAt(index);
    return Notify(ListChangeRemoved, &removed, index);
}

void NGenericObjectList::Clear(bool destroyMembers) {
    if (items.GetCount() == 0) {
        return;
    }
    if (!Notify(ListChangeClearing, nullptr, 0)) {
        return;
    }
    if (destroyMembers) {
        // A member's destruction may reach this list through its listener and remove items: the count is read
        // again after each step and each reference is tested just before its object is destroyed. Nothing is
        // allocated, so every member is destroyed even when memory is short.
        for (int i = items.GetCount() - 1; i >= 0; i = std::min(i - 1, items.GetCount() - 1)) {
            // Held as a copy because Destroy may shift or remove array items. If i is 4 of 5 items
            // and the destruction removes two of them, the count is 3 and the next i is min(3, 2)
            // = 2.
            const NPlugReference member = items[i];
            if (NPlug* plug = member.GetPlug()) {
                plug->Destroy();
            }
        }
    }
    items.Clear();
}

bool NGenericObjectList::RemoveStale() {
    bool removed = false;
    // Going backwards, a removal shifts only items already tested.
    for (int i = items.GetCount() - 1; i >= 0; --i) {
        if (!items[i].IsValid()) {
            items.RemoveAt(i);
            removed = true;
        }
    }
    return removed;
}

NPlugReference NGenericObjectList::FindByName(const char* name) const {
    const int index = IndexOfName(name);
    return index >= 0 ? items[index] : NPlugReference();
}

int NGenericObjectList::IndexOfName(const char* name) const {
    if (name == nullptr) {
        return -1;
    }
    for (int i = 0; i < items.GetCount(); ++i) {
        NObject* object = ToObject(items[i].GetPlug());
        if (object != nullptr && std::strcmp(object->GetFullName(), name) == 0) {
            return i;
        }
    }
    return -1;
}

NPlugReference NGenericObjectList::Find(const NPlugReference& reference) const {
    const int index = IndexOf(reference);
    return index >= 0 ? items[index] : NPlugReference();
}

int NGenericObjectList::IndexOf(const NPlugReference& reference) const {
    for (int i = 0; i < items.GetCount(); ++i) {
        if (items[i].IsValid() && items[i] == reference) {
            return i;
        }
    }
    return -1;
}

void NGenericObjectList::SetListener(NObject* newListener) {
    listener = NPlugReference(newListener != nullptr ? newListener : this);
}

NObject* NGenericObjectList::GetListener() const {
    NObject* object = ToObject(listener.GetPlug());
    // The fallback is worked out on each call and the stored reference is left as it is.
    return object != nullptr ? object : const_cast<NGenericObjectList*>(this);
}

bool NGenericObjectList::Notify(int kind, const NPlugReference* item, int index) {
    static const NPlugReference emptyReference;
    // Listeners get a pointer to an empty reference instead of null when no item is involved, as
    // with clearing.
    return GetListener()->OnListChange(this, kind, item != nullptr ? item : &emptyReference, index);
}

bool CollectConnected(NPlug* start, NGenericObjectList* list, int classIndex) {
    if (start == nullptr || list == nullptr) {
        return true;
    }
    // One step of the walk: a plug and the index of its next source to follow. Keeping these in a
    // vector replaces recursion, so a long chain uses heap memory, not call stack.
    struct Frame {
        NPlug* plug;
        int nextSource;
    };
    try {
        std::unordered_set<const NPlug*> visited;
        std::vector<Frame> path;
        auto visit = [&](NPlug* plug) {
            if (!visited.insert(plug).second) {
                return;
            }
            // The class decides only what is added; sources of other plugs are still followed, and
            // a veto from Add does not stop the walk.
            if (plug->Is(classIndex)) {
                list->Add(NPlugReference(plug));
            }
            path.push_back({plug, 0});
        };
        visit(start);
        while (!path.empty()) {
            Frame& frame = path.back();
            if (frame.nextSource >= frame.plug->GetSourceCount()) {
                path.pop_back();
                continue;
            }
            // The index must advance before visit, whose push_back may move the vector's storage
            // and leave frame dangling. If A has sources B and C, which both have source D, the
            // visits run A, B, D, C, and D is refused the second time.
            NPlug* source = frame.plug->GetSource(frame.nextSource++);
            if (ToObject(source) != nullptr) {
                visit(source);
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace zyn
