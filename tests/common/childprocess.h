// Work run in a child process, so that a test can give it a file-size limit or stop it when it hangs
// without touching the test program itself; and the entries of a folder, hidden ones too.
#pragma once

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace zyn::zyntest {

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

// The unprivileged user and group that RunAsOtherUser switches to when the tests run as root; no file of
// the system belongs to them.
inline constexpr uid_t UnprivilegedUser = 12345;
inline constexpr gid_t UnprivilegedGroup = 12345;
// A group other than UnprivilegedGroup that no file of the system belongs to: a file given both tells its
// owner from its group.
inline constexpr gid_t SecondGroup = 12346;

// Whether a child of RunAsOtherUser runs as UnprivilegedUser (the tests run as root) rather than as the
// test program's own user.
inline bool SwitchesToOtherUser() {
    return geteuid() == 0;
}

// Runs the work in a child process as a user without privileges, so that what such a user meets is tested
// wherever the tests run: as root the child switches to UnprivilegedUser (no supplementary groups), else it
// stays the unprivileged user it is. Files the work needs must be that user's (chown them first when
// SwitchesToOtherUser). The work's result as the child's exit status (90: the switch failed), or minus the
// signal that ended it.
inline int RunAsOtherUser(const std::function<int()>& work, unsigned seconds = 20) {
    return RunInChild(
        [&] {
            if (SwitchesToOtherUser() && (setgroups(0, nullptr) != 0 || setgid(UnprivilegedGroup) != 0 ||
                                          setuid(UnprivilegedUser) != 0)) {
                return 90;
            }
            return work();
        },
        -1, seconds);
}

// Every entry of a folder, by name.
inline std::set<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

} // namespace zyn::zyntest
