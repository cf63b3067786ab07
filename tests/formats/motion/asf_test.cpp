// Tests of the Acclaim ASF and AMC writers and readers: the exact text of a small skeleton with dummy bones,
// round trips of chains and branched skeletons at several rates from 2 s, the channel orders, the sections'
// rules and failures, AMC frames and takes, every truncated prefix of written files, and hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "animation/animationsettings.h"
#include "animation/fcurve.h"
#include "formats/motion/amcfile.h"
#include "formats/motion/asffile.h"
#include "formats/motion/asfio.h"
#include "formats/motion/asfscene.h"
#include "formats/motion/streamoptionsmotion.h"
#include "foundation/matrix.h"
#include "motiontestscene.h"
#include "scene/nodelimits.h"
#include "sceneio/scenebase.h"

using namespace zyn;
using namespace motiontest;

namespace {

// The skeleton of an ASF text read through the file class; the read's result.
bool ReadAsfText(const std::string& text, NZynAsfScene& scene, bool collapse = true) {
    // The checks here are EXPECT and not ASSERT because an ASSERT returns without a value and so
    // cannot stand in a function that returns bool. A failed open is therefore recorded and the
    // read still runs; the caller decides what the returned result means.
    NAsfFile file(false);
    EXPECT_TRUE(file.OpenMemory(text.data(), text.size()));
    return file.Read(scene, collapse);
}

// Written ASF and AMC texts of a scene through one options object (which keeps the skeleton).
struct Written {
    // The texts are the file contents read back from disk after both writers closed. They are
    // filled in even when a write failed, so a caller must check ok before it trusts them.
    std::string asf;
    std::string amc;
    bool ok = false;
};

Written WriteAcclaim(SkeletonScene& source, int count, double rate, NTime start, int translation, int global,
                     int range = 1) {
    // The order matters: the ASF write leaves its skeleton on the options, and the AMC write with
    // the same options needs it there, else it fails with ErrorOptionsNotSet as
    // WriterChecksAndErrors shows. The options may be destroyed only after both writes. With range
    // 0 the AMC text carries no :FRAME-RANGE line; with the default 1 it does.
    Written out;
    const std::filesystem::path folder = TempFolder();
    NWriterAsf asfWriter(&source.manager);
    NStreamOptions* options = asfWriter.CreateStreamOptions();
    auto* motion = static_cast<NStreamOptionsMotion*>(options);
    motion->SetFrameCount(count);
    motion->SetFrameRate(0, rate);
    motion->SetStartTime(start);
    motion->SetOption(NStreamOptionsMotion::Translation, translation);
    motion->SetOption(NStreamOptionsMotion::ExportFromGlobalPosition, global);
    motion->SetOption(NStreamOptionsMotion::ExportFrameRange, range);
    EXPECT_TRUE(asfWriter.Open((folder / "skeleton.asf").c_str()));
    bool written = asfWriter.Write(source.scene, options);
    EXPECT_TRUE(written) << asfWriter.GetLastErrorString();
    EXPECT_TRUE(asfWriter.Close());
    NWriterAmc amcWriter(&source.manager);
    EXPECT_TRUE(amcWriter.Open((folder / "walk.amc").c_str()));
    // When the ASF write failed, the short circuit skips the AMC write, since the options would
    // hold no skeleton for it. The expectation below then fails a second time for the same cause,
    // with whatever error text the AMC writer has.
    written = written && amcWriter.Write(source.scene, options);
    EXPECT_TRUE(written) << amcWriter.GetLastErrorString();
    EXPECT_TRUE(amcWriter.Close());
    options->Destroy();
    // Both writers are closed by now, so what they still held in buffers is in the files before
    // these reads.
    out.asf = ReadText(folder / "skeleton.asf");
    out.amc = ReadText(folder / "walk.amc");
    out.ok = written;
    return out;
}

// A scene read from ASF and AMC texts: the ASF reader's options keep the skeleton, which the AMC read gets.
struct ReadBack {
    // Declared first, so it is built before the other members and destroyed after them, and after
    // the destructor's body has released the options.
    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    NStreamOptionsMotion* asfOptions = nullptr;
    int asfError = -1;
    int amcError = -1;

    ReadBack() {
        StartIoLayer();
        scene = manager.CreateScene();
    }
    ~ReadBack() {
        if (asfOptions != nullptr) {
            asfOptions->Destroy();
        }
    }
    // The first call takes the options from the reader and later calls reuse them, so the skeleton
    // they carry outlives the local reader and is there for ReadAmc. The defaults make no nodes
    // for dummy bones, set no limits and ask for the reference node. The error number is kept
    // because the reader is gone when the caller looks.
    bool ReadAsf(const std::string& text, int dummies = 0, int limits = 0, int reference = 1) {
        NReaderAsf reader(&manager);
        EXPECT_TRUE(reader.OpenMemory(text.data(), text.size(), "skeleton.asf"));
        if (asfOptions == nullptr) {
            asfOptions = static_cast<NStreamOptionsMotion*>(reader.GetReadOptions(true));
        }
        asfOptions->SetOption(NStreamOptionsMotion::ImportDummyNodes, dummies);
        asfOptions->SetOption(NStreamOptionsMotion::ImportLimits, limits);
        asfOptions->SetOption(NStreamOptionsMotion::ImportCreateReferenceNode, reference);
        bool read = reader.Read(scene, asfOptions);
        asfError = reader.GetLastErrorID();
        return read;
    }
    // Makes new options for each read and lends them the skeleton held by asfOptions. The file
    // name matters: the take is named after it without its extension, so "walk.amc" gives the take
    // "walk". When the header cannot be read there are no options, and the method returns early
    // with lastStart and lastCount still as the previous read left them.
    bool ReadAmc(const std::string& text, const char* name = "walk.amc", int limits = 0) {
        NReaderAmc reader(&manager);
        EXPECT_TRUE(reader.OpenMemory(text.data(), text.size(), name));
        auto* options = static_cast<NStreamOptionsMotion*>(reader.GetReadOptions(true));
        if (options == nullptr) {
            amcError = reader.GetLastErrorID();
            return false;
        }
        if (asfOptions != nullptr) {
            // The false leaves the skeleton with asfOptions, so it is still there after the
            // options of this read are destroyed. Tests that read two AMC files in a row depend on
            // that.
            options->SetAttachedObject(asfOptions->GetAttachedObject(), false);
            // The reference node setting must match the ASF read, because the motion is merged
            // onto the nodes which that read made; the round-trip test checks that no further top
            // node appears.
            options->SetOption(NStreamOptionsMotion::ImportCreateReferenceNode,
                               asfOptions->GetOption(NStreamOptionsMotion::ImportCreateReferenceNode));
        }
        options->SetOption(NStreamOptionsMotion::ImportLimits, limits);
        bool read = reader.Read(scene, options);
        amcError = reader.GetLastErrorID();
        // Start and count are copied before Destroy, as the options are local to this call.
        lastStart = options->GetStartTime();
        lastCount = options->GetFrameCount();
        options->Destroy();
        return read;
    }
    NZynNode* Node(const char* name) { return FindNode(scene->GetRootNode(), name); }
    NTime lastStart;
    int lastCount = 0;
};

// A node with a limb skeleton under a parent, its default translation and rotation and a take "Take".
NZynNode* AddJoint(SkeletonScene& s, NZynNode* parent, const char* name, NZynVector4 t, NZynVector4 r,
                   const double* keyedRotation) {
    // A null keyedRotation gives the joint a take without keys; otherwise each rotation curve gets
    // one key at time 0. The take is made the current one so that callers can add more curves
    // through GetCurrentTakeNode, as BuildSmallScene does for the translation of Hips.
    NZynNode* node = s.manager.CreateNode(name);
    NZynSkeleton* skeleton = s.manager.CreateSkeleton();
    skeleton->SetSkeletonType(NZynSkeleton::SkeletonLimbNode);
    node->SetNodeAttribute(skeleton);
    node->SetDefaultT(t);
    node->SetDefaultR(r);
    parent->AddChild(node);
    NZynTakeNode* take = node->AddTakeNode("Take");
    node->SetCurrentTakeNode("Take");
    if (keyedRotation != nullptr) {
        NFCurve* curves[3] = {take->GetRotationX(), take->GetRotationY(), take->GetRotationZ()};
        for (int c = 0; c < 3; ++c) {
            curves[c]->KeyAppend(NTime(), static_cast<float>(keyedRotation[c]));
        }
    }
    // The index in nodes is the order of the AddJoint calls, and tests rely on it. In the small
    // scene Hips is 0, Spine 1, Neck 2 and LeftLeg 3.
    s.nodes.push_back(node);
    return node;
}

// Hips with two children at different offsets (so dummy bones appear): Spine with its unanimated child Neck
// (pruned: no length, no keys), and LeftLeg.
void BuildSmallScene(SkeletonScene& s) {
    const double hipsRotation[3] = {0, 0, 0};
    const double spineRotation[3] = {30, 0, 0};
    const double legRotation[3] = {0, 0, 45};
    NZynNode* hips = AddJoint(s, s.scene->GetRootNode(), "Hips", NZynVector4(0, 90, 0, 0),
                              NZynVector4(0, 0, 0, 0), hipsRotation);
    NZynTakeNode* take = hips->GetCurrentTakeNode();
    // The position in centimetres. Divided by 2.54 it gives the root line of the exact AMC text: 1
    // becomes 0.393701, 90 becomes 35.4331 and 2 becomes 0.787402.
    const float position[3] = {1, 90, 2};
    NFCurve* translation[3] = {take->GetTranslationX(), take->GetTranslationY(), take->GetTranslationZ()};
    for (int c = 0; c < 3; ++c) {
        translation[c]->KeyAppend(NTime(), position[c]);
    }
    NZynNode* spine =
        AddJoint(s, hips, "Spine", NZynVector4(0, 10, 0, 0), NZynVector4(0, 0, 0, 0), spineRotation);
    AddJoint(s, spine, "Neck", NZynVector4(0, 20, 0, 0), NZynVector4(0, 0, 0, 0), nullptr);
    AddJoint(s, hips, "LeftLeg", NZynVector4(10, 0, 0, 0), NZynVector4(0, 0, 0, 0), legRotation);
    hips->SetMark(true, false);
}

TEST(AsfTest, ExactTextOfASmallSkeletonWithDummyBones) {
    // The expected text is cut into pieces at the two places where a dof line belongs, so that the
    // same pieces serve with and without translation channels. SpineDummy covers the offset from
    // Hips to Spine, 10 / 2.54 = 3.93701 inches. Spine's own length comes from its child Neck, 20
    // / 2.54 = 7.87402, though Neck itself is not written as a bone.
    const std::string bones = ":bonedata\n"
                              "  begin\n"
                              "    id 1\n"
                              "    name SpineDummy\n"
                              "    direction 0 1 0\n"
                              "    length 3.93701\n"
                              "    axis 0 0 0 xyz\n"
                              "  end\n"
                              "  begin\n"
                              "    id 2\n"
                              "    name Spine\n"
                              "    direction 0 1 0\n"
                              "    length 7.87402\n"
                              "    axis 0 0 0 xyz\n";
    // LeftLeg has no child to give it a length, so it is written with a zero direction and length
    // 0. Its offset of 10 cm along x is carried by LeftLegDummy, which like SpineDummy has no dof
    // line.
    const std::string rest = "  end\n"
                             "  begin\n"
                             "    id 3\n"
                             "    name LeftLegDummy\n"
                             "    direction 1 0 0\n"
                             "    length 3.93701\n"
                             "    axis 0 0 0 xyz\n"
                             "  end\n"
                             "  begin\n"
                             "    id 4\n"
                             "    name LeftLeg\n"
                             "    direction 0 0 0\n"
                             "    length 0\n"
                             "    axis 0 0 0 xyz\n";
    // The root line names the dummies, and each dummy is the parent of the joint it leads to. Hips
    // has no name of its own in the file; it is the root.
    const std::string hierarchy = "  end\n"
                                  ":hierarchy\n"
                                  "  begin\n"
                                  "    root SpineDummy LeftLegDummy\n"
                                  "    SpineDummy Spine\n"
                                  "    LeftLegDummy LeftLeg\n"
                                  "  end\n";
    const std::string head = ":version 1.10\n"
                             ":name ASF\n"
                             ":units\n"
                             "  mass 1\n"
                             "  length 1\n"
                             "  angle deg\n"
                             ":documentation\n"
                             "  ASF file generated by Velmora\n"
                             ":root\n"
                             "  axis xyz\n"
                             "  order  tx ty tz rx ry rz\n"
                             "  position 0 0 0\n"
                             "  orientation 0 0 0\n";
    struct Case {
        int translation;
        const char* dof;
        const char* spineLine;
    };
    // Turning translation on adds tx ty tz in front of the rotations, in the dof line and in the
    // frame alike. Spine stands at its rest offset, so its three translation values are 0 and not
    // the offset itself. The root line has its six numbers in both cases.
    const Case cases[] = {
        {0, "    dof rx ry rz\n", "Spine  30 0 0\n"},
        {1, "    dof tx ty tz rx ry rz\n", "Spine  0 0 0 30 0 0\n"},
    };
    for (const Case& c : cases) {
        SkeletonScene s;
        BuildSmallScene(s);
        // One frame, with the frame range option off, so that the expected AMC text has no
        // :FRAME-RANGE line. The dummy bones have no channels and therefore no line in the frame.
        Written w = WriteAcclaim(s, 1, 30, NTime(), c.translation, 0, 0);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.asf, head + bones + c.dof + rest + c.dof + hierarchy) << "translation " << c.translation;
        const std::string legLine = c.translation == 1 ? "LeftLeg  0 0 0 0 0 45\n" : "LeftLeg  0 0 45\n";
        EXPECT_EQ(w.amc, std::string(":SAMPLES-PER-SECOND 30\n"
                                     ":FULLY-SPECIFIED\n"
                                     ":DEGREES\n"
                                     "1\n"
                                     "root  0.393701 35.4331 0.787402 0 0 0\n") +
                             c.spineLine + legLine)
            << "translation " << c.translation;
    }
}

