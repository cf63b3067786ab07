// Motion reads and writes under a memory shortage: a key reservation the heap refused part way, then the keys
// of a read written one by one; a BVH read with each of its reallocs refused in turn; BVH and HTR reads whose
// keys memory refused after their skeleton took its place; the opening of every motion writer and reader,
// and a line whose room memory refused. Each allocation is refused in a forked child (common/heaprefusal.h),
// so that a key written where the storage made none (a signal, a sanitizer report) fails the test, not the
// program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "common/childprocess.h"
#include "common/eachrefusal.h"
#include "common/heaprefusal.h"
#include "formats/motion/bvhio.h"
#include "formats/motion/motionimporter.h"
#include "formats/motion/motionio.h"
#include "formats/motion/motionscene.h"
#include "formats/motion/streamoptionsmotion.h"
#include "foundation/memoryrefusal.h"
#include "motiontestscene.h"
#include "sceneio/iostart.h"
#include "sceneio/scenebase.h"

using namespace zyn;
using namespace zyn::zyntest;

namespace {

// A five-joint BVH skeleton with the frames given, every channel keyed with a value of its frame.
std::string BvhText(int frames) {
    std::string text = "HIERARCHY\nROOT Hips\n{\n OFFSET 0 90 0\n CHANNELS 6 Xposition Yposition Zposition "
                       "Zrotation Xrotation Yrotation\n";
    const char* names[] = {"Spine", "Chest", "Neck", "Head"};
    for (const char* name : names) {
        text += std::string(" JOINT ") + name +
                "\n {\n OFFSET 0 10 0\n CHANNELS 3 Zrotation Xrotation Yrotation\n";
    }
    text += " End Site\n {\n OFFSET 0 5 0\n }\n";
    for (int i = 0; i < 4; ++i) {
        text += " }\n";
    }
    text += "}\nMOTION\nFrames: " + std::to_string(frames) + "\nFrame Time: 0.033333\n";
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < 18; ++c) {
            text += std::to_string((f * 7 + c * 3) % 41 - 20) + (c < 17 ? " " : "\n");
        }
    }
    return text;
}

// The count and the values of every key of the transform curves of the nodes below the node, in order.
void CollectKeys(NZynNode* node, std::vector<double>& keys) {
    for (int i = 0; i < node->GetChildCount(); ++i) {
        NZynNode* child = node->GetChild(i);
        NFCurve* curves[9] = {};
        GetTransformCurves(child->GetCurrentTakeNode(), curves, 9);
        for (NFCurve* curve : curves) {
            keys.push_back(curve != nullptr ? curve->KeyGetCount() : -1);
            for (int k = 0; curve != nullptr && k < curve->KeyGetCount(); ++k) {
                keys.push_back(curve->KeyAt(k).GetValue());
            }
        }
        CollectKeys(child, keys);
    }
}

// A five-segment HTR chain with the frames given, every segment keyed with values of its frame.
std::string HtrText(int frames) {
    std::string text = "[Header]\nNumSegments 5\nNumFrames " + std::to_string(frames) +
                       "\nDataFrameRate 30\nEulerRotationOrder XYZ\nCalibrationUnits mm\n"
                       "RotationUnits Degrees\nGlobalAxisofGravity Y\nBoneLengthAxis Y\n"
                       "[SegmentNames&Hierarchy]\nS0 GLOBAL\nS1 S0\nS2 S1\nS3 S2\nS4 S3\n[BasePosition]\n";
    for (int s = 0; s < 5; ++s) {
        text += "S" + std::to_string(s) + " 0 10 0 0 0 0 10\n";
    }
    for (int s = 0; s < 5; ++s) {
        text += "[S" + std::to_string(s) + "]\n";
        for (int f = 1; f <= frames; ++f) {
            text += std::to_string(f) + " " + std::to_string((f * 7 + s * 3) % 41 - 20) + " 1 2 " +
                    std::to_string((f * 5 + s) % 37 - 18) + " 3 4 1\n";
        }
    }
    return text + "[EndOfFile]\n";
}

