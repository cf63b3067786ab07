// NHtrFile: the HTR text both ways, the header scan, and the segments' nodes, keys and rest pose.
#include "formats/motion/htrfile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "attributes/pose.h"
#include "formats/motion/motionscene.h"
#include "formats/motion/motionshortage.h"
#include "formats/motion/streamoptionsmotion.h"
#include "foundation/inifile.h"
#include "foundation/kinematics.h"
#include "foundation/matrix.h"
#include "foundation/matrix44.h"
#include "foundation/textscan.h"
#include "scene/nodelimits.h"
#include "scene/takenode.h"

namespace zyn {

namespace {

// The fewest characters of a frame line: eight one-digit numbers, each followed by a blank or the line end.
constexpr int FrameLineBytes = 16;

constexpr const char* htrDelimiters = " \t\r\n";
constexpr const char* htrComments = "#";

// The keyword tables.
constexpr const char* htrSectionWords[] = {"[Header]", "[SegmentNames&Hierarchy]", "[BasePosition]",
                                           "[EndOfFile]"};
// The values are the positions of the words in htrSectionWords, since MatchKeyword answers with
// the index of the word it met and a negative number for none. A word added to the table needs its
// value here in the same place.
enum : int { HtrSectionHeader = 0, HtrSectionHierarchy, HtrSectionBase, HtrSectionEnd };
constexpr const char* headerWords[] = {
    "FileType",       "DataType",           "FileVersion",      "NumSegments",   "NumFrames",
    "DataFrameRate",  "EulerRotationOrder", "CalibrationUnits", "RotationUnits", "GlobalAxisofGravity",
    "BoneLengthAxis", "ScaleFactor"};
// Positions in headerWords, used both ways: ReadHeaderKey switches on the index that was matched,
// and WriteHeader prints headerWords[Key...]. An entry out of step would change what is read and
// what is written together.
enum : int {
    KeyFileType = 0,
    KeyDataType,
    KeyFileVersion,
    KeyNumSegments,
    KeyNumFrames,
    KeyDataFrameRate,
    KeyRotationOrder,
    KeyCalibrationUnits,
    KeyRotationUnits,
    KeyGravityAxis,
    KeyBoneLengthAxis,
    KeyScaleFactor
};
constexpr const char* fileTypeWords[] = {"htr"};
// Index 0 is the one layout ReadFrames accepts: eight numbers a line, namely frame number, three
// translations, three rotations and a scale.
constexpr const char* dataTypeWords[] = {"HTRS"};
// The index found here also picks the entry of rotationOrderCodes, so the two arrays must stay
// parallel: "XZY" is index 2 and gives code 4. Entry 0, "ZYX", is the order the writer declares.
constexpr const char* rotationOrderWords[] = {"ZYX", "YXZ", "XZY", "ZXY", "YZX", "XYZ"};
// The Euler order code of each rotation-order word.
constexpr int rotationOrderCodes[] = {0, 8, 4, 6, 2, 10};
constexpr const char* htrUnitWords[] = {"mm", "cm", "in"};
// Factors to centimetres, parallel to htrUnitWords: 10 "in" become 25.4 and 10 "mm" become 1.
constexpr double unitFactors[] = {0.1, 1.0, 2.54};
constexpr const char* angleUnitWords[] = {"Degrees", "Radians"};
constexpr const char* axisWords[] = {"X", "Y", "Z"};
// What the writer declares.
constexpr const char* writtenGlobalParent = "GLOBAL";

// The settings of the reader.
constexpr const char* settingsFile = "@Application.txt";
constexpr const char* settingsSection = "MotionImportHTR";
constexpr const char* settingsKey = "MinimizeRotationOffset";

// Values this close to 0 are the noise of the matrix conversions: written as 0 (and never as "-0").
constexpr double WrittenNoise = 1e-9;

// The comparison is strict, so a value of exactly 1e-9 is kept. Negative zero falls under the
// limit and comes out as plain 0.0; a NaN fails the comparison and is passed on as it is.
double Written(double value) {
    return std::fabs(value) < WrittenNoise ? 0.0 : value;
}

// A matrix of translation t and XYZ angles r.
void TranslationRotationMatrix(double* m, const double* t, const double* r) {
    MatrixIdentity(m);
    EulerXYZToMatrix(m, r);
    MatrixSetTranslation(m, t);
}

} // namespace

// Both matrices are usable before their values are known: the base rotation comes with the
// segment's base position line, and the rest matrix is filled once BuildSkeleton has hung the
// nodes.
NHtrSegment::NHtrSegment() {
    MatrixIdentity(baseRotation);
    MatrixIdentity(restGlobal);
}

// The bone axis matrix stays the identity, which means bones along X, until a header names another
// axis. Rotation offsets are minimized unless the setting says otherwise: "Yes" is the default
// handed to ReadValue, the case of the letters does not matter, and another text such as "1" or
// "True" turns it off.
NHtrFile::NHtrFile(bool messagesOn) : NMotionFile("HTR", htrDelimiters, htrComments, true, messagesOn) {
    MatrixIdentity(boneAxisMatrix);
    NIniFile settings(settingsFile);
    const char* value = settings.ReadValue(settingsSection, settingsKey, "Yes");
    minimizeRotationOffset = value != nullptr && strcasecmp(value, "Yes") == 0;
}

NHtrFile::~NHtrFile() {
    DeleteSegments();
    Close();
}

// The segments vector owns the segments, and the two maps hold plain pointers to the same objects,
// so all three are emptied together. The skeleton nodes are not deleted here. Clearing rootNode
// makes MinimizeOffsets refuse to run until a skeleton is built again.
void NHtrFile::DeleteSegments() {
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        delete *it;
    }
    segments.clear();
    segmentsByName.clear();
    segmentsByNode.clear();
    rootNode = nullptr;
}

