// The marker exporter and importer bases driven through a scripted marker file: what the exporter samples
// and hands over, and what the importer builds from the header, names and frames it is given.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "formats/motion/markerfile.h"
#include "formats/motion/motionexporter.h"
#include "formats/motion/motionimporter.h"
#include "formats/motion/streamoptionsmotion.h"
#include "markertesting.h"
#include "scene/globaltimesettings.h"
#include "scene/takeinfo.h"

using namespace zyn;
using namespace zyn::zyntest;

namespace {

// What a scripted file gives to a read and what it received from a write; it outlives the file object.
struct MarkerScript {
    // Read side.
    bool headerOk = true;
    // The count the header declares. It is independent of how many points the frames hold, so a
    // test can give frames with more points than markers.
    int markerCount = 0;
    NTime start;
    // The declared number of frames. If it exceeds the frames listed below, ReadFrame fails at the
    // first one absent.
    int frameCount = 0;
    double rate = 30.0;
    double scale = 1.0;
    std::vector<std::string> names;
    // One list of points a frame; the fourth component of a point is 1 where the marker is
    // occluded and 0 where it is seen.
    std::vector<std::vector<NZynVector4>> frames;
    // Index from 0 of the frame that refuses to be read; -1 matches none.
    int failingFrame = -1;
    bool namesOk = true;
    // Counts the frames handed over and is not reset by a new read, so a test that imports twice
    // has to clear it.
    int framesRead = 0;
    // Write side.
    int writtenMarkers = -1;
    NTime writtenStart;
    // Starts at -1, so that a header never written differs from one that declares 0 frames.
    int writtenFrameCount = -1;
    double writtenRate = 0.0;
    double writtenScale = 0.0;
    std::vector<std::string> writtenNames;
    std::vector<std::vector<NZynVector4>> writtenFrames;
    std::vector<NTime> writtenTimes;
    std::vector<int> writtenNumbers;
    bool finished = false;
    bool writeOk = true;
    // What Close answers; anything but 0 is a failed close.
    int closeResult = 0;
    // Set by the file's destructor, which lets a test see that the exporter or importer has let go
    // of the file.
    bool released = false;
};

// A marker file without a disk: reads are answered from the script and writes are recorded in it.
// It keeps a reference, so the script has to outlive the file.
class ScriptedMarkerFile : public NMarkerFile {
public:
    explicit ScriptedMarkerFile(MarkerScript& script) : script(script) {}
    ~ScriptedMarkerFile() override { script.released = true; }

