// NObject's side of its properties: creation by value type with unique names, reference properties,
// copies of definitions and values, the user-property view, merging and the relinking of connections, and
// the property data blocks.
#include "foundation/memoryrefusal.h"
#include "objectmodel/datatype.h"
#include "objectmodel/entity.h"
#include "objectmodel/object.h"
#include "objectmodel/objectlist.h"
#include "objectmodel/property.h"
#include "objectmodel/typedproperty.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zyn {

namespace {
// Fallback context that GetDataBlockFor uses when its caller passes none. It is a plain global
// without a lock, replaced as a whole by SetDefaultDataContext.
NPropertyDataContext defaultDataContext;
bool defaultDataContextSet = false;

// Bytes of every data block beyond the data size.
constexpr int DataBlockTail = 8;

// dataSize must not be negative: the cast to size_t would turn it into a huge count.
std::size_t DataBlockBytes(int dataSize) {
    return sizeof(NPropertyDataBlock) + static_cast<std::size_t>(dataSize) + DataBlockTail;
}

// A block of the data size: stamp -1, the data area zero-filled; null when memory is short.
NPropertyDataBlock* AllocateDataBlock(int dataSize) {
    auto* block = static_cast<NPropertyDataBlock*>(std::calloc(1, DataBlockBytes(dataSize)));
    if (block != nullptr) {
        block->stamp = -1;
        // The data area starts right after the header in the same allocation, so one std::free of
        // the block releases both.
        block->data = reinterpret_cast<unsigned char*>(block + 1);
    }
    return block;
}

// The top of the owner chain that starts at the plug itself.
NPlug* TopOfOwnerChain(NPlug* plug) {
    // A plug without an owner is its own top, and null gives null.
    while (plug != nullptr && plug->GetOwner() != nullptr) {
        plug = plug->GetOwner();
    }
    return plug;
}

// Membership goes by full name, not by identity: another object with the same full name in either
// list of the table counts as a hit.
bool IsInMergeTable(NObject* object, NMergeContext* table) {
    if (object == nullptr || table == nullptr) {
        return false;
    }
    const char* name = object->GetFullName();
    return (table->first != nullptr && table->first->FindByName(name).IsValid()) ||
           (table->second != nullptr && table->second->FindByName(name).IsValid());
}
} // namespace

const NPropertyDataContext& GetDefaultDataContext() {
    return defaultDataContext;
}

void SetDefaultDataContext(const NPropertyDataContext& context) {
    defaultDataContext = context;
    defaultDataContextSet = true;
}

// True once SetDefaultDataContext has run. Nothing here turns it off again, and GetDataBlockFor
// uses the default context without asking for it.
bool IsDefaultDataContextSet() {
    return defaultDataContextSet;
}

// ---- Creation ----

NProperty* NObject::CreateProperty(const char* name, int valueType, NDataType* dataType, bool animatable,
                                   bool user, NPlug* target) {
    const char* given = name != nullptr ? name : "";
    NString candidate(given);
    // Each try starts again from the given name, so suffixes do not pile up: with "Size" taken the
    // next candidates are "Size 0" and then "Size 1". A free name is used unchanged.
    for (int counter = 0; FindProperty(candidate) != nullptr; ++counter) {
        candidate = given;
        candidate += ' ';
        candidate += counter;
    }
    if (!candidate.IsValid()) {
        return nullptr;
    }
    return CreateNamedProperty(candidate, valueType, dataType, animatable, user, target);
}