TEST(AsfTest, FrameRangeAndRateFollowTheOptions) {
    SkeletonScene s;
    BuildSmallScene(s);
    // 2.0 s to 2.5 s at 30 frames per second: frames 60 to 75, numbered 1 to 16.
    Written w = WriteAcclaim(s, 16, 30, NTime(2 * NTime::TicksPerSecond), 0, 0, 1);
    ASSERT_TRUE(w.ok);
    // Searching backwards from position 0 can match at the very start alone, so a result of 0
    // means that the text begins with these lines.
    EXPECT_EQ(w.amc.rfind(":SAMPLES-PER-SECOND 30\n:FRAME-RANGE 60-75\n:FULLY-SPECIFIED\n:DEGREES\n1\n", 0),
              0u)
        << w.amc;
    // The last of the 16 frames is there and a seventeenth is not. The numbers run from 1 although
    // the range in the header counts from 60.
    EXPECT_NE(w.amc.find("\n16\nroot  "), std::string::npos);
    EXPECT_EQ(w.amc.find("\n17\n"), std::string::npos);
    ReadBack back;
    ASSERT_TRUE(back.ReadAsf(w.asf));
    ASSERT_TRUE(back.ReadAmc(w.amc));
    // The start comes from the header's range: frame 60 at 30 frames per second is 2 s. The frame
    // numbers alone, which begin at 1, would place the motion at time 0.
    EXPECT_EQ(back.lastStart, NTime(2 * NTime::TicksPerSecond));
    EXPECT_EQ(back.lastCount, 16);
}

// Local matrices of every source joint against the read node of the same name ("root" for the skeleton's
// root) at each written frame.
void ExpectSameMotion(SkeletonScene& source, ReadBack& back, const std::vector<JointEntry>& joints,
                      NTime start, NTime period, int count, const std::string& where) {
    // Pairs joints with nodes by index, so source.nodes must be in the order of the joint list.
    // Joint 0 is looked up as "Model::root" because the ASF file does not keep the name of the
    // root joint. Whole local matrices are compared and not curve values, since the same rotation
    // can be given by different angles.
    for (std::size_t i = 0; i < joints.size(); ++i) {
        NZynNode* original = source.nodes[i];
        NZynNode* read = back.Node(i == 0 ? "Model::root" : original->GetName());
        // In a helper an ASSERT leaves the helper alone; the calling test goes on with its next
        // statement.
        ASSERT_NE(read, nullptr) << where << " " << original->GetName();
        // Steps by three frames: with 12 frames it compares 0, 3, 6 and 9. Both sides are
        // evaluated in their current take, so the caller chooses which import is checked.
        for (int f = 0; f < count; f += 3) {
            NTime t = start + period * f;
            NZynMatrix expected = original->GetLocalMatrixAt(t);
            NZynMatrix actual = read->GetLocalMatrixAt(t);
            ExpectSameTransform(actual, expected, 1e-5, 2e-3,
                                where + " " + original->GetName() + " frame " + std::to_string(f));
        }
    }
}

TEST(AsfTest, RoundTripsAtSeveralRatesFromTwoSeconds) {
    const NTime start(2 * NTime::TicksPerSecond);
    struct Case {
        const std::vector<JointEntry>* joints;
        const char* name;
    };
    const Case skeletons[] = {{&Chain, "chain"}, {&Branched, "branched"}};
    for (const Case& skeleton : skeletons) {
        // With two skeletons, two translation settings and two settings for global positions, the
        // three rates make 24 complete write and read passes, each with its own scenes so that
        // nothing carries over.
        for (double rate : {24.0, 30.0, 120.0}) {
            for (int translation : {0, 1}) {
                for (int global : {0, 1}) {
                    const std::string where = std::string(skeleton.name) + " rate " + std::to_string(rate) +
                                              " translation " + std::to_string(translation) + " global " +
                                              std::to_string(global);
                    // The frame length is rounded to whole ticks, and the same value builds the
                    // source keys and later samples both scenes. The sample times thus fall on the
                    // keys and not between them.
                    const NTime period(static_cast<std::int64_t>(std::llround(NTime::TicksPerSecond / rate)));
                    const int count = 12;
                    SkeletonScene source;
                    source.Build(*skeleton.joints, count, period, translation == 1, nullptr, start);
                    Written w = WriteAcclaim(source, count, rate, start, translation, global);
                    ASSERT_TRUE(w.ok) << where;
                    ReadBack back;
                    ASSERT_TRUE(back.ReadAsf(w.asf)) << where;
                    ASSERT_TRUE(back.ReadAmc(w.amc)) << where;
                    EXPECT_EQ(back.lastStart, start) << where;
                    EXPECT_EQ(back.lastCount, count) << where;
                    NFCurve* rx = back.Node("Model::Spine")->GetCurrentTakeNode()->GetRotationX();
                    ASSERT_GE(rx->KeyGetCount(), 2) << where;
                    // The first key must lie at 2 s at each rate: the written range begins at
                    // frame 48, 60 or 240 for 24, 30 or 120 frames per second, and the reader has
                    // to turn that back into the same time.
                    EXPECT_EQ(rx->KeyAt(0).GetTime(), start) << where;
                    ExpectSameMotion(source, back, *skeleton.joints, start, period, count, where);
                    // A second import of the motion: the take " 1", merged onto the same nodes.
                    const int nodesBefore = back.scene->GetRootNode()->GetChildCount();
                    ASSERT_TRUE(back.ReadAmc(w.amc)) << where;
                    EXPECT_EQ(back.scene->GetRootNode()->GetChildCount(), nodesBefore) << where;
                    NZynNode* root = back.Node("Model::root");
                    ASSERT_NE(root, nullptr);
                    // The first read made the take "walk" from the file name. The second finds
                    // that name in use, makes "walk 1" and leaves it current, so the comparison
                    // that follows looks at the second import.
                    EXPECT_STREQ(root->GetCurrentTakeNode()->GetName(), "walk 1") << where;
                    ExpectSameMotion(source, back, *skeleton.joints, start, period, count, where + " second");
                }
            }
        }
    }
}

