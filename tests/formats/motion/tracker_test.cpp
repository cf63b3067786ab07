// Tests of the BRD, MOV and VPM files, writers and readers: the exact lines, the line readers' rejections,
// what the writers leave out (unmarked nodes, occluded frames, the reference node's own motion), the scans
// of the readers (BRD frames and rate, MOV rate and columns, VPM segments), round trips of several markers
// with gaps, hostile files, and every prefix of written files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "animation/animationsettings.h"
#include "animation/fcurve.h"
#include "attributes/marker.h"
#include "formats/motion/motionscene.h"
#include "formats/motion/streamoptionsmotion.h"
#include "formats/motion/trackerfiles.h"
#include "formats/motion/trackerio.h"
#include "foundation/time.h"
#include "motiontestscene.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takenode.h"

using namespace zyn;

namespace {

// One frame at 30 frames per second, as the options give it.
NTime TrackerPeriod() {
    // Uses the same SetFrameRate call as WriteTracker, so keys placed at multiples of this period
    // lie on the frame times the writers are asked for.
    NStreamOptionsMotion options;
    options.SetFrameRate(0, 30.0);
    return options.GetFramePeriod();
}

// Markers under an unmarked holder: marker k at frame f sits at (10k + f, 2f - k, 0.5k) turned by
// (5f, 10k, -3f) degrees; the occluded (node, frame) pairs get an "Occlusion" key of 1, the others 0.
struct TrackerScene {
    // Builds the scene graph first and then keys each marker. The io layer is started before the
    // scene is created. An occluded pair is (marker index, frame index), both from 0, so {1, 2}
    // hides the second marker in the third frame.
    TrackerScene(int markers, int frames, const std::vector<std::pair<int, int>>& occluded = {}) {
        StartIoLayer();
        scene = manager.CreateScene();
        NZynNode* holder = manager.CreateNode("Holder");
        scene->GetRootNode()->AddChild(holder);
        const NTime period = TrackerPeriod();
        for (int k = 0; k < markers; ++k) {
            NZynNode* node = manager.CreateNode(("M" + std::to_string(k)).c_str());
            NZynMarker* marker = manager.CreateMarker();
            marker->SetMarkerType(NZynMarker::MarkerOptical);
            node->SetNodeAttribute(marker);
            holder->AddChild(node);
            NZynTakeNode* take = node->AddTakeNode("Take");
            node->SetCurrentTakeNode("Take");
            // The mark is what gets a node exported: WhatIsLeftOut clears it and the BRD and VPM
            // files come out empty. The holder stays unmarked, so it adds no columns, lines or
            // segment.
            node->SetMark(true, false);
            // The first six slots follow the channel order of Value, which lets the loop below
            // index both with the same c. Reordering one without the other would key the wrong
            // channels.
            NFCurve* curves[7] = {take->GetTranslationX(), take->GetTranslationY(), take->GetTranslationZ(),
                                  take->GetRotationX(),    take->GetRotationY(),    take->GetRotationZ(),
                                  take->GetOcclusion()};
            for (int f = 0; f < frames; ++f) {
                bool hidden = false;
                // Inside this loop "node" is the marker index from the pair and hides the node
                // pointer declared above.
                for (auto [node, frame] : occluded) {
                    hidden = hidden || (node == k && frame == f);
                }
                // The time is a product, not a running sum, so the tests get the identical key
                // time back from period * f.
                const NTime time = period * f;
                for (int c = 0; c < 6; ++c) {
                    curves[c]->KeyAppend(time, static_cast<float>(Value(k, f, c)));
                }
                curves[6]->KeyAppend(time, hidden ? 1.0f : 0.0f);
            }
            nodes.push_back(node);
        }
    }

    // The one source of truth for keyed and expected values. Marker 1 at frame 1 gives 11, 1, 0.5,
    // 5, 10, -3, which is the second half of the second MOV line in the exact text test. It is
    // static so that the round trips can call it without a scene; c must be 0 to 5.
    static double Value(int k, int f, int c) {
        const double values[6] = {10.0 * k + f, 2.0 * f - k, 0.5 * k, 5.0 * f, 10.0 * k, -3.0 * f};
        return values[c];
    }

