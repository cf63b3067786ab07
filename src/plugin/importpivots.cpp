// The import's pivot and rotation-limit commands of one Layout item.
#include "foundation/rotationorder.h"
#include "plugin/importwalk.h"
#include "plugin/sceneimporter.h"
#include "scene/node.h"
#include "scene/nodeattribute.h"
#include "scene/nodelimits.h"
#include "scene/nodeproperties.h"
#include "scene/pivotconversion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace zyn {

namespace {

// Pivots and animation are converted to the destination pivot set at this frame rate, without key reduction.
constexpr int ImportDestinationPivotSet = 1;
constexpr double ImportPivotFrameRate = 30.0;
// The transform curves (translation, rotation and scaling, X, Y and Z) a conversion writes a key a sample on.
constexpr int64_t ImportPivotCurvesPerSample = 9;

// A bound as Layout takes it: single precision, or +-360 degrees when the bound is inactive.
double ImportLimitBound(bool active, double value, double inactive) {
    return active ? static_cast<double>(static_cast<float>(value)) : inactive;
}

// The fourth component is ignored and the tolerance is absolute, so a pivot of 5.0 against
// 5.0000005 counts as equal, while 5.0 against 5.00001 counts as different.
bool ImportVectorDiffers(const NZynVector4& a, const NZynVector4& b) {
    return std::fabs(a[0] - b[0]) > 1e-6 || std::fabs(a[1] - b[1]) > 1e-6 || std::fabs(a[2] - b[2]) > 1e-6;
}

// The angles, in the given order, of the rotation 'first' followed by a quarter turn about X.
NZynVector4 ImportTurnedPostRotation(const NZynVector4& first, int order) {
    const NRotationOrder rotationOrder(order);
    double post[16] = {};
    double turn[16] = {};
    const double postAngles[3] = {first[0], first[1], first[2]};
    const double turnAngles[3] = {90.0, 0.0, 0.0};
    rotationOrder.EulerToMatrix(post, postAngles);
    rotationOrder.EulerToMatrix(turn, turnAngles);
    double product[16] = {};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            double sum = 0.0;
            // Row-by-column product of the upper 3x3 parts, with the given rotation as the left
            // factor and the turn as the right one. Swapping the factors would turn about a
            // different axis.
            for (int k = 0; k < 3; ++k)
                sum += post[4 * row + k] * turn[4 * k + column];
            product[4 * row + column] = sum;
        }
    }
    // The loops fill just the 3x3 rotation part. The corner is set here and the rest stays zero
    // from the initialiser, which makes a complete 4x4 matrix with no translation.
    product[15] = 1.0;
    double angles[3] = {};
    rotationOrder.MatrixToEuler(angles, product);
    return NZynVector4(angles[0], angles[1], angles[2], 0.0);
}

bool ImportRotationLimited(NZynNode* node) {
    const NZynNodeLimits& limits = node->ReadLimits();
    // Limits count when both the node's rotation switch and the rotation block itself are active;
    // one of them alone is not enough.
    if (!limits.GetRotationActive())
        return false;
    const NZynLimits* rotation = limits.GetBlock(LimitTypeRotation);
    return rotation != nullptr && rotation->IsActive();
}

// A node without limits of its own has rotation limits off already.
void ImportDropRotationLimits(NZynNode* node) {
    if (node->HasLimits())
        node->GetLimits()->SetRotationActive(false);
}

} // namespace

