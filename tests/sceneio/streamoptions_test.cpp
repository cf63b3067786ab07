// Tests of the stream options: the callbacks and their defaults, the scene options' defaults, ranges, reset
// and copy, the class identities the io layer registers, and the stream functions with a test stream class
// in the factory.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/filebytes.h"
#include "foundation/system.h"
#include "objectmodel/classid.h"
#include "objectmodel/factorytree.h"
#include "scene/objectmanager.h"
#include "scene/sceneinfo.h"
#include "scene/takeinfo.h"
#include "sceneio/iostart.h"
#include "sceneio/stream.h"
#include "sceneio/streamoptions.h"
#include "sceneio/streamoptionszyn.h"

using namespace zyn;

namespace {

// Exercises stream options and the functions that open, read and write through streams, using real
// plug objects. The base fixture notes how many plug handle slots are in use once the registry is
// up and compares that number after the test, so a test must destroy each options object or stream
// it gets. The second fixture adds two factories and a temporary folder with files to find by
// extension. Plain functions and factory-made streams cannot reach the fixture, so they report
// through the file-wide statusCalls and streamLog, which have to be set back before they are
// counted.
class StreamOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartIoLayer();
        EnsureClassRegistry();
        // Taken last, so that handles used by starting the io layer and filling the registry do
        // not count against the test.
        usedSlotsBefore = GetPlugHandlePoolInfo().usedSlots;
    }
    // The leak check of all the tests here: an object that a test or a library call leaves alive
    // keeps its slot and fails the comparison.
    void TearDown() override { EXPECT_EQ(GetPlugHandlePoolInfo().usedSlots, usedSlotsBefore); }
    int usedSlotsBefore = 0;
};

// File-wide because the callback is a plain function pointer and has no object to count in; it
// keeps its value between tests, so a test zeroes it just before counting.
int statusCalls = 0;
void CountStatus(int, const char*, float) {
    ++statusCalls;
}
// Ignores the default answer in its last parameter, so a 7 proves that this callback ran and not
// the default one, which hands that answer back.
int AlwaysSeven(const char*, const char*, const char*, const char*, const char*, int) {
    return 7;
}

TEST_F(StreamOptionsTest, ClassesAreRegisteredUnderTheirNamesWithTheirParents) {
    EXPECT_EQ(FindClassIndexByName("NStream"), NStream::ClassIndex());
    EXPECT_EQ(FindClassIndexByName("NStreamOptions"), NStreamOptions::ClassIndex());
    EXPECT_EQ(FindClassIndexByName("NStreamOptionsZyn"), NStreamOptionsZyn::ClassIndex());
    NStreamOptionsZyn* options = NStreamOptionsZyn::Create();
    ASSERT_NE(options, nullptr);
    options->Construct(nullptr);
    EXPECT_TRUE(options->Is(NStreamOptionsZyn::ClassIndex()));
    EXPECT_TRUE(options->Is(NStreamOptions::ClassIndex()));
    EXPECT_TRUE(options->Is(ObjectClassIndex));
    // NStream is not among the parents, so Is must follow the parent chain and not merely accept a
    // registered class.
    EXPECT_FALSE(options->Is(NStream::ClassIndex()));
    EXPECT_STREQ(options->GetClassName(), "NStreamOptionsZyn");
    options->Destroy();
}

