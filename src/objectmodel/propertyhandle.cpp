// NZynProperty: the stand-alone description, the value kinds, the typed setters and getters with the owner
// notification, flags, labels and bounds.
#include "objectmodel/propertyhandle.h"

#include "objectmodel/property.h"
#include "objectmodel/propertyhandler.h"
#include "objectmodel/propertyvalue.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {
const char* const kindNames[] = {"Unidentified", "Bool", "Real", "Color", "Integer", "Vector"};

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
} // namespace

const char* GetPropertyTypeName(int kind) {
    return kind >= 0 && kind <= PropertyKindVector ? kindNames[kind] : nullptr;
}

int FindPropertyType(const char* name) {
    if (name == nullptr) {
        return PropertyKindUnidentified;
    }
    for (int kind = PropertyKindBool; kind <= PropertyKindVector; ++kind) {
        if (std::strcmp(name, kindNames[kind]) == 0) {
            return kind;
        }
    }
    return PropertyKindUnidentified;
}

std::uint32_t HandleFlagsToDescriptionFlags(int flags) {
    return DescriptionFlagOf(flags & HandleFlagAnimatable) | DescriptionFlagOf(flags & HandleFlagUser) |
           DescriptionFlagOf(flags & HandleFlagReaderCreated);
}

NZynProperty::NZynProperty(void* userData, const char* name, const char* kindName, const char* label)
    : userData(userData) {
    MakeDescription(name, FindPropertyType(kindName), label, 0);
}

NZynProperty::NZynProperty(void* userData, const char* name, int kind, const char* label, int flags)
    : userData(userData) {
    MakeDescription(name, kind, label, flags);
}

NZynProperty::NZynProperty(void* userData, NProperty* property) : property(property), userData(userData) {}

NZynProperty::~NZynProperty() {
    delete description;
}

void NZynProperty::MakeDescription(const char* name, int kind, const char* label, int flags) {
    description = new (std::nothrow) Description{NString(name != nullptr ? name : ""),
                                                 kind,
                                                 NString(label != nullptr ? label : ""),
                                                 -HUGE_VAL,
                                                 HUGE_VAL,
                                                 flags};
}

void NZynProperty::NotifyOwner() {
    if (owner != nullptr) {
        owner->PropertyValueChanged(this);
    }
}

// ---- Values ----

void NZynProperty::Set(bool value) {
    if (property == nullptr) {
        return;
    }
    property->SetFromInt(value ? 1 : 0);
    NotifyOwner();
}

void NZynProperty::Set(int value) {
    if (property == nullptr) {
        return;
    }
    property->SetFromInt(value);
    NotifyOwner();
}

void NZynProperty::Set(double value) {
    if (property == nullptr) {
        return;
    }
    property->SetFromDouble(value);
    NotifyOwner();
}

bool NZynProperty::SetColor(double r, double g, double b) {
    if (property->GetValueType() == ValueTypeColorRGB) {
        const NColorRGB value(r, g, b);
        property->SetValue(&value, nullptr, NTime(0));
        return true;
    }
    if (property->GetValueType() == ValueTypeColorRGBA) {
        // The colour's own alpha is not used.
        const NColorRGBA value(r, g, b, 1.0);
        property->SetValue(&value, nullptr, NTime(0));
        return true;
    }
    return false;
}

void NZynProperty::Set(const NZynColor& color) {
    if (property != nullptr && SetColor(color[0], color[1], color[2])) {
        NotifyOwner();
    }
}

void NZynProperty::Set(double x, double y, double z) {
    if (property == nullptr) {
        return;
    }
    const int valueType = property->GetValueType();
    if (valueType == ValueTypeColorRGB || valueType == ValueTypeColorRGBA) {
        const NZynColor clamped(x, y, z, 1.0);
        SetColor(clamped[0], clamped[1], clamped[2]);
        NotifyOwner();
    } else if (valueType == ValueTypeVector3D) {
        const NZynVector4 value(x, y, z, 1.0);
        property->SetValue(&value, nullptr, NTime(0));
        NotifyOwner();
    }
}