    // The scene and the nodes come from this manager, and nothing here releases them one by one,
    // so the raw pointers below are for use only while this struct lives.
    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    std::vector<NZynNode*> nodes;
};

// Writes the scene through one writer class and returns the text of the resulting file. Without ok
// a failed Write is a test failure; with ok the result is handed to the caller, who expects a
// failure or wants to check it. The file name is the same for every call, so each call replaces
// the text of the one before.
template <class Writer>
std::string WriteTracker(NZynScene* scene, NZynObjectManager& manager, int frames, bool* ok = nullptr,
                         void (*adjust)(NStreamOptionsMotion&) = nullptr, std::string* error = nullptr) {
    const std::filesystem::path path = motiontest::TempFolder() / "tracker.out";
    Writer writer(&manager);
    EXPECT_TRUE(writer.Open(path.c_str()));
    auto* options = static_cast<NStreamOptionsMotion*>(writer.CreateStreamOptions());
    options->SetFrameCount(frames);
    options->SetFrameRate(0, 30.0);
    // Runs after the defaults are set, so a test can override any of them. It is a plain function
    // pointer, hence the lambdas passed here cannot capture.
    if (adjust != nullptr) {
        adjust(*options);
    }
    const bool written = writer.Write(scene, options);
    if (ok != nullptr) {
        *ok = written;
    } else {
        EXPECT_TRUE(written) << writer.GetLastErrorString();
    }
    // The message is taken before Close, so it is the one that Write left.
    if (error != nullptr) {
        *error = writer.GetLastErrorString();
    }
    // Close puts the file in place only after a Write that succeeded.
    EXPECT_EQ(writer.Close(), written);
    // The options came from CreateStreamOptions and are released here, once the writer has
    // finished with them.
    options->Destroy();
    // Reading has to wait for Close, because before it the finished file is not yet in place.
    return motiontest::ReadText(path);
}

// Reads text into a fresh scene; the options (the caller destroys them) or null, with the reader's error.
template <class Reader> struct TrackerRead {
    // Runs the whole import in the constructor: open, scan for options, apply overrides, read,
    // then copy the results out. The reader is local and gone afterwards, so its messages are kept
    // as strings of this struct. A negative frames or optical leaves what the scan chose.
    TrackerRead(const std::string& fileText, const char* name, int frames = -1, int optical = -1)
        : text(fileText) {
        StartIoLayer();
        scene = manager.CreateScene();
        Reader reader(&manager);
        // The reader is given the address of the member copy, not of the argument, so a temporary
        // string passed by a test stays valid for the whole read.
        EXPECT_TRUE(reader.OpenMemory(text.data(), text.size(), name));
        options = static_cast<NStreamOptionsMotion*>(reader.GetReadOptions(true));
        // A file can already be refused by the scan. Then read stays false and the scan's error is
        // kept, so a test can check read and error without knowing which of the two steps failed.
        if (options == nullptr) {
            error = reader.GetLastErrorID();
            errorText = reader.GetLastErrorString();
            return;
        }
        if (frames >= 0) {
            options->SetFrameCount(frames);
        }
        if (optical >= 0) {
            options->SetOption(NStreamOptionsMotion::ImportAsOpticalSegments, optical);
        }
        // GetReadOptions must come first: Read takes the options which the scan filled in, as
        // changed by the two overrides above.
        read = reader.Read(scene, options);
        error = reader.GetLastErrorID();
        errorText = reader.GetLastErrorString();
        NString status;
        reader.GetStatusText(status);
        statusText = status.Buffer();
    }
    // The options are null after a refused scan. They are released in the destructor body, which
    // runs before the manager member is destroyed.
    ~TrackerRead() {
        if (options != nullptr) {
            options->Destroy();
        }
    }
    // Looks a node up by its name with the "Model::" prefix added, so callers pass
    // "VPM:reference". The result is null when the import made no such node, which the tests of
    // failed reads rely on.
    NZynNode* Parent(const char* name) const {
        return motiontest::FindNode(scene->GetRootNode(), (std::string("Model::") + name).c_str());
    }
    // Channels 0 to 2 are translation, 3 to 5 rotation and 6 to 8 scaling, each in X, Y, Z order;
    // 9 stands for occlusion. The node needs a current take, since its curves are taken from
    // there.
    NFCurve* Curve(NZynNode* node, int channel) const {
        NFCurve* curves[9];
        NZynTakeNode* take = node->GetCurrentTakeNode();
        GetTransformCurves(take, curves, 9);
        return channel < 9 ? curves[channel] : take->GetOcclusion();
    }

    std::string text;
    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    NStreamOptionsMotion* options = nullptr;
    bool read = false;
    // The starting value stands for no reader having reported yet; both ways through the
    // constructor overwrite it.
    int error = -1;
    std::string errorText;
    std::string statusText;
};

// The reducer off while a test counts keys.
struct NoReducer {
    // The switch is a global one, so it has to be put back for the tests that follow. Doing that
    // in the destructor covers a test which leaves early through a failed ASSERT as well. With the
    // reducer on, runs of equal keys could be dropped and the key counts would not match the frame
    // counts.
    NoReducer() : was(GetApplyConstantKeyReducer()) { SetApplyConstantKeyReducer(false); }
    ~NoReducer() { SetApplyConstantKeyReducer(was); }
    bool was;
};

// Counts newline characters, so a last line without one is not counted. The lines compared here
// each end in a newline.
int CountLines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

TEST(TrackerFiles, BrdLineOfTwoAndAQuarterSeconds) {
    const std::filesystem::path path = motiontest::TempFolder() / "line.brd";
    NBrdFile file;
    ASSERT_TRUE(file.Open(path.c_str(), "w"));
    NTime time;
    time.SetSecondDouble(2.25);
    // The time is split into whole seconds and microseconds: 2.25 s becomes "2" and "250000". The
    // fourth component of the position is not written, while the quaternion is written in full, x,
    // y, z, w.
    file.WriteRecord(7, 3, NZynVector4(1.5, -2, 0, 0), NZynQuaternion(0, 0, 0.6, 0.8), time);
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(motiontest::ReadText(path), "7\t3\tP\t1.5\t-2\t0\tQ\t0\t0\t0.6\t0.8\t2\t250000\n");
}

TEST(TrackerFiles, LineReadersAcceptAndReject) {
    struct BrdCase {
        const char* line;
        bool ok;
    };
    // Spaces and tabs both separate fields. The rejected lines each break one rule: the P tag, the
    // Q tag, the number of fields, and a frame that must be a whole number.
    const BrdCase brdCases[] = {
        {"7 3 P 1.5 -2 0 Q 0 0 0.6 0.8 2 250000", true},
        {"7\t3\tP\t1.5\t-2\t0\tQ\t0\t0\t0.6\t0.8\t2\t250000", true},
        {"7 3 X 1.5 -2 0 Q 0 0 0.6 0.8 2 250000", false},
        {"7 3 P 1.5 -2 0 R 0 0 0.6 0.8 2 250000", false},
        {"7 3 P 1.5 -2 0 Q 0 0 0.6 0.8 2", false},
        {"7.5 3 P 1.5 -2 0 Q 0 0 0.6 0.8 2 250000", false},
    };
    for (const BrdCase& c : brdCases) {
        NBrdFile file;
        ASSERT_TRUE(file.OpenMemory(c.line, std::strlen(c.line)));
        long long frame = 0;
        long long node = 0;
        NZynVector4 position;
        NZynQuaternion rotation;
        NTime time;
        // The outputs are checked only for accepted lines, since nothing here says what a rejected
        // line leaves in them.
        EXPECT_EQ(file.ReadRecord(frame, node, position, rotation, time, true), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(frame, 7);
            EXPECT_EQ(node, 3);
            EXPECT_EQ(position[1], -2.0);
            EXPECT_EQ(rotation[3], 0.8);
            EXPECT_DOUBLE_EQ(time.GetSecondDouble(), 2.25);
        }
    }
    // MOV: a trailing word fails the column count; a short row is padded with zeros.
    struct MovCase {
        const char* text;
        bool ok;
        int columns;
    };
    const MovCase movCases[] = {
        {"0.5 1 2 3\n1 4 5\n", true, 4}, {"0.5 1 2 3 end\n", false, 4}, {"", true, 0}};
    // The count is checked on failure too: "0.5 1 2 3 end" is refused but still reports the 4
    // numbers before the word. An empty text is no error and has 0 columns. Starting from -1 shows
    // that the call set the value in each case.
    for (const MovCase& c : movCases) {
        NMovFile file;
        ASSERT_TRUE(file.OpenMemory(c.text, std::strlen(c.text)));
        int columns = -1;
        EXPECT_EQ(file.CountColumns(columns), c.ok) << c.text;
        EXPECT_EQ(columns, c.columns);
    }
    NMovFile mov;
    // The blank line in the middle is neither counted nor returned as a row, which gives 2 lines
    // and makes "1 4 5" the second row.
    const char* movText = "0.5 1 2 3\n\n1 4 5\n";
    ASSERT_TRUE(mov.OpenMemory(movText, std::strlen(movText)));
    long long lines = 0;
    ASSERT_TRUE(mov.CountLines(lines));
    EXPECT_EQ(lines, 2);
    double row[4];
    // The last argument starts again at the top of the text, which is needed because CountLines
    // has just run through it. The next call passes false and goes on to the following row.
    ASSERT_TRUE(mov.ReadRow(row, 4, true));
    ASSERT_TRUE(mov.ReadRow(row, 4, false));
    EXPECT_EQ(row[0], 1.0);
    EXPECT_EQ(row[2], 5.0);
    // The row "1 4 5" has three values for four columns, so the last one is filled with 0 rather
    // than left from the row before.
    EXPECT_EQ(row[3], 0.0);
    EXPECT_FALSE(mov.ReadRow(row, 4, false));
    // VPM segment headers.
    struct VpmCase {
        const char* text;
        bool ok;
    };
    // The keywords are matched without regard to case. The header is refused for a zero frame
    // time, an empty name, a negative count, swapped lines and a missing line.
    const VpmCase vpmCases[] = {
        {"Segment:\tHips\nFrames:\t3\nFrame Time:\t0.5\n", true},
        {"SEGMENT: Hips\nframes: 3\nframe time: 0.5\n", true},
        {"Segment:\tHips\nFrames:\t3\nFrame Time:\t0\n", false},
        {"Segment:\nFrames:\t3\nFrame Time:\t0.5\n", false},
        {"Segment:\tHips\nFrames:\t-1\nFrame Time:\t0.5\n", false},
        {"Segment:\tHips\nFrame Time:\t0.5\nFrames:\t3\n", false},
        {"Segment:\tHips\nFrames:\t3\n", false},
    };
    for (const VpmCase& c : vpmCases) {
        NVpmFile file;
        ASSERT_TRUE(file.OpenMemory(c.text, std::strlen(c.text)));
        NString name;
        int frames = 0;
        double frameTime = 0;
        EXPECT_EQ(file.ReadSegmentHeader(name, frames, frameTime, true), c.ok) << c.text;
        if (c.ok) {
            EXPECT_STREQ(name, "Hips");
            EXPECT_EQ(frames, 3);
            EXPECT_EQ(frameTime, 0.5);
        }
    }
    // A VPM row: inches to centimetres, scaling always 1.
    const char* rowText = "X\nH1 H2\nU1\n1 2 3 10 20 30 50 50 50\n";
    NVpmFile vpm;
    ASSERT_TRUE(vpm.OpenMemory(rowText, std::strlen(rowText)));
    // Rewind comes before SkipColumnHeaders, and together they leave the reader at the row of
    // numbers although three lines of text stand before it.
    ASSERT_TRUE(vpm.Rewind());
    ASSERT_TRUE(vpm.SkipColumnHeaders());
    NZynVector4 t, r, s;
    ASSERT_TRUE(vpm.ReadRow(t, r, s));
    // 2 inches times 2.54 is 5.08 centimetres. The rotation below is in degrees already and passes
    // unchanged, and the 50 percent scaling of the row is dropped.
    EXPECT_DOUBLE_EQ(t[1], 5.08);
    EXPECT_EQ(r[2], 30.0);
    EXPECT_EQ(s, NZynVector4(1, 1, 1, 1));
    EXPECT_FALSE(vpm.ReadRow(t, r, s));
}

TEST(TrackerWriters, ExactTextOfTwoMarkersOverTwoFrames) {
    TrackerScene source(2, 2);
    // One line per marker and frame, with the frame as the outer order. Marker 1 at frame 0 is
    // turned 10 degrees about Y, which gives sin 5° = 0.0871557 and cos 5° = 0.996195. Frame 1
    // lies at 1/30 s, written as 0 seconds and 33333.3 microseconds. Numbers carry six significant
    // digits.
    const std::string brd = WriteTracker<NWriterBrd>(source.scene, source.manager, 2);
    EXPECT_EQ(brd, "0\t0\tP\t0\t0\t0\tQ\t0\t0\t0\t1\t0\t0\n"
                   "0\t1\tP\t10\t-1\t0.5\tQ\t0\t0.0871557\t0\t0.996195\t0\t0\n"
                   "1\t0\tP\t1\t2\t0\tQ\t0.0436044\t-0.00114182\t-0.026152\t0.998706\t0\t33333.3\n"
                   "1\t1\tP\t11\t1\t0.5\tQ\t0.0457178\t0.0859055\t-0.0298529\t0.994806\t0\t33333.3\n");
    // One line per frame: the time, then nine values for each marker in turn. Each value is
    // followed by a tab, so a line ends in a tab before its newline.
    const std::string mov = WriteTracker<NWriterMov>(source.scene, source.manager, 2);
    EXPECT_EQ(mov, "0\t0\t0\t0\t0\t0\t0\t1\t1\t1\t10\t-1\t0.5\t0\t10\t0\t1\t1\t1\t\n"
                   "0.0333333\t1\t2\t0\t5\t0\t-3\t1\t1\t1\t11\t1\t0.5\t5\t10\t-3\t1\t1\t1\t\n");
    // Grouped by marker instead of by frame, each with its own header. Translations are divided by
    // 2.54, so 10 cm becomes 3.93701 inches, and a scaling of 1 becomes 100 percent.
    const std::string vpm = WriteTracker<NWriterVpm>(source.scene, source.manager, 2);
    const std::string columns =
        "XTRAN\tYTRAN\tZTRAN\tXROT\tYROT\tZROT\tXSCALE\tYSCALE\tZSCALE\n"
        "INCHES\tINCHES\tINCHES\tDEGREES\tDEGREES\tDEGREES\tPERCENT\tPERCENT\tPERCENT\n";
    EXPECT_EQ(vpm, "Segment:\tM0\nFrames:\t2\nFrame Time:\t0.0333333\n" + columns +
                       "0\t0\t0\t0\t0\t0\t100\t100\t100\n"
                       "0.393701\t0.787402\t0\t5\t0\t-3\t100\t100\t100\n"
                       "Segment:\tM1\nFrames:\t2\nFrame Time:\t0.0333333\n" +
                       columns +
                       "3.93701\t-0.393701\t0.19685\t0\t10\t0\t100\t100\t100\n"
                       "4.33071\t0.393701\t0.19685\t5\t10\t-3\t100\t100\t100\n");
}

TEST(TrackerWriters, WhatIsLeftOut) {
    // No marked node: BRD and VPM empty, MOV lines of the time alone.
    {
        TrackerScene source(2, 3);
        // Clears the marks set by TrackerScene, leaving the nodes and their keys in place, so the
        // mark alone decides what is exported.
        for (NZynNode* node : source.nodes) {
            node->SetMark(false, false);
        }
        EXPECT_EQ(WriteTracker<NWriterBrd>(source.scene, source.manager, 3), "");
        EXPECT_EQ(WriteTracker<NWriterVpm>(source.scene, source.manager, 3), "");
        EXPECT_EQ(WriteTracker<NWriterMov>(source.scene, source.manager, 2), "0\t\n0.0333333\t\n");
    }
    // Occluded frames are written unless the gaps option is 0.
    {
        TrackerScene source(2, 4, {{1, 2}, {1, 3}});
        // Two markers over four frames give 8 lines. Marker 1 is hidden in frames 2 and 3, so the
        // second export has 8 - 2 = 6.
        EXPECT_EQ(CountLines(WriteTracker<NWriterBrd>(source.scene, source.manager, 4)), 8);
        const std::string gaps =
            WriteTracker<NWriterBrd>(source.scene, source.manager, 4, nullptr, [](auto& o) {
                o.SetOption(NStreamOptionsMotion::ExportGapsAsValidData, 0);
            });
        EXPECT_EQ(CountLines(gaps), 6);
        // The text searched for is the start of a BRD line: frame 2, node 1. Node 0 must still
        // have its line for that frame, as only the hidden marker is skipped.
        EXPECT_EQ(gaps.find("2\t1\tP"), std::string::npos);
        EXPECT_NE(gaps.find("2\t0\tP"), std::string::npos);
    }
    // A single root's own motion is the identity unless the positions are global.
    {
        TrackerScene source(1, 2);
        NZynNode* root = source.nodes[0];
        // Makes the marker a direct child of the scene root. The holder is then child 0 and is
        // destroyed, which leaves the marker as the one top node.
        source.scene->GetRootNode()->AddChild(root);
        source.scene->GetRootNode()->GetChild(0)->SetMark(false, false);
        source.manager.DestroyNode(source.scene->GetRootNode()->GetChild(0), false);
        ASSERT_EQ(source.scene->GetRootNode()->GetChildCount(), 1);
        const std::string local = WriteTracker<NWriterMov>(source.scene, source.manager, 2);
        // The first line is cut off because it proves nothing: marker 0 at frame 0 is all zeros
        // with either option. At frame 1 its motion is (1, 2, 0) and (5, 0, -3), so the second
        // line tells the identity from the real motion.
        EXPECT_EQ(local.substr(local.find('\n') + 1), "0.0333333\t0\t0\t0\t0\t0\t0\t1\t1\t1\t\n");
        const std::string global =
            WriteTracker<NWriterMov>(source.scene, source.manager, 2, nullptr, [](auto& o) {
                o.SetOption(NStreamOptionsMotion::ExportFromGlobalPosition, 1);
            });
        EXPECT_EQ(global.substr(global.find('\n') + 1), "0.0333333\t1\t2\t0\t5\t0\t-3\t1\t1\t1\t\n");
    }
    // MOV without channels fails; no frames write nothing.
    {
        TrackerScene source(1, 2);
        bool ok = true;
        std::string error;
        WriteTracker<NWriterMov>(
            source.scene, source.manager, 2, &ok,
            [](auto& o) {
                // With the three kinds of channel off a MOV line would hold no marker values, and
                // the writer refuses this with an error instead of writing bare times. Compare the
                // unmarked scene above, which does succeed with bare times.
                o.SetOption(NStreamOptionsMotion::Translation, 0);
                o.SetOption(NStreamOptionsMotion::Rotation, 0);
                o.SetOption(NStreamOptionsMotion::Scaling, 0);
            },
            &error);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, "No animation to export.");
        // Zero frames is a success for each writer, as no ok pointer is passed. BRD and MOV
        // consist of frame lines alone and are empty, while VPM still writes the header of each
        // marker with a count of 0.
        EXPECT_EQ(WriteTracker<NWriterBrd>(source.scene, source.manager, 0), "");
        EXPECT_EQ(WriteTracker<NWriterMov>(source.scene, source.manager, 0), "");
        EXPECT_EQ(WriteTracker<NWriterVpm>(source.scene, source.manager, 0),
                  "Segment:\tM0\nFrames:\t0\nFrame Time:\t0.0333333\n"
                  "XTRAN\tYTRAN\tZTRAN\tXROT\tYROT\tZROT\tXSCALE\tYSCALE\tZSCALE\n"
                  "INCHES\tINCHES\tINCHES\tDEGREES\tDEGREES\tDEGREES\tPERCENT\tPERCENT\tPERCENT\n");
    }
}

