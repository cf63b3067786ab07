// Fuzz target of the curve-node reader: any bytes as a Zyn file image, opened from memory, with a registry of
// two time warps set. The first channel is read into one of the warp nodes (so that warp links may try to
// close cycles), up to four into an existing take tree without creating, the rest as new tree roots; then
// every layered node is merged (plain and keeping key times) and evaluated.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "animation/animationlayer.h"
#include "animation/animationsettings.h"
#include "animation/fcurvefilterreduce.h"
#include "animation/fcurvefilterrotation.h"
#include "animation/fcurvenode.h"
#include "animation/timewarp.h"
#include "fileformat/zynfile.h"
#include "foundation/sortedmap.h"
#include "objectmodel/datatype.h"

using namespace zyn;

namespace {

const NTime Frame{NTime::TicksPerSecond / 30};
// Merges cover at most this much of a node's keys, so that one input stays fast.
const NTime MergeSpan{NTime::TicksPerSecond * 2};

bool IdsRise(const NFCurveNode* node) {
    for (const NFCurveNode* l = node; l->GetNextLayer() != nullptr; l = l->GetNextLayer()) {
        if (l->GetNextLayer()->GetLayerId() <= l->GetLayerId()) {
            return false;
        }
    }
    return true;
}

void Exercise(NFCurveNode* node, int depth) {
    if (!IdsRise(node)) {
        __builtin_trap();
    }
    if (node->GetNextLayer() != nullptr) {
        NTime start;
        NTime stop;
        if (!node->KeySpan(start, stop)) {
            start = 0;
            stop = 0;
        }
        if (stop - start > MergeSpan) {
            stop = start + MergeSpan;
        }
        NLayerMergeKeyOptions keep;
        keep.mKeepKeyTimes = true;
        MergeLayers(node, nullptr, 0, 0, start, stop, Frame, nullptr, nullptr, true, &keep);
        MergeLayers(node, nullptr, 0, LayerMergeReplaceTarget, start, stop, Frame, nullptr, nullptr, true,
                    nullptr);
        // Then what the scene reader runs after a take: the rotation filter and the constant key reducer.
        ApplyRotationFilter(*node, NFCurve::TimeLineStart, NFCurve::TimeLineStop);
        if (GetApplyConstantKeyReducer()) {
            NFCurveFilterConstantKeyReducer reducer;
            reducer.Apply(*node, true);
        }
    }
    std::vector<double> values(static_cast<std::size_t>(node->GetValueCount()) + 4);
    node->EvaluateEx(values.data(), 0, nullptr, false);
    if (depth < 64) {
        for (int i = 0; i < node->GetChildCount(); ++i) {
            Exercise(node->GetChild(i), depth + 1);
        }
    }
}

NFCurveNode* MakeWarp() {
    NFCurveNode* warp = NFCurveNode::Create("TimeWarp", nullptr, NFCurveNode::LayerAdditive, 0);
    NFCurve* curve = NFCurve::Create();
    curve->KeyAppend(0, 0.0f);
    curve->KeyAppend(NTime(NTime::TicksPerSecond), 2.0f);
    warp->FCurveSet(curve, true);
    return warp;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NZynFile file;
    if (!file.OpenMemory(data, static_cast<int64_t>(size), false, true, nullptr)) {
        return 0;
    }
    // Each warp is kept alive by a holder's link while read nodes link and unlink it.
    NFCurveNode* holders[2];
    NFCurveNode* warps[2];
    NPointerMap map;
    for (int i = 0; i < 2; ++i) {
        holders[i] = NFCurveNode::Create("Holder", nullptr, NFCurveNode::LayerAdditive, 0);
        warps[i] = MakeWarp();
        holders[i]->SetTimeWarpNode(warps[i]);
        map.Add(reinterpret_cast<void*>(static_cast<std::intptr_t>(i + 1)), warps[i]);
    }
    warps[0]->AddChild(NFCurveNode::Create("X", nullptr, NFCurveNode::LayerAdditive, 0));
    SetTimeWarpRegistry(&map);

    NFCurveNode* take = NFCurveNode::Create("Take", nullptr, NFCurveNode::LayerAdditive, 0);
    for (const char* type : {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"}) {
        NFCurveNode* node = NFCurveNode::CreateForDataType(FindDataType(type), type);
        node->EnsureLeafCurves();
        take->AddChild(node);
    }

    warps[0]->Retrieve(file, false, true, true);
    for (int i = 0; i < 4 && NFCurveNode::ReadChannel(file, take, false, false, true) != nullptr; ++i) {
    }
    std::vector<NFCurveNode*> roots;
    while (NFCurveNode* root = NFCurveNode::ReadTopLevelChannel(file, false, true)) {
        roots.push_back(root);
    }

    Exercise(warps[0], 0);
    Exercise(take, 0);
    for (NFCurveNode* root : roots) {
        Exercise(root, 0);
        NFCurveNode::Destroy(root);
    }
    NFCurveNode::Destroy(take);
    SetTimeWarpRegistry(nullptr);
    warps[0]->SetTimeWarpNode(nullptr);
    NFCurveNode::Destroy(holders[0]);
    NFCurveNode::Destroy(holders[1]);
    return 0;
}
