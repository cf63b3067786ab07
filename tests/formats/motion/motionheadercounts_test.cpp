// Small motion files whose headers (or frame numbers, or first rows) declare huge counts, read by every
// motion reader in a child process: each read fails with a clear error or keeps what the file holds, and what
// it allocates is bounded by the file, not by the counts. Marker files under a megabyte that really hold as
// many markers as they can read in bounded memory too.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "c3dtesting.h"
#include "common/childmemory.h"
#include "common/programtempfolder.h"
#include "common/sanitizer.h"
#include "formats/motion/asfio.h"
#include "formats/motion/bvhio.h"
#include "formats/motion/c3dmarkerfile.h"
#include "formats/motion/htrio.h"
#include "formats/motion/markerfile.h"
#include "formats/motion/markerio.h"
#include "formats/motion/motionformats.h"
#include "formats/motion/streamoptionsmotion.h"
#include "formats/motion/trackerio.h"
#include "motiontestscene.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/importer.h"
#include "sceneio/iostart.h"

using namespace zyn;

namespace {

const std::filesystem::path HugeCountData = std::filesystem::path(ZYN_TEST_DATA_DIR) / "markers";

using MakeCountReader = std::function<std::unique_ptr<NReader>(NZynObjectManager*)>;

template <class Reader> MakeCountReader MakeCounted() {
    return [](NZynObjectManager* manager) { return std::make_unique<Reader>(manager); };
}

MakeCountReader MakeCountedAoa(bool mcd) {
    return [mcd](NZynObjectManager* manager) { return std::make_unique<NReaderAoa>(manager, mcd); };
}

// A C3D file of other programs (one point, Intel reals) whose header declares 65535 points and frames.
std::string C3dWithHugeCounts() {
    std::vector<unsigned char> bytes =
        zyn::zyntest::C3dFileBytes((HugeCountData / "intel-real.c3d").string());
    if (bytes.size() < 12) {
        return {};
    }
    for (std::size_t at : {std::size_t{2}, std::size_t{8}}) {
        bytes[at] = 0xFF;
        bytes[at + 1] = 0x7F;
    }
    return std::string(bytes.begin(), bytes.end());
}

const char* const VpmColumns =
    "XTRAN\tYTRAN\tZTRAN\tXROT\tYROT\tZROT\tXSCALE\tYSCALE\tZSCALE\n"
    "INCHES\tINCHES\tINCHES\tDEGREES\tDEGREES\tDEGREES\tPERCENT\tPERCENT\tPERCENT\n";

const char* const AsfSkeleton = ":version 1.10\n:name tiny\n:units\n  mass 1.0\n  length 1.0\n  angle deg\n"
                                ":root\n  order TX TY TZ RX RY RZ\n  axis XYZ\n  position 0 0 0\n"
                                "  orientation 0 0 0\n:bonedata\n  begin\n    id 1\n    name a\n"
                                "    direction 0 1 0\n    length 1\n    axis 0 0 0 XYZ\n    dof rx\n"
                                "  end\n:hierarchy\n  begin\n    root a\n  end\n";

struct HugeCountCase {
    const char* name;
    const char* file;
    MakeCountReader make;
    std::string text;
    // An ASF skeleton read first with the same options (AMC files need one).
    const char* skeleton = nullptr;
    // What the error or status text of a refused read says.
    const char* says = nullptr;
};

// A MOV file whose first row holds the columns of 1000 nodes and whose other rows hold a time alone.
std::string MovWithLongFirstRow() {
    std::string text = "0";
    for (int i = 0; i < 9000; ++i) {
        text += "\t1";
    }
    text += "\n";
    for (int i = 0; i < 100000; ++i) {
        text += "0.5\n";
    }
    return text;
}

std::vector<HugeCountCase> HugeCountCases() {
    const std::string trcHead = "PathFileType\t4\t(X/Y/Z)\thuge.trc\n"
                                "DataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\tOrigDataRate\t"
                                "OrigDataStartFrame\tOrigNumFrames\n";
    const std::string trcNames = "Frame#\tTime\tA\t\t\tB\t\t\t\n\t\tX1\tY1\tZ1\tX2\tY2\tZ2\n\n";
    const std::string bvhHierarchy = "HIERARCHY\nROOT A\n{\n OFFSET 0 0 0\n CHANNELS 3 Zrotation Xrotation "
                                     "Yrotation\n End Site\n {\n  OFFSET 0 1 0\n }\n}\n";
    const std::string htrBody = "[SegmentNames&Hierarchy]\nA GLOBAL\n[BasePosition]\nA 0 0 0 0 0 0 1\n"
                                "[A]\n1 0 0 0 0 0 0 1\n[EndOfFile]\n";
    return {
        {"AOA markers", "huge.aoa", MakeCountedAoa(false),
         "frames = 1 markers = 16000000 Hz = 30\n1 2 3\n4 5 6\n", nullptr,
         "The header declares 16000000 markers; the file ends at byte 50, with room for at most 3."},
        {"AOA markers, no frames", "none.aoa", MakeCountedAoa(false),
         "frames = 0 markers = 16000000 Hz = 30\n"},
        {"AOA frames", "long.aoa", MakeCountedAoa(false),
         "frames = 16000000 markers = 2 Hz = 30\n1 2 3\n4 5 6\n"},
        {"MCD markers", "huge.mcd", MakeCountedAoa(true), "FRAMES = 2 MARKERS = 16000000 HZ = 60\n1 2 3\n"},
        {"TRC markers", "huge.trc", MakeCounted<NReaderTrc>(),
         trcHead + "30\t30\t1\t16000000\tmm\t30\t1\t1\n" + trcNames + "1\t0\t1\t2\t3\t4\t5\t6\n", nullptr,
         "The header declares 16000000 markers"},
        {"TRC frames", "long.trc", MakeCounted<NReaderTrc>(),
         trcHead + "30.00\t30.00\t16000000\t2\tmm\t30.00\t1\t16000000\n" + trcNames +
             "1\t0\t1\t2\t3\t4\t5\t6\n"},
        {"C3D points and frames", "huge.c3d", MakeCounted<NReaderC3d>(), C3dWithHugeCounts()},
        {"VPM frames", "huge.vpm", MakeCounted<NReaderVpm>(),
         std::string("Segment:\tA\nFrames:\t16000000\nFrame Time:\t0.0333\n") + VpmColumns +
             "1\t2\t3\t0\t0\t0\t100\t100\t100\n"},
        {"MOV rows", "huge.mov", MakeCounted<NReaderMov>(),
         "0\t1\t2\t3\t0\t0\t0\t1\t1\t1\n0.0333\t1\t2\t3\n"},
        {"MOV first row", "long.mov", MakeCounted<NReaderMov>(), MovWithLongFirstRow(), nullptr,
         "MOV rows hold 109001 values, too few for the 1000 nodes of 100001 rows"},
        {"BRD frame numbers", "huge.brd", MakeCounted<NReaderBrd>(),
         "1\t1\tP\t1\t2\t3\tQ\t0\t0\t0\t1\t0\t0\n"
         "100000000\t1\tP\t1\t2\t3\tQ\t0\t0\t0\t1\t3333333\t0\n",
         nullptr,
         "BRD frame numbers 1 to 100000000 of 1 nodes ask for more frames than the file's 2 records can "
         "fill."},
        {"BRD node numbers", "nodes.brd", MakeCounted<NReaderBrd>(),
         "1\t1\tP\t1\t2\t3\tQ\t0\t0\t0\t1\t0\t0\n1\t2000000000\tP\t1\t2\t3\tQ\t0\t0\t0\t1\t0\t0\n"},
        {"HTR segments and frames", "huge.htr", MakeCounted<NReaderHtr>(),
         "[Header]\nNumSegments 16000000\nNumFrames 16000000\nDataFrameRate 30\n" + htrBody},
        {"HTR frames", "long.htr", MakeCounted<NReaderHtr>(),
         "[Header]\nNumSegments 1\nNumFrames 16000000\nDataFrameRate 30\n" + htrBody},
        {"BVH frames", "huge.bvh", MakeCounted<NReaderBvh>(),
         bvhHierarchy + "MOTION\nFrames: 16000000\nFrame Time: 0.0333333\n1 2 3\n"},
        {"BVH channels", "channels.bvh", MakeCounted<NReaderBvh>(),
         "HIERARCHY\nROOT A\n{\n OFFSET 0 0 0\n CHANNELS 16000000 Xrotation\n}\nMOTION\nFrames: 1\n"
         "Frame Time: 0.0333333\n1\n"},
        {"ASF", "huge.asf", MakeCounted<NReaderAsf>(), AsfSkeleton},
        {"AMC frame range", "huge.amc", MakeCounted<NReaderAmc>(),
         ":FULLY-SPECIFIED\n:DEGREES\n:FRAME-RANGE 1 16000000\n1\nroot 0 0 0 0 0 0\na 5\n", AsfSkeleton},
    };
}

// Reads the file (after its skeleton, when it has one) and tells the outcome by the exit status: 0 read,
// 1 refused with an error text, 2 refused without one, 3 an earlier step failed, 4 refused without the
// text the case expects.
int RefusalStatus(const HugeCountCase& c, const NReader& reader) {
    NString status;
    reader.GetStatusText(status);
    const std::string text = std::string(reader.GetLastErrorString()) + "\n" + status.Buffer();
    if (c.says != nullptr && text.find(c.says) == std::string::npos) {
        return 4;
    }
    return std::string(reader.GetLastErrorString()).empty() ? 2 : 1;
}

int ReadInChild(const HugeCountCase& c, const std::filesystem::path& folder) {
    StartIoLayer();
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    NStreamOptionsMotion* skeletonOptions = nullptr;
    if (c.skeleton != nullptr) {
        const std::filesystem::path asf = folder / "skeleton.asf";
        std::ofstream(asf, std::ios::binary) << c.skeleton;
        NReaderAsf reader(&manager);
        if (!reader.OpenInput(asf.c_str())) {
            return 3;
        }
        skeletonOptions = static_cast<NStreamOptionsMotion*>(reader.GetReadOptions(true));
        if (skeletonOptions == nullptr || !reader.Read(scene, skeletonOptions)) {
            return 3;
        }
    }
    const std::filesystem::path path = folder / c.file;
    std::unique_ptr<NReader> reader = c.make(&manager);
    if (!reader->OpenInput(path.c_str())) {
        return 3;
    }
    auto* options = static_cast<NStreamOptionsMotion*>(reader->GetReadOptions(true));
    if (options == nullptr) {
        return RefusalStatus(c, *reader);
    }
    if (skeletonOptions != nullptr) {
        options->SetAttachedObject(skeletonOptions->GetAttachedObject(), false);
    }
    const bool read = reader->Read(scene, options);
    options->Destroy();
    if (skeletonOptions != nullptr) {
        skeletonOptions->Destroy();
    }
    if (read) {
        return 0;
    }
    return RefusalStatus(c, *reader);
}

} // namespace