// The reference node: named after the skeleton (or "ASF" for an empty name) when asked for, else none.
TEST(AsfTest, ReferenceNodeAndSkeletonNames) {
    // The hierarchy is empty here, so bone a is named by no hierarchy line and hangs directly
    // under the root. There is no length unit either, except what a head might bring, so lengths
    // are in inches.
    const std::string body = ":root\n  order tx ty tz rx ry rz\n:bonedata\n  begin\n    name a\n"
                             "    direction 0 1 0\n    length 1\n    dof rx\n  end\n:hierarchy\n  begin\n  end\n";
    struct Case {
        std::string head;
        int reference;
        const char* expected;
    };
    // Two kinds of missing name are told apart: without a :name line the node is called after
    // "ASF", while a :name line with no word gives "Untitled". A null expected value means that
    // the root itself is the top node.
    const Case cases[] = {
        {":name Walker\n", 1, "Model::Walker:reference"},
        {"", 1, "Model::ASF:reference"},
        {":name\n:units\n", 1, "Model::Untitled:reference"},
        {":name Walker\n", 0, nullptr},
    };
    for (const Case& c : cases) {
        ReadBack back;
        ASSERT_TRUE(back.ReadAsf(c.head + body, 0, 0, c.reference)) << c.head;
        NZynNode* top = back.scene->GetRootNode()->GetChild(0);
        ASSERT_NE(top, nullptr);
        if (c.expected != nullptr) {
            EXPECT_STREQ(top->GetName(), c.expected) << c.head;
            ASSERT_EQ(top->GetChildCount(), 1);
            EXPECT_STREQ(top->GetChild(0)->GetName(), "Model::root");
        } else {
            EXPECT_STREQ(top->GetName(), "Model::root");
        }
        // Bone a of 1 inch: 2.54 cm, a leaf with an end node at its tip.
        NZynNode* end = back.Node("Model::a_End");
        ASSERT_NE(end, nullptr);
        NZynVector4 t;
        end->GetDefaultT(t);
        // The end node sits at the tip of the bone in its parent's space: direction 0 1 0 times 1
        // inch is 2.54 cm on y.
        EXPECT_NEAR(t[1], 2.54, 1e-12);
    }
}

// Every rotation order of the channels, with and without translation channels: values written through
// OrderFromChannels and ReorderAngles and read back through AddFrameValues give the same matrix.
TEST(AsfTest, EveryChannelOrderDecomposesAndRecomposes) {
    // The keys as the frames give them: no filter.
    const int filterMode = GetRotationFilterMode();
    const bool reduce = GetApplyConstantKeyReducer();
    // Both settings are global and would alter the keys under test, so they are switched off here
    // and put back after the last check for the tests that run later in the same process.
    SetRotationFilterMode(0);
    SetApplyConstantKeyReducer(false);
    const int rotations[6][3] = {{AsfRx, AsfRy, AsfRz}, {AsfRx, AsfRz, AsfRy}, {AsfRy, AsfRx, AsfRz},
                                 {AsfRy, AsfRz, AsfRx}, {AsfRz, AsfRx, AsfRy}, {AsfRz, AsfRy, AsfRx}};
    const double angleSets[3][3] = {{10, 20, 30}, {-70, 45, 120}, {5, -80, -15}};
    for (const auto& order : rotations) {
        for (bool withTranslation : {false, true}) {
            // Channels are appended in file order through DofCount, translations first when there
            // are any. A frame's values have to follow the same order, which is why next starts at
            // 3 with translations and at 0 without.
            NZynAsfBone bone("b");
            if (withTranslation) {
                bone.Dof[bone.DofCount++] = AsfTx;
                bone.Dof[bone.DofCount++] = AsfTy;
                bone.Dof[bone.DofCount++] = AsfTz;
            }
            for (int axis : order) {
                bone.Dof[bone.DofCount++] = axis;
            }
            const int code = OrderFromChannels(bone.Dof, bone.DofCount);
            for (const auto& angles : angleSets) {
                // The way a writer goes: angles to a matrix, the matrix to three angles in the
                // order given by the code, then those angles sorted by axis into x, y, z.
                double m[16];
                MatrixIdentity(m);
                EulerXYZToMatrix(m, angles);
                double sequence[3];
                MatrixToEuler(sequence, m, code);
                double xyz[3];
                ReorderAngles(xyz, sequence, code);
                double values[6] = {};
                int next = withTranslation ? 3 : 0;
                for (int axis : order) {
                    // The channel constants count downwards from AsfRx, so AsfRx - axis is 0 for
                    // x, 1 for y and 2 for z. For the order rz rx ry the loop stores xyz[2],
                    // xyz[0] and xyz[1], each value at the place of its channel.
                    values[next++] = xyz[AsfRx - axis];
                }
                bone.CreateCurves();
                bone.BeginCurves();
                bone.AddFrameValues(values, NTime(), 1.0, 1.0);
                // A second frame with the same values is needed because a motion of a single frame
                // ends without curves, as the one-frame case of AmcFramesHeaderAndFailures shows.
                // The key reducer is off, so the two equal keys stay.
                bone.AddFrameValues(values, NTime(1000), 1.0, 1.0);
                bone.EndCurves();
                ASSERT_NE(bone.Curves[AsfCurveRx], nullptr);
                double read[3] = {bone.Curves[AsfCurveRx]->KeyAt(0).GetValue(),
                                  bone.Curves[AsfCurveRy]->KeyAt(0).GetValue(),
                                  bone.Curves[AsfCurveRz]->KeyAt(0).GetValue()};
                double back[16];
                MatrixIdentity(back);
                EulerXYZToMatrix(back, read);
                // The first 11 elements cover the three rotation axes; the last row is left out.
                // Matrices are compared because angles are not unique: 5, -80, -15 and 185, -100,
                // 165 are the same rotation.
                for (int k = 0; k < 11; ++k) {
                    EXPECT_NEAR(back[k], m[k], 1e-6) << "order code " << code << " element " << k;
                }
                for (NFCurve*& curve : bone.Curves) {
                    if (curve != nullptr) {
                        NFCurve::Destroy(curve);
                        // Cleared at once, so that the bone does not go on holding a pointer to a
                        // destroyed curve.
                        curve = nullptr;
                    }
                }
            }
        }
    }
    const int zyx[3] = {AsfRz, AsfRy, AsfRx};
    // Fixed codes for a few orders, since the loop above would also pass if the codes were
    // renumbered consistently. A channel list without rotations gives 0, the same as xyz.
    EXPECT_EQ(OrderFromChannels(zyx, 3), 10);
    const int zxy[3] = {AsfRz, AsfRx, AsfRy};
    EXPECT_EQ(OrderFromChannels(zxy, 3), 8);
    const int xyz[3] = {AsfRx, AsfRy, AsfRz};
    EXPECT_EQ(OrderFromChannels(xyz, 3), 0);
    const int none[1] = {AsfTx};
    EXPECT_EQ(OrderFromChannels(none, 1), 0);
    SetRotationFilterMode(filterMode);
    SetApplyConstantKeyReducer(reduce);
}

// The minimal skeleton text around a bone-data section and a hierarchy.
std::string Skeleton(const std::string& bones, const std::string& hierarchy = "") {
    // The sections stand in the order the reader needs, :root before :bonedata and :hierarchy
    // last. The length unit is 1, so lengths are plain inches. With an empty hierarchy the bones
    // still load and become children of the root.
    return ":version 1.10\n:name S\n:units\n  length 1\n:root\n  order tx ty tz rx ry rz\n  axis xyz\n"
           ":bonedata\n" +
           bones + ":hierarchy\n  begin\n" + hierarchy + "  end\n";
}

std::string Bone(const std::string& name, const std::string& extra = "  dof rx ry rz\n") {
    // A bone 2 inches long along y. The extra text replaces the default dof line, so a caller who
    // passes it must bring its own dof line if the bone is to have channels, and must end it with
    // a line break.
    return "  begin\n    name " + name + "\n    direction 0 1 0\n    length 2\n" + extra + "  end\n";
}

TEST(AsfTest, SectionRulesAndFailures) {
    struct Case {
        const char* what;
        std::string text;
        bool ok;
    };
    const std::string two = Bone("a") + Bone("b");
    // Some rows need a word. Limits want one pair for each channel, so "limits missing", with two
    // channels and one pair, fails. The names on a root line are not looked up, which is why "root
    // zz" passes while "zz a" and "a zz" fail. The last row lacks the hierarchy's end and still
    // passes; it has no bones, whereas a file with two bones cut there fails in
    // CutAndEmptyAcclaimFilesSayWhereTheyEnd.
    const Case cases[] = {
        {"valid", Skeleton(two, "    root a\n    a b\n"), true},
        {"version 2 warns and goes on", ":version 2\n" + Skeleton(two), true},
        {"unreadable version goes on", ":version x\n" + Skeleton(two), true},
        {"ends after units", ":units\n  mass 1\n", false},
        {"no root", ":name S\n:units\n  length 1\n:hierarchy\n", false},
        {"bonedata last", ":root\n  order rx\n:bonedata\n" + Bone("a"), false},
        {"bone data before root", ":bonedata\n" + Bone("a") + ":root\n  order rx\n:hierarchy\n", false},
        {"stray line in bonedata", Skeleton(Bone("a") + "  stray\n" + Bone("b")), true},
        {"bone without name", Skeleton("  begin\n    direction 0 1 0\n    length 1\n  end\n"), false},
        {"bone without direction", Skeleton("  begin\n    name a\n    length 1\n  end\n"), false},
        {"bone without length", Skeleton("  begin\n    name a\n    direction 0 1 0\n  end\n"), false},
        {"forbidden name", Skeleton(Bone("root")), false},
        {"bad direction", Skeleton("  begin\n    name a\n    direction 0 x\n    length 1\n  end\n"), false},
        {"bad axis order", Skeleton(Bone("a", "    axis 0 0 0 abc\n")), false},
        {"bad root axis", ":root\n  axis qqq\n:hierarchy\n", false},
        {"limits in parentheses", Skeleton(Bone("a", "    dof rx ry\n    limits (-10 10)\n (-inf, inf)\n")),
         true},
        {"limits missing", Skeleton(Bone("a", "    dof rx ry\n    limits (-10 10)\n    end2\n")), false},
        {"unknown parent", Skeleton(two, "    zz a\n"), false},
        {"unknown child", Skeleton(two, "    a zz\n"), false},
        {"root line skipped whole", Skeleton(two, "    root zz\n"), true},
        {"cycle", Skeleton(two, "    a b\n    b a\n"), false},
        {"self parent", Skeleton(two, "    a a\n"), false},
        {"unknown section skipped", ":color red\n  blue\n" + Skeleton(two), true},
        {"skin words", Skeleton(two) + ":skin one.asf\n two\n three\n four\n", true},
        {"hierarchy at the end without end", ":root\n  order rx\n:hierarchy\n  begin\n", true},
    };
    for (const Case& c : cases) {
        NZynAsfScene scene;
        // A new scene for each row, so that bones from one text cannot meet those of the next.
        EXPECT_EQ(ReadAsfText(c.text, scene), c.ok) << c.what;
    }
}

