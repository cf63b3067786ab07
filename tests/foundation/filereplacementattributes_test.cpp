// What a replacement carries from the old file: the staging file stays owner-only until its owner and group
// are settled, never takes the old file's set-id bits or capabilities, carries owner, group, ACL and extended
// attributes, all read from the file Begin examined; a new target gets the permissions of any new file.
#include "filereplacementfixture.h"

#include <sys/prctl.h>

namespace replacementtest {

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

// Writes the text into a file of /proc/self that takes one write (a user namespace's mappings).
bool WriteMapping(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) {
        close(fd);
    }
    return written;
}

// Without /proc (a container, a chroot), or with a /proc that is a plain folder another user may write, the
// attributes of the file examined are read from a descriptor of it and the file-creation mask is never set:
// an existing target is renamed over with its own attributes, not written in place and not given those of
// whatever "self/fd/N" names there; a new one gets the permissions of any new file, not the mask a fake
// "self/status" tells.
TEST_F(FileReplacementTest, AttributesAndTheMaskNeverComeThroughAPath) {
    // The files are the unprivileged user's, in a folder of theirs that user reaches.
    const fs::path base = FolderWithAttributes(folder);
    const bool attributes = !base.empty();
    const fs::path in = zyn::zyntest::MakeTemporaryFolder(
        ((!attributes || base == folder ? fs::temp_directory_path() : base) / "zynproc.").string());
    const auto giveToTheUser = [](const fs::path& path) {
        return !zyn::zyntest::SwitchesToOtherUser() ||
               chown(path.c_str(), zyn::zyntest::UnprivilegedUser, zyn::zyntest::UnprivilegedGroup) == 0;
    };
    ASSERT_TRUE(giveToTheUser(in));
    const fs::path decoy = in / "decoy";
    WriteFileBytes(decoy, "decoy");
    if (attributes) {
        ASSERT_EQ(setxattr(decoy.c_str(), "user.decoy", "taken", 5, 0), 0);
    }
    // What the child found, as bits of its exit status.
    enum Fault : int {
        NotMounted = 1,
        Refused = 2,
        TookTheRoadInPlace = 4,
        KeptTheInode = 8,
        TookTheDecoysAttribute = 16,
        LostItsAttribute = 32,
        WrongMode = 64,
        SetTheMask = 128
    };
    struct Case {
        const char* label;
        // /proc is a plain folder another user may write, with "self/status" and "self/fd/N" of its own.
        bool fake;
        bool exists;
    };
    const Case cases[] = {{"no /proc, an existing target", false, true},
                          {"no /proc, a new target", false, false},
                          {"a /proc another user made, an existing target", true, true},
                          {"a /proc another user made, a new target", true, false}};
    for (const Case& c : cases) {
        const fs::path target =
            in / (std::string(c.fake ? "fake" : "none") + (c.exists ? "old" : "new") + ".obj");
        ino_t inode = 0;
        if (c.exists) {
            WriteFileBytes(target, "old");
            ASSERT_EQ(chmod(target.c_str(), 0640), 0);
            if (attributes) {
                ASSERT_EQ(setxattr(target.c_str(), "user.kept", "own", 3, 0), 0);
            }
            ASSERT_TRUE(giveToTheUser(target));
            inode = Status(target).st_ino;
        }
        // An unprivileged user, in a user and mount namespace of its own (mapped to itself), replaces /proc
        // there as a container or chroot leaves it.
        const int result = zyn::zyntest::RunAsOtherUser([&] {
            const uid_t user = getuid();
            const gid_t group = getgid();
            // A process whose user was just switched cannot write its own /proc/self files until it is
            // dumpable again.
            if (prctl(PR_SET_DUMPABLE, 1) != 0 || unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
                !WriteMapping("/proc/self/setgroups", "deny") ||
                !WriteMapping("/proc/self/uid_map",
                              std::to_string(user) + " " + std::to_string(user) + " 1") ||
                !WriteMapping("/proc/self/gid_map",
                              std::to_string(group) + " " + std::to_string(group) + " 1") ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", "/proc", "tmpfs", 0, "mode=1777") != 0) {
                return static_cast<int>(NotMounted);
            }
            if (c.fake) {
                std::error_code failed;
                fs::create_directories("/proc/self/fd", failed);
                WriteFileBytes("/proc/self/status", "Name:\tzyn\nUmask:\t0000\n");
                for (int fd = 0; fd < 256; ++fd) {
                    fs::create_symlink(decoy, "/proc/self/fd/" + std::to_string(fd), failed);
                }
            }
            int found = 0;
            replacementtest::faults.umaskCalls = 0;
            faultsOn = true;
            NFileReplacement replacement;
            if (!replacement.Begin(target.c_str())) {
                return static_cast<int>(Refused);
            }
            if (replacement.GetStatus() == NFileReplacement::WriteInPlace) {
                found |= TookTheRoadInPlace;
            }
            if (write(replacement.GetDescriptor(), "new", 3) != 3 || !replacement.Commit()) {
                return found | Refused;
            }
            faultsOn = false;
            if (replacementtest::faults.umaskCalls != 0) {
                found |= SetTheMask;
            }
            if (c.exists && Status(target).st_ino == inode) {
                found |= KeptTheInode;
            }
            if (attributes && !ExtendedAttribute(target, "user.decoy").empty()) {
                found |= TookTheDecoysAttribute;
            }
            if (attributes && c.exists && ExtendedAttribute(target, "user.kept") != "own") {
                found |= LostItsAttribute;
            }
            if ((Status(target).st_mode & 07777) != (c.exists ? 0640u : 0644u)) {
                found |= WrongMode;
            }
            return found;
        });
        ASSERT_NE(result, 90) << "the child could not become the unprivileged user";
        ASSERT_NE(result, NotMounted) << "no user and mount namespace: /proc cannot be replaced here";
        EXPECT_EQ(result & Refused, 0) << c.label;
        EXPECT_EQ(result & TookTheRoadInPlace, 0) << c.label << ": the attributes read as unreadable";
        EXPECT_EQ(result & KeptTheInode, 0) << c.label << ": written in place";
        EXPECT_EQ(result & TookTheDecoysAttribute, 0) << c.label << ": attributes read through self/fd/N";
        EXPECT_EQ(result & LostItsAttribute, 0) << c.label;
        EXPECT_EQ(result & WrongMode, 0)
            << c.label << ": mode " << std::oct << (Status(target).st_mode & 07777);
        EXPECT_EQ(result & SetTheMask, 0) << c.label << ": the file-creation mask was set to be read";
        EXPECT_GE(result, 0) << c.label << ": ended by a signal";
        EXPECT_EQ(ReadFileBytes(target), "new") << c.label;
        EXPECT_TRUE(HiddenFiles(in, target.filename().string()).empty()) << c.label;
    }
    fs::remove_all(in);
}

} // namespace replacementtest
