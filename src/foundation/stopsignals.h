// NStopSignalGuard: holds back the signals that stop a program from a terminal or a service manager
// (Ctrl-C, a hang-up, SIGTERM) in the calling thread while a step that must not be cut runs.
#pragma once

#include <signal.h>

#include <array>

namespace zyn {

class NStopSignalGuard {
public:
    // The signals held back: Ctrl-C (SIGINT), a closed terminal (SIGHUP) and SIGTERM.
    static constexpr std::array<int, 3> Signals{SIGINT, SIGHUP, SIGTERM};

    // Holds them at once when hold is true (else at Hold).
    explicit NStopSignalGuard(bool hold = true);
    NStopSignalGuard(const NStopSignalGuard&) = delete;
    NStopSignalGuard& operator=(const NStopSignalGuard&) = delete;
    // Release.
    ~NStopSignalGuard();

    // Blocks the signals in the calling thread; a signal sent to the process meanwhile waits until Release,
    // unless another thread that does not block it receives it.
    void Hold();
    // Gives the thread back the mask it had before Hold; a signal that waited then takes effect.
    void Release();

private:
    bool held = false;
    sigset_t previous{};
};

} // namespace zyn
