// The copy of the old content kept beside a target written in place: made whole before it takes its name,
// the writer's alone when it cannot carry the target's owner, put back when an overwrite fails or is
// abandoned, and never longer than a target cut while it is written.
#include "filereplacementfixture.h"

namespace replacementtest {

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
