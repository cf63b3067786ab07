// Motion reads under a memory shortage of the key storage: a key reservation the heap refused part way, then
// the keys of a read written one by one, and a BVH read with each of its reallocs refused in turn. Each
// allocation is refused in a forked child (common/heaprefusal.h), so that a key written where the storage
// made none (a signal, a sanitizer report) fails the test, not the program.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "common/childprocess.h"
#include "common/heaprefusal.h"
#include "formats/motion/bvhio.h"
#include "formats/motion/motionscene.h"
#include "formats/motion/streamoptionsmotion.h"
#include "foundation/memoryrefusal.h"
#include "motiontestscene.h"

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

// Reads the BVH text into a fresh scene with the work around the read itself; the scene's keys after it,
// and whether it read.
bool ReadBvh(const std::string& text, std::vector<double>& keys, int& rootChildren, int& code,
             const std::function<void()>& before, const std::function<void()>& after) {
    motiontest::SkeletonScene target;
    NReaderBvh reader(&target.manager);
    if (!reader.OpenMemory(text.data(), text.size(), "walk.bvh")) {
        return false;
    }
    auto* options = static_cast<NStreamOptionsMotion*>(reader.GetReadOptions(true));
    if (options == nullptr) {
        return false;
    }
    before();
    const bool done = reader.Read(target.scene, options);
    after();
    code = reader.GetLastErrorID();
    rootChildren = target.scene->GetRootNode()->GetChildCount();
    CollectKeys(target.scene->GetRootNode(), keys);
    options->Destroy();
    return done;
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
    for (const bool everyLater : {false, true}) {
        for (long long call = 1; call <= calls; call += everyLater ? 8 : 1) {
            SCOPED_TRACE("realloc " + std::to_string(call) + " of " + std::to_string(calls) +
                         (everyLater ? " and every later one" : ""));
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
        }
    }
}
