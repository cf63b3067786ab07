// The line formats of the BRD, MOV and VPM tracker files.
#include "formats/motion/trackerfiles.h"

#include <cmath>

namespace zyn {

namespace {

constexpr char TrackerDelimiters[] = " \t\r\n";

// The three header lines of a VPM segment.
constexpr const char* VpmHeaderWords[] = {"Segment:", "Frames:", "Frame Time:"};
// The values index VpmHeaderWords and are compared with what MatchKeyword returns for that table,
// so both must keep the same order.
enum VpmHeaderWord : int { VpmSegment = 0, VpmFrames = 1, VpmFrameTime = 2 };

} // namespace

NTrackerFile::NTrackerFile(const char* tag) : NMotionFile(tag, TrackerDelimiters, "", true, false) {}

// Rewind already makes the first line current, so the first record checks HasLine instead of
// stepping; a NextLine there would skip that line. An empty file therefore fails here.
bool NTrackerFile::MoveToRecord(bool rewind) {
    if (rewind) {
        return Rewind() && HasLine();
    }
    return NextLine();
}

NBrdFile::NBrdFile() : NTrackerFile("BRD") {}

// The outputs are assigned once the whole line has parsed, so a false result leaves the caller's
// values as they were. HasLine then tells a bad line from the end of the file, as
// NReaderBrd::ScanWhole uses it.
bool NBrdFile::ReadRecord(long long& frame, long long& node, NZynVector4& position, NZynQuaternion& rotation,
                          NTime& time, bool rewind) {
    if (!MoveToRecord(rewind)) {
        return false;
    }
    int frameNumber = 0;
    int nodeNumber = 0;
    char c = 0;
    if (!ReadInt(frameNumber) || !ReadInt(nodeNumber) || !GetChar(c) || c != 'P') {
        return false;
    }
    SkipDelimiters();
    double p[3];
    if (!ReadVector(p) || !GetChar(c) || c != 'Q') {
        return false;
    }
    SkipDelimiters();
    double q[4];
    double seconds = 0.0;
    double microseconds = 0.0;
    if (!ReadDouble(q[0]) || !ReadDouble(q[1]) || !ReadDouble(q[2]) || !ReadDouble(q[3]) ||
        !ReadDouble(seconds) || !ReadDouble(microseconds)) {
        return false;
    }
    frame = frameNumber;
    node = nodeNumber;
    position = NZynVector4(p[0], p[1], p[2], 0.0);
    rotation = NZynQuaternion(q[0], q[1], q[2], q[3]);
    // Seconds and microseconds are converted apart and added as times: 12 and 500000 give 12.5
    // seconds.
    NTime whole;
    whole.SetSecondDouble(seconds);
    NTime fraction;
    fraction.SetSecondDouble(microseconds * 1e-6);
    time = whole + fraction;
    return true;
}

void NBrdFile::WriteRecord(int frame, int node, const NZynVector4& position, const NZynQuaternion& rotation,
                           NTime time) {
    const std::int64_t ticks = time.GetTicks();
    // The division truncates toward zero, so both parts carry the sign of the time and the sum in
    // ReadRecord restores it: 1.5 seconds splits into 1 and 500000, -1.5 seconds into -1 and
    // -500000.
    const std::int64_t wholeSeconds = ticks / NTime::TicksPerSecond;
    const double microseconds =
        static_cast<double>(ticks - wholeSeconds * NTime::TicksPerSecond) * 1e6 / NTime::TicksPerSecond;
    Print(0, "%d\t%d\tP\t%g\t%g\t%g\tQ\t%g\t%g\t%g\t%g\t%g\t%g\n", frame, node, position[0], position[1],
          position[2], rotation[0], rotation[1], rotation[2], rotation[3], static_cast<double>(wholeSeconds),
          microseconds);
}

NMovFile::NMovFile() : NTrackerFile("MOV") {}

bool NMovFile::CountLines(long long& count) {
    count = 0;
    if (!Rewind()) {
        return false;
    }
    if (!HasLine()) {
        return true;
    }
    count = 1;
    while (NextLine()) {
        ++count;
    }
    return true;
}

bool NMovFile::CountColumns(int& count) {
    count = 0;
    if (!Rewind()) {
        return false;
    }
    double value = 0.0;
    while (count < INT32_MAX && ReadDouble(value)) {
        ++count;
    }
    return AtLineEnd();
}

bool NMovFile::ReadRow(double* row, int n, bool rewind) {
    int read = 0;
    if (!ReadRowNumbers(row, n, rewind, read)) {
        return false;
    }
    for (int i = read; i < n; ++i) {
        row[i] = 0.0;
    }
    return true;
}

// A line with fewer than n numbers still returns true, whether it ended or went on with text that
// is no number; the caller tells the two apart with AtLineEnd. Numbers past n stay unread, and the
// next call moves on to a new line.
bool NMovFile::ReadRowNumbers(double* row, int n, bool rewind, int& read) {
    read = 0;
    if (!MoveToRecord(rewind)) {
        return false;
    }
    while (read < n && ReadDouble(row[read])) {
        ++read;
    }
    return true;
}

void NMovFile::WriteTime(double seconds) {
    Print(0, "%g\t", seconds);
}

void NMovFile::WriteGroup(const NZynVector4& v) {
    // Adding 0 turns a negative zero into 0, so that no "-0" is written.
    Print(0, "%g\t%g\t%g\t", v[0] + 0.0, v[1] + 0.0, v[2] + 0.0);
}

void NMovFile::WriteLineEnd() {
    Print(0, "\n");
}

NVpmFile::NVpmFile() : NTrackerFile("VPM") {}

bool NVpmFile::ReadSegmentHeader(NString& name, int& frameCount, double& frameTime, bool rewind,
                                 bool* started) {
    name.Empty();
    if (started != nullptr) {
        *started = false;
    }
    if (!MoveToRecord(rewind) || MatchKeyword(VpmHeaderWords) != VpmSegment) {
        return false;
    }
    if (started != nullptr) {
        *started = true;
    }
    // An empty name is not refused until the last test of the method. The name stays set when a
    // later header line fails, so that the caller can quote it in its message.
    ReadWord(name);
    if (!NextLine() || MatchKeyword(VpmHeaderWords) != VpmFrames || !ReadInt(frameCount)) {
        return false;
    }
    if (!NextLine() || MatchKeyword(VpmHeaderWords) != VpmFrameTime || !ReadDouble(frameTime)) {
        return false;
    }
    // The frame time must lie above 0 because NReaderVpm::ScanOptions divides by it. A segment of
    // 0 frames is accepted.
    return !name.IsEmpty() && frameCount >= 0 && frameTime > 0.0 && std::isfinite(frameTime);
}

int NVpmFile::CountSegments(int limit) {
    return CountKeywordLines(VpmHeaderWords, VpmSegment, limit);
}

// The words are read and dropped without a comparison, so other titles or units pass; a missing
// line is what fails. ReadRow converts with fixed units whatever these lines say.
bool NVpmFile::SkipColumnHeaders() {
    for (int line = 0; line < 2; ++line) {
        if (!NextLine()) {
            return false;
        }
        NString word;
        for (int i = 0; i < 9; ++i) {
            ReadWord(word);
        }
    }
    return true;
}

bool NVpmFile::ReadRow(NZynVector4& translation, NZynVector4& rotation, NZynVector4& scaling) {
    double t[3];
    double r[3];
    double s[3];
    // The factors turn inches into centimetres (10 becomes 25.4) and percent into a fraction (100
    // becomes 1).
    if (!NextLine() || !ReadVector(t, CentimetresPerInch) || !ReadVector(r) || !ReadVector(s, 0.01)) {
        return false;
    }
    // Scaling is tested too, although its values are replaced below: a row with an infinite scale
    // still fails.
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(t[i]) || !std::isfinite(r[i]) || !std::isfinite(s[i])) {
            return false;
        }
    }
    translation = NZynVector4(t[0], t[1], t[2], 0.0);
    rotation = NZynVector4(r[0], r[1], r[2], 0.0);
    // Imported scaling is always 1, whatever the columns hold.
    scaling = NZynVector4(1.0, 1.0, 1.0, 1.0);
    return true;
}

