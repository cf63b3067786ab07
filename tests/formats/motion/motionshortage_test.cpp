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
#include "attributes/skeleton.h"
#include "common/childprocess.h"
#include "common/eachrefusal.h"
#include "common/heaprefusal.h"
#include "formats/motion/amcfile.h"
#include "formats/motion/aoafile.h"
#include "formats/motion/asffile.h"
#include "formats/motion/asfscene.h"
#include "formats/motion/bvhfile.h"
#include "formats/motion/bvhio.h"
#include "formats/motion/c3dfile.h"
#include "formats/motion/c3dmarkerfile.h"
#include "formats/motion/htrfile.h"
#include "formats/motion/motionexporter.h"
#include "formats/motion/motionimporter.h"
#include "formats/motion/motionio.h"
#include "formats/motion/motionscene.h"
#include "formats/motion/streamoptionsmotion.h"
#include "formats/motion/trackerfiles.h"
#include "formats/motion/trackerio.h"
#include "formats/motion/trcfile.h"
#include "foundation/memoryrefusal.h"
#include "c3dtesting.h"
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

namespace {

constexpr unsigned Allocations = HeapNew | HeapMalloc | HeapCalloc | HeapRealloc;

// One run of a public call: which allocation to refuse (0: none), and what the call answered and left.
struct CallRun {
    long long refused = 0;
    bool everyLater = false;
    // Set by Under.
    long long calls = 0;
    bool thrown = false;
    bool noted = false;
    double answer = 0.0;
    // A digest of the objects the call changes, before and after it (equal when the row keeps none).
    double before = 0.0;
    double after = 0.0;
};

// The call with the run's allocation refused: its answer (as a number), whether an exception left it and
// whether a refusal was noted while it ran.
void Under(CallRun& run, const std::function<double()>& call) {
    const std::uint64_t noted = MemoryRefusalCount();
    ArmHeapRefusal(Allocations, run.refused, run.everyLater);
    try {
        run.answer = call();
    } catch (...) {
        run.thrown = true;
    }
    run.calls = DisarmHeapRefusal();
    run.noted = MemoryRefusalCount() != noted;
}

// A public call of the motion files and the skeleton: it makes its objects, takes the digest before, runs
// the call through Under, takes the digest after.
struct MotionCall {
    const char* name;
    std::function<void(CallRun&)> run;
};

// A skeleton of seven bones: root, a (no channels) with b and c under it, d, e under d, and f, a leaf
// without length or channels.
NZynAsfBone* MakeBones() {
    auto* root = new NZynAsfBone("root");
    root->DofCount = 6;
    const int rootDof[6] = {AsfTx, AsfTy, AsfTz, AsfRx, AsfRy, AsfRz};
    std::copy(rootDof, rootDof + 6, root->Dof);
    auto bone = [](const char* name, int dof, double length) {
        auto* made = new NZynAsfBone(name);
        made->DofCount = dof;
        for (int i = 0; i < dof; ++i) {
            made->Dof[i] = AsfRz + i % 3;
        }
        made->Length = length;
        made->Direction[1] = 1.0;
        return made;
    };
    NZynAsfBone* a = bone("a_bone_with_a_long_name", 0, 2.0);
    NZynAsfBone* d = bone("d_bone_with_a_long_name", 3, 2.0);
    root->Children = {a, d, bone("f_bone_with_a_long_name", 0, 0.0)};
    a->Children = {bone("b_bone_with_a_long_name", 3, 1.0), bone("c_bone_with_a_long_name", 2, 1.0)};
    d->Children = {bone("e_bone_with_a_long_name", 3, 1.0)};
    for (NZynAsfBone* parent : {root, a, d}) {
        for (NZynAsfBone* child : parent->Children) {
            child->Parent = parent;
        }
    }
    return root;
}

// The bones of the tree, or -1 when a bone's parent link or its place in one list is wrong.
double TreeDigest(NZynAsfBone* root) {
    std::vector<NZynAsfBone*> stack{root};
    double count = 0;
    while (!stack.empty()) {
        NZynAsfBone* bone = stack.back();
        stack.pop_back();
        ++count;
        for (NZynAsfBone* child : bone->Children) {
            if (child == nullptr || child->Parent != bone) {
                return -1;
            }
            stack.push_back(child);
        }
    }
    return count;
}

// The sum of the bones' default translations and rotations.
double FrameDigest(NZynAsfBone* root) {
    std::vector<NZynAsfBone*> stack{root};
    double sum = 0;
    while (!stack.empty()) {
        NZynAsfBone* bone = stack.back();
        stack.pop_back();
        for (int c = 0; c < 3; ++c) {
            sum += bone->DefaultTranslation[c] + bone->DefaultRotation[c];
        }
        stack.insert(stack.end(), bone->Children.begin(), bone->Children.end());
    }
    return sum;
}

// A written motion file: opened on its own path in the folder before the call, dropped after it. The answer
// is whether the file can still be written whole.
template <class File, class Write> void RunWrite(CallRun& run, const std::filesystem::path& folder, Write write) {
    File file;
    const std::string path = (folder / ("out" + std::to_string(run.refused) + (run.everyLater ? "l" : ""))).string();
    if (!file.NMotionFile::Open(path.c_str(), "w")) {
        run.thrown = true;
        return;
    }
    Under(run, [&] {
        write(file);
        return file.NMotionFile::IsWriteOk() ? 1.0 : 0.0;
    });
    file.NMotionFile::Discard();
}

struct BvhWriteFile : NBvhFile {
    BvhWriteFile() : NBvhFile(false) {}
};
struct HtrWriteFile : NHtrFile {
    HtrWriteFile() : NHtrFile(false) {}
};
struct AmcWriteFile : NAmcFile {
    AmcWriteFile() : NAmcFile(false) {}
};
struct PlainFile : NMotionFile {
    PlainFile() : NMotionFile("Plain", " \t\r\n", "#", false, false) {}
};

const std::string AsfText = ":version 1.10\n:name A skeleton with a long name\n:units\n  length 1\n:root\n"
                            "  order tx ty tz rx ry rz\n  axis xyz\n:bonedata\n"
                            "  begin\n    name upper_bone_with_a_long_name\n    direction 0 1 0\n    length 2\n"
                            "    dof rx ry rz\n  end\n"
                            "  begin\n    name lower_bone_with_a_long_name\n    direction 0 1 0\n    length 2\n"
                            "  end\n"
                            "  begin\n    name hand_bone_with_a_long_name\n    direction 1 0 0\n    length 1\n"
                            "    dof rz\n  end\n"
                            ":hierarchy\n  begin\n    root upper_bone_with_a_long_name\n"
                            "    upper_bone_with_a_long_name lower_bone_with_a_long_name\n"
                            "    lower_bone_with_a_long_name hand_bone_with_a_long_name\n  end\n";

const std::string AmcText = ":FULLY-SPECIFIED\n:DEGREES\n1\nroot 0 1 2 3 4 5\nupper_bone_with_a_long_name 1 2 3\n"
                            "hand_bone_with_a_long_name 4\n2\nroot 1 1 2 3 4 6\nupper_bone_with_a_long_name 2 2 3\n"
                            "hand_bone_with_a_long_name 5\n3\nroot 2 1 2 3 4 7\nupper_bone_with_a_long_name 3 2 3\n"
                            "hand_bone_with_a_long_name 6\n";

// A scene's skeleton of two limb nodes, each with its take, for the node calls of a bone.
struct LimbNodes {
    NZynObjectManager manager;
    NZynNode* top = nullptr;
    NZynNode* child = nullptr;
    LimbNodes() {
        top = CreateLimbNode(&manager, "root");
        child = CreateLimbNode(&manager, "upper_bone_with_a_long_name");
        top->AddChild(child);
    }
    ~LimbNodes() { manager.DestroyNode(top, true); }
};

// A C3D file as a capture system writes it: the POINT group with its labels (two parts), units, screen axes
// and a time code, then the points of two frames.
std::string LabelledC3d() {
    C3dImage image(1);
    image.Header(3, 0, 1, 2, 0.1f, 3, 60.0f);
    image.SectionStart();
    image.Group("POINT", 1);
    image.CharParameter("LABELS", 1, {12, 2}, "LeftShoulderRightShoulde");
    image.CharParameter("LABELS2", 1, {12, 1}, "Head_of_actr");
    image.CharParameter("UNITS", 1, {2}, "mm");
    image.CharParameter("X_SCREEN", 1, {2}, "+X");
    image.CharParameter("Y_SCREEN", 1, {2}, "+Z");
    image.IntParameter("TIMECODES", 1, {1, 2, 3, 4});
    image.Byte(0);
    image.Byte(0);
    image.PadBlock();
    for (int i = 0; i < 3 * 2; ++i) {
        for (int word : {10, 20, 30, 0}) {
            image.Word(word);
        }
    }
    return std::string(image.bytes.begin(), image.bytes.end());
}

// A TRC file as capture software writes it: three markers, one with a long name, over two frames.
const std::string NamedTrcText = "PathFileType\t4\t(X/Y/Z)\tnames.trc\n"
                            "DataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\tOrigDataRate\t"
                            "OrigDataStartFrame\tOrigNumFrames\n60\t60\t2\t3\tmm\t60\t1\t2\n"
                            "Frame#\tTime\tLeftShoulder\t\t\tRightShoulder\t\t\tHead of the actor\t\t\t\n"
                            "\t\tX1\tY1\tZ1\tX2\tY2\tZ2\tX3\tY3\tZ3\n\n"
                            "1\t0\t1\t2\t3\t4\t5\t6\t7\t8\t9\n2\t0.016667\t1\t2\t3\t4\t5\t6\t7\t8\t9\n";

// The names read, joined.
double NameDigest(const NMarkerNames& names) {
    double sum = 0;
    for (int i = 0; i < names.GetCount(); ++i) {
        for (const char* c = names[i]->Buffer(); *c != '\0'; ++c) {
            sum = sum * 3 + static_cast<unsigned char>(*c);
        }
    }
    return sum;
}

// 1 in a hexadecimal form too long for the number scan's buffer on the stack: the scan copies it to the
// heap for strtod, the one allocation of a read of it.
const std::string LongOne = "0x" + std::string(300, '0') + "1";

// A read call of a motion file opened on the text (kept by the caller as long as the file reads it): the
// call's answer as a number.
template <class File, class Read> void RunRead(CallRun& run, File& file, const std::string& text, Read read) {
    if (!file.NMotionFile::OpenMemory(text.data(), text.size())) {
        run.thrown = true;
        return;
    }
    Under(run, [&] { return read(); });
}

// The nodes a manager holds.
double NodeCount(const NZynObjectManager& manager) {
    return static_cast<double>(manager.GetNodeCount());
}

const std::vector<MotionCall>& MotionCalls(const std::filesystem::path& folder) {
    static const std::vector<MotionCall> calls = {
        {"NMotionFile::Print", [&folder](CallRun& run) {
             RunWrite<PlainFile>(run, folder, [](NMotionFile& file) {
                 file.Print(1, "%s %d %g\n", "a line long enough to need the output buffer", 3, 0.5);
             });
         }},
        {"NMotionFile::WriteText", [&folder](CallRun& run) {
             RunWrite<PlainFile>(run, folder, [](NMotionFile& file) { file.WriteText("text\n", 5); });
         }},
        {"NBvhFile::WriteJoint", [&folder](CallRun& run) {
             RunWrite<BvhWriteFile>(run, folder, [](NBvhFile& file) {
                 file.WriteJoint("Hips", true, NZynVector4(0, 1, 2, 0), 0, false);
             });
         }},
        {"NHtrFile::WriteHeader", [&folder](CallRun& run) {
             RunWrite<HtrWriteFile>(run, folder, [](NHtrFile& file) { file.WriteHeader(5, 10, 30); });
         }},
        {"NAmcFile::WriteHeader", [&folder](CallRun& run) {
             NZynAsfScene scene;
             RunWrite<AmcWriteFile>(run, folder, [&scene](NAmcFile& file) {
                 file.WriteHeader(scene, true, 30.0, true, 1, 10);
             });
         }},
        {"NTrcFile::WriteFrame", [&folder](CallRun& run) {
             RunWrite<NTrcFile>(run, folder, [](NTrcFile& file) {
                 const NZynVector4 positions[2] = {NZynVector4(1, 2, 3, 0), NZynVector4(4, 5, 6, 0)};
                 file.WriteFrame(positions, 2, NTime(), 1);
             });
         }},
        {"NAoaFile::WriteHeader", [&folder](CallRun& run) {
             RunWrite<NAoaFile>(run, folder, [](NAoaFile& file) { file.WriteHeader(2, NTime(), 10, 30.0, 1.0); });
         }},
        {"NVpmFile::WriteRow", [&folder](CallRun& run) {
             RunWrite<NVpmFile>(run, folder, [](NVpmFile& file) {
                 file.WriteRow(NZynVector4(1, 2, 3, 0), NZynVector4(4, 5, 6, 0), NZynVector4(1, 1, 1, 0));
             });
         }},
        {"NMovFile::WriteTime", [&folder](CallRun& run) {
             RunWrite<NMovFile>(run, folder, [](NMovFile& file) { file.WriteTime(0.5); });
         }},
        {"NBrdFile::WriteRecord", [&folder](CallRun& run) {
             RunWrite<NBrdFile>(run, folder, [](NBrdFile& file) {
                 file.WriteRecord(1, 2, NZynVector4(1, 2, 3, 0), NZynQuaternion(0, 0, 0, 1), NTime());
             });
         }},
        {"NTrcFile::ReadHeader of an empty file", [](CallRun& run) {
             NTrcFile file;
             file.OpenBytes("", 0);
             run.before = static_cast<double>(file.GetReadFailure().size());
             Under(run, [&] {
                 int markers = 0, frames = 0;
                 NTime start;
                 double rate = 0, scale = 0;
                 return file.ReadHeader(markers, start, frames, rate, scale) ? 1.0 : 0.0;
             });
             run.after = static_cast<double>(file.GetReadFailure().size());
         }},
        {"NMotionFile::NoteCut", [](CallRun& run) {
             static const char text[] = "first line\nlast line without its end";
             PlainFile file;
             file.OpenMemory(text, sizeof(text) - 1);
             file.NextLine();
             // At the last line, which lacks its end: the file is cut in line 2.
             const std::string inside = "the frame of a long name";
             Under(run, [&] { return file.NoteCut(inside) ? 1.0 : 0.0; });
             run.after = static_cast<double>(file.GetReadFailure().size());
         }},
        {"NMotionFile::DescribeEnd", [](CallRun& run) {
             // Blank lines after the first: the file ends after line 100001, words too long to keep in place.
             const std::string text = "first line\n" + std::string(100000, '\n');
             PlainFile file;
             file.OpenMemory(text.data(), text.size());
             // Past the last line.
             file.NextLine();
             Under(run, [&] { return static_cast<double>(file.DescribeEnd().size()); });
         }},
        {"NZynAsfBone::PreOrder", [](CallRun& run) {
             std::unique_ptr<NZynAsfBone> root(MakeBones());
             Under(run, [&] { return static_cast<double>(root->PreOrder().size()); });
         }},
        {"NZynAsfBone::FindBone", [](CallRun& run) {
             std::unique_ptr<NZynAsfBone> root(MakeBones());
             Under(run, [&] { return root->FindBone("e_bone_with_a_long_name") != nullptr ? 1.0 : 0.0; });
         }},
        {"NZynAsfBone::AddChild", [](CallRun& run) {
             std::unique_ptr<NZynAsfBone> root(MakeBones());
             NZynAsfBone* leaf = root->Children[2];
             auto* child = new NZynAsfBone("g");
             run.before = TreeDigest(root.get());
             Under(run, [&] { return leaf->AddChild(child) ? 1.0 : 0.0; });
             // The child is under the bone, in its list, or in neither.
             const bool listed = !leaf->Children.empty() && leaf->Children.back() == child;
             run.after = TreeDigest(root.get()) + (listed == (child->Parent == leaf) ? 0.0 : 100.0);
             if (child->Parent == nullptr) {
                 delete child;
             }
         }},
        {"NZynAsfBone::ComputeTransforms", [](CallRun& run) {
             std::unique_ptr<NZynAsfBone> root(MakeBones());
             run.before = FrameDigest(root.get());
             Under(run, [&] { return root->ComputeTransforms() ? 1.0 : 0.0; });
             run.after = FrameDigest(root.get());
         }},
        {"NZynAsfBone::CollapseDofLessBones", [](CallRun& run) {
             std::unique_ptr<NZynAsfBone> root(MakeBones());
             // A collapse cut short keeps a whole tree: some bones without channels still in it.
             Under(run, [&] { return root->CollapseDofLessBones() ? 1.0 : 0.0; });
             run.before = 1.0;
             run.after = TreeDigest(root.get()) < 0 ? -1.0 : 1.0;
         }},
        {"NZynAsfBone::CreateCurves, AddFrameValues and EndCurves", [](CallRun& run) {
             std::unique_ptr<NZynAsfBone> root(MakeBones());
             NZynAsfBone* d = root->Children[1];
             Under(run, [&] {
                 if (!root->CreateCurves() || !root->BeginCurves()) {
                     return -1.0;
                 }
                 const double values[6] = {10, 20, 30, 0, 0, 0};
                 for (int frame = 0; frame < 4; ++frame) {
                     if (!d->AddFrameValues(values, NTime(frame * 1000), 1.0, 1.0 + frame)) {
                         return -2.0;
                     }
                 }
                 if (!root->EndCurves()) {
                     return -3.0;
                 }
                 return d->Curves[AsfCurveRx] != nullptr ? static_cast<double>(d->Curves[AsfCurveRx]->KeyGetCount())
                                                         : 0.0;
             });
             root->DropCurves();
         }},
        {"NZynAsfBone::PruneEmptyLeaves", [](CallRun& run) {
             std::unique_ptr<NZynAsfBone> root(MakeBones());
             Under(run, [&] { return root->PruneEmptyLeaves() ? 1.0 : 0.0; });
             run.after = TreeDigest(root.get()) < 0 ? -1.0 : 0.0;
         }},
        {"NZynAsfBone::SetNodeTransform", [](CallRun& run) {
             LimbNodes nodes;
             NZynAsfBone bone("root");
             bone.DefaultTranslation = NZynVector4(1, 2, 3, 0);
             Under(run, [&] { return bone.SetNodeTransform(nodes.top, "a take of a long name") ? 1.0 : 0.0; });
         }},
        {"NZynAsfBone::SetLimits and PutLimits", [](CallRun& run) {
             LimbNodes nodes;
             std::unique_ptr<NZynAsfBone> root(MakeBones());
             NZynAsfBone* d = root->Children[1];
             d->HasLimits = true;
             d->Limits[0][0] = -10;
             d->Limits[0][1] = 10;
             Under(run, [&] { return d->SetLimits(nodes.child) && d->PutLimits(nodes.child) ? 1.0 : 0.0; });
         }},
        {"NZynAsfBone::UpdateNodes", [](CallRun& run) {
             LimbNodes nodes;
             std::unique_ptr<NZynAsfBone> root(MakeBones());
             Under(run, [&] { return root->UpdateNodes(&nodes.manager, nodes.top, "take", true) ? 1.0 : 0.0; });
         }},
        {"NZynAsfScene::SetSkeletonName", [](CallRun& run) {
             NZynAsfScene scene;
             run.before = static_cast<double>(std::strlen(scene.GetSkeletonName()));
             Under(run, [&] { return scene.SetSkeletonName("A skeleton with a long name") ? 1.0 : 0.0; });
             run.after = static_cast<double>(std::strlen(scene.GetSkeletonName()));
         }},
        {"NZynAsfScene::SetRoot and FindBone", [](CallRun& run) {
             // Names that repeat are searched in the tree; a bone the index lacks too.
             NZynAsfScene scene;
             NZynAsfBone* root = MakeBones();
             root->Children[2]->Name = "e_bone_with_a_long_name";
             Under(run, [&] {
                 const bool set = scene.SetRoot(root);
                 const NZynAsfBone* e = scene.FindBone("e_bone_with_a_long_name");
                 const NZynAsfBone* c = scene.FindBone("c_bone_with_a_long_name");
                 return (set ? 1.0 : 0.0) + (e == root->Children[1]->Children[0] ? 2.0 : 0.0) +
                        (c == root->Children[0]->Children[1] ? 4.0 : 0.0);
             });
             // With the root set the answers of FindBone are those with memory whatever the index holds.
             run.after = scene.GetRoot() == root && scene.FindBone("c_bone_with_a_long_name") ==
                                                        root->Children[0]->Children[1]
                             ? 1.0
                             : 0.0;
             run.before = 1.0;
         }},
        {"NZynAsfScene::BuildFromNodes", [](CallRun& run) {
             LimbNodes nodes;
             NZynAsfScene scene;
             Under(run, [&] { return scene.BuildFromNodes(nodes.top, true, NZynVector4(1, 1, 1, 1)) ? 1.0 : 0.0; });
         }},
        {"NZynAsfScene::MergeNodes", [](CallRun& run) {
             LimbNodes nodes;
             NZynAsfScene scene;
             scene.SetRoot(MakeBones());
             Under(run, [&] { return scene.MergeNodes(&nodes.manager, nodes.top, "take", false) ? 1.0 : 0.0; });
         }},
        {"NAsfFile::Read", [](CallRun& run) {
             NAsfFile file(false);
             file.OpenMemory(AsfText.data(), AsfText.size());
             NZynAsfScene scene;
             Under(run, [&] { return file.Read(scene, true) ? 1.0 : 0.0; });
         }},
        {"NAsfFile::Write", [&folder](CallRun& run) {
             NZynAsfScene scene;
             scene.SetRoot(MakeBones());
             scene.SetSkeletonName("S");
             struct AsfWriteFile : NAsfFile {
                 AsfWriteFile() : NAsfFile(false) {}
             };
             RunWrite<AsfWriteFile>(run, folder, [&scene](NAsfFile& file) { file.Write(scene); });
         }},
        {"NAmcFile::ReadFrames", [](CallRun& run) {
             NZynAsfScene scene;
             {
                 NAsfFile skeleton(false);
                 skeleton.OpenMemory(AsfText.data(), AsfText.size());
                 skeleton.Read(scene, true);
             }
             NAmcFile file(false);
             file.OpenMemory(AmcText.data(), AmcText.size());
             NStreamOptionsMotion options;
             file.ReadHeader(options);
             Under(run, [&] { return file.ReadFrames(scene, options) ? 1.0 : 0.0; });
             if (scene.GetRoot() != nullptr) {
                 scene.GetRoot()->DropCurves();
             }
         }},
        {"NTrcFile::WriteHeader and WriteNames", [&folder](CallRun& run) {
             NMarkerNames names;
             if (!AddEmptyMarkerNames(names, 3)) {
                 run.thrown = true;
                 return;
             }
             *names[0] = "LeftShoulder";
             *names[1] = "RightShoulder";
             *names[2] = "Head_of_the_actor";
             RunWrite<NTrcFile>(run, folder, [&names](NTrcFile& file) {
                 file.WriteHeader(3, NTime(), 2, 60.0, 1.0);
                 file.WriteNames(names);
             });
             FreeMarkerNames(names);
         }},
        {"NTrcFile::ReadNames", [](CallRun& run) {
             NTrcFile file;
             NMarkerNames names;
             int markers = 0, frames = 0;
             NTime start;
             double rate = 0, scale = 0;
             if (!file.OpenBytes(NamedTrcText.data(), NamedTrcText.size()) ||
                 !file.ReadHeader(markers, start, frames, rate, scale) || !AddEmptyMarkerNames(names, 3)) {
                 run.thrown = true;
                 return;
             }
             Under(run, [&] { return file.ReadNames(names, false) ? NameDigest(names) : -1.0; });
             // A read that answers true has every name.
             const bool named = std::strcmp(names[0]->Buffer(), "LeftShoulder") == 0 &&
                                std::strcmp(names[1]->Buffer(), "RightShoulder") == 0 &&
                                std::strcmp(names[2]->Buffer(), "Head_of_the_actor") == 0;
             run.after = run.answer >= 0 && !named ? 1.0 : 0.0;
             FreeMarkerNames(names);
         }},
        {"NZynAsfScene::LinkNodes", [](CallRun& run) {
             LimbNodes nodes;
             NZynAsfScene scene;
             NZynAsfBone* root = MakeBones();
             root->Children[0]->Name = "upper_bone_with_a_long_name";
             scene.SetRoot(root);
             Under(run, [&] { return scene.LinkNodes(nodes.top) ? 1.0 : 0.0; });
         }},
        {"NMotionExporter::CollectMarkers", [](CallRun& run) {
             LimbNodes nodes;
             nodes.top->SetMark(true, true);
             NBlockArray<NZynNode*> markers;
             Under(run, [&] {
                 return NMotionExporter::CollectMarkers(nodes.top, markers) ? static_cast<double>(markers.GetCount())
                                                                             : -1.0;
             });
         }},
        {"NBvhFile::ReadStructure, BuildSkeleton and ReadFrames", [](CallRun& run) {
             static const std::string text = BvhText(4);
             NZynObjectManager manager;
             NBvhFile file(false);
             NStreamOptionsMotion options;
             file.OpenMemory(text.data(), text.size());
             file.ReadOptions(options);
             NZynNode* reference = manager.CreateNode("BVH:reference");
             Under(run, [&] {
                 return file.ReadStructure() && file.BuildSkeleton(&manager, reference, "take") &&
                                file.ReadFrames(options)
                            ? 1.0
                            : 0.0;
             });
             manager.DestroyNode(reference, true);
         }},
        {"NHtrFile::ReadStructure, BuildSkeleton, ReadFrames and CreateRestPose", [](CallRun& run) {
             static const std::string text = HtrText(4);
             NZynObjectManager manager;
             NHtrFile file(false);
             NStreamOptionsMotion options;
             file.OpenMemory(text.data(), text.size());
             file.ReadOptions(options);
             NZynNode* reference = manager.CreateNode("HTR:reference");
             Under(run, [&] {
                 return file.ReadStructure() && file.BuildSkeleton(&manager, reference, "take") &&
                                file.ReadFrames(options) && file.CreateRestPose(&manager, "HTR:reference") != nullptr
                            ? 1.0
                            : 0.0;
             });
             manager.DestroyNode(reference, true);
         }},
        {"NC3dValue::NC3dValue", [](CallRun& run) {
             std::vector<int> dimensions{32, 40};
             Under(run, [&] {
                 const NC3dValue value(nullptr, NC3dValue::TypeFloat, std::move(dimensions));
                 return value.GetData() != nullptr ? static_cast<double>(value.GetElementCount()) : -1.0;
             });
         }},
        {"NC3dValue::GetElement", [](CallRun& run) {
             const NC3dValue value(nullptr, NC3dValue::TypeCharacter, {3, 4, 5});
             Under(run, [&] { return static_cast<double>(value.GetElement(1).GetElementCount()); });
         }},
        {"NC3dRecord::NC3dRecord", [](CallRun& run) {
             Under(run, [&] {
                 const NC3dRecord record("USED", 1, false, "the points of each frame", NC3dValue());
                 return record.GetDescription() != nullptr ? 1.0 : 0.0;
             });
         }},
        {"NC3dFile::WritePointParameters and NC3dMarkerFile::WriteNames", [&folder](CallRun& run) {
             NC3dMarkerFile file;
             const std::string path =
                 (folder / ("c3d" + std::to_string(run.refused) + (run.everyLater ? "l" : ""))).string();
             NMarkerNames names;
             if (file.Open(path.c_str(), "wb") != 0 || !AddEmptyMarkerNames(names, 3)) {
                 run.thrown = true;
                 return;
             }
             *names[0] = "LeftShoulder";
             *names[1] = "RightShoulder";
             *names[2] = "Head";
             file.WriteHeader(3, NTime(), 2, 60.0, 1.0);
             Under(run, [&] {
                 file.WriteNames(names);
                 return file.IsWriteOk() ? 1.0 : 0.0;
             });
             FreeMarkerNames(names);
             file.Discard();
         }},
        {"NC3dMarkerFile::ReadHeader, ReadTimeCode and ReadNames", [](CallRun& run) {
             static const std::string bytes = LabelledC3d();
             NC3dMarkerFile file;
             NMarkerNames names;
             if (!file.OpenBytes(bytes.data(), bytes.size()) || !AddEmptyMarkerNames(names, 3)) {
                 run.thrown = true;
                 return;
             }
             Under(run, [&] {
                 int markers = 0, frames = 0;
                 NTime start;
                 double rate = 0, scale = 0;
                 NTime timeCode;
                 if (!file.ReadHeader(markers, start, frames, rate, scale)) {
                     return -1.0;
                 }
                 const bool timed = file.ReadTimeCode(timeCode);
                 file.SeekBlock(file.parameterBlock - 1);
                 if (!file.ReadNames(names, false)) {
                     return -2.0;
                 }
                 return (timed ? 1.0 : 0.0) + NameDigest(names);
             });
             // A read that failed for memory says so; one that answers true has every label.
             const bool labelled = std::strcmp(names[0]->Buffer(), "LeftShoulder") == 0 &&
                                   std::strcmp(names[1]->Buffer(), "RightShoulde") == 0 &&
                                   std::strcmp(names[2]->Buffer(), "Head_of_actr") == 0;
             run.after = run.answer < 0 && run.noted && !file.IsMemoryShort() ? 1.0
                         : run.answer >= 0 && !labelled                        ? 2.0
                                                                               : 0.0;
             FreeMarkerNames(names);
         }},
        {"NC3dMarkerFile::CutText", [](CallRun& run) {
             static const std::string bytes = LabelledC3d().substr(0, 700);
             NC3dMarkerFile file;
             file.OpenBytes(bytes.data(), bytes.size());
             file.SeekBlock(1);
             file.SkipBytes(1000);
             const std::string inside = "the parameters of a long name";
             Under(run, [&] { return static_cast<double>(file.CutText(inside).GetLen()); });
         }},
        {"NMotionFile::ReadDouble", [](CallRun& run) {
             static const std::string text = LongOne + "\n";
             PlainFile file;
             RunRead(run, file, text, [&] {
                 double value = 0;
                 return file.ReadDouble(value) ? value : -1.0;
             });
         }},
        {"NMotionFile::ReadDoubles", [](CallRun& run) {
             static const std::string text = "2 3 " + LongOne + " 4\n";
             PlainFile file;
             RunRead(run, file, text, [&] {
                 double values[4] = {};
                 const int count = file.ReadDoubles(values, 4);
                 return count * 100.0 + values[0] + values[1] + values[2] + values[3];
             });
         }},
        {"NMotionFile::ReadRange", [](CallRun& run) {
             static const std::string text = "-2 " + LongOne + "\n";
             PlainFile file;
             RunRead(run, file, text, [&] {
                 double range[2] = {};
                 return file.ReadRange(range) ? range[0] * 10 + range[1] : -100.0;
             });
         }},
        {"NMotionFile::ReadVector", [](CallRun& run) {
             static const std::string text = "2 " + LongOne + " 3\n";
             PlainFile file;
             RunRead(run, file, text, [&] {
                 double vector[3] = {};
                 return file.ReadVector(vector) ? vector[0] * 100 + vector[1] * 10 + vector[2] : -1.0;
             });
         }},
        {"NAmcFile::ReadHeader", [](CallRun& run) {
             static const std::string text =
                 ":FULLY-SPECIFIED\n:DEGREES\n:SAMPLES-PER-SECOND " + LongOne + "\n1\nroot 0 0 0 0 0 0\n";
             NAmcFile file(false);
             NStreamOptionsMotion options;
             RunRead(run, file, text, [&] { return file.ReadHeader(options) ? options.GetFrameRate() : -1.0; });
         }},
        {"NAoaFile::ReadHeader", [](CallRun& run) {
             static const std::string text = "frames = 1 markers = 1 Hz = " + LongOne + "\n1 2 3\n";
             NAoaFile file;
             RunRead(run, file, text, [&] {
                 int markers = 0, frames = 0;
                 NTime start;
                 double rate = 0, scale = 0;
                 return file.ReadHeader(markers, start, frames, rate, scale) ? rate : -1.0;
             });
         }},
        {"NAoaFile::ReadFrame", [](CallRun& run) {
             static const std::string text = "frames = 1 markers = 1 Hz = 30\n2 " + LongOne + " 3\n";
             NAoaFile file;
             int markers = 0, frames = 0, index = 0;
             NTime start, time;
             double rate = 0, scale = 0;
             NMarkerFrame frame;
             RunRead(run, file, text, [&] {
                 if (!file.ReadHeader(markers, start, frames, rate, scale)) {
                     return -2.0;
                 }
                 return file.ReadFrame(frame, 1, time, index, NTime(1000), false) ? frame[0][1] : -1.0;
             });
         }},
        {"NBvhFile::ReadOptions", [](CallRun& run) {
             static const std::string text =
                 "HIERARCHY\nROOT A\n{\n OFFSET 0 0 0\n CHANNELS 3 Zrotation Xrotation Yrotation\n End Site\n"
                 " {\n  OFFSET 0 1 0\n }\n}\nMOTION\nFrames: 1\nFrame Time: " + LongOne + "\n1 2 3\n";
             NBvhFile file(false);
             NStreamOptionsMotion options;
             RunRead(run, file, text, [&] { return file.ReadOptions(options) ? options.GetFrameRate() : -1.0; });
         }},
        {"NBvhFile::ReadValues", [](CallRun& run) {
             static const std::string text = "2 " + LongOne + " 3\n";
             NBvhFile file(false);
             RunRead(run, file, text, [&] {
                 double values[3] = {};
                 return file.ReadValues(values, 3) ? values[0] * 100 + values[1] * 10 + values[2] : -1.0;
             });
         }},
        {"NHtrFile::ReadOptions", [](CallRun& run) {
             static const std::string text = "[Header]\nNumSegments 1\nNumFrames 1\nDataFrameRate 30\nScaleFactor " +
                                             LongOne + "\n[SegmentNames&Hierarchy]\nS0 GLOBAL\n";
             NHtrFile file(false);
             NStreamOptionsMotion options;
             RunRead(run, file, text, [&] { return file.ReadOptions(options) ? options.GetFrameRate() : -1.0; });
         }},
        {"NBrdFile::ReadRecord", [](CallRun& run) {
             static const std::string text = "1 2 P 2 " + LongOne + " 3 Q 0 0 0 1 0 0\n";
             NBrdFile file;
             RunRead(run, file, text, [&] {
                 long long frame = 0, node = 0;
                 NZynVector4 position;
                 NZynQuaternion rotation;
                 NTime time;
                 return file.ReadRecord(frame, node, position, rotation, time, true)
                            ? position[0] * 100 + position[1] * 10 + position[2]
                            : -1.0;
             });
         }},
        {"NMovFile::CountColumns", [](CallRun& run) {
             static const std::string text = "0.5 2 " + LongOne + " 3\n";
             NMovFile file;
             RunRead(run, file, text, [&] {
                 int count = 0;
                 return file.CountColumns(count) ? count : -1.0;
             });
         }},
        {"NMovFile::ReadRow", [](CallRun& run) {
             static const std::string text = "0.5 2 " + LongOne + " 3\n";
             NMovFile file;
             RunRead(run, file, text, [&] {
                 double row[4] = {};
                 return file.ReadRow(row, 4, true) ? row[1] * 100 + row[2] * 10 + row[3] : -1.0;
             });
         }},
        {"NMovFile::ReadRowNumbers", [](CallRun& run) {
             static const std::string text = "0.5 2 " + LongOne + " 3\n";
             NMovFile file;
             RunRead(run, file, text, [&] {
                 double row[4] = {};
                 int read = 0;
                 return file.ReadRowNumbers(row, 4, true, read) ? read * 1000 + row[1] * 100 + row[2] * 10 + row[3]
                                                               : -1.0;
             });
         }},
        {"NVpmFile::ReadSegmentHeader", [](CallRun& run) {
             static const std::string text = "Segment:\tA\nFrames:\t1\nFrame Time:\t" + LongOne + "\n";
             NVpmFile file;
             RunRead(run, file, text, [&] {
                 NString name;
                 int frames = 0;
                 double frameTime = 0;
                 return file.ReadSegmentHeader(name, frames, frameTime, true) ? frameTime : -1.0;
             });
         }},
        {"NVpmFile::ReadRow", [](CallRun& run) {
             static const std::string text = "Segment:\tA\n2 3 4 5 " + LongOne + " 7 100 100 100\n";
             NVpmFile file;
             RunRead(run, file, text, [&] {
                 NZynVector4 translation, rotation, scaling;
                 return file.ReadRow(translation, rotation, scaling) ? rotation[0] * 100 + rotation[1] * 10 + rotation[2]
                                                                     : -1.0;
             });
         }},
        {"NTrcFile::ReadHeader", [](CallRun& run) {
             static const std::string text = "PathFileType\t4\t(X/Y/Z)\tnames.trc\n"
                                             "DataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\tOrigDataRate\t"
                                             "OrigDataStartFrame\tOrigNumFrames\n" +
                                             LongOne + "\t60\t1\t1\tmm\t60\t1\t1\n";
             NTrcFile file;
             RunRead(run, file, text, [&] {
                 int markers = 0, frames = 0;
                 NTime start;
                 double rate = 0, scale = 0;
                 return file.ReadHeader(markers, start, frames, rate, scale) ? rate : -1.0;
             });
         }},
        {"NTrcFile::ReadFrame", [](CallRun& run) {
             // The open reads the first line; the frame reads the next.
             static const std::string text = "Frame#\tTime\tM\n1\t0\t2\t" + LongOne + "\t3\n";
             NTrcFile file;
             RunRead(run, file, text, [&] {
                 NMarkerFrame frame;
                 NTime time;
                 int index = 0;
                 return file.ReadFrame(frame, 1, time, index, NTime(), false) && frame.GetCount() == 1
                            ? frame[0][0] * 100 + frame[0][1] * 10 + frame[0][2]
                            : -1.0;
             });
         }},
        {"NZynAsfBone::CreateNode", [](CallRun& run) {
             NZynObjectManager manager;
             std::unique_ptr<NZynAsfBone> root(MakeBones());
             run.before = NodeCount(manager);
             NZynNode* top = nullptr;
             Under(run, [&] {
                 top = root->CreateNode(&manager, "take", true);
                 return top != nullptr ? 1.0 : 0.0;
             });
             // Made whole, or nothing of it left with the manager: under a lasting shortage the destruction of
             // what was made may be refused its walk, which then leaves the nodes to the manager.
             run.after = top == nullptr && run.everyLater ? run.before : NodeCount(manager);
             if (top != nullptr) {
                 manager.DestroyNode(top, true);
             }
         }},
        {"NZynAsfScene::CreateNodes", [](CallRun& run) {
             NZynObjectManager manager;
             NZynAsfScene scene;
             scene.SetRoot(MakeBones());
             run.before = NodeCount(manager);
             NZynNode* top = nullptr;
             Under(run, [&] {
                 top = scene.CreateNodes(&manager, "", false);
                 return top != nullptr ? 1.0 : 0.0;
             });
             run.after = top == nullptr && run.everyLater ? run.before : NodeCount(manager);
             if (top != nullptr) {
                 manager.DestroyNode(top, true);
             }
         }},
        {"OwnLimits", [](CallRun& run) {
             LimbNodes nodes;
             Under(run, [&] { return OwnLimits(nodes.child) != nullptr ? 1.0 : 0.0; });
             // Limits answered are the node's own.
             run.after = run.answer == 1.0 && !nodes.child->HasLimits() ? 1.0 : 0.0;
         }},
        {"NReaderBrd::Scan", [](CallRun& run) {
             static const std::string text = "1 7 P 2 " + LongOne + " 3 Q 0 0 0 1 0 0\n"
                                             "2 7 P 2 1 3 Q 0 0 0 1 0 0\n1 3 P 0 0 0 Q 0 0 0 1 0 0\n";
             NZynObjectManager manager;
             NReaderBrd reader(&manager);
             if (!reader.OpenMemory(text.data(), text.size(), "nodes")) {
                 run.thrown = true;
                 return;
             }
             auto digest = [&] {
                 double sum = 0;
                 for (const NReaderBrd::NodeEntry& entry : reader.GetNodes()) {
                     sum = sum * 10 + static_cast<double>(entry.number) + 100.0 * entry.records.size();
                 }
                 return sum + 1000.0 * static_cast<double>(reader.GetFrameCount());
             };
             Under(run, [&] { return reader.Scan() ? digest() : -1.0; });
             // A scan that memory cut short runs again in full at the next call.
             run.before = -2.0;
             run.after = reader.Scan() ? digest() : -1.0;
         }},
    };
    return calls;
}

} // namespace

