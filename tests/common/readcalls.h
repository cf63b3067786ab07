// The read system calls (read, pread and their kin) the calling thread made so far, as the system counts
// them: a test of how often a reader goes to the disk compares two counts. Other threads of the program (a
// sanitizer's, one an earlier test left) do not count.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace zyn::zyntest {

// -1 where the system does not count them. Telling the count reads a file of its own, which counts too.
inline int64_t ReadCallsSoFar() {
    std::ifstream in("/proc/thread-self/io");
    std::string key;
    int64_t value = 0;
    while (in >> key >> value) {
        if (key == "syscr:") {
            return value;
        }
    }
    return -1;
}

} // namespace zyn::zyntest
