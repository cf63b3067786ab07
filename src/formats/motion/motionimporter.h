// NMotionImporter: the base of the marker-file readers (AOA, MCD, C3D, TRC). It reads the header of the
// format's marker file into motion options and builds the scene from its frames: one optical marker node per
// point under a reference node named after the format, with translation and occlusion keys in a new take
// named after the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/motion/markerfile.h"
#include "foundation/nstring.h"
#include "foundation/time.h"
#include "sceneio/iobase.h"

namespace zyn {

class NFCurve;
class NMarkerFile;
class NStreamOptionsMotion;

// The frames of an import as its keys will hold them: each position's x, y, z times the file's scale and
// its w, as floats, in chunks that never move (so growing costs no copy and no transient double size).
class NMarkerKeyFrames {
public:
    struct Position {
        float x;
        float y;
        float z;
        float w;
    };

    // Appends a frame, scaled; with fillGaps, each occluded item (w exactly 1) below the previous frame's
    // count takes the previous frame's x, y and z (after that frame's own filling). False when memory is
    // short.
    bool Append(const NMarkerFrame& frame, double scale, bool fillGaps);
    int GetFrameCount() const { return static_cast<int>(offsets.size()) - 1; }
    int GetCount(int frame) const {
        return static_cast<int>(offsets[static_cast<std::size_t>(frame) + 1] -
                                offsets[static_cast<std::size_t>(frame)]);
    }
    const Position& Get(int frame, int item) const {
        const std::uint64_t at = static_cast<std::uint64_t>(offsets[static_cast<std::size_t>(frame)]) +
                                 static_cast<std::uint64_t>(item);
        return chunks[at >> ChunkBits][at & (ChunkSize - 1)];
    }

private:
    static constexpr int ChunkBits = 14;
    static constexpr std::uint64_t ChunkSize = std::uint64_t{1} << ChunkBits;

    std::vector<std::unique_ptr<Position[]>> chunks;
    // Where each frame starts, and one past the last.
    std::vector<std::int64_t> offsets{0};
};

// The keys of marker k over count frames by bulk fill of the curves X, Y, Z and occlusion: at S + f x P its
// position where frame f holds it (cubic keys, occlusion constant), else 0 and occluded. False when the keys
// could not be reserved (the curves are then left empty).
bool FillMarkerKeys(NFCurve* const* curves, const NMarkerKeyFrames& frames, int k, int count, NTime start,
                    NTime period);

class NMotionImporter : public NReader {
public:
    explicit NMotionImporter(NZynObjectManager* manager) : NReader(manager) {}
    // Closes an open file.
    ~NMotionImporter() override;

protected:
    // Closes an open file, then creates the format's marker file on the path; error 3 on failure, error 7
    // naming memory when memory refused the file object or a step of its opening.
    bool FileOpen(const char* fileName) override;

public:
    // Reads the bytes (kept by the caller while the file is open) as a file of the given name; error 3 when
    // the format cannot read from memory, error 7 as FileOpen's.
    bool OpenMemory(const void* data, std::size_t size, const char* fileName);
    // Error 3 when no file is open.
    bool FileClose() override;
    bool IsFileOpen() override { return markerFile != nullptr; }
    // New motion options with the header's start time, frame count and rate and the format's presets;
    // null with error 3 without a file, error 0 when the header cannot be read.
    NStreamOptions* GetReadOptions(bool readAllowed) override;

protected:
    // The import: error 3 without a file, error 6 without motion options or on duplicate names (the text
    // names them and the option that renames them), error 0 on a corrupted file or on counts beyond
    // MarkerFrameCap or MarkerCap (the text says which), error 7 with a text naming what memory was short
    // for.
    bool ReadScene(NZynScene* scene, NStreamOptions* options) override;

public:
    const NString& GetDescription() const { return description; }
    const NString& GetTag() const { return tag; }
    const NString& GetPath() const { return path; }

protected:
    // The format's file object, opened on the path for reading, or null.
    virtual NMarkerFile* CreateMarkerFile(const char* path) = 0;
    // The format's file object reading the bytes, or null (the default: the format reads files only).
    virtual NMarkerFile* CreateMarkerFileFromMemory(const void* data, std::size_t size);
    // Presets the format's options (and may adjust them from the file's surroundings).
    virtual void SetDefaultOptions(NStreamOptionsMotion& options) = 0;

    void SetDescription(const char* text) { description = text; }
    void SetTag(const char* text) { tag = text; }

    NMarkerFile* markerFile = nullptr;
    NString path;
    NString description;
    NString tag;

private:
    // The import that Read runs, which lets no memory shortage escape.
    bool ReadMarkers(NZynScene* scene, NStreamOptions* options);
    bool Fail(int code);
    // The failure of an open whose file object was not made: error 7 naming memory when a refusal was noted
    // since the count given or errno tells of one, else error 3.
    bool FailOpen(const char* fileName, std::uint64_t refusedBefore);
    // Fails with the code and the text, which also becomes the status text.
    bool Refuse(int code, const std::string& text);
    // Fails for a header that did not read, with the file's reason when it gives one, or where the file
    // ended under the read.
    bool FailHeader();
    // Fails for a part of the file after the header that did not read (inside names it: the marker names,
    // a frame): where the file ended under the read when it did, else error 0 alone.
    bool FailBody(const std::string& inside);
    // Fails with error 7 and a text saying what memory was short for.
    bool FailForMemory(const std::string& what);
    void ReleaseFile();
};

} // namespace zyn
