// NWriterHtr and NReaderHtr: the scene side of HTR files.
#include "formats/motion/htrio.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "attributes/pose.h"
#include "formats/geometry/sidescene.h"
#include "formats/motion/htrfile.h"
#include "formats/motion/motionscene.h"
#include "formats/motion/streamoptionsmotion.h"
#include "foundation/kinematics.h"
#include "foundation/matrix.h"
#include "foundation/memoryrefusal.h"
#include "foundation/narrow.h"
#include "foundation/paths.h"
#include "foundation/transformmatrix.h"
#include "scene/nodelimits.h"
#include "scene/takenode.h"

namespace zyn {

namespace {

// An export looks for a rest pose under this suffix. If it differed from the one
// NHtrFile::CreateRestPose puts on, the pose would go unnoticed and the base positions would be
// computed from the limits instead.
constexpr const char* restPoseSuffix = "_RESTPOSE";

// The order has to follow the base array in WriteScene, since CheckValues gets the two side by
// side: the translation, the rotation, then the bone length.
constexpr const char* htrBaseChannels[7] = {"base Tx", "base Ty", "base Tz",    "base Rx",
                                            "base Ry", "base Rz", "bone length"};
// The same pairing for the six values of one frame: translation X, Y, Z, then rotation X, Y, Z.
constexpr const char* htrFrameChannels[6] = {"Tx", "Ty", "Tz", "Rx", "Ry", "Rz"};

// The node's global matrix with its translation in millimetres and its scaling removed.
void MillimetreRotationMatrix(double* m, const NZynMatrix& global) {
    // The rotation goes out to Euler angles and back into an identity matrix, which is how the
    // scaling drops out. The translation is set last, from the untouched global matrix.
    double angles[3];
    MatrixGetRotation(angles, global);
    MatrixIdentity(m);
    EulerXYZToMatrix(m, angles);
    MatrixSetTranslation(m, global.Get(3, 0) / NWriterHtr::ExportScale,
                         global.Get(3, 1) / NWriterHtr::ExportScale,
                         global.Get(3, 2) / NWriterHtr::ExportScale);
}

// The text after the first "::", or the whole text.
std::string WithoutKindPrefix(const char* name) {
    // Cuts at the first separator, so "Model::Hips" gives "Hips" and "A::B::C" gives "B::C". Names
    // from poses and nodes are compared in this form, whether or not they carry a prefix.
    const char* separator = std::strstr(name, "::");
    return separator != nullptr ? std::string(separator + 2) : std::string(name);
}

// The rest pose that a read of the reference made: named "<reference name>_RESTPOSE" without kind prefixes.
NZynPose* FindRestPose(NZynScene* scene, NZynNode* reference) {
    // A reference "Model::HTR" is looked up as "HTR_RESTPOSE". Bind poses are passed over even
    // with a matching name, and the first match in the scene's order wins.
    std::string wanted = WithoutKindPrefix(reference->GetName()) + restPoseSuffix;
    for (int i = 0; i < scene->GetPoseCount(); ++i) {
        NZynPose* pose = scene->GetPose(i);
        if (pose != nullptr && !pose->IsBindPose() && WithoutKindPrefix(pose->GetName()) == wanted) {
            return pose;
        }
    }
    return nullptr;
}

// The pose's local matrix of a node, matched by the name without kind prefix; null when it has none.
const NZynMatrix44* RestPoseMatrix(NZynPose* pose, NZynNode* node) {
    // A null pose is accepted, so the result of FindRestPose can be handed on unchecked.
    if (pose == nullptr) {
        return nullptr;
    }
    std::string name = WithoutKindPrefix(node->GetName());
    for (int i = 0; i < pose->GetCount(); ++i) {
        // Entries that hold global matrices are skipped: the caller writes the matrix out as a
        // position relative to the parent, which a global one is not.
        if (pose->IsLocalMatrix(i) && WithoutKindPrefix(pose->GetNodeName(i)) == name) {
            return pose->GetMatrix(i);
        }
    }
    return nullptr;
}

} // namespace

// Sets the two defaults an HTR export starts from. With ExportFromGlobalPosition at 0, WriteScene
// takes the root segment relative to its parent node; at 1 it works from the scene's root node.
NStreamOptions* NWriterHtr::CreateStreamOptions() {
    NStreamOptionsMotion* options = NStreamOptionsMotion::Create();
    if (options != nullptr) {
        options->SetOption(NStreamOptionsMotion::ExportFromGlobalPosition, 0);
        options->SetOption(NStreamOptionsMotion::ExportRequireSingleRootNode, 1);
    }
    return options;
}

NMotionFile* NWriterHtr::MakeFile() {
    return new (std::nothrow) NHtrFile(false);
}

NHtrFile* NWriterHtr::Htr() const {
    return static_cast<NHtrFile*>(file);
}

// A childless node whose rotation limits are set by hand (not automatic) with an axis length of
// zero. Such a node closes a chain and has no bone of its own, so MakeWorkingCopy makes no segment
// for it.
bool NWriterHtr::IsEndNode(NZynNode* node) {
    const NZynNodeLimits& limits = node->ReadLimits();
    return node->GetChildCount() == 0 && !limits.GetAuto(LimitTypeRotation) && limits.GetAxisLength() == 0.0;
}

// Builds a parallel tree of plain nodes whose default translation, default rotation and axis
// length will hold the base positions, so these are not written into the source nodes. On false
// the segments made so far stay listed, and WriteScene destroys them through segments[0].
bool NWriterHtr::MakeWorkingCopy(NZynNode* root) {
    segments.clear();
    // Depth-first pre-order on an explicit stack: (source, index of the parent's segment).
    std::vector<std::pair<NZynNode*, int>> stack{{root, -1}};
    while (!stack.empty()) {
        auto [source, parent] = stack.back();
        stack.pop_back();
        // The root is kept even when it looks like an end node, so a successful copy has at least
        // one segment.
        if (IsEndNode(source) && parent >= 0) {
            continue;
        }
        NZynNode* copy = GetObjectManager()->CreateNode(source->GetName());
        if (copy == nullptr) {
            return false;
        }
        copy->SetMark(source->GetMark(false), false);
        if (parent >= 0) {
            segments[static_cast<std::size_t>(parent)].copy->AddChild(copy);
        }
        // A segment is appended when its node is popped, before its children are, so a parent's
        // index is smaller than its children's. ComputeBasePositions and ConvertFrame rely on this
        // to find the parent's matrices ready.
        int index = static_cast<int>(segments.size());
        segments.push_back({source, copy, parent});
        // Pushed last to first because the stack reverses them: for children A and B, A is popped
        // first and its whole subtree is listed before B.
        for (int i = source->GetChildCount() - 1; i >= 0; --i) {
            stack.emplace_back(source->GetChild(i), index);
        }
    }
    return true;
}

// Prepares the tree for one moment: the default pose for a negative frame, otherwise the local
// matrices that locals holds for that frame. The reference gets an identity global matrix, so its
// own movement stays out of the result. The new stamp is the one later passed to
// UpdateGlobalMatrix, so this has to run before ComputeBasePositions and before each ConvertFrame.
void NWriterHtr::EvaluateReference(NZynNode* reference, int frame) {
    if (frame < 0) {
        reference->UpdateLocalMatrixFromDefault(true);
    } else {
        locals.SetLocalRecords(frame);
    }
    ++stamp;
    reference->SetEvaluationStamp(-1, true);
    reference->SetGlobalMatrix(NZynMatrix());
    reference->SetEvaluationStamp(stamp, false);
}

// Works out each segment's base position relative to its parent and its bone length, and leaves
// them in the copy's default translation, default rotation and axis length. A null parentMatrix
// means that the root's base is written as it is, relative to nothing.
void NWriterHtr::ComputeBasePositions(const double* parentMatrix, NZynNode* reference, NZynScene* scene) {
    NZynPose* restPose = FindRestPose(scene, reference);
    // Y2X: the rotation taking the Y axis onto the X axis.
    double y2x[16];
    {
        // The quaternion turns X onto Y; transposing its rotation matrix inverts it, which gives
        // the turn from Y onto X.
        const double y[3] = {0, 1, 0};
        double q[4];
        QuaternionFromXAxis(q, y);
        double rotation[16];
        MatrixIdentity(rotation);
        QuaternionToMatrix(rotation, q);
        MatrixIdentity(y2x);
        TransposeMatrix3x3(y2x, rotation);
    }
    // B of each segment: its children's parent matrix.
    std::vector<std::array<double, 16>> bases(segments.size());
    // Each segment's default global matrix from its parent's (segments come after their parents): asking each
    // node for its own would walk its whole parent chain again.
    std::vector<NZynMatrix> restGlobals(segments.size());
    // Stays the identity when the root has no parent.
    NZynMatrix rootParentGlobal;
    if (!segments.empty() && segments[0].source->GetParent() != nullptr) {
        rootParentGlobal = segments[0].source->GetParent()->GetDefaultGlobalMatrix();
    }
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const Segment& segment = segments[k];
        NZynNode* source = segment.source;
        const NZynMatrix& parentGlobal =
            segment.parent >= 0 ? restGlobals[static_cast<std::size_t>(segment.parent)] : rootParentGlobal;
        double* restGlobal = restGlobals[k];
        MatrixIdentity(restGlobal);
        MatrixMultiply(restGlobal, parentGlobal, source->GetDefaultLocalMatrix());
        NZynNodeLimits* limits = source->GetLimits();
        // Has to come before the rotation axis and the axis length are read below, and works on
        // the source's own limits, not on the copy's.
        limits->UpdateFromNode(source, restGlobals[k], parentGlobal);
        NZynVector4 axis = limits->GetRotationAxis();
        double a[16];
        MatrixIdentity(a);
        EulerXYZToMatrix(a, axis[0], axis[1], axis[2]);
        double axisLength = limits->GetAxisLength();
        source->UpdateGlobalMatrix(stamp, false);
        double so[3];
        MatrixGetScaling(so, source->GetGlobalMatrix());
        // The segment's rest position in the same space as the parent matrix it is taken relative to: the
        // default global position, which holds the parents' translations, rotations and scalings.
        double t[3] = {restGlobal[12] / ExportScale, restGlobal[13] / ExportScale,
                       restGlobal[14] / ExportScale};
        // The bone as a vector: the first row of a is the direction of the X axis, stretched by
        // the axis length and then by the global scaling, component by component. With scaling (2,
        // 1, 1) a bone along X doubles in length, while one along Y keeps its length.
        double b[3] = {a[0] * axisLength / ExportScale * so[0], a[1] * axisLength / ExportScale * so[1],
                       a[2] * axisLength / ExportScale * so[2]};
        double length = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
        // The limits' bone runs along X, the file's along Y. With y2x applied first and a second,
        // the Y axis of the result points where the bone points.
        MatrixMultiplyRotation(a, a, y2x);
        double r[3];
        MatrixToEulerXYZ(r, a);
        double* base = bases[k].data();
        MatrixIdentity(base);
        EulerXYZToMatrix(base, r);
        MatrixSetTranslation(base, t);
        // The parent's base was filled in an earlier turn of the loop; the root falls back to
        // parentMatrix, which may be null.
        const double* p =
            segment.parent >= 0 ? bases[static_cast<std::size_t>(segment.parent)].data() : parentMatrix;
        double m[16];
        MatrixIdentity(m);
        // A rest pose kept from a read takes precedence over the computed base. The segment's own
        // base is still stored in bases, because a child without a pose entry is taken relative to
        // it. The bone length comes from the limits in either case.
        if (const NZynMatrix44* pose = RestPoseMatrix(restPose, source)) {
            MatrixCopyFull(m, *pose);
            MatrixSetTranslation(m, m[12] / ExportScale, m[13] / ExportScale, m[14] / ExportScale);
        } else if (p != nullptr) {
            // The base taken relative to the parent's: with an unrotated parent at (0, 100, 0) and
            // a base at (0, 130, 0), the result is (0, 30, 0).
            double normalized[16];
            NormalizeAxesKeepTranslation(normalized, p);
            MatrixMultiplyInverse(m, normalized, base);
        } else {
            MatrixCopyFull(m, base);
        }
        double angles[3];
        MatrixGetRotation(angles, m);
        segment.copy->SetDefaultT(NZynVector4(m[12], m[13], m[14], 0));
        segment.copy->SetDefaultR(NZynVector4(angles[0], angles[1], angles[2], 0));
        segment.copy->GetLimits()->SetAxisLength(length);
    }
}

