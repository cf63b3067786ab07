// NZynAsfScene and NZynAsfBone: an Acclaim skeleton in memory as a tree of bones, between the ASF and AMC
// files and the scene graph: the bones' local frames from a read and the skeleton nodes made for them, the
// curves an AMC read keys and hands to the nodes, and the bones built from scene nodes for a write with the
// curve nodes linked for the AMC frames.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/time.h"
#include "foundation/vector.h"
#include "objectmodel/classid.h"
#include "objectmodel/object.h"

namespace zyn {

class NFCurve;
class NFCurveNode;
class NZynNode;
class NZynObjectManager;

// The channel codes of a bone, in the order of the channel-word table.
enum NAsfChannel : int { AsfTx = 0, AsfTy, AsfTz, AsfRz, AsfRy, AsfRx, AsfChannelCount };

// The curves a bone keys, in the order tx, ty, tz, rx, ry, rz.
enum NAsfCurve : int { AsfCurveTx = 0, AsfCurveTy, AsfCurveTz, AsfCurveRx, AsfCurveRy, AsfCurveRz };

// File units: centimetres per inch, and inches per centimetre.
inline constexpr double AsfCentimetresPerInch = 2.54;
inline constexpr double AsfInchesPerCentimetre = 0.39370078740157477;
// Degrees in one radian, the "rad" angle unit.
inline constexpr double AsfDegreesPerRadian = 57.29577951308232;

class NZynAsfBone {
public:
    static constexpr int MaxDof = 6;
    // Readers keep at most this many characters of a bone name.
    static constexpr int ReadNameLength = 50;

    NZynAsfBone() : NZynAsfBone(std::string()) {}
    explicit NZynAsfBone(std::string boneName);
    NZynAsfBone(const NZynAsfBone&) = delete;
    NZynAsfBone& operator=(const NZynAsfBone&) = delete;
    // Deletes the curves still held, then the subtree (on its own stack, however deep).
    ~NZynAsfBone();

    // The first bone of the name, depth first in child order from this bone (names compared as bytes); null
    // when there is none, or with the refusal noted (NoteMemoryRefusal) when memory refused the search.
    NZynAsfBone* FindBone(const char* boneName);
    // Hangs the child last under this bone; false, the child and this bone as they were and the refusal
    // noted, when memory refuses the room (reserve the room first where that would be a fault).
    bool AddChild(NZynAsfBone* child);
    // Clears the child's parent and takes it out of the list when it is there.
    void RemoveChild(NZynAsfBone* child);
    bool HasTranslationDof() const;
    bool HasRotationDof() const;
    // True when the bone or one of its ancestors is the given bone.
    bool IsSelfOrDescendantOf(const NZynAsfBone* bone) const;

    // This bone and its subtree in pre-order (a bone before its children, children in list order); empty,
    // with the refusal noted, when memory refuses the list.
    std::vector<NZynAsfBone*> PreOrder();

    // The calls below that answer bool answer false, with the refusal noted, when memory cut them short.

    // Import: the local frames after a read (false: none set), and the removal of bones without channels
    // (false: the tree whole, some of them still in it).
    bool ComputeTransforms();
    bool CollapseDofLessBones();

    // AMC frames into curves. A failure leaves curves and frames that DropCurves takes away.
    bool CreateCurves();
    bool BeginCurves();
    // Six channel values in Dof order (missing ones 0), as keys at the time; false: the frame left out.
    bool AddFrameValues(const double* values, NTime time, double lengthFactor, double angleFactor);
    bool EndCurves();
    // Deletes the curves and staged frames of the bone and its subtree: what a read that failed left.
    void DropCurves();

    // Import: nodes from bones. Null, with the refusal noted, when memory cut the build short: what was made
    // is destroyed.
    NZynNode* CreateNode(NZynObjectManager* manager, const char* takeName, bool limits);
    // False when memory cut the update short: the nodes updated or hung under parentNode by then stay.
    bool UpdateNodes(NZynObjectManager* manager, NZynNode* parentNode, const char* takeName, bool limits);
    bool SetNodeTransform(NZynNode* node, const char* takeName);
    bool SetLimits(NZynNode* node);

    // Export.
    void SetFromNode(const NZynVector4& t, const NZynVector4& r, const NZynVector4& s, double lengthUnit);
    // Copies this bone's position and axis frames into the child's parent fields.
    void CopyFrameTo(NZynAsfBone* child) const;
    // False when memory cut the walk short: the bones removed by then are gone, the tree whole.
    bool PruneEmptyLeaves();
    void LinkTransformCurveNodes(NZynNode* node);

    std::string Name;
    int DofCount = 0;
    int Dof[MaxDof] = {};
    int RotationOrder = 0;
    double Axis[3] = {};
    double Position[4] = {0, 0, 0, 1};
    double Direction[4] = {0, 0, 0, 1};
    double Length = 0.0;
    NZynAsfBone* Parent = nullptr;
    std::vector<NZynAsfBone*> Children;
    double AxisMatrix[16];
    double InverseAxisMatrix[16];
    double ParentAxisMatrix[16];
    double ParentInverseAxisMatrix[16];
    double ParentOffset[3] = {};
    NZynVector4 DefaultTranslation{0, 0, 0, 0};
    NZynVector4 DefaultRotation{0, 0, 0, 0};
    NFCurveNode* TranslationCurveNode = nullptr;
    NFCurveNode* RotationCurveNode = nullptr;
    NFCurveNode* ScalingCurveNode = nullptr;
    NFCurve* Curves[6] = {};
    // The "limits" pairs (minimum, maximum) of the channels in Dof order, in degrees and centimetres (an
    // unlimited side infinite), when the bone has them.
    bool HasLimits = false;
    double Limits[MaxDof][2] = {};

