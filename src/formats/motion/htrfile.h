// NHtrFile: the text of Motion Analysis HTR files (a header, a segment hierarchy, one base position a segment
// and one section of frames a segment) both ways, its units and rotation orders, the header scan, and the
// skeleton, keys and rest pose that a read builds (NHtrSegment: one record a segment).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "animation/fcurve.h"
#include "formats/motion/motionfile.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"

namespace zyn {

class NStreamOptionsMotion;

struct NHtrSegment {
    static constexpr int NameLength = 255;

    char name[NameLength + 1] = {};
    char parentName[NameLength + 1] = {};
    // Centimetres.
    double baseTranslation[3] = {};
    double baseRotation[16];
    double length = 0.0;
    double restGlobal[16];
    NZynNode* node = nullptr;
    // Translation X, Y, Z, rotation X, Y, Z, scaling X, Y, Z of the node's take.
    NFCurve* curves[9] = {};

    NHtrSegment();
};

class NHtrFile : public NMotionFile {
public:
    // The header's word tables by index.
    enum Unit : int { UnitMm = 0, UnitCm, UnitIn };
    enum AngleUnit : int { AngleDegrees = 0, AngleRadians };
    enum Axis : int { AxisX = 0, AxisY, AxisZ };
    enum State : int {
        StateNone = -1,
        StateHeader = 0,
        StateHierarchy = 1,
        StateBase = 2,
        StateFrames = 100
    };

    // Reads "MinimizeRotationOffset" of section "MotionImportHTR" from the settings file.
    explicit NHtrFile(bool messagesOn);
    ~NHtrFile() override;

    // Header scan: frame count and rate to the options; "ImportCreateReferenceNode" becomes 1 in any case.
    bool ReadOptions(NStreamOptionsMotion& options);
    // Header, hierarchy and base positions; the current line is then the first frame section's.
    bool ReadStructure();
    // One limb node a segment under the reference node, limits, and an end node under every leaf.
    bool BuildSkeleton(NZynObjectManager* manager, NZynNode* reference, const char* takeName);
    // The frame sections into keys, the rotation-offset pass and the import filters. These three answer
    // false, with the refusal noted, when memory cut them short.
    bool ReadFrames(NStreamOptionsMotion& options);
    // A rest pose "<parent name>_RESTPOSE" of the base positions, for the caller to add to the scene; null,
    // with the refusal noted, for a pose that cannot be made whole.
    NZynPose* CreateRestPose(NZynObjectManager* manager, const char* parentName);

    int GetSegmentCount() const { return static_cast<int>(segments.size()); }
    const NHtrSegment& GetSegment(int index) const { return *segments[static_cast<std::size_t>(index)]; }
    int GetFrameCount() const { return frameCount; }
    int GetFrameRate() const { return frameRate; }
    int GetRotationOrderCode() const { return rotationOrderCode; }
    double GetLengthFactor() const { return lengthFactor; }
    double GetAngleFactor() const { return angleFactor; }
    double GetScaleFactor() const { return scaleFactor; }
    const double* GetBoneAxisMatrix() const { return boneAxisMatrix; }
    bool GetMinimizeRotationOffset() const { return minimizeRotationOffset; }
    void SetMinimizeRotationOffset(bool on) { minimizeRotationOffset = on; }

    // Writing.
    void WriteHeader(int segmentCount, int count, int rate);
    void WriteHierarchyStart();
    void WriteHierarchyLine(const char* name, const char* parentName);
    void WriteBaseStart();
    void WriteBaseLine(const char* name, const double* translation, const double* rotation, double length);
    void WriteSectionLine(const char* name);
    void WriteFrameLine(int number, const double* translation, const double* rotation);
    void WriteEnd();

    // The unit vector of the bone length axis.
    static void BoneAxisVector(int axis, double* vector);

private:
    // The work of the calls of the same names, which throws std::bad_alloc when memory cuts it short: the
    // calls answer false (null), the refusal noted.
    bool ReadStructureWhole();
    bool BuildSkeletonWhole(NZynObjectManager* manager, NZynNode* reference, const char* takeName);
    bool ReadFramesWhole(NStreamOptionsMotion& options);
    NZynPose* CreateRestPoseWhole(NZynObjectManager* manager, const char* parentName);
    bool ReadHeaderKey(NStreamOptionsMotion* options);
    bool ReadHierarchyLine();
    bool ReadBasePositionLine();
    bool ReadFrameLine(NHtrSegment& segment, int frame, int count, NTime time);
    // The rest orientations taken out of frames 0 to frames - 1; false when a node of the tree has no
    // segment.
    bool MinimizeOffsets(int frames);
    void DeleteSegments();
    NHtrSegment* FindSegment(const std::string& name) const;

    int fileType = 0;
    int dataType = 0;
    int fileVersion = 1;
    int segmentCount = 0;
    int frameCount = 0;
    int frameRate = 60;
    int rotationOrder = 0;
    int calibrationUnit = UnitMm;
    int rotationUnit = AngleDegrees;
    int gravityAxis = AxisY;
    int boneLengthAxis = AxisY;
    double scaleFactor = 1.0;
    int rotationOrderCode = 0;
    double lengthFactor = 0.1;
    double angleFactor = 1.0;
    double boneAxisMatrix[16];
    int state = StateNone;
    std::vector<NHtrSegment*> segments;
    // First segment of each name, and the segment of each node.
    std::unordered_map<std::string, NHtrSegment*> segmentsByName;
    std::unordered_map<NZynNode*, NHtrSegment*> segmentsByNode;
    int counter = 0;
    bool minimizeRotationOffset = true;
    NZynNode* rootNode = nullptr;
};

} // namespace zyn
