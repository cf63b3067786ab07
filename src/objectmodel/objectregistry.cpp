// NObjectRegistry: slot allocation, object and property registration, and the context tree.
#include "objectmodel/objectregistry.h"

#include "foundation/memoryrefusal.h"
#include "objectmodel/object.h"
#include "objectmodel/property.h"

#include <atomic>
#include <limits>
#include <new>

namespace zyn {

namespace {
// The last context serial handed out; the first context gets 2.
std::atomic<int> lastContextSerial{1};
// Atomic, so single reads and writes from several threads need no lock.
std::atomic<int> registryValue{0};

// Grows a table with null entries until it has the slot, then stores the item there.
template <class T> bool StoreInTable(NBlockArray<T*>& table, int slot, T* item) {
    if (table.GetCount() <= slot && table.SetCount(slot + 1) < 0) {
        return false;
    }
    table[slot] = item;
    return true;
}

// An index outside the table, -1 included, reads as null, so callers need no range check of their
// own.
template <class T> T* TableEntry(const NBlockArray<T*>& table, int slot) {
    return table.IsValidIndex(slot) ? table[slot] : nullptr;
}

// The entry is set to null and the table keeps its length, so the slots of other items do not
// move.
template <class T> void ClearTableEntry(NBlockArray<T*>& table, int slot) {
    if (table.IsValidIndex(slot)) {
        table[slot] = nullptr;
    }
}
} // namespace

NObjectRegistry* CreateObjectRegistry() {
    auto* registry = NewOrNoteRefusal<NObjectRegistry>();
    // The constructor cannot report a failure, so missing root contexts are detected here. The
    // destructor copes with one root or both being null.
    if (registry != nullptr &&
        (registry->GetRootContextA() == nullptr || registry->GetRootContextB() == nullptr)) {
        delete registry;
        return nullptr;
    }
    return registry;
}

// Both roots come from the still empty context slots, so they get the slots 0 and 1.
NObjectRegistry::NObjectRegistry() {
    rootA = CreateContext(0, nullptr);
    rootB = CreateContext(0, nullptr);
}

// The roots are released in the destructor's body because ReleaseContext still clears their bits
// in contextSlots, a member that is destroyed afterwards.
NObjectRegistry::~NObjectRegistry() {
    if (rootA != nullptr) {
        ReleaseContext(rootA);
    }
    if (rootB != nullptr) {
        ReleaseContext(rootB);
    }
}

int NObjectRegistry::AllocateSlot(NBitSet& slots) {
    const bool clear = false;
    int slot = -1;
    // A result other than 0 means that no clear bit was found within the existing segments.
    if (slots.FindNext(&slot, nullptr, nullptr, nullptr, &clear) != 0) {
        // Every bit up to the end of the last segment is set: the next slot follows it.
        slot = 0;
        const int segments = slots.GetSegmentCount();
        int firstWord = 0;
        int wordCount = 0;
        if (segments > 0 && slots.GetSegment(segments - 1, firstWord, wordCount)) {
            // Each word holds 32 bits, so a last segment of 1 word starting at word 2 gives slot
            // (2 + 1) * 32 = 96. The 64-bit sum is checked before it is narrowed to int.
            const long long end = (static_cast<long long>(firstWord) + wordCount) * 32;
            if (end > std::numeric_limits<int>::max()) {
                return -1;
            }
            slot = static_cast<int>(end);
        }
    }
    return slots.SetBit(slot) ? slot : -1;
}

int NObjectRegistry::RegisterObject(NObject* object) {
    if (object == nullptr) {
        return -1;
    }
    const int slot = AllocateSlot(objectSlots);
    if (slot < 0) {
        return -1;
    }
    if (!StoreInTable(objectTable, slot, object)) {
        objectSlots.ClearBit(slot);
        return -1;
    }
    // Membership is set before the properties are registered, because UnregisterObject ignores an
    // object that does not belong to this registry and the rollback below relies on it.
    object->SetRegistryMembership(this, slot);
    for (int i = 0; i < object->GetPropertyCount(); ++i) {
        NProperty* property = object->GetProperty(i);
        if ((property->GetDescriptionFlags() & PropertyRegistrable) == 0) {
            continue;
        }
        const int propertySlot = AllocateSlot(propertySlots);
        // The description stores the slot as a 16-bit number, so 32767 is the highest usable one.
        // A property that would get 32768 makes the whole registration fail.
        const bool stored = propertySlot >= 0 && propertySlot <= std::numeric_limits<std::int16_t>::max() &&
                            StoreInTable(propertyTable, propertySlot, property);
        // The property must know its slot to give it back: a slot it cannot record is not kept.
        const bool recorded =
            stored && property->GetDescription().SetRegistrySlot(static_cast<std::int16_t>(propertySlot));
        if (!recorded) {
            // This property's slot is not in its description, so UnregisterProperty could not find
            // it: its table entry and bit are undone by hand. UnregisterObject then takes back the
            // object and the properties before it.
            if (stored) {
                ClearTableEntry(propertyTable, propertySlot);
            }
            if (propertySlot >= 0) {
                propertySlots.ClearBit(propertySlot);
            }
            UnregisterObject(object);
            return -1;
        }
    }
    return slot;
}

void NObjectRegistry::UnregisterProperty(NProperty* property) {
    if (property == nullptr || (property->GetDescriptionFlags() & PropertyRegistrable) == 0) {
        return;
    }
    const int slot = property->GetDescription().GetRegistrySlot();
    // The slot is freed when the table really holds this property there. A slot number left from
    // elsewhere therefore cannot free the slot of another property.
    if (slot >= 0 && TableEntry(propertyTable, slot) == property) {
        propertySlots.ClearBit(slot);
        ClearTableEntry(propertyTable, slot);
        property->GetDescription().SetRegistrySlot(-1);
    }
}

void NObjectRegistry::UnregisterObject(NObject* object) {
    if (object == nullptr || object->GetRegistry() != this) {
        return;
    }
    for (int i = 0; i < object->GetPropertyCount(); ++i) {
        UnregisterProperty(object->GetProperty(i));
    }
    // Read before the membership is cleared, which resets the object's own slot to -1.
    const int slot = object->GetRegistrySlot();
    object->SetRegistryMembership(nullptr, -1);
    if (slot >= 0 && TableEntry(objectTable, slot) == object) {
        objectSlots.ClearBit(slot);
        ClearTableEntry(objectTable, slot);
    }
}

NObject* NObjectRegistry::GetObject(int slot) const {
    return TableEntry(objectTable, slot);
}

NProperty* NObjectRegistry::GetProperty(int slot) const {
    return TableEntry(propertyTable, slot);
}

NRegistryContext* NObjectRegistry::CreateContext(int kind, NRegistryContext* parent) {
    auto* context = NewOrNoteRefusal<NRegistryContext>();
    if (context == nullptr) {
        return nullptr;
    }
    context->registry = this;
    context->kind = kind;
    // The serial is used up even if a later step fails, so serials can have gaps. Slots, in
    // contrast, are given back and used again.
    context->serial = ++lastContextSerial;
    context->slot = AllocateSlot(contextSlots);
    // The parent's child list is the last step that can fail here; until it succeeds the parent is
    // unchanged, so undoing means freeing the slot and the context.
    if (context->slot < 0 || (parent != nullptr && parent->children.Add(context) < 0)) {
        if (context->slot >= 0) {
            contextSlots.ClearBit(context->slot);
        }
        delete context;
        return nullptr;
    }
    if (parent != nullptr) {
        // Each child holds a reference to its parent, so a parent outlives its children.
        // ReleaseContext gives this reference back when the child is deleted.
        ++parent->referenceCount;
        context->parent = parent;
        context->inheritedValue = parent->inheritedValue;
    }
    if (kind == 1) {
        // The sub-context is of kind 0: one of kind 1 would make another sub-context, without end.
        context->subContext = CreateContext(0, context);
        if (context->subContext == nullptr) {
            // The count is still 1 at this point, so this release deletes the context, takes it
            // off its parent's list and returns the parent's reference.
            ReleaseContext(context);
            return nullptr;
        }
    }
    return context;
}

// The derived count rises only after success and is not lowered when the derived context is
// released: it counts derivations, not living children.
NRegistryContext* DeriveContext(NRegistryContext* context) {
    if (context == nullptr) {
        return nullptr;
    }
    NRegistryContext* derived = context->registry->CreateContext(0, context);
    if (derived != nullptr) {
        ++context->derivedCount;
    }
    return derived;
}

void ReleaseContext(NRegistryContext* context) {
    if (context == nullptr) {
        return;
    }
    --context->referenceCount;
    // A kind-1 context starts with a count of 2, its caller's and its sub-context's. The caller's
    // release leaves 1, so the sub-context is released and deleted, and its last step releases
    // this context to 0. A derived context would keep the count at 2 until it is released too.
    if (context->referenceCount == 1 && context->subContext != nullptr) {
        // Only the sub-context's reference is left: releasing it releases this context to 0.
        NRegistryContext* sub = context->subContext;
        // Cleared first, so this context does not point at a sub-context that is being deleted.
        // After the nested call this context may no longer be touched.
        context->subContext = nullptr;
        ReleaseContext(sub);
        return;
    }
    if (context->referenceCount > 0) {
        return;
    }
    if (context->slot >= 0) {
        context->registry->contextSlots.ClearBit(context->slot);
        context->slot = -1;
    }
    // The parent is read before the delete and released last, since it must still exist when the
    // child leaves its list. Its own count may then reach 0, and the release goes on up the tree.
    NRegistryContext* parent = context->parent;
    if (parent != nullptr) {
        parent->children.Remove(context);
    }
    delete context;
    if (parent != nullptr) {
        ReleaseContext(parent);
    }
}

bool HasSubContext(const NRegistryContext* context) {
    return context != nullptr && context->subContext != nullptr;
}

int GetRegistryValue() {
    return registryValue;
}

void SetRegistryValue(int value) {
    registryValue = value;
}

// The fallback stands in for a missing object alone: if an existing object answers null for the
// id, null is returned.
void* QueryOptionalInterface(void* fallback, std::uint32_t id, NPlug* object) {
    return object != nullptr ? object->GetInterface(id) : fallback;
}

}  // namespace zyn
