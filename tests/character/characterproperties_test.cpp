// The character's property holder: its 383 properties row by row, the binding of every typed property to
// its parameter row, initial and loaded values, the default take's curve nodes, handles, and the connection
// handler of the link and "ControlSet" properties.
#include "character/characterproperties.h"

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/material.h"
#include "character/character.h"
#include "character/controlsetplug.h"
#include "objectmodel/classidfilter.h"
#include "objectmodel/propertyhandle.h"
#include "scene/node.h"
#include "scene/nodeproperties.h"
#include "scene/objectmanager.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// ---- The holder's typed properties in list order, as the file layout gives them ----

struct ExpectedProperty {
    // A std::string rather than a literal, because AddPairs assembles the names of the mode rows
    // at run time.
    std::string name;
    int valueType;
    bool animatable;
    bool readOnly;
    // The position in the list is the enum value that carries the name. An empty list means that
    // the property must have no name provider at all, which the row-by-row test checks as well.
    std::vector<const char*> valueNames;
};

constexpr int B = ValueTypeBool;
constexpr int D = ValueTypeDouble;
constexpr int E = ValueTypeEnum;
constexpr int V = ValueTypeVector3D;

// The same name has a different number in the two lists: "Auto" is 1 here and 0 in autoUser,
// "User" is 2 here and 1 there. Giving a pair the wrong list would shift its names by one.
const std::vector<const char*> offAutoUser{"Off", "Auto", "User"};
const std::vector<const char*> autoUser{"Auto", "User"};

// Collects the expected rows in call order. The tests compare rows[i] with the holder's property
// i, so the order of the Add and AddPairs calls is part of the expectation, not just their
// content.
class Transcript {
public:
    // The names of one call share type, flags and value names. Without further arguments a row is
    // not animatable, is writable and has no value names.
    void Add(std::initializer_list<const char*> names, int type, bool a = false, bool r = false,
             std::vector<const char*> valueNames = {}) {
        for (const char* name : names) {
            rows.push_back({name, type, a, r, valueNames});
        }
    }
    // Value (double, animatable) then its mode property.
    void AddPairs(std::initializer_list<const char*> values, int modeType,
                  std::vector<const char*> modeNames = {}) {
        // One name yields two neighbouring rows: "LeftUpLegRoll" gives the animatable double
        // "LeftUpLegRoll" and then "LeftUpLegRollMode", which is not animatable. Value and mode
        // therefore alternate in the list instead of forming two blocks.
        for (const char* value : values) {
            rows.push_back({value, D, true, false, {}});
            rows.push_back({std::string(value) + "Mode", modeType, false, false, modeNames});
        }
    }
    // Filled in place by the two methods above and copied out by TypedTranscript once the list is
    // complete.
    std::vector<ExpectedProperty> rows;
};

// Gives the 191 typed properties that precede the link and object properties in the holder. The
// list is written out by hand and not read from the property table, so that a wrong row in that
// table shows up as a difference.
std::vector<ExpectedProperty> TypedTranscript() {
    Transcript t;
    t.Add({"Active", "Lock"}, B);
    t.Add({"Weight"}, D, true);
    t.Add({"PullIterationCount"}, D);
    t.Add({"Posture"}, E, false, false, {"Biped", "Quadruped"});
    t.Add({"ForceActorSpace"}, B);
    // Four names make eight rows, at positions 6 to 13: ScaleCompensation is 6,
    // ScaleCompensationMode 7, and so on up to AnkleProximityCompensationMode at 13.
    t.AddPairs({"ScaleCompensation", "HipsHeightCompensation", "AnkleHeightCompensation",
                "AnkleProximityCompensation"},
               E, offAutoUser);
    // Read-only and animatable do not exclude each other here. Each read-only row in this list is
    // also animatable, so it still gets a curve node in the default take.
    t.Add({"MassCenterCompensation"}, D, true, true);
    t.Add({"ApplyLimits"}, B);
    t.Add({"ChestReduction", "CollarReduction", "NeckReduction", "HeadReduction"}, D, true, true);
    t.Add({"ReachActorLeftAnkle",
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
           "ReachActorLeftAnkleRotation",
           "ReachActorRightAnkleRotation",
           "ReachActorHeadRotation",
           "ReachActorLeftWristRotation",
           "ReachActorRightWristRotation",
           "ReachActorChestRotation",
           "ReachActorLowerChestRotation"},
          D, true, true);
    // The two vector properties. Unlike the doubles they draw on three consecutive parameter rows,
    // HipsTOffset on 38, 39 and 40, which is why several tests below leave vectors out of their
    // one-row comparison.
    t.Add({"HipsTOffset", "ChestTOffset"}, V, true, true);
    // The modes of the roll values are plain booleans, so no value names are passed. BindingOf
    // accordingly expects the switch family for them and not the mode family.
    t.AddPairs({"LeftUpLegRoll", "LeftLegRoll", "RightUpLegRoll", "RightLegRoll", "LeftArmRoll",
                "LeftForeArmRoll", "RightArmRoll", "RightForeArmRoll"},
               B);
    // Ends in "Mode" but has no value property "RollExtraction" beside it, so it is added as a
    // single row. HipsTranslationMode, MirrorMode and SyncMode further down are the same case.
    t.Add({"RollExtractionMode"}, E, false, false, {"Relative", "Absolute"});
    t.Add({"FootFloorContact", "FootAutomaticToes"}, B);
    t.Add({"FootFloorPivot"}, E, false, false, {"Auto", "Ankle", "Toes"});
    t.Add({"FootBottomToAnkle", "FootBackToAnkle", "FootMiddleToAnkle", "FootFrontToMiddle", "FootInToAnkle",
           "FootOutToAnkle", "FootContactSize"},
          D);
    t.Add({"FootContactStiffness", "FootFingerContactRollStiffness"}, D, true, true);
    t.Add({"HandFloorContact", "HandAutomaticFingers"}, B);
    t.Add({"HandFloorPivot"}, E, false, false, {"Auto", "Wrist", "Fingers"});
    t.Add({"HandBottomToWrist", "HandBackToWrist", "HandMiddleToWrist", "HandFrontToMiddle", "HandInToWrist",
           "HandOutToWrist", "HandContactSize"},
          D);
    t.Add({"HandContactStiffness", "HandFingerContactRollStiffness"}, D, true, true);
    t.Add({"CtrlPullLeftToeBase",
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
           "CtrlSpineStiffness",
           "CtrlNeckStiffness"},
          D, true, true);
    t.Add({"MirrorMode"}, B);
    t.Add({"ShoulderCorrection"}, D, true, true);
    t.Add({"LeftKneeKillPitch", "RightKneeKillPitch", "LeftElbowKillPitch", "RightElbowKillPitch"}, B);
    t.Add({"HipsTranslationMode"}, E, false, false, {"World Rigid", "Body Rigid"});
    t.Add({"WriteReference", "SyncMode"}, B);
    t.Add({"Damping"}, D, true, true);
    t.AddPairs({"OrientationDamping", "DisplacementDamping"}, E, offAutoUser);
    // These pairs have no "Off", so their modes start at "Auto" with 0, whereas in the two damping
    // pairs just above 0 is "Off".
    t.AddPairs({"DisplacementMemory", "HipsDisplacementDamping", "AnkleDisplacementDamping",
                "WristDisplacementDamping"},
               E, autoUser);
    t.Add({"Stabilization"}, D, true, true);
    t.AddPairs({"AnkleStabilizationTime", "AnkleStabilizationPerimeter"}, E, autoUser);
    t.AddPairs({"AnkleStabilizationAngularPerimeter", "AnkleStabilizationFloorProximity",
                "AnkleStabilizationDamping", "AnkleStabilizationRecoveryTime"},
               E, offAutoUser);
    // 24 writable lengths, six digits for each hand and foot. BindingOf recognises them by the
    // ending "Tip", so a new property with that ending would be expected in the clamped family
    // too.
    t.Add({"LeftHandThumbTip",   "LeftHandIndexTip",       "LeftHandMiddleTip", "LeftHandRingTip",
           "LeftHandPinkyTip",   "LeftHandExtraFingerTip", "RightHandThumbTip", "RightHandIndexTip",
           "RightHandMiddleTip", "RightHandRingTip",       "RightHandPinkyTip", "RightHandExtraFingerTip",
           "LeftFootThumbTip",   "LeftFootIndexTip",       "LeftFootMiddleTip", "LeftFootRingTip",
           "LeftFootPinkyTip",   "LeftFootExtraFingerTip", "RightFootThumbTip", "RightFootIndexTip",
           "RightFootMiddleTip", "RightFootRingTip",       "RightFootPinkyTip", "RightFootExtraFingerTip"},
          D);
    t.Add({"FingerSolving", "FootFingerContact"}, B);
    t.Add({"FootContactType"}, E, false, false, {"Normal", "Ankle", "ToeBase", "Hoof"});
    t.Add({"FootFingerContactMode"}, E, false, false, {"Sticky", "Spread", "Sticky & Spread"});
    t.Add({"HandFingerContact"}, B);
    t.Add({"HandContactType"}, E, false, false, {"Normal", "Wrist", "FingerBase", "Hoof"});
    t.Add({"HandFingerContactMode"}, E, false, false, {"Sticky", "Spread", "Sticky & Spread"});
    t.Add({"ContactBehaviour"}, E, false, false, {"Never Sync", "Sync On Key", "Always Sync"});
    return t.rows;
}

