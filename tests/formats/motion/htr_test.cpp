// Tests of the HTR writer and reader: the exact text of a small skeleton, round trips of chains and branched
// skeletons at the common frame rates, the header, units, orders and sections of the text, end nodes and
// the rest pose, every truncated prefix of a written file, and hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "attributes/pose.h"
#include "formats/motion/htrfile.h"
#include "formats/motion/htrio.h"
#include "formats/motion/streamoptionsmotion.h"
#include "foundation/inifile.h"
#include "foundation/kinematics.h"
#include "foundation/matrix.h"
#include "motiontestscene.h"
#include "scene/nodelimits.h"
#include "sceneio/scenebase.h"

using namespace zyn;
using namespace motiontest;

namespace {

// The reader's setting in the settings file of this test program.
void SetMinimizeRotationOffset(bool on) {
    // The value goes through the settings file and is checked on an NHtrFile made afterwards, so
    // the helper proves that a new file object takes up the setting. The setting stays in the
    // settings file after the call: a test that turns it off has to turn it on again.
    NIniFile settings("@Application.txt");
    settings.WriteValue("MotionImportHTR", "MinimizeRotationOffset", on ? "Yes" : "No");
    NHtrFile file(false);
    EXPECT_EQ(file.GetMinimizeRotationOffset(), on);
}

// Writes the scene through a whole writer session and returns the text found on disk. The checks
// are EXPECT and not ASSERT because gtest allows ASSERT only in functions that return void, so
// after a failure the helper runs on.
std::string WriteHtr(SkeletonScene& source, const std::filesystem::path& path, int count, int mode,
                     double rate, int global) {
    NWriterHtr writer(&source.manager);
    EXPECT_TRUE(writer.Open(path.c_str()));
    auto* options = static_cast<NStreamOptionsMotion*>(writer.CreateStreamOptions());
    options->SetFrameCount(count);
    options->SetFrameRate(mode, rate);
    options->SetOption(NStreamOptionsMotion::ExportFromGlobalPosition, global);
    EXPECT_TRUE(writer.Write(source.scene, options)) << writer.GetLastErrorString();
    // The writer is closed before the file is read back, so that the text compared is the finished
    // one.
    EXPECT_TRUE(writer.Close());
    options->Destroy();
    return ReadText(path);
}

// Returns the options the reader made, which the caller has to Destroy, or null when the header is
// refused. Non-null options do not mean a successful read: that answer goes into the optional
// flag. With a negative frame count the options keep the count the reader put there.
NStreamOptionsMotion* ReadHtr(SkeletonScene& target, const std::string& text, bool keepReference,
                              bool* read = nullptr, int frames = -1) {
    NReaderHtr reader(&target.manager);
    EXPECT_TRUE(reader.OpenMemory(text.data(), text.size(), "walk.htr"));
    auto* options = static_cast<NStreamOptionsMotion*>(reader.GetReadOptions(true));
    // The flag is cleared before the early return, so a refused header also counts as a failed
    // read.
    if (read != nullptr) {
        *read = false;
    }
    if (options == nullptr) {
        return nullptr;
    }
    options->SetOption(NStreamOptionsMotion::ImportCreateReferenceNode, keepReference ? 1 : 0);
    if (frames >= 0) {
        options->SetFrameCount(frames);
    }
    bool done = reader.Read(target.scene, options);
    if (read != nullptr) {
        *read = done;
    }
    return options;
}

// A limb whose limits give its bone: rotation axis (0, 0, 90) turns the X axis onto Y.
NZynNode* Limb(SkeletonScene& scene, const char* name, NZynNode* parent, double y, double length) {
    NZynNode* node = scene.manager.CreateNode(name);
    NZynSkeleton* skeleton = scene.manager.CreateSkeleton();
    skeleton->SetSkeletonType(NZynSkeleton::SkeletonLimbNode);
    node->SetNodeAttribute(skeleton);
    parent->AddChild(node);
    // The same offset is set on the node and, below, as the limits' default translation, so both
    // describe one rest position.
    node->SetDefaultT(NZynVector4(0, y, 0, 0));
    NZynNodeLimits* limits = node->GetLimits();
    limits->SetAuto(LimitTypeTranslation, false);
    limits->SetAuto(LimitTypeRotation, false);
    limits->SetDefault(LimitTypeTranslation, NZynVector4(0, y, 0, 0));
    // The small skeleton shows the effect of this axis: with "BoneLengthAxis Y" in the header, a
    // limb turned by 90 about Z is written with base angles 0 0 0, since its bone already points
    // along Y.
    limits->SetRotationAxis(NZynVector4(0, 0, 90, 0));
    limits->SetAxisLength(length);
    // The take has to exist and be current before a test asks for GetCurrentTakeNode() to append
    // keys.
    node->AddTakeNode("Take");
    node->SetCurrentTakeNode("Take");
    return node;
}

// Compares the text whole, so a changed separator, number format or section order is caught as
// well as a wrong value.
TEST(HtrTest, SmallSkeletonIsWrittenInTheFormatsText) {
    SkeletonScene source;
    NZynNode* hips = Limb(source, "Hips", source.scene->GetRootNode(), 90, 10);
    NZynNode* spine = Limb(source, "Spine", hips, 10, 5);
    // The test marks the hips alone, yet the text holds two segments: the spine is written as part
    // of the hierarchy under the marked node.
    hips->SetMark(true, false);
    // The keys are 1/30 second apart but the export samples at 29.97 frames a second. The second
    // sample therefore falls just after the last keys and reads their values, 91.5 and 30.
    const NTime frame(NTime::TicksPerSecond / 30);
    hips->GetCurrentTakeNode()->GetTranslationY()->KeyAppend(0, 90.0f);
    hips->GetCurrentTakeNode()->GetTranslationY()->KeyAppend(frame, 91.5f);
    spine->GetCurrentTakeNode()->GetRotationX()->KeyAppend(0, 0.0f);
    spine->GetCurrentTakeNode()->GetRotationX()->KeyAppend(frame, 30.0f);

    std::string text = WriteHtr(source, TempFolder() / "small.htr", 2, 0, 29.97, 0);
    // Lengths are written in millimetres, ten times the scene's values: 90 becomes 900 and the
    // bone length 10 becomes 100. Frame lines hold the difference from the base position, so the
    // hips' 91.5 in frame 2 is (91.5 - 90) * 10 = 15. The spine's 30 degrees about X stand in the
    // first angle column.
    EXPECT_EQ(text, "[Header]\n"
                    "FileType HTR\n"
                    "DataType HTRS\n"
                    "FileVersion 1\n"
                    "NumSegments 2\n"
                    "NumFrames 2\n"
                    // 29.97 frames a second: the whole part of the rate.
                    "DataFrameRate 29\n"
                    "EulerRotationOrder ZYX\n"
                    "CalibrationUnits mm\n"
                    "RotationUnits Degrees\n"
                    "GlobalAxisofGravity Y\n"
                    "BoneLengthAxis Y\n"
                    "ScaleFactor 1.0\n"
                    "[SegmentNames&Hierarchy]\n"
                    "Hips\tGLOBAL\n"
                    "Spine\tHips\n"
                    "[BasePosition]\n"
                    "Hips\t0\t900\t0\t0\t0\t0\t100\n"
                    "Spine\t0\t100\t0\t0\t0\t0\t50\n"
                    "[Hips]\n"
                    "1\t0\t0\t0\t0\t0\t0\t1.0\n"
                    "2\t0\t15\t0\t0\t0\t0\t1.0\n"
                    "[Spine]\n"
                    "1\t0\t0\t0\t0\t0\t0\t1.0\n"
                    "2\t0\t0\t0\t30\t0\t0\t1.0\n"
                    "[EndOfFile]\n");
}

// One row of the round trip table: what is exported, at which rate, and with which options on
// either side.
struct HtrRoundTrip {
    const std::vector<JointEntry>* joints;
    int mode;
    // Used with mode 0, the mode the 29.97 row takes; rows with another mode pass 0 here.
    double rate;
    int global;
    bool keepReference;
    // The reader's setting, not an option of the read. It also decides which transform the test
    // expects of the copy.
    bool minimize;
    // Defaults to false, so that rows without a holder can leave it out.
    bool holder = false;
};

// Writes each skeleton, reads it back and compares the global transform of each joint at each
// frame, which covers offsets, angles, orders and bone axes together without fixing how the file
// splits them.
TEST(HtrTest, RoundTripsKeepEveryKey) {
    const HtrRoundTrip cases[] = {
        {&Chain, 11, 0, 0, true, false},         {&Chain, 10, 0, 1, false, false},
        {&Branched, 8, 0, 0, true, false},       {&Branched, 6, 0, 1, false, false},
        {&Branched, 3, 0, 0, true, true},        {&Chain, 0, 29.97, 0, true, true},
        {&Branched, 11, 0, 0, true, true, true},
    };
    for (const HtrRoundTrip& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.mode << " global " << c.global << " minimize " << c.minimize);
        const int count = 10;
        // These options serve only to turn mode and rate into a frame period. The writer gets the
        // same mode and rate, so the keys built below lie on the frames it samples.
        NStreamOptionsMotion* rate = NStreamOptionsMotion::Create();
        rate->SetFrameRate(c.mode, c.rate);
        const NTime period = rate->GetFramePeriod();
        rate->Destroy();
        SkeletonScene source;
        // The file holds the skeleton relative to its parent, here a holder away from the origin.
        const NZynVector4 holder(5, -2, 3, 0);
        source.Build(*c.joints, count, period, true, c.holder ? &holder : nullptr);
        std::string text = WriteHtr(source, TempFolder() / "trip.htr", count, c.mode, c.rate, c.global);

        // The setting is written before the reader is made, in the same order as the helper uses
        // for its own check.
        SetMinimizeRotationOffset(c.minimize);
        SkeletonScene target;
        NReaderHtr reader(&target.manager);
        ASSERT_TRUE(reader.OpenMemory(text.data(), text.size(), "walk.htr"));
        auto* options = static_cast<NStreamOptionsMotion*>(reader.GetReadOptions(true));
        // ASSERT and not EXPECT: the options are used on the next lines, so a null has to end the
        // test here.
        ASSERT_NE(options, nullptr);
        options->SetOption(NStreamOptionsMotion::ImportCreateReferenceNode, c.keepReference ? 1 : 0);
        ASSERT_TRUE(reader.Read(target.scene, options));
        EXPECT_EQ(options->GetFrameCount(), count);
        const NTime readPeriod = options->GetFramePeriod();
        NZynNode* top = target.scene->GetRootNode();
        // The reference node has to be there exactly when the option asked for it; a leftover node
        // fails the test as much as a missing one.
        EXPECT_EQ(FindNode(top, "Model::HTR:reference") != nullptr, c.keepReference);
        // The joint table and source.nodes share their index; the copy is looked up by name, so
        // its place in the read hierarchy does not matter here.
        for (std::size_t j = 0; j < c.joints->size(); ++j) {
            NZynNode* original = source.nodes[j];
            NZynNode* copy = FindNode(top, original->GetName());
            ASSERT_NE(copy, nullptr) << original->GetName();
            if (j == 0) {
                // The skeleton root's base position is its place relative to the file's reference.
                NZynVector4 sourceRest;
                NZynVector4 readRest;
                original->GetDefaultT(sourceRest);
                copy->GetDefaultT(readRest);
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(readRest[k], sourceRest[k], 1e-4) << k;
                }
            }
            // Without the offset pass the read node turns by its rest orientation, the bone frame of the
            // file.
            NZynMatrix rest = copy->GetDefaultGlobalMatrix();
            // Frames are matched by index, each side with its own period. The row at 29.97 needs
            // this: its header holds only the whole part, 29, so the same frame may lie at another
            // time in the copy.
            for (int f = 0; f < count; ++f) {
                NZynMatrix expected = original->GetGlobalMatrixAt(period * f);
                NZynMatrix actual = copy->GetGlobalMatrixAt(readPeriod * f);
                // Row 3 of the matrix holds the translation. The source's global matrix includes
                // the holder's offset while the file does not, so the offset is taken off before
                // comparing.
                if (c.holder) {
                    for (int k = 0; k < 3; ++k) {
                        expected.Set(3, k, expected.Get(3, k) - holder[k]);
                    }
                }
                // With the setting off, the copy's transform includes the bone frame, so the
                // expected matrix is turned by the copy's rest orientation. The axes are
                // normalized first so that only rotation enters; doing it again on later frames
                // changes nothing of substance. With the setting on, source and copy are compared
                // directly.
                if (!c.minimize) {
                    MatrixNormalizeAxes(rest, rest);
                    MatrixMultiplyRotation(expected, expected, rest);
                }
                ExpectSameTransform(actual, expected, 4e-5, 2e-3,
                                    std::string(original->GetName()) + " frame " + std::to_string(f));
            }
        }
        options->Destroy();
    }
    // The settings file outlasts this test, so the setting is left on for the tests that follow.
    SetMinimizeRotationOffset(true);
}

