// Tests of NRegistry over its per-user file.
#include "foundation/registry.h"

#include "foundation/filelock.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace zyn;

namespace {

namespace fs = std::filesystem;

// Drives the registry class against a text file in a temporary folder, which the fixture selects
// through the ZYN_REGISTRY_FILE variable. Calls follow one order: Connect picks a root, CreateKey
// or OpenKey selects a key below it, and the value calls then work on that key, with GetLastError
// giving the reason for a failure. The tests look from both sides, through the class and at the
// raw bytes of the file, which ReadStore and WriteStore reach directly. The variable and the lock
// timeout reach beyond a single registry object, so the fixture puts the timeout back and drops
// its setting of the variable after each test.
const char* const pluginKey = "SOFTWARE\\Prael\\ZYN_Plugins_6.0.1\\LW75\\";

// Gives each test its own store path. Neither the file nor its "config" folder exists at the
// start, so the first write through the class has to create both.
class NRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = zyntest::MakeTemporaryFolder("zyn_registry_");
        ASSERT_FALSE(folder.empty());
        storePath = folder / "config" / "registry.ini";
        // The optional lets the setting begin only once the path is known and end at a chosen
        // point in TearDown.
        storeFile.emplace("ZYN_REGISTRY_FILE", storePath.c_str());
    }
    // Ends the environment setting before the folder goes, and restores the timeout that a test
    // may have shortened.
    void TearDown() override {
        storeFile.reset();
        SetFileLockTimeout(savedTimeout);
        fs::remove_all(folder);
    }

    std::string ReadStore() const { return zyntest::ReadFileBytes(storePath); }

    // Replaces the whole store with the given bytes. It creates the folder first, since a test may
    // call this before the class has written anything.
    void WriteStore(const std::string& content) const {
        fs::create_directories(storePath.parent_path());
        zyntest::WriteFileBytes(storePath, content);
    }

    // Connects to the current user's root and creates (or opens) the plug-in's key.
    void OpenPluginKey(NRegistry& registry) const {
        // A failing ASSERT leaves only this helper; the calling test carries on and shows the
        // failure in its later checks.
        ASSERT_TRUE(registry.Connect(HKEY_CURRENT_USER, nullptr));
        ASSERT_TRUE(registry.CreateKey(pluginKey, nullptr, 0, KEY_ALL_ACCESS, nullptr, nullptr));
    }

    fs::path folder;
    fs::path storePath;
    std::optional<zyntest::ScopedEnvironment> storeFile;
    // Read when the fixture object is built, which is before the test body can change the timeout.
    int savedTimeout = GetFileLockTimeout();
};

