// The BRD, MOV and VPM writers and readers.
#include "formats/motion/trackerio.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "animation/animationsettings.h"
#include "animation/fcurve.h"
#include "animation/fcurvefilterreduce.h"
#include "attributes/marker.h"
#include "attributes/opticalreference.h"
#include "formats/motion/markerfile.h"
#include "formats/motion/motionexporter.h"
#include "formats/motion/motionscene.h"
#include "formats/motion/streamoptionsmotion.h"
#include "formats/motion/trackerfiles.h"
#include "foundation/matrix.h"
#include "foundation/memoryrefusal.h"
#include "foundation/paths.h"
#include "foundation/textscan.h"
#include "foundation/transformmatrix.h"
#include "scene/node.h"
#include "scene/nodeattribute.h"
#include "scene/objectmanager.h"
#include "scene/objectname.h"
#include "scene/scene.h"
#include "scene/takenode.h"

namespace zyn {

namespace {

// Progress is reported every this many frames.
constexpr int TrackerProgressStep = 64;
// The shortest VPM row: nine one-digit numbers with their separators.
constexpr int VpmShortestRow = 18;
// The lines of short MOV rows that the status text lists.
constexpr int MovShortRowsListed = 10;
// The BRD and MOV readers key every node at every frame, whether the file gives it a value there or not (a
// BRD frame without a record, a MOV row shorter than the first): the marker-frames (nodes x frames) may
// exceed those the file holds by this factor, or reach the floor, and no further, so that a few far-apart
// frame numbers or one long first row cannot make keys beyond what the file holds.
constexpr long long TrackerFramesPerHeld = 16;
constexpr long long TrackerFrameFloor = 65536;

// True when nodes x frames stays within the cap and within what the held marker-frames allow.
bool WithinHeldFrames(long long nodes, long long frames, long long held) {
    // With 1000 held marker-frames the factor gives 16000, so the floor of 65536 counts and 10
    // nodes may have 6553 frames; with 10000 held it is 160000, or 16000 frames for 10 nodes, as
    // long as MarkerFrameCap is not lower. The limit is divided by the nodes, because the product
    // nodes x frames could overflow.
    const long long allowed = std::min<long long>(
        MarkerFrameCap, std::max(TrackerFrameFloor, TrackerFramesPerHeld * std::max(held, 1LL)));
    return frames <= allowed / std::max(nodes, 1LL);
}

// The share of span that step i of n has reached. A span of 50 lets two passes share one progress
// bar: step 32 of 64 gives 25, to which the second pass adds 50. Without steps the result is 0
// instead of a division by zero.
double TrackerPercent(long long i, long long n, double span = 100.0) {
    return n > 0 ? static_cast<double>(i) * span / static_cast<double>(n) : 0.0;
}

// An option counts as on at exactly 1, so one left at Unset (-1) is off here. A caller that needs
// "not set" to mean "on" must compare the value itself, as NWriterBrd does for the gaps.
bool TrackerOption(const NStreamOptionsMotion& options, int index) {
    return options.GetOption(index) == 1;
}

// A constant key of an occlusion curve.
void SetOcclusionKey(NFCurve* curve, int index, NTime time, double value) {
    // Constant interpolation makes the curve jump between 0 and 1 at its keys. A sloped curve
    // would pass through values in between, and NWriterBrd, which compares with 0.5, would see the
    // change between two keys.
    if (curve != nullptr) {
        curve->KeyAt(index).Set(time, static_cast<float>(value), NFCurveKey::InterpolationConstant);
    }
}

// The constant key reducer alone on each curve given (null skipped), when the settings ask for it.
void ReduceTrackerCurves(NFCurve* const* curves, int count) {
    // The array may hold null places: the occlusion curve of a take may be missing, and the MOV
    // reader passes null for a scaling that is switched off.
    if (!GetApplyConstantKeyReducer()) {
        return;
    }
    NFCurveFilterConstantKeyReducer reducer;
    for (int i = 0; i < count; ++i) {
        if (curves[i] != nullptr) {
            reducer.Apply(*curves[i]);
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Writers

NStreamOptionsMotion* NTrackerWriter::BeginTrackerWrite(NZynScene* scene, NStreamOptions* options) {
    // The common start of the three writers: it checks the file, the options and the scene, picks
    // the reference node and fills nodes with the markers below it. EvaluateFrame and
    // GetNodeMatrix work on that reference and that list, so a writer must call this first and
    // stop on null, with the error already set.
    if (file == nullptr) {
        GetError().SetLastErrorID(ErrorFileNotOpened);
        return nullptr;
    }
    // The class test has to come before the cast below, since the caller hands over the options as
    // their base class.
    if (options == nullptr || !options->Is(NStreamOptionsMotion::ClassIndex()) || scene == nullptr) {
        GetError().SetLastErrorID(ErrorOptionsNotSet);
        return nullptr;
    }
    auto* motion = static_cast<NStreamOptionsMotion*>(options);
    reference = nullptr;
    // Unless the option is exactly 1, the skeleton root is the reference and the markers are
    // written relative to it. A scene without such a root falls back to the scene root, the same
    // reference that the option selects.
    if (!TrackerOption(*motion, NStreamOptionsMotion::ExportFromGlobalPosition)) {
        reference = FindSkeletonRoot(scene);
    }
    if (reference == nullptr) {
        reference = scene->GetRootNode();
    }
    // The marked nodes of the reference's tree in depth-first pre-order, optical references left out: the
    // marker exporter's choice.
    NBlockArray<NZynNode*> marked;
    if (!NMotionExporter::CollectMarkers(reference, marked)) {
        // A list short of markers would write a file without them (the refusal is noted).
        GetError().SetLastError(ErrorUnidentified, MemoryShortText("the markers of the export").c_str());
        return nullptr;
    }
    nodes.assign(marked.GetArray(), marked.GetArray() + marked.GetCount());
    // The node list is new, so the records of its nodes have to be made again from the first one
    // by the next EvaluateFrame.
    recordsMade = 0;
    return motion;
}

// Computes the matrices of the listed nodes at one time, relative to the reference. The caller
// reads them with GetNodeMatrix before the next call replaces them. False means that memory was
// short, with the error set.
bool NTrackerWriter::EvaluateFrame(NTime time) {
    // The records the matrices are read from, made once a write (they stay with the nodes).
    for (; recordsMade < nodes.size(); ++recordsMade) {
        // The walk goes from the marker up to the reference and ends there, the reference
        // included, because ancestors above it do not enter a matrix relative to it. Since
        // recordsMade is kept between calls, frames after the first skip this loop.
        for (NZynNode* up = nodes[recordsMade]; up != nullptr;
             up = up == reference ? nullptr : up->GetKeptParent()) {
            if (!up->MakeEvaluationRecords()) {
                GetError().SetLastError(ErrorUnidentified,
                                        MemoryShortText("the matrices of the nodes to export").c_str());
                return false;
            }
        }
    }
    // The order matters: the reference's own update comes first, and then the identity takes the
    // place of its global matrix. The nodes updated afterwards build on that identity, so their
    // global matrices come out relative to the reference. Replacing it after the loop would leave
    // the reference's own motion in the markers.
    reference->UpdateLocalMatrix(time, true);
    reference->SetGlobalMatrix(NZynMatrix());
    reference->SetEvaluationStamp(0, true);
    reference->SetEvaluationStamp(1, false);
    for (NZynNode* node : nodes) {
        node->UpdateGlobalMatrix(1, false);
    }
    return true;
}

// The reference points into the node and shows the last frame evaluated. Values needed beyond that
// frame must be copied, as the VPM writer does with its samples.
const NZynMatrix& NTrackerWriter::GetNodeMatrix(std::size_t k) const {
    return nodes[k]->GetGlobalMatrix();
}

// Tests up to four values of node k and builds the channel text, such as "Rotation Y", just for
// one that fails, so that good values cost no string. The finite test stands beside the limit
// because a NaN compares false with it and would pass.
bool NTrackerWriter::CheckValues(const NZynVector4& values, int count, std::size_t k, const char* kind) {
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(values[i]) || std::fabs(values[i]) > MarkerValueLimit) {
            static constexpr const char* Axes[4] = {" X", " Y", " Z", " W"};
            const std::string channel = std::string(kind) + Axes[i];
            return CheckWritableFloat(values[i], nodes[k]->GetNameWithoutPrefix().Buffer(), channel.c_str());
        }
    }
    return true;
}

NStreamOptions* NWriterBrd::CreateStreamOptions() {
    NStreamOptionsMotion* options = NStreamOptionsMotion::Create();
    if (options != nullptr) {
        // Gaps are written as data unless the caller sets this option to 0, so by default a file
        // holds a record for each marker at each frame, occluded or not.
        options->SetOption(NStreamOptionsMotion::ExportGapsAsValidData, 1);
        options->SetOption(NStreamOptionsMotion::ExportFromGlobalPosition, 0);
    }
    return options;
}

NMotionFile* NWriterBrd::MakeFile() {
    return new (std::nothrow) NBrdFile();
}

// Writes frame by frame and, within a frame, node by node in the order of the collected list. A
// null or failed step returns before EndWrite.
bool NWriterBrd::WriteScene(NZynScene* scene, NStreamOptions* options) {
    NStreamOptionsMotion* motion = BeginTrackerWrite(scene, options);
    if (motion == nullptr) {
        return false;
    }
    auto* brd = static_cast<NBrdFile*>(file);
    const int n = motion->GetFrameCount();
    const NTime start = motion->GetStartTime();
    const NTime period = motion->GetFramePeriod();
    // Just 0 leaves gaps out; an option that was never set (-1) writes them, the same as 1.
    const bool skipGaps = motion->GetOption(NStreamOptionsMotion::ExportGapsAsValidData) == 0;
    // The occlusion curve of each node's current take, when gaps are left out.
    std::vector<NFCurve*> occlusion(nodes.size(), nullptr);
    if (skipGaps) {
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            NZynTakeNode* take = nodes[k]->GetCurrentTakeNode();
            occlusion[k] = take != nullptr ? take->GetOcclusion() : nullptr;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (i % TrackerProgressStep == 0) {
            motion->ReportStatus(0, "Writing BRD animation frames", static_cast<float>(TrackerPercent(i, n)));
        }
        const NTime time = start + period * static_cast<std::int64_t>(i);
        if (!EvaluateFrame(time)) {
            return false;
        }
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            // Occlusion keys are 0 for a visible marker and 1 for an occluded one, so 0.5 parts
            // them. The skipped record leaves a hole in the node's frame numbers, which NReaderBrd
            // reads back as an occluded frame.
            if (occlusion[k] != nullptr && occlusion[k]->Evaluate(time) >= 0.5) {
                continue;
            }
            const NZynMatrix& m = GetNodeMatrix(k);
            const NZynVector4 t = m.GetT();
            const NZynQuaternion q = m.GetQ();
            if (!CheckValues(t, 3, k, "Translation") ||
                !CheckValues(NZynVector4(q[0], q[1], q[2], q[3]), 4, k, "Quaternion")) {
                return false;
            }
            // The node number is the place in the collected list, not anything taken from the
            // node's name. Leaving out gaps does not shift it, since k counts skipped nodes too;
            // on import, node 3 becomes "Marker3".
            brd->WriteRecord(i, static_cast<int>(k), t, q, time);
        }
    }
    return EndWrite();
}

NStreamOptions* NWriterMov::CreateStreamOptions() {
    NStreamOptionsMotion* options = NStreamOptionsMotion::Create();
    if (options != nullptr) {
        options->SetOption(NStreamOptionsMotion::Translation, 1);
        options->SetOption(NStreamOptionsMotion::Rotation, 1);
        options->SetOption(NStreamOptionsMotion::Scaling, 1);
        options->SetOption(NStreamOptionsMotion::ExportFromGlobalPosition, 0);
    }
    return options;
}

NMotionFile* NWriterMov::MakeFile() {
    return new (std::nothrow) NMovFile();
}

// Writes one line per frame: the time, then for each node the groups of the kinds that are
// switched on. The file does not say which kinds it holds, so the reader's three options must
// match the ones used here.
bool NWriterMov::WriteScene(NZynScene* scene, NStreamOptions* options) {
    NStreamOptionsMotion* motion = BeginTrackerWrite(scene, options);
    if (motion == nullptr) {
        return false;
    }
    auto* mov = static_cast<NMovFile*>(file);
    const bool translation = TrackerOption(*motion, NStreamOptionsMotion::Translation);
    const bool rotation = TrackerOption(*motion, NStreamOptionsMotion::Rotation);
    const bool scaling = TrackerOption(*motion, NStreamOptionsMotion::Scaling);
    // Without a kind the lines would hold nothing but times, so the write ends here before the
    // first line.
    if (!translation && !rotation && !scaling) {
        GetError().SetLastError(ErrorFileNotCreated, "No animation to export.");
        return false;
    }
    const int n = motion->GetFrameCount();
    const NTime start = motion->GetStartTime();
    const NTime period = motion->GetFramePeriod();
    for (int i = 0; i < n; ++i) {
        if (i % TrackerProgressStep == 0) {
            motion->ReportStatus(0, "Writing MOV animation frames", static_cast<float>(TrackerPercent(i, n)));
        }
        const NTime time = start + period * static_cast<std::int64_t>(i);
        if (!EvaluateFrame(time)) {
            return false;
        }
        mov->WriteTime(time.GetSecondDouble());
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            const NZynMatrix& m = GetNodeMatrix(k);
            // The order of this table is the column order that NReaderMov expects within a node.
            // With translation and rotation on, two nodes make 1 + 2 x 6 = 13 numbers on a line.
            const struct {
                bool on;
                NZynVector4 values;
                const char* kind;
            } groups[3] = {{translation, m.GetT(), "Translation"},
                           {rotation, m.GetR(), "Rotation"},
                           {scaling, m.GetS(), "Scaling"}};
            for (const auto& group : groups) {
                if (!group.on) {
                    continue;
                }
                if (!CheckValues(group.values, 3, k, group.kind)) {
                    return false;
                }
                mov->WriteGroup(group.values);
            }
        }
        mov->WriteLineEnd();
    }
    return EndWrite();
}

NStreamOptions* NWriterVpm::CreateStreamOptions() {
    NStreamOptionsMotion* options = NStreamOptionsMotion::Create();
    if (options != nullptr) {
        options->SetOption(NStreamOptionsMotion::ExportFromGlobalPosition, 0);
    }
    return options;
}

NMotionFile* NWriterVpm::MakeFile() {
    return new (std::nothrow) NVpmFile();
}

// Works in two passes because the file runs node by node while EvaluateFrame computes all nodes of
// one frame at once. The first pass fills a buffer frame by frame, the second writes it out
// segment by segment; evaluating in file order would repeat each frame for each node. A bad value
// is found in the first pass, before any segment is written.
bool NWriterVpm::WriteScene(NZynScene* scene, NStreamOptions* options) {
    NStreamOptionsMotion* motion = BeginTrackerWrite(scene, options);
    if (motion == nullptr) {
        return false;
    }
    auto* vpm = static_cast<NVpmFile*>(file);
    // A segment name is one word: a blank (or a tab) would cut it.
    for (NZynNode* node : nodes) {
        if (!CheckWritableName(node->GetNameWithoutPrefix().Buffer(), " ", 0)) {
            return false;
        }
    }
    const int n = motion->GetFrameCount();
    const NTime start = motion->GetStartTime();
    const NTime period = motion->GetFramePeriod();
    struct Sample {
        NZynVector4 translation;
        NZynVector4 rotation;
    };
    // Frame-major: frame i, node k at i x node count + k; the size in 64 bits.
    const std::size_t count = nodes.size();
    const unsigned long long entries = static_cast<unsigned long long>(n) * count;
    std::unique_ptr<Sample[]> buffer;
    // The byte size is tested before the cast to size_t, which could otherwise cut the count and
    // allocate too little. A count that is too large leaves the buffer null and ends in the same
    // message as a refused allocation. For 3 nodes and 100 frames there are 300 entries, and frame
    // 2 of node 1 lies at 2 x 3 + 1 = 7.
    if (entries <= SIZE_MAX / sizeof(Sample)) {
        buffer.reset(new (std::nothrow) Sample[static_cast<std::size_t>(entries)]);
    }
    // With no frames or no markers there is nothing to store, so a null buffer is not an error
    // then; neither loop below reads from it.
    if (buffer == nullptr && entries > 0) {
        motion->ShowErrorMessage("Error", "Not enough memory to allocate animation buffer.", "OK", nullptr,
                                 nullptr, 0);
        GetError().SetLastError(ErrorUnidentified,
                                MemoryShortText("the animation buffer of the export").c_str());
        return false;
    }
    for (int i = 0; i < n; ++i) {
        motion->ReportStatus(0, "Computing VPM animation frames",
                             static_cast<float>(TrackerPercent(i, n, 50.0)));
        if (!EvaluateFrame(start + period * static_cast<std::int64_t>(i))) {
            return false;
        }
        for (std::size_t k = 0; k < count; ++k) {
            const NZynMatrix& m = GetNodeMatrix(k);
            // The values are copied out of the matrix because the next EvaluateFrame overwrites
            // it.
            const Sample sample = {m.GetT(), m.GetR()};
            if (!CheckValues(sample.translation, 3, k, "Translation") ||
                !CheckValues(sample.rotation, 3, k, "Rotation")) {
                return false;
            }
            buffer[static_cast<std::size_t>(i) * count + k] = sample;
        }
    }
    // The file's scaling columns are filled with 100 percent whatever the nodes' scaling is, in
    // step with NVpmFile::ReadRow, which gives 1 for any finite scaling.
    const NZynVector4 unit(1.0, 1.0, 1.0, 1.0);
    const double frameTime = period.GetSecondDouble();
    for (std::size_t k = 0; k < count; ++k) {
        motion->ReportStatus(0, "Writing VPM nodes",
                             static_cast<float>(50.0 + TrackerPercent(static_cast<long long>(k),
                                                                      static_cast<long long>(count), 50.0)));
        vpm->WriteSegmentHeader(nodes[k]->GetNameWithoutPrefix().Buffer(), n, frameTime);
        vpm->WriteColumnHeaders();
        // The rows run down one column of the frame-major buffer: the index advances by the node
        // count from one frame to the next.
        for (int i = 0; i < n; ++i) {
            const Sample& sample = buffer[static_cast<std::size_t>(i) * count + k];
            vpm->WriteRow(sample.translation, sample.rotation, unit);
        }
    }
    return EndWrite();
}

// ---------------------------------------------------------------------------------------------------------
// Readers

NZynNode* NTrackerReader::CreateMarkerNode(const char* name, const NString& takeName) {
    // Makes a node with an optical marker attribute and a current take, not yet part of any tree:
    // the caller has to add it to its parent. Null means that one of these steps failed.
    NZynObjectManager* manager = GetObjectManager();
    NZynNode* node = manager->CreateNode(KindPrefixedName(ObjectKindNode, name));
    if (node == nullptr) {
        return nullptr;
    }
    NZynMarker* marker = manager->CreateMarker();
    if (marker != nullptr) {
        marker->SetMarkerType(NZynMarker::MarkerOptical);
    }
    if (WithNewAttribute(manager, node, marker) == nullptr) {
        return nullptr;
    }
    // Marked, as the writers take them, so that the scene can be written back as it was read.
    node->SetMark(true, false);
    // The take must also become the current one, since the readers fetch their curves through
    // GetCurrentTakeNode. On failure the node has no parent yet that would own it, so it is
    // destroyed here.
    if (node->AddTakeNode(takeName) == nullptr || !node->SetCurrentTakeNode(takeName)) {
        manager->DestroyNode(node, true);
        return nullptr;
    }
    return node;
}

NZynNode* NTrackerReader::CreateParentNode(const char* tag, const NStreamOptionsMotion& options) {
    NString name(tag);
    // The tag and the suffix form the name: "BRD" gives "BRD:optical" when the option is 1, and
    // "BRD:reference" when it is 0 or was never set.
    name += TrackerOption(options, NStreamOptionsMotion::ImportAsOpticalSegments) ? ":optical" : ":reference";
    NZynObjectManager* manager = GetObjectManager();
    NZynNode* node = manager->CreateNode(name);
    if (node == nullptr) {
        return nullptr;
    }
    if (WithNewAttribute(manager, node, manager->CreateOpticalReference()) == nullptr) {
        return nullptr;
    }
    // The writers' reference node: the markers are written relative to it.
    node->SetMark(true, false);
    return node;
}

// The last step of the three readers. The tree is built apart from the scene and joined to its
// root here, after the whole file has been read, so a read that fails earlier adds no nodes to the
// scene.
bool NTrackerReader::KeepParent(NMadeNodes& made, NZynScene* scene, const NString& takeName,
                                const NStreamOptionsMotion& options, bool timeModeStep) {
    if (!scene->GetRootNode()->AddChild(made.top)) {
        return FailForMemory("the reference node");
    }
    if (!StoreMotionTake(scene, takeName, options)) {
        throw std::bad_alloc();
    }
    // Mode 0 means that the frame rate matched no table rate, so the scene keeps the time mode it
    // has. The BRD and MOV readers ask for this step, the VPM reader does not.
    if (timeModeStep && options.GetTimeMode() != 0) {
        scene->GetGlobalTimeSettings()->SetTimeMode(options.GetTimeMode());
    }
    // Set after the steps that can fail, so a return or an exception above leaves the nodes marked
    // as not kept.
    made.kept = true;
    return true;
}

bool NTrackerReader::ReadScene(NZynScene* scene, NStreamOptions* options) {
    return ReadTracker(scene, options);
}

NMotionFile* NReaderBrd::MakeFile() {
    return NewOrNoteRefusal<NBrdFile>();
}

// Brings the cached scan back to "not scanned". Table, frame range, times and failure text
// describe one file together, so they are cleared together.
void NReaderBrd::ClearScan() {
    table.clear();
    scanned = false;
    scanResult = false;
    scanFailure.clear();
    firstFrame = lastFrame = frameCount = 0;
    firstTime = lastTime = startTime = NTime();
    frameRate = 0.0;
}

// The old scan is dropped before the new file opens; otherwise Scan would answer for the new file
// with the records of the one before.
bool NReaderBrd::FileOpen(const char* fileName) {
    ClearScan();
    return NTrackerReader::FileOpen(fileName);
}

bool NReaderBrd::FileClose() {
    ClearScan();
    return NTrackerReader::FileClose();
}

// Reads the file once for both ScanOptions and ReadTracker: the first call parses, later ones
// return the kept result. A failure caused by the file's content is remembered too, together with
// its text.
bool NReaderBrd::Scan() {
    if (scanned) {
        return scanResult;
    }
    // The count is taken before the scan so that a refusal which ended in a plain false, without
    // an exception, is noticed as well. Comparing it afterwards tells a shortage, which may pass,
    // from a bad file, which will not.
    const std::uint64_t refused = MemoryRefusalCount();
    bool done = false;
    try {
        done = ScanWhole();
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
    }
    // A scan that memory cut short (a number or a record refused) keeps nothing: the next call scans anew.
    if (!done && MemoryRefusalCount() != refused) {
        ClearScan();
    }
    return done;
}

// Collects the records per node, sorts them and drops double ones, then derives the frame range,
// the frame rate and the start time. A failure on the way clears the table, so half a file never
// reaches ReadTracker.
bool NReaderBrd::ScanWhole() {
    // Set before the work, so that a bad file is not parsed again by the next Scan. After a memory
    // shortage Scan takes this back through ClearScan.
    scanned = true;
    table.clear();
    if (file == nullptr) {
        return false;
    }
    auto* brd = static_cast<NBrdFile*>(file);
    // Records are appended to their node's list as read, and each list sorted once at the end.
    std::unordered_map<long long, std::size_t> index;
    Record record{};
    long long node = 0;
    bool first = true;
    while (brd->ReadRecord(record.frame, node, record.position, record.rotation, record.time, first)) {
        first = false;
        // The map holds places in the table rather than pointers, because the table moves its
        // entries when it grows. A node number seen for the first time gets the next free place,
        // which is the table's size before the push.
        auto [it, inserted] = index.try_emplace(node, table.size());
        if (inserted) {
            // Each node number becomes a marker node keyed at every frame: the scan stops at the first
            // number past what an import takes.
            if (table.size() == static_cast<std::size_t>(MarkerCap)) {
                scanFailure = "BRD line " + std::to_string(file->GetLineNumber()) + " holds node number " +
                              std::to_string(node) + ", one past " + std::to_string(MarkerCap) +
                              " others; an import takes at most " + std::to_string(MarkerCap) + " markers.";
                SetStatusText(scanFailure.c_str());
                table.clear();
                return false;
            }
            table.push_back(NodeEntry{node, {}});
        }
        table[it->second].records.push_back(record);
    }
    // A line that does not parse (rather than the end of the file) fails the scan.
    if (brd->HasLine() || !MotionFileSound(*file)) {
        table.clear();
        return false;
    }
    // Sorting by node number gives the import a fixed order of markers, whatever order the lines
    // came in. It also makes the places held in index wrong, so the map must not be used from here
    // on.
    std::sort(table.begin(), table.end(),
              [](const NodeEntry& a, const NodeEntry& b) { return a.number < b.number; });
    bool anyFrame = false;
    std::size_t total = 0;
    for (NodeEntry& entry : table) {
        std::vector<Record>& records = entry.records;
        // In frame order, file order kept among equal frames; of two records for one frame the later wins.
        std::stable_sort(records.begin(), records.end(),
                         [](const Record& a, const Record& b) { return a.frame < b.frame; });
        std::size_t kept = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            // The list is compacted in place. Frames 5, 5, 7 end as two records: the second 5
            // overwrites the first, then 7 moves up behind it. The import relies on this, as it
            // takes one record per frame.
            if (kept > 0 && records[kept - 1].frame == records[i].frame) {
                records[kept - 1] = records[i];
            } else {
                records[kept++] = records[i];
            }
        }
        records.resize(kept);
        records.shrink_to_fit();
        total += kept;
        // Front and back exist because an entry is made just before its first record is pushed,
        // and compacting keeps at least one.
        const Record& low = records.front();
        const Record& high = records.back();
        if (!anyFrame || low.frame < firstFrame) {
            firstFrame = low.frame;
            firstTime = low.time;
        }
        if (!anyFrame || high.frame > lastFrame) {
            lastFrame = high.frame;
            lastTime = high.time;
        }
        anyFrame = true;
    }
    // Both ends count: frames 10 to 14 are 5 frames. The numbers are 64 bits wide, so the
    // difference of two distant int frame numbers does not overflow.
    frameCount = lastFrame - firstFrame + 1;
    // Marker-frames past the cap, or past what the records can fill, fail the scan instead of reserving.
    if (!WithinHeldFrames(static_cast<long long>(table.size()), frameCount, static_cast<long long>(total))) {
        const std::string text = "BRD frame numbers " + std::to_string(firstFrame) + " to " +
                                 std::to_string(lastFrame) + " of " + std::to_string(table.size()) +
                                 " nodes ask for more frames than the file's " + std::to_string(total) +
                                 " records can fill.\n";
        SetStatusText(text.c_str());
        scanFailure = text;
        table.clear();
        return false;
    }
    const double span = (lastTime - firstTime).GetSecondDouble();
    // The rate comes from the steps between the first and the last frame: frames 0 to 60 over 2
    // seconds are 60 steps, hence 30 per second. A single frame, equal times or times that run
    // backwards give no positive rate; the global time mode's rate then steps in, and 30 if that
    // one is not usable either.
    frameRate = span != 0.0 && frameCount >= 2 ? static_cast<double>(frameCount - 1) / span : 0.0;
    if (!(frameRate > 0.0) || !std::isfinite(frameRate)) {
        frameRate = NTime::GetFrameRate(NTime::GetGlobalTimeMode());
        if (!(frameRate > 0.0) || !std::isfinite(frameRate)) {
            frameRate = 30.0;
        }
    }
    // The start follows from the frame number and the rate, not from the time stamp of the record:
    // at 30 frames per second, frame 60 starts the motion at 2 seconds.
    startTime.SetSecondDouble(static_cast<double>(firstFrame) / frameRate);
    scanResult = true;
    return true;
}

