// NProperty: the named, typed, connectable value of the object model. A property is a plug owned by the
// object that holds it; it carries a description (name, label, value type, animation data type, bound getter
// and setter, minimum and maximum, enumeration names, flags) and a flag word of its own. The value itself
// lives in the typed subclasses; the generic operations here (numeric accessors, text forms, renaming,
// bounds, enumeration names, references) work on any property through GetValue and SetValue.
#pragma once

#include "foundation/nstring.h"
#include "foundation/stringlist.h"
#include "foundation/time.h"
#include "objectmodel/plug.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace zyn {

class NDataType;
class NObject;

// Value types of properties; FindValueType and GetValueTypeName map them to their names ("int", "bool", ...).
enum NPropertyValueType : int {
    ValueTypeUnknown = 0,
    ValueTypeInt = 1,
    ValueTypeBool = 2,
    ValueTypeFloat = 3,
    ValueTypeDouble = 4,
    ValueTypeCharPtr = 5,
    ValueTypeEnum = 6,
    ValueTypeTime = 7,
    ValueTypeString = 8,
    ValueTypeObject = 9,
    ValueTypeEvent = 10,
    ValueTypeStringList = 11,
    ValueTypeVector4D = 12,
    ValueTypeVector3D = 13,
    ValueTypeColorRGB = 14,
    ValueTypeColorRGBA = 15,
    ValueTypeAction = 16,
    ValueTypeReference = 17,
    ValueTypeVectorElement = 18,
    ValueTypeCount = 19,
};

// Description flags.
// Made at run time by a create operation: the owning object destroys it, not only disconnects it, on removal.
constexpr std::uint32_t PropertyDynamic = 0x001;
// Can be animated; the scene file writes its data-type name and the "A" flag.
constexpr std::uint32_t PropertyAnimatable = 0x002;
// Set together with PropertyObjectList on object-list properties.
constexpr std::uint32_t PropertyListMember = 0x004;
// The value is a list of objects.
constexpr std::uint32_t PropertyObjectList = 0x008;
// Gets a slot in a guarded object registry when its object is registered there.
constexpr std::uint32_t PropertyRegistrable = 0x010;
// The name is a private copy.
constexpr std::uint32_t PropertyOwnedName = 0x020;
// Created for user data (the scene file's "U" flag).
constexpr std::uint32_t PropertyUser = 0x040;
// Created by a file reader without the user flag.
constexpr std::uint32_t PropertyReaderCreated = 0x080;
// A reference property created under an explicit name.
constexpr std::uint32_t PropertyNamedReference = 0x100;
// The enumeration names come from an enumeration-name function.
constexpr std::uint32_t PropertyEnumFunction = 0x200;

// Property flag bits (the property's own flag word).
constexpr std::uint32_t PropertyFlagAnimated = 8;
// The scene-file property blocks skip the property.
constexpr std::uint32_t PropertyFlagNotSaved = 16;
constexpr std::uint32_t PropertyFlagReadOnly = 32;

// Answers the name of an enumeration value of a property owned by owner, or null.
using NEnumNameFunction = const char* (*)(NPlug* owner, int index);

// A member function of the owner plug with its signature erased: the typed properties keep their bound
// getters and setters in this form and take them back out with the signature they were stored with.
class NPropertyAccessor {
public:
    NPropertyAccessor() = default;
    NPropertyAccessor(std::nullptr_t) {}

