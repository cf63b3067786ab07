// SceneMerger: the worker of the merge command. It reads one take of a scene file and puts the animation of
// every node onto the Layout item that already bears the node's name; it makes no item and writes no object
// file. The import's state, initialisation, pivot preparation and envelope transfer serve it as they are.
#pragma once

#include "plugin/sceneimporter.h"

namespace zyn {

class SceneMerger : public SceneImporter {
public:
    // What Run answers.
    enum RunResult : int {
        MergeDone = 1,
        MergeImportFailed = 0,
        MergeNotStarted = -1, // not initialised, items not recorded, or no importer for the file
        MergeNoTake = -3
    };

    SceneMerger() = default;
    ~SceneMerger() override = default;

    // Merges the take of that index into the Layout scene's items.
    int Run(const char* fileName, int takeIndex);

    // The name table from the Layout scene: objects, lights, then cameras; each top-level item, then its
    // children depth first. Names are entered as they are (not made unique), so the first recorded of two
    // equal names gets the animation. 1 on success, 0 when an item has no name.
    int RecordItems();
    // The item and every item below it; 0 when one of them has no name.
    int RecordItem(LwItemId item);
    // Every node of the subtree gets its stripped name, a layer form "x [y]" written "x:y" (every ":" of
    // the object part kept; without "]" the layer part is empty).
    void NormalizeMergeNames(NZynNode* node);
    // The envelopes of every node of the subtree that has an item of its name; 1.
    int TransferMerged(NZynNode* node);

    // The merge form of a stripped node name.
    static NString MergeNameOf(const NString& strippedName);
};

} // namespace zyn
