// Tests of NFileLock, the writer lock of a file, and of the rule that decides whether a writer may replace a
// file.
#include "foundation/filelock.h"

#include "foundation/inifile.h"
#include "foundation/registry.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zyn;

namespace {

namespace fs = std::filesystem;

// A fresh folder in memory when the machine has one: every replacement of a file flushes it to its disk
// first, and on a disk that flush, not the lock, would set the pace of the tests with thousands of writes.
fs::path MakeFastFolder(const std::string& prefix) {
    // Passing an error object keeps is_directory from throwing on a machine where the path cannot
    // be examined.
    std::error_code error;
    if (fs::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0) {
        std::string pattern = "/dev/shm/" + prefix + "XXXXXX";
        // mkdtemp writes the unique name over the six X characters in place, so it needs the
        // string's own writable buffer. If it fails, the ordinary temporary folder below is used.
        if (mkdtemp(pattern.data()) != nullptr) {
            return pattern;
        }
    }
    return zyntest::MakeTemporaryFolder(prefix);
}

// Runs writer(index) in each of count child processes; answers how many of them failed (a writer answers
// the number of its failed writes).
template <typename Writer> int RunWriterProcesses(int count, Writer writer) {
    std::vector<pid_t> children;
    for (int index = 0; index < count; ++index) {
        pid_t child = fork();
        if (child == 0) {
            // _exit ends the child without running destructors or flushing stdio buffers copied
            // from the parent. The failure count is reduced to 0 or 1 because an exit status keeps
            // only 8 bits: 256 failures would otherwise read as success.
            _exit(writer(index) == 0 ? 0 : 1);
        }
        if (child > 0) {
            children.push_back(child);
        }
    }
    // Forks that did not succeed count as failed writers from the start, so a missing child cannot
    // pass as a success.
    int failed = count - static_cast<int>(children.size());
    for (pid_t child : children) {
        int status = 0;
        // A child counts as good only if it ended normally with status 0; one killed by a signal
        // is a failure too.
        failed +=
            waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
    }
    return failed;
}

constexpr int writers = 4;
// Must stay below 100000, or the numbers built below for one writer would run into those of the
// next.
constexpr int keysPerWriter = 500;

std::string RaceName(int writer, int index) {
    return "w" + std::to_string(writer) + "key" + std::to_string(index);
}

// The number is different for each pair: writer 1 with index 7 gives "value 100007", so a value
// stored under the wrong key is noticed.
std::string RaceText(int writer, int index) {
    return "value " + std::to_string(writer * 100000 + index);
}

uint32_t RaceNumber(int writer, int index) {
    // The cast comes before the multiplication so that it wraps modulo 2^32 instead of overflowing
    // a signed int. The factor is odd, so different inputs still give different results.
    return static_cast<uint32_t>(writer * 100000 + index) * 2654435761u;
}

// Writers alternate between two sections, so that new sections, ends of sections and replaced lines meet.
const char* RaceSection(int index) {
    return index % 2 == 0 ? "Even" : "Odd";
}

class NFileLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = MakeFastFolder("zyn_filelock_");
        ASSERT_FALSE(folder.empty());
        // The timeout applies to the whole process, so it is saved here and put back in TearDown;
        // otherwise the short waits set by some tests would carry over to later ones.
        savedTimeout = GetFileLockTimeout();
    }
    void TearDown() override {
        SetFileLockTimeout(savedTimeout);
        fs::remove_all(folder);
    }

    fs::path folder;
    int savedTimeout = 0;
};