    // Keeps a member function of NPlug (null gives an unbound accessor).
    template <class Member>
    requires std::is_member_function_pointer_v<Member>
    static NPropertyAccessor From(Member member) {
        static_assert(sizeof(Member) == sizeof(Storage), "member functions of NPlug share one size");
        NPropertyAccessor accessor;
        if (member != nullptr) {
            std::memcpy(accessor.storage, &member, sizeof(Member));
            accessor.bound = true;
        }
        return accessor;
    }
    // The member function, with the type it was stored with.
    template <class Member> Member As() const {
        Member member = nullptr;
        if (bound) {
            std::memcpy(&member, storage, sizeof(Member));
        }
        return member;
    }
    // The member function of an accessor known to be bound, without the test.
    template <class Member> Member AsBound() const {
        Member member;
        std::memcpy(&member, storage, sizeof(Member));
        return member;
    }
    bool IsBound() const { return bound; }
    // Same member function (or both unbound).
    bool operator==(const NPropertyAccessor& other) const {
        return bound == other.bound && std::memcmp(storage, other.storage, sizeof(storage)) == 0;
    }
    // A hash of the member function, for tables of shared bindings.
    std::uint64_t Hash() const {
        static_assert(sizeof(storage) == 2 * sizeof(std::uint64_t));
        std::uint64_t words[2];
        std::memcpy(words, storage, sizeof(words));
        return (words[0] ^ (words[1] << 32) ^ (bound ? 1 : 0)) * 0x9E3779B97F4A7C15ULL;
    }

private:
    using Storage = void (NPlug::*)();
    alignas(Storage) unsigned char storage[sizeof(Storage)] = {};
    bool bound = false;
};

// What every instance of a declared property shares: the bound getter and setter and the enumeration-name
// function. Each distinct combination is kept once for the life of the process.
struct NPropertyBinding {
    NPropertyAccessor getter;
    NPropertyAccessor setter;
    NEnumNameFunction enumFunction = nullptr;
};

// The shared record of a combination: null for the empty one (nothing bound, no function) and when memory is
// short. Safe to call from several threads.
const NPropertyBinding* ShareBinding(const NPropertyAccessor& getter, const NPropertyAccessor& setter,
                                     NEnumNameFunction enumFunction);

// What every property declared alike shares: its name (text its holder keeps alive) and its binding. A
// holder class may keep its rows in a static table of its own; ShareRow keeps the others.
struct NPropertyRow {
    const char* name = "";
    const NPropertyBinding* binding = nullptr;
};

// The shared row of a name that the caller keeps alive and a binding, kept for the life of the process; null
// when memory is short or too many rows are kept. Safe to call from several threads.
const NPropertyRow* ShareRow(const char* name, const NPropertyBinding* binding);

// Counts the renames made through NPropertyDescription directly (not through NProperty, which tells its
// owner): an object's name index made before the count moved is made again. Safe from several threads.
std::uint64_t GetPropertyNameEpoch();

// The description that every property carries. A declared property keeps only a pointer to the row its
// class shares (name and binding) and its flags and value type; a property with a name of its own keeps the
// text alone; what few properties have (a label, a stored data type, bounds other than the infinite ones,
// an enumeration list, a registry slot) lives with the name and binding in a block made on first use.
class NPropertyDescription {
public:
    NPropertyDescription() = default;
    NPropertyDescription(const NPropertyDescription&) = delete;
    NPropertyDescription& operator=(const NPropertyDescription&) = delete;
    // Frees the private name copy and the block with the enumeration list the property made.
    ~NPropertyDescription();

    // The flags are the description flags above (bits beyond them are not kept).
    void SetFlag(std::uint32_t bits, bool on) {
        bits &= ~InternalFlags;
        flags = static_cast<std::uint16_t>(on ? flags | bits : flags & ~bits);
    }
    std::uint32_t GetFlags() const { return flags & ~InternalFlags; }
    bool HasFlag(std::uint32_t bits) const { return (flags & bits & ~InternalFlags) != 0; }

    // Keeps a private copy of the name with every '"' dropped and sets PropertyOwnedName.
    void SetName(const char* text);
    // Stores a name that the caller keeps alive (not copied); drops a private copy held before.
    void SetBorrowedName(const char* text);
    const char* GetName() const {
        if ((word & FormText) != 0) {
            return reinterpret_cast<const char*>(word & ~FormMask);
        }
        const NPropertyRow* row = GetRow();
        return row != nullptr ? row->name : "";
    }
    // Null when the property has no label.
    const char* GetLabel() const { return GetBlock() != nullptr ? GetBlock()->label : nullptr; }
    // Keeps a private copy; null removes the label.
    void SetLabel(const char* text);

