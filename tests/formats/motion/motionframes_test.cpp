// The writers' local matrices evaluated a block of frames at a time: every matrix equal to the one a frame by
// frame evaluation gives, over block boundaries, odd frame counts, one frame and none; and the BVH, HTR, TRC
// and AOA texts the same whatever the block.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "formats/geometry/sidescene.h"
#include "formats/motion/bvhio.h"
#include "formats/motion/htrio.h"
#include "formats/motion/markerio.h"
#include "formats/motion/motionframes.h"
#include "formats/motion/streamoptionsmotion.h"
#include "motiontestscene.h"

using namespace zyn;
using namespace motiontest;

namespace {

// The 12 values of the 3x4 part, the part a local record takes over, compared bit for bit.
bool SameRecordPart(const NZynMatrix& a, const NZynMatrix& b) {
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            const double x = a.Get(row, column);
            const double y = b.Get(row, column);
            if (std::memcmp(&x, &y, sizeof x) != 0) {
                return false;
            }
        }
    }
    return true;
}

// A branched skeleton keyed over 70 frames, one joint left in the default take, hung under a holder.
void BuildMixedSkeleton(SkeletonScene& source) {
    const NZynVector4 holder(3, -2, 5, 0);
    source.Build(Branched, 70, NTime(NTime::TicksPerSecond / 30), true, &holder,
                 NTime(NTime::TicksPerSecond));
    // Its default take keyed too: at a time its curves give other values than its defaults.
    NZynNode* still = source.nodes[4];
    still->SetCurrentTakeNode(0);
    still->SetDefaultR(NZynVector4(10, 20, 30, 0));
    NFCurve* turn = still->GetTakeNode(0)->GetRotationZ();
    turn->KeyAppend(NTime(), -45.0f);
    turn->KeyAppend(NTime(NTime::TicksPerSecond * 4), 45.0f);
}

const int FrameCounts[] = {0, 1, 2, 7, 16, 17, 64, 65, 131};
const int BlockSizes[] = {1, 3, 16, 64, 1000};

TEST(MotionLocalFramesTest, BlocksGiveTheFrameByFrameMatrices) {
    SkeletonScene source;
    BuildMixedSkeleton(source);
    NZynNode* top = source.scene->GetRootNode();
    const std::vector<NZynNode*> nodes = CollectDepthFirst(top);
    ASSERT_EQ(nodes.size(), Branched.size() + 2);
    const NTime start(NTime::TicksPerSecond / 2);
    const NTime period(NTime::TicksPerSecond / 24);
    for (const auto mode :
         {NMotionLocalFrames::DefaultTake::AtTime, NMotionLocalFrames::DefaultTake::Defaults}) {
        for (const int count : FrameCounts) {
            for (const int blockSize : BlockSizes) {
                SCOPED_TRACE(testing::Message()
                             << "defaults " << (mode == NMotionLocalFrames::DefaultTake::Defaults)
                             << " count " << count << " block " << blockSize);
                NMotionLocalFrames frames;
                frames.SetBlockFrames(blockSize);
                ASSERT_TRUE(frames.Begin(nodes, start, period, count, mode));
                ASSERT_EQ(frames.GetNodeCount(), static_cast<int>(nodes.size()));
                // Frames in order, then every third frame from the end back (a block again for each).
                std::vector<int> order;
                for (int i = 0; i < count; ++i) {
                    order.push_back(i);
                }
                for (int i = count - 1; i >= 0; i -= 3) {
                    order.push_back(i);
                }
                for (const int i : order) {
                    const NTime time = start + period * i;
                    for (std::size_t k = 0; k < nodes.size(); ++k) {
                        NZynNode* node = nodes[k];
                        const bool fromDefaults = mode == NMotionLocalFrames::DefaultTake::Defaults &&
                                                  node->GetCurrentTakeNodeIndex() == 0;
                        const NZynMatrix expected =
                            fromDefaults ? node->GetDefaultLocalMatrix() : node->GetLocalMatrixAt(time);
                        ASSERT_TRUE(SameRecordPart(frames.Get(static_cast<int>(k), i), expected))
                            << node->GetName() << " frame " << i;
                    }
                }
            }
        }
    }
}

