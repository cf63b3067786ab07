// AOA (and MCD) and TRC marker files: the exact text written, the header, name and frame-line rules of the
// readers, round trips through the marker exporter and importer, hostile files, and the ".tc" time-code
// files beside TRC files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "formats/motion/aoafile.h"
#include "formats/motion/markerio.h"
#include "formats/motion/streamoptionsmotion.h"
#include "formats/motion/trcfile.h"
#include "markertesting.h"
#include "motiontestscene.h"
#include "scene/globaltimesettings.h"
#include "scene/takeinfo.h"
#include "sceneio/scenebase.h"

using namespace zyn;
using namespace zyn::zyntest;

namespace {

// Negative seconds are used too: the start frame table passes -1 s, and the time code tests use -5
// s as a value that no parsed code yields.
NTime MarkerSeconds(double s) {
    NTime t;
    t.SetSecondDouble(s);
    return t;
}

using OptionsPointer = std::unique_ptr<NStreamOptionsMotion, void (*)(NStreamOptionsMotion*)>;

// Takes ownership of options that a factory returned. They are released through Destroy and not
// delete, hence the custom deleter. The cast is unchecked, so pass only pointers that really are
// NStreamOptionsMotion. Null is accepted and stays null, which lets callers test the result of
// GetReadOptions.
OptionsPointer OwnOptions(NStreamOptions* options) {
    return OptionsPointer(static_cast<NStreamOptionsMotion*>(options), [](NStreamOptionsMotion* o) {
        if (o != nullptr) {
            o->Destroy();
        }
    });
}

// Mcd has no classes of its own here: it runs through the AOA writer and reader with their second
// constructor argument set to true.
enum class MarkerFormat { Aoa, Mcd, Trc };

std::unique_ptr<NMotionExporter> MakeMarkerWriter(MarkerFormat format, NZynObjectManager* manager) {
    if (format == MarkerFormat::Trc) {
        return std::make_unique<NWriterTrc>(manager);
    }
    return std::make_unique<NWriterAoa>(manager, format == MarkerFormat::Mcd);
}

std::unique_ptr<NMotionImporter> MakeMarkerReader(MarkerFormat format, NZynObjectManager* manager) {
    if (format == MarkerFormat::Trc) {
        return std::make_unique<NReaderTrc>(manager);
    }
    return std::make_unique<NReaderAoa>(manager, format == MarkerFormat::Mcd);
}

// The test files are named with this extension, while the reader itself is picked by MarkerFormat
// and not by the path.
const char* MarkerExtension(MarkerFormat format) {
    return format == MarkerFormat::Trc ? ".trc" : format == MarkerFormat::Aoa ? ".aoa" : ".mcd";
}

// Writes the scene with the writer's preset options adjusted; true when the write and the close succeed.
bool WriteMarkers(MarkerFormat format, MarkerScene& source, const std::string& path, int frames, NTime start,
                  double rate, const std::function<void(NStreamOptionsMotion&)>& adjust = {}) {
    std::unique_ptr<NMotionExporter> writer = MakeMarkerWriter(format, &source.manager);
    if (!writer->Open(path.c_str())) {
        return false;
    }
    // The options come from the writer, so they carry that format's presets. Only rate, frame
    // count and start are replaced here, and adjust runs last so that a test can override any of
    // them.
    OptionsPointer options = OwnOptions(writer->CreateStreamOptions());
    options->SetFrameRate(0, rate);
    options->SetFrameCount(frames);
    options->SetStartTime(start);
    if (adjust) {
        adjust(*options);
    }
    const bool written = writer->Write(source.scene, options.get());
    // Close stands first in the expression so that it runs even when the write failed. Swapping
    // the operands would skip it after a failed Write.
    return writer->Close() && written;
}

// The scene of the exact-text cases: LFHD, "Left Knee" and RFHD over four frames from 1 s at 60 frames a
// second, Left Knee occluded in the third frame.
void BuildThreeMarkers(MarkerScene& scene) {
    // Marker m in frame f lies at (1.5 + m, 2 - 0.25 f, -3.25 + 0.5 m). Left Knee (m = 1) in the
    // third frame (f = 2) is therefore at (2.5, 1.5, -2.75), and that is the one occluded sample.
    scene.Build(
        {"LFHD", "Left Knee", "RFHD"}, 4, MarkerSeconds(1.0), NTime(NTime::TicksPerSecond / 60),
        [](int m, int f) { return NZynVector4(1.5 + m, 2.0 - 0.25 * f, -3.25 + 0.5 * m, 0); },
        [](int m, int f) { return m == 1 && f == 2; });
}

TEST(MarkerFormatText, AoaIsWrittenByteForByte) {
    MarkerScene source;
    BuildThreeMarkers(source);
    const std::string path = (motiontest::TempFolder() / "three.aoa").string();
    ASSERT_TRUE(WriteMarkers(MarkerFormat::Aoa, source, path, 4, MarkerSeconds(1.0), 60.0));
    // One line per marker, frame after frame, without names. The start of 1 s leaves no trace in
    // the text, and neither does the occlusion: the third frame still holds "2.5 1.5 -2.75" for
    // Left Knee, written like a seen marker.
    EXPECT_EQ(motiontest::ReadText(path), "frames = 4 markers = 3 Hz = 60\n"
                                          "1.5 2 -3.25\n2.5 2 -2.75\n3.5 2 -2.25\n"
                                          "1.5 1.75 -3.25\n2.5 1.75 -2.75\n3.5 1.75 -2.25\n"
                                          "1.5 1.5 -3.25\n2.5 1.5 -2.75\n3.5 1.5 -2.25\n"
                                          "1.5 1.25 -3.25\n2.5 1.25 -2.75\n3.5 1.25 -2.25\n");
}

TEST(MarkerFormatText, TrcIsWrittenByteForByte) {
    MarkerScene source;
    BuildThreeMarkers(source);
    const std::string path = (motiontest::TempFolder() / "three.trc").string();
    ASSERT_TRUE(WriteMarkers(MarkerFormat::Trc, source, path, 4, MarkerSeconds(1.0), 60.0));
    // Positions are multiplied by 10 for millimetres, so 1.5 becomes 15.00000. The start of 1 s at
    // 60 frames a second is stored as frame 61 (1 * 60 + 1). Frame numbers in the lines still
    // count from 1, while the time column begins at 1.000. The occluded Left Knee leaves three
    // empty cells in the third line, and each frame line ends in a blank before the line break.
    EXPECT_EQ(motiontest::ReadText(path),
              "PathFileType\t4\t(X/Y/Z)\tVelmora\t\n"
              "DataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\tOrigDataRate\tOrigDataStartFrame\tOrigNumF"
              "rames\t\n"
              "60.00\t60.00\t4\t3\tmm\t60.00\t61\t4\t\n"
              "Frame#\tTime\tLFHD\t\t\tLeft Knee\t\t\tRFHD\t\t\t\n"
              "\t\tX1\tY1\tZ1\tX2\tY2\tZ2\tX3\tY3\tZ3\t\n"
              "\n"
              "1\t1.000\t15.00000\t20.00000\t-32.50000\t25.00000\t20.00000\t-27.50000\t35.00000\t20.00000\t-"
              "22.50000 \n"
              "2\t1.017\t15.00000\t17.50000\t-32.50000\t25.00000\t17.50000\t-27.50000\t35.00000\t17.50000\t-"
              "22.50000 \n"
              "3\t1.033\t15.00000\t15.00000\t-32.50000\t\t\t\t35.00000\t15.00000\t-22.50000 \n"
              "4\t1.050\t15.00000\t12.50000\t-32.50000\t25.00000\t12.50000\t-27.50000\t35.00000\t12.50000\t-"
              "22.50000 \n");
}

// A blank in a TRC name is written as it is, and the reader turns every blank of a name into "_": the
// writer's status text says which name comes back changed, and how.
TEST(MarkerFormatText, TrcNamesWithBlanksAreToldInTheStatusText) {
    MarkerScene source;
    BuildThreeMarkers(source);
    const std::string path = (motiontest::TempFolder() / "blanks.trc").string();
    // The writer is built directly and not through WriteMarkers, because its status text is asked
    // for after Close and the helper's writer is gone by then.
    NWriterTrc writer(&source.manager);
    ASSERT_TRUE(writer.Open(path.c_str()));
    OptionsPointer options = OwnOptions(writer.CreateStreamOptions());
    options->SetFrameRate(0, 60.0);
    options->SetFrameCount(4);
    options->SetStartTime(MarkerSeconds(1.0));
    ASSERT_TRUE(writer.Write(source.scene, options.get()));
    ASSERT_TRUE(writer.Close());
    NString status;
    writer.GetStatusText(status);
    const std::string text = status.Buffer();
    EXPECT_NE(text.find("\"Left Knee\" is read back as \"Left_Knee\""), std::string::npos) << text;
    // A name that comes back unchanged must not be mentioned, so that the text lists just the
    // names that change.
    EXPECT_EQ(text.find("LFHD"), std::string::npos) << text;
    // The file itself keeps the blank. The change happens on reading, which the import below
    // confirms by finding the node as Left_Knee.
    EXPECT_NE(motiontest::ReadText(path).find("\tLeft Knee\t"), std::string::npos);
    MarkerScene target;
    std::unique_ptr<NMotionImporter> reader = MakeMarkerReader(MarkerFormat::Trc, &target.manager);
    ASSERT_TRUE(reader->OpenInput(path.c_str()));
    OptionsPointer readOptions = OwnOptions(reader->GetReadOptions(true));
    ASSERT_NE(readOptions, nullptr);
    ASSERT_TRUE(reader->Read(target.scene, readOptions.get()));
    EXPECT_NE(motiontest::FindNode(target.scene->GetRootNode(), "Model::Left_Knee"), nullptr);
}

// The start frame is seconds * rate + 1, and the 1 is added before rounding. With 0.25 s at 2
// frames a second, 0.5 + 1 = 1.5 rounds to 2, whereas rounding 0.5 first would give 0 + 1 = 1. A
// negative start is allowed: -1 s at 24 gives -24 + 1 = -23.
TEST(MarkerFormatText, TrcStartFrameRoundsHalfToEven) {
    struct Case {
        double seconds;
        double rate;
        int frame;
    };
    // Quarter seconds at 2 frames a second give exact halves: 1.5, 2.5 and 3.5 round to 2, 2 and 4.
    const Case cases[] = {{0.0, 60.0, 1}, {1.0, 120.0, 121}, {0.25, 2.0, 2},
                          {0.75, 2.0, 2}, {1.25, 2.0, 4},    {-1.0, 24.0, -23}};
    for (const Case& c : cases) {
        EXPECT_EQ(NTrcFile::StartFrame(MarkerSeconds(c.seconds), c.rate), c.frame)
            << c.seconds << " " << c.rate;
    }
}

// A marker file of the text through the memory path; its header, names and first frame.
template <class File> struct ParsedMarkers {
    // The bytes handed over are those of the member and not of the parameter of the same name, so
    // they live as long as the file object. The member text is declared before file, so it is
    // built first and destroyed last; keep that order.
    explicit ParsedMarkers(const std::string& text) : text(text) {
        opened = file.OpenBytes(this->text.data(), this->text.size());
    }
    std::string text;
    File file;
    bool opened = false;
    int markers = 0;
    NTime start;
    int frames = 0;
    double rate = 0.0;
    double scale = 0.0;
    // Must be called before names or frames are read, since it moves the file past its header. The
    // results land in the members above and mean something only when it returns true.
    bool Header() { return opened && file.ReadHeader(markers, start, frames, rate, scale); }
};

TEST(AoaFileTest, HeaderCases) {
    struct Case {
        const char* text;
        bool valid;
        int frames;
        int markers;
        double rate;
    };
    // Keywords match in any case, but the blanks around "=" are required and all three fields must
    // stand on one line. Lines before the header are skipped and words after it ignored. Counts
    // may not be negative, the rate must be finite and above 0, and 99999999999 is rejected
    // because it does not fit a 32-bit int.
    const Case cases[] = {
        {"frames = 2 markers = 1 Hz = 30\n", true, 2, 1, 30.0},
        {"FRAMES = 2 MARKERS = 1 HZ = 30\n", true, 2, 1, 30.0},
        {"A title line\n\nframes = 2 markers = 1 Hz = 29.97 trailing words\n", true, 2, 1, 29.97},
        {"frames=2 markers=1 Hz=30\n", false, 0, 0, 0},
        {"frames = 2 markers = 1 Hz = 0\n", false, 0, 0, 0},
        {"frames = -2 markers = 1 Hz = 30\n", false, 0, 0, 0},
        {"frames = 2 markers = -1 Hz = 30\n", false, 0, 0, 0},
        {"frames = 2 markers = 1 Hz = inf\n", false, 0, 0, 0},
        {"frames = 2 markers = 1\nHz = 30\n", false, 0, 0, 0},
        {"frames = 2 points = 1 Hz = 30\n", false, 0, 0, 0},
        {"frames = 99999999999 markers = 1 Hz = 30\n", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"no header here\n", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ParsedMarkers<NAoaFile> parsed(c.text);
        // Opening succeeds even for the empty text. An empty file is turned down by the header
        // step and not by the open step.
        ASSERT_TRUE(parsed.opened);
        EXPECT_EQ(parsed.Header(), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(parsed.frames, c.frames) << c.text;
            EXPECT_EQ(parsed.markers, c.markers);
            EXPECT_DOUBLE_EQ(parsed.rate, c.rate);
            // An AOA header has no field for a start or a unit, so the reader reports time 0 and a
            // scale of 1.
            EXPECT_EQ(parsed.start, NTime());
            EXPECT_DOUBLE_EQ(parsed.scale, 1.0);
        }
    }
}

// AOA stores no names, so ReadNames makes them from the position, counted from 1. The frame text
// mixes a zero line, a blank line, a nearly zero line, a line with an extra word and, for the
// second frame, a line that is too short.
TEST(AoaFileTest, NamesAndFrameLines) {
    ParsedMarkers<NAoaFile> parsed(
        "frames = 2 markers = 3 Hz = 30\n0 0 0\n\n0 0 0.000001\n1 2 3 extra\n4 5\n");
    ASSERT_TRUE(parsed.Header());
    NMarkerNames names;
    // The list must hold one entry per marker before ReadNames fills it. The entries are released
    // with FreeMarkerNames, not by the list going out of scope.
    ASSERT_TRUE(AddEmptyMarkerNames(names, 3));
    ASSERT_TRUE(parsed.file.ReadNames(names, false));
    EXPECT_STREQ(names[0]->Buffer(), "Marker1");
    EXPECT_STREQ(names[2]->Buffer(), "Marker3");
    FreeMarkerNames(names);
    NMarkerFrame frame;
    NTime time;
    int index = 0;
    const NTime period = MarkerSeconds(0.5);
    // The last argument makes a line of three zeros count as an occluded marker, shown by a fourth
    // value of 1. The comparison is exact: the second marker, at 0 0 0.000001, is seen. The blank
    // line between them is not taken for a marker.
    ASSERT_TRUE(parsed.file.ReadFrame(frame, 3, time, index, period, true));
    ASSERT_EQ(frame.GetCount(), 3);
    EXPECT_EQ(frame[0][3], 1.0);
    EXPECT_EQ(frame[1][3], 0.0);
    EXPECT_EQ(frame[1][2], 0.000001);
    EXPECT_EQ(frame[2][1], 2.0);
    // AOA lines carry neither number nor time, so both come from counting: after one frame the
    // index is 1 and the time is one period.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(time, period);
    NMarkerFrame second;
    // The second frame has only "4 5" left, two numbers where three markers need nine, so reading
    // it fails and no partial frame is reported as good.
    EXPECT_FALSE(parsed.file.ReadFrame(second, 3, time, index, period, true));

    ParsedMarkers<NAoaFile> seen("frames = 1 markers = 1 Hz = 30\n0 0 0\n");
    ASSERT_TRUE(seen.Header());
    NMarkerFrame zero;
    // With the last argument false the same zero line is an ordinary position at the origin, and
    // its fourth value stays 0.
    ASSERT_TRUE(seen.file.ReadFrame(zero, 1, time, index, period, false));
    EXPECT_EQ(zero[0][3], 0.0);
}

TEST(TrcFileTest, HeaderCases) {
    // A type 4 header has eight columns, including the original start frame. The type 3 header
    // below has only the first five, so its files start at time 0.
    const std::string lines4 =
        "PathFileType\t4\t(X/Y/Z)\tfile.trc\n"
        "DataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\tOrigDataRate\tOrigDataStartFrame"
        "\tOrigNumFrames\n";
    const std::string lines3 = "PathFileType\t3\t(X/Y/Z)\tfile.trc\n"
                               "DataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\n";
    struct Case {
        std::string text;
        bool valid;
        double scale;
        double startSeconds;
        int frames;
        int markers;
    };
    // The scale converts the file's unit to centimetres: 0.1 for mm, 1 for cm, 100 for M, and an
    // unknown unit fails. The start is (frame - 1) / rate, so frame 121 at 120 gives 1 s. The
    // cases built with substr keep one header line and replace the other: an unknown type 5, a
    // first line without the file name cell, and two column titles swapped. All of them are
    // refused, as is a type 4 row one cell short.
    const Case cases[] = {
        {lines4 + "120\t120\t5\t2\tmm\t120\t121\t5\n", true, 0.1, 1.0, 5, 2},
        {lines4 + "60.00\t60.00\t4\t3\tcm\t60.00\t1\t4\n", true, 1.0, 0.0, 4, 3},
        {lines4 + "60\t60\t4\t3\tM\t60\t1\t4\n", true, 100.0, 0.0, 4, 3},
        {lines4 + "60\t60\t4\t3\tinches\t60\t1\t4\n", false, 0, 0, 0, 0},
        {lines4 + "60\t60\t4\t3\tmm\t60\t1\n", false, 0, 0, 0, 0},
        {lines3 + "30\t30\t4\t3\tmm\n", true, 0.1, 0.0, 4, 3},
        {lines3 + "0\t30\t4\t3\tmm\n", false, 0, 0, 0, 0},
        {lines3 + "30\t30\t-4\t3\tmm\n", false, 0, 0, 0, 0},
        {lines3 + "30\t30\t4\t-3\tmm\n", false, 0, 0, 0, 0},
        {"PathFileType\t5\t(X/Y/Z)\tfile.trc\n" + lines3.substr(lines3.find('\n') + 1) + "30\t30\t4\t3\tmm\n",
         false, 0, 0, 0, 0},
        {"PathFileType\t4\t(X/Y/Z)\n" + lines4.substr(lines4.find('\n') + 1) + "60\t60\t4\t3\tmm\t60\t1\t4\n",
         false, 0, 0, 0, 0},
        {lines3.substr(0, lines3.find('\n') + 1) + "DataRate\tCameraRate\tNumMarkers\tNumFrames\tUnits\n" +
             "30\t30\t4\t3\tmm\n",
         false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ParsedMarkers<NTrcFile> parsed(c.text);
        ASSERT_TRUE(parsed.opened);
        EXPECT_EQ(parsed.Header(), c.valid) << c.text;
        if (c.valid) {
            EXPECT_DOUBLE_EQ(parsed.scale, c.scale) << c.text;
            // The start has been through a frame number and the ticks of NTime, so it is compared
            // with a small tolerance and not exactly.
            EXPECT_NEAR(parsed.start.GetSecondDouble(), c.startSeconds, 1e-9) << c.text;
            EXPECT_EQ(parsed.frames, c.frames);
            EXPECT_EQ(parsed.markers, c.markers);
        }
    }
}

// The two fixed lines of a type 3 header. Each user appends the data row (rate, camera rate,
// frames, markers, unit) before the name lines.
const std::string TrcHeader3 =
    "PathFileType\t3\t(X/Y/Z)\tx\nDataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\n";

TEST(TrcFileTest, NamesContinueOnFollowingLinesAndAreCleaned) {
    const std::string longName(2000, 'n');
    // Four names spread over two lines and the axis labels over two more, some of the labels in
    // lower case. Reading goes on over line ends until the header's count of 4 is reached.
    ParsedMarkers<NTrcFile> parsed(TrcHeader3 + "30\t30\t1\t4\tmm\n" + "Frame#\tTime\tLeft Knee\t\t\t" +
                                   longName + "\n\tAn Unnamed one\tRFHD\n\t\tX1\tY1\tZ1\tX2\tY2\tZ2\n" +
                                   "x3\ty3\tz3\tX4\tY4\tZ4\t\n");
    ASSERT_TRUE(parsed.Header());
    NMarkerNames names;
    ASSERT_TRUE(AddEmptyMarkerNames(names, 4));
    ASSERT_TRUE(parsed.file.ReadNames(names, false));
    EXPECT_STREQ(names[0]->Buffer(), "Left_Knee");
    // The 2000 characters come back whole, so a name is not cut at a fixed length.
    EXPECT_EQ(std::string(names[1]->Buffer()), longName);
    // A name that contains "Unnamed" is replaced as a whole by "*Unnamed_" and its position
    // counted from 1. "An Unnamed one" is the third name and becomes *Unnamed_3.
    EXPECT_STREQ(names[2]->Buffer(), "*Unnamed_3");
    EXPECT_STREQ(names[3]->Buffer(), "RFHD");
    FreeMarkerNames(names);

    struct Case {
        const char* lines;
        bool valid;
    };
    // Only the first case is sound. The others miss the "#" after Frame, have one name where the
    // header promises two, swap the labels Y2 and Z2, or end before Z2.
    const Case cases[] = {
        {"Frame#\tTime\tA\tB\n\t\tX1\tY1\tZ1\tX2\tY2\tZ2\n", true},
        {"Frame\tTime\tA\tB\n\t\tX1\tY1\tZ1\tX2\tY2\tZ2\n", false},
        {"Frame#\tTime\tA\n", false},
        {"Frame#\tTime\tA\tB\n\t\tX1\tY1\tZ1\tX2\tZ2\tY2\n", false},
        {"Frame#\tTime\tA\tB\n\t\tX1\tY1\tZ1\tX2\tY2\n", false},
    };
    for (const Case& c : cases) {
        ParsedMarkers<NTrcFile> file(TrcHeader3 + "30\t30\t1\t2\tmm\n" + c.lines);
        ASSERT_TRUE(file.Header());
        NMarkerNames two;
        ASSERT_TRUE(AddEmptyMarkerNames(two, 2));
        EXPECT_EQ(file.file.ReadNames(two, false), c.valid) << c.lines;
        // The entries were allocated before the read, so they are freed whether or not the names
        // were valid.
        FreeMarkerNames(two);
    }
}

TEST(TrcFileTest, FrameLinesWithFewerOrMoreCells) {
    struct Case {
        const char* line;
        bool valid;
        std::vector<NZynVector4> positions;
        int frame;
        double seconds;
    };
    // A line is a frame number, a time and then groups of three cells. An empty group is an
    // occluded marker, (0, 0, 0) with a fourth value of 1. Reading stops at the first incomplete
    // or unreadable group and keeps the ones before it, so "1 2" alone gives no marker. A
    // separator must follow the time: "4\t0.100 " is a valid line without markers, while "5\t0.2"
    // directly before the line break fails.
    const Case cases[] = {
        {"3\t0.050\t1.5\t2\t-3\t\t\t\t7\t8\t9 ",
         true,
         {{1.5, 2, -3, 0}, {0, 0, 0, 1}, {7, 8, 9, 0}},
         3,
         0.05},
        {"3\t0.050\t1.5\t2\t-3\t\t\t \n", true, {{1.5, 2, -3, 0}, {0, 0, 0, 1}}, 3, 0.05},
        {"4\t0.100 ", true, {}, 4, 0.1},
        {"4\t0.100\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12 ",
         true,
         {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 0}},
         4,
         0.1},
        {"5\t0.2\t1\t2\t3\tnot a number\t5\t6 ", true, {{1, 2, 3, 0}}, 5, 0.2},
        {"5\t0.2\t1\t2 ", true, {}, 5, 0.2},
        {"5\t0.2", false, {}, 0, 0},
        {"5x0.2\t1\t2\t3 ", false, {}, 0, 0},
        {"frame\t0.2\t1\t2\t3 ", false, {}, 0, 0},
    };
    for (const Case& c : cases) {
        // The header says three markers in each case, yet the frames below hold from none to four.
        // The count of a frame follows its line and not the header. The unit is mm, but the
        // positions come back as written; ReadFrame leaves the header's scale to its caller.
        ParsedMarkers<NTrcFile> parsed(TrcHeader3 + "30\t30\t1\t3\tmm\n" + c.line + "\n");
        ASSERT_TRUE(parsed.Header());
        NMarkerFrame frame;
        NTime time;
        int index = 0;
        // The period passed in is zero, so the expected time can only come from the line's own
        // time cell. The index likewise is the number in the line and not a running count, unlike
        // in the AOA reader.
        EXPECT_EQ(parsed.file.ReadFrame(frame, 3, time, index, NTime(), false), c.valid) << c.line;
        // A failed read promises nothing about its outputs, so they are not looked at.
        if (!c.valid) {
            continue;
        }
        ASSERT_EQ(frame.GetCount(), static_cast<int>(c.positions.size())) << c.line;
        for (int i = 0; i < frame.GetCount(); ++i) {
            EXPECT_TRUE(frame[i].IsExactlyEqual(c.positions[static_cast<std::size_t>(i)]))
                << c.line << " " << i;
        }
        EXPECT_EQ(index, c.frame);
        EXPECT_NEAR(time.GetSecondDouble(), c.seconds, 1e-9);
    }
}

// A written file read back: the imported reference node and its markers.
class MarkerRoundTrip : public ::testing::Test {
protected:
    // Runs the whole import: open, read options, adjust, read, then find the reference node by its
    // format tag. Null means that one of the steps failed or that no reference node was made, so
    // callers that care must tell the two apart.
    NZynNode* Import(MarkerFormat format, const std::string& path,
                     const std::function<void(NStreamOptionsMotion&)>& adjust = {}) {
        StartIoLayer();
        // A second import goes into the same scene unless the test has set target back to null.
        // The loops over cases do so, or else the nodes and takes of earlier cases would pile up.
        target = target == nullptr ? manager.CreateScene() : target;
        // The reader is a member so that a test can still ask it for the error after Import has
        // returned null.
        reader = MakeMarkerReader(format, &manager);
        if (!reader->OpenInput(path.c_str())) {
            return nullptr;
        }
        OptionsPointer options = OwnOptions(reader->GetReadOptions(true));
        if (options == nullptr) {
            return nullptr;
        }
        // Taken before adjust runs, so rate, start and period hold what the file gave and not what
        // the test asked for.
        rate = options->GetFrameRate();
        start = options->GetStartTime();
        period = options->GetFramePeriod();
        if (adjust) {
            adjust(*options);
        }
        if (!reader->Read(target, options.get())) {
            return nullptr;
        }
        std::string tag = format == MarkerFormat::Trc ? "TRC" : format == MarkerFormat::Aoa ? "AOA" : "MCD";
        return FindChildNamed(target->GetRootNode(), "Model::" + tag + ":optical");
    }

    // Declared before the reader, so it is destroyed after it; the reader is constructed with a
    // pointer to this manager.
    NZynObjectManager manager;
    // A plain pointer to a scene made by the manager. The fixture never destroys it itself.
    NZynScene* target = nullptr;
    std::unique_ptr<NMotionImporter> reader;
    double rate = 0.0;
    NTime start;
    NTime period;
};

// One frame at the rate as the motion options give it.
NTime FramePeriodOf(double rate) {
    // The period is taken from the options and not computed as 1 / rate, so that the source keys
    // are spaced the way the motion options space frames, for 29.97 as well as for whole rates.
    OptionsPointer options = OwnOptions(NStreamOptionsMotion::Create());
    options->SetFrameRate(0, rate);
    return options->GetFramePeriod();
}

// A smooth path that differs for each marker and frame, so that swapped markers or shifted frames
// show up. Marker 2 in frame 3 has x = 3 * 2 + 0.125 * 3 = 6.375 and z = -20 + 0.01 * 3 * 2 =
// -19.94. The fourth value is 0.
NZynVector4 WalkingMarker(int m, int f) {
    return NZynVector4(3.0 * m + 0.125 * f, 100.0 + 7.3 * std::sin(0.2 * f + m), -20.0 + 0.01 * f * m, 0);
}

TEST_F(MarkerRoundTrip, EveryFieldComesBack) {
    struct Case {
        MarkerFormat format;
        double rate;
        int globalPosition;
        double tolerance;
    };
    // TRC keeps five decimals of millimetres; AOA keeps six significant digits.
    const Case cases[] = {
        {MarkerFormat::Trc, 60.0, 0, 5e-7},  {MarkerFormat::Trc, 24.0, 1, 5e-7},
        {MarkerFormat::Trc, 29.97, 0, 5e-7}, {MarkerFormat::Aoa, 60.0, 0, 1e-4},
        {MarkerFormat::Mcd, 25.0, 1, 1e-4},  {MarkerFormat::Aoa, 120.0, 1, 1e-4},
    };
    const std::vector<std::string> names = {"LFHD", "RFHD", "C7", "Left Knee"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(MarkerExtension(c.format)) + " " + std::to_string(c.rate) + " global " +
                     std::to_string(c.globalPosition));
        MarkerScene source;
        const NTime sourcePeriod = FramePeriodOf(c.rate);
        // Only TRC can carry a start, so the AOA and MCD scenes begin at 0, which is where their
        // readers place the first frame.
        const NTime from = MarkerSeconds(c.format == MarkerFormat::Trc ? 2.0 : 0.0);
        source.Build(
            names, 12, from, sourcePeriod, WalkingMarker,
            [](int m, int f) { return m == 2 && f >= 4 && f < 7; }, NZynVector4(10, 5, 0, 0));
        const std::string path =
            (motiontest::TempFolder() / (std::string("walk") + MarkerExtension(c.format))).string();
        ASSERT_TRUE(WriteMarkers(c.format, source, path, 12, from, c.rate, [&](NStreamOptionsMotion& o) {
            o.SetOption(NStreamOptionsMotion::ExportFromGlobalPosition, c.globalPosition);
        }));
        // Makes Import create a new scene for this case; otherwise the child lookups could find
        // nodes of the case before.
        target = nullptr;
        NZynNode* reference = Import(c.format, path, [](NStreamOptionsMotion& o) {
            o.SetOption(NStreamOptionsMotion::ImportSetOccludedToLastValidPosition, 0);
        });
        ASSERT_NE(reference, nullptr);
        EXPECT_NEAR(rate, c.rate, 1e-9);
        // TRC stores the start as a frame number.
        const double startSeconds =
            c.format == MarkerFormat::Trc ? (NTrcFile::StartFrame(from, c.rate) - 1) / c.rate : 0.0;
        // Away from whole frames the start moves a little: 2 s at 29.97 is 59.94 + 1 = 60.94,
        // stored as 61 and read as 60 / 29.97, about 2.002 s. The expected value goes through the
        // same rounding.
        EXPECT_NEAR(start.GetSecondDouble(), startSeconds, 1e-9);
        ASSERT_EQ(reference->GetChildCount(), 4);
        // The source was built with an offset of (10, 5, 0). It appears in the file only when
        // global positions are exported; with the option at 0 the file holds the markers' own
        // positions.
        const NZynVector4 offset = c.globalPosition == 1 ? NZynVector4(10, 5, 0, 0) : NZynVector4();
        const NTime readPeriod = period;
        for (int m = 0; m < 4; ++m) {
            NZynNode* node = reference->GetChild(m);
            std::string expectedName = c.format == MarkerFormat::Trc
                                           ? (m == 3 ? "Left_Knee" : names[static_cast<std::size_t>(m)])
                                           : "Marker" + std::to_string(m + 1);
            EXPECT_EQ(std::string(node->GetName()), "Model::" + expectedName);
            std::vector<NFCurve*> curves = MarkerCurves(node);
            for (int f = 0; f < 12; ++f) {
                // Times are counted from the start and period that the file gave, so each sample
                // is taken where the reader set its key, even when the start was rounded.
                const NTime t = start + readPeriod * f;
                const NZynVector4 expected = WalkingMarker(m, f) + offset;
                const bool occluded = m == 2 && f >= 4 && f < 7;
                // AOA keeps no occlusion: occluded markers come back seen at their sampled positions.
                const bool keepsOcclusion = c.format == MarkerFormat::Trc;
                if (!occluded || !keepsOcclusion) {
                    for (int a = 0; a < 3; ++a) {
                        // The tolerance is relative for values above 1 and has a floor for small
                        // ones. A y near 107.3 in an AOA file may differ by about 0.0107, a value
                        // below 1 by 0.00011.
                        EXPECT_NEAR(curves[static_cast<std::size_t>(a)]->Evaluate(t), expected[a],
                                    c.tolerance * std::max(1.0, std::fabs(expected[a])) + 1e-5)
                            << m << " " << f << " " << a;
                    }
                }
                // The fourth curve is the occlusion: 1 while the marker is hidden, 0 while it is
                // seen.
                EXPECT_EQ(curves[3]->Evaluate(t), occluded && keepsOcclusion ? 1.0 : 0.0) << m << " " << f;
            }
        }
        // The take is named after the file without its extension, and its start must equal the one
        // reported in the read options.
        NZynTakeInfo* info = target->GetTakeInfo("walk");
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->localTimeStart, start);
    }
}

} // namespace

