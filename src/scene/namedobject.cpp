// Names and attached property handles of named objects.
#include "scene/namedobject.h"

#include "foundation/memoryrefusal.h"
#include "objectmodel/propertyhandle.h"
#include "objectmodel/propertyhandler.h"
#include "scene/objectmanager.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace zyn {

NZynNamedObject::NZynNamedObject(NZynObjectManager* manager, const char* name)
    : names(name), manager(manager) {}

NZynNamedObject::~NZynNamedObject() = default;

void NZynNamedObject::NameChanging() {
    if (manager != nullptr) {
        manager->ObjectNameChanging(this);
    }
}

void NZynNamedObject::NameChanged() {
    if (manager != nullptr) {
        manager->ObjectNameChanged(this);
    }
}

void NZynNamedObject::SetName(const char* name) {
    NString prefixed = MakePrefixedName(GetNamePrefixForKind(GetObjectKind()), name);
    if (!prefixed.IsValid()) {
        // Memory refused the new name (the refusal is noted): the object keeps its name.
        return;
    }
    NameChanging();
    names.SetName(prefixed);
    NameChanged();
}

void NZynNamedObject::SetObjectName(const NZynObjectName& pair) {
    if (&pair == &names) {
        return;
    }
    TakeNames(pair);
}

void NZynNamedObject::SetInitialName(const char* text) {
    NZynObjectName fresh(text);
    if (text != nullptr && !fresh.IsValid()) {
        // Memory refused the name's copy (noted): the object keeps its names.
        return;
    }
    NameChanging();
    names = std::move(fresh);
    NameChanged();
}

void NZynNamedObject::TakeNames(NZynObjectName&& pair) {
    NameChanging();
    names = std::move(pair);
    NameChanged();
}

void NZynNamedObject::TakeNames(const NZynObjectName& pair) {
    // The pair is copied whole before the object lets go of its names: a copy memory cut short (noted)
    // changes nothing.
    if (!pair.IsValid()) {
        // A pair memory cut short has no names to give.
        return;
    }
    const std::uint64_t refusedBefore = MemoryRefusalCount();
    NZynObjectName copy(pair);
    if (MemoryRefusalCount() != refusedBefore || !copy.IsValid()) {
        if (MemoryRefusalCount() == refusedBefore) {
            NoteMemoryRefusal();
        }
        return;
    }
    NameChanging();
    names = std::move(copy);
    NameChanged();
}

NString NZynNamedObject::GetNameWithoutPrefix() const {
    NString bare = NameWithoutPrefix();
    if (!bare.IsValid()) {
        // Memory refused the copy: the invalid text tells the caller, the refusal noted.
        NoteMemoryRefusal();
    }
    return bare;
}

NString NZynNamedObject::NameWithoutPrefix() const {
    const char* name = GetName();
    const char* prefix = GetNamePrefixForKind(GetObjectKind());
    if (prefix[0] == '\0') {
        return NString(name);
    }
    const std::size_t prefixLength = std::strlen(prefix);
    if (std::strncmp(name, prefix, prefixLength) == 0) {
        return NString(name + prefixLength);
    }
    const char* separator = std::strstr(name, "::");
    return NString(separator != nullptr ? separator + 2 : name);
}

void NZynNamedObject::CopyName(const NZynNamedObject* other) {
    if (other == nullptr || other == this || other->GetObjectKind() != GetObjectKind()) {
        return;
    }
    TakeNames(other->names);
}

int NZynNamedObject::CountPropertyHandlesWithFlag(int flag) const {
    MakeReservedPropertyHandles();
    int count = 0;
    for (int i = 0; i < handles.GetCount(); ++i) {
        if (handles[i] != nullptr && handles[i]->GetFlag(flag)) {
            ++count;
        }
    }
    return count;
}

void NZynNamedObject::AddPropertyHandle(NZynProperty* handle) {
    if (handle == nullptr || handles.Find(handle) >= 0) {
        return;
    }
    if (handles.Add(handle) < 0) {
        return;
    }
    AddPropertyChannels(handle);
}