// ---- The parameter row and family each typed property is bound to ----

struct ExpectedBinding {
    // One of the CharacterProperty family constants; it decides how a write to the property
    // reaches the parameters.
    int family;
    // Index into the character's parameters, or -1 for a property that is bound to no row.
    int row;
};

// The families as the accessor lists give them: a property is bound to the row of its own name (without
// "Mode" for a mode or a roll switch) unless a row is named here.
ExpectedBinding BindingOf(const std::string& name) {
    // The checks below run from the most specific to the most general and the first match wins:
    // named exceptions, then the lists of names, then the endings "Mode" and "Roll", and read-only
    // for the rest. Moving a check changes the result for names that fit more than one.
    const NZynCharacterParameterTable& table = GetCharacterParameterTable();
    struct Named {
        const char* name;
        int family;
        int row;
    };
    // The rows are given here as numbers, so for these names the table's own lookup plays no part.
    // Active, Lock and Weight live in the holder alone and carry -1.
    static const Named exceptions[] = {
        {"Active", CharacterPropertyPlain, -1},
        {"Lock", CharacterPropertyPlain, -1},
        {"Weight", CharacterPropertyPlain, -1},
        {"FootContactSize", CharacterPropertyClamped, 51},
        {"FootFloorPivot", CharacterPropertyChoice, 53},
        {"FootFloorContact", CharacterPropertySwitch, 44},
        {"FootAutomaticToes", CharacterPropertySwitch, 52},
        {"HandAutomaticFingers", CharacterPropertySwitch, 63},
        {"MirrorMode", CharacterPropertySwitch, 125},
        {"OrientationDampingMode", CharacterPropertyMode, 76},
        {"DisplacementDampingMode", CharacterPropertyMode, 77},
        {"OrientationDamping", CharacterPropertyValueBesideMode, 76},
        {"DisplacementDamping", CharacterPropertyValueBesideMode, 77},
        {"ReachActorLeftAnkleRotation", CharacterPropertyReadOnly, 31},
        {"HipsTOffset", CharacterPropertyReadOnly, 38},
        {"ChestTOffset", CharacterPropertyReadOnly, 41},
        {"FootContactStiffness", CharacterPropertyReadOnly, 54},
        {"HandContactStiffness", CharacterPropertyReadOnly, 65},
        {"HandFingerContactRollStiffness", CharacterPropertyReadOnly, 169},
        {"FootFingerContactRollStiffness", CharacterPropertyReadOnly, 173},
        {"CtrlSpineStiffness", CharacterPropertyReadOnly, 123},
        {"CtrlNeckStiffness", CharacterPropertyReadOnly, 124},
    };
    // Has to come first: MirrorMode and OrientationDampingMode would otherwise reach the "Mode"
    // ending below, where the row is looked up under the shortened name and MirrorMode would get
    // the wrong family.
    for (const Named& named : exceptions) {
        if (name == named.name) {
            return {named.family, named.row};
        }
    }
    // Writable doubles whose setter limits the value to the range of their row. FootContactSize
    // belongs to the same family but is handled by the exceptions above.
    static const char* const clamped[] = {"PullIterationCount", "FootBottomToAnkle", "FootBackToAnkle",
                                          "FootMiddleToAnkle",  "FootFrontToMiddle", "FootInToAnkle",
                                          "FootOutToAnkle",     "HandBottomToWrist", "HandBackToWrist",
                                          "HandMiddleToWrist",  "HandFrontToMiddle", "HandInToWrist",
                                          "HandOutToWrist",     "HandContactSize"};
    // Choices store their number in the row's value, not in its mode. Several of them end in
    // "Mode", such as HandFingerContactMode, and must be matched before that ending is cut off.
    static const char* const choices[] = {
        "Posture",         "HandFloorPivot",        "RollExtractionMode", "HipsTranslationMode",
        "HandContactType", "HandFingerContactMode", "FootContactType",    "FootFingerContactMode",
        "ContactBehaviour"};
    // Switches store 0 or 1 in the row's mode. SyncMode has to be caught here, since the ending
    // rule below would shorten it to "Sync" and take it for a mode.
    static const char* const switches[] = {"ForceActorSpace",     "ApplyLimits",        "HandFloorContact",
                                           "LeftKneeKillPitch",   "RightKneeKillPitch", "LeftElbowKillPitch",
                                           "RightElbowKillPitch", "FingerSolving",      "HandFingerContact",
                                           "FootFingerContact",   "WriteReference",     "SyncMode"};
    for (const char* entry : clamped) {
        if (name == entry) {
            return {CharacterPropertyClamped, table.Find(entry)};
        }
    }
    // The length test comes first because size() is unsigned: for a name shorter than three
    // characters the subtraction would wrap round and compare would throw for a position past the
    // end.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, "Tip") == 0) {
        return {CharacterPropertyClamped, table.Find(name.c_str())};
    }
    for (const char* entry : choices) {
        if (name == entry) {
            return {CharacterPropertyChoice, table.Find(entry)};
        }
    }
    for (const char* entry : switches) {
        if (name == entry) {
            return {CharacterPropertySwitch, table.Find(entry)};
        }
    }
    // With "ScaleCompensationMode" the base is "ScaleCompensation" and the family is mode. With
    // "LeftUpLegRollMode" the base is "LeftUpLegRoll", which ends in "Roll", so the family is
    // switch. In both cases the row is that of the base, the one the value property uses.
    const bool endsInMode = name.size() > 4 && name.compare(name.size() - 4, 4, "Mode") == 0;
    const std::string base = endsInMode ? name.substr(0, name.size() - 4) : name;
    // Tested on the base and not on the full name, so that a roll value and its switch are both
    // recognised as belonging to a roll.
    const bool roll = base.size() > 4 && base.compare(base.size() - 4, 4, "Roll") == 0;
    if (endsInMode) {
        return {roll ? CharacterPropertySwitch : CharacterPropertyMode, table.Find(base.c_str())};
    }
    // The values that have a mode property next to them, apart from the rolls and the two damping
    // values named in the exceptions. A value missing from this list would fall through and be
    // expected as read-only.
    static const char* const besides[] = {"ScaleCompensation",
                                          "HipsHeightCompensation",
                                          "AnkleHeightCompensation",
                                          "AnkleProximityCompensation",
                                          "DisplacementMemory",
                                          "HipsDisplacementDamping",
                                          "AnkleDisplacementDamping",
                                          "WristDisplacementDamping",
                                          "AnkleStabilizationTime",
                                          "AnkleStabilizationPerimeter",
                                          "AnkleStabilizationAngularPerimeter",
                                          "AnkleStabilizationFloorProximity",
                                          "AnkleStabilizationDamping",
                                          "AnkleStabilizationRecoveryTime"};
    for (const char* entry : besides) {
        if (name == entry) {
            return {CharacterPropertyValueBesideMode, table.Find(entry)};
        }
    }
    // Only the values themselves arrive here, for example "LeftForeArmRoll"; their "Mode" switches
    // have returned above.
    if (roll) {
        return {CharacterPropertyValueBesideMode, table.Find(base.c_str())};
    }
    // Everything else is read-only and bound to the row of its name.
    return {CharacterPropertyReadOnly, table.Find(name.c_str())};
}

