// Tests of the exporter and importer front ends over stand-in writers and readers registered in the format
// tables: error codes and texts, option bytes and their flags, the reader's creation and index rewrite, the
// take list, the store roads, status forwarding, and the manager's factory after the io layer's start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/filebytes.h"
#include "scene/objectmanager.h"
#include "scene/sceneinfo.h"
#include "scene/takeinfo.h"
#include "sceneio/exporter.h"
#include "sceneio/importer.h"
#include "sceneio/iostart.h"
#include "sceneio/mediahandler.h"
#include "sceneio/objectstore.h"
#include "sceneio/scenebase.h"
#include "sceneio/streamoptionszyn.h"

using namespace zyn;

namespace {

// What the stand-ins do and what they saw; reset by the fixture.
struct Script {
    // Serves both directions: false makes the scene writer, the side writer and the reader refuse
    // to open. Only the reader sets an error code with it, so a writer's failed open leaves the
    // code to the exporter.
    bool openOk = true;
    // The result of a file write, a file read, a store write and a store read alike, so one switch
    // fails whichever road a test takes.
    bool writeOk = true;
    // Read by StandInWriter::Close alone. With false the writer still counts as closed afterwards,
    // and it sets no error code of its own.
    bool closeOk = true;
    // False makes the scene writer and the reader hand out null options, on the file road and the
    // store road alike.
    bool createsOptions = true;
    // Set by StandInWriter::Finish only when the write fails; a failed close after a good write
    // leaves the writer without a code.
    int failCode = NWriter::ErrorOutOfDiskSpace;
    // Becomes the status text after a write or a file read whether it succeeded or not, so a test
    // can tell status text and error text apart.
    const char* message = "";
    // Reader side.
    int openCode = NReader::ErrorFileNotOpened;
    const char* openText = "reader text";
    NSceneFileKind kind = NSceneFileKind::Binary;
    // Given as the file's version even after a refused open, which the failed-open test counts on
    // when it looks for major 7.
    int major = 6, minor = 1, revision = 2;
    bool camera = false;
    // Used only when the read fails and readText is null. A negative value leaves the reader
    // without a code, which the importer then reports as an unidentified error.
    int readCode = NReader::ErrorFileCorrupted;
    // The reader's own text for its code, or null for the code's table text.
    const char* readText = nullptr;
    // Flags of the options handed back by GetReadOptions.
    std::vector<bool> readFlags = std::vector<bool>(NStreamOptionsZyn::FlagCount, true);
    // The takes are named from zero, so 3 gives "Take 0" to "Take 2". The current take is named
    // "Take 1" whatever the count is.
    int takeCount = 2;
    // Scene information handed back with the options (not owned by them).
    NZynSceneInfo* sceneInfo = nullptr;
    // Status messages that the stand-ins send to their owner during a write or read.
    const char* statusText = nullptr;
    const char* statusDetail = nullptr;

    // Records.
    int constructed = 0;
    int live = 0;
    // Counted before createsOptions is looked at, so a request answered with null counts too.
    int optionsReads = 0;
    std::vector<std::string> calls;
    // Stays -1 until a front end calls SetMode, so a test that finds a mode here knows it was
    // really set.
    int mode = -1;
    std::vector<bool> seenFlags;
    std::string seenPassword;
    bool seenPasswordEnabled = false;
    std::string seenTake;
    int seenTakeCount = -1;
};

Script script;

// Copies the values out instead of keeping the pointer, since the options may be destroyed before
// the test looks. Null or options of another class empty the flags but leave the password and take
// records of the previous call in place.
void RecordFlags(NStreamOptions* options) {
    script.seenFlags.clear();
    if (auto* zyn = dynamic_cast<NStreamOptionsZyn*>(options)) {
        for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
            script.seenFlags.push_back(zyn->GetFlag(i));
        }
        script.seenPassword = zyn->GetPassword().Buffer();
        script.seenPasswordEnabled = zyn->GetPasswordEnabled();
        script.seenTake = zyn->GetCurrentTakeName().Buffer();
        script.seenTakeCount = zyn->GetTakeInfoCount();
    }
}

// Stands in the five scene rows of the writer table. It touches no file and never looks at the
// scene, which is why the tests can export a null scene; what it answers and what it saw both go
// through the script.
class StandInWriter : public NSceneWriter {
public:
    StandInWriter(NZynObjectManager* manager, NIOBase* owner) : NSceneWriter(manager, owner) {
        ++script.constructed;
        ++script.live;
    }
    ~StandInWriter() override { --script.live; }
    bool Open(const char* name) override {
        script.calls.push_back(std::string("open ") + name);
        // The open state follows the script, so that a Discard after a refused open does not
        // record a close.
        open = script.openOk;
        return script.openOk;
    }
    bool Close() override {
        script.calls.push_back("close");
        // Cleared even when the script makes the close fail. A Discard that follows finds nothing
        // open and does not close a second time.
        open = false;
        return script.closeOk;
    }
    bool IsOpen() override { return open; }
    NStreamOptions* CreateStreamOptions() override {
        return script.createsOptions ? NStreamOptionsZyn::Create() : nullptr;
    }
    bool Discard() override { return !open || Close(); }
    // The options are recorded first, then the status is sent while the write is still running,
    // because the exporter forwards messages to the options only during that time. Finish comes
    // last and settles status text and code.
    bool WriteScene(NZynScene*, NStreamOptions* options) override {
        script.calls.push_back("write");
        RecordFlags(options);
        Report();
        return Finish(script.writeOk);
    }
    void SetMode(Mode mode) override { script.mode = mode; }
    // Neither opens nor closes anything, so a store export shows in the calls as a single "store
    // write".
    bool WriteToStore(NZynScene*, NStreamOptions* options, NZynObjectStore*) override {
        script.calls.push_back("store write");
        RecordFlags(options);
        Report();
        return Finish(script.writeOk);
    }
    NStreamOptions* CreateStoreStreamOptions(NZynObjectStore*) override { return CreateStreamOptions(); }

private:
    void Report() {
        // The message goes to the front end that owns the writer, not to the options; the path
        // from there to the options' callback is what the status tests check. With no text
        // scripted nothing is sent.
        if (script.statusText != nullptr) {
            GetStatusOwner()->ReportStatus(0, script.statusText, script.statusDetail, 0.0f);
        }
    }
    // The status text is set on success as well as on failure, the code on failure only. The
    // result is handed through so that the write methods can return it directly.
    bool Finish(bool ok) {
        SetStatusText(script.message);
        if (!ok) {
            GetError().SetLastErrorID(script.failCode);
        }
        return ok;
    }
    bool open = false;
};