// Makes the property under exactly this name or not at all. It does not look for duplicates
// itself; CreateProperty has found a free name before calling it.
NProperty* NObject::CreateNamedProperty(const char* name, int valueType, NDataType* dataType, bool animatable,
                                        bool user, NPlug* target) {
    // Only a reference property connects to the target at creation.
    NProperty* property = NewTypedProperty(this, name, valueType, dataType, user,
                                           valueType == ValueTypeReference ? target : nullptr, 0);
    if (property == nullptr) {
        return nullptr;
    }
    if (std::strcmp(property->GetName(), name) != 0) {
        // Memory kept the name from the property: no property rather than one under another name.
        NoteMemoryRefusal();
        // A result other than 0 means the property was not destroyed through the object's list, so
        // it is destroyed directly.
        if (DestroyPropertyByPointer(property) != 0) {
            property->Destroy();
        }
        return nullptr;
    }
    property->SetLabel(name);
    // A starting range; CreateReferenceProperty and CreatePropertyLike replace it with the range
    // of their source property.
    property->SetMinMax(0.0, 100.0);
    if (animatable) {
        property->SetDescriptionFlag(PropertyAnimatable, true);
    }
    return property;
}

// Builds a user property of the reference type whose source is the given property. It takes over
// the source's range and its animatable state; null or an object-valued property is refused.
NProperty* NObject::CreateReferenceProperty(NProperty* property, const char* name) {
    if (property == nullptr || property->GetValueType() == ValueTypeObject) {
        return nullptr;
    }
    const bool explicitName = name != nullptr && *name != '\0';
    NString text;
    if (explicitName) {
        text = name;
    } else {
        // The default name joins holder and property: "Size" on "Cube" gives "Cube.Size". Without
        // a holder the text begins with the dot. CreateProperty may still add a number to it.
        NObject* holder = property->GetOwnerObject();
        text = holder != nullptr ? holder->GetName() : "";
        text += '.';
        text += property->GetName();
    }
    NProperty* reference =
        CreateProperty(text, ValueTypeReference, nullptr, property->IsAnimatable(), true, property);
    if (reference == nullptr) {
        return nullptr;
    }
    // Creation can succeed without the connection. A reference with no source would be useless to
    // the caller, so it is destroyed and null is answered.
    if (!reference->IsConnectedSrc(property)) {
        DestroyPropertyByPointer(reference);
        return nullptr;
    }
    // Records that the caller chose the name, as opposed to one built from holder and property.
    if (explicitName) {
        reference->SetDescriptionFlag(PropertyNamedReference, true);
    }
    reference->SetMinMax(property->GetMin(), property->GetMax());
    return reference;
}

// Makes a property of the same kind and range on this object; the value itself is not copied. If
// the name is taken here, CreateProperty adds a number to it.
NProperty* NObject::CreatePropertyLike(NProperty* property) {
    if (property == nullptr) {
        return nullptr;
    }
    // An animatable property is described by its data type, from which the value type is derived.
    // Other properties pass on their value type and no data type.
    const bool animatable = property->IsAnimatable();
    NDataType* dataType = animatable ? property->GetDataType() : nullptr;
    const int valueType = animatable ? DataTypeToValueType(dataType) : property->GetValueType();
    // The copy of a reference points at the property that the original references, not at the
    // original.
    NPlug* target = property->IsReference() ? property->GetReferencedProperty() : nullptr;
    NProperty* like = CreateProperty(property->GetName(), valueType, dataType, animatable,
                                     property->IsUserProperty(), target);
    if (like != nullptr) {
        like->SetMinMax(property->GetMin(), property->GetMax());
    }
    return like;
}

