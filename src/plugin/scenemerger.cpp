// SceneMerger: the merge run, the name table from the Layout scene, the merge names and the transfer.
#include "plugin/scenemerger.h"

#include "plugin/importwalk.h"
#include "scene/node.h"
#include "scene/scene.h"
#include "scene/takeinfo.h"
#include "sceneio/importer.h"

#include <utility>
#include <vector>

namespace zyn {

int SceneMerger::Run(const char* fileName, int takeIndex) {
    if (!initialized || manager == nullptr || scene == nullptr) {
        return MergeNotStarted;
    }
    if (RecordItems() == 0) {
        return MergeNotStarted;
    }
    NZynImporter* importer = manager->CreateImporter();
    if (importer == nullptr || fileName == nullptr || !importer->Initialize(fileName)) {
        return MergeNotStarted;
    }
    const int takeCount = importer->GetTakeCount();
    if (takeCount <= 0) {
        return MergeNoTake;
    }
    // The requested take is the only one read; an index outside the list selects none.
    NString takeName;
    for (int i = 0; i < takeCount; ++i) {
        if (NZynTakeInfo* take = importer->GetTakeInfo(i)) {
            take->selected = i == takeIndex ? 1 : 0;
            if (i == takeIndex) {
                takeName = take->name;
            }
        }
    }
    mergeMode = true;
    if (!importer->Import(scene, nullptr)) {
        return MergeImportFailed;
    }
    scene->SetCurrentTake(takeName);
    NZynNode* root = scene->GetRootNode();
    if (root == nullptr) {
        return MergeDone;
    }
    NormalizeMergeNames(root);
    PreparePivots(root);
    ConvertToDestinationPivots(root);
    // The merge shows none of the import's collected warnings but this one: what it left unconverted.
    ShowWarningText(resampleWarnings, true);
    for (int i = 0; i < root->GetChildCount(); ++i) {
        if (TransferMerged(root->GetChild(i)) == 0) {
            return MergeImportFailed;
        }
    }
    return MergeDone;
}

int SceneMerger::RecordItems() {
    if (itemInfo == nullptr) {
        return 0;
    }
    for (int type : {int(LwItemObject), int(LwItemLight), int(LwItemCamera)}) {
        for (LwItemId item = itemInfo->first(type, LwItemNone); item != LwItemNone;
             item = itemInfo->next(item)) {
            if (itemInfo->parent(item) == LwItemNone && RecordItem(item) == 0) {
                return 0;
            }
        }
    }
    return 1;
}

int SceneMerger::RecordItem(LwItemId item) {
    if (itemInfo == nullptr) {
        return 0;
    }
    // Depth first, children in the host's order, on a stack of its own: host hierarchies can be deep.
    // Each level keeps the child to visit next.
    std::vector<std::pair<LwItemId, LwItemId>> stack;
    auto enter = [&](LwItemId id) {
        const char* name = itemInfo->name(id);
        if (name == nullptr) {
            return false;
        }
        itemNames.Add(name, id, false);
        stack.emplace_back(id, itemInfo->firstChild(id));
        return true;
    };
    if (!enter(item)) {
        return 0;
    }
    while (!stack.empty()) {
        auto& [parent, child] = stack.back();
        if (child == LwItemNone) {
            stack.pop_back();
            continue;
        }
        const LwItemId visit = child;
        child = itemInfo->nextChild(parent, visit);
        if (!enter(visit)) {
            return 0;
        }
    }
    return 1;
}

NString SceneMerger::MergeNameOf(const NString& strippedName) {
    const int open = strippedName.Find(" [");
    if (open <= 0) {
        return strippedName;
    }
    NString merged = strippedName.Left(open);
    merged += ":";
    NString layer = strippedName.Mid(open + 2);
    const int close = layer.Find(']');
    if (close >= 0) {
        merged += layer.Left(close);
    }
    return merged;
}

void SceneMerger::NormalizeMergeNames(NZynNode* node) {
    WalkImportTree(node, [](NZynNode* visited) {
        NString name(visited->GetName());
        StripKindPrefix(name);
        visited->SetName(MergeNameOf(name));
    });
}

int SceneMerger::TransferMerged(NZynNode* node) {
    // Nodes without an item of their name are passed over; their children are still looked at.
    WalkImportTree(node, [this](NZynNode* visited) {
        NString name(visited->GetName());
        StripKindPrefix(name);
        const LwItemId item = itemNames.IdByName(name);
        if (item != LwItemNone) {
            SetItemEnvelopes(visited, item);
        }
    });
    return 1;
}

} // namespace zyn
