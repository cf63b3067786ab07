// The marker import: header, names (renamed on request), frames with gap filling, the marker nodes under
// their reference node, the duplicate check, then the keys of every node by bulk fill and the take.
#include "formats/motion/motionimporter.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "animation/animationsettings.h"
#include "animation/fcurve.h"
#include "animation/fcurvefilterreduce.h"
#include "attributes/marker.h"
#include "attributes/opticalreference.h"
#include "formats/motion/markerfile.h"
#include "formats/motion/motionio.h"
#include "formats/motion/motionscene.h"
#include "formats/motion/streamoptionsmotion.h"
#include "foundation/memoryrefusal.h"
#include "foundation/narrow.h"
#include "foundation/paths.h"
#include "objectmodel/uniquenametable.h"
#include "scene/globaltimesettings.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/objectname.h"
#include "scene/scene.h"
#include "scene/takenode.h"

namespace zyn {

namespace {

// Buckets (as bits) and growth of the table that renames clashing marker names.
constexpr int RenameTableBits = 8;
constexpr int RenameTableGrowth = 64;

// The first extra point of a frame that holds more points than the header names gets this name and the
// point's number (from 1).
constexpr const char* UnnamedMarkerPrefix = "*Unnamed_";

// Renames clashing names through a unique-name table (letter case ignored); the report lists each change.
bool RenameMarkers(NMarkerNames& names, std::string& report) {
    NUniqueNameTable table(RenameTableBits, RenameTableGrowth);
    for (int i = 0; i < names.GetCount(); ++i) {
        // The table key is the marker's index plus one: marker 0 gets key 1, marker 1 gets key 2.
        // No marker therefore has a null key. The pointer is only an identity and is not followed
        // here.
        void* key = reinterpret_cast<void*>(static_cast<std::uintptr_t>(i) + 1);
        // A null answer counts as a failure only for a name that holds text. An empty name may get
        // null and the loop goes on; the null check on the table's name below then leaves that
        // marker as it is.
        if (table.Insert(names[i]->Buffer(), key) == nullptr && !names[i]->IsEmpty()) {
            return false;
        }
        const char* unique = table.GetName(key);
        if (unique != nullptr && std::strcmp(unique, names[i]->Buffer()) != 0) {
            // The old name goes into the report before the assignment that ends this block
            // overwrites it.
            report += names[i]->Buffer();
            report += "  -->  ";
            report += unique;
            report += "\n";
            *names[i] = unique;
        }
    }
    return true;
}

// The key every translation key copies: cubic, automatic tangents, flat, weights 1/3.
const NFCurveKey& TranslationKeyKind() {
    // Built on the first call and then shared. FillMarkerKeys copies it into each key and changes
    // only the time and the value, so the interpolation is set up a single time.
    static const NFCurveKey kind = [] {
        NFCurveKey key;
        key.Set(NTime(), 0.0f);
        return key;
    }();
    return kind;
}

// The key every occlusion key copies: constant, holding until the next key.
const NFCurveKey& OcclusionKeyKind() {
    // Occlusion is a state, not a quantity: a curve interpolated between a visible key and an
    // occluded one would pass through values that mean neither. Constant keys switch at the key
    // itself.
    static const NFCurveKey kind = [] {
        NFCurveKey key;
        key.Set(NTime(), 0.0f, NFCurveKey::InterpolationConstant, NFCurveKey::ConstantNext);
        return key;
    }();
    return kind;
}

} // namespace

// Makes room first, then writes the points, and adds the closing offset last. GetFrameCount counts
// offsets, so a frame that fails for memory halfway is never counted and the earlier frames stay
// readable. The counts follow from neighbouring offsets: frames of 3 and 5 points give the offsets
// 0, 3, 8.
bool NMarkerKeyFrames::Append(const NMarkerFrame& frame, double scale, bool fillGaps) {
    const int count = frame.GetCount();
    const std::int64_t start = offsets.back();
    const std::uint64_t end = static_cast<std::uint64_t>(start) + static_cast<std::uint64_t>(count);
    try {
        // Geometric growth: a place reserved a frame at a time would copy every offset on each frame.
        if (offsets.size() == offsets.capacity()) {
            // The doubling also guarantees a free place before any point is written, so the
            // push_back that completes the frame does not reallocate and cannot throw outside the
            // try block.
            offsets.reserve(offsets.size() * 2);
        }
        // A frame may lie across two chunks. With 16384 positions to a chunk, a frame of 10 points
        // that starts at 16380 ends at 16390, so a second chunk is added; its item 4 has index
        // 16384 and lands in chunk 1, place 0.
        while (chunks.size() * ChunkSize < end) {
            std::unique_ptr<Position[]> chunk(new (std::nothrow) Position[ChunkSize]);
            if (chunk == nullptr) {
                return false;
            }
            chunks.push_back(std::move(chunk));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Taken before the new offset is added, so this is the number of earlier frames and frames - 1
    // is the previous one.
    const int frames = GetFrameCount();
    const int previousCount = frames > 0 ? GetCount(frames - 1) : 0;
    const NZynVector4* items = frame.GetArray();
    for (int i = 0; i < count; ++i) {
        const NZynVector4& p = items[i];
        const std::uint64_t at = static_cast<std::uint64_t>(start) + static_cast<std::uint64_t>(i);
        Position& stored = chunks[at >> ChunkBits][at & (ChunkSize - 1)];
        // The comparison uses the value as read, before it is narrowed to float. The first frame
        // has no predecessor, and an item past the previous frame's count has nothing to copy, so
        // both keep their own position.
        if (fillGaps && frames > 0 && i < previousCount && p[3] == MarkerOccluded) {
            // The stored position is already scaled, so it is copied without the scale. Because it
            // may itself have been filled, a position seen in frame 0 carries through a gap over
            // frames 1, 2 and 3.
            stored = Get(frames - 1, i);
            // Only the position is borrowed: the item stays occluded, which keeps the gap visible
            // in the occlusion curve and lets the next frame's test work on its own w.
            stored.w = NarrowToFloat(p[3]);
        } else {
            stored = {NarrowToFloat(p[0] * scale), NarrowToFloat(p[1] * scale), NarrowToFloat(p[2] * scale),
                      NarrowToFloat(p[3])};
        }
    }
    // This completes the frame: from here GetFrameCount and GetCount include it.
    offsets.push_back(start + count);
    return true;
}

// Expects four non-null curves in the order X, Y, Z, occlusion, and a count no larger than the
// frames held, since GetCount is asked for each frame below it. The caller lowers its count when
// the file ends early.
bool FillMarkerKeys(NFCurve* const* curves, const NMarkerKeyFrames& frames, int k, int count, NTime start,
                    NTime period) {
    bool reserved = true;
    for (int c = 0; c < 4; ++c) {
        // The call stands before the test of reserved, so every curve is begun even after one has
        // refused. Each KeyBulkEnd below then has its KeyBulkBegin.
        reserved = curves[c]->KeyBulkBegin(count) && reserved;
    }
    if (reserved) {
        const NFCurveKey& cubic = TranslationKeyKind();
        const NFCurveKey& constant = OcclusionKeyKind();
        // A point that a frame lacks is at the origin and occluded there.
        constexpr NMarkerKeyFrames::Position absent = {0.0f, 0.0f, 0.0f, 1.0f};
        NTime time = start;
        for (int f = 0; f < count; ++f) {
            // Frames may differ in length. If frame 0 holds 20 points and frame 1 holds 23, marker
            // 21 is absent in frame 0 and takes its position from frame 1.
            const NMarkerKeyFrames::Position& p = k < frames.GetCount(f) ? frames.Get(f, k) : absent;
            const float values[3] = {p.x, p.y, p.z};
            for (int c = 0; c < 3; ++c) {
                NFCurveKey& key = curves[c]->KeyAt(f);
                // The copy overwrites the whole key, so the time and the value have to be set
                // after it.
                key = cubic;
                key.SetTime(time);
                key.SetValue(values[c]);
            }
            NFCurveKey& key = curves[3]->KeyAt(f);
            key = constant;
            key.SetTime(time);
            key.SetValue(p.w);
            // Each time is worked out from the start rather than by adding the period to the last
            // time, so key f lies exactly at start + f x period.
            time = start + period * static_cast<std::int64_t>(f + 1);
        }
    }
    for (int c = 0; c < 4; ++c) {
        // Every curve is closed on both paths. If one of them could not reserve, all four are
        // closed with 0 keys, so no marker is left with keys on some curves only.
        curves[c]->KeyBulkEnd(reserved ? count : 0);
    }
    return reserved;
}

NMotionImporter::~NMotionImporter() {
    ReleaseFile();
}

// Can be called with no file open: the pointer is cleared after the release, so FileOpen,
// FileClose and the destructor may each call it in any order without a second release.
void NMotionImporter::ReleaseFile() {
    if (markerFile != nullptr) {
        markerFile->Release(0);
        markerFile = nullptr;
    }
    path.Empty();
}

// The default neither notes a refusal nor touches errno, so OpenMemory's call of FailOpen answers
// it with ErrorFileNotOpened, not with a memory shortage.
NMarkerFile* NMotionImporter::CreateMarkerFileFromMemory(const void*, std::size_t) {
    return nullptr;
}

// Depends on its callers: they take the refusal count and set errno to 0 just before the file
// object is made. An ENOMEM left by earlier work would otherwise turn a missing file into a memory
// shortage.
bool NMotionImporter::FailOpen(const char* fileName, std::uint64_t refusedBefore) {
    // The file object, its buffer or a step of its opening refused: a shortage, not a file that does not
    // open.
    if (MemoryRefusalCount() != refusedBefore || errno == ENOMEM) {
        SetOpenMemoryShortFailure(*this, fileName);
        return false;
    }
    return Fail(ErrorFileNotOpened);
}

bool NMotionImporter::FileOpen(const char* fileName) {
    ReleaseFile();
    const std::uint64_t refused = MemoryRefusalCount();
    errno = 0;
    // A null name makes no file object. As nothing was refused and errno is 0, it ends as
    // ErrorFileNotOpened.
    markerFile = fileName != nullptr ? CreateMarkerFile(fileName) : nullptr;
    if (markerFile == nullptr) {
        return FailOpen(fileName, refused);
    }
    // The path is kept for later texts and for the name of the take. If its copy is not valid, the
    // file just opened is released again, so an open file always has its path.
    path = fileName;
    if (!path.IsValid()) {
        ReleaseFile();
        SetOpenMemoryShortFailure(*this, fileName);
        return false;
    }
    return true;
}

bool NMotionImporter::OpenMemory(const void* data, std::size_t size, const char* fileName) {
    ReleaseFile();
    // A public entry of its own, outside Read's guard: a shortage in it is answered here.
    try {
        const std::uint64_t refused = MemoryRefusalCount();
        errno = 0;
        markerFile = CreateMarkerFileFromMemory(data, size);
        if (markerFile == nullptr) {
            return FailOpen(fileName, refused);
        }
        path = fileName != nullptr ? fileName : "";
        if (!path.IsValid()) {
            // Thrown to the handler below, so that an invalid path and a refused allocation share
            // one clean-up and one error.
            throw std::bad_alloc();
        }
        return true;
    } catch (const std::bad_alloc&) {
        ReleaseFile();
        SetOpenMemoryShortFailure(*this, fileName);
        return false;
    }
}

bool NMotionImporter::FileClose() {
    if (markerFile == nullptr) {
        return Fail(ErrorFileNotOpened);
    }
    ReleaseFile();
    return true;
}

// Reads only the header and leaves the file open for the import. The argument is ignored. On
// success the options pass to the caller, as the importer keeps no pointer to them.
NStreamOptions* NMotionImporter::GetReadOptions(bool) {
    if (markerFile == nullptr) {
        Fail(ErrorFileNotOpened);
        return nullptr;
    }
    int markerCount = 0;
    NTime start;
    int frameCount = 0;
    double rate = 0.0;
    double scale = 1.0;
    // GetReadOptions is a public entry of its own, outside Read's guard: a shortage in the header's parse or
    // the format's defaults (the C3D parameter records) is answered here.
    NStreamOptionsMotion* options = nullptr;
    try {
        if (!markerFile->ReadHeader(markerCount, start, frameCount, rate, scale)) {
            FailHeader();
            return nullptr;
        }
        options = NStreamOptionsMotion::Create();
        if (options == nullptr) {
            FailForMemory("the import's options");
            return nullptr;
        }
        options->SetStartTime(start);
        options->SetFrameCount(frameCount);
        options->SetFrameRate(0, rate);
        // The format's presets come after the header's values, so a format can read or replace the
        // start, the frame count and the rate.
        SetDefaultOptions(*options);
    } catch (const std::bad_alloc&) {
        if (options != nullptr) {
            // The options are held by a plain pointer declared outside the try block, so an
            // exception from the setters or the presets would leave them behind without this call.
            options->Destroy();
        }
        FailForMemory("the import's options");
        return nullptr;
    }
    return options;
}

bool NMotionImporter::Fail(int code) {
    GetError().SetLastErrorID(code);
    return false;
}

bool NMotionImporter::Refuse(int code, const std::string& text) {
    SetStatusText(text.c_str());
    GetError().SetLastError(code, text.c_str());
    return false;
}

// Tries the reasons in order: memory shortage, the file's own reason, the place where the file was
// cut, and last the bare error code. Shortage comes first because lines that could not be stored
// would otherwise be reported as a corrupted file.
bool NMotionImporter::FailHeader() {
    if (markerFile->IsMemoryShort()) {
        return FailForMemory("the lines of " + std::string(ExtractFileName(path, true).Buffer()));
    }
    NString reason = markerFile->HeaderFailureText();
    if (reason.IsEmpty()) {
        reason = markerFile->CutText("the header");
    }
    return reason.IsEmpty() ? Fail(ErrorFileCorrupted) : Refuse(ErrorFileCorrupted, reason.Buffer());
}

bool NMotionImporter::FailBody(const std::string& inside) {
    if (markerFile->IsMemoryShort()) {
        return FailForMemory("the lines of " + std::string(ExtractFileName(path, true).Buffer()));
    }
    const NString reason = markerFile->CutText(inside);
    return reason.IsEmpty() ? Fail(ErrorFileCorrupted) : Refuse(ErrorFileCorrupted, reason.Buffer());
}

// The status text is taken from the error just set, so the two calls must stay in this order for
// both to carry the same text.
bool NMotionImporter::FailForMemory(const std::string& what) {
    SetMemoryShortFailure(GetError(), ErrorUnidentified, [&what] { return what; });
    SetStatusText(GetLastErrorString());
    return false;
}

bool NMotionImporter::ReadScene(NZynScene* scene, NStreamOptions* options) {
    return ReadMarkers(scene, options);
}

// Works in stages: header and limits, names, frames, nodes, duplicate check, keys, and last the
// join to the scene. The file is read forward through the first three, so their order is fixed.
// The nodes are listed in made, whose kept flag is set only at the very end, after the last step
// that can fail.
bool NMotionImporter::ReadMarkers(NZynScene* scene, NStreamOptions* options) {
    if (markerFile == nullptr) {
        return Fail(ErrorFileNotOpened);
    }
    // The class check is what makes the static_cast below valid.
    if (options == nullptr || !options->Is(NStreamOptionsMotion::ClassIndex())) {
        return Fail(ErrorOptionsNotSet);
    }
    auto& motion = *static_cast<NStreamOptionsMotion*>(options);
    int markerCount = 0;
    NTime fileStart;
    int fileFrames = 0;
    double fileRate = 0.0;
    double scale = 1.0;
    // The header is read again because the options carry only the start, the frame count and the
    // rate. The marker count and the scale are needed here too, and the read has to continue from
    // the header to the names.
    if (!markerFile->ReadHeader(markerCount, fileStart, fileFrames, fileRate, scale)) {
        return FailHeader();
    }
    // A file without markers is a successful import that adds no node and no take.
    if (markerCount == 0) {
        return true;
    }
    // The options may ask for fewer frames than the file declares, never for more: 500 asked of a
    // file with 300 becomes 300, while 100 stays 100 and the rest is left unread.
    if (motion.GetFrameCount() > fileFrames) {
        motion.SetFrameCount(fileFrames);
    }
    int frameCount = motion.GetFrameCount();
    const NTime start = motion.GetStartTime();
    const NTime period = motion.GetFramePeriod();
    // Counts beyond the cap, or more markers than the file can hold, fail before anything is reserved
    // for them.
    if (!MarkerCountsWithinCap(markerCount, frameCount)) {
        return Refuse(ErrorFileCorrupted, "The header declares " + std::to_string(markerCount) +
                                              " markers over " + std::to_string(frameCount) +
                                              " frames; an import takes at most " +
                                              std::to_string(MarkerFrameCap) + " marker-frames.");
    }
    if (markerCount > markerFile->GetMarkerRoom()) {
        // A file cut before its first frame ends, or a header that claims too much: the text says where
        // the file ends.
        const long long bytes = markerFile->GetFileBytes();
        return Refuse(
            ErrorFileCorrupted,
            "The header declares " + std::to_string(markerCount) + " markers; the file " +
                (bytes >= 0 ? "ends at byte " + std::to_string(bytes) + ", with room" : "has room") +
                " for at most " + std::to_string(markerFile->GetMarkerRoom()) + ".");
    }
    // The marker count has a limit of its own because every marker becomes a node with four
    // curves, however few frames there are.
    if (markerCount > MarkerCap) {
        return Refuse(ErrorFileCorrupted, "The header declares " + std::to_string(markerCount) +
                                              " markers; an import takes at most " +
                                              std::to_string(MarkerCap) + " markers.");
    }

    NMarkerNames names;
    // The names go however the import ends.
    const std::unique_ptr<NMarkerNames, void (*)(NMarkerNames*)> freeNames(
        &names, [](NMarkerNames* list) { FreeMarkerNames(*list); });
    if (!AddEmptyMarkerNames(names, markerCount)) {
        return FailForMemory("the names of " + std::to_string(markerCount) + " markers");
    }
    if (!markerFile->ReadNames(names, motion.GetOption(NStreamOptionsMotion::ImportActorPrefix) == 1)) {
        return FailBody("the marker names");
    }
    // Renaming comes before the nodes are made, so the nodes get the unique names and the
    // duplicate check further down looks at those.
    if (motion.GetOption(NStreamOptionsMotion::RenameDuplicateNames) == 1) {
        std::string report;
        if (!RenameMarkers(names, report)) {
            return FailForMemory("the unique names of " + std::to_string(markerCount) + " markers");
        }
        if (!report.empty()) {
            std::string text = "Some objects have been renamed due to naming conflicts:\n" + report + "\n\n";
            motion.ShowErrorMessage("Warning", text.c_str(), "Ok", nullptr, nullptr, 0);
        }
    }

    // The frames grow as they are read: the header's counts reserve nothing. Each is read into one scratch
    // frame and kept as its keys will hold it.
    NMarkerKeyFrames frames;
    NMarkerFrame scratch(markerCount);
    const bool exactZero = motion.GetOption(NStreamOptionsMotion::ImportExactZeroAsOccluded) == 1;
    const bool fillGaps = motion.GetOption(NStreamOptionsMotion::ImportSetOccludedToLastValidPosition) == 1;
    int extra = 0;
    for (int g = 0; g < frameCount; ++g) {
        // Reading fills the first half of the progress and the keys fill the second: frame 30 of
        // 120 reports 12.5 here, and marker 5 of 20 reports 62.5 there.
        motion.ReportStatus(0, "Reading animation frames",
                            static_cast<float>(g) * 50.0f / static_cast<float>(frameCount));
        // The scratch frame is reused, so the points of the last frame must go before the next
        // ones are read.
        scratch.Empty();
        NTime scratchTime;
        int scratchIndex = 0;
        if (!markerFile->ReadFrame(scratch, markerCount, scratchTime, scratchIndex, period, exactZero)) {
            // A file that ends before the frames its header gives keeps the frames it holds.
            if (g > 0 && markerFile->ReachedEnd()) {
                const std::string text =
                    "The file holds " + std::to_string(g) + " of the " + std::to_string(frameCount) +
                    " frames asked for: " + std::to_string(frameCount - g) + " frames are missing.\n";
                SetStatusText(text.c_str());
                // The shorter count goes into the options as well, since the keys use the local
                // value and the take is stored from the options. If 100 frames are asked for and
                // the file ends after 40, both become 40 and the text names 60 missing frames; the
                // import still succeeds.
                frameCount = g;
                motion.SetFrameCount(g);
                break;
            }
            return FailBody("frame " + std::to_string(g + 1) + " of " + std::to_string(frameCount));
        }
        // Keeps the largest surplus over the header's count. With 20 markers declared, frames of
        // 20, 23 and 21 points give 3; a frame with fewer points gives a negative difference and
        // changes nothing.
        extra = std::max(extra, scratch.GetCount() - markerCount);
        if (!frames.Append(scratch, scale, fillGaps)) {
            return FailForMemory("the positions of " + std::to_string(g + 1) + " frames");
        }
    }
    if (!markerFile->ReadDone()) {
        return FailBody(std::string());
    }
    // Extra points become nodes keyed over every frame: the caps hold for them too.
    const std::int64_t nodeCount = static_cast<std::int64_t>(markerCount) + extra;
    if (extra > 0 && (nodeCount > MarkerCap || nodeCount * std::max(frameCount, 1) > MarkerFrameCap)) {
        const std::string points = "A frame holds " + std::to_string(nodeCount) + " points";
        return Refuse(ErrorFileCorrupted,
                      nodeCount > MarkerCap
                          ? points + "; an import takes at most " + std::to_string(MarkerCap) + " markers."
                          : points + " over " + std::to_string(frameCount) +
                                " frames; an import takes at most " + std::to_string(MarkerFrameCap) +
                                " marker-frames.");
    }

    NZynObjectManager* manager = GetObjectManager();
    NMadeNodes made(manager);
    std::vector<NZynNode*>& nodes = made.nodes;
    try {
        // Reserving here means that adding a node to the list cannot throw after the node has been
        // created.
        nodes.reserve(static_cast<std::size_t>(nodeCount));
    } catch (const std::bad_alloc&) {
        return FailForMemory(std::to_string(nodeCount) + " marker nodes");
    }
    auto createMarkerNode = [&](const char* name) {
        NZynNode* node = manager->CreateNode(KindPrefixedName(ObjectKindNode, name));
        if (node == nullptr) {
            return false;
        }
        NZynMarker* marker = manager->CreateMarker();
        if (marker != nullptr) {
            marker->SetMarkerType(NZynMarker::MarkerOptical);
        }
        if (WithNewAttribute(manager, node, marker) == nullptr) {
            return false;
        }
        // Room was reserved for every node.
        nodes.push_back(node);
        // Marked, as the marker writers take them, so that the scene can be written back as it was read.
        node->SetMark(true, false);
        return true;
    };
    bool created = true;
    // The loops stop at the first node that fails. The reference is then not created either, so
    // the single null check after it answers for all these steps.
    for (int i = 0; i < markerCount && created; ++i) {
        created = createMarkerNode(names[i]->Buffer());
    }
    for (int j = 0; j < extra && created; ++j) {
        // The numbering goes on from the named markers: with 20 of them the first extra point is
        // "*Unnamed_21", which is its place in the frame counted from 1.
        std::string name = UnnamedMarkerPrefix + std::to_string(markerCount + j + 1);
        created = createMarkerNode(name.c_str());
    }
    FreeMarkerNames(names);
    // The tag comes first: a tag of ABC gives "ABC:optical" when optical segments are asked for,
    // else "ABC:reference".
    std::string referenceName =
        std::string(tag.Buffer()) +
        (motion.GetOption(NStreamOptionsMotion::ImportAsOpticalSegments) == 1 ? ":optical" : ":reference");
    NZynNode* reference = created ? manager->CreateNode(referenceName.c_str()) : nullptr;
    if (reference != nullptr) {
        reference = WithNewAttribute(manager, reference, manager->CreateOpticalReference());
    }
    made.top = reference;
    if (reference == nullptr) {
        return FailForMemory(std::to_string(nodeCount) + " marker nodes");
    }
    // The marked reference is the writers' start node: the markers are written relative to it.
    reference->SetMark(true, false);
    for (NZynNode* node : nodes) {
        if (!reference->AddChild(node)) {
            return FailForMemory(std::to_string(nodeCount) + " marker nodes");
        }
    }

    NString message("Duplicate names found in ");
    message += ExtractFileName(path, true);
    message += ":";
    // ReportDuplicateNames returns false both for duplicates and for a check that memory cut
    // short. The count taken before it tells the two apart.
    const std::uint64_t refused = MemoryRefusalCount();
    if (!ReportDuplicateNames(reference, message)) {
        if (MemoryRefusalCount() != refused) {
            return FailForMemory("the names of " + std::string(ExtractFileName(path, true).Buffer()));
        }
        motion.ShowErrorMessage("Error", message, "Ok", nullptr, nullptr, 0);
        SetStatusText(message);
        // The box and the status text already have the plain list of names; only the error's text
        // gets the hint about the option.
        message += "\nThe option \"";
        message += NStreamOptionsMotion::GetOptionKey(NStreamOptionsMotion::RenameDuplicateNames);
        message += "\" set to 1 reads them with unique names.";
        // The file is sound: it needs that option.
        GetError().SetLastError(ErrorOptionsNotSet, message);
        return false;
    }
    // The reference joins the scene once every key is made.
    const NString takeName = MotionTakeName(path);
    const bool reduce = GetApplyConstantKeyReducer();
    const std::size_t total = nodes.size();
    for (std::size_t k = 0; k < total; ++k) {
        motion.ReportStatus(0, "Loading animation frames in nodes",
                            static_cast<float>(k) * 50.0f / static_cast<float>(total) + 50.0f);
        NZynNode* node = nodes[k];
        NZynTakeNode* take = node->AddTakeNode(takeName);
        node->SetCurrentTakeNode(takeName);
        // The curves start as null, so a take that could not be made and a take that lacks a curve
        // are caught by the same search below.
        NFCurve* curves[4] = {};
        if (take != nullptr) {
            curves[0] = take->GetTranslationX();
            curves[1] = take->GetTranslationY();
            curves[2] = take->GetTranslationZ();
            curves[3] = take->GetOcclusion();
        }
        if (std::find(curves, curves + 4, nullptr) != curves + 4) {
            return FailForMemory("the take of marker " + std::string(node->GetNameWithoutPrefix().Buffer()));
        }
        // The index k serves both the node list and the points of a frame: named markers were
        // created first in header order and the extra points after them, so node k belongs to item
        // k. Reordering the nodes would give markers each other's motion.
        if (!FillMarkerKeys(curves, frames, static_cast<int>(k), frameCount, start, period)) {
            return FailForMemory("the " + std::to_string(frameCount) + " keys of marker " +
                                 node->GetNameWithoutPrefix().Buffer());
        }
        if (reduce) {
            // A reduction that memory cut short leaves keys a whole read would not: a shortage.
            const std::uint64_t refusedBeforeReduction = MemoryRefusalCount();
            NFCurveFilterConstantKeyReducer reducer;
            reducer.Apply(curves, 3);
            reducer.Apply(*curves[3]);
            if (MemoryRefusalCount() != refusedBeforeReduction) {
                return FailForMemory("the reduced keys of marker " +
                                     std::string(node->GetNameWithoutPrefix().Buffer()));
            }
        }
    }
    if (!scene->GetRootNode()->AddChild(reference)) {
        return FailForMemory("the reference node of " + std::to_string(total) + " markers");
    }
    // A take that cannot be stored is answered by the guard around Read. The kept flag is still
    // false when this is thrown.
    if (!StoreMotionTake(scene, takeName, motion)) {
        throw std::bad_alloc();
    }
    // A time mode of 0 in the options leaves the scene's own mode as it is.
    if (motion.GetTimeMode() != 0) {
        scene->GetGlobalTimeSettings()->SetTimeMode(motion.GetTimeMode());
    }
    made.kept = true;
    return true;
}

} // namespace zyn