TEST(TrackerWriters, ErrorsOfOpenOptionsAndDisk) {
    TrackerScene source(1, 2);
    NWriterBrd writer(&source.manager);
    // The steps share one writer and their order matters: first a Write with no file open, then an
    // Open that fails, then an open file without options, and last a real write. Each error must
    // replace the one before it.
    EXPECT_FALSE(writer.Write(source.scene, nullptr));
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorFileNotOpened);
    EXPECT_FALSE(writer.Open("/nonexistent-folder/x.brd"));
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorFileNotOpened);
    EXPECT_STREQ(writer.GetLastErrorString(),
                 "Unable to create file /nonexistent-folder/x.brd: No such file or directory");
    // A Linux device which can be opened for writing but reports a full disk when data reaches it.
    ASSERT_TRUE(writer.Open("/dev/full"));
    // The missing options are reported without closing the file: the later Write goes to the same
    // open writer.
    EXPECT_FALSE(writer.Write(source.scene, nullptr));
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorOptionsNotSet);
    auto* options = static_cast<NStreamOptionsMotion*>(writer.CreateStreamOptions());
    // Far more frames than the two that have keys, to produce enough output to reach the device.
    options->SetFrameCount(20000);
    const bool written = writer.Write(source.scene, options);
    const bool closed = writer.Close();
    // Buffering decides whether the full disk shows up in Write or only when Close flushes the
    // rest, so it is enough that one of the two fails. The error id must be the same either way.
    EXPECT_FALSE(written && closed);
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorOutOfDiskSpace);
    options->Destroy();
}

