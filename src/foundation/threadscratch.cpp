#include "foundation/threadscratch.h"

#include <pthread.h>

namespace zyn {

namespace {

// The head of the calling thread's list; plain storage, so that its first use registers nothing.
thread_local NThreadCleanup* cleanupHead = nullptr;

void RunCleanups(void*) {
    // A cleanup may list an entry again (an object used by another's destructor): its turn comes in the
    // system's next round of slot destructors.
    while (NThreadCleanup* entry = cleanupHead) {
        cleanupHead = entry->next;
        entry->next = nullptr;
        entry->listed = false;
        entry->run(entry->object);
    }
}

// The slot whose destructor runs the list; made when the library is loaded, while memory is not short, so
// that it is one of the first slots (whose values the system keeps without allocating).
struct CleanupSlot {
    pthread_key_t key{};
    bool made = false;
    CleanupSlot() { made = pthread_key_create(&key, &RunCleanups) == 0; }
};
const CleanupSlot cleanupSlot;

} // namespace

bool RunAtThreadEnd(NThreadCleanup& entry) {
    if (entry.listed) {
        return true;
    }
    // A non-null value makes the system call RunCleanups at the thread's end; the value itself is unused.
    if (!cleanupSlot.made || pthread_setspecific(cleanupSlot.key, &cleanupHead) != 0) {
        return false;
    }
    entry.next = cleanupHead;
    entry.listed = true;
    cleanupHead = &entry;
    return true;
}

} // namespace zyn
