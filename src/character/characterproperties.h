// NZynCharacterProperties: the property holder of a character. It shows the character's settings as typed
// object-model properties (191 of them: switches, values, modes and choices bound to the solver parameters,
// and read-only solver values), one object-list property per named link that follows the link's node, and
// five object references. Every typed property is declared, bound and loaded from one row of a constant
// table: its name, value type, flags, accessor family, parameter row, clamp range and value names.
#pragma once

#include "character/characterlinktable.h"
#include "character/characterparameters.h"
#include "foundation/vector.h"
#include "objectmodel/propertyhandler.h"
#include "objectmodel/propertyobjectlist.h"
#include "objectmodel/typedproperty.h"

namespace zyn {

class NZynCharacter;

enum NZynCharacterPropertyLimits : int {
    CharacterTypedPropertyCount = 191,
    // One per link id with a name (all but 68, 69, 88 and 89).
    CharacterLinkPropertyCount = 187,
    CharacterObjectPropertyCount = 5,
    CharacterPropertyCount =
        CharacterTypedPropertyCount + CharacterLinkPropertyCount + CharacterObjectPropertyCount,
};

// What a typed property's setter does with a value, and how the property is loaded from the parameters.
enum NZynCharacterPropertyFamily : int {
    // Stores the value; not loaded.
    CharacterPropertyPlain = 0,
    // Clamps to the row's range (NaN passes), stores, sets the row's value.
    CharacterPropertyClamped,
    // Stores, sets the row's value to the int; loaded from the value truncated toward zero.
    CharacterPropertyChoice,
    // Stores, sets the row's mode to 1 or 0; loaded true when the mode is not 0.
    CharacterPropertySwitch,
    // Stores, sets the row's mode (the row's kind may refuse it); loaded from the mode.
    CharacterPropertyMode,
    // Stores only: the parameters never see it; loaded from the row's value unless marked not loaded.
    CharacterPropertyValueBesideMode,
    // No setter: the value lives in the property's own storage; loaded from the row's value (three rows for
    // a vector).
    CharacterPropertyReadOnly,
};

// The ranges of the clamped family.
enum NZynCharacterClampRange : int {
    CharacterClampNone = 0,
    // 0 to 30.
    CharacterClampPullIterations,
    // 0.01 to 1000.
    CharacterClampDistance,
};

// Flags of a typed property's row.
enum NZynCharacterPropertyFlag : int {
    CharacterPropertyAnimatable = 1,
    CharacterPropertyReadOnlyFlag = 2,
    // A value beside a mode whose row loads its mode only: the value keeps its initial 0.
    CharacterPropertyNotLoaded = 4,
};

// The nine enumerations of the enum properties, one typed-property class each.
enum NZynCharacterEnumeration : int {
    CharacterEnumerationNone = -1,
    CharacterEnumerationPosture = 0,
    CharacterEnumerationThreeWayMode,
    CharacterEnumerationTwoWayMode,
    CharacterEnumerationRollExtraction,
    CharacterEnumerationContactBehaviour,
    CharacterEnumerationFloorPivot,
    CharacterEnumerationContactType,
    CharacterEnumerationFingerContactMode,
    CharacterEnumerationHipsTranslation,
    CharacterEnumerationCount,
};

enum NZynCharacterPosture : int { CharacterPostureBiped = 0, CharacterPostureQuadruped = 1 };
enum NZynCharacterThreeWayMode : int { CharacterModeOff = 0, CharacterModeAuto = 1, CharacterModeUser = 2 };
enum NZynCharacterTwoWayMode : int { CharacterTwoWayAuto = 0, CharacterTwoWayUser = 1 };
enum NZynCharacterRollExtraction : int { CharacterRollRelative = 0, CharacterRollAbsolute = 1 };
enum NZynCharacterContactBehaviour : int {
    CharacterContactNeverSync = 0,
    CharacterContactSyncOnKey = 1,
    CharacterContactAlwaysSync = 2,
};
// Auto, then the joint (ankle or wrist), then the tips (toes or fingers).
enum NZynCharacterFloorPivot : int {
    CharacterFloorPivotAuto = 0,
    CharacterFloorPivotJoint = 1,
    CharacterFloorPivotTips = 2,
};
// Normal, then the joint (ankle or wrist), then the base (toe or finger base), then hoof.
enum NZynCharacterContactType : int {
    CharacterContactNormal = 0,
    CharacterContactJoint = 1,
    CharacterContactBase = 2,
    CharacterContactHoof = 3,
};
enum NZynCharacterFingerContactMode : int {
    CharacterFingerSticky = 0,
    CharacterFingerSpread = 1,
    CharacterFingerStickyAndSpread = 2,
};
enum NZynCharacterHipsTranslation : int { CharacterHipsWorldRigid = 0, CharacterHipsBodyRigid = 1 };

// One typed property: everything its declaration, binding and loading need.
struct NZynCharacterPropertyRow {
    const char* name;
    // ValueTypeBool, ValueTypeDouble, ValueTypeEnum or ValueTypeVector3D.
    int valueType;
    // NZynCharacterPropertyFlag bits.
    int flags;
    int family;
    // The parameter row (the first of three for a vector); -1 for the plain family.
    int row;
    int range;
    // NZynCharacterValueNameList; -1 for none.
    int valueNames;
    // NZynCharacterEnumeration; -1 for a property that is no enum.
    int enumeration;
};

// The row of typed property 0 to 190 in list order; null outside.
const NZynCharacterPropertyRow* GetCharacterPropertyRow(int index);
// The bounds of a clamp range (0 and 0 for none).
void GetCharacterClampRange(int range, double* min, double* max);

class NZynCharacterProperties : public NZynPropertyHandler {
    ZYN_DECLARE_CLASS_ID()

public:
    // The five object properties in list order.
    enum ObjectProperty : int {
        ObjectSource = 0,
        ObjectDestination,
        ObjectActor,
        ObjectCharacter,
        ObjectControlSet,
    };