// The values beside a mode whose rows load their modes only.
bool IsNotLoaded(const std::string& name) {
    // The four names belong to rows 3 to 6. The effect is visible in a new holder: row 3 has the
    // value 100, yet ScaleCompensation reads 0, while ScaleCompensationMode takes the mode of that
    // same row.
    return name == "ScaleCompensation" || name == "HipsHeightCompensation" ||
           name == "AnkleHeightCompensation" || name == "AnkleProximityCompensation";
}

// Gives each test a fresh manager and one character, with shortcuts to its property holder and its
// parameters. The two sides are read separately because a write can reach the property without
// reaching the parameters.
class HolderTest : public ::testing::Test {
protected:
    // Must stay the first member. Members are destroyed in reverse order, so the character goes
    // while the manager it was built with still exists.
    NZynObjectManager manager;
    std::unique_ptr<NZynCharacter> character{new NZynCharacter(&manager, "Constraint::Bob")};
    // Borrowed from the character, like the parameters below. Once a test resets the character,
    // neither may be used again.
    NZynCharacterProperties* holder = character->GetCharacterProperties();
    NZynCharacterParameters& parameters = character->GetParameters();

    // A missing name is reported but does not stop the test, and null is returned. Read, Write and
    // ReadVector use the result at once, so they must be given names that exist.
    NProperty* Find(const char* name) {
        NProperty* property = holder->FindProperty(name);
        EXPECT_NE(property, nullptr) << name;
        return property;
    }
    // Going through double lets one helper serve bool, enum and double properties: a set switch
    // reads 1.0 and the third enum name 2.0.
    double Read(const char* name) { return Find(name)->GetAsDouble(); }
    void Write(const char* name, double value) { Find(name)->SetFromDouble(value); }
    // The vector starts with nines, a value the tests do not expect, so a component that GetValue
    // leaves untouched shows up. The fourth component is expected to come back as 1.
    NZynVector4 ReadVector(const char* name) {
        NZynVector4 value(9.0, 9.0, 9.0, 9.0);
        Find(name)->GetValue(&value, nullptr, NTime(0));
        return value;
    }
};

// A property holder that belongs to no scene object at all.
class OtherHolder : public NZynPropertyHandler {};

} // namespace

// The holder must be known under its own class and its bases, since code that receives it as a
// plain object recognises it by Is or by interface.
TEST_F(HolderTest, HolderIsRegisteredUnderItsClassAndOwnedByTheCharacter) {
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(character->GetProperties(), holder);
    EXPECT_EQ(holder->GetOwner(), character.get());
    EXPECT_EQ(FindClassIndexByName("NZynCharacterProperties"), NZynCharacterProperties::ClassIndex());
    EXPECT_STREQ(holder->GetClassName(), "NZynCharacterProperties");
    EXPECT_TRUE(holder->Is(NZynCharacterProperties::ClassIndex()));
    EXPECT_TRUE(holder->Is(NZynPropertyHandler::ClassIndex()));
    EXPECT_TRUE(holder->Is(NObject::ClassIndex()));
    EXPECT_TRUE(holder->Is(NPlug::ClassIndex()));
    // Is returns true for the class and the bases asked for above, so a negative case is needed to
    // show that it does not accept just anything.
    EXPECT_FALSE(holder->Is(NZynNodeProperties::ClassIndex()));
    EXPECT_EQ(holder->GetInterface(ObjectInterfaceId), holder);
    EXPECT_EQ(holder->GetInterface(1001), nullptr);
}

// Compares name, type, flags, value names and owner for each typed property by position. Inserting
// or moving one property makes the rows after it fail as well, so the first failure reported is
// the one to look at.
TEST_F(HolderTest, TypedPropertiesMatchTheLayoutRowByRow) {
    const std::vector<ExpectedProperty> expected = TypedTranscript();
    // The two assertions stop the test before the loop, because expected[i] is not bounds-checked.
    // The total is 191 typed properties, 187 links and 5 object properties, which makes 383.
    ASSERT_EQ(expected.size(), 191u);
    ASSERT_EQ(holder->GetPropertyCount(), 383);
    int counts[ValueTypeCount] = {};
    int animatable = 0;
    int readOnly = 0;
    for (int i = 0; i < 191; ++i) {
        const ExpectedProperty& want = expected[i];
        NProperty* property = holder->GetProperty(i);
        ASSERT_NE(property, nullptr);
        // The typed properties open the holder's list, so a typed index and a list position are
        // the same number up to 190.
        EXPECT_EQ(property, holder->GetTypedProperty(i));
        EXPECT_EQ(property->GetName(), want.name) << i;
        EXPECT_EQ(property->GetValueType(), want.valueType) << want.name;
        EXPECT_EQ(property->IsAnimatable(), want.animatable) << want.name;
        EXPECT_EQ(property->IsReadOnly(), want.readOnly) << want.name;
        EXPECT_EQ(property->GetOwner(), holder);
        // A property gets its value names from a callback. The callback, the PropertyEnumFunction
        // flag and the expected names have to agree: all present or all absent.
        const bool hasProvider = property->GetDescription().GetEnumCallback() != nullptr;
        EXPECT_EQ(hasProvider, !want.valueNames.empty()) << want.name;
        EXPECT_EQ((property->GetDescriptionFlags() & PropertyEnumFunction) != 0, hasProvider) << want.name;
        const int count = static_cast<int>(want.valueNames.size());
        for (int v = 0; v < count; ++v) {
            EXPECT_STREQ(property->GetEnumName(v), want.valueNames[v]) << want.name << " " << v;
        }
        // Beyond either end of the names the answer is null and not a neighbouring name. For
        // Posture, with its two names, these are the indices 2 and -1.
        if (hasProvider) {
            EXPECT_EQ(property->GetEnumName(count), nullptr) << want.name;
            EXPECT_EQ(property->GetEnumName(-1), nullptr) << want.name;
        }
        // The table that declared it says the same.
        const NZynCharacterPropertyRow* row = GetCharacterPropertyRow(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->name, want.name);
        ++counts[property->GetValueType()];
        animatable += property->IsAnimatable() ? 1 : 0;
        readOnly += property->IsReadOnly() ? 1 : 0;
    }
    // Cross-check on the hand-written list: 137, 26, 26 and 2 add up to 191. The 100 animatable
    // rows are the 75 read-only ones, Weight, and the 24 values that have a mode beside them.
    EXPECT_EQ(counts[ValueTypeDouble], 137);
    EXPECT_EQ(counts[ValueTypeBool], 26);
    EXPECT_EQ(counts[ValueTypeEnum], 26);
    EXPECT_EQ(counts[ValueTypeVector3D], 2);
    EXPECT_EQ(animatable, 100);
    EXPECT_EQ(readOnly, 75);
    // The row accessor answers null just outside its range, 0 to 190, on both sides.
    EXPECT_EQ(GetCharacterPropertyRow(-1), nullptr);
    EXPECT_EQ(GetCharacterPropertyRow(191), nullptr);
}