// Reads the text in the motion format (a reader format index) into a fresh scene with the work around the
// read itself; the scene's keys after it, and whether it read.
bool ReadMotion(int format, const std::string& text, std::vector<double>& keys, int& rootChildren, int& code,
                const std::function<void()>& before, const std::function<void()>& after) {
    motiontest::SkeletonScene target;
    std::unique_ptr<NReader> made(GetReaderFormat(format)->create(&target.manager, nullptr));
    auto* reader = dynamic_cast<NMotionTextReader*>(made.get());
    if (reader == nullptr || !reader->OpenMemory(text.data(), text.size(), "walk")) {
        return false;
    }
    auto* options = static_cast<NStreamOptionsMotion*>(reader->GetReadOptions(true));
    if (options == nullptr) {
        return false;
    }
    before();
    const bool done = reader->Read(target.scene, options);
    after();
    code = reader->GetLastErrorID();
    rootChildren = target.scene->GetRootNode()->GetChildCount();
    CollectKeys(target.scene->GetRootNode(), keys);
    options->Destroy();
    return done;
}

bool ReadBvh(const std::string& text, std::vector<double>& keys, int& rootChildren, int& code,
             const std::function<void()>& before, const std::function<void()>& after) {
    return ReadMotion(3, text, keys, rootChildren, code, before, after);
}

// Whether the entry's failure is the shortage answer: the code and a text naming memory.
bool AnswersShortage(int code, int shortageCode, const char* text) {
    return code == shortageCode && text != nullptr && std::strstr(text, "memory") != nullptr;
}

} // namespace

// A reservation of a read's 3,000 keys refused at each of its reallocs: the keys then written one by one
// grow the storage as they go, each lands in a block that was made, and the curve ends with all of them.
TEST(MotionShortage, KeysAfterARefusedReservationLandInMadeBlocks) {
    constexpr int Keys = 3000;
    ArmHeapRefusal(HeapRealloc, 0);
    {
        NFCurve curve;
        BeginMotionKeys(&curve, Keys, Keys);
        EndMotionKeys(&curve, 0);
    }
    const long long calls = DisarmHeapRefusal();
    ASSERT_GE(calls, 2);
    for (long long call = 1; call <= calls; ++call) {
        SCOPED_TRACE("realloc " + std::to_string(call) + " of " + std::to_string(calls));
        const int status = RunInChild([call] {
            NFCurve curve;
            ArmHeapRefusal(HeapRealloc, call);
            BeginMotionKeys(&curve, Keys, Keys);
            DisarmHeapRefusal();
            for (int i = 0; i < Keys; ++i) {
                if (!SetMotionKey(&curve, i, Keys, NTime(i), static_cast<double>(i % 97))) {
                    return 2;
                }
            }
            EndMotionKeys(&curve, Keys);
            if (curve.KeyGetCount() != Keys || !curve.IsStorageValid()) {
                return 3;
            }
            for (int i = 0; i < Keys; ++i) {
                if (curve.KeyAt(i).GetValue() != static_cast<float>(i % 97)) {
                    return 4;
                }
            }
            return 0;
        });
        EXPECT_EQ(status, 0);
    }
}

// A 60-frame BVH read with each realloc of the read refused alone, or with every later one: the read
// either gives every key the read without a shortage gives, or fails with code 7 and leaves the scene's
// root as it was.
TEST(MotionShortage, ABvhReadWithEachReallocRefused) {
    const std::string text = BvhText(60);
    std::vector<double> expected;
    int rootChildren = 0;
    int code = 0;
    long long calls = 0;
    ASSERT_TRUE(ReadBvh(
        text, expected, rootChildren, code, [] { ArmHeapRefusal(HeapRealloc, 0); },
        [&calls] { calls = DisarmHeapRefusal(); }));
    ASSERT_GT(rootChildren, 0);
    ASSERT_GT(calls, 0);
    // Every call alone; every eighth with all later ones (a refusal that lasts ends the read soon after).
    ForEachRefusedCall(calls, [&](long long call, bool everyLater) {
        const int status = RunInChild([&] {
            std::vector<double> keys;
            int children = 0;
            int failure = 0;
            const bool done = ReadBvh(
                text, keys, children, failure, [&] { ArmHeapRefusal(HeapRealloc, call, everyLater); },
                [] { DisarmHeapRefusal(); });
            if (done) {
                return keys == expected ? 0 : 2;
            }
            if (failure != NReader::ErrorUnidentified) {
                return 3;
            }
            return children == 0 ? 0 : 4;
        });
        EXPECT_EQ(status, 0);
    }, "realloc", 8);
}