// Turns the evaluated global matrices of one frame into the six values a segment that the file
// stores as differences from the base position. It needs EvaluateReference for the same frame,
// ComputeBaseMatrices and ReserveValueBlock beforehand, and frames in rising order from 0 without
// gaps, because the values are gathered in blocks.
void NWriterHtr::ConvertFrame(const double* parentMatrix, int frame, int count) {
    // K of each segment: its children's Q (kept between frames: no allocation a frame).
    std::vector<std::array<double, 16>>& ks = frameMatrices;
    ks.resize(segments.size());
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const Segment& segment = segments[k];
        NZynNode* source = segment.source;
        source->UpdateGlobalMatrix(stamp, false);
        double n[16];
        MillimetreRotationMatrix(n, source->GetGlobalMatrix());
        // h is the base relative to the parent, and K chains these down the hierarchy (K =
        // parent's K times h), so K carries the file's axes into each segment's frame.
        const double* h = baseMatrices[k].data();
        const double* q =
            segment.parent >= 0 ? ks[static_cast<std::size_t>(segment.parent)].data() : parentMatrix;
        double* kMatrix = ks[k].data();
        MatrixIdentity(kMatrix);
        double d[16];
        MatrixIdentity(d);
        if (q != nullptr) {
            double normalized[16];
            NormalizeAxesKeepTranslation(normalized, q);
            MatrixMultiply(kMatrix, normalized, h);
            double pm[16];
            // Read without an update: a parent segment was updated for this stamp earlier in the
            // loop, and the root's parent is then the reference, whose global matrix
            // EvaluateReference set to the identity.
            NZynNode* parent = source->GetParent();
            if (parent != nullptr) {
                MillimetreRotationMatrix(pm, parent->GetGlobalMatrix());
            } else {
                MatrixIdentity(pm);
            }
            // Both global rotations are brought into the file's axes, the parent's by Q and the
            // node's by K. The inverse of the first times the second is then the node's local
            // matrix d as the file sees it.
            MatrixMultiplyRotation(pm, pm, q);
            MatrixMultiplyRotation(n, n, kMatrix);
            MatrixMultiplyInverse(d, pm, n);
        } else {
            // Without a parent matrix the root's K is its own base, and d is its global matrix in
            // the file's axes.
            MatrixCopyFull(kMatrix, h);
            MatrixMultiplyRotation(n, n, kMatrix);
            MatrixCopyFull(d, n);
        }
        double relative[16];
        MatrixIdentity(relative);
        // The transpose undoes the base rotation, so a segment standing in its base position gives
        // zero angles.
        MatrixMultiplyTranspose(relative, h, d);
        double angles[3];
        MatrixToEulerXYZ(angles, relative);
        // The translation is a plain difference as well: with d at (0, 32, 0) and h at (0, 30, 0),
        // the frame holds (0, 2, 0).
        const double values[6] = {d[12] - h[12], d[13] - h[13], d[14] - h[14],
                                  angles[0],     angles[1],     angles[2]};
        // Stored as floats, as keys hold them: in the block first, then each segment's run of the block at
        // once.
        float* stored = blockValues.data() +
                        (k * ValueBlockFrames + static_cast<std::size_t>(frame % ValueBlockFrames)) * 6;
        for (int c = 0; c < 6; ++c) {
            stored[c] = NarrowToFloat(values[c]);
        }
    }
    // The first frame of the current block. If a block were 64 frames, frame 70 would give 64.
    const int first = frame - frame % static_cast<int>(ValueBlockFrames);
    // Copies out when the block is full or the last frame is reached. With 64-frame blocks and 100
    // frames that is after frame 63, with 64 frames, and after frame 99, with the remaining 36.
    if (frame + 1 == count || frame + 1 - first == static_cast<int>(ValueBlockFrames)) {
        const std::size_t n = static_cast<std::size_t>(frame + 1 - first) * 6;
        for (std::size_t k = 0; k < segments.size(); ++k) {
            // frameValues holds one segment after another: channel c of frame f of segment k is at
            // (k * count + f) * 6 + c. With 100 frames, frame 64 of segment 2 starts at (200 + 64)
            // * 6 = 1584. WriteScene reads by the same layout.
            std::memcpy(frameValues.get() +
                            (k * static_cast<std::size_t>(count) + static_cast<std::size_t>(first)) * 6,
                        blockValues.data() + k * ValueBlockFrames * 6, n * sizeof(float));
        }
    }
}