TEST(HtrTest, UnitsOrdersAndBoneAxis) {
    // The text stops while still inside the header section, so each block can add its own header
    // lines before the body opens the next section.
    const std::string head = "[Header]\nNumSegments 1\nNumFrames 1\nDataFrameRate 25\n";
    const std::string body =
        "[SegmentNames&Hierarchy]\nA GLOBAL\n[BasePosition]\nA 1 0 0 1.5707963267948966 0 0 "
        "1\n[A]\n1 0 0 0 0 0 0 1\n[EndOfFile]\n";
    {
        NHtrFile file(false);
        std::string text = head + "CalibrationUnits in\nRotationUnits Radians\nScaleFactor 2\n" + body;
        ASSERT_TRUE(file.OpenMemory(text.data(), text.size()));
        ASSERT_TRUE(file.ReadStructure());
        // The base offset of 1 inch is 2.54 in scene units and is divided by the scale factor:
        // 2.54 / 2 = 1.27. The bone length of 1 goes the same way.
        EXPECT_NEAR(file.GetSegment(0).baseTranslation[0], 1.27, 1e-12);
        double angles[3];
        MatrixToEulerXYZ(angles, file.GetSegment(0).baseRotation);
        // The file gives 1.5707963267948966 radians, a quarter turn, and the angle comes back in
        // degrees as 90.
        EXPECT_NEAR(angles[0], 90.0, 1e-9);
        EXPECT_NEAR(file.GetSegment(0).length, 1.27, 1e-12);
        // No "BoneLengthAxis": the identity although the axis is Y.
        EXPECT_EQ(file.GetBoneAxisMatrix()[0], 1.0);
    }
    {
        NHtrFile file(false);
        std::string text = head + "BoneLengthAxis Z\n" + body;
        ASSERT_TRUE(file.OpenMemory(text.data(), text.size()));
        ASSERT_TRUE(file.ReadStructure());
        const double x[3] = {1, 0, 0};
        double mapped[3];
        RotateVectorByMatrix(mapped, file.GetBoneAxisMatrix(), x);
        // The matrix turns the X axis onto the axis the header names, here Z: (1, 0, 0) becomes
        // (0, 0, 1).
        EXPECT_NEAR(mapped[0], 0.0, 1e-12);
        EXPECT_NEAR(mapped[2], 1.0, 1e-12);
    }
    // Rotation-order words give their codes; "ZYX" turns about X first.
    const struct {
        const char* word;
        int code;
    } orders[] = {{"ZYX", 0}, {"YXZ", 8}, {"XZY", 4}, {"ZXY", 6}, {"YZX", 2}, {"XYZ", 10}};
    // Each word is read by a new file object, so a code left from the word before cannot hide one
    // that was not recognised.
    for (const auto& order : orders) {
        NHtrFile file(false);
        std::string text = head + "EulerRotationOrder " + order.word + "\n" + body;
        ASSERT_TRUE(file.OpenMemory(text.data(), text.size()));
        ASSERT_TRUE(file.ReadStructure());
        EXPECT_EQ(file.GetRotationOrderCode(), order.code) << order.word;
    }
}

