// NZynImage: sizes checked in 64 bits before the pixel buffer is made.
#include "sceneio/image.h"

#include <new>

namespace zyn {

// A new image is invalid and holds no pixels until Init succeeds.
NZynImage::NZynImage()
    : width(0), height(0), pixelType(PixelRGB), channels(3), pixelBytes(0), originalFormat(true),
      fileName(""), valid(false), ownsPixels(false) {}

NZynImage::~NZynImage() {
    valid = false;
}

bool NZynImage::Init(int newWidth, int newHeight, bool allocate, PixelType newPixelType, int8_t newChannels) {
    pixels.reset();
    pixelBytes = 0;
    width = newWidth;
    height = newHeight;
    pixelType = newPixelType;
    channels = newChannels;
    ownsPixels = allocate;
    valid = true;
    // Without a buffer nothing is checked: even a zero or negative size counts as valid, and
    // GetPixels gives null.
    if (!allocate) {
        return valid;
    }
    const bool knownType = newPixelType == PixelRGB || newPixelType == PixelYCbCr;
    if (newWidth <= 0 || newHeight <= 0 || !knownType || newChannels <= 0) {
        valid = false;
        return valid;
    }
    // Width x height stays below 2^62; it is checked before channels multiply it.
    const int64_t pixelCount = int64_t(newWidth) * newHeight;
    // Dividing the limit, with channels already known positive, avoids overflow: 3 channels allow
    // 357913941 pixels, so 20000 x 20000 (400000000) is refused.
    if (pixelCount > MaxPixelBytes / newChannels) {
        valid = false;
        return valid;
    }
    const int64_t bytes = pixelCount * newChannels;
    // With nothrow, refused memory gives null and so an invalid image, not an exception.
    pixels.reset(new (std::nothrow) uint8_t[size_t(bytes)]);
    if (!pixels) {
        valid = false;
        return valid;
    }
    pixelBytes = bytes;
    return valid;
}

// Width, height, channels and file name stay, so GetRowByteCount still answers for the dropped
// buffer.
void NZynImage::FreePixels() {
    pixels.reset();
    pixelBytes = 0;
    valid = false;
    ownsPixels = false;
}

}  // namespace zyn
