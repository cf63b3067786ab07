// NZynFile's embedded media: embedding a media file as one raw value, unique media paths, and the extraction
// of a raw value into a newly created file beside the scene (the file itself is made by the foundation's
// WriteNewNumberedFile), with the names relative to the scene file. The field writer and reader that these
// use are NZynFieldWriter (fieldwriter.cpp) and the reads of fieldreader.cpp.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fileformat/zynfile.h"
#include "fileformat/zynformat.h"
#include "foundation/directory.h"
#include "foundation/file.h"
#include "foundation/paths.h"

namespace {

// A media name taken in a folder is tried in the numbered subfolders 1 to this one.
constexpr int MaxMediaNumber = 999;

} // namespace

bool NZynFile::IsKnownMediaName(const char* name) {
    return mediaNames.Find(name) != nullptr;
}

bool NZynFile::AddMediaName(const char* name) {
    return mediaNames.Add(name, this) >= 0;
}

bool NZynFile::FieldWriteEmbeddedMedia(const char* path, const char* alternativePath) {
    if (!writer.WriteReady() || !binary) {
        return false;
    }
    NFile media;
    bool opened = path != nullptr && media.Open(path, NFile::ModeRead, false);
    if (!opened && alternativePath != nullptr) {
        opened = media.Open(alternativePath, NFile::ModeRead, false);
    }
    if (!opened) {
        return false;
    }
    const char* key = path != nullptr ? path : alternativePath;
    if (IsKnownMediaName(key)) {
        return true;
    }
    if (!AddMediaName(key)) {
        return false;
    }
    media.Seek(NFile::SeekEnd, 0);
    int64_t size = media.Tell();
    media.Seek(NFile::SeekStart, 0);
    if (!FieldWriteRawBegin(static_cast<uint64_t>(size))) {
        return false;
    }
    // The content goes straight from the media file into the write buffer, a buffer's worth at a time.
    for (int64_t remaining = size; remaining > 0;) {
        size_t piece = static_cast<size_t>(std::min<int64_t>(remaining, NZynWriteBuffer::Capacity));
        char* room = writer.Output().Reserve(piece);
        int got = media.Read(room, static_cast<int>(piece));
        writer.Output().Commit(static_cast<size_t>(std::max(got, 0)));
        if (got != static_cast<int>(piece)) {
            NString text("Unable to read media file ");
            text += key;
            error.SetLastError(ErrorRead, text);
            return false;
        }
        remaining -= static_cast<int64_t>(piece);
    }
    writer.CheckOutput();
    return error.GetLastErrorID() == -1;
}

void NZynFile::MakeUniqueMediaPath(const char* mediaFolder, const char* mediaFileName, NString& result,
                                   bool createFolder) {
    NString base(mediaFolder != nullptr ? mediaFolder : "");
    const char* name = mediaFileName != nullptr ? mediaFileName : "";
    result = base + name;
    int number = 0;
    while (IsKnownMediaName(result)) {
        ++number;
        result = base + number + "/" + name;
    }
    if (number > 0 && createFolder) {
        NString numbered = base + number + "/";
        NDirectoryIterator listing;
        if (!listing.Open(numbered)) {
            listing.MakeDirectory(numbered);
        }
    }
}

NString NZynFile::GetRelativeFilePath(const char* path) const {
    if (path == nullptr) {
        return NString();
    }
    if (fullPath.IsEmpty()) {
        return NString(path);
    }
    // A ':' in a name is an ordinary character there; only a letter and ':' at the start make a drive.
    return MakeRelativeFilePath(fullPath, NString(path));
}

bool NZynFile::ExtractEmbeddedMedia(NString& mediaFileName, NString& relativeFileName, const char* folderName,
                                    bool* written) {
    if (written != nullptr) {
        *written = false;
    }
    const char* known = static_cast<const char*>(mediaTargets.Find(mediaFileName));
    if (known != nullptr) {
        NString target(known);
        relativeFileName = GetRelativeFilePath(target);
        mediaFileName = target;
        return true;
    }
    // Whatever the stored name says, only its file-name part names the new file.
    NString mediaName = ExtractFileName(mediaFileName, true);
    if (!mediaName.IsValid() || mediaName.IsEmpty() || mediaName == "." || mediaName == "..") {
        return false;
    }
    size_t size = 0;
    const unsigned char* bytes = FieldReadR(size);
    if (bytes == nullptr || size == 0) {
        return false;
    }

    // The extraction reports by its result only: a folder that cannot be made leaves no code behind.
    int savedCode = error.GetLastErrorID();
    NString savedText(error.GetLastErrorString());
    NString targetFolder;
    if (folderName != nullptr && folderName[0] != 0) {
        targetFolder = folderName;
        char last = targetFolder[targetFolder.GetLen() - 1];
        if (last != '/' && last != '\\') {
            targetFolder += "/";
        }
        NDirectoryIterator listing;
        if (!listing.Open(targetFolder)) {
            listing.MakeDirectory(targetFolder);
        }
    } else if (!fileName.IsEmpty()) {
        targetFolder = GetMediaFolder(true);
    } else {
        if (memoryMediaFolder.IsEmpty()) {
            char temp[1024];
            if (GetTempDirectory(sizeof(temp), temp) > 0) {
                NString pattern(temp);
                pattern += "zynmedia.XXXXXX";
                if (pattern.IsValid() && mkdtemp(pattern.Buffer()) != nullptr) {
                    memoryMediaFolder = pattern + "/";
                }
            }
        }
        targetFolder = memoryMediaFolder;
    }
    if (error.GetLastErrorID() != savedCode) {
        if (savedCode == -1) {
            error.ClearError();
        } else {
            error.SetLastError(savedCode, savedText);
        }
    }
    if (!targetFolder.IsValid() || targetFolder.IsEmpty()) {
        return false;
    }

    NString target;
    if (!WriteNewNumberedFile(
            targetFolder, mediaName, MaxMediaNumber,
            [this](const NString& candidate) { return IsKnownMediaName(candidate); }, bytes, size, target)) {
        return false;
    }
    AddMediaName(mediaFileName);
    AddMediaName(target);
    char* copy = strdup(target.Buffer());
    if (copy != nullptr && mediaTargets.Add(mediaFileName, copy) < 0) {
        std::free(copy);
    }
    mediaExtracted = true;
    if (written != nullptr) {
        *written = true;
    }
    relativeFileName = GetRelativeFilePath(target);
    mediaFileName = target;
    return true;
}
