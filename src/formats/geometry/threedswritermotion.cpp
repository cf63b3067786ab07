// NWriter3ds: keyframer nodes and their tracks, and the static records of lights and cameras.
#include "formats/geometry/threedswriter.h"

#include "formats/geometry/threedsaxes.h"
#include "formats/geometry/threedsnames.h"
#include "foundation/matrix.h"
#include "scene/nodeattribute.h"
#include "scene/takenode.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace zyn {

namespace {

// Samples scene nodes into keyframer tracks, one key per frame, and turns lights and cameras into
// static records, all handed to the database. A motion builder gets its key count from KeyCount,
// sizes an N3dsMotion, names it and its parent, then lets the Fill functions sample Channels frame
// by frame. A channel holds either a scene curve or a constant, chosen by the animate flag and by
// whether the curve has keys. Two members carry over from node to node: failed ends the sampling
// after a value that cannot be written, and totalKeys adds up the keys of the file.
constexpr const char* ReferenceDummy = "$$$DUMMY.RootNod";
// Field of view conversions: half an angle in radians, and twice a radian angle in degrees.
constexpr double HalfDegreeInRadians = 0.008726646259971648;
constexpr double TwoRadiansInDegrees = 114.59155902616465;
// The camera roll's degrees per radian, with pi taken as 3.1416.
constexpr double RollDegreesPerRadian = 57.29564553093965;

// Separates curves that can be sampled from missing or empty ones, for which callers fall back to
// the constant. An empty curve must not get into a Channel, because Channel::At tests only for
// null.
bool HasKeys(const NFCurve* curve) {
    return curve != nullptr && curve->KeyGetCount() > 0;
}

// Whether a parent reference names the node itself (mesh, light, camera) or its dummy.
bool IsObjectNode(NZynNode* node) {
    NZynNodeAttribute* attribute = node->GetNodeAttribute();
    if (attribute == nullptr) {
        return false;
    }
    // The types listed here are referred to by their own name; a node with another attribute type,
    // or with no attribute, is referred to through a dummy.
    switch (attribute->GetAttributeType()) {
    case AttributeTypeMesh:
    case AttributeTypeNurb:
    case AttributeTypePatch:
    case AttributeTypeLight:
    case AttributeTypeCamera:
        return true;
    default:
        return false;
    }
}

// 2 atan(tan(v / 2) x width / height x squeeze), in degrees.
double WidenFieldOfView(double value, double ratio, double squeeze) {
    // atan2(x, 1) is atan(x). For a value of 90, a ratio of 4/3 and a squeeze of 1: tan(45
    // degrees) is 1, times 1.3333, the arctangent is 0.9273, and times 114.59 that gives about
    // 106.26 degrees.
    return std::atan2(std::tan(value * HalfDegreeInRadians) * ratio * squeeze, 1.0) * TwoRadiansInDegrees;
}

// m needs room for 16 doubles. It is set to the identity here, so callers may pass an
// uninitialised array.
void RotationAt(const double* angles, double* m) {
    MatrixIdentity(m);
    EulerXYZToMatrix(m, angles[0], angles[1], angles[2]);
}

} // namespace

// ---- Channels ----

double NWriter3ds::Channel::At(NTime time) const {
    // A set curve wins over the constant, so whoever fills a Channel leaves curve null to select
    // the constant.
    return curve != nullptr ? curve->Evaluate(time) : constant;
}

// The axes are sampled independently: one may follow a curve while another stays at its constant.
void NWriter3ds::Channels3::At(NTime time, double* out) const {
    out[0] = x.At(time);
    out[1] = y.At(time);
    out[2] = z.At(time);
}

