// The writers and readers of the tracker files: node animation sampled frame by frame, relative to a
// reference node, written as BRD (writer format 15), MOV (14) or VPM (13), and read back as animated optical
// markers under one parent (reader formats 13, 12 and 11).
#pragma once

#include <string>
#include <vector>

#include "formats/motion/motionio.h"
#include "foundation/time.h"
#include "foundation/vector.h"

namespace zyn {

class NBrdFile;
class NMovFile;
class NVpmFile;
class NStreamOptionsMotion;
class NZynMatrix;
class NMadeNodes;

// The sampling that the three tracker writers share: the reference node, the written nodes and their
// matrices at a frame time, all relative to the reference.
class NTrackerWriter : public NMotionTextWriter {
public:
    explicit NTrackerWriter(NZynObjectManager* manager) : NMotionTextWriter(manager) {}

protected:
    // The checks of a write (an open file: error 1; motion options: error 4), then the reference node and
    // the node list. The options, or null.
    NStreamOptionsMotion* BeginTrackerWrite(NZynScene* scene, NStreamOptions* options);
    // Evaluates the nodes at the time; their global matrices are then relative to the reference. False with
    // the shortage reported when a node on the way had no room for its evaluation record (its matrices
    // would be those of no node).
    bool EvaluateFrame(NTime time);
    const NZynMatrix& GetNodeMatrix(std::size_t k) const;
    // The first count values of a vector, channels "<kind> X", "<kind> Y", ... of node k: each must be
    // finite and within single precision, as the readers key them; false with the value refused otherwise.
    bool CheckValues(const NZynVector4& values, int count, std::size_t k, const char* kind);

    NZynNode* reference = nullptr;
    std::vector<NZynNode*> nodes;
    // The nodes whose records, and their ancestors' up to the reference, EvaluateFrame has made.
    std::size_t recordsMade = 0;
};

class NWriterBrd : public NTrackerWriter {
public:
    explicit NWriterBrd(NZynObjectManager* manager) : NTrackerWriter(manager) {}
    // "ExportGapsAsValidData" 1, "ExportFromGlobalPosition" 0.
    NStreamOptions* CreateStreamOptions() override;

protected:
    bool WriteScene(NZynScene* scene, NStreamOptions* options) override;
    NMotionFile* MakeFile() override;
};

class NWriterMov : public NTrackerWriter {
public:
    explicit NWriterMov(NZynObjectManager* manager) : NTrackerWriter(manager) {}
    // "Translation", "Rotation" and "Scaling" 1, "ExportFromGlobalPosition" 0.
    NStreamOptions* CreateStreamOptions() override;

protected:
    bool WriteScene(NZynScene* scene, NStreamOptions* options) override;
    NMotionFile* MakeFile() override;
};

class NWriterVpm : public NTrackerWriter {
public:
    explicit NWriterVpm(NZynObjectManager* manager) : NTrackerWriter(manager) {}
    // "ExportFromGlobalPosition" 0.
    NStreamOptions* CreateStreamOptions() override;

protected:
    bool WriteScene(NZynScene* scene, NStreamOptions* options) override;
    NMotionFile* MakeFile() override;
};

// What the three tracker readers share: the marker nodes, their parent and the take.
class NTrackerReader : public NMotionTextReader {
public:
    explicit NTrackerReader(NZynObjectManager* manager) : NMotionTextReader(manager) {}

protected:
    // The format's read; a memory shortage fails it with error 7 and a text naming what was short, the
    // caller's scene as it was.
    bool ReadScene(NZynScene* scene, NStreamOptions* options) final;

    virtual bool ReadTracker(NZynScene* scene, NStreamOptions* options) = 0;
    // A node of the name with an optical marker attribute and the take added and made current; null when
    // memory is short.
    NZynNode* CreateMarkerNode(const char* name, const NString& takeName);
    // "<tag>:optical" (ImportAsOpticalSegments 1) or "<tag>:reference", with an optical reference attribute.
    NZynNode* CreateParentNode(const char* tag, const NStreamOptionsMotion& options);
    // Hangs the made parent under the scene's root and keeps it, then the take's information and current
    // take; with the time-mode step, the options' time mode (when not 0) into the scene's time settings.
    bool KeepParent(NMadeNodes& made, NZynScene* scene, const NString& takeName,
                    const NStreamOptionsMotion& options, bool timeModeStep);
};

class NReaderBrd : public NTrackerReader {
public:
    explicit NReaderBrd(NZynObjectManager* manager) : NTrackerReader(manager) {}

protected:
    bool FileOpen(const char* fileName) override;

public:
    bool FileClose() override;

    // One line of the file.
    struct Record {
        long long frame;
        NZynVector4 position;
        NZynQuaternion rotation;
        NTime time;
    };
    // A node's records in rising frame order, one a frame.
    struct NodeEntry {
        long long number;
        std::vector<Record> records;
    };
    // The scan: the node entries in rising node order and the frame range; false when a line does not
    // parse or the range is beyond the marker-frame cap. Runs once per open file; a scan memory cut short
    // answers false with the refusal noted, keeps nothing, and runs again at the next call.
    bool Scan();
    const std::vector<NodeEntry>& GetNodes() const { return table; }
    long long GetFirstFrame() const { return firstFrame; }
    long long GetFrameCount() const { return frameCount; }
    double GetFrameRate() const { return frameRate; }

protected:
    NMotionFile* MakeFile() override;
    bool ScanOptions(NStreamOptionsMotion& options) override;
    bool ReadTracker(NZynScene* scene, NStreamOptions* options) override;

private:
    void ClearScan();
    // The work of Scan, which throws std::bad_alloc when memory cuts it short.
    bool ScanWhole();

    std::vector<NodeEntry> table;
    bool scanned = false;
    bool scanResult = false;
    // Why the scan failed, when it refused counts beyond an import's caps; empty otherwise.
    std::string scanFailure;
    long long firstFrame = 0;
    long long lastFrame = 0;
    NTime firstTime;
    NTime lastTime;
    long long frameCount = 0;
    double frameRate = 0.0;
    NTime startTime;
};

class NReaderMov : public NTrackerReader {
public:
    explicit NReaderMov(NZynObjectManager* manager) : NTrackerReader(manager) {}

protected:
    bool ReadTracker(NZynScene* scene, NStreamOptions* options) override;
    NMotionFile* MakeFile() override;
    bool ScanOptions(NStreamOptionsMotion& options) override;
};

class NReaderVpm : public NTrackerReader {
public:
    explicit NReaderVpm(NZynObjectManager* manager) : NTrackerReader(manager) {}

protected:
    bool ReadTracker(NZynScene* scene, NStreamOptions* options) override;
    NMotionFile* MakeFile() override;
    bool ScanOptions(NStreamOptionsMotion& options) override;

private:
    enum class Segment { Read, None, Truncated, Malformed, Short };
    // One segment under the parent: None when no segment header follows, Truncated when the file ends within
    // its header lines or rows (with the status text and cut naming where), Malformed when a row is not nine finite numbers (the last two with the status text naming
    // the line), Short when memory was short (for what, in shortage). A segment read hangs under the parent.
    // The segment count was checked against the cap before the first.
    Segment ReadSegment(NZynNode* parent, const NString& takeName, NStreamOptionsMotion& options,
                        bool rewind);

    std::string shortage;
    // Where the end of the file cut the last segment (Truncated), in words.
    std::string cut;
};

} // namespace zyn