// A side-format writer: a plain NWriter.
class SideWriter : public NWriter {
public:
    // Takes no owner, unlike the scene writer, and so has nowhere to send status messages. It
    // counts as live but not in the constructed count.
    SideWriter(NZynObjectManager* manager) : NWriter(manager) { ++script.live; }
    ~SideWriter() override { --script.live; }
    bool Open(const char*) override {
        open = script.openOk;
        return open;
    }
    bool Close() override {
        open = false;
        return true;
    }
    bool IsOpen() override { return open; }
    // A side format has no options to offer, so an export without the caller's own options cannot
    // be filled in by the exporter and ends in code 10.
    NStreamOptions* CreateStreamOptions() override { return nullptr; }
    bool Discard() override {
        open = false;
        return true;
    }
    bool WriteScene(NZynScene*, NStreamOptions*) override {
        script.calls.push_back("side write");
        return true;
    }
    bool open = false;
};

// Stands in the scene rows of the reader table. The importer gets its options, version, kind and
// camera from the script, and the options it passes back for the read are recorded for the test to
// compare.
class StandInReader : public NSceneReader {
public:
    StandInReader(NZynObjectManager* manager, NIOBase* owner) : NSceneReader(manager, owner) {
        ++script.constructed;
        ++script.live;
    }
    ~StandInReader() override { --script.live; }
    bool FileOpen(const char* name) override {
        script.calls.push_back(std::string("open ") + name);
        if (!script.openOk) {
            // Code and text are set together, so a test can see that the importer maps the code
            // but passes the text on unchanged.
            GetError().SetLastError(script.openCode, script.openText);
        }
        return script.openOk;
    }
    bool FileClose() override { return true; }
    bool IsFileOpen() override { return true; }
    // Builds new options on each call and hands them to the caller. The argument is ignored, so
    // both values the importer may pass give the same answer.
    NStreamOptions* GetReadOptions(bool) override {
        ++script.optionsReads;
        if (!script.createsOptions) {
            return nullptr;
        }
        NStreamOptionsZyn* options = NStreamOptionsZyn::Create();
        for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
            // Reads one entry for each flag, so a test that replaces readFlags must keep it at
            // FlagCount entries.
            options->SetFlag(i, script.readFlags[i]);
        }
        for (int i = 0; i < script.takeCount; ++i) {
            auto* info = new NZynTakeInfo;
            info->name = ("Take " + std::to_string(i)).c_str();
            options->AddTakeInfo(info);
        }
        options->SetCurrentTakeName("Take 1");
        options->SetSceneInfo(script.sceneInfo);
        // Differs from any password the tests give the importer. If "secret" turned up in a later
        // read, the file's password would have displaced the caller's.
        options->SetPassword("secret");
        return options;
    }
    // Sends its status message during the read, then sets the status text, and only then an error,
    // if the script asks for one.
    bool ReadScene(NZynScene*, NStreamOptions* options) override {
        script.calls.push_back("read");
        RecordFlags(options);
        if (script.statusText != nullptr) {
            GetStatusOwner()->ReportStatus(0, script.statusText, script.statusDetail, 0.0f);
        }
        SetStatusText(script.message);
        // The reader's own text wins over the table text of the code. With writeOk false, readText
        // null and readCode -1 neither branch runs, and the importer has to find a code by itself.
        if (!script.writeOk && script.readText != nullptr) {
            GetError().SetLastError(script.readCode, script.readText);
        } else if (!script.writeOk && script.readCode >= 0) {
            GetError().SetLastErrorID(script.readCode);
        }
        return script.writeOk;
    }
    NSceneFileKind GetFileKind() override { return script.kind; }
    void GetFileVersion(int& major, int& minor, int& revision) override {
        major = script.major;
        minor = script.minor;
        revision = script.revision;
    }
    // Fills in all four values even when it answers false, so the result alone says whether the
    // file has a camera resolution.
    bool GetCameraResolution(NString& name, NString& mode, double& width, double& height) override {
        name = "Producer Perspective";
        mode = "Fixed";
        width = 640;
        height = 480;
        return script.camera;
    }
    // Sets neither code nor status text on failure, which is why a failed store import is expected
    // to end as an unidentified error.
    bool ReadFromStore(NZynScene*, NStreamOptions* options, NZynObjectStore*) override {
        script.calls.push_back("store read");
        RecordFlags(options);
        return script.writeOk;
    }
    // Goes through GetReadOptions, so the store road obeys createsOptions and raises optionsReads
    // just as the file road does.
    NStreamOptions* GetStoreReadOptions(NZynObjectStore*) override { return GetReadOptions(true); }
    bool WriteSummary(NStreamOptionsZyn*) override {
        script.calls.push_back("summary");
        return true;
    }
};

// Has the signature the writer table asks for. The front end that calls it owns the new writer and
// must delete it, which the live count checks.
NWriter* MakeStandInWriter(NZynObjectManager* manager, NIOBase* owner) {
    return new StandInWriter(manager, owner);
}
// Drops the owner, since a side writer has no use for one.
NWriter* MakeSideWriter(NZynObjectManager* manager, NIOBase*) {
    return new SideWriter(manager);
}
NReader* MakeStandInReader(NZynObjectManager* manager, NIOBase* owner) {
    return new StandInReader(manager, owner);
}

// Global for the same reason as the script: the status callback is a plain function and can carry
// no state of its own.
std::vector<std::string> statusMessages;
void RecordStatus(int, const char* text, float) {
    statusMessages.push_back(text);
}

class FrontEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartIoLayer();
        script = Script();
        statusMessages.clear();
        for (int i = 0; i < SceneWriterFormatCount; ++i) {
            // SetWriterConstructor returns the constructor it replaces, and that is kept so
            // TearDown can restore the row.
            savedWriters[i] = SetWriterConstructor(i, &MakeStandInWriter);
        }
        // The first row after the five scene rows gets the side writer, so tests can choose format
        // 5 for a writer that is no NSceneWriter.
        savedWriters[5] = SetWriterConstructor(5, &MakeSideWriter);
        for (int i = 0; i < SceneReaderFormatCount; ++i) {
            savedReaders[i] = SetReaderConstructor(i, &MakeStandInReader);
        }
        exporter = manager.CreateExporter();
        importer = manager.CreateImporter();
        ASSERT_NE(exporter, nullptr);
        ASSERT_NE(importer, nullptr);
    }
    void TearDown() override {
        // The front ends go before the live count is checked, because an importer may still hold
        // its open reader when a test ends.
        manager.DestroyExporter(exporter);
        manager.DestroyImporter(importer);
        for (int i = 0; i <= 5; ++i) {
            SetWriterConstructor(i, savedWriters[i]);
        }
        for (int i = 0; i < SceneReaderFormatCount; ++i) {
            SetReaderConstructor(i, savedReaders[i]);
        }
        EXPECT_EQ(script.live, 0) << "a writer or reader outlived its front end";
    }

    // Six places: rows 0 to 4 for the scene formats and row 5 for the side format.
    NWriterConstructor savedWriters[6] = {};
    NReaderConstructor savedReaders[SceneReaderFormatCount] = {};
    NZynObjectManager manager;
    NZynExporter* exporter = nullptr;
    NZynImporter* importer = nullptr;
};

// ---- Exporter ----

TEST_F(FrontEndTest, ExportOfASideFormatWithoutOptionsFailsWithCode10AndWritesNothing) {
    exporter->Initialize("out.bvh");
    exporter->SetFileFormat(5);
    EXPECT_FALSE(exporter->Export(nullptr, nullptr));
    EXPECT_EQ(exporter->GetLastErrorID(), NIOBase::ErrorStreamOptionsNotSet);
    EXPECT_STREQ(exporter->GetLastErrorString(), "Stream options not set");
    EXPECT_TRUE(script.calls.empty());
}

TEST_F(FrontEndTest, ExportWithAnEmptyFileNameFailsWithCode4) {
    // The empty name is not judged here but at the export, which is where the code is looked for.
    exporter->Initialize("");
    EXPECT_FALSE(exporter->Export(nullptr, nullptr));
    EXPECT_EQ(exporter->GetLastErrorID(), NIOBase::ErrorFileNotCreated);
    EXPECT_STREQ(exporter->GetLastErrorString(), "File not created");
    EXPECT_TRUE(script.calls.empty());
}

TEST_F(FrontEndTest, ExportFailsWithCode4WhenTheFileCannotBeOpenedOrTheIndexHasNoWriter) {
    exporter->Initialize("out.zyn");
    script.openOk = false;
    EXPECT_FALSE(exporter->Export(nullptr, nullptr));
    EXPECT_EQ(exporter->GetLastErrorID(), NIOBase::ErrorFileNotCreated);
    // The writer whose open failed must be gone already after the export, not only when the
    // exporter is destroyed.
    EXPECT_EQ(script.live, 0);

    script.openOk = true;
    // Row 7 is emptied for the test: its writer has landed.
    NWriterConstructor trcWriter = SetWriterConstructor(7, nullptr);
    // An emptied row, an index past the last row and a negative index must all end in the same
    // code.
    for (int index : {7, 19, -1}) {
        exporter->SetFileFormat(index);
        // Options are given so that the missing writer is what fails the export and not missing
        // options, which would give code 10.
        NStreamOptionsZyn* options = NStreamOptionsZyn::Create();
        EXPECT_FALSE(exporter->Export(nullptr, options)) << index;
        EXPECT_EQ(exporter->GetLastErrorID(), NIOBase::ErrorFileNotCreated) << index;
        options->Destroy();
    }
    // Put back by hand, as TearDown restores only rows 0 to 5.
    SetWriterConstructor(7, trcWriter);
}

TEST_F(FrontEndTest, ExportWritesThenClosesAndDeletesTheWriter) {
    exporter->Initialize("out.zyn");
    script.message = "all written";
    EXPECT_TRUE(exporter->Export(nullptr, nullptr));
    // Null options are enough for a scene format: the exporter asks the writer for some and fills
    // them in itself.
    EXPECT_EQ(script.calls, (std::vector<std::string>{"open out.zyn", "write", "close"}));
    // The writer is already deleted here, so the status text read next must be the exporter's own
    // copy.
    EXPECT_EQ(script.live, 0);
    NString status;
    exporter->GetStatusText(status);
    EXPECT_STREQ(status.Buffer(), "all written");
}

// A failed write or a failed close is never reported as success; the writer's message stays readable.
TEST_F(FrontEndTest, AFailedWriteOrCloseGivesCode5) {
    struct Case {
        bool writeOk;
        bool closeOk;
    };
    for (Case c : {Case{false, true}, Case{true, false}, Case{false, false}}) {
        script.writeOk = c.writeOk;
        script.closeOk = c.closeOk;
        script.message = "disk full";
        exporter->Initialize("out.zyn");
        EXPECT_FALSE(exporter->Export(nullptr, nullptr)) << c.writeOk << c.closeOk;
        EXPECT_EQ(exporter->GetLastErrorID(), NIOBase::ErrorOutOfDiskSpace);
        EXPECT_STREQ(exporter->GetLastErrorString(), "Out of disk space");
        NString status;
        exporter->GetStatusText(status);
        EXPECT_STREQ(status.Buffer(), "disk full");
        // The file is closed even when the write has failed.
        EXPECT_EQ(script.calls.back(), "close");
        EXPECT_EQ(script.live, 0);
        script.calls.clear();
    }
}

