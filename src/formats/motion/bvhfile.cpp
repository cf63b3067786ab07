// NBvhFile: the BVH text both ways, the header scan, and the joints' nodes and keys.
#include "formats/motion/bvhfile.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <new>
#include <string>

#include "animation/fcurvenode.h"
#include "formats/motion/motionscene.h"
#include "formats/motion/motionshortage.h"
#include "formats/motion/streamoptionsmotion.h"
#include "foundation/kinematics.h"
#include "foundation/matrix.h"
#include "scene/node.h"
#include "scene/nodelimits.h"
#include "scene/takenode.h"

namespace zyn {

namespace {

constexpr const char* bvhDelimiters = " \t\r\n";

// The keyword tables; the channel names in channel-code order.
constexpr const char* sectionWords[] = {"HIERARCHY", "MOTION"};
// The enumerators index the table above them, and the reader compares the result of MatchKeyword
// with them, a negative result meaning no match. A word and its enumerator therefore have to move
// together.
enum : int { SectionHierarchy = 0, SectionMotion };
constexpr const char* rootWords[] = {"ROOT"};
constexpr const char* blockWords[] = {"{", "OFFSET", "CHANNELS", "JOINT", "End Site", "}"};
enum : int { BlockOpen = 0, BlockOffset, BlockChannels, BlockJoint, BlockEndSite, BlockClose };
// The index found here is stored in the joint as its channel code. Codes up to BvhZposition index
// the translation directly, and the others index the angles after BvhXrotation is subtracted, so
// positions stay before rotations and x, y, z keep their order.
constexpr const char* channelWords[] = {"Xposition", "Yposition", "Zposition",
                                        "Xrotation", "Yrotation", "Zrotation"};
constexpr const char* motionWords[] = {"Frames:", "Frame Time:"};
enum : int { MotionFrames = 0, MotionFrameTime };

// Offset components this small are written as 0.
constexpr double SmallOffset = 0.00001;

// The sign is kept and the limit itself counts as small: -0.00002 is written as it is, 0.00001 and
// -0.000004 become 0. A NaN fails the comparison and is written as 0 too.
double WrittenOffset(double value) {
    return std::fabs(value) > SmallOffset ? value : 0.0;
}

// The indentation of a block at a depth.
int Indent(int level) {
    // Blocks nested deeper than the maximum share one indentation, which loses nothing on reading
    // because the braces carry the nesting.
    return std::min(level, NBvhFile::MaxIndentLevel);
}

} // namespace

NBvhFile::NBvhFile(bool messagesOn) : NMotionFile("BioVision", bvhDelimiters, "", true, messagesOn) {}

NBvhFile::~NBvhFile() {
    DeleteJoints();
    Close();
}

// The flat list holds each joint that AddJoint made, so no tree walk is needed. The channel total
// goes back to 0 with it, since ReadChannels adds to it and a second read would otherwise expect
// the values of both skeletons in a frame line.
void NBvhFile::DeleteJoints() {
    for (NBvhJoint* joint : joints) {
        delete joint;
    }
    joints.clear();
    totalChannelCount = 0;
}

// Joints are appended as the file is read, so a parent stands before its children in the list.
// Building the nodes and handing out the frame values both depend on that order.
NBvhJoint* NBvhFile::AddJoint(NBvhJoint* parent) {
    // A shortage throws, for the read to answer with code 7.
    std::unique_ptr<NBvhJoint> made(new NBvhJoint());
    // The joint enters the list while the unique_ptr still owns it, so a throw here frees it. From
    // then on the list owns it, and a throw while it is linked to its parent still leaves it for
    // DeleteJoints.
    joints.push_back(made.get());
    NBvhJoint* joint = made.release();
    joint->parent = parent;
    if (parent != nullptr) {
        parent->children.push_back(joint);
    }
    return joint;
}

// Looks for the MOTION section by stepping over lines, without parsing the hierarchy or touching
// the joints, and lets the header set the rate and frame count in the options.
bool NBvhFile::ReadOptions(NStreamOptionsMotion& options) {
    bool read = false;
    if (Rewind()) {
        while (!IsEnd()) {
            if (MatchKeyword(sectionWords) == SectionMotion) {
                read = NextLine() && ReadMotionHeader(&options);
                break;
            }
            NextLine();
        }
    }
    // Set whether or not a motion header was found.
    options.SetOption(NStreamOptionsMotion::ImportCreateReferenceNode, 1);
    return read;
}

bool NBvhFile::ReadStructure() {
    return FalseOnShortage([&] { return ReadStructureWhole(); });
}

// Succeeds by way of the MOTION header alone: a file that ends before it, or a line that is
// neither section word where one is expected, gives false. The reader is left on the frame time
// line, from which ReadFramesWhole steps to the first frame.
bool NBvhFile::ReadStructureWhole() {
    if (!Rewind()) {
        return false;
    }
    while (!IsEnd()) {
        switch (MatchKeyword(sectionWords)) {
        case SectionHierarchy:
            NextLine();
            if (!ReadRoot()) {
                return false;
            }
            // ReadRoot stops on the root's closing brace, so this step brings up the line after
            // the hierarchy.
            NextLine();
            break;
        case SectionMotion:
            // Without options the header sets just frameCount and frameTime.
            return NextLine() && ReadMotionHeader(nullptr);
        default:
            return false;
        }
    }
    return false;
}

bool NBvhFile::ReadRoot() {
    if (MatchKeyword(rootWords) < 0) {
        return false;
    }
    // Joints of an earlier read go once a ROOT line is certain; a failure further down leaves the
    // new, partial list in place until the next DeleteJoints.
    DeleteJoints();
    NBvhJoint* root = AddJoint(nullptr);
    if (!ReadWordBuffer(root->name, NBvhJoint::NameLength) || !ReadJointHead(root)) {
        return false;
    }
    // The blocks are read with the open joints as the stack: a deep file cannot exhaust the call stack.
    NBvhJoint* open = root;
    while (open != nullptr) {
        switch (MatchKeyword(blockWords)) {
        case BlockJoint: {
            NBvhJoint* child = AddJoint(open);
            if (!ReadWordBuffer(child->name, NBvhJoint::NameLength) || !ReadJointHead(child)) {
                return false;
            }
            // The child becomes the innermost open block. ReadJointHead has already moved to the
            // line after its CHANNELS, so the loop matches the next keyword without another step.
            open = child;
            break;
        }
        case BlockEndSite:
            if (!ReadEndSite(open)) {
                return false;
            }
            // ReadEndSite stops on its own closing brace; without this step the loop would take
            // that brace for the end of the open joint.
            NextLine();
            break;
        case BlockClose:
            open = open->parent;
            // Closing the root leaves no open joint and ends the loop, with the step past that
            // last brace left to the caller.
            if (open != nullptr) {
                NextLine();
            }
            break;
        default:
            return false;
        }
    }
    return true;
}

// Takes the opening brace, OFFSET and CHANNELS in this fixed order, each on a line of its own, and
// ends on the line after CHANNELS.
bool NBvhFile::ReadJointHead(NBvhJoint* joint) {
    NextLine();
    if (MatchKeyword(blockWords) != BlockOpen) {
        return false;
    }
    NextLine();
    if (!ReadOffset(joint)) {
        return false;
    }
    NextLine();
    if (!ReadChannels(joint)) {
        return false;
    }
    NextLine();
    return true;
}

bool NBvhFile::ReadOffset(NBvhJoint* joint) {
    double values[3];
    if (MatchKeyword(blockWords) != BlockOffset || !ReadValues(values, 3)) {
        return false;
    }
    joint->offset = NZynVector4(values[0], values[1], values[2], 1.0);
    return true;
}

// The names are kept in file order, which is the order of the values in a frame line and of the
// rotations when they are combined. "CHANNELS 3 Zrotation Xrotation Yrotation" gives the codes 5,
// 3, 4. The joint's count and the total change after the last name has matched.
bool NBvhFile::ReadChannels(NBvhJoint* joint) {
    int count = 0;
    if (MatchKeyword(blockWords) != BlockChannels || !ReadInt(count) || count < 0 ||
        count > NBvhJoint::MaxChannels) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        int channel = MatchKeyword(channelWords);
        if (channel < 0) {
            return false;
        }
        joint->channels[i] = channel;
    }
    joint->channelCount = count;
    totalChannelCount += count;
    return true;
}