// Null is an ordinary answer: a parent name that is no segment, such as "GLOBAL", is how
// BuildSkeleton recognises the root.
NHtrSegment* NHtrFile::FindSegment(const std::string& name) const {
    auto found = segmentsByName.find(name);
    return found != segmentsByName.end() ? found->second : nullptr;
}

// The unit vector of an axis index, (0, 1, 0) for Y. An index that is none of the three gives the
// zero vector.
void NHtrFile::BoneAxisVector(int axis, double* vector) {
    vector[0] = axis == AxisX ? 1.0 : 0.0;
    vector[1] = axis == AxisY ? 1.0 : 0.0;
    vector[2] = axis == AxisZ ? 1.0 : 0.0;
}

// Scans the header alone, to fill the options before an import. It succeeds when another section
// word follows a header; a file that ends inside its header, or shows another section first, gives
// false. Lines before the header are skipped. The scan also sets the header members, which
// ReadStructure reads afresh from the start of the file.
bool NHtrFile::ReadOptions(NStreamOptionsMotion& options) {
    bool read = false;
    bool headerSeen = false;
    Rewind();
    state = StateNone;
    for (;;) {
        if (IsEnd()) {
            break;
        }
        int section = MatchKeyword(htrSectionWords);
        if (section == HtrSectionHeader) {
            state = StateHeader;
            headerSeen = true;
        } else if (section >= 0) {
            read = headerSeen;
            break;
        } else if (state != StateHeader) {
            NextLine();
        } else if (!ReadHeaderKey(&options)) {
            break;
        }
    }
    // Set whether or not the scan succeeded.
    options.SetOption(NStreamOptionsMotion::ImportCreateReferenceNode, 1);
    return read;
}

// Handles one header entry; true means go on with the scan, false means stop. Both passes use it:
// ReadOptions hands over the options to fill, while ReadStructure passes null and just the members
// are set. The "return !Error(...)" form relies on Error returning true.
bool NHtrFile::ReadHeaderKey(NStreamOptionsMotion* options) {
    if (IsEnd()) {
        Error("Unexpected end of file");
        return false;
    }
    int value = 0;
    switch (MatchKeyword(headerWords)) {
    case KeyFileType:
        if ((fileType = MatchKeyword(fileTypeWords)) < 0) {
            return !Error("Unknown file type");
        }
        return true;
    case KeyDataType:
        if ((dataType = MatchKeyword(dataTypeWords)) < 0) {
            return !Error("Unknown data type");
        }
        return true;
    // An unreadable version is worth a warning but does not stop the read.
    case KeyFileVersion:
        if (!ReadInt(fileVersion)) {
            Warning("Can't read version");
        }
        return true;
    case KeyNumSegments:
        if (!ReadInt(segmentCount)) {
            return !Error("Can't read segment count");
        }
        return true;
    case KeyNumFrames:
        if (!ReadInt(frameCount)) {
            return !Error("Can't read frame count");
        }
        if (options != nullptr) {
            options->SetFrameCount(frameCount);
        }
        return true;
    case KeyDataFrameRate:
        if (!ReadInt(frameRate)) {
            return !Error("Can't read data frame rate");
        }
        if (options != nullptr) {
            options->SetFrameRate(0, static_cast<double>(frameRate));
        }
        return true;
    case KeyRotationOrder:
        if ((value = MatchKeyword(rotationOrderWords)) < 0) {
            return !Error("Unknown euler rotation order");
        }
        rotationOrder = value;
        rotationOrderCode = rotationOrderCodes[value];
        return true;
    case KeyCalibrationUnits:
        if ((value = MatchKeyword(htrUnitWords)) < 0) {
            Warning("Unknown calibration units");
        } else {
            calibrationUnit = value;
        }
        // An unknown unit leaves calibrationUnit as it was, and the factor is then taken from that
        // unit, so the two agree on either path.
        lengthFactor = unitFactors[calibrationUnit];
        return true;
    case KeyRotationUnits:
        if ((value = MatchKeyword(angleUnitWords)) < 0) {
            return !Error("Unknown rotation units");
        }
        rotationUnit = value;
        // Angles are held in degrees from here on: a value in radians such as 1.5708 is multiplied
        // up to about 90.
        angleFactor = value == AngleRadians ? DegreesPerRadian : 1.0;
        return true;
    case KeyGravityAxis:
        if ((value = MatchKeyword(axisWords)) < 0) {
            Warning("Unknown axis of gravity");
        } else {
            gravityAxis = value;
        }
        return true;
    // Prepares the turn from the X axis to the file's bone axis. BuildSkeleton multiplies it onto
    // the right of each segment's rest orientation, so that the X axis of the result runs along
    // the bone; MinimizeOffsets relies on that when it places the end nodes.
    case KeyBoneLengthAxis: {
        if ((value = MatchKeyword(axisWords)) < 0) {
            return !Error("Unknown bone length axis");
        }
        boneLengthAxis = value;
        double axis[3];
        BoneAxisVector(value, axis);
        double q[4];
        QuaternionFromXAxis(q, axis);
        MatrixIdentity(boneAxisMatrix);
        QuaternionToMatrix(boneAxisMatrix, q);
        return true;
    }
    case KeyScaleFactor: {
        // Lengths are divided by the factor: 0, a negative or a non-finite factor is refused.
        double factor = 0.0;
        if (!ReadDouble(factor, 1.0) || !(factor > 0.0) || !std::isfinite(factor)) {
            return !Error("Can't read scale factor");
        }
        scaleFactor = factor;
        return true;
    }
    // An entry that is not in the table is skipped with its whole line, so unknown keys do no
    // harm, but a header that stops there is an error.
    default:
        if (!NextLine()) {
            return !Error("Unexpected end of file");
        }
        return true;
    }
}