// The "T" (0), "R" (1) or "S" (2) channels of the node's current take; without animate, or for a curve
// without keys, the node's default value.
NWriter3ds::Channels3 NWriter3ds::TransformChannels(NZynNode* node, int channel) {
    // The row is the channel argument, which must be 0, 1 or 2, and the column is the axis, in the
    // order of value[0] to value[2].
    static const NZynTakeChannel names[3][3] = {
        {TakeChannelTranslationX, TakeChannelTranslationY, TakeChannelTranslationZ},
        {TakeChannelRotationX, TakeChannelRotationY, TakeChannelRotationZ},
        {TakeChannelScalingX, TakeChannelScalingY, TakeChannelScalingZ},
    };
    NZynVector4 value;
    if (channel == 0) {
        node->GetDefaultT(value);
    } else if (channel == 1) {
        node->GetDefaultR(value);
    } else {
        node->GetDefaultS(value);
    }
    NZynTakeNode* take = node->GetCurrentTakeNode();
    Channel* parts[3];
    Channels3 channels;
    parts[0] = &channels.x;
    parts[1] = &channels.y;
    parts[2] = &channels.z;
    for (int i = 0; i < 3; ++i) {
        parts[i]->constant = value[i];
        // Chosen axis by axis: a node with keys on translation X alone follows that curve in X and
        // keeps its default in Y and Z. The curve is only borrowed from the take, so the channels
        // must not outlive it.
        NFCurve* curve = animate && take != nullptr ? take->GetNamedCurve(names[channel][i]) : nullptr;
        parts[i]->curve = HasKeys(curve) ? curve : nullptr;
    }
    return channels;
}

// The light's "Color" channels; without animate, or for a curve without keys, its default colour.
NWriter3ds::Channels3 NWriter3ds::ColorChannels(NZynNode* node, NZynLight* light) {
    // With animate off the take stays null, which leaves the three curves null and selects the
    // default colour.
    NZynTakeNode* take = animate ? node->GetCurrentTakeNode() : nullptr;
    const NZynColor color = light->GetDefaultColor();
    NFCurve* curves[3] = {nullptr, nullptr, nullptr};
    if (take != nullptr) {
        curves[0] = take->GetColorX();
        curves[1] = take->GetColorY();
        curves[2] = take->GetColorZ();
    }
    Channels3 colors;
    Channel* parts[3] = {&colors.x, &colors.y, &colors.z};
    for (int i = 0; i < 3; ++i) {
        parts[i]->constant = color[i];
        parts[i]->curve = HasKeys(curves[i]) ? curves[i] : nullptr;
    }
    return colors;
}

// ---- Key counts, names ----

bool NWriter3ds::CountKeys(NZynNode* node, std::int64_t count) {
    // The count is added before the limits are tested, so the total includes the node that breaks
    // them. A node's count goes in once, however many tracks share it.
    totalKeys += count;
    if (count > MaxKeyCount || totalKeys > MaxTotalKeyCount) {
        NString text("Node \"");
        text += node->GetNameWithoutPrefix();
        text += "\" needs more keyframer keys than the writer allows (";
        text += static_cast<int>(MaxKeyCount);
        text += " a track, ";
        text += static_cast<int>(MaxTotalKeyCount);
        text += " a file)";
        return Fail(ErrorUnidentified, text);
    }
    return true;
}

// Gives the length of the node's full-length tracks, or -1 when CountKeys refuses. An animation
// that stops at frame 30 needs 31 keys, for frames 0 to 30. The start of the interval plays no
// part, since tracks begin at frame 0. With animate off, or without a take, one key is enough.
std::int64_t NWriter3ds::KeyCount(NZynNode* node, NTime& nodeStop) {
    NTime nodeStart(0);
    nodeStop = NTime(0);
    if (!animate) {
        return CountKeys(node, 1) ? 1 : -1;
    }
    if (NZynTakeNode* take = node->GetCurrentTakeNode()) {
        take->GetAnimationInterval(nodeStart, nodeStop);
    }
    const std::int64_t count = nodeStop.GetFrame(true, ThreedsTimeMode) + 1;
    // The lower bound covers a stop before frame 0: a stop at frame -5 makes count -4 and still
    // yields one key.
    return CountKeys(node, count) ? std::max<std::int64_t>(count, 1) : -1;
}

