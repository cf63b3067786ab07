// Skeleton motion files read and written back: every BVH, HTR and ASF + AMC fixture read, written straight
// back to its own format and read again gives the same joints, frames, rate and values; the names and values
// a writer cannot hold are refused at write time with a status text; the HTR rate rule; the Acclaim length
// unit; and the cost of deep HTR skeletons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/doubling.h"
#include "formats/motion/asfio.h"
#include "formats/motion/bvhio.h"
#include "formats/motion/htrio.h"
#include "formats/motion/streamoptionsmotion.h"
#include "motiontestscene.h"
#include "scene/nodelimits.h"

using namespace zyn;
using namespace motiontest;

namespace {

const std::filesystem::path fixtures = std::filesystem::path(ZYN_TEST_DATA_DIR) / "motion";

std::string Extension(const std::string& path) {
    return path.substr(path.rfind('.') + 1);
}

// The reader or writer (Base) of a file by its extension: BVH, HTR, ASF, and AMC for any other.
template <class Base, class Bvh, class Htr, class Asf, class Amc>
std::unique_ptr<Base> ForExtension(NZynObjectManager& manager, const std::filesystem::path& path) {
    const std::string extension = Extension(path.string());
    if (extension == "bvh") {
        return std::make_unique<Bvh>(&manager);
    }
    if (extension == "htr") {
        return std::make_unique<Htr>(&manager);
    }
    if (extension == "asf") {
        return std::make_unique<Asf>(&manager);
    }
    return std::make_unique<Amc>(&manager);
}

// A scene read from motion files, with what the reads said about the frames.
struct MotionScene {
    MotionScene() {
        StartIoLayer();
        scene = manager.CreateScene();
    }
    ~MotionScene() {
        if (skeletonOptions != nullptr) {
            skeletonOptions->Destroy();
        }
    }
    MotionScene(const MotionScene&) = delete;
    MotionScene& operator=(const MotionScene&) = delete;

