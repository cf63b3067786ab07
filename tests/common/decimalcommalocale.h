// Puts the process under a locale whose decimal point is ',' for the life of a scope, so that tests can
// show that number texts ignore the process locale. An installed locale serves when there is one; else a
// German locale is compiled once per process with localedef into a private temporary folder.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace zyn {

namespace zyntest {

class DecimalCommaLocale {
public:
    DecimalCommaLocale() : previous(std::setlocale(LC_ALL, nullptr)) {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (TrySelect(name)) {
                return;
            }
        }
        const std::string& folder = CompiledFolder();
        if (folder.empty()) {
            return;
        }
        const char* path = std::getenv("LOCPATH");
        previousPath = path != nullptr ? path : "";
        hadPath = path != nullptr;
        setenv("LOCPATH", folder.c_str(), 1);
        changedPath = true;
        TrySelect("de_DE.UTF-8");
    }

    ~DecimalCommaLocale() {
        std::setlocale(LC_ALL, previous.c_str());
        if (changedPath) {
            if (hadPath) {
                setenv("LOCPATH", previousPath.c_str(), 1);
            } else {
                unsetenv("LOCPATH");
            }
        }
    }

    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    bool IsActive() const { return active; }

private:
    bool TrySelect(const char* name) {
        if (std::setlocale(LC_ALL, name) == nullptr) {
            return false;
        }
        active = std::localeconv()->decimal_point[0] == ',';
        if (!active) {
            std::setlocale(LC_ALL, previous.c_str());
        }
        return active;
    }

    // The folder holding the compiled locale, or "" when localedef or its sources are missing.
    static const std::string& CompiledFolder() {
        struct Folder {
            std::string path;
            Folder() {
                std::error_code error;
                std::filesystem::path base = std::filesystem::temp_directory_path(error);
                if (error) {
                    return;
                }
                std::string pattern = (base / "zyn_locale_XXXXXX").string();
                if (mkdtemp(pattern.data()) == nullptr) {
                    return;
                }
                std::string command =
                    "localedef -i de_DE -f UTF-8 '" + pattern + "/de_DE.UTF-8' >/dev/null 2>&1";
                int status = std::system(command.c_str());
                if (status != 0 && !std::filesystem::exists(pattern + "/de_DE.UTF-8/LC_NUMERIC", error)) {
                    std::filesystem::remove_all(pattern, error);
                    return;
                }
                path = pattern;
            }
            ~Folder() {
                if (!path.empty()) {
                    std::error_code error;
                    std::filesystem::remove_all(path, error);
                }
            }
        };
        static Folder folder;
        return folder.path;
    }

    std::string previous;
    std::string previousPath;
    bool hadPath = false;
    bool changedPath = false;
    bool active = false;
};

} // namespace zyntest

}  // namespace zyn
