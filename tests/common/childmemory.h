// The peak memory a piece of work takes, measured in a child process: a test program's own high-water mark
// may stand above any bound already, raised by an earlier test, so a bound read from it could never fail.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace zyn::zyntest {

// How far the work raises the peak resident memory, in KiB, run in a child process: the child's peak (wait4's
// ru_maxrss) less its resident memory when the work began, so that no earlier peak of the test program hides
// what the work takes. -1 when the child could not run, the work returned non-zero or a signal ended it
// (SIGALRM: it ran longer than the given seconds).
inline long PeakMemoryGrowthInChild(const std::function<int()>& work, unsigned seconds = 60) {
    int channel[2];
    if (pipe(channel) != 0) {
        return -1;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        alarm(seconds);
        // A child starts with its parent's resident pages as its peak.
        rusage start{};
        getrusage(RUSAGE_SELF, &start);
        const long began = start.ru_maxrss;
        const bool told = write(channel[1], &began, sizeof began) == static_cast<ssize_t>(sizeof began);
        close(channel[1]);
        _exit(told ? work() : 100);
    }
    close(channel[1]);
    long began = -1;
    const bool heard =
        child > 0 && read(channel[0], &began, sizeof began) == static_cast<ssize_t>(sizeof began);
    close(channel[0]);
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !heard || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return -1;
    }
    return usage.ru_maxrss - began;
}

} // namespace zyn::zyntest
