// The command dialogs over the host's panel service. Controls line up their input fields at a column:
// each is placed at the column less its label width. Texts are read whole, whatever their length.
#include "plugin/commanddialogs.h"

#include "foundation/directory.h"
#include "foundation/filereplacement.h"
#include "plugin/lwsdkmanager.h"
#include "scene/takeinfo.h"
#include "sceneio/importer.h"

#include <memory>

namespace zyn {

namespace {

// Shows the export, merge, import and root node dialogs as modal panels, built through function
// tables that the host hands out by name. Each dialog fetches its tables, builds a Panel, fills in
// the texts remembered from earlier, opens it and copies the confirmed values to the caller's
// options. Merge and import then open the chosen file through TakeList and show a second panel to
// pick a take. The remembered texts live as long as the process, while exportState serves just the
// export dialog on show, whose Models box calls ToggleModels.
constexpr int PanelOpenFlags = LwPanelBlocking | LwPanelCancel;
constexpr int TextBufferSize = 256; // the first read; a longer text is read again with room for it

// One modal panel and the calls the dialogs make on it.
class Panel {
public:
    // The host may fail to create the panel and give null, so callers test IsMade before they add
    // controls.
    Panel(const LwPanelFunctions* functions, const std::string& title)
        : functions(functions), panel(functions->create(title.c_str())) {}
    // Gives the panel back on every return path of a dialog. Copying is deleted because two
    // objects would destroy the same panel.
    ~Panel() { Destroy(); }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    bool IsMade() const { return panel != nullptr; }
    void Destroy() {
        if (panel != nullptr) {
            functions->destroy(panel);
            // Null marks the panel as gone, so the destructor does nothing after an explicit
            // Destroy.
            panel = nullptr;
        }
    }
    // Adds a control with its input field at the column.
    LwControlId Add(const char* kind, const LwControlDescriptor& descriptor, const char* label, int column) {
        LwControlId control = functions->addControl(panel, kind, &descriptor, label);
        if (control != nullptr) {
            LwValue width{};
            width.type = LwValueInt;
            // The label width can be asked for only once the control exists, so the control is
            // placed after it is added. At column 100, a label 60 wide puts the control at 40 and
            // its input field at 100.
            functions->get(control, LwTagLabelWidth, &width);
            LwValue x{};
            x.type = LwValueInt;
            x.intValue = column - width.intValue;
            functions->set(control, LwTagX, &x);
        }
        return control;
    }
    // A nonzero answer from the host counts as confirmed; the callers treat 0 as cancelled.
    bool Open() { return functions->open(panel, PanelOpenFlags) != 0; }

    void SetText(LwControlId control, const std::string& text) {
        // The value needs a writable buffer, which the const text cannot give. The copy lasts only
        // for this call, and the length includes the terminator.
        std::string copy = text;
        LwValue value{};
        value.type = LwValueString;
        value.text = copy.data();
        value.length = int(copy.size()) + 1;
        functions->set(control, LwTagValue, &value);
    }
    void SetInt(LwControlId control, int number) {
        LwValue value{};
        value.type = LwValueInt;
        value.intValue = number;
        functions->set(control, LwTagValue, &value);
    }
    std::string GetText(LwControlId control) {
        std::string text(TextBufferSize, '\0');
        // Two rounds: the first finds out the length, the second reads with enough room. A text of
        // 300 characters does not fit the first 256 bytes, so the buffer becomes 301 and the
        // second read fits. A text of exactly 255 still fits at once, with its terminator.
        for (int round = 0; round < 2; ++round) {
            LwValue value{};
            value.type = LwValueString;
            value.text = text.data();
            value.length = int(text.size());
            int full = functions->get(control, LwTagValue, &value);
            if (full < int(text.size())) {
                // The string is the whole buffer up to here; cutting it at the first terminator
                // drops the zeros behind the text, which would otherwise count in its size and in
                // empty().
                text.resize(std::char_traits<char>::length(text.c_str()));
                return text;
            }
            text.assign(size_t(full) + 1, '\0');
        }
        // Reached when the second read still reports a text that does not fit; what has arrived so
        // far is returned, up to its first terminator.
        text.resize(std::char_traits<char>::length(text.c_str()));
        return text;
    }
    int GetInt(LwControlId control) {
        // Starts from zero, so a host that leaves the value alone yields 0.
        LwValue value{};
        value.type = LwValueInt;
        functions->get(control, LwTagValue, &value);
        return value.intValue;
    }

private:
    const LwPanelFunctions* functions;
    LwPanelId panel;
};

LwControlDescriptor stringField(int width) {
    LwControlDescriptor descriptor{};
    descriptor.type = LwDescString;
    descriptor.width = width;
    return descriptor;
}

// The take list of a file behind a popup: the manager (and with it the importer) goes with the dialog.
struct TakeList {
    std::unique_ptr<LwSdkManager> manager;
    NZynImporter* importer = nullptr;

