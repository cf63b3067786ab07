// NZynObjectStore: storable objects written as named object blocks and made again through the object
// factory, the object filter and the deferred list.
#include <cstring>
#include <new>

#include "objectmodel/factorytree.h"
#include "objectmodel/object.h"
#include "sceneio/objectstore.h"
#include "sceneio/storable.h"

namespace zyn {

namespace {

// Writes storable objects as named blocks and makes them again from those blocks. StoreObject
// opens a block from the object's kind, name and type, lets the object write its own fields and
// closes the block. The retrieve methods enter a block, have the factory make an object where none
// is given, let it read its fields and register it by name, so that later references find it.
// After an answered object or true the block is still entered and the caller leaves it through
// EndObject; after null or false nothing stays open.
constexpr const char* TypeFieldName = "Type";
constexpr const char* DefaultType = "Default";
constexpr const char* ModelKind = "Model";
constexpr const char* NullClass = "Null";

NZynStorable* StorableOf(NPlug* object) {
    return object != nullptr ? static_cast<NZynStorable*>(object->GetInterface(StorableInterfaceId))
                             : nullptr;
}

// The name without every repetition of the suffix at its end; an empty suffix strips nothing.
NString StripSuffix(const NString& name, const char* suffix) {
    int suffixLength = suffix != nullptr ? static_cast<int>(std::strlen(suffix)) : 0;
    int length = name.GetLen();
    if (suffixLength > 0) {
        // With the suffix "_x", "A_x_x" shrinks from 5 to 3 to 1 characters and gives "A". The
        // length test comes first so that memcmp never starts before the buffer.
        while (length >= suffixLength && std::memcmp(name.Buffer() + length - suffixLength, suffix,
                                                     static_cast<size_t>(suffixLength)) == 0) {
            length -= suffixLength;
        }
    }
    return length == name.GetLen() ? name : name.Left(length);
}

void CopyToBuffer(const NString& text, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        return;
    }
    size_t count = static_cast<size_t>(text.GetLen());
    // Longer text is cut to leave room for the terminator: "abcdef" into 4 bytes gives "abc" and
    // the null.
    if (count > static_cast<size_t>(size - 1)) {
        count = static_cast<size_t>(size - 1);
    }
    std::memcpy(buffer, text.Buffer(), count);
    buffer[count] = '\0';
}

NString FactoryPath(const char* kind) {
    NString path(StorableFactoryPath);
    path += kind != nullptr ? kind : "";
    return path;
}

// The "Type" field of the entered block; "Default" when absent or empty.
NString ReadType(NZynObjectStore& store) {
    NString type = store.FieldReadS(TypeFieldName, "");
    if (type.IsEmpty()) {
        type = DefaultType;
    }
    return type;
}

// The kind picks the factory folder and the type the entry in it, so kind "Model" with type "Null"
// makes the entry "Null" under "ZynStorable/Model". Null comes back when the factory makes
// nothing.
NPlug* MakeStorable(NZynObjectStore& store, const char* kind, const char* type, const char* name) {
    NString path = FactoryPath(kind);
    return CreateObjectByName(path, type, const_cast<char*>(name), &store, nullptr, 0);
}

} // namespace

NString NZynObjectStore::ObjectNameOf(NPlug* object) {
    // The full name wins for an NObject; the storable name serves only objects that are none, and
    // anything else gets the empty name.
    if (NObject* asObject = ToObject(object)) {
        return NString(asObject->GetFullName());
    }
    if (NZynStorable* storable = StorableOf(object)) {
        const char* name = storable->GetStorableName();
        return NString(name != nullptr ? name : "");
    }
    return NString("");
}

// On true the block is left open for the fields, and the caller has to end it with
// FieldWriteObjectEnd; on false nothing has been written.
bool NZynObjectStore::WriteObjectHeader(NPlug* object) {
    NZynStorable* storable = StorableOf(object);
    if (storable == nullptr) {
        return false;
    }
    FieldWriteObjectBegin(storable->GetStorableKind(), ObjectNameOf(object), storable->GetStorableType());
    return true;
}