// A memory shortage thrown anywhere in the read comes out as false, like a malformed file.
bool NHtrFile::ReadStructure() {
    return FalseOnShortage([&] { return ReadStructureWhole(); });
}

// Reads everything before the motion as a small state machine: a section word changes the state,
// and other lines go to the reader of the current state. The sections must come in the order
// header, hierarchy, base position. On success the file stands at the name of the first frame
// section, where ReadFrames picks it up, so nothing may move the position between the two calls.
bool NHtrFile::ReadStructureWhole() {
    Rewind();
    state = StateNone;
    bool headerSeen = false;
    bool hierarchySeen = false;
    for (;;) {
        if (IsEnd()) {
            return false;
        }
        int section = MatchKeyword(htrSectionWords);
        if (section >= 0) {
            switch (section) {
            case HtrSectionHeader:
                state = StateHeader;
                headerSeen = true;
                break;
            case HtrSectionHierarchy:
                if (!headerSeen) {
                    return !Error("Header not found");
                }
                // A second hierarchy section starts over instead of adding to the first, and the
                // maps do not keep pointers to the old segments.
                DeleteSegments();
                counter = 0;
                state = StateHierarchy;
                hierarchySeen = true;
                break;
            case HtrSectionBase:
                if (!hierarchySeen) {
                    return !Error("Hierarchy not found");
                }
                // Catches a hierarchy with fewer lines than the header declares, for example 19
                // names for a NumSegments of 20. Surplus lines do not show up here, because the
                // state leaves the hierarchy once the declared number is reached.
                if (static_cast<int>(segments.size()) != segmentCount) {
                    return !Error("Bad segment count");
                }
                state = StateBase;
                counter = 0;
                break;
            // The end mark before the base positions are complete, or straight after them, means
            // there is no motion to read.
            default:
                return !Error("Animation data not found");
            }
            NextLine();
            continue;
        }
        bool going = true;
        switch (state) {
        case StateHeader:
            going = ReadHeaderKey(nullptr);
            break;
        case StateHierarchy:
            going = ReadHierarchyLine();
            break;
        case StateBase:
            going = ReadBasePositionLine();
            break;
        // All base lines are in, and the word met is no section keyword: it is the bracketed name
        // of the first segment's frames.
        case StateFrames:
            return true;
        // Lines before the header, and lines after the last expected hierarchy line, are passed
        // over.
        default:
            NextLine();
            break;
        }
        if (!going) {
            return false;
        }
    }
}

// Reads a name and its parent's name. The parent is kept as text and looked up in BuildSkeleton,
// so at this point it may still be a segment that comes later in the file.
bool NHtrFile::ReadHierarchyLine() {
    // A shortage throws, for the read to answer with code 7.
    std::unique_ptr<NHtrSegment> made(new NHtrSegment());
    NHtrSegment* segment = made.get();
    bool read = false;
    if (IsEnd()) {
        Error("Unexpected end of file");
    } else if (!ReadWordBuffer(segment->name, NHtrSegment::NameLength)) {
        Error("Can't read segment name");
    } else if (!ReadWordBuffer(segment->parentName, NHtrSegment::NameLength)) {
        Error("Can't read parent name");
    } else {
        read = true;
    }
    if (!read) {
        return false;
    }
    NextLine();
    // The order matters for ownership: if push_back throws, the unique_ptr still frees the
    // segment; once it is in the vector, release hands it over, and a throw from the map insertion
    // below leaves it for DeleteSegments.
    segments.push_back(segment);
    made.release();
    // emplace keeps the first entry, so of two segments with the same name, lookups by name find
    // the earlier one.
    segmentsByName.emplace(segment->name, segment);
    if (++counter == segmentCount) {
        state = StateNone;
    }
    return true;
}

