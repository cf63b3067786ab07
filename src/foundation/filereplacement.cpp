// NFileReplacement: a staging file written whole and flushed, then renamed over the target with the old
// file's attributes, or copied over the target in place under a lock, after room is reserved and a copy of
// the old content is kept beside it: the roads and their states. Hidden names are made in
// filereplacementnames.cpp, copies of content in filereplacementcopy.cpp.
#include "foundation/filereplacement.h"

#include "foundation/fileattributes.h"
#include "foundation/filelock.h"
#include "foundation/filereplacementcopy.h"
#include "foundation/filereplacementnames.h"
#include "foundation/memoryrefusal.h"
#include "foundation/stopsignals.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zyn {

using namespace replacing;

namespace {

// The length of a path without its trailing separators (a lone "/" stays).
std::size_t LengthWithoutTrailingSeparators(const char* path) {
    std::size_t length = std::strlen(path);
    while (length > 1 && path[length - 1] == '/') {
        --length;
    }
    return length;
}

// The temporary folder with a trailing separator: $TMPDIR when it names one, else /tmp; invalid when memory
// refused it.
NString TemporaryFolder() {
    const char* named = std::getenv("TMPDIR");
    NString folder(named != nullptr && *named == '/' ? named : "/tmp");
    if (folder.IsValid() && folder[folder.GetLen() - 1] != '/') {
        folder += '/';
    }
    return folder;
}

// Whether users other than this one may make names in the folder: another owner, or write bits for the
// group or others (a folder that cannot be examined counts as shared).
bool OthersMayWriteFolder(int folder) {
    struct stat info {};
    if (fstat(folder, &info) != 0) {
        return true;
    }
    return info.st_uid != geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Begin's test of the target: examined is the descriptor, opened as a path, of the file that the name own
// held in the folder of descriptor at (-1 when it could not be opened, openFailure the errno value), and name
// is the target as messages show it. Ready, or the status of its refusal with its errno value and message;
// the target's status when it exists.
NFileReplacement::Status CheckReplacedTarget(int at, const char* own, const NString& name, int examined,
                                             int openFailure, NFileReplacement::Kind how, int& number,
                                             NString& text, bool& exists, struct stat& old) {
    exists = examined >= 0 && fstat(examined, &old) == 0;
    const int failure = examined >= 0 ? errno : openFailure;
    if (!exists && failure != ENOENT) {
        // A name too long, a folder that may not be searched, a file where a folder should be.
        number = failure;
        text = Text("Unable to create file ", name, ": ", std::strerror(number));
        return NFileReplacement::TargetRefused;
    }
    NFileReplacement::Status refused = NFileReplacement::Ready;
    if (exists && S_ISLNK(old.st_mode)) {
        refused = NFileReplacement::TargetIsLink;
        number = ELOOP;
        text = Text("Unable to create file ", name, ": ") + name + " is a symbolic link";
    } else if (exists && how == NFileReplacement::CreateOnly) {
        refused = NFileReplacement::TargetExists;
        number = EEXIST;
        text = Text("Unable to create file ", name, ": ") + name + " exists";
    } else if (exists && S_ISCHR(old.st_mode)) {
        refused = NFileReplacement::WriteInPlace;
    } else if (exists && !S_ISREG(old.st_mode)) {
        refused = NFileReplacement::TargetNotRegular;
        number = EISDIR;
        text = Text("Unable to create file ", name, ": ") + name + " is not a regular file";
    } else if (exists && faccessat(at, own, W_OK, AT_EACCESS) != 0) {
        refused = NFileReplacement::TargetReadOnly;
        number = errno;
        text = Text("Can't overwrite ", name, ". File is read-only.");
    }
    return refused;
}

// A descriptor of the regular file examined (held as a path only) that its attributes can be read from
// without a path: the name opened again for reading (without touching its access time where this user may
// ask that), else for writing (a file this user may write but not read), and taken only when it is the file
// examined, the same device and inode. The descriptor, or -1 when none could be opened.
int OpenExamined(int at, const char* own, const struct stat& examined) {
    for (const int access : {O_RDONLY | O_NOATIME, O_RDONLY, O_WRONLY}) {
        const int opened = openat(at, own, access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (opened < 0) {
            continue;
        }
        struct stat info {};
        if (fstat(opened, &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == examined.st_dev &&
            info.st_ino == examined.st_ino) {
            return opened;
        }
        close(opened);
        return -1;
    }
    return -1;
}

NString NoCopyText(const NString& target) {
    return Text("Writing ", target, " in place: a failed write cannot keep its old content");
}

NString TookNameText(const NString& target) {
    return Text("Can't overwrite ", target,
                ": another file took its name while it was written; it was left as it was");
}

NString SplitLinkText(const NString& target) {
    return Text("Replacing ", target,
                " splits its hard links: its folder may be written by other users, so it is written as a new "
                "file and its other names keep the old content");
}

} // namespace

NFileReplacement::~NFileReplacement() {
    Discard();
}

bool NFileReplacement::Fail(Status code, int number, const NString& text) {
    if (number == ENOMEM) {
        NoteMemoryRefusal();
    }
    status = code;
    errorNumber = number;
    message = text;
    // A failure names every file it leaves beside the target.
    if (!leftBehind.IsEmpty()) {
        message += "; ";
        message += leftBehind;
    }
    return false;
}

bool NFileReplacement::FailForMemory() {
    return Fail(NotCreated, ENOMEM, Text("Unable to create file ", target, ": ", std::strerror(ENOMEM)));
}

// The innermost folder scope of this thread: the call's own, never another thread's.
static thread_local const NFileReplacementFolderScope* innermostFolderScope = nullptr;

NFileReplacementFolderScope::NFileReplacementFolderScope(int folder, const char* path) noexcept
    : folder(folder), path(path), outer(innermostFolderScope) {
    innermostFolderScope = this;
}

NFileReplacementFolderScope::~NFileReplacementFolderScope() {
    innermostFolderScope = outer;
}

int NFileReplacementFolderScope::FolderOf(const char* path) noexcept {
    for (const NFileReplacementFolderScope* scope = innermostFolderScope; scope != nullptr && path != nullptr;
         scope = scope->outer) {
        if (scope->folder >= 0 && scope->path != nullptr && std::strcmp(scope->path, path) == 0) {
            return scope->folder;
        }
    }
    return -1;
}

bool NFileReplacement::Begin(const char* path, Kind how) {
    return BeginIn(NFileReplacementFolderScope::FolderOf(path), path, how);
}

bool NFileReplacement::BeginIn(int givenFolder, const char* path, Kind how) {
    Discard();
    ReadFileSizeLimit();
    status = Ready;
    errorNumber = 0;
    message.Empty();
    notice.Empty();
    leftBehind.Empty();
    kind = how;
    target = path != nullptr ? path : "";
    return BeginWrite(givenFolder, path);
}

bool NFileReplacement::BeginWrite(int givenFolder, const char* path) {
    if (path == nullptr || *path == '\0') {
        return Fail(NoTarget, ENOENT, NString("Unable to create file: no file name"));
    }
    if (!target.IsValid()) {
        return FailForMemory();
    }
    // The folder part keeps its separator; the target's own name is what follows it ("." for "/").
    const std::size_t length = LengthWithoutTrailingSeparators(path);
    std::size_t ownAt = length;
    while (ownAt > 0 && path[ownAt - 1] != '/') {
        --ownAt;
    }
    folder.Assign(static_cast<int>(ownAt), path);
    if (ownAt < length) {
        entry.Assign(static_cast<int>(length - ownAt), path + ownAt);
    } else {
        entry = ".";
    }
    if (!folder.IsValid() || !entry.IsValid()) {
        // An invalid name reads "": it would name the current folder or no file at all.
        return FailForMemory();
    }
    // The folder is resolved here once; a folder this user may search but not read is held as a path.
    const char* folderPath = folder.IsEmpty() ? "." : folder.Buffer();
    folderDescriptor = givenFolder >= 0 ? fcntl(givenFolder, F_DUPFD_CLOEXEC, 0)
                                        : open(folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor < 0 && errno == EACCES && givenFolder < 0) {
        folderDescriptor = open(folderPath, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (folderDescriptor < 0) {
        // A missing folder, a name too long, a folder that may not be searched, a file where a folder
        // should be.
        const int failure = errno;
        return Fail(failure == ENOENT ? NotCreated : TargetRefused, failure,
                    Text("Unable to create file ", target, ": ", std::strerror(failure)));
    }
    examinedDescriptor = openat(folderDescriptor, entry.Buffer(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const int openFailure = errno;
    bool exists = false;
    struct stat old {};
    int number = 0;
    NString refusal;
    const Status checked = CheckReplacedTarget(folderDescriptor, entry.Buffer(), target, examinedDescriptor,
                                               openFailure, kind, number, refusal, exists, old);
    if (!exists && examinedDescriptor >= 0) {
        close(examinedDescriptor);
        examinedDescriptor = -1;
    }
    if (checked == Ready && exists) {
        // Attributes are read from a descriptor that holds the file, never through a path (without /proc, or
        // with one another user made, a path leads elsewhere): one that cannot be opened leaves them
        // unreadable, and the road in place keeps them.
        // Put in the place of the descriptor held as a path, so that the descriptors the write opens next
        // are the ones they would be without it.
        const int held = OpenExamined(folderDescriptor, entry.Buffer(), old);
        if (held >= 0 && dup3(held, examinedDescriptor, O_CLOEXEC) >= 0) {
            close(held);
        } else if (held >= 0) {
            close(examinedDescriptor);
            examinedDescriptor = held;
        }
    }
    begunDevice = old.st_dev;
    begunInode = old.st_ino;
    if (checked == WriteInPlace) {
        // A device (/dev/null, /dev/full) has no content to keep and nothing could take its place: it is
        // written as it is.
        descriptor = openat(folderDescriptor, entry.Buffer(), O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (descriptor < 0) {
            descriptor = openat(folderDescriptor, entry.Buffer(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        }
        if (descriptor < 0) {
            const int failure = errno;
            return Fail(NotCreated, failure,
                        Text("Unable to create file ", target, ": ", std::strerror(failure)));
        }
        road = Road::Device;
        active = true;
        return true;
    }
    if (checked != Ready) {
        return Fail(checked, number, refusal);
    }
    const std::size_t shortLength =
        std::min(static_cast<std::size_t>(entry.GetLen()), HiddenNamePart(folderDescriptor));
    name.Assign(static_cast<int>(shortLength), entry.Buffer());
    if (!name.IsValid()) {
        DropStaging();
        return FailForMemory();
    }
    NString hidden;
    descriptor = CreateHiddenFile(folderDescriptor, "", name, ".new-", hidden);
    stagedBeside = descriptor >= 0;
    const int besideFailure = errno;
    if (stagedBeside) {
        newPath = folder + hidden;
        if (!newPath.IsValid()) {
            // Place renames and Discard removes the staging file by this path: without it neither could.
            unlinkat(folderDescriptor, hidden.Buffer(), 0);
            DropStaging();
            return FailForMemory();
        }
    }
    if (descriptor < 0 && exists && (besideFailure == EACCES || besideFailure == EPERM)) {
        // A folder that takes no new file from this user, with a file the user may write: the content is
        // staged in the temporary folder and copied over the target in place.
        const NString temporary = TemporaryFolder();
        if (!temporary.IsValid()) {
            DropStaging();
            return FailForMemory();
        }
        descriptor = CreateHiddenFile(AT_FDCWD, temporary.Buffer(), name, ".new-", newPath);
        if (descriptor < 0 && errno == ENOMEM) {
            DropStaging();
            return FailForMemory();
        }
        if (descriptor < 0) {
            const int failure = errno;
            return Fail(NotCreated, failure,
                        Text("Unable to create file ", target,
                             ": its folder takes no new file and the temporary folder ", temporary.Buffer()) +
                            " takes none either: " + std::strerror(failure));
        }
    }
    if (descriptor < 0) {
        const int failure = stagedBeside || exists ? errno : besideFailure;
        newPath.Empty();
        return Fail(NotCreated, failure,
                    Text("Unable to create file ", target, ": ", std::strerror(failure)));
    }
    syncDescriptor = dup(descriptor);
    const int dupFailure = errno;
    active = true;
    if (syncDescriptor < 0) {
        DropStaging();
        return Fail(NotCreated, dupFailure,
                    Text("Unable to create file ", target, ": ", std::strerror(dupFailure)));
    }
    bool splitsLink = false;
    if (!ChooseRoad(exists, old, road, splitsLink)) {
        const Status refused = status;
        const int failure = errorNumber;
        const NString text = message;
        DropStaging();
        return Fail(refused, failure, text);
    }
    if (road == Road::InPlaceWithCopy || road == Road::InPlaceWithoutCopy) {
        status = WriteInPlace;
    }
    if (road == Road::InPlaceWithoutCopy) {
        notice = NoCopyText(target);
        message = notice;
    } else if (splitsLink) {
        notice = SplitLinkText(target);
    }
    return true;
}

bool NFileReplacement::ChooseRoad(bool exists, const struct stat& old, Road& chosen, bool& splitsLink) {
    splitsLink = false;
    chosen = Road::Rename;
    if (!exists) {
        return true;
    }
    // A rename gives the target the staging file's inode: it keeps the old file's owner only for root or
    // the owner, its group only where this user may give it, its attributes only where they can be read.
    Attributes attributes;
    errno = 0;
    const bool keeps = stagedBeside && (geteuid() == 0 || old.st_uid == geteuid()) &&
                       MayTakeGroup(old.st_gid) && ReadAttributes(examinedDescriptor, attributes);
    if (!keeps && errno == ENOMEM) {
        // What memory refused decides no road: the write fails for it.
        return Fail(NotReplaced, ENOMEM, Text("Can't overwrite ", target, ": ", std::strerror(ENOMEM)));
    }
    if (old.st_nlink > 1 && OthersMayWriteFolder(folderDescriptor)) {
        // Another user may have made that link to a file this user should never write through.
        if (!keeps) {
            return Fail(TargetRefused, EPERM,
                        Text("Can't overwrite ", target,
                             ": it has other hard links in a folder that other users may write, and a new "
                             "file could not keep its owner, group or attributes"));
        }
        splitsLink = true;
        return true;
    }
    if (keeps && old.st_nlink <= 1) {
        return true;
    }
    // In place; the copy of the old content needs a readable target and a folder that takes a new file.
    const bool readable = faccessat(folderDescriptor, entry.Buffer(), R_OK, AT_EACCESS) == 0;
    chosen = stagedBeside && readable ? Road::InPlaceWithCopy : Road::InPlaceWithoutCopy;
    return true;
}

bool NFileReplacement::CarryAttributes(int to, bool exists, const struct stat& old) {
    if (!exists) {
        // Nothing of an old file is kept secret: the permissions of any new file.
        mode_t mask = 0;
        if (ReadUmask(mask)) {
            return GivePermissions(to, 0666 & ~mask);
        }
        // Where the system does not tell the file-creation mask, the permissions a new file of this folder
        // takes are read from one made for the purpose and removed at once: setting the mask to read it
        // would change it for every thread of the process for a moment.
        NString probe;
        const int made = CreateHiddenFile(folderDescriptor, "", name, ".new-", probe, 0666);
        if (made < 0) {
            return false;
        }
        struct stat taken {};
        const bool known = fstat(made, &taken) == 0;
        close(made);
        Remove(folder + probe, Text("The hidden file ", folder + probe, " beside ", target.Buffer()));
        return known && GivePermissions(to, taken.st_mode & 0666);
    }
    // Owner and group first, while the file is owner-only; then the permissions without the set-id bits
    // (given for the old content), then the attributes and the ACL.
    struct stat made {};
    if (fstat(to, &made) != 0) {
        return false;
    }
    const uid_t owner = made.st_uid != old.st_uid ? old.st_uid : static_cast<uid_t>(-1);
    const gid_t group = made.st_gid != old.st_gid ? old.st_gid : static_cast<gid_t>(-1);
    if ((owner != static_cast<uid_t>(-1) || group != static_cast<gid_t>(-1)) &&
        fchown(to, owner, group) != 0) {
        return false;
    }
    // The ACL before the permission bits: with an ACL the group bits are its mask, and given first they
    // would let the owning group read the file until the ACL closes it again.
    Attributes attributes;
    return ReadAttributes(examinedDescriptor, attributes) && WriteAttributes(to, attributes) &&
           GivePermissions(to, old.st_mode & 01777);
}

bool NFileReplacement::GivePermissions(int to, mode_t mode) {
    if (fchmod(to, mode) == 0) {
        return true;
    }
    // A file system that holds no permissions of its own (FAT, exFAT through FUSE) gives every file the same:
    // they are kept when they let the group and others do nothing more than asked.
    const int failure = errno;
    struct stat held {};
    if ((failure != ENOSYS && failure != EOPNOTSUPP) || fstat(to, &held) != 0 ||
        (held.st_mode & ~mode & 077) != 0) {
        errno = failure;
        return false;
    }
    if ((held.st_mode & 07777) != (mode & 07777)) {
        Tell(
            Text("The file system of ", target, " holds no permissions of a file (", std::strerror(failure)) +
            "): its files have those it gives every file");
    }
    return true;
}

void NFileReplacement::DropStaging() {
    keeping = false;
    for (int* held : {&descriptor, &syncDescriptor, &placedDescriptor}) {
        if (*held >= 0) {
            close(*held);
            *held = -1;
        }
    }
    for (NString* left : {&newPath, &keptPath}) {
        if (!left->IsEmpty() && road != Road::Device) {
            Remove(*left, Text("The hidden file ", *left, " beside ", target.Buffer()), true);
        }
        left->Empty();
    }
    DropBackup(true);
    for (int* held : {&examinedDescriptor, &folderDescriptor}) {
        if (*held >= 0) {
            close(*held);
            *held = -1;
        }
    }
    active = false;
    flushed = false;
    prepared = false;
}

const char* NFileReplacement::InFolder(const NString& path) const {
    const auto length = static_cast<std::size_t>(folder.GetLen());
    return std::strncmp(path.Buffer(), folder.Buffer(), length) == 0 ? path.Buffer() + length : path.Buffer();
}

void NFileReplacement::Remove(const NString& path, const NString& what, bool missingIsGone) {
    if (unlinkat(folderDescriptor, InFolder(path), 0) != 0 && !(missingIsGone && errno == ENOENT)) {
        const NString sentence = what + " could not be removed: " + std::strerror(errno);
        Tell(sentence);
        if (!leftBehind.IsEmpty()) {
            leftBehind += "; ";
        }
        leftBehind += sentence;
        if (status != Ready && status != WriteInPlace) {
            message += "; ";
            message += sentence;
        }
    }
}

void NFileReplacement::Tell(const NString& sentence) {
    if (!notice.IsEmpty()) {
        notice += "; ";
    }
    notice += sentence;
}

void NFileReplacement::TellFolderFlush(int failure) {
    if (failure == 0) {
        return;
    }
    Tell(Text("The folder of ", target, " could not be flushed to the device: ", std::strerror(failure)));
}

NString NFileReplacement::RefusalText(const char* path) {
    if (path == nullptr || *path == '\0') {
        return NString();
    }
    NString full;
    full.Assign(static_cast<int>(LengthWithoutTrailingSeparators(path)), path);
    const NString named(path);
    if (!full.IsValid() || !named.IsValid()) {
        NoteMemoryRefusal();
        return full.IsValid() ? named : full;
    }
    const int examined = open(full.Buffer(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const int openFailure = errno;
    int number = 0;
    NString text;
    bool exists = false;
    struct stat old {};
    CheckReplacedTarget(AT_FDCWD, full.Buffer(), named, examined, openFailure, Replace, number, text, exists,
                        old);
    if (!text.IsValid()) {
        NoteMemoryRefusal();
    }
    if (examined >= 0) {
        close(examined);
    }
    return text;
}

FILE* NFileReplacement::OpenPathStream(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) {
        return nullptr;
    }
    if (mode[0] == 'w') {
        if (!Begin(path)) {
            return nullptr;
        }
        FILE* stream = OpenStream(mode);
        if (stream == nullptr) {
            // The stream's buffer is the C library's: a refused one (ENOMEM) fails the write for memory.
            const int failure = errno;
            Discard();
            Fail(NotCreated, failure, Text("Unable to create file ", target, ": ", std::strerror(failure)));
        }
        return stream;
    }
    if (mode[0] == 'r' && std::strchr(mode, '+') == nullptr) {
        return OpenRegularStreamForReading(path, mode);
    }
    return std::fopen(path, mode);
}

bool NFileReplacement::CloseStream(FILE*& stream, bool ok) {
    if (stream != nullptr) {
        // fclose writes out what is still buffered: its failure (no room, a size limit, a device error) is
        // the write's reason unless an earlier write told one.
        const bool closed = std::fclose(stream) == 0;
        const int failure = errno;
        stream = nullptr;
        if (!closed && active && errorNumber == 0) {
            NoteWriteFailure(failure);
        }
        ok = closed && ok;
    }
    if (active) {
        if (ok) {
            return Commit();
        }
        Discard();
    }
    return ok;
}

void NFileReplacement::DiscardStream(FILE*& stream) {
    if (stream != nullptr) {
        std::fclose(stream);
        stream = nullptr;
    }
    Discard();
}

int NFileReplacement::ReleaseDescriptor() {
    const int released = descriptor;
    descriptor = -1;
    return released;
}

FILE* NFileReplacement::OpenStream(const char* mode) {
    if (descriptor < 0 || mode == nullptr) {
        return nullptr;
    }
    FILE* stream = fdopen(descriptor, mode);
    if (stream != nullptr) {
        descriptor = -1;
    }
    return stream;
}

bool NFileReplacement::Flush() {
    if (!active) {
        return Fail(NotReplaced, EBADF, Text("Unable to create file ", target, ": nothing was written"));
    }
    if (flushed) {
        return true;
    }
    // The content reaches the device before the target changes: a crash soon after leaves the old file or
    // the new one, never an empty one.
    int failure = 0;
    if (syncDescriptor >= 0 && fsync(syncDescriptor) != 0) {
        failure = errno;
    }
    if (descriptor >= 0) {
        const int closing = descriptor;
        descriptor = -1;
        if (close(closing) != 0 && failure == 0) {
            failure = errno;
        }
    }
    if (failure != 0) {
        DropStaging();
        return Fail(WriteFailed, failure,
                    Text("Unable to write file ", target, ": ", std::strerror(failure)) +
                        "; the file was left as it was");
    }
    flushed = true;
    return true;
}

bool NFileReplacement::Commit() {
    return Flush() && Place();
}

bool NFileReplacement::NoteWriteFailure(int number) {
    return Fail(WriteFailed, number, Text("Unable to write file ", target, ": ", std::strerror(number)));
}

void NFileReplacement::Discard() {
    if (active || descriptor >= 0 || syncDescriptor >= 0 || folderDescriptor >= 0 ||
        examinedDescriptor >= 0) {
        DropStaging();
    }
    road = Road::Rename;
}

bool NFileReplacement::Prepare() {
    ReadFileSizeLimit();
    if (!Flush()) {
        return false;
    }
    if (prepared || road == Road::Device) {
        prepared = true;
        return true;
    }
    struct stat examined {};
    examined.st_dev = begunDevice;
    examined.st_ino = begunInode;
    const bool ready =
        road == Road::Rename ? PrepareRename() : PrepareInPlace(road == Road::InPlaceWithCopy, examined);
    if (!ready) {
        DropStaging();
        return false;
    }
    prepared = true;
    return true;
}

bool NFileReplacement::Place(bool keepOld) {
    if (!Prepare()) {
        return false;
    }
    bool placed = true;
    if (road == Road::Rename) {
        placed = Rename(keepOld);
    } else if (road != Road::Device) {
        placed = Overwrite(keepOld);
    }
    if (!placed || !keeping) {
        keeping = false;
        DropStaging();
    }
    return placed;
}

bool NFileReplacement::StillNamed() {
    if (!prepared || road == Road::Device) {
        return true;
    }
    struct stat now {};
    const bool named = fstatat(folderDescriptor, entry.Buffer(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (!named && errno != ENOENT) {
        const int failure = errno;
        return Fail(NotReplaced, failure, Text("Can't overwrite ", target, ": ", std::strerror(failure)));
    }
    const bool inPlace = road == Road::InPlaceWithCopy || road == Road::InPlaceWithoutCopy;
    const bool existed = inPlace || examinedDescriptor >= 0;
    const dev_t device = inPlace ? placedOld.st_dev : begunDevice;
    const ino_t inode = inPlace ? placedOld.st_ino : begunInode;
    if (named != existed || (named && (now.st_dev != device || now.st_ino != inode))) {
        return Fail(NotReplaced, ESTALE, TookNameText(target));
    }
    return true;
}

bool NFileReplacement::PutBack() {
    if (!keeping) {
        return Fail(NotReplaced, EBADF, Text("Unable to put back ", target, ": nothing was kept"));
    }
    keeping = false;
    bool back = true;
    int failure = 0;
    // Where the old content stays when it cannot be put back, named before anything drops the name.
    NString kept;
    if (road == Road::Rename) {
        back = keptPath.IsEmpty()
                   ? unlinkat(folderDescriptor, entry.Buffer(), 0) == 0
                   : renameat(folderDescriptor, InFolder(keptPath), folderDescriptor, entry.Buffer()) == 0;
        failure = back ? 0 : errno;
        kept = keptPath;
        if (back) {
            keptPath.Empty();
            TellFolderFlush(SyncFolder(folderDescriptor));
        }
    } else {
        // The target is cut while its old content is copied back: the stop signals wait, as for the
        // overwrite, and the copy stays until the target is whole again.
        const NStopSignalGuard held;
        failure = CopyBack();
        back = failure == 0;
        kept = backupPath;
        if (back) {
            GiveBackSetIdBits();
        }
        DropBackup(back);
    }
    if (!back) {
        message = Text("Unable to put back the old content of ", target, ": ", std::strerror(failure));
        if (!kept.IsEmpty()) {
            message += Text("; it is kept in ", kept, "");
        }
        status = NotReplaced;
        errorNumber = failure;
        // What holds the old content stays.
        keptPath.Empty();
        backupPath.Empty();
    }
    DropStaging();
    return back;
}

void NFileReplacement::GiveBackSetIdBits() {
    if ((placedOld.st_mode & (S_ISUID | S_ISGID)) != 0 &&
        fchmod(placedDescriptor, placedOld.st_mode & 07777) != 0) {
        Tell(Text("The set-user-ID or set-group-ID bit of ", target, " could not be given back: ") +
             std::strerror(errno));
    }
}

void NFileReplacement::Settle() {
    keeping = false;
    DropStaging();
}

bool NFileReplacement::PrepareRename() {
    // The name must still hold the file Begin examined, or still none: a file that took it meanwhile is
    // neither replaced nor asked for the owner and attributes of the new content.
    struct stat now {};
    const bool named = fstatat(folderDescriptor, entry.Buffer(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (!named && errno != ENOENT) {
        const int failure = errno;
        return Fail(NotReplaced, failure, Text("Can't overwrite ", target, ": ", std::strerror(failure)));
    }
    const bool exists = examinedDescriptor >= 0;
    if (named && kind == CreateOnly) {
        return Fail(TargetExists, EEXIST, Text("Unable to create file ", target, ": ") + target + " exists");
    }
    if (named && (!exists || now.st_dev != begunDevice || now.st_ino != begunInode)) {
        return Fail(NotReplaced, ESTALE, TookNameText(target));
    }
    // The file examined as it stands now: it may have gained links or lost its write permission.
    struct stat old {};
    if (exists && fstat(examinedDescriptor, &old) != 0) {
        const int failure = errno;
        return Fail(NotReplaced, failure, Text("Can't overwrite ", target, ": ", std::strerror(failure)));
    }
    if (named && faccessat(folderDescriptor, entry.Buffer(), W_OK, AT_EACCESS) != 0) {
        return Fail(TargetReadOnly, errno, Text("Can't overwrite ", target, ". File is read-only."));
    }
    Road chosen = Road::Rename;
    bool splitsLink = false;
    if (!ChooseRoad(exists, old, chosen, splitsLink)) {
        return false;
    }
    if (splitsLink && notice.IsEmpty()) {
        notice = SplitLinkText(target);
    }
    if (chosen == Road::InPlaceWithoutCopy) {
        return Fail(
            NotReplaced, EAGAIN,
            Text("Can't overwrite ", target,
                 ": it changed while it was written and can now only be written in place without a copy "
                 "of its old content; it was left as it was"));
    }
    if (chosen == Road::Rename && !CarryAttributes(syncDescriptor, exists, old)) {
        // A rename would lose what could not be carried (on some file systems even root cannot give the
        // owner): the content goes in place, its old content kept beside it.
        const int failure = errno;
        if (failure == ENOMEM || splitsLink ||
            faccessat(folderDescriptor, entry.Buffer(), R_OK, AT_EACCESS) != 0) {
            return Fail(
                NotReplaced, failure,
                Text("Can't overwrite ", target,
                     ": a new file could not keep its owner, group or attributes: ", std::strerror(failure)));
        }
        chosen = Road::InPlaceWithCopy;
    }
    if (chosen == Road::InPlaceWithCopy) {
        road = chosen;
        // Written through only when it is the file Begin examined, never one that took its name meanwhile.
        old.st_dev = begunDevice;
        old.st_ino = begunInode;
        return PrepareInPlace(true, old);
    }
    // The permissions and attributes just given reach the device with the content.
    if (fsync(syncDescriptor) != 0) {
        const int failure = errno;
        return Fail(WriteFailed, failure,
                    Text("Unable to write file ", target, ": ", std::strerror(failure)));
    }
    return true;
}

bool NFileReplacement::Rename(bool keepOld) {
    int failure = 0;
    bool linked = false;
    const char* staged = InFolder(newPath);
    if (keepOld && kind == Replace) {
        // The old file keeps a second name ".<name>.old-XXXXXX" until PutBack or Settle: whole, with its
        // owner and permissions, like a copy of old content. No old file: PutBack removes the new one.
        std::string taken;
        failure = TakeHiddenName(
            name, ".old-",
            [this](const std::string& candidate) {
                return linkat(folderDescriptor, entry.Buffer(), folderDescriptor, candidate.c_str(), 0) == 0
                           ? 0
                           : errno;
            },
            taken);
        if (failure == 0) {
            keptPath = folder + taken.c_str();
            if (!keptPath.IsValid()) {
                // Without the old file's second name PutBack would remove the target instead.
                unlinkat(folderDescriptor, taken.c_str(), 0);
                failure = ENOMEM;
            }
        }
        if (RefusedAsUnmade(failure) || failure == EMLINK) {
            // A file system that takes no hard links (vfat, exFAT) keeps the old file by a copy.
            failure = KeepRenamedCopy();
        } else if (failure == ENOENT) {
            // No old file.
            failure = 0;
        }
        keeping = failure == 0;
        if (failure == ESTALE) {
            return Fail(NotReplaced, failure, TookNameText(target));
        }
    }
    if (kind == CreateOnly) {
        // A new name only: naming fails when the target appeared meanwhile.
        failure = NameWithoutReplacing(folderDescriptor, staged, entry.Buffer(), linked);
    } else if (failure == 0 && renameat(folderDescriptor, staged, folderDescriptor, entry.Buffer()) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        return Fail(NotReplaced, failure, Text("Can't overwrite ", target, ": ", std::strerror(failure)));
    }
    if (linked) {
        Remove(newPath, Text("The second name ", newPath, " of ", target.Buffer()));
    }
    newPath.Empty();
    TellFolderFlush(SyncFolder(folderDescriptor));
    return true;
}

bool NFileReplacement::PrepareInPlace(bool withCopy, const struct stat& examined) {
    // Opened without following a link and without blocking on a FIFO put in its place meanwhile.
    placedDescriptor =
        openat(folderDescriptor, entry.Buffer(),
               (withCopy ? O_RDWR : O_WRONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (placedDescriptor < 0) {
        const int failure = errno;
        return Fail(NotReplaced, failure, Text("Can't overwrite ", target, ": ", std::strerror(failure)));
    }
    // The file opened is the one examined, and its links still allow writing through them: decided on the
    // descriptor, so that no name swapped meanwhile leads the write to another file.
    const auto stillTheTarget = [this](const struct stat& opened, const struct stat& expected) {
        if (!S_ISREG(opened.st_mode)) {
            return Fail(TargetNotRegular, EISDIR,
                        Text("Unable to create file ", target, ": ") + target + " is not a regular file");
        }
        if (opened.st_dev != expected.st_dev || opened.st_ino != expected.st_ino) {
            return Fail(NotReplaced, ESTALE, TookNameText(target));
        }
        if (opened.st_nlink > 1 && OthersMayWriteFolder(folderDescriptor)) {
            return Fail(NotReplaced, EPERM,
                        Text("Can't overwrite ", target,
                             ": it gained other hard links in a folder that other users may write while it "
                             "was written; it was left as it was"));
        }
        return true;
    };
    if (fstat(placedDescriptor, &placedOld) != 0) {
        const int failure = errno;
        return Fail(NotReplaced, failure, Text("Can't overwrite ", target, ": ", std::strerror(failure)));
    }
    if (!stillTheTarget(placedOld, examined)) {
        return false;
    }
    // One writer at a time overwrites the target, from the copy of its old content to the end: another one
    // waits for the lock, a while at most, and then overwrites the whole.
    const int locked = LockDescriptorWithin(placedDescriptor, true);
    if (locked == ETIMEDOUT) {
        return Fail(NotReplaced, locked,
                    Text("Can't overwrite ", target, ": ") + target + " is locked by another process");
    }
    if (locked != 0) {
        return Fail(NotReplaced, locked,
                    Text("Can't overwrite ", target, ": it could not be locked: ", std::strerror(locked)));
    }
    struct stat staged {};
    if (fstat(syncDescriptor, &staged) != 0 || fstat(placedDescriptor, &placedOld) != 0) {
        const int failure = errno;
        return Fail(NotReplaced, failure, Text("Can't overwrite ", target, ": ", std::strerror(failure)));
    }
    if (!stillTheTarget(placedOld, examined)) {
        return false;
    }
    if (withCopy) {
        const int failure = KeepCopy();
        if (failure != 0) {
            return Fail(NotReplaced, failure,
                        Text("Can't overwrite ", target,
                             ": no copy of its old content could be kept: ", std::strerror(failure)) +
                            "; it was left as it was");
        }
    }
    // Room for the whole new content before the first byte changes.
    const int reserved = ReserveRoom(placedDescriptor, staged.st_size);
    if (reserved != 0 && !(reserved == EOPNOTSUPP && withCopy)) {
        return Fail(
            NotReplaced, reserved,
            Text("Can't overwrite ", target, ": no room for its new content: ", std::strerror(reserved)) +
                "; it was left as it was");
    }
    return true;
}

bool NFileReplacement::Overwrite(bool keepOld) {
    const bool withCopy = backup >= 0;
    // The set-id bits were given for the old content: the new one never runs with them. Dropped before the
    // first byte changes, or the target is left as it was.
    if ((placedOld.st_mode & (S_ISUID | S_ISGID)) != 0 &&
        fchmod(placedDescriptor, placedOld.st_mode & 01777) != 0) {
        const int failure = errno;
        return Fail(
            NotReplaced, failure,
            Text("Can't overwrite ", target,
                 ": its set-user-ID or set-group-ID bit could not be dropped: ", std::strerror(failure)) +
                "; it was left as it was");
    }
    // Ctrl-C, a hang-up or SIGTERM from here waits until the target holds a whole content again (see
    // NStopSignalGuard for a host with other threads).
    const NStopSignalGuard held;
    // From here a killed write leaves the copy only: the staged content is read through its descriptor.
    Remove(newPath, Text("The staging file ", newPath, " of ", target.Buffer()));
    newPath.Empty();
    int failure = CopyContent(syncDescriptor, placedDescriptor);
    if (failure == 0 && fsync(placedDescriptor) != 0) {
        failure = errno;
    }
    if (failure == 0) {
        keeping = keepOld && withCopy;
        if (!keeping) {
            DropBackup(true);
        }
        return true;
    }
    NString text = Text("Unable to write file ", target, ": ", std::strerror(failure));
    if (withCopy && CopyBack() == 0) {
        GiveBackSetIdBits();
        DropBackup(true);
        text += "; its old content was put back";
    } else if (withCopy) {
        text += Text("; its old content is kept in ", backupPath, "");
        DropBackup(false);
    } else {
        text += "; its old content could not be kept";
    }
    return Fail(WriteFailed, failure, text);
}

void NFileReplacement::DropBackup(bool remove) {
    if (backup < 0) {
        return;
    }
    close(backup);
    backup = -1;
    if (remove) {
        Remove(backupPath, Text("The copy ", backupPath, " of the old content of ", target.Buffer()));
    }
    backupPath.Empty();
}

} // namespace zyn