// Offers what the scan found as the default options of the import. The caller may change them
// before ReadTracker, which takes frame count, period and start from the options and the records
// from the table.
bool NReaderBrd::ScanOptions(NStreamOptionsMotion& options) {
    if (!Scan()) {
        file->SetReadFailure(scanFailure);
        return false;
    }
    options.SetStartTime(startTime);
    options.SetFrameCount(static_cast<int>(frameCount));
    options.SetFrameRate(0, frameRate);
    options.SetOption(NStreamOptionsMotion::ImportAsOpticalSegments, 0);
    // By default a marker holds its last position and rotation through a gap; set to another
    // value, the gap is keyed with zeros. Its occlusion key is 1 in both cases.
    options.SetOption(NStreamOptionsMotion::ImportSetOccludedToLastValidPosition, 1);
    return true;
}

// Builds one marker node per entry of the scanned table below a reference node and keys it at each
// frame of the options. The scan may already have been made by ScanOptions and is then not
// repeated.
bool NReaderBrd::ReadTracker(NZynScene* scene, NStreamOptions* options) {
    if (file == nullptr) {
        return Fail(ErrorFileNotOpened);
    }
    if (!Scan()) {
        // A scan that refused the file for its size left a text that names the reason; other
        // failures are reported by the general read error.
        return scanFailure.empty() ? FailRead() : Refuse(scanFailure);
    }
    NStreamOptionsMotion* motion = BeginRead(options, "Loading BRD animation frames in nodes");
    if (motion == nullptr) {
        return false;
    }
    if (scene == nullptr) {
        return Fail(ErrorOptionsNotSet);
    }
    const NString takeName = MotionTakeName(path);
    const int n = motion->GetFrameCount();
    const NTime period = motion->GetFramePeriod();
    const NTime start = motion->GetStartTime();
    const bool repeat = TrackerOption(*motion, NStreamOptionsMotion::ImportSetOccludedToLastValidPosition);
    NMadeNodes made(GetObjectManager());
    NZynNode* parent = made.top = CreateParentNode("BRD", *motion);
    if (parent == nullptr) {
        return FailForMemory("the BRD reference node");
    }
    const long long nodeCount = static_cast<long long>(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        motion->ReportStatus(0, "Loading BRD animation frames in nodes",
                             static_cast<float>(TrackerPercent(static_cast<long long>(i), nodeCount)));
        const NodeEntry& entry = table[i];
        const std::string name = "Marker" + std::to_string(entry.number);
        NZynNode* node = CreateMarkerNode(name.c_str(), takeName);
        if (node == nullptr || !parent->AddChild(node)) {
            return FailForMemory("the node " + name);
        }
        NZynTakeNode* take = node->GetCurrentTakeNode();
        // Places 0 to 2 are translation and 3 to 5 rotation, the order in which values is filled
        // below and in which FilterMotionCurves gets the two halves.
        NFCurve* curves[6];
        if (!GetTransformCurves(take, curves, 6)) {
            return FailForMemory("the take of the node " + name);
        }
        NFCurve* occlusion = take->GetOcclusion();
        // The keys beyond the scanned frames repeat or zero; the room reserved is what the file holds.
        const int room = static_cast<int>(std::min<long long>(frameCount, n));
        for (NFCurve* curve : curves) {
            BeginMotionKeys(curve, n, room);
        }
        BeginMotionKeys(occlusion, n, room);
        // The records are in rising frame order without doubles, so one cursor that just moves
        // forward finds the record of each slot in a single pass.
        std::size_t cursor = 0;
        // Declared outside the loop so that the last record's values survive into a gap. With
        // records for frames 10 and 13 and repeat on, slots 1 and 2 keep the values of slot 0 and
        // are marked as occluded. Slots before a node's first record hold zeros.
        double values[6] = {};
        for (int slot = 0; slot < n; ++slot) {
            // Slot 0 is the first frame of the whole file, so the nodes stay aligned even when one
            // starts later. The key times come from the options, not from the records' time
            // stamps; another start time therefore shifts the whole motion. Slots past the last
            // scanned frame find no record and count as occluded.
            const long long frame = firstFrame + slot;
            const NTime time = start + period * static_cast<std::int64_t>(slot);
            while (cursor < entry.records.size() && entry.records[cursor].frame < frame) {
                ++cursor;
            }
            double occluded = 1.0;
            if (cursor < entry.records.size() && entry.records[cursor].frame == frame) {
                const Record& record = entry.records[cursor];
                // The curves hold angles, so the quaternion goes through a matrix to XYZ Euler
                // angles.
                double m[16];
                MatrixIdentity(m);
                const double q[4] = {record.rotation[0], record.rotation[1], record.rotation[2],
                                     record.rotation[3]};
                QuaternionToMatrix(m, q);
                double angles[3];
                MatrixToEulerXYZ(angles, m);
                values[0] = record.position[0];
                values[1] = record.position[1];
                values[2] = record.position[2];
                values[3] = angles[0];
                values[4] = angles[1];
                values[5] = angles[2];
                occluded = 0.0;
            } else if (!repeat) {
                std::fill(values, values + 6, 0.0);
            }
            for (int c = 0; c < 6; ++c) {
                if (!SetMotionKey(curves[c], slot, n, time, values[c])) {
                    return FailForMemory("the keys of " + name);
                }
            }
            if (occlusion != nullptr) {
                // SetMotionKey places the key and reports a shortage; SetOcclusionKey then sets
                // the same key again with constant interpolation. The order cannot be swapped, as
                // KeyAt works on the key that the first call placed.
                if (!SetMotionKey(occlusion, slot, n, time, occluded)) {
                    return FailForMemory("the keys of " + name);
                }
                SetOcclusionKey(occlusion, slot, time, occluded);
            }
        }
        for (NFCurve* curve : curves) {
            EndMotionKeys(curve, n);
        }
        EndMotionKeys(occlusion, n);
        // The filter gets translation and rotation. Occlusion stays out of it and passes through
        // the constant key reducer alone, which keeps its values at 0 and 1.
        if (!FilterMotionCurves(curves, curves + 3)) {
            throw std::bad_alloc();
        }
        ReduceTrackerCurves(&occlusion, 1);
    }
    return KeepParent(made, scene, takeName, *motion, true);
}

