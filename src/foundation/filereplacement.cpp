// NFileReplacement: a new file beside the target, renamed over it once complete and flushed; or the target
// written in place, with a copy of its old content beside it.
#include "foundation/filereplacement.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zyn {

namespace {

// The new file's name: "." + the target's name (cut so that the whole stays a legal name) + "." + six
// random characters, in the target's folder.
constexpr std::size_t MaxNamePart = 200;
constexpr int NameAttempts = 100;
// The piece a copy of a file's content moves at a time.
constexpr std::size_t CopyPiece = 64 * 1024;

std::string RandomSuffix() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator(
        std::random_device{}() ^ static_cast<std::uint64_t>(getpid()) ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::string suffix(6, 'X');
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

// Creates a file of a unique hidden name beside the target, with the permissions given (less the umask);
// its descriptor, or -1 with errno set.
int CreateHiddenFile(const NString& folder, const NString& name, mode_t mode, NString& path) {
    int failure = EEXIST;
    for (int attempt = 0; attempt < NameAttempts && failure == EEXIST; ++attempt) {
        const std::string candidate =
            std::string(folder.Buffer()) + "." + name.Buffer() + "." + RandomSuffix();
        const int made = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (made >= 0) {
            path = candidate.c_str();
            return made;
        }
        failure = errno;
    }
    errno = failure;
    return -1;
}

// Copies the whole content of one file over another from their starts and cuts the second to its length;
// 0, or the errno value of the step that failed.
int CopyWholeContent(int from, int to) {
    std::unique_ptr<char[]> piece(new (std::nothrow) char[CopyPiece]);
    if (!piece || ftruncate(to, 0) != 0) {
        return piece ? errno : ENOMEM;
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
            return 0;
        }
        ssize_t done = 0;
        while (done < got) {
            const ssize_t put =
                pwrite(to, piece.get() + done, static_cast<std::size_t>(got - done), offset + done);
            if (put < 0 && errno != EINTR) {
                return errno;
            }
            done += put > 0 ? put : 0;
        }
        offset += got;
    }
}

// A rename is kept only once the folder that holds the new name is on the device too.
void SyncFolder(const NString& folder) {
    const int held = open(folder.IsEmpty() ? "." : folder.Buffer(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (held >= 0) {
        fsync(held);
        close(held);
    }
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

// The last Begin of each thread: when it failed, the reason a writer's open failure asks for; when it
// succeeded with a notice, the notice a writer's status text carries.
struct LastBeginFailure {
    std::string target;
    NFileReplacement::Status status = NFileReplacement::Ready;
    NString text;
    NString notice;
};
thread_local LastBeginFailure lastBeginFailure;

NString NoCopyText(const NString& target) {
    return Text("Writing ", target, " in place: a failed write cannot keep its old content");
}

} // namespace

NFileReplacement::~NFileReplacement() {
    Discard();
}

bool NFileReplacement::Fail(Status code, int number, const NString& text) {
    status = code;
    errorNumber = number;
    message = text;
    return false;
}

NString NFileReplacement::LastNotice(const char* path) {
    if (path == nullptr || lastBeginFailure.target != path) {
        return NString();
    }
    return lastBeginFailure.notice;
}

NFileReplacement::Status NFileReplacement::LastFailure(const char* path, NString& text) {
    if (path == nullptr || lastBeginFailure.status == Ready || lastBeginFailure.target != path) {
        text.Empty();
        return Ready;
    }
    text = lastBeginFailure.text;
    return lastBeginFailure.status;
}

bool NFileReplacement::Begin(const char* path, Kind how) {
    Discard();
    status = Ready;
    errorNumber = 0;
    message.Empty();
    kind = how;
    target = path != nullptr ? path : "";
    newPath.Empty();
    backupPath.Empty();
    lastBeginFailure.status = Ready;
    lastBeginFailure.target = target.IsValid() ? target.Buffer() : "";
    lastBeginFailure.notice.Empty();
    const bool begun = BeginWrite(path);
    if (!begun) {
        lastBeginFailure.status = status;
        lastBeginFailure.text = message;
    } else if (status == WriteInPlace) {
        lastBeginFailure.notice = message;
    }
    return begun;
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
        inPlace = true;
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
    if (shortName.size() > MaxNamePart) {
        shortName.resize(MaxNamePart);
    }
    name = shortName.c_str();
    // A rename gives the target the new file's inode: where that would change the owner (only root may give
    // a file to another user) or split hard links, the target is written in place.
    const uid_t user = geteuid();
    bool writeInPlace = exists && (old.st_nlink > 1 || (user != 0 && old.st_uid != user));
    if (!writeInPlace) {
        // Owner-only until the old file's owner and group are settled; a new target gets what any new file
        // gets, as nothing of an old file is kept secret there.
        descriptor = CreateHiddenFile(folder, name, exists ? 0600 : 0666, newPath);
        const int failure = errno;
        if (descriptor < 0 && exists && (failure == EACCES || failure == EPERM)) {
            // A folder where the user may not create files (a shared folder), with a file the user may write.
            writeInPlace = true;
        } else if (descriptor < 0) {
            return Fail(NotCreated, failure,
                        Text("Unable to create file ", target, ": ", std::strerror(failure)));
        }
    }
    // Closes and removes the new file; with an errno value, fails Begin with it.
    auto dropNewFile = [this](int failure) {
        close(descriptor);
        descriptor = -1;
        unlink(newPath.Buffer());
        newPath.Empty();
        return failure == 0 || Fail(NotCreated, failure,
                                    Text("Unable to create file ", target, ": ", std::strerror(failure)));
    };
    if (!writeInPlace && exists) {
        struct stat made;
        const bool known = fstat(descriptor, &made) == 0;
        const uid_t owner = known && made.st_uid != old.st_uid ? old.st_uid : static_cast<uid_t>(-1);
        const gid_t group = known && made.st_gid != old.st_gid ? old.st_gid : static_cast<gid_t>(-1);
        if (!known || ((owner != static_cast<uid_t>(-1) || group != static_cast<gid_t>(-1)) &&
                       fchown(descriptor, owner, group) != 0)) {
            // The group (or, for root on some file systems, the owner) cannot be kept by a rename.
            dropNewFile(0);
            writeInPlace = true;
        } else if (fchmod(descriptor, old.st_mode & 01777) != 0) {
            // The set-id bits never reach the new file: they were given for the old content.
            return dropNewFile(errno);
        }
    }
    if (writeInPlace) {
        return BeginInPlace();
    }
    syncDescriptor = dup(descriptor);
    if (syncDescriptor < 0) {
        return dropNewFile(errno);
    }
    active = true;
    return true;
}

bool NFileReplacement::BeginInPlace() {
    // Read and write, to copy the old content beside it; a file the user may only write is written without
    // a copy.
    bool readable = true;
    int held = open(target.Buffer(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (held < 0 && errno == EACCES) {
        readable = false;
        held = open(target.Buffer(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    }
    struct stat now;
    if (held >= 0 && (fstat(held, &now) != 0 || !S_ISREG(now.st_mode))) {
        close(held);
        return Fail(TargetNotRegular, EISDIR,
                    Text("Unable to create file ", target, ": ") + target + " is not a regular file");
    }
    const int kept = held >= 0 ? dup(held) : -1;
    if (kept < 0) {
        const int failure = errno;
        if (held >= 0) {
            close(held);
        }
        return Fail(NotCreated, failure,
                    Text("Unable to create file ", target, ": ", std::strerror(failure)));
    }
    descriptor = held;
    syncDescriptor = kept;
    fileInPlace = true;
    active = true;
    if (readable) {
        backupDescriptor = CreateHiddenFile(folder, name, 0600, backupPath);
        if (backupDescriptor >= 0 &&
            (CopyWholeContent(held, backupDescriptor) != 0 || fsync(backupDescriptor) != 0)) {
            RemoveBackup();
        }
    }
    // The set-id bits were given for the old content.
    if ((now.st_mode & (S_ISUID | S_ISGID)) != 0) {
        fchmod(held, now.st_mode & 01777);
    }
    if (ftruncate(held, 0) != 0) {
        const int failure = errno;
        Discard();
        return Fail(NotCreated, failure,
                    Text("Unable to create file ", target, ": ", std::strerror(failure)));
    }
    status = WriteInPlace;
    if (backupDescriptor < 0) {
        message = NoCopyText(target);
    }
    return true;
}

void NFileReplacement::RemoveBackup() {
    if (backupDescriptor >= 0) {
        close(backupDescriptor);
        backupDescriptor = -1;
        unlink(backupPath.Buffer());
        backupPath.Empty();
    }
}

bool NFileReplacement::RestoreInPlace() {
    if (backupDescriptor < 0 || syncDescriptor < 0) {
        return false;
    }
    return CopyWholeContent(backupDescriptor, syncDescriptor) == 0 && fsync(syncDescriptor) == 0;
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

bool NFileReplacement::Commit() {
    if (!active) {
        return Fail(NotReplaced, EBADF, Text("Unable to create file ", target, ": nothing was written"));
    }
    // The content reaches the device before the name points at it: a crash soon after leaves the old file
    // or the new one, never an empty one.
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
        const bool kept = !fileInPlace || backupDescriptor >= 0;
        Discard();
        NString text = Text("Unable to write file ", target, ": ", std::strerror(failure));
        if (!kept) {
            text += "; its old content could not be kept";
        } else if (!backupPath.IsEmpty()) {
            text += Text("; its old content is kept in ", backupPath, "");
        }
        return Fail(WriteFailed, failure, text);
    }
    if (inPlace || fileInPlace) {
        if (syncDescriptor >= 0) {
            close(syncDescriptor);
            syncDescriptor = -1;
        }
        RemoveBackup();
        active = false;
        inPlace = false;
        fileInPlace = false;
        return true;
    }
    close(syncDescriptor);
    syncDescriptor = -1;
    bool linked = false;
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
    } else if (std::rename(newPath.Buffer(), target.Buffer()) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        Discard();
        return Fail(NotReplaced, failure, Text("Can't overwrite ", target, ": ", std::strerror(failure)));
    }
    if (linked) {
        unlink(newPath.Buffer());
    }
    SyncFolder(folder);
    active = false;
    newPath.Empty();
    return true;
}

void NFileReplacement::Discard() {
    if (descriptor >= 0) {
        close(descriptor);
        descriptor = -1;
    }
    if (active && fileInPlace) {
        if (RestoreInPlace()) {
            RemoveBackup();
        } else if (backupDescriptor >= 0) {
            // The copy stays where the user can take the old content from.
            message = Text("Unable to restore ", target, ": its old content is kept in ") + backupPath;
        } else {
            message = Text("Unable to write file ", target, ": its old content could not be kept");
        }
    } else if (active && !inPlace) {
        unlink(newPath.Buffer());
    }
    if (syncDescriptor >= 0) {
        close(syncDescriptor);
        syncDescriptor = -1;
    }
    if (backupDescriptor >= 0) {
        close(backupDescriptor);
        backupDescriptor = -1;
    }
    active = false;
    inPlace = false;
    fileInPlace = false;
    newPath.Empty();
}

} // namespace zyn
