// The side-format option table, its accessors and each format's defined options.
#include "formats/geometry/streamoptionsbase.h"

#include <new>

namespace zyn {

// Keeps option settings in parallel arrays, one slot per option index, and fills them from a list
// of rows per format. Building a format object first gives the whole table neutral values in the
// base constructor, then runs the format's own Reset, which hands its rows to ResetRows and so to
// the index-checked setters. Each CopyFrom goes through CopyTable, and the 3DS and DXF ones then
// add the fields they hold outside the table. The DXF options keep a derivation mode beside the
// table, which GetDerivation brings up to date from option 6.
ZYN_DEFINE_CLASS_ID(NStreamOptionsBase, NStreamOptions)
ZYN_DEFINE_CLASS_ID(NStreamOptionsObj, NStreamOptionsBase)
ZYN_DEFINE_CLASS_ID(NStreamOptions3ds, NStreamOptionsBase)
ZYN_DEFINE_CLASS_ID(NStreamOptionsDxf, NStreamOptionsBase)

namespace {

// Captions used by more than one format are named once, so the rows that share an option carry the
// same text; a caption used by one format stands as a literal in its row.
constexpr const char* CaptionCreateReferenceNode = "Create Reference Node";
constexpr const char* CaptionForceTriangulation = "Force Triangulation";
constexpr const char* CaptionEvaluateDeformations = "Evaluate Link/Shape deformations";

} // namespace

// Directions and kinds have no initializers in the class, so they must be filled here before a
// format's Reset runs. A valid index that no row touches therefore reads as DirectionBoth and
// KindOnOff, but stays undefined.
NStreamOptionsBase::NStreamOptionsBase() {
    for (int i = 0; i < OptionCount; ++i) {
        directions[i] = DirectionBoth;
        kinds[i] = i == 0 ? KindHeading : KindOnOff;
    }
}

bool NStreamOptionsBase::SupportsTakeName() const {
    return false;
}

// Only the index is checked: the value is stored whatever the option's kind, and even when the
// option is not defined for the format. Indices 0 and 18 are both ignored.
void NStreamOptionsBase::SetOptionValue(int index, int value) {
    if (IsValidIndex(index)) {
        values[index] = value;
    }
}

int NStreamOptionsBase::GetOptionValue(int index) const {
    return IsValidIndex(index) ? values[index] : 0;
}

void NStreamOptionsBase::SetOptionDefined(int index, bool on) {
    if (IsValidIndex(index)) {
        defined[index] = on;
    }
}

// The index test comes first, so the array is not read outside its bounds.
bool NStreamOptionsBase::IsOptionDefined(int index) const {
    return IsValidIndex(index) && defined[index];
}

void NStreamOptionsBase::SetOptionDirection(int index, int direction) {
    if (IsValidIndex(index)) {
        directions[index] = direction;
    }
}

int NStreamOptionsBase::GetOptionDirection(int index) const {
    return IsValidIndex(index) ? directions[index] : DirectionBoth;
}

void NStreamOptionsBase::SetOptionKind(int index, int kind) {
    if (IsValidIndex(index)) {
        kinds[index] = kind;
    }
}

int NStreamOptionsBase::GetOptionKind(int index) const {
    return IsValidIndex(index) ? kinds[index] : KindHeading;
}

void NStreamOptionsBase::SetOptionCaption(int index, const NString& caption) {
    if (IsValidIndex(index)) {
        captions[index] = caption;
    }
}

// Returned by value, because the fallback is a temporary that a reference would outlive.
NString NStreamOptionsBase::GetOptionCaption(int index) const {
    return IsValidIndex(index) ? captions[index] : NString("");
}

void NStreamOptionsBase::SetOptionDependency(int index, int dependency) {
    if (IsValidIndex(index)) {
        dependencies[index] = dependency;
    }
}

int NStreamOptionsBase::GetOptionDependency(int index) const {
    return IsValidIndex(index) ? dependencies[index] : 0;
}

// The virtual SupportsTakeName decides, so a format turns the take name on by overriding that one
// method. A null name is stored as an empty one.
void NStreamOptionsBase::SetTakeName(const char* name) {
    if (SupportsTakeName()) {
        takeName = name != nullptr ? name : "";
    }
}

const char* NStreamOptionsBase::GetTakeName() const {
    return SupportsTakeName() ? takeName.Buffer() : nullptr;
}

void NStreamOptionsBase::SetSpareNumber(int which, int32_t value) {
    if (which >= 0 && which < 2) {
        spareNumbers[which] = value;
    }
}

int32_t NStreamOptionsBase::GetSpareNumber(int which) const {
    return which >= 0 && which < 2 ? spareNumbers[which] : 0;
}

void NStreamOptionsBase::SetSpareFlag(int which, bool on) {
    if (which >= 0 && which < 2) {
        spareFlags[which] = on;
    }
}

bool NStreamOptionsBase::GetSpareFlag(int which) const {
    return which >= 0 && which < 2 && spareFlags[which];
}

// Rows are applied over the present table without clearing it first. Since they pass through the
// setters, a row with an index outside 1 to 17 would have no effect, and of two rows with the same
// index the later would win.
void NStreamOptionsBase::ResetRows(const OptionRow* rows, int count) {
    ResetCallbacks();
    for (int i = 0; i < count; ++i) {
        const OptionRow& row = rows[i];
        SetOptionValue(row.index, row.value);
        SetOptionDefined(row.index, true);
        SetOptionDirection(row.index, row.direction);
        SetOptionKind(row.index, row.kind);
        SetOptionCaption(row.index, NString(row.caption));
        SetOptionDependency(row.index, row.dependency);
    }
}

// Slots are copied whole, undefined ones too, so the target takes on the source's set of defined
// options. Copying an object to itself returns before the callbacks are touched.
void NStreamOptionsBase::CopyTable(const NStreamOptionsBase& other) {
    if (&other == this) {
        return;
    }
    CopyCallbacks(other);
    for (int i = 0; i < OptionCount; ++i) {
        values[i] = other.values[i];
        defined[i] = other.defined[i];
        directions[i] = other.directions[i];
        kinds[i] = other.kinds[i];
        captions[i] = other.captions[i];
        dependencies[i] = other.dependencies[i];
    }
}

// OBJ/MTL.

NStreamOptionsObj* NStreamOptionsObj::Create() {
    // With std::nothrow a refused allocation gives null instead of throwing, and the constructor
    // is then not run.
    return new (std::nothrow) NStreamOptionsObj();
}

NStreamOptionsObj::NStreamOptionsObj() {
    // A virtual call inside a constructor resolves to this class's own Reset; the base constructor
    // has already filled the table by then.
    Reset();
}

void NStreamOptionsObj::Reset() {
    static const OptionRow rows[] = {
        {OptionCreateReferenceNode, 1, DirectionRead, KindOnOff, CaptionCreateReferenceNode, 0},
        {OptionForceTriangulation, 0, DirectionWrite, KindOnOff, CaptionForceTriangulation, 0},
        {OptionEvaluateDeformations, 1, DirectionWrite, KindOnOff, CaptionEvaluateDeformations, 0},
    };
    ResetRows(rows, static_cast<int>(sizeof rows / sizeof rows[0]));
}

void NStreamOptionsObj::CopyFrom(const NStreamOptionsObj& other) {
    CopyTable(other);
}

// 3DS.

NStreamOptions3ds* NStreamOptions3ds::Create() {
    return new (std::nothrow) NStreamOptions3ds();
}

NStreamOptions3ds::NStreamOptions3ds() {
    Reset();
}

// Texture Mapping is the one row with a dependency: it names option 7, Materials. The 0 in the
// other rows names no option, since index 0 is never valid.
void NStreamOptions3ds::Reset() {
    static const OptionRow rows[] = {
        {OptionCreateReferenceNode, 0, DirectionBoth, KindOnOff, CaptionCreateReferenceNode, 0},
        {OptionMaterials, 1, DirectionBoth, KindOnOff, "Materials", 0},
        {OptionTextureMapping, 1, DirectionBoth, KindOnOff, "Texture Mapping", OptionMaterials},
        {OptionAnimation, 1, DirectionBoth, KindOnOff, "Anim", 0},
        {OptionGeometries, 1, DirectionBoth, KindOnOff, "Geometries", 0},
        {OptionLights, 1, DirectionBoth, KindOnOff, "Lights", 0},
        {OptionCamera, 1, DirectionBoth, KindOnOff, "Camera", 0},
        {OptionAmbientLight, 1, DirectionBoth, KindOnOff, "Ambient Light", 0},
        {OptionRescale, 1, DirectionBoth, KindOnOff, "Rescale", 0},
        {OptionReduceKeys, 0, DirectionRead, KindOnOff, "Reduce Keys", 0},
        {OptionSmoothGroup, 1, DirectionBoth, KindOnOff, "Smooth Group", 0},
        {OptionUVPerPolygon, 1, DirectionWrite, KindOnOff, "UV per polygon", 0},
    };
    ResetRows(rows, static_cast<int>(sizeof rows / sizeof rows[0]));
    // The reserved numbers lie outside the table, so ResetRows does not reach them.
    for (int32_t& value : reserved) {
        value = 0;
    }
}

bool NStreamOptions3ds::SupportsTakeName() const {
    return true;
}

void NStreamOptions3ds::CopyFrom(const NStreamOptions3ds& other) {
    CopyTable(other);
    for (int i = 0; i < ReservedCount; ++i) {
        reserved[i] = other.reserved[i];
    }
}

void NStreamOptions3ds::SetReservedValue(int index, int32_t value) {
    if (index >= 0 && index < ReservedCount) {
        reserved[index] = value;
    }
}

int32_t NStreamOptions3ds::GetReservedValue(int index) const {
    return index >= 0 && index < ReservedCount ? reserved[index] : 0;
}

// DXF.

NStreamOptionsDxf* NStreamOptionsDxf::Create() {
    return new (std::nothrow) NStreamOptionsDxf();
}

NStreamOptionsDxf::NStreamOptionsDxf() {
    Reset();
}

void NStreamOptionsDxf::Reset() {
    // Each row sets the option of its index, so the rows' order changes nothing.
    static const OptionRow rows[] = {
        {OptionCreateReferenceNode, 1, DirectionRead, KindOnOff, CaptionCreateReferenceNode, 0},
        {OptionWeldVertices, 1, DirectionRead, KindOnOff, "Weld Vertices", 0},
        {OptionObjectDerivationHeading, 0, DirectionRead, KindHeading, "Object Derivation", 0},
        {OptionObjectDerivation, ChoiceLayer, DirectionRead, KindChoice, "Layer~Block~Entity", 0},
        {OptionForceTriangulation, 1, DirectionWrite, KindOnOff, CaptionForceTriangulation, 0},
        {OptionEvaluateDeformations, 1, DirectionWrite, KindOnOff, CaptionEvaluateDeformations, 0},
    };
    ResetRows(rows, static_cast<int>(sizeof rows / sizeof rows[0]));
    // Set along with option 6, whose row holds ChoiceLayer, so that the mode and the option agree
    // after a reset.
    derivation = DerivationLayer;
}

void NStreamOptionsDxf::CopyFrom(const NStreamOptionsDxf& other) {
    CopyTable(other);
    // The mode has to be copied as well: when option 6 holds a value outside its three items,
    // GetDerivation answers from this field alone.
    derivation = other.derivation;
}

// Items and modes are numbered differently, hence the switch: item 1 (Block) gives mode 2, item 2
// (Entity) gives mode 1. Not const, because the mapped mode is stored.
int NStreamOptionsDxf::GetDerivation() {
    switch (GetOptionValue(OptionObjectDerivation)) {
    case ChoiceLayer:
        derivation = DerivationLayer;
        break;
    case ChoiceBlock:
        derivation = DerivationBlock;
        break;
    case ChoiceEntity:
        derivation = DerivationEntity;
        break;
    default:
        break;
    }
    return derivation;
}

void NStreamOptionsDxf::SetDerivation(int value) {
    derivation = value;
    SetOptionValue(OptionObjectDerivation, value);
}

} // namespace zyn