// Copies values from the other object into this one, and just when bit 0 of flags is set. This
// object must be of the other's class or derived from it.
void NObject::CopyProperties(NObject* other, int flags) {
    if ((flags & 1) == 0 || other == nullptr || other == this || !Is(other->GetClassId())) {
        return;
    }
    // Properties are paired by position, up to the end of the shorter list. With 5 and 8
    // properties, positions 0 to 4 are compared, and a pair whose names differ is skipped rather
    // than searched for.
    const int count = std::min(GetPropertyCount(), other->GetPropertyCount());
    for (int i = 0; i < count; ++i) {
        NProperty* mine = GetProperty(i);
        NProperty* theirs = other->GetProperty(i);
        // A value is only moved between properties of one value type: the storage differs between types.
        if (mine == nullptr || theirs == nullptr || mine->IsAnimatable() || theirs->IsAnimatable() ||
            std::strcmp(mine->GetName(), theirs->GetName()) != 0 ||
            mine->GetValueType() != theirs->GetValueType()) {
            continue;
        }
        // A string value is exchanged through a live NString; the zeroed raw buffer of the other
        // branch is not a constructed string object.
        if (mine->GetValueType() == ValueTypeString) {
            NString text;
            theirs->GetValue(&text, nullptr, NTime(0));
            mine->SetValue(&text, nullptr, NTime(0));
        } else {
            // Raw storage for one value, aligned for the standard scalar types. Each value type
            // that reaches this branch has to fit in 64 bytes.
            alignas(std::max_align_t) unsigned char value[64] = {};
            theirs->GetValue(value, nullptr, NTime(0));
            mine->SetValue(value, nullptr, NTime(0));
        }
    }
}

// ---- User properties ----

int NObject::GetUserPropertyCount() {
    int count = 0;
    for (NProperty* property : properties) {
        count += property->IsUserProperty() ? 1 : 0;
    }
    return count;
}

NProperty* NObject::GetUserProperty(int index) {
    for (NProperty* property : properties) {
        // The index is counted down on user properties alone, since && skips the decrement for
        // others. With user properties at list positions 1 and 3, index 1 finds position 3. An
        // index past the last one gives null.
        if (property->IsUserProperty() && index-- == 0) {
            return property;
        }
    }
    return nullptr;
}

// An index without a user property yields null from GetUserProperty, which the pointer version
// answers with 1.
int NObject::DestroyUserProperty(int index) {
    return DestroyUserPropertyByPointer(GetUserProperty(index));
}

// Guards the built-in properties: one that is not a user property is left alone and 1 is returned.
int NObject::DestroyUserPropertyByPointer(NProperty* property) {
    if (property == nullptr || !property->IsUserProperty()) {
        return 1;
    }
    return DestroyPropertyByPointer(property);
}

void NObject::CopyUserProperties(NObject* from) {
    if (from == nullptr || from == this) {
        return;
    }
    // The copies are added in the order of the source. A copy that fails is skipped without a
    // report, and the rest are still made.
    for (int i = 0; i < from->GetUserPropertyCount(); ++i) {
        CreatePropertyLike(from->GetUserProperty(i));
    }
}

// The two searches below walk the property list once from the last, counting the user properties down,
// instead of looking each user property up by its index.
int NObject::FindUserPropertyReferencing(NProperty* property) {
    // The count is lowered before each test, so it equals the index GetUserProperty takes. With
    // user properties at positions 1, 3 and 4, a hit at position 3 comes after two steps from 3
    // and returns 1.
    int userIndex = GetUserPropertyCount();
    for (int i = properties.GetCount() - 1; i >= 0; --i) {
        NProperty* user = properties[i];
        if (!user->IsUserProperty()) {
            continue;
        }
        --userIndex;
        if (user->IsReference() && user->GetReferencedProperty() == property) {
            return userIndex;
        }
    }
    return -1;
}

// Matches on the connection, not on the reference type, so a user property of another type with
// this plug as source is found too. The last match in the list wins.
NProperty* NObject::FindUserPropertyWithSource(NPlug* plug) {
    if (plug == nullptr || !plug->Is(NProperty::ClassIndex())) {
        return nullptr;
    }
    for (int i = properties.GetCount() - 1; i >= 0; --i) {
        NProperty* user = properties[i];
        if (user->IsUserProperty() && user->IsConnectedSrc(plug)) {
            return user;
        }
    }
    return nullptr;
}

