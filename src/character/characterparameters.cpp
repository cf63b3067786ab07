// The solver-parameter table, the per-character parameter set and the value-name lists.
#include "character/characterparameters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace zyn {

namespace {

using Descriptor = NZynCharacterParameterDescriptor;

// Describes a character's parameters in a constant table and holds one character's mode and value
// for them. MakeRows joins these names with the runs in rowRuns at compile time, and a name's
// position here is the parameter's index throughout. A parameter set starts from the table's
// defaults and asks the row's kind which modes it may take. Automatic rows derive their value from
// a parent, but not until UpdateAutomaticValues is called, so it has to run after changes and
// before such values are read. The value-name lists at the end stand apart from the table.
constexpr const char* parameterNames[CharacterParameterCount] = {
    "PullIterationCount",
    "Posture",
    "ForceActorSpace",
    "ScaleCompensation",
    "HipsHeightCompensation",
    "AnkleHeightCompensation",
    "AnkleProximityCompensation",
    "MassCenterCompensation",
    "ApplyLimits",
    "ChestReduction",
    "CollarReduction",
    "NeckReduction",
    "HeadReduction",
    "ReachActorLeftAnkle",
    "ReachActorRightAnkle",
    "ReachActorLeftKnee",
    "ReachActorRightKnee",
    "ReachActorChest",
    "ReachActorHead",
    "ReachActorLeftWrist",
    "ReachActorRightWrist",
    "ReachActorLeftElbow",
    "ReachActorRightElbow",
    "ReachActorLeftFingerBase",
    "ReachActorRightFingerBase",
    "ReachActorLeftToesBase",
    "ReachActorRightToesBase",
    "ReachActorLeftFingerBaseRotation",
    "ReachActorRightFingerBaseRotation",
    "ReachActorLeftToesBaseRotation",
    "ReachActorRightToesBaseRotation",
    // The doubled word is the row's name as files carry it.
    "ReachActorLeftAnkleRotationRotation",
    "ReachActorRightAnkleRotation",
    "ReachActorHeadRotation",
    "ReachActorLeftWristRotation",
    "ReachActorRightWristRotation",
    "ReachActorChestRotation",
    "ReachActorLowerChestRotation",
    "HipsTOffsetX",
    "HipsTOffsetY",
    "HipsTOffsetZ",
    "ChestTOffsetX",
    "ChestTOffsetY",
    "ChestTOffsetZ",
    "FloorContact",
    "FootBottomToAnkle",
    "FootBackToAnkle",
    "FootMiddleToAnkle",
    "FootFrontToMiddle",
    "FootInToAnkle",
    "FootOutToAnkle",
    "ContactSize",
    "AutomaticToes",
    "FloorPivot",
    "ParamFootContactStiffness",
    "HandFloorContact",
    "HandBottomToWrist",
    "HandBackToWrist",
    "HandMiddleToWrist",
    "HandFrontToMiddle",
    "HandInToWrist",
    "HandOutToWrist",
    "HandContactSize",
    "AutomaticFingers",
    "HandFloorPivot",
    "ParamHandContactStiffness",
    "RollExtractionMode",
    "LeftUpLegRoll",
    "LeftLegRoll",
    "RightUpLegRoll",
    "RightLegRoll",
    "LeftArmRoll",
    "LeftForeArmRoll",
    "RightArmRoll",
    "RightForeArmRoll",
    "Damping",
    "Orientation",
    "Displacement",
    "DisplacementMemory",
    "HipsDisplacementDamping",
    "AnkleDisplacementDamping",
    "WristDisplacementDamping",
    "Stabilization",
    "AnkleStabilizationTime",
    "AnkleStabilizationPerimeter",
    "AnkleStabilizationAngularPerimeter",
    "AnkleStabilizationFloorProximity",
    "AnkleStabilizationDamping",
    "AnkleStabilizationRecoveryTime",
    "CtrlPullLeftToeBase",
    "CtrlPullLeftFoot",
    "CtrlPullLeftKnee",
    "CtrlPullRightToeBase",
    "CtrlPullRightFoot",
    "CtrlPullRightKnee",
    "CtrlPullLeftFingerBase",
    "CtrlPullLeftHand",
    "CtrlPullLeftElbow",
    "CtrlPullRightFingerBase",
    "CtrlPullRightHand",
    "CtrlPullRightElbow",
    "CtrlChestPullLeftHand",
    "CtrlChestPullRightHand",
    "CtrlPullHead",
    "CtrlResistHipsPosition",
    "CtrlEnforceGravity",
    "CtrlResistHipsOrientation",
    "CtrlResistChestPosition",
    "CtrlResistChestOrientation",
    "CtrlResistLeftCollar",
    "CtrlResistRightCollar",
    "CtrlResistLeftKnee",
    "CtrlResistMaximumExtensionLeftKnee",
    "CtrlResistCompressionFactorLeftKnee",
    "CtrlResistRightKnee",
    "CtrlResistMaximumExtensionRightKnee",
    "CtrlResistCompressionFactorRightKnee",
    "CtrlResistLeftElbow",
    "CtrlResistMaximumExtensionLeftElbow",
    "CtrlResistCompressionFactorLeftElbow",
    "CtrlResistRightElbow",
    "CtrlResistMaximumExtensionRightElbow",
    "CtrlResistCompressionFactorRightElbow",
    "ParamCtrlSpineStiffness",
    "ParamCtrlNeckStiffness",
    "Mirror",
    "GameMode",
    "ShoulderCorrection",
    "LeftKneeKillPitch",
    "RightKneeKillPitch",
    "LeftElbowKillPitch",
    "RightElbowKillPitch",
    "HipsTranslationMode",
    "LeftShoulderFrontAngle",
    "LeftShoulderBackAngle",
    "LeftShoulderUpAngle",
    "LeftShoulderDownAngle",
    "RightShoulderFrontAngle",
    "RightShoulderBackAngle",
    "RightShoulderUpAngle",
    "RightShoulderDownAngle",
    "LeftHandThumbTip",
    "LeftHandIndexTip",
    "LeftHandMiddleTip",
    "LeftHandRingTip",
    "LeftHandPinkyTip",
    "LeftHandExtraFingerTip",
    "RightHandThumbTip",
    "RightHandIndexTip",
    "RightHandMiddleTip",
    "RightHandRingTip",
    "RightHandPinkyTip",
    "RightHandExtraFingerTip",
    "LeftFootThumbTip",
    "LeftFootIndexTip",
    "LeftFootMiddleTip",
    "LeftFootRingTip",
    "LeftFootPinkyTip",
    "LeftFootExtraFingerTip",
    "RightFootThumbTip",
    "RightFootIndexTip",
    "RightFootMiddleTip",
    "RightFootRingTip",
    "RightFootPinkyTip",
    "RightFootExtraFingerTip",
    "FingerSolving",
    "HandContactType",
    "HandFingerContact",
    "HandFingerContactMode",
    "ParamHandFingerContactRollStiffness",
    "FootContactType",
    "FootFingerContact",
    "FootFingerContactMode",
    "ParamFootFingerContactRollStiffness",
    "ContactBehaviour",
    "WriteReference",
    "SyncMode",
};

constexpr int None = -1;
constexpr int KindNone = CharacterParameterKindNone;
constexpr int KindSwitch = CharacterParameterKindSwitch;
// Mode 0 is off, 1 automatic and 2 user. KindAutoUser has no off, so there 0 is automatic and 1 is
// user: the same number means different things under the two kinds.
constexpr int KindOffAutoUser = CharacterParameterKindOffAutoUser;
constexpr int KindAutoUser = CharacterParameterKindAutoUser;
constexpr int Switch = CharacterParameterValueSwitch;
constexpr int Percentage = CharacterParameterValuePercentage;
constexpr int Number = CharacterParameterValueNumber;
constexpr int Length = CharacterParameterValueLength;
constexpr int Angle = CharacterParameterValueAngle;
constexpr int Choice = CharacterParameterValueChoice;

// A run of rows first to last that differ from the common row (no parent, no mode, a percentage from 0 to
// 100, defaults 0).
struct RowRun {
    int first;
    int last;
    int parent;
    int kind;
    int valueType;
    double min;
    double max;
    // Reset writes this without the check in SetMode, so a row of kind none can hold a mode that
    // SetMode would refuse, as rows 38 to 43 do with 1.
    int defaultMode;
    double defaultValue;
    bool inverted = false;
};

// The row numbers are positions in parameterNames. A name inserted there shifts all rows behind
// it, so first, last and the parents 44, 55, 75, 77 and 82 have to shift with it; a run that is
// merely off by a row still compiles.
constexpr RowRun rowRuns[] = {
    {0, 0, None, KindNone, Percentage, 0, 30, 0, 10},
    {1, 1, None, KindNone, Choice, 0, 2, 0, 0},
    {2, 2, None, KindSwitch, Switch, 0, 0, 0, 0},
    {3, 3, None, KindOffAutoUser, Percentage, 1, 1000, 1, 100},
    {4, 6, None, KindOffAutoUser, Length, -1000, 1000, 1, 0},
    {7, 7, None, KindSwitch, Percentage, 0, 120, 1, 80},
    {8, 8, None, KindSwitch, Switch, 0, 100, 0, 0},
    {13, 14, None, KindNone, Percentage, 0, 100, 0, 100},
    {31, 32, None, KindNone, Percentage, 0, 100, 0, 100},
    {38, 43, None, KindNone, Length, -1000, 1000, 1, 0},
    {44, 44, None, KindSwitch, Switch, 0, 0, 0, 0},
    {45, 45, 44, KindNone, Length, 0, 10000, 1, 7.5},
    {46, 46, 44, KindNone, Length, 0, 10000, 1, 4.5},
    {47, 47, 44, KindNone, Length, 0, 10000, 1, 13},
    {48, 48, 44, KindNone, Length, 0, 10000, 1, 7},
    {49, 50, 44, KindNone, Length, 0, 10000, 1, 5},
    {51, 51, 44, KindNone, Percentage, 10, 1000, 1, 100},
    {52, 52, None, KindSwitch, Switch, 0, 0, 0, 0},
    {53, 53, None, KindNone, Choice, 0, 3, 0, 0},
    {55, 55, None, KindSwitch, Switch, 0, 0, 0, 0},
    {56, 56, 55, KindNone, Length, 0, 10000, 1, 7.5},
    {57, 57, 55, KindNone, Length, 0, 10000, 1, 4.5},
    {58, 58, 55, KindNone, Length, 0, 10000, 1, 13},
    {59, 59, 55, KindNone, Length, 0, 10000, 1, 7},
    {60, 61, 55, KindNone, Length, 0, 10000, 1, 5},
    {62, 62, 55, KindNone, Percentage, 10, 1000, 1, 100},
    {63, 63, None, KindSwitch, Switch, 0, 0, 0, 0},
    {64, 64, None, KindNone, Choice, 0, 3, 0, 0},
    {66, 66, None, KindNone, Choice, 0, 2, 0, 0},
    {67, 74, None, KindSwitch, Percentage, 0, 100, 0, 60},
    {76, 76, 75, KindOffAutoUser, Number, 0, 0.25, 1, 0},
    {77, 77, 75, KindOffAutoUser, Percentage, 0, 100, 1, 0},
    {78, 78, 77, KindAutoUser, Number, 0, 0.25, 0, 0},
    {79, 81, 77, KindAutoUser, Percentage, 0, 100, 0, 0},
    {83, 83, 82, KindAutoUser, Number, 0, 1, 0, 0, true},
    {84, 84, 82, KindAutoUser, Length, 0, 15, 0, 0},
    {85, 85, 82, KindOffAutoUser, Angle, 0, 60, 1, 0},
    {86, 86, 82, KindOffAutoUser, Length, 0, 10, 1, 0},
    {87, 87, 82, KindOffAutoUser, Number, 0, 10, 0, 0},
    {88, 88, 82, KindOffAutoUser, Number, 0, 1, 1, 0},
    {90, 90, None, KindNone, Percentage, 0, 100, 0, 100},
    {93, 93, None, KindNone, Percentage, 0, 100, 0, 100},
    {96, 96, None, KindNone, Percentage, 0, 100, 0, 100},
    {99, 99, None, KindNone, Percentage, 0, 100, 0, 100},
    {101, 102, None, KindNone, Percentage, 0, 100, 0, 100},
    {105, 105, None, KindNone, Percentage, 0, 100, 0, 60},
    {109, 122, None, KindNone, Percentage, 0, 100, 0, 50},
    {125, 126, None, KindSwitch, Switch, 0, 100, 0, 0},
    {128, 131, None, KindSwitch, Switch, 0, 100, 0, 0},
    {132, 132, None, KindNone, Choice, 0, 2, 0, 0},
    {133, 140, None, KindNone, Angle, 0, 180, 0, 150},
    {141, 164, None, KindNone, Length, 0, 1000, 0, 0.5},
    {165, 165, None, KindSwitch, Switch, 0, 0, 1, 0},
    {166, 166, None, KindNone, Choice, 0, 4, 0, 0},
    {167, 167, None, KindSwitch, Switch, 0, 0, 0, 0},
    {168, 168, None, KindNone, Choice, 0, 3, 0, 1},
    {170, 170, None, KindNone, Choice, 0, 4, 0, 0},
    {171, 171, None, KindSwitch, Switch, 0, 0, 0, 0},
    {172, 172, None, KindNone, Choice, 0, 3, 0, 1},
    {174, 174, None, KindNone, Choice, 0, 3, 0, 0},
    {175, 175, None, KindSwitch, Switch, 0, 0, 0, 0},
    {176, 176, None, KindSwitch, Switch, 0, 0, 1, 0},
};

// Fills the whole table with the common row first and lays the runs on top, so the order of the
// two loops matters. Row 45, FootBottomToAnkle, ends as a length with default 7.5 under parent 44,
// FloorContact. Row 75, Damping, is in no run and stays a percentage from 0 to 100.
constexpr std::array<Descriptor, CharacterParameterCount> MakeRows() {
    std::array<Descriptor, CharacterParameterCount> rows{};
    for (int index = 0; index < CharacterParameterCount; ++index) {
        Descriptor& row = rows[index];
        row.parent = None;
        row.name = parameterNames[index];
        row.kind = KindNone;
        row.valueType = Percentage;
        row.min = 0.0;
        row.max = 100.0;
    }
    // A run replaces all fields but the name, so it has to repeat even the values it shares with
    // the common row.
    for (const RowRun& run : rowRuns) {
        for (int index = run.first; index <= run.last; ++index) {
            Descriptor& row = rows[index];
            row.parent = run.parent;
            row.kind = run.kind;
            row.valueType = run.valueType;
            row.min = run.min;
            row.max = run.max;
            row.inverted = run.inverted;
            row.defaultMode = run.defaultMode;
            row.defaultValue = run.defaultValue;
        }
    }
    return rows;
}

constexpr std::array<Descriptor, CharacterParameterCount> parameterRows = MakeRows();
// Lets GetRow return a reference even for an index outside the table.
constexpr Descriptor blankRow{};

// The row indices sorted by name (byte order), made once: Find is a binary search.
struct NameIndex {
    std::array<int, CharacterParameterCount> order{};
    NameIndex() {
        for (int i = 0; i < CharacterParameterCount; ++i) {
            order[i] = i;
        }
        // Find has to compare with the same strcmp as this sort, or its binary search would miss
        // names.
        std::sort(order.begin(), order.end(),
                  [](int a, int b) { return std::strcmp(parameterRows[a].name, parameterRows[b].name) < 0; });
    }
};

// Built at the first search; the language guarantees a single construction even when several
// threads arrive at once.
const NameIndex& GetNameIndex() {
    static const NameIndex index;
    return index;
}

} // namespace

