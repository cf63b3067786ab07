// How a file is replaced, by road: nothing changes the target before Place; a target a rename would change
// is written in place under a lock, after room is reserved; a hard link in a folder others may write is
// split; the content reaches the device before it takes the target's name; refusals name the system's
// reason; and on every road a fault leaves the old bytes or the whole new content. Attributes, hidden names
// and copies of old content have test files of their own beside this one.
#include "filereplacementfixture.h"

#include <sys/statfs.h>

#include <cstdlib>

namespace replacementtest {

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

// A driver that makes no rename that replaces nothing, no hard link and no permissions (FAT and exFAT through
// FUSE) takes every road: a new file, a new file only where none is, a file renamed over, a pair placed and
// then put back or settled, a file written in place with a copy of its old content (another user's, hard
// linked). Each write is whole, the old content is kept until then and put back when asked, nothing is left
// beside the target, and permissions the file system cannot hold are told.
TEST_F(FileReplacementTest, ADriverWithoutLinksOrPermissionsTakesEveryRoad) {
    enum class Way { New, NewOnly, Renamed, PairPutBack, PairSettled, InPlace };
    struct Refusal {
        const char* label;
        bool naming;
        bool permissions;
    };
    const Refusal refusals[] = {{"no naming without replacing", true, false},
                                {"no permissions", false, true},
                                {"neither", true, true}};
    const std::pair<Way, const char*> ways[] = {{Way::New, "new"},
                                                {Way::NewOnly, "new only"},
                                                {Way::Renamed, "renamed"},
                                                {Way::PairPutBack, "pair put back"},
                                                {Way::PairSettled, "pair settled"},
                                                {Way::InPlace, "in place"}};
    int index = 0;
    for (const Refusal& refusal : refusals) {
        for (const auto& [wayOfCase, wayLabel] : ways) {
            const Way way = wayOfCase;
            const std::string label = std::string(refusal.label) + ", " + wayLabel;
            const fs::path in = folder / std::to_string(index++);
            fs::create_directory(in);
            RoadSetup setup = MakeRoad(in, way == Way::InPlace ? Road::WithCopy : Road::Rename, "old");
            if (way == Way::New || way == Way::NewOnly) {
                fs::remove(setup.target);
            }
            const bool existed = fs::exists(setup.target);
            const std::set<std::string> entriesBefore = FolderEntries(setup.target.parent_path());
            faults.refuseNaming = refusal.naming;
            faults.refusePermissions = refusal.permissions;
            faultsOn = true;
            const int result = RunAsWriter(setup, [&] {
                NFileReplacement replacement;
                if (!replacement.Begin(setup.target.c_str(), way == Way::NewOnly
                                                                 ? NFileReplacement::CreateOnly
                                                                 : NFileReplacement::Replace) ||
                    write(replacement.GetDescriptor(), "new", 3) != 3 || !replacement.Flush()) {
                    std::fprintf(stderr, "%s\n", replacement.GetMessage().Buffer());
                    return 1;
                }
                const bool pair = way == Way::PairPutBack || way == Way::PairSettled;
                if (!replacement.Place(pair)) {
                    std::fprintf(stderr, "%s\n", replacement.GetMessage().Buffer());
                    return 2;
                }
                if (ReadFileBytes(setup.target) != "new") {
                    return 3;
                }
                if (way == Way::PairPutBack && !replacement.PutBack()) {
                    std::fprintf(stderr, "%s\n", replacement.GetMessage().Buffer());
                    return 4;
                }
                if (way == Way::PairSettled) {
                    replacement.Settle();
                }
                // A new file's permissions differ from the staging file's; the file system "holds" none.
                const std::string notice = replacement.GetNotice().Buffer();
                const bool told = notice.find("holds no permissions") != std::string::npos;
                if (refusal.permissions && !existed && !told) {
                    return 5;
                }
                return 0;
            });
            faultsOn = false;
            faults = Faults{};
            EXPECT_EQ(result, 0) << label;
            EXPECT_EQ(ReadFileBytes(setup.target), way == Way::PairPutBack ? "old" : "new") << label;
            if (way == Way::PairPutBack && !existed) {
                EXPECT_FALSE(fs::exists(setup.target)) << label;
            }
            if (way == Way::InPlace) {
                EXPECT_EQ(ReadFileBytes(setup.target.parent_path() / "second.dxf"), "new") << label;
            }
            std::set<std::string> entriesAfter = FolderEntries(setup.target.parent_path());
            if (!existed && way != Way::PairPutBack) {
                entriesAfter.erase(setup.target.filename().string());
            }
            EXPECT_EQ(entriesAfter, entriesBefore) << label;
        }
    }
}

// Whether the program is found on the PATH.
bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A FAT image mounted through FUSE (fusefat), whose driver makes no rename that replaces nothing, no hard
// link and no chmod: a new file, one only where none is, a file replaced, a pair placed and put back or
// settled each succeed whole, and nothing is left beside the target.
TEST_F(FileReplacementTest, AnExportOnFatThroughFuseTakesEveryRoad) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root mounts a FUSE image here";
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        GTEST_SKIP() << "/dev/fuse cannot be opened: " << std::strerror(errno);
    }
    if (!OnPath("fusefat") || !OnPath("mkfs.fat")) {
        GTEST_SKIP() << "fusefat or mkfs.fat is not installed (Debian packages fusefat and dosfstools)";
    }
    const fs::path image = folder / "fat.img";
    const fs::path mounted = folder / "fat";
    fs::create_directory(mounted);
    {
        std::FILE* made = std::fopen(image.c_str(), "wb");
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(ftruncate(fileno(made), 8 << 20), 0);
        std::fclose(made);
    }
    ASSERT_EQ(std::system(("mkfs.fat '" + image.string() + "' >/dev/null 2>&1").c_str()), 0);
    if (std::system(
            ("fusefat -o rw+ '" + image.string() + "' '" + mounted.string() + "' >/dev/null 2>&1").c_str()) !=
        0) {
        GTEST_SKIP() << "fusefat could not mount the image";
    }
    struct Unmount {
        const fs::path& at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{mounted};
    struct statfs system {};
    ASSERT_EQ(statfs(mounted.c_str(), &system), 0);
    ASSERT_EQ(static_cast<unsigned long>(system.f_type), 0x65735546ul) << "not a FUSE mount";
    enum class Way { New, NewOnly, Replaced, PairPutBack, PairSettled };
    const std::pair<Way, const char*> ways[] = {{Way::New, "new"},
                                                {Way::NewOnly, "new only"},
                                                {Way::Replaced, "replaced"},
                                                {Way::PairPutBack, "pair put back"},
                                                {Way::PairSettled, "pair settled"}};
    int index = 0;
    for (const auto& [way, label] : ways) {
        const fs::path target = mounted / ("scene" + std::to_string(index++) + ".obj");
        const bool existed = way != Way::New && way != Way::NewOnly;
        if (existed) {
            WriteFileBytes(target, "old content");
        }
        NFileReplacement replacement;
        ASSERT_TRUE(replacement.Begin(target.c_str(), way == Way::NewOnly ? NFileReplacement::CreateOnly
                                                                          : NFileReplacement::Replace))
            << label << ": " << replacement.GetMessage().Buffer();
        EXPECT_NE(replacement.GetStatus(), NFileReplacement::WriteInPlace) << label;
        ASSERT_EQ(write(replacement.GetDescriptor(), "new", 3), 3);
        const bool pair = way == Way::PairPutBack || way == Way::PairSettled;
        ASSERT_TRUE(replacement.Flush() && replacement.Place(pair))
            << label << ": " << replacement.GetMessage().Buffer();
        EXPECT_EQ(ReadFileBytes(target), "new") << label;
        if (way == Way::PairPutBack) {
            EXPECT_TRUE(replacement.PutBack()) << label << ": " << replacement.GetMessage().Buffer();
            EXPECT_EQ(ReadFileBytes(target), "old content") << label;
        } else if (way == Way::PairSettled) {
            replacement.Settle();
        }
        std::set<std::string> hidden;
        for (const std::string& entry : FolderEntries(mounted)) {
            if (!entry.empty() && entry[0] == '.') {
                hidden.insert(entry);
            }
        }
        EXPECT_TRUE(hidden.empty()) << label << ": " << (hidden.empty() ? "" : *hidden.begin());
    }
}

} // namespace replacementtest
