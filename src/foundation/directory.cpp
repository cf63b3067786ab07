// Folder listing, creation and removal, temporary names and file queries over POSIX calls. Paths may use
// '\' as a separator; it is turned into '/' before the system sees the path. Removal works through folder
// descriptors and never follows a symbolic link.
#include "foundation/directory.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <new>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "foundation/file.h"
#include "foundation/memoryrefusal.h"
#include "foundation/paths.h"

namespace zyn {

namespace {

// The path with '\' turned into '/'. A leading pair of backslashes (a network prefix) is kept as it is, so
// that such a path never turns into one below the file system root.
std::string systemPath(const NString& path) {
    std::string result(path.Buffer());
    // Only the leading pair is skipped: "a\b" becomes "a/b", while "\\host\share" becomes
    // "\\host/share".
    size_t start = result.size() >= 2 && result[0] == '\\' && result[1] == '\\' ? 2 : 0;
    std::replace(result.begin() + static_cast<std::ptrdiff_t>(start), result.end(), '\\', '/');
    return result;
}

// The folder path without trailing separators (the root stays "/"); "." for the empty path.
std::string folderPath(const NString& path) {
    std::string result = systemPath(path);
    // The size test keeps the last character, so "a/b//" becomes "a/b" and "///" becomes "/".
    while (result.size() > 1 && result.back() == '/') {
        result.pop_back();
    }
    return result.empty() ? std::string(".") : result;
}

bool isDotName(const char* name) {
    // The tests stop at the first mismatch, so a shorter name is not read past its terminator. A
    // name such as "..." is an ordinary entry.
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

bool isFolder(const char* path) {
    struct stat info;
    // stat follows symbolic links, so a link to a folder counts as one here, unlike in
    // entryIsFolder.
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether an entry of the folder open as folderFd is a folder itself; a symbolic link is not.
bool entryIsFolder(int folderFd, const dirent* entry) {
    // Some file systems do not report the type while listing and give DT_UNKNOWN; the entry then
    // has to be queried by itself.
    if (entry->d_type != DT_UNKNOWN) {
        return entry->d_type == DT_DIR;
    }
    struct stat info;
    return fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

struct FolderEntry {
    // The name is a copy, because the text readdir hands out may be overwritten by the next call.
    std::string name;
    bool isFolder;
};

// Lists the folder that folderFd refers to; the descriptor is taken over and closed. False when the listing
// cannot be read.
bool listFolder(int folderFd, std::vector<FolderEntry>& entries) {
    // On success the stream owns the descriptor and closedir closes it; on failure it is still
    // ours and has to be closed here.
    DIR* folder = fdopendir(folderFd);
    if (folder == nullptr) {
        if (errno == ENOMEM) {
            NoteMemoryRefusal();
        }
        close(folderFd);
        return false;
    }
    bool complete = true;
    // The exception is caught here so that closedir still runs. The entries collected up to then
    // stay in the vector.
    try {
        while (const dirent* entry = readdir(folder)) {
            if (!isDotName(entry->d_name)) {
                entries.push_back({entry->d_name, entryIsFolder(dirfd(folder), entry)});
            }
        }
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        complete = false;
    }
    closedir(folder);
    return complete;
}

// Opens a folder below parentFd without following a symbolic link at its last part.
int openFolderNoFollow(int parentFd, const char* name) {
    // O_NOFOLLOW makes the open fail on a link and O_DIRECTORY on anything that is not a folder,
    // so a successful result refers to a real folder.
    return openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Declared ahead because clearFolder and removeTree call each other, one level deeper each time.
int removeTree(int parentFd, const char* name, bool recursive);

// Deletes the non-folder entries of the open folder, and with recursive its subfolders as removeTree does;
// takes over folderFd.
void clearFolder(int folderFd, bool recursive) {
    // listFolder closes the descriptor it gets, so a duplicate is kept for the deletions. If the
    // duplication fails, no entry is deleted, and the caller's attempt to remove a folder with
    // content fails.
    int keepFd = dup(folderFd);
    std::vector<FolderEntry> entries;
    listFolder(folderFd, entries);
    if (keepFd >= 0) {
        for (const FolderEntry& entry : entries) {
            if (!entry.isFolder) {
                // Without AT_REMOVEDIR this removes a symbolic link itself and leaves its target
                // alone.
                unlinkat(keepFd, entry.name.c_str(), 0);
            } else if (recursive) {
                // The duplicate stays open during the descent, so the number of open descriptors
                // grows with the depth. The result can be ignored: a subfolder that remains makes
                // the removal of its parent fail as well.
                removeTree(keepFd, entry.name.c_str(), true);
            }
        }
        close(keepFd);
    }
}

// Deletes the non-folder entries of a folder, and with recursive its subfolders the same way, then removes
// the folder itself; 0 when it was removed.
int removeTree(int parentFd, const char* name, bool recursive) {
    int folderFd = openFolderNoFollow(parentFd, name);
    if (folderFd >= 0) {
        clearFolder(folderFd, recursive);
    }
    // Tried even when the folder could not be opened, since an empty folder without read
    // permission can still be removed. The system refuses a folder that has entries left, so a
    // result of 1 may come after some of the content is gone.
    return unlinkat(parentFd, name, AT_REMOVEDIR) == 0 ? 0 : 1;
}

std::string tempFolder() {
    const char* value = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both lead to /tmp. Because the text is never empty, back()
    // below is valid, and the result ends in '/' so that names can be appended directly.
    std::string folder = value != nullptr && *value != 0 ? std::string(value) : std::string("/tmp");
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

// Creates a unique empty file from folder, prefix, "XXXXXX" and suffix; the empty text when that fails.
std::string createTempFile(std::string folder, const char* prefix, const char* suffix) {
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    std::string name = folder + prefix + "XXXXXX" + suffix;
    // mkstemps replaces the six X in place, so name then holds the real path; the length tells it
    // how much text follows them. With suffix ".txt" that is 4. The file stays after the close and
    // keeps the name taken.
    int descriptor = mkstemps(name.data(), static_cast<int>(std::strlen(suffix)));
    if (descriptor < 0) {
        return std::string();
    }
    close(descriptor);
    return name;
}

NString toNString(const std::string& text) {
    return NString(text.data(), static_cast<int>(text.size()));
}

} // namespace

NDirectoryIterator::NDirectoryIterator() : current(0), valid(false) {}

NDirectoryIterator::~NDirectoryIterator() {
    Close();
}

bool NDirectoryIterator::Open(const NString& path) {
    // Closing first means that each failure below leaves a closed iterator instead of the previous
    // listing.
    Close();
    try {
        std::string text = systemPath(path);
        std::string pattern;
        if (text.find('*') != std::string::npos) {
            size_t cut = text.rfind('/');
            pattern = cut == std::string::npos ? text : text.substr(cut + 1);
            text = cut == std::string::npos ? std::string(".") : text.substr(0, cut + 1);
            // For fnmatch "*.*" requires a dot in the name; as "*" it also matches names without
            // one.
            if (pattern == "*.*") {
                pattern = "*";
            }
        }
        NString folderName(text.c_str());
        int folderFd = open(folderPath(folderName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd < 0) {
            return false;
        }
        std::vector<FolderEntry> found;
        if (!listFolder(folderFd, found)) {
            return false;
        }
        for (FolderEntry& entry : found) {
            // With flags 0 a star also matches a leading dot, so hidden entries are listed.
            if (pattern.empty() || fnmatch(pattern.c_str(), entry.name.c_str(), 0) == 0) {
                entries.push_back({std::move(entry.name), entry.isFolder});
            }
        }
        // readdir gives no useful order; comparing bytes makes the order repeatable and
        // independent of the locale.
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
        });
        // Without a pattern an empty folder opens successfully, and GetName then gives an empty
        // text. A pattern that matches nothing counts as a failure.
        if (!pattern.empty() && entries.empty()) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        // The list may be partly filled at this point; valid is still false from the Close above.
        entries.clear();
        return false;
    }
    current = 0;
    valid = true;
    return true;
}

bool NDirectoryIterator::Next() {
    // Adding 1 to current instead of subtracting from the size avoids an unsigned wrap on an empty
    // list. At the last entry the position stays. Open already stands on the first entry, so
    // callers use it before calling Next.
    if (!valid || current + 1 >= entries.size()) {
        return false;
    }
    ++current;
    return true;
}

void NDirectoryIterator::Close() {
    entries.clear();
    current = 0;
    valid = false;
}

const char* NDirectoryIterator::GetName() const {
    // The pointer leads into the stored entry and ends its life with the next Open or Close.
    return valid && current < entries.size() ? entries[current].name.c_str() : "";
}

bool NDirectoryIterator::IsDirectory() const {
    return valid && current < entries.size() && entries[current].isDirectory;
}

const char* NDirectoryIterator::GetExtension() const {
    const char* name = GetName();
    // The last dot counts: "a.tar.gz" gives "gz", ".profile" gives "profile" and "name." gives an
    // empty text. The result points into the name and lives as long as it does.
    const char* dot = std::strrchr(name, '.');
    return dot == nullptr ? "" : dot + 1;
}

bool NDirectoryIterator::MakeDirectory(const NString& path) {
    NString normalized = NormalizePath(path);
    if (normalized.IsValid() && !normalized.IsEmpty()) {
        try {
            // The result is not tested because the folder may exist already; Open below decides
            // whether it can be used. Only the last level is made, with the permissions that the
            // process's umask leaves.
            mkdir(systemPath(normalized).c_str(), 0777);
        } catch (const std::bad_alloc&) {
            NoteMemoryRefusal();
            // Open has not run yet on this path, so a listing from an earlier call has to be
            // dropped here.
            Close();
            return false;
        }
    }
    return Open(path);
}

int NDirectoryIterator::DeleteDirectory(const NString& path) {
    // An empty path would name the current folder: nothing is deleted on its behalf.
    if (path.IsEmpty()) {
        return -1;
    }
    try {
        // Removing trailing separators matters for links: "link/" would be resolved to its target
        // despite O_NOFOLLOW, while "link" is refused.
        std::string folder = folderPath(path);
        int folderFd = openFolderNoFollow(AT_FDCWD, folder.c_str());
        if (folderFd < 0) {
            return -1;
        }
        clearFolder(folderFd, false);
        // Files are deleted before this, but subfolders are left, so a folder with subfolders
        // loses its files and gives 0. The value 1 means removed and -1 that nothing was opened.
        return rmdir(folder.c_str()) == 0 ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

void NDirectoryIterator::RemoveDirectoryFiles(const NString& path) {
    DeleteDirectory(path);
}

bool IsDirectoryEmpty(const NString& path) {
    try {
        DIR* folder = opendir(folderPath(path).c_str());
        if (folder == nullptr) {
            // A missing or unreadable folder also counts as empty, so true does not prove that the
            // folder exists.
            return true;
        }
        bool empty = true;
        while (const dirent* entry = readdir(folder)) {
            if (!isDotName(entry->d_name)) {
                empty = false;
                break;
            }
        }
        closedir(folder);
        return empty;
    } catch (const std::bad_alloc&) {
        return true;
    }
}

bool DirectoryExists(const NString& path) {
    if (path.IsEmpty()) {
        return true;
    }
    try {
        // The test opens the folder, so one that exists but may not be read gives false.
        DIR* folder = opendir(folderPath(path).c_str());
        if (folder == nullptr) {
            return false;
        }
        closedir(folder);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

int RemoveDirectoryTree(const NString& path, bool recursive) {
    // An empty path would name the current folder: nothing is deleted on its behalf.
    if (path.IsEmpty()) {
        return 1;
    }
    try {
        return removeTree(AT_FDCWD, folderPath(path).c_str(), recursive);
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

bool MakeDirectoryPath(const NString& path) {
    try {
        // Drive and network paths name places that do not exist here.
        bool rooted = path.GetAt(0) == '/';
        if (!rooted && !IsRelativePath(path)) {
            return false;
        }
        std::string text = systemPath(path);
        std::string full = systemPath(GetFullPath(NString(text.c_str())));
        if (full.empty() || full[0] != '/') {
            return false;
        }
        // A trailing separator says that the last part is a folder to make, not a file name. It is
        // put back when the full path lacks it.
        if (!text.empty() && text.back() == '/' && full.back() != '/') {
            full += '/';
        }
        // Cuts a file name off: "/a/b/c.txt" gives "/a/b/", while "/a/b/" stays whole. The leading
        // '/' tested above guarantees that a separator is found.
        std::string folder = full.substr(0, full.rfind('/') + 1);
        if (isFolder(folder.c_str())) {
            return true;
        }
        // The search starts at 1 to pass over the root. For "/a/b/" the levels are "/a" and then
        // "/a/b", so a parent is there before its child.
        for (size_t next = folder.find('/', 1); next != std::string::npos;
             next = folder.find('/', next + 1)) {
            std::string level = folder.substr(0, next);
            // EEXIST is accepted because another process may make the level between the test and
            // mkdir. If something other than a folder took the name, a deeper level or the final
            // test fails.
            if (!isFolder(level.c_str()) && mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) {
                return false;
            }
        }
        return isFolder(folder.c_str());
    } catch (const std::bad_alloc&) {
        return false;
    }
}

int GetTempDirectory(int bufferSize, char* buffer) {
    try {
        std::string folder = tempFolder();
        // The equal case is refused too, since the terminator needs a byte: "/tmp/" has 5
        // characters and needs a buffer of 6. A negative size counts as 0, and a refusal writes
        // nothing.
        if (buffer == nullptr || folder.size() >= static_cast<size_t>(bufferSize < 0 ? 0 : bufferSize)) {
            return 0;
        }
        std::memcpy(buffer, folder.c_str(), folder.size() + 1);
        return static_cast<int>(folder.size());
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

NString MakeTempFileName(const NString& folder, const NString& prefix, const NString& suffix) {
    try {
        std::string name;
        if (!folder.IsEmpty()) {
            name = createTempFile(systemPath(folder), prefix.Buffer(), suffix.Buffer());
        }
        // An empty name means that no folder was given or that no file could be made there; the
        // temporary folder is the second choice. On success the empty file exists already, and
        // removing it is left to the caller.
        if (name.empty()) {
            name = createTempFile(tempFolder(), prefix.Buffer(), suffix.Buffer());
        }
        return name.empty() ? NString(static_cast<const char*>(nullptr)) : toNString(name);
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return NString(static_cast<const char*>(nullptr));
    }
}

NString GetCurrentDirectoryPath() {
    // With a null buffer and size 0 the C library allocates a buffer that fits, which is why it is
    // released with free below.
    char* folder = getcwd(nullptr, 0);
    if (folder == nullptr) {
        return NString();
    }
    NString result(folder);
    std::free(folder);
    return result;
}

bool FileExists(const NString& path) {
    if (path.IsEmpty()) {
        return false;
    }
    try {
        NFile file;
        // Existence here means that NFile can open the path for reading. The file object goes out
        // of scope on return.
        return file.Open(NString(systemPath(path).c_str()), NString("rb"));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool IsNotRegularFile(const NString& path) {
    try {
        struct stat info;
        // A path that cannot be queried gives true as well. Symbolic links are followed, so a link
        // to a regular file gives false.
        return stat(systemPath(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode);
    } catch (const std::bad_alloc&) {
        return true;
    }
}

bool IsHiddenFile(const NString& path) {
    try {
        std::string text = systemPath(path);
        // Without this, "dir/.git/" would yield an empty last part instead of ".git".
        while (text.size() > 1 && text.back() == '/') {
            text.pop_back();
        }
        struct stat info;
        // lstat looks at a link itself, so a dangling link can still be judged by its own name. A
        // path that cannot be queried counts as hidden.
        if (lstat(text.c_str(), &info) != 0) {
            return true;
        }
        size_t cut = text.rfind('/');
        std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
        // For "/" the name is empty, and reading index 0 of an empty std::string gives the
        // terminator, so the root is not hidden.
        return name[0] == '.' && !isDotName(name.c_str());
    } catch (const std::bad_alloc&) {
        return true;
    }
}

int64_t GetFileLength(const NString& path) {
    try {
        struct stat info;
        // A result of 0 stands for an empty file as well as for a failed query.
        return stat(systemPath(path).c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int64_t GetFileModificationTime(const NString& path) {
    try {
        struct stat info;
        // Whole seconds since the Unix epoch; 0 also stands for a failed query.
        return stat(systemPath(path).c_str(), &info) == 0 ? static_cast<int64_t>(info.st_mtime) : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

NString GetFileSizeText(const NString& path, bool plain) {
    int64_t size = GetFileLength(path);
    char text[64];
    if (plain || size < 1024) {
        // to_chars writes no terminator, so one is added before strcat needs it. The longest
        // 64-bit number leaves ample room in the buffer for the unit.
        auto end = std::to_chars(text, text + sizeof(text), size).ptr;
        *end = 0;
        if (!plain) {
            std::strcat(text, " bytes");
        }
        return NString(text);
    }
    if (size < 1048576) {
        // Kilobytes are rounded up: 1024 bytes give 1 KB, 1025 give 2 KB and 1048575 give 1024 KB.
        // The 4 bytes copied after the number include the terminator.
        auto end = std::to_chars(text, text + sizeof(text), (size + 1023) / 1024).ptr;
        std::memcpy(end, " KB", 4);
        return NString(text);
    }
    // From here on the value is rounded to one decimal: 1572864 bytes give "1.5 MB". The unit is
    // chosen before rounding, so 1073741823 bytes give "1024.0 MB".
    bool megabytes = size < 1073741824;
    double value = static_cast<double>(size) / (megabytes ? 1048576.0 : 1073741824.0);
    auto end = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 1).ptr;
    std::memcpy(end, megabytes ? " MB" : " GB", 4);
    return NString(text);
}

NString GetFileDateText(const NString& path) {
    try {
        struct stat info;
        if (stat(systemPath(path).c_str(), &info) != 0) {
            return NString();
        }
        struct tm local;
        if (localtime_r(&info.st_mtime, &local) == nullptr) {
            return NString();
        }
        // Turns the 24-hour value into a 12-hour one: 0 and 12 both show as 12, and 13 shows as 1.
        // Five past midnight reads "12:05 AM".
        int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
        char text[96];
        // tm_mon counts from 0 and tm_year from 1900, hence the two corrections.
        std::snprintf(text, sizeof(text), "%d/%d/%d %d:%02d %s", local.tm_mon + 1, local.tm_mday,
                      local.tm_year + 1900, hour, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
        return NString(text);
    } catch (const std::bad_alloc&) {
        return NString();
    }
}

bool CopyFileContents(const NString& destination, const NString& source) {
    try {
        std::string sourceName = systemPath(source);
        std::string destinationName = systemPath(destination);
        FILE* input = std::fopen(sourceName.c_str(), "rb");
        if (input == nullptr) {
            return false;
        }
        struct stat sourceInfo;
        struct stat destinationInfo;
        // This has to be settled before the destination is opened, because "wb" empties it and a
        // file copied onto itself would be lost. Device and inode numbers also match when the two
        // paths are spelled differently or are links to one file. The folder test is needed
        // because fopen can open a folder for reading.
        bool refused =
            fstat(fileno(input), &sourceInfo) != 0 || S_ISDIR(sourceInfo.st_mode) ||
            (stat(destinationName.c_str(), &destinationInfo) == 0 &&
             destinationInfo.st_dev == sourceInfo.st_dev && destinationInfo.st_ino == sourceInfo.st_ino);
        FILE* output = refused ? nullptr : std::fopen(destinationName.c_str(), "wb");
        if (output == nullptr) {
            std::fclose(input);
            return false;
        }
        constexpr size_t pieceSize = 1048576;
        char* piece = static_cast<char*>(std::malloc(pieceSize));
        bool anyRead = false;
        // A refused buffer counts as a failed write, so the loop is skipped and the shared cleanup
        // below still closes both files.
        bool writeFailed = piece == nullptr;
        while (!writeFailed) {
            size_t count = std::fread(piece, 1, pieceSize, input);
            // A count of 0 means the end or a read error; ferror tells them apart after the loop.
            if (count == 0) {
                break;
            }
            anyRead = true;
            writeFailed = std::fwrite(piece, 1, count, output) != count;
        }
        std::free(piece);
        bool readFailed = std::ferror(input) != 0;
        std::fclose(input);
        // Buffered bytes may reach the system only at this close, so a full disk can show up here
        // for the first time.
        bool closeFailed = std::fclose(output) != 0;
        // At least one piece must have been read, so an empty source gives false. The destination
        // is not removed after a failure.
        return anyRead && !writeFailed && !readFailed && !closeFailed;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

int RenamePath(const NString& oldPath, const NString& newPath) {
    try {
        // Reduces the outcome to 0 for success and 1 for each failure.
        return RenameFile(NString(systemPath(oldPath).c_str()), NString(systemPath(newPath).c_str())) == 0
                   ? 0
                   : 1;
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

// Writes a temporary file and renames it over the target, so a reader finds either the old content
// or the whole new one. The result is 0 or an errno value.
int ReplaceFileAtomically(const NString& path, const NString& tempPrefix, const char* data, size_t size) {
    try {
        std::string target = systemPath(path);
        if (target.empty()) {
            return ENOENT;
        }
        // The result is not tested: if the folder is still missing, mkstemp below fails and
        // supplies the error code.
        MakeDirectoryPath(NString(target.c_str()));
        // The prefix is the beginning of a path, not a folder. It must lie on the target's file
        // system, because rename cannot cross from one to another; without a prefix the temporary
        // file is made beside the target.
        std::string name = (tempPrefix.IsEmpty() ? target : systemPath(tempPrefix)) + ".XXXXXX";
        int descriptor = mkstemp(name.data());
        if (descriptor < 0) {
            return errno;
        }
        struct stat old;
        // mkstemp makes the file accessible to its owner alone, so the permission bits of an
        // existing target are carried over. A new target keeps the narrow ones.
        if (stat(target.c_str(), &old) == 0) {
            fchmod(descriptor, old.st_mode & 07777);
        }
        int failure = 0;
        size_t done = 0;
        while (failure == 0 && done < size) {
            // write may take fewer bytes than asked, so the loop goes on from done. An interrupted
            // call adds nothing and is repeated.
            ssize_t count = write(descriptor, data + done, size - done);
            if (count >= 0) {
                done += static_cast<size_t>(count);
            } else if (errno != EINTR) {
                failure = errno;
            }
        }
        // The content has to reach the disk before the rename; otherwise a crash could leave the
        // target's name on incomplete data.
        if (failure == 0 && fsync(descriptor) != 0) {
            failure = errno;
        }
        // The descriptor is closed after a failure too, but an earlier error code is kept because
        // it names the cause.
        if (close(descriptor) != 0 && failure == 0) {
            failure = errno;
        }
        if (failure == 0 && std::rename(name.c_str(), target.c_str()) != 0) {
            failure = errno;
        }
        // The target still has its old content here, so only the temporary file is cleaned up.
        if (failure != 0) {
            unlink(name.c_str());
        }
        return failure;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

char* ReadLine(char* buffer, int size, FILE* stream) {
    if (size <= 0 || buffer == nullptr || stream == nullptr) {
        return nullptr;
    }
    int stored = 0;
    // One byte is reserved for the terminator. With size 1 nothing is read and the result is an
    // empty text, not null.
    while (stored < size - 1) {
        int c = std::fgetc(stream);
        if (c == EOF) {
            // Null reports the end only when nothing was read; a last line without a line end is
            // still returned.
            if (stored == 0) {
                return nullptr;
            }
            break;
        }
        buffer[stored++] = static_cast<char>(c);
        if (c == '\n') {
            break;
        }
        if (c == '\r') {
            // A lone '\r' ends a line as well, so the next character has to be looked at and put
            // back if it is not part of the line end. When "\r\n" does not fit whole, the '\n' is
            // put back too: with size 4, "ab\r\n" gives "ab\r" and the next call gives "\n".
            int next = std::fgetc(stream);
            if (next == '\n' && stored < size - 1) {
                buffer[stored++] = '\n';
            } else if (next != EOF) {
                std::ungetc(next, stream);
            }
            break;
        }
    }
    buffer[stored] = 0;
    return buffer;
}

namespace {

bool writeWhole(int fd, const unsigned char* bytes, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 counts as a failure, since repeating a call that makes no progress could
        // loop forever.
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

int CreateNewNumberedFile(const NString& folder, const NString& name, int maxNumber,
                          const std::function<bool(const NString&)>& refuse, NString& path) {
    // Files and numbered folders are made relative to this descriptor, so they land in the same
    // folder even if its path is renamed meanwhile.
    int folderFd = open(folder.Buffer(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        return -1;
    }
    int fd = -1;
    NString target;
    for (int number = 0; number <= maxNumber && fd < 0; ++number) {
        // The texts are simply joined, so folder must end in '/'. With "/d/" and "a.txt" the
        // candidates are "/d/a.txt", "/d/1/a.txt", "/d/2/a.txt" and so on up to maxNumber.
        NString candidate = number == 0 ? folder + name : folder + number + "/" + name;
        // A name memory refused is no reason to go on to the next number: the file would land elsewhere.
        if (!candidate.IsValid()) {
            NoteMemoryRefusal();
            break;
        }
        // Asked before anything is made, so a refused candidate leaves no numbered folder behind.
        // An empty function refuses nothing.
        if (refuse && refuse(candidate)) {
            continue;
        }
        int placeFd = folderFd;
        if (number > 0) {
            // The numbered folder is used only when it is a real folder, never through a symbolic link.
            NString numbered(number);
            if (!numbered.IsValid()) {
                NoteMemoryRefusal();
                break;
            }
            // The result is not tested because the folder may be there from an earlier call; the
            // openat that follows decides.
            mkdirat(folderFd, numbered.Buffer(), 0777);
            placeFd = openat(folderFd, numbered.Buffer(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (placeFd < 0) {
                continue;
            }
        }
        // O_EXCL makes the existence test and the creation one step, so two processes cannot both
        // get the same name.
        int file = openat(placeFd, name.Buffer(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Saved at once because the close below may change errno.
        int openError = errno;
        // folderFd has to stay open for the numbers that follow; only a numbered folder's
        // descriptor is closed here.
        if (placeFd != folderFd) {
            close(placeFd);
        }
        if (file >= 0) {
            target = std::move(candidate);
            fd = file;
        } else if (openError != EEXIST) {
            // Just a name that is taken leads to the next number. Other errors, such as a full
            // disk, end the search.
            break;
        }
    }
    close(folderFd);
    // path is set on success alone. The caller then owns the descriptor, open for writing, and has
    // to close it.
    if (fd >= 0) {
        path = std::move(target);
    }
    return fd;
}

bool WriteNewNumberedFile(const NString& folder, const NString& name, int maxNumber,
                          const std::function<bool(const NString&)>& refuse, const void* data, size_t size,
                          NString& path) {
    NString target;
    int fd = CreateNewNumberedFile(folder, name, maxNumber, refuse, target);
    if (fd < 0) {
        return false;
    }
    bool complete = writeWhole(fd, static_cast<const unsigned char*>(data), size);
    // Some file systems report a failed write only when the file is closed, so this counts as part
    // of the writing.
    if (close(fd) != 0) {
        complete = false;
    }
    if (!complete) {
        // Only the file made here is removed.
        unlink(target.Buffer());
        return false;
    }
    // Handed over last, so path keeps its old value whenever the result is false.
    path = std::move(target);
    return true;
}

}  // namespace zyn