NMotionFile* NReaderMov::MakeFile() {
    return NewOrNoteRefusal<NMovFile>();
}

// Derives start, frame count and rate from the rows' times. The column count is not used further;
// CountColumns serves here to refuse a file whose first line holds something other than numbers.
bool NReaderMov::ScanOptions(NStreamOptionsMotion& options) {
    auto* mov = static_cast<NMovFile*>(file);
    int columns = 0;
    long long lines = 0;
    if (!mov->CountColumns(columns) || !mov->CountLines(lines)) {
        return false;
    }
    // The rate from the times of the first ten lines.
    double times[10] = {};
    const int sampled = static_cast<int>(std::min<long long>(lines, 10));
    for (int j = 0; j < sampled; ++j) {
        double row = 0.0;
        // Asking for one number reads just the time column. The first call rewinds because the
        // counting above has moved through the file.
        if (!mov->ReadRow(&row, 1, j == 0)) {
            break;
        }
        times[j] = row;
    }
    double rate = 0.0;
    for (int j = 1; j < sampled; ++j) {
        if (!(times[j] > times[0])) {
            continue;
        }
        if (!(rate > 0.0)) {
            // The first later time gives the rate, and each following step is averaged in with
            // half the weight. Times 0, 0.04 and 0.06 give 25, then (25 + 50) / 2 = 37.5. Two
            // equal neighbours make the rate infinite, and the test below then passes 0 on, which
            // selects the global time mode and its rate.
            rate = 1.0 / (times[j] - times[0]);
        } else {
            rate = (rate + 1.0 / (times[j] - times[j - 1])) * 0.5;
        }
    }
    NTime start;
    start.SetSecondDouble(times[0]);
    options.SetStartTime(start);
    options.SetFrameCount(static_cast<int>(std::min<long long>(lines, INT32_MAX)));
    if (rate > 0.0 && std::isfinite(rate)) {
        options.SetFrameRate(0, rate);
    } else {
        options.SetFrameRate(0, 0.0);
    }
    // The lines do not tell which kinds they hold, so all three are assumed. For a file written
    // with fewer, the caller must switch the others off before the read, or the columns are dealt
    // out to the wrong nodes.
    options.SetOption(NStreamOptionsMotion::Translation, 1);
    options.SetOption(NStreamOptionsMotion::Rotation, 1);
    options.SetOption(NStreamOptionsMotion::Scaling, 1);
    options.SetOption(NStreamOptionsMotion::ImportAsOpticalSegments, 0);
    return true;
}