    // Declares the typed properties in table order, sets "Active", "Lock" and "Weight", marks the animatable
    // ones, loads the rest from the owner's parameters, then makes the link properties (stored in the
    // owner's link records) and the five object properties. The owner must have its links and parameters.
    explicit NZynCharacterProperties(NZynCharacter* owner);

    // The owning character; null once it has let go of the holder.
    NZynCharacter* GetOwner() const { return owner; }
    // The character lets go before destroying the holder, whose destroy may wait for a lock.
    void ClearOwner();

    // Link properties: an event 4 (a source connected) from a node's holder makes that node the link's
    // object and keeps the rest of the link; an event 6 (a source leaving) from the holder of the link's node
    // empties the object. Any other source leaves the link alone. "ControlSet" loads a connected control-set
    // plug's holder into the character's control set.
    bool ConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index, NPlug* peer, int type,
                         NPlug* newPlug) override;

    // Gives every property bound to a parameter row that row's current state, without clamping and without
    // touching the parameters.
    void LoadFromParameters(const NZynCharacterParameters& parameters);

    // The typed property at a list position 0 to 190; null outside.
    NProperty* GetTypedProperty(int index);
    // The link property of a link id; null for the ids without a name or outside 0 to 190.
    NPropertyObjectList* GetLinkProperty(int id) const;
    // The link id a property of this holder carries; -1 for any other property.
    int GetLinkIdOf(const NPlug* property) const;
    NPropertyObjectList& GetObjectProperty(ObjectProperty which) { return objectProperties[which]; }
    // The object at an index of an object property's own list; null when there is none.
    NObject* GetObjectAt(ObjectProperty which, int index);
    // Replaces the object at the index (or adds it at or past the end).
    bool SetObjectAt(ObjectProperty which, int index, NObject* object);

    // The accessors bound to typed property Index (value type T); defined beside the table.
    template <int Index, class T> T GetRowValue();
    template <int Index, class T> void SetRowValue(T value);

private:
    friend struct NZynCharacterPropertyBinder;

    // Only through Destroy, which runs the object's destroy step first: every property is taken out from
    // the last declared to the first (the link properties deleted, the members disconnected). Anything still
    // listed here goes the same way.
    ~NZynCharacterProperties() override;

    NZynCharacter* owner;

    // Typed properties by class, each in list order.
    NTypedProperty<bool> switchProperties[26];
    NTypedProperty<double> doubleProperties[137];
    NTypedProperty<NZynVector4> vectorProperties[2];
    NTypedProperty<NZynCharacterPosture> postureProperties[1];
    NTypedProperty<NZynCharacterThreeWayMode> threeWayModeProperties[10];
    NTypedProperty<NZynCharacterTwoWayMode> twoWayModeProperties[6];
    NTypedProperty<NZynCharacterRollExtraction> rollExtractionProperties[1];
    NTypedProperty<NZynCharacterContactBehaviour> contactBehaviourProperties[1];
    NTypedProperty<NZynCharacterFloorPivot> floorPivotProperties[2];
    NTypedProperty<NZynCharacterContactType> contactTypeProperties[2];
    NTypedProperty<NZynCharacterFingerContactMode> fingerContactModeProperties[2];
    NTypedProperty<NZynCharacterHipsTranslation> hipsTranslationProperties[1];
    NPropertyObjectList objectProperties[CharacterObjectPropertyCount];

    // The current values of the writable typed properties, by class in list order (read-only ones keep
    // theirs in the property).
    bool switchValues[26] = {};
    double doubleValues[137] = {};
    int enumValues[26] = {};

    NProperty* typedProperties[CharacterTypedPropertyCount] = {};
    NPropertyObjectList* linkProperties[CharacterLinkIdCount] = {};
};

}  // namespace zyn