void NZynProperty::Get(bool& value) const {
    if (property != nullptr) {
        value = property->GetAsInt() != 0;
    }
}

void NZynProperty::Get(int& value) const {
    if (property != nullptr) {
        value = property->GetAsInt();
    }
}

void NZynProperty::Get(double& value) const {
    if (property != nullptr) {
        value = property->GetAsDouble();
    }
}

void NZynProperty::Get(NZynColor& color) const {
    if (property == nullptr) {
        return;
    }
    NZynVector4 value;
    if (property->GetValueType() == ValueTypeColorRGB) {
        value = NColorRGB();
    } else if (property->GetValueType() == ValueTypeColorRGBA) {
        value = NColorRGBA();
    } else {
        return;
    }
    property->GetValue(&value, nullptr, NTime(0));
    color.Set(value[0], value[1], value[2], color[3]);
}

void NZynProperty::Get(double& x, double& y, double& z) const {
    if (property == nullptr) {
        return;
    }
    const int valueType = property->GetValueType();
    if (valueType == ValueTypeColorRGB || valueType == ValueTypeColorRGBA) {
        NZynColor color(1.0, 1.0, 1.0, 1.0);
        Get(color);
        x = color[0];
        y = color[1];
        z = color[2];
    } else if (valueType == ValueTypeVector3D) {
        NZynVector4 value(0.0, 0.0, 0.0, 1.0);
        property->GetValue(&value, nullptr, NTime(0));
        x = value[0];
        y = value[1];
        z = value[2];
    }
}

int NZynProperty::GetPropertyType() const {
    if (property != nullptr) {
        return KindOfValueType(property->GetValueType());
    }
    return description != nullptr ? description->kind : PropertyKindUnidentified;
}

// ---- Name, label, flags and bounds ----

const char* NZynProperty::GetName() const {
    if (property != nullptr) {
        return property->GetName();
    }
    return description != nullptr ? static_cast<const char*>(description->name) : "";
}

const char* NZynProperty::GetLabel() const {
    const char* label = nullptr;
    if (property != nullptr) {
        label = property->GetLabel();
    } else if (description != nullptr) {
        label = description->label;
    }
    return label != nullptr && *label != '\0' ? label : GetName();
}

void NZynProperty::SetLabel(const char* text) {
    if (property != nullptr) {
        property->SetLabel(text);
    } else if (description != nullptr) {
        description->label = text != nullptr ? text : "";
    }
}

void NZynProperty::SetFlag(int bits, bool on) {
    if (description != nullptr) {
        description->flags = on ? description->flags | bits : description->flags & ~bits;
    }
    if (property != nullptr) {
        property->SetDescriptionFlag(HandleFlagsToDescriptionFlags(bits), on);
    }
}

bool NZynProperty::GetFlag(int bit) const {
    if (property != nullptr) {
        const std::uint32_t flag = DescriptionFlagOf(bit);
        return flag != 0 && (property->GetDescriptionFlags() & flag) != 0;
    }
    return description != nullptr && (description->flags & bit) != 0;
}

void NZynProperty::SetMin(double minimum) {
    if (description != nullptr) {
        description->minimum = minimum;
    }
    if (property != nullptr) {
        property->SetMin(minimum);
    }
}

double NZynProperty::GetMin() const {
    if (property != nullptr) {
        return property->GetMin();
    }
    return description != nullptr ? description->minimum : -HUGE_VAL;
}

void NZynProperty::SetMax(double maximum) {
    if (description != nullptr) {
        description->maximum = maximum;
    }
    if (property != nullptr) {
        property->SetMax(maximum);
    }
}

double NZynProperty::GetMax() const {
    if (property != nullptr) {
        return property->GetMax();
    }
    return description != nullptr ? description->maximum : HUGE_VAL;
}

void NZynProperty::SetMinMax(double minimum, double maximum) {
    if (description != nullptr) {
        description->minimum = minimum;
        description->maximum = maximum;
    }
    if (property != nullptr) {
        property->SetMinMax(minimum, maximum);
    }
}
