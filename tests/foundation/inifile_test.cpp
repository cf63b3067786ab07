// Tests of NIniFile: reading, rewriting, the cached mode and the safety of every rewrite.
#include "foundation/inifile.h"

#include "foundation/filelock.h"
#include "foundation/system.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zyn;

namespace {

// The number of coming rename calls that fail as if the file system refused them.
std::atomic<int> renameFailures{0};

} // namespace

// Every rename of this test program passes through here, so that a test can make one fail.
extern "C" int rename(const char* oldName, const char* newName) noexcept {
    // Each refused call takes one off the counter and returns before the file system is touched,
    // so with renameFailures at 1 the next rename fails and the one after it goes through.
    if (renameFailures.load() > 0) {
        --renameFailures;
        // EXDEV is what a real rename gives when the two names lie on different file systems.
        errno = EXDEV;
        return -1;
    }
    // The forwarding goes through renameat because a call of rename here would come back to this
    // very function and recurse without end.
    return renameat(AT_FDCWD, oldName, AT_FDCWD, newName);
}

namespace {

namespace fs = std::filesystem;

using zyntest::ScopedEnvironment;

// The buffer starts zeroed and gethostname is given one byte less than its size, so the name stays
// terminated even if it is cut. A failed call leaves the buffer empty and the answer is "?", the
// name the tests then expect in the settings path.
std::string HostName() {
    char name[256] = {};
    gethostname(name, sizeof(name) - 1);
    return name[0] != 0 ? name : "?";
}

// Gives each test a fresh folder and points ZYN_SETTINGS_DIR at it, so that "@Application.txt"
// resolves to SettingsPath() and the user's real settings stay out of reach. The folder, the
// environment, the rename counter and the lock timeout are shared with code outside the test, so
// whatever a test changes there is undone in TearDown.
class NIniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = zyntest::MakeTemporaryFolder("zyn_inifile_");
        ASSERT_FALSE(folder.empty());
        settingsDir.emplace("ZYN_SETTINGS_DIR", folder.c_str());
    }
    // The environment override ends before the folder it names is removed. Resetting the counter
    // keeps a rename failure that a test armed but did not use up from hitting the next test.
    void TearDown() override {
        settingsDir.reset();
        renameFailures = 0;
        SetFileLockTimeout(savedTimeout);
        fs::remove_all(folder);
    }

    std::string SettingsPath() const { return (folder / (HostName() + ".Application.txt")).string(); }

    void WriteSettings(const std::string& content) const { zyntest::WriteFileBytes(SettingsPath(), content); }

    std::string ReadSettings() const { return zyntest::ReadFileBytes(SettingsPath()); }

    // Names of the folder's entries other than the settings file.
    std::vector<std::string> StrayFiles() const {
        // The iterator lists names starting with a dot too, so a hidden temporary or lock file
        // left by a rewrite shows up here.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().string() != SettingsPath()) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    fs::path folder;
    // Held as an optional because the folder's name is known only in SetUp, and so that TearDown
    // can end the override at a chosen moment.
    std::optional<ScopedEnvironment> settingsDir;
    // Read when the fixture object is built, before a test body can change the timeout.
    int savedTimeout = GetFileLockTimeout();
};

