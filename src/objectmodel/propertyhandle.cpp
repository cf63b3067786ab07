// NZynProperty: the stand-alone description, the value kinds, the typed setters and getters with the owner
// notification, flags, labels and bounds.
#include "objectmodel/propertyhandle.h"

#include "objectmodel/property.h"
#include "objectmodel/propertyhandler.h"
#include "objectmodel/propertyvalue.h"
#include "objectmodel/slotpool.h"
#include "objectmodel/typedproperty.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

namespace zyn {

namespace {
// Indexed by kind, so the entries follow the enum values 0 to 5. The two lookups below also take
// PropertyKindVector as the last index; a new kind must extend the table and both limits together.
const char* const kindNames[] = {"Unidentified", "Bool", "Real", "Color", "Integer", "Vector"};

// Folds several value types into one kind: float and double both answer real, RGB and RGBA both
// answer colour. Enum and action have no case here, although the numeric accessors treat them like
// int and bool.
int KindOfValueType(int valueType) {
    switch (valueType) {
    case ValueTypeBool:
        return PropertyKindBool;
    case ValueTypeFloat:
    case ValueTypeDouble:
        return PropertyKindReal;
    case ValueTypeColorRGB:
    case ValueTypeColorRGBA:
        return PropertyKindColor;
    case ValueTypeInt:
        return PropertyKindInteger;
    case ValueTypeVector3D:
        return PropertyKindVector;
    default:
        return PropertyKindUnidentified;
    }
}

// The description flag of one handle flag; 0 for anything but 1, 2 and 4.
std::uint32_t DescriptionFlagOf(int bit) {
    // Matches one whole value, not a mask: 3 (animatable and user together) falls to the default
    // and gives 0, so callers with several bits must split them first.
    switch (bit) {
    case HandleFlagAnimatable:
        return PropertyAnimatable;
    case HandleFlagUser:
        return PropertyUser;
    case HandleFlagReaderCreated:
        return PropertyReaderCreated;
    default:
        return 0;
    }
}

// The property as exactly NTypedProperty<T> when its value type is one of the two that the numeric
// accessors route to that class; null otherwise (the property's own accessors then do the work).
template <class T> NTypedProperty<T>* Direct(NProperty* property, int valueType, int otherValueType) {
    // The value type is compared first as a cheap filter, then Exactly confirms the class. A
    // caller with only one matching value type passes it twice.
    const int own = property->GetValueType();
    return own == valueType || own == otherValueType ? NTypedProperty<T>::Exactly(property) : nullptr;
}

// GetAsInt without its virtual calls where the class is known.
int LoadInt(NProperty* property) {
    if (NTypedProperty<int>* typed = Direct<int>(property, ValueTypeInt, ValueTypeEnum)) {
        return typed->GetDirect();
    }
    if (NTypedProperty<bool>* flag = Direct<bool>(property, ValueTypeBool, ValueTypeAction)) {
        return flag->GetDirect() ? 1 : 0;
    }
    return property->GetAsInt();
}
// The slots of every handle made through new; it lives until the process ends, so a handle deleted during
// the end of the process still finds it.
NSlotPool& HandleSlotPool() {
    // In static storage, so that a first handle made under a shortage finds the pool, and never destroyed.
    alignas(NSlotPool) static unsigned char storage[sizeof(NSlotPool)];
    // The function-local static builds the pool once, on the first call, even when several threads
    // arrive together. Only the pointer is static, so no destructor is registered for the pool.
    static NSlotPool* const pool = ::new (static_cast<void*>(storage)) NSlotPool(sizeof(NZynProperty));
    return *pool;
}
} // namespace

// Shares the nothrow form's path, so both forms draw from the same pool; this one only turns a
// null into an exception.
void* NZynProperty::operator new(std::size_t size) {
    void* block = operator new(size, std::nothrow);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void* NZynProperty::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // The class is final: every handle has the pool's slot size.
    return size <= sizeof(NZynProperty) ? HandleSlotPool().Allocate() : nullptr;
}

void NZynProperty::operator delete(void* block) noexcept {
    NSlotPool::Release(block);
}

// The language calls this form when a constructor throws after a nothrow new; without it that slot
// would stay taken.
void NZynProperty::operator delete(void* block, const std::nothrow_t&) noexcept {
    NSlotPool::Release(block);
}

namespace {

// Relaxed order is enough because the number is only a tally and no other data is published
// through it.
std::atomic<std::int64_t> reservedHandleCount{0};

} // namespace

// The two counters are read one after the other, so the sum can mix two moments while other
// threads make or delete handles.
std::int64_t NZynProperty::GetPooledCount() {
    return HandleSlotPool().GetUsedCount() + reservedHandleCount.load(std::memory_order_relaxed);
}

// A reserved handle that is then made through new is counted by the pool as well, so its
// reservation has to be taken out or it counts twice.
void NZynProperty::NoteReserved(std::int64_t delta) {
    reservedHandleCount.fetch_add(delta, std::memory_order_relaxed);
}

// Kind 0 answers "Unidentified"; -1 and 6 answer null.
const char* GetPropertyTypeName(int kind) {
    return kind >= 0 && kind <= PropertyKindVector ? kindNames[kind] : nullptr;
}

int FindPropertyType(const char* name) {
    if (name == nullptr) {
        return PropertyKindUnidentified;
    }
    // Starts after the unidentified entry; that name falls through the loop and gets the same
    // answer as an unknown one.
    for (int kind = PropertyKindBool; kind <= PropertyKindVector; ++kind) {
        if (std::strcmp(name, kindNames[kind]) == 0) {
            return kind;
        }
    }
    return PropertyKindUnidentified;
}

// Masks out each bit before translating it. Flags 5 becomes 1, 0 and 4, which gives
// PropertyAnimatable | PropertyReaderCreated; a cleared bit adds 0.
std::uint32_t HandleFlagsToDescriptionFlags(int flags) {
    return DescriptionFlagOf(flags & HandleFlagAnimatable) | DescriptionFlagOf(flags & HandleFlagUser) |
           DescriptionFlagOf(flags & HandleFlagReaderCreated);
}

NZynProperty::NZynProperty(void* userData, const char* name, const char* kindName, const char* label) {
    MakeDescription(name, FindPropertyType(kindName), label, 0, userData);
}

NZynProperty::NZynProperty(void* userData, const char* name, int kind, const char* label, int flags) {
    MakeDescription(name, kind, label, flags, userData);
}

// The pointer and its weak reference start from the same property. The block made for user data
// has standAlone false, so kind, label, flags and bounds are never read from it.
NZynProperty::NZynProperty(void* userData, NProperty* property) : property(property), reference(property) {
    if (userData != nullptr) {
        description = new (std::nothrow) Description{
            NString(), PropertyKindUnidentified, NString(), -HUGE_VAL, HUGE_VAL, 0, false, userData};
    }
}

NZynProperty::~NZynProperty() {
    delete description;
}

// Runs only from constructors, as it overwrites the pointer without deleting an earlier block.
// When memory is refused the description stays null, and the accessors then answer their defaults.
void NZynProperty::MakeDescription(const char* name, int kind, const char* label, int flags, void* data) {
    description = new (std::nothrow) Description{NString(name != nullptr ? name : ""),
                                                 kind,
                                                 NString(label != nullptr ? label : ""),
                                                 -HUGE_VAL,
                                                 HUGE_VAL,
                                                 flags,
                                                 true,
                                                 data};
}

// Pointer and reference must change together, since GetProperty judges the one by the other. The
// description is kept, so stand-alone values answer again after unbinding.
void NZynProperty::SetProperty(NProperty* wrapped) {
    property = wrapped;
    reference = NPlugReference(wrapped);
    // The quiet paths cast the property on the word of the stamp, so a stamp from the previous
    // property must not outlive it.
    quietStamp = 0;
}

// An unchanged generation stands in for the weak reference check, so the shortcut depends on the
// generation moving on whenever a wrapped property goes away.
inline NProperty* NZynProperty::Live() const {
    return (quietStamp >> QuietKindBits) == NPlug::GetRoutingGeneration() ? property : GetProperty();
}

bool NZynProperty::FindQuiet(NProperty* live, QuietKind kind) const {
    // Indexed by QuietKind. Type addresses are compared, not names; a mismatch only means the
    // slower path is taken.
    static const std::type_info* const classes[] = {nullptr, &typeid(NTypedProperty<double>),
                                                    &typeid(NTypedProperty<int>),
                                                    &typeid(NTypedProperty<bool>)};
    // Cleared first, so that each early return leaves the handle with nothing remembered.
    quietStamp = 0;
    NPlug* holder = live->GetOwner();
    // The owner must be the property's own holder, because the quiet paths call accessors and
    // reach the element through the owner.
    if (holder == nullptr || holder != owner || &typeid(*live) != classes[kind]) {
        return false;
    }
    // Taken before the remaining checks, so a routing change during them leaves the stamp already
    // out of date. With generation 9 a real stamp starts as 0x901; adding the element and direct
    // bits makes it 0x9C1. At generation 10 the shifted value 9 no longer matches.
    std::uint64_t stamp = QuietStampOf(kind);
    const NClassIdRecord* record = GetExactClassRecord(holder);
    if (record == nullptr || (record->keptFunctions & ClassKeepsHandlerNotification) == 0 ||
        !ValueEventsUnheard(live)) {
        return false;
    }
    if (owner->takeNodeContainer != nullptr) {
        stamp |= QuietTellsElement;
    }
    // Only the real kind has inline accessors that use these bits. With one accessor bound neither
    // bit is set, so the inline tests fail and SetDouble or GetDouble does the work.
    if (kind == QuietDouble) {
        // The accessors to call directly: the bound pair on the holder, or none, when the value is the
        // property's cache; a property with only one of the two bound takes the way through the property.
        const NPropertyBinding* binding = live->GetDescription().GetBinding();
        const bool getter = binding != nullptr && binding->getter.IsBound();
        const bool setter = binding != nullptr && binding->setter.IsBound();
        if (getter && setter) {
            quietAccessors = binding;
            stamp |= QuietDirect;
        } else if (!getter && !setter) {
            stamp |= QuietDirect | QuietOnProperty;
        }
    }
    quietStamp = stamp;
    quietHolderType = &typeid(*holder);
    return true;
}

void NZynProperty::AfterQuietSet(NProperty* live, const void* value, std::uint64_t stamp) {
    // With the generation unchanged, callers come here only when the stamp holds
    // QuietTellsElement, so the element is used without a null test.
    if ((stamp >> QuietKindBits) == NPlug::GetRoutingGeneration()) {
        // Nothing changed in the setter: the element is told straight away.
        owner->takeNodeContainer->PropertyValueChanged(this);
        return;
    }
    // The setter changed the routing: the second event goes out when someone hears it now.
    if (!ValueEventsUnheard(live)) {
        // Listeners may have appeared while the setter ran, after the stamp had promised that
        // nobody hears the events.
        live->SendValueEvent(nullptr, PlugEventValueChanged, live, value, nullptr, nullptr);
    }
    NotifyOwner();
}

template <class T> void NZynProperty::SetTyped(NTypedProperty<T>* typed, T value, QuietKind kind) {
    // The holder is dereferenced only once IsQuiet has passed, since a valid stamp implies a
    // holder. Otherwise FindQuiet looks afresh and may leave a new stamp for the next call.
    const bool quiet =
        (IsQuiet(kind) && quietHolderType == &typeid(*typed->GetOwner())) || FindQuiet(typed, kind);
    if (!quiet) {
        typed->SetDirect(value, ValueEventsUnheard(typed));
        NotifyOwner();
        return;
    }
    // Copied before the write, because the setter can reach back into this handle and reset or
    // replace its stamp.
    const std::uint64_t stamp = quietStamp;
    typed->SetQuiet(value);
    // The single | evaluates both cheap tests and leaves one branch. Either a moved generation or
    // an element to tell needs the follow-up.
    if (((stamp >> QuietKindBits) != NPlug::GetRoutingGeneration()) | ((stamp & QuietTellsElement) != 0)) {
        AfterQuietSet(typed, &value, stamp);
    }
}

void NZynProperty::NotifyOwner() {
    if (owner == nullptr) {
        return;
    }
    // A holder class that keeps the handler's notification passes the change straight to its element.
    const NClassIdRecord* record = GetExactClassRecord(owner);
    if (record != nullptr && (record->keptFunctions & ClassKeepsHandlerNotification) != 0) {
        // Without an element there is nobody to tell, and the handler's own notification is
        // skipped on purpose for such a class.
        if (owner->takeNodeContainer != nullptr) {
            owner->takeNodeContainer->PropertyValueChanged(this);
        }
        return;
    }
    // Reached for a class without a record or one that does not keep the handler's notification;
    // its own version must then run.
    owner->PropertyValueChanged(this);
}

// ---- Values ----

void NZynProperty::SetInt(NProperty* live, int value) {
    if (NTypedProperty<int>* typed = Direct<int>(live, ValueTypeInt, ValueTypeEnum)) {
        SetTyped(typed, value, QuietInt);
    } else if (NTypedProperty<bool>* flag = Direct<bool>(live, ValueTypeBool, ValueTypeAction)) {
        // Any nonzero number becomes true, so 5 is stored as true and reads back as 1.
        SetTyped(flag, value != 0, QuietBool);
    } else {
        live->SetFromInt(value);
        NotifyOwner();
    }
}

void NZynProperty::Set(bool value) {
    NProperty* live = Live();
    if (live == nullptr) {
        return;
    }
    // A bool travels as 1 or 0, so the same call also works on an integer property.
    SetInt(live, value ? 1 : 0);
}

void NZynProperty::Set(int value) {
    NProperty* live = Live();
    if (live == nullptr) {
        return;
    }
    SetInt(live, value);
}

void NZynProperty::SetDouble(double value) {
    NProperty* live = Live();
    if (live == nullptr) {
        return;
    }
    // Only a double property of the exact class goes direct; a float property, for example, takes
    // the virtual accessor below.
    if (NTypedProperty<double>* typed = Direct<double>(live, ValueTypeDouble, ValueTypeDouble)) {
        SetTyped(typed, value, QuietDouble);
    } else {
        live->SetFromDouble(value);
        NotifyOwner();
    }
}

// Leaves the notification to the caller; the false answer lets Set(const NZynColor&) stay silent
// for other value types.
bool NZynProperty::SetColor(NProperty* live, double r, double g, double b) {
    if (live->GetValueType() == ValueTypeColorRGB) {
        const NColorRGB value(r, g, b);
        live->SetValue(&value, nullptr, NTime(0));
        return true;
    }
    if (live->GetValueType() == ValueTypeColorRGBA) {
        // The colour's own alpha is not used.
        const NColorRGBA value(r, g, b, 1.0);
        live->SetValue(&value, nullptr, NTime(0));
        return true;
    }
    return false;
}

void NZynProperty::Set(const NZynColor& color) {
    NProperty* live = GetProperty();
    if (live != nullptr && SetColor(live, color[0], color[1], color[2])) {
        NotifyOwner();
    }
}

void NZynProperty::Set(double x, double y, double z) {
    NProperty* live = GetProperty();
    if (live == nullptr) {
        return;
    }
    const int valueType = live->GetValueType();
    if (valueType == ValueTypeColorRGB || valueType == ValueTypeColorRGBA) {
        // The colour type does the clamping: (1.5, 0.5, -2) is stored as (1, 0.5, 0).
        const NZynColor clamped(x, y, z, 1.0);
        SetColor(live, clamped[0], clamped[1], clamped[2]);
        NotifyOwner();
    } else if (valueType == ValueTypeVector3D) {
        // A Vector3D property exchanges its value as a four-component vector, here with 1 in the
        // last place; the getter uses the same type, because the value passes through an untyped
        // pointer.
        const NZynVector4 value(x, y, z, 1.0);
        live->SetValue(&value, nullptr, NTime(0));
        NotifyOwner();
    }
}

void NZynProperty::Get(bool& value) const {
    if (NProperty* live = Live()) {
        value = LoadInt(live) != 0;
    }
}

void NZynProperty::Get(int& value) const {
    if (NProperty* live = Live()) {
        value = LoadInt(live);
    }
}

void NZynProperty::GetDouble(double& value) const {
    NProperty* live = Live();
    if (live == nullptr) {
        return;
    }
    if (NTypedProperty<double>* typed = Direct<double>(live, ValueTypeDouble, ValueTypeDouble)) {
        value = typed->GetDirect();
    } else {
        value = live->GetAsDouble();
    }
}

void NZynProperty::Get(NZynColor& color) const {
    NProperty* live = GetProperty();
    if (live == nullptr) {
        return;
    }
    // One buffer serves both colour types and is loaded with that type's default before GetValue
    // writes to it.
    NZynVector4 value;
    if (live->GetValueType() == ValueTypeColorRGB) {
        value = NColorRGB();
    } else if (live->GetValueType() == ValueTypeColorRGBA) {
        value = NColorRGBA();
    } else {
        return;
    }
    live->GetValue(&value, nullptr, NTime(0));
    // The caller's alpha is handed back to itself, even when the property holds an alpha of its
    // own.
    color.Set(value[0], value[1], value[2], color[3]);
}

void NZynProperty::Get(double& x, double& y, double& z) const {
    NProperty* live = GetProperty();
    if (live == nullptr) {
        return;
    }
    const int valueType = live->GetValueType();
    if (valueType == ValueTypeColorRGB || valueType == ValueTypeColorRGBA) {
        // The starting colour only provides an object to fill; its alpha is dropped.
        NZynColor color(1.0, 1.0, 1.0, 1.0);
        Get(color);
        x = color[0];
        y = color[1];
        z = color[2];
    } else if (valueType == ValueTypeVector3D) {
        NZynVector4 value(0.0, 0.0, 0.0, 1.0);
        live->GetValue(&value, nullptr, NTime(0));
        x = value[0];
        y = value[1];
        z = value[2];
    }
}

int NZynProperty::GetPropertyType() const {
    // A live property wins over the stand-alone kind, which may differ from it.
    if (NProperty* live = GetProperty()) {
        return KindOfValueType(live->GetValueType());
    }
    return StandAlone() != nullptr ? description->kind : PropertyKindUnidentified;
}

// ---- Name, label, flags and bounds ----

const char* NZynProperty::GetName() const {
    if (NProperty* live = GetProperty()) {
        return live->GetName();
    }
    // Tests the description itself, not standAlone: a block kept only for user data has an empty
    // name, so the answer is the same. The text belongs to the description and ends with the
    // handle.
    return description != nullptr ? static_cast<const char*>(description->name) : "";
}

const char* NZynProperty::GetLabel() const {
    const char* label = nullptr;
    if (NProperty* live = GetProperty()) {
        label = live->GetLabel();
    } else if (StandAlone() != nullptr) {
        label = description->label;
    }
    // An empty label counts as missing: a property named "size" with label "" answers "size".
    return label != nullptr && *label != '\0' ? label : GetName();
}

// Writes one place only, unlike flags and bounds: a label set while wrapped is not there after
// unbinding.
void NZynProperty::SetLabel(const char* text) {
    if (NProperty* live = GetProperty()) {
        live->SetLabel(text);
    } else if (StandAlone() != nullptr) {
        description->label = text != nullptr ? text : "";
    }
}

void NZynProperty::SetFlag(int bits, bool on) {
    if (StandAlone() != nullptr) {
        // Clearing 1 from flags 3 leaves 2. Bits other than 1, 2 and 4 are kept here but translate
        // to nothing on the property.
        description->flags = on ? description->flags | bits : description->flags & ~bits;
    }
    if (NProperty* live = GetProperty()) {
        live->SetDescriptionFlag(HandleFlagsToDescriptionFlags(bits), on);
    }
}

// The two sources treat combined bits differently: asking for 3 is false on a live property, but
// without one it is true when either bit is set.
bool NZynProperty::GetFlag(int bit) const {
    if (NProperty* live = GetProperty()) {
        const std::uint32_t flag = DescriptionFlagOf(bit);
        return flag != 0 && (live->GetDescriptionFlags() & flag) != 0;
    }
    return StandAlone() != nullptr && (description->flags & bit) != 0;
}

// The description is written as well, so the bound still holds for the handle once the property is
// gone.
void NZynProperty::SetMin(double minimum) {
    if (StandAlone() != nullptr) {
        description->minimum = minimum;
    }
    if (NProperty* live = GetProperty()) {
        live->SetMin(minimum);
    }
}

double NZynProperty::GetMin() const {
    if (NProperty* live = GetProperty()) {
        return live->GetMin();
    }
    return StandAlone() != nullptr ? description->minimum : -HUGE_VAL;
}

void NZynProperty::SetMax(double maximum) {
    if (StandAlone() != nullptr) {
        description->maximum = maximum;
    }
    if (NProperty* live = GetProperty()) {
        live->SetMax(maximum);
    }
}

double NZynProperty::GetMax() const {
    if (NProperty* live = GetProperty()) {
        return live->GetMax();
    }
    // Without any source the answer is positive infinity, meaning no upper limit, to match the
    // negative infinity of GetMin.
    return StandAlone() != nullptr ? description->maximum : HUGE_VAL;
}

void NZynProperty::SetMinMax(double minimum, double maximum) {
    if (StandAlone() != nullptr) {
        description->minimum = minimum;
        description->maximum = maximum;
    }
    // Passes both bounds in one call, so the property never holds the new minimum beside the old
    // maximum between two calls from here.
    if (NProperty* live = GetProperty()) {
        live->SetMinMax(minimum, maximum);
    }
}

}  // namespace zyn
