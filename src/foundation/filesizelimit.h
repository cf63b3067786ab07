// The process's file-size limit (its soft RLIMIT_FSIZE) for every write of a file's content: a write past it
// raises SIGXFSZ, which ends a process at the signal's default action, so each write asks first and fails
// with EFBIG instead.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>

namespace zyn {

// Reads the process's file-size limit (its soft RLIMIT_FSIZE) for the checks below: called when a write of a
// file begins (NFileReplacement's Begin and Place, a writer's Write).
void ReadFileSizeLimit();
// Whether writing size bytes at offset would go past the file-size limit as last read. Such a write raises
// SIGXFSZ, which ends a process at the signal's default action: every write of a file's content asks first
// and fails with EFBIG instead.
bool GoesPastFileSizeLimit(off_t offset, std::size_t size);
// fwrite, refusing a write past the file-size limit: 0 with errno EFBIG, nothing written.
std::size_t WriteStream(const void* bytes, std::size_t size, FILE* stream);
// write at the descriptor's offset, refusing a write past the file-size limit: -1 with errno EFBIG.
ssize_t WriteDescriptor(int descriptor, const void* bytes, std::size_t size);

} // namespace zyn
