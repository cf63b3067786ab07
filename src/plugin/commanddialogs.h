// The option records of the export, merge and import commands and the modal dialogs that fill them through
// the host's panel service, plus the root-node picker. The dialogs remember the last confirmed texts for
// their next showing (export file; merge-or-import file, shared; object-file folder).
#pragma once

#include <string>
#include <vector>

#include "foundation/nstring.h"
#include "plugin/hostapi.h"

namespace zyn {

// Export flags, one per check box of the export dialog.
enum ExportFlag : int {
    ExportModels = 0x01,
    ExportLights = 0x02,
    ExportCameras = 0x04,
    ExportAnimations = 0x08,
    ExportShapes = 0x10,
    ExportMaterials = 0x20,
    ExportEmbedTextures = 0x40,
    ExportAll = 0x7F
};

struct ExportOptions {
    int flags = 0;
    NString fileName;
    NString takeName;
};

struct MergeOptions {
    NString fileName;
    int takeIndex = 0;
    // The dialog ended because the chosen file gave no take to pick (it did not read, or has none): the
    // command failed rather than being cancelled.
    bool fileRefused = false;
};

struct ImportOptions {
    NString fileName;
    NString objectFolder;
    int takeIndex = 0;
    // As MergeOptions::fileRefused.
    bool fileRefused = false;
};

inline constexpr const char* DialogVersion = "V6.0.1";

// Each answers true when the user confirmed; the options are then filled. False when cancelled, or (merge
// and import) when the file chosen gave no take, with fileRefused set.
bool ShowExportDialog(LwGlobalFunc global, ExportOptions& options);
bool ShowMergeDialog(LwGlobalFunc global, MergeOptions& options);
bool ShowImportDialog(LwGlobalFunc global, ImportOptions& options);
// The chosen index of a list of names, or -1.
int ShowRootPicker(LwGlobalFunc global, const char* const* names, int count);

// The "Models" box's event: ghosts or shows the four boxes that depend on it and flips the Models state.
void ToggleModels(LwControlId control, void* userData);

// The remembered texts, module-wide: empty when the module loads, kept until it unloads.
struct RememberedTexts {
    std::string exportFile;
    std::string sceneFile; // merge and import
    std::string objectFolder;
};
RememberedTexts& GetRememberedTexts();

} // namespace zyn
