// NPropertyObjectList: the object list held as connections; its factory, comparison and copy.
#include "objectmodel/propertyobjectlist.h"

#include "foundation/memoryrefusal.h"
#include "objectmodel/classidfilter.h"

#include <algorithm>
#include <new>

namespace zyn {

// Presents a plug's connections as an ordered list of objects, with no storage for the objects
// themselves. Each access asks ListsSources which side to use, so changing the direction bits
// changes which connections are seen. The editing calls advance the change counter and then
// connect or disconnect; ConnectionEvent advances it for source changes that arrive by other
// routes. ObjectListsEqual and CopyObjectList build on these same calls.
ZYN_DEFINE_CLASS_ID(NPropertyObjectList, NProperty)

namespace {
constexpr std::uint32_t DirectionMask = 0x7;
}

NPropertyObjectList::NPropertyObjectList() {
    SetObjectListFlags();
    SetValueType(ValueTypeObject);
}

NPropertyObjectList* NPropertyObjectList::Create(NObject* owner, const char* name,
                                                 std::uint32_t typeFilterFlags, int classIndex,
                                                 int filterWord, std::uint32_t directionBits,
                                                 std::uint32_t propertyFlags) {
    auto* list = NewOrNoteRefusal<NPropertyObjectList>();
    if (list == nullptr) {
        return nullptr;
    }
    // The property flags go in first, and the object-list description flags are then set whatever
    // the caller passed.
    list->SetFlags(propertyFlags);
    list->SetObjectListFlags();
    // The list keeps its own copy of the name from the start: the caller's text need not outlive it.
    list->AttachCopy(name, owner);
    list->SetClassFilter(filterWord, classIndex);
    // SetClassFilter has just set a type filter with flags derived from the plug; this call
    // replaces those flags with the caller's.
    list->SetTypeFilter(GetClassIdFilter(classIndex), typeFilterFlags);
    list->SetDirectionBits(directionBits);
    list->SetValueType(ValueTypeObject);
    list->GetDescription().SetName(name);
    list->SetDescriptionFlag(PropertyDynamic, true);
    if (owner != nullptr) {
        // Joining the owner comes last, so the owner receives a fully set up list. With a null
        // owner the list is only returned.
        owner->AddProperty(list);
    }
    return list;
}

bool NPropertyObjectList::ConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index,
                                          NPlug* peer, int type, NPlug* newPlug) {
    // Only source events on this very plug count; events for other plugs or for destinations go
    // straight to the base.
    if (plug == this && (event == PlugEventSourceAdded || event == PlugEventSourceRemoved)) {
        Touch();
    }
    return NProperty::ConnectionEvent(chain, event, plug, index, peer, type, newPlug);
}

void NPropertyObjectList::GetValue(void*, NObject*, NTime) {}

void NPropertyObjectList::SetValue(const void*, NObject*, NTime) {}

int NPropertyObjectList::GetCount() {
    return ListsSources() ? GetSourceCount() : GetDestinationCount();
}

NObject* NPropertyObjectList::GetObject(int index) {
    // A null result can also come from a valid index whose connection leads to no object, so it
    // doesn't mark the end of the list.
    return ToObject(ListsSources() ? GetSource(index) : GetDestination(index));
}

bool NPropertyObjectList::Add(NObject* object) {
    // The counter moves before the connect is tried, so a refused object advances it too: a new
    // count means the list may have changed, not that it did.
    Touch();
    return ListsSources() ? ConnectSrc(object, 0) : ConnectDst(object, 0);
}

bool NPropertyObjectList::Insert(int index, NObject* object) {
    Touch();
    return ListsSources() ? ConnectSrcAt(index, object, 0) : ConnectDstAt(index, object, 0);
}

bool NPropertyObjectList::SetAt(int index, NObject* object) {
    Touch();
    return ListsSources() ? ReplaceSrcAt(index, object) : ReplaceDstAt(index, object);
}

bool NPropertyObjectList::RemoveAt(int index) {
    Touch();
    return ListsSources() ? DisconnectSrcAt(index) : DisconnectDstAt(index);
}

bool NPropertyObjectList::Remove(NObject* object) {
    Touch();
    return ListsSources() ? DisconnectSrc(object) : DisconnectDst(object);
}

void NPropertyObjectList::Clear() {
    Touch();
    // A disconnection may take more than one entry with it: read the count again after each.
    for (int i = GetCount() - 1; i >= 0; i = std::min(i - 1, GetCount() - 1)) {
        if (ListsSources()) {
            DisconnectSrcAt(i);
        } else {
            DisconnectDstAt(i);
        }
    }
}

void NPropertyObjectList::SetClassFilter(int word, int classIndex) {
    filterWord = word;
    filterClassIndex = classIndex;
    SetTypeFilter(GetClassIdFilter(classIndex), GetPlugFlags() & PlugRegisteredChild);
}

void NPropertyObjectList::GetClassFilter(int& word, int& classIndex) const {
    word = filterWord;
    classIndex = filterClassIndex;
}

int NPropertyObjectList::IndexOf(NObject* object) {
    // GetObject may return null for an entry, so a null search would otherwise match such an
    // entry.
    if (object == nullptr) {
        return -1;
    }
    const int count = GetCount();
    for (int i = 0; i < count; ++i) {
        if (GetObject(i) == object) {
            return i;
        }
    }
    return -1;
}

void NPropertyObjectList::SetObjectListFlags() {
    SetDescriptionFlag(PropertyListMember | PropertyObjectList, true);
}

void NPropertyObjectList::SetDirectionBits(std::uint32_t bits) {
    // Flags above the low three survive: 0x15 with bits 0x2 gives 0x10 | 0x2 = 0x12.
    SetPlugFlags((GetPlugFlags() & ~DirectionMask) | (bits & DirectionMask));
}

bool ObjectListsEqual(NPropertyObjectList* a, NPropertyObjectList* b) {
    if (a == nullptr || b == nullptr) {
        // Two null lists are equal; a null and a real list are not, even when the real one is
        // empty.
        return a == b;
    }
    const int count = a->GetCount();
    if (b->GetCount() != count) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        // Order matters, and the class filters are not compared.
        if (a->GetObject(i) != b->GetObject(i)) {
            return false;
        }
    }
    return true;
}

bool CopyObjectList(NPropertyObjectList* target, NPropertyObjectList* source) {
    if (target == nullptr || source == nullptr) {
        return false;
    }
    // A list copied onto itself already holds what it would get; clearing it first would lose every member.
    if (target == source) {
        return true;
    }
    const int count = source->GetCount();
    // The target is asked before anything is cleared, so a refusal leaves its objects and filter
    // as they were.
    if (!target->BeginChange()) {
        return false;
    }
    target->Clear();
    int word = -1;
    int classIndex = -1;
    source->GetClassFilter(word, classIndex);
    // The filter is set before the objects are added, so they are connected under the source's
    // filter rather than the target's old one.
    target->SetClassFilter(word, classIndex);
    // The source may change while objects are connected: the first bound ignores entries it gains,
    // the second stops if it shrinks.
    for (int i = 0; i < count && i < source->GetCount(); ++i) {
        // Entries without an object are skipped, which can leave the target shorter than the
        // source.
        if (NObject* object = source->GetObject(i)) {
            target->Add(object);
        }
    }
    target->EndChange();
    return true;
}

}  // namespace zyn