// Checks the declaration only, that is which row and family the table names for a property.
// Whether the setters act on it is the business of the next test.
TEST_F(HolderTest, EveryTypedPropertyIsBoundToItsRowAndFamily) {
    const std::vector<ExpectedProperty> expected = TypedTranscript();
    for (int i = 0; i < 191; ++i) {
        const ExpectedBinding want = BindingOf(expected[i].name);
        const NZynCharacterPropertyRow* row = GetCharacterPropertyRow(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->family, want.family) << expected[i].name;
        EXPECT_EQ(row->row, want.row) << expected[i].name;
        // The flag is compared in both directions, so a row that carries it without being one of
        // the four names fails too.
        EXPECT_EQ((row->flags & CharacterPropertyNotLoaded) != 0, IsNotLoaded(expected[i].name))
            << expected[i].name;
    }
}

// Writes to each writable property as its family allows and then compares the whole parameter set
// with a copy taken before. This catches a setter that hits the right row and a wrong one as well.
TEST_F(HolderTest, EveryWritablePropertyReachesOnlyItsRowAsItsFamilySays) {
    const std::vector<ExpectedProperty> expected = TypedTranscript();
    for (int i = 0; i < 191; ++i) {
        const std::string& name = expected[i].name;
        const ExpectedBinding binding = BindingOf(name);
        NProperty* property = holder->GetProperty(i);
        // A copy, not a reference, and taken anew for each property, because the writes of earlier
        // rounds stay in the parameters.
        NZynCharacterParameters before = parameters;
        double min = 0.0;
        double max = 0.0;
        GetCharacterClampRange(GetCharacterPropertyRow(i)->range, &min, &max);
        // Stays -1 for the families that must not touch the parameters. No row has that index, so
        // the loop at the end then checks them without exception.
        int changedRow = -1;
        switch (binding.family) {
        case CharacterPropertyPlain:
        case CharacterPropertyValueBesideMode:
            // The value is kept by the property alone. That the parameters did not follow is
            // proved by the comparison below, as changedRow is still -1.
            property->SetFromDouble(1.0);
            EXPECT_EQ(property->GetAsDouble(), 1.0) << name;
            break;
        case CharacterPropertyClamped:
            // 5000 and -5 lie outside the ranges on both sides. For FootBottomToAnkle they become
            // 1000 and 0.01, for PullIterationCount 30 and 0. Property and row must hold the same
            // limited value.
            property->SetFromDouble(5000.0);
            EXPECT_EQ(property->GetAsDouble(), max) << name;
            EXPECT_EQ(parameters.GetValue(binding.row), max) << name;
            property->SetFromDouble(-5.0);
            EXPECT_EQ(property->GetAsDouble(), min) << name;
            EXPECT_EQ(parameters.GetValue(binding.row), min) << name;
            changedRow = binding.row;
            break;
        case CharacterPropertyChoice:
            // 3 is beyond the names of some choices, Posture having only 0 and 1, and is still
            // taken as it is.
            property->SetFromDouble(3.0);
            EXPECT_EQ(property->GetAsInt(), 3) << name;
            EXPECT_EQ(parameters.GetValue(binding.row), 3.0) << name;
            changedRow = binding.row;
            break;
        case CharacterPropertySwitch:
            // Going 1, 0, 1 covers both changes whatever state the row was in. A switch is looked
            // for in the row's mode, not in its value.
            for (int value : {1, 0, 1}) {
                property->SetFromInt(value);
                EXPECT_EQ(property->GetAsInt(), value) << name;
                EXPECT_EQ(parameters.GetMode(binding.row), value) << name;
            }
            changedRow = binding.row;
            break;
        case CharacterPropertyMode:
            // 0 and 1 exist in both kinds of mode list. 2 would be past the end for the pairs that
            // know only "Auto" and "User".
            for (int value : {0, 1}) {
                property->SetFromInt(value);
                EXPECT_EQ(property->GetAsInt(), value) << name;
                EXPECT_EQ(parameters.GetMode(binding.row), value) << name;
            }
            changedRow = binding.row;
            break;
        case CharacterPropertyReadOnly:
            // Nothing is written here; the property must still show what was loaded from its row.
            // The two vectors are left out because one row holds only one of their components.
            if (property->GetValueType() == ValueTypeDouble) {
                EXPECT_EQ(property->GetAsDouble(), parameters.GetValue(binding.row)) << name;
            }
            break;
        // A binding with a family unknown to this switch is reported instead of passing unnoticed.
        default:
            ADD_FAILURE() << name;
        }
        // Covers mode and value of the remaining rows. The changed row is skipped as a whole, so
        // its part that should not change is not compared here.
        for (int r = 0; r < CharacterParameterCount; ++r) {
            if (r == changedRow) {
                continue;
            }
            EXPECT_EQ(parameters.GetMode(r), before.GetMode(r)) << name << " row " << r;
            EXPECT_EQ(parameters.GetValue(r), before.GetValue(r)) << name << " row " << r;
        }
    }
}

