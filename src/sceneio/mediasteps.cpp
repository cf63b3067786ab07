// The shared media steps of the scene writers and the scene reader.
#include "sceneio/mediasteps.h"

#include <new>
#include <unistd.h>

#include "foundation/directory.h"
#include "foundation/file.h"
#include "foundation/memoryrefusal.h"
#include "foundation/paths.h"
#include "scene/objectmanager.h"
#include "sceneio/image.h"
#include "sceneio/mediahandler.h"
#include "sceneio/tiffimage.h"

namespace zyn {

namespace {

// Numbered folders tried beside a restored file whose ".tif" name is taken.
constexpr int MaxRestoreNumber = 1000;

bool OfferToHandlers(NZynObjectManager* manager, NZynMediaHandler::Mode mode, NString& path,
                     NZynImage& image) {
    if (manager == nullptr) {
        return false;
    }
    for (int i = 0; i < manager->GetMediaHandlerCount(); ++i) {
        NZynMediaHandler* handler = manager->GetMediaHandler(i);
        if (handler != nullptr && handler->Convert(mode, path, image)) {
            return true;
        }
    }
    return false;
}

} // namespace

NZynMediaPreparation::~NZynMediaPreparation() {
    RemoveConvertedFiles();
}

void NZynMediaPreparation::RemoveConvertedFiles() {
    for (const NString& file : converted) {
        RemoveFile(file);
    }
    converted.clear();
}

bool NZynMediaPreparation::Prepare(NZynObjectManager* manager, bool embedding, NString& path,
                                   NZynImage& image) {
    image.SetFileName(path);
    image.SetOriginalFormat(true);
    if (!embedding) {
        return false;
    }
    // The place in the list of converted files is taken first: a converted file that could not be listed
    // would never be removed. Without it the original file is embedded as it is.
    if (converted.size() == converted.capacity()) {
        try {
            converted.reserve(converted.empty() ? 4 : converted.size() * 2);
        } catch (const std::bad_alloc&) {
            NoteMemoryRefusal();
            return false;
        }
    }
    const NString original = path;
    OfferToHandlers(manager, NZynMediaHandler::ModePrepare, path, image);
    if (!image.OwnsPixels() || image.GetPixels() == nullptr) {
        return false;
    }
    bool written = false;
    if (path == original) {
        // The handler kept the original path: the pixels go into a file made here, never over the original.
        NString tiff = MakeTempFileName(NString(), NString("zynmedia"), NString(".tif"));
        if (tiff.IsValid() && !tiff.IsEmpty()) {
            written = WriteTiffImage(tiff, true, image);
            if (written) {
                path = tiff;
            } else {
                RemoveFile(tiff);
            }
        }
    } else {
        // A new path chosen by the handler (its temporary file) receives the TIFF.
        written = WriteTiffImage(path, true, image);
    }
    if (!written) {
        // The original file is embedded as it is, and said to be so.
        path = original;
        image.SetOriginalFormat(true);
        return false;
    }
    converted.push_back(path);
    return true;
}

bool RestoreExtractedMedia(NZynObjectManager* manager, NString& path, const NString& originalFileName,
                           bool written, int64_t maxPixelBytes) {
    if (!written) {
        return false;
    }
    NZynImage image;
    image.SetFileName(originalFileName);
    image.SetOriginalFormat(false);
    if (!ReadTiffImage(path, image, false, maxPixelBytes)) {
        return false;
    }
    // The extracted file stays until its replacement is complete. When both have one name, the extracted
    // file waits under a temporary name beside it and comes back if the replacement fails.
    const NString extracted = path;
    NString tiffName = TiffNameFor(path);
    NString folder = ExtractFilePath(tiffName);
    folder += folder.IsEmpty() && tiffName.Find('/') != 0 ? "./" : "/";
    NString aside;
    if (tiffName == extracted) {
        aside = MakeTempFileName(folder, NString("zynrestore"), NString(".tif"));
        if (!aside.IsValid() || aside.IsEmpty()) {
            return false;
        }
        RemoveFile(aside);
        if (RenameFile(extracted, aside) != NFile::CallDone) {
            return false;
        }
    }
    auto putBack = [&]() {
        if (!aside.IsEmpty()) {
            RenameFile(aside, extracted);
        }
        return false;
    };
    NString target;
    int fd =
        CreateNewNumberedFile(folder, ExtractFileName(tiffName, true), MaxRestoreNumber, nullptr, target);
    if (fd < 0) {
        return putBack();
    }
    NString restored = target;
    bool accepted = OfferToHandlers(manager, NZynMediaHandler::ModeRestore, restored, image);
    if (!accepted || (restored == target && FileExists(target) && GetFileLength(target) == 0)) {
        // The file made above receives the TIFF, through the descriptor of its creation.
        if (!WriteTiffImage(fd, target, false, image)) {
            RemoveFile(target);
            return putBack();
        }
        restored = target;
    } else {
        close(fd);
    }
    if (!aside.IsEmpty()) {
        RemoveFile(aside);
    } else if (restored != extracted) {
        RemoveFile(extracted);
    }
    path = restored;
    return true;
}

}  // namespace zyn