TEST_F(FrontEndTest, OptionByte3SetsTheEmbedFlagAndFlags3And11KeepTheirDefaults) {
    exporter->Initialize("out.zyn");
    exporter->ResetOptions();
    exporter->SetOption(3, true);
    ASSERT_TRUE(exporter->Export(nullptr, nullptr));
    // Every flag is expected on but the one for baked takes. Option 3 is off after a reset, so the
    // embed flag is on here only because the byte was set.
    std::vector<bool> expected(NStreamOptionsZyn::FlagCount, true);
    expected[NStreamOptionsZyn::BakeTakesFlag] = false;
    EXPECT_EQ(script.seenFlags, expected);
    EXPECT_FALSE(script.seenPasswordEnabled);

    // Option bytes off clear their flags; the password sets the flag and the text.
    exporter->Initialize("out.zyn");
    // The second Initialize has reset the bytes, so option 3 is off again. That shows in the embed
    // flag going off while flag 3 stays on: byte 3 and flag 3 are not the same thing.
    exporter->SetOption(0, false);
    exporter->SetOption(4, false);
    exporter->SetPassword("pw");
    ASSERT_TRUE(exporter->Export(nullptr, nullptr));
    EXPECT_FALSE(script.seenFlags[0]);
    EXPECT_FALSE(script.seenFlags[4]);
    EXPECT_TRUE(script.seenFlags[3]);
    EXPECT_FALSE(script.seenFlags[NStreamOptionsZyn::EmbedMediaFlag]);
    EXPECT_TRUE(script.seenPasswordEnabled);
    EXPECT_EQ(script.seenPassword, "pw");
}

TEST_F(FrontEndTest, OptionsResetToAllOnButOption3AndOutOfRangeIndicesGiveCode8) {
    for (int i = 0; i < NZynExporter::OptionCount; ++i) {
        // Option 3 is the only byte in which the two front ends differ after creation: off in the
        // exporter, on in the importer.
        EXPECT_EQ(exporter->GetOption(i), i != 3) << i;
        EXPECT_TRUE(importer->GetOption(i)) << i;
    }
    exporter->SetOption(11, true);
    EXPECT_EQ(exporter->GetLastErrorID(), NIOBase::ErrorIndexOutOfRange);
    // A refused index answers false, the same as an option that is off; only the error code tells
    // them apart.
    EXPECT_FALSE(importer->GetOption(-1));
    EXPECT_EQ(importer->GetLastErrorID(), NIOBase::ErrorIndexOutOfRange);
}

TEST_F(FrontEndTest, EachSceneFormatGivesItsWriterItsMode) {
    // Indexed by format row: 0 to 2 are binary, text and encrypted, 3 and 4 binary and text again.
    // A new scene row needs its mode added here, since the loop runs to SceneWriterFormatCount.
    const NSceneWriter::Mode modes[] = {NSceneWriter::ModeBinary, NSceneWriter::ModeAscii,
                                        NSceneWriter::ModeEncrypted, NSceneWriter::ModeBinary,
                                        NSceneWriter::ModeAscii};
    for (int index = 0; index < SceneWriterFormatCount; ++index) {
        exporter->Initialize("out.zyn");
        exporter->SetFileFormat(index);
        ASSERT_TRUE(exporter->Export(nullptr, nullptr));
        EXPECT_EQ(script.mode, modes[index]) << index;
    }
    // The loop has left row 4, itself a text row. Asking for text still moves the index to 1, so
    // the call chooses a fixed row and does not keep the version of the current one.
    exporter->SetFileFormatBinary(false);
    EXPECT_EQ(exporter->GetFileFormat(), 1);
    EXPECT_FALSE(exporter->IsFileFormatBinary());
    exporter->SetFileFormat(3);
    EXPECT_TRUE(exporter->IsFileFormatBinary());
}

TEST_F(FrontEndTest, ResetKeepsThePasswordAndTheFormatIndex) {
    exporter->SetFileFormat(2);
    exporter->SetPassword("pw");
    // Set before Initialize on purpose: the option must be back on afterwards, while the password
    // and the index set beside it must survive.
    exporter->SetOption(0, false);
    exporter->Initialize("out.zyn");
    EXPECT_EQ(exporter->GetFileFormat(), 2);
    EXPECT_TRUE(exporter->GetOption(0));
    ASSERT_TRUE(exporter->Export(nullptr, nullptr));
    EXPECT_EQ(script.seenPassword, "pw");
}

TEST_F(FrontEndTest, GetStreamOptionsNeedsAWriterThatGivesOptions) {
    exporter->Initialize("out.zyn");
    NStreamOptions* options = exporter->GetStreamOptions();
    ASSERT_NE(options, nullptr);
    // The options belong to the caller, who must destroy them.
    NZynExporter::DestroyStreamOptions(options);
    exporter->Reset();

    script.createsOptions = false;
    // A writer exists but gives no options, which is code 7. A row without any writer, tried
    // below, is code 4.
    EXPECT_EQ(exporter->GetStreamOptions(), nullptr);
    EXPECT_EQ(exporter->GetLastErrorID(), NIOBase::ErrorUnidentified);
    exporter->Reset();

    // The row is emptied for the test: its writer has landed.
    NWriterConstructor asfWriter = SetWriterConstructor(8, nullptr);
    exporter->SetFileFormat(8);
    EXPECT_EQ(exporter->GetStreamOptions(), nullptr);
    EXPECT_EQ(exporter->GetLastErrorID(), NIOBase::ErrorFileNotCreated);
    // Row 8 lies outside the rows TearDown restores, so it is put back here.
    SetWriterConstructor(8, asfWriter);
}

TEST_F(FrontEndTest, ASideFormatIsWrittenWithTheCallersOptionsAndNoStatusReceiver) {
    exporter->Initialize("out.bvh");
    exporter->SetFileFormat(5);
    NStreamOptions* options = NStreamOptionsZyn::Create();
    EXPECT_TRUE(exporter->Export(nullptr, options));
    // One entry only, because the side writer does not record its open and close.
    EXPECT_EQ(script.calls, (std::vector<std::string>{"side write"}));
    options->Destroy();
}

// ---- Status forwarding ----

