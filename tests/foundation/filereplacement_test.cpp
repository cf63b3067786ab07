// How a file is replaced: the new file stays owner-only until its owner and group are settled, never takes
// the old file's set-id bits, keeps owner, group and hard links (a target a rename would change is written
// in place, its old content kept beside it until the write is done), reaches the device before it takes the
// target's name, names the system's reason for a refused target, and a write killed midway leaves only a
// hidden ".<name>.XXXXXX" file beside its target.
#include "testsupport.h"

#include "foundation/filereplacement.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace replacementtest {

namespace fs = std::filesystem;

// The calls of the system that settle a new file, as the code under test makes them. The test program's
// own definitions take the place of the C library's for the whole program and pass every call on; they
// record only while a test asks.
struct SettlingCall {
    std::string what;
    // The file's inode and permission bits when the call was made.
    ino_t inode = 0;
    mode_t modeBefore = 0;
    bool folder = false;
    // The inode the watched path named then.
    ino_t watchedInode = 0;
};
bool recording = false;
std::string watchedPath;
std::vector<SettlingCall>& Calls() {
    static std::vector<SettlingCall> calls;
    return calls;
}

template <typename Function> Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void Record(const char* what, int fd) {
    if (!recording) {
        return;
    }
    SettlingCall call;
    call.what = what;
    struct stat info {};
    if (fstat(fd, &info) == 0) {
        call.inode = info.st_ino;
        call.modeBefore = static_cast<mode_t>(info.st_mode & 07777);
        call.folder = S_ISDIR(info.st_mode);
    }
    if (!watchedPath.empty() && lstat(watchedPath.c_str(), &info) == 0) {
        call.watchedInode = info.st_ino;
    }
    Calls().push_back(call);
}

} // namespace replacementtest

extern "C" int fchmod(int fd, mode_t mode) noexcept {
    replacementtest::Record("fchmod", fd);
    return replacementtest::Next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

extern "C" int fchown(int fd, uid_t owner, gid_t group) noexcept {
    replacementtest::Record("fchown", fd);
    return replacementtest::Next<int (*)(int, uid_t, gid_t)>("fchown")(fd, owner, group);
}

extern "C" int fsync(int fd) {
    replacementtest::Record("fsync", fd);
    return replacementtest::Next<int (*)(int)>("fsync")(fd);
}

namespace replacementtest {

using zyn::zyntest::ReadFileBytes;
using zyn::zyntest::WriteFileBytes;

// Runs the work in a child process (stopped after 20 seconds): the work's answer, or minus the signal that
// ended the child.
int InChild(const std::function<int()>& work) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        alarm(20);
        _exit(work());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

constexpr uid_t OtherUser = 12345;
constexpr gid_t OtherGroup = 12346;

class FileReplacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = zyn::zyntest::MakeTemporaryFolder("zynreplace.");
        ASSERT_FALSE(folder.empty());
        // Other users (the children below) may look into it.
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
        previousMask = umask(022);
    }
    void TearDown() override {
        umask(previousMask);
        recording = false;
        watchedPath.clear();
        Calls().clear();
        std::error_code ignored;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(folder, ignored);
    }

    // Writes the content through a replacement of the path; true when Begin and Commit held.
    static bool Replace(const fs::path& path, const std::string& content, NFileReplacement* used = nullptr) {
        NFileReplacement own;
        NFileReplacement& replacement = used != nullptr ? *used : own;
        if (!replacement.Begin(path.c_str())) {
            return false;
        }
        const bool written = write(replacement.GetDescriptor(), content.data(), content.size()) ==
                             static_cast<ssize_t>(content.size());
        if (!written) {
            replacement.Discard();
            return false;
        }
        return replacement.Commit();
    }

    static struct stat Status(const fs::path& path) {
        struct stat info {};
        lstat(path.c_str(), &info);
        return info;
    }

    // The hidden files ".<name>.XXXXXX" of the folder.
    std::vector<std::string> HiddenFiles(const fs::path& in, const std::string& name) const {
        const std::regex pattern("\\." + name + "\\.[A-Za-z0-9]{6}");
        std::vector<std::string> found;
        for (const std::string& entry : Entries(in)) {
            if (std::regex_match(entry, pattern)) {
                found.push_back(entry);
            }
        }
        return found;
    }

    fs::path folder;
    mode_t previousMask = 022;
};

