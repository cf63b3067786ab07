// NFileReplacement: a staging file written whole and flushed, then renamed over the target with the old
// file's attributes, or copied over the target in place under a lock, after room is reserved and a copy of
// the old content is kept beside it.
#include "foundation/filereplacement.h"

#include "foundation/filelock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <new>
#include <pthread.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zyn {

namespace {

// A hidden file's name: "." + the target's name (cut so that the whole stays within the folder's name limit)
// + ".new-" (a staging file), ".part-" or ".old-" (a copy of old content) + six random characters.
constexpr std::size_t RandomLength = 6;
constexpr std::size_t HiddenNameExtra = 1 + sizeof(".part-") - 1 + RandomLength;
// The name limit where the folder's own cannot be read.
constexpr long DefaultNameMax = 255;
constexpr int NameAttempts = 100;
// The piece a copy of a file's content moves at a time.
constexpr std::size_t CopyPiece = 64 * 1024;
// The kernel's bounds on an extended attribute's list and value.
constexpr std::size_t MaxAttributeBytes = 64 * 1024;
constexpr const char* AclAccess = "system.posix_acl_access";

std::string RandomSuffix() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator(
        std::random_device{}() ^ static_cast<std::uint64_t>(getpid()) ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::string suffix(RandomLength, 'X');
    for (char& c : suffix) {
        c = letters[generator() % (sizeof letters - 1)];
    }
    return suffix;
}

std::string WithoutTrailingSeparators(const char* path) {
    std::string name(path);
    while (name.size() > 1 && name.back() == '/') {
        name.pop_back();
    }
    return name;
}

NString Text(const char* first, const NString& name, const char* second, const char* third = "") {
    NString text(first);
    text += name;
    text += second;
    text += third;
    return text;
}

// The longest piece of a target's name that its hidden names in the folder ("" for the current one) take:
// the folder's own name limit less the dot, the longest kind and the random characters.
std::size_t HiddenNamePart(const std::string& folder) {
    const long limit = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    const auto usable = static_cast<std::size_t>(limit > 0 ? limit : DefaultNameMax);
    return usable > HiddenNameExtra ? usable - HiddenNameExtra : 1;
}

// Creates a file of a unique hidden name in the folder ("" for the current one), owner-only; its
// descriptor, or -1 with errno set.
int CreateHiddenFile(const std::string& folder, const NString& name, const char* kind, NString& path) {
    int failure = EEXIST;
    for (int attempt = 0; attempt < NameAttempts && failure == EEXIST; ++attempt) {
        const std::string candidate = folder + "." + name.Buffer() + kind + RandomSuffix();
        const int made = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made >= 0) {
            path = candidate.c_str();
            return made;
        }
        failure = errno;
    }
    errno = failure;
    return -1;
}

