// The hidden files of a replacement: names taken only where no file holds them, the staging file made under
// one, and a whole copy of old content given its ".old-" name.
#include "foundation/filereplacementnames.h"

#include "foundation/filereplacement.h"

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <random>
#include <stdio.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace zyn {

namespace replacing {

std::string RandomSuffix() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator(
        std::random_device{}() ^ static_cast<std::uint64_t>(getpid()) ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    static_assert(std::is_trivially_destructible_v<decltype(generator)>);
    std::string suffix(RandomLength, 'X');
    for (char& c : suffix) {
        c = letters[generator() % (sizeof letters - 1)];
    }
    return suffix;
}

// The longest piece of a target's name that its hidden names in the folder take: the folder's own name limit
// less the dot, the longest kind and the random characters.
std::size_t HiddenNamePart(int folder) {
    const long limit = fpathconf(folder, _PC_NAME_MAX);
    const auto usable = static_cast<std::size_t>(limit > 0 ? limit : DefaultNameMax);
    return usable > HiddenNameExtra ? usable - HiddenNameExtra : 1;
}

// Creates a file of a unique hidden name in the folder (a prefix of its path, relative to the folder
// descriptor at), owner-only; its descriptor and path (the prefix and the hidden name), or -1 with errno set.
int CreateHiddenFile(int at, const char* folder, const NString& name, const char* kind, NString& path,
                     mode_t mode) {
    int made = -1;
    std::string taken;
    std::string full;
    const int failure = TakeHiddenName(
        name, kind,
        [&](const std::string& candidate) {
            // Memory refused to the path leaves from here, before anything is made.
            full = folder;
            full += candidate;
            made = openat(at, full.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            return made >= 0 ? 0 : errno;
        },
        taken);
    if (failure != 0) {
        errno = failure;
        return -1;
    }
    path = full.c_str();
    if (!path.IsValid()) {
        // No later step could name the file without its path: it goes now.
        unlinkat(at, full.c_str(), 0);
        close(made);
        errno = ENOMEM;
        return -1;
    }
    return made;
}

// Flushes a folder so that a name made or changed in it is kept: 0, or the errno value of the failure. A
// folder held as a path only (one this user may not read) is opened for the flush.
int SyncFolder(int folder) {
    if (fsync(folder) == 0 || errno == EINVAL) {
        return 0;
    }
    if (errno != EBADF) {
        return errno;
    }
    const int held = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (held < 0) {
        return errno;
    }
    const int failure = fsync(held) == 0 || errno == EINVAL ? 0 : errno;
    close(held);
    return failure;
}

NString Text(const char* first, const NString& name, const char* second, const char* third) {
    NString text(first);
    text += name;
    text += second;
    text += third;
    return text;
}

bool RefusedAsUnmade(int failure) {
    return failure == EPERM || failure == EINVAL || failure == ENOSYS || failure == EOPNOTSUPP;
}

int NameWithoutReplacing(int at, const char* from, const char* to, bool& linked) {
    linked = false;
    if (renameat2(at, from, at, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (!RefusedAsUnmade(errno)) {
        return errno;
    }
    if (linkat(at, from, at, to, 0) == 0) {
        linked = true;
        return 0;
    }
    if (!RefusedAsUnmade(errno) && errno != EMLINK) {
        return errno;
    }
    const int made = openat(at, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0);
    if (made < 0) {
        return errno;
    }
    close(made);
    if (renameat(at, from, at, to) != 0) {
        const int failure = errno;
        unlinkat(at, to, 0);
        return failure;
    }
    return 0;
}

} // namespace replacing

using namespace replacing;

int NFileReplacement::NameCopy(const NString& making, NString& path) {
    // Never over a file that holds the name (see NameWithoutReplacing); a second name made leaves the first
    // one to remove.
    std::string kept;
    bool linked = false;
    const int failure = TakeHiddenName(
        name, ".old-",
        [&](const std::string& candidate) {
            return NameWithoutReplacing(folderDescriptor, making.Buffer(), candidate.c_str(), linked);
        },
        kept);
    if (failure != 0) {
        return failure;
    }
    if (linked) {
        Remove(folder + making, Text("The unfinished copy ", folder + making, " of ", target.Buffer()));
    }
    path = folder + kept.c_str();
    if (!path.IsValid()) {
        // A copy no later step could name is no copy: the step that needed it does not begin.
        unlinkat(folderDescriptor, kept.c_str(), 0);
        return ENOMEM;
    }
    TellFolderFlush(SyncFolder(folderDescriptor));
    return 0;
}

} // namespace zyn
