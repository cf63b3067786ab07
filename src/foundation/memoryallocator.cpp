// The default allocator over malloc, realloc and free.
#include "foundation/memoryallocator.h"

#include <cstdlib>

namespace zyn {

NAllocator::~NAllocator() = default;

void* NDefaultAllocator::Allocate(std::size_t size) {
    return std::malloc(size);
}

void* NDefaultAllocator::Reallocate(void* block, std::size_t size) {
    return std::realloc(block, size);
}

void NDefaultAllocator::Free(void* block) {
    std::free(block);
}

}  // namespace zyn