// Runs the work in a child process as another user (root only): the work's answer, 0 when it held.
int AsOtherUser(const std::function<int()>& work) {
    return InChild([&] {
        if (setgroups(0, nullptr) != 0 || setgid(OtherUser) != 0 || setuid(OtherUser) != 0) {
            return 90;
        }
        return work();
    });
}

TEST_F(FileReplacementTest, TheNewFileIsOwnerOnlyUntilItsOwnerAndGroupAreSettled) {
    const bool root = geteuid() == 0;
    for (const mode_t mode : {0600u, 0640u, 0644u, 0664u}) {
        const fs::path target = folder / ("secret" + std::to_string(mode));
        WriteFileBytes(target, "old");
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        if (root) {
            ASSERT_EQ(chown(target.c_str(), OtherUser, OtherGroup), 0);
        }
        recording = true;
        ASSERT_TRUE(Replace(target, "private content")) << mode;
        recording = false;
        // Every call that changed the new file's owner or permissions found it readable by its owner only,
        // and its owner and group were settled before its permissions.
        const ino_t made = Status(target).st_ino;
        bool permissionsGiven = false;
        for (const SettlingCall& call : Calls()) {
            if (call.inode != made || (call.what != "fchmod" && call.what != "fchown")) {
                continue;
            }
            EXPECT_EQ(call.modeBefore, 0600u) << mode << " at " << call.what;
            EXPECT_FALSE(call.what == "fchown" && permissionsGiven) << mode;
            permissionsGiven = permissionsGiven || call.what == "fchmod";
        }
        EXPECT_EQ(Status(target).st_mode & 07777, mode);
        EXPECT_EQ(ReadFileBytes(target), "private content");
        Calls().clear();
    }
}

// The set-id bits were given for the old content: the replacement keeps the other bits (the sticky bit
// too), whether it is renamed over the target or written in place (a hard-linked target).
TEST_F(FileReplacementTest, SetIdBitsNeverReachTheReplacement) {
    const struct {
        mode_t before;
        mode_t after;
    } cases[] = {{04755, 0755}, {02750, 0750}, {06711, 0711}, {01644, 01644}, {0600, 0600}};
    for (const bool linked : {false, true}) {
        for (const auto& c : cases) {
            const fs::path target = folder / ("tool" + std::to_string(c.before) + (linked ? "l" : ""));
            WriteFileBytes(target, "#!/bin/sh\n");
            if (linked) {
                fs::create_hard_link(target, target.string() + ".other");
            }
            ASSERT_EQ(chmod(target.c_str(), c.before), 0);
            if ((Status(target).st_mode & 07777) != c.before) {
                continue; // a set-group-ID bit the system did not let this user set
            }
            ASSERT_TRUE(Replace(target, "#!/bin/sh\necho new\n")) << c.before;
            EXPECT_EQ(Status(target).st_mode & 07777, c.after)
                << std::oct << c.before << " linked " << linked;
        }
    }
}