// Builds the name by which a child points to this node: the written name for an object node, the
// dummy prefix and the written name for anything else. The prefix goes on before Truncate, so it
// uses up part of ToolkitParentNameLength.
NString NWriter3ds::ReferenceName(NZynNode* node) {
    const NString name = WrittenName(node);
    if (IsObjectNode(node)) {
        return NNameUniquifier3ds::Truncate(name, ToolkitParentNameLength);
    }
    NString reference(ToolkitDummyPrefix);
    reference += name;
    return NNameUniquifier3ds::Truncate(reference, ToolkitParentNameLength);
}

// Finds the reference of the node's parent, or an empty string for a node that hangs from nothing.
// BuildMeshMotion sets meshRule: a parent that is no object node and whose name starts with
// PluginRootPrefix is then replaced by the reference dummy, or by no parent when that dummy is not
// created. Lights and cameras name such a parent directly.
NString NWriter3ds::ParentName(NZynNode* node, bool meshRule) {
    NZynNode* parent = node->GetParent();
    if (parent == nullptr) {
        return NString("");
    }
    // The scene's root has a dummy only with the reference node: without it nothing is there to hang from.
    if (parent == sceneRoot && !createReferenceNode) {
        return NString("");
    }
    if (meshRule && !IsObjectNode(parent)) {
        const NString name = WrittenName(parent);
        if (std::strncmp(name.Buffer(), NWriter3ds::PluginRootPrefix,
                         std::strlen(NWriter3ds::PluginRootPrefix)) == 0) {
            return NString(createReferenceNode ? ReferenceDummy : "");
        }
    }
    return ReferenceName(parent);
}

// With a target node in the scene, the written target refers to that node itself. Without one the
// aim point is computed from the light or camera, so it shares that node's parent.
NString NWriter3ds::TargetParentName(NZynNode* node, NZynNode* target) {
    if (target == nullptr) {
        return ParentName(node, false);
    }
    return ReferenceName(target);
}

// ---- Tracks ----

bool NWriter3ds::CheckFloat(double value, const char* channel) {
    // Once a value has been refused, later ones are refused without a look, which keeps the first
    // fault as the one told and ends the remaining tracks early. writtenNode must name the current
    // node by the time this runs.
    if (failed) {
        return false;
    }
    if (!CheckWritableFloat(value, writtenNode.Buffer(), channel)) {
        failed = true;
        return false;
    }
    return true;
}

bool NWriter3ds::CheckFloats(const double* values, int count, const char* channel) {
    for (int i = 0; i < count; ++i) {
        if (!CheckFloat(values[i], channel)) {
            return false;
        }
    }
    return true;
}

// Key index and frame number are the same here: key 12 stands at frame 12. The header is reset
// first, so the fields not set below hold the defaults of N3dsKeyHeader.
void NWriter3ds::SetKeyHeader(N3dsKeyHeader& header, std::size_t index) {
    header = N3dsKeyHeader{};
    header.frame = static_cast<std::int32_t>(index);
    header.flags = ToolkitKeyTcbPresent;
}

// Expects a position in the scene's axes and converts it itself; one converted beforehand would be
// turned twice.
void NWriter3ds::SetPositionKey(N3dsVectorKey& key, std::size_t index, const double* position) {
    double converted[3];
    ConvertTranslation3ds(position, converted);
    SetKeyHeader(key.header, index);
    for (int e = 0; e < 3; ++e) {
        key.value[e] = static_cast<float>(converted[e]);
    }
}

// The track's size, set by N3dsMotion::Init, decides how many frames are sampled. Values are
// checked as doubles, before the cast to float could overflow. A refused value sets failed and
// leaves the remaining keys as Init made them.
void NWriter3ds::FillPositionTrack(std::vector<N3dsVectorKey>& track, const Channels3& channels) {
    for (std::size_t i = 0; i < track.size(); ++i) {
        double v[3];
        channels.At(ThreedsFrameTime(static_cast<std::int64_t>(i)), v);
        if (!CheckFloats(v, 3, "position")) {
            return;
        }
        SetPositionKey(track[i], i, v);
    }
}

