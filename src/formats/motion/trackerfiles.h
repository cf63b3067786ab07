// NBrdFile, NMovFile and NVpmFile: the line formats of three tracker files (Ascension BRD, Tidalmark MOV,
// Puppeteer VPM), tab-separated number lines read and written through the text motion-file base.
#pragma once

#include "formats/motion/motionfile.h"
#include "foundation/nstring.h"
#include "foundation/time.h"
#include "foundation/vector.h"

namespace zyn {

// What the three tracker files share: the delimiters, no comments, case-sensitive infinity words, no
// messages.
class NTrackerFile : public NMotionFile {
public:
    explicit NTrackerFile(const char* tag);

protected:
    // Rewinds (first) or moves to the next line; false when that fails.
    bool MoveToRecord(bool rewind);
};

// One line per node and frame: frame, node, "P", position, "Q", quaternion (x, y, z, w), seconds and
// microseconds.
class NBrdFile : public NTrackerFile {
public:
    NBrdFile();

    bool ReadRecord(long long& frame, long long& node, NZynVector4& position, NZynQuaternion& rotation,
                    NTime& time, bool rewind);
    void WriteRecord(int frame, int node, const NZynVector4& position, const NZynQuaternion& rotation,
                     NTime time);
};

// One line per frame: the time in seconds, then three numbers per channel kind written per node.
class NMovFile : public NTrackerFile {
public:
    NMovFile();

    // The significant lines of the file; false when the rewind fails.
    bool CountLines(long long& count);
    // The numbers on the first line; false unless nothing but delimiters follows them.
    bool CountColumns(int& count);
    // Up to n numbers of the line; places not read are 0.
    bool ReadRow(double* row, int n, bool rewind);
    // The same without the padding: read tells how many numbers the line gave.
    bool ReadRowNumbers(double* row, int n, bool rewind, int& read);
    // "%g\t" of the time, "%g\t%g\t%g\t" per group and the line end.
    void WriteTime(double seconds);
    void WriteGroup(const NZynVector4& v);
    void WriteLineEnd();
};

// One segment per node: "Segment:", "Frames:", "Frame Time:", two column-header lines and one row of nine
// numbers per frame (translation in inches, rotation in degrees, scaling in percent).
class NVpmFile : public NTrackerFile {
public:
    // Centimetres of an inch and inches of a centimetre.
    static constexpr double CentimetresPerInch = 2.54;
    static constexpr double InchesPerCentimetre = 0.39370078740157477;

    NVpmFile();

    // The three header lines of a segment; false when they do not read. started (when given) tells whether
    // a "Segment:" line began the segment.
    bool ReadSegmentHeader(NString& name, int& frameCount, double& frameTime, bool rewind,
                           bool* started = nullptr);
    // The "Segment:" lines of the file, counted up to limit + 1 (see CountKeywordLines).
    int CountSegments(int limit);
    bool SkipColumnHeaders();
    // Translation in centimetres, rotation in degrees and scaling always 1.
    bool ReadRow(NZynVector4& translation, NZynVector4& rotation, NZynVector4& scaling);
    void WriteSegmentHeader(const char* name, int frameCount, double frameTime);
    void WriteColumnHeaders();
    void WriteRow(const NZynVector4& translation, const NZynVector4& rotation, const NZynVector4& scaling);
};

} // namespace zyn