bool NZynObjectStore::StoreObject(NPlug* object) {
    if (!WriteObjectHeader(object)) {
        return false;
    }
    bool stored = StorableOf(object)->Store(this, StoreFlagsDefault);
    // The block is closed even when Store failed, so that whatever is written next does not land
    // inside it.
    FieldWriteObjectEnd();
    return stored;
}

void NZynObjectStore::WriteObjectReference(const char* fieldName, NPlug* object) {
    FieldWriteBegin(fieldName);
    WriteObjectName(object);
    FieldWriteEnd();
}

void NZynObjectStore::WriteObjectName(NPlug* object) {
    FieldWriteS(ObjectNameOf(object));
}

bool NZynObjectStore::RetrieveObject(NPlug* object, const char* fieldName, int flags) {
    if (!FieldReadBegin(fieldName)) {
        return false;
    }
    if (!FieldReadBlockBegin()) {
        FieldReadEnd();
        return false;
    }
    NZynStorable* storable = StorableOf(object);
    if (storable != nullptr && storable->Retrieve(this, flags)) {
        RegisterObjectHandle(storable->GetStorableName(), object);
    }
    // True says that the block was entered, not that the object read its fields: a failed Retrieve
    // only skips the registration. The caller has to call EndObject either way.
    return true;
}

NPlug* NZynObjectStore::RetrieveObject(const char* suffix, const char* kind, char* nameBuffer, int bufferSize,
                                       int flags, bool* existing) {
    if (!FieldReadBegin(kind)) {
        return nullptr;
    }
    // The suffix is stripped and then added once, so with "_x" the stored names "A", "A_x" and
    // "A_x_x" all look up and register as "A_x". The object itself is made with the bare name "A".
    NString name = StripSuffix(FieldReadS(), suffix);
    NString fullName = name;
    fullName += suffix != nullptr ? suffix : "";
    void* found = nullptr;
    // Only a caller that passes the flag gets an already registered object back; without it a new
    // object is made even when the name is taken.
    if (existing != nullptr) {
        *existing = false;
        found = FindObject(fullName);
    }
    if (!FieldReadBlockBegin()) {
        FieldReadEnd();
        return nullptr;
    }
    // The found object is answered without reading any field or filling the name buffer. The block
    // is entered all the same, so the caller can read it and ends it as for a new object.
    if (found != nullptr) {
        *existing = true;
        return static_cast<NPlug*>(found);
    }
    NString type = ReadType(*this);
    NPlug* object = MakeStorable(*this, kind, type, name);
    if (object == nullptr) {
        EndObject();
        return nullptr;
    }
    NZynStorable* storable = StorableOf(object);
    if (storable != nullptr && storable->Retrieve(this, flags)) {
        // The buffer and both registrations are filled only after a successful Retrieve, so a
        // failed object is destroyed without ever having been registered here.
        CopyToBuffer(name, nameBuffer, bufferSize);
        RegisterObject(fullName, object);
        RegisterObjectHandle(name, object);
        return object;
    }
    // Nothing is answered, so nothing is left open for the caller to end.
    object->Destroy();
    EndObject();
    return nullptr;
}