void NWriter3ds::FillScaleTrack(std::vector<N3dsVectorKey>& track, const Channels3& channels) {
    for (std::size_t i = 0; i < track.size(); ++i) {
        double v[3], c[3];
        channels.At(ThreedsFrameTime(static_cast<std::int64_t>(i)), v);
        if (!CheckFloats(v, 3, "scaling")) {
            return;
        }
        // A scale that is nearly zero on all three axes is written as 1, 1, 1. If one axis is
        // larger the values stand: 0, 0, 2 goes through ConvertScaling3ds.
        if (std::fabs(v[0]) < 0.00001 && std::fabs(v[1]) < 0.00001 && std::fabs(v[2]) < 0.00001) {
            c[0] = c[1] = c[2] = 1.0;
        } else {
            ConvertScaling3ds(v, c);
        }
        SetKeyHeader(track[i].header, i);
        for (int e = 0; e < 3; ++e) {
            track[i].value[e] = static_cast<float>(c[e]);
        }
    }
}

// Colours have no axes to convert, so the sampled components go out as they are.
void NWriter3ds::FillColorTrack(std::vector<N3dsVectorKey>& track, const Channels3& channels) {
    for (std::size_t i = 0; i < track.size(); ++i) {
        double v[3];
        channels.At(ThreedsFrameTime(static_cast<std::int64_t>(i)), v);
        if (!CheckFloats(v, 3, "color")) {
            return;
        }
        SetKeyHeader(track[i].header, i);
        for (int e = 0; e < 3; ++e) {
            track[i].value[e] = static_cast<float>(v[e]);
        }
    }
}

void NWriter3ds::FillValueTrack(std::vector<N3dsScalarKey>& track, const Channel& channel) {
    for (std::size_t i = 0; i < track.size(); ++i) {
        SetKeyHeader(track[i].header, i);
        const double value = channel.At(ThreedsFrameTime(static_cast<std::int64_t>(i)));
        if (!CheckFloat(value, "value")) {
            return;
        }
        track[i].value = static_cast<float>(value);
    }
}

// Rotation keys are relative: key 0 turns from the identity to the node's first orientation, and
// each later key holds the turn since the key before it. A node turning 10 degrees a frame about
// one axis thus gets 10 degrees in each later key, not 10, 20, 30. The keys have to be computed in
// order, since each needs the orientation before it.
void NWriter3ds::FillRotationTrack(std::vector<N3dsRotationKey>& track, const Channels3& channels) {
    double previous[16];
    MatrixIdentity(previous);
    for (std::size_t i = 0; i < track.size(); ++i) {
        double angles[3];
        channels.At(ThreedsFrameTime(static_cast<std::int64_t>(i)), angles);
        if (!CheckFloats(angles, 3, "rotation")) {
            return;
        }
        double current[16];
        RotationAt(angles, current);
        // The rotation from the previous key to this one: the previous inverted, then this one.
        double inverse[16], step[16];
        MatrixIdentity(inverse);
        MatrixInverseOrthogonal(inverse, previous);
        MatrixIdentity(step);
        MatrixMultiply(step, current, inverse);
        double q[4];
        MatrixToQuaternion3ds(step, q);
        double axis[3] = {q[1], q[2], q[3]};
        const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        // A step without rotation has an axis of length 0; dividing by it would give NaN.
        if (length > 0.0) {
            axis[0] /= length;
            axis[1] /= length;
            axis[2] /= length;
        } else {
            axis[0] = axis[1] = axis[2] = 0.0;
        }
        N3dsRotationKey& key = track[i];
        SetKeyHeader(key.header, i);
        // The first component is the cosine of half the angle: 0.7071 gives an acos of 0.7854 and
        // an angle of -1.5708, a quarter turn with its sign reversed. The clamp keeps a rounded
        // value such as 1.0000001 from making acos return NaN.
        double angle = -2.0 * std::acos(std::clamp(q[0], -1.0, 1.0));
        double converted[3];
        ConvertTranslation3ds(axis, converted);
        // A key without any turn still gets an axis with a length: X becomes -1 and the angle
        // exactly 0.
        if (std::fabs(converted[0]) < 0.00001 && std::fabs(converted[1]) < 0.00001 &&
            std::fabs(converted[2]) < 0.00001 && std::fabs(angle) < 0.00001) {
            angle = 0.0;
            converted[0] = -1.0;
        }
        key.angle = static_cast<float>(angle);
        for (int e = 0; e < 3; ++e) {
            key.axis[e] = static_cast<float>(converted[e]);
        }
        // The sampled orientation is carried on, not the floats just written, so their rounding
        // does not add up from key to key.
        std::copy(current, current + 16, previous);
    }
}

