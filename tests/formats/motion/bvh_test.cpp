// Tests of the BVH writer and reader: the exact text of a small skeleton, round trips of chains and branched
// skeletons at the common frame rates, the header scan and its rate rounding, the structure's failures, every
// truncated prefix of a written file, and hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "formats/motion/bvhfile.h"
#include "formats/motion/bvhio.h"
#include "formats/motion/streamoptionsmotion.h"
#include "motiontestscene.h"
#include "sceneio/scenebase.h"

using namespace zyn;
using namespace motiontest;

namespace {

// Writes the scene through the BVH writer; the file's text.
std::string WriteBvh(SkeletonScene& source, const std::filesystem::path& path, int count, int mode,
                     double rate, int translation, int global) {
    // The checks here are EXPECT and not ASSERT because a failing ASSERT returns without a value,
    // which a function returning a string cannot do. After a failed step the function therefore
    // still runs on to Close, Destroy and ReadText.
    NWriterBvh writer(&source.manager);
    EXPECT_TRUE(writer.Open(path.c_str()));
    auto* options = static_cast<NStreamOptionsMotion*>(writer.CreateStreamOptions());
    options->SetFrameCount(count);
    // The callers pass a real rate only with mode 0 and leave it 0 for the other modes, where the
    // mode alone fixes the rate: mode 6 gives the frame time 0.0333333, and mode 10 gives 25
    // frames per second.
    options->SetFrameRate(mode, rate);
    options->SetOption(NStreamOptionsMotion::Translation, translation);
    options->SetOption(NStreamOptionsMotion::ExportFromGlobalPosition, global);
    EXPECT_TRUE(writer.Write(source.scene, options)) << writer.GetLastErrorString();
    // Close has to come before ReadText, since the text is taken from the file on disk and not
    // from the writer.
    EXPECT_TRUE(writer.Close());
    options->Destroy();
    return ReadText(path);
}

// Reads a BVH text into the scene; the options of the read (destroyed by the caller), or null.
NStreamOptionsMotion* ReadBvh(SkeletonScene& target, const std::string& text, bool keepReference,
                              bool* read = nullptr) {
    // The reader lives only in this function, while the options it hands out are returned and used
    // after it is gone. The text belongs to the caller, so its memory stays valid for the whole
    // read.
    NReaderBvh reader(&target.manager);
    EXPECT_TRUE(reader.OpenMemory(text.data(), text.size(), "walk.bvh"));
    auto* options = static_cast<NStreamOptionsMotion*>(reader.GetReadOptions(true));
    // Null options mean that there is nothing to read with, so the outcome is reported as a failed
    // read and Read is not called.
    if (options == nullptr) {
        if (read != nullptr) {
            *read = false;
        }
        return nullptr;
    }
    // The option is set for true and for false, because the header scan leaves it at 1, and it
    // must be set before Read.
    options->SetOption(NStreamOptionsMotion::ImportCreateReferenceNode, keepReference ? 1 : 0);
    // The result is passed on and not expected here, since several tests feed texts that must
    // fail. The options are returned after a failed read too, so the caller has to destroy them in
    // both cases.
    bool done = reader.Read(target.scene, options);
    if (read != nullptr) {
        *read = done;
    }
    return options;
}

TEST(BvhTest, SmallSkeletonIsWrittenInTheFormatsText) {
    SkeletonScene source;
    NZynNode* hips = source.manager.CreateNode("Hips");
    NZynNode* spine = source.manager.CreateNode("Spine");
    NZynNode* tip = source.manager.CreateNode("Tip");
    // Only hips and spine get a skeleton attribute. The tip stays a plain node, and the expected
    // text shows it as the spine's End Site, with an offset but no channels.
    for (NZynNode* node : {hips, spine}) {
        NZynSkeleton* skeleton = source.manager.CreateSkeleton();
        skeleton->SetSkeletonType(NZynSkeleton::SkeletonLimbNode);
        node->SetNodeAttribute(skeleton);
    }
    source.scene->GetRootNode()->AddChild(hips);
    hips->AddChild(spine);
    spine->AddChild(tip);
    hips->SetDefaultT(NZynVector4(0, 90, 0, 0));
    spine->SetDefaultT(NZynVector4(0, 10, 0, 0));
    // The Z of 0.000004 must come out as a plain 0 in the End Site's OFFSET, not as a number with
    // an exponent.
    tip->SetDefaultT(NZynVector4(0, 5, 0.000004, 0));
    // The mark is how the writer finds the skeleton's root; WriterErrors clears it and gets "Can
    // not find root node."
    hips->SetMark(true, false);
    const NTime frame = NTime(NTime::TicksPerSecond / 30);
    // Each node needs a current take before the lines below can reach its curves through
    // GetCurrentTakeNode.
    for (NZynNode* node : {hips, spine, tip}) {
        node->AddTakeNode("Take");
        node->SetCurrentTakeNode("Take");
    }
    // The keys lie on frames 0 and 1 of a 30 per second take. Channels are written in the order Z,
    // X, Y, so the hips' X rotation of 45 is the fifth value of the second line, after three
    // positions and Z, and the spine's Z rotation of 20 is the seventh.
    hips->GetCurrentTakeNode()->GetRotationX()->KeyAppend(0, 30.0f);
    hips->GetCurrentTakeNode()->GetRotationX()->KeyAppend(frame, 45.0f);
    spine->GetCurrentTakeNode()->GetRotationZ()->KeyAppend(0, 0.0f);
    spine->GetCurrentTakeNode()->GetRotationZ()->KeyAppend(frame, 20.0f);

    std::string text = WriteBvh(source, TempFolder() / "small.bvh", 2, 6, 0.0, 0, 0);
    // The comparison is exact, including the tab after "Frames:" and "Frame Time:" and the space
    // after the last value of a line. A frame holds 6 + 3 = 9 values. The hips have no position
    // keys, so their default translation 0 90 0 fills the position channels.
    EXPECT_EQ(text, "HIERARCHY\n"
                    "ROOT Hips\n"
                    "{\n"
                    "  OFFSET 0 90 0\n"
                    "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
                    "  JOINT Spine\n"
                    "  {\n"
                    "    OFFSET 0 10 0\n"
                    "    CHANNELS 3 Zrotation Xrotation Yrotation\n"
                    "    End Site\n"
                    "    {\n"
                    "      OFFSET 0 5 0\n"
                    "    }\n"
                    "  }\n"
                    "}\n"
                    "MOTION\n"
                    "Frames:\t2\n"
                    "Frame Time:\t0.0333333\n"
                    "0 90 0 0 30 0 0 0 0 \n"
                    "0 90 0 0 45 0 20 0 0 \n");

    // With "Translation" 1 every joint has six channels.
    std::string translated = WriteBvh(source, TempFolder() / "small6.bvh", 1, 6, 0.0, 1, 0);
    // The four leading spaces tie the match to the spine's block, because the hips' CHANNELS line
    // is indented by only two.
    EXPECT_NE(translated.find("    CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"),
              std::string::npos);
    // The line now has 12 values: the spine's default translation 0 10 0 stands before its three
    // rotations.
    EXPECT_NE(translated.find("0 90 0 0 30 0 0 10 0 0 0 0 \n"), std::string::npos);
}

struct BvhRoundTrip {
    // A pointer and not a copy, so that the test can tell by address which skeleton a case uses.
    const std::vector<JointEntry>* joints;
    int mode;
    double rate;
    int translation;
    int global;
    bool keepReference;
};

TEST(BvhTest, RoundTripsKeepEveryKey) {
    const BvhRoundTrip cases[] = {
        {&Chain, 11, 0, 0, 0, true},    {&Chain, 10, 0, 1, 0, false},  {&Branched, 8, 0, 1, 1, true},
        {&Branched, 6, 0, 0, 1, false}, {&Branched, 3, 0, 1, 0, true}, {&Chain, 0, 29.97, 1, 1, true},
    };
    for (const BvhRoundTrip& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.mode << " translation " << c.translation << " global " << c.global);
        const int count = 12;
        // These options exist only to turn the mode and rate into a frame period, so that the
        // source is built with the same period the writer is given.
        NStreamOptionsMotion* rate = NStreamOptionsMotion::Create();
        rate->SetFrameRate(c.mode, c.rate);
        const NTime period = rate->GetFramePeriod();
        rate->Destroy();
        SkeletonScene source;
        source.Build(*c.joints, count, period, c.translation == 1);
        std::string text =
            WriteBvh(source, TempFolder() / "trip.bvh", count, c.mode, c.rate, c.translation, c.global);
        SkeletonScene target;
        bool read = false;
        NStreamOptionsMotion* options = ReadBvh(target, text, c.keepReference, &read);
        ASSERT_NE(options, nullptr);
        ASSERT_TRUE(read);
        EXPECT_EQ(options->GetFrameCount(), count);
        // The copy is sampled with the period that was read, which can differ from the written
        // one. A rate of 29.97 is stored as 0.0333667 and read back as 30, so frame f must be
        // compared with frame f and not by equal times.
        const NTime readPeriod = options->GetFramePeriod();
        NZynNode* top = target.scene->GetRootNode();
        NZynNode* reference = FindNode(top, "Model::BVH:reference");
        EXPECT_EQ(reference != nullptr, c.keepReference);
        for (std::size_t j = 0; j < c.joints->size(); ++j) {
            NZynNode* original = source.nodes[j];
            NZynNode* copy = FindNode(top, original->GetName());
            ASSERT_NE(copy, nullptr) << original->GetName();
            // The first joint has position channels in either mode, the others only with
            // Translation 1. Without them the tolerance of 1e9 below in effect switches off the
            // translation check, while the rotation is still held to 1e-5.
            const bool translated = j == 0 || c.translation == 1;
            for (int f = 0; f < count; ++f) {
                NZynMatrix expected = original->GetLocalMatrixAt(period * f);
                NZynMatrix actual = copy->GetLocalMatrixAt(readPeriod * f);
                ExpectSameTransform(actual, expected, 1e-5, translated ? 1e-4 : 1e9,
                                    std::string(original->GetName()) + " frame " + std::to_string(f));
            }
        }
        // Each leaf joint got an end site, read back as a "_End" node along the bone.
        NZynNode* leaf = FindNode(top, "Model::Head_End");
        // The end node's name is built from the joint's name, so it is checked only for Chain, and
        // it must have no children of its own.
        if (c.joints == &Chain) {
            ASSERT_NE(leaf, nullptr);
            EXPECT_EQ(leaf->GetChildCount(), 0);
        }
        options->Destroy();
    }
}

