// The animation data types: the root class, the five base kinds (number, time, vector, four-vector, matrix)
// and the 42 types of the system built over them, the process-wide name map and the display decimals.
#include "objectmodel/datatype.h"

#include "foundation/inifile.h"
#include "foundation/memoryrefusal.h"
#include "foundation/nstring.h"
#include "foundation/sortedmap.h"
#include "foundation/time.h"
#include "objectmodel/property.h"
#include "objectmodel/valuetext.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

namespace zyn {

namespace {

constexpr int MapItemsPerBlock = 20;
constexpr int MaxDisplayDecimals = 17;
constexpr int DefaultDisplayDecimals = 2;

// Name to type, case-insensitive; made by the first registration, deleted when the last entry leaves. Every
// thread reads it (a lookup may sort it), so each use holds the lock.
NStringMap* typeMap = nullptr;

// Made on first use in static storage (no heap: a first use that meets a shortage still finds it) and never
// destroyed, so that types registered or destroyed during the program's static start and end find it.
std::recursive_mutex& TypeMapLock() {
    alignas(std::recursive_mutex) static unsigned char storage[sizeof(std::recursive_mutex)];
    static std::recursive_mutex* const lock = ::new (static_cast<void*>(storage)) std::recursive_mutex;
    return *lock;
}
// Read from the settings on first use; threads that come first at once each read the same value.
std::atomic<int> displayDecimals{-1};

// Copies a text into a caller buffer: at most length - 1 characters, always terminated.
bool CopyOut(const NString& text, char* buffer, int length) {
    if (buffer == nullptr || length < 1 || !text.IsValid()) {
        return false;
    }
    const int count = text.GetLen() < length - 1 ? text.GetLen() : length - 1;
    std::memcpy(buffer, text.Buffer(), static_cast<std::size_t>(count));
    buffer[count] = '\0';
    return true;
}

// Whether two names are the same text without regard to ASCII letter case, as the name map compares them;
// compared in place, so that a type leaving the map needs no memory.
bool SameNameNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const unsigned char ca = static_cast<unsigned char>(*a);
        const unsigned char cb = static_cast<unsigned char>(*b);
        const unsigned char ua = ca >= 'a' && ca <= 'z' ? static_cast<unsigned char>(ca - 'a' + 'A') : ca;
        const unsigned char ub = cb >= 'a' && cb <= 'z' ? static_cast<unsigned char>(cb - 'a' + 'A') : cb;
        if (ua != ub) {
            return false;
        }
        if (ua == 0) {
            return true;
        }
    }
}

enum class Kind { Number, Time, Vector, Vector4, Matrix };

struct Definition {
    const char* name;
    // The base kind's entry; an entry that is its own base is a base kind.
    NStandardDataType base;
    // Component names 0 to 3; none at all for the kinds whose components have no names.
    const char* componentNames[4];
    bool discrete;
};