void NVpmFile::WriteSegmentHeader(const char* name, int frameCount, double frameTime) {
    Print(0, "%s\t%s\n", VpmHeaderWords[VpmSegment], name);
    Print(0, "%s\t%d\n", VpmHeaderWords[VpmFrames], frameCount);
    Print(0, "%s\t%g\n", VpmHeaderWords[VpmFrameTime], frameTime);
}

void NVpmFile::WriteColumnHeaders() {
    Print(0, "XTRAN\tYTRAN\tZTRAN\tXROT\tYROT\tZROT\tXSCALE\tYSCALE\tZSCALE\n");
    Print(0, "INCHES\tINCHES\tINCHES\tDEGREES\tDEGREES\tDEGREES\tPERCENT\tPERCENT\tPERCENT\n");
}

void NVpmFile::WriteRow(const NZynVector4& translation, const NZynVector4& rotation,
                        const NZynVector4& scaling) {
    // The inverse of the factors in ReadRow: 25.4 centimetres are written as 10 and a scale of 1
    // as 100. Adding 0 to the angles drops a negative zero, as in NMovFile::WriteGroup.
    Print(0, "%g\t%g\t%g\t%g\t%g\t%g\t%g\t%g\t%g\n", translation[0] * InchesPerCentimetre,
          translation[1] * InchesPerCentimetre, translation[2] * InchesPerCentimetre, rotation[0] + 0.0,
          rotation[1] + 0.0, rotation[2] + 0.0, scaling[0] * 100.0, scaling[1] * 100.0, scaling[2] * 100.0);
}

} // namespace zyn
