// The local matrices of a writer's nodes over the frames of a write, a block of frames at a time.
#include "formats/motion/motionframes.h"

#include <algorithm>
#include <new>

#include "scene/node.h"

namespace zyn {

bool NMotionLocalFrames::Begin(std::vector<NZynNode*> list, NTime startTime, NTime framePeriod,
                               int frameCount, DefaultTake defaultMatrix) {
    nodes = std::move(list);
    start = startTime;
    period = framePeriod;
    count = std::max(frameCount, 0);
    defaultTake = defaultMatrix;
    first = -1;
    // Only a very large node list gets fewer frames a block, bounding the block's memory.
    const std::size_t nodeCount = std::max<std::size_t>(nodes.size(), 1);
    const std::size_t fit = std::max<std::size_t>(MaxBlockMatrices / nodeCount, 1);
    frames = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(blockFrames), fit));
    frames = std::max(std::min(frames, count), 1);
    block.reset(new (std::nothrow) NZynMatrix[nodeCount * static_cast<std::size_t>(frames)]);
    return block != nullptr;
}

void NMotionLocalFrames::EvaluateBlock(int firstFrame) {
    const int n = std::min(frames, count - firstFrame);
    const NTime blockStart = start + period * static_cast<std::int64_t>(firstFrame);
    // Node by node, each node's curves read from the block's first frame on.
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        NZynNode* node = nodes[k];
        NZynMatrix* out = block.get() + k * static_cast<std::size_t>(frames);
        if (defaultTake == DefaultTake::Defaults && node->GetCurrentTakeNodeIndex() == 0) {
            const NZynMatrix& local = node->GetDefaultLocalMatrix();
            for (int f = 0; f < n; ++f) {
                out[f] = local;
            }
            continue;
        }
        NTime time = blockStart;
        for (int f = 0; f < n; ++f, time += period) {
            out[f] = node->GetLocalMatrixAt(time);
        }
    }
    first = firstFrame;
}

const NZynMatrix& NMotionLocalFrames::Get(int k, int frame) {
    if (first < 0 || frame < first || frame >= first + frames) {
        EvaluateBlock(frame);
    }
    return block[static_cast<std::size_t>(k) * static_cast<std::size_t>(frames) +
                 static_cast<std::size_t>(frame - first)];
}

void NMotionLocalFrames::SetLocalRecords(int frame) {
    const int n = GetNodeCount();
    for (int k = 0; k < n; ++k) {
        nodes[static_cast<std::size_t>(k)]->SetLocalMatrix(Get(k, frame));
    }
}

} // namespace zyn
