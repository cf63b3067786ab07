// The growth of peak memory that some work causes, measured in a child process: a test program's own
// high-water mark may stand above any bound already, raised by an earlier test, and a forked child starts
// with its parent's mark. So the child's mark is set back to its resident size right after the fork (else a
// growth below the parent's earlier peak would not show), and the peak is the one wait4 reports when the
// child ends. A child whose resident memory grows past a ceiling is killed, so that a fault costs the machine
// no more than that. Resident pages alone would pass a reservation sized from a header and never touched,
// which a host with a limit on address space refuses: so in a build without AddressSanitizer (whose shadow
// memory reserves terabytes) the child's work also runs under RLIMIT_AS at the bound, counted from the
// address space the child holds before the work, with AddressRoomKib for what the runtime maps meanwhile.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <thread>
#include <utility>

#include "common/sanitizer.h"

namespace zyn::zyntest {

struct ChildPeak {
    // The work's result as the child's exit status (124: it threw), or minus the signal that ended it
    // (SIGALRM: it hung; SIGKILL: it grew past the ceiling).
    int status = -1000;
    // Peak resident memory (KiB) above the child's resident memory before the work.
    long growthKib = 0;
    // False when the child's high-water mark stood above its resident memory before the work (it could not
    // be set back): a growth below that mark would not show.
    bool measured = false;
};

// The address space (first) and the resident size of this process in KiB, from /proc/self/statm; 0 when
// unknown.
inline std::pair<long, long> AddressSpaceAndResidentKib() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) {
        return {0, 0};
    }
    long pages = 0;
    long resident = 0;
    const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    const long pageKib = sysconf(_SC_PAGESIZE) / 1024;
    return read == 2 ? std::pair<long, long>{pages * pageKib, resident * pageKib}
                     : std::pair<long, long>{0, 0};
}

// The resident size of this process in KiB; 0 when unknown.
inline long ResidentKib() {
    return AddressSpaceAndResidentKib().second;
}

// The address space a child's work may map beyond its bound: the malloc arena of a thread that allocates
// (64 MiB reserved), thread stacks and the maps of the C library's locale and loader, with room to spare.
inline constexpr long AddressRoomKib = 192 * 1024;

// Limits this process's address space to what it holds now, the bound and AddressRoomKib; without effect
// under AddressSanitizer.
inline void LimitAddressSpace(long boundKib) {
    if constexpr (!SanitizedBuild) {
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        const auto bytes =
            static_cast<rlim_t>(AddressSpaceAndResidentKib().first + boundKib + AddressRoomKib) *
            rlim_t{1024};
        if (limit.rlim_max == RLIM_INFINITY || bytes < limit.rlim_max) {
            limit.rlim_cur = bytes;
            setrlimit(RLIMIT_AS, &limit);
        }
    }
}

// Runs the work in a child process (ended after the given seconds, or killed once its resident memory grows
// by more than the ceiling; its address space limited by the bound, the test's, as LimitAddressSpace says)
// and measures the growth of its peak.
inline ChildPeak PeakGrowthInChild(const std::function<int()>& work, long boundKib,
                                   long ceilingKib = 1024 * 1024, unsigned seconds = 60) {
    ChildPeak result;
    int channel[2];
    if (pipe(channel) != 0) {
        return result;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        alarm(seconds);
        // Writing 5 to clear_refs sets the high-water mark back to the resident size.
        if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", clear);
            std::fclose(clear);
        }
        rusage start{};
        getrusage(RUSAGE_SELF, &start);
        const long resident = ResidentKib();
        const long baseline = start.ru_maxrss > resident ? start.ru_maxrss : resident;
        // Within a megabyte of the resident memory, the mark hides nothing.
        const long sentValues[2] = {baseline, start.ru_maxrss <= resident + 1024 ? 1L : 0L};
        const ssize_t sent = write(channel[1], sentValues, sizeof sentValues);
        close(channel[1]);
        std::thread([baseline, ceilingKib] {
            while (ResidentKib() - baseline < ceilingKib) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            kill(getpid(), SIGKILL);
        }).detach();
        LimitAddressSpace(boundKib);
        if (sent != static_cast<ssize_t>(sizeof sentValues)) {
            _exit(125);
        }
        // An allocation refused under the limit ends the child here, never in the test program it copies.
        try {
            _exit(work());
        } catch (const std::exception& thrown) {
            std::fprintf(stderr, "the child's work threw: %s\n", thrown.what());
        } catch (...) {
            std::fprintf(stderr, "the child's work threw\n");
        }
        _exit(124);
    }
    close(channel[1]);
    long received[2] = {0, 0};
    const bool heard = child > 0 && read(channel[0], received, sizeof received) == sizeof received;
    close(channel[0]);
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !heard) {
        return result;
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    result.growthKib = usage.ru_maxrss - received[0];
    result.measured = received[1] != 0;
    return result;
}

// The growth of peak memory (KiB) of work run as PeakGrowthInChild runs it with the bound; -1 when the child
// could not run or its mark could not be set back, the work returned non-zero or a signal ended it.
inline long PeakMemoryGrowthInChild(const std::function<int()>& work, long boundKib, unsigned seconds = 60) {
    const ChildPeak peak = PeakGrowthInChild(work, boundKib, 1024 * 1024, seconds);
    return peak.measured && peak.status == 0 ? peak.growthKib : -1;
}

} // namespace zyn::zyntest