// An End Site joins the list as a joint with an offset and no CHANNELS line, so the frame reader
// passes over it. Its node is named after the parent, not after the name set here.
bool NBvhFile::ReadEndSite(NBvhJoint* parent) {
    NBvhJoint* site = AddJoint(parent);
    std::snprintf(site->name, sizeof(site->name), "End");
    site->endSite = true;
    NextLine();
    if (MatchKeyword(blockWords) != BlockOpen) {
        return false;
    }
    NextLine();
    if (!ReadOffset(site)) {
        return false;
    }
    NextLine();
    return MatchKeyword(blockWords) == BlockClose;
}

bool NBvhFile::ReadMotionHeader(NStreamOptionsMotion* options) {
    int count = 0;
    if (MatchKeyword(motionWords) != MotionFrames || !ReadInt(count)) {
        return false;
    }
    NextLine();
    double time = 0.0;
    if (MatchKeyword(motionWords) != MotionFrameTime || !ReadDouble(time, 1.0)) {
        return false;
    }
    // A negative frame count is taken as no frames.
    frameCount = count < 0 ? 0 : count;
    frameTime = time;
    // A time of 0.0333333 gives 30.00003 and so the rate 30; 0.4 gives 2.5 and so 2. The rounded
    // rate goes to the options, while frameTime keeps the value of the file.
    if (frameTime > 0.0 && frameTime < DBL_MAX) {
        // Nearest integer rate; exactly one half rounds down.
        double exact = 1.0 / frameTime;
        double rate = std::floor(exact);
        if (exact - rate > 0.5) {
            rate += 1.0;
        }
        if (options != nullptr) {
            options->SetFrameRate(0, rate);
        }
    } else if (options != nullptr) {
        // A time that is zero, negative or not finite gives no rate, so the frame time follows the
        // rate already in the options.
        frameTime = 1.0 / options->GetFrameRate();
    }
    if (options != nullptr) {
        options->SetFrameCount(frameCount);
    }
    return true;
}

