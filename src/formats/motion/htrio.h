// NWriterHtr and NReaderHtr: the skeleton animation of a scene written as an HTR file, and a skeleton with
// animated nodes and a rest pose built from one (writer format 6, reader format 4).
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "formats/motion/motionio.h"
#include "foundation/time.h"

namespace zyn {

class NHtrFile;

class NWriterHtr : public NMotionTextWriter {
public:
    // Centimetres per millimetre: the writer multiplies scene lengths by its inverse.
    static constexpr double ExportScale = 0.1;

    explicit NWriterHtr(NZynObjectManager* manager) : NMotionTextWriter(manager) {}

    // "ExportFromGlobalPosition" 0, "ExportRequireSingleRootNode" 1.
    NStreamOptions* CreateStreamOptions() override;

protected:
    bool WriteScene(NZynScene* scene, NStreamOptions* options) override;

public:
    // A childless node whose limits have rotation Auto off and axis length 0: made by the reader under every
    // leaf segment and left out by the writer.
    static bool IsEndNode(NZynNode* node);

protected:
    NMotionFile* MakeFile() override;

private:
    // A source node of the write and its working copy, in depth-first pre-order.
    struct Segment {
        NZynNode* source;
        NZynNode* copy;
        int parent;
    };

    NHtrFile* Htr() const;
    bool MakeWorkingCopy(NZynNode* root);
    void ComputeBasePositions(const double* parentMatrix, NZynNode* reference, NZynScene* scene);
    // The keys of one frame of every segment into the frame values.
    void ConvertFrame(const double* parentMatrix, int frame, int count);
    // The frame values' block for every segment; false when memory is short.
    bool ReserveValueBlock();
    void ComputeBaseMatrices();
    // The local records of the reference's subtree at the frame (below 0: the defaults), then a new stamp
    // with the reference's global matrix the identity.
    void EvaluateReference(NZynNode* reference, int frame);

    std::vector<Segment> segments;
    std::vector<std::array<double, 16>> frameMatrices;
    // Six values (translation, rotation) a frame of each segment.
    std::unique_ptr<float[]> frameValues;
    // Frames whose values are kept together before they go to each segment's run of the frame values.
    static constexpr std::size_t ValueBlockFrames = 64;
    std::vector<float> blockValues;
    // Each segment's base position as a matrix.
    std::vector<std::array<double, 16>> baseMatrices;
    int stamp = 0;
};

class NReaderHtr : public NMotionTextReader {
public:
    explicit NReaderHtr(NZynObjectManager* manager) : NMotionTextReader(manager) {}

protected:
    bool ReadScene(NZynScene* scene, NStreamOptions* options) override;

    NMotionFile* MakeFile() override;
    bool ScanOptions(NStreamOptionsMotion& options) override;

private:
    NHtrFile* Htr() const;
};

} // namespace zyn
