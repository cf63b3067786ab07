// How a file is replaced: nothing changes the target before Place; the staging file stays owner-only until
// its owner and group are settled, never takes the old file's set-id bits, carries ACL and extended
// attributes; a target a rename would change is written in place under a lock, after room is reserved and a
// copy of its old content ".<name>.old-XXXXXX" is kept; a hard link in a folder others may write is split;
// the content reaches the device before it takes the target's name; refusals name the system's reason; and
// on every road a fault leaves the old bytes or the whole new content.
#include "testsupport.h"

#include "common/childprocess.h"
#include "common/posixacl.h"
#include "common/syncwriteshim.h"
#include "foundation/file.h"
#include "foundation/filereplacement.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <thread>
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

// Faults the code under test meets, set by a test (in a child process where they end it or limit it).
struct Faults {
    // A write at an offset past the start of this inode ends the process (a kill during an overwrite).
    ino_t killInode = 0;
    // The bytes a regular file may hold: a reservation or a write past them fails as on a full disk.
    long long room = -1;
    // fsync of this inode, or of any folder, fails.
    ino_t failSyncInode = 0;
    bool failFolderSync = false;
    // No extended attribute can be set.
    bool refuseAttributes = false;
    // No permissions can be given.
    bool refuseMode = false;
    // The first write at an offset past the start of this inode fails (a device error during an overwrite).
    ino_t failWriteInode = 0;
    // Writes to this inode past its start wait (a slow overwrite); the first at the second piece writes a
    // byte to this pipe, so that another writer can start while the overwrite runs.
    ino_t slowInode = 0;
    int startedPipe = -1;
    // Writes to this inode are counted.
    ino_t countedInode = 0;
    int counted = 0;
    // The call of this number (from 1) that makes or settles a copy of old content (".old-" or ".part-")
    // ends the process: a kill at each step of the copy.
    int killAtCopyStep = 0;
    // A removal of a path that holds this (".new-": a staging file, ".old-": a copy of old content) fails
    // with removalFailure.
    std::string refusedRemoval;
    int removalFailure = 0;
    // Permissions cannot be given to this inode.
    ino_t refuseModeInode = 0;
    // Another user's move: swapFrom is renamed over swapTo, once, when the staging file is given its owner
    // (swapAtOwner) or when the copy of old content is first written (swapAtCopy).
    std::string swapFrom;
    std::string swapTo;
    bool swapAtOwner = false;
    bool swapAtCopy = false;
    // A removal of a copy of old content ends the process.
    bool killAtCopyRemoval = false;
};
std::atomic<bool> faultsOn{false};
Faults faults;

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

// Whether the descriptor holds a copy of old content (".old-" or ".part-").
bool IsCopy(int fd) {
    char held[4096];
    const ssize_t got = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), held, sizeof held);
    const std::string path(held, got > 0 ? static_cast<std::size_t>(got) : 0);
    return path.find(".old-") != std::string::npos || path.find(".part-") != std::string::npos;
}

// Makes the swap set, once.
void Swap() {
    faults.swapAtOwner = false;
    faults.swapAtCopy = false;
    (void)!rename(faults.swapFrom.c_str(), faults.swapTo.c_str());
}

// Counts a call on a copy of old content and ends the process at the step asked for.
void CopyStep(int fd) {
    if (!faultsOn || faults.killAtCopyStep <= 0) {
        return;
    }
    if (IsCopy(fd) && --faults.killAtCopyStep == 0) {
        raise(SIGKILL);
    }
}

} // namespace replacementtest

extern "C" int fchmod(int fd, mode_t mode) noexcept {
    replacementtest::Record("fchmod", fd);
    replacementtest::CopyStep(fd);
    struct stat info {};
    if (replacementtest::faultsOn &&
        (replacementtest::faults.refuseMode ||
         (replacementtest::faults.refuseModeInode != 0 && fstat(fd, &info) == 0 &&
          info.st_ino == replacementtest::faults.refuseModeInode))) {
        errno = EPERM;
        return -1;
    }
    return zyn::zyntest::NextDefinition<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

extern "C" int fchown(int fd, uid_t owner, gid_t group) noexcept {
    replacementtest::Record("fchown", fd);
    replacementtest::CopyStep(fd);
    if (replacementtest::faultsOn && replacementtest::faults.swapAtOwner) {
        replacementtest::Swap();
    }
    return zyn::zyntest::NextDefinition<int (*)(int, uid_t, gid_t)>("fchown")(fd, owner, group);
}

namespace replacementtest {

// Every flush is recorded and may fail; a write past the start of a file meets the faults set.
[[maybe_unused]] const bool syncWriteHooksSet = [] {
    zyn::zyntest::SyncWriteHooks& hooks = zyn::zyntest::SyncWriteHooksOfProgram();
    hooks.beforeFsync = [](int fd) {
        Record("fsync", fd);
        CopyStep(fd);
        struct stat info {};
        return faultsOn && fstat(fd, &info) == 0 &&
                       ((S_ISDIR(info.st_mode) && faults.failFolderSync) ||
                        info.st_ino == faults.failSyncInode)
                   ? EIO
                   : 0;
    };
    hooks.beforePwrite = [](int fd, std::size_t count, off_t offset) {
        CopyStep(fd);
        if (faultsOn && faults.swapAtCopy && IsCopy(fd)) {
            Swap();
        }
        struct stat info {};
        if (!faultsOn || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            return 0;
        }
        if (info.st_ino == faults.killInode && offset > 0) {
            raise(SIGKILL);
        }
        if (info.st_ino == faults.failWriteInode && offset > 0) {
            // Once: the old content can then be put back.
            faults.failWriteInode = 0;
            return EIO;
        }
        if (info.st_ino == faults.slowInode && offset > 0) {
            if (faults.startedPipe >= 0) {
                (void)!write(faults.startedPipe, "s", 1);
                close(faults.startedPipe);
                faults.startedPipe = -1;
            }
            usleep(20000);
        }
        if (info.st_ino == faults.countedInode) {
            ++faults.counted;
        }
        return faults.room >= 0 && offset + static_cast<long long>(count) > faults.room ? ENOSPC : 0;
    };
    hooks.beforeUnlink = [](const char* path) {
        if (faultsOn && faults.killAtCopyRemoval && std::string(path).find(".old-") != std::string::npos) {
            raise(SIGKILL);
        }
        return faultsOn && !faults.refusedRemoval.empty() &&
                       std::string(path).find(faults.refusedRemoval) != std::string::npos
                   ? faults.removalFailure
                   : 0;
    };
    return true;
}();

} // namespace replacementtest

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
    using replacementtest::faults;
    replacementtest::CopyStep(fd);
    if (replacementtest::faultsOn && faults.room >= 0 && offset + length > faults.room) {
        errno = ENOSPC;
        return -1;
    }
    return zyn::zyntest::NextDefinition<int (*)(int, int, off_t, off_t)>("fallocate")(fd, mode, offset,
                                                                                      length);
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) noexcept {
    replacementtest::Record((std::string("fsetxattr ") + name).c_str(), fd);
    replacementtest::CopyStep(fd);
    if (replacementtest::faultsOn && replacementtest::faults.refuseAttributes) {
        errno = EPERM;
        return -1;
    }
    return zyn::zyntest::NextDefinition<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr")(
        fd, name, value, size, flags);
}

namespace replacementtest {

using namespace zyn::zyntest;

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
        faultsOn = false;
        faults = Faults{};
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

    // The hidden files ".<name>.new-XXXXXX" (staging) or ".<name>.old-XXXXXX" (copies of old content) of the
    // folder; kind "new", "old" or "" for both.
    std::vector<std::string> HiddenFiles(const fs::path& in, const std::string& name,
                                         const std::string& kind = "") const {
        const std::regex pattern("\\." + std::regex_replace(name, std::regex("\\."), "\\.") + "\\." +
                                 (kind.empty() ? "(new|old)" : kind) + "-[A-Za-z0-9]{6}");
        std::vector<std::string> found;
        for (const std::string& entry : FolderEntries(in)) {
            if (std::regex_match(entry, pattern)) {
                found.push_back(entry);
            }
        }
        return found;
    }

    fs::path folder;
    mode_t previousMask = 022;
};

