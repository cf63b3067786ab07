// Reading and writing of TRC marker files, and the time-code files beside them.
#include "formats/motion/trcfile.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "formats/motion/motionshortage.h"
#include "foundation/memoryrefusal.h"
#include "foundation/numbertext.h"
#include "foundation/readablefile.h"

namespace zyn {

namespace {

// Tabs and line ends delimit the cells; a space is part of a word.
constexpr const char* TrcDelimiters = "\t\r\n";
// The header's words hold no blank.
constexpr const char* TrcHeaderDelimiters = " \t\r\n";
// The fewest bytes a marker takes in the name and axis lines: a name and a tab, and three axis cells of
// a letter and a tab each (counted low, so that no file that holds its markers is refused).
constexpr int TrcShortestMarkerColumns = 4;

// The header's titles, in order; the last three only for the path-file type with origin columns.
constexpr const char* TrcTitles[] = {"DataRate", "CameraRate",   "NumFrames",          "NumMarkers",
                                     "Units",    "OrigDataRate", "OrigDataStartFrame", "OrigNumFrames"};
constexpr int TrcShortTitleCount = 5;
constexpr int TrcTitleCount = 8;

// The units word and its factor to centimetres.
struct TrcUnit {
    const char* word;
    double scale;
};
constexpr TrcUnit TrcUnits[] = {{"m", 100.0}, {"cm", 1.0}, {"mm", 0.1}};
// The unit written.
constexpr const char* TrcWrittenUnit = "mm";

// Decimals of the rates, the time and the coordinates written.
constexpr int TrcRateDecimals = 2;
constexpr int TrcTimeDecimals = 3;
constexpr int TrcCoordinateDecimals = 5;

// A marker is written as seen up to this w.
constexpr double TrcSeenLimit = 0.5;

bool IsSpaceCharacter(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool ReadTrcWord(NMotionFile& file, const char* expected) {
    NString word;
    return file.ReadWord(word) && strcasecmp(word.Buffer(), expected) == 0;
}

// Appends text to a line being composed.
char* AppendText(char* out, const char* text) {
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return out + length;
}

} // namespace

NTrcFile::NTrcFile() : NMarkerTextFile("TRC", TrcDelimiters) {}

bool NTrcFile::ReadHeader(int& markerCount, NTime& startTime, int& frameCount, double& frameRate,
                          double& scale) {
    // Other programs pad the header's values with blanks and put several tabs between them: there blanks
    // and runs of tabs separate the words as one tab does.
    const char* delimiters = SetDelimiters(TrcHeaderDelimiters);
    const char* separators = SetSeparators(TrcHeaderDelimiters);
    const bool read = ReadHeaderLines(markerCount, startTime, frameCount, frameRate, scale);
    SetDelimiters(delimiters);
    SetSeparators(separators);
    return read;
}

bool NTrcFile::ReadHeaderLines(int& markerCount, NTime& startTime, int& frameCount, double& frameRate,
                               double& scale) {
    ClearReadFailure();
    if (!Rewind() || NoteIfEmpty() || !HasLine()) {
        return false;
    }
    int type = 0;
    NString word;
    if (!ReadTrcWord(*this, PathFileTypeWord) || !ReadInt(type) ||
        (type != PathFileTypeShort && type != PathFileTypeWithOrigin) || !ReadTrcWord(*this, AxesWord) ||
        !ReadWord(word) || !NextLine()) {
        return false;
    }
    const int titles = type == PathFileTypeWithOrigin ? TrcTitleCount : TrcShortTitleCount;
    for (int i = 0; i < titles; ++i) {
        if (!ReadTrcWord(*this, TrcTitles[i])) {
            return false;
        }
    }
    double rate = 0.0;
    double cameraRate = 0.0;
    int frames = 0;
    int markers = 0;
    if (!NextLine() || !ReadDouble(rate) || !(rate > 0.0) || !std::isfinite(rate) ||
        !ReadDouble(cameraRate) || !ReadInt(frames) || frames < 0 || !ReadInt(markers) || markers < 0 ||
        !ReadWord(word)) {
        return false;
    }
    const TrcUnit* unit = std::find_if(std::begin(TrcUnits), std::end(TrcUnits), [&](const TrcUnit& u) {
        return strcasecmp(word.Buffer(), u.word) == 0;
    });
    if (unit == std::end(TrcUnits)) {
        return false;
    }
    NTime start = startTime;
    if (type == PathFileTypeWithOrigin) {
        double originalRate = 0.0;
        int startFrame = 0;
        int originalFrames = 0;
        if (!ReadDouble(originalRate) || !ReadInt(startFrame) || !ReadInt(originalFrames)) {
            return false;
        }
        start.SetSecondDouble((static_cast<double>(startFrame) - 1.0) / rate);
    }
    // Each marker has a name and three axis cells on the two lines that follow.
    KeepMarkerRoom(TrcShortestMarkerColumns);
    markerCount = markers;
    frameCount = frames;
    frameRate = rate;
    scale = unit->scale;
    startTime = start;
    return true;
}

bool NTrcFile::SkipNotANumber() {
    const char* at = GetPosition();
    if (at == nullptr) {
        return false;
    }
    const char* word = at + (*at == '-' || *at == '+' ? 1 : 0);
    if (strncasecmp(word, "nan", 3) != 0) {
        return false;
    }
    const char* end = word + 3;
    if (*end != '\0' && !IsSpaceCharacter(*end)) {
        return false;
    }
    char c = '\0';
    for (const char* p = at; p < end; ++p) {
        GetChar(c);
    }
    return true;
}

std::size_t NTrcFile::WordLength() const {
    const char* at = GetPosition();
    return at != nullptr ? std::strcspn(at, TrcDelimiters) : 0;
}

bool NTrcFile::ReadContinuedWord(NString& word) {
    if (AtLineEnd() && !NextLine()) {
        return false;
    }
    const std::size_t length = WordLength();
    // A name is taken whole, however long: a cut would shift every later name.
    // A shortage throws, for the read to answer with code 7.
    std::unique_ptr<char[]> buffer(new char[length + 1]);
    if (!ReadWordBuffer(buffer.get(), static_cast<int>(length))) {
        return false;
    }
    word = buffer.get();
    return true;
}

bool NTrcFile::ReadNames(NMarkerNames& names, bool usePrefixes) {
    return FalseOnShortage([&] { return ReadNameLines(names, usePrefixes); });
}

bool NTrcFile::ReadNameLines(NMarkerNames& names, bool) {
    if (!NextLine() || !ReadTrcWord(*this, FrameWord) || !ReadTrcWord(*this, TimeWord)) {
        return false;
    }
    NString word;
    for (int i = 0; i < names.GetCount(); ++i) {
        if (!ReadContinuedWord(word)) {
            return false;
        }
        if (std::strstr(word.Buffer(), UnnamedText) != nullptr) {
            *names[i] = (UnnamedPrefix + std::to_string(i + 1)).c_str();
            continue;
        }
        std::replace(word.Buffer(), word.Buffer() + std::strlen(word.Buffer()), ' ', '_');
        *names[i] = word;
    }
    if (!NextLine()) {
        return false;
    }
    static constexpr char AxisLetters[] = {'x', 'y', 'z'};
    const long long columns = 3LL * names.GetCount();
    for (long long j = 0; j < columns; ++j) {
        if (!ReadContinuedWord(word) ||
            std::tolower(static_cast<unsigned char>(word.Buffer()[0])) != AxisLetters[j % 3]) {
            return false;
        }
    }
    return true;
}

bool NTrcFile::ReadFrame(NMarkerFrame& frame, int, NTime& time, int& frameIndex, NTime, bool) {
    if (!NextLine()) {
        return false;
    }
    // Within a frame line every tab counts: the delimiters are restored at the end.
    const char* delimiters = SetDelimiters("");
    int number = 0;
    double seconds = 0.0;
    char c = '\0';
    bool sound = ReadInt(number) && GetChar(c) && IsSpaceCharacter(c) && ReadDouble(seconds) && GetChar(c) &&
                 IsSpaceCharacter(c);
    while (sound) {
        NZynVector4 position(0.0, 0.0, 0.0, MarkerSeen);
        bool complete = true;
        for (int axis = 0; axis < 3 && complete; ++axis) {
            if (axis > 0 && !(GetChar(c) && IsSpaceCharacter(c))) {
                complete = false;
            } else if (!PeekChar(c)) {
                complete = false;
            } else if (IsSpaceCharacter(c)) {
                position[3] = MarkerOccluded;
            } else if (SkipNotANumber()) {
                // Other programs write "NaN" for a marker they did not see: a gap of this marker alone.
                position[3] = MarkerOccluded;
            } else {
                double value = 0.0;
                if (ReadDouble(value)) {
                    position[axis] = value;
                } else {
                    complete = false;
                }
            }
        }
        if (!complete) {
            break;
        }
        if (frame.Add(position) < 0) {
            SetDelimiters(delimiters);
            return false;
        }
        if (!GetChar(c) || !IsSpaceCharacter(c)) {
            break;
        }
    }
    SetDelimiters(delimiters);
    if (!sound) {
        return false;
    }
    frameIndex = number;
    time.SetSecondDouble(seconds);
    return true;
}

int NTrcFile::StartFrame(NTime startTime, double frameRate) {
    const double frame = std::nearbyint(startTime.GetSecondDouble() * frameRate + 1.0);
    if (!(frame > static_cast<double>(INT_MIN))) {
        return std::isnan(frame) ? 1 : INT_MIN;
    }
    return frame < static_cast<double>(INT_MAX) ? static_cast<int>(frame) : INT_MAX;
}

void NTrcFile::WriteHeader(int markerCount, NTime startTime, int frameCount, double frameRate, double) {
    Print(0, "%s\t%d\t%s\t%s\t\n", PathFileTypeWord, PathFileTypeWithOrigin, AxesWord, MakerWord);
    for (const char* title : TrcTitles) {
        WriteText(title, std::strlen(title));
        WriteText("\t", 1);
    }
    WriteText("\n", 1);
    char text[8 * NumberTextSize];
    char* end = PrintFixed(text, frameRate, TrcRateDecimals);
    *end++ = '\t';
    end = PrintFixed(end, frameRate, TrcRateDecimals);
    *end++ = '\t';
    end = PrintInteger(end, frameCount);
    *end++ = '\t';
    end = PrintInteger(end, markerCount);
    *end++ = '\t';
    end = AppendText(end, TrcWrittenUnit);
    *end++ = '\t';
    end = PrintFixed(end, frameRate, TrcRateDecimals);
    *end++ = '\t';
    end = PrintInteger(end, StartFrame(startTime, frameRate));
    *end++ = '\t';
    end = PrintInteger(end, frameCount);
    *end++ = '\t';
    *end++ = '\n';
    WriteText(text, static_cast<std::size_t>(end - text));
}

void NTrcFile::WriteNames(const NMarkerNames& names) {
    // Piece by piece into the output: no line of its own to find room for.
    auto text = [this](const char* piece) { WriteText(piece, std::strlen(piece)); };
    text(FrameWord);
    text("\t");
    text(TimeWord);
    text("\t");
    for (int i = 0; i < names.GetCount(); ++i) {
        text(names[i]->Buffer());
        text("\t\t\t");
    }
    text("\n\t\t");
    char cell[NumberTextSize + 2];
    for (int i = 1; i <= names.GetCount(); ++i) {
        for (char axis : {'X', 'Y', 'Z'}) {
            cell[0] = axis;
            char* end = PrintInteger(cell + 1, i);
            *end++ = '\t';
            WriteText(cell, static_cast<std::size_t>(end - cell));
        }
    }
    text("\n\n");
}

void NTrcFile::WriteFrame(const NZynVector4* positions, int count, NTime time, int frameNumber) {
    // One marker's cells at most: a tab and a number for each coordinate.
    char text[3 * (NumberTextSize + 1)];
    char* end = PrintInteger(text, frameNumber);
    *end++ = '\t';
    end = PrintFixed(end, time.GetSecondDouble(), TrcTimeDecimals);
    WriteText(text, static_cast<std::size_t>(end - text));
    for (int i = 0; i < count; ++i) {
        const NZynVector4& p = positions[i];
        if (p[3] <= TrcSeenLimit) {
            end = text;
            for (int axis = 0; axis < 3; ++axis) {
                *end++ = '\t';
                end = PrintFixed(end, p[axis] * WriteScale, TrcCoordinateDecimals);
            }
            WriteText(text, static_cast<std::size_t>(end - text));
        } else {
            WriteText("\t\t\t", 3);
        }
    }
    WriteText(" \n", 2);
}

int TimeCodeModeFromRate(double rate) {
    struct RateMode {
        int rate;
        int mode;
    };
    static constexpr RateMode Modes[] = {{24, 11}, {25, 10}, {29, 8},  {30, 6},
                                         {50, 4},  {60, 3},  {100, 2}, {120, 1}};
    if (!(rate > -1.0 && rate < 1000.0)) {
        return 0;
    }
    const int whole = static_cast<int>(rate);
    for (const RateMode& entry : Modes) {
        if (entry.rate == whole) {
            return entry.mode;
        }
    }
    return 0;
}

namespace {

// The time mode of the EBU standard (25 frames a second) and its highest frame field.
constexpr int EbuTimeMode = 10;
constexpr int EbuLastFrame = 24;

// "%d:%d:%d:%d" as sscanf reads it: each field after optional white space and a sign; a field that does not
// parse, and every field after it, stays 0.
void ScanTimeCodeFields(const char* line, std::size_t size, int* fields) {
    const char* at = line;
    const char* end = at + size;
    for (int k = 0; k < 4; ++k) {
        std::int64_t value = 0;
        bool outOfRange = false;
        const char* next = ScanInteger(at, end, value, &outOfRange);
        if (next == at || outOfRange || value < INT_MIN || value > INT_MAX) {
            return;
        }
        fields[k] = static_cast<int>(value);
        at = next;
        if (k < 3) {
            if (at == end || *at != ':') {
                return;
            }
            ++at;
        }
    }
}

} // namespace

bool ParseTimeCode(const char* text, std::size_t size, NTime& time) {
    // The first three lines, each cut to its first characters, in buffers of their own: the parse needs no
    // heap, so a memory shortage cannot stop it.
    char lines[3][TimeCodeLineLength + 1];
    std::size_t lengths[3] = {0, 0, 0};
    int count = 0;
    std::size_t at = 0;
    while (count < 3 && at < size) {
        const char* start = text + at;
        const void* found = std::memchr(start, '\n', size - at);
        const std::size_t length =
            found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - start) : size - at;
        const std::size_t kept = std::min<std::size_t>(length, TimeCodeLineLength);
        std::memcpy(lines[count], start, kept);
        lines[count][kept] = '\0';
        lengths[count++] = kept;
        at += length + 1;
    }
    if (count < 3) {
        return false;
    }
    int fields[4] = {0, 0, 0, 0};
    ScanTimeCodeFields(lines[0], lengths[0], fields);
    double rate = 0.0;
    // A line this short is scanned in place; the scan copies only longer texts to the heap.
    try {
        ScanReal(lines[2], lines[2] + lengths[2], rate);
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return false;
    }
    // The rate is read as a float.
    const float rateValue = static_cast<float>(rate);
    const double frameRate = static_cast<double>(rateValue);
    const int frames = fields[3];
    int mode = TimeCodeModeFromRate(frameRate);
    const std::string_view standard(lines[1], lengths[1]);
    if (standard.compare(0, 5, "SMPTE") == 0) {
        if (frames < 0 || !(static_cast<double>(frames) <= frameRate)) {
            return false;
        }
    } else if (standard.compare(0, 3, "EBU") == 0) {
        if (frames < 0 || frames > EbuLastFrame) {
            return false;
        }
        mode = EbuTimeMode;
    } else if (strncasecmp(lines[1], "System Clock", 12) == 0) {
        if (!(static_cast<double>(frames) <= frameRate) || mode == 0) {
            return false;
        }
    } else {
        return false;
    }
    NTime parsed;
    if (!parsed.SetTime(fields[0], fields[1], fields[2], frames, 0, mode)) {
        return false;
    }
    time = parsed;
    return true;
}

bool ReadTimeCodeLines(const char* path, std::string& text) {
    std::FILE* file = path != nullptr ? OpenRegularStreamForReading(path, "r") : nullptr;
    if (file == nullptr) {
        return false;
    }
    // Room for the three cut lines first, so that the loop below cannot need more.
    try {
        text.clear();
        text.reserve(3 * (TimeCodeLineLength + 1));
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        text.clear();
        NoteMemoryRefusal();
        return false;
    }
    int lines = 0;
    int kept = 0;
    int c = 0;
    while (lines < 3 && (c = std::getc(file)) != EOF) {
        if (c == '\n') {
            text.push_back('\n');
            ++lines;
            kept = 0;
        } else if (kept < TimeCodeLineLength) {
            text.push_back(static_cast<char>(c));
            ++kept;
        }
    }
    std::fclose(file);
    return true;
}

} // namespace zyn