TEST_F(StreamOptionsTest, DefaultCallbacksAnswerTheDefaultAndCanBeCopiedAndReset) {
    NStreamOptions* options = new NStreamOptions();
    options->Construct(nullptr);
    // Several values, one of them negative, so a default callback that returned a fixed answer
    // would fail.
    for (int answer : {0, 1, -3, 42}) {
        EXPECT_EQ(options->AskQuestion("t", "x", "Yes", "No", nullptr, answer), answer);
        EXPECT_EQ(options->ShowErrorMessage("Error", "x", "Ok", nullptr, nullptr, answer), answer);
        EXPECT_EQ(options->AskSpare(nullptr, nullptr, nullptr, nullptr, nullptr, answer), answer);
    }
    // Runs the default status callback, which has no result to compare; the counting one is
    // installed only after this.
    options->ReportStatus(0, "nothing", 50.0f);
    options->SetStatusCallback(&CountStatus);
    options->SetQuestionCallback(&AlwaysSeven);
    options->SetErrorMessageCallback(&AlwaysSeven);
    options->SetSpareCallback(&AlwaysSeven);
    NStreamOptions* copy = new NStreamOptions();
    copy->Construct(nullptr);
    copy->CopyCallbacks(*options);
    // The counter is zeroed after the setup, so the 1 below comes from the single ReportStatus on
    // the copy.
    statusCalls = 0;
    copy->ReportStatus(1, "Writing animation frames", 10.0f);
    EXPECT_EQ(statusCalls, 1);
    // The default answer passed is 0, so the 7 can come only from the callback taken over by
    // CopyCallbacks.
    EXPECT_EQ(copy->AskQuestion("t", "x", "Yes", "No", nullptr, 0), 7);
    EXPECT_EQ(copy->ShowErrorMessage("t", "x", "Ok", nullptr, nullptr, 0), 7);
    EXPECT_EQ(copy->AskSpare("t", "x", nullptr, nullptr, nullptr, 0), 7);
    copy->ResetCallbacks();
    // Back to echoing: a 7 here would mean that the copied callback had survived ResetCallbacks.
    EXPECT_EQ(copy->AskQuestion("t", "x", "Yes", "No", nullptr, 2), 2);
    options->Reset();
    EXPECT_EQ(options->GetStatusCallback(), &NStreamOptions::DefaultStatus);
    // A null callback stands for the default.
    options->SetQuestionCallback(nullptr);
    EXPECT_EQ(options->AskQuestion("t", "x", nullptr, nullptr, nullptr, 5), 5);
    options->Destroy();
    copy->Destroy();
}

TEST_F(StreamOptionsTest, SceneOptionsStartWithTheTableDefaultsAndIgnoreOutOfRangeIndices) {
    NStreamOptionsZyn* options = NStreamOptionsZyn::Create();
    options->Construct(nullptr);
    for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
        // Flags 11 and 12 start false and the others true; the index is printed when one differs.
        EXPECT_EQ(options->GetFlag(i), i != 11 && i != 12) << i;
    }
    // An index outside the table reads as false, not as the true that most flags start with.
    EXPECT_FALSE(options->GetFlag(13));
    EXPECT_FALSE(options->GetFlag(-1));
    for (int i = 0; i < NStreamOptionsZyn::ContentCountCount; ++i) {
        EXPECT_EQ(options->GetContentCount(i), 0);
    }
    EXPECT_EQ(options->GetContentCount(6), 0);
    // Writes outside the ranges must be dropped without a sign: the reads after them still give
    // false for 13 and 0 for 6.
    options->SetFlag(13, true);
    options->SetFlag(-1, true);
    options->SetContentCount(6, 9);
    options->SetContentCount(-1, 9);
    EXPECT_FALSE(options->GetFlag(13));
    EXPECT_EQ(options->GetContentCount(6), 0);
    EXPECT_EQ(options->GetSceneInfo(), nullptr);
    EXPECT_FALSE(options->GetPasswordEnabled());
    EXPECT_FALSE(options->GetTemplate());
    EXPECT_STREQ(options->GetPassword().Buffer(), "");
    EXPECT_STREQ(options->GetCurrentTakeName().Buffer(), "");
    options->Destroy();
}

