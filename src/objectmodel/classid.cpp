// The class registry: name map, record table with the "None" record, index counters, the filter plugs, the
// counted start and end, and the start-up list of registrars.
#include "objectmodel/classid.h"

#include "foundation/blockarray.h"
#include "foundation/memoryrefusal.h"
#include "foundation/sortedmap.h"
#include "objectmodel/classidfilter.h"

#include <cstdint>
#include <new>

namespace zyn {

namespace {
constexpr int FirstFreeIndex = 3;

int noneIndex = NoClassIndex;
NClassIdRecord noneRecord{&noneIndex, nullptr, "None", nullptr};

// Heap parts are plain pointers so that the registry needs no static constructor or destructor.
NStringMap* nameMap = nullptr;
// Entry k holds the record of class index k - 1.
NBlockArray<NClassIdRecord*>* recordTable = nullptr;
int nextIndex = FirstFreeIndex;
int nextUniqueId = FirstFreeIndex;
int initCount = 0;
bool filling = false;
NBlockArray<NClassRegistrar>* registrars = nullptr;

bool EnsureNameMap() {
    if (nameMap == nullptr) {
        nameMap = NewOrNoteRefusal<NStringMap>(20);
    }
    return nameMap != nullptr;
}

void AddName(const char* name, int index) {
    if (EnsureNameMap()) {
        nameMap->Add(name, reinterpret_cast<void*>(static_cast<std::intptr_t>(index)));
    }
}

bool EnsureRecordTable() {
    if (recordTable != nullptr) {
        return true;
    }
    recordTable = NewOrNoteRefusal<NBlockArray<NClassIdRecord*>>(16);
    if (recordTable == nullptr) {
        return false;
    }
    recordTable->Add(&noneRecord);
    // The table already holds entry 0 but no filter yet: the any-class filter's own type filter is null.
    noneRecord.typeFilter = NewOrNoteRefusal<NClassIdFilter>(NoClassIndex);
    return true;
}

void Teardown() {
    delete nameMap;
    nameMap = nullptr;
    if (recordTable != nullptr) {
        for (int entry = recordTable->GetCount() - 1; entry >= 0; --entry) {
            NClassIdRecord* record = recordTable->GetAt(entry);
            if (record != nullptr && record->typeFilter != nullptr) {
                delete record->typeFilter;
                record->typeFilter = nullptr;
            }
        }
        delete recordTable;
        recordTable = nullptr;
    }
    nextIndex = FirstFreeIndex;
    nextUniqueId = FirstFreeIndex;
}
} // namespace

int RegisterClassId(NClassIdRecord* record, int presetIndex) {
    int index = presetIndex;
    if (presetIndex == NoClassIndex) {
        index = nextIndex++;
    }
    AddName(record->className, index);
    if (EnsureRecordTable()) {
        while (recordTable->GetCount() <= index + 1) {
            if (recordTable->Add(nullptr) < 0) {
                break;
            }
        }
        if (recordTable->GetCount() > index + 1) {
            recordTable->SetAt(index + 1, record);
        }
    }
    *record->indexHolder = index;
    record->typeFilter = NewOrNoteRefusal<NClassIdFilter>(index);
    return index;
}

int FindClassIndexByName(const char* name) {
    EnsureClassRegistry();
    if (!EnsureNameMap()) {
        return 0;
    }
    return static_cast<int>(reinterpret_cast<std::intptr_t>(nameMap->Find(name)));
}

NClassIdRecord* GetClassIdRecord(int index) {
    EnsureClassRegistry();
    if (recordTable == nullptr || index + 1 < 0 || index + 1 >= recordTable->GetCount()) {
        return nullptr;
    }
    return recordTable->GetAt(index + 1);
}

NClassIdFilter* GetClassIdFilter(int index) {
    NClassIdRecord* record = GetClassIdRecord(index);
    return record != nullptr ? record->typeFilter : nullptr;
}

int RegisterClassName(const char* name) {
    // The start-up list takes its indices first, so a name registered early cannot move them.
    EnsureClassRegistry();
    int index = nextIndex++;
    AddName(name, index);
    return index;
}

int GetUniqueId(int id) {
    if (id != -1) {
        return id;
    }
    return nextUniqueId++;
}

void InitClassRegistry() {
    if (initCount++ == 0) {
        EnsureClassRegistry();
    }
}

void ShutdownClassRegistry() {
    if (initCount <= 0) {
        return;
    }
    if (--initCount == 0) {
        Teardown();
    }
}

void AddClassRegistrar(NClassRegistrar registrar) {
    if (registrar == nullptr) {
        return;
    }
    if (registrars == nullptr) {
        registrars = NewOrNoteRefusal<NBlockArray<NClassRegistrar>>(8);
        if (registrars == nullptr) {
            return;
        }
    }
    if (registrars->Find(registrar) >= 0 || registrars->Add(registrar) < 0) {
        return;
    }
    // A registry that is being filled runs the new registrar in its own pass over the list.
    if (recordTable != nullptr && !filling) {
        filling = true;
        registrar();
        filling = false;
    }
}

void EnsureClassRegistry() {
    if (recordTable != nullptr || filling) {
        return;
    }
    filling = true;
    RegisterObjectModelClasses();
    for (int i = 0; registrars != nullptr && i < registrars->GetCount(); ++i) {
        registrars->GetAt(i)();
    }
    filling = false;
}

}  // namespace zyn
