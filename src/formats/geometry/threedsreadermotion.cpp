// NReader3ds: one node per keyframer node with its attribute, pivot and parent, the targets of spots and
// cameras, the reference node, the keyframer tracks as function curves and the take.
#include "formats/geometry/threedsreader.h"

#include "animation/fcurve.h"
#include "animation/fcurvefilterkeys.h"
#include "animation/fcurvefilterreduce.h"
#include "attributes/gobo.h"
#include "formats/geometry/threedsaxes.h"
#include "foundation/matrix.h"
#include "foundation/narrow.h"
#include "scene/objectmanager.h"
#include "scene/takeinfo.h"
#include "scene/takenode.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace zyn {

namespace {

// Flag bits of a key header: which of tension, continuity and bias it carries.
constexpr std::uint16_t KeyHasTension = 1;
constexpr std::uint16_t KeyHasContinuity = 2;
constexpr std::uint16_t KeyHasBias = 4;
// Suffix of a target node's name, the spot's turn after aiming, and the node shading of textured meshes.
constexpr const char* TargetSuffix = ".Target";
constexpr double SpotPostTargetTurn = 90.0;
constexpr int TexturedShadingMode = NZynNode::ShadingLightShading;
// Defaults of tracks without keys.
constexpr double DefaultHotspot = 45.0;
constexpr double DefaultRoll = 0.0;
// Unroll threshold of rotation curves, and the key reducer's precision.
constexpr double UnrollThreshold = 0.25;
constexpr double ReducerPrecision = 1.0;
// A file without keys gets a take of this many frames.
constexpr std::int64_t EmptyTakeFrames = 150;

// The key's position in frame order is kept only when its frame is past every frame before it.
template <class Key> std::vector<const Key*> AcceptedKeys(const std::vector<Key>& keys) {
    // The result points into keys, so keys must outlive it and must not change while it is in use.
    // Frames 0, 10, 10, 5, 20 leave 0, 10, 20.
    std::vector<const Key*> accepted;
    accepted.reserve(keys.size());
    for (const Key& key : keys) {
        // The test is against the last accepted key, not the last one read: after 0, 10, 5 a key
        // at 7 is dropped too. Curve keys filled from the result therefore stand in strictly
        // ascending frame order.
        if (accepted.empty() || key.header.frame > accepted.back()->header.frame) {
            accepted.push_back(&key);
        }
    }
    return accepted;
}

// Fills a slot that must already exist: FillCurves reserves the slots with KeyBulkBegin before it
// calls this for each of them.
void SetKey(NFCurve* curve, int index, const N3dsKeyHeader& header, double value) {
    // A value whose bit is clear counts as 0, whatever the header holds: flags of 5 take tension
    // and bias and leave continuity at 0.
    const float tension = (header.flags & KeyHasTension) != 0 ? header.tension : 0.0f;
    const float continuity = (header.flags & KeyHasContinuity) != 0 ? header.continuity : 0.0f;
    const float bias = (header.flags & KeyHasBias) != 0 ? header.bias : 0.0f;
    curve->KeyAt(index).SetTCB(ThreedsFrameTime(header.frame), NarrowToFloat(value), tension, continuity,
                               bias);
}

// The curves of a channel group that exist; false when any is missing.
bool AllCurves(NFCurve* const* curves, int count) {
    // FillCurves uses its curves without a null check, so the three-curve tracks ask here first
    // and fall back to default values when one curve is missing.
    for (int i = 0; i < count; ++i) {
        if (curves[i] == nullptr) {
            return false;
        }
    }
    return true;
}

void ReduceKeys(NFCurve** curves, int count) {
    NFCurveFilterKeyReducer reducer;
    reducer.SetPrecision(ReducerPrecision);
    reducer.Apply(curves, count);
}

// A key's rotation as a quaternion (x, y, z, w) in the scene's axes: the file's axis turned to Y-up and the
// angle negated.
void KeyQuaternion(const N3dsRotationKey& key, double* q) {
    const double fileAxis[3] = {key.axis[0], key.axis[1], key.axis[2]};
    double axis[3];
    ConvertTranslationFrom3ds(fileAxis, axis);
    const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // An axis of length 0 is left as it is instead of being divided by 0. The vector part of the
    // quaternion is then 0, and once normalized the key adds no turn.
    if (length > 0.0) {
        axis[0] /= length;
        axis[1] /= length;
        axis[2] /= length;
    }
    // The angle is in radians, as sin and cos take it. A quarter turn of 1.5708 gives a half of
    // -0.7854, so s is -0.7071 and w is 0.7071.
    const double half = -static_cast<double>(key.angle) * 0.5;
    const double s = std::sin(half);
    q[0] = s * axis[0];
    q[1] = s * axis[1];
    q[2] = s * axis[2];
    q[3] = std::cos(half);
}

// A length of 0, infinity or NaN fails the test and yields the identity. RotationTrack carries its
// quaternion from key to key, so without this one bad key would spoil all the keys after it.
void NormalizeQuaternion(double* q) {
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (length > 0.0 && std::isfinite(length)) {
        for (int i = 0; i < 4; ++i) {
            q[i] /= length;
        }
    } else {
        q[0] = q[1] = q[2] = 0.0;
        q[3] = 1.0;
    }
}

// Hamilton product k x q (k on the left), into q.
void PreMultiply(const double* k, double* q) {
    // The four results go to locals first, because each formula reads all four old components of
    // q. Writing into q at once would mix new values into the later lines.
    const double x = k[3] * q[0] + k[0] * q[3] + k[1] * q[2] - k[2] * q[1];
    const double y = k[3] * q[1] - k[0] * q[2] + k[1] * q[3] + k[2] * q[0];
    const double z = k[3] * q[2] + k[0] * q[1] - k[1] * q[0] + k[2] * q[3];
    const double w = k[3] * q[3] - k[0] * q[0] - k[1] * q[1] - k[2] * q[2];
    q[0] = x;
    q[1] = y;
    q[2] = z;
    q[3] = w;
}

void QuaternionToEuler(const double* q, double* angles) {
    double m[16];
    MatrixIdentity(m);
    QuaternionToMatrix(m, q);
    MatrixToEulerXYZ(angles, m);
}

NZynLight* LightOf(NZynNode* node) {
    // The cast fits because the attribute is asked for by its type. A null result stays null,
    // which is why AnimateLights tests the light before it sets defaults.
    return static_cast<NZynLight*>(node->GetNodeAttributeOfType(AttributeTypeLight));
}

// A record's keys, once they are curves, are given back: the scene grows while the records shrink.
void ReleaseTracks(N3dsMotion& record) {
    // Swapping with an empty temporary frees the storage, where clear would keep the capacity. The
    // sizes are 0 afterwards, so each question to Animated about a track must come before this
    // call.
    for (std::vector<N3dsVectorKey>* track :
         {&record.position, &record.scale, &record.color, &record.target}) {
        std::vector<N3dsVectorKey>().swap(*track);
    }
    for (std::vector<N3dsScalarKey>* track : {&record.hotspot, &record.falloff, &record.roll, &record.fov}) {
        std::vector<N3dsScalarKey>().swap(*track);
    }
    std::vector<N3dsRotationKey>().swap(record.rotation);
}

NZynCamera* CameraOf(NZynNode* node) {
    return static_cast<NZynCamera*>(node->GetNodeAttributeOfType(AttributeTypeCamera));
}

// The node's take "default take", made current; null when memory refused it.
NZynTakeNode* StartTake(NZynNode* node) {
    // The track methods find their curves through GetCurrentTakeNode, so this has to run on a node
    // before any of its tracks is written.
    NZynTakeNode* take = node->AddTakeNode(NReader3ds::TakeName);
    node->SetCurrentTakeNode(NReader3ds::TakeName);
    return take;
}

// The value conversions of the vector tracks: positions to the scene's axes and lengths, scalings to the
// scene's axes, colours as they are.
void FilePosition(const float* value, double lengthScale, double* out) {
    const double file[3] = {value[0] * lengthScale, value[1] * lengthScale, value[2] * lengthScale};
    ConvertTranslationFrom3ds(file, out);
}
// The length factor is unused because a scaling is a ratio. It stays in the signature so that
// VectorTrack can call all three conversions through one function pointer.
void FileScaling(const float* value, double, double* out) {
    const double file[3] = {value[0], value[1], value[2]};
    ConvertScaling3ds(file, out);
}
void FileColor(const float* value, double, double* out) {
    out[0] = value[0];
    out[1] = value[1];
    out[2] = value[2];
}

} // namespace