// ---- Mesh and omni nodes ----

void NWriter3ds::BuildMeshMotion(NZynNode* node, bool dummy) {
    NTime nodeStop;
    // A negative count means the key limits refused the node and Fail has been called, so there is
    // nothing left to tell here.
    const std::int64_t keys = KeyCount(node, nodeStop);
    if (keys < 0) {
        return;
    }
    N3dsTrackCounts counts;
    counts.position = counts.rotation = counts.scale = static_cast<int>(keys);
    N3dsMotion motion;
    if (!motion.Init(N3dsMotionKind::Mesh, counts)) {
        return;
    }
    const NString name = RecordName(node);
    // Dummies share one record name and are told apart by their instance: a node written as Arm
    // gets ToolkitDummyName as name and Arm as instance. Children find it through the dummy prefix
    // and that instance. Having no geometry, it gets a box from -0.5 to 0.5.
    if (dummy) {
        motion.name = ToolkitDummyName;
        motion.instance = NNameUniquifier3ds::Truncate(name, ToolkitObjectNameLength);
        for (int e = 0; e < 3; ++e) {
            motion.boundsMin[e] = -0.5f;
            motion.boundsMax[e] = 0.5f;
        }
    } else {
        motion.name = NNameUniquifier3ds::Truncate(name, ToolkitObjectNameLength);
    }
    motion.parent = ParentName(node, true);
    FillPositionTrack(motion.position, TransformChannels(node, 0));
    FillRotationTrack(motion.rotation, TransformChannels(node, 1));
    FillScaleTrack(motion.scale, TransformChannels(node, 2));
    database.PutMotion(motion);
}

// Position and colour have the node's key count; an omni motion gets no target here, so TargetKeys
// is not needed.
void NWriter3ds::BuildOmniMotion(NZynNode* node, NZynLight* light) {
    NTime nodeStop;
    const std::int64_t keys = KeyCount(node, nodeStop);
    if (keys < 0) {
        return;
    }
    N3dsTrackCounts counts;
    counts.position = counts.color = static_cast<int>(keys);
    N3dsMotion motion;
    if (!motion.Init(N3dsMotionKind::Omni, counts)) {
        return;
    }
    motion.name = NNameUniquifier3ds::Truncate(RecordName(node), ToolkitObjectNameLength);
    motion.parent = ParentName(node, false);
    FillPositionTrack(motion.position, TransformChannels(node, 0));
    FillColorTrack(motion.color, ColorChannels(node, light));
    database.PutMotion(motion);
}

// ---- Targets ----

