// NTrcFile: the Motion Analysis TRC marker file: a tab-separated text with a three-line header, the marker
// names, the column titles and one line per frame (frame number, time, then x, y and z of each marker in
// file units, three empty cells for an occluded marker). Also the ".tc" time-code file that can go beside a
// TRC file and gives the start time of its take.
#pragma once

#include <cstddef>
#include <string>

#include "formats/motion/markertextfile.h"

namespace zyn {

class NTrcFile : public NMarkerTextFile {
public:
    static constexpr const char* PathFileTypeWord = "PathFileType";
    static constexpr const char* AxesWord = "(X/Y/Z)";
    // The word written after the axes, where TRC files name their own file.
    static constexpr const char* MakerWord = "Velmora";
    static constexpr const char* FrameWord = "Frame#";
    static constexpr const char* TimeWord = "Time";
    // A name that holds this text becomes UnnamedPrefix and the marker's number (from 1).
    static constexpr const char* UnnamedText = "Unnamed";
    static constexpr const char* UnnamedPrefix = "*Unnamed_";
    // The path-file types read; the writer writes the later one.
    static constexpr int PathFileTypeShort = 3;
    static constexpr int PathFileTypeWithOrigin = 4;
    // Centimetres to the millimetres written.
    static constexpr double WriteScale = 10.0;

    NTrcFile();

    // The scale is the factor from the file's units (m, cm, mm) to centimetres.
    bool ReadHeader(int& markerCount, NTime& startTime, int& frameCount, double& frameRate,
                    double& scale) override;
    // Names with spaces turned to "_"; they may continue on following lines.
    bool ReadNames(NMarkerNames& names, bool usePrefixes) override;
    // The cells of the next frame line, however many it holds; the time and index become the line's.
    bool ReadFrame(NMarkerFrame& frame, int markerCount, NTime& time, int& frameIndex, NTime period,
                   bool exactZeroIsOccluded) override;
    // True once no frame line is left (a line over the length cap is no end).
    bool ReachedEnd() const override { return IsEnd() && !IsLineTooLong(); }
    void WriteHeader(int markerCount, NTime startTime, int frameCount, double frameRate,
                     double scale) override;
    void WriteNames(const NMarkerNames& names) override;
    void WriteFrame(const NZynVector4* positions, int count, NTime time, int frameNumber) override;

    // The start frame written: start seconds x rate + 1, rounded to the nearest integer (halves to even).
    static int StartFrame(NTime startTime, double frameRate);

private:
    // ReadNames's work, which throws std::bad_alloc when memory cuts it short.
    bool ReadNameLines(NMarkerNames& names, bool usePrefixes);
    bool ReadHeaderLines(int& markerCount, NTime& startTime, int& frameCount, double& frameRate,
                         double& scale);
    // Takes a cell of "nan" (any case, with or without a sign); false, taking nothing, for any other cell.
    bool SkipNotANumber();
    // Reads the whole next word (however long), or, at the end of the line, the first word of the next
    // significant line; false when no line is left.
    bool ReadContinuedWord(NString& word);
    // The current word's length up to a separator.
    std::size_t WordLength() const;
};

// The time modes that a time-code file's rate selects by its whole part: 24, 25, 29, 30, 50, 60, 100 and 120;
// 0 for any other rate.
int TimeCodeModeFromRate(double rate);

// The start time of a time-code file's text (time code "h:m:s:f", the standard "SMPTE", "EBU" or "System
// Clock", the rate); false when the text is invalid. Each line keeps at most TimeCodeLineLength characters
// (the rest of a longer line is skipped); a field that does not parse counts as 0. The parse needs no heap;
// should memory still be refused, false with the refusal noted (NoteMemoryRefusal).
bool ParseTimeCode(const char* text, std::size_t size, NTime& time);
inline constexpr int TimeCodeLineLength = 255;

// The time-code file's first three lines, each cut to TimeCodeLineLength characters; false when the file
// cannot be opened, or with the refusal noted (NoteMemoryRefusal) and text empty when memory is refused to
// the lines. The rest of the file is not read.
bool ReadTimeCodeLines(const char* path, std::string& text);

} // namespace zyn
