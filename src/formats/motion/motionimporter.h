// NMotionImporter: the base of the marker-file readers (AOA, MCD, C3D, TRC). It reads the header of the
// format's marker file into motion options and builds the scene from its frames: one optical marker node per
// point under a reference node named after the format, with translation and occlusion keys in a new take
// named after the file.
#pragma once

#include <cstddef>

#include "foundation/nstring.h"
#include "sceneio/iobase.h"

namespace zyn {

class NMarkerFile;
class NStreamOptionsMotion;

class NMotionImporter : public NReader {
public:
    explicit NMotionImporter(NZynObjectManager* manager) : NReader(manager) {}
    // Closes an open file.
    ~NMotionImporter() override;

    // Closes an open file, then creates the format's marker file on the path; error 3 on failure.
    bool FileOpen(const char* fileName) override;
    // Reads the bytes (kept by the caller while the file is open) as a file of the given name; error 3 when
    // the format cannot read from memory.
    bool OpenMemory(const void* data, std::size_t size, const char* fileName);
    // Error 3 when no file is open.
    bool FileClose() override;
    bool IsFileOpen() override { return markerFile != nullptr; }
    // New motion options with the header's start time, frame count and rate and the format's presets;
    // null with error 3 without a file, error 0 when the header cannot be read.
    NStreamOptions* GetReadOptions(bool readAllowed) override;
    // The import: error 3 without a file, error 6 without motion options, error 0 on a corrupted file, on
    // counts beyond MarkerFrameCap or on duplicate names.
    bool Read(NZynScene* scene, NStreamOptions* options) override;

    const NString& GetDescription() const { return description; }
    const NString& GetTag() const { return tag; }
    const NString& GetPath() const { return path; }

protected:
    // The format's file object, opened on the path for reading, or null.
    virtual NMarkerFile* CreateMarkerFile(const char* path) = 0;
    // The format's file object reading the bytes, or null (the default: the format reads files only).
    virtual NMarkerFile* CreateMarkerFileFromMemory(const void* data, std::size_t size);
    // Presets the format's options (and may adjust them from the file's surroundings).
    virtual void SetDefaultOptions(NStreamOptionsMotion& options) = 0;

    void SetDescription(const char* text) { description = text; }
    void SetTag(const char* text) { tag = text; }

    NMarkerFile* markerFile = nullptr;
    NString path;
    NString description;
    NString tag;

private:
    bool Fail(int code);
    void ReleaseFile();
};

} // namespace zyn
