// Tests of the plug-in library loader: loading a folder's libraries in name order with their messages,
// initialisation results, the notification channels, the refusal of paths outside the caller's folder, and
// the loader's own references. The libraries are copies of the test module in a temporary folder.
#include "foundation/library.h"

#include "foundation/feedback.h"
#include "quietfeedback.h"
#include "testsupport.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace zyn;

namespace {

namespace fs = std::filesystem;

#ifdef ZYN_TEST_MODULE_PATH
// Stays null when the build defines no module path, so the file still compiles and SetUp reports
// the problem at run time.
constexpr const char* TestModulePath = ZYN_TEST_MODULE_PATH;
#else
constexpr const char* TestModulePath = nullptr;
#endif

// Records the messages shown as "text|caption|mode".
class MessageRecorder final : public QuietFeedback {
public:
    std::vector<std::string> messages;

    // Appends in call order, so a whole-vector comparison checks the order as well as the texts. A
    // mode of 0 ends an entry with "|0".
    int ShowMessage(const char* text, const char* caption, int mode) override {
        messages.push_back(std::string(text) + "|" + caption + "|" + std::to_string(mode));
        return 0;
    }
};

// Gives each test a fresh temporary folder with an empty "plugins" folder in it, and routes the
// loader's messages to the recorder. The loader's state belongs to the process rather than to the
// fixture, so TearDown has to bring it back to empty or one test's libraries would show up in the
// next.
class NLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(TestModulePath, nullptr) << "the test program was built without the test module's path";
        base = zyntest::MakeTemporaryFolder("zynlibrary");
        ASSERT_FALSE(base.empty());
        // One level below base, so that tests can put libraries beside the plug-in folder, where
        // the loader must not reach them.
        folder = (base / "plugins").string();
        fs::create_directory(folder);
        SetFeedback(&recorder);
    }
    void TearDown() override {
        // The recorder is a member of the fixture and dies with it, so the loader must let go of
        // it first.
        SetFeedback(nullptr);
        ShutdownLibraries();
        for (const std::string& path : copies) {
            // Each successful call gives back one loader reference, and the first nonzero result
            // means none is left. A copy that was never loaded ends the loop at once.
            while (UnloadLibrary(path.c_str()) == 0) {
            }
            // With the loader's references drained, a library still present means that a test kept
            // a handle from its own dlopen.
            EXPECT_FALSE(IsLoaded(path)) << path << " is still loaded";
        }
        // The error_code overload reports failure without throwing, so a folder that cannot be
        // removed does not fail the test.
        std::error_code error;
        fs::remove_all(base, error);
    }

    // A copy of the test module named name in the folder (the plug-in folder by default).
    std::string Copy(const std::string& name, const std::string& into = {}) {
        // Each copy is a separate file, so the system loader treats it as a separate library with
        // its own log, although the contents are identical.
        fs::path target = fs::path(into.empty() ? folder : into) / name;
        // Makes the target folder too, so callers can name one such as "elsewhere" without
        // creating it.
        fs::create_directories(target.parent_path());
        fs::copy_file(TestModulePath, target, fs::copy_options::overwrite_existing);
        // TearDown unloads what is listed here. A library loaded by a path that did not come from
        // Copy is not covered.
        copies.push_back(target.string());
        return target.string();
    }

    // RTLD_NOLOAD returns a handle only for a library already in the process, so asking never
    // loads it. A handle obtained this way still counts as a reference, hence the dlclose.
    static bool IsLoaded(const std::string& path) {
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle != nullptr) {
            dlclose(handle);
        }
        return handle != nullptr;
    }

    // The calls the loaded library recorded; "not loaded" when it is not loaded.
    static std::string LogOf(const std::string& path) {
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr) {
            return "not loaded";
        }
        auto log = reinterpret_cast<const char* (*)()>(dlsym(handle, "TestModuleLog"));
        // The text is copied into a string while the handle still holds the library, because the
        // returned pointer may lead into the library's own memory.
        std::string text = log != nullptr ? log() : "no log";
        dlclose(handle);
        return text;
    }

    // Sends the notifications in the order of their enumeration values, which is the order the
    // tests then expect in the logs.
    static void BroadcastEveryNotification() {
        for (int i = 0; i < LibraryNotificationCount; ++i) {
            BroadcastChannel(GetLibraryNotificationName(static_cast<NLibraryNotification>(i)), 0, nullptr);
        }
    }

    fs::path base;
    std::string folder;
    std::vector<std::string> copies;
    MessageRecorder recorder;
};

