// Aligned heap blocks and the queries of the page size and of the memory still usable by the process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zyn {

// A block of size bytes whose address is a multiple of the alignment (a power of two; 0 counts as 1). The
// heap block underneath starts before the address and its start is kept just before it. Answers null when the
// heap refuses the block, when the alignment is not a power of two or when the size would overflow.
void* AlignedMalloc(std::size_t size, std::size_t alignment);

// Resizes an aligned block, keeping its first size bytes and its alignment. Size 0 frees the block and
// answers null; a null address allocates. When the heap refuses, answers null and the old block stays valid.
void* AlignedRealloc(void* address, std::size_t size, std::size_t alignment);

// Frees a block made by AlignedMalloc or AlignedRealloc; null does nothing.
void AlignedFree(void* address);

// The same operations with a source file, line and tag for bookkeeping, which they ignore.
void* AlignedMallocEx(std::size_t size, std::size_t alignment, const char* sourceFile, int sourceLine,
                      unsigned tag);
void* AlignedReallocEx(void* address, std::size_t size, std::size_t alignment, const char* sourceFile,
                       int sourceLine, unsigned tag);
void AlignedFreeEx(void* address, const char* sourceFile, int sourceLine, unsigned tag);

// The system's page size in bytes.
std::size_t GetPageSize();

// The smaller of the address space still available (when the process has a limit on it) and the free
// physical memory plus the free swap, in bytes, saturated at 0xFFFFFFFF.
std::uint32_t GetUsableMemory();

}  // namespace zyn