    // The answer 0 means success here, whatever the path, so the bases can be opened with names of
    // files that do not exist.
    int Open(const char*, const char*) override { return 0; }
    int Close() override { return script.closeResult; }
    bool ReadHeader(int& markerCount, NTime& startTime, int& frameCount, double& frameRate,
                    double& scale) override {
        // A refused header leaves all the output arguments untouched.
        if (!script.headerOk) {
            return false;
        }
        markerCount = script.markerCount;
        startTime = script.start;
        frameCount = script.frameCount;
        frameRate = script.rate;
        scale = script.scale;
        // Reading the header also rewinds the frames.
        next = 0;
        return true;
    }
    bool ReadNames(NMarkerNames& names, bool) override {
        // Fills as many names as both sides have. Names beyond the script's list keep what the
        // caller put there, and a failure is answered only after the filling.
        for (int i = 0; i < names.GetCount() && i < static_cast<int>(script.names.size()); ++i) {
            *names[i] = script.names[static_cast<std::size_t>(i)].c_str();
        }
        return script.namesOk;
    }
    bool ReadFrame(NMarkerFrame& frame, int, NTime&, int&, NTime, bool) override {
        // Fails on the frame chosen to fail and past the end of the list, without moving on and
        // without adding a point. The time and frame number arguments are never set.
        if (next == script.failingFrame || next >= static_cast<int>(script.frames.size())) {
            return false;
        }
        // All the points of the frame are added, even beyond the declared marker count; the
        // importer has to cope with the extra ones.
        for (const NZynVector4& p : script.frames[static_cast<std::size_t>(next)]) {
            frame.Add(p);
        }
        ++next;
        ++script.framesRead;
        return true;
    }
    bool ReadDone() override { return true; }
    void WriteHeader(int markerCount, NTime startTime, int frameCount, double frameRate,
                     double scale) override {
        script.writtenMarkers = markerCount;
        script.writtenStart = startTime;
        script.writtenFrameCount = frameCount;
        script.writtenRate = frameRate;
        script.writtenScale = scale;
    }
    void WriteNames(const NMarkerNames& names) override {
        for (int i = 0; i < names.GetCount(); ++i) {
            // The name is copied into a string of the script, since the names passed in belong to
            // the caller.
            script.writtenNames.emplace_back(names[i]->Buffer());
        }
    }
    void WriteFrame(const NZynVector4* positions, int count, NTime time, int frameNumber) override {
        // The points are copied. With a count of 0 an empty entry is still added, so the number of
        // entries stays the number of frames written.
        script.writtenFrames.emplace_back(positions, positions + count);
        script.writtenTimes.push_back(time);
        script.writtenNumbers.push_back(frameNumber);
    }
    void WriteFinish() override { script.finished = true; }
    bool IsWriteOk() const override { return script.writeOk; }

private:
    MarkerScript& script;
    // Index of the next frame to hand over.
    int next = 0;
};

// The exporter base with the least a format has to supply: its file and its default options. The
// sampling and the error handling under test are those of the base.
class ScriptedExporter : public NMotionExporter {
public:
    ScriptedExporter(NZynObjectManager* manager, MarkerScript& script)
        : NMotionExporter(manager), script(script) {}
    // Makes CreateMarkerFile answer null, the way to drive the base through a failed open.
    bool refuseOpen = false;

protected:
    NMarkerFile* CreateMarkerFile(const char*) override {
        // The base takes over the file made here and releases it on Close.
        return refuseOpen ? nullptr : new ScriptedMarkerFile(script);
    }
    void SetDefaultOptions(NStreamOptionsMotion& options) override {
        // Off by default, so a plain export gives positions relative to the start node and a test
        // has to ask for global ones.
        options.SetOption(NStreamOptionsMotion::ExportFromGlobalPosition, 0);
    }

private:
    MarkerScript& script;
};

// The importer base with a scripted file, so that the tests see what the base builds and not how a
// format is parsed.
class ScriptedImporter : public NMotionImporter {
public:
    ScriptedImporter(NZynObjectManager* manager, MarkerScript& script)
        : NMotionImporter(manager), script(script) {
        // The tag becomes part of the reference's name: "Model::TST:optical", or
        // "Model::TST:reference" when the optical option is off.
        SetTag("TST");
    }

protected:
    NMarkerFile* CreateMarkerFile(const char*) override { return new ScriptedMarkerFile(script); }
    void SetDefaultOptions(NStreamOptionsMotion& options) override {
        options.SetOption(NStreamOptionsMotion::ImportAsOpticalSegments, 1);
    }

private:
    MarkerScript& script;
};

// Answers and records the message callback's calls.
struct MessageLog {
    // Static because the callback is a plain function without a context argument. Entries
    // therefore stay from one import to the next until Clear is called. The same index in both
    // lists belongs to the same message.
    static std::vector<std::string> titles;
    static std::vector<std::string> texts;
    static int Record(const char* title, const char* text, const char*, const char*, const char*,
                      int answer) {
        titles.emplace_back(title);
        texts.emplace_back(text);
        // Hands back the answer it was offered, so logging a message does not change what the
        // importer does next.
        return answer;
    }
    static void Clear() {
        titles.clear();
        texts.clear();
    }
};
std::vector<std::string> MessageLog::titles;
std::vector<std::string> MessageLog::texts;

NTime Seconds(double s) {
    NTime t;
    // The conversion rounds to whole ticks. Expected times are thus built as Seconds(1.0 / 30.0) *
    // f, one rounded period multiplied, which allows comparing them exactly.
    t.SetSecondDouble(s);
    return t;
}

// An export of the scene through a scripted file with the options adjusted by the caller.
class MarkerExportTest : public ::testing::Test {
protected:
    // Runs one export from open to close. The script, the write's error code and the close's
    // answer stay in the fixture for the test to look at.
    bool Export(const std::function<void(NStreamOptionsMotion&)>& adjust = {}) {
        ScriptedExporter writer(&source.manager, script);
        EXPECT_TRUE(writer.Open("scripted"));
        // Options are given back through Destroy and not through delete, hence the custom deleter.
        std::unique_ptr<NStreamOptionsMotion, void (*)(NStreamOptionsMotion*)> options(
            static_cast<NStreamOptionsMotion*>(writer.CreateStreamOptions()),
            [](NStreamOptionsMotion* o) { o->Destroy(); });
        options->SetFrameRate(0, 30.0);
        options->SetFrameCount(3);
        // Runs after the defaults of 30 frames a second and three frames, so a test can override
        // them. An empty function has to be skipped, since calling it would throw.
        if (adjust) {
            adjust(*options);
        }
        bool written = writer.Write(source.scene, options.get());
        // The code is taken before Close, which may set one of its own.
        writeError = writer.GetLastErrorID();
        closed = writer.Close();
        return written;
    }