TEST(TrackerReaders, BrdScanFramesRateAndGaps) {
    NoReducer noReducer;
    // Frames 10 to 19 of node 1, frame 12 missing for node 5, two lines of node 5 frame 13.
    std::string text;
    for (int f = 10; f < 20; ++f) {
        // The integer division gives the whole seconds, 0 for these frames, and the remainder
        // gives the microseconds: frame 13 becomes 13 x 1000000 / 30 = 433333.333.
        const std::string seconds = std::to_string(f / 30);
        const std::string micro = std::to_string((f % 30) * 1000000.0 / 30.0);
        text += std::to_string(f) + " 1 P " + std::to_string(f) + " 0 0 Q 0 0 0 1 " + seconds + " " + micro +
                "\n";
        if (f != 12) {
            // Node 1 moves along X and node 5 along Y, each by its frame number, so a value on the
            // wrong marker or axis would be noticed.
            text += std::to_string(f) + " 5 P 0 " + std::to_string(f) + " 0 Q 0 0 0 1 " + seconds + " " +
                    micro + "\n";
        }
    }
    // The repeated line stands at the end, out of frame order, and carries 99 where the first one
    // had 13.
    text += "13 5 P 0 99 0 Q 0 0 0 1 0 433333.333\n";
    TrackerRead<NReaderBrd> read(text, "walk.brd");
    ASSERT_NE(read.options, nullptr);
    // Frames 10 to 19 count as 19 - 10 + 1 = 10; numbering from a frame other than 0 does not add
    // empty frames. The start time is that of frame 10, 10/30 s.
    EXPECT_EQ(read.options->GetFrameCount(), 10);
    EXPECT_NEAR(read.options->GetFrameRate(), 30.0, 1e-6);
    EXPECT_NEAR(read.options->GetStartTime().GetSecondDouble(), 1.0 / 3.0, 1e-9);
    ASSERT_TRUE(read.read) << read.errorText;
    NZynNode* parent = read.Parent("BRD:reference");
    ASSERT_NE(parent, nullptr);
    ASSERT_EQ(parent->GetChildCount(), 2);
    EXPECT_STREQ(parent->GetChild(0)->GetName(), "Model::Marker1");
    EXPECT_STREQ(parent->GetChild(1)->GetName(), "Model::Marker5");
    NZynNode* five = parent->GetChild(1);
    NFCurve* ty = read.Curve(five, 1);
    NFCurve* occlusion = read.Curve(five, 9);
    // Ten keys although node 5 has no line for frame 12: a gap is filled in, not left without a
    // key.
    ASSERT_EQ(ty->KeyGetCount(), 10);
    ASSERT_EQ(occlusion->KeyGetCount(), 10);
    const NTime period = read.options->GetFramePeriod();
    for (int slot = 0; slot < 10; ++slot) {
        const NFCurveKey key = ty->KeyGet(slot);
        EXPECT_EQ(key.GetTime(), read.options->GetStartTime() + period * slot);
        // Slot 2 is the missing frame 12 and holds the 11 of the frame before it. Slot 3 is frame
        // 13, where the later of its two lines wins with 99. The other slots hold their own frame
        // number.
        const double expected = slot == 2 ? 11.0 : slot == 3 ? 99.0 : 10.0 + slot;
        EXPECT_EQ(key.GetValue(), expected) << slot;
        // Just the frame without a line is marked occluded; the repeated one counts as seen.
        EXPECT_EQ(occlusion->KeyGet(slot).GetValue(), slot == 2 ? 1.0f : 0.0f) << slot;
    }
    // The take is named after the file, without the extension.
    EXPECT_STREQ(read.scene->GetCurrentTakeName(), "walk");
}