TEST(AsfTest, ChannelsUnitsAndHierarchyMoves) {
    NZynAsfScene scene;
    // Bone a has the extra channel l, b lists eight channel words, c has none, and the last
    // hierarchy line tries to give d a second parent.
    const std::string text =
        ":units\n  mass 2\n  length 0.45\n  angle rad\n:root\n  order tx ty tz rx ry rz\n"
        ":bonedata\n" +
        Bone("a", "    dof rx ry rz l\n") + Bone("b", "    dof tx ty tz rz ry rx rx rx\n") + Bone("c", "") +
        Bone("d") + ":hierarchy\n  begin\n    a b\n    b c\n    c d\n    a d\n  end\n";
    ASSERT_TRUE(ReadAsfText(text, scene, false));
    // Radians are turned into degrees by 180 / pi.
    EXPECT_DOUBLE_EQ(scene.AngleUnit, 57.29577951308232);
    EXPECT_DOUBLE_EQ(scene.MassUnit, 2.0);
    NZynAsfBone* a = scene.FindBone("a");
    NZynAsfBone* b = scene.FindBone("b");
    NZynAsfBone* c = scene.FindBone("c");
    NZynAsfBone* d = scene.FindBone("d");
    ASSERT_TRUE(a && b && c && d);
    // The l channel is not counted, so a keeps its three rotations. For b the list ends at six: tx
    // ty tz rz ry rx, with the two repeated rx words dropped.
    EXPECT_EQ(a->DofCount, 3);
    EXPECT_EQ(b->DofCount, 6);
    EXPECT_EQ(b->Dof[5], AsfRx);
    // 2 inches at a length unit of 0.45.
    EXPECT_NEAR(a->Length, 2 * 2.54 / 0.45, 1e-12);
    // "a d" leaves d under c: a bone that has a parent stays.
    EXPECT_EQ(b->Parent, a);
    EXPECT_EQ(c->Parent, b);
    EXPECT_EQ(d->Parent, c);
    // Just a is left under the root, because b, c and d each got a parent from the hierarchy.
    EXPECT_EQ(scene.GetRoot()->Children.size(), 1u);

    // With the collapse, c (no channels) leaves the tree and d hangs under b, its offset c's added.
    NZynAsfScene collapsed;
    ASSERT_TRUE(ReadAsfText(text, collapsed, true));
    EXPECT_EQ(collapsed.FindBone("c"), nullptr);
    NZynAsfBone* d2 = collapsed.FindBone("d");
    ASSERT_NE(d2, nullptr);
    EXPECT_EQ(d2->Parent, collapsed.FindBone("b"));
    // Without the collapse d starts at the tip of c. Once c is gone, its length must be added to
    // that of b or d would move: twice 2 * 2.54 / 0.45 = 11.289, which is 22.578 on y.
    EXPECT_NEAR(d2->ParentOffset[1], 2 * (2 * 2.54 / 0.45), 1e-9);
}

TEST(AsfTest, LimitsFromChannels) {
    const std::string text =
        Skeleton(Bone("a", "    dof rx rz\n") + Bone("b") + Bone("c", "    dof ry\n"), "    a b\n    b c\n");
    ReadBack back;
    // The third argument turns the import of limits on; it is off by default in ReadAsf.
    ASSERT_TRUE(back.ReadAsf(text, 0, 1));
    NZynNode* a = back.Node("Model::a");
    NZynNode* b = back.Node("Model::b");
    ASSERT_TRUE(a && b);
    // rx and rz: the first rotation channel opens z, the second y.
    const NZynLimits* rotation = a->GetLimits()->GetBlock(LimitTypeRotation);
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(rotation->GetMin(), NZynVector4(0, -180, -180, 0));
    EXPECT_EQ(rotation->GetMax(), NZynVector4(0, 180, 180, 0));
    bool x = false, y = false, z = false;
    rotation->GetMinActive(x, y, z);
    EXPECT_TRUE(x && y && z);
    // Three rotation channels: no rotation limits.
    b->GetLimits()->GetBlock(LimitTypeRotation)->GetMinActive(x, y, z);
    EXPECT_FALSE(x || y || z);
}

// A bone's limits follow its channels' units: a translation limit is a length (times 2.54 / the length unit
// in centimetres), a rotation limit an angle (radians here, read as degrees).
TEST(AsfTest, TranslationLimitsReadAsLengthsAndRotationLimitsAsAngles) {
    // The limit pairs follow the dof line in order: the first three belong to tx, ty and tz, the
    // fourth to rx. That order is how the reader knows which pairs are lengths and which are
    // angles.
    const std::string text =
        ":version 1.10\n:name S\n:units\n  length 0.5\n  angle rad\n:root\n  order tx ty tz rx ry rz\n"
        "  axis xyz\n:bonedata\n  begin\n    name a\n    direction 0 1 0\n    length 2\n"
        "    dof tx ty tz rx\n    limits (-1 2)\n           (-3 4)\n           (-5 6)\n"
        "           (-0.5 0.25)\n  end\n:hierarchy\n  begin\n    root a\n  end\n";
    ReadBack back;
    ASSERT_TRUE(back.ReadAsf(text, 0, 1));
    NZynNode* a = back.Node("Model::a");
    ASSERT_NE(a, nullptr);
    // The factor is 5.08, so the tx limits -1 and 2 become -5.08 and 10.16 cm, and the tz limits
    // -5 and 6 become -25.4 and 30.48 cm.
    const double length = 2.54 / 0.5;
    const NZynLimits* translation = a->ReadLimits().GetBlock(LimitTypeTranslation);
    ASSERT_NE(translation, nullptr);
    const NZynVector4 low = translation->GetMin();
    const NZynVector4 high = translation->GetMax();
    const double lows[3] = {-1, -3, -5};
    const double highs[3] = {2, 4, 6};
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(low[axis], lows[axis] * length, 1e-9) << axis;
        EXPECT_NEAR(high[axis], highs[axis] * length, 1e-9) << axis;
    }
    bool x = false, y = false, z = false;
    translation->GetMinActive(x, y, z);
    EXPECT_TRUE(x && y && z);
    const NZynLimits* rotation = a->ReadLimits().GetBlock(LimitTypeRotation);
    ASSERT_NE(rotation, nullptr);
    // In degrees the limits of rx are about -28.648 and 14.324. The length factor must not be
    // applied to them.
    EXPECT_NEAR(rotation->GetMin()[0], -0.5 * 180.0 / std::numbers::pi, 1e-9);
    EXPECT_NEAR(rotation->GetMax()[0], 0.25 * 180.0 / std::numbers::pi, 1e-9);
}

// Written, a node's translation limits are lengths in the file's unit (inches: centimetres / 2.54); its
// channels without a limit are written unlimited.
TEST(AsfTest, TranslationLimitsAreWrittenAsLengths) {
    SkeletonScene s;
    BuildSmallScene(s);
    // Node 3 is LeftLeg, by the order in which BuildSmallScene adds its joints.
    NZynLimits* translation = s.nodes[3]->GetLimits()->GetBlock(LimitTypeTranslation);
    for (int axis = 0; axis < 3; ++axis) {
        // Multiples of 2.54 cm, so that the file shows whole inches: -1 to 1, -2 to 2 and -3 to 3.
        // The growing values also show whether the axes are written in order.
        translation->minimum[axis] = -2.54 * (axis + 1);
        translation->maximum[axis] = 2.54 * (axis + 1);
    }
    translation->SetMinActive(true, true, true);
    translation->SetMaxActive(true, true, true);
    // Translation is on so that the bone has the channels tx ty tz to which these limits belong.
    // As soon as one channel is limited, the others need a pair too, hence the (-inf inf) lines; a
    // bone without limits has no limits lines, as the exact text test shows.
    Written w = WriteAcclaim(s, 1, 30, NTime(), 1, 0, 0);
    ASSERT_TRUE(w.ok);
    EXPECT_NE(
        w.asf.find("    name LeftLeg\n    direction 0 0 0\n    length 0\n    axis 0 0 0 xyz\n"
                   "    dof tx ty tz rx ry rz\n    limits (-1 1)\n           (-2 2)\n           (-3 3)\n"
                   "           (-inf inf)\n           (-inf inf)\n           (-inf inf)\n  end\n"),
        std::string::npos)
        << w.asf;
}

TEST(AsfTest, AmcFramesHeaderAndFailures) {
    const std::string skeleton = Skeleton(Bone("a", "    dof rx ry rz\n"), "    root a\n");
    struct Case {
        const char* what;
        std::string amc;
        bool ok;
        int keys;
    };
    // The keys column counts those on rx of bone a. A frame given twice keeps one key, so frames
    // 1, 2, 2 give two. A single frame leaves no curve and counts 0, though the read succeeds.
    // Numbers beyond the bone's three channels are passed over, and a line with too few numbers
    // still keys its frame.
    const Case cases[] = {
        {"frames in order", ":FULLY-SPECIFIED\n1\nroot 0 0 0 0 0 0\na 1 2 3\n2\na 4 5 6\n3\na 7 8 9\n", true,
         3},
        {"frames out of order", "3\na 7 8 9\n1\na 1 2 3\n2\na 4 5 6\n", true, 3},
        {"repeated frame replaces", "1\na 1 2 3\n2\na 4 5 6\n2\na 7 8 9\n", true, 2},
        {"only header lines", ":FULLY-SPECIFIED\n:DEGREES\n", false, 0},
        {"format accepted", ":FORMAT firstframe-indexed\n1\na 1 2 3\n2\na 4 5 6\n", true, 2},
        {"format refused", ":FORMAT other\n1\na 1 2 3\n", false, 0},
        {"unknown bone", "1\nzz 1 2 3\n", false, 0},
        {"second root", "1\nroot 0 0 0 0 0 0\nroot 0 0 0 0 0 0\n", false, 0},
        {"nan frame number", "1\na 1 2 3\nnan\na 1 2 3\n", false, 0},
        {"huge frame number", "1\na 1 2 3\n1e300\na 1 2 3\n", false, 0},
        {"one frame: curves dropped", "1\na 1 2 3\n", true, 0},
        {"eight numbers and two", "1\na 1 2 3 4 5 6 7 8\n2\na 9 2\n", true, 2},
    };
    for (const Case& c : cases) {
        ReadBack back;
        ASSERT_TRUE(back.ReadAsf(skeleton)) << c.what;
        EXPECT_EQ(back.ReadAmc(c.amc), c.ok) << c.what;
        if (!c.ok) {
            continue;
        }
        NZynNode* a = back.Node("Model::a");
        ASSERT_NE(a, nullptr);
        NFCurve* rx = a->GetCurrentTakeNode()->GetRotationX();
        EXPECT_EQ(rx->KeyGetCount(), c.keys) << c.what;
        // Keys must rise strictly in time even where the file gives the frames as 3, 1, 2, and a
        // repeated frame must not leave two keys at one time.
        for (int k = 1; k < rx->KeyGetCount(); ++k) {
            EXPECT_LT(rx->KeyAt(k - 1).GetTime(), rx->KeyAt(k).GetTime()) << c.what;
        }
    }
}

