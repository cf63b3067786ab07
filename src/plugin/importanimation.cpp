// SceneImporter, animation: each item's pivot, limits and envelopes from its node's current take, with the
// axis and unit change of every channel, targeted cameras, the camera zoom, light channels and morph
// envelopes.
#include "plugin/importanimation.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "animation/animationlayer.h"
#include "animation/fcurve.h"
#include "attributes/camera.h"
#include "attributes/geometry.h"
#include "attributes/light.h"
#include "plugin/importwalk.h"
#include "plugin/sceneimporter.h"
#include "scene/node.h"
#include "scene/nodeattribute.h"
#include "scene/nodeproperties.h"
#include "scene/rotationbake.h"
#include "scene/scene.h"
#include "scene/takenode.h"

namespace zyn {

namespace {

// Carries the animation of imported nodes over to the envelopes of the Layout items with the same
// names. TransferAnimation walks the tree and TransferNode finds the item, then sets its pivot,
// limits and envelopes. SetItemEnvelopes empties the item's channels and sends one curve per
// channel rule through an EnvelopeKeyList to ApplyKeys and WriteKeys. Targeted cameras and zoom
// curves are rewritten in the take itself, so that work has to come before the channel that reads
// the curve. Baked keys are first asked for from a budget.
constexpr double ImportDegreesToRadians = 0.017453292519943295;
// Degrees to radians and halved in one step, for full angles whose half is needed: a field of view
// of 90 degrees becomes 0.785 radians, which is 45 degrees.
constexpr double ImportHalfDegreesToRadians = 0.008726646259971648;
constexpr double ImportQuarterTurn = 1.5707963267948966;
// Centimetres to metres.
constexpr double ImportLengthScale = 0.01;
// Light intensity in percent to Layout's fraction; morph weights in percent likewise.
constexpr double ImportPercentScale = 0.01;
// Targeted cameras are resampled, and their roll added, at this rate.
constexpr float ImportTargetRate = 30.0f;

constexpr const char* CommandTargetItem = "TargetItem";
// Layout aims pitch and heading at the item's target.
constexpr const char* CommandPControllerTargeted = "PController 1";
constexpr const char* CommandHControllerTargeted = "HController 1";
constexpr const char* CommandPixelAspect = "PixelAspect";
constexpr const char* CommandAddEnvelope = "AddEnvelope";

// Which offset a channel of the table adds.
enum class ImportOffset { None, PivotX, PivotY, PivotZ, LightHeading, TargetedCameraBank };

// One row turns a take curve into a Layout channel. The axes move round: Layout's X, Y and Z come
// from the scene's Y, Z and X, with X negated, so a Y translation of 250 centimetres becomes
// Position.X -2.5.
struct ImportChannelRule {
    const char* name;
    NZynTakeChannel curve;
    double scale;
    // The amount this selects is already in Layout's metres or radians when transfer hands it
    // over; scale is not meant for it.
    ImportOffset offset;
    // The channel's neutral value: 1 for the scalings, 0 for the others.
    double fallback;
};

// Position, rotation and scaling, in Layout's channel order. Lights take pitch and bank from other axes.
constexpr ImportChannelRule ImportTransformChannels[] = {
    {"Position.X", TakeChannelTranslationY, -ImportLengthScale, ImportOffset::PivotY, 0},
    {"Position.Y", TakeChannelTranslationZ, ImportLengthScale, ImportOffset::PivotZ, 0},
    {"Position.Z", TakeChannelTranslationX, ImportLengthScale, ImportOffset::PivotX, 0},
    {"Rotation.H", TakeChannelRotationZ, -ImportDegreesToRadians, ImportOffset::LightHeading, 0},
    {"Rotation.P", TakeChannelRotationY, ImportDegreesToRadians, ImportOffset::None, 0},
    {"Rotation.B", TakeChannelRotationX, -ImportDegreesToRadians, ImportOffset::TargetedCameraBank, 0},
    {"Scale.X", TakeChannelScalingY, 1, ImportOffset::None, 1},
    {"Scale.Y", TakeChannelScalingZ, 1, ImportOffset::None, 1},
    {"Scale.Z", TakeChannelScalingX, 1, ImportOffset::None, 1},
};
// Stands in for the table's pitch row when the item is a light: pitch then comes from the X
// rotation instead of Y.
constexpr ImportChannelRule ImportLightPitch = {"Rotation.P", TakeChannelRotationX, ImportDegreesToRadians,
                                                ImportOffset::None, 0};
// The matching bank row for lights reads the Y rotation, without the sign change and camera offset
// of the table's row.
constexpr ImportChannelRule ImportLightBank = {"Rotation.B", TakeChannelRotationY, ImportDegreesToRadians,
                                               ImportOffset::None, 0};
constexpr ImportChannelRule ImportLightChannels[] = {
    {"Color.R", TakeChannelColorX, 1, ImportOffset::None, 0},
    {"Color.G", TakeChannelColorY, 1, ImportOffset::None, 0},
    {"Color.B", TakeChannelColorZ, 1, ImportOffset::None, 0},
    {"Intensity", TakeChannelIntensity, ImportPercentScale, ImportOffset::None, 0},
};
// The curve holds the full cone and Layout's channel the half: 45 degrees become 0.393 radians, or
// 22.5 degrees.
constexpr ImportChannelRule ImportConeAngle = {"ConeAngle", TakeChannelConeAngle, ImportHalfDegreesToRadians,
                                               ImportOffset::None, 0};
// The scale is 1 because ImportConvertZoom has already replaced the angles in the curve with zoom
// factors.
constexpr ImportChannelRule ImportZoomFactor = {"ZoomFactor", TakeChannelFieldOfView, 1, ImportOffset::None,
                                                0};

// A node without an attribute answers -1, so callers can compare types without a null test. They
// cast the attribute on the strength of that comparison.
int ImportNodeType(NZynNode* node) {
    const NZynNodeAttribute* attribute = node->GetNodeAttribute();
    return attribute != nullptr ? attribute->GetAttributeType() : -1;
}

// The prefix is stripped from a copy, so the node keeps its name. Item lookups and warnings use
// this stripped form.
NString ImportNodeStrippedName(NZynNode* node) {
    NString text(node->GetName());
    StripKindPrefix(text);
    return text;
}

// The zoom factor of a field of view (degrees) for an aperture mode; false when the mode has no zoom or the
// zoom is no finite number.
bool ImportZoomOfFieldOfView(double fieldOfView, int apertureMode, double horizontalFactor, double& zoom) {
    // Zoom is the reciprocal of the half angle's tangent. A vertical 90 degrees gives 1; a
    // horizontal 90 degrees with square pixels and a 4 by 3 aperture gives 1.333.
    const double tangent = std::tan(fieldOfView * ImportHalfDegreesToRadians);
    if (apertureMode == NZynCamera::ApertureVertical) {
        zoom = 1.0 / tangent;
    } else if (apertureMode == NZynCamera::ApertureHorizontal) {
        zoom = horizontalFactor / tangent;
    } else {
        return false;
    }
    // A field of view of 0 divides by zero and ends here as infinity. zoom has been written even
    // then, so callers may use it only after a true answer.
    return std::isfinite(zoom) && std::fabs(zoom) <= double(FLT_MAX);
}

// The field-of-view curve as zoom factors: its default value from the camera's computed field of view, every
// key's value from its own.
void ImportConvertZoom(NZynCamera* camera, NFCurve* curve) {
    if (curve == nullptr) {
        return;
    }
    const int mode = camera->GetApertureMode();
    const double height = camera->GetApertureHeight();
    // The aperture's aspect ratio, used for horizontal mode only; a height of 0 gives 0 instead of
    // a division by zero.
    const double factor = height != 0 ? camera->GetPixelRatio() * camera->GetApertureWidth() / height : 0;
    double zoom = 0;
    if (ImportZoomOfFieldOfView(camera->ComputeFieldOfView(), mode, factor, zoom)) {
        curve->SetValue(float(zoom));
    }
    const int count = curve->KeyGetCount();
    if (count == 0) {
        return;
    }
    curve->KeyModifyBegin();
    for (int k = 0; k < count; ++k) {
        NFCurveKey& key = curve->KeyAt(k);
        // A key whose angle has no usable zoom keeps its old value.
        if (ImportZoomOfFieldOfView(double(key.GetValue()), mode, factor, zoom)) {
            key.SetValue(float(zoom));
        }
    }
    curve->KeyModifyEnd();
}

// A value stored in single precision: beyond its range it becomes the infinity of its sign.
float ImportSingle(double value) {
    // Converting a finite double beyond the float range is undefined in C++, so 1e39 is turned
    // into infinity by hand. NaN and infinities pass through the plain cast.
    if (std::fabs(value) > double(FLT_MAX) && std::isfinite(value)) {
        return value > 0 ? HUGE_VALF : -HUGE_VALF;
    }
    return float(value);
}

// The period of the target rate in ticks.
std::int64_t ImportTargetPeriod() {
    NTime period;
    period.SetSecondDouble(1.0 / double(ImportTargetRate));
    return period.GetTicks();
}

// The samples that folding a targeted camera's roll into its X rotation takes: one a period from 0 to the
// end of the take's animation. 0 without roll keys or for a span too long to sample.
std::int64_t ImportRollSamples(NZynTakeNode* take) {
    NFCurve* roll = take->GetRoll();
    if (roll == nullptr || take->GetRotationX() == nullptr || roll->KeyGetCount() == 0) {
        return 0;
    }
    NTime start = NTime::Zero;
    NTime stop = NTime::Zero;
    take->GetAnimationInterval(start, stop);
    const std::int64_t period = ImportTargetPeriod();
    const std::int64_t end = stop.GetTicks();
    if (period <= 0 || end < 0 || end / period >= MaxLayerSamples) {
        return 0;
    }
    // Both ends count: an end at 10 periods gives 11 samples, 0 to 10. An end at 10.5 periods also
    // gives 11, the last one lying before the end.
    return end / period + 1;
}

// The keys that baking a targeted camera's rotation adds: three aiming and one turning the up direction a
// sample, over the animated span of the camera and its targets (from time 0 on) at the target rate.
std::int64_t ImportTargetBakeKeys(NZynNode* node) {
    NTime first = NTime::Zero;
    NTime last = NTime::Zero;
    for (NZynNode* animated : {node, node->GetTarget(), node->GetUpVectorTarget()}) {
        if (animated != nullptr) {
            animated->GetAnimationInterval(first, last);
        }
    }
    const std::int64_t period = ImportTargetPeriod();
    // Taken in long double because the difference of two 64-bit tick counts can overflow. The 1
    // counts the sample at the far end, and a period of 0 is replaced to avoid dividing by it.
    const long double samples =
        (static_cast<long double>(last.GetTicks()) - static_cast<long double>(first.GetTicks())) /
            static_cast<long double>(period > 0 ? period : 1) +
        1;
    // A span of 60 periods gives 61 samples and 244 keys. The bound keeps the multiplication by 4
    // inside 64 bits; a longer span answers the largest count instead.
    return samples < static_cast<long double>(INT64_MAX / 8) ? 4 * static_cast<std::int64_t>(samples)
                                                             : INT64_MAX;
}

// A targeted camera's roll folded into its X rotation: both sampled from 0 to the end of the take's
// animation at the target rate. Nothing without roll keys or for a span too long to sample.
void ImportAddRoll(NZynTakeNode* take) {
    const std::int64_t samples = ImportRollSamples(take);
    if (samples <= 0) {
        return;
    }
    NFCurve* roll = take->GetRoll();
    NFCurve* rotationX = take->GetRotationX();
    const std::int64_t period = ImportTargetPeriod();
    const int count = int(samples);
    // Both curves are read whole before the X rotation is rewritten.
    std::vector<float> values(static_cast<size_t>(count));
    // One hint per curve, since the two have their keys at different places.
    int rollHint = 0;
    int rotationHint = 0;
    for (int k = 0; k < count; ++k) {
        const NTime t(std::int64_t(k) * period);
        // Evaluating the X rotation here keeps what the bake put there; the roll is added to it,
        // not put in its place.
        values[size_t(k)] =
            ImportSingle(roll->Evaluate(t, &rollHint) + rotationX->Evaluate(t, &rotationHint));
    }
    // The bulk edit is ended with a count of 0 even when it could not begin.
    if (!rotationX->KeyBulkBegin(count)) {
        rotationX->KeyBulkEnd(0);
        return;
    }
    for (int k = 0; k < count; ++k) {
        NFCurveKey& key = rotationX->KeyAt(k);
        // Reset first, so that nothing of a key previously held in this slot outlives Set.
        key = NFCurveKey();
        // Written at the very time it was sampled, so each key holds the exact sum for its moment.
        key.Set(NTime(std::int64_t(k) * period), values[size_t(k)], NFCurveKey::InterpolationCubic,
                NFCurveKey::TangentAuto);
    }
    rotationX->KeyBulkEnd(count);
}

} // namespace

bool ResampleTargetRotation(NZynNode* node, TargetResampleMode mode, float samplesPerSecond,
                            const NZynVector4& up) {
    if (node == nullptr) {
        return false;
    }
    const bool baked = BakeTargetRotation(node, true, true, false, samplesPerSecond, &up, &up);
    // The link is cleared after the bake, which aims at the target and needs it until then. It is
    // cleared whether or not the bake succeeded, so the answer tells only about the bake.
    if (mode == TargetDropped) {
        node->GetNodeProperties()->lookAtProperty.Clear();
    }
    return baked;
}

// "Face.Smile" gives group Face and channel Smile. "Smile" goes to the default group whole, and
// ".Smile" gives an empty group name.
void SceneImporter::SplitMorphName(const NString& shapeName, NString& group, NString& channel) {
    group = DefaultMorphGroup;
    channel = shapeName;
    const int dot = shapeName.Find('.');
    if (dot >= 0 && dot + 1 < shapeName.GetLen()) {
        group = shapeName.Left(dot);
        channel = shapeName.Mid(dot + 1);
    } else if (dot >= 0 && dot + 1 == shapeName.GetLen()) {
        // A dot at the end names no channel, so "Smile." becomes channel Smile in the default
        // group.
        channel = shapeName.Left(dot);
    }
}

// One node without an item makes the answer 0. What was transferred for nodes before it stays.
int SceneImporter::TransferAnimation(NZynNode* node) {
    int result = 1;
    WalkImportTree(node, [&](NZynNode* visited) {
        if (TransferNode(visited)) {
            return true;
        }
        result = 0;
        return false;
    });
    return result;
}

// Only a missing item counts as failure here; the answer of SetItemEnvelopes is not passed on.
bool SceneImporter::TransferNode(NZynNode* node) {
    const LwItemId item = itemNames.IdByName(ImportNodeStrippedName(node));
    if (item == LwItemNone) {
        NString text("Can't find object ");
        text += ImportNodeStrippedName(node);
        text += " in LightWave scene!";
        ShowWarning(text);
        return false;
    }
    SetItemPivot(node, item);
    SetItemLimits(node, item);
    SetItemEnvelopes(node, item);
    return true;
}

void SceneImporter::RemoveEnvelopeKeys(LwEnvelopeId envelope) {
    if (envelope == nullptr) {
        return;
    }
    // The keys are collected before any is destroyed, because nextKey continues from a key that
    // must still exist. The list is a member shared by all calls and starts empty each time.
    keysToRemove.clear();
    for (LwKeyId key = envelopeFunctions->nextKey(envelope, nullptr); key != nullptr;
         key = envelopeFunctions->nextKey(envelope, key)) {
        keysToRemove.push_back(key);
    }
    for (size_t k = keysToRemove.size(); k-- > 0;) {
        envelopeFunctions->destroyKey(envelope, keysToRemove[k]);
    }
}

// Covers the channels directly in the group. Sub-groups are not entered, which is why
// SetMorphEnvelopes clears its own channels.
void SceneImporter::RemoveGroupKeys(LwChannelGroupId group) {
    if (group == nullptr) {
        return;
    }
    for (LwChannelId channel = channelInfo->nextChannel(group, nullptr); channel != nullptr;
         channel = channelInfo->nextChannel(group, channel)) {
        RemoveEnvelopeKeys(channelInfo->channelEnvelope(channel));
    }
}

void SceneImporter::TransferCameraTarget(NZynNode* node, NZynTakeNode* take, LwItemId item) {
    NZynNode* target = node->GetTarget();
    // The old rotation keys go, since aiming decides the rotation from here on. If the budget then
    // refuses the bake, these curves stay without keys.
    for (NFCurve* curve : {take->GetRotationX(), take->GetRotationY(), take->GetRotationZ()}) {
        if (curve != nullptr && curve->KeyGetCount() > 0) {
            curve->KeyClear();
        }
    }
    NZynNode* parent = node->GetParent();
    // The target is kept only for a camera directly under the scene root or, when merging, under a
    // parent whose name contains ImportRootName. A camera without a parent loses it too.
    bool keepTarget = parent != nullptr && parent == scene->GetRootNode();
    if (!keepTarget && mergeMode && parent != nullptr) {
        keepTarget = ImportNodeStrippedName(parent).Find(ImportRootName) >= 0;
    }
    const NZynVector4 up(0.0, 0.0, 1.0, 1.0);
    if (keepTarget) {
        // The commands below name no camera, so they depend on this selection.
        commands.SendItem(CommandSelectItem, item);
        LwItemId targetItem = itemNames.IdByName(ImportNodeStrippedName(target));
        // An item not known by its node name is looked for among Layout's objects.
        if (targetItem == LwItemNone) {
            targetItem = FindItem(ImportNodeStrippedName(target), LwItemObject, LwItemNone);
        }
        if (targetItem != LwItemNone) {
            commands.SendItem(CommandTargetItem, targetItem);
        }
        commands.Send(CommandPControllerTargeted);
        commands.Send(CommandHControllerTargeted);
    } else {
        cameraTargetWarnings +=
            "Due to a known issue in Lightwave, targeting will only works for camera that "
            "are not parented to an object\nCamera : ";
        cameraTargetWarnings += ImportNodeStrippedName(node);
        cameraTargetWarnings += " will lose its target: ";
        cameraTargetWarnings += target->GetName();
        cameraTargetWarnings += " and will be resampled\n";
    }
    // The bake and the roll take their keys from the run's budget; beyond it they are left out.
    const TargetResampleMode mode = keepTarget ? TargetKept : TargetDropped;
    // The count is taken first, while the target is still linked. The rotation is baked for a kept
    // target as well; the mode only decides whether the link survives.
    if (TakeAddedKeys(ImportTargetBakeKeys(node))) {
        ResampleTargetRotation(node, mode, ImportTargetRate, up);
    } else {
        WarnKeyBudget("Camera", node, "bake its rotation toward its target", "Its rotation is left unbaked",
                      false);
        // ResampleTargetRotation would have cleared the link; without the bake it must be done
        // here, so that a dropped target is gone either way.
        if (mode == TargetDropped) {
            node->GetNodeProperties()->lookAtProperty.Clear();
        }
    }
    // This follows the bake because the bake writes the X rotation that the roll is added to.
    const std::int64_t rollSamples = ImportRollSamples(take);
    // With 0 samples no keys are asked for and the other branch runs, where ImportAddRoll returns
    // at once.
    if (rollSamples > 0 && !TakeAddedKeys(rollSamples)) {
        WarnKeyBudget("Camera", node, "fold its roll into its bank", "Its roll is left out", false);
    } else {
        ImportAddRoll(take);
    }
}

int SceneImporter::SetItemEnvelopes(NZynNode* node, LwItemId item) {
    NZynTakeNode* take = node->GetCurrentTakeNode();
    if (take == nullptr || itemInfo == nullptr) {
        return 0;
    }
    const LwChannelGroupId group = itemInfo->channelGroup(item);
    // Every channel of the group is emptied up front, so one that gets no keys below does not keep
    // old ones.
    RemoveGroupKeys(group);

    const int type = ImportNodeType(node);
    // A targeted camera keeps the quarter turn about its view axis that its bank needs, whether Layout aims
    // it or its rotation is baked.
    const bool targetedCamera = type == AttributeTypeCamera && node->GetTarget() != nullptr;
    // This must run before the transform channels are read, as it rewrites the rotation curves.
    // targetedCamera was settled beforehand because the call may drop the target while the bank
    // still needs its quarter turn.
    if (targetedCamera) {
        TransferCameraTarget(node, take, item);
    }

    // A pivot counts only when its state is active; otherwise the position offsets are 0.
    int pivotState = PivotStateReference;
    node->GetPivotState(1, pivotState);
    const NZynVector4 pivot =
        pivotState == PivotStateActive ? node->GetRotationPivot(1) : NZynVector4(0.0, 0.0, 0.0, 0.0);
    EnvelopeKeyList keys(this);
    auto transfer = [&](const ImportChannelRule& rule) {
        double offset = 0;
        // The offsets follow the same axis change as the translations: a pivot of (100, 50, 0)
        // centimetres adds -0.5 to Position.X, 0 to Position.Y and 1 to Position.Z.
        switch (rule.offset) {
        case ImportOffset::PivotX:
            offset = ImportLengthScale * pivot[0];
            break;
        case ImportOffset::PivotY:
            offset = -ImportLengthScale * pivot[1];
            break;
        case ImportOffset::PivotZ:
            offset = ImportLengthScale * pivot[2];
            break;
        case ImportOffset::LightHeading:
            offset = type == AttributeTypeLight ? ImportQuarterTurn : 0;
            break;
        case ImportOffset::TargetedCameraBank:
            offset = targetedCamera ? ImportQuarterTurn : 0;
            break;
        case ImportOffset::None:
            break;
        }
        // The list is shared by all channels and would otherwise still hold the previous one's
        // keys.
        keys.Clear();
        // A channel that yields no key list or cannot be written is passed over without failing
        // the item.
        if (keys.FromCurve(take->GetNamedCurve(rule.curve), rule.scale, offset, rule.fallback)) {
            ApplyKeys(rule.name, group, keys, true);
        }
    };
    for (const ImportChannelRule& rule : ImportTransformChannels) {
        // Rows are recognised by their curve, so the Y rotation row gives way to the light's pitch
        // and the X rotation row to its bank.
        if (type == AttributeTypeLight && rule.curve == TakeChannelRotationY) {
            transfer(ImportLightPitch);
        } else if (type == AttributeTypeLight && rule.curve == TakeChannelRotationX) {
            transfer(ImportLightBank);
        } else {
            transfer(rule);
        }
    }

    if (type == AttributeTypeCamera) {
        auto* camera = static_cast<NZynCamera*>(node->GetNodeAttribute());
        commands.SendItem(CommandSelectItem, item);
        commands.SendNumber(CommandPixelAspect, camera->GetPixelRatio());
        // Has to precede the transfer, which copies the curve's values as they stand.
        ImportConvertZoom(camera, take->GetFieldOfView());
        transfer(ImportZoomFactor);
    } else if (type == AttributeTypeLight) {
        // ApplyKeys may send AddEnvelope with nothing but a channel name, so the light has to be
        // selected first.
        commands.SendItem(CommandSelectItem, item);
        for (const ImportChannelRule& rule : ImportLightChannels) {
            transfer(rule);
        }
        if (static_cast<NZynLight*>(node->GetNodeAttribute())->GetLightType() == NZynLight::LightSpot) {
            transfer(ImportConeAngle);
        }
    } else if (!SetMorphEnvelopes(node, item)) {
        return 0;
    }
    return 1;
}

int SceneImporter::SetMorphEnvelopes(NZynNode* node, LwItemId item) {
    const int type = ImportNodeType(node);
    // Other node types have no shapes to transfer, which counts as success. The cast below relies
    // on this test.
    if (type != AttributeTypeMesh && type != AttributeTypeNurb && type != AttributeTypePatch) {
        return 1;
    }
    auto* geometry = static_cast<NZynGeometry*>(node->GetNodeAttribute());
    if (geometry->GetShapeCount() == 0) {
        return 1;
    }
    NZynTakeNode* take = node->GetCurrentTakeNode();
    const LwChannelGroupId itemGroup = itemInfo != nullptr ? itemInfo->channelGroup(item) : nullptr;
    if (take == nullptr || itemGroup == nullptr) {
        return 1;
    }
    // The item's sub-groups by name (the first of a name), and each group's channels by name, read once.
    std::unordered_map<std::string, LwChannelGroupId> groups;
    for (LwChannelGroupId g = channelInfo->nextGroup(itemGroup, nullptr); g != nullptr;
         g = channelInfo->nextGroup(itemGroup, g)) {
        if (const char* text = channelInfo->groupName(g)) {
            // emplace leaves an existing entry alone, so the first group of a name wins.
            groups.emplace(text, g);
        }
    }
    std::unordered_map<LwChannelGroupId, std::unordered_map<std::string, LwChannelId>> channelsOf;
    EnvelopeKeyList keys(this);
    NString groupName;
    NString channelName;
    for (int s = 0; s < geometry->GetShapeCount(); ++s) {
        const NString* shapeName = geometry->GetShapeName(s);
        if (shapeName == nullptr) {
            continue;
        }
        SplitMorphName(*shapeName, groupName, channelName);
        const auto group = groups.find(std::string(groupName.Buffer(), size_t(groupName.GetLen())));
        if (group == groups.end()) {
            continue;
        }
        // made is true only on a group's first use, so its channels are listed once however many
        // shapes share it.
        auto [channels, made] = channelsOf.try_emplace(group->second);
        if (made) {
            for (LwChannelId c = channelInfo->nextChannel(group->second, nullptr); c != nullptr;
                 c = channelInfo->nextChannel(group->second, c)) {
                if (const char* text = channelInfo->channelName(c)) {
                    channels->second.emplace(text, c);
                }
            }
        }
        const auto channel =
            channels->second.find(std::string(channelName.Buffer(), size_t(channelName.GetLen())));
        if (channel == channels->second.end()) {
            continue;
        }
        // RemoveGroupKeys did not reach this channel, as it lies in a sub-group.
        RemoveEnvelopeKeys(channelInfo->channelEnvelope(channel->second));
        keys.Clear();
        // A weight of 50 percent becomes 0.5. Unlike a missing group or channel, a failure here
        // ends the loop and leaves the remaining shapes untransferred.
        if (!keys.FromCurve(geometry->GetShapeChannel(take, s), ImportPercentScale, 0, 0) ||
            !WriteKeys(channel->second, group->second, keys)) {
            return 0;
        }
    }
    return 1;
}

bool SceneImporter::ApplyKeys(const char* channelName, LwChannelGroupId group, const EnvelopeKeyList& keys,
                              bool create) {
    if (channelName == nullptr || channelInfo == nullptr || envelopeFunctions == nullptr) {
        return false;
    }
    auto find = [&]() -> LwChannelId {
        // Without a group there is nothing to walk and the search answers null.
        for (LwChannelId c = group != nullptr ? channelInfo->nextChannel(group, nullptr) : nullptr;
             c != nullptr; c = channelInfo->nextChannel(group, c)) {
            const char* text = channelInfo->channelName(c);
            if (text != nullptr && std::string_view(text) == channelName) {
                return c;
            }
        }
        return nullptr;
    };
    LwChannelId channel = find();
    // The command hands back no channel, so the group is searched again for the one it should have
    // added.
    if (channel == nullptr && create) {
        commands.SendName(CommandAddEnvelope, channelName);
        channel = find();
    }
    if (channel == nullptr) {
        return false;
    }
    return WriteKeys(channel, group, keys);
}

bool SceneImporter::WriteKeys(LwChannelId channel, LwChannelGroupId group, const EnvelopeKeyList& keys) {
    const LwEnvelopeId envelope = channelInfo->channelEnvelope(channel);
    if (envelope == nullptr) {
        return false;
    }
    bool ok = envelopeFunctions->setInt(envelope, group, LwEnvPreBehavior, keys.preBehavior) != 0;
    // The call stands left of ok so that it runs even after an earlier failure; the same holds in
    // set below.
    ok = (envelopeFunctions->setInt(envelope, group, LwEnvPostBehavior, keys.postBehavior) != 0) && ok;
    auto set = [&](LwKeyId key, int field, double value) {
        ok = (envelopeFunctions->keySet(envelope, key, field, &value) != 0) && ok;
    };
    for (int k = 0; k < keys.GetKeyCount(); ++k) {
        const EnvelopeKey& from = keys.GetKey(k);
        // A key that cannot be created is skipped and the rest are still written; the answer is
        // then false.
        const LwKeyId key = envelopeFunctions->createKey(envelope, from.time, from.value);
        if (key == nullptr) {
            ok = false;
            continue;
        }
        set(key, LwKeyShape, double(from.shape));
        // The numbered parameters change meaning with the shape: handle times and values for a 2D
        // Bezier key, incoming and outgoing slopes for shapes other than that and TCB.
        if (from.shape == LwShapeTCB) {
            set(key, LwKeyTension, from.tension);
            set(key, LwKeyContinuity, from.continuity);
            set(key, LwKeyBias, from.bias);
        } else if (from.shape == LwShapeBezier2D) {
            set(key, LwKeyParam0, from.inHandleTime);
            set(key, LwKeyParam1, from.inHandleValue);
            set(key, LwKeyParam2, from.outHandleTime);
            set(key, LwKeyParam3, from.outHandleValue);
        } else {
            set(key, LwKeyParam0, from.inSlope);
            set(key, LwKeyParam1, from.outSlope);
        }
    }
    return ok;
}

} // namespace zyn
