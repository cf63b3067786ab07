// NZynProperty: the property handle through which the scene classes reach their properties. A handle wraps
// an object-model property or, before one exists, carries a stand-alone description of the property to be
// made; it offers the value through a few kinds (bool, real, colour, integer, vector) and tells the
// property handler that owns it after every value change made through it.
#pragma once

#include "foundation/nstring.h"
#include "foundation/vector.h"
#include "objectmodel/plugreference.h"
#include "objectmodel/propertyhandler.h"
#include "objectmodel/typedproperty.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <typeinfo>

namespace zyn {

// The kinds of value a handle offers; their names are also names of animation data types.
enum NZynPropertyKind : int {
    PropertyKindUnidentified = 0,
    PropertyKindBool = 1,
    PropertyKindReal = 2,
    PropertyKindColor = 3,
    PropertyKindInteger = 4,
    PropertyKindVector = 5,
};

// Handle flags, mirrored on a wrapped property's description flags.
constexpr int HandleFlagAnimatable = 1;
constexpr int HandleFlagUser = 2;
constexpr int HandleFlagReaderCreated = 4;

class NZynProperty final {
public:
    // A scene makes fifty and more handles a node: each takes a slot of a pool of handle-sized slots, not a
    // heap block of its own. The nothrow form answers null when memory is refused, the other throws
    // std::bad_alloc.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept;
    // Handles in use in the process: made through new and not yet deleted, and reserved to be made on first
    // need (see NoteReserved).
    static std::int64_t GetPooledCount();
    // A holder of handles made on first need counts them in (positive) and out (negative) here.
    static void NoteReserved(std::int64_t delta);

    // A stand-alone handle whose kind is found by name ("Bool", "Real", "Color", "Integer", "Vector";
    // anything else is unidentified).
    NZynProperty(void* userData, const char* name, const char* kindName, const char* label);
    // A stand-alone handle with a kind and handle flags.
    NZynProperty(void* userData, const char* name, int kind, const char* label, int flags);
    // A handle wrapping a property (alive, or null).
    NZynProperty(void* userData, NProperty* property);
    NZynProperty(const NZynProperty&) = delete;
    NZynProperty& operator=(const NZynProperty&) = delete;
    // Deletes the stand-alone description; never destroys the property.
    ~NZynProperty();

    // The handler told of value changes; null until set.
    void SetOwner(NZynPropertyHandler* handler) {
        owner = handler;
        quietStamp = 0;
    }
    NZynPropertyHandler* GetOwner() const { return owner; }
    // The wrapped property while it lives; null without one and once it is gone (the handle keeps the
    // property's weak reference, so a destroyed property, or a new one at its address, is never answered).
    NProperty* GetProperty() const {
        return property != nullptr && (reference.GetSlot() == nullptr || reference.IsValid()) ? property
                                                                                              : nullptr;
    }
    // Binds or (with null) unbinds the wrapped property, which must be alive; the property handler does this.
    void SetProperty(NProperty* wrapped);
    void* GetUserData() const { return description != nullptr ? description->userData : nullptr; }
    // True when the property is not null and is the live wrapped one.
    bool IsProperty(const NProperty* other) const { return other != nullptr && other == GetProperty(); }

    // Setters: nothing without a wrapped property. The bool, int and double setters tell the owner after
    // the property's numeric accessor, whether or not it took the value.
    void Set(bool value);
    void Set(int value);
    void Set(double value);
    // ColorRGB takes r, g, b; ColorRGBA takes r, g, b and alpha 1; other value types nothing (no
    // notification).
    void Set(const NZynColor& color);
    // A colour property takes (x, y, z) clamped to [0, 1] as a colour; a Vector3D property takes (x, y, z);
    // other value types nothing (no notification).
    void Set(double x, double y, double z);