// Reads the rows into memory first, checks that they can fill the nodes the first row asks for,
// and makes nodes and keys after that. The two loops share the progress bar, half each.
bool NReaderMov::ReadTracker(NZynScene* scene, NStreamOptions* options) {
    if (file == nullptr) {
        return Fail(ErrorFileNotOpened);
    }
    auto* mov = static_cast<NMovFile*>(file);
    int columns = 0;
    mov->ClearReadFailure();
    if (!mov->CountColumns(columns)) {
        return FailRead();
    }
    NStreamOptionsMotion* motion = BeginRead(options, "Reading MOV animation frames");
    if (motion == nullptr) {
        return false;
    }
    if (scene == nullptr) {
        return Fail(ErrorOptionsNotSet);
    }
    const int n = motion->GetFrameCount();
    const NTime period = motion->GetFramePeriod();
    const NTime start = motion->GetStartTime();
    const bool flags[3] = {TrackerOption(*motion, NStreamOptionsMotion::Translation),
                           TrackerOption(*motion, NStreamOptionsMotion::Rotation),
                           TrackerOption(*motion, NStreamOptionsMotion::Scaling)};
    // The flags add up as 0 or 1, so this is the number of groups of three columns per node. The
    // test for 0 also keeps the divisions below from dividing by zero.
    const int kinds = flags[0] + flags[1] + flags[2];
    if (kinds == 0) {
        GetError().SetLastError(ErrorUnidentified, "No animation to import.");
        return false;
    }
    // Every group of columns becomes a marker node keyed at every row: a first row of more nodes than an
    // import takes is refused before any row is kept.
    const int nodeCount = (columns - 1) / (3 * kinds);
    if (nodeCount > MarkerCap) {
        return Refuse("The first MOV row holds the columns of " + std::to_string(nodeCount) +
                      " nodes; an import takes at most " + std::to_string(MarkerCap) + " markers.");
    }
    // The rows as read: only the numbers each line holds (a short row's missing places read as 0 when
    // keyed), so they grow with the file, never to n x columns from the options.
    std::vector<double> values;
    std::vector<std::size_t> rowStarts;
    // At least one place, so that the pointer is valid even for a first line without numbers.
    std::vector<double> scratch(static_cast<std::size_t>(std::max(columns, 1)));
    int rowCount = 0;
    std::string shortRows;
    int shortCount = 0;
    for (int i = 0; i < n; ++i) {
        motion->ReportStatus(0, "Reading MOV animation frames",
                             static_cast<float>(TrackerPercent(i, n, 50.0)));
        int read = 0;
        // The first row needs a rewind because CountColumns has used up its line. A false result
        // is the end of the rows: a file with fewer rows than the options' frame count is imported
        // with what it has.
        if (!mov->ReadRowNumbers(scratch.data(), columns, i == 0, read)) {
            break;
        }
        const bool finite =
            std::all_of(scratch.begin(), scratch.begin() + read, [](double v) { return std::isfinite(v); });
        // A row may be shorter than the first if its line really ends there; text that stops the
        // numbers earlier fails the read. Numbers beyond the first row's column count are not
        // looked at.
        if (!finite || (read < columns && !mov->AtLineEnd())) {
            // Text that is no finite number in a row: the row is malformed.
            const std::string text = "MOV line " + std::to_string(mov->GetLineNumber()) +
                                     " holds a value that is not a finite number.";
            return Refuse(text);
        }
        // The counter rises just for short rows, because the test before it decides first. It goes
        // on past the ten listed lines, so the status text can give the full number.
        if (read < columns && ++shortCount <= MovShortRowsListed) {
            // A short row is padded with zeros: a value missing at a row's end reads as 0. The status text
            // says where.
            shortRows += (shortRows.empty() ? "" : ", ") + std::to_string(mov->GetLineNumber());
        }
        // Rows differ in length, so their starts are kept. The extra entry pushed after the loop
        // lets the last row find its end like the others: rows of 19 and 10 numbers give 0, 19,
        // 29.
        rowStarts.push_back(values.size());
        values.insert(values.end(), scratch.begin(), scratch.begin() + read);
        ++rowCount;
    }
    rowStarts.push_back(values.size());
    if (rowCount == 0 || !MotionFileSound(*file)) {
        return FailRead();
    }
    if (shortCount > 0) {
        const std::string text = std::to_string(shortCount) + " MOV rows hold fewer than " +
                                 std::to_string(columns) + " values; their missing values read as 0 (line " +
                                 shortRows + (shortCount > MovShortRowsListed ? ", ...).\n" : ").\n");
        SetStatusText(text.c_str());
    }
    // Every node is keyed at every row: the marker-frames are bounded by the values the rows hold before a
    // key is made.
    const long long held = static_cast<long long>(values.size()) / (3LL * kinds);
    if (!WithinHeldFrames(nodeCount, rowCount, held)) {
        const std::string text = "MOV rows hold " + std::to_string(values.size()) +
                                 " values, too few for the " + std::to_string(nodeCount) + " nodes of " +
                                 std::to_string(rowCount) + " rows that the first row's " +
                                 std::to_string(columns) + " columns ask for.";
        return Refuse(text);
    }
    const NString takeName = MotionTakeName(path);
    NMadeNodes made(GetObjectManager());
    NZynNode* parent = made.top = CreateParentNode("MOV", *motion);
    if (parent == nullptr) {
        return FailForMemory("the MOV reference node");
    }
    for (int i = 0; i < nodeCount; ++i) {
        motion->ReportStatus(0, "Loading MOV animation frames in nodes",
                             static_cast<float>(50.0 + TrackerPercent(i, nodeCount, 50.0)));
        // The name comes from the place of the node's columns, starting at "Marker0", since the
        // rows carry no names.
        const std::string name = "Marker" + std::to_string(i);
        NZynNode* node = CreateMarkerNode(name.c_str(), takeName);
        if (node == nullptr || !parent->AddChild(node)) {
            return FailForMemory("the node " + name);
        }
        NFCurve* all[9];
        if (!GetTransformCurves(node->GetCurrentTakeNode(), all, 9)) {
            return FailForMemory("the take of the node " + name);
        }
        // Kinds that are switched off stay null here and get no keys. The places are fixed at
        // three per kind, so rotation begins at 3 and scaling at 6 even when an earlier kind is
        // off.
        NFCurve* curves[9] = {};
        for (int kind = 0; kind < 3; ++kind) {
            for (int c = 0; c < 3 && flags[kind]; ++c) {
                curves[kind * 3 + c] = all[kind * 3 + c];
                BeginMotionKeys(curves[kind * 3 + c], rowCount, rowCount);
            }
        }
        for (int j = 0; j < rowCount; ++j) {
            // Keys are spaced by the options' start and period; the time column of the row is not
            // used for them.
            const NTime time = start + period * static_cast<std::int64_t>(j);
            const std::size_t rowStart = rowStarts[static_cast<std::size_t>(j)];
            const std::size_t rowLength = rowStarts[static_cast<std::size_t>(j) + 1] - rowStart;
            // Column 0 is the time, and each node before this one takes three columns per kind
            // that is on. With two kinds, node 1 begins at 1 + 1 x 3 x 2 = 7 and runs to column
            // 12. The index moves on just for kinds that are on, because the others have no
            // columns.
            std::size_t column = 1 + static_cast<std::size_t>(i) * 3 * static_cast<std::size_t>(kinds);
            for (int kind = 0; kind < 3; ++kind) {
                if (!flags[kind]) {
                    continue;
                }
                for (int c = 0; c < 3; ++c, ++column) {
                    // The test against the row's own length is what pads a short row; without it
                    // the index would run into the values of the next row.
                    const double value = column < rowLength ? values[rowStart + column] : 0.0;
                    if (!SetMotionKey(curves[kind * 3 + c], j, rowCount, time, value)) {
                        return FailForMemory("the keys of " + name);
                    }
                }
            }
        }
        for (NFCurve* curve : curves) {
            EndMotionKeys(curve, rowCount);
        }
        // Translation and rotation go through the motion filter; the scaling curves get the
        // constant key reducer alone.
        if (!FilterMotionCurves(curves, curves + 3)) {
            throw std::bad_alloc();
        }
        ReduceTrackerCurves(curves + 6, 3);
    }
    return KeepParent(made, scene, takeName, *motion, true);
}