// Turns the exception into false, so that WriteScene goes through its own cleanup of the working
// copy.
bool NWriterHtr::ReserveValueBlock() {
    try {
        blockValues.assign(segments.size() * ValueBlockFrames * 6, 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void NWriterHtr::ComputeBaseMatrices() {
    // H of each segment: its base position, the same every frame.
    baseMatrices.resize(segments.size());
    // Reads back what ComputeBasePositions stored in the copies, so it has to run after it.
    for (std::size_t k = 0; k < segments.size(); ++k) {
        NZynVector4 ht;
        NZynVector4 hr;
        segments[k].copy->GetDefaultT(ht);
        segments[k].copy->GetDefaultR(hr);
        double* h = baseMatrices[k].data();
        MatrixIdentity(h);
        EulerXYZToMatrix(h, hr[0], hr[1], hr[2]);
        MatrixSetTranslation(h, ht[0], ht[1], ht[2]);
    }
}

// Runs in four stages: a working copy with base positions, all frames converted into memory, every
// value checked, then the text written. A failure in an earlier stage skips the later ones but
// still reaches the cleanup at the end.
bool NWriterHtr::WriteScene(NZynScene* scene, NStreamOptions* options) {
    NStreamOptionsMotion* motion = nullptr;
    NZynNode* root = BeginWrite(scene, options, "Spaces are not allowed in HTR node names:", motion,
                                NMotionNameRules{nullptr, NHtrSegment::NameLength, "#", false});
    if (root == nullptr) {
        return false;
    }
    const bool global = motion->GetOption(NStreamOptionsMotion::ExportFromGlobalPosition) == 1;
    // Evaluation starts at the scene's root node or at the root's parent. This node's global
    // matrix is replaced by the identity while frames are evaluated.
    NZynNode* reference = global ? scene->GetRootNode() : root->GetParent();
    double parentMatrix[16];
    MatrixIdentity(parentMatrix);
    if (!global) {
        // Of the reference's rest matrix only the position is used; the rotation of parentMatrix
        // stays the identity.
        const NZynMatrix& rest = reference->GetDefaultGlobalMatrix();
        MatrixSetTranslation(parentMatrix, rest.Get(3, 0) / ExportScale, rest.Get(3, 1) / ExportScale,
                             rest.Get(3, 2) / ExportScale);
    }
    const double* p = global ? nullptr : parentMatrix;
    const int count = motion->GetFrameCount();
    const NTime period = motion->GetFramePeriod();
    bool made = MakeWorkingCopy(root);
    // Tells the two kinds of failure apart: refused means that a value did not pass CheckValues,
    // while made alone being false is reported as a lack of memory.
    bool refused = false;
    if (made) {
        EvaluateReference(reference, -1);
        ComputeBasePositions(p, reference, scene);
        // The converted keys of every segment, frame after frame: the sections are written segment by
        // segment.
        const std::size_t valueCount = segments.size() * static_cast<std::size_t>(count) * 6;
        // Asks for one float even when there are no frames. The non-throwing form lets a refusal
        // show up as null.
        frameValues.reset(new (std::nothrow) float[valueCount > 0 ? valueCount : 1]);
        made = frameValues != nullptr;
        made = made && ReserveValueBlock();
        if (made) {
            ComputeBaseMatrices();
        }
        std::vector<NZynNode*> nodes;
        if (made) {
            nodes = CollectDepthFirst(reference);
            // An empty list for an existing reference counts as a failure, since the list should
            // hold at least that node.
            made = !nodes.empty() || reference == nullptr;
        }
        made = made && locals.Begin(std::move(nodes), motion->GetStartTime(), period, count,
                                    NMotionLocalFrames::DefaultTake::Defaults);
        for (int i = 0; made && i < count; ++i) {
            // Conversion takes the first half of the progress and writing the second: frame 25 of
            // 100 reports 12.5.
            motion->ReportStatus(0, "Converting HTR nodes", static_cast<float>(i * 50.0 / count));
            EvaluateReference(reference, i);
            ConvertFrame(p, i, count);
        }
    }
    // Every value the text will hold, before any is written.
    for (std::size_t k = 0; made && k < segments.size(); ++k) {
        const Segment& segment = segments[k];
        NZynVector4 t;
        NZynVector4 r;
        segment.copy->GetDefaultT(t);
        segment.copy->GetDefaultR(r);
        const double base[7] = {
            t[0], t[1], t[2], r[0], r[1], r[2], segment.copy->GetLimits()->GetAxisLength()};
        // The first refused value ends both loops: refused stops the frames of this segment, and
        // made, cleared below, stops the remaining segments.
        if (!CheckValues(segment.source, base, 7, htrBaseChannels)) {
            refused = true;
        }
        const float* stored = frameValues.get() + k * static_cast<std::size_t>(count) * 6;
        for (int i = 0; !refused && i < count * 6; i += 6) {
            const double values[6] = {stored[i],     stored[i + 1], stored[i + 2],
                                      stored[i + 3], stored[i + 4], stored[i + 5]};
            refused = !CheckValues(segment.source, values, 6, htrFrameChannels);
        }
        made = !refused;
    }
    if (made) {
        motion->ReportStatus(0, "Writing HTR nodes", 50.0f);
        // The whole part of the rate (29.97 frames a second is declared as 29); a rate that the period's
        // rounding puts a hair below a whole number (30 as 29.9999999) counts as that number.
        const double seconds = period.GetSecondDouble();
        const double exactRate = seconds > 0.0 ? 1.0 / seconds : 0.0;
        // The upper bound keeps a tiny period from producing a rate that does not fit an int, a
        // conversion C++ leaves undefined. A period of zero gives the rate 0.
        const int rate = exactRate < INT_MAX ? static_cast<int>(std::floor(exactRate + 1e-6)) : INT_MAX;
        const int segmentCount = static_cast<int>(segments.size());
        NHtrFile* htr = Htr();
        // The calls follow the order of the file's parts: header, hierarchy, base positions, one
        // section a segment, end. The sections run in the same segment order as the hierarchy.
        htr->WriteHeader(segmentCount, count, rate);
        htr->WriteHierarchyStart();
        for (const Segment& segment : segments) {
            // The root is passed a null parent name.
            htr->WriteHierarchyLine(segment.source->GetNameWithoutPrefix(),
                                    segment.parent >= 0 ? segments[static_cast<std::size_t>(segment.parent)]
                                                              .source->GetNameWithoutPrefix()
                                                              .Buffer()
                                                        : nullptr);
        }
        htr->WriteBaseStart();
        for (const Segment& segment : segments) {
            NZynVector4 t;
            NZynVector4 r;
            segment.copy->GetDefaultT(t);
            segment.copy->GetDefaultR(r);
            const double translation[3] = {t[0], t[1], t[2]};
            const double rotation[3] = {r[0], r[1], r[2]};
            htr->WriteBaseLine(segment.source->GetNameWithoutPrefix(), translation, rotation,
                               segment.copy->GetLimits()->GetAxisLength());
        }
        for (int k = 0; k < segmentCount; ++k) {
            const Segment& segment = segments[static_cast<std::size_t>(k)];
            motion->ReportStatus(0, nullptr, static_cast<float>(50.0 + k * 50.0 / segmentCount));
            htr->WriteSectionLine(segment.source->GetNameWithoutPrefix());
            const float* stored =
                frameValues.get() + static_cast<std::size_t>(k) * static_cast<std::size_t>(count) * 6;
            for (int i = 0; i < count; ++i, stored += 6) {
                const double translation[3] = {stored[0], stored[1], stored[2]};
                const double rotation[3] = {stored[3], stored[4], stored[5]};
                // Frame numbers in the file start at 1.
                htr->WriteFrameLine(i + 1, translation, rotation);
            }
        }
        htr->WriteEnd();
    }
    if (!segments.empty()) {
        // Reached on success and on failure. The first segment's copy is the root of the working
        // tree, so destroying it with its children removes the copies; the source nodes stay.
        GetObjectManager()->DestroyNode(segments[0].copy, true);
    }
    segments.clear();
    frameValues.reset();
    blockValues = {};
    if (!made) {
        // Short of the working copy, the converted values or the evaluation block.
        if (!refused) {
            GetError().SetLastError(ErrorUnidentified, MemoryShortText("the frames of the export").c_str());
        }
        return false;
    }
    return EndWrite();
}

NMotionFile* NReaderHtr::MakeFile() {
    return NewOrNoteRefusal<NHtrFile>(false);
}

NHtrFile* NReaderHtr::Htr() const {
    // The cast holds because MakeFile of this class creates an NHtrFile.
    return static_cast<NHtrFile*>(file);
}

bool NReaderHtr::ScanOptions(NStreamOptionsMotion& options) {
    return Htr()->ReadOptions(options);
}

// Reads in the order the file dictates: structure, skeleton, then frames. The skeleton is built
// and checked apart from the scene and placed before the keys are read; the take and the rest pose
// join the scene last.
bool NReaderHtr::ReadScene(NZynScene* scene, NStreamOptions* options) {
    NStreamOptionsMotion* motion = BeginRead(options, "Reading HTR nodes");
    if (motion == nullptr) {
        return false;
    }
    if (scene == nullptr) {
        return Fail(ErrorFileCorrupted);
    }
    // Leaves the current line at the first frame section, which is where ReadFrames has to start.
    if (!Htr()->ReadStructure() || !MotionFileSound(*file)) {
        return FailRead();
    }
    NString takeName = MotionTakeName(path);
    NZynNode* reference = CreateReferenceNode("HTR");
    if (reference == nullptr) {
        return FailForMemory("the nodes of " + std::string(ExtractFileName(path, true).Buffer()));
    }
    if (!Htr()->BuildSkeleton(GetObjectManager(), reference, takeName)) {
        return Fail(ErrorFileCorrupted);
    }
    // Checked before the reference is placed, so a refusal here leaves the scene's nodes as they
    // were.
    if (!CheckDuplicates(reference, *motion)) {
        return false;
    }
    NZynNode* root = scene->GetRootNode();
    // Has to be counted before PlaceReferenceNode: the failure paths below remove the root's
    // children beyond this number.
    const int rootChildren = root->GetChildCount();
    NZynNode* parent =
        PlaceReferenceNode(GetObjectManager(), scene, reference,
                           motion->GetOption(NStreamOptionsMotion::ImportCreateReferenceNode) == 1);
    if (parent == nullptr) {
        throw std::bad_alloc();
    }
    if (!Htr()->ReadFrames(*motion)) {
        // A failed read takes away the nodes it placed: the scene stays as it was.
        RemoveRootChildrenAfter(root, rootChildren);
        return FailRead();
    }
    // Everything that may find no memory is made before the take becomes the scene's.
    NZynPose* restPose = Htr()->CreateRestPose(GetObjectManager(), parent->GetName());
    if (restPose == nullptr) {
        RemoveRootChildrenAfter(root, rootChildren);
        return FailForMemory("the rest pose of " + std::string(ExtractFileName(path, true).Buffer()));
    }
    if (!StoreMotionTake(scene, takeName, *motion)) {
        throw std::bad_alloc();
    }
    // Comes after the take is stored, so a failure above leaves no rest pose in the scene.
    scene->AddPose(restPose);
    return true;
}

} // namespace zyn