TEST_F(FrontEndTest, StatusReachesTheOptionsOnlyDuringTheWriteInItsTextForms) {
    struct Case {
        const char* text;
        const char* detail;
        const char* expected;
    };
    // The detail is joined with " - " only when there is some; an empty one and a null one both
    // leave the bare text.
    const Case cases[] = {
        {"Writing", "Model::Cube", "Writing - Model::Cube"},
        {"Writing", "", "Writing"},
        {"Writing", nullptr, "Writing"},
    };
    NStreamOptionsZyn* options = NStreamOptionsZyn::Create();
    options->SetStatusCallback(&RecordStatus);
    exporter->Initialize("out.zyn");
    for (const Case& c : cases) {
        statusMessages.clear();
        script.statusText = c.text;
        script.statusDetail = c.detail;
        // The same options serve three exports in a row, so each export has to attach them anew
        // and let go of them at its end.
        ASSERT_TRUE(exporter->Export(nullptr, options));
        EXPECT_EQ(statusMessages, (std::vector<std::string>{c.expected}));
    }
    // After the export the options no longer receive anything.
    statusMessages.clear();
    // Calls the exporter directly, as a writer would. With no write running there are no options
    // to forward to, and the message must vanish.
    exporter->ReportStatus(0, "late", "x", 0.0f);
    EXPECT_TRUE(statusMessages.empty());
    options->Destroy();
}

// ---- Store roads ----

TEST_F(FrontEndTest, StoreRoadsNeedOptionsAndAStore) {
    NZynObjectStore* store = NZynObjectStore::Create();
    ASSERT_NE(store, nullptr);
    NStreamOptionsZyn* options = NStreamOptionsZyn::Create();

    EXPECT_FALSE(exporter->ExportToStore(nullptr, nullptr, store));
    EXPECT_EQ(exporter->GetLastErrorID(), NIOBase::ErrorStreamOptionsNotSet);
    EXPECT_FALSE(exporter->ExportToStore(nullptr, options, nullptr));
    EXPECT_EQ(exporter->GetLastErrorID(), NIOBase::ErrorFileNotCreated);
    EXPECT_EQ(exporter->GetVersion5StreamOptions(nullptr), nullptr);
    EXPECT_EQ(exporter->GetLastErrorID(), NIOBase::ErrorFileNotCreated);

    EXPECT_FALSE(importer->ImportFromStore(nullptr, nullptr, store));
    EXPECT_EQ(importer->GetLastErrorID(), NIOBase::ErrorStreamOptionsNotSet);
    EXPECT_FALSE(importer->ImportFromStore(nullptr, options, nullptr));
    EXPECT_EQ(importer->GetLastErrorID(), NIOBase::ErrorFileNotCreated);
    EXPECT_EQ(importer->GetStoreImportOptions(nullptr), nullptr);
    EXPECT_EQ(importer->GetLastErrorID(), NIOBase::ErrorFileNotCreated);
    EXPECT_TRUE(script.calls.empty());

    // With both, the version-5 writer and the scene reader do the work; failures give 5 and 7.
    options->SetStatusCallback(&RecordStatus);
    script.statusText = "Nested";
    EXPECT_TRUE(exporter->ExportToStore(nullptr, options, store));
    // The script starts with mode -1, so the exporter must have set binary mode for the store
    // write itself.
    EXPECT_EQ(script.mode, NSceneWriter::ModeBinary);
    EXPECT_EQ(statusMessages, (std::vector<std::string>{"Nested"}));
    EXPECT_TRUE(importer->ImportFromStore(nullptr, options, store));
    script.writeOk = false;
    EXPECT_FALSE(exporter->ExportToStore(nullptr, options, store));
    EXPECT_EQ(exporter->GetLastErrorID(), NIOBase::ErrorOutOfDiskSpace);
    EXPECT_FALSE(importer->ImportFromStore(nullptr, options, store));
    // The writer set its own code before failing, the reader set none, hence 5 for the export
    // above and 7 here.
    EXPECT_EQ(importer->GetLastErrorID(), NIOBase::ErrorUnidentified);
    // No opens or closes appear, as the store roads never open a file by name.
    EXPECT_EQ(script.calls,
              (std::vector<std::string>{"store write", "store read", "store write", "store read"}));

    NStreamOptions* fromWriter = exporter->GetVersion5StreamOptions(store);
    NStreamOptions* fromReader = importer->GetStoreImportOptions(store);
    EXPECT_NE(fromWriter, nullptr);
    EXPECT_NE(fromReader, nullptr);
    NZynExporter::DestroyStreamOptions(fromWriter);
    NZynImporter::DestroyStreamOptions(fromReader);
    // Turns the reader's options to null; the importer must report this as code 7 and not hand the
    // null on silently.
    script.createsOptions = false;
    EXPECT_EQ(importer->GetStoreImportOptions(store), nullptr);
    EXPECT_EQ(importer->GetLastErrorID(), NIOBase::ErrorUnidentified);

    options->Destroy();
    store->Destroy();
}

// ---- Importer ----

TEST_F(FrontEndTest, AnExtensionContainingZynMakesTheReaderAtOnce) {
    struct Case {
        const char* name;
        bool atOnce;
    };
    // The match ignores case and may sit anywhere in the extension, as in "azynb". In the last
    // name "zyn" stands in a folder's name and must not count.
    const Case cases[] = {{"scene.zyn", true},   {"scene.ZYN", true},  {"scene.Zyn", true},
                          {"scene.azynb", true}, {"scene.bvh", false}, {"zyn.folder/scene", false}};
    for (const Case& c : cases) {
        script.constructed = 0;
        // Initialize succeeds even when it makes no reader; such a name is first opened by a later
        // call.
        EXPECT_TRUE(importer->Initialize(c.name)) << c.name;
        EXPECT_EQ(script.constructed, c.atOnce ? 1 : 0) << c.name;
    }
    // Made later, from the format index (0 unless set), by the first operation that needs it.
    script.constructed = 0;
    // The last case, "zyn.folder/scene", has left the importer without a reader, so this call has
    // to make it.
    EXPECT_EQ(importer->GetTakeCount(), 2);
    EXPECT_EQ(script.constructed, 1);
}

TEST_F(FrontEndTest, TheFormatIndexFollowsTheKindOfFileFound) {
    struct Case {
        NSceneFileKind kind;
        int index;
    };
    for (Case c : {Case{NSceneFileKind::Binary, 0}, Case{NSceneFileKind::Ascii, 1},
                   Case{NSceneFileKind::Encrypted, 2}}) {
        script.kind = c.kind;
        // Starts from 1 in each round, so that a binary and an encrypted file must both move the
        // index.
        importer->SetFileFormat(1);
        ASSERT_TRUE(importer->Initialize("scene.zyn"));
        EXPECT_EQ(importer->GetFileFormat(), c.index);
    }
}

