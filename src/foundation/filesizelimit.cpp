// The process's file-size limit as last read, and the writes of a file's content that ask it first, so that
// no write past it raises SIGXFSZ.
#include "foundation/filesizelimit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace zyn {

namespace {

// The soft file-size limit as last read. Writes of a value at a time (a C3D float, a scene field) would pay
// two system calls each if every write read the limit and its offset: the limit is read when a write of a
// file begins (Begin, Place, a writer's Write), and the offset only while a limit is set.
std::atomic<rlim_t> fileSizeLimit{RLIM_INFINITY};

} // namespace

void ReadFileSizeLimit() {
    rlimit limit{};
    fileSizeLimit.store(getrlimit(RLIMIT_FSIZE, &limit) == 0 ? limit.rlim_cur : RLIM_INFINITY,
                        std::memory_order_relaxed);
}

bool GoesPastFileSizeLimit(off_t offset, std::size_t size) {
    const rlim_t limit = fileSizeLimit.load(std::memory_order_relaxed);
    if (size == 0 || offset < 0 || limit == RLIM_INFINITY) {
        return false;
    }
    const auto start = static_cast<rlim_t>(offset);
    return start >= limit || size > limit - start;
}

std::size_t WriteStream(const void* bytes, std::size_t size, FILE* stream) {
    // The stream's position counts what it still buffers: the bytes reach the file at that offset.
    if (fileSizeLimit.load(std::memory_order_relaxed) != RLIM_INFINITY &&
        GoesPastFileSizeLimit(ftello(stream), size)) {
        errno = EFBIG;
        return 0;
    }
    return std::fwrite(bytes, 1, size, stream);
}

ssize_t WriteDescriptor(int descriptor, const void* bytes, std::size_t size) {
    if (fileSizeLimit.load(std::memory_order_relaxed) != RLIM_INFINITY &&
        GoesPastFileSizeLimit(lseek(descriptor, 0, SEEK_CUR), size)) {
        errno = EFBIG;
        return -1;
    }
    return write(descriptor, bytes, size);
}

} // namespace zyn