void NZynNamedObject::CreateHolderPropertyHandles(NZynPropertyHandler* holder) {
    NZynObjectManager* manager = GetObjectManager();
    if (manager == nullptr || holder == nullptr) {
        return;
    }
    MakeReservedPropertyHandles();
    // The holder's properties are distinct, so only the handles there before this pass can wrap one: the
    // pass stays linear when it starts without handles.
    const int before = handles.GetCount();
    const auto wrapped = [this, before](const NProperty* property) {
        for (int h = 0; h < before && h < handles.GetCount(); ++h) {
            if (handles[h] != nullptr && handles[h]->IsProperty(property)) {
                return true;
            }
        }
        return false;
    };
    for (int i = 0; i < holder->GetPropertyCount(); ++i) {
        NProperty* property = holder->GetProperty(i);
        if (property == nullptr || wrapped(property)) {
            continue;
        }
        if (NZynProperty* handle = manager->CreatePropertyHandle(property)) {
            AddPropertyHandle(handle);
            handle->SetOwner(holder);
        }
    }
}

bool NZynNamedObject::AttachNewPropertyHandle(NZynProperty* handle) {
    if (handle == nullptr || handles.Add(handle) < 0) {
        return false;
    }
    AddPropertyChannels(handle);
    return true;
}

bool NZynNamedObject::ReleasePropertyHandles(NBlockArray<NZynProperty*>& released) {
    if (!released.AppendArray(handles) && released.GetCount() == 0) {
        // Memory refused the copy: the list itself goes, so that no handle is lost.
        released = std::move(handles);
    }
    handles.Clear();
    const bool reserved = reservedHandles > 0;
    reservedHandles = 0;
    return reserved;
}

bool NZynNamedObject::ReserveLeadingPropertyHandles(int count) {
    if (manager == nullptr || count < 1 || reservedHandles > 0 || !manager->ReserveHandleGroup(this, count)) {
        return false;
    }
    reservedHandles = count;
    return true;
}

void NZynNamedObject::MakeReservedPropertyHandles() const {
    if (reservedHandles > 0) {
        // Making the handles changes what the object holds, not what it answers.
        const_cast<NZynNamedObject*>(this)->MakeReservedHandlesNow();
    }
}

void NZynNamedObject::MakeReservedHandlesNow() {
    reservedHandles = 0;
    NObject* holder = GetProperties();
    NBlockArray<NZynProperty*> all(16);
    manager->MakeHandleGroup(this, holder, dynamic_cast<NZynPropertyHandler*>(holder), all);
    // The made handles go ahead of those attached since; none of them adds channels (none is animatable).
    if (all.GetCount() > 0 && all.AppendArray(handles)) {
        handles = std::move(all);
    } else {
        for (int i = all.GetCount() - 1; i >= 0; --i) {
            handles.InsertAt(0, all[i]);
        }
    }
}

bool NZynNamedObject::ForgetPropertyHandle(NZynProperty* handle) {
    return handle != nullptr && handles.Remove(handle);
}

void NZynNamedObject::RemovePropertyHandle(NZynProperty* handle) {
    if (handle == nullptr || !handles.Remove(handle)) {
        return;
    }
    RemovePropertyChannels(handle);
}

NZynProperty* NZynNamedObject::GetPropertyHandle(int index) const {
    // The handles attached after the reserved ones are answered without making those.
    if (index >= reservedHandles) {
        return handles.IsValidIndex(index - reservedHandles) ? handles[index - reservedHandles] : nullptr;
    }
    MakeReservedPropertyHandles();
    return handles.IsValidIndex(index) ? handles[index] : nullptr;
}

NZynProperty* NZynNamedObject::FindPropertyHandle(const NProperty* property) const {
    if (property == nullptr) {
        return nullptr;
    }
    MakeReservedPropertyHandles();
    for (int i = 0; i < handles.GetCount(); ++i) {
        if (handles[i] != nullptr && handles[i]->IsProperty(property)) {
            return handles[i];
        }
    }
    return nullptr;
}

NZynProperty* NZynNamedObject::FindPropertyHandleByName(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    MakeReservedPropertyHandles();
    for (int i = 0; i < handles.GetCount(); ++i) {
        if (handles[i] != nullptr && std::strcmp(handles[i]->GetName(), name) == 0) {
            return handles[i];
        }
    }
    return nullptr;
}

} // namespace zyn