// First some values written out as numbers, then a loop over the typed properties against default
// parameters. The numbers matter because the loop alone would accept a wrong default as long as
// holder and parameters share it.
TEST_F(HolderTest, NewHolderHoldsItsInitialAndLoadedValues) {
    EXPECT_EQ(Read("Active"), 1.0);
    EXPECT_EQ(Read("Lock"), 0.0);
    EXPECT_EQ(Read("Weight"), 100.0);
    // Row 3 starts with the value 100, but this property is not loaded from it and keeps its own
    // initial 0.
    EXPECT_EQ(Read("ScaleCompensation"), 0.0);
    EXPECT_EQ(ReadVector("HipsTOffset"), NZynVector4(0.0, 0.0, 0.0, 1.0));
    EXPECT_EQ(ReadVector("ChestTOffset"), NZynVector4(0.0, 0.0, 0.0, 1.0));
    EXPECT_EQ(Read("MassCenterCompensation"), 80.0);
    EXPECT_EQ(Read("OrientationDampingMode"), 1.0);
    EXPECT_EQ(Read("SyncMode"), 1.0);
    EXPECT_EQ(Read("FootContactSize"), 100.0);
    EXPECT_EQ(Read("PullIterationCount"), 10.0);
    EXPECT_EQ(Read("ScaleCompensationMode"), 1.0);
    // Value and switch come from the same row: 60 is its value, 0 its mode.
    EXPECT_EQ(Read("LeftUpLegRoll"), 60.0);
    EXPECT_EQ(Read("LeftUpLegRollMode"), 0.0);
    EXPECT_EQ(Read("FingerSolving"), 1.0);
    EXPECT_EQ(Read("HandFingerContactMode"), 1.0);
    EXPECT_EQ(Read("FootBottomToAnkle"), 7.5);
    EXPECT_EQ(Read("CtrlResistLeftCollar"), 50.0);
    EXPECT_EQ(Read("ReachActorLeftAnkleRotation"), 100.0);
    EXPECT_EQ(Read("LeftHandThumbTip"), 0.5);
    // Every loaded property holds its row's state at construction.
    const NZynCharacterParameters defaults;
    for (int i = 0; i < 191; ++i) {
        const NZynCharacterPropertyRow* row = GetCharacterPropertyRow(i);
        NProperty* property = holder->GetProperty(i);
        // Has to stand before the row is used: plain properties have row -1, which must not be
        // passed to the parameters, and a vector has no single number to compare.
        if (row->family == CharacterPropertyPlain || property->GetValueType() == ValueTypeVector3D) {
            continue;
        }
        // The row's value is the normal case. Switches and modes take the row's mode instead, and
        // values marked as not loaded stay at 0 whatever the row says.
        double want = defaults.GetValue(row->row);
        if (row->family == CharacterPropertySwitch) {
            // A switch is a boolean, so a mode other than 0 reads as 1. The mode family below
            // compares the number itself.
            want = defaults.GetMode(row->row) != 0 ? 1.0 : 0.0;
        } else if (row->family == CharacterPropertyMode) {
            want = defaults.GetMode(row->row);
        } else if ((row->flags & CharacterPropertyNotLoaded) != 0) {
            want = 0.0;
        }
        EXPECT_EQ(property->GetAsDouble(), want) << row->name;
    }
}

TEST_F(HolderTest, LoadingTakesRowsAsTheyStandAndSaturatesChoices) {
    // Loading turns the row's double into an int. Fractions are cut towards zero, so 2.9 gives 2
    // and -3.7 gives -3; numbers beyond int stop at its limits and NaN gives 0. A bare cast would
    // be undefined for the last four.
    const struct {
        double value;
        int posture;
    } cases[] = {
        {2.9, 2}, {-3.7, -3}, {1e12, INT_MAX}, {-1e12, INT_MIN}, {std::nan(""), 0}, {HUGE_VAL, INT_MAX},
    };
    for (const auto& c : cases) {
        // Row 1 is the one Posture is bound to. The value is put into the parameters directly, so
        // the property's setter has no part in the result.
        parameters.SetValue(1, c.value);
        holder->LoadFromParameters(parameters);
        EXPECT_EQ(Read("Posture"), static_cast<double>(c.posture)) << c.value;
    }
    // No clamp on loading; values beside a mode of rows 3 to 6 stay, their modes load.
    parameters.SetValue(45, 0.0);
    // Value and mode of row 3 part ways on loading: the 55 must not appear in ScaleCompensation,
    // which stays 0, while mode 2 arrives in ScaleCompensationMode.
    parameters.SetValue(3, 55.0);
    parameters.SetMode(3, 2);
    // Rows 38, 39 and 40 become x, y and z of one vector property, read back as 1, 2, 3 with a
    // fourth component of 1.
    parameters.SetValue(38, 1.0);
    parameters.SetValue(39, 2.0);
    parameters.SetValue(40, 3.0);
    parameters.SetMode(125, 1);
    holder->LoadFromParameters(parameters);
    // The setter would have raised this 0 to 0.01, the lower limit of the row. Loading leaves it
    // as it is.
    EXPECT_EQ(Read("FootBottomToAnkle"), 0.0);
    EXPECT_EQ(Read("ScaleCompensation"), 0.0);
    EXPECT_EQ(Read("ScaleCompensationMode"), 2.0);
    EXPECT_EQ(ReadVector("HipsTOffset"), NZynVector4(1.0, 2.0, 3.0, 1.0));
    EXPECT_EQ(Read("MirrorMode"), 1.0);
}

// Follows single writes through both sides, property and parameters, with the numbers written out.
// They agree for clamped values and choices but may differ for modes and for values beside a mode.
TEST_F(HolderTest, SettersClampStoreAndForwardAsTheirFamiliesSay) {
    Write("FootBottomToAnkle", 0.0);
    // The lower limit is 0.01 and not 0, so a written zero does not survive; the row receives the
    // limited value too.
    EXPECT_EQ(Read("FootBottomToAnkle"), 0.01);
    EXPECT_EQ(parameters.GetValue(45), 0.01);
    Write("FootBottomToAnkle", 5000.0);
    EXPECT_EQ(Read("FootBottomToAnkle"), 1000.0);
    EXPECT_EQ(parameters.GetValue(45), 1000.0);
    Write("PullIterationCount", -5.0);
    EXPECT_EQ(Read("PullIterationCount"), 0.0);
    Write("PullIterationCount", 45.0);
    EXPECT_EQ(Read("PullIterationCount"), 30.0);
    EXPECT_EQ(parameters.GetValue(0), 30.0);
    // The clamp lets NaN through.
    Write("HandContactSize", std::nan(""));
    // A comparison with NaN is false, so neither limit takes hold. For the same reason the check
    // needs isnan, as EXPECT_EQ would fail even for a correct NaN.
    EXPECT_TRUE(std::isnan(Read("HandContactSize")));
    EXPECT_TRUE(std::isnan(parameters.GetValue(62)));
    // Choices have no range check.
    Write("Posture", 7.0);
    EXPECT_EQ(parameters.GetValue(1), 7.0);
    EXPECT_EQ(Read("Posture"), 7.0);
    // A refused mode is kept by the property and dropped by the parameters.
    Write("ScaleCompensationMode", 5.0);
    // From here the two sides disagree: the property says 5, row 3 still has its mode 1. Code that
    // needs the mode in force has to ask the parameters.
    EXPECT_EQ(Read("ScaleCompensationMode"), 5.0);
    EXPECT_EQ(parameters.GetMode(3), 1);
    Write("ScaleCompensation", 50.0);
    EXPECT_EQ(Read("ScaleCompensation"), 50.0);
    // 100 is the value row 3 had from the start; the 50 written above remains in the property.
    EXPECT_EQ(parameters.GetValue(3), 100.0);
    Write("MirrorMode", 1.0);
    EXPECT_EQ(parameters.GetMode(125), 1);
}

