/*
 * Keeps one counter per thread that is raised but never reset, so a reader compares two readings
 * of it.
 */
#include "foundation/memoryrefusal.h"

#include <type_traits>

namespace zyn {

namespace {
thread_local std::uint64_t memoryRefusals = 0;
static_assert(std::is_trivially_destructible_v<decltype(memoryRefusals)>);
} // namespace

std::uint64_t MemoryRefusalCount() {
    return memoryRefusals;
}

void NoteMemoryRefusal() {
    ++memoryRefusals;
}

} // namespace zyn