std::int64_t NWriter3ds::TargetKeys(NZynNode* node, std::int64_t keys, NZynNode* target,
                                    Channels3& channels) {
    // Without a scene target the caller computes one aim point per key, so the node's own count
    // serves. KeyCount has already added it to the total.
    if (target == nullptr) {
        return keys;
    }
    NTime spanStart(0), spanStop(0);
    if (animate) {
        if (NZynTakeNode* take = node->GetCurrentTakeNode()) {
            take->GetAnimationInterval(spanStart, spanStop);
        }
    }
    // The target's take is asked after the node's, into the same span, so the target track may
    // differ in length from the others: with the node stopping at frame 20 and the target at 50,
    // it has 51 keys and they have 21.
    NZynTakeNode* targetTake = target->GetCurrentTakeNode();
    if (targetTake != nullptr) {
        targetTake->GetAnimationInterval(spanStart, spanStop);
    }
    const std::int64_t count = spanStop.GetFrame(true, ThreedsTimeMode) + 1;
    if (!CountKeys(target, count)) {
        return -1;
    }
    // TransformChannels reads the animate member, so animate is switched off for a moment to fetch
    // the target's default position. It must be restored before returning, or later nodes would be
    // written without animation.
    const bool saved = animate;
    channels = TransformChannels(target, 0);
    NFCurve* z = animate && targetTake != nullptr ? targetTake->GetTranslationZ() : nullptr;
    if (!animate || z == nullptr || z->KeyGetCount() <= 1) {
        animate = false;
        channels = TransformChannels(target, 0);
    }
    animate = saved;
    return std::max<std::int64_t>(count, 1);
}

// ---- Lights and cameras ----

void NWriter3ds::BuildLight(NZynNode* node, NZynLight* light, const Transform& transform, bool spot) {
    N3dsLight record;
    record.Init(spot);
    record.name = NNameUniquifier3ds::Truncate(WrittenName(node), ToolkitObjectNameLength);
    double position[3];
    ConvertTranslation3ds(transform.t, position);
    const NZynColor color = light->GetDefaultColor();
    for (int i = 0; i < 3; ++i) {
        record.position[i] = static_cast<float>(position[i]);
        record.color[i] = static_cast<float>(color[i]);
    }
    // An intensity of 100 becomes a multiplier of 1.0.
    record.multiplier = static_cast<float>(light->GetDefaultIntensity() * 0.01);
    if (spot) {
        record.hotspot = static_cast<float>(light->GetDefaultConeAngle());
    }
    database.PutLight(record);
}

// Puts the camera's place and, from the same attribute, the background colour. A database has one
// background, so with several cameras the last one built sets it. Aim, roll and field of view keep
// the record's defaults here; BuildCameraMotion supplies them as tracks.
void NWriter3ds::BuildCamera(NZynNode* node, NZynCamera* cameraAttribute, const Transform& transform) {
    N3dsCamera record;
    record.name = NNameUniquifier3ds::Truncate(WrittenName(node), ToolkitObjectNameLength);
    double position[3];
    ConvertTranslation3ds(transform.t, position);
    for (int i = 0; i < 3; ++i) {
        record.position[i] = static_cast<float>(position[i]);
    }
    database.PutCamera(record);
    N3dsBackground background;
    const NZynColor color = cameraAttribute->GetDefaultBackgroundColor();
    for (int i = 0; i < 3; ++i) {
        background.solid[i] = static_cast<float>(color[i]);
    }
    database.PutBackground(background);
}

