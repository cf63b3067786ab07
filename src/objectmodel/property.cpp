// NProperty: description, flags, numeric accessors, text forms, renaming with unique names, bounds,
// enumeration names and references; the value-type names; NCallbackProperty.
#include "objectmodel/property.h"

#include "foundation/memoryrefusal.h"
#include "objectmodel/classidfilter.h"
#include "objectmodel/datatype.h"
#include "objectmodel/object.h"
#include "objectmodel/propertyroom.h"
#include "objectmodel/valuetext.h"

#include "foundation/blockarray.h"
#include "foundation/vector.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

namespace zyn {

// Keeps a property's name, value binding and rarer attributes in little space, and moves its value
// in and out as int, double or text. One tagged word of the description leads to a shared row
// (name and binding), a name text of its own, or a block; EnsureBlock turns the first two into a
// block once more has to be kept. Rows and bindings come from process-wide tables whose records
// are never freed, so they are held by plain pointer. The Store methods answer whether the name's
// text changed, and NProperty passes that to NoteRenamed, which tells the owning object. Typed
// access goes through GetValue and SetValue with a local of the matching type.
ZYN_DEFINE_CLASS_ID(NProperty, NPlug)

namespace {

// Indexed by value type id, so the order must follow the ids; entry 0 also serves as the name of
// an id out of range.
const char* const valueTypeNames[ValueTypeCount] = {
    "unknown",  "int",       "bool",   "float",     "double",        "charptr",  "enum",
    "NTime",    "NString",   "object", "event",     "stringlist",    "Vector4D", "Vector3D",
    "ColorRGB", "ColorRGBA", "Action", "Reference", "VectorElement",
};

// Enumeration-name functions have no count: the search for a name gives up after this many values.
constexpr int MaxEnumSearch = 65536;

// The largest number MakeUniqueName counts to; trailing digits beyond it saturate.
constexpr std::uint64_t MaxNameNumber = UINT64_MAX / 2;

// GetValueText answers this for a null char pointer and for an enumeration value that has no name,
// so neither gets a made-up text.
NString InvalidString() {
    return NString(static_cast<const char*>(nullptr));
}

// Truncates toward zero into the int range; NaN gives 0.
int TruncateToInt(double value) {
    // NaN is the one value that differs from itself; it must be caught here because both range
    // tests below are false for it.
    if (value != value) {
        return 0;
    }
    // The range is tested before the cast because converting a double outside the int range is
    // undefined. So 2.9 gives 2, -2.9 gives -2 and 1e12 gives INT_MAX.
    if (value >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (value <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

// Writes the components between braces, parted by commas without spaces; a count of 0 gives "{}".
void AppendBraceList(NString& text, const double* components, int count) {
    text.Append('{');
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            text.Append(',');
        }
        AppendFixed(text, components[i], 6);
    }
    text.Append('}');
}

void AppendNumber(NString& text, std::uint64_t number) {
    // The largest 64-bit number has 20 digits, so the conversion cannot run out of room. to_chars
    // writes no terminator, which is why the length is passed on.
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof(digits), number).ptr;
    text.Append(digits, static_cast<int>(end - digits));
}

// The names of the other properties of an object, sorted for binary search; a linear scan of the
// properties stands in when the array cannot be had.
class OtherNames {
public:
    // Leaves out the property being named, so that it may keep a name that only it carries. The
    // array holds the properties' own name pointers, so the object serves only as long as no
    // property of the owner is renamed or removed.
    OtherNames(NObject* owner, const NProperty* self) : owner(owner), self(self) {
        const int count = owner->GetPropertyCount();
        // With less room than asked for, nothing is collected, and Contains walks the owner's live
        // properties instead.
        if (names.Reserve(count) < count) {
            sorted = false;
            return;
        }
        for (int i = 0; i < count; ++i) {
            NProperty* property = owner->GetProperty(i);
            if (property != self) {
                names.Add(property->GetName());
            }
        }
        const char** first = names.GetArray();
        std::sort(first, first + names.GetCount(),
                  [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    }

    bool Contains(const char* name) const {
        if (sorted) {
            const char* const* first = names.GetArray();
            // The search must order names exactly as the sort in the constructor does, by strcmp.
            return std::binary_search(first, first + names.GetCount(), name,
                                      [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
        }
        for (int i = 0; i < owner->GetPropertyCount(); ++i) {
            NProperty* property = owner->GetProperty(i);
            if (property != self && std::strcmp(property->GetName(), name) == 0) {
                return true;
            }
        }
        return false;
    }

private:
    NObject* owner;
    const NProperty* self;
    NBlockArray<const char*> names{16};
    bool sorted = true;
};

} // namespace

// ---- Shared bindings ----

namespace {

std::uint64_t HashOf(const NPropertyBinding& binding) {
    // The setter's hash is shifted so that a getter and setter with equal hashes do not cancel
    // each other out in the exclusive or.
    const std::uint64_t hash = binding.getter.Hash() ^ (binding.setter.Hash() >> 7) ^
                               reinterpret_cast<std::uintptr_t>(binding.enumFunction);
    // Folds the high bits into the low ones, since the table and the per-thread cache pick their
    // entries by the low bits alone.
    return hash ^ (hash >> 29);
}

bool SameBinding(const NPropertyBinding& a, const NPropertyBinding& b) {
    return a.getter == b.getter && a.setter == b.setter && a.enumFunction == b.enumFunction;
}

// A process-wide set of shared records (bindings, property rows): an open-addressing table of records that
// are never freed, so a record handed out stays valid for the life of the process. Records are made in
// blocks, each linked to the one made after it. A holder class declares its properties in the same order
// every time, so a thread first tries the record made after the one it was handed last, then a small cache
// of its own, and takes the lock only when both miss. Past maxCount records the table answers null.
template <class Key, std::uint64_t (*hashOf)(const Key&), bool (*same)(const Key&, const Key&),
          std::size_t maxCount>
class SharedRecordTable {
public:
    // Answers the one record equal to key, adding it when there is none, or null when it cannot be
    // added. Equal keys thus get the same pointer, whichever thread asks.
    const Key* Share(const Key& key) {
        // A thread_local in a member function belongs to the class and not to the object, so each
        // instantiation of the template may have only one table; LastingTable makes one per type.
        thread_local const Record* last = nullptr;
        static_assert(std::is_trivially_destructible_v<decltype(last)>);
        if (last != nullptr) {
            // Pairs with the release store in FindOrAdd: a thread that sees the link also sees the
            // key written before it, without taking the lock.
            const Record* predicted = last->next.load(std::memory_order_acquire);
            if (predicted != nullptr && same(*predicted, key)) {
                last = predicted;
                return predicted;
            }
        }
        const std::uint64_t hash = hashOf(key);
        thread_local const Record* cache[CacheSize] = {};
        static_assert(std::is_trivially_destructible_v<decltype(cache)>);
        // A direct-mapped cache: a key whose hash falls on a taken entry replaces it. That costs
        // only a later trip to the lock, since the record itself stays in the table.
        const Record*& cached = cache[hash % CacheSize];
        if (cached == nullptr || !same(*cached, key)) {
            std::lock_guard<std::mutex> guard(mutex);
            const Record* found = FindOrAdd(key, hash);
            if (found == nullptr) {
                return nullptr;
            }
            cached = found;
        }
        // Moved on after a cache hit too, so the next call predicts from the record just handed
        // out.
        last = cached;
        return cached;
    }

private:
    struct Record : Key {
        // The record made right after this one; written once, under the lock.
        std::atomic<const Record*> next{nullptr};
    };
    static constexpr std::size_t CacheSize = 256;
    static constexpr std::size_t BlockSize = 64;

    // Runs under the lock that Share takes. Looks the key up by linear probing and, when it is
    // missing, appends a record and links it behind the newest one.
    const Record* FindOrAdd(const Key& key, std::uint64_t hash) {
        // Keeps the table at most half full, so a probe always meets an empty slot and ends. With
        // 64 slots, the 33rd record makes 33 * 2 = 66 > 64 and the table grows first.
        if ((count + 1) * 2 > capacity && !Grow()) {
            NoteMemoryRefusal();
            return nullptr;
        }
        std::size_t index = hash & (capacity - 1);
        while (slots[index] != nullptr) {
            if (same(*slots[index], key)) {
                return slots[index];
            }
            index = (index + 1) & (capacity - 1);
        }
        // Tested only after the probe, so a full table still finds the records it has and refuses
        // only new ones.
        if (count >= maxCount) {
            return nullptr;
        }
        if (blockUsed == BlockSize || block == nullptr) {
            // The pointer to the filled block is dropped here, but its records stay reachable
            // through the slots and the next links.
            Record* fresh = new (std::nothrow) Record[BlockSize];
            if (fresh == nullptr) {
                NoteMemoryRefusal();
                return nullptr;
            }
            block = fresh;
            blockUsed = 0;
        }
        Record* record = &block[blockUsed++];
        // The key has to be complete before the record is linked below, because other threads
        // follow that link without the lock.
        static_cast<Key&>(*record) = key;
        if (newest != nullptr) {
            newest->next.store(record, std::memory_order_release);
        }
        newest = record;
        slots[index] = record;
        ++count;
        return record;
    }

    bool Grow() {
        // A table that takes no more records needs no more room. With a limit of 65536 records it
        // stops at 131072 slots, exactly half full, so probes still end.
        if (count >= maxCount) {
            return true;
        }
        // Capacity starts at 64 and doubles, so it stays a power of two, as the masks that stand
        // in for a modulo require.
        const std::size_t newCapacity = capacity == 0 ? 64 : capacity * 2;
        auto** grown = new (std::nothrow) const Record*[newCapacity]();
        if (grown == nullptr) {
            return false;
        }
        for (std::size_t i = 0; i < capacity; ++i) {
            if (const Record* record = slots[i]) {
                // Positions depend on the capacity, so each record is placed anew. No comparison
                // is needed, as the old table holds no two equal keys.
                std::size_t index = hashOf(*record) & (newCapacity - 1);
                while (grown[index] != nullptr) {
                    index = (index + 1) & (newCapacity - 1);
                }
                grown[index] = record;
            }
        }
        // Only the slot array goes, and it is read only under the lock; the records, which other
        // threads may be reading, stay where they are.
        delete[] slots;
        slots = grown;
        capacity = newCapacity;
        return true;
    }

    std::mutex mutex;
    const Record** slots = nullptr;
    // Either 0, before the first record, or a power of two.
    std::size_t capacity = 0;
    std::size_t count = 0;
    // The block records are taken from, and the record made last.
    Record* block = nullptr;
    std::size_t blockUsed = 0;
    Record* newest = nullptr;
};

using BindingTable = SharedRecordTable<NPropertyBinding, &HashOf, &SameBinding, SIZE_MAX>;

// Made on first use in static storage, so that a first use under a shortage finds the table (empty), and
// never destroyed: properties of static holders may be destroyed after it would be.
template <class Table> Table& LastingTable() {
    alignas(Table) static unsigned char storage[sizeof(Table)];
    // The language runs this initialiser once even when several threads arrive together, and a
    // plain pointer has no destructor to run at exit.
    static Table* const table = ::new (static_cast<void*>(storage)) Table;
    return *table;
}

BindingTable& Bindings() {
    return LastingTable<BindingTable>();
}

std::uint64_t RowHashOf(const NPropertyRow& row) {
    // Multiplying spreads the name's address over the word, so names that lie close together in
    // memory do not crowd into neighbouring slots.
    const std::uint64_t hash = (reinterpret_cast<std::uintptr_t>(row.name) * 0x9E3779B97F4A7C15ULL) ^
                               (reinterpret_cast<std::uintptr_t>(row.binding) >> 4);
    return hash ^ (hash >> 29);
}

bool SameRow(const NPropertyRow& a, const NPropertyRow& b) {
    // Comparing addresses is enough for the binding, since equal bindings are one shared record.
    // Two names with equal text at different addresses make two rows.
    return a.name == b.name && a.binding == b.binding;
}

// Rows are told apart by the name's address: a caller that declares names from ever new storage would
// otherwise grow the table without end, so past this many rows a description keeps its own block.
constexpr std::size_t MaxSharedRows = 1 << 16;
using RowTable = SharedRecordTable<NPropertyRow, &RowHashOf, &SameRow, MaxSharedRows>;

RowTable& Rows() {
    return LastingTable<RowTable>();
}

} // namespace

// Null has two meanings: there is nothing to bind, or the record could not be made. A caller that
// must tell them apart has to look at the arguments, as SetEnumCallback does.
const NPropertyBinding* ShareBinding(const NPropertyAccessor& getter, const NPropertyAccessor& setter,
                                     NEnumNameFunction enumFunction) {
    if (!getter.IsBound() && !setter.IsBound() && enumFunction == nullptr) {
        return nullptr;
    }
    return Bindings().Share(NPropertyBinding{getter, setter, enumFunction});
}

const NPropertyRow* ShareRow(const char* name, const NPropertyBinding* binding) {
    // A null name becomes the same empty literal each time, so all nameless properties with one
    // binding share a row. The row keeps the pointer and not the text, which therefore has to
    // outlive every use of the row.
    return Rows().Share(NPropertyRow{name != nullptr ? name : "", binding});
}

// ---- Description ----

const NPropertyAccessor NPropertyDescription::unbound;

// The name and label go first, because freeing them needs the block. A block placed in a room is
// only destroyed, since its memory belongs to the room; any other block came from new.
NPropertyDescription::~NPropertyDescription() {
    FreeOwnedName();
    if (Block* block = GetBlock()) {
        FreeLabel(block);
        delete block->enumList;
        if ((flags & BlockInRoom) != 0) {
            block->~Block();
        } else {
            delete block;
        }
    }
}

std::size_t NPropertyDescription::GetRoomBlockSize() {
    return sizeof(Block);
}

// Drops a name the description holds for itself and leaves an empty one. A borrowed name or a row
// is left alone, so callers may call this in any state before storing a new name.
void NPropertyDescription::FreeOwnedName() {
    if ((flags & PropertyOwnedName) != 0) {
        const bool shared = (flags & SharedNameText) != 0;
        if (Block* block = GetBlock()) {
            if (!shared) {
                delete[] block->name;
            }
            // The block must not keep a pointer to freed text, as GetName may be called before the
            // new name is stored.
            block->name = "";
        } else if ((word & FormText) != 0) {
            if (!shared) {
                delete[] reinterpret_cast<char*>(word & ~FormMask);
            }
            word = 0;
        }
        // Both flags go together: SharedNameText only says how an owned name is released and means
        // nothing without PropertyOwnedName.
        flags &= ~(PropertyOwnedName | SharedNameText);
    }
}

void NPropertyDescription::FreeLabel(Block* block) {
    // A shared label is not this description's to free. Without a label the pointer is null, which
    // delete[] accepts.
    if ((flags & SharedLabelText) == 0) {
        delete[] block->label;
    }
    block->label = nullptr;
    flags &= ~SharedLabelText;
}

// Copies text in two passes, one to count and one to fill, leaving out double quotes on request:
// a"b" counts 2 characters and takes 3 bytes. The caller frees the result only when shared comes
// back false; null means no memory was to be had.
char* NPropertyDescription::CopyOf(const char* text, bool dropQuotes, bool& shared) const {
    // Texts longer than this are copied: a property made by a holder's constructor has a short name.
    constexpr std::size_t MaxSharedLength = 255;
    shared = false;
    std::size_t kept = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        kept += !dropQuotes || *c != '"' ? 1 : 0;
    }
    const auto fill = [&](char* out) {
        for (const char* c = text; *c != '\0'; ++c) {
            if (!dropQuotes || *c != '"') {
                *out++ = *c;
            }
        }
        *out = '\0';
    };
    // Only properties placed in a room try the shared texts; when sharing gives nothing, the
    // private copy below still serves.
    if ((flags & PlacedInRoom) != 0 && kept <= MaxSharedLength) {
        char local[MaxSharedLength + 1];
        fill(local);
        if (const char* common = ShareText(local, kept)) {
            shared = true;
            // Shared texts are never written through: the pointer is only kept, and never freed.
            return const_cast<char*>(common);
        }
    }
    char* copy = new (std::nothrow) char[kept + 1];
    if (copy != nullptr) {
        fill(copy);
    }
    return copy;
}

// Answers the block, making one from the row or the name text on first need. On failure it answers
// null and the description keeps its present form.
NPropertyDescription::Block* NPropertyDescription::EnsureBlock() {
    if (Block* block = GetBlock()) {
        return block;
    }
    Block* block = NewOrNoteRefusal<Block>();
    if (block == nullptr) {
        return nullptr;
    }
    // A name text of the description's own moves into the block, still owned.
    block->name = GetName();
    // Name and binding are both read through the old word, so they have to be fetched before the
    // word is replaced.
    block->binding = GetBinding();
    word = reinterpret_cast<std::uintptr_t>(block) | FormBlock;
    return block;
}

// Stores a borrowed name together with a binding: in the block if there is one, else as a shared
// row, else, when no row can be had, in a new block. It overwrites the name without freeing it, so
// an owned name must be released first.
bool NPropertyDescription::StoreShared(const char* text, const NPropertyBinding* newBinding) {
    if (Block* block = GetBlock()) {
        block->name = text;
        block->binding = newBinding;
        return true;
    }
    if (const NPropertyRow* row = ShareRow(text, newBinding)) {
        // A row's address is stored bare; the form bits are added only for blocks and name texts.
        word = reinterpret_cast<std::uintptr_t>(row);
        return true;
    }
    Block* block = EnsureBlock();
    if (block == nullptr) {
        return false;
    }
    block->name = text;
    block->binding = newBinding;
    return true;
}

bool NPropertyDescription::StoreBinding(const NPropertyBinding* newBinding) {
    // Bindings are shared records, so the same pointer means the same accessors and enumeration
    // function.
    if (newBinding == GetBinding()) {
        return true;
    }
    // A row can hold only a borrowed name, so the shared form is open only while the description
    // has no name of its own.
    if ((flags & PropertyOwnedName) == 0) {
        return StoreShared(GetName(), newBinding);
    }
    // A name of the description's own stays with it, in the block.
    Block* block = EnsureBlock();
    if (block == nullptr) {
        return false;
    }
    block->binding = newBinding;
    return true;
}

namespace {
// Counts name changes made directly on a description, which tell no owner. Renames through
// NProperty use the Store methods and NoteRenamed instead and leave this count alone.
std::atomic<std::uint64_t> propertyNameEpoch{0};

void CountRawRename(bool changed) {
    if (changed) {
        // Relaxed order is enough for a bare count; seeing a new value promises nothing about
        // other memory.
        propertyNameEpoch.fetch_add(1, std::memory_order_relaxed);
    }
}
} // namespace

std::uint64_t GetPropertyNameEpoch() {
    return propertyNameEpoch.load(std::memory_order_relaxed);
}

void NPropertyDescription::SetName(const char* text) {
    CountRawRename(StoreName(text));
}

void NPropertyDescription::SetBorrowedName(const char* text) {
    CountRawRename(StoreBorrowedName(text));
}

bool NPropertyDescription::StoreName(const char* text) {
    return StoreCopy(text, true);
}

// Gives the description a name text of its own. The answer tells whether the text differs from the
// old name, not whether a copy was stored: taking over a borrowed name with the same text answers
// false.
bool NPropertyDescription::StoreCopy(const char* text, bool dropQuotes) {
    const char* source = text != nullptr ? text : "";
    std::size_t kept = 0;
    bool same = true;
    const char* current = GetName();
    for (const char* c = source; *c != '\0'; ++c) {
        if (!dropQuotes || *c != '"') {
            // Once a character differs, current is not read again, so a longer source cannot run
            // past its end. For "abc" against "ab", the c meets the terminator and ends the
            // comparison.
            same = same && current[kept] == *c;
            ++kept;
        }
    }
    same = same && current[kept] == '\0';
    if (same && (flags & PropertyOwnedName) != 0) {
        // The private copy already holds this text.
        return false;
    }
    bool shared = false;
    // The copy is made before the old name is freed, so text may point into the present name.
    char* copy = CopyOf(source, dropQuotes, shared);
    if (copy == nullptr) {
        // The name stays as it was.
        return false;
    }
    // Read before FreeOwnedName, which may clear the word the binding is read through.
    const NPropertyBinding* keptBinding = GetBinding();
    FreeOwnedName();
    if (Block* block = GetBlock()) {
        block->name = copy;
    } else if (keptBinding == nullptr && (reinterpret_cast<std::uintptr_t>(copy) & FormMask) == 0) {
        // The form is kept in the low bits of the address, so a text whose address uses those bits
        // goes into a block instead.
        word = reinterpret_cast<std::uintptr_t>(copy) | FormText;
    } else {
        // A bound property keeps its binding beside its own name, in a block.
        Block* fresh = EnsureBlock();
        if (fresh == nullptr) {
            if (!shared) {
                delete[] copy;
            }
            return false;
        }
        fresh->name = copy;
        fresh->binding = keptBinding;
    }
    // A shared text counts as owned too, as it is not the caller's storage; the second flag only
    // keeps it from being freed.
    flags |= PropertyOwnedName | (shared ? SharedNameText : 0);
    return !same;
}

// Keeps the caller's pointer, so the text has to live as long as the property uses it. The binding
// is carried over to the new form.
bool NPropertyDescription::StoreBorrowedName(const char* text) {
    const char* stored = text != nullptr ? text : "";
    // Compared while the old name still exists, since the next steps may free it.
    const bool changed = std::strcmp(stored, GetName()) != 0;
    const NPropertyBinding* keptBinding = GetBinding();
    FreeOwnedName();
    StoreShared(stored, keptBinding);
    return changed;
}

// Takes name and binding from the row in one step, replacing both. A description that has a block
// keeps it, with its label, bounds and other extras, and copies the two pointers in.
bool NPropertyDescription::StoreRow(const NPropertyRow* row) {
    const bool changed = std::strcmp(row->name, GetName()) != 0;
    FreeOwnedName();
    if (Block* block = GetBlock()) {
        block->name = row->name;
        block->binding = row->binding;
    } else {
        word = reinterpret_cast<std::uintptr_t>(row);
    }
    return changed;
}

// Null removes the label. Otherwise the text is copied, quotes included, and when memory is short
// the old label stays.
void NPropertyDescription::SetLabel(const char* text) {
    if (text == nullptr) {
        if (Block* block = GetBlock()) {
            FreeLabel(block);
        }
        return;
    }
    bool shared = false;
    char* copy = CopyOf(text, false, shared);
    Block* block = copy != nullptr ? EnsureBlock() : nullptr;
    if (block == nullptr) {
        if (!shared) {
            delete[] copy;
        }
        return;
    }
    // Comes after the copy, so text may be the present label, and before the flag is set, because
    // FreeLabel clears SharedLabelText.
    FreeLabel(block);
    block->label = copy;
    flags |= shared ? SharedLabelText : 0;
}

void NPropertyDescription::SetEnumCallback(NEnumNameFunction function) {
    const NPropertyBinding* shared = ShareBinding(GetGetter(), GetSetter(), function);
    // A null record is fine when no accessor and no function remain; with any of them present it
    // means the record could not be made.
    if (shared == nullptr && (GetGetter().IsBound() || GetSetter().IsBound() || function != nullptr)) {
        // Memory is short: nothing changes.
        return;
    }
    if (!StoreBinding(shared)) {
        return;
    }
    // Set last, so the flag changes only when the binding that carries the function was stored.
    SetFlag(PropertyEnumFunction, function != nullptr);
}

void NPropertyDescription::Bind(const NPropertyAccessor& newGetter, const NPropertyAccessor& newSetter) {
    // The enumeration function lives in the same record as the accessors, so it is passed along or
    // it would be lost.
    StoreBinding(ShareBinding(newGetter, newSetter, GetEnumCallback()));
    // A handle that relied on the accessors looks again.
    NPlug::RaiseRoutingGeneration();
}

void NPropertyDescription::SetDataType(NDataType* type) {
    // Clearing what was never set should not cost a block; the next two setters make the same test
    // with their own defaults.
    if (type == nullptr && GetBlock() == nullptr) {
        return;
    }
    if (Block* block = EnsureBlock()) {
        block->dataType = type;
    }
}

bool NPropertyDescription::SetBounds(double newMinimum, double newMaximum) {
    // Infinite bounds are what a description without a block stands for, so storing them needs no
    // memory and counts as success.
    if (GetBlock() == nullptr && newMinimum == -HUGE_VAL && newMaximum == HUGE_VAL) {
        return true;
    }
    Block* block = EnsureBlock();
    if (block == nullptr) {
        return false;
    }
    block->minimum = newMinimum;
    block->maximum = newMaximum;
    return true;
}

bool NPropertyDescription::SetRegistrySlot(std::int16_t slot) {
    if (GetBlock() == nullptr && slot == -1) {
        return true;
    }
    Block* block = EnsureBlock();
    if (block == nullptr) {
        return false;
    }
    block->registrySlot = slot;
    return true;
}

// Without create this only looks, and null means there is no list. With create, null means that
// the block or the list could not be made.
NStringList* NPropertyDescription::GetEnumList(bool create) {
    Block* block = GetBlock();
    if (create && (block == nullptr || block->enumList == nullptr)) {
        block = EnsureBlock();
        if (block != nullptr) {
            block->enumList = NewOrNoteRefusal<NStringList>();
        }
    }
    return block != nullptr ? block->enumList : nullptr;
}

// Reads into a local of exactly the type the value type calls for, since GetValue takes an untyped
// pointer. Types that are not whole numbers give 0, which cannot be told from a real 0.
int NProperty::GetAsInt() {
    switch (GetValueType()) {
    case ValueTypeInt:
    case ValueTypeEnum: {
        int value = 0;
        GetValue(&value, nullptr, NTime(0));
        return value;
    }
    case ValueTypeBool:
    case ValueTypeAction: {
        bool value = false;
        GetValue(&value, nullptr, NTime(0));
        return value ? 1 : 0;
    }
    default:
        return 0;
    }
}

// True means that the value type takes an int, not that the value was kept. For bool and action
// any number but 0 is true.
bool NProperty::SetFromInt(int value) {
    switch (GetValueType()) {
    case ValueTypeInt:
    case ValueTypeEnum:
        SetValue(&value, nullptr, NTime(0));
        return true;
    case ValueTypeBool:
    case ValueTypeAction: {
        const bool flag = value != 0;
        SetValue(&flag, nullptr, NTime(0));
        return true;
    }
    default:
        return false;
    }
}

double NProperty::GetAsDouble() {
    switch (GetValueType()) {
    case ValueTypeInt:
    case ValueTypeEnum:
    case ValueTypeBool:
    case ValueTypeAction:
        return static_cast<double>(GetAsInt());
    case ValueTypeFloat: {
        float value = 0.0f;
        GetValue(&value, nullptr, NTime(0));
        return static_cast<double>(value);
    }
    case ValueTypeDouble: {
        double value = 0.0;
        GetValue(&value, nullptr, NTime(0));
        return value;
    }
    default:
        return 0.0;
    }
}

// Whole-number types are cut toward zero first, so 0.5 sets a bool to false, while 1.5 sets it to
// true.
bool NProperty::SetFromDouble(double value) {
    switch (GetValueType()) {
    case ValueTypeInt:
    case ValueTypeEnum:
    case ValueTypeBool:
    case ValueTypeAction:
        return SetFromInt(TruncateToInt(value));
    case ValueTypeFloat: {
        const float narrowed = static_cast<float>(value);
        SetValue(&narrowed, nullptr, NTime(0));
        return true;
    }
    case ValueTypeDouble:
        SetValue(&value, nullptr, NTime(0));
        return true;
    default:
        return false;
    }
}

// Asks first and reports afterwards: a refused PlugEventNameChanging leaves the name alone.
// Uniqueness is settled before asking, so listeners see the name that is about to be stored.
void NProperty::SetName(const char* newName, bool unique) {
    NString working(newName != nullptr ? newName : "");
    if (unique) {
        working = MakeUniqueName(working);
    }
    if (!SendNameEvent(PlugEventNameChanging, working, GetName())) {
        return;
    }
    NoteRenamed(description.StoreName(working));
    // GetName is now read after the store, so both texts are the new name unless quotes were
    // dropped or the store failed. The event is sent even when the name did not change.
    SendNameEvent(PlugEventNameChanged, working, GetName());
}

// Builds a property in memory supplied by a room. blockRoom, if given, must have room for
// GetRoomBlockSize bytes; the block is built there at once, so later attributes need no
// allocation.
NProperty::NProperty(InRoom, void* blockRoom) {
    description.flags = NPropertyDescription::PlacedInRoom;
    if (blockRoom != nullptr) {
        auto* block = new (blockRoom) NPropertyDescription::Block;
        description.word = reinterpret_cast<std::uintptr_t>(block) | NPropertyDescription::FormBlock;
        description.flags |= NPropertyDescription::BlockInRoom;
    }
}

NProperty::~NProperty() {
    RaiseRoutingGeneration();
}

// A destroying delete: the delete expression runs no destructor itself, so this function has to,
// and then returns the memory to where it came from.
void NProperty::operator delete(NProperty* property, std::destroying_delete_t) {
    // The start of the whole object and the room flag are both read before the destructor runs, as
    // neither can be asked for afterwards.
    void* whole = dynamic_cast<void*>(property);
    const bool inRoom = (property->description.flags & NPropertyDescription::PlacedInRoom) != 0;
    property->~NProperty();
    if (inRoom) {
        NPropertyRoom::ReleaseObject(whole);
    } else {
        ::operator delete(whole);
    }
}

// The base property stores no value: a read leaves the caller's variable as it was, which is why
// the callers here initialise it first.
void NProperty::GetValue(void*, NObject*, NTime) {}

void NProperty::SetValue(const void*, NObject*, NTime) {}

// Joins the owner before taking the name, so that NoteRenamed can reach the owning object. The
// name is borrowed; AttachCopy is the way for a text that will not last.
void NProperty::Attach(const char* newName, NPlug* newOwner, const NPropertyAccessor& getter,
                       const NPropertyAccessor& setter) {
    if (newOwner != nullptr) {
        newOwner->AddChild(this);
    }
    NoteRenamed(description.StoreBorrowedName(newName));
    description.Bind(getter, setter);
}

// Copies the name with its quotes, unlike SetName, which drops them. It also leaves the property
// without accessors, clearing any it had.
void NProperty::AttachCopy(const char* newName, NPlug* newOwner) {
    if (newOwner != nullptr) {
        newOwner->AddChild(this);
    }
    NoteRenamed(description.StoreCopy(newName, false));
    description.Bind(NPropertyAccessor(), NPropertyAccessor());
}

// Does the work of Attach with a ready row, so no table has to be searched.
void NProperty::AttachRow(const NPropertyRow* row, NPlug* newOwner) {
    if (newOwner != nullptr) {
        newOwner->AddChild(this);
    }
    NoteRenamed(description.StoreRow(row));
    // As Attach: a handle that relied on the accessors looks again.
    RaiseRoutingGeneration();
}

// Borrows the name as Attach does. The generation is raised because the type changes how the value
// is passed.
void NProperty::SetNameAndType(const char* newName, int type) {
    NoteRenamed(description.StoreBorrowedName(newName));
    description.valueType = static_cast<std::int16_t>(type);
    RaiseRoutingGeneration();
}

const char* NProperty::GetValueTypeName() const {
    return GetValueTypeNameOf(GetValueType());
}

// A type stored on the description wins over the standard one. Value types not listed, such as
// int, bool, enum and float, give null, so callers must be ready for it.
NDataType* NProperty::GetDataType() const {
    if (NDataType* stored = description.GetStoredDataType()) {
        return stored;
    }
    switch (GetValueType()) {
    case ValueTypeDouble:
        return GetStandardDataType(DataTypeNumber);
    case ValueTypeTime:
        return GetStandardDataType(DataTypeTime);
    case ValueTypeVector4D:
        return GetStandardDataType(DataTypeVector4);
    case ValueTypeVector3D:
        return GetStandardDataType(DataTypeVector);
    case ValueTypeColorRGB:
        return GetStandardDataType(DataTypeColor);
    case ValueTypeColorRGBA:
        return GetStandardDataType(DataTypeColorAndAlpha);
    default:
        return nullptr;
    }
}

// Writes the value in the form ParseValueText reads for numbers, bools and enumeration names.
// Objects are the exception: they are written by full name but cannot be read back.
NString NProperty::GetValueText() {
    NString text;
    switch (GetValueType()) {
    case ValueTypeInt:
        return NString(GetAsInt());
    case ValueTypeBool:
    case ValueTypeAction:
        return NString(GetAsInt() != 0 ? "True" : "False");
    case ValueTypeFloat:
    case ValueTypeDouble:
        AppendFixed(text, GetAsDouble(), 6);
        return text;
    case ValueTypeCharPtr: {
        // For this type the value is the pointer itself, so GetValue receives the address of a
        // pointer and not a character buffer.
        const char* value = nullptr;
        GetValue(&value, nullptr, NTime(0));
        return value != nullptr ? NString(value) : InvalidString();
    }
    case ValueTypeEnum: {
        const char* name = GetEnumName(GetAsInt());
        return name != nullptr ? NString(name) : InvalidString();
    }
    case ValueTypeTime: {
        NTime value(0);
        GetValue(&value, nullptr, NTime(0));
        value.GetTimeString(text, 5, 0, 2);
        return text;
    }
    case ValueTypeString: {
        GetValue(&text, nullptr, NTime(0));
        return text;
    }
    case ValueTypeObject: {
        NObject* object = nullptr;
        GetValue(&object, nullptr, NTime(0));
        if (object != nullptr) {
            return NString(object->GetFullName());
        }
        return NString(IsObjectList() ? "ObjectList!" : "Object!");
    }
    case ValueTypeVector3D: {
        NZynVector4 value(0, 0, 0, 1);
        GetValue(&value, nullptr, NTime(0));
        AppendBraceList(text, value, 3);
        return text;
    }
    case ValueTypeVector4D:
    case ValueTypeColorRGB: {
        // ColorRGB is also written with four components; the last one shows this 1 unless the
        // getter sets it.
        NZynVector4 value(0, 0, 0, 1);
        GetValue(&value, nullptr, NTime(0));
        AppendBraceList(text, value, 4);
        return text;
    }
    case ValueTypeColorRGBA: {
        // Here the fourth component starts at 0 and not at 1 as for the other vector and colour
        // types.
        NZynVector4 value(0, 0, 0, 0);
        GetValue(&value, nullptr, NTime(0));
        AppendBraceList(text, value, 4);
        return text;
    }
    default:
        return NString("?");
    }
}

// Takes text for the two text types only and reads no numbers; ParseValueText turns to it after
// handling the other types.
bool NProperty::SetValueText(const char* text) {
    switch (GetValueType()) {
    case ValueTypeCharPtr:
        SetValue(&text, nullptr, NTime(0));
        return true;
    case ValueTypeString: {
        const NString value(text);
        SetValue(&value, nullptr, NTime(0));
        return true;
    }
    default:
        return false;
    }
}

bool NProperty::ParseValueText(const char* text) {
    if (text == nullptr) {
        return false;
    }
    switch (GetValueType()) {
    case ValueTypeInt: {
        const char* end = nullptr;
        const int value = ParseInt(text, &end);
        // The whole text must be used up: "12x" stops at the x and is refused, and an empty text
        // never moves end. The value is set only after both tests pass.
        return end != text && *end == '\0' && SetFromInt(value);
    }
    case ValueTypeBool:
    case ValueTypeAction:
        // Exactly the two words that GetValueText writes, with the same case; "true" or "1" is
        // refused.
        if (std::strcmp(text, "True") == 0 || std::strcmp(text, "False") == 0) {
            return SetFromInt(text[0] == 'T' ? 1 : 0);
        }
        return false;
    case ValueTypeFloat:
    case ValueTypeDouble: {
        const char* end = nullptr;
        const double value = ParseDouble(text, &end);
        return end != text && *end == '\0' && SetFromDouble(value);
    }
    case ValueTypeCharPtr:
    case ValueTypeString:
        return SetValueText(text);
    case ValueTypeEnum: {
        // Chooses between list and function by the property's kind and flag, as GetEnumName does.
        // A list knows its length; a function is asked until it answers null, so a value without a
        // name ends the search even if named ones follow.
        const int count =
            IsUserProperty() || !description.HasFlag(PropertyEnumFunction)
                ? (description.GetEnumList(false) != nullptr ? description.GetEnumList(false)->GetCount() : 0)
                : MaxEnumSearch;
        for (int index = 0; index < count; ++index) {
            const char* name = GetEnumName(index);
            if (name == nullptr) {
                break;
            }
            if (std::strcmp(name, text) == 0) {
                return SetFromInt(index);
            }
        }
        return false;
    }
    case ValueTypeTime: {
        // A text that cannot be read leaves the time as it was: read it onto two different times and accept
        // it only when both agree.
        NTime first(0);
        NTime second(1);
        first.SetTimeString(text, 0, 2);
        second.SetTimeString(text, 0, 2);
        if (first != second) {
            return false;
        }
        SetValue(&first, nullptr, NTime(0));
        return true;
    }
    case ValueTypeVector3D:
    case ValueTypeVector4D:
    case ValueTypeColorRGB:
    case ValueTypeColorRGBA: {
        const NDataType* form =
            GetStandardDataType(GetValueType() == ValueTypeVector3D ? DataTypeVector : DataTypeVector4);
        // Components that the text form does not write keep these values.
        NZynVector4 value(0, 0, 0, 1);
        if (form == nullptr || !form->FromText(text, static_cast<double*>(value))) {
            return false;
        }
        SetValue(&value, nullptr, NTime(0));
        return true;
    }
    default:
        return false;
    }
}

bool NProperty::SetMinMax(double minimum, double maximum) {
    // Compared before the new bounds are stored; afterwards the old ones are gone and no change
    // would be seen.
    const bool changed = minimum != GetMin() || maximum != GetMax();
    if (!description.SetBounds(minimum, maximum)) {
        return false;
    }
    if (changed) {
        SendRangeChanged();
    }
    return true;
}

bool NProperty::SetMin(double minimum) {
    return SetMinMax(minimum, GetMax());
}

bool NProperty::SetMax(double maximum) {
    return SetMinMax(GetMin(), maximum);
}

// Sends the same event as a change of bounds, without any bound having changed.
void NProperty::NotifyChanged() {
    SendRangeChanged();
}

const char* NProperty::GetEnumName(int index) {
    const NEnumNameFunction function = description.GetEnumCallback();
    // User properties always take their names from the list, even when a function is set. The
    // function receives the index unchecked, so it must answer null for one it does not know.
    if (!IsUserProperty() && description.HasFlag(PropertyEnumFunction) && function != nullptr) {
        return function(GetOwner(), index);
    }
    NStringList* list = description.GetEnumList(false);
    if (list == nullptr || index < 0 || index >= list->GetCount()) {
        return nullptr;
    }
    return list->GetStringAt(index);
}

NStringList* NProperty::GetEnumList(bool create) {
    return description.GetEnumList(create);
}

// Trims spaces, turns a blank name into "1", and counts upwards until no other property of the
// owner has the name. "Gain" becomes "Gain 1", and "Color 9" becomes "Color 10". Without an owning
// object the trimmed name is returned as it is.
NString NProperty::MakeUniqueName(const char* text) {
    const char* begin = text != nullptr ? text : "";
    while (*begin == ' ') {
        ++begin;
    }
    int length = static_cast<int>(std::strlen(begin));
    while (length > 0 && begin[length - 1] == ' ') {
        --length;
    }
    NString name = length > 0 ? NString(begin, length) : NString("1");
    NObject* owner = GetOwnerObject();
    if (owner == nullptr) {
        return name;
    }

    int digits = 0;
    // Counts the digits at the end; a name made of digits alone leaves an empty base.
    while (digits < name.GetLen() && name[name.GetLen() - 1 - digits] >= '0' &&
           name[name.GetLen() - 1 - digits] <= '9') {
        ++digits;
    }
    NString base;
    std::uint64_t number = 1;
    if (digits > 0) {
        base = name.Left(name.GetLen() - digits);
        std::uint64_t value = 0;
        for (int i = name.GetLen() - digits; i < name.GetLen(); ++i) {
            const std::uint64_t digit = static_cast<std::uint64_t>(name[i] - '0');
            // The limit is tested before multiplying, so the sum cannot overflow. Leading zeros
            // are lost: after a taken "Part 007" comes "Part 8".
            value = value > (MaxNameNumber - digit) / 10 ? MaxNameNumber : value * 10 + digit;
        }
        number = value < MaxNameNumber ? value + 1 : MaxNameNumber;
    } else {
        base = name + " ";
    }

    // Collected once, as the names cannot change during the search.
    const OtherNames others(owner, this);
    while (others.Contains(name)) {
        // Starts from the base each time, so that numbers replace one another instead of piling
        // up.
        name = base;
        AppendNumber(name, number);
        if (number < MaxNameNumber) {
            ++number;
        }
    }
    return name;
}

// Takes the answer of a Store method. An unchanged text tells the owner nothing, and a property
// outside any object has nobody to tell.
void NProperty::NoteRenamed(bool changed) {
    if (!changed) {
        return;
    }
    if (NObject* owner = GetOwnerObject()) {
        owner->PropertyRenamed(this);
    }
}

NObject* NProperty::GetOwnerObject() const {
    return ToObject(GetOwner());
}

// All links between properties run through this sub-plug: its sources are what a property refers
// to, its destinations are the properties that refer to it. Asking may create it, so even the
// counting methods can change the plug.
NPlug* NProperty::GetReferenceSubPlug() {
    return GetOrCreateSubPlug(GetClassIdFilter(NProperty::ClassIndex()));
}

// A property that is no reference answers itself, so callers need not ask first. A reference
// answers null while nothing is connected, and only its first source counts.
NProperty* NProperty::GetReferencedProperty() {
    if (!IsReference()) {
        return this;
    }
    NPlug* subPlug = GetReferenceSubPlug();
    if (subPlug == nullptr || subPlug->GetSourceCount() == 0) {
        return nullptr;
    }
    NPlug* source = subPlug->GetSource(0);
    // The class is checked before the static_cast, which would not notice a plug of another class.
    return source != nullptr && source->Is(NProperty::ClassIndex()) ? static_cast<NProperty*>(source)
                                                                    : nullptr;
}

int NProperty::GetReferrerCount() {
    NPlug* subPlug = GetReferenceSubPlug();
    return subPlug != nullptr ? subPlug->GetDestinationCount() : 0;
}

// Gives null for an index outside 0 to GetReferrerCount() - 1, and for a destination that is no
// property.
NProperty* NProperty::GetReferrer(int index) {
    NPlug* subPlug = GetReferenceSubPlug();
    if (subPlug == nullptr || index < 0 || index >= subPlug->GetDestinationCount()) {
        return nullptr;
    }
    NPlug* destination = subPlug->GetDestination(index);
    return destination != nullptr && destination->Is(NProperty::ClassIndex())
               ? static_cast<NProperty*>(destination)
               : nullptr;
}

// The answer matters for PlugEventNameChanging only, where SetName takes false as a refusal.
bool NProperty::SendNameEvent(NPlugEvent event, const char* first, const char* second) {
    return SendEvent(nullptr, event, this, first, second, nullptr);
}

bool NProperty::SendRangeChanged() {
    return SendEvent(nullptr, PlugEventRangeChanged, this, nullptr, nullptr, nullptr);
}

// The reverse of GetValueTypeNameOf, with case respected. An unlisted name and null both give
// ValueTypeUnknown, so the result is always a usable id.
int FindValueType(const char* name) {
    if (name == nullptr) {
        return ValueTypeUnknown;
    }
    for (int id = 0; id < ValueTypeCount; ++id) {
        if (std::strcmp(valueTypeNames[id], name) == 0) {
            return id;
        }
    }
    return ValueTypeUnknown;
}

const char* GetValueTypeNameOf(int valueType) {
    return valueType >= 0 && valueType < ValueTypeCount ? valueTypeNames[valueType] : valueTypeNames[0];
}

// Without a callback both notifications do nothing. This one passes both user values, the second
// only firstUser.
void NCallbackProperty::NotifyFirst(std::intptr_t a, std::intptr_t b) {
    if (callback != nullptr) {
        callback->OnFirstNotification(firstUser, a, b, secondUser);
    }
}

void NCallbackProperty::NotifySecond(std::intptr_t a, std::intptr_t b) {
    if (callback != nullptr) {
        callback->OnSecondNotification(firstUser, a, b);
    }
}

}  // namespace zyn
