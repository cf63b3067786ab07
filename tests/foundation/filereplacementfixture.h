// What the tests of a file replacement share: the faults the code under test meets and the calls it makes,
// recorded (the stand-ins for the C library's calls are in filereplacementinterposers.cpp), the fixture with
// its temporary folder, and the roads of a replacement as a test sets them up.
#pragma once

#include "testsupport.h"

#include "common/childprocess.h"
#include "common/posixacl.h"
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
#include <functional>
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

inline bool recording = false;

inline std::string watchedPath;

inline std::vector<SettlingCall>& Calls() {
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
    // Calls of umask, counted.
    int umaskCalls = 0;
    // The calls a driver without hard links, renames that replace nothing or permissions (FAT and exFAT
    // through FUSE) refuses: renameat2 with RENAME_NOREPLACE and linkat answer EPERM, fchmod and fchown
    // ENOSYS.
    bool refuseNaming = false;
    bool refusePermissions = false;
};

inline std::atomic<bool> faultsOn{false};

inline Faults faults;

inline void Record(const char* what, int fd) {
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
inline bool IsCopy(int fd) {
    char held[4096];
    const ssize_t got = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), held, sizeof held);
    const std::string path(held, got > 0 ? static_cast<std::size_t>(got) : 0);
    return path.find(".old-") != std::string::npos || path.find(".part-") != std::string::npos;
}

// Makes the swap set, once.
inline void Swap() {
    faults.swapAtOwner = false;
    faults.swapAtCopy = false;
    (void)!rename(faults.swapFrom.c_str(), faults.swapTo.c_str());
}

// Counts a call on a copy of old content and ends the process at the step asked for.
inline void CopyStep(int fd) {
    if (!faultsOn || faults.killAtCopyStep <= 0) {
        return;
    }
    if (IsCopy(fd) && --faults.killAtCopyStep == 0) {
        raise(SIGKILL);
    }
}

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

inline RoadSetup MakeRoad(const fs::path& in, Road road, const std::string& old) {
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
inline int RunAsWriter(const RoadSetup& setup, const std::function<int()>& work) {
    const auto withTemporary = [&] {
        setenv("TMPDIR", setup.temporary.c_str(), 1);
        return work();
    };
    return setup.otherWriter ? RunAsOtherUser(withTemporary) : RunInChild(withTemporary);
}

// Begins a replacement of the path and writes the content into its new file: false when either failed.
inline bool BeginWriting(NFileReplacement& replacement, const fs::path& path, const std::string& content) {
    return replacement.Begin(path.c_str()) && write(replacement.GetDescriptor(), content.data(),
                                                    content.size()) == static_cast<ssize_t>(content.size());
}

// Begins, checks the road predicted, writes the content, flushes, runs the step given and places: 0 when
// placed, 1 when Place refused, 10 and above when a step before Place went wrong.
inline int WriteThrough(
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

// Leaves the given bytes free on the file system of the folder, filling the rest with one file; false when
// it could not.
inline bool LeaveFree(const fs::path& in, long long bytes) {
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

// A file system under the test's temporary folder, or /var/tmp, that takes user extended attributes; empty
// when neither does.
inline fs::path FolderWithAttributes(const fs::path& first) {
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

// Whether the user of RunAsOtherUser can read the bytes from any file of the folder.
inline bool OtherUserReads(const fs::path& in, const std::string& bytes) {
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

} // namespace replacementtest
