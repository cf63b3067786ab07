// What a reader may open: the test that a path names a regular file, examined before anything opens it so
// that a FIFO, a device or a folder is refused before an open could block on it, and the opens that take
// only such a file.
#pragma once

#include <cstdio>

#include "foundation/nstring.h"

namespace zyn {

// True when the path (trailing separators ignored) is itself a symbolic link.
bool IsSymbolicLinkPath(const char* path);

// Whether a reader may open the path: a regular file, examined without opening it.
enum class NReadablePath : int { Regular = 0, Missing, NotRegular };
NReadablePath CheckReadablePath(const char* path);
// The reader's refusal of a path that is there but is not a regular file.
NString NotRegularFileText(const char* path);
// Opens a regular file read-only without blocking on a FIFO or device (refused, as a folder is); -1
// otherwise, with found (when given) telling a missing path from one that is no regular file. The
// descriptor is blocking again when returned.
int OpenRegularFileForReading(const char* path, NReadablePath* found = nullptr);
// As OpenRegularFileForReading, as a C stream of the read mode given ("r", "rb"; "r+" opens for reading
// and writing); null otherwise.
FILE* OpenRegularStreamForReading(const char* path, const char* mode, NReadablePath* found = nullptr);

} // namespace zyn