TEST_F(FrontEndTest, FileVersionAndCameraResolutionAreCopiedAndOldMajorsReadAs500) {
    script.camera = true;
    ASSERT_TRUE(importer->Initialize("scene.zyn"));
    int major = 0, minor = 0, revision = 0;
    importer->GetFileVersion(major, minor, revision);
    EXPECT_EQ(std::vector<int>({major, minor, revision}), std::vector<int>({6, 1, 2}));
    NString name, mode;
    double width = 0, height = 0;
    EXPECT_TRUE(importer->GetCurrentCameraResolution(name, mode, width, height));
    EXPECT_STREQ(name.Buffer(), "Producer Perspective");
    EXPECT_EQ(width, 640);

    // A major below the scene reader's range is told as 5.0.0, and the file's own minor 1 and
    // revision 2 are dropped with it.
    script.major = 3;
    ASSERT_TRUE(importer->Initialize("scene.zyn"));
    importer->GetFileVersion(major, minor, revision);
    EXPECT_EQ(std::vector<int>({major, minor, revision}), std::vector<int>({5, 0, 0}));

    // A reset zeroes them.
    importer->Reset();
    importer->GetFileVersion(major, minor, revision);
    EXPECT_EQ(major, 0);
    EXPECT_FALSE(importer->GetCurrentCameraResolution(name, mode, width, height));
    // Static and independent of the importer: it gives the library's version, so the reset above
    // does not touch it.
    NIOBase::GetCurrentVersion(major, minor, revision);
    EXPECT_EQ(std::vector<int>({major, minor, revision}), std::vector<int>({6, 0, 0}));
}

TEST_F(FrontEndTest, AFailedOpenMapsTheReadersCodeAndDeletesTheReader) {
    struct Case {
        int readerCode;
        int expectedCode;
        bool versionCopied;
    };
    // The version is copied only for the two version codes, where the caller needs it to explain
    // the refusal. A wrong password counts as unidentified at the open, though the same code
    // during a read becomes code 9.
    const Case cases[] = {
        {NReader::ErrorFileCorrupted, NIOBase::ErrorFileCorrupted, false},
        {NReader::ErrorVersionNotYetSupported, NIOBase::ErrorVersionNotYetSupported, true},
        {NReader::ErrorVersionNoLongerSupported, NIOBase::ErrorVersionNoLongerSupported, true},
        {NReader::ErrorFileNotOpened, NIOBase::ErrorFileNotOpened, false},
        {NReader::ErrorWrongPassword, NIOBase::ErrorUnidentified, false},
        {NReader::ErrorUnidentified, NIOBase::ErrorUnidentified, false},
    };
    script.openOk = false;
    script.major = 7;
    for (const Case& c : cases) {
        script.openCode = c.readerCode;
        // The ".zyn" name makes the reader at once, so the failure shows in Initialize itself.
        EXPECT_FALSE(importer->Initialize("scene.zyn"));
        EXPECT_EQ(importer->GetLastErrorID(), c.expectedCode) << c.readerCode;
        EXPECT_STREQ(importer->GetLastErrorString(), "reader text");
        int major = 0, minor = 0, revision = 0;
        importer->GetFileVersion(major, minor, revision);
        EXPECT_EQ(major, c.versionCopied ? 7 : 0) << c.readerCode;
        EXPECT_EQ(script.live, 0);
    }
}

TEST_F(FrontEndTest, AnEmptyNameOrAnIndexWithoutReaderFailsTheCreation) {
    importer->Initialize("");
    // The count alone cannot tell a failed creation from a file without takes, so the code is
    // checked with it.
    EXPECT_EQ(importer->GetTakeCount(), 0);
    EXPECT_EQ(importer->GetLastErrorID(), NIOBase::ErrorUninitializedFileName);
    EXPECT_FALSE(importer->Import(nullptr, nullptr));

    // The row is emptied for the test: its reader has landed.
    NReaderConstructor bvhReader = SetReaderConstructor(3, nullptr);
    // This name makes no reader at once, which leaves time to choose the format index before
    // Import needs one.
    importer->Initialize("motion.bvh");
    importer->SetFileFormat(3);
    EXPECT_FALSE(importer->Import(nullptr, nullptr));
    EXPECT_EQ(importer->GetLastErrorID(), NIOBase::ErrorUnidentified);
    SetReaderConstructor(3, bvhReader);
    // One past the last reader row, so the index itself is at fault: code 8, where the emptied row
    // gave code 7.
    importer->SetFileFormat(17);
    EXPECT_FALSE(importer->Import(nullptr, nullptr));
    EXPECT_EQ(importer->GetLastErrorID(), NIOBase::ErrorIndexOutOfRange);
}

TEST_F(FrontEndTest, TheTakeListIsReadOnceAndGuardsItsIndices) {
    script.takeCount = 3;
    ASSERT_TRUE(importer->Initialize("scene.zyn"));
    EXPECT_EQ(importer->GetTakeCount(), 3);
    ASSERT_NE(importer->GetTakeInfo(2), nullptr);
    EXPECT_STREQ(importer->GetTakeInfo(2)->name.Buffer(), "Take 2");
    EXPECT_EQ(importer->GetTakeInfo(-1), nullptr);
    EXPECT_EQ(importer->GetTakeInfo(3), nullptr);
    EXPECT_STREQ(importer->GetCurrentTakeName().Buffer(), "Take 1");
    // All the queries above were answered from one read of the options.
    EXPECT_EQ(script.optionsReads, 1);

    // A motion format has no take list.
    importer->Initialize("motion.bvh");
    importer->SetFileFormat(3);
    // The answer is zero without an error check here; take, scene information and take name must
    // likewise come back empty instead of failing.
    EXPECT_EQ(importer->GetTakeCount(), 0);
    EXPECT_EQ(importer->GetTakeInfo(0), nullptr);
    EXPECT_EQ(importer->GetSceneInfo(), nullptr);
    EXPECT_STREQ(importer->GetCurrentTakeName().Buffer(), "");
}

