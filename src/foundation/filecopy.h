// The copy of one file's content into another: the source read as the SDK's readers read a file, the bytes
// written whole into an open descriptor.
#pragma once

#include <cstddef>

namespace zyn {

// Writes all bytes at the descriptor's offset, retrying interrupted and partial writes and refusing a write
// past the file-size limit (WriteDescriptor); false with errno set on failure.
bool WriteWholly(int descriptor, const void* bytes, std::size_t count);

// Copies a regular source file (opened as the readers open one: a regular file only, under a shared lock)
// into the open descriptor target, from its offset. SourceMissing when the source cannot be opened as a
// regular file, TargetFailed when a read or a write failed, with errno set.
enum class NFileCopyResult : int { Copied = 0, SourceMissing, TargetFailed };
NFileCopyResult CopyRegularFile(const char* source, int target);

} // namespace zyn