TEST(HtrTest, StructureFailuresAndSkips) {
    // The sections are kept as separate strings so that a row can drop, swap or replace one of
    // them and leave the rest valid.
    const std::string header = "[Header]\nNumSegments 2\nNumFrames 1\n";
    const std::string frames = "[A]\n1 0 0 0 0 0 0 1\n[B]\n1 0 0 0 0 0 0 1\n[EndOfFile]\n";
    const std::string hierarchy = "[SegmentNames&Hierarchy]\nA GLOBAL\nB A\n";
    const std::string base = "[BasePosition]\nA 0 0 0 0 0 0 1\nB 0 1 0 0 0 0 1\n";
    const struct {
        const char* what;
        std::string text;
        // Whether GetReadOptions gives options. This depends on the header alone: scale factors of
        // 0, -1 or inf fail here, while two roots or a parent loop pass.
        bool options;
        // Whether Read succeeds on the rest of the text. It is false as well when no options were
        // given.
        bool valid;
    } cases[] = {
        {"valid", header + hierarchy + base + frames, true, true},
        {"comments anywhere", "# c\n" + header + "# c\n" + hierarchy + "  # c\n" + base + frames, true, true},
        {"no header", hierarchy + base + frames, false, false},
        {"base before hierarchy", header + base + hierarchy + frames, true, false},
        {"three segments declared, two given",
         "[Header]\nNumSegments 3\nNumFrames 1\n" + hierarchy + base + frames, true, false},
        {"a fourth line skipped",
         "[Header]\nNumSegments 2\nNumFrames 1\n" + hierarchy + "C B\n" + base + frames, true, true},
        {"base in another order",
         header + hierarchy + "[BasePosition]\nB 0 1 0 0 0 0 1\nA 0 0 0 0 0 0 1\n" + frames, true, false},
        {"two roots", header + "[SegmentNames&Hierarchy]\nA GLOBAL\nB GLOBAL\n" + base + frames, true, false},
        {"a parent loop",
         "[Header]\nNumSegments 3\nNumFrames 1\n[SegmentNames&Hierarchy]\nR GLOBAL\nA B\nB A\n"
         "[BasePosition]\nR 0 0 0 0 0 0 1\nA 0 0 0 0 0 0 1\nB 0 0 0 0 0 0 1\n[R]\n1 0 0 0 0 0 0 1\n"
         "[A]\n1 0 0 0 0 0 0 1\n[B]\n1 0 0 0 0 0 0 1\n",
         true, false},
        {"a self parent",
         "[Header]\nNumSegments 2\nNumFrames 1\n[SegmentNames&Hierarchy]\nR GLOBAL\nA A\n" + base, true,
         false},
        {"scale factor 0", "[Header]\nScaleFactor 0\n" + hierarchy, false, false},
        {"scale factor -1", "[Header]\nScaleFactor -1\n" + hierarchy, false, false},
        {"scale factor inf", "[Header]\nScaleFactor inf\n" + hierarchy, false, false},
        {"unknown section name", header + hierarchy + base + "[C]\n1 0 0 0 0 0 0 1\n", true, false},
        {"short frame line", header + hierarchy + base + "[A]\n1 0 0 0 0 0\n[B]\n1 0 0 0 0 0 0 1\n", true,
         false},
        {"fewer frames than the header",
         "[Header]\nNumSegments 2\nNumFrames 2000000000\n" + hierarchy + base + frames, true, false},
        {"end of file in the structure", header + hierarchy + "[EndOfFile]\n", true, false},
    };
    // The row of 2000000000 frames shows the two stages: its header is accepted, and Read fails
    // because each section holds one frame line. The extra hierarchy line "C B", beyond the two
    // segments declared, is passed over instead.
    for (const auto& c : cases) {
        SkeletonScene target;
        bool read = false;
        NStreamOptionsMotion* options = ReadHtr(target, c.text, true, &read);
        EXPECT_EQ(options != nullptr, c.options) << c.what;
        EXPECT_EQ(read, c.valid) << c.what;
        if (options != nullptr) {
            options->Destroy();
        }
    }
}

