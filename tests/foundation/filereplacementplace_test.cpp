// The road in place as another user meets it: the file overwritten is the one Begin examined (a name swapped
// meanwhile, or links gained in a folder others may write, refuse the write), a lock held by a reader ends in
// a refusal after a bounded wait, and a temporary folder that takes no staging file is named.
#include "testsupport.h"

#include "../common/childprocess.h"
#include "foundation/filelock.h"
#include "foundation/filereplacement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace replacementplacetest {

namespace fs = std::filesystem;
using namespace zyn::zyntest;

// A user who is neither the test's nor the writer's.
constexpr uid_t ThirdUser = UnprivilegedUser + 7;

class FileReplacementPlaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = zyn::zyntest::MakeTemporaryFolder("zynplace.");
        ASSERT_FALSE(folder.empty());
        chmod(folder.c_str(), 0755);
    }
    void TearDown() override {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
            if (entry.is_directory(ignored)) {
                chmod(entry.path().c_str(), 0755);
            }
        }
        fs::remove_all(folder, ignored);
    }

    // A file the writer of RunAsOtherUser owns.
    static void GiveToWriter(const fs::path& path) {
        if (SwitchesToOtherUser()) {
            ASSERT_EQ(chown(path.c_str(), UnprivilegedUser, UnprivilegedGroup), 0);
        }
    }

    // A target the writer may write in a folder that takes no new file from it: written in place, staged in
    // the temporary folder given. The folder stays closed to the writer until Open; Open lets this process
    // change names in it (the writer's folder rights stay as they were when the writer is another user).
    struct ClosedFolder {
        fs::path place;
        void Open() const {
            if (!SwitchesToOtherUser()) {
                chmod(place.c_str(), 0755);
            }
        }
        void Close() const {
            if (!SwitchesToOtherUser()) {
                chmod(place.c_str(), 0555);
            }
        }
    };
    ClosedFolder MakeClosedFolder(const fs::path& target, const std::string& old) {
        ClosedFolder closed{target.parent_path()};
        fs::create_directories(closed.place);
        WriteFileBytes(target, old);
        chmod(target.c_str(), 0666);
        GiveToWriter(target);
        closed.Close();
        return closed;
    }

    fs::path folder;
};

// Begins a write of the content as the unprivileged writer, flushes it, lets the swap run in another child
// with this process's rights, then places: 0 when placed, 1 when Place refused with the text expected, 2 when
// refused with another text, 10 and above when a step before Place failed.
int WriteWhileSwapped(const fs::path& target, const std::string& content, const std::function<void()>& swap,
                      const std::string& expected) {
    int ready[2];
    int go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) {
        return 19;
    }
    std::fflush(nullptr);
    const pid_t swapper = fork();
    if (swapper == 0) {
        char byte = 0;
        if (read(ready[0], &byte, 1) == 1) {
            swap();
        }
        _exit(write(go[1], "g", 1) == 1 ? 0 : 1);
    }
    const int result = RunAsOtherUser(
        [&] {
            NFileReplacement replacement;
            if (!replacement.Begin(target.c_str())) {
                return 10;
            }
            if (write(replacement.GetDescriptor(), content.data(), content.size()) !=
                    static_cast<ssize_t>(content.size()) ||
                !replacement.Flush()) {
                return 11;
            }
            char byte = 0;
            if (write(ready[1], "r", 1) != 1 || read(go[0], &byte, 1) != 1) {
                return 12;
            }
            if (replacement.Place()) {
                return 0;
            }
            return std::string(replacement.GetMessage().Buffer()).find(expected) != std::string::npos ? 1 : 2;
        },
        10);
    close(ready[1]);
    int status = 0;
    waitpid(swapper, &status, 0);
    for (const int end : {ready[0], go[0], go[1]}) {
        close(end);
    }
    return result;
}

