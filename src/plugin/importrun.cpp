// SceneImporter::Run: the import of one take of a scene file into Layout, step
// by step: the file read into the worker's scene, the scene prepared for
// Layout, object files written and loaded, the other items made, their
// animation transferred, and the collected warnings shown.
#include "foundation/paths.h"
#include "plugin/pluginmodule.h"
#include "plugin/sceneimporter.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takeinfo.h"
#include "sceneio/importer.h"

namespace zyn {

namespace {

constexpr const char* CommandAutoConfirmOn = "AutoConfirm 1";
constexpr const char* CommandAutoConfirmOff = "AutoConfirm 0";
constexpr const char* CommandGridSize = "GridSize 1";
// The object folder when none is given: the current folder.
constexpr const char* RunCurrentFolder = "./";

// The importer of one run, given back to the manager on every way out.
class RunImporter {
public:
    explicit RunImporter(NZynObjectManager* manager)
        : manager(manager), importer(manager != nullptr ? manager->CreateImporter() : nullptr) {}
    ~RunImporter() {
        if (importer != nullptr) {
            manager->DestroyImporter(importer);
        }
    }
    RunImporter(const RunImporter&) = delete;
    RunImporter& operator=(const RunImporter&) = delete;
    NZynImporter* operator->() const { return importer; }
    NZynImporter& operator*() const { return *importer; }
    explicit operator bool() const { return importer != nullptr; }

private:
    NZynObjectManager* manager;
    NZynImporter* importer;
};

bool RunIsSeparator(char c) {
    return c == '/' || c == '\\';
}

} // namespace

int SceneImporter::Run(const char* fileName, const char* folder, int takeIndex) {
    if (!initialized) {
        return -1;
    }
    RecordHostItems();
    failureText.Empty();
    RunImporter importer(manager);
    if (!importer || fileName == nullptr) {
        return -1;
    }
    if (!importer->Initialize(fileName)) {
        failureText = FrontEndFailureText(*importer);
        return -1;
    }
    commands.Send(CommandAutoConfirmOn);

    // An index outside the file's takes selects none: the default take stays
    // current.
    NString takeName;
    bool takeSelected = false;
    const int takeCount = importer->GetTakeCount();
    for (int i = 0; i < takeCount; ++i) {
        NZynTakeInfo* info = importer->GetTakeInfo(i);
        if (info == nullptr) {
            continue;
        }
        if (i == takeIndex) {
            info->selected = 1;
            takeName = info->name;
            takeSelected = true;
        } else {
            info->selected = 0;
        }
    }
    if (!importer->Import(scene, nullptr)) {
        failureText = FrontEndFailureText(*importer);
        return 0;
    }
    if (takeSelected) {
        scene->SetCurrentTake(takeName);
    }

    // The folder ends in a separator; the file names of the object files are
    // joined to it.
    objectFolder = folder != nullptr && *folder != '\0' ? folder : RunCurrentFolder;
    if (!RunIsSeparator(objectFolder[objectFolder.GetLen() - 1])) {
        objectFolder += "/";
    }

    // A read that leaves the scene without its root node has imported nothing usable.
    NZynNode* root = scene->GetRootNode();
    if (root == nullptr) {
        return 0;
    }
    NormalizeNames(root);
    PrepareRoot(root);
    PreparePivots(root);
    ConvertToDestinationPivots(root);
    CheckScaling(root);
    CollectClusters(root);

    const int topCount = root->GetChildCount();
    for (int i = 0; i < topCount; ++i) {
        CollectMeshNodes(root->GetChild(i));
    }
    // Texture files named relative to the scene file are found from its folder
    // (none: the current one).
    const bool objectsWritten = WriteObjectFiles(ExtractFilePath(NString(fileName))) != 0;
    for (int i = 0; i < topCount; ++i) {
        if (NZynNode* child = root->GetChild(i); child != nullptr && !CreateItems(child)) {
            return 0;
        }
    }
    for (int i = 0; i < topCount; ++i) {
        if (NZynNode* child = root->GetChild(i)) {
            TransferAnimation(child);
        }
    }
    if (interactive) {
        ShowWarnings();
    }
    commands.Send(CommandAutoConfirmOff);
    commands.Send(CommandGridSize);
    return objectsWritten ? 1 : 0;
}

} // namespace zyn