TEST(BvhTest, FrameTimeGivesTheNearestIntegerRate) {
    // The times are rounded decimals, so their inverse is seldom whole: 1 / 0.0333667 is about
    // 29.97 and must give 30, and 1 / 0.0416667 is just under 24 and must give 24.
    const struct {
        const char* time;
        double rate;
    } cases[] = {
        {"0.0333333", 30.0}, {"0.0333667", 30.0}, {"0.0416667", 24.0}, {"0.04", 25.0}, {"0.0166667", 60.0}};
    for (const auto& c : cases) {
        std::string text =
            std::string("HIERARCHY\nROOT A\n{\n OFFSET 0 0 0\n CHANNELS 1 Xrotation\n}\nMOTION\n"
                        "Frames: 1\nFrame Time: ") +
            c.time + "\n5\n";
        NBvhFile file(false);
        ASSERT_TRUE(file.OpenMemory(text.data(), text.size()));
        NStreamOptionsMotion* options = NStreamOptionsMotion::Create();
        // ReadOptions is called without ReadStructure: the header scan finds the frame count and
        // rate by itself. The text below even leaves out the HIERARCHY section.
        EXPECT_TRUE(file.ReadOptions(*options));
        EXPECT_EQ(options->GetFrameRate(), c.rate) << c.time;
        EXPECT_EQ(options->GetFrameCount(), 1);
        EXPECT_EQ(options->GetOption(NStreamOptionsMotion::ImportCreateReferenceNode), 1);
        options->Destroy();
    }
    // A frame time of 0 keeps the options' rate.
    std::string zero = "MOTION\nFrames: 3\nFrame Time: 0\n";
    NBvhFile file(false);
    ASSERT_TRUE(file.OpenMemory(zero.data(), zero.size()));
    NStreamOptionsMotion* options = NStreamOptionsMotion::Create();
    // Mode 10 stands for 25 frames per second, which is the rate that must survive. The frame
    // count is still taken from the file, so only the rate is kept.
    options->SetFrameRate(10, 0.0);
    EXPECT_TRUE(file.ReadOptions(*options));
    EXPECT_EQ(options->GetFrameRate(), 25.0);
    EXPECT_EQ(options->GetFrameCount(), 3);
    options->Destroy();
}