// A name replaced between Begin and Place by a hard link to another file of the writer is never written
// through, nor is a target that gained a hard link in a folder others may write: the write is refused and
// every file keeps its bytes.
TEST_F(FileReplacementPlaceTest, AFileSwappedUnderTheNameIsNotWrittenThrough) {
    const std::string old = "old content of the target";
    const std::string secret = "a file of the writer that no export names";
    const std::string content(3000, 'n');
    const fs::path secrets = folder / "secrets";
    fs::create_directories(secrets);
    const fs::path other = secrets / "private.txt";
    WriteFileBytes(other, secret);
    chmod(other.c_str(), 0600);
    GiveToWriter(other);

    enum class Change { NameToWritersFile, LinkGained };
    struct Case {
        const char* label;
        // The folder takes new files from anyone (and the target is a third user's), else none from the
        // writer.
        bool shared;
        Change change;
        const char* expected;
    };
    std::vector<Case> cases = {{"closed", false, Change::NameToWritersFile, "another file took its name"}};
    if (SwitchesToOtherUser()) {
        // A third user's file and a folder anyone may write need root to set up.
        cases.push_back({"shared", true, Change::NameToWritersFile, "another file took its name"});
        cases.push_back({"gained", true, Change::LinkGained, "gained other hard links"});
    }
    for (const Case& c : cases) {
        const fs::path place = folder / c.label;
        const fs::path target = place / "scene.dxf";
        ClosedFolder closed{place};
        if (c.shared) {
            fs::create_directories(place);
            chmod(place.c_str(), 0777);
            WriteFileBytes(target, old);
            chmod(target.c_str(), 0666);
            ASSERT_EQ(chown(target.c_str(), ThirdUser, ThirdUser), 0);
        } else {
            closed = MakeClosedFolder(target, old);
        }
        const struct stat before = [&] {
            struct stat info {};
            stat(target.c_str(), &info);
            return info;
        }();
        const int result = WriteWhileSwapped(
            target, content,
            [&] {
                closed.Open();
                if (c.change == Change::NameToWritersFile) {
                    fs::remove(target);
                    fs::create_hard_link(other, target);
                } else {
                    fs::create_hard_link(target, place / "another-name.dxf");
                }
                closed.Close();
            },
            c.expected);
        EXPECT_EQ(result, 1) << c.label;
        EXPECT_EQ(ReadFileBytes(other), secret) << c.label;
        if (c.change == Change::LinkGained) {
            EXPECT_EQ(ReadFileBytes(target), old) << c.label;
        } else {
            struct stat after {};
            ASSERT_EQ(stat(target.c_str(), &after), 0);
            EXPECT_NE(after.st_ino, before.st_ino) << c.label;
        }
        std::set<std::string> expectedEntries = {"scene.dxf"};
        if (c.change == Change::LinkGained) {
            expectedEntries.insert("another-name.dxf");
        }
        EXPECT_EQ(FolderEntries(place), expectedEntries) << c.label;
    }
}

// A reader's shared lock on a target written in place holds the export a bounded while only: it is then
// refused as locked by another process, the target and its folder as they were.
TEST_F(FileReplacementPlaceTest, ALockHeldByAReaderEndsInARefusal) {
    const fs::path target = folder / "locked" / "scene.dxf";
    const std::string old = "old content";
    const ClosedFolder closed = MakeClosedFolder(target, old);
    const int held = open(target.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_SH), 0);
    const int result = RunAsOtherUser(
        [&] {
            SetFileLockTimeout(200);
            const auto start = std::chrono::steady_clock::now();
            NFileReplacement replacement;
            if (!replacement.Begin(target.c_str()) || write(replacement.GetDescriptor(), "new", 3) != 3) {
                return 10;
            }
            if (replacement.Commit()) {
                return 11;
            }
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(3)) {
                return 12;
            }
            const std::string message = replacement.GetMessage().Buffer();
            return message.find(target.string() + " is locked by another process") != std::string::npos ? 0
                                                                                                        : 13;
        },
        5);
    close(held);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFileBytes(target), old);
    closed.Open();
    EXPECT_EQ(FolderEntries(target.parent_path()), std::set<std::string>{"scene.dxf"});
}

// A write in place staged in a temporary folder that is missing or takes no file names that folder, not
// the target, as what failed.
TEST_F(FileReplacementPlaceTest, ATemporaryFolderThatTakesNoFileIsNamed) {
    const fs::path target = folder / "closed" / "scene.dxf";
    MakeClosedFolder(target, "old");
    const fs::path readOnly = folder / "readonly";
    fs::create_directories(readOnly);
    chmod(readOnly.c_str(), 0555);
    for (const fs::path& temporary : {folder / "missing", readOnly}) {
        const int result = RunAsOtherUser([&] {
            setenv("TMPDIR", temporary.c_str(), 1);
            NFileReplacement replacement;
            if (replacement.Begin(target.c_str())) {
                return 10;
            }
            const std::string message = replacement.GetMessage().Buffer();
            return message.find("temporary folder " + temporary.string() + "/") != std::string::npos ? 0 : 11;
        });
        EXPECT_EQ(result, 0) << temporary;
    }
    EXPECT_EQ(ReadFileBytes(target), "old");
}

} // namespace replacementplacetest
