// NStopSignalGuard: the one mask of stop signals the writers hold back while a file is put in place.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <set>

#include "common/childprocess.h"
#include "foundation/stopsignals.h"

namespace {

using zyn::NStopSignalGuard;

// The signals that stop a program from a terminal (Ctrl-C, a closed terminal) or a service manager.
TEST(StopSignalGuardTest, HoldsCtrlCAHangUpAndTerminate) {
    const std::set<int> held(NStopSignalGuard::Signals.begin(), NStopSignalGuard::Signals.end());
    EXPECT_EQ(held, (std::set<int>{SIGINT, SIGHUP, SIGTERM}));
}

// Each signal the guard holds, sent while it is held, waits; once it lets go the signal ends the process.
TEST(StopSignalGuardTest, EachSignalWaitsUntilTheGuardLetsGo) {
    for (const int signal : NStopSignalGuard::Signals) {
        const int result = zyn::zyntest::RunInChild([signal] {
            NStopSignalGuard guard;
            kill(getpid(), signal);
            usleep(20000);
            {
                // A second guard inside the first keeps the signal waiting when it lets go.
                NStopSignalGuard inner;
            }
            usleep(20000);
            guard.Release();
            // Not reached: the signal took effect on release.
            return 3;
        });
        EXPECT_EQ(result, -signal) << strsignal(signal);
    }
}

} // namespace
