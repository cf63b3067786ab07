// The node property holder: its declarations, the connection guard and the enumeration names.
#include "scene/nodeproperties.h"

#include "objectmodel/classidfilter.h"
#include "objectmodel/property.h"
#include "scene/node.h"
#include "scene/scenestart.h"

#include <new>

namespace zyn {

ZYN_DEFINE_CLASS_ID(NZynNodeProperties, NZynPropertyHandler)

namespace {

constexpr const char* RotationOrderNames[] = {"Euler XYZ", "Euler XZY", "Euler YZX",  "Euler YXZ",
                                              "Euler ZXY", "Euler ZYX", "Spheric XYZ"};
// Value 1 gets a name of its own so that the text form tells it from 0.
constexpr const char* InheritTypeNames[] = {"RrSs", "RSrs", "Rrs"};

const char* RotationOrderEnumName(NPlug*, int value) {
    return GetRotationOrderName(value);
}

const char* InheritTypeEnumName(NPlug*, int value) {
    return GetInheritTypeName(value);
}

} // namespace

const char* GetRotationOrderName(int value) {
    return value >= 0 && value < 7 ? RotationOrderNames[value] : nullptr;
}

const char* GetInheritTypeName(int value) {
    return value >= 0 && value < 3 ? InheritTypeNames[value] : nullptr;
}

int GetNodePropertiesClassId() {
    StartSceneLayer();
    return NZynNodeProperties::ClassIndex();
}

NZynNodeProperties::NZynNodeProperties(NZynNode* owner) : node(owner) {
    // The declared properties and the four channels: the list grows once.
    ReservePropertyRoom(DeclaredPropertyCount + 4);
    quaternionInterpolate.Declare(this, "QuaternionInterpolate");
    rotationOffset.Declare(this, "RotationOffset");
    rotationPivot.Declare(this, "RotationPivot");
    rotationPivotUpdateOffset.Declare(this, "RotationPivotUpdateOffset");
    rotationPivotUpdateOffset.SetFlag(PropertyFlagNotSaved, true);
    scalingOffset.Declare(this, "ScalingOffset");
    scalingPivot.Declare(this, "ScalingPivot");
    scalingPivotUpdateOffset.Declare(this, "ScalingPivotUpdateOffset");
    scalingPivotUpdateOffset.SetFlag(PropertyFlagNotSaved, true);
    translationActive.Declare(this, "TranslationActive");
    translationMin.Declare(this, "TranslationMin");
    translationMax.Declare(this, "TranslationMax");
    translationMinX.Declare(this, "TranslationMinX");
    translationMinY.Declare(this, "TranslationMinY");
    translationMinZ.Declare(this, "TranslationMinZ");
    translationMaxX.Declare(this, "TranslationMaxX");
    translationMaxY.Declare(this, "TranslationMaxY");
    translationMaxZ.Declare(this, "TranslationMaxZ");
    rotationOrder.Declare(this, "RotationOrder");
    rotationOrder.GetDescription().SetEnumCallback(&RotationOrderEnumName);
    rotationSpaceForLimitOnly.Declare(this, "RotationSpaceForLimitOnly");
    rotationStiffnessX.Declare(this, "RotationStiffnessX");
    rotationStiffnessY.Declare(this, "RotationStiffnessY");
    rotationStiffnessZ.Declare(this, "RotationStiffnessZ");
    axisLen.Declare(this, "AxisLen");
    preRotation.Declare(this, "PreRotation");
    postRotation.Declare(this, "PostRotation");
    rotationActive.Declare(this, "RotationActive");
    rotationMin.Declare(this, "RotationMin");
    rotationMax.Declare(this, "RotationMax");
    rotationMinX.Declare(this, "RotationMinX");
    rotationMinY.Declare(this, "RotationMinY");
    rotationMinZ.Declare(this, "RotationMinZ");
    rotationMaxX.Declare(this, "RotationMaxX");
    rotationMaxY.Declare(this, "RotationMaxY");
    rotationMaxZ.Declare(this, "RotationMaxZ");
    inheritType.Declare(this, "InheritType");
    inheritType.GetDescription().SetEnumCallback(&InheritTypeEnumName);
    scalingActive.Declare(this, "ScalingActive");
    scalingMin.Declare(this, "ScalingMin");
    scalingMax.Declare(this, "ScalingMax");
    scalingMinX.Declare(this, "ScalingMinX");
    scalingMinY.Declare(this, "ScalingMinY");
    scalingMinZ.Declare(this, "ScalingMinZ");
    scalingMaxX.Declare(this, "ScalingMaxX");
    scalingMaxY.Declare(this, "ScalingMaxY");
    scalingMaxZ.Declare(this, "ScalingMaxZ");
    geometricTranslation.Declare(this, "GeometricTranslation");
    geometricRotation.Declare(this, "GeometricRotation");
    geometricScaling.Declare(this, "GeometricScaling");
    // Target links accept node holders as sources only.
    const int classIndex = GetNodePropertiesClassId();
    DeclareObjectLink(lookAtProperty, "LookAtProperty", classIndex);
    lookAtProperty.SetDirectionBits(PlugAcceptsSources);
    DeclareObjectLink(upVectorProperty, "UpVectorProperty", classIndex);
    upVectorProperty.SetDirectionBits(PlugAcceptsSources);
    lookAtProperty.SetFlag(1, true);
    upVectorProperty.SetFlag(1, true);
    show.Declare(this, "Show");
    negativePercentShapeSupport.Declare(this, "NegativePercentShapeSupport");

    show.Set(true);
    negativePercentShapeSupport.Set(true);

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

const NZynPivotSet& NZynNodeProperties::DefaultPivotSet() {
    static const NZynPivotSet defaults;
    return defaults;
}

NZynPivotSet& NZynNodeProperties::GetPivotSet(int index) {
    if (pivotSets == nullptr) {
        pivotSets = new (std::nothrow) NZynPivotSet[PivotSetCount];
        if (pivotSets == nullptr) {
            thread_local NZynPivotSet scratch;
            scratch.Reset();
            return scratch;
        }
    }
    return pivotSets[index == 1 ? 1 : 0];
}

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

void NZynNodeProperties::ClearOwner() {
    node = nullptr;
    SetTakeNodeContainer(nullptr);
}

NZynNode* NZynNodeProperties::NodeOf(NPlug* plug) {
    if (plug == nullptr || !plug->Is(NZynNodeProperties::ClassIndex())) {
        return nullptr;
    }
    return static_cast<NZynNodeProperties*>(plug)->node;
}

bool NZynNodeProperties::ConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index,
                                         NPlug* peer, int type, NPlug* newPlug) {
    if (plug == this && node != nullptr) {
        node->HierarchyChanged();
        NZynNode* other = NodeOf(peer);
        if (event == PlugEventSourceConsent && other != nullptr) {
            // The node itself or one of its ancestors would become its own descendant.
            bool cycle = node->IsSelfOrAncestor(other);
            NZynSceneRegistry* registry = node->GetSceneRegistry();
            if (cycle || (registry != nullptr && registry == other->GetSceneRegistry())) {
                node->GetError().SetLastErrorID(NZynNode::ErrorCyclicGraph);
                return false;
            }
        } else if (event == PlugEventSourceAdded && other != nullptr) {
            other->MoveToSceneRegistry(node->GetSceneRegistry(), NZynNode::MoveModeAdd);
        } else if (event == PlugEventSourceRemoved && other != nullptr) {
            other->MoveToSceneRegistry(nullptr, NZynNode::MoveModeAdd);
        }
    }
    return NZynPropertyHandler::ConnectionEvent(chain, event, plug, index, peer, type, newPlug);
}

}  // namespace zyn