TEST_F(StreamOptionsTest, CopyTakesEverythingAndResetGivesTheDefaultsBack) {
    NStreamOptionsZyn* source = NStreamOptionsZyn::Create();
    source->Construct(nullptr);
    // From here each setting gets a value other than its default, so one that CopyFrom skipped
    // would show up in the copy.
    source->SetStatusCallback(&CountStatus);
    source->SetCurrentTakeName("Walk");
    source->SetPasswordEnabled(true);
    source->SetPassword("secret");
    source->SetTemplate(true);
    source->SetContentCount(NStreamOptionsZyn::MediaCount, 5);
    // One flag that starts true is cleared and one that starts false is set, so both directions
    // are seen in the copy and again after Reset.
    source->SetFlag(NStreamOptionsZyn::GeometryFlag, false);
    source->SetFlag(NStreamOptionsZyn::EmbedMediaFlag, true);
    NZynObjectManager manager;
    NZynSceneInfo* info = manager.CreateSceneInfo();
    ASSERT_NE(info, nullptr);
    source->SetSceneInfo(info);
    for (const char* name : {"Walk", "Run"}) {
        // The options take over the take information: the test never deletes it, and a copy or a
        // reset disposes of what was held.
        NZynTakeInfo* take = new NZynTakeInfo();
        take->name = name;
        take->localTimeStop = NTime(NTime::TicksPerSecond);
        EXPECT_TRUE(source->AddTakeInfo(take));
    }
    EXPECT_FALSE(source->AddTakeInfo(nullptr));

    NStreamOptionsZyn* copy = NStreamOptionsZyn::Create();
    copy->Construct(nullptr);
    // Gives the copy a take of its own first; the count of 2 instead of 3 afterwards shows that
    // CopyFrom replaces the list and does not append to it.
    copy->AddTakeInfo(new NZynTakeInfo());
    copy->CopyFrom(*source);
    // Deep copies of the take information, its own deleted first.
    ASSERT_EQ(copy->GetTakeInfoCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(copy->GetTakeInfo(i), source->GetTakeInfo(i));
        EXPECT_STREQ(copy->GetTakeInfo(i)->name.Buffer(), source->GetTakeInfo(i)->name.Buffer());
        EXPECT_EQ(copy->GetTakeInfo(i)->localTimeStop, NTime(NTime::TicksPerSecond));
    }
    // With two takes the valid indices are 0 and 1; the count itself and -1 both give null.
    EXPECT_EQ(copy->GetTakeInfo(2), nullptr);
    EXPECT_EQ(copy->GetTakeInfo(-1), nullptr);
    // Changing the source after the copy shows that the name is not shared between the two.
    source->GetTakeInfo(0)->name = "Changed";
    EXPECT_STREQ(copy->GetTakeInfo(0)->name.Buffer(), "Walk");
    EXPECT_EQ(copy->GetStatusCallback(), &CountStatus);
    EXPECT_STREQ(copy->GetCurrentTakeName().Buffer(), "Walk");
    EXPECT_TRUE(copy->GetPasswordEnabled());
    EXPECT_STREQ(copy->GetPassword().Buffer(), "secret");
    EXPECT_TRUE(copy->GetTemplate());
    EXPECT_EQ(copy->GetContentCount(NStreamOptionsZyn::MediaCount), 5);
    EXPECT_FALSE(copy->GetFlag(NStreamOptionsZyn::GeometryFlag));
    EXPECT_TRUE(copy->GetFlag(NStreamOptionsZyn::EmbedMediaFlag));
    // Unlike the takes, the scene information is not duplicated: both options point to the same
    // object.
    EXPECT_EQ(copy->GetSceneInfo(), info);

    copy->Reset();
    EXPECT_EQ(copy->GetTakeInfoCount(), 0);
    EXPECT_EQ(copy->GetStatusCallback(), &NStreamOptions::DefaultStatus);
    EXPECT_STREQ(copy->GetCurrentTakeName().Buffer(), "");
    EXPECT_FALSE(copy->GetPasswordEnabled());
    EXPECT_STREQ(copy->GetPassword().Buffer(), "");
    EXPECT_FALSE(copy->GetTemplate());
    EXPECT_EQ(copy->GetContentCount(NStreamOptionsZyn::MediaCount), 0);
    EXPECT_TRUE(copy->GetFlag(NStreamOptionsZyn::GeometryFlag));
    EXPECT_FALSE(copy->GetFlag(NStreamOptionsZyn::EmbedMediaFlag));
    EXPECT_EQ(copy->GetSceneInfo(), nullptr);
    // Both options go before the manager, a local of this test, is destroyed at the end of the
    // scope.
    source->Destroy();
    copy->Destroy();
}