// Each file is under a megabyte: its read grows the peak by at most 27 MiB under the sanitizers and 7 MiB in
// a plain build. A reader that keys or reserves what a header counts grows it by over 110 MiB in a plain
// build.
TEST(MotionHeaderCounts, TinyFilesWithHugeCountsReadInBoundedMemory) {
    const std::filesystem::path folder = zyn::zyntest::ProgramTempFolder() / "headercounts";
    std::filesystem::create_directories(folder);
    for (const HugeCountCase& c : HugeCountCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.text.empty());
        ASSERT_LT(c.text.size(), std::size_t{1} << 20);
        std::ofstream(folder / c.file, std::ios::binary) << c.text;
        const long boundKib = 64 * 1024;
        const zyn::zyntest::ChildPeak peak =
            zyn::zyntest::PeakGrowthInChild([&] { return ReadInChild(c, folder); }, boundKib);
        std::printf("%s: peak growth %ld KiB\n", c.name, peak.growthKib);
        EXPECT_TRUE(peak.measured);
        EXPECT_TRUE(peak.status == 0 || peak.status == 1) << "status " << peak.status;
        EXPECT_LT(peak.growthKib, boundKib) << peak.growthKib << " KiB";
    }
    std::filesystem::remove_all(folder);
}

namespace {

// The largest file of these tests: under a megabyte.
constexpr std::size_t MarkerFileBytes = 1000000;

// A one-frame AOA file of other programs' form holding as many markers as fit: a line "x y z" each.
std::string AoaFullOfMarkers() {
    const std::size_t lines = (MarkerFileBytes - 64) / 6;
    std::string text = "frames = 1 markers = " + std::to_string(lines) + " Hz = 30\n";
    text.reserve(MarkerFileBytes);
    for (std::size_t i = 0; i < lines; ++i) {
        text += "1 2 3\n";
    }
    return text;
}

// The i-th name of four lowercase letters: as short as unique names of this many markers can be.
std::string ShortMarkerName(std::size_t i) {
    std::string name(4, 'a');
    for (std::size_t at = 4; at-- > 0; i /= 26) {
        name[at] = static_cast<char>('a' + i % 26);
    }
    return name;
}

// A TRC file of the given named markers over the given frames, each marker seen at one point.
std::string TrcOfMarkers(std::size_t markers, std::size_t frames) {
    std::string text = "PathFileType\t4\t(X/Y/Z)\tmarkers.trc\n"
                       "DataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\tOrigDataRate\t"
                       "OrigDataStartFrame\tOrigNumFrames\n30\t30\t" +
                       std::to_string(frames) + "\t" + std::to_string(markers) + "\tmm\t30\t1\t" +
                       std::to_string(frames) + "\nFrame#\tTime";
    text.reserve(MarkerFileBytes);
    for (std::size_t i = 0; i < markers; ++i) {
        text += "\t" + ShortMarkerName(i);
    }
    text += "\n\t";
    for (std::size_t i = 0; i < markers; ++i) {
        text += "\tX\tY\tZ";
    }
    text += "\n\n";
    for (std::size_t f = 0; f < frames; ++f) {
        text += std::to_string(f + 1) + "\t0";
        for (std::size_t i = 0; i < markers; ++i) {
            text += "\t1\t2\t3";
        }
        text += "\n";
    }
    return text;
}

// A one-frame TRC file holding as many named markers as fit.
std::string TrcFullOfMarkers() {
    // Per marker: its name and tab, three column titles and one frame's three cells.
    return TrcOfMarkers((MarkerFileBytes - 512) / (5 + 6 + 6), 1);
}

// An AOA file of 2,000 markers over 80 frames, every position different: as large as a real capture gets
// under a megabyte, read whole.
std::string AoaOfARealCapture() {
    std::string text = "frames = 80 markers = 2000 Hz = 120\n";
    for (int f = 0; f < 80; ++f) {
        for (int m = 0; m < 2000; ++m) {
            text += std::to_string(m % 10) + " " + std::to_string(f % 10) + " " +
                    std::to_string((m + f) % 7) + "\n";
        }
    }
    return text;
}

// Files of other programs' forms holding rows of MarkerCap markers (or MOV nodes, BRD node numbers, VPM
// segments) over as many frames as fit in MarkerFileBytes: the largest imports that are taken.
std::string AoaAtCap(bool mcd) {
    const int frames = static_cast<int>((MarkerFileBytes - 64) / (MarkerCap * 6));
    std::string text = (mcd ? "FRAMES = " : "frames = ") + std::to_string(frames) +
                       (mcd ? " MARKERS = " : " markers = ") + std::to_string(MarkerCap) +
                       (mcd ? " HZ = 60\n" : " Hz = 30\n");
    text.reserve(MarkerFileBytes);
    for (int i = 0; i < frames * MarkerCap; ++i) {
        text += "1 2 3\n";
    }
    return text;
}

std::string TrcAtCap() {
    const std::size_t markers = MarkerCap;
    return TrcOfMarkers(markers, (MarkerFileBytes - 512 - markers * (5 + 6)) / (markers * 6 + 8));
}

// The frames of MarkerCap integer points (8 bytes each) that fit in a C3D file under MarkerFileBytes.
constexpr int C3dFramesAtCap = static_cast<int>((MarkerFileBytes - 1024) / (MarkerCap * 8));

// A MOV file whose rows hold the nine columns of each of the given nodes.
std::string MovOfNodes(int nodes, std::size_t bytes) {
    const std::string group = "\t1\t2\t3\t0\t0\t0\t1\t1\t1";
    const std::size_t rows = (bytes - 64) / (group.size() * static_cast<std::size_t>(nodes) + 12);
    std::string text;
    text.reserve(bytes);
    for (std::size_t r = 0; r < rows; ++r) {
        text += std::to_string(static_cast<double>(r) / 30.0);
        for (int i = 0; i < nodes; ++i) {
            text += group;
        }
        text += "\n";
    }
    return text;
}

// A BRD file of a record for each of the given node numbers at each frame.
std::string BrdOfNodes(int nodes, std::size_t bytes) {
    const std::size_t frames = bytes / (static_cast<std::size_t>(nodes) * 40);
    std::string text;
    text.reserve(bytes);
    for (std::size_t f = 1; f <= frames; ++f) {
        for (int i = 1; i <= nodes; ++i) {
            text += std::to_string(f) + "\t" + std::to_string(i) + "\tP\t1\t2\t3\tQ\t0\t0\t0\t1\t" +
                    std::to_string(f * 333333) + "\t0\n";
        }
    }
    return text;
}

// A VPM file of the given segments, each of as many rows as fit.
std::string VpmOfSegments(int segments, std::size_t bytes) {
    const std::string row = "1\t2\t3\t0\t0\t0\t100\t100\t100\n";
    const std::size_t head = 64;
    const std::size_t rows = (bytes / static_cast<std::size_t>(segments) - head) / row.size();
    std::string text;
    text.reserve(bytes);
    for (int s = 0; s < segments; ++s) {
        text += "Segment:\t" + ShortMarkerName(static_cast<std::size_t>(s)) + "\nFrames:\t" +
                std::to_string(rows) + "\nFrame Time:\t0.0333\nX\nX\n";
        for (std::size_t r = 0; r < rows; ++r) {
            text += row;
        }
    }
    return text;
}

// A marker or tracker file under a megabyte costs at most 256 MB to read, however many markers it holds:
// beyond MarkerCap the read is refused before a node is made, with a text that names the cap; a file of a
// real capture's size and rows at the cap over as many frames as fit read. At about 18 KB a marker those grow
// the peak by 175 to 189 MiB in a plain build; a marker cost of 30 KB would take them past the bound.
TEST(MotionHeaderCounts, MarkerFilesUnderAMegabyteReadInBoundedMemoryWhateverTheyHold) {
    const std::filesystem::path folder = zyn::zyntest::ProgramTempFolder() / "fullmarkers";
    std::filesystem::create_directories(folder);
    const std::string cap = "an import takes at most " + std::to_string(MarkerCap) + " markers.";
    struct Case {
        HugeCountCase file;
        // The child's status: 0 read, 1 refused with the text the case expects.
        int status;
    };
    std::vector<Case> cases = {
        {{"AOA full of markers", "full.aoa", MakeCountedAoa(false), AoaFullOfMarkers(), nullptr, cap.c_str()},
         1},
        {{"TRC full of markers", "full.trc", MakeCounted<NReaderTrc>(), TrcFullOfMarkers(), nullptr,
          cap.c_str()},
         1},
        {{"AOA of a real capture", "capture.aoa", MakeCountedAoa(false), AoaOfARealCapture()}, 0},
        {{"MOV past the cap", "past.mov", MakeCounted<NReaderMov>(),
          MovOfNodes(MarkerCap + 1, MarkerFileBytes), nullptr, cap.c_str()},
         1},
        {{"BRD past the cap", "past.brd", MakeCounted<NReaderBrd>(),
          BrdOfNodes(MarkerCap + 1, MarkerFileBytes), nullptr, cap.c_str()},
         1},
    };
    // Rows at the cap make 10,000 nodes each: a second or two in a plain build, over ten under the
    // sanitizers, whose allocator would also take the bound past what a user meets; they run in the plain
    // builds.
    if (!zyn::zyntest::SanitizedBuild) {
        cases.insert(cases.end(),
                     {
                         {{"AOA at the cap", "cap.aoa", MakeCountedAoa(false), AoaAtCap(false)}, 0},
                         {{"MCD at the cap", "cap.mcd", MakeCountedAoa(true), AoaAtCap(true)}, 0},
                         {{"TRC at the cap", "cap.trc", MakeCounted<NReaderTrc>(), TrcAtCap()}, 0},
                         {{"C3D at the cap", "cap.c3d", MakeCounted<NReaderC3d>(),
                           zyn::zyntest::IntegerPointsC3d(MarkerCap, C3dFramesAtCap, 1.0f, 30.0f)},
                          0},
                         {{"MOV at the cap", "cap.mov", MakeCounted<NReaderMov>(),
                           MovOfNodes(MarkerCap, MarkerFileBytes)},
                          0},
                         {{"BRD at the cap", "cap.brd", MakeCounted<NReaderBrd>(),
                           BrdOfNodes(MarkerCap, MarkerFileBytes)},
                          0},
                         {{"VPM at the cap", "cap.vpm", MakeCounted<NReaderVpm>(),
                           VpmOfSegments(MarkerCap, MarkerFileBytes)},
                          0},
                         {{"VPM past the cap", "past.vpm", MakeCounted<NReaderVpm>(),
                           VpmOfSegments(MarkerCap + 1, MarkerFileBytes), nullptr, cap.c_str()},
                          1},
                     });
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.name);
        ASSERT_LT(c.file.text.size(), MarkerFileBytes);
        std::ofstream(folder / c.file.file, std::ios::binary) << c.file.text;
        const zyn::zyntest::ChildPeak peak =
            zyn::zyntest::PeakGrowthInChild([&] { return ReadInChild(c.file, folder); }, 256 * 1024);
        std::printf("%s: peak growth %ld KiB\n", c.file.name, peak.growthKib);
        EXPECT_TRUE(peak.measured);
        EXPECT_EQ(peak.status, c.status);
        EXPECT_LT(peak.growthKib, 256 * 1024) << peak.growthKib << " KiB";
    }
    std::filesystem::remove_all(folder);
}

