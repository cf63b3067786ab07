// NMotionLocalFrames: the local matrices of a writer's nodes over the frames of a write, evaluated node by
// node over blocks of frames, so that each curve is read in order and a frame touches one small buffer.
#pragma once

#include <memory>
#include <vector>

#include "foundation/time.h"
#include "foundation/transformmatrix.h"

namespace zyn {

class NZynNode;

class NMotionLocalFrames {
public:
    // Frames evaluated together unless set otherwise, whatever the node count: each node's evaluation state
    // (take, curve nodes, hints) is then visited once per block of the same length, so the visits grow with
    // the nodes times the frames. A block that shrank as nodes were added would make them grow with the
    // square of the nodes. 32 frames keep a block of a few hundred nodes within a core's own cache.
    static constexpr int DefaultBlockFrames = 32;
    // Only a node list so large that its block would pass this many matrices (8 MB) gets fewer frames.
    static constexpr int MaxBlockMatrices = 65536;

    // Which matrix a node whose current take is the default take (index 0) gives.
    enum class DefaultTake {
        // Its curves evaluated at the frame's time, as GetLocalMatrixAt.
        AtTime,
        // Its default local matrix, as the local record UpdateLocalMatrix sets.
        Defaults,
    };

    // The nodes (none null) over count frames at start + i x period; false when memory is short. Any earlier
    // run is forgotten.
    bool Begin(std::vector<NZynNode*> nodes, NTime start, NTime period, int count, DefaultTake defaultTake);
    // Frames evaluated together from the next Begin on (1: frame by frame; below 1 counts as 1). The matrices
    // do not depend on it.
    void SetBlockFrames(int frames) { blockFrames = frames > 1 ? frames : 1; }

    int GetNodeCount() const { return static_cast<int>(nodes.size()); }
    // The frames a block holds from Begin on (at least 1).
    int GetFramesPerBlock() const { return frames; }
    // The local matrix of the node at index k at the frame (0 <= frame < count). Frames asked in rising order
    // are evaluated a block at a time.
    const NZynMatrix& Get(int k, int frame);
    // Every node's local record set to its matrix at the frame: what UpdateLocalMatrix sets at that time.
    void SetLocalRecords(int frame);

private:
    void EvaluateBlock(int first);

    std::vector<NZynNode*> nodes;
    std::unique_ptr<NZynMatrix[]> block;
    NTime start;
    NTime period;
    int count = 0;
    int frames = 1;
    int first = -1;
    int blockFrames = DefaultBlockFrames;
    DefaultTake defaultTake = DefaultTake::AtTime;
};

} // namespace zyn