TEST_F(FrontEndTest, ImportOptionsGoIntoTheBytesAndBackIntoTheFlagsOfTheImport) {
    // Flags 0 to 12 read from the file alternate; the bytes take flags 0, 1, 2, 4 .. 11.
    for (int i = 0; i < NStreamOptionsZyn::FlagCount; ++i) {
        // Even flags on, odd flags off, so a byte taken from a neighbouring flag shows up as the
        // wrong value.
        script.readFlags[i] = i % 2 == 0;
    }
    ASSERT_TRUE(importer->Initialize("scene.zyn"));
    importer->SetPassword("given");
    NStreamOptions* read = importer->GetImportOptions(false);
    ASSERT_NE(read, nullptr);
    // The options handed out carry the importer's password, never one of the options read.
    EXPECT_EQ(std::string(static_cast<NStreamOptionsZyn*>(read)->GetPassword().Buffer()), "given");
    NZynImporter::DestroyStreamOptions(read);
    for (int option = 0; option < NZynImporter::OptionCount; ++option) {
        // Flag 3 has no option byte, so from option 3 on the flag is one higher: option 2 is flag
        // 2, option 3 is flag 4 and option 10 is flag 11.
        int flag = option < 3 ? option : option + 1;
        EXPECT_EQ(importer->GetOption(option), flag % 2 == 0) << option;
    }
    // After the take queries an import without options fills fresh options from the importer.
    EXPECT_EQ(importer->GetTakeCount(), 2);
    // The file gave flag 0 as on, so seeing it off in the read proves that the importer's byte
    // decides.
    importer->SetOption(0, false);
    ASSERT_TRUE(importer->Import(nullptr, nullptr));
    ASSERT_EQ(script.seenFlags.size(), size_t(NStreamOptionsZyn::FlagCount));
    EXPECT_FALSE(script.seenFlags[0]);
    for (int flag = 1; flag <= 11; ++flag) {
        if (flag != 3) {
            EXPECT_EQ(script.seenFlags[flag], flag % 2 == 0) << flag;
        }
    }
    // Both checks show that the options are fresh ones and not those of the file: the file had
    // flag 3 off and flag 12 on, and the read sees the opposite.
    EXPECT_TRUE(script.seenFlags[3]);
    EXPECT_FALSE(script.seenFlags[12]);
    EXPECT_EQ(script.seenTake, "Take 1");
    EXPECT_EQ(script.seenTakeCount, 2);
    EXPECT_EQ(script.seenPassword, "given");
}

TEST_F(FrontEndTest, ImportWithoutATakeListReadsTheOptionsFromTheFile) {
    script.takeCount = 4;
    ASSERT_TRUE(importer->Initialize("scene.zyn"));
    ASSERT_TRUE(importer->Import(nullptr, nullptr));
    // The import had to read the options itself, as no take query came before it. It keeps the
    // take list, so the later count does not read again.
    EXPECT_EQ(script.optionsReads, 1);
    EXPECT_EQ(script.seenTakeCount, 4);
    EXPECT_EQ(importer->GetTakeCount(), 4);
    EXPECT_EQ(script.optionsReads, 1);
    // Options the file does not give fail the import.
    script.createsOptions = false;
    // Initializing again drops the kept take list, so the import must ask the reader for options
    // and meets the null.
    ASSERT_TRUE(importer->Initialize("scene.zyn"));
    EXPECT_FALSE(importer->Import(nullptr, nullptr));
    EXPECT_EQ(importer->GetLastErrorID(), NIOBase::ErrorUnidentified);
    EXPECT_EQ(importer->GetImportOptions(true), nullptr);
}

// A failed read gives the reader's code (a wrong password as code 9 with its text) and the reader's text,
// its reason when it gave one; a reader that set no code gives 7.
TEST_F(FrontEndTest, AWrongPasswordGivesCode9AndOtherReadFailuresTheReadersCodeAndText) {
    struct Case {
        int readCode;
        const char* readText;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {NReader::ErrorWrongPassword, nullptr, NIOBase::ErrorPassword,
         "File is password protected and the provided password is wrong."},
        {NReader::ErrorFileCorrupted, nullptr, NIOBase::ErrorFileCorrupted, "File is corrupted"},
        {NReader::ErrorVersionNotYetSupported, "The file is a binary DXF file.",
         NIOBase::ErrorVersionNotYetSupported, "The file is a binary DXF file."},
        {NReader::ErrorFileNotOpened, nullptr, NIOBase::ErrorFileNotOpened, "File not opened"},
        {NReader::ErrorOptionsNotSet, nullptr, NIOBase::ErrorStreamOptionsNotSet, "Stream options not set"},
        {NReader::ErrorFileCorrupted, "Duplicate names found", NIOBase::ErrorFileCorrupted,
         "Duplicate names found"},
        {NReader::ErrorUnidentified, nullptr, NIOBase::ErrorUnidentified, "Unidentified error"},
        {-1, nullptr, NIOBase::ErrorUnidentified, "Unidentified error"},
    };
    // Only the read fails; opening and reading the options still work, so each code below comes
    // from ReadScene.
    script.writeOk = false;
    script.message = "read failed";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        script.readCode = c.readCode;
        script.readText = c.readText;
        ASSERT_TRUE(importer->Initialize("scene.zyn"));
        EXPECT_FALSE(importer->Import(nullptr, nullptr));
        EXPECT_EQ(importer->GetLastErrorID(), c.code);
        EXPECT_STREQ(importer->GetLastErrorString(), c.text);
        // The status text stays the reader's message even where the error text comes from the code
        // or from readText.
        NString status;
        importer->GetStatusText(status);
        EXPECT_STREQ(status.Buffer(), "read failed");
    }
}

TEST_F(FrontEndTest, ASideFormatImportNeedsOptionsAndTheSummaryOnlySceneOptions) {
    ASSERT_TRUE(importer->Initialize("scene.zyn"));
    NStreamOptionsZyn* options = NStreamOptionsZyn::Create();
    EXPECT_TRUE(importer->WriteSummary(options));
    EXPECT_FALSE(importer->WriteSummary(nullptr));
    EXPECT_EQ(script.calls.back(), "summary");
    options->Destroy();
}