TEST(BvhTest, StructureFailures) {
    // The ROOT block is left open on purpose, so that each case can close it, add to it or let the
    // text end inside it.
    const std::string head =
        "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0 0\n  CHANNELS 3 Zrotation Xrotation Yrotation\n";
    const std::string motion = "MOTION\nFrames: 1\nFrame Time: 0.04\n0 0 0\n";
    // The "motion block only" case is valid although its frame line holds three values and no
    // joint has a channel. The case with 2000000000 frames has a single frame line, so the read
    // must fail on the missing lines whatever the header announces.
    const struct {
        const char* what;
        std::string text;
        bool valid;
    } cases[] = {
        {"valid", head + "}\n" + motion, true},
        {"end site without {", head + "  End Site\n  OFFSET 0 1 0\n  }\n}\n" + motion, false},
        {"seven channels", "HIERARCHY\nROOT Hips\n{\n OFFSET 0 0 0\n CHANNELS 7 Xposition\n}\n" + motion,
         false},
        {"second root", head + "}\nROOT Other\n{\n}\n" + motion, false},
        {"unknown channel", "HIERARCHY\nROOT Hips\n{\n OFFSET 0 0 0\n CHANNELS 1 Wrotation\n}\n" + motion,
         false},
        {"ends inside a block", head + "  JOINT Spine\n  {\n", false},
        {"motion block only: an empty skeleton", motion, true},
        {"short frame line", head + "}\nMOTION\nFrames: 1\nFrame Time: 0.04\n0 0\n", false},
        {"fewer frames than the header", head + "}\nMOTION\nFrames: 2000000000\nFrame Time: 0.04\n1 2 3\n",
         false},
    };
    for (const auto& c : cases) {
        SkeletonScene target;
        bool read = false;
        NStreamOptionsMotion* options = ReadBvh(target, c.text, true, &read);
        EXPECT_EQ(read, c.valid) << c.what;
        // A failing case may still return options, because the header scan can pass where the full
        // read fails, so both outcomes are handled.
        if (options != nullptr) {
            options->Destroy();
        }
    }
}

