// NAttachmentTable: lazy allocation of the slots and the destruction of the owned attachments.
#include "objectmodel/attachmenttable.h"

#include "objectmodel/plug.h"

#include <new>

namespace zyn {

// Keeps objects and owned flags in two parallel arrays, absent until the first Set with a valid
// slot; destruction walks the slots upward and destroys only owned objects.
NAttachmentTable::~NAttachmentTable() {
    if (objects != nullptr) {
        for (int slot = 0; slot < SlotCount; ++slot) {
            NPlug* object = objects[slot];
            if (ownedFlags[slot] && object != nullptr) {
                // Cleared first, so a Get made while the object is being destroyed finds null.
                objects[slot] = nullptr;
                object->Destroy();
            }
        }
    }
    delete[] objects;
    delete[] ownedFlags;
}

bool NAttachmentTable::Set(NPlug* object, int slot, bool owned) {
    if (slot < 0 || slot >= SlotCount) {
        return false;
    }
    if (objects == nullptr) {
        NPlug** newObjects = new (std::nothrow) NPlug*[SlotCount]();
        bool* newFlags = new (std::nothrow) bool[SlotCount]();
        // Both arrays or neither: the destructor and Set test only objects before using
        // ownedFlags.
        if (newObjects == nullptr || newFlags == nullptr) {
            delete[] newObjects;
            delete[] newFlags;
            return false;
        }
        objects = newObjects;
        ownedFlags = newFlags;
    }
    // Replaces pointer and flag only; a previous object is not destroyed here, even an owned one.
    objects[slot] = object;
    ownedFlags[slot] = owned;
    return true;
}

NPlug* NAttachmentTable::Get(int slot) const {
    if (objects == nullptr || slot < 0 || slot >= SlotCount) {
        return nullptr;
    }
    return objects[slot];
}

}  // namespace zyn
