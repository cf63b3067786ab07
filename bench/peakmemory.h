// Peak resident memory of a stretch of a benchmark: the heap's free memory is given back to the system and
// the process's high-water mark reset to its current size before the stretch (Linux "/proc/self/clear_refs"),
// then both are read after it, the free memory given back again, so that the size after counts what the
// stretch kept and the peak what it needed on the way.
#pragma once

#include <cstdio>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <string>

namespace zynbench {

// The process's resident and peak resident sizes in bytes (-1 when unknown), free heap memory given back
// first.
inline void ResidentSizes(double& resident, double& peak) {
    malloc_trim(0);
    resident = peak = -1;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        double kib = 0;
        if (std::sscanf(line.c_str(), "VmRSS: %lf", &kib) == 1) {
            resident = kib * 1024;
        } else if (std::sscanf(line.c_str(), "VmHWM: %lf", &kib) == 1) {
            peak = kib * 1024;
        }
    }
}

// Resets the peak to the current resident size; false when the system does not allow it.
inline bool ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

} // namespace zynbench