// Reads one segment's rest position into locals and stores it only after the whole line has been
// read and matched, so a bad line leaves the segment untouched. Lines are matched by position:
// line n must carry the name of hierarchy line n, and another name ends the read.
bool NHtrFile::ReadBasePositionLine() {
    char name[NHtrSegment::NameLength + 1];
    double translation[3];
    double rotation[3];
    double length = 0.0;
    // From file units to centimetres, with the scale factor taken out. In millimetres with a scale
    // factor of 2 this is 0.1 / 2 = 0.05, so a length of 100 becomes 5.
    const double d = lengthFactor / scaleFactor;
    if (IsEnd()) {
        return !Error("Unexpected end of file");
    }
    if (!ReadWordBuffer(name, NHtrSegment::NameLength)) {
        return !Error("Can't read segment name");
    }
    for (double& value : translation) {
        if (!ReadDouble(value, d)) {
            return !Error("Can't read segment base translation");
        }
    }
    for (double& value : rotation) {
        if (!ReadDouble(value, angleFactor)) {
            return !Error("Can't read segment base rotation");
        }
    }
    if (!ReadDouble(length, d)) {
        return !Error("Can't read segment length");
    }
    NextLine();
    if (counter < 0 || counter >= static_cast<int>(segments.size())) {
        return false;
    }
    NHtrSegment& segment = *segments[static_cast<std::size_t>(counter)];
    if (std::strcmp(name, segment.name) != 0) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        segment.baseTranslation[i] = translation[i];
    }
    segment.length = length;
    MatrixIdentity(segment.baseRotation);
    EulerToMatrix(segment.baseRotation, rotation, rotationOrderCode);
    // After the last expected line the state moves to the frames, and the next word that is no
    // section keyword ends ReadStructure.
    if (++counter == segmentCount) {
        state = StateFrames;
        counter = 0;
    }
    return true;
}

bool NHtrFile::BuildSkeleton(NZynObjectManager* manager, NZynNode* reference, const char* takeName) {
    return FalseOnShortage([&] { return BuildSkeletonWhole(manager, reference, takeName); });
}