    // Reads one BVH, HTR, ASF or AMC file (an AMC file after its ASF file).
    bool Read(const std::filesystem::path& path) {
        const std::string extension = Extension(path.string());
        std::unique_ptr<NMotionTextReader> reader =
            ForExtension<NMotionTextReader, NReaderBvh, NReaderHtr, NReaderAsf, NReaderAmc>(manager, path);
        if (!reader->OpenInput(path.c_str())) {
            return false;
        }
        auto* options = static_cast<NStreamOptionsMotion*>(reader->GetReadOptions(true));
        if (options == nullptr) {
            return false;
        }
        if (extension == "amc" && skeletonOptions != nullptr) {
            options->SetAttachedObject(skeletonOptions->GetAttachedObject(), false);
        }
        const bool read = reader->Read(scene, options);
        reader->FileClose();
        if (extension == "asf") {
            skeletonOptions = options;
            return read;
        }
        frames = options->GetFrameCount();
        rate = options->GetFrameRate();
        start = options->GetStartTime();
        period = options->GetFramePeriod();
        options->Destroy();
        return read;
    }

    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    // The ASF read's options, which keep the skeleton for the AMC read.
    NStreamOptionsMotion* skeletonOptions = nullptr;
    int frames = 0;
    double rate = 0.0;
    NTime start;
    NTime period;
};

// Reads the files in order (an AMC file after its ASF file) into the scene; a failure names the file and
// shows its text.
::testing::AssertionResult ReadAll(MotionScene& scene, const std::vector<std::filesystem::path>& paths) {
    for (const std::filesystem::path& path : paths) {
        if (!scene.Read(path)) {
            return ::testing::AssertionFailure() << path << " does not read:\n" << motiontest::ReadText(path);
        }
    }
    return ::testing::AssertionSuccess();
}

// What a write answered.
struct WriteResult {
    bool written = false;
    int error = -1;
    std::string status;
};

// Writes the scene into the files (one BVH or HTR file, or an ASF file and its AMC file) with one options
// object, frames and rate as given.
WriteResult WriteFiles(NZynObjectManager& manager, NZynScene* scene,
                       const std::vector<std::filesystem::path>& paths, int frames, double rate,
                       NTime start) {
    WriteResult result;
    NStreamOptionsMotion* options = nullptr;
    result.written = true;
    for (const std::filesystem::path& path : paths) {
        std::unique_ptr<NMotionTextWriter> writer =
            ForExtension<NMotionTextWriter, NWriterBvh, NWriterHtr, NWriterAsf, NWriterAmc>(manager, path);
        EXPECT_TRUE(writer->Open(path.c_str()));
        if (options == nullptr) {
            options = static_cast<NStreamOptionsMotion*>(writer->CreateStreamOptions());
            options->SetFrameCount(frames);
            options->SetFrameRate(0, rate);
            options->SetStartTime(start);
        }
        const bool written = writer->Write(scene, options);
        NString status;
        writer->GetStatusText(status);
        result.status += status.Buffer();
        if (!written) {
            result.error = writer->GetLastErrorID();
            result.status += writer->GetLastErrorString();
        }
        writer->Close();
        result.written = result.written && written;
        if (!written) {
            break;
        }
    }
    options->Destroy();
    return result;
}

NZynNode* SkeletonRoot(NZynObjectManager& manager, NZynScene* scene) {
    NWriterBvh finder(&manager);
    return finder.FindSkeletonRoot(scene);
}

// The name (without its kind prefix) of the skeleton root's first child; "(none)" when there is none.
std::string FirstJointName(MotionScene& read) {
    NZynNode* root = SkeletonRoot(read.manager, read.scene);
    if (root == nullptr || root->GetChildCount() == 0) {
        return "(none)";
    }
    return root->GetChild(0)->GetNameWithoutPrefix().Buffer();
}

// The two skeletons node by node in the same order: names, children, rest and every frame's local transform
// within the tolerances.
void ExpectSameSkeleton(MotionScene& a, MotionScene& b, double rotationTolerance,
                        double translationTolerance) {
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_DOUBLE_EQ(a.rate, b.rate);
    EXPECT_EQ(a.start, b.start);
    NZynNode* rootA = SkeletonRoot(a.manager, a.scene);
    NZynNode* rootB = SkeletonRoot(b.manager, b.scene);
    ASSERT_NE(rootA, nullptr);
    ASSERT_NE(rootB, nullptr);
    std::vector<std::pair<NZynNode*, NZynNode*>> stack{{rootA, rootB}};
    int joints = 0;
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        ++joints;
        ASSERT_STREQ(x->GetName(), y->GetName());
        ASSERT_EQ(x->GetChildCount(), y->GetChildCount()) << x->GetName();
        ExpectSameTransform(y->GetDefaultLocalMatrix(), x->GetDefaultLocalMatrix(), rotationTolerance,
                            translationTolerance, std::string(x->GetName()) + " at rest");
        for (int f = 0; f < a.frames; ++f) {
            const NTime time = a.start + a.period * static_cast<std::int64_t>(f);
            ExpectSameTransform(y->GetLocalMatrixAt(time), x->GetLocalMatrixAt(time), rotationTolerance,
                                translationTolerance,
                                std::string(x->GetName()) + " frame " + std::to_string(f));
        }
        for (int i = 0; i < x->GetChildCount(); ++i) {
            stack.emplace_back(x->GetChild(i), y->GetChild(i));
        }
    }
    EXPECT_GT(joints, 2);
}

// The fixtures of one format: a file, or an ASF file and its AMC file.
std::vector<std::vector<std::filesystem::path>> FixtureSets() {
    std::vector<std::vector<std::filesystem::path>> sets;
    for (const auto& entry : std::filesystem::directory_iterator(fixtures)) {
        const std::string extension = Extension(entry.path().string());
        if (extension == "bvh" || extension == "htr") {
            sets.push_back({entry.path()});
        } else if (extension == "asf") {
            std::filesystem::path motion = entry.path();
            motion.replace_extension(".amc");
            sets.push_back({entry.path(), motion});
        }
    }
    std::sort(sets.begin(), sets.end());
    return sets;
}

// Written values keep six significant digits ("%g") and keys hold floats: matrix entries agree to 1e-4 and
// translations to 1e-3 cm.
constexpr double RotationTolerance = 1e-4;
constexpr double TranslationTolerance = 1e-3;

