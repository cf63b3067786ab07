// The solver-parameter table, the parameter set's mode rules, derived values and enabling, and the
// value-name lists.
#include "character/characterparameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace zyn;

namespace {

// Checks the solver-parameter table, the parameter set built on it and the lists of value names.
// The names here and the runs below are merged into a full set of expected rows, which serve both
// the table test and the test of a new set's defaults. The remaining tests make parameter sets of
// their own, change modes or values by index and read back what was stored, derived or enabled.
// Row indices tie it all together: parents, runs and the literal indices in the tests count
// positions in this list, so a name inserted here shifts them.
const char* const expectedNames[CharacterParameterCount] = {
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

// A run of rows that leave the common row (no parent, kind 0, percentage 0 to 100, defaults 0).
struct ExpectedRun {
    // Both ends belong to the run, so a single row has first equal to last.
    int first;
    int last;
    // Index of the parent row, or -1 for none. Rows 45 to 51, for instance, name row 44,
    // FloorContact.
    int parent;
    // The kind decides which modes a row accepts: 0 takes none, 1 and 3 take 0 or 1, and 2 takes 0
    // to 2.
    int kind;
    int valueType;
    double min;
    // For a row that picks from a list, the maximum is the number of choices and not the last
    // index: Posture has 0 to 2 and two names.
    double max;
    // The meaning of a mode depends on the kind: automatic is 1 for kind 2 but 0 for kind 3. Some
    // rows of kind 0 also have a default of 1, which SetMode cannot change.
    int defaultMode;
    double defaultValue;
};

// Rows that no run covers, such as 9 to 12, keep the common row. The runs do not overlap; if they
// did, the later one would win, since they are applied in order and set every field they hold.
const ExpectedRun expectedRuns[] = {
    {0, 0, -1, 0, 1, 0, 30, 0, 10},       {1, 1, -1, 0, 5, 0, 2, 0, 0},
    {2, 2, -1, 1, 0, 0, 0, 0, 0},         {3, 3, -1, 2, 1, 1, 1000, 1, 100},
    {4, 6, -1, 2, 3, -1000, 1000, 1, 0},  {7, 7, -1, 1, 1, 0, 120, 1, 80},
    {8, 8, -1, 1, 0, 0, 100, 0, 0},       {13, 14, -1, 0, 1, 0, 100, 0, 100},
    {31, 32, -1, 0, 1, 0, 100, 0, 100},   {38, 43, -1, 0, 3, -1000, 1000, 1, 0},
    {44, 44, -1, 1, 0, 0, 0, 0, 0},       {45, 45, 44, 0, 3, 0, 10000, 1, 7.5},
    {46, 46, 44, 0, 3, 0, 10000, 1, 4.5}, {47, 47, 44, 0, 3, 0, 10000, 1, 13},
    {48, 48, 44, 0, 3, 0, 10000, 1, 7},   {49, 50, 44, 0, 3, 0, 10000, 1, 5},
    {51, 51, 44, 0, 1, 10, 1000, 1, 100}, {52, 52, -1, 1, 0, 0, 0, 0, 0},
    {53, 53, -1, 0, 5, 0, 3, 0, 0},       {55, 55, -1, 1, 0, 0, 0, 0, 0},
    {56, 56, 55, 0, 3, 0, 10000, 1, 7.5}, {57, 57, 55, 0, 3, 0, 10000, 1, 4.5},
    {58, 58, 55, 0, 3, 0, 10000, 1, 13},  {59, 59, 55, 0, 3, 0, 10000, 1, 7},
    {60, 61, 55, 0, 3, 0, 10000, 1, 5},   {62, 62, 55, 0, 1, 10, 1000, 1, 100},
    {63, 63, -1, 1, 0, 0, 0, 0, 0},       {64, 64, -1, 0, 5, 0, 3, 0, 0},
    {66, 66, -1, 0, 5, 0, 2, 0, 0},       {67, 74, -1, 1, 1, 0, 100, 0, 60},
    {76, 76, 75, 2, 2, 0, 0.25, 1, 0},    {77, 77, 75, 2, 1, 0, 100, 1, 0},
    {78, 78, 77, 3, 2, 0, 0.25, 0, 0},    {79, 81, 77, 3, 1, 0, 100, 0, 0},
    {83, 83, 82, 3, 2, 0, 1, 0, 0},       {84, 84, 82, 3, 3, 0, 15, 0, 0},
    {85, 85, 82, 2, 4, 0, 60, 1, 0},      {86, 86, 82, 2, 3, 0, 10, 1, 0},
    {87, 87, 82, 2, 2, 0, 10, 0, 0},      {88, 88, 82, 2, 2, 0, 1, 1, 0},
    {90, 90, -1, 0, 1, 0, 100, 0, 100},   {93, 93, -1, 0, 1, 0, 100, 0, 100},
    {96, 96, -1, 0, 1, 0, 100, 0, 100},   {99, 99, -1, 0, 1, 0, 100, 0, 100},
    {101, 102, -1, 0, 1, 0, 100, 0, 100}, {105, 105, -1, 0, 1, 0, 100, 0, 60},
    {109, 122, -1, 0, 1, 0, 100, 0, 50},  {125, 126, -1, 1, 0, 0, 100, 0, 0},
    {128, 131, -1, 1, 0, 0, 100, 0, 0},   {132, 132, -1, 0, 5, 0, 2, 0, 0},
    {133, 140, -1, 0, 4, 0, 180, 0, 150}, {141, 164, -1, 0, 3, 0, 1000, 0, 0.5},
    {165, 165, -1, 1, 0, 0, 0, 1, 0},     {166, 166, -1, 0, 5, 0, 4, 0, 0},
    {167, 167, -1, 1, 0, 0, 0, 0, 0},     {168, 168, -1, 0, 5, 0, 3, 0, 1},
    {170, 170, -1, 0, 5, 0, 4, 0, 0},     {171, 171, -1, 1, 0, 0, 0, 0, 0},
    {172, 172, -1, 0, 5, 0, 3, 0, 1},     {174, 174, -1, 0, 5, 0, 3, 0, 0},
    {175, 175, -1, 1, 0, 0, 0, 0, 0},     {176, 176, -1, 1, 0, 0, 0, 1, 0},
};

std::vector<NZynCharacterParameterDescriptor> ExpectedRows() {
    // The default mode, default value and inversion flag are not set in the loop below, so the
    // common row relies on them starting as 0 and false.
    std::vector<NZynCharacterParameterDescriptor> rows(CharacterParameterCount);
    for (int i = 0; i < CharacterParameterCount; ++i) {
        rows[i].parent = -1;
        // Only the pointer is stored. It stays valid after the return because the names are string
        // literals.
        rows[i].name = expectedNames[i];
        rows[i].kind = 0;
        rows[i].valueType = 1;
        rows[i].min = 0;
        rows[i].max = 100;
    }
    for (const ExpectedRun& run : expectedRuns) {
        for (int i = run.first; i <= run.last; ++i) {
            rows[i].parent = run.parent;
            rows[i].kind = run.kind;
            rows[i].valueType = run.valueType;
            rows[i].min = run.min;
            rows[i].max = run.max;
            rows[i].defaultMode = run.defaultMode;
            rows[i].defaultValue = run.defaultValue;
        }
    }
    // Row 83 is AnkleStabilizationTime, the one row whose automatic value falls as its parent's
    // rises. The runs have no field for this, so it is set after them.
    rows[83].inverted = true;
    return rows;
}

} // namespace

TEST(CharacterParameterTable, EveryRowHoldsItsNameAndFieldsInIndexOrder) {
    const NZynCharacterParameterTable& table = GetCharacterParameterTable();
    // Two calls must give the same object, so a reference to the table or its rows can be kept.
    EXPECT_EQ(&table, &GetCharacterParameterTable());
    ASSERT_EQ(table.GetCount(), 177);
    const std::vector<NZynCharacterParameterDescriptor> expected = ExpectedRows();
    for (int i = 0; i < CharacterParameterCount; ++i) {
        const NZynCharacterParameterDescriptor& row = table.GetRow(i);
        const NZynCharacterParameterDescriptor& want = expected[i];
        EXPECT_STREQ(row.name, want.name) << i;
        EXPECT_EQ(row.parent, want.parent) << i;
        EXPECT_EQ(row.kind, want.kind) << i;
        EXPECT_EQ(row.valueType, want.valueType) << i;
        // The range is read from the row's own fields here, because the query methods below do not
        // return it.
        EXPECT_EQ(row.min, want.min) << i;
        EXPECT_EQ(row.max, want.max) << i;
        EXPECT_EQ(row.inverted, want.inverted) << i;
        EXPECT_EQ(row.defaultMode, want.defaultMode) << i;
        EXPECT_EQ(row.defaultValue, want.defaultValue) << i;
        // This also proves the names unique: with two equal names, Find could give only one index
        // and the other row would fail.
        EXPECT_EQ(table.Find(want.name), i) << want.name;
        // The minimum and maximum queries answer 0 whatever the row's range.
        EXPECT_EQ(table.GetMin(i), 0.0);
        EXPECT_EQ(table.GetMax(i), 0.0);
    }
}

TEST(CharacterParameterTable, IndicesOutsideTheTableGiveABlankRow) {
    const NZynCharacterParameterTable& table = GetCharacterParameterTable();
    for (int index : {-1, 177, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        // GetRow returns a reference, so an outside index still needs a real row to refer to. That
        // blank row has value type 0, unlike the common row's 1.
        const NZynCharacterParameterDescriptor& row = table.GetRow(index);
        EXPECT_EQ(row.parent, -1);
        EXPECT_STREQ(row.name, "");
        EXPECT_EQ(row.kind, 0);
        EXPECT_EQ(row.valueType, 0);
        EXPECT_EQ(row.defaultMode, 0);
        EXPECT_EQ(row.defaultValue, 0.0);
    }
}

TEST(CharacterParameters, FindComparesExactly) {
    NZynCharacterParameters parameters;
    // The doubled word in ReachActorLeftAnkleRotationRotation is part of the stored name. The
    // shorter spelling is not found, so correcting it would break lookups by name.
    const struct {
        const char* name;
        int index;
    } cases[] = {
        {"ReachActorLeftAnkleRotationRotation", 31},
        {"ReachActorLeftAnkleRotation", -1},
        {"PullIterationCount", 0},
        {"pulliterationcount", -1},
        {"SyncMode", 176},
        {"", -1},
        {"SyncMode ", -1},
        {nullptr, -1},
    };
    for (const auto& c : cases) {
        // The null case gets a label of its own, since the name is streamed into the failure
        // message.
        EXPECT_EQ(parameters.Find(c.name), c.index) << (c.name != nullptr ? c.name : "(null)");
    }
}

TEST(CharacterParameters, NewSetHoldsEveryRowsDefaults) {
    NZynCharacterParameters parameters;
    const std::vector<NZynCharacterParameterDescriptor> expected = ExpectedRows();
    ASSERT_EQ(parameters.GetCount(), 177);
    for (int i = 0; i < CharacterParameterCount; ++i) {
        EXPECT_STREQ(parameters.GetName(i), expected[i].name);
        EXPECT_EQ(parameters.GetKind(i), expected[i].kind) << i;
        EXPECT_EQ(parameters.GetValueType(i), expected[i].valueType) << i;
        EXPECT_EQ(parameters.GetDefaultMode(i), expected[i].defaultMode) << i;
        EXPECT_EQ(parameters.GetDefaultValue(i), expected[i].defaultValue) << i;
        // A new set starts in the default modes and not in mode 0: ScaleCompensation begins in
        // mode 1 with value 100.
        EXPECT_EQ(parameters.GetMode(i), expected[i].defaultMode) << i;
        EXPECT_EQ(parameters.GetValue(i), expected[i].defaultValue) << i;
    }
}

TEST(CharacterParameters, SetModeStoresOnlyWhatTheKindTakes) {
    // The expected result of a refused mode is the row's default. ScaleCompensation starts at 1,
    // so asking for 3 or -1 leaves 1; a refused mode is dropped and not clamped to the nearest
    // valid one.
    const struct {
        const char* name;
        int mode;
        int after;
    } cases[] = {
        // Kind 0: never stored.
        {"ChestReduction", 1, 0},
        {"PullIterationCount", 0, 0},
        // Kind 2: 0 to 2.
        {"ScaleCompensation", 2, 2},
        {"ScaleCompensation", 0, 0},
        {"ScaleCompensation", 3, 1},
        {"ScaleCompensation", -1, 1},
        // Kind 3: 0 or 1.
        {"AnkleStabilizationTime", 1, 1},
        {"AnkleStabilizationTime", 2, 0},
        // Kind 1: 0 or 1.
        {"ForceActorSpace", 1, 1},
        {"ForceActorSpace", 2, 0},
        {"SyncMode", 0, 0},
    };
    for (const auto& c : cases) {
        // A new set for each case keeps a mode stored by an earlier row from passing as the
        // default.
        NZynCharacterParameters parameters;
        const int index = parameters.Find(c.name);
        // Without this stop a misspelt name could pass unnoticed: Find gives -1, SetMode ignores
        // that index and GetMode answers 0, which several cases expect.
        ASSERT_GE(index, 0) << c.name;
        parameters.SetMode(index, c.mode);
        EXPECT_EQ(parameters.GetMode(index), c.after) << c.name << " " << c.mode;
    }
}

TEST(CharacterParameters, SetValueStoresUncheckedAndIgnoresTheComponent) {
    NZynCharacterParameters parameters;
    // The row's range is 0 to 30, yet 5000 is kept. The value set for component 2 comes back for
    // components 0 and 1, so a row holds one number.
    parameters.SetValue(0, 5000.0, 2);
    EXPECT_EQ(parameters.GetValue(0, 0), 5000.0);
    EXPECT_EQ(parameters.GetValue(0, 1), 5000.0);
    parameters.SetValue(1, -7.5);
    EXPECT_EQ(parameters.GetValue(1), -7.5);
    parameters.SetValue(2, std::nan(""));
    // NaN compares unequal even to itself, so an equality check could not show that it was stored.
    EXPECT_TRUE(std::isnan(parameters.GetValue(2)));
}

TEST(CharacterParameters, MinimumAndMaximumAnswerZeroAndIgnoreSetting) {
    NZynCharacterParameters parameters;
    for (int i = 0; i < CharacterParameterCount; ++i) {
        // The setters are called with nonzero numbers first, so the zeros below show that the
        // calls had no effect.
        parameters.SetMin(i, -5.0);
        parameters.SetMax(i, 5.0);
        EXPECT_EQ(parameters.GetMin(i), 0.0);
        EXPECT_EQ(parameters.GetMax(i), 0.0);
    }
}

TEST(CharacterParameters, IndicesOutsideTheTableAnswerZeroAndChangeNothing) {
    NZynCharacterParameters parameters;
    // This second set is never written to and serves as the reference for the comparison at the
    // end.
    NZynCharacterParameters untouched;
    for (int index : {-1, 177, 1000, std::numeric_limits<int>::min()}) {
        parameters.SetMode(index, 1);
        parameters.SetValue(index, 3.0);
        EXPECT_EQ(parameters.GetMode(index), 0);
        EXPECT_EQ(parameters.GetValue(index), 0.0);
        EXPECT_STREQ(parameters.GetName(index), "");
        EXPECT_EQ(parameters.GetKind(index), 0);
        EXPECT_FALSE(parameters.IsAutomatic(index));
        // The answer for no fraction is -1 and not 0, because 0 is a proper fraction, that of a
        // percentage at 0.
        EXPECT_EQ(parameters.GetAutomaticFraction(index), -1.0);
    }
    // Reading every row catches an outside index that was wrapped or clamped onto a real row.
    for (int i = 0; i < CharacterParameterCount; ++i) {
        EXPECT_EQ(parameters.GetMode(i), untouched.GetMode(i));
        EXPECT_EQ(parameters.GetValue(i), untouched.GetValue(i));
    }
}

TEST(CharacterParameters, AutomaticRowsFollowTheirModes) {
    NZynCharacterParameters parameters;
    const int scale = parameters.Find("ScaleCompensation");
    const int time = parameters.Find("AnkleStabilizationTime");
    EXPECT_TRUE(parameters.IsAutomatic(scale));
    // For kind 2 the modes are off, automatic and user, so 2 ends the automatic state that the
    // default of 1 gave.
    parameters.SetMode(scale, 2);
    EXPECT_FALSE(parameters.IsAutomatic(scale));
    EXPECT_TRUE(parameters.IsAutomatic(time));
    // Kind 3 has no off mode, so its numbers are one lower: 0 is automatic and 1 is user.
    parameters.SetMode(time, 1);
    EXPECT_FALSE(parameters.IsAutomatic(time));
    // Both rows are in mode 0, which means automatic only for kind 3. Kinds 0 and 1 are not
    // automatic, so the kind has to be checked along with the mode.
    EXPECT_FALSE(parameters.IsAutomatic(parameters.Find("ForceActorSpace")));
    EXPECT_FALSE(parameters.IsAutomatic(parameters.Find("Damping")));
}

TEST(CharacterParameters, UpdateAutomaticValuesDerivesFromDampingAndStabilization) {
    NZynCharacterParameters parameters;
    // Every value starts away from its derived one, so that each row shows it was written (or not).
    for (int i = 0; i < CharacterParameterCount; ++i) {
        parameters.SetValue(i, -1.0);
    }
    // The two source values must be set after the loop, which would otherwise overwrite them with
    // -1.
    parameters.SetValue(parameters.Find("Damping"), 40.0);
    parameters.SetValue(parameters.Find("Stabilization"), 30.0);
    parameters.UpdateAutomaticValues();
    // Each derived value is the parent's fraction of the row's maximum, as these minimums are 0.
    // Damping at 40 gives Orientation 0.4 * 0.25 = 0.1. Stabilization at 30 gives the perimeter
    // 0.3 * 15 = 4.5 and the angular perimeter 0.3 * 60 = 18, while the inverted time gets 1 - 0.3
    // = 0.7. DisplacementMemory hangs on Displacement, so its 0.1 needs the parent's new 40 and
    // not the old -1.
    const struct {
        const char* name;
        double value;
    } cases[] = {
        {"Orientation", 0.1},
        {"Displacement", 40.0},
        {"DisplacementMemory", 0.1},
        {"HipsDisplacementDamping", 40.0},
        {"AnkleDisplacementDamping", 40.0},
        {"WristDisplacementDamping", 40.0},
        {"AnkleStabilizationTime", 0.7},
        {"AnkleStabilizationPerimeter", 4.5},
        {"AnkleStabilizationAngularPerimeter", 18.0},
        {"AnkleStabilizationFloorProximity", 3.0},
        {"AnkleStabilizationRecoveryTime", 0.3},
        // Mode "Off": left alone.
        {"AnkleStabilizationDamping", -1.0},
        // Automatic without a parent: the default.
        {"ScaleCompensation", 100.0},
        {"HipsHeightCompensation", 0.0},
        // Not automatic.
        {"Damping", 40.0},
        {"PullIterationCount", -1.0},
        {"FootBottomToAnkle", -1.0},
    };
    // FootBottomToAnkle has a parent and default mode 1, yet keeps its -1 because its kind is 0.
    // The comparison allows for rounding, since products such as 0.4 * 0.25 need not be exact in
    // binary.
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(parameters.GetValue(parameters.Find(c.name)), c.value) << c.name;
    }
    // Modes are not touched.
    EXPECT_EQ(parameters.GetMode(parameters.Find("Orientation")), 1);
    // Mode 0 of this kind 2 row is off. The update writes values only, so it neither switches such
    // a row on nor turns automatic rows into user ones.
    EXPECT_EQ(parameters.GetMode(parameters.Find("AnkleStabilizationDamping")), 0);
}

TEST(CharacterParameters, AutomaticFractionFollowsParentsAndInversion) {
    NZynCharacterParameters parameters;
    parameters.SetValue(parameters.Find("Stabilization"), 30.0);
    // Stabilization is a percentage that is not automatic, so its fraction comes from its own
    // value: 30 of 100 is 0.3.
    EXPECT_DOUBLE_EQ(parameters.GetAutomaticFraction(parameters.Find("Stabilization")), 0.3);
    // The parent's 0.3 is turned into 1 - 0.3 for the inverted row. The next check has the same
    // parent without inversion and gets 0.3. No update has run, so fractions do not depend on
    // stored automatic values.
    EXPECT_DOUBLE_EQ(parameters.GetAutomaticFraction(parameters.Find("AnkleStabilizationTime")), 0.7);
    EXPECT_DOUBLE_EQ(parameters.GetAutomaticFraction(parameters.Find("AnkleStabilizationPerimeter")), 0.3);
    // Automatic without a parent, and a non-percentage row in mode "User".
    EXPECT_EQ(parameters.GetAutomaticFraction(parameters.Find("ScaleCompensation")), -1.0);
    const int memory = parameters.Find("DisplacementMemory");
    // In its default mode the row would take its fraction from its parent. Mode 1 cuts that link,
    // and its own value, ranging from 0 to 0.25, is not a percentage to fall back on.
    parameters.SetMode(memory, 1);
    EXPECT_EQ(parameters.GetAutomaticFraction(memory), -1.0);
}

TEST(CharacterParameters, EnabledFollowsKindModeAndParent) {
    NZynCharacterParameters parameters;
    const int floor = parameters.Find("FloorContact");
    const int displacement = parameters.Find("Displacement");
    const int memory = parameters.Find("DisplacementMemory");
    // A row without a parent holds -1 in its parent field, so asking about that parent counts as
    // enabled.
    EXPECT_TRUE(parameters.IsEnabled(-1));
    // Kind 0 is enabled whatever its parent.
    EXPECT_EQ(parameters.GetMode(floor), 0);
    // A switch is enabled by its mode alone, and FloorContact starts in mode 0.
    EXPECT_FALSE(parameters.IsEnabled(floor));
    // FloorContact is this row's parent and is off at this point, which shows that kind 0 does not
    // look at it.
    EXPECT_TRUE(parameters.IsEnabled(parameters.Find("FootBottomToAnkle")));
    // Kind 3 asks its parent, kind 2 in mode 0 is not enabled.
    EXPECT_TRUE(parameters.IsEnabled(memory));
    // Turning the parent off also disables DisplacementMemory, whose own mode stays 0 throughout.
    // For its kind, mode 0 means automatic and does not disable the row.
    parameters.SetMode(displacement, 0);
    EXPECT_FALSE(parameters.IsEnabled(displacement));
    EXPECT_FALSE(parameters.IsEnabled(memory));
    parameters.SetMode(displacement, 2);
    // Mode 2 of the parent enables the child just as mode 1 did; only off counts against it.
    EXPECT_TRUE(parameters.IsEnabled(memory));
    parameters.SetMode(floor, 1);
    EXPECT_TRUE(parameters.IsEnabled(floor));
}

TEST(CharacterParameters, CopyValuesCopyByNameAndReset) {
    NZynCharacterParameters source;
    // Row 3 is ScaleCompensation, of kind 2 with defaults of mode 1 and value 100, so both the
    // mode and the value set here differ from what a new set holds.
    source.SetMode(3, 2);
    source.SetValue(3, 55.0);
    // Row 176 is the last one, so a copy that stops a row short would show.
    source.SetValue(176, 9.0);
    NZynCharacterParameters copy;
    copy.CopyValues(source);
    EXPECT_EQ(copy.GetMode(3), 2);
    EXPECT_EQ(copy.GetValue(3), 55.0);
    EXPECT_EQ(copy.GetValue(176), 9.0);
    // A separate new set is used so that values left by CopyValues cannot stand in for those of
    // CopyByName.
    NZynCharacterParameters byName;
    byName.CopyByName(source);
    EXPECT_EQ(byName.GetMode(3), 2);
    EXPECT_EQ(byName.GetValue(176), 9.0);
    // Reset brings back each row's own defaults and does not clear to zero: row 3 returns to mode
    // 1 and 100, row 176 to 0.
    copy.Reset();
    EXPECT_EQ(copy.GetMode(3), 1);
    EXPECT_EQ(copy.GetValue(3), 100.0);
    EXPECT_EQ(copy.GetValue(176), 0.0);
}

TEST(CharacterValueNames, ListsAnswerTheirNamesAndNullOutside) {
    const struct {
        int list;
        // The lists differ in length, from two names to four, so the loop below takes the count
        // from each case.
        std::vector<const char*> names;
    } cases[] = {
        {CharacterValueNamesPosture, {"Biped", "Quadruped"}},
        {CharacterValueNamesOffAutoUser, {"Off", "Auto", "User"}},
        {CharacterValueNamesAutoUser, {"Auto", "User"}},
        {CharacterValueNamesRollExtraction, {"Relative", "Absolute"}},
        {CharacterValueNamesFootFloorPivot, {"Auto", "Ankle", "Toes"}},
        {CharacterValueNamesHandFloorPivot, {"Auto", "Wrist", "Fingers"}},
        {CharacterValueNamesHandContactType, {"Normal", "Wrist", "FingerBase", "Hoof"}},
        {CharacterValueNamesFootContactType, {"Normal", "Ankle", "ToeBase", "Hoof"}},
        {CharacterValueNamesFingerContactMode, {"Sticky", "Spread", "Sticky & Spread"}},
        {CharacterValueNamesHipsTranslation, {"World Rigid", "Body Rigid"}},
        {CharacterValueNamesContactBehaviour, {"Never Sync", "Sync On Key", "Always Sync"}},
    };
    // A new list has to get a case here, or this stops the test before the others are checked.
    ASSERT_EQ(std::size(cases), static_cast<std::size_t>(CharacterValueNameListCount));
    for (const auto& c : cases) {
        NEnumNameFunction provider = GetCharacterValueNameProvider(c.list);
        ASSERT_NE(provider, nullptr);
        const int count = static_cast<int>(c.names.size());
        for (int i = 0; i < count; ++i) {
            EXPECT_STREQ(GetCharacterValueName(c.list, i), c.names[i]);
            // The provider is called with null as its first argument, so the names depend on the
            // index alone.
            EXPECT_STREQ(provider(nullptr, i), c.names[i]);
        }
        EXPECT_EQ(provider(nullptr, -1), nullptr);
        // The first index past the end answers null and not an empty string, so a caller can count
        // a list by asking upwards until null.
        EXPECT_EQ(provider(nullptr, count), nullptr);
        // The largest index makes sure that the bounds check holds far outside the list and not
        // just one past its end.
        EXPECT_EQ(provider(nullptr, std::numeric_limits<int>::max()), nullptr);
    }
    // An unknown list has no provider at all, so a caller must check the pointer before calling
    // it. Asking for the name directly is simpler: it answers null for an unknown list too.
    EXPECT_EQ(GetCharacterValueNameProvider(-1), nullptr);
    EXPECT_EQ(GetCharacterValueNameProvider(CharacterValueNameListCount), nullptr);
    EXPECT_EQ(GetCharacterValueName(CharacterValueNameListCount, 0), nullptr);
}
