// NMotionExporter: the base of the marker-file writers (AOA, MCD, C3D, TRC). It samples the positions of the
// marked nodes of a scene frame by frame, relative to a start node, and hands the header, the names and the
// frames to the format's marker file.
#pragma once

#include "formats/motion/motionframes.h"
#include "foundation/blockarray.h"
#include "foundation/nstring.h"
#include "sceneio/iobase.h"

namespace zyn {

class NMarkerFile;
class NStreamOptionsMotion;
class NZynNode;

class NMotionExporter : public NWriter {
public:
    explicit NMotionExporter(NZynObjectManager* manager) : NWriter(manager) {}
    // Closes an open file.
    ~NMotionExporter() override;

    // Creates the format's marker file on the path; error 1 with "Cannot open file "<path>" for writing."
    // when it cannot be opened.
    bool Open(const char* fileName) override;
    // Error 1 when no file is open; error 3 when the file's text could not be written or the file not
    // closed (the file object is released either way).
    bool Close() override;
    // Drops the output of a failed write: the file that was there keeps what it held.
    bool Discard() override;
    bool IsOpen() override { return markerFile != nullptr; }
    // New motion options with the format's presets; null when memory is short.
    NStreamOptions* CreateStreamOptions() override;
    // The export: error 1 without a file, error 4 without motion options, error 3 when a write failed.
    bool Write(NZynScene* scene, NStreamOptions* options) override;

    const NString& GetDescription() const { return description; }
    // Frames whose local matrices are evaluated together by the exports that follow (1: frame by frame); the
    // file written does not depend on it.
    void SetEvaluationBlockFrames(int frames) { locals.SetBlockFrames(frames); }

    // The markers of an export from the start node: the marked nodes of its subtree, a node before its
    // children, except those that carry an optical reference.
    static void CollectMarkers(NZynNode* start, NBlockArray<NZynNode*>& markers);
    // The name written for a node: its full name after the last ':'.
    static NString MarkerName(NZynNode* node);

protected:
    // The format's file object, opened on the path for writing, or null.
    virtual NMarkerFile* CreateMarkerFile(const char* path) = 0;
    // Presets the format's options.
    virtual void SetDefaultOptions(NStreamOptionsMotion& options) = 0;

    void SetDescription(const char* text) { description = text; }

    NMarkerFile* markerFile = nullptr;
    NString description;
    // The local matrices of the start node's subtree, a block of frames at a time.
    NMotionLocalFrames locals;
};

} // namespace zyn