TEST_F(NIniFileTest, FileNamesFollowTheComputerNameAndTheSettingsFolder) {
    // The "@" stands for the computer name and a dot, and the companion file takes the same
    // prefix: on a host named box the two are box.Application.txt and box.backupfile.ini. Without
    // "@" neither name gets a prefix.
    NIniFile perComputer("@Application.txt");
    EXPECT_STREQ(perComputer.GetPath().Buffer(), SettingsPath().c_str());
    EXPECT_STREQ(perComputer.GetCompanionPath().Buffer(),
                 (folder / (HostName() + ".backupfile.ini")).string().c_str());

    NIniFile plain("plain.ini");
    EXPECT_STREQ(plain.GetPath().Buffer(), (folder / "plain.ini").string().c_str());
    EXPECT_STREQ(plain.GetCompanionPath().Buffer(), (folder / "backupfile.ini").string().c_str());

    NIniFile explicitFolder("@x.txt", "/some/where");
    EXPECT_STREQ(explicitFolder.GetPath().Buffer(), ("/some/where/" + HostName() + ".x.txt").c_str());

    {
        // With ZYN_SETTINGS_DIR out of the way the folder is XDG_CONFIG_HOME/zyn, and without that
        // variable either it is HOME/.config/zyn. The overrides are nested, so they end in the
        // reverse order of their making.
        ScopedEnvironment own("ZYN_SETTINGS_DIR", nullptr);
        ScopedEnvironment config("XDG_CONFIG_HOME", (folder / "cfg").c_str());
        EXPECT_STREQ(NIniFile("a.ini").GetPath().Buffer(),
                     (folder / "cfg" / "zyn" / "a.ini").string().c_str());
        ScopedEnvironment noConfig("XDG_CONFIG_HOME", nullptr);
        ScopedEnvironment home("HOME", (folder / "home").c_str());
        EXPECT_STREQ(NIniFile("a.ini").GetPath().Buffer(),
                     (folder / "home" / ".config" / "zyn" / "a.ini").string().c_str());
    }
    // Working out a path must not create a file or folder.
    EXPECT_TRUE(StrayFiles().empty());
}

TEST_F(NIniFileTest, SettingsFolderSetInTheProcessComesBeforeTheEnvironment) {
    // The settings folder is state of the whole process and would outlast this test, so a
    // destructor resets it however the body is left.
    struct ResetFolder {
        ~ResetFolder() { SetSettingsFolder(NString()); }
    } reset;
    SetSettingsFolder(NString((folder / "set").c_str()));
    EXPECT_STREQ(GetSettingsDirectory().Buffer(), (folder / "set").c_str());
    NIniFile settings("@Application.txt");
    EXPECT_STREQ(settings.GetPath().Buffer(), (folder / "set" / (HostName() + ".Application.txt")).c_str());
    EXPECT_TRUE(settings.WriteValue("A", "a", "1"));
    // The "set" folder did not exist, so the write had to create it. A file made by a first write
    // ends with an empty line after its section.
    EXPECT_EQ(zyntest::ReadFileBytes(folder / "set" / (HostName() + ".Application.txt")), "[A]\na = 1\n\n");
    EXPECT_FALSE(fs::exists(SettingsPath()));

    // An empty text withdraws the folder set in the process, and the environment variable counts
    // again.
    SetSettingsFolder(NString());
    EXPECT_STREQ(GetSettingsDirectory().Buffer(), folder.c_str());
}

TEST_F(NIniFileTest, MissingFileReadsAsDefaultOrNull) {
    NIniFile settings("@Application.txt");
    const char* fallback = "2";
    const char* value = settings.ReadValue("NumericField", "Decimal", fallback);
    ASSERT_NE(value, nullptr);
    // A direct read hands back its own copy of the default, not the caller's pointer. The cached
    // mode differs: there the caller's pointer itself comes back.
    EXPECT_NE(value, fallback);
    EXPECT_STREQ(value, "2");
    EXPECT_EQ(settings.ReadValue("NumericField", "Decimal"), nullptr);
    EXPECT_FALSE(fs::exists(SettingsPath()));
}