TEST(TrackerReaders, MovMarkersFromColumnsAndTheRate) {
    NoReducer noReducer;
    std::string text;
    // Nineteen columns: the time and 18 values, enough for two markers of nine. A value is its
    // column times 100 plus its row, so it tells where it was read from. Times start at 0.5 s and
    // step by 1/60 s.
    for (int j = 0; j < 12; ++j) {
        text += std::to_string(0.5 + j / 60.0);
        for (int c = 1; c < 19; ++c) {
            text += "\t" + std::to_string(c * 100 + j);
        }
        text += "\t\n";
    }
    struct Case {
        int translation, rotation, scaling;
        int markers;
    };
    // The 18 values are shared out by the kinds switched on, three numbers per kind: 18 / 9 = 2,
    // 18 / 3 = 6 and 18 / 6 = 3 markers.
    const Case cases[] = {{1, 1, 1, 2}, {1, 0, 0, 6}, {0, 1, 1, 3}};
    for (const Case& c : cases) {
        StartIoLayer();
        NZynObjectManager manager;
        NZynScene* scene = manager.CreateScene();
        NReaderMov reader(&manager);
        ASSERT_TRUE(reader.OpenMemory(text.data(), text.size(), "m.mov"));
        auto* options = static_cast<NStreamOptionsMotion*>(reader.GetReadOptions(true));
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->GetFrameCount(), 12);
        // The times are printed with six decimals, so the rate worked out from them is close to 60
        // but not exact.
        EXPECT_NEAR(options->GetFrameRate(), 60.0, 1e-3);
        EXPECT_NEAR(options->GetStartTime().GetSecondDouble(), 0.5, 1e-9);
        // The channel options are set after the scan and before Read. The marker count therefore
        // has to be worked out from them in Read, not fixed by the scan.
        options->SetOption(NStreamOptionsMotion::Translation, c.translation);
        options->SetOption(NStreamOptionsMotion::Rotation, c.rotation);
        options->SetOption(NStreamOptionsMotion::Scaling, c.scaling);
        options->SetOption(NStreamOptionsMotion::ImportAsOpticalSegments, 1);
        ASSERT_TRUE(reader.Read(scene, options));
        // The optical option changes the parent's name from "MOV:reference" to "MOV:optical".
        NZynNode* parent = motiontest::FindNode(scene->GetRootNode(), "Model::MOV:optical");
        ASSERT_NE(parent, nullptr);
        ASSERT_EQ(parent->GetChildCount(), c.markers);
        // The last marker's first channel starts at column 1 + (markers - 1) x 3 x kinds.
        const int kinds = c.translation + c.rotation + c.scaling;
        NZynNode* last = parent->GetChild(c.markers - 1);
        NFCurve* curves[9];
        GetTransformCurves(last->GetCurrentTakeNode(), curves, 9);
        // Translation X, or else scaling X (rotations may be unrolled by the rotation filter).
        NFCurve* first = c.translation ? curves[0] : curves[6];
        // With translation alone the last of six markers starts at 1 + 5 x 3 = 16, so row 11 holds
        // 1611. With rotation and scaling the last of three starts at 1 + 2 x 6 = 13, and its
        // scaling X is 3 further, again 16. With the three kinds on it is 1 + 9 = 10.
        const int column = 1 + (c.markers - 1) * 3 * kinds + (c.translation ? 0 : 3);
        ASSERT_EQ(first->KeyGetCount(), 12);
        EXPECT_EQ(first->KeyGet(11).GetValue(), column * 100 + 11);
        options->SetOption(NStreamOptionsMotion::Translation, 0);
        options->SetOption(NStreamOptionsMotion::Rotation, 0);
        options->SetOption(NStreamOptionsMotion::Scaling, 0);
        // The same reader and options are used for a second read. With no kind of channel chosen
        // there is nothing to share the columns among, and the read fails with its own message.
        EXPECT_FALSE(reader.Read(scene, options));
        EXPECT_STREQ(reader.GetLastErrorString(), "No animation to import.");
        options->Destroy();
    }
}

TEST(TrackerReaders, VpmSegmentsFramesAndDuplicates) {
    NoReducer noReducer;
    auto segment = [](const char* name, int rows) {
        std::string s = std::string("Segment:\t") + name + "\nFrames:\t" + std::to_string(rows) +
                        "\nFrame Time:\t0.04\nXTRAN\tYTRAN\tZTRAN\tXROT\tYROT\tZROT\tXSCALE\tYSCALE\tZSCALE\n"
                        "INCHES\tINCHES\tINCHES\tDEGREES\tDEGREES\tDEGREES\tPERCENT\tPERCENT\tPERCENT\n";
        // Row i lies at i inches on X. The scaling is 50 percent so that a reader which kept it
        // would give 0.5 instead of 1.
        for (int i = 0; i < rows; ++i) {
            s += std::to_string(i) + "\t0\t0\t0\t0\t0\t50\t50\t50\n";
        }
        return s;
    };
    const std::string two = segment("A", 100) + segment("B", 100);
    TrackerRead<NReaderVpm> read(two, "v.vpm", 50);
    ASSERT_TRUE(read.read) << read.errorText;
    // The rate comes from the frame time in the header: 1 / 0.04 = 25.
    EXPECT_NEAR(read.options->GetFrameRate(), 25.0, 1e-9);
    NZynNode* parent = read.Parent("VPM:reference");
    ASSERT_NE(parent, nullptr);
    ASSERT_EQ(parent->GetChildCount(), 2);
    NZynNode* b = parent->GetChild(1);
    EXPECT_STREQ(b->GetName(), "Model::B");
    // Just 50 of the 100 frames are asked for. B is found all the same, so the reader has to pass
    // over the 50 unread rows of A to reach the next header.
    ASSERT_EQ(read.Curve(b, 0)->KeyGetCount(), 50);
    // Row 49 of B is 49 inches, or 124.46 cm. The expected value is narrowed to float first,
    // because the curve keeps floats and the comparison is nearly exact.
    EXPECT_DOUBLE_EQ(read.Curve(b, 0)->KeyGet(49).GetValue(), static_cast<float>(49 * 2.54));
    EXPECT_EQ(read.Curve(b, 6)->KeyGet(0).GetValue(), 1.0f);
    // A broken second segment ends the import quietly with the first.
    TrackerRead<NReaderVpm> broken(segment("A", 3) + segment("B", 3).substr(0, 150), "v.vpm");
    // The header and column lines of a segment take 161 characters here, so the cut at 150 falls
    // in the units line and B has no row at all.
    ASSERT_TRUE(broken.read);
    EXPECT_EQ(broken.Parent("VPM:reference")->GetChildCount(), 1);
    // Duplicate names fail with the message.
    TrackerRead<NReaderVpm> duplicates(segment("A", 2) + segment("A", 2), "v.vpm");
    EXPECT_FALSE(duplicates.read);
    EXPECT_EQ(duplicates.error, NReader::ErrorFileCorrupted);
    // Searching backwards from position 0 tests whether the text starts with this phrase; the rest
    // of the message is left open.
    EXPECT_EQ(duplicates.statusText.rfind("Duplicate names found in v.vpm:", 0), 0u) << duplicates.statusText;
}

