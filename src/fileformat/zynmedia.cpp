// NZynMedia: embedding a media file as one raw value, unique media paths, and the extraction of a raw value
// into a newly created file beside the scene (the file itself is made by the foundation's
// WriteNewNumberedFile), with the names relative to the scene file; and NZynFile's media members, which
// forward here. The field writer and reader that these use are NZynFieldWriter (fieldwriter.cpp) and
// NZynFieldReader (fieldreader.cpp).
#include "fileformat/zynmedia.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "fileformat/zynfile.h"
#include "fileformat/zynformat.h"
#include "foundation/directory.h"
#include "foundation/file.h"
#include "foundation/memoryrefusal.h"
#include "foundation/paths.h"

namespace zyn {

namespace {

// A media name taken in a folder is tried in the numbered subfolders 1 to this one.
constexpr int MaxMediaNumber = 999;

} // namespace

NZynMedia::NZynMedia(NZynFile& owner) : file(owner), extracted(false) {
    // File names on this platform are distinct by their bytes: "Wood.png" and "wood.png" are two media.
    names.SetByteOrder(1);
    targets.SetByteOrder(1);
}

NZynMedia::~NZynMedia() {
    Reset();
}

void NZynMedia::Reset() {
    for (int i = 0; i < targets.GetCount(); ++i) {
        std::free(targets.GetAt(i));
    }
    targets.Clear();
    memoryFolder.Empty();
    names.Clear();
}

bool NZynMedia::IsKnownName(const char* name) {
    return names.Find(name) != nullptr;
}

bool NZynMedia::AddName(const char* name) {
    return names.Add(name, this) >= 0;
}

bool NZynMedia::WriteEmbedded(const char* path, const char* alternativePath) {
    if (!file.writer.WriteReady() || !file.binary) {
        return false;
    }
    NFile media;
    // The name of the file that opened is the one known from now on.
    const char* key = path;
    bool opened = path != nullptr && media.Open(path, NFile::ModeRead, false);
    if (!opened && alternativePath != nullptr) {
        key = alternativePath;
        opened = media.Open(alternativePath, NFile::ModeRead, false);
    }
    if (!opened) {
        return false;
    }
    if (IsKnownName(key)) {
        return true;
    }
    if (!AddName(key)) {
        return false;
    }
    media.Seek(NFile::SeekEnd, 0);
    int64_t size = media.Tell();
    media.Seek(NFile::SeekStart, 0);
    if (!file.FieldWriteRawBegin(static_cast<uint64_t>(size))) {
        return false;
    }
    // The content goes straight from the media file into the write buffer, a buffer's worth at a time.
    for (int64_t remaining = size; remaining > 0;) {
        size_t piece = static_cast<size_t>(std::min<int64_t>(remaining, NZynWriteBuffer::Capacity));
        char* room = file.writer.Output().Reserve(piece);
        int got = media.Read(room, static_cast<int>(piece));
        file.writer.Output().Commit(static_cast<size_t>(std::max(got, 0)));
        if (got != static_cast<int>(piece)) {
            NString text("Unable to read media file ");
            text += key;
            file.error.SetLastError(NZynFile::ErrorRead, text);
            return false;
        }
        remaining -= static_cast<int64_t>(piece);
    }
    file.writer.CheckOutput();
    return file.error.GetLastErrorID() == -1;
}

void NZynMedia::MakeUniquePath(const char* mediaFolder, const char* mediaFileName, NString& result,
                               bool createFolder) {
    NString base(mediaFolder != nullptr ? mediaFolder : "");
    const char* name = mediaFileName != nullptr ? mediaFileName : "";
    result = base + name;
    int number = 0;
    while (IsKnownName(result)) {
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
    // A copy that memory refused is answered as the invalid string, never as another path.
    NString target(path);
    if (!target.IsValid()) {
        NoteMemoryRefusal();
        return target;
    }
    if (fullPath.IsEmpty()) {
        return target;
    }
    // A ':' in a name is an ordinary character there; only a letter and ':' at the start make a drive.
    // A path that memory cut short (the refusal noted on the way) is no answer either.
    const std::uint64_t refused = MemoryRefusalCount();
    NString relative = MakeRelativeFilePath(fullPath, target);
    if (MemoryRefusalCount() != refused) {
        return NString(static_cast<const char*>(nullptr));
    }
    return relative;
}

bool NZynMedia::Extract(NString& mediaFileName, NString& relativeFileName, const char* folderName,
                        bool* written) {
    if (written != nullptr) {
        *written = false;
    }
    const char* known = static_cast<const char*>(targets.Find(mediaFileName));
    if (known != nullptr) {
        NString target(known);
        NString relative;
        if (target.IsValid()) {
            relative = file.GetRelativeFilePath(target);
        }
        if (!target.IsValid() || !relative.IsValid()) {
            NoteMemoryRefusal();
            return false;
        }
        relativeFileName = std::move(relative);
        mediaFileName = std::move(target);
        return true;
    }
    // Whatever the stored name says, only its file-name part names the new file.
    NString mediaName = ExtractFileName(mediaFileName, true);
    if (!mediaName.IsValid() || mediaName.IsEmpty() || mediaName == "." || mediaName == "..") {
        return false;
    }
    size_t size = 0;
    const unsigned char* bytes = file.FieldReadR(size);
    if (bytes == nullptr || size == 0) {
        return false;
    }

    // The extraction reports by its result only: a folder that cannot be made leaves no code behind.
    int savedCode = file.error.GetLastErrorID();
    NString savedText(file.error.GetLastErrorString());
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
    } else if (!file.fileName.IsEmpty()) {
        targetFolder = file.GetMediaFolder(true);
    } else {
        if (memoryFolder.IsEmpty()) {
            char temp[1024];
            if (GetTempDirectory(sizeof(temp), temp) > 0) {
                NString pattern(temp);
                pattern += "zynmedia.XXXXXX";
                if (pattern.IsValid() && mkdtemp(pattern.Buffer()) != nullptr) {
                    memoryFolder = pattern + "/";
                }
            }
        }
        targetFolder = memoryFolder;
    }
    if (file.error.GetLastErrorID() != savedCode) {
        if (savedCode == -1) {
            file.error.ClearError();
        } else {
            file.error.SetLastError(savedCode, savedText);
        }
    }
    if (!targetFolder.IsValid() || targetFolder.IsEmpty()) {
        return false;
    }

    NString target;
    if (!WriteNewNumberedFile(
            targetFolder, mediaName, MaxMediaNumber,
            [this](const NString& candidate) { return IsKnownName(candidate); }, bytes, size, target)) {
        return false;
    }
    // The names the caller gets are made before the file is known, so that memory refusing them leaves
    // nothing behind: the new file goes again and the names stay as they were.
    NString relative = file.GetRelativeFilePath(target);
    if (!relative.IsValid()) {
        std::remove(target.Buffer());
        NoteMemoryRefusal();
        return false;
    }
    AddName(mediaFileName);
    AddName(target);
    char* copy = strdup(target.Buffer());
    if (copy != nullptr && targets.Add(mediaFileName, copy) < 0) {
        std::free(copy);
    }
    extracted = true;
    if (written != nullptr) {
        *written = true;
    }
    relativeFileName = std::move(relative);
    mediaFileName = std::move(target);
    return true;
}

bool NZynFile::FieldWriteEmbeddedMedia(const char* path, const char* alternativePath) {
    return media.WriteEmbedded(path, alternativePath);
}

void NZynFile::MakeUniqueMediaPath(const char* folder, const char* fileName, NString& out,
                                   bool createFolder) {
    media.MakeUniquePath(folder, fileName, out, createFolder);
}

bool NZynFile::ExtractEmbeddedMedia(NString& mediaFileName, NString& relativeFileName, const char* folder,
                                    bool* written) {
    return media.Extract(mediaFileName, relativeFileName, folder, written);
}

}  // namespace zyn
