// NZynMedia: the embedded-media state and code of NZynFile (zynfile.h): the media names embedded or extracted
// through the file object, the file written for each extracted name and the private folder of a file read
// from memory. NZynFile's media members forward here; the code lives in zynmedia.cpp.
#pragma once

#include "foundation/nstring.h"
#include "foundation/sortedmap.h"

namespace zyn {

class NZynFile;

class NZynMedia {
public:
    explicit NZynMedia(NZynFile& file);
    NZynMedia(const NZynMedia&) = delete;
    NZynMedia& operator=(const NZynMedia&) = delete;
    ~NZynMedia();

    // The media operations, as NZynFile describes them.
    bool WriteEmbedded(const char* path, const char* alternativePath);
    void MakeUniquePath(const char* folder, const char* fileName, NString& out, bool createFolder);
    bool Extract(NString& mediaFileName, NString& relativeFileName, const char* folder, bool* written);
    bool HasExtracted() const { return extracted; }
    void ClearExtracted() { extracted = false; }
    // Forgets the names, the files written and the private folder.
    void Reset();
    // The folder for media of a file read from memory; empty until one was made.
    const NString& GetMemoryFolder() const { return memoryFolder; }

private:
    bool IsKnownName(const char* name);
    bool AddName(const char* name);

    NZynFile& file;
    // Media embedded or extracted through the file object, compared without regard to case.
    NStringMap names;
    bool extracted;
    // The file written for each media name extracted (values are this object's own copies).
    NStringMap targets;
    // The folder for media of a file read from memory, made on first use.
    NString memoryFolder;
};

}  // namespace zyn