    MarkerScene source;
    // Records of a second export are appended to those of the first; a test that exports twice
    // replaces the script in between.
    MarkerScript script;
    int writeError = -1;
    bool closed = false;
};

TEST(MarkerFileTest, QueryAnswersTheInterfaceAndReleaseDestroysTheFile) {
    MarkerScript script;
    NMarkerFile* file = new ScriptedMarkerFile(script);
    // Both 0 and the interface's own number answer the file itself; other numbers, even the
    // neighbouring one, answer null.
    EXPECT_EQ(file->Query(0), file);
    EXPECT_EQ(file->Query(NMarkerFile::InterfaceId), file);
    EXPECT_EQ(NMarkerFile::InterfaceId, 39402);
    EXPECT_EQ(file->Query(39401), nullptr);
    EXPECT_EQ(file->Query(-1), nullptr);
    // Release destroys the object, so the test must not delete it. The script is declared before
    // it and is still there to show the destruction.
    file->Release(0);
    EXPECT_TRUE(script.released);
}

TEST(MarkerFileTest, CountCapCountsMarkerFramesInSixtyFourBits) {
    struct Case {
        int markers;
        int frames;
        bool within;
    };
    // The cap is 1 << 27 = 134217728. 8192 markers over 16384 frames meet it exactly; one marker
    // more gives 134234112 and is refused. The marker count alone is held to the cap too, even
    // with 0 frames. The product of 2147483647 with itself would wrap to 1 in 32 bits and pass,
    // which is why that row is here.
    const Case cases[] = {
        {0, 0, true},
        {1 << 27, 0, true},
        {(1 << 27) + 1, 0, false},
        {1 << 13, 1 << 14, true},
        {(1 << 13) + 1, 1 << 14, false},
        {1000000, 1000000, false},
        {2147483647, 2147483647, false},
        {-1, 5, false},
        {5, -1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MarkerCountsWithinCap(c.markers, c.frames), c.within) << c.markers << " x " << c.frames;
    }
}

TEST_F(MarkerExportTest, SamplesMarkedMarkersRelativeToTheStartNode) {
    // The holder sits at (10, 0, 0): without global positions the markers are written in its frame.
    source.Build(
        {"Model::Actor:LFHD", "RFHD"}, 3, NTime(), Seconds(1.0 / 30.0),
        [](int m, int f) { return NZynVector4(m + 1.0, 2.0 * f, -3.0, 0); },
        [](int m, int f) { return m == 1 && f == 1; }, NZynVector4(10, 0, 0, 0));
    // After the export the file has to be finished, closed and released, and the header has to
    // hold the counts of what follows it.
    ASSERT_TRUE(Export());
    EXPECT_TRUE(closed);
    EXPECT_TRUE(script.released);
    EXPECT_TRUE(script.finished);
    EXPECT_EQ(script.writtenMarkers, 2);
    EXPECT_EQ(script.writtenFrameCount, 3);
    EXPECT_DOUBLE_EQ(script.writtenRate, 30.0);
    EXPECT_DOUBLE_EQ(script.writtenScale, 1.0);
    // Names are written whole, without the kind's prefix: "Actor:LFHD" is not cut to "LFHD".
    EXPECT_EQ(script.writtenNames, (std::vector<std::string>{"Actor:LFHD", "RFHD"}));
    ASSERT_EQ(script.writtenFrames.size(), 3u);
    // Frame numbers handed to the file start at 1, while the times start at the start time itself.
    EXPECT_EQ(script.writtenNumbers, (std::vector<int>{1, 2, 3}));
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(script.writtenTimes[static_cast<std::size_t>(f)], Seconds(1.0 / 30.0) * f);
        for (int m = 0; m < 2; ++m) {
            const NZynVector4& p =
                script.writtenFrames[static_cast<std::size_t>(f)][static_cast<std::size_t>(m)];
            EXPECT_NEAR(p[0], m + 1.0, 1e-9) << f << " " << m;
            EXPECT_NEAR(p[1], 2.0 * f, 1e-9);
            EXPECT_NEAR(p[2], -3.0, 1e-9);
            // The fourth component carries the occlusion. In this scene it is set for the second
            // marker in the second frame and nowhere else.
            EXPECT_EQ(p[3], (m == 1 && f == 1) ? 1.0 : 0.0);
        }
    }
}

TEST_F(MarkerExportTest, GlobalPositionsIncludeTheHolder) {
    source.Build(
        {"A"}, 3, NTime(), Seconds(1.0 / 30.0), [](int, int) { return NZynVector4(1, 2, 3, 0); },
        [](int, int) { return false; }, NZynVector4(10, 0, 0, 0));
    ASSERT_TRUE(Export(
        [](NStreamOptionsMotion& o) { o.SetOption(NStreamOptionsMotion::ExportFromGlobalPosition, 1); }));
    // The holder's 10 is added to the marker's own 1. Compare the test before, where the same
    // holder leaves no trace in the positions.
    EXPECT_NEAR(script.writtenFrames[0][0][0], 11.0, 1e-9);
    EXPECT_NEAR(script.writtenFrames[2][0][1], 2.0, 1e-9);
}