TEST(TrackerReaders, RoundTripsOfMarkersWithGaps) {
    const std::vector<std::pair<int, int>> occluded = {{1, 3}, {1, 4}, {2, 0}};
    // The reducer stays on in this test, which is why it compares evaluated curves instead of
    // counting keys.
    TrackerScene source(3, 8, occluded);
    const NTime period = TrackerPeriod();
    auto nodeOf = [](NZynNode* parent, int k) { return parent->GetChild(k); };
    // BRD: occluded frames left out come back as occluded, holding the last valid position (or zeros
    // before the first).
    {
        const std::string text =
            WriteTracker<NWriterBrd>(source.scene, source.manager, 8, nullptr, [](auto& o) {
                o.SetOption(NStreamOptionsMotion::ExportGapsAsValidData, 0);
            });
        TrackerRead<NReaderBrd> read(text, "r.brd");
        ASSERT_TRUE(read.read);
        // Marker 2 has no line for frame 0, but marker 0 is never hidden, so its lines still give
        // the full range of 8 frames.
        EXPECT_EQ(read.options->GetFrameCount(), 8);
        NZynNode* parent = read.Parent("BRD:reference");
        ASSERT_EQ(parent->GetChildCount(), 3);
        for (int k = 0; k < 3; ++k) {
            NZynNode* node = nodeOf(parent, k);
            EXPECT_EQ(std::string(node->GetName()), "Model::Marker" + std::to_string(k));
            for (int f = 0; f < 8; ++f) {
                bool hidden = false;
                int shown = f;
                for (auto [n, frame] : occluded) {
                    hidden = hidden || (n == k && frame == f);
                }
                // Steps back to the last frame in which the marker was seen. Marker 1 at frame 4
                // goes to 3 and then to 2. Marker 2 at frame 0 goes to -1, which means nothing was
                // seen yet and the expected values are zeros. The condition repeats the pairs of
                // the occluded list and must be changed with it.
                while (shown >= 0 && ((k == 1 && (shown == 3 || shown == 4)) || (k == 2 && shown == 0))) {
                    --shown;
                }
                const NTime time = period * f;
                EXPECT_EQ(read.Curve(node, 9)->Evaluate(time), hidden ? 1.0 : 0.0) << k << " " << f;
                for (int c = 0; c < 6; ++c) {
                    const double expected = shown < 0 ? 0.0 : TrackerScene::Value(k, shown, c);
                    // The rotations went through quaternions of six digits and back to angles, so
                    // they are compared with a tolerance.
                    EXPECT_NEAR(read.Curve(node, c)->Evaluate(time), expected, 1e-3) << k << f << c;
                }
            }
        }
    }
    // MOV and VPM: every frame, every channel.
    {
        // The gaps option is left at its default, so the hidden frames are written with their real
        // values and come back exactly like the others.
        const std::string text = WriteTracker<NWriterMov>(source.scene, source.manager, 8);
        TrackerRead<NReaderMov> read(text, "r.mov");
        ASSERT_TRUE(read.read);
        NZynNode* parent = read.Parent("MOV:reference");
        ASSERT_EQ(parent->GetChildCount(), 3);
        for (int k = 0; k < 3; ++k) {
            for (int f = 0; f < 8; ++f) {
                for (int c = 0; c < 9; ++c) {
                    // Channels 6 to 8 are the scaling, which TrackerScene leaves unkeyed and which
                    // comes back as 1.
                    const double expected = c < 6 ? TrackerScene::Value(k, f, c) : 1.0;
                    EXPECT_NEAR(read.Curve(nodeOf(parent, k), c)->Evaluate(period * f), expected, 1e-3);
                }
            }
        }
    }
    {
        const std::string text = WriteTracker<NWriterVpm>(source.scene, source.manager, 8);
        // The -1 keeps the scanned frame count and the 1 asks for optical segments, hence the
        // parent "VPM:optical" below.
        TrackerRead<NReaderVpm> read(text, "r.vpm", -1, 1);
        ASSERT_TRUE(read.read);
        NZynNode* parent = read.Parent("VPM:optical");
        ASSERT_EQ(parent->GetChildCount(), 3);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(std::string(nodeOf(parent, k)->GetName()), "Model::M" + std::to_string(k));
            for (int f = 0; f < 8; ++f) {
                for (int c = 0; c < 6; ++c) {
                    // The tolerance grows with the value because the file keeps six significant
                    // digits in inches, not a fixed number of decimals. At 27 cm, marker 2 in
                    // frame 7, it is 2e-4 x 28 = 0.0056.
                    EXPECT_NEAR(read.Curve(nodeOf(parent, k), c)->Evaluate(period * f),
                                TrackerScene::Value(k, f, c),
                                2e-4 * (1 + std::fabs(TrackerScene::Value(k, f, c))));
                }
            }
        }
    }
}