const Definition definitions[StandardDataTypeCount] = {
    {"Number", DataTypeNumber, {}, false},
    {"Time", DataTypeTime, {}, false},
    {"Vector", DataTypeVector, {"x", "y", "z"}, false},
    {"Vector4", DataTypeVector4, {"x", "y", "z", "w"}, false},
    {"Matrix", DataTypeMatrix, {}, false},
    {"Real", DataTypeNumber, {}, false},
    {"Integer", DataTypeNumber, {}, true},
    {"Action", DataTypeNumber, {}, true},
    {"Intensity", DataTypeNumber, {}, false},
    {"Cone angle", DataTypeNumber, {}, false},
    {"Fog", DataTypeNumber, {}, false},
    {"Shape", DataTypeNumber, {}, false},
    {"FieldOfView", DataTypeNumber, {}, false},
    {"Roll", DataTypeNumber, {}, false},
    {"Camera Index", DataTypeNumber, {}, true},
    {"TimeWarp", DataTypeNumber, {}, false},
    {"Visibility", DataTypeNumber, {}, true},
    {"Bool", DataTypeNumber, {}, true},
    {"Enum", DataTypeNumber, {}, true},
    {"Color", DataTypeVector, {"r", "g", "b"}, false},
    {"ColorAndAlpha", DataTypeVector4, {"r", "g", "b", "a"}, false},
    {"Translation UV", DataTypeVector, {"U", "V"}, false},
    {"Scaling UV", DataTypeVector, {"U", "V"}, false},
    {"HSB", DataTypeVector, {"H", "S", "B"}, false},
    {"Translation", DataTypeVector, {"x", "y", "z"}, false},
    {"Scaling", DataTypeVector, {"x", "y", "z"}, false},
    {"Rotation", DataTypeVector, {"x", "y", "z"}, false},
    {"Lcl Translation", DataTypeVector, {"x", "y", "z"}, false},
    {"Lcl Scaling", DataTypeVector, {"x", "y", "z"}, false},
    {"Lcl Rotation", DataTypeVector, {"x", "y", "z"}, false},
    {"Matrix Translation", DataTypeMatrix, {}, false},
    {"Matrix Scaling", DataTypeMatrix, {}, false},
    {"Matrix Rotation", DataTypeMatrix, {}, false},
    {"Matrix Transformation", DataTypeMatrix, {}, false},
    {"Orientation", DataTypeVector, {"x", "y", "z"}, false},
    {"Look at", DataTypeVector, {"x", "y", "z"}, false},
    {"Quaternion", DataTypeVector4, {"x", "y", "z", "w"}, false},
    {"Lcl Quaternion", DataTypeVector4, {"x", "y", "z", "w"}, false},
    {"Occlusion", DataTypeNumber, {}, false},
    {"Weight", DataTypeNumber, {}, false},
    {"IK Reach Translation", DataTypeNumber, {}, false},
    {"IK Reach Rotation", DataTypeNumber, {}, false},
};

Kind KindOf(NStandardDataType base) {
    switch (base) {
    case DataTypeTime:
        return Kind::Time;
    case DataTypeVector:
        return Kind::Vector;
    case DataTypeVector4:
        return Kind::Vector4;
    case DataTypeMatrix:
        return Kind::Matrix;
    default:
        return Kind::Number;
    }
}

// One of the 42 types: the operations of its base kind and its own component names.
class StandardDataType final : public NDataType {
public:
    StandardDataType(const Definition& definition, const NDataType* base)
        : NDataType(definition.name), kind(KindOf(definition.base)), definition(definition) {
        switch (kind) {
        case Kind::Number:
            SetLayout(sizeof(double), 1);
            break;
        case Kind::Time:
            SetLayout(sizeof(NTime), 0);
            break;
        case Kind::Vector:
            SetLayout(3 * sizeof(double), 3);
            break;
        case Kind::Vector4:
            SetLayout(4 * sizeof(double), 4);
            break;
        case Kind::Matrix:
            SetLayout(16 * sizeof(double), 16);
            break;
        }
        if (base != nullptr) {
            SetBaseType(base);
        }
    }

    bool IsDiscreteType() const { return definition.discrete; }

    bool SetZero(void* value) const override {
        if (kind == Kind::Time) {
            *static_cast<NTime*>(value) = NTime(0);
        } else {
            double* components = static_cast<double*>(value);
            for (int i = 0; i < GetComponentCount(); ++i) {
                components[i] = 0.0;
            }
        }
        return true;
    }

    bool FromText(const char* text, void* value) const override {
        if (kind == Kind::Time) {
            static_cast<NTime*>(value)->SetTimeString(text, 0, 2);
            return true;
        }
        if (kind == Kind::Number) {
            *static_cast<double*>(value) = ParseDouble(text, nullptr);
            return true;
        }
        return ParseBraceList(text, static_cast<double*>(value));
    }

    bool ToText(char* buffer, int length, const void* value) const override {
        NString text;
        if (kind == Kind::Time) {
            static_cast<const NTime*>(value)->GetTimeString(text, 5, 0, 2);
        } else {
            const double* components = static_cast<const double*>(value);
            const int decimals = GetDisplayDecimals();
            if (kind == Kind::Number) {
                AppendFixed(text, components[0], decimals);
            } else {
                text.Append('{');
                for (int i = 0; i < GetComponentCount(); ++i) {
                    if (i > 0) {
                        text.Append(',');
                    }
                    AppendFixed(text, components[i], decimals);
                }
                text.Append('}');
            }
        }
        return CopyOut(text, buffer, length);
    }