    // The limits onto the node's translation and rotation limit blocks (the finite sides, each with its axis
    // flag), and back from them into Limits for the bone's channels.
    bool PutLimits(NZynNode* node) const;
    void TakeLimits(NZynNode* node);

private:
    // One frame's key values (translation x, y, z, rotation x, y, z), kept until EndCurves keys the curves in
    // one bulk fill each.
    struct FrameValues {
        NTime time;
        float values[6];
    };
    // The staged frames into the curves: in time order, the last of equal times kept, as appending ordered
    // frames and adding the others by time gives.
    void KeyStagedFrames();

    void DeleteCurves(int first);
    // The work of the public calls of the same names, which throw std::bad_alloc when memory cuts them
    // short: the calls answer it, the node builds pass it on to their clean-up.
    void EndBoneCurves(const std::vector<NZynAsfBone*>& order);
    NZynNode* CreateNodeWhole(NZynObjectManager* manager, const char* takeName, bool limits);
    void UpdateNodesWhole(NZynObjectManager* manager, NZynNode* parentNode, const char* takeName, bool limits);
    void SetNodeTransformWhole(NZynNode* node, const char* takeName);
    void SetLimitsWhole(NZynNode* node);
    void PutLimitsWhole(NZynNode* node) const;
    void PruneEmptyLeavesWhole();
    friend class NZynAsfScene;
    // The bone's node with its transform, limits and end node; the children are the caller's.
    NZynNode* MakeOwnNode(NZynObjectManager* manager, const char* takeName, bool limits);

    std::vector<FrameValues> staged;
    bool stagedInOrder = true;
    // Set by CreateCurves for the frames: AxisMatrix x ParentInverseAxisMatrix, and the Euler order code of
    // the rotation channels when they are one of each axis (-1 otherwise).
    double frameMatrix[16];
    int channelOrder = -1;
};

// The Euler order code of a bone's rotation channels (the last two met from the end).
int OrderFromChannels(const int* dof, int count);
// Rows 0 and 1 the unit vectors of the order's first and second axes, row 2 their cross product.
void OrderAxesMatrix(double* m, int code);

class NZynAsfScene : public NObject {
    ZYN_DECLARE_CLASS_ID()

public:
    // Text of at most this many characters.
    static constexpr int SkeletonNameLength = 1023;

    static NZynAsfScene* Create();
    NZynAsfScene();
    ~NZynAsfScene() override;

    const char* GetSkeletonName() const { return SkeletonName.c_str(); }
    // False, the name as it was and the refusal noted, when memory refuses the copy.
    bool SetSkeletonName(const char* name);

    // Replaces the root (the old tree is deleted) and rebuilds the name index. The calls of the index answer
    // false when memory refused it room (noted): FindBone then searches the tree, with the same answers.
    bool SetRoot(NZynAsfBone* root);
    NZynAsfBone* GetRoot() const { return Root; }
    // Takes the tree out of the scene without deleting it.
    NZynAsfBone* ReleaseRoot();

    // The first bone of the name depth first from the root, as NZynAsfBone::FindBone answers, in constant
    // time while the name is unique; names that repeat are searched.
    NZynAsfBone* FindBone(const char* name);
    // Adds a bone's name to the index (call after the bone is in the tree).
    bool IndexBone(NZynAsfBone* bone);
    // The index anew from the tree.
    bool RebuildIndex();

    // The nodes of the skeleton (null without a root); null, with the refusal noted, when memory cut the build
    // short: what was made is destroyed.
    NZynNode* CreateNodes(NZynObjectManager* manager, const char* takeName, bool limits);
    // False, with the refusal noted, when memory cut the merge short: what was updated or hung under
    // parentNode by then stays.
    bool MergeNodes(NZynObjectManager* manager, NZynNode* parentNode, const char* takeName, bool limits);
    // The bones of the nodes under rootNode; false, with the refusal noted, when a bone cannot be made (the
    // skeleton is then not to be written).
    bool BuildFromNodes(NZynNode* rootNode, bool translation, const NZynVector4& scale);
    // False, with the refusal noted, when memory cut the links short (the bones linked by then keep theirs).
    bool LinkNodes(NZynNode* rootNode);

    std::string SkeletonName;
    double MassUnit = 1.0;
    double LengthUnit = 1.0;
    double AngleUnit = 1.0;

private:
    void BuildBones(NZynNode* rootNode, bool translation, const NZynVector4& scale);
    // LinkNodes's work, which throws std::bad_alloc when memory cuts it short.
    bool LinkBones(NZynNode* rootNode);

    NZynAsfBone* Root = nullptr;
    // Looks names up without making a string of them.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    // Bone by name; null for a name that more than one bone carries.
    std::unordered_map<std::string, NZynAsfBone*, NameHash, std::equal_to<>> index;
    // False while the index lacks a bone that memory refused it: FindBone searches the tree.
    bool indexWhole = true;
};

} // namespace zyn