    // Getters: the output stays untouched without a wrapped property.
    void Get(bool& value) const;
    void Get(int& value) const;
    void Get(double& value) const;
    // r, g, b of a colour property; the caller's alpha stays. Nothing for other value types.
    void Get(NZynColor& color) const;
    // r, g, b of a colour property or x, y, z of a Vector3D property; nothing for other value types.
    void Get(double& x, double& y, double& z) const;

    // The kind of the wrapped property's value type, else the stand-alone kind, else unidentified.
    int GetPropertyType() const;

    // The wrapped property's name, else the stand-alone name, else "".
    const char* GetName() const;
    // The label (the name when the label is empty or missing).
    const char* GetLabel() const;
    // Sets the wrapped property's label when there is one, else the stand-alone label.
    void SetLabel(const char* text);

    // Sets or clears handle flags in the stand-alone description and, translated, on the wrapped property.
    void SetFlag(int bits, bool on);
    // With a wrapped property: its description flag for handle flag 1, 2 or 4 (false for any other value).
    // Without one: the stand-alone flags tested against the bits. Without either: false.
    bool GetFlag(int bit) const;

    // Bounds: read from the wrapped property, else the stand-alone description, else -HUGE_VAL and
    // +HUGE_VAL; written to both where they exist (the property announcing a change with
    // PlugEventRangeChanged).
    void SetMin(double minimum);
    double GetMin() const;
    void SetMax(double maximum);
    double GetMax() const;
    void SetMinMax(double minimum, double maximum);

private:
    // The stand-alone description, and the user data of a handle that has any; made only for a handle made
    // without a property or with user data.
    struct Description {
        NString name;
        int kind;
        NString label;
        double minimum;
        double maximum;
        int flags;
        // False for a block that only keeps the user data of a handle made on a property.
        bool standAlone;
        void* userData;
    };

    void MakeDescription(const char* name, int kind, const char* label, int flags, void* data);
    // The stand-alone description, or null.
    Description* StandAlone() const {
        return description != nullptr && description->standAlone ? description : nullptr;
    }
    void NotifyOwner();
    // The quiet path. A handle remembers, with the routing generation at that moment, that its property
    // was alive and exactly the typed property class of one value kind with its value type, that its
    // value events would reach nobody, and that the handle's owner is the property's own holder, whose class
    // (quietHolderType) passes changes straight to its element; and whether the holder had an element then.
    // For the real kind it also remembers where the value is: behind the holder's bound getter and setter
    // (quietAccessors), or in the property's cache. While the generation stays, a read is one compare and
    // one call (or one load), and a write compares the holder's class too. A property with only one of its
    // accessors bound is quiet too, but takes the way through the property.
    enum QuietKind : std::uint64_t { QuietNone = 0, QuietDouble = 1, QuietInt = 2, QuietBool = 3 };
    static constexpr int QuietKindBits = 8;
    // Stamp bits beside the kind: where the value is was remembered (behind the accessors, or in the
    // cache when QuietOnProperty is set too); the holder had an element.
    static constexpr std::uint64_t QuietOnProperty = 0x20;
    static constexpr std::uint64_t QuietDirect = 0x40;
    static constexpr std::uint64_t QuietTellsElement = 0x80;
    static constexpr std::uint64_t QuietFlagBits = QuietOnProperty | QuietDirect | QuietTellsElement;
    // The stamp of a kind now: the routing generation above the kind.
    static std::uint64_t QuietStampOf(QuietKind kind) {
        return (NPlug::GetRoutingGeneration() << QuietKindBits) | kind;
    }
    // True while the holder's class is the remembered one; asked only while a stamp stays, when the owner is
    // the holder (a reference: its class is asked without a null test).
    bool HolderClassStays() const {
        const NZynPropertyHandler& holder = *owner;
        return quietHolderType == &typeid(holder);
    }
    // True while the remembered stamp is of this kind and the generation stays.
    bool IsQuiet(QuietKind kind) const { return (quietStamp & ~QuietFlagBits) == QuietStampOf(kind); }
    // Looks again, remembers what it finds and answers whether the property is now quiet as that kind.
    bool FindQuiet(NProperty* live, QuietKind kind) const;
    // What a quiet write does when the routing changed in the setter or an element is to be told.
    void AfterQuietSet(NProperty* live, const void* value, std::uint64_t stamp);
    // Sets the value on a property of exactly that class, and tells the owner.
    template <class T> void SetTyped(NTypedProperty<T>* typed, T value, QuietKind kind);
    // The live property (GetProperty); without a look at its slot while a remembered stamp stays.
    NProperty* Live() const;
    // Set(double) and Get(double) off the quiet path.
    void SetDouble(double value);
    void GetDouble(double& value) const;
    // SetFromInt and the notification, straight to the typed property where the class is known.
    void SetInt(NProperty* live, int value);
    // Sets a colour (r, g, b) on a colour property; false for other value types.
    static bool SetColor(NProperty* live, double r, double g, double b);

