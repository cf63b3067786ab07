// The path rules of the silent commands and the texts of a failed run.
#include "plugin/pluginmodule.h"

#include "fileformat/zynfile.h"
#include "foundation/paths.h"
#include "sceneio/iofrontend.h"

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
    // The file read is the name as given when its extension is "zyn" in any case, else the name with ".zyn"
    // added, as the file layer opens it; "ReExport" goes before that extension.
    std::string text = sceneFile.Buffer();
    constexpr std::string_view extension = ".zyn";
    if (HasExtension(sceneFile, "zyn")) {
        text.insert(text.size() - extension.size(), "ReExport");
    } else {
        text.append("ReExport").append(extension);
    }
    return NString(text.c_str());
}

NString FrontEndFailureText(const NIOBase& frontEnd) {
    // "Unidentified error" with no text of its own says nothing the failure message does not.
    const bool bare =
        frontEnd.GetLastErrorID() == NIOBase::ErrorUnidentified &&
        std::string_view(frontEnd.GetLastErrorString()) == NIOBase::ErrorTexts[NIOBase::ErrorUnidentified];
    NString text(bare ? "" : frontEnd.GetLastErrorString());
    NString status;
    frontEnd.GetStatusText(status);
    if (!status.IsEmpty() && std::string_view(status.Buffer()) != std::string_view(text.Buffer())) {
        if (!text.IsEmpty()) {
            text += "\n";
        }
        text += status.Buffer();
    }
    return text;
}

std::string FailureMessage(const char* text, const NString& reason) {
    std::string message = text;
    if (reason.IsValid() && !reason.IsEmpty()) {
        message.append("\n").append(reason.Buffer());
    }
    return message;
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