    // Stores the function and sets PropertyEnumFunction when it is not null, clears the flag otherwise.
    void SetEnumCallback(NEnumNameFunction function);
    NEnumNameFunction GetEnumCallback() const {
        const NPropertyBinding* shared = GetBinding();
        return shared != nullptr ? shared->enumFunction : nullptr;
    }

    NDataType* GetStoredDataType() const { return GetBlock() != nullptr ? GetBlock()->dataType : nullptr; }
    const NPropertyAccessor& GetGetter() const {
        const NPropertyBinding* shared = GetBinding();
        return shared != nullptr ? shared->getter : unbound;
    }
    const NPropertyAccessor& GetSetter() const {
        const NPropertyBinding* shared = GetBinding();
        return shared != nullptr ? shared->setter : unbound;
    }
    // The shared record of the getter, setter and enumeration-name function; null when none is set.
    const NPropertyBinding* GetBinding() const {
        const NPropertyRow* row = GetRow();
        return row != nullptr ? row->binding : nullptr;
    }
    double GetMin() const { return GetBlock() != nullptr ? GetBlock()->minimum : -HUGE_VAL; }
    double GetMax() const { return GetBlock() != nullptr ? GetBlock()->maximum : HUGE_VAL; }
    int GetValueType() const { return valueType; }
    std::int16_t GetRegistrySlot() const { return GetBlock() != nullptr ? GetBlock()->registrySlot : -1; }
    // False, and nothing stored, when memory is short.
    bool SetRegistrySlot(std::int16_t slot);
    // The shared row the description points at, or null when it holds a name of its own or a block.
    const NPropertyRow* GetSharedRow() const { return (word & (FormText | FormBlock)) == 0 ? GetRow() : nullptr; }

    // Bytes of the block a description of a property built in room takes right after the property.
    static std::size_t GetRoomBlockSize();

private:
    friend class NProperty;

    // SetName and SetBorrowedName without counting a raw rename; true when the name's text changed.
    bool StoreName(const char* text);
    bool StoreBorrowedName(const char* text);
    // Keeps a private copy of the text (with every '"' dropped when asked); nothing is made when the private
    // copy already holds it. True when the name's text changed.
    bool StoreCopy(const char* text, bool dropQuotes);
    // Points the description at a shared row (not null); true when the name's text changed.
    bool StoreRow(const NPropertyRow* row);

    // Bits of the flag word that are the description's own business, never answered by GetFlags: the
    // property lives in its holder's room (its texts may then be shared), and the name or the label is a
    // shared text rather than a private copy (PropertyOwnedName still tells that the name is the
    // description's own, as it would be with a copy).
    // The block lives in the room too, right after the property (BlockInRoom): it is never freed alone.
    static constexpr std::uint32_t PlacedInRoom = 0x8000;
    static constexpr std::uint32_t SharedNameText = 0x4000;
    static constexpr std::uint32_t SharedLabelText = 0x2000;
    static constexpr std::uint32_t BlockInRoom = 0x1000;
    static constexpr std::uint32_t InternalFlags = PlacedInRoom | SharedNameText | SharedLabelText | BlockInRoom;

    // The name and binding of a description that has more, and the rest.
    struct Block : NPropertyRow {
        // A private copy or a shared text (SharedLabelText); null when the property has no label.
        const char* label = nullptr;
        NDataType* dataType = nullptr;
        double minimum = -HUGE_VAL;
        double maximum = HUGE_VAL;
        // Made by GetEnumList on request; owned by the description.
        NStringList* enumList = nullptr;
        std::int16_t registrySlot = -1;
    };

