// Whether the tests run under AddressSanitizer, and the one way they give freed memory back before a measure.
// GCC tells the sanitizer by __SANITIZE_ADDRESS__, Clang only through __has_feature.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define ZYN_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZYN_TEST_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define ZYN_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZYN_TEST_TSAN 1
#endif
#endif

#ifdef ZYN_TEST_ASAN
extern "C" void __sanitizer_purge_allocator();
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zyn::zyntest {

// True in a build with AddressSanitizer, whose allocator, redzones and shadow memory add to every peak and
// every node: a bound that holds the right code with room there can be too loose to catch a fault in a plain
// build.
#ifdef ZYN_TEST_ASAN
inline constexpr bool SanitizedBuild = true;
#else
inline constexpr bool SanitizedBuild = false;
#endif

// True in a build with ThreadSanitizer, which runs every memory access through its checks.
#ifdef ZYN_TEST_TSAN
inline constexpr bool ThreadSanitizedBuild = true;
#else
inline constexpr bool ThreadSanitizedBuild = false;
#endif

// Gives the allocator's free memory back to the system, so that a measured run faults in the pages it uses
// whatever runs came before it (a run after a larger one would otherwise find its pages already mapped).
inline void GiveBackFreedMemory() {
#ifdef ZYN_TEST_ASAN
    __sanitizer_purge_allocator();
#elif defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace zyn::zyntest