// Position, colour and cone share the node's key count, the roll gets a single key, and the target
// track has a count of its own. The channels and both counts are settled before the motion is
// sized.
void NWriter3ds::BuildSpotMotion(NZynNode* node, NZynLight* light) {
    NTime nodeStop;
    const std::int64_t keys = KeyCount(node, nodeStop);
    if (keys < 0) {
        return;
    }
    const Channels3 position = TransformChannels(node, 0);
    const Channels3 rotation = TransformChannels(node, 1);
    NZynTakeNode* take = node->GetCurrentTakeNode();
    const Channels3 colors = ColorChannels(node, light);
    Channel cone;
    cone.constant = light->GetDefaultConeAngle();
    NFCurve* coneCurve = animate && take != nullptr ? take->GetConeAngle() : nullptr;
    cone.curve = HasKeys(coneCurve) ? coneCurve : nullptr;
    NZynNode* target = node->GetTarget();
    Channels3 targetChannels;
    const std::int64_t targetKeys = TargetKeys(node, keys, target, targetChannels);
    if (targetKeys < 0) {
        return;
    }
    N3dsTrackCounts counts;
    counts.position = counts.color = counts.hotspot = counts.falloff = static_cast<int>(keys);
    counts.roll = 1;
    counts.target = static_cast<int>(targetKeys);
    N3dsMotion motion;
    if (!motion.Init(N3dsMotionKind::Spot, counts)) {
        return;
    }
    motion.name = NNameUniquifier3ds::Truncate(RecordName(node), ToolkitObjectNameLength);
    motion.parent = ParentName(node, false);
    motion.targetParent = TargetParentName(node, target);
    FillPositionTrack(motion.position, position);
    FillColorTrack(motion.color, colors);
    // The scene has one cone angle, so hotspot and falloff are sampled from the same channel and
    // come out equal.
    FillValueTrack(motion.hotspot, cone);
    FillValueTrack(motion.falloff, cone);
    FillValueTrack(motion.roll, Channel{});
    if (target != nullptr) {
        FillPositionTrack(motion.target, targetChannels);
    } else {
        // Ten units down the spot's own -Y axis, turned and placed with the spot at each frame.
        for (std::size_t i = 0; i < motion.target.size(); ++i) {
            const NTime time = ThreedsFrameTime(static_cast<std::int64_t>(i));
            double angles[3], at[3], m[16], aim[3];
            rotation.At(time, angles);
            position.At(time, at);
            RotationAt(angles, m);
            const double down[3] = {0.0, -10.0, 0.0};
            RotateVectorByMatrix(aim, m, down);
            // For an unturned spot at (1, 2, 3) aim is (0, -10, 0) and the point (1, -8, 3), still
            // in the scene's axes; SetPositionKey converts it.
            const double point[3] = {aim[0] + at[0], aim[1] + at[1], aim[2] + at[2]};
            SetPositionKey(motion.target[i], i, point);
        }
    }
    database.PutMotion(motion);
}