// ---- Nodes ----

NZynNode* NReader3ds::CreateNode(const NString& name, NZynNodeAttribute* attribute) {
    // A node that could not be made is returned as null with memoryShort set. The callers store
    // that null in the motion, and the later passes skip such motions instead of stopping.
    NZynNode* node = GetObjectManager()->CreateNode(name.Buffer());
    if (node == nullptr) {
        memoryShort = true;
    } else if (attribute != nullptr) {
        node->SetNodeAttribute(attribute);
    }
    return node;
}

// Gives each record its own mesh, since the pivot shift below changes the points in place. With
// three records on one mesh, the first takes the attribute and keeps a copy (users 3 to 2), the
// second gets a new copy (2 to 1), and the third gets the kept copy itself. Null means the node
// goes without a mesh.
NZynMesh* NReader3ds::MeshForInstance(int meshIndex, const N3dsMotion& record) {
    const std::size_t index = static_cast<std::size_t>(meshIndex);
    NZynMesh* mesh = meshAttributes[index];
    if (mesh == nullptr) {
        return nullptr;
    }
    // The first node of a mesh takes its attribute, each further one a copy of the unshifted points (the
    // last one the kept copy itself).
    if (meshTaken[index]) {
        NZynMesh* pristine = meshPristine[index];
        if (pristine == nullptr) {
            memoryShort = true;
            return nullptr;
        }
        if (meshUsers[index] == 1) {
            mesh = pristine;
            // Ownership passes to the node here. The slot must be cleared, or the clean-up in
            // CreateNodes would destroy a mesh that is in use.
            meshPristine[index] = nullptr;
        } else {
            mesh = GetObjectManager()->CreateMesh();
            if (mesh == nullptr) {
                memoryShort = true;
                return nullptr;
            }
            *mesh = *pristine;
        }
    } else {
        meshTaken[index] = true;
        // The copy has to be taken before the loop below moves the points. Otherwise later
        // instances would carry this record's pivot shift as well as their own. A mesh with a
        // single user needs no copy.
        if (meshUsers[index] > 1) {
            NZynMesh* pristine = GetObjectManager()->CreateMesh();
            if (pristine == nullptr) {
                memoryShort = true;
                return nullptr;
            }
            *pristine = *mesh;
            meshPristine[index] = pristine;
        }
    }
    // Reached only on success. After a failed instance the count stays too high, the branch for
    // the last user is not taken, and the kept copy is left for CreateNodes to release.
    --meshUsers[index];
    // With a reference node the scale sits on that node and reaches everything below it, so
    // lengths stay in file units. Applying the factor here too would scale twice. VectorTrack
    // makes the same choice for positions.
    const double lengthScale = createReferenceNode ? 1.0 : scale;
    double pivot[3];
    FilePosition(record.pivot, lengthScale, pivot);
    // Moves the points so that the pivot becomes the origin: a point at x = 12 with a pivot at x =
    // 5 ends at x = 7. Without control points the loop does not run.
    NZynVector4* points = mesh->GetControlPoints();
    const int count = mesh->GetControlPointsCount();
    for (int i = 0; points != nullptr && i < count; ++i) {
        points[i][0] -= pivot[0];
        points[i][1] -= pivot[1];
        points[i][2] -= pivot[2];
    }
    return mesh;
}