TEST_F(MarkerExportTest, OcclusionAboveOneHalfAndGapsAsValidData) {
    source.Build(
        {"A"}, 1, NTime(), Seconds(1.0 / 30.0), [](int, int) { return NZynVector4(0, 0, 0, 0); },
        [](int, int) { return false; });
    NFCurve* occlusion = source.markers[0]->GetCurrentTakeNode()->GetOcclusion();
    // The occlusion keys made by Build are dropped first, so that the three values below are the
    // whole curve.
    occlusion->KeyClear();
    occlusion->KeyAppend(NTime(), 0.5f);
    occlusion->KeyAppend(Seconds(1.0 / 30.0), 0.51f);
    occlusion->KeyAppend(Seconds(2.0 / 30.0), 1.0f);
    ASSERT_TRUE(Export());
    ASSERT_EQ(script.writtenFrames.size(), 3u);
    // The threshold is strict: 0.5 still counts as seen, 0.51 as occluded.
    EXPECT_EQ(script.writtenFrames[0][0][3], 0.0);
    EXPECT_EQ(script.writtenFrames[1][0][3], 1.0);
    EXPECT_EQ(script.writtenFrames[2][0][3], 1.0);

    // Without a fresh script the second export would append to the first one's frames, and the
    // loop below would meet their occluded values. The exporter binds to the same object, so
    // assigning in place is enough.
    script = MarkerScript();
    ASSERT_TRUE(
        Export([](NStreamOptionsMotion& o) { o.SetOption(NStreamOptionsMotion::ExportGapsAsValidData, 1); }));
    for (const auto& frame : script.writtenFrames) {
        // With gaps exported as valid data the same curve gives 0 in all frames, also where it
        // holds 1.
        EXPECT_EQ(frame[0][3], 0.0);
    }
}

TEST_F(MarkerExportTest, OpticalReferencesAreSkippedButTheirMarkedChildrenWritten) {
    source.Build(
        {"A"}, 1, NTime(), Seconds(1.0 / 30.0), [](int, int) { return NZynVector4(1, 1, 1, 0); },
        [](int, int) { return false; });
    // The tree is holder, A, Inner, B, with C beside A. Inner is marked but is an optical
    // reference, so it gives no marker of its own, yet the walk goes on through it to reach B.
    NZynNode* inner = source.manager.CreateNode("Inner");
    inner->SetNodeAttribute(source.manager.CreateOpticalReference());
    inner->SetMark(true, false);
    source.markers[0]->AddChild(inner);
    source.AddMarker(inner, "B");
    NZynNode* unmarked = source.AddMarker(source.holder, "C");
    // C is a marker in the right place without the mark, which shows that the mark decides and not
    // the type alone.
    unmarked->SetMark(false, false);
    ASSERT_TRUE(Export());
    EXPECT_EQ(script.writtenNames, (std::vector<std::string>{"A", "B"}));
}

TEST_F(MarkerExportTest, NoMarkedNodeWritesEmptyFrames) {
    source.Build({}, 0, NTime(), Seconds(1.0 / 30.0), {}, {});
    // A start time other than 0 shows that empty frames are still timed from the start.
    ASSERT_TRUE(Export([](NStreamOptionsMotion& o) { o.SetStartTime(Seconds(2.0)); }));
    EXPECT_EQ(script.writtenMarkers, 0);
    EXPECT_EQ(script.writtenStart, Seconds(2.0));
    // Having no markers is no error: the three frames are written, each without points.
    ASSERT_EQ(script.writtenFrames.size(), 3u);
    EXPECT_TRUE(script.writtenFrames[0].empty());
    EXPECT_EQ(script.writtenTimes[1], Seconds(2.0) + Seconds(1.0 / 30.0));
}

TEST_F(MarkerExportTest, RealFormatAndZeroFrames) {
    source.Build(
        {"A"}, 1, NTime(), Seconds(1.0 / 30.0), [](int, int) { return NZynVector4(); },
        [](int, int) { return false; });
    ASSERT_TRUE(Export([](NStreamOptionsMotion& o) {
        o.SetOption(NStreamOptionsMotion::ExportC3DRealFormat, 1);
        o.SetFrameCount(0);
    }));
    // The real format shows in the sign of the scale given to the header: -1 instead of 1.
    EXPECT_DOUBLE_EQ(script.writtenScale, -1.0);
    EXPECT_EQ(script.writtenNames.size(), 1u);
    // With 0 frames the names and the finishing call still come, so the file gets its whole frame
    // around no data.
    EXPECT_TRUE(script.writtenFrames.empty());
    EXPECT_TRUE(script.finished);
}

