// The import's pivot and rotation-limit commands of one Layout item.
#include "plugin/sceneimporter.h"
#include "scene/node.h"
#include "scene/nodelimits.h"
#include "scene/nodeproperties.h"

namespace zyn {

namespace {

// A bound as Layout takes it: single precision, or +-360 degrees when the bound is inactive.
double ImportLimitBound(bool active, double value, double inactive) {
    return active ? static_cast<double>(static_cast<float>(value)) : inactive;
}

} // namespace

void SceneImporter::SetItemPivot(NZynNode* node, LwItemId item) {
    int state = 0;
    node->GetPivotState(1, state);
    if (state != PivotStateActive)
        return;
    const NZynVector4 pivot = node->GetRotationPivot(1);
    const NZynVector4 pre = node->GetPreRotation(1);
    commands.SendItem("SelectItem", item);
    const double position[3] = {-0.01 * pivot[1], 0.01 * pivot[2], 0.01 * pivot[0]};
    commands.SendNumbers("PivotPosition", position, 3);
    const double rotation[3] = {-pre[2], pre[1], -pre[0]};
    commands.SendNumbers("PivotRotation", rotation, 3);
}

void SceneImporter::SetItemLimits(NZynNode* node, LwItemId item) {
    commands.SendItem("SelectItem", item);
    NZynNodeLimits* limits = node->GetLimits();
    if (limits == nullptr)
        return;
    const NZynLimits* rotation = limits->GetBlock(LimitTypeRotation);
    if (limits->GetRotationActive() && rotation != nullptr && rotation->IsActive()) {
        const NZynVector4 low = rotation->GetMin();
        const NZynVector4 high = rotation->GetMax();
        if (rotation->minXActive || rotation->maxXActive) {
            commands.Send("LimitB");
            const double bounds[2] = {ImportLimitBound(rotation->maxXActive, -high[0], -360.0),
                                      ImportLimitBound(rotation->minXActive, -low[0], 360.0)};
            commands.SendNumbers("BLimits", bounds, 2);
        }
        if (rotation->minYActive || rotation->maxYActive) {
            commands.Send("LimitP");
            const double bounds[2] = {ImportLimitBound(rotation->minYActive, low[1], -360.0),
                                      ImportLimitBound(rotation->maxYActive, high[1], 360.0)};
            commands.SendNumbers("PLimits", bounds, 2);
        }
        if (rotation->minZActive || rotation->maxZActive) {
            commands.Send("LimitH");
            const double bounds[2] = {ImportLimitBound(rotation->maxZActive, -high[2], -360.0),
                                      ImportLimitBound(rotation->minZActive, -low[2], 360.0)};
            commands.SendNumbers("HLimits", bounds, 2);
        }
    }
    const NZynLimits* translation = limits->GetBlock(LimitTypeTranslation);
    if (limits->GetTranslationActive() && translation != nullptr && translation->IsActive()) {
        limitWarnings += " Node ";
        limitWarnings += node->GetName();
        limitWarnings += " has translation limits which are not supported by Lightwave \n";
    }
    const NZynLimits* scaling = limits->GetBlock(LimitTypeScaling);
    if (limits->GetScalingActive() && scaling != nullptr && scaling->IsActive()) {
        limitWarnings += " Node ";
        limitWarnings += node->GetName();
        limitWarnings += " has scaling limits which are not supported by Lightwave \n";
    }
}

} // namespace zyn
