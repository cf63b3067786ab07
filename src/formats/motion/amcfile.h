// NAmcFile: the text of Acclaim motion (AMC) files both ways: the header pass into the motion options, the
// frame pass that keys the skeleton's curves, and the frames printed from the scene nodes' curves.
#pragma once

#include "formats/motion/motionfile.h"
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/time.h"

namespace zyn {

class NStreamOptionsMotion;
class NZynAsfBone;
class NZynAsfScene;

class NAmcFile : public NMotionFile {
public:
    explicit NAmcFile(bool messagesOn);
    ~NAmcFile() override;

    // Frame rate, start time and frame count of the whole file into the options.
    bool ReadHeader(NStreamOptionsMotion& options);
    // The frames the options select, as keys on the skeleton's curves (the curve filters run in any case). An
    // empty file, or a last frame that the end of the file cut (IsCutFrame), fails with a failure text
    // (GetReadFailure).
    // False, with the refusal noted, when memory cut the read short (the curves made are DropCurves's).
    bool ReadFrames(NZynAsfScene& scene, NStreamOptionsMotion& options);

    void WriteHeader(NZynAsfScene& scene, bool withRate, double rate, bool withRange, int first, int last);
    // The frame's number and the bone lines at the time; parentMatrix (16 doubles) or null. False, with the
    // line not written, at a bone whose value the text cannot hold (GetRefused tells which), or with no bone
    // named and the refusal noted when memory cut the frame short.
    bool WriteFrame(NZynAsfScene& scene, NTime time, int number, const double* parentMatrix);
    // The bone, channel word and value that stopped the last WriteFrame.
    void GetRefused(const char*& bone, const char*& channel, double& value) const {
        bone = refusedBone;
        channel = refusedChannel;
        value = refusedValue;
    }
    // The frames to come run from start by period, count of them: their curve values are then evaluated bone
    // by bone in blocks of frames, so that each curve is read in order while the lines go frame by frame.
    void SetFrameSteps(NZynAsfScene& scene, NTime start, NTime period, int count);

private:
    // ReadFrames's work, which throws std::bad_alloc when memory cuts it short.
    bool ReadFrameLines(NZynAsfScene& scene, NStreamOptionsMotion& options);
    // Lines up to the next frame line or the end of the file.
    void SkipFrame();
    bool AtFrameLine() const;
    // The ":FORMAT" word: 1 accepted, 0 missing, -1 another format (with its error).
    int CheckFormat();
    // What a frame's bone lines were: how many (the root's with them), whether the other bones' lines named
    // the bones of the frame before in its order, and whether the last line lacked its end and some of its
    // bone's channels.
    struct FrameShape {
        int lines = 0;
        bool samePrefix = true;
        bool lastShort = false;
    };
    bool ReadFrameBones(NZynAsfScene& scene, NTime time, FrameShape& shape);
    // Whether a frame that the end of the file closed was cut: it has no bone line, its last line is short,
    // it names fewer bones than the frame before in that frame's order, or, as the only frame of a fully
    // specified file, fewer than the bones with channels.
    bool IsCutFrame(NZynAsfScene& scene, const FrameShape& shape, int previousLines) const;
    // lengthScale turns centimetres into file units.
    bool WriteBones(NZynAsfBone* root, NTime time, const double* parentMatrix, double lengthScale);
    const char* refusedBone = nullptr;
    const char* refusedChannel = nullptr;
    double refusedValue = 0.0;

    // The linked curve values of a bone at the time: translation, rotation, scaling, and which of the three
    // were found (bits 0, 1, 2); from the block of frames when it holds the time.
    void EvaluateBone(NZynAsfBone* bone, NTime time, double* values);
    void EvaluateBlock(int first);

    int hits[10] = {};
    // The bone each line of the last frame named (other than "root"), by the line's place in the frame.
    struct LineBone {
        std::string word;
        NZynAsfBone* bone = nullptr;
    };
    std::vector<LineBone> lineBones;
    // The frames of SetFrameSteps and the block of their values: for each bone with channels (slot order)
    // BlockFrames frames of ValuesPerFrame doubles.
    static constexpr int BlockFrames = 256;
    static constexpr int ValuesPerFrame = 10;
    std::vector<NZynAsfBone*> stepBones;
    std::unordered_map<const NZynAsfBone*, int> stepSlots;
    NTime stepStart;
    NTime stepPeriod;
    int stepCount = 0;
    int blockFirst = -1;
    std::vector<double> block;
};

// Three angles in the axis sequence of an Euler order code as angles about X, Y and Z.
void ReorderAngles(double* xyz, const double* angles, int code);

} // namespace zyn
