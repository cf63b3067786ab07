// The path rules of the silent commands.
#include "plugin/pluginmodule.h"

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
    size_t at = text.find(".zyn");
    if (at != std::string::npos) {
        text.replace(at, 4, "ReExport.zyn");
    }
    return NString(text.c_str());
}

} // namespace zyn