// Position, field of view and roll share the node's key count. With a scene target, the roll is
// the sampled roll channel and the aim follows the target; without one, both are worked out from
// the camera's rotation in the loop at the end.
void NWriter3ds::BuildCameraMotion(NZynNode* node, NZynCamera* cameraAttribute) {
    NTime nodeStop;
    const std::int64_t keys = KeyCount(node, nodeStop);
    if (keys < 0) {
        return;
    }
    const Channels3 position = TransformChannels(node, 0);
    const Channels3 rotation = TransformChannels(node, 1);
    NZynTakeNode* take = node->GetCurrentTakeNode();
    const double height = cameraAttribute->GetApertureHeight();
    // An aperture height of 0 cannot be divided by; the ratio is then 1 and only the squeeze
    // widens the angle.
    const double ratio = height != 0.0 ? cameraAttribute->GetApertureWidth() / height : 1.0;
    const double squeeze = cameraAttribute->GetSqueezeRatio();

    // Field of view: the scene's keys converted in a curve of our own, so the scene keeps its values.
    std::unique_ptr<NFCurve, void (*)(NFCurve*)> converted(nullptr, &NFCurve::Destroy);
    Channel fov;
    NFCurve* sceneFov = animate && take != nullptr ? take->GetFieldOfView() : nullptr;
    if (HasKeys(sceneFov)) {
        converted.reset(NFCurve::Create());
        if (converted == nullptr || !converted->CopyFrom(*sceneFov, true)) {
            Fail(ErrorUnidentified, NString("Out of memory"));
            return;
        }
        converted->KeyModifyBegin();
        for (int i = 0; i < converted->KeyGetCount(); ++i) {
            NFCurveKey& key = converted->KeyAt(i);
            key.SetValue(static_cast<float>(WidenFieldOfView(key.GetValue(), ratio, squeeze)));
        }
        converted->KeyModifyEnd();
        // A bare pointer into converted, which therefore has to live until FillValueTrack has
        // sampled the channel.
        fov.curve = converted.get();
    } else {
        // Without keys the aperture mode picks the constant. Only the vertical mode's angle is
        // widened by the aperture ratio; the other modes supply an angle that is used as it is.
        switch (cameraAttribute->GetApertureMode()) {
        case NZynCamera::ApertureHorizontalAndVertical:
            fov.constant = cameraAttribute->GetDefaultFieldOfViewX();
            break;
        case NZynCamera::ApertureVertical: {
            const double f =
                animate ? cameraAttribute->GetDefaultFieldOfView() : cameraAttribute->ComputeFieldOfView();
            fov.constant = WidenFieldOfView(f, ratio, squeeze);
            break;
        }
        default:
            fov.constant = cameraAttribute->ComputeFieldOfView();
            break;
        }
    }
    Channel roll;
    roll.constant = cameraAttribute->GetRoll();
    NFCurve* sceneRoll = animate && take != nullptr ? take->GetRoll() : nullptr;
    roll.curve = HasKeys(sceneRoll) ? sceneRoll : nullptr;

    NZynNode* target = node->GetTarget();
    Channels3 targetChannels;
    const std::int64_t targetKeys = TargetKeys(node, keys, target, targetChannels);
    if (targetKeys < 0) {
        return;
    }
    N3dsTrackCounts counts;
    counts.position = counts.fov = counts.roll = static_cast<int>(keys);
    counts.target = static_cast<int>(targetKeys);
    N3dsMotion motion;
    if (!motion.Init(N3dsMotionKind::Camera, counts)) {
        return;
    }
    motion.name = NNameUniquifier3ds::Truncate(RecordName(node), ToolkitObjectNameLength);
    motion.parent = ParentName(node, false);
    motion.targetParent = TargetParentName(node, target);
    FillPositionTrack(motion.position, position);
    FillValueTrack(motion.fov, fov);
    if (target != nullptr) {
        FillValueTrack(motion.roll, roll);
        FillPositionTrack(motion.target, targetChannels);
    } else {
        // The camera looks down its X axis; the roll adds the angle between its up axis and the file's.
        for (std::size_t i = 0; i < motion.target.size(); ++i) {
            const NTime time = ThreedsFrameTime(static_cast<std::int64_t>(i));
            double angles[3], t[3], m[16];
            rotation.At(time, angles);
            position.At(time, t);
            RotationAt(angles, m);
            const double ahead[3] = {10.0, 0.0, 0.0};
            const double upAxis[3] = {0.0, 0.0, 1.0};
            double aim[3], up[3];
            RotateVectorByMatrix(aim, m, ahead);
            RotateVectorByMatrix(up, m, upAxis);
            const double point[3] = {aim[0] + t[0], aim[1] + t[1], aim[2] + t[2]};
            // up[1] is the cosine between the turned up axis and Y. For an unturned camera up is
            // (0, 0, 1): acos(0) times 57.2956 is 89.9998, so r is about 0.0002, a remainder of
            // taking pi as 3.1416.
            double r = 90.0 - std::acos(std::clamp(up[1], -1.0, 1.0)) * RollDegreesPerRadian;
            // c = point x (0, 1, 0)
            const double c[3] = {-point[2], 0.0, point[0]};
            const double u[3] = {up[0] + t[0], up[1] + t[1], up[2] + t[2]};
            const double minus = std::hypot(-c[0] - u[0], -c[1] - u[1], -c[2] - u[2]);
            const double plus = std::hypot(c[0] - u[0], c[1] - u[1], c[2] - u[2]);
            // The nearer of c and its opposite decides the sign. For an unturned camera at the
            // origin c is (0, 0, 10) and u (0, 0, 1): minus is 11, plus is 9, and r keeps its
            // sign. A tie negates it.
            if (minus <= plus) {
                r = -r;
            }
            SetPositionKey(motion.target[i], i, point);
            // Without a target TargetKeys returned the node's own count, so both tracks have the
            // same length; the test keeps the loop inside roll should the counts ever part.
            if (i < motion.roll.size()) {
                SetKeyHeader(motion.roll[i].header, i);
                motion.roll[i].value = static_cast<float>(roll.At(time) + r);
            }
        }
    }
    database.PutMotion(motion);
}

} // namespace zyn