// The marker cap's edge in every build, the sanitized one too, cheaply: each format's file of exactly
// MarkerCap markers (MOV nodes, BRD node numbers, VPM segments) whose frame data then goes bad is refused for
// that, not for the cap, before a node is made; one marker more is refused naming the cap in the answer the
// caller gets (from the options or the read), not only in a status text. (The plain builds also read whole
// files at the cap, above.)
TEST(MotionHeaderCounts, ExactlyTheCapPassesTheCapAndOneMoreIsRefusedNamingIt) {
    const std::filesystem::path folder = zyn::zyntest::ProgramTempFolder() / "capedge";
    std::filesystem::create_directories(folder);
    const std::string cap = "an import takes at most " + std::to_string(MarkerCap) + " markers.";
    const std::string vpmRow = "1\t2\t3\t0\t0\t0\t100\t100\t100\n";
    // Ways the frame data goes bad: the last number made a word, the last line's first number, a line of a
    // word after the rest, or the first row's first number.
    auto lastNumber = [](std::string text) {
        text[text.find_last_of("0123456789")] = 'x';
        return text;
    };
    auto lastLine = [](std::string text) {
        text[text.rfind('\n', text.size() - 2) + 1] = 'x';
        return text;
    };
    auto wordAfter = [](std::string text) { return text + "x\n"; };
    auto firstRow = [](std::string text) {
        text[text.find("\n1\t2\t3") + 1] = 'x';
        return text;
    };
    auto aoa = [](int markers, bool mcd) {
        std::string text = (mcd ? "FRAMES = 1 MARKERS = " : "frames = 1 markers = ") + std::to_string(markers) +
                           (mcd ? " HZ = 60\n" : " Hz = 30\n");
        for (int i = 0; i < markers; ++i) {
            text += "1 2 3\n";
        }
        return text;
    };
    struct Case {
        const char* file;
        int row;
        std::function<std::string(int)> text;
        std::function<std::string(std::string)> spoil;
    };
    const Case cases[] = {
        {"edge.trc", TrcRows.reader, [](int n) { return TrcOfMarkers(static_cast<std::size_t>(n), 1); },
         lastLine},
        {"edge.aoa", AoaRows.reader, [&](int n) { return aoa(n, false); }, lastNumber},
        {"edge.mcd", McdRows.reader, [&](int n) { return aoa(n, true); }, lastNumber},
        // Two rows: the second goes bad.
        {"edge.mov", MovRows.reader,
         [](int n) { return MovOfNodes(n, 64 + 2 * (18 * static_cast<std::size_t>(n) + 12)); }, lastNumber},
        {"edge.brd", BrdRows.reader, [](int n) { return BrdOfNodes(n, 40 * static_cast<std::size_t>(n)); },
         wordAfter},
        {"edge.vpm", VpmRows.reader,
         [&](int n) { return VpmOfSegments(n, static_cast<std::size_t>(n) * (64 + vpmRow.size())); }, firstRow},
    };
    for (const Case& c : cases) {
        for (const int markers : {MarkerCap, MarkerCap + 1}) {
            SCOPED_TRACE(std::string(c.file) + " of " + std::to_string(markers));
            const std::filesystem::path path = folder / c.file;
            std::ofstream(path, std::ios::binary) << c.spoil(c.text(markers));
            const motiontest::FrontEndImport read = motiontest::ImportThroughFrontEnd(path, c.row);
            EXPECT_FALSE(read.optionsRead && read.imported);
            EXPECT_EQ(read.code, NZynImporter::ErrorFileCorrupted);
            EXPECT_EQ(read.text.find(cap) != std::string::npos, markers > MarkerCap) << read.text;
            EXPECT_EQ(read.descendants, 0);
            std::filesystem::remove(path);
        }
    }
    std::filesystem::remove_all(folder);
}

