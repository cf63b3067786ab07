// Folders and facts about files: a directory iterator that also makes and empties folders, folder-tree
// removal, folder-path creation, the temporary folder and temporary names, existence, type and time queries,
// size and date texts, a file copy, a rename, and a line reader that accepts every line end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "foundation/nstring.h"

namespace zyn {

// Lists one folder in name order ("." and ".." are never listed). A path holding a '*' lists the entries of
// its folder whose names match its last part ("*.*" matches every name).
class NDirectoryIterator {
public:
    NDirectoryIterator();
    ~NDirectoryIterator();
    NDirectoryIterator(const NDirectoryIterator&) = delete;
    NDirectoryIterator& operator=(const NDirectoryIterator&) = delete;

    // Starts a listing; the first entry becomes current. True when the folder can be listed (for a pattern:
    // when at least one entry matches). An earlier listing is dropped. False when memory is refused (noted).
    bool Open(const NString& path);
    // True when a further entry became current.
    bool Next();
    void Close();
    // The current entry's name; the empty text when there is none. Valid until the listing moves.
    const char* GetName() const;
    // The current entry is a folder (a symbolic link is not).
    bool IsDirectory() const;
    // The text after the last '.' of the current entry's name; the empty text when it has none.
    const char* GetExtension() const;

    // Creates the folder (an existing one is fine), then opens the listing on it; true when it can be listed.
    // False with the listing closed when memory for the path is refused (the refusal noted).
    bool MakeDirectory(const NString& path);
    // Deletes every entry of the folder that is not a folder (symbolic links themselves, never what they
    // point to), then removes the folder. -1 when the folder cannot be listed (a symbolic link is not
    // followed), 1 when the folder was removed, 0 when not (for instance because a subfolder remained).
    static int DeleteDirectory(const NString& path);
    // As DeleteDirectory, reporting nothing.
    static void RemoveDirectoryFiles(const NString& path);

private:
    struct Entry {
        std::string name;
        bool isDirectory;
    };
    std::vector<Entry> entries;
    size_t current;
    bool valid;
};

// True when the folder has no entries, and when it cannot be listed.
bool IsDirectoryEmpty(const NString& path);
// True for the empty path, and when the path names a folder that can be listed.
bool DirectoryExists(const NString& path);
// Deletes every file of the folder and, with recursive, every subfolder the same way, then removes the
// folder (also when it could not be listed). Symbolic links are deleted, never followed. 0 when the folder
// was removed, 1 when not.
int RemoveDirectoryTree(const NString& path, bool recursive);
// Creates every missing folder of the folder part of path (the last part is taken as a file name, so a
// folder path ends in a separator). True when that folder exists afterwards. A path with a drive or network
// prefix fails: such drives do not exist here.
bool MakeDirectoryPath(const NString& path);
// Writes the temporary folder ($TMPDIR, else "/tmp", with a trailing '/') into buffer; returns its length,
// or 0 when it does not fit.
int GetTempDirectory(int bufferSize, char* buffer);
// Creates a new empty file with a unique name in folder (the temporary folder when folder is empty or
// unusable), made of the prefix, six random characters and suffix, and returns its name; the invalid string
// when no file can be created.
NString MakeTempFileName(const NString& folder, const NString& prefix, const NString& suffix = NString());
// The current folder; the empty text when it cannot be found.
NString GetCurrentDirectoryPath();
// True when path is not empty and names a file that opens for reading.
bool FileExists(const NString& path);
// True when path names anything but a regular file, and when it cannot be examined.
bool IsNotRegularFile(const NString& path);
// True when the file's name begins with '.', and when the file cannot be examined.
bool IsHiddenFile(const NString& path);
// The file's size in bytes; 0 when it cannot be examined.
int64_t GetFileLength(const NString& path);
// The file's modification time in seconds since 1970; 0 when it cannot be examined.
int64_t GetFileModificationTime(const NString& path);
// "%d bytes", "%d KB" (rounded up), "%.1f MB" or "%.1f GB"; with plain the byte count alone.
NString GetFileSizeText(const NString& path, bool plain);
// The local modification time as "month/day/year hour:minute AM|PM"; the empty text when it cannot be read.
NString GetFileDateText(const NString& path);
// Copies the source file's bytes into the destination. False when a file cannot be opened, when nothing
// was read (an empty source), when a write fails, and when both names are the same file.
bool CopyFileContents(const NString& destination, const NString& source);
// Renames a file or folder; 0 when done, 1 when not (also when newPath already exists).
int RenamePath(const NString& oldPath, const NString& newPath);
// Replaces the file's whole content: writes it into a new temporary file named after tempPrefix (path when
// tempPrefix is empty) followed by six random characters, creates the file's folder when it is missing, and
// renames the temporary file over path. The old file keeps its content (and lends its permissions) unless
// every step succeeded. Answers 0, or the errno value of the step that failed.
int ReplaceFileAtomically(const NString& path, const NString& tempPrefix, const char* data, size_t size);
// Reads one line as fgets does, but a line may end in "\n", "\r\n" or a lone "\r"; the line end stays in
// the buffer. Null at the end of the stream when nothing was read, and for a size of 0 or less.
char* ReadLine(char* buffer, int size, FILE* stream);

// Creates a new empty file for writing in the same way as WriteNewNumberedFile below (folder + name, else
// the first free folder + N + "/" + name, never through a symbolic link) and answers its open descriptor,
// which the caller closes, with the path in path; -1 when no file could be created.
int CreateNewNumberedFile(const NString& folder, const NString& name, int maxNumber,
                          const std::function<bool(const NString&)>& refuse, NString& path);
// Writes size bytes to a newly created file named name (a plain file name) in folder (ending in a
// separator): folder + name, else, when that name is taken or refused, folder + N + "/" + name for the first
// N from 1 to maxNumber where it is free, the numbered folder made when missing. A name is refused when
// refuse (when given) answers true for the path. A file is always created anew, never through a symbolic
// link, and removed again when it cannot be written whole. True with the path in path; false when no file
// could be written.
bool WriteNewNumberedFile(const NString& folder, const NString& name, int maxNumber,
                          const std::function<bool(const NString&)>& refuse, const void* data, size_t size,
                          NString& path);

}  // namespace zyn
