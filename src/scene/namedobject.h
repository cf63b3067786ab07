// NZynNamedObject: the base of every scene object that carries a kind-prefixed name. It holds the name pair,
// the property handles attached to the object (not owned: the object manager makes and destroys them) and
// the object manager that created it, and fixes the hooks that the take-node container extends.
#pragma once

#include "foundation/blockarray.h"
#include "foundation/nstring.h"
#include "foundation/stringlist.h"
#include "scene/objectname.h"

namespace zyn {

class NObject;
class NProperty;
class NZynObjectManager;
class NZynProperty;
class NZynPropertyHandler;

class NZynNamedObject {
public:
    // Both names are the text exactly as passed (the manager passes names that carry their prefix already).
    NZynNamedObject(NZynObjectManager* manager, const char* name);
    NZynNamedObject(const NZynNamedObject&) = delete;
    NZynNamedObject& operator=(const NZynNamedObject&) = delete;
    // Frees the handle list, not the handles.
    virtual ~NZynNamedObject();

    // Run right before the object is deleted by its manager or its scene; nothing here.
    virtual void PreDestroy() {}
    virtual int GetObjectKind() const = 0;
    // The object's property holder; null here.
    virtual NObject* GetProperties() { return nullptr; }
    // Appends the object's object-model properties; nothing here.
    virtual void CollectProperties(NBlockArray<NProperty*>& properties) { (void)properties; }
    virtual NString GetTypeName() const { return NString(""); }
    virtual NStringList GetTypeFlags() const { return NStringList(); }
    // Called after a handle was attached (detached); nothing here.
    virtual void AddPropertyChannels(NZynProperty* handle) { (void)handle; }
    virtual void RemovePropertyChannels(NZynProperty* handle) { (void)handle; }

    // ---- Names ----
    // The current name becomes the name behind the prefix of the object's kind; the initial name stays.
    void SetName(const char* name);
    const char* GetName() const { return names.GetName(); }
    // The name behind the kind's prefix, else behind the first "::", else the whole name; the whole name for
    // kinds without a prefix. Invalid when memory refuses the copy (the refusal noted).
    NString GetNameWithoutPrefix() const;
    // Both names, unchanged.
    void SetInitialName(const char* text);
    const char* GetInitialName() const { return names.GetInitialName(); }
    const NZynObjectName& GetObjectName() const { return names; }
    // Both names of the pair, unchanged.
    void SetObjectName(const NZynObjectName& pair);
    // Both names of the other object when it is of the same kind; nothing otherwise.
    void CopyName(const NZynNamedObject* other);
    NString GetNamePrefix() const { return NString(GetNamePrefixForKind(GetObjectKind())); }

    NZynObjectManager* GetObjectManager() const { return manager; }

    // ---- Attached property handles ----
    // The handles of the object's first properties may be reserved with the manager and made together on
    // first need (ReserveLeadingPropertyHandles): they count, and they come first, as if made already. The
    // accessors below that would hand out or look at one of them make them first; handles attached, removed
    // or forgotten go after them or are made ones, so those calls make nothing.
    int GetPropertyHandleCount() const { return handles.GetCount() + reservedHandles; }
    // The number of attached handles whose handle flag is set.
    int CountPropertyHandlesWithFlag(int flag) const;
    // Appends the handle and adds its channels; nothing for null or a handle already attached.
    void AddPropertyHandle(NZynProperty* handle);
    // Every property of the holder that no handle of this object wraps yet gets one from the manager, in
    // list order, attached (AddPropertyHandle) with the holder as its owner. Nothing without a manager.
    void CreateHolderPropertyHandles(NZynPropertyHandler* holder);
    // Makes room for count attached handles in all (the list then grows once for a holder's handles).
    void ReservePropertyHandles(int count) {
        if (count > handles.GetCapacity()) {
            handles.Reserve(count);
        }
    }
    // Appends a handle just made (so attached nowhere yet) without the duplicate scan, and adds its channels.
    // False, nothing attached, for null or when memory refuses the handle its place.
    bool AttachNewPropertyHandle(NZynProperty* handle);
    // Moves every attached handle into the list (an empty list takes them even when memory refuses a copy)
    // and forgets them, without touching channels or properties:
    // the manager destroys them with the object. True when handles reserved and never made are forgotten
    // too: the manager then drops their places.
    bool ReleasePropertyHandles(NBlockArray<NZynProperty*>& released);
    // Reserves handles for the holder's first count properties (none of them animatable, so that attaching
    // their handles adds no channel), to be made on first need, ahead of every handle attached so far; false,
    // and nothing reserved, without a manager, with handles reserved already or when the manager refuses.
    bool ReserveLeadingPropertyHandles(int count);
    // Makes the reserved handles (through the manager, wrapping the holder's first properties, owned by the
    // holder) and attaches them ahead of the others; nothing when none are reserved.
    void MakeReservedPropertyHandles() const;
    bool HasReservedPropertyHandles() const { return reservedHandles > 0; }
    int GetReservedPropertyHandleCount() const { return reservedHandles; }
    // Takes the handle out of the list only (its channels and property stay); false when not attached.
    bool ForgetPropertyHandle(NZynProperty* handle);
    // Removes the handle and its channels; nothing for null or a handle not attached.
    void RemovePropertyHandle(NZynProperty* handle);
    NZynProperty* GetPropertyHandle(int index) const;
    // The first handle wrapping the property; null for null or none.
    NZynProperty* FindPropertyHandle(const NProperty* property) const;
    // The first handle of that name (case-sensitive); null for null or none.
    NZynProperty* FindPropertyHandleByName(const char* name) const;

protected:
    // Both names of the pair, moved in (a copy made beforehand, so that nothing can cut the change short).
    void TakeNames(NZynObjectName&& pair);

private:
    // Tell the manager, whose name index follows listed objects' names.
    void NameChanging();
    void NameChanged();
    // GetNameWithoutPrefix's text, invalid when memory refused it.
    NString NameWithoutPrefix() const;
    // Both names of the pair, copied whole first; nothing changes when memory refuses the copy (noted).
    void TakeNames(const NZynObjectName& pair);

    void MakeReservedHandlesNow();

    NZynObjectName names;
    NBlockArray<NZynProperty*> handles{16};
    NZynObjectManager* manager;
    // Handles reserved with the manager, which stand before those in the list.
    int reservedHandles = 0;
};

} // namespace zyn
