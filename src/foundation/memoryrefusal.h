// A per-thread count of the allocations refused where the work went on without what they were for (a
// connection, a name, a layer element, a curve node): the call that met the refusal answers null or false,
// or simply leaves the part out. One that compares the count before and after a piece of work (a read, a
// write, a take tree's build) knows whether what it made is whole.
#pragma once

#include <cerrno>
#include <cstdint>
#include <new>
#include <utility>

namespace zyn {

std::uint64_t MemoryRefusalCount();
void NoteMemoryRefusal();

// A new T, or null with the refusal noted: memory refused to the object's block or to what its constructor
// allocates (the block is then given back by the new expression; nothing of the object is left).
template <class T, class... Arguments> T* NewOrNoteRefusal(Arguments&&... arguments) {
    T* made = nullptr;
    try {
        made = new (std::nothrow) T(std::forward<Arguments>(arguments)...);
    } catch (const std::bad_alloc&) {
        made = nullptr;
    }
    if (made == nullptr) {
        NoteMemoryRefusal();
    }
    return made;
}

// What a piece of work run by RunCountingRefusals answered, and how memory treated it.
struct NRefusalOutcome {
    // The work's own answer (false when std::bad_alloc left it).
    bool done = false;
    // std::bad_alloc left the work.
    bool thrown = false;
    // An allocation was refused and noted (see NoteMemoryRefusal) while the work ran.
    bool refused = false;
    // errno was ENOMEM when the work ended: the C library (or a nothrow new) refused memory in it. Only a
    // failure is laid to it: a call that went on past such a refusal may have needed nothing of it.
    bool libraryRefused = false;
    // Whether a work that failed failed for memory.
    bool FailedForMemory() const { return !done && (thrown || refused || libraryRefused); }
};

// Runs the work (a callable answering bool), counting the refusals noted around it and catching a
// std::bad_alloc that leaves it (any other exception goes on to the caller): the one guard of every read
// and write that must answer a shortage.
template <class Work> NRefusalOutcome RunCountingRefusals(Work&& work) {
    const std::uint64_t before = MemoryRefusalCount();
    NRefusalOutcome outcome;
    errno = 0;
    try {
        outcome.done = work();
    } catch (const std::bad_alloc&) {
        outcome.thrown = true;
    }
    outcome.libraryRefused = errno == ENOMEM;
    outcome.refused = MemoryRefusalCount() != before;
    return outcome;
}

} // namespace zyn