TEST(HtrTest, EndNodesRestPoseAndFewerFramesThanTheFile) {
    const std::string text =
        "[Header]\nNumSegments 2\nNumFrames 3\nDataFrameRate 30\nBoneLengthAxis Y\n[SegmentNames&Hierarchy]\n"
        "Arm GLOBAL\nHand Arm\n[BasePosition]\nArm 0 0 0 0 0 0 300\nHand 0 300 0 0 0 0 120\n"
        "[Arm]\n1 0 0 0 0 0 0 1\n2 0 10 0 0 0 0 1\n3 0 20 0 0 0 0 1\n"
        "[Hand]\n1 0 0 0 0 0 0 1\n2 0 0 0 10 0 0 1\n3 0 0 0 20 0 0 1\n[EndOfFile]\n";
    SkeletonScene target;
    bool read = false;
    // The file holds three frames and two are asked for, so the read has to stop early in each
    // section and still find the next one.
    NStreamOptionsMotion* options = ReadHtr(target, text, true, &read, 2);
    ASSERT_TRUE(read);
    EXPECT_EQ(options->GetFrameCount(), 2);
    NZynNode* top = target.scene->GetRootNode();
    // Hand has no child segment, so the reader adds a node for the end of its bone. It lies a bone
    // length away along the Y axis: 120 millimetres are 12 in the scene.
    NZynNode* end = FindNode(top, "Model::Hand_End");
    ASSERT_NE(end, nullptr);
    NZynVector4 position;
    end->GetDefaultT(position);
    EXPECT_NEAR(position[1], 12.0, 1e-9);
    // The writer has to recognise this node, since it leaves such nodes out when the skeleton is
    // written back.
    EXPECT_TRUE(NWriterHtr::IsEndNode(end));
    NZynNode* arm = FindNode(top, "Model::Arm");
    EXPECT_EQ(arm->GetCurrentTakeNode()->GetTranslationY()->KeyGetCount() > 0, true);
    // The rest pose is named after the reference and holds the segments' names as read.
    ASSERT_EQ(target.scene->GetPoseCount(), 1);
    NZynPose* pose = target.scene->GetPose(0);
    EXPECT_STREQ(pose->GetName(), "Pose::HTR:reference_RESTPOSE");
    // The pose is searched by the bare segment name, without the "Model::" that the node's own
    // name carries.
    EXPECT_GE(pose->Find("Hand"), 0);
    options->Destroy();

    // Writing the read skeleton back leaves the end nodes out and keeps the base positions.
    target.nodes.push_back(arm);
    // The mark on the arm makes it the start of the export; the hand follows as its child.
    arm->SetMark(true, false);
    NWriterHtr writer(&target.manager);
    ASSERT_TRUE(writer.Open((TempFolder() / "again.htr").c_str()));
    auto* writeOptions = static_cast<NStreamOptionsMotion*>(writer.CreateStreamOptions());
    writeOptions->SetFrameCount(2);
    writeOptions->SetFrameRate(6, 0);
    ASSERT_TRUE(writer.Write(target.scene, writeOptions));
    ASSERT_TRUE(writer.Close());
    writeOptions->Destroy();
    std::string written = ReadText(TempFolder() / "again.htr");
    // Two segments and not three: the count in the header leaves the end node out as the hierarchy
    // does.
    EXPECT_NE(written.find("NumSegments 2\n"), std::string::npos);
    EXPECT_EQ(written.find("Hand_End"), std::string::npos);
    // The lengths come back unchanged through both conversions: 300 is read as 30 and written as
    // 300 again.
    EXPECT_NE(written.find("[BasePosition]\nArm\t0\t0\t0\t0\t0\t0\t300\nHand\t0\t300\t0\t0\t0\t0\t120\n"),
              std::string::npos)
        << written;
}

