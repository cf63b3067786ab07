// The writers and readers of the AOA (and MCD) and TRC marker files: each names its format, creates its
// marker file and presets its options; the TRC reader also takes the start time from a ".tc" time-code file
// beside the TRC file.
#pragma once

#include "formats/motion/motionexporter.h"
#include "formats/motion/motionimporter.h"

namespace zyn {

// AOA, or with mcd set the same file offered as Superfluo MCD.
class NWriterAoa : public NMotionExporter {
public:
    NWriterAoa(NZynObjectManager* manager, bool mcd);

protected:
    NMarkerFile* CreateMarkerFile(const char* path) override;
    void SetDefaultOptions(NStreamOptionsMotion& options) override;
};

class NReaderAoa : public NMotionImporter {
public:
    NReaderAoa(NZynObjectManager* manager, bool mcd);

protected:
    NMarkerFile* CreateMarkerFile(const char* path) override;
    NMarkerFile* CreateMarkerFileFromMemory(const void* data, std::size_t size) override;
    void SetDefaultOptions(NStreamOptionsMotion& options) override;

private:
    // The format the file's texts name.
    const char* FileTag() const { return mcd ? "MCD" : "AOA"; }

    bool mcd;
};

class NWriterTrc : public NMotionExporter {
public:
    explicit NWriterTrc(NZynObjectManager* manager);

protected:
    NMarkerFile* CreateMarkerFile(const char* path) override;
    void SetDefaultOptions(NStreamOptionsMotion& options) override;
    // Names are cells of a tab-separated line; a value that is not finite is written as empty cells.
    MarkerRules GetMarkerRules(const NStreamOptionsMotion& options) const override;
    // An export without a marker is refused.
    const char* CheckCounts(int markerCount, const NStreamOptionsMotion& options) const override;
};

class NReaderTrc : public NMotionImporter {
public:
    explicit NReaderTrc(NZynObjectManager* manager);

    // The extension of the time-code file beside a TRC file.
    static constexpr const char* TimeCodeExtension = ".tc";

    // Offers the time-code file beside the path through the options' question callback and, when it is
    // accepted and valid, makes its time the options' start time; problems are reported through the same
    // callback and leave the start time as it is, as does a shortage (the refusal noted).
    static void LoadTimeCode(NStreamOptionsMotion& options, const NString& path);

protected:
    NMarkerFile* CreateMarkerFile(const char* path) override;
    NMarkerFile* CreateMarkerFileFromMemory(const void* data, std::size_t size) override;
    void SetDefaultOptions(NStreamOptionsMotion& options) override;

private:
    // LoadTimeCode's work, which throws std::bad_alloc when memory cuts it short.
    static void LoadTimeCodeFile(NStreamOptionsMotion& options, const NString& path);
};

} // namespace zyn
