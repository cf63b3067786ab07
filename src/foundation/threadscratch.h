// Per-thread objects that need no registration with the C++ runtime. A thread_local with a destructor is
// registered for the thread's end at its first use, and that registration allocates: refused, the process
// ends. An NThreadScratch<T> declared thread_local is trivially destructible, so its first use registers
// nothing with the runtime; its object is destroyed at the thread's end through a cleanup list kept in the
// scratches themselves (RunAtThreadEnd), which needs no memory.
#pragma once

#include <new>
#include <utility>

namespace zyn {

// An entry of the calling thread's cleanup list; it lives in the object it cleans.
struct NThreadCleanup {
    void (*run)(void* object) = nullptr;
    void* object = nullptr;
    NThreadCleanup* next = nullptr;
    bool listed = false;
};

// Lists the entry so that its run(object) is called when the calling thread ends (the entries last listed
// first); an entry listed already stays as it is. False when the thread's list cannot be set (memory for the
// system's per-thread slot refused): the caller lists it again at a later use. The main thread's entries are
// not run at the process's exit: its objects stay reachable to the end.
bool RunAtThreadEnd(NThreadCleanup& entry);

// One T for each thread, made at the first Get (or at Emplace) and destroyed when the thread ends. Declare it
// thread_local.
template <class T> class NThreadScratch {
public:
    constexpr NThreadScratch() = default;
    NThreadScratch(const NThreadScratch&) = delete;
    NThreadScratch& operator=(const NThreadScratch&) = delete;

    // The thread's object, default-made at the first call (std::bad_alloc from T's constructor goes to the
    // caller, nothing made).
    T& Get() {
        if (!made) {
            Make();
        } else if (!cleanup.listed) {
            List();
        }
        return *Object();
    }
    // The thread's object made anew from the arguments.
    template <class... Arguments> T& Emplace(Arguments&&... arguments) {
        Clear();
        Make(std::forward<Arguments>(arguments)...);
        return *Object();
    }

private:
    template <class... Arguments> void Make(Arguments&&... arguments) {
        new (storage) T(std::forward<Arguments>(arguments)...);
        made = true;
        if (!cleanup.listed) {
            List();
        }
    }
    void List() {
        cleanup.run = &Destroy;
        cleanup.object = this;
        RunAtThreadEnd(cleanup);
    }
    void Clear() {
        if (made) {
            made = false;
            Object()->~T();
        }
    }
    T* Object() { return std::launder(reinterpret_cast<T*>(storage)); }
    static void Destroy(void* self) { static_cast<NThreadScratch*>(self)->Clear(); }

    alignas(T) unsigned char storage[sizeof(T)] = {};
    bool made = false;
    NThreadCleanup cleanup;
};

} // namespace zyn