// Makes a node per segment, hangs the nodes under the reference, works out the rest matrices and
// sets the joint limits, in that order, since each step uses the one before. False means the
// hierarchy is unusable (no root, two roots or a loop); a shortage of memory is thrown for the
// wrapper to catch. The reference must not be null.
bool NHtrFile::BuildSkeletonWhole(NZynObjectManager* manager, NZynNode* reference, const char* takeName) {
    segmentsByNode.clear();
    rootNode = nullptr;
    NHtrSegment* root = nullptr;
    for (NHtrSegment* segment : segments) {
        segment->node = MakeLimbNode(manager, segment->name);
        if (segment->node == nullptr) {
            throw std::bad_alloc();
        }
        NZynNode* node = segment->node;
        segmentsByNode.emplace(node, segment);
        double angles[3];
        // The file's rotation order ends with the matrix; the nodes take XYZ angles of the same
        // orientation.
        MatrixToEulerXYZ(angles, segment->baseRotation);
        node->SetDefaultT(NZynVector4(segment->baseTranslation[0], segment->baseTranslation[1],
                                      segment->baseTranslation[2], 0));
        node->SetDefaultR(NZynVector4(angles[0], angles[1], angles[2], 0));
        node->SetDefaultS(NZynVector4(1, 1, 1, 0));
        NZynTakeNode* take = node->AddTakeNode(takeName);
        node->SetCurrentTakeNode(takeName);
        // The nine curves are translation in 0 to 2, rotation in 3 to 5 and scale in 6 to 8.
        // ReadFrameLine, MinimizeOffsets and the final filter index them by this order.
        if (!GetTransformCurves(take, segment->curves, 9)) {
            throw std::bad_alloc();
        }
        // A segment whose parent is not among the segments is the root. A second one is refused,
        // because rootNode and the walks from it can cover one tree only.
        if (FindSegment(segment->parentName) == nullptr) {
            if (root != nullptr) {
                return false;
            }
            root = segment;
        }
    }
    if (root == nullptr) {
        return false;
    }
    rootNode = root->node;
    // The skeleton root a writer starts from.
    rootNode->SetMark(true, false);
    // Last segment first: files list parents before children, so a node is hung under its parent while the
    // parent hangs under nothing yet, and the ancestor check of each addition stays short. A parent chain
    // that loops is refused here.
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        NHtrSegment* segment = *it;
        NHtrSegment* parent = FindSegment(segment->parentName);
        NZynNode* above = parent != nullptr ? parent->node : reference;
        if (!above->AddChild(segment->node)) {
            if (above->IsSelfOrAncestor(segment->node)) {
                return false;
            }
            // Not a loop: the connection found no memory.
            throw std::bad_alloc();
        }
    }
    // The rest global matrices in one pass down the tree, each from its parent's: asking each node for its
    // own would walk its whole parent chain again.
    {
        double referenceGlobal[16];
        MatrixCopyFull(referenceGlobal, reference->GetDefaultGlobalMatrix());
        std::vector<std::pair<NZynNode*, std::array<double, 16>>> stack;
        stack.emplace_back(rootNode, std::array<double, 16>());
        std::copy(referenceGlobal, referenceGlobal + 16, stack.back().second.begin());
        while (!stack.empty()) {
            auto [node, parentGlobal] = stack.back();
            stack.pop_back();
            std::array<double, 16> global;
            MatrixIdentity(global.data());
            MatrixMultiply(global.data(), parentGlobal.data(), node->GetDefaultLocalMatrix());
            auto found = segmentsByNode.find(node);
            if (found != segmentsByNode.end()) {
                // The axes are brought to unit length so that MinimizeOffsets may use the
                // transpose as the inverse. The children get the unnormalized matrix, so a scale
                // in the reference still counts in their positions.
                NormalizeAxesKeepTranslation(found->second->restGlobal, global.data());
            }
            // Pushed last to first, so the first child is taken off the stack first.
            for (int i = node->GetChildCount() - 1; i >= 0; --i) {
                stack.emplace_back(node->GetChild(i), global);
            }
        }
    }
    double axis[3];
    BoneAxisVector(boneLengthAxis, axis);
    for (NHtrSegment* segment : segments) {
        NZynNode* node = segment->node;
        double g[16];
        MatrixCopyFull(g, segment->restGlobal);
        // The global rest orientation turned so that X lies along the bone. Its angles become both
        // the default rotation and the rotation axis of the limits.
        MatrixMultiplyRotation(g, g, boneAxisMatrix);
        double angles[3];
        MatrixToEulerXYZ(angles, g);
        NZynNodeLimits* limits = OwnLimits(node);
        if (limits == nullptr) {
            throw std::bad_alloc();
        }
        NZynVector4 translation;
        node->GetDefaultT(translation);
        NZynVector4 rotation(angles[0], angles[1], angles[2], 0);
        limits->SetAuto(LimitTypeTranslation, false);
        limits->SetAuto(LimitTypeRotation, false);
        limits->SetDefault(LimitTypeTranslation, translation);
        limits->SetDefault(LimitTypeRotation, rotation);
        limits->SetRotationAxis(rotation);
        // MinimizeOffsets reads this length and the rotation axis back to place the end node.
        limits->SetAxisLength(segment->length);
        limits->SetRotationType(false);
        limits->SetRotationClampType(true);
        limits->SetMin(LimitTypeRotation, JointRotationMinimum);
        limits->SetMax(LimitTypeRotation, JointRotationMaximum);
        // A segment without children gets an extra node at the tip, which gives its bone an end:
        // with bone axis Y and length 12 it sits at (0, 12, 0). The end node is not in
        // segmentsByNode, so it has no curves.
        if (node->GetChildCount() == 0) {
            std::string endName = std::string(segment->name) + "_End";
            NZynNode* end = MakeLimbNode(manager, endName.c_str());
            if (end == nullptr) {
                throw std::bad_alloc();
            }
            if (!node->AddChild(end)) {
                throw std::bad_alloc();
            }
            NZynNodeLimits* endLimits = OwnLimits(end);
            if (endLimits == nullptr) {
                throw std::bad_alloc();
            }
            endLimits->SetAuto(LimitTypeTranslation, false);
            endLimits->SetAuto(LimitTypeRotation, false);
            endLimits->SetEnable(LimitTypeTranslation, true);
            NZynVector4 position(axis[0] * segment->length, axis[1] * segment->length,
                                 axis[2] * segment->length, 0);
            end->SetDefaultT(position);
            endLimits->SetDefault(LimitTypeTranslation, position);
            endLimits->SetAxisLength(0.0);
        }
    }
    return true;
}

