// NZynNodeProperties: the property holder of one scene node. It declares the node's fifty named values
// (pivots and offsets, limits, rotation order and stiffness, inheritance, geometric transform, look-at and
// up-vector targets, display flags), creates the four animatable channels, keeps the node's two pivot sets,
// and is the plug through which nodes are connected: a node's children are the holder's sources and its
// parent the holder's first destination, so the holder also guards those connections.
#pragma once

#include "foundation/matrix44.h"
#include "foundation/vector.h"
#include "objectmodel/propertyhandler.h"
#include "objectmodel/propertyobjectlist.h"
#include "objectmodel/typedproperty.h"

#include <cstdint>

namespace zyn {

class NZynNode;

// Values of "RotationOrder" (and of a pivot set's rotation order).
enum NZynRotationOrder : int {
    RotationOrderEulerXYZ = 0,
    RotationOrderEulerXZY = 1,
    RotationOrderEulerYZX = 2,
    RotationOrderEulerYXZ = 3,
    RotationOrderEulerZXY = 4,
    RotationOrderEulerZYX = 5,
    RotationOrderSphericXYZ = 6,
};

// Values of "InheritType".
enum NZynInheritType : int {
    InheritTypeRrSs = 0,
    InheritTypeRSrs = 1,
    InheritTypeRrs = 2,
};

// The name of a rotation order; null outside 0 .. 6.
const char* GetRotationOrderName(int value);
// The name of an inherit type; null outside 0 .. 2.
const char* GetInheritTypeName(int value);

// Whether a pivot set is in force.
enum NZynPivotState : int {
    PivotStateActive = 0,
    PivotStateReference = 1,
};

// One of a node's two pivot sets: set 0 is the convention of the scene's source, set 1 the destination's.
struct NZynPivotSet {
    NZynVector4 rotationOffset{0.0, 0.0, 0.0, 1.0};
    NZynVector4 rotationPivot{0.0, 0.0, 0.0, 1.0};
    NZynVector4 rotationPivotUpdateOffset{0.0, 0.0, 0.0, 1.0};
    NZynVector4 preRotation{0.0, 0.0, 0.0, 1.0};
    NZynVector4 postRotation{0.0, 0.0, 0.0, 1.0};
    NZynVector4 scalingOffset{0.0, 0.0, 0.0, 1.0};
    NZynVector4 scalingPivot{0.0, 0.0, 0.0, 1.0};
    NZynVector4 scalingPivotUpdateOffset{0.0, 0.0, 0.0, 1.0};
    NZynVector4 geometricTranslation{0.0, 0.0, 0.0, 1.0};
    NZynVector4 geometricRotation{0.0, 0.0, 0.0, 1.0};
    NZynVector4 geometricScaling{1.0, 1.0, 1.0, 1.0};
    std::int32_t rotationOrder = RotationOrderEulerXYZ;
    bool rotationSpaceForLimitOnly = false;
    NZynMatrix44 cachedGlobalMatrix;
    bool cacheValid = false;
    std::int32_t pivotState = PivotStateReference;

    // Back to the defaults above.
    void Reset() { *this = NZynPivotSet(); }
};

// The class index of NZynNodeProperties, the filter of every node-to-node connection query.
int GetNodePropertiesClassId();

class NZynNodeProperties : public NZynPropertyHandler {
    ZYN_DECLARE_CLASS_ID()

public:
    static constexpr int DeclaredPropertyCount = 50;
    static constexpr int PivotSetCount = 2;

    // Declares the fifty properties in file order, sets "Show" and "NegativePercentShapeSupport", then makes
    // the four animatable channels with "Lcl Scaling" (1, 1, 1) and "Visibility" 1.
    explicit NZynNodeProperties(NZynNode* node);

    // Interface ids 0, 2, ObjectInterfaceId and PlugInterfaceId answer the holder; others null.
    void* GetInterface(std::uint32_t id) override;
    // Refuses a node source that would close a cycle or that already belongs to this node's scene (code 7 on
    // this node); moves a connected or disconnected child's subtree between scene registries.
    bool ConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index, NPlug* peer, int type,
                         NPlug* newPlug) override;
    // Before one of the leading properties leaves the list, the node makes the handles it reserved for them,
    // so that they wrap the properties they stood for.
    bool OnPropertyEvent(int event, NProperty* property, bool owned, int reserved) override;

    // The owning node; null once the node has let go of the holder.
    NZynNode* GetOwner() const { return node; }
    NZynNode* GetOwnerNode() const { return node; }
    // The node lets go before destroying the holder, whose destroy may wait for a lock.
    void ClearOwner();