// Counts the users of each mesh before it makes any node, because MeshForInstance decides from
// those counts whether to copy. Lights and cameras follow with one shared routine. Nothing is
// parented yet: a record may name a parent that comes later in the lists.
void NReader3ds::CreateNodes() {
    // How many records name each mesh: a mesh used more than once keeps its unshifted points for copies.
    meshUsers.assign(meshNames.size(), 0);
    meshPristine.assign(meshNames.size(), nullptr);
    // An entry of -1 stands for a record without a mesh, either because geometry is not wanted or
    // because no mesh bears its name. Such a record still gets a node, so that its children and
    // its motion have a place.
    std::vector<int> meshOf(meshMotions.size(), -1);
    if (geometries) {
        for (std::size_t i = 0; i < meshMotions.size(); ++i) {
            const auto found = meshByName.find(std::string(meshMotions[i].record.name.Buffer()));
            if (found != meshByName.end()) {
                meshOf[i] = found->second;
                ++meshUsers[static_cast<std::size_t>(found->second)];
            }
        }
    }
    for (std::size_t i = 0; i < meshMotions.size(); ++i) {
        Motion& motion = meshMotions[i];
        NString name(motion.record.name);
        if (!motion.record.instance.IsEmpty()) {
            name += ".";
            name += motion.record.instance;
        }
        NZynMesh* mesh = meshOf[i] >= 0 ? MeshForInstance(meshOf[i], motion.record) : nullptr;
        // The source index is kept only when a mesh was really obtained, so it never points to a
        // mesh the node does not carry.
        motion.source = mesh != nullptr ? meshOf[i] : -1;
        motion.node = CreateNode(name, mesh);
        if (motion.node != nullptr && mesh != nullptr && mesh->GetTextureCount(0) > 0) {
            motion.node->SetShadingMode(TexturedShadingMode);
        }
    }
    // Copies kept for later instances that were never used (a node that could not be made) are released.
    for (NZynMesh*& pristine : meshPristine) {
        if (pristine != nullptr) {
            GetObjectManager()->DestroyNodeAttribute(pristine);
            pristine = nullptr;
        }
    }

    const auto lightsAndCameras = [this](std::vector<Motion>& list, auto& sources, bool wanted,
                                         bool targets) {
        for (Motion& motion : list) {
            // When the kind is not wanted the search result is simply the end. The node is then
            // still made, without an attribute, and can serve as a parent or carry motion.
            const auto found =
                wanted ? sources.byName.find(std::string(motion.record.name.Buffer())) : sources.byName.end();
            NZynNodeAttribute* attribute = nullptr;
            NZynMarker* marker = nullptr;
            if (found != sources.byName.end()) {
                motion.source = found->second;
                attribute = sources.attributes[static_cast<std::size_t>(found->second)];
                marker = sources.targets[static_cast<std::size_t>(found->second)];
            }
            motion.node = CreateNode(motion.record.name, attribute);
            // The cast gives null for lights and for a missing attribute, so this step touches
            // cameras only. It has to come after CreateNode, which attaches the attribute.
            if (auto* cameraAttribute = dynamic_cast<NZynCamera*>(attribute)) {
                // Attached, the camera keeps its values in the node's curves: the background once more.
                cameraAttribute->SetDefaultBackgroundColor(
                    NZynColor(background.solid[0], background.solid[1], background.solid[2], 1.0));
            }
            // The target is made even when no marker exists for it, because ParentNodes and
            // AnimateTarget need the node itself. Omni lights pass false and get none.
            if (targets && motion.node != nullptr) {
                NString targetName(motion.record.name);
                targetName += TargetSuffix;
                motion.target = CreateNode(targetName, marker);
            }
        }
    };
    lightsAndCameras(omniMotions, omniLights, lights, false);
    lightsAndCameras(spotMotions, spotLights, lights, true);
    lightsAndCameras(cameraMotions, cameras, camera, true);
}

