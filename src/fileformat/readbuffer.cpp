// NZynReadBuffer: an aligned block with huge pages asked for when it spans several of them.
#include "fileformat/readbuffer.h"

#include <sys/mman.h>

#include "foundation/memoryaligned.h"

namespace zyn {

namespace {

constexpr size_t HugePage = size_t(2) << 20;

} // namespace

char* NZynReadBuffer::Allocate(size_t size) {
    Release();
    if (size < HugePage) {
        data = static_cast<char*>(AlignedMalloc(size == 0 ? 1 : size, 64));
        return data;
    }
    if (size > SIZE_MAX - HugePage) {
        return nullptr;
    }
    size_t rounded = (size + HugePage - 1) & ~(HugePage - 1);
    data = static_cast<char*>(AlignedMalloc(rounded, HugePage));
    if (data != nullptr) {
        // Only a hint: without huge pages the buffer works the same, just faults in more slowly.
        madvise(data, rounded, MADV_HUGEPAGE);
    }
    return data;
}

void NZynReadBuffer::Release() {
    AlignedFree(data);
    data = nullptr;
}

}  // namespace zyn