// A stream class for the factory: reading doubles the value, writing keeps it; both count their calls.
struct StreamLog {
    int reads = 0;
    int writes = 0;
    int ends = 0;
    // The value the stream held when WriteObject was called, kept here because WriteThroughStream
    // returns only a bool.
    int64_t written = 0;
    // The result of both WriteObject and ReadObject; set to false, it shows what the stream
    // functions do after a failed transfer.
    bool succeed = true;
};
StreamLog streamLog;

class DoublingStream : public NStream {
public:
    bool WriteObject(const NPlugReference& object) override {
        ++streamLog.writes;
        // WriteThroughStream passes no object; the value travels in the stream itself, set before
        // this call.
        EXPECT_FALSE(object.IsValid());
        streamLog.written = GetValue();
        return streamLog.succeed;
    }
    bool ReadObject(const NPlugReference&) override {
        ++streamLog.reads;
        // Doubling tells a value that went through the stream from one handed straight back: 21
        // comes out as 42.
        SetValue(GetValue() * 2);
        return streamLog.succeed;
    }
    bool EndTransfer() override {
        ++streamLog.ends;
        return true;
    }
};

// Has the signature RegisterFactory takes and returns the stream already constructed; the three
// arguments are not used.
NPlug* CreateDoublingStream(void*, void*, void*) {
    NStream* stream = new DoublingStream();
    stream->Construct(nullptr);
    return stream;
}

// Makes a valid plug that is not an NStream, for the case where a factory answers with the wrong
// class.
NPlug* CreateNotAStream(void*, void*, void*) {
    NObject* object = new NObject();
    object->Construct(nullptr);
    return object;
}

class StreamFunctionsTest : public StreamOptionsTest {
protected:
    void SetUp() override {
        StreamOptionsTest::SetUp();
        // Starts from an empty factory tree, so the registrations below do not meet entries from
        // elsewhere.
        ShutdownFactories();
        streamLog = StreamLog();
        ASSERT_EQ(RegisterFactory("Streams", "dbl", "", CreateDoublingStream, false, "", {}), 0);
        ASSERT_EQ(RegisterFactory("Streams", "obj", "", CreateNotAStream, false, "", {}), 0);
        // The file name has the extension in capitals while the factory is registered as "dbl", so
        // finding it needs a match that ignores case.
        WriteAll(folder.File("value.DBL"), Bytes{'x'});
        std::filesystem::create_directory(folder.File("system"));
        WriteAll(folder.File("system/inside.dbl"), Bytes{'x'});
        SetStreamSystemFolder(folder.File("system").c_str());
    }
    void TearDown() override {
        // Comes before the base's TearDown, so the factories are gone when the handle slots are
        // compared.
        ShutdownFactories();
        StreamOptionsTest::TearDown();
    }
    TempFolder folder;
};

TEST_F(StreamFunctionsTest, StreamsAreMadeByExtensionForFilesThatExist) {
    NPlugReference found = OpenStreamForFile(folder.File("value.DBL").c_str(), "Streams", false);
    ASSERT_TRUE(found.IsValid());
    NStream* stream = static_cast<NStream*>(found.GetPlug());
    EXPECT_EQ(stream->GetFileName(), folder.File("value.DBL"));
    EXPECT_TRUE(stream->FileExists());
    stream->Destroy();

    EXPECT_FALSE(OpenStreamForFile(folder.File("missing.dbl").c_str(), "Streams", false).IsValid());
    // With the last argument true, the relative name is looked up in the stream system folder; the
    // same name with false is not found below.
    NPlugReference inSystem = OpenStreamForFile("inside.dbl", "Streams", true);
    ASSERT_TRUE(inSystem.IsValid());
    EXPECT_EQ(std::string(static_cast<NStream*>(inSystem.GetPlug())->GetFileName()),
              folder.File("system") + "/inside.dbl");
    inSystem.GetPlug()->Destroy();
    EXPECT_FALSE(OpenStreamForFile("inside.dbl", "Streams", false).IsValid());
    EXPECT_FALSE(OpenStreamForFile(folder.File("value.txt").c_str(), "Streams", false).IsValid());
    // A factory result that is no stream is destroyed.
    WriteAll(folder.File("thing.obj"), Bytes{'x'});
    // The result is invalid, and an object left alive would show in the slot count at the end of
    // the test.
    EXPECT_FALSE(OpenStreamForFile(folder.File("thing.obj").c_str(), "Streams", false).IsValid());

    // Creating, unlike opening, does not ask for the file to exist.
    NPlugReference created = CreateStreamForFile(folder.File("new.dbl").c_str(), "Streams");
    ASSERT_TRUE(created.IsValid());
    EXPECT_FALSE(static_cast<NStream*>(created.GetPlug())->FileExists());
    created.GetPlug()->Destroy();
}

