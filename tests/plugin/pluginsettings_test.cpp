// Tests of PluginSettings over the registry stand-in: the key path rule, defaults on failure, every
// operation, and the plug-in's own values.
#include "plugin/pluginsettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace zyn;

namespace {

namespace fs = std::filesystem;

// Open joins the root and the subkey with a backslash, so neither constant ends in one.
const char* const rootKey = "SOFTWARE\\Prael\\ZYN_Plugins_6.0.1";
const char* const subKey = "LW75";

// Each test gets a registry file of its own through ZYN_REGISTRY_FILE.
class PluginSettingsTest : public ::testing::Test {
protected:
    // Points the registry at a new folder before the test body runs, so that no test sees values
    // left by another or by the user.
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable
        // string, and folder is taken from it only afterwards.
        std::string pattern = (fs::temp_directory_path() / "zyn_settings_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        store = folder / "registry.ini";
        // The string getenv returns may not outlive the setenv below, so it is copied. hadOld
        // keeps a variable that was unset apart from one set to empty.
        const char* old = std::getenv("ZYN_REGISTRY_FILE");
        hadOld = old != nullptr;
        if (hadOld) {
            oldValue = old;
        }
        setenv("ZYN_REGISTRY_FILE", store.c_str(), 1);
    }
    void TearDown() override {
        if (hadOld) {
            setenv("ZYN_REGISTRY_FILE", oldValue.c_str(), 1);
        } else {
            unsetenv("ZYN_REGISTRY_FILE");
        }
        // With an error code, remove_all reports a failure instead of throwing, so a cleanup
        // problem does not fail the test.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // True when the store holds the key (the registry file names it).
    bool keyExists(const char* path) {
        // A connection separate from the settings under test, so the answer does not lean on a key
        // they hold open.
        NRegistry registry;
        return registry.Connect(HKEY_CURRENT_USER, nullptr) && registry.OpenKey(path, KEY_READ);
    }

    fs::path folder;
    fs::path store;
    bool hadOld = false;
    std::string oldValue;
};

// An empty section leaves the trailing backslash in place, but an empty subkey drops out along
// with its separator, so no double backslash appears.
TEST_F(PluginSettingsTest, KeyPathIsRootSubkeyAndSection) {
    PluginSettings settings;
    ASSERT_TRUE(settings.Open(rootKey, subKey));
    EXPECT_STREQ(settings.GetKeyPath(""), "SOFTWARE\\Prael\\ZYN_Plugins_6.0.1\\LW75\\");
    EXPECT_STREQ(settings.GetKeyPath("Dialog"), "SOFTWARE\\Prael\\ZYN_Plugins_6.0.1\\LW75\\Dialog");
    ASSERT_TRUE(settings.Open(rootKey, ""));
    EXPECT_STREQ(settings.GetKeyPath("Dialog"), "SOFTWARE\\Prael\\ZYN_Plugins_6.0.1\\Dialog");
}

TEST_F(PluginSettingsTest, WithoutKeysDefaultsHoldAndOpenCreatesTheKey) {
    PluginSettings settings;
    EXPECT_FALSE(keyExists("SOFTWARE\\Prael\\ZYN_Plugins_6.0.1\\LW75"));
    ASSERT_TRUE(settings.Open(rootKey, subKey));
    EXPECT_TRUE(keyExists("SOFTWARE\\Prael\\ZYN_Plugins_6.0.1\\LW75"));
    EXPECT_EQ(settings.GetInt("", "nShowUI", 1), 1);
    // Starts non-empty to show that the default overwrites the old text, even when that default is
    // empty.
    NString load("old");
    settings.GetString("", "nZynLoad", "", load);
    EXPECT_STREQ(load, "");
    EXPECT_DOUBLE_EQ(settings.GetFloat("", "fScale", 2.5), 2.5);
    EXPECT_TRUE(settings.Close());
}

// The inner scope closes and destroys the first instance before the second opens, so the values
// read can only come from the store.
TEST_F(PluginSettingsTest, ValuesRoundTripThroughANewInstance) {
    {
        PluginSettings settings;
        ASSERT_TRUE(settings.Open(rootKey, subKey));
        EXPECT_TRUE(settings.SetInt("", "nShowUI", 0));
        EXPECT_TRUE(settings.SetString("", "nZynLoad", "C:\\a\\shot.zyn"));
        EXPECT_TRUE(settings.SetInt("Other", "nCount", -7));
        EXPECT_TRUE(settings.Close());
    }
    PluginSettings settings;
    ASSERT_TRUE(settings.Open(rootKey, subKey));
    EXPECT_EQ(settings.GetInt("", "nShowUI", 1), 0);
    EXPECT_EQ(settings.GetInt("Other", "nCount", 0), -7);
    NString load;
    settings.GetString("", "nZynLoad", "", load);
    EXPECT_STREQ(load, "C:\\a\\shot.zyn");
    // A string read as a number fails and gives the default.
    EXPECT_EQ(settings.GetInt("", "nZynLoad", 42), 42);
}

// Open creates the key for root and subkey but not the sections under it; a section's key appears
// with the first write to it.
TEST_F(PluginSettingsTest, SetStringOnAMissingKeyCreatesIt) {
    PluginSettings settings;
    ASSERT_TRUE(settings.Open(rootKey, subKey));
    EXPECT_FALSE(keyExists("SOFTWARE\\Prael\\ZYN_Plugins_6.0.1\\LW75\\Paths"));
    EXPECT_TRUE(settings.SetString("Paths", "nLWOPath", "D:\\objs"));
    EXPECT_TRUE(keyExists("SOFTWARE\\Prael\\ZYN_Plugins_6.0.1\\LW75\\Paths"));
    NString path;
    settings.GetString("Paths", "nLWOPath", "", path);
    EXPECT_STREQ(path, "D:\\objs");
}

TEST_F(PluginSettingsTest, StringOf2047CharactersReadsBackWhole) {
    PluginSettings settings;
    ASSERT_TRUE(settings.Open(rootKey, subKey));
    // With its terminating null the text takes 2048 bytes. The distinct first and last characters
    // would reveal a cut or shifted end, and building the result from GetLen checks the length
    // too.
    std::string text(2047, 'x');
    text[0] = 'A';
    text[2046] = 'Z';
    ASSERT_TRUE(settings.SetString("", "nZynLoad", text.c_str()));
    NString back;
    settings.GetString("", "nZynLoad", "", back);
    EXPECT_EQ(std::string(back.Buffer(), size_t(back.GetLen())), text);
}

// SetInt stores the bit pattern of the single, and GetFloat must take those bits as a float and
// widen it. The expected value is therefore double(0.1f), which is not equal to the double 0.1.
TEST_F(PluginSettingsTest, GetFloatReadsTheFourBytesAsASingle) {
    PluginSettings settings;
    ASSERT_TRUE(settings.Open(rootKey, subKey));
    float single = 0.1f;
    uint32_t bits = 0;
    std::memcpy(&bits, &single, sizeof bits);
    ASSERT_TRUE(settings.SetInt("", "fValue", int(bits)));
    EXPECT_EQ(settings.GetFloat("", "fValue", 0), double(0.1f));
}

// 87 is the Win32 code ERROR_INVALID_PARAMETER. A read with a null name also sets it, yet still
// returns the caller's default.
TEST_F(PluginSettingsTest, NullNameFailsWithInvalidParameter) {
    PluginSettings settings;
    ASSERT_TRUE(settings.Open(rootKey, subKey));
    EXPECT_FALSE(settings.SetInt("", nullptr, 1));
    EXPECT_EQ(settings.GetLastError(), 87);
    EXPECT_FALSE(settings.SetString("", nullptr, "x"));
    EXPECT_EQ(settings.GetLastError(), 87);
    EXPECT_EQ(settings.GetInt("", nullptr, 5), 5);
    EXPECT_EQ(settings.GetLastError(), 87);
}

// The first key holds 3. The second has no value yet, so it gives the default 1 before 4 is
// written there. Reading 3 again after the return shows that the 4 went to LW80 alone.
TEST_F(PluginSettingsTest, OpenAgainWithoutCloseMovesToTheNewKey) {
    PluginSettings settings;
    ASSERT_TRUE(settings.Open(rootKey, subKey));
    ASSERT_TRUE(settings.SetInt("", "nShowUI", 3));
    ASSERT_TRUE(settings.Open(rootKey, "LW80"));
    EXPECT_EQ(settings.GetInt("", "nShowUI", 1), 1);
    ASSERT_TRUE(settings.SetInt("", "nShowUI", 4));
    ASSERT_TRUE(settings.Open(rootKey, subKey));
    EXPECT_EQ(settings.GetInt("", "nShowUI", 1), 3);
}

// Comparing addresses proves that both calls refer to the same object, not to equal copies.
TEST_F(PluginSettingsTest, InstanceIsOneObject) {
    EXPECT_EQ(&PluginSettings::Instance(), &PluginSettings::Instance());
}

} // namespace
