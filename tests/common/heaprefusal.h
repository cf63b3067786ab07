// Refused allocations for the tests of what a shortage leaves: this header replaces malloc, calloc, realloc
// and the global operator new of the one test file of a program that includes it (no other file of that
// program may). Once armed, the chosen call of the chosen kinds (counted from 1) answers null (operator new
// throws, its nothrow form answers null), and with everyLater every call of those kinds after it too, as
// under an address-space limit. Arm it in a forked child (zyntest::RunInChild) so that what a fault leaves
// (a signal, a sanitizer report) fails the test and not the program. Under AddressSanitizer the calls go on
// to its allocator, else to the C library's.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZYN_TEST_HEAP_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZYN_TEST_HEAP_ASAN 1
#endif

extern "C" {
#ifdef ZYN_TEST_HEAP_ASAN
void* __interceptor_malloc(std::size_t size);
void* __interceptor_calloc(std::size_t count, std::size_t size);
void* __interceptor_realloc(void* area, std::size_t size);
#define ZYN_TEST_HEAP_MALLOC __interceptor_malloc
#define ZYN_TEST_HEAP_CALLOC __interceptor_calloc
#define ZYN_TEST_HEAP_REALLOC __interceptor_realloc
#else
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* area, std::size_t size);
#define ZYN_TEST_HEAP_MALLOC __libc_malloc
#define ZYN_TEST_HEAP_CALLOC __libc_calloc
#define ZYN_TEST_HEAP_REALLOC __libc_realloc
#endif
}

namespace zyn::zyntest {

// The kinds of call a refusal counts and fails (a mask).
enum HeapCall : unsigned { HeapMalloc = 1, HeapCalloc = 2, HeapRealloc = 4, HeapNew = 8, HeapAny = 15 };

namespace heaprefusal {
inline unsigned armedKinds = 0;
inline long long failingCall = 0;
inline long long calls = 0;
inline bool everyLater = false;
inline long long refused = 0;

// Counts a call of the kind; true when it is to answer null.
inline bool Refuses(unsigned kind) {
    if ((armedKinds & kind) == 0) {
        return false;
    }
    ++calls;
    if (calls == failingCall || (everyLater && calls > failingCall)) {
        ++refused;
        return true;
    }
    return false;
}
} // namespace heaprefusal

// Fails the call-th call (from 1) of the kinds from now on, and every later one of them when asked.
inline void ArmHeapRefusal(unsigned kinds, long long call, bool andEveryLater = false) {
    heaprefusal::calls = 0;
    heaprefusal::refused = 0;
    heaprefusal::failingCall = call;
    heaprefusal::everyLater = andEveryLater;
    heaprefusal::armedKinds = kinds;
}

// Stops failing; answers the calls of the armed kinds counted since ArmHeapRefusal.
inline long long DisarmHeapRefusal() {
    heaprefusal::armedKinds = 0;
    return heaprefusal::calls;
}

// The calls refused since ArmHeapRefusal.
inline long long HeapCallsRefused() {
    return heaprefusal::refused;
}

} // namespace zyn::zyntest

#ifdef ZYN_TEST_HEAP_ASAN
// The dynamic loader's thread vectors now come through the calloc below, so LeakSanitizer no longer sees the
// loader as their caller and would report them: they live as long as their threads, and are no leak.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:allocate_dtv\n";
}
#endif

extern "C" void* malloc(std::size_t size) noexcept {
    return zyn::zyntest::heaprefusal::Refuses(zyn::zyntest::HeapMalloc) ? nullptr
                                                                        : ZYN_TEST_HEAP_MALLOC(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
    return zyn::zyntest::heaprefusal::Refuses(zyn::zyntest::HeapCalloc) ? nullptr
                                                                        : ZYN_TEST_HEAP_CALLOC(count, size);
}

extern "C" void* realloc(void* area, std::size_t size) noexcept {
    return zyn::zyntest::heaprefusal::Refuses(zyn::zyntest::HeapRealloc) ? nullptr
                                                                         : ZYN_TEST_HEAP_REALLOC(area, size);
}

namespace zyn::zyntest::heaprefusal {
inline void* New(std::size_t size, std::size_t alignment) {
    if (Refuses(HeapNew)) {
        return nullptr;
    }
    if (size == 0) {
        size = 1;
    }
    if (alignment <= alignof(std::max_align_t)) {
        return ZYN_TEST_HEAP_MALLOC(size);
    }
    void* memory = nullptr;
    return posix_memalign(&memory, alignment, size) == 0 ? memory : nullptr;
}
inline void* NewOrThrow(std::size_t size, std::size_t alignment) {
    void* memory = New(size, alignment);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}
} // namespace zyn::zyntest::heaprefusal

void* operator new(std::size_t size) {
    return zyn::zyntest::heaprefusal::NewOrThrow(size, 0);
}
void* operator new[](std::size_t size) {
    return zyn::zyntest::heaprefusal::NewOrThrow(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return zyn::zyntest::heaprefusal::NewOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return zyn::zyntest::heaprefusal::NewOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return zyn::zyntest::heaprefusal::New(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return zyn::zyntest::heaprefusal::New(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return zyn::zyntest::heaprefusal::New(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return zyn::zyntest::heaprefusal::New(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