bool NBvhFile::ReadValues(double* buffer, int n) {
    for (int i = 0; i < n; ++i) {
        if (!ReadDouble(buffer[i], 1.0)) {
            return false;
        }
    }
    return true;
}

bool NBvhFile::BuildSkeleton(NZynObjectManager* manager, NZynNode* reference, const char* takeName) {
    return FalseOnShortage([&] { return BuildSkeletonWhole(manager, reference, takeName); });
}

bool NBvhFile::BuildSkeletonWhole(NZynObjectManager* manager, NZynNode* reference, const char* takeName) {
    for (NBvhJoint* joint : joints) {
        // An End Site below "Hand" becomes the node "Hand_End".
        NString name(joint->endSite && joint->parent != nullptr ? joint->parent->name : joint->name);
        if (joint->endSite) {
            name += "_End";
        }
        joint->node = CreateLimbNode(manager, name);
        if (joint->node == nullptr) {
            return false;
        }
        NZynNode* node = joint->node;
        NZynVector4 translation(0, 0, 0, 0);
        if (joint->parent != nullptr) {
            // The parent's node exists by now because parents come first in the list. A refused
            // attachment is treated as a memory shortage.
            if (!AttachNewNode(manager, joint->parent->node, node)) {
                throw std::bad_alloc();
            }
            // The offset was read with a fourth component of 1; as a translation it takes 0.
            translation = NZynVector4(joint->offset[0], joint->offset[1], joint->offset[2], 0);
        } else {
            if (!AttachNewNode(manager, reference, node)) {
                throw std::bad_alloc();
            }
            // The skeleton root a writer starts from.
            node->SetMark(true, false);
        }
        node->SetDefaultT(translation);
        node->SetDefaultR(NZynVector4(0, 0, 0, 0));
        NZynTakeNode* take = node->AddTakeNode(takeName);
        node->SetCurrentTakeNode(takeName);
        // The first three curves are the translation's and the last three the rotation's, each in
        // x, y, z order.
        NFCurve* curves[6];
        if (!GetTransformCurves(take, curves, 6)) {
            throw std::bad_alloc();
        }
        std::copy(curves, curves + 3, joint->translationCurves);
        std::copy(curves + 3, curves + 6, joint->rotationCurves);
        // The root gets no limits: they describe a joint relative to its parent joint.
        if (joint->parent == nullptr) {
            continue;
        }
        NZynNodeLimits* limits = OwnLimits(node);
        if (limits == nullptr) {
            throw std::bad_alloc();
        }
        limits->SetAuto(LimitTypeTranslation, false);
        limits->SetDefault(LimitTypeTranslation, translation);
        if (joint->endSite || (joint->children.empty() && joint->channelCount > 0)) {
            // An End Site, or a joint that ends without one: no rotation axis and no length.
            limits->SetAuto(LimitTypeRotation, false);
            limits->SetAxisLength(0.0);
        } else if (joint->children.size() == 1) {
            const NZynVector4& v = joint->children[0]->offset;
            double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            // A child at the joint itself gives no direction, and dividing by its length would
            // fail. An offset of (3, 4, 0) has length 5 and direction (0.6, 0.8, 0).
            if (length > 0.0) {
                double unit[3] = {v[0] / length, v[1] / length, v[2] / length};
                double q[4];
                QuaternionFromXAxis(q, unit);
                // A child along negative x needs a half turn, for which the perpendicular axis is
                // not determined. Fixing it as a half turn about z gives the same angles each
                // time.
                if (std::fabs(q[3]) < 1e-9) {
                    q[0] = 0.0;
                    q[1] = 0.0;
                    q[2] = 1.0;
                    q[3] = 0.0;
                }
                double m[16];
                MatrixIdentity(m);
                QuaternionToMatrix(m, q);
                double angles[3];
                MatrixToEulerXYZ(angles, m);
                NZynVector4 axis(angles[0], angles[1], angles[2], 0);
                limits->SetAuto(LimitTypeRotation, false);
                limits->SetDefault(LimitTypeRotation, axis);
                limits->SetRotationAxis(axis);
                limits->SetAxisLength(length);
                limits->SetRotationType(false);
                limits->SetRotationClampType(true);
                limits->SetMin(LimitTypeRotation, JointRotationMinimum);
                limits->SetMax(LimitTypeRotation, JointRotationMaximum);
            }
        }
    }
    return true;
}