// ---- Table ----

const NZynCharacterParameterTable& GetCharacterParameterTable() {
    static const NZynCharacterParameterTable table;
    return table;
}

// Callers can read fields without testing the index or the result. The reference is to constant
// data and outlives any parameter set.
const NZynCharacterParameterDescriptor& NZynCharacterParameterTable::GetRow(int index) const {
    return index >= 0 && index < CharacterParameterCount ? parameterRows[index] : blankRow;
}

int NZynCharacterParameterTable::Find(const char* name) const {
    if (name == nullptr) {
        return -1;
    }
    const std::array<int, CharacterParameterCount>& order = GetNameIndex().order;
    const auto found = std::lower_bound(order.begin(), order.end(), name, [](int row, const char* text) {
        return std::strcmp(parameterRows[row].name, text) < 0;
    });
    // The search stops at a neighbour when the name is missing: "FootBack" lands on
    // "FootBackToAnkle", and the strcmp turns that into -1. The end test comes first because there
    // is no element to read at the end.
    if (found == order.end() || std::strcmp(parameterRows[*found].name, name) != 0) {
        return -1;
    }
    return *found;
}

double NZynCharacterParameterTable::GetMin(int) const {
    return 0.0;
}

double NZynCharacterParameterTable::GetMax(int) const {
    return 0.0;
}

