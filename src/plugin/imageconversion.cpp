// ImageConversionCallbacks: pixels loaded through the host's image list, pictures saved with its savers.
#include "plugin/imageconversion.h"

#include <sys/stat.h>

#include "foundation/directory.h"
#include "foundation/file.h"
#include "foundation/paths.h"
#include "scene/objectmanager.h"
#include "sceneio/image.h"
#include "sceneio/mediahandler.h"
#include "sceneio/tiffimage.h"

namespace zyn {

namespace {

// Everything the callbacks need between registration and the last conversion.
struct ImageHandOverState {
    const LwImageUtility* utility = nullptr;
    const LwImageList* images = nullptr;
    std::vector<NString> saverExtensions;
    std::vector<int> saverIndices; // the first saver of each extension
    bool convertAll = false;
};

ImageHandOverState& handOver() {
    static ImageHandOverState state;
    return state;
}

// Extensions registered for each callback; the saver extensions follow, but for these three.
constexpr const char* TiffExtensions[] = {"tif", "tiff"};
constexpr const char* HostExtensions[] = {"jpg", "jpe", "jpeg", "jfif", "rgb", "rgba", "sgi"};
constexpr const char* SaverExtensionsRegisteredAbove[] = {"tif", "jpg", "rgb"};
// Extensions saved under the saver of another one.
struct ExtensionAlias {
    const char* extension;
    const char* saver;
};
constexpr ExtensionAlias SaverAliases[] = {
    {"jpe", "jpg"}, {"jpeg", "jpg"}, {"jfif", "jpg"}, {"rgba", "rgb"}, {"sgi", "rgb"}};
// A saver's name carries its extension after the first "(.", as in "JPEG(.jpg)".
constexpr const char* SaverExtensionMark = "(.";
constexpr int SaverExtensionLength = 3;

// The texture image handed over as pixels goes into a new temporary TIFF of this form.
constexpr const char* TempImagePrefix = "texfile";
constexpr const char* TempImageSuffix = ".tif";

void buildSaverTable(ImageHandOverState& state) {
    state.saverExtensions.clear();
    state.saverIndices.clear();
    const int count = state.utility->saverCount();
    for (int i = 0; i < count; ++i) {
        const NString name(state.utility->saverName(i));
        const int mark = name.IsValid() ? name.Find(SaverExtensionMark) : -1;
        if (mark < 0) {
            continue;
        }
        const NString extension = name.Mid(mark + 2, SaverExtensionLength);
        if (extension.IsEmpty()) {
            continue;
        }
        bool known = false;
        for (const NString& seen : state.saverExtensions) {
            known = known || seen == extension;
        }
        if (!known) {
            state.saverExtensions.push_back(extension);
            state.saverIndices.push_back(i);
        }
    }
}

// The saver of an extension, or -1.
int saverFor(const NString& extension) {
    const ImageHandOverState& state = handOver();
    for (size_t i = 0; i < state.saverExtensions.size(); ++i) {
        if (state.saverExtensions[i] == extension) {
            return state.saverIndices[i];
        }
    }
    return -1;
}

// A channel value from 0 to 1 as a byte, truncated; values outside (or NaN) are held at the ends.
uint8_t channelByte(double value) {
    if (!(value > 0)) {
        return 0;
    }
    return value >= 1 ? 255 : uint8_t(value * 255);
}

// Anything at all at that name (a file, a folder, a dangling link).
bool pathTaken(const NString& path) {
    struct stat info;
    return lstat(path.Buffer(), &info) == 0;
}

// Loads the picture at the image's file name through the host into the image (one byte a channel, the
// host's value times 255, truncated) and names it after a new temporary TIFF. 0 when done; 1 with the
// original-format flag set when the host cannot give the picture.
int loadThroughHost(NString& path, NZynImage& image) {
    const ImageHandOverState& state = handOver();
    const LwImageList* images = state.images;
    auto keepOriginal = [&image]() {
        image.FreePixels();
        image.SetOriginalFormat(true);
        return 1;
    };
    if (images == nullptr) {
        return keepOriginal();
    }
    LwImageId found = LwImageNone;
    for (LwImageId id = images->first(); id != LwImageNone; id = images->next(id)) {
        const char* fileName = images->fileName(id, 0);
        if (fileName != nullptr && path == fileName) {
            found = id;
            break;
        }
    }
    const bool loadedHere = found == LwImageNone;
    if (loadedHere) {
        found = images->load(path.Buffer());
    }
    if (found == LwImageNone) {
        return keepOriginal();
    }
    int width = 0;
    int height = 0;
    images->size(found, &width, &height);
    const bool colour = images->isColor(found) != 0;
    const bool alpha = images->hasAlpha(found) != 0;
    const int channels = alpha ? 4 : 3;
    int answer = 0;
    if (!image.Init(width, height, true, NZynImage::PixelRGB, int8_t(channels))) {
        answer = keepOriginal();
    } else {
        uint8_t* out = image.GetPixels();
        double rgb[3];
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (colour) {
                    images->rgb(found, x, y, rgb);
                } else {
                    rgb[0] = rgb[1] = rgb[2] = images->luma(found, x, y);
                }
                for (double value : rgb) {
                    *out++ = channelByte(value);
                }
                if (alpha) {
                    *out++ = channelByte(images->alpha(found, x, y));
                }
            }
        }
        // The writer fills this new, empty file and removes it after the write.
        const NString temp = MakeTempFileName(NString(), NString(TempImagePrefix), NString(TempImageSuffix));
        if (!temp.IsValid() || temp.IsEmpty()) {
            answer = keepOriginal();
        } else {
            path = temp;
        }
    }
    if (loadedHere) {
        images->clear(found);
    }
    return answer;
}