// Fills pivot set 1, the destination set, from the node's source set 0. It has to run before
// ConvertToDestinationPivots, which converts to set 1, and before SetItemPivot, which reads that
// set.
void SceneImporter::PreparePivots(NZynNode* top) {
    const NZynVector4 zero(0.0, 0.0, 0.0, 0.0);
    WalkImportTree(top, [&](NZynNode* node) {
        bool rotationLimited = ImportRotationLimited(node);
        node->SetPivotState(0, PivotStateActive);
        node->SetPivotState(1, PivotStateActive);
        const NZynVector4 rotationPivot = node->GetRotationPivot(0);
        node->SetRotationPivot(1, rotationPivot);
        // Set 1 has one common point for both pivots, so a scaling pivot that differs in set 0 is
        // not carried over and the user is warned below.
        node->SetScalingPivot(1, rotationPivot);
        if (ImportVectorDiffers(node->GetScalingPivot(0), rotationPivot)) {
            pivotWarnings += "Node ";
            pivotWarnings += node->GetName();
            pivotWarnings +=
                " has different rotation and scale pivots which are not supported in Lightwave. The scaling "
                "pivot will be located at the same position as the rotation pivot, this can cause unexpected "
                "results in the animation\n";
        }
        int order = 0;
        node->GetRotationOrder(0, order);
        if (node->GetRotationSpaceForLimitOnly(0)) {
            // Evaluated before the loop below clears these values. A node with zero pre and post
            // rotation and order 0 keeps its limits; with a pre rotation of (0, 30, 0) it loses
            // them.
            const bool modified = ImportVectorDiffers(node->GetPreRotation(0), zero) ||
                                  ImportVectorDiffers(node->GetPostRotation(0), zero) || order != 0;
            if (modified && rotationLimited) {
                limitWarnings += " Node ";
                limitWarnings += node->GetName();
                limitWarnings += " has the option UseLimitsForRotationSpaceOnly enabled and has a modified "
                                 "rotation space.\n"
                                 " This is not supported by Lightwave, rotation limits will be dropped \n";
                ImportDropRotationLimits(node);
            }
            // Source and destination are both reset, so the two sets agree on a plain rotation
            // space with order 0.
            for (int set = 0; set < 2; ++set) {
                node->SetPreRotation(set, zero);
                node->SetPostRotation(set, zero);
                node->SetRotationOrder(set, 0);
            }
        } else {
            node->SetRotationOrder(1, 0);
            if (rotationLimited && order != 0) {
                ImportDropRotationLimits(node);
                // Clearing the flag keeps the post rotation check further down from dropping the
                // limits and warning a second time for the same node.
                rotationLimited = false;
                pivotWarnings += " Node ";
                pivotWarnings += node->GetName();
                pivotWarnings += " has to resample its rotation because it has a Rotation Order that is not "
                                 "XYZ.\n Since the "
                                 "node also has rotation limits, those limits cannot be applied due to the "
                                 "resampling and will "
                                 "be dropped\n ";
            }
            node->SetPreRotation(1, node->GetPreRotation(0));
            const NZynNodeAttribute* attribute = node->GetNodeAttribute();
            if (attribute != nullptr && attribute->GetAttributeType() == AttributeTypeCamera &&
                node->GetTarget() == nullptr) {
                // The angles are composed in the node's own source order, because they are written
                // back to set 0, which still has that order.
                node->SetPostRotation(0, ImportTurnedPostRotation(node->GetPostRotation(0), order));
            } else {
                node->SetPostRotation(1, zero);
            }
            // This reads set 0 after the camera branch may have changed it. A limited camera
            // without a target, with order 0 and post rotation (0, 0, 0), now holds (90, 0, 0), so
            // its limits are dropped too.
            if (rotationLimited && ImportVectorDiffers(node->GetPostRotation(0), zero)) {
                ImportDropRotationLimits(node);
                pivotWarnings += " Node ";
                pivotWarnings += node->GetName();
                pivotWarnings +=
                    " has to resample its rotation because it has a PostRotation.\n Since the node also has "
                    "rotation limits, those limits cannot be applied due to the resampling and will be "
                    "dropped\n ";
            }
        }
        node->SetRotationOffset(1, zero);
        node->SetScalingOffset(1, zero);
    });
}

void SceneImporter::ConvertToDestinationPivots(NZynNode* root) {
    // Each sample becomes a key on every transform curve the conversion rewrites.
    NZynPivotSampleBudget budget;
    // Keys are turned into whole samples, rounded down: with 100 keys left and a sample limit of
    // 1000, 100 / 9 gives 11 samples. The outer max keeps the budget from going below zero.
    budget.remaining =
        std::max<int64_t>(0, std::min(limits.maxPivotSamples, addedKeysLeft / ImportPivotCurvesPerSample));
    const int64_t given = budget.remaining;
    root->ConvertPivots(ImportDestinationPivotSet, ImportPivotFrameRate, false, &budget);
    // The conversion lowers the remaining count through the pointer, so the difference is what it
    // used. If all 11 samples of that example are spent, 99 keys are charged and 1 is left.
    addedKeysLeft -= (given - budget.remaining) * ImportPivotCurvesPerSample;
    for (NZynNode* node : budget.refused) {
        WarnKeyBudget("Node", node, "resample its rotation", "Its pivots and animation are left unconverted",
                      true);
    }
}

bool SceneImporter::TakeAddedKeys(int64_t keys) {
    // All or nothing: with 10 keys left, a request for 10 succeeds and one for 11 changes nothing.
    // A negative count is refused because subtracting it would enlarge the allowance.
    if (keys < 0 || keys > addedKeysLeft) {
        return false;
    }
    addedKeysLeft -= keys;
    return true;
}