// ---- Parameter set ----

NZynCharacterParameters::NZynCharacterParameters() {
    Reset();
}

const char* NZynCharacterParameters::GetName(int index) const {
    return GetCharacterParameterTable().GetRow(index).name;
}

int NZynCharacterParameters::Find(const char* name) const {
    return GetCharacterParameterTable().Find(name);
}

int NZynCharacterParameters::GetKind(int index) const {
    return GetCharacterParameterTable().GetRow(index).kind;
}

int NZynCharacterParameters::GetValueType(int index) const {
    return GetCharacterParameterTable().GetRow(index).valueType;
}

int NZynCharacterParameters::GetDefaultMode(int index) const {
    return GetCharacterParameterTable().GetRow(index).defaultMode;
}

double NZynCharacterParameters::GetDefaultValue(int index) const {
    return GetCharacterParameterTable().GetRow(index).defaultValue;
}

// Accepts a mode if the row's kind has it; otherwise nothing happens and the old mode stays.
// ScaleCompensation, row 3, takes 0 to 2, while Damping, row 75, takes none. Switching a row to
// automatic leaves its value alone until UpdateAutomaticValues runs.
void NZynCharacterParameters::SetMode(int index, int mode) {
    if (!IsValidIndex(index)) {
        return;
    }
    int highest = -1;
    switch (parameterRows[index].kind) {
    case CharacterParameterKindSwitch:
    case CharacterParameterKindAutoUser:
        highest = 1;
        break;
    case CharacterParameterKindOffAutoUser:
        highest = 2;
        break;
    default:
        break;
    }
    if (mode >= 0 && mode <= highest) {
        values[index].mode = mode;
    }
}

