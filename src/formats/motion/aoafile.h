// NAoaFile: the Adaptive Optics AOA marker file, also offered as Superfluo MCD: a header line with the frame
// count, the marker count and the rate, then one line of x, y and z (centimetres) per marker per frame. It
// holds no names, start time, frame numbers or occlusion.
#pragma once

#include "formats/motion/markertextfile.h"

namespace zyn {

class NAoaFile : public NMarkerTextFile {
public:
    // The words of the header line.
    static constexpr const char* FramesWord = "frames";
    static constexpr const char* MarkersWord = "markers";
    static constexpr const char* RateWord = "Hz";
    static constexpr const char* EqualsWord = "=";
    // The name of marker i is this prefix and i + 1.
    static constexpr const char* MarkerNamePrefix = "Marker";

    // The tag names the format in the file's texts ("AOA" or "MCD"): a string that outlives the file.
    explicit NAoaFile(const char* tag = "AOA");

    // Start time 0 and scale 1: the file has neither.
    bool ReadHeader(int& markerCount, NTime& startTime, int& frameCount, double& frameRate,
                    double& scale) override;
    // Marker1, Marker2, ...
    bool ReadNames(NMarkerNames& names, bool usePrefixes) override;
    // One line of three numbers per marker; with exactZeroIsOccluded, a marker at exactly (0, 0, 0) is
    // occluded.
    bool ReadFrame(NMarkerFrame& frame, int markerCount, NTime& time, int& frameIndex, NTime period,
                   bool exactZeroIsOccluded) override;
    void WriteHeader(int markerCount, NTime startTime, int frameCount, double frameRate,
                     double scale) override;
    void WriteNames(const NMarkerNames& names) override;
    // Occluded markers are written at the positions sampled for them.
    void WriteFrame(const NZynVector4* positions, int count, NTime time, int frameNumber) override;
};

} // namespace zyn