TEST_F(StreamFunctionsTest, ValuesTravelThroughStreams) {
    // On a case-sensitive file system only "value.DBL" exists, so this gives 0 and no stream
    // reads: the count after the next call is 1.
    EXPECT_EQ(ReadThroughStream(folder.File("value.dbl").c_str(), 21, "Streams", false), 0);
    EXPECT_EQ(ReadThroughStream(folder.File("value.DBL").c_str(), 21, "Streams", false), 42);
    EXPECT_EQ(streamLog.reads, 1);
    EXPECT_EQ(streamLog.ends, 1);
    streamLog.succeed = false;
    EXPECT_EQ(ReadThroughStream(folder.File("value.DBL").c_str(), 21, "Streams", false), 0);
    // A failed read gives 0 and never reaches EndTransfer, so the count stays at 1; a failed write
    // behaves alike.
    EXPECT_EQ(streamLog.ends, 1);
    EXPECT_FALSE(WriteThroughStream(folder.File("out.dbl").c_str(), 5, "Streams"));
    EXPECT_EQ(streamLog.ends, 1);
    streamLog.succeed = true;
    EXPECT_TRUE(WriteThroughStream(folder.File("out.dbl").c_str(), 5, "Streams"));
    EXPECT_EQ(streamLog.written, 5);
    EXPECT_EQ(streamLog.ends, 2);
    // No factory is registered for this extension, so there is no stream to write through.
    EXPECT_FALSE(WriteThroughStream(folder.File("out.unknown").c_str(), 5, "Streams"));
}

TEST_F(StreamFunctionsTest, SystemFolderDefaultsToTheApplicationFolderOnceAndKeepsIt) {
    // The application folder is shared by the whole process, so it is saved here and put back at
    // the end.
    NString application = GetApplicationFolder();
    // Null clears the folder set by SetUp; the next GetStreamSystemFolder then derives it from the
    // application folder.
    EXPECT_TRUE(SetStreamSystemFolder(nullptr));
    SetApplicationFolder(NString("/opt/app"));
    EXPECT_STREQ(GetStreamSystemFolder().Buffer(), "/opt/app/system");
    SetApplicationFolder(NString("/elsewhere"));
    // The first answer is kept: a later change of the application folder does not move the system
    // folder, while an explicit set does.
    EXPECT_STREQ(GetStreamSystemFolder().Buffer(), "/opt/app/system");
    EXPECT_TRUE(SetStreamSystemFolder("/mine"));
    EXPECT_STREQ(GetStreamSystemFolder().Buffer(), "/mine");
    SetApplicationFolder(application);
}

TEST_F(StreamFunctionsTest, BaseStreamOperationsDoNothing) {
    NStream* stream = new NStream();
    stream->Construct(nullptr);
    EXPECT_EQ(stream->GetFormatId(), 0);
    EXPECT_EQ(stream->GetFormatVersion(), 0);
    stream->ResetTransfer();
    // The base class refuses each transfer step with false, so a derived stream has to override
    // those it supports.
    EXPECT_FALSE(stream->WriteObject(NPlugReference()));
    EXPECT_FALSE(stream->ReadObject(NPlugReference()));
    EXPECT_FALSE(stream->EndTransfer());
    EXPECT_FALSE(stream->IsTransferring());
    EXPECT_FALSE(stream->CanOpen());
    stream->Destroy();
}

} // namespace