    // The low bits of the word tell what it points at: a shared row (or nothing: name "", no binding), a
    // block of this description's own, or this description's own name text (no binding, nothing more).
    static constexpr std::uintptr_t FormBlock = 1;
    static constexpr std::uintptr_t FormText = 2;
    static constexpr std::uintptr_t FormMask = 3;

    static const NPropertyAccessor unbound;

    // The row or the block (which starts with the name and binding); null for a name text or nothing.
    const NPropertyRow* GetRow() const {
        return (word & FormText) != 0 ? nullptr : reinterpret_cast<const NPropertyRow*>(word & ~FormMask);
    }
    Block* GetBlock() const {
        return (word & FormBlock) != 0 ? reinterpret_cast<Block*>(word & ~FormMask) : nullptr;
    }
    // The block, made when missing (with the name and binding held so far); null when memory is short.
    Block* EnsureBlock();
    // Stores a binding and keeps the name; false, and nothing changed, when memory is short.
    bool StoreBinding(const NPropertyBinding* binding);
    // Stores a borrowed name with a binding (after any private copy was freed); false when memory is short.
    bool StoreShared(const char* text, const NPropertyBinding* binding);
    void SetDataType(NDataType* type);
    // False, and nothing stored, when memory is short.
    bool SetBounds(double newMinimum, double newMaximum);
    void Bind(const NPropertyAccessor& newGetter, const NPropertyAccessor& newSetter);
    NStringList* GetEnumList(bool create);
    void FreeOwnedName();
    void FreeLabel(Block* block);
    // A copy of the text for the name or label: shared (shared set) for a property in a room when it can
    // be, else a private heap copy; with dropQuotes every '"' is left out. Null when memory is short.
    char* CopyOf(const char* text, bool dropQuotes, bool& shared) const;

    // A shared row, a block or a name text, told by the low bits (see above).
    std::uintptr_t word = 0;
    std::uint16_t flags = 0;
    // Value-type ids fit 16 bits.
    std::int16_t valueType = ValueTypeUnknown;
    // The owning property's own flag word, kept here so that the three share one 8-byte unit.
    std::uint32_t propertyFlags = 0;
};

static_assert(PropertyEnumFunction < 0x1000, "the description flags fit 16 bits beside the internal ones");

class NProperty : public NPlug {
    ZYN_DECLARE_CLASS_ID()

public:
    // Empty description (name "", no label, value type 0, bounds -HUGE_VAL and +HUGE_VAL), flags 0.
    NProperty() = default;
    // Raises the routing generation: a handle that relied on the property being alive looks again.
    ~NProperty() override;
    // Runs the destructor, then gives the memory back: to the heap, or to the holder's room the property was
    // built in.
    void operator delete(NProperty* property, std::destroying_delete_t);

    // The value as an int: int and enum values, 0 or 1 for bool and Action; 0 for other value types.
    virtual int GetAsInt();
    // Stores an int into int and enum values, 0 or 1 into bool and Action values; false for other types.
    virtual bool SetFromInt(int value);
    // The value as a double (int, enum, bool, Action, float and double values); 0 for other types.
    virtual double GetAsDouble();
    // int, enum, bool and Action take the value truncated toward zero (limited to the int range, NaN as 0);
    // float and double take it as it is; false for other types.
    virtual bool SetFromDouble(double value);
    // Renames the property between PlugEventNameChanging (a false answer cancels) and PlugEventNameChanged;
    // with unique, the name is made
    // unique among the owner's properties first. The stored name is a private copy without '"'.
    virtual void SetName(const char* name, bool unique);
    // Copy the value out of or into storage of the value type's width. Context and time are handed through
    // and not used. Nothing here: the typed subclasses hold the values.
    virtual void GetValue(void* value, NObject* context, NTime time);
    virtual void SetValue(const void* value, NObject* context, NTime time);