// An AMC read that fails part way (an unknown bone after three frames) leaves its keys neither in the scene
// nor on the skeleton the options share: the next AMC read of that skeleton keys its own two frames alone.
TEST(AsfTest, AmcReadAfterAFailedOneKeysItsOwnFramesAlone) {
    const std::string skeleton = Skeleton(Bone("a", "    dof rx\n"), "    root a\n");
    ReadBack back;
    ASSERT_TRUE(back.ReadAsf(skeleton));
    // Frames 1 to 3 are already keyed when the unknown bone zz in frame 4 ends the read. The file
    // name differs from that of the next read, so the two takes cannot be confused.
    EXPECT_FALSE(back.ReadAmc("1\na 50\n2\na 60\n3\na 70\n4\nzz 1\n", "failed.amc"));
    EXPECT_EQ(back.amcError, NReader::ErrorFileCorrupted);
    ASSERT_TRUE(back.ReadAmc("1\na 5\n2\na 6\n", "walk.amc"));
    NZynNode* a = back.Node("Model::a");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->SetCurrentTakeNode("walk"));
    NFCurve* rx = a->GetCurrentTakeNode()->GetRotationX();
    // Keys left over from the failed read would show here: frames 1 and 2 would be overwritten by
    // 5 and 6, but the 70 of frame 3 would stay as a third key.
    ASSERT_EQ(rx->KeyGetCount(), 2);
    EXPECT_NEAR(rx->KeyAt(0).GetValue(), 5.0, 1e-4);
    EXPECT_NEAR(rx->KeyAt(1).GetValue(), 6.0, 1e-4);
}

// Bone lines in a different order in each frame, or fewer of them, key the bones they name; a name that
// stands where another bone stood the frame before is looked up, and an unknown one fails there.
TEST(AsfTest, AmcBoneLinesInChangingOrders) {
    // The name ab begins with the name a. A reader that expects the bone which stood at the same
    // place in the frame before must therefore compare whole words.
    const std::string skeleton = Skeleton(Bone("a", "    dof rx\n") + Bone("b", "    dof rx\n") +
                                              Bone("c", "    dof rx\n") + Bone("ab", "    dof rx\n"),
                                          "    root a b c ab\n");
    struct Case {
        const char* what;
        std::string amc;
        bool ok;
        // An empty list means that the bone must have no keys. Each bone that a row expects keys
        // for is named in at least two frames.
        std::vector<std::vector<double>> rx; // a, b, c, ab
    };
    // In "orders change" the last frame names two bones of four, in another order than the frame
    // before, and that is accepted. In the last row zz stands at a place which the frame before
    // did not have, so there is no earlier name to compare it with and it must still be refused.
    const Case cases[] = {
        {"same order",
         "1\na 1\nb 2\nc 3\nab 4\n2\na 10\nb 20\nc 30\nab 40\n",
         true,
         {{1, 10}, {2, 20}, {3, 30}, {4, 40}}},
        {"orders change",
         "1\na 1\nb 2\nc 3\nab 4\n2\nb 20\na 10\nab 40\nc 30\n3\nc 33\nab 44\n",
         true,
         {{1, 10}, {2, 20}, {3, 30, 33}, {4, 40, 44}}},
        {"a prefix of the name before", "1\nab 4\na 1\n2\na 10\nab 40\n", true, {{1, 10}, {}, {}, {4, 40}}},
        {"root lines between",
         "1\nroot 0 0 0 0 0 0\na 1\n2\na 10\nroot 0 0 0 0 0 0\nb 20\n3\nb 22\n",
         true,
         {{1, 10}, {20, 22}, {}, {}}},
        {"unknown where a bone stood", "1\na 1\nb 2\n2\na 10\nzz 20\n", false, {}},
        {"unknown after a shorter frame", "1\na 1\n2\na 10\nb 20\nzz 30\n", false, {}},
    };
    const char* names[] = {"Model::a", "Model::b", "Model::c", "Model::ab"};
    for (const Case& c : cases) {
        ReadBack back;
        ASSERT_TRUE(back.ReadAsf(skeleton)) << c.what;
        ASSERT_EQ(back.ReadAmc(c.amc), c.ok) << c.what;
        if (!c.ok) {
            continue;
        }
        for (int bone = 0; bone < 4; ++bone) {
            NZynNode* node = back.Node(names[bone]);
            ASSERT_NE(node, nullptr) << names[bone];
            NFCurve* rx = node->GetCurrentTakeNode()->GetRotationX();
            const std::vector<double>& expected = c.rx[static_cast<std::size_t>(bone)];
            ASSERT_EQ(rx->KeyGetCount(), static_cast<int>(expected.size())) << c.what << " " << names[bone];
            for (int k = 0; k < rx->KeyGetCount(); ++k) {
                EXPECT_NEAR(rx->KeyAt(k).GetValue(), expected[static_cast<std::size_t>(k)], 1e-4)
                    << c.what << " " << names[bone] << " key " << k;
            }
        }
    }
}

