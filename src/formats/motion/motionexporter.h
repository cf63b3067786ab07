// NMotionExporter: the base of the marker-file writers (AOA, MCD, C3D, TRC). It samples the positions of the
// marked nodes of a scene frame by frame, relative to a start node, and hands the header, the names and the
// frames to the format's marker file.
#pragma once

#include <cstddef>

#include "formats/motion/markerfile.h"
#include "formats/motion/motionframes.h"
#include "foundation/blockarray.h"
#include "foundation/nstring.h"
#include "foundation/vector.h"
#include "sceneio/iobase.h"

namespace zyn {

class NMarkerFile;
class NStreamOptionsMotion;
class NZynNode;

class NMotionExporter : public NWriter {
public:
    explicit NMotionExporter(NZynObjectManager* manager) : NWriter(manager) {}
    // Closes an open file (Close's rule: it is put in place only after a Write that succeeded).
    ~NMotionExporter() override;

    // Creates the format's marker file on the path; error 1 with "Cannot open file "<path>" for writing."
    // when it cannot be opened, error 5 naming memory when memory refused the file or a step of its opening.
    bool Open(const char* fileName) override;
    // Error 1 when no file is open; error 3 when the file's text could not be written or the file not
    // closed (the file object is released either way). After a Write that failed, or none, the file is
    // dropped and false answered (NWriter's TakeWrittenOutput).
    bool Close() override;
    // Drops the output of a failed write: the file that was there keeps what it held.
    bool Discard() override;
    bool IsOpen() override { return markerFile != nullptr; }
    // New motion options with the format's presets; null when memory is short.
    NStreamOptions* CreateStreamOptions() override;

protected:
    // The export: error 1 without a file, error 4 without motion options, error 3 when a write failed.
    bool WriteScene(NZynScene* scene, NStreamOptions* options) override;
    // Open's work once an open file is closed: may throw std::bad_alloc, which Open answers.
    bool OpenFile(const char* fileName);

public:
    // Why a marker file could not be opened for writing: its replacement's status and message.
    struct OpenRefusal {
        int status = 0;
        NString text;
        // Memory refused the file object or a step of its opening.
        bool memoryShort = false;
    };

    const NString& GetDescription() const { return description; }
    // Frames whose local matrices are evaluated together by the exports that follow (1: frame by frame); the
    // file written does not depend on it.
    void SetEvaluationBlockFrames(int frames) { locals.SetBlockFrames(frames); }

    // The markers of an export from the start node: the marked nodes of its subtree, a node before its
    // children, except those that carry an optical reference. False, with the refusal noted, when memory
    // refused the list room for them all.
    static bool CollectMarkers(NZynNode* start, NBlockArray<NZynNode*>& markers);
    // The name written for a node: its name without the kind's prefix, kept whole otherwise.
    static NString MarkerName(NZynNode* node);

protected:
    // What a format's file holds of the names and values: names a file holds are checked against the
    // forbidden bytes and the longest name; a value that is not finite becomes the format's gap where it has
    // one (the marker written occluded), and is refused otherwise, as is a finite value past the limit.
    // Why the marker file of the last Open could not be made: its replacement's status and message, kept by
    // CreateMarkerFile before the file object goes.
    OpenRefusal refusal;

    struct MarkerRules {
        bool namesHeld = false;
        const char* forbiddenNameBytes = nullptr;
        // Bytes a name may not end with (a reader that cuts them would read another name).
        const char* forbiddenLastBytes = nullptr;
        // A blank in a name is read as "_": the status text says so for each name written with one.
        bool blankReadAsUnderscore = false;
        std::size_t maximumNameBytes = 0;
        bool hasGap = false;
        double valueLimit = MarkerValueLimit;
    };

    // The format's file object, opened on the path for writing, or null.
    virtual NMarkerFile* CreateMarkerFile(const char* path) = 0;
    // Presets the format's options.
    virtual void SetDefaultOptions(NStreamOptionsMotion& options) = 0;
    // The rules of a file that holds no names and no gap (AOA, MCD): a value that is not finite is refused.
    virtual MarkerRules GetMarkerRules(const NStreamOptionsMotion& options) const;
    // Why the counts of an export cannot be written (a text), or null when they can; checked before
    // anything is written.
    virtual const char* CheckCounts(int markerCount, const NStreamOptionsMotion& options) const;

    void SetDescription(const char* text) { description = text; }
    // The position of a marker at a frame as the rules allow it: a gap in its place, or false with the
    // value refused (node and channel named).
    bool CheckPosition(const MarkerRules& rules, NZynNode* marker, NZynVector4& t, double& w,
                       long long& gaps);

    NMarkerFile* markerFile = nullptr;
    NString description;
    // The local matrices of the start node's subtree, a block of frames at a time.
    NMotionLocalFrames locals;
};

} // namespace zyn
