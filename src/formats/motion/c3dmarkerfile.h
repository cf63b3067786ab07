// NC3dMarkerFile: marker frames as C3D files through the C3D library: the header, the POINT parameters with
// the labels, and the 3D points in integer or real form, the file's axes and units turned into the scene's on
// reading. NWriterC3d (writer format 10) and NReaderC3d (reader format 8) drive it through the marker
// exporter and importer bases.
#pragma once

#include <cstddef>
#include <functional>

#include "formats/motion/c3dfile.h"
#include "formats/motion/markerfile.h"
#include "formats/motion/motionexporter.h"
#include "formats/motion/motionimporter.h"

namespace zyn {

class NC3dMarkerFile : public NC3dFile, public NMarkerFile {
public:
    // Labels one LABELS parameter holds at most (a dimension is one byte); the labels after them go to
    // LABELS2, LABELS3 and so on, 255 each.
    static constexpr int MaximumLabels = 255;
    // The longest label written: a label's width (one byte) holds it and the blank after it.
    static constexpr int MaximumLabelBytes = 254;
    // The characters of a written description.
    static constexpr int DescriptionLength = 32;
    // The unit scale of written points: millimetres in the file, centimetres in the scene.
    static constexpr double WrittenUnitScale = 0.1;

    NC3dMarkerFile() = default;

    // "wb" or "rb"; 0 when open.
    int Open(const char* path, const char* mode) override;
    // Reads the bytes, which must outlive the file.
    bool OpenBytes(const void* data, std::size_t size);
    int Close() override;
    void Discard() override { DiscardFile(); }
    NString FailureText() const override { return GetFailureText(); }
    const NFileReplacement* GetFileReplacement() const override { return &GetReplacement(); }

    // ReadHeader and ReadNames fail with IsMemoryShort set (the refusal noted) when memory cut them short.
    bool ReadHeader(int& markerCount, NTime& startTime, int& frameCount, double& frameRate,
                    double& scale) override;
    bool ReadNames(NMarkerNames& names, bool usePrefixes) override;
    bool IsMemoryShort() const override { return NC3dFile::IsMemoryShort(); }
    bool ReadFrame(NMarkerFrame& frame, int markerCount, NTime& time, int& frameIndex, NTime period,
                   bool exactZeroIsOccluded) override;
    bool ReadDone() override { return true; }
    // True once a read ran past the last byte of the file.
    bool ReachedEnd() const override { return IsEnd(); }
    long long GetFileBytes() const override { return GetFileSize(); }
    NString HeaderFailureText() const override { return headerFailure; }
    // Names the byte the file ends at, once a read ran past it (empty, the refusal noted, when memory refuses
    // the text).
    NString CutText(const std::string& inside) override;
    void WriteHeader(int markerCount, NTime startTime, int frameCount, double frameRate,
                     double scale) override;
    void WriteNames(const NMarkerNames& names) override;
    void WriteFrame(const NZynVector4* positions, int count, NTime time, int frameNumber) override;
    void WriteFinish() override;
    bool IsWriteOk() const override { return NC3dFile::IsWriteOk(); }

    // With the file at the start of the parameter section: the time of the first "TIMECODES" parameter of
    // four or more 16-bit elements (hours, minutes, seconds, frames); false when there is none, or with
    // IsMemoryShort set when memory refused a record.
    bool ReadTimeCode(NTime& timeCode);
    // One screen-axis parameter ("+X", "-Y", ...) applied to entry 0 (X_SCREEN) or 1 (Y_SCREEN) of the axis
    // map; a letter other than X, Y or Z leaves the map as it is.
    void ApplyScreenAxis(const char* value, int length, int entry);
    // The first frame number of a start time: seconds x rate rounded to the nearest, a half to even.
    static long long FirstFrameNumber(NTime startTime, double frameRate);
    // The name of part n (from 1) of a text parameter that spreads over several: LABELS, LABELS2, ...
    static NString TextParameterName(const char* base, int part);
    // The part a parameter name gives for the base (1 for the base itself), or 0 when it is none of them.
    static int TextParameterPart(const char* name, const char* base);

private:
    bool ReadHeaderFields(int& markerCount, NTime& startTime, int& frameCount, double& frameRate, double& scale);
    bool ReadNameRecords(NMarkerNames& names, bool usePrefixes);
    // Why the last ReadHeader failed, when the counts gave the reason.
    NString headerFailure;

    // count texts of the given width as the parameters base, base2, ... of 255 texts each (null: blanks).
    void WriteTextParameters(const char* base, int count, int width,
                             const std::function<const char*(int)>& text);
};

class NWriterC3d : public NMotionExporter {
public:
    explicit NWriterC3d(NZynObjectManager* manager);

protected:
    // The export. Integer points outside the 16-bit range are saturated, with one message line.
    bool WriteScene(NZynScene* scene, NStreamOptions* options) override;
    NMarkerFile* CreateMarkerFile(const char* path) override;
    void SetDefaultOptions(NStreamOptionsMotion& options) override;
    MarkerRules GetMarkerRules(const NStreamOptionsMotion& options) const override;
    // Code 5 with a message, before anything is written, when the counts do not fit the format's 16-bit
    // words (no marker, no frame, more than 65535 markers, frame numbers outside 0 to 65535).
    const char* CheckCounts(int markerCount, const NStreamOptionsMotion& options) const override;
};

class NReaderC3d : public NMotionImporter {
public:
    explicit NReaderC3d(NZynObjectManager* manager);

protected:
    NMarkerFile* CreateMarkerFile(const char* path) override;
    NMarkerFile* CreateMarkerFileFromMemory(const void* data, std::size_t size) override;
    // The presets, then the start time moved by the file's time code.
    void SetDefaultOptions(NStreamOptionsMotion& options) override;
};

} // namespace zyn