    const char* GetComponentName(int index) const override {
        if (kind == Kind::Time) {
            return "?";
        }
        if (definition.componentNames[0] == nullptr) {
            return nullptr;
        }
        if (index < 0 || index > 3 || definition.componentNames[index] == nullptr) {
            return "?";
        }
        return definition.componentNames[index];
    }

private:
    // "{" then the components separated by "," then "}"; each component as strtod reads it (white space
    // before a number is skipped, none is allowed before a delimiter).
    bool ParseBraceList(const char* text, double* components) const {
        if (text == nullptr || text[0] != '{') {
            return false;
        }
        const char* position = text;
        const int count = GetComponentCount();
        for (int i = 0; i < count; ++i) {
            const char* start = position + 1;
            const char* end = nullptr;
            components[i] = ParseDouble(start, &end);
            if (end == start) {
                return false;
            }
            position = end;
            if (i < count - 1 && *position != ',') {
                return false;
            }
        }
        return *position == '}';
    }

    Kind kind;
    const Definition& definition;
};

// The 42 types, built on first use in the order of the table and destroyed at exit in reverse order. They
// live in the object's own storage: a first use under a shortage has every one of them.
class StandardTypes {
public:
    StandardTypes() {
        for (int i = 0; i < StandardDataTypeCount; ++i) {
            const NStandardDataType base = definitions[i].base;
            const NDataType* baseType = base != i ? types[base] : nullptr;
            types[i] = ::new (static_cast<void*>(storage[i])) StandardDataType(definitions[i], baseType);
        }
    }
    ~StandardTypes() {
        for (int i = StandardDataTypeCount - 1; i >= 0; --i) {
            types[i]->~StandardDataType();
            types[i] = nullptr;
        }
    }
    StandardTypes(const StandardTypes&) = delete;
    StandardTypes& operator=(const StandardTypes&) = delete;

    StandardDataType* types[StandardDataTypeCount] = {};

private:
    alignas(StandardDataType) unsigned char storage[StandardDataTypeCount][sizeof(StandardDataType)];
};

StandardTypes& Standard() {
    static StandardTypes standard;
    return standard;
}

StandardDataType* StandardType(NStandardDataType id) {
    return Standard().types[id];
}

} // namespace

NDataType::NDataType(const char* typeName) : name(typeName != nullptr ? typeName : ""), baseType(this) {
    RegisterDataType(this);
}

NDataType::~NDataType() {
    std::lock_guard<std::recursive_mutex> hold(TypeMapLock());
    if (typeMap == nullptr) {
        return;
    }
    // Only the entries that hold this type leave the map: another type registered under the same name keeps
    // its own entry.
    int index = -1;
    typeMap->Find(name, &index);
    if (index >= 0) {
        while (index > 0) {
            const char* key = nullptr;
            typeMap->GetAt(index - 1, &key);
            if (key == nullptr || !SameNameNoCase(key, name)) {
                break;
            }
            --index;
        }
        while (index < typeMap->GetCount()) {
            const char* key = nullptr;
            void* value = typeMap->GetAt(index, &key);
            if (key == nullptr || !SameNameNoCase(key, name)) {
                break;
            }
            if (value == this) {
                typeMap->RemoveAt(index);
            } else {
                ++index;
            }
        }
    }
    if (typeMap->GetCount() == 0) {
        delete typeMap;
        typeMap = nullptr;
    }
}

bool NDataType::SetZero(void*) const {
    return false;
}

bool NDataType::FromText(const char*, void*) const {
    return false;
}

bool NDataType::ToText(char*, int, const void*) const {
    return false;
}

const char* NDataType::GetComponentName(int) const {
    return nullptr;
}

const NDataType* NDataType::GetScalarKind() const {
    const NDataType* time = StandardType(DataTypeTime);
    return baseType == time ? time : StandardType(DataTypeNumber);
}

bool NDataType::Compare(const void* a, const void* b, double tolerance) const {
    if (GetScalarKind() == StandardType(DataTypeNumber) && componentCount != 0) {
        const double* first = static_cast<const double*>(a);
        const double* second = static_cast<const double*>(b);
        for (int i = 0; i < componentCount; ++i) {
            if (std::fabs(first[i] - second[i]) > tolerance) {
                return false;
            }
        }
        return true;
    }
    return std::memcmp(a, b, static_cast<std::size_t>(valueSize)) == 0;
}

