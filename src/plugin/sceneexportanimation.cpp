// SceneExporter, animation: every node below the extra root gets a take named after the export's take, and
// each animated host channel of its item becomes the matching curve of that take.
#include <cmath>
#include <cstring>
#include <vector>

#include "animation/fcurve.h"
#include "attributes/camera.h"
#include "attributes/geometry.h"
#include "attributes/light.h"
#include "plugin/commanddialogs.h"
#include "plugin/envelopekeys.h"
#include "plugin/lwsdkmanager.h"
#include "plugin/sceneexporter.h"
#include "scene/nodeattribute.h"
#include "scene/nodelimits.h"
#include "scene/takenode.h"

namespace zyn {

namespace {

// Turns the host's animation channels into curves, one take per animated node. ExportAnimation
// walks the tree with its own stack and gives each node to exportNodeAnimation, which finds a rule
// for a channel, reads its envelope into the shared key list and writes the keys to the curve the
// rule names. Morph weights follow last, on the node's current take. The nodes must already have
// their attributes, pivots and default rotations, and takeName must be set.
constexpr double AnimationRadiansToDegrees = 57.29577951308232;
// Degrees per radian times two, because atan(1 / zoom) and the host's cone angle are both half
// angles.
constexpr double AnimationHalfAngleToFieldOfView = 114.59155902616465;
// Matches the 90 - h that convertLocalTransform gives a light's default Z rotation, so curve and
// default agree.
constexpr double LightHeadingOffset = 90;
constexpr int ApertureModeFieldOfView = 2;
// Morph weights 0 to 1 become percent.
constexpr double MorphScale = 100;
// An untargeted camera looks down its own axis only after this turn.
constexpr double CameraPostRotationX = -90;

// What a host channel feeds: the curve, its scale, and which offset applies.
enum class ChannelOffset { None, PivotX, PivotY, PivotZ, LightHeading };
// One row of the channel tables. Offsets are in file units: centimetres from the pivot, or degrees
// for a light's heading.
struct ChannelRule {
    const char* name;
    NZynTakeChannel curve;
    double scale;
    // A kind rather than a number, because the pivot offsets differ from node to node and are
    // worked out in exportNodeAnimation.
    ChannelOffset offset;
};
// Objects, bones and cameras.
constexpr ChannelRule ItemChannels[] = {
    {"Position.X", TakeChannelTranslationY, -100, ChannelOffset::PivotY},
    {"Position.Y", TakeChannelTranslationZ, 100, ChannelOffset::PivotZ},
    {"Position.Z", TakeChannelTranslationX, 100, ChannelOffset::PivotX},
    {"Rotation.H", TakeChannelRotationZ, -AnimationRadiansToDegrees, ChannelOffset::LightHeading},
    {"Rotation.P", TakeChannelRotationY, AnimationRadiansToDegrees, ChannelOffset::None},
    {"Rotation.B", TakeChannelRotationX, -AnimationRadiansToDegrees, ChannelOffset::None},
    {"Scale.X", TakeChannelScalingY, 1, ChannelOffset::None},
    {"Scale.Y", TakeChannelScalingZ, 1, ChannelOffset::None},
    {"Scale.Z", TakeChannelScalingX, 1, ChannelOffset::None},
};
// Lights turn pitch and bank onto other axes, and have channels of their own.
constexpr ChannelRule LightChannels[] = {
    {"Rotation.P", TakeChannelRotationX, AnimationRadiansToDegrees, ChannelOffset::None},
    {"Rotation.B", TakeChannelRotationY, AnimationRadiansToDegrees, ChannelOffset::None},
    {"Color.R", TakeChannelColorX, 1, ChannelOffset::None},
    {"Color.G", TakeChannelColorY, 1, ChannelOffset::None},
    {"Color.B", TakeChannelColorZ, 1, ChannelOffset::None},
    {"Intensity", TakeChannelIntensity, 100, ChannelOffset::None},
};
// Kept out of LightChannels because it applies to spot lights alone. A half angle of 0.5 radians
// becomes a full cone of about 57.3 degrees.
constexpr ChannelRule ConeAngleChannel = {"ConeAngle", TakeChannelConeAngle, AnimationHalfAngleToFieldOfView,
                                          ChannelOffset::None};
// The scale of 1 lets the raw zoom through. Zoom to field of view isn't linear, so the keys are
// converted one by one after they are in the curve.
constexpr ChannelRule ZoomChannel = {"ZoomFactor", TakeChannelFieldOfView, 1, ChannelOffset::None};
// Must stay equal to FileLightSpot in the item conversion, which is the value convertLight stores.
constexpr int FileSpotLight = 2;

// The rule of a channel for an item type; null when the channel feeds nothing.
const ChannelRule* ruleFor(const char* name, int itemType, NZynNodeAttribute* attribute) {
    // Lights look in their own table first, since pitch and bank also stand in ItemChannels with
    // other axes. Position, heading and scale aren't in the light table and fall through to
    // ItemChannels below.
    if (itemType == LwItemLight) {
        for (const ChannelRule& rule : LightChannels) {
            if (std::strcmp(rule.name, name) == 0) {
                return &rule;
            }
        }
        if (std::strcmp(ConeAngleChannel.name, name) == 0) {
            // The attribute's type is tested before the cast. For a light that isn't a spot the
            // channel gets no rule and is skipped.
            const bool spot = attribute != nullptr && attribute->GetAttributeType() == AttributeTypeLight &&
                              static_cast<NZynLight*>(attribute)->GetLightType() == FileSpotLight;
            return spot ? &ConeAngleChannel : nullptr;
        }
    }
    if (itemType == LwItemCamera && std::strcmp(ZoomChannel.name, name) == 0) {
        return &ZoomChannel;
    }
    for (const ChannelRule& rule : ItemChannels) {
        if (std::strcmp(rule.name, name) == 0) {
            return &rule;
        }
    }
    return nullptr;
}

double fieldOfViewOfZoom(double zoom) {
    // A zoom of 1 gives atan(1) = 0.7854 and so 90 degrees; a zoom of 2 gives about 53.13.
    return std::atan(1 / zoom) * AnimationHalfAngleToFieldOfView;
}

} // namespace

// Hands out the same list on each call, so the keys of one channel must be written to their curve
// before the next call clears them.
EnvelopeKeyList& SceneExporter::freshChannelKeys() {
    channelKeys.Clear();
    channelKeys.preBehavior = EnvelopeKeyList::DefaultBehavior;
    channelKeys.postBehavior = EnvelopeKeyList::DefaultBehavior;
    return channelKeys;
}

bool SceneExporter::ExportAnimation() {
    // Depth first, each node before its children, from the extra root's children in order.
    std::vector<NZynNode*> open;
    // Pushed in reverse because the stack gives back the last one first: for children A, B the
    // order pushed is B, A, and A is handled first.
    for (int i = root->GetChildCount() - 1; i >= 0; --i) {
        open.push_back(root->GetChild(i));
    }
    while (!open.empty()) {
        NZynNode* node = open.back();
        open.pop_back();
        // The cast is unchecked, so what hangs below the extra root must be an LwNode, as the
        // nodes from convertItem are.
        if (!exportNodeAnimation(static_cast<LwNode*>(node))) {
            return false;
        }
        for (int i = node->GetChildCount() - 1; i >= 0; --i) {
            open.push_back(node->GetChild(i));
        }
    }
    return true;
}

// Sets up the camera's turn and the pivot offsets before the channels, since the offsets depend on
// the pivot state, and the target and morphs after them. Fails when a take can't be made or an
// envelope can't be read; a channel without a rule or curve is passed over.
bool SceneExporter::exportNodeAnimation(LwNode* node) {
    const LwItemId item = node->GetItemId();
    const int type = node->GetItemType();
    const LwChannelGroupId group = services.items->channelGroup(item);
    // Null when the item has no channel group or an empty one; then no take is made and the
    // channel loop doesn't run.
    const LwChannelId first = group != nullptr ? services.channels->nextChannel(group, nullptr) : nullptr;
    NZynNodeAttribute* attribute = node->GetNodeAttribute();
    const LwItemId target = type == LwItemCamera ? services.items->target(item) : LwItemNone;
    if (type == LwItemCamera && target == LwItemNone) {
        node->SetPostRotation(0, NZynVector4(CameraPostRotationX, 0, 0, 1));
        // Has to come before the pivot state is read below, where state 0 lets the rotation pivot
        // feed the offsets.
        node->SetPivotState(0, 0);
        node->GetLimits()->SetRotationActive(true);
        // The default take turns the same way: its rotation already holds the quarter turn.
        NZynVector4 r;
        node->GetDefaultR(r);
        // convertLocalTransform stored 90 - b on X, so this leaves -b: a bank of 10 degrees goes
        // from 80 to -10. Doing it twice for one node would turn the camera too far.
        node->SetDefaultR(NZynVector4(r[0] + CameraPostRotationX, r[1], r[2], 1));
    }
    double pivotOffset[3] = {0, 0, 0};
    // Starts at a value other than 0, so the offsets stay zero unless the node reports state 0.
    int pivotState = -1;
    node->GetPivotState(0, pivotState);
    if (pivotState == 0) {
        const NZynVector4& pivot = node->GetRotationPivot(0);
        for (int i = 0; i < 3; ++i) {
            // The pivot is already in file axes and centimetres. A pivot 0.5 m along the host's Z
            // is 50 on file X and gives Position.Z an offset of -50.
            pivotOffset[i] = -pivot[i];
        }
    }
    NZynTakeNode* take = nullptr;
    if (first != nullptr) {
        take = node->AddTakeNode(takeName.Buffer());
        if (take == nullptr) {
            return false;
        }
        // exportMorphChannels asks for the node's current take, so the new one is made current
        // before any curve is filled.
        node->SetCurrentTakeNode(takeName.Buffer());
    }
    for (LwChannelId channel = first; channel != nullptr;
         channel = services.channels->nextChannel(group, channel)) {
        EnvelopeKeyList& keys = freshChannelKeys();
        // Read before the rule is looked up, so an unreadable envelope ends the export even on a
        // channel that feeds nothing.
        if (!ReadEnvelope(keys, channel, group)) {
            return false;
        }
        const char* name = services.channels->channelName(channel);
        const ChannelRule* rule = name != nullptr ? ruleFor(name, type, attribute) : nullptr;
        if (rule == nullptr) {
            continue;
        }
        // The take can't be null here: the loop runs only when there is a first channel, and then
        // the take was made above.
        NFCurve* curve = take->GetNamedCurve(rule->curve);
        if (curve == nullptr) {
            continue;
        }
        double offset = 0;
        switch (rule->offset) {
        case ChannelOffset::PivotX:
            offset = pivotOffset[0];
            break;
        case ChannelOffset::PivotY:
            offset = pivotOffset[1];
            break;
        case ChannelOffset::PivotZ:
            offset = pivotOffset[2];
            break;
        case ChannelOffset::LightHeading:
            // Objects, bones and cameras share this heading rule with lights but take no offset.
            offset = type == LwItemLight ? LightHeadingOffset : 0;
            break;
        case ChannelOffset::None:
            break;
        }
        // ruleFor returns the address of the constant itself, so comparing pointers is enough to
        // recognise the zoom.
        const bool zoom = rule == &ZoomChannel;
        if (zoom && attribute != nullptr && attribute->GetAttributeType() == AttributeTypeCamera) {
            static_cast<NZynCamera*>(attribute)->SetApertureMode(ApertureModeFieldOfView);
        }
        keys.ToCurve(*curve, rule->scale, offset);
        if (zoom) {
            for (int k = 0; k < curve->KeyGetCount(); ++k) {
                NFCurveKey key;
                curve->KeyGet(k, key);
                key.SetValue(float(fieldOfViewOfZoom(double(key.GetValue()))));
                // The loop counts on a key added at an existing time replacing the old one; if it
                // were inserted beside it, the count tested each round would grow.
                curve->KeyAdd(key.GetTime(), key);
            }
            // A still camera's single zoom is the curve's default value: converted as the keys are.
            if (curve->KeyGetCount() == 0) {
                curve->SetValue(float(fieldOfViewOfZoom(double(curve->GetValue()))));
            }
        }
    }
    // A targeted camera gets its bank as roll. The bank arrives on the X rotation curve, so the
    // copy has to wait until the channel loop has filled it.
    if (type == LwItemCamera && target != LwItemNone) {
        if (take != nullptr) {
            NFCurve* rotationX = take->GetRotationX();
            NFCurve* roll = take->GetNamedCurve(TakeChannelRoll);
            if (rotationX != nullptr && roll != nullptr) {
                for (int k = 0; k < rotationX->KeyGetCount(); ++k) {
                    NFCurveKey key;
                    rotationX->KeyGet(k, key);
                    roll->KeyAdd(key.GetTime(), key);
                }
            }
        }
        const char* targetName = names.NameById(target);
        NZynNode* targetNode = targetName != nullptr ? manager->FindNodeByName(targetName) : nullptr;
        // A target without a name in the table or a node of that name is left out, and the export
        // goes on.
        if (targetNode != nullptr) {
            node->SetTarget(targetNode);
        }
    }
    if ((flags & ExportShapes) != 0 && !exportMorphChannels(node, group)) {
        return false;
    }
    return true;
}

// Matches channels in the item's subgroups to shapes by name: channel "Smile" in subgroup "Face"
// feeds the shape "Face.Smile". Nodes without a channel group, geometry or shapes count as done.
bool SceneExporter::exportMorphChannels(LwNode* node, LwChannelGroupId group) {
    NZynNodeAttribute* attribute = node->GetNodeAttribute();
    if (attribute == nullptr || group == nullptr) {
        return true;
    }
    const int kind = attribute->GetAttributeType();
    // Guards the unchecked cast to geometry below.
    if (kind != AttributeTypeMesh && kind != AttributeTypeNurb && kind != AttributeTypePatch) {
        return true;
    }
    auto* geometry = static_cast<NZynGeometry*>(attribute);
    if (geometry->GetShapeCount() == 0) {
        return true;
    }
    NZynTakeNode* take = node->GetCurrentTakeNode();
    const LwChannelInfo& channels = *services.channels;
    for (LwChannelGroupId sub = channels.nextGroup(group, nullptr); sub != nullptr;
         sub = channels.nextGroup(group, sub)) {
        const char* subName = channels.groupName(sub);
        for (LwChannelId channel = channels.nextChannel(sub, nullptr); channel != nullptr;
             channel = channels.nextChannel(sub, channel)) {
            const char* channelName = channels.channelName(channel);
            NString full(subName != nullptr ? subName : "");
            full += ".";
            full += channelName != nullptr ? channelName : "";
            for (int s = 0; s < geometry->GetShapeCount(); ++s) {
                const NString* shapeName = geometry->GetShapeName(s);
                if (shapeName == nullptr || !(*shapeName == full)) {
                    continue;
                }
                // The envelope is read only once a shape matches. The search doesn't stop there,
                // so shapes sharing a name each get the curve, with the keys read anew.
                EnvelopeKeyList& keys = freshChannelKeys();
                if (!ReadEnvelope(keys, channel, sub)) {
                    return false;
                }
                NFCurve* curve = geometry->GetShapeChannel(take, s);
                if (curve != nullptr) {
                    // A weight of 0.25 becomes 25.
                    keys.ToCurve(*curve, MorphScale, 0);
                }
            }
        }
    }
    return true;
}

} // namespace zyn
