// Copying a file's content: a whole content copied over another file, and room reserved for a content before
// its first byte is written.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace zyn::replacing {

// The piece a copy of a file's content moves at a time.
constexpr std::size_t CopyPiece = 64 * 1024;
// The piece on the stack where the heap refuses one.
constexpr std::size_t SmallCopyPiece = 4 * 1024;

// Copies the whole content of one file over another from their starts, then cuts the second to that
// length (never empties it first, so that room reserved for it stays); 0, or the errno value of the step
// that failed.
int CopyContent(int from, int to);

// Reserves room for a file of the given length without changing its length: 0, EFBIG past the process's
// file-size limit, or the errno value of fallocate (EOPNOTSUPP where the file system reserves nothing).
int ReserveRoom(int descriptor, off_t length);

} // namespace zyn::replacing
