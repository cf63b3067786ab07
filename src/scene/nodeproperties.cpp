// The node property holder: its declarations, the connection guard and the enumeration names.
#include "scene/nodeproperties.h"

#include "foundation/memoryrefusal.h"
#include "objectmodel/classidfilter.h"
#include "objectmodel/property.h"
#include "scene/node.h"
#include "scene/scenestart.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <type_traits>

namespace zyn {

// Gives one scene node its named properties and channels, and turns connections between such
// holders into moves between scene registries. The constructor pairs each declared member with a
// row of a shared name table by position alone. Connections then come in two phases: a consent
// request that may be refused, and later a notice of the source added or removed, which moves the
// peer node's subtree. Both event overrides need the back pointer to the node, and once ClearOwner
// has nulled it they do only the base class's work. The pivot sets live apart from the properties
// and are allocated on first change.
ZYN_DEFINE_CLASS_ID(NZynNodeProperties, NZynPropertyHandler)

namespace {

// Indexed by the NZynRotationOrder value, so the order must follow that enumeration: entry 4,
// "Euler ZXY", belongs to RotationOrderEulerZXY.
constexpr const char* RotationOrderNames[] = {"Euler XYZ", "Euler XZY", "Euler YZX",  "Euler YXZ",
                                              "Euler ZXY", "Euler ZYX", "Spheric XYZ"};
// Value 1 gets a name of its own so that the text form tells it from 0.
constexpr const char* InheritTypeNames[] = {"RrSs", "RSrs", "Rrs"};

// Fits the name lookup to the callback signature; the plug is ignored because the names are the
// same for every node.
const char* RotationOrderEnumName(NPlug*, int value) {
    return GetRotationOrderName(value);
}

const char* InheritTypeEnumName(NPlug*, int value) {
    return GetInheritTypeName(value);
}

// The names of the declared properties other than the two target links, in declaration order: one table
// of rows (name, no binding) that the properties of every node point at.
constexpr NPropertyRow NodeDeclaredRows[] = {
    {"QuaternionInterpolate", nullptr},
    {"RotationOffset", nullptr},
    {"RotationPivot", nullptr},
    {"RotationPivotUpdateOffset", nullptr},
    {"ScalingOffset", nullptr},
    {"ScalingPivot", nullptr},
    {"ScalingPivotUpdateOffset", nullptr},
    {"TranslationActive", nullptr},
    {"TranslationMin", nullptr},
    {"TranslationMax", nullptr},
    {"TranslationMinX", nullptr},
    {"TranslationMinY", nullptr},
    {"TranslationMinZ", nullptr},
    {"TranslationMaxX", nullptr},
    {"TranslationMaxY", nullptr},
    {"TranslationMaxZ", nullptr},
    {"RotationOrder", nullptr},
    {"RotationSpaceForLimitOnly", nullptr},
    {"RotationStiffnessX", nullptr},
    {"RotationStiffnessY", nullptr},
    {"RotationStiffnessZ", nullptr},
    {"AxisLen", nullptr},
    {"PreRotation", nullptr},
    {"PostRotation", nullptr},
    {"RotationActive", nullptr},
    {"RotationMin", nullptr},
    {"RotationMax", nullptr},
    {"RotationMinX", nullptr},
    {"RotationMinY", nullptr},
    {"RotationMinZ", nullptr},
    {"RotationMaxX", nullptr},
    {"RotationMaxY", nullptr},
    {"RotationMaxZ", nullptr},
    {"InheritType", nullptr},
    {"ScalingActive", nullptr},
    {"ScalingMin", nullptr},
    {"ScalingMax", nullptr},
    {"ScalingMinX", nullptr},
    {"ScalingMinY", nullptr},
    {"ScalingMinZ", nullptr},
    {"ScalingMaxX", nullptr},
    {"ScalingMaxY", nullptr},
    {"ScalingMaxZ", nullptr},
    {"GeometricTranslation", nullptr},
    {"GeometricRotation", nullptr},
    {"GeometricScaling", nullptr},
    {"Show", nullptr},
    {"NegativePercentShapeSupport", nullptr},
};

} // namespace

// The range is tested before the table is indexed: 6 gives "Spheric XYZ", while -1 and 7 give
// null. The bound is a literal, so a longer table needs it raised as well.
const char* GetRotationOrderName(int value) {
    return value >= 0 && value < 7 ? RotationOrderNames[value] : nullptr;
}

const char* GetInheritTypeName(int value) {
    return value >= 0 && value < 3 ? InheritTypeNames[value] : nullptr;
}

// Starts the scene layer before reading the index, so callers need not have started it themselves.
int GetNodePropertiesClassId() {
    StartSceneLayer();
    return NZynNodeProperties::ClassIndex();
}

NZynNodeProperties::NZynNodeProperties(NZynNode* owner) : node(owner) {
    // The declared properties and the four channels, exactly: the list grows once and holds no spare room.
    ReservePropertyRoom(DeclaredPropertyCount + 4);
    // 48 rows plus the two target links make 50. This checks the number of rows only, not that
    // each row meets the right member.
    static_assert(std::size(NodeDeclaredRows) == DeclaredPropertyCount - 2);
    // Each Declare call below uses up one row, so these calls must stay in the table's order.
    // Swapping two of them would still compile but give both members the wrong name.
    const NPropertyRow* row = NodeDeclaredRows;
    quaternionInterpolate.Declare(this, *row++);
    rotationOffset.Declare(this, *row++);
    rotationPivot.Declare(this, *row++);
    rotationPivotUpdateOffset.Declare(this, *row++);
    rotationPivotUpdateOffset.SetFlag(PropertyFlagNotSaved, true);
    scalingOffset.Declare(this, *row++);
    scalingPivot.Declare(this, *row++);
    scalingPivotUpdateOffset.Declare(this, *row++);
    scalingPivotUpdateOffset.SetFlag(PropertyFlagNotSaved, true);
    translationActive.Declare(this, *row++);
    translationMin.Declare(this, *row++);
    translationMax.Declare(this, *row++);
    translationMinX.Declare(this, *row++);
    translationMinY.Declare(this, *row++);
    translationMinZ.Declare(this, *row++);
    translationMaxX.Declare(this, *row++);
    translationMaxY.Declare(this, *row++);
    translationMaxZ.Declare(this, *row++);
    rotationOrder.Declare(this, *row++);
    rotationOrder.GetDescription().SetEnumCallback(&RotationOrderEnumName);
    rotationSpaceForLimitOnly.Declare(this, *row++);
    rotationStiffnessX.Declare(this, *row++);
    rotationStiffnessY.Declare(this, *row++);
    rotationStiffnessZ.Declare(this, *row++);
    axisLen.Declare(this, *row++);
    preRotation.Declare(this, *row++);
    postRotation.Declare(this, *row++);
    rotationActive.Declare(this, *row++);
    rotationMin.Declare(this, *row++);
    rotationMax.Declare(this, *row++);
    rotationMinX.Declare(this, *row++);
    rotationMinY.Declare(this, *row++);
    rotationMinZ.Declare(this, *row++);
    rotationMaxX.Declare(this, *row++);
    rotationMaxY.Declare(this, *row++);
    rotationMaxZ.Declare(this, *row++);
    inheritType.Declare(this, *row++);
    inheritType.GetDescription().SetEnumCallback(&InheritTypeEnumName);
    scalingActive.Declare(this, *row++);
    scalingMin.Declare(this, *row++);
    scalingMax.Declare(this, *row++);
    scalingMinX.Declare(this, *row++);
    scalingMinY.Declare(this, *row++);
    scalingMinZ.Declare(this, *row++);
    scalingMaxX.Declare(this, *row++);
    scalingMaxY.Declare(this, *row++);
    scalingMaxZ.Declare(this, *row++);
    geometricTranslation.Declare(this, *row++);
    geometricRotation.Declare(this, *row++);
    geometricScaling.Declare(this, *row++);
    // Target links accept node holders as sources only.
    const int classIndex = GetNodePropertiesClassId();
    // The two links bring their own names and leave the row pointer where it is, so the next row
    // taken, after "GeometricScaling", is "Show".
    DeclareObjectLink(lookAtProperty, "LookAtProperty", classIndex);
    lookAtProperty.SetDirectionBits(PlugAcceptsSources);
    DeclareObjectLink(upVectorProperty, "UpVectorProperty", classIndex);
    upVectorProperty.SetDirectionBits(PlugAcceptsSources);
    lookAtProperty.SetFlag(1, true);
    upVectorProperty.SetFlag(1, true);
    show.Declare(this, *row++);
    negativePercentShapeSupport.Declare(this, *row++);

    show.Set(true);
    negativePercentShapeSupport.Set(true);

    // Made after the declared properties, so the channels do not come between them. Any of the
    // four may be null, hence the tests before the starting values are set.
    lclTranslation = CreateChannel("Lcl Translation");
    lclRotation = CreateChannel("Lcl Rotation");
    lclScaling = CreateChannel("Lcl Scaling");
    visibility = CreateChannel("Visibility");
    if (lclScaling != nullptr) {
        const double one[3] = {1.0, 1.0, 1.0};
        lclScaling->SetValue(one, nullptr, NTime(0));
    }
    if (visibility != nullptr) {
        visibility->SetFromDouble(1.0);
    }
}

NZynNodeProperties::~NZynNodeProperties() {
    delete[] pivotSets;
}

// Built on the first call and then shared by reference between all nodes without sets of their
// own, which is why it is handed out as const.
const NZynPivotSet& NZynNodeProperties::DefaultPivotSet() {
    static const NZynPivotSet defaults;
    return defaults;
}

// Both sets are allocated together, so a reference to one stays good when the other is asked for
// later. Any index but 1 selects set 0.
NZynPivotSet& NZynNodeProperties::GetPivotSet(int index) {
    if (pivotSets == nullptr) {
        pivotSets = new (std::nothrow) NZynPivotSet[PivotSetCount];
        if (pivotSets == nullptr) {
            // A change made to the scratch set is kept nowhere: the refusal is noted.
            NoteMemoryRefusal();
            // One object per thread serves every failed call: a second failure resets it, and a
            // reference kept from the first then reads defaults again.
            thread_local NZynPivotSet scratch;
            // A trivial destructor means that nothing has to be registered to run at thread exit.
            static_assert(std::is_trivially_destructible_v<decltype(scratch)>);
            scratch.Reset();
            return scratch;
        }
    }
    return pivotSets[index == 1 ? 1 : 0];
}

// Resets in place and keeps the allocation, so references from GetPivotSet stay good and
// HasPivotSets still answers true afterwards.
void NZynNodeProperties::ResetPivotSets() {
    if (pivotSets != nullptr) {
        for (int set = 0; set < PivotSetCount; ++set) {
            pivotSets[set].Reset();
        }
    }
}

void* NZynNodeProperties::GetInterface(std::uint32_t id) {
    if (id == 0 || id == 2 || id == ObjectInterfaceId || id == PlugInterfaceId) {
        return this;
    }
    return nullptr;
}

// From here on NodeOf answers null for this holder, so a peer's connection events no longer reach
// the node through it.
void NZynNodeProperties::ClearOwner() {
    node = nullptr;
    SetTakeNodeContainer(nullptr);
}

// The class test must come before the static_cast, since a plug of another class has no node
// member to read.
NZynNode* NZynNodeProperties::NodeOf(NPlug* plug) {
    if (plug == nullptr || !plug->Is(NZynNodeProperties::ClassIndex())) {
        return nullptr;
    }
    return static_cast<NZynNodeProperties*>(plug)->node;
}

bool NZynNodeProperties::OnPropertyEvent(int event, NProperty* property, bool owned, int reserved) {
    // Only a property among the leading ones moves those the reserved handles stand for.
    if (event == PropertyEventRemoving && node != nullptr) {
        // The reserved count may exceed the list length, so the smaller one bounds the scan. With
        // 3 reserved handles and 54 properties, removing the property at index 2 triggers the
        // handles and removing the one at index 10 does not.
        const int leading = std::min(node->GetReservedPropertyHandleCount(), GetPropertyCount());
        for (int i = 0; i < leading; ++i) {
            if (GetProperty(i) == property) {
                node->MakeReservedPropertyHandles();
                break;
            }
        }
    }
    // The base class gets the event only after the handles are made, while the leading properties
    // are still at their old positions.
    return NZynPropertyHandler::OnPropertyEvent(event, property, owned, reserved);
}

bool NZynNodeProperties::ConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index,
                                         NPlug* peer, int type, NPlug* newPlug) {
    // In the source events below, this node is the parent and the peer's node the child.
    // HierarchyChanged runs for every event on this plug, even a consent request that is then
    // refused.
    if (plug == this && node != nullptr) {
        node->HierarchyChanged();
        NZynNode* other = NodeOf(peer);
        if (event == PlugEventSourceConsent && other != nullptr) {
            // The node itself or one of its ancestors would become its own descendant.
            bool cycle = node->IsSelfOrAncestor(other);
            NZynSceneRegistry* registry = node->GetSceneRegistry();
            // If A is the parent of B, offering A as a source of B is a cycle, because A is an
            // ancestor of B. Nodes that are both outside any registry pass the second test, as
            // null does not count as a shared scene. A refusal returns before the base class sees
            // the event.
            if (cycle || (registry != nullptr && registry == other->GetSceneRegistry())) {
                node->GetError().SetLastErrorID(NZynNode::ErrorCyclicGraph);
                return false;
            }
        } else if (event == PlugEventSourceAdded && other != nullptr) {
            // The child's whole subtree takes this node's registry, which may be null. MoveModeAdd
            // leaves the target's present content in place, where MoveModeReplace would clear it.
            other->MoveToSceneRegistry(node->GetSceneRegistry(), NZynNode::MoveModeAdd);
        } else if (event == PlugEventSourceRemoved && other != nullptr) {
            other->MoveToSceneRegistry(nullptr, NZynNode::MoveModeAdd);
        }
    }
    return NZynPropertyHandler::ConnectionEvent(chain, event, plug, index, peer, type, newPlug);
}

}  // namespace zyn