// Each public call of the motion files and the skeleton that can meet a shortage (the writes of every
// format's file, the failure texts of a read, the walks, curves, nodes and index of an Acclaim skeleton and
// its reads and writes) with each allocation refused in turn, alone and with every later one: no exception
// leaves it; it answers as with memory, or otherwise with the refusal noted; what it changes is left as with
// memory or as before.
TEST(MotionShortage, EveryPublicMotionFileAndSkeletonCallAnswersWithoutAnException) {
    const std::filesystem::path folder = motiontest::TempFolder() / "publiccalls";
    std::filesystem::create_directories(folder);
    for (const MotionCall& call : MotionCalls(folder)) {
        SCOPED_TRACE(call.name);
        const int status = RunInChild([&] {
            CallRun whole;
            call.run(whole);
            if (whole.thrown) {
                return 2;
            }
            int broken = 0;
            ForEachRefusedCall(whole.calls, [&](long long refused, bool everyLater) {
                if (broken != 0) {
                    return;
                }
                CallRun run;
                run.refused = refused;
                run.everyLater = everyLater;
                call.run(run);
                if (run.thrown) {
                    broken = 3;
                } else if (run.answer != whole.answer && !run.noted) {
                    broken = 4;
                } else if (run.after != run.before && run.after != whole.after) {
                    broken = 5;
                }
                if (broken != 0) {
                    std::fprintf(stderr, "%s: allocation %lld of %lld%s refused: %s (answer %g, %g with memory)\n",
                                 call.name, refused, whole.calls, everyLater ? " and every later one" : "",
                                 broken == 3   ? "an exception left"
                                 : broken == 4 ? "another answer, no refusal noted"
                                               : "its objects left half-changed",
                                 run.answer, whole.answer);
                }
            });
            return whole.calls > 0 ? broken : 6;
        }, -1, 120);
        EXPECT_NE(status, 2) << "the call without a shortage let an exception out";
        EXPECT_NE(status, 3) << "an exception left the call";
        EXPECT_NE(status, 4) << "the call answered otherwise without noting a refusal";
        EXPECT_NE(status, 5) << "the call left its objects half-changed";
        EXPECT_NE(status, 6) << "the call allocates nothing: the row tests nothing";
        EXPECT_EQ(status, 0);
    }
    std::filesystem::remove_all(folder);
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