bool NBvhFile::ReadFrames(NStreamOptionsMotion& options) {
    return FalseOnShortage([&] { return ReadFramesWhole(options); });
}

bool NBvhFile::ReadFramesWhole(NStreamOptionsMotion& options) {
    // The options may ask for fewer frames than the file has, but not for more: with 100 in the
    // file, a request for 250 becomes 100 and one for 40 stays 40.
    if (frameCount < options.GetFrameCount()) {
        options.SetFrameCount(frameCount);
    }
    const int count = options.GetFrameCount();
    NTime time = options.GetStartTime();
    const NTime period = options.GetFramePeriod();
    // A frame line holds a number and a separator (or the line end) for each channel.
    const int room = GetRoomForLines(2 * std::max(totalChannelCount, 1));
    for (NBvhJoint* joint : joints) {
        if (joint->endSite) {
            continue;
        }
        for (int axis = 0; axis < 3; ++axis) {
            BeginMotionKeys(joint->rotationCurves[axis], count, room);
            // Translation is keyed just for joints with the full number of channels; the same test
            // has to hold for beginning, setting and ending the keys.
            if (joint->channelCount == NBvhJoint::MaxChannels) {
                BeginMotionKeys(joint->translationCurves[axis], count, room);
            }
        }
    }
    std::vector<double> values(static_cast<std::size_t>(totalChannelCount));
    int frame = 0;
    bool read = MotionFileSound(*this);
    // After the loop, frame is the number of frames that were completed, since each failure leaves
    // by break before the increment. EndMotionKeys is given that number.
    for (; read && frame < count; ++frame) {
        options.ReportStatus(0, nullptr, static_cast<float>(static_cast<double>(frame) * 100.0 / count));
        NextLine();
        if (!ReadValues(values.data(), totalChannelCount) || !MotionFileSound(*this)) {
            // The end of the file before the frames the MOTION section announces, or a line short of them.
            const std::string where = "frame " + std::to_string(frame + 1) + " of " + std::to_string(count);
            if (!IsLineTooLong()) {
                // A missing line, or one without a line end, means the file stops there; a line
                // that is ended but short of values is reported by its number.
                SetReadFailure(!HasLine() || !LineHasEnd()
                                   ? "The BVH file ends inside " + where + "; the file is cut."
                                   : "BVH line " + std::to_string(GetLineNumber()) + " does not hold the " +
                                         std::to_string(totalChannelCount) + " values of " + where + ".");
            }
            read = false;
            break;
        }
        // One pointer runs through the values across all joints. It stays in step because the list
        // order is the order in which the CHANNELS lines were read, and End Sites own no values.
        const double* value = values.data();
        for (NBvhJoint* joint : joints) {
            if (joint->endSite) {
                continue;
            }
            // A position channel replaces the offset on its axis and is not added to it; an axis
            // without a channel keeps the offset.
            joint->translation = joint->offset;
            double r[16];
            MatrixIdentity(r);
            for (int c = 0; c < joint->channelCount; ++c, ++value) {
                int channel = joint->channels[c];
                double q[16];
                MatrixIdentity(q);
                if (channel <= BvhZposition) {
                    joint->translation[channel] = *value;
                } else {
                    double angles[3] = {0, 0, 0};
                    angles[channel - BvhXrotation] = *value;
                    EulerXYZToMatrix(q, angles);
                }
                // Rotations are combined in the order of the channels, so the same angles listed
                // in another order give another rotation. A position channel leaves q the identity
                // and changes nothing. The product is then turned into the XYZ angles that the
                // curves hold, whatever order the file uses.
                MatrixMultiplyRotation(r, r, q);
            }
            MatrixToEulerXYZ(joint->rotation, r);
            // The first frame has no earlier angles from this read to continue from.
            if (frame > 0) {
                NFCurveNode::ContinueAngles(joint->rotation, joint->previousRotation, 0);
            }
            for (int axis = 0; axis < 3; ++axis) {
                joint->previousRotation[axis] = joint->rotation[axis];
                bool keyed =
                    SetMotionKey(joint->rotationCurves[axis], frame, count, time, joint->rotation[axis]);
                if (joint->channelCount == NBvhJoint::MaxChannels) {
                    // The key is set before keyed is tested, so a failed rotation key does not
                    // skip the translation key of the same axis.
                    keyed = SetMotionKey(joint->translationCurves[axis], frame, count, time,
                                         joint->translation[axis]) &&
                            keyed;
                }
                if (!keyed) {
                    read = false;
                }
            }
        }
        if (!read) {
            break;
        }
        time += period;
    }
    // Runs after a failed read too, so that the keys begun above are ended at the frames
    // completed.
    for (NBvhJoint* joint : joints) {
        if (joint->endSite) {
            continue;
        }
        bool translated = joint->channelCount == NBvhJoint::MaxChannels;
        for (int axis = 0; axis < 3; ++axis) {
            EndMotionKeys(joint->rotationCurves[axis], frame);
            if (translated) {
                EndMotionKeys(joint->translationCurves[axis], frame);
            }
        }
        if (!FilterMotionCurves(translated ? joint->translationCurves : nullptr, joint->rotationCurves)) {
            throw std::bad_alloc();
        }
        // A joint that ends without an End Site has channels all the same: when its values never change, one
        // key keeps them, so that the joint is not taken for an End Site when written.
        if (joint->children.empty() && joint->channelCount > 0 && frame > 0) {
            bool keyed = false;
            for (int axis = 0; axis < 3; ++axis) {
                keyed = keyed || joint->rotationCurves[axis]->KeyGetCount() > 0 ||
                        (translated && joint->translationCurves[axis]->KeyGetCount() > 0);
            }
            // Rotation on all three axes gets the key, with the angles of the last frame read; as
            // the values never changed, they hold for the start time as well.
            for (int axis = 0; !keyed && axis < 3; ++axis) {
                joint->rotationCurves[axis]->KeyAppend(options.GetStartTime(),
                                                       static_cast<float>(joint->rotation[axis]));
            }
        }
    }
    return read;
}