// An index outside the table also gives 0, so the answer alone does not show that a row is off.
int NZynCharacterParameters::GetMode(int index) const {
    return IsValidIndex(index) ? values[index].mode : 0;
}

// Stores the number as it comes, without limiting it to the row's range or changing the mode. On
// an automatic row the next UpdateAutomaticValues overwrites it, so the row has to be in user mode
// for the value to last.
void NZynCharacterParameters::SetValue(int index, double value, int) {
    if (IsValidIndex(index)) {
        values[index].value = value;
    }
}

// Works nothing out: an automatic row shows the stored number, which may be older than the latest
// change to its parent.
double NZynCharacterParameters::GetValue(int index, int) const {
    return IsValidIndex(index) ? values[index].value : 0.0;
}

void NZynCharacterParameters::SetMin(int, double) {}

void NZynCharacterParameters::SetMax(int, double) {}

double NZynCharacterParameters::GetMin(int) const {
    return 0.0;
}

double NZynCharacterParameters::GetMax(int) const {
    return 0.0;
}

// The kind decides what the mode number means: 1 is automatic for a row with off, auto and user,
// but user for a row with auto and user. Rows of kind none or switch are not automatic whatever
// their mode.
bool NZynCharacterParameters::IsAutomatic(int index) const {
    if (!IsValidIndex(index)) {
        return false;
    }
    const int kind = parameterRows[index].kind;
    const int mode = values[index].mode;
    return (kind == CharacterParameterKindOffAutoUser && mode == 1) ||
           (kind == CharacterParameterKindAutoUser && mode == 0);
}