TEST(BvhTest, LongNamesAreCutAndDeepHierarchiesRead) {
    std::string name(300, 'n');
    std::string text = "HIERARCHY\nROOT " + name +
                       "\n{\n OFFSET 0 0 0\n CHANNELS 0\n}\nMOTION\nFrames: 0\n"
                       "Frame Time: 0.04\n";
    NBvhFile file(false);
    ASSERT_TRUE(file.OpenMemory(text.data(), text.size()));
    ASSERT_TRUE(file.ReadStructure());
    // The name of 300 characters is cut to its first 127 and the read goes on; a long name is no
    // error. The same text shows that a joint with 0 channels and a file with 0 frames are
    // accepted.
    EXPECT_EQ(std::string(file.GetJoint(0)->name), std::string(127, 'n'));

    // 10,000 nested joints: read without recursion.
    std::string deep = "HIERARCHY\nROOT J0\n{\nOFFSET 0 1 0\nCHANNELS 1 Xrotation\n";
    const int depth = 10000;
    for (int i = 1; i < depth; ++i) {
        deep += "JOINT J" + std::to_string(i) + "\n{\nOFFSET 0 1 0\nCHANNELS 1 Xrotation\n";
    }
    // One brace for each open block: J0 from the first string and the 9,999 joints added by the
    // loop.
    for (int i = 0; i < depth; ++i) {
        deep += "}\n";
    }
    deep += "MOTION\nFrames: 1\nFrame Time: 0.04\n";
    for (int i = 0; i < depth; ++i) {
        deep += "1 ";
    }
    deep += "\n";
    NBvhFile deepFile(false);
    ASSERT_TRUE(deepFile.OpenMemory(deep.data(), deep.size()));
    ASSERT_TRUE(deepFile.ReadStructure());
    EXPECT_EQ(deepFile.GetJointCount(), depth);
    EXPECT_EQ(deepFile.GetTotalChannelCount(), depth);
    // Joints are numbered in file order, so in a chain the parent of the last joint is the one
    // just before it.
    EXPECT_EQ(deepFile.GetJoint(depth - 1)->parent, deepFile.GetJoint(depth - 2));

    // The whole read builds the 10,000-deep skeleton and its keys.
    SkeletonScene target;
    bool read = false;
    NStreamOptionsMotion* options = ReadBvh(target, deep, true, &read);
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(read);
    EXPECT_EQ(options->GetFrameCount(), 1);
    options->Destroy();
}