TEST_F(NIniFileTest, ReadMatchesSectionAndKeyByPrefixWithoutCase) {
    // The orphan entry stands before the first header and so belongs to no section. The padding,
    // the missing blanks around "=" and the trailing comment are there to be stripped by the read.
    WriteSettings("orphan = 0\n"
                  "[Serial Ports]\n"
                  "AvailablePorts = 1,3 ; which ports\n"
                  "   Padded   =   spaced value   \n"
                  "tight=packed\n"
                  "\n"
                  "[Other]\n"
                  "AvailablePorts = 9\n");
    NIniFile settings("@Application.txt");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // A key matches by its first characters and the value is what follows, so "Available" against
    // "AvailablePorts = 1,3 ; which ports" leaves "Ports = 1,3". The equals sign is dropped only
    // where it comes directly after the matched key and blanks, as in the full key's "1,3".
    const Case cases[] = {
        {"Serial", "AvailablePorts", "1,3"},       {"Serial Ports", "Available", "Ports = 1,3"},
        {"serial ports", "availableports", "1,3"}, {"Serial Ports", "Padded", "spaced value"},
        {"Serial Ports", "tight", "packed"},       {"Other", "AvailablePorts", "9"},
        {"Serial Ports", "Missing", nullptr},      {"Serial Ports", "orphan", nullptr},
        {"Absent", "AvailablePorts", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        const char* value = settings.ReadValue(c.section, c.key);
        if (c.expected == nullptr) {
            EXPECT_EQ(value, nullptr);
            // The same lookup with a default tells a key that is not found from one found with an
            // empty value.
            EXPECT_STREQ(settings.ReadValue(c.section, c.key, "dflt"), "dflt");
        } else {
            ASSERT_NE(value, nullptr);
            EXPECT_STREQ(value, c.expected);
        }
    }
}

TEST_F(NIniFileTest, WritesPlaceTheLineWhereItBelongs) {
    struct Case {
        const char* name;
        const char* before;
        const char* section;
        const char* key;
        const char* value;
        const char* comment;
        const char* after;
    };
    // A rewrite normalises the whole file: empty lines go, and one is put before each header that
    // is not at the top, so even "; header comment" gets an empty line after it when [A] follows.
    // A replaced line takes the key's new spelling ("KEY" for "key") and loses its old comment.
    // Unlike a read, a write compares the section name whole, so "Serial" gets its own section
    // after [Serial Ports].
    const Case cases[] = {
        {"new key goes to the end of its section", "[A]\na = 1\n\n[B]\nb = 2\n", "A", "c", "3", nullptr,
         "[A]\na = 1\nc = 3\n\n[B]\nb = 2\n"},
        {"existing key is replaced with the new comment", "[A]\nkey = old ; old comment\nz = 1\n", "A", "KEY",
         "new", "new comment", "[A]\nKEY = new ; new comment\nz = 1\n"},
        {"old comment goes with the old line", "[A]\nkey = old ; old comment\n", "a", "key", "new", nullptr,
         "[A]\nkey = new\n"},
        {"missing section is appended", "[A]\na = 1\n", "B", "b", "2", nullptr, "[A]\na = 1\n\n[B]\nb = 2\n"},
        {"section name must be whole", "[Serial Ports]\nx = 1\n", "Serial", "y", "2", nullptr,
         "[Serial Ports]\nx = 1\n\n[Serial]\ny = 2\n"},
        {"empty lines disappear, one stands before each later header", "[A]\n\na = 1\n\n\n[B]\n\nb = 2\n\n",
         "B", "c", "3", nullptr, "[A]\na = 1\n\n[B]\nb = 2\nc = 3\n"},
        {"key written without blanks is replaced", "[A]\nkey=old\nother = 1\n", "A", "key", "new", nullptr,
         "[A]\nkey = new\nother = 1\n"},
        {"comment lines are copied", "; header comment\n[A]\na = 1 ; keep\n", "A", "b", "2", nullptr,
         "; header comment\n\n[A]\na = 1 ; keep\nb = 2\n"},
        {"a last line without line end", "[A]\na = 1", "A", "b", "2", nullptr, "[A]\na = 1\nb = 2\n"},
        {"line ends CR LF are read as LF", "[A]\r\na = 1\r\n", "A", "b", "2", nullptr, "[A]\na = 1\nb = 2\n"},
        {"an empty file gets the section alone", "", "S", "k", "v", nullptr, "[S]\nk = v\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(c.before);
        NIniFile settings("@Application.txt");
        EXPECT_TRUE(settings.WriteValue(c.section, c.key, c.value, c.comment));
        EXPECT_EQ(ReadSettings(), c.after);
        // In the whole-name case this read first meets [Serial Ports], which matches "Serial" by
        // its beginning but has no y, and must go on to [Serial] to find 2.
        EXPECT_STREQ(settings.ReadValue(c.section, c.key), c.value);
    }
    EXPECT_TRUE(StrayFiles().empty());
}

TEST_F(NIniFileTest, WriteCreatesMissingFileAndFolder) {
    // Two folder levels are missing, so creating just the last one would not be enough.
    ScopedEnvironment deeper("ZYN_SETTINGS_DIR", (folder / "new" / "deeper").c_str());
    NIniFile settings("@Application.txt");
    EXPECT_TRUE(settings.WriteValue("Serial Ports", "AvailablePorts", "Test", "a comment"));
    EXPECT_EQ(zyntest::ReadFileBytes(folder / "new" / "deeper" / (HostName() + ".Application.txt")),
              "[Serial Ports]\nAvailablePorts = Test ; a comment\n\n");
}

TEST_F(NIniFileTest, WriteDefaultWritesOnlyAMissingKey) {
    NIniFile settings("@Application.txt");
    const char* comment = "Available option \"Test\" or list (ex: 1,3,4)";
    // The comment contains commas and quotes but no semicolon. It follows the value's " ; " on the
    // line, so the read below must cut there to get plain "Test".
    EXPECT_TRUE(settings.WriteDefault("Serial Ports", "AvailablePorts", "Test", comment));
    const std::string created = "[Serial Ports]\nAvailablePorts = Test ; " + std::string(comment) + "\n\n";
    EXPECT_EQ(ReadSettings(), created);
    EXPECT_STREQ(settings.ReadValue("Serial Ports", "AvailablePorts", "Test"), "Test");

    WriteSettings("[Serial Ports]\nAvailablePorts = 4,1,3\n");
    // A key already present counts as success, and the file keeps its bytes: neither the default
    // nor the comment is added.
    EXPECT_TRUE(settings.WriteDefault("Serial Ports", "AvailablePorts", "Test", comment));
    EXPECT_EQ(ReadSettings(), "[Serial Ports]\nAvailablePorts = 4,1,3\n");
}

TEST_F(NIniFileTest, FailedRenameKeepsTheOldFileAndReportsFailure) {
    const std::string original = "[A]\na = 1 ; keep me\n\n[B]\nb = 2\n";
    WriteSettings(original);
    NIniFile settings("@Application.txt");
    renameFailures = 1;
    EXPECT_FALSE(settings.WriteValue("A", "a", "changed"));
    // The counter back at zero proves that the write got as far as its rename, so the failure
    // above is the armed one and not an earlier refusal.
    EXPECT_EQ(renameFailures.load(), 0);
    EXPECT_EQ(ReadSettings(), original);
    EXPECT_TRUE(StrayFiles().empty());
    EXPECT_STREQ(settings.ReadValue("A", "a"), "1");

    // The same failure again, now for a section the file does not have, where the rewrite appends
    // instead of replacing a line.
    renameFailures = 1;
    EXPECT_FALSE(settings.WriteValue("New", "n", "1"));
    EXPECT_EQ(ReadSettings(), original);
    EXPECT_TRUE(StrayFiles().empty());
}

TEST_F(NIniFileTest, FailedFirstWriteLeavesNoFile) {
    NIniFile settings("@Application.txt");
    // There is no old file to keep here, so a failed rename must leave neither a target nor the
    // temporary file.
    renameFailures = 1;
    EXPECT_FALSE(settings.WriteValue("A", "a", "1"));
    EXPECT_FALSE(fs::exists(SettingsPath()));
    EXPECT_TRUE(StrayFiles().empty());
}

TEST_F(NIniFileTest, SettingsPathThatCannotBeReadIsNotReplaced) {
    // A folder stands where the file belongs. It exists but cannot be read as settings, so the
    // write must not take it for a missing file and start a new one; the child shows that the
    // folder was left alone.
    fs::create_directories(fs::path(SettingsPath()) / "child");
    NIniFile settings("@Application.txt");
    EXPECT_FALSE(settings.WriteValue("A", "a", "1"));
    EXPECT_TRUE(fs::is_directory(fs::path(SettingsPath()) / "child"));
}

TEST_F(NIniFileTest, ValuesKeepNonAsciiBytesAndAnyLength) {
    const std::string accented = "Caf\xC3\xA9 \xE2\x82\xAC";
    const std::string longValue(10000, 'v');
    NIniFile settings("@Application.txt");
    EXPECT_TRUE(settings.WriteValue("Text", "accented", accented.c_str()));
    EXPECT_TRUE(settings.WriteValue("Text", "long", longValue.c_str()));
    // An entry after the 10000-character line shows that the long line is read to its real end and
    // not split into several.
    EXPECT_TRUE(settings.WriteValue("Text", "after", "x"));
    EXPECT_STREQ(settings.ReadValue("Text", "accented"), accented.c_str());
    EXPECT_STREQ(settings.ReadValue("Text", "long"), longValue.c_str());
    EXPECT_STREQ(settings.ReadValue("Text", "after"), "x");
    EXPECT_TRUE(settings.WriteValue("Text", "long", "short"));
    // The shorter value leaves nothing of the long one behind. The empty line that the first write
    // put at the end is gone too, because later rewrites drop empty lines.
    EXPECT_EQ(ReadSettings(), "[Text]\naccented = " + accented + "\nlong = short\nafter = x\n");
}

TEST_F(NIniFileTest, ClearEmptiesTheFile) {
    WriteSettings("[A]\na = 1\n");
    NIniFile settings("@Application.txt");
    settings.Clear();
    // Clearing leaves a file of no bytes; it does not delete it.
    EXPECT_TRUE(fs::exists(SettingsPath()));
    EXPECT_EQ(ReadSettings(), "");
    EXPECT_EQ(settings.ReadValue("A", "a"), nullptr);
    EXPECT_TRUE(StrayFiles().empty());
}

TEST_F(NIniFileTest, CachedFileReadsExactNamesAndSavesOnlyWhenChanged) {
    // The sections are out of order and the text holds a comment, a doubled equals sign and a line
    // that is no entry, so that any save would visibly change the bytes.
    const std::string original = "[B]\nb = 2\n[A]\n  a == 1 ; c\nnot an entry\n\n[Serial Ports]\nPorts = 3\n";
    WriteSettings(original);
    const char* fallback = "dflt";
    {
        NIniFile cached("@Application.txt", true);
        // Case is still ignored in the cached mode, and both equals signs of "a == 1" are skipped.
        // Names must match whole, though, so "Serial" does not find [Serial Ports] below.
        EXPECT_STREQ(cached.ReadValue("a", "A"), "1");
        EXPECT_STREQ(cached.ReadValue("B", "b"), "2");
        EXPECT_EQ(cached.ReadValue("Serial", "Ports", fallback), fallback);
        EXPECT_EQ(cached.ReadValue("A", "not an entry"), nullptr);
    }
    // The cached object saves when it is destroyed at the end of its block. Nothing was changed,
    // so the file keeps its bytes, untidy lines included.
    EXPECT_EQ(ReadSettings(), original);
    {
        NIniFile cached("@Application.txt", true);
        EXPECT_TRUE(cached.WriteValue("A", "a", "eleven"));
        EXPECT_TRUE(cached.WriteValue("A", "a", "11"));
        EXPECT_TRUE(cached.WriteValue("C", "c", "3"));
        EXPECT_STREQ(cached.ReadValue("A", "a"), "11");
        // Writes stay in memory until the object goes, and the second value for the same key
        // replaces the first.
        EXPECT_EQ(ReadSettings(), original);
    }
    // A save writes the sections in name order with one empty line between them; comments and
    // lines that are no entries are lost.
    EXPECT_EQ(ReadSettings(), "[A]\na = 11\n\n[B]\nb = 2\n\n[C]\nc = 3\n\n[Serial Ports]\nPorts = 3\n");
    {
        NIniFile cached("@Application.txt", true);
        // Clear alone empties the memory but does not count as a change to save, so the file
        // survives. A later test shows that a write after Clear does replace the file.
        cached.Clear();
        EXPECT_EQ(cached.ReadValue("A", "a"), nullptr);
    }
    EXPECT_EQ(ReadSettings(), "[A]\na = 11\n\n[B]\nb = 2\n\n[C]\nc = 3\n\n[Serial Ports]\nPorts = 3\n");
    EXPECT_TRUE(StrayFiles().empty());
}

TEST_F(NIniFileTest, CachedFileWithoutFileStartsEmptyAndCreatesIt) {
    {
        NIniFile cached("@Application.txt", true);
        EXPECT_EQ(cached.ReadValue("A", "a"), nullptr);
        EXPECT_TRUE(cached.WriteValue("A", "a", "1"));
    }
    // Unlike a first write in the direct mode, a cached save puts no empty line at the end.
    EXPECT_EQ(ReadSettings(), "[A]\na = 1\n");
}

TEST_F(NIniFileTest, BusyWriterLockFailsTheWriteAfterTheTimeout) {
    const std::string original = "[A]\na = 1\n";
    WriteSettings(original);
    NIniFile settings("@Application.txt");
    // A short timeout keeps the three refused attempts below from holding up the test; TearDown
    // puts the saved one back.
    SetFileLockTimeout(100);
    {
        // The lock is taken on the settings path by this same process, so it must also exclude
        // other lock holders within one process.
        NFileLock other(settings.GetPath());
        ASSERT_EQ(other.Acquire(), 0);
        EXPECT_FALSE(settings.WriteValue("A", "a", "2"));
        EXPECT_FALSE(settings.WriteDefault("A", "b", "2"));
        settings.Clear();
        // Clear returns nothing, so the surviving value is the evidence that it was refused. The
        // read succeeds while the lock is held, so readers do not need it.
        EXPECT_STREQ(settings.ReadValue("A", "a"), "1");
    }
    EXPECT_EQ(ReadSettings(), original);
    // The block's end released the lock, and the same settings object can write again.
    EXPECT_TRUE(settings.WriteValue("A", "a", "2"));
    EXPECT_EQ(ReadSettings(), "[A]\na = 2\n");
}

TEST_F(NIniFileTest, EntriesTheFormatCannotGiveBackAreRefusedAndTheFileKeepsItsBytes) {
    struct Case {
        const char* name;
        const char* section;
        const char* key;
        const char* value;
        const char* comment;
    };
    // Each entry would be read back as something else. Value "v;w" would return "v" with the rest
    // as a comment, key "k=x" would become key k with value "x = v", and a line feed would start a
    // new line that could open a section. An opening bracket with a closing one later on the line
    // is refused even when key and value hold one each.
    const Case cases[] = {
        {"line feed in section", "A\n[Injected", "k", "v", nullptr},
        {"carriage return in section", "A\rB", "k", "v", nullptr},
        {"line feed in key", "A", "k\n[Injected]\nx", "v", nullptr},
        {"carriage return in key", "A", "k\rx", "v", nullptr},
        {"line feed in value", "A", "k", "v\n[Injected]\nx = 1", nullptr},
        {"carriage return in value", "A", "k", "v\r", nullptr},
        {"line feed in comment", "A", "k", "v", "c\n[Injected]"},
        {"semicolon in section", "A;B", "k", "v", nullptr},
        {"closing bracket in section", "A]B", "k", "v", nullptr},
        {"empty section", "", "k", "v", nullptr},
        {"equals sign in key", "A", "k=x", "v", nullptr},
        {"equals sign ending key", "A", "a=", "v", nullptr},
        {"semicolon in key", "A", "k;x", "v", nullptr},
        {"opening bracket starting key", "A", "[k", "v", nullptr},
        {"bracketed key", "A", "[k]", "v", nullptr},
        {"empty key", "A", "", "v", nullptr},
        {"leading blank in key", "A", " k", "v", nullptr},
        {"trailing blank in key", "A", "k ", "v", nullptr},
        {"tab ending key", "A", "k\t", "v", nullptr},
        {"semicolon in value", "A", "k", "v;w", nullptr},
        {"leading blank in value", "A", "k", " v", nullptr},
        {"trailing blank in value", "A", "k", "v ", nullptr},
        {"blank value", "A", "k", "  ", nullptr},
        {"leading tab in value", "A", "k", "\tv", nullptr},
        {"equals sign starting value", "A", "k", "=v", nullptr},
        {"brackets in value", "A", "k", "[1,2]", nullptr},
        {"brackets across key and value", "A", "k[1", "x]", nullptr},
    };
    const std::string original = "; settings\n[A]\na = 1 ; note\n\n[B]\nb = 2\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(original);
        NIniFile settings("@Application.txt");
        EXPECT_FALSE(settings.WriteValue(c.section, c.key, c.value, c.comment));
        // The keys are not in the file, so a default would have to be written and must be refused
        // by the same rules.
        EXPECT_FALSE(settings.WriteDefault(c.section, c.key, c.value, c.comment));
        EXPECT_EQ(ReadSettings(), original);
        {
            // The cached mode must refuse at the call, since a failure in the save at destruction
            // has no return value. With no change accepted there is nothing to save, and the
            // comments in the file survive.
            NIniFile cached("@Application.txt", true);
            EXPECT_FALSE(cached.WriteValue(c.section, c.key, c.value, c.comment));
        }
        EXPECT_EQ(ReadSettings(), original);
        EXPECT_STREQ(settings.ReadValue("A", "a"), "1");
    }
    EXPECT_TRUE(StrayFiles().empty());
}

TEST_F(NIniFileTest, EntriesWithinTheFormatRoundTripInBothModes) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // These lie just inside the limits. Only the first equals sign separates, so "equals = a = b"
    // gives "a = b", and a bracket of one kind alone is accepted in a value.
    const Case cases[] = {
        {"Plain", "key", "value"},
        {"Plain", "empty", ""},
        {"Plain", "inner", "two  inner   blanks"},
        {"Plain", "equals", "a = b"},
        {"Plain", "open", "[only opens"},
        {"Plain", "close", "only closes]"},
        {"Plain", "tabbed", "a\tb"},
        {"Plain", "quoted", "\"text\" and 'text' # hash"},
        {"Plain", "accented", "Caf\xC3\xA9 \xE2\x82\xAC"},
        {"Plain", "key with blanks", "v"},
        {"Plain", "key[1", "v"},
        {"Plain", "key]", "v"},
        {"Plain", "Key.Dots-And_More", "v"},
        {" Leading blank", "k", "v"},
        {"Has[Bracket", "k", "v"},
        {"With=Equals", "k", "v"},
        {"Serial Ports", "AvailablePorts", "1,3,4"},
    };
    const std::string original = "[B]\nb = 2\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + "=" + c.value);
        WriteSettings(original);
        {
            NIniFile settings("@Application.txt");
            EXPECT_TRUE(settings.WriteValue(c.section, c.key, c.value, "a comment"));
            EXPECT_STREQ(settings.ReadValue(c.section, c.key), c.value);
            EXPECT_STREQ(settings.ReadValue("B", "b"), "2");
            // Writing the same value again without a comment removes "a comment", which is why the
            // expected bytes show none.
            EXPECT_TRUE(settings.WriteValue(c.section, c.key, c.value));
            EXPECT_EQ(ReadSettings(), original + "\n[" + c.section + "]\n" + c.key + " = " + c.value + "\n");
        }
        {
            NIniFile cached("@Application.txt", true);
            EXPECT_STREQ(cached.ReadValue(c.section, c.key), c.value);
            // What the cached object leaves behind when it goes must still be readable in the
            // direct mode, which the reads after the block check.
            EXPECT_TRUE(cached.WriteValue(c.section, c.key, c.value));
        }
        NIniFile settings("@Application.txt");
        EXPECT_STREQ(settings.ReadValue(c.section, c.key), c.value);
        EXPECT_STREQ(settings.ReadValue("B", "b"), "2");
    }
}