// Gives the fraction the governing row passes down, or -1 if there is none. DisplacementMemory,
// row 78, and its parent 77 are both automatic by default, so the walk ends at Damping, row 75,
// where 40 gives 0.4. With 77 set to user and 60, it ends there and gives 0.6. A percentage row
// that is not automatic gives its own fraction.
double NZynCharacterParameters::GetAutomaticFraction(int index) const {
    // Walks up the automatic rows to the first one that is not; each inversion flips the fraction. The walk
    // is bounded by the table's size.
    bool invert = false;
    for (int step = 0; step < CharacterParameterCount && IsValidIndex(index); ++step) {
        const Descriptor& row = parameterRows[index];
        if (IsAutomatic(index)) {
            if (row.parent < 0) {
                return -1.0;
            }
            // Works as an exclusive or, so two inverted rows on the way cancel out. The flag
            // belongs to the child and has to be read before index moves on to the parent.
            invert = invert != row.inverted;
            index = row.parent;
            continue;
        }
        // A length, number or angle is not on a scale of 0 to 100, so it cannot serve as a source.
        if (row.valueType != CharacterParameterValuePercentage) {
            return -1.0;
        }
        const double fraction = values[index].value * 0.01;
        // For AnkleStabilizationTime, row 83, which is inverted, a Stabilization of 30 comes out
        // as 1 - 0.3 = 0.7.
        return invert ? 1.0 - fraction : fraction;
    }
    return -1.0;
}