TEST_F(NLibraryTest, FolderWithoutLibrariesLoadsNothingAndShowsNothing) {
    EXPECT_EQ(LoadAllLibraries(folder.c_str(), 42), 0);
    zyntest::WriteFileBytes(fs::path(folder) / "notes.txt", "text");
    // A directory with a library's extension must not be taken for a library.
    fs::create_directory(fs::path(folder) / "folder.so");
    EXPECT_EQ(LoadAllLibraries(folder.c_str(), 42), 0);
    // A folder that does not exist counts as one without libraries and gives 0, unlike an empty or
    // null folder name, which gives 1.
    EXPECT_EQ(LoadAllLibraries((base / "absent").c_str(), 42), 0);
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_STREQ(GetLibraryFileName(folder.c_str(), 0), "");
}

TEST_F(NLibraryTest, LoadsEveryLibraryInNameOrderWithItsMessage) {
    // Copied in the order c, a, b, so the expected order can only come from sorting by name.
    std::string c = Copy("c.so");
    std::string a = Copy("a.so");
    // The copies have the same contents, so the file name alone makes this one fail its
    // initialisation.
    std::string failing = Copy("b_fail.so");
    std::string outside = Copy("outside.so", (base / "elsewhere").string());
    fs::create_symlink(outside, fs::path(folder) / "d.so");
    // Has the right extension but cannot be loaded: it still gets its message and counts as a
    // failure.
    zyntest::WriteFileBytes(fs::path(folder) / "e.so", "not a library");
    zyntest::WriteFileBytes(fs::path(folder) / "notes.txt", "text");

    EXPECT_EQ(LoadAllLibraries(folder.c_str(), 42), 1) << "the failing library and e.so give 1";
    const std::vector<std::string> expected = {
        "Initialization... (a.so)|Please wait!|0", "Initialization... (b_fail.so)|Please wait!|0",
        "Initialization... (c.so)|Please wait!|0", "Initialization... (e.so)|Please wait!|0"};
    EXPECT_EQ(recorder.messages, expected);
    EXPECT_EQ(LogOf(a), "INIT 42");
    // A library whose initialisation failed stays in the process, otherwise this would read "not
    // loaded".
    EXPECT_EQ(LogOf(failing), "INIT 42");
    EXPECT_EQ(LogOf(c), "INIT 42") << "the libraries after a failing one still load";
    EXPECT_FALSE(IsLoaded(outside)) << "the link leads out of the folder and is skipped";
    // The current name is the last one tried, even though e.so could not be loaded.
    EXPECT_EQ(std::string(GetCurrentLibraryName()), folder + "/e.so");

    // The index counts the same entries that loading goes through: d.so is skipped and takes no
    // number, so e.so is number 3.
    const char* names[] = {"a.so", "b_fail.so", "c.so", "e.so"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(GetLibraryFileName(folder.c_str(), i), names[i]) << i;
    }
    EXPECT_STREQ(GetLibraryFileName(folder.c_str(), 4), "");
    EXPECT_STREQ(GetLibraryFileName(folder.c_str(), -1), "");
    // A trailing slash on the folder makes no difference.
    EXPECT_STREQ(GetLibraryFileName((folder + "/").c_str(), 1), "b_fail.so");
}

TEST_F(NLibraryTest, FolderOfWorkingLibrariesGivesZero) {
    std::string a = Copy("a.so");
    std::string b = Copy("b.so");
    EXPECT_EQ(LoadAllLibraries(folder.c_str(), -3), 0);
    EXPECT_EQ(LogOf(a), "INIT -3");
    EXPECT_EQ(LogOf(b), "INIT -3");
}

TEST_F(NLibraryTest, BroadcastOnEachChannelCallsItsExportWithZero) {
    std::string a = Copy("a.so");
    std::string failing = Copy("b_fail.so");
    std::string notLoaded = Copy("n.so", (base / "other").string());
    ASSERT_EQ(LoadAllLibraries(folder.c_str(), 7), 1);
    // AddLibrary accepts all three paths, since it asks neither whether the library is loaded nor
    // whether its initialisation worked. The difference shows only when a notification is sent.
    for (const std::string& path : {a, failing, notLoaded}) {
        EXPECT_TRUE(AddLibrary(path.c_str())) << path;
    }
    ASSERT_EQ(GetLibraryCount(), 3);
    EXPECT_EQ(std::string(GetLibrary(0)->GetFileName()), a);
    EXPECT_EQ(GetLibrary(3), nullptr);
    EXPECT_EQ(GetLibrary(-1), nullptr);

    BroadcastEveryNotification();
    // Entries are joined by semicolons. The 7 came from LoadAllLibraries, and each broadcast
    // passes 0.
    EXPECT_EQ(LogOf(a), "INIT 7;OPEN 0;READY 0;CLOSE 0;RELEASE 0");
    EXPECT_EQ(LogOf(failing), "INIT 7") << "a library whose initialisation failed gets no notification";
    EXPECT_FALSE(IsLoaded(notLoaded)) << "a notification loads nothing";

    ShutdownLibraries();
    EXPECT_EQ(GetLibraryCount(), 0);
    // Broadcasting to a channel that no longer exists returns false.
    EXPECT_FALSE(BroadcastChannel("LIBRARY_OPEN", 0, nullptr))
        << "the last subscriber took the channel along";
    // Shutting down empties the list but neither calls an export nor unloads the library, so the
    // log can still be read.
    EXPECT_EQ(LogOf(a), "INIT 7;OPEN 0;READY 0;CLOSE 0;RELEASE 0");
}

