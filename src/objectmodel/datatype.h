// NDataType: the animation data types, named kinds of animatable values ("Number", "Vector", "Lcl Rotation",
// "Color", ...) with their value size, component count and names, and their text forms; the process-wide
// name map in which they are found; the display decimals of the text forms.
#pragma once

namespace zyn {

// The 42 data types of the system, in the order in which they are built.
enum NStandardDataType : int {
    DataTypeNumber,
    DataTypeTime,
    DataTypeVector,
    DataTypeVector4,
    DataTypeMatrix,
    DataTypeReal,
    DataTypeInteger,
    DataTypeAction,
    DataTypeIntensity,
    DataTypeConeAngle,
    DataTypeFog,
    DataTypeShape,
    DataTypeFieldOfView,
    DataTypeRoll,
    DataTypeCameraIndex,
    DataTypeTimeWarp,
    DataTypeVisibility,
    DataTypeBool,
    DataTypeEnum,
    DataTypeColor,
    DataTypeColorAndAlpha,
    DataTypeTranslationUV,
    DataTypeScalingUV,
    DataTypeHSB,
    DataTypeTranslation,
    DataTypeScaling,
    DataTypeRotation,
    DataTypeLclTranslation,
    DataTypeLclScaling,
    DataTypeLclRotation,
    DataTypeMatrixTranslation,
    DataTypeMatrixScaling,
    DataTypeMatrixRotation,
    DataTypeMatrixTransformation,
    DataTypeOrientation,
    DataTypeLookAt,
    DataTypeQuaternion,
    DataTypeLclQuaternion,
    DataTypeOcclusion,
    DataTypeWeight,
    DataTypeIKReachTranslation,
    DataTypeIKReachRotation,
    StandardDataTypeCount
};

// A named kind of animatable value. Values are passed as untyped pointers to storage of the type's value
// size: doubles for the number, vector and matrix kinds, an NTime for the time kind. Data types are not
// plugs and have no class identity.
class NDataType {
public:
    // Stores the name (not copied: it must outlive the type), value size and component count 0, the type as
    // its own base, and registers it by name.
    explicit NDataType(const char* name);
    NDataType(const NDataType&) = delete;
    NDataType& operator=(const NDataType&) = delete;
    // Takes the type's own entry out of the name map; the last entry taken out deletes the map.
    virtual ~NDataType();

    // Sets a value to zero; true when the type knows how.
    virtual bool SetZero(void* value) const;
    // Reads a value from its text form; false when the text is malformed (components read before the error
    // stay written) or the type has no text form.
    virtual bool FromText(const char* text, void* value) const;
    // Writes at most length - 1 characters of the value's text form into the buffer and terminates it; false
    // when the type has no text form, or without room for the terminator (buffer null or length below 1).
    virtual bool ToText(char* buffer, int length, const void* value) const;
    // The name of a component ("x", "r", "U", ...), "?" for an index without one, or null for kinds whose
    // components have no names.
    virtual const char* GetComponentName(int index) const;

    int GetValueSize() const { return valueSize; }
    int GetComponentCount() const { return componentCount; }
    const char* GetName() const { return name; }
    // The base kind ("Number", "Time", "Vector", "Vector4" or "Matrix") whose operations the type shares; a
    // base kind answers itself.
    const NDataType* GetBaseType() const { return baseType; }
    // The "Time" type for time values, the "Number" type for every other type.
    const NDataType* GetScalarKind() const;
    // Number-based kinds compare component by component within the tolerance (a NaN counts as within);
    // time values compare byte for byte.
    bool Compare(const void* a, const void* b, double tolerance) const;
    // True for "Bool", "Action", "Integer", "Enum", "Camera Index" and "Visibility".
    bool IsDiscrete() const;

protected:
    void SetLayout(int size, int count) {
        valueSize = size;
        componentCount = count;
    }
    void SetBaseType(const NDataType* base) { baseType = base; }

private:
    int valueSize = 0;
    int componentCount = 0;
    const char* name;
    const NDataType* baseType;
};

// The data type registered under a name, compared without regard to ASCII letter case; the name "Trigger"
// (exactly) answers the "Action" type. Null for an unknown name.
NDataType* FindDataType(const char* name);
// Adds the type under its name; a name registered twice gives two entries, and a lookup answers either.
void RegisterDataType(NDataType* type);
// The number of registered types, and the type at an index in name order (null outside 0 .. count - 1).
int GetDataTypeCount();
NDataType* GetDataTypeAt(int index);
// One of the 42 data types of the system.
NDataType* GetStandardDataType(NStandardDataType id);

// The property value type that holds values of a data type: "Action" 16, "Bool" 2, "Integer" 1, "Color" 14,
// "ColorAndAlpha" 15, "Enum" 6; then by base kind: Time 7, Number 4, Vector 13, Vector4 12, Matrix 0; 0 for
// null.
int DataTypeToValueType(const NDataType* type);

// The number of decimals of the text forms: key "Decimal" of section "NumericField" in the settings file
// "@Application.txt", 2 when absent, limited to 0 .. 17. Read once, on first use.
int GetDisplayDecimals();
// Forgets the display decimals read, so that the next text form reads the settings file again.
void ResetDisplayDecimals();

}  // namespace zyn
