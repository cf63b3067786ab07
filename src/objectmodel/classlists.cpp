// The listed classes (index to itself) and the pending class names, both made on first use.
#include "objectmodel/classlists.h"

#include <cstdint>
#include <new>

#include "foundation/memoryrefusal.h"
#include "foundation/sortedmap.h"
#include "objectmodel/classid.h"

namespace zyn {

namespace {

constexpr int ClassListBlock = 20;

// Plain pointers: constant-initialised, freed by ClearClassLists.
NPointerMap* listedClasses = nullptr;
NStringMap* pendingClasses = nullptr;

void* indexKey(int classIndex) {
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(classIndex));
}

// Moves every pending name, as its class index, to the listed classes and deletes the pending list. A name
// whose index cannot be listed stays pending.
void resolvePendingClasses() {
    if (pendingClasses == nullptr) {
        return;
    }
    NStringMap* unresolved = nullptr;
    for (int i = 0; i < pendingClasses->GetCount(); ++i) {
        const char* name = nullptr;
        pendingClasses->GetAt(i, &name);
        if (!AddListedClass(FindClassIndexByName(name))) {
            unresolved = unresolved != nullptr ? unresolved : NewOrNoteRefusal<NStringMap>(ClassListBlock);
            if (unresolved != nullptr) {
                unresolved->Add(name, nullptr);
            }
        }
    }
    delete pendingClasses;
    pendingClasses = unresolved;
}

} // namespace

bool AddListedClass(int classIndex) {
    if (listedClasses == nullptr) {
        listedClasses = NewOrNoteRefusal<NPointerMap>(ClassListBlock);
        if (listedClasses == nullptr) {
            return false;
        }
    }
    return listedClasses->Add(indexKey(classIndex), indexKey(classIndex)) == 0;
}

bool AddPendingClass(const char* className) {
    if (className == nullptr) {
        return false;
    }
    if (pendingClasses == nullptr) {
        pendingClasses = NewOrNoteRefusal<NStringMap>(ClassListBlock);
        if (pendingClasses == nullptr) {
            return false;
        }
    }
    return pendingClasses->Add(className, nullptr) >= 0;
}

bool IsClassListed(int classIndex) {
    resolvePendingClasses();
    void* found = listedClasses != nullptr ? listedClasses->Find(indexKey(classIndex)) : nullptr;
    return found == indexKey(classIndex);
}

int GetListedClassCount() {
    resolvePendingClasses();
    return listedClasses != nullptr ? listedClasses->GetCount() : 0;
}

int GetListedClass(int position) {
    void* value = listedClasses != nullptr ? listedClasses->GetAt(position) : nullptr;
    return static_cast<int>(reinterpret_cast<std::intptr_t>(value));
}

int ClearClassLists() {
    delete listedClasses;
    listedClasses = nullptr;
    delete pendingClasses;
    pendingClasses = nullptr;
    return 0;
}

}  // namespace zyn
