// NObjectRegistry: the guarded object registry. It gives registered objects and their registrable
// properties small dense slot numbers, keeps the tables from slot to object and to property, and keeps a
// tree of reference-counted contexts, each with a slot and a serial of its own.
#pragma once

#include "foundation/bitset.h"
#include "foundation/blockarray.h"

#include <cstdint>
#include <mutex>

namespace zyn {

class NObject;
class NObjectRegistry;
class NPlug;
class NProperty;

// A node of the registry's context tree. Contexts are made by NObjectRegistry::CreateContext or
// DeriveContext and given back by ReleaseContext; they are deleted when their count reaches 0.
struct NRegistryContext {
    NObjectRegistry* registry = nullptr;
    int referenceCount = 1;
    // The slot in the registry's context slots; -1 before registration and after release.
    int slot = -1;
    // 0, or 1 for a context that holds a sub-context.
    int kind = 0;
    NRegistryContext* subContext = nullptr;
    NRegistryContext* parent = nullptr;
    NBlockArray<NRegistryContext*> children{16};
    // 1, or the parent's value.
    int inheritedValue = 1;
    // 1, plus one for each context derived from this one.
    int derivedCount = 1;
    // From a process-wide counter; the first serial is 2.
    int serial = 0;
};

class NObjectRegistry {
public:
    // The two root contexts (kind 0, no parent) are made here.
    NObjectRegistry();
    NObjectRegistry(const NObjectRegistry&) = delete;
    NObjectRegistry& operator=(const NObjectRegistry&) = delete;
    // Releases both root contexts. Objects must have left the registry and every other context must have
    // been released before.
    virtual ~NObjectRegistry();

    // The registry's lock. Registration and the context operations do not take it themselves: callers that
    // share a registry between threads hold it around them.
    void Lock() { lock.lock(); }
    void Unlock() { lock.unlock(); }

    // Gives the object the lowest free object slot, and each of its owned properties that carries
    // PropertyRegistrable the lowest free property slot (written into its description); answers the object's
    // slot, or -1 when memory is short or no slot fits the property descriptions (nothing is registered
    // then).
    int RegisterObject(NObject* object);
    // Frees the slots of the object and of its registrable properties and clears the object's membership
    // (registry null, slot -1).
    void UnregisterObject(NObject* object);
    // Frees the slot of a registered property that leaves its object's list; nothing for one without a
    // slot here.
    void UnregisterProperty(NProperty* property);

    // A context with a count of 1, the next serial and a slot; with a parent, the parent gains a reference
    // and a child and hands down its inherited value. A kind-1 context also gets a kind-0 sub-context of its
    // own (with the new context as its parent), which holds the context's second reference until the last
    // outside reference is released. Null when memory is short.
    NRegistryContext* CreateContext(int kind, NRegistryContext* parent);

    // The object or property in a slot; null for a free slot or one outside the table.
    NObject* GetObject(int slot) const;
    NProperty* GetProperty(int slot) const;
    int GetObjectCount() const { return objectSlots.GetCount(); }
    int GetPropertyCount() const { return propertySlots.GetCount(); }
    int GetContextCount() const { return contextSlots.GetCount(); }
    NRegistryContext* GetRootContextA() const { return rootA; }
    NRegistryContext* GetRootContextB() const { return rootB; }

private:
    friend void ReleaseContext(NRegistryContext* context);

    // The lowest clear number of the set (one past the highest set bit when none is clear below it), then
    // set; -1 when memory is short.
    static int AllocateSlot(NBitSet& slots);

    std::mutex lock;
    NRegistryContext* rootA = nullptr;
    NRegistryContext* rootB = nullptr;
    NBitSet contextSlots;
    NBitSet objectSlots;
    NBlockArray<NObject*> objectTable{16};
    NBitSet propertySlots;
    NBlockArray<NProperty*> propertyTable{16};
};

// A new registry, or null when memory is short.
NObjectRegistry* CreateObjectRegistry();
// A kind-0 context whose parent is the given one; the parent's derived count goes up by one.
NRegistryContext* DeriveContext(NRegistryContext* context);
// Drops one reference. When only the reference of its own sub-context remains, the sub-context is released
// (which releases this context in turn). At 0 the context gives back its slot, leaves its parent's children,
// releases the parent and is deleted.
void ReleaseContext(NRegistryContext* context);
bool HasSubContext(const NRegistryContext* context);

// A process-wide int; nothing in the model reads it.
int GetRegistryValue();
void SetRegistryValue(int value);

// The object's answer to GetInterface (id), or the fallback when there is no object.
void* QueryOptionalInterface(void* fallback, std::uint32_t id, NPlug* object);

}  // namespace zyn