namespace {

// The text of a VPM segment whose header lines the end of the file cut.
std::string HeaderCutText(const NString& name) {
    return "VPM segment \"" + EscapedBytes(name.Buffer()) +
           "\": the file ends inside its header lines; the segment is left out.\n";
}

} // namespace

NMotionFile* NReaderVpm::MakeFile() {
    return NewOrNoteRefusal<NVpmFile>();
}

// Takes the defaults from the first segment alone: its frame count, and 1 / frame time as the
// rate, so 0.04 gives 25. The file states no start time, hence 0. ReadSegment later adapts the
// frame count to each segment.
bool NReaderVpm::ScanOptions(NStreamOptionsMotion& options) {
    NString name;
    int frames = 0;
    double frameTime = 0.0;
    bool started = false;
    if (!static_cast<NVpmFile*>(file)->ReadSegmentHeader(name, frames, frameTime, true, &started)) {
        // A "Segment:" line followed by the end of the file is a cut file and gets its own
        // message; in other cases the general failure stands.
        if (started && file->IsEnd()) {
            file->SetReadFailure(HeaderCutText(name));
        }
        return false;
    }
    options.SetStartTime(NTime());
    options.SetFrameCount(frames);
    options.SetFrameRate(0, 1.0 / frameTime);
    options.SetOption(NStreamOptionsMotion::ImportAsOpticalSegments, 0);
    return true;
}