// Read-only describes the property but does not block its generic setters. A value written this
// way stays in the property, and rows 9 and 38 keep their zeros.
TEST_F(HolderTest, ReadOnlyValueSetThroughThePropertyReadsBack) {
    NProperty* reduction = Find("ChestReduction");
    EXPECT_TRUE(reduction->IsReadOnly());
    reduction->SetFromDouble(42.0);
    EXPECT_EQ(reduction->GetAsDouble(), 42.0);
    EXPECT_EQ(parameters.GetValue(9), 0.0);
    EXPECT_STREQ(reduction->GetValueText(), "42.000000");
    NProperty* offset = Find("HipsTOffset");
    // The generic setter reads three doubles, x, y and z, while reading back into a four-component
    // vector adds the 1.
    const double xyz[3] = {1.5, -2.0, 3.25};
    offset->SetValue(xyz, nullptr, NTime(0));
    EXPECT_EQ(ReadVector("HipsTOffset"), NZynVector4(1.5, -2.0, 3.25, 1.0));
    EXPECT_TRUE(offset->ParseValueText("{4.000000,5.000000,6.000000}"));
    EXPECT_EQ(ReadVector("HipsTOffset"), NZynVector4(4.0, 5.0, 6.0, 1.0));
    EXPECT_EQ(parameters.GetValue(38), 0.0);
}

TEST_F(HolderTest, LinkPropertiesFollowInIdOrderWithTheirIds) {
    // The first link property follows directly on the 191 typed ones. The position advances only
    // for ids that have a name, so it falls behind the id after a gap: id 67 is at 258, id 70 at
    // 259.
    int position = 191;
    for (int id = 0; id < CharacterLinkIdCount; ++id) {
        NString name;
        const NZynCharacterLink* record = character->GetLinkRecord(id);
        ASSERT_NE(record, nullptr);
        // An id without a name still has a link record, but neither the record nor the holder has
        // a property for it. Callers of GetLinkProperty must therefore expect null for these four
        // ids.
        if (!GetCharacterLinkNameById(id, &name)) {
            EXPECT_TRUE(id == 68 || id == 69 || id == 88 || id == 89) << id;
            EXPECT_EQ(holder->GetLinkProperty(id), nullptr) << id;
            EXPECT_EQ(record->linkProperty, nullptr) << id;
            continue;
        }
        NProperty* property = holder->GetProperty(position++);
        EXPECT_EQ(std::string(property->GetName()), std::string(name) + "Link") << id;
        // Three ways lead between id and property: the holder's lookup, the pointer in the link
        // record and GetLinkIdOf. They must agree, or a connection would be applied to another
        // link.
        EXPECT_EQ(property, holder->GetLinkProperty(id));
        EXPECT_EQ(property, record->linkProperty);
        EXPECT_EQ(holder->GetLinkIdOf(property), id);
        EXPECT_EQ(property->GetValueType(), ValueTypeObject);
        EXPECT_TRUE(property->IsObjectList());
        EXPECT_TRUE(property->IsListMember());
        EXPECT_FALSE(property->IsAnimatable());
        auto* list = static_cast<NPropertyObjectList*>(property);
        int filterWord = 0;
        int classIndex = 0;
        list->GetClassFilter(filterWord, classIndex);
        EXPECT_EQ(filterWord, 1);
        EXPECT_EQ(classIndex, NoClassIndex);
        // The mask keeps the lowest three flag bits. 3 is 1 and 2 together, the two values that
        // SourceObject and DestinationObject carry singly in the next test.
        EXPECT_EQ(list->GetPlugFlags() & 7u, 3u) << id;
        EXPECT_FALSE(list->IsRegisteredChild());
    }
    // 191 plus 187 named links. The five object properties begin at this position.
    EXPECT_EQ(position, 378);
    EXPECT_STREQ(holder->GetProperty(191)->GetName(), "HipsLink");
    EXPECT_STREQ(holder->GetProperty(192)->GetName(), "LeftUpLegLink");
    EXPECT_EQ(holder->FindProperty("ReferenceLink"), holder->GetLinkProperty(67));
    // A property that is no link, and null as well, gives -1. 0 could not serve as the answer
    // because it is the id of HipsLink.
    EXPECT_EQ(holder->GetLinkIdOf(holder->GetProperty(0)), -1);
    EXPECT_EQ(holder->GetLinkIdOf(nullptr), -1);
}

TEST_F(HolderTest, ObjectPropertiesCloseTheListWithTheirFiltersAndDirections) {
    // The order is that of the enum ObjectProperty, since the loop turns its index into that enum,
    // and also that of the list from position 378 on.
    const struct {
        const char* name;
        bool registeredChild;
        unsigned direction;
    } cases[] = {
        {"SourceObject", true, 1}, {"DestinationObject", true, 2}, {"Actor", false, 1},
        {"Character", false, 1},   {"ControlSet", false, 1},
    };
    for (int i = 0; i < 5; ++i) {
        NProperty* property = holder->GetProperty(378 + i);
        EXPECT_STREQ(property->GetName(), cases[i].name);
        EXPECT_EQ(property,
                  &holder->GetObjectProperty(static_cast<NZynCharacterProperties::ObjectProperty>(i)));
        EXPECT_EQ(property->GetValueType(), ValueTypeObject);
        EXPECT_TRUE(property->IsObjectList());
        EXPECT_TRUE(property->IsListMember());
        EXPECT_FALSE(property->IsAnimatable());
        auto* list = static_cast<NPropertyObjectList*>(property);
        int filterWord = 0;
        int classIndex = 0;
        list->GetClassFilter(filterWord, classIndex);
        EXPECT_EQ(filterWord, 1) << cases[i].name;
        EXPECT_EQ(classIndex, NoClassIndex) << cases[i].name;
        // Compares addresses: the list must use the very filter object that GetClassIdFilter hands
        // out for NoClassIndex, not an equal one of its own.
        EXPECT_EQ(static_cast<NPlugFilter*>(GetClassIdFilter(NoClassIndex)), list->GetTypeFilter());
        EXPECT_EQ(list->IsRegisteredChild(), cases[i].registeredChild) << cases[i].name;
        EXPECT_EQ(list->GetPlugFlags() & 7u, cases[i].direction) << cases[i].name;
        EXPECT_EQ(holder->GetLinkIdOf(property), -1);
    }
    // The plain accessors work on each list.
    NZynNode* node = manager.CreateNode("Somebody");
    EXPECT_EQ(holder->GetObjectAt(NZynCharacterProperties::ObjectActor, 0), nullptr);
    EXPECT_TRUE(holder->SetObjectAt(NZynCharacterProperties::ObjectActor, 0, node->GetNodeProperties()));
    EXPECT_EQ(holder->GetObjectAt(NZynCharacterProperties::ObjectActor, 0), node->GetNodeProperties());
    // Index 1 is just past the single entry and -1 is below the list. Both give null.
    EXPECT_EQ(holder->GetObjectAt(NZynCharacterProperties::ObjectActor, 1), nullptr);
    EXPECT_EQ(holder->GetObjectAt(NZynCharacterProperties::ObjectActor, -1), nullptr);
    holder->GetObjectProperty(NZynCharacterProperties::ObjectActor).Clear();
}

