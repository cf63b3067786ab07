// The scratch folder of one benchmark program: made with mkdtemp (mode 0700) under $TMPDIR, or /tmp, on first
// use and removed with everything in it when the program ends. Every file a benchmark writes goes inside it,
// so two runs at once never meet each other's files and no name in the shared folder is ever trusted. When
// the folder cannot be made the program stops with a message: it never falls back to a shared path.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace zynbench {

inline const std::string& benchFolder() {
    struct Folder {
        Folder() {
            const char* base = std::getenv("TMPDIR");
            std::string pattern =
                std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/zyn_bench_XXXXXX";
            if (mkdtemp(pattern.data()) == nullptr) {
                std::fprintf(stderr, "the benchmark's scratch folder %s could not be made: %s\n",
                             pattern.c_str(), std::strerror(errno));
                std::abort();
            }
            path = pattern;
        }
        // A forked child ends without removing its parent's folder.
        ~Folder() {
            if (getpid() == owner) {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        }
        std::string path;
        pid_t owner = getpid();
    };
    static const Folder folder;
    return folder.path;
}

// The path of the file `name` in the program's scratch folder.
inline std::string benchFile(const std::string& name) {
    return benchFolder() + "/" + name;
}

} // namespace zynbench
