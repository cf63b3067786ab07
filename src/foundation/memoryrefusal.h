// A per-thread count of the allocations refused where the work went on without what they were for (a
// connection, a name, a layer element, a curve node): the call that met the refusal answers null or false,
// or simply leaves the part out. One that compares the count before and after a piece of work (a read, a
// write, a take tree's build) knows whether what it made is whole.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

namespace zyn {

std::uint64_t MemoryRefusalCount();
void NoteMemoryRefusal();

// A new T, or null with the refusal noted.
template <class T, class... Arguments> T* NewOrNoteRefusal(Arguments&&... arguments) {
    T* made = new (std::nothrow) T(std::forward<Arguments>(arguments)...);
    if (made == nullptr) {
        NoteMemoryRefusal();
    }
    return made;
}

} // namespace zyn