void NReader3ds::CreateReferenceNode(NZynScene* target) {
    NZynNode* root = target->GetRootNode();
    // Set before the reference node is tried, so that a failure below still leaves the scene root
    // as a valid parent for ParentNodes.
    parentRoot = root;
    if (!createReferenceNode) {
        return;
    }
    referenceNode = GetObjectManager()->CreateNode(ReferenceNodeName);
    if (referenceNode == nullptr || !root->AddChild(referenceNode)) {
        memoryShort = true;
        return;
    }
    // This scaling replaces the length factor that the meshes and the position tracks leave at 1.0
    // when a reference node is used.
    referenceNode->SetDefaultS(NZynVector4(scale, scale, scale, 0.0));
    parentRoot = referenceNode;
}

// Must run after CreateNodes and before ParentNodes, which looks parents up here. When two nodes
// share a name the first one stays, in the order meshes, omni lights, spots, cameras, with a node
// ahead of its own target.
void NReader3ds::IndexMadeNodes() {
    madeNodes.clear();
    for (const std::vector<Motion>* list : {&meshMotions, &omniMotions, &spotMotions, &cameraMotions}) {
        for (const Motion& motion : *list) {
            for (NZynNode* node : {motion.node, motion.target}) {
                if (node != nullptr) {
                    madeNodes.try_emplace(node->GetNameWithoutPrefix().Buffer(), node);
                }
            }
        }
    }
}