// Reads one line and sets one key on each of the segment's nine curves. The line's own frame
// number must parse but does not choose the key: the caller's frame index does, so files that
// count from 0 or from 1 read alike.
bool NHtrFile::ReadFrameLine(NHtrSegment& segment, int frame, int count, NTime time) {
    int number = 0;
    double translation[3];
    double rotation[3];
    double scale = 0.0;
    const double d = lengthFactor / scaleFactor;
    if (!ReadInt(number)) {
        return !Error("Can't read frame translation");
    }
    for (double& value : translation) {
        if (!ReadDouble(value, d)) {
            return !Error("Can't read frame translation");
        }
    }
    for (double& value : rotation) {
        if (!ReadDouble(value, angleFactor)) {
            return !Error("Can't read frame rotation");
        }
    }
    if (!ReadDouble(scale, 1.0)) {
        return !Error("Can't read frame scaling");
    }
    double f[16];
    MatrixIdentity(f);
    EulerToMatrix(f, rotation, rotationOrderCode);
    double m[16];
    MatrixIdentity(m);
    // Frame values are relative to the base position. The rotation is applied after the base
    // rotation by a product, since angles cannot simply be added; the translation is added below:
    // a base of (0, 10, 0) and a frame value of (0, 0.5, 0) give a key at (0, 10.5, 0).
    MatrixMultiplyRotation(m, segment.baseRotation, f);
    double angles[3];
    MatrixToEulerXYZ(angles, m);
    const double values[9] = {translation[0] + segment.baseTranslation[0],
                              translation[1] + segment.baseTranslation[1],
                              translation[2] + segment.baseTranslation[2],
                              angles[0],
                              angles[1],
                              angles[2],
                              1.0,
                              1.0,
                              1.0};
    // The scale keys are the constant 1.0; the scale on the line is read to check the line and
    // goes no further.
    for (int c = 0; c < 9; ++c) {
        if (!SetMotionKey(segment.curves[c], frame, count, time, values[c])) {
            return false;
        }
    }
    return true;
}

bool NHtrFile::ReadFrames(NStreamOptionsMotion& options) {
    return FalseOnShortage([&] { return ReadFramesWhole(options); });
}

// Reads one frame section per segment, starting where ReadStructure stopped. Sections are found by
// name, so their order is free. A failure part way still closes the curves and filters them, so
// the frames read up to then stay usable while the result is false.
bool NHtrFile::ReadFramesWhole(NStreamOptionsMotion& options) {
    if (dataType != 0) {
        return false;
    }
    // The options may ask for fewer frames than the file has, not for more: 500 asked of a file of
    // 300 become 300, while 100 asked of 300 read 100 and skip 200 in each section.
    if (frameCount < options.GetFrameCount()) {
        options.SetFrameCount(frameCount);
    }
    const int count = options.GetFrameCount();
    const NTime start = options.GetStartTime();
    const NTime period = options.GetFramePeriod();
    const int sections = static_cast<int>(segments.size());
    // The frames every curve holds; the smallest count when a section fails part way.
    int keyed = count;
    bool read = MotionFileSound(*this);
    for (int s = 0; read && s < sections; ++s) {
        options.ReportStatus(0, nullptr, static_cast<float>(100.0 * s / sections));
        // The position is still on the last frame line of the section before. The first section
        // needs no step, as ReadStructure left the file at its name.
        if (s > 0) {
            NextLine();
        }
        // Room for the longest name, its two brackets and the terminator.
        char word[NHtrSegment::NameLength + 3];
        if (!ReadWordBuffer(word, NHtrSegment::NameLength + 2)) {
            Error("Can't read frame name");
            read = false;
            break;
        }
        std::size_t length = std::strlen(word);
        NHtrSegment* segment = nullptr;
        // Takes the brackets off: "[Hips]" has length 6, and the 4 characters from index 1 are the
        // name.
        if (length >= 2 && word[0] == '[' && word[length - 1] == ']') {
            segment = FindSegment(std::string(word + 1, length - 2));
        }
        if (segment == nullptr) {
            read = false;
            break;
        }
        // A frame line holds eight numbers, each followed by a separator or the line end.
        const int room = GetRoomForLines(FrameLineBytes);
        for (NFCurve* curve : segment->curves) {
            BeginMotionKeys(curve, count, room);
        }
        int frame = 0;
        NTime time = start;
        for (; frame < count; ++frame) {
            if (!NextLine() || !ReadFrameLine(*segment, frame, count, time)) {
                // Where the end of the file cut the frames, when it did.
                NoteCut("frame " + std::to_string(frame + 1) + " of " + std::to_string(count) +
                        " of the section " + EscapedBytes(word));
                read = false;
                break;
            }
            time += period;
        }
        // Also reached after a failed line, so every begun curve is ended, with the number of
        // frames that were read whole.
        for (NFCurve* curve : segment->curves) {
            EndMotionKeys(curve, frame);
        }
        if (frame < keyed) {
            keyed = frame;
        }
        // The rest of the section, up to the header's frame count; the end of the file stops the skip.
        for (int skipped = count; read && skipped < frameCount; ++skipped) {
            if (!NextLine()) {
                break;
            }
        }
        if (!MotionFileSound(*this)) {
            read = false;
        }
    }
    // Must come before the filter below: MinimizeOffsets takes the key index for the frame number,
    // which holds while the curves carry one key per frame. Its result is not used, so a walk that
    // stopped early does not fail the read.
    if (read && minimizeRotationOffset) {
        MinimizeOffsets(keyed);
    }
    for (NHtrSegment* segment : segments) {
        if (!FilterMotionCurves(segment->curves, segment->curves + 3)) {
            throw std::bad_alloc();
        }
    }
    return read;
}