TEST_F(NIniFileTest, ReadOnlySettingsFileIsNotReplaced) {
    const std::string original = "[A]\na = 1\n";
    WriteSettings(original);
    const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(SettingsPath(), readOnly);
    NIniFile settings("@Application.txt");
    // Renaming a new file over this one needs write permission on the folder only, so the file's
    // mode would not stop it. The refusal therefore depends on that mode being checked before the
    // replacement.
    EXPECT_FALSE(settings.WriteValue("A", "a", "2"));
    EXPECT_FALSE(settings.WriteValue("B", "b", "2"));
    settings.Clear();
    {
        NIniFile cached("@Application.txt", true);
        // This succeeds because it changes only the memory. The save at the block's end is what
        // fails, and the caller hears nothing of it.
        EXPECT_TRUE(cached.WriteValue("A", "a", "3"));
    }
    EXPECT_EQ(ReadSettings(), original);
    EXPECT_EQ(fs::status(SettingsPath()).permissions(), readOnly);
    EXPECT_STREQ(settings.ReadValue("A", "a"), "1");
    EXPECT_TRUE(StrayFiles().empty());
}

// A settings file that is a symbolic link is read through the link but never rewritten: neither the link
// nor its target is replaced.
TEST_F(NIniFileTest, SettingsFileThatIsASymbolicLinkIsReadButNotRewritten) {
    const std::string original = "[A]\na = 1\n";
    const fs::path target = folder / "shared.txt";
    zyntest::WriteFileBytes(target, original);
    fs::create_symlink(target, SettingsPath());
    NIniFile settings("@Application.txt");
    EXPECT_STREQ(settings.ReadValue("A", "a"), "1");
    EXPECT_FALSE(settings.WriteValue("A", "a", "2"));
    EXPECT_FALSE(settings.WriteDefault("A", "b", "2"));
    settings.Clear();
    EXPECT_TRUE(fs::is_symlink(SettingsPath()));
    EXPECT_EQ(fs::read_symlink(SettingsPath()), target);
    EXPECT_EQ(zyntest::ReadFileBytes(target), original);

    // The link now points to nothing. Opening through it fails as for a missing file, yet the
    // write must neither put a new file in the link's place nor create its target.
    fs::remove(SettingsPath());
    fs::create_symlink(folder / "nowhere.txt", SettingsPath());
    EXPECT_FALSE(settings.WriteValue("A", "a", "2"));
    EXPECT_TRUE(fs::is_symlink(SettingsPath()));
    EXPECT_FALSE(fs::exists(folder / "nowhere.txt"));
}