    bool Open(const NString& fileName) {
        // The importer comes from the manager and is never deleted here, so the manager has to
        // stay alive as long as the importer or a take name is in use.
        manager.reset(LwSdkManager::Create());
        importer = manager != nullptr ? manager->CreateImporter() : nullptr;
        // importer stays set when Initialize fails, so that the import dialog can still ask it for
        // the error text.
        return importer != nullptr && importer->Initialize(fileName);
    }
    // Count and Name are static because the host calls them through plain function pointers; the
    // list comes back as the data pointer set in popupData.
    static int Count(void* data) {
        auto* list = static_cast<TakeList*>(data);
        return list->importer != nullptr ? list->importer->GetTakeCount() : 0;
    }
    static const char* Name(void* data, int index) {
        auto* list = static_cast<TakeList*>(data);
        // The index comes from the host, so it is checked against the current count, and an empty
        // name stands in for a missing take.
        if (index < 0 || index >= Count(data)) {
            return "";
        }
        NZynTakeInfo* take = list->importer->GetTakeInfo(index);
        return take != nullptr ? take->name.Buffer() : "";
    }
};

// The take panel of merge and import; false when cancelled.
bool pickTake(const LwPanelFunctions* panels, const char* title, TakeList& takes, int& takeIndex) {
    Panel panel(panels, title);
    if (!panel.IsMade()) {
        return false;
    }
    LwControlDescriptor popup{};
    popup.type = LwDescPopup;
    popup.width = 100;
    popup.popupCount = TakeList::Count;
    popup.popupName = TakeList::Name;
    // The popup holds only this pointer, so takes must outlive the panel; the callers own it and
    // declare it before this call.
    popup.popupData = &takes;
    LwControlId control = panel.Add("CustomPopupControl", popup, "Take name:", 75);
    // On cancel takeIndex keeps the value the caller gave it.
    if (!panel.Open()) {
        return false;
    }
    takeIndex = panel.GetInt(control);
    return true;
}

std::string withName(const char* form, const std::string& name) {
    std::string text = form;
    // The form must contain "%s": without it find gives npos and replace throws. Only the form is
    // searched and the name goes in as plain text, so percent signs in a file name have no effect.
    size_t at = text.find("%s");
    return text.replace(at, 2, name);
}

// Asks whether to choose another file when the name chosen is no file to read; 0 when the user cancels. A
// name that is there but is no regular file (a folder, a FIFO, a device) is told with the readers' own
// refusal; "File ... does not exist." is kept for a name with nothing there.
int askAgainForFile(const LwMessageFunctions* messages, const char* title, const std::string& name) {
    // Called only after FileExists has said no, so this merely decides which of the two refusals
    // fits.
    if (CheckReadablePath(name.c_str()) == NReadablePath::NotRegular) {
        return messages->okCancel(title, NotRegularFileText(name.c_str()).Buffer(), "");
    }
    return messages->okCancel(title, withName("File %s does not exist.", name).c_str(), "");
}

// The Models state and the boxes ToggleModels draws, for the export dialog being shown.
struct ExportDialogState {
    const LwPanelFunctions* panels = nullptr;
    LwControlId dependent[4] = {};
    bool models = true;
};
// At file scope because the host calls ToggleModels with no more than the control and a user data
// pointer, which the dialog sets to null.
ExportDialogState exportState;

template <class T> const T* service(LwGlobalFunc global, const char* name) {
    // The cast is unchecked: T must be the type of the table that the host keeps under that name.
    // The result is null when there is no lookup function or the host has no such table.
    return global != nullptr ? static_cast<const T*>(global(name, 0)) : nullptr;
}

} // namespace

RememberedTexts& GetRememberedTexts() {
    // Made on the first call and kept until the process ends, so a later dialog starts with the
    // texts used last. Merge and import share the scene file name.
    static RememberedTexts texts;
    return texts;
}

void ToggleModels(LwControlId, void*) {
    if (exportState.panels != nullptr) {
        for (LwControlId control : exportState.dependent) {
            if (control != nullptr) {
                // Drawn from the state before the click: models still true means that the box is
                // being switched off, so the dependent boxes are ghosted.
                exportState.panels->draw(control, exportState.models ? LwDrawGhost : LwDrawNormal);
            }
        }
    }
    // The box itself is not read; the state just alternates with each event. It must therefore
    // start out equal to the box, which ShowExportDialog sees to by setting both to on.
    exportState.models = !exportState.models;
}

bool ShowExportDialog(LwGlobalFunc global, ExportOptions& options) {
    const auto* panels = service<LwPanelFunctions>(global, LwPanelFunctionsName);
    const auto* messages = service<LwMessageFunctions>(global, LwMessageFunctionsName);
    if (panels == nullptr || messages == nullptr) {
        return false;
    }
    Panel panel(panels, std::string("ZYN Exporter ") + DialogVersion);
    if (!panel.IsMade()) {
        return false;
    }
    RememberedTexts& remembered = GetRememberedTexts();
    LwControlDescriptor none{};
    LwControlDescriptor text{};
    text.type = LwDescText;
    LwControlId file = panel.Add("SaveControl", stringField(40), "ZYN file name: ", 100);
    LwControlId take = panel.Add("EditControl", stringField(40), "Take name:", 100);
    panel.Add("TextControl", text, "Export:", 61);
    struct Box {
        const char* label;
        int column;
        LwControlId control;
    };
    // The order matters: on() below uses these positions, and entries 1 to 4 are the boxes that
    // depend on Models. Column 130 instead of 100 sets those four in under it.
    Box boxes[] = {{"Models", 100, nullptr},         {"Shapes", 130, nullptr},
                   {"Animations", 130, nullptr},     {"Materials", 130, nullptr},
                   {"Embed Textures", 130, nullptr}, {"Cameras", 100, nullptr},
                   {"Lights", 100, nullptr}};
    for (Box& box : boxes) {
        box.control = panel.Add("BoolControl", none, box.label, box.column);
    }
    panel.SetText(file, remembered.exportFile);
    panel.SetText(take, "LW Take 001");
    for (Box& box : boxes) {
        panel.SetInt(box.control, 1);
    }
    // A control that could not be added is null and gets no event; the dialog then works without
    // ghosting.
    if (LwControlId models = boxes[0].control) {
        LwValue data{};
        data.type = LwValuePointer;
        data.pointer = nullptr; // user data 0
        panels->set(models, LwTagUserData, &data);
        LwValue event{};
        event.type = LwValueEvent;
        event.event = ToggleModels;
        panels->set(models, LwTagEvent, &event);
    }
    // Has to be filled in before the panel opens, because the event can arrive while Open is
    // running.
    exportState.panels = panels;
    for (int i = 0; i < 4; ++i) {
        exportState.dependent[i] = boxes[1 + i].control;
    }
    exportState.models = true;
    service<LwSceneInfo>(global, LwSceneInfoName); // fetched, not used

    bool confirmed = panel.Open();
    // The flags are cleared even on cancel, whereas the file and take names change only after a
    // confirmation.
    options.flags = 0;
    if (confirmed) {
        std::string name = panel.GetText(file);
        // Drops a single trailing point: "scene." becomes "scene", and "scene.." becomes "scene.".
        if (!name.empty() && name.back() == '.') {
            name.pop_back();
        }
        remembered.exportFile = name;
        options.fileName = name.c_str();
        options.takeName = panel.GetText(take).c_str();
        auto on = [&](int box) { return panel.GetInt(boxes[box].control) != 0; };
        // The four dependent boxes count only with Models on. Ghosting does not clear their ticks,
        // so with Models off and Shapes still ticked neither flag is set. Cameras and Lights are
        // independent of it.
        if (on(0)) {
            options.flags |= ExportModels;
            options.flags |= on(1) ? ExportShapes : 0;
            options.flags |= on(2) ? ExportAnimations : 0;
            options.flags |= on(3) ? ExportMaterials : 0;
            options.flags |= on(4) ? ExportEmbedTextures : 0;
        }
        options.flags |= on(5) ? ExportCameras : 0;
        options.flags |= on(6) ? ExportLights : 0;
    }
    // The controls go with the panel when the function returns. Clearing the state makes
    // ToggleModels skip its drawing instead of using them after that.
    exportState = ExportDialogState();
    return confirmed;
}

bool ShowMergeDialog(LwGlobalFunc global, MergeOptions& options) {
    const auto* panels = service<LwPanelFunctions>(global, LwPanelFunctionsName);
    const auto* messages = service<LwMessageFunctions>(global, LwMessageFunctionsName);
    if (panels == nullptr || messages == nullptr) {
        return false;
    }
    RememberedTexts& remembered = GetRememberedTexts();
    {
        // The enclosing block ends the file panel before the take panel is created, so the two
        // never exist together.
        Panel panel(panels, std::string("ZYN Merger ") + DialogVersion);
        if (!panel.IsMade()) {
            return false;
        }
        LwControlId file = panel.Add("LoadControl", stringField(40), "ZYN file name: ", 130);
        panel.SetText(file, remembered.sceneFile);
        // The same panel is opened again after a refused name, until the file exists or the user
        // cancels in the panel or in the message.
        for (;;) {
            if (!panel.Open()) {
                return false;
            }
            std::string name = panel.GetText(file);
            options.fileName = name.c_str();
            // Remembered before the check, so even a name that turns out not to exist is offered
            // next time.
            remembered.sceneFile = name;
            if (FileExists(options.fileName)) {
                break;
            }
            if (askAgainForFile(messages, "ZYN Merger", name) == 0) {
                return false;
            }
        }
    }
    TakeList takes;
    if (!takes.Open(options.fileName)) {
        // Both a cancel and an unusable file return false; this flag lets the caller tell them
        // apart.
        options.fileRefused = true;
        return false;
    }
    // A file without takes leaves nothing to choose, so it is refused here and the popup is not
    // shown.
    if (TakeList::Count(&takes) == 0) {
        messages->error("ZYN Merge Status: ", "No takes were found to merge with!");
        options.fileRefused = true;
        return false;
    }
    return pickTake(panels, "Select ZYN take to merge", takes, options.takeIndex);
}

bool ShowImportDialog(LwGlobalFunc global, ImportOptions& options) {
    const auto* panels = service<LwPanelFunctions>(global, LwPanelFunctionsName);
    const auto* messages = service<LwMessageFunctions>(global, LwMessageFunctionsName);
    if (panels == nullptr || messages == nullptr) {
        return false;
    }
    RememberedTexts& remembered = GetRememberedTexts();
    {
        Panel panel(panels, std::string("ZYN Importer ") + DialogVersion);
        if (!panel.IsMade()) {
            return false;
        }
        LwControlId file = panel.Add("LoadControl", stringField(40), "ZYN file name: ", 200);
        LwControlId folder =
            panel.Add("DirControl", stringField(40), "Object files (lwo) creation directory: ", 200);
        panel.SetText(file, remembered.sceneFile);
        panel.SetText(folder, remembered.objectFolder);
        for (;;) {
            if (!panel.Open()) {
                return false;
            }
            std::string name = panel.GetText(file);
            std::string directory = panel.GetText(folder);
            options.fileName = name.c_str();
            options.objectFolder = directory.c_str();
            remembered.sceneFile = name;
            remembered.objectFolder = directory;
            // The file is settled before the folder, so no folder is created for a file that
            // cannot be read.
            if (!FileExists(options.fileName)) {
                if (askAgainForFile(messages, "ZYN Importer", name) == 0) {
                    return false;
                }
                continue;
            }
            if (directory.empty() || !DirectoryExists(options.objectFolder)) {
                if (directory.empty()) {
                    // An empty folder name cannot be created, so the user is told and returns to
                    // the panel without the question below.
                    messages->info("ZYN Importer", "Please enter LWO folder path!");
                    continue;
                }
                if (messages->okCancel("ZYN Importer",
                                       withName("Folder %s does not exist. Create it?", directory).c_str(),
                                       "") == 0) {
                    // Declining to create the folder leads back to the panel, where another can be
                    // entered; it does not cancel the import.
                    continue;
                }
                // The folder itself is the last part: a separator after it makes it a folder to create.
                MakeDirectoryPath(NString((directory + "/").c_str()));
            }
            break;
        }
        std::string directory = panel.GetText(folder);
        options.objectFolder = directory.c_str();
    }
    TakeList takes;
    if (!takes.Open(options.fileName)) {
        // The importer is null when the manager or the importer could not be made; there is no
        // error text to ask for then, and a fixed one is shown.
        messages->error("Import Error", takes.importer != nullptr ? takes.importer->GetLastErrorString()
                                                                  : "Cannot read the file");
        options.fileRefused = true;
        return false;
    }
    return pickTake(panels, "Select ZYN take to import", takes, options.takeIndex);
}

int ShowRootPicker(LwGlobalFunc global, const char* const* names, int count) {
    const auto* panels = service<LwPanelFunctions>(global, LwPanelFunctionsName);
    if (panels == nullptr) {
        // -1 stands for no choice, whether the panel could not be shown or the user cancelled; any
        // confirmed choice is the index from the popup.
        return -1;
    }
    Panel panel(panels, "Please select root node");
    if (!panel.IsMade()) {
        return -1;
    }
    // Bundles the names with their count, because the callbacks receive a single data pointer.
    struct NameList {
        const char* const* names;
        int count;
    } list{names, count};
    LwControlDescriptor popup{};
    popup.type = LwDescPopup;
    popup.width = 150;
    // Lambdas without captures convert to the plain function pointers the descriptor takes, so
    // they reach the list through data alone.
    popup.popupCount = [](void* data) { return static_cast<NameList*>(data)->count; };
    popup.popupName = [](void* data, int index) {
        auto* l = static_cast<NameList*>(data);
        // Null names in the array are allowed and show as empty lines, so the popup positions
        // still match the caller's indices.
        return index >= 0 && index < l->count && l->names[index] != nullptr ? l->names[index] : "";
    };
    popup.popupData = &list;
    LwControlId control = panel.Add("CustomPopupControl", popup, "Potential root nodes: ", 115);
    if (!panel.Open()) {
        return -1;
    }
    return panel.GetInt(control);
}

} // namespace zyn