    // Makes the property a child of the owner (the owner's AddChild) and stores the name (not copied) and
    // the bound accessors (either may be null).
    void Attach(const char* name, NPlug* owner, const NPropertyAccessor& getter = NPropertyAccessor(),
                const NPropertyAccessor& setter = NPropertyAccessor());
    // Attach with a private copy of the name as it stands (no name events, no binding), for a caller whose
    // text need not outlive the property.
    void AttachCopy(const char* name, NPlug* owner);
    // Attach with the name and binding of a shared row (not null; kept alive by its holder class).
    void AttachRow(const NPropertyRow* row, NPlug* owner);
    // Stores a name (not copied) and a value type.
    void SetNameAndType(const char* name, int valueType);
    const char* GetName() const { return description.GetName(); }
    // Null when the property has no label.
    const char* GetLabel() const { return description.GetLabel(); }
    void SetLabel(const char* text) { description.SetLabel(text); }
    int GetValueType() const { return description.valueType; }
    // Raises the routing generation too: a handle that relied on the value type looks again.
    void SetValueType(int type) {
        description.valueType = static_cast<std::int16_t>(type);
        RaiseRoutingGeneration();
    }
    // The name of the value type ("unknown" for an id outside the table).
    const char* GetValueTypeName() const;
    void SetDataType(NDataType* type) { description.SetDataType(type); }
    // The stored data type, or else the default of the value type: double "Number", NTime "Time",
    // Vector4D "Vector4", Vector3D "Vector", ColorRGB "Color", ColorRGBA "ColorAndAlpha"; null for others.
    NDataType* GetDataType() const;
    NPropertyDescription& GetDescription() { return description; }
    const NPropertyDescription& GetDescription() const { return description; }

    // Description flags.
    std::uint32_t GetDescriptionFlags() const { return description.GetFlags(); }
    void SetDescriptionFlag(std::uint32_t bits, bool on) { description.SetFlag(bits, on); }
    bool IsDynamic() const { return description.HasFlag(PropertyDynamic); }
    bool IsAnimatable() const { return description.HasFlag(PropertyAnimatable); }
    bool IsListMember() const { return description.HasFlag(PropertyListMember); }
    bool IsObjectList() const { return description.HasFlag(PropertyObjectList); }
    bool IsUserProperty() const { return description.HasFlag(PropertyUser); }
    bool IsReaderCreated() const { return description.HasFlag(PropertyReaderCreated); }
    bool IsNamedReference() const { return description.HasFlag(PropertyNamedReference); }

    // The property's own flag word.
    void SetFlag(std::uint32_t bits, bool on) { SetFlags(on ? GetFlags() | bits : GetFlags() & ~bits); }
    bool GetFlag(std::uint32_t bits) const { return (GetFlags() & bits) != 0; }
    void SetFlags(std::uint32_t word) { description.propertyFlags = word; }
    std::uint32_t GetFlags() const { return description.propertyFlags; }
    void SetReadOnly(bool on) { SetFlag(PropertyFlagReadOnly, on); }
    bool IsReadOnly() const { return GetFlag(PropertyFlagReadOnly); }
    bool IsAnimated() const { return GetFlag(PropertyFlagAnimated); }

    // The value's text: "%d" for int, "True"/"False" for bool and Action, "%f" for float and double, the
    // text of charptr and NString, the enumeration name for enum, the time text (type 5, default mode and
    // format) for NTime, "{%f,%f,%f}" for Vector3D, "{%f,%f,%f,%f}" for Vector4D and the colours (a ColorRGB
    // shows 1 as its fourth value), the full name for object ("ObjectList!" or "Object!" when there is no
    // object), "?" for every other type. '.' is the decimal point whatever the locale. A missing charptr
    // text or enumeration name gives the invalid string.
    NString GetValueText();
    // charptr stores the text pointer itself, NString a copy of the text; both answer true. Every other value
    // type answers false and changes nothing.
    bool SetValueText(const char* text);
    // Sets the value from the text form that GetValueText gives, for every value type that has one: int,
    // bool, Action, float, double, charptr and NString (as SetValueText), enum (one of the enumeration
    // names), NTime (a time text), Vector3D (three-value brace list) and Vector4D, ColorRGB, ColorRGBA
    // (four-value brace list). False, and the value unchanged, for a malformed text or another value type.
    bool ParseValueText(const char* text);