// Rows in off or user mode keep their values. The order of the rows does not matter, because a
// fraction is read from a row that is not automatic and this loop writes no such row. A second run
// without changes in between gives the same values.
void NZynCharacterParameters::UpdateAutomaticValues() {
    for (int index = 0; index < CharacterParameterCount; ++index) {
        const Descriptor& row = parameterRows[index];
        if (row.valueType == CharacterParameterValueSwitch || !IsAutomatic(index)) {
            continue;
        }
        const double fraction = GetAutomaticFraction(index);
        // Spreads the fraction over the row's own range: with Damping at 40, Orientation, row 76,
        // gets 0 + 0.4 * 0.25 = 0.1. A negative fraction means no source and restores the default,
        // which is 100 for ScaleCompensation, an automatic row without a parent.
        values[index].value = fraction >= 0.0 ? row.min + fraction * (row.max - row.min) : row.defaultValue;
    }
}

// Climbs from the row through its parents until one is off or the climb ends. DisplacementMemory,
// row 78, has no off mode of its own but is disabled while Displacement, row 77, is in mode 0.
bool NZynCharacterParameters::IsEnabled(int index) const {
    // The limit would end a climb through parents that form a ring. The longest chain in the table
    // has three rows, such as 78, 77 and 75.
    for (int step = 0; step <= CharacterParameterCount; ++step) {
        if (index == -1) {
            return true;
        }
        if (!IsValidIndex(index)) {
            // Outside the table: nothing disables it.
            return true;
        }
        const Descriptor& row = parameterRows[index];
        switch (row.kind) {
        // This kind has no mode to switch it off, and the climb stops here without looking at the
        // parent.
        case CharacterParameterKindNone:
            return true;
        case CharacterParameterKindSwitch:
        case CharacterParameterKindOffAutoUser:
            if (values[index].mode == 0) {
                return false;
            }
            break;
        case CharacterParameterKindAutoUser:
            break;
        default:
            return true;
        }
        index = row.parent;
    }
    return true;
}