// Rewrites the translation and rotation keys so that each joint's rotation is 0 in the rest pose,
// with the global positions unchanged. It needs the skeleton and at least the given number of keys
// on every curve it meets. It works in place and must run once per read: a second run would take
// the rest orientation out again.
bool NHtrFile::MinimizeOffsets(int frames) {
    if (rootNode == nullptr) {
        return false;
    }
    if (frames <= 0) {
        return true;
    }
    // One walk of the tree on its own stack, children in order, gives the segments in the order their
    // parents come first, and sets the end nodes (their settings do not depend on the frame). A node without
    // a segment ends the walk: the frames are then converted up to it.
    struct Step {
        NHtrSegment* segment;
        // The step of the parent segment; -1 under the root.
        int parent;
        double restInverse[16];
    };
    std::vector<Step> steps;
    // Turns false when a node without a segment is met.
    bool complete = true;
    std::vector<std::pair<NZynNode*, int>> stack{{rootNode, -1}};
    while (!stack.empty()) {
        auto [node, parentStep] = stack.back();
        stack.pop_back();
        if (node->GetChildCount() == 0) {
            // With the rest orientation gone, the parent's frame at rest is aligned with the
            // global axes, so the end node's offset is the bone's global rest direction times its
            // length. The first three elements of the matrix are that direction.
            NZynNode* parent = node->GetParent();
            NZynNodeLimits* limits = OwnLimits(node);
            if (limits == nullptr) {
                throw std::bad_alloc();
            }
            limits->SetAuto(LimitTypeTranslation, false);
            limits->SetAuto(LimitTypeRotation, false);
            limits->SetEnable(LimitTypeTranslation, true);
            if (parent != nullptr) {
                NZynNodeLimits* parentLimits = OwnLimits(parent);
                if (parentLimits == nullptr) {
                    throw std::bad_alloc();
                }
                NZynVector4 axis = parentLimits->GetRotationAxis();
                double a[16];
                MatrixIdentity(a);
                EulerXYZToMatrix(a, axis[0], axis[1], axis[2]);
                double length = parentLimits->GetAxisLength();
                NZynVector4 position(a[0] * length, a[1] * length, a[2] * length, 0);
                node->SetDefaultT(position);
                limits->SetDefault(LimitTypeTranslation, position);
            }
            limits->SetAxisLength(0.0);
            continue;
        }
        auto found = segmentsByNode.find(node);
        if (found == segmentsByNode.end()) {
            complete = false;
            break;
        }
        Step step;
        step.segment = found->second;
        step.parent = parentStep;
        // The rest orientation taken out: at rest the node's frame is aligned with its parent's, and the
        // global positions stay where they were.
        MatrixIdentity(step.restInverse);
        // The transpose is the inverse here because BuildSkeleton made the axes of restGlobal unit
        // length. The translation stays 0, so multiplying by it turns a frame without moving it.
        TransposeMatrix3x3(step.restInverse, step.segment->restGlobal);
        const int index = static_cast<int>(steps.size());
        steps.push_back(step);
        for (int i = node->GetChildCount() - 1; i >= 0; --i) {
            stack.emplace_back(node->GetChild(i), index);
        }
    }
    // Frame by frame, each segment's global matrix with (p1) and without (p2) the rest orientation.
    std::vector<std::array<double, 32>> globals(steps.size());
    double identity[16];
    MatrixIdentity(identity);
    for (int frame = 0; frame < frames; ++frame) {
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const Step& step = steps[k];
            NHtrSegment& segment = *step.segment;
            const double* p1 =
                step.parent >= 0 ? globals[static_cast<std::size_t>(step.parent)].data() : identity;
            const double* p2 =
                step.parent >= 0 ? globals[static_cast<std::size_t>(step.parent)].data() + 16 : identity;
            double t[3];
            double r[3];
            for (int c = 0; c < 3; ++c) {
                t[c] = segment.curves[c] != nullptr ? segment.curves[c]->KeyAt(frame).GetValue() : 0.0;
                r[c] =
                    segment.curves[3 + c] != nullptr ? segment.curves[3 + c]->KeyAt(frame).GetValue() : 0.0;
            }
            double l[16];
            TranslationRotationMatrix(l, t, r);
            double* childP1 = globals[k].data();
            double* childP2 = childP1 + 16;
            MatrixIdentity(childP1);
            MatrixIdentity(childP2);
            // The first product is the true global matrix, the second the same with the rest turn
            // removed, and d is the latter relative to the parent's. With a rest turn of 90
            // degrees about Z, a frame at 120 degrees and an unturned parent, the new key is 30;
            // at rest it is 0.
            MatrixMultiply(childP1, p1, l);
            MatrixMultiply(childP2, childP1, step.restInverse);
            double d[16];
            MatrixIdentity(d);
            MatrixMultiplyInverse(d, p2, childP2);
            double angles[3];
            MatrixGetRotation(angles, d);
            const double values[6] = {d[12], d[13], d[14], angles[0], angles[1], angles[2]};
            // Overwriting is harmless to the rest of the walk: this segment's old values were read
            // above, and its children use the matrices in globals, not its keys. The scale curves
            // are left alone.
            for (int c = 0; c < 6; ++c) {
                if (segment.curves[c] != nullptr) {
                    segment.curves[c]->KeyAt(frame).SetValue(static_cast<float>(values[c]));
                }
            }
        }
    }
    return complete;
}