bool NReader3ds::AttachToParent(NZynNode* node, const NString& parentName) {
    // A node of the caller's scene (or of any other) that bears the name is never a parent.
    const auto found = madeNodes.find(parentName.Buffer());
    // False covers both an unknown name and a refused AddChild. The node is then still without a
    // parent, and the caller must place it under the root.
    return found != madeNodes.end() && found->second->AddChild(node);
}

void NReader3ds::ParentNodes(std::vector<Motion>& list, bool withTargets) {
    if (parentRoot == nullptr) {
        return;
    }
    for (Motion& motion : list) {
        if (motion.node == nullptr) {
            continue;
        }
        const NString& parentName = motion.record.parent;
        if (!parentName.IsEmpty() && AttachToParent(motion.node, parentName)) {
            // Remembered only when the named parent was found. A node that fell back to the root
            // leaves it unset, and its target then goes to the root by the fallback below.
            motion.foundParent = motion.node->GetParent();
        } else if (!parentRoot->AddChild(motion.node)) {
            memoryShort = true;
        }
        if (!withTargets || motion.target == nullptr) {
            continue;
        }
        // A target follows its own named parent. Only when it names none does it join the parent
        // of its spot or camera. If the named parent cannot take it, it goes straight to
        // parentRoot, not to that parent.
        const NString& targetParent = motion.record.targetParent;
        bool placed = false;
        if (!targetParent.IsEmpty()) {
            placed = AttachToParent(motion.target, targetParent);
        } else if (motion.foundParent != nullptr) {
            placed = motion.foundParent->AddChild(motion.target);
        }
        if (!placed && !parentRoot->AddChild(motion.target)) {
            memoryShort = true;
        }
        motion.node->SetTarget(motion.target);
        if (motion.record.kind == N3dsMotionKind::Spot) {
            motion.node->SetPostTargetRotation(NZynVector4(0.0, 0.0, SpotPostTargetTurn, 0.0));
        }
    }
}

// ---- Tracks ----

namespace {

// The curves get one key per accepted key, its values from value (key, curve index, out value); false, the
// curves left without keys, when memory refused the keys.
template <class Key, class Value>
bool FillCurves(NFCurve** curves, int curveCount, const std::vector<Key>& keys, Value value) {
    const std::vector<const Key*> accepted = AcceptedKeys(keys);
    const int count = static_cast<int>(accepted.size());
    bool room = true;
    for (int i = 0; i < curveCount; ++i) {
        // KeyBulkBegin stands before room in the condition so that it runs for each curve even
        // after one has failed. Each curve thus gets the KeyBulkEnd that matches it below.
        room = curves[i]->KeyBulkBegin(count) && room;
    }
    double values[3];
    for (int k = 0; room && k < count; ++k) {
        const Key& key = *accepted[static_cast<std::size_t>(k)];
        // Called once per accepted key and in ascending order. RotationTrack depends on this, as
        // its function carries a running rotation from one call to the next.
        value(key, values);
        for (int i = 0; i < curveCount; ++i) {
            SetKey(curves[i], k, key.header, values[i]);
        }
    }
    for (int i = 0; i < curveCount; ++i) {
        // A failure ends all the curves with 0 keys, also those that had room, so a group never
        // keeps keys on only some of its channels.
        curves[i]->KeyBulkEnd(room ? count : 0);
    }
    return room;
}

// One key at time 0 holding the value; false when memory refused the key.
bool SingleKey(NFCurve* curve, double value) {
    // Earlier keys go first, so the curve ends with exactly one key, or with none when memory is
    // refused. AnimateCameras relies on this when it replaces the key of an unusable field of
    // view.
    curve->KeyClear();
    if (curve->KeyBulkBegin(1)) {
        curve->KeyAt(0).SetTCB(NTime(0), NarrowToFloat(value));
        curve->KeyBulkEnd(1);
        return true;
    }
    curve->KeyBulkEnd(0);
    return false;
}

// The three curves of a take channel group (null where missing).
void TakeCurves(NZynTakeNode* take, NZynTakeChannel x, NZynTakeChannel y, NZynTakeChannel z,
                NFCurve** curves) {
    curves[0] = take != nullptr ? take->GetNamedCurve(x) : nullptr;
    curves[1] = take != nullptr ? take->GetNamedCurve(y) : nullptr;
    curves[2] = take != nullptr ? take->GetNamedCurve(z) : nullptr;
}

// The default value of each curve that exists.
void SetCurveDefaults(NFCurve* const* curves, const double* value) {
    for (int i = 0; i < 3; ++i) {
        if (curves[i] != nullptr) {
            curves[i]->SetValue(NarrowToFloat(value[i]));
        }
    }
}

} // namespace