// A VPM file of one segment past the cap, each segment a single row (about 700 KB), is refused from its
// bytes before a segment's node or keys are made: the refusal grows the peak by about 1 MiB, where making
// the 10,000 segments first grew it by about 120 MiB in a plain build.
TEST(MotionHeaderCounts, VpmPastTheCapIsRefusedBeforeItsSegmentsAreMade) {
    const std::filesystem::path folder = zyn::zyntest::ProgramTempFolder() / "vpmcap";
    std::filesystem::create_directories(folder);
    const std::string cap = "an import takes at most " + std::to_string(MarkerCap) + " markers.";
    // 92 bytes a segment make one row each.
    const HugeCountCase past = {"VPM of tiny segments past the cap",
                                "tiny.vpm",
                                MakeCounted<NReaderVpm>(),
                                VpmOfSegments(MarkerCap + 1, 92 * static_cast<std::size_t>(MarkerCap + 1)),
                                nullptr,
                                cap.c_str()};
    ASSERT_NE(past.text.find("Frames:\t1\n"), std::string::npos);
    std::ofstream(folder / past.file, std::ios::binary) << past.text;
    const zyn::zyntest::ChildPeak peak =
        zyn::zyntest::PeakGrowthInChild([&] { return ReadInChild(past, folder); }, 256 * 1024);
    std::printf("%s (%zu bytes): peak growth %ld KiB\n", past.name, past.text.size(), peak.growthKib);
    EXPECT_TRUE(peak.measured);
    EXPECT_EQ(peak.status, 1);
    EXPECT_LT(peak.growthKib, 64 * 1024) << peak.growthKib << " KiB";
    std::filesystem::remove_all(folder);
}

} // namespace