TEST_F(FileReplacementTest, TheNewFileIsOwnerOnlyUntilItsOwnerAndGroupAreSettled) {
    const bool root = geteuid() == 0;
    for (const mode_t mode : {0600u, 0640u, 0644u, 0664u}) {
        const fs::path target = folder / ("secret" + std::to_string(mode));
        WriteFileBytes(target, "old");
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        if (root) {
            ASSERT_EQ(chown(target.c_str(), UnprivilegedUser, SecondGroup), 0);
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
        ASSERT_EQ(chown(target.c_str(), UnprivilegedUser, SecondGroup), 0);
        const ino_t before = Status(target).st_ino;
        ASSERT_TRUE(Replace(target, "new"));
        EXPECT_EQ(Status(target).st_uid, UnprivilegedUser);
        EXPECT_EQ(Status(target).st_gid, SecondGroup);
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
    ASSERT_EQ(chown((open / "theirs.zyn").c_str(), UnprivilegedUser + 1, SecondGroup), 0);
    const fs::path shared = folder / "shared";
    fs::create_directory(shared);
    WriteFileBytes(shared / "scene.zyn", "old");
    ASSERT_EQ(chown((shared / "scene.zyn").c_str(), UnprivilegedUser, UnprivilegedGroup), 0);
    const int status = RunAsOtherUser([&] {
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
    EXPECT_EQ(Status(open / "theirs.zyn").st_uid, UnprivilegedUser + 1);
    EXPECT_EQ(Status(open / "theirs.zyn").st_gid, SecondGroup);
    EXPECT_EQ(ReadFileBytes(shared / "scene.zyn"), "new");
    EXPECT_EQ(Status(shared / "scene.zyn").st_uid, UnprivilegedUser);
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
    const int status = RunInChild([&] {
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
    }
    EXPECT_EQ(FolderEntries(folder), (std::set<std::string>{"plain"}));
}

// The hidden names take as much of a long target name as the folder's own name limit leaves: a name too long
// for its hidden names with the longest suffix, and a name at the limit, get a staging file and a kept old
// content (a second name, or a copy made in place) whose names fit the folder and begin with that much.
TEST_F(FileReplacementTest, HiddenNamesTakeTheFoldersNameLimit) {
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 20);
    const auto nameMax = static_cast<std::size_t>(limit);
    // "." + the piece of the name + ".part-" + six random characters.
    const std::size_t piece = nameMax - 13;
    for (const std::size_t length : {piece + 1, nameMax}) {
        for (const bool inPlace : {false, true}) {
            std::string name;
            for (std::size_t i = 0; i < length; ++i) {
                name += static_cast<char>('a' + i % 26);
            }
            const std::string what = std::to_string(length) + (inPlace ? " bytes, in place" : " bytes");
            const fs::path place = folder / (std::to_string(length) + (inPlace ? "-inplace" : "-rename"));
            fs::create_directory(place);
            const fs::path target = place / name;
            WriteFileBytes(target, "old content");
            std::set<std::string> after{name};
            if (inPlace) {
                fs::create_hard_link(target, place / "partner");
                after.insert("partner");
            }
            const std::string start = "." + name.substr(0, piece) + ".";
            NFileReplacement replacement;
            ASSERT_TRUE(replacement.Begin(target.c_str()))
                << what << ": " << replacement.GetMessage().Buffer();
            const std::string staged = fs::path(replacement.GetNewPath().Buffer()).filename().string();
            EXPECT_LE(staged.size(), nameMax) << what;
            EXPECT_EQ(staged.rfind(start + "new-", 0), 0u) << what << ": " << staged;
            const std::string content = "new content";
            ASSERT_EQ(write(replacement.GetDescriptor(), content.data(), content.size()),
                      static_cast<ssize_t>(content.size()));
            ASSERT_TRUE(replacement.Flush()) << what << ": " << replacement.GetMessage().Buffer();
            ASSERT_TRUE(replacement.Place(true)) << what << ": " << replacement.GetMessage().Buffer();
            std::vector<std::string> kept;
            for (const std::string& entry : FolderEntries(place)) {
                if (after.count(entry) == 0) {
                    kept.push_back(entry);
                }
            }
            ASSERT_EQ(kept.size(), 1u) << what;
            EXPECT_LE(kept[0].size(), nameMax) << what;
            EXPECT_EQ(kept[0].rfind(start + "old-", 0), 0u) << what << ": " << kept[0];
            EXPECT_EQ(ReadFileBytes(place / kept[0]), "old content") << what;
            replacement.Settle();
            EXPECT_EQ(ReadFileBytes(target), content) << what;
            EXPECT_EQ(FolderEntries(place), after) << what;
        }
    }
}

// A process killed before Place leaves the target as it was and its staging file beside it, on every road
// (the staging file holds what was written so far).
TEST_F(FileReplacementTest, AKilledWriteBeforePlaceLeavesTheTargetAndItsStagingFile) {
    const fs::path plain = folder / "plain.bvh";
    const fs::path linked = folder / "linked.bvh";
    WriteFileBytes(plain, "old plain");
    WriteFileBytes(linked, "old linked");
    fs::create_hard_link(linked, folder / "linked2.bvh");
    for (const fs::path& target : {plain, linked}) {
        const int status = RunInChild([&] {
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
    EXPECT_EQ(ReadFileBytes(linked), "old linked");
    for (const char* name : {"plain.bvh", "linked.bvh"}) {
        const std::vector<std::string> left = HiddenFiles(folder, name, "new");
        ASSERT_EQ(left.size(), 1u) << name;
        EXPECT_EQ(ReadFileBytes(folder / left[0]), "half");
        EXPECT_EQ(Status(folder / left[0]).st_mode & 0777, 0600u);
    }
    EXPECT_EQ(FolderEntries(folder).size(), 5u);
}

// The roads of a replacement, as a test sets them up: a plain file renamed over; a hard-linked file of
// another user in a folder only the writer may write (in place, a copy of its old content kept); a file the
// writer may write in a folder that takes no new file from it (in place without a copy: the writer is
// another user, staging in its temporary folder).
enum class Road { Rename, WithCopy, WithoutCopy };

struct RoadSetup {
    fs::path target;
    // The writer's temporary folder.
    fs::path temporary;
    bool otherWriter = false;
};

RoadSetup MakeRoad(const fs::path& in, Road road, const std::string& old) {
    RoadSetup setup;
    const fs::path dir = in / "dir";
    fs::create_directories(dir);
    chmod(dir.c_str(), 0755);
    setup.temporary = in / "tmp";
    fs::create_directories(setup.temporary);
    chmod(setup.temporary.c_str(), 01777);
    setup.target = dir / "scene.dxf";
    WriteFileBytes(setup.target, old);
    if (road == Road::WithCopy) {
        fs::create_hard_link(setup.target, dir / "second.dxf");
        chmod(setup.target.c_str(), 0640);
        if (geteuid() == 0) {
            (void)!chown(setup.target.c_str(), UnprivilegedUser, SecondGroup);
        }
    }
    if (road == Road::WithoutCopy) {
        chmod(setup.target.c_str(), 0666);
        setup.otherWriter = geteuid() == 0;
        if (!setup.otherWriter) {
            chmod(dir.c_str(), 0555);
        }
    }
    return setup;
}

// Runs the work as the road's writer in a child, with TMPDIR the road's temporary folder.
int RunAsWriter(const RoadSetup& setup, const std::function<int()>& work) {
    const auto withTemporary = [&] {
        setenv("TMPDIR", setup.temporary.c_str(), 1);
        return work();
    };
    return setup.otherWriter ? RunAsOtherUser(withTemporary) : RunInChild(withTemporary);
}

// Begins a replacement of the path and writes the content into its new file: false when either failed.
bool BeginWriting(NFileReplacement& replacement, const fs::path& path, const std::string& content) {
    return replacement.Begin(path.c_str()) && write(replacement.GetDescriptor(), content.data(),
                                                    content.size()) == static_cast<ssize_t>(content.size());
}

// Begins, checks the road predicted, writes the content, flushes, runs the step given and places: 0 when
// placed, 1 when Place refused, 10 and above when a step before Place went wrong.
int WriteThrough(
    const fs::path& target, const std::string& content, Road expected,
    const std::function<void()>& beforePlace = [] {}) {
    NFileReplacement replacement;
    if (!replacement.Begin(target.c_str())) {
        return 10;
    }
    if ((replacement.GetStatus() == NFileReplacement::WriteInPlace) != (expected != Road::Rename)) {
        return 11;
    }
    const std::string notice = replacement.GetNotice().Buffer();
    if ((notice.find("a failed write cannot keep its old content") != std::string::npos) !=
        (expected == Road::WithoutCopy)) {
        return 12;
    }
    if (write(replacement.GetDescriptor(), content.data(), content.size()) !=
        static_cast<ssize_t>(content.size())) {
        return 13;
    }
    if (!replacement.Flush()) {
        return 14;
    }
    beforePlace();
    return replacement.Place() ? 0 : 1;
}

// Nothing changes the target before Commit: a write killed after Begin and a first part of its content
// leaves the target's bytes, length and time as they were, on every road; a committed one gives the new
// content, and the road's notice is known at Begin. A file its writer may write but not read takes the
// in-place road without a copy, announced.
TEST_F(FileReplacementTest, NothingChangesTheTargetBeforeCommit) {
    struct Case {
        const char* label;
        Road road;
        mode_t mode;
    };
    std::vector<Case> cases = {{"rename", Road::Rename, 0644},
                               {"withcopy", Road::WithCopy, 0640},
                               {"nocreate", Road::WithoutCopy, 0666}};
    if (geteuid() == 0) {
        cases.push_back({"writeonly", Road::WithoutCopy, 0622});
    }
    for (const Case& c : cases) {
        const std::string old = "old content of " + std::string(c.label);
        RoadSetup setup = MakeRoad(folder / c.label, c.road, old);
        if (std::string(c.label) == "writeonly") {
            // A folder the writer may create in, a root file it may write but not read.
            chmod(setup.target.parent_path().c_str(), 0777);
        }
        chmod(setup.target.c_str(), c.mode);
        const struct stat before = Status(setup.target);
        const std::set<std::string> entriesBefore = FolderEntries(setup.target.parent_path());
        const int killed = RunAsWriter(setup, [&] {
            NFileReplacement replacement;
            if (!replacement.Begin(setup.target.c_str())) {
                return 10;
            }
            const bool announced = !replacement.GetNotice().IsEmpty();
            if (announced != (c.road == Road::WithoutCopy)) {
                return 11;
            }
            (void)!write(replacement.GetDescriptor(), "new", 3);
            raise(SIGKILL);
            return 12;
        });
        EXPECT_EQ(killed, -SIGKILL) << c.label;
        const struct stat after = Status(setup.target);
        EXPECT_EQ(ReadFileBytes(setup.target), old) << c.label;
        EXPECT_EQ(after.st_ino, before.st_ino) << c.label;
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << c.label;
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.label;
        // What the kill left is the staging file, beside the target or in the temporary folder.
        for (const fs::path& where : {setup.target.parent_path(), setup.temporary}) {
            for (const std::string& left : HiddenFiles(where, "scene.dxf", "new")) {
                fs::remove(where / left);
            }
        }
        EXPECT_EQ(FolderEntries(setup.target.parent_path()), entriesBefore) << c.label;
        EXPECT_EQ(RunAsWriter(setup, [&] { return WriteThrough(setup.target, "new content", c.road); }), 0)
            << c.label;
        EXPECT_EQ(ReadFileBytes(setup.target), "new content") << c.label;
        EXPECT_EQ(FolderEntries(setup.target.parent_path()), entriesBefore) << c.label;
    }
}

// Every road against the faults a write meets: refused before Commit, no room, a size limit that the copy
// of the old content or the new content passes, two writers at once, a kill during the overwrite. The
// target holds the old bytes or the whole new content; a kill leaves beside it only a staging file (before
// Place) or the named copy of the old content, readable by the target's owner.
TEST_F(FileReplacementTest, EveryRoadKeepsTheOldBytesOrTheWholeNewContent) {
    enum class Fault { Refused, NoRoom, SizeLimitOnCopy, SizeLimitAtPlace, TwoWriters, Kill };
    const std::string small(100000, 's');
    const std::string medium(150000, 'm');
    const std::string large(300000, 'l');
    struct Case {
        Road road;
        Fault fault;
        const std::string* old;
        const std::string* content;
        // Place answers true and the target holds the new content; else the old bytes stay.
        bool placed;
    };
    const Case cases[] = {
        {Road::Rename, Fault::Refused, &small, &large, false},
        {Road::WithCopy, Fault::Refused, &small, &large, false},
        {Road::WithoutCopy, Fault::Refused, &small, &large, false},
        {Road::Rename, Fault::NoRoom, &small, &large, true},
        {Road::WithCopy, Fault::NoRoom, &small, &large, false},
        {Road::WithoutCopy, Fault::NoRoom, &small, &large, false},
        {Road::Rename, Fault::SizeLimitOnCopy, &large, &medium, true},
        {Road::WithCopy, Fault::SizeLimitOnCopy, &large, &medium, false},
        {Road::WithoutCopy, Fault::SizeLimitOnCopy, &large, &medium, true},
        {Road::Rename, Fault::SizeLimitAtPlace, &small, &large, true},
        {Road::WithCopy, Fault::SizeLimitAtPlace, &small, &large, false},
        {Road::WithoutCopy, Fault::SizeLimitAtPlace, &small, &large, false},
        {Road::Rename, Fault::TwoWriters, &small, &large, true},
        {Road::WithCopy, Fault::TwoWriters, &small, &large, true},
        {Road::WithoutCopy, Fault::TwoWriters, &small, &large, true},
        {Road::Rename, Fault::Kill, &small, &large, false},
        {Road::WithCopy, Fault::Kill, &small, &large, false},
        {Road::WithoutCopy, Fault::Kill, &small, &large, false},
    };
    constexpr long long Room = 200000;
    int index = 0;
    for (const Case& c : cases) {
        const std::string label = "case" + std::to_string(index++);
        const std::string& old = *c.old;
        const std::string& content = *c.content;
        const RoadSetup setup = MakeRoad(folder / label, c.road, old);
        const fs::path dir = setup.target.parent_path();
        const std::set<std::string> entriesBefore = FolderEntries(dir);
        const ino_t inode = Status(setup.target).st_ino;
        const std::string where = label + " road " + std::to_string(static_cast<int>(c.road)) + " fault " +
                                  std::to_string(static_cast<int>(c.fault));
        if (c.fault == Fault::TwoWriters) {
            // A second writer places its content while the first one's overwrite runs (slowed, in place) or
            // at once with it (renamed); several times.
            const std::string other(700000, 'o');
            for (int round = 0; round < 3; ++round) {
                int started[2];
                ASSERT_EQ(pipe(started), 0);
                std::vector<pid_t> writers;
                for (const bool first : {true, false}) {
                    std::fflush(nullptr);
                    const pid_t child = fork();
                    if (child == 0) {
                        // The slowed writer holds the pipe's write end, the other its read end only.
                        const bool slowed = first && c.road != Road::Rename;
                        close(started[slowed ? 0 : 1]);
                        _exit(RunAsWriter(setup, [&] {
                            if (slowed) {
                                faults.slowInode = inode;
                                faults.startedPipe = started[1];
                                faultsOn = true;
                                return WriteThrough(setup.target, other, c.road);
                            }
                            return WriteThrough(setup.target, content, c.road, [&] {
                                char ignored;
                                (void)!read(started[0], &ignored, 1);
                            });
                        }));
                    }
                    writers.push_back(child);
                }
                close(started[0]);
                close(started[1]);
                // Renamed at once, the writer that places second finds another file under the name (the
                // first one's) and is refused; it leaves the first one's content whole.
                int placed = 0;
                for (const pid_t writer : writers) {
                    int status = 0;
                    waitpid(writer, &status, 0);
                    const bool refused = WIFEXITED(status) && WEXITSTATUS(status) == 1;
                    EXPECT_TRUE(WIFEXITED(status) &&
                                (WEXITSTATUS(status) == 0 || (refused && c.road == Road::Rename)))
                        << where << " round " << round;
                    placed += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
                }
                EXPECT_GE(placed, 1) << where << " round " << round;
                const std::string now = ReadFileBytes(setup.target);
                EXPECT_TRUE(now == content || now == other)
                    << where << " round " << round << ": " << now.size() << " bytes, a mix";
                EXPECT_EQ(FolderEntries(dir), entriesBefore) << where;
            }
            continue;
        }
        const int result = RunAsWriter(setup, [&] {
            if (c.fault == Fault::Refused) {
                NFileReplacement replacement;
                if (!BeginWriting(replacement, setup.target, content)) {
                    return 10;
                }
                replacement.Discard();
                return 1;
            }
            if (c.fault == Fault::SizeLimitOnCopy) {
                std::signal(SIGXFSZ, SIG_IGN);
                rlimit limit{};
                getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = Room;
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            if (c.fault == Fault::NoRoom) {
                faults.room = Room;
            }
            faults.countedInode = inode;
            faultsOn = true;
            const int placed = WriteThrough(setup.target, content, c.road, [&] {
                if (c.fault == Fault::SizeLimitAtPlace) {
                    std::signal(SIGXFSZ, SIG_IGN);
                    rlimit limit{};
                    getrlimit(RLIMIT_FSIZE, &limit);
                    limit.rlim_cur = Room;
                    setrlimit(RLIMIT_FSIZE, &limit);
                }
                if (c.fault == Fault::Kill && c.road == Road::Rename) {
                    raise(SIGKILL);
                }
                if (c.fault == Fault::Kill) {
                    faults.killInode = inode;
                }
            });
            // A refused overwrite never wrote a byte of the target.
            return placed == 1 && faults.counted != 0 ? 20 : placed;
        });
        if (c.fault == Fault::Kill) {
            EXPECT_EQ(result, -SIGKILL) << where;
            std::set<std::string> beside = FolderEntries(dir);
            for (const std::string& entry : entriesBefore) {
                beside.erase(entry);
            }
            if (c.road == Road::Rename) {
                EXPECT_EQ(ReadFileBytes(setup.target), old) << where;
                EXPECT_EQ(beside.size(), 1u) << where;
                EXPECT_EQ(HiddenFiles(dir, "scene.dxf", "new").size(), 1u) << where;
            } else if (c.road == Road::WithCopy) {
                const std::vector<std::string> copies = HiddenFiles(dir, "scene.dxf", "old");
                ASSERT_EQ(beside.size(), 1u) << where;
                ASSERT_EQ(copies.size(), 1u) << where;
                const fs::path copy = dir / copies[0];
                EXPECT_EQ(ReadFileBytes(copy), old) << where;
                // Readable by the target's owner and group, as the target was.
                const struct stat target = Status(setup.target);
                EXPECT_EQ(Status(copy).st_uid, target.st_uid) << where;
                EXPECT_EQ(Status(copy).st_gid, target.st_gid) << where;
                EXPECT_EQ(Status(copy).st_mode & 0444, target.st_mode & 0444) << where;
                if (geteuid() == 0) {
                    EXPECT_EQ(RunAsOtherUser([&] { return ReadFileBytes(copy) == old ? 0 : 1; }), 0) << where;
                }
                // Restored as the README says: the copy's content written into the target (cp), then removed;
                // the target keeps its links and owner.
                fs::copy_file(copy, setup.target, fs::copy_options::overwrite_existing);
                fs::remove(copy);
                EXPECT_EQ(ReadFileBytes(setup.target), old) << where;
                EXPECT_EQ(Status(setup.target).st_nlink, 2u) << where;
                EXPECT_EQ(Status(setup.target).st_ino, inode) << where;
                EXPECT_EQ(FolderEntries(dir), entriesBefore) << where;
            } else {
                // Announced without a copy: nothing is left beside, the staging file was removed first.
                EXPECT_TRUE(beside.empty()) << where;
                EXPECT_TRUE(HiddenFiles(setup.temporary, "scene.dxf").empty()) << where;
            }
            continue;
        }
        EXPECT_EQ(result, c.placed ? 0 : 1) << where;
        const std::string now = ReadFileBytes(setup.target);
        EXPECT_TRUE(now == (c.placed ? content : old))
            << where << ": " << now.size() << " bytes, expected " << (c.placed ? content : old).size();
        EXPECT_EQ(FolderEntries(dir), entriesBefore) << where;
        EXPECT_TRUE(HiddenFiles(setup.temporary, "scene.dxf").empty()) << where;
    }
}

// Leaves the given bytes free on the file system of the folder, filling the rest with one file; false when
// it could not.
bool LeaveFree(const fs::path& in, long long bytes) {
    std::error_code ignored;
    fs::remove(in / "filler", ignored);
    struct statvfs room {};
    if (statvfs(in.c_str(), &room) != 0) {
        return false;
    }
    const long long filler =
        static_cast<long long>(room.f_bavail) * static_cast<long long>(room.f_frsize) - bytes;
    const int held = open((in / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool filled = held >= 0 && (filler <= 0 || fallocate(held, 0, 0, filler) == 0);
    close(held);
    return filled;
}

// A file system that fills up (a private 1 MiB tmpfs): a staged content that does not fit, a copy of the old
// content that does not fit, a new content that cannot be reserved in place: each write is refused and the
// target keeps its old bytes, with nothing left beside it.
TEST_F(FileReplacementTest, AFullFileSystemRefusesTheWriteAndKeepsTheTarget) {
    const fs::path disk = folder / "disk";
    fs::create_directory(disk);
    const fs::path temporary = folder / "tmp";
    fs::create_directory(temporary);
    chmod(temporary.c_str(), 01777);
    const int result = RunInChild([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) {
            return 77;
        }
        const std::string old(300000, 'o');
        // The rename road: the staged content does not fit.
        const fs::path renamed = disk / "renamed.dxf";
        WriteFileBytes(renamed, old);
        if (!LeaveFree(disk, 250000)) {
            return 10;
        }
        {
            NFileReplacement replacement;
            const std::string content(400000, 'n');
            if (!replacement.Begin(renamed.c_str())) {
                return 11;
            }
            if (write(replacement.GetDescriptor(), content.data(), content.size()) ==
                static_cast<ssize_t>(content.size())) {
                return 12;
            }
            replacement.Discard();
        }
        if (ReadFileBytes(renamed) != old ||
            FolderEntries(disk) != std::set<std::string>{"renamed.dxf", "filler"}) {
            return 13;
        }
        fs::remove(renamed);
        // In place with a copy: the new content fits, the copy of the old one does not.
        const fs::path linked = disk / "linked.dxf";
        WriteFileBytes(linked, old);
        fs::create_hard_link(linked, disk / "second.dxf");
        if (!LeaveFree(disk, 250000)) {
            return 20;
        }
        {
            NFileReplacement replacement;
            const std::string content(200000, 'n');
            if (!BeginWriting(replacement, linked, content)) {
                return 21;
            }
            if (replacement.Commit()) {
                return 22;
            }
            if (std::string(replacement.GetMessage().Buffer()).find(std::strerror(ENOSPC)) ==
                std::string::npos) {
                return 23;
            }
        }
        if (ReadFileBytes(linked) != old ||
            FolderEntries(disk) != std::set<std::string>{"linked.dxf", "second.dxf", "filler"}) {
            return 24;
        }
        fs::remove(linked);
        fs::remove(disk / "second.dxf");
        // In place without a copy (another user, a folder that takes no file from it, staging elsewhere): the
        // new content cannot be reserved.
        const fs::path shared = disk / "shared.dxf";
        const std::string small(100000, 'o');
        WriteFileBytes(shared, small);
        chmod(shared.c_str(), 0666);
        if (geteuid() != 0 || !LeaveFree(disk, 200000)) {
            return geteuid() != 0 ? 0 : 30;
        }
        const int other = RunAsOtherUser([&] {
            setenv("TMPDIR", temporary.c_str(), 1);
            const int placed = WriteThrough(shared, std::string(500000, 'n'), Road::WithoutCopy);
            return placed == 1 ? 0 : 31;
        });
        if (other != 0) {
            return other;
        }
        return ReadFileBytes(shared) == small &&
                       FolderEntries(disk) == std::set<std::string>{"shared.dxf", "filler"} &&
                       HiddenFiles(temporary, "shared.dxf").empty()
                   ? 0
                   : 32;
    });
    if (result == 77) {
        GTEST_SKIP() << "this system lets the test mount no file system of its own (a private tmpfs needs "
                        "mount namespaces and the right to mount)";
    }
    EXPECT_EQ(result, 0);
}

// An overwrite in place that fails midway (a device error) puts the old content back from its copy and
// removes the copy; Place answers false with the system's reason.
TEST_F(FileReplacementTest, AFailedOverwritePutsTheOldContentBack) {
    const std::string old(150000, 'o');
    const RoadSetup setup = MakeRoad(folder / "overwrite", Road::WithCopy, old);
    const std::set<std::string> entriesBefore = FolderEntries(setup.target.parent_path());
    NFileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(setup.target.c_str()));
    const std::string content(300000, 'n');
    ASSERT_EQ(write(replacement.GetDescriptor(), content.data(), content.size()),
              static_cast<ssize_t>(content.size()));
    faults.failWriteInode = Status(setup.target).st_ino;
    faultsOn = true;
    EXPECT_FALSE(replacement.Commit());
    faultsOn = false;
    const std::string text = replacement.GetMessage().Buffer();
    EXPECT_NE(text.find(std::strerror(EIO)), std::string::npos) << text;
    EXPECT_NE(text.find("its old content was put back"), std::string::npos) << text;
    EXPECT_EQ(ReadFileBytes(setup.target), old);
    EXPECT_EQ(FolderEntries(setup.target.parent_path()), entriesBefore);
}

// A new target gets the permissions of any new file (the process's file-creation mask applies); the staging
// file was owner-only until then.
TEST_F(FileReplacementTest, ANewTargetGetsThePermissionsOfAnyNewFile) {
    for (const mode_t mask : {022u, 027u, 077u}) {
        umask(mask);
        const fs::path target = folder / ("new" + std::to_string(mask) + ".obj");
        NFileReplacement replacement;
        ASSERT_TRUE(replacement.Begin(target.c_str()));
        struct stat staged {};
        ASSERT_EQ(fstat(replacement.GetDescriptor(), &staged), 0);
        EXPECT_EQ(staged.st_mode & 07777, 0600u);
        ASSERT_EQ(write(replacement.GetDescriptor(), "new", 3), 3);
        ASSERT_TRUE(replacement.Commit());
        EXPECT_EQ(Status(target).st_mode & 07777, 0666u & ~mask) << std::oct << mask;
    }
}

// A failed flush of the staged content fails Flush; the target is as it was and nothing is left beside it.
TEST_F(FileReplacementTest, AFailedFlushLeavesTheTargetAndNothingBeside) {
    for (const Road road : {Road::Rename, Road::WithCopy}) {
        const fs::path in = folder / ("road" + std::to_string(static_cast<int>(road)));
        const RoadSetup setup = MakeRoad(in, road, "old");
        const std::set<std::string> entriesBefore = FolderEntries(setup.target.parent_path());
        NFileReplacement replacement;
        ASSERT_TRUE(replacement.Begin(setup.target.c_str()));
        ASSERT_EQ(write(replacement.GetDescriptor(), "new", 3), 3);
        struct stat staged {};
        ASSERT_EQ(fstat(replacement.GetDescriptor(), &staged), 0);
        faults.failSyncInode = staged.st_ino;
        faultsOn = true;
        EXPECT_FALSE(replacement.Flush());
        faultsOn = false;
        EXPECT_EQ(replacement.GetStatus(), NFileReplacement::WriteFailed);
        EXPECT_NE(std::string(replacement.GetMessage().Buffer()).find(std::strerror(EIO)), std::string::npos);
        EXPECT_FALSE(replacement.Place());
        EXPECT_EQ(ReadFileBytes(setup.target), "old");
        EXPECT_EQ(FolderEntries(setup.target.parent_path()), entriesBefore);
    }
}

// A folder that cannot be flushed after the rename is told in the notice, with the system's reason.
TEST_F(FileReplacementTest, AFolderThatCannotBeFlushedIsTold) {
    const fs::path target = folder / "scene.zyn";
    WriteFileBytes(target, "old");
    NFileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(target.c_str()));
    EXPECT_TRUE(replacement.GetNotice().IsEmpty());
    ASSERT_EQ(write(replacement.GetDescriptor(), "new", 3), 3);
    faults.failFolderSync = true;
    faultsOn = true;
    EXPECT_TRUE(replacement.Commit());
    faultsOn = false;
    const std::string notice = replacement.GetNotice().Buffer();
    EXPECT_NE(notice.find("could not be flushed"), std::string::npos) << notice;
    EXPECT_NE(notice.find(std::strerror(EIO)), std::string::npos) << notice;
    EXPECT_EQ(ReadFileBytes(target), "new");
}

// A hard link another user put in a folder that others may write is split: the file it links to keeps its
// content and the notice says so. Others may write a folder open to all, and one another user owns. (Links in
// a folder only the writer may write are kept: see ATargetARenameWouldChangeIsWrittenInPlace.)
TEST_F(FileReplacementTest, AHardLinkInAFolderOthersMayWriteIsSplit) {
    const fs::path kept = folder / "kept";
    fs::create_directory(kept);
    chmod(kept.c_str(), 0755);
    const struct {
        const char* name;
        mode_t mode;
        bool ofOtherUser;
    } folders[] = {{"open to all", 01777, false}, {"of another user", 0755, true}};
    for (const auto& c : folders) {
        SCOPED_TRACE(c.name);
        if (c.ofOtherUser && geteuid() != 0) {
            std::printf("a folder of another user needs root: row \"%s\" not run\n", c.name);
            continue;
        }
        const fs::path victim = kept / (std::string(c.name) + ".cfg");
        WriteFileBytes(victim, "precious");
        // Linkable by another user where the system protects hard links: it may read and write the file.
        chmod(victim.c_str(), 0666);
        const fs::path shared = folder / c.name;
        fs::create_directory(shared);
        chmod(shared.c_str(), c.mode);
        if (c.ofOtherUser) {
            ASSERT_EQ(chown(shared.c_str(), UnprivilegedUser, SecondGroup), 0);
        }
        const fs::path target = shared / "export.dxf";
        const auto plant = [&] { return link(victim.c_str(), target.c_str()) == 0 ? 0 : 1; };
        ASSERT_EQ(geteuid() == 0 ? RunAsOtherUser(plant) : plant(), 0);
        NFileReplacement replacement;
        ASSERT_TRUE(replacement.Begin(target.c_str())) << replacement.GetMessage().Buffer();
        const std::string notice = replacement.GetNotice().Buffer();
        EXPECT_NE(notice.find("splits its hard links"), std::string::npos) << notice;
        ASSERT_EQ(write(replacement.GetDescriptor(), "exported", 8), 8);
        ASSERT_TRUE(replacement.Commit()) << replacement.GetMessage().Buffer();
        EXPECT_EQ(ReadFileBytes(victim), "precious");
        EXPECT_EQ(ReadFileBytes(target), "exported");
        EXPECT_EQ(Status(victim).st_nlink, 1u);
        EXPECT_EQ(Status(target).st_uid, geteuid() == 0 ? 0u : geteuid());
    }
}

// A file system under the test's temporary folder, or /var/tmp, that takes user extended attributes; empty
// when neither does.
fs::path FolderWithAttributes(const fs::path& first) {
    for (const fs::path& candidate : {first, fs::path("/var/tmp")}) {
        const fs::path probe = candidate / ("zynxattr." + std::to_string(getpid()));
        WriteFileBytes(probe, "");
        const bool takes = setxattr(probe.c_str(), "user.zyn", "1", 1, 0) == 0;
        fs::remove(probe);
        if (takes) {
            return candidate;
        }
    }
    return {};
}

// The rename carries the ACL and extended attributes, and the permission bits stay those of the old file
// (the ACL's mask is not turned into group bits); where they cannot be carried, the target is written in
// place and keeps them.
TEST_F(FileReplacementTest, AclAndExtendedAttributesAreCarried) {
    const fs::path base = FolderWithAttributes(folder);
    if (base.empty()) {
        GTEST_SKIP()
            << "neither the temporary folder's file system nor /var/tmp's takes user extended attributes";
    }
    const fs::path in =
        base == folder ? folder : zyn::zyntest::MakeTemporaryFolder((base / "zynacl.").string());
    const fs::path target = in / "shared.obj";
    WriteFileBytes(target, "old");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    const std::string acl = AclWithReader(UnprivilegedUser);
    ASSERT_EQ(setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
        << std::strerror(errno);
    ASSERT_EQ(setxattr(target.c_str(), "user.comment", "kept", 4, 0), 0);
    const std::string aclBefore = ExtendedAttribute(target, "system.posix_acl_access");
    ASSERT_EQ(Status(target).st_mode & 07777, 0640u);
    for (const bool refused : {false, true}) {
        const ino_t inode = Status(target).st_ino;
        faults.refuseAttributes = refused;
        faultsOn = true;
        const bool replaced = Replace(target, refused ? "in place" : "renamed");
        faultsOn = false;
        ASSERT_TRUE(replaced) << refused;
        EXPECT_EQ(ReadFileBytes(target), refused ? "in place" : "renamed");
        EXPECT_EQ(Status(target).st_ino == inode, refused)
            << "renamed unless the attributes could not be carried";
        EXPECT_EQ(Status(target).st_mode & 07777, 0640u) << refused;
        EXPECT_EQ(ExtendedAttribute(target, "system.posix_acl_access"), aclBefore) << refused;
        EXPECT_EQ(ExtendedAttribute(target, "user.comment"), "kept") << refused;
        EXPECT_TRUE(HiddenFiles(in, "shared.obj").empty());
        if (geteuid() == 0) {
            EXPECT_EQ(RunAsOtherUser([&] { return ReadFileBytes(target).empty() ? 1 : 0; }), 0)
                << "the ACL's reader still reads it";
        }
    }
    // A folder with a default ACL gives one to every new file: a target that had none gets none.
    const fs::path inherited = in / "inherited";
    fs::create_directory(inherited);
    ASSERT_EQ(setxattr(inherited.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0), 0);
    const fs::path plain = inherited / "plain.obj";
    WriteFileBytes(plain, "old");
    ASSERT_EQ(removexattr(plain.c_str(), "system.posix_acl_access"), 0);
    ASSERT_EQ(chmod(plain.c_str(), 0600), 0);
    ASSERT_TRUE(Replace(plain, "new"));
    EXPECT_TRUE(ExtendedAttribute(plain, "system.posix_acl_access").empty());
    EXPECT_EQ(Status(plain).st_mode & 07777, 0600u);
    if (in != folder) {
        fs::remove_all(in);
    }
}

// A copy of old content carries the name users restore from only when it is whole, on the device and
// carries its final owner, group and permissions: a kill at each step of making it (its room, its writes,
// its flush, its owner, its ACL and permissions) leaves the target as it was and no ".old-" file that is
// not the whole old content with the target's owner, group and read permissions.
TEST_F(FileReplacementTest, AKillWhileTheOldContentIsCopiedLeavesNoPartialCopyUnderItsName) {
    const std::string old(100000, 'o');
    const std::string content(90000, 'n');
    for (int step = 1;; ++step) {
        const std::string where = "step " + std::to_string(step);
        const RoadSetup setup = MakeRoad(folder / ("step" + std::to_string(step)), Road::WithCopy, old);
        const fs::path dir = setup.target.parent_path();
        const struct stat target = Status(setup.target);
        const int result = RunAsWriter(setup, [&] {
            faults.killAtCopyStep = step;
            faultsOn = true;
            return WriteThrough(setup.target, content, Road::WithCopy);
        });
        for (const std::string& name : HiddenFiles(dir, "scene.dxf", "old")) {
            const struct stat copy = Status(dir / name);
            EXPECT_TRUE(ReadFileBytes(dir / name) == old) << where << ": " << copy.st_size << " bytes";
            EXPECT_EQ(copy.st_uid, target.st_uid) << where;
            EXPECT_EQ(copy.st_gid, target.st_gid) << where;
            EXPECT_EQ(copy.st_mode & 0444, target.st_mode & 0444) << where;
        }
        if (result != -SIGKILL) {
            EXPECT_EQ(result, 0) << where;
            EXPECT_EQ(ReadFileBytes(setup.target), content) << where;
            EXPECT_GE(step, 5) << "the copy is made in several steps";
            break;
        }
        EXPECT_TRUE(ReadFileBytes(setup.target) == old) << where;
        ASSERT_LT(step, 30);
    }
}

// With an ACL the group bits are the mask: a group the ACL denies never reads the new file while it is
// given the old one's permissions (the ACL comes before the bits), and the copy of the old content kept
// beside a target written in place carries the ACL, so that its named reader reads it and the group does
// not.
TEST_F(FileReplacementTest, AGroupTheAclDeniesNeverReadsTheNewFileOrTheCopy) {
    const uid_t reader = UnprivilegedUser + 1;
    const std::string acl = AclWithReader(reader, 0);
    const fs::path renamed = folder / "renamed.obj";
    WriteFileBytes(renamed, "old");
    ASSERT_EQ(chmod(renamed.c_str(), 0640), 0);
    if (setxattr(renamed.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 &&
        errno == EOPNOTSUPP) {
        GTEST_SKIP() << "the temporary folder's file system takes no ACL";
    }
    ASSERT_FALSE(ExtendedAttribute(renamed, "system.posix_acl_access").empty());
    recording = true;
    ASSERT_TRUE(Replace(renamed, "new"));
    recording = false;
    const ino_t staged = Status(renamed).st_ino;
    bool aclGiven = false;
    for (const SettlingCall& call : Calls()) {
        if (call.inode != staged || aclGiven) {
            continue;
        }
        EXPECT_EQ(call.modeBefore & 0077, 0u) << call.what << ": the group or others could read it";
        aclGiven = call.what == "fsetxattr system.posix_acl_access";
    }
    EXPECT_TRUE(aclGiven);

    const std::string old(100000, 'o');
    const RoadSetup setup = MakeRoad(folder / "inplace", Road::WithCopy, old);
    ASSERT_EQ(setxattr(setup.target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
    const std::string aclBefore = ExtendedAttribute(setup.target, "system.posix_acl_access");
    const ino_t inode = Status(setup.target).st_ino;
    const int result = RunAsWriter(setup, [&] {
        return WriteThrough(setup.target, std::string(90000, 'n'), Road::WithCopy, [&] {
            faults.killInode = inode;
            faultsOn = true;
        });
    });
    EXPECT_EQ(result, -SIGKILL);
    const std::vector<std::string> copies = HiddenFiles(setup.target.parent_path(), "scene.dxf", "old");
    ASSERT_EQ(copies.size(), 1u);
    const fs::path copy = setup.target.parent_path() / copies[0];
    EXPECT_EQ(ExtendedAttribute(copy, "system.posix_acl_access"), aclBefore);
    EXPECT_EQ(Status(copy).st_mode & 0077, Status(setup.target).st_mode & 0077 & 0044);
    if (geteuid() == 0) {
        // A member of the target's group, and the ACL's named reader.
        const gid_t group = Status(setup.target).st_gid;
        for (const bool named : {false, true}) {
            const int read = RunInChild([&] {
                if (setgroups(0, nullptr) != 0 || setgid(group) != 0 ||
                    setuid(named ? reader : reader + 1) != 0) {
                    return 90;
                }
                const int opened = open(copy.c_str(), O_RDONLY);
                return opened >= 0 ? 1 : 0;
            });
            EXPECT_EQ(read, named ? 1 : 0) << (named ? "the named reader" : "a member of the group");
        }
    }
}

// A file capability was given for the old content, like a set-id bit: the replacement has none, whether it
// is renamed over the target or written in place. Only root may give a file a capability.
TEST_F(FileReplacementTest, ACapabilityNeverReachesTheReplacement) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving a file a capability needs root";
    }
    vfs_cap_data capability{};
    capability.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
    capability.data[0].permitted = 1u << CAP_NET_RAW;
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "written in place" : "renamed");
        const fs::path target = folder / (linked ? "ping-linked" : "ping");
        WriteFileBytes(target, "#!/bin/sh\n");
        ASSERT_EQ(chmod(target.c_str(), 0755), 0);
        if (linked) {
            fs::create_hard_link(target, target.string() + ".other");
        }
        ASSERT_EQ(setxattr(target.c_str(), "security.capability", &capability, sizeof capability, 0), 0)
            << std::strerror(errno);
        ASSERT_EQ(ExtendedAttribute(target, "security.capability").size(), sizeof capability);
        NFileReplacement replacement;
        ASSERT_TRUE(Replace(target, "#!/bin/sh\necho new\n", &replacement))
            << replacement.GetMessage().Buffer();
        EXPECT_EQ(replacement.GetStatus(), linked ? NFileReplacement::WriteInPlace : NFileReplacement::Ready);
        EXPECT_EQ(ReadFileBytes(target), "#!/bin/sh\necho new\n");
        EXPECT_TRUE(ExtendedAttribute(target, "security.capability").empty());
        EXPECT_EQ(Status(target).st_mode & 07777, 0755u);
    }
}

// A hidden file whose removal fails stays beside the target and the notice names it, with the system's
// reason: it is not mistaken for what a killed write leaves.
TEST_F(FileReplacementTest, AHiddenFileThatCannotBeRemovedIsNamed) {
    enum class End { Discard, Refused, Commit };
    const struct {
        const char* name;
        Road road;
        End end;
        // "new": the staging file, "old": the copy of the old content.
        const char* kind;
        int failure;
    } cases[] = {
        {"staging file after a Discard", Road::Rename, End::Discard, "new", EACCES},
        {"staging file after a refused write", Road::Rename, End::Refused, "new", EBUSY},
        {"staging file after an overwrite in place", Road::WithCopy, End::Commit, "new", EBUSY},
        {"copy after an overwrite in place", Road::WithCopy, End::Commit, "old", EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RoadSetup setup = MakeRoad(folder / c.name, c.road, "old");
        const fs::path dir = setup.target.parent_path();
        const std::string name = setup.target.filename().string();
        NFileReplacement replacement;
        ASSERT_TRUE(replacement.Begin(setup.target.c_str())) << replacement.GetMessage().Buffer();
        ASSERT_EQ(write(replacement.GetDescriptor(), "new", 3), 3);
        if (c.end == End::Refused) {
            fs::remove(setup.target);
            fs::create_symlink("elsewhere", setup.target);
        }
        faults.refusedRemoval = std::string(".") + c.kind + "-";
        faults.removalFailure = c.failure;
        faultsOn = true;
        if (c.end == End::Discard) {
            replacement.Discard();
        } else {
            EXPECT_EQ(replacement.Commit(), c.end == End::Commit) << replacement.GetMessage().Buffer();
        }
        faultsOn = false;
        const std::vector<std::string> left = HiddenFiles(dir, name, c.kind);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(HiddenFiles(dir, name, std::string(c.kind) == "new" ? "old" : "new").empty());
        const std::string notice = replacement.GetNotice().Buffer();
        EXPECT_NE(notice.find((dir / left.front()).string() + " "), std::string::npos) << notice;
        EXPECT_NE(notice.find(std::strerror(c.failure)), std::string::npos) << notice;
        if (c.end != End::Refused) {
            EXPECT_EQ(ReadFileBytes(setup.target), c.end == End::Commit ? "new" : "old");
        }
    }
}

// A rename whose new file cannot be given the target's permissions, of a target the writer may not read (no
// copy of its old content can be kept to write it in place), is refused with the reason the permissions met,
// not the one of the read check that follows.
TEST_F(FileReplacementTest, ARefusedCarryNamesItsOwnReason) {
    const fs::path in = folder / "own";
    fs::create_directory(in);
    const fs::path target = in / "scene.dxf";
    WriteFileBytes(target, "old");
    ASSERT_EQ(chmod(target.c_str(), 0200), 0);
    if (SwitchesToOtherUser()) {
        ASSERT_EQ(chown(in.c_str(), UnprivilegedUser, UnprivilegedGroup), 0);
        ASSERT_EQ(chown(target.c_str(), UnprivilegedUser, UnprivilegedGroup), 0);
    }
    const int status = RunAsOtherUser([&] {
        NFileReplacement replacement;
        if (!replacement.Begin(target.c_str()) || write(replacement.GetDescriptor(), "new", 3) != 3) {
            return 1;
        }
        faults.refuseMode = true;
        faultsOn = true;
        if (replacement.Commit()) {
            return 2;
        }
        faultsOn = false;
        const std::string text = replacement.GetMessage().Buffer();
        const std::string reason = std::string(": ") + std::strerror(EPERM);
        const bool named = text.size() > reason.size() &&
                           text.compare(text.size() - reason.size(), reason.size(), reason) == 0;
        if (!named || replacement.GetErrorNumber() != EPERM) {
            std::fprintf(stderr, "refused with: %s\n", text.c_str());
            return 3;
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    EXPECT_EQ(ReadFileBytes(target), "old");
    EXPECT_TRUE(HiddenFiles(in, "scene.dxf").empty());
}

// Whether the user of RunAsOtherUser can read the bytes from any file of the folder.
bool OtherUserReads(const fs::path& in, const std::string& bytes) {
    return RunAsOtherUser([&] {
               for (const std::string& entry : FolderEntries(in)) {
                   const int opened = open((in / entry).c_str(), O_RDONLY | O_CLOEXEC);
                   if (opened >= 0) {
                       close(opened);
                       if (ReadFileBytes(in / entry) == bytes) {
                           return 1;
                       }
                   }
               }
               return 0;
           }) != 0;
}

// Every attribute the new content takes comes from the file Begin examined, on both roads, never from a
// name looked up again: another user who may rename names in the folder renames a file of his own over the
// target before Close (the export is refused, his file stays his), or swaps in a file whose ACL names him at
// the moment the new file is given its owner, or while the old content is copied beside a target written in
// place. In no case does he read the new content or the copy.
TEST_F(FileReplacementTest, AttributesComeFromTheFileBeginExamined) {
    if (!SwitchesToOtherUser()) {
        GTEST_SKIP() << "a folder another user may write and files of three owners need root to set up";
    }
    const std::string secret(100000, 's');
    const std::string content(90000, 'n');
    const uid_t owner = UnprivilegedUser + 2;
    const std::string theirs = "the other user's own file";
    const std::string acl = AclWithReader(UnprivilegedUser);
    enum class When { BeforeClose, AtOwner, AtCopy };
    const struct {
        const char* label;
        When when;
    } cases[] = {{"renamed before Close", When::BeforeClose},
                 {"swapped when given its owner", When::AtOwner},
                 {"swapped during the copy", When::AtCopy}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path in = folder / c.label;
        fs::create_directories(in);
        // A folder anyone may write (the copy's case: only root may, and the swap is made as root).
        chmod(in.c_str(), c.when == When::AtCopy ? 0755 : 0777);
        const fs::path target = in / "scene.dxf";
        WriteFileBytes(target, secret);
        ASSERT_EQ(chown(target.c_str(), owner, SecondGroup), 0);
        ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        if (c.when == When::AtCopy) {
            // Written in place: a second name.
            fs::create_hard_link(target, in / "second.dxf");
        }
        // The other user's file, readable by him through its ACL.
        const fs::path bait = in / "his.dxf";
        WriteFileBytes(bait, theirs);
        ASSERT_EQ(chmod(bait.c_str(), 0640), 0);
        ASSERT_EQ(chown(bait.c_str(), c.when == When::BeforeClose ? UnprivilegedUser : owner, SecondGroup),
                  0);
        if (c.when != When::BeforeClose) {
            ASSERT_EQ(setxattr(bait.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
                << std::strerror(errno);
        }
        const ino_t inode = Status(target).st_ino;
        std::string message;
        const int result = RunInChild([&] {
            NFileReplacement replacement;
            if (!BeginWriting(replacement, target, content) || !replacement.Flush()) {
                return 10;
            }
            faults.swapFrom = bait.string();
            faults.swapTo = target.string();
            if (c.when == When::BeforeClose) {
                // His own move, as himself.
                if (RunAsOtherUser([&] { return rename(bait.c_str(), target.c_str()) == 0 ? 0 : 1; }) != 0) {
                    return 11;
                }
            }
            faults.swapAtOwner = c.when == When::AtOwner;
            faults.swapAtCopy = c.when == When::AtCopy;
            faults.killInode = c.when == When::AtCopy ? inode : 0;
            faultsOn = true;
            const bool placed = replacement.Place();
            faultsOn = false;
            const std::string text = replacement.GetMessage().Buffer();
            if (c.when == When::BeforeClose) {
                return !placed && text.find("another file took its name while it was written; it was left "
                                            "as it was") != std::string::npos
                           ? 0
                           : 12;
            }
            return placed ? 0 : 13;
        });
        EXPECT_EQ(result, c.when == When::AtCopy ? -SIGKILL : 0);
        EXPECT_FALSE(OtherUserReads(in, content)) << "the new content";
        EXPECT_FALSE(OtherUserReads(in, secret)) << "the old content or its copy";
        if (c.when == When::BeforeClose) {
            EXPECT_TRUE(ReadFileBytes(target) == theirs);
            EXPECT_EQ(Status(target).st_uid, UnprivilegedUser);
            EXPECT_EQ(FolderEntries(in), std::set<std::string>{"scene.dxf"});
        }
    }
}

// A copy of the old content carries the target's ACL only when it carries the target's owner and group:
// a writer that cannot give them (not root, the target another user's) keeps a copy of its own, owner-only
// and without an ACL, which no member of the writer's group reads, whatever the target's ACL gave the
// target's group.
TEST_F(FileReplacementTest, ACopyWithoutTheTargetsOwnerIsTheWritersAlone) {
    if (!SwitchesToOtherUser()) {
        GTEST_SKIP() << "a target of another owner that this user may write needs root to set up";
    }
    const std::string old(100000, 'o');
    const fs::path in = folder / "shared";
    fs::create_directories(in);
    ASSERT_EQ(chown(in.c_str(), UnprivilegedUser, UnprivilegedGroup), 0);
    const fs::path target = in / "scene.dxf";
    WriteFileBytes(target, old);
    ASSERT_EQ(chown(target.c_str(), UnprivilegedUser + 2, SecondGroup), 0);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    // The writer may write it; its group may read it.
    const std::string acl = AclWithReader(UnprivilegedUser, 4, 6);
    ASSERT_EQ(setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
        << std::strerror(errno);
    const ino_t inode = Status(target).st_ino;
    const int result = RunAsOtherUser([&] {
        return WriteThrough(target, std::string(90000, 'n'), Road::WithCopy, [&] {
            faults.killInode = inode;
            faultsOn = true;
        });
    });
    EXPECT_EQ(result, -SIGKILL);
    const std::vector<std::string> copies = HiddenFiles(in, "scene.dxf", "old");
    ASSERT_EQ(copies.size(), 1u);
    const fs::path copy = in / copies[0];
    EXPECT_EQ(ReadFileBytes(copy), old);
    EXPECT_EQ(Status(copy).st_uid, UnprivilegedUser);
    EXPECT_EQ(Status(copy).st_mode & 07777, 0600u);
    EXPECT_TRUE(ExtendedAttribute(copy, "system.posix_acl_access").empty());
    // A member of the writer's group, and the writer.
    for (const uid_t reader : {UnprivilegedUser + 3, UnprivilegedUser}) {
        const int read = RunInChild([&] {
            if (setgroups(0, nullptr) != 0 || setgid(UnprivilegedGroup) != 0 || setuid(reader) != 0) {
                return 90;
            }
            const int opened = open(copy.c_str(), O_RDONLY);
            return opened >= 0 ? 1 : 0;
        });
        EXPECT_EQ(read, reader == UnprivilegedUser ? 1 : 0) << reader;
    }
}

// Ctrl-C, a hang-up or SIGTERM sent while a target is overwritten in place, or while PutBack copies its old
// content back, take effect once the target holds a whole content again and the copy is removed, in a
// program with one thread. In a host with a second thread that does not block them, a signal sent to the
// process may end it during the overwrite: the target may then be cut, and the copy beside it always holds
// the whole old content; a second thread that blocks them too lets them wait for the whole content.
TEST_F(FileReplacementTest, StopSignalsInAHostWithThreads) {
    const std::string old(400000, 'o');
    const std::string content(300000, 'n');
    enum class Host { OneThread, PutBack, OtherThreadBlocks, OtherThreadTakes };
    const struct {
        Host host;
        int stop;
    } cases[] = {{Host::OneThread, SIGINT},          {Host::OneThread, SIGTERM},
                 {Host::OneThread, SIGHUP},          {Host::PutBack, SIGTERM},
                 {Host::OtherThreadBlocks, SIGTERM}, {Host::OtherThreadTakes, SIGTERM}};
    for (const auto& [host, stop] : cases) {
        const std::string where =
            "host " + std::to_string(static_cast<int>(host)) + " signal " + std::to_string(stop);
        const RoadSetup setup = MakeRoad(folder / where, Road::WithCopy, old);
        const fs::path dir = setup.target.parent_path();
        const std::set<std::string> before = FolderEntries(dir);
        const ino_t inode = Status(setup.target).st_ino;
        int started[2];
        ASSERT_EQ(pipe(started), 0);
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            close(started[0]);
            alarm(20);
            if (host == Host::OtherThreadBlocks || host == Host::OtherThreadTakes) {
                // A thread that blocks the signal is made with it blocked (it inherits the mask).
                sigset_t stopping;
                sigemptyset(&stopping);
                sigaddset(&stopping, SIGTERM);
                if (host == Host::OtherThreadBlocks) {
                    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
                }
                std::thread([] {
                    for (;;) {
                        pause();
                    }
                }).detach();
                pthread_sigmask(SIG_UNBLOCK, &stopping, nullptr);
            }
            NFileReplacement replacement;
            if (!BeginWriting(replacement, setup.target, content)) {
                _exit(10);
            }
            if (host == Host::PutBack) {
                if (!replacement.Place(true)) {
                    _exit(11);
                }
            }
            faults.slowInode = inode;
            faults.startedPipe = started[1];
            faultsOn = true;
            if (host == Host::PutBack) {
                _exit(replacement.PutBack() ? 0 : 12);
            }
            _exit(replacement.Commit() ? 0 : 13);
        }
        close(started[1]);
        char byte = 0;
        EXPECT_EQ(read(started[0], &byte, 1), 1) << where;
        close(started[0]);
        kill(child, stop);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == stop) << where;
        const std::string now = ReadFileBytes(setup.target);
        if (host == Host::OtherThreadTakes && now != content) {
            // Cut: the whole old content beside it.
            const std::vector<std::string> copies = HiddenFiles(dir, "scene.dxf", "old");
            ASSERT_EQ(copies.size(), 1u) << where;
            EXPECT_TRUE(ReadFileBytes(dir / copies[0]) == old) << where;
            continue;
        }
        EXPECT_TRUE(now == (host == Host::PutBack ? old : content)) << where << ": cut";
        EXPECT_EQ(FolderEntries(dir), before) << where;
    }
}

// The folder is resolved once, at Begin: a change of the current folder before Commit, Place, PutBack or
// Settle changes nothing, on either road; the relative target is written in the folder that was current at
// Begin and nothing is left in either folder.
TEST_F(FileReplacementTest, AChangeOfTheCurrentFolderAfterBeginChangesNothing) {
    enum class End { Commit, PutBack, Settle };
    for (const Road road : {Road::Rename, Road::WithCopy}) {
        for (const End end : {End::Commit, End::PutBack, End::Settle}) {
            const std::string where = "road " + std::to_string(static_cast<int>(road)) + " end " +
                                      std::to_string(static_cast<int>(end));
            const RoadSetup setup = MakeRoad(folder / where, road, "old content");
            const fs::path dir = setup.target.parent_path();
            const fs::path elsewhere = folder / where / "elsewhere";
            fs::create_directories(elsewhere);
            const std::set<std::string> before = FolderEntries(dir);
            const int result = RunAsWriter(setup, [&] {
                if (chdir(dir.c_str()) != 0) {
                    return 20;
                }
                NFileReplacement replacement;
                if (!replacement.Begin("scene.dxf") ||
                    write(replacement.GetDescriptor(), "new content", 11) != 11) {
                    return 10;
                }
                if (chdir(elsewhere.c_str()) != 0) {
                    return 21;
                }
                if (end == End::Commit) {
                    return replacement.Commit() ? 0 : 1;
                }
                if (!replacement.Place(true)) {
                    return 2;
                }
                if (chdir("/") != 0) {
                    return 22;
                }
                if (end == End::Settle) {
                    replacement.Settle();
                    return 0;
                }
                return replacement.PutBack() ? 0 : 3;
            });
            EXPECT_EQ(result, 0) << where;
            EXPECT_EQ(ReadFileBytes(setup.target), end == End::PutBack ? "old content" : "new content")
                << where;
            EXPECT_EQ(FolderEntries(dir), before) << where;
            EXPECT_TRUE(FolderEntries(elsewhere).empty()) << where;
        }
    }
}

// Every reason is told: a put-back that fails names the copy that keeps the old content; a set-id bit that
// cannot be dropped refuses the overwrite, the target as it was; a stream whose close fails (its buffered
// bytes pass the file-size limit) gives the system's reason.
TEST_F(FileReplacementTest, EveryFailureNamesItsReasonAndWhatItLeaves) {
    const std::string old(100000, 'o');
    const std::string content(90000, 'n');
    {
        SCOPED_TRACE("a put-back that fails");
        const RoadSetup setup = MakeRoad(folder / "putback", Road::WithCopy, old);
        const fs::path dir = setup.target.parent_path();
        const ino_t inode = Status(setup.target).st_ino;
        const int result = RunAsWriter(setup, [&] {
            NFileReplacement replacement;
            if (!BeginWriting(replacement, setup.target, content) || !replacement.Place(true)) {
                return 10;
            }
            faults.failWriteInode = inode;
            faultsOn = true;
            if (replacement.PutBack()) {
                return 11;
            }
            const std::string text = replacement.GetMessage().Buffer();
            const std::vector<std::string> copies = HiddenFiles(dir, "scene.dxf", "old");
            if (copies.size() != 1 ||
                text.find("; it is kept in " + (dir / copies[0]).string()) == std::string::npos ||
                text.find(std::strerror(EIO)) == std::string::npos) {
                std::fprintf(stderr, "put back: %s\n", text.c_str());
                return 12;
            }
            return ReadFileBytes(dir / copies[0]) == old ? 0 : 13;
        });
        EXPECT_EQ(result, 0);
    }
    {
        SCOPED_TRACE("a set-id bit that cannot be dropped");
        const RoadSetup setup = MakeRoad(folder / "setid", Road::WithCopy, old);
        const fs::path dir = setup.target.parent_path();
        ASSERT_EQ(chmod(setup.target.c_str(), 04750), 0);
        const std::set<std::string> before = FolderEntries(dir);
        const ino_t inode = Status(setup.target).st_ino;
        const int result = RunAsWriter(setup, [&] {
            NFileReplacement replacement;
            if (!BeginWriting(replacement, setup.target, content)) {
                return 10;
            }
            faults.refuseModeInode = inode;
            faultsOn = true;
            if (replacement.Commit()) {
                return 11;
            }
            const std::string text = replacement.GetMessage().Buffer();
            if (replacement.GetErrorNumber() != EPERM ||
                text.find(std::strerror(EPERM)) == std::string::npos) {
                std::fprintf(stderr, "set-id: %s\n", text.c_str());
                return 12;
            }
            return 0;
        });
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(ReadFileBytes(setup.target) == old);
        EXPECT_EQ(Status(setup.target).st_mode & 07777, 04750u);
        EXPECT_EQ(FolderEntries(dir), before);
    }
    // A stream's close, and a file's (NFile), whose buffered bytes pass the file-size limit.
    for (const bool throughFile : {false, true}) {
        SCOPED_TRACE(throughFile ? "a file's close past the file-size limit"
                                 : "a close past the file-size limit");
        const fs::path target = folder / (throughFile ? "limitedfile.txt" : "limited.txt");
        const int result = RunInChild(
            [&] {
                NFileReplacement replacement;
                zyn::NFile file;
                FILE* stream = nullptr;
                bool closed = false;
                if (throughFile) {
                    if (!replacement.Begin(target.c_str()) || !file.OpenReplacement(replacement, "w")) {
                        return 10;
                    }
                    file.Printf("%s", content.substr(0, 3000).c_str());
                    closed = file.CloseChecked();
                } else {
                    stream = replacement.OpenPathStream(target.c_str(), "wb");
                    if (stream == nullptr || std::fwrite(content.data(), 1, 3000, stream) != 3000) {
                        return 10;
                    }
                    closed = replacement.CloseStream(stream, true);
                }
                const std::string text = replacement.GetMessage().Buffer();
                if (closed || replacement.GetErrorNumber() != EFBIG ||
                    text.find(std::strerror(EFBIG)) == std::string::npos) {
                    std::fprintf(stderr, "close: %s\n", text.c_str());
                    return 12;
                }
                return 0;
            },
            1000);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(FolderEntries(folder).count(target.filename().string()) == 0);
    }
}

// The file-size limit refuses only a write that would pass it: a write ending exactly at the limit is made,
// through a stream, a descriptor and a replacement committed; one byte more is refused with EFBIG and nothing
// written.
TEST_F(FileReplacementTest, AWriteEndingAtTheFileSizeLimitIsMade) {
    constexpr long long Limit = 5000;
    const std::string bytes(Limit + 1, 'b');
    for (const long long size : {Limit, Limit + 1}) {
        for (const int way : {0, 1, 2}) {
            const std::string where = std::to_string(size) + " bytes, way " + std::to_string(way);
            const fs::path target = folder / ("limit" + std::to_string(size) + "-" + std::to_string(way));
            const int result = RunInChild(
                [&] {
                    zyn::ReadFileSizeLimit();
                    const auto count = static_cast<std::size_t>(size);
                    if (way == 2) {
                        NFileReplacement replacement;
                        if (!replacement.Begin(target.c_str())) {
                            return 10;
                        }
                        const ssize_t put =
                            zyn::WriteDescriptor(replacement.GetDescriptor(), bytes.data(), count);
                        if (put != static_cast<ssize_t>(count)) {
                            return errno == EFBIG ? 1 : 11;
                        }
                        return replacement.Commit() ? 0 : 12;
                    }
                    FILE* stream = std::fopen(target.c_str(), "wb");
                    if (stream == nullptr) {
                        return 13;
                    }
                    if (way == 0) {
                        const std::size_t put = zyn::WriteStream(bytes.data(), count, stream);
                        const int failure = errno;
                        std::fclose(stream);
                        return put == count ? 0 : (failure == EFBIG && put == 0 ? 1 : 14);
                    }
                    const ssize_t put = zyn::WriteDescriptor(fileno(stream), bytes.data(), count);
                    const int failure = errno;
                    std::fclose(stream);
                    return put == static_cast<ssize_t>(count) ? 0 : (failure == EFBIG && put < 0 ? 1 : 15);
                },
                Limit);
            EXPECT_EQ(result, size == Limit ? 0 : 1) << where;
            EXPECT_EQ(fs::exists(target) ? fs::file_size(target) : 0u,
                      size == Limit ? static_cast<std::uintmax_t>(Limit) : 0u)
                << where;
        }
    }
}

// What a kill leaves beside a target written in place tells a cut target from a whole new one: killed while
// the new content is written over the old one, or while the old content is copied back, the target is never
// shorter than the copy; killed after the overwrite, before the copy is removed, the target holds the whole
// new content, here shorter than the copy. The copy is always the whole old content.
TEST_F(FileReplacementTest, ACutTargetIsNeverShorterThanItsCopy) {
    const std::string old(400000, 'o');
    const std::string content(100000, 'n');
    enum class Kill { DuringOverwrite, DuringPutBack, BeforeTheCopyIsRemoved };
    for (const Kill kill : {Kill::DuringOverwrite, Kill::DuringPutBack, Kill::BeforeTheCopyIsRemoved}) {
        const std::string where = "kill " + std::to_string(static_cast<int>(kill));
        const RoadSetup setup = MakeRoad(folder / where, Road::WithCopy, old);
        const fs::path dir = setup.target.parent_path();
        const ino_t inode = Status(setup.target).st_ino;
        const int result = RunAsWriter(setup, [&] {
            NFileReplacement replacement;
            if (!BeginWriting(replacement, setup.target, content) || !replacement.Flush()) {
                return 10;
            }
            faultsOn = true;
            if (kill == Kill::DuringOverwrite) {
                faults.killInode = inode;
                return replacement.Place() ? 0 : 11;
            }
            if (kill == Kill::BeforeTheCopyIsRemoved) {
                faults.killAtCopyRemoval = true;
                return replacement.Place() ? 0 : 12;
            }
            if (!replacement.Place(true)) {
                return 13;
            }
            faults.killInode = inode;
            return replacement.PutBack() ? 0 : 14;
        });
        EXPECT_EQ(result, -SIGKILL) << where;
        const std::vector<std::string> copies = HiddenFiles(dir, "scene.dxf", "old");
        ASSERT_EQ(copies.size(), 1u) << where;
        EXPECT_TRUE(ReadFileBytes(dir / copies[0]) == old) << where;
        const std::string now = ReadFileBytes(setup.target);
        if (kill == Kill::BeforeTheCopyIsRemoved) {
            EXPECT_TRUE(now == content) << where;
            EXPECT_LT(now.size(), old.size()) << where;
        } else {
            EXPECT_TRUE(now != content && now != old) << where << ": not cut";
            EXPECT_GE(now.size(), old.size()) << where;
        }
    }
}

} // namespace replacementtest