void NObject::DisconnectDestinationObjects() {
    // Disconnecting may shorten the list by more than one entry, so the next index is clamped to
    // the current end. With i at 5 and 3 entries left, the loop goes on at 2, not 4.
    for (int i = GetDestinationCount() - 1; i >= 0; i = std::min(i - 1, GetDestinationCount() - 1)) {
        if (ToObject(GetDestination(i)) != nullptr) {
            DisconnectDstAt(i);
        }
    }
}

void NObject::DestroySourceObjects() {
    // Destroying one source can remove other connections of this object as well, hence the same
    // clamped backward walk as in DisconnectDestinationObjects.
    for (int i = GetSourceCount() - 1; i >= 0; i = std::min(i - 1, GetSourceCount() - 1)) {
        if (NObject* source = ToObject(GetSource(i))) {
            source->Destroy();
        }
    }
}

// ---- Merging ----

void NObject::ReceiveMergedObjects(NObjectList*, int) {}

// Values and connections go from this object to the other one, while the name and name space come
// back from the other to this one. The result is true when values were copied or the name was
// taken; relinking alone gives false.
bool NObject::MergeInto(NObject* other, int flags, NObject* receiver, NMergeContext* table) {
    if (other == nullptr) {
        return false;
    }
    bool handled = false;
    if ((flags & MergeCopyValues) != 0) {
        other->CopyProperties(this, 1);
        handled = true;
    }
    if ((flags & MergeRelinkDestinations) != 0) {
        // Kind 2 moves the destinations and kind 1, below, the sources; RelinkPair tells them
        // apart by this number.
        RelinkConnections(2, 0, other, table);
    }
    if ((flags & MergeRelinkSources) != 0) {
        RelinkConnections(1, 0, other, table);
    }
    if ((flags & MergeTakeName) != 0) {
        // The list exists just for the notification: the other object hears of the merge first,
        // then the receiver gets the list, then it is destroyed. If memory is short both calls are
        // left out, but the name is still taken.
        auto* merged = NewOrNoteRefusal<NObjectList>();
        if (merged != nullptr) {
            merged->Construct(nullptr);
            merged->Add(NPlugReference(other));
            other->OnMergeInto(receiver);
            if (receiver != nullptr) {
                receiver->ReceiveMergedObjects(merged, 0);
            }
            merged->Destroy();
        }
        // Both texts are copied before either setter runs, so the setters do not work on strings
        // still held by the other object.
        const NString space(other->GetNameSpace());
        const NString otherName(other->GetName());
        SetNameSpace(space);
        SetName(otherName);
        handled = true;
    }
    return handled;
}

// Moves the connections of one plug to its counterpart, from the last to the first. A link is
// dropped instead of moved when the object at the top of its owner chain is in the merge table, or
// when the counterpart already has that link, which would otherwise be doubled.
void NObject::RelinkPair(NPlug* from, NPlug* to, int kind, NMergeContext* table) {
    if (kind == 2) {
        for (int i = from->GetDestinationCount() - 1; i >= 0;
             i = std::min(i - 1, from->GetDestinationCount() - 1)) {
            NPlug* destination = from->GetDestination(i);
            // Destinations that are entities keep their connection to the old plug.
            if (destination == nullptr || destination->Is(NEntity::ClassIndex())) {
                continue;
            }
            NObject* top = ToObject(TopOfOwnerChain(destination));
            if (IsInMergeTable(top, table) || to->IsConnectedDst(destination)) {
                from->DisconnectDst(destination);
            } else {
                // ReplaceSrc takes the link away from the old plug, so the list being walked
                // shrinks here too; the clamp in the loop header allows for that.
                destination->ReplaceSrc(from, to, to->GetDestinationCount());
            }
        }
    } else {
        // The search starts at this object's owner, not at the object itself. Without an owning
        // object there is no holder to ask, and no source is held back.
        NObject* holder = ToObject(TopOfOwnerChain(GetOwner()));
        for (int i = from->GetSourceCount() - 1; i >= 0; i = std::min(i - 1, from->GetSourceCount() - 1)) {
            NPlug* source = from->GetSource(i);
            // A source that the holder refuses stays connected to the old plug.
            if (source == nullptr || (holder != nullptr && !holder->CanRelinkTo(source))) {
                continue;
            }
            NObject* top = ToObject(TopOfOwnerChain(source));
            if (IsInMergeTable(top, table) || to->IsConnectedSrc(source)) {
                from->DisconnectSrc(source);
            } else {
                source->ReplaceDst(from, to, to->GetSourceCount());
            }
        }
    }
}