// True means the curves took over the track, even if memory ran short on the way, and value is
// untouched. False means the track is static: value then holds the first key converted, or the
// preset of the caller when there are no keys.
bool NReader3ds::VectorTrack(NFCurve** curves, const std::vector<N3dsVectorKey>& keys,
                             void (*convert)(const float*, double, double*), double* value) {
    const double lengthScale = createReferenceNode ? 1.0 : scale;
    const auto converted = [convert, lengthScale](const N3dsVectorKey& key, double* out) {
        convert(key.value, lengthScale, out);
    };
    if (Animated(keys.size()) && AllCurves(curves, 3)) {
        if (!FillCurves(curves, 3, keys, converted)) {
            memoryShort = true;
        }
        if (reduceKeys) {
            ReduceKeys(curves, 3);
        }
        return true;
    }
    if (!keys.empty()) {
        converted(keys.front(), value);
    }
    return false;
}

void NReader3ds::PositionTrack(NZynNode* node, const std::vector<N3dsVectorKey>& keys) {
    NFCurve* curves[3];
    TakeCurves(node->GetCurrentTakeNode(), TakeChannelTranslationX, TakeChannelTranslationY,
               TakeChannelTranslationZ, curves);
    double value[3] = {0.0, 0.0, 0.0};
    if (!VectorTrack(curves, keys, &FilePosition, value)) {
        // A static position is stored twice, as the plain value of the curves and as the default
        // of the node, so both ways of reading the node agree.
        SetCurveDefaults(curves, value);
        node->SetDefaultT(NZynVector4(value[0], value[1], value[2], 0.0));
    }
}

void NReader3ds::ScaleTrack(NZynNode* node, const std::vector<N3dsVectorKey>& keys) {
    NFCurve* curves[3];
    TakeCurves(node->GetCurrentTakeNode(), TakeChannelScalingX, TakeChannelScalingY, TakeChannelScalingZ,
               curves);
    // The preset for a track without keys is 1, not 0: a scaling of 0 would collapse the node.
    double value[3] = {1.0, 1.0, 1.0};
    if (!VectorTrack(curves, keys, &FileScaling, value)) {
        SetCurveDefaults(curves, value);
        node->SetDefaultS(NZynVector4(value[0], value[1], value[2], 0.0));
    }
}

