// The character's solver parameters: one process-wide constant table of 177 rows (name, mode kind, value
// type, range of derived values, defaults), the per-character set of one mode and one value a row, and the
// eleven value-name lists of the character's choice and mode properties.
#pragma once

#include "objectmodel/property.h"

namespace zyn {

enum NZynCharacterParameterLimits : int {
    CharacterParameterCount = 177,
};

// Which modes a row has.
enum NZynCharacterParameterKind : int {
    // No selectable mode: the mode keeps its default.
    CharacterParameterKindNone = 0,
    // 0 off, 1 on.
    CharacterParameterKindSwitch = 1,
    // 0 "Off", 1 "Auto", 2 "User".
    CharacterParameterKindOffAutoUser = 2,
    // 0 "Auto", 1 "User".
    CharacterParameterKindAutoUser = 3,
};

// What a row's value holds.
enum NZynCharacterParameterValueType : int {
    CharacterParameterValueSwitch = 0,
    CharacterParameterValuePercentage = 1,
    CharacterParameterValueNumber = 2,
    CharacterParameterValueLength = 3,
    CharacterParameterValueAngle = 4,
    // A whole number: the index of a choice.
    CharacterParameterValueChoice = 5,
};

struct NZynCharacterParameterDescriptor {
    // The row whose fraction a derived value follows; -1 for none.
    int parent = -1;
    const char* name = "";
    int kind = CharacterParameterKindNone;
    int valueType = CharacterParameterValueSwitch;
    // The range a derived value is mapped onto.
    double min = 0.0;
    double max = 0.0;
    // A derived value follows one minus the parent's fraction.
    bool inverted = false;
    int defaultMode = 0;
    double defaultValue = 0.0;
};

class NZynCharacterParameterTable {
public:
    int GetCount() const { return CharacterParameterCount; }
    // The row; a blank row (parent -1, name "", all else 0) outside 0 to 176.
    const NZynCharacterParameterDescriptor& GetRow(int index) const;
    // The index of the row named exactly so (case-sensitive); -1 for none or null.
    int Find(const char* name) const;
    // The minimum and maximum queries answer 0.0 for every row.
    double GetMin(int index) const;
    double GetMax(int index) const;

private:
    friend const NZynCharacterParameterTable& GetCharacterParameterTable();
    NZynCharacterParameterTable() = default;
};

// The one table, filled at compile time.
const NZynCharacterParameterTable& GetCharacterParameterTable();

struct NZynCharacterParameterValue {
    int mode = 0;
    double value = 0.0;
};

// One mode and one value per table row. Indices outside 0 to 176 answer 0 (or a blank row's fields) and
// setters ignore them.
class NZynCharacterParameters {
public:
    // Every row at its default mode and value.
    NZynCharacterParameters();

    int GetCount() const { return CharacterParameterCount; }
    // "" outside the table.
    const char* GetName(int index) const;
    int Find(const char* name) const;
    int GetKind(int index) const;
    int GetValueType(int index) const;
    int GetDefaultMode(int index) const;
    double GetDefaultValue(int index) const;

    // Stored only when the row's kind takes it: 0 or 1 for switch and auto/user rows, 0 to 2 for
    // off/auto/user rows, never for rows without a mode. A refused mode is dropped silently.
    void SetMode(int index, int mode);
    int GetMode(int index) const;
    // Stored unchanged: no clamp, no range or mode check. The component is ignored (all rows are scalar).
    void SetValue(int index, double value, int component = 0);
    double GetValue(int index, int component = 0) const;
    // Accepted and ignored; the queries answer 0.0.
    void SetMin(int index, double value);
    void SetMax(int index, double value);
    double GetMin(int index) const;
    double GetMax(int index) const;

    // Off/auto/user in mode "Auto" (1), or auto/user in mode "Auto" (0).
    bool IsAutomatic(int index) const;
    // 0 to 1, or -1 when there is none: an automatic row follows its parent's fraction (one minus it when
    // inverted; -1 without a parent); any other row gives its value times 0.01 when it is a percentage.
    double GetAutomaticFraction(int index) const;
    // Every automatic row with a value: min + fraction x (max - min), or its default value when it has no
    // fraction. Modes stay; the result is not clamped.
    void UpdateAutomaticValues();
    // -1 is enabled; a row without a mode is enabled; a switch or off/auto/user row in mode 0 is not;
    // otherwise the parent decides.
    bool IsEnabled(int index) const;

    // Every mode and value of the other set.
    void CopyValues(const NZynCharacterParameters& other);
    // For each row of the other set, the row of the same name here takes its mode (through SetMode, so the
    // kind may refuse it), its value, and its minimum and maximum (ignored).
    void CopyByName(const NZynCharacterParameters& other);
    // Every row back to its defaults.
    void Reset();

private:
    static bool IsValidIndex(int index) { return index >= 0 && index < CharacterParameterCount; }

    NZynCharacterParameterValue values[CharacterParameterCount];
};

// The value-name lists of the character's choice and mode properties.
enum NZynCharacterValueNameList : int {
    CharacterValueNamesNone = -1,
    CharacterValueNamesPosture = 0,
    CharacterValueNamesOffAutoUser,
    CharacterValueNamesAutoUser,
    CharacterValueNamesRollExtraction,
    CharacterValueNamesFootFloorPivot,
    CharacterValueNamesHandFloorPivot,
    CharacterValueNamesHandContactType,
    CharacterValueNamesFootContactType,
    CharacterValueNamesFingerContactMode,
    CharacterValueNamesHipsTranslation,
    CharacterValueNamesContactBehaviour,
    CharacterValueNameListCount,
};

// The name of a value of a list; null outside the list (or for an unknown list).
const char* GetCharacterValueName(int list, int value);
// The list as a value-name provider of properties; null for an unknown list.
NEnumNameFunction GetCharacterValueNameProvider(int list);

}  // namespace zyn
