// The module's face towards Layout: the descriptor, the three "LayoutGeneric" servers and their activation
// functions, written once over the worker types. A module binds its workers with ZYN_LW_MODULE, which
// defines the one symbol the host looks for, `_mod_descrip`.
//
// A worker is used only through: construction; Initialize(global, local) -> bool; SetInteractive(false)
// for export and import when no dialog was shown; Run(...) -> int, success when above 0; for export and
// import GetFailureText() -> NString, the reason of a failed run (empty when it has none); destruction.
#pragma once

#include <string>
#include <sys/stat.h>

#include "foundation/nstring.h"
#include "plugin/commanddialogs.h"
#include "plugin/hostapi.h"
#include "plugin/pluginsettings.h"

namespace zyn {

class NIOBase;

// The settings the commands read.
inline constexpr const char* PluginRootKey = "SOFTWARE\\Prael\\ZYN_Plugins_6.0.1";
inline constexpr const char* PluginSubKey = "LW75";
inline constexpr const char* SettingShowUi = "nShowUI";
inline constexpr const char* SettingSceneFile = "nZynLoad";
inline constexpr const char* SettingObjectPath = "nLWOPath";
// The take a silent export writes.
inline constexpr const char* SilentTakeName = "MyTake";

// The folder a silent import writes its object files into: the object path, "/", the file-name part of the
// scene file and "/", every separator written "/".
std::string SilentObjectFolder(const char* objectPath, const char* sceneFile);
// The scene file text with "ReExport" put before its file name's ".zyn" extension (in any case); a file name
// without that extension, which the file layer reads with ".zyn" added, gets "ReExport.zyn" added. A ".zyn"
// in a folder's name is never touched, so the name is never that of the file read.
NString ReExportName(const NString& sceneFile);
// Why a front end's export or import failed, for the failure message: its error text (unless a bare
// "Unidentified error"), and its status text (the writer's or reader's message) on the next line when that
// says more.
NString FrontEndFailureText(const NIOBase& frontEnd);
// The text of a failed run's message: the fixed text of the failure message ("Export failed!", "Import
// failed!"), with the worker's reason on the next line when it gave one.
std::string FailureMessage(const char* text, const NString& reason);
// The part of an object folder that is a symbolic link: the folder itself (a trailing separator aside), or
// with withHolder the folder that holds it; empty when none is. Object files are never written through a
// link: a silent import's per-scene folder and the object path it sits in are both refused as links.
std::string LinkedObjectFolder(const std::string& folder, bool withHolder);

namespace module {

inline const LwMessageFunctions* messagesOf(LwGlobalFunc global) {
    return static_cast<const LwMessageFunctions*>(global(LwMessageFunctionsName, 0));
}
inline void show(const LwMessageFunctions* messages, bool success, const char* title, const char* good,
                 const char* bad) {
    if (messages != nullptr) {
        (success ? messages->info : messages->error)(title, success ? good : bad);
    }
}
inline constexpr const char* InitFailed = "Can't initialize plug-in properly!";
// The answer to the host after a worker's run: a failure is answered as one in every mode.
inline int answerOf(int result) {
    return result > 0 ? LwActivateOk : LwActivateFailed;
}

template <class Exporter> int ActivateExport(long, LwGlobalFunc global, void* local, void*) {
    ExportOptions options;
    PluginSettings& settings = PluginSettings::Instance();
    settings.Open(PluginRootKey, PluginSubKey);
    bool interactive = settings.GetInt("", SettingShowUi, 1) != 0;
    if (interactive) {
        if (!ShowExportDialog(global, options)) {
            settings.Close();
            return LwActivateOk;
        }
    } else {
        settings.GetString("", SettingSceneFile, "", options.fileName);
        options.takeName = SilentTakeName;
        options.flags = ExportAll;
    }
    int result = 0;
    {
        Exporter worker;
        const LwMessageFunctions* messages = messagesOf(global);
        if (!worker.Initialize(global, static_cast<LwLayoutGeneric*>(local))) {
            show(messages, false, "ZYN Export Status: ", "", InitFailed);
            return LwActivateBadGlobal;
        }
        if (!interactive) {
            worker.SetInteractive(false);
        }
        result = worker.Run(options.flags, options.fileName, options.takeName);
        if (interactive) {
            show(messages, result > 0, "ZYN Export Status: ", "Export completed",
                 FailureMessage("Export failed!", worker.GetFailureText()).c_str());
        }
    }
    settings.Close();
    return answerOf(result);
}

template <class Merger> int ActivateMerge(long, LwGlobalFunc global, void* local, void*) {
    MergeOptions options;
    if (!ShowMergeDialog(global, options)) {
        return options.fileRefused ? LwActivateFailed : LwActivateOk;
    }
    Merger worker;
    const LwMessageFunctions* messages = messagesOf(global);
    if (!worker.Initialize(global, static_cast<LwLayoutGeneric*>(local))) {
        show(messages, false, "ZYN Merge Status: ", "", InitFailed);
        return LwActivateBadGlobal;
    }
    int result = worker.Run(options.fileName, options.takeIndex);
    show(messages, result > 0, "ZYN Merge Status: ", "Merge completed.", "Merge failed!");
    return answerOf(result);
}

template <class Importer> int ActivateImport(long, LwGlobalFunc global, void* local, void*) {
    ImportOptions options;
    PluginSettings& settings = PluginSettings::Instance();
    settings.Open(PluginRootKey, PluginSubKey);
    bool interactive = settings.GetInt("", SettingShowUi, 1) != 0;
    if (interactive) {
        if (!ShowImportDialog(global, options)) {
            settings.Close();
            return options.fileRefused ? LwActivateFailed : LwActivateOk;
        }
    } else {
        settings.GetString("", SettingSceneFile, "", options.fileName);
        NString objectPath;
        settings.GetString("", SettingObjectPath, "", objectPath);
        std::string folder = SilentObjectFolder(objectPath, options.fileName);
        // One level, never behind a link (the import refuses such a folder); a failure is ignored.
        if (LinkedObjectFolder(folder, true).empty()) {
            ::mkdir(folder.c_str(), 0777);
        }
        options.objectFolder = folder.c_str();
        options.takeIndex = 0;
    }
    int result = 0;
    {
        Importer worker;
        const LwMessageFunctions* messages = messagesOf(global);
        if (!worker.Initialize(global, static_cast<LwLayoutGeneric*>(local))) {
            show(messages, false, "ZYN Import Status: ", "", InitFailed);
            return LwActivateBadGlobal;
        }
        if (!interactive) {
            worker.SetInteractive(false);
        }
        result = worker.Run(options.fileName, options.objectFolder, options.takeIndex);
        if (interactive) {
            show(messages, result > 0, "ZYN Import Status: ", "Import completed.",
                 FailureMessage("Import failed!", worker.GetFailureText()).c_str());
        }
    }
    // The next silent export writes beside the scene imported, never over it; a failed import leaves the
    // setting as it was.
    if (!interactive && result > 0) {
        settings.SetString("", SettingSceneFile, ReExportName(options.fileName));
    }
    settings.Close();
    return answerOf(result);
}

inline void* Startup() {
    return reinterpret_cast<void*>(uintptr_t(4));
}
inline void Shutdown(void*) {}

inline constexpr LwServerTagInfo ExportTags[] = {{"Export to ZYN", LwServerTagUserName},
                                                 {"ZYN Export", LwServerTagButtonName},
                                                 {"file/export/Export to ZYN", LwServerTagMenuPath},
                                                 {nullptr, 0}};
inline constexpr LwServerTagInfo MergeTags[] = {{"Merge with ZYN", LwServerTagUserName},
                                                {"ZYN Merge", LwServerTagButtonName},
                                                {"file/load/Merge with ZYN", LwServerTagMenuPath},
                                                {nullptr, 0}};
inline constexpr LwServerTagInfo ImportTags[] = {{"Import from ZYN", LwServerTagUserName},
                                                 {"ZYN Import", LwServerTagButtonName},
                                                 {"file/load/Load from ZYN", LwServerTagMenuPath},
                                                 {nullptr, 0}};

// The server table and descriptor of a module with these workers.
template <class Exporter, class Merger, class Importer> struct Face {
    static constexpr LwServerRecord Servers[] = {
        {LwLayoutGenericClass, "ZYNSceneExporter", ActivateExport<Exporter>, ExportTags},
        {LwLayoutGenericClass, "ZYNSceneMerger", ActivateMerge<Merger>, MergeTags},
        {LwLayoutGenericClass, "ZYNSceneImporter", ActivateImport<Importer>, ImportTags},
        {nullptr, nullptr, nullptr, nullptr}};
    static constexpr LwModuleDescriptor Descriptor = {LwModuleSyncWord, LwModuleVersion, LwModuleMachine,
                                                      Startup,          Shutdown,        Servers};
};

} // namespace module

} // namespace zyn

// Defines the module's one exported symbol for these workers.
#define ZYN_LW_MODULE(Exporter, Merger, Importer)                                                            \
    extern "C" __attribute__((visibility("default"))) const zyn::LwModuleDescriptor _mod_descrip =           \
        zyn::module::Face<Exporter, Merger, Importer>::Descriptor;
