// The C3D marker file and its writer and reader.
#include "formats/motion/c3dmarkerfile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "formats/motion/streamoptionsmotion.h"
#include "foundation/memoryrefusal.h"
#include "scene/node.h"
#include "scene/scene.h"

namespace zyn {

namespace {

// The 16-bit words of the header that hold counts and frame numbers.
constexpr long long C3dWordMaximum = 65535;

bool C3dNameIs(const NC3dRecord& record, const char* name) {
    return std::strcmp(record.GetName(), name) == 0;
}

// The character value of a parameter record, or null.
const NC3dValue* C3dCharacterValue(const NC3dRecord& record) {
    const NC3dValue* value = record.GetValue();
    return value != nullptr && value->GetType() == NC3dValue::TypeCharacter && value->GetData() != nullptr
               ? value
               : nullptr;
}

} // namespace

int NC3dMarkerFile::Open(const char* path, const char* mode) {
    return OpenFile(path, mode) ? 0 : 1;
}

bool NC3dMarkerFile::OpenBytes(const void* data, std::size_t size) {
    return OpenMemory(data, size);
}

int NC3dMarkerFile::Close() {
    return CloseFile() ? 0 : 1;
}

bool NC3dMarkerFile::ReadHeader(int& markerCount, NTime& startTime, int& frameCount, double& rate,
                                double& scaleOut) {
    try {
        return ReadHeaderFields(markerCount, startTime, frameCount, rate, scaleOut);
    } catch (const std::bad_alloc&) {
        // Only the words of a failure take memory: the header failed, and says so as a shortage.
        NoteReadShort();
        return false;
    }
}

bool NC3dMarkerFile::ReadHeaderFields(int& markerCount, NTime& startTime, int& frameCount, double& rate,
                                      double& scaleOut) {
    int type = GetProcessorType();
    if (type < C3dProcessorIntel || type > C3dProcessorMips) {
        type = C3dProcessorIntel;
    }
    SetFileProcessorType(type);
    headerFailure.Empty();
    if (GetFileSize() == 0) {
        headerFailure = "The C3D file is empty.";
        return false;
    }
    if (GetFileSize() < c3d::BlockSize) {
        headerFailure = ("The C3D file holds " + std::to_string(GetFileSize()) + " bytes, fewer than the " +
                         std::to_string(c3d::BlockSize) + " of its header block.")
                            .c_str();
        return false;
    }
    if (!NC3dFile::ReadHeader()) {
        return false;
    }
    if (pointCount == 0) {
        headerFailure = "The header declares no points.";
        return false;
    }
    if (dataBlock < 1) {
        headerFailure = "The header places the points in block 0, before the file's first block.";
        return false;
    }
    // The points and analog samples of one frame must lie in the file: a small file cannot ask for thousands
    // of markers. Frames the header claims beyond the file's end are found missing when they are read.
    const long long pointBytes = scale < 0.0f ? 16 : 8;
    const long long analogBytes = scale < 0.0f ? 4 : 2;
    const long long room = GetFileSize() - (static_cast<long long>(dataBlock) - 1) * c3d::BlockSize -
                           analogMeasurements * analogBytes;
    if (pointCount * pointBytes > room) {
        // A file cut before its first frame ends, or a header that claims too much: either way the
        // text says where the file ends.
        headerFailure = ("The header declares " + std::to_string(pointCount) +
                         " markers; the file ends at byte " + std::to_string(GetFileSize()) +
                         ", with room for at most " + std::to_string(std::max(room, 0LL) / pointBytes) + ".")
                            .c_str();
        return false;
    }
    markerCount = pointCount;
    startTime.SetSecondDouble(static_cast<double>(firstFrame) / frameRate);
    frameCount = lastFrame - firstFrame + 1;
    rate = frameRate;
    scaleOut = 1.0;
    SeekBlock(static_cast<long long>(parameterBlock) - 1);
    return true;
}

NString NC3dMarkerFile::CutText(const std::string& inside) {
    if (!IsEnd()) {
        return NString();
    }
    try {
        const std::string text = "The C3D file ends at byte " + std::to_string(GetFileSize()) +
                                 (inside.empty() ? "" : ", inside " + inside) + "; the file is cut.";
        NString copy(text.c_str());
        // A copy that memory refused reads empty.
        if (static_cast<std::size_t>(copy.GetLen()) == text.size()) {
            return copy;
        }
    } catch (const std::bad_alloc&) {
    }
    NoteMemoryRefusal();
    return NString();
}

void NC3dMarkerFile::ApplyScreenAxis(const char* value, int length, int entry) {
    int at = 0;
    int sign = 1;
    if (at < length && (value[at] == '-' || value[at] == '+')) {
        sign = value[at] == '-' ? -1 : 1;
        ++at;
    }
    if (at >= length) {
        return;
    }
    const int code = std::toupper(static_cast<unsigned char>(value[at])) - ('X' - 1);
    if (code < 1 || code > 3) {
        return;
    }
    int k = 0;
    while (k < 3 && std::abs(axisMap[k]) != code) {
        ++k;
    }
    if (k == 3) {
        return;
    }
    axisMap[k] = sign * std::abs(axisMap[entry]);
    axisMap[entry] = sign * code;
}

bool NC3dMarkerFile::ReadNames(NMarkerNames& names, bool prefixesWanted) {
    // A record or a label that memory refused leaves names out: the read fails for memory.
    const std::uint64_t refusals = MemoryRefusalCount();
    bool read = false;
    try {
        read = ReadNameRecords(names, prefixesWanted);
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
    }
    if (MemoryRefusalCount() != refusals || IsMemoryShort()) {
        NoteReadShort();
        return false;
    }
    return read;
}

bool NC3dMarkerFile::ReadNameRecords(NMarkerNames& names, bool prefixesWanted) {
    pointGroup = 1;
    usePrefixes = false;
    unitScale = 0.1;
    axisMap[0] = 1;
    axisMap[1] = 3;
    axisMap[2] = 2;
    const int m = names.GetCount();
    SkipBytes(4);
    std::vector<std::vector<NString>> labels;
    while (std::unique_ptr<NC3dRecord> record = ReadNextRecord()) {
        if (record->IsGroup()) {
            if (C3dNameIs(*record, "POINT")) {
                pointGroup = record->GetGroupNumber();
            }
            continue;
        }
        if (C3dNameIs(*record, "USES_PREFIXES")) {
            usePrefixes = usePrefixes || prefixesWanted;
            continue;
        }
        const NC3dValue* value = C3dCharacterValue(*record);
        if (value == nullptr) {
            continue;
        }
        const char* text = value->GetString();
        const long long length = value->GetElementCount();
        const int part = TextParameterPart(record->GetName(), "LABELS");
        if (part > 0 && record->GetGroupNumber() == pointGroup) {
            // LABELS names the first 255 points, LABELS2 the next 255, and so on.
            if (static_cast<std::size_t>(part) > labels.size()) {
                labels.resize(static_cast<std::size_t>(part));
            }
            std::vector<NString>& list = labels[static_cast<std::size_t>(part) - 1];
            const int width = value->GetDimension(1);
            const int held = value->GetDimensionCount() > 0 ? value->GetDimension(0) : 0;
            for (int i = 0; i < MaximumLabels && i < held && static_cast<int>(list.size()) < m; ++i) {
                const NC3dValue label = value->GetElement(i);
                list.push_back(NString(label.GetString(), width).Trim(0));
            }
        } else if (C3dNameIs(*record, "UNITS") && length > 0) {
            const char first = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
            const char second =
                length > 1 ? static_cast<char>(std::tolower(static_cast<unsigned char>(text[1]))) : '\0';
            if (first == 'c') {
                unitScale *= 10.0;
            } else if (first == 'f') {
                unitScale *= 304.79999999999995;
            } else if (first == 'i') {
                unitScale *= 25.4;
            } else if (first == 'm') {
                unitScale *= second == 'm' ? 1.0 : 1000.0;
            }
        } else if (C3dNameIs(*record, "X_SCREEN") || C3dNameIs(*record, "Y_SCREEN")) {
            ApplyScreenAxis(text, static_cast<int>(std::min<long long>(length, 4)),
                            C3dNameIs(*record, "X_SCREEN") ? 0 : 1);
        }
    }
    // The labels in order of their parameters, up to the first part missing.
    int taken = 0;
    for (const std::vector<NString>& list : labels) {
        for (std::size_t i = 0; i < list.size() && taken < m; ++i) {
            *names[taken++] = list[i];
        }
        if (list.empty()) {
            break;
        }
    }
    for (int i = taken; i < m; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%04d", i);
        *names[i] = number;
    }
    for (int i = 0; i < m; ++i) {
        NString& name = *names[i];
        if (!usePrefixes) {
            const int colon = name.Find(':');
            if (colon >= 0) {
                name = NString(name.Buffer() + colon + 1);
            }
        }
        for (int c = 0; c < name.GetLen(); ++c) {
            if (name[c] == ':') {
                name[c] = '_';
            }
        }
    }
    SeekBlock(static_cast<long long>(dataBlock) - 1);
    return true;
}

bool NC3dMarkerFile::ReadFrame(NMarkerFrame& frame, int markerCount, NTime& time, int& frameIndex,
                               NTime period, bool) {
    const double pointScale = scale;
    // Real points are read in runs straight from the blocks.
    const bool realForm = pointScale < 0.0;
    constexpr int run = 64;
    float reals[4 * run];
    int inRun = 0;
    int runStart = 0;
    for (int i = 0; i < markerCount; ++i) {
        NC3dPoint point;
        if (realForm) {
            if (i - runStart >= inRun) {
                runStart = i;
                inRun = ReadRealPoints(reals, std::min(run, markerCount - i));
                if (inRun == 0) {
                    return false;
                }
            }
            point.SetFromReals(reals + 4 * (i - runStart), unitScale);
        } else if (!point.Read(*this, pointScale, unitScale)) {
            return false;
        }
        double scene[3] = {};
        const double file[3] = {point.x, point.y, point.z};
        for (int axis = 0; axis < 3; ++axis) {
            const int entry = axisMap[axis];
            // The X entry works the other way round: positive stores the negated file X.
            const double sign = (entry > 0) == (axis == 0) ? -1.0 : 1.0;
            scene[std::abs(entry) - 1] = sign * file[axis];
        }
        NZynVector4 position(scene[0], scene[1], scene[2], point.valid ? MarkerSeen : MarkerOccluded);
        // A point without a finite position is a gap at the origin, whatever its residual says.
        if (!std::isfinite(scene[0]) || !std::isfinite(scene[1]) || !std::isfinite(scene[2])) {
            position = NZynVector4(0.0, 0.0, 0.0, MarkerOccluded);
        }
        if (frame.Add(position) < 0) {
            return false;
        }
    }
    SkipBytes(static_cast<long long>(analogMeasurements) * (pointScale < 0.0 ? 4 : 2));
    ++frameIndex;
    time += period;
    return true;
}

long long NC3dMarkerFile::FirstFrameNumber(NTime startTime, double rate) {
    const double first = std::nearbyint(startTime.GetSecondDouble() * rate);
    if (!(std::fabs(first) < 9.0e18)) {
        return first < 0 ? INT64_MIN : INT64_MAX;
    }
    return static_cast<long long>(first);
}

void NC3dMarkerFile::WriteHeader(int markerCount, NTime startTime, int frameCount, double rate,
                                 double scaleArg) {
    pointCount = markerCount;
    analogMeasurements = 0;
    interpolationGap = 0;
    scale = scaleArg >= 0.0 ? C3dFloatFromBits(c3d::WrittenScaleBits) : -1.0f;
    analogSamples = 1;
    frameRate = static_cast<float>(rate);
    const long long first = FirstFrameNumber(startTime, rate);
    firstFrame = static_cast<int>(std::clamp<long long>(first, INT32_MIN, INT32_MAX));
    lastFrame = static_cast<int>(std::clamp<long long>(first + frameCount - 1, INT32_MIN, INT32_MAX));
    eventCount = 0;
    NC3dFile::WriteHeader();
    parameterBlock = c3d::WrittenParameterBlock;
    WriteZeros(c3d::BlockSize - c3d::HeaderBytes);
}

void NC3dMarkerFile::WriteNames(const NMarkerNames& names) {
    const std::uint64_t refusals = MemoryRefusalCount();
    WritePointParameters();
    // A dimension is one byte: labels of at most 255 characters, 255 of them a parameter.
    const int m = names.GetCount();
    int longest = 0;
    for (int i = 0; i < m; ++i) {
        longest = std::max(longest, names[i]->GetLen());
    }
    const int width = std::min(longest + 1, 255);
    try {
        WriteTextParameters("LABELS", m, width, [&](int i) { return names[i]->Buffer(); });
        WriteTextParameters("DESCRIPTIONS", m, DescriptionLength, [](int) { return nullptr; });
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
    }
    // A parameter left out or empty for want of memory: the file is not whole.
    if (MemoryRefusalCount() != refusals) {
        NoteWriteShort();
    }
    const long end = Tell();
    const long long start = RoundUpToMultiple(std::max(end, 0L), c3d::BlockSize);
    dataBlock = static_cast<int>(start / c3d::BlockSize + 1);
    WriteZeros(static_cast<std::size_t>(start - end));
    // DATA_START was written before the block was known.
    if (dataStartPatch.position > 0) {
        dataStartPatch.Apply(*this, static_cast<std::uint16_t>(dataBlock));
        Seek(static_cast<long>(start), SEEK_SET);
    }
}

NString NC3dMarkerFile::TextParameterName(const char* base, int part) {
    NString name(base);
    if (part > 1) {
        // The number in place: no text of its own to find room for.
        char number[16];
        std::snprintf(number, sizeof number, "%d", part);
        name += number;
    }
    return name;
}

int NC3dMarkerFile::TextParameterPart(const char* name, const char* base) {
    const std::size_t length = std::strlen(base);
    if (std::strncmp(name, base, length) != 0) {
        return 0;
    }
    const char* digits = name + length;
    if (*digits == '\0') {
        return 1;
    }
    int part = 0;
    for (; *digits >= '0' && *digits <= '9' && part < 1000; ++digits) {
        part = part * 10 + (*digits - '0');
    }
    return *digits == '\0' && part >= 2 ? part : 0;
}

void NC3dMarkerFile::WriteTextParameters(const char* base, int count, int width,
                                         const std::function<const char*(int)>& text) {
    // At least one parameter, even without an element: a file of no markers still holds its LABELS and
    // DESCRIPTIONS, empty.
    for (int first = 0, part = 1; first < count || part == 1; first += MaximumLabels, ++part) {
        const int n = std::min(count - first, MaximumLabels);
        NC3dValue value(nullptr, NC3dValue::TypeCharacter, {n, width});
        for (int i = 0; i < n; ++i) {
            value.GetElement(i).SetString(text(first + i), width);
        }
        NC3dRecord(TextParameterName(base, part).Buffer(), 1, false, nullptr, std::move(value)).Write(*this);
    }
}

void NC3dMarkerFile::WriteFrame(const NZynVector4* positions, int count, NTime, int) {
    for (int i = 0; i < count; ++i) {
        const NZynVector4& p = positions[i];
        NC3dPoint point;
        point.x = -p[0];
        point.y = p[2];
        point.z = p[1];
        point.valid = p[3] <= 0.5;
        point.Write(*this, scale, WrittenUnitScale);
    }
}

void NC3dMarkerFile::WriteFinish() {
    wordOnePatch.Apply(*this, static_cast<std::uint16_t>(parameterBlock | c3d::HeaderKey << 8));
    dataBlockPatch.Apply(*this, static_cast<std::uint16_t>(dataBlock));
    Seek(0, SEEK_END);
}

bool NC3dMarkerFile::ReadTimeCode(NTime& timeCode) {
    SkipBytes(4);
    while (std::unique_ptr<NC3dRecord> record = ReadNextRecord()) {
        const NC3dValue* value = record->GetValue();
        if (value == nullptr || !C3dNameIs(*record, "TIMECODES")) {
            continue;
        }
        // Four 16-bit elements or more: hours, minutes, seconds, frames.
        if (NC3dValue::ElementSize(value->GetType()) != 2 || value->GetElementCount() < 4 ||
            value->GetData() == nullptr) {
            return false;
        }
        std::int16_t fields[4];
        std::memcpy(fields, value->GetData(), sizeof fields);
        return timeCode.SetTime(fields[0], fields[1], fields[2], fields[3], 0, 0);
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Writer and reader

NWriterC3d::NWriterC3d(NZynObjectManager* manager) : NMotionExporter(manager) {
    SetDescription("Vicon C3D File Exporter");
}

NMarkerFile* NWriterC3d::CreateMarkerFile(const char* path) {
    auto* file = new (std::nothrow) NC3dMarkerFile();
    refusal.memoryShort = file == nullptr;
    errno = 0;
    if (file != nullptr && file->Open(path, "wb") != 0) {
        // The C library's refusal (a stream's buffer) is told by errno as the failed open left it.
        refusal.memoryShort = errno == ENOMEM || file->NC3dFile::GetReplacement().GetErrorNumber() == ENOMEM;
        refusal.status = file->NC3dFile::GetReplacement().GetStatus();
        refusal.text = file->NC3dFile::GetReplacement().GetMessage();
        file->Release(0);
        return nullptr;
    }
    return file;
}

void NWriterC3d::SetDefaultOptions(NStreamOptionsMotion& options) {
    options.SetOption(NStreamOptionsMotion::UnusedSegments, 1);
    options.SetOption(NStreamOptionsMotion::ExportGapsAsValidData, 0);
    options.SetOption(NStreamOptionsMotion::ExportC3DRealFormat, 1);
    options.SetOption(NStreamOptionsMotion::ExportFromGlobalPosition, 0);
}

NMotionExporter::MarkerRules NWriterC3d::GetMarkerRules(const NStreamOptionsMotion&) const {
    MarkerRules rules;
    // A ':' separates a label's prefix from its name on reading; a label holds at most MaximumLabelBytes.
    // Labels are padded with blanks, which readers cut from the end: a label cannot end with one.
    rules.namesHeld = true;
    rules.forbiddenNameBytes = ":";
    rules.forbiddenLastBytes = " ";
    rules.maximumNameBytes = NC3dMarkerFile::MaximumLabelBytes;
    // An invalid point (a negative residual) is the format's gap; real points hold millimetres as floats.
    rules.hasGap = true;
    rules.valueLimit = MarkerValueLimit * NC3dMarkerFile::WrittenUnitScale;
    return rules;
}

const char* NWriterC3d::CheckCounts(int markerCount, const NStreamOptionsMotion& motion) const {
    // The counts must fit the header's 16-bit words, or the file would fail its own reader.
    const long long first = NC3dMarkerFile::FirstFrameNumber(motion.GetStartTime(), motion.GetFrameRate());
    const long long last = first + motion.GetFrameCount() - 1;
    if (markerCount == 0) {
        return "C3D files need at least one marker.";
    }
    if (markerCount > C3dWordMaximum) {
        return "C3D files hold at most 65535 markers.";
    }
    if (motion.GetFrameCount() <= 0) {
        return "C3D files need at least one frame.";
    }
    if (first < 0 || last > C3dWordMaximum) {
        return "C3D frame numbers must lie between 0 and 65535.";
    }
    return nullptr;
}

bool NWriterC3d::WriteScene(NZynScene* scene, NStreamOptions* options) {
    const bool written = NMotionExporter::WriteScene(scene, options);
    if (markerFile != nullptr) {
        const long long saturated = static_cast<NC3dMarkerFile*>(markerFile)->saturatedCoordinates;
        if (saturated > 0) {
            const std::string line =
                std::to_string(saturated) +
                " points lay outside the integer range of the C3D file and were limited to it.\n";
            AppendStatusText(line.c_str());
        }
    }
    return written;
}

NReaderC3d::NReaderC3d(NZynObjectManager* manager) : NMotionImporter(manager) {
    SetDescription("Vicon C3D File Importer");
    SetTag("C3D");
}

NMarkerFile* NReaderC3d::CreateMarkerFile(const char* path) {
    auto* file = NewOrNoteRefusal<NC3dMarkerFile>();
    if (file != nullptr && file->Open(path, "rb") != 0) {
        file->Release(0);
        return nullptr;
    }
    return file;
}

NMarkerFile* NReaderC3d::CreateMarkerFileFromMemory(const void* data, std::size_t size) {
    auto* file = NewOrNoteRefusal<NC3dMarkerFile>();
    if (file != nullptr && !file->OpenBytes(data, size)) {
        file->Release(0);
        return nullptr;
    }
    return file;
}

void NReaderC3d::SetDefaultOptions(NStreamOptionsMotion& options) {
    options.SetOption(NStreamOptionsMotion::UnusedSegments, 1);
    options.SetOption(NStreamOptionsMotion::ImportAsOpticalSegments, 1);
    options.SetOption(NStreamOptionsMotion::ImportSetOccludedToLastValidPosition, 1);
    options.SetOption(NStreamOptionsMotion::ImportActorPrefix, 1);
    // The file stands at the start of its parameter section after the header read for the options.
    NTime timeCode;
    if (markerFile != nullptr && static_cast<NC3dMarkerFile*>(markerFile)->ReadTimeCode(timeCode)) {
        options.SetStartTime(timeCode + options.GetStartTime());
    }
}

} // namespace zyn