// Reads one segment into a new marker node below parent and leaves the file behind its rows, so
// the next call finds the next header. Read means a whole segment, None that no readable header
// stood there, Truncated that the file ended inside it, Short that memory ran out and Malformed
// that a row was bad. The texts for Truncated and Short are left in cut and shortage for
// ReadTracker.
NReaderVpm::Segment NReaderVpm::ReadSegment(NZynNode* parent, const NString& takeName,
                                            NStreamOptionsMotion& options, bool rewind) {
    auto* vpm = static_cast<NVpmFile*>(file);
    NString name;
    int frames = 0;
    double frameTime = 0.0;
    bool started = false;
    const bool header = vpm->ReadSegmentHeader(name, frames, frameTime, rewind, &started);
    if (!(header && vpm->SkipColumnHeaders())) {
        // A segment that its "Segment:" line began and the end of the file cut inside its header lines.
        if (started && vpm->IsEnd()) {
            cut = HeaderCutText(name);
            SetStatusText(cut.c_str());
            return Segment::Truncated;
        }
        return Segment::None;
    }
    // The smaller count wins: a segment with fewer rows than the options ask for must not read on
    // into the next header, and a longer one is cut to the options.
    const int n = std::min(options.GetFrameCount(), frames);
    NZynNode* node = CreateMarkerNode(name, takeName);
    if (node == nullptr || !parent->AddChild(node)) {
        shortage = std::string("the segment \"") + name.Buffer() + "\"";
        return Segment::Short;
    }
    NFCurve* curves[9];
    if (!GetTransformCurves(node->GetCurrentTakeNode(), curves, 9)) {
        shortage = std::string("the take of the segment \"") + name.Buffer() + "\"";
        return Segment::Short;
    }
    // No more keys reserved than the rest of the file has rows for.
    const int room = vpm->GetRoomForLines(VpmShortestRow);
    for (NFCurve* curve : curves) {
        BeginMotionKeys(curve, n, room);
    }
    // Period and start come from the options, so that the segments share one time base; this
    // segment's own frame time is checked in its header but does not space the keys.
    const NTime period = options.GetFramePeriod();
    const NTime start = options.GetStartTime();
    bool ok = true;
    bool rowRead = true;
    int i = 0;
    for (; i < n; ++i) {
        if (i % TrackerProgressStep == 0) {
            options.ReportStatus(0, "Reading VPM nodes", static_cast<float>(TrackerPercent(i, n)));
        }
        NZynVector4 vectors[3];
        if (!vpm->ReadRow(vectors[0], vectors[1], vectors[2])) {
            // The second flag keeps a row that did not read apart from a key that could not be
            // stored, since both leave the loop with ok false.
            ok = rowRead = false;
            break;
        }
        const NTime time = start + period * static_cast<std::int64_t>(i);
        for (int c = 0; c < 9 && ok; ++c) {
            // Curve c takes axis c % 3 of vector c / 3: c = 4 is the Y rotation. The loop ends at
            // the first key that fails.
            ok = SetMotionKey(curves[c], i, n, time, vectors[c / 3][c % 3]);
        }
        if (!ok) {
            break;
        }
    }
    for (NFCurve* curve : curves) {
        // After a failure the curves are closed with the i rows that were completed rather than
        // with n.
        EndMotionKeys(curve, ok ? n : i);
    }
    if (!ok) {
        // The segment is dropped whole, so the parent keeps just segments with all their rows. The
        // name is still needed for the messages below and comes from the local string, not from
        // the node.
        GetObjectManager()->DestroyNode(node, true);
        if (rowRead) {
            shortage = std::string("the keys of segment \"") + name.Buffer() + "\"";
            return Segment::Short;
        }
        const std::string where =
            "VPM segment \"" + EscapedBytes(name.Buffer()) + "\", row " + std::to_string(i + 1) + ": ";
        // A row on the file's last line, cut before its line end, is cut by the end as one after it is.
        const std::string end = vpm->DescribeEnd();
        if (vpm->IsEnd() || !end.empty()) {
            cut = where +
                  (vpm->IsEnd() ? "the file ends before it.\n" : "the file ends inside it, " + end + ".\n");
            SetStatusText(cut.c_str());
            return Segment::Truncated;
        }
        const std::string text =
            where + "line " + std::to_string(vpm->GetLineNumber()) + " does not hold nine finite numbers.";
        SetStatusText(text.c_str());
        // The error is set here with the row's text, which is why ReadTracker returns a plain
        // false for Malformed.
        GetError().SetLastError(ErrorFileCorrupted, text.c_str());
        return Segment::Malformed;
    }
    if (!FilterMotionCurves(curves, curves + 3)) {
        throw std::bad_alloc();
    }
    // Scaling is 1 in each row that was read, so the constant key reducer has nothing but equal
    // keys to deal with.
    ReduceTrackerCurves(curves + 6, 3);
    // The rows that the options' frame count left out.
    for (long long skip = static_cast<long long>(frames) - n; skip > 0 && vpm->NextLine(); --skip) {
    }
    return Segment::Read;
}