TEST_F(FileReplacementTest, OwnerAndGroupAreKept) {
    if (geteuid() == 0) {
        const fs::path target = folder / "theirs.zyn";
        WriteFileBytes(target, "old");
        ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        ASSERT_EQ(chown(target.c_str(), OtherUser, OtherGroup), 0);
        const ino_t before = Status(target).st_ino;
        ASSERT_TRUE(Replace(target, "new"));
        EXPECT_EQ(Status(target).st_uid, OtherUser);
        EXPECT_EQ(Status(target).st_gid, OtherGroup);
        EXPECT_EQ(Status(target).st_mode & 07777, 0640u);
        EXPECT_NE(Status(target).st_ino, before) << "a root replacement is still a new file";
        EXPECT_EQ(ReadFileBytes(target), "new");
        return;
    }
    // A member of a second group writes a file of that group.
    std::vector<gid_t> groups(static_cast<std::size_t>(getgroups(0, nullptr)) + 1);
    groups.resize(static_cast<std::size_t>(getgroups(static_cast<int>(groups.size()), groups.data())));
    gid_t second = getegid();
    for (const gid_t group : groups) {
        second = group != getegid() ? group : second;
    }
    if (second == getegid()) {
        GTEST_SKIP() << "needs root or membership in a second group";
    }
    const fs::path target = folder / "shared.zyn";
    WriteFileBytes(target, "old");
    ASSERT_EQ(chown(target.c_str(), static_cast<uid_t>(-1), second), 0);
    ASSERT_TRUE(Replace(target, "new"));
    EXPECT_EQ(Status(target).st_gid, second);
    EXPECT_EQ(ReadFileBytes(target), "new");
}

// Where a rename would change the file's links, owner or group, or the folder allows no new file, the
// target is written in place: every name sees the new content, the owner stays, nothing is left beside it.
TEST_F(FileReplacementTest, ATargetARenameWouldChangeIsWrittenInPlace) {
    const fs::path target = folder / "linked.obj";
    const fs::path other = folder / "other-name.obj";
    WriteFileBytes(target, "old content");
    fs::create_hard_link(target, other);
    const ino_t inode = Status(target).st_ino;
    NFileReplacement replacement;
    ASSERT_TRUE(Replace(target, "new", &replacement));
    EXPECT_EQ(replacement.GetStatus(), NFileReplacement::WriteInPlace);
    EXPECT_EQ(Status(target).st_ino, inode);
    EXPECT_EQ(ReadFileBytes(other), "new");
    EXPECT_EQ(Status(target).st_nlink, 2u);
    EXPECT_TRUE(HiddenFiles(folder, "linked.obj").empty());

    if (geteuid() != 0) {
        // A folder where the user may not create files, with a file the user may write.
        const fs::path shared = folder / "shared";
        fs::create_directory(shared);
        WriteFileBytes(shared / "scene.zyn", "old");
        ASSERT_EQ(chmod(shared.c_str(), 0555), 0);
        NFileReplacement inPlace;
        EXPECT_TRUE(Replace(shared / "scene.zyn", "new", &inPlace)) << inPlace.GetMessage().Buffer();
        EXPECT_EQ(ReadFileBytes(shared / "scene.zyn"), "new");
        EXPECT_NE(
            std::string(inPlace.GetMessage().Buffer()).find("a failed write cannot keep its old content"),
            std::string::npos);
        GTEST_SKIP() << "a file of another user needs root";
    }
    // Another user writes a file of a third user (mode 0666) in a folder anyone may write, and a file of
    // its own in a folder where that user may create nothing.
    const fs::path open = folder / "open";
    fs::create_directory(open);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    WriteFileBytes(open / "theirs.zyn", "old");
    ASSERT_EQ(chmod((open / "theirs.zyn").c_str(), 0666), 0);
    ASSERT_EQ(chown((open / "theirs.zyn").c_str(), OtherUser + 1, OtherGroup), 0);
    const fs::path shared = folder / "shared";
    fs::create_directory(shared);
    WriteFileBytes(shared / "scene.zyn", "old");
    ASSERT_EQ(chown((shared / "scene.zyn").c_str(), OtherUser, OtherUser), 0);
    const int status = AsOtherUser([&] {
        NFileReplacement theirs;
        if (!Replace(open / "theirs.zyn", "new", &theirs)) {
            return 1;
        }
        NFileReplacement inShared;
        if (!Replace(shared / "scene.zyn", "new", &inShared)) {
            return 2;
        }
        const std::string notice = inShared.GetMessage().Buffer();
        return notice.find("a failed write cannot keep its old content") != std::string::npos ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFileBytes(open / "theirs.zyn"), "new");
    EXPECT_EQ(Status(open / "theirs.zyn").st_uid, OtherUser + 1);
    EXPECT_EQ(Status(open / "theirs.zyn").st_gid, OtherGroup);
    EXPECT_EQ(ReadFileBytes(shared / "scene.zyn"), "new");
    EXPECT_EQ(Status(shared / "scene.zyn").st_uid, OtherUser);
    EXPECT_TRUE(HiddenFiles(open, "theirs.zyn").empty());
}

// A write in place that is abandoned, or cut short by a full disk, puts the old content back.
TEST_F(FileReplacementTest, AnAbandonedWriteInPlacePutsTheOldContentBack) {
    const std::string old(200000, 'o');
    const fs::path target = folder / "linked.dxf";
    WriteFileBytes(target, old);
    fs::create_hard_link(target, folder / "second.dxf");
    {
        NFileReplacement replacement;
        ASSERT_TRUE(replacement.Begin(target.c_str()));
        ASSERT_EQ(write(replacement.GetDescriptor(), "partial", 7), 7);
        replacement.Discard();
    }
    EXPECT_EQ(ReadFileBytes(folder / "second.dxf"), old);
    {
        NFileReplacement replacement;
        ASSERT_TRUE(replacement.Begin(target.c_str()));
        ASSERT_EQ(write(replacement.GetDescriptor(), "partial", 7), 7);
    }
    EXPECT_EQ(ReadFileBytes(target), old) << "destroyed without Commit";
    // A disk that fills: the write stops at 300,000 bytes.
    const int status = InChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 300000;
        setrlimit(RLIMIT_FSIZE, &limit);
        NFileReplacement replacement;
        if (!replacement.Begin(target.c_str())) {
            return 1;
        }
        const std::string big(400000, 'n');
        if (write(replacement.GetDescriptor(), big.data(), big.size()) == static_cast<ssize_t>(big.size())) {
            return 2;
        }
        replacement.Discard();
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFileBytes(folder / "second.dxf"), old);
    EXPECT_TRUE(HiddenFiles(folder, "linked.dxf").empty());
}