// A block is indented one step deeper than its parent only down to a fixed depth, so a written chain's text
// grows with its length: twice the joints, twice the bytes (not four times), and no line is indented by more
// than that depth. The deep file still reads back whole.
TEST(BvhTest, WrittenTextGrowsLinearlyWithTheChainsDepth) {
    auto write = [](int depth) {
        std::vector<std::string> names;
        std::vector<JointEntry> chain;
        // The entries below are given c_str() pointers into these strings. Without the reserve the
        // vector would move its strings as it grows, and the pointers already handed out would
        // dangle.
        names.reserve(static_cast<std::size_t>(depth));
        for (int i = 0; i < depth; ++i) {
            names.push_back("J" + std::to_string(i));
            // The parent index is i - 1, so joint 0 gets -1, no parent, and each later joint hangs
            // below the one before it.
            chain.push_back({names.back().c_str(), i - 1, 0, 1, 0, i % 7 == 0});
        }
        SkeletonScene source;
        source.Build(chain, 1, NTime(NTime::TicksPerSecond / 30), false);
        return WriteBvh(source, TempFolder() / ("deep" + std::to_string(depth) + ".bvh"), 1, 0, 30.0, 0, 0);
    };
    constexpr int Depth = 600;
    const std::string small = write(Depth);
    const std::string large = write(2 * Depth);
    // With an indent that grew at every level the ratio would come near 4. The limit is a little
    // above 2 because names get longer too: from J1000 on they have one more digit.
    EXPECT_LE(static_cast<double>(large.size()) / static_cast<double>(small.size()), 2.1)
        << small.size() << " bytes, then " << large.size();
    std::size_t widest = 0;
    // Each pass starts at the first character of a line. The break below is needed for a last line
    // without a newline: npos + 1 wraps to 0, and the scan would start again from the top without
    // end.
    for (std::size_t at = 0; at < large.size(); at = large.find('\n', at) + 1) {
        widest = std::max(widest, large.find_first_not_of(' ', at) - at);
        if (large.find('\n', at) == std::string::npos) {
            break;
        }
    }
    // A level is two spaces wide, and the lines inside a block stand one level deeper than its
    // braces, hence the + 1.
    EXPECT_LE(widest, 2u * (NBvhFile::MaxIndentLevel + 1));
    SkeletonScene target;
    bool read = false;
    NStreamOptionsMotion* options = ReadBvh(target, large, true, &read);
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(read);
    options->Destroy();
    // The count is a lower bound, because the reference node and the end site come on top of the
    // 1,200 joints.
    EXPECT_GE(target.manager.GetNodeCount(), 2 * Depth);
}

TEST(BvhTest, EveryPrefixOfAWrittenFileReadsOrFails) {
    SkeletonScene source;
    source.Build(Branched, 2, NTime(NTime::TicksPerSecond / 30), true);
    std::string text = WriteBvh(source, TempFolder() / "prefix.bvh", 2, 6, 0.0, 1, 0);
    // One scene takes every read: what a failed read leaves stays there, beside the next read's nodes.
    SkeletonScene target;
    // The range takes in both ends, the empty text and the whole file. The result of Read is not
    // checked, as a prefix may do either; what counts is that each call returns. ReadBvh still
    // expects OpenMemory to accept every prefix.
    for (std::size_t length = 0; length <= text.size(); ++length) {
        std::string prefix = text.substr(0, length);
        // Even lengths keep the reference node and odd ones do not, so both ways are run over cut
        // files.
        NStreamOptionsMotion* options = ReadBvh(target, prefix, length % 2 == 0);
        if (options != nullptr) {
            options->Destroy();
        }
    }
}