// Cuts the file after each of its bytes, from the empty text to the whole. No outcome is checked
// beyond the opening, which has to succeed even for no bytes; the test is that each read comes to
// an end with options or null.
TEST(HtrTest, EveryPrefixOfAWrittenFileReadsOrFails) {
    SkeletonScene source;
    source.Build(Chain, 2, NTime(NTime::TicksPerSecond / 30), true);
    std::string text = WriteHtr(source, TempFolder() / "prefix.htr", 2, 6, 0.0, 0);
    // One scene takes all the reads, so later prefixes are also read into a scene that may hold
    // the nodes of earlier ones.
    SkeletonScene target;
    for (std::size_t length = 0; length <= text.size(); ++length) {
        // Even lengths keep the reference node and odd ones do not, so both ways are cut at many
        // places.
        NStreamOptionsMotion* options = ReadHtr(target, text.substr(0, length), length % 2 == 0);
        if (options != nullptr) {
            options->Destroy();
        }
    }
}

// A file that the end cut inside a frame of its last section fails naming the line and the frame: inside the
// last line, and after a whole line short of the frames the header announces. A frame line that does not
// read, whole with its line end, is no cut: the plain text.
TEST(HtrTest, ACutInTheFramesNamesTheLineAndTheFrame) {
    SkeletonScene source;
    source.Build(Chain, 3, NTime(NTime::TicksPerSecond / 30), true);
    const std::string text = WriteHtr(source, TempFolder() / "cut.htr", 3, 6, 0.0, 0);
    // The last section and the start of its last frame line.
    const std::size_t end = text.rfind("[EndOfFile]");
    // The search starts at end - 2 because the line end at end - 1, together with the bracket of
    // "[EndOfFile]", would itself match. What is found is the header of the last joint's section.
    const std::size_t section = text.rfind("\n[", end - 2);
    ASSERT_NE(section, std::string::npos);
    // The position found is that of the line end before the bracket, so the length up to the
    // closing bracket takes in both brackets, as the message prints them.
    const std::string name = text.substr(section + 1, text.find(']', section) - section);
    // The character at end - 1 ends the last frame line; the line end before that one closes the
    // second frame, and the third begins right after it.
    const std::size_t lastFrame = text.rfind('\n', end - 2) + 1;
    // The number of whole lines before the last frame. A cut at that point ends "after" this line,
    // a cut within the frame ends "in" the next one, hence the + 1 below.
    const std::string lines = std::to_string(std::count(text.begin(), text.begin() + lastFrame, '\n'));
    const std::string inside = ", inside frame 3 of 3 of the section " + name + "; the file is cut.";
    // The first row keeps three characters of the last frame line, the second none of it, and the
    // third replaces it by a whole line that is no frame.
    const struct {
        std::string bytes;
        // The message expected. In the rows below, the name text still means the written file, not
        // this member.
        std::string text;
    } cases[] = {
        {text.substr(0, lastFrame + 3), "The HTR file ends in line " + std::to_string(std::stoi(lines) + 1) + inside},
        {text.substr(0, lastFrame), "The HTR file ends after line " + lines + inside},
        {text.substr(0, lastFrame) + "x\n" + text.substr(end), "File is corrupted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        SkeletonScene target;
        NReaderHtr reader(&target.manager);
        ASSERT_TRUE(reader.OpenMemory(c.bytes.data(), c.bytes.size(), "cut.htr"));
        NStreamOptions* options = reader.GetReadOptions(true);
        // The header is whole in all three rows, so the options have to be given and the failure
        // belongs to Read.
        ASSERT_NE(options, nullptr) << reader.GetLastErrorString();
        EXPECT_FALSE(reader.Read(target.scene, options));
        // The code is the same for a cut and for a bad line; only the text tells them apart.
        EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorFileCorrupted);
        EXPECT_EQ(reader.GetLastErrorString(), c.text);
        options->Destroy();
    }
}

TEST(HtrTest, WriterAndReaderAreInTheFormatTables) {
    StartIoLayer();
    NZynObjectManager manager;
    // Writers and readers have separate tables, and the rows are fixed here by number: 6 for the
    // writer, 4 for the reader. Moving a row breaks this test, because the cast then gives null.
    NWriter* writer = GetWriterFormat(6)->create(&manager, nullptr);
    EXPECT_NE(dynamic_cast<NWriterHtr*>(writer), nullptr);
    // What create returns belongs to the caller, which deletes it.
    delete writer;
    NReader* reader = GetReaderFormat(4)->create(&manager, nullptr);
    EXPECT_NE(dynamic_cast<NReaderHtr*>(reader), nullptr);
    delete reader;
}

} // namespace
