// Reaching an attribute's channel curves in the "Default" take of its node.
#include "attributes/defaulttake.h"

#include "animation/fcurvenode.h"
#include "scene/node.h"
#include "scene/takenode.h"

namespace zyn {

// Walks from an attribute to its node, that node's default take and the take's root curve node,
// giving null as soon as one of them is absent, then looks up the channel by name.
NFCurve* DefaultTakeCurve(const NZynNodeAttribute* attribute, const char* channel, const char* component) {
    NZynNode* node = attribute != nullptr ? attribute->GetNode() : nullptr;
    NZynTakeNode* take = node != nullptr ? node->GetDefaultTakeNode() : nullptr;
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr) {
        return nullptr;
    }
    NFCurveNode* found = root->GetChild(root->IndexOfName(channel));
    // With a null component, the curve comes from the channel's own curve node.
    if (found != nullptr && component != nullptr) {
        found = found->GetChild(found->IndexOfName(component));
    }
    return found != nullptr ? found->FCurveGet() : nullptr;
}

}  // namespace zyn
