// The boundary of a motion file's or skeleton's public call that memory may cut short: the work's
// std::bad_alloc is noted as a refusal (NoteMemoryRefusal) and answered as the call's failure, so that no
// exception leaves the call and the read or write around it fails for memory.
#pragma once

#include <new>
#include <utility>

#include "foundation/memoryrefusal.h"

namespace zyn {

// The work's answer (a callable answering bool), or false with the refusal noted when memory cut it short.
template <class Work> bool FalseOnShortage(Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return false;
    }
}

// The work's answer (a callable answering a pointer), or null with the refusal noted when memory cut it
// short.
template <class Work> auto NullOnShortage(Work&& work) -> decltype(std::forward<Work>(work)()) {
    try {
        return std::forward<Work>(work)();
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return nullptr;
    }
}

} // namespace zyn
