// The marker export: start node, default pose, markers and names, then one sampled frame after another.
#include "formats/motion/motionexporter.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "formats/geometry/sidescene.h"
#include "formats/motion/markerfile.h"
#include "formats/motion/motionio.h"
#include "formats/motion/streamoptionsmotion.h"
#include "foundation/memoryrefusal.h"
#include "foundation/transformmatrix.h"
#include "scene/node.h"
#include "scene/nodeattribute.h"
#include "scene/scene.h"
#include "scene/takenode.h"

namespace zyn {

namespace {

// Puts the start node's frame at the origin and marks it (and nothing below it) as evaluated, so that the
// global matrices below it are taken relative to it.
void ResetStartFrame(NZynNode* start) {
    NZynMatrix identity;
    identity.SetIdentity();
    start->SetGlobalMatrix(identity);
    // The per-frame loop needs these stamps as well as the identity: UpdateGlobalMatrix on a
    // marker then builds on the start node's frame as set here and not on the node's place in the
    // scene.
    start->SetEvaluationStamp(0, true);
    start->SetEvaluationStamp(1, false);
}

// An occlusion value above this counts as occluded.
constexpr double OcclusionThreshold = 0.5;

// The occlusion buffer of a block: false when memory is short.
bool ReserveOcclusionBlock(std::vector<double>& values, std::size_t size) {
    try {
        values.assign(size, MarkerSeen);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace

NMotionExporter::~NMotionExporter() {
    // Close without a file ends in RefuseNotOpened, so it is called only when a file is still
    // open.
    if (markerFile != nullptr) {
        Close();
    }
}

bool NMotionExporter::Open(const char* fileName) {
    if (markerFile != nullptr) {
        Close();
    }
    // Reset only after the Close above: that Close decides by the previous write's outcome whether
    // the earlier file is put in place, and clearing it first would drop a good file.
    SetWriteOutcome(WriteOutcome::None);
    return OpenOrAnswerShortage(*this, fileName, [&] { return OpenFile(fileName); });
}

bool NMotionExporter::OpenFile(const char* fileName) {
    // Cleared for each opening, so that a status or text kept from an earlier refusal is not
    // reported for this path. A null path makes no file object and leaves these defaults in place.
    refusal = OpenRefusal();
    markerFile = fileName != nullptr ? CreateMarkerFile(fileName) : nullptr;
    // A shortage is told apart first, because it gets an error of its own and not the "Cannot open
    // file" text built below.
    if (markerFile == nullptr && refusal.memoryShort) {
        SetOpenMemoryShortFailure(*this, fileName);
        return false;
    }
    if (markerFile == nullptr) {
        std::string text =
            std::string("Cannot open file \"") + (fileName != nullptr ? fileName : "") + "\" for writing.";
        SetOpenFailure(ErrorFileNotOpened, refusal.status, refusal.text, NString(text.c_str()));
        return false;
    }
    SetOpened(fileName, markerFile->GetFileReplacement());
    return true;
}

bool NMotionExporter::Close() {
    if (markerFile == nullptr) {
        return RefuseNotOpened();
    }
    // A file whose last Write failed, or that had none, is dropped: the file that was there stays.
    if (!TakeWrittenOutput()) {
        Discard();
        return false;
    }
    bool closed = markerFile->Close() == 0;
    if (closed) {
        SetPlaced(markerFile->GetFileReplacement());
    } else {
        // The error number and the failure text are read from the file object, so both are taken
        // before its Release below.
        const NFileReplacement* replacement = markerFile->GetFileReplacement();
        SetCloseFailure(replacement != nullptr ? replacement->GetErrorNumber() : 0,
                        markerFile->FailureText());
    }
    markerFile->Release(0);
    // A null pointer is what IsOpen, Open and the destructor go by, so it must follow the Release
    // at once.
    markerFile = nullptr;
    return closed;
}

bool NMotionExporter::Discard() {
    // With the outcome cleared, nothing written before counts as output to keep. Discarding with
    // no file open is not an error and also answers true.
    SetWriteOutcome(WriteOutcome::None);
    if (markerFile != nullptr) {
        markerFile->Discard();
        // A failure names the files left beside the target.
        NameLeftBehind(markerFile->GetFileReplacement());
        markerFile->Release(0);
        markerFile = nullptr;
    }
    return true;
}

NStreamOptions* NMotionExporter::CreateStreamOptions() {
    NStreamOptionsMotion* options = NStreamOptionsMotion::Create();
    if (options != nullptr) {
        SetDefaultOptions(*options);
    }
    return options;
}

bool NMotionExporter::CollectMarkers(NZynNode* start, NBlockArray<NZynNode*>& markers) {
    try {
        // An explicit stack in place of recursion, so a deep hierarchy cannot exhaust the call
        // stack. The start node must not be null, and it may be a marker itself.
        std::vector<NZynNode*> stack{start};
        while (!stack.empty()) {
            NZynNode* node = stack.back();
            stack.pop_back();
            // Add runs only for a marked node without an optical reference, and a negative answer
            // means no room. A node left out here still has its children visited.
            if (node->GetMark(false) && node->GetNodeAttributeOfType(AttributeTypeOpticalReference) == nullptr &&
                markers.Add(node) < 0) {
                NoteMemoryRefusal();
                return false;
            }
            // Children are pushed last to first so that they are popped in scene order: for A, B,
            // C the stack receives C, B, A and A comes off next, with its whole subtree before B.
            for (int i = node->GetChildCount() - 1; i >= 0; --i) {
                stack.push_back(node->GetChild(i));
            }
        }
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return false;
    }
    return true;
}

NString NMotionExporter::MarkerName(NZynNode* node) {
    return node->GetNameWithoutPrefix();
}

const char* NMotionExporter::CheckCounts(int, const NStreamOptionsMotion&) const {
    return nullptr;
}

NMotionExporter::MarkerRules NMotionExporter::GetMarkerRules(const NStreamOptionsMotion&) const {
    return MarkerRules();
}

// Counts and names are checked before WriteHeader, so those refusals leave the file untouched; a
// refused position or a shortage in the frame stage comes after the header. Either way the marker
// file stays open here, and Close or Discard drops it.
bool NMotionExporter::WriteScene(NZynScene* scene, NStreamOptions* options) {
    if (markerFile == nullptr) {
        GetError().SetLastErrorID(ErrorFileNotOpened);
        return false;
    }
    // The class check is what makes the static_cast below valid.
    if (options == nullptr || !options->Is(NStreamOptionsMotion::ClassIndex())) {
        GetError().SetLastErrorID(ErrorOptionsNotSet);
        return false;
    }
    auto& motion = *static_cast<NStreamOptionsMotion*>(options);
    NZynNode* root = scene->GetRootNode();
    NZynNode* start = root;
    // Unless the option is 1, the export starts at the node FindSkeletonRoot answers, or at the
    // scene root when it answers null. The choice sets both which markers are collected and what
    // their positions are relative to.
    if (motion.GetOption(NStreamOptionsMotion::ExportFromGlobalPosition) != 1) {
        NZynNode* single = FindSkeletonRoot(scene);
        start = single != nullptr ? single : root;
    }

    start->UpdateLocalMatrixFromDefault(true);
    ResetStartFrame(start);

    NBlockArray<NZynNode*> markers;
    if (!CollectMarkers(start, markers)) {
        GetError().SetLastError(ErrorUnidentified, MemoryShortText("the markers of the export").c_str());
        return false;
    }
    const int count = markers.GetCount();
    NMarkerNames names;
    if (!AddEmptyMarkerNames(names, count)) {
        // The strings in names are owned by this method from here on: each early return before the
        // names are written has to free them.
        FreeMarkerNames(names);
        GetError().SetLastError(ErrorUnidentified, MemoryShortText("the marker names of the export").c_str());
        return false;
    }
    for (int i = 0; i < count; ++i) {
        *names[i] = MarkerName(markers[i]);
    }
    if (const char* problem = CheckCounts(count, motion)) {
        FreeMarkerNames(names);
        SetStatusText(problem);
        GetError().SetLastError(ErrorUnidentified, problem);
        return false;
    }
    const MarkerRules rules = GetMarkerRules(motion);
    NString told;
    // When the format holds no names the loop does not run at all, so neither the check nor the
    // note about blanks applies.
    for (int i = 0; i < count && rules.namesHeld; ++i) {
        if (!CheckWritableName(names[i]->Buffer(), rules.forbiddenNameBytes, rules.maximumNameBytes, "node",
                               nullptr, false, rules.forbiddenLastBytes)) {
            FreeMarkerNames(names);
            return false;
        }
        if (rules.blankReadAsUnderscore && names[i]->Find(' ') >= 0) {
            // Only the note uses this copy; the name itself is written unchanged. "Left Knee" is
            // reported as read back as "Left_Knee".
            NString read(*names[i]);
            for (int c = 0; c < read.GetLen(); ++c) {
                if (read[c] == ' ') {
                    read[c] = '_';
                }
            }
            told += NString("Marker \"") + *names[i] + "\" is read back as \"" + read +
                    "\": readers of this format take a blank in a name for \"_\".\n";
        }
    }
    if (!told.IsEmpty()) {
        AppendStatusText(told);
    }

    const int frameCount = motion.GetFrameCount();
    const NTime period = motion.GetFramePeriod();
    const bool gapsAsValid = motion.GetOption(NStreamOptionsMotion::ExportGapsAsValidData) == 1;
    // In C3D a negative scale factor marks coordinates stored as floating point; only its sign
    // varies here.
    const double scale = motion.GetOption(NStreamOptionsMotion::ExportC3DRealFormat) == 1 ? -1.0 : 1.0;
    markerFile->WriteHeader(count, motion.GetStartTime(), frameCount, motion.GetFrameRate(), scale);
    markerFile->WriteNames(names);
    FreeMarkerNames(names);

    // Each marker's occlusion curve in its current take, looked up once.
    std::vector<NFCurve*> occlusions(static_cast<std::size_t>(count), nullptr);
    // With gaps exported as valid data the curves stay null, and a null curve reads as MarkerSeen
    // for every frame. A position that is not finite can still become a gap in CheckPosition.
    if (!gapsAsValid) {
        for (int i = 0; i < count; ++i) {
            NZynTakeNode* take = markers[i]->GetCurrentTakeNode();
            occlusions[static_cast<std::size_t>(i)] = take != nullptr ? take->GetOcclusion() : nullptr;
        }
    }
    std::vector<NZynVector4> positions(static_cast<std::size_t>(count));
    // One hint per marker, kept from block to block, since each curve is evaluated at rising
    // times.
    std::vector<int> hints(static_cast<std::size_t>(count), 0);
    std::vector<NZynNode*> nodes = CollectDepthFirst(start);
    // The subtree holds at least the start node, so an empty list is taken as a shortage of
    // memory.
    if ((nodes.empty() && start != nullptr) ||
        !locals.Begin(std::move(nodes), motion.GetStartTime(), period, frameCount,
                      NMotionLocalFrames::DefaultTake::Defaults)) {
        GetError().SetLastError(ErrorUnidentified, MemoryShortText("the frames of the export").c_str());
        return false;
    }
    const int blockFrames = locals.GetFramesPerBlock();
    std::vector<double> occluded;
    if (!ReserveOcclusionBlock(occluded,
                               static_cast<std::size_t>(count) * static_cast<std::size_t>(blockFrames))) {
        GetError().SetLastError(ErrorUnidentified, MemoryShortText("the occlusion of the export").c_str());
        return false;
    }
    long long gaps = 0;
    NTime time = motion.GetStartTime();
    // Frames count from 1 for the marker file and from 0 for the local matrices. With no frames
    // the body is skipped, so the percentage never divides by zero.
    for (int frame = 1; frame <= frameCount; ++frame) {
        motion.ReportStatus(0, "Writing animation frames",
                            static_cast<float>(frame) * 100.0f / static_cast<float>(frameCount));
        locals.SetLocalRecords(frame - 1);
        // Done again for each frame, after its local matrices are set and before any marker's
        // global matrix is updated.
        ResetStartFrame(start);
        // The occlusion of every marker over a block of frames, each curve read in order.
        const int slot = (frame - 1) % blockFrames;
        if (slot == 0) {
            NTime blockStart = time;
            for (int i = 0; i < count; ++i) {
                NFCurve* occlusion = occlusions[static_cast<std::size_t>(i)];
                double* w =
                    occluded.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(blockFrames);
                NTime at = blockStart;
                // The last block may be short: with 70 frames in blocks of 32, the third starts at
                // frame 65 and fills six values. The older values behind them are not read.
                for (int f = 0; f < blockFrames && frame + f <= frameCount; ++f, at += period) {
                    w[f] = occlusion == nullptr ? MarkerSeen
                           : occlusion->Evaluate(at, &hints[static_cast<std::size_t>(i)]) > OcclusionThreshold
                               ? MarkerOccluded
                               : MarkerSeen;
                }
            }
        }
        for (int i = 0; i < count; ++i) {
            NZynNode* marker = markers[i];
            marker->UpdateGlobalMatrix(1, false);
            NZynVector4 t = marker->GetGlobalMatrix().GetT();
            double w = occluded[static_cast<std::size_t>(i) * static_cast<std::size_t>(blockFrames) +
                                static_cast<std::size_t>(slot)];
            // May replace both t and w, so the position is put together only afterwards.
            if (!CheckPosition(rules, marker, t, w, gaps)) {
                return false;
            }
            positions[static_cast<std::size_t>(i)] = NZynVector4(t[0], t[1], t[2], w);
        }
        markerFile->WriteFrame(positions.data(), count, time, frame);
        time += period;
    }
    // Must come before IsWriteOk: WriteFrame answers nothing that is checked here, and a small
    // text file may still be wholly in its buffer, so a full disk would otherwise go unseen until
    // Close.
    markerFile->WriteFinish();
    if (!markerFile->IsWriteOk()) {
        SetWriteFailure(markerFile->GetFileReplacement(), markerFile->FailureText());
        return false;
    }
    if (gaps > 0) {
        const std::string line =
            std::to_string(gaps) + " marker positions were not finite and were written as gaps.\n";
        AppendStatusText(line.c_str());
    }
    return true;
}

bool NMotionExporter::CheckPosition(const MarkerRules& rules, NZynNode* marker, NZynVector4& t, double& w,
                                    long long& gaps) {
    static constexpr const char* Channels[3] = {"Translation X", "Translation Y", "Translation Z"};
    const bool finite = std::isfinite(t[0]) && std::isfinite(t[1]) && std::isfinite(t[2]);
    if (!finite && rules.hasGap) {
        // The format's own gap: the marker is written occluded, at the origin.
        if (w == MarkerSeen) {
            // A marker already occluded was a gap anyway, so only visible ones are counted for the
            // status text.
            ++gaps;
        }
        t = NZynVector4(0.0, 0.0, 0.0, 0.0);
        w = MarkerOccluded;
        return true;
    }
    // The limit itself is allowed. Returning here spares the usual position the making of a name.
    if (finite && std::fabs(t[0]) <= rules.valueLimit && std::fabs(t[1]) <= rules.valueLimit &&
        std::fabs(t[2]) <= rules.valueLimit) {
        return true;
    }
    const NString name = MarkerName(marker);
    // Reached by a finite value past the limit, or by one that is not finite in a format without
    // gaps. Axes are tried in order, so (1, NaN, infinity) is refused for "Translation Y".
    for (int axis = 0; axis < 3; ++axis) {
        if (!CheckWritableRange(t[axis], rules.valueLimit, name.Buffer(), Channels[axis])) {
            return false;
        }
    }
    return true;
}

} // namespace zyn
