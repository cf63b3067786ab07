// Tests of the system utilities: settings, flags, shared text, computer name, system version, processor
// count, serial ports and the temporary-file tracker.
#include "foundation/system.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/eventhub.h"
#include "foundation/registry.h"

#include "testsupport.h"

using namespace zyn;

namespace {

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    // An empty TMPDIR counts as unset. mkdtemp overwrites the six X in place, so it needs the
    // string's own writable buffer. On failure path stays empty, which tests check before they use
    // the folder.
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/zyn-system-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    // The error_code form of remove_all reports a file system error without throwing, as a
    // destructor must not throw; the failure is then reported through the test.
    ~TempFolder() {
        if (!path.empty()) {
            std::error_code error;
            std::filesystem::remove_all(path, error);
            EXPECT_FALSE(error) << error.message();
        }
    }
    std::string Make(const std::string& name) const { return path + "/" + name; }

    std::string path;
};

// Creates the file or empties an existing one. A short write counts as failure.
bool WriteFile(const std::string& name, const char* text = "data") {
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        return false;
    }
    ssize_t length = static_cast<ssize_t>(std::strlen(text));
    bool ok = write(fd, text, static_cast<std::size_t>(length)) == length;
    // close stands first in the condition so that the descriptor is closed even when the write
    // failed.
    return close(fd) == 0 && ok;
}

// lstat does not follow links, so a symbolic link exists in its own right, even when its target is
// gone. The link tests below rely on this.
bool Exists(const std::string& name) {
    struct stat info;
    return lstat(name.c_str(), &info) == 0;
}

TEST(NSystemTest, FolderSettingsKeepTheirText) {
    // Pairs each getter with its setter, so that one loop puts the three settings through the same
    // steps.
    struct Case {
        const NString& (*get)();
        void (*set)(const NString&);
    };
    for (const Case& c :
         {Case{GetApplicationFolder, SetApplicationFolder}, Case{GetSecondaryFolder, SetSecondaryFolder},
          Case{GetSettingsFolder, SetSettingsFolder}}) {
        // Expects the setting to be empty at the start. The settings outlive a test, so each one
        // is put back to "" afterwards.
        EXPECT_STREQ(c.get(), "");
        c.set("/some/folder");
        EXPECT_STREQ(c.get(), "/some/folder");
        c.set("");
        EXPECT_STREQ(c.get(), "");
    }
    SetApplicationFolder("/app");
    EXPECT_STREQ(GetSecondaryFolder(), "") << "each setting is separate";
    SetApplicationFolder("");
}

TEST(NSystemTest, FlagsAndCounter) {
    struct Case {
        bool first;
        bool second;
        bool any;
    };
    for (const Case& c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true},
                          Case{true, true, true}}) {
        SetFirstFlag(c.first);
        SetSecondFlag(c.second);
        EXPECT_EQ(GetFirstFlag(), c.first);
        EXPECT_EQ(GetSecondFlag(), c.second);
        EXPECT_EQ(IsAnyFlagSet(), c.any);
    }
    // The flags outlive the test as well, so both are cleared for whatever runs next in this
    // process.
    SetFirstFlag(false);
    SetSecondFlag(false);
    ResetCounter();
    EXPECT_FALSE(IsCounterPositive());
}

TEST(NSystemTest, SharedTextReportsEarlierSetAndIsCutTo1023Bytes) {
    // Needs a process in which the text was never set: the first SetSharedText must answer false
    // and the buffer must still be all zero. Each failed step returns its own number, which shows
    // up as the exit code.
    EXPECT_IN_CHILD([] {
        const char* text = GetSharedText();
        // Reads the whole 1024-byte buffer, not just up to the first zero: 1023 bytes of text and
        // the terminator.
        for (int i = 0; i < 1024; ++i) {
            if (text[i] != 0) {
                return 1;
            }
        }
        if (SetSharedText("first")) {
            return 2;
        }
        // The answer tells whether a text was set before this call, not whether the call worked:
        // false for the first, true for the second.
        if (!SetSharedText("second") || std::strcmp(GetSharedText(), "second") != 0) {
            return 3;
        }
        std::string longText(2000, 'x');
        SetSharedText(longText.c_str());
        if (std::strlen(GetSharedText()) != 1023) {
            return 4;
        }
        // Null stores the empty text.
        SetSharedText(nullptr);
        return std::strcmp(GetSharedText(), "") == 0 ? 0 : 5;
    });
}