void NReader3ds::RotationTrack(NZynNode* node, const std::vector<N3dsRotationKey>& keys) {
    NFCurve* curves[3];
    TakeCurves(node->GetCurrentTakeNode(), TakeChannelRotationX, TakeChannelRotationY, TakeChannelRotationZ,
               curves);
    if (Animated(keys.size()) && AllCurves(curves, 3)) {
        // Each key turns on from the one before: the rotations accumulate, the key's turn applied last.
        double q[4] = {0.0, 0.0, 0.0, 1.0};
        const bool filled = FillCurves(curves, 3, keys, [&q](const N3dsRotationKey& key, double* angles) {
            double turn[4];
            KeyQuaternion(key, turn);
            PreMultiply(turn, q);
            NormalizeQuaternion(q);
            QuaternionToEuler(q, angles);
        });
        if (!filled) {
            memoryShort = true;
        }
        // Euler angles taken from a matrix can jump by a full turn between neighbouring keys, for
        // example from 179 to -179. The unroll comes before the reducer, so that keys are thinned
        // out on curves without such jumps.
        NFCurveFilterUnroll unroll;
        unroll.SetTestPath(true);
        unroll.SetQualityThreshold(UnrollThreshold);
        unroll.Apply(curves, 3);
        if (reduceKeys) {
            ReduceKeys(curves, 3);
        }
        return;
    }
    double q[4] = {0.0, 0.0, 0.0, 1.0};
    // A static track takes only the first key, and with no keys the identity gives the angles. The
    // quaternion is normalized here as well, which turns a key with a zero axis into no rotation.
    if (!keys.empty()) {
        KeyQuaternion(keys.front(), q);
        NormalizeQuaternion(q);
    }
    double angles[3];
    QuaternionToEuler(q, angles);
    SetCurveDefaults(curves, angles);
    node->SetDefaultR(NZynVector4(angles[0], angles[1], angles[2], 0.0));
}

void NReader3ds::ColorTrack(NZynNode* node, NZynLight* light, const std::vector<N3dsVectorKey>& keys) {
    NFCurve* curves[3];
    TakeCurves(node->GetCurrentTakeNode(), TakeChannelColorX, TakeChannelColorY, TakeChannelColorZ, curves);
    double value[3] = {1.0, 1.0, 1.0};
    if (VectorTrack(curves, keys, &FileColor, value)) {
        return;
    }
    // Unlike positions and scalings, a static colour becomes a key at time 0 on each curve as well
    // as the default of the light. White stands in when the record has no colour keys.
    if (light != nullptr) {
        light->SetDefaultColor(NZynColor(value[0], value[1], value[2], 1.0));
    }
    for (int i = 0; i < 3; ++i) {
        if (curves[i] != nullptr && !SingleKey(curves[i], value[i])) {
            memoryShort = true;
        }
    }
}

void NReader3ds::ValueTrack(NFCurve* curve, const std::vector<N3dsScalarKey>& keys, double fallback,
                            double& value) {
    // The value is set before any return, so the caller has it even when the curve is missing. For
    // an animated track it is merely the first key, and the callers then leave the default of the
    // attribute alone.
    value = keys.empty() ? fallback : keys.front().value;
    if (curve == nullptr) {
        return;
    }
    if (!Animated(keys.size())) {
        if (!SingleKey(curve, value)) {
            memoryShort = true;
        }
        return;
    }
    if (!FillCurves(&curve, 1, keys, [](const N3dsScalarKey& key, double* out) { out[0] = key.value; })) {
        memoryShort = true;
    }
    if (reduceKeys) {
        ReduceKeys(&curve, 1);
    }
}

// ---- Animation ----

void NReader3ds::AnimateMeshes() {
    for (Motion& motion : meshMotions) {
        if (motion.node == nullptr) {
            continue;
        }
        // A node whose take cannot be made is skipped and the rest go on. The shortage is only
        // recorded in memoryShort.
        if (StartTake(motion.node) == nullptr) {
            memoryShort = true;
            continue;
        }
        PositionTrack(motion.node, motion.record.position);
        RotationTrack(motion.node, motion.record.rotation);
        ScaleTrack(motion.node, motion.record.scale);
        ReleaseTracks(motion.record);
    }
}

void NReader3ds::AnimateTarget(Motion& motion) {
    if (motion.target == nullptr) {
        return;
    }
    if (StartTake(motion.target) == nullptr) {
        memoryShort = true;
        return;
    }
    // The target moves by the target track of the spot or camera record, so this must run before
    // ReleaseTracks empties that record.
    PositionTrack(motion.target, motion.record.target);
}

