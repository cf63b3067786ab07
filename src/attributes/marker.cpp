// The marker attribute and its holder: the channels of each marker type and their swap on a type change.
#include "attributes/marker.h"

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "objectmodel/datatype.h"
#include "objectmodel/property.h"
#include "scene/node.h"
#include "scene/scenestart.h"
#include "scene/takenode.h"
#include "scene/takenodecontainer.h"

#include <iterator>

namespace zyn {

// Gives a marker's node the channels its type calls for and keeps the display settings in a
// separate property holder. ChannelsOf decides the channels, and both AddChannels and
// RemoveChannels read it through the current type, so the type must not change between adding and
// removing. SetMarkerType keeps to that by detaching first and attaching last. Look, size, colour,
// label and pivot live in the holder, while the occlusion and reach values live in curves of the
// node's default take.
ZYN_DEFINE_CLASS_ID(NZynMarkerProperties, NObject)

namespace {

// Indexed by the Look enum, so the order must follow it: 0 is the cube, 3 the sphere. LookText
// takes its range check from the array's size, so a text added here is accepted at once.
constexpr const char* LookTexts[] = {"Cube", "Hard Cross", "Light Cross", "Sphere"};

const char* LookCallback(NPlug*, int value) {
    return NZynMarkerProperties::LookText(value);
}

// The channels of one marker type with the curve-node type they are made with.
struct TypeChannels {
    const char* names[2];
    int count;
    NFCurveNode::LayerType layerType;
};

constexpr TypeChannels NoChannels{{nullptr, nullptr}, 0, NFCurveNode::LayerAdditive};
constexpr TypeChannels OpticalChannels{
    {NZynMarker::ChannelOcclusion, nullptr}, 1, NFCurveNode::LayerAdditive};
constexpr TypeChannels IKChannels{{NZynMarker::ChannelIKReachTranslation, NZynMarker::ChannelIKReachRotation},
                                  2,
                                  NFCurveNode::LayerAdditiveTranslation};

// Standard and FK markers, and values outside the enum, get the empty table, whose count of 0
// makes the loops in AddChannels and RemoveChannels do nothing.
const TypeChannels& ChannelsOf(int type) {
    switch (type) {
    case NZynMarker::MarkerOptical:
        return OpticalChannels;
    case NZynMarker::MarkerIKEffector:
        return IKChannels;
    default:
        return NoChannels;
    }
}

constexpr float ChannelColor[3] = {0.75f, 0.0f, 0.0f};

} // namespace

const char* NZynMarkerProperties::LookText(int value) {
    return value >= 0 && value < static_cast<int>(std::size(LookTexts)) ? LookTexts[value] : nullptr;
}

NZynMarkerProperties::NZynMarkerProperties() {
    StartSceneLayer();
    using H = NZynMarkerProperties;
    look.Declare(this, "Look", &H::GetLookValue, &H::SetLookValue);
    look.SetValueType(ValueTypeEnum);
    look.GetDescription().SetEnumCallback(&LookCallback);
    size.Declare(this, "Size", &H::GetSizeValue, &H::SetSizeValue);
    color.Declare(this, "Color", &H::GetColorValue, &H::SetColorValue);
    showLabel.Declare(this, "ShowLabel", &H::GetShowLabelValue, &H::SetShowLabelValue);
    ikPivot.Declare(this, "IKPivot", &H::GetIKPivotValue, &H::SetIKPivotValue);
}

NZynMarker::NZynMarker(NZynObjectManager* manager)
    : NZynNodeAttribute(manager), properties(new NZynMarkerProperties()) {
    // The setters below write through the holder, so the initializer list has to create it first.
    // No node is attached yet, so the type needs no channel swap.
    type = MarkerStandard;
    SetLook(LookCube);
    SetSize(100.0);
    SetColor(NZynColor(1.0, 0.0, 0.0, 1.0));
    SetShowLabel(false);
    SetIKPivot(NZynVector4(0.0, 0.0, 0.0, 1.0));
}

NZynMarker::~NZynMarker() {
    properties->Destroy();
}

void NZynMarker::CollectProperties(NBlockArray<NProperty*>& list) {
    CollectPropertiesOf(properties, list);
}

NString NZynMarker::GetTypeName() const {
    switch (type) {
    case MarkerOptical:
        return NString("OpticalMarker");
    case MarkerIKEffector:
        return NString("IKEffector");
    case MarkerFKEffector:
        return NString("FKEffector");
    default:
        return NString("Marker");
    }
}

NStringList NZynMarker::GetTypeFlags() const {
    NStringList flags;
    flags.Add("Marker");
    return flags;
}

// Builds one curve node for each channel in the table and hangs it under the take's root. Existing
// children are not looked up, so a second call without RemoveChannels in between would give the
// take two nodes for one channel.
void NZynMarker::AddChannels(NZynTakeNode* take) {
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr) {
        return;
    }
    const TypeChannels& channels = ChannelsOf(type);
    for (int c = 0; c < channels.count; ++c) {
        const char* name = channels.names[c];
        NFCurveNode* node = NFCurveNode::Create(name, FindDataType(name), channels.layerType, 0);
        if (node == nullptr) {
            continue;
        }
        if (NFCurve* curve = NFCurve::Create()) {
            node->FCurveSet(curve, true);
            curve->SetValue(0.0f);
            curve->SetColor(ChannelColor[0], ChannelColor[1], ChannelColor[2]);
        }
        // A negative result means the root did not take the node, so it still belongs to this
        // method and has to be destroyed here.
        if (root->AddChild(node) < 0) {
            NFCurveNode::Destroy(node);
        }
    }
    take->InvalidateChannelCache();
}