bool NDataType::IsDiscrete() const {
    for (const StandardDataType* type : Standard().types) {
        if (type == this) {
            return type->IsDiscreteType();
        }
    }
    return false;
}

NDataType* FindDataType(const char* name) {
    StandardTypes& standard = Standard();
    if (name != nullptr && std::strcmp(name, "Trigger") == 0) {
        return standard.types[DataTypeAction];
    }
    if (name == nullptr) {
        return nullptr;
    }
    {
        std::lock_guard<std::recursive_mutex> hold(TypeMapLock());
        if (typeMap != nullptr) {
            if (NDataType* found = static_cast<NDataType*>(typeMap->Find(name))) {
                return found;
            }
        }
    }
    // A standard type that memory kept out of the map is still found by its name.
    for (StandardDataType* type : standard.types) {
        if (type != nullptr && SameNameNoCase(type->GetName(), name)) {
            return type;
        }
    }
    return nullptr;
}

void RegisterDataType(NDataType* type) {
    if (type == nullptr) {
        return;
    }
    std::lock_guard<std::recursive_mutex> hold(TypeMapLock());
    if (typeMap == nullptr) {
        typeMap = NewOrNoteRefusal<NStringMap>(MapItemsPerBlock);
        if (typeMap == nullptr) {
            return;
        }
    }
    if (typeMap->Add(type->GetName(), type) < 0) {
        NoteMemoryRefusal();
    }
}

int GetDataTypeCount() {
    Standard();
    std::lock_guard<std::recursive_mutex> hold(TypeMapLock());
    return typeMap != nullptr ? typeMap->GetCount() : 0;
}

NDataType* GetDataTypeAt(int index) {
    Standard();
    std::lock_guard<std::recursive_mutex> hold(TypeMapLock());
    return typeMap != nullptr ? static_cast<NDataType*>(typeMap->GetAt(index)) : nullptr;
}

NDataType* GetStandardDataType(NStandardDataType id) {
    if (id < 0 || id >= StandardDataTypeCount) {
        return nullptr;
    }
    return StandardType(id);
}

int DataTypeToValueType(const NDataType* type) {
    if (type == nullptr) {
        return ValueTypeUnknown;
    }
    StandardTypes& standard = Standard();
    if (type == standard.types[DataTypeAction]) {
        return ValueTypeAction;
    }
    if (type == standard.types[DataTypeBool]) {
        return ValueTypeBool;
    }
    if (type == standard.types[DataTypeInteger]) {
        return ValueTypeInt;
    }
    if (type == standard.types[DataTypeColor]) {
        return ValueTypeColorRGB;
    }
    if (type == standard.types[DataTypeColorAndAlpha]) {
        return ValueTypeColorRGBA;
    }
    if (type == standard.types[DataTypeEnum]) {
        return ValueTypeEnum;
    }
    const NDataType* base = type->GetBaseType();
    if (base == standard.types[DataTypeTime]) {
        return ValueTypeTime;
    }
    if (base == standard.types[DataTypeNumber]) {
        return ValueTypeDouble;
    }
    if (base == standard.types[DataTypeVector]) {
        return ValueTypeVector3D;
    }
    if (base == standard.types[DataTypeVector4]) {
        return ValueTypeVector4D;
    }
    return ValueTypeUnknown;
}

int GetDisplayDecimals() {
    if (displayDecimals.load(std::memory_order_relaxed) < 0) {
        NIniFile settings("@Application.txt");
        const char* text = settings.ReadValue("NumericField", "Decimal", "2");
        int value = text != nullptr ? ParseInt(text, nullptr) : DefaultDisplayDecimals;
        if (value < 0) {
            value = 0;
        }
        if (value > MaxDisplayDecimals) {
            value = MaxDisplayDecimals;
        }
        displayDecimals.store(value, std::memory_order_relaxed);
    }
    return displayDecimals.load(std::memory_order_relaxed);
}

void ResetDisplayDecimals() {
    displayDecimals.store(-1, std::memory_order_relaxed);
}

}  // namespace zyn
