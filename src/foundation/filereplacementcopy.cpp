// The copies of a replacement: content copied whole from one file to another, room reserved for it, a copy of
// the old content kept beside a target (in place, or where the rename road cannot give it a second name) and
// copied back when an overwrite fails.
#include "foundation/filereplacementcopy.h"

#include "foundation/fileattributes.h"
#include "foundation/filereplacement.h"
#include "foundation/filereplacementnames.h"
#include "foundation/filesizelimit.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace zyn {

namespace replacing {

// Copies the whole content of one file over another from their starts, then cuts the second to that
// length (never empties it first, so that room reserved for it stays); 0, or the errno value of the step
// that failed.
int CopyContent(int from, int to) {
    // A piece the heap refuses is replaced by a smaller one on the stack: copying old content back never
    // fails for memory.
    char small[SmallCopyPiece];
    const std::unique_ptr<char[]> heap(new (std::nothrow) char[CopyPiece]);
    char* const piece = heap ? heap.get() : small;
    const std::size_t pieceSize = heap ? CopyPiece : SmallCopyPiece;
    off_t offset = 0;
    for (;;) {
        const ssize_t got = pread(from, piece, pieceSize, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return errno;
        }
        if (got == 0) {
            // Cut only when longer: a file system may refuse to set a length a file already has (fusefat).
            struct stat copied {};
            if (fstat(to, &copied) != 0) {
                return errno;
            }
            return copied.st_size <= offset || ftruncate(to, offset) == 0 ? 0 : errno;
        }
        ssize_t done = 0;
        while (done < got) {
            const auto size = static_cast<std::size_t>(got - done);
            if (GoesPastFileSizeLimit(offset + done, size)) {
                return EFBIG;
            }
            const ssize_t put = pwrite(to, piece + done, size, offset + done);
            if (put < 0 && errno != EINTR) {
                return errno;
            }
            if (put == 0) {
                return ENOSPC;
            }
            done += put > 0 ? put : 0;
        }
        offset += got;
    }
}

// Reserves room for a file of the given length without changing its length: 0, EFBIG past the process's
// file-size limit, or the errno value of fallocate (EOPNOTSUPP where the file system reserves nothing).
int ReserveRoom(int descriptor, off_t length) {
    if (GoesPastFileSizeLimit(0, static_cast<std::size_t>(length))) {
        return EFBIG;
    }
    if (length == 0) {
        return 0;
    }
    while (fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, length) != 0) {
        if (errno != EINTR) {
            return errno == ENOSYS ? EOPNOTSUPP : errno;
        }
    }
    return 0;
}

} // namespace replacing

using namespace replacing;

int NFileReplacement::KeepRenamedCopy() {
    // Read through a descriptor of its own, opened in the folder Begin resolved without following a link,
    // and only when it is the file Begin examined: a file that took its name meanwhile is not copied.
    const int old =
        openat(folderDescriptor, entry.Buffer(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (old < 0) {
        // No old file: nothing to keep, and PutBack removes the new one.
        return errno == ENOENT ? 0 : errno;
    }
    struct stat info {};
    int failure = fstat(old, &info) == 0 ? 0 : errno;
    if (failure == 0 && (!S_ISREG(info.st_mode) || info.st_dev != begunDevice || info.st_ino != begunInode)) {
        failure = ESTALE;
    }
    NString making;
    int made = -1;
    if (failure == 0) {
        made = CreateHiddenFile(folderDescriptor, "", name, ".part-", making);
        failure = made < 0 ? errno : 0;
    }
    if (failure == 0) {
        failure = ReserveRoom(made, info.st_size);
        failure = failure == EOPNOTSUPP ? 0 : failure;
    }
    if (failure == 0) {
        failure = CopyContent(old, made);
    }
    // What PutBack renames over the target is the old file again: its owner, group, permissions, ACL and
    // attributes, as the staged content was given them, from the file Begin examined.
    if (failure == 0 && !CarryAttributes(made, true, info)) {
        failure = errno != 0 ? errno : EPERM;
    }
    if (failure == 0 && fsync(made) != 0) {
        failure = errno;
    }
    close(old);
    if (made >= 0) {
        close(made);
    }
    if (failure == 0) {
        failure = NameCopy(making, keptPath);
    }
    if (failure != 0 && !making.IsEmpty()) {
        unlinkat(folderDescriptor, making.Buffer(), 0);
    }
    return failure;
}

int NFileReplacement::KeepCopy() {
    // Made under another hidden name, owner-only, and given its name only once it is whole, on the device
    // and carries its final owner, group, permissions and ACL: a file of that name is always one to restore
    // from.
    NString making;
    const int made = CreateHiddenFile(folderDescriptor, "", name, ".part-", making);
    if (made < 0) {
        return errno;
    }
    // An unfinished copy goes with its descriptor on every way out, std::bad_alloc from a step below too.
    struct Unfinished {
        int descriptor;
        int at;
        const NString& path;
        bool kept = false;
        ~Unfinished() {
            if (!kept) {
                close(descriptor);
                unlinkat(at, path.Buffer(), 0);
            }
        }
    } unfinished{made, folderDescriptor, making};
    int failure = ReserveRoom(made, placedOld.st_size);
    failure = failure == EOPNOTSUPP ? 0 : failure;
    if (failure == 0) {
        failure = CopyContent(placedDescriptor, made);
    }
    if (failure == 0) {
        // Readable by whoever could read the target and by no one else. Given the target's owner and group,
        // it takes the target's ACL (read from the file locked, never from its name) and read bits, and is
        // writable by its owner, so that it can be put back by hand; an ACL that cannot be carried leaves it
        // owner-only. A copy that cannot be given both stays the writer's alone, owner-only and without an
        // ACL: the ACL's entries for the owner and the group would name the writer and the writer's group.
        Attributes attributes;
        if (fchown(made, placedOld.st_uid, placedOld.st_gid) != 0) {
            if (fremovexattr(made, AccessAclAttribute) != 0 && errno != ENODATA && errno != ENOTSUP) {
                failure = errno;
            }
        } else if (ReadAttributes(placedDescriptor, attributes) && WriteAttributes(made, attributes) &&
                   !GivePermissions(made, (placedOld.st_mode & 0444) | S_IWUSR | S_IRUSR)) {
            failure = errno;
        }
        if (failure == 0 && fsync(made) != 0) {
            failure = errno;
        }
    }
    if (failure == 0) {
        failure = NameCopy(making, backupPath);
    }
    if (failure != 0) {
        return failure;
    }
    unfinished.kept = true;
    backup = made;
    return 0;
}

int NFileReplacement::CopyBack() {
    if (backup < 0) {
        return EBADF;
    }
    // First as long as the copy at least (a hole, no room taken): a target cut while its old content is
    // copied back is never shorter than the copy, as during the overwrite, and so never taken for a whole
    // new content.
    struct stat copy {};
    struct stat now {};
    if (fstat(backup, &copy) != 0 || fstat(placedDescriptor, &now) != 0) {
        return errno;
    }
    if (now.st_size < copy.st_size) {
        if (GoesPastFileSizeLimit(0, static_cast<std::size_t>(copy.st_size))) {
            return EFBIG;
        }
        if (ftruncate(placedDescriptor, copy.st_size) != 0) {
            return errno;
        }
    }
    const int failure = CopyContent(backup, placedDescriptor);
    if (failure != 0) {
        return failure;
    }
    return fsync(placedDescriptor) == 0 ? 0 : errno;
}

} // namespace zyn
