// Test helper: the curve nodes and curves of an object's take, found by take name and channel path.
#pragma once

#include <string>

#include "animation/fcurvenode.h"
#include "scene/takenode.h"
#include "scene/takenodecontainer.h"

namespace zyn::zyntest {

// The curve node of the path (such as "T/X") on the object's take of that name, or null.
inline NFCurveNode* TakeChannel(NZynTakeNodeContainer* object, const char* take, const char* path) {
    for (int i = 0; object != nullptr && i < object->GetTakeNodeCount(); ++i) {
        if (std::string(object->GetTakeNodeName(i)) == take) {
            NFCurveNode* root = object->GetTakeNode(i)->GetRootCurveNode();
            return root != nullptr ? root->Find(path) : nullptr;
        }
    }
    return nullptr;
}

// The curve of the path on the object's take of that name, or null.
inline NFCurve* TakeCurve(NZynTakeNodeContainer* object, const char* take, const char* path) {
    NFCurveNode* node = TakeChannel(object, take, path);
    return node != nullptr ? node->FCurveGet() : nullptr;
}

} // namespace zyn::zyntest
