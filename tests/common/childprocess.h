// Work run in a child process, so that a test can give it a file-size limit or stop it when it hangs
// without touching the test program itself; and the entries of a folder, hidden ones too.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace zyntest {

// Runs the work in a child process, with a file-size limit (SIGXFSZ ignored, so that a write past it fails
// as on a full disk) when one is given and a timeout in every case. The work's result as the child's exit
// status, or minus the signal that ended it (SIGALRM: it hung).
inline int RunInChild(const std::function<int()>& work, long long sizeLimit = -1, unsigned seconds = 20) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        alarm(seconds);
        if (sizeLimit >= 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(sizeLimit);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        _exit(work());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        return -1000;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Every entry of a folder, by name.
inline std::set<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

} // namespace zyntest