// Relinks the objects themselves first, then each pair of properties with equal names. An unknown
// kind, a null object or the object itself changes nothing and still answers true.
bool NObject::RelinkConnections(int kind, int, NObject* other, NMergeContext* table) {
    if ((kind != 1 && kind != 2) || other == nullptr || other == this) {
        return true;
    }
    RelinkPair(this, other, kind, table);
    for (int i = 0; i < GetPropertyCount(); ++i) {
        NProperty* property = GetProperty(i);
        // Registered children are left out, and their connections stay as they are.
        if (property->IsRegisteredChild()) {
            continue;
        }
        // A property without a namesake on the other object keeps its connections.
        if (NProperty* counterpart = other->FindProperty(property->GetName())) {
            RelinkPair(property, counterpart, kind, table);
        }
    }
    return true;
}

// One refusal is enough for false. An owned destination, such as a property, is judged by its
// owner; one without an owner is asked itself if it is an object. Destinations with no object to
// ask do not block.
bool NObject::CanRelinkDestinations() {
    for (int i = 0; i < GetDestinationCount(); ++i) {
        NPlug* destination = GetDestination(i);
        if (destination == nullptr) {
            continue;
        }
        if (destination->GetOwner() != nullptr) {
            NObject* owner = ToObject(destination->GetOwner());
            if (owner != nullptr && !owner->CanRelinkTo(this)) {
                return false;
            }
        } else if (NObject* object = ToObject(destination); object != nullptr && !object->CanRelinkTo(this)) {
            return false;
        }
    }
    return true;
}

// ---- Property data blocks ----

bool NObject::OnDataBlockInit(NPropertyDataBlock* block, const NPropertyDataBlock* source) {
    // Without a source the block stays as allocated, zero-filled. The test for the same block
    // keeps memcpy from being given overlapping areas, which happens when a context's current and
    // base index are equal.
    if (block != nullptr && source != nullptr && block != source) {
        std::memcpy(block->data, source->data, static_cast<std::size_t>(GetDataSize()));
    }
    return true;
}

bool NObject::OnDataBlockRelease(NPropertyDataBlock*) {
    return true;
}