// The new content is flushed to the device before it takes the target's name, and the folder after it,
// whoever closes the descriptor; a file written in place is flushed before Commit answers.
TEST_F(FileReplacementTest, TheContentReachesTheDeviceBeforeItTakesTheName) {
    enum class Closer { Replacement, Caller, Stream };
    for (const Closer closer : {Closer::Replacement, Closer::Caller, Closer::Stream}) {
        const fs::path target = folder / "scene.zyn";
        WriteFileBytes(target, "old");
        NFileReplacement replacement;
        watchedPath = target.string();
        recording = true;
        ASSERT_TRUE(replacement.Begin(target.c_str()));
        if (closer == Closer::Stream) {
            FILE* stream = replacement.OpenStream("wb");
            ASSERT_NE(stream, nullptr);
            std::fputs("new", stream);
            ASSERT_EQ(std::fclose(stream), 0);
        } else {
            ASSERT_EQ(write(replacement.GetDescriptor(), "new", 3), 3);
            if (closer == Closer::Caller) {
                ASSERT_EQ(close(replacement.ReleaseDescriptor()), 0);
            }
        }
        ASSERT_TRUE(replacement.Commit());
        recording = false;
        // The new file was flushed while the target still named the old one, and the folder once it named
        // the new one.
        const ino_t made = Status(target).st_ino;
        bool flushedBefore = false;
        bool folderFlushedAfter = false;
        for (const SettlingCall& call : Calls()) {
            flushedBefore = flushedBefore || (call.what == "fsync" && call.inode == made &&
                                              call.watchedInode != made && call.watchedInode != 0);
            folderFlushedAfter =
                folderFlushedAfter || (call.what == "fsync" && call.folder &&
                                       call.inode == Status(folder).st_ino && call.watchedInode == made);
        }
        const int c = static_cast<int>(closer);
        EXPECT_TRUE(flushedBefore) << c;
        EXPECT_TRUE(folderFlushedAfter) << c;
        EXPECT_EQ(ReadFileBytes(target), "new");
        Calls().clear();
    }
    const fs::path linked = folder / "linked.zyn";
    WriteFileBytes(linked, "old");
    fs::create_hard_link(linked, folder / "linked2.zyn");
    NFileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(linked.c_str()));
    ASSERT_EQ(write(replacement.GetDescriptor(), "new", 3), 3);
    recording = true;
    ASSERT_TRUE(replacement.Commit());
    recording = false;
    bool flushed = false;
    for (const SettlingCall& call : Calls()) {
        flushed = flushed || (call.what == "fsync" && call.inode == Status(linked).st_ino);
    }
    EXPECT_TRUE(flushed);
}