// The temporary folder with a trailing separator: $TMPDIR when it names one, else /tmp.
std::string TemporaryFolder() {
    const char* named = std::getenv("TMPDIR");
    std::string folder = named != nullptr && *named == '/' ? named : "/tmp";
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

// Copies the whole content of one file over another from their starts, then cuts the second to that
// length (never empties it first, so that room reserved for it stays); 0, or the errno value of the step
// that failed.
int CopyContent(int from, int to) {
    std::unique_ptr<char[]> piece(new (std::nothrow) char[CopyPiece]);
    if (!piece) {
        return ENOMEM;
    }
    off_t offset = 0;
    for (;;) {
        const ssize_t got = pread(from, piece.get(), CopyPiece, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return errno;
        }
        if (got == 0) {
            return ftruncate(to, offset) == 0 ? 0 : errno;
        }
        ssize_t done = 0;
        while (done < got) {
            const auto size = static_cast<std::size_t>(got - done);
            if (PassesFileSizeLimit(offset + done, size)) {
                return EFBIG;
            }
            const ssize_t put = pwrite(to, piece.get() + done, size, offset + done);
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
    if (PassesFileSizeLimit(0, static_cast<std::size_t>(length))) {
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

// Flushes a folder so that a name made or changed in it is kept: 0, or the errno value of the failure.
int SyncFolder(const NString& folder) {
    const int held = open(folder.IsEmpty() ? "." : folder.Buffer(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (held < 0) {
        return errno;
    }
    const int failure = fsync(held) == 0 || errno == EINVAL ? 0 : errno;
    close(held);
    return failure;
}

// Whether users other than this one may make names in the folder: another owner, or write bits for the
// group or others (a folder that cannot be examined counts as shared).
bool OthersMayWriteFolder(const NString& folder) {
    struct stat info {};
    if (stat(folder.IsEmpty() ? "." : folder.Buffer(), &info) != 0) {
        return true;
    }
    return info.st_uid != geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Whether this process may give a file the group.
bool MayTakeGroup(gid_t group) {
    if (geteuid() == 0 || getegid() == group) {
        return true;
    }
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
    const int got = count > 0 ? getgroups(count, groups.data()) : 0;
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<std::size_t>(i)] == group) {
            return true;
        }
    }
    return false;
}

// The extended attributes a replacement carries (the ACL, user.*, trusted.* and security.* ones), read
// from the path without following a link: false when one cannot be read. File capabilities are given for
// the old content, like the set-id bits, and never carried.
using Attributes = std::vector<std::pair<std::string, std::string>>;
bool ReadAttributes(const char* path, Attributes& attributes) {
    attributes.clear();
    std::string names(MaxAttributeBytes, '\0');
    const ssize_t listed = llistxattr(path, names.data(), names.size());
    if (listed < 0) {
        return errno == ENOTSUP || errno == ENOSYS;
    }
    names.resize(static_cast<std::size_t>(listed));
    for (std::size_t at = 0; at < names.size();) {
        const std::string attribute = names.c_str() + at;
        at += attribute.size() + 1;
        if (attribute.empty() || attribute == "security.capability") {
            continue;
        }
        std::string value(MaxAttributeBytes, '\0');
        const ssize_t got = lgetxattr(path, attribute.c_str(), value.data(), value.size());
        if (got < 0) {
            return false;
        }
        value.resize(static_cast<std::size_t>(got));
        attributes.emplace_back(attribute, value);
    }
    return true;
}

// Gives the attributes to a file; the ACL last, so that the permission bits end as the old file's (its
// group bits are the ACL's mask). An attribute the file already holds with that value is left alone; an ACL
// the new file took from its folder's default ACL is removed when the old file had none.
bool WriteAttributes(int descriptor, const Attributes& attributes) {
    bool hasAcl = false;
    for (const auto& attribute : attributes) {
        hasAcl = hasAcl || attribute.first == AclAccess;
    }
    if (!hasAcl && fremovexattr(descriptor, AclAccess) != 0 && errno != ENODATA && errno != ENOTSUP) {
        return false;
    }
    for (const bool acl : {false, true}) {
        for (const auto& [attribute, value] : attributes) {
            if ((attribute == AclAccess) != acl) {
                continue;
            }
            std::string held(value.size() + 1, '\0');
            const ssize_t got = fgetxattr(descriptor, attribute.c_str(), held.data(), held.size());
            if (got == static_cast<ssize_t>(value.size()) && held.compare(0, value.size(), value) == 0) {
                continue;
            }
            if (fsetxattr(descriptor, attribute.c_str(), value.data(), value.size(), 0) != 0) {
                return false;
            }
        }
    }
    return true;
}

// The process's file-creation mask, read without changing it where the system tells it.
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
        }
    }
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

// Begin's test of the target: Ready, or the status of its refusal with errno value and message; the
// target's status when it exists.
NFileReplacement::Status CheckReplacedTarget(const char* path, NFileReplacement::Kind how, int& number,
                                             NString& text, bool& exists, struct stat& old) {
    const NString name(path);
    exists = lstat(WithoutTrailingSeparators(path).c_str(), &old) == 0;
    if (!exists && errno != ENOENT) {
        // A name too long, a folder that may not be searched, a file where a folder should be.
        number = errno;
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
    } else if (exists && faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) {
        refused = NFileReplacement::TargetReadOnly;
        number = errno;
        text = Text("Can't overwrite ", name, ". File is read-only.");
    }
    return refused;
}

NString NoCopyText(const NString& target) {
    return Text("Writing ", target, " in place: a failed write cannot keep its old content");
}

NString SplitLinkText(const NString& target) {
    return Text("Replacing ", target,
                " splits its hard links: its folder may be written by other users, so it is written as a new "
                "file and its other names keep the old content");
}

} // namespace

namespace {

// The soft file-size limit as last read. Writes of a value at a time (a C3D float, a scene field) would pay
// two system calls each if every write read the limit and its offset: the limit is read when a write of a
// file begins (Begin, Place, a writer's Write), and the offset only while a limit is set.
std::atomic<rlim_t> fileSizeLimit{RLIM_INFINITY};

} // namespace

void ReadFileSizeLimit() {
    rlimit limit{};
    fileSizeLimit.store(getrlimit(RLIMIT_FSIZE, &limit) == 0 ? limit.rlim_cur : RLIM_INFINITY,
                        std::memory_order_relaxed);
}

bool PassesFileSizeLimit(off_t offset, std::size_t size) {
    const rlim_t limit = fileSizeLimit.load(std::memory_order_relaxed);
    if (size == 0 || offset < 0 || limit == RLIM_INFINITY) {
        return false;
    }
    const auto start = static_cast<rlim_t>(offset);
    return start >= limit || size > limit - start;
}

std::size_t WriteStream(const void* bytes, std::size_t size, FILE* stream) {
    // The stream's position counts what it still buffers: the bytes reach the file at that offset.
    if (fileSizeLimit.load(std::memory_order_relaxed) != RLIM_INFINITY &&
        PassesFileSizeLimit(ftello(stream), size)) {
        errno = EFBIG;
        return 0;
    }
    return std::fwrite(bytes, 1, size, stream);
}

ssize_t WriteDescriptor(int descriptor, const void* bytes, std::size_t size) {
    if (fileSizeLimit.load(std::memory_order_relaxed) != RLIM_INFINITY &&
        PassesFileSizeLimit(lseek(descriptor, 0, SEEK_CUR), size)) {
        errno = EFBIG;
        return -1;
    }
    return write(descriptor, bytes, size);
}

NFileReplacement::~NFileReplacement() {
    Discard();
}

bool NFileReplacement::Fail(Status code, int number, const NString& text) {
    status = code;
    errorNumber = number;
    message = text;
    return false;
}

bool NFileReplacement::Begin(const char* path, Kind how) {
    Discard();
    ReadFileSizeLimit();
    status = Ready;
    errorNumber = 0;
    message.Empty();
    notice.Empty();
    kind = how;
    target = path != nullptr ? path : "";
    return BeginWrite(path);
}

bool NFileReplacement::BeginWrite(const char* path) {
    if (path == nullptr || *path == '\0' || !target.IsValid()) {
        return Fail(NoTarget, ENOENT, NString("Unable to create file: no file name"));
    }
    bool exists = false;
    struct stat old {};
    int number = 0;
    NString refusal;
    const Status checked = CheckReplacedTarget(path, kind, number, refusal, exists, old);
    begunDevice = old.st_dev;
    begunInode = old.st_ino;
    if (checked == WriteInPlace) {
        // A device (/dev/null, /dev/full) has no content to keep and nothing could take its place: it is
        // written as it is.
        descriptor = open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (descriptor < 0) {
            descriptor = open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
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
    const std::string full = WithoutTrailingSeparators(path);
    const std::size_t slash = full.rfind('/');
    folder = slash == std::string::npos ? "" : full.substr(0, slash + 1).c_str();
    std::string shortName = slash == std::string::npos ? full : full.substr(slash + 1);
    shortName.resize(std::min(shortName.size(), HiddenNamePart(folder.Buffer())));
    name = shortName.c_str();
    descriptor = CreateHiddenFile(folder.Buffer(), name, ".new-", newPath);
    stagedBeside = descriptor >= 0;
    const int besideFailure = errno;
    if (descriptor < 0 && exists && (besideFailure == EACCES || besideFailure == EPERM)) {
        // A folder that takes no new file from this user, with a file the user may write: the content is
        // staged in the temporary folder and copied over the target in place.
        const std::string temporary = TemporaryFolder();
        descriptor = CreateHiddenFile(temporary, name, ".new-", newPath);
        if (descriptor < 0) {
            const int failure = errno;
            return Fail(NotCreated, failure,
                        Text("Unable to create file ", target,
                             ": its folder takes no new file and the temporary folder ", temporary.c_str()) +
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
    const bool keeps = stagedBeside && (geteuid() == 0 || old.st_uid == geteuid()) &&
                       MayTakeGroup(old.st_gid) && ReadAttributes(target.Buffer(), attributes);
    if (old.st_nlink > 1 && OthersMayWriteFolder(folder)) {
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
    const bool readable = faccessat(AT_FDCWD, target.Buffer(), R_OK, AT_EACCESS) == 0;
    chosen = stagedBeside && readable ? Road::InPlaceWithCopy : Road::InPlaceWithoutCopy;
    return true;
}

bool NFileReplacement::CarryAttributes(bool exists, const struct stat& old) {
    if (!exists) {
        // Nothing of an old file is kept secret: the permissions of any new file.
        return fchmod(syncDescriptor, 0666 & ~CurrentUmask()) == 0;
    }
    // Owner and group first, while the staging file is owner-only; then the permissions without the set-id
    // bits (given for the old content), then the attributes and the ACL.
    struct stat made {};
    if (fstat(syncDescriptor, &made) != 0) {
        return false;
    }
    const uid_t owner = made.st_uid != old.st_uid ? old.st_uid : static_cast<uid_t>(-1);
    const gid_t group = made.st_gid != old.st_gid ? old.st_gid : static_cast<gid_t>(-1);
    if ((owner != static_cast<uid_t>(-1) || group != static_cast<gid_t>(-1)) &&
        fchown(syncDescriptor, owner, group) != 0) {
        return false;
    }
    // The ACL before the permission bits: with an ACL the group bits are its mask, and given first they
    // would let the owning group read the file until the ACL closes it again.
    Attributes attributes;
    return ReadAttributes(target.Buffer(), attributes) && WriteAttributes(syncDescriptor, attributes) &&
           fchmod(syncDescriptor, old.st_mode & 01777) == 0;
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
        if (!left->IsEmpty() && road != Road::Device && unlink(left->Buffer()) != 0 && errno != ENOENT) {
            Tell(Text("The hidden file ", *left, " beside ", target.Buffer()) +
                 " could not be removed: " + std::strerror(errno));
        }
        left->Empty();
    }
    DropBackup(true);
    active = false;
    flushed = false;
    prepared = false;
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
    int number = 0;
    NString text;
    bool exists = false;
    struct stat old;
    CheckReplacedTarget(path, Replace, number, text, exists, old);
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
            Discard();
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
        ok = std::fclose(stream) == 0 && ok;
        stream = nullptr;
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
    if (active || descriptor >= 0 || syncDescriptor >= 0) {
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

bool NFileReplacement::PutBack() {
    if (!keeping) {
        return Fail(NotReplaced, EBADF, Text("Unable to put back ", target, ": nothing was kept"));
    }
    keeping = false;
    bool back = true;
    int failure = 0;
    // Named in the text when the old content cannot be put back.
    const NString kept = road == Road::Rename ? keptPath : backupPath;
    if (road == Road::Rename) {
        back = keptPath.IsEmpty() ? unlink(target.Buffer()) == 0
                                  : std::rename(keptPath.Buffer(), target.Buffer()) == 0;
        failure = back ? 0 : errno;
        if (back) {
            keptPath.Empty();
            TellFolderFlush(SyncFolder(folder));
        }
    } else {
        failure = backup < 0 ? EBADF : CopyContent(backup, placedDescriptor);
        if (failure == 0 && fsync(placedDescriptor) != 0) {
            failure = errno;
        }
        back = failure == 0;
        if (back) {
            fchmod(placedDescriptor, placedOld.st_mode & 07777);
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

void NFileReplacement::Settle() {
    keeping = false;
    DropStaging();
}

bool NFileReplacement::PrepareRename() {
    // The target as it stands now decides again: it may have gone, become a link or gained links.
    int number = 0;
    NString refusal;
    bool exists = false;
    struct stat old {};
    const Status checked = CheckReplacedTarget(target.Buffer(), kind, number, refusal, exists, old);
    if (checked != Ready) {
        return Fail(checked == WriteInPlace ? TargetNotRegular : checked, number,
                    checked == WriteInPlace ? Text("Can't overwrite ", target, ": it is not a regular file")
                                            : refusal);
    }
    Road now = Road::Rename;
    bool splitsLink = false;
    if (!ChooseRoad(exists, old, now, splitsLink)) {
        return false;
    }
    if (splitsLink && notice.IsEmpty()) {
        notice = SplitLinkText(target);
    }
    if (now == Road::InPlaceWithoutCopy) {
        return Fail(
            NotReplaced, EAGAIN,
            Text("Can't overwrite ", target,
                 ": it changed while it was written and can now only be written in place without a copy "
                 "of its old content; it was left as it was"));
    }
    if (now == Road::Rename && !CarryAttributes(exists, old)) {
        // A rename would lose what could not be carried (on some file systems even root cannot give the
        // owner): the content goes in place, its old content kept beside it.
        const int failure = errno;
        if (splitsLink || faccessat(AT_FDCWD, target.Buffer(), R_OK, AT_EACCESS) != 0) {
            return Fail(
                NotReplaced, failure,
                Text("Can't overwrite ", target,
                     ": a new file could not keep its owner, group or attributes: ", std::strerror(failure)));
        }
        now = Road::InPlaceWithCopy;
    }
    if (now == Road::InPlaceWithCopy) {
        road = now;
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
    if (keepOld && kind == Replace) {
        // The old file keeps a second name ".<name>.old-XXXXXX" until PutBack or Settle: whole, with its
        // owner and permissions, like a copy of old content. No old file: PutBack removes the new one.
        failure = EEXIST;
        for (int attempt = 0; attempt < NameAttempts && failure == EEXIST; ++attempt) {
            const NString candidate = folder + "." + name + ".old-" + RandomSuffix().c_str();
            failure = link(target.Buffer(), candidate.Buffer()) == 0 ? 0 : errno;
            if (failure == 0) {
                keptPath = candidate;
            }
        }
        // A file system that takes no hard links (vfat, exFAT) keeps the old file by a copy.
        if (failure == EPERM || failure == EOPNOTSUPP || failure == EMLINK) {
            failure = KeepRenamedCopy();
        }
        failure = failure == ENOENT ? 0 : failure;
        keeping = failure == 0;
    }
    if (kind == CreateOnly) {
        // A new name only: the rename fails when the target appeared meanwhile. File systems without that
        // rename take a hard link, which fails the same way.
        if (renameat2(AT_FDCWD, newPath.Buffer(), AT_FDCWD, target.Buffer(), RENAME_NOREPLACE) != 0) {
            if ((errno == EINVAL || errno == ENOSYS) && link(newPath.Buffer(), target.Buffer()) == 0) {
                linked = true;
            } else {
                failure = errno;
            }
        }
    } else if (failure == 0 && std::rename(newPath.Buffer(), target.Buffer()) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        return Fail(NotReplaced, failure, Text("Can't overwrite ", target, ": ", std::strerror(failure)));
    }
    if (linked && unlink(newPath.Buffer()) != 0) {
        Tell(Text("The second name ", newPath, " of ", target.Buffer()) +
             " could not be removed: " + std::strerror(errno));
    }
    newPath.Empty();
    TellFolderFlush(SyncFolder(folder));
    return true;
}

int NFileReplacement::KeepRenamedCopy() {
    const int old = open(target.Buffer(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (old < 0) {
        return errno;
    }
    struct stat info {};
    NString making;
    int made = -1;
    int failure = fstat(old, &info) == 0 ? 0 : errno;
    if (failure == 0) {
        made = CreateHiddenFile(folder.Buffer(), name, ".part-", making);
        failure = made < 0 ? errno : 0;
    }
    if (failure == 0) {
        failure = CopyContent(old, made);
    }
    if (failure == 0) {
        // What is put back by a rename is the old file again: its owner and group where this user may give
        // them, and its permissions.
        if (fchown(made, info.st_uid, info.st_gid) != 0) {
            (void)!fchown(made, static_cast<uid_t>(-1), info.st_gid);
        }
        failure = fchmod(made, info.st_mode & 0777) == 0 && fsync(made) == 0 ? 0 : errno;
    }
    close(old);
    if (made >= 0) {
        close(made);
    }
    // Given its name only once whole: a file named ".old-" is always one to restore from.
    for (int attempt = 0; failure == 0 && keptPath.IsEmpty(); ++attempt) {
        const NString candidate = folder + "." + name + ".old-" + RandomSuffix().c_str();
        struct stat taken;
        if (attempt == NameAttempts) {
            failure = EEXIST;
        } else if (lstat(candidate.Buffer(), &taken) != 0 && errno == ENOENT) {
            if (std::rename(making.Buffer(), candidate.Buffer()) == 0) {
                keptPath = candidate;
            } else {
                failure = errno;
            }
        }
    }
    if (failure != 0 && !making.IsEmpty()) {
        unlink(making.Buffer());
    }
    return failure;
}

bool NFileReplacement::PrepareInPlace(bool withCopy, const struct stat& examined) {
    // Opened without following a link and without blocking on a FIFO put in its place meanwhile.
    placedDescriptor = open(target.Buffer(),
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
            return Fail(NotReplaced, ESTALE,
                        Text("Can't overwrite ", target,
                             ": another file took its name while it was written; it was left as it was"));
        }
        if (opened.st_nlink > 1 && OthersMayWriteFolder(folder)) {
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

int NFileReplacement::KeepCopy() {
    // Made under another hidden name, owner-only, and given its name only once it is whole, on the device
    // and carries its final owner, group, permissions and ACL: a file of that name is always one to restore
    // from.
    NString making;
    const int made = CreateHiddenFile(folder.Buffer(), name, ".part-", making);
    if (made < 0) {
        return errno;
    }
    int failure = ReserveRoom(made, placedOld.st_size);
    failure = failure == EOPNOTSUPP ? 0 : failure;
    if (failure == 0) {
        failure = CopyContent(placedDescriptor, made);
    }
    if (failure == 0) {
        // Readable by whoever could read the target and by no one else: its owner and group where this user
        // may give them, its ACL and read bits; writable by its owner, so that it can be put back by hand. An
        // ACL that cannot be carried leaves it owner-only.
        if (fchown(made, placedOld.st_uid, placedOld.st_gid) != 0) {
            (void)!fchown(made, static_cast<uid_t>(-1), placedOld.st_gid);
        }
        Attributes attributes;
        if (ReadAttributes(target.Buffer(), attributes) && WriteAttributes(made, attributes)) {
            fchmod(made, (placedOld.st_mode & 0444) | S_IWUSR | S_IRUSR);
        }
        failure = fsync(made) == 0 ? 0 : errno;
    }
    NString kept;
    for (int attempt = 0; failure == 0 && kept.IsEmpty(); ++attempt) {
        if (attempt == NameAttempts) {
            failure = EEXIST;
            break;
        }
        const NString candidate = folder + "." + name + ".old-" + RandomSuffix().c_str();
        if (renameat2(AT_FDCWD, making.Buffer(), AT_FDCWD, candidate.Buffer(), RENAME_NOREPLACE) == 0) {
            kept = candidate;
        } else if ((errno == EINVAL || errno == ENOSYS) && link(making.Buffer(), candidate.Buffer()) == 0) {
            // No such rename on this file system: a second name, then the first one removed.
            kept = candidate;
            if (unlink(making.Buffer()) != 0) {
                Tell(Text("The unfinished copy ", making, " of ", target.Buffer()) +
                     " could not be removed: " + std::strerror(errno));
            }
        } else if (errno != EEXIST) {
            failure = errno;
        }
    }
    if (failure != 0) {
        close(made);
        unlink(making.Buffer());
        return failure;
    }
    backup = made;
    backupPath = kept;
    TellFolderFlush(SyncFolder(folder));
    return 0;
}

bool NFileReplacement::Overwrite(bool keepOld) {
    const bool withCopy = backup >= 0;
    // Ctrl-C, a hang-up or SIGTERM from here waits until the target holds a whole content again.
    sigset_t stopping;
    sigemptyset(&stopping);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&stopping, signal);
    }
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &stopping, &previous);
    struct Unblock {
        const sigset_t& previous;
        ~Unblock() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
    } unblock{previous};
    // From here a killed write leaves the copy only: the staged content is read through its descriptor.
    if (unlink(newPath.Buffer()) != 0) {
        Tell(Text("The staging file ", newPath, " of ", target.Buffer()) +
             " could not be removed: " + std::strerror(errno));
    }
    newPath.Empty();
    // The set-id bits were given for the old content.
    if ((placedOld.st_mode & (S_ISUID | S_ISGID)) != 0) {
        fchmod(placedDescriptor, placedOld.st_mode & 01777);
    }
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
    if (withCopy && CopyContent(backup, placedDescriptor) == 0 && fsync(placedDescriptor) == 0) {
        fchmod(placedDescriptor, placedOld.st_mode & 07777);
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
    if (remove && unlink(backupPath.Buffer()) != 0) {
        Tell(Text("The copy ", backupPath, " of the old content of ", target.Buffer()) +
             " could not be removed: " + std::strerror(errno));
    }
    backupPath.Empty();
}

} // namespace zyn
