// A plug-in library for the loader tests. It exports the five library functions, records every call as
// "NAME argument" in a log that the tests read through TestModuleLog, and answers 1 from LIBRARY_INIT when
// its file name holds "fail", so that copies of one build play working and failing libraries.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace {

char callLog[4096];
std::size_t logLength = 0;

void record(const char* name, std::intptr_t argument) {
    std::size_t room = sizeof callLog - logLength;
    int written = std::snprintf(callLog + logLength, room, "%s%s %ld", logLength > 0 ? ";" : "", name,
                                static_cast<long>(argument));
    if (written > 0 && static_cast<std::size_t>(written) < room) {
        logLength += static_cast<std::size_t>(written);
    }
}

bool fileNameHoldsFail() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&record), &info) == 0 || info.dli_fname == nullptr) {
        return false;
    }
    const char* slash = std::strrchr(info.dli_fname, '/');
    return std::strstr(slash != nullptr ? slash + 1 : info.dli_fname, "fail") != nullptr;
}

} // namespace

extern "C" {

int LIBRARY_INIT(std::intptr_t argument) {
    record("INIT", argument);
    return fileNameHoldsFail() ? 1 : 0;
}

int LIBRARY_OPEN(std::intptr_t argument) {
    record("OPEN", argument);
    return 0;
}

int LIBRARY_READY(std::intptr_t argument) {
    record("READY", argument);
    return 0;
}

int LIBRARY_CLOSE(std::intptr_t argument) {
    record("CLOSE", argument);
    return 0;
}

int LIBRARY_RELEASE(std::intptr_t argument) {
    record("RELEASE", argument);
    return 0;
}

const char* TestModuleLog() {
    return callLog;
}

} // extern "C"
