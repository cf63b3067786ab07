// A temporary folder of one test program: made under the system's temporary folder on first use and removed
// with everything in it when the program ends, so that no test leaves a file in the folder it runs from.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace zyn::zyntest {

inline const std::filesystem::path& ProgramTempFolder() {
    struct Folder {
        Folder() {
            std::error_code error;
            std::string pattern = (std::filesystem::temp_directory_path(error) / "zyntest.XXXXXX").string();
            if (mkdtemp(pattern.data()) != nullptr) {
                path = pattern;
            }
        }
        // A child process of a test (fork) ends without removing its parent's folder.
        ~Folder() {
            if (!path.empty() && getpid() == owner) {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        }
        std::filesystem::path path;
        pid_t owner = getpid();
    };
    static const Folder folder;
    return folder.path;
}

} // namespace zyn::zyntest
