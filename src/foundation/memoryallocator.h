// The allocator interface through which a size-class pool obtains and returns its blocks, and the default
// allocator over the C runtime heap.
#pragma once

#include <cstddef>

namespace zyn {

class NAllocator {
public:
    virtual ~NAllocator();
    // A block of size bytes, or null when none can be had.
    virtual void* Allocate(std::size_t size) = 0;
    // The block resized (maybe moved), or null when it cannot be; the old block then stays valid.
    virtual void* Reallocate(void* block, std::size_t size) = 0;
    // Gives a block back; null does nothing.
    virtual void Free(void* block) = 0;
};

// malloc, realloc and free. Cheap to make: users create one around a pool call.
class NDefaultAllocator : public NAllocator {
public:
    void* Allocate(std::size_t size) override;
    void* Reallocate(void* block, std::size_t size) override;
    void Free(void* block) override;
};

}  // namespace zyn