TEST_F(MarkerExportTest, ErrorsOfOpenWriteAndClose) {
    source.Build(
        {"A"}, 1, NTime(), Seconds(1.0 / 30.0), [](int, int) { return NZynVector4(); },
        [](int, int) { return false; });
    ScriptedExporter writer(&source.manager, script);
    // Options can be made before a file is open, so the first failure below is about the file and
    // not about the options.
    NStreamOptions* options = writer.CreateStreamOptions();
    EXPECT_FALSE(writer.Write(source.scene, options));
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorFileNotOpened);
    // Closing without a file is an error as well, with the same code as writing without one.
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorFileNotOpened);
    writer.refuseOpen = true;
    EXPECT_FALSE(writer.Open("/some/where.trc"));
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorFileNotOpened);
    // The message quotes the path as it was given to Open.
    EXPECT_STREQ(writer.GetLastErrorString(), "Cannot open file \"/some/where.trc\" for writing.");
    EXPECT_FALSE(writer.IsOpen());
    writer.refuseOpen = false;
    ASSERT_TRUE(writer.Open("x"));
    // With the file now open, the missing options are the error reported.
    EXPECT_FALSE(writer.Write(source.scene, nullptr));
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorOptionsNotSet);
    // A failed write and a failed close answer false with code 3.
    script.writeOk = false;
    EXPECT_FALSE(writer.Write(source.scene, options));
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorOutOfDiskSpace);
    script.closeResult = 1;
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorOutOfDiskSpace);
    // A close that fails still releases the file and leaves the writer closed, so nothing is held
    // after the error.
    EXPECT_TRUE(script.released);
    EXPECT_FALSE(writer.IsOpen());
    options->Destroy();
}

// An import from a scripted file into a fresh scene.
class MarkerImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests also call SetUp themselves to begin again. That gives a new scene and an empty log
        // but keeps the manager and the script, so node counts for comparison are taken after it.
        StartIoLayer();
        scene = manager.CreateScene();
        MessageLog::Clear();
    }

    // Three frames of two markers LFHD and RFHD by default.
    void Script(int markers, int frames) {
        // Sets the counts and lists so that they agree; a test that needs a mismatch changes one
        // of them afterwards. Other fields, such as the start, the scale and the failure switches,
        // keep their values.
        script.markerCount = markers;
        script.frameCount = frames;
        script.frames.clear();
        script.names.clear();
        for (int m = 0; m < markers; ++m) {
            // Names count from 1: "M1", "M2" and so on.
            script.names.push_back("M" + std::to_string(m + 1));
        }
        for (int f = 0; f < frames; ++f) {
            std::vector<NZynVector4> frame;
            for (int m = 0; m < markers; ++m) {
                // The X value tells marker and frame apart: marker 1 in frame 2 lies at 10 * 1 + 2
                // = 12. Y and Z are the same everywhere, and the 0 at the end means seen.
                frame.emplace_back(10.0 * m + f, 1.0, -2.0, 0.0);
            }
            script.frames.push_back(frame);
        }
    }

    // Runs one import and keeps code, text and status in the fixture, since the reader ends with
    // this call.
    bool Import(const std::function<void(NStreamOptionsMotion&)>& adjust = {}) {
        ScriptedImporter reader(&manager, script);
        // The path need not exist. It matters for its name: the take is called "walk", and the
        // message about duplicates speaks of "walk.trc".
        EXPECT_TRUE(reader.OpenInput("/data/walk.trc"));
        NStreamOptions* options = reader.GetReadOptions(true);
        // A refused header shows here as null options, before Read is reached, so the error has to
        // be taken at this point.
        if (options == nullptr) {
            error = reader.GetLastErrorID();
            errorText = reader.GetLastErrorString();
            return false;
        }
        auto* motion = static_cast<NStreamOptionsMotion*>(options);
        // The callback is set before Read, so the messages of the import land in the log.
        motion->SetErrorMessageCallback(&MessageLog::Record);
        if (adjust) {
            adjust(*motion);
        }
        bool read = reader.Read(scene, options);
        error = reader.GetLastErrorID();
        errorText = reader.GetLastErrorString();
        NString status;
        reader.GetStatusText(status);
        statusText = status.Buffer();
        options->Destroy();
        return read;
    }

    // Finds the reference under the name it has with the optical option on, the default of the
    // scripted importer.
    NZynNode* Reference() { return FindChildNamed(scene->GetRootNode(), "Model::TST:optical"); }

    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    MarkerScript script;
    int error = -1;
    std::string errorText;
    std::string statusText;
};

