// ImageConversionCallbacks: the plug-in's answers to the media handler when a scene file embeds or extracts
// a texture image. Pictures the host can load are read through its image list and handed over as pixels
// (written as a TIFF by the scene writer); extracted TIFFs are saved back in their original format with the
// host's savers. The state is module-wide, as the callbacks are plain functions; no thread is started.
#pragma once

#include <vector>

#include "foundation/nstring.h"
#include "plugin/hostapi.h"

namespace zyn {

class NZynImage;
class NZynObjectManager;

class ImageConversionCallbacks {
public:
    // Creates the manager's media handler and, when the host offers "Image Utility" and "LW Image List 4",
    // rebuilds the saver extension table and registers a callback per extension (an extension already
    // registered keeps its first callback). Nothing without a manager or a service function.
    static void Register(NZynObjectManager* manager, LwGlobalFunc global);

    // Callbacks of the media handler; 0 when done. Mode 0 before embedding, mode 1 after extraction.
    // TIFF files: embedded as they are unless everything is converted; restored as they are.
    static int ConvertTiff(int mode, NString& path, NZynImage& image);
    // Other pictures: loaded through the host when everything is converted (a compressed TIFF is kept);
    // restored with the host's saver of the original extension.
    static int ConvertThroughHost(int mode, NString& path, NZynImage& image);

    // Whether mode 0 converts every picture (off unless the export switches it on).
    static void SetConvertAll(bool convertAll);
    static bool GetConvertAll();

    // The distinct saver extensions of the last registration, in saver order.
    static const std::vector<NString>& GetSaverExtensions();
};

} // namespace zyn