NZynPose* NHtrFile::CreateRestPose(NZynObjectManager* manager, const char* parentName) {
    return NullOnShortage([&] { return CreateRestPoseWhole(manager, parentName); });
}

// Builds a pose named after the parent, "Actor" giving "Actor_RESTPOSE" and null giving
// "_RESTPOSE". The matrices come from the base position values as read, not from the nodes, so
// MinimizeOffsets has no effect on them.
NZynPose* NHtrFile::CreateRestPoseWhole(NZynObjectManager* manager, const char* parentName) {
    std::string name = std::string(parentName != nullptr ? parentName : "") + "_RESTPOSE";
    NZynPose* pose = manager->CreatePose(name.c_str(), 0);
    if (pose == nullptr) {
        throw std::bad_alloc();
    }
    for (NHtrSegment* segment : segments) {
        double angles[3];
        MatrixToEulerXYZ(angles, segment->baseRotation);
        NZynMatrix44 matrix(NZynVector4(segment->baseTranslation[0], segment->baseTranslation[1],
                                        segment->baseTranslation[2], 0),
                            NZynVector4(angles[0], angles[1], angles[2], 0), NZynVector4(1, 1, 1, 0));
        if (pose->Add(segment->name, &matrix, true) < 0) {
            throw std::bad_alloc();
        }
    }
    return pose;
}

// The declared conventions are fixed: millimetres, degrees, ZYX angles, Y for gravity and bone
// length, scale 1.0. The line writers below convert nothing, so their callers must pass values
// already in these terms. The parameter segments is a count and hides the member of the same name.
void NHtrFile::WriteHeader(int segments, int count, int rate) {
    Print(0, "%s\n", htrSectionWords[HtrSectionHeader]);
    Print(0, "%s %s\n", headerWords[KeyFileType], "HTR");
    Print(0, "%s %s\n", headerWords[KeyDataType], dataTypeWords[0]);
    Print(0, "%s %d\n", headerWords[KeyFileVersion], 1);
    Print(0, "%s %d\n", headerWords[KeyNumSegments], segments);
    Print(0, "%s %d\n", headerWords[KeyNumFrames], count);
    Print(0, "%s %d\n", headerWords[KeyDataFrameRate], rate);
    Print(0, "%s %s\n", headerWords[KeyRotationOrder], rotationOrderWords[0]);
    Print(0, "%s %s\n", headerWords[KeyCalibrationUnits], htrUnitWords[UnitMm]);
    Print(0, "%s %s\n", headerWords[KeyRotationUnits], angleUnitWords[AngleDegrees]);
    Print(0, "%s %s\n", headerWords[KeyGravityAxis], axisWords[AxisY]);
    Print(0, "%s %s\n", headerWords[KeyBoneLengthAxis], axisWords[AxisY]);
    Print(0, "%s %s\n", headerWords[KeyScaleFactor], "1.0");
}

void NHtrFile::WriteHierarchyStart() {
    Print(0, "%s\n", htrSectionWords[HtrSectionHierarchy]);
}

// Without a parent the line names "GLOBAL", which is no segment, so the reader takes this one as
// the root.
void NHtrFile::WriteHierarchyLine(const char* name, const char* parentName) {
    Print(0, "%s\t%s\n", name, parentName != nullptr ? parentName : writtenGlobalParent);
}

void NHtrFile::WriteBaseStart() {
    Print(0, "%s\n", htrSectionWords[HtrSectionBase]);
}

// Lines must follow the order of the hierarchy lines, because the reader pairs them by position.
// %g keeps six significant digits: 1234.5678 is written as 1234.57.
void NHtrFile::WriteBaseLine(const char* name, const double* translation, const double* rotation,
                             double length) {
    Print(0, "%s\t%g\t%g\t%g\t%g\t%g\t%g\t%g\n", name, Written(translation[0]), Written(translation[1]),
          Written(translation[2]), Written(rotation[0]), Written(rotation[1]), Written(rotation[2]),
          Written(length));
}

void NHtrFile::WriteSectionLine(const char* name) {
    Print(0, "[%s]\n", name);
}

// Translation and rotation are offsets from the base line of the segment, as ReadFrameLine puts
// them together; the scale is written as a constant 1.0. The reader expects the header's number of
// these lines after each section name.
void NHtrFile::WriteFrameLine(int number, const double* translation, const double* rotation) {
    Print(0, "%d\t%g\t%g\t%g\t%g\t%g\t%g\t1.0\n", number, Written(translation[0]), Written(translation[1]),
          Written(translation[2]), Written(rotation[0]), Written(rotation[1]), Written(rotation[2]));
}

// Goes after the last frame section. The frame reader works by counts and does not look for this
// mark, but ReadStructure fails if it comes before the frames.
void NHtrFile::WriteEnd() {
    Print(0, "%s\n", htrSectionWords[HtrSectionEnd]);
}

} // namespace zyn