TEST_F(FrontEndTest, TheImporterKeepsItsOwnCopyOfTheSceneInformation) {
    // Made by the same manager as the importer's copy, so the manager's count goes from 1 to 2
    // when the copy is made and back to 1 at the reset.
    NZynSceneInfo* fileInfo = manager.CreateSceneInfo();
    ASSERT_NE(fileInfo, nullptr);
    fileInfo->title = "Title";
    script.sceneInfo = fileInfo;
    ASSERT_TRUE(importer->Initialize("scene.zyn"));
    NZynSceneInfo* copy = importer->GetSceneInfo();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, fileInfo);
    EXPECT_STREQ(copy->title.Buffer(), "Title");
    EXPECT_EQ(manager.GetSceneInfoCount(), 2);
    // A reset gives the copy back to the manager.
    importer->Reset();
    EXPECT_EQ(manager.GetSceneInfoCount(), 1);
    // The options only refer to this object and do not own it, so the test destroys it, after the
    // reset has dropped the reader.
    manager.DestroySceneInfo(fileInfo);
}

TEST_F(FrontEndTest, ImporterResetKeepsPasswordAndIndexAndEmptiesTheRest) {
    ASSERT_TRUE(importer->Initialize("scene.zyn"));
    EXPECT_EQ(importer->GetTakeCount(), 2);
    importer->SetOption(5, false);
    // Set after the file's kind had put the index to 0, so the 2 found below is the caller's
    // choice surviving the reset.
    importer->SetFileFormat(2);
    importer->Reset();
    EXPECT_EQ(importer->GetFileFormat(), 2);
    EXPECT_TRUE(importer->GetOption(5));
    // The reset itself deletes the open reader, without waiting for the importer's end.
    EXPECT_EQ(script.live, 0);
}

// ---- The manager's factory ----

TEST(IoFactoryTest, AfterTheStartTheManagerMakesAndDestroysFrontEndsAndMediaHandlers) {
    StartIoLayer();
    // Made on the heap so that it can be deleted while an exporter, an importer and a media
    // handler are still registered with it.
    auto* manager = new NZynObjectManager;
    NZynExporter* exporter = manager->CreateExporter();
    NZynImporter* importer = manager->CreateImporter();
    NZynMediaHandler* first = manager->CreateMediaHandler();
    NZynMediaHandler* second = manager->CreateMediaHandler();
    ASSERT_NE(exporter, nullptr);
    ASSERT_NE(importer, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(exporter->GetObjectManager(), manager);
    EXPECT_EQ(importer->GetObjectManager(), manager);
    EXPECT_EQ(first->GetObjectManager(), manager);
    EXPECT_EQ(manager->GetMediaHandlerCount(), 2);
    EXPECT_EQ(manager->GetMediaHandler(0), first);
    EXPECT_EQ(manager->GetMediaHandler(1), second);
    EXPECT_EQ(manager->GetMediaHandler(2), nullptr);
    EXPECT_TRUE(manager->DestroyMediaHandler(second));
    EXPECT_EQ(manager->GetMediaHandlerCount(), 1);
    EXPECT_EQ(manager->GetExporterCount(), 1);
    EXPECT_EQ(manager->GetImporterCount(), 1);
    delete manager; // the leak check sees anything left behind
}

TEST(IoFactoryTest, FormatTablesGiveTheirTexts) {
    EXPECT_STREQ(GetWriterFormatDescription(0), "ZYN binary (*.zyn)");
    EXPECT_STREQ(GetWriterFormatDescription(18), "Prael OBJ (*.obj)");
    EXPECT_STREQ(GetWriterFormatExtension(11), "aoa");
    // An index outside the table gives an empty text and not null, so callers can use the result
    // without a check.
    EXPECT_STREQ(GetWriterFormatExtension(19), "");
    EXPECT_STREQ(GetReaderFormatDescription(0), "ZYN ascii (*.zyn)");
    EXPECT_STREQ(GetReaderFormatDescription(1), "ZYN binary (*.zyn)");
    EXPECT_STREQ(GetReaderFormatExtension(16), "obj");
    EXPECT_STREQ(GetReaderFormatExtension(-1), "");
    for (int i = 0; i < WriterFormatCount; ++i) {
        // A row's index field must equal its place in the table, since rows are found by position;
        // a row inserted without renumbering fails here.
        EXPECT_EQ(GetWriterFormat(i)->index, i);
    }
    for (int i = 0; i < ReaderFormatCount; ++i) {
        EXPECT_EQ(GetReaderFormat(i)->index, i);
    }
}

} // namespace

// The scene reader opens a name without the ".zyn" extension with it: an importer of the scene row that
// cannot open the file names the file given, then the name tried. A name with the extension is told as it
// is.
TEST(ImporterOpenFailureTest, TheTextNamesTheFileGiven) {
    StartIoLayer();
    TempFolder folder;
    const std::string objPath = folder.File("t.obj");
    // The file exists under the given name, yet the import must fail: the scene reader looks for
    // "t.obj.zyn", which is not there.
    WriteAll(objPath, Bytes{'v', ' ', '0', ' ', '0', ' ', '0', '\n'});
    struct Case {
        std::string given;
        std::string text;
    };
    const Case cases[] = {
        {objPath, "Unable to open file " + objPath + " (tried " + objPath + ".zyn)"},
        {folder.File("gone.obj"),
         "Unable to open file " + folder.File("gone.obj") + " (tried " + folder.File("gone.obj") + ".zyn)"},
        {folder.File("scene"),
         "Unable to open file " + folder.File("scene") + " (tried " + folder.File("scene") + ".zyn)"},
        {folder.File("gone.zyn"), "Unable to open file " + folder.File("gone.zyn")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        NZynObjectManager manager;
        NZynImporter* importer = manager.CreateImporter();
        // Chosen before Initialize, which keeps the index, so the names without the extension also
        // go to the scene reader.
        importer->SetFileFormat(0);
        // For "gone.zyn" the open already fails here; the other names are first tried by Import.
        // The code and text after Import must be right either way.
        importer->Initialize(c.given.c_str());
        NZynScene* scene = manager.CreateScene();
        EXPECT_FALSE(importer->Import(scene, nullptr));
        EXPECT_EQ(importer->GetLastErrorID(), NIOBase::ErrorFileNotOpened);
        EXPECT_EQ(std::string(importer->GetLastErrorString()), c.text);
        manager.DestroyImporter(importer);
    }
}