    // The members a quiet read or write uses come first.
    NProperty* property = nullptr;
    // What FindQuiet found: its stamp (0 for nothing), the accessors and the holder's class.
    mutable std::uint64_t quietStamp = 0;
    mutable const NPropertyBinding* quietAccessors = nullptr;
    NZynPropertyHandler* owner = nullptr;
    mutable const std::type_info* quietHolderType = nullptr;
    // The wrapped property's weak reference; empty for a property without a handle slot, which is then
    // taken as it is.
    NPlugReference reference;
    Description* description = nullptr;
};

// The quiet paths of the real kind inline, with as few tests as they need; everything else out of line.
inline void NZynProperty::Set(double value) {
    const std::uint64_t stamp = quietStamp;
    const std::uint64_t seen = stamp | QuietTellsElement;
    const std::uint64_t bound = QuietStampOf(QuietDouble) | QuietDirect | QuietTellsElement;
    if (seen == bound) [[likely]] {
        if (!HolderClassStays()) [[unlikely]] {
            SetDouble(value);
            return;
        }
        (static_cast<NPlug*>(owner)->*quietAccessors->setter.AsBound<NTypedProperty<double>::Setter>())(
            value);
    } else if (seen == (bound | QuietOnProperty) && HolderClassStays()) {
        static_cast<NTypedProperty<double>*>(property)->KeepInCache(value);
    } else {
        SetDouble(value);
        return;
    }
    // One compare: the routing changed in the setter, or the stamp holds an element to tell.
    if ((QuietStampOf(QuietDouble) | QuietDirect | QuietOnProperty) != (stamp | QuietOnProperty))
        [[unlikely]] {
        AfterQuietSet(property, &value, stamp);
    }
}

inline void NZynProperty::Get(double& value) const {
    const std::uint64_t seen = quietStamp | QuietTellsElement;
    const std::uint64_t bound = QuietStampOf(QuietDouble) | QuietDirect | QuietTellsElement;
    if (seen == bound) [[likely]] {
        value =
            (static_cast<NPlug*>(owner)->*quietAccessors->getter.AsBound<NTypedProperty<double>::Getter>())();
        static_cast<NTypedProperty<double>*>(property)->KeepInCache(value);
    } else if (seen == (bound | QuietOnProperty)) {
        value = static_cast<NTypedProperty<double>*>(property)->GetCache();
    } else {
        GetDouble(value);
    }
}

// The name of a kind; null outside 0 .. 5.
const char* GetPropertyTypeName(int kind);
// The kind of a name, compared case-sensitively with "Bool", "Real", "Color", "Integer" and "Vector"; 0
// (unidentified) for a null or any other name.
int FindPropertyType(const char* name);
// The description flags that handle flags (1, 2 and 4, several at once) stand for.
std::uint32_t HandleFlagsToDescriptionFlags(int flags);

}  // namespace zyn