// A block holds the same frames for 1 node as for hundreds (a block that shrank with the node count would
// revisit every node's evaluation state once per fewer frames: visits growing with the square of the nodes);
// only a list whose block would pass the matrix bound gets fewer, and never fewer than one.
TEST(MotionLocalFramesTest, FramesPerBlockDoNotShrinkWithTheNodeCount) {
    SkeletonScene source;
    BuildMixedSkeleton(source);
    NZynNode* node = source.scene->GetRootNode();
    const int full = NMotionLocalFrames::DefaultBlockFrames;
    const int bound = NMotionLocalFrames::MaxBlockMatrices;
    struct Case {
        int nodes;
        int count;
        int framesPerBlock;
    };
    const Case cases[] = {
        {1, 10000, full},
        {50, 10000, full},
        {100, 10000, full},
        {202, 10000, full},
        {bound / full, 10000, full},
        {bound / full + 1, 10000, bound / (bound / full + 1)},
        {bound, 10000, 1},
        {bound + 1, 10000, 1},
        {202, 5, 5},
        {202, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nodes << " nodes, " << c.count << " frames");
        NMotionLocalFrames frames;
        ASSERT_TRUE(frames.Begin(std::vector<NZynNode*>(static_cast<std::size_t>(c.nodes), node), NTime(),
                                 NTime(NTime::TicksPerSecond / 30), c.count,
                                 NMotionLocalFrames::DefaultTake::AtTime));
        EXPECT_EQ(frames.GetFramesPerBlock(), c.framesPerBlock);
    }
}

TEST(MotionLocalFramesTest, LocalRecordsAreThoseOfTheSubtreeUpdate) {
    SkeletonScene source;
    BuildMixedSkeleton(source);
    NZynNode* top = source.scene->GetRootNode();
    const std::vector<NZynNode*> nodes = CollectDepthFirst(top);
    const NTime period(NTime::TicksPerSecond / 60);
    for (const int blockSize : {1, 5, 64}) {
        NMotionLocalFrames frames;
        frames.SetBlockFrames(blockSize);
        ASSERT_TRUE(frames.Begin(nodes, NTime(), period, 23, NMotionLocalFrames::DefaultTake::Defaults));
        for (int i = 0; i < 23; ++i) {
            top->UpdateLocalMatrix(period * i, true);
            std::vector<NZynMatrix> expected;
            for (NZynNode* node : nodes) {
                expected.push_back(node->GetLocalMatrix());
                node->SetLocalMatrix(
                    NZynMatrix(NZynVector4(9, 9, 9, 0), NZynVector4(), NZynVector4(2, 2, 2, 0)));
            }
            frames.SetLocalRecords(i);
            for (std::size_t k = 0; k < nodes.size(); ++k) {
                EXPECT_TRUE(SameRecordPart(nodes[k]->GetLocalMatrix(), expected[k]))
                    << "block " << blockSize << " frame " << i << " " << nodes[k]->GetName();
            }
        }
    }
}

enum class Format { Bvh, BvhTranslated, BvhGlobal, Htr, HtrGlobal, Trc, Aoa };

// The text of a write of count frames from start (0.5 s unless given) at 30 frames a second, the writer's
// local matrices evaluated blockSize frames at a time.
std::string WriteWithBlock(Format format, SkeletonScene& source, int count, int blockSize,
                           NTime start = NTime(NTime::TicksPerSecond / 2)) {
    const std::filesystem::path path = TempFolder() / "blocked.txt";
    std::unique_ptr<NWriter> writer;
    if (format == Format::Bvh || format == Format::BvhTranslated || format == Format::BvhGlobal) {
        auto bvh = std::make_unique<NWriterBvh>(&source.manager);
        bvh->SetEvaluationBlockFrames(blockSize);
        writer = std::move(bvh);
    } else if (format == Format::Htr || format == Format::HtrGlobal) {
        auto htr = std::make_unique<NWriterHtr>(&source.manager);
        htr->SetEvaluationBlockFrames(blockSize);
        writer = std::move(htr);
    } else {
        std::unique_ptr<NMotionExporter> exporter;
        if (format == Format::Trc) {
            exporter = std::make_unique<NWriterTrc>(&source.manager);
        } else {
            exporter = std::make_unique<NWriterAoa>(&source.manager, false);
        }
        exporter->SetEvaluationBlockFrames(blockSize);
        writer = std::move(exporter);
    }
    EXPECT_TRUE(writer->Open(path.c_str()));
    auto* options = static_cast<NStreamOptionsMotion*>(writer->CreateStreamOptions());
    options->SetFrameCount(count);
    options->SetFrameRate(0, 30.0);
    options->SetStartTime(start);
    options->SetOption(NStreamOptionsMotion::Translation, format == Format::BvhTranslated ? 1 : 0);
    options->SetOption(NStreamOptionsMotion::ExportFromGlobalPosition,
                       format == Format::BvhGlobal || format == Format::HtrGlobal ? 1 : 0);
    EXPECT_TRUE(writer->Write(source.scene, options)) << writer->GetLastErrorString();
    EXPECT_TRUE(writer->Close());
    options->Destroy();
    return motiontest::ReadText(path);
}

