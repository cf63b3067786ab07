// libFuzzer target: any bytes as a scene file, imported by the import worker
// into a fresh stand-in scene, its object files going to a folder of their own.
// Every Layout command must be one line, every object file loaded must lie in
// that folder, and the run must leave nothing beside the folders it was given.
#include "host/standinhost.h"
#include "plugin/sceneimporter.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

using namespace zyn;

namespace {

namespace fs = std::filesystem;

struct ImportFuzzPlace {
    std::string work;    // holds only the two folders below
    std::string input;   // the scene file's folder (media a read restores may go
                         // beside the file)
    std::string objects; // the object folder, ending in "/"
    std::string scene;
};

const ImportFuzzPlace& ImportFuzzFolders() {
    static const ImportFuzzPlace place = [] {
        ImportFuzzPlace made;
        std::string pattern = "/tmp/zyn_importrun_fuzz_XXXXXX";
        made.work = mkdtemp(pattern.data()) != nullptr ? pattern : std::string("/tmp/zyn_importrun_fuzz");
        made.input = made.work + "/in";
        made.objects = made.work + "/objects/";
        made.scene = made.input + "/scene.zyn";
        std::error_code ignored;
        fs::create_directories(made.input, ignored);
        fs::create_directories(made.objects, ignored);
        return made;
    }();
    return place;
}

LwLayoutGeneric importFuzzHost{nullptr, nullptr};

// Passes each command on after checking it: one line, and an object file only
// from the object folder.
int ImportFuzzEvaluate(void*, const char* command) {
    const std::string_view text(command);
    if (text.find_first_of("\r\n") != std::string_view::npos) {
        __builtin_trap();
    }
    constexpr std::string_view load = "LoadObject ";
    if (text.substr(0, load.size()) == load) {
        const std::string_view path = text.substr(load.size());
        const std::string& folder = ImportFuzzFolders().objects;
        if (path.substr(0, folder.size()) != folder) {
            __builtin_trap();
        }
        const std::string_view name = path.substr(folder.size());
        if (name.empty() || name.find_first_of("/\\") != std::string_view::npos || name == "." ||
            name == "..") {
            __builtin_trap();
        }
    }
    return importFuzzHost.evaluate(importFuzzHost.hostData, command);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ImportFuzzPlace& place = ImportFuzzFolders();
    if (FILE* file = std::fopen(place.scene.c_str(), "wb")) {
        if (size > 0) {
            std::fwrite(data, 1, size, file);
        }
        std::fclose(file);
    } else {
        return 0;
    }
    {
        StandInHost host;
        host.MakeCurrent();
        importFuzzHost = *host.GetLocalData();
        LwLayoutGeneric checking{nullptr, ImportFuzzEvaluate};
        SceneImporter importer;
        if (!importer.Initialize(StandInHost::GetGlobalFunc(), &checking)) {
            __builtin_trap();
        }
        importer.SetInteractive(false);
        const int result = importer.Run(place.scene.c_str(), place.objects.c_str(), 0);
        if (result < -1 || result > 1) {
            __builtin_trap();
        }
    }
    // Nothing new beside the two folders; the object folder holds regular files
    // only. Both are emptied for the next input.
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(place.work, error)) {
        const std::string name = entry.path().filename().string();
        if (name != "in" && name != "objects") {
            __builtin_trap();
        }
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(place.objects, error)) {
        if (!entry.is_regular_file() || entry.is_symlink()) {
            __builtin_trap();
        }
        fs::remove(entry.path(), error);
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(place.input, error)) {
        if (entry.path().string() != place.scene) {
            fs::remove_all(entry.path(), error);
        }
    }
    return 0;
}