TEST_F(NIniFileTest, CachedSaveKeepsWhatOtherWritersWroteSinceItsLoad) {
    WriteSettings("[A]\na = 1\nb = 2\n");
    {
        // The cached object is made first so that it loads the file before the other writer
        // changes it.
        NIniFile cached("@Application.txt", true);
        NIniFile other("@Application.txt");
        EXPECT_TRUE(other.WriteValue("A", "b", "other"));
        EXPECT_TRUE(other.WriteValue("B", "c", "3"));
        EXPECT_TRUE(cached.WriteValue("A", "a", "mine"));
        EXPECT_TRUE(cached.WriteValue("D", "d", "4"));
        // It still answers from its own load and does not see the other writer's value.
        EXPECT_STREQ(cached.ReadValue("A", "b"), "2");
    }
    // The save carries only the cached object's own changes, a and d, onto the file as it stands
    // now, so "b = other" and section B survive although its load had b = 2 and no B.
    EXPECT_EQ(ReadSettings(), "[A]\na = mine\nb = other\n\n[B]\nc = 3\n\n[D]\nd = 4\n");

    {
        NIniFile cached("@Application.txt", true);
        // After Clear the save starts from nothing instead of merging, so the entries in the file
        // go and only E remains.
        cached.Clear();
        EXPECT_TRUE(cached.WriteValue("E", "e", "5"));
    }
    EXPECT_EQ(ReadSettings(), "[E]\ne = 5\n");
    EXPECT_TRUE(StrayFiles().empty());
}