TEST(MotionLocalFramesTest, WrittenTextsDoNotDependOnTheBlock) {
    SkeletonScene source;
    BuildMixedSkeleton(source);
    // Every joint a marker too, so that the marker files hold the skeleton's global positions.
    for (NZynNode* node : source.nodes) {
        node->SetMark(true, false);
    }
    for (const Format format : {Format::Bvh, Format::BvhTranslated, Format::BvhGlobal, Format::Htr,
                                Format::HtrGlobal, Format::Trc, Format::Aoa}) {
        for (const int count : FrameCounts) {
            SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(format) << " count " << count);
            const std::string frameByFrame = WriteWithBlock(format, source, count, 1);
            ASSERT_FALSE(frameByFrame.empty());
            for (const int blockSize : {2, 16, 64}) {
                EXPECT_EQ(WriteWithBlock(format, source, count, blockSize), frameByFrame)
                    << "block " << blockSize;
            }
        }
    }
}

// The frame lines of a written text without their frame numbers: BVH's lines after "Frame Time:", HTR's
// lines of each segment's section one after the other.
std::vector<std::string> FrameValueLines(const std::string& text, bool htr) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    bool frames = false;
    while (std::getline(in, line)) {
        if (!htr) {
            if (frames) {
                lines.push_back(line);
            }
            frames = frames || line.rfind("Frame Time:", 0) == 0;
        } else if (!line.empty() && line[0] >= '0' && line[0] <= '9' &&
                   line.find('\t') != std::string::npos) {
            lines.push_back(line.substr(line.find('\t')));
        }
    }
    return lines;
}

// Each frame of a long write holds the values a one-frame write at that frame's time holds: the values of a
// frame land in their own place across the blocks of frames.
TEST(MotionLocalFramesTest, FramesOfALongWriteAreThoseOfOneFrameWrites) {
    SkeletonScene source;
    BuildMixedSkeleton(source);
    const NTime start(NTime::TicksPerSecond / 2);
    const NTime period(NTime::TicksPerSecond / 30);
    const int count = 131;
    for (const Format format : {Format::BvhTranslated, Format::Htr, Format::HtrGlobal}) {
        const bool htr = format != Format::BvhTranslated;
        SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(format));
        const std::vector<std::string> all = FrameValueLines(
            WriteWithBlock(format, source, count, NMotionLocalFrames::DefaultBlockFrames), htr);
        const std::size_t perFrame = all.size() / count;
        ASSERT_EQ(all.size(), perFrame * count);
        ASSERT_GT(perFrame, 0u);
        for (const int frame : {0, 1, 63, 64, 65, 127, 128, 130}) {
            const std::vector<std::string> one =
                FrameValueLines(WriteWithBlock(format, source, 1, NMotionLocalFrames::DefaultBlockFrames,
                                               start + period * frame),
                                htr);
            ASSERT_EQ(one.size(), perFrame);
            for (std::size_t k = 0; k < perFrame; ++k) {
                // BVH: one line a frame; HTR: each segment's section holds its frames in order.
                const std::string& expected = one[k];
                const std::string& actual = htr ? all[k * count + static_cast<std::size_t>(frame)]
                                                : all[static_cast<std::size_t>(frame)];
                EXPECT_EQ(actual, expected) << "frame " << frame << " line " << k;
            }
        }
    }
}

} // namespace