// A BVH file that ends before the frames its MOTION section announces fails saying which frame the end cut;
// a frame line short of its values fails naming the line.
TEST(BvhTest, ACutOrShortFrameIsToldByName) {
    const std::string head = "HIERARCHY\nROOT A\n{\n OFFSET 0 0 0\n CHANNELS 3 Zrotation Xrotation Yrotation\n"
                             " End Site\n {\n  OFFSET 0 1 0\n }\n}\nMOTION\nFrames: 3\nFrame Time: 0.0333333\n";
    struct Case {
        std::string frames;
        const char* text;
    };
    // What follows the short data decides the message. "4 5" at the very end of the text counts as
    // a cut file, while the same values followed by a newline and another frame are a short line.
    // Two whole frames out of three count as cut inside frame 3, although the text ends cleanly
    // after a newline.
    const Case cases[] = {
        {"1 2 3\n4 5 6\n", "The BVH file ends inside frame 3 of 3; the file is cut."},
        {"1 2 3\n4 5", "The BVH file ends inside frame 2 of 3; the file is cut."},
        {"1 2 3\n4 5\n7 8 9\n", "BVH line 15 does not hold the 3 values of frame 2 of 3."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        SkeletonScene target;
        const std::string text = head + c.frames;
        // The reader is used directly and not through ReadBvh, because its error code and text
        // have to be asked for after Read.
        NReaderBvh reader(&target.manager);
        ASSERT_TRUE(reader.OpenMemory(text.data(), text.size(), "cut.bvh"));
        NStreamOptions* options = reader.GetReadOptions(true);
        ASSERT_NE(options, nullptr);
        EXPECT_FALSE(reader.Read(target.scene, options));
        EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorFileCorrupted);
        EXPECT_STREQ(reader.GetLastErrorString(), c.text);
        options->Destroy();
    }
}

TEST(BvhTest, WriterAndReaderAreInTheFormatTables) {
    // The I/O layer is started before the format tables are asked for anything.
    StartIoLayer();
    NZynObjectManager manager;
    // The positions are fixed here, 5 for the writer and 3 for the reader, so a change in the
    // tables' order fails this test. The created objects belong to the caller, which deletes them.
    NWriter* writer = GetWriterFormat(5)->create(&manager, nullptr);
    ASSERT_NE(writer, nullptr);
    EXPECT_NE(dynamic_cast<NWriterBvh*>(writer), nullptr);
    delete writer;
    NReader* reader = GetReaderFormat(3)->create(&manager, nullptr);
    ASSERT_NE(reader, nullptr);
    EXPECT_NE(dynamic_cast<NReaderBvh*>(reader), nullptr);
    delete reader;
}

TEST(BvhTest, WriterErrors) {
    SkeletonScene source;
    source.Build(Chain, 2, NTime(NTime::TicksPerSecond / 30), false);
    NWriterBvh writer(&source.manager);
    EXPECT_FALSE(writer.Open((TempFolder() / "no-such-folder" / "x.bvh").c_str()));
    EXPECT_EQ(writer.GetLastErrorID(), 1);
    EXPECT_EQ(std::string(writer.GetLastErrorString()),
              "Unable to create file " + (TempFolder() / "no-such-folder" / "x.bvh").string() +
                  ": No such file or directory");
    NStreamOptions* options = writer.CreateStreamOptions();
    // After the failed Open there is no file to write to, so Write is refused with the same code
    // 1.
    EXPECT_FALSE(writer.Write(source.scene, options));
    EXPECT_EQ(writer.GetLastErrorID(), 1);
    ASSERT_TRUE(writer.Open((TempFolder() / "errors.bvh").c_str()));
    // Each step breaks one thing and the mark is put back afterwards, so that the next refusal
    // comes from its own cause: first no marked root, then null options, then a name with a space.
    source.nodes[0]->SetMark(false, false);
    EXPECT_FALSE(writer.Write(source.scene, options));
    EXPECT_EQ(writer.GetLastErrorID(), 2);
    EXPECT_STREQ(writer.GetLastErrorString(), "Can not find root node.");
    source.nodes[0]->SetMark(true, false);
    EXPECT_FALSE(writer.Write(source.scene, nullptr));
    EXPECT_EQ(writer.GetLastErrorID(), 4);
    source.nodes[2]->SetName("Bad Name");
    EXPECT_FALSE(writer.Write(source.scene, options));
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorNameNotWritable);
    EXPECT_STREQ(writer.GetLastErrorString(), "Spaces are not allowed in BVH node names:\n    Bad Name");
    NString status;
    writer.GetStatusText(status);
    EXPECT_NE(std::string(status.Buffer()).find("Spaces are not allowed in BVH node names:"),
              std::string::npos);
    // A refused write puts nothing in place: Close answers false with the write's code.
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorNameNotWritable);
    // Open had succeeded on this path, so the missing file shows that opening alone leaves nothing
    // behind under the final name when the write is refused.
    EXPECT_FALSE(std::filesystem::exists(TempFolder() / "errors.bvh"));
    options->Destroy();
}

} // namespace
