// SceneImporter: state, initialisation, the host items recorded before a run, and the warnings.
#include "plugin/sceneimporter.h"

#include "plugin/imageconversion.h"
#include "scene/scene.h"

namespace zyn {

// The manager comes first because the scene is created through it; without a manager no scene is
// made.
SceneImporter::SceneImporter() {
    manager = LwSdkManager::Create();
    if (manager != nullptr) {
        scene = manager->CreateScene();
    }
}

SceneImporter::~SceneImporter() {
    // The lists are emptied before the manager goes, so they never hold pointers to deleted
    // objects.
    skinClusters.clear();
    meshNodes.clear();
    splitBones.clear();
    // The manager deletes every object of the import, the scene included.
    delete manager;
}

// Fetches the host's function tables one after another and stops at the first that is missing,
// keeping those already fetched. A failure returns the current value of initialized, so a failed
// call after a successful one still gives true.
bool SceneImporter::Initialize(LwGlobalFunc globalFunc, LwLayoutGeneric* local) {
    if (globalFunc == nullptr || local == nullptr) {
        return initialized;
    }
    global = globalFunc;
    // The structure is copied, and commands is bound to the copy, so the caller's own need not
    // outlive this call.
    localData = *local;
    itemInfo = static_cast<const LwItemInfo*>(global(LwItemInfoName, 0));
    if (itemInfo == nullptr) {
        return initialized;
    }
    channelInfo = static_cast<const LwChannelInfo*>(global(LwChannelInfoName, 0));
    if (channelInfo == nullptr) {
        return initialized;
    }
    envelopeFunctions = static_cast<const LwEnvelopeFunctions*>(global(LwEnvelopeFunctionsName, 0));
    if (envelopeFunctions == nullptr) {
        return initialized;
    }
    messageFunctions = static_cast<const LwMessageFunctions*>(global(LwMessageFunctionsName, 0));
    if (messageFunctions == nullptr) {
        return initialized;
    }
    objectFunctions = static_cast<const LwSceneObjects*>(global(LwSceneObjectsName, 0));
    if (objectFunctions == nullptr) {
        return initialized;
    }
    commands.Bind(&localData, messageFunctions, ImportWarningTitle);
    itemIndex.Bind(itemInfo);
    initialized = true;
    // Embedded texture pictures are restored through the host's savers.
    ImageConversionCallbacks::Register(manager, global);
    return true;
}

void SceneImporter::RecordHostItems() {
    itemIndex.Bind(itemInfo);
    itemIndex.RecordExisting();
    // Recorded items are skipped in searches unless merging, so mergeMode has to be set before
    // this call.
    itemIndex.SetSkipRecorded(!mergeMode);
}

// Without a message table, or with one that has no warning function, the text is dropped.
void SceneImporter::ShowWarning(const char* text) {
    if (messageFunctions != nullptr && messageFunctions->warning != nullptr) {
        messageFunctions->warning(ImportWarningTitle, text);
    }
}

void SceneImporter::ShowWarningText(const NString& text, bool inPieces) {
    // Texts of one character or none are not shown, so ShowWarnings can pass its texts without
    // checking them.
    if (text.GetLen() <= 1) {
        return;
    }
    if (!inPieces) {
        ShowWarning(text);
        return;
    }
    // Newlines are counted from position 1 on; every WarningPieceLines-th one ends a piece (shown without
    // it) and the next piece starts after it. What follows the last such newline is shown from that newline
    // on, or the whole text when there was none.
    int pieceStart = 0;
    int lastEnd = -1;
    int newlines = 0;
    // If WarningPieceLines were 2, the text "a\nb\nc\nd" would be cut at its second newline, at
    // position 3: "a\nb" is shown first, then "\nc\nd".
    for (int at = text.Find('\n', 1); at >= 0; at = text.Find('\n', at + 1)) {
        if (++newlines % WarningPieceLines == 0) {
            ShowWarning(NString(text.Buffer() + pieceStart, at - pieceStart));
            pieceStart = at + 1;
            lastEnd = at;
        }
    }
    ShowWarning(text.Buffer() + (lastEnd >= 0 ? lastEnd : 0));
}

void SceneImporter::ShowWarnings() {
    ShowWarningText(boneLinkWarnings, true);
    ShowWarningText(geometryWarnings, false);
    ShowWarningText(cameraTargetWarnings, false);
    ShowWarningText(pivotWarnings, true);
    ShowWarningText(resampleWarnings, true);
    ShowWarningText(limitWarnings, true);
    ShowWarningText(scalingWarnings, true);
}

LwItemId SceneImporter::FindItem(const char* name, int itemType, LwItemId parent) {
    if (name == nullptr) {
        return LwItemNone;
    }
    return itemIndex.Find(name, itemType, parent);
}

// tried receives the text the search reports whether or not an item was found; only a null name
// leaves it untouched.
LwItemId SceneImporter::FindNumberedItem(const char* name, int itemType, LwItemId parent, NString& tried) {
    if (name == nullptr) {
        return LwItemNone;
    }
    std::string text;
    LwItemId found = itemIndex.FindNumbered(name, itemType, parent, text);
    tried = NString(text.data(), int(text.size()));
    return found;
}

// Searches with a copy of the name that has its kind prefix stripped. On a match the node is
// renamed to the text the search reported; otherwise it keeps its name, the user is warned at once
// and LwItemNone is returned.
LwItemId SceneImporter::IdentifyItem(NZynNode* node, int itemType, LwItemId parent) {
    NString name(node->GetName());
    StripKindPrefix(name);
    NString tried;
    LwItemId found = FindNumberedItem(name, itemType, parent, tried);
    if (found != LwItemNone) {
        node->SetName(tried);
        return found;
    }
    NString text("For unknown reasons, the object ");
    text += node->GetName();
    text += " can't be identified inside LightWave.\nIt most probably won't be animated";
    ShowWarning(text);
    return LwItemNone;
}

} // namespace zyn