namespace {

// A TRC file of the given names and frame lines (type 3, millimetres, 30 frames a second).
std::string TrcText(int markers, int frames, const std::vector<std::string>& names,
                    const std::vector<std::string>& lines) {
    // The counts in the header are independent of the names and lines passed in. Tests use that to
    // write files whose header promises more or fewer markers or frames than follow.
    std::string text = TrcHeader3 + "30\t30\t" + std::to_string(frames) + "\t" + std::to_string(markers) +
                       "\tmm\n" + "Frame#\tTime";
    // Each name takes three columns, so two empty cells follow it to line up with the X, Y and Z
    // labels of the next line.
    for (const std::string& name : names) {
        text += "\t" + name + "\t\t";
    }
    text += "\n\t";
    for (std::size_t i = 1; i <= names.size(); ++i) {
        text += "\tX" + std::to_string(i) + "\tY" + std::to_string(i) + "\tZ" + std::to_string(i);
    }
    text += "\n\n";
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

std::string WriteTempFile(const std::string& name, const std::string& text) {
    const std::filesystem::path path = motiontest::TempFolder() / name;
    motiontest::WriteText(path, text);
    return path.string();
}

TEST_F(MarkerRoundTrip, FramesAskedGapsAndRenaming) {
    MarkerScene source;
    // Two markers share the name A, and B is hidden in frames 3 to 5. The last frame in which B is
    // seen before the gap is frame 2.
    source.Build({"A", "B", "A"}, 8, NTime(), FramePeriodOf(30.0), WalkingMarker,
                 [](int m, int f) { return m == 1 && f >= 3 && f <= 5; });
    const std::string path = (motiontest::TempFolder() / "gaps.trc").string();
    ASSERT_TRUE(WriteMarkers(MarkerFormat::Trc, source, path, 8, NTime(), 30.0));
    struct Case {
        int asked;
        int fill;
        int rename;
        bool succeeds;
        int keys;
    };
    // Asking for 20 frames of a file of 8 gives 8, asking for 5 gives 5, and asking for 0 is a
    // success without keys. The third case turns renaming off, so the double name stops the
    // import.
    const Case cases[] = {{20, 1, 1, true, 8}, {5, 0, 1, true, 5}, {8, 1, 0, false, 0}, {0, 1, 1, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked) + " fill " + std::to_string(c.fill) + " rename " +
                     std::to_string(c.rename));
        target = nullptr;
        NZynNode* reference = Import(MarkerFormat::Trc, path, [&](NStreamOptionsMotion& o) {
            o.SetFrameCount(c.asked);
            o.SetOption(NStreamOptionsMotion::ImportSetOccludedToLastValidPosition, c.fill);
            o.SetOption(NStreamOptionsMotion::RenameDuplicateNames, c.rename);
        });
        ASSERT_EQ(reference != nullptr, c.succeeds);
        if (!c.succeeds) {
            // Two markers named A: the file is sound and reads with the option that renames them.
            EXPECT_EQ(reader->GetLastErrorID(), NReader::ErrorOptionsNotSet);
            continue;
        }
        ASSERT_EQ(reference->GetChildCount(), 3);
        // The first A keeps its name, and the second gets a number appended.
        EXPECT_STREQ(reference->GetChild(2)->GetName(), "Model::A 1");
        std::vector<NFCurve*> curves = MarkerCurves(reference->GetChild(1));
        NZynTakeInfo* info = target->GetTakeInfo("gaps");
        ASSERT_NE(info, nullptr);
        // The take stops on the last key and not after it: 8 keys end at 7 periods. Without keys
        // the count is held at 0, so that the stop does not become negative.
        EXPECT_EQ(info->localTimeStop, period * std::max(c.keys - 1, 0));
        // Walks over the part of the gap that was read: frames 3 to 5 for 8 keys, 3 and 4 for 5
        // keys, none for 0.
        for (int f = 3; f < std::min(c.keys, 6); ++f) {
            // With filling on, the gap holds the x of frame 2, 3 * 1 + 0.125 * 2 = 3.25; with it
            // off, the position is 0. In both cases the marker stays flagged as occluded, as the
            // next check shows.
            const double expected = c.fill == 1 ? WalkingMarker(1, 2)[0] : 0.0;
            EXPECT_NEAR(curves[0]->Evaluate(period * f), expected, 1e-5) << f;
            EXPECT_EQ(curves[3]->Evaluate(period * f), 1.0);
        }
    }
}

TEST_F(MarkerRoundTrip, HostileTrcFiles) {
    struct Case {
        const char* what;
        std::string text;
        bool succeeds;
        // The expected number of marker nodes; -1 stands for a file that makes no reference node
        // at all.
        int nodes;
    };
    const std::string longName(2000, 'q');
    // The first header promises 10^12 samples from a few bytes and must fail as corrupted. Frame
    // lines without cells still yield the two named markers, and nine cells under a one-marker
    // header yield three. The two long names differ only in their last character, so a cut
    // anywhere before it would make them equal.
    const Case cases[] = {
        {"a million markers over a million frames", TrcText(1000000, 1000000, {"A"}, {"1\t0 "}), false, 0},
        {"lines without cells", TrcText(2, 3, {"A", "B"}, {"1\t0 ", "2\t0.033 ", "3\t0.067 "}), true, 2},
        {"extra cells", TrcText(1, 2, {"A"}, {"1\t0\t1\t2\t3\t4\t5\t6\t7\t8\t9 ", "2\t0.033\t1\t2\t3 "}),
         true, 3},
        {"long names", TrcText(2, 1, {longName, longName + "x"}, {"1\t0\t1\t2\t3\t4\t5\t6 "}), true, 2},
        // A file that ends before its header's frame count keeps the frames it holds.
        {"missing frame line", TrcText(1, 3, {"A"}, {"1\t0\t1\t2\t3 "}), true, 1},
        {"no markers", TrcText(0, 3, {}, {}), true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        target = nullptr;
        // The cases share one file name, so each must write its text before it imports.
        const std::string path = WriteTempFile("hostile.trc", c.text);
        NZynNode* reference = Import(MarkerFormat::Trc, path);
        if (c.nodes < 0) {
            // A file of no markers imports nothing, not even the reference node.
            EXPECT_EQ(reference, nullptr);
            // A null reference alone could also mean a failed step, so the scene itself is checked
            // for being empty.
            EXPECT_EQ(target->GetRootNode()->GetChildCount(), 0);
            continue;
        }
        ASSERT_EQ(reference != nullptr, c.succeeds);
        if (!c.succeeds) {
            EXPECT_EQ(reader->GetLastErrorID(), NReader::ErrorFileCorrupted);
            continue;
        }
        EXPECT_EQ(reference->GetChildCount(), c.nodes);
    }
    // The extra points: *Unnamed_2 and *Unnamed_3, occluded in the frame that lacks them.
    target = nullptr;
    NZynNode* reference = Import(MarkerFormat::Trc, WriteTempFile("extra.trc", cases[2].text));
    ASSERT_NE(reference, nullptr);
    EXPECT_STREQ(reference->GetChild(1)->GetName(), "Model::*Unnamed_2");
    EXPECT_STREQ(reference->GetChild(2)->GetName(), "Model::*Unnamed_3");
    std::vector<NFCurve*> curves = MarkerCurves(reference->GetChild(2));
    // The third point reads 7 mm in the first frame, which is 0.7 cm. The second frame line has
    // only one group of cells, so one period later the point is occluded and its position is 0.
    EXPECT_NEAR(curves[0]->Evaluate(NTime()), 0.7, 1e-6);
    EXPECT_EQ(curves[3]->Evaluate(NTime()), 0.0);
    EXPECT_EQ(curves[3]->Evaluate(period), 1.0);
    EXPECT_EQ(curves[0]->Evaluate(period), 0.0);
}

// Every prefix of a written file reads as an error or as a scene.
TEST_F(MarkerRoundTrip, EveryPrefixOfAWrittenFileReadsOrFails) {
    MarkerScene source;
    BuildThreeMarkers(source);
    for (MarkerFormat format : {MarkerFormat::Aoa, MarkerFormat::Trc}) {
        const std::string path =
            (motiontest::TempFolder() / (std::string("prefix") + MarkerExtension(format))).string();
        ASSERT_TRUE(WriteMarkers(format, source, path, 4, MarkerSeconds(1.0), 60.0));
        const std::string text = motiontest::ReadText(path);
        int read = 0;
        // The loop includes both ends: n = 0 is the empty file and n = text.size() the complete
        // one.
        for (std::size_t n = 0; n <= text.size(); ++n) {
            // A new manager, scene and reader for each length, so that nothing left by a cut file
            // can affect the next read.
            NZynObjectManager prefixManager;
            NZynScene* scene = prefixManager.CreateScene();
            std::unique_ptr<NMotionImporter> prefixReader = MakeMarkerReader(format, &prefixManager);
            // Opening must succeed at every length, 0 included; errors may only come from the
            // steps after it. The name ends in .trc for the AOA pass too, since the format is
            // fixed by the reader made above.
            ASSERT_TRUE(prefixReader->OpenMemory(text.data(), n, "prefix.trc"));
            OptionsPointer options = OwnOptions(prefixReader->GetReadOptions(true));
            // Null options mean that the header was not accepted, so Read is not attempted. Either
            // step may fail here; the test asks only that each length ends in an error or a scene.
            if (options != nullptr && prefixReader->Read(scene, options.get())) {
                ++read;
            }
        }
        // At least the whole file reads.
        EXPECT_GE(read, 1);
    }
}

TEST(MarkerWriteErrors, AFullDiskFailsTheWriteOrTheClose) {
    // On Linux /dev/full opens normally, and every write to it fails for want of space. Systems
    // without the device skip the test.
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    MarkerScene source;
    // 3000 frames make tens of kilobytes of text, so the failure can show during Write and need
    // not wait for the last buffer to be flushed in Close.
    source.Build({"A"}, 3000, NTime(), FramePeriodOf(30.0), WalkingMarker, [](int, int) { return false; });
    for (MarkerFormat format : {MarkerFormat::Aoa, MarkerFormat::Trc}) {
        std::unique_ptr<NMotionExporter> writer = MakeMarkerWriter(format, &source.manager);
        ASSERT_TRUE(writer->Open("/dev/full"));
        OptionsPointer options = OwnOptions(writer->CreateStreamOptions());
        options->SetFrameRate(0, 30.0);
        options->SetFrameCount(3000);
        // Both calls must fail. Close has to report the same disk error again and may not hide it
        // behind a success or a different code.
        EXPECT_FALSE(writer->Write(source.scene, options.get()));
        EXPECT_EQ(writer->GetLastErrorID(), NWriter::ErrorOutOfDiskSpace);
        EXPECT_FALSE(writer->Close());
        EXPECT_EQ(writer->GetLastErrorID(), NWriter::ErrorOutOfDiskSpace);
    }
}

// The formats are reached by their row in the writer and reader tables. The rows differ between
// the two tables, TRC being 7 for writing and 5 for reading, and the test pins both.
TEST(MarkerFormatTables, RowsMakeTheMarkerWritersAndReaders) {
    StartIoLayer();
    NZynObjectManager manager;
    struct WriterRow {
        int index;
        const char* description;
    };
    const WriterRow writers[] = {{7, "Motion Analysis TRC File Exporter"},
                                 {11, "Adaptive Optics AOA File Exporter"},
                                 {12, "Superfluo MCD File Exporter"}};
    for (const WriterRow& row : writers) {
        const NWriterFormat* format = GetWriterFormat(row.index);
        ASSERT_NE(format->create, nullptr) << row.index;
        std::unique_ptr<NWriter> writer(format->create(&manager, nullptr));
        // The table's create function returns the base class. The cast checks that the row makes a
        // motion writer, while the unique_ptr above stays the owner.
        auto* exporter = dynamic_cast<NMotionExporter*>(writer.get());
        ASSERT_NE(exporter, nullptr);
        EXPECT_STREQ(exporter->GetDescription().Buffer(), row.description);
        OptionsPointer options = OwnOptions(exporter->CreateStreamOptions());
        EXPECT_EQ(options->GetOption(NStreamOptionsMotion::ExportFromGlobalPosition), 0);
        // Only the TRC writer (row 7) has presets for the gap and unused segment options. The AOA
        // and MCD writers answer -1 for both.
        EXPECT_EQ(options->GetOption(NStreamOptionsMotion::ExportGapsAsValidData), row.index == 7 ? 0 : -1);
        EXPECT_EQ(options->GetOption(NStreamOptionsMotion::UnusedSegments), row.index == 7 ? 1 : -1);
    }
    struct ReaderRow {
        int index;
        const char* description;
        const char* tag;
    };
    const ReaderRow readers[] = {{5, "Motion Analysis TRC File Importer", "TRC"},
                                 {9, "Adaptive Optics AOA File Importer", "AOA"},
                                 {10, "Superfluo MCD File Importer", "MCD"}};
    for (const ReaderRow& row : readers) {
        const NReaderFormat* format = GetReaderFormat(row.index);
        ASSERT_NE(format->create, nullptr) << row.index;
        std::unique_ptr<NReader> reader(format->create(&manager, nullptr));
        auto* importer = dynamic_cast<NMotionImporter*>(reader.get());
        ASSERT_NE(importer, nullptr);
        EXPECT_STREQ(importer->GetDescription().Buffer(), row.description);
        EXPECT_STREQ(importer->GetTag().Buffer(), row.tag);
    }
}

} // namespace

namespace {

// Builds the expected time through NTime::SetTime, so that the parser is compared with the time
// class and not with hand-computed ticks. The mode picks the frame rate; the rate table in the
// next test lists the pairs.
NTime TimeCode(int h, int m, int s, int f, int mode) {
    NTime t;
    t.SetTime(h, m, s, f, 0, mode);
    return t;
}

TEST(TimeCodeTest, StandardsRatesAndInvalidFiles) {
    struct Case {
        std::string text;
        bool valid;
        NTime time;
    };
    // 300 digits are enough to push any line of a time code file past the 255 characters that are
    // kept.
    const std::string longLine(300, '7');
    // SMPTE accepts a frame equal to the rate (30 at 30) but not 31, while EBU already refuses 25.
    // The standard matches in any case and by its beginning, so digits after SMPTE do no harm.
    // After a field that does not parse, the later ones count as 0 too: "00:xx:05:07" loses its 5
    // seconds. In the long first line the frame digits are far too large for an int and give 0. An
    // unreadable rate is accepted as mode 0, whereas "nan" and 27 are refused.
    const Case cases[] = {
        {"01:00:00:00\nSMPTE\n30\n", true, MarkerSeconds(3600.0)},
        {"01:00:00:00\nSMPTE\n30\n", true, TimeCode(1, 0, 0, 0, 6)},
        {"00:00:02:10\nEBU\n25\n", true, TimeCode(0, 0, 2, 10, 10)},
        {"00:00:02:25\nEBU\n25\n", false, NTime()},
        {"00:00:02:10\nSystem Clock\n27\n", false, NTime()},
        {"00:00:02:10\nsystem clock\n60\n", true, TimeCode(0, 0, 2, 10, 3)},
        {"00:00:02:31\nSMPTE\n30\n", false, NTime()},
        {"00:00:02:-1\nSMPTE\n30\n", false, NTime()},
        {"00:00:02:30\nSMPTE\n30", true, TimeCode(0, 0, 2, 30, 6)},
        {"00:00:02:10\nPAL\n25\n", false, NTime()},
        {"00:00:02:10\nSMPTE\n", false, NTime()},
        {"00:00:02:10\nSMPTE\nnan\n", false, NTime()},
        // Fields that do not parse count as 0.
        {"00:xx:05:07\nSMPTE\n30\n", true, TimeCode(0, 0, 0, 0, 6)},
        {"garbage\nSMPTE\nfast\n", true, TimeCode(0, 0, 0, 0, 0)},
        // A long line keeps its first 255 characters; the lines after it do not shift.
        {"00:00:01:02" + longLine + "\nSMPTE\n24\n", true, TimeCode(0, 0, 1, 0, 11)},
        // The frame field begins past the 255th character: it is cut away and counts as 0.
        {"00:00:01:" + std::string(246, ' ') + "7\nSMPTE\n24\n", true, TimeCode(0, 0, 1, 0, 11)},
        {"00:00:01:02\nSMPTE" + longLine + "\n24\n", true, TimeCode(0, 0, 1, 2, 11)},
    };
    for (const Case& c : cases) {
        // Starts from a value that no case produces, so that the check below also proves that a
        // refused file leaves the caller's time untouched.
        NTime time = MarkerSeconds(-5.0);
        EXPECT_EQ(ParseTimeCode(c.text.data(), c.text.size(), time), c.valid) << c.text.substr(0, 40);
        EXPECT_EQ(time, c.valid ? c.time : MarkerSeconds(-5.0)) << c.text.substr(0, 40);
    }
    struct RateMode {
        const char* rate;
        int mode;
    };
    const RateMode rates[] = {{"24", 11}, {"25", 10}, {"29.97", 8}, {"30", 6},
                              {"50", 4},  {"60", 3},  {"100", 2},   {"120", 1}};
    for (const RateMode& r : rates) {
        for (const char* standard : {"SMPTE", "EBU", "System Clock"}) {
            // Frame 5 is below each of the rates, so no row can fail on the frame limit and only
            // the choice of mode is tested.
            const std::string text = std::string("00:01:02:05\n") + standard + "\n" + r.rate + "\n";
            NTime time;
            ASSERT_TRUE(ParseTimeCode(text.data(), text.size(), time)) << standard << " " << r.rate;
            // EBU means 25 frames a second whatever the third line says, so each of its rows gives
            // mode 10.
            const int mode = std::string(standard) == "EBU" ? 10 : r.mode;
            EXPECT_EQ(time, TimeCode(0, 1, 2, 5, mode)) << standard << " " << r.rate;
        }
    }
}

// Stands in for the user's dialog. The callback is a plain function without a context argument, so
// the log and the answer are static and shared; each case must clear and set them before the call.
struct QuestionLog {
    static std::vector<std::string> calls;
    static int answer;
    static int Record(const char* title, const char* text, const char* b1, const char* b2, const char* b3,
                      int defaultAnswer) {
        calls.push_back(std::string(title) + "|" + text + "|" + (b1 ? b1 : "-") + "|" + (b2 ? b2 : "-") +
                        "|" + (b3 ? b3 : "-") + "|" + std::to_string(defaultAnswer));
        // A negative answer returns the default, as if the user had just confirmed. Buttons count
        // from 1, so 1 is Yes and 2 is No in the load question.
        return answer < 0 ? defaultAnswer : answer;
    }
};
std::vector<std::string> QuestionLog::calls;
int QuestionLog::answer = -1;

TEST(TimeCodeTest, TheFileBesideIsOfferedAndReported) {
    const std::filesystem::path folder = motiontest::TempFolder() / "timecode";
    std::filesystem::create_directories(folder);
    const NString trc((folder / "take.trc").string().c_str());
    const std::filesystem::path tc = folder / "take.tc";
    struct Case {
        const char* what;
        std::string content; // empty: no file
        int answer;
        std::vector<std::string> calls;
        bool moved;
    };
    const std::string load = "Time Code File|Load take.tc?|Yes|No|-|1";
    // Without a file no question is asked. The invalid file has frame 25 under EBU, which is out
    // of range even though its rate line says 30; it is reported in a second message with a single
    // Ok button, and the start stays as it was.
    const Case cases[] = {
        {"no file", "", -1, {}, false},
        {"accepted", "01:00:00:00\nSMPTE\n30\n", -1, {load}, true},
        {"declined", "01:00:00:00\nSMPTE\n30\n", 2, {load}, false},
        {"invalid",
         "01:00:00:25\nEBU\n30\n",
         -1,
         {load, "Time Code File|take.tc is invalid|Ok|-|-|0"},
         false},
    };
    for (const Case& c : cases) {
        // Removes the file of the case before, which the "no file" case relies on.
        std::filesystem::remove_all(tc);
        if (!c.content.empty()) {
            motiontest::WriteText(tc, c.content);
        }
        OptionsPointer options = OwnOptions(NStreamOptionsMotion::Create());
        // The start differs from the hour held in the file, so an unchanged value and a loaded one
        // cannot be confused.
        options->SetStartTime(MarkerSeconds(2.0));
        options->SetQuestionCallback(&QuestionLog::Record);
        QuestionLog::calls.clear();
        QuestionLog::answer = c.answer;
        NReaderTrc::LoadTimeCode(*options, trc);
        EXPECT_EQ(QuestionLog::calls, c.calls) << c.what;
        EXPECT_EQ(options->GetStartTime(), c.moved ? MarkerSeconds(3600.0) : MarkerSeconds(2.0)) << c.what;
    }
    std::filesystem::remove_all(tc);

    // Through the reader with the default callback, which answers yes: the header's start is replaced.
    MarkerScene source;
    BuildThreeMarkers(source);
    ASSERT_TRUE(WriteMarkers(MarkerFormat::Trc, source, trc.Buffer(), 4, MarkerSeconds(1.0), 60.0));
    // The TRC header starts at 1 s and this file says 10 s, so the start found below shows which
    // of the two won.
    motiontest::WriteText(tc, "00:00:10:00\nSMPTE\n60\n");
    NZynObjectManager manager;
    NReaderTrc reader(&manager);
    ASSERT_TRUE(reader.OpenInput(trc.Buffer()));
    OptionsPointer options = OwnOptions(reader.GetReadOptions(true));
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->GetStartTime(), MarkerSeconds(10.0));
    std::filesystem::remove_all(tc);
}

TEST(TimeCodeTest, ATenMegabyteFileReadsItsFirstLinesOnly) {
    const std::filesystem::path path = motiontest::TempFolder() / "huge.tc";
    // The first line is padded with 5 MiB of blanks and 5 MiB more follow the third line, so a
    // reader that keeps whole lines, or reads on after the third, exceeds the size limit checked
    // below.
    std::string text = "00:00:03:00" + std::string(5 * 1024 * 1024, ' ') + "\nSMPTE\n30\n";
    text.append(5 * 1024 * 1024, 'x');
    motiontest::WriteText(path, text);
    std::string lines;
    ASSERT_TRUE(ReadTimeCodeLines(path.string().c_str(), lines));
    // At most three lines are kept, each cut to the line limit plus one character for its line
    // break.
    EXPECT_LE(lines.size(), 3u * (TimeCodeLineLength + 1));
    NTime time;
    // The cut falls in the padding, after the time code, so the shortened text still parses to 3
    // s.
    ASSERT_TRUE(ParseTimeCode(lines.data(), lines.size(), time));
    EXPECT_EQ(time, MarkerSeconds(3.0));
    EXPECT_FALSE(ReadTimeCodeLines((motiontest::TempFolder() / "absent.tc").string().c_str(), lines));
}

} // namespace