    // Bounds. Each setter sends PlugEventRangeChanged only when a stored bound changes, and answers true
    // (false, and nothing changed, when memory is short).
    bool SetMinMax(double minimum, double maximum);
    bool SetMin(double minimum);
    bool SetMax(double maximum);
    double GetMin() const { return description.GetMin(); }
    double GetMax() const { return description.GetMax(); }
    // PlugEventRangeChanged, unconditionally.
    void NotifyChanged();

    // The name of an enumeration value: from the enumeration-name function (not for user properties), else
    // from the enumeration list; null past the list or without one.
    const char* GetEnumName(int index);
    // The enumeration list; with create, an empty list is made when there is none. Null otherwise.
    NStringList* GetEnumList(bool create);

    // The name made unique among the other properties of the owner object: trimmed of spaces ("1" when
    // nothing remains), then numbered: trailing digits are replaced by their value + 1, 2, ..., or " 1",
    // " 2", ... is appended, until no other property has the name (compared byte for byte).
    NString MakeUniqueName(const char* name);

    // The owner plug as an object, or null.
    NObject* GetOwnerObject() const;

    // References (value type Reference): the referenced property is the first source of the property's
    // sub-plug for NProperty; a property of another value type refers to itself.
    bool IsReference() const { return GetValueType() == ValueTypeReference; }
    NProperty* GetReferencedProperty();
    int GetReferrerCount();
    NProperty* GetReferrer(int index);

protected:
    // A property being built in room taken from its holder (NObject::TakePropertyRoom): its memory goes back
    // there, and the texts it is given may be shared ones.
    // blockRoom, when given, is room for the description's block (GetRoomBlockSize bytes, aligned as the
    // property): the description starts with an empty block there, which answers as no block would.
    struct InRoom {};
    NProperty(InRoom, void* blockRoom);

    // PlugEventNameChanging or PlugEventNameChanged through SendEvent: (this property, new name, current or
    // stored name).
    bool SendNameEvent(NPlugEvent event, const char* first, const char* second);

private:
    NPlug* GetReferenceSubPlug();
    bool SendRangeChanged();
    // Tells the owner object that the name changed, so that its name index follows.
    void NoteRenamed(bool changed);

    NPropertyDescription description;
};

// The value-type id whose name equals name byte for byte; 0 when none does.
int FindValueType(const char* name);
// The name of a value-type id; "unknown" outside the table.
const char* GetValueTypeNameOf(int valueType);

// The receiver of an NCallbackProperty's notifications.
class NPropertyCallback {
public:
    virtual ~NPropertyCallback() = default;
    virtual void OnFirstNotification(std::intptr_t firstUser, std::intptr_t a, std::intptr_t b,
                                     std::intptr_t secondUser) = 0;
    virtual void OnSecondNotification(std::intptr_t firstUser, std::intptr_t a, std::intptr_t b) = 0;
};

// A property that forwards two notifications to a callback object with two user words. It reports the
// identity of NProperty.
class NCallbackProperty : public NProperty {
public:
    void SetCallback(NPropertyCallback* receiver, std::intptr_t first, std::intptr_t second) {
        callback = receiver;
        firstUser = first;
        secondUser = second;
    }
    NPropertyCallback* GetCallback() const { return callback; }
    // (first user word, a, b, second user word) to the first notification; nothing without a callback.
    void NotifyFirst(std::intptr_t a, std::intptr_t b);
    // (first user word, a, b) to the second notification; nothing without a callback.
    void NotifySecond(std::intptr_t a, std::intptr_t b);

private:
    NPropertyCallback* callback = nullptr;
    std::intptr_t firstUser = 0;
    std::intptr_t secondUser = 0;
};

}  // namespace zyn
