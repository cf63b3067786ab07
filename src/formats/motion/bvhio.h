// NWriterBvh and NReaderBvh: the skeleton animation of a scene written as a BVH file, and a skeleton with
// animated nodes built from one (writer format 5, reader format 3).
#pragma once

#include <utility>
#include <vector>

#include "formats/motion/motionio.h"
#include "foundation/time.h"
#include "foundation/vector.h"

namespace zyn {

class NBvhFile;

class NWriterBvh : public NMotionTextWriter {
public:
    explicit NWriterBvh(NZynObjectManager* manager) : NMotionTextWriter(manager) {}

    // "Translation" 0, "ExportFromGlobalPosition" 0, "ExportRequireSingleRootNode" 1.
    NStreamOptions* CreateStreamOptions() override;

protected:
    bool WriteScene(NZynScene* scene, NStreamOptions* options) override;

public:
    // A childless only child that is no animated limb node (or whose name holds "_EndSite"): written as an
    // "End Site" block.
    static bool IsEndSiteNode(NZynNode* node);

protected:
    NMotionFile* MakeFile() override;

private:
    NBvhFile* Bvh() const;
    // False when a value cannot be written (the shared value check has said why).
    bool WriteHierarchy(NZynNode* root);
    // The nodes a frame writes and their local matrices; false when memory is short.
    bool BeginFrames(NZynNode* root, NTime start, NTime period, int count);
    bool WriteFrame(NZynNode* root, NTime time, int frame);

    bool rotationOnly = true;
    bool globalPosition = false;
    // The nodes a frame writes, in its order, each with the index of its parent's entry (-1: the root), and
    // the scaling each entry passes on to its children.
    std::vector<std::pair<NZynNode*, int>> frameOrder;
    std::vector<NZynVector4> frameScales;
};

class NReaderBvh : public NMotionTextReader {
public:
    explicit NReaderBvh(NZynObjectManager* manager) : NMotionTextReader(manager) {}

protected:
    bool ReadScene(NZynScene* scene, NStreamOptions* options) override;

    NMotionFile* MakeFile() override;
    bool ScanOptions(NStreamOptionsMotion& options) override;

private:
    NBvhFile* Bvh() const;
};

// The Z, X, Y channel values of XYZ Euler angles (degrees): the rotation about Y applied first, then X, then
// Z.
void EulerXYZToBvhZXY(double* zxy, const double* xyz);

} // namespace zyn