namespace {

// The file classes written directly, byte for byte: an AOA file of two frames of two markers with no names
// (numbers in six significant digits), a TRC file of two named markers (centimetres written as millimetres,
// a marker whose fourth value is not 0 written as zeros).
TEST(MarkerFormatText, SmallFilesWrittenDirectly) {
    const std::filesystem::path aoaPath = motiontest::TempFolder() / "direct.aoa";
    {
        NAoaFile file;
        ASSERT_EQ(file.Open(aoaPath.string().c_str(), "w"), 0);
        // The start of 3 s does not appear in the text, and with a scale of -1 the positions are
        // written unchanged.
        file.WriteHeader(2, MarkerSeconds(3.0), 2, 30.0, -1.0);
        NMarkerNames none;
        file.WriteNames(none);
        // The numbers are chosen for the six digits: 12.3456789 becomes 12.3457, while 1e-7 and
        // 123456789 switch to exponents. The second marker has a fourth value of 1 and is still
        // written with its position.
        const NZynVector4 frame1[2] = {{12.3456789, 0.5, -1.0, 0.0}, {1e-7, 123456789.0, 0.0, 1.0}};
        const NZynVector4 frame2[2] = {{1.0, 2.0, 3.0, 0.0}, {4.0, 5.0, 6.0, 0.0}};
        file.WriteFrame(frame1, 2, NTime(), 1);
        file.WriteFrame(frame2, 2, NTime(), 2);
        file.WriteFinish();
        EXPECT_TRUE(file.IsWriteOk());
        EXPECT_EQ(file.Close(), 0);
        // A second Close finds nothing open and answers 1 in place of 0.
        EXPECT_EQ(file.Close(), 1);
    }
    EXPECT_EQ(motiontest::ReadText(aoaPath),
              "frames = 2 markers = 2 Hz = 30\n12.3457 0.5 -1\n1e-07 1.23457e+08 0\n1 2 3\n4 5 6\n");

    const std::filesystem::path trcPath = motiontest::TempFolder() / "direct.trc";
    {
        NTrcFile file;
        ASSERT_EQ(file.Open(trcPath.string().c_str(), "w"), 0);
        // A scale of 1 marks the positions as centimetres, so 1.5 is written as 15.00000
        // millimetres.
        file.WriteHeader(2, NTime(), 2, 60.0, 1.0);
        NMarkerNames names;
        ASSERT_TRUE(AddEmptyMarkerNames(names, 2));
        *names[0] = "LFHD";
        *names[1] = "RFHD";
        file.WriteNames(names);
        // The names are freed before the frames are written; the file needs them only during
        // WriteNames.
        FreeMarkerNames(names);
        // The marker with a fourth value of 0.5 appears as three 0.00000 cells and not as the
        // empty cells that the occluded marker of the exporter test leaves.
        const NZynVector4 frame[2] = {{1.5, 2.0, -3.25, 0.0}, {0.0, 0.0, 0.0, 0.5}};
        file.WriteFrame(frame, 2, NTime(), 1);
        // One frame at 60 a second is 0.01667 s, printed with three decimals as 0.017.
        file.WriteFrame(frame, 2, NTime(NTime::TicksPerSecond / 60), 2);
        file.WriteFinish();
        EXPECT_EQ(file.Close(), 0);
    }
    EXPECT_EQ(motiontest::ReadText(trcPath),
              "PathFileType\t4\t(X/Y/Z)\tVelmora\t\n"
              "DataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\tOrigDataRate\tOrigDataStartFrame\tOrigNumF"
              "rames\t\n"
              "60.00\t60.00\t2\t2\tmm\t60.00\t1\t2\t\n"
              "Frame#\tTime\tLFHD\t\t\tRFHD\t\t\t\n"
              "\t\tX1\tY1\tZ1\tX2\tY2\tZ2\t\n"
              "\n"
              "1\t0.000\t15.00000\t20.00000\t-32.50000\t0.00000\t0.00000\t0.00000 \n"
              "2\t0.017\t15.00000\t20.00000\t-32.50000\t0.00000\t0.00000\t0.00000 \n");
}

} // namespace
