// NBvhFile: the text of Biovision hierarchy (BVH) files, a joint hierarchy with offsets and channel lists
// followed by one line of channel values per frame, both ways; and its joints (NBvhJoint) with the nodes and
// curves that a read builds for them.
#pragma once

#include <vector>

#include "animation/fcurve.h"
#include "formats/motion/motionfile.h"
#include "foundation/nstring.h"
#include "foundation/time.h"
#include "foundation/vector.h"
#include "scene/node.h"
#include "scene/objectmanager.h"

namespace zyn {

class NStreamOptionsMotion;

// The channel codes, in the order of the channel-name table.
enum NBvhChannel : int {
    BvhXposition = 0,
    BvhYposition,
    BvhZposition,
    BvhXrotation,
    BvhYrotation,
    BvhZrotation
};

struct NBvhJoint {
    static constexpr int NameLength = 127;
    static constexpr int MaxChannels = 6;

    NBvhJoint* parent = nullptr;
    std::vector<NBvhJoint*> children;
    char name[NameLength + 1] = {};
    int channelCount = 0;
    int channels[MaxChannels] = {};
    bool endSite = false;
    NZynVector4 offset{0, 0, 0, 1};
    NZynVector4 translation{0, 0, 0, 1};
    double rotation[3] = {};
    double previousRotation[3] = {};
    NZynNode* node = nullptr;
    NFCurve* translationCurves[3] = {};
    NFCurve* rotationCurves[3] = {};
};

class NBvhFile : public NMotionFile {
public:
    // The writer's joints at the root always carry six channels; the other joints three or six.
    explicit NBvhFile(bool messagesOn);
    ~NBvhFile() override;

    // Header scan: the motion header's frame count and rate go to the options; "ImportCreateReferenceNode"
    // becomes 1 whatever the outcome.
    bool ReadOptions(NStreamOptionsMotion& options);
    // The hierarchy and the motion header; the current line is then the "Frame Time:" line.
    bool ReadStructure();
    // One node a joint under the reference node, each with a take node of the take name made current.
    bool BuildSkeleton(NZynObjectManager* manager, NZynNode* reference, const char* takeName);
    // The frame lines into keys; lowers the options' frame count to the file's. These three answer false,
    // with the refusal noted, when memory cut them short.
    bool ReadFrames(NStreamOptionsMotion& options);
    // n numbers of the current line.
    bool ReadValues(double* buffer, int n);

    int GetJointCount() const { return static_cast<int>(joints.size()); }
    NBvhJoint* GetJoint(int index) const { return joints[static_cast<std::size_t>(index)]; }
    int GetFrameCount() const { return frameCount; }
    double GetFrameTime() const { return frameTime; }
    int GetTotalChannelCount() const { return totalChannelCount; }

    // Writing. A block is indented one step deeper than its parent's, up to this depth; deeper blocks keep it
    // (readers go by the braces), so a long chain's text grows with its length only.
    static constexpr int MaxIndentLevel = 32;
    void WriteJoint(const char* name, bool isRoot, const NZynVector4& offset, int level, bool rotationOnly);
    void WriteJointEnd(int level);
    void WriteEndSite(const NZynVector4& offset, int level);
    void WriteMotionHeader(int count, double frameTime);
    void WriteJointValues(bool isRoot, const NZynVector4& translation, const double* zxy, bool rotationOnly);
    void WriteFrameEnd();

private:
    // The work of the calls of the same names, which throws std::bad_alloc when memory cuts it short: the
    // calls answer false (null), the refusal noted.
    bool ReadStructureWhole();
    bool BuildSkeletonWhole(NZynObjectManager* manager, NZynNode* reference, const char* takeName);
    bool ReadFramesWhole(NStreamOptionsMotion& options);
    void DeleteJoints();
    NBvhJoint* AddJoint(NBvhJoint* parent);
    bool ReadRoot();
    bool ReadJointHead(NBvhJoint* joint);
    bool ReadOffset(NBvhJoint* joint);
    bool ReadChannels(NBvhJoint* joint);
    bool ReadEndSite(NBvhJoint* parent);
    bool ReadMotionHeader(NStreamOptionsMotion* options);
    void WriteOffset(const NZynVector4& offset, int level);

    std::vector<NBvhJoint*> joints;
    int frameCount = 0;
    double frameTime = 0.0;
    int totalChannelCount = 0;
};

} // namespace zyn
