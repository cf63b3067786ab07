// Stand-ins for the C library's calls that settle a new file (fchmod, fchown, fallocate, fsetxattr, umask,
// and the flushes, writes and removals of common/syncwriteshim.h): each records its call while a test asks
// and meets the faults a test set, then passes the call on. Their definitions take the place of the C
// library's for the whole test program.
#include "filereplacementfixture.h"

#include "common/syncwriteshim.h"

extern "C" int fchmod(int fd, mode_t mode) noexcept {
    replacementtest::Record("fchmod", fd);
    replacementtest::CopyStep(fd);
    if (replacementtest::faultsOn && replacementtest::faults.refusePermissions) {
        errno = ENOSYS;
        return -1;
    }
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
    if (replacementtest::faultsOn && replacementtest::faults.refusePermissions) {
        errno = ENOSYS;
        return -1;
    }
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
    // The record's text is built only while a test records: the shortage tests refuse every allocation
    // the code under test makes, and this one is the test program's own.
    if (replacementtest::recording) {
        replacementtest::Record((std::string("fsetxattr ") + name).c_str(), fd);
    }
    replacementtest::CopyStep(fd);
    if (replacementtest::faultsOn && replacementtest::faults.refuseAttributes) {
        errno = EPERM;
        return -1;
    }
    return zyn::zyntest::NextDefinition<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr")(
        fd, name, value, size, flags);
}

extern "C" mode_t umask(mode_t mask) noexcept {
    if (replacementtest::faultsOn) {
        ++replacementtest::faults.umaskCalls;
    }
    return zyn::zyntest::NextDefinition<mode_t (*)(mode_t)>("umask")(mask);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned int flags) noexcept {
    if (replacementtest::faultsOn && replacementtest::faults.refuseNaming &&
        (flags & RENAME_NOREPLACE) != 0) {
        errno = EPERM;
        return -1;
    }
    return zyn::zyntest::NextDefinition<int (*)(int, const char*, int, const char*, unsigned int)>(
        "renameat2")(fromFolder, from, toFolder, to, flags);
}

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) noexcept {
    if (replacementtest::faultsOn && replacementtest::faults.refuseNaming) {
        errno = EPERM;
        return -1;
    }
    return zyn::zyntest::NextDefinition<int (*)(int, const char*, int, const char*, int)>("linkat")(
        fromFolder, from, toFolder, to, flags);
}
