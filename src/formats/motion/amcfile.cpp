// NAmcFile: the two read passes of AMC files, the bone lines of a frame, and the frames written from the
// linked curve nodes.
#include "formats/motion/amcfile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "animation/fcurvenode.h"
#include "formats/motion/asffile.h"
#include "formats/motion/asfscene.h"
#include "formats/motion/motionshortage.h"
#include "formats/motion/streamoptionsmotion.h"
#include "foundation/kinematics.h"
#include "foundation/matrix.h"

namespace zyn {

namespace {

// ":" last: it takes any other line that begins with a colon.
constexpr const char* keywords[] = {
    ":FORMAT",      ":FULLY-SPECIFIED", ":DEGREES", ":ASF-FILE", ":ASF-PATH", ":SAMPLES-PER-SECOND",
    ":FRAME-RANGE", ":KEYFRAME-LIST",   ":SMPTE",   ":"};
// The values index both keywords and hits, so this list, the keyword table and the ten counters
// must keep the same order and length.
enum : int {
    KeywordFormat = 0,
    KeywordFullySpecified,
    KeywordDegrees,
    KeywordAsfFile,
    KeywordAsfPath,
    KeywordSamplesPerSecond,
    KeywordFrameRange,
    KeywordKeyframeList,
    KeywordSmpte,
    KeywordOther
};
constexpr const char* acceptedFormat = "FIRSTFRAME-INDEXED";
constexpr const char* frameText = "Reading AMC animation frames";

// Times further than this many ticks from 0 are refused: a frame number cannot move a key out of the time
// range.
constexpr double TimeLimit = 4.0e18;

// The factor from file lengths to centimetres; 1 when the length unit is not positive.
double LengthFactor(const NZynAsfScene& scene) {
    // File lengths are multiplied by this on reading: with 2.54 cm to the inch, a LengthUnit of
    // 0.5 gives 5.08 cm for each file unit.
    return scene.LengthUnit > 0.0 ? AsfCentimetresPerInch / scene.LengthUnit : 1.0;
}

// start + period x steps, false when it leaves the time range.
bool OffsetTime(NTime start, NTime period, double steps, NTime& time) {
    // The product is first made in double, where it cannot wrap round, and serves only for the
    // range check; the time itself comes from whole ticks below.
    const double ticks =
        static_cast<double>(start.GetTicks()) + static_cast<double>(period.GetTicks()) * steps;
    // Written as a negated "less than" so that a NaN, for which the comparison is false, is
    // refused together with the values that are too large.
    if (!(std::fabs(ticks) < TimeLimit)) {
        return false;
    }
    time = start + period * static_cast<std::int64_t>(steps);
    return true;
}

// The operands change places on the way to MatrixMultiplyRotation. WriteBones passes the
// destination as the first operand too, so the multiplication underneath has to accept an output
// that overlaps an input.
void Times(double* d, const double* a, const double* b) {
    MatrixMultiplyRotation(d, b, a);
}

} // namespace

// Each case undoes one axis sequence. With code 4 the angles come in the order Y, Z, X, so (10,
// 20, 30) becomes X = 30, Y = 10, Z = 20. Codes without a case, 0 among them, leave the order as
// it is. The result is gathered in a local array first, so xyz and a may be the same array.
void ReorderAngles(double* xyz, const double* a, int code) {
    double out[3] = {a[0], a[1], a[2]};
    switch (code) {
    case 2:
        out[0] = a[0], out[1] = a[2], out[2] = a[1];
        break;
    case 4:
        out[0] = a[2], out[1] = a[0], out[2] = a[1];
        break;
    case 6:
        out[0] = a[1], out[1] = a[0], out[2] = a[2];
        break;
    case 8:
        out[0] = a[1], out[1] = a[2], out[2] = a[0];
        break;
    case 10:
        out[0] = a[2], out[1] = a[1], out[2] = a[0];
        break;
    default:
        break;
    }
    xyz[0] = out[0];
    xyz[1] = out[1];
    xyz[2] = out[2];
}

NAmcFile::NAmcFile(bool messagesOn) : NMotionFile("AMC", AcclaimDelimiters, "#", true, messagesOn) {}

NAmcFile::~NAmcFile() {
    Close();
}

// A frame line is recognised only by beginning with a number: a scan that does not move from the
// start found none. The scan works on a copy of the position, so the number is still there for the
// caller to read.
bool NAmcFile::AtFrameLine() const {
    double value = 0.0;
    const char* at = GetPosition();
    return HasLine() && ScanNumber(at, GetLineEnd(), value) != at;
}

void NAmcFile::SkipFrame() {
    // The step comes before the test because the current line is the frame line itself. The loop
    // stops on the next frame line without consuming it, so the caller's loop can count it.
    while (NextLine() && !AtFrameLine()) {
    }
}

// Both passes treat 0 and -1 alike and fail on anything but 1; the difference is only that a
// missing word gives no error message.
int NAmcFile::CheckFormat() {
    NString word;
    if (!ReadWord(word)) {
        return 0;
    }
    if (strcasecmp(word, acceptedFormat) != 0) {
        Error("Unsupported DOF line format\n");
        return -1;
    }
    return 1;
}

// Walks the whole file once, counting frame lines and passing over their bone lines, and fills the
// options only after the walk has succeeded. ReadFrameLines later takes its start, period and
// count from these options, so this pass has to come first.
bool NAmcFile::ReadHeader(NStreamOptionsMotion& options) {
    double rate = 0.0;
    bool withRate = false;
    std::int64_t first = 0;
    std::int64_t last = 0;
    bool withRange = false;
    std::int64_t frames = 0;
    if (!Rewind()) {
        return false;
    }
    ResetKeywordCounts(keywords, hits);
    while (HasLine()) {
        switch (MatchKeyword(keywords, hits)) {
        // No keyword matched, so the line has to open a frame with a whole number. The number's
        // value is not used here; only the count of such lines matters.
        case -1: {
            int number = 0;
            if (!ReadInt(number)) {
                return false;
            }
            ++frames;
            SkipFrame();
            break;
        }
        case KeywordFormat:
            if (CheckFormat() != 1) {
                return false;
            }
            NextLine();
            break;
        case KeywordSamplesPerSecond: {
            double value = 0.0;
            // A rate that is not a positive finite number counts as absent.
            if (ReadDouble(value) && value > 0.0 && std::isfinite(value)) {
                rate = value;
                withRate = true;
            }
            NextLine();
            break;
        }
        case KeywordFrameRange: {
            int from = 0;
            int to = 0;
            char dash = 0;
            // The first number is kept even when the rest of the range is malformed: "10-" or
            // "10-5" still sets the start time from 10 but puts no limit on the frame count.
            if (ReadInt(from)) {
                first = from;
                withRange = GetChar(dash) && dash == '-' && ReadInt(to) && to >= from;
                if (withRange) {
                    last = to;
                }
            }
            NextLine();
            break;
        }
        default:
            NextLine();
            break;
        }
    }
    // Tested after the loop, so that a file with an overlong line fails instead of passing with
    // the frames counted up to there.
    if (IsLineTooLong()) {
        return false;
    }
    // The rate has to go in before GetFramePeriod is asked below, because the start time is
    // counted in frame periods. Without a usable rate the options keep the one they had.
    if (withRate) {
        options.SetFrameRate(0, rate);
    }
    // The range can only lower the count: 1-100 with 120 frame lines gives 100, while 1-100 with
    // 40 frame lines stays at 40. The 64-bit type keeps the difference of two int bounds from
    // overflowing.
    if (withRange && last - first + 1 < frames) {
        frames = last - first + 1;
    }
    NTime start;
    // The start is the first frame number times the period, so a range from 30 at 30 frames per
    // second starts at about one second. A start outside the time range falls back to 0 and does
    // not fail the header.
    if (!OffsetTime(NTime(), options.GetFramePeriod(), static_cast<double>(first), start)) {
        start = NTime();
    }
    options.SetStartTime(start);
    options.SetFrameCount(static_cast<int>(std::min<std::int64_t>(frames, INT32_MAX)));
    return true;
}

bool NAmcFile::ReadFrames(NZynAsfScene& scene, NStreamOptionsMotion& options) {
    return FalseOnShortage([&] { return ReadFrameLines(scene, options); });
}

// Keys the frames on the root's curves between BeginCurves and EndCurves. A failure inside the
// loop only clears read and leaves the loop, so that control still reaches EndCurves at the
// bottom.
bool NAmcFile::ReadFrameLines(NZynAsfScene& scene, NStreamOptionsMotion& options) {
    NZynAsfBone* root = scene.GetRoot();
    if (root == nullptr) {
        return false;
    }
    const NTime start = options.GetStartTime();
    const NTime period = options.GetFramePeriod();
    const int count = options.GetFrameCount();
    // Rewinding is done apart from the curve calls so that its result is known even when those
    // fail; the check for an empty file depends on it.
    const bool rewound = Rewind();
    ResetKeywordCounts(keywords, hits);
    // The remembered bones are pointers into the skeleton of an earlier pass and must not answer
    // for this one.
    lineBones.clear();
    // A bone without its curves would read as a success without its keys.
    bool read = root->CreateCurves() && root->BeginCurves() && rewound;
    int framesRead = 0;
    // The old failure text is cleared before NoteIfEmpty, which may set a new one.
    ClearReadFailure();
    if (rewound && NoteIfEmpty()) {
        read = false;
    }
    // The bone lines of the frame before; -1 before the first frame.
    int previousLines = -1;
    // The end of the file is told by the line, not the end flag: the header pass ran to the end already.
    while (read && HasLine()) {
        const int keyword = MatchKeyword(keywords, hits);
        if (keyword < 0) {
            double number = 0.0;
            NTime time;
            // Frame 1 falls on the start time and frame 5 four periods after it. Fractions are cut
            // off towards zero, so 5.7 also gives four periods. Numbers below 0 lead to times
            // before the start.
            if (!ReadDouble(number) || !std::isfinite(number) ||
                !OffsetTime(start, period, std::trunc(number - 1.0), time)) {
                Error("Unknown keyword\n");
                read = false;
                break;
            }
            // A count of 0 means no limit: the frames are read to the end of the file, and
            // progress stays at 0 because there is nothing to divide by.
            if (count == 0) {
                options.ReportStatus(0, frameText, 0.0f);
            } else {
                // The limit counts the frames read, not their numbers. Leaving here keeps read
                // true, as the rest of the file is left out on purpose.
                if (framesRead >= count) {
                    break;
                }
                // The long long factor keeps the product from overflowing int, which it would do
                // above some 21 million frames. 50 frames of 200 report 25.
                options.ReportStatus(0, frameText, static_cast<float>(framesRead * 100LL / count));
            }
            FrameShape shape;
            if (!ReadFrameBones(scene, time, shape)) {
                read = false;
                break;
            }
            ++framesRead;
            // Only a frame that ran into the end of the file can be cut; one followed by another
            // frame line is accepted with whatever bones it has.
            if (!HasLine() && IsCutFrame(scene, shape, previousLines)) {
                SetReadFailure("The AMC file ends inside frame " + std::to_string(framesRead) + " (" +
                               std::to_string(shape.lines) + " bone lines read); the file is cut.");
                read = false;
                break;
            }
            previousLines = shape.lines;
            // ReadFrameBones already stands on the next frame line, so a further NextLine here
            // would lose that frame.
            continue;
        }
        if (keyword == KeywordFormat) {
            if (CheckFormat() != 1) {
                read = false;
                break;
            }
        } else if (keyword == KeywordOther) {
            Warning("Ignoring unknown keyword (:%s)\n", GetPosition());
        }
        // A keyword line must be followed by another line, so a file that ends on one fails in
        // this pass, although the header pass accepts it.
        if (!NextLine()) {
            Error("Unexpected end of file\n");
            read = false;
        }
    }
    if (IsLineTooLong()) {
        read = false;
    }
    // Runs after failures as well, and its own failure turns an otherwise good read into a failed
    // one.
    if (!root->EndCurves()) {
        read = false;
    }
    return read;
}

// Example: after a frame of 30 lines, a last frame of 18 is cut if its bones follow the same
// order, but whole if it names other bones, since it may be sparse by intent. The first frame has
// nothing to compare with, and its samePrefix is already false once it names a bone other than the
// root; previousLines of -1 therefore leads past that test.
bool NAmcFile::IsCutFrame(NZynAsfScene& scene, const FrameShape& shape, int previousLines) const {
    if (shape.lines == 0 || shape.lastShort) {
        return true;
    }
    if (previousLines >= 0) {
        // The frame before named these bones in this order, and more of them.
        return shape.samePrefix && shape.lines < previousLines;
    }
    // The only frame: a fully specified file names every bone with channels.
    if (hits[KeywordFullySpecified] == 0) {
        // Without the keyword a frame may leave bones out, so a low line count proves nothing.
        return false;
    }
    const std::vector<NZynAsfBone*> order = scene.GetRoot()->PreOrder();
    // A count that memory refused (noted) cannot tell a whole frame: the read fails for memory.
    if (order.empty()) {
        return true;
    }
    int withChannels = 0;
    for (const NZynAsfBone* bone : order) {
        withChannels += bone->DofCount > 0 ? 1 : 0;
    }
    return shape.lines < withChannels;
}

// Returns true both at the next frame line, which stays unread, and at the end of the file; the
// caller tells the two apart with HasLine. False means an unknown or repeated root name, or values
// the bone did not take.
bool NAmcFile::ReadFrameBones(NZynAsfScene& scene, NTime time, FrameShape& shape) {
    NZynAsfBone* root = scene.GetRoot();
    const double lengthFactor = LengthFactor(scene);
    bool rootSeen = false;
    std::size_t lineIndex = 0;
    shape = FrameShape{};
    while (NextLine()) {
        if (AtFrameLine()) {
            return true;
        }
        std::string_view word;
        // A line that yields no word is passed over and counts neither in shape.lines nor in
        // lineIndex, so it does not shift the comparison with the frame before.
        if (!ReadWordView(word, NZynAsfBone::ReadNameLength)) {
            continue;
        }
        // The word as a string of its own, made only for a look-up or a message.
        char name[NZynAsfBone::ReadNameLength + 1];
        // The copy has no length check of its own: it relies on ReadWordView having been given
        // ReadNameLength as its limit, which leaves one place for the terminator.
        auto nameText = [&name, word]() {
            std::memcpy(name, word.data(), word.size());
            name[word.size()] = '\0';
            return name;
        };
        NZynAsfBone* bone = nullptr;
        // The root stays out of lineBones, so the other bones keep their indexes wherever its line
        // stands. A second "root" line in the same frame gets no bone and ends in the error below.
        if (word == "root") {
            bone = rootSeen ? nullptr : root;
            rootSeen = true;
        } else {
            // Frames name their bones in the same order, so the bone of this line in the frame before is
            // the answer when the word is the same (the skeleton does not change during the pass).
            if (lineIndex < lineBones.size() && lineBones[lineIndex].word == word) {
                bone = lineBones[lineIndex].bone;
            } else {
                // Reached when the word differs from the frame before or when this frame has more
                // lines than any remembered so far. The entry is then replaced, so the next frame
                // compares with the newest names.
                shape.samePrefix = false;
                bone = scene.FindBone(nameText());
                if (lineIndex >= lineBones.size()) {
                    lineBones.resize(lineIndex + 1);
                }
                lineBones[lineIndex].word.assign(word);
                lineBones[lineIndex].bone = bone;
            }
            ++lineIndex;
        }
        if (bone == nullptr) {
            Error("Unknown bone name (%s)\n", nameText());
            return false;
        }
        // Channels missing from a short line stay at 0, and AddFrameValues receives those zeros
        // along with the numbers that were read.
        double values[NZynAsfBone::MaxDof] = {};
        const int count = ReadDoubles(values, NZynAsfBone::MaxDof);
        if (!bone->AddFrameValues(values, time, lengthFactor, scene.AngleUnit)) {
            return false;
        }
        ++shape.lines;
        // A line without its line end and short of its bone's channels is where a cut file ends.
        shape.lastShort = count < bone->DofCount && !LineHasEnd();
    }
    return true;
}

// The two flags at the end are written for every file, while the rate and the range depend on the
// caller. The range is printed as "1-120", the form that ReadHeader takes apart at the dash.
void NAmcFile::WriteHeader(NZynAsfScene&, bool withRate, double rate, bool withRange, int first, int last) {
    if (withRate) {
        Print(0, "%s %g\n", keywords[KeywordSamplesPerSecond], rate);
    }
    if (withRange) {
        Print(0, "%s %d-%d\n", keywords[KeywordFrameRange], first, last);
    }
    Print(0, "%s\n", keywords[KeywordFullySpecified]);
    Print(0, "%s\n", keywords[KeywordDegrees]);
}

// The refusal is cleared at the start, so GetRefused speaks only of the latest call. The number
// line goes out before the bones, so a frame that fails has already printed it and the bones
// before the failing one. A scene without a root writes the number alone and succeeds.
bool NAmcFile::WriteFrame(NZynAsfScene& scene, NTime time, int number, const double* parentMatrix) {
    refusedBone = nullptr;
    refusedChannel = nullptr;
    refusedValue = 0.0;
    Print(0, "%d\n", number);
    // A frame that memory cut short names no bone: the write has failed for memory (noted).
    return scene.GetRoot() == nullptr || FalseOnShortage([&] {
               return WriteBones(scene.GetRoot(), time, parentMatrix, scene.LengthUnit * AsfInchesPerCentimetre);
           });
}

// Only prepares the steps; the values are evaluated when EvaluateBone first needs them. A block
// then stays in use until a frame outside it is asked for, so the curves must not change between
// this call and the last WriteFrame of the run.
void NAmcFile::SetFrameSteps(NZynAsfScene& scene, NTime start, NTime period, int count) {
    stepBones.clear();
    stepSlots.clear();
    block.clear();
    blockFirst = -1;
    stepStart = start;
    stepPeriod = period;
    // A count of 0 turns the blocks off. It is forced for a period that is not positive, because
    // EvaluateBone divides by the period's ticks.
    stepCount = period.GetTicks() > 0 ? std::max(count, 0) : 0;
    if (scene.GetRoot() == nullptr) {
        stepCount = 0;
        return;
    }
    try {
        for (NZynAsfBone* bone : scene.GetRoot()->PreOrder()) {
            if (bone->DofCount > 0) {
                // The slot is the index the bone is about to get, so it has to be taken before
                // push_back.
                stepSlots.emplace(bone, static_cast<int>(stepBones.size()));
                stepBones.push_back(bone);
            }
        }
    } catch (const std::bad_alloc&) {
        // Without the steps each bone's values are evaluated at their frame, the same values one by one:
        // nothing of the text is lost.
        stepBones.clear();
        stepSlots.clear();
        stepCount = 0;
    }
}

namespace {

// Writes only the parts that have a curve node, so the caller must hand in zeroed values. The last
// double holds the found bits: translation and rotation without scaling give 1 + 2 = 3.
// Translation and rotation count only if at least three components were evaluated.
void EvaluateLinkedCurves(const NZynAsfBone& bone, NTime time, double* values) {
    int found = 0;
    double read[4] = {0, 0, 0, 0};
    if (bone.TranslationCurveNode != nullptr && bone.TranslationCurveNode->Evaluate(read, time) >= 3) {
        values[0] = read[0], values[1] = read[1], values[2] = read[2];
        found |= 1;
    }
    if (bone.RotationCurveNode != nullptr && bone.RotationCurveNode->Evaluate(read, time) >= 3) {
        values[3] = read[0], values[4] = read[1], values[5] = read[2];
        found |= 2;
    }
    if (bone.ScalingCurveNode != nullptr) {
        // Starts at 1 so that a component which Evaluate leaves untouched does not scale the bone
        // to nothing.
        double scaling[4] = {1, 1, 1, 0};
        bone.ScalingCurveNode->Evaluate(scaling, time);
        values[6] = scaling[0], values[7] = scaling[1], values[8] = scaling[2];
        found |= 4;
    }
    values[9] = found;
}

} // namespace

void NAmcFile::EvaluateBlock(int first) {
    // The last block may be short: with 600 steps and first at 512, 88 frames are evaluated. The
    // storage keeps its full size, so the distance from one bone to the next stays the same.
    const int frames = std::min(BlockFrames, stepCount - first);
    block.assign(stepBones.size() * BlockFrames * ValuesPerFrame, 0.0);
    // Bone by bone, each curve read from the block's first frame on.
    for (std::size_t slot = 0; slot < stepBones.size(); ++slot) {
        double* values = block.data() + slot * BlockFrames * ValuesPerFrame;
        NTime time = stepStart + stepPeriod * static_cast<std::int64_t>(first);
        for (int f = 0; f < frames; ++f, time += stepPeriod) {
            EvaluateLinkedCurves(*stepBones[slot], time, values + f * ValuesPerFrame);
        }
    }
    // Set last, once the values are in place, because EvaluateBone takes it as the sign that the
    // block can be read.
    blockFirst = first;
}

void NAmcFile::EvaluateBone(NZynAsfBone* bone, NTime time, double* values) {
    auto slot = stepSlots.find(bone);
    const std::int64_t offset = (time - stepStart).GetTicks();
    // Only times that lie exactly on a step come from the block. With a start of 0 and a period of
    // 100 ticks, 300 is frame 3, while 350 is evaluated directly. The test of stepCount comes
    // first, as it guarantees a period above 0 for the division.
    if (stepCount > 0 && slot != stepSlots.end() && offset >= 0 && offset % stepPeriod.GetTicks() == 0 &&
        offset / stepPeriod.GetTicks() < stepCount) {
        const int frame = static_cast<int>(offset / stepPeriod.GetTicks());
        // A new block begins at the frame asked for, so a run forward fills it once per 256
        // frames, while a step back before blockFirst evaluates a whole block again.
        if (blockFirst < 0 || frame < blockFirst || frame >= blockFirst + BlockFrames) {
            try {
                EvaluateBlock(frame);
            } catch (const std::bad_alloc&) {
                // No room for the block: the values of this bone at this frame, evaluated one by one, are
                // the same.
                block.clear();
                blockFirst = -1;
                std::fill(values, values + ValuesPerFrame, 0.0);
                EvaluateLinkedCurves(*bone, time, values);
                return;
            }
        }
        // The bone's slot is the outer index and the frame the inner one: slot 2 at the block's
        // frame 5 starts at (2 x 256 + 5) x 10 = 5170.
        const double* cached =
            block.data() +
            (static_cast<std::size_t>(slot->second) * BlockFrames + (frame - blockFirst)) * ValuesPerFrame;
        std::copy(cached, cached + ValuesPerFrame, values);
        return;
    }
    std::fill(values, values + ValuesPerFrame, 0.0);
    EvaluateLinkedCurves(*bone, time, values);
}

// The caller's matrix acts in full on the root only. Below it just scales are handed down: a bone
// scaled by 2 under a parent scaled by 3 passes 6 to its children, whose translations are
// multiplied by that.
bool NAmcFile::WriteBones(NZynAsfBone* root, NTime time, const double* parentMatrix, double lengthScale) {
    // Bones in pre-order on their own stack; each child gets its parent's scale matrix K as its matrix.
    struct Entry {
        NZynAsfBone* bone;
        bool hasMatrix;
        double g[16];
    };
    std::vector<Entry> stack(1);
    stack[0].bone = root;
    stack[0].hasMatrix = parentMatrix != nullptr;
    if (parentMatrix != nullptr) {
        MatrixCopyFull(stack[0].g, parentMatrix);
    } else {
        MatrixIdentity(stack[0].g);
    }
    while (!stack.empty()) {
        // The entry is copied before the pop because g points into it and the pushes below may
        // move the stack's storage.
        Entry entry = stack.back();
        stack.pop_back();
        NZynAsfBone* bone = entry.bone;
        const double* g = entry.hasMatrix ? entry.g : nullptr;
        double k[16];
        MatrixIdentity(k);
        // The scale of the incoming matrix goes into k even for a bone without channels, so such a
        // bone still passes it on to its children.
        if (g != nullptr) {
            double s[3];
            MatrixGetScaling(s, g);
            k[0] = s[0];
            k[5] = s[1];
            k[10] = s[2];
        }
        if (bone->DofCount > 0) {
            double values[ValuesPerFrame];
            EvaluateBone(bone, time, values);
            const int found = static_cast<int>(values[9]);
            double t[3] = {0, 0, 0};
            double r[3] = {0, 0, 0};
            if ((found & 1) != 0) {
                t[0] = values[0], t[1] = values[1], t[2] = values[2];
            }
            if ((found & 2) != 0) {
                r[0] = values[3], r[1] = values[4], r[2] = values[5];
            }
            if ((found & 4) != 0) {
                for (int row = 0; row < 3; ++row) {
                    for (int c = 0; c < 4; ++c) {
                        k[4 * row + c] *= values[6 + row];
                    }
                }
            }
            double rotation[16];
            MatrixIdentity(rotation);
            EulerXYZToMatrix(rotation, r);
            if (g != nullptr) {
                double moved[3];
                MatrixTransformPoint(moved, g, t);
                t[0] = moved[0], t[1] = moved[1], t[2] = moved[2];
                double axes[16];
                MatrixCopyFull(axes, g);
                // The scale is taken out of the axes, so that only the matrix's rotation is
                // combined with the bone's.
                MatrixNormalizeAxes(axes, axes);
                Times(rotation, rotation, axes);
                MatrixToEulerXYZ(r, rotation);
                MatrixIdentity(rotation);
                EulerXYZToMatrix(rotation, r);
            }
            double cp[16];
            MatrixIdentity(cp);
            double pp[3] = {0, 0, 0};
            // The root has no parent, so its axes stay the identity and no offset is subtracted.
            if (bone->Parent != nullptr) {
                MatrixCopyFull(cp, bone->ParentAxisMatrix);
                pp[0] = bone->ParentOffset[0], pp[1] = bone->ParentOffset[1], pp[2] = bone->ParentOffset[2];
            }
            double a[16];
            MatrixIdentity(a);
            Times(a, rotation, cp);
            Times(a, a, bone->InverseAxisMatrix);
            // The angles have to be extracted in the sequence that the bone's channels form, since
            // the same rotation has other angles in another sequence. ReorderAngles then sorts
            // them by axis.
            const int order = OrderFromChannels(bone->Dof, bone->DofCount);
            double angles[3];
            MatrixToEuler(angles, a, order);
            double xyz[3];
            ReorderAngles(xyz, angles, order);
            double global[3];
            // The translation is turned by the parent's axis matrix, freed of the offset and only
            // then turned by the bone's inverse axes; the offset has to go between the two turns.
            // A bone that stands exactly at its ParentOffset is thus written with translation 0.
            RotateVectorByMatrix(global, cp, t);
            for (int c = 0; c < 3; ++c) {
                global[c] -= pp[c];
            }
            double local[3];
            RotateVectorByMatrix(local, bone->InverseAxisMatrix, global);
            double written[NZynAsfBone::MaxDof];
            for (int i = 0; i < bone->DofCount; ++i) {
                const int code = bone->Dof[i];
                written[i] = code <= AsfTz ? local[code] * lengthScale : xyz[AsfRx - code];
                // The whole line is checked before any of it is printed, so a refused bone leaves
                // no partial line. refusedBone points into the bone's own name and is valid only
                // as long as that name is.
                if (!std::isfinite(written[i])) {
                    refusedBone = bone->Name.c_str();
                    refusedChannel = AsfChannelWords[code];
                    refusedValue = written[i];
                    return false;
                }
            }
            Print(0, "%s ", bone->Name.c_str());
            for (int i = 0; i < bone->DofCount; ++i) {
                // Adding 0 turns a negative zero into 0, so that no "-0" is written.
                Print(0, " %g", written[i] + 0.0);
            }
            Print(0, "\n");
        }
        // Pushed in reverse so that the first child is popped first: for children A and B, A and
        // all below it are written before B.
        for (auto child = bone->Children.rbegin(); child != bone->Children.rend(); ++child) {
            Entry next;
            next.bone = *child;
            next.hasMatrix = true;
            MatrixCopyFull(next.g, k);
            stack.push_back(next);
        }
    }
    return true;
}

} // namespace zyn
