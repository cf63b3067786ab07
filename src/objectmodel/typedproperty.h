// NTypedProperty<T>: the property class of one value type. It keeps a cache of the value and either holds
// the value itself or is bound to a getter and a setter of its owner (member functions of the holder that
// owns it). Every set is announced with PlugEventValueChanging before and PlugEventValueChanged after.
#pragma once

#include "foundation/memoryrefusal.h"
#include "foundation/nstring.h"
#include "foundation/time.h"
#include "foundation/vector.h"
#include "objectmodel/object.h"
#include "objectmodel/property.h"
#include "objectmodel/propertyroom.h"
#include "objectmodel/propertyvalue.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <typeinfo>

namespace zyn {

// What a typed property needs to know of its value type: the value-type id, how many leading doubles move
// in and out (0 = the whole value), and the initial value.
template <class T> struct NPropertyValueTraits;

template <> struct NPropertyValueTraits<int> {
    static constexpr int valueType = ValueTypeInt;
    static constexpr int movedComponents = 0;
    static int Initial() { return 0; }
};

template <> struct NPropertyValueTraits<bool> {
    static constexpr int valueType = ValueTypeBool;
    static constexpr int movedComponents = 0;
    static bool Initial() { return false; }
};

template <> struct NPropertyValueTraits<float> {
    static constexpr int valueType = ValueTypeFloat;
    static constexpr int movedComponents = 0;
    static float Initial() { return 0.0f; }
};

template <> struct NPropertyValueTraits<double> {
    static constexpr int valueType = ValueTypeDouble;
    static constexpr int movedComponents = 0;
    static double Initial() { return 0.0; }
};

// A text pointer; the property does not copy or own the text.
template <> struct NPropertyValueTraits<const char*> {
    static constexpr int valueType = ValueTypeCharPtr;
    static constexpr int movedComponents = 0;
    static const char* Initial() { return nullptr; }
};

template <> struct NPropertyValueTraits<NTime> {
    static constexpr int valueType = ValueTypeTime;
    static constexpr int movedComponents = 0;
    static NTime Initial() { return NTime(0); }
};

template <> struct NPropertyValueTraits<NString> {
    static constexpr int valueType = ValueTypeString;
    static constexpr int movedComponents = 0;
    static NString Initial() { return NString(); }
};

template <> struct NPropertyValueTraits<NObject*> {
    static constexpr int valueType = ValueTypeObject;
    static constexpr int movedComponents = 0;
    static NObject* Initial() { return nullptr; }
};

// Vector3D: x, y, z move; the fourth component stays as it is (1 in the cache).
template <> struct NPropertyValueTraits<NZynVector4> {
    static constexpr int valueType = ValueTypeVector3D;
    static constexpr int movedComponents = 3;
    static NZynVector4 Initial() { return NZynVector4(0.0, 0.0, 0.0, 1.0); }
};

// ColorRGB: r, g, b move; the fourth component stays as it is (1 in the cache).
template <> struct NPropertyValueTraits<NColorRGB> {
    static constexpr int valueType = ValueTypeColorRGB;
    static constexpr int movedComponents = 3;
    static NColorRGB Initial() { return NColorRGB(); }
};

template <> struct NPropertyValueTraits<NColorRGBA> {
    static constexpr int valueType = ValueTypeColorRGBA;
    static constexpr int movedComponents = 0;
    static NColorRGBA Initial() { return NColorRGBA(); }
};

template <> struct NPropertyValueTraits<NReferenceValue> {
    static constexpr int valueType = ValueTypeReference;
    static constexpr int movedComponents = 0;
    static NReferenceValue Initial() { return NReferenceValue(); }
};

// The enumerations of the property holders: 32-bit values of value type enum.
template <class T>
requires std::is_enum_v<T>
struct NPropertyValueTraits<T> {
    static_assert(sizeof(T) == sizeof(int), "enumeration values are read and written as ints");
    static constexpr int valueType = ValueTypeEnum;
    static constexpr int movedComponents = 0;
    static T Initial() { return T{}; }
};

template <class T> class NTypedProperty : public NProperty {
public:
    using Traits = NPropertyValueTraits<T>;
    // The bound accessors as members of the owner plug: a getter answering the value, a setter taking it by
    // value.
    using Getter = T (NPlug::*)();
    using Setter = void (NPlug::*)(T);

    // The initial cache; value type 0 until InitValueType.
    NTypedProperty() : cache(Traits::Initial()) {}

    // Builds a dynamic property and registers it with its owner in one step: the property flags, a child of
    // the owner named name (an owned copy; PlugEventNameChanging and PlugEventNameChanged, and a copy without
    // events when the owner refuses PlugEventNameChanging), the class's value type, the user flag, the
    // dynamic flag and the data type; the plug to connect (when given) becomes its source; the owner's
    // AddProperty adds it to the owner's list.
    NTypedProperty(NObject* owner, const char* name, NDataType* dataType, bool user, NPlug* connect,
                   std::uint32_t propertyFlags)
        : cache(Traits::Initial()) {
        Build(owner, name, dataType, user, connect, propertyFlags);
    }
    // The same, for a property built in room its owner gave (NObject::TakePropertyRoom), with room for its
    // description's block right after it.
    NTypedProperty(InRoom inRoom, void* blockRoom, NObject* owner, const char* name, NDataType* dataType,
                   bool user, NPlug* connect, std::uint32_t propertyFlags)
        : NProperty(inRoom, blockRoom), cache(Traits::Initial()) {
        Build(owner, name, dataType, user, connect, propertyFlags);
    }

    // Builds the property, and the block its description takes once it has a label, a data type or bounds,
    // in room its owner gives when the owner has room for both, else on the heap (null when memory is
    // short): see the creating constructor.
    static NTypedProperty* Make(NObject* owner, const char* name, NDataType* dataType, bool user,
                                NPlug* connect, std::uint32_t propertyFlags) {
        if constexpr (alignof(NTypedProperty) <= NPropertyRoom::Alignment) {
            constexpr std::size_t objectSize =
                (sizeof(NTypedProperty) + NPropertyRoom::Alignment - 1) & ~(NPropertyRoom::Alignment - 1);
            const std::size_t size = objectSize + NPropertyDescription::GetRoomBlockSize();
            if (void* memory = owner != nullptr ? owner->TakePropertyRoom(size) : nullptr) {
                return new (memory) NTypedProperty(InRoom{}, static_cast<unsigned char*>(memory) + objectSize,
                                                   owner, name, dataType, user, connect, propertyFlags);
            }
        }
        return NewOrNoteRefusal<NTypedProperty>(owner, name, dataType, user, connect, propertyFlags);
    }

private:
    void Build(NObject* owner, const char* name, NDataType* dataType, bool user, NPlug* connect,
               std::uint32_t propertyFlags) {
        SetFlags(propertyFlags);
        NProperty::AttachCopy(name, owner);
        SetName(name, false);
        // An owner that refuses the rename still leaves the property its own copy of the name: the caller's
        // text need not outlive the property.
        if (!GetDescription().HasFlag(PropertyOwnedName)) {
            GetDescription().SetName(GetName());
        }
        InitValueType();
        SetDescriptionFlag(PropertyUser, user);
        SetDescriptionFlag(PropertyDynamic, true);
        SetDataType(dataType);
        if (connect != nullptr) {
            ConnectSrc(connect, 0);
        }
        if (owner != nullptr) {
            owner->AddProperty(this);
        }
    }

public:
    // Sets the value type of the class (the int class also serves enum and the bool class Action: their
    // holders set that value type afterwards).
    void InitValueType() { SetValueType(Traits::valueType); }

    using NProperty::Attach;
    // Binds the property to a getter and a setter of the holder that owns it (either may be null; a holder
    // base class may declare them). The owner becomes the property's owner plug.
    template <class Owner, class Holder>
    requires std::is_base_of_v<NPlug, Holder> && std::is_base_of_v<Holder, Owner>
    void Attach(const char* name, Owner* owner, T (Holder::*getter)(),
                void (std::type_identity_t<Holder>::*setter)(T)) {
        NProperty::Attach(name, owner, NPropertyAccessor::From(static_cast<Getter>(getter)),
                          NPropertyAccessor::From(static_cast<Setter>(setter)));
    }

    // Declares the property on its holder: adds it to the holder's property list, sets the class's value
    // type and attaches it to the holder, unbound or bound to the holder's getter and setter.
    void Declare(NObject* owner, const char* name) {
        owner->AddProperty(this);
        InitValueType();
        NProperty::Attach(name, owner);
    }
    // Declares the property under a row of its holder class's own table (name and binding).
    void Declare(NObject* owner, const NPropertyRow& row) {
        owner->AddProperty(this);
        InitValueType();
        NProperty::AttachRow(&row, owner);
    }
    template <class Owner, class Holder>
    requires std::is_base_of_v<NObject, Owner> && std::is_base_of_v<NPlug, Holder> &&
        std::is_base_of_v<Holder, Owner>
    void Declare(Owner* owner, const char* name, T (Holder::*getter)(),
                 void (std::type_identity_t<Holder>::*setter)(T)) {
        owner->AddProperty(this);
        InitValueType();
        Attach(name, owner, getter, setter);
    }

    // Fills storage of the value type: from the getter (which refreshes the cache) when one is bound, else
    // from the cache. Vector3D and ColorRGB write three doubles and leave the fourth alone.
    void GetValue(void* value, NObject*, NTime) override {
        Refresh();
        if (value != &cache) {
            Write(value, cache);
        }
    }

    // PlugEventValueChanging (this property, the new value, the cache), then the setter with the new value
    // when one is bound (the cache stays as it is) or else the cache takes the value, then
    // PlugEventValueChanged (this property, the
    // new value, null). Vector3D and ColorRGB take three components; the setter gets them with the fourth of
    // the initial value.
    void SetValue(const void* value, NObject*, NTime) override {
        // This very class sends NPlug's value events, which need not be sent when nobody would hear them.
        static_assert((KeptFunctionsOf<NTypedProperty>() & ClassKeepsPlugValueEvents) != 0);
        Store(value, IsExactly(this) && ValueEventsUnheard(this));
    }

    // The property as this very class (not a subclass, whose virtual functions may differ), or null.
    static NTypedProperty* Exactly(NProperty* property) {
        return property != nullptr && IsExactly(property) ? static_cast<NTypedProperty*>(property) : nullptr;
    }
    // For a property of this very class (see Exactly), GetValue and SetValue without a virtual call. The
    // caller of SetDirect tells whether a value event would reach nobody now (ValueEventsUnheard).
    const T& GetDirect() { return Refresh(); }
    void SetDirect(const T& value, bool unheard) { Store(&value, unheard); }
    // GetDirect and SetDirect in as few steps as they take, for a caller that knows the property to be of
    // this very class, with an owner, and nobody to hear its value events; SetQuiet sends none.
    const T& GetQuiet() {
        const NPropertyAccessor& getter = GetDescription().GetGetter();
        if (getter.IsBound()) {
            Take(cache, (GetOwner()->*getter.As<Getter>())());
        }
        return cache;
    }
    void SetQuiet(const T& value) {
        const NPropertyAccessor& setter = GetDescription().GetSetter();
        if (setter.IsBound()) {
            (GetOwner()->*setter.As<Setter>())(value);
        } else {
            Take(cache, value);
        }
    }

    // Stores a value in the cache (what a bound getter answered, or the value of a property without a
    // bound setter), for a caller that calls the accessors itself.
    void KeepInCache(const T& value) { Take(cache, value); }

    // The value through GetValue (context and time handed on), as the cache holds it afterwards.
    T Get() { return Get(nullptr, NTime(0)); }
    T Get(NObject* context) {
        GetValue(&cache, context, NTime(0));
        return cache;
    }
    T Get(NTime time) { return Get(nullptr, time); }
    // The context is not handed on here.
    T Get(NObject*, NTime time) {
        GetValue(&cache, nullptr, time);
        return cache;
    }

    // Sets the value through SetValue (context and time handed on).
    void Set(T value) { SetValue(&value, nullptr, NTime(0)); }
    void Set(T value, NObject* context) { SetValue(&value, context, NTime(0)); }
    void Set(T value, NTime time) { SetValue(&value, nullptr, time); }
    // The context is not handed on here.
    void Set(T value, NObject*, NTime time) { SetValue(&value, nullptr, time); }

    // Reads the other property's value (into its cache), sets it on this property and keeps it in this
    // property's cache.
    void CopyFrom(NTypedProperty& other) {
        other.GetValue(&other.cache, nullptr, NTime(0));
        SetValue(&other.cache, nullptr, NTime(0));
        cache = other.cache;
    }

    // The cache: the value of an unbound property, the value the getter last answered for a bound one.
    const T& GetCache() const { return cache; }

private:
    static constexpr int moved = Traits::movedComponents;

    static bool IsExactly(const NProperty* property) {
        const std::type_info& type = typeid(*property);
        return &type == &typeid(NTypedProperty) || type == typeid(NTypedProperty);
    }

    // The cache, refreshed from the getter when one is bound.
    const T& Refresh() {
        const NPropertyAccessor& getter = GetDescription().GetGetter();
        NPlug* owner = GetOwner();
        if (getter.IsBound() && owner != nullptr) {
            Take(cache, (owner->*getter.As<Getter>())());
        }
        return cache;
    }

    // SetValue's work; unheard tells that a value event would reach nobody now (see ValueEventsUnheard).
    // The setter may change that: the second event is tested again when the routing has changed meanwhile.
    void Store(const void* value, bool unheard) {
        if (!unheard) {
            SendValueEvent(nullptr, PlugEventValueChanging, this, value, &cache, nullptr);
        }
        const std::uint64_t routing = GetRoutingGeneration();
        const NPropertyAccessor& setter = GetDescription().GetSetter();
        NPlug* owner = GetOwner();
        if (setter.IsBound() && owner != nullptr) {
            (owner->*setter.As<Setter>())(Read(value));
        } else if (value != &cache) {
            Take(cache, Read(value));
        }
        if (!unheard || (GetRoutingGeneration() != routing && !ValueEventsUnheard(this))) {
            SendValueEvent(nullptr, PlugEventValueChanged, this, value, nullptr, nullptr);
        }
    }

    // target takes the value: the moved components, or all of it.
    static void Take(T& target, const T& value) {
        if constexpr (moved > 0) {
            for (int i = 0; i < moved; ++i) {
                target[i] = value[i];
            }
        } else {
            target = value;
        }
    }

    // The value in caller storage, completed from the initial value where components do not move.
    static T Read(const void* value) {
        if constexpr (moved > 0) {
            T result = Traits::Initial();
            const double* components = static_cast<const double*>(value);
            for (int i = 0; i < moved; ++i) {
                result[i] = components[i];
            }
            return result;
        } else if constexpr (std::is_trivially_copyable_v<T>) {
            T result;
            std::memcpy(&result, value, sizeof(T));
            return result;
        } else {
            return *static_cast<const T*>(value);
        }
    }

    static void Write(void* value, const T& source) {
        if constexpr (moved > 0) {
            double* components = static_cast<double*>(value);
            for (int i = 0; i < moved; ++i) {
                components[i] = source[i];
            }
        } else if constexpr (std::is_trivially_copyable_v<T>) {
            std::memcpy(value, &source, sizeof(T));
        } else {
            *static_cast<T*>(value) = source;
        }
    }

    T cache;
};

// Makes the typed property for a value type through the creating constructor: the int class for int and
// enum, the bool class for bool and Action (the value type set afterwards), and the classes of double,
// NTime, NString, object, Vector3D, ColorRGB, ColorRGBA and Reference. Null for every other value type (and
// when memory is short).
NProperty* NewTypedProperty(NObject* owner, const char* name, int valueType, NDataType* dataType, bool user,
                            NPlug* connect, std::uint32_t propertyFlags);

}  // namespace zyn