    // The node of a plug that is a node's holder; null otherwise.
    static NZynNode* NodeOf(NPlug* plug);

    // A pivot set to change (index 1, else 0). The two sets are made on the first call: until then they read
    // as the defaults. Without memory for them, a scratch set of defaults that nothing keeps is answered.
    NZynPivotSet& GetPivotSet(int index);
    // A pivot set to read: the node's own, or the shared defaults when the node has none yet.
    const NZynPivotSet& ReadPivotSet(int index) const {
        return pivotSets != nullptr ? pivotSets[index == 1 ? 1 : 0] : DefaultPivotSet();
    }
    // Whether the node has its own pivot sets (made by GetPivotSet).
    bool HasPivotSets() const { return pivotSets != nullptr; }
    // Both pivot sets back to the defaults (nothing to do for a node without its own).
    void ResetPivotSets();
    // The read-only defaults every node without pivot sets of its own answers.
    static const NZynPivotSet& DefaultPivotSet();

    // The four animatable channels (null when one could not be made).
    NProperty* GetTranslationProperty() const { return lclTranslation; }
    NProperty* GetRotationProperty() const { return lclRotation; }
    NProperty* GetScalingProperty() const { return lclScaling; }
    NProperty* GetVisibilityProperty() const { return visibility; }

    // Declared properties, in declaration order.
    NTypedProperty<bool> quaternionInterpolate;
    NTypedProperty<NZynVector4> rotationOffset;
    NTypedProperty<NZynVector4> rotationPivot;
    NTypedProperty<NZynVector4> rotationPivotUpdateOffset;
    NTypedProperty<NZynVector4> scalingOffset;
    NTypedProperty<NZynVector4> scalingPivot;
    NTypedProperty<NZynVector4> scalingPivotUpdateOffset;
    NTypedProperty<bool> translationActive;
    NTypedProperty<NZynVector4> translationMin;
    NTypedProperty<NZynVector4> translationMax;
    NTypedProperty<bool> translationMinX;
    NTypedProperty<bool> translationMinY;
    NTypedProperty<bool> translationMinZ;
    NTypedProperty<bool> translationMaxX;
    NTypedProperty<bool> translationMaxY;
    NTypedProperty<bool> translationMaxZ;
    NTypedProperty<NZynRotationOrder> rotationOrder;
    NTypedProperty<bool> rotationSpaceForLimitOnly;
    NTypedProperty<double> rotationStiffnessX;
    NTypedProperty<double> rotationStiffnessY;
    NTypedProperty<double> rotationStiffnessZ;
    NTypedProperty<double> axisLen;
    NTypedProperty<NZynVector4> preRotation;
    NTypedProperty<NZynVector4> postRotation;
    NTypedProperty<bool> rotationActive;
    NTypedProperty<NZynVector4> rotationMin;
    NTypedProperty<NZynVector4> rotationMax;
    NTypedProperty<bool> rotationMinX;
    NTypedProperty<bool> rotationMinY;
    NTypedProperty<bool> rotationMinZ;
    NTypedProperty<bool> rotationMaxX;
    NTypedProperty<bool> rotationMaxY;
    NTypedProperty<bool> rotationMaxZ;
    NTypedProperty<NZynInheritType> inheritType;
    NTypedProperty<bool> scalingActive;
    NTypedProperty<NZynVector4> scalingMin;
    NTypedProperty<NZynVector4> scalingMax;
    NTypedProperty<bool> scalingMinX;
    NTypedProperty<bool> scalingMinY;
    NTypedProperty<bool> scalingMinZ;
    NTypedProperty<bool> scalingMaxX;
    NTypedProperty<bool> scalingMaxY;
    NTypedProperty<bool> scalingMaxZ;
    NTypedProperty<NZynVector4> geometricTranslation;
    NTypedProperty<NZynVector4> geometricRotation;
    NTypedProperty<NZynVector4> geometricScaling;
    NPropertyObjectList lookAtProperty;
    NPropertyObjectList upVectorProperty;
    NTypedProperty<bool> show;
    NTypedProperty<bool> negativePercentShapeSupport;

private:
    // The holder goes through Destroy only.
    ~NZynNodeProperties() override;

    // Both sets, made on first need.
    NZynPivotSet* pivotSets = nullptr;
    NZynNode* node;
    NProperty* lclTranslation = nullptr;
    NProperty* lclRotation = nullptr;
    NProperty* lclScaling = nullptr;
    NProperty* visibility = nullptr;
};

}  // namespace zyn