TEST_F(HolderTest, CollectPropertiesGivesTheHolderListInOrder) {
    NBlockArray<NProperty*> list(16);
    character->CollectProperties(list);
    // An assertion, because the loop below indexes the list up to 382.
    ASSERT_EQ(list.GetCount(), 383);
    for (int i = 0; i < 383; ++i) {
        EXPECT_EQ(list[i], holder->GetProperty(i));
    }
}

TEST_F(HolderTest, DefaultTakeHoldsACurveNodePerAnimatablePropertyInListOrder) {
    NZynTakeNode* take = character->GetDefaultTakeNode();
    ASSERT_NE(take, nullptr);
    NFCurveNode* root = take->GetRootCurveNode();
    ASSERT_NE(root, nullptr);
    // The expected names are gathered from the holder itself, so this test is about the order and
    // completeness of the curve nodes. Which properties are animatable is settled in the
    // row-by-row test.
    std::vector<std::string> animatable;
    for (int i = 0; i < holder->GetPropertyCount(); ++i) {
        if (holder->GetProperty(i)->IsAnimatable()) {
            animatable.push_back(holder->GetProperty(i)->GetName());
        }
    }
    // The link and object properties are not animatable, so the 100 names stem from the typed ones
    // alone. Both counts are asserted before the loop indexes with them.
    ASSERT_EQ(animatable.size(), 100u);
    ASSERT_EQ(root->GetChildCount(), 100);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(root->GetChild(i)->GetName(), animatable[i]) << i;
    }
    // The curves start at the properties' values.
    NFCurveNode* weight = root->Find("Weight");
    ASSERT_NE(weight, nullptr);
    ASSERT_NE(weight->FCurveGet(), nullptr);
    EXPECT_EQ(weight->FCurveGet()->GetValue(), 100.0f);
    // A new take copies the default one.
    ASSERT_NE(character->AddTakeNode("Walk"), nullptr);
    EXPECT_EQ(character->GetTakeNode(1)->GetRootCurveNode()->GetChildCount(), 100);
}

TEST_F(HolderTest, HandlesAreMadeOnceAndTheirChangesReachTheDefaultTake) {
    // The first call makes one handle per property, 383 in all. The second call finds them present
    // and must neither add nor duplicate.
    character->CreatePropertyHandles();
    EXPECT_EQ(character->GetPropertyHandleCount(), 383);
    character->CreatePropertyHandles();
    EXPECT_EQ(character->GetPropertyHandleCount(), 383);
    // The animatable properties had their curve nodes already; the others get none.
    EXPECT_EQ(character->GetDefaultTakeNode()->GetRootCurveNode()->GetChildCount(), 100);
    NZynProperty* weight = character->FindPropertyHandleByName("Weight");
    ASSERT_NE(weight, nullptr);
    EXPECT_EQ(weight->GetOwner(), holder);
    // One write through the handle has to arrive in two places: in the property, and in the
    // "Weight" curve of the default take. Writing a property directly is not what is tested here.
    weight->Set(42.0);
    EXPECT_EQ(Read("Weight"), 42.0);
    NFCurveNode* node = character->GetDefaultTakeNode()->GetRootCurveNode()->Find("Weight");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->FCurveGet()->GetValue(), 42.0f);
    // Counted over the whole manager and taken before the character goes, so the difference is
    // exactly the character's own handles.
    const int handles = manager.GetPropertyHandleCount();
    // The character gives its handles back to the manager when it goes.
    character.reset();
    EXPECT_EQ(manager.GetPropertyHandleCount(), handles - 383);
}

// ---- The connection handler ----

TEST_F(HolderTest, ConnectingANodeHolderSetsTheLinkAndDisconnectingClearsIt) {
    NZynNode* node = manager.CreateNode("RightUpLeg");
    // The property list for link id 5. Adding a node's property holder to it is what sets the
    // link; SetLink is not called in this test.
    NPropertyObjectList* link = holder->GetLinkProperty(5);
    ASSERT_TRUE(link->Add(node->GetNodeProperties()));
    NZynCharacterLink record;
    ASSERT_TRUE(character->GetLink(5, &record));
    EXPECT_EQ(record.object, node);
    // The node is known both to the property and to the link record, yet it must hold a single
    // reference for the link.
    EXPECT_EQ(node->GetLinkReferenceCount(), 1);
    EXPECT_EQ(link->GetCount(), 1);
    // Emptying the list disconnects the node's holder, which has to unset the link and take the
    // node's reference back.
    link->Clear();
    EXPECT_FALSE(character->GetLink(5, nullptr));
    EXPECT_EQ(node->GetLinkReferenceCount(), 0);
}

TEST_F(HolderTest, ConnectingANodeKeepsTheOffsetsOfALinkWithoutNameOrNode) {
    NZynNode* first = manager.CreateNode("A");
    NZynNode* second = manager.CreateNode("B");
    NZynCharacterLink offsets;
    // The three offsets have different values, so mixing one up with another would be noticed.
    offsets.translationOffset = NZynVector4(1.0, 2.0, 3.0, 1.0);
    offsets.rotationOffset = NZynVector4(10.0, 20.0, 30.0, 1.0);
    offsets.scalingOffset = NZynVector4(2.0, 2.0, 2.0, 1.0);
    // As a version-6 file gives it: offsets first, the node by a connection afterwards.
    ASSERT_TRUE(character->SetLink(9, offsets, false));
    // A link with neither node nor name counts as unset, although the record already holds the
    // offsets. The next step must therefore add the node to the stored record and not start from
    // an empty one.
    EXPECT_FALSE(character->GetLink(9, nullptr));
    ASSERT_TRUE(holder->GetLinkProperty(9)->Add(first->GetNodeProperties()));
    NZynCharacterLink record;
    ASSERT_TRUE(character->GetLink(9, &record));
    EXPECT_EQ(record.object, first);
    EXPECT_EQ(record.translationOffset, offsets.translationOffset);
    EXPECT_EQ(record.rotationOffset, offsets.rotationOffset);
    EXPECT_EQ(record.scalingOffset, offsets.scalingOffset);
    // Replacing the node through the link (the connection is replaced) keeps them too.
    NZynCharacterLink replacement = record;
    replacement.object = second;
    // With the update flag the old connection is exchanged for a new one. Dropping the first node
    // on the way must not wipe the offsets.
    ASSERT_TRUE(character->SetLink(9, replacement, true));
    ASSERT_TRUE(character->GetLink(9, &record));
    EXPECT_EQ(record.object, second);
    EXPECT_EQ(record.translationOffset, offsets.translationOffset);
    EXPECT_EQ(record.scalingOffset, offsets.scalingOffset);
    // The second node's holder takes the place of the first; it is not appended behind it. The
    // references below move in the same way.
    EXPECT_EQ(holder->GetLinkProperty(9)->GetCount(), 1);
    EXPECT_EQ(holder->GetLinkProperty(9)->GetObject(0), second->GetNodeProperties());
    EXPECT_EQ(first->GetLinkReferenceCount(), 0);
    EXPECT_EQ(second->GetLinkReferenceCount(), 1);
}