// The frame pass keys a skeleton's curves exactly as reading the lines one by one does (each bone looked up
// by name, each number through ReadDouble, each line's values transformed alone), key record for key
// record: generated skeletons of many bones with every rotation order, subsets of channels, translations
// between rotations and turned axes, and frames whose lines change order, skip bones and write their
// numbers in many forms.
TEST(AsfTest, FramePassKeysAsLineByLineReading) {
    // Thirteen sets, the number used in the modulo below. Among them are translations between
    // rotations, single channels, and a list ending in l, whose lines carry one number more than
    // the bone keeps.
    const char* channelSets[] = {"rx ry rz", "rx rz ry", "ry rx rz",          "ry rz rx",
                                 "rz rx ry", "rz ry rx", "tx ty tz rx ry rz", "rz tx ry ty rx",
                                 "rx",       "ry rz",    "tx rz ry rx l",     "tz",
                                 "rx ry"};
    // Plain and full precision, a leading plus sign, an exponent, no decimals and nine decimals,
    // so that the fast number reading meets each of these notations.
    const char* forms[] = {"%g", "%.17g", "%+.3f", "%.2e", "%.0f", "%.9f"};
    // The fixed seed makes a failure repeatable with the same standard library. The generator is
    // exactly specified, but the distribution and the shuffle may differ between libraries.
    std::mt19937 random(29);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 4; ++trial) {
        const int boneCount = 12 + 10 * trial;
        std::string bones;
        std::string hierarchy = "    root";
        std::vector<int> channelCounts;
        for (int b = 0; b < boneCount; ++b) {
            // Adding the trial number shifts the sets, so the same bone has other channels in the
            // next trial. The trials have 12, 22, 32 and 42 bones.
            const char* set = channelSets[(b + trial) % 13];
            char axis[96];
            // Bone 0 gets an axis of three zeros, and others have some angles at zero, so turned
            // and unturned axes both occur. The order word alternates between upper-case XYZ and
            // lower-case zyx.
            std::snprintf(axis, sizeof axis, "    axis %g %g %g %s\n",
                          b % 3 == 0 ? 0.0 : 180 * unit(random) - 90, b % 4 == 0 ? 0.0 : 90 * unit(random),
                          b % 5 == 0 ? 0.0 : -45.5, b % 2 == 0 ? "XYZ" : "zyx");
            bones += Bone("b" + std::to_string(b), std::string(axis) + "    dof " + set + "\n");
            std::string words(set);
            // The blanks plus one give the number of words, the l channel included, since each
            // frame line writes a number for each word of the dof line.
            channelCounts.push_back(static_cast<int>(std::count(words.begin(), words.end(), ' ')) + 1);
            if (b < 3) {
                hierarchy += " b" + std::to_string(b);
            }
        }
        hierarchy += "\n";
        for (int b = 3; b < boneCount; ++b) {
            // The bones from 3 on form a tree with two children to a parent: b3 and b4 hang under
            // b0, b5 and b6 under b1, b9 and b10 under b3. A parent always has a lower number than
            // its child, so there can be no cycle.
            hierarchy += "    b" + std::to_string((b - 3) / 2) + " b" + std::to_string(b) + "\n";
        }
        const std::string asf = Skeleton(bones, hierarchy);
        std::string amc = ":FULLY-SPECIFIED\n:DEGREES\n";
        const int frames = 40 + 20 * trial;
        std::vector<int> order(static_cast<std::size_t>(boneCount));
        for (int f = 1; f <= frames; ++f) {
            amc += std::to_string(f) + "\n";
            char number[64];
            // The root line moves through large angles and ends in -0.0, which is written as "-0",
            // so a signed zero passes through both ways of reading too.
            std::snprintf(number, sizeof number, "root %g %g %g %g %g %g\n", unit(random), -unit(random), 0.0,
                          170 * std::sin(0.1 * f), 80 * std::cos(0.07 * f), -0.0);
            amc += number;
            for (int b = 0; b < boneCount; ++b) {
                // The order is reset in each frame, so a shuffled frame is followed by one in file
                // order, and the reader has to cope with both changes.
                order[static_cast<std::size_t>(b)] = b;
            }
            if (f % 7 == 0) {
                std::shuffle(order.begin(), order.end(), random);
            }
            for (int b : order) {
                // On each eleventh frame a third of the bones is left out, so the lines behind a
                // missing one stand at other places than in the frame before.
                if (f % 11 == 0 && b % 3 == 1) {
                    continue;
                }
                amc += "b" + std::to_string(b);
                for (int c = 0; c < channelCounts[static_cast<std::size_t>(b)]; ++c) {
                    // A fifth of the values are exact zeros and the rest lie from -180 to 180. On
                    // each thirteenth frame the odd channels get two full turns more, 540 to 900,
                    // so angles far outside one turn are tested as well.
                    const double value = (unit(random) < 0.2 ? 0.0 : 360 * unit(random) - 180) +
                                         (f % 13 == 0 ? 720.0 : 0.0) * (c % 2);
                    std::snprintf(number, sizeof number, forms[random() % 6], value);
                    amc += (random() % 5 == 0 ? "  " : " ") + std::string(number);
                }
                amc += "\n";
            }
        }
        // The frame pass.
        NZynAsfScene* scene = NZynAsfScene::Create();
        ASSERT_TRUE(ReadAsfText(asf, *scene));
        NAmcFile file(false);
        ASSERT_TRUE(file.OpenMemory(amc.data(), amc.size()));
        NStreamOptionsMotion options;
        // The header pass comes first because it puts the frame rate and start time into the
        // options, which ReadFrames and the line-by-line reading below both use.
        ASSERT_TRUE(file.ReadHeader(options));
        ASSERT_TRUE(file.ReadFrames(*scene, options));
        // The same frames line by line.
        NZynAsfScene* reference = NZynAsfScene::Create();
        ASSERT_TRUE(ReadAsfText(asf, *reference));
        NAmcFile lines(false);
        ASSERT_TRUE(lines.OpenMemory(amc.data(), amc.size()));
        ASSERT_TRUE(lines.Rewind());
        NZynAsfBone* root = reference->GetRoot();
        root->CreateCurves();
        // The curves are opened here and closed with EndCurves after the last line, by hand,
        // around the frame values, as no ReadFrames call does it for the reference skeleton.
        root->BeginCurves();
        const double lengthFactor = AsfCentimetresPerInch / reference->LengthUnit;
        NTime time;
        int keyedLines = 0;
        do {
            const char* text = lines.GetPosition();
            if (*text == ':') {
                // In a do loop, continue jumps to the condition, so NextLine still runs and the
                // loop moves on to the next line.
                continue;
            }
            if (*text >= '0' && *text <= '9') {
                // Frame 1 lies at the start time itself, hence the minus one: frame 4 comes three
                // periods later.
                time = options.GetStartTime() +
                       options.GetFramePeriod() * static_cast<std::int64_t>(std::atoi(text) - 1);
                continue;
            }
            // One char more than the reading length, for the closing zero.
            char name[NZynAsfBone::ReadNameLength + 1];
            ASSERT_TRUE(lines.ReadWordBuffer(name, NZynAsfBone::ReadNameLength));
            NZynAsfBone* bone = std::string(name) == "root" ? root : reference->FindBone(name);
            ASSERT_NE(bone, nullptr) << name;
            double values[NZynAsfBone::MaxDof] = {};
            double value = 0.0;
            // ReadDouble ends the loop when the line has no more numbers. Numbers past MaxDof are
            // read but not stored, and channels without a number stay 0 from the initialisation.
            for (int i = 0; lines.ReadDouble(value); ++i) {
                if (i < NZynAsfBone::MaxDof) {
                    values[i] = value;
                }
            }
            bone->AddFrameValues(values, time, lengthFactor, reference->AngleUnit);
            ++keyedLines;
        } while (lines.NextLine());
        root->EndCurves();
        // Guards the reference itself: skipping a third of the bones on one frame in eleven loses
        // about 3 percent of the lines, so fewer than three quarters would mean that the loop
        // passed over lines.
        EXPECT_GT(keyedLines, frames * boneCount * 3 / 4);
        const std::vector<NZynAsfBone*> got = scene->GetRoot()->PreOrder();
        const std::vector<NZynAsfBone*> expected = root->PreOrder();
        // Both skeletons come from the same text, so equal positions in the two lists are the same
        // bone.
        ASSERT_EQ(got.size(), expected.size());
        int keys = 0;
        for (std::size_t b = 0; b < got.size(); ++b) {
            for (int c = 0; c < 6; ++c) {
                const NFCurve* g = got[b]->Curves[c];
                const NFCurve* e = expected[b]->Curves[c];
                ASSERT_EQ(g == nullptr, e == nullptr) << got[b]->Name << " curve " << c;
                if (g == nullptr) {
                    continue;
                }
                ASSERT_EQ(g->KeyGetCount(), e->KeyGetCount()) << got[b]->Name << " curve " << c;
                for (int k = 0; k < g->KeyGetCount(); ++k) {
                    const NFCurveKey& gk = g->KeyAt(k);
                    const NFCurveKey& ek = e->KeyAt(k);
                    // The whole records are compared byte by byte and not just the values within a
                    // tolerance, so the two ways of reading must do the same arithmetic to the
                    // last bit.
                    ASSERT_EQ(std::memcmp(&gk, &ek, sizeof gk), 0)
                        << "trial " << trial << " " << got[b]->Name << " curve " << c << " key " << k;
                    ++keys;
                }
            }
        }
        // The comparison must not pass by finding nothing to compare: more than one key per bone
        // and frame is expected on average.
        EXPECT_GT(keys, frames * boneCount);
        scene->Destroy();
        reference->Destroy();
    }
}

TEST(AsfTest, AmcHeaderPass) {
    struct Case {
        const char* what;
        const char* text;
        bool ok;
        int count;
        double rate;
        std::int64_t startFrames;
    };
    // The count is the smaller of the range and the frames found: 10-12 has three against four
    // frames and gives 3, 10-20 has eleven against two and gives 2. A range that runs backwards
    // keeps its first number as the start and leaves the count to the frames. A rate of -1 in the
    // table means that the options must keep the rate they had.
    const Case cases[] = {
        {"rate and range", ":SAMPLES-PER-SECOND 60\n:FRAME-RANGE 10-12\n1\n2\n3\n4\n", true, 3, 60, 10},
        {"range larger than frames", ":SAMPLES-PER-SECOND 60\n:FRAME-RANGE 10-20\n1\n2\n", true, 2, 60, 10},
        {"bad range keeps first", ":SAMPLES-PER-SECOND 60\n:FRAME-RANGE 7-3\n1\n2\n", true, 2, 60, 7},
        {"rate zero is absent", ":SAMPLES-PER-SECOND 0\n1\n", true, 1, -1, 0},
        {"rate inf is absent", ":SAMPLES-PER-SECOND inf\n1\n", true, 1, -1, 0},
        {"bad frame number", "1\nx1\n", true, 1, -1, 0},
        {"format refused", ":FORMAT other\n1\n", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        NAmcFile file(false);
        ASSERT_TRUE(file.OpenMemory(text.data(), text.size()));
        NStreamOptionsMotion options;
        // Taken before ReadHeader, which may replace it; the rows without a usable rate are
        // compared with this value.
        const double globalRate = options.GetFrameRate();
        EXPECT_EQ(file.ReadHeader(options), c.ok) << c.what;
        if (!c.ok) {
            continue;
        }
        EXPECT_EQ(options.GetFrameCount(), c.count) << c.what;
        EXPECT_DOUBLE_EQ(options.GetFrameRate(), c.rate < 0 ? globalRate : c.rate) << c.what;
        // The start is a number of whole periods at the rate just read: first frame 10 at 60
        // frames per second is a sixth of a second.
        EXPECT_EQ(options.GetStartTime(), options.GetFramePeriod() * c.startFrames) << c.what;
    }
}

TEST(AsfTest, WriterChecksAndErrors) {
    {
        // Two top nodes: no single root.
        SkeletonScene s;
        s.Build(Chain, 2, NTime(NTime::TicksPerSecond / 30), false);
        // A second node beside the chain's root, directly under the scene's root node.
        s.scene->GetRootNode()->AddChild(s.manager.CreateNode("Other"));
        NWriterAsf writer(&s.manager);
        ASSERT_TRUE(writer.Open((TempFolder() / "two.asf").c_str()));
        NStreamOptions* options = writer.CreateStreamOptions();
        EXPECT_FALSE(writer.Write(s.scene, options));
        EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorFileNotCreated);
        EXPECT_STREQ(writer.GetLastErrorString(), "Scene must have a single root node.");
        NWriterAmc amc(&s.manager);
        ASSERT_TRUE(amc.Open((TempFolder() / "two.amc").c_str()));
        EXPECT_FALSE(amc.Write(s.scene, options));
        // No ASF write has succeeded with these options, yet the AMC writer reports the scene's
        // root and not a missing skeleton; the check of the scene comes first.
        EXPECT_STREQ(amc.GetLastErrorString(), "Scene must have a single root node.");
        options->Destroy();
    }
    {
        // Blanks in a name; "root" below the root; AMC without a skeleton.
        SkeletonScene s;
        s.Build(Chain, 2, NTime(NTime::TicksPerSecond / 30), false);
        NStreamOptionsMotion* options = NStreamOptionsMotion::Create();
        NWriterAmc amc(&s.manager);
        ASSERT_TRUE(amc.Open((TempFolder() / "none.amc").c_str()));
        EXPECT_FALSE(amc.Write(s.scene, options));
        EXPECT_EQ(amc.GetLastErrorID(), NWriter::ErrorOptionsNotSet);
        EXPECT_STREQ(amc.GetLastErrorString(),
                     "The options hold no ASF skeleton: write the ASF file with these options before the AMC "
                     "file.");
        // The names refused are refused as names, the message the reason.
        s.nodes[2]->SetName("root");
        NWriterAsf writer(&s.manager);
        ASSERT_TRUE(writer.Open((TempFolder() / "root.asf").c_str()));
        EXPECT_FALSE(writer.Write(s.scene, options));
        EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorNameNotWritable);
        EXPECT_STREQ(writer.GetLastErrorString(),
                     "Model name \"root\" is only allowed for the ASF root node.");
        NString status;
        writer.GetStatusText(status);
        EXPECT_STREQ(status, "Model name \"root\" is only allowed for the ASF root node.");
        s.nodes[2]->SetName("Left Arm");
        // The same writer is used again after a refusal, without opening it anew, and must report
        // the new reason and not the old one.
        EXPECT_FALSE(writer.Write(s.scene, options));
        EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorNameNotWritable);
        EXPECT_STREQ(writer.GetLastErrorString(), "Spaces are not allowed in ASF node names:\n    Left Arm");
        writer.GetStatusText(status);
        EXPECT_STREQ(status, "Spaces are not allowed in ASF node names:\n    Left Arm");
        // The refused writes have left no skeleton on the options, so a later AMC write with them
        // would still be turned away.
        EXPECT_EQ(options->GetAttachedObject(), nullptr);
        options->Destroy();
    }
    {
        // Reading AMC without a skeleton.
        ReadBack back;
        NReaderAmc reader(&back.manager);
        std::string text = "1\na 1\n";
        ASSERT_TRUE(reader.OpenMemory(text.data(), text.size(), "x.amc"));
        NStreamOptions* options = reader.GetReadOptions(true);
        // The options can be had from an AMC file without a skeleton, as the header is enough for
        // them; it is the read itself that needs one.
        ASSERT_NE(options, nullptr);
        EXPECT_FALSE(reader.Read(back.scene, options));
        EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorOptionsNotSet);
        options->Destroy();
    }
    {
        // A write that cannot be stored fails its close.
        SkeletonScene s;
        BuildSmallScene(s);
        NWriterAsf writer(&s.manager);
        // On Linux this device can be opened but answers writes with "no space left". The result
        // of Write is not checked because buffered text may reach the device only when the file is
        // closed; the close is where the failure must show.
        ASSERT_TRUE(writer.Open("/dev/full"));
        NStreamOptions* options = writer.CreateStreamOptions();
        writer.Write(s.scene, options);
        EXPECT_FALSE(writer.Close());
        EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorOutOfDiskSpace);
        options->Destroy();
    }
}

