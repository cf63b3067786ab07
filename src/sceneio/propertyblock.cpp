// NZynObjectStore: the property blocks, "Properties60" of the version-6 layout and the legacy "Properties"
// block of the version-5 layout. Both are best effort: whatever cannot be found, made or read leaves the
// properties as they were.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string_view>

#include "foundation/memoryrefusal.h"
#include "objectmodel/datatype.h"
#include "objectmodel/object.h"
#include "objectmodel/property.h"
#include "sceneio/objectstore.h"

namespace zyn {

namespace {

constexpr const char* LegacyBlockName = "Properties";
constexpr const char* LegacyVersionName = "Version";
constexpr int LegacyVersion = 100;
constexpr const char* Properties60Name = "Properties60";
constexpr const char* PropertyRecordName = "Property";

// A double as an int, truncated toward zero and limited to the int range; NaN gives 0.
int32_t SaturatedInt(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// A text as a C string reads it: up to its first zero byte.
std::string_view CText(std::string_view text) {
    const size_t zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

// The value type of a property type name, as FindValueType answers it (the first type of that name), from
// the names by length and bytes; no string is made.
int ValueTypeOfName(std::string_view name) {
    static const auto names = [] {
        std::array<std::string_view, ValueTypeCount> table{};
        for (int id = 0; id < ValueTypeCount; ++id) {
            table[static_cast<size_t>(id)] = GetValueTypeNameOf(id);
        }
        return table;
    }();
    for (int id = 0; id < ValueTypeCount; ++id) {
        if (names[static_cast<size_t>(id)] == name) {
            return id;
        }
    }
    return ValueTypeUnknown;
}

bool IsSingleValue(int valueType) {
    return valueType == ValueTypeInt || valueType == ValueTypeBool || valueType == ValueTypeDouble ||
           valueType == ValueTypeEnum || valueType == ValueTypeAction;
}

// Vectors and colours: values of up to four doubles.
bool IsComponentValue(int valueType) {
    return valueType == ValueTypeVector4D || valueType == ValueTypeVector3D ||
           valueType == ValueTypeColorRGB || valueType == ValueTypeColorRGBA;
}

int ComponentCount(int valueType) {
    return valueType == ValueTypeVector4D || valueType == ValueTypeColorRGBA ? 4 : 3;
}

// The components of a vector or colour property into four doubles, preset to (0, 0, 0, 1) for the vectors
// and zeros for the colours. A property whose own value is not made of doubles is not asked: its value
// access would write another kind of value into the buffer.
void GetComponents(NProperty* property, int valueType, double (&buffer)[4]) {
    bool vector = valueType == ValueTypeVector4D || valueType == ValueTypeVector3D;
    buffer[0] = buffer[1] = buffer[2] = 0.0;
    buffer[3] = vector ? 1.0 : 0.0;
    if (IsComponentValue(property->GetValueType())) {
        property->GetValue(buffer, nullptr, NTime(0));
    }
}

NTime GetTimeValue(NProperty* property) {
    NTime time(0);
    if (property->GetValueType() == ValueTypeTime) {
        property->GetValue(&time, nullptr, NTime(0));
    }
    return time;
}

// Sets a value read as valueType on a property, through the access that fits both: single values through
// the double access, times and components through the value access only when the property holds that kind
// (a file that names another type than the property's must not have its buffer taken as another value).
void SetReadValue(NProperty* property, int valueType, const double (&buffer)[4], NTime time) {
    int own = property->GetValueType();
    if (IsSingleValue(valueType)) {
        property->SetFromDouble(buffer[0]);
    } else if (valueType == ValueTypeTime) {
        if (own == ValueTypeTime) {
            property->SetValue(&time, nullptr, NTime(0));
        }
    } else if (IsComponentValue(valueType)) {
        if (IsComponentValue(own)) {
            property->SetValue(buffer, nullptr, NTime(0));
        }
    }
}

} // namespace

bool NZynObjectStore::PropertyIndex::Reset(size_t count) {
    size_t size = 16;
    while (size < 2 * count) {
        size *= 2;
    }
    // Emptied first: a table that memory refuses to enlarge stays, empty, at its size.
    if (used > 0) {
        std::fill(slots.begin(), slots.end(), Slot());
    }
    used = 0;
    if (slots.size() < size) {
        try {
            slots.assign(size, Slot());
        } catch (const std::bad_alloc&) {
            NoteMemoryRefusal();
            return false;
        }
    }
    return true;
}

bool NZynObjectStore::PropertyIndex::Grow() {
    // The larger table is made before the held one is let go: a refusal leaves the index as it was.
    std::vector<Slot> held;
    try {
        held.assign(slots.empty() ? 16 : slots.size() * 2, Slot());
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return false;
    }
    // From here on the larger table is the index's and held keeps the entries to place in it again.
    held.swap(slots);
    used = 0;
    for (const Slot& slot : held) {
        if (slot.property != nullptr) {
            Place(slot.name, slot.property);
        }
    }
    return true;
}

bool NZynObjectStore::PropertyIndex::Add(std::string_view name, NProperty* property) {
    if (property == nullptr) {
        return true;
    }
    if ((slots.empty() || 2 * (used + 1) > slots.size()) && !Grow()) {
        return false;
    }
    Place(name, property);
    return true;
}

void NZynObjectStore::PropertyIndex::Place(std::string_view name, NProperty* property) {
    size_t mask = slots.size() - 1;
    for (size_t at = std::hash<std::string_view>()(name) & mask;; at = (at + 1) & mask) {
        Slot& slot = slots[at];
        if (slot.property == nullptr) {
            slot.name = name;
            slot.property = property;
            ++used;
            return;
        }
        if (slot.name == name) {
            return;
        }
    }
}

NProperty* NZynObjectStore::PropertyIndex::Find(std::string_view name) const {
    if (slots.empty()) {
        return nullptr;
    }
    size_t mask = slots.size() - 1;
    for (size_t at = std::hash<std::string_view>()(name) & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots[at];
        if (slot.property == nullptr) {
            return nullptr;
        }
        if (slot.name == name) {
            return slot.property;
        }
    }
}

bool NZynObjectStore::WriteProperties(NBlockArray<NProperty*>& list) {
    WritePropertyBlock(list.GetArray(), list.GetCount());
    return true;
}

bool NZynObjectStore::ReadProperties(NBlockArray<NProperty*>& list, NObject* owner) {
    ReadPropertyBlock(list.GetArray(), list.GetCount(), owner);
    return true;
}

namespace {

// The object's properties as they stand now, into a reused list.
// -1, the refusal noted, when memory refuses the list.
int ListProperties(NObject* owner, std::vector<NProperty*>& list) {
    const int count = owner->GetPropertyCount();
    try {
        list.resize(static_cast<size_t>(std::max(count, 0)));
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        list[static_cast<size_t>(i)] = owner->GetProperty(i);
    }
    return count;
}

} // namespace

bool NZynObjectStore::WriteObjectProperties(NPlug* object) {
    if (NObject* owner = ToObject(object)) {
        const int count = ListProperties(owner, scratch);
        if (count < 0) {
            // A block without the properties would read back as one without them: the write fails.
            GetError().SetLastError(ErrorNoSpace, "Not enough memory to write the file");
            return false;
        }
        WritePropertyBlock(scratch.data(), count);
    }
    return true;
}

bool NZynObjectStore::ReadObjectProperties(NPlug* object) {
    if (NObject* owner = ToObject(object)) {
        // A copy: properties made during the read join the object's list but not this one.
        const int count = ListProperties(owner, readScratch);
        if (count < 0) {
            NoteAdded(false);
            return false;
        }
        ReadPropertyBlock(readScratch.data(), count, owner);
    }
    return true;
}

void NZynObjectStore::WritePropertyBlock(NProperty* const* items, int count) {
    FieldWriteBegin(legacyLayout ? LegacyBlockName : Properties60Name);
    FieldWriteBlockBegin();
    if (legacyLayout) {
        FieldWriteBegin(LegacyVersionName);
        FieldWriteI(LegacyVersion);
        FieldWriteEnd();
        for (int i = 0; i < count; ++i) {
            if (items[i] != nullptr) {
                FieldWriteProperty(items[i]);
            }
        }
    } else {
        for (int i = 0; i < count; ++i) {
            if (items[i] != nullptr && !items[i]->GetFlag(PropertyFlagNotSaved)) {
                WriteProperties60Entry(items[i]);
            }
        }
    }
    FieldWriteBlockEnd();
    FieldWriteEnd();
}

void NZynObjectStore::WriteProperties60Entry(NProperty* property) {
    const bool animatable = property->IsAnimatable();
    const bool user = property->IsUserProperty();
    NDataType* dataType = property->GetDataType();
    int valueType;
    const char* typeName;
    if (animatable) {
        valueType = DataTypeToValueType(dataType);
        typeName = dataType != nullptr ? dataType->GetName() : "";
    } else {
        valueType = property->GetValueType();
        typeName = GetValueTypeNameOf(valueType);
    }
    char flags[4];
    int used = 0;
    if (animatable) {
        flags[used++] = 'A';
        if (property->GetFlag(PropertyFlagAnimated)) {
            flags[used++] = '+';
        }
    }
    if (user) {
        flags[used++] = 'U';
    }
    flags[used] = '\0';

    FieldWriteBegin(PropertyRecordName);
    FieldWriteS(property->GetName());
    FieldWriteS(typeName);
    FieldWriteS(flags);
    switch (valueType) {
    case ValueTypeInt:
    case ValueTypeEnum:
        FieldWriteI(SaturatedInt(property->GetAsDouble()));
        break;
    case ValueTypeBool:
    case ValueTypeAction:
        FieldWriteI(property->GetAsDouble() != 0.0 ? 1 : 0);
        break;
    case ValueTypeDouble:
        FieldWriteD(property->GetAsDouble());
        break;
    case ValueTypeCharPtr:
    case ValueTypeString: {
        // A text property that holds no text (a null pointer) is written as the empty text.
        NString text = property->GetValueText();
        FieldWriteS(text.IsValid() ? text.Buffer() : "");
        break;
    }
    case ValueTypeTime:
        FieldWriteT(GetTimeValue(property));
        break;
    case ValueTypeVector4D:
    case ValueTypeVector3D:
    case ValueTypeColorRGB:
    case ValueTypeColorRGBA: {
        double buffer[4];
        GetComponents(property, valueType, buffer);
        FieldWriteDoubles(buffer, static_cast<size_t>(ComponentCount(valueType)));
        break;
    }
    default:
        break;
    }
    if (user) {
        if (dataType == GetStandardDataType(DataTypeEnum)) {
            NStringList* list = property->GetEnumList(false);
            if (list != nullptr) {
                NString text;
                list->GetText(text);
                FieldWriteS(text);
            }
        } else {
            FieldWriteD(property->GetMin());
            FieldWriteD(property->GetMax());
        }
    }
    FieldWriteEnd();
}

bool NZynObjectStore::FieldWriteProperty(NProperty* property) {
    if (property == nullptr || property->GetFlag(PropertyFlagNotSaved) || property->IsAnimatable()) {
        return false;
    }
    bool supported = true;
    FieldWriteBegin(property->GetName());
    int valueType = property->GetValueType();
    switch (valueType) {
    case ValueTypeInt:
    case ValueTypeBool:
    case ValueTypeEnum:
        FieldWriteI(property->GetAsInt());
        break;
    case ValueTypeDouble:
        FieldWriteD(property->GetAsDouble());
        break;
    case ValueTypeTime:
        FieldWriteT(GetTimeValue(property));
        break;
    case ValueTypeString:
        FieldWriteS(property->GetValueText());
        break;
    case ValueTypeVector4D:
    case ValueTypeVector3D:
    case ValueTypeColorRGB:
    case ValueTypeColorRGBA: {
        double buffer[4];
        GetComponents(property, valueType, buffer);
        FieldWriteDoubles(buffer, static_cast<size_t>(ComponentCount(valueType)));
        break;
    }
    case ValueTypeObject:
    case ValueTypeReference:
        break;
    default:
        supported = false;
        break;
    }
    FieldWriteEnd();
    return supported;
}

bool NZynObjectStore::FieldReadProperty(NProperty* property) {
    if (property == nullptr || property->GetFlag(PropertyFlagNotSaved) || property->IsAnimatable()) {
        return false;
    }
    int valueType = property->GetValueType();
    bool supported = true;
    switch (valueType) {
    case ValueTypeInt:
    case ValueTypeBool:
    case ValueTypeEnum:
    case ValueTypeDouble:
    case ValueTypeTime:
    case ValueTypeString:
    case ValueTypeVector4D:
    case ValueTypeVector3D:
    case ValueTypeColorRGB:
    case ValueTypeColorRGBA:
    case ValueTypeObject:
    case ValueTypeReference:
        break;
    default:
        supported = false;
        break;
    }
    if (!FieldReadBegin(property->GetName())) {
        return false;
    }
    // Each value keeps the property's current value when the record holds none.
    const bool hasValue = FieldReadGetRemainingCount() > 0;
    switch (valueType) {
    case ValueTypeInt:
    case ValueTypeBool:
    case ValueTypeEnum:
        if (hasValue) {
            property->SetFromInt(FieldReadI());
        }
        break;
    case ValueTypeDouble:
        if (hasValue) {
            property->SetFromDouble(FieldReadD());
        }
        break;
    case ValueTypeTime:
        if (hasValue) {
            NTime time = FieldReadT();
            property->SetValue(&time, nullptr, NTime(0));
        }
        break;
    case ValueTypeString:
        if (hasValue) {
            NString text = FieldReadS();
            property->SetValueText(text);
        }
        break;
    case ValueTypeVector4D:
    case ValueTypeVector3D:
    case ValueTypeColorRGB:
    case ValueTypeColorRGBA: {
        double buffer[4];
        GetComponents(property, valueType, buffer);
        FieldReadDoubles(buffer, static_cast<size_t>(ComponentCount(valueType)));
        property->SetValue(buffer, nullptr, NTime(0));
        break;
    }
    default:
        break;
    }
    FieldReadEnd();
    return supported;
}

void NZynObjectStore::ReadPropertyBlock(NProperty* const* items, int count, NObject* owner) {
    const char* blockName = legacyLayout ? LegacyBlockName : Properties60Name;
    if (!FieldReadBegin(blockName)) {
        return;
    }
    if (!FieldReadBlockBegin()) {
        FieldReadEnd();
        return;
    }
    if (legacyLayout) {
        ReadLegacyBlock(items, count);
    } else {
        ReadProperties60Block(items, count, owner);
    }
    FieldReadBlockEnd();
    FieldReadEnd();
}

void NZynObjectStore::ReadLegacyBlock(NProperty* const* items, int count) {
    if (FieldReadI(LegacyVersionName, 0) < LegacyVersion) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (items[i] != nullptr && !items[i]->GetFlag(PropertyFlagNotSaved)) {
            FieldReadProperty(items[i]);
        }
    }
}

void NZynObjectStore::ReadProperties60Block(NProperty* const* items, int count, NObject* owner) {
    // One index a call: the first property of a name wins; properties made by the read join it.
    // An index that memory refuses a name would let the read make a second property of that name: the block
    // is then not read, and the file is marked memory-short.
    bool indexed = nameIndex.Reset(static_cast<size_t>(count));
    for (int i = 0; i < count && indexed; ++i) {
        if (items[i] != nullptr) {
            indexed = nameIndex.Add(items[i]->GetName(), items[i]);
        }
    }
    if (!indexed) {
        NoteAdded(false);
        return;
    }
    int records = FieldGetInstanceCount(PropertyRecordName);
    if (records > 0) {
        // The records by instance, their name looked up once.
        int entry = 0;
        while (entry < FieldGetCount() && std::strcmp(FieldGetName(entry), PropertyRecordName) != 0) {
            ++entry;
        }
        NString scratch;
        for (int i = 0; i < records; ++i) {
            if (!FieldReadBegin(entry, i)) {
                break;
            }
            ReadProperties60Record(CText(FieldReadText(scratch)), owner);
            FieldReadEnd();
        }
    } else {
        // The second form: every field of the block is named after its property.
        int names = FieldGetCount();
        for (int i = 0; i < names; ++i) {
            const char* name = FieldGetName(i);
            if (!FieldReadBegin(i, 0)) {
                continue;
            }
            ReadProperties60Record(name, owner);
            FieldReadEnd();
        }
    }
}

void NZynObjectStore::ReadProperties60Record(std::string_view name, NObject* owner) {
    NString typeScratch;
    NString flagsScratch;
    const std::string_view typeName = CText(FieldReadText(typeScratch));
    const std::string_view flags = CText(FieldReadText(flagsScratch));
    const bool animatable = flags.find('A') != std::string_view::npos;
    const bool user = flags.find('U') != std::string_view::npos;
    const bool animated = flags.find('+') != std::string_view::npos;
    NDataType* dataType = nullptr;
    int valueType;
    if (animatable) {
        dataType = FindDataType(NString(typeName.data(), static_cast<int>(typeName.size())));
        valueType = DataTypeToValueType(dataType);
    } else {
        valueType = ValueTypeOfName(typeName);
    }

    NProperty* property = nameIndex.Find(name);
    if (property == nullptr && owner != nullptr) {
        const NString ownName(name.data(), static_cast<int>(name.size()));
        property = owner->CreateProperty(ownName, valueType, dataType, animatable, user, nullptr);
        if (property == nullptr && animatable) {
            property = owner->CreateProperty(ownName, valueType, dataType, false, user, nullptr);
        }
        if (property != nullptr) {
            if (!property->IsUserProperty()) {
                property->SetDescriptionFlag(PropertyReaderCreated, true);
            }
            // Unindexed, a later record of the name would make another property: the file is marked
            // memory-short, which fails the read.
            NoteAdded(nameIndex.Add(property->GetName(), property));
        }
    }
    if (property == nullptr) {
        return;
    }
    if (animated) {
        property->SetFlag(PropertyFlagAnimated, true);
    }

    double buffer[4] = {0.0, 0.0, 0.0, 0.0};
    NTime time(0);
    switch (valueType) {
    case ValueTypeInt:
    case ValueTypeEnum:
        buffer[0] = FieldReadI();
        break;
    case ValueTypeBool:
    case ValueTypeAction:
        buffer[0] = FieldReadI() != 0 ? 1.0 : 0.0;
        break;
    case ValueTypeDouble:
        buffer[0] = FieldReadD();
        break;
    case ValueTypeTime:
        time = FieldReadT();
        break;
    case ValueTypeVector3D:
    case ValueTypeColorRGB:
    case ValueTypeVector4D:
    case ValueTypeColorRGBA:
        for (int i = 0; i < ComponentCount(valueType); ++i) {
            buffer[i] = FieldReadD();
        }
        break;
    case ValueTypeCharPtr:
    case ValueTypeString: {
        // A charptr property keeps the pointer it is given, which the read text would leave dangling.
        NString text = FieldReadS();
        if (property->GetValueType() != ValueTypeCharPtr) {
            property->ParseValueText(text);
        }
        valueType = ValueTypeUnknown;
        break;
    }
    default:
        valueType = ValueTypeUnknown;
        break;
    }
    if (valueType != ValueTypeUnknown) {
        SetReadValue(property, valueType, buffer, time);
    }

    if (user) {
        if (property->GetDataType() == GetStandardDataType(DataTypeEnum)) {
            NStringList* list = property->GetEnumList(true);
            if (list != nullptr) {
                list->SetText(FieldReadS());
            }
        } else {
            double minimum = FieldReadD();
            double maximum = FieldReadD();
            property->SetMinMax(minimum, maximum);
        }
    }
}

} // namespace zyn
