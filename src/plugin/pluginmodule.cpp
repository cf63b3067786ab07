// The path rules of the silent commands.
#include "plugin/pluginmodule.h"

#include "fileformat/zynfile.h"

#include <string_view>

namespace zyn {

std::string SilentObjectFolder(const char* objectPath, const char* sceneFile) {
    std::string scene = sceneFile != nullptr ? sceneFile : "";
    size_t cut = scene.find_last_of("\\/");
    std::string folder = objectPath != nullptr ? objectPath : "";
    folder.append("/").append(cut == std::string::npos ? scene : scene.substr(cut + 1)).append("/");
    for (char& c : folder) {
        c = c == '\\' ? '/' : c;
    }
    return folder;
}

NString ReExportName(const NString& sceneFile) {
    std::string text = sceneFile.Buffer();
    const size_t name = text.find_last_of("\\/");
    const size_t nameStart = name == std::string::npos ? 0 : name + 1;
    constexpr std::string_view extension = ".zyn";
    if (text.size() - nameStart >= extension.size() && text.ends_with(extension)) {
        text.insert(text.size() - extension.size(), "ReExport");
    }
    return NString(text.c_str());
}

std::string LinkedObjectFolder(const std::string& folder, bool withHolder) {
    std::string path = folder;
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) {
        path.pop_back();
    }
    if (path.empty()) {
        return std::string();
    }
    if (NZynFile::IsSymbolicLink(path.c_str())) {
        return path;
    }
    const size_t cut = path.find_last_of("\\/");
    if (!withHolder || cut == std::string::npos || cut == 0) {
        return std::string();
    }
    const std::string holder = path.substr(0, cut);
    return NZynFile::IsSymbolicLink(holder.c_str()) ? holder : std::string();
}

} // namespace zyn