TEST_F(MarkerImportTest, BuildsMarkersWithKeysTakeAndTimeMode) {
    Script(2, 3);
    script.start = Seconds(1.0);
    script.scale = 0.1;
    // Marks the second marker as occluded in the second frame alone.
    script.frames[1][1][3] = 1.0;
    ASSERT_TRUE(Import());
    NZynNode* reference = Reference();
    ASSERT_NE(reference, nullptr);
    EXPECT_NE(reference->GetNodeAttributeOfType(AttributeTypeOpticalReference), nullptr);
    ASSERT_EQ(reference->GetChildCount(), 2);
    const NTime period = Seconds(1.0 / 30.0);
    for (int m = 0; m < 2; ++m) {
        NZynNode* node = reference->GetChild(m);
        EXPECT_EQ(std::string(node->GetName()), "Model::M" + std::to_string(m + 1));
        auto* marker = static_cast<NZynMarker*>(node->GetNodeAttributeOfType(AttributeTypeMarker));
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->GetMarkerType(), NZynMarker::MarkerOptical);
        EXPECT_STREQ(node->GetCurrentTakeNodeName(), "walk");
        std::vector<NFCurve*> curves = MarkerCurves(node);
        // Without the reducer every curve holds one key a frame.
        for (int f = 0; f < 3; ++f) {
            const NTime t = Seconds(1.0) + NTime::Zero + period * f;
            // Positions are multiplied by the header's scale: the second marker's X in the last
            // frame is 0.1 * 12 = 1.2.
            EXPECT_NEAR(curves[0]->Evaluate(t), 0.1 * (10.0 * m + f), 1e-6);
            EXPECT_NEAR(curves[1]->Evaluate(t), 0.1, 1e-6);
            EXPECT_NEAR(curves[2]->Evaluate(t), -0.2, 1e-6);
            EXPECT_EQ(curves[3]->Evaluate(t), (m == 1 && f == 1) ? 1.0 : 0.0);
        }
        // Times and interpolation of single keys are checked where the curve holds one key a
        // frame; the values above are checked whatever the keys.
        if (curves[0]->KeyGetCount() == 3) {
            EXPECT_EQ(curves[0]->KeyAt(1).GetTime(), Seconds(1.0) + period);
            EXPECT_EQ(curves[0]->KeyAt(0).GetInterpolation(), NFCurveKey::InterpolationCubic);
        }
        if (curves[3]->KeyGetCount() > 0) {
            // Occlusion is 0 or 1 and has to step from one to the other; a smooth curve would give
            // values between them around a gap.
            EXPECT_EQ(curves[3]->KeyAt(0).GetInterpolation(), NFCurveKey::InterpolationConstant);
        }
    }
    const NZynTakeInfo* info = scene->GetTakeInfo("walk");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->localTimeStart, Seconds(1.0));
    // The take ends on its last frame and not one period later: three frames span two periods.
    EXPECT_EQ(info->localTimeStop, Seconds(1.0) + period * 2);
    // The script's rate of 30 frames a second sets mode 6 in the scene.
    EXPECT_EQ(scene->GetGlobalTimeSettings()->GetTimeMode(), 6);
}

TEST_F(MarkerImportTest, FrameCountsOfTheOptions) {
    struct Case {
        int asked;
        int read;
    };
    // Asking for more than the file has gives what it has, asking for less stops early, and 0
    // reads no frame but still succeeds.
    for (Case c : {Case{10, 3}, Case{2, 2}, Case{0, 0}}) {
        SetUp();
        Script(1, 3);
        script.framesRead = 0;
        ASSERT_TRUE(Import([&](NStreamOptionsMotion& o) { o.SetFrameCount(c.asked); })) << c.asked;
        EXPECT_EQ(script.framesRead, c.read) << c.asked;
        NZynTakeInfo* info = scene->GetTakeInfo("walk");
        ASSERT_NE(info, nullptr);
        // The stop is one period less than the frames read: 2 frames end at one period. The
        // maximum keeps 0 frames at time 0 instead of before it.
        EXPECT_EQ(info->localTimeStop, Seconds(1.0 / 30.0) * std::max(c.read - 1, 0));
    }
}

TEST_F(MarkerImportTest, ExtraPointsBecomeUnnamedNodesOccludedWhereAbsent) {
    Script(2, 3);
    // The header declares two markers, and the second frame alone brings two more points.
    script.frames[1].emplace_back(5.0, 6.0, 7.0, 0.0);
    script.frames[1].emplace_back(8.0, 9.0, 1.0, 0.0);
    ASSERT_TRUE(Import());
    NZynNode* reference = Reference();
    ASSERT_EQ(reference->GetChildCount(), 4);
    // Numbered by their place in the frame, counted from 1 and including the named markers, so the
    // first extra point is 3.
    EXPECT_STREQ(reference->GetChild(2)->GetName(), "Model::*Unnamed_3");
    EXPECT_STREQ(reference->GetChild(3)->GetName(), "Model::*Unnamed_4");
    std::vector<NFCurve*> curves = MarkerCurves(reference->GetChild(3));
    const NTime period = Seconds(1.0 / 30.0);
    // The node is made when frame 1 brings its point, yet it has to count as occluded in frame 0,
    // which was read before, as well as in frame 2, which lacks the point.
    EXPECT_EQ(curves[3]->Evaluate(NTime()), 1.0);
    EXPECT_EQ(curves[3]->Evaluate(period), 0.0);
    EXPECT_NEAR(curves[0]->Evaluate(period), 8.0, 1e-6);
    EXPECT_EQ(curves[3]->Evaluate(period * 2), 1.0);
}