TEST(AsfTest, FormatTablesAndSkeletonObject) {
    StartIoLayer();
    NZynObjectManager manager;
    // These are positions in the writer and reader tables, and the two tables differ. An entry
    // added in front of them moves the numbers here. The created object belongs to the caller, who
    // deletes it.
    for (int index : {8, 9}) {
        NWriter* writer = GetWriterFormat(index)->create(&manager, nullptr);
        ASSERT_NE(writer, nullptr) << index;
        delete writer;
    }
    for (int index : {6, 7}) {
        NReader* reader = GetReaderFormat(index)->create(&manager, nullptr);
        ASSERT_NE(reader, nullptr) << index;
        delete reader;
    }
    NZynAsfScene* scene = NZynAsfScene::Create();
    EXPECT_TRUE(scene->Is(NZynAsfScene::ClassIndex()));
    EXPECT_TRUE(scene->Is(NObject::ClassIndex()));
    EXPECT_STREQ(scene->GetClassIdRecord()->className, "NZynAsfScene");
    NStreamOptionsMotion* options = NStreamOptionsMotion::Create();
    // Attached with true, unlike in ReadBack, and the test makes no Destroy call of its own for
    // the scene: it goes with the options.
    options->SetAttachedObject(scene, true);
    options->Destroy();
}

// Every prefix of written files reads as an error or a scene, never a crash.
TEST(AsfTest, EveryPrefixOfWrittenFilesReads) {
    SkeletonScene source;
    source.Build(Branched, 3, NTime(NTime::TicksPerSecond / 30), true);
    Written w = WriteAcclaim(source, 3, 30, NTime(), 1, 0);
    ASSERT_TRUE(w.ok);
    // The results are ignored on purpose, since either outcome is allowed and just getting through
    // counts. The upper bound is inclusive, so the complete text is read as well. Each pass has
    // its own manager and scene.
    for (std::size_t n = 0; n <= w.asf.size(); ++n) {
        ReadBack back;
        back.ReadAsf(w.asf.substr(0, n));
    }
    // Takes each third length of the AMC text; the skeleton is always read whole, so that the cut
    // motion is what is tested.
    for (std::size_t n = 0; n <= w.amc.size(); n += 3) {
        ReadBack back;
        ASSERT_TRUE(back.ReadAsf(w.asf));
        back.ReadAmc(w.amc.substr(0, n));
    }
}

// An ASF and AMC pair in the layout of the capture libraries' files: a comment first, upper-case channel
// words, bone ids, limits on lines of their own, a documentation section, the hierarchy's root line first, and
// frames that name every bone with channels.
const char* const LibraryAsf = R"(# ASF file of a small walker
:version 1.10
:name VICON
:units
  mass 1.0
  length 0.45
  angle deg
:documentation
   A walker of six bones
:root
   order TX TY TZ RX RY RZ
   axis XYZ
   position 0 0 0
   orientation 0 0 0
:bonedata
  begin
     id 1
     name lhip
     direction 0.6 -0.7 0.3
     length 2.4
     axis 0 0 -20 XYZ
  end
  begin
     id 2
     name lfemur
     direction 0.34 -0.94 0
     length 7.1
     axis 0 0 20 XYZ
    dof rx ry rz
    limits (-160.0 20.0)
           (-70.0 70.0)
           (-60.0 70.0)
  end
  begin
     id 3
     name rhip
     direction -0.6 -0.7 0.3
     length 2.4
     axis 0 0 20 XYZ
  end
  begin
     id 4
     name rfemur
     direction -0.34 -0.94 0
     length 7.1
     axis 0 0 -20 XYZ
    dof rx ry rz
    limits (-160.0 20.0)
           (-70.0 70.0)
           (-70.0 60.0)
  end
  begin
     id 5
     name lowerback
     direction 0.01 0.99 -0.05
     length 2.0
     axis 0 0 0 XYZ
    dof rx ry rz
    limits (-20.0 45.0)
           (-30.0 30.0)
           (-30.0 30.0)
  end
  begin
     id 6
     name head
     direction 0.03 0.99 -0.08
     length 2.9
     axis 0 0 0 XYZ
    dof rx ry rz
    limits (-20.0 45.0)
           (-30.0 30.0)
           (-80.0 80.0)
  end
:hierarchy
  begin
    root lhip rhip lowerback
    lhip lfemur
    rhip rfemur
    lowerback head
  end
)";

std::string LibraryAmc() {
    std::string text = "#!OML:ASF walker.asf\n:FULLY-SPECIFIED\n:DEGREES\n";
    for (int f = 1; f <= 3; ++f) {
        // Six decimals are written, so the frames get 1.250000, 2.500000 and 3.750000 and their
        // lines differ. The lines name the root and the four bones with a dof line; lhip and rhip
        // have no channels and do not appear.
        const std::string a = std::to_string(f * 1.25);
        text += std::to_string(f) + "\nroot 9.37 17.8" + a + " -17.3 -5.5 -7.6 -2.1\nlowerback 10.5 0.9 " + a +
                "\nhead 3.2 -0.6" + a + " -4.0\nlfemur -19.3 5.1 -12.8" + a + "\nrfemur -21.3 -8.6 1" + a + "\n";
    }
    return text;
}

// The bones of a skeleton in pre-order: name, parent, channels, direction, length and offset.
std::vector<std::string> SkeletonShape(NZynAsfScene& scene) {
    // Turning each bone into a line of text lets two skeletons be compared as lists, and a failed
    // check prints the bone that differs. The root has no parent and shows "-". Nine digits are
    // enough to see a changed length or offset.
    std::vector<std::string> shape;
    if (scene.GetRoot() == nullptr) {
        return shape;
    }
    for (NZynAsfBone* bone : scene.GetRoot()->PreOrder()) {
        char line[512];
        std::snprintf(line, sizeof line, "%s<%s %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g", bone->Name.c_str(),
                      bone->Parent != nullptr ? bone->Parent->Name.c_str() : "-", bone->DofCount,
                      bone->Direction[0], bone->Direction[1], bone->Direction[2], bone->Length,
                      bone->ParentOffset[0], bone->ParentOffset[1], bone->ParentOffset[2]);
        shape.emplace_back(line);
    }
    return shape;
}

// The keys of the translation and rotation curves of every node under the root, by node and channel.
using KeyTable = std::map<std::string, std::vector<std::pair<std::int64_t, float>>>;

void CollectKeys(NZynNode* node, KeyTable& keys) {
    if (NZynTakeNode* take = node->GetCurrentTakeNode()) {
        // Channels 0 to 2 are the translations and 3 to 5 the rotations, so "Model::lfemur/3"
        // holds the x rotation of lfemur.
        NFCurve* curves[6] = {take->GetTranslationX(), take->GetTranslationY(), take->GetTranslationZ(),
                              take->GetRotationX(),    take->GetRotationY(),    take->GetRotationZ()};
        for (int c = 0; c < 6; ++c) {
            for (int k = 0; curves[c] != nullptr && k < curves[c]->KeyGetCount(); ++k) {
                // The entry is created with its first key, so a curve without keys has no entry at
                // all. CompareCutKeys counts on this and treats a missing name as an empty list.
                keys[std::string(node->GetName()) + "/" + std::to_string(c)].emplace_back(
                    curves[c]->KeyAt(k).GetTime().GetTicks(), curves[c]->KeyAt(k).GetValue());
            }
        }
    }
    for (int i = 0; i < node->GetChildCount(); ++i) {
        CollectKeys(node->GetChild(i), keys);
    }
}

// What a read of a cut AMC file kept against the whole file's keys: empty when it holds, for every time it
// keyed, every key the whole file has there, with the same value (the last time's values may differ when the
// cut fell inside the last line's numbers, which no reader can tell).
std::string CompareCutKeys(const KeyTable& cut, const KeyTable& whole, bool lastLineWhole) {
    // The latest time that any curve of the cut read has keyed; the keys of a curve rise in time,
    // so its last one is enough. When nothing was keyed it stays at the smallest value, no key of
    // the whole file is expected, and the result is empty.
    std::int64_t last = INT64_MIN;
    for (const auto& [name, keys] : cut) {
        if (!keys.empty()) {
            last = std::max(last, keys.back().first);
        }
    }
    for (const auto& [name, keys] : whole) {
        std::vector<std::pair<std::int64_t, float>> expected;
        for (const auto& key : keys) {
            // Everything the whole file has up to that time is expected. If the cut fell after
            // bone a in frame 2 and the read still keyed a there, bone b would have one key fewer
            // than expected, and the missing line would be reported.
            if (key.first <= last) {
                expected.push_back(key);
            }
        }
        const auto found = cut.find(name);
        const std::vector<std::pair<std::int64_t, float>> none;
        const auto& got = found != cut.end() ? found->second : none;
        if (got.size() != expected.size()) {
            return name + ": " + std::to_string(got.size()) + " keys of " + std::to_string(expected.size());
        }
        for (std::size_t k = 0; k < got.size(); ++k) {
            // Allows another value at the last time alone, and just when the cut is inside a line:
            // 12.5 cut to 12 is still a number. The times have to agree in any case.
            const bool mayDiffer = !lastLineWhole && got[k].first == last;
            if (got[k].first != expected[k].first || (!mayDiffer && got[k].second != expected[k].second)) {
                return name + ": key " + std::to_string(k) + " differs";
            }
        }
    }
    return "";
}

