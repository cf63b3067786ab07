// NMarkerFile: the interface through which the marker exporter and importer drive a marker file (AOA, MCD,
// C3D, TRC): a header, a name list and one frame of marker positions after another, in both directions. A
// marker position is an NZynVector4 whose w is the occlusion flag (0 seen, 1 occluded).
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "foundation/blockarray.h"
#include "foundation/nstring.h"
#include "foundation/time.h"
#include "foundation/vector.h"

namespace zyn {

class NFileReplacement;

// The marker positions of one frame, in marker order.
using NMarkerFrame = NBlockArray<NZynVector4>;
// One name a marker; the creator of the list owns the strings (FreeMarkerNames).
using NMarkerNames = NBlockArray<NString*>;

// The w of a marker position.
inline constexpr double MarkerSeen = 0.0;
inline constexpr double MarkerOccluded = 1.0;

// The largest coordinate written: an import keeps its keys in single precision, so a larger one could not
// come back.
inline constexpr double MarkerValueLimit = static_cast<double>(std::numeric_limits<float>::max());

// The most marker-frames (markers x frames, at least one frame counted) that an import takes from a file's
// header: a header can claim any counts, and every marker-frame becomes four keys.
inline constexpr std::int64_t MarkerFrameCap = std::int64_t{1} << 27;
// True when the counts are not negative and markers x max(frames, 1) stays within MarkerFrameCap.
bool MarkerCountsWithinCap(int markerCount, int frameCount);

// The most markers (the header's and the extra points a frame holds) that an import takes. Each becomes a
// scene node with its marker attribute and the curves of its take, about 18 KB together, so that a file of
// a megabyte, which can hold a hundred thousand markers, still reads in well under 256 MB.
inline constexpr int MarkerCap = 10000;

// Adds count empty names to the list; false when memory is short.
bool AddEmptyMarkerNames(NMarkerNames& names, int count);
// Deletes the names from the last to the first and empties the list.
void FreeMarkerNames(NMarkerNames& names);

class NMarkerFile {
public:
    // The interface identifier that Query answers to (besides 0).
    static constexpr int InterfaceId = 39402;

    // The interface for 0 and InterfaceId, null for any other identifier.
    virtual NMarkerFile* Query(int interfaceId);
    // Destroys the whole file object, closing its file; the argument is not used.
    virtual void Release(int reserved);
    // 0 when the file is open, non-zero on failure.
    virtual int Open(const char* path, const char* mode) = 0;
    // 0 when the file was closed, non-zero when none was open or the close failed (text not written).
    virtual int Close() = 0;
    // The counts, start time, rate and the factor from file units to centimetres.
    virtual bool ReadHeader(int& markerCount, NTime& startTime, int& frameCount, double& frameRate,
                            double& scale) = 0;
    // After ReadHeader, the most markers that the rest of the file can hold (a header can claim any
    // count): the importer refuses a larger count before it reserves anything for the markers.
    virtual int GetMarkerRoom() const { return std::numeric_limits<int>::max(); }
    // The size of the file read, in bytes; -1 when the format does not tell.
    virtual long long GetFileBytes() const { return -1; }
    // Fills the list, which holds one empty string per marker.
    virtual bool ReadNames(NMarkerNames& names, bool usePrefixes) = 0;
    // Appends the positions of the next frame to the (empty) frame and advances the time and index.
    virtual bool ReadFrame(NMarkerFrame& frame, int markerCount, NTime& time, int& frameIndex, NTime period,
                           bool exactZeroIsOccluded) = 0;
    virtual bool ReadDone() = 0;
    // True when the last read failed because the file ended, not because it was malformed: the frames read
    // before are whole. False unless the format tells the two apart.
    virtual bool ReachedEnd() const { return false; }
    // Why the last ReadHeader failed, when the format can tell; empty otherwise.
    virtual NString HeaderFailureText() const { return NString(); }
    // When the last read stopped because the file ended under it: "The <tag> file ends <where>, inside
    // <inside>; the file is cut.", where naming the line or byte the file ends at; empty otherwise (and
    // unless the format can tell).
    virtual NString CutText(const std::string& inside) {
        static_cast<void>(inside);
        return NString();
    }
    // Whether memory refused the room for a line, which stopped the read.
    virtual bool IsMemoryShort() const { return false; }
    // The scale is -1 for the C3D real format, else 1.
    virtual void WriteHeader(int markerCount, NTime startTime, int frameCount, double frameRate,
                             double scale) = 0;
    virtual void WriteNames(const NMarkerNames& names) = 0;
    // The frame number is 1 for the first frame.
    virtual void WriteFrame(const NZynVector4* positions, int count, NTime time, int frameNumber) = 0;
    virtual void WriteFinish() = 0;
    // False once a write to the file failed: the stream's error is kept for the writer to report.
    virtual bool IsWriteOk() const = 0;
    // Closes without keeping what was written, after a failed write: a file that was there stays as it was.
    virtual void Discard() { Close(); }
    // Why opening or closing a written file failed, naming it; empty when unknown.
    virtual NString FailureText() const { return NString(); }
    // The replacement of a file opened for writing (its notice, its refusal); null when none.
    virtual const NFileReplacement* GetFileReplacement() const { return nullptr; }

protected:
    NMarkerFile() = default;
    NMarkerFile(const NMarkerFile&) = default;
    NMarkerFile& operator=(const NMarkerFile&) = default;
    // Release destroys the object.
    virtual ~NMarkerFile() = default;
};

} // namespace zyn
