// The character's property holder: the table of its 191 typed properties, the accessors bound to them, its
// construction, the loading from the parameters and the connection handler of the link properties.
#include "character/characterproperties.h"

#include "character/character.h"
#include "character/controlsetplug.h"
#include "objectmodel/classidfilter.h"
#include "scene/node.h"
#include "scene/nodeproperties.h"

#include <climits>
#include <cstdio>
#include <type_traits>
#include <utility>

namespace zyn {

// Binds one compile-time row table to the character's typed properties, so that a single generic
// getter, setter and loader serve them all. A row's family decides where its value lives:
// read-only values stay in the property's own cache, the others in the holder's arrays for
// switches, doubles and enums. Loading copies from the parameters into the holder without writing
// back, while a property's setter stores the value and, for the clamped, choice, switch and mode
// families, passes it on to the owner's parameters. Construction declares the typed properties
// first, then loads them, then makes the link and object properties. Connections made to those
// last two come back through ConnectionEvent, which edits the character's links or loads its
// control set.
ZYN_DEFINE_CLASS_ID(NZynCharacterProperties, NZynPropertyHandler)

namespace {

using Row = NZynCharacterPropertyRow;

constexpr int Animatable = CharacterPropertyAnimatable;
// Load skips a row with this flag, so the property keeps what it holds whatever value the
// parameters have. The four compensation values at the head of the table carry it; their modes do
// not and are loaded.
constexpr int NotLoaded = CharacterPropertyNotLoaded;
// Marks a property that has no parameter row behind it. RowsAreConsistent ties it to the plain
// family, because the other families use the row as an index into the parameters.
constexpr int NoRow = -1;

// A value kept in the holder alone: Load passes it over and SetRowValue does not report it to the
// parameters, so its starting value has to come from the constructor.
constexpr Row Plain(const char* name, int valueType, int flags) {
    return {name,
            valueType,
            flags,
            CharacterPropertyPlain,
            NoRow,
            CharacterClampNone,
            CharacterValueNamesNone,
            CharacterEnumerationNone};
}
// A double whose setter limits it to the given clamp range before both the holder and the
// parameters receive it. The limit is applied in SetRowValue only; Load takes the parameter's
// value as it is.
constexpr Row Clamped(const char* name, int row, int range) {
    return {name,
            ValueTypeDouble,
            0,
            CharacterPropertyClamped,
            row,
            range,
            CharacterValueNamesNone,
            CharacterEnumerationNone};
}
// An enumeration kept in the row's value, not in its mode. The parameters hold it as a double, so
// it is truncated to a whole number on loading and widened again on setting.
constexpr Row Choice(const char* name, int row, int valueNames, int enumeration) {
    return {name, ValueTypeEnum,      0,          CharacterPropertyChoice,
            row,  CharacterClampNone, valueNames, enumeration};
}
// A bool kept in the row's mode: any mode other than 0 loads as true, and setting writes 1 or 0.
// The row's value is not touched, which lets a Beside entry share the row, as "LeftUpLegRoll" and
// "LeftUpLegRollMode" share row 67.
constexpr Row Switch(const char* name, int row) {
    return {name,
            ValueTypeBool,
            0,
            CharacterPropertySwitch,
            row,
            CharacterClampNone,
            CharacterValueNamesNone,
            CharacterEnumerationNone};
}
// An enumeration kept in the row's mode. The value names must suit the row's kind, since the
// numbers differ: "Auto" is 1 in an off/auto/user row but 0 in an auto/user row. SetMode silently
// drops a mode that the kind does not take, so a three-way entry on an auto/user row would lose
// its 2.
constexpr Row Mode(const char* name, int row, int valueNames, int enumeration) {
    return {name, ValueTypeEnum, 0, CharacterPropertyMode, row, CharacterClampNone, valueNames, enumeration};
}
// The double that accompanies a mode on the same row. It is loaded from the row's value unless
// NotLoaded is passed, and setting it changes the holder only.
constexpr Row Beside(const char* name, int row, int flags = 0) {
    return {name, ValueTypeDouble,    Animatable | flags,      CharacterPropertyValueBesideMode,
            row,  CharacterClampNone, CharacterValueNamesNone, CharacterEnumerationNone};
}
// A double without a setter. The flag is there for readers of the table and the family is what
// Declare and Load branch on, so both are set together; RowsAreConsistent checks that they agree.
constexpr Row ReadOnly(const char* name, int row) {
    return {name,
            ValueTypeDouble,
            Animatable | CharacterPropertyReadOnlyFlag,
            CharacterPropertyReadOnly,
            row,
            CharacterClampNone,
            CharacterValueNamesNone,
            CharacterEnumerationNone};
}
// Rows row, row + 1 and row + 2 give x, y and z.
constexpr Row ReadOnlyVector(const char* name, int row) {
    return {name,
            ValueTypeVector3D,
            Animatable | CharacterPropertyReadOnlyFlag,
            CharacterPropertyReadOnly,
            row,
            CharacterClampNone,
            CharacterValueNamesNone,
            CharacterEnumerationNone};
}

// The typed properties in list order.
constexpr Row propertyRows[CharacterTypedPropertyCount] = {
    Plain("Active", ValueTypeBool, 0),
    Plain("Lock", ValueTypeBool, 0),
    Plain("Weight", ValueTypeDouble, Animatable),
    Clamped("PullIterationCount", 0, CharacterClampPullIterations),
    Choice("Posture", 1, CharacterValueNamesPosture, CharacterEnumerationPosture),
    Switch("ForceActorSpace", 2),
    Beside("ScaleCompensation", 3, NotLoaded),
    Mode("ScaleCompensationMode", 3, CharacterValueNamesOffAutoUser, CharacterEnumerationThreeWayMode),
    Beside("HipsHeightCompensation", 4, NotLoaded),
    Mode("HipsHeightCompensationMode", 4, CharacterValueNamesOffAutoUser, CharacterEnumerationThreeWayMode),
    Beside("AnkleHeightCompensation", 5, NotLoaded),
    Mode("AnkleHeightCompensationMode", 5, CharacterValueNamesOffAutoUser, CharacterEnumerationThreeWayMode),
    Beside("AnkleProximityCompensation", 6, NotLoaded),
    Mode("AnkleProximityCompensationMode", 6, CharacterValueNamesOffAutoUser,
         CharacterEnumerationThreeWayMode),
    ReadOnly("MassCenterCompensation", 7),
    Switch("ApplyLimits", 8),
    ReadOnly("ChestReduction", 9),
    ReadOnly("CollarReduction", 10),
    ReadOnly("NeckReduction", 11),
    ReadOnly("HeadReduction", 12),
    ReadOnly("ReachActorLeftAnkle", 13),
    ReadOnly("ReachActorRightAnkle", 14),
    ReadOnly("ReachActorLeftKnee", 15),
    ReadOnly("ReachActorRightKnee", 16),
    ReadOnly("ReachActorChest", 17),
    ReadOnly("ReachActorHead", 18),
    ReadOnly("ReachActorLeftWrist", 19),
    ReadOnly("ReachActorRightWrist", 20),
    ReadOnly("ReachActorLeftElbow", 21),
    ReadOnly("ReachActorRightElbow", 22),
    ReadOnly("ReachActorLeftFingerBase", 23),
    ReadOnly("ReachActorRightFingerBase", 24),
    ReadOnly("ReachActorLeftToesBase", 25),
    ReadOnly("ReachActorRightToesBase", 26),
    ReadOnly("ReachActorLeftFingerBaseRotation", 27),
    ReadOnly("ReachActorRightFingerBaseRotation", 28),
    ReadOnly("ReachActorLeftToesBaseRotation", 29),
    ReadOnly("ReachActorRightToesBaseRotation", 30),
    // Row 31 is named "ReachActorLeftAnkleRotationRotation".
    ReadOnly("ReachActorLeftAnkleRotation", 31),
    ReadOnly("ReachActorRightAnkleRotation", 32),
    ReadOnly("ReachActorHeadRotation", 33),
    ReadOnly("ReachActorLeftWristRotation", 34),
    ReadOnly("ReachActorRightWristRotation", 35),
    ReadOnly("ReachActorChestRotation", 36),
    ReadOnly("ReachActorLowerChestRotation", 37),
    ReadOnlyVector("HipsTOffset", 38),
    ReadOnlyVector("ChestTOffset", 41),
    Beside("LeftUpLegRoll", 67),
    Switch("LeftUpLegRollMode", 67),
    Beside("LeftLegRoll", 68),
    Switch("LeftLegRollMode", 68),
    Beside("RightUpLegRoll", 69),
    Switch("RightUpLegRollMode", 69),
    Beside("RightLegRoll", 70),
    Switch("RightLegRollMode", 70),
    Beside("LeftArmRoll", 71),
    Switch("LeftArmRollMode", 71),
    Beside("LeftForeArmRoll", 72),
    Switch("LeftForeArmRollMode", 72),
    Beside("RightArmRoll", 73),
    Switch("RightArmRollMode", 73),
    Beside("RightForeArmRoll", 74),
    Switch("RightForeArmRollMode", 74),
    Choice("RollExtractionMode", 66, CharacterValueNamesRollExtraction, CharacterEnumerationRollExtraction),
    Switch("FootFloorContact", 44),
    Switch("FootAutomaticToes", 52),
    Choice("FootFloorPivot", 53, CharacterValueNamesFootFloorPivot, CharacterEnumerationFloorPivot),
    Clamped("FootBottomToAnkle", 45, CharacterClampDistance),
    Clamped("FootBackToAnkle", 46, CharacterClampDistance),
    Clamped("FootMiddleToAnkle", 47, CharacterClampDistance),
    Clamped("FootFrontToMiddle", 48, CharacterClampDistance),
    Clamped("FootInToAnkle", 49, CharacterClampDistance),
    Clamped("FootOutToAnkle", 50, CharacterClampDistance),
    Clamped("FootContactSize", 51, CharacterClampDistance),
    ReadOnly("FootContactStiffness", 54),
    ReadOnly("FootFingerContactRollStiffness", 173),
    Switch("HandFloorContact", 55),
    Switch("HandAutomaticFingers", 63),
    Choice("HandFloorPivot", 64, CharacterValueNamesHandFloorPivot, CharacterEnumerationFloorPivot),
    Clamped("HandBottomToWrist", 56, CharacterClampDistance),
    Clamped("HandBackToWrist", 57, CharacterClampDistance),
    Clamped("HandMiddleToWrist", 58, CharacterClampDistance),
    Clamped("HandFrontToMiddle", 59, CharacterClampDistance),
    Clamped("HandInToWrist", 60, CharacterClampDistance),
    Clamped("HandOutToWrist", 61, CharacterClampDistance),
    Clamped("HandContactSize", 62, CharacterClampDistance),
    ReadOnly("HandContactStiffness", 65),
    ReadOnly("HandFingerContactRollStiffness", 169),
    ReadOnly("CtrlPullLeftToeBase", 89),
    ReadOnly("CtrlPullLeftFoot", 90),
    ReadOnly("CtrlPullLeftKnee", 91),
    ReadOnly("CtrlPullRightToeBase", 92),
    ReadOnly("CtrlPullRightFoot", 93),
    ReadOnly("CtrlPullRightKnee", 94),
    ReadOnly("CtrlPullLeftFingerBase", 95),
    ReadOnly("CtrlPullLeftHand", 96),
    ReadOnly("CtrlPullLeftElbow", 97),
    ReadOnly("CtrlPullRightFingerBase", 98),
    ReadOnly("CtrlPullRightHand", 99),
    ReadOnly("CtrlPullRightElbow", 100),
    ReadOnly("CtrlChestPullLeftHand", 101),
    ReadOnly("CtrlChestPullRightHand", 102),
    ReadOnly("CtrlPullHead", 103),
    ReadOnly("CtrlResistHipsPosition", 104),
    ReadOnly("CtrlEnforceGravity", 105),
    ReadOnly("CtrlResistHipsOrientation", 106),
    ReadOnly("CtrlResistChestPosition", 107),
    ReadOnly("CtrlResistChestOrientation", 108),
    ReadOnly("CtrlResistLeftCollar", 109),
    ReadOnly("CtrlResistRightCollar", 110),
    ReadOnly("CtrlResistLeftKnee", 111),
    ReadOnly("CtrlResistMaximumExtensionLeftKnee", 112),
    ReadOnly("CtrlResistCompressionFactorLeftKnee", 113),
    ReadOnly("CtrlResistRightKnee", 114),
    ReadOnly("CtrlResistMaximumExtensionRightKnee", 115),
    ReadOnly("CtrlResistCompressionFactorRightKnee", 116),
    ReadOnly("CtrlResistLeftElbow", 117),
    ReadOnly("CtrlResistMaximumExtensionLeftElbow", 118),
    ReadOnly("CtrlResistCompressionFactorLeftElbow", 119),
    ReadOnly("CtrlResistRightElbow", 120),
    ReadOnly("CtrlResistMaximumExtensionRightElbow", 121),
    ReadOnly("CtrlResistCompressionFactorRightElbow", 122),
    ReadOnly("CtrlSpineStiffness", 123),
    ReadOnly("CtrlNeckStiffness", 124),
    Switch("MirrorMode", 125),
    ReadOnly("ShoulderCorrection", 127),
    Switch("LeftKneeKillPitch", 128),
    Switch("RightKneeKillPitch", 129),
    Switch("LeftElbowKillPitch", 130),
    Switch("RightElbowKillPitch", 131),
    Choice("HipsTranslationMode", 132, CharacterValueNamesHipsTranslation,
           CharacterEnumerationHipsTranslation),
    Switch("WriteReference", 175),
    Switch("SyncMode", 176),
    ReadOnly("Damping", 75),
    Beside("OrientationDamping", 76),
    Mode("OrientationDampingMode", 76, CharacterValueNamesOffAutoUser, CharacterEnumerationThreeWayMode),
    Beside("DisplacementDamping", 77),
    Mode("DisplacementDampingMode", 77, CharacterValueNamesOffAutoUser, CharacterEnumerationThreeWayMode),
    Beside("DisplacementMemory", 78),
    Mode("DisplacementMemoryMode", 78, CharacterValueNamesAutoUser, CharacterEnumerationTwoWayMode),
    Beside("HipsDisplacementDamping", 79),
    Mode("HipsDisplacementDampingMode", 79, CharacterValueNamesAutoUser, CharacterEnumerationTwoWayMode),
    Beside("AnkleDisplacementDamping", 80),
    Mode("AnkleDisplacementDampingMode", 80, CharacterValueNamesAutoUser, CharacterEnumerationTwoWayMode),
    Beside("WristDisplacementDamping", 81),
    Mode("WristDisplacementDampingMode", 81, CharacterValueNamesAutoUser, CharacterEnumerationTwoWayMode),
    ReadOnly("Stabilization", 82),
    Beside("AnkleStabilizationTime", 83),
    Mode("AnkleStabilizationTimeMode", 83, CharacterValueNamesAutoUser, CharacterEnumerationTwoWayMode),
    Beside("AnkleStabilizationPerimeter", 84),
    Mode("AnkleStabilizationPerimeterMode", 84, CharacterValueNamesAutoUser, CharacterEnumerationTwoWayMode),
    Beside("AnkleStabilizationAngularPerimeter", 85),
    Mode("AnkleStabilizationAngularPerimeterMode", 85, CharacterValueNamesOffAutoUser,
         CharacterEnumerationThreeWayMode),
    Beside("AnkleStabilizationFloorProximity", 86),
    Mode("AnkleStabilizationFloorProximityMode", 86, CharacterValueNamesOffAutoUser,
         CharacterEnumerationThreeWayMode),
    Beside("AnkleStabilizationDamping", 87),
    Mode("AnkleStabilizationDampingMode", 87, CharacterValueNamesOffAutoUser,
         CharacterEnumerationThreeWayMode),
    Beside("AnkleStabilizationRecoveryTime", 88),
    Mode("AnkleStabilizationRecoveryTimeMode", 88, CharacterValueNamesOffAutoUser,
         CharacterEnumerationThreeWayMode),
    Clamped("LeftHandThumbTip", 141, CharacterClampDistance),
    Clamped("LeftHandIndexTip", 142, CharacterClampDistance),
    Clamped("LeftHandMiddleTip", 143, CharacterClampDistance),
    Clamped("LeftHandRingTip", 144, CharacterClampDistance),
    Clamped("LeftHandPinkyTip", 145, CharacterClampDistance),
    Clamped("LeftHandExtraFingerTip", 146, CharacterClampDistance),
    Clamped("RightHandThumbTip", 147, CharacterClampDistance),
    Clamped("RightHandIndexTip", 148, CharacterClampDistance),
    Clamped("RightHandMiddleTip", 149, CharacterClampDistance),
    Clamped("RightHandRingTip", 150, CharacterClampDistance),
    Clamped("RightHandPinkyTip", 151, CharacterClampDistance),
    Clamped("RightHandExtraFingerTip", 152, CharacterClampDistance),
    Clamped("LeftFootThumbTip", 153, CharacterClampDistance),
    Clamped("LeftFootIndexTip", 154, CharacterClampDistance),
    Clamped("LeftFootMiddleTip", 155, CharacterClampDistance),
    Clamped("LeftFootRingTip", 156, CharacterClampDistance),
    Clamped("LeftFootPinkyTip", 157, CharacterClampDistance),
    Clamped("LeftFootExtraFingerTip", 158, CharacterClampDistance),
    Clamped("RightFootThumbTip", 159, CharacterClampDistance),
    Clamped("RightFootIndexTip", 160, CharacterClampDistance),
    Clamped("RightFootMiddleTip", 161, CharacterClampDistance),
    Clamped("RightFootRingTip", 162, CharacterClampDistance),
    Clamped("RightFootPinkyTip", 163, CharacterClampDistance),
    Clamped("RightFootExtraFingerTip", 164, CharacterClampDistance),
    Switch("FingerSolving", 165),
    Switch("FootFingerContact", 171),
    Choice("FootContactType", 170, CharacterValueNamesFootContactType, CharacterEnumerationContactType),
    Choice("FootFingerContactMode", 172, CharacterValueNamesFingerContactMode,
           CharacterEnumerationFingerContactMode),
    Switch("HandFingerContact", 167),
    Choice("HandContactType", 166, CharacterValueNamesHandContactType, CharacterEnumerationContactType),
    Choice("HandFingerContactMode", 168, CharacterValueNamesFingerContactMode,
           CharacterEnumerationFingerContactMode),
    Choice("ContactBehaviour", 174, CharacterValueNamesContactBehaviour,
           CharacterEnumerationContactBehaviour),
};

// The storage group of a row: 0 switches, 1 doubles, 2 vectors, then one group per enumeration.
constexpr int GroupSwitch = 0;
constexpr int GroupDouble = 1;
constexpr int GroupVector = 2;
// An enumeration's group is this number plus its enumeration value. A new enumeration therefore
// needs its own GroupValue specialization and its own branch in the binder's Properties, or the
// code does not compile.
constexpr int GroupFirstEnumeration = 3;

// Picks the property array a row belongs to. Whatever is not a bool, double or vector is taken for
// an enumeration, which relies on RowsAreConsistent having checked that enum rows name one.
constexpr int GroupOf(const Row& row) {
    switch (row.valueType) {
    case ValueTypeBool:
        return GroupSwitch;
    case ValueTypeDouble:
        return GroupDouble;
    case ValueTypeVector3D:
        return GroupVector;
    default:
        return GroupFirstEnumeration + row.enumeration;
    }
}

// The position of a row among the earlier rows of its group.
constexpr int SlotOf(int index) {
    // Counts the rows before this one that share its group, so that slots follow table order
    // without being written down. "Active", "Lock" and "ForceActorSpace" are the first three
    // switches at indices 0, 1 and 5 and get slots 0, 1 and 2. Moving a row in the table moves the
    // slots with it.
    int slot = 0;
    for (int i = 0; i < index; ++i) {
        slot += GroupOf(propertyRows[i]) == GroupOf(propertyRows[index]) ? 1 : 0;
    }
    return slot;
}

// The position of an enum row among the earlier enum rows.
constexpr int EnumSlotOf(int index) {
    // Differs from SlotOf because the enumerations have separate property arrays but share one
    // array of stored values. "HipsHeightCompensationMode" is the second three-way mode, so its
    // property slot is 1, yet it is the third enum row after "Posture" and
    // "ScaleCompensationMode", so its stored value is at 2.
    int slot = 0;
    for (int i = 0; i < index; ++i) {
        slot += propertyRows[i].valueType == ValueTypeEnum ? 1 : 0;
    }
    return slot;
}

// Serves the compile-time checks below, which pin the number of rows in each group.
constexpr int CountOfGroup(int group) {
    int count = 0;
    for (const Row& row : propertyRows) {
        count += GroupOf(row) == group ? 1 : 0;
    }
    return count;
}

// Checks the table while compiling, since the templates below trust its columns and would
// otherwise bind a property to the wrong storage or parameter. The first row that breaks a rule
// makes the result false.
constexpr bool RowsAreConsistent() {
    for (const Row& row : propertyRows) {
        const bool readOnly = (row.flags & CharacterPropertyReadOnlyFlag) != 0;
        if (readOnly != (row.family == CharacterPropertyReadOnly)) {
            return false;
        }
        // GroupOf adds the enumeration to the first enumeration group, so an enum row without one,
        // or another row with one, would describe storage it does not use.
        if ((row.valueType == ValueTypeEnum) != (row.enumeration != CharacterEnumerationNone)) {
            return false;
        }
        // Declare asks for a value-name provider for enum rows only; each of them must therefore
        // name a list, and no other row may.
        if ((row.valueType == ValueTypeEnum) != (row.valueNames != CharacterValueNamesNone)) {
            return false;
        }
        if ((row.family == CharacterPropertyPlain) != (row.row == NoRow)) {
            return false;
        }
        // A vector reads its row and the two after it, so its first row may be at most 174, while
        // a scalar may use any row up to 176. "ChestTOffset" at 41 reads 41, 42 and 43.
        if (row.row >= CharacterParameterCount - (row.valueType == ValueTypeVector3D ? 2 : 0)) {
            return false;
        }
    }
    return true;
}

static_assert(RowsAreConsistent(), "every row's flags, family, row and enumeration agree");
// Adding or removing a property means changing these counts along with the table. Together with
// the enumeration counts below they make up the whole: 26 + 137 + 2 + 26 = 191.
static_assert(CountOfGroup(GroupSwitch) == 26 && CountOfGroup(GroupDouble) == 137 &&
              CountOfGroup(GroupVector) == 2);
static_assert(CountOfGroup(GroupFirstEnumeration + CharacterEnumerationPosture) == 1 &&
              CountOfGroup(GroupFirstEnumeration + CharacterEnumerationThreeWayMode) == 10 &&
              CountOfGroup(GroupFirstEnumeration + CharacterEnumerationTwoWayMode) == 6 &&
              CountOfGroup(GroupFirstEnumeration + CharacterEnumerationRollExtraction) == 1 &&
              CountOfGroup(GroupFirstEnumeration + CharacterEnumerationContactBehaviour) == 1 &&
              CountOfGroup(GroupFirstEnumeration + CharacterEnumerationFloorPivot) == 2 &&
              CountOfGroup(GroupFirstEnumeration + CharacterEnumerationContactType) == 2 &&
              CountOfGroup(GroupFirstEnumeration + CharacterEnumerationFingerContactMode) == 2 &&
              CountOfGroup(GroupFirstEnumeration + CharacterEnumerationHipsTranslation) == 1);

// The value type of each group.
template <int Group> struct GroupValue;
// The primary template has no body, so a group without a specialization stops the compilation
// instead of falling back to some default type.
template <> struct GroupValue<GroupSwitch> { using Type = bool; };
template <> struct GroupValue<GroupDouble> { using Type = double; };
// The property is described as a three-component vector but held in four components; loading fills
// the fourth with 1.0.
template <> struct GroupValue<GroupVector> { using Type = NZynVector4; };
template <> struct GroupValue<GroupFirstEnumeration + CharacterEnumerationPosture> {
    using Type = NZynCharacterPosture;
};
template <> struct GroupValue<GroupFirstEnumeration + CharacterEnumerationThreeWayMode> {
    using Type = NZynCharacterThreeWayMode;
};
template <> struct GroupValue<GroupFirstEnumeration + CharacterEnumerationTwoWayMode> {
    using Type = NZynCharacterTwoWayMode;
};
template <> struct GroupValue<GroupFirstEnumeration + CharacterEnumerationRollExtraction> {
    using Type = NZynCharacterRollExtraction;
};
template <> struct GroupValue<GroupFirstEnumeration + CharacterEnumerationContactBehaviour> {
    using Type = NZynCharacterContactBehaviour;
};
template <> struct GroupValue<GroupFirstEnumeration + CharacterEnumerationFloorPivot> {
    using Type = NZynCharacterFloorPivot;
};
template <> struct GroupValue<GroupFirstEnumeration + CharacterEnumerationContactType> {
    using Type = NZynCharacterContactType;
};
template <> struct GroupValue<GroupFirstEnumeration + CharacterEnumerationFingerContactMode> {
    using Type = NZynCharacterFingerContactMode;
};
template <> struct GroupValue<GroupFirstEnumeration + CharacterEnumerationHipsTranslation> {
    using Type = NZynCharacterHipsTranslation;
};

// The C++ type a row's property is made of, found from the row through its group. The accessors
// assert that they were instantiated with exactly this type.
template <int Index> using ValueOf = typename GroupValue<GroupOf(propertyRows[Index])>::Type;

// Minimum and maximum, indexed by the clamp range of a row. The order of the pairs must follow the
// order of the range constants.
constexpr double clampBounds[][2] = {{0.0, 0.0}, {0.0, 30.0}, {0.01, 1000.0}};

// Below the minimum gives the minimum, above the maximum the maximum; NaN passes unchanged.
double Clamp(double value, int range) {
    const double* bounds = clampBounds[range];
    // Both comparisons are false for NaN, which is why it falls through to the last return.
    if (value < bounds[0]) {
        return bounds[0];
    }
    if (value > bounds[1]) {
        return bounds[1];
    }
    return value;
}

// Toward zero, saturated at the int range; NaN gives 0. A file may hold any value.
int TruncateChoice(double value) {
    // Only NaN differs from itself. It has to be caught first, because the two comparisons below
    // are false for it and the cast would then be undefined.
    if (value != value) {
        return 0;
    }
    // Casting a double outside the int range is undefined behaviour, so the ends are answered
    // before the cast: 1e12 gives INT_MAX. In between the fraction is cut off, so 2.9 gives 2 and
    // -0.5 gives 0. The result is not checked against the names of the choice.
    if (value >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (value <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

// The names of the five object properties, their type-filter flags and directions.
struct ObjectPropertyEntry {
    const char* name;
    std::uint32_t typeFilterFlags;
    std::uint32_t direction;
};

// Indexed by the same number as objectProperties, so the order must follow the ObjectProperty
// constants; ConnectionEvent recognizes the control-set property by its position.
constexpr ObjectPropertyEntry objectPropertyEntries[CharacterObjectPropertyCount] = {
    {"SourceObject", PlugRegisteredChild, PlugAcceptsSources},
    {"DestinationObject", PlugRegisteredChild, PlugAcceptsDestinations},
    {"Actor", 0, PlugAcceptsSources},
    {"Character", 0, PlugAcceptsSources},
    {"ControlSet", 0, PlugAcceptsSources},
};

// The class-filter value of the object and link properties.
constexpr int ObjectFilterValue = 1;
// Link properties may be connected from either side, but ConnectionEvent turns only source
// connections into changes of a link.
constexpr std::uint32_t LinkDirection = PlugAcceptsSources | PlugAcceptsDestinations;

} // namespace

// The answer points into the constant table itself, so it stays valid for the life of the program
// and the caller must not free it.
const NZynCharacterPropertyRow* GetCharacterPropertyRow(int index) {
    return index >= 0 && index < CharacterTypedPropertyCount ? &propertyRows[index] : nullptr;
}

void GetCharacterClampRange(int range, double* min, double* max) {
    const bool known = range >= CharacterClampNone && range <= CharacterClampDistance;
    if (min != nullptr) {
        *min = known ? clampBounds[range][0] : 0.0;
    }
    if (max != nullptr) {
        *max = known ? clampBounds[range][1] : 0.0;
    }
}

// Declares, binds and loads the typed properties row by row.
struct NZynCharacterPropertyBinder {
    using Holder = NZynCharacterProperties;

    // Maps a group to the holder's array of that value type. The array is returned by reference,
    // so its size remains part of the type and PropertyOf can check a slot against it.
    template <int Group> static auto& Properties(Holder& holder) {
        constexpr int enumeration = Group - GroupFirstEnumeration;
        if constexpr (Group == GroupSwitch) {
            return (holder.switchProperties);
        } else if constexpr (Group == GroupDouble) {
            return (holder.doubleProperties);
        } else if constexpr (Group == GroupVector) {
            return (holder.vectorProperties);
        } else if constexpr (enumeration == CharacterEnumerationPosture) {
            return (holder.postureProperties);
        } else if constexpr (enumeration == CharacterEnumerationThreeWayMode) {
            return (holder.threeWayModeProperties);
        } else if constexpr (enumeration == CharacterEnumerationTwoWayMode) {
            return (holder.twoWayModeProperties);
        } else if constexpr (enumeration == CharacterEnumerationRollExtraction) {
            return (holder.rollExtractionProperties);
        } else if constexpr (enumeration == CharacterEnumerationContactBehaviour) {
            return (holder.contactBehaviourProperties);
        } else if constexpr (enumeration == CharacterEnumerationFloorPivot) {
            return (holder.floorPivotProperties);
        } else if constexpr (enumeration == CharacterEnumerationContactType) {
            return (holder.contactTypeProperties);
        } else if constexpr (enumeration == CharacterEnumerationFingerContactMode) {
            return (holder.fingerContactModeProperties);
        } else {
            // Reached by whatever group has no branch above. The assertion keeps an enumeration
            // added later from silently landing in the hips translation array.
            static_assert(enumeration == CharacterEnumerationHipsTranslation);
            return (holder.hipsTranslationProperties);
        }
    }

    template <int Index> static NTypedProperty<ValueOf<Index>>& PropertyOf(Holder& holder) {
        constexpr int group = GroupOf(propertyRows[Index]);
        constexpr int slot = SlotOf(Index);
        auto& properties = Properties<group>(holder);
        // Ties the table to the array sizes the holder declares: a row too many for its group
        // fails here during compilation instead of indexing past the array.
        static_assert(slot < static_cast<int>(std::extent_v<std::remove_reference_t<decltype(properties)>>));
        return properties[slot];
    }

    // The value a writable property keeps in the holder.
    template <int Index> static auto& StoredValue(Holder& holder) {
        constexpr int group = GroupOf(propertyRows[Index]);
        if constexpr (group == GroupSwitch) {
            return holder.switchValues[SlotOf(Index)];
        } else if constexpr (group == GroupDouble) {
            // Uses the same slot as the property. Read-only doubles are counted in that numbering
            // too, although their values live in the property, so value and property indices stay
            // equal.
            return holder.doubleValues[SlotOf(Index)];
        } else {
            static_assert(group >= GroupFirstEnumeration, "vectors are read-only: they have no stored value");
            return holder.enumValues[EnumSlotOf(Index)];
        }
    }

    // Adds a row's property to the holder and binds it to accessors instantiated for that row
    // alone, so the getter and setter know their storage and parameter row without a lookup at run
    // time.
    template <int Index> static void Declare(Holder& holder) {
        using T = ValueOf<Index>;
        constexpr Row row = propertyRows[Index];
        NTypedProperty<T>& property = PropertyOf<Index>(holder);
        holder.AddProperty(&property);
        // An enumeration is declared without a value type and given "enum" once it is attached.
        property.SetValueType(row.valueType == ValueTypeEnum ? ValueTypeUnknown : row.valueType);
        // Without a setter the property has nowhere in the holder to write to, and GetRowValue
        // answers from its cache. The branch is taken at compile time, which also keeps
        // SetRowValue from being instantiated for a read-only row, where its assertion would fail.
        if constexpr (row.family == CharacterPropertyReadOnly) {
            property.Attach(row.name, &holder, &Holder::GetRowValue<Index, T>, nullptr);
            property.SetReadOnly(true);
        } else {
            property.Attach(row.name, &holder, &Holder::GetRowValue<Index, T>,
                            &Holder::SetRowValue<Index, T>);
        }
        if constexpr (row.valueType == ValueTypeEnum) {
            property.SetValueType(ValueTypeEnum);
            property.GetDescription().SetEnumCallback(GetCharacterValueNameProvider(row.valueNames));
        }
        // Lets GetTypedProperty find the property by table index, although the properties are
        // spread over arrays of different types.
        holder.typedProperties[Index] = &property;
    }

    // Copies one row from the parameters into the holder. Writable rows are written straight to
    // their stored value, past SetRowValue, so loading neither clamps nor writes back to the
    // parameters it is reading.
    template <int Index> static void Load(Holder& holder, const NZynCharacterParameters& parameters) {
        constexpr Row row = propertyRows[Index];
        if constexpr (row.family == CharacterPropertyPlain || (row.flags & NotLoaded) != 0) {
            // The parameters have nothing for a plain row, and a NotLoaded value must survive a
            // reload.
            return;
        } else if constexpr (row.family == CharacterPropertyReadOnly) {
            if constexpr (row.valueType == ValueTypeVector3D) {
                // Three consecutive scalar rows become one vector: "HipsTOffset" names row 38 and
                // takes x from 38, y from 39 and z from 40.
                PropertyOf<Index>(holder).Set(NZynVector4(parameters.GetValue(row.row),
                                                          parameters.GetValue(row.row + 1),
                                                          parameters.GetValue(row.row + 2), 1.0));
            } else {
                PropertyOf<Index>(holder).Set(parameters.GetValue(row.row));
            }
        } else if constexpr (row.family == CharacterPropertyChoice) {
            // The parameters store any double unchanged, so the value may be fractional, huge or
            // NaN when it arrives here.
            StoredValue<Index>(holder) = TruncateChoice(parameters.GetValue(row.row));
        } else if constexpr (row.family == CharacterPropertySwitch) {
            StoredValue<Index>(holder) = parameters.GetMode(row.row) != 0;
        } else if constexpr (row.family == CharacterPropertyMode) {
            StoredValue<Index>(holder) = parameters.GetMode(row.row);
        } else {
            // Clamped values and values beside a mode arrive here, both taken from the row's value
            // as it stands.
            StoredValue<Index>(holder) = parameters.GetValue(row.row);
        }
    }

    // In the table this covers "Weight", the values beside a mode and the read-only values;
    // switches, choices, modes and clamped values stay unmarked.
    template <int Index> static void MarkAnimatable(Holder& holder) {
        if constexpr ((propertyRows[Index].flags & Animatable) != 0) {
            PropertyOf<Index>(holder).SetDescriptionFlag(PropertyAnimatable, true);
        }
    }

    // The fold over the comma operator runs from left to right, so the properties join the holder
    // in table order. That order is the order of the property list.
    template <std::size_t... Index> static void DeclareAll(Holder& holder, std::index_sequence<Index...>) {
        (Declare<Index>(holder), ...);
    }
    template <std::size_t... Index>
    static void MarkAllAnimatable(Holder& holder, std::index_sequence<Index...>) {
        (MarkAnimatable<Index>(holder), ...);
    }
    template <std::size_t... Index>
    static void LoadAll(Holder& holder, const NZynCharacterParameters& parameters,
                        std::index_sequence<Index...>) {
        (Load<Index>(holder, parameters), ...);
    }
};

namespace {
using RowSequence = std::make_index_sequence<CharacterTypedPropertyCount>;
} // namespace

// The cast turns the stored whole number back into the row's enumeration; for bools and doubles it
// changes nothing.
template <int Index, class T> T NZynCharacterProperties::GetRowValue() {
    constexpr Row row = propertyRows[Index];
    static_assert(std::is_same_v<T, ValueOf<Index>>);
    if constexpr (row.family == CharacterPropertyReadOnly) {
        // A read-only value lives in the property itself: loading and a reader's set put it there.
        return NZynCharacterPropertyBinder::PropertyOf<Index>(*this).GetCache();
    } else {
        return static_cast<T>(NZynCharacterPropertyBinder::StoredValue<Index>(*this));
    }
}

// Stores a value set through a property and passes it on according to the row's family. The holder
// is always written; the parameters only while there is an owner, so a holder whose character is
// gone still keeps what it is given.
template <int Index, class T> void NZynCharacterProperties::SetRowValue(T value) {
    constexpr Row row = propertyRows[Index];
    static_assert(std::is_same_v<T, ValueOf<Index>>);
    static_assert(row.family != CharacterPropertyReadOnly);
    auto& stored = NZynCharacterPropertyBinder::StoredValue<Index>(*this);
    NZynCharacterParameters* parameters = owner != nullptr ? &owner->GetParameters() : nullptr;
    if constexpr (row.family == CharacterPropertyClamped) {
        // The same limited value goes to both sides, so holder and parameters agree after a set
        // even when the input was out of range.
        const double clamped = Clamp(value, row.range);
        stored = clamped;
        if (parameters != nullptr) {
            parameters->SetValue(row.row, clamped);
        }
    } else if constexpr (row.family == CharacterPropertyChoice) {
        stored = static_cast<int>(value);
        if (parameters != nullptr) {
            // The parameters have no integer values, so the choice is written as a double. An int
            // fits a double exactly, and TruncateChoice gives back the same number on the next
            // load.
            parameters->SetValue(row.row, static_cast<double>(static_cast<int>(value)));
        }
    } else if constexpr (row.family == CharacterPropertySwitch) {
        stored = value;
        if (parameters != nullptr) {
            parameters->SetMode(row.row, value ? 1 : 0);
        }
    } else if constexpr (row.family == CharacterPropertyMode) {
        stored = static_cast<int>(value);
        if (parameters != nullptr) {
            // SetMode gives no sign when it refuses a mode, and the holder has already stored it.
            // The enumeration chosen in the table must therefore offer only modes the row's kind
            // takes.
            parameters->SetMode(row.row, static_cast<int>(value));
        }
    } else {
        // Plain, and a value beside a mode: the parameters are not told.
        stored = value;
    }
}

// Reads the owner's parameters and writes its link-property entries, so those parts of the
// character must already be constructed when it makes its holder. A null character is allowed: the
// properties are made all the same, but nothing is loaded or registered.
NZynCharacterProperties::NZynCharacterProperties(NZynCharacter* character) : owner(character) {
    NZynCharacterPropertyBinder::DeclareAll(*this, RowSequence{});
    // The indices 0, 1 and 2 are "Active", "Lock" and "Weight", the plain rows at the head of the
    // table. Load skips them, so this is where they get their values; moving them in the table
    // means changing these indices too.
    NZynCharacterPropertyBinder::PropertyOf<0>(*this).Set(true);
    NZynCharacterPropertyBinder::PropertyOf<1>(*this).Set(false);
    NZynCharacterPropertyBinder::PropertyOf<2>(*this).Set(100.0);
    NZynCharacterPropertyBinder::MarkAllAnimatable(*this, RowSequence{});
    if (owner != nullptr) {
        LoadFromParameters(owner->GetParameters());
    }

    NString linkName;
    char name[64];
    for (int id = 0; id < CharacterLinkIdCount; ++id) {
        if (owner != nullptr) {
            // Cleared before the name is looked up, so an id without a name leaves the character
            // with null rather than an earlier pointer.
            owner->SetLinkProperty(id, nullptr);
        }
        if (!GetCharacterLinkNameById(id, &linkName)) {
            continue;
        }
        // The cast is needed because a class object cannot stand for a %s argument. The buffer
        // holds 63 characters and the terminator; a longer name would be cut, not overrun.
        std::snprintf(name, sizeof(name), "%sLink", static_cast<const char*>(linkName));
        NPropertyObjectList* property =
            NPropertyObjectList::Create(this, name, 0, NoClassIndex, ObjectFilterValue, LinkDirection, 0);
        linkProperties[id] = property;
        if (owner != nullptr) {
            // The character gets the same pointer that linkProperties keeps. GetLinkIdOf later
            // compares against these pointers to tell which link a connection event concerns.
            owner->SetLinkProperty(id, property);
        }
    }

    for (int which = 0; which < CharacterObjectPropertyCount; ++which) {
        const ObjectPropertyEntry& entry = objectPropertyEntries[which];
        NPropertyObjectList& property = objectProperties[which];
        AddProperty(&property);
        property.SetObjectListFlags();
        property.Attach(entry.name, this);
        property.SetTypeFilter(GetClassIdFilter(NoClassIndex), entry.typeFilterFlags);
        property.SetValueType(ValueTypeObject);
        property.SetClassFilter(ObjectFilterValue, NoClassIndex);
        property.SetDirectionBits(entry.direction);
    }
}

NZynCharacterProperties::~NZynCharacterProperties() {
    // Runs in the destructor body, while the property arrays that are members of this holder still
    // exist; they are destroyed only after the body ends.
    DestroyAllProperties();
}

// Cuts the holder loose from its character. From then on setters only store, and ConnectionEvent
// leaves each event to the base class, so the old pointer is not followed again.
void NZynCharacterProperties::ClearOwner() {
    owner = nullptr;
    SetTakeNodeContainer(nullptr);
}

// The holder keeps copies, so a change made directly in the parameters shows in the writable
// properties only once this has run. Plain values and the four NotLoaded values are left as they
// are.
void NZynCharacterProperties::LoadFromParameters(const NZynCharacterParameters& parameters) {
    NZynCharacterPropertyBinder::LoadAll(*this, parameters, RowSequence{});
}

NProperty* NZynCharacterProperties::GetTypedProperty(int index) {
    return index >= 0 && index < CharacterTypedPropertyCount ? typedProperties[index] : nullptr;
}

NPropertyObjectList* NZynCharacterProperties::GetLinkProperty(int id) const {
    return id >= 0 && id < CharacterLinkIdCount ? linkProperties[id] : nullptr;
}

int NZynCharacterProperties::GetLinkIdOf(const NPlug* property) const {
    // An id without a property may have a null entry, and a null plug would match it in the search
    // below.
    if (property == nullptr) {
        return -1;
    }
    for (int id = 0; id < CharacterLinkIdCount; ++id) {
        if (linkProperties[id] == property) {
            return id;
        }
    }
    return -1;
}

// An index past the end of the list answers null, the same as an unknown property, so a caller
// cannot tell the two apart.
NObject* NZynCharacterProperties::GetObjectAt(ObjectProperty which, int index) {
    if (which < 0 || static_cast<int>(which) >= CharacterObjectPropertyCount || index < 0) {
        return nullptr;
    }
    NPropertyObjectList& list = objectProperties[which];
    return index < list.GetCount() ? list.GetObject(index) : nullptr;
}

// Only the property is checked here; the index and the object are left to the list, whose answer
// is returned.
bool NZynCharacterProperties::SetObjectAt(ObjectProperty which, int index, NObject* object) {
    if (which < 0 || static_cast<int>(which) >= CharacterObjectPropertyCount) {
        return false;
    }
    return objectProperties[which].SetAt(index, object);
}

bool NZynCharacterProperties::ConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index,
                                              NPlug* peer, int type, NPlug* newPlug) {
    // Events about the holder itself, and events after ClearOwner, go straight to the base class.
    if (owner != nullptr && plug != nullptr && plug != this) {
        const int id = GetLinkIdOf(plug);
        // Other events on a link property fall through to the base class. These two end here with
        // false even when the peer is not a node's holder and the link stays unchanged.
        if (id >= 0 && (event == PlugEventSourceAdded || event == PlugEventSourceRemoving)) {
            const NZynCharacterLink* current = owner->GetLinkRecord(id);
            NZynNode* node = NZynNodeProperties::NodeOf(peer);
            // Only a node's holder makes or unmakes a link; the rest of the link (template name, offsets)
            // is kept as it stands, set or not.
            if (event == PlugEventSourceAdded && node != nullptr) {
                NZynCharacterLink record(*current);
                record.object = node;
                // The record is a copy of the current link with only the object replaced, so the
                // offsets set earlier survive connecting another node.
                owner->SetLink(id, record, false);
            } else if (event == PlugEventSourceRemoving && node != nullptr && node == current->object) {
                NZynCharacterLink record(*current);
                record.object = nullptr;
                owner->SetLink(id, record, false);
            }
            return false;
        }
        // Only a newly added control set is loaded; its removal goes on to the base class and does
        // not reset the character's own control set here.
        if (plug == &objectProperties[ObjectControlSet] && event == PlugEventSourceAdded) {
            // The class check must come before the cast below, because static_cast does not verify
            // that the peer really is a control-set holder.
            if (peer != nullptr && peer->Is(NZynControlSetPlugProperties::ClassIndex())) {
                // The holder may have no owner; then nothing is loaded, and the event still counts
                // as handled.
                if (NZynControlSetPlug* controlSetPlug =
                        static_cast<NZynControlSetPlugProperties*>(peer)->GetOwner()) {
                    owner->GetControlSet().LoadFromPlug(controlSetPlug);
                }
            }
            return false;
        }
    }
    return NZynPropertyHandler::ConnectionEvent(chain, event, plug, index, peer, type, newPlug);
}

}  // namespace zyn