TEST(SkeletonRoundTripTest, EveryFixtureReadsWritesBackAsItIsAndReadsAgainTheSame) {
    const auto sets = FixtureSets();
    ASSERT_GE(sets.size(), 4u);
    for (const auto& files : sets) {
        SCOPED_TRACE(files.front().filename().string());
        MotionScene first;
        ASSERT_TRUE(ReadAll(first, files));
        // Straight back, without marking a root or choosing anything.
        std::vector<std::filesystem::path> written;
        for (const auto& file : files) {
            written.push_back(TempFolder() / file.filename());
        }
        WriteResult result =
            WriteFiles(first.manager, first.scene, written, first.frames, first.rate, first.start);
        ASSERT_TRUE(result.written) << result.status;
        MotionScene second;
        ASSERT_TRUE(ReadAll(second, written));
        ExpectSameSkeleton(first, second, RotationTolerance, TranslationTolerance);
    }
}

// A joint that ends without an End Site keeps its channels; its values never change, so its curves hold no
// keys after the reader's constant-key reduction.
TEST(SkeletonRoundTripTest, BvhLeafJointWithoutEndSiteStaysAJoint) {
    MotionScene first;
    ASSERT_TRUE(first.Read(fixtures / "leafjoint.bvh"));
    const auto path = TempFolder() / "leafjoint.bvh";
    ASSERT_TRUE(
        WriteFiles(first.manager, first.scene, {path}, first.frames, first.rate, first.start).written);
    const std::string text = motiontest::ReadText(path);
    EXPECT_NE(
        text.find("JOINT Hand\n    {\n      OFFSET 0 8 0\n      CHANNELS 3 Zrotation Xrotation Yrotation\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("End Site"), std::string::npos) << text;
    MotionScene second;
    ASSERT_TRUE(second.Read(path));
    NZynNode* hand = FindNode(second.scene->GetRootNode(), "Model::Hand");
    ASSERT_NE(hand, nullptr);
    const NZynVector4 r = hand->GetLocalMatrixAt(second.start).GetR();
    EXPECT_NEAR(r[0], 0.0, 1e-4);
    EXPECT_NEAR(r[1], 0.0, 1e-4);
    EXPECT_NEAR(r[2], 25.0, 1e-4);
}

// The "limits" of each bone reach the node (degrees) and are written back from it; a written channel the file
// did not limit is written unlimited.
TEST(SkeletonRoundTripTest, AcclaimLimitsAreKept) {
    MotionScene first;
    ASSERT_TRUE(first.Read(fixtures / "reach.asf"));
    ASSERT_TRUE(first.Read(fixtures / "reach.amc"));
    NZynNode* humerus = FindNode(first.scene->GetRootNode(), "Model::rhumerus");
    ASSERT_NE(humerus, nullptr);
    const NZynLimits* rotation = humerus->ReadLimits().GetBlock(LimitTypeRotation);
    EXPECT_EQ(rotation->GetMin()[0], -160.0);
    EXPECT_EQ(rotation->GetMax()[2], 70.0);
    const auto asf = TempFolder() / "limits.asf";
    ASSERT_TRUE(WriteFiles(first.manager, first.scene, {asf, TempFolder() / "limits.amc"}, first.frames,
                           first.rate, first.start)
                    .written);
    const std::string text = motiontest::ReadText(asf);
    EXPECT_NE(text.find("    name rhumerus\n    direction"), std::string::npos) << text;
    EXPECT_NE(text.find("    dof rx ry rz\n    limits (-160 20)\n           (-70 70)\n           (-60 70)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("    limits (-inf inf)\n           (-20 0)\n           (-10 20)\n"),
              std::string::npos)
        << text;
    MotionScene second;
    ASSERT_TRUE(second.Read(asf));
    for (const char* name : {"Model::lowerback", "Model::thorax", "Model::rclavicle", "Model::rhumerus"}) {
        const NZynNodeLimitsValue a = FindNode(first.scene->GetRootNode(), name)->ReadLimits().GetValue();
        const NZynNodeLimitsValue b = FindNode(second.scene->GetRootNode(), name)->ReadLimits().GetValue();
        EXPECT_EQ(a.rotation.IsActive(), b.rotation.IsActive()) << name;
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(a.rotation.minimum[axis], b.rotation.minimum[axis], 1e-9) << name;
            EXPECT_NEAR(a.rotation.maximum[axis], b.rotation.maximum[axis], 1e-9) << name;
        }
    }
}

// An ASF read without motion gives the skeleton and no take of an empty name; the AMC read adds its own.
TEST(SkeletonRoundTripTest, AcclaimReadMakesOnlyTheMotionsTake) {
    MotionScene s;
    ASSERT_TRUE(s.Read(fixtures / "reach.asf"));
    EXPECT_FALSE(s.scene->TakeExists(""));
    ASSERT_TRUE(s.Read(fixtures / "reach.amc"));
    EXPECT_FALSE(s.scene->TakeExists(""));
    EXPECT_TRUE(s.scene->TakeExists("reach"));
    NBlockArray<NString*> names;
    s.scene->FillTakeNameArray(names);
    for (int i = 0; i < names.GetCount(); ++i) {
        EXPECT_STRNE(names[i]->Buffer(), "") << i;
        delete names[i];
    }
}

// The AMC root translations are in the ASF's length unit: under "length 0.5" a value stands for twice the
// distance it stands for under "length 1" (2.54 / unit centimetres an inch), both read and written.
TEST(SkeletonRoundTripTest, AmcTranslationsFollowTheSkeletonsLengthUnit) {
    const std::string skeleton = std::string(":version 1.10\n:name Unit\n:units\n  mass 1.0\n  length ") +
                                 "%s\n  angle deg\n:root\n  order TX TY TZ RX RY RZ\n  axis XYZ\n"
                                 "  position 0 0 0\n  orientation 0 0 0\n:bonedata\n  begin\n    id 1\n"
                                 "    name spine\n    direction 0 1 0\n    length 4\n    axis 0 0 0 XYZ\n"
                                 "    dof rx ry rz\n  end\n:hierarchy\n  begin\n    root spine\n  end\n";
    const std::string motion = ":FULLY-SPECIFIED\n:DEGREES\n1\nroot 1 2 -3 0 0 0\nspine 0 0 0\n2\n"
                               "root 2 4 -6 0 0 0\nspine 0 0 0\n";
    const char* units[2] = {"1", "0.5"};
    double heights[2][2] = {};
    for (int u = 0; u < 2; ++u) {
        char text[2048];
        std::snprintf(text, sizeof(text), skeleton.c_str(), units[u]);
        const auto asf = TempFolder() / "unit.asf";
        const auto amc = TempFolder() / "unit.amc";
        motiontest::WriteText(asf, text);
        motiontest::WriteText(amc, motion);
        MotionScene s;
        ASSERT_TRUE(s.Read(asf));
        ASSERT_TRUE(s.Read(amc));
        NZynNode* root = FindNode(s.scene->GetRootNode(), "Model::root");
        ASSERT_NE(root, nullptr);
        for (int f = 0; f < 2; ++f) {
            heights[u][f] = root->GetLocalMatrixAt(s.start + s.period * f).Get(3, 1);
        }
        // Written back under the writer's "length 1", the file holds the same distances.
        const auto back = TempFolder() / "back.amc";
        ASSERT_TRUE(
            WriteFiles(s.manager, s.scene, {TempFolder() / "back.asf", back}, s.frames, s.rate, s.start)
                .written);
        const std::string written = motiontest::ReadText(back);
        EXPECT_NE(motiontest::ReadText(TempFolder() / "back.asf").find("  length 1\n"), std::string::npos);
        EXPECT_NE(written.find(u == 0 ? "root  1 2 -3 0 0 0\n" : "root  2 4 -6 0 0 0\n"), std::string::npos)
            << written;
        EXPECT_NE(written.find(u == 0 ? "root  2 4 -6 0 0 0\n" : "root  4 8 -12 0 0 0\n"), std::string::npos)
            << written;
    }
    EXPECT_NEAR(heights[0][0], 2 * 2.54, 1e-5);
    EXPECT_NEAR(heights[0][1], 4 * 2.54, 1e-5);
    EXPECT_NEAR(heights[1][0], 2 * heights[0][0], 1e-5);
    EXPECT_NEAR(heights[1][1], 2 * heights[0][1], 1e-5);
}

// The HTR header holds a whole number of frames a second: the whole part of the rate (29.97 is declared 29,
// 23.976 is 23, 59.94 is 59); whole rates as they are.
TEST(SkeletonRoundTripTest, HtrDeclaresTheWholePartOfTheRate) {
    const struct {
        double rate;
        const char* declared;
    } cases[] = {{29.97, "DataFrameRate 29\n"}, {23.976, "DataFrameRate 23\n"}, {59.94, "DataFrameRate 59\n"},
                 {30, "DataFrameRate 30\n"},    {24, "DataFrameRate 24\n"},     {120, "DataFrameRate 120\n"}};
    for (const auto& c : cases) {
        SkeletonScene source;
        source.Build(Chain, 2, NTime(NTime::TicksPerSecond / 30), false);
        const auto path = TempFolder() / "rate.htr";
        ASSERT_TRUE(WriteFiles(source.manager, source.scene, {path}, 2, c.rate, NTime()).written);
        EXPECT_NE(motiontest::ReadText(path).find(c.declared), std::string::npos) << c.rate;
    }
}

// Each written name and value comes back as it was (values within the printed precision) or the write is
// refused with a status text naming the node.
TEST(SkeletonRoundTripTest, EdgeNamesAndValuesComeBackOrAreRefused) {
    const std::string longName(300, 'n');
    const char* names[] = {"Hips Root",
                           "Tab\tName",
                           "Comma,Name",
                           "Quote\"Name",
                           "",
                           longName.c_str(),
                           "N\xC3\xA4me\xE2\x9C\x93",
                           "A::B",
                           "#Hash",
                           "1st",
                           "nanny"};
    const double values[] = {1e308,
                             -0.0,
                             4.9e-324,
                             2.2250738585072014e-308,
                             0.1,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    const std::vector<std::vector<std::string>> formats = {
        {"edge.bvh"}, {"edge.htr"}, {"edge.asf", "edge.amc"}};
    for (const auto& files : formats) {
        std::vector<std::filesystem::path> paths;
        for (const auto& file : files) {
            paths.push_back(TempFolder() / file);
        }
        for (const char* name : names) {
            SCOPED_TRACE(files.front() + " name \"" + name + "\"");
            SkeletonScene source;
            source.Build(Chain, 3, NTime(NTime::TicksPerSecond / 30), false);
            source.nodes[1]->SetName((std::string("Model::") + name).c_str());
            // What the scene holds of the name (a node is never without one).
            const std::string held = source.nodes[1]->GetNameWithoutPrefix().Buffer();
            WriteResult result = WriteFiles(source.manager, source.scene, paths, 3, 30, NTime());
            if (!result.written) {
                EXPECT_GT(result.error, 0);
                EXPECT_NE(result.status.find(held), std::string::npos) << result.status;
                continue;
            }
            MotionScene back;
            ASSERT_TRUE(ReadAll(back, paths));
            EXPECT_EQ(FirstJointName(back), held);
        }
        for (double value : values) {
            SCOPED_TRACE(files.front() + " value " + std::to_string(value));
            SkeletonScene source;
            source.Build(Chain, 3, NTime(NTime::TicksPerSecond / 30), false);
            // The value as the Spine's rest offset along X.
            source.nodes[1]->SetDefaultT(NZynVector4(value, 10, 0, 0));
            WriteResult result = WriteFiles(source.manager, source.scene, paths, 3, 30, NTime());
            if (!std::isfinite(value)) {
                EXPECT_FALSE(result.written);
            }
            if (!result.written) {
                EXPECT_EQ(result.error, NWriter::ErrorValueNotWritable) << result.status;
                // The node named is Spine or the joint whose bone it ends.
                EXPECT_NE(result.status.find("Node \""), std::string::npos) << result.status;
                continue;
            }
            MotionScene back;
            ASSERT_TRUE(ReadAll(back, paths));
            NZynNode* spine = FindNode(back.scene->GetRootNode(), "Model::Spine");
            ASSERT_NE(spine, nullptr);
            // Six significant digits of the value and of the 10 cm bone it lies on (HTR rebuilds rest
            // positions from bone lengths and angles), and below 1e-5 cm the formats write 0.
            EXPECT_NEAR(spine->GetDefaultGlobalMatrix().Get(3, 0), value,
                        std::max(1e-4, 1e-5 * std::fabs(value)));
        }
        // A key value the text cannot hold, on a frame of the motion.
        for (double value :
             {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
            SCOPED_TRACE(files.front() + " key " + std::to_string(value));
            SkeletonScene source;
            source.Build(Chain, 3, NTime(NTime::TicksPerSecond / 30), false);
            source.nodes[1]->GetCurrentTakeNode()->GetRotationX()->KeyAppend(NTime(NTime::TicksPerSecond),
                                                                             static_cast<float>(value));
            WriteResult result = WriteFiles(source.manager, source.scene, paths, 40, 30, NTime());
            EXPECT_FALSE(result.written);
            EXPECT_EQ(result.error, NWriter::ErrorValueNotWritable) << result.status;
            EXPECT_NE(result.status.find("Node \"Spine\""), std::string::npos) << result.status;
        }
    }
}

// An Acclaim line that begins with a number is a frame of the AMC file; a name is refused only when its
// reader would take its start for one (a sign at most, then a digit or a point it reads on from). Words that
// strtod would take for infinity or nan are names to it, and come back as they were.
TEST(SkeletonRoundTripTest, AcclaimNamesAreRefusedOnlyWhereTheReaderReadsANumber) {
    const struct {
        const char* name;
        bool written;
    } cases[] = {{"Infantry", true}, {"Nancy", true}, {"Info", true},  {"inf", true},  {"NaN", true},
                 {"-x", true},       {".x", true},    {"+Hip", true},  {"1st", false}, {"-.5x", false},
                 {"+3", false},      {".5", false},   {"0x1F", false}, {"-9e9", false}};
    const std::vector<std::filesystem::path> paths = {TempFolder() / "names.asf", TempFolder() / "names.amc"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SkeletonScene source;
        source.Build(Chain, 3, NTime(NTime::TicksPerSecond / 30), false);
        source.nodes[1]->SetName((std::string("Model::") + c.name).c_str());
        WriteResult result = WriteFiles(source.manager, source.scene, paths, 3, 30, NTime());
        ASSERT_EQ(result.written, c.written) << result.status;
        if (!c.written) {
            EXPECT_EQ(result.error, NWriter::ErrorNameNotWritable);
            EXPECT_NE(result.status.find("begins like a number"), std::string::npos) << result.status;
            continue;
        }
        MotionScene back;
        ASSERT_TRUE(ReadAll(back, paths));
        EXPECT_EQ(FirstJointName(back), c.name);
        EXPECT_EQ(back.frames, 3);
    }
}

// A chain of the given depth, every seventh joint animated.
void BuildChain(SkeletonScene& source, int depth) {
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(depth));
    std::vector<JointEntry> chain;
    for (int i = 0; i < depth; ++i) {
        names.push_back("J" + std::to_string(i));
        chain.push_back({names.back().c_str(), i - 1, 0, 1, 0, i % 7 == 0});
    }
    source.Build(chain, 2, NTime(NTime::TicksPerSecond / 30), false);
}

// Writing, and reading, a chain twice as deep costs at most HtrDepthRatioLimit times as much: each joint's
// rest and frame matrices come from its parent's, not from the whole chain above it. The scenes and the files
// read are made off the clock.
TEST(SkeletonRoundTripTest, HtrCostGrowsLinearlyWithTheSkeletonsDepth) {
    // A joint costs a little more in a deeper chain (its nodes, names and matrices outgrow the caches):
    // linear work measured up to 2.4. A joint that walks the chain above it (for its global matrix, or to
    // check that it is not its own ancestor) measures 3.3 and more from 1000 joints on, near 4 as the chain
    // deepens; the cheapest such walk, in the write, needs 2000 joints to show through a busy machine's
    // noise.
    constexpr double HtrDepthRatioLimit = 2.7;
    constexpr int LeastWrittenDepth = 2000;
    constexpr int LeastReadDepth = 1000;
    InputsBySize<std::unique_ptr<SkeletonScene>> scenes([](int depth) {
        auto source = std::make_unique<SkeletonScene>();
        BuildChain(*source, depth);
        return source;
    });
    auto path = [](int n) { return TempFolder() / ("deep" + std::to_string(n) + ".htr"); };
    auto write = [&](int n) {
        SkeletonScene& source = *scenes(n);
        const double start = ThreadCpuSeconds();
        EXPECT_TRUE(WriteFiles(source.manager, source.scene, {path(n)}, 2, 30, NTime()).written);
        return ThreadCpuSeconds() - start;
    };
    EXPECT_LE(GrowthRatio("HTR chain write", write, LeastWrittenDepth, 16000, HtrDepthRatioLimit),
              HtrDepthRatioLimit);
    InputsBySize<std::filesystem::path> files([&](int n) {
        write(n);
        return path(n);
    });
    auto read = [&](int n) {
        const std::filesystem::path& file = files(n);
        MotionScene back;
        const double start = ThreadCpuSeconds();
        EXPECT_TRUE(back.Read(file));
        return ThreadCpuSeconds() - start;
    };
    EXPECT_LE(GrowthRatio("HTR chain read", read, LeastReadDepth, 16000, HtrDepthRatioLimit, 3),
              HtrDepthRatioLimit);
}

} // namespace