void NZynMarker::RemoveChannels(NZynTakeNode* take) {
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr) {
        return;
    }
    const TypeChannels& channels = ChannelsOf(type);
    for (int c = 0; c < channels.count; ++c) {
        // Children are matched by the data type found under the channel's name, the same look-up
        // AddChannels made them with. The child's own name plays no part.
        NDataType* dataType = FindDataType(channels.names[c]);
        for (int i = 0; i < root->GetChildCount(); ++i) {
            NFCurveNode* child = root->GetChild(i);
            if (child != nullptr && child->GetDataType() == dataType) {
                root->RemoveAndDestroyChildAt(i);
                // The removal changes the child list under the loop, so the scan ends here; at
                // most one child goes for each channel.
                break;
            }
        }
    }
    take->InvalidateChannelCache();
}

void NZynMarker::SetMarkerType(int value) {
    if (value == type) {
        return;
    }
    NZynNode* node = GetNode();
    if (node == nullptr) {
        type = value;
        return;
    }
    // The order matters: the detach must still see the old type to remove its channels, and the
    // attach must see the new one. Going from 1 to 2 takes out the occlusion channel, then adds
    // the two reach channels. The node is fetched beforehand because the detach ends the link to
    // it.
    DetachFromNode();
    type = value;
    AttachToNode(node);
}

void NZynMarker::SetColor(const NZynColor& color) {
    properties->SetColorValue(NColorRGB(color[0], color[1], color[2]));
}

void NZynMarker::SetColor(const double (&rgba)[4]) {
    properties->SetColorValue(NColorRGB(rgba[0], rgba[1], rgba[2]));
}

NZynColor NZynMarker::GetColor() const {
    const NColorRGB& stored = properties->colorValue;
    return NZynColor(stored[0], stored[1], stored[2], 1.0);
}

// A request for another type's channel ends in null before a take is looked at, such as occlusion
// on an IK effector. Callers must test for null: the getters then answer 0 and the setters drop
// the value.
NFCurve* NZynMarker::DefaultCurve(int forType, int channel) const {
    NZynNode* node = GetNode();
    if (type != forType || node == nullptr) {
        return nullptr;
    }
    NZynTakeNode* take = node->GetDefaultTakeNode();
    return take != nullptr ? take->GetNamedCurve(static_cast<NZynTakeChannel>(channel)) : nullptr;
}

double NZynMarker::GetDefaultOcclusion() const {
    NFCurve* curve = DefaultCurve(MarkerOptical, TakeChannelOcclusion);
    return curve != nullptr ? curve->GetValue() : 0.0;
}

void NZynMarker::SetDefaultOcclusion(double value) {
    if (NFCurve* curve = DefaultCurve(MarkerOptical, TakeChannelOcclusion)) {
        curve->SetValue(static_cast<float>(value));
    }
}

double NZynMarker::GetDefaultIKReachTranslation() const {
    NFCurve* curve = DefaultCurve(MarkerIKEffector, TakeChannelIKReachTranslation);
    return curve != nullptr ? curve->GetValue() : 0.0;
}

void NZynMarker::SetDefaultIKReachTranslation(double value) {
    if (NFCurve* curve = DefaultCurve(MarkerIKEffector, TakeChannelIKReachTranslation)) {
        curve->SetValue(static_cast<float>(value));
    }
}

double NZynMarker::GetDefaultIKReachRotation() const {
    NFCurve* curve = DefaultCurve(MarkerIKEffector, TakeChannelIKReachRotation);
    return curve != nullptr ? curve->GetValue() : 0.0;
}

void NZynMarker::SetDefaultIKReachRotation(double value) {
    if (NFCurve* curve = DefaultCurve(MarkerIKEffector, TakeChannelIKReachRotation)) {
        curve->SetValue(static_cast<float>(value));
    }
}

NZynMarker& NZynMarker::operator=(const NZynMarker& other) {
    if (this != &other) {
        // Assigned directly and not through SetMarkerType, so nothing is detached or attached. The
        // settings are copied by value and each marker keeps its own holder.
        type = other.type;
        SetLook(other.GetLook());
        SetSize(other.GetSize());
        SetColor(other.GetColor());
        SetShowLabel(other.GetShowLabel());
    }
    return *this;
}

}  // namespace zyn
