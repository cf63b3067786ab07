#include "foundation/memoryrefusal.h"

namespace zyn {

namespace {
thread_local std::uint64_t memoryRefusals = 0;
} // namespace

std::uint64_t MemoryRefusalCount() {
    return memoryRefusals;
}

void NoteMemoryRefusal() {
    ++memoryRefusals;
}

} // namespace zyn
