// Reading and writing of AOA (and MCD) marker files.
#include "formats/motion/aoafile.h"

#include <strings.h>

#include <cmath>

#include <string>

#include "formats/motion/motionshortage.h"
#include "foundation/numbertext.h"

namespace zyn {

namespace {

// The file's delimiters, which also separate its words.
constexpr const char* AoaDelimiters = " \t\r\n";
// The shortest marker line: "0 0 0" and its line end.
constexpr int AoaShortestMarkerLine = 6;

// The next word of the line, compared without regard to letter case.
bool ReadAoaWord(NMotionFile& file, const char* expected) {
    NString word;
    return file.ReadWord(word) && strcasecmp(word.Buffer(), expected) == 0;
}

} // namespace

NAoaFile::NAoaFile(const char* tag) : NMarkerTextFile(tag, AoaDelimiters) {}

bool NAoaFile::ReadHeader(int& markerCount, NTime& startTime, int& frameCount, double& frameRate,
                          double& scale) {
    ClearReadFailure();
    if (!Rewind() || NoteIfEmpty()) {
        return false;
    }
    // The header is the first line whose first word is "frames"; lines before it are skipped.
    NString word;
    if (!ReadWord(word)) {
        return false;
    }
    while (strcasecmp(word.Buffer(), FramesWord) != 0) {
        if (!NextLine() || !ReadWord(word)) {
            return false;
        }
    }
    int frames = 0;
    int markers = 0;
    double rate = 0.0;
    if (!ReadAoaWord(*this, EqualsWord) || !ReadInt(frames) || frames < 0 ||
        !ReadAoaWord(*this, MarkersWord) || !ReadAoaWord(*this, EqualsWord) || !ReadInt(markers) ||
        markers < 0 || !ReadAoaWord(*this, RateWord) || !ReadAoaWord(*this, EqualsWord) ||
        !ReadDouble(rate) || !(rate > 0.0) || !std::isfinite(rate)) {
        return false;
    }
    // Each marker of a frame is a line of three numbers.
    KeepMarkerRoom(AoaShortestMarkerLine);
    markerCount = markers;
    frameCount = frames;
    frameRate = rate;
    startTime = NTime();
    scale = 1.0;
    return true;
}

bool NAoaFile::ReadNames(NMarkerNames& names, bool) {
    return FalseOnShortage([&] {
        for (int i = 0; i < names.GetCount(); ++i) {
            *names[i] = (MarkerNamePrefix + std::to_string(i + 1)).c_str();
        }
        return true;
    });
}

bool NAoaFile::ReadFrame(NMarkerFrame& frame, int markerCount, NTime& time, int& frameIndex, NTime period,
                         bool exactZeroIsOccluded) {
    // The positions are appended as their lines are read, so a count that the file does not hold costs
    // nothing.
    for (int i = 0; i < markerCount; ++i) {
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
        if (!NextLine() || !ReadDouble(x) || !ReadDouble(y) || !ReadDouble(z)) {
            return false;
        }
        const bool occluded = exactZeroIsOccluded && x == 0.0 && y == 0.0 && z == 0.0;
        if (frame.Add(NZynVector4(x, y, z, occluded ? MarkerOccluded : MarkerSeen)) < 0) {
            return false;
        }
    }
    ++frameIndex;
    time += period;
    return true;
}

void NAoaFile::WriteHeader(int markerCount, NTime, int frameCount, double frameRate, double) {
    Print(0, "frames = %d markers = %d Hz = %g\n", frameCount, markerCount, frameRate);
}

void NAoaFile::WriteNames(const NMarkerNames&) {}

void NAoaFile::WriteFrame(const NZynVector4* positions, int count, NTime, int) {
    char text[3 * NumberTextSize + 4];
    for (int i = 0; i < count; ++i) {
        const NZynVector4& p = positions[i];
        char* end = PrintGeneral(text, p[0]);
        *end++ = ' ';
        end = PrintGeneral(end, p[1]);
        *end++ = ' ';
        end = PrintGeneral(end, p[2]);
        *end++ = '\n';
        WriteText(text, static_cast<std::size_t>(end - text));
    }
}

} // namespace zyn