// Reserves size bytes in each data block and returns their offset, or -1 on failure. Success
// replaces the blocks, so pointers into them from before the call must be fetched again.
int NObject::ReserveData(int size, int* end) {
    if (size < 0) {
        return -1;
    }
    if (EnsureExtra() == nullptr) {
        return -1;
    }
    const int dataSize = extra->dataSize;
    NBlockArray<NPropertyDataBlock*>& dataBlocks = extra->dataBlocks;
    // The offset is rounded up to 8, 4 or 2, the largest of these that divides size; an odd size
    // is not aligned. Size 12 is aligned to 4, size 16 to 8.
    int offset = dataSize;
    if (size % 8 == 0) {
        offset = (offset + 7) / 8 * 8;
    } else if (size % 4 == 0) {
        offset = (offset + 3) / 4 * 4;
    } else if (size % 2 == 0) {
        offset = (offset + 1) / 2 * 2;
    }
    // Computed in 64 bits so the sum cannot overflow before the limit check. From a data size of
    // 20, reserving 4 bytes gives offset 20 and (20 + 4 + 3) / 4 * 4 + 12 = 36, with end at 24.
    const long long newSize = (static_cast<long long>(offset) + size + 3) / 4 * 4 + 12;
    if (newSize > 0x3FFFFFFF) {
        return -1;
    }
    const int grown = static_cast<int>(newSize);

    // Every replacement is made before any block changes, so a shortage leaves the blocks as they were.
    NBlockArray<NPropertyDataBlock*> replacements(16);
    for (int i = 0; i < dataBlocks.GetCount(); ++i) {
        NPropertyDataBlock* block = AllocateDataBlock(grown);
        if (block == nullptr || replacements.Add(block) < 0) {
            // The block of the failed step is not in the replacements yet, so it is freed on its
            // own; std::free accepts null when the allocation itself failed.
            std::free(block);
            for (NPropertyDataBlock* made : replacements) {
                std::free(made);
            }
            return -1;
        }
        // Just the old data size is copied, since the old block holds no more; the new bytes stay
        // zero from the allocation.
        std::memcpy(block->data, dataBlocks[i]->data, static_cast<std::size_t>(dataSize));
    }
    for (int i = 0; i < dataBlocks.GetCount(); ++i) {
        std::free(dataBlocks[i]);
        dataBlocks[i] = replacements[i];
    }
    extra->dataSize = grown;
    if (end != nullptr) {
        *end = grown - 12;
    }
    return offset;
}

NPropertyDataBlock* NObject::NewDataBlock() {
    if (EnsureExtra() == nullptr) {
        return nullptr;
    }
    NPropertyDataBlock* block = AllocateDataBlock(extra->dataSize);
    if (block == nullptr) {
        return nullptr;
    }
    OnDataBlockInit(block, nullptr);
    // The array owns the block from here on; until then a failure has to free it here.
    if (extra->dataBlocks.Add(block) < 0) {
        std::free(block);
        return nullptr;
    }
    return block;
}

NPropertyDataBlock* NObject::GetDataBlock(int index) {
    if (index < 0) {
        return nullptr;
    }
    // Blocks are made without gaps: asking for index 3 when one exists creates blocks 1, 2 and 3.
    // If memory runs out on the way, those already made stay.
    while (GetDataBlockCount() <= index) {
        if (NewDataBlock() == nullptr) {
            return nullptr;
        }
    }
    return extra->dataBlocks[index];
}

// Without perContext all callers share block 0. Otherwise the context picks its current block,
// which is refilled from the base block when the stamps differ.
NPropertyDataBlock* NObject::GetDataBlockFor(const NPropertyDataContext* context, bool perContext) {
    if (!perContext) {
        return GetDataBlock(0);
    }
    if (context == nullptr) {
        context = &defaultDataContext;
    }
    // With current 2, base 0 and stamp 5, a fresh block 2 has stamp -1, so block 0 is copied into
    // it and its stamp becomes 5. The next call with this context finds equal stamps and returns
    // the block with its own changes kept.
    NPropertyDataBlock* block = GetDataBlock(context->currentIndex);
    if (block != nullptr && block->stamp != context->stamp) {
        NPropertyDataBlock* base = GetDataBlock(context->baseIndex);
        if (base == nullptr) {
            return nullptr;
        }
        // The base block's creation may have moved the array, not the blocks.
        OnDataBlockInit(block, base);
        block->stamp = context->stamp;
    }
    return block;
}

void NObject::ReleaseDataBlocks() {
    for (int i = GetDataBlockCount() - 1; i >= 0; --i) {
        NPropertyDataBlock* block = extra->dataBlocks[i];
        // The hook runs before the memory goes, so an override can still read the block. Its
        // result is not used.
        OnDataBlockRelease(block);
        std::free(block);
    }
    // The array is emptied but the data size stays, so blocks made later have the same layout and
    // offsets from ReserveData still hold.
    if (extra != nullptr) {
        extra->dataBlocks.Clear();
    }
}

}  // namespace zyn