// A target the system refuses is refused by Begin with the system's own reason.
TEST_F(FileReplacementTest, ARefusedTargetNamesTheSystemsReason) {
    WriteFileBytes(folder / "plain", "x");
    const struct {
        fs::path path;
        const char* reason;
    } cases[] = {{folder / std::string(300, 'n'), "File name too long"},
                 {folder / "plain" / "scene.zyn", "Not a directory"}};
    for (const auto& c : cases) {
        NFileReplacement replacement;
        EXPECT_FALSE(replacement.Begin(c.path.c_str())) << c.reason;
        const std::string text = replacement.GetMessage().Buffer();
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_NE(text.find(c.path.string()), std::string::npos) << text;
        NString last;
        EXPECT_NE(NFileReplacement::LastFailure(c.path.c_str(), last), NFileReplacement::Ready);
        EXPECT_EQ(std::string(last.Buffer()), text);
    }
    EXPECT_EQ(Entries(folder), (std::set<std::string>{"plain"}));
}

// A process killed during a write leaves its hidden file beside the target, and the target as it was; a
// target written in place leaves the copy of its old content.
TEST_F(FileReplacementTest, AKilledWriteLeavesOnlyAHiddenFileBeside) {
    const fs::path plain = folder / "plain.bvh";
    const fs::path linked = folder / "linked.bvh";
    WriteFileBytes(plain, "old plain");
    WriteFileBytes(linked, "old linked");
    fs::create_hard_link(linked, folder / "linked2.bvh");
    for (const fs::path& target : {plain, linked}) {
        const int status = InChild([&] {
            NFileReplacement replacement;
            if (!replacement.Begin(target.c_str())) {
                return 1;
            }
            (void)!write(replacement.GetDescriptor(), "half", 4);
            raise(SIGKILL);
            return 2;
        });
        EXPECT_EQ(status, -SIGKILL);
    }
    EXPECT_EQ(ReadFileBytes(plain), "old plain");
    const std::vector<std::string> leftPlain = HiddenFiles(folder, "plain.bvh");
    ASSERT_EQ(leftPlain.size(), 1u);
    EXPECT_EQ(ReadFileBytes(folder / leftPlain[0]), "half");
    const std::vector<std::string> leftLinked = HiddenFiles(folder, "linked.bvh");
    ASSERT_EQ(leftLinked.size(), 1u);
    EXPECT_EQ(ReadFileBytes(folder / leftLinked[0]), "old linked");
    EXPECT_EQ(Status(folder / leftLinked[0]).st_mode & 0777, 0600u);
    EXPECT_EQ(Entries(folder).size(), 5u);
}

} // namespace replacementtest