TEST_F(NLibraryTest, LibraryAnswersItselfForItsInterfaceKinds) {
    ASSERT_TRUE(AddLibrary(Copy("a.so").c_str()));
    NLibrary* library = GetLibrary(0);
    ASSERT_NE(library, nullptr);
    for (int kind : {0, 2}) {
        EXPECT_EQ(library->GetInterface(kind, nullptr), library) << kind;
    }
    for (int kind : {1, 3, 12}) {
        EXPECT_EQ(library->GetInterface(kind, nullptr), nullptr) << kind;
    }
    library->Release();
    EXPECT_EQ(GetLibrary(0), library) << "Release leaves the library to the list";
    // Adding a library subscribes it to every notification channel, though the library itself has
    // not been loaded here.
    for (int i = 0; i < LibraryNotificationCount; ++i) {
        EXPECT_TRUE(library->IsSubscribed(static_cast<NLibraryNotification>(i)));
    }
}

TEST_F(NLibraryTest, NotificationSkipsLibraryThatTheLoaderDidNotInitialise) {
    std::string a = Copy("a.so");
    // Brings the library into the process behind the loader's back, so being loaded and being
    // initialised by the loader can be told apart.
    void* own = dlopen(a.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(AddLibrary(a.c_str()));
    BroadcastEveryNotification();
    EXPECT_EQ(LogOf(a), "");
    // The loader has no reference to this one, so TearDown could not release it.
    dlclose(own);
}

TEST_F(NLibraryTest, PathsOutsideTheCallersFolderAreRefused) {
    std::string a = Copy("a.so");
    std::string outside = Copy("outside.so", (base / "elsewhere").string());
    fs::create_symlink(outside, fs::path(folder) / "link.so");
    std::string link = folder + "/link.so";
    // Begins with the folder's name as text but resolves to a file outside it, so comparing
    // prefixes would not be enough.
    std::string climbing = folder + "/../elsewhere/outside.so";
    // Remembered rather than assumed empty, because an earlier test in the same process may have
    // set it.
    const std::string currentBefore(GetCurrentLibraryName());
    // libm.so.6 is found through the library search path when a bare name reaches the system loader.
    for (const std::string& name :
         {std::string(), std::string("libm.so.6"), std::string("a.so"), climbing, link, folder + "/"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LoadAndInitLibrary(name.c_str(), 1), 1);
        EXPECT_EQ(IsLibraryMissing(name.c_str()), 1);
        EXPECT_FALSE(FindLibraryProc(name.c_str(), "LIBRARY_INIT"));
        EXPECT_EQ(UnloadLibrary(name.c_str()), 1);
        // The right side is true for the link alone, so this expects AddLibrary to accept the link
        // and refuse the other five names.
        EXPECT_EQ(AddLibrary(name.c_str()), name == link) << "a link is refused only when loaded";
    }
    EXPECT_EQ(LoadAndInitLibrary(nullptr, 1), 1);
    EXPECT_EQ(GetLibraryCount(), 1) << "only the link was added";
    EXPECT_FALSE(IsLoaded(outside));
    EXPECT_FALSE(IsLoaded(a));
    EXPECT_EQ(std::string(GetCurrentLibraryName()), currentBefore) << "refused names do not become current";

    EXPECT_EQ(LoadAllLibraries("", 1), 1);
    EXPECT_EQ(LoadAllLibraries(nullptr, 1), 1);
    EXPECT_STREQ(GetLibraryFileName("", 0), "");
    // Library names are refused when they contain either kind of separator or begin with two dots,
    // even where, as with "sub/a", the path would stay inside the folder.
    for (const char* library : {"", "../elsewhere/outside", "sub/a", "sub\\a", "..a", "a/"}) {
        EXPECT_EQ(GetLibraryProc(folder.c_str(), library, "LIBRARY_INIT"), nullptr) << library;
    }
    EXPECT_EQ(GetLibraryProc("", "a", "LIBRARY_INIT"), nullptr);
    EXPECT_EQ(GetLibraryProc(nullptr, "a", "LIBRARY_INIT"), nullptr);
    EXPECT_FALSE(IsLoaded(outside));
    EXPECT_FALSE(IsLoaded(a));
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(NLibraryTest, GetLibraryProcLoadsFromTheFolderAndKeepsTheLibrary) {
    std::string a = Copy("a.so");
    NLibraryProc ready = GetLibraryProc(folder.c_str(), "a", "LIBRARY_READY");
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready(5), 0);
    // There is no INIT entry: fetching an export loads the library without initialising it.
    EXPECT_EQ(LogOf(a), "READY 5");
    // Returns null but has loaded the library once more, so it adds a reference that is counted
    // below. The "absent" call adds none.
    EXPECT_EQ(GetLibraryProc(folder.c_str(), "a", "NO_SUCH_EXPORT"), nullptr);
    EXPECT_EQ(GetLibraryProc(folder.c_str(), "absent", "LIBRARY_READY"), nullptr);
    // Backslashes separate too.
    std::string backslashed = folder;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    // Puts the leading slash back so the path is still absolute.
    backslashed[0] = '/';
    EXPECT_NE(GetLibraryProc(backslashed.c_str(), "a", "LIBRARY_INIT"), nullptr);

    // The references came from the "READY", "NO_SUCH_EXPORT" and backslashed calls. All three
    // count for the same file, so the third unload is the one that removes it.
    EXPECT_EQ(UnloadLibrary(a.c_str()), 0);
    EXPECT_EQ(UnloadLibrary(a.c_str()), 0);
    EXPECT_TRUE(IsLoaded(a));
    EXPECT_EQ(UnloadLibrary(a.c_str()), 0) << "one reference for each of the three loads";
    EXPECT_FALSE(IsLoaded(a));
    EXPECT_EQ(UnloadLibrary(a.c_str()), 1);
}

TEST_F(NLibraryTest, MissingAndExportQueries) {
    std::string a = Copy("a.so");
    EXPECT_EQ(IsLibraryMissing((folder + "/absent.so").c_str()), 1);
    EXPECT_FALSE(FindLibraryProc((folder + "/absent.so").c_str(), "LIBRARY_INIT"));

    EXPECT_TRUE(FindLibraryProc(a.c_str(), "LIBRARY_INIT"));
    EXPECT_TRUE(FindLibraryProc(a.c_str(), "LIBRARY_RELEASE"));
    EXPECT_FALSE(FindLibraryProc(a.c_str(), "NO_SUCH_EXPORT"));
    EXPECT_FALSE(FindLibraryProc(a.c_str(), nullptr));
    EXPECT_FALSE(IsLoaded(a)) << "the export query releases the library";

    // The answer is found by loading the library, and the reference is kept, so a caller owes one
    // UnloadLibrary after a result of 0.
    EXPECT_EQ(IsLibraryMissing(a.c_str()), 0);
    EXPECT_TRUE(IsLoaded(a)) << "the library stays loaded";
    EXPECT_EQ(LogOf(a), "") << "loading alone initialises nothing";
    EXPECT_EQ(UnloadLibrary(a.c_str()), 0);
    EXPECT_FALSE(IsLoaded(a));
}

TEST_F(NLibraryTest, UnloadReleasesOnlyTheLoadersOwnReference) {
    std::string a = Copy("a.so");
    EXPECT_EQ(UnloadLibrary(a.c_str()), 1) << "never loaded";
    ASSERT_EQ(LoadAndInitLibrary(a.c_str(), 9), 0);
    EXPECT_EQ(std::string(GetCurrentLibraryName()), a);
    // A second reference, which the loader does not know of.
    void* held = dlopen(a.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(held, nullptr);

    EXPECT_EQ(UnloadLibrary(a.c_str()), 0);
    EXPECT_TRUE(IsLoaded(a)) << "the test's own reference keeps it";
    // A library that had been unloaded and loaded again would have an empty log.
    EXPECT_EQ(LogOf(a), "INIT 9") << "the library kept its state";
    EXPECT_EQ(UnloadLibrary(a.c_str()), 1) << "the loader holds no further reference";
    EXPECT_TRUE(IsLoaded(a));

    // Being in the list and in the process is not enough for a notification: the loader must also
    // hold the library itself.
    ASSERT_TRUE(AddLibrary(a.c_str()));
    BroadcastEveryNotification();
    EXPECT_EQ(LogOf(a), "INIT 9") << "released by the loader, so no longer notified";

    dlclose(held);
    EXPECT_FALSE(IsLoaded(a));
}

} // namespace