// Every length of an ASF file cut short fails, with a text that says where the file ends, or reads the whole
// file's skeleton; every length of an AMC file cut short fails or keys, at each time it reads, every bone the
// whole file keys there. A file in the capture libraries' layout and one this SDK wrote.
TEST(AsfTest, EveryCutOfAnAsfOrAmcFileFailsOrReadsWhatTheWholeFileHolds) {
    const bool reduce = GetApplyConstantKeyReducer();
    // With the reducer on, a curve that is constant up to the cut could lose keys which it keeps
    // in the whole file, and the counts could not be compared. The setting is global and is put
    // back at the end.
    SetApplyConstantKeyReducer(false);
    SkeletonScene source;
    source.Build(Branched, 3, NTime(NTime::TicksPerSecond / 30), true);
    const Written written = WriteAcclaim(source, 3, 30, NTime(), 1, 0);
    ASSERT_TRUE(written.ok);
    const std::pair<std::string, std::string> pairs[] = {{LibraryAsf, LibraryAmc()},
                                                         {written.asf, written.amc}};
    for (const auto& [asf, amc] : pairs) {
        NZynAsfScene whole;
        ASSERT_TRUE(ReadAsfText(asf, whole));
        const std::vector<std::string> shape = SkeletonShape(whole);
        int failed = 0;
        for (std::size_t n = 0; n < asf.size(); ++n) {
            NZynAsfScene cut;
            NAsfFile file(false);
            ASSERT_TRUE(file.OpenMemory(asf.data(), n));
            if (!file.Read(cut, true)) {
                // A refusal is a good outcome for a cut file. They are counted so that the test
                // does not pass with a reader that accepts each cut.
                ++failed;
                continue;
            }
            EXPECT_EQ(SkeletonShape(cut), shape) << "cut at " << n << ":\n" << asf.substr(0, n);
        }
        EXPECT_GT(failed, 0);
        // Where the file ends is told to the importer's caller.
        ReadBack head;
        // Two cuts that must fail: the first loses the whole :hierarchy section. The second stops
        // just before the last "end" in the text, which is the one that closes the hierarchy.
        EXPECT_FALSE(head.ReadAsf(asf.substr(0, asf.find(":hierarchy"))));
        ReadBack inside;
        EXPECT_FALSE(inside.ReadAsf(asf.substr(0, asf.rfind("end"))));

        ReadBack full;
        ASSERT_TRUE(full.ReadAsf(asf));
        ASSERT_TRUE(full.ReadAmc(amc));
        KeyTable all;
        CollectKeys(full.scene->GetRootNode(), all);
        ASSERT_FALSE(all.empty());
        for (std::size_t n = 0; n < amc.size(); ++n) {
            ReadBack back;
            ASSERT_TRUE(back.ReadAsf(asf));
            if (!back.ReadAmc(amc.substr(0, n))) {
                // A refused motion must be reported as a damaged file and not, for example, as
                // missing options, which would mean that the skeleton had been lost.
                EXPECT_EQ(back.amcError, NReader::ErrorFileCorrupted) << n;
                continue;
            }
            KeyTable keys;
            // The cut may end within the last line's numbers, so the comparison is told whether
            // the last character read was a line break. With n = 0 there is no such character,
            // which the first condition covers.
            CollectKeys(back.scene->GetRootNode(), keys);
            EXPECT_EQ(CompareCutKeys(keys, all, n > 0 && amc[n - 1] == '\n'), "")
                << "cut at " << n << ":\n" << amc.substr(0, n);
        }
    }
    SetApplyConstantKeyReducer(reduce);
}

// The failure texts of cut and empty Acclaim files, as the importer's caller gets them.
TEST(AsfTest, CutAndEmptyAcclaimFilesSayWhereTheyEnd) {
    const std::string skeleton = Skeleton(Bone("a") + Bone("b"), "    root a\n    a b\n");
    struct Case {
        const char* what;
        std::string asf;
        std::string amc; // empty: the ASF is the case
        const char* text;
    };
    // In "cut between bones" frame 2 starts as frame 1 does and stops before b, which counts as a
    // cut. A shorter last frame that begins with other bones is accepted in
    // AmcBoneLinesInChangingOrders. In the last row there is no earlier frame to compare with; the
    // file declares itself fully specified and leaves out bone b.
    const Case cases[] = {
        {"an empty ASF", "", "", "The ASF file is empty."},
        {"an ASF of comments", "# nothing\n\n", "", "The ASF file is empty."},
        {"an ASF cut before its hierarchy", skeleton.substr(0, skeleton.find(":hierarchy")), "",
         "The ASF file ends inside its :bonedata section; the file is cut."},
        {"an ASF ending at its hierarchy word", skeleton.substr(0, skeleton.find("  begin\n    root")), "",
         "The ASF file ends before the end of its :hierarchy section (2 bones read); the file is cut."},
        {"an ASF without root", ":name S\n:units\n  length 1\n:hierarchy\n", "",
         "The ASF file holds no :root section."},
        {"an ASF cut inside its hierarchy", skeleton.substr(0, skeleton.find("    a b")), "",
         "The ASF file ends before the end of its :hierarchy section (2 bones read); the file is cut."},
        {"an ASF cut inside a section word", ":root\n  order rx\n:bonedat", "",
         "The ASF file ends inside the section word \":bonedat\"; the file is cut."},
        {"an empty AMC", skeleton, "", "The AMC file is empty."},
        {"an AMC cut between bones", skeleton, "1\na 1 2 3\nb 4 5 6\n2\na 1 2 3\n",
         "The AMC file ends inside frame 2 (1 bone lines read); the file is cut."},
        {"an AMC cut after a frame number", skeleton, "1\na 1 2 3\nb 4 5 6\n2\n",
         "The AMC file ends inside frame 2 (0 bone lines read); the file is cut."},
        {"an AMC cut inside a line", skeleton, "1\na 1 2 3\nb 4 5 6\n2\na 1 2 3\nb 4 5",
         "The AMC file ends inside frame 2 (2 bone lines read); the file is cut."},
        {"a fully specified AMC of one frame cut", skeleton, ":FULLY-SPECIFIED\n1\na 1 2 3\n",
         "The AMC file ends inside frame 1 (1 bone lines read); the file is cut."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadBack back;
        NReaderAsf asf(&back.manager);
        // The description decides which file is tested: a row whose text contains "AMC" is an AMC
        // case. The amc field cannot decide it, because the row of the empty AMC has an empty text
        // there as well. A new ASF row must therefore not mention AMC.
        const bool amcCase = std::string(c.what).find("AMC") != std::string::npos;
        if (!amcCase) {
            ASSERT_TRUE(asf.OpenMemory(c.asf.data(), c.asf.size(), "s.asf"));
            NStreamOptions* options = asf.GetReadOptions(true);
            ASSERT_NE(options, nullptr);
            EXPECT_FALSE(asf.Read(back.scene, options));
            EXPECT_EQ(asf.GetLastErrorID(), NReader::ErrorFileCorrupted);
            EXPECT_STREQ(asf.GetLastErrorString(), c.text);
            NString status;
            asf.GetStatusText(status);
            // The status text must carry the same message as the error string, so that a caller
            // who shows either one sees where the file ends.
            EXPECT_STREQ(status.Buffer(), c.text);
            options->Destroy();
            continue;
        }
        ASSERT_TRUE(back.ReadAsf(c.asf));
        NReaderAmc amc(&back.manager);
        ASSERT_TRUE(amc.OpenMemory(c.amc.data(), c.amc.size(), "m.amc"));
        auto* options = static_cast<NStreamOptionsMotion*>(amc.GetReadOptions(true));
        ASSERT_NE(options, nullptr);
        // Lent and not handed over: back.asfOptions keeps the skeleton and releases it when back
        // goes out of scope.
        options->SetAttachedObject(back.asfOptions->GetAttachedObject(), false);
        EXPECT_FALSE(amc.Read(back.scene, options));
        EXPECT_EQ(amc.GetLastErrorID(), NReader::ErrorFileCorrupted);
        EXPECT_STREQ(amc.GetLastErrorString(), c.text);
        options->Destroy();
    }
}

TEST(AsfTest, DeepHierarchiesAndLongNames) {
    // Each bone is the child of the one before, so the tree is 10000 levels deep. Any step that
    // calls itself once per level, in reading, building nodes or destroying them, would nest that
    // deeply.
    const int depth = 10000;
    std::string bones;
    std::string hierarchy = "    root b0\n";
    for (int i = 0; i < depth; ++i) {
        bones += "  begin\n    name b" + std::to_string(i) +
                 "\n    direction 0 1 0\n    length 1\n    dof rx\n  end\n";
        if (i > 0) {
            hierarchy += "    b" + std::to_string(i - 1) + " b" + std::to_string(i) + "\n";
        }
    }
    const std::string text = ":root\n  order tx ty tz rx ry rz\n:bonedata\n" + bones +
                             ":hierarchy\n  begin\n" + hierarchy + "  end\n";
    ReadBack back;
    ASSERT_TRUE(back.ReadAsf(text));
    std::string amc = "1\n";
    // Frame 1 names 100 bones, b0 to b9900. Frame 2 names just b9999, the deepest bone, which
    // frame 1 does not have, so it must be found by its name.
    for (int i = 0; i < depth; i += 100) {
        amc += "b" + std::to_string(i) + " 5\n";
    }
    amc += "2\nb9999 6\n";
    EXPECT_TRUE(back.ReadAmc(amc));

    // A 300-character name is cut to 50.
    NZynAsfScene scene;
    const std::string longName(300, 'n');
    ASSERT_TRUE(ReadAsfText(Skeleton(Bone(longName)), scene));
    // The long name is cut and not refused. The hierarchy is empty, so the bone is the root's one
    // child.
    ASSERT_EQ(scene.GetRoot()->Children.size(), 1u);
    EXPECT_EQ(scene.GetRoot()->Children[0]->Name, std::string(50, 'n'));
}

} // namespace
