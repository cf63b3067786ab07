// NWriterBvh and NReaderBvh: the scene side of BVH files.
#include "formats/motion/bvhio.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "attributes/skeleton.h"
#include "formats/motion/bvhfile.h"
#include "formats/motion/motionscene.h"
#include "formats/motion/streamoptionsmotion.h"
#include "foundation/matrix.h"
#include "foundation/memoryrefusal.h"
#include "foundation/paths.h"
#include "foundation/transformmatrix.h"
#include "scene/node.h"
#include "scene/nodeattribute.h"
#include "scene/nodelimits.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takenode.h"

namespace zyn {

namespace {

// Multiplies component by component and sets the fourth component to 0. The writer uses it both to
// scale an offset and to accumulate scalings down the hierarchy.
NZynVector4 Scaled(const NZynVector4& v, const NZynVector4& s) {
    return NZynVector4(v[0] * s[0], v[1] * s[1], v[2] * s[2], 0);
}

constexpr const char* bvhOffsetChannels[3] = {"OFFSET X", "OFFSET Y", "OFFSET Z"};
constexpr const char* bvhEndSiteChannels[3] = {"End Site OFFSET X", "End Site OFFSET Y", "End Site OFFSET Z"};
// The order must match the values array in WriteFrame, which puts Z before X and Y. The last three
// entries are also used on their own for joints written without translation.
constexpr const char* bvhFrameChannels[6] = {"Xposition", "Yposition", "Zposition",
                                             "Zrotation", "Xrotation", "Yrotation"};

} // namespace

// Reads the angles off the rotation matrix. For a turn about Y, then X, then Z, m12 is sin X, m10
// is -cos X sin Z, m11 is cos X cos Z, m02 is -sin Y cos X and m22 is cos Y cos X. The result is
// in degrees, stored as Z, X, Y.
void EulerXYZToBvhZXY(double* zxy, const double* xyz) {
    double m[16];
    MatrixIdentity(m);
    EulerXYZToMatrix(m, xyz);
    const double m00 = m[0], m02 = m[2], m10 = m[4], m11 = m[5], m12 = m[6], m20 = m[8], m22 = m[10];
    // This is the size of cos X. It is never negative, so X comes out between -90 and 90 degrees.
    const double f = std::sqrt(m11 * m11 + m10 * m10);
    // Adding 0 turns a negative zero into 0, so that no "-0" is written.
    zxy[1] = -std::atan2(-m12, f) * DegreesPerRadian + 0.0;
    if (f > 1.6e-9) {
        zxy[0] = -std::atan2(m10, m11) * DegreesPerRadian + 0.0;
        zxy[2] = -std::atan2(m02, m22) * DegreesPerRadian + 0.0;
    } else {
        // With X at 90 or -90 degrees, Y and Z turn about the same axis, and the quotients above
        // would be made of near-zero terms. Z is fixed at 0 and Y takes the whole remaining turn,
        // from m20 and m00.
        zxy[0] = 0.0;
        zxy[2] = -std::atan2(-m20, m00) * DegreesPerRadian + 0.0;
    }
}

NStreamOptions* NWriterBvh::CreateStreamOptions() {
    NStreamOptionsMotion* options = NStreamOptionsMotion::Create();
    if (options != nullptr) {
        options->SetOption(NStreamOptionsMotion::Translation, 0);
        options->SetOption(NStreamOptionsMotion::ExportFromGlobalPosition, 0);
        options->SetOption(NStreamOptionsMotion::ExportRequireSingleRootNode, 1);
    }
    return options;
}

NMotionFile* NWriterBvh::MakeFile() {
    return new (std::nothrow) NBvhFile(false);
}

NBvhFile* NWriterBvh::Bvh() const {
    return static_cast<NBvhFile*>(file);
}

// WriteHierarchy and BeginFrames both rely on this test, and both exempt the root from it. They
// must agree on every node, or the values on a frame line would no longer line up with the
// channels declared in the hierarchy.
bool NWriterBvh::IsEndSiteNode(NZynNode* node) {
    if (node->GetChildCount() != 0) {
        return false;
    }
    NZynNode* parent = node->GetParent();
    if (parent != nullptr && parent->GetChildCount() != 1) {
        return false;
    }
    auto* skeleton = static_cast<NZynSkeleton*>(node->GetNodeAttributeOfType(AttributeTypeSkeleton));
    if (skeleton == nullptr || skeleton->GetSkeletonType() != NZynSkeleton::SkeletonLimbNode) {
        return true;
    }
    // Without a take to look into, the limb node counts as not animated, and its name is not
    // consulted.
    if (node->GetCurrentTakeNodeIndex() == 0) {
        return true;
    }
    NZynTakeNode* take = node->GetCurrentTakeNode();
    if (take == nullptr) {
        return true;
    }
    NFCurve* curves[6];
    GetTransformCurves(take, curves, 6);
    bool keyed = false;
    for (NFCurve* curve : curves) {
        if (curve != nullptr && curve->KeyGetCount() > 0) {
            keyed = true;
        }
    }
    // One key on any of the six curves is enough to keep the node a joint, unless its name
    // contains the marker.
    return !keyed || std::strstr(node->GetName(), "_EndSite") != nullptr;
}

bool NWriterBvh::WriteHierarchy(NZynNode* root) {
    struct Entry {
        // The scale field changes meaning: on a push it holds the product of the ancestors'
        // scalings, and once the joint is opened it includes the node's own. The next field is -1
        // until the joint is opened, then the index of the child to visit.
        NZynNode* node;
        int level;
        NZynVector4 scale;
        int next;
    };
    // The walk keeps its own stack, in the order of the recursive walk.
    std::vector<Entry> stack;
    stack.push_back({root, 0, NZynVector4(1, 1, 1, 0), -1});
    while (!stack.empty()) {
        Entry& entry = stack.back();
        NZynNode* node = entry.node;
        if (entry.next < 0) {
            entry.next = 0;
            bool isRoot = node == root;
            NZynMatrix m =
                isRoot && globalPosition ? node->GetDefaultGlobalMatrix() : node->GetDefaultLocalMatrix();
            // Offsets are written with the ancestors' scaling multiplied in. With an inherited
            // scale of 2, a local translation of 3 is written as 6, and a local scaling of 0.5
            // passes 1 on to the children.
            NZynVector4 offset = Scaled(m.GetT(), entry.scale);
            NZynVector4 scaling = Scaled(m.GetS(), entry.scale);
            const double written[3] = {offset[0], offset[1], offset[2]};
            if (!CheckValues(node, written, 3, bvhOffsetChannels)) {
                return false;
            }
            if (!isRoot && IsEndSiteNode(node)) {
                Bvh()->WriteEndSite(offset, entry.level);
                // An end site is popped at once, so it gets no WriteJointEnd call and no entry in
                // the frame lines.
                stack.pop_back();
                continue;
            }
            Bvh()->WriteJoint(node->GetNameWithoutPrefix(), isRoot, offset, entry.level, rotationOnly);
            entry.scale = scaling;
            // A childless node that is still a joint, such as the root or one with siblings, has
            // no child to give its length. The tip comes from its limits, which must be updated
            // from the node before they are read.
            if (node->GetChildCount() == 0) {
                NZynNodeLimits* limits = node->GetLimits();
                limits->UpdateFromNode(node);
                NZynVector4 axis = limits->GetRotationAxis();
                double y = axis[1] / DegreesPerRadian;
                double z = axis[2] / DegreesPerRadian;
                double length = limits->GetAxisLength();
                // This is the X axis turned by the limits' Y and Z angles and stretched to the
                // length. For y = 0, z = 90 degrees, length 5 and scaling 1, the tip is (0, 5, 0)
                // up to rounding.
                NZynVector4 tip(std::cos(y) * std::cos(z) * length * scaling[0],
                                std::cos(y) * std::sin(z) * length * scaling[1],
                                -std::sin(y) * length * scaling[2], 0);
                const double tipValues[3] = {tip[0], tip[1], tip[2]};
                if (!CheckValues(node, tipValues, 3, bvhEndSiteChannels)) {
                    return false;
                }
                // A joint that a file ended without an End Site (its limits say so: no automatic rotation
                // axis and no length) is written back that way.
                if (limits->GetAuto(LimitTypeRotation) || length != 0.0) {
                    Bvh()->WriteEndSite(tip, entry.level + 1);
                }
            }
        }
        if (entry.next < node->GetChildCount()) {
            NZynNode* child = node->GetChild(entry.next++);
            Entry childEntry{child, entry.level + 1, entry.scale, -1};
            // The push can move the stack's storage, so the entry reference must not be used after
            // it.
            stack.push_back(childEntry);
        } else {
            // Reached only when all children are done, so a joint's block closes after the blocks
            // of its descendants.
            Bvh()->WriteJointEnd(entry.level);
            stack.pop_back();
        }
    }
    return true;
}

bool NWriterBvh::WriteFrame(NZynNode* root, NTime time, int frame) {
    // A parent stands before its children in frameOrder, so its entry in frameScales already holds
    // this frame's scaling when a child reads it.
    for (std::size_t k = 0; k < frameOrder.size(); ++k) {
        const auto [node, parent] = frameOrder[k];
        const bool isRoot = node == root;
        NZynMatrix m =
            isRoot && globalPosition ? node->GetGlobalMatrixAt(time) : locals.Get(static_cast<int>(k), frame);
        // Values are multiplied by the parent's scaling multiplied in turn by its parent's.
        const NZynVector4 scale =
            parent < 0 ? NZynVector4(1, 1, 1, 0) : frameScales[static_cast<std::size_t>(parent)];
        NZynVector4 translation = Scaled(m.GetT(), scale);
        frameScales[k] = Scaled(m.GetS(), scale);
        NZynVector4 r = m.GetR();
        double xyz[3] = {r[0], r[1], r[2]};
        double zxy[3];
        EulerXYZToBvhZXY(zxy, xyz);
        const double values[6] = {translation[0], translation[1], translation[2], zxy[0], zxy[1], zxy[2]};
        // The root has six values whatever the option says. Other joints drop the translation when
        // only rotations are written, and the check then skips it too.
        const bool translated = isRoot || !rotationOnly;
        if (!CheckValues(node, translated ? values : values + 3, translated ? 6 : 3,
                         translated ? bvhFrameChannels : bvhFrameChannels + 3)) {
            return false;
        }
        Bvh()->WriteJointValues(isRoot, translation, zxy, rotationOnly);
    }
    return true;
}

bool NWriterBvh::BeginFrames(NZynNode* root, NTime start, NTime period, int count) {
    // The nodes a frame writes: depth first, children in order, end sites left out.
    frameOrder.clear();
    std::vector<std::pair<NZynNode*, int>> stack{{root, -1}};
    while (!stack.empty()) {
        // The pair is copied, not referenced, because the pop below destroys the original.
        const auto [node, parent] = stack.back();
        stack.pop_back();
        if (node != root && IsEndSiteNode(node)) {
            continue;
        }
        const int index = static_cast<int>(frameOrder.size());
        frameOrder.emplace_back(node, parent);
        // Pushing the last child first makes the first child come off the stack first, which gives
        // the same joint order as WriteHierarchy.
        for (int i = node->GetChildCount() - 1; i >= 0; --i) {
            stack.emplace_back(node->GetChild(i), index);
        }
    }
    frameScales.assign(frameOrder.size(), NZynVector4(1, 1, 1, 0));
    std::vector<NZynNode*> nodes;
    nodes.reserve(frameOrder.size());
    for (const auto& entry : frameOrder) {
        nodes.push_back(entry.first);
    }
    // The nodes go in with the order of frameOrder, so WriteFrame can use one index for both the
    // entry and its local matrix.
    return locals.Begin(std::move(nodes), start, period, count, NMotionLocalFrames::DefaultTake::AtTime);
}

bool NWriterBvh::WriteScene(NZynScene* scene, NStreamOptions* options) {
    NStreamOptionsMotion* motion = nullptr;
    NZynNode* root = BeginWrite(scene, options, "Spaces are not allowed in BVH node names:", motion,
                                NMotionNameRules{nullptr, NBvhJoint::NameLength, nullptr, false});
    if (root == nullptr) {
        return false;
    }
    // Both flags must be set before WriteHierarchy, since the channels declared there and the
    // values written by WriteFrame depend on them.
    rotationOnly = motion->GetOption(NStreamOptionsMotion::Translation) != 1;
    globalPosition = motion->GetOption(NStreamOptionsMotion::ExportFromGlobalPosition) == 1;
    if (!WriteHierarchy(root)) {
        return false;
    }
    const int count = motion->GetFrameCount();
    NTime time = motion->GetStartTime();
    const NTime period = motion->GetFramePeriod();
    Bvh()->WriteMotionHeader(count, period.GetSecondDouble());
    if (!BeginFrames(root, time, period, count)) {
        GetError().SetLastError(ErrorUnidentified, MemoryShortText("the frames of the export").c_str());
        return false;
    }
    // The frame index and the time advance together: the index selects the stored local matrices,
    // while the time is used for the root's global matrix.
    for (int i = 0; i < count; ++i) {
        motion->ReportStatus(0, "Writing BVH nodes",
                             static_cast<float>(static_cast<double>(i) * 100.0 / count));
        if (!WriteFrame(root, time, i)) {
            return false;
        }
        Bvh()->WriteFrameEnd();
        time += period;
    }
    return EndWrite();
}

NMotionFile* NReaderBvh::MakeFile() {
    return NewOrNoteRefusal<NBvhFile>(false);
}

NBvhFile* NReaderBvh::Bvh() const {
    return static_cast<NBvhFile*>(file);
}

bool NReaderBvh::ScanOptions(NStreamOptionsMotion& options) {
    return Bvh()->ReadOptions(options);
}

bool NReaderBvh::ReadScene(NZynScene* scene, NStreamOptions* options) {
    NStreamOptionsMotion* motion = BeginRead(options, "Reading BVH nodes");
    if (motion == nullptr) {
        return false;
    }
    if (scene == nullptr) {
        return Fail(ErrorFileCorrupted);
    }
    // Leaves the file at the frame time line, where ReadFrames later carries on, so the order of
    // these calls matters.
    if (!Bvh()->ReadStructure() || !MotionFileSound(*file)) {
        return FailRead();
    }
    NString takeName = MotionTakeName(path);
    NZynNode* reference = CreateReferenceNode("BVH");
    if (reference == nullptr || !Bvh()->BuildSkeleton(GetObjectManager(), reference, takeName)) {
        return FailForMemory("the nodes of " + std::string(ExtractFileName(path, true).Buffer()));
    }
    // Checked while the reference node is not yet placed in the scene, so a refusal here needs no
    // removal of nodes.
    if (!CheckDuplicates(reference, *motion)) {
        return false;
    }
    NZynNode* root = scene->GetRootNode();
    // The count is taken before placement, so that a failed frame read can tell the new root
    // children from those already there.
    const int rootChildren = root->GetChildCount();
    if (PlaceReferenceNode(GetObjectManager(), scene, reference,
                           motion->GetOption(NStreamOptionsMotion::ImportCreateReferenceNode) == 1) == nullptr) {
        throw std::bad_alloc();
    }
    Bvh()->ClearReadFailure();
    if (!Bvh()->ReadFrames(*motion)) {
        // A failed read takes away the nodes it placed: the scene stays as it was.
        RemoveRootChildrenAfter(root, rootChildren);
        return FailRead();
    }
    // Comes after ReadFrames, which may lower the frame count in the options to what the file
    // holds. The take name is the one BuildSkeleton gave the take nodes.
    if (!StoreMotionTake(scene, takeName, *motion)) {
        throw std::bad_alloc();
    }
    return true;
}

} // namespace zyn