TEST(TrackerReaders, HostileFilesFailWithoutAllocating) {
    struct Case {
        const char* name;
        std::string text;
    };
    // Small texts that claim a great deal of data or break off: a frame number two thousand
    // million away, a line without its last field, a huge count with one row, and a word among
    // numbers.
    const Case cases[] = {
        {"far.brd", "0 1 P 0 0 0 Q 0 0 0 1 0 0\n2000000000 1 P 0 0 0 Q 0 0 0 1 1 0\n"},
        {"bad.brd", "0 1 P 0 0 0 Q 0 0 0 1 0 0\n1 1 P 0 0 0 Q 0 0 0 1 0\n"},
        {"big.vpm", "Segment:\tA\nFrames:\t2000000000\nFrame Time:\t0.01\nX\nY\n1 2 3 4 5 6 7 8 9\n"},
        {"word.mov", "0 1 2 x\n"},
        // 1,000 markers (9,001 columns) over 140,000 short rows: marker-frames past the cap.
        {"wide.mov",
         [] {
             std::string text = "0";
             for (int c = 0; c < 9000; ++c) {
                 text += " 1";
             }
             text += "\n";
             for (int r = 0; r < 140000; ++r) {
                 // Each of these rows is two characters, yet it would be padded to the full width
                 // of the first row. About 298 kB of text would thus become 140 million marker
                 // frames.
                 text += "1\n";
             }
             return text;
         }()},
    };
    for (const Case& c : cases) {
        // The reader is a template argument and cannot be chosen at run time by a value, so the
        // extension picks one of three branches.
        const bool brd = std::string(c.name).find(".brd") != std::string::npos;
        const bool vpm = std::string(c.name).find(".vpm") != std::string::npos;
        // Both start at values that fail the checks below, so a branch that forgot to set them
        // would show.
        int error = -1;
        bool read = true;
        if (brd) {
            TrackerRead<NReaderBrd> r(c.text, c.name);
            error = r.error;
            read = r.read;
        } else if (vpm) {
            TrackerRead<NReaderVpm> r(c.text, c.name);
            error = r.error;
            read = r.read;
        } else {
            TrackerRead<NReaderMov> r(c.text, c.name);
            error = r.error;
            read = r.read;
        }
        EXPECT_FALSE(read) << c.name;
        // Whether the scan or the read refuses the file is left open; the error must be the same
        // in both cases.
        EXPECT_EQ(error, NReader::ErrorFileCorrupted) << c.name;
    }
    // An empty BRD file scans as one frame without nodes, and its read is refused: it holds nothing.
    TrackerRead<NReaderBrd> empty("", "e.brd");
    ASSERT_NE(empty.options, nullptr);
    // The scan gives options even for no text, so it is Read that must notice the empty file.
    EXPECT_EQ(empty.options->GetFrameCount(), 1);
    EXPECT_FALSE(empty.read);
    EXPECT_EQ(empty.error, NReader::ErrorFileCorrupted);
    EXPECT_EQ(empty.errorText, "The BRD file is empty.");
}

TEST(TrackerReaders, EveryPrefixOfWrittenFilesReadsAsAnErrorOrAScene) {
    TrackerScene source(2, 3, {{0, 1}});
    const std::string brd = WriteTracker<NWriterBrd>(source.scene, source.manager, 3);
    const std::string mov = WriteTracker<NWriterMov>(source.scene, source.manager, 3);
    const std::string vpm = WriteTracker<NWriterVpm>(source.scene, source.manager, 3);
    // Runs from the empty text up to and including the whole file. A cut inside a last number can
    // still leave a valid file, so success is allowed; what is checked is that a failure carries
    // the corrupted file error.
    for (std::size_t n = 0; n <= brd.size(); ++n) {
        TrackerRead<NReaderBrd> r(brd.substr(0, n), "p.brd");
        EXPECT_TRUE(r.read || r.error == NReader::ErrorFileCorrupted) << n;
    }
    for (std::size_t n = 0; n <= mov.size(); ++n) {
        TrackerRead<NReaderMov> r(mov.substr(0, n), "p.mov");
        EXPECT_TRUE(r.read || r.error == NReader::ErrorFileCorrupted) << n;
    }
    for (std::size_t n = 0; n <= vpm.size(); ++n) {
        TrackerRead<NReaderVpm> r(vpm.substr(0, n), "p.vpm");
        EXPECT_TRUE(r.read || r.error == NReader::ErrorFileCorrupted) << n;
    }
}

namespace {

// The keys of every curve of the markers under the tracker's parent, by marker name and channel.
std::map<std::string, std::vector<std::pair<std::int64_t, float>>> TrackerKeys(const TrackerRead<NReaderVpm>& r) {
    // Times are kept as whole ticks, so that two maps compare exactly. Scaling and occlusion are
    // left out. A missing parent gives an empty map, while a curve without keys still gets an
    // entry with an empty list.
    std::map<std::string, std::vector<std::pair<std::int64_t, float>>> keys;
    NZynNode* parent = r.Parent("VPM:reference");
    for (int i = 0; parent != nullptr && i < parent->GetChildCount(); ++i) {
        NZynNode* node = parent->GetChild(i);
        for (int c = 0; c < 6; ++c) {
            NFCurve* curve = r.Curve(node, c);
            auto& list = keys[std::string(node->GetName()) + "/" + std::to_string(c)];
            for (int k = 0; k < curve->KeyGetCount(); ++k) {
                list.emplace_back(curve->KeyAt(k).GetTime().GetTicks(), curve->KeyAt(k).GetValue());
            }
        }
    }
    return keys;
}

} // namespace