// Reads match sections and keys by their beginning, so an earlier line can answer for a key written later.
TEST_F(NIniFileTest, WriteThatAnEarlierLineWouldAnswerForIsRefused) {
    struct Case {
        const char* name;
        const char* section;
        const char* key;
    };
    // With "Available = 9" added, a read of "Available" would still stop at the AvailablePorts
    // line and give "Ports = 1,3". A new [Serial] would stand after [Serial Ports], whose "Ports =
    // 2" would answer first. The write is refused because its value could not be read back.
    const Case cases[] = {
        {"a longer key earlier in the section", "Serial Ports", "Available"},
        {"a longer section earlier in the file with the key", "Serial", "Ports"},
    };
    const std::string original = "[Serial Ports]\nAvailablePorts = 1,3\nPorts = 2\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(original);
        NIniFile settings("@Application.txt");
        EXPECT_FALSE(settings.WriteValue(c.section, c.key, "9"));
        EXPECT_EQ(ReadSettings(), original);
    }
    NIniFile settings("@Application.txt");
    // The same section name is accepted here, since no key in [Serial Ports] begins with "Other"
    // and the read gets through to the new [Serial].
    EXPECT_TRUE(settings.WriteValue("Serial", "Other", "9"));
    EXPECT_STREQ(settings.ReadValue("Serial", "Other"), "9");
    EXPECT_TRUE(settings.WriteValue("Serial Ports", "AvailablePorts", "4"));
    EXPECT_STREQ(settings.ReadValue("Serial Ports", "AvailablePorts"), "4");
}

} // namespace