NPlug* NZynObjectStore::RetrieveNextObject(const char* kind, int flags, bool* existing) {
    if (!FieldReadBegin(kind)) {
        return nullptr;
    }
    NString name = FieldReadS();
    if (!FieldReadBlockBegin()) {
        FieldReadEnd();
        return nullptr;
    }
    NString type = ReadType(*this);
    NPlug* object = MakeStorable(*this, kind, type, name);
    NZynStorable* storable = StorableOf(object);
    // These two types are looked up and registered under the name the new object gives itself, not
    // the one in the file. The name is copied here, before the object can be destroyed.
    if (storable != nullptr && (type == "BindPose" || type == "RestPose")) {
        const char* own = storable->GetStorableName();
        name = own != nullptr ? own : "";
    }
    if (existing != nullptr) {
        void* found = FindObject(name);
        *existing = found != nullptr;
        if (found != nullptr) {
            // The earlier object gives up its registration but is not destroyed, and the new one
            // takes the name below. Here the flag reports a name clash, whereas RetrieveObject
            // answers the earlier object itself.
            UnregisterObject(found);
        }
    }
    if (storable != nullptr && storable->Retrieve(this, flags)) {
        RegisterObject(name, object);
        RegisterObjectHandle(name, object);
        return object;
    }
    if (object != nullptr) {
        object->Destroy();
    }
    // A model that cannot be made or read is replaced by a "Null" model of the same name, so
    // references to that name still resolve. It reads no fields, and the block stays entered for
    // the caller as after a normal success.
    if (kind != nullptr && NString(kind).CompareNoCase(ModelKind) == 0) {
        NPlug* null = CreateObjectByName(FactoryPath(ModelKind), NullClass, name.Buffer(), this, nullptr, 0);
        if (null != nullptr) {
            RegisterObject(name, null);
            RegisterObjectHandle(name, null);
            return null;
        }
    }
    EndObject();
    return nullptr;
}

void NZynObjectStore::EndObject() {
    // The block is left before its field, the reverse of the order in which they were entered.
    FieldReadBlockEnd();
    FieldReadEnd();
}

void* NZynObjectStore::FindReferencedObject(const char* fieldName, const char* suffix) {
    // A null field name means that the caller has already entered the field: the name is read from
    // where the store stands, and the field is not ended here.
    if (fieldName != nullptr && !FieldReadBegin(fieldName)) {
        return nullptr;
    }
    NString name = FieldReadS();
    if (suffix != nullptr) {
        // The suffix is added without stripping: a stored "A" with "_x" looks for "A_x", the form
        // under which RetrieveObject registers.
        name += suffix;
    }
    void* found = FindObject(name);
    if (fieldName != nullptr) {
        FieldReadEnd();
    }
    return found;
}

void NZynObjectStore::SetObjectFilter(NPlug* plugList, bool on) {
    filterList = NPlugReference(plugList);
    filterOn = on;
    // The accepted set is a snapshot of the list's sources at this call; sources connected later
    // are not accepted until the filter is set again.
    accepted.Clear();
    if (on && plugList != nullptr) {
        for (int i = 0; i < plugList->GetSourceCount(); ++i) {
            NObject* object = ToObject(plugList->GetSource(i));
            if (object != nullptr) {
                accepted.Add(object, object);
            }
        }
    }
}

bool NZynObjectStore::IsObjectAccepted(const void* object) {
    if (!filterOn) {
        return true;
    }
    // A filter that is on with a null or empty list accepts nothing, while one that is off accepts
    // even null.
    return object != nullptr && accepted.Find(object) != nullptr;
}

void NZynObjectStore::AddDeferredObject(NPlug* object) {
    // Objects are deferred only in the legacy layout; otherwise the call does nothing and the
    // array is never made here.
    if (!legacyLayout) {
        return;
    }
    if (deferred == nullptr) {
        deferred = new (std::nothrow) NBlockArray<NPlugReference>(16);
        if (deferred == nullptr) {
            return;
        }
    }
    // A reference is kept instead of a bare pointer, because the object may be destroyed before
    // RetrieveDeferredObjects reaches it.
    deferred->Add(NPlugReference(object));
}

void NZynObjectStore::RetrieveDeferredObjects() {
    if (deferred == nullptr) {
        return;
    }
    for (int i = 0; i < deferred->GetCount(); ++i) {
        // An object destroyed since it was deferred is passed over.
        if (NZynStorable* storable = StorableOf(deferred->GetAt(i).GetPlug())) {
            storable->Retrieve(this, RetrieveFlagsDeferred);
        }
    }
}

}  // namespace zyn