// Mode 0: the image is described afresh; the file is kept as it is or its pixels are loaded.
int prepare(bool keepOriginal, NString& path, NZynImage& image) {
    image.Init(0, 0, false, NZynImage::PixelRGB, 4);
    image.SetFileName(path);
    image.SetOriginalFormat(keepOriginal);
    return keepOriginal ? 0 : loadThroughHost(path, image);
}

} // namespace

void ImageConversionCallbacks::Register(NZynObjectManager* manager, LwGlobalFunc global) {
    if (manager == nullptr || global == nullptr) {
        return;
    }
    NZynMediaHandler* handler = manager->CreateMediaHandler();
    ImageHandOverState& state = handOver();
    state.utility = static_cast<const LwImageUtility*>(global(LwImageUtilityName, 0));
    state.images = static_cast<const LwImageList*>(global(LwImageListName, 0));
    if (state.utility == nullptr || state.images == nullptr) {
        state.utility = nullptr;
        state.images = nullptr;
        return;
    }
    buildSaverTable(state);
    if (handler == nullptr) {
        return;
    }
    for (const char* extension : TiffExtensions) {
        handler->RegisterCallback(NString(extension), ConvertTiff);
    }
    for (const char* extension : HostExtensions) {
        handler->RegisterCallback(NString(extension), ConvertThroughHost);
    }
    for (const NString& extension : state.saverExtensions) {
        bool above = false;
        for (const char* skipped : SaverExtensionsRegisteredAbove) {
            above = above || extension == skipped;
        }
        if (!above) {
            handler->RegisterCallback(extension, ConvertThroughHost);
        }
    }
}

int ImageConversionCallbacks::ConvertTiff(int mode, NString& path, NZynImage& image) {
    if (mode == NZynMediaHandler::ModePrepare) {
        return prepare(!handOver().convertAll, path, image);
    }
    if (image.GetOriginalFormat()) {
        return 1;
    }
    // The restored file always carries ".tif", so this callback is asked for every extracted picture:
    // one that was another format before it was embedded goes back to that format through the host.
    const NString extension = ExtractFileExtension(image.GetFileName()).Lower();
    if (extension == "tif" || extension == "tiff") {
        return 0;
    }
    return ConvertThroughHost(mode, path, image);
}

int ImageConversionCallbacks::ConvertThroughHost(int mode, NString& path, NZynImage& image) {
    const ImageHandOverState& state = handOver();
    if (mode == NZynMediaHandler::ModePrepare) {
        return prepare(!state.convertAll || IsCompressedTiff(path), path, image);
    }
    if (image.GetOriginalFormat()) {
        return 1;
    }
    if (!WriteTiffImage(path, false, image)) {
        return 1;
    }
    const NString original = image.GetFileName();
    NString extension = ExtractFileExtension(original).Lower();
    if (extension == "tif" || extension == "tiff") {
        return 0;
    }
    for (const ExtensionAlias& alias : SaverAliases) {
        if (extension == alias.extension) {
            extension = alias.saver;
            break;
        }
    }
    const int saver = saverFor(extension);
    if (saver < 0 || state.images == nullptr || state.utility == nullptr) {
        return 1;
    }
    // The picture goes beside the given file under the original's file name; a file already there is
    // never replaced (the restored TIFF stays instead).
    NString saved = ExtractFilePath(path);
    if (!saved.IsEmpty() || path.Find('/') == 0) {
        saved += "/";
    }
    saved += ExtractFileName(original, true);
    if (pathTaken(saved)) {
        return 1;
    }
    const LwImageId loaded = state.images->load(path.Buffer());
    if (loaded == LwImageNone) {
        return 1;
    }
    const LwPixmapId picture = state.images->evaluate(loaded, 0);
    const bool done = picture != nullptr && state.utility->save(picture, saver, saved.Buffer()) != 0;
    state.images->clear(loaded);
    if (!done) {
        return 1;
    }
    RemoveFile(path);
    path = saved;
    return 0;
}

void ImageConversionCallbacks::SetConvertAll(bool convertAll) {
    handOver().convertAll = convertAll;
}

bool ImageConversionCallbacks::GetConvertAll() {
    return handOver().convertAll;
}

const std::vector<NString>& ImageConversionCallbacks::GetSaverExtensions() {
    return handOver().saverExtensions;
}

} // namespace zyn