// Every length of a VPM file of three segments cut short: the read fails, or reads whole segments (a cut
// between two segments is a file of fewer segments), or keeps the whole segments before the cut and says in
// its status text where the file ends; never a segment short of keys without a word. A segment that its "Segment:" line began and the end cut inside its header
// lines is named.
TEST(TrackerReaders, EveryCutOfAVpmFileFailsOrIsTold) {
    NoReducer noReducer;
    TrackerScene source(3, 4);
    const std::string vpm = WriteTracker<NWriterVpm>(source.scene, source.manager, 4);
    TrackerRead<NReaderVpm> whole(vpm, "w.vpm");
    ASSERT_TRUE(whole.read) << whole.errorText;
    const auto all = TrackerKeys(whole);
    // Three segments of six channels each. This guards the comparison below, which would mean
    // little against an incomplete reference.
    ASSERT_EQ(all.size(), 18u);
    int silent = 0;
    int told = 0;
    // Stops one short of the full length, as the whole file was read above.
    for (std::size_t n = 0; n < vpm.size(); ++n) {
        TrackerRead<NReaderVpm> r(vpm.substr(0, n), "c.vpm");
        if (!r.read) {
            EXPECT_EQ(r.error, NReader::ErrorFileCorrupted) << n;
            EXPECT_FALSE(r.errorText.empty()) << n;
            continue;
        }
        // Any status text counts as told; its exact wording is checked after the loop for chosen
        // cuts.
        if (!r.statusText.empty()) {
            ++told;
            continue;
        }
        // A silent read holds whole segments, each with every key the whole file gives it: the cut fell
        // between two segments (nothing announces the segments to come), in the last row's last number (the
        // scaling the read does not keep), or in the blanks after it.
        const auto keys = TrackerKeys(r);
        // This flag hides the outer read of the same name; the reference keys are in "all". A
        // silent read without a single curve is not accepted as whole.
        bool whole = !keys.empty();
        for (const auto& [name, list] : keys) {
            const auto found = all.find(name);
            // Both the number of keys and each time and value have to match, so a segment short of
            // one row is caught here.
            whole = whole && found != all.end() && found->second == list;
        }
        // Fewer segments than the file's only where the cut left nothing of the next one (it fell before its
        // "Segment:" line, or in the last field of the row before, the scaling the read does not keep).
        const std::size_t next = vpm.find("Segment:", n);
        // A cut at the very start of a segment leaves nothing between n and next and passes. A cut
        // within a row or a header has a tab before the next segment and does not. After the third
        // segment has begun there is no next one, and then the read must hold the three segments.
        const bool betweenSegments =
            next != std::string::npos && vpm.substr(n, next - n).find('\t') == std::string::npos;
        if (!whole || (keys.size() < all.size() && !betweenSegments)) {
            ADD_FAILURE() << "cut at " << n << " of " << vpm.size() << " read silently:\n" << vpm.substr(0, n);
            ++silent;
        }
    }
    EXPECT_EQ(silent, 0);
    // Makes sure that the loop met cuts which were reported, as otherwise the silent count of 0
    // could come from failed reads alone.
    EXPECT_GT(told, 0);
    // The end inside the third segment's header lines.
    const std::size_t third = vpm.find("Segment:", vpm.find("Segment:", vpm.find("Segment:") + 1) + 1);
    ASSERT_NE(third, std::string::npos);
    // Keeps the "Segment:" and "Frames:" lines of the third segment. The name is therefore known
    // and can appear in the message.
    TrackerRead<NReaderVpm> header(vpm.substr(0, vpm.find("Frame Time:", third)), "h.vpm");
    EXPECT_TRUE(header.read);
    EXPECT_EQ(header.statusText, "VPM segment \"M2\": the file ends inside its header lines; the segment is "
                                 "left out.\n");
    // The end after the third segment's header lines, before its first row.
    const std::size_t rows = vpm.find('\n', vpm.find("INCHES", third)) + 1;
    // Here rows is the position just after the units line, so the text ends with complete headers
    // and no row.
    TrackerRead<NReaderVpm> row(vpm.substr(0, rows), "r.vpm");
    EXPECT_TRUE(row.read);
    EXPECT_EQ(row.statusText, "VPM segment \"M2\", row 1: the file ends before it.\n");
    // The end inside that row's line: the segment is left out the same way.
    TrackerRead<NReaderVpm> inRow(vpm.substr(0, rows + 3), "i.vpm");
    // Three characters of the row are kept, "7.8" from 20 cm = 7.87402 inches. They form a valid
    // number, but not a full row.
    EXPECT_TRUE(inRow.read) << inRow.errorText;
    EXPECT_EQ(inRow.statusText, "VPM segment \"M2\", row 1: the file ends inside it, in line " +
                                    std::to_string(std::count(vpm.begin(), vpm.begin() + rows, '\n') + 1) +
                                    ".\n");
    // In the first segment's header lines nothing is whole: the read fails with that text.
    TrackerRead<NReaderVpm> first(vpm.substr(0, vpm.find("XTRAN")), "f.vpm");
    // The segments before the cut are what made the earlier reads succeed. Here there are none, so
    // the same message becomes the error.
    EXPECT_FALSE(first.read);
    EXPECT_EQ(first.errorText, "VPM segment \"M0\": the file ends inside its header lines; the segment is left "
                               "out.\n");
}

TEST(TrackerReaders, MalformedRowsFailNamingTheLineAndShortMovRowsAreReported) {
    // The kept fuzz inputs: the first byte chooses the reader as the tracker fuzz target does (its value
    // modulo 3: BRD, MOV, VPM). A VPM row cut short or holding "nan" fails the whole read naming its line
    // (the segments before it are not taken silently); a MOV row holding "nan" fails the same way; a short
    // MOV row reads its missing values as 0, which the status text reports with the line.
    struct Case {
        const char* file;
        bool read;
        const char* text;
        int nodes;
    };
    const Case cases[] = {
        {"tracker-vpm-short-row", false, "line 15 does not hold nine finite numbers", 0},
        {"tracker-vpm-nan-row", false, "line 15 does not hold nine finite numbers", 0},
        {"tracker-mov-nan-row", false, "MOV line 2 holds a value that is not a finite number", 0},
        {"tracker-mov-short-row", true,
         "1 MOV rows hold fewer than 19 values; their missing values read as 0 (line 3)", 2},
    };
    // The data folder is a string literal joined to the relative part, and the normal form takes
    // out the ".." steps.
    const std::filesystem::path folder =
        std::filesystem::path(ZYN_TEST_DATA_DIR "/../../fuzz/regressions").lexically_normal();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Binary mode hands over the bytes unchanged, the selecting first byte included.
        std::ifstream in(folder / c.file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A missing file reads as empty and stops the test here; more than one byte means there is
        // text after the selecting byte.
        ASSERT_GT(bytes.size(), 1u);
        const std::string text = bytes.substr(1);
        // One check for both readers, generic because their TrackerRead types differ. A failed
        // ASSERT in it leaves just the lambda, not the test.
        auto check = [&](const auto& read, const char* tag) {
            EXPECT_EQ(read.read, c.read) << read.statusText;
            EXPECT_NE(read.statusText.find(c.text), std::string::npos) << read.statusText;
            if (!c.read) {
                EXPECT_EQ(read.error, NReader::ErrorFileCorrupted);
                EXPECT_NE(read.errorText.find(c.text), std::string::npos) << read.errorText;
                // A failed read must not leave a half-built parent in the scene.
                EXPECT_EQ(read.Parent(tag), nullptr);
            } else {
                ASSERT_NE(read.Parent(tag), nullptr);
                EXPECT_EQ(read.Parent(tag)->GetChildCount(), c.nodes);
            }
        };
        // The cast keeps bytes from 128 up positive, so the remainder is 0 to 2. Since the table
        // has no BRD input, whatever is not MOV goes to the VPM reader.
        if (static_cast<unsigned char>(bytes[0]) % 3 == 1) {
            TrackerRead<NReaderMov> read(text, "rows.mov");
            check(read, "MOV:reference");
            if (c.read) {
                NFCurve* z = read.Curve(read.Parent("MOV:reference")->GetChild(1), 2);
                ASSERT_EQ(z->KeyGetCount(), 4);
                EXPECT_EQ(z->KeyGet(2).GetValue(), 0.0f);
            }
        } else {
            TrackerRead<NReaderVpm> read(text, "rows.vpm");
            check(read, "VPM:reference");
        }
    }
}

TEST(TrackerReaders, VpmTextAfterTheLastSegmentIsReported) {
    const std::string text = "Segment:\tA\nFrames:\t1\nFrame Time:\t0.04\nX\tY\tZ\tX\tY\tZ\tX\tY\tZ\n"
                             "I\tI\tI\tD\tD\tD\tP\tP\tP\n0\t0\t0\t0\t0\t0\t100\t100\t100\ntrailing words\n";
    TrackerRead<NReaderVpm> read(text, "tail.vpm");
    ASSERT_TRUE(read.read) << read.errorText;
    EXPECT_EQ(read.statusText,
              "VPM read stopped at line 7: no segment starts there; the 1 segments before it are read.\n");
}