// A BVH and an HTR read of 600 frames with every allocation from a size on refused (as under an
// address-space limit, where the large blocks fail first), at sizes from 256 bytes to 1 MiB: a read that
// fails answers code 7 and leaves the scene's root as it was, also when memory refused the keys after the
// skeleton took its place.
TEST(MotionShortage, ABvhOrHtrReadFailingPastItsSkeletonLeavesTheSceneAsItWas) {
    for (const auto& entry : {std::pair<int, std::string>{3, BvhText(600)}, {4, HtrText(600)}}) {
        const int format = entry.first;
        const std::string& text = entry.second;
        SCOPED_TRACE("reader format " + std::to_string(format));
        int failedReads = 0;
        for (std::size_t size = 256; size <= (std::size_t{1} << 20); size *= 2) {
            SCOPED_TRACE("every allocation of " + std::to_string(size) + " bytes or more refused");
            const int status = RunInChild([&] {
                std::vector<double> keys;
                int children = 0;
                int failure = 0;
                const bool done = ReadMotion(
                    format, text, keys, children, failure, [size] { SetHeapFailingSize(size); },
                    [] { SetHeapFailingSize(0); });
                if (done) {
                    return 0;
                }
                if (failure != NReader::ErrorUnidentified) {
                    return 3;
                }
                return children == 0 ? 1 : 4;
            });
            failedReads += status == 1 ? 1 : 0;
            EXPECT_TRUE(status == 0 || status == 1) << "status " << status;
        }
        EXPECT_GT(failedReads, 0);
    }
}

// Every motion writer's Open with each allocation refused, alone or with every later one: it opens, or
// answers code 5 naming memory, never "cannot open" for a target that is fine.
TEST(MotionShortage, AMotionWriterOpenThatMemoryRefusesAnswersCodeFive) {
    StartIoLayer();
    const std::filesystem::path folder = motiontest::TempFolder() / "writeropen";
    std::filesystem::create_directories(folder);
    for (int format = SceneWriterFormatCount; format < 16; ++format) {
        SCOPED_TRACE(std::string("writer ") + GetWriterFormatDescription(format));
        const std::string path = (folder / ("out." + std::string(GetWriterFormatExtension(format)))).string();
        long long calls = 0;
        {
            NZynObjectManager manager;
            std::unique_ptr<NWriter> writer(GetWriterFormat(format)->create(&manager, nullptr));
            ArmHeapRefusal(HeapAny, 0);
            const bool opened = writer->Open(path.c_str());
            calls = DisarmHeapRefusal();
            ASSERT_TRUE(opened);
            writer->Discard();
        }
        ASSERT_GT(calls, 0);
        int refusedOpens = 0;
        ForEachRefusedCall(calls, [&](long long call, bool everyLater) {
            const int status = RunInChild([&] {
                NZynObjectManager manager;
                std::unique_ptr<NWriter> writer(GetWriterFormat(format)->create(&manager, nullptr));
                ArmHeapRefusal(HeapAny, call, everyLater);
                const bool opened = writer->Open(path.c_str());
                DisarmHeapRefusal();
                if (opened) {
                    writer->Discard();
                    return 0;
                }
                if (AnswersShortage(writer->GetLastErrorID(), NWriter::ErrorUnidentified,
                                    writer->GetLastErrorString())) {
                    return 1;
                }
                std::fprintf(stderr, "code %d: %s\n", writer->GetLastErrorID(),
                             writer->GetLastErrorString());
                return 2;
            });
            refusedOpens += status == 1 ? 1 : 0;
            EXPECT_TRUE(status == 0 || status == 1) << "status " << status;
        });
        EXPECT_GT(refusedOpens, 0);
    }
    std::filesystem::remove_all(folder);
}