TEST_F(NFileLockTest, SecondWriterWaitsBoundedTimeThenGetsTheLockOnceFreed) {
    const NString guarded((folder / "settings.ini").c_str());
    const fs::path lockFile = folder / "settings.ini.lock";
    SetFileLockTimeout(150);
    NFileLock first(guarded);
    // Making the object takes no lock; only Acquire does. Both objects live in one process, so the
    // lock must also keep apart two holders of the same process.
    NFileLock second(guarded);
    EXPECT_STREQ(first.GetLockPath().Buffer(), lockFile.c_str());
    ASSERT_EQ(first.Acquire(), 0);
    EXPECT_TRUE(first.IsHeld());
    EXPECT_TRUE(fs::exists(lockFile));

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(second.Acquire(), ETIMEDOUT);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(second.IsHeld());
    // The lower bound shows that the second writer really waited its 150 ms; the wide upper bound
    // only catches a wait without end and leaves room for a slow machine.
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, std::chrono::seconds(5));

    first.Release();
    // Release also removes the lock file, so none is left beside the guarded file.
    EXPECT_FALSE(fs::exists(lockFile));
    ASSERT_EQ(second.Acquire(), 0);
    // The roles are now reversed: the first object can be used again after its release, and it is
    // refused while the second one holds the lock.
    EXPECT_EQ(first.Acquire(), ETIMEDOUT);
    second.Release();
    // The guarded file itself was not created at any point: taking the lock touches only the file
    // with the ".lock" ending.
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(NFileLockTest, LockHeldInAnotherProcessIsBusy) {
    const NString guarded((folder / "registry.ini").c_str());
    SetFileLockTimeout(100);
    NFileLock held(guarded);
    ASSERT_EQ(held.Acquire(), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        NFileLock other(guarded);
        // The child carries a copy of the parent's held object, and _exit leaves without running
        // its destructor. Status 0 stands for the expected timeout, and any other answer becomes
        // 1.
        _exit(other.Acquire() == ETIMEDOUT ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(NFileLockTest, DescriptorLocksWaitABoundedTimeForAnExcludingHolder) {
    const std::string path = (folder / "take.bvh").string();
    // The opens below do not create the file, so it must exist beforehand.
    std::FILE* made = std::fopen(path.c_str(), "w");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    SetFileLockTimeout(120);
    struct Case {
        bool heldExclusive;
        bool askExclusive;
        int answer;
    };
    // Only shared with shared gets along; each pair with an exclusive side has to run into the
    // timeout.
    const Case cases[] = {
        {true, false, ETIMEDOUT}, {true, true, ETIMEDOUT}, {false, true, ETIMEDOUT}, {false, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "held " << (c.heldExclusive ? "exclusive" : "shared") << ", asked "
                                          << (c.askExclusive ? "exclusive" : "shared"));
        // Two opens are two open file descriptions, which flock keeps apart as it keeps processes apart.
        const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const int asker = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_GE(asker, 0);
        ASSERT_EQ(LockDescriptorWithin(holder, c.heldExclusive), 0);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(LockDescriptorWithin(asker, c.askExclusive), c.answer);
        const auto waited = std::chrono::steady_clock::now() - start;
        if (c.answer == ETIMEDOUT) {
            EXPECT_GE(waited, std::chrono::milliseconds(120));
            EXPECT_LT(waited, std::chrono::seconds(5));
        }
        // Closing the only descriptor of this open file description drops its lock. In the shared
        // pair the asker already holds its lock, and asking again must succeed as well.
        close(holder);
        // Once the holder lets go the lock is free at once.
        EXPECT_EQ(LockDescriptorWithin(asker, c.askExclusive), 0);
        close(asker);
    }
}

TEST_F(NFileLockTest, MissingFolderIsMadeAndALinkInPlaceOfTheLockFileIsNotFollowed) {
    NFileLock deeper(NString((folder / "new" / "deeper" / "a.ini").c_str()));
    EXPECT_EQ(deeper.Acquire(), 0);
    EXPECT_TRUE(fs::exists(folder / "new" / "deeper" / "a.ini.lock"));
    deeper.Release();

    // The link points to a file that does not exist. An open that followed it while creating the
    // lock file would make "victim", so its absence proves that the link was refused and not
    // followed.
    fs::create_symlink(folder / "victim", folder / "b.ini.lock");
    NFileLock planted(NString((folder / "b.ini").c_str()));
    EXPECT_EQ(planted.Acquire(), ELOOP);
    EXPECT_FALSE(fs::exists(folder / "victim"));
    EXPECT_TRUE(fs::is_symlink(folder / "b.ini.lock"));
}

TEST_F(NFileLockTest, OnlyWritableRegularFilesOrMissingOnesMayBeReplaced) {
    zyntest::WriteFileBytes(folder / "plain", "x");
    zyntest::WriteFileBytes(folder / "readonly", "x");
    fs::permissions(folder / "readonly",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_symlink(folder / "plain", folder / "link");
    // A link is judged as a link, whether or not its target exists, so this one must give ELOOP
    // and not pass as a missing file.
    fs::create_symlink(folder / "nowhere", folder / "dangling");
    fs::create_directory(folder / "folder");
    // Opening a named pipe can block until the other side is opened, so the check has to recognise
    // it and answer EINVAL.
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);
    struct Case {
        const char* name;
        int expected;
    };
    const Case cases[] = {
        {"missing", 0},      {"plain", 0},       {"readonly", EACCES}, {"link", ELOOP},
        {"dangling", ELOOP}, {"folder", EISDIR}, {"fifo", EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckFileReplaceable(NString((folder / c.name).c_str())), c.expected);
    }
    // The path runs through a regular file. This must not be mistaken for a merely missing file,
    // which would be allowed with 0.
    EXPECT_EQ(CheckFileReplaceable(NString((folder / "plain" / "below").c_str())), ENOTDIR);
}

TEST_F(NFileLockTest, SettingsWritersInFourProcessesLoseNoWrite) {
    // Set before the fork, so that all children inherit the variable and write to the same
    // settings file in the test's folder.
    zyntest::ScopedEnvironment settingsDir("ZYN_SETTINGS_DIR", folder.c_str());
    int failed = RunWriterProcesses(writers, [](int writer) {
        int failures = 0;
        // Made inside the child, so each process has its own object, and the writers meet only at
        // the file.
        NIniFile settings("@Application.txt");
        for (int i = 0; i < keysPerWriter; ++i) {
            failures +=
                settings.WriteValue(RaceSection(i), RaceName(writer, i).c_str(), RaceText(writer, i).c_str())
                    ? 0
                    : 1;
        }
        return failures;
    });
    EXPECT_EQ(failed, 0);
    NIniFile settings("@Application.txt", true);
    int lost = 0;
    for (int writer = 0; writer < writers; ++writer) {
        for (int i = 0; i < keysPerWriter; ++i) {
            const char* value = settings.ReadValue(RaceSection(i), RaceName(writer, i).c_str());
            // The null check comes first, because a lost key gives null and comparing that with a
            // string would be undefined.
            lost += value != nullptr && value == RaceText(writer, i) ? 0 : 1;
        }
    }
    EXPECT_EQ(lost, 0);
    // Each key once: the entry lines, two headers and the empty line between the sections.
    const std::string content = zyntest::ReadFileBytes(settings.GetPath().Buffer());
    // For 4 writers with 500 keys that is 2000 entry lines plus 3, so 2003 line ends. A doubled
    // key or section header would raise the count even when no value is lost.
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), writers * keysPerWriter + 3);
    // Exactly one entry may remain, the settings file: lock files and temporary files must be gone
    // after the last write.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(NFileLockTest, SettingsWritersInFourThreadsLoseNoWrite) {
    zyntest::ScopedEnvironment settingsDir("ZYN_SETTINGS_DIR", folder.c_str());
    constexpr int keysPerThread = 50;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int writer = 0; writer < writers; ++writer) {
        // The writer number is captured by value, since the loop changes it while the threads run;
        // the counter is shared by reference and atomic for that reason.
        threads.emplace_back([writer, &failures] {
            NIniFile settings("@Application.txt");
            for (int i = 0; i < keysPerThread; ++i) {
                if (!settings.WriteValue(RaceSection(i), RaceName(writer, i).c_str(),
                                         RaceText(writer, i).c_str())) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        // All threads must have ended before the failures are read and before the counter they
        // refer to goes out of scope.
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    NIniFile settings("@Application.txt");
    for (int writer = 0; writer < writers; ++writer) {
        for (int i = 0; i < keysPerThread; ++i) {
            EXPECT_STREQ(settings.ReadValue(RaceSection(i), RaceName(writer, i).c_str()),
                         RaceText(writer, i).c_str());
        }
    }
}

TEST_F(NFileLockTest, RegistryWritersInFourProcessesLoseNoWrite) {
    const fs::path store = folder / "registry.ini";
    zyntest::ScopedEnvironment storeFile("ZYN_REGISTRY_FILE", store.c_str());
    const char* shared = "Software\\Zyn\\Race";
    int failed = RunWriterProcesses(writers, [shared](int writer) {
        NRegistry registry;
        int failures = registry.Connect(HKEY_CURRENT_USER, nullptr) ? 0 : 1;
        // Every writer also makes a key of its own, so that key creation meets the value writes.
        std::string own = std::string(shared) + "\\Writer" + std::to_string(writer);
        failures += registry.CreateKey(own.c_str()) ? 0 : 1;
        // The order matters: the values go to the key created last, so the shared key must follow
        // the writer's own key. The count of 2000 values under it is checked below.
        failures += registry.CreateKey(shared) ? 0 : 1;
        for (int i = 0; i < keysPerWriter; ++i) {
            std::string name = RaceName(writer, i);
            bool written = i % 2 == 0 ? registry.WriteString(name.c_str(), RaceText(writer, i).c_str())
                                      : registry.WriteDWORD(name.c_str(), RaceNumber(writer, i));
            failures += written ? 0 : 1;
        }
        return failures;
    });
    EXPECT_EQ(failed, 0);
    NRegistry registry;
    ASSERT_TRUE(registry.Connect(HKEY_CURRENT_USER, nullptr));
    for (int writer = 0; writer < writers; ++writer) {
        std::string own = std::string(shared) + "\\Writer" + std::to_string(writer);
        EXPECT_TRUE(registry.OpenKey(own.c_str(), KEY_READ)) << own;
    }
    // Opened after the writers' own keys, because the counts and the sample reads below refer to
    // the key opened last.
    ASSERT_TRUE(registry.OpenKey(shared, KEY_READ));
    // Under the shared key there must be 4 * 500 = 2000 values and 4 subkeys, one for each writer.
    EXPECT_EQ(registry.GetKeyInfo().valueCount, static_cast<uint32_t>(writers * keysPerWriter));
    EXPECT_EQ(registry.GetKeyInfo().subKeyCount, static_cast<uint32_t>(writers));
    // Every value is read back from the file's text (each read through the registry parses the whole store),
    // and a sample through the registry.
    const std::string content = zyntest::ReadFileBytes(store);
    int lost = 0;
    NString text;
    uint32_t number = 0;
    for (int writer = 0; writer < writers; ++writer) {
        for (int i = 0; i < keysPerWriter; ++i) {
            std::string name = RaceName(writer, i);
            char expected[64];
            if (i % 2 == 0) {
                // The line ends on both sides make the search match whole lines, so that "w1key1"
                // is not found inside "w1key10" and a cut value does not pass.
                std::snprintf(expected, sizeof(expected), "\n%s=sz:%s\n", name.c_str(),
                              RaceText(writer, i).c_str());
            } else {
                std::snprintf(expected, sizeof(expected), "\n%s=dword:%08x\n", name.c_str(),
                              RaceNumber(writer, i));
            }
            lost += content.find(expected) != std::string::npos ? 0 : 1;
            // Picks 10 of each writer's 500 keys, for writer 1 the indices 1, 51, 101 and so on.
            // As 50 is even, writers 0 and 2 sample strings and writers 1 and 3 numbers, so both
            // kinds are read through the registry.
            if (i % 50 == writer) {
                bool kept =
                    i % 2 == 0
                        ? registry.ReadString(name.c_str(), text) && text == RaceText(writer, i).c_str()
                        : registry.ReadDWORD(name.c_str(), number) && number == RaceNumber(writer, i);
                EXPECT_TRUE(kept) << name;
            }
        }
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

} // namespace
