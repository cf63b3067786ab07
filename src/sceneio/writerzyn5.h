// NWriterZyn5: writes a whole scene as a Zyn scene file in the legacy layout (section version 5800): one
// "Model" block per node, depth first, with its children's names, its attribute run and the channels of its
// default take, then "Takes" and, in binary files, the "Summary" section. It shares the version-6 writer's
// open, close, file names, take blocks and summary.
#pragma once

#include "sceneio/writerzyn5runs.h"
#include "sceneio/writerzyn6.h"

namespace zyn {

class NWriterZyn5 : public NWriterZyn6 {
public:
    NWriterZyn5(NZynObjectManager* manager, NIOBase* statusOwner);

    // The writer table's constructor (null when memory is short).
    static NWriter* Construct(NZynObjectManager* manager, NIOBase* statusOwner);

    bool Write(NZynScene* scene, NStreamOptions* options) override { return Write(scene, options, nullptr); }
    // As the version-6 writer's: into the given store (nested: no section end and no summary) or into the
    // writer's own file. False with error 4 (options missing or of another class), 2 (no file) or 3 (the
    // file could not be written).
    bool Write(NZynScene* scene, NStreamOptions* options, NZynObjectStore* target);
    bool WriteToStore(NZynScene* scene, NStreamOptions* options, NZynObjectStore* target) override {
        return Write(scene, options, target);
    }

private:
    // The "Model" block of one node.
    void WriteLegacyModel(NZynNode* node, NWriterZyn5Runs& runs);
    void WriteLookAt(NZynNode* node);
    // "Limits": automatic flags always, the rest only for a kind that is not automatic and only where it
    // differs from what a reader assumes.
    void WriteLimits(NZynNode* node);
    // "Children": the file names of the node's children, in order.
    void WriteChildren(NZynNode* node);
    // The channels of the node's default take.
    void WriteDefaultChannels(NZynNode* node);
};

} // namespace zyn
