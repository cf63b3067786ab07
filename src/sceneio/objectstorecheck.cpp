// CheckObjectStoreImage: the object store driven over every property block of a file.
#include "sceneio/objectstorecheck.h"

#include <new>

#include "foundation/memoryrefusal.h"
#include "objectmodel/datatype.h"
#include "objectmodel/object.h"
#include "objectmodel/property.h"
#include "sceneio/objectstore.h"

namespace zyn {

namespace {

// The reader refuses blocks nested deeper than this anyway; the walk stops there too.
constexpr int MaxDepth = 256;

void MakeOwnerProperties(NObject* owner) {
    struct Entry {
        const char* name;
        int valueType;
        NStandardDataType dataType;
        bool animatable;
        bool user;
    };
    // The flags vary along with the types: "Lcl Translation", "Color" and "Trigger" are
    // animatable, which the legacy block leaves out, while "Mode" and "Paint" are user properties.
    const Entry entries[] = {
        {"Count", ValueTypeInt, DataTypeInteger, false, false},
        {"Visible", ValueTypeBool, DataTypeBool, false, false},
        {"Roll", ValueTypeDouble, DataTypeRoll, false, false},
        {"Mode", ValueTypeEnum, DataTypeEnum, false, true},
        {"Start", ValueTypeTime, DataTypeTime, false, false},
        {"Label", ValueTypeString, DataTypeNumber, false, false},
        {"Lcl Translation", ValueTypeVector3D, DataTypeLclTranslation, true, false},
        {"Color", ValueTypeColorRGB, DataTypeColor, true, false},
        {"Paint", ValueTypeColorRGBA, DataTypeColorAndAlpha, false, true},
        {"Trigger", ValueTypeAction, DataTypeAction, true, false},
        {"Target", ValueTypeObject, DataTypeNumber, false, false},
        {"Link", ValueTypeReference, DataTypeNumber, false, false},
    };
    for (const Entry& entry : entries) {
        owner->CreateProperty(entry.name, entry.valueType, GetStandardDataType(entry.dataType),
                              entry.animatable, entry.user, nullptr);
    }
}

// Works on one block level in two passes: first the property blocks in both layouts, then each
// field by name and instance, going down into the blocks found. Property records are fields too,
// so the second pass enters them as well.
void ReadBlocksOf(NZynObjectStore& store, NObject* owner, NZynObjectStoreCheckStats& stats, int depth) {
    store.FieldReadResetPosition();
    for (bool legacy : {false, true}) {
        store.SetLegacyLayout(legacy);
        int count = store.FieldGetInstanceCount(legacy ? "Properties" : "Properties60");
        for (int i = 0; i < count; ++i) {
            store.ReadObjectProperties(owner);
            // Counts the records met, whatever the read answered, so a damaged block still counts.
            ++stats.blocks;
        }
    }
    store.SetLegacyLayout(false);
    // The test comes after the property pass: with the first call at depth 0, a level at depth 256
    // still has its property blocks read but is not descended into.
    if (depth >= MaxDepth) {
        return;
    }
    // The second pass starts again from the beginning of the level, since the reads above used the
    // same position; the answer is the number of names.
    int names = store.FieldReadResetPosition();
    for (int index = 0; index < names; ++index) {
        NString name(store.FieldGetName(index));
        int instances = store.FieldGetInstanceCount(name);
        for (int instance = 0; instance < instances; ++instance) {
            if (!store.FieldReadBegin(index, instance)) {
                continue;
            }
            // Names as the readers meet them: registered, found, and gone again.
            NString value = store.FieldReadS();
            // The same owner goes in under each value read, so entries pile up during the walk and
            // are removed together by UnregisterObject at its end.
            store.RegisterObject(value, owner);
            store.FindObject(value);
            if (store.FieldReadBlockBegin()) {
                ReadBlocksOf(store, owner, stats, depth + 1);
                // The block is left before its field is ended, the reverse of how they were
                // opened. The recursion relies on this to come back to the level where it began.
                store.FieldReadBlockEnd();
            }
            store.FieldReadEnd();
        }
    }
}

} // namespace

bool CheckObjectStoreImage(const void* data, size_t size, NZynObjectStoreCheckStats* stats) {
    NZynObjectStoreCheckStats local;
    // Declared outside the try block so that the handler can still reach the owner; it is null
    // whenever there is nothing to destroy.
    NObject* owner = nullptr;
    try {
        NZynObjectStore store;
        if (!store.OpenMemory(data, static_cast<int64_t>(size), false, true, nullptr)) {
            return false;
        }
        owner = new NObject();
        owner->Construct(nullptr);
        owner->SetName("Owner");
        MakeOwnerProperties(owner);
        ReadBlocksOf(store, owner, local, 0);
        // The table holds plain pointers, so the owner's entries go before the owner does.
        store.UnregisterObject(owner);
        local.properties = owner->GetPropertyCount();
        owner->Destroy();
        // Cleared so that a memory refusal during Close does not make the handler destroy the
        // owner a second time.
        owner = nullptr;
        store.Close();
    } catch (const std::bad_alloc&) {
        // The store (and the names it registered) is gone with the scope; the owner goes after it.
        if (owner != nullptr) {
            owner->Destroy();
        }
        NoteMemoryRefusal();
        return false;
    }
    // Results are gathered in a local and copied only on success, which leaves the caller's
    // figures alone on failure; a null pointer is accepted.
    if (stats != nullptr) {
        *stats = local;
    }
    return true;
}

}  // namespace zyn
