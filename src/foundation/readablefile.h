// What a reader may open: the test that a path names a regular file, examined before anything opens it so
// that a FIFO, a device or a folder is refused before an open could block on it, and the opens that take
// only such a file and hold a lock on it while it is open, so that no reader of this SDK sees a file while
// a writer of this SDK overwrites it in place.
#pragma once

#include <cstdio>

#include "foundation/nstring.h"

namespace zyn {

// True when the path (trailing separators ignored) is itself a symbolic link.
bool IsSymbolicLinkPath(const char* path);

// Whether a reader may open the path: a regular file, examined without opening it. Locked: a regular file
// whose lock another process held for longer than the bounded wait (only the opens below answer it).
enum class NReadablePath : int { Regular = 0, Missing, NotRegular, Locked };
NReadablePath CheckReadablePath(const char* path);
// The reader's refusal of a path that is there but is not a regular file.
NString NotRegularFileText(const char* path);
// The reader's refusal of a file whose lock another process kept ("Unable to read file NAME: it is locked by
// another process").
NString LockedFileText(const char* path);
// Opens a regular file read-only without blocking on a FIFO or device (refused, as a folder is); -1
// otherwise, with found (when given) telling a missing path from one that is no regular file or is locked.
// The descriptor is blocking again when returned and holds a shared lock (flock) on the file until it is
// closed: an open waits at most GetFileLockTimeout milliseconds while a writer overwrites the file in place
// under its exclusive lock, and is refused (Locked) when the lock stays taken. A file system without
// such locks is read without one.
int OpenRegularFileForReading(const char* path, NReadablePath* found = nullptr);
// As OpenRegularFileForReading, as a C stream of the read mode given ("r", "rb"; "r+" opens for reading
// and writing, under the same shared lock: a summary rewritten while the file is being read); null
// otherwise.
FILE* OpenRegularStreamForReading(const char* path, const char* mode, NReadablePath* found = nullptr);
// Whether an open above refused a file of this thread for its lock since ClearLockRefusal: lets a reader
// that opens through layers of its own name the lock as the reason of a failed open.
void ClearLockRefusal();
bool WasLockRefused();

} // namespace zyn