TEST_F(MarkerImportTest, GapsFillFromThePreviousFrame) {
    Script(1, 6);
    for (int f : {3, 4, 5}) {
        script.frames[static_cast<std::size_t>(f)][0] = NZynVector4(0, 0, 0, 1.0);
    }
    // The very first frame is occluded too, with no valid position before it to take.
    script.frames[0][0] = NZynVector4(4, 4, 4, 1.0);
    // Both rounds use the same script, whose frames the import leaves as they are; SetUp renews
    // only the scene and the log.
    for (bool fill : {true, false}) {
        SetUp();
        ASSERT_TRUE(Import([&](NStreamOptionsMotion& o) {
            o.SetOption(NStreamOptionsMotion::ImportSetOccludedToLastValidPosition, fill ? 1 : 0);
        }));
        std::vector<NFCurve*> curves = MarkerCurves(Reference()->GetChild(0));
        const NTime period = Seconds(1.0 / 30.0);
        // Frame 0 keeps the file's values; frames 3 to 5 take frame 2's position when filled.
        EXPECT_NEAR(curves[0]->Evaluate(NTime()), 4.0, 1e-6);
        for (int f = 3; f < 6; ++f) {
            // Frame 2 holds X = 2, the last valid value, and it is carried over all three occluded
            // frames. Without the option the file's 0 stays.
            EXPECT_NEAR(curves[0]->Evaluate(period * f), fill ? 2.0 : 0.0, 1e-6) << f;
            // A filled position does not make the marker seen: the occlusion stays 1 either way.
            EXPECT_EQ(curves[3]->Evaluate(period * f), 1.0);
        }
    }
}

TEST_F(MarkerImportTest, DuplicatesFailUnlessRenamed) {
    Script(3, 1);
    script.names = {"LFHD", "LFHD", "lfhd"};
    // Counted after the scene was made and before the import, so that equality later means the
    // import left no node behind.
    const int before = manager.GetNodeCount();
    EXPECT_FALSE(Import());
    // The file is sound: the refusal asks for the option that reads it.
    EXPECT_EQ(error, NReader::ErrorOptionsNotSet);
    // The reader's text is the message shown in the callback, followed by the hint about the
    // option.
    EXPECT_EQ(errorText, MessageLog::texts.at(0) +
                             "\nThe option \"RenameDuplicateNames\" set to 1 reads them with unique names.");
    ASSERT_EQ(MessageLog::titles.size(), 1u);
    EXPECT_EQ(MessageLog::titles[0], "Error");
    // rfind from position 0 can match only at the start, so this tests the beginning of the text.
    EXPECT_EQ(MessageLog::texts[0].rfind("Duplicate names found in walk.trc:", 0), 0u)
        << MessageLog::texts[0];
    EXPECT_NE(MessageLog::texts[0].find("LFHD"), std::string::npos);
    EXPECT_EQ(statusText, MessageLog::texts[0]);
    // The reference and the markers are gone: the manager holds no node of the refused import.
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
    EXPECT_EQ(manager.GetNodeCount(), before);

    SetUp();
    ASSERT_TRUE(
        Import([](NStreamOptionsMotion& o) { o.SetOption(NStreamOptionsMotion::RenameDuplicateNames, 1); }));
    NZynNode* reference = Reference();
    ASSERT_EQ(reference->GetChildCount(), 3);
    // The first holder of a name keeps it. The second gets 1, and with renaming on the one in
    // lower case counts as a conflict too and gets 2, keeping its own letters.
    EXPECT_STREQ(reference->GetChild(1)->GetName(), "Model::LFHD 1");
    EXPECT_STREQ(reference->GetChild(2)->GetName(), "Model::lfhd 2");
    ASSERT_EQ(MessageLog::titles.size(), 1u);
    // The same names now give a warning in place of an error, and it lists each rename.
    EXPECT_EQ(MessageLog::titles[0], "Warning");
    EXPECT_EQ(MessageLog::texts[0],
              "Some objects have been renamed due to naming conflicts:\nLFHD  -->  LFHD 1\n"
              "lfhd  -->  lfhd 2\n\n\n");
}

TEST_F(MarkerImportTest, LetterCaseAloneIsNoDuplicate) {
    Script(2, 1);
    script.names = {"LFHD", "lfhd"};
    EXPECT_TRUE(Import());
    // The import passes without renaming being asked for, and not even a warning is given.
    EXPECT_TRUE(MessageLog::titles.empty());
}

TEST_F(MarkerImportTest, ReferenceNameFollowsTheOpticalOption) {
    Script(1, 1);
    ASSERT_TRUE(Import(
        [](NStreamOptionsMotion& o) { o.SetOption(NStreamOptionsMotion::ImportAsOpticalSegments, 0); }));
    // Searched by hand, since Reference() looks for the other name.
    EXPECT_NE(FindChildNamed(scene->GetRootNode(), "Model::TST:reference"), nullptr);
}