void NReader3ds::AnimateLights(std::vector<Motion>& list, bool spot) {
    const Sources<N3dsLight>& sources = spot ? spotLights : omniLights;
    for (Motion& motion : list) {
        if (motion.node == nullptr) {
            continue;
        }
        NZynTakeNode* take = StartTake(motion.node);
        if (take == nullptr) {
            memoryShort = true;
            continue;
        }
        NZynLight* light = LightOf(motion.node);
        PositionTrack(motion.node, motion.record.position);
        ColorTrack(motion.node, light, motion.record.color);
        if (spot) {
            double cone = DefaultHotspot;
            ValueTrack(take != nullptr ? take->GetConeAngle() : nullptr, motion.record.hotspot,
                       DefaultHotspot, cone);
            // An animated cone lives in its curve alone. Only a static one is also written as the
            // default of the light.
            if (light != nullptr && !Animated(motion.record.hotspot.size())) {
                light->SetDefaultConeAngle(cone);
            }
        }
        if (light != nullptr && motion.source >= 0) {
            // The multiplier becomes a percentage: 1.0 gives an intensity of 100 and 0.5 gives 50.
            // It is read from the light's own record, so a node without a source is left alone.
            light->SetDefaultIntensity(100.0 *
                                       sources.records[static_cast<std::size_t>(motion.source)].multiplier);
        }
        if (spot) {
            AnimateTarget(motion);
        }
        ReleaseTracks(motion.record);
    }
}

void NReader3ds::AnimateCameras() {
    for (Motion& motion : cameraMotions) {
        if (motion.node == nullptr) {
            continue;
        }
        NZynTakeNode* take = StartTake(motion.node);
        if (take == nullptr) {
            memoryShort = true;
            continue;
        }
        NZynCamera* attribute = CameraOf(motion.node);
        PositionTrack(motion.node, motion.record.position);
        double fov = DefaultFieldOfView;
        NFCurve* fovCurve = take != nullptr ? take->GetFieldOfView() : nullptr;
        ValueTrack(fovCurve, motion.record.fov, DefaultFieldOfView, fov);
        // Tested only for a static track, where ValueTrack has already put the bad value on the
        // curve as its one key. That key is therefore replaced along with the value.
        if (!Animated(motion.record.fov.size()) && UsableFieldOfView(fov) != fov) {
            // A field of view of 0 or less (a lens of 0) cannot be shown: the camera keeps the default.
            fov = DefaultFieldOfView;
            if (fovCurve != nullptr && !SingleKey(fovCurve, fov)) {
                memoryShort = true;
            }
        }
        double roll = DefaultRoll;
        ValueTrack(take != nullptr ? take->GetRoll() : nullptr, motion.record.roll, DefaultRoll, roll);
        if (attribute != nullptr) {
            if (!Animated(motion.record.fov.size())) {
                attribute->SetDefaultFieldOfView(fov);
            }
            if (!Animated(motion.record.roll.size())) {
                attribute->SetDefaultRoll(roll);
            }
        }
        AnimateTarget(motion);
        ReleaseTracks(motion.record);
    }
}

// ---- The take ----

bool NReader3ds::BuildTake(NZynScene* target) {
    // The two extremes serve as marks for "not set". GetAnimationInterval replaces them when it
    // finds keys. If either is still there, the take runs from frame 0 to frame 150.
    const NTime first(std::numeric_limits<std::int64_t>::max());
    const NTime last(std::numeric_limits<std::int64_t>::min() + 1);
    NTime start = first;
    NTime stop = last;
    if (NZynNode* root = target->GetRootNode()) {
        root->GetAnimationInterval(start, stop);
    }
    if (start == first || stop == last) {
        start = NTime(0);
        stop = ThreedsFrameTime(EmptyTakeFrames);
    }
    NZynTakeInfo info;
    info.name = TakeName;
    info.localTimeStart = start;
    info.localTimeStop = stop;
    info.referenceTimeStart = start;
    info.referenceTimeStop = stop;
    // Without a take of this name there is nothing to set, and that counts as success. Only a
    // refused SetTakeInfo is reported as a shortage.
    if (target->TakeExists(TakeName) && !target->SetTakeInfo(info)) {
        return Short();
    }
    return true;
}

} // namespace zyn