// Every motion reader's open of a file and of bytes in memory with each allocation refused, alone or with
// every later one: it opens, or answers code 7 naming memory, never "file not opened" for a file that is
// there.
TEST(MotionShortage, AMotionReaderOpenThatMemoryRefusesAnswersCodeSeven) {
    StartIoLayer();
    const std::filesystem::path folder = motiontest::TempFolder() / "readeropen";
    std::filesystem::create_directories(folder);
    const std::string text = "0 0 0\n";
    for (int format = 3; format < 14; ++format) {
        SCOPED_TRACE(std::string("reader ") + GetReaderFormatDescription(format));
        const std::filesystem::path path = folder / ("in." + std::string(GetReaderFormatExtension(format)));
        std::ofstream(path) << text;
        // The open of the file, then that of the bytes where the format reads them.
        for (const bool fromMemory : {false, true}) {
            auto open = [&](NReader& reader) {
                if (!fromMemory) {
                    return reader.OpenInput(path.c_str());
                }
                if (auto* motion = dynamic_cast<NMotionTextReader*>(&reader)) {
                    return motion->OpenMemory(text.data(), text.size(), "in");
                }
                return dynamic_cast<NMotionImporter&>(reader).OpenMemory(text.data(), text.size(), "in");
            };
            long long calls = 0;
            {
                NZynObjectManager manager;
                std::unique_ptr<NReader> reader(GetReaderFormat(format)->create(&manager, nullptr));
                ArmHeapRefusal(HeapAny, 0);
                const bool opened = open(*reader);
                calls = DisarmHeapRefusal();
                if (!opened) {
                    // The format reads files only, or needs more than this text to open.
                    continue;
                }
            }
            SCOPED_TRACE(fromMemory ? "in memory" : "from a file");
            int refusedOpens = 0;
            ForEachRefusedCall(calls, [&](long long call, bool everyLater) {
                const int status = RunInChild([&] {
                    NZynObjectManager manager;
                    std::unique_ptr<NReader> reader(GetReaderFormat(format)->create(&manager, nullptr));
                    ArmHeapRefusal(HeapAny, call, everyLater);
                    const bool opened = open(*reader);
                    DisarmHeapRefusal();
                    if (opened) {
                        return 0;
                    }
                    if (AnswersShortage(reader->GetLastErrorID(), NReader::ErrorUnidentified,
                                        reader->GetLastErrorString())) {
                        return 1;
                    }
                    std::fprintf(stderr, "code %d: %s\n", reader->GetLastErrorID(),
                                 reader->GetLastErrorString());
                    return 2;
                });
                refusedOpens += status == 1 ? 1 : 0;
                EXPECT_TRUE(status == 0 || status == 1) << "status " << status;
            });
            EXPECT_GT(refusedOpens, 0);
        }
    }
    std::filesystem::remove_all(folder);
}

// A line longer than the reader's first buffer, whose growth memory refuses, in the header that the options
// read (BVH, and TRC through the marker reader): code 7 naming memory, not a corrupted file.
TEST(MotionShortage, ALineWhoseRoomMemoryRefusesAnswersCodeSeven) {
    const std::string blanks(30000, ' ');
    // The first line is read when the bytes open: the long one comes after it.
    const std::string bvh = "HIERARCHY\n" + blanks + "\n" + BvhText(2).substr(10);
    const std::string trc = "PathFileType\t4\t(X/Y/Z)\tlong.trc\n" + blanks +
                            "\nDataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\tOrigDataRate\t"
                            "OrigDataStartFrame\tOrigNumFrames\n30\t30\t1\t1\tmm\t30\t1\t1\n"
                            "Frame#\tTime\tM0\t\t\n\t\tX1\tY1\tZ1\n\n1\t0\t1\t2\t3\n";
    StartIoLayer();
    for (const auto& entry : {std::pair<int, std::string>{3, bvh}, {5, trc}}) {
        const int format = entry.first;
        const std::string& text = entry.second;
        SCOPED_TRACE("reader format " + std::to_string(format));
        const int status = RunInChild([&] {
            NZynObjectManager manager;
            std::unique_ptr<NReader> reader(GetReaderFormat(format)->create(&manager, nullptr));
            auto* motion = dynamic_cast<NMotionTextReader*>(reader.get());
            const bool opened =
                motion != nullptr
                    ? motion->OpenMemory(text.data(), text.size(), "long")
                    : dynamic_cast<NMotionImporter&>(*reader).OpenMemory(text.data(), text.size(), "long");
            if (!opened) {
                return 2;
            }
            ArmHeapRefusal(HeapRealloc, 1, true);
            NStreamOptions* options = reader->GetReadOptions(true);
            const long long refused = HeapCallsRefused();
            DisarmHeapRefusal();
            if (options != nullptr) {
                options->Destroy();
                return refused == 0 ? 3 : 4;
            }
            return AnswersShortage(reader->GetLastErrorID(), NReader::ErrorUnidentified,
                                   reader->GetLastErrorString())
                       ? 0
                       : 5;
        });
        EXPECT_EQ(status, 0);
    }
}