TEST_F(MarkerImportTest, NoMarkersCreateNothing) {
    Script(0, 3);
    const int before = manager.GetNodeCount();
    EXPECT_TRUE(Import());
    // The import succeeds but makes nothing, not even the reference, although the file has three
    // frames.
    EXPECT_EQ(manager.GetNodeCount(), before);
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
}

// Each failure leaves the scene as it was and answers its code with its reason (the code's own text where
// the file gives none). The caps are checked before anything is made for the markers.
TEST_F(MarkerImportTest, FailuresLeaveTheSceneUntouched) {
    struct Case {
        const char* what;
        // Changes a script that is otherwise sound, two markers over three frames, so the failure
        // comes from this change alone.
        std::function<void(MarkerScript&)> spoil;
        int code;
        std::string text;
    };
    const std::string cap = std::to_string(MarkerCap);
    const Case cases[] = {
        {"header", [](MarkerScript& s) { s.headerOk = false; }, NReader::ErrorFileCorrupted,
         "File is corrupted"},
        {"names", [](MarkerScript& s) { s.namesOk = false; }, NReader::ErrorFileCorrupted,
         "File is corrupted"},
        {"frame", [](MarkerScript& s) { s.failingFrame = 1; }, NReader::ErrorFileCorrupted,
         "File is corrupted"},
        {"cap",
         [](MarkerScript& s) {
             // The product is 1000000000000, far over the cap, and it does not fit in 32 bits.
             s.markerCount = 1000000;
             s.frameCount = 1000000;
         },
         NReader::ErrorFileCorrupted,
         "The header declares 1000000 markers over 1000000 frames; an import takes at most 134217728 "
         "marker-frames."},
        {"extra over the cap",
         [](MarkerScript& s) {
             // The declared 2 markers over 16384 frames are within the cap. The first frame then
             // holds 8193 points, and 8193 * 16384 = 134234112 is over it, so the check has to be
             // made again when a frame brings more points than declared.
             s.frameCount = 1 << 14;
             s.frames.resize(1 << 14, std::vector<NZynVector4>(2));
             s.frames[0].resize((1 << 13) + 1);
         },
         NReader::ErrorFileCorrupted,
         "A frame holds 8193 points over 16384 frames; an import takes at most 134217728 marker-frames."},
        {"markers over their cap", [](MarkerScript& s) { s.markerCount = MarkerCap + 1; },
         NReader::ErrorFileCorrupted,
         "The header declares " + std::to_string(MarkerCap + 1) + " markers; an import takes at most " + cap +
             " markers."},
        // At the cap the names are read (and here fail): the cap refuses no more than it must.
        {"markers at their cap",
         [](MarkerScript& s) {
             s.markerCount = MarkerCap;
             // The plain text of a names failure proves that the cap let this count through; a
             // refusal by the cap would give its own message.
             s.namesOk = false;
         },
         NReader::ErrorFileCorrupted, "File is corrupted"},
        {"extra points over the markers' cap", [](MarkerScript& s) { s.frames[1].resize(MarkerCap + 1); },
         NReader::ErrorFileCorrupted,
         "A frame holds " + std::to_string(MarkerCap + 1) + " points; an import takes at most " + cap +
             " markers."},
    };
    for (const Case& c : cases) {
        SetUp();
        // Script() leaves the failure switches alone, so the whole script is replaced first;
        // otherwise one row's change would reach the next.
        script = MarkerScript();
        Script(2, 3);
        c.spoil(script);
        const int before = manager.GetNodeCount();
        EXPECT_FALSE(Import()) << c.what;
        EXPECT_EQ(error, c.code) << c.what;
        EXPECT_EQ(errorText, c.text) << c.what;
        // Covers failures in the middle of the frames too, where markers may already have been
        // made and have to be removed again.
        EXPECT_EQ(manager.GetNodeCount(), before) << c.what;
    }
}

TEST_F(MarkerImportTest, ErrorsWithoutFileOrOptions) {
    ScriptedImporter reader(&manager, script);
    EXPECT_EQ(reader.GetReadOptions(true), nullptr);
    EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorFileNotOpened);
    // Both the file and the options are absent here, and the file is the one reported.
    EXPECT_FALSE(reader.Read(scene, nullptr));
    EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorFileNotOpened);
    EXPECT_FALSE(reader.FileClose());
    // This base reads from a path and not from memory, so the call is refused and leaves the
    // reader without a file.
    EXPECT_FALSE(reader.OpenMemory("x", 1, "x.trc"));
    EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorFileNotOpened);
    ASSERT_TRUE(reader.OpenInput("a.trc"));
    EXPECT_FALSE(reader.Read(scene, nullptr));
    // With a file open, the same call now reports the missing options.
    EXPECT_EQ(reader.GetLastErrorID(), NReader::ErrorOptionsNotSet);
    EXPECT_TRUE(reader.FileClose());
    EXPECT_TRUE(script.released);
    // Closing forgets the path as well as the file.
    EXPECT_TRUE(reader.GetPath().IsEmpty());
}

} // namespace
