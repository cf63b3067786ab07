// The depth-first node-tree collector and the scaling checker.
#include "scene/nodevisitor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "animation/fcurve.h"
#include "foundation/memoryrefusal.h"
#include "scene/node.h"
#include "scene/takenode.h"

// ---- NZynNodeTreeCollector ----

namespace zyn {

// Walks a node tree depth first and gathers the nodes that a derived class's Accept approves; the
// scaling checker is one such class, filing nodes whose scaling is not 1, negative or uneven
// between axes. Collect stores the start and calls Visit, which calls Accept on each node it
// reaches. The checker's Accept runs CheckTake on the default take and on a different current
// take, and CheckTake files the node by the code Classify gives. Results add up over calls until
// Clear.
void NZynNodeTreeCollector::Visit(NZynNode* node) {
    // A refusal of memory for the stack or in a derived class's Accept ends the visit with the refusal noted:
    // the accepted list then holds the nodes accepted so far.
    try {
        std::vector<NZynNode*> stack;
        if (node != nullptr) {
            stack.push_back(node);
        }
        while (!stack.empty()) {
            NZynNode* current = stack.back();
            stack.pop_back();
            if (Accept(current)) {
                // A list that cannot grow leaves the node out with the refusal noted.
                accepted.Add(current);
            }
            // Children are pushed last to first, so the first is popped next: for A, B, C the
            // pushes are C, B, A, and A's subtree is done before B. A node that Accept turned down
            // still has its children visited.
            for (int i = current->GetChildCount() - 1; i >= 0; --i) {
                if (NZynNode* child = current->GetChild(i)) {
                    stack.push_back(child);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
    }
}

NBlockArray<NZynNode*>& NZynNodeTreeCollector::Collect(NZynNode* start) {
    root = start;
    Visit(start);
    return accepted;
}

// ---- NZynScalingChecker ----

void NZynScalingChecker::Clear() {
    for (int which = 0; which < 2; ++which) {
        nonUnit[which].Clear();
        negative[which].Clear();
        nonUniform[which].Clear();
    }
    ClearAccepted();
}

// The non-unit check counts for skeleton nodes alone, so the member flag that TestValues reads is
// narrowed for this node and put back before the return.
bool NZynScalingChecker::Accept(NZynNode* node) {
    const bool savedNonUnit = checkNonUnit;
    const NZynNodeAttribute* attribute = node->GetNodeAttribute();
    checkNonUnit =
        savedNonUnit && attribute != nullptr && attribute->GetAttributeType() == AttributeTypeSkeleton;
    bool appended = CheckTake(node, node->GetDefaultTakeNode(), 0);
    NZynTakeNode* current =
        node->GetCurrentTakeNodeIndex() >= 0 && node->GetCurrentTakeNodeIndex() < node->GetTakeNodeCount()
            ? node->GetTakeNode(node->GetCurrentTakeNodeIndex())
            : nullptr;
    if (current != nullptr && current != node->GetDefaultTakeNode()) {
        // CheckTake stands left of the || so that it runs, and fills the current take's lists,
        // even when the default take already listed the node.
        appended = CheckTake(node, current, 1) || appended;
    }
    checkNonUnit = savedNonUnit;
    return appended;
}

bool NZynScalingChecker::CheckTake(NZynNode* node, NZynTakeNode* take, int which) {
    if (take == nullptr) {
        return false;
    }
    NFCurve* curves[3] = {take->GetNamedCurve(TakeChannelScalingX), take->GetNamedCurve(TakeChannelScalingY),
                          take->GetNamedCurve(TakeChannelScalingZ)};
    const bool hasChildren = node->GetChildCount() > 0;
    switch (Classify(curves)) {
    case CodeNonUnit:
        if (hasChildren) {
            nonUnit[which].Add(node);
            return true;
        }
        return false;
    case CodeNegative:
        negative[which].Add(node);
        return true;
    case CodeNonUniform:
        if (hasChildren) {
            nonUniform[which].Add(node);
            return true;
        }
        return false;
    default:
        return false;
    }
}

// The first value that fails decides. With the non-unit check off, {2, 3, -1} gives CodeNonUniform
// at the 3, before the -1 is seen.
int NZynScalingChecker::TestValues(const double* values, int count) const {
    for (int i = 0; i < count; ++i) {
        const double v = values[i];
        if (checkNonUnit && std::fabs(v - 1.0) > tolerance) {
            return CodeNonUnit;
        }
        if (checkNegative && v < 0.0) {
            return CodeNegative;
        }
        if (checkNonUniform && std::fabs(v - values[0]) > tolerance) {
            return CodeNonUniform;
        }
    }
    return CodeNone;
}

int NZynScalingChecker::Classify(NFCurve* const curves[3]) const {
    NFCurve* present[3];
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        // Missing curves are left out, so that their zeros never pass for scale values; values[0]
        // is then the first axis present.
        if (curves[i] != nullptr) {
            present[count++] = curves[i];
        }
    }
    double values[3] = {};
    for (int i = 0; i < count; ++i) {
        values[i] = present[i]->GetValue();
    }
    const int code = TestValues(values, count);
    if (code != CodeNone) {
        return code;
    }
    std::int64_t start = std::numeric_limits<std::int64_t>::max();
    std::int64_t stop = std::numeric_limits<std::int64_t>::min();
    for (int i = 0; i < count; ++i) {
        const int keys = present[i]->KeyGetCount();
        if (keys > 0) {
            start = std::min(start, present[i]->KeyGet(0).GetTime().GetTicks());
            stop = std::max(stop, present[i]->KeyGet(keys - 1).GetTime().GetTicks());
        }
    }
    // Without a key on any curve, start and stop keep their extreme initial values and end up
    // here.
    if (start > stop) {
        return CodeNone;
    }
    // Steps counted in unsigned ticks so that no span overflows; at most MaxSamples samples a take.
    const std::uint64_t span = static_cast<std::uint64_t>(stop) - static_cast<std::uint64_t>(start);
    const std::int64_t period = samplingPeriod.GetTicks();
    std::uint64_t samples = 1;
    if (period > 0) {
        // The added 1 is the sample at start: a span of 100 ticks and a period of 30 give 4
        // samples, at offsets 0, 30, 60 and 90.
        samples = span / static_cast<std::uint64_t>(period) + 1;
    }
    if (samples > static_cast<std::uint64_t>(MaxSamples)) {
        samples = static_cast<std::uint64_t>(MaxSamples);
    }
    bool nonUnitSeen = false;
    bool nonUniformSeen = false;
    int hints[3] = {};
    for (std::uint64_t step = 0; step < samples; ++step) {
        const std::uint64_t offset = period > 0 ? step * static_cast<std::uint64_t>(period) : 0;
        const NTime time(static_cast<std::int64_t>(static_cast<std::uint64_t>(start) + offset));
        for (int i = 0; i < count; ++i) {
            values[i] = present[i]->Evaluate(time, &hints[i]);
        }
        switch (TestValues(values, count)) {
        case CodeNegative:
            // A negative sample settles the result at once; the other codes are only remembered,
            // since a later sample may still be negative.
            return CodeNegative;
        case CodeNonUnit:
            nonUnitSeen = true;
            break;
        case CodeNonUniform:
            nonUniformSeen = true;
            break;
        default:
            break;
        }
    }
    return nonUniformSeen ? CodeNonUniform : nonUnitSeen ? CodeNonUnit : CodeNone;
}

}  // namespace zyn