// Copies modes and values as they are, without the check in SetMode. std::copy must not get a
// destination inside its own source range, hence the test for the same object.
void NZynCharacterParameters::CopyValues(const NZynCharacterParameters& other) {
    if (this != &other) {
        std::copy(std::begin(other.values), std::end(other.values), std::begin(values));
    }
}

// Matches rows by name and skips names that Find does not know. Unlike CopyValues it goes through
// SetMode, so a mode that the target's kind does not have is dropped while the value is still
// taken over.
void NZynCharacterParameters::CopyByName(const NZynCharacterParameters& other) {
    for (int index = 0; index < other.GetCount(); ++index) {
        const int target = Find(other.GetName(index));
        if (target < 0) {
            continue;
        }
        SetMode(target, other.GetMode(index));
        SetValue(target, other.GetValue(index));
        SetMin(target, other.GetMin(index));
        SetMax(target, other.GetMax(index));
    }
}

// Writes the fields directly. SetMode would refuse the default mode 1 of rows of kind none, such
// as row 45.
void NZynCharacterParameters::Reset() {
    for (int index = 0; index < CharacterParameterCount; ++index) {
        values[index].mode = parameterRows[index].defaultMode;
        values[index].value = parameterRows[index].defaultValue;
    }
}

// ---- Value-name lists ----

namespace {

struct ValueNameList {
    int count;
    const char* names[4];
};

// The position of a list is the number callers pass, and the position of a name is its value.
// Inserting a name in the middle would rename the values behind it.
constexpr ValueNameList valueNameLists[CharacterValueNameListCount] = {
    {2, {"Biped", "Quadruped"}},
    {3, {"Off", "Auto", "User"}},
    {2, {"Auto", "User"}},
    {2, {"Relative", "Absolute"}},
    {3, {"Auto", "Ankle", "Toes"}},
    {3, {"Auto", "Wrist", "Fingers"}},
    {4, {"Normal", "Wrist", "FingerBase", "Hoof"}},
    {4, {"Normal", "Ankle", "ToeBase", "Hoof"}},
    {3, {"Sticky", "Spread", "Sticky & Spread"}},
    {2, {"World Rigid", "Body Rigid"}},
    {3, {"Never Sync", "Sync On Key", "Always Sync"}},
};

// The callback receives a value but no list number, so the number is built in as a template
// argument: the function for list 1 answers 2 with "User".
template <int List> const char* ValueNameProvider(NPlug*, int value) {
    return GetCharacterValueName(List, value);
}

template <int... Lists> constexpr std::array<NEnumNameFunction, sizeof...(Lists)> MakeProviders() {
    return {&ValueNameProvider<Lists>...};
}

// Position n must hold the provider of list n, so the numbers run from 0 without a gap. A new list
// needs its number added here, since a pack of another size than CharacterValueNameListCount does
// not compile.
constexpr std::array<NEnumNameFunction, CharacterValueNameListCount> valueNameProviders =
    MakeProviders<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10>();

} // namespace

// Null marks the end of a list, so a caller can step through the values from 0 until it appears.
// An unknown list gives null at once.
const char* GetCharacterValueName(int list, int value) {
    if (list < 0 || list >= CharacterValueNameListCount) {
        return nullptr;
    }
    const ValueNameList& names = valueNameLists[list];
    return value >= 0 && value < names.count ? names.names[value] : nullptr;
}

// The result has to be tested before it is called, as an unknown list gives null.
NEnumNameFunction GetCharacterValueNameProvider(int list) {
    return list >= 0 && list < CharacterValueNameListCount ? valueNameProviders[list] : nullptr;
}

}  // namespace zyn