void SceneImporter::WarnKeyBudget(const char* kind, NZynNode* node, const char* work, const char* left,
                                  bool frames) {
    resampleWarnings += " ";
    resampleWarnings += kind;
    resampleWarnings += " ";
    resampleWarnings += node->GetName();
    resampleWarnings += " would ";
    resampleWarnings += work;
    resampleWarnings += " over too long a time (more than the ";
    if (frames) {
        resampleWarnings += std::to_string(limits.maxPivotSamples).c_str();
        resampleWarnings += " frames or ";
    }
    // The figures quoted are the configured maximums of the run, not what was left when the node
    // was refused.
    resampleWarnings += std::to_string(limits.maxAddedKeys).c_str();
    resampleWarnings += " keys the run may add).\n ";
    resampleWarnings += left;
    resampleWarnings += " \n";
}

void SceneImporter::SetItemPivot(NZynNode* node, LwItemId item) {
    int state = 0;
    node->GetPivotState(1, state);
    if (state != PivotStateActive)
        return;
    const NZynVector4 pivot = node->GetRotationPivot(1);
    const NZynVector4 pre = node->GetPreRotation(1);
    // The pivot commands carry no item of their own, so the item must be selected first.
    commands.SendItem(CommandSelectItem, item);
    // Axes are reordered and lengths scaled by 0.01: a pivot of (100, 200, 300) is sent as (-2, 3,
    // 1).
    const double position[3] = {-0.01 * pivot[1], 0.01 * pivot[2], 0.01 * pivot[0]};
    commands.SendNumbers("PivotPosition", position, 3);
    // The angles go out as Z, Y, X with Z and X negated, the same mapping SetItemLimits uses for
    // H, P and B: (10, 20, 30) becomes (-30, 20, -10).
    const double rotation[3] = {-pre[2], pre[1], -pre[0]};
    commands.SendNumbers("PivotRotation", rotation, 3);
}

void SceneImporter::SetItemLimits(NZynNode* node, LwItemId item) {
    commands.SendItem(CommandSelectItem, item);
    // This local hides the importer's member of the same name, which holds the run's key and
    // sample maximums.
    const NZynNodeLimits& limits = node->ReadLimits();
    const NZynLimits* rotation = limits.GetBlock(LimitTypeRotation);
    // Limits that PreparePivots dropped have the rotation switch off, so they fail here and no
    // limit command is sent for them.
    if (limits.GetRotationActive() && rotation != nullptr && rotation->IsActive()) {
        const NZynVector4 low = rotation->GetMin();
        const NZynVector4 high = rotation->GetMax();
        if (rotation->minXActive || rotation->maxXActive) {
            commands.Send("LimitB");
            // Negating the angle swaps the ends of the range, so the lower bound comes from the
            // maximum: -30 to 45 is sent as -45 to 30. With just the maximum active, it is -45 to
            // 360.
            const double bounds[2] = {ImportLimitBound(rotation->maxXActive, -high[0], -360.0),
                                      ImportLimitBound(rotation->minXActive, -low[0], 360.0)};
            commands.SendNumbers("BLimits", bounds, 2);
        }
        if (rotation->minYActive || rotation->maxYActive) {
            commands.Send("LimitP");
            // Y keeps its sign, so minimum and maximum stay in place: a lone minimum of -10 gives
            // -10 to 360.
            const double bounds[2] = {ImportLimitBound(rotation->minYActive, low[1], -360.0),
                                      ImportLimitBound(rotation->maxYActive, high[1], 360.0)};
            commands.SendNumbers("PLimits", bounds, 2);
        }
        if (rotation->minZActive || rotation->maxZActive) {
            commands.Send("LimitH");
            // Z is negated like X, hence the same exchange of minimum and maximum.
            const double bounds[2] = {ImportLimitBound(rotation->maxZActive, -high[2], -360.0),
                                      ImportLimitBound(rotation->minZActive, -low[2], 360.0)};
            commands.SendNumbers("HLimits", bounds, 2);
        }
    }
    const NZynLimits* translation = limits.GetBlock(LimitTypeTranslation);
    // Active translation limits, like the scaling limits below, lead to a warning and no command.
    if (limits.GetTranslationActive() && translation != nullptr && translation->IsActive()) {
        limitWarnings += " Node ";
        limitWarnings += node->GetName();
        limitWarnings += " has translation limits which are not supported by Lightwave \n";
    }
    const NZynLimits* scaling = limits.GetBlock(LimitTypeScaling);
    if (limits.GetScalingActive() && scaling != nullptr && scaling->IsActive()) {
        limitWarnings += " Node ";
        limitWarnings += node->GetName();
        limitWarnings += " has scaling limits which are not supported by Lightwave \n";
    }
}

} // namespace zyn
