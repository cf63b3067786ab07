// NFileReplacement: a new file beside the target, renamed over it once complete; the regular-file test of
// the readers.
#include "foundation/filereplacement.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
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

bool NFileReplacement::Begin(const char* path, Kind how) {
    Discard();
    status = Ready;
    errorNumber = 0;
    message.Empty();
    kind = how;
    target = path != nullptr ? path : "";
    newPath.Empty();
    if (path == nullptr || *path == '\0' || !target.IsValid()) {
        return Fail(NoTarget, ENOENT, NString("Unable to create file: no file name"));
    }
    bool exists = false;
    unsigned permissions = 0;
    int number = 0;
    NString refusal;
    const Status checked = CheckTarget(path, how, number, refusal, exists, permissions);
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
    const std::string folder = slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
    if (name.size() > MaxNamePart) {
        name.resize(MaxNamePart);
    }
    int failure = EEXIST;
    for (int attempt = 0; attempt < NameAttempts && descriptor < 0 && failure == EEXIST; ++attempt) {
        const std::string candidate = folder + "." + name + "." + RandomSuffix();
        descriptor = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            newPath = candidate.c_str();
        } else {
            failure = errno;
        }
    }
    if (descriptor < 0) {
        return Fail(NotCreated, failure,
                    Text("Unable to create file ", target, ": ", std::strerror(failure)));
    }
    if (exists) {
        fchmod(descriptor, permissions);
    }
    active = true;
    return true;
}

NFileReplacement::Status NFileReplacement::CheckTarget(const char* path, Kind how, int& number, NString& text,
                                                       bool& exists, unsigned& permissions) {
    const NString name(path);
    struct stat old;
    exists = lstat(WithoutTrailingSeparators(path).c_str(), &old) == 0;
    permissions = exists ? static_cast<unsigned>(old.st_mode & 07777) : 0;
    Status refused = Ready;
    if (exists && S_ISLNK(old.st_mode)) {
        refused = TargetIsLink;
        number = ELOOP;
        text = Text("Unable to create file ", name, ": ") + name + " is a symbolic link";
    } else if (exists && how == CreateOnly) {
        refused = TargetExists;
        number = EEXIST;
        text = Text("Unable to create file ", name, ": ") + name + " exists";
    } else if (exists && S_ISCHR(old.st_mode)) {
        refused = WriteInPlace;
    } else if (exists && !S_ISREG(old.st_mode)) {
        refused = TargetNotRegular;
        number = EISDIR;
        text = Text("Unable to create file ", name, ": ") + name + " is not a regular file";
    } else if (exists && faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) {
        refused = TargetReadOnly;
        number = errno;
        text = Text("Can't overwrite ", name, ". File is read-only.");
    }
    return refused;
}

NString NFileReplacement::RefusalText(const char* path) {
    if (path == nullptr || *path == '\0') {
        return NString();
    }
    int number = 0;
    NString text;
    bool exists = false;
    unsigned permissions = 0;
    CheckTarget(path, Replace, number, text, exists, permissions);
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
    if (descriptor >= 0) {
        const int closing = descriptor;
        descriptor = -1;
        if (close(closing) != 0) {
            const int number = errno;
            Discard();
            return Fail(WriteFailed, number,
                        Text("Unable to write file ", target, ": ", std::strerror(number)));
        }
    }
    if (inPlace) {
        active = false;
        inPlace = false;
        return true;
    }
    int failure = 0;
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
    active = false;
    newPath.Empty();
    return true;
}

void NFileReplacement::Discard() {
    if (descriptor >= 0) {
        close(descriptor);
        descriptor = -1;
    }
    if (active && !inPlace) {
        unlink(newPath.Buffer());
    }
    active = false;
    inPlace = false;
    newPath.Empty();
}

bool IsSymbolicLinkPath(const char* path) {
    if (path == nullptr || *path == '\0') {
        return false;
    }
    // "link/" would name the link's target: the name is looked at without its trailing separators.
    std::string name(path);
    while (name.size() > 1 && (name.back() == '/' || name.back() == '\\')) {
        name.pop_back();
    }
    struct stat info;
    return lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

NReadablePath CheckReadablePath(const char* path) {
    struct stat info;
    if (path == nullptr || *path == '\0' || stat(path, &info) != 0) {
        return NReadablePath::Missing;
    }
    return S_ISREG(info.st_mode) ? NReadablePath::Regular : NReadablePath::NotRegular;
}

NString NotRegularFileText(const char* path) {
    return Text("Unable to read file ", NString(path != nullptr ? path : ""), ": not a regular file");
}

int OpenRegularFileForReading(const char* path) {
    if (CheckReadablePath(path) != NReadablePath::Regular) {
        return -1;
    }
    // The path may have changed since it was examined: the open does not wait, and what it opened is
    // examined again.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

FILE* OpenRegularStreamForReading(const char* path, const char* mode) {
    const int fd = OpenRegularFileForReading(path);
    if (fd < 0) {
        return nullptr;
    }
    FILE* stream = fdopen(fd, mode != nullptr ? mode : "r");
    if (stream == nullptr) {
        close(fd);
    }
    return stream;
}

} // namespace zyn