// Each case starts from a link to the first node and then sets another record, with or without
// updating the property. Record and property are checked separately because without the update
// they are meant to differ.
TEST_F(HolderTest, SetLinkWithUpdateConnectsOrEmptiesTheLinkProperty) {
    enum Record { ToSecond, TemplateOnly, Empty };
    const struct {
        int id;
        Record record;
        bool update;
        // The property's object afterwards: 0 none, 1 the first node's holder, 2 the second's.
        int connected;
        // Whether GetLink reports the link as set afterwards. A name alone is enough for that, a
        // record with neither node nor name is not.
        bool set;
    } cases[] = {
        {5, ToSecond, true, 2, true},      {5, TemplateOnly, true, 0, true},  {5, Empty, true, 0, false},
        {5, ToSecond, false, 1, true},     {5, TemplateOnly, false, 1, true}, {67, ToSecond, true, 2, true},
        {67, TemplateOnly, true, 0, true}, {190, Empty, true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "id " << c.id << " record " << c.record << " update " << c.update);
        // Fresh nodes for each case, so that reference counts start at 0. They are destroyed again
        // at the end of the round.
        NZynNode* first = manager.CreateNode("First");
        NZynNode* second = manager.CreateNode("Second");
        NPropertyObjectList* property = holder->GetLinkProperty(c.id);
        ASSERT_NE(property, nullptr);
        NZynCharacterLink link;
        link.object = first;
        ASSERT_TRUE(character->SetLink(c.id, link, true));
        ASSERT_EQ(property->GetCount(), 1);
        ASSERT_EQ(property->GetObject(0), first->GetProperties());

        link.object = c.record == ToSecond ? second : nullptr;
        link.templateName = c.record == TemplateOnly ? "RightUpLeg" : "";
        // Example for id 5 and the second node: with update the property then holds Second;
        // without it the property still holds First, while the record already names Second.
        ASSERT_TRUE(character->SetLink(c.id, link, c.update));
        NObject* expected = c.connected == 1   ? first->GetProperties()
                            : c.connected == 2 ? second->GetProperties()
                                               : nullptr;
        EXPECT_EQ(property->GetCount(), expected != nullptr ? 1 : 0);
        if (expected != nullptr && property->GetCount() > 0) {
            EXPECT_EQ(property->GetObject(0), expected);
        }
        NZynCharacterLink out;
        EXPECT_EQ(character->GetLink(c.id, &out), c.set);
        EXPECT_EQ(out.object, c.record == ToSecond ? second : nullptr);
        // The first node loses its reference in every case, even where the property still lists
        // its holder: the reference follows the record, not the connection.
        EXPECT_EQ(first->GetLinkReferenceCount(), 0);
        EXPECT_EQ(second->GetLinkReferenceCount(), c.record == ToSecond ? 1 : 0);

        // Cleared by hand because after a case without update the property may still hold the
        // first node. The empty record then removes a leftover name before the nodes are
        // destroyed.
        property->Clear();
        ASSERT_TRUE(character->SetLink(c.id, NZynCharacterLink(), true));
        EXPECT_EQ(second->GetLinkReferenceCount(), 0);
        ASSERT_TRUE(manager.DestroyNode(first, false));
        ASSERT_TRUE(manager.DestroyNode(second, false));
    }
    // A link without a property (id 68) takes its node all the same.
    NZynNode* node = manager.CreateNode("Floor");
    NZynCharacterLink link;
    link.object = node;
    // Id 68 has no link property, so there is nothing to connect even with the update flag. The
    // record and the node's reference must still be set.
    ASSERT_TRUE(character->SetLink(68, link, true));
    EXPECT_EQ(node->GetLinkReferenceCount(), 1);
}

TEST_F(HolderTest, HoldersThatBelongToNoNodeLeaveTheLinkAlone) {
    NZynNode* node = manager.CreateNode("Hips");
    NZynCharacterLink link;
    link.object = node;
    link.templateName = "Hips";
    ASSERT_TRUE(character->SetLink(0, link, true));
    NPropertyObjectList* property = holder->GetLinkProperty(0);
    ASSERT_EQ(property->GetCount(), 1);

    // Belongs to no scene object. It is created by hand and released by Destroy at the end, after
    // the loop has taken it out of the property again.
    auto* stray = new OtherHolder;
    NZynMaterial* material = manager.CreateMaterial("Skin");
    ASSERT_NE(material, nullptr);
    NZynControlSetPlug plug(&manager, "ControlSetPlug::Rig");
    // Three holders that lead to no node: one without an owner, one of a material, one of a
    // control-set plug. The casts give the list elements one common type, without which the list
    // could not be deduced.
    for (NObject* other : {static_cast<NObject*>(stray), material->GetProperties(),
                           static_cast<NObject*>(plug.GetPlugProperties())}) {
        ASSERT_TRUE(property->Add(other));
        NZynCharacterLink record;
        ASSERT_TRUE(character->GetLink(0, &record));
        EXPECT_EQ(record.object, node);
        // Removal matters as much as adding: a handler that cleared the link on a disconnection
        // without looking at what was disconnected would lose the node here.
        ASSERT_TRUE(property->Remove(other));
        ASSERT_TRUE(character->GetLink(0, &record));
        EXPECT_EQ(record.object, node);
    }
    // On an unset link nothing is set either.
    ASSERT_TRUE(holder->GetLinkProperty(3)->Add(material->GetProperties()));
    EXPECT_FALSE(character->GetLink(3, nullptr));
    holder->GetLinkProperty(3)->Clear();
    stray->Destroy();
    // Six connection changes with foreign holders must leave the node's count at the one reference
    // of its own link.
    EXPECT_EQ(node->GetLinkReferenceCount(), 1);
}

TEST_F(HolderTest, AControlSetPlugOnControlSetLoadsIt) {
    NZynNode* node = manager.CreateNode("Spine");
    NZynControlSetPlug plug(&manager, "ControlSetPlug::Rig");
    NZynControlSetPlugProperties* plugHolder = plug.GetPlugProperties();
    // The plug is filled before it is connected, as the character takes over its content at the
    // moment of the connection.
    ASSERT_TRUE(plugHolder->GetLinkList(9)->Add(node->GetNodeProperties()));
    plugHolder->SetControlSetType(static_cast<NZynControlSetType>(1));
    NPropertyObjectList& controlSet = holder->GetObjectProperty(NZynCharacterProperties::ObjectControlSet);
    // A node's holder is no control-set plug: nothing is loaded.
    ASSERT_TRUE(controlSet.Add(node->GetNodeProperties()));
    // Link 9 still being unset shows that the node's holder was accepted by the property but not
    // loaded from.
    EXPECT_FALSE(character->GetControlSet().GetLink(9, nullptr));
    controlSet.Clear();
    ASSERT_TRUE(controlSet.Add(plugHolder));
    NZynControlSetLink loaded;
    // The character's control set now has its own entry for id 9 with the same node, and the type
    // set on the plug.
    ASSERT_TRUE(character->GetControlSet().GetLink(9, &loaded));
    EXPECT_EQ(loaded.node, node);
    EXPECT_EQ(character->GetControlSet().GetType(), 1);
    controlSet.Clear();
    // Disconnecting does not empty the set again.
    EXPECT_TRUE(character->GetControlSet().GetLink(9, nullptr));
    // The other object properties take any object and touch no link.
    ASSERT_TRUE(
        holder->GetObjectProperty(NZynCharacterProperties::ObjectActor).Add(node->GetNodeProperties()));
    // Goes through all link ids, because a handler that took an object property for a link could
    // have set any of them.
    for (int id = 0; id < CharacterLinkIdCount; ++id) {
        EXPECT_FALSE(character->GetLink(id, nullptr)) << id;
    }
}