TEST(NSystemTest, ComputerNameIsTheHostNameOrAQuestionMark) {
    // The zeroed array and the size less one keep the name terminated, since gethostname need not
    // terminate a name that it cuts.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
    const int length = static_cast<int>(std::strlen(host));
    ASSERT_GT(length, 0);

    char buffer[300];
    EXPECT_TRUE(GetComputerNameText(buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, host);
    EXPECT_TRUE(GetComputerNameText(buffer, length + 1)) << "exactly enough room";
    EXPECT_STREQ(buffer, host);

    // A name that does not fit is replaced, never cut. For a host name of 5 letters, size 5 lacks
    // room for the terminator and gives "?"; size 2 just holds "?" with its terminator; size 1
    // holds the terminator alone.
    struct Case {
        int size;
        const char* expected;
    };
    for (const Case& c : {Case{length, "?"}, Case{2, "?"}, Case{1, ""}}) {
        // The filler makes sure that the text found afterwards was written by this call and is not
        // left from the one before.
        std::memset(buffer, 'z', sizeof(buffer));
        EXPECT_FALSE(GetComputerNameText(buffer, c.size)) << "size " << c.size;
        EXPECT_STREQ(buffer, c.expected) << "size " << c.size;
    }
    std::memset(buffer, 'z', sizeof(buffer));
    EXPECT_FALSE(GetComputerNameText(buffer, 0));
    EXPECT_EQ(buffer[0], 'z') << "no room: nothing written";
}

TEST(NSystemTest, OSVersionTextHasMajorAndBlankPaddedMinor) {
    utsname info;
    ASSERT_EQ(uname(&info), 0);
    // atoi stops at the first character that is no digit, so a release such as "6.8.0-41" gives 6
    // and 8. "%d.%2d" makes that "6. 8", with a blank, while 5.15 stays "5.15".
    const int major = std::atoi(info.release);
    const char* dot = std::strchr(info.release, '.');
    const int minor = dot != nullptr ? std::atoi(dot + 1) : 0;
    char expected[64];
    std::snprintf(expected, sizeof(expected), "%d.%2d", major, minor);

    char buffer[64];
    EXPECT_EQ(GetOSVersionText(buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, expected);
    EXPECT_TRUE(std::regex_match(buffer, std::regex("[0-9]+\\.[ 0-9][0-9]+")));

    // Three bytes hold two characters and the terminator, so "6. 8" is cut to "6.", and the answer
    // is still 0.
    char small[3];
    EXPECT_EQ(GetOSVersionText(small, sizeof(small)), 0);
    EXPECT_EQ(std::string(small), std::string(expected).substr(0, 2));
}

TEST(NSystemTest, ProcessorCountIsTheOnlineCount) {
    EXPECT_GE(GetProcessorCount(), 1);
    EXPECT_EQ(GetProcessorCount(), static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
}

// The serial-port state is read once a process: each case runs in a forked child, with the settings folder
// and the registry file in a fresh folder.
class NSerialPortTest : public ::testing::Test {
protected:
    // The variables are set before the child is forked, which inherits them and so finds this
    // folder when it first reads the port state. The settings file carries the host name in front
    // of ".Application.txt".
    void SetUp() override {
        ASSERT_FALSE(folder.path.empty());
        ASSERT_EQ(setenv("ZYN_SETTINGS_DIR", folder.path.c_str(), 1), 0);
        ASSERT_EQ(setenv("ZYN_REGISTRY_FILE", folder.Make("registry.ini").c_str(), 1), 0);
        char host[256] = {};
        ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
        settingsFile = folder.Make(std::string(host) + ".Application.txt");
    }
    // The environment belongs to the whole process; left set, it would point later tests to a
    // folder that is about to be removed.
    void TearDown() override {
        unsetenv("ZYN_SETTINGS_DIR");
        unsetenv("ZYN_REGISTRY_FILE");
    }
    // Fills the registry key from which test mode takes its ports. Call it before InChild, because
    // the child reads the state once and would miss later values.
    void WriteRegistryPorts(const std::vector<std::pair<const char*, const char*>>& values) {
        NRegistry registry;
        ASSERT_TRUE(registry.Connect(HKEY_LOCAL_MACHINE, nullptr));
        ASSERT_TRUE(registry.CreateKey("HARDWARE\\DEVICEMAP\\SERIALCOMM"));
        for (const auto& [name, data] : values) {
            ASSERT_TRUE(registry.WriteString(name, data));
        }
        registry.Close();
    }
    // Answers the empty text when the file cannot be opened.
    std::string ReadSettings() const {
        std::ifstream in(settingsFile);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Runs the check in a forked child; it passes when the child answers 0.
    template <class Check> void InChild(Check check) {
        // The "fast" style only forks, so the child shares this fixture's folder and files. The
        // "threadsafe" style would start the program anew and run SetUp again with another folder.
        GTEST_FLAG_SET(death_test_style, "fast");
        EXPECT_EXIT(std::exit(check()), ::testing::ExitedWithCode(0), "");
    }

    TempFolder folder;
    std::string settingsFile;
};

TEST_F(NSerialPortTest, TestModeCountsTheRegistryValuesAndWritesTheDefault) {
    WriteRegistryPorts(
        {{"\\Device\\Serial0", "COM3"}, {"\\Device\\Serial1", "COM12"}, {"\\Device\\Odd", "CO"}});
    InChild([] {
        // Asking twice checks that a second call does not read the ports again and add to the
        // count.
        if (GetSerialPortCount() != 3 || GetSerialPortCount() != 3) {
            return 1;
        }
        // The number comes from the text behind "COM": "COM12" gives 12. "CO" has none, so it is
        // counted but gives 0.
        if (GetSerialPort(0) != 3 || GetSerialPort(1) != 12 || GetSerialPort(2) != 0) {
            return 2;
        }
        // Indices outside the ports give -1, which keeps them apart from the 0 of a port without a
        // number.
        return GetSerialPort(3) == -1 && GetSerialPort(-1) == -1 ? 0 : 3;
    });
    const std::string expectedLine =
        "AvailablePorts = Test ; Available option \"Test\" or list (ex: 1,3,4)\n";
    // rfind with position 0 can match only at the start, so this checks how the file begins and
    // leaves open what follows.
    EXPECT_EQ(ReadSettings().rfind("[Serial Ports]\n" + expectedLine, 0), 0u) << ReadSettings();
}

TEST_F(NSerialPortTest, TestModeWithoutTheRegistryKeyHasNoPorts) {
    // The unnamed stream is destroyed at the end of the statement, so the text is in the file
    // before the child starts.
    std::ofstream(settingsFile) << "[Serial Ports]\nAvailablePorts = test\n";
    InChild([] { return GetSerialPortCount() == 0 && GetSerialPort(0) == -1 ? 0 : 1; });
}

TEST_F(NSerialPortTest, ListModeSortsTheNumbersOfTheSettings) {
    // The registry holds a single port, so a count of 3 can come only from the list in the
    // settings.
    WriteRegistryPorts({{"\\Device\\Serial0", "COM3"}});
    std::ofstream(settingsFile) << "[Serial Ports]\nAvailablePorts = 4,1, 3 ; mine\n";
    InChild([] {
        if (GetSerialPortCount() != 3 || GetSerialPortCount() != 3) {
            return 1;
        }
        // "4,1, 3 ; mine" becomes 1, 3, 4: the blank and the text behind the semicolon do not
        // count.
        if (GetSerialPort(0) != 1 || GetSerialPort(1) != 3 || GetSerialPort(2) != 4) {
            return 2;
        }
        return GetSerialPort(3) == -1 && GetSerialPort(-1) == -1 ? 0 : 3;
    });
    EXPECT_EQ(ReadSettings(), "[Serial Ports]\nAvailablePorts = 4,1, 3 ; mine\n")
        << "an existing key is kept";
}

class NTempFileTrackerTest : public ::testing::Test {
protected:
    // Every test gets its own tracker, which starts with the keep switch on; tests that expect
    // deletions must turn it off first.
    void SetUp() override {
        ASSERT_FALSE(folder.path.empty());
        tracker = new NTempFileTracker;
    }
    // The tracker is given back with Release, not delete. A test that releases it early must set
    // the pointer to null, or it would be released a second time here.
    void TearDown() override {
        if (tracker != nullptr) {
            tracker->Release();
        }
    }
    TempFolder folder;
    NTempFileTracker* tracker = nullptr;
};

TEST_F(NTempFileTrackerTest, InterfaceAndDuplicateNames) {
    // The cast compares with the address of the tracker's NInterface part, which is what the
    // caller gets for kind 2; the other kinds tried give null.
    EXPECT_EQ(tracker->GetInterface(2, nullptr), static_cast<NInterface*>(tracker));
    for (int kind : {0, 1, 3, 12}) {
        EXPECT_EQ(tracker->GetInterface(kind, nullptr), nullptr) << "kind " << kind;
    }
    EXPECT_TRUE(tracker->GetKeepFiles());
    EXPECT_TRUE(tracker->AddTempFile(folder.Make("a.tif").c_str(), true));
    // A name that is already registered is answered with true but not added again. False is kept
    // for a refused name, such as the null text below.
    EXPECT_TRUE(tracker->AddTempFile(folder.Make("a.tif").c_str(), false));
    EXPECT_EQ(tracker->GetCount(), 1);
    EXPECT_TRUE(tracker->AddTempFile(folder.Make("A.tif").c_str(), true)) << "names compare exactly";
    EXPECT_EQ(tracker->GetCount(), 2);
    EXPECT_FALSE(tracker->AddTempFile(NString(static_cast<const char*>(nullptr)), true));
    EXPECT_EQ(tracker->GetCount(), 2);
}

TEST_F(NTempFileTrackerTest, KeepSwitchForgetsFilesWithoutDeletingThem) {
    const std::string file = folder.Make("kept.tif");
    ASSERT_TRUE(WriteFile(file));
    ASSERT_TRUE(tracker->AddTempFile(file.c_str(), true));
    tracker->DeleteAll();
    EXPECT_EQ(tracker->GetCount(), 0);
    EXPECT_TRUE(Exists(file));

    // DeleteAll has emptied the tracker, so the file is registered again to put Release to the
    // same test.
    ASSERT_TRUE(tracker->AddTempFile(file.c_str(), true));
    tracker->Release();
    tracker = nullptr;
    EXPECT_TRUE(Exists(file)) << "release with the keep switch set keeps the file";
}

TEST_F(NTempFileTrackerTest, DeletesOnlyRegisteredFilesWithTheDeleteFlag) {
    const std::string media = folder.Make("media");
    ASSERT_EQ(mkdir(media.c_str(), 0700), 0);
    const std::string flagged = media + "/flagged.tif";
    const std::string unflagged = media + "/unflagged.tif";
    const std::string stranger = media + "/stranger.tif";
    for (const std::string& name : {flagged, unflagged, stranger}) {
        ASSERT_TRUE(WriteFile(name));
    }
    tracker->SetKeepFiles(false);
    ASSERT_TRUE(tracker->AddTempFile(flagged.c_str(), true));
    ASSERT_TRUE(tracker->AddTempFile(unflagged.c_str(), false));
    // A registered name with no file behind it must not disturb the run; it is forgotten with the
    // others.
    ASSERT_TRUE(tracker->AddTempFile(folder.Make("missing.tif").c_str(), true));
    tracker->DeleteAll();
    EXPECT_EQ(tracker->GetCount(), 0);
    EXPECT_FALSE(Exists(flagged));
    EXPECT_TRUE(Exists(unflagged));
    EXPECT_TRUE(Exists(stranger));
    // The folder still holds the unflagged and the unregistered file, so deleting the flagged one
    // does not leave it empty.
    EXPECT_TRUE(Exists(media)) << "a folder that still holds files stays";
}

TEST_F(NTempFileTrackerTest, FolderIsRemovedOnlyWhenItsRegisteredFilesLeaveItEmpty) {
    const std::string media = folder.Make("scene.zym");
    ASSERT_EQ(mkdir(media.c_str(), 0700), 0);
    const std::string first = media + "/one.tif";
    const std::string second = media + "/two.tif";
    ASSERT_TRUE(WriteFile(first));
    ASSERT_TRUE(WriteFile(second));
    // This folder is empty from the start, and its one registered file never exists. Being empty
    // is not enough: a folder goes only after a file in it was deleted.
    const std::string empty = folder.Make("empty");
    ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);

    tracker->SetKeepFiles(false);
    ASSERT_TRUE(tracker->AddTempFile(first.c_str(), true));
    ASSERT_TRUE(tracker->AddTempFile(second.c_str(), true));
    ASSERT_TRUE(tracker->AddTempFile((empty + "/never-made.tif").c_str(), true));
    tracker->DeleteAll();
    EXPECT_FALSE(Exists(first));
    EXPECT_FALSE(Exists(second));
    EXPECT_FALSE(Exists(media));
    EXPECT_TRUE(Exists(empty)) << "nothing was deleted from it";
    EXPECT_TRUE(Exists(folder.path));
}

TEST_F(NTempFileTrackerTest, SymbolicLinksAreRemovedThemselvesNeverTheirTargets) {
    const std::string realFolder = folder.Make("real");
    ASSERT_EQ(mkdir(realFolder.c_str(), 0700), 0);
    const std::string target = realFolder + "/target.tif";
    ASSERT_TRUE(WriteFile(target));
    const std::string fileLink = folder.Make("link.tif");
    ASSERT_EQ(symlink(target.c_str(), fileLink.c_str()), 0);
    const std::string folderLink = folder.Make("linked-folder");
    ASSERT_EQ(symlink(realFolder.c_str(), folderLink.c_str()), 0);
    // This file is never registered. It would vanish only if the tracker followed the folder link
    // and cleared what lies behind it.
    const std::string inLinkedFolder = realFolder + "/other.tif";
    ASSERT_TRUE(WriteFile(inLinkedFolder));
    const std::string registeredFolder = folder.Make("registered-folder");
    ASSERT_EQ(mkdir(registeredFolder.c_str(), 0700), 0);

    tracker->SetKeepFiles(false);
    ASSERT_TRUE(tracker->AddTempFile(fileLink.c_str(), true));
    ASSERT_TRUE(tracker->AddTempFile(folderLink.c_str(), true));
    ASSERT_TRUE(tracker->AddTempFile(registeredFolder.c_str(), true));
    // With the slash at the end, the path names the folder behind the link rather than the link
    // itself, so this entry could lead the tracker to the real folder.
    ASSERT_TRUE(tracker->AddTempFile((folderLink + "/").c_str(), true));
    tracker->DeleteAll();

    EXPECT_FALSE(Exists(fileLink)) << "the link itself goes";
    EXPECT_TRUE(Exists(target)) << "its target stays";
    EXPECT_FALSE(Exists(folderLink)) << "a link to a folder is removed as a link";
    EXPECT_TRUE(Exists(inLinkedFolder)) << "the linked folder is not descended into";
    EXPECT_TRUE(Exists(registeredFolder)) << "a folder is not a file";
}

TEST_F(NTempFileTrackerTest, FileInLinkedFolderGoesButTheLinkAndFolderStay) {
    const std::string realFolder = folder.Make("real");
    ASSERT_EQ(mkdir(realFolder.c_str(), 0700), 0);
    const std::string folderLink = folder.Make("linked");
    ASSERT_EQ(symlink(realFolder.c_str(), folderLink.c_str()), 0);
    ASSERT_TRUE(WriteFile(realFolder + "/media.tif"));

    tracker->SetKeepFiles(false);
    // Only the last part of a path must not be followed. The link here is in the middle, so the
    // real file is deleted through it.
    ASSERT_TRUE(tracker->AddTempFile((folderLink + "/media.tif").c_str(), true));
    tracker->DeleteAll();
    EXPECT_FALSE(Exists(realFolder + "/media.tif"));
    EXPECT_TRUE(Exists(folderLink)) << "the emptied folder is reached through a link: it stays";
    // The real folder is now empty but stays, because it was registered through the link and not
    // by its own path.
    EXPECT_TRUE(Exists(realFolder));
}

TEST_F(NTempFileTrackerTest, HubEvent15DeletesAllAndReleaseUnsubscribes) {
    const std::string file = folder.Make("hub.tif");
    ASSERT_TRUE(WriteFile(file));
    tracker->SetKeepFiles(false);
    ASSERT_TRUE(tracker->AddTempFile(file.c_str(), true));
    ASSERT_NE(GetEventHub(), nullptr);
    // Event 16 must leave the tracker alone, which shows that it acts on the code 15 and not on
    // whatever the hub sends.
    FireHubEvent(nullptr, 16);
    EXPECT_EQ(tracker->GetCount(), 1);
    EXPECT_TRUE(Exists(file));
    FireHubEvent(nullptr, 15);
    EXPECT_EQ(tracker->GetCount(), 0);
    EXPECT_FALSE(Exists(file));

    // The hub may have other listeners in this process, so the test compares the count before and
    // after and does not expect a fixed number.
    const int listeners = GetEventHub()->GetListenerCount();
    tracker->Release();
    tracker = nullptr;
    EXPECT_EQ(GetEventHub()->GetListenerCount(), listeners - 1);
    // Fires once more after the release: a subscription left behind would now call a tracker that
    // is gone.
    FireHubEvent(nullptr, 15);
}

TEST(NTempFileTrackerProcessTest, ProcessTrackerIsMadeOnceAndDeletesAtExit) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string file = folder.Make("exit.tif");
    const std::string kept = folder.Make("kept.tif");
    ASSERT_TRUE(WriteFile(file));
    ASSERT_TRUE(WriteFile(kept));
    // The child is a fork of this process, so that it works on these files.
    GTEST_FLAG_SET(death_test_style, "fast");
    // std::exit runs the exit handlers and static destructors, where the process tracker does its
    // deleting. It does not destroy local objects, so the child's copy of folder removes nothing
    // and the files are left for the parent to check.
    EXPECT_EXIT(std::exit([&] {
                    NTempFileTracker* tracker = GetTempFileTracker();
                    if (tracker == nullptr || GetTempFileTracker() != tracker) {
                        return 1;
                    }
                    tracker->SetKeepFiles(false);
                    if (!tracker->AddTempFile(file.c_str(), true) ||
                        !tracker->AddTempFile(kept.c_str(), false)) {
                        return 2;
                    }
                    // The child never calls DeleteAll, so a missing file afterwards can be due
                    // only to the clean-up at exit.
                    return 0;
                }()),
                ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(Exists(file));
    EXPECT_TRUE(Exists(kept));
}

} // namespace