// Reads segment after segment below one reference node until one does not come back as Read, then
// decides by that last result whether the import stands. The first segment has to be whole; a
// later one that the file's end cuts off is left out and the ones before it are kept, while a
// malformed row or a shortage fails the whole import.
bool NReaderVpm::ReadTracker(NZynScene* scene, NStreamOptions* options) {
    NStreamOptionsMotion* motion = BeginRead(options, "Reading VPM nodes");
    if (motion == nullptr) {
        return false;
    }
    if (scene == nullptr) {
        return Fail(ErrorOptionsNotSet);
    }
    // Each segment is a marker node: a file of more segments than an import takes is refused from its
    // bytes, before any node or key is made.
    if (static_cast<NVpmFile*>(file)->CountSegments(MarkerCap) > MarkerCap) {
        return Refuse("The VPM file holds more than " + std::to_string(MarkerCap) +
                      " segments; an import takes at most " + std::to_string(MarkerCap) + " markers.");
    }
    NMadeNodes made(GetObjectManager());
    NZynNode* parent = made.top = CreateParentNode("VPM", *motion);
    if (parent == nullptr) {
        return FailForMemory("the VPM reference node");
    }
    const NString takeName = MotionTakeName(path);
    shortage.clear();
    cut.clear();
    // The first call rewinds, which is needed after the options' scan and the count above.
    Segment read = ReadSegment(parent, takeName, *motion, true);
    if (read == Segment::Read && MotionFileSound(*file)) {
        // The empty body is intended: the loop ends with the result that stopped it in read, and
        // the tests below depend on it.
        while ((read = ReadSegment(parent, takeName, *motion, false)) == Segment::Read) {
        }
    } else if (read == Segment::Truncated) {
        // No segment is whole: nothing is read.
        return Refuse(cut);
    } else if (read != Segment::Malformed && read != Segment::Short) {
        // Reached when the file starts with no readable segment, and also when the first one was
        // read but the file is not sound.
        return FailRead();
    }
    if (read == Segment::Short) {
        return FailForMemory(shortage);
    }
    if (read == Segment::Malformed) {
        return false;
    }
    // None at the end of the file is the normal finish. Anywhere else, text was left over, and the
    // status tells where the read stopped.
    if (read == Segment::None && !file->IsEnd()) {
        // Text after the last segment that is no segment ends the read; the segments before it are kept.
        const std::string text = "VPM read stopped at line " + std::to_string(file->GetLineNumber()) +
                                 ": no segment starts there; the " + std::to_string(parent->GetChildCount()) +
                                 " segments before it are read.\n";
        SetStatusText(text.c_str());
    }
    // Segment names come from the file and may repeat, unlike the numbered names that the BRD and
    // MOV readers make, so this reader alone checks them before the tree joins the scene.
    if (!CheckDuplicates(parent, *motion)) {
        return false;
    }
    // With false the scene's time mode stays as it was, unlike after a BRD or MOV import.
    return KeepParent(made, scene, takeName, *motion, false);
}

} // namespace zyn
