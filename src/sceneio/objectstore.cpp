// NZynObjectStore: construction, interfaces, options and the tables of object names and handles.
#include "sceneio/objectstore.h"

#include "foundation/memoryrefusal.h"

#include <cstring>
#include <new>

#include "objectmodel/object.h"
#include "sceneio/objecttable.h"

namespace zyn {

namespace {

// The length of a name without its tag: a name holding "::" whose last character is '&' and whose
// character four places before it is '&' loses those five characters; any other keeps its length.
size_t UntaggedLength(const char* name, size_t length) {
    // The length test keeps name[length - 5] inside the text. For "Model::Cube&abc&" the length is
    // 16, the characters at 15 and 11 are both '&', and the answer is 11, the length of
    // "Model::Cube". strstr reads on to the terminator, so the name must be null-terminated.
    if (length > 4 && name[length - 1] == '&' && name[length - 5] == '&' &&
        std::strstr(name, "::") != nullptr) {
        return length - 5;
    }
    return length;
}

} // namespace

NZynObjectStore* NZynObjectStore::Create() {
    return NewOrNoteRefusal<NZynObjectStore>();
}

NZynObjectStore::NZynObjectStore()
    : objectInterface(*this), table(&ownTable) {
    handles.SetByteOrder(1);
}

NZynObjectStore::~NZynObjectStore() {
    // The map holds untyped pointers, so each handle is cast back to its own type before deletion.
    // The table pointer is not deleted here: it is either the store's own member or a replacement
    // that stays with whoever supplied it.
    for (int i = 0; i < handles.GetCount(); ++i) {
        delete static_cast<NPlugReference*>(handles.GetAt(i));
    }
    handles.Clear();
    delete deferred;
}

void* NZynObjectStore::GetInterface(std::uint32_t id) {
    // The answer is an untyped pointer, so the caller must cast it to the type that belongs to the
    // id: the store for 0 and 1002, the nested object interface for 51, which lies at another
    // address.
    switch (id) {
    case StoreInterfaceIdZero:
    case StoreInterfaceId:
        return this;
    case ObjectRootInterfaceId:
        return &objectInterface;
    default:
        return nullptr;
    }
}

// Only for a store made with new, as Create does; a store on the stack must not reach this,
// directly or through its object interface.
void NZynObjectStore::Destroy() {
    delete this;
}

unsigned char NZynObjectStore::GetOption(int index) const {
    return index >= 0 && index < OptionCount ? options[index] : 0;
}

void NZynObjectStore::SetOption(int index, unsigned char value) {
    if (index >= 0 && index < OptionCount) {
        options[index] = value;
    }
}

void NZynObjectStore::SetSpareFlag(int index, bool on) {
    if (index == 0 || index == 1) {
        spareFlags[index] = on;
    }
}

bool NZynObjectStore::GetSpareFlag(int index) const {
    return (index == 0 || index == 1) && spareFlags[index];
}

void NZynObjectStore::RegisterObject(const char* name, void* object) {
    const char* text = name != nullptr ? name : "";
    size_t length = std::strlen(text);
    NoteAdded(table->Add(std::string_view(text, UntaggedLength(text, length)), object));
}

void NZynObjectStore::RegisterObject(const char* name, NObject* object) {
    const char* text = name != nullptr ? name : "";
    size_t length = std::strlen(text);
    size_t untagged = UntaggedLength(text, length);
    // The untagged name goes in before the test below, so that Contains sees it: with
    // "Model::Cube&abc&" and an object whose spaced name is "Model::Cube", one entry is made, not
    // two.
    if (untagged != length) {
        NoteAdded(table->Add(std::string_view(text, untagged), object));
    }
    if (object != nullptr && std::strstr(text, "::") != nullptr) {
        NString spaced = object->GetNameWithNameSpace(false);
        std::string_view spacedText(spaced.Buffer(), static_cast<size_t>(spaced.GetLen()));
        // The length compared is that of the full text, tag included. The view points into the
        // local string, which must therefore stay alive until Add is done.
        if (!spacedText.empty() && spacedText.size() < length && !table->Contains(spacedText)) {
            NoteAdded(table->Add(spacedText, object));
        }
    }
    // A name without a tag goes in last, after the shorter spaced name.
    if (untagged == length) {
        NoteAdded(table->Add(std::string_view(text, length), object));
    }
}

void NZynObjectStore::RegisterObject(const char* name, NPlug* object) {
    if (NObject* asObject = ToObject(object)) {
        RegisterObject(name, asObject);
    } else {
        // The cast picks the plain pointer overload; without it the call would choose this same
        // overload again and recurse without end.
        RegisterObject(name, static_cast<void*>(object));
    }
}

void* NZynObjectStore::FindObject(const char* name) {
    const char* text = name != nullptr ? name : "";
    size_t length = std::strlen(text);
    return table->Find(std::string_view(text, UntaggedLength(text, length)));
}

void NZynObjectStore::UnregisterName(const char* name) {
    // The name is taken as it stands, without stripping a tag, so an entry registered from
    // "Model::Cube&abc&" goes only under "Model::Cube".
    table->RemoveName(name != nullptr ? name : "");
}

void NZynObjectStore::UnregisterObject(const void* object) {
    table->RemoveObject(object);
}

void NZynObjectStore::RegisterObjectHandle(const char* name, NPlug* object) {
    const char* text = name != nullptr ? name : "";
    int position = -1;
    handles.Find(text, &position);
    // The first handle under a name stays, so pointers that FindObjectHandle gave out earlier
    // remain good.
    if (position >= 0) {
        return;
    }
    NPlugReference* handle = new (std::nothrow) NPlugReference(ToObject(object));
    // A negative answer means that the map did not take the handle, which then has no other owner
    // and is deleted here.
    if (handle != nullptr && handles.Add(text, handle) < 0) {
        delete handle;
    }
}

const NPlugReference* NZynObjectStore::FindObjectHandle(const char* name) {
    return static_cast<const NPlugReference*>(handles.Find(name != nullptr ? name : ""));
}

NZynObjectTable* NZynObjectStore::ReplaceObjectTable(NZynObjectTable* replacement) {
    // Ownership does not move either way. A replacement must outlive its use here, and passing the
    // answer back in later restores the earlier table.
    NZynObjectTable* before = table;
    table = replacement != nullptr ? replacement : &ownTable;
    return before;
}

}  // namespace zyn
