// The media steps that the scene writers and the scene reader share: preparing a media file for embedding
// through the object manager's media handlers (converted pixels written as a compressed TIFF), and restoring
// an extracted TIFF after a read. Neither step ever overwrites or deletes a file that it did not create.
#pragma once

#include <vector>

#include "foundation/nstring.h"
#include "sceneio/image.h"

namespace zyn {

class NZynImage;
class NZynObjectManager;

// The preparations of one write: each converted file is removed again once the write is done.
class NZynMediaPreparation {
public:
    NZynMediaPreparation() = default;
    NZynMediaPreparation(const NZynMediaPreparation&) = delete;
    NZynMediaPreparation& operator=(const NZynMediaPreparation&) = delete;
    // Removes the converted files still listed.
    ~NZynMediaPreparation();

    // Names the image after the path and sets its original-format flag. When embedding, offers the path and
    // the image to the manager's media handlers in creation order (mode 0) until one accepts; when the image
    // then holds pixels they are written as a compressed TIFF: at the path when the handler chose a new one,
    // else in a new temporary ".tif" file, so that the original file is never overwritten. The path then
    // names that TIFF and the answer is true (the entry is converted). When the TIFF cannot be written the
    // path is the original one again and the image's original-format flag is set. When memory for listing the
    // converted file is refused nothing is offered: false with the path unchanged (the refusal noted).
    bool Prepare(NZynObjectManager* manager, bool embedding, NString& path, NZynImage& image);
    // Removes the converted TIFF files listed so far.
    void RemoveConvertedFiles();
    int GetConvertedCount() const { return static_cast<int>(converted.size()); }

private:
    std::vector<NString> converted;
};

// The reader's step after an extraction of content stored converted (original-format flag false). Only a
// file that the extraction wrote now (written) is touched: it is read as a TIFF into an image named
// originalFileName, its name takes the extension ".tif", a new file of that name is created (in a numbered
// folder beside it when the name is taken, so that no other file is replaced), and the manager's media
// handlers restore the image there in creation order (mode 1) until one accepts; when none accepts, or the
// one that accepted left the new file empty, the image is written into it as an uncompressed TIFF. Once
// that is complete the extracted file is deleted (unless the restored file took its name) and path becomes
// the name of the restored file. False, with nothing touched, when written is false or the file is no
// readable TIFF; false with the path and its file unchanged when the restored file could not be made.
// The extracted file comes from the scene file: an image of more than maxPixelBytes decoded bytes is not
// read (false, nothing touched); a caller may lower the cap below the image's own limit.
bool RestoreExtractedMedia(NZynObjectManager* manager, NString& path, const NString& originalFileName,
                           bool written, int64_t maxPixelBytes = NZynImage::MaxPixelBytes);

}  // namespace zyn
