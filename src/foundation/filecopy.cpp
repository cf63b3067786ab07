// Copies of a file's content: whole writes into a descriptor and the copy of a regular file into one.
#include "foundation/filecopy.h"

#include <unistd.h>

#include <cerrno>

#include "foundation/filesizelimit.h"
#include "foundation/readablefile.h"

namespace zyn {

// A count of 0 succeeds without a write. After a failure, bytes already written stay, and the
// caller is not told how many.
bool WriteWholly(int descriptor, const void* bytes, std::size_t count) {
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t written = WriteDescriptor(descriptor, next, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // After a short write only the rest is offered: 65536 bytes with 40000 written leave 25536
        // for the next turn.
        next += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

// Closes only the source; target stays open for the caller and may hold part of the content after
// TargetFailed.
NFileCopyResult CopyRegularFile(const char* source, int target) {
    const int in = OpenRegularFileForReading(source);
    if (in < 0) {
        return NFileCopyResult::SourceMissing;
    }
    char chunk[1 << 16];
    int failure = 0;
    for (;;) {
        const ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // End of file leaves failure at 0, which ends as Copied. An error is saved here
            // because close may change errno.
            failure = n == 0 ? 0 : errno;
            break;
        }
        if (!WriteWholly(target, chunk, static_cast<std::size_t>(n))) {
            failure = errno;
            break;
        }
    }
    ::close(in);
    if (failure != 0) {
        errno = failure;
        return NFileCopyResult::TargetFailed;
    }
    return NFileCopyResult::Copied;
}

} // namespace zyn