void NBvhFile::WriteOffset(const NZynVector4& offset, int level) {
    Print(Indent(level), "%s %g %g %g\n", "OFFSET", WrittenOffset(offset[0]), WrittenOffset(offset[1]),
          WrittenOffset(offset[2]));
}

// Leaves the block open: the caller writes the children or an End Site one level deeper and then
// calls WriteJointEnd with the same level.
void NBvhFile::WriteJoint(const char* name, bool isRoot, const NZynVector4& offset, int level,
                          bool rotationOnly) {
    if (isRoot) {
        Print(0, "%s\n", sectionWords[SectionHierarchy]);
        Print(Indent(level), "%s %s\n", rootWords[0], name);
    } else {
        Print(Indent(level), "%s %s\n", blockWords[BlockJoint], name);
    }
    Print(Indent(level), "{\n");
    WriteOffset(offset, level + 1);
    // The root has six channels even when rotationOnly is set. WriteJointValues makes the same
    // choice, and the two must agree or the values of a frame would shift against the channels.
    if (isRoot || !rotationOnly) {
        Print(Indent(level + 1), "%s 6 %s %s %s %s %s %s\n", blockWords[BlockChannels],
              channelWords[BvhXposition], channelWords[BvhYposition], channelWords[BvhZposition],
              channelWords[BvhZrotation], channelWords[BvhXrotation], channelWords[BvhYrotation]);
    } else {
        Print(Indent(level + 1), "%s 3 %s %s %s\n", blockWords[BlockChannels], channelWords[BvhZrotation],
              channelWords[BvhXrotation], channelWords[BvhYrotation]);
    }
}