TEST_F(NRegistryTest, ConnectOnlyToRootsOfThisComputer) {
    NRegistry registry;
    // Closing an object that was never connected counts as success.
    EXPECT_TRUE(registry.Close());
    EXPECT_FALSE(registry.Connect(HKEY_CURRENT_USER, "OTHERPC"));
    EXPECT_EQ(registry.GetLastError(), ERROR_INVALID_HANDLE);
    // An empty computer name is refused for this root, while the null name further down connects
    // to it.
    EXPECT_FALSE(registry.Connect(HKEY_CLASSES_ROOT, ""));
    EXPECT_EQ(registry.GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(registry.Connect(HKEY_LOCAL_MACHINE, "OTHERPC"));
    EXPECT_EQ(registry.GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(registry.Connect(0x12345, nullptr));
    EXPECT_EQ(registry.GetLastError(), ERROR_INVALID_HANDLE);
    // After the refused calls no root is left selected.
    EXPECT_EQ(registry.GetRootKey(), 0u);

    EXPECT_TRUE(registry.Connect(HKEY_CURRENT_USER, nullptr));
    EXPECT_EQ(registry.GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(registry.GetRootKey(), HKEY_CURRENT_USER);
    EXPECT_STREQ(registry.GetRootKeyName().Buffer(), "HKEY_CURRENT_USER");
    EXPECT_TRUE(registry.Close());
    EXPECT_EQ(registry.GetRootKey(), 0u);
    EXPECT_TRUE(registry.GetRootKeyName().IsEmpty());
    // Connecting and closing do not create the store; only a change to it does.
    EXPECT_FALSE(fs::exists(storePath));

    struct Case {
        HKEY root;
        const char* name;
    };
    const Case roots[] = {{HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
                          {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
                          {HKEY_USERS, "HKEY_USERS"},
                          {HKEY_PERFORMANCE_DATA, "HKEY_PERFORMANCE_DATA"},
                          {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
                          {HKEY_DYN_DATA, "HKEY_DYN_DATA"}};
    for (const Case& c : roots) {
        SCOPED_TRACE(c.name);
        // A new object for each root keeps one row's connection out of the next.
        NRegistry other;
        EXPECT_TRUE(other.Connect(c.root, nullptr));
        EXPECT_STREQ(other.GetRootKeyName().Buffer(), c.name);
    }
    EXPECT_STREQ(NRegistry::GetRootName(0x42), "Unknown");
}

TEST_F(NRegistryTest, MissingNamesGiveInvalidParameter) {
    NRegistry registry;
    OpenPluginKey(registry);
    uint32_t type = 0;
    uint32_t size = 4;
    uint32_t number = 0;
    // Filled beforehand to show that a failing ReadString empties its output.
    NString text("kept");
    EXPECT_FALSE(registry.CreateKey(nullptr));
    EXPECT_EQ(registry.GetLastError(), ERROR_INVALID_PARAMETER);
    // Opens the key again after the failed CreateKey, so that the errors below come from the
    // missing names and not from a missing key.
    OpenPluginKey(registry);
    EXPECT_FALSE(registry.QueryValue(nullptr, &type, &number, &size));
    EXPECT_EQ(registry.GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(registry.ReadDWORD(nullptr, number));
    EXPECT_EQ(registry.GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(registry.ReadString(nullptr, text));
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_FALSE(registry.WriteDWORD(nullptr, 1));
    EXPECT_EQ(registry.GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(registry.WriteString(nullptr, "x"));
    EXPECT_EQ(registry.GetLastError(), ERROR_INVALID_PARAMETER);
    // A null text is refused, unlike an empty one, which is a valid value and is stored as such in
    // the round trip test.
    EXPECT_FALSE(registry.WriteString("name", nullptr));
    EXPECT_EQ(registry.GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(registry.SetValue("name", REG_BINARY, nullptr, 0));
    EXPECT_EQ(registry.GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(NRegistryTest, OperationsWithoutKeysFailWithInvalidHandle) {
    NRegistry registry;
    uint32_t number = 0;
    NString text;
    EXPECT_FALSE(registry.CreateKey("Software\\X"));
    EXPECT_EQ(registry.GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(registry.OpenKey("Software\\X", KEY_READ));
    EXPECT_EQ(registry.GetLastError(), ERROR_INVALID_HANDLE);
    // From here a root is connected but no key is open. Value calls need an open key and still
    // fail with the same error.
    ASSERT_TRUE(registry.Connect(HKEY_CURRENT_USER, nullptr));
    EXPECT_FALSE(registry.ReadDWORD("v", number));
    EXPECT_EQ(registry.GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(registry.WriteDWORD("v", 1));
    EXPECT_EQ(registry.GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(registry.QueryKeyInfo());
    EXPECT_EQ(registry.GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(fs::exists(storePath));
}

TEST_F(NRegistryTest, MissingKeyOrValueReadsAsNotFoundWithoutCreatingTheFile) {
    NRegistry registry;
    ASSERT_TRUE(registry.Connect(HKEY_CURRENT_USER, nullptr));
    // Opening never creates: the missing key is reported, no key handle is kept and no file
    // appears.
    EXPECT_FALSE(registry.OpenKey(pluginKey, KEY_ALL_ACCESS));
    EXPECT_EQ(registry.GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(registry.GetOpenKey(), 0u);
    EXPECT_FALSE(fs::exists(storePath));

    OpenPluginKey(registry);
    // The two readers treat their output differently when the value is missing: ReadString empties
    // the text, while ReadDword leaves the number at 7.
    NString text("previous");
    EXPECT_FALSE(registry.ReadString("nZynLoad", text));
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(registry.GetLastError(), ERROR_FILE_NOT_FOUND);
    uint32_t number = 7;
    EXPECT_FALSE(registry.ReadDword("nShowUI", number));
    EXPECT_EQ(number, 7u);
    EXPECT_EQ(registry.GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(NRegistryTest, CreateKeyMakesEveryLevelAndReportsDisposition) {
    NRegistry registry;
    ASSERT_TRUE(registry.Connect(HKEY_CURRENT_USER, nullptr));
    uint32_t disposition = 0;
    // One call creates all four levels of the path. The class name "Settings" goes to the key at
    // its end.
    EXPECT_TRUE(registry.CreateKey(pluginKey, "Settings", 0, KEY_ALL_ACCESS, nullptr, &disposition));
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // The name is kept as it was passed in, including the trailing backslash.
    EXPECT_STREQ(registry.GetSubKeyName().Buffer(), pluginKey);
    EXPECT_NE(registry.GetOpenKey(), 0u);
    EXPECT_TRUE(fs::exists(storePath));
    // Other letter case and no trailing backslash still name the same key, so it is reported as
    // already existing.
    EXPECT_TRUE(registry.CreateKey("software\\PRAEL\\zyn_plugins_6.0.1\\lw75", nullptr, 0, KEY_ALL_ACCESS,
                                   nullptr, &disposition));
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

    // Each level in between has become a key of its own, and the empty name opens the connected
    // root, as the null name does below.
    for (const char* level : {"SOFTWARE", "SOFTWARE\\Prael", "SOFTWARE\\Prael\\ZYN_Plugins_6.0.1", ""}) {
        SCOPED_TRACE(level);
        EXPECT_TRUE(registry.OpenKey(level, KEY_READ));
    }
    EXPECT_TRUE(registry.OpenKey(nullptr, KEY_READ));
    ASSERT_TRUE(registry.OpenKey("SOFTWARE\\Prael\\ZYN_Plugins_6.0.1", KEY_READ));
    // The only subkey here is "LW75": one key, a longest name of 4 characters, and 8 characters
    // for its class "Settings".
    EXPECT_EQ(registry.GetKeyInfo().subKeyCount, 1u);
    EXPECT_EQ(registry.GetKeyInfo().maxSubKeyLength, 4u);
    EXPECT_EQ(registry.GetKeyInfo().maxClassLength, 8u);
    ASSERT_TRUE(registry.OpenKey(pluginKey, KEY_READ));
    EXPECT_STREQ(registry.GetClassName().Buffer(), "Settings");
    EXPECT_NE(registry.GetKeyInfo().lastWriteTime, 0u);
}

TEST_F(NRegistryTest, ValuesRoundTripAcrossObjectsWithoutRegardToCase) {
    {
        // The writer is closed and destroyed before the reader starts, so what is read can only
        // come from the file.
        NRegistry writer;
        OpenPluginKey(writer);
        EXPECT_TRUE(writer.WriteDWORD("nShowUI", 0));
        EXPECT_TRUE(writer.WriteDword("Count", 0xDEADBEEF));
        EXPECT_TRUE(writer.WriteString("nZynLoad", "/scenes/take one.zyn"));
        EXPECT_TRUE(writer.WriteString("nLWOPath", ""));
        // Differs from "nShowUI" only in case, so it replaces that value instead of adding a
        // fifth.
        EXPECT_TRUE(writer.WriteDWORD("NSHOWUI", 1));
        EXPECT_TRUE(writer.Close());
    }
    NRegistry reader;
    ASSERT_TRUE(reader.Connect(HKEY_CURRENT_USER, nullptr));
    ASSERT_TRUE(reader.OpenKey("software\\prael\\zyn_plugins_6.0.1\\lw75", KEY_ALL_ACCESS));
    EXPECT_EQ(reader.GetKeyInfo().valueCount, 4u);
    // "nZynLoad" and "nLWOPath" have 8 characters each. The longest data is "/scenes/take
    // one.zyn", 20 characters and the terminator, which makes 21 bytes.
    EXPECT_EQ(reader.GetKeyInfo().maxValueNameLength, 8u);
    EXPECT_EQ(reader.GetKeyInfo().maxValueDataLength, 21u);
    uint32_t number = 0;
    EXPECT_TRUE(reader.ReadDWORD("nshowui", number));
    EXPECT_EQ(number, 1u);
    EXPECT_TRUE(reader.ReadDWORD("COUNT", number));
    EXPECT_EQ(number, 0xDEADBEEFu);
    NString text;
    EXPECT_TRUE(reader.ReadString("NZYNLOAD", text));
    EXPECT_STREQ(text.Buffer(), "/scenes/take one.zyn");
    EXPECT_TRUE(reader.ReadString("nLWOPath", text));
    EXPECT_TRUE(text.IsEmpty());

    uint32_t type = 0;
    uint32_t size = 0;
    // Without a buffer the call succeeds and reports just the type and the size needed.
    EXPECT_TRUE(reader.QueryValue("nZynLoad", &type, nullptr, &size));
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 21u);
    char small[4] = {};
    size = sizeof(small);
    // The 4 bytes offered are too few for 21: the call fails, and size is changed to the number
    // needed, so a caller can allocate that much and ask again.
    EXPECT_FALSE(reader.QueryValue("nZynLoad", &type, small, &size));
    EXPECT_EQ(reader.GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(size, 21u);

    std::vector<std::string> names;
    NString name;
    // Passes no data buffer, so any value size is acceptable and the loop stops only when
    // EnumValue returns false. The check after it makes sure that this was the end of the list and
    // not another error.
    for (uint32_t index = 0; reader.EnumValue(index, name, &type, nullptr, &size); ++index) {
        names.push_back(name.Buffer());
    }
    EXPECT_EQ(reader.GetLastError(), ERROR_NO_MORE_ITEMS);
    // Values come in the order of their first writing. "nShowUI" also keeps its first spelling
    // although "NSHOWUI" was written later.
    EXPECT_EQ(names, (std::vector<std::string>{"nShowUI", "Count", "nZynLoad", "nLWOPath"}));
}

TEST_F(NRegistryTest, StringLimitIsKeptOnBothSides) {
    NRegistry registry;
    OpenPluginKey(registry);
    // The buffer holds 2048 bytes including the terminator, so 2047 characters are the most that
    // fit.
    const std::string longest(NRegistry::StringBufferSize - 1, 'p');
    EXPECT_TRUE(registry.WriteString("path", longest.c_str()));
    NString text;
    EXPECT_TRUE(registry.ReadString("path", text));
    EXPECT_EQ(text.GetLen(), 2047);
    EXPECT_STREQ(text.Buffer(), longest.c_str());

    // One character more leaves no room for the terminator. The write is refused, and the earlier
    // value must still be readable.
    const std::string tooLong(NRegistry::StringBufferSize, 'q');
    EXPECT_FALSE(registry.WriteString("path", tooLong.c_str()));
    EXPECT_EQ(registry.GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(registry.ReadString("path", text));
    EXPECT_STREQ(text.Buffer(), longest.c_str());

    // Stored by other means: a string without its terminator that fills the buffer, and a longer one.
    EXPECT_TRUE(registry.SetValue("unterminated", REG_SZ, tooLong.data(), NRegistry::StringBufferSize));
    text = "before";
    EXPECT_FALSE(registry.ReadString("unterminated", text));
    EXPECT_EQ(registry.GetLastError(), ERROR_MORE_DATA);
    EXPECT_TRUE(text.IsEmpty());
    const std::string longer(5000, 'r');
    // 5001 counts the 5000 characters and the terminator that c_str supplies.
    EXPECT_TRUE(registry.SetValue("longer", REG_SZ, longer.c_str(), 5001));
    EXPECT_FALSE(registry.ReadString("longer", text));
    EXPECT_EQ(registry.GetLastError(), ERROR_MORE_DATA);
    EXPECT_TRUE(text.IsEmpty());
}

TEST_F(NRegistryTest, AwkwardNamesAndValuesRoundTrip) {
    // Most of these contain characters that mean something in a store line or could be lost from
    // it: line ends, "=", brackets, comment marks, blanks at the edges. "%41%" has to come back as
    // written and not be decoded to a letter.
    const std::vector<std::string> texts = {"line one\nline two\r\n",
                                            "a=b==c",
                                            "[Section]",
                                            "50% off %41%",
                                            "; not a comment",
                                            "# nor this",
                                            "@class=fake",
                                            "  padded  ",
                                            "tab\there",
                                            "Caf\xC3\xA9",
                                            "back\\slash"};
    {
        NRegistry writer;
        OpenPluginKey(writer);
        for (size_t i = 0; i < texts.size(); ++i) {
            // Each text serves as name and as data, so its characters are tried on both sides of
            // the "=".
            EXPECT_TRUE(writer.WriteString(texts[i].c_str(), texts[i].c_str()));
        }
        const char binary[] = {'\0', '\n', '=', '%', '\xFF'};
        EXPECT_TRUE(writer.SetValue("binary", REG_BINARY, binary, sizeof(binary)));
        // The empty name is a value of its own. The 8 bytes are the seven letters of "default" and
        // the terminator.
        EXPECT_TRUE(writer.SetValue("", REG_SZ, "default", 8));
    }
    NRegistry reader;
    OpenPluginKey(reader);
    ASSERT_TRUE(reader.QueryKeyInfo());
    // The two extra values are "binary" and the one with the empty name: 11 texts give 13.
    EXPECT_EQ(reader.GetKeyInfo().valueCount, texts.size() + 2);
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        NString value;
        EXPECT_TRUE(reader.ReadString(text.c_str(), value));
        // Building the string from GetLen compares the stored length as well as the characters.
        EXPECT_EQ(std::string(value.Buffer(), static_cast<size_t>(value.GetLen())), text);
    }
    char binary[8] = {};
    uint32_t type = 0;
    uint32_t size = sizeof(binary);
    EXPECT_TRUE(reader.QueryValue("binary", &type, binary, &size));
    EXPECT_EQ(type, REG_BINARY);
    // The data starts with a zero byte, so the expected string needs its explicit length of 5;
    // size has been changed from 8 to the same number.
    EXPECT_EQ(std::string(binary, size), std::string("\0\n=%\xFF", 5));
    NString value;
    EXPECT_TRUE(reader.ReadString("", value));
    EXPECT_STREQ(value.Buffer(), "default");
}

TEST_F(NRegistryTest, KeyOpenedForReadingRefusesWrites) {
    NRegistry registry;
    OpenPluginKey(registry);
    ASSERT_TRUE(registry.WriteDWORD("nShowUI", 1));
    // Access belongs to the latest opening. The same object wrote a moment ago, but opening the
    // key again with KEY_READ takes that right away.
    ASSERT_TRUE(registry.OpenKey(pluginKey, KEY_READ));
    EXPECT_FALSE(registry.WriteDWORD("nShowUI", 0));
    EXPECT_EQ(registry.GetLastError(), ERROR_ACCESS_DENIED);
    uint32_t number = 0;
    EXPECT_TRUE(registry.ReadDWORD("nShowUI", number));
    EXPECT_EQ(number, 1u);
}

TEST_F(NRegistryTest, BrokenOrMissingStoreNeverCrashes) {
    // Only "ok" is well formed, and 2a in hexadecimal is 42. The others each break one rule: "xyz"
    // is not hexadecimal, "%4" is cut short, "raw(3" is not closed, and nine digits are one too
    // many. "late" follows a header with the bad escape "%ZZ" and must not be counted under
    // "Good".
    WriteStore("garbage without structure\n"
               "[HKEY_CURRENT_USER\\Good]\n"
               "ok=dword:0000002a\n"
               "bad=dword:xyz\n"
               "worse=sz:%4\n"
               "odd=raw(3\n"
               "noequals\n"
               "number=dword:123456789\n"
               "[unterminated\n"
               "[HKEY_CURRENT_USER\\Good%ZZ]\n"
               "late=dword:00000001\n");
    NRegistry registry;
    ASSERT_TRUE(registry.Connect(HKEY_CURRENT_USER, nullptr));
    ASSERT_TRUE(registry.OpenKey("Good", KEY_READ));
    EXPECT_EQ(registry.GetKeyInfo().valueCount, 1u);
    uint32_t number = 0;
    EXPECT_TRUE(registry.ReadDWORD("ok", number));
    EXPECT_EQ(number, 42u);
    for (const char* name : {"bad", "worse", "odd", "noequals", "number", "late"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(registry.ReadDWORD(name, number));
        // A damaged line reads like a missing value, not as an error of its own, and it does not
        // keep "ok" from being read.
        EXPECT_EQ(registry.GetLastError(), ERROR_FILE_NOT_FOUND);
    }

    fs::remove(storePath);
    // Puts a folder with something in it where the file should be. It can be neither read as a
    // file nor replaced by renaming a file over it.
    fs::create_directories(storePath / "child");
    NRegistry blocked;
    ASSERT_TRUE(blocked.Connect(HKEY_CURRENT_USER, nullptr));
    EXPECT_FALSE(blocked.OpenKey("Good", KEY_READ));
    // The exact code is left open here; what matters is that the failure is reported.
    EXPECT_NE(blocked.GetLastError(), ERROR_SUCCESS);
    EXPECT_FALSE(blocked.CreateKey("Good"));
    EXPECT_NE(blocked.GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_directory(storePath / "child"));
}

TEST_F(NRegistryTest, WritesReplaceTheFileAndLeaveNothingBehind) {
    NRegistry registry;
    OpenPluginKey(registry);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(registry.WriteDWORD("n", i));
    }
    // Any temporary or lock file left in the folder by the writes would show up in this list.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(storePath.parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"registry.ini"});
    // Each level has a section of its own, parents before children, with a blank line before every
    // section but the first. The five writes leave a single line with the last number, 4, as eight
    // hexadecimal digits.
    EXPECT_EQ(ReadStore(), "[HKEY_CURRENT_USER\\SOFTWARE]\n"
                           "\n[HKEY_CURRENT_USER\\SOFTWARE\\Prael]\n"
                           "\n[HKEY_CURRENT_USER\\SOFTWARE\\Prael\\ZYN_Plugins_6.0.1]\n"
                           "\n[HKEY_CURRENT_USER\\SOFTWARE\\Prael\\ZYN_Plugins_6.0.1\\LW75]\n"
                           "n=dword:00000004\n");
}

TEST_F(NRegistryTest, StoreThatCannotBeWrittenReportsAnError) {
    fs::create_directories(folder / "config");
    // An ordinary file stands where the path needs a folder, so nothing can be created below it,
    // whatever the permissions are.
    std::ofstream(folder / "blocker") << "file";
    // Overrides the path that SetUp has set, and does so before the registry object is first used.
    setenv("ZYN_REGISTRY_FILE", (folder / "blocker" / "registry.ini").c_str(), 1);
    NRegistry registry;
    ASSERT_TRUE(registry.Connect(HKEY_CURRENT_USER, nullptr));
    EXPECT_FALSE(registry.CreateKey(pluginKey));
    EXPECT_NE(registry.GetLastError(), ERROR_SUCCESS);
    // A key that could not be stored must not count as open.
    EXPECT_EQ(registry.GetOpenKey(), 0u);
}

TEST_F(NRegistryTest, BusyStoreFailsWritesWithSharingViolationAfterTheTimeout) {
    NRegistry registry;
    OpenPluginKey(registry);
    ASSERT_TRUE(registry.WriteDWORD("n", 1));
    const std::string before = ReadStore();
    // Each refused write below waits until the timeout runs out, so a short one keeps the test
    // quick.
    SetFileLockTimeout(100);
    {
        // Takes the lock on the same store through a separate object in this process, so the lock
        // has to hold between objects and not just between processes.
        NFileLock other(NRegistry::GetStorePath());
        ASSERT_EQ(other.Acquire(), 0);
        EXPECT_FALSE(registry.WriteDWORD("n", 2));
        EXPECT_EQ(registry.GetLastError(), ERROR_SHARING_VIOLATION);
        EXPECT_FALSE(registry.WriteString("s", "text"));
        EXPECT_EQ(registry.GetLastError(), ERROR_SHARING_VIOLATION);
        uint32_t disposition = 0;
        EXPECT_FALSE(
            registry.CreateKey("SOFTWARE\\Other", nullptr, 0, KEY_ALL_ACCESS, nullptr, &disposition));
        EXPECT_EQ(registry.GetLastError(), ERROR_SHARING_VIOLATION);
        // Opening a key that exists changes nothing and needs no lock.
        EXPECT_TRUE(registry.CreateKey(pluginKey, nullptr, 0, KEY_ALL_ACCESS, nullptr, &disposition));
        EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
        uint32_t value = 0;
        // Reading goes on while another holder has the lock, and it still sees the value from
        // before the refused writes.
        EXPECT_TRUE(registry.ReadDWORD("n", value));
        EXPECT_EQ(value, 1u);
    }
    // The lock ended with the block above. None of the refused writes has changed a byte, and the
    // next write goes through.
    EXPECT_EQ(ReadStore(), before);
    EXPECT_TRUE(registry.WriteDWORD("n", 2));
}

TEST_F(NRegistryTest, ReadOnlyStoreIsReadButNotReplaced) {
    NRegistry registry;
    OpenPluginKey(registry);
    ASSERT_TRUE(registry.WriteString("s", "kept"));
    const std::string before = ReadStore();
    // Takes the write permission from the file only; its folder stays writable.
    const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(storePath, readOnly);
    // Renaming a new file over this one would need permission on the folder alone, so the refusal
    // has to come from the state of the file itself.
    EXPECT_FALSE(registry.WriteString("s", "changed"));
    EXPECT_EQ(registry.GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(registry.CreateKey("SOFTWARE\\Other"));
    EXPECT_EQ(registry.GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadStore(), before);
    EXPECT_EQ(fs::status(storePath).permissions(), readOnly);
    NRegistry reader;
    // Asks for full access through CreateKey, yet succeeds, because the key exists and nothing has
    // to be written.
    OpenPluginKey(reader);
    NString text;
    EXPECT_TRUE(reader.ReadString("s", text));
    EXPECT_STREQ(text.Buffer(), "kept");
}

// A store file that is a symbolic link is read through the link, but no write replaces the link or its
// target.
TEST_F(NRegistryTest, StoreThatIsASymbolicLinkIsReadButNotReplaced) {
    NRegistry registry;
    OpenPluginKey(registry);
    ASSERT_TRUE(registry.WriteDWORD("n", 7));
    const fs::path target = folder / "config" / "shared.ini";
    // Moves the real store aside and puts a link in its place while the registry object still has
    // its key open.
    fs::rename(storePath, target);
    fs::create_symlink(target, storePath);
    const std::string before = zyntest::ReadFileBytes(target);
    uint32_t value = 0;
    EXPECT_TRUE(registry.ReadDWORD("n", value));
    EXPECT_EQ(value, 7u);
    EXPECT_FALSE(registry.WriteDWORD("n", 8));
    EXPECT_EQ(registry.GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(registry.CreateKey("SOFTWARE\\Other"));
    EXPECT_EQ(registry.GetLastError(), ERROR_ACCESS_DENIED);
    // Renaming over the path would destroy the link, and writing through it would change the
    // target. The three checks rule out both.
    EXPECT_TRUE(fs::is_symlink(storePath));
    EXPECT_EQ(fs::read_symlink(storePath), target);
    EXPECT_EQ(zyntest::ReadFileBytes(target), before);

    fs::remove(storePath);
    // This link leads nowhere, so following it looks like a store that does not exist yet.
    // CreateKey must still refuse and must not create the target.
    fs::create_symlink(folder / "nowhere.ini", storePath);
    EXPECT_FALSE(registry.CreateKey("SOFTWARE\\Other"));
    EXPECT_EQ(registry.GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::is_symlink(storePath));
    EXPECT_FALSE(fs::exists(folder / "nowhere.ini"));
}

TEST_F(NRegistryTest, ValueNamedTwiceInTheFileReadsAsItsLastLineInTheFirstPlace) {
    // One key has two sections, and "a" occurs three times in two spellings. The last line wins,
    // so the value is 3, but it keeps the place of the first, which gives the order a, b, c and a
    // count of 3 instead of 5.
    WriteStore("[HKEY_CURRENT_USER\\Dup]\n"
               "a=dword:00000001\n"
               "b=sz:middle\n"
               "A=dword:00000002\n"
               "\n[HKEY_CURRENT_USER\\Dup]\n"
               "a=dword:00000003\n"
               "c=sz:last\n");
    NRegistry registry;
    ASSERT_TRUE(registry.Connect(HKEY_CURRENT_USER, nullptr));
    ASSERT_TRUE(registry.OpenKey("Dup", KEY_READ));
    EXPECT_EQ(registry.GetKeyInfo().valueCount, 3u);
    const char* const order[] = {"a", "b", "c"};
    for (uint32_t i = 0; i < 3; ++i) {
        NString name;
        // Null for type, data and size asks for the name alone.
        ASSERT_TRUE(registry.EnumValue(i, name, nullptr, nullptr, nullptr));
        EXPECT_STREQ(name.Buffer(), order[i]);
    }
    uint32_t value = 0;
    EXPECT_TRUE(registry.ReadDWORD("A", value));
    EXPECT_EQ(value, 3u);
}

// A value write changes only the value's own lines and leaves every other byte of the store as it was.
TEST_F(NRegistryTest, ValueWriteEditsOnlyItsOwnLines) {
    // One row holds the whole store before, a single WriteDWORD of number to value in key, and the
    // whole store after; name is only for the trace.
    struct Case {
        const char* name;
        const char* before;
        const char* key;
        const char* value;
        uint32_t number;
        const char* after;
    };
    // A value that exists is rewritten where it stands, with the spelling from the file: writing
    // "A" changes the line "a". A new one goes after the last line of its section, ahead of the
    // blank line. Of two lines with the same name the later is removed, but its section header
    // stays. In the last row the untouched header keeps CR LF, while the rewritten line ends in LF
    // alone.
    const Case cases[] = {
        {"existing value keeps its place and its name", "[HKEY_CURRENT_USER\\K]\na=dword:00000001\nb=sz:x\n",
         "K", "A", 2, "[HKEY_CURRENT_USER\\K]\na=dword:00000002\nb=sz:x\n"},
        {"new value ends its key's section",
         "[HKEY_CURRENT_USER\\K]\na=dword:00000001\n\n[HKEY_CURRENT_USER\\L]\nc=sz:y\n", "K", "n", 3,
         "[HKEY_CURRENT_USER\\K]\na=dword:00000001\nn=dword:00000003\n\n[HKEY_CURRENT_USER\\L]\nc=sz:y\n"},
        {"a name listed twice becomes one line in the first place with the last name",
         "[HKEY_CURRENT_USER\\K]\na=dword:00000001\n\n[HKEY_CURRENT_USER\\L]\n\n[HKEY_CURRENT_USER\\K]\nA="
         "dword:"
         "00000003\n",
         "K", "a", 5,
         "[HKEY_CURRENT_USER\\K]\nA=dword:00000005\n\n[HKEY_CURRENT_USER\\L]\n\n[HKEY_CURRENT_USER\\K]\n"},
        {"a key known only by its subkey gets a section at the end", "[HKEY_CURRENT_USER\\K\\Sub]\n", "K",
         "n", 1, "[HKEY_CURRENT_USER\\K\\Sub]\n\n[HKEY_CURRENT_USER\\K]\nn=dword:00000001\n"},
        {"comments and lines that are no value stay; a broken line of the name goes",
         "; note\n[HKEY_CURRENT_USER\\K]\n# remark\nx=garbage\nnoequals\n", "K", "x", 1,
         "; note\n[HKEY_CURRENT_USER\\K]\n# remark\nx=dword:00000001\nnoequals\n"},
        {"a last line without line end", "[HKEY_CURRENT_USER\\K]\na=dword:00000001", "K", "b", 1,
         "[HKEY_CURRENT_USER\\K]\na=dword:00000001\nb=dword:00000001\n"},
        {"line ends CR LF stay", "[HKEY_CURRENT_USER\\K]\r\na=dword:00000001\r\n", "k", "A", 4,
         "[HKEY_CURRENT_USER\\K]\r\na=dword:00000004\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts from its own bytes and a new registry object, so nothing carries over.
        WriteStore(c.before);
        NRegistry registry;
        ASSERT_TRUE(registry.Connect(HKEY_CURRENT_USER, nullptr));
        ASSERT_TRUE(registry.OpenKey(c.key, KEY_ALL_ACCESS));
        EXPECT_TRUE(registry.WriteDWORD(c.value, c.number));
        EXPECT_EQ(ReadStore(), c.after);
        uint32_t number = 0;
        // Reading back shows that the edited file still parses, including the row whose value was
        // "garbage" before.
        EXPECT_TRUE(registry.ReadDWORD(c.value, number));
        EXPECT_EQ(number, c.number);
    }

    WriteStore("[HKEY_CURRENT_USER\\K]\n");
    NRegistry registry;
    ASSERT_TRUE(registry.Connect(HKEY_CURRENT_USER, nullptr));
    ASSERT_TRUE(registry.OpenKey("K", KEY_ALL_ACCESS));
    // Replaces the store behind the open key, as another process could. The write has to notice
    // that the key is gone: it reports ERROR_KEY_DELETED and does not bring the section back.
    WriteStore("[HKEY_CURRENT_USER\\Other]\n");
    EXPECT_FALSE(registry.WriteDWORD("n", 1));
    EXPECT_EQ(registry.GetLastError(), ERROR_KEY_DELETED);
    EXPECT_EQ(ReadStore(), "[HKEY_CURRENT_USER\\Other]\n");
}

} // namespace
