// Thumbnails: the image size rule, the buffer kept to the format and size, and the checked pixel copy.
#include "scene/thumbnail.h"

#include <cstring>
#include <new>

namespace zyn {

namespace {

// ImageBytes settles each size question: the setters hold pixelBytes against its answer or rebuild
// the buffer from it, and the copy goes ahead only when the two agree. A refused allocation
// therefore shows up as a mismatch.
constexpr std::size_t PixelsOf64 = 64 * 64;
constexpr std::size_t PixelsOf128 = 128 * 128;

} // namespace

NZynThumbnail::NZynThumbnail() = default;

NZynThumbnail::~NZynThumbnail() = default;

std::size_t NZynThumbnail::ImageBytes(int format, int size) {
    const std::size_t bytesPerPixel = format == DataFormatRGB ? 3 : 4;
    switch (size) {
    case Size64:
        return bytesPerPixel * PixelsOf64;
    case Size128:
        return bytesPerPixel * PixelsOf128;
    default:
        return 0;
    }
}

void NZynThumbnail::Allocate() {
    // The old buffer and its count go first, so a refused allocation leaves null and 0 rather than
    // a count without memory behind it.
    image.pixels.reset();
    image.pixelBytes = 0;
    const std::size_t bytes = GetSizeInBytes();
    if (bytes == 0) {
        return;
    }
    image.pixels.reset(new (std::nothrow) std::uint8_t[bytes]);
    if (image.pixels != nullptr) {
        image.pixelBytes = bytes;
    }
}

void NZynThumbnail::SetDataFormat(int format) {
    // Compared with the bytes really held, not the old format: RGB to RGBA at size 64 compares
    // 16384 with 12288 and reallocates, while an unchanged format after a refused allocation tries
    // again.
    const bool resize = ImageBytes(format, image.size) != image.pixelBytes;
    image.format = format;
    if (resize) {
        Allocate();
    }
}

void NZynThumbnail::SetSize(int size) {
    image.size = size;
    Allocate();
}

bool NZynThumbnail::SetThumbnailImage(const std::uint8_t* source, std::size_t length) {
    if (image.size == 0) {
        return false;
    }
    const std::size_t bytes = GetSizeInBytes();
    if (bytes == 0) {
        return true;
    }
    if (source == nullptr || length < bytes || image.pixelBytes != bytes) {
        return false;
    }
    std::memcpy(image.pixels.get(), source, bytes);
    return true;
}

} // namespace zyn
