// NStopSignalGuard: the one mask of stop signals every writer holds back while a file is put in place.
#include "foundation/stopsignals.h"

#include <pthread.h>

namespace zyn {

NStopSignalGuard::NStopSignalGuard(bool hold) {
    if (hold) {
        Hold();
    }
}

NStopSignalGuard::~NStopSignalGuard() {
    Release();
}

void NStopSignalGuard::Hold() {
    if (held) {
        return;
    }
    sigset_t stopping;
    sigemptyset(&stopping);
    for (const int signal : Signals) {
        sigaddset(&stopping, signal);
    }
    held = pthread_sigmask(SIG_BLOCK, &stopping, &previous) == 0;
}

void NStopSignalGuard::Release() {
    if (held) {
        held = false;
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
}

} // namespace zyn