void NBvhFile::WriteJointEnd(int level) {
    Print(Indent(level), "}\n");
}

// Unlike WriteJoint, this writes its closing brace itself.
void NBvhFile::WriteEndSite(const NZynVector4& offset, int level) {
    Print(Indent(level), "%s\n", blockWords[BlockEndSite]);
    Print(Indent(level), "{\n");
    WriteOffset(offset, level + 1);
    Print(Indent(level), "}\n");
}

// The tab after each keyword is one of the reader's delimiters. %g keeps six significant digits,
// so a thirtieth of a second is written as 0.0333333, which the reader rounds back to a rate of
// 30.
void NBvhFile::WriteMotionHeader(int count, double time) {
    Print(0, "%s\n", sectionWords[SectionMotion]);
    Print(0, "%s\t%d\n", motionWords[MotionFrames], count);
    Print(0, "%s\t%g\n", motionWords[MotionFrameTime], time);
}

// The angles come in the order z, x, y, as the channel line names them, and the joints have to
// follow in the order of their WriteJoint calls. The line stays open, a space after each value,
// until WriteFrameEnd.
void NBvhFile::WriteJointValues(bool isRoot, const NZynVector4& translation, const double* zxy,
                                bool rotationOnly) {
    if (isRoot || !rotationOnly) {
        Print(0, "%g %g %g %g %g %g ", translation[0], translation[1], translation[2], zxy[0], zxy[1],
              zxy[2]);
    } else {
        Print(0, "%g %g %g ", zxy[0], zxy[1], zxy[2]);
    }
}

void NBvhFile::WriteFrameEnd() {
    Print(0, "\n");
}

} // namespace zyn
